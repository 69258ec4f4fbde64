// The crash dump handler in real processes: the crash probe (crashprobe.cpp)
// is copied with the frame probe's language modules into a folder of each
// case and faults, or gets Ctrl+Shift+F9, under the switches of the case.
// The prefix's desktop folder points at the case's own folder for the run
// (both the "Shell Folders" value the library reads and the "User Shell
// Folders" value the shell keeps) and Wine's crash dialog is off; both are put
// back afterwards. The probe records the report pages it would open. A
// question box of the probe is found by its class "#32770", read and
// answered. Each case folder lists the dumps it left in "dumpcheck.txt" for
// test_crash_win32_gunzip, which expands them with the system's gzip and
// reads the minidumps.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merrow/base/arvexcrash.h"
#include "winprobe.h"

namespace {

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kUserShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char kWineDbg[] = "Software\\Wine\\WineDbg";

const DWORD kAccessViolation = 0xC0000005;
const DWORD kCrashStopExitCode = 3; // the frame's end of the process after the handler

// The prefix's desktop folder at a folder of the case, Wine's crash dialog
// off: Wine leaves a fault that no filter handled to its debugger, whose
// dialog would wait for a user, whatever the error mode of the process.
class DesktopAt {
public:
    explicit DesktopAt(const std::string &folder)
        : Shell(HKEY_CURRENT_USER, kShellFolders, "Desktop"), User(HKEY_CURRENT_USER, kUserShellFolders, "Desktop"),
          Dialog(HKEY_CURRENT_USER, kWineDbg, "ShowCrashDialog") {
        std::string value = folder + std::string(1, '\0');
        SetRawValue(HKEY_CURRENT_USER, kShellFolders, "Desktop", REG_SZ, value);
        SetRawValue(HKEY_CURRENT_USER, kUserShellFolders, "Desktop", REG_SZ, value);
        DWORD off = 0;
        SetRawValue(HKEY_CURRENT_USER, kWineDbg, "ShowCrashDialog", REG_DWORD, std::string((const char *)&off, 4));
    }

private:
    ValueGuard Shell, User, Dialog;
};

std::string UserName() {
    char user[257];
    DWORD n = sizeof(user);
    if (!GetUserNameA(user, &n))
        return "";
    std::string s = user;
    for (char &c : s)
        if (c == ' ')
            c = '_';
    return s;
}

// The dump file's name the probe (Ondel 6.42c) gives for a counter (0: none).
std::string DumpName(const char *level, int counter = 0) {
    return "Arvex.CrashInfo.ONDEL642C." + UserName() + (counter ? std::to_string(counter) : "") + "." + level +
           ".dmp";
}

std::string PageOf(const std::string &dumpname, bool german = false) {
    return std::string(ARVEX_CRASHREPORT_SERVER) + "/support/crashupload.cgi?dump=" + dumpname +
           (german ? "&lang=de" : "");
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The folder of one case: the probe's program folder, the desktop, the log
// and the file of recorded report pages.
class CrashCase {
public:
    explicit CrashCase(const std::string &name) {
        Root = FullPath(name);
        RemoveTree(Root);
        CreateDirectoryA(Root.c_str(), NULL);
        Program = Root + "\\prog";
        Desktop = Root + "\\desktop";
        CreateDirectoryA(Program.c_str(), NULL);
        CreateDirectoryA(Desktop.c_str(), NULL);
        Pages = Root + "\\pages.txt";
        Log = Root + "\\crash.log";
        std::string from = ExeFolder();
        for (const char *file : {"crashprobe.exe", "frameprobeenglish.dll", "frameprobegerman.dll"})
            EXPECT_TRUE(CopyFileA((from + "\\" + file).c_str(), (Program + "\\" + file).c_str(), FALSE)) << file;
    }

    std::vector<std::string> RecordedPages() const { return Lines(ReadText(Pages)); }

    // Lists a dump for the check with the system's gzip: relative to the
    // case folder, with or without an exception stream.
    void ExpectDump(const std::string &relative, bool exception) const {
        std::string lines = ReadText(Root + "\\dumpcheck.txt");
        WriteText(Root + "\\dumpcheck.txt", lines + relative + (exception ? " exception\n" : " none\n"));
    }

    std::string Root, Program, Desktop, Pages, Log;
};

struct CRASHRUN {
    bool Ended = false;
    DWORD ExitCode = 0;
    std::vector<std::string> Titles;    // of the question boxes answered
    std::vector<std::string> Questions; // their texts
};

struct FINDBOX {
    DWORD ProcessId;
    HWND Box;
};

BOOL CALLBACK FindQuestionBox(HWND hwnd, LPARAM lparam) {
    FINDBOX *find = (FINDBOX *)lparam;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[64] = "";
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (pid != find->ProcessId || !IsWindowVisible(hwnd) || strcmp(cls, "#32770") != 0)
        return TRUE;
    find->Box = hwnd;
    return FALSE;
}

// Runs the probe of the case with the arguments (in its program folder) and
// waits for its end; a question box is answered with the button given. The
// probe's standard handles (and so the report of Wine's debugger on a fault
// the probe leaves to the system) go to NUL.
CRASHRUN RunProbe(const CrashCase &c, const std::string &args, int answer = IDNO) {
    CRASHRUN run;
    std::string env = EnvironmentWith("CRASHPROBE_PAGES", c.Pages);

    std::string exe = c.Program + "\\crashprobe.exe";
    std::string cmd = "\"" + exe + "\" " + args;
    std::vector<char> cmdline(cmd.begin(), cmd.end());
    cmdline.push_back(0);
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), NULL, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, NULL);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi;
    BOOL started =
        CreateProcessA(exe.c_str(), cmdline.data(), NULL, NULL, TRUE, 0, &env[0], c.Program.c_str(), &si, &pi);
    DWORD error = GetLastError();
    CloseHandle(nul);
    if (!started) {
        ADD_FAILURE() << "CreateProcess " << exe << " failed, error " << error;
        return run;
    }
    DWORD t0 = GetTickCount();
    HWND answered = NULL;
    for (;;) {
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) {
            run.Ended = true;
            break;
        }
        FINDBOX find = {pi.dwProcessId, NULL};
        EnumWindows(FindQuestionBox, (LPARAM)&find);
        if (find.Box && find.Box != answered) {
            char title[256] = "", text[4096] = "";
            GetWindowTextA(find.Box, title, sizeof(title));
            GetDlgItemTextA(find.Box, 0xFFFF, text, sizeof(text)); // the message box's text
            run.Titles.push_back(title);
            run.Questions.push_back(text);
            PostMessageA(find.Box, WM_COMMAND, (WPARAM)answer, 0);
            answered = find.Box;
        }
        // Wine's dump writer alone takes seconds, many more under load.
        if (GetTickCount() - t0 > 300000) {
            ADD_FAILURE() << "the probe did not end within 300 s";
            TerminateProcess(pi.hProcess, 1001);
        }
    }
    GetExitCodeProcess(pi.hProcess, &run.ExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

// The texts are found in the order given.
void ExpectInOrder(const std::string &text, const std::vector<std::string> &parts) {
    size_t at = 0;
    for (const std::string &part : parts) {
        size_t found = text.find(part, at);
        ASSERT_NE(std::string::npos, found) << "missing or out of order: " << part << "\nin:\n" << text;
        at = found + part.size();
    }
}

// The fault was left to the system: it ended the probe with the fault's own
// exit code, and nothing was asked, written or opened.
void ExpectTheSystemsHandling(const CrashCase &c, const CRASHRUN &run) {
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(kAccessViolation, run.ExitCode) << "the fault's own exit code";
    EXPECT_TRUE(run.Questions.empty());
    EXPECT_TRUE(FilesIn(c.Desktop).empty());
    EXPECT_TRUE(c.RecordedPages().empty());
}

} // namespace

TEST(CrashDump, FaultWritesACompressedDumpAndASecondCrashAsksAndTakesTheNextCounter) {
    CrashCase c("fault");
    DesktopAt desktop(c.Desktop);

    CRASHRUN run = RunProbe(c, "/CRASHDUMP:7 /LOGIT:" + c.Log + " /FAULT");
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(kAccessViolation, run.ExitCode);
    EXPECT_TRUE(run.Questions.empty()) << "logging is on: no question";
    // 7 modulo 5 is level 2: only the compressed dump remains.
    const std::string first = DumpName("ARVEX");
    EXPECT_EQ(std::vector<std::string>{first + ".gz"}, FilesIn(c.Desktop));
    EXPECT_EQ(std::vector<std::string>{PageOf(first)}, c.RecordedPages());
    ExpectInOrder(ReadText(c.Log), {"ARVEXAPP::WriteDumpToFileHandler entered\r\n",
                                    "ARVEXAPP::WriteDumpToFileHandler dump file written (" + c.Desktop + "\\" + first +
                                        ")\r\n",
                                    "ARVEXAPP::WriteDumpToFileHandler finished\r\n"});
    c.ExpectDump("desktop\\" + first + ".gz", true);

    // The second crash, on a thread of the library after the filter was
    // taken away (the thread's body arms it again), in German and without
    // log output: the user is asked first and answers Yes.
    run = RunProbe(c, "/CRASHDUMP /LANG:GER /THREADFAULT", IDYES);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(kAccessViolation, run.ExitCode);
    const std::string second = DumpName("ARVEX", 1);
    ASSERT_EQ(1u, run.Questions.size());
    EXPECT_EQ("Ondel", run.Titles[0]);
    // The question is the framework's message box: its lines reflowed,
    // paragraphs and indented lines kept as line breaks.
    ExpectInOrder(run.Questions[0],
                  {"Das Programm ONDEL642C hat einen Fehler verursacht und muss beendet werden.\r\r",
                   "erzeugen und diese dann per Web-Upload",
                   " Filename: " + second + "\r (im Ordner '" + c.Desktop + "')\r\r"});
    EXPECT_EQ((std::vector<std::string>{first + ".gz", second + ".gz"}), FilesIn(c.Desktop));
    EXPECT_EQ((std::vector<std::string>{PageOf(first), PageOf(second, true)}), c.RecordedPages());
    c.ExpectDump("desktop\\" + second + ".gz", true);
}

TEST(CrashDump, HotKeyFromAHardLogOfCommandlineIniStopsThroughTheHandler) {
    CrashCase c("hotkey");
    DesktopAt desktop(c.Desktop);
    WriteText(c.Program + "\\commandline.ini", "/LOGITHARD:" + c.Log + "\r\n");
    CRASHRUN run = RunProbe(c, "/HOTKEY");
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(kCrashStopExitCode, run.ExitCode);
    EXPECT_TRUE(run.Questions.empty());
    const std::string name = DumpName("ARVEX");
    EXPECT_EQ(std::vector<std::string>{name + ".gz"}, FilesIn(c.Desktop));
    EXPECT_EQ(std::vector<std::string>{PageOf(name)}, c.RecordedPages());
    ExpectInOrder(ReadText(c.Log), {"ARVEXAPP::WriteDumpToFileHandler entered\r\n",
                                    "ARVEXAPP::WriteDumpToFileHandler finished\r\n"});
    c.ExpectDump("desktop\\" + name + ".gz", false);
}

TEST(CrashDump, UnarmedFaultGetsTheSystemsHandling) {
    CrashCase c("unarmed");
    DesktopAt desktop(c.Desktop);
    ExpectTheSystemsHandling(c, RunProbe(c, "/LOGIT:" + c.Log + " /FAULT"));
    std::string log = ReadText(c.Log);
    EXPECT_NE(std::string::npos, log.find("TestArg(\"FAULT\") returned 1")) << log;
    EXPECT_EQ(std::string::npos, log.find("WriteDumpToFileHandler")) << log;
}

// Runs only as test_crash_win32_nodbghelp, with the debug-help library
// switched off for Wine (WINEDLLOVERRIDES "dbghelp="): Wine hands a started
// program the value of its own process, not the one of the environment block.
TEST(CrashDump, DISABLED_WithoutTheDumpWriterTheSystemHandlesTheFault) {
    HMODULE dbghelp = LoadLibraryA("dbghelp.dll");
    if (dbghelp)
        FreeLibrary(dbghelp);
    ASSERT_EQ(nullptr, dbghelp) << "dbghelp is not switched off for this run";
    CrashCase c("nodbghelp");
    DesktopAt desktop(c.Desktop);
    ExpectTheSystemsHandling(c, RunProbe(c, "/CRASHDUMP /LOGIT:" + c.Log + " /FAULT"));
    ExpectInOrder(ReadText(c.Log), {"ARVEXAPP::WriteDumpToFileHandler entered\r\n",
                                    "ARVEXAPP::WriteDumpToFileHandler failed to load dll or proc address "
                                    "(0000000000000000/0000000000000000)\r\n",
                                    "ARVEXAPP::WriteDumpToFileHandler finished\r\n"});
}

TEST(CrashDump, WithoutADesktopFolderTheDumpGoesToTheProgramFolderAndNoPageOpens) {
    CrashCase c("nodesktop");
    DesktopAt desktop(c.Root + "\\missing\\desktop");
    CRASHRUN run = RunProbe(c, "/CRASHDUMP:2 /LOGIT:" + c.Log + " /FAULT");
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(kAccessViolation, run.ExitCode);
    const std::string name = DumpName("ARVEX");
    std::vector<std::string> files = FilesIn(c.Program);
    EXPECT_NE(files.end(), std::find(files.begin(), files.end(), name + ".gz")) << "in " << c.Program;
    EXPECT_EQ(files.end(), std::find(files.begin(), files.end(), name));
    EXPECT_TRUE(c.RecordedPages().empty());
    c.ExpectDump("prog\\" + name + ".gz", true);
}

TEST(CrashDump, WithoutLogOutputTheUserIsAskedAndNoWritesNothing) {
    CrashCase c("askno");
    DesktopAt desktop(c.Desktop);
    CRASHRUN run = RunProbe(c, "/CRASHDUMP /FAULT", IDNO);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(kAccessViolation, run.ExitCode) << "the handler ends the process all the same";
    ASSERT_EQ(1u, run.Questions.size());
    EXPECT_EQ("Ondel", run.Titles[0]) << "the program name";
    ExpectInOrder(run.Questions[0], {"The program ONDEL642C has encountered an error and will be terminated.\r\r",
                                     "information, which you can then upload",
                                     " Filename: " + DumpName("ARVEX") + "\r (in folder '" + c.Desktop + "')\r\r"});
    EXPECT_TRUE(FilesIn(c.Desktop).empty());
    EXPECT_TRUE(c.RecordedPages().empty());
}
