// The SMS centres at the far end: their readers against vectors written
// from the standards and worked examples (TAP, UCP operation 01, the
// fixed-line link layer, SMS-SUBMIT and the GSM 7-bit alphabet), the
// floating-point V.23 modem in a loop through G.711, and the TAP and UCP
// gateways on data calls that a test application makes, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "capipeer.h"
#include "linesimcore.h"
#include "media.h"
#include "smscodec.h"
#include "v23modem.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace sms = linesim::sms;

Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }

// ---- Readers against vectors ------------------------------------------------

TEST(LineSimSmsCodec, TapBlockOfTheWorkedExample) {
    // STX 0171234 CR Hallo CR ETX: the characters sum to 0x371.
    Bytes block = B("\x02" "0171234\rHallo\r\x03" "371\r");
    sms::TapBlock t = sms::ParseTapBlock(block);
    EXPECT_TRUE(t.framed);
    EXPECT_TRUE(t.checksumOk) << t.problem;
    EXPECT_EQ(t.sum7, 0x371u);
    ASSERT_EQ(t.fields.size(), 2u);
    EXPECT_EQ(t.fields[0], B("0171234"));
    EXPECT_EQ(t.fields[1], B("Hallo"));
    EXPECT_EQ(sms::TapChecksumText(0x371), "371");
    // Nibbles of 10 to 15 are written ":" to "?": STX 123 CR A CR ETX sums to 0x0F6.
    EXPECT_EQ(sms::TapChecksumText(0x0F6), "0?6");
    EXPECT_EQ(sms::TapChecksumText(0xABC), ":;<");
    EXPECT_TRUE(sms::ParseTapBlock(B("\x02" "123\rA\r\x03" "0?6\r")).checksumOk);
}

TEST(LineSimSmsCodec, TapBlocksRefused) {
    struct Case {
        const char *what;
        std::string bytes;
        bool framed;
        const char *problem;  // part of the reason
    } cases[] = {
        {"wrong checksum", std::string("\x02" "0171234\rHallo\r\x03" "372\r"), true, "checksum 372, 7-bit sum 371"},
        {"no STX", std::string("0171234\rHallo\r\x03" "371\r"), false, "no STX"},
        {"no ETX", std::string("\x02" "0171234\rHallo\r"), false, "no ETX"},
        {"checksum cut short", std::string("\x02" "1\r2\r\x03" "37"), false, "cut short"},
        {"checksum characters", std::string("\x02" "1\r2\r\x03" "3A1\r"), false, "0x30-0x3F"},
        {"no CR at the end", std::string("\x02" "1\r2\r\x03" "371X"), false, "no CR"},
        {"last field open", std::string("\x02" "0171234\rHallo\x03" "364\r"), true, "not ended by CR"},
    };
    for (const Case &c : cases) {
        sms::TapBlock t = sms::ParseTapBlock(B(c.bytes));
        EXPECT_FALSE(t.checksumOk) << c.what;
        EXPECT_EQ(t.framed, c.framed) << c.what;
        EXPECT_NE(t.problem.find(c.problem), std::string::npos) << c.what << ": " << t.problem;
    }
    // A byte above 0x7F counts with its 7-bit value: the byte sum (0x374
    // for "Caf" 0xE9) is not the block's checksum, the 7-bit sum (0x2F4) is.
    EXPECT_FALSE(sms::ParseTapBlock(B("\x02" "0171234\rCaf\xe9\r\x03" "374\r")).checksumOk);
    EXPECT_TRUE(sms::ParseTapBlock(B("\x02" "0171234\rCaf\xe9\r\x03" "2?4\r")).checksumOk);
}

TEST(LineSimSmsCodec, UcpFrameOfTheWorkedExample) {
    sms::UcpFrame u = sms::ParseUcpFrame(B("\x02" "03/00040/O/01/0171234/0301234//3/4869/7B\x03"));
    EXPECT_TRUE(u.syntaxOk && u.lengthOk && u.checksumOk) << u.problem;
    EXPECT_EQ(u.trn, "03");
    EXPECT_EQ(u.op, "01");
    EXPECT_EQ(u.recipient, "0171234");
    EXPECT_EQ(u.originator, "0301234");
    EXPECT_EQ(u.authentication, "");
    EXPECT_EQ(u.messageType, "3");
    EXPECT_EQ(u.text, B("Hi"));
    EXPECT_EQ(sms::UcpChecksum("03/00040/O/01/0171234/0301234//3/4869/"), "7B");
    // A reply frame built by the gateway: length and checksum of its own.
    EXPECT_EQ(sms::UcpMakeFrame("03", "R/01/N/04//"), B("\x02" "03/00022/R/01/N/04//05\x03"));
}

TEST(LineSimSmsCodec, UcpFramesRefused) {
    struct Case {
        const char *frame;
        bool syntax, length, checksum;
        const char *problem;
    } cases[] = {
        {"\x02" "03/00040/O/01/0171234/0301234//3/4869/7C\x03", true, true, false, "checksum 7C, sum 7B"},
        {"\x02" "03/00041/O/01/0171234/0301234//3/4869/7C\x03", true, false, true, "length field 00041, frame 40"},
        {"\x02" "03/00039/O/01/0171234/0301234//3/486/4A\x03", false, true, true, "odd number of hex digits"},
        {"\x02" "03/00040/O/01/0171234/0301234//3/48G9/8C\x03", false, true, true, "not in hex digits"},
        {"\x02" "03/00039/O/01/0171234/0301234/3/4869/54\x03", false, true, true, "4 fields, not 5"},
        {"\x02" "3/00039/O/01/0171234/0301234//3/4869/53\x03", false, true, true, "header"},
        {"\x02" "03/00040/O/01/017123A/0301234//3/4869/88\x03", false, true, true, "recipient"},
        {"\x02" "03/00040/O/01/0171234/0301234//4/4869/7C\x03", false, true, true, "message type '4'"},
        {"\x02" "03/00040/O/01/0171234/0301234//3/4869/7\x03", true, false, false, "length field"},
        {"03/00040/O/01/0171234/0301234//3/4869/7B\x03", false, false, false, "STX and ETX"},
    };
    for (const Case &c : cases) {
        sms::UcpFrame u = sms::ParseUcpFrame(B(c.frame));
        EXPECT_EQ(u.syntaxOk, c.syntax) << c.frame << ": " << u.problem;
        EXPECT_EQ(u.lengthOk, c.length) << c.frame;
        EXPECT_EQ(u.checksumOk, c.checksum) << c.frame;
        EXPECT_NE(u.problem.find(c.problem), std::string::npos) << c.frame << ": " << u.problem;
    }
}

TEST(LineSimSmsCodec, LinkLayerAndSubmitOfTheWorkedExample) {
    // DLL_SMS_DATA of "abc" to 0171234567: the bytes sum to 0 modulo 256.
    Bytes m = HexBytes("91 0F 01 00 0A 81 10 17 32 54 76 00 F1 03 61 F1 18 53");
    unsigned sum = 0;
    for (uint8_t b : m) sum += b;
    EXPECT_EQ(sum & 0xFF, 0u);
    EXPECT_EQ(sms::DllChecksumFor(Bytes(m.begin(), m.end() - 1)), 0x53);
    EXPECT_EQ(sms::DllName(m[0]), "data");
    sms::Submit s = sms::ParseSubmit(Bytes(m.begin() + 2, m.end() - 1));
    ASSERT_TRUE(s.ok) << s.problem;
    EXPECT_EQ(s.reference, 0);
    EXPECT_EQ(s.destination, "0171234567");
    EXPECT_EQ(s.addressType, 0x81);
    EXPECT_EQ(s.alphabet, "gsm7");
    EXPECT_EQ(s.messageClass, 1);
    EXPECT_EQ(s.userDataLength, 3);
    EXPECT_FALSE(s.header);
    EXPECT_EQ(s.text, "abc");
    EXPECT_EQ(s.Describe(), "mr=0 to=0171234567 toa=0x81 pid=0x00 dcs=0xf1 gsm7 udl=3 class=1 text=\"abc\"");
    // The link-layer messages the centre sends.
    EXPECT_EQ(sms::DllMake(sms::kDllEst, {}), HexBytes("93 00 6D"));
    EXPECT_EQ(sms::DllMake(sms::kDllAck, {}), HexBytes("95 00 6B"));
    EXPECT_EQ(sms::DllMake(sms::kDllError, {1}), HexBytes("92 01 01 6C"));
    EXPECT_EQ(sms::DllMake(sms::kDllRel, {}), HexBytes("94 00 6C"));
}

TEST(LineSimSmsCodec, SevenBitPackingOfTheStandard) {
    // The packing example of 3GPP TS 23.038: "hellohello" in nine octets.
    Bytes sept;
    ASSERT_TRUE(sms::UnpackSeptets(HexBytes("E8 32 9B FD 46 97 D9 EC 37"), 0, 10, &sept));
    EXPECT_EQ(sms::GsmToUtf8(sept), "hellohello");
    ASSERT_TRUE(sms::UnpackSeptets(HexBytes("C8 32 9B FD 06"), 0, 5, &sept));
    EXPECT_EQ(sms::GsmToUtf8(sept), "Hello");
    EXPECT_FALSE(sms::UnpackSeptets(HexBytes("C8 32 9B FD"), 0, 5, &sept)) << "five septets need five octets";

    // The first of two parts (reference 0x2A) to 0123456789: the header of six octets
    // takes seven septets with one fill bit, so "H" is 0x48 shifted left by
    // one (0x90) and "i" follows in the next octet.
    Bytes data = HexBytes("91 14 41 00 0A 81 10 32 54 76 98 00 00 09 05 00 03 2A 02 01 90 69 B4");
    sms::Submit s = sms::ParseSubmit(Bytes(data.begin() + 2, data.end() - 1));
    ASSERT_TRUE(s.ok) << s.problem;
    EXPECT_TRUE(s.header);
    EXPECT_TRUE(s.concatenated);
    EXPECT_EQ(s.concatReference, 0x2A);
    EXPECT_EQ(s.concatTotal, 2);
    EXPECT_EQ(s.concatSequence, 1);
    EXPECT_EQ(s.messageClass, -1);
    EXPECT_EQ(s.text, "Hi");

    // An escape pair: "a{b" is 61 1B 28 62; an international destination.
    data = HexBytes("91 11 01 07 0B 91 94 71 32 54 76 F8 00 00 04 E1 0D 4A 0C 79");
    s = sms::ParseSubmit(Bytes(data.begin() + 2, data.end() - 1));
    ASSERT_TRUE(s.ok) << s.problem;
    EXPECT_EQ(s.destination, "+49172345678");
    EXPECT_EQ(s.reference, 7);
    EXPECT_EQ(s.septets, HexBytes("61 1B 28 62"));
    EXPECT_EQ(s.text, "a{b");
}

TEST(LineSimSmsCodec, GsmAlphabetAndExtensionTable) {
    struct Case {
        Bytes septets;
        const char *utf8;
    } cases[] = {
        {HexBytes("00 01 02 03 24 40 5F 60"), "@£$¥¤¡§¿"},
        {HexBytes("5B 5C 5D 5E 7B 7C 7D 7E 1E"), "ÄÖÑÜäöñüß"},
        {HexBytes("04 05 06 07 08 09 0B 0C 0E 0F 1C 1D 1F 7F"), "èéùìòÇØøÅåÆæÉà"},
        {HexBytes("10 11 12 13 14 15 16 17 18 19 1A"), "Δ_ΦΓΛΩΠΨΣΘΞ"},
        {HexBytes("1B 14 1B 28 1B 29 1B 2F 1B 3C 1B 3D 1B 3E 1B 40 1B 65"), "^{}\\[~]|€"},
        {HexBytes("0A 0D 1B 0A"), "\n\r\f"},
        // A code the extension table lacks: the default character; a
        // lone escape at the end and a double escape: blanks.
        {HexBytes("1B 41 61 1B"), "Aa "},
        {HexBytes("1B 1B 62"), " b"},
    };
    for (const Case &c : cases) EXPECT_EQ(sms::GsmToUtf8(c.septets), c.utf8) << ToHex(c.septets);
}

TEST(LineSimSmsCodec, SubmitsRefused) {
    struct Case {
        const char *tpdu;
        const char *problem;
    } cases[] = {
        {"", "first octet"},
        {"00 00", "not an SMS-SUBMIT"},
        {"01", "message reference"},
        {"01 00 0A 81 10 17", "destination digits"},
        {"01 00 15 81", "21 digits"},
        {"01 00 03 81 10 07 00 F1 01 61", "filler nibble 0xF"},
        {"01 00 04 81 1F 32 00 F1 01 61", "filler nibble inside"},
        {"01 00 02 81 10 00 F1 04 61 F1", "user data"},
        {"01 00 02 81 10 00 F1 01 61 00", "1 bytes after"},
        {"01 00 02 81 10 00 F1 A1", "at most 160"},
        {"01 00 02 81 10 00 04 8D", "at most 140"},
        {"01 00 02 81 10 00 20 01 61", "compressed"},
        {"41 00 02 81 10 00 00 02 06 00", "header longer than the user data"},
        {"41 00 02 81 10 00 00 06 05 00 03 01 02 03", "part 3 of 2"},
        {"41 00 02 81 10 00 00 06 05 00 04 01 02 01", "element longer than the header"},
        {"41 00 02 81 10 00 00 06 05 00 03 01 02 01", "shorter than its header"},
        {"11 00 02 81 10 00 F1", "validity period"},
        {"01 00 02 81 10 00 08 03 00 41 00", "odd number of octets"},
    };
    for (const Case &c : cases) {
        sms::Submit s = sms::ParseSubmit(HexBytes(c.tpdu));
        EXPECT_FALSE(s.ok) << c.tpdu;
        EXPECT_NE(s.problem.find(c.problem), std::string::npos) << c.tpdu << ": " << s.problem;
    }
    // UCS2 with a surrogate pair; 8-bit data; a relative validity period.
    sms::Submit u = sms::ParseSubmit(HexBytes("11 00 02 81 10 00 08 A7 06 00 41 D8 3D DE 00"));
    ASSERT_TRUE(u.ok) << u.problem;
    EXPECT_EQ(u.alphabet, "ucs2");
    EXPECT_EQ(u.text, "A\xF0\x9F\x98\x80");
    sms::Submit d = sms::ParseSubmit(HexBytes("01 00 02 81 10 00 F4 02 CA FE"));
    ASSERT_TRUE(d.ok) << d.problem;
    EXPECT_EQ(d.alphabet, "8bit");
    EXPECT_EQ(d.octets, HexBytes("CA FE"));
    EXPECT_EQ(d.text, "\xC3\x8A\xC3\xBE") << "8-bit data read as Latin-1, kept UTF-8";
}

// ---- The modem in a loop -----------------------------------------------------

std::vector<int16_t> Through(const std::vector<int16_t> &s, linesim::Law law) {
    std::vector<int16_t> out;
    for (int16_t v : s) out.push_back(linesim::SampleFromLine(linesim::LineFromSample(v, law), law));
    return out;
}

std::vector<int16_t> Transmit(linesim::V23Transmitter &tx) {
    std::vector<int16_t> out;
    int16_t block[160];
    while (tx.Busy()) {
        tx.Generate(block, 160);
        out.insert(out.end(), block, block + 160);
    }
    out.insert(out.end(), 400, 0);
    return out;
}

Bytes Pattern(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

TEST(LineSimV23Modem, LoopThroughG711AtLevelsAndOffsets) {
    struct Case {
        linesim::Law law;
        double level, offset, snr;
    } cases[] = {
        {linesim::Law::Alaw, -10, 0, -1},   {linesim::Law::Ulaw, -10, 0, -1}, {linesim::Law::Alaw, -3, 0, -1},
        {linesim::Law::Alaw, -40, 0, -1},   {linesim::Law::Alaw, -10, 100, -1}, {linesim::Law::Alaw, -10, -100, -1},
        {linesim::Law::Alaw, -10, 0, 20},
    };
    Bytes data = Pattern(400, 17);
    for (const Case &c : cases) {
        linesim::V23Transmitter tx;
        tx.SetLevel(c.level);
        tx.SetOffset(c.offset);
        tx.SetNoise(c.snr, 5);
        tx.Message(data, 80, 10);
        std::vector<int16_t> line = Through(Transmit(tx), c.law);
        linesim::V23Receiver rx;
        std::vector<linesim::V23Char> got = rx.Feed(line.data(), line.size());
        // With noise on the line the receiver hears characters in the noise
        // after the packet as well, as any receiver would.
        Bytes bytes;
        for (const linesim::V23Char &ch : got) {
            if (bytes.size() == data.size()) break;
            EXPECT_TRUE(ch.framingOk);
            bytes.push_back(ch.byte);
        }
        EXPECT_EQ(ToHex(bytes), ToHex(data)) << "level " << c.level << " offset " << c.offset << " snr " << c.snr;
        if (c.snr < 0) {
            EXPECT_EQ(got.size(), data.size());
            EXPECT_FALSE(rx.Carrier()) << "the carrier ends with the lead-out";
        }
    }
    // Below the carrier detector's threshold nothing is heard.
    linesim::V23Transmitter quiet;
    quiet.SetLevel(-50);
    quiet.Message(data, 80, 10);
    std::vector<int16_t> line = Transmit(quiet);
    linesim::V23Receiver rx;
    EXPECT_TRUE(rx.Feed(line.data(), line.size()).empty());
}

TEST(LineSimV23Modem, LeadInBitsAndBitTiming) {
    // Two packets: their first start bits lie 70 bits (466.7 samples) apart
    // when one has 150 marks in front and the other 80.
    auto firstStart = [](int leadIn) {
        linesim::V23Transmitter tx;
        tx.Message({0x93, 0x00, 0x6D}, leadIn, 16);
        std::vector<int16_t> line = Through(Transmit(tx), linesim::Law::Alaw);
        linesim::V23Receiver rx;
        std::vector<linesim::V23Char> got = rx.Feed(line.data(), line.size());
        EXPECT_EQ(got.size(), 3u);
        // Characters follow each other every 10 bits.
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_NEAR(got[i].start - got[i - 1].start, 10 * linesim::V23Receiver::kBit, 1.0);
        return got.empty() ? 0.0 : got[0].start;
    };
    EXPECT_NEAR(firstStart(150) - firstStart(80), 70 * 8000.0 / 1200.0, 1.5);
    // A packet lasts lead-in, ten bits per byte and lead-out: 80 + 30 + 10
    // bits are 800 samples.
    linesim::V23Transmitter tx;
    tx.Message({0x93, 0x00, 0x6D}, 80, 10);
    std::vector<int16_t> s = Transmit(tx);
    size_t last = s.size();
    while (last > 0 && s[last - 1] == 0) --last;
    EXPECT_NEAR(static_cast<double>(last), 800.0, 1.0);
}

TEST(LineSimV23Modem, NoiseAtTheRequestedRatio) {
    // With nothing to send the line carries the noise alone: its power is the
    // tones' power (peak^2 / 2) less the S/N.
    linesim::V23Transmitter tx;
    tx.SetLevel(-10);
    tx.SetNoise(12, 3);
    std::vector<int16_t> s(80000);
    tx.Generate(s.data(), s.size());
    double power = 0;
    for (int16_t v : s) power += static_cast<double>(v) * v;
    power /= static_cast<double>(s.size());
    double a = linesim::SineAmplitudeDbm0(-10);
    double want = a * a / 2 / std::pow(10.0, 1.2);
    EXPECT_NEAR(10 * std::log10(power / want), 0.0, 0.2);
    // The same seed makes the same noise.
    linesim::V23Transmitter again;
    again.SetLevel(-10);
    again.SetNoise(12, 3);
    std::vector<int16_t> s2(1000);
    again.Generate(s2.data(), s2.size());
    EXPECT_TRUE(std::equal(s2.begin(), s2.end(), s.begin()));
}

TEST(LineSimV23Modem, LongSilenceAfterAPacketCostsNothingAndLosesNothing) {
    linesim::V23Transmitter tx;
    tx.Message({0x91, 0x00, 0x6F}, 80, 10);
    std::vector<int16_t> line = Through(Transmit(tx), linesim::Law::Alaw);
    linesim::V23Receiver rx;
    std::vector<linesim::V23Char> got = rx.Feed(line.data(), line.size());
    EXPECT_EQ(got.size(), 3u);
    // An hour of silence is counted, not filtered.
    EXPECT_TRUE(rx.FeedSilence(3600u * 8000u).empty());
    EXPECT_EQ(rx.Position(), line.size() + 3600u * 8000u);
    got = rx.Feed(line.data(), line.size());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].byte, 0x91);
}

// ---- Gateways on data calls ------------------------------------------------

// A test application dialling out on a data call (CIP 2, B protocols
// 0/0/0) and exchanging bytes on it. Every message is written out here.
class DataCall {
public:
    explicit DataCall(linesim::Core &core) : core_(core), p_(core) { p_.Register(7, 2048); }

    // Dials the number, lets the far end answer and sets up B3.
    void Dial(const std::string &number) {
        Bytes m = {0, 0, 1, 0, 0x02, 0x80, Num(), 0, 1, 0, 0, 0, 2, 0};
        m.push_back(static_cast<uint8_t>(number.size() + 1));
        m.push_back(0x80);
        m.insert(m.end(), number.begin(), number.end());
        for (uint8_t b : HexBytes("04 00 80 34 35  00 00  09 00 00 00 00 00 00 00 00 00  00 00 00 00")) m.push_back(b);
        m[0] = static_cast<uint8_t>(m.size());
        Put(m);
        ASSERT_EQ(CmdOf(p_.Get()), 0x0281u) << "CONNECT_CONF";
        Cmd(core_, "advance 1");
        linesim::CapiMessage active = p_.Get();
        ASSERT_EQ(CmdOf(active), 0x0382u) << "CONNECT_ACTIVE_IND " << ToHex(active.bytes);
        ASSERT_EQ(p_.Put("0C 00 01 00 03 83 " + Hex2(active.bytes[6], active.bytes[7]) + " 01 01 00 00"), 0);
        ASSERT_EQ(p_.Put("0D 00 01 00 82 80 " + Hex2(Num(), 0) + " 01 01 00 00  00"), 0);
        ASSERT_EQ(CmdOf(p_.Get()), 0x8281u) << "CONNECT_B3_CONF";
        linesim::CapiMessage b3 = p_.Get();
        ASSERT_EQ(CmdOf(b3), 0x8382u) << "CONNECT_B3_ACTIVE_IND";
        ASSERT_EQ(p_.Put("0C 00 01 00 83 83 " + Hex2(b3.bytes[6], b3.bytes[7]) + " 01 01 01 00"), 0);
    }
    // DATA_B3_REQ with the bytes.
    void Send(const Bytes &data) {
        uint8_t h = ++handle_;
        Bytes m = {0x16, 0, 1, 0, 0x86, 0x80, Num(), 0, 1, 1, 1, 0, 0, 0, 0, 0,
                   static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8), h, 0, 0, 0};
        EXPECT_EQ(core_.PutMessage(p_.appl, linesim::CapiMessage{m, data}), 0);
    }
    void Send(const std::string &text) { Send(B(text)); }
    // Lets time pass and takes what came: the bytes of DATA_B3_IND (answered),
    // the clearing (answered).
    std::string Take(double seconds) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "advance %.3f", seconds);
        Cmd(core_, buf);
        std::string got;
        for (;;) {
            linesim::CapiMessage m = p_.Get();
            if (m.bytes.empty()) break;
            unsigned c = CmdOf(m);
            if (c == 0x8682) {
                got.append(m.data.begin(), m.data.end());
                p_.RespondData(m);
            } else if (c == 0x8482 || c == 0x0482) {
                Bytes r = {0x0C, 0, 1, 0, m.bytes[4], 0x83, m.bytes[6], m.bytes[7],
                           m.bytes[8], m.bytes[9], m.bytes[10], m.bytes[11]};
                EXPECT_EQ(core_.PutMessage(p_.appl, linesim::CapiMessage{r, {}}), 0);
                if (c == 0x0482) cleared = m.bytes[12] | m.bytes[13] << 8;
            }
        }
        return got;
    }
    // Sends and returns what came back within the time.
    std::string Exchange(const std::string &text, double seconds = 0.3) {
        Send(text);
        return Take(seconds);
    }
    int cleared = -1;  // the DISCONNECT_IND reason, once cleared

private:
    linesim::Core &core_;
    CapiPeer p_;
    uint8_t number_ = 0, handle_ = 0;
    uint8_t Num() { return ++number_; }
    void Put(const Bytes &m) { ASSERT_EQ(core_.PutMessage(p_.appl, linesim::CapiMessage{m, {}}), 0); }
    static std::string Hex2(uint8_t a, uint8_t b) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02X %02X", a, b);
        return buf;
    }
};

std::string Esc(const std::string &s) { return sms::EscapeBytes(B(s)); }

const std::string kHalloBlock = "\x02" "0171234\rHallo\r\x03" "371\r";
const std::string kAck = "\x06\r", kNak = "\x15\r", kRs = "\x1e\r";
const std::string kLogonAnswer = "110 1.8\r\x06\r\x1b[p\r";

TEST(LineSimTapGateway, WholeSessionAsTheStandardOrdersIt) {
    linesim::Core core;
    Cmd(core, "time manual");
    Cmd(core, "outgoing to 5561 answer data gateway tap");
    DataCall call(core);
    call.Dial("5561");
    EXPECT_EQ(Esc(call.Take(0.5)), "") << "the gateway waits for a CR";
    EXPECT_EQ(Esc(call.Exchange("\r")), "ID=");
    EXPECT_EQ(Esc(call.Exchange("\x1bPG1\r")), Esc(kLogonAnswer));
    EXPECT_EQ(Esc(call.Exchange(kHalloBlock)), Esc(kAck));
    EXPECT_EQ(Esc(call.Exchange("\x04\r")), Esc("\x1b\x04\r"));
    call.Take(0.5);
    EXPECT_EQ(call.cleared, 0x3490) << "the gateway clears after ESC EOT";
    Cmd(core, "expect call 1 state ended");
    Cmd(core, "expect call 1 delivered to 0171234 from 45 text Hallo");
    Cmd(core, "expect call 1 delivered count 1");
    Cmd(core, "expect call 1 received cr logon block eot");
    Cmd(core, "expect call 1 answered id logon ready ack eot");
    Cmd(core, "expect call 1 received cr ... eot");
    EXPECT_EQ(core.Command("expect call 1 received cr eot").substr(0, 3), "ERR");
    EXPECT_EQ(core.Command("expect call 1 delivered text Hello"),
              "ERR call 1 no such SMS; delivered to=0171234 from=45 parts=1/1 text=\"Hallo\"");
    std::string show = Cmd(core, "show sms 1");
    EXPECT_NE(show.find("\nfar=gateway tap\n"), std::string::npos) << show;
    EXPECT_NE(show.find(" block 02 30 31 37 31 32 33 34 0D 48 61 6C 6C 6F 0D 03 33 37 31 0D | to=0171234 "
                        "text=\"Hallo\" checksum 371\n"),
              std::string::npos)
        << show;
    EXPECT_NE(show.find("\nsent 0."), std::string::npos) << show;
    EXPECT_NE(show.find("\ndelivered to=0171234 from=45 parts=1/1 text=\"Hallo\""), std::string::npos) << show;
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "farend"), "gateway tap");
}

// One scripted behaviour each: the words of the rule, then what the test
// sends and the exact bytes it must get back within 0.3 s.
TEST(LineSimTapGateway, ScriptedAnswersAndFaults) {
    struct Step {
        std::string send, answer;
    };
    struct Case {
        const char *words;
        std::vector<Step> steps;
        const char *delivered;  // "expect call 1 delivered ..." words
    } cases[] = {
        {"wake 2", {{"\r", ""}, {"\r", "ID="}}, "none"},
        {"wake never", {{"\r", ""}, {"\r", ""}, {"\r", ""}}, "none"},
        {"prompt PIN=", {{"\r", "PIN=ID="}, {"\r", "PIN=ID="}}, "none"},
        {"noready", {{"\r", "ID="}, {"\x1bPG1\r", "110 1.8\r\x06\r"}}, "none"},
        {"", {{"\x1bPG1\r", ""}, {"\r", "ID="}}, "none"},  // a logon before ID= is not taken
        {"nak 2",
         {{"\r", "ID="}, {"\x1bPG1\r", kLogonAnswer}, {kHalloBlock, kNak}, {kHalloBlock, kNak}, {kHalloBlock, kAck}},
         "count 1"},
        {"rs 1 text \"211 Message accepted\"",
         {{"\r", "ID="}, {"\x1bPG1\r", kLogonAnswer}, {kHalloBlock, "211 Message accepted\r" + kRs},
          {kHalloBlock, "211 Message accepted\r" + kAck}},
         "count 1"},
        {"stall", {{"\r", "ID="}, {"\x1bPG1\r", kLogonAnswer}, {kHalloBlock, ""}, {kHalloBlock, ""}}, "none"},
        {"ack 1 stall", {{"\r", "ID="}, {"\x1bPG1\r", kLogonAnswer}, {kHalloBlock, kAck}, {kHalloBlock, ""}},
         "count 1"},
        // Refused blocks do not use up the script: a wrong checksum, a
        // block of a byte above 0x7F summed as a byte, a block without its
        // pager id, an over-long block.
        {"nak 1",
         {{"\r", "ID="},
          {"\x1bPG1\r", kLogonAnswer},
          {"\x02" "0171234\rHallo\r\x03" "372\r", kNak},
          {"\x02" "0171234\rCaf\xe9\r\x03" "374\r", kNak},
          {"\x02\rHallo\r\x03" "20?\r", kRs},
          {"\x02" + std::string(300, 'x'), kNak},
          {kHalloBlock, kNak},
          {"\x02" "0171234\rCaf\xe9\r\x03" "2?4\r", kAck}},
         "text Caf\\xe9"},
        {"noeot", {{"\r", "ID="}, {"\x1bPG1\r", kLogonAnswer}, {"\x04\r", ""}}, "none"},
        {"turnaround 2", {{"\r", ""}}, "none"},
    };
    for (const Case &c : cases) {
        linesim::Core core;
        Cmd(core, "time manual");
        Cmd(core, std::string("outgoing to 5561 answer data gateway tap ") + c.words);
        DataCall call(core);
        call.Dial("5561");
        for (const Step &s : c.steps) EXPECT_EQ(Esc(call.Exchange(s.send)), Esc(s.answer)) << c.words << ": " << Esc(s.send);
        EXPECT_EQ(call.cleared, -1) << c.words;
        Cmd(core, std::string("expect call 1 delivered ") + c.delivered);
    }
}

TEST(LineSimTapGateway, OverlongLinesAndBlocksAreRefusedAndReported) {
    linesim::Core core;
    Cmd(core, "time manual");
    Cmd(core, "outgoing to 5561 answer data gateway tap");
    DataCall call(core);
    call.Dial("5561");
    // 600 bytes without CR: refused twice, the rest with the CR is a line.
    EXPECT_EQ(Esc(call.Exchange(std::string(600, 'y'))), "");
    EXPECT_EQ(Esc(call.Exchange("\r")), "");
    EXPECT_EQ(Esc(call.Exchange("\r")), "ID=");
    EXPECT_EQ(Esc(call.Exchange("\x1bPG1\r")), Esc(kLogonAnswer));
    EXPECT_EQ(Esc(call.Exchange("\x02" + std::string(257, 'z'))), Esc(kNak));
    EXPECT_EQ(Esc(call.Exchange(kHalloBlock)), Esc(kAck));
    // The block refused at its 257th byte; its last byte is read as a line.
    Cmd(core, "expect call 1 received line/bad line/bad line cr logon block/bad line block");
    std::string show = Cmd(core, "show sms 1");
    EXPECT_NE(show.find("line/bad"), std::string::npos);
    EXPECT_NE(show.find("longer than 256 bytes, refused"), std::string::npos) << show;
}

TEST(LineSimTapGateway, LiveChangeAndTheEndOfTheCall) {
    linesim::Core core;
    Cmd(core, "time manual");
    Cmd(core, "outgoing to 5561 answer data gateway tap");
    DataCall call(core);
    call.Dial("5561");
    call.Exchange("\r");
    call.Exchange("\x1bPG1\r");
    EXPECT_EQ(Esc(call.Exchange(kHalloBlock)), Esc(kAck));
    // From now on the next block is refused, then the gateway goes silent.
    Cmd(core, "call 1 gateway tap nak 1 stall");
    EXPECT_EQ(Esc(call.Exchange(kHalloBlock)), Esc(kNak));
    EXPECT_EQ(Esc(call.Exchange(kHalloBlock)), "");
    // The system hangs up in the middle of a block: it is noted as cut short.
    call.Send("\x02" "0171");
    call.Take(0.1);
    EXPECT_EQ(core.Command("hangup"), "OK");
    call.Take(0.1);
    Cmd(core, "expect call 1 received cr logon block block block block/bad");
    EXPECT_NE(Cmd(core, "show sms 1").find("cut short by the end of the call"), std::string::npos);
    Cmd(core, "expect call 1 delivered count 1");
}

TEST(LineSimUcpGateway, MessagesAnsweredAsScripted) {
    const std::string hi = "\x02" "03/00040/O/01/0171234/0301234//3/4869/7B\x03";
    const std::string ack = "\x02" "03/00039/R/01/A/0171234:010126120000/56\x03";
    struct Case {
        const char *words;
        std::vector<std::pair<std::string, std::string>> steps;  // sent, answered
        const char *received, *answered, *delivered;
    } cases[] = {
        {"", {{hi, ack}, {hi, ack}}, "o01 o01", "ack ack", "count 2"},
        {"nack 1 code 04 garbage 1 stall",
         {{hi, "\x02" "03/00022/R/01/N/04//05\x03"}, {hi, "\x02#%&garbage&%#\x03"}, {hi, ""}},
         "o01 o01 o01", "nack garbage", "none"},
        // Frames the gateway refuses itself: checksum (01), length (02),
        // an operation other than 01 (03); replies and bytes outside a
        // frame are not answered.
        {"",
         {{"\x02" "03/00040/O/01/0171234/0301234//3/4869/7C\x03", "\x02" "03/00022/R/01/N/01//02\x03"},
          {"\x02" "03/00041/O/01/0171234/0301234//3/4869/7C\x03", "\x02" "03/00022/R/01/N/02//03\x03"},
          {"\x02" "03/00033/O/51/0171234/0301234//16\x03", "\x02" "03/00022/R/51/N/03//09\x03"},
          {"\x02" "03/00039/R/01/A/0171234:010126120000/56\x03", ""},
          {"noise\r\n", ""},
          {hi, ack}},
         "o01/bad o01/bad o51 r01 garbage/bad o01", "nack nack nack ack", "to 0171234 from 0301234 text Hi"},
    };
    for (const Case &c : cases) {
        linesim::Core core;
        Cmd(core, "time manual");
        Cmd(core, std::string("outgoing to 5562 answer data gateway ucp ") + c.words);
        DataCall call(core);
        call.Dial("5562");
        for (const auto &s : c.steps) EXPECT_EQ(Esc(call.Exchange(s.first)), Esc(s.second)) << c.words << ": " << Esc(s.first);
        // Bytes outside frames are noted when the next frame begins.
        Cmd(core, std::string("expect call 1 received ") + c.received);
        Cmd(core, std::string("expect call 1 answered ") + c.answered);
        Cmd(core, std::string("expect call 1 delivered ") + c.delivered);
    }
}

TEST(LineSimUcpGateway, OverlongFrameAndFrameCutByStx) {
    linesim::Core core;
    Cmd(core, "time manual");
    Cmd(core, "outgoing to 5562 answer data gateway ucp");
    DataCall call(core);
    call.Dial("5562");
    EXPECT_EQ(Esc(call.Exchange("\x02" + std::string(1100, '0'))), "");
    EXPECT_EQ(Esc(call.Exchange("\x02" "03/000\x02" "03/00040/O/01/0171234/0301234//3/4869/7B\x03")),
              Esc("\x02" "03/00039/R/01/A/0171234:010126120000/56\x03"));
    Cmd(core, "expect call 1 received frame/bad garbage/bad frame/bad o01");
    std::string show = Cmd(core, "show sms 1");
    EXPECT_NE(show.find("longer than 1024 bytes without ETX, refused"), std::string::npos) << show;
    EXPECT_NE(show.find("cut short by a new STX"), std::string::npos) << show;
}

TEST(LineSimSmsWords, RefusedWordsAndUnknownCalls) {
    linesim::Core core;
    const char *bad[] = {
        "outgoing to 1 answer gateway",         "outgoing to 1 answer gateway x25",
        "outgoing to 1 answer smsc v22",        "outgoing to 1 answer gateway tap nak",
        "outgoing to 1 answer gateway tap wake 0", "outgoing to 1 answer gateway ucp code 4",
        "outgoing to 1 answer smsc v23 level -70", "outgoing to 1 answer smsc v23 snr x",
        "outgoing to 1 answer smsc v23 offset 400", "outgoing to 1 answer smsc v23 spurious 21",
        "outgoing to 1 answer gateway tap error 1",  // a word of another far end
        "outgoing to 1 answer smsc v23 leadin 1001",
    };
    for (const char *line : bad) EXPECT_EQ(core.Command(line).substr(0, 3), "ERR") << line;
    Cmd(core, "outgoing to 1 answer smsc v23 level -13.5 snr 12 offset -20 leadin 150 delay 250ms hangup after 30");
    Cmd(core, "outgoing to 2 answer gateway ucp garbage 1 record ucp.raw");
    EXPECT_EQ(core.Command("show sms 1"), "ERR no call 1");
    EXPECT_EQ(core.Command("expect call 1 delivered"), "ERR no call 1");
}

}  // namespace
