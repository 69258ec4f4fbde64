// A CAPI application on Debian's libcapi20 for tests against the
// simulator's router service: messages built by hand from the CAPI 2.0
// standard (Msg), messages taken from the library (Got) and one
// registered application (App). Nothing of the product or of the
// simulator is used.
#pragma once

#include <capi20.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "simpeer.h"

namespace capi20app {

using Bytes = std::vector<uint8_t>;

// Commands and subcommands of the standard.
enum : unsigned {
    kListenConf = 0x0581,
    kConnectConf = 0x0281,
    kConnectInd = 0x0282,
    kConnectActiveInd = 0x0382,
    kDisconnectConf = 0x0481,
    kDisconnectInd = 0x0482,
    kConnectB3Conf = 0x8281,
    kConnectB3Ind = 0x8282,
    kConnectB3ActiveInd = 0x8382,
    kDisconnectB3Conf = 0x8481,
    kDisconnectB3Ind = 0x8482,
    kDataB3Conf = 0x8681,
    kDataB3Ind = 0x8682,
};

// One CAPI 2.0 message: the 8-byte header (length, application id,
// command, subcommand, message number), then the parameters in order.
class Msg {
public:
    Msg(unsigned appl, uint8_t command, uint8_t subcommand, unsigned number) {
        W16(0).W16(appl);
        b_.push_back(command);
        b_.push_back(subcommand);
        W16(number);
    }
    Msg &W8(unsigned v) {
        b_.push_back(uint8_t(v));
        return *this;
    }
    Msg &W16(unsigned v) { return W8(v & 0xFF).W8((v >> 8) & 0xFF); }
    Msg &W32(uint32_t v) { return W16(v & 0xFFFF).W16(v >> 16); }
    Msg &W64(uint64_t v) { return W32(uint32_t(v)).W32(uint32_t(v >> 32)); }
    // A struct: its length byte and its contents; Struct({}) is empty.
    Msg &Struct(const Bytes &contents) {
        W8(unsigned(contents.size()));
        b_.insert(b_.end(), contents.begin(), contents.end());
        return *this;
    }
    // The finished message in a buffer with room behind it: the library's
    // fritzbox module builds a DATA_B3_REQ's frame in place, the data
    // copied behind the message's first 22 bytes.
    unsigned char *Done() {
        b_[0] = uint8_t(b_.size());
        b_[1] = uint8_t(b_.size() >> 8);
        buffer_ = b_;
        buffer_.resize(b_.size() + 4096, 0);
        return buffer_.data();
    }

private:
    Bytes b_;
    Bytes buffer_;
};

// A message the library handed out, copied, with the data of a DATA_B3_IND.
struct Got {
    Bytes m;
    Bytes data;
    unsigned Cmd() const { return m.size() >= 6 ? unsigned(m[4]) << 8 | m[5] : 0; }
    unsigned W16(size_t at) const { return at + 2 <= m.size() ? unsigned(m[at] | m[at + 1] << 8) : 0xFFFFFFFF; }
    uint32_t W32(size_t at) const { return W16(at) | uint32_t(W16(at + 2)) << 16; }
    unsigned Number() const { return W16(6); }
    uint32_t Address() const { return W32(8); }
    Bytes Range(size_t at, size_t n) const {
        return at + n <= m.size() ? Bytes(m.begin() + long(at), m.begin() + long(at + n)) : Bytes();
    }
};

inline std::string Hex(const Bytes &b) { return simpeer::ToHex(b); }

// One application of the library, with its message number and the data
// received on its B3 connection.
class App {
public:
    ~App() {
        if (id)
            capi20_release(id);
    }
    unsigned Register(unsigned blocks = 7, unsigned blocksize = 2048) {
        unsigned rc = capi20_register(1, blocks, blocksize, &id);
        if (rc != 0)
            id = 0;
        return rc;
    }
    unsigned Release() {
        unsigned rc = capi20_release(id);
        id = 0;
        return rc;
    }
    unsigned Next() { return number++ & 0x7FFF; }
    void Put(Msg &m) { EXPECT_EQ(0u, capi20_put_message(id, m.Done())); }

    // The next message within ms; false when none came.
    // The library's fritzbox module reads a message from its socket with a
    // blocking receive: it is asked only once the socket holds one, so that a
    // message that never comes ends the wait instead of the test.
    bool Take(Got *got, int ms = 5000) {
        for (int waited = 0; waited <= ms; waited += 100) {
            unsigned char *p = nullptr;
            timeval tv = {0, 100000};
            if (capi20_waitformessage(id, &tv) == 0 && capi20_get_message(id, &p) == 0 && p) {
                got->m.assign(p, p + (p[0] | p[1] << 8));
                got->data.clear();
                if (got->Cmd() == kDataB3Ind) {
                    // The data: behind the 64-bit pointer of the 30-byte form,
                    // else behind the 32-bit one.
                    unsigned len = got->W16(16);
                    const uint8_t *data = nullptr;
                    if (got->m.size() >= 30) {
                        uint64_t wide;
                        memcpy(&wide, p + 22, 8);
                        data = reinterpret_cast<const uint8_t *>(uintptr_t(wide));
                    } else {
                        data = reinterpret_cast<const uint8_t *>(uintptr_t(got->W32(12)));
                    }
                    if (data)
                        got->data.assign(data, data + len);
                }
                return true;
            }
        }
        return false;
    }

    // The next message other than DATA_B3_IND (those are answered and their
    // data kept); it must be of the command given.
    Got Expect(unsigned command) {
        Got got;
        for (;;) {
            if (!Take(&got)) {
                ADD_FAILURE() << "no message, waiting for " << std::hex << command;
                return Got();
            }
            if (got.Cmd() != kDataB3Ind || command == kDataB3Ind)
                break;
            TakeData(got);
        }
        EXPECT_EQ(command, got.Cmd()) << Hex(got.m);
        return got;
    }

    // Keeps the data of a DATA_B3_IND and answers it with its handle.
    void TakeData(const Got &ind) {
        blocks.push_back(ind);
        received.insert(received.end(), ind.data.begin(), ind.data.end());
        Msg r(id, 0x86, 0x83, ind.Number());
        r.W32(ind.Address()).W16(ind.W16(18));
        Put(r);
    }

    // The response that carries nothing but the indication's number and address.
    void Respond(const Got &ind) {
        Msg r(id, ind.m[4], 0x83, ind.Number());
        r.W32(ind.Address());
        Put(r);
    }

    // LISTEN_REQ for controller 1 with the CIP mask; LISTEN_CONF info 0.
    void Listen(uint32_t cipMask) {
        Msg m(id, 0x05, 0x80, Next());
        m.W32(1).W32(0).W32(cipMask).W32(0).Struct({}).Struct({});
        Put(m);
        Got conf = Expect(kListenConf);
        EXPECT_EQ(0u, conf.W16(12)) << Hex(conf.m);
    }

    // The B protocol of a voice call: 64 kbit/s transparent on all layers.
    static Bytes VoiceProtocol() { return {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; }

    // DATA_B3_REQ in the 30-byte form of 64-bit programs: the 32-bit data
    // field 0 and the data's address in the 64-bit field behind the flags.
    void SendData(uint32_t ncci, const Bytes &data, unsigned handle) {
        Msg m(id, 0x86, 0x80, Next());
        m.W32(ncci).W32(0).W16(unsigned(data.size())).W16(handle).W16(0).W64(uint64_t(uintptr_t(data.data())));
        Put(m);
    }

    unsigned id = 0;
    unsigned number = 1;
    std::vector<Got> blocks;
    Bytes received;
};

}  // namespace capi20app
