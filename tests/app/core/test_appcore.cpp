// The application core natively and under Wine: the settings file with its
// defaults and upgrades (against fixture files byte for byte), the stored
// router password, the three lists with their completion and the
// conversions of older files, the two further caller lists, the backup and
// the migration of a data set out of the program folder. Every test works in
// a folder of its own below the test's working folder, with a fake window
// side, a text table and a fake system.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/core/appcore.h"
#include "app/core/fontdesc.h"
#include "app/core/listfiles.h"
#include "app/core/netondel.h"
#include "app/core/storedfiles.h"
#include "assertrecorder.h"
#include "corefakes.h"
#include "logcapture.h"

namespace fs = std::filesystem;

namespace {

// ---- files --------------------------------------------------------------------------

std::string Fixture(const std::string &name) {
    // The folder comes from the build as an absolute path without a drive letter, so the "Z:" put
    // in front for a Windows build makes the same folder reachable through Wine's mapping of the
    // root.
    std::string path = ONDEL_APP_FIXTURES;
#ifdef _WIN32
    // The source tree as Wine shows it.
    path = "Z:" + path;
#endif
    return path + "/" + name;
}

// Replaces from left to right and goes on behind the text just put in, so a replacement that
// contains the search text ends: in "a\b" with "\" to "\\" the match is at 1 and the search
// resumes at 3. The search text must not be empty, since an empty one matches at every position.
std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

// A fixture of the record form with LF line ends, as the program writes it (CR LF).
std::string WithCrLf(const std::string &text) { return Replace(Replace(text, "\r\n", "\n"), "\n", "\r\n"); }

// The bytes of a literal, zero bytes included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // The length is taken from the array, less the closing zero. Building the string from the
    // pointer alone would stop at the first zero byte inside the literal.
    return std::string(text, N - 1);
}

// Encodes with the program's own STRING, the form in which binary values stand between "{{" and
// "}}" in the settings file. Comparisons made with it tell which bytes were stored.
std::string Base64(const std::string &bytes) {
    STRING s;
    s.Make((int)bytes.size(), bytes.data());
    return Str(s.ToBase64(0));
}

// What the window side was asked to show, one event a line.
std::string JoinedEvents(const FAKEUI &ui) {
    // Serves as the message of failed checks on the number of events, so that an unexpected box or
    // notice shows its text in the test output.
    std::string text;
    for (const std::string &e : ui.Events)
        text += e + "\n";
    return text;
}

// ---- the fixture -------------------------------------------------------------------------

class CoreTest : public ::testing::Test {
protected:
    // The folder of the running test. It stands for the data folder, and in the plain fixture for
    // the program folder too.
    fs::path Work;
    // The cores hold pointers to these three fakes. They are members of the fixture, so they
    // outlive the cores, which are locals of the test bodies.
    FAKEUI Ui;
    TEXTTABLE Texts;
    // Tests change its answers, such as the location, the Windows version or whether protecting
    // works, before the core that asks for them loads its settings.
    FAKESYSTEM System;

    // Runs before each test. The folder is named after suite and test, for example
    // "CoreTest.BackupCopiesTheFourFilesOverEarlierCopies", so tests do not meet each other's
    // files; leftovers of an earlier run are removed first.
    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Work = fs::current_path() / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(Work);
        fs::create_directories(Work);
        // The data folder is a global of the program, not a member of the core, so it must point
        // to the work folder before a core loads or saves anything.
        gFilesDir = STRING(Work.string().c_str());
        // These texts turn up in expected results: "All set up." in the first-run box, the folder
        // names in the data folders, and "$FILE kept as $COPY" with both names filled in. The
        // country code "44" gives the English migration notice; one test sets "49" for the German
        // one.
        Texts.Set(IDS_POPUPTEXT, "$caller calls $target");
        Texts.Set(IDS_MESSAGESDIR, "Messages");
        Texts.Set(IDS_ANNOUNCEMENTSDIR, "Announcements");
        Texts.Set(IDS_SOUNDSDIR, "Sounds");
        Texts.Set(IDS_DOCUMENTSDIR, "Documents");
        Texts.Set(IDS_COUNTRYCODE, "44");
        Texts.Set(IDS_FIRSTRUNDONE, "All set up.");
        Texts.Set(IDS_AGENTTEXTUNKNOWN, "Someone calls");
        Texts.Set(IDS_AGENTTEXTNOENTRY, "$number calls");
        Texts.Set(IDS_AGENTTEXTKNOWN, "$name calls");
        Texts.Set(IDS_APPTITLE, "Ondel");
        Texts.Set(IDS_FILEKEPTASIDE, "$FILE kept as $COPY");
    }
    // The folder is process-wide, so it is set back; tests without this fixture would otherwise
    // run with a folder that belongs to a finished test.
    void TearDown() override { gFilesDir = STRING("."); }

    // A core on the fakes whose program folder is the work folder (no migration).
    std::unique_ptr<APPCORE> NewCore() {
        // A test that calls this more than once imitates successive starts of the program: the new
        // core shares nothing with the earlier one but the files in the work folder, the fakes and
        // the program's globals.
        std::unique_ptr<APPCORE> core(new APPCORE(&Ui, &Texts, &System));
        core->ProgramFolder = STRING(Work.string().c_str());
        return core;
    }
    fs::path File(const std::string &name) const { return Work / name; }
    void Put(const std::string &name, const std::string &data) { WriteBytes(File(name), data); }
    std::string Get(const std::string &name) const { return ReadBytes(File(name)); }

    // The Logfile default as the settings file shows it: the work folder
    // with "\" separators joined with "calls.log", every "\" escaped.
    std::string LogfileInFile() const {
        // For a work folder "/tmp/w" the path is "\tmp\w\calls.log", and the file shows
        // "\\tmp\\w\\calls.log". The separators are changed before the escaping, so that those
        // that were "/" get doubled as well.
        std::string path = Replace(Work.string(), "/", "\\") + "\\calls.log";
        return Replace(path, "\\", "\\\\");
    }
};

// ---- settings: fixtures byte for byte -------------------------------------------------

struct SETTINGSCASE {
    const char *Input;      // fixture read as "ondel.cfg"; NULL: no file
    const char *Expected;   // fixture of the resulting "ondel.cfg"
    // What Start must return. It is true without a settings file and also for a file of version
    // "0.00", which counts as no earlier installation.
    BOOL FirstRun;
};

// Runs a whole start over a settings file of each listed version and compares the file it leaves.
// The last case names its input as its expected result: a file of the current version must come
// out as it went in.
TEST_F(CoreTest, SettingsFilesOfEachVersionGiveTheExactResult) {
    const SETTINGSCASE cases[] = {
        {NULL, "settings/out_nofile.cfg", TRUE},
        {"settings/in_0.00.cfg", "settings/out_0.00.cfg", TRUE},
        {"settings/in_4.3.cfg", "settings/out_4.3.cfg", FALSE},
        {"settings/in_5.58.cfg", "settings/out_5.58.cfg", FALSE},
        {"settings/in_6.42.cfg", "settings/in_6.42.cfg", FALSE},
    };
    for (const SETTINGSCASE &c : cases) {
        SCOPED_TRACE(c.Input ? c.Input : "no file");
        // Each case begins with an empty folder, because the start before it left a settings file
        // of the current version, and perhaps lists, that would decide this case's result.
        fs::remove_all(Work);
        fs::create_directories(Work);
        if (c.Input)
            Put("ondel.cfg", ReadBytes(Fixture(c.Input)));
        std::unique_ptr<APPCORE> core = NewCore();
        EXPECT_EQ(c.FirstRun, core->Start());
        // The expected fixture is brought to CR LF whatever line ends it has on disk, and its
        // "@LOGFILE@" is filled in here because the default log path depends on the work folder.
        // The 6.42 input is put as it is and not rewritten, so that fixture needs CR LF ends
        // itself.
        std::string expected = Replace(WithCrLf(ReadBytes(Fixture(c.Expected))), "@LOGFILE@", LogfileInFile());
        EXPECT_EQ(expected, Get("ondel.cfg"));
        EXPECT_EQ("6.42", Value(*core->pState, "Version"));
    }
}

// Equal bytes alone would not show that the file was left alone, as it could have been written
// again with the same content. The time of last writing settles that.
TEST_F(CoreTest, FileOfTheCurrentVersionIsNotRewritten) {
    std::string input = ReadBytes(Fixture("settings/in_6.42.cfg"));
    Put("ondel.cfg", input);
    // The file is made two days old, so a write during the start gives a clearly different time
    // even on a file system that keeps times coarsely.
    fs::last_write_time(File("ondel.cfg"), fs::file_time_type::clock::now() - std::chrono::hours(48));
    // The time is read back instead of taking the value just set, since the file system may have
    // rounded it.
    auto before = fs::last_write_time(File("ondel.cfg"));
    std::unique_ptr<APPCORE> core = NewCore();
    EXPECT_FALSE(core->Start());
    EXPECT_EQ(input, Get("ondel.cfg"));
    EXPECT_TRUE(before == fs::last_write_time(File("ondel.cfg"))) << "written again";
    // No upgrade step ran, so no list was written either. An upgrade from a version before 5.58
    // would have left both files.
    EXPECT_FALSE(fs::exists(File("callers.inf")));
    EXPECT_FALSE(fs::exists(File("targets.inf")));
    // The defaults of the keys it lacks are there in memory.
    EXPECT_EQ("128", Value(*core->pState, "NumberOfEntries"));
}

// ---- settings: the steps of the upgrade by version -------------------------------------

struct UPGRADECASE {
    const char *Version;
    bool History;        // "\r\n$history" appended to PopupText
    bool NotifySplit;    // NotifyVipOnly of the own numbers split in two
    bool ListsWritten;   // callers and own numbers written
    bool Swapped;        // DoubleClickCallback 1 and 3 exchanged
};

// Versions are compared as text, character by character. The table puts a case on both sides of
// each limit: the history line is added below "4.30", the notification key split below "4.32", the
// lists written below "5.58" and the click actions exchanged below "6.30". "0.00" sorts below them
// all and is still exempt.
TEST_F(CoreTest, UpgradeStepsFollowTheTextOrderOfVersions) {
    const UPGRADECASE cases[] = {
        {"4.3", true, true, true, true},     // "4.3" sorts before "4.30"
        {"4.29", true, true, true, true},
        {"4.30", false, true, true, true},
        {"4.31", false, true, true, true},
        {"4.32", false, false, true, true},
        {"5.57", false, false, true, true},
        {"5.58", false, false, false, true},
        {"6.2", false, false, false, true},
        {"6.30", false, false, false, false},
        {"6.42", false, false, false, false},
        {"0.00", false, false, false, false},   // no earlier file: nothing to upgrade
    };
    for (const UPGRADECASE &c : cases) {
        SCOPED_TRACE(c.Version);
        fs::remove_all(Work);
        fs::create_directories(Work);
        Put("ondel.cfg", std::string("Version=") + c.Version + "\nPopupText=Hello\nDoubleClickCallback=1\n");
        // The entry carries the old key with "1", so the split is visible: both new keys take over
        // the "1" and the old key goes. Without the split the new keys get their default "0" and
        // the old key stays.
        Put("targets.inf", "[#0]\n#Handle=77\nNumber=123\nNotifyVipOnly=1\n\n");
        std::unique_ptr<APPCORE> core = NewCore();
        core->Start();
        EXPECT_EQ(c.History ? "Hello\r\n$history" : "Hello", Value(*core->pState, "PopupText"));
        // The entry is looked up after the start, and the check below ends the test if there is
        // none, before the pointer is used.
        const HASH *target = core->Targets.GetItem(0);
        ASSERT_NE(nullptr, target);
        EXPECT_EQ(c.NotifySplit ? "1" : "0", Value(*target, "NotifyMissedVipOnly"));
        EXPECT_EQ(c.NotifySplit ? "1" : "0", Value(*target, "NotifyMsgVipOnly"));
        EXPECT_EQ(c.NotifySplit ? "<missing>" : "1", Value(*target, "NotifyVipOnly"));
        // No callers file was put, so its mere existence proves a write.
        EXPECT_EQ(c.ListsWritten, fs::exists(File("callers.inf")));
        // The file as put lacks this key, so finding it on disk means that the completed list was
        // written, not only changed in memory.
        EXPECT_EQ(c.ListsWritten, Get("targets.inf").find("NotifyMsgVipOnly") != std::string::npos);
        EXPECT_EQ(c.Swapped ? "3" : "1", Value(*core->pState, "DoubleClickCallback"));
        // Whatever the steps were, the file ends with the current version. If it kept the old one,
        // the next start would exchange the click actions back.
        EXPECT_NE(std::string::npos, Get("ondel.cfg").find("Version=6.42"));
    }
}

// The two values must be exchanged in one decision: turning 1 into 3 and then 3 into 1 would give
// 1 for both. Values other than these, the empty one included, pass unchanged.
TEST_F(CoreTest, DoubleClickActionsOneAndThreeAreExchanged) {
    const char *const cases[][2] = {{"1", "3"}, {"3", "1"}, {"0", "0"}, {"2", "2"}, {"", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        Put("ondel.cfg", std::string("Version=5.58\nDoubleClickCallback=") + c[0] + "\n");
        std::unique_ptr<APPCORE> core = NewCore();
        core->Start();
        EXPECT_EQ(c[1], Value(*core->pState, "DoubleClickCallback"));
        // The CR LF shows that the program wrote the line, since the input was put with LF only.
        EXPECT_NE(std::string::npos, Get("ondel.cfg").find(std::string("DoubleClickCallback=") + c[1] + "\r\n"));
    }
}

// ---- settings: defaults ------------------------------------------------------------------

TEST_F(CoreTest, PresentKeysKeepTheirValueEvenWhenEmpty) {
    // The fake location offers an area code, so the check on the empty LocalAreaCode shows that a
    // default is used for a missing key and not for an empty one. LocalCountry is left out of the
    // file and does take the location's value.
    System.LocationOk = true;
    System.Country = "+41";
    System.Area = "044";
    Put("ondel.cfg", "Version=6.42\nLocalAreaCode=\nPopupText=\nLogfile=\nNumberOfEntries=\n");
    std::unique_ptr<APPCORE> core = NewCore();
    // LoadSettings alone reads the settings and fills in the defaults. It is enough here, without
    // the upgrade and the lists that Start goes on to.
    core->LoadSettings();
    const HASH &s = *core->pState;
    EXPECT_EQ("", Value(s, "LocalAreaCode")) << "the telephony location does not replace it";
    EXPECT_EQ("41", Value(s, "LocalCountry")) << "missing: from the location, without '+'";
    EXPECT_EQ("", Value(s, "PopupText"));
    EXPECT_EQ("", Value(s, "Logfile"));
    // A number setting is no text: empty is out of its range, its default.
    EXPECT_EQ("128", Value(s, "NumberOfEntries"));
    EXPECT_EQ("10", Value(s, "PopupAnsweredTimeToShow")) << "missing: the default";
}

struct LOCATIONCASE {
    // Whether the fake system has a location at all. If not, its country and area below must not
    // be used.
    bool Ok;
    // What the system answers, still with "+" and leading zero.
    const char *Country, *Area;
    // What the two settings must then hold.
    const char *LocalCountry, *LocalAreaCode;
};

// At most one leading "+" and one leading "0" are removed: "0030" becomes "030" and "++1" becomes
// "+1". The cases share one folder without a settings file, so they rely on LoadSettings writing
// none; otherwise the first case's values would be found as stored keys by the second.
TEST_F(CoreTest, LocationKeysFromTheTelephonyLocation) {
    const LOCATIONCASE cases[] = {
        {true, "+41", "044", "41", "44"},   // one "+" and one "0" go
        {true, "49", "0030", "49", "030"},  // only one leading zero
        {true, "++1", "212", "+1", "212"},
        {true, "", "", "", ""},             // an empty answer is still an answer
        {false, "41", "044", "49", ""},     // no location: the fixed defaults
    };
    for (const LOCATIONCASE &c : cases) {
        SCOPED_TRACE(std::string(c.Country) + "/" + c.Area);
        System.LocationOk = c.Ok;
        System.Country = c.Country;
        System.Area = c.Area;
        std::unique_ptr<APPCORE> core = NewCore();
        core->LoadSettings();
        EXPECT_EQ(c.LocalCountry, Value(*core->pState, "LocalCountry"));
        EXPECT_EQ(c.LocalAreaCode, Value(*core->pState, "LocalAreaCode"));
    }
}

// The animation is on by default from version 2 of the fake's numbering and off below it. The key
// is missing in each round because no settings file is put or left behind.
TEST_F(CoreTest, PopupAnimationByWindowsVersion) {
    const int expected[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {5, 1}};
    for (const auto &c : expected) {
        System.Version = c[0];
        std::unique_ptr<APPCORE> core = NewCore();
        core->LoadSettings();
        EXPECT_EQ(std::to_string(c[1]), Value(*core->pState, "PopupAnimation")) << "version " << c[0];
    }
}

// ---- settings: fonts stored as LOGFONTs -----------------------------------------------------

std::string LogfontImage(int height, int weight, int italic, int pitchandfamily, const std::string &face,
                         size_t size = LOGFONTA_IMAGESIZE) {
    // Builds the bytes of a Windows LOGFONTA by hand, so the test also runs natively where that
    // type does not exist. Height is at 0, weight at 16, italic at 20, pitch and family at 27 and
    // the face at 28, with 32 bytes.
    std::string image(LOGFONTA_IMAGESIZE, '\0');
    // Writes the number with its low byte first, independent of the machine's own order: -16 is
    // 0xFFFFFFF0 and becomes F0 FF FF FF. The cast to unsigned makes the shift of a negative
    // number well defined.
    auto put32 = [&](size_t at, int v) {
        for (int i = 0; i < 4; i++)
            image[at + (size_t)i] = (char)(((unsigned int)v >> (8 * i)) & 0xFF);
    };
    put32(0, height);
    put32(16, weight);
    image[20] = (char)italic;
    image[27] = (char)pitchandfamily;
    // As many bytes are replaced as are put in, so the image keeps its length. A face of 32 or
    // more characters fills the field to its end with no closing zero, which the reader has to
    // cope with.
    image.replace(28, std::min(face.size(), (size_t)32), face.substr(0, 32));
    // Cutting comes last: a size of 59 gives an image that is right except for its missing last
    // byte.
    image.resize(size, '\0');
    return image;
}

struct FONTCASE {
    // A negative height is the character height in pixels and a positive one the cell height; the
    // conversion uses the amount of either in the same way.
    int Height, Weight, Italic, PitchAndFamily;
    const char *Face;
    // Pixels per inch, by which the height becomes a size in points.
    int Dpi;
    const char *Description;
};

// The size is height times 72 divided by the dpi, rounded: 16 at 96 gives 12, 13 gives 9.75 and so
// 10, 11 gives 8.25 and so 8, and 20 at 120 gives 12 again. "B" needs a weight of at least 700, as
// the 699 case shows. "F" follows from the family bits 0x10 and 0x20, not from the low pitch bits.
TEST(FontDescription, FromLogfontImages) {
    const FONTCASE cases[] = {
        {-16, 400, 0, 0x22, "Arial", 96, "12F.Arial"},             // swiss family
        {-13, 0, 0, 0, "MS Shell Dlg", 96, "10.MS Shell Dlg"},     // 9.75 rounds up
        {-11, 700, 1, 0x31, "Courier New", 96, "8BIF.Courier New"},
        {16, 699, 0, 0x02, "Tahoma", 96, "12.Tahoma"},             // positive height, weight below bold
        {-20, 900, 0, 0x10, "Times New Roman", 120, "12BF.Times New Roman"},
        {-16, 400, 0, 0x40, "Script", 0, "12.Script"},             // dpi 0 counts as 96; 0x40 is no family bit
        {-16, 400, 0, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 96, "12.ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {-16, 400, 0, 0, "", 96, "12."},
    };
    for (const FONTCASE &c : cases) {
        STRING image;
        std::string bytes = LogfontImage(c.Height, c.Weight, c.Italic, c.PitchAndFamily, c.Face);
        // Made with an explicit length, as the image is full of zero bytes.
        image.Make((int)bytes.size(), bytes.data());
        EXPECT_EQ(c.Description, Str(FontDescriptionFromLogfontImage(image, c.Dpi))) << c.Face;
    }
    STRING shortimage;
    // One byte short of a whole image: the answer is a string without a buffer, which callers can
    // tell from a description of an empty face, "12.".
    shortimage.Make(59, LogfontImage(-16, 400, 0, 0, "Arial").data());
    EXPECT_EQ(nullptr, FontDescriptionFromLogfontImage(shortimage, 96).Buffer);
}

TEST(FontDescriptionWithSize, ReplacesOnlyTheLeadingSize) {
    // All leading digits are replaced, so "120F" becomes "12F", while style letters and digits in
    // the face, as in "Tahoma 2", stay. Without any leading digits the size is put in front, and
    // an empty description gives the bare size.
    const struct {
        const char *In;
        const char *Out;
    } cases[] = {
        {"8.MS Shell Dlg", "12.MS Shell Dlg"}, {"9BI.Tahoma 2", "12BI.Tahoma 2"}, {"120F.Courier", "12F.Courier"},
        {".Arial", "12.Arial"},                {"", "12"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Out, Str(FontDescriptionWithSize(STRING(c.In), 12))) << c.In;
}

TEST_F(CoreTest, LogfontsOfOlderVersionsBecomeDescriptions) {
    // Height 16 at 96 dpi, weight 700 and a swiss family must give "12BF.Arial".
    std::string arial = LogfontImage(-16, 700, 0, 0x22, "Arial");
    std::string shortfont = LogfontImage(-16, 400, 0, 0x22, "Arial", 59);
    // Current version: only the conversion writes the file.
    Put("ondel.cfg", "Version=6.42\nPopupFont=={{" + Base64(arial) + "}}\nListFont=={{" + Base64(shortfont) +
                         "}}\nListFontnamesize=\n");
    // The start reports no first run, but it still writes the file, because a stored font was
    // converted.
    std::unique_ptr<APPCORE> core = NewCore();
    EXPECT_FALSE(core->Start());
    EXPECT_EQ("12BF.Arial", Value(*core->pState, "PopupFontnamesize"));
    // The description key was put empty in the file, so nothing but a conversion could have filled
    // it.
    EXPECT_EQ("", Value(*core->pState, "ListFontnamesize")) << "59 bytes: left alone";
    std::string file = Get("ondel.cfg");
    EXPECT_NE(std::string::npos, file.find("PopupFontnamesize=12BF.Arial\r\n"));
    // An image that cannot be converted is written back with the same bytes, so the rewrite loses
    // nothing of it.
    EXPECT_NE(std::string::npos, file.find("ListFont=={{" + Base64(shortfont) + "}}\r\n"));

    // A description already there is kept.
    Put("ondel.cfg", "Version=6.42\nListFont=={{" + Base64(arial) + "}}\nListFontnamesize=9.Tahoma\n");
    core = NewCore();
    core->Start();
    // The stored image would have given "12BF.Arial"; the existing "9.Tahoma" shows that the
    // conversion fills only an empty description.
    EXPECT_EQ("9.Tahoma", Value(*core->pState, "ListFontnamesize"));
    EXPECT_EQ("", Value(*core->pState, "PopupFontnamesize"));
}

// ---- settings: the router password --------------------------------------------------------

TEST_F(CoreTest, PasswordIsStoredSealedAndMarkedBinary) {
    // The "=" inside the password is deliberate: the settings file separates key and value by the
    // same character.
    const std::string secret = "Fr1tz!Pass=word";
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    (*core->pState)["DeviceFritzCsvPassword"] = STRING(secret.c_str());
    // With all three flags at 0 just the settings file is written.
    core->SaveLists(0, 0, 0);
    std::string file = Get("ondel.cfg");
    // The fake system seals by putting "SEALED:" before the reversed text. Reversing keeps the
    // clear password from occurring in the file by way of the fake itself, so the searches below
    // mean something.
    std::string sealed = "SEALED:" + std::string(secret.rbegin(), secret.rend());
    EXPECT_NE(std::string::npos, file.find("DeviceFritzCsvPassword=={{" + Base64(sealed) + "}}\r\n"));
    EXPECT_EQ(std::string::npos, file.find(secret));
    // Base64 is no protection, so the merely encoded password must not be there either.
    EXPECT_EQ(std::string::npos, file.find(Base64(secret)));
    EXPECT_EQ(secret, Value(*core->pState, "DeviceFritzCsvPassword")) << "memory keeps the clear text";

    // The next start opens it.
    core = NewCore();
    // This core has nothing from the first one in memory. It can know the password only by reading
    // and opening the stored value.
    core->LoadSettings();
    EXPECT_EQ(secret, Value(*core->pState, "DeviceFritzCsvPassword"));
}

// The network key: made at random the first time the program is a server,
// stored sealed as the router password is, kept from then on; a client
// takes the one typed in, in its stored form. Every network object of the
// process signs with it.
TEST_F(CoreTest, AServerMakesItsNetworkKeyOnceAndStoresItSealed) {
    // Mode 1 is a client and mode 2 a server. The test goes through both in one core, since only
    // the server may make a key.
    Put("ondel.cfg", "Version=6.42\nNetworkMode=1\n");
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    core->MakeNetworkAndDevices(0);
    EXPECT_EQ("", Value(*core->pState, "NetworkKey")) << "a client makes none";
    // The signing key is held once per process, not per core. This check relies on earlier tests
    // having left it empty, which is why this test clears it at its end.
    EXPECT_EQ("", NetondelKey());

    (*core->pState)["NetworkMode"] = STRING("2");
    core->MakeNetworkAndDevices(0);
    std::string key = Value(*core->pState, "NetworkKey");
    // 32 hexadecimal digits are 128 bits. The alphabet is checked next, lower case only.
    ASSERT_EQ(32u, key.size());
    EXPECT_EQ(std::string::npos, key.find_first_not_of("0123456789abcdef")) << key;
    EXPECT_EQ(key, NetondelKey());
    // There was no call of SaveLists: making the key writes the settings by itself, so a server
    // that ends abruptly still finds the same key at its next start and its clients stay able to
    // sign.
    std::string file = Get("ondel.cfg");
    EXPECT_EQ(std::string::npos, file.find(key)) << file;
    EXPECT_NE(std::string::npos,
              file.find("NetworkKey=={{" + Base64("SEALED:" + std::string(key.rbegin(), key.rend())) + "}}\r\n"))
        << file;
    // A second call, as after a change of the options, must find the stored key and leave it. A
    // new one would shut out each client that was given the old one.
    core->MakeNetworkAndDevices(0);
    EXPECT_EQ(key, Value(*core->pState, "NetworkKey")) << "made once";

    // The next start opens it.
    core = NewCore();
    core->LoadSettings();
    EXPECT_EQ(key, Value(*core->pState, "NetworkKey"));

    // A client's key as the user typed it.
    (*core->pState)["NetworkMode"] = STRING("1");
    (*core->pState)["NetworkKey"] = STRING("0011 2233-4455 6677 8899 AABB CCDD EEFF");
    core->MakeNetworkAndDevices(0);
    // Blanks and hyphens are taken out and capitals made small, so eight groups of four as typed
    // become the 32 digits a server would have made. Both sides must sign with identical text.
    EXPECT_EQ("00112233445566778899aabbccddeeff", NetondelKey());
    // Clears the key of the process for the tests that follow.
    NetondelSetKey("");
}

TEST_F(CoreTest, LegacyPasswordIsTakenAsStoredAndSealedAtTheNextSave) {
    // An earlier version stored the password only base64-encoded.
    Put("ondel.cfg", "Version=6.42\nDeviceFritzCsvPassword=={{" + Base64("legacy-pw") + "}}\n");
    // The stored bytes lack the seal, so opening them fails and they are taken as the password
    // itself. That way an update of the program does not lose a password.
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    EXPECT_EQ("legacy-pw", Value(*core->pState, "DeviceFritzCsvPassword"));
    core->SaveLists(0, 0, 0);
    std::string file = Get("ondel.cfg");
    // "wp-ycagel" is "legacy-pw" reversed, the fake's seal. From this save on, the file no longer
    // holds the merely encoded form.
    EXPECT_NE(std::string::npos, file.find("DeviceFritzCsvPassword=={{" + Base64("SEALED:wp-ycagel") + "}}\r\n"));
    EXPECT_EQ(std::string::npos, file.find(Base64("legacy-pw")));

    // A plain value of an even older file as well.
    Put("ondel.cfg", "Version=6.42\nDeviceFritzCsvPassword=plain\n");
    // A value without the "={{" marking is read as plain text and takes the same way into memory.
    core = NewCore();
    core->LoadSettings();
    EXPECT_EQ("plain", Value(*core->pState, "DeviceFritzCsvPassword"));
}

TEST_F(CoreTest, PasswordThatCannotBeProtectedIsNotStored) {
    // When protecting fails, the choice is between storing the password readable and not storing
    // it. It is not stored: the file gets an empty binary value, while the running program goes on
    // with the password it has in memory.
    System.ProtectWorks = false;
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    (*core->pState)["DeviceFritzCsvPassword"] = STRING("no-clear-text");
    core->SaveLists(0, 0, 0);
    std::string file = Get("ondel.cfg");
    EXPECT_EQ(std::string::npos, file.find("no-clear-text"));
    EXPECT_NE(std::string::npos, file.find("DeviceFritzCsvPassword=={{}}\r\n"));
    EXPECT_EQ("no-clear-text", Value(*core->pState, "DeviceFritzCsvPassword"));
}

TEST_F(CoreTest, PasswordRoundTripThroughThePlatformsProtection) {
    // The platform's own protection: the system's data protection under
    // Wine, the stand-in natively.
    const std::string secret = "r0uter-Secret";
    {
        // Without a system of its own given, the core uses the platform's. The inner block ends
        // this core before the second one reads, so nothing can pass between them except through
        // the file.
        APPCORE core(&Ui, &Texts, NULL);
        core.ProgramFolder = STRING(Work.string().c_str());
        core.LoadSettings();
        (*core.pState)["DeviceFritzCsvPassword"] = STRING(secret.c_str());
        // SaveLists returns 1 when the writing succeeded. The sealed bytes differ by platform, so
        // the checks below look only for what must not be in the file and for the binary marking.
        EXPECT_EQ(1, core.SaveLists(0, 0, 0));
    }
    std::string file = Get("ondel.cfg");
    EXPECT_EQ(std::string::npos, file.find(secret));
    EXPECT_EQ(std::string::npos, file.find(Base64(secret)));
    EXPECT_NE(std::string::npos, file.find("DeviceFritzCsvPassword=={{"));
    // The program folder is not set here. That is enough because only the settings are loaded; the
    // migration, which needs it, belongs to Start.
    APPCORE again(&Ui, &Texts, NULL);
    again.LoadSettings();
    EXPECT_EQ(secret, Value(*again.pState, "DeviceFritzCsvPassword"));
    // Other bytes do not open.
    STRING clear, garbage("not sealed at all");
    // Opening bytes that were never sealed must report 0. The handling of older passwords depends
    // on this answer to tell them from sealed ones.
    EXPECT_EQ(0, again.GetSystem()->UnprotectSecret(garbage, clear));
}

TEST_F(CoreTest, NoSettingsValueReachesTheLog) {
    // The capture is set up before the first core, so that the lines of loading, upgrading and
    // saving all fall into it.
    LOGCAPTURE log("settings_values.log", "/D:15");
    // Version 5.58 makes the start go through an upgrade and a rewrite, which gives more places
    // where a value might be logged than a file of the current version would.
    Put("ondel.cfg", "Version=5.58\nNetworkSpecificServerName=srv-Unique-7\nDeviceFritzCsvPassword=={{" +
                         Base64("legacy-Secret-9") + "}}\n");
    {
        std::unique_ptr<APPCORE> core = NewCore();
        core->Start();
        (*core->pState)["DeviceFritzCsvPassword"] = STRING("new-Secret-8");
        core->SaveLists(1, 1, 1);
        core = NewCore();
        core->Start();
    }
    // The text is fetched after the block above has ended both cores, so it also contains what
    // they log while going away.
    std::string text = log.Text();
    // Without this check an empty log would pass the test, as the searches below only ask for
    // absence.
    EXPECT_NE(std::string::npos, text.find("APPCORE::SaveLists")) << "the log was captured";
    for (const char *value : {"srv-Unique-7", "legacy-Secret-9", "new-Secret-8"})
        EXPECT_EQ(std::string::npos, text.find(value)) << value;
}

// ---- writing and backup ------------------------------------------------------------------------

TEST_F(CoreTest, SaveListsWritesTheFlaggedListsAndAlwaysTheSettings) {
    // One record is added to the call list, while callers and own numbers stay empty. An empty
    // list whose flag is set must still give a file.
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    HASH record;
    record["Canonical"] = STRING("+49301234");
    core->CallList.AddItem(record);
    const char *files[] = {"recentcalls.inf", "callers.inf", "targets.inf"};
    // Goes through all eight combinations, bit 0 for the calls, bit 1 for the callers and bit 2
    // for the own numbers. Flags 5, for example, must write recentcalls.inf and targets.inf and
    // leave callers.inf absent.
    for (int flags = 0; flags < 8; flags++) {
        // The files of the round before are removed, since they would look like files written in
        // this one.
        for (const char *f : files)
            fs::remove(File(f));
        fs::remove(File("ondel.cfg"));
        EXPECT_EQ(1, core->SaveLists(flags & 1, (flags >> 1) & 1, (flags >> 2) & 1));
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(((flags >> i) & 1) != 0, fs::exists(File(files[i]))) << files[i] << " flags " << flags;
        EXPECT_TRUE(fs::exists(File("ondel.cfg")));
    }
    // The last round had all flags set. The record was never completed, so it is written with the
    // single key it was given, in the form with CR LF and an empty line at its end.
    EXPECT_EQ("[#0]\r\nCanonical=+49301234\r\n\r\n", Get("recentcalls.inf"));
}

TEST_F(CoreTest, BackupCopiesTheFourFilesOverEarlierCopies) {
    Put("ondel.cfg", "Version=6.42\n");
    Put("callers.inf", "callers");
    Put("recentcalls.inf", "calls");
    // There is an old copy of the own numbers but no targets.inf. A missing original must not take
    // the earlier copy with it, which may be the last one left.
    Put("targets.inf.bak", "an old copy");
    Put("callers.inf.bak", "an old copy");
    std::unique_ptr<APPCORE> core = NewCore();
    core->BackupFiles();
    EXPECT_EQ("Version=6.42\n", Get("ondel.cfg.bak"));
    EXPECT_EQ("callers", Get("callers.inf.bak"));
    EXPECT_EQ("calls", Get("recentcalls.inf.bak"));
    EXPECT_EQ("an old copy", Get("targets.inf.bak")) << "no targets.inf: skipped";
    // The backup runs silently, the skipped file included.
    EXPECT_TRUE(Ui.Events.empty());
}

TEST_F(CoreTest, FirstRunRunsTheWizardWritesAndShowsTheBoxAndHelp) {
    // With no settings file Start returns true and shows nothing. It is the caller who then has to
    // call FirstRun, which does the showing.
    std::unique_ptr<APPCORE> core = NewCore();
    ASSERT_TRUE(core->Start());
    EXPECT_TRUE(Ui.Events.empty());
    // An own number is put in before FirstRun, so that the file it writes after the wizard has
    // something recognisable in it.
    HASH target;
    target["Number"] = STRING("5551234");
    APPCORE::CompleteTargetEntry(target);
    core->Targets.AddItem(target);
    core->FirstRun();
    // The order counts: the box saying that everything is set up must not come before the wizard,
    // and the help opens last.
    std::vector<std::string> expected = {"wizard", "box|Ondel|All set up.", "help|2803"};
    EXPECT_EQ(expected, Ui.Events);
    EXPECT_NE(std::string::npos, Get("targets.inf").find("Number=5551234\r\n"));
    // Of the three lists only the own numbers are written, as the wizard deals with no callers or
    // calls.
    EXPECT_FALSE(fs::exists(File("callers.inf")));
    EXPECT_FALSE(fs::exists(File("recentcalls.inf")));
}

// ---- lists: completion -------------------------------------------------------------------------------

TEST_F(CoreTest, CallRecordsGetTheirKeysAndAreLocked) {
    // The first record has the handle 0, which counts as none, a key "Handle" that is dropped, an
    // unknown key that must survive, and an owner that must not outlive the program run that set
    // it. The second has a proper handle to be kept.
    Put("recentcalls.inf",
        "[#0]\n@Handle=0\nHandle=5\nCanonical=+4930\nExtra=kept\n@Owner=ANSWERPHONE\n\n"
        "[#1]\n@Handle=4711\nStatus=1\n\n");
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    core->LoadCallList();
    ASSERT_EQ(2, core->CallList.GetItemCount());
    HASH &first = *core->CallList.GetItem(0);
    const char *keys[] = {"Canonical", "CallerDescription", "TargetDescription", "CallerNumber", "TargetNumber",
                          "DateTime",  "Status",            "HowMany",           "Type",         "LTime",
                          "CustomIcon", "MsgFile",          "MsgSeen",           "@Handle",      "@Owner"};
    for (const char *key : keys)
        EXPECT_TRUE(first.Exists(key)) << key;
    // The fifteen keys listed above and "Extra" make sixteen. A dropped "Handle" that had survived
    // would make it seventeen.
    EXPECT_EQ(16, first.Keys.GetItemCount()) << "the table's keys and the unknown one";
    EXPECT_EQ("kept", Value(first, "Extra"));
    EXPECT_EQ("<missing>", Value(first, "Handle"));
    EXPECT_EQ("<NULL>", Value(first, "@Owner"));
    EXPECT_EQ("+4930", Value(first, "Canonical"));
    EXPECT_EQ("", Value(first, "Type"));
    EXPECT_NE(0, STRING(Value(first, "@Handle").c_str()).ToInt()) << "a new handle";
    EXPECT_EQ("4711", Value(*core->CallList.GetItem(1), "@Handle"));

    // Locked: a key outside the set is a program error.
    AssertRecorder recorder;
    // Reading a key by its brackets creates it if it is missing, so this harmless-looking line is
    // an attempt to add one. The lock turns it into a report.
    first["NewKey"];
    EXPECT_EQ(1u, recorder.CountOf("!this->LockTable"));
    first["Status"] = STRING("ok");
    // Setting a key that exists adds no second report: the lock fixes the set of keys, not their
    // values.
    EXPECT_EQ(1u, recorder.Count());
}

// The ids of loaded call records without a handle: what GetUniqueId gives
// one call after the other, in list order, with the stored id counter
// written once for the whole list; records with a handle keep theirs.
namespace {
// Counts the writes of the id counter. The clock takes plain function pointers, which cannot carry
// state, so the counters stand at file level.
std::atomic<int> gIdStores{0};
std::atomic<unsigned long> gIdCounter{0};
// A clock that stands still, so ids cannot differ through passing time and must come from the
// counter. The value is above the largest signed 32-bit number, 2147483647, so ids have to be
// handled as unsigned.
long long FixedNow() { return 4000000000LL; }
unsigned long LoadCounter() { return gIdCounter.load(); }
void StoreCounter(unsigned long counter) {
    gIdCounter = counter;
    gIdStores++;
}
} // namespace

TEST_F(CoreTest, LoadedCallRecordsGetIdsInARowFromOneStore) {
    std::string text;
    // Of the forty records those at 3, 13, 23 and 33 have handles, 80, 90, 100 and 110. The other
    // thirty-six get new ids, and the records between them must not cause gaps.
    const int count = 40;
    for (int i = 0; i < count; i++)
        text += "[#" + std::to_string(i) + "]\n" + (i % 10 == 3 ? "@Handle=" + std::to_string(77 + i) + "\n" : "") +
                "CallerNumber=030" + std::to_string(i) + "\n\n";
    Put("recentcalls.inf", text);
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    // Static, so the structure stays valid for as long as the program holds the pointer to it.
    static const OSYSCLOCK clock = {FixedNow, NULL, NULL, LoadCounter, StoreCounter};
    const OSYSCLOCK *previous = OSYS::SetClock(&clock);
    gIdStores = 0;
    gIdCounter = 0;
    core->LoadCallList();
    // Noted before the next id is requested, which may write the counter once more.
    int stores = gIdStores.load();
    // Ids given out after the list's: the next in the row.
    unsigned long after = GetUniqueId();
    // The real clock is put back before the first check that can end the test early; otherwise the
    // tests after it would run on the fake one.
    OSYS::SetClock(previous);
    ASSERT_EQ(count, core->CallList.GetItemCount());
    unsigned long first = 0, expected = 0;
    for (int i = 0; i < count; i++) {
        unsigned long id = STRING(Value(*core->CallList.GetItem(i), "@Handle").c_str()).ToULong();
        if (i % 10 == 3) {
            EXPECT_EQ((unsigned long)(77 + i), id) << i;
            continue;
        }
        // The first new id is not predicted, only taken as the start of the row. From there each
        // one must be exactly one higher than the last, in list order.
        if (!first)
            first = expected = id;
        EXPECT_EQ(expected, id) << i;
        expected++;
    }
    EXPECT_GE(first, 4000000000UL);
    // If the list had reserved ids without recording them, this later one would repeat an id
    // already given to a record.
    EXPECT_EQ(expected, after) << "the next id follows the list's";
    EXPECT_EQ(1, stores) << "one write of the id counter for the list";
}

TEST_F(CoreTest, RememberMsglistZeroStartsWithAnEmptyCallList) {
    Put("recentcalls.inf", "[#0]\nCanonical=+1\n\n[#1]\nCanonical=+2\n\n");
    // Only the exact text "0" switches the remembering off. An empty value and "00" still load
    // both records, so the setting is compared as text and not as a number.
    const char *const cases[][2] = {{"0", "0"}, {"1", "2"}, {"", "2"}, {"00", "2"}};
    for (const auto &c : cases) {
        Put("ondel.cfg", std::string("Version=6.42\nRememberMsglist=") + c[0] + "\n");
        std::unique_ptr<APPCORE> core = NewCore();
        core->Start();
        EXPECT_EQ(std::stoi(c[1]), core->CallList.GetItemCount()) << "'" << c[0] << "'";
    }
    // Left out, the list is replaced by the next write.
    Put("ondel.cfg", "Version=6.42\nRememberMsglist=0\n");
    std::unique_ptr<APPCORE> core = NewCore();
    core->Start();
    HASH record;
    record["Canonical"] = STRING("+3");
    APPCORE::CompleteCallRecord(record);
    core->CallList.AddItem(record);
    // The list in memory began empty, so this write drops the two earlier calls from the file.
    // Until this moment they were still on disk.
    core->SaveLists(1, 0, 0);
    std::string file = Get("recentcalls.inf");
    EXPECT_NE(std::string::npos, file.find("Canonical=+3\r\n"));
    EXPECT_EQ(std::string::npos, file.find("Canonical=+1"));
}

struct TARGETCASE {
    const char *Entry;   // the entry's lines
    const char *Key;
    const char *Expected;
};

// Each case completes one entry and looks at one key. Where an older key feeds a newer one, a
// newer one already present wins, and the older ones are removed: FonDoRecord becomes 2 for "all",
// 1 for "VIP only" and 0 for neither, but only if both older keys are there.
TEST(TargetEntry, CompletionDefaults) {
    const TARGETCASE cases[] = {
        {"", "BackColor", "8388608"},
        {"", "TextColor", "0"},
        {"", "Number", ""},
        {"", "CustomIcon", "400"},
        {"FaxIcon=1\n", "CustomIcon", "401"},
        {"FaxIcon=0\n", "CustomIcon", "400"},
        {"FaxIcon=1\nCustomIcon=205\n", "CustomIcon", "205"},
        {"", "FonDoRecord", "2"},
        {"FonDoRecordAll=1\nFonDoRecordVipOnly=1\n", "FonDoRecord", "2"},
        {"FonDoRecordAll=0\nFonDoRecordVipOnly=1\n", "FonDoRecord", "1"},
        {"FonDoRecordAll=0\nFonDoRecordVipOnly=0\n", "FonDoRecord", "0"},
        {"FonDoRecordVipOnly=1\n", "FonDoRecord", "2"},   // only one of the two older keys
        {"FonDoRecord=1\nFonDoRecordAll=1\nFonDoRecordVipOnly=0\n", "FonDoRecord", "1"},
        {"", "FonPickupTime", "10"},
        {"", "FonAltSoundPickupTime", "10"},
        {"FonPickupTime=7\n", "FonAltSoundPickupTime", "7"},
        {"FonPickupTime=7\nFonAltSoundImmediately=1\n", "FonAltSoundPickupTime", "0"},
        {"FonPickupTime=7\nFonAltSoundImmediately=0\n", "FonAltSoundPickupTime", "7"},
        {"FonAltSoundPickupTime=3\nFonAltSoundImmediately=1\n", "FonAltSoundPickupTime", "3"},
        {"", "FaxMarkAsSeen", "1"},
        {"", "FaxPickupTime", "5"},
        {"", "FonPlayDuringRecord", "1"},
        {"", "DoFaxmachine", ""},
        {"", "IsVoIP", "0"},
        {"DoColor=\n", "DoColor", ""},
        {"FonIdx=1\nFaxIdx=2\nFonDoRecordAll=1\nFonDoRecordVipOnly=1\nFonAltSoundImmediately=1\n", "FonIdx",
         "<missing>"},
        {"FonDoRecordAll=1\nFonDoRecordVipOnly=1\n", "FonDoRecordAll", "<missing>"},
        {"FonAltSoundImmediately=1\n", "FonAltSoundImmediately", "<missing>"},
        {"FaxIdx=3\n", "FaxIdx", "<missing>"},
        {"NotifyVipOnly=1\n", "NotifyVipOnly", "1"},   // kept until the upgrade moves it
        // Pickup times out of the editor's range (0 to 60 s) read as their defaults.
        {"FonPickupTime=2147483648\n", "FonPickupTime", "10"},
        {"FonPickupTime=-1\n", "FonPickupTime", "10"},
        {"FonPickupTime=61\n", "FonPickupTime", "10"},
        {"FonPickupTime=\n", "FonPickupTime", "10"},
        {"FonPickupTime=60\n", "FonPickupTime", "60"},
        {"FonPickupTime=0\n", "FonPickupTime", "0"},
        {"FonPickupTime=2147483648\n", "FonAltSoundPickupTime", "10"},
        {"FonPickupTime=7\nFonAltSoundPickupTime=99999999999\n", "FonAltSoundPickupTime", "7"},
        {"FaxPickupTime=4294967301\n", "FaxPickupTime", "5"},
    };
    for (const TARGETCASE &c : cases) {
        // The record is read from the text as from a file, so missing, empty and out-of-range
        // values arrive the way a stored list would deliver them.
        HASH entry(c.Entry);
        APPCORE::CompleteTargetEntry(entry);
        // The alternative sound's pickup time shows the order needed: FonPickupTime is checked
        // first and copied afterwards. With 2147483648 in the file it becomes 10, and the copy is
        // 10 too. With 7 and an alternative time of 99999999999 the latter falls back to 7, and
        // the older "immediately" flag gives 0.
        EXPECT_EQ(c.Expected, Value(entry, c.Key)) << c.Entry << " -> " << c.Key;
        EXPECT_NE(0, entry.Handle);
        EXPECT_NE(0, entry.LockTable);
    }
    HASH full;
    APPCORE::CompleteTargetEntry(full);
    // An empty entry ends up with exactly the full set, so a key added to or taken from the table
    // must be counted here as well.
    EXPECT_EQ(50, full.Keys.GetItemCount());
    // A line "#Handle" sets the record's own handle instead of a key. Completion gives a new
    // handle only where there is none, so references to stored entries stay valid.
    HASH withhandle("#Handle=99\n");
    APPCORE::CompleteTargetEntry(withhandle);
    EXPECT_EQ(99, withhandle.Handle);
}

TEST(CallerEntry, CompletionKeysAndOldKeys) {
    HASH entry("Number=030\nGroup=Family\nNameShort=M\nPhoneButton=3\nOwnKey=x\n");
    // The result is the lock state found on entry, 0 for a fresh record. Completion has to open
    // the record to change its keys and locks it again at the end.
    EXPECT_EQ(0, CALLERS::CompleteEntry(entry));
    const char *keys[] = {"Number", "Name", "Comment", "Blink", "Sound", "RunProg", "NoPopup", "AutoReject",
                          "Vip", "CustomIcon", "FonDoAnnouncement", "FonAnnouncement", "FonDoImmediateHookup",
                          "FonNoRecordingAllowed"};
    for (const char *key : keys)
        EXPECT_TRUE(entry.Exists(key)) << key;
    for (const char *key : {"Group", "NameShort", "PhoneButton"})
        EXPECT_FALSE(entry.Exists(key)) << key;
    // The fourteen known keys and "OwnKey" make fifteen: three outdated keys are removed by name,
    // while unknown ones are kept.
    EXPECT_EQ(15, entry.Keys.GetItemCount());
    EXPECT_EQ("030", Value(entry, "Number"));
    EXPECT_NE(0, entry.Handle);
    int handle = entry.Handle;
    // Completing again is harmless: it reports the lock it found and leaves the handle alone.
    EXPECT_EQ(1, CALLERS::CompleteEntry(entry)) << "locked before";
    EXPECT_EQ(handle, entry.Handle);
}

// ---- lists: files of older versions ------------------------------------------------------------------

TEST_F(CoreTest, ShortTargetsDatLineGivesDefaultsForTheMissingFields) {
    // In this older form a line is one entry with its fields separated by tabs and known only by
    // position. The first line stops after three, the second has one more than the eleven that are
    // known.
    Put("targets.dat", "0301234\tOffice\t1\n5550000\tHome\t0\t255\t0\tring.wav\t1\tnote.exe\t-q\t0\t1\textra\n");
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    core->LoadTargets();
    ASSERT_EQ(2, core->Targets.GetItemCount());
    const HASH &first = *core->Targets.GetItem(0);
    EXPECT_EQ("0301234", Value(first, "Number"));
    EXPECT_EQ("Office", Value(first, "Name"));
    EXPECT_EQ("1", Value(first, "DoColor"));
    EXPECT_EQ("8388608", Value(first, "BackColor"));
    EXPECT_EQ("0", Value(first, "TextColor"));
    // ProgClick is the last of the eleven fields. It was not in the line, so its value is the
    // completion's default, just as for an entry of the newer form.
    EXPECT_EQ("0", Value(first, "ProgClick"));
    EXPECT_EQ("", Value(first, "Program"));
    const HASH &second = *core->Targets.GetItem(1);
    const char *const fields[][2] = {{"Number", "5550000"}, {"Name", "Home"},     {"DoColor", "0"},
                                     {"BackColor", "255"},  {"TextColor", "0"},   {"Sound", "ring.wav"},
                                     {"RunProg", "1"},      {"Program", "note.exe"}, {"ProgParm", "-q"},
                                     {"Ignore", "0"},       {"ProgClick", "1"}};
    for (const auto &f : fields)
        EXPECT_EQ(f[1], Value(second, f[0])) << f[0];
    EXPECT_EQ(50, second.Keys.GetItemCount()) << "the twelfth field is no key";
    // Conversion writes the new list at once and only renames the old file. The next start thus
    // finds targets.inf and does not convert again.
    EXPECT_FALSE(fs::exists(File("targets.dat")));
    EXPECT_TRUE(fs::exists(File("targets.dat.bak")));
    EXPECT_NE(std::string::npos, Get("targets.inf").find("ProgParm=-q\r\n"));
}

TEST_F(CoreTest, CallListDatFieldsAndEscapes) {
    // The status holds a backslash and a "t", not a tab. As unescaping comes first, it splits into
    // "Answered" and "too", and what follows moves on by one field: "SOUND" arrives in LTime. The
    // capital "D" in the file name matters on file systems that distinguish case.
    Put("recentcalls.Dat", "+49301234\tMeier\tOffice\t01.02.2003  10:11:12\tAnswered\\ttoo\tSOUND\t1044094272\n");
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    core->LoadCallList();
    ASSERT_EQ(1, core->CallList.GetItemCount());
    const HASH &r = *core->CallList.GetItem(0);
    // The line is unescaped before it is split: "\t" in the file is a tab.
    const char *const fields[][2] = {{"Canonical", "+49301234"},   {"CallerDescription", "Meier"},
                                     {"TargetDescription", "Office"}, {"DateTime", "01.02.2003  10:11:12"},
                                     {"Status", "Answered"},       {"Type", "too"},
                                     {"LTime", "SOUND"},           {"@Owner", "<NULL>"}};
    for (const auto &f : fields)
        EXPECT_EQ(f[1], Value(r, f[0])) << f[0];
    EXPECT_TRUE(fs::exists(File("recentcalls.Dat.bak")));
    EXPECT_TRUE(fs::exists(File("recentcalls.inf")));
}

#ifdef _WIN32
// Runs the probe program; its exit code, -1 when it could not run.
int RunProbe(const std::string &folder) {
    // Both paths are quoted because they may contain blanks. The probe's path comes from the build
    // without a drive letter, like that of the fixtures.
    std::string cmd = std::string("\"Z:") + ONDEL_COREPROBE + "\" \"" + folder + "\"";
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    // CreateProcess takes the command line as a writable buffer, so a copy with its own closing
    // zero is handed over rather than the string's constant data.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return -1;
    DWORD code = (DWORD)-1;
    // A probe that hangs is ended after two minutes, and the code then stays at -1, so the test
    // fails instead of blocking the whole run.
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 255);
    // Both handles belong to the caller and are closed on either way out of the wait.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}
#else
int RunProbe(const std::string &folder) {
    pid_t pid = fork();
    if (pid == 0) {
        // execl returns only if it failed. The child is then a copy of the test program and must
        // leave by _exit, since a normal exit would run the tests' exit handlers and write out
        // buffered output a second time.
        execl(ONDEL_COREPROBE, ONDEL_COREPROBE, folder.c_str(), (char *)NULL);
        _exit(126);
    }
    int status = 0;
    // A probe ended by a signal has no exit code and counts as not run, so a crash cannot be taken
    // for the expected 7.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
#endif

TEST_F(CoreTest, ConvertedCallersSurviveAStartThatEndsAtOnce) {
    // The second line has only number and name, to show that its missing fields come out empty.
    // The current version in the settings file keeps the upgrade from writing the callers, so only
    // the conversion itself can have done it.
    Put("callers.dat", "0301234\tMeier\t1\tmeier.wav\t0\t1\n0401111\tSchulz\n");
    Put("ondel.cfg", "Version=6.42\n");
    // A whole start in a process of its own that ends right after it: no
    // write at exit, no further save.
    ASSERT_EQ(7, RunProbe(Work.string()));
    // The probe has ended by now, so these files are the complete result of its start. If the old
    // file were renamed without the new list being on disk, the callers would be gone.
    EXPECT_FALSE(fs::exists(File("callers.dat")));
    EXPECT_TRUE(fs::exists(File("callers.dat.bak")));
    ASSERT_TRUE(fs::exists(File("callers.inf")));
    // The next start reads the converted list.
    std::unique_ptr<APPCORE> core = NewCore();
    core->Start();
    ASSERT_EQ(2, core->Callers.GetItemCount());
    const HASH &meier = *core->Callers.GetItem(0);
    const char *const fields[][2] = {{"Number", "0301234"}, {"Name", "Meier"},  {"Blink", "1"},
                                     {"Sound", "meier.wav"}, {"NoPopup", "0"}, {"AutoReject", "1"}};
    for (const auto &f : fields)
        EXPECT_EQ(f[1], Value(meier, f[0])) << f[0];
    EXPECT_EQ("Schulz", Value(*core->Callers.GetItem(1), "Name"));
    EXPECT_EQ("", Value(*core->Callers.GetItem(1), "Blink"));
    EXPECT_NE(0, meier.Handle);
}

TEST_F(CoreTest, ConversionThatCannotBeWrittenKeepsTheOldFile) {
    Put("callers.dat", "0301234\tMeier\n");
    // A folder where the new file would go: it cannot be written.
    fs::create_directories(File("callers.inf.tmpblock"));
    // The folder is given content of its own, so it cannot be replaced as an empty folder could
    // be.
    fs::create_directories(File("callers.inf") / "inside");
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    AssertRecorder recorder;
    core->LoadCallers();
    EXPECT_EQ(0, core->Callers.GetItemCount()) << "callers.inf exists (as a folder) and holds nothing";
    // The old file is the only one with the data, so it must keep its name; under ".bak" no later
    // start would look for it.
    EXPECT_TRUE(fs::exists(File("callers.dat")));
    EXPECT_FALSE(fs::exists(File("callers.dat.bak")));
}

// ---- lists: malformed files -----------------------------------------------------------------------------

TEST_F(CoreTest, MalformedFilesLoseNothingElseAndAskNothing) {
    // The wanted setting stands among a line without "=", a section header, an empty key and a
    // 0x1A byte. Each of those must cost no more than itself.
    Put("ondel.cfg", "Version=6.42\nno equals sign here\n[#0]\n=novalue\nNetworkMode=2\n\x1a trailing");
    // Holds an unclosed header, an empty one, a zero byte and an unknown escape. Just one
    // surviving record is required below, as the exact number does not matter.
    Put("callers.inf", Bytes("garbage before\n[#0\nNumber=030\n[lone\n\n[#]\nName=\xff\x00\x01\\q\n"));
    // Four lines: one with a zero byte in it, an empty one, one of tabs alone and one of 70000
    // characters without a line end. Each becomes an entry, the empty line too, so the long one is
    // at index 3.
    Put("targets.dat", Bytes("123\t\x00\x01\tx\n\n\t\t\t\t\t\t\t\t\t\t\t\t\n") + std::string(70000, 'z'));
    Put("recentcalls.inf", "[#0]\nCanonical=+1\n\n");
    AssertRecorder recorder;
    std::unique_ptr<APPCORE> core = NewCore();
    core->Start();
    // Reports are allowed here if they are quiet ones, which do not ask the user. A start must not
    // stop at a question because of a bad file.
    for (const RECORDEDASSERT &r : recorder.Reports())
        EXPECT_EQ(1, r.Quiet) << r.Condition << " " << r.Info;
    EXPECT_EQ("2", Value(*core->pState, "NetworkMode"));
    EXPECT_EQ(1, core->CallList.GetItemCount());
    EXPECT_EQ(4, core->Targets.GetItemCount());
    EXPECT_EQ("123", Value(*core->Targets.GetItem(0), "Number"));
    EXPECT_EQ(70000u, Value(*core->Targets.GetItem(3), "Number").size());
    EXPECT_GE(core->Callers.GetItemCount(), 1);
    // Nothing is asked: the two damaged files are told about, each naming
    // its copy.
    ASSERT_EQ(2u, Ui.Events.size()) << JoinedEvents(Ui);
    // The copy's name ends with a date, so only its beginning is compared. Position 0 means that
    // the text starts with it.
    EXPECT_EQ(0u, Ui.Events[0].find("notice|Ondel|ondel.cfg kept as ondel.cfg.damaged-")) << Ui.Events[0];
    EXPECT_EQ(0u, Ui.Events[1].find("notice|Ondel|callers.inf kept as callers.inf.damaged-")) << Ui.Events[1];
}

// ---- stored files: damage, byte-order marks, lists longer than allowed -----------------------------------

// The files of the folder whose names begin with the prefix.
std::vector<std::string> FilesBeginning(const fs::path &folder, const std::string &prefix) {
    // Looks at the names directly in the folder, not below it. The order in which a folder is
    // listed is not defined, so the result is sorted.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A call list of n records with the handles 1 to n, as the program writes it.
std::string CallListOf(int n, int first = 1) {
    // Sections count from 0 and handles from "first": CallListOf(3) has "[#0]" to "[#2]" with the
    // handles 1 to 3 and the numbers +491 to +493. The first n records of a longer list are the
    // same bytes as CallListOf(n).
    std::string text;
    for (int i = 0; i < n; i++)
        text += "[#" + std::to_string(i) + "]\r\n@Handle=" + std::to_string(first + i) + "\r\nCanonical=+49" +
                std::to_string(first + i) + "\r\n@Owner=<NULL>\r\n\r\n";
    return text;
}

// A list or settings file that does not read cleanly is copied aside once
// as "<name>.damaged-<date>" before anything writes it again, the user is
// told the copy's name, and every readable record is used: the earlier
// text-mode reader stopped at a 0x1A byte and the next save lost what
// followed.
TEST_F(CoreTest, DamagedFilesAreCopiedAsideOnceAndEveryReadableRecordIsUsed) {
    // Bytes from a simple generator with a fixed seed: they look random but are the same in each
    // run, so a failure can be repeated. The arithmetic is unsigned, where overflow wraps by
    // definition.
    std::string garbage;
    unsigned seed = 12345;
    for (int i = 0; i < 65536; i++) {
        seed = seed * 1103515245u + 12345u;
        garbage.push_back((char)(seed >> 16));
    }
    std::string stop = CallListOf(100);
    // The length of fifty records is where the next one begins, and three further on is inside its
    // header, after "[#5". All hundred records must still be counted, so neither that header nor
    // the half behind it may be lost.
    stop.insert(CallListOf(50).size() + 3, "\x1a");   // inside record 50
    // The settings as UTF-16 with the low byte first: each character is followed by a zero byte.
    // The case puts the matching byte-order mark in front.
    std::string wide;
    for (char c : std::string("Version=6.42\r\nNetworkMode=2\r\n")) {
        wide.push_back(c);
        wide.push_back(0);
    }
    const struct {
        const char *File;
        std::string Bytes;
        // The random bytes have -2 here: no number of records is checked for them, only the copy,
        // the notice and the later starts.
        int Records;   // -1: a settings file
    } cases[] = {
        {"recentcalls.inf", garbage, -2},
        {"recentcalls.inf", stop, 100},
        {"callers.inf", "[#0]\nNumber=030\nName=Anna\n\nthis line has no name\n[#1]\nNumber=040\n\n", 2},
        {"callers.inf", "[#0]\nNumber=030\nName=A\\x4\n\n[#1]\nNumber=040\nName=B\\q\n\n", 2},
        {"ondel.cfg", "\xff\xfe" + wide, -1},
        {"ondel.cfg", "Version=6.42\nNetworkMode=2\n\x1a" "DeviceCtrlId=2\n", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Bytes.size()));
        fs::remove_all(Work);
        fs::create_directories(Work);
        Ui.Events.clear();
        // A list is tested beside settings of the current version, so that neither a first run nor
        // an upgrade adds events or writes of its own.
        if (std::string(c.File) != "ondel.cfg")
            Put("ondel.cfg", "Version=6.42\n");
        Put(c.File, c.Bytes);
        AssertRecorder recorder;
        std::unique_ptr<APPCORE> core = NewCore();
        core->Start();
        EXPECT_EQ(0u, recorder.Count()) << "nothing of the damage reaches a report: "
                                         << (recorder.Count() ? recorder.Reports()[0].Condition : "");
        std::vector<std::string> copies = FilesBeginning(Work, std::string(c.File) + ".damaged-");
        // Exactly one copy, and its name is used in the checks that follow, so the test stops here
        // if there is none.
        ASSERT_EQ(1u, copies.size());
        EXPECT_EQ(c.Bytes, Get(copies[0])) << "the copy holds the file as it was";
        ASSERT_EQ(1u, Ui.Events.size()) << JoinedEvents(Ui);
        EXPECT_EQ("notice|Ondel|" + std::string(c.File) + " kept as " + copies[0], Ui.Events[0]);
        if (c.Records >= 0) {
            HASHLIST &list = std::string(c.File) == "callers.inf" ? (HASHLIST &)core->Callers : core->CallList;
            EXPECT_EQ(c.Records, list.GetItemCount());
        }
        if (c.Records == 100) {
            // Index 98 has the handle 99 and lies well behind the stop byte in record 50, so
            // finding it proves that reading went on.
            EXPECT_EQ("+4999", Value(*core->CallList.GetItem(98), "Canonical")) << "read past the stop";
        }
        if (c.Records == -1) {
            EXPECT_EQ("2", Value(*core->pState, "NetworkMode"));
            EXPECT_EQ("6.42", Value(*core->pState, "Version"));
        }
        // Written again: the copy stays as it is, and the next start reads a
        // clean file: no second copy, nothing to tell.
        core->SaveLists(1, 1, 1);
        EXPECT_EQ(c.Bytes, Get(copies[0]));
        // The first notice is cleared, so that anything recorded from here on comes from the next
        // start.
        Ui.Events.clear();
        std::unique_ptr<APPCORE> again = NewCore();
        again->Start();
        EXPECT_TRUE(Ui.Events.empty());
        EXPECT_EQ(1u, FilesBeginning(Work, std::string(c.File) + ".damaged-").size());
        // A damaged file met again the same day with the same bytes is not
        // copied a second time.
        Put(c.File, c.Bytes);
        // The clean file was overwritten with the damaged bytes again. The existing copy already
        // holds them, so one copy remains however often such a file comes back on that day.
        std::unique_ptr<APPCORE> third = NewCore();
        third->Start();
        EXPECT_EQ(1u, FilesBeginning(Work, std::string(c.File) + ".damaged-").size());
    }
}

// Settings and lists saved by an editor with a UTF-8 byte-order mark read as
// without it: the settings are not taken for missing (no first run, one
// "Version" key) and the list keeps its first record.
TEST_F(CoreTest, AUtf8ByteOrderMarkIsReadPast) {
    // The mark stands directly before the first key. Taken as part of it, the version would be
    // missing and the start would pass for a first run.
    Put("ondel.cfg", "\xef\xbb\xbfVersion=6.42\r\nNetworkMode=2\r\n");
    Put("recentcalls.inf", "\xef\xbb\xbf" + CallListOf(3));
    // For a list the mark stands before the first "[", where it could hide the header and with it
    // the first record.
    Put("targets.inf", "\xef\xbb\xbf[#0]\r\nNumber=5551\r\n\r\n");
    std::unique_ptr<APPCORE> core = NewCore();
    EXPECT_FALSE(core->Start()) << "no first run";
    EXPECT_EQ("6.42", Value(*core->pState, "Version"));
    EXPECT_EQ("2", Value(*core->pState, "NetworkMode"));
    EXPECT_EQ(3, core->CallList.GetItemCount());
    EXPECT_EQ("1", Value(*core->CallList.GetItem(0), "@Handle"));
    ASSERT_EQ(1, core->Targets.GetItemCount());
    EXPECT_EQ("5551", Value(*core->Targets.GetItem(0), "Number"));
    EXPECT_TRUE(Ui.Events.empty()) << JoinedEvents(Ui);
    EXPECT_TRUE(FilesBeginning(Work, "ondel.cfg.").empty());
    core->SaveLists(0, 0, 0);
    std::string cfg = Get("ondel.cfg");
    // The first key written is one that begins with "Agent". At position 0 it leaves no room for a
    // mark.
    EXPECT_EQ(0u, cfg.find("Agent")) << "written without the mark";
    size_t first = cfg.find("Version=");
    EXPECT_NE(std::string::npos, first);
    // A second "Version" would mean that the marked key had been kept as an unknown one beside a
    // newly made default.
    EXPECT_EQ(std::string::npos, cfg.find("Version=", first + 1)) << cfg;
}

// A call list longer than NumberOfEntries allows is cut at load to its
// newest records, after the whole file is kept as a copy; the file is
// written short at once, so the next start neither cuts nor copies again.
TEST_F(CoreTest, ACallListLongerThanAllowedIsTrimmedAtLoadWithItsCopyKept) {
    Put("ondel.cfg", "Version=6.42\nNumberOfEntries=100\n");
    // The handles 1 to 300 tell the records apart. With 100 allowed, the newest are the last
    // hundred, 201 to 300.
    std::string whole = CallListOf(300);
    Put("recentcalls.inf", whole);
    std::unique_ptr<APPCORE> core = NewCore();
    core->Start();
    ASSERT_EQ(100, core->CallList.GetItemCount());
    EXPECT_EQ("201", Value(*core->CallList.GetItem(0), "@Handle"));
    EXPECT_EQ("300", Value(*core->CallList.GetItem(99), "@Handle"));
    std::vector<std::string> copies = FilesBeginning(Work, "recentcalls.inf.untrimmed-");
    ASSERT_EQ(1u, copies.size());
    // The copy is the file byte for byte, so the 200 calls cut off can still be found there.
    EXPECT_EQ(whole, Get(copies[0]));
    std::string written = Get("recentcalls.inf");
    // In these records "[" occurs only in section headers, so counting it counts the records.
    EXPECT_EQ(100, (int)std::count(written.begin(), written.end(), '['));
    EXPECT_NE(std::string::npos, written.find("@Handle=201\r\n"));
    // Unlike damage, cutting to the length the user has set is no reason for a notice.
    EXPECT_TRUE(Ui.Events.empty());
    std::unique_ptr<APPCORE> again = NewCore();
    again->Start();
    EXPECT_EQ(100, again->CallList.GetItemCount());
    // The prefix ends with a dot, so it takes in copies of whatever kind but not the list itself.
    // One is the copy from the first start.
    EXPECT_EQ(1u, FilesBeginning(Work, "recentcalls.inf.").size());
    // A list within its length is read as it is.
    Put("recentcalls.inf", CallListOf(100));
    std::unique_ptr<APPCORE> third = NewCore();
    third->Start();
    // Exactly as many records as allowed is not too many, so nothing is cut and no further copy is
    // made.
    EXPECT_EQ(100, third->CallList.GetItemCount());
    EXPECT_EQ(1u, FilesBeginning(Work, "recentcalls.inf.").size());
}

// The cut keeps the last records of a checked text, a last empty section
// giving none.
TEST(StoredFiles, KeepNewestRecords) {
    const struct {
        const char *Text;
        int Keep;
        // The text after the call, which is shortened in place from the front. The headers keep
        // their old numbers.
        const char *Kept;
        // The return value, the number of records in the text that is left.
        int Records;
    } cases[] = {
        {"[#0]\na=1\n[#1]\na=2\n[#2]\na=3\n", 2, "[#1]\na=2\n[#2]\na=3\n", 2},
        {"[#0]\na=1\n[#1]\na=2\n", 5, "[#0]\na=1\n[#1]\na=2\n", 2},
        {"[#0]\na=1\n[#1]\na=2\n[#2]\n\n", 1, "[#1]\na=2\n[#2]\n\n", 1},
        {"[#0]\na=1\n[#1]\n[#2]\na=3\n", 2, "[#1]\n[#2]\na=3\n", 2},
        {"", 3, "", 0},
    };
    for (const auto &c : cases) {
        STRING text(c.Text);
        // An empty section counts as a record in the middle but not at the end: with 1 to keep,
        // "[#1]" stays together with the empty "[#2]" behind it, while with 2 to keep the empty
        // "[#1]" uses up one place.
        EXPECT_EQ(c.Records, KeepNewestRecords(text, c.Keep)) << c.Text;
        EXPECT_EQ(c.Kept, Str(text)) << c.Text;
    }
}

// Number settings out of the settings dialog's ranges read as their
// defaults, each with a log line that names the key and not the value; a
// list length that read as a huge or negative number made the next call
// delete every earlier call.
TEST_F(CoreTest, NumberSettingsOutOfTheirRangesReadAsTheirDefaults) {
    // The ranges are closed at both ends, shown by the values around them: 2 to 999 for the list
    // length, up to 60 for the answered popup, 1 to 32 for the device. 2147483648 and 4294967296
    // are 2 to the 31st and to the 32nd and must not wrap into the range. An accepted text stays
    // as written, blanks included.
    const struct {
        const char *Key, *Value, *Read;
    } cases[] = {
        {"NumberOfEntries", "2147483648", "128"}, {"NumberOfEntries", "-2147483648", "128"},
        {"NumberOfEntries", "1", "128"},          {"NumberOfEntries", "1000", "128"},
        {"NumberOfEntries", "12abc", "128"},      {"NumberOfEntries", "2", "2"},
        {"NumberOfEntries", "999", "999"},        {"NumberOfEntries", " 50 ", " 50 "},
        {"PopupHangupTimeToShow", "4294967296", "0"}, {"PopupHangupTimeToShow", "-1", "-1"},
        {"PopupAnsweredTimeToShow", "61", "10"},  {"PopupAnsweredTimeToShow", "60", "60"},
        {"DeviceCtrlId", "0", "1"},               {"DeviceCtrlId", "33", "1"},
        {"DeviceCtrlId", "32", "32"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Key) + "=" + c.Value);
        Put("ondel.cfg", std::string("Version=6.42\n") + c.Key + "=" + c.Value + "\n");
        LOGCAPTURE log("settings_ranges.log");
        std::unique_ptr<APPCORE> core = NewCore();
        core->LoadSettings();
        EXPECT_EQ(c.Read, Value(*core->pState, c.Key));
        std::string text = log.Text();
        // A value that was replaced differs from what was read, so the table needs no column of
        // its own for the expected log line.
        bool defaulted = std::string(c.Read) != c.Value;
        EXPECT_EQ(defaulted, text.find(std::string(c.Key) + " is out of its range") != std::string::npos) << text;
        // Short values such as "1" or "61" could occur in a log line by chance, in a time for
        // example, so only those of five characters or more are searched for.
        if (defaulted && strlen(c.Value) >= 5) {
            EXPECT_EQ(std::string::npos, text.find(c.Value)) << "no settings value reaches the log";
        }
    }
}

// ---- the secondary caller file ------------------------------------------------------------------------

TEST_F(CoreTest, SecondaryCsvFieldsQuotesAndNumberDecoration) {
    // The number column shows what is stripped: blanks, slashes, hyphens and brackets, so "(089)
    // 555-01" becomes 08955501, and quotes even when doubled. The comma inside a quoted name does
    // not split it, as the separator is the semicolon.
    Put("secondary.csv",
        "\"030 / 12-34\";\"Smith\"\n"
        "(089) 555-01;Jones;1;ring.wav;1;ignored;fields\n"
        "\"\"0711\"\";\"Doe, J.\";;\n"
        "\n");
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    (*core->pState)["SecondaryCallerFile"] = STRING(File("secondary.csv").string().c_str());
    (*core->pState)["SecondaryCallerFileCsv"] = STRING("1");
    // The caller holds the list's lock during the load here, while the next test loads without it.
    // LoadSecondaryCallers has to work either way.
    core->SecondaryCallersLock.Obtain();
    core->LoadSecondaryCallers();
    core->SecondaryCallersLock.Release();
    // The empty line counts as an entry with an empty number; the line end after it adds no fifth.
    ASSERT_EQ(4, core->SecondaryCallers.GetItemCount());
    const HASH &smith = *core->SecondaryCallers.GetItem(0);
    EXPECT_EQ("0301234", Value(smith, "Number"));
    EXPECT_EQ("Smith", Value(smith, "Name"));
    EXPECT_EQ("", Value(smith, "Blink"));
    const HASH &jones = *core->SecondaryCallers.GetItem(1);
    EXPECT_EQ("08955501", Value(jones, "Number"));
    EXPECT_EQ("Jones", Value(jones, "Name"));
    EXPECT_EQ("1", Value(jones, "Blink"));
    EXPECT_EQ("ring.wav", Value(jones, "Sound"));
    EXPECT_EQ("1", Value(jones, "NoPopup"));
    // Only five columns are taken over. The sixth, "ignored", does not slip into AutoReject, the
    // key that follows in the older callers file.
    EXPECT_EQ("", Value(jones, "AutoReject"));
    EXPECT_EQ("0711", Value(*core->SecondaryCallers.GetItem(2), "Number"));
    EXPECT_EQ("Doe, J.", Value(*core->SecondaryCallers.GetItem(2), "Name"));
    EXPECT_EQ("", Value(*core->SecondaryCallers.GetItem(3), "Number"));
    for (int i = 0; i < 4; i++) {
        // Entries from this file are completed and locked like the program's own callers, so code
        // that looks up a caller can treat both alike.
        EXPECT_EQ(14, core->SecondaryCallers.GetItem(i)->Keys.GetItemCount());
        EXPECT_NE(0, core->SecondaryCallers.GetItem(i)->LockTable);
    }
}

TEST_F(CoreTest, SecondaryRecordFileAndAMissingFile) {
    // The CSV setting is left at its default here, which means a file in record form. "Group" is
    // one of the outdated keys that completion removes.
    Put("secondary.inf", "[#0]\nNumber=0301234\nName=Record\nGroup=old\n\n");
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    (*core->pState)["SecondaryCallerFile"] = STRING(File("secondary.inf").string().c_str());
    core->LoadSecondaryCallers();
    ASSERT_EQ(1, core->SecondaryCallers.GetItemCount());
    EXPECT_EQ("Record", Value(*core->SecondaryCallers.GetItem(0), "Name"));
    EXPECT_FALSE(core->SecondaryCallers.GetItem(0)->Exists("Group"));

    // An unreadable file gives an empty list, tried again next time.
    core->SecondaryCallers.Clear();
    (*core->pState)["SecondaryCallerFile"] = STRING(File("missing.csv").string().c_str());
    (*core->pState)["SecondaryCallerFileCsv"] = STRING("1");
    // A file that is not there is no lasting failure: the setting stays, and the second call below
    // finds the file that has appeared since, with the same core and no restart.
    core->LoadSecondaryCallers();
    EXPECT_EQ(0, core->SecondaryCallers.GetItemCount());
    Put("missing.csv", "123;Later\n");
    core->LoadSecondaryCallers();
    EXPECT_EQ(1, core->SecondaryCallers.GetItemCount());
}

// ---- the Windows Address Book's callers --------------------------------------------------------------

TEST_F(CoreTest, ContactsGiveOneCallerPerNumber) {
    // Declared before the core that gets its address, so it is destroyed after it.
    FAKECONTACTS book;
    CONTACT all;
    all.DisplayName = STRING("Anna");
    all.HomePhone = STRING("111");
    all.Fax = STRING("222");
    all.CellPhone = STRING("333");
    all.BusinessPhone = STRING("444");
    all.BusinessFax = STRING("555");
    CONTACT mobile;
    mobile.DisplayName = STRING("Bert");
    mobile.CellPhone = STRING("0170");
    // A number that is present but empty must give no caller, so Bert has a single entry.
    mobile.HomePhone = STRING("");
    book.Contacts = {all, mobile};
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    (*core->pState)["WabCallerSearch"] = STRING("1");
    core->SetContactSource(&book);
    core->LoadWabCallers();
    // The order within a contact is home, fax, mobile, business, business fax. Fax and mobile
    // numbers get a word added to the name, while home and business numbers show the bare name.
    const char *const expected[][2] = {{"111", "Anna"},       {"222", "Anna Fax"},  {"333", "Anna Mobile"},
                                       {"444", "Anna"},       {"555", "Anna Fax"},  {"0170", "Bert Mobile"}};
    ASSERT_EQ(6, core->WabCallers.GetItemCount());
    for (int i = 0; i < 6; i++) {
        const HASH &e = *core->WabCallers.GetItem(i);
        EXPECT_EQ(expected[i][0], Value(e, "Number"));
        EXPECT_EQ(expected[i][1], Value(e, "Name"));
        EXPECT_EQ(14, e.Keys.GetItemCount());
    }
    // A successful load leaves the option on, in contrast to the next test.
    EXPECT_EQ("1", Value(*core->pState, "WabCallerSearch"));
}

TEST_F(CoreTest, NoAddressBookTurnsTheSearchOffInMemory) {
    Put("ondel.cfg", "Version=6.42\nWabCallerSearch=1\n");
    LOGCAPTURE log("wab_off.log");
    std::unique_ptr<APPCORE> core = NewCore();
    core->Start();
    FAKECONTACTS closed;
    // An address book that exists but does not open. The loop treats it like no address book at
    // all, and sets the option to "1" before each round, since the round before turned it off.
    closed.Opens = false;
    for (CONTACTSOURCE *source : {(CONTACTSOURCE *)NULL, (CONTACTSOURCE *)&closed}) {
        (*core->pState)["WabCallerSearch"] = STRING("1");
        core->SetContactSource(source);
        core->LoadWabCallers();
        EXPECT_EQ(0, core->WabCallers.GetItemCount());
        EXPECT_EQ("0", Value(*core->pState, "WabCallerSearch"));
    }
    EXPECT_NE(std::string::npos, log.Text().find("APP::LoadWabCallers failed... turning off WAB option"));
    // The search includes the bare LF as the test put it. If the program had written the file, the
    // line would end in CR LF and not be found, so this shows that the user's choice on disk was
    // not touched.
    EXPECT_NE(std::string::npos, Get("ondel.cfg").find("WabCallerSearch=1\n")) << "not written here";
}

// ---- folders ---------------------------------------------------------------------------------------------

TEST_F(CoreTest, DataFoldersAreMadeUnderTheWorkFolder) {
    std::unique_ptr<APPCORE> core = NewCore();
    // Makes the folders and sets the four global paths from the names in the text table, below the
    // global data folder.
    core->SetDataFolders();
    for (const char *name : {"Messages", "Announcements", "Sounds", "Documents"})
        EXPECT_TRUE(fs::is_directory(File(name))) << name;
    std::string work = Replace(Work.string(), "/", "\\");
    EXPECT_EQ(work + "\\Messages", Str(gMessagesDir.Path));
    EXPECT_EQ(work + "\\Announcements", Str(gAnnouncementsDir.Path));
    EXPECT_EQ(work + "\\Sounds", Str(gSoundsDir.Path));
    EXPECT_EQ(work + "\\Documents", Str(gDocumentsDir.Path));
    // The four paths are process-wide and TearDown does not set them back, so the test does it
    // itself.
    gMessagesDir = FILENAME(".");
    gAnnouncementsDir = FILENAME(".");
    gSoundsDir = FILENAME(".");
    gDocumentsDir = FILENAME(".");
}

TEST_F(CoreTest, StoredPathsFollowAMovedWorkFolder) {
    // The old folder is never created: relocating compares and rewrites the stored texts and does
    // not need the files to exist.
    std::string old = (Work / "old").string();
    std::string oldsound = (Work / "old" / "Sounds" / "a.wav").string();
    std::unique_ptr<APPCORE> core = NewCore();
    core->LoadSettings();
    (*core->pState)["Logfile"] = STRING((Work / "old" / "calls.log").string().c_str());
    (*core->pState)["SecondaryCallerFile"] = STRING("D:\\elsewhere\\list.csv");
    HASH caller;
    caller["Sound"] = STRING(oldsound.c_str());
    // A bare program name does not lie in the old folder and must stay as it is, like the path on
    // another drive above.
    caller["RunProg"] = STRING("notepad.exe");
    CALLERS::CompleteEntry(caller);
    core->Callers.AddItem(caller);
    HASH target;
    target["FonExtendedDir"] = STRING((Work / "old" / "Menus").string().c_str());
    target["Sound"] = STRING(oldsound.c_str());
    APPCORE::CompleteTargetEntry(target);
    core->Targets.AddItem(target);
    // Takes the former data folder. In the settings, the callers and the own numbers, a stored
    // path that begins with it gets the current data folder instead, and the rest of the path is
    // kept.
    core->RelocateStoredPaths(old.c_str());
    std::string work = Replace(Work.string(), "/", "\\");
    // Run natively, the stored paths can contain both kinds of separators, so they are brought to
    // one before comparing.
    auto norm = [](std::string s) { return Replace(s, "/", "\\"); };
    EXPECT_EQ(work + "\\calls.log", norm(Value(*core->pState, "Logfile")));
    EXPECT_EQ("D:\\elsewhere\\list.csv", Value(*core->pState, "SecondaryCallerFile"));
    EXPECT_EQ(work + "\\Sounds\\a.wav", norm(Value(*core->Callers.GetItem(0), "Sound")));
    EXPECT_EQ("notepad.exe", Value(*core->Callers.GetItem(0), "RunProg"));
    EXPECT_EQ(work + "\\Menus", norm(Value(*core->Targets.GetItem(0), "FonExtendedDir")));
    EXPECT_EQ(work + "\\Sounds\\a.wav", norm(Value(*core->Targets.GetItem(0), "Sound")));
    // Written at once: the next start reads the new paths.
    std::unique_ptr<APPCORE> next = NewCore();
    // Loads the three files separately, without a whole start, to see what the relocation itself
    // had written.
    next->LoadSettings();
    next->LoadCallers();
    next->LoadTargets();
    ASSERT_EQ(1, next->Callers.GetItemCount());
    ASSERT_EQ(1, next->Targets.GetItemCount());
    EXPECT_EQ(work + "\\Sounds\\a.wav", norm(Value(*next->Callers.GetItem(0), "Sound")));
    EXPECT_EQ(work + "\\Sounds\\a.wav", norm(Value(*next->Targets.GetItem(0), "Sound")));
    EXPECT_EQ(work + "\\Menus", norm(Value(*next->Targets.GetItem(0), "FonExtendedDir")));
    EXPECT_EQ(work + "\\calls.log", norm(Value(*next->pState, "Logfile")));
    AssertRecorder recorder;
    // Calling it without a folder is a program error and gives one report. This comes last, after
    // the values have been checked.
    core->RelocateStoredPaths(NULL);
    EXPECT_EQ(1u, recorder.Count());
}

// ---- migration out of the program folder ----------------------------------------------------------

const char kEnglishNotice[] =
    " Important note:\r\n"
    "\r\n"
    " With version 5.50 of Ondel there was a change in the folder where\r\n"
    " the program stores it's configuration. Previously these files were\r\n"
    " stored in the program folder, with version 5.50 or later it will be\r\n"
    " located under\r\n"
    "\r\n"
    " C:\\Documents and Settings\\All Users\\Application Data\r\n"
    "\r\n"
    " This folder can be changed in the Extras menu.\r\n"
    "\r\n"
    " If you are running Ondel as a network server, please note that you\r\n"
    " will have to change your file sharing (Options, Network) in order to\r\n"
    " allow clients to access faxes and answering machine messages.\r\n";

// In code page 1252: 0xFC u-umlaut, 0xE4 a-umlaut, 0xF6 o-umlaut.
const char kGermanNotice[] =
    " Wichtiger Hinweis:\r\n"
    "\r\n"
    " Ab Version 5.50 verwendet Ondel als Datenpfad nicht mehr das\r\n"
    " Programmverzeichnis, sondern ein Verzeichnis unter\r\n"
    "\r\n"
    " C:\\Dokumente und Einstellungen\\All Users\\Anwendungsdaten\r\n"
    "\r\n"
    " Dieses Verzeichnis kann im Extras-Men\xFC unter Datenverzeichnis\r\n"
    " eingesehen und ver\xE4ndert werden.\r\n"
    "\r\n"
    " Bitte beachten Sie, dass die eingetragene Datenfreigabe f\xFCr Ondel\r\n"
    " im Serverbetrieb (Optionen, Netzwerk) entsprechend angepasst\r\n"
    " werden muss, damit Clients auf Faxe und Anrufbeantworter-\r\n"
    " Nachrichten zugreifen k\xF6nnen.\r\n";

// Separates the two folders that the plain fixture lets coincide: "program" holds the old files
// and "data" is where they must go. With both the same, Migrate would find nothing to do.
class MigrateTest : public CoreTest {
protected:
    fs::path Program;
    void SetUp() override {
        // The base comes first, because it empties the work folder and sets the texts. The data
        // folder is then pointed to "data", replacing the base's choice.
        CoreTest::SetUp();
        Program = Work / "program";
        fs::path data = Work / "data";
        fs::create_directories(Program);
        fs::create_directories(data);
        gFilesDir = STRING(data.string().c_str());
    }
    // Hides the base's function of the same name, which is not virtual. Tests of this class
    // therefore get cores with the separate program folder.
    std::unique_ptr<APPCORE> NewCore() {
        std::unique_ptr<APPCORE> core(new APPCORE(&Ui, &Texts, &System));
        core->ProgramFolder = STRING(Program.string().c_str());
        return core;
    }
    fs::path Data(const std::string &name) const { return Work / "data" / name; }
    void PutProgram(const std::string &name, const std::string &data) {
        // The name may contain folders, such as "Messages/inner/m2.sff", which are made first.
        fs::create_directories((Program / name).parent_path());
        WriteBytes(Program / name, data);
    }
    // Puts the four files whose presence together starts the migration. Their paths cover the
    // different cases: relative (calls.log, tool.exe, Menus), absolute inside the program folder
    // (hello.wav), absolute elsewhere (C:\Tools) and empty.
    void PutFourFiles() {
        // The path is written with doubled backslashes below, because the files keep "\" as an
        // escape character. Natively it has none and stays unchanged.
        std::string sound = (Program / "Sounds" / "hello.wav").string();
        PutProgram("ondel.cfg", "Version=6.42\nLogfile=calls.log\nSecondaryCallerFile=" + Replace(sound, "\\", "\\\\") +
                                    "\nNetworkMode=2\n");
        PutProgram("callers.inf", "[#0]\n#Handle=5\nNumber=030\nSound=" + Replace(sound, "\\", "\\\\") +
                                      "\nRunProg=tool.exe\nFonAnnouncement=\n\n");
        PutProgram("targets.inf", "[#0]\n#Handle=6\nNumber=123\nFonExtendedDir=Menus\nProgram=C:\\\\Tools\\\\x.exe\n\n");
        PutProgram("recentcalls.inf", "[#0]\nCanonical=+1\n\n");
    }
};

TEST_F(MigrateTest, CompleteOldDataSetMovesIntoTheWorkFolder) {
    // Around the four files stand things that must go along, log files and the data folders, and
    // things that must stay, a text file and a log in a sub-folder of another name. There is no
    // "Announcements" folder, and its absence must not disturb the rest.
    PutFourFiles();
    PutProgram("calls.log", "a log");
    PutProgram("assert.log", "asserts");
    PutProgram("readme.txt", "stays");
    PutProgram("sub/deep.log", "not moved: a sub-folder");
    PutProgram("Messages/m1.wav", "msg");
    PutProgram("Messages/inner/m2.sff", "fax");
    PutProgram("Sounds/hello.wav", "snd");
    PutProgram("Demo/demo.wav", "demo");
    PutProgram("Documents/doc.txt", "doc");
    std::unique_ptr<APPCORE> core = NewCore();
    LOGCAPTURE log("migrate.log");
    core->Migrate();
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("APP::Migrate - there is work to do"));
    EXPECT_NE(std::string::npos, text.find("APP::Migrate finished"));

    for (const char *name : {"ondel.cfg", "callers.inf", "targets.inf", "recentcalls.inf", "calls.log", "assert.log"}) {
        EXPECT_FALSE(fs::exists(Program / name)) << name;
        EXPECT_TRUE(fs::exists(Data(name))) << name;
    }
    EXPECT_EQ("a log", ReadBytes(Data("calls.log")));
    EXPECT_EQ("stays", ReadBytes(Program / "readme.txt"));
    EXPECT_TRUE(fs::exists(Program / "sub" / "deep.log"));
    EXPECT_EQ("msg", ReadBytes(Data("Messages/m1.wav")));
    EXPECT_EQ("fax", ReadBytes(Data("Messages/inner/m2.sff")));
    EXPECT_EQ("demo", ReadBytes(Data("Demo/demo.wav")));
    EXPECT_EQ("doc", ReadBytes(Data("Documents/doc.txt")));
    // A folder moved completely is removed from the program folder, with its inner folders.
    for (const char *folder : {"Messages", "Sounds", "Demo", "Documents"})
        EXPECT_FALSE(fs::exists(Program / folder)) << folder;
    EXPECT_TRUE(fs::is_directory(Program)) << "the program folder stays";

    // The stored paths: relative made absolute, inside the program folder moved.
    std::string data = Replace(Data("").string(), "/", "\\");
    // Joining an empty name leaves a separator at the end, which would double the one in the
    // expected paths.
    if (!data.empty() && data.back() == '\\')
        data.pop_back();
    auto esc = [](const std::string &s) { return Replace(s, "\\", "\\\\"); };
    std::string cfg = ReadBytes(Data("ondel.cfg"));
    EXPECT_NE(std::string::npos, cfg.find("Logfile=" + esc(data + "\\calls.log") + "\r\n")) << cfg;
    EXPECT_NE(std::string::npos, cfg.find("SecondaryCallerFile=" + esc(data + "\\Sounds\\hello.wav") + "\r\n")) << cfg;
    EXPECT_NE(std::string::npos, cfg.find("NetworkMode=2\r\n"));
    std::string callers = ReadBytes(Data("callers.inf"));
    EXPECT_NE(std::string::npos, callers.find("Sound=" + esc(data + "\\Sounds\\hello.wav") + "\r\n")) << callers;
    // A relative path meant the program folder as long as the data lay there. Now it is made
    // absolute in the data folder, unlike in RelocateStoredPaths, which leaves a bare name alone.
    EXPECT_NE(std::string::npos, callers.find("RunProg=" + esc(data + "\\tool.exe") + "\r\n")) << callers;
    EXPECT_NE(std::string::npos, callers.find("FonAnnouncement=\r\n")) << "empty stays empty";
    std::string targets = ReadBytes(Data("targets.inf"));
    EXPECT_NE(std::string::npos, targets.find("FonExtendedDir=" + esc(data + "\\Menus") + "\r\n")) << targets;
    EXPECT_NE(std::string::npos, targets.find("Program=C:\\\\Tools\\\\x.exe\r\n")) << "absolute: unchanged";
    // The call list holds no path to adapt, so it is moved without being rewritten. Its LF line
    // ends show that, while the other three files now have CR LF.
    EXPECT_EQ("[#0]\nCanonical=+1\n\n", ReadBytes(Data("recentcalls.inf"))) << "moved as it was";

    // The notice, byte for byte.
    ASSERT_EQ(1u, Ui.Events.size());
    EXPECT_EQ(std::string("box|Ondel|") + kEnglishNotice, Ui.Events[0]);

    // The next start has nothing to do.
    Ui.Events.clear();
    // The four files are put back in the program folder, but the data folder has its own by now.
    // Those must win, so the program folder's files stay where they are and no notice appears.
    PutFourFiles();
    NewCore()->Migrate();
    EXPECT_TRUE(Ui.Events.empty());
    EXPECT_TRUE(fs::exists(Program / "ondel.cfg"));
}

TEST_F(MigrateTest, GermanNoticeWhenTheModuleSaysFortyNine) {
    PutFourFiles();
    // The text table's country code picks the language of the notice, not the telephony location
    // of the system.
    Texts.Set(IDS_COUNTRYCODE, "49");
    NewCore()->Migrate();
    ASSERT_EQ(1u, Ui.Events.size());
    EXPECT_EQ(std::string("box|Ondel|") + kGermanNotice, Ui.Events[0]);
}

TEST_F(MigrateTest, ThreeFilesOnlyOrOneAlreadyInTheWorkFolderMoveNothing) {
    // Leaves out each of the four files in turn. An incomplete set may belong to something else or
    // be half removed, so nothing at all is moved: no list, no log file, no folder.
    for (int missing = 0; missing < 4; missing++) {
        const char *names[] = {"ondel.cfg", "callers.inf", "targets.inf", "recentcalls.inf"};
        SCOPED_TRACE(names[missing]);
        // Both folders are built anew, since the files of the round before would complete the set.
        fs::remove_all(Program);
        fs::remove_all(Work / "data");
        fs::create_directories(Work / "data");
        PutFourFiles();
        PutProgram("calls.log", "a log");
        PutProgram("Messages/m1.wav", "msg");
        fs::remove(Program / names[missing]);
        Ui.Events.clear();
        NewCore()->Migrate();
        EXPECT_TRUE(Ui.Events.empty());
        EXPECT_TRUE(fs::is_empty(Work / "data"));
        EXPECT_TRUE(fs::exists(Program / "calls.log"));
        EXPECT_TRUE(fs::exists(Program / "Messages" / "m1.wav"));
    }
    // All four in the program folder, but one already in the work folder.
    PutFourFiles();
    // One file already in the data folder is enough to stop the migration, even with all four in
    // the program folder: newer data must not be mixed with or overwritten by older.
    WriteBytes(Data("targets.inf"), "newer");
    Ui.Events.clear();
    NewCore()->Migrate();
    EXPECT_TRUE(Ui.Events.empty());
    EXPECT_EQ("newer", ReadBytes(Data("targets.inf")));
    EXPECT_TRUE(fs::exists(Program / "ondel.cfg"));
}

TEST_F(MigrateTest, FolderWithAFileAlreadyThereStaysInTheProgramFolder) {
    PutFourFiles();
    PutProgram("Messages/m1.wav", "old msg");
    PutProgram("Messages/m2.wav", "another");
    PutProgram("Sounds/s.wav", "snd");
    // The data folder already has a message of the same name with other content, so copying this
    // one has to fail.
    fs::create_directories(Data("Messages"));
    WriteBytes(Data("Messages/m1.wav"), "newer msg");
    NewCore()->Migrate();
    EXPECT_EQ("newer msg", ReadBytes(Data("Messages/m1.wav"))) << "never overwritten";
    EXPECT_EQ("old msg", ReadBytes(Program / "Messages" / "m1.wav")) << "kept: its copy failed";
    // A failure in one folder stays with that folder: "Sounds" is moved and removed as usual.
    EXPECT_EQ("snd", ReadBytes(Data("Sounds/s.wav")));
    EXPECT_FALSE(fs::exists(Program / "Sounds"));
}

TEST_F(MigrateTest, FolderNamesThatAreNoPlainNamesAreSkipped) {
    PutFourFiles();
    PutProgram("keep.txt", "program file");
    // A module whose folder texts are missing or point elsewhere moves no
    // folder but "Demo".
    Texts.Set(IDS_MESSAGESDIR, "");
    Texts.Set(IDS_ANNOUNCEMENTSDIR, "..");
    Texts.Set(IDS_SOUNDSDIR, "a\\b");
    Texts.Set(IDS_DOCUMENTSDIR, "*");
    NewCore()->Migrate();
    // This file lies directly in the program folder and would have gone along if the empty name
    // had been taken as a folder to move.
    EXPECT_EQ("program file", ReadBytes(Program / "keep.txt"));
    EXPECT_TRUE(fs::exists(Data("ondel.cfg")));
}

TEST_F(MigrateTest, StartMigratesBeforeTheSettingsAreRead) {
    PutFourFiles();
    std::unique_ptr<APPCORE> core = NewCore();
    // The data folder is empty before the start. If the settings were read first, there would be
    // none and Start would report a first run; false shows that the files had been moved by then.
    EXPECT_FALSE(core->Start());
    EXPECT_EQ("2", Value(*core->pState, "NetworkMode"));
    EXPECT_EQ(1, core->Callers.GetItemCount());
    EXPECT_EQ(1, core->Targets.GetItemCount());
    EXPECT_EQ(1, core->CallList.GetItemCount());
}

} // namespace
