// CAPI 2.0 message layouts as the simulated controller reads and writes them:
// the table of commands and their parameters, a checked reader and a writer.
#ifndef LINESIM_CORE_CAPIMSG_H
#define LINESIM_CORE_CAPIMSG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linesim {

// Commands.
enum : uint8_t {
    kCmdAlert = 0x01,
    kCmdConnect = 0x02,
    kCmdConnectActive = 0x03,
    kCmdDisconnect = 0x04,
    kCmdListen = 0x05,
    kCmdInfo = 0x08,
    kCmdSelectBProtocol = 0x41,
    kCmdFacility = 0x80,
    kCmdConnectB3 = 0x82,
    kCmdConnectB3Active = 0x83,
    kCmdDisconnectB3 = 0x84,
    kCmdDataB3 = 0x86,
    kCmdResetB3 = 0x87,
    kCmdConnectB3T90Active = 0x88,
    kCmdManufacturer = 0xFF,
};
// Subcommands.
enum : uint8_t { kReq = 0x80, kConf = 0x81, kInd = 0x82, kResp = 0x83 };

// Kinds of parameters in a message.
enum class Param : uint8_t { Byte, Word, Dword, Qword, Struct, Rest };

struct ParamSpec {
    Param kind;
    const char *name;
};

struct MessageSpec {
    uint8_t command;
    uint8_t subcommand;
    const char *name;
    std::vector<ParamSpec> params;  // after the 8-byte header
};

// The layout of a command/subcommand pair, or nullptr when CAPI 2.0 has none.
const MessageSpec *FindMessageSpec(uint8_t command, uint8_t subcommand);
// "CONNECT_IND" and the like; "CMD_xx_yy" for unknown pairs.
std::string MessageName(uint8_t command, uint8_t subcommand);
// The pair of a message name, false when the name is unknown.
bool MessageFromName(const std::string &name, uint8_t *command, uint8_t *subcommand);

// One parameter as it was found in a message: its offset and size; for
// structs the offset of the contents (after the length byte or bytes).
struct ParamValue {
    size_t offset = 0;
    size_t size = 0;
    uint64_t number = 0;  // Byte/Word/Dword/Qword
};

// A message checked against its layout. Parsing never reads past the
// message's total length (nor past the bytes given).
class MessageReader {
public:
    enum class Result { Ok, TooShort, UnknownCommand, Truncated };
    Result Parse(const uint8_t *bytes, size_t size);

    uint16_t TotalLength() const { return total_; }
    uint16_t ApplId() const { return Get16(2); }
    uint8_t Command() const { return cmd_; }
    uint8_t Subcommand() const { return sub_; }
    uint16_t Number() const { return Get16(6); }
    uint32_t Address() const { return Get32(8); }
    const MessageSpec *Spec() const { return spec_; }
    size_t ParamCount() const { return values_.size(); }
    const ParamValue &Value(size_t index) const { return values_[index]; }
    uint64_t Num(size_t index) const { return index < values_.size() ? values_[index].number : 0; }
    // The contents of a struct parameter (empty when absent).
    std::vector<uint8_t> Bytes(size_t index) const;
    const uint8_t *Data() const { return bytes_; }

    uint16_t Get16(size_t offset) const;
    uint32_t Get32(size_t offset) const;

private:
    const uint8_t *bytes_ = nullptr;
    uint16_t total_ = 0;
    uint8_t cmd_ = 0, sub_ = 0;
    const MessageSpec *spec_ = nullptr;
    std::vector<ParamValue> values_;
};

// Walks the contents of a struct: sub-structs and numbers, bounded.
class StructReader {
public:
    StructReader(const std::vector<uint8_t> &bytes) : b_(bytes) {}
    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ >= b_.size(); }
    uint8_t Byte();
    uint16_t Word();
    uint32_t Dword();
    std::vector<uint8_t> Struct();  // an absent struct at the end reads as empty
    size_t Pos() const { return pos_; }

private:
    const std::vector<uint8_t> &b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Builds one message: header, then parameters in order.
class MessageWriter {
public:
    MessageWriter(uint16_t applId, uint8_t command, uint8_t subcommand, uint16_t number);
    MessageWriter &Byte(uint8_t v);
    MessageWriter &Word(uint16_t v);
    MessageWriter &Dword(uint32_t v);
    MessageWriter &Qword(uint64_t v);
    MessageWriter &Struct(const std::vector<uint8_t> &contents);
    MessageWriter &Empty() { return Byte(0); }
    MessageWriter &Raw(const std::vector<uint8_t> &bytes);
    std::vector<uint8_t> Finish();  // sets the total length

private:
    std::vector<uint8_t> b_;
};

// Little helpers to build struct contents.
void PutWord(std::vector<uint8_t> &b, uint16_t v);
void PutDword(std::vector<uint8_t> &b, uint32_t v);
void PutStruct(std::vector<uint8_t> &b, const std::vector<uint8_t> &contents);
std::vector<uint8_t> TextBytes(const std::string &text);

// One readable line for a message: name, number, address and fields.
std::string DescribeMessage(const uint8_t *bytes, size_t size, size_t dataSize);

}  // namespace linesim

#endif
