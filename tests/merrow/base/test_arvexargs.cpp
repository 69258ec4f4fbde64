// The frame's command-line splitting, argument list and switch tests, the
// "commandline.ini" files, LANG and STARTUPDELAY, the build-folder rule and
// the release slots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"

namespace fs = std::filesystem;

namespace {

// Reads the frame's argument list back in order, so a test can compare it with plain strings. A
// missing item or a null buffer becomes "<nobuffer>", which keeps it distinct from an argument
// that is the empty text.
std::vector<std::string> ListArguments() {
    std::vector<std::string> out;
    const STRINGARRAY &list = ARVEXAPP::GetArguments();
    for (int i = 0; i < list.GetItemCount(); i++) {
        const STRING *item = list.GetItem(i);
        out.push_back(item && item->Buffer ? item->Buffer : "<nobuffer>");
    }
    return out;
}

// Replaces the frame's argument list as a whole. The pointers lead into the strings of args and
// the pointer array is local, so both exist only for the length of this call.
void SetArgs(const std::vector<std::string> &args) {
    std::vector<const char *> p;
    for (const std::string &a : args)
        p.push_back(a.c_str());
    ARVEXAPP::SetArguments((int)p.size(), p.data());
}

// Creates the folders above the file first and replaces an older file. Binary mode matters on
// Windows: text mode would turn each "\n" into "\r\n" and spoil the line ends that the tests spell
// out.
void WriteFile(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Asks FILENAME for the path of the running program, which is what SplitCommandLine must put into
// entry 0 when it is given a path buffer.
std::string SelfPath() { return FILENAME("<self>").Text(); }

// Restores the frame state that a test changes.
class FrameState : public ::testing::Test {
protected:
    // A null work folder is saved as ".", because a std::string cannot be built from a null
    // pointer.
    void SetUp() override {
        savedLocale = gLocale;
        savedWorkDir = gWorkDir.Buffer ? gWorkDir.Buffer : ".";
        savedFolder = ARVEXAPP::ProgramFolder();
    }
    // The language, both folders, the arguments and the log state are global to the process, so
    // whatever a test leaves in them would decide the results of the next one. The log reset is
    // needed because CollectArguments applies the log options it meets.
    void TearDown() override {
        gLocale = savedLocale;
        gWorkDir = STRING(savedWorkDir.c_str());
        ARVEXAPP::SetProgramFolder(savedFolder.c_str());
        ARVEXAPP::SetArguments(0, nullptr);
        LogitReset();
    }
    int savedLocale = 9;
    std::string savedWorkDir, savedFolder;
};

} // namespace

// ---- SplitCommandLine --------------------------------------------------------------

struct SPLITCASE {
    const char *Text;
    // True passes a path buffer, and the program path then takes entry 0; false passes null, and
    // the first token of the text does.
    bool WithPath;
    // Size of the argv array with the closing null pointer counted in, so 5 slots hold at most 4
    // entries.
    int Slots;
    std::vector<std::string> Expected; // "<self>" stands for the program path
};

// Runs each line through the splitter and compares count, entries, terminator and, where asked
// for, the place of the program path. With "a b c d e f", 5 slots and no path, the entries are
// "a", "b", "c" and the uncut rest "d e f", followed by the null pointer.
TEST(SplitCommandLine, Table) {
    const SPLITCASE cases[] = {
        // The program token, a switch, a quoted path with a blank, a switch and its value.
        {"prog.exe /LOGIT \"C:\\My Files\\data.txt\" -LANG ENGL", true, 256,
         {"<self>", "prog.exe", "/LOGIT", "C:\\My Files\\data.txt", "-LANG", "ENGL"}},
        {"prog.exe /LOGIT \"C:\\My Files\\data.txt\" -LANG ENGL", false, 256,
         {"prog.exe", "/LOGIT", "C:\\My Files\\data.txt", "-LANG", "ENGL"}},
        {"   a   b   ", false, 256, {"a", "b"}},
        {"\"C:\\Program Files\\x.exe\"   /A", true, 256, {"<self>", "C:\\Program Files\\x.exe", "/A"}},
        // A quote inside a token does not group: the token ends at the blank.
        {"/X:\"a b\" c", false, 256, {"/X:\"a", "b\"", "c"}},
        // A closing quote ends the token even when text follows directly.
        {"\"a b\"c d", false, 256, {"a b", "c", "d"}},
        // An opening quote without its partner: the rest is one entry.
        {"a \"b c", false, 256, {"a", "b c"}},
        {"\"\" x", false, 256, {"", "x"}},
        {"\"only\"", false, 256, {"only"}},
        {"single", false, 256, {"single"}},
        {"", false, 256, {}},
        {"", true, 256, {"<self>"}},
        {"     ", false, 256, {}},
        // Few slots: the rest of the line, blanks included, is the last entry.
        {"a b c d e f", false, 5, {"a", "b", "c", "d e f"}},
        {"a b c d e f", true, 5, {"<self>", "a", "b", "c d e f"}},
        {"a b", true, 3, {"<self>", "a b"}},
    };
    for (const SPLITCASE &c : cases) {
        std::string text = c.Text;
        // The splitter takes a writable text, so each row gets a copy of its own; a string literal
        // must not be handed over.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back(0);
        char path[ARVEX_PROGRAMPATHSIZE];
        // Every slot starts with a non-null pointer, so the null found behind the last entry below
        // must have been written by the call.
        std::vector<char *> argv((size_t)c.Slots, (char *)"sentinel");
        int n = SplitCommandLine(buffer.data(), c.WithPath ? path : nullptr, argv.data(), c.Slots);
        SCOPED_TRACE(std::string("text: '") + c.Text + "' slots " + std::to_string(c.Slots));
        // This has to stop the test: with a wrong count the loop would index Expected, and perhaps
        // argv, past the end.
        ASSERT_EQ((int)c.Expected.size(), n);
        for (int i = 0; i < n; i++) {
            std::string want = c.Expected[(size_t)i] == "<self>" ? SelfPath() : c.Expected[(size_t)i];
            EXPECT_EQ(want, argv[(size_t)i]) << "entry " << i;
        }
        EXPECT_EQ(nullptr, argv[(size_t)n]);
        if (c.WithPath) {
            // Both sides are character pointers, so this compares addresses, while the loop above
            // compares texts.
            EXPECT_EQ(path, argv[0]) << "entry 0 is the path buffer itself";
        }
    }
}

// A null line is valid input and counts as one without tokens: the result is 1 with a path buffer
// and 0 without, and the null terminator is written in both cases.
TEST(SplitCommandLine, NullTextGivesOnlyTheProgramPath) {
    char path[ARVEX_PROGRAMPATHSIZE];
    char *argv[4];
    EXPECT_EQ(1, SplitCommandLine(nullptr, path, argv, 4));
    EXPECT_EQ(SelfPath(), argv[0]);
    EXPECT_EQ(nullptr, argv[1]);
    EXPECT_EQ(0, SplitCommandLine(nullptr, nullptr, argv, 4));
    EXPECT_EQ(nullptr, argv[0]);
}

// Of the 255 entries the program path takes number 0 and t0 to t252 take 1 to 253. Entry 254 then
// receives everything from t253 to t299 as one text.
TEST(SplitCommandLine, AtMost255EntriesWithTheRestAsTheLastOne) {
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "t" + std::to_string(i) + "  ";
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    char path[ARVEX_PROGRAMPATHSIZE];
    char *argv[ARVEX_ARGSLOTS];
    int n = SplitCommandLine(buffer.data(), path, argv, ARVEX_ARGSLOTS);
    ASSERT_EQ(255, n);
    EXPECT_EQ(SelfPath(), argv[0]);
    for (int i = 1; i < 254; i++)
        ASSERT_EQ("t" + std::to_string(i - 1), argv[i]);
    // The rest stays as it stands, its inner blanks included; the trailing
    // blanks of the line are gone.
    std::string rest;
    // Builds "t253  t254" and so on up to t299, with the two blanks of the input between tokens
    // but none at the end.
    for (int i = 253; i < 300; i++)
        rest += (i > 253 ? "  t" : "t") + std::to_string(i);
    EXPECT_EQ(rest, argv[254]);
    EXPECT_EQ(nullptr, argv[255]);
}

// The counterpart without a path: 255 tokens for 255 usable slots. The last entry must be just
// "u254", without the blank that ends the line.
TEST(SplitCommandLine, ExactlyFillingTheSlotsLeavesNoRest) {
    std::string text;
    for (int i = 0; i < 255; i++)
        text += "u" + std::to_string(i) + " ";
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    char *argv[ARVEX_ARGSLOTS];
    int n = SplitCommandLine(buffer.data(), nullptr, argv, ARVEX_ARGSLOTS);
    ASSERT_EQ(255, n);
    EXPECT_STREQ("u253", argv[253]);
    EXPECT_STREQ("u254", argv[254]);
    EXPECT_EQ(nullptr, argv[255]);
}

// Two slots are refused even without a path buffer: one report, a count of 0 and a null pointer in
// the first slot. The smallest array used with success in the table above has three.
TEST(SplitCommandLine, TooFewSlotsAreReported) {
    AssertRecorder rec;
    char *argv[2] = {(char *)"x", (char *)"y"};
    char text[] = "a b";
    EXPECT_EQ(0, SplitCommandLine(text, nullptr, argv, 2));
    EXPECT_EQ(nullptr, argv[0]);
    EXPECT_EQ(1u, rec.Count());
}

// ---- switch tests -------------------------------------------------------------------

struct ARGCASE {
    // One row layout serves the three switch tables. Each table fills in the column it checks and
    // leaves the other at 0 or null.
    std::vector<std::string> Args;
    const char *Name;
    // Zero-based number of the occurrence wanted, counted over both the "/" and the "-" form;
    // TestArg takes no such number.
    int N;
    int Expected;            // TestArg / TestArgValue
    const char *Value;       // GetArgValue
};

// TestArg wants the whole argument to be one "/" or "-" and the name, in any letter case. Text
// behind the name, a shorter name, a missing or a doubled prefix all fail. The result is a flag
// and not a count: "/MIN" and "-min" together still give 1.
TEST_F(FrameState, TestArgTable) {
    const ARGCASE cases[] = {
        {{"prog.exe", "/service"}, "SERVICE", 0, 1, nullptr},
        {{"prog.exe", "-SERVICE"}, "SERVICE", 0, 1, nullptr},
        {{"prog.exe", "/Service"}, "SERVICE", 0, 1, nullptr},
        {{"prog.exe", "/SERVICE:1"}, "SERVICE", 0, 0, nullptr},
        {{"prog.exe", "/SERVICEX"}, "SERVICE", 0, 0, nullptr},
        {{"prog.exe", "SERVICE"}, "SERVICE", 0, 0, nullptr},
        {{"prog.exe", "//SERVICE"}, "SERVICE", 0, 0, nullptr},
        {{"/SERV"}, "SERVICE", 0, 0, nullptr},
        {{}, "SERVICE", 0, 0, nullptr},
        {{"/MIN", "/x", "-min"}, "min", 0, 1, nullptr},
    };
    for (const ARGCASE &c : cases) {
        SetArgs(c.Args);
        EXPECT_EQ(c.Expected, TestArg(c.Name)) << c.Name << " among " << ::testing::PrintToString(c.Args);
    }
}

// Checks whether a switch that carries a value is there at all. Among "/LANG:a", "-LANG", "b"
// occurrence 0 is the first argument and occurrence 1 the second; "b" is only a value, so
// occurrence 2 does not exist. A negative number finds nothing.
TEST_F(FrameState, TestArgValueTable) {
    const ARGCASE cases[] = {
        // After "/" the colon is needed, after "-" the name stands alone.
        {{"/STARTUPDELAY"}, "STARTUPDELAY", 0, 0, nullptr},
        {{"/STARTUPDELAY:3"}, "STARTUPDELAY", 0, 1, nullptr},
        {{"/startupdelay:"}, "STARTUPDELAY", 0, 1, nullptr},
        {{"-STARTUPDELAY", "3"}, "STARTUPDELAY", 0, 1, nullptr},
        {{"-startupdelay"}, "STARTUPDELAY", 0, 1, nullptr},
        {{"-STARTUPDELAY:3"}, "STARTUPDELAY", 0, 0, nullptr},
        {{"/LANGfrench"}, "LANG", 0, 0, nullptr},
        {{"/LANG:a", "-LANG", "b"}, "LANG", 1, 1, nullptr},
        {{"/LANG:a", "-LANG", "b"}, "LANG", 2, 0, nullptr},
        {{"/LANG:a"}, "LANG", -1, 0, nullptr},
        {{"LANG:a"}, "LANG", 0, 0, nullptr},
    };
    for (const ARGCASE &c : cases) {
        SetArgs(c.Args);
        EXPECT_EQ(c.Expected, TestArgValue(c.Name, c.N))
            << c.Name << "," << c.N << " among " << ::testing::PrintToString(c.Args);
    }
}

// GetArgValue is looser than TestArgValue: "/LANGfrench" yields "french" here although the other
// finds no value switch in it. At most one colon is dropped, so "/LANG::x" gives ":x". The "-"
// form always takes the next argument, even one that looks like a switch, and ignores text behind
// its own name: "-LANG:x", "y" gives "y".
TEST_F(FrameState, GetArgValueTable) {
    const ARGCASE cases[] = {
        {{"prog.exe", "/LANG:french"}, "LANG", 0, 0, "french"},
        {{"prog.exe", "/LANGfrench"}, "LANG", 0, 0, "french"},
        {{"prog.exe", "/LANG"}, "LANG", 0, 0, ""},
        {{"prog.exe", "/LANG::x"}, "LANG", 0, 0, ":x"},
        {{"prog.exe", "/lang:GER"}, "LANG", 0, 0, "GER"},
        {{"prog.exe", "-LANG", "ENGL"}, "LANG", 0, 0, "ENGL"},
        {{"prog.exe", "-LANG"}, "LANG", 0, 0, ""},
        {{"prog.exe", "-LANG:x", "y"}, "LANG", 0, 0, "y"},
        {{"/LANG:a", "/LANG:b"}, "LANG", 1, 0, "b"},
        {{"/LANG:a", "/LANG:b"}, "LANG", 2, 0, ""},
        {{"-LANG", "-LANG"}, "LANG", 0, 0, "-LANG"},
        {{"-LANG", "-LANG"}, "LANG", 1, 0, ""},
        {{"prog.exe", "LANG:x"}, "LANG", 0, 0, ""},
        // The name is compared over its own length only.
        {{"/LANGUAGE:x"}, "LANG", 0, 0, "UAGE:x"},
        {{"/STARTUPDELAY:3"}, "STARTUPDELAY", 0, 0, "3"},
        {{"-STARTUPDELAY", "3"}, "STARTUPDELAY", 0, 0, "3"},
        {{}, "LANG", 0, 0, ""},
    };
    for (const ARGCASE &c : cases) {
        SetArgs(c.Args);
        STRING v = GetArgValue(c.Name, c.N);
        ASSERT_NE(nullptr, v.Buffer) << "an empty value is the empty text";
        EXPECT_STREQ(c.Value, v.Buffer) << c.Name << "," << c.N << " among " << ::testing::PrintToString(c.Args);
    }
}

// All three functions treat a null name as a reported error and then answer as if nothing had
// matched, hence three reports for three calls.
TEST_F(FrameState, NullNameIsReportedAndMatchesNothing) {
    AssertRecorder rec;
    SetArgs({"/x"});
    EXPECT_EQ(0, TestArg(nullptr));
    EXPECT_EQ(0, TestArgValue(nullptr, 0));
    EXPECT_STREQ("", GetArgValue(nullptr, 0).Buffer);
    EXPECT_EQ(3u, rec.CountOf("name"));
}

// ---- the argument list and the commandline.ini files -----------------------------------

namespace {
// Runs the frame's start-up collection on the given arguments and returns the list it leaves
// behind. programpath decides the prefix of the second ini file's name; the folders searched come
// from SetProgramFolder and gWorkDir, which the caller sets beforehand.
std::vector<std::string> Collect(const std::vector<std::string> &args, const char *programpath, int isservice = 0,
                                 int defaultlanguage = 9) {
    // CollectArguments takes writable strings, so it gets copies. The vector must not change size
    // once argv points into its elements.
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (std::string &a : copy)
        argv.push_back(&a[0]);
    // Closes the array with a null pointer as main's argv is closed; the count passed on leaves it
    // out.
    argv.push_back(nullptr);
    ARVEXAPP::CollectArguments((int)args.size(), argv.data(), programpath, isservice, defaultlanguage);
    return ListArguments();
}
} // namespace

// The order is the given arguments, then the plain and the prefixed file of the program folder,
// then the same pair of the start folder. Blanks, tabs and stray carriage returns around a line
// are cut off, so "\t/B \t\r" becomes "/B", and a last line without a line end still counts.
TEST_F(FrameState, ExtraArgumentsFromBothFoldersInOrder) {
    // The files persist in the working folder between runs, so a leftover ini file from an earlier
    // run could add arguments.
    fs::remove_all("ca1");
    WriteFile("ca1/prog/commandline.ini", "/A\r\n\r\n   \r\n\t/B \t\r\r\n/LAST");
    WriteFile("ca1/prog/frameprobe_commandline.ini", "/C\n");
    WriteFile("ca1/start/commandline.ini", "/D\n");
    WriteFile("ca1/start/frameprobe_commandline.ini", "  /E  \n\n");
    ARVEXAPP::SetProgramFolder("ca1/prog");
    gWorkDir = STRING("ca1/start");
    std::vector<std::string> got = Collect({"C:\\x\\frameprobe.exe", "frameprobe.exe", "/X"}, "ca1/prog/frameprobe.exe");
    // An empty line adds nothing; a line of only blanks becomes an empty argument.
    std::vector<std::string> want = {"C:\\x\\frameprobe.exe", "frameprobe.exe", "/X", "/A", "", "/B", "/LAST",
                                     "/C", "/D", "/E"};
    EXPECT_EQ(want, got);
}

// The prefix is the program's file name without its extension, and the plain file is read whatever
// the program is called. The tool row shows that another program's prefixed file in the same
// folder is left alone.
TEST_F(FrameState, CandidateFileNames) {
    struct CASE {
        const char *ProgramPath;
        std::vector<std::string> Want;
    };
    fs::remove_all("ca2");
    WriteFile("ca2/commandline.ini", "/PLAIN\n");
    WriteFile("ca2/frameprobe_commandline.ini", "/PREFIXED\n");
    WriteFile("ca2/tool_commandline.ini", "/TOOL\n");
    const CASE cases[] = {
        {"ca2/frameprobe.exe", {"/PLAIN", "/PREFIXED"}},
        {"ca2/frameprobe.EXE", {"/PLAIN", "/PREFIXED"}},
        {"ca2/frameprobe.app", {"/PLAIN", "/PREFIXED"}},
        // Trailing "/" and "." characters are stripped first.
        {"ca2/frameprobe.exe./", {"/PLAIN", "/PREFIXED"}},
        {"ca2/tool.Exe", {"/PLAIN", "/TOOL"}},
        // Without ".exe" or ".app" only the plain file counts.
        {"ca2/frameprobe", {"/PLAIN"}},
        {"ca2/frameprobe.com", {"/PLAIN"}},
        {"", {"/PLAIN"}},
    };
    ARVEXAPP::SetProgramFolder("ca2");
    gWorkDir = STRING("ca2");
    for (const CASE &c : cases) {
        // With no arguments of its own, the list holds nothing but lines from the files. Both
        // folders are the same here, so each file contributes once.
        std::vector<std::string> got = Collect({}, c.ProgramPath);
        EXPECT_EQ(c.Want, got) << c.ProgramPath;
    }
}

// When the program folder is also the start folder, its two files must not be read a second time;
// otherwise "/ONCE" and "/TWICE" would each appear twice.
TEST_F(FrameState, SameFolderIsReadOnce) {
    fs::remove_all("ca3");
    WriteFile("ca3/commandline.ini", "/ONCE\n");
    WriteFile("ca3/frameprobe_commandline.ini", "/TWICE\n");
    ARVEXAPP::SetProgramFolder("ca3");
    gWorkDir = STRING("ca3");
    std::vector<std::string> got = Collect({"p"}, "ca3/frameprobe.exe");
    EXPECT_EQ((std::vector<std::string>{"p", "/ONCE", "/TWICE"}), got);
#ifdef _WIN32
    // The same folder in other letters is the same name.
    gWorkDir = STRING("CA3");
    got = Collect({"p"}, "ca3/frameprobe.exe");
    EXPECT_EQ((std::vector<std::string>{"p", "/ONCE", "/TWICE"}), got);
#endif
}

TEST_F(FrameState, MissingFilesContributeNothing) {
    fs::remove_all("ca4");
    // Only the program folder is created: one folder exists without ini files, the other does not
    // exist at all, and neither may cause an error or an extra argument.
    fs::create_directories("ca4/prog");
    ARVEXAPP::SetProgramFolder("ca4/prog");
    gWorkDir = STRING("ca4/nowhere");
    EXPECT_EQ((std::vector<std::string>{"a", "/b"}), Collect({"a", "/b"}, "ca4/prog/frameprobe.exe"));
}

// 256 is 0x100 and comes from the command line, 512 is 0x200 and comes from the file, so the mask
// 0x300 shows which of the two sources took effect. A normal program ends with both bits, a
// service with 0x100 only.
TEST_F(FrameState, LogOptionsFromFileApplyExceptInTheServiceProgram) {
    fs::remove_all("ca5");
    // "/D:" ORs bits into the level mask without opening a log file.
    WriteFile("ca5/commandline.ini", "/D:512\n");
    ARVEXAPP::SetProgramFolder("ca5");
    gWorkDir = STRING("ca5");
    LogitReset();
    Collect({"p", "/D:256"}, "ca5/frameprobe.exe", 0);
    EXPECT_EQ(0x300u, LogitGetState()->LevelMask & 0x300u);

    // Clears the bits of the first half; without this the file's 0x200 would still be set and the
    // service check would fail.
    LogitReset();
    std::vector<std::string> got = Collect({"p", "/D:256"}, "ca5/service.exe", 1);
    EXPECT_EQ(0x100u, LogitGetState()->LevelMask & 0x300u) << "the command line applies, the file only appends";
    // The file's option still reaches the service's argument list; it is just not applied to the
    // log.
    EXPECT_EQ((std::vector<std::string>{"p", "/D:256", "/D:512"}), got);
}

// The value must be one of the known names as a whole, in any letter case: "GER" is taken,
// "GERMAN" is not. With several switches the first one decides. A missing, empty or unknown value
// gives the default language passed in, here 10.
TEST_F(FrameState, LanguageFromLang) {
    struct CASE {
        std::vector<std::string> Args;
        int Want;
    };
    const CASE cases[] = {
        {{"/LANG:GER"}, 7},
        {{"/lang:ger"}, 7},
        {{"-LANG", "ENGL"}, 9},
        {{"/LANG:french"}, 12},
        {{"/LANGfrench"}, 12},
        {{"/LANG:Hungarian"}, 14},
        {{"/LANG"}, 10},
        {{"/LANG:GERMAN"}, 10},
        {{"/LANG:xyz"}, 10},
        {{"-LANG"}, 10},
        {{}, 10},
        {{"/LANG:FRENCH", "/LANG:GER"}, 12},
    };
    fs::create_directories("ca6");
    ARVEXAPP::SetProgramFolder("ca6");
    gWorkDir = STRING("ca6");
    for (const CASE &c : cases) {
        // 1 is not an expected result of any row, so a call that leaves the language untouched is
        // noticed even where the default is wanted.
        gLocale = 1;
        Collect(c.Args, "ca6/none.exe", 0, 10);
        EXPECT_EQ(c.Want, gLocale) << ::testing::PrintToString(c.Args);
    }
}

// The value counts in seconds. "/STARTUPDELAY1" does not wait, in line with TestArgValue, which
// wants the colon after a "/" switch.
TEST_F(FrameState, StartupDelay) {
    struct CASE {
        std::vector<std::string> Args;
        bool Sleeps;
    };
    const CASE cases[] = {
        {{"/STARTUPDELAY:1"}, true},
        {{"-STARTUPDELAY", "1"}, true},
        {{"/STARTUPDELAY"}, false},
        {{"/STARTUPDELAY1"}, false},
        // A value from outside that makes no sense waits not at all.
        {{"/STARTUPDELAY:-5"}, false},
        {{"-STARTUPDELAY"}, false},
    };
    fs::create_directories("ca7");
    ARVEXAPP::SetProgramFolder("ca7");
    gWorkDir = STRING("ca7");
    for (const CASE &c : cases) {
        // The steady clock is used because a change of the system time during the wait must not
        // alter the measured span.
        auto t0 = std::chrono::steady_clock::now();
        Collect(c.Args, "ca7/none.exe");
        long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        // The limits leave room on both sides of one second: a wait may measure slightly short,
        // and a slow machine may need some time without any wait.
        if (c.Sleeps) {
            EXPECT_GE(ms, 950) << ::testing::PrintToString(c.Args);
        } else {
            EXPECT_LT(ms, 900) << ::testing::PrintToString(c.Args);
        }
    }
}

// ---- build folder ---------------------------------------------------------------------

TEST(StripBuildFolder, Table) {
    // The folder is shortened to its parent when its name is Debug, Release, Debug2 or Release2 in
    // any letter case and the parent holds main.cpp or approot.cpp. A main.c does not count, as
    // the "sb/c" row shows.
    fs::remove_all("sb");
    WriteFile("sb/m/main.cpp", "");
    WriteFile("sb/a/approot.cpp", "");
    WriteFile("sb/c/main.c", "");
    // A parent without any source file. The build folders themselves are never created, so the
    // rule must work from their names alone.
    fs::create_directories("sb/n");
    struct CASE {
        const char *Folder;
        const char *Want;
    };
    // A shortened result comes back with backslashes, while a folder that is left as it is keeps
    // the slashes it was given with.
    const CASE cases[] = {
        {"sb/m/Release", "sb\\m"},
        {"sb\\m\\Debug", "sb\\m"},
        {"sb/m/DEBUG2", "sb\\m"},
        {"sb/m/release2", "sb\\m"},
        {"sb/m/Release/", "sb\\m"},
        {"sb/a/Release", "sb\\a"},
        {"sb/m/Other", "sb/m/Other"},
        {"sb/m/xRelease", "sb/m/xRelease"},
        {"sb/m/Release3", "sb/m/Release3"},
        {"sb/n/Release", "sb/n/Release"},
        {"sb/c/Release", "sb/c/Release"},
    };
    for (const CASE &c : cases) {
        STRING got = ARVEXAPP::StripBuildFolder(STRING(c.Folder));
        EXPECT_STREQ(c.Want, got.Buffer) << c.Folder;
    }
}

// ---- release slots -----------------------------------------------------------------------

namespace {
// The release functions take no arguments, so they record their order in this shared list; a test
// clears it before use.
std::vector<std::string> gReleased;
void ReleaseClipboard() { gReleased.push_back("clipboard"); }
void ReleaseHelpfile() { gReleased.push_back("helpfile"); }
void ReleaseReserve() { gReleased.push_back("reserve"); }
} // namespace

// SetExitRelease returns the function it replaces, which is null for a free slot, so this test
// needs empty slots at its start. The functions are registered in another order than they run in,
// to show that the slot number decides.
TEST(ExitReleases, RunInSlotOrderOnceEach) {
    gReleased.clear();
    EXPECT_EQ(nullptr, ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_HELPFILE, ReleaseHelpfile));
    EXPECT_EQ(nullptr, ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_CRASHRESERVE, ReleaseReserve));
    EXPECT_EQ(nullptr, ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_CLIPBOARD, ReleaseHelpfile));
    // The replaced function must be gone: if it still ran, the list below would begin with
    // "helpfile".
    EXPECT_EQ(&ReleaseHelpfile, ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_CLIPBOARD, ReleaseClipboard));
    ARVEXAPP::RunExitReleases(ARVEXAPP_RELEASE_CLIPBOARD, ARVEXAPP_RELEASE_HELPFILE);
    EXPECT_EQ((std::vector<std::string>{"clipboard", "helpfile"}), gReleased);
    ARVEXAPP::RunExitReleases(ARVEXAPP_RELEASE_CLIPBOARD, ARVEXAPP_RELEASE_HELPFILE);
    EXPECT_EQ(2u, gReleased.size()) << "a release runs once";
    // Both ends of the range are included, so equal ends run exactly one slot. The reserve had
    // stayed out of the earlier range and is still waiting.
    ARVEXAPP::RunExitReleases(ARVEXAPP_RELEASE_CRASHRESERVE, ARVEXAPP_RELEASE_CRASHRESERVE);
    EXPECT_EQ((std::vector<std::string>{"clipboard", "helpfile", "reserve"}), gReleased);
}

// ARVEXAPP_RELEASE_SLOTS is the first number past the valid slots and -1 the last one before them.
// Each refused registration gives one report and returns null.
TEST(ExitReleases, BadSlotIsReported) {
    AssertRecorder rec;
    EXPECT_EQ(nullptr, ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_SLOTS, ReleaseClipboard));
    EXPECT_EQ(nullptr, ARVEXAPP::SetExitRelease(-1, ReleaseClipboard));
    EXPECT_EQ(2u, rec.Count());
    gReleased.clear();
    // A range that reaches past both ends is accepted and covers the valid slots, so an empty list
    // shows that neither refused function was stored anywhere.
    ARVEXAPP::RunExitReleases(-5, 50);
    EXPECT_TRUE(gReleased.empty());
}

// ---- calls and log switches ---------------------------------------------------------------------

TEST(ParseCall, Table) {
    // Blanks and commas both separate items, and an empty place between commas adds none, but a
    // quoted empty text does. A doubled quote is no escape: 'it''s' gives "it" and "s". Everything
    // behind the first closing parenthesis outside quotes is ignored.
    struct ROW {
        const char *Text;
        // An additional quote character next to ' and ", or 0 for none. With '#' the text "#a b#"
        // is the one item "a b"; without it, it falls into "#a" and "b#".
        char Quote;
        std::vector<std::string> Items;
    } rows[] = {
        {"name(a, 'b c', \"d\")", 0, {"name", "a", "b c", "d"}},
        {"!Run_2(x y,,z)", 0, {"!Run_2", "x", "y", "z"}},
        {"  f ( 1 , 2 )", 0, {"f", "1", "2"}},
        {"f()", 0, {"f"}},
        {"f", 0, {"f"}},
        {"f(#a b#, c)", '#', {"f", "a b", "c"}},
        {"f(#a b#)", 0, {"f", "#a", "b#"}},
        {"f('it''s', \"x, y\")", 0, {"f", "it", "s", "x, y"}},
        {"f('', b)", 0, {"f", "", "b"}},
        {"f(a) trailing(b)", 0, {"f", "a"}},
        {"f(a)b", 0, {"f", "a"}},
        // No ")": the list ends with the text, nothing read past it.
        {"f(a, 'open", 0, {"f", "a", "open"}},
        {"f(a, b", 0, {"f", "a", "b"}},
        {"f(", 0, {"f"}},
        {"", 0, {""}},
    };
    for (const ROW &row : rows) {
        STRINGARRAY out;
        // The list goes in filled, so the comparison below fails if ParseCall appends instead of
        // starting afresh.
        out.AddItem(STRING("stale"));
        // A heap copy of exactly the text's size: a read past it is caught
        // by the sanitizers.
        std::vector<char> copy(row.Text, row.Text + strlen(row.Text) + 1);
        // The result counts the name as well, so "f()" gives 1, and so does the empty text with
        // its empty name.
        int n = ARVEXAPP::ParseCall(copy.data(), out, row.Quote);
        std::vector<std::string> got;
        for (int i = 0; i < out.GetItemCount(); i++)
            got.push_back(out.GetItem(i)->Buffer ? out.GetItem(i)->Buffer : "");
        EXPECT_EQ(row.Items, got) << row.Text;
        EXPECT_EQ((int)row.Items.size(), n) << row.Text;
    }
    // A null text differs from an empty one: it gives 0 items and not 1.
    STRINGARRAY out;
    EXPECT_EQ(0, ARVEXAPP::ParseCall(nullptr, out, 0));
}

// A log switch is one "/" or "-" followed by "log" in any letter case, with any text behind it.
// The switches keep their order and their spelling, and the others are dropped.
TEST_F(FrameState, LogSwitchesAreJoinedWithBlanks) {
    struct ROW {
        std::vector<std::string> Args;
        const char *Expected;
    } rows[] = {
        {{"prog.exe", "/LOG", "/min", "-logfile:x.log", "/Log:3"}, "/LOG -logfile:x.log /Log:3"},
        {{"prog.exe", "/LO", "LOG", "//LOG", "/LGO"}, ""},
        {{}, ""},
    };
    for (const ROW &row : rows) {
        SetArgs(row.Args);
        STRING s = ARVEXAPP::LogSwitches();
        EXPECT_STREQ(row.Expected, s.Buffer ? s.Buffer : "") << ::testing::PrintToString(row.Args);
    }
}

// ---- debug key traps ----------------------------------------------------------------------------

TEST(DebugKeyTraps, RangesAndTheSequence) {
    // Traps and sequence are kept by the frame between calls, so the test starts from an empty
    // table and empties it again at the end.
    ARVEXAPP::ClearDebugKeyTraps();
    // Both ends of a range belong to it: 0x70 and 0x73 are met, 0x6F and 0x74 are not.
    EXPECT_TRUE(ARVEXAPP::AddDebugKeyTrap(0x70, 0x73));
    EXPECT_TRUE(ARVEXAPP::AddDebugKeyTrap(0x90, 0x90));
    EXPECT_FALSE(ARVEXAPP::AddDebugKeyTrap(5, 4)) << "an empty range";
    const int sequence[] = {'A', 'A', 'B'};
    EXPECT_TRUE(ARVEXAPP::SetDebugKeySequence(sequence, 3));
    struct ROW {
        std::vector<int> Keys;
        // One result for each key, 1 when the key lies in a range or completes the sequence. For
        // A, A, A, B the third A breaks the run, yet the last two still form its beginning, so B
        // completes it: 0, 0, 0, 1.
        std::vector<int> Met;
    } rows[] = {
        {{0x6F, 0x70, 0x73, 0x74, 0x90}, {0, 1, 1, 0, 1}},
        {{'A', 'A', 'B'}, {0, 0, 1}},
        // A key that breaks the run may begin it anew.
        {{'A', 'A', 'A', 'B'}, {0, 0, 0, 1}},
        {{'A', 'B', 'A', 'A', 'B'}, {0, 0, 0, 0, 1}},
        {{'A', 'A', 'C', 'B'}, {0, 0, 0, 0}},
        // After a match the sequence starts again.
        {{'A', 'A', 'B', 'B', 'A', 'A', 'B'}, {0, 0, 1, 0, 0, 0, 1}},
    };
    for (const ROW &row : rows) {
        std::vector<int> met;
        for (int key : row.Keys)
            met.push_back(ARVEXAPP::CheckDebugKeyTraps(key));
        EXPECT_EQ(row.Met, met) << ::testing::PrintToString(row.Keys);
        // A key outside everything ends any partial run before the next row.
        ARVEXAPP::CheckDebugKeyTraps('Z');
    }
    // Starts at 2 because two ranges are already stored; the refused empty range and the key
    // sequence take no place in the table. After the loop it is full.
    for (int i = 2; i < ARVEXAPP_KEYTRAPS; i++)
        EXPECT_TRUE(ARVEXAPP::AddDebugKeyTrap(1000 + i, 1000 + i));
    EXPECT_FALSE(ARVEXAPP::AddDebugKeyTrap(2000, 2000)) << "one range too many";
    EXPECT_EQ(0, ARVEXAPP::CheckDebugKeyTraps(2000));

    // One key more than the longest sequence accepted, so it is refused as a whole and not cut to
    // fit.
    std::vector<int> tooLong(ARVEXAPP_KEYTRAPS + 1, 'Q');
    EXPECT_FALSE(ARVEXAPP::SetDebugKeySequence(tooLong.data(), (int)tooLong.size()));
    EXPECT_EQ(0, ARVEXAPP::CheckDebugKeyTraps('Q')) << "the refused sequence is not kept";
    // A null pointer is valid together with a length of 0 and sets an empty sequence.
    EXPECT_TRUE(ARVEXAPP::SetDebugKeySequence(NULL, 0));
    ARVEXAPP::ClearDebugKeyTraps();
    EXPECT_EQ(0, ARVEXAPP::CheckDebugKeyTraps(0x70));
}
