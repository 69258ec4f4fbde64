// The log writer: options, level mask, line prefix and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

// Tests the log writer by giving it option strings, writing through the print and level calls, and
// reading the resulting file back byte for byte. The options change one state shared by the whole
// process, holding the switches, the level mask and the file name, so the fixture resets it before
// and after each test. Tests that check file contents close the log first, except the one for the
// hard log, which must reach the file without that.
std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Removes what an earlier run left behind, so that a test finds only its own output. Removing a
// missing file is no error.
std::string TestFile(const std::string &name) {
    auto p = std::filesystem::current_path() / name;
    std::filesystem::remove(p);
    return p.string();
}

// Splits at CR LF; a trailing piece without CR LF is kept.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    size_t pos = 0, hit;
    // Steps over both bytes of each line end: "a\r\nb" gives "a" and "b". A lone line feed stays
    // inside its piece, which the prefix test relies on.
    while ((hit = text.find("\r\n", pos)) != std::string::npos) {
        out.push_back(text.substr(pos, hit - pos));
        pos = hit + 2;
    }
    if (pos < text.size())
        out.push_back(text.substr(pos));
    return out;
}

// Seconds with three decimals, then the thread id in four or five hex digits, as in
// "[000.012:1a2b] ".
const std::regex kPrefix(R"(^\[\d{3}\.\d{3}:[0-9a-f]{4,5}\] )");

class Logit : public ::testing::Test {
protected:
    void SetUp() override {
        LogitReset();
#ifndef _WIN32
        // The default log goes to the documents folder: keep it in the test's folder.
        setenv("HOME", std::filesystem::current_path().string().c_str(), 1);
#endif
    }
    void TearDown() override { LogitReset(); }
};

} // namespace

TEST_F(Logit, OffByDefaultAndCheap) {
    // The return value tells whether the text was output, so 0 here means that it was dropped.
    EXPECT_EQ(0, LogitPrint("nothing %d\n", 1));
    EXPECT_EQ(0, LogitLevel(0, "nothing\n"));
    EXPECT_EQ(0, LogitGetState()->LoggingOn);
}

TEST_F(Logit, LogOptionSwitchesOnDefaultFileWithVerbosity) {
    // The number after the colon becomes the level mask, here verbosity 11 without any category
    // bit.
    ASSERT_EQ(1, LogitOption("/LOG:11"));
    const LOGITSTATE *s = LogitGetState();
    EXPECT_EQ(1, s->LoggingOn);
    EXPECT_EQ(11u, s->LevelMask);
    std::string name = s->FileName;
#ifdef _WIN32
    // The program's name is put in capitals, and its .exe ending gives way to "_logit.log".
    const std::string expected = "Arvex_TEST_CORE_logit.log"; // test_core.exe
#else
    const std::string expected = "Arvex_TEST_CORElogit.log"; // no .exe to replace
#endif
    // Must hold before the next line: with a shorter name the unsigned subtraction would wrap and
    // substr would throw.
    ASSERT_GE(name.size(), expected.size());
    EXPECT_EQ(expected, name.substr(name.size() - expected.size())) << name;
    // The ending matched above, so a difference can only be a folder in front of it.
    EXPECT_NE(expected, name) << "on current systems the default log lies in the documents folder";
    EXPECT_EQ(1, LogitLevel(11, "level eleven\n"));
    EXPECT_EQ(0, LogitLevel(12, "level twelve\n"));
    LogitOption("/LOGITCLOSE");
    std::string text = ReadFile(name);
    EXPECT_NE(std::string::npos, text.find("level eleven\r\n"));
    EXPECT_EQ(std::string::npos, text.find("level twelve"));
    std::filesystem::remove(name);
}

TEST_F(Logit, DebugLevelAddsBitsWithoutSwitchingOn) {
    ASSERT_EQ(1, LogitOption("/D:512"));
    EXPECT_EQ(0, LogitGetState()->LoggingOn);
    EXPECT_EQ(512u, LogitGetState()->LevelMask);
    // 512 | 3 = 515: the category bit from the first option stays.
    LogitOption("/D:3");
    EXPECT_EQ(515u, LogitGetState()->LevelMask) << "options only add bits";
}

TEST_F(Logit, LevelMaskVerbosityAndCategories) {
    std::string path = TestFile("mask.log");
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + path).c_str()));
    LogitOption("/D:527"); // 0x20F: verbosity 15 and the transport category
    // The low four bits of a level are its verbosity and the higher bits its categories. 0x304
    // shares 0x200 with the mask 0x20F and its verbosity 4 is within 15, so it is written; 0x100
    // shares no bit and is not.
    struct {
        int level;
        int written;
    } cases[] = {
        {512, 1},            // transport category, verbosity 0
        {256, 0},            // base category not in the mask
        {3, 1},              // no category: verbosity alone decides
        {15, 1},
        {0x200 | 15, 1},
        {0x100 | 0x200 | 4, 1}, // one of its categories is enough
        {0x400, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.written, LogitLevel(c.level, "level %#x\n", c.level)) << c.level;
    EXPECT_EQ(1, LogitLevel(3, nullptr)) << "a NULL format only asks";
    LogitOption("/LOGITCLOSE");
    std::string text = ReadFile(path);
    // The format %#x prints level 512 as 0x200, so each line can be told by its level.
    EXPECT_NE(std::string::npos, text.find("level 0x200\r\n"));
    EXPECT_EQ(std::string::npos, text.find("level 0x100\r\n"));
    EXPECT_EQ(std::string::npos, text.find("level 0x400\r\n"));
    EXPECT_NE(std::string::npos, text.find("level 0x3\r\n"));
}

TEST_F(Logit, VerbosityLimitsLevelsWithoutCategory) {
    std::string path = TestFile("verbosity.log");
    LogitOption(("/LOGIT:" + path).c_str());
    LogitOption("/D:4");
    EXPECT_EQ(1, LogitLevel(4, nullptr));
    // 5 has bit 4 in common with the mask and is still refused: verbosity is compared as a number,
    // not bit by bit.
    EXPECT_EQ(0, LogitLevel(5, nullptr));
    EXPECT_EQ(1, LogitPrint("print ignores the level\n"));
}

TEST_F(Logit, PrefixBannerAndContinuedLines) {
    std::string path = TestFile("prefix.log");
    ASSERT_EQ(1, LogitOption(("-LOGIT:" + path).c_str())) << "a minus acts as the slash";
    // Without a line feed at its end the line stays open, so the next text joins it and no second
    // prefix appears.
    LogitPrint("abc");
    LogitPrint("def\n");
    LogitPrint("inner\nfeed stays\n");
    LogitPrint("100%% literal\n");
    LogitPrint("number %d and %s\n", 42, "text");
    // Keeps the low 20 bits, at most five hex digits, as in the prefix. It must be taken on the
    // thread that writes.
    unsigned long tid = OSYS::GetCurrentThreadId() & 0xFFFFF;
    LogitOption("/LOGITCLOSE");

    std::vector<std::string> lines = Lines(ReadFile(path));
    // Two banner lines and four of the test's own; the indexes used below depend on this.
    ASSERT_GE(lines.size(), 6u);
    for (const auto &l : lines) {
        EXPECT_TRUE(std::regex_search(l, kPrefix)) << l;
    }
    EXPECT_NE(std::string::npos, lines[0].find("Logging starts at "));
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(Logging starts at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(
        lines[1], std::regex(R"(Running as .*test_core.* \(\d+ bytes, \d{4}-\d\d-\d\d  \d\d:\d\d:\d\d\)$)")))
        << lines[1];
    char tidtext[16];
    // Ids below 0x1000 are padded to four digits, and the bracket after them makes the match end
    // with the id.
    snprintf(tidtext, sizeof(tidtext), ":%04lx] ", tid);
    EXPECT_NE(std::string::npos, lines[2].find(tidtext)) << lines[2];
    EXPECT_EQ("abcdef", lines[2].substr(lines[2].find("] ") + 2));
    // A line feed inside a text is not a line end: no CR, no new prefix.
    EXPECT_EQ("inner\nfeed stays", lines[3].substr(lines[3].find("] ") + 2));
    EXPECT_EQ("100% literal", lines[4].substr(lines[4].find("] ") + 2));
    EXPECT_EQ("number 42 and text", lines[5].substr(lines[5].find("] ") + 2));
    // Seconds since the first line, three decimals, seven wide.
    EXPECT_EQ(0u, lines[0].find("[0"));
}

TEST_F(Logit, OverlongTextIsCut) {
    std::string path = TestFile("long.log");
    LogitOption(("/LOGIT:" + path).c_str());
    // Longer than one output may be, so the end of the text with its line feed is lost.
    std::string big(20000, 'x');
    LogitPrint("%s\n", big.c_str());
    LogitPrint("after\n");
    LogitOption("/LOGITCLOSE");
    std::vector<std::string> lines = Lines(ReadFile(path));
    // Two banner lines and one line holding both the cut text and "after".
    ASSERT_EQ(3u, lines.size());
    // The cut text lost its line feed: the line stays open and the next text
    // continues it without a prefix.
    const std::string &l = lines[2];
    size_t prefix = l.find("] ") + 2;
    // The first character other than x is the "a" of "after", so the difference is the number of x
    // that were kept.
    size_t xs = l.find_first_not_of('x', prefix) - prefix;
    EXPECT_EQ("after", l.substr(prefix + xs));
    // With a prefix of 15 characters, for example, at most 8176 x remain; the lower bound then
    // asks for at least 8166, so the cut is not made too early.
    EXPECT_LE(prefix + xs, 8191u) << "prefix, text and line end never exceed 8191 bytes";
    EXPECT_GT(prefix + xs, 8180u);
}

TEST_F(Logit, KeepAppendsBothOpenings) {
    std::string path = TestFile("keep.log");
    ASSERT_EQ(1, LogitOption(("/LOGITKEEP:" + path).c_str()));
    EXPECT_EQ(1, LogitGetState()->Keep);
    LogitPrint("first opening\n");
    // The log is still open from the first option, so this also checks opening the same file again
    // without closing it.
    ASSERT_EQ(1, LogitOption(("/logitkeep:" + path).c_str())) << "options ignore case";
    LogitPrint("second opening\n");
    LogitOption("/LOGITCLOSE");
    std::string text = ReadFile(path);
    EXPECT_NE(std::string::npos, text.find("first opening"));
    EXPECT_NE(std::string::npos, text.find("second opening"));

    // Without keep the file is created anew.
    LogitOption(("/LOGIT:" + path).c_str());
    LogitPrint("third\n");
    LogitOption("/LOGITCLOSE");
    text = ReadFile(path);
    EXPECT_EQ(std::string::npos, text.find("first opening"));
    EXPECT_NE(std::string::npos, text.find("third"));
}

TEST_F(Logit, CloseStopsOutputAndReopenWorks) {
    std::string path = TestFile("close.log");
    LogitOption(("/LOGIT:" + path).c_str());
    ASSERT_EQ(1, LogitOption("/LOGITCLOSE"));
    EXPECT_EQ(0, LogitGetState()->LoggingOn);
    // Neither the file nor another output is left, so the next text is dropped and returns 0.
    EXPECT_EQ(0, LogitGetState()->AnyOutput);
    EXPECT_EQ(0, LogitPrint("dropped\n"));
    // Reopened with keep, as creating the file anew would also wipe out a wrongly written
    // "dropped" and hide it from the last check.
    LogitOption(("/LOGITKEEP:" + path).c_str());
    EXPECT_EQ(1, LogitPrint("back\n"));
    LogitOption("/LOGITCLOSE");
    EXPECT_EQ(std::string::npos, ReadFile(path).find("dropped"));
}

TEST_F(Logit, UnopenableFileLeavesLoggingOff) {
    std::string path = (std::filesystem::current_path() / "no-such-folder" / "x.log").string();
    // The result 1 means that the text was recognised as an option, not that the file could be
    // opened; only LoggingOn shows the failure.
    EXPECT_EQ(1, LogitOption(("/LOGIT:" + path).c_str()));
    EXPECT_EQ(0, LogitGetState()->LoggingOn);
    EXPECT_EQ(0, LogitPrint("lost\n"));
}

TEST_F(Logit, HardLogArmsCrashHandler) {
    std::string path = TestFile("hard.log");
    EXPECT_EQ(1, LogitOption(("/LOGITHARD:" + path).c_str()));
    EXPECT_EQ(1, LogitGetState()->Hard);
    // A lower bound, because a smaller request does not bring the level down again.
    EXPECT_GE(ARVEXAPP::GetCrashDumpLevel(), 2);
    LogitPrint("hard line\n");
    // Read while the log is still open; TearDown closes it afterwards.
    EXPECT_NE(std::string::npos, ReadFile(path).find("hard line\r\n")) << "written through before close";
}

TEST_F(Logit, CrashDumpLevelIsOnlyRaised) {
    EXPECT_EQ(1, LogitOption("/CRASHDUMP"));
    EXPECT_GE(ARVEXAPP::GetCrashDumpLevel(), 2);
    EXPECT_EQ(1, LogitOption("/CRASHDUMP:3"));
    EXPECT_EQ(3, ARVEXAPP::GetCrashDumpLevel());
    // Recognised, so it returns 1, but the level stays at 3.
    EXPECT_EQ(1, LogitOption("/crashdump:1"));
    EXPECT_EQ(3, ARVEXAPP::GetCrashDumpLevel());
}

TEST_F(Logit, NoAssertToggles) {
    EXPECT_EQ(1, LogitOption("/NOASSERT"));
    EXPECT_EQ(1, LogitGetState()->NoAssert);
    // The same option switches back, so giving it twice has no lasting effect. Minus sign and
    // lower case are accepted here too.
    EXPECT_EQ(1, LogitOption("-noassert"));
    EXPECT_EQ(0, LogitGetState()->NoAssert);
}

TEST_F(Logit, DebuggerOutputCountsAsOutput) {
    EXPECT_EQ(1, LogitOption("/LOGDBG"));
    // AnyOutput covers the debugger as well, while LoggingOn stays 0 because no log file was
    // opened.
    EXPECT_EQ(1, LogitGetState()->AnyOutput);
    EXPECT_EQ(0, LogitGetState()->LoggingOn);
    EXPECT_EQ(1, LogitPrint("to the debugger\n"));
}

TEST_F(Logit, StdErrAndUniqueNames) {
    // The name stands for the standard error stream and is shown as the file name in the state.
    EXPECT_EQ(1, LogitOption("/logit:stderr"));
    EXPECT_EQ(1, LogitGetState()->LoggingOn);
    EXPECT_STREQ("stderr", LogitGetState()->FileName);
    LogitOption("/LOGITCLOSE");

    EXPECT_EQ(1, LogitOption("/LOGIT:UNIQUE"));
    std::string name = LogitGetState()->FileName;
    // The whole name must match, so it has no folder in front and the file lies in the current
    // directory.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(LOGIT_\d+_\d{1,3}_[0-9A-F]+\.log)"))) << name;
    // Closed before it is removed, since Windows may refuse to delete an open file.
    LogitOption("/LOGITCLOSE");
    EXPECT_TRUE(std::filesystem::exists(name));
    std::filesystem::remove(name);
}

TEST_F(Logit, NotOptions) {
    // Near misses: an extra letter after a known option, a missing slash, an unrelated option and
    // an empty text. An option has to match as a whole.
    const char *notoptions[] = {"/LOGITX", "/LOGS", "LOGIT", "/SERVICE", "", "/LOGITCLOSEX", "/NOASSERTS", "/LOGDEBUGX"};
    for (const char *t : notoptions)
        EXPECT_EQ(0, LogitOption(t)) << t;
    EXPECT_EQ(0, LogitOption(nullptr));
    EXPECT_EQ(0, LogitGetState()->LoggingOn);
}

TEST_F(Logit, ThreadsNeverInterleaveWithinAText) {
    std::string path = TestFile("threads.log");
    LogitOption(("/LOGIT:" + path).c_str());
    std::vector<std::thread> ts;
    for (int t = 0; t < 6; t++)
        ts.emplace_back([t] {
            for (int i = 0; i < 300; i++)
                LogitPrint("thread %d line %d with some padding text\n", t, i);
        });
    for (auto &t : ts)
        t.join();
    LogitOption("/LOGITCLOSE");
    std::vector<std::string> lines = Lines(ReadFile(path));
    // Two banner lines and 1800 texts. A torn or merged text would change this count or fail the
    // pattern below.
    ASSERT_EQ(2u + 6 * 300, lines.size());
    // The banner lines are matched only by their first word, the thread lines up to their end.
    const std::regex line(R"(^\[\d{3}\.\d{3}:[0-9a-f]{4,5}\] (Logging|Running|thread \d line \d+ with some padding text$))");
    for (const auto &l : lines)
        ASSERT_TRUE(std::regex_search(l, line)) << l;
}
