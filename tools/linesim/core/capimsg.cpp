// CAPI 2.0 message layouts of the simulated controller.
#include "capimsg.h"

#include <cstdio>

namespace linesim {

namespace {

using P = Param;

// The one description of every message the simulator knows, used for parsing, naming and tracing.
// Parameters stand in wire order after the 8-byte header, and a Rest parameter must come last
// because it takes all remaining bytes. The names matter too: DescribeMessage picks out telephone
// numbers by "called", "calling" and "connected". The table is built on first use and not changed
// afterwards, so pointers to its entries stay valid.
const std::vector<MessageSpec> &Table() {
    static const std::vector<MessageSpec> table = {
        {kCmdAlert, kReq, "ALERT_REQ", {{P::Dword, "plci"}, {P::Struct, "addinfo"}}},
        {kCmdAlert, kConf, "ALERT_CONF", {{P::Dword, "plci"}, {P::Word, "info"}}},
        {kCmdConnect, kReq, "CONNECT_REQ",
         {{P::Dword, "ctrl"}, {P::Word, "cip"}, {P::Struct, "called"}, {P::Struct, "calling"},
          {P::Struct, "calledsub"}, {P::Struct, "callingsub"}, {P::Struct, "bprotocol"},
          {P::Struct, "bc"}, {P::Struct, "llc"}, {P::Struct, "hlc"}, {P::Struct, "addinfo"}}},
        {kCmdConnect, kConf, "CONNECT_CONF", {{P::Dword, "plci"}, {P::Word, "info"}}},
        {kCmdConnect, kInd, "CONNECT_IND",
         {{P::Dword, "plci"}, {P::Word, "cip"}, {P::Struct, "called"}, {P::Struct, "calling"},
          {P::Struct, "calledsub"}, {P::Struct, "callingsub"}, {P::Struct, "bc"},
          {P::Struct, "llc"}, {P::Struct, "hlc"}, {P::Struct, "addinfo"}}},
        {kCmdConnect, kResp, "CONNECT_RESP",
         {{P::Dword, "plci"}, {P::Word, "reject"}, {P::Struct, "bprotocol"},
          {P::Struct, "connected"}, {P::Struct, "connectedsub"}, {P::Struct, "llc"},
          {P::Struct, "addinfo"}}},
        {kCmdConnectActive, kInd, "CONNECT_ACTIVE_IND",
         {{P::Dword, "plci"}, {P::Struct, "connected"}, {P::Struct, "connectedsub"}, {P::Struct, "llc"}}},
        {kCmdConnectActive, kResp, "CONNECT_ACTIVE_RESP", {{P::Dword, "plci"}}},
        {kCmdDisconnect, kReq, "DISCONNECT_REQ", {{P::Dword, "plci"}, {P::Struct, "addinfo"}}},
        {kCmdDisconnect, kConf, "DISCONNECT_CONF", {{P::Dword, "plci"}, {P::Word, "info"}}},
        {kCmdDisconnect, kInd, "DISCONNECT_IND", {{P::Dword, "plci"}, {P::Word, "reason"}}},
        {kCmdDisconnect, kResp, "DISCONNECT_RESP", {{P::Dword, "plci"}}},
        {kCmdListen, kReq, "LISTEN_REQ",
         {{P::Dword, "ctrl"}, {P::Dword, "infomask"}, {P::Dword, "cipmask"}, {P::Dword, "cipmask2"},
          {P::Struct, "calling"}, {P::Struct, "callingsub"}}},
        {kCmdListen, kConf, "LISTEN_CONF", {{P::Dword, "ctrl"}, {P::Word, "info"}}},
        {kCmdInfo, kReq, "INFO_REQ", {{P::Dword, "plci"}, {P::Struct, "called"}, {P::Struct, "addinfo"}}},
        {kCmdInfo, kConf, "INFO_CONF", {{P::Dword, "plci"}, {P::Word, "info"}}},
        {kCmdInfo, kInd, "INFO_IND", {{P::Dword, "plci"}, {P::Word, "infonumber"}, {P::Struct, "element"}}},
        {kCmdInfo, kResp, "INFO_RESP", {{P::Dword, "plci"}}},
        {kCmdSelectBProtocol, kReq, "SELECT_B_PROTOCOL_REQ", {{P::Dword, "plci"}, {P::Struct, "bprotocol"}}},
        {kCmdSelectBProtocol, kConf, "SELECT_B_PROTOCOL_CONF", {{P::Dword, "plci"}, {P::Word, "info"}}},
        {kCmdFacility, kReq, "FACILITY_REQ", {{P::Dword, "addr"}, {P::Word, "selector"}, {P::Struct, "param"}}},
        {kCmdFacility, kConf, "FACILITY_CONF",
         {{P::Dword, "addr"}, {P::Word, "info"}, {P::Word, "selector"}, {P::Struct, "param"}}},
        {kCmdFacility, kInd, "FACILITY_IND", {{P::Dword, "addr"}, {P::Word, "selector"}, {P::Struct, "param"}}},
        {kCmdFacility, kResp, "FACILITY_RESP", {{P::Dword, "addr"}, {P::Word, "selector"}, {P::Struct, "param"}}},
        {kCmdConnectB3, kReq, "CONNECT_B3_REQ", {{P::Dword, "plci"}, {P::Struct, "ncpi"}}},
        {kCmdConnectB3, kConf, "CONNECT_B3_CONF", {{P::Dword, "ncci"}, {P::Word, "info"}}},
        {kCmdConnectB3, kInd, "CONNECT_B3_IND", {{P::Dword, "ncci"}, {P::Struct, "ncpi"}}},
        {kCmdConnectB3, kResp, "CONNECT_B3_RESP", {{P::Dword, "ncci"}, {P::Word, "reject"}, {P::Struct, "ncpi"}}},
        {kCmdConnectB3Active, kInd, "CONNECT_B3_ACTIVE_IND", {{P::Dword, "ncci"}, {P::Struct, "ncpi"}}},
        {kCmdConnectB3Active, kResp, "CONNECT_B3_ACTIVE_RESP", {{P::Dword, "ncci"}}},
        {kCmdConnectB3T90Active, kInd, "CONNECT_B3_T90_ACTIVE_IND", {{P::Dword, "ncci"}, {P::Struct, "ncpi"}}},
        {kCmdConnectB3T90Active, kResp, "CONNECT_B3_T90_ACTIVE_RESP", {{P::Dword, "ncci"}}},
        {kCmdDisconnectB3, kReq, "DISCONNECT_B3_REQ", {{P::Dword, "ncci"}, {P::Struct, "ncpi"}}},
        {kCmdDisconnectB3, kConf, "DISCONNECT_B3_CONF", {{P::Dword, "ncci"}, {P::Word, "info"}}},
        {kCmdDisconnectB3, kInd, "DISCONNECT_B3_IND",
         {{P::Dword, "ncci"}, {P::Word, "reason"}, {P::Struct, "ncpi"}}},
        {kCmdDisconnectB3, kResp, "DISCONNECT_B3_RESP", {{P::Dword, "ncci"}}},
        {kCmdDataB3, kReq, "DATA_B3_REQ",
         {{P::Dword, "ncci"}, {P::Dword, "data"}, {P::Word, "length"}, {P::Word, "handle"}, {P::Word, "flags"}}},
        {kCmdDataB3, kConf, "DATA_B3_CONF", {{P::Dword, "ncci"}, {P::Word, "handle"}, {P::Word, "info"}}},
        {kCmdDataB3, kInd, "DATA_B3_IND",
         {{P::Dword, "ncci"}, {P::Dword, "data"}, {P::Word, "length"}, {P::Word, "handle"}, {P::Word, "flags"}}},
        {kCmdDataB3, kResp, "DATA_B3_RESP", {{P::Dword, "ncci"}, {P::Word, "handle"}}},
        {kCmdResetB3, kReq, "RESET_B3_REQ", {{P::Dword, "ncci"}, {P::Struct, "ncpi"}}},
        {kCmdResetB3, kConf, "RESET_B3_CONF", {{P::Dword, "ncci"}, {P::Word, "info"}}},
        {kCmdResetB3, kInd, "RESET_B3_IND", {{P::Dword, "ncci"}, {P::Struct, "ncpi"}}},
        {kCmdResetB3, kResp, "RESET_B3_RESP", {{P::Dword, "ncci"}}},
        {kCmdManufacturer, kReq, "MANUFACTURER_REQ", {{P::Dword, "ctrl"}, {P::Dword, "manuid"}, {P::Rest, "specific"}}},
        {kCmdManufacturer, kConf, "MANUFACTURER_CONF", {{P::Dword, "ctrl"}, {P::Dword, "manuid"}, {P::Rest, "specific"}}},
        {kCmdManufacturer, kInd, "MANUFACTURER_IND", {{P::Dword, "ctrl"}, {P::Dword, "manuid"}, {P::Rest, "specific"}}},
        {kCmdManufacturer, kResp, "MANUFACTURER_RESP", {{P::Dword, "ctrl"}, {P::Dword, "manuid"}, {P::Rest, "specific"}}},
    };
    return table;
}

}  // namespace

// Linear search on the command and subcommand pair; the result points into the static table and
// must not be freed. Null means that the pair has no layout.
const MessageSpec *FindMessageSpec(uint8_t command, uint8_t subcommand) {
    for (const MessageSpec &s : Table())
        if (s.command == command && s.subcommand == subcommand) return &s;
    return nullptr;
}

// A pair without a layout still gets a printable name, for example CMD_41_80 for command 0x41 and
// subcommand 0x80. MessageFromName does not take such names back.
std::string MessageName(uint8_t command, uint8_t subcommand) {
    if (const MessageSpec *s = FindMessageSpec(command, subcommand)) return s->name;
    char buf[32];
    std::snprintf(buf, sizeof buf, "CMD_%02X_%02X", command, subcommand);
    return buf;
}

// The match is exact, including case. When it returns false, the two outputs are left as they
// were.
bool MessageFromName(const std::string &name, uint8_t *command, uint8_t *subcommand) {
    for (const MessageSpec &s : Table()) {
        if (name == s.name) {
            *command = s.command;
            *subcommand = s.subcommand;
            return true;
        }
    }
    return false;
}

// Reads a little-endian word at an offset from the start of the message. Outside the message it
// gives 0, which a caller can't tell from a real 0.
uint16_t MessageReader::Get16(size_t offset) const {
    if (!bytes_ || offset + 2 > total_) return 0;
    return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

uint32_t MessageReader::Get32(size_t offset) const {
    if (!bytes_ || offset + 4 > total_) return 0;
    return static_cast<uint32_t>(bytes_[offset]) | (static_cast<uint32_t>(bytes_[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes_[offset + 2]) << 16) | (static_cast<uint32_t>(bytes_[offset + 3]) << 24);
}

// Checks the header, then walks the layout from the table and records the offset and size of each
// parameter. The buffer is not copied, so it must outlive the use of this reader. On Truncated,
// the values read before the cut stay available; bytes left over after the last parameter are
// ignored and the result is still Ok.
MessageReader::Result MessageReader::Parse(const uint8_t *bytes, size_t size) {
    bytes_ = bytes;
    values_.clear();
    spec_ = nullptr;
    total_ = 0;
    if (!bytes || size < 8) return Result::TooShort;
    total_ = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    cmd_ = bytes[4];
    sub_ = bytes[5];
    // 12 is the 8-byte header plus the Dword that every layout in the table starts with. If the
    // length field claims more than was received, total_ is cut down to the real size, so that
    // Get16 and Get32 stay inside the buffer: a claim of 40 in a 20-byte buffer leaves 20.
    if (total_ < 12 || total_ > size) {
        if (total_ > size) total_ = static_cast<uint16_t>(size);
        return Result::TooShort;
    }
    spec_ = FindMessageSpec(cmd_, sub_);
    if (!spec_) return Result::UnknownCommand;
    size_t pos = 8;
    // Each parameter read adds exactly one value, so an index into values_ is also the index into
    // the layout. Rest and Struct finish inside the switch and continue the loop; the fixed widths
    // fall out of it to the shared code below.
    for (const ParamSpec &p : spec_->params) {
        ParamValue v;
        size_t width = 0;
        switch (p.kind) {
        case Param::Byte: width = 1; break;
        case Param::Word: width = 2; break;
        case Param::Dword: width = 4; break;
        case Param::Qword: width = 8; break;
        case Param::Rest:
            v.offset = pos;
            v.size = total_ - pos;
            values_.push_back(v);
            pos = total_;
            continue;
        case Param::Struct: {
            if (pos + 1 > total_) return Result::Truncated;
            size_t len = bytes[pos];
            size_t head = 1;
            // A first byte of 0xFF means that the real length follows as a little-endian word: FF
            // 2C 01 announces 300 bytes of contents after a 3-byte head. The recorded offset and
            // size cover the contents only, without the head.
            if (len == 0xFF) {
                if (pos + 3 > total_) return Result::Truncated;
                len = bytes[pos + 1] | (bytes[pos + 2] << 8);
                head = 3;
            }
            if (pos + head + len > total_) return Result::Truncated;
            v.offset = pos + head;
            v.size = len;
            values_.push_back(v);
            pos += head + len;
            continue;
        }
        }
        if (pos + width > total_) return Result::Truncated;
        v.offset = pos;
        v.size = width;
        // Least significant byte first: 34 12 gives 0x1234.
        for (size_t i = 0; i < width; ++i) v.number |= static_cast<uint64_t>(bytes[pos + i]) << (8 * i);
        values_.push_back(v);
        pos += width;
    }
    return Result::Ok;
}

// Copies the contents of one parameter, without the length prefix if it is a Struct. An index past
// the values read, as after a truncated message, gives an empty vector.
std::vector<uint8_t> MessageReader::Bytes(size_t index) const {
    if (index >= values_.size()) return {};
    const ParamValue &v = values_[index];
    return std::vector<uint8_t>(bytes_ + v.offset, bytes_ + v.offset + v.size);
}

// Reading past the end gives 0 and clears ok_, which no read here sets again. A caller can
// therefore read a run of fields and check once at the end.
uint8_t StructReader::Byte() {
    if (pos_ + 1 > b_.size()) {
        ok_ = false;
        return 0;
    }
    return b_[pos_++];
}

uint16_t StructReader::Word() {
    // Two separate statements, because the order of the two reads would be unspecified inside one
    // expression. If only one byte is left, it becomes the low half and ok_ is cleared.
    uint16_t lo = Byte();
    uint16_t hi = Byte();
    return static_cast<uint16_t>(lo | (hi << 8));
}

uint32_t StructReader::Dword() {
    uint32_t lo = Word();
    uint32_t hi = Word();
    return lo | (hi << 16);
}

std::vector<uint8_t> StructReader::Struct() {
    // Nothing left counts as an empty struct and not as an error, so trailing structs may be
    // omitted.
    if (AtEnd()) return {};
    size_t len = Byte();
    if (len == 0xFF) len = Word();
    // A length that runs past the end, or an earlier failed read, moves the position to the end,
    // so that later reads don't take leftover bytes for fields.
    if (!ok_ || pos_ + len > b_.size()) {
        ok_ = false;
        pos_ = b_.size();
        return {};
    }
    std::vector<uint8_t> out(b_.begin() + static_cast<long>(pos_), b_.begin() + static_cast<long>(pos_ + len));
    pos_ += len;
    return out;
}

void PutWord(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void PutDword(std::vector<uint8_t> &b, uint32_t v) {
    PutWord(b, static_cast<uint16_t>(v));
    PutWord(b, static_cast<uint16_t>(v >> 16));
}

// The counterpart of StructReader::Struct. A size of 254 is written as FE, but 255 already needs
// the long form, FF FF 00, because a lone FF is the marker for it. The contents must not exceed
// 65535 bytes, the most the length word can hold.
void PutStruct(std::vector<uint8_t> &b, const std::vector<uint8_t> &contents) {
    if (contents.size() < 0xFF) {
        b.push_back(static_cast<uint8_t>(contents.size()));
    } else {
        b.push_back(0xFF);
        PutWord(b, static_cast<uint16_t>(contents.size()));
    }
    b.insert(b.end(), contents.begin(), contents.end());
}

std::vector<uint8_t> TextBytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Writes the 8-byte header, with 0 holding the place of the total length until Finish knows it.
// The methods that follow append in call order and do not check against the table, so the caller
// must keep to the layout's order.
MessageWriter::MessageWriter(uint16_t applId, uint8_t command, uint8_t subcommand, uint16_t number) {
    PutWord(b_, 0);
    PutWord(b_, applId);
    b_.push_back(command);
    b_.push_back(subcommand);
    PutWord(b_, number);
}

MessageWriter &MessageWriter::Byte(uint8_t v) {
    b_.push_back(v);
    return *this;
}
MessageWriter &MessageWriter::Word(uint16_t v) {
    PutWord(b_, v);
    return *this;
}
MessageWriter &MessageWriter::Dword(uint32_t v) {
    PutDword(b_, v);
    return *this;
}
MessageWriter &MessageWriter::Qword(uint64_t v) {
    PutDword(b_, static_cast<uint32_t>(v));
    PutDword(b_, static_cast<uint32_t>(v >> 32));
    return *this;
}
MessageWriter &MessageWriter::Struct(const std::vector<uint8_t> &contents) {
    PutStruct(b_, contents);
    return *this;
}
// Appends without a length prefix, as a Rest parameter needs; Struct adds the prefix.
MessageWriter &MessageWriter::Raw(const std::vector<uint8_t> &bytes) {
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return *this;
}

// Fills in the total length, header included, low byte first: 300 bytes give 2C 01. It returns a
// copy, so more can be appended and Finish called again. The length field limits a message to
// 65535 bytes.
std::vector<uint8_t> MessageWriter::Finish() {
    b_[0] = static_cast<uint8_t>(b_.size());
    b_[1] = static_cast<uint8_t>(b_.size() >> 8);
    return b_;
}

namespace {

std::string Hex(const uint8_t *p, size_t n) {
    std::string s;
    // Just large enough for a space, two digits and the terminating null.
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", p[i]);
        s += buf;
    }
    return s;
}

bool IsNumberStruct(const char *name) {
    std::string n = name;
    return n == "called" || n == "calling" || n == "connected";
}

}  // namespace

// Renders a message as one line of text for reading, even when it is damaged: a short one as a hex
// dump of at most 32 bytes, an unknown one by its header only, and a truncated one with the
// parameters that could be read.
std::string DescribeMessage(const uint8_t *bytes, size_t size, size_t dataSize) {
    MessageReader r;
    MessageReader::Result res = r.Parse(bytes, size);
    char buf[96];
    if (res == MessageReader::Result::TooShort) {
        std::snprintf(buf, sizeof buf, "<short message, %zu bytes>", size);
        return std::string(buf) + (size ? " " + Hex(bytes, size < 32 ? size : 32) : std::string());
    }
    std::string s = MessageName(r.Command(), r.Subcommand());
    std::snprintf(buf, sizeof buf, " #%u len %u", r.Number(), r.TotalLength());
    s += buf;
    if (res == MessageReader::Result::UnknownCommand) return s + " <unknown command>";
    // Not null here, as Parse returns Ok or Truncated only after it has found a layout.
    const MessageSpec *spec = r.Spec();
    for (size_t i = 0; i < r.ParamCount(); ++i) {
        const ParamSpec &p = spec->params[i];
        const ParamValue &v = r.Value(i);
        s += ' ';
        s += p.name;
        s += '=';
        switch (p.kind) {
        case Param::Byte:
        case Param::Word:
            std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v.number));
            s += buf;
            break;
        case Param::Dword:
        case Param::Qword:
            // Padded to eight digits, so 0x101 shows as 0x00000101, while the shorter kinds above
            // print without padding. A Qword that needs more digits gets them.
            std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v.number));
            s += buf;
            break;
        case Param::Struct:
        case Param::Rest:
            if (IsNumberStruct(p.name) && v.size > 0) {
                // Type octets (the last has bit 8 set), then the digits.
                size_t k = 0;
                std::string octets;
                // Takes at most two type octets and stops early at one with the top bit set. So 21
                // 83 35 35 is shown as <21 83>'55', and 81 31 32 as <81>'12'.
                while (k < v.size) {
                    uint8_t o = r.Data()[v.offset + k];
                    std::snprintf(buf, sizeof buf, "%s%02x", octets.empty() ? "" : " ", o);
                    octets += buf;
                    ++k;
                    if ((o & 0x80) || k >= 2) break;
                }
                s += "<" + octets + ">'";
                for (; k < v.size; ++k) {
                    uint8_t c = r.Data()[v.offset + k];
                    // Anything outside printable ASCII becomes '?', which keeps the description on
                    // one line.
                    s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
                }
                s += "'";
            } else {
                s += "(" + Hex(r.Data() + v.offset, v.size) + ")";
            }
            break;
        }
    }
    // The payload is not among the parsed parameters; its size comes from the caller and is shown
    // only for the two messages that carry data.
    if (r.Command() == kCmdDataB3 && (r.Subcommand() == kReq || r.Subcommand() == kInd)) {
        std::snprintf(buf, sizeof buf, " +%zu data bytes", dataSize);
        s += buf;
    }
    if (res == MessageReader::Result::Truncated) s += " <truncated>";
    return s;
}

}  // namespace linesim
