// On Windows: starting programs, the shell's "open", the autostart entry,
// the shutdown privilege, the window-message waits, the small system services,
// the system texts, and the release of the process-wide objects at exit.
//
// The programs started are copies of argv_helper.exe (tests/merrow/base/argv_helper.cpp),
// which writes how it was started into the file named by its environment and
// exits with the code given there. One copy lives in the folder "Ondel Helper"
// below the test's working folder; a second copy named "Ondel.exe" beside that
// folder is what an unquoted command line would start instead.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"
#include "merrow/base/winseams.h"

namespace {

// The length comes from StrLen and not from a terminating zero. A STRING without a buffer gives an
// empty text, because std::string must not be built from a null pointer.
std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// Folds only A to Z. The tests compare paths through it because Windows file names ignore case and
// the child may report its path in another spelling.
std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

// The helper's path as the build knows it; a Linux path is drive Z: under Wine.
std::string BuiltHelper() {
    std::string path = ONDEL_ARGV_HELPER;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    // After the replacement above, "/home/x/helper" has become "\home\x\helper". The leading
    // backslash marks it as a path without a drive, so it ends as "Z:\home\x\helper".
    if (!path.empty() && path[0] == '\\')
        path = "Z:" + path;
    return path;
}

std::string CurrentFolder() {
    char path[MAX_PATH];
    // On success the count excludes the terminating zero, so it is the length of the text.
    DWORD n = GetCurrentDirectoryA(sizeof(path), path);
    return std::string(path, n);
}

// The parsed report of one helper run. "argv" and "lock" lines may repeat and keep their order in
// the file; for other keys the last line wins.
struct REPORT {
    std::map<std::string, std::string> Values;
    std::vector<std::string> Argv;
    std::vector<std::string> Locks;
    // A key that was not reported gives an empty text, so a missing line shows up as a failed
    // comparison in the test.
    std::string Get(const std::string &key) const {
        auto it = Values.find(key);
        return it == Values.end() ? std::string() : it->second;
    }
};

// Polls every 20 ms until the file can be opened. The file is tried before the clock is looked at,
// so a timeout of 0 means "it must be there already". Values are added to what the record holds,
// so each call needs a fresh REPORT.
bool ReadReport(const std::string &path, int timeoutms, REPORT *report) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
    for (;;) {
        std::ifstream f(path, std::ios::binary);
        if (f) {
            std::string line;
            while (std::getline(f, line)) {
                // Splits at the first '=' only, so a value may contain more of them: "cmdline=a=b"
                // gives the key "cmdline" and the value "a=b". Lines without one are skipped.
                size_t eq = line.find('=');
                if (eq == std::string::npos)
                    continue;
                std::string key = line.substr(0, eq), value = line.substr(eq + 1);
                if (key == "argv")
                    report->Argv.push_back(value);
                else if (key == "lock")
                    report->Locks.push_back(value);
                else
                    report->Values[key] = value;
            }
            return true;
        }
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(20);
    }
}

class Programs : public ::testing::Test {
protected:
    // Runs once, before the first test of the fixture. The folder may be left from an earlier run,
    // so the result of creating it is not checked; the copies overwrite older ones.
    static void SetUpTestSuite() {
        Folder = CurrentFolder();
        HelperDir = Folder + "\\Ondel Helper";
        Helper = HelperDir + "\\argv_helper.exe";
        Decoy = Folder + "\\Ondel.exe";
        CreateDirectoryA(HelperDir.c_str(), NULL);
        ASSERT_TRUE(CopyFileA(BuiltHelper().c_str(), Helper.c_str(), FALSE)) << BuiltHelper();
        ASSERT_TRUE(CopyFileA(BuiltHelper().c_str(), Decoy.c_str(), FALSE));
    }

    // Gives the next start a report file of its own and resets the helper's environment. The
    // variables are set in this process, and the child inherits them.
    void SetUp() override {
        // Counts through the whole process, so no two starts share a report name. Next() calls
        // SetUp() again after the framework did, so the numbers run on within a test.
        static int run = 0;
        Out = Folder + "\\report" + std::to_string(++run) + ".txt";
        // A report left by an earlier run of the test program would otherwise be taken for the new
        // one.
        DeleteFileA(Out.c_str());
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_OUT", Out.c_str());
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_EXIT", "0");
        // NULL removes the variable, so a delay set by an earlier test does not reach this start.
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_SLEEP", NULL);
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_LOG", NULL);
    }

    // Prepares one more start within a test. Call it before the start and not after, since it
    // changes Out and the environment the child will inherit.
    void Next(int exitcode, int sleepms = 0) {
        SetUp();
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_EXIT", std::to_string(exitcode).c_str());
        if (sleepms)
            SetEnvironmentVariableA("ONDEL_ARGV_HELPER_SLEEP", std::to_string(sleepms).c_str());
    }

    // Static because the framework builds a new fixture object for each test, while these paths
    // are set only once for the suite.
    static std::string Folder, HelperDir, Helper, Decoy;
    std::string Out;
};
std::string Programs::Folder, Programs::HelperDir, Programs::Helper, Programs::Decoy;

} // namespace

// Checks the arguments in two forms: split, as the child's argv, and raw, as its command line. The
// raw text must keep the caller's own quotes, while argv has them resolved.
TEST_F(Programs, WaitsForTheEndAndGivesTheExitCodeAndArguments) {
    struct CASE {
        const char *Arguments;
        std::vector<std::string> Argv; // behind argv[0]
        int ExitCode;
    };
    const CASE cases[] = {
        {"one two", {"one", "two"}, 42},
        {"\"a b\" c", {"a b", "c"}, 0},
        {"", {}, 7},
        {nullptr, {}, 255},
        {"-x /y:z", {"-x", "/y:z"}, 1},
    };
    for (const CASE &c : cases) {
        Next(c.ExitCode);
        // Differs from the exit codes in the table, so a code that was never written is noticed.
        int code = 12345;
        EXPECT_EQ(1, OSYS::StartProgram(Helper.c_str(), c.Arguments, NULL, NULL, OSYS_START_WAIT, NULL, &code));
        EXPECT_EQ(c.ExitCode, code);
        REPORT r;
        // No time is allowed: the call waited for the program's end, so the report has to exist at
        // the first look.
        ASSERT_TRUE(ReadReport(Out, 0, &r)) << "ended before its report was written";
        // Stops here if argv is empty, as the lines below read element 0 and start a range at
        // element 1.
        ASSERT_GE(r.Argv.size(), 1u);
        EXPECT_EQ(Lower(Helper), Lower(r.Argv[0]));
        EXPECT_EQ(c.Argv, std::vector<std::string>(r.Argv.begin() + 1, r.Argv.end()));
        // The program is quoted, and a blank follows only when there are arguments. Null and ""
        // both give just the quoted path, without a trailing blank.
        std::string expected = "\"" + Helper + "\"";
        if (c.Arguments && c.Arguments[0])
            expected += std::string(" ") + c.Arguments;
        EXPECT_EQ(expected, r.Get("cmdline"));
    }
}

TEST_F(Programs, PathWithBlanksIsQuotedSoTheRightProgramStarts) {
    // Unquoted, the system would start "<folder>\Ondel.exe": the decoy is in place.
    Next(3);
    // CreateProcessA takes the command line as a writable buffer, hence the copy and &bare[0].
    std::string bare = Helper;
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    // With no application name given, the system tries an unquoted line at its blanks.
    // "<folder>\Ondel Helper\argv_helper.exe" is first cut to "<folder>\Ondel", which becomes
    // "Ondel.exe". This start proves that the trap works before StartProgram is measured against
    // it.
    ASSERT_TRUE(CreateProcessA(NULL, &bare[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    REPORT decoy;
    ASSERT_TRUE(ReadReport(Out, 5000, &decoy));
    ASSERT_EQ(Lower(Decoy), Lower(decoy.Get("exe"))) << "the decoy would not catch an unquoted start";

    const char *arguments[] = {nullptr, "", "arg"};
    for (const char *a : arguments) {
        Next(4);
        int code = -1;
        EXPECT_EQ(1, OSYS::StartProgram(Helper.c_str(), a, NULL, NULL, OSYS_START_WAIT, NULL, &code));
        EXPECT_EQ(4, code);
        REPORT r;
        ASSERT_TRUE(ReadReport(Out, 0, &r));
        // The exe path names the file that really runs, so the decoy would be noticed even if
        // argv[0] looked right.
        EXPECT_EQ(Lower(Helper), Lower(r.Get("exe"))) << (a ? a : "<NULL>");
        EXPECT_EQ(Lower(Helper), Lower(r.Argv.at(0)));
    }
    // With RunProgram as well.
    Next(5);
    // The report is read below with a timeout of 0, so with 1 as the last argument the call must
    // not return before the helper has written it.
    EXPECT_EQ(1, RunProgram(Helper.c_str(), NULL, NULL, 1));
    REPORT r;
    ASSERT_TRUE(ReadReport(Out, 0, &r));
    EXPECT_EQ(Lower(Helper), Lower(r.Get("exe")));
}

// The path contains a blank, so a caller may pass it already quoted. A second pair of quotes would
// change the command line, which is compared exactly here. Null is accepted for both the record
// and the exit code.
TEST_F(Programs, ProgramThatBeginsWithAQuoteIsNotQuotedAgain) {
    Next(0);
    std::string quoted = "\"" + Helper + "\"";
    EXPECT_EQ(1, OSYS::StartProgram(quoted.c_str(), "x", NULL, NULL, OSYS_START_WAIT, NULL, NULL));
    REPORT r;
    ASSERT_TRUE(ReadReport(Out, 0, &r));
    EXPECT_EQ(quoted + " x", r.Get("cmdline"));
    EXPECT_EQ(Lower(Helper), Lower(r.Get("exe")));
}

// The marker wins over the flags, and among the flags hidden comes before minimized and minimized
// before maximized. For example, "#" with OSYS_START_MINIMIZED gives SW_HIDE.
TEST_F(Programs, ShowModeComesFromTheMarkerOrTheFirstFlagSet) {
    struct CASE {
        const char *Marker;
        int Flags;
        int Show; // -1: none given
    };
    const CASE cases[] = {
        {"", 0, -1},
        {"*", 0, SW_SHOWMINNOACTIVE},
        {"#", 0, SW_HIDE},
        {"", OSYS_START_HIDDEN | OSYS_START_MAXIMIZED, SW_HIDE},
        {"", OSYS_START_MINIMIZED | OSYS_START_MAXIMIZED, SW_SHOWMINNOACTIVE},
        {"", OSYS_START_MAXIMIZED, SW_SHOWMAXIMIZED},
        {"*", OSYS_START_MAXIMIZED, SW_SHOWMINNOACTIVE},
        {"#", OSYS_START_MINIMIZED, SW_HIDE},
    };
    for (const CASE &c : cases) {
        Next(0);
        // The marker stands directly before the unquoted path. It has to be taken off before the
        // path is quoted, or the command line compared below would contain it.
        std::string program = c.Marker + Helper;
        EXPECT_EQ(1, OSYS::StartProgram(program.c_str(), "m", NULL, NULL, c.Flags | OSYS_START_WAIT, NULL, NULL));
        REPORT r;
        ASSERT_TRUE(ReadReport(Out, 0, &r)) << program;
        EXPECT_EQ(std::to_string(c.Show), r.Get("show")) << c.Marker << " flags " << c.Flags;
        EXPECT_EQ("\"" + Helper + "\" m", r.Get("cmdline")) << "the marker is not part of the name";
    }
}

TEST_F(Programs, WithoutWaitReturnsAtOnceAndLeavesTheExitCodeUnknown) {
    // The exit code 9 can't be known when the call returns, so the caller must get
    // OSYS_EXITCODE_UNKNOWN.
    Next(9, 3000); // the report comes 3 seconds after the start
    std::string program = "*" + Helper;
    int code = 0;
    EXPECT_EQ(1, OSYS::StartProgram(program.c_str(), NULL, NULL, NULL, 0, NULL, &code));
    // The helper sleeps 3 seconds before it writes, so a report that exists here means that the
    // call waited.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Out.c_str())) << "returned only after the program ended";
    EXPECT_EQ(OSYS_EXITCODE_UNKNOWN, code);
    REPORT r;
    // The child is still running, so this read has to poll. It also keeps the test from ending
    // before the helper has written its report.
    ASSERT_TRUE(ReadReport(Out, 30000, &r));
    EXPECT_EQ(std::to_string(SW_SHOWMINNOACTIVE), r.Get("show"));
    EXPECT_EQ("\"" + Helper + "\"", r.Get("cmdline"));
}

TEST_F(Programs, WorkingFolderTitleAndProcessRecord) {
    Next(17);
    std::string work = Folder + "\\work";
    CreateDirectoryA(work.c_str(), NULL);
    OSYSPROCESSINFO pi;
    int code = 0;
    EXPECT_EQ(1, OSYS::StartProgram(Helper.c_str(), NULL, work.c_str(), "Ondel title", OSYS_START_WAIT, &pi, &code));
    EXPECT_EQ(17, code);
    REPORT r;
    ASSERT_TRUE(ReadReport(Out, 0, &r));
    EXPECT_EQ(Lower(work), Lower(r.Get("cwd")));
    EXPECT_EQ("Ondel title", r.Get("title"));
    EXPECT_EQ(std::to_string(pi.ProcessId), r.Get("pid"));
    ASSERT_NE(nullptr, pi.hProcess);
    ASSERT_NE(nullptr, pi.hThread);
    DWORD exitcode = 0;
    // The handles must still work after StartProgram has returned, even though it waited for the
    // end. Whoever passes a record has to close both of them, as done below.
    EXPECT_TRUE(GetExitCodeProcess((HANDLE)pi.hProcess, &exitcode)) << "the caller owns the handles";
    EXPECT_EQ(17u, exitcode);
    EXPECT_EQ(pi.ProcessId, GetProcessId((HANDLE)pi.hProcess));
    CloseHandle((HANDLE)pi.hProcess);
    CloseHandle((HANDLE)pi.hThread);

    // Without a working folder the child starts in the current one.
    Next(0);
    EXPECT_EQ(1, OSYS::StartProgram(Helper.c_str(), NULL, "", NULL, OSYS_START_WAIT, NULL, NULL));
    REPORT here;
    ASSERT_TRUE(ReadReport(Out, 0, &here));
    EXPECT_EQ(Lower(Folder), Lower(here.Get("cwd")));
}

// Each case must fail completely: result 0, unknown exit code, null handles and no child. The
// overlong texts have 1100 characters, once as arguments and once in the working folder.
TEST_F(Programs, MissingProgramOrOverlongCommandLineStartsNothing) {
    struct CASE {
        std::string Program;
        std::string Arguments;
        std::string Workdir;
    };
    const CASE cases[] = {
        {Folder + "\\nothing here\\missing.exe", "", ""},
        {"", "", ""},
        {Helper, std::string(1100, 'a'), ""},
        {Helper, "", "C:\\" + std::string(1100, 'w')},
        {Helper, "", Folder + "\\no such folder"},
    };
    for (const CASE &c : cases) {
        Next(0);
        int code = 0;
        OSYSPROCESSINFO pi;
        // Filled with a pattern so that the null handles checked below can only come from
        // StartProgram itself clearing the record.
        memset(&pi, 0x55, sizeof(pi));
        EXPECT_EQ(0, OSYS::StartProgram(c.Program.c_str(), c.Arguments.c_str(), c.Workdir.c_str(), NULL,
                                        OSYS_START_WAIT, &pi, &code))
            << c.Program << " " << c.Arguments.size() << " " << c.Workdir;
        EXPECT_EQ(OSYS_EXITCODE_UNKNOWN, code);
        EXPECT_EQ(nullptr, pi.hProcess);
        EXPECT_EQ(nullptr, pi.hThread);
        REPORT r;
        // That nothing was started can only be shown by waiting for a while, so each case costs
        // 300 ms when it passes.
        EXPECT_FALSE(ReadReport(Out, 300, &r)) << "something was started";
    }
    EXPECT_EQ(0, OSYS::StartProgram(NULL, NULL, NULL, NULL, 0, NULL, NULL));
    EXPECT_EQ(0, RunProgram((Folder + "\\missing.exe").c_str(), NULL, NULL, 1));
}

// ---- dispatching while waiting -----------------------------------------------------------

namespace {
// Counts the WM_USER + 5 messages that reached CountingProc. Other messages don't count, and the
// tests reset it before they post.
int gDispatched = 0;
LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 5) {
        gDispatched++;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Registers the class on the first call only, since registering the same name twice in a process
// fails. HWND_MESSAGE makes a message-only window, which is never visible and gets no broadcasts
// that could disturb the counts.
HWND CountingWindow() {
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof(wc));
        wc.lpfnWndProc = CountingProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "OndelCountingWindow";
        atom = RegisterClassA(&wc);
    }
    return CreateWindowExA(0, "OndelCountingWindow", "", 0, 0, 0, 10, 10, HWND_MESSAGE, NULL,
                           GetModuleHandleA(NULL), NULL);
}

std::vector<int> gHookCalls;
// Stands in for the framework's dispatcher. Going by the convention tested for WinProcessMessages,
// returning n says that none of the n messages was used up.
int RecordingProcessMessages(int n) {
    gHookCalls.push_back(n);
    return n;
}

// Empties the queue of the calling thread, for all its windows, so that messages left from before
// don't mix with those a test posts.
int Drain() {
    int n = 0;
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
        n++;
    }
    return n;
}
} // namespace

TEST_F(Programs, WaitWithDispatchKeepsTheThreadsWindowsServed) {
    HWND hwnd = CountingWindow();
    ASSERT_NE((HWND)NULL, hwnd);
    Drain();

    // Plain wait: the messages stay queued until the program has ended.
    gDispatched = 0;
    // The window belongs to this thread, so its messages are served only when this thread
    // dispatches. During a plain wait the count must stay 0, and Drain() then delivers all 30.
    for (int i = 0; i < 30; i++)
        PostMessageA(hwnd, WM_USER + 5, 0, 0);
    Next(0, 200);
    EXPECT_EQ(1, OSYS::StartProgram(Helper.c_str(), NULL, NULL, NULL, OSYS_START_WAIT, NULL, NULL));
    EXPECT_EQ(0, gDispatched);
    Drain();
    EXPECT_EQ(30, gDispatched);

    // With dispatch: served while the program runs.
    gDispatched = 0;
    // A single step of 42, the size checked below, would not be enough for 100 messages, so the
    // wait has to dispatch repeatedly while the helper sleeps.
    for (int i = 0; i < 100; i++)
        PostMessageA(hwnd, WM_USER + 5, 0, 0);
    Next(6, 300);
    int code = 0;
    EXPECT_EQ(1, OSYS::StartProgram(Helper.c_str(), NULL, NULL, NULL, OSYS_START_WAIT | OSYS_START_DISPATCH, NULL,
                                    &code));
    EXPECT_EQ(6, code);
    EXPECT_EQ(100, gDispatched);

    // The windowing framework's dispatcher is used once registered, 42 messages a step.
    gHookCalls.clear();
    WINSEAMS::PROCESSMESSAGESFN before = WINSEAMS::SetProcessMessages(RecordingProcessMessages);
    Next(0, 200);
    EXPECT_EQ(1, OSYS::StartProgram(Helper.c_str(), NULL, NULL, NULL, OSYS_START_WAIT | OSYS_START_DISPATCH, NULL,
                                    NULL));
    // Setting a dispatcher returns the one before it. This line restores the old one and also
    // checks that the recorder was still registered. It stands before the ASSERT below, which
    // would leave the test on failure with the recorder still in place.
    EXPECT_EQ(RecordingProcessMessages, WINSEAMS::SetProcessMessages(before));
    ASSERT_FALSE(gHookCalls.empty());
    for (int n : gHookCalls)
        EXPECT_EQ(42, n);
    DestroyWindow(hwnd);
    Drain();
}

// The result is the unused part of the limit. Of five messages a limit of 3 takes three and
// returns 0, then a limit of 5 takes the last two and returns 3, and on an empty queue a limit of
// 4 returns 4.
TEST(WindowWaits, DefaultDispatcherTakesUpToNMessagesAndKeepsTheQuit) {
    HWND hwnd = CountingWindow();
    ASSERT_NE((HWND)NULL, hwnd);
    Drain();
    gDispatched = 0;
    for (int i = 0; i < 5; i++)
        PostMessageA(hwnd, WM_USER + 5, 0, 0);
    EXPECT_EQ(0, OSYS::WinProcessMessages(3));
    EXPECT_EQ(3, gDispatched);
    EXPECT_EQ(3, OSYS::WinProcessMessages(5)) << "two were left";
    EXPECT_EQ(5, gDispatched);
    EXPECT_EQ(4, OSYS::WinProcessMessages(4)) << "none left";

    // Windows hands out WM_QUIT only after the other posted messages. The message posted next is
    // therefore served first, and the dispatcher then meets the quit while its limit of 10 still
    // has room.
    PostQuitMessage(3);
    PostMessageA(hwnd, WM_USER + 5, 0, 0);
    OSYS::WinProcessMessages(10);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit stays for the message loop";
    // The exit code given to PostQuitMessage must survive too, since the message loop ends with
    // it.
    EXPECT_EQ(3u, msg.wParam);
    DestroyWindow(hwnd);
    Drain();

    // The dispatching wait: the system's wait result.
    HANDLE ev = CreateEventA(NULL, TRUE, FALSE, NULL);
    // The event is not set yet, so the wait runs out after 10 ms.
    EXPECT_EQ((unsigned long)WAIT_TIMEOUT, OSYS::WinWaitForSingleObject(ev, 10));
    SetEvent(ev);
    // The event is of the manual-reset kind and already set, so this returns at once although -1
    // has the bit pattern of INFINITE.
    EXPECT_EQ((unsigned long)WAIT_OBJECT_0, OSYS::WinWaitForSingleObject(ev, -1));
    CloseHandle(ev);
}

// ---- shell ------------------------------------------------------------------------------------

TEST_F(Programs, ShellOpensProgramsAndRefusesMissingFilesWithoutABox) {
    Next(0);
    std::string work = Folder + "\\shellwork";
    CreateDirectoryA(work.c_str(), NULL);
    EXPECT_EQ(1, OSYS::ShellExecuteRun(NULL, Helper.c_str(), "s1 \"s 2\"", work.c_str()));
    REPORT r;
    // The shell start is not a waiting one, so the report may come later and is polled for up to
    // 30 seconds.
    ASSERT_TRUE(ReadReport(Out, 30000, &r));
    EXPECT_EQ(Lower(Helper), Lower(r.Get("exe")));
    EXPECT_EQ((std::vector<std::string>{"s1", "s 2"}), std::vector<std::string>(r.Argv.begin() + 1, r.Argv.end()));
    EXPECT_EQ(Lower(work), Lower(r.Get("cwd")));

    Next(0);
    EXPECT_EQ(1, OSYS::ShellOpen(Helper.c_str(), NULL));
    REPORT o;
    ASSERT_TRUE(ReadReport(Out, 30000, &o));
    // Without a working folder the program starts in the current folder of this process.
    EXPECT_EQ(Lower(Folder), Lower(o.Get("cwd")));
    EXPECT_EQ(1u, o.Argv.size());

    // A message box here would hold up the test run until somebody closed it; the call has to
    // return 0 by itself.
    EXPECT_EQ(0, OSYS::ShellOpen((Folder + "\\no such file.ondel").c_str(), NULL));
    EXPECT_EQ(0, OSYS::ShellExecuteRun(NULL, (Folder + "\\missing.exe").c_str(), NULL, NULL));
    EXPECT_EQ(0, OSYS::ShellExecuteRun(NULL, NULL, NULL, NULL));
}

// ---- autostart ------------------------------------------------------------------------------

namespace {
// Below HKEY_CURRENT_USER, Windows reads this key for the programs to start when the user logs on.
const char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Reads the raw bytes of a value, including any terminating zero. It returns false if the key or
// the value is missing or the data exceeds 2048 bytes; type and data are to be used only after
// true.
bool RunValue(const std::string &name, DWORD *type, std::string *data) {
    HKEY h;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRun, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    char buf[2048];
    DWORD size = sizeof(buf);
    LONG rc = RegQueryValueExA(h, name.c_str(), NULL, type, (BYTE *)buf, &size);
    // Closed before the result is looked at, so that the failing path doesn't leave the key open.
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        return false;
    data->assign(buf, size);
    return true;
}
} // namespace

TEST(Autostart, SelfIsTheQuotedProgramPathOtherCommandsStayAndNullRemoves) {
    // The process id keeps runs at the same time apart and the name clear of real autostart
    // entries.
    std::string name = "OndelTest" + std::to_string(GetCurrentProcessId());
    STRING self = OSYS::GetProgramPath();
    std::string quoted = "\"" + Text(self) + "\"";
    // The own path in capitals must still be recognized as this program. The entry then holds the
    // path as GetProgramPath spells it, in quotes, and not the capitals that were passed.
    std::string upper = Text(self);
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    struct CASE {
        const char *Command;
        std::string Value;
    };
    const CASE cases[] = {
        {"<self>", quoted},
        {"<SELF>", quoted},
        {"<OwnFile>", quoted},
        {OSYS_AUTOSTART_SELF, quoted},
        {upper.c_str(), quoted},
        {"C:\\Tools\\other.exe /min", "C:\\Tools\\other.exe /min"},
    };
    for (const CASE &c : cases) {
        EXPECT_EQ(1, OSYS::SetAutostart(name.c_str(), c.Command));
        DWORD type = 0;
        std::string data;
        ASSERT_TRUE(RunValue(name, &type, &data));
        EXPECT_EQ((DWORD)REG_SZ, type);
        // The size stored for a REG_SZ value counts the terminating zero, so the expected data is
        // one byte longer than the text.
        EXPECT_EQ(c.Value + std::string(1, '\0'), data) << "text with its terminating zero";
    }
    // Removing the entry is part of the test and also its cleanup; otherwise the test program
    // would be started at the next logon.
    EXPECT_EQ(1, OSYS::SetAutostart(name.c_str(), NULL));
    DWORD type;
    std::string data;
    EXPECT_FALSE(RunValue(name, &type, &data));
    EXPECT_EQ(0, OSYS::SetAutostart(name.c_str(), NULL)) << "nothing left to remove";
}

// ---- system services and texts ------------------------------------------------------------

TEST(SystemServices, ShutdownPrivilegeIsEnabledInTheToken) {
    EXPECT_EQ(1, OSYS::EnableShutdownPrivilege());
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    LUID luid;
    // The number of a privilege is given out by the running system, so it is looked up by name and
    // not written as a constant.
    ASSERT_TRUE(LookupPrivilegeValueA(NULL, "SeShutdownPrivilege", &luid));
    // TOKEN_PRIVILEGES ends in an array of variable length, so the structure itself would be too
    // small to receive the whole list.
    std::vector<char> buf(4096);
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenPrivileges, buf.data(), (DWORD)buf.size(), &size));
    CloseHandle(token);
    const TOKEN_PRIVILEGES *tp = (const TOKEN_PRIVILEGES *)buf.data();
    bool enabled = false;
    for (DWORD i = 0; i < tp->PrivilegeCount; i++)
        if (tp->Privileges[i].Luid.LowPart == luid.LowPart && tp->Privileges[i].Luid.HighPart == luid.HighPart)
            enabled = (tp->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    EXPECT_TRUE(enabled);
}

TEST(SystemServices, LastErrorStringIsTheSystemsTextOrNoError) {
    STRING notfound = OSYS::GetLastErrorString(ERROR_FILE_NOT_FOUND);
    std::string text = Text(notfound);
    EXPECT_FALSE(text.empty());
    EXPECT_NE("<no error>", text);
    // System messages normally end with a line break, which must have been cut off.
    EXPECT_NE('\n', text.back());
    EXPECT_NE('\r', text.back());
    EXPECT_LE(text.size(), 255u);
    // An error number for which the system has no text.
    EXPECT_EQ("<no error>", Text(OSYS::GetLastErrorString(0x2FFFFFF0L)));

    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text, Text(OSYS::GetLastErrorString()));
    // Fetching the text calls system functions that may set the last error themselves, so it has
    // to be put back for the caller.
    EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError()) << "the last error stays";
    SetLastError(ERROR_ACCESS_DENIED);
    // The two calls may be evaluated in either order, so the one with an explicit number must
    // leave the last error alone as well.
    EXPECT_EQ(Text(OSYS::GetLastErrorString(ERROR_ACCESS_DENIED)), Text(OSYS::GetLastErrorString(OSYS_LASTERROR)));
}

TEST(SystemServices, ProgramPathAndCurrentFolder) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    EXPECT_EQ(std::string(path, n), Text(OSYS::GetProgramPath()));

    std::string start = CurrentFolder();
    EXPECT_EQ(start, Text(OSYS::GetCurrentDirectory()));
    std::string sub = start + "\\curdir";
    CreateDirectoryA(sub.c_str(), NULL);
    EXPECT_EQ(1, OSYS::SetCurrentDirectory(sub.c_str()));
    EXPECT_EQ(Lower(sub), Lower(Text(OSYS::GetCurrentDirectory())));
    EXPECT_EQ(0, OSYS::SetCurrentDirectory((start + "\\no such folder").c_str()));
    EXPECT_EQ(0, OSYS::SetCurrentDirectory(NULL));
    // The current folder belongs to the whole process, and later tests build their paths from it,
    // so it must be set back.
    EXPECT_EQ(1, OSYS::SetCurrentDirectory(start.c_str()));
    EXPECT_EQ(start, CurrentFolder());
}

TEST(SystemServices, WakeupHarddiskWritesAndRemovesItsFile) {
    std::string folder = CurrentFolder() + "\\disk";
    CreateDirectoryA(folder.c_str(), NULL);
    EXPECT_EQ(1, OSYS::WakeupHarddisk(folder.c_str()));
    // The call reported success, so its temporary file must be gone again.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\wakeup_harddisk.tmp").c_str()));
    EXPECT_EQ(0, OSYS::WakeupHarddisk((folder + "\\missing").c_str()));
    EXPECT_EQ(0, OSYS::WakeupHarddisk(std::string(1100, 'd').c_str()));
}

TEST(SystemServices, PlaySoundOfAMissingFileFailsWithoutTheDefaultSound) {
    EXPECT_EQ(0, OSYS::PlaySound((CurrentFolder() + "\\missing.wav").c_str(), 0));
}

namespace {
struct KEYSEEN {
    DWORD Vk, Scan, Flags;
};
std::vector<KEYSEEN> gKeys;
// A low-level keyboard hook is called in the thread that installed it, and only while that thread
// handles messages; that is why Pump() follows each key test. The fields are copied because the
// structure is valid only during the call.
LRESULT CALLBACK KeyHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        const KBDLLHOOKSTRUCT *k = (const KBDLLHOOKSTRUCT *)lp;
        gKeys.push_back({k->vkCode, k->scanCode, k->flags});
    }
    return CallNextHookEx(NULL, code, wp, lp);
}

// Runs for the full time even when no message comes. The short sleep keeps it from using a whole
// processor core.
void Pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(5);
    }
}
} // namespace

TEST(SystemServices, WakeupScreensaverPressesAndReleasesShift) {
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, KeyHook, GetModuleHandleA(NULL), 0);
    ASSERT_NE((HHOOK)NULL, hook);
    gKeys.clear();
    OSYS::WakeupScreensaver();
    Pump(300);
    UnhookWindowsHookEx(hook);
    // One press and one release. The hook has thread id 0 and sees the whole desktop, so a key
    // pressed by a person in these 300 ms would be counted too.
    ASSERT_EQ(2u, gKeys.size());
    EXPECT_EQ((DWORD)VK_SHIFT, gKeys[0].Vk);
    EXPECT_EQ(0x45u, gKeys[0].Scan);
    EXPECT_TRUE(gKeys[0].Flags & LLKHF_EXTENDED);
    EXPECT_FALSE(gKeys[0].Flags & LLKHF_UP);
    EXPECT_EQ((DWORD)VK_SHIFT, gKeys[1].Vk);
    EXPECT_TRUE(gKeys[1].Flags & LLKHF_UP);
}

TEST(SystemServices, ScrollLockOverSendsTheKeyAndABadStateIsRefused) {
    // Whether "off" and "on" need a key stroke depends on the key state of the
    // thread with the focus (the keyboard module's part); "over" always sends
    // one, which the system's input hook sees whatever window has the focus.
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, KeyHook, GetModuleHandleA(NULL), 0);
    ASSERT_NE((HHOOK)NULL, hook);
    gKeys.clear();
    OSYS::SetScrollLock(2);
    Pump(300);
    // Taken between the two calls so that the first can be judged by itself after the hook has
    // been removed.
    size_t once = gKeys.size();
    OSYS::SetScrollLock(2); // back as it was
    Pump(300);
    {
        // The invalid state 5 raises an assertion, which the recorder counts. The block limits the
        // recorder to this one call.
        AssertRecorder rec;
        OSYS::SetScrollLock(5);
        EXPECT_EQ(1u, rec.CountOf("FALSE"));
    }
    Pump(200);
    // Removed before the ASSERT lines, since a failing one leaves the test and the hook would stay
    // installed.
    UnhookWindowsHookEx(hook);
    ASSERT_EQ(2u, once);
    EXPECT_EQ((DWORD)VK_SCROLL, gKeys[0].Vk);
    EXPECT_EQ(0x45u, gKeys[0].Scan);
    EXPECT_TRUE(gKeys[0].Flags & LLKHF_EXTENDED);
    EXPECT_FALSE(gKeys[0].Flags & LLKHF_UP);
    EXPECT_EQ((DWORD)VK_SCROLL, gKeys[1].Vk);
    EXPECT_TRUE(gKeys[1].Flags & LLKHF_UP);
    // Two valid calls with a press and a release each make four events.
    EXPECT_EQ(4u, gKeys.size()) << "the refused state sends nothing";
}

// ---- process-wide objects at exit ---------------------------------------------------------------

TEST_F(Programs, ProcessWideObjectsAreReleasedAtExitInReverseOrder) {
    Next(0);
    std::string log = Folder + "\\objects.log";
    // The log has a fixed name, unlike the reports, so lines from an earlier run must not remain.
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("ONDEL_ARGV_HELPER_LOG", log.c_str());
    int code = -1;
    EXPECT_EQ(1, OSYS::StartProgram(Helper.c_str(), NULL, NULL, NULL, OSYS_START_WAIT, NULL, &code));
    // The child received its copy of the environment at the start, so the variable can go now.
    SetEnvironmentVariableA("ONDEL_ARGV_HELPER_LOG", NULL);
    EXPECT_EQ(0, code);
    REPORT r;
    ASSERT_TRUE(ReadReport(Out, 0, &r));
    ASSERT_EQ(6u, r.Locks.size());

    // The log lines "MUTEXSEM::MUTEXSEM delete <handle>" in their order.
    std::ifstream f(log, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string text = s.str();
    std::vector<unsigned long long> deleted;
    const std::string key = "MUTEXSEM::MUTEXSEM delete ";
    // Collects the handles in the order of their release, reading the hexadecimal number behind
    // each occurrence of the key.
    for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 1))
        deleted.push_back(strtoull(text.c_str() + pos + key.size(), NULL, 16));
    std::vector<size_t> at;
    for (const std::string &lock : r.Locks) {
        unsigned long long handle = strtoull(lock.c_str(), NULL, 16);
        // Zero would mean a null handle or a line that holds no number.
        ASSERT_NE(0ull, handle);
        // Finds the position at which this lock was released; reaching the end of the list means
        // that it never was.
        size_t i = 0;
        while (i < deleted.size() && deleted[i] != handle)
            i++;
        ASSERT_LT(i, deleted.size()) << "lock " << lock << " not released at exit\n" << text;
        at.push_back(i);
    }
    // The positions must fall strictly. Locks reported as A, B, C and released as C, B, A give 2,
    // 1, 0.
    for (size_t i = 1; i < at.size(); i++)
        EXPECT_GT(at[i - 1], at[i]) << "created earlier, released later";
}
