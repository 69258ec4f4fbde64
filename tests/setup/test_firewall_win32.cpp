// The firewall's authorised applications against the stand-in firewall
// server of tests/peers/fakefirewall, registered for both firewall classes
// under HKLM\Software\Classes\CLSID (the system's registration is put back
// afterwards). The stand-in answers like Windows (an unlisted path is
// 0x80070002) and keeps its list in a file that the cases preset and read.
// On a system older than XP (Wine's per-program version "win2k", in a child
// run of this program) nothing is done.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "assertrecorder.h"
#include "fakefirewallregistration.h"
#include "logcapture.h"
#include "testprogram.h"
#include "winprobe.h"
#include "merrow/base/osys.h"
#include "setup/firewall_win32.h"

namespace {

// The log's text with its line ends as "\n".
std::string LogText(LOGCAPTURE &log) {
    std::string text = log.Text(), plain;
    for (char c : text)
        if (c != '\r')
            plain += c;
    return plain;
}

// True in the process that OlderWindowsDoesNothing starts. Any non-empty value counts, because the
// call returns 0 for a missing variable.
bool ChildRun() {
    char value[8] = "";
    return GetEnvironmentVariableA("ONDEL_FIREWALL_CHILD", value, sizeof(value)) > 0;
}

class Firewall : public ::testing::Test {
protected:
    std::string List;
    // A pointer, so that the registration is made only when a test needs it; in the child run it
    // stays null, and deleting null does nothing.
    FAKEFIREWALLREGISTRATION *Registration = nullptr;

    void SetUp() override {
        if (ChildRun())
            return;
        Registration = new FAKEFIREWALLREGISTRATION(FAKEFIREWALL_DLL);
        List = FullPath("fakefirewall.txt");
        DeleteFileA(List.c_str());
        SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", List.c_str());
        SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_REFUSE", NULL);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a refusal left set would reach the
        // tests that follow.
        SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_REFUSE", NULL);
        delete Registration;
    }
};

const std::string kProgram = "C:\\Program Files\\Ondel\\Ondel.exe";

} // namespace

// Each case: the list before, one call, its result, the list after and a
// log line it must write.
TEST_F(Firewall, AddAndRemoveAgainstTheList) {
    // A line of the list reads "enabled|path|name", with 1 for enabled and 0 for disabled. The
    // list is UTF-8 while the call takes code page 1252, so the byte fc of the name comes back as
    // c3 bc.
    struct CASE {
        const char *What;
        std::string Before;
        int Remove;              // 0: AddApplication, 1: RemoveApplication
        const char *Name;
        BOOL Result;
        std::string After;
        const char *LogLine;
    } cases[] = {
        {"unlisted is added, enabled, with the name in code page 1252", "", 0, "Ondel B\xfcro", TRUE,
         "1|" + kProgram + "|Ondel B\xc3\xbcro\n",
         "FIREWALL::AddApplication() Application C:\\Program Files\\Ondel\\Ondel.exe is now added to the firewall\n"},
        {"listed but disabled is added again with the new name", "0|" + kProgram + "|Old\n", 0, "Ondel", TRUE,
         "1|" + kProgram + "|Ondel\n", "FIREWALL::IsAppEnabled() Application is disabled\n"},
        {"listed and enabled stays as it is", "1|c:\\program files\\ondel\\ondel.exe|Old\n", 0, "Ondel", TRUE,
         "1|c:\\program files\\ondel\\ondel.exe|Old\n", "FIREWALL::AddApplication() Application is already added\n"},
        {"an empty name adds nothing", "", 0, "", FALSE, "", "0x8007000e"},
        {"removing a disabled entry keeps it", "0|" + kProgram + "|Old\n", 1, nullptr, TRUE,
         "0|" + kProgram + "|Old\n",
         "FIREWALL::AddApplication() Application not found and therefor not removed\n"},
        {"removing an enabled entry removes it", "1|D:\\x.exe|X\n1|" + kProgram + "|Ondel\n", 1, nullptr, TRUE,
         "1|D:\\x.exe|X\n",
         "FIREWALL::AddApplication() Application C:\\Program Files\\Ondel\\Ondel.exe is now removed in the firewall\n"},
        {"removing an unlisted program changes nothing", "1|D:\\x.exe|X\n", 1, nullptr, TRUE, "1|D:\\x.exe|X\n",
         "FIREWALL::IsAppEnabled() Application is not in exception list\n"},
    };
    for (const CASE &c : cases) {
        // An empty Before means that there is no list file at all, not a file without lines.
        if (c.Before.empty())
            DeleteFileA(List.c_str());
        else
            WriteText(List, c.Before);
        LOGCAPTURE log("firewall.log");
        BOOL result;
        {
            // The inner block destroys the object before the list and the log are read, so both
            // include whatever its destructor does.
            FIREWALL firewall;
            ASSERT_TRUE(firewall.boolUpAndRunning) << c.What;
            result = c.Remove ? firewall.RemoveApplication(kProgram.c_str())
                              : firewall.AddApplication(kProgram.c_str(), c.Name);
        }
        EXPECT_EQ(c.Result, result) << c.What;
        EXPECT_EQ(c.After, ReadText(List)) << c.What;
        std::string text = LogText(log);
        EXPECT_NE(std::string::npos, text.find(c.LogLine)) << c.What << "\n" << text;
    }
}

TEST_F(Firewall, IsAppEnabledReadsTheEntry) {
    WriteText(List, "1|C:\\On.exe|On\n0|C:\\Off.exe|Off\n");
    FIREWALL firewall;
    ASSERT_TRUE(firewall.boolUpAndRunning);
    // Disabled and unlisted programs give the same answer, S_OK with 0; only the log tells them
    // apart. Paths match without regard to case.
    struct CASE {
        const char *Path;
        int Enabled;
    } cases[] = {{"C:\\On.exe", 1}, {"c:\\on.EXE", 1}, {"C:\\Off.exe", 0}, {"C:\\Nowhere.exe", 0}};
    for (const CASE &c : cases) {
        // Starts at a value that is neither 0 nor 1, so a call that does not write its result is
        // noticed.
        int enabled = 7;
        EXPECT_EQ(S_OK, firewall.IsAppEnabled(c.Path, &enabled)) << c.Path;
        EXPECT_EQ(c.Enabled, enabled) << c.Path;
    }
    // No path: the report, and the failed allocation's answer.
    AssertRecorder asserts;
    int enabled = 7;
    EXPECT_EQ(E_OUTOFMEMORY, firewall.IsAppEnabled(NULL, &enabled));
    EXPECT_EQ(1u, asserts.CountOf("path"));
}

TEST_F(Firewall, RefusedProfileMakesAnUnusableObject) {
    // The list holds an enabled entry that a working object would find and could remove; that it
    // survives shows that nothing got through.
    WriteText(List, "1|C:\\On.exe|On\n");
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_REFUSE", "profile");
    LOGCAPTURE log("firewall.log");
    // Created before the object, so that reports from its constructor would be counted as well;
    // the count of three below leaves room only for the three calls.
    AssertRecorder asserts;
    {
        FIREWALL firewall;
        EXPECT_FALSE(firewall.boolUpAndRunning);
        EXPECT_FALSE(firewall.AddApplication(kProgram.c_str(), "Ondel"));
        EXPECT_FALSE(firewall.RemoveApplication("C:\\On.exe"));
        int enabled = 7;
        // An unusable object answers S_FALSE, and the caller's variable keeps its old value.
        EXPECT_EQ(S_FALSE, firewall.IsAppEnabled("C:\\On.exe", &enabled));
        EXPECT_EQ(7, enabled) << "left alone";
    }
    EXPECT_EQ(3u, asserts.CountOf("boolUpAndRunning")) << "each call on an unusable object is reported";
    EXPECT_EQ("1|C:\\On.exe|On\n", ReadText(List));
    std::string text = LogText(log);
    EXPECT_NE(std::string::npos, text.find("get_CurrentProfile failed: 0x80070005")) << text;
}

// Run by OlderWindowsDoesNothing in a child process that Wine reports as
// Windows 2000.
TEST_F(Firewall, ChildOnWindows2000) {
    // In a normal run the version is not changed, so the checks below would not hold.
    if (!ChildRun())
        GTEST_SKIP() << "the child run of OlderWindowsDoesNothing";
    EXPECT_EQ(2, OSYS::GetWindowsVersion());
    // The name differs from that of the other tests because the parent reads this file once the
    // child has ended.
    LOGCAPTURE log("firewall-child.log");
    // Takes in the report that AddApplication makes on an unusable object, which is expected here.
    AssertRecorder asserts;
    {
        FIREWALL firewall;
        EXPECT_FALSE(firewall.boolUpAndRunning);
        EXPECT_FALSE(firewall.AddApplication(kProgram.c_str(), "Ondel"));
    }
    EXPECT_NE(std::string::npos,
              LogText(log).find("FIREWALL::Constructor() WinOS < WinXP detected, constructor aborted\n"));
}

TEST_F(Firewall, OlderWindowsDoesNothing) {
    // Keeps a child from starting a child of its own, whatever filter it is run with.
    if (ChildRun())
        GTEST_SKIP();
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof(self));
    // Wine looks up per-program settings by the bare file name: "C:\\t\\setup.exe" leads to the
    // key that ends in "\\setup.exe".
    std::string exe = self, name = exe.substr(exe.find_last_of('\\') + 1);
    std::string key = "Software\\Wine\\AppDefaults\\" + name;
    // Made before the value is written, so that it meets the state from before the test.
    ValueGuard version(HKEY_CURRENT_USER, key, "Version");
    // The data of a REG_SZ value includes its terminator, which the length of a std::string does
    // not count, so it is appended.
    SetRawValue(HKEY_CURRENT_USER, key, "Version", REG_SZ, std::string("win2k") + '\0');
    // The child gets a copy of the environment when it starts. The variable is removed right after
    // that, before the assertion can leave the test, or the later tests here would take themselves
    // for the child.
    SetEnvironmentVariableA("ONDEL_FIREWALL_CHILD", "1");
    PROGRAM child;
    bool started = child.Start(exe, "--gtest_filter=Firewall.ChildOnWindows2000", FullPath("."));
    SetEnvironmentVariableA("ONDEL_FIREWALL_CHILD", NULL);
    ASSERT_TRUE(started);
    EXPECT_EQ(0, child.Wait(120000)) << "the child's checks";
    // A skipped test also ends with exit code 0, so only the child's log proves that its checks
    // really ran.
    EXPECT_NE(std::string::npos, ReadText("firewall-child.log").find("WinOS < WinXP detected"));
    EXPECT_EQ("", ReadText(List)) << "nothing added";
}
