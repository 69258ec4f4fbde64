// The answering machine on a line: its own ISDN device through the program's
// "CAPI2032" (the line simulator's adapter library next to this program) and
// the real linesim process as the exchange and the caller. APP is a
// recording stand-in that hands each call over as APP's ring handling does;
// the PC's sound card is the test's. What the caller heard is the
// simulator's own analysis of what the machine sent.
//
// The line runs in real time and the test machine may be busy: the caller
// speaks once the machine records, hangs up once the machine has sent what
// the test waits for, and the waits end on what was sent or reported, with
// limits far above what an idle machine needs. What the caller heard in time
// is checked for the pauses the machine makes (their lower bounds, and upper
// bounds only where they tell the machine's doing from the caller's); the
// sounds themselves are checked on what the machine sent.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/services/answerphone.h"
#include "app/services/remotelockout.h"
#include "app/services/sayit.h"
#include "assertrecorder.h"
#include "fakecallserviceapp.h"
#include "fulldisk.h"
#include "fakesoundcard.h"
#include "heard.h"
#include "logcapture.h"
#include "media.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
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

// Syllables of shaped noise (200 ms voice, 50 ms pause), ending with a syllable.
std::vector<short> Speech(int ms, double peak) {
    std::vector<short> out;
    unsigned state = 4711;
    int n = ms * 8;
    for (int i = 0; i < n; i++) {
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

std::vector<short> Tone(double f, int ms, double amplitude, int silenceMs = 0) {
    std::vector<short> out;
    for (int i = 0; i < ms * 8; i++)
        out.push_back((short)std::lround(amplitude * std::sin(2 * kPi * f * i / 8000.0)));
    out.insert(out.end(), (size_t)silenceMs * 8, 0);
    return out;
}

// A WAV file as the test reads it: its format fields and 16-bit samples.
struct WAVINFO {
    int tag = 0, channels = 0, rate = 0, bits = 0;
    std::vector<short> samples;
};

bool ReadWav(const std::string &path, WAVINFO *w) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (f.size() < 12 || memcmp(f.data(), "RIFF", 4) || memcmp(f.data() + 8, "WAVE", 4))
        return false;
    auto le32 = [&](size_t at) { return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | ((unsigned)f[at + 3] << 24); };
    auto le16 = [&](size_t at) { return f[at] | (f[at + 1] << 8); };
    for (size_t at = 12; at + 8 <= f.size();) {
        size_t size = le32(at + 4);
        if (!memcmp(f.data() + at, "fmt ", 4)) {
            w->tag = le16(at + 8);
            w->channels = le16(at + 10);
            w->rate = (int)le32(at + 12);
            w->bits = le16(at + 22);
        } else if (!memcmp(f.data() + at, "data", 4)) {
            for (size_t i = 0; i + 1 < size && at + 8 + i + 1 < f.size(); i += 2)
                w->samples.push_back((short)le16(at + 8 + i));
        }
        at += 8 + size + (size & 1);
    }
    return w->tag != 0;
}

int PeakOf(const std::vector<short> &s, size_t from = 0, size_t to = (size_t)-1) {
    int peak = 0;
    for (size_t i = from; i < s.size() && i < to; i++)
        peak = std::max(peak, std::abs((int)s[i]));
    return peak;
}

std::string Join(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines)
        out += "  " + l + "\n";
    return out;
}

// The calls must hold lines beginning with these texts, in this order.
void ExpectInOrder(const std::vector<std::string> &calls, const std::vector<std::string> &want) {
    size_t at = 0;
    for (const std::string &w : want) {
        bool found = false;
        for (; at < calls.size(); at++) {
            if (calls[at].compare(0, w.size(), w) == 0) {
                found = true;
                at++;
                break;
            }
        }
        if (!found) {
            ADD_FAILURE() << "not found in order: " << w << "\ncalls:\n" << Join(calls);
            return;
        }
    }
}

std::string Word(const std::string &line, int n) {
    std::string w;
    int i = 0;
    size_t at = 0;
    while (at <= line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        if (i++ == n)
            return line.substr(at, end - at);
        at = end + 1;
    }
    return "";
}

// A clock that the test moves on. It lives as long as the program: the
// machine's threads read it until the fixture has deleted the machine and
// taken the clock back, after the test's own body has returned.
std::atomic<long long> gClockOffset{0};
long long MovedNow() { return OSYS::SystemClock()->Now() + gClockOffset.load(); }
const OSYSCLOCK kMovedClock = {MovedNow, NULL, NULL, NULL, NULL};

// ---- the remote control's PC side: never played, never opened ---------------------

std::vector<std::string> gPcSide;
int NoPlaySound(const char *file) {
    gPcSide.push_back(std::string("PlaySound ") + file);
    return 1;
}
int NoShell(void *, const char *program, const char *) {
    gPcSide.push_back(std::string("ShellExecuteRun ") + program);
    return 1;
}
// Where the playback thread starts the recording, a test may hold it.
std::function<void(ISDNIO *)> gBeforeRecording;
void BeforeRecording(ANSWERPHONE *, ISDNIO *device) {
    if (gBeforeRecording)
        gBeforeRecording(device);
}
const ANSWERPHONESEAMS kPcSide = {NULL, NULL, NoPlaySound, NoShell, NULL, BeforeRecording};

// ---- the committed phrase recording, read by the test itself ---------------------------

// The words of the phrase files: the index lines "WORD=start|length"
// (bytes of 16-bit samples) cut the recording.
class PHRASES {
public:
    bool Load(const std::string &name) {
        std::string dir = ONDEL_PHRASES_DIR;
        std::string error;
        if (!linesim::ReadWavFile(dir + "/" + name + ".wav", &Recording, &error))
            return false;
        std::ifstream in(dir + "/" + name + ".ind");
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t eq = line.find('=');
            if (line.compare(0, 2, "//") == 0 || eq == std::string::npos)
                continue;
            size_t bar = line.find('|', eq);
            if (bar == std::string::npos)
                continue;
            Index[Upper(line.substr(0, eq))] = {atol(line.c_str() + eq + 1), atol(line.c_str() + bar + 1)};
        }
        return !Index.empty();
    }
    // The samples of the words one after the other.
    std::vector<int16_t> Words(const std::vector<std::string> &words) const {
        std::vector<int16_t> out;
        for (const std::string &w : words) {
            auto it = Index.find(Upper(w));
            if (it == Index.end()) {
                if (Upper(w) != "BREAK")
                    ADD_FAILURE() << "no word " << w;
                continue;
            }
            for (long i = it->second.first / 2; i < (it->second.first + it->second.second) / 2; i++)
                out.push_back(Recording[(size_t)i]);
        }
        return out;
    }

private:
    std::vector<int16_t> Recording;
    std::map<std::string, std::pair<long, long>> Index;
    static std::string Upper(std::string s) {
        for (char &c : s)
            c = (char)toupper((unsigned char)c);
        return s;
    }
};

// A sample as the line gave it back: G.711 keeps about four bits of the
// magnitude (the machine's coder may go through mu-law on its way).
bool Near(int heard, int sample) { return std::abs(heard - sample) <= 32 + std::abs(sample) / 16; }

// Where the part lies in the whole at or after from, sample by sample
// within the line's coding; -1 when it does not.
long Find(const std::vector<int16_t> &whole, const std::vector<int16_t> &part, long from = 0) {
    size_t anchor = 0;   // the first loud sample of the part
    while (anchor < part.size() && std::abs((int)part[anchor]) < 1000)
        anchor++;
    if (part.empty() || anchor == part.size() || from < 0)
        return -1;
    for (size_t at = (size_t)from; at + part.size() <= whole.size(); at++) {
        if (!Near(whole[at + anchor], part[anchor]))
            continue;
        size_t i = 0;
        while (i < part.size() && Near(whole[at + i], part[i]))
            i++;
        if (i == part.size())
            return (long)at;
    }
    return -1;
}

// ---- the fixture --------------------------------------------------------------------------

// How long a wait on the line may take at most; an idle machine needs a
// small part of it.
const int kLimitMs = 90000;

class AnswerphoneLine : public ::testing::Test {
protected:
    simpeer::Simulator Sim;
    FAKESOUNDCARD Card;
    FAKECALLSERVICEAPP App;
    HASH Target;
    std::unique_ptr<ANSWERPHONE> Machine;
    std::string Messages;

    static void SetUpTestSuite() {
        ARVEXAPP::SetProgramFolder(ONDEL_PHRASES_DIR);
        WriteWav("announce.wav", Speech(1200, 9000));
        WriteWav("announce8s.wav", Speech(8000, 9000));
        WriteWav("speech5s.wav", Speech(5000, 30000));
        WriteWav("speech2s.wav", Speech(2000, 30000));
        WriteWav("speech3s.wav", Speech(3000, 30000));
        WriteWav("tone600.wav", Tone(600, 2000, 12000));
        WriteWav("loop.wav", Tone(1000, 300, 8000, 200));
    }

    // The program's log of each test, kept in the working folder
    // (log_<test>_<process>.log, so that a repeated run keeps the first
    // run's): a machine that stops on a busy test machine leaves its reason
    // there.
    std::unique_ptr<LOGCAPTURE> Log;

    void SetUp() override {
        Log.reset(new LOGCAPTURE((std::string("log_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                  "_" + std::to_string(GetCurrentProcessId()) + ".log")
                                     .c_str()));
        ASSERT_TRUE(Sim.Start({"--no-router"}));
        std::string where = "127.0.0.1:" + std::to_string(Sim.adapter);
        SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
        Messages = std::string("msgs_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(Messages);
        fs::create_directories(Messages);
        App.MessagesDir = Messages;
        App.Settings["LocalCountry"] = "49";
        // An own-number entry as the list loader completes it.
        const char *keys[][2] = {
            {"Number", "5551"}, {"FonPickupTime", "0"}, {"FonSound", "announce.wav"}, {"FonDoAltSound", "0"},
            {"FonAltSound", ""}, {"FonAltSchedule", ""}, {"FonUseRandomAnnouncement", "0"},
            {"FonNextCallAsSound", "0"}, {"FonDoRemoteNumber", "0"}, {"FonRemoteNumber", ""},
            {"FonDoExtended", "0"}, {"FonExtendedDir", ""}, {"FonDoRecord", "2"}, {"FonDoNotPlayBeep", "0"},
            {"FonLoopSound", ""}, {"FonPlayDuringRecord", "1"}, {"FonExecuteAfterHookup", ""},
            {"FonExecuteAfterHangup", ""}, {"FonDoRemoteCode", "0"}, {"FonRemoteCode", ""},
            {"FonPlaybackAllNumbers", "0"}, {"FonRemoteEvents", ""}, {"DoNotify", "0"}};
        for (auto &kv : keys)
            Target[kv[0]] = kv[1];
        gPcSide.clear();
        ANSWERPHONE::SetSeams(&kPcSide);
        REMOTELOCKOUT::Instance().Reset();
    }

    void TearDown() override {
        Machine.reset();
        gBeforeRecording = nullptr;
        ANSWERPHONE::SetSeams(NULL);
        int code = 0;
        Sim.Quit(&code);
        OSYS::SetClock(NULL);
        gClockOffset = 0;
        REMOTELOCKOUT::Instance().Reset();
    }

    std::string Cmd(const std::string &line) { return Sim.Command(line); }
    bool Ok(const std::string &line) {
        std::string a = Cmd(line);
        if (a.compare(0, 2, "OK") == 0)
            return true;
        ADD_FAILURE() << line << ": " << a;
        return false;
    }

    // Makes the machine and waits until its device listens for calls.
    void Start() {
        Machine.reset(new ANSWERPHONE(&Target, "1", &App));
        App.Machine = Machine.get();
        WaitListening();
    }
    void WaitListening() {
        // The answer of one wait comes within the control connection's time-out.
        for (int i = 0; i < 6; i++)
            if (Cmd("wait listen cip 16 within 10") == "OK")
                return;
        FAIL() << "the machine does not listen: " << Cmd("show applications");
    }
    // Waits until the condition holds; false when it has not within ms.
    static bool WaitUntil(const std::function<bool()> &condition, int ms = kLimitMs) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (condition())
                return true;
            Sleep(50);
        }
        return condition();
    }
    // The caller speaks once the machine records the call: the file plays,
    // and the caller hangs up once ms of the line's audio from then on have
    // been handed to the machine (a busy machine may take them late). The
    // file begins where the line's audio stands when the simulator takes the
    // command: the count of blocks read after it lies at or behind that.
    void SpeakThenHangUp(int call, const std::string &id, const std::string &file, int ms) {
        ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Recording", kLimitMs), "") << Join(App.Calls());
        std::string c = std::to_string(call);
        ASSERT_TRUE(Ok("call " + c + " play " + file));
        long until = (CallValue(call, "voiceblocks") + ms / 20) * 160;
        EXPECT_TRUE(WaitUntil([&] { return CallValue(call, "sent") >= until; })) << Cmd("show call " + c);
        ASSERT_TRUE(Ok("call " + c + " hangup"));
    }
    // The machine's call id, from the hand-over; "" and a failure that says
    // so when none came (the waits after it would each run to their limit).
    std::string HandedOver() {
        std::string line = App.WaitFor("HandOver ", kLimitMs);
        EXPECT_NE(line, "") << "no hand-over\n" << Join(App.Calls());
        return Word(line, 1);
    }

    // "call in ..." and its simulator call number.
    int Call(const std::string &words) {
        std::string a = Cmd("call in from 0301234 national to 5551 voice " + words);
        EXPECT_EQ(a.compare(0, 7, "OK call"), 0) << a;
        return atoi(a.c_str() + 8);
    }

    // The call id of the machine's finished call, from its FinishCall line.
    std::string Finished(int ms = kLimitMs) {
        std::string f = App.WaitFor("FinishCall ", ms);
        EXPECT_NE(f, "") << "no FinishCall\n" << Join(App.Calls());
        return f;
    }

    // What the caller heard, in time: the pauses are there. A machine that
    // is slow to feed the line (a busy test machine) leaves gaps in it too,
    // so the pauses are checked with a floor and a generous ceiling.
    std::string Heard(int call) { return Cmd("show heard " + std::to_string(call)); }
    // What the machine sent, as it sent it (no time between the blocks): the
    // sounds, tones and written silences are exact whatever the load.
    std::vector<linesim::HeardSegment> Sent(int call) {
        std::string file = "sent_" + std::to_string(call) + ".wav";
        fs::remove(file);
        std::string a = Cmd("save recorded " + std::to_string(call) + " " + file + " pcm");
        EXPECT_EQ(a.compare(0, 2, "OK"), 0) << a;
        std::vector<int16_t> samples;
        std::string error;
        EXPECT_TRUE(linesim::ReadWavFile(file, &samples, &error)) << error;
        return linesim::AnalyzeHeard(samples);
    }
    // The sent audio matches one of the patterns, separated by " | ".
    void ExpectSent(int call, const std::string &patterns) {
        std::vector<linesim::HeardSegment> segs = Sent(call);
        std::string why;
        for (size_t at = 0; at <= patterns.size();) {
            size_t end = patterns.find(" | ", at);
            if (end == std::string::npos)
                end = patterns.size();
            why = Match(segs, patterns.substr(at, end - at));
            if (why.empty())
                return;
            at = end + 3;
        }
        ADD_FAILURE() << "sent: " << patterns << "\n" << why;
    }
    static std::string Match(const std::vector<linesim::HeardSegment> &segs, const std::string &pattern) {
        std::vector<std::string> words;
        for (size_t at = 0; at < pattern.size();) {
            size_t end = pattern.find(' ', at);
            if (end == std::string::npos)
                end = pattern.size();
            if (end > at)
                words.push_back(pattern.substr(at, end - at));
            at = end + 1;
        }
        return linesim::MatchHeard(segs, words);
    }
    // What the machine sent, as 16-bit samples of the line.
    std::vector<int16_t> SentSamples(int call) {
        std::string file = "sentpcm_" + std::to_string(call) + ".wav";
        fs::remove(file);
        std::string a = Cmd("save recorded " + std::to_string(call) + " " + file + " pcm");
        EXPECT_EQ(a.compare(0, 2, "OK"), 0) << a;
        std::vector<int16_t> samples;
        std::string error;
        EXPECT_TRUE(linesim::ReadWavFile(file, &samples, &error)) << error;
        return samples;
    }
    // Waits until the machine has sent the samples (within the line's
    // coding) at or after from; where they begin, -1 when they do not come.
    long WaitSent(int call, const std::vector<int16_t> &part, long from = 0) {
        long at = -1;
        WaitUntil([&] { return (at = Find(SentSamples(call), part, from)) >= 0; });
        return at;
    }
    // Waits until what the machine sent matches the pattern.
    bool WaitSentMatch(int call, const std::string &pattern) {
        return WaitUntil([&] { return Match(Sent(call), pattern).empty(); });
    }
    // A number of "show call" ("recorded", "lostblocks" ...).
    long CallValue(int call, const std::string &key) {
        std::string show = Cmd("show call " + std::to_string(call));
        size_t at = show.find("\n" + key + "=");
        return at == std::string::npos ? -1 : atol(show.c_str() + at + key.size() + 2);
    }
    // Waits until the machine sends audio into the call (its playback runs).
    void WaitSending(int call, int limitMs = kLimitMs) {
        for (int waited = 0; waited < limitMs; waited += 50) {
            if (CallValue(call, "recorded") > 0)
                return;
            Sleep(50);
        }
        ADD_FAILURE() << "the machine sends nothing";
    }
    std::vector<std::string> MessageFiles() {
        std::vector<std::string> out;
        if (fs::exists(Messages))
            for (auto &e : fs::directory_iterator(Messages))
                out.push_back(e.path().filename().string());
        return out;
    }
};

}  // namespace

// Five seconds of speech, then the caller hangs up: the message is reported
// and kept as 16-bit 8 kHz WAV, normalised to 28000 and cut by half a second
// of the hang-up; the caller heard the announcement, 500 ms, the beep; the
// PC played what was recorded; the programs ran after pickup and hang-up.
//
// The caller answers the beep at once: the simulator starts the speech with
// its first block after the line has carried the announcement and the beep
// (1.2 s + 333 ms). The machine is held where it starts the recording until
// the first 200 ms of the speech have come and the machine has read them:
// the message still begins with the speech's first sample.
TEST_F(AnswerphoneLine, FiveSecondsOfSpeechMakeAMessage) {
    Target["FonExecuteAfterHookup"] = "hook.exe";
    Target["FonExecuteAfterHangup"] = "#hang.exe";
    // What the hold shares with the playback thread; it outlives the test's
    // body (the machine ends in TearDown).
    struct HOLD {
        std::atomic<int> Call{0};
        std::atomic<int> Held{0};   // 1: the speech had come and was read; -1: it did not come
    };
    auto hold = std::make_shared<HOLD>();
    gBeforeRecording = [this, hold](ISDNIO *device) {
        const long held = 200 * 8;   // bytes of the speech read before the recording starts
        long cueat = -1;
        STRING received;
        bool came = WaitUntil([&] {
            cueat = CallValue(hold->Call, "cueat");
            return cueat >= 0 && CallValue(hold->Call, "sent") >= cueat + held;
        });
        bool read = came && WaitUntil([&] {
            return device->GetInfo(&received, "TOTAL_BYTES_RECEIVED")->ToInt64() >= cueat + held &&
                   device->GetNumAvail() == 0;
        });
        hold->Held = read ? 1 : -1;
    };
    Start();
    int call = Call("play speech5s.wav after heard 1533ms");
    hold->Call = call;
    std::string id = HandedOver();
    ASSERT_NE(id, "");
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Recording", kLimitMs), "") << Join(App.Calls());
    ASSERT_EQ(hold->Held.load(), 1) << "the speech did not reach the machine before the recording\n"
                              << Cmd("show call " + std::to_string(call));
    // The caller hangs up once 5.5 s from the speech's start have reached the machine.
    long cueat = CallValue(call, "cueat");
    long cueconf = CallValue(call, "cueconf");
    ASSERT_GE(cueat, 0);
    ASSERT_GE(cueconf, 0);
    EXPECT_TRUE(WaitUntil([&] { return CallValue(call, "sent") >= cueat + 5500 * 8; }))
        << Cmd("show call " + std::to_string(call));
    ASSERT_TRUE(Ok("call " + std::to_string(call) + " hangup"));
    std::string finish = Finished();
    std::string message = App.WaitFor("DeviceInfoFunction MESSAGE");
    ASSERT_NE(App.WaitFor("SetOwner " + id + " <NULL>"), "");
    ExpectInOrder(App.Calls(), {"Subsys RING FROM N0301234 TO 5551 ID " + id, "HandOver " + id,
                                "SetOwner " + id + " ANSWERPHONE", "RunProgram hook.exe|\"5551\" \"0301234\"|Ondel|0",
                                "SetCallStatus " + id + " Announcing", "SetCallStatus " + id + " Recording",
                                "RunProgram #hang.exe|\"5551\" \"0301234\"|Ondel|0",
                                "DeviceInfoFunction MESSAGE ITEMID " + id + " DURATION ",
                                "FinishCall " + id + " <none> MESSAGE", "SetOwner " + id + " <NULL>"});
    EXPECT_EQ(App.Count("FinishCall"), 1);

    // The report: "MESSAGE ITEMID id DURATION s FILE path".
    int duration = atoi(Word(message, 5).c_str());
    EXPECT_GE(duration, 5) << message;
    EXPECT_LT(duration, kLimitMs / 1000) << message;
    std::string path = message.substr(message.find(" FILE ") + 6);
    std::vector<std::string> files = MessageFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(path, Messages + "\\" + files[0]);
    EXPECT_EQ(files[0].substr(0, 13), "5551-0301234-");

    WAVINFO wav;
    ASSERT_TRUE(ReadWav(Messages + "/" + files[0], &wav));
    EXPECT_EQ(wav.tag, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.rate, 8000);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(PeakOf(wav.samples), 28000);
    // Every recorded byte also went to the PC's sound card: the message is
    // that recording less its last half second.
    ASSERT_EQ(Card.Openings().size(), 1u);
    EXPECT_EQ(Card.Openings()[0].Rate, 8000);
    EXPECT_EQ(Card.Openings()[0].Bits, 16);
    EXPECT_EQ(Card.Played().size(), wav.samples.size() + 4000);
    EXPECT_EQ(Card.Closes(), 1);

    // The message is what the line brought after the beep's last block was
    // confirmed: the blocks that waited for the machine then (none on a
    // machine that keeps up), silence, and from there the speech whole, from
    // its first sample to its last; neither announcement nor beep.
    // (The speech reaches 28000 already: the normalisation only cuts its
    // peaks there.)
    std::vector<int16_t> speech;
    for (short v : Speech(5000, 30000))
        speech.push_back((int16_t)std::max(-28000, std::min(28000, (int)v)));
    long lead = cueat - cueconf;
    EXPECT_EQ(Find(wav.samples, speech), lead) << "cueat=" << cueat << " cueconf=" << cueconf;
    EXPECT_LT(PeakOf(wav.samples, 0, (size_t)std::max(0L, lead)), 100);

    // What the caller heard: the announcement, 500 ms, the beep.
    ExpectSent(call, "start sound 1.2s tone 880 333ms level 8192 end");
    EXPECT_TRUE(Ok("expect call " + std::to_string(call) + " heard ... sound silence >450ms tone 880 ... silence end"))
        << Heard(call);
}

// A machine that falls behind the line (here the PC's sound card takes
// 100 ms for every 50 ms of the caller): when the caller hangs up, what the
// line brought before is still read into the message, whose end is cut as
// usual; no word of the caller is lost.
TEST_F(AnswerphoneLine, ABusyMachineKeepsTheCallersLastWords) {
    Card.SlowWrites(100);
    Start();
    int call = Call("");
    std::string id = HandedOver();
    SpeakThenHangUp(call, id, "speech3s.wav", 4000);
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " <none> MESSAGE");
    std::vector<std::string> files = MessageFiles();
    ASSERT_EQ(files.size(), 1u);
    WAVINFO wav;
    ASSERT_TRUE(ReadWav(Messages + "/" + files[0], &wav));
    EXPECT_EQ(Card.Played().size(), wav.samples.size() + 4000);
    // The twelve syllables of the three seconds (200 ms each, 50 ms apart),
    // counted in 10-ms windows.
    int syllables = 0;
    bool loud = false;
    for (size_t at = 0; at + 80 <= wav.samples.size(); at += 80) {
        bool now = PeakOf(wav.samples, at, at + 80) >= 3000;
        syllables += now && !loud;
        loud = now;
    }
    EXPECT_EQ(syllables, 12) << wav.samples.size() << " samples";
}

// The caller hangs up during the announcement: no message, no file, the
// call ends as "DROPPED" with status word 1.
TEST_F(AnswerphoneLine, HangupDuringTheAnnouncement) {
    Target["FonSound"] = "announce8s.wav";
    Start();
    int call = Call("");
    std::string id = HandedOver();
    WaitSending(call);
    ASSERT_TRUE(Ok("call " + std::to_string(call) + " hangup"));
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " Hung up DROPPED");
    EXPECT_EQ(App.Count("DeviceInfoFunction"), 0);
    EXPECT_EQ(App.Count("SetCallStatus " + id + " Recording"), 0);
    EXPECT_TRUE(MessageFiles().empty());
    EXPECT_TRUE(Card.Openings().size() <= 1u && Card.Played().empty());
    // The eight-second announcement was cut short by the hang-up.
    ExpectSent(call, "start sound <6s end | start sound <6s silence <100ms end");
}

// "FonDoRecord" 0: the announcement, then the machine clears the call about
// 500 ms later (the caller would stay two minutes); no beep.
TEST_F(AnswerphoneLine, AnnouncementOnly) {
    Target["FonDoRecord"] = "0";
    Start();
    int call = Call("hangup after 120");
    std::string finish = Finished();
    std::string id = HandedOver();
    EXPECT_EQ(finish, "FinishCall " + id + " Hung up DROPPED");
    std::string c = std::to_string(call);
    EXPECT_TRUE(Ok("expect call " + c + " state ended")) << Cmd("show call " + c);
    ExpectSent(call, "start sound 1.2s end");
    EXPECT_TRUE(Ok("expect call " + c + " heard ... sound silence >450ms end")) << Heard(call);
    EXPECT_TRUE(MessageFiles().empty());
}

// Announcements recorded at other rates are resampled to the line's before
// they play: the caller hears the tone at its pitch and for its length.
class AnswerphoneRates : public AnswerphoneLine, public ::testing::WithParamInterface<unsigned> {};

TEST_P(AnswerphoneRates, AnAnnouncementOfAnotherRateKeepsItsPitchAndLength) {
    const unsigned rate = GetParam();
    std::string name = "tone1000_" + std::to_string(rate) + ".wav";
    {
        const unsigned samples = rate / 2;   // half a second
        std::vector<unsigned char> f = {'R', 'I', 'F', 'F'};
        auto u32 = [&](unsigned v) {
            for (int i = 0; i < 4; i++)
                f.push_back((unsigned char)(v >> (8 * i)));
        };
        auto u16 = [&](unsigned v) {
            f.push_back((unsigned char)v);
            f.push_back((unsigned char)(v >> 8));
        };
        u32(36 + samples * 2);
        f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        u32(16);
        u16(1);
        u16(1);
        u32(rate);
        u32(rate * 2);
        u16(2);
        u16(16);
        f.insert(f.end(), {'d', 'a', 't', 'a'});
        u32(samples * 2);
        for (unsigned i = 0; i < samples; i++)
            u16((unsigned short)(short)(8000 * std::sin(2 * 3.14159265358979 * 1000.0 * i / rate)));
        std::ofstream(name, std::ios::binary).write((const char *)f.data(), (std::streamsize)f.size());
    }
    Target["FonDoRecord"] = "0";
    Target["FonSound"] = name.c_str();
    Start();
    int call = Call("hangup after 120");
    std::string id = HandedOver();
    EXPECT_EQ(Finished(), "FinishCall " + id + " Hung up DROPPED");
    ExpectSent(call, "start tone 1000 500ms end");
}

INSTANTIATE_TEST_SUITE_P(Rates, AnswerphoneRates, ::testing::Values(16000u, 44100u));

// "FonNextCallAsSound": no announcement file, so the error signal, then the
// beep although "FonDoNotPlayBeep" is set; the recording is the message and
// the new "FonSound", and the key goes back to "0".
TEST_F(AnswerphoneLine, NextCallRecordsTheAnnouncement) {
    fs::remove("newann.wav");
    Target["FonNextCallAsSound"] = "1";
    Target["FonDoNotPlayBeep"] = "1";
    Target["FonSound"] = "newann.wav";
    Start();
    int call = Call("");
    std::string id = HandedOver();
    SpeakThenHangUp(call, id, "speech2s.wav", 2500);
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " New announcement MESSAGE");
    ExpectInOrder(App.Calls(), {"DeviceInfoFunction MESSAGE ITEMID " + id, "SaveLists 0 0 1", "FinishCall " + id});
    EXPECT_EQ(std::string(Target["FonNextCallAsSound"].Buffer), "0");
    std::vector<std::string> files = MessageFiles();
    ASSERT_EQ(files.size(), 1u);
    WAVINFO msg, ann;
    ASSERT_TRUE(ReadWav(Messages + "/" + files[0], &msg));
    ASSERT_TRUE(ReadWav("newann.wav", &ann));
    EXPECT_EQ(ann.bits, 16);
    EXPECT_EQ(ann.samples, msg.samples);
    EXPECT_EQ(PeakOf(ann.samples), 28000);
    ExpectSent(call, "start tone 2000 666ms silence 333ms tone 2000 666ms silence 333ms tone 880 333ms level 8192 end");
    EXPECT_TRUE(Ok("expect call " + std::to_string(call) + " heard ... tone 2000 silence >780ms tone 880"))
        << Heard(call);
}

// A loop sound: after the announcement and the beep it plays over and over
// until the caller hangs up; nothing is recorded.
TEST_F(AnswerphoneLine, LoopSoundRepeats) {
    Target["FonLoopSound"] = "loop.wav";
    Start();
    int call = Call("");
    std::string id = HandedOver();
    ASSERT_NE(id, "");
    // Three rounds of the loop, then the caller hangs up. Without them the
    // test ends here: the waits below would only add their limits.
    const std::string loop = "start sound 1.2s tone 880 333ms tone 1000 300ms silence 200ms tone 1000 300ms "
                             "silence 200ms tone 1000";
    ASSERT_TRUE(WaitSentMatch(call, loop)) << Match(Sent(call), loop);
    ASSERT_TRUE(Ok("call " + std::to_string(call) + " hangup"));
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " Hung up DROPPED");
    EXPECT_EQ(App.Count("SetCallStatus " + id + " Recording"), 0);
    EXPECT_TRUE(MessageFiles().empty());
    EXPECT_TRUE(Ok("expect call " + std::to_string(call) + " heard ... sound silence >450ms tone 880"))
        << Heard(call);
}

// "LocalCountry" 1 on a mu-law line: the caller hears the beep at its level,
// and the caller's tone comes through into the message.
TEST_F(AnswerphoneLine, MulawLine) {
    ASSERT_TRUE(Ok("line law ulaw"));
    App.Settings["LocalCountry"] = "1";
    Start();
    int call = Call("");
    std::string id = HandedOver();
    SpeakThenHangUp(call, id, "tone600.wav", 2500);
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " <none> MESSAGE");
    // Read as mu-law by the line: an A-law beep would not be a clean 880 Hz at its level.
    ExpectSent(call, "start sound 1.2s tone 880 333ms level 8192 end");
    EXPECT_TRUE(Ok("expect call " + std::to_string(call) + " heard ... silence >450ms tone 880 ... silence end"))
        << Heard(call);
    std::vector<std::string> files = MessageFiles();
    ASSERT_EQ(files.size(), 1u);
    WAVINFO msg;
    ASSERT_TRUE(ReadWav(Messages + "/" + files[0], &msg));
    std::vector<int16_t> samples(msg.samples.begin(), msg.samples.end());
    bool tone = false;
    std::string seen;
    for (const linesim::HeardSegment &s : linesim::AnalyzeHeard(samples)) {
        seen += linesim::FormatSegment(s) + "\n";
        if (s.kind == linesim::HeardSegment::Tone && std::fabs(s.frequency - 600) < 3 && s.end - s.start > 8000)
            tone = true;
    }
    EXPECT_TRUE(tone) << seen;
}

// The 600-second limit, through the clock: the machine drops the call and
// keeps the message.
TEST_F(AnswerphoneLine, SixHundredSecondsEndTheCall) {
    OSYS::SetClock(&kMovedClock);
    Start();
    // The caller speaks and stays on the line.
    int call = Call("play speech5s.wav");
    std::string id = HandedOver();
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Recording", kLimitMs), "");
    Sleep(2500);
    // Ten minutes on the machine's clock (a literal: the limit is the
    // product's, not whatever the constant says).
    gClockOffset = 600;
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " <none> MESSAGE");
    std::string message = App.WaitFor("DeviceInfoFunction MESSAGE");
    int duration = atoi(Word(message, 5).c_str());
    EXPECT_GE(duration, 600);
    EXPECT_LT(duration, 600 + kLimitMs / 1000);
    // The machine cleared the call: the caller never hangs up.
    std::string show = Cmd("show call " + std::to_string(call));
    EXPECT_NE(show.find("state=ended"), std::string::npos) << show;
    EXPECT_EQ(MessageFiles().size(), 1u);
}

// A call that rings and is given up makes the accept fail: its hand-over is
// cleared, so the next call, whose id comes only after its connection, is
// not taken for the one before.
TEST_F(AnswerphoneLine, FailedAcceptThenAGoodCall) {
    Target["FonPickupTime"] = "3";
    Start();
    int gone = Call("giveup after 1");
    std::string first = HandedOver();
    ASSERT_NE(first, "");
    ASSERT_EQ(Cmd("wait call " + std::to_string(gone) + " ended within 15"), "OK");
    Sleep(1500);   // the machine has seen it and listens again
    App.HandOverDelayMs = 1500;
    App.Action = 128;
    WaitListening();
    int call = Call("");
    std::vector<std::string> handovers;
    WaitUntil([&] {
        handovers.clear();
        for (const std::string &l : App.Calls())
            if (l.compare(0, 9, "HandOver ") == 0)
                handovers.push_back(Word(l, 1));
        return handovers.size() >= 2;
    });
    ASSERT_EQ(handovers.size(), 2u) << Join(App.Calls());
    std::string second = handovers[1];
    SpeakThenHangUp(call, second, "speech2s.wav", 2500);
    std::string finish = Finished();
    EXPECT_NE(second, first);
    EXPECT_EQ(App.Count("SetOwner " + first), 0) << Join(App.Calls());
    EXPECT_EQ(App.Count("SetOwner " + second + " ANSWERPHONE"), 1) << Join(App.Calls());
    EXPECT_EQ(finish, "FinishCall " + second + " <none> MESSAGE");
    EXPECT_TRUE(Ok("expect call " + std::to_string(call) + " state ended"));
}

// The messages folder disappears during the call: the message cannot be
// written, so it is not reported; the call ends as "DROPPED", its record
// says the message was not saved, the user is told, and the log names the
// file and the error.
TEST_F(AnswerphoneLine, MessageThatCannotBeWritten) {
    LOGCAPTURE log("answerphone_nofolder.log");
    Start();
    int call = Call("");
    std::string id = HandedOver();
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Recording", kLimitMs), "");
    fs::remove_all(Messages);
    SpeakThenHangUp(call, id, "speech2s.wav", 2500);
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " Not saved: write error DROPPED");
    EXPECT_EQ(App.Count("DeviceInfoFunction MESSAGE"), 0) << Join(App.Calls());
    EXPECT_EQ(App.Count("Notice Write error: 0301234"), 1) << Join(App.Calls());
    EXPECT_FALSE(fs::exists(Messages));
    std::string text = log.Text();
    size_t at = text.find("ANSWERPHONE: the message " + Messages + "\\5551-0301234-");
    ASSERT_NE(at, std::string::npos) << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find(".wav cannot be written: "), std::string::npos) << line;
    EXPECT_GT(line.size(), line.find("written: ") + 10) << line;
}

// A message on a disk that fills up during the call (the tests' small disk,
// run by the registration that mounts it): the beginning that fits stays
// as a valid, shorter message, the record says it was cut short with the
// seconds kept, and the user is told; with the disk full from the start no
// file stays at all (an empty WAV file stayed before), the record says the
// message was not saved, and the user is told.
TEST_F(AnswerphoneLine, FullDiskKeepsWhatFitsAndSaysSo) {
    fs::path disk = FullDiskFolder();
    if (disk.empty())
        GTEST_SKIP() << "run by test_answerphone_win32_fulldisk, which mounts the disk";
    fs::path folder = disk / "answerphone";
    fs::remove_all(folder);
    fs::create_directories(folder);
    App.MessagesDir = folder.string();
    AssertRecorder reports;
    Start();
    int call = Call("");
    std::string id = HandedOver();
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Recording", kLimitMs), "");
    ASSERT_GT(FillDisk(folder, 24 * 1024), 8 * 1024);
    SpeakThenHangUp(call, id, "speech3s.wav", 3500);
    std::string finish = Finished();
    std::string message = App.WaitFor("DeviceInfoFunction MESSAGE");
    ASSERT_NE(message, "") << Join(App.Calls());
    int seconds = atoi(Word(message, 5).c_str());
    EXPECT_LT(seconds, 3) << message;
    EXPECT_EQ(finish, "FinishCall " + id + " Cut short: disk full (" + std::to_string(seconds) + " s) MESSAGE");
    EXPECT_EQ(App.Count("Notice Cut short: 0301234, " + std::to_string(seconds) + " s kept"), 1) << Join(App.Calls());
    std::string path = message.substr(message.find(" FILE ") + 6);
    WAVINFO wav;
    ASSERT_TRUE(ReadWav(path, &wav)) << path;
    EXPECT_EQ(wav.rate, 8000);
    EXPECT_GT(wav.samples.size(), 4000u);
    EXPECT_LT(wav.samples.size(), 3u * 8000);

    // The disk full from the start of the next message.
    FillDisk(folder, 0);
    WaitListening();
    int second = Call("");
    ASSERT_TRUE(WaitUntil([&] { return App.Count("HandOver ") == 2; })) << Join(App.Calls());
    std::string id2;
    for (const std::string &l : App.Calls())
        if (l.compare(0, 9, "HandOver ") == 0)
            id2 = Word(l, 1);
    ASSERT_NE(App.WaitFor("SetCallStatus " + id2 + " Recording", kLimitMs), "") << Join(App.Calls());
    SpeakThenHangUp(second, id2, "speech2s.wav", 2500);
    ASSERT_NE(App.WaitFor("FinishCall " + id2, kLimitMs), "") << Join(App.Calls());
    EXPECT_EQ(App.WaitFor("FinishCall " + id2), "FinishCall " + id2 + " Not saved: disk full DROPPED");
    EXPECT_EQ(App.Count("DeviceInfoFunction MESSAGE"), 1) << Join(App.Calls());
    EXPECT_EQ(App.Count("Notice Full disk: 0301234"), 1) << Join(App.Calls());
    int wavs = 0;
    for (auto &e : fs::directory_iterator(folder))
        wavs += e.path().extension() == ".wav";
    EXPECT_EQ(wavs, 1) << "the first message only: no empty file";
    EXPECT_EQ(0u, reports.Count());
    Machine.reset();
    fs::remove_all(folder);
}

// An announcement at a rate no line has (60 KB at 1 Hz would be 0.9 GB at
// the line's rate and seconds of silence) is refused at load: the caller
// hears the error signal and the beep at once, as for a missing file.
TEST_F(AnswerphoneLine, AnAnnouncementAtAnOddRateFallsBackToTheBeep) {
    {
        std::vector<unsigned char> f = {'R', 'I', 'F', 'F'};
        auto u32 = [&](unsigned v) {
            for (int i = 0; i < 4; i++)
                f.push_back((unsigned char)(v >> (8 * i)));
        };
        auto u16 = [&](unsigned v) {
            f.push_back((unsigned char)v);
            f.push_back((unsigned char)(v >> 8));
        };
        u32(36 + 60000);
        f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        u32(16);
        u16(1);
        u16(1);
        u32(1);
        u32(2);
        u16(2);
        u16(16);
        f.insert(f.end(), {'d', 'a', 't', 'a'});
        u32(60000);
        for (int i = 0; i < 30000; i++)
            u16((unsigned short)(i % 2 ? 12000 : -12000));
        std::ofstream("onehertz.wav", std::ios::binary).write((const char *)f.data(), (std::streamsize)f.size());
    }
    Target["FonSound"] = "onehertz.wav";
    AssertRecorder reports;
    Start();
    int call = Call("");
    std::string id = HandedOver();
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Recording", kLimitMs), "") << Join(App.Calls());
    ASSERT_TRUE(Ok("call " + std::to_string(call) + " hangup"));
    Finished();
    ExpectSent(call, "start tone 2000 666ms silence 333ms tone 2000 666ms silence 333ms tone 880 333ms level 8192 end");
    EXPECT_EQ(0u, reports.Count());
}

// The call's record leaves the list while the machine records (the user
// deleted it): the machine ends the call, keeps the message and reports
// it, and nothing reaches a report.
TEST_F(AnswerphoneLine, ARecordDeletedDuringTheCallIsNoFault) {
    AssertRecorder reports;
    Start();
    int call = Call("");
    std::string id = HandedOver();
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Recording", kLimitMs), "");
    App.DeviceInfoFunction(("DELETE ITEMID " + id).c_str());
    SpeakThenHangUp(call, id, "speech2s.wav", 2500);
    ASSERT_NE(App.WaitFor("DeviceInfoFunction MESSAGE ITEMID " + id), "") << Join(App.Calls());
    EXPECT_TRUE(WaitUntil([&] { return Cmd("expect call " + std::to_string(call) + " state ended").compare(0, 2, "OK") == 0; }));
    Sleep(500);
    EXPECT_EQ(App.Count("FinishCall " + id), 0) << Join(App.Calls());
    EXPECT_EQ(0u, reports.Count()) << (reports.Count() ? reports.Reports()[0].Condition : "");
    EXPECT_EQ(MessageFiles().size(), 1u);
}

// Deleting the machine during a call ends the call and the worker.
TEST_F(AnswerphoneLine, DeletedDuringACall) {
    Start();
    int call = Call("");
    std::string id = HandedOver();
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Announcing", kLimitMs), "");
    auto t0 = std::chrono::steady_clock::now();
    Machine.reset();
    // Not waiting for the end of the call (nor for ever).
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), kLimitMs / 1000.0);
    EXPECT_EQ(App.Count("FinishCall " + id), 1) << Join(App.Calls());
    EXPECT_TRUE(Ok("expect call " + std::to_string(call) + " state ended")) << Cmd("show call " + std::to_string(call));
    // The device is gone: nobody listens any more.
    EXPECT_EQ(Cmd("show applications").find("cip 0x10012"), std::string::npos);
}

// ---- the remote control on a line -------------------------------------------------------------

// "*" during the announcement of an ordinary call: the rest is skipped, the
// beep comes before the announcement would have ended (the device takes
// about a second ahead of the line, which the caller still hears).
TEST_F(AnswerphoneLine, StarSkipsTheAnnouncement) {
    ASSERT_TRUE(Ok("dtmf tone 100 pause 100"));
    Target["FonSound"] = "announce8s.wav";
    Start();
    int call = Call("");
    std::string c = std::to_string(call);
    std::string id = HandedOver();
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Announcing", kLimitMs), "");
    // The key while the announcement plays (a busy machine may start it late).
    WaitSending(call);
    ASSERT_TRUE(Ok("call " + c + " digits *"));
    // The beep, then two seconds of the caller make the message.
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Recording", kLimitMs), "");
    Sleep(2500);
    ASSERT_TRUE(Ok("call " + c + " hangup"));
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " <none> MESSAGE");
    // The eight seconds of the announcement were cut by the key: the beep
    // follows what was sent of it (which may end in a pause between syllables).
    ExpectSent(call, "start sound <6s tone 880 333ms level 8192 end | "
                     "start sound <6s silence <100ms tone 880 333ms level 8192 end");
    EXPECT_TRUE(Ok("expect call " + c + " heard ... sound <6.5s silence >450ms tone 880 333ms"))
        << Heard(call) << "\nlost blocks " << CallValue(call, "lostblocks");
    EXPECT_TRUE(gPcSide.empty());
}

// The right code during the announcement, then key 1: the caller heard the
// greeting with the count, then the message with its count and its own
// samples; the record became seen; 9 and 9 shut the PC down (the timer of
// the stand-in) after the reply, and the machine cleared the call.
TEST_F(AnswerphoneLine, CodeThenTheFirstMessage) {
    ASSERT_TRUE(Ok("dtmf tone 100 pause 100"));
    Target["FonDoRemoteCode"] = "1";
    Target["FonRemoteCode"] = "9123";
    Target["FonRemoteEvents"] = "\n\n\n\n\n\n\n\n\nShut down\t9|";
    fs::create_directories("remote_files");
    std::vector<short> message = Speech(1000, 12000);
    WriteWav("remote_files/m1.wav", message);
    App.FilesDir = OSYS::GetCurrentDirectory().Buffer;
    App.AddMessage(90000, "5551", GetTime() - 3600, 1, ".\\remote_files\\m1.wav", 0);
    App.AddMessage(90001, "5552", GetTime() - 60, 9, ".\\remote_files\\other.wav", 0);
    PHRASES phrases;
    ASSERT_TRUE(phrases.Load("phrasesenglish"));
    std::vector<int16_t> words = phrases.Words({"PAUSE", "PAUSE", "REMOTE CONTROL ACTIVE", "YOU HAVE", "BREAK", "1",
                                                "BREAK", "MESSAGE", "BREAK", "ONE MESSAGE IS NEW", "BREAK"});
    Start();
    ASSERT_EQ(SAYIT::Instance().GetLanguage(), 9);
    int call = Call("");
    std::string c = std::to_string(call);
    std::string id = HandedOver();
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Announcing", kLimitMs), "");
    ASSERT_TRUE(Ok("call " + c + " digits 9123"));
    EXPECT_TRUE(WaitUntil([&] { return Machine->RemoteState != 0; }));
    ASSERT_EQ(Machine->RemoteState, 1) << "lost blocks " << CallValue(call, "lostblocks");
    // Each key once the reply before it has been sent whole.
    ASSERT_GE(WaitSent(call, words), 0) << "no greeting";
    ASSERT_TRUE(Ok("call " + c + " digits 1"));
    EXPECT_NE(App.WaitFor("DeviceInfoFunction SEEN ITEMID 90000 1", kLimitMs), "") << Join(App.Calls());
    ASSERT_GE(WaitSent(call, phrases.Words({"END OF MESSAGE"})), 0) << "the message does not end";
    // 9 awaits the event, the next 9 picks it.
    ASSERT_TRUE(Ok("call " + c + " digits 9"));
    EXPECT_TRUE(WaitUntil([&] { return Machine->AwaitRemoteEvent != 0; }));
    ASSERT_EQ(Machine->AwaitRemoteEvent, 1) << "lost blocks " << CallValue(call, "lostblocks");
    // The machine takes a key while its tone sounds: the second key waits
    // until the first one's 100 ms are over (one tone is one key).
    Sleep(300);
    ASSERT_TRUE(Ok("call " + c + " digits 9"));
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " Remote control <none>");
    ExpectInOrder(App.Calls(), {"SetCallStatus " + id + " Announcing", "DeviceInfoFunction SEEN ITEMID 90000 1",
                                "StartTimer 2 7500", "FinishCall " + id});
    EXPECT_EQ(App.Count("DeviceInfoFunction MESSAGE"), 0);
    EXPECT_EQ(App.Count("SetCallStatus " + id + " Recording"), 0);
    EXPECT_EQ(App.Value(90000, "MsgSeen"), "1");
    EXPECT_EQ(App.Value(90001, "MsgSeen"), "0");
    EXPECT_TRUE(Ok("expect call " + c + " state ended"));
    EXPECT_TRUE(MessageFiles().empty());
    EXPECT_TRUE(gPcSide.empty());

    // What the caller heard, word by word from the committed phrase recording.
    std::vector<int16_t> sent = SentSamples(call);
    long greeting = Find(sent, words);
    ASSERT_GE(greeting, 0) << "no greeting";
    long count = Find(sent, phrases.Words({"PAUSE", "MESSAGE", "BREAK", "1", "BREAK", "OF", "BREAK", "1"}), greeting);
    ASSERT_GT(count, greeting) << "no count";
    long own = Find(sent, std::vector<int16_t>(message.begin(), message.end()), count);
    ASSERT_GT(own, count) << "not the message's samples";
    long end = Find(sent, phrases.Words({"END OF MESSAGE"}), own);
    EXPECT_EQ(end, own + (long)message.size());
    long done = Find(sent, phrases.Words({"PROCESSING COMPLETE"}), end);
    EXPECT_GT(done, end);
    // The greeting once: the silence after it does not bring anything again.
    EXPECT_EQ(Find(sent, phrases.Words({"REMOTE CONTROL ACTIVE"}), greeting + (long)words.size()), -1);
}

// Two calls to one machine, each with two wrong codes before the right one:
// every call starts locked, with its announcement, and with all its tries.
// A machine that kept the first call's remote control would skip the second
// caller's announcement; one that kept its wrong codes would refuse the
// second caller's right code (the third wrong code ends code entry).
TEST_F(AnswerphoneLine, EachCallStartsLockedWithAllItsTries) {
    ASSERT_TRUE(Ok("dtmf tone 100 pause 100"));
    Target["FonDoRemoteCode"] = "1";
    Target["FonRemoteCode"] = "9123";
    Start();
    for (int round = 1; round <= 2; round++) {
        SCOPED_TRACE("call " + std::to_string(round));
        if (round > 1) {
            App.ClearLog();
            WaitListening();
        }
        int call = Call("");
        std::string c = std::to_string(call);
        std::string id = HandedOver();
        ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Announcing", kLimitMs), "") << Join(App.Calls());
        EXPECT_EQ(Machine->RemoteState, 0);
        EXPECT_EQ(Machine->WrongCodes, 0);
        ASSERT_TRUE(Ok("call " + c + " digits 900090009123"));
        EXPECT_TRUE(WaitUntil([&] { return Machine->RemoteState != 0; }))
            << "wrong codes " << Machine->WrongCodes << ", lost blocks " << CallValue(call, "lostblocks");
        EXPECT_EQ(Machine->WrongCodes, 2);
        ASSERT_TRUE(Ok("call " + c + " hangup"));
        EXPECT_EQ(Finished(), "FinishCall " + id + " Remote control <none>");
    }
}

// Eight wrong codes of earlier calls within the hour; the caller's ninth
// switches code entry off: the owner is told, and the right code typed next
// is answered as wrong. An hour later (the clock of the test seam) the right
// code works again: the caller's third try in the same call.
TEST_F(AnswerphoneLine, TheNinthWrongCodeLocksCodeEntryForAnHour) {
    ASSERT_TRUE(Ok("dtmf tone 100 pause 100"));
    OSYS::SetClock(&kMovedClock);
    Target["FonDoRemoteCode"] = "1";
    Target["FonRemoteCode"] = "9123";
    App.Texts["3005"] = "Remote control off until $UNTIL ($CALLS)";
    std::string earlier;
    for (int i = 0; i < REMOTELOCKOUT_MAXWRONG - 1; i++)
        ASSERT_FALSE(REMOTELOCKOUT::Instance().Wrong(GetTime() - 600 + i, "0407777", "5551", earlier));
    Start();
    int call = Call("");
    std::string c = std::to_string(call);
    std::string id = HandedOver();
    ASSERT_NE(App.WaitFor("SetCallStatus " + id + " Announcing", kLimitMs), "");
    ASSERT_TRUE(Ok("call " + c + " digits 99999123"));
    EXPECT_NE(App.WaitFor("Notice Remote control off until ", kLimitMs), "") << Join(App.Calls());
    EXPECT_TRUE(WaitUntil([&] { return Machine->WrongCodes == 2; })) << Machine->WrongCodes;
    EXPECT_EQ(Machine->RemoteState, 0);
    EXPECT_TRUE(REMOTELOCKOUT::Instance().IsLocked(GetTime()));
    // The end of the lock an hour on is the lock's own table test's (the
    // clock moved within a live call ends the call first). The caller hangs
    // up unless the machine has ended the call already.
    Cmd("call " + c + " hangup");
    EXPECT_NE(Finished(), "FinishCall " + id + " Remote control <none>") << "the right code was taken";
}

// A caller from "FonRemoteNumber" hears the greeting at once, and no
// announcement: nothing is recorded.
TEST_F(AnswerphoneLine, RemoteNumberHearsTheGreetingAtOnce) {
    Target["FonDoRemoteNumber"] = "1";
    Target["FonRemoteNumber"] = "0309999|0301234";
    PHRASES phrases;
    ASSERT_TRUE(phrases.Load("phrasesenglish"));
    std::vector<int16_t> greeting =
        phrases.Words({"PAUSE", "PAUSE", "REMOTE CONTROL ACTIVE", "YOU HAVE NO MESSAGES"});
    Start();
    int call = Call("");
    std::string id = HandedOver();
    // The greeting, then six seconds of the caller's silence.
    EXPECT_GE(WaitSent(call, greeting), 0) << "no greeting";
    Sleep(6000);
    ASSERT_TRUE(Ok("call " + std::to_string(call) + " hangup"));
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " Remote control <none>");
    EXPECT_EQ(App.Count("SetCallStatus " + id + " Announcing"), 0);
    EXPECT_EQ(App.Count("SetCallStatus " + id + " Remote control"), 1);
    EXPECT_TRUE(MessageFiles().empty());
    std::vector<int16_t> sent = SentSamples(call);
    ASSERT_GE(sent.size(), greeting.size());
    EXPECT_EQ(Find(sent, greeting), 0);
    // Nothing else: no announcement, no beep, no repeat in the silence.
    EXPECT_LE(sent.size(), greeting.size() + 800);
}

// Extended mode: key 2 plays "dtmf2.wav"; after 5 seconds of silence the
// menu announcement comes again.
TEST_F(AnswerphoneLine, MenuFileAndMenuRepeat) {
    ASSERT_TRUE(Ok("dtmf tone 100 pause 100"));
    fs::create_directories("menu_ext");
    WriteWav("menu_ext/dtmf2.wav", Tone(1200, 1000, 9000));
    Target["FonDoExtended"] = "1";
    Target["FonExtendedDir"] = "menu_ext";
    Start();
    int call = Call("");
    std::string c = std::to_string(call);
    std::string id = HandedOver();
    // The key once the menu announcement has been sent whole; the caller
    // hangs up once it has come again.
    EXPECT_TRUE(WaitSentMatch(call, "start sound 1.2s end")) << Match(Sent(call), "start sound 1.2s end");
    ASSERT_TRUE(Ok("call " + c + " digits 2"));
    EXPECT_TRUE(WaitSentMatch(call, "start sound 1.2s tone 1200 1s sound 1.2s"));
    ASSERT_TRUE(Ok("call " + c + " hangup"));
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " Hung up DROPPED");
    ExpectSent(call, "start sound 1.2s tone 1200 1s sound 1.2s");
    // The menu comes again after five seconds of silence (as the machine
    // counts them); the sounds themselves are checked on what was sent.
    EXPECT_TRUE(Ok("expect call " + c + " heard ... sound ... tone 1200 ... silence >4.5s sound")) << Heard(call);
    EXPECT_TRUE(MessageFiles().empty());
}
