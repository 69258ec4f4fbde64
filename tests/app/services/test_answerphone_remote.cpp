// The answering machine's remote control without a line: key strings drive
// RemoteControl against a recording stand-in of APP (call records with
// "MsgSeen", "LTime", "HowMany" and "MsgFile"), with seams in place of the
// phrase engine (each reply shows as its scripts and files, in order), the
// playback, the PC's sound device and the shell. The clock is fixed in a
// fixed time zone. Also: the day count of a message, the remote event lines,
// DoDtmf on line audio and the announcement repeat.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "app/services/answerphone.h"
#include "app/services/dtmf.h"
#include "app/services/remotelockout.h"
#include "app/services/sayit.h"
#include "assertrecorder.h"
#include "fakecallserviceapp.h"
#include "logcapture.h"
#include "media.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/media/sounds.h"

namespace {

namespace fs = std::filesystem;

// ---- the clock: a fixed moment in a fixed zone ----------------------------------------

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long Days(int y, int m, int d) {
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::atomic<long long> gNow{0};
std::atomic<long> gZone{3600};
long long FixedNow() { return gNow.load(); }
long FixedZone(long long) { return gZone.load(); }

// Seconds since 1970 of a local time in the fixed zone.
long long Local(int y, int m, int d, int h, int mi) {
    return Days(y, m, d) * 86400 + h * 3600 + mi * 60 - gZone.load();
}

class FIXEDCLOCK {
public:
    FIXEDCLOCK(long zone, long long now) {
        gZone = zone;
        gNow = now;
        OSYSCLOCK c = {};
        c.Now = FixedNow;
        c.ZoneOffset = FixedZone;
        Clock = c;
        OSYS::SetClock(&Clock);
    }
    ~FIXEDCLOCK() { OSYS::SetClock(NULL); }

private:
    OSYSCLOCK Clock;
};

// ---- the seams: what was said, played on the PC and opened -------------------------------

std::mutex gMu;
std::vector<std::string> gReplies;   // "after content" per reply played into the call
std::vector<std::string> gSystem;    // PlaySound and ShellExecuteRun

std::string Slashes(std::string s) {
    for (char &c : s)
        if (c == '\\')
            c = '/';
    return s;
}

void Append(BASESOUND *sound, const std::string &text) { sound->Data.AppendBytes(text.data(), (int)text.size()); }

BASESOUND *RecordPhrase(const char *script, BASESOUND *sound) {
    if (!sound)
        sound = CreateSound(SAYIT_FORMAT);
    Append(sound, std::string(script) + ";");
    return sound;
}

// As the phrase engine: a missing file adds nothing.
BASESOUND *RecordFile(const char *file, BASESOUND *sound) {
    if (!sound)
        sound = CreateSound(SAYIT_FORMAT);
    if (FILENAME(file).IsFile())
        Append(sound, "FILE:" + Slashes(file) + ";");
    return sound;
}

int RecordPlaySound(const char *file) {
    std::lock_guard<std::mutex> g(gMu);
    gSystem.push_back(std::string("PlaySound ") + file);
    return 1;
}

int RecordShell(void *owner, const char *program, const char *workdir) {
    std::lock_guard<std::mutex> g(gMu);
    gSystem.push_back(std::string("ShellExecuteRun ") + (owner ? "owner " : "<null> ") + program + " " +
                      (workdir ? workdir : "<null>"));
    return 1;
}

void RecordPlayback(ANSWERPHONE *machine, BASESOUND *sound) {
    std::string data = !sound ? "<error signal>"
                              : std::string(sound->Data.Buffer ? sound->Data.Buffer : "", (size_t)sound->Data.StrLen);
    std::lock_guard<std::mutex> g(gMu);
    gReplies.push_back(std::to_string((int)machine->AfterPlayback) + " " + data);
    delete sound;
}

const ANSWERPHONESEAMS kSeams = {RecordPhrase, RecordFile, RecordPlaySound, RecordShell, RecordPlayback, NULL};

// "Key=Value;Key=Value" into a HASH.
void Fill(HASH &h, const std::string &keys) {
    size_t at = 0;
    while (at < keys.size()) {
        size_t end = keys.find(';', at);
        if (end == std::string::npos)
            end = keys.size();
        std::string kv = keys.substr(at, end - at);
        size_t eq = kv.find('=');
        if (eq != std::string::npos)
            h[kv.substr(0, eq).c_str()] = kv.substr(eq + 1).c_str();
        at = end + 1;
    }
}

std::string Join(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines)
        out += "  " + l + "\n";
    return out;
}

void Touch(const fs::path &p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "RIFF";
}

// The remote event table: lines 0 to 9, key n selects line n.
const char *kEvents =
    "Open\t8|notes.txt\n"
    "Sound\t1|C:\\sounds\\ding.wav\n"
    "Delete\t2|\n"
    "Nothing\t3|\n"
    "Notify on\t4|\n"
    "Notify off\t5|\n"
    "Pause off\t6|\n"
    "Pause on\t7|\n"
    "Without a tab 8|x\n"
    "Shut down\t9|";

// ---- the fixture --------------------------------------------------------------------------

class Remote : public ::testing::Test {
protected:
    FAKECALLSERVICEAPP App;
    HASH Target;
    std::unique_ptr<ANSWERPHONE> Machine;
    std::unique_ptr<FIXEDCLOCK> Clock;

    static void SetUpTestSuite() {
        ARVEXAPP::SetProgramFolder(ONDEL_PHRASES_DIR);
        fs::remove_all("remotework");
        Touch("remotework/messages/m101.wav");
        Touch("remotework/messages/m102.wav");
        Touch("remotework/messages/m201.wav");
        Touch("remotework/ext/dtmf2.wav");
        Touch("remotework/ext/dtmf9.wav");
        Touch("remotework/ext/recording.wav");
        Touch("remotework/plainext/dtmf1.wav");
    }
    static void TearDownTestSuite() { fs::remove_all("remotework"); }

    void SetUp() override {
        // Sunday 2024-03-10 10:00 local time, one hour east of UTC.
        Clock.reset(new FIXEDCLOCK(3600, 0));
        gNow = Local(2024, 3, 10, 10, 0);
        ANSWERPHONE::SetSeams(&kSeams);
        REMOTELOCKOUT::Instance().Reset();
        {
            std::lock_guard<std::mutex> g(gMu);
            gReplies.clear();
            gSystem.clear();
        }
        Target = HASH();
        App.FilesDir = "remotework";
        App.WindowHandle = &App;
        Fill(Target, "Number=5551;FonPickupTime=0;FonSound=;FonDoRemoteCode=1;FonRemoteCode=9123;FonDoExtended=0;"
                     "FonExtendedDir=remotework\\ext;FonPlaybackAllNumbers=0;DoNotify=0");
        Target["FonRemoteEvents"] = kEvents;
        Machine.reset(new ANSWERPHONE(&Target, "1", &App));
        // As the worker sets up a call.
        Machine->SoundFormat = "SOUND ALAW:8000";
        Machine->RemoteState = 0;
        Machine->CodeBuffer = "";
        Machine->MessageIdx = -1;
        Machine->WrongCodes = 0;
        Machine->CallerId = "0301234";
        Machine->AfterPlayback = 3;
    }
    void TearDown() override {
        Machine.reset();
        REMOTELOCKOUT::Instance().Reset();
        ANSWERPHONE::SetSeams(NULL);
        Clock.reset();
    }

    // The message sets: 1 one message; 3 three of 5551, 102 unseen; 4 those
    // and an unseen one of 5552.
    void Messages(int set) {
        if (set == 1) {
            App.AddMessage(101, "5551", Local(2024, 3, 9, 23, 50), 65, ".\\messages\\m101.wav", 0);
            return;
        }
        if (set >= 3) {
            App.AddMessage(101, "5551", Local(2024, 3, 9, 23, 50), 65, ".\\messages\\m101.wav", 1);
            App.AddMessage(102, "5551", Local(2024, 3, 10, 0, 5), 0, ".\\messages\\m102.wav", 0);
            App.AddMessage(103, "5551", Local(2024, 3, 7, 8, 30), 7, ".\\messages\\gone.wav", 1);
            App.AddRecord(150, "0301234");   // a call without a message
        }
        if (set == 4)
            App.AddMessage(201, "5552", Local(2024, 3, 10, 9, 59), 120, ".\\messages\\m201.wav", 0);
    }

    void Keys(const std::string &keys) {
        for (char k : keys)
            Machine->RemoteControl(k);
    }
    std::vector<std::string> Replies() {
        std::lock_guard<std::mutex> g(gMu);
        return gReplies;
    }
    std::vector<std::string> System() {
        std::lock_guard<std::mutex> g(gMu);
        return gSystem;
    }
};

// The scripts of the messages of set 3 (and 1), at their place in a list of count.
std::string M101(int pos, int count) {
    return "PAUSE:1|MESSAGE_COUNT:" + std::to_string(pos) + "-" + std::to_string(count) +
           ";PAUSE:1|DAYSAGO:1|TIME:23-50;PAUSE:1|DURATION:1-5|PAUSE:1;FILE:remotework/messages/m101.wav;"
           "TEXT:END OF MESSAGE;";
}
std::string M102(int pos, int count) {
    return "PAUSE:1|MESSAGE_COUNT:" + std::to_string(pos) + "-" + std::to_string(count) +
           ";PAUSE:1|DAYSAGO:0|TIME:0-5;FILE:remotework/messages/m102.wav;TEXT:END OF MESSAGE;";
}
// Its file is missing: the phrases without the recording.
std::string M103(int pos, int count) {
    return "PAUSE:1|MESSAGE_COUNT:" + std::to_string(pos) + "-" + std::to_string(count) +
           ";PAUSE:1|DAYSAGO:3|TIME:8-30;PAUSE:1|DURATION:0-7|PAUSE:1;TEXT:END OF MESSAGE;";
}
std::string Greeting(const std::string &count) {
    return "0 PAUSE:2|TEXT:REMOTE CONTROL ACTIVE;NEW_MESSAGES:" + count + ";";
}
const std::string kNoMore = "0 TEXT:NO MORE MESSAGES;";
const std::string kDone = "0 TEXT:PROCESSING COMPLETE;";
const std::string kWrong = "3 TEXT:WRONG CODE;";

struct CASE {
    const char *name;
    const char *target;   // added to the fixture's entry
    int messages;         // the message set
    int pauseon;          // APP's notification pause
    const char *keys;
    std::vector<std::string> replies;   // "AfterPlayback content" of each reply
    std::vector<std::string> app;       // the calls to APP
    std::vector<std::string> system;    // PlaySound and ShellExecuteRun
    int state;                          // RemoteState afterwards
    int index;                          // MessageIdx afterwards
};

TEST_F(Remote, KeyTable) {
    const std::string seen = "DeviceInfoFunction SEEN ITEMID ";
    const std::string program = ONDEL_PHRASES_DIR;
    CASE cases[] = {
        // Code entry.
        {"the right code", "", 3, 0, "9123", {Greeting("3-1")}, {}, {}, 1, 0},
        {"the code ignores case", "FonRemoteCode=9a1B", 3, 0, "9A1b", {Greeting("3-1")}, {}, {}, 1, 0},
        {"a wrong code", "", 3, 0, "9124", {kWrong}, {}, {}, 0, -1},
        {"wrong, then right", "", 3, 0, "91249123", {kWrong, Greeting("3-1")}, {}, {}, 1, 0},
        {"a five-digit code never matches", "FonRemoteCode=91234", 3, 0, "91234", {kWrong}, {}, {}, 0, -1},
        {"a code not beginning with 9 never matches", "FonRemoteCode=1234", 3, 0, "12349234", {kWrong}, {}, {}, 0,
         -1},
        {"code entry off", "FonDoRemoteCode=0", 3, 0, "9123", {}, {}, {}, 0, -1},
        {"the remote number", "", 3, 0, "!", {Greeting("3-1")}, {}, {}, 1, 0},
        {"the remote number without code entry", "FonDoRemoteCode=0", 0, 0, "!", {Greeting("0-0")}, {}, {}, 1, 0},
        // Walking the list.
        {"1 plays the first", "", 3, 0, "91231", {Greeting("3-1"), "0 " + M101(1, 3)}, {seen + "101 1"}, {}, 1, 0},
        {"2 plays the first unseen, then none is left", "", 3, 0, "9123272",
         {Greeting("3-1"), "0 " + M102(2, 3), "0 NEW_MESSAGES:3-0;", kNoMore}, {seen + "102 1"}, {}, 1, 1},
        {"3 plays the last, 6 there has none", "", 3, 0, "912336", {Greeting("3-1"), "0 " + M103(3, 3), kNoMore},
         {seen + "103 1"}, {}, 1, 2},
        {"4 on the first has none", "", 3, 0, "912314", {Greeting("3-1"), "0 " + M101(1, 3), kNoMore},
         {seen + "101 1"}, {}, 1, 0},
        {"6 and 4 walk, 5 repeats", "", 3, 0, "91231645",
         {Greeting("3-1"), "0 " + M101(1, 3), "0 " + M102(2, 3), "0 " + M101(1, 3), "0 " + M101(1, 3)},
         {seen + "101 1", seen + "102 1", seen + "101 1", seen + "101 1"}, {}, 1, 0},
        {"an empty list", "", 0, 0, "91231234567",
         {Greeting("0-0"), kNoMore, kNoMore, kNoMore, kNoMore, kNoMore, "0 NEW_MESSAGES:0-0;"}, {}, {}, 1, 0},
        {"8, 0, *, # and A to D say nothing", "", 3, 0, "912380*#ABCD", {Greeting("3-1")}, {}, {}, 1, 0},
        {"one message of one number", "", 4, 0, "91237", {Greeting("3-1"), "0 NEW_MESSAGES:3-1;"}, {}, {}, 1, 0},
        {"the messages of every number", "FonPlaybackAllNumbers=1", 4, 0, "91233",
         {Greeting("4-2"),
          "0 PAUSE:1|MESSAGE_COUNT:4-4;PAUSE:1|DAYSAGO:0|TIME:9-59;PAUSE:1|DURATION:2-0|PAUSE:1;"
          "FILE:remotework/messages/m201.wav;TEXT:END OF MESSAGE;"},
         {seen + "201 1"}, {}, 1, 3},
        // Deleting.
        {"the last of three", "", 3, 0, "91233925",
         {Greeting("3-1"), "0 " + M103(3, 3), kDone, "0 " + M102(2, 2)},
         {seen + "103 1", "DeviceInfoFunction DELETE ITEMID 103", seen + "102 1"}, {}, 1, 1},
        {"the first of three", "", 3, 0, "91231925",
         {Greeting("3-1"), "0 " + M101(1, 3), kDone, "0 " + M102(1, 2)},
         {seen + "101 1", "DeviceInfoFunction DELETE ITEMID 101", seen + "102 1"}, {}, 1, 0},
        {"the only message", "", 1, 0, "9123192792",
         {Greeting("1-1"), "0 " + M101(1, 1), kDone, "0 NEW_MESSAGES:0-0;", kNoMore},
         {seen + "101 1", "DeviceInfoFunction DELETE ITEMID 101"}, {}, 1, 0},
        // The remote events.
        {"9 then 3 does nothing", "", 3, 0, "912393", {Greeting("3-1")}, {}, {}, 1, 0},
        {"9 then * does nothing", "", 3, 0, "91239*9#9A", {Greeting("3-1")}, {}, {}, 1, 0},
        {"a line without a tab does nothing", "", 3, 0, "912398", {Greeting("3-1")}, {}, {}, 1, 0},
        {"a sound on the PC", "", 3, 0, "912391", {Greeting("3-1"), kDone}, {},
         {"PlaySound C:\\sounds\\ding.wav"}, 1, 0},
        {"notifications on and off", "", 3, 0, "91239495", {Greeting("3-1"), kDone, kDone},
         {"SaveLists 0 0 1", "SaveLists 0 0 1"}, {}, 1, 0},
        {"the pause ends while on", "", 3, 1, "912396", {Greeting("3-1"), kDone}, {"PostUserMessage 1028 1119 0"}, {},
         1, 0},
        {"the pause ends while off", "", 3, 0, "912396", {Greeting("3-1"), kDone}, {}, {}, 1, 0},
        {"the pause starts while off", "", 3, 0, "912397", {Greeting("3-1"), kDone}, {"PostUserMessage 1028 1119 0"},
         {}, 1, 0},
        {"the pause starts while on", "", 3, 1, "912397", {Greeting("3-1"), kDone}, {}, {}, 1, 0},
        {"a document", "", 3, 0, "912390", {Greeting("3-1"), kDone}, {},
         {"ShellExecuteRun owner notes.txt " + program}, 1, 0},
        {"shut down", "", 3, 0, "912399", {Greeting("3-1"), "8 TEXT:PROCESSING COMPLETE;"}, {"StartTimer 2 7500"}, {},
         1, 0},
        {"restart", "FonRemoteEvents=\n\n\n\n\n\n\n\n\nRestart\t10|", 3, 0, "912399",
         {Greeting("3-1"), "8 TEXT:PROCESSING COMPLETE;"}, {"StartTimer 3 7500"}, {}, 1, 0},
        {"delete on an empty list", "", 0, 0, "912392", {Greeting("0-0"), kNoMore}, {}, {}, 1, 0},
        {"unknown actions", "FonRemoteEvents=a\t0|\nb\t11|\nc\t99999999|x", 3, 0, "9123909192",
         {Greeting("3-1")}, {}, {}, 1, 0},
        {"lines that are no events", "FonRemoteEvents=a\tx|y\nb\t4\nc 4|\n\t|\nd\t 4 |\ne\t-4|", 3, 0,
         "912390919293949596", {Greeting("3-1"), kDone}, {"SaveLists 0 0 1"}, {}, 1, 0},
        {"no table", "FonRemoteEvents=", 3, 0, "9123939099", {Greeting("3-1")}, {}, {}, 1, 0},
        // The third wrong code ends code entry for the call.
        {"three wrong codes", "", 3, 0, "9111922293339123", {kWrong, kWrong, kWrong}, {}, {}, 0, -1},
        {"two wrong codes, then the right one", "", 3, 0, "911192229123", {kWrong, kWrong, Greeting("3-1")}, {},
         {}, 1, 0},
        {"after three wrong codes 9 is a menu key", "FonDoExtended=1", 3, 0, "9111922293339",
         {kWrong, kWrong, kWrong, "0 FILE:remotework/ext/dtmf9.wav;"}, {}, {}, 0, -1},
        // Extended mode, locked.
        {"a menu file", "FonDoExtended=1", 3, 0, "2", {"0 FILE:remotework/ext/dtmf2.wav;"}, {}, {}, 0, -1},
        {"a menu key without its file", "FonDoExtended=1", 3, 0, "3", {}, {}, {}, 0, -1},
        {"* records after the file", "FonDoExtended=1", 3, 0, "*", {"3 FILE:remotework/ext/recording.wav;"}, {}, {},
         0, -1},
        {"* without the file: the beep at once", "FonDoExtended=1;FonExtendedDir=remotework\\plainext", 3, 0, "*#2",
         {"3 "}, {}, {}, 0, -1},
        {"# and A in the menu", "FonDoExtended=1", 3, 0, "#A", {}, {}, {}, 0, -1},
        {"9 begins the code in the menu too", "FonDoExtended=1", 3, 0, "9123", {Greeting("3-1")}, {}, {}, 1, 0},
        {"the menu off", "", 3, 0, "2*#", {}, {}, {}, 0, -1},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        App.NotificationsOff = c.pauseon;
        SetUp();
        Fill(Target, c.target);
        Messages(c.messages);
        size_t before = App.Calls().size();
        Keys(c.keys);
        EXPECT_EQ(Replies(), c.replies) << Join(Replies());
        std::vector<std::string> calls = App.Calls();
        std::vector<std::string> app(calls.begin() + (long)before, calls.end());
        EXPECT_EQ(app, c.app) << Join(app);
        EXPECT_EQ(System(), c.system) << Join(System());
        EXPECT_EQ(Machine->RemoteState, c.state);
        EXPECT_EQ(Machine->MessageIdx, c.index);
        // Deleted messages leave the stand-in's list: start each case afresh.
        for (unsigned long id : {101ul, 102ul, 103ul, 150ul, 201ul})
            App.DeviceInfoFunction(("DELETE ITEMID " + std::to_string(id)).c_str());
    }
}

// Activation stops a recording in progress (it is not kept), the code
// buffer is empty, no remote event is pending and the announcement is no
// longer repeated in silences.
TEST_F(Remote, ActivationStopsTheRecording) {
    Messages(3);
    Machine->Recording = 1;
    Machine->RecordStartTime = 12345;
    Machine->AwaitRemoteEvent = 1;
    Machine->Announcement = "remotework\\menu.wav";
    Keys("912");
    EXPECT_EQ(std::string(Machine->CodeBuffer.Buffer), "@912");
    Keys("3");
    EXPECT_EQ(Machine->RemoteState, 1);
    EXPECT_EQ((int)Machine->Recording, 0);
    EXPECT_EQ((long long)Machine->RecordStartTime, 0);
    EXPECT_EQ(Machine->AwaitRemoteEvent, 0);
    EXPECT_TRUE(Machine->CodeBuffer.IsEmpty());
    // The caller's announcement is not repeated to the owner.
    EXPECT_TRUE(Machine->Announcement.IsEmpty());
    EXPECT_EQ(Replies(), std::vector<std::string>{Greeting("3-1")});
}

// The wrong code answers and leaves the buffer empty; the third one is
// logged with the own number and the caller.
TEST_F(Remote, ThirdWrongCodeIsLogged) {
    LOGCAPTURE log("remote_wrongcodes.log");
    Keys("9999");
    EXPECT_TRUE(Machine->CodeBuffer.IsEmpty());
    EXPECT_EQ(Machine->WrongCodes, 1);
    Keys("99999999");
    EXPECT_EQ(Machine->WrongCodes, 3);
    Keys("9123");
    EXPECT_TRUE(Machine->CodeBuffer.IsEmpty());
    EXPECT_EQ(Machine->RemoteState, 0);
    EXPECT_EQ(Replies(), (std::vector<std::string>{kWrong, kWrong, kWrong}));
    std::string text = log.Text();
    EXPECT_NE(text.find("3 wrong codes for 5551 from 0301234, no more codes in this call"), std::string::npos)
        << text;
}

// The wrong codes of all calls count together: nine within an hour switch
// code entry off for every caller for an hour, a right code before that
// clears the count, and remote access by the caller's number stays. Each
// row is a run of calls ("caller:keys" at minutes after the start); the
// last call's replies and the notice are checked.
TEST_F(Remote, NineWrongCodesOverAllCallsLockCodeEntryForAnHour) {
    struct CALL {
        int Minute;
        const char *Caller;
        const char *Keys;
    };
    struct CASE {
        const char *Name;
        std::vector<CALL> Calls;
        std::vector<std::string> LastReplies;
        int Locked;   // code entry off after the last call
    };
    const std::string three = "911192229333";
    const CASE cases[] = {
        {"three callers, three wrong codes each, then the right code",
         {{0, "0301", three.c_str()}, {5, "0302", three.c_str()}, {10, "0303", three.c_str()}, {11, "0304", "9123"}},
         {kWrong},
         1},
        {"eight wrong codes leave code entry on",
         {{0, "0301", three.c_str()}, {5, "0302", three.c_str()}, {10, "0303", "91119222"}, {11, "0304", "9123"}},
         {Greeting("3-1")},
         0},
        {"a right code clears the count",
         {{0, "0301", three.c_str()}, {1, "0302", three.c_str()}, {2, "0303", "91119123"}, {3, "0304", three.c_str()},
          {4, "0305", three.c_str()}, {5, "0306", "9123"}},
         {Greeting("3-1")},
         0},
        {"wrong codes older than an hour no longer count",
         {{0, "0301", three.c_str()}, {1, "0302", three.c_str()}, {61, "0303", three.c_str()}, {62, "0304", "9123"}},
         {Greeting("3-1")},
         0},
        {"the lock ends an hour after the ninth wrong code",
         {{0, "0301", three.c_str()}, {1, "0302", three.c_str()}, {2, "0303", three.c_str()}, {61, "0304", "9123"},
          {62, "0305", "9123"}},
         {Greeting("3-1")},
         0},
        {"while it is off, a caller of the remote numbers still gets in",
         {{0, "0301", three.c_str()}, {1, "0302", three.c_str()}, {2, "0303", three.c_str()}, {3, "0304", "!"}},
         {Greeting("3-1")},
         1},
    };
    const long long start = gNow;
    Messages(3);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        REMOTELOCKOUT::Instance().Reset();
        for (const CALL &call : c.Calls) {
            gNow = start + call.Minute * 60;
            {
                std::lock_guard<std::mutex> g(gMu);
                gReplies.clear();
            }
            // As the worker sets up a call.
            Machine->RemoteState = 0;
            Machine->CodeBuffer = "";
            Machine->MessageIdx = -1;
            Machine->WrongCodes = 0;
            Machine->CallerId = call.Caller;
            Keys(call.Keys);
        }
        EXPECT_EQ(c.LastReplies, Replies());
        EXPECT_EQ(c.Locked, REMOTELOCKOUT::Instance().IsLocked(gNow) ? 1 : 0);
    }
    gNow = start;
}

// The owner hears of the lock: a notice over the main window with its end
// and the wrong codes, and a log line with their times and callers.
TEST_F(Remote, TheLockIsToldToTheOwner) {
    App.Texts["3005"] = STRING("off until $UNTIL: $CALLS");
    LOGCAPTURE log("remote_lockout.log");
    const long long start = gNow;
    const char *callers[] = {"0301", "0302", "0303"};
    for (int i = 0; i < 3; i++) {
        gNow = start + i * 60;
        Machine->WrongCodes = 0;
        Machine->CallerId = callers[i];
        Keys("911192229333");
    }
    gNow = start;
    std::string calls;
    for (int i = 0; i < 9; i++) {
        if (!calls.empty())
            calls += ", ";
        calls += std::string("2024-03-10  10:0") + std::to_string(i / 3) + ":00 " + callers[i / 3] + " to 5551";
    }
    std::vector<std::string> notices;
    for (const std::string &l : App.Calls())
        if (l.rfind("Notice ", 0) == 0)
            notices.push_back(l);
    EXPECT_EQ((std::vector<std::string>{"Notice off until 2024-03-10  11:02:00: " + calls}), notices);
    std::string text = log.Text();
    EXPECT_NE(text.find("9 wrong codes within 60 minutes (" + calls + "): code entry is off for every caller until "
                        "2024-03-10  11:02:00"),
              std::string::npos)
        << text;
}

// "*" and "#" of an ordinary call skip the rest of the announcement while
// it plays; other keys do nothing.
TEST_F(Remote, StarSkipsTheAnnouncement) {
    struct CASE {
        const char *target;
        int recording;
        int thread;
        char key;
        int stopplay;
    } cases[] = {
        {"", 0, 1, '*', 1}, {"", 0, 1, '#', 1}, {"", 0, 1, '5', 0}, {"", 0, 0, '*', 0},
        {"FonDoExtended=1", 1, 1, '#', 1},   // extended, but recording: the same
        {"FonDoExtended=1", 0, 1, '#', 0},   // the menu: "#" means nothing
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.key);
        TearDown();
        SetUp();
        Fill(Target, c.target);
        Machine->Recording = c.recording;
        std::atomic<int> stop{0};
        void *thread = NULL;
        if (c.thread) {
            thread = OSYS::CreateThread(
                [](void *p) -> unsigned int {
                    while (!((std::atomic<int> *)p)->load())
                        OSYS::Sleep(5);
                    return 0;
                },
                &stop);
            ASSERT_TRUE(thread);
            Machine->hPlaybackThread = thread;
        }
        Machine->RemoteControl(c.key);
        EXPECT_EQ((int)Machine->StopPlay, c.stopplay);
        EXPECT_TRUE(Replies().empty());
        stop = 1;
        if (thread) {
            EXPECT_TRUE(OSYS::WaitThread(thread, 10000));
        }
        Machine->hPlaybackThread = NULL;
        Machine->StopPlay = 0;
    }
}

// A MessageIdx that the list no longer holds (messages deleted at the PC)
// is reported and taken as the nearest message.
TEST_F(Remote, MessageIndexOutsideTheList) {
    Messages(3);
    Keys("9123");
    Machine->MessageIdx = 7;
    AssertRecorder asserts;
    Keys("5");
    EXPECT_EQ(asserts.CountOf("this->MessageIdx==0 || this->MessageIdx>=0 && this->MessageIdx<msglistmax"), 1u);
    EXPECT_EQ(Machine->MessageIdx, 2);
    ASSERT_EQ(Replies().size(), 2u);
    EXPECT_EQ(Replies()[1], "0 " + M103(3, 3));
}

// The caller's keys are outside input: whatever a caller types, in any
// configuration, no assertion is reached and the state stays whole. Key
// strings from a fixed seed, half of them after the right code; the event
// table holds every action, deleting included.
TEST_F(Remote, AnyKeysKeepTheStateWhole) {
    const char *targets[] = {
        "", "FonDoExtended=1", "FonDoRemoteCode=0;FonDoExtended=1", "FonPlaybackAllNumbers=1",
        "FonRemoteEvents=a\t2|\nb\t2|\nc\t2|\nd\t2|\ne\t2|\nf\t2|\ng\t2|\nh\t2|\ni\t2|\nj\t2|"};
    const char keyset[] = "0123456789*#ABCD";
    std::mt19937 random(4711);
    // The walk is platform-neutral logic: its long run is the native one
    // under the sanitizers; under Wine each lock is a trip to the server.
#ifdef _WIN32
    const int runs = 4;
#else
    const int runs = 40;
#endif
    for (const char *target : targets) {
        for (int set : {0, 1, 3, 4}) {
            TearDown();
            SetUp();
            Fill(Target, target);
            for (int run = 0; run < runs; run++) {
                // A new call, as the worker begins it.
                Machine->RemoteState = 0;
                Machine->CodeBuffer = "";
                Machine->MessageIdx = -1;
                Machine->WrongCodes = 0;
                Machine->AwaitRemoteEvent = 0;
                Machine->AfterPlayback = 3;
                {
                    std::lock_guard<std::mutex> g(gMu);
                    gReplies.clear();
                }
                Messages(set);
                std::string keys = run % 2 ? "9123" : "";
                int length = 1 + (int)(random() % 40);
                for (int i = 0; i < length; i++)
                    keys += keyset[random() % 16];
                SCOPED_TRACE(std::string(target) + " set " + std::to_string(set) + " keys " + keys);
                AssertRecorder asserts;
                for (char k : keys) {
                    Machine->RemoteControl(k);
                    ASSERT_EQ(asserts.Count(), 0u) << "after " << k;
                    int state = Machine->RemoteState;
                    ASSERT_TRUE(state == 0 || state == 1);
                    const char *number = strstr(target, "AllNumbers") ? "*" : "5551";
                    int count = App.ListItemHandles(number, "MESSAGE").GetItemCount();
                    std::string code = Machine->CodeBuffer.Buffer ? Machine->CodeBuffer.Buffer : "";
                    if (state == 0) {
                        EXPECT_EQ(Machine->MessageIdx, -1);
                        EXPECT_EQ(Machine->AwaitRemoteEvent, 0);
                        EXPECT_TRUE(code.empty() || (code[0] == '@' && code.size() <= 4)) << code;
                    } else {
                        EXPECT_TRUE(code.empty()) << code;
                        int idx = Machine->MessageIdx;
                        EXPECT_TRUE(idx == 0 || (idx > 0 && idx < count)) << idx << " of " << count;
                    }
                    EXPECT_LE(Machine->WrongCodes, ANSWERPHONE_MAXWRONGCODES);
                }
                // Every reply said something, but the menu's "*" without its
                // file, which brings the beep at once.
                for (const std::string &r : Replies())
                    EXPECT_TRUE(r.size() > 2 || r == "3 ") << r;
                for (unsigned long id : {101ul, 102ul, 103ul, 150ul, 201ul})
                    App.DeviceInfoFunction(("DELETE ITEMID " + std::to_string(id)).c_str());
            }
        }
    }
}

// ---- the day of a message ----------------------------------------------------------------

TEST(RemoteDays, DaysAgoInTheLocalZone) {
    struct CASE {
        long zone;
        int now[5];    // local y m d h mi
        int when[5];
        int days;
        const char *script;
    } cases[] = {
        {3600, {2024, 3, 10, 0, 5}, {2024, 3, 9, 23, 50}, 1, "PAUSE:1|DAYSAGO:1|TIME:23-50"},
        {3600, {2024, 3, 10, 10, 0}, {2024, 3, 10, 0, 5}, 0, "PAUSE:1|DAYSAGO:0|TIME:0-5"},
        {3600, {2024, 3, 10, 10, 0}, {2024, 3, 10, 0, 0}, 0, "PAUSE:1|DAYSAGO:0|TIME:0-0"},
        {3600, {2024, 3, 10, 23, 59}, {2024, 3, 10, 0, 0}, 0, NULL},
        // Exactly whole days before today's midnight.
        {3600, {2024, 3, 10, 0, 0}, {2024, 3, 9, 0, 0}, 1, "PAUSE:1|DAYSAGO:1|TIME:0-0"},
        {3600, {2024, 3, 10, 10, 0}, {2024, 3, 9, 0, 0}, 1, NULL},
        {3600, {2024, 3, 10, 10, 0}, {2024, 3, 7, 0, 0}, 3, NULL},
        {3600, {2024, 3, 10, 10, 0}, {2024, 3, 9, 0, 1}, 1, NULL},
        {3600, {2024, 3, 10, 10, 0}, {2024, 3, 8, 23, 59}, 2, NULL},
        {3600, {2024, 3, 10, 0, 0}, {2024, 3, 9, 23, 59}, 1, NULL},
        {3600, {2024, 3, 10, 10, 0}, {2024, 1, 1, 13, 5}, 69, "PAUSE:1|DAYSAGO:69|TIME:13-5"},
        // A message from the future (the clock was set back) is today's.
        {3600, {2024, 3, 10, 10, 0}, {2024, 3, 11, 8, 0}, 0, NULL},
        // West of UTC: the days of the local calendar, not of UTC.
        {-5 * 3600, {2024, 3, 9, 22, 0}, {2024, 3, 9, 18, 0}, 0, "PAUSE:1|DAYSAGO:0|TIME:18-0"},
        {-5 * 3600, {2024, 3, 10, 1, 0}, {2024, 3, 9, 20, 0}, 1, NULL},
    };
    for (const CASE &c : cases) {
        gZone = c.zone;
        long long now = Local(c.now[0], c.now[1], c.now[2], c.now[3], c.now[4]);
        long long when = Local(c.when[0], c.when[1], c.when[2], c.when[3], c.when[4]);
        FIXEDCLOCK clock(c.zone, now);
        SCOPED_TRACE(std::to_string(c.when[2]) + "." + std::to_string(c.when[1]) + ". " + std::to_string(c.when[3]) +
                     ":" + std::to_string(c.when[4]) + " seen " + std::to_string(c.now[2]) + ". " +
                     std::to_string(c.now[3]) + ":" + std::to_string(c.now[4]));
        EXPECT_EQ(ANSWERPHONE::DaysAgo(when, now), c.days);
        if (c.script) {
            EXPECT_EQ(std::string(ANSWERPHONE::WhenScript(when, now).Buffer), c.script);
        }
    }
}

// ---- the remote event lines --------------------------------------------------------------

TEST(RemoteEvents, Lines) {
    STRING table("Sound\t1|C:\\a b\\ding.wav\r\n\nDelete\t2|\nOpen\t8|x|y\nNo number\t|z\n\t7|\nTab\tin\t4|p");
    struct CASE {
        int n;
        int ok;
        int action;
        const char *parameter;
    } cases[] = {
        {0, 1, 1, "C:\\a b\\ding.wav"}, {1, 0, 0, ""}, {2, 1, 2, ""}, {3, 1, 8, "x|y"}, {4, 0, 0, ""},
        {5, 1, 7, ""}, {6, 0, 0, ""}, {7, 0, 0, ""}, {-1, 0, 0, ""}, {10, 0, 0, ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.n);
        int action = -1;
        STRING parameter("old");
        EXPECT_EQ(ANSWERPHONE::ParseRemoteEvent(table, c.n, &action, &parameter), c.ok);
        EXPECT_EQ(action, c.action);
        EXPECT_EQ(std::string(parameter.Buffer ? parameter.Buffer : ""), c.parameter);
    }
    // Line 10 and beyond are never selected.
    STRING eleven;
    for (int i = 0; i < 11; i++)
        eleven += "l\t4|\n";
    int action = 0;
    STRING parameter;
    EXPECT_EQ(ANSWERPHONE::ParseRemoteEvent(eleven, 9, &action, &parameter), 1);
    EXPECT_EQ(ANSWERPHONE::ParseRemoteEvent(eleven, 10, &action, &parameter), 0);
}

// ---- DoDtmf: the line's audio and the announcement repeat -----------------------------------

// The far end's keys as the line carries them (A-law, bits reversed), made
// by the simulator's own generator and coder.
std::vector<unsigned char> LineKeys(const std::string &keys, int toneMs, int pauseMs) {
    std::vector<int16_t> pcm;
    pcm.insert(pcm.end(), 800, 0);
    linesim::AppendDtmf(pcm, keys, toneMs, pauseMs, 6000);
    pcm.insert(pcm.end(), 1600, 0);
    std::vector<unsigned char> line;
    for (int16_t s : pcm)
        line.push_back(linesim::LineFromSample(s));
    return line;
}

TEST_F(Remote, DoDtmfFindsTheKeysOfTheLine) {
    Messages(3);
    Machine->pDtmf = new DTMF(8000, 65, 25);
    std::vector<unsigned char> line = LineKeys("91231", 100, 100);
    int keys = 0, reads = 0;
    for (size_t at = 0; at < line.size(); at += 400) {
        int n = (int)std::min<size_t>(400, line.size() - at);
        int rc = Machine->DoDtmf(line.data() + at, n);
        EXPECT_LE(rc, 1);
        keys += rc;
        reads++;
    }
    EXPECT_EQ(keys, 5);
    EXPECT_EQ(Machine->DoDtmf(NULL, 0), 0);   // an empty read
    EXPECT_EQ(Replies(), (std::vector<std::string>{Greeting("3-1"), "0 " + M101(1, 3)}));
    delete Machine->pDtmf;
    Machine->pDtmf = NULL;
    // Without a detector: a program error, nothing found.
    AssertRecorder asserts;
    EXPECT_EQ(Machine->DoDtmf(line.data(), 400), 0);
    EXPECT_EQ(asserts.CountOf("this->pDtmf"), 1u);
}

// Without a key the announcement plays again once more than 5 seconds have
// passed since the last piece of audio, when it exists and neither a
// recording nor a hang-up follows it.
TEST_F(Remote, AnnouncementRepeat) {
    {
        // 100 samples of 16-bit PCM at 8000 Hz.
        std::vector<int16_t> samples(100, 1000);
        std::vector<uint8_t> wav = linesim::MakePcmWav(samples);
        std::string error;
        ASSERT_TRUE(linesim::WriteWholeFile("remotework/menu.wav", wav, &error)) << error;
    }
    struct CASE {
        const char *name;
        const char *announcement;
        long long silent;   // seconds since LastPlayTime
        int last;           // LastPlayTime set
        int after;
        int recording;
        int repeat;
    } cases[] = {
        {"the menu after 6 s", "remotework\\menu.wav", 6, 1, 0, 0, 1},
        {"after 5 s: not yet", "remotework\\menu.wav", 5, 1, 0, 0, 0},
        {"nothing played yet", "remotework\\menu.wav", 60, 0, 0, 0, 0},
        {"a beep follows", "remotework\\menu.wav", 60, 1, ANSWERPHONE_AFTER_BEEP, 0, 0},
        {"recording", "remotework\\menu.wav", 60, 1, 0, 1, 0},
        {"no announcement", "", 60, 1, 0, 0, 0},
        {"none", "<NONE>", 60, 1, 0, 0, 0},
        {"a missing file", "remotework\\gone.wav", 60, 1, 0, 0, 0},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Machine->pDtmf = new DTMF(8000, 65, 25);
        Machine->Announcement = c.announcement;
        long long now = gNow;
        Machine->LastPlayTime = c.last ? now - c.silent : 0;
        Machine->AfterPlayback = c.after;
        Machine->Recording = c.recording;
        std::vector<unsigned char> silence(400, 0xD5);
        EXPECT_EQ(Machine->DoDtmf(silence.data(), 400), 0);
        EXPECT_EQ(Machine->DoDtmf(NULL, 0), 0);   // the same on an empty read
        std::vector<std::string> replies = Replies();
        if (c.repeat) {
            // Played once: the second read sees the new LastPlayTime.
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].size(), 2u + 200u);
            EXPECT_EQ((long long)Machine->LastPlayTime, now);
        } else {
            EXPECT_TRUE(replies.empty()) << Join(replies);
        }
        delete Machine->pDtmf;
        Machine->pDtmf = NULL;
    }
}

}  // namespace
