// The SMS centres at the far end, scripted through the control connection
// of the real linesim process, one dialogue per behaviour. The system's
// side is written elsewhere: Debian's libcapi20 carries the calls over the
// router service, and on the fixed-line centre's voice calls spandsp's FSK
// modem (V.23 forward channel) speaks and hears the audio, through the
// line's bit-reversed A-law coded by spandsp. The link-layer messages and
// SMS-SUBMITs the system sends are written out here byte by byte, or
// packed here from GSM 7-bit septets. The simulator's clock is stopped and
// moved on by `advance`: every dialogue is the same each run.
#include <capi20.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <spandsp.h>
}

#include "capi20app.h"
#include "simpeer.h"

namespace {

using namespace capi20app;

simpeer::Simulator *gSim = nullptr;

std::string Cmd(const std::string &line) { return gSim->Command(line); }
void Ok(const std::string &line) {
    std::string answer = Cmd(line);
    EXPECT_EQ(0u, answer.rfind("OK", 0)) << line << " -> " << answer;
}

class SmsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gSim = new simpeer::Simulator;
        ASSERT_TRUE(gSim->Start()) << simpeer::ReadFile(gSim->log);
        char cwd[PATH_MAX];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
        std::string home = std::string(cwd) + "/capihome";
        mkdir(home.c_str(), 0755);
        std::ofstream(home + "/.capi20rc") << "REMOTE fritzbox 127.0.0.1 " << gSim->router << "\n";
        setenv("HOME", home.c_str(), 1);
        Ok("time manual");
    }
    void TearDown() override {
        int code = -1;
        EXPECT_TRUE(gSim->Quit(&code));
        EXPECT_EQ(0, code) << simpeer::ReadFile(gSim->log);
        delete gSim;
        gSim = nullptr;
    }
};

const ::testing::Environment *const kEnvironment = ::testing::AddGlobalTestEnvironment(new SmsEnvironment);

// ---- The system's modem: spandsp -------------------------------------------

// A packet heard: its bytes, the marks in front of its first character,
// the heard sample where it ended, and whether it was whole.
struct Packet {
    Bytes bytes;
    int leadIn = 0;
    bool whole = false;
    size_t endSample = 0;
};

class SystemModem {
public:
    SystemModem() { rx_ = fsk_rx_init(nullptr, &preset_fsk_specs[FSK_V23CH1], FSK_FRAME_MODE_SYNC, &PutBit, this); }
    ~SystemModem() { fsk_rx_free(rx_); }

    // Audio as the line carries it: A-law code words with their bits reversed.
    void Hear(const Bytes &line) {
        std::vector<int16_t> s;
        for (uint8_t b : line) s.push_back(alaw_to_linear(bit_reverse8(b)));
        heard.insert(heard.end(), s.begin(), s.end());
        fsk_rx(rx_, s.data(), static_cast<int>(s.size()));
    }
    // A packet as the line's bytes: lead-in marks, the characters, lead-out
    // marks, at -3 dBm0.
    static Bytes Speak(const Bytes &packet, int leadIn = 102, int leadOut = 16) {
        struct Source {
            std::vector<int> bits;
            size_t at = 0;
            static int Get(void *u) {
                auto *s = static_cast<Source *>(u);
                return s->at < s->bits.size() ? s->bits[s->at++] : SIG_STATUS_END_OF_DATA;
            }
        } src;
        src.bits.assign(static_cast<size_t>(leadIn), 1);
        for (uint8_t b : packet) {
            src.bits.push_back(0);
            for (int i = 0; i < 8; ++i) src.bits.push_back((b >> i) & 1);
            src.bits.push_back(1);
        }
        src.bits.insert(src.bits.end(), static_cast<size_t>(leadOut), 1);
        fsk_tx_state_t *tx = fsk_tx_init(nullptr, &preset_fsk_specs[FSK_V23CH1], &Source::Get, &src);
        fsk_tx_power(tx, -3);
        Bytes out;
        int16_t buf[160];
        for (;;) {
            int n = fsk_tx(tx, buf, 160);
            if (n <= 0) break;
            for (int i = 0; i < n; ++i) out.push_back(bit_reverse8(linear_to_alaw(buf[i])));
        }
        fsk_tx_free(tx);
        return out;
    }

    std::deque<Packet> packets;
    std::vector<int16_t> heard;

private:
    fsk_rx_state_t *rx_;
    // The character receiver on spandsp's bits.
    bool inChar_ = false;
    int ones_ = 0, n_ = 0, marks_ = 0;
    unsigned byte_ = 0;
    Packet cur_;

    static void PutBit(void *user, int bit) {
        auto *m = static_cast<SystemModem *>(user);
        if (bit < 0) {
            if (bit == SIG_STATUS_CARRIER_DOWN) {
                m->Flush(false);
                m->inChar_ = false;
                m->ones_ = 0;
            }
            return;
        }
        m->Bit(bit & 1);
    }
    void Bit(int b) {
        if (!inChar_) {
            if (b) {
                ++ones_;
            } else if (ones_ > 0) {
                inChar_ = true;
                n_ = 0;
                byte_ = 0;
                marks_ = ones_;
                ones_ = 0;
            }
            return;
        }
        if (n_ < 8) {
            byte_ |= static_cast<unsigned>(b) << n_++;
            return;
        }
        inChar_ = false;
        ones_ = b;
        // A character after a pause ends what came before it; a packet
        // begins only after a run of marks (so noise and the end of a
        // carrier make none), as a terminal's receiver asks.
        if (!cur_.bytes.empty() && marks_ > 15) Flush(false);
        if (cur_.bytes.empty() && marks_ < 40) return;
        if (cur_.bytes.empty()) cur_.leadIn = marks_;
        cur_.bytes.push_back(static_cast<uint8_t>(byte_));
        if (cur_.bytes.size() >= 2 && cur_.bytes.size() == 3u + cur_.bytes[1]) Flush(true);
    }
    void Flush(bool whole) {
        if (cur_.bytes.empty()) return;
        cur_.whole = whole;
        cur_.endSample = heard.size();
        packets.push_back(cur_);
        cur_ = Packet();
    }
};

// ---- The system: one application, one call ----------------------------------

class System {
public:
    System() { EXPECT_EQ(0u, a.Register(7, 2048)); }

    // An outgoing call from 45 to the number: voice (CIP 16, B protocols
    // 1/1/0) or data (CIP 2, 0/0/0); the far end answers after a second.
    void Dial(const std::string &number, bool voice) {
        voice_ = voice;
        Msg m(a.id, 0x02, 0x80, a.Next());
        Bytes called = {0x80}, calling = {0x00, 0x80, '4', '5'};
        called.insert(called.end(), number.begin(), number.end());
        Bytes bp = voice ? Bytes{1, 0, 1, 0, 0, 0, 0, 0, 0} : Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0};
        m.W32(1).W16(voice ? 16 : 2).Struct(called).Struct(calling).Struct({}).Struct({});
        m.Struct(bp).Struct({}).Struct({}).Struct({}).Struct({});
        a.Put(m);
        Got conf = Until(kConnectConf);
        ASSERT_EQ(0u, conf.W16(12)) << Hex(conf.m);
        plci = conf.Address();
        std::string calls = Cmd("show calls");
        size_t at = calls.rfind("\ncall ");
        ASSERT_NE(std::string::npos, at) << calls;
        call = std::to_string(atoi(calls.c_str() + at + 6));
        Ok("advance 1");
        a.Respond(Until(kConnectActiveInd));
        Msg b3(a.id, 0x82, 0x80, a.Next());
        b3.W32(plci).Struct({});
        a.Put(b3);
        Got b3conf = Until(kConnectB3Conf);
        ASSERT_EQ(0u, b3conf.W16(12));
        ncci = b3conf.Address();
        a.Respond(Until(kConnectB3ActiveInd));
    }

    // 20 ms of a voice call: the far end's block, heard. False once the call
    // has ended.
    bool Step() {
        if (gone) return false;
        Ok("advance 0.02");
        Got g;
        while (Next(&g)) {
            if (g.Cmd() == kDataB3Ind) return true;
        }
        return false;
    }
    // Steps until the modem has heard a packet (or the time is up or the
    // call ended); the packet, or an empty one.
    // What is not a whole packet (spandsp's receiver makes a few bits of the
    // end of a carrier) is passed over, as the system does.
    Packet WaitPacket(double seconds = 3) {
        for (int i = 0; i <= seconds * 50; ++i) {
            while (!modem.packets.empty()) {
                Packet p = modem.packets.front();
                modem.packets.pop_front();
                if (p.whole) return p;
            }
            if (i == seconds * 50 || !Step()) break;
        }
        return Packet();
    }
    // The packet's audio after 150 ms, as the system sends it.
    void SendPacket(const Bytes &packet, int leadIn = 102) {
        for (int i = 0; i < 8; ++i) Step();
        Write(SystemModem::Speak(packet, leadIn));
    }
    // Bytes on the B3 connection, in blocks of at most 2048. The router
    // service takes them on its own thread: the clock moves on only once the
    // simulator holds them.
    void Write(const Bytes &bytes) {
        for (size_t at = 0; at < bytes.size(); at += 2048) {
            keep_.emplace_back(bytes.begin() + static_cast<long>(at),
                               bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 2048)));
            a.SendData(ncci, keep_.back(), ++handle_);
        }
        written_ += bytes.size();
        std::string want = "expect call " + call + " recorded " + std::to_string(written_);
        for (int i = 0; i < 500 && Cmd(want).rfind("OK", 0) != 0; ++i) simpeer::SleepMs(10);
        Ok(want);
    }
    void Write(const std::string &text) { Write(Bytes(text.begin(), text.end())); }
    // A data call: sends, lets the time pass and waits for exactly n bytes
    // back (the record tells when nothing comes).
    std::string Exchange(const std::string &text, size_t n, double seconds = 0.3) {
        Write(text);
        char buf[32];
        std::snprintf(buf, sizeof buf, "advance %.3f", seconds);
        Ok(buf);
        Got g;
        while (received.size() < n && Next(&g)) {
        }
        std::string got(received.begin(), received.end());
        received.clear();
        return got;
    }
    // The system hangs up.
    void Hangup() {
        if (gone) return;
        Msg m(a.id, 0x04, 0x80, a.Next());
        m.W32(plci).Struct({});
        a.Put(m);
        Got g;
        while (!gone && Next(&g)) {
        }
    }

    App a;
    SystemModem modem;
    uint32_t plci = 0, ncci = 0;
    std::string call;  // the simulator's call id
    bool gone = false;
    unsigned reason = 0;
    Bytes received;

private:
    bool voice_ = true;
    std::deque<Bytes> keep_;
    unsigned handle_ = 0;
    size_t written_ = 0;

    // The next message, handled: data kept (voice: heard) and answered,
    // clearing answered. False when none came within 5 s.
    bool Next(Got *g) {
        if (!a.Take(g)) {
            ADD_FAILURE() << "no message on call " << call;
            return false;
        }
        switch (g->Cmd()) {
        case kDataB3Ind: {
            if (voice_)
                modem.Hear(g->data);
            else
                received.insert(received.end(), g->data.begin(), g->data.end());
            Msg r(a.id, 0x86, 0x83, g->Number());
            r.W32(g->Address()).W16(g->W16(18));
            a.Put(r);
            break;
        }
        case kDataB3Conf:
            if (!keep_.empty()) keep_.pop_front();
            break;
        case kDisconnectB3Ind:
            a.Respond(*g);
            break;
        case kDisconnectInd:
            reason = g->W16(12);
            a.Respond(*g);
            gone = true;
            return false;
        default:
            break;
        }
        return true;
    }
    Got Until(unsigned command) {
        Got g;
        while (Next(&g))
            if (g.Cmd() == command) return g;
        ADD_FAILURE() << "no " << std::hex << command;
        return Got();
    }
};

// ---- Messages of the system, written out here -------------------------------

const Bytes kEst = {0x93, 0x00, 0x6D}, kAck = {0x95, 0x00, 0x6B}, kRel = {0x94, 0x00, 0x6C},
            kError1 = {0x92, 0x01, 0x01, 0x6C};
// DLL_SMS_DATA: "abc" to 0171234567.
const Bytes kDataAbc = {0x91, 0x0F, 0x01, 0x00, 0x0A, 0x81, 0x10, 0x17, 0x32, 0x54,
                        0x76, 0x00, 0xF1, 0x03, 0x61, 0xF1, 0x18, 0x53};

// The system's own packing: septets into octets, the first in the lowest
// bits, after fill bits.
Bytes Pack(const Bytes &septets, int fill) {
    Bytes out;
    unsigned acc = 0;
    int n = fill;
    for (uint8_t s : septets) {
        acc |= static_cast<unsigned>(s & 0x7F) << n;
        n += 7;
        while (n >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    if (n > 0) out.push_back(static_cast<uint8_t>(acc));
    return out;
}

// DLL_SMS_DATA of one part of a message of two (reference 0x5A) to
// 0171234567, with its checksum.
Bytes ConcatPart(int part, const Bytes &septets) {
    Bytes tpdu = {0x41, static_cast<uint8_t>(part - 1), 0x0A, 0x81, 0x10, 0x17, 0x32, 0x54, 0x76, 0x00, 0xF1,
                  static_cast<uint8_t>(7 + septets.size()), 0x05, 0x00, 0x03, 0x5A, 0x02, static_cast<uint8_t>(part)};
    Bytes packed = Pack(septets, 1);
    tpdu.insert(tpdu.end(), packed.begin(), packed.end());
    Bytes m = {0x91, static_cast<uint8_t>(tpdu.size())};
    m.insert(m.end(), tpdu.begin(), tpdu.end());
    unsigned sum = 0;
    for (uint8_t b : m) sum += b;
    m.push_back(static_cast<uint8_t>(-sum));
    return m;
}

void ExpectPacket(const Packet &p, const Bytes &bytes, const char *what) {
    EXPECT_TRUE(p.whole) << what << ": " << Hex(p.bytes);
    EXPECT_EQ(Hex(bytes), Hex(p.bytes)) << what;
}

void Expect(const System &s, const std::string &words) { Ok("expect call " + s.call + " " + words); }

// ---- The fixed-line centre --------------------------------------------------

TEST(SmsCentre, DeliversAnSmsAndClearsAfterTheRelease) {
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23");
    System s;
    s.Dial("55630", true);
    Packet est = s.WaitPacket();
    ExpectPacket(est, kEst, "DLL_SMS_EST");
    EXPECT_NEAR(est.leadIn, 80, 2) << "mark bits in front";
    s.SendPacket(kDataAbc);
    ExpectPacket(s.WaitPacket(), kAck, "DLL_SMS_ACK");
    s.SendPacket(kRel);
    // The system does not hang up: the centre clears half a second after
    // the release.
    for (int i = 0; i < 100 && s.Step(); ++i) {
    }
    EXPECT_TRUE(s.gone);
    EXPECT_EQ(0x3490u, s.reason);
    Expect(s, "delivered to 0171234567 from 45 text abc parts 1");
    Expect(s, "received data rel");
    Expect(s, "answered est ack");
    std::string show = Cmd("show sms " + s.call);
    EXPECT_NE(std::string::npos, show.find("data 91 0F 01 00 0A 81 10 17 32 54 76 00 F1 03 61 F1 18 53 | mr=0 "
                                           "to=0171234567 toa=0x81 pid=0x00 dcs=0xf1 gsm7 udl=3 class=1 text=\"abc\""))
        << show;
}

TEST(SmsCentre, JoinsTheTwoPartsOfAMessageWithEscapes) {
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23");
    System s;
    s.Dial("55630", true);
    ExpectPacket(s.WaitPacket(), kEst, "DLL_SMS_EST");
    // "Hallo {" and "Welt}€ä" in GSM septets.
    s.SendPacket(ConcatPart(1, {0x48, 0x61, 0x6C, 0x6C, 0x6F, 0x20, 0x1B, 0x28}));
    ExpectPacket(s.WaitPacket(), kAck, "first part");
    s.SendPacket(ConcatPart(2, {0x57, 0x65, 0x6C, 0x74, 0x1B, 0x29, 0x1B, 0x65, 0x7B}));
    ExpectPacket(s.WaitPacket(), kAck, "second part");
    s.SendPacket(kRel);
    s.Step();
    s.Hangup();
    Expect(s, "delivered count 1");
    Expect(s, "delivered to 0171234567 parts 2 text \"Hallo {Welt}€ä\"");
    EXPECT_NE(std::string::npos, Cmd("show sms " + s.call).find("\ndelivered to=0171234567 from=45 parts=1,2/2 ref=90"));
}

// One fault each: the words, what the centre sends first, and how the
// dialogue goes on.
TEST(SmsCentre, NoEstablishment) {
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23 noest");
    System s;
    s.Dial("55630", true);
    EXPECT_TRUE(s.WaitPacket(4).bytes.empty());
    s.Hangup();
    Expect(s, "answered none");
    Expect(s, "delivered none");
}

TEST(SmsCentre, EstablishmentWithAWrongChecksumIsRepeatedOnError) {
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23 badest");
    System s;
    s.Dial("55630", true);
    ExpectPacket(s.WaitPacket(), {0x93, 0x00, 0x6C}, "DLL_SMS_EST with a wrong checksum");
    s.SendPacket(kError1);
    ExpectPacket(s.WaitPacket(), kEst, "DLL_SMS_EST again");
    s.SendPacket(kDataAbc);
    ExpectPacket(s.WaitPacket(), kAck, "DLL_SMS_ACK");
    s.Hangup();
    Expect(s, "answered badest est ack");
    Expect(s, "received error data");
    Expect(s, "delivered text abc");
}

TEST(SmsCentre, ErrorsBeforeTheAcknowledgement) {
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23 error 2 cause 3");
    System s;
    s.Dial("55630", true);
    ExpectPacket(s.WaitPacket(), kEst, "DLL_SMS_EST");
    for (int i = 0; i < 2; ++i) {
        s.SendPacket(kDataAbc);
        ExpectPacket(s.WaitPacket(), {0x92, 0x01, 0x03, 0x6A}, "DLL_SMS_ERROR cause 3");
    }
    s.SendPacket(kDataAbc);
    ExpectPacket(s.WaitPacket(), kAck, "DLL_SMS_ACK");
    s.Hangup();
    Expect(s, "answered est error error ack");
    Expect(s, "delivered count 1");
}

TEST(SmsCentre, EndlessNonAcknowledgements) {
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23 noack");
    System s;
    s.Dial("55630", true);
    ExpectPacket(s.WaitPacket(), kEst, "DLL_SMS_EST");
    for (int i = 0; i < 4; ++i) {
        s.SendPacket(kDataAbc);
        ExpectPacket(s.WaitPacket(), {0x96, 0x00, 0x6A}, "DLL_SMS_NACK");
    }
    s.Hangup();
    Expect(s, "answered est nack nack nack nack");
    Expect(s, "delivered none");
}

TEST(SmsCentre, SpuriousPacketsBeforeTheEstablishment) {
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23 spurious 2");
    System s;
    s.Dial("55630", true);
    for (int i = 0; i < 2; ++i) {
        ExpectPacket(s.WaitPacket(), kAck, "a stray DLL_SMS_ACK");
        s.SendPacket(kError1);
    }
    ExpectPacket(s.WaitPacket(), kEst, "DLL_SMS_EST");
    s.SendPacket(kDataAbc);
    ExpectPacket(s.WaitPacket(), kAck, "DLL_SMS_ACK");
    s.Hangup();
    Expect(s, "answered spurious spurious est ack");
    Expect(s, "received error error data");
    Expect(s, "delivered count 1");
}

TEST(SmsCentre, ClearsInTheMiddleOfTheExchange) {
    struct Case {
        const char *words;
        int data;  // DLL_SMS_DATA the system sends before the centre clears
    } cases[] = {{"clear 0", 0}, {"clear 1", 1}, {"ack 1 clear 2", 2}};
    for (const Case &c : cases) {
        Ok("outgoing clear");
        Ok(std::string("outgoing to 55630 answer voice smsc v23 ") + c.words);
        System s;
        s.Dial("55630", true);
        ExpectPacket(s.WaitPacket(), kEst, c.words);
        for (int i = 1; i <= c.data; ++i) {
            s.SendPacket(kDataAbc);
            if (i < c.data) ExpectPacket(s.WaitPacket(), kAck, c.words);
        }
        EXPECT_TRUE(s.WaitPacket(2).bytes.empty()) << c.words;
        EXPECT_TRUE(s.gone) << c.words;
        EXPECT_EQ(0x3490u, s.reason) << c.words;
        Expect(s, std::string("delivered count ") + (c.data == 2 ? "1" : "0"));
    }
}

TEST(SmsCentre, StallsAfterTheData) {
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23 stall");
    System s;
    s.Dial("55630", true);
    ExpectPacket(s.WaitPacket(), kEst, "DLL_SMS_EST");
    s.SendPacket(kDataAbc);
    EXPECT_TRUE(s.WaitPacket(3).bytes.empty());
    EXPECT_FALSE(s.gone);
    s.Hangup();
    Expect(s, "answered est");
    Expect(s, "received data");
}

TEST(SmsCentre, AnswersFaultyPacketsWithErrors) {
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23");
    System s;
    s.Dial("55630", true);
    ExpectPacket(s.WaitPacket(), kEst, "DLL_SMS_EST");
    Bytes wrong = kDataAbc;
    wrong.back() ^= 0x01;
    s.SendPacket(wrong);
    ExpectPacket(s.WaitPacket(), kError1, "wrong checksum: cause 1");
    s.SendPacket(Bytes(kDataAbc.begin(), kDataAbc.begin() + 8));
    ExpectPacket(s.WaitPacket(), {0x92, 0x01, 0x02, 0x6B}, "cut short: cause 2");
    s.SendPacket({0x99, 0x00, 0x67});
    ExpectPacket(s.WaitPacket(), {0x92, 0x01, 0x03, 0x6A}, "unknown type: cause 3");
    s.SendPacket(kDataAbc);
    ExpectPacket(s.WaitPacket(), kAck, "DLL_SMS_ACK");
    s.Hangup();
    Expect(s, "received data/bad data/bad unknown data");
    Expect(s, "answered est error error error ack");
    Expect(s, "delivered count 1");
}

// The centre's signal as the system's modem hears it: lead-in, level and
// frequency offset measured here on the line's audio, and noise at 12 dB.
TEST(SmsCentre, LeadInLevelOffsetAndNoise) {
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23 leadin 150 level -20 offset 40");
    System s;
    s.Dial("55630", true);
    Packet est = s.WaitPacket();
    ExpectPacket(est, kEst, "DLL_SMS_EST");
    EXPECT_NEAR(est.leadIn, 150, 2);
    s.Hangup();
    // The lead-in begins at the first sample out of the line's silence.
    const std::vector<int16_t> &h = s.modem.heard;
    size_t from = 0;
    while (from < h.size() && std::abs(h[from]) < 100) ++from;
    ASSERT_LT(from + 900, h.size());
    double power = 0;
    const int n = 800;
    for (int i = 0; i < n; ++i) power += static_cast<double>(h[from + 50 + i]) * h[from + 50 + i];
    // 0 dBm0 is a sine of peak 32767 less 3.14 dB: its power is peak^2 / 2.
    double zero = std::pow(32767.0 * std::pow(10.0, -3.14 / 20), 2) / 2;
    EXPECT_NEAR(10 * std::log10(power / n / zero), -20.0, 0.3) << "dBm0";
    // The mark tone: the strongest frequency (Hann window) between 1250
    // and 1450 Hz.
    double best = 0, bestF = 0;
    for (double f = 1250; f <= 1450; f += 0.5) {
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i) {
            double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
            re += w * h[from + 50 + i] * std::cos(2 * M_PI * f * i / 8000);
            im += w * h[from + 50 + i] * std::sin(2 * M_PI * f * i / 8000);
        }
        if (re * re + im * im > best) {
            best = re * re + im * im;
            bestF = f;
        }
    }
    EXPECT_NEAR(bestF, 1340, 2.0);

    // Noise at 12 dB below the tones over the whole call: before the first
    // packet the line carries the noise alone, at -10 - 12 dBm0.
    Ok("outgoing clear");
    Ok("outgoing to 55630 answer voice smsc v23 leadin 150 snr 12");
    System noisy;
    noisy.Dial("55630", true);
    for (int i = 0; i < 20; ++i) noisy.Step();
    power = 0;
    for (int16_t v : noisy.modem.heard) power += static_cast<double>(v) * v;
    EXPECT_NEAR(10 * std::log10(power / static_cast<double>(noisy.modem.heard.size()) / zero), -22.0, 0.3) << "dBm0";
    // The dialogue goes through as a terminal leads it: what is not the
    // DLL_SMS_EST it awaits it answers with DLL_SMS_ERROR (the centre sends
    // its EST again), and its DLL_SMS_DATA it sends again until it hears
    // the DLL_SMS_ACK. spandsp's receiver, whose bit clock the noise before
    // a packet has pulled aside, misses a packet now and then.
    bool established = false, ack = false;
    for (int i = 0; i < 5 && !established; ++i) {
        established = noisy.WaitPacket(2).bytes == kEst;
        if (!established) noisy.SendPacket(kError1);
    }
    EXPECT_TRUE(established) << "DLL_SMS_EST in noise" << Cmd("show sms " + noisy.call);
    for (int i = 0; i < 5 && established && !ack; ++i) {
        noisy.SendPacket(kDataAbc);
        ack = noisy.WaitPacket(2).bytes == kAck;
    }
    EXPECT_TRUE(ack) << "DLL_SMS_ACK in noise" << Cmd("show sms " + noisy.call);
    noisy.Hangup();
    Expect(noisy, "delivered text abc");
}

// ---- The gateways on data calls ---------------------------------------------

TEST(SmsGateways, TapThroughTheControlConnection) {
    Ok("outgoing clear");
    Ok("outgoing to 5561 answer data gateway tap nak 1 text \"211 accepted\"");
    System s;
    s.Dial("5561", false);
    const std::string block = "\x02" "0171234\rHallo\r\x03" "371\r";
    EXPECT_EQ("ID=", s.Exchange("\r", 3));
    EXPECT_EQ("110 1.8\r\x06\r\x1b[p\r", s.Exchange("\x1bPG1\r", 14));
    EXPECT_EQ("211 accepted\r\x15\r", s.Exchange(block, 15));
    EXPECT_EQ("211 accepted\r\x06\r", s.Exchange(block, 15));
    EXPECT_EQ("\x1b\x04\r", s.Exchange("\x04\r", 3));
    Ok("advance 0.5");
    Got g;
    while (!s.gone && s.a.Take(&g)) {
        if (g.Cmd() == kDisconnectB3Ind) s.a.Respond(g);
        if (g.Cmd() == kDisconnectInd) {
            s.a.Respond(g);
            s.gone = true;
        }
    }
    EXPECT_TRUE(s.gone) << "the gateway clears after ESC EOT";
    Expect(s, "received cr logon block block eot");
    Expect(s, "answered id logon ready text nak text ack eot");
    Expect(s, "delivered count 1");
    Expect(s, "delivered to 0171234 from 45 text Hallo");
}

TEST(SmsGateways, UcpThroughTheControlConnection) {
    Ok("outgoing clear");
    Ok("outgoing to 5562 answer data gateway ucp nack 1 code 04");
    System s;
    s.Dial("5562", false);
    const std::string frame = "\x02" "03/00040/O/01/0171234/0301234//3/4869/7B\x03";
    EXPECT_EQ("\x02" "03/00022/R/01/N/04//05\x03", s.Exchange(frame, 24));
    EXPECT_EQ("\x02" "03/00039/R/01/A/0171234:010126120000/56\x03", s.Exchange(frame, 41));
    s.Hangup();
    Expect(s, "answered nack ack");
    Expect(s, "delivered to 0171234 from 0301234 text Hi");
}

}  // namespace
