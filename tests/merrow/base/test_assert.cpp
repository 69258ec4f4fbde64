// Assertion reports: text, assert.log, hook and the language of the report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "merrow/base/arvex.h"
#include "assertrecorder.h"
#include "merrow/base/osys.h"

namespace {

// Gives an empty string when assert.log does not exist, because nothing can be read from the
// unopened stream. A search in the result then fails like any other mismatch.
std::string ReadAssertLog() {
    std::ifstream f("assert.log", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    // Text file: CR LF on Windows; compare with plain line feeds.
    std::string out;
    // Drops a CR only when an LF follows it: "a\r\nb" becomes "a\nb", while a lone CR stays. The
    // check of i + 1 keeps the look-ahead inside the string at its last character.
    for (size_t i = 0; i < s.size(); i++)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

// The language, the logging options and the program's name and version outlive a single test, so
// the fixture resets the first two on both sides of each test and the last two after it.
class Assertion : public ::testing::Test {
protected:
    void SetUp() override {
        // Reports are appended to assert.log, so text left by an earlier test would satisfy or
        // break the checks of the next one. A missing file is no error here.
        std::filesystem::remove("assert.log");
        gLocale = 9;
        LogitReset();
    }
    void TearDown() override {
        gLocale = 9;
        LogitReset();
        ARVEXAPP::SetProgramName("Application");
        ARVEXAPP::SetProgramVersion("0.00");
    }
};

} // namespace

TEST_F(Assertion, TrueConditionReportsNothing) {
    AssertRecorder rec;
    EXPECT_EQ(1, AssertFailed(1, "x", "file.cpp", 1, nullptr, 0));
    EXPECT_EQ(1, ARVASSERT(1 + 1 == 2));
    EXPECT_EQ(0u, rec.Count());
    EXPECT_FALSE(std::filesystem::exists("assert.log"));
}

TEST_F(Assertion, EnglishReportAndAssertLog) {
    AssertRecorder rec;
    ARVEXAPP::SetProgramName("Ondel");
    ARVEXAPP::SetProgramVersion("6.42c");
    // The report prints the last error, so it is cleared first; a code left by an earlier call
    // would change the expected "0L ()".
    OSYS::SetLastError(0);
    EXPECT_EQ(1, AssertFailed(0, "this->hmux", "merrow/osys_win32.cpp", 77, nullptr, 0));
    ASSERT_EQ(1u, rec.Count());
    RECORDEDASSERT r = rec.Reports()[0];
    EXPECT_EQ("Arvex Ondel (6.42c)", r.Title);
    EXPECT_EQ("<null>", r.Info);
    EXPECT_EQ("osys_win32.cpp", r.File);
    EXPECT_EQ(0ul, r.LastError);
    EXPECT_EQ("    Condition: this->hmux\n    Location : osys_win32.cpp line 77\n    Last Err.: 0L ()\n"
              "    Add. Info: <null>\n",
              r.Text);

    std::string log = ReadAssertLog();
    // The time of the report varies, so only its digit pattern is checked. regex_match needs the
    // whole log to fit: exactly one report, closed by two empty lines.
    std::regex shape(R"(^--- Arvex Ondel \(6\.42c\) --- \d{4}-\d\d-\d\d \d\d:\d\d:\d\d ---\n\n)"
                     R"(    Condition: this->hmux\n    Location : osys_win32.cpp line 77\n)"
                     R"(    Last Err\.: 0L \(\)\n    Add\. Info: <null>\n\n\n$)");
    EXPECT_TRUE(std::regex_match(log, shape)) << log;
}

TEST_F(Assertion, ReportsAreAppended) {
    AssertRecorder rec;
    ARVASSERT(1 == 2);
    ARVASSERTINFO(2 == 3, "value= %d", 7);
    std::string log = ReadAssertLog();
    EXPECT_NE(std::string::npos, log.find("Condition: 1 == 2\n"));
    EXPECT_NE(std::string::npos, log.find("Condition: 2 == 3\n"));
    EXPECT_NE(std::string::npos, log.find("Add. Info: value= 7\n"));
    EXPECT_LT(log.find("1 == 2"), log.find("2 == 3"));
}

TEST_F(Assertion, SourceFileLosesItsFolders) {
    AssertRecorder rec;
    // Whichever of "/", "\" and ":" comes last ends the folder part, so "a/b\c:d.cpp" leaves
    // "d.cpp". A name with none of them stays whole.
    struct {
        const char *given;
        const char *shown;
    } cases[] = {
        {"..\\merrow\\strings.cpp", "strings.cpp"},
        {"/work/merrow/strings.cpp", "strings.cpp"},
        {"C:strings.cpp", "strings.cpp"},
        {"strings", "strings"},
        {"a/b\\c:d.cpp", "d.cpp"},
    };
    for (auto &c : cases)
        AssertFailed(0, "FALSE", c.given, 1, "i", 0);
    auto reports = rec.Reports();
    // Reports are paired with the cases by index, so a differing count must end the test before
    // the loop.
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), reports.size());
    for (size_t i = 0; i < reports.size(); i++)
        EXPECT_EQ(cases[i].shown, reports[i].File) << cases[i].given;
}

TEST_F(Assertion, LastErrorAndItsText) {
    AssertRecorder rec;
    OSYS::SetLastError(5);
    ARVASSERTINFO(false, "handle= %p", (void *)nullptr);
    ASSERT_EQ(1u, rec.Count());
    RECORDEDASSERT r = rec.Reports()[0];
    EXPECT_EQ(5ul, r.LastError) << "the caller's last error, not one changed by formatting the info";
    // The wording depends on the system, so the recorded text itself is used to build the expected
    // line below.
    EXPECT_FALSE(r.LastErrorText.empty());
    EXPECT_LE(r.LastErrorText.size(), 511u);
    EXPECT_NE(std::string::npos, r.Text.find("Last Err.: 5L (" + r.LastErrorText + ")\n"));
}

TEST_F(Assertion, GermanReport) {
    AssertRecorder rec;
    gLocale = 7;
    OSYS::SetLastError(0);
    AssertFailed(0, "FALSE", "x.cpp", 12, "info", 0);
    gLocale = 9;
    ASSERT_EQ(1u, rec.Count());
    EXPECT_EQ("    Bedingung: FALSE\n    Datei: x.cpp Zeile 12\n    Code : 0L ()\n    Info : info\n",
              rec.Reports()[0].Text);
    EXPECT_NE(std::string::npos, ReadAssertLog().find("Bedingung: FALSE"));
}

TEST_F(Assertion, NoAssertAndQuietSkipTheQuestion) {
    AssertRecorder rec;
    rec.Answer = 0; // would stop the program if it were asked
    LogitOption("/NOASSERT");
    EXPECT_EQ(1, AssertFailed(0, "FALSE", "x.cpp", 1, nullptr, 0));
    LogitOption("/NOASSERT"); // toggled back: asked again
    // The question is enabled again here, so only the last argument, 1, keeps the answer 0 from
    // ending the test program.
    EXPECT_EQ(1, AssertFailed(0, "FALSE", "x.cpp", 2, nullptr, 1)); // quiet
    auto reports = rec.Reports();
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ(1, reports[0].Quiet);
    EXPECT_EQ(1, reports[1].Quiet);
    EXPECT_NE(std::string::npos, ReadAssertLog().find("line 2"));
}

TEST_F(Assertion, ReportGoesToTheLog) {
    AssertRecorder rec;
    std::string path = (std::filesystem::current_path() / "assertlog.log").string();
    LogitOption(("/LOGIT:" + path).c_str());
    ARVASSERT(sizeof(int) == 1);
    // Closes the log before it is read back. The text is searched for, not compared whole, so
    // other lines in the file do no harm.
    LogitOption("/LOGITCLOSE");
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    // Only the text's last line feed becomes CR LF.
    EXPECT_NE(std::string::npos, ss.str().find("*** ASSERTION FAILED: \n    Condition: sizeof(int) == 1\n"));
}

TEST_F(Assertion, UnwritableAssertLogStillReports) {
    AssertRecorder rec;
    // A folder of that name makes opening the file for writing fail, yet the call must still
    // return 1 and deliver its report.
    std::filesystem::create_directory("assert.log"); // a folder in its place
    EXPECT_EQ(1, AssertFailed(0, "FALSE", "x.cpp", 3, nullptr, 0));
    EXPECT_EQ(1u, rec.Count());
    std::filesystem::remove("assert.log");
}

TEST_F(Assertion, AnswerNoStopsTheProgram) {
    // In this style the child process runs the test program anew up to the death test, instead of
    // only continuing from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the two outcomes apart: 3 when the answer 0 ends the program, 0 if
    // AssertFailed returned.
    EXPECT_EXIT(
        {
            AssertRecorder rec;
            rec.Answer = 0;
            AssertFailed(0, "FALSE", "x.cpp", 4, nullptr, 0);
            OSYS::ExitProcess(0); // not reached
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(Assertion, ReportsFromManyThreads) {
    AssertRecorder rec;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++)
        ts.emplace_back([] {
            for (int i = 0; i < 25; i++)
                ARVASSERTINFO(false, "n= %d", i);
        });
    // All threads must end before the count is taken: 4 threads with 25 reports each give 100, so
    // a lost report shows.
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(100u, rec.CountOf("false"));
}
