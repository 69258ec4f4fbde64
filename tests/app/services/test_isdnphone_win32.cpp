// The soft phone's audio path on a line: its own ISDN device through the
// program's "CAPI2032" (the line simulator's adapter library next to this
// program), the real linesim process as the exchange and the far end, and
// the test's sound card (real-time wave-out, a microphone, an echo path from
// the speaker into the microphone). The phone's window is replaced by a
// subclass that records the display calls; the hang-up button is the test.
//
// What the far end heard is the simulator's own recording and analysis; what
// the speaker played is the card's record. Samples that crossed the line are
// compared within the G.711 coding's step.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services/isdnphone.h"
#include "fakecallserviceapp.h"
#include "fakesoundcard.h"
#include "heard.h"
#include "media.h"
#include "merrow/devices/isdnio.h"
#include "simpeer.h"

namespace {

namespace fs = std::filesystem;
const double kPi = 3.14159265358979323846;

// ---- sounds the test makes ------------------------------------------------------------

void WriteWav(const std::string &path, const std::vector<short> &samples) {
    std::vector<unsigned char> f;
    auto u32 = [&](unsigned v) {
        for (int i = 0; i < 4; i++)
            f.push_back((unsigned char)(v >> (8 * i)));
    };
    auto u16 = [&](unsigned v) {
        f.push_back((unsigned char)v);
        f.push_back((unsigned char)(v >> 8));
    };
    f.insert(f.end(), {'R', 'I', 'F', 'F'});
    u32(36 + (unsigned)samples.size() * 2);
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    u32((unsigned)samples.size() * 2);
    for (short s : samples)
        u16((unsigned short)s);
    std::ofstream(path, std::ios::binary).write((const char *)f.data(), (std::streamsize)f.size());
}

// Syllables of shaped noise (200 ms voice, 50 ms pause) that never repeat.
std::vector<short> Speech(int ms, double peak, unsigned seed) {
    std::vector<short> out;
    unsigned state = seed;
    for (int i = 0; i < ms * 8; i++) {
        int in = i % 2000;
        double v = 0;
        if (in < 1600) {
            state = state * 1103515245u + 12345u;
            double noise = (double)((state >> 16) & 0x7FFF) / 16384.0 - 1.0;
            v = peak * std::sin(kPi * in / 1600.0) * (0.6 * noise + 0.4 * std::sin(2 * kPi * 140 * i / 8000.0));
        }
        out.push_back((short)v);
    }
    return out;
}

std::vector<short> Tone(double f, int ms, double amplitude) {
    std::vector<short> out;
    for (int i = 0; i < ms * 8; i++)
        out.push_back((short)std::lround(amplitude * std::sin(2 * kPi * f * i / 8000.0)));
    return out;
}

// The ring-back tone as its description gives it, worked out here.
double RingSample(long n) {
    n %= 40960;
    if (n < 16384 || n >= 16384 + 8192)
        return 0;
    long k = n - 16384;
    double in = k < 240 ? k / 240.0 : 1.0;
    double out = k >= 7953 ? (8192 - k) / 240.0 : 1.0;
    return std::sin(2.0 * k * 3.141592 / (8000.0 / 424.0)) * 14336.0 * in * out;
}

// A sample as the line gave it back: G.711 keeps about four bits of the
// magnitude (the program's coder goes through mu-law on its way).
bool Near(int heard, int sample) { return std::abs(heard - sample) <= 32 + std::abs(sample) / 16; }

// Whole 256-sample frames of got found in want, in order and at one
// alignment: a busy line or player drops whole frames (the audio path drops
// rather than delays), never parts of one, and never reorders them. Frames
// of got before the first one found in want (the ring-back tone) and quiet
// frames are passed over; any other frame that is not the next of want's
// fails. The frames matched; -1 when one did not match (why says which).
const size_t kFrame = 256;
bool Loud(const std::vector<int16_t> &s, size_t at) {
    for (size_t i = at; i < at + kFrame && i < s.size(); i++)
        if (std::abs((int)s[i]) >= 200)
            return true;
    return false;
}
bool FrameAt(const std::vector<int16_t> &got, size_t g, const std::vector<int16_t> &want, size_t w) {
    if (w + kFrame > want.size())
        return false;
    for (size_t i = 0; i < kFrame; i++)
        if (!Near(got[g + i], want[w + i]))
            return false;
    return true;
}
int FramesInOrder(const std::vector<int16_t> &got, const std::vector<int16_t> &want, bool aligned, std::string *why) {
    long next = -1;   // where the next frame of want may begin
    int matched = 0;
    for (size_t g = 0; g + kFrame <= got.size(); g += kFrame) {
        if (!Loud(got, g))
            continue;
        if (next < 0) {
            // The first frame: anywhere in want (at a frame boundary when aligned).
            for (size_t w = 0; w + kFrame <= want.size(); w += aligned ? kFrame : 1) {
                if (FrameAt(got, g, want, w)) {
                    next = (long)(w + kFrame);
                    break;
                }
            }
            if (next >= 0)
                matched++;
            continue;
        }
        bool found = false;
        for (size_t w = (size_t)next; w + kFrame <= want.size(); w += kFrame) {
            if (FrameAt(got, g, want, w)) {
                next = (long)(w + kFrame);
                found = true;
                break;
            }
        }
        if (!found) {
            *why = "frame at sample " + std::to_string(g) + " is not a later frame of the source";
            return -1;
        }
        matched++;
    }
    return matched;
}

double Power(const std::vector<int16_t> &s, size_t from, size_t to) {
    double p = 0;
    for (size_t i = from; i < to && i < s.size(); i++)
        p += (double)s[i] * s[i];
    return p;
}

std::string Join(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines)
        out += "  " + l + "\n";
    return out;
}

// ---- the phone with its window replaced -----------------------------------------------

class TESTPHONE : public ISDNPHONE {
public:
    explicit TESTPHONE(CALLSERVICEAPP *app) : ISDNPHONE(nullptr, app, nullptr, nullptr, "", "5551", "") {}
    ~TESTPHONE() override {}

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> g(Mu);
        return List;
    }
    bool Has(const std::string &event) {
        std::vector<std::string> e = Events();
        return std::find(e.begin(), e.end(), event) != e.end();
    }
    std::atomic<int> Repaints{0};
    // The device's "ONLINE" when the hang-up timer was started.
    ISDNIO *Device = nullptr;
    std::string OnlineAtTimer;

    void SetDisplayText(const char *text) override { Add(std::string("info ") + text); }

protected:
    void SetButtonText(const char *text) override { Add(std::string("button ") + text); }
    void RepaintMeter(int) override { Repaints++; }
    void ShowMessageBox(int textid) override { Add("box " + std::to_string(textid)); }
    void StartHangupTimer(int ms) override {
        if (Device) {
            STRING online;
            Device->GetInfo(&online, "ONLINE");
            OnlineAtTimer = online.Buffer ? online.Buffer : "";
        }
        Add("timer " + std::to_string(ms));
    }
    void StopHangupTimer() override { Add("timer stopped"); }

private:
    std::mutex Mu;
    std::vector<std::string> List;
    void Add(const std::string &e) {
        std::lock_guard<std::mutex> g(Mu);
        List.push_back(e);
    }
};

std::string Info(ISDNIO &dev, const char *key) {
    STRING s;
    dev.GetInfo(&s, key);
    return s.Buffer ? s.Buffer : "";
}

// ---- the fixture --------------------------------------------------------------------------

class PhoneLine : public ::testing::Test {
protected:
    simpeer::Simulator Sim;
    FAKESOUNDCARD Card;
    FAKECALLSERVICEAPP App;

    void SetUp() override {
        ASSERT_TRUE(Sim.Start({"--no-router"}));
        std::string where = "127.0.0.1:" + std::to_string(Sim.adapter);
        SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
        App.Texts["2931"] = "Calling $NUMBER|Call set up|Failed|Duration $MIN:$SEC|Call ended|"
                            "Units: $UNITS|Incoming call|No connection";
        App.Texts["2932"] = "Dial|Hang up|Accept";
        App.Texts["2989"] = "The sound output cannot be opened.";
        App.Texts["2990"] = "The sound input cannot be opened.";
        App.Settings["IsdnPhoneCancelEcho"] = "0";
        Card.RealTime(true);
    }

    std::string Cmd(const std::string &line) { return Sim.Command(line); }
    bool Ok(const std::string &line) { return Cmd(line).compare(0, 2, "OK") == 0; }

    // One outgoing call to the number through the phone's audio path. The
    // driver runs on a thread of its own while the call is handled (it may
    // set Stopping, the hang-up button); the call is cleared after it.
    void Call(TESTPHONE &phone, const char *number, std::function<void(ISDNIO &)> driver = nullptr) {
        ISDNIO dev("5551", "VOICE", NULL);
        phone.Device = &dev;
        phone.Direction = "OUT";
        phone.CallId = 7;
        ASSERT_EQ(dev.MakeCall(number), 1) << Info(dev, "LASTERROR");
        std::thread t;
        if (driver)
            t = std::thread([&] { driver(dev); });
        phone.HandleCall(&dev);
        if (t.joinable())
            t.join();
        dev.DropCall();
        phone.Device = nullptr;
    }
    // What the phone sent to the far end of the call, as sent.
    std::vector<int16_t> Sent(int call) {
        std::string file = "sent_" + std::to_string(call) + ".wav";
        fs::remove(file);
        std::string a = Cmd("save recorded " + std::to_string(call) + " " + file + " pcm");
        EXPECT_EQ(a.compare(0, 2, "OK"), 0) << a;
        std::vector<int16_t> samples;
        std::string error;
        EXPECT_TRUE(linesim::ReadWavFile(file, &samples, &error)) << error;
        return samples;
    }
    std::vector<int16_t> Played() {
        std::vector<short> p = Card.Played();
        return std::vector<int16_t>(p.begin(), p.end());
    }
    static bool WaitUntil(std::function<bool()> condition, int ms = 20000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

// The far end rings for 3 s and never answers: the speaker plays the
// ring-back tone from its first packet on, packet after packet in order;
// when the far end gives up ("ONLINE" drops) the call ends by itself with
// the end texts and, for an outgoing call, "no connection" in its record.
TEST_F(PhoneLine, AnUnansweredCallPlaysTheRingBackToneAndEndsWhenTheLineDrops) {
    ASSERT_TRUE(Ok("outgoing to 5559 noanswer after 3"));
    TESTPHONE phone(&App);
    Call(phone, "5559");
    std::vector<int16_t> played = Played();
    // 3 s of ringing, played in real time (less what the queue still held).
    EXPECT_GE(played.size(), 16384u + 2048u) << "the tone begins after 2.048 s of silence";
    for (size_t i = 0; i < played.size(); i++)
        ASSERT_NEAR(played[i], RingSample((long)i), 16 + std::abs(RingSample((long)i)) / 16) << "sample " << i;
    ASSERT_FALSE(Card.Openings().empty());
    EXPECT_EQ(8000, Card.Openings()[0].Rate);
    EXPECT_EQ(-1, Card.Openings()[0].Device);

    std::vector<std::string> e = phone.Events();
    ASSERT_GE(e.size(), 3u) << Join(e);
    EXPECT_EQ("info Call set up", e[0]) << Join(e);
    EXPECT_FALSE(phone.Has("timer 5000")) << "no DISCONNECTED progress on an unanswered call\n" << Join(e);
    EXPECT_TRUE(phone.Has("button Dial")) << Join(e);
    EXPECT_EQ("info Call ended", e.back()) << Join(e);
    EXPECT_NE("", App.WaitFor("DeviceInfoFunction STATUS ITEMID 7 No connection", 1000)) << Join(App.Calls());
    EXPECT_EQ(-1, phone.CallId.load());
    EXPECT_EQ(0, phone.SpeakerPeak.load());
}

// Without echo cancelling the far end's speech reaches the speaker and the
// microphone reaches the far end unchanged (within the line's coding).
TEST_F(PhoneLine, WithoutEchoCancellingBothDirectionsPassUnchanged) {
    std::vector<short> farSpeech = Speech(2000, 12000, 11);
    std::vector<short> mic = Speech(6000, 12000, 29);
    WriteWav("far.wav", farSpeech);
    Card.Microphone(mic);
    ASSERT_TRUE(Ok("outgoing to 5557 answer after 1 play far.wav record heard.wav hangup after 3"));
    TESTPHONE phone(&App);
    Call(phone, "5557");

    // Every frame the speaker played after the ring-back tone is one of the
    // far end's speech, in order; every frame the far end got is one of the
    // microphone's (whole recorder buffers), in order.
    std::string why;
    int played = FramesInOrder(Played(), std::vector<int16_t>(farSpeech.begin(), farSpeech.end()), false, &why);
    // (A loaded machine makes the player drop many; what is played is checked.)
    EXPECT_GE(played, 8) << why;
    std::vector<int16_t> sent = Sent(1);
    int heard = FramesInOrder(sent, std::vector<int16_t>(mic.begin(), mic.end()), true, &why);
    EXPECT_GE(heard, 16) << why << " (" << sent.size() << " samples sent)";
    EXPECT_TRUE(phone.Has("info Call set up")) << Join(phone.Events());
    EXPECT_FALSE(phone.Has("box 2989")) << Join(phone.Events());
    EXPECT_NE("", App.WaitFor("DeviceInfoFunction STATUS ITEMID 7 Duration 0:", 1000)) << Join(App.Calls());
    EXPECT_GT(phone.Repaints.load(), 0);
}

// With the speaker's sound coming back into the microphone (10 ms late, 6 dB
// down, a 100 ms tail), the far end gets far less of its own speech back
// with echo cancelling than in the same call without it.
TEST_F(PhoneLine, EchoCancellingReducesTheEchoTheFarEndHears) {
    WriteWav("far.wav", Speech(7000, 12000, 5));
    Card.Echo(10, -6, 100);
    double left[2];
    for (int cancel = 0; cancel < 2; cancel++) {
        App.Settings["IsdnPhoneCancelEcho"] = cancel ? "1" : "0";
        ASSERT_TRUE(Ok("outgoing to 5557 answer after 0.2 play far.wav hangup after 7.5"));
        TESTPHONE phone(&App);
        Call(phone, "5557");
        std::vector<int16_t> sent = Sent(cancel + 1);
        // The second half of what was sent (the canceller has settled), per
        // sample: a busy line drops blocks, and the count differs.
        ASSERT_GT(sent.size(), 8000u);
        left[cancel] = Power(sent, sent.size() / 2, sent.size()) / (double)(sent.size() - sent.size() / 2);
    }
    ASSERT_GT(left[0], 1000.0) << "the echo reached the far end without cancelling";
    double reduction = 10 * std::log10(left[0] / std::max(left[1], 1.0));
    RecordProperty("echo_reduction_db", std::to_string(reduction));
    printf("echo at the far end: %.1f dB less with cancelling\n", reduction);
    // The bound is low: under Wine on a loaded machine the wave devices'
    // timing jitters by tens of milliseconds and the canceller keeps
    // re-adapting (6 to 15 dB measured at a load of 20 on 8 cores); the
    // canceller's own figures are echo_bench's. Without cancelling, or with
    // the reference out of step, nothing goes (0 dB or less).
    EXPECT_GE(reduction, 3.0) << "echo without cancelling " << left[0] << ", with " << left[1];
}

// The far end answers after in-band progress and hangs up with in-band
// information: the line stays up, "DISCONNECTED", and the hang-up timer of
// 5 s starts once; the hang-up it presses ends the call.
TEST_F(PhoneLine, AnInBandHangUpStartsTheHangUpTimer) {
    ASSERT_TRUE(Ok("outgoing to 5558 progress answer after 1 hangup inband after 1"));
    TESTPHONE phone(&App);
    Call(phone, "5558", [&](ISDNIO &) {
        EXPECT_TRUE(WaitUntil([&] { return phone.Has("timer 5000"); }));
        phone.Stopping = 1;   // the timer presses the hang-up button
    });
    std::vector<std::string> e = phone.Events();
    EXPECT_EQ(1, (int)std::count(e.begin(), e.end(), "timer 5000")) << Join(e);
    EXPECT_EQ("1", phone.OnlineAtTimer) << "the line was still up";
    EXPECT_TRUE(phone.Has("timer stopped")) << Join(e);
    EXPECT_EQ(0, phone.Stopping.load());
}

// A key during the call: the far end hears the key between two silences
// (the microphone muted 250 ms before and 500 ms after the tone), the
// speaker plays it too.
TEST_F(PhoneLine, AKeyMutesBothWaysAndTheFarEndHearsIt) {
    WriteWav("far.wav", Tone(1000, 5000, 8000));
    Card.Microphone(Tone(600, 8000, 10000));
    ASSERT_TRUE(Ok("outgoing to 5557 answer after 0.2 play far.wav hangup after 4"));
    TESTPHONE phone(&App);
    Call(phone, "5557", [&](ISDNIO &dev) {
        ASSERT_TRUE(WaitUntil([&] { return Info(dev, "CALLING_PROGRESS") == "CONNECTED"; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        auto t0 = std::chrono::steady_clock::now();
        phone.SendDtmf('5');
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                           .count();
        EXPECT_GE(ms, 740);
        EXPECT_EQ(0, phone.TrashMic.load());
    });
    // In time: the microphone stops before the key and comes back well after
    // it (a busy line may split the key's blocks).
    std::string heard = Cmd("show heard 1");
    EXPECT_TRUE(Ok("expect call 1 heard ... tone 600 silence >150ms dtmf 5 ... silence >300ms tone 600")) << heard;
    // As sent: the key's 128 ms once, between the microphone's tone.
    int keys = 0;
    double keyms = 0;
    for (const linesim::HeardSegment &seg : linesim::AnalyzeHeard(Sent(1))) {
        if (seg.kind == linesim::HeardSegment::Dtmf && seg.key == '5') {
            keys++;
            keyms = (double)(seg.end - seg.start) / 8;
        }
    }
    EXPECT_EQ(1, keys);
    EXPECT_NEAR(128, keyms, 30);
    bool keyPlayed = false;
    for (const linesim::HeardSegment &s : linesim::AnalyzeHeard(Played()))
        keyPlayed |= s.kind == linesim::HeardSegment::Dtmf && s.key == '5';
    EXPECT_TRUE(keyPlayed) << "the key on the speaker";
}

// A wave output that does not open: the box, and the call goes on (the
// microphone still reaches the far end).
TEST_F(PhoneLine, AWaveOutputThatFailsShowsTheBoxAndTheCallGoesOn) {
    Card.FailOpen(true);
    Card.Microphone(Tone(600, 5000, 10000));
    ASSERT_TRUE(Ok("outgoing to 5557 answer after 0.2 hangup after 2"));
    TESTPHONE phone(&App);
    Call(phone, "5557");
    std::vector<std::string> e = phone.Events();
    ASSERT_GE(e.size(), 2u) << Join(e);
    EXPECT_EQ("box 2989", e[0]) << Join(e);
    EXPECT_EQ("info Call set up", e[1]) << Join(e);
    // What was sent, as sent (a busy line leaves gaps in what was heard in time).
    double tone = 0;
    for (const linesim::HeardSegment &seg : linesim::AnalyzeHeard(Sent(1)))
        if (seg.kind == linesim::HeardSegment::Tone && std::abs(seg.frequency - 600) < 5)
            tone += (double)(seg.end - seg.start) / 8000;
    EXPECT_GE(tone, 0.5) << Cmd("show heard 1");
    EXPECT_EQ("info Call ended", e.back()) << Join(e);
}

}  // namespace
