// The answering machine's steps that need no call: the announcement choice
// (a table against a recording stand-in of APP and real files), the random
// announcement, the keeping of a message (the 2 x rate boundary) and the
// audio law by "LocalCountry", the quoting of the programs' arguments.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/answerphone.h"
#include "fakecallserviceapp.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/media/sounds.h"
#include "merrow/base/stringarray.h"

namespace {

namespace fs = std::filesystem;

// Runs the static functions of ANSWERPHONE directly, with no call and no device. The announcement
// tests share a fixture that lays out small files in a folder "choice" below the working
// directory, so two of them must not run at once in the same directory. Target and caller settings
// are written as short "Key=Value" strings that Fill turns into HASH tables. The message tests
// make their own square-wave recordings and measure the result with Peak. Tables of cases carry
// the expected results, and SCOPED_TRACE names the row that failed.
void Touch(const fs::path &p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "RIFF";
}

// "Key=Value;Key=Value" into a HASH.
void Fill(HASH &h, const std::string &keys) {
    // A piece without "=" is skipped and only the first "=" splits, so values may hold further
    // ones but no ";". Filling the same HASH again replaces values: the table's rows change the
    // base settings that way.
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

// A STRING may have a null Buffer, from which std::string must not be built.
std::string Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

class AnswerphoneChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an aborted run may have left. "ext" gets a vipcaller.wav and "plainext" does
        // not, which is what the extended cases with and without a VIP file differ in.
        fs::remove_all("choice");
        Touch("choice/callerann.wav");
        Touch("choice/ext/vipcaller.wav");
        Touch("choice/plainext/dtmf1.wav");
    }
    void TearDown() override { fs::remove_all("choice"); }
};

TEST_F(AnswerphoneChoice, Table) {
    // No main.wav or alt.wav is created, yet their names are expected back: these two settings are
    // returned without a look at the disk. A caller's own announcement is different, since the
    // missing gone.wav falls back to main.wav.
    const char *base = "Number=5551;FonSound=main.wav;FonAltSound=alt.wav;FonDoRecord=2;FonExtendedDir=choice\\ext";
    const char *schedule = "NYYYYNN;1;08:00-17:00|NNNNNYN;1;08:00-15:00|YNNNNNY;0;08:00-12:00|";
    struct CASE {
        const char *name;
        const char *target;   // added to base
        const char *caller;   // NULL: not in the address book
        int inschedule;
        const char *announcement;
        // The rows tie the values together: 3 is the plain recording case, FonDoNotPlayBeep turns
        // it into 1, a loop sound turns it into 2, and a call that is not to be recorded gives 8,
        // or 0 with a loop sound. Extended mode and a remote take-over expect 0 as well.
        int after;
        int remote;
        // Expected to be true just where FonDoAltSound=1. The row "alternative off" has the
        // schedule matching and still expects that nobody asks for it.
        bool schedule;        // the schedule was asked
    } cases[] = {
        {"records everybody", "", NULL, 0, "main.wav", 3, 0, false},
        {"announcement only", "FonDoRecord=0", NULL, 0, "main.wav", 8, 0, false},
        {"VIPs only, unknown caller", "FonDoRecord=1", NULL, 0, "main.wav", 8, 0, false},
        {"VIPs only, VIP", "FonDoRecord=1", "Number=030777;Vip=1", 0, "main.wav", 3, 0, false},
        {"VIPs only, no VIP", "FonDoRecord=1", "Number=030777;Vip=0", 0, "main.wav", 8, 0, false},
        {"no beep", "FonDoNotPlayBeep=1", NULL, 0, "main.wav", 1, 0, false},
        {"alternative in schedule", "FonDoAltSound=1", NULL, 1, "alt.wav", 3, 0, true},
        {"alternative out of schedule", "FonDoAltSound=1", NULL, 0, "main.wav", 3, 0, true},
        {"alternative off", "FonDoAltSound=0", NULL, 1, "main.wav", 3, 0, false},
        {"next call as sound", "FonNextCallAsSound=1;FonDoNotPlayBeep=1;FonDoRecord=0", NULL, 0, "<NONE>", 3, 0, false},
        {"next call as sound before remote", "FonNextCallAsSound=1;FonDoRemoteNumber=1;FonRemoteNumber=0301234",
         NULL, 0, "<NONE>", 3, 0, false},
        {"remote number, record caller", "FonDoRemoteNumber=1;FonRemoteNumber=0301111|0301234", NULL, 0, "", 0, 1,
         false},
        {"remote number, known caller", "FonDoRemoteNumber=1;FonRemoteNumber=0301111|0302222",
         "Number=0301111", 0, "", 0, 1, false},
        {"remote number off", "FonDoRemoteNumber=0;FonRemoteNumber=0301234", NULL, 0, "main.wav", 3, 0, false},
        {"remote number, other caller", "FonDoRemoteNumber=1;FonRemoteNumber=0301111", NULL, 0, "main.wav", 3, 0,
         false},
        {"caller's announcement", "", "Number=030777;FonDoAnnouncement=1;FonAnnouncement=choice\\callerann.wav", 0,
         "choice\\callerann.wav", 3, 0, false},
        {"caller's announcement, no recording", "FonDoRecord=0",
         "Number=030777;FonDoAnnouncement=1;FonAnnouncement=choice\\callerann.wav;FonNoRecordingAllowed=1", 0,
         "choice\\callerann.wav", 8, 0, false},
        {"caller's announcement without beep", "FonDoNotPlayBeep=1",
         "Number=030777;FonDoAnnouncement=1;FonAnnouncement=choice\\callerann.wav", 0, "choice\\callerann.wav", 1, 0,
         false},
        {"caller's announcement missing", "FonDoRecord=0",
         "Number=030777;FonDoAnnouncement=1;FonAnnouncement=choice\\gone.wav", 0, "main.wav", 8, 0, false},
        {"caller's announcement off", "", "Number=030777;FonDoAnnouncement=0;FonAnnouncement=choice\\callerann.wav", 0,
         "main.wav", 3, 0, false},
        {"extended, VIP", "FonDoExtended=1", "Number=030777;Vip=1", 0, "choice\\ext\\vipcaller.wav", 0, 0, false},
        {"extended, no VIP", "FonDoExtended=1", "Number=030777;Vip=0", 0, "main.wav", 0, 0, false},
        {"extended, unknown caller", "FonDoExtended=1", NULL, 0, "main.wav", 0, 0, false},
        {"extended without a VIP file", "FonDoExtended=1;FonExtendedDir=choice\\plainext", "Number=030777;Vip=1", 0,
         "main.wav", 0, 0, false},
        {"loop sound keeps the beep", "FonLoopSound=loop.wav", NULL, 0, "main.wav", 2, 0, false},
        {"loop sound, announcement only", "FonLoopSound=loop.wav;FonDoRecord=0", NULL, 0, "main.wav", 0, 0, false},
        {"loop sound, next call as sound", "FonLoopSound=loop.wav;FonNextCallAsSound=1", NULL, 0, "<NONE>", 2, 0,
         false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        FAKECALLSERVICEAPP app;
        app.InSchedule = c.inschedule;
        HASH target, caller;
        Fill(target, base);
        // Set directly because the schedule contains ";", at which Fill would cut it into pieces.
        target["FonAltSchedule"] = schedule;
        Fill(target, c.target);
        if (c.caller)
            Fill(caller, c.caller);
        // The last argument is the number of the call itself. The remote list, parted by "|", may
        // match it or the Number of the address book entry: "known caller" lists 0301111 and not
        // 0301234, and is still taken over.
        ANNOUNCEMENTCHOICE got =
            ANSWERPHONE::ChooseAnnouncement(&app, target, c.caller ? &caller : NULL, STRING("0301234"));
        EXPECT_EQ(Str(got.Announcement), c.announcement);
        EXPECT_EQ(got.AfterPlayback, c.after);
        EXPECT_EQ(got.RemoteTakesCall, c.remote);
        EXPECT_EQ(app.Count(std::string("IsInSchedule ") + schedule), c.schedule ? 1 : 0);
    }
}

// The random announcement: the "*.wav" files of the folder (no folders, no
// other files), entry (seconds modulo count) in the order of the listing.
std::atomic<long long> gNow{0};
// The clock takes a plain function pointer, which cannot carry state of its own, so the time it
// returns lives in the global gNow.
long long FixedNow() { return gNow.load(); }

TEST_F(AnswerphoneChoice, RandomAnnouncement) {
    Touch("choice/random/a.wav");
    Touch("choice/random/b.wav");
    Touch("choice/random/c.wav");
    Touch("choice/random/notes.txt");
    // A folder whose name fits "*.wav": it must not count as an announcement, just as notes.txt
    // must not.
    fs::create_directories("choice/random/folder.wav");
    fs::create_directories("choice/empty");
    STRINGARRAY list;
    // The listing made here is the reference for the order; the test does not assume that it is
    // alphabetical.
    OSYS::ListFiles(FILENAME("choice\\random"), "*.wav", &list, 0);
    ASSERT_EQ(list.GetItemCount(), 3);
    OSYSCLOCK clock = {};
    clock.Now = FixedNow;
    OSYS::SetClock(&clock);
    std::vector<std::string> picked;
    // Three seconds in a row reach all three files: 1000 modulo 3 is 1, 1001 gives 2 and 1002
    // gives 0.
    for (long long t = 1000; t < 1003; t++) {
        gNow = t;
        for (const char *folder : {"choice\\random", "choice\\random\\", "choice/random"}) {
            std::string p = Str(ANSWERPHONE::PickRandomAnnouncement(STRING(folder)));
            EXPECT_EQ(p, Str(*list.GetItem((int)(t % 3)))) << folder;
            // The three spellings of the folder must give the same path, so one of them is enough
            // here, and picked ends up with one entry per second.
            if (std::string(folder) == "choice\\random")
                picked.push_back(p);
        }
    }
    // An empty folder has a count of 0, by which no remainder can be taken, so it needs an answer
    // of its own. A folder that does not exist gets the same one.
    EXPECT_EQ(Str(ANSWERPHONE::PickRandomAnnouncement(STRING("choice\\empty"))), "<NONE>");
    EXPECT_EQ(Str(ANSWERPHONE::PickRandomAnnouncement(STRING("choice\\nowhere"))), "<NONE>");
    // Chosen as part of the announcement choice.
    FAKECALLSERVICEAPP app;
    HASH target;
    Fill(target, "Number=5551;FonSound=choice\\random;FonUseRandomAnnouncement=1;FonDoRecord=2");
    // The second of the three seconds tried above, so the full choice must come to picked[1].
    gNow = 1001;
    EXPECT_EQ(Str(ANSWERPHONE::ChooseAnnouncement(&app, target, NULL, STRING("030")).Announcement), picked[1]);
    // clock is a local variable, so the system's clock has to be back before the test ends. It is
    // done ahead of the ASSERT below, which leaves the function at once when it fails.
    OSYS::SetClock(NULL);
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_NE(picked[0], picked[1]);
    EXPECT_NE(picked[1], picked[2]);
    EXPECT_NE(picked[0], picked[2]);
    for (const std::string &p : picked)
        EXPECT_EQ(p.substr(p.size() - 4), ".wav") << p;
}

// ---- keeping the message -----------------------------------------------------------------

std::unique_ptr<BASESOUND> Recording(const char *format, int bytes, int amplitude) {
    // Builds 16-bit samples at 8000 Hz and lets FromBase code them into the wanted format. A-law
    // and u-law take one byte per sample, so "bytes" is also the number of samples.
    std::unique_ptr<BASESOUND> base(CreateSound("SOUND BASE:8000"));
    std::vector<unsigned char> pcm;
    for (int i = 0; i < bytes; i++) {
        // A square wave with a period of 40 samples, 200 Hz at this rate. Every sample has the
        // full amplitude, so the peak does not depend on where the recording is cut.
        int v = (i % 40) < 20 ? amplitude : -amplitude;
        pcm.push_back((unsigned char)(v & 0xFF));
        pcm.push_back((unsigned char)((v >> 8) & 0xFF));
    }
    base->Data.AppendBytes(pcm.data(), (int)pcm.size());
    std::unique_ptr<BASESOUND> rec(CreateSound(format));
    rec->FromBase(*base);
    return rec;
}

int Peak(const BASESOUND &s) {
    // Reads the low byte first, as Recording writes it. The cast to short restores the sign, and
    // negating as int keeps -32768 from overflowing. No samples give 0.
    const unsigned char *p = (const unsigned char *)s.Data.Buffer;
    int peak = 0;
    for (int i = 0; i + 1 < s.Data.StrLen; i += 2) {
        int v = (short)(p[i] | (p[i + 1] << 8));
        peak = std::max(peak, v < 0 ? -v : v);
    }
    return peak;
}

// The cut depends on the number of bytes, the refusal on the seconds passed in. 16000 bytes are 2
// x 8000 and stay whole; 16001 lose 4000 and leave 12001. 24000 bytes with 1 second give nothing
// although they would play for three. A recording with no bytes still gives a message, an empty
// one.
TEST(AnswerphoneKeep, TwiceTheRateBoundary) {
    struct CASE {
        const char *format;
        int bytes;
        int recording;
        long long seconds;
        int samples;   // -1: nothing kept
    } cases[] = {
        {"SOUND ALAW:8000", 16000, 1, 2, 16000},   // exactly 2 x rate: kept whole
        {"SOUND ALAW:8000", 16001, 1, 2, 12001},   // one more: the last half second goes
        {"SOUND ULAW:8000", 24000, 1, 3, 20000},
        {"SOUND ALAW:8000", 12000, 1, 2, 12000},
        {"SOUND ALAW:8000", 24000, 1, 1, -1},      // under two seconds
        {"SOUND ALAW:8000", 24000, 0, 9, -1},      // not recording
        {"SOUND ALAW:8000", 0, 1, 5, 0},           // recording, but nothing came
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.bytes));
        std::unique_ptr<BASESOUND> rec = Recording(c.format, c.bytes, 9000);
        ASSERT_EQ(rec->Data.StrLen, c.bytes);
        // The test takes ownership of the result; a null pointer means that no message was kept.
        std::unique_ptr<BASESOUND> msg(ANSWERPHONE::KeepMessage(*rec, c.recording, c.seconds));
        if (c.samples < 0) {
            EXPECT_FALSE(msg);
            continue;
        }
        ASSERT_TRUE(msg);
        EXPECT_EQ(Str(msg->Format), "SOUND WAV16:8000");
        // WAV16 has two bytes per sample, while the recording has one.
        EXPECT_EQ(msg->Data.StrLen, 2 * c.samples);
        if (c.samples > 0) {
            // Scaled towards 28000 by a whole factor of the loudest sample.
            int peak = Peak(*msg);
            EXPECT_LE(peak, 28000);
            // A whole factor falls short of 28000 by less than one times the loudest sample: 9000
            // goes up by 3 to 27000, as 4 would give 36000. The 1.1 leaves room for the rounding
            // of the A-law and u-law coding.
            EXPECT_GT(peak, 28000 - 9000 * 1.1);
        }
    }
    // A loud recording is clipped at 28000.
    std::unique_ptr<BASESOUND> loud = Recording("SOUND ALAW:8000", 20000, 31000);
    // 31000 is above 28000 even before scaling, so the peak must come out at exactly the limit.
    // The 20000 bytes are also over the 16000 boundary, so the check of the length below shows
    // that the cut was made on the copy.
    std::unique_ptr<BASESOUND> msg(ANSWERPHONE::KeepMessage(*loud, 1, 3));
    ASSERT_TRUE(msg);
    EXPECT_EQ(Peak(*msg), 28000);
    // The recording itself stays as it was.
    EXPECT_EQ(loud->Data.StrLen, 20000);
}

// Just the whole strings "1" and "81" give u-law. "810" and "11" would fail with a comparison of
// prefixes, and "01" with one of numeric values; an empty setting gives A-law.
TEST(AnswerphoneKeep, AudioLawByLocalCountry) {
    struct CASE {
        const char *country;
        const char *format;
    } cases[] = {{"1", "ULAW:8000"}, {"81", "ULAW:8000"}, {"49", "ALAW:8000"}, {"", "ALAW:8000"},
                 {"810", "ALAW:8000"}, {"01", "ALAW:8000"}, {"11", "ALAW:8000"}, {"44", "ALAW:8000"}};
    for (const CASE &c : cases)
        EXPECT_STREQ(ANSWERPHONE::AudioFormat(STRING(c.country)), c.format) << c.country;
}

}  // namespace

// The hook-up and hang-up programs get the own number and the caller's
// number as one argument each, whatever the address book put into them.
// Under Wine the arguments are also split back by the system's own
// CommandLineToArgvW.
TEST(AnswerphonePrograms, NumbersAreOneQuotedArgumentEach) {
    struct CASE {
        const char *Own, *Caller, *Arguments;
    };
    const CASE cases[] = {
        {"5551", "0301234", "\"5551\" \"0301234\""},
        {"5551", "030 123 45", "\"5551\" \"030 123 45\""},
        {"5551", "", "\"5551\" \"\""},
        {"", "0301234", "\"\" \"0301234\""},
        {"5551", "Max \"Office\" 030", "\"5551\" \"Max \\\"Office\\\" 030\""},
        {"5551", "\\\\server\\", "\"5551\" \"\\\\server\\\\\""},
        {"5551", "a\\\"b", "\"5551\" \"a\\\\\\\"b\""},
        {"5551", "030 & del x", "\"5551\" \"030 & del x\""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Caller);
        std::string args = ANSWERPHONE::ProgramArguments(c.Own, c.Caller);
        EXPECT_EQ(c.Arguments, args);
#ifdef _WIN32
        // A program name goes in front because the first word becomes argv[0], so the two numbers
        // are argv[1] and argv[2] and the count is 3. Widening character by character is enough,
        // as the rows are plain ASCII.
        std::wstring line = L"prog.exe " + std::wstring(args.begin(), args.end());
        int count = 0;
        LPWSTR *argv = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(nullptr, argv);
        ASSERT_EQ(3, count);
        EXPECT_EQ(std::string(c.Own), std::string(argv[1], argv[1] + wcslen(argv[1])));
        EXPECT_EQ(std::string(c.Caller), std::string(argv[2], argv[2] + wcslen(argv[2])));
        // CommandLineToArgvW returns the pointers and their strings in one block, so a single
        // LocalFree releases all of it, after the last comparison.
        LocalFree(argv);
#endif
    }
}
