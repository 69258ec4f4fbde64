// The application frame in real processes: the frame probe (frameprobe.cpp)
// is copied with its language modules into folders of each test and started
// with CreateProcess from another folder; it reports what the frame handed
// its main function. The "DLL not found" box of a probe without language
// modules is found among the probe's windows and dismissed.
#include <windows.h>

#include <gtest/gtest.h>

#include "guitest.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "winprobe.h"

namespace {

// What one run of the probe gave.
struct PROBERUN {
    // Stays false when the process could not be created at all.
    bool Ended = false;
    // Holds 1000 or 1001 when RunProbe itself ended the process, because of another window or of
    // the time limit.
    DWORD ExitCode = 0;
    // Measured from outside, so it includes creating the process and up to one polling interval
    // after its end.
    DWORD Milliseconds = 0;
    // Set by the first line found in the report file, even one without "=".
    bool Reported = false;
    std::vector<std::string> Args;
    std::vector<std::string> Releases;      // the releases at exit, in their order
    // A repeated key keeps its last value. Reading a key the probe never wrote gives "", which
    // then fails the comparison with the expected text.
    std::map<std::string, std::string> Values;
    std::vector<std::string> BoxTexts;      // texts of the "Arvex Application" boxes dismissed
    std::vector<std::string> OtherWindows;  // titles of any other visible window of the probe
};

// A folder of one test with the probe's program folder and start folder.
class ProbeFolders {
public:
    // Leftovers of an earlier run are removed first, so no old ini file or module can influence
    // the test. Root has to be made before its subfolders, since CreateDirectoryA creates only the
    // last level of a path.
    explicit ProbeFolders(const std::string &name) {
        Root = FullPath(name);
        RemoveTree(Root);
        CreateDirectoryA(Root.c_str(), NULL);
        Program = Root + "\\prog";
        Start = Root + "\\start";
        CreateDirectoryA(Program.c_str(), NULL);
        CreateDirectoryA(Start.c_str(), NULL);
        Report = Root + "\\report.txt";
    }

    // Copies the probe (under the given file name) and the language modules
    // asked for into the folder.
    static void Install(const std::string &folder, bool english, bool german,
                        const std::string &exename = "frameprobe.exe", const std::string &source = "frameprobe.exe") {
        // The ASSERTs below return from Install only, not from the calling test, which goes on and
        // then fails at its own checks. They also need a function that returns void.
        std::string from = ExeFolder();
        ASSERT_TRUE(CopyFileA((from + "\\" + source).c_str(), (folder + "\\" + exename).c_str(), FALSE))
            << "copy of the probe to " << folder;
        if (english) {
            ASSERT_TRUE(CopyFileA((from + "\\frameprobeenglish.dll").c_str(),
                                  (folder + "\\frameprobeenglish.dll").c_str(), FALSE));
        }
        if (german) {
            ASSERT_TRUE(CopyFileA((from + "\\frameprobegerman.dll").c_str(),
                                  (folder + "\\frameprobegerman.dll").c_str(), FALSE));
        }
    }

    std::string Root, Program, Start, Report;
};

// Starts exe with the arguments in the start folder and waits for its end,
// dismissing "Arvex Application" boxes on the way. Any other window of the
// probe (an assertion box) is noted and ends the run.
PROBERUN RunProbe(const std::string &exe, const std::string &args, const std::string &startfolder,
                  const std::string &report) {
    PROBERUN run;
    // Without this, the report of an earlier run could be read as the result of a probe that wrote
    // nothing.
    DeleteFileA(report.c_str());

    // The environment of this program plus the report file's name.
    std::string env = EnvironmentWith("FRAMEPROBE_REPORT", report);

    // The quotes keep a program path with spaces in one token. The arguments are appended as they
    // are, so a test controls their spaces and quotes itself.
    std::string cmd = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
    // CreateProcessA takes a non-const pointer to the command line, hence a char array of its own
    // with a terminator added.
    std::vector<char> cmdline(cmd.begin(), cmd.end());
    cmdline.push_back(0);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    DWORD t0 = GetTickCount();
    // The environment is passed as an ANSI block, as no Unicode flag is set. startfolder becomes
    // the probe's current directory, independent of the folder the program lies in.
    if (!CreateProcessA(exe.c_str(), cmdline.data(), NULL, NULL, FALSE, 0, &env[0], startfolder.c_str(), &si,
                        &pi)) {
        ADD_FAILURE() << "CreateProcess " << exe << " failed, error " << GetLastError();
        return run;
    }
    // The only way out is the end of the process. TerminateProcess does not wait for that end, so
    // after it the loop goes round again until the handle is signalled.
    for (;;) {
        // The 50 ms wait is also the polling interval for the windows.
        if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) {
            run.Ended = true;
            break;
        }
        std::string title;
        HWND box = FindDialogOfProcess(pi.dwProcessId, "Arvex Application");
        HWND other = box ? NULL : FindWindowOfProcess(pi.dwProcessId, NULL, &title);
        // The box may have become visible between the two looks: then the
        // window seen is the box, not another window.
        if (other && (box = FindDialogOfProcess(pi.dwProcessId, "Arvex Application")) != NULL)
            other = NULL;
        if (box) {
            std::string text = ChildTexts(box);
            // One box can be seen in several rounds before it closes; comparing with the last text
            // stores it once.
            if (run.BoxTexts.empty() || run.BoxTexts.back() != text)
                run.BoxTexts.push_back(text);
            // Does what a click on OK would send. Posting instead of sending keeps this loop from
            // hanging on a probe that does not answer.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        } else if (other) {
            run.OtherWindows.push_back(title);
            TerminateProcess(pi.hProcess, 1000);
        }
        // The unsigned difference stays right even when the tick count wraps around to 0 during
        // the run.
        if (GetTickCount() - t0 > 60000) {
            ADD_FAILURE() << "the probe did not end within 60 s";
            TerminateProcess(pi.hProcess, 1001);
        }
    }
    run.Milliseconds = GetTickCount() - t0;
    // The exit code must be fetched while the process handle is still open.
    GetExitCodeProcess(pi.hProcess, &run.ExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    // Read only after the process has ended, so the probe is no longer writing to it.
    std::ifstream f(report, std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
        run.Reported = true;
        // Only the first "=" separates, so a value may contain further ones. A line without "="
        // marks the run as reported but adds nothing.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "arg")
            run.Args.push_back(value);
        else if (key == "release")
            run.Releases.push_back(value);
        else
            run.Values[key] = value;
    }
    return run;
}

} // namespace

TEST(FrameProcess, ArgumentsFoldersAndCommandlineFiles) {
    ProbeFolders d("args");
    ProbeFolders::Install(d.Program, true, true);
    // Spaces and tabs around /TRIMMED have to go. The two blank lines, one empty and one of
    // spaces, together account for a single empty argument in the list expected below.
    WriteText(d.Program + "\\commandline.ini", "/FROMPROG\r\n\r\n   \r\n\t/TRIMMED \t\r\n");
    WriteText(d.Program + "\\frameprobe_commandline.ini", "/FROMPROGPREFIXED\r\n");
    WriteText(d.Start + "\\commandline.ini", "/FROMSTART\r\n");
    // No line end here: the last line of a file must count without one.
    WriteText(d.Start + "\\frameprobe_commandline.ini", "/FROMSTARTPREFIXED");
    std::string exe = d.Program + "\\frameprobe.exe";

    // The double space and the trailing spaces must not make empty arguments, and "x y" must
    // arrive as one argument without its quotes.
    PROBERUN run = RunProbe(exe, "/A  \"x y\" -LANG GER /logx  ", d.Start, d.Report);
    ASSERT_TRUE(run.Ended);
    ASSERT_TRUE(run.Reported);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(run.OtherWindows.empty()) << run.OtherWindows.front();
    EXPECT_EQ(0u, run.ExitCode);

    // The program path twice plus the 11 arguments in want. It is an ASSERT because the begin() +
    // 2 below needs at least two entries.
    ASSERT_EQ(13u, run.Args.size());
    EXPECT_TRUE(SamePath(exe, run.Args[0])) << run.Args[0];
    EXPECT_TRUE(SamePath(exe, run.Args[1])) << "the program token, without its quotes: " << run.Args[1];
    std::vector<std::string> rest(run.Args.begin() + 2, run.Args.end());
    // The order is part of the check: the command line first, then the program folder's plain and
    // prefixed file, then the same two from the start folder.
    std::vector<std::string> want = {"/A",        "x y", "-LANG", "GER", "/logx", "/FROMPROG", "", "/TRIMMED", "/FROMPROGPREFIXED",
                                     "/FROMSTART", "/FROMSTARTPREFIXED"};
    EXPECT_EQ(want, rest);
    EXPECT_EQ("1", run.Values["argvnull"]);
    EXPECT_EQ("13", run.Values["argc"]);
    EXPECT_EQ("/logx", run.Values["logswitches"]);
    // The frame's main thread, and no other, is the main thread.
    EXPECT_EQ("1", run.Values["mainthread"]);
    EXPECT_EQ("0", run.Values["otherthread"]);

    // The frame changes to the program folder; the folder the probe was started from survives only
    // as workdir.
    EXPECT_TRUE(SamePath(d.Program, run.Values["cwd"])) << run.Values["cwd"];
    EXPECT_TRUE(SamePath(d.Program, run.Values["programfolder"])) << run.Values["programfolder"];
    EXPECT_TRUE(SamePath(d.Start, run.Values["workdir"])) << run.Values["workdir"];
    EXPECT_EQ("frameprobe", run.Values["namebefore"]);
    EXPECT_EQ("Frameprobe", run.Values["name"]);
    EXPECT_EQ("1.23", run.Values["version"]);
    EXPECT_EQ("0", run.Values["service"]);
    // 7 is the Windows primary language number of German, as asked for by -LANG GER. It stays 7
    // after loading because the German module is installed.
    EXPECT_EQ("7", run.Values["localebefore"]);
    EXPECT_EQ("7", run.Values["locale"]);
    EXPECT_EQ("german", run.Values["resource"]);
    // Comparing whole vectors checks the order of the releases too, not just that each one
    // happened.
    EXPECT_EQ((std::vector<std::string>{"clipboard", "helpfile", "reserve"}), run.Releases);
}

TEST(FrameProcess, StartedFromTheProgramFolderReadsEachFileOnce) {
    ProbeFolders d("samefolder");
    ProbeFolders::Install(d.Program, true, false);
    WriteText(d.Program + "\\commandline.ini", "/ONCE\r\n");
    WriteText(d.Program + "\\frameprobe_commandline.ini", "/ONCEPREFIXED\r\n");
    // The start folder is the program folder here, so both searches would find the same two files.
    PROBERUN run = RunProbe(d.Program + "\\frameprobe.exe", "/X", d.Program, d.Report);
    ASSERT_TRUE(run.Reported);
    // Two program entries, /X and one argument from each file. Reading the files once per folder
    // would give 7.
    ASSERT_EQ(5u, run.Args.size());
    EXPECT_EQ((std::vector<std::string>{"/X", "/ONCE", "/ONCEPREFIXED"}),
              std::vector<std::string>(run.Args.begin() + 2, run.Args.end()));
    EXPECT_TRUE(SamePath(d.Program, run.Values["workdir"]));
}

TEST(FrameProcess, LanguageModuleByLangWithEnglishFallback) {
    struct CASE {
        const char *Args;
        bool English, German;
        const char *LocaleBefore, *Locale, *Resource;
    };
    // LocaleBefore is the language number before a module is chosen, Locale the one of the module
    // in use. With /LANG:HUNGARIAN, 14 has no module in the folder, so the English one is loaded
    // and the number becomes 9.
    const CASE cases[] = {
        {"/LANG:GER", true, true, "7", "7", "german"},
        {"-LANG ENGL", true, true, "9", "9", "english"},
        {"/LANG:HUNGARIAN", true, false, "14", "9", "english"},
        {"/LANG:french", true, true, "12", "9", "english"},
        {"/LANGGER", true, false, "7", "9", "english"},
    };
    int i = 0;
    for (const CASE &c : cases) {
        // A folder for each case, so a German module installed for one case can't be found by the
        // next.
        ProbeFolders d("lang" + std::to_string(i++));
        ProbeFolders::Install(d.Program, c.English, c.German);
        PROBERUN run = RunProbe(d.Program + "\\frameprobe.exe", c.Args, d.Start, d.Report);
        SCOPED_TRACE(c.Args);
        ASSERT_TRUE(run.Reported);
        EXPECT_TRUE(run.BoxTexts.empty());
        EXPECT_EQ(c.LocaleBefore, run.Values["localebefore"]);
        EXPECT_EQ(c.Locale, run.Values["locale"]);
        EXPECT_EQ(c.Resource, run.Values["resource"]);
        EXPECT_EQ(0u, run.ExitCode);
    }
}

TEST(FrameProcess, NoLanguageModuleShowsTheBoxAndEndsWith99) {
    ProbeFolders d("nolanguage");
    ProbeFolders::Install(d.Program, false, false);
    // /EXITCODE:5 is there to show that the probe's own exit code plays no part: the run has to
    // end with 99.
    PROBERUN run = RunProbe(d.Program + "\\frameprobe.exe", "/LANG:GER /EXITCODE:5", d.Start, d.Report);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(99u, run.ExitCode);
    EXPECT_FALSE(run.Reported) << "the main function does not go on";
    ASSERT_FALSE(run.BoxTexts.empty()) << "the box was not seen";
    // German first, then the English fallback, whose path the box names.
    std::string expected = "DLL not found:\r" + d.Program + "\\frameprobeenglish.dll";
    // The last box is the one examined, since a box for another module could come before it.
    EXPECT_NE(std::string::npos, run.BoxTexts.back().find(expected)) << run.BoxTexts.back();
    EXPECT_TRUE(run.OtherWindows.empty());
}

TEST(FrameProcess, StartupDelay) {
    struct CASE {
        const char *Args;
        bool Sleeps;
    };
    const CASE cases[] = {
        {"/STARTUPDELAY:1", true},
        {"-STARTUPDELAY 1", true},
        {"/STARTUPDELAY", false},
    };
    int i = 0;
    for (const CASE &c : cases) {
        ProbeFolders d("delay" + std::to_string(i++));
        ProbeFolders::Install(d.Program, true, false);
        PROBERUN run = RunProbe(d.Program + "\\frameprobe.exe", c.Args, d.Start, d.Report);
        SCOPED_TRACE(c.Args);
        ASSERT_TRUE(run.Reported);
        // Milliseconds from the frame's clock start to the main function.
        long long elapsed = std::stoll(run.Values["elapsed"]);
        // The switch works with ":" or a space before the number; without a number there is no
        // sleep. The probe's own figure may fall 10 ms short of the second, while the time
        // measured from outside includes the process start and must reach all of it.
        if (c.Sleeps) {
            EXPECT_GE(elapsed, 990);
            EXPECT_GE(run.Milliseconds, 1000u);
        } else {
            EXPECT_LT(elapsed, 900);
        }
    }
}

TEST(FrameProcess, LogitLineSwitchesLoggingOnAndTheLogEndsWithTheExitBanner) {
    ProbeFolders d("logit");
    ProbeFolders::Install(d.Program, true, false);
    // The switch comes only from the file, so logging has to begin after the command line files
    // are read. It is argument 3, behind the program path twice and /EXITCODE:7.
    WriteText(d.Program + "\\commandline.ini", "/LOGIT\r\n");
    PROBERUN run = RunProbe(d.Program + "\\frameprobe.exe", "/EXITCODE:7", d.Start, d.Report);
    ASSERT_TRUE(run.Reported);
    EXPECT_EQ(7u, run.ExitCode);
    EXPECT_EQ("1", run.Values["logging"]);
    std::string logfile = run.Values["logfile"];
    ASSERT_FALSE(logfile.empty());
    // The probe has ended by now, so the closing lines of the log are already written.
    std::string log = ReadText(logfile);
    const char *lines[] = {
        "ARVEXAPP processing of ",
        "ARVEXAPP arguments acquired\r\n",
        "ARVEXAPP program argument 2= '/EXITCODE:7'\r\n",
        "ARVEXAPP program argument 3= '/LOGIT'\r\n",
        "ARVEXAPP gLocale= ",
        "ARVEXAPP --- Frameprobe start-up begins.\r\n",
        "ARVEXAPP --- Frame probe version 1.23 (built probe build) runs in\r\n",
        "ARVEXAPP --- Frameprobe start-up complete.\r\n",
        "ARVEXAPP --- Frameprobe ended with exit code 7\r\n",
        "ARVEXAPP --- shutting down.\r\n",
        "ARVEXAPP --- done.\r\n",
    };
    // Each search starts at the place of the previous match. No entry is the beginning of another,
    // so every one must be found further on, and a swapped pair fails.
    size_t at = 0;
    for (const char *l : lines) {
        size_t found = log.find(l, at);
        ASSERT_NE(std::string::npos, found) << "missing or out of order: " << l << "\nlog:\n" << log;
        at = found;
    }
    // These two lines only have to be present; their place among the others is not checked.
    EXPECT_NE(std::string::npos, log.find("current directory " + d.Program + " (exe directory) coming from"));
    EXPECT_NE(std::string::npos, log.find("working directory " + d.Start + " (gWorkDir)."));
}

TEST(FrameProcess, ServiceProgramOnlyAppendsLogOptionsFromFiles) {
    ProbeFolders d("service");
    // The same probe program under another file name: it now reports itself as a service, and the
    // prefixed ini file follows the new name.
    ProbeFolders::Install(d.Program, true, false, "service.exe");
    WriteText(d.Program + "\\commandline.ini", "/LOGIT\r\n");
    WriteText(d.Program + "\\service_commandline.ini", "/SVC\r\n");
    PROBERUN run = RunProbe(d.Program + "\\service.exe", "", d.Start, d.Report);
    ASSERT_TRUE(run.Reported);
    EXPECT_EQ("1", run.Values["service"]);
    EXPECT_EQ("service", run.Values["namebefore"]);
    // /LOGIT from the file reaches the argument list but does not switch logging on here, unlike
    // in a program that is no service.
    EXPECT_EQ("0", run.Values["logging"]);
    EXPECT_EQ((std::vector<std::string>{"/LOGIT", "/SVC"}), std::vector<std::string>(run.Args.begin() + 2, run.Args.end()));
}

TEST(FrameProcess, BuildOutputFolderBelowTheSourcesIsStripped) {
    ProbeFolders d("buildfolder");
    std::string release = d.Program + "\\Release";
    CreateDirectoryA(release.c_str(), NULL);
    // Only the program goes into Release, so a module or an ini file can be found only if the
    // frame steps up to the parent folder.
    ProbeFolders::Install(release, false, false);
    // The language modules and the commandline.ini sit beside the sources.
    ProbeFolders::Install(d.Program, true, false, "unused.exe");
    // The file is empty, so only its presence can count.
    WriteText(d.Program + "\\main.cpp", "");
    WriteText(d.Program + "\\commandline.ini", "/BESIDESOURCES\r\n");
    PROBERUN run = RunProbe(release + "\\frameprobe.exe", "", d.Start, d.Report);
    ASSERT_TRUE(run.Reported);
    EXPECT_TRUE(run.BoxTexts.empty());
    EXPECT_TRUE(SamePath(d.Program, run.Values["programfolder"])) << run.Values["programfolder"];
    EXPECT_TRUE(SamePath(d.Program, run.Values["cwd"])) << run.Values["cwd"];
    EXPECT_EQ("english", run.Values["resource"]);
    // Two program entries and the one line of the ini file beside the sources.
    ASSERT_EQ(3u, run.Args.size());
    EXPECT_EQ("/BESIDESOURCES", run.Args[2]);
}

TEST(FrameProcess, WithoutAMainFunctionTheFrameReportsAndEnds) {
    ProbeFolders d("nomain");
    ProbeFolders::Install(d.Program, false, false, "frameprobenomain.exe", "frameprobenomain.exe");
    // Without the question box: the report goes to assert.log in the program folder.
    PROBERUN run = RunProbe(d.Program + "\\frameprobenomain.exe", "/NOASSERT", d.Start, d.Report);
    ASSERT_TRUE(run.Ended);
    // An assertion box would have been noted here and the process ended with 1000.
    EXPECT_TRUE(run.OtherWindows.empty());
    // Exit codes are unsigned, so -1 arrives as 0xFFFFFFFF and needs the cast to compare.
    EXPECT_EQ((DWORD)-1, run.ExitCode);
    std::string log = ReadText(d.Program + "\\assert.log");
    EXPECT_NE(std::string::npos, log.find("pfnAppMain")) << log;
}
