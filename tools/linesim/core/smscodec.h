// What the SMS centres at the far end read and write: TAP blocks, UCP
// frames (operation 01), the link-layer messages of fixed-line SMS
// (protocol 1) and the SMS-SUBMIT they carry, with the GSM 7-bit default
// alphabet and its extension table. Written from the protocols' own
// descriptions; every reader is bounds-checked and reports what it refused.
#ifndef LINESIM_CORE_SMSCODEC_H
#define LINESIM_CORE_SMSCODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linesim {
namespace sms {

// Control characters of the protocols.
constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04, kAck = 0x06, kCr = 0x0D, kNak = 0x15, kRs = 0x1E,
                  kEsc = 0x1B;

// Bytes for a readback line: printable ASCII as it is, backslash as "\\",
// LF and CR as "\n" and "\r", every other byte as "\xHH".
std::string EscapeBytes(const std::vector<uint8_t> &bytes);
// The same for a UTF-8 text (bytes from 0x80 up are kept).
std::string EscapeText(const std::string &utf8);
// "93 00 6D".
std::string HexBytes(const std::vector<uint8_t> &bytes);

// ---- TAP -------------------------------------------------------------------

// A block: STX, fields each ended by CR, ETX, three checksum characters
// (each 0x30 plus a nibble, the highest first) and CR. The checksum is the
// sum of the 7-bit values of all characters from STX through ETX, kept to
// 12 bits.
struct TapBlock {
    bool framed = false;      // STX ... ETX, three checksum characters, CR
    bool checksumOk = false;  // framed and the checksum matches
    unsigned sum7 = 0;        // the sum of 7-bit values (12 bits)
    unsigned sum8 = 0;        // the sum of the bytes (12 bits), for the readback
    int given = -1;           // the checksum the block carries (-1: unreadable)
    std::vector<std::vector<uint8_t>> fields;  // the fields, without their CR
    std::string problem;      // why the block is refused ("" when none)
};
// The block in bytes (from STX to its last CR).
TapBlock ParseTapBlock(const std::vector<uint8_t> &block);
// The three checksum characters of a sum.
std::string TapChecksumText(unsigned sum);

// ---- UCP -------------------------------------------------------------------

// A frame: STX, "TRN/LEN/O|R/OT/" and the operation's fields, each ended by
// "/", a two-digit hex checksum, ETX. LEN counts the characters from TRN
// through the checksum; the checksum is the sum of those before it, kept to
// 8 bits, in upper-case hex.
struct UcpFrame {
    bool syntaxOk = false;    // fields and header readable
    bool lengthOk = false;    // LEN matches the frame
    bool checksumOk = false;  // the checksum matches
    std::string trn, len, kind, op;  // header fields as sent ("03", "00040", "O", "01")
    std::vector<std::string> fields; // every field between the header and the checksum
    unsigned sum = 0;         // the checksum computed here
    std::string given;        // the checksum the frame carries
    // Operation 01 (call input), when the frame is one.
    std::string recipient, originator, authentication, messageType;
    std::vector<uint8_t> text;  // the message: the IRA bytes of AMsg (type 3) or the digits of NMsg (type 2)
    std::string problem;      // why the frame is refused ("" when none)
};
// The frame from STX through ETX.
UcpFrame ParseUcpFrame(const std::vector<uint8_t> &frame);
// The checksum of the characters given, as two upper-case hex digits.
std::string UcpChecksum(const std::string &text);
// A whole frame: STX, TRN, the length, "/", rest (ended by "/"), checksum, ETX.
std::vector<uint8_t> UcpMakeFrame(const std::string &trn, const std::string &rest);

// ---- Fixed-line SMS, link layer (protocol 1) -------------------------------

// Message types of protocol 1.
constexpr uint8_t kDllData = 0x91, kDllError = 0x92, kDllEst = 0x93, kDllRel = 0x94, kDllAck = 0x95,
                  kDllNack = 0x96;
// Causes of DLL_SMS_ERROR.
constexpr uint8_t kCauseChecksum = 1, kCauseLength = 2, kCauseType = 3, kCauseExtension = 4,
                  kCauseUnspecified = 5;

// "data", "error", "est", "rel", "ack", "nack", "unknown".
std::string DllName(uint8_t type);
// Type, length, contents and the checksum that makes the sum of all bytes 0
// modulo 256.
std::vector<uint8_t> DllMake(uint8_t type, const std::vector<uint8_t> &contents);
// The checksum byte for these bytes (which lack it).
uint8_t DllChecksumFor(const std::vector<uint8_t> &bytes);

// ---- SMS-SUBMIT -----------------------------------------------------------

struct Submit {
    bool ok = false;
    std::string problem;
    uint8_t firstOctet = 0;
    bool rejectDuplicates = false, statusReport = false, header = false, replyPath = false;
    int validityFormat = 0;          // 0 none, 1 enhanced, 2 relative, 3 absolute
    int reference = 0;               // message reference
    std::string destination;         // digits (with * # a b c), "+" in front when international
    uint8_t addressType = 0;
    int addressDigits = 0;
    uint8_t protocolId = 0, coding = 0;
    std::string alphabet;            // "gsm7", "8bit", "ucs2"
    int messageClass = -1;
    int userDataLength = 0;          // septets (gsm7) or octets
    std::vector<uint8_t> headerBytes;  // the user-data header without its length octet
    bool concatenated = false;
    int concatReference = -1, concatTotal = 0, concatSequence = 0;
    std::vector<uint8_t> septets;    // the text's septets (gsm7)
    std::vector<uint8_t> octets;     // the text's octets (8bit, ucs2)
    std::string text;                // UTF-8
    // "mr=0 to=0171234567 toa=0x81 pid=0x00 dcs=0xf1 udl=3 text=\"abc\"".
    std::string Describe() const;
};
// The SMS-SUBMIT from its first octet to the end of its user data.
Submit ParseSubmit(const std::vector<uint8_t> &tpdu);

// Septets of 7-bit packed user data: count septets from the bit offset on,
// the first septet in the lowest bits. False when the octets end before.
bool UnpackSeptets(const std::vector<uint8_t> &octets, size_t bitOffset, size_t count, std::vector<uint8_t> *out);
// The GSM 7-bit default alphabet with its extension table (ESC and a
// code) in UTF-8.
std::string GsmToUtf8(const std::vector<uint8_t> &septets);

}  // namespace sms
}  // namespace linesim

#endif
