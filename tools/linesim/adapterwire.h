// The adapter link: the private protocol between the adapter library
// CAPI2032.dll and the simulator process, over TCP on loopback.
//
// Every frame, in both directions: a 32-bit little-endian length of what
// follows, one operation byte, the fields. An answer carries the operation of
// its request with bit 7 set. Requests on one connection are answered in
// order; the library keeps several connections so that a blocked wait for a
// message does not hold up the other calls.
//
//   hello        u32 version, u64 session        -> u16 info
//   installed                                    -> u16 info
//   register     u32 bufsize, u32 connections, u32 blocks, u32 blocklen
//                                                -> u16 info, u16 application id
//   release      u16 appl                        -> u16 info
//   put          u16 appl, u32 n, n bytes, u32 m, m data bytes
//                                                -> u16 info
//   get          u16 appl                        -> u16 info, u32 count,
//                                                   count x (u32 n, bytes, u32 m, data)
//   wait         u16 appl                        -> u16 info
//   manufacturer u32 controller                  -> u32 n, text
//   version      u32 controller                  -> 4 x u32
//   serial       u32 controller                  -> u32 n, text
//   profile      u32 controller                  -> u16 info, 64 bytes
//
// A get answers with every message queued for the application, in order, as
// far as kBatchBytes go (at least one): a busy library pays one exchange for
// many messages, where each exchange between two processes costs the most.
// Its info is the result of the fetch that ended the batch: 0x1104 (queue
// empty) or 0 (the batch is full) are no news; any other (a message lost,
// the application gone) follows the messages.
//
// CAPI messages cross the link in the 32-bit layout (DATA_B3_REQ/IND as the
// 22-byte message with the data field 0 and the data block apart). All
// connections that say hello with one session number belong to one process;
// when the last of them closes, the applications it registered are released.
#ifndef LINESIM_ADAPTERWIRE_H
#define LINESIM_ADAPTERWIRE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace linesim {
namespace adapterwire {

constexpr uint32_t kVersion = 2;
// One message and its data block at most, as they cross the link.
constexpr uint32_t kMaxItem = 4 + 65535 + 4 + 65535;
// A get answer gathers messages while they come to fewer bytes than this,
// and at most kBatchMessages of them.
constexpr uint32_t kBatchBytes = 16384;
constexpr uint32_t kBatchMessages = 64;
// Longest frame either side accepts: a put of the largest message and data
// block, or a get answer.
constexpr uint32_t kMaxFrame = 1 + 2 + 4 + kBatchBytes + kMaxItem;

enum Op : uint8_t {
    kHello = 1,
    kInstalled = 2,
    kRegister = 3,
    kRelease = 4,
    kPut = 5,
    kGet = 6,
    kWait = 7,
    kManufacturer = 8,
    kVersionOp = 9,
    kSerial = 10,
    kProfile = 11,
    kAnswer = 0x80,
};

// Builds one frame.
class Writer {
public:
    explicit Writer(uint8_t op) : bytes_(4, 0) { bytes_.push_back(op); }
    Writer &U16(uint16_t v) {
        bytes_.push_back(uint8_t(v));
        bytes_.push_back(uint8_t(v >> 8));
        return *this;
    }
    Writer &U32(uint32_t v) {
        for (int i = 0; i < 4; i++)
            bytes_.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Writer &U64(uint64_t v) {
        for (int i = 0; i < 8; i++)
            bytes_.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Writer &Bytes(const uint8_t *p, size_t n) {
        U32(uint32_t(n));
        bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    Writer &Bytes(const std::vector<uint8_t> &v) { return Bytes(v.data(), v.size()); }
    Writer &Text(const std::string &s) { return Bytes(reinterpret_cast<const uint8_t *>(s.data()), s.size()); }
    Writer &Raw(const uint8_t *p, size_t n) {
        bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    // The finished frame with its length in front.
    const std::vector<uint8_t> &Frame() {
        uint32_t n = uint32_t(bytes_.size() - 4);
        for (int i = 0; i < 4; i++)
            bytes_[i] = uint8_t(n >> (8 * i));
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Reads the fields of one frame (without its length); every read is bounded
// and a short frame only makes Ok() false.
class Reader {
public:
    Reader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ == n_; }
    uint8_t U8() {
        if (!Need(1))
            return 0;
        return p_[pos_++];
    }
    uint16_t U16() {
        if (!Need(2))
            return 0;
        uint16_t v = uint16_t(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t U32() {
        if (!Need(4))
            return 0;
        uint32_t v = 0;
        for (int i = 3; i >= 0; i--)
            v = (v << 8) | p_[pos_ + size_t(i)];
        pos_ += 4;
        return v;
    }
    uint64_t U64() {
        uint64_t lo = U32();
        uint64_t hi = U32();
        return lo | (hi << 32);
    }
    std::vector<uint8_t> Bytes() {
        uint32_t n = U32();
        if (!Need(n))
            return {};
        std::vector<uint8_t> v(p_ + pos_, p_ + pos_ + n);
        pos_ += n;
        return v;
    }
    std::string Text() {
        std::vector<uint8_t> v = Bytes();
        return std::string(v.begin(), v.end());
    }
    bool Raw(uint8_t *out, size_t n) {
        if (!Need(n))
            return false;
        memcpy(out, p_ + pos_, n);
        pos_ += n;
        return true;
    }

private:
    bool Need(size_t n) {
        if (!ok_ || n > n_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const uint8_t *p_;
    size_t n_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace adapterwire
}  // namespace linesim

#endif
