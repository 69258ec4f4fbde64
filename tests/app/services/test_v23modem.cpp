// The fixed-line SMS pieces natively: the GSM conversion, the SMS-SUBMIT
// packets (golden bytes, and an unpacker written here from the GSM 7-bit
// packing rules), the transmitter's framing read back by a tone classifier
// of the test's own, the receiver over the line's A-law with lead-ins,
// levels and noise, both directions against spandsp's FSK modem (V.23
// forward channel), and the link-layer dialogue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/services/sms.h"
#include "app/services/v23modem.h"
#include "v23spandsp.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const STRING &s) {
    return s.StrLen > 0 ? Bytes((const unsigned char *)s.Buffer, (const unsigned char *)s.Buffer + s.StrLen)
                        : Bytes();
}

std::string Hex(const Bytes &b) {
    std::string out;
    char t[4];
    for (unsigned char c : b) {
        std::snprintf(t, sizeof(t), "%s%02X", out.empty() ? "" : " ", c);
        out += t;
    }
    return out;
}

Bytes Gsm(const std::string &text) {
    std::vector<char> buf(2 * text.size() + 1);
    std::copy(text.begin(), text.end(), buf.begin());
    int n = (int)text.size();
    SMS::ToGsmCharset(buf.data(), &n);
    return Bytes(buf.begin(), buf.begin() + n);
}

// ---- GSM alphabet ----------------------------------------------------------------------------

TEST(V23Gsm, ConversionTable) {
    struct Case {
        const char *in;
        Bytes out;
    } cases[] = {
        {"abc XYZ 019", {'a', 'b', 'c', ' ', 'X', 'Y', 'Z', ' ', '0', '1', '9'}},
        {"@$_", {0x00, 0x02, 0x11}},
        {"[\\]^", {0x1B, '<', 0x1B, '/', 0x1B, '>', 0x1B, 0x14}},
        {"{|}~", {0x1B, '(', 0x1B, '@', 0x1B, ')', 0x1B, '='}},
        {"\x80", {0x1B, 'e'}},
        {"\xA1\xA3\xA5\xA7\xBF", {0x40, 0x01, 0x03, 0x5F, 0x60}},
        {"\xC4\xC5\xC6\xC7\xC9\xD1\xD6\xD8\xDC\xDF", {0x5B, 0x0E, 0x1C, 0x09, 0x1F, 0x5D, 0x5C, 0x0B, 0x5E, 0x1E}},
        {"\xE0\xE4\xE5\xE6\xE8\xE9\xEC\xF1\xF2\xF6\xF8\xF9\xFC",
         {0x7F, 0x7B, 0x0F, 0x1D, 0x04, 0x05, 0x07, 0x7D, 0x08, 0x7C, 0x0C, 0x06, 0x7E}},
        {"\xAE\xFF\x81x", {' ', ' ', ' ', 'x'}},
        {"a\n<0301234>", {'a', '\n', '<', '0', '3', '0', '1', '2', '3', '4', '>'}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Hex(c.out), Hex(Gsm(c.in))) << c.in;
}

// The engine's largest text of escape characters plus a signature grows to
// twice its length without writing past the buffer (ASan watches).
TEST(V23Gsm, GrowthOfAFullTextStaysInItsBuffer) {
    std::string text(1280, '{');
    text += std::string(1279 - 11, '\x80');
    text += "\n<0301234>";
    ASSERT_EQ(2558u, text.size());
    Bytes g = Gsm(text);
    ASSERT_EQ(2 * 1280 + 2 * (1279 - 11) + 10, (int)g.size());
    EXPECT_EQ(0x1B, g[0]);
    EXPECT_EQ('(', g[2559]);
    EXPECT_EQ('e', g[2561]);
    EXPECT_EQ('>', g.back());
}

// ---- SMS-SUBMIT packets ------------------------------------------------------------------------

int Sum(const Bytes &b) {
    int s = 0;
    for (unsigned char c : b) s += c;
    return s & 0xFF;
}

// What a handset makes of one DLL_SMS_DATA: the header fields and the
// septets, unpacked from the user data with the fill bits the header needs.
struct Submit {
    int first = -1, ref = -1, udl = -1;
    std::string number;
    Bytes udh;
    Bytes text;
};

Submit Unpack(const Bytes &p) {
    Submit s;
    EXPECT_EQ(0x91, p.at(0));
    EXPECT_EQ(p.size(), (size_t)p.at(1) + 3);
    EXPECT_EQ(0, Sum(p));
    size_t at = 2;
    s.first = p.at(at++);
    s.ref = p.at(at++);
    int digits = p.at(at++);
    EXPECT_EQ(0x81, p.at(at++));
    for (int i = 0; i < digits; i++) {
        int nib = (p.at(at + i / 2) >> (4 * (i % 2))) & 0xF;
        s.number += (char)('0' + nib);
    }
    at += (digits + 1) / 2;
    EXPECT_EQ(0x00, p.at(at++));
    EXPECT_EQ(0xF1, p.at(at++));
    s.udl = p.at(at++);
    Bytes ud(p.begin() + at, p.end() - 1);
    int skip = 0;   // septets taken by the header and its fill bits
    if (s.first & 0x40) {
        int udhl = ud.at(0);
        s.udh.assign(ud.begin() + 1, ud.begin() + 1 + udhl);
        skip = ((udhl + 1) * 8 + 6) / 7;
    }
    for (int k = skip; k < s.udl; k++) {
        int bit = 7 * k;
        int v = ud.at(bit / 8) >> (bit % 8);
        if (bit % 8 > 1)
            v |= ud.at(bit / 8 + 1) << (8 - bit % 8);
        s.text.push_back((unsigned char)(v & 0x7F));
    }
    return s;
}

TEST(V23Message, GoldenPacketOfAbc) {
    V23MESSAGE m("0171234567", "abc", 3);
    ASSERT_EQ(1, m.GetPartCount());
    EXPECT_EQ("91 0F 01 00 0A 81 10 17 32 54 76 00 F1 03 61 F1 18 53", Hex(ToBytes(m.BuildPacket(0))));
    // The next packet built takes the next message reference.
    Submit again = Unpack(ToBytes(m.BuildPacket(0)));
    EXPECT_EQ(1, again.ref);
    EXPECT_EQ("0171234567", again.number);
}

TEST(V23Message, OddNumberAndTextLengthsUnpackIntact) {
    for (int n : {1, 7, 8, 9, 15, 16, 17, 159, 160}) {
        Bytes text;
        for (int i = 0; i < n; i++) text.push_back((unsigned char)((i * 37 + 5) & 0x7F));
        V23MESSAGE m("12345", (const char *)text.data(), n);
        ASSERT_EQ(1, m.GetPartCount()) << n;
        Bytes p = ToBytes(m.BuildPacket(0));
        EXPECT_EQ(0xF5, p.at(8)) << "an odd last digit has F in the high nibble";
        Submit s = Unpack(p);
        EXPECT_EQ(0x01, s.first);
        EXPECT_EQ(n, s.udl);
        EXPECT_EQ("12345", s.number);
        EXPECT_EQ(text, s.text) << n;
    }
}

TEST(V23Message, A161CharacterTextIsTwoPartsOf153And8) {
    Bytes text;
    for (int i = 0; i < 161; i++) text.push_back((unsigned char)('a' + i % 26));
    V23MESSAGE m("0171", (const char *)text.data(), 161);
    ASSERT_EQ(2, m.GetPartCount());
    Submit a = Unpack(ToBytes(m.BuildPacket(0)));
    Submit b = Unpack(ToBytes(m.BuildPacket(1)));
    EXPECT_EQ(0x41, a.first);
    EXPECT_EQ(0x41, b.first);
    EXPECT_EQ(0, a.ref);
    EXPECT_EQ(1, b.ref);
    EXPECT_EQ(160, a.udl);
    EXPECT_EQ(15, b.udl);
    Bytes h = {0x00, 0x03, (unsigned char)m.ConcatReference(), 0x02, 0x01};
    EXPECT_EQ(Hex(h), Hex(a.udh));
    h[4] = 0x02;
    EXPECT_EQ(Hex(h), Hex(b.udh));
    EXPECT_EQ(Bytes(text.begin(), text.begin() + 153), a.text);
    EXPECT_EQ(Bytes(text.begin() + 153, text.end()), b.text);
    // A text of exactly 160 stays one part without a header.
    V23MESSAGE one("0171", (const char *)text.data(), 160);
    EXPECT_EQ(1, one.GetPartCount());
    EXPECT_EQ(-1, one.ConcatReference());
    EXPECT_EQ(0, V23MESSAGE("0171", "", 0).GetPartCount());
}

// A part never ends between ESC and its code: it ends one character early,
// and the pair opens the next part.
TEST(V23Message, EscapePairsAreNeverSplit) {
    std::string text = std::string(152, 'a') + "{" + std::string(20, 'b');
    Bytes g = Gsm(text);
    ASSERT_EQ(174u, g.size());
    ASSERT_EQ(0x1B, g[152]);
    V23MESSAGE m("0171", (const char *)g.data(), (int)g.size());
    ASSERT_EQ(2, m.GetPartCount());
    EXPECT_EQ(152, m.PartLength(0));
    Submit b = Unpack(ToBytes(m.BuildPacket(1)));
    ASSERT_GE(b.text.size(), 2u);
    EXPECT_EQ(0x1B, b.text[0]);
    EXPECT_EQ('(', b.text[1]);
    EXPECT_EQ(22, b.udl - 7);
    // "{" as the 153rd and 154th character of a part of its own length.
    Bytes whole = Gsm(std::string(151, 'a') + "{" + std::string(20, 'b'));
    V23MESSAGE m2("0171", (const char *)whole.data(), (int)whole.size());
    EXPECT_EQ(153, m2.PartLength(0));
    // A full text of escape characters needs more parts than are prepared.
    Bytes many = Gsm(std::string(2559, '~'));
    V23MESSAGE m3("0171", (const char *)many.data(), (int)many.size());
    EXPECT_GT(m3.GetPartCount(), SMSQUEUE_PACKETS);
}

// ---- the transmitter ---------------------------------------------------------------------------

std::vector<short> Samples(const STRING &pcm) {
    std::vector<short> s((size_t)pcm.StrLen / 2);
    for (size_t i = 0; i < s.size(); i++)
        s[i] = (short)((unsigned char)pcm.Buffer[2 * i] | ((unsigned char)pcm.Buffer[2 * i + 1] << 8));
    return s;
}

std::vector<short> Transmit(V23MODEM &m, const Bytes &packet) {
    m.AddModData(packet.data(), (int)packet.size());
    return Samples(m.Modulate());
}

// 1 mark, 0 space: the tone that explains the samples best (a least-squares
// fit of a sine of free phase at each frequency, the smaller residual wins).
int Tone(const std::vector<short> &s, size_t from, size_t to) {
    double residual[2];
    const int f[2] = {1300, 2100};
    for (int t = 0; t < 2; t++) {
        double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0, yy = 0;
        for (size_t i = from; i <= to; i++) {
            double c = std::cos(2 * M_PI * f[t] * (double)i / 8000), n = std::sin(2 * M_PI * f[t] * (double)i / 8000);
            cc += c * c;
            ss += n * n;
            cs += c * n;
            yc += s[i] * c;
            ys += s[i] * n;
            yy += (double)s[i] * s[i];
        }
        double det = cc * ss - cs * cs;
        double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
        residual[t] = yy - (a * yc + b * ys);
    }
    return residual[0] < residual[1] ? 1 : 0;
}

// The sample at which the transmitter asks for bit j (from 0): its tone
// shapes the samples after it.
long Asked(long j) { return (65536L * (j + 1) + 9830 - 1) / 9830 - 1; }

TEST(V23Transmitter, FramingOfOnePacket) {
    V23MODEM m;
    Bytes packet = {0x93, 0x00, 0x6D};
    std::vector<short> s = Transmit(m, packet);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(0u, s.size() % V23_BLOCK);
    auto bit = [&](int j) { return Tone(s, (size_t)Asked(j) + 1, (size_t)Asked(j + 1)); };
    for (int j = 0; j < 102; j++) ASSERT_EQ(1, bit(j)) << "lead-in bit " << j;
    int j = 102;
    for (unsigned char b : packet) {
        EXPECT_EQ(0, bit(j++)) << "start bit";
        for (int k = 0; k < 8; k++) EXPECT_EQ((b >> k) & 1, bit(j++)) << "data bit " << k;
        EXPECT_EQ(1, bit(j++)) << "stop bit";
    }
    // 16 marks of lead-out, then marks to the end of the block.
    int bits = 0;
    while ((size_t)Asked(bits + 1) < s.size()) bits++;
    EXPECT_GE(bits - j, 16);
    EXPECT_LT(bits - j, 16 + 20);
    for (; j < bits; j++) EXPECT_EQ(1, bit(j)) << "lead-out bit " << j;
    // Nothing added, nothing sent.
    EXPECT_TRUE(Samples(m.Modulate()).empty());
}

// The phase runs on from one packet into the next: no jump between them.
TEST(V23Transmitter, PhaseRunsOnAcrossPackets) {
    V23MODEM m;
    std::vector<short> a = Transmit(m, {0x95, 0x00, 0x6B});
    std::vector<short> b = Transmit(m, {0x95, 0x00, 0x6B});
    double step = 2 * M_PI * 1300 / 8000;
    double predicted = std::asin(a.back() / 16384.0);
    // Both ends are marks: the next sample is the sine one mark step on.
    double next = std::sin(predicted + step) * 16384, next2 = std::sin(M_PI - predicted + step) * 16384;
    EXPECT_LT(std::min(std::fabs(b[0] - next), std::fabs(b[0] - next2)), 700.0) << a.back() << " " << b[0];
}

// ---- the receiver over the line ------------------------------------------------------------------

using v23spandsp::Line;

std::vector<short> ThroughLine(const std::vector<short> &s, double gain, awgn_state_t *noise) {
    std::vector<short> out(s.size());
    for (size_t i = 0; i < s.size(); i++)
        out[i] = Line((int)std::lround(s[i] * gain) + (noise ? awgn(noise) : 0));
    return out;
}

std::vector<Bytes> Receive(V23MODEM &rx, const std::vector<short> &s) {
    rx.Demodulate(s.data(), (int)s.size());
    std::vector<Bytes> got;
    while (rx.PacketsWaiting() > 0) got.push_back(ToBytes(rx.TakePacket()));
    return got;
}

Bytes RandomPacket(unsigned seed) {
    Bytes p = {0x91};
    std::vector<uint8_t> r = v23spandsp::Random(1 + seed % 60, seed);
    p.push_back((unsigned char)r.size());
    p.insert(p.end(), r.begin(), r.end());
    p.push_back((unsigned char)((0x100 - Sum(p)) & 0xFF));
    return p;
}

// Modulate -> A-law -> demodulate: lead-ins cut to 57 marks or lengthened
// by digital silence or by marks, levels from -30 to +3 dBm0 and noise.
TEST(V23Receiver, LoopThroughALaw) {
    struct Case {
        const char *what;
        int leadin;        // marks kept of the transmitter's 102 (more: silence in front)
        double gain;       // of the transmitter's -3.9 dBm0
        float snr;         // dB, < 0: none
        int packets;
        int maxLost;
    } cases[] = {
        {"clean", 102, 1.0, -1, 60, 0},
        {"57 marks after noise", 57, 1.0, -1, 60, 0},
        {"long digital silence in front", 600, 1.0, -1, 30, 0},
        {"quiet line", 102, 0.045, -1, 30, 0},
        {"20 dB", 102, 0.3, 20, 60, 0},
        {"12 dB", 102, 0.3, 12, 60, 3},
    };
    for (const Case &c : cases) {
        V23MODEM tx, rx;
        awgn_state_t *noise =
            c.snr >= 0 ? awgn_init_dbm0(nullptr, 4711, (float)(-3.9 + 20 * std::log10(c.gain) - c.snr)) : nullptr;
        int lost = 0;
        for (int k = 0; k < c.packets; k++) {
            Bytes p = RandomPacket((unsigned)k * 13 + 1);
            std::vector<short> s = Transmit(tx, p);
            if (c.leadin < 102) {
                size_t cut = (size_t)Asked(102 - c.leadin - 1) + 1;
                s.erase(s.begin(), s.begin() + (long)cut);
                // Noise in front (a line that was never quiet).
                awgn_state_t *hiss = awgn_init_dbm0(nullptr, 99 + k, -20);
                std::vector<short> before(400);
                for (short &v : before) v = (short)awgn(hiss);
                awgn_free(hiss);
                s.insert(s.begin(), before.begin(), before.end());
            } else if (c.leadin > 102) {
                s.insert(s.begin(), (size_t)(c.leadin - 102) * 20 / 3, 0);
            }
            std::vector<Bytes> got = Receive(rx, ThroughLine(s, c.gain, noise));
            int ok = 0;
            for (const Bytes &g : got) ok += g == p;
            lost += ok ? 0 : 1;
        }
        if (noise)
            awgn_free(noise);
        std::printf("%-32s lost %d of %d\n", c.what, lost, c.packets);
        EXPECT_LE(lost, c.maxLost) << c.what;
    }
}

// spandsp's transmitter heard by the product's receiver, spandsp's
// receiver hearing the product's transmitter.
TEST(V23Spandsp, SpandspTransmitterToOurReceiver) {
    for (float snr : {-1.0f, 20.0f, 14.0f}) {
        V23MODEM rx;
        int lost = 0, n = 40;
        for (int k = 0; k < n; k++) {
            Bytes p = RandomPacket((unsigned)k * 7 + 3);
            v23spandsp::Bits bits(80, 1);
            for (unsigned char b : p) v23spandsp::Frame(bits, b);
            bits.insert(bits.end(), 10, 1);
            std::vector<int16_t> s = v23spandsp::SpandspTransmit(bits, -10, snr, 100 + k);
            std::vector<short> ss(s.begin(), s.end());
            std::vector<Bytes> got = Receive(rx, ss);
            lost += (got.size() == 1 && got[0] == p) ? 0 : 1;
        }
        std::printf("spandsp -> ours, S/N %.0f: lost %d of %d\n", snr, lost, n);
        EXPECT_LE(lost, snr < 0 || snr >= 20 ? 0 : 2) << snr;
    }
}

TEST(V23Spandsp, OurTransmitterToSpandspsReceiver) {
    V23MODEM tx;
    std::vector<short> all;
    Bytes data;
    for (int k = 0; k < 20; k++) {
        Bytes p = RandomPacket((unsigned)k * 5 + 2);
        std::vector<short> s = Transmit(tx, p);
        all.insert(all.end(), s.begin(), s.end());
        data.insert(data.end(), p.begin(), p.end());
    }
    std::vector<short> line = ThroughLine(all, 1.0, nullptr);
    // spandsp hears the bits; the bytes are the start-stop frames in them.
    v23spandsp::Bits bits = v23spandsp::SpandspReceive(std::vector<int16_t>(line.begin(), line.end()));
    Bytes got;
    for (size_t i = 0; i + 9 < bits.size();) {
        if (bits[i] == 0 && bits[i + 9] == 1) {
            int b = 0;
            for (int k = 0; k < 8; k++) b |= bits[i + 1 + k] << k;
            got.push_back((unsigned char)b);
            i += 10;
        } else {
            i++;
        }
    }
    EXPECT_EQ(Hex(data), Hex(got));
}

// ---- receiver edge cases, from bit sequences sent by spandsp ------------------------------------

std::vector<short> SpandspBits(const v23spandsp::Bits &bits) {
    std::vector<int16_t> s = v23spandsp::SpandspTransmit(bits, -10, -1, 1);
    return std::vector<short>(s.begin(), s.end());
}

TEST(V23Receiver, SpaceInTheEndMarkerCompletesAtTheNextMark) {
    V23MODEM rx;
    v23spandsp::Bits bits(80, 1);
    for (unsigned char b : {0x95, 0x00, 0x6B}) v23spandsp::Frame(bits, b);
    // Stop bit, one mark, a space, one mark, then a long run of spaces
    // (which on its own would never end the packet).
    for (int b : {1, 0, 1}) bits.push_back(b);
    bits.insert(bits.end(), 12, 0);
    std::vector<Bytes> got = Receive(rx, SpandspBits(bits));
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("95 00 6B", Hex(got[0]));
}

// A packet longer than its length byte allows is dropped, and the next
// packet still comes through.
TEST(V23Receiver, OverlongPacketDropped) {
    V23MODEM rx;
    v23spandsp::Bits bits(80, 1);
    Bytes bad = {0x91, 0x01};
    for (int i = 0; i < 40; i++) bad.push_back((unsigned char)(0x55 + i));
    for (unsigned char b : bad) v23spandsp::Frame(bits, b);
    bits.insert(bits.end(), 80, 1);
    for (unsigned char b : {0x93, 0x00, 0x6D}) v23spandsp::Frame(bits, b);
    bits.insert(bits.end(), 10, 1);
    std::vector<Bytes> got = Receive(rx, SpandspBits(bits));
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("93 00 6D", Hex(got[0]));
}

// A character with a space for its stop bit is a broken packet: the
// receiver waits in its error state until 129 spaces have come.
TEST(V23Receiver, ErrorStateUntilALongSpace) {
    V23MODEM rx;
    v23spandsp::Bits bits(80, 1);
    bits.push_back(0);
    for (int k = 0; k < 8; k++) bits.push_back(1);   // 0xFF
    bits.push_back(0);                               // no stop bit
    bits.insert(bits.end(), 5, 1);
    Receive(rx, SpandspBits(bits));
    EXPECT_TRUE(rx.InErrorState());
    v23spandsp::Bits spaces(140, 0);
    spaces.insert(spaces.end(), 80, 1);
    for (unsigned char b : {0x93, 0x00, 0x6D}) v23spandsp::Frame(spaces, b);
    spaces.insert(spaces.end(), 10, 1);
    std::vector<Bytes> got = Receive(rx, SpandspBits(spaces));
    EXPECT_FALSE(rx.InErrorState());
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("93 00 6D", Hex(got[0]));
}

// ---- the link-layer dialogue ---------------------------------------------------------------------

TEST(V23Link, Dialogue) {
    using L = V23LINK;
    struct Step {
        Bytes packet;
        int abort;
        L::ACTION action;
        int packet_after;
        L::WAITSTATE wait_after;
    };
    struct Case {
        const char *what;
        int packets;
        std::vector<Step> steps;
    } cases[] = {
        {"two packets acknowledged", 2,
         {{{0x93, 0x00, 0x6D}, 0, L::ACT_SEND_DATA, 0, L::WAIT_ACK},
          {{0x95, 0x00, 0x6B}, 0, L::ACT_SEND_DATA, 1, L::WAIT_ACK},
          {{0x95}, 0, L::ACT_SEND_REL, 2, L::WAIT_DONE},
          {{0x95, 0x00, 0x6B}, 0, L::ACT_NONE, 2, L::WAIT_DONE}}},
        {"wrong EST checksum, then stray packets", 1,
         {{{0x93, 0x00, 0x6C}, 0, L::ACT_SEND_ERROR, 0, L::WAIT_EST},
          {{0x95, 0x00, 0x6B}, 0, L::ACT_SEND_ERROR, 0, L::WAIT_EST},
          {{0x93, 0x00}, 0, L::ACT_SEND_ERROR, 0, L::WAIT_EST},
          {{0x93, 0x00, 0x6D, 0x77}, 0, L::ACT_SEND_DATA, 0, L::WAIT_ACK}}},
        {"only the ACK's first byte counts", 1,
         {{{0x93, 0x00, 0x6D}, 0, L::ACT_SEND_DATA, 0, L::WAIT_ACK},
          {{0x95, 0xFF, 0xFF, 0xFF}, 0, L::ACT_SEND_REL, 1, L::WAIT_DONE}}},
        {"error and other packets resend", 1,
         {{{0x93, 0x00, 0x6D}, 0, L::ACT_SEND_DATA, 0, L::WAIT_ACK},
          {{0x92, 0x01, 0x05, 0x68}, 0, L::ACT_SEND_DATA, 0, L::WAIT_ACK},
          {{0x96, 0x00, 0x6A}, 0, L::ACT_SEND_DATA, 0, L::WAIT_ACK},
          {{0x93, 0x00, 0x6D}, 0, L::ACT_SEND_DATA, 0, L::WAIT_ACK},
          {{0x95, 0x00, 0x6B}, 0, L::ACT_SEND_REL, 1, L::WAIT_DONE}}},
        {"abort while waiting for the ACK", 3,
         {{{0x93, 0x00, 0x6D}, 0, L::ACT_SEND_DATA, 0, L::WAIT_ACK},
          {{0x95, 0x00, 0x6B}, 1, L::ACT_SEND_REL, 1, L::WAIT_DONE}}},
        {"abort on a refusal", 3,
         {{{0x93, 0x00, 0x6D}, 0, L::ACT_SEND_DATA, 0, L::WAIT_ACK},
          {{0x92, 0x01, 0x01, 0x6C}, 1, L::ACT_SEND_REL, 0, L::WAIT_DONE}}},
    };
    for (const Case &c : cases) {
        L link(c.packets);
        link.Quiet = 1;
        int n = 0;
        for (const Step &s : c.steps) {
            EXPECT_EQ(s.action, link.OnPacket(s.packet.data(), (int)s.packet.size(), s.abort)) << c.what << " step " << n;
            EXPECT_EQ(s.packet_after, link.Packet) << c.what << " step " << n;
            EXPECT_EQ(s.wait_after, link.Wait) << c.what << " step " << n;
            n++;
        }
    }
    V23LINK link(1);
    link.Quiet = 1;
    EXPECT_EQ(V23LINK::ACT_NONE, link.OnPacket(nullptr, 0, 0));
    link.OnPacket((const unsigned char *)"\x93\x00\x6D", 3, 0);
    EXPECT_EQ(V23LINK::ACT_SEND_DATA, link.OnPacket((const unsigned char *)"\x92\x01\x07\x66", 4, 0));
    EXPECT_EQ(7, link.LastCause);
}

// A centre that refuses one packet for ever: ten resends, then the part fails.
TEST(V23Link, ResendLimit) {
    V23LINK link(1);
    link.Quiet = 1;
    const unsigned char est[] = {0x93, 0x00, 0x6D}, nack[] = {0x96, 0x00, 0x6A};
    ASSERT_EQ(V23LINK::ACT_SEND_DATA, link.OnPacket(est, 3, 0));
    for (int i = 0; i < V23LINK::kMaxResends; i++)
        ASSERT_EQ(V23LINK::ACT_SEND_DATA, link.OnPacket(nack, 3, 0)) << i;
    EXPECT_EQ(V23LINK::ACT_GIVE_UP, link.OnPacket(nack, 3, 0));
    EXPECT_EQ(V23LINK::WAIT_DONE, link.Wait);
    EXPECT_EQ(0, link.Packet);
}

TEST(V23Link, SentMessages) {
    EXPECT_EQ("92 01 01 6C", Hex(ToBytes(V23ErrorPacket())));
    EXPECT_EQ("94 00 6C", Hex(ToBytes(V23RelPacket())));
}

} // namespace
