// TAP blocks, UCP frames, fixed-line SMS link-layer messages, SMS-SUBMIT
// and the GSM 7-bit alphabet, as the far end reads them.
#include "smscodec.h"

#include <cstdio>

namespace linesim {
namespace sms {

namespace {

// Writes one code point as one to four UTF-8 bytes, choosing the length by range: 0x20AC takes the
// three-byte branch and gives E2 82 AC. Surrogates are not checked here, so ParseSubmit replaces
// unpaired ones before calling.
void AppendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The default alphabet of 3GPP TS 23.038, as Unicode code points. 0x1B is
// the escape to the extension table.
const uint16_t kGsmDefault[128] = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,  // @ £ $ ¥ è é ù ì
    0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5,  // ò Ç LF Ø ø CR Å å
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,  // Δ _ Φ Γ Λ Ω Π Ψ
    0x03A3, 0x0398, 0x039E, 0x00A0, 0x00C6, 0x00E6, 0x00DF, 0x00C9,  // Σ Θ Ξ (ESC) Æ æ ß É
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027,  // SP ! " # ¤ % & '
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // ( ) * + , - . /
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0-7
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 8 9 : ; < = > ?
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // ¡ A-G
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // H-O
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // P-W
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,  // X Y Z Ä Ö Ñ Ü §
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // ¿ a-g
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // h-o
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // p-w
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,  // x y z ä ö ñ ü à
};

// The extension table: code after ESC, and its character.
struct Extension {
    uint8_t code;
    // Must not be 0, because GsmToUtf8 uses 0 to mean that the code was not found.
    uint16_t cp;
};
const Extension kGsmExtension[] = {
    {0x0A, 0x000C},  // form feed (page break)
    {0x14, 0x005E},  // ^
    {0x28, 0x007B},  // {
    {0x29, 0x007D},  // }
    {0x2F, 0x005C},  // backslash
    {0x3C, 0x005B},  // [
    {0x3D, 0x007E},  // ~
    {0x3E, 0x005D},  // ]
    {0x40, 0x007C},  // vertical bar
    {0x65, 0x20AC},  // euro sign
};

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Expects a character that IsHexDigit has accepted; anything else falls through to the lower-case
// branch and gives a meaningless number.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}
// An empty string is not a number here, so a caller that allows an empty value has to test for it
// separately, as the numeric message in ParseUcpFrame does.
bool AllDigits(const std::string &s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

}  // namespace

// The result is pure printable ASCII on one line. Doubling the backslash keeps a literal "\n" in
// the data distinct from an escaped line feed.
std::string EscapeBytes(const std::vector<uint8_t> &bytes) {
    std::string out;
    char buf[8];
    for (uint8_t b : bytes) {
        if (b == '\\')
            out += "\\\\";
        else if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (b >= 0x20 && b < 0x7F)
            out += static_cast<char>(b);
        else {
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        }
    }
    return out;
}

// Unlike EscapeBytes, this lets bytes from 0x80 up through unchanged, so multi-byte UTF-8
// characters survive; only the backslash, control characters and 0x7F are escaped.
std::string EscapeText(const std::string &utf8) {
    std::string out;
    char buf[8];
    for (char ch : utf8) {
        // char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and fail the
        // comparison with 0x20 below.
        uint8_t b = static_cast<uint8_t>(ch);
        if (b == '\\')
            out += "\\\\";
        else if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (b >= 0x20 && b != 0x7F)
            out += ch;
        else {
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        }
    }
    return out;
}

std::string HexBytes(const std::vector<uint8_t> &bytes) {
    std::string out;
    // Room for a space, two hex digits and the terminating zero.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

// ---- TAP -------------------------------------------------------------------

std::string TapChecksumText(unsigned sum) {
    // Each of the three low nibbles is added to 0x30, so values 10 to 15 become the characters ':'
    // to '?' and not letters: 0x17B gives "17;".
    std::string s(3, '0');
    s[0] = static_cast<char>(0x30 + ((sum >> 8) & 0xF));
    s[1] = static_cast<char>(0x30 + ((sum >> 4) & 0xF));
    s[2] = static_cast<char>(0x30 + (sum & 0xF));
    return s;
}

// Checks the block from the outside in and stops at the first problem, which it names in problem.
// What was filled in before that stays set, so sums and fields can be present in a block that
// failed.
TapBlock ParseTapBlock(const std::vector<uint8_t> &b) {
    TapBlock t;
    if (b.empty() || b[0] != kStx) {
        t.problem = "no STX";
        return t;
    }
    size_t etx = 1;
    while (etx < b.size() && b[etx] != kEtx) ++etx;
    if (etx >= b.size()) {
        t.problem = "no ETX";
        return t;
    }
    // STX and ETX are both part of the sum. Two sums run side by side, one with the top bit of
    // each byte stripped and one over the full bytes.
    for (size_t i = 0; i <= etx; ++i) {
        t.sum7 += b[i] & 0x7Fu;
        t.sum8 += b[i];
    }
    // Three checksum characters of four bits each can carry just twelve bits.
    t.sum7 &= 0xFFF;
    t.sum8 &= 0xFFF;
    // The fields: each ends with CR; the last one before ETX too.
    std::vector<uint8_t> field;
    // True while bytes have been collected since the last CR. Two CRs in a row therefore give an
    // empty field, while ETX straight after a CR leaves nothing open.
    bool open = false;
    for (size_t i = 1; i < etx; ++i) {
        if (b[i] == kCr) {
            t.fields.push_back(field);
            field.clear();
            open = false;
        } else {
            field.push_back(b[i]);
            open = true;
        }
    }
    // After ETX come three checksum characters and a CR, so the block must be exactly etx + 5
    // bytes long. Passing this test also keeps the indexes below in range.
    if (etx + 5 != b.size()) {
        t.problem = etx + 5 > b.size() ? "checksum cut short" : "bytes after the checksum";
        return t;
    }
    int given = 0;
    for (size_t i = etx + 1; i < etx + 4; ++i) {
        if (b[i] < 0x30 || b[i] > 0x3F) {
            t.problem = "checksum characters outside 0x30-0x3F";
            return t;
        }
        // The reverse of TapChecksumText: "17;" becomes 1, then 23, then 379, which is 0x17B.
        given = given * 16 + (b[i] - 0x30);
    }
    t.given = given;
    if (b[etx + 4] != kCr) {
        t.problem = "no CR after the checksum";
        return t;
    }
    // Framing is settled before the fields are judged, so a block whose last field lacks its CR
    // still counts as framed, but its checksum is not compared.
    t.framed = true;
    if (open) {
        t.problem = "last field not ended by CR";
        return t;
    }
    // The 7-bit sum alone decides. The byte sum appears only in the message, where it shows
    // whether the sender had added up the top bits as well.
    t.checksumOk = given == static_cast<int>(t.sum7);
    if (!t.checksumOk) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "checksum %s, 7-bit sum %s (byte sum %s)", TapChecksumText(given).c_str(),
                      TapChecksumText(t.sum7).c_str(), TapChecksumText(t.sum8).c_str());
        t.problem = buf;
    }
    return t;
}

// ---- UCP -------------------------------------------------------------------

std::string UcpChecksum(const std::string &text) {
    unsigned sum = 0;
    // The cast keeps bytes from 0x80 up positive where char is signed. Only the low eight bits of
    // the total are printed, as two upper-case digits: "AB" is 0x41 + 0x42 and gives "83".
    for (char c : text) sum += static_cast<uint8_t>(c);
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", sum & 0xFF);
    return buf;
}

// The caller's rest must end with "/", since ParseUcpFrame takes whatever follows the last slash
// as the checksum. STX and ETX are not counted in the length: TRN "01" with rest "O/31/" gives
// 2+1+5+1+5+2 = 16, written as "00016".
std::vector<uint8_t> UcpMakeFrame(const std::string &trn, const std::string &rest) {
    // TRN "/" LLLLL "/" rest CS: the length counts all of it.
    size_t length = trn.size() + 1 + 5 + 1 + rest.size() + 2;
    char len[8];
    // The remainder holds the number to five digits, the fixed width the length sum above assumes.
    std::snprintf(len, sizeof len, "%05u", static_cast<unsigned>(length % 100000));
    std::string body = trn + "/" + len + "/" + rest;
    body += UcpChecksum(body);
    std::vector<uint8_t> out;
    out.push_back(kStx);
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(kEtx);
    return out;
}

// Splits the frame at its slashes, then judges header, length and checksum in that order and
// reports the first failure. A wrong length or checksum leaves syntaxOk set, so a caller can tell
// a damaged frame from a malformed one. Field contents are decoded for operation 01 only; other
// operations keep their raw fields.
UcpFrame ParseUcpFrame(const std::vector<uint8_t> &frame) {
    UcpFrame u;
    if (frame.size() < 2 || frame.front() != kStx || frame.back() != kEtx) {
        u.problem = "not framed by STX and ETX";
        return u;
    }
    std::string body(frame.begin() + 1, frame.end() - 1);
    for (char c : body) {
        if (c == static_cast<char>(kStx) || c == static_cast<char>(kEtx)) {
            u.problem = "STX or ETX inside the frame";
            return u;
        }
    }
    // The checksum is the one part not followed by a slash, so the last slash marks where it
    // starts. The sum covers everything up to and including that slash.
    size_t slash = body.rfind('/');
    if (slash == std::string::npos) {
        u.problem = "no fields";
        return u;
    }
    u.given = body.substr(slash + 1);
    for (size_t i = 0; i <= slash; ++i) u.sum += static_cast<uint8_t>(body[i]);
    u.sum &= 0xFF;
    std::vector<std::string> f;
    size_t at = 0;
    // Each field ends at a slash, and at never passes the last one, so find succeeds on every
    // turn. Adjacent slashes yield empty fields, which keeps later fields at their fixed
    // positions.
    while (at <= slash) {
        size_t next = body.find('/', at);
        f.push_back(body.substr(at, next - at));
        at = next + 1;
    }
    if (f.size() < 4) {
        u.problem = "fewer than four header fields";
        return u;
    }
    u.trn = f[0];
    u.len = f[1];
    u.kind = f[2];
    u.op = f[3];
    u.fields.assign(f.begin() + 4, f.end());
    char want[4];
    std::snprintf(want, sizeof want, "%02X", u.sum);
    // The comparison is by value, so lower-case hex digits are accepted too.
    u.checksumOk = u.given.size() == 2 && IsHexDigit(u.given[0]) && IsHexDigit(u.given[1]) &&
                   HexValue(u.given[0]) * 16 + HexValue(u.given[1]) == static_cast<int>(u.sum);
    // The size and digit tests come first so that std::stoul sees exactly five digits and cannot
    // throw. The body includes the checksum but not STX and ETX, matching UcpMakeFrame.
    u.lengthOk = u.len.size() == 5 && AllDigits(u.len) && std::stoul(u.len) == body.size();
    if (u.trn.size() != 2 || !AllDigits(u.trn) || u.len.size() != 5 || !AllDigits(u.len) ||
        (u.kind != "O" && u.kind != "R") || u.op.size() != 2 || !AllDigits(u.op)) {
        u.problem = "header not TRN/LLLLL/O|R/OT";
        return u;
    }
    u.syntaxOk = true;
    if (!u.lengthOk) {
        u.problem = "length field " + u.len + ", frame " + std::to_string(body.size());
        return u;
    }
    if (!u.checksumOk) {
        u.problem = "checksum " + u.given + ", sum " + want;
        return u;
    }
    if (u.kind == "O" && u.op == "01") {
        // AdC / OAdC / AC / MT / NMsg or AMsg.
        if (u.fields.size() != 5) {
            u.syntaxOk = false;
            u.problem = "operation 01 with " + std::to_string(u.fields.size()) + " fields, not 5";
            return u;
        }
        u.recipient = u.fields[0];
        u.originator = u.fields[1];
        u.authentication = u.fields[2];
        u.messageType = u.fields[3];
        const std::string &msg = u.fields[4];
        // AllDigits also refuses an empty recipient, which gives the lower bound of one digit.
        if (!AllDigits(u.recipient) || u.recipient.size() > 16) {
            u.syntaxOk = false;
            u.problem = "recipient '" + u.recipient + "' is not 1 to 16 digits";
            return u;
        }
        if (u.messageType == "3") {
            // An even length also guarantees that msg[i + 1] exists in the loop below.
            if (msg.size() % 2) {
                u.syntaxOk = false;
                u.problem = "message of an odd number of hex digits";
                return u;
            }
            for (size_t i = 0; i < msg.size(); i += 2) {
                if (!IsHexDigit(msg[i]) || !IsHexDigit(msg[i + 1])) {
                    u.syntaxOk = false;
                    u.problem = "message not in hex digits";
                    // Drops the bytes decoded so far, so a bad message does not leave half a text
                    // behind.
                    u.text.clear();
                    return u;
                }
                // Each pair of hex digits is one byte, "4A" giving 0x4A. The text stays in raw
                // bytes here; no alphabet is applied.
                u.text.push_back(static_cast<uint8_t>(HexValue(msg[i]) * 16 + HexValue(msg[i + 1])));
            }
        } else if (u.messageType == "2") {
            // An empty numeric message is allowed, though AllDigits alone would refuse it.
            if (!msg.empty() && !AllDigits(msg)) {
                u.syntaxOk = false;
                u.problem = "numeric message not in digits";
                return u;
            }
            u.text.assign(msg.begin(), msg.end());
        } else {
            u.syntaxOk = false;
            u.problem = "message type '" + u.messageType + "' is neither 2 nor 3";
            return u;
        }
    }
    return u;
}

// ---- Link layer ------------------------------------------------------------

std::string DllName(uint8_t type) {
    switch (type) {
    case kDllData: return "data";
    case kDllError: return "error";
    case kDllEst: return "est";
    case kDllRel: return "rel";
    case kDllAck: return "ack";
    case kDllNack: return "nack";
    default: return "unknown";
    }
}

uint8_t DllChecksumFor(const std::vector<uint8_t> &bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    // The two's complement of the byte sum, so that all bytes plus the checksum add up to 0 modulo
    // 256: a sum of 0x185 gives 0x7B. The outer mask turns 0x100 into 0 when the low byte of the
    // sum is already 0.
    return static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

// Lays out type, length, contents and checksum. The length is a single byte, so contents must not
// exceed 255 octets for it to be true.
std::vector<uint8_t> DllMake(uint8_t type, const std::vector<uint8_t> &contents) {
    std::vector<uint8_t> m;
    m.reserve(contents.size() + 3);
    m.push_back(type);
    m.push_back(static_cast<uint8_t>(contents.size() & 0xFF));
    for (uint8_t b : contents) m.push_back(b);
    // The checksum is worked out over type, length and contents before it is appended itself.
    m.push_back(DllChecksumFor(m));
    return m;
}

// ---- SMS-SUBMIT -----------------------------------------------------------

bool UnpackSeptets(const std::vector<uint8_t> &octets, size_t bitOffset, size_t count, std::vector<uint8_t> *out) {
    // Septets are packed from the low bit up and may straddle two octets. From E8 32, the first is
    // E8 & 7F = 0x68 'h'; the second takes the top bit of E8 and the low six bits of 32, giving
    // 0x65 'e'. On failure the output is left empty.
    out->clear();
    if (count == 0) return true;
    size_t lastBit = bitOffset + count * 7;  // one past
    // Rounds up to whole octets, so a septet ending inside the last octet is accepted and one that
    // needs a further octet is refused.
    if ((lastBit + 7) / 8 > octets.size()) return false;
    for (size_t k = 0; k < count; ++k) {
        size_t bit = bitOffset + 7 * k;
        size_t byte = bit / 8, shift = bit % 8;
        unsigned v = octets[byte] >> shift;
        // With a shift of 0 or 1 the septet lies wholly within one octet. Reading the next one
        // regardless could run past the end on the final septet.
        if (shift > 1) v |= static_cast<unsigned>(octets[byte + 1]) << (8 - shift);
        out->push_back(static_cast<uint8_t>(v & 0x7F));
    }
    return true;
}

std::string GsmToUtf8(const std::vector<uint8_t> &septets) {
    std::string out;
    for (size_t i = 0; i < septets.size(); ++i) {
        // The mask keeps the value within the 128 entries of the table.
        uint8_t c = septets[i] & 0x7F;
        if (c == kEsc) {
            if (i + 1 >= septets.size()) {
                AppendUtf8(out, 0x20);  // a lone escape at the end: a blank
                break;
            }
            // Steps over the escaped code, so that it is not also shown as a character of its own.
            // ESC 0x65 gives the euro sign, and ESC 0x41, which is not in the extension table,
            // gives a plain "A".
            uint8_t e = septets[++i] & 0x7F;
            uint32_t cp = 0;
            for (const Extension &x : kGsmExtension)
                if (x.code == e) cp = x.cp;
            // A code the extension table lacks shows as its default character;
            // a second escape (a further extension) as a blank.
            if (!cp) cp = e == kEsc ? 0x20 : kGsmDefault[e];
            AppendUtf8(out, cp);
            continue;
        }
        AppendUtf8(out, kGsmDefault[c]);
    }
    return out;
}

// Builds one line for display, leaving out parts that are absent. Text goes through EscapeText, so
// line breaks in a message cannot split the line.
std::string Submit::Describe() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "mr=%d to=%s toa=0x%02x pid=0x%02x dcs=0x%02x %s udl=%d", reference,
                  destination.c_str(), addressType, protocolId, coding, alphabet.c_str(), userDataLength);
    std::string s = buf;
    if (validityFormat) s += " vpf=" + std::to_string(validityFormat);
    // A negative class means that the coding scheme carried none; 0 is a real class and is
    // printed.
    if (messageClass >= 0) s += " class=" + std::to_string(messageClass);
    if (header) s += " udh=" + HexBytes(headerBytes);
    if (concatenated) {
        std::snprintf(buf, sizeof buf, " part=%d/%d ref=%d", concatSequence, concatTotal, concatReference);
        s += buf;
    }
    if (alphabet == "8bit")
        s += " data=" + HexBytes(octets);
    else
        s += " text=\"" + EscapeText(text) + "\"";
    return s;
}

// Reads the message front to back with at as the cursor. The first fault sets problem and returns
// what has been read so far; ok is set only at the very end, so callers must look at it before
// relying on the other fields.
Submit ParseSubmit(const std::vector<uint8_t> &p) {
    Submit s;
    size_t at = 0;
    // Must succeed before each read or advance of the cursor. That keeps at no greater than the
    // message size, so the unsigned subtraction cannot wrap.
    auto need = [&](size_t n, const char *what) {
        if (p.size() - at < n) {
            s.problem = std::string("ends before its ") + what;
            return false;
        }
        return true;
    };
    if (!need(1, "first octet")) return s;
    s.firstOctet = p[at++];
    if ((s.firstOctet & 3) != 1) {
        s.problem = "not an SMS-SUBMIT (message type " + std::to_string(s.firstOctet & 3) + ")";
        return s;
    }
    s.rejectDuplicates = s.firstOctet & 0x04;
    s.validityFormat = (s.firstOctet >> 3) & 3;
    s.statusReport = s.firstOctet & 0x20;
    s.header = s.firstOctet & 0x40;
    s.replyPath = s.firstOctet & 0x80;
    if (!need(1, "message reference")) return s;
    s.reference = p[at++];
    if (!need(2, "destination address")) return s;
    s.addressDigits = p[at++];
    s.addressType = p[at++];
    if (s.addressDigits > 20) {
        s.problem = "destination of " + std::to_string(s.addressDigits) + " digits (at most 20)";
        return s;
    }
    // Two digits to an octet, rounded up: 11 digits take 6 octets.
    size_t addrOctets = (static_cast<size_t>(s.addressDigits) + 1) / 2;
    if (!need(addrOctets, "destination digits")) return s;
    // Bits 4 to 6 of the address type give the type of number: 0x50 is alphanumeric, and 0x10 is
    // international, which gets a leading "+" below.
    if ((s.addressType & 0x70) == 0x50) {
        // Alphanumeric: GSM 7-bit packed, the length counting semi-octets.
        std::vector<uint8_t> addr(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + addrOctets));
        std::vector<uint8_t> sept;
        UnpackSeptets(addr, 0, addrOctets * 8 / 7, &sept);
        s.destination = GsmToUtf8(sept);
    } else {
        if ((s.addressType & 0x70) == 0x10) s.destination = "+";
        // Fifteen characters for nibbles 0 to 14. The value 0xF has no entry and must be refused
        // before the lookup.
        static const char kDigits[] = "0123456789*#abc";
        for (int i = 0; i < s.addressDigits; ++i) {
            uint8_t o = p[at + static_cast<size_t>(i / 2)];
            // The first digit of each pair sits in the low nibble, so the octet 0x21 reads as
            // "12".
            unsigned nib = (i % 2) ? (o >> 4) : (o & 0xF);
            if (nib == 0xF) {
                s.problem = "filler nibble inside the destination";
                return s;
            }
            s.destination += kDigits[nib];
        }
        // An odd count leaves the last high nibble unused, and it must hold 0xF: "123" is sent as
        // 21 F3.
        if ((s.addressDigits % 2) && (p[at + addrOctets - 1] >> 4) != 0xF) {
            s.problem = "odd destination without the filler nibble 0xF";
            return s;
        }
    }
    at += addrOctets;
    if (!need(2, "protocol identifier and data coding")) return s;
    s.protocolId = p[at++];
    s.coding = p[at++];
    // Format 2 takes one octet, formats 1 and 3 take seven, and 0 means no validity period. The
    // period itself is skipped and not stored.
    size_t vp = s.validityFormat == 2 ? 1 : (s.validityFormat ? 7 : 0);
    if (!need(vp, "validity period")) return s;
    at += vp;
    if (!need(1, "user-data length")) return s;
    s.userDataLength = p[at++];
    // The alphabet from the data coding scheme.
    uint8_t dcs = s.coding;
    // Coding values from 0x80 to 0xDF match none of the branches below and so are read as the
    // default alphabet.
    int alphabet = 0;  // 0 gsm7, 1 8bit, 2 ucs2
    // With the top bit clear, bits 2 and 3 choose the alphabet, and bit 4 tells whether the low
    // two bits hold a class: 0x08 is UCS2 without a class, 0x11 is 7-bit text of class 1.
    if ((dcs & 0x80) == 0) {
        if (dcs & 0x20) {
            s.problem = "compressed text";
            return s;
        }
        alphabet = (dcs >> 2) & 3;
        if (alphabet == 3) alphabet = 0;  // reserved: read as the default alphabet
        if (dcs & 0x10) s.messageClass = dcs & 3;
    } else if ((dcs & 0xF0) == 0xF0) {
        // In this group the class is present without a flag, and bit 2 alone chooses between 8-bit
        // data and 7-bit text.
        alphabet = (dcs & 0x04) ? 1 : 0;
        s.messageClass = dcs & 3;
    } else if ((dcs & 0xF0) == 0xE0) {
        alphabet = 2;
    }
    s.alphabet = alphabet == 0 ? "gsm7" : (alphabet == 1 ? "8bit" : "ucs2");
    size_t udOctets;
    // The length counts septets for 7-bit text but octets otherwise. Both limits come to the same
    // space, as 160 septets are 1120 bits, or 140 octets.
    if (alphabet == 0) {
        if (s.userDataLength > 160) {
            s.problem = "user-data length " + std::to_string(s.userDataLength) + " septets (at most 160)";
            return s;
        }
        // Rounds the bits up to octets: 10 septets are 70 bits and take 9 octets.
        udOctets = (static_cast<size_t>(s.userDataLength) * 7 + 7) / 8;
    } else {
        if (s.userDataLength > 140) {
            s.problem = "user-data length " + std::to_string(s.userDataLength) + " octets (at most 140)";
            return s;
        }
        udOctets = static_cast<size_t>(s.userDataLength);
    }
    if (!need(udOctets, "user data")) return s;
    // The user data must end the message exactly; extra bytes are an error and are not ignored.
    if (p.size() - at > udOctets) {
        s.problem = std::to_string(p.size() - at - udOctets) + " bytes after the user data";
        return s;
    }
    std::vector<uint8_t> ud(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + udOctets));
    size_t headerOctets = 0;
    if (s.header) {
        if (ud.empty()) {
            s.problem = "user-data header flagged but no user data";
            return s;
        }
        // The first octet gives the header's length without counting itself, hence the + 1 here
        // and in headerOctets.
        size_t udhl = ud[0];
        if (udhl + 1 > ud.size()) {
            s.problem = "user-data header longer than the user data";
            return s;
        }
        s.headerBytes.assign(ud.begin() + 1, ud.begin() + static_cast<long>(1 + udhl));
        // Walks the elements, each an identifier, a length and that many octets. Elements other
        // than the two concatenation forms are stepped over, and if several concatenation elements
        // appear the last one wins.
        for (size_t i = 0; i < s.headerBytes.size();) {
            if (s.headerBytes.size() - i < 2) {
                s.problem = "user-data header element cut short";
                return s;
            }
            uint8_t iei = s.headerBytes[i], len = s.headerBytes[i + 1];
            if (s.headerBytes.size() - i - 2 < len) {
                s.problem = "user-data header element longer than the header";
                return s;
            }
            const uint8_t *e = s.headerBytes.data() + i + 2;
            if (iei == 0x00 && len == 3) {
                s.concatenated = true;
                s.concatReference = e[0];
                s.concatTotal = e[1];
                s.concatSequence = e[2];
            } else if (iei == 0x08 && len == 4) {
                s.concatenated = true;
                s.concatReference = e[0] << 8 | e[1];
                s.concatTotal = e[2];
                s.concatSequence = e[3];
            }
            i += 2 + len;
        }
        // Parts are numbered from 1, so a sequence of 0 or one beyond the total is refused.
        if (s.concatenated && (s.concatTotal == 0 || s.concatSequence == 0 || s.concatSequence > s.concatTotal)) {
            s.problem = "concatenation part " + std::to_string(s.concatSequence) + " of " +
                        std::to_string(s.concatTotal);
            return s;
        }
        headerOctets = udhl + 1;
    }
    if (alphabet == 0) {
        // The header fills whole septets: fill bits up to the next septet.
        size_t headerSeptets = (headerOctets * 8 + 6) / 7;
        // A 6-octet header is 48 bits and fills 7 septets, so the text starts at bit 49 after one
        // fill bit, and a length of 160 leaves 153 characters. The check also keeps the
        // subtraction below from wrapping.
        if (headerSeptets > static_cast<size_t>(s.userDataLength)) {
            s.problem = "user-data length shorter than its header";
            return s;
        }
        if (!UnpackSeptets(ud, headerSeptets * 7, static_cast<size_t>(s.userDataLength) - headerSeptets, &s.septets)) {
            s.problem = "user data cut short";
            return s;
        }
        s.text = GsmToUtf8(s.septets);
    } else {
        s.octets.assign(ud.begin() + static_cast<long>(headerOctets), ud.end());
        if (alphabet == 2) {
            if (s.octets.size() % 2) {
                s.problem = "UCS2 text of an odd number of octets";
                return s;
            }
            for (size_t i = 0; i < s.octets.size(); i += 2) {
                uint32_t u = static_cast<uint32_t>(s.octets[i] << 8 | s.octets[i + 1]);
                // A high surrogate joins with the low one after it: D83D DE00 gives 0x10000 +
                // 0xF400 + 0x200 = 0x1F600. The index test makes sure a second unit is there to
                // read.
                if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.octets.size()) {
                    uint32_t lo = static_cast<uint32_t>(s.octets[i + 2] << 8 | s.octets[i + 3]);
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                        i += 2;
                    }
                }
                // Only an unpaired surrogate can still be in this range, as a joined pair is at
                // least 0x10000. It has no valid UTF-8 form, so the replacement character stands
                // in for it.
                if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
                AppendUtf8(s.text, u);
            }
        } else {
            // 8-bit data read as Latin-1, so that the text stays UTF-8 like
            // the other alphabets' (logs, scenario words and the program's
            // records take it as such).
            for (uint8_t c : s.octets) AppendUtf8(s.text, c);
        }
    }
    // Reached only when every check above has passed.
    s.ok = true;
    return s;
}

}  // namespace sms
}  // namespace linesim
