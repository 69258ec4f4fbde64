// service.exe as a whole program under Wine with the prefix's own service
// manager. Each test lays out a program folder of its own: service.exe, the
// stand-in child (tests/peers/servicechild) as the configured program and a
// service.cfg whose AppName is a service name of the test's own. The service
// is deleted before and after each test; what the service manager started
// and what the service started is stopped again. The test reads the service
// manager with the system's functions and drives the program's windows and
// boxes from outside as a user does (uidriver.h).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "guitest.h"
#include "testfiles.h"
#include "testprogram.h"
#include "uidriver.h"

namespace fs = std::filesystem;
using namespace uidriver;

namespace {

// Runs service.exe as a separate process and compares its exit codes, boxes and dialog with what
// the service manager, the registry and the child's output file show. The fixture derives service
// name, window class and folder from the test's name, so tests do not meet in one service. The
// Wine version and the notice switch lie in registry keys that the tests share, so they are reset
// before and after each test. Service, child and dialog work on their own time; the checks
// therefore poll with a limit where a result may come late.
const char kTitle[] = "Arvex Service Controller";
// RemoveLeftovers deletes services by this prefix, so no service that must survive may begin with
// it. OndelSvcTest_Ondel, the service of the test with the real program, begins with it too; the
// two must not run at the same time.
const char kPrefix[] = "OndelSvcTest_";
// Goes into service.cfg as AppRegKey and is the key under Software\Arvex where NoticeSwitch looks;
// both must use the same name.
const char kRegKey[] = "OndelServiceTest";
const char kNoticeClass[] = "ArvexWinClassInfoWindow";

// ---- the service manager, read with the system's functions ---------------------------

struct SCM {
    SC_HANDLE Manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    ~SCM() {
        if (Manager)
            CloseServiceHandle(Manager);
    }
};

// The state (SERVICE_STOPPED ...), 0 when the service does not exist; the
// process id when pid is given.
int ServiceState(const std::string &name, DWORD *pid = NULL) {
    SCM scm;
    SC_HANDLE service = OpenServiceA(scm.Manager, name.c_str(), SERVICE_QUERY_STATUS);
    if (!service)
        return 0;
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    BOOL ok = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE *)&status, sizeof(status), &needed);
    CloseServiceHandle(service);
    // A stopped service has the process id 0, which EndProcess ignores.
    if (pid)
        *pid = ok ? status.dwProcessId : 0;
    // -1 keeps a failed query apart from "does not exist" (0) and from SERVICE_STOPPED (1), so a
    // wait for either does not end on an error.
    return ok ? (int)status.dwCurrentState : -1;
}

// Holds copies of the strings, because the system's structure points into a buffer that ends with
// ServiceConfigOf.
struct CONFIG {
    DWORD Type = 0, Start = 0, Error = 0;
    std::string Path, Account, Display;
};

// Returns false when the service cannot be opened or queried; *config is then unchanged.
bool ServiceConfigOf(const std::string &name, CONFIG *config) {
    SCM scm;
    SC_HANDLE service = OpenServiceA(scm.Manager, name.c_str(), SERVICE_QUERY_CONFIG);
    if (!service)
        return false;
    // The system puts the strings behind the structure in the same buffer, so it must be far
    // larger than the structure itself.
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    BOOL ok = QueryServiceConfigA(service, (QUERY_SERVICE_CONFIGA *)buffer.data(), (DWORD)buffer.size(), &needed);
    CloseServiceHandle(service);
    if (!ok)
        return false;
    QUERY_SERVICE_CONFIGA *q = (QUERY_SERVICE_CONFIGA *)buffer.data();
    config->Type = q->dwServiceType;
    config->Start = q->dwStartType;
    config->Error = q->dwErrorControl;
    config->Path = q->lpBinaryPathName ? q->lpBinaryPathName : "";
    config->Account = q->lpServiceStartName ? q->lpServiceStartName : "";
    config->Display = q->lpDisplayName ? q->lpDisplayName : "";
    return true;
}

// Accepts 0 and processes that have already ended, so cleanup can call it without knowing what
// still runs.
void EndProcess(DWORD pid) {
    if (!pid)
        return;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process) {
        // A wait of 0 ms only asks: WAIT_TIMEOUT means that the process has not ended yet.
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process, 9);
            WaitForSingleObject(process, 10000);
        }
        CloseHandle(process);
    }
}

// A process handle is signalled once the process has ended, so a timeout at 0 ms means it runs. A
// process that cannot be opened counts as not running; that includes pid 0.
bool ProcessRuns(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

// Stops the service (its process ended when it does not stop) and deletes it.
void RemoveService(const std::string &name) {
    SCM scm;
    SC_HANDLE service = OpenServiceA(scm.Manager, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (!service)
        return;
    // Read before the stop, because the id is gone once the service has stopped.
    DWORD pid = 0;
    if (ServiceState(name, &pid) != SERVICE_STOPPED) {
        SERVICE_STATUS status;
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        // After 5 s the service process is ended by force. That is shorter than the 20 s the
        // service gives a child that does not react, so such a child can be left over; TearDown
        // ends it separately.
        if (!WaitFor([&] { return ServiceState(name) == SERVICE_STOPPED; }, 5000))
            EndProcess(pid);
    }
    DeleteService(service);
    CloseServiceHandle(service);
    // The deletion takes effect when the last handle is closed. Without this wait a following
    // install of the same name could meet the service still marked for deletion.
    WaitFor([&] { return ServiceState(name) == 0; }, 10000);
}

// Services of earlier runs that ended abruptly (the service manager would
// start them at its next start).
void RemoveLeftovers() {
    SCM scm;
    std::vector<BYTE> buffer(64 * 1024);
    DWORD needed = 0, count = 0, resume = 0;
    // The call also fails when the list does not fit into the buffer; then nothing is removed.
    if (!EnumServicesStatusExA(scm.Manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                               (DWORD)buffer.size(), &needed, &count, &resume, NULL))
        return;
    ENUM_SERVICE_STATUS_PROCESSA *entries = (ENUM_SERVICE_STATUS_PROCESSA *)buffer.data();
    std::vector<std::string> names;
    // The names are copied first and the services removed afterwards, so the list is complete
    // before the slow stops and deletions begin.
    for (DWORD i = 0; i < count; i++)
        if (strncmp(entries[i].lpServiceName, kPrefix, strlen(kPrefix)) == 0)
            names.push_back(entries[i].lpServiceName);
    for (const std::string &name : names)
        RemoveService(name);
}

// ---- registry: Wine's version of service.exe, the notice switch ----------------------------

void SetWineVersion(const char *version) {
    // Sets the Windows version that Wine reports to programs named service.exe; NULL removes the
    // value, and the prefix's own version applies again. Wine reads it when a process starts, so
    // it must be set before the program is run.
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\service.exe", 0, NULL, 0, KEY_ALL_ACCESS,
                        NULL, &key, NULL) != ERROR_SUCCESS)
        return;
    // The size includes the terminating zero, as REG_SZ data should.
    if (version)
        RegSetValueExA(key, "Version", 0, REG_SZ, (const BYTE *)version, (DWORD)strlen(version) + 1);
    else
        RegDeleteValueA(key, "Version");
    RegCloseKey(key);
}

// A missing key and a missing value both give 0, the same as a switch that is not set.
DWORD NoticeSwitch() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (std::string("Software\\Arvex\\") + kRegKey).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return 0;
    DWORD value = 0, size = sizeof(value);
    RegQueryValueExA(key, "DontShowAgainSrvCtrl", NULL, NULL, (BYTE *)&value, &size);
    RegCloseKey(key);
    return value;
}

// Removes the whole key, not only the value. The result is ignored, since the key is normally
// missing before a test has set the switch.
void ClearNoticeSwitch() { RegDeleteKeyA(HKEY_CURRENT_USER, (std::string("Software\\Arvex\\") + kRegKey).c_str()); }

// ---- the fixture -------------------------------------------------------------------------------

class ServiceTest : public ::testing::Test {
protected:
    fs::path Root, Exe, ChildFolder;
    std::string Name, Class;

    // Runs once before the first test, when no test of this suite has a service yet, so what
    // carries the prefix is left over.
    static void SetUpTestSuite() { RemoveLeftovers(); }

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name makes the three names below distinct: GermanDialogNoticeAndBoxes gets
        // the service OndelSvcTest_GermanDialogNoticeAndBoxes, the class
        // ArvexSvcTestGermanDialogNoticeAndBoxes and a folder of its own name.
        Name = std::string(kPrefix) + info->name();
        Class = std::string("ArvexSvcTest") + info->name();
        Root = fs::current_path() / info->name();
        // The service goes before the folder, because a running service.exe or child would keep
        // its files in use.
        RemoveService(Name);
        fs::remove_all(Root);
        fs::create_directories(Root);
        Lay(Root);
        SetWineVersion(NULL);
        ClearNoticeSwitch();
    }
    void TearDown() override {
        RemoveService(Name);
        // Comes after RemoveService, so the service has had its chance to end the child. It
        // catches a child that outlived a service ended by force; without output the pid is 0 and
        // nothing happens.
        EndProcess(ChildPid());
        SetWineVersion(NULL);
        ClearNoticeSwitch();
        EXPECT_FALSE(fs::exists(Root / "assert.log")) << ReadFile(Root / "assert.log");
    }

    // service.exe and the child "child.exe" into the folder, the
    // configuration (into cfgfolder, default the folder) and the child's settings.
    void Lay(const fs::path &folder, const fs::path &cfgfolder = fs::path()) {
        // Exe and ChildFolder follow the folder laid out last, so that Run, ChildMode and ChildOut
        // then work on that copy. Existing programs are overwritten, which allows a second call in
        // one test.
        Exe = folder / "service.exe";
        ChildFolder = folder;
        fs::copy_file(SERVICE_EXE, Exe, fs::copy_options::overwrite_existing);
        fs::copy_file(SERVICECHILD_EXE, folder / "child.exe", fs::copy_options::overwrite_existing);
        WriteFile((cfgfolder.empty() ? folder : cfgfolder) / "service.cfg", Config());
        ChildMode("window");
    }
    // Builds a valid service.cfg, or a wrong one on purpose: skip leaves out the key of that name,
    // and winclass replaces the window class. Config("AppName") gives the four other lines; an
    // empty winclass means the fixture's Class.
    std::string Config(const char *skip = NULL, const std::string &winclass = "") {
        std::string text;
        const std::pair<const char *, std::string> keys[] = {
            {"AppExe", "child.exe"}, {"AppHelp", "ondel|2805"}, {"AppName", Name},
            {"AppRegKey", kRegKey},  {"AppWinClass", winclass.empty() ? Class : winclass}};
        for (const auto &k : keys)
            if (!skip || strcmp(skip, k.first) != 0)
                text += std::string(k.first) + "=" + k.second + "\r\n";
        return text;
    }
    // The class written here is the one Config gives as AppWinClass; if they differed, service and
    // child would not be talking about the same window. The file is replaced as a whole, so the
    // last call before the child's start counts.
    void ChildMode(const std::string &mode) {
        WriteFile(ChildFolder / "servicechild.ini", "class=" + Class + "\nmode=" + mode + "\nlifetime=90\n");
    }
    std::string ChildOut() { return ReadFile(ChildFolder / "servicechild.out"); }
    // The line end is part of the search, so a line written only in part does not match yet. The
    // beginning is not tied to a line start: a longer line that ends in the text matches too.
    bool ChildHas(const std::string &line) { return ChildOut().find(line + "\n") != std::string::npos; }
    DWORD ChildPid() {
        std::string out = ChildOut();
        // Takes the last "pid=" in the output: "pid=1234" gives 1234, as stoul stops at the first
        // character that is no digit. 0 means that no child has reported yet.
        size_t at = out.rfind("pid=");
        return at == std::string::npos ? 0 : (DWORD)std::stoul(out.substr(at + 4));
    }

    // The current folder is Root even when Exe lies in a folder below it, so relative names in the
    // arguments start from Root.
    bool Start(PROGRAM &p, const std::string &args) { return p.Start(Exe.string(), args, Root); }
    // Runs service.exe to its end; its exit code (-1: it did not end in time).
    int Run(const std::string &args, int ms = 60000) {
        PROGRAM p;
        // -2 stands for a program that could not be started; the tests expect no such code from
        // service.exe.
        if (!Start(p, args))
            return -2;
        return p.Wait(ms);
    }
    // Runs it, expects a box of the title, reads it and answers OK; the exit code.
    int RunWithBox(const std::string &args, const char *title, BOX *box) {
        PROGRAM p;
        if (!Start(p, args))
            return -2;
        // The box is looked for by process id and title, so a box of another program is not
        // answered by mistake.
        if (!WaitForBox(p.Info.dwProcessId, box, 30000, title)) {
            ADD_FAILURE() << "no box " << title << " for " << args;
            // -3 keeps a missing box apart from a failed start (-2) and from a program that did
            // not end (-1).
            return -3;
        }
        // Must come before the wait: the program stays in its box until it is answered.
        EXPECT_TRUE(AnswerBox(*box, IDOK));
        return p.Wait(30000);
    }
    // The dialog of a started program.
    HWND Dialog(PROGRAM &p) { return WaitForDialog(p.Info.dwProcessId, kTitle, 30000); }
};

// ---- command runs ------------------------------------------------------------------------------

// Each step runs service.exe with the arguments and expects the exit code;
// the check looks at what the run left.
struct STEP {
    // Only a pointer is stored, so text built at run time must outlive the table.
    const char *Args;
    int Code;
    std::function<void()> Check;
};

// The steps form one sequence in which each relies on the state the last one left. First the
// commands are refused because there is no service, then it is installed, started, stopped and
// deleted, with each command repeated where it no longer fits. So /start gives 6 both without a
// service and with a running one, and /stop gives 7 both without a service and with a stopped one.
TEST_F(ServiceTest, CommandsGiveTheirExitCodesAndDriveTheService) {
    const fs::path bare = Root / "bare.log";
    // Kept in a variable because the table below holds only its c_str(); a temporary string would
    // be gone before the step runs.
    const std::string bareargs = "/LOGIT:" + bare.string();
    STEP steps[] = {
        {"/stop", 7, [] {}},
        {"/start", 6, [] {}},
        {"/uninstall", 3, [] {}},
        {"", 5, [] {}},
        {"/install", 0,
         [&] {
             CONFIG c;
             ASSERT_TRUE(ServiceConfigOf(Name, &c));
             EXPECT_EQ((DWORD)(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS), c.Type);
             EXPECT_EQ((DWORD)SERVICE_AUTO_START, c.Start);
             EXPECT_EQ((DWORD)SERVICE_ERROR_NORMAL, c.Error);
             // The path is registered in quotes, so that a folder name with spaces does not split
             // it.
             EXPECT_EQ("\"" + Exe.string() + "\"", c.Path);
             EXPECT_EQ("LocalSystem", c.Account);
             EXPECT_EQ(Name, c.Display);
             // Automatic start applies to the system's next start; the install itself leaves the
             // service stopped.
             EXPECT_EQ(SERVICE_STOPPED, ServiceState(Name));
         }},
        {"/install", 2, [] {}},
        // Not started by the service manager: the dispatcher refuses.
        {bareargs.c_str(), 4,
         [&] { EXPECT_NE(std::string::npos, ReadFile(bare).find("StartDispatcher failed (error 1063)")) << ReadFile(bare); }},
        {"/start", 0,
         [&] {
             // /start can return before the child has its window, so the child's output is polled.
             // The ASSERT leaves only this lambda; the loop below checks for it.
             ASSERT_TRUE(WaitFor([&] { return ChildHas("window"); }, 30000)) << ChildOut();
             EXPECT_TRUE(ChildHas("cmdline=\"" + (Root / "child.exe").string() + "\" /service")) << ChildOut();
             EXPECT_TRUE(ChildHas("folder=" + Root.string())) << ChildOut();
             EXPECT_EQ(SERVICE_RUNNING, ServiceState(Name));
         }},
        {"/start", 6, [] {}},
        {"/stop", 0,
         [&] {
             // Read without waiting: /stop must not return before the child has ended in the
             // regular way.
             EXPECT_TRUE(ChildHas("quit")) << ChildOut();
             DWORD pid = 0;
             EXPECT_TRUE(WaitFor([&] { return ServiceState(Name, &pid) == SERVICE_STOPPED; }, 10000));
             EXPECT_FALSE(ProcessRuns(ChildPid()));
         }},
        {"/stop", 7, [] {}},
        {"/uninstall", 0, [&] { EXPECT_TRUE(WaitFor([&] { return ServiceState(Name) == 0; }, 10000)); }},
    };
    for (const STEP &step : steps) {
        SCOPED_TRACE(std::string("service ") + step.Args);
        // A wrong code ends the test, since the following steps would start from a state they were
        // not written for.
        ASSERT_EQ(step.Code, Run(step.Args));
        step.Check();
        // A failed ASSERT in Check returns from the lambda only; this ends the test as well.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ServiceTest, InABuildFolderBesideTheSourcesTheProgramRunsInTheSourceFolder) {
    // The frame takes the source folder for the program's folder too: the
    // configuration is read there.
    fs::path release = Root / "Release";
    fs::create_directories(release);
    fs::remove(Root / "service.cfg");
    // Sends programs and child settings to Release but the configuration to Root. The child.exe
    // that SetUp put into Root is still there, so the command line checked below shows which of
    // the two was started.
    Lay(release, Root);
    // An empty file is enough: its presence makes Root look like the source folder beside the
    // build folder.
    WriteFile(Root / "main.cpp", "");
    ASSERT_EQ(0, Run("/install"));
    ASSERT_EQ(0, Run("/start"));
    ASSERT_TRUE(WaitFor([&] { return ChildHas("window"); }, 30000)) << ChildOut();
    EXPECT_TRUE(ChildHas("cmdline=\"" + (release / "child.exe").string() + "\" /service")) << ChildOut();
    // The child's program comes from Release, yet its current folder is Root.
    EXPECT_TRUE(ChildHas("folder=" + Root.string())) << ChildOut();
    const fs::path log = Root / "stop.log";
    EXPECT_EQ(0, Run("/stop /LOGIT:" + log.string())) << ReadFile(log);
    EXPECT_TRUE(ChildHas("quit")) << ChildOut();
}

// A program that does not end on the stop (here: it has no window) is ended
// by the service 20 s after the stop; /stop has waited for that.
TEST_F(ServiceTest, AProgramThatDoesNotEndOnTheStopIsEndedAndTheServiceStops) {
    // Set before the start, so that the child begins in this mode.
    ChildMode("nowindow");
    ASSERT_EQ(0, Run("/install"));
    ASSERT_EQ(0, Run("/start"));
    // This child never reports a window, so its process id is the sign that it has started.
    ASSERT_TRUE(WaitFor([&] { return ChildPid() != 0; }, 30000)) << ChildOut();
    DWORD child = ChildPid();
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(0, Run("/stop", 60000));
    int seconds = (int)std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - before).count();
    // The cast cuts off fractions, so a wait of 19.9 s counts as 19; hence the limit lies one
    // below the 20 s.
    EXPECT_GE(seconds, 19);
    EXPECT_TRUE(WaitFor([&] { return ServiceState(Name) == SERVICE_STOPPED; }, 10000)) << ServiceState(Name);
    EXPECT_FALSE(ProcessRuns(child));
    EXPECT_FALSE(ChildHas("quit")) << ChildOut();
    // With neither line in the output the child was ended from outside and did not come to an end
    // by itself.
    EXPECT_FALSE(ChildHas("lifetime")) << ChildOut();
}

// Each kind of wrong configuration must give the same box and the exit code 100, whatever the
// command, even for the syntax request.
TEST_F(ServiceTest, AWrongConfigurationGivesItsBoxAnd100) {
    struct CASE {
        const char *What;
        std::function<void()> Prepare;
        const char *Args;
        const char *Text;
    } cases[] = {
        {"without AppRegKey", [&] { WriteFile(Root / "service.cfg", Config("AppRegKey")); }, "/install",
         "Service.cfg not found or wrong."},
        {"without AppName", [&] { WriteFile(Root / "service.cfg", Config("AppName")); }, "/start",
         "Service.cfg not found or wrong."},
        {"a class without the mark", [&] { WriteFile(Root / "service.cfg", Config(NULL, "OndelWinClass")); }, "/?",
         "Service.cfg not found or wrong."},
        {"no file", [&] { fs::remove(Root / "service.cfg"); }, "", "Service.cfg not found or wrong."},
        {"German", [&] { fs::remove(Root / "service.cfg"); }, "/LANG:GER /install",
         "Service.cfg nicht gefunden oder fehlerhaft."},
    };
    // The first three cases write the whole file anew and do not depend on each other. From "no
    // file" on it stays missing; the second remove finds nothing, which is no error.
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.What);
        c.Prepare();
        BOX box;
        EXPECT_EQ(100, RunWithBox(c.Args, kTitle, &box));
        EXPECT_EQ(c.Text, box.Text);
        // The box offers OK and no other button.
        EXPECT_EQ(std::vector<int>{IDOK}, box.Buttons);
    }
    EXPECT_EQ(0, ServiceState(Name)) << "nothing was installed";
}

TEST_F(ServiceTest, SyntaxBoxAndTheConfigurationOfCfg) {
    const std::string syntax =
        "Syntax:\r\n\r\nservice /config\r\n\r\nservice /start\r\nservice /stop\r\nservice /install\r\nservice /uninstall\r\n";
    // In the last case help is asked for together with a command: the syntax box comes and the
    // command is not run, which the state at the end of the test confirms.
    for (const char *args : {"/?", "/HELP", "-help /install"}) {
        SCOPED_TRACE(args);
        BOX box;
        EXPECT_EQ(1, RunWithBox(args, kTitle, &box));
        EXPECT_EQ(syntax, box.Text);
    }
    // CFG names another file when it exists; a missing one leaves service.cfg.
    WriteFile(Root / "other.cfg", ReadFile(Root / "service.cfg"));
    // With service.cfg out of the way, the syntax box of the next run can only come from
    // other.cfg, and the run with the missing file has nothing to fall back on.
    fs::rename(Root / "service.cfg", Root / "kept.cfg");
    BOX box;
    EXPECT_EQ(1, RunWithBox("/CFG:other.cfg /?", kTitle, &box));
    EXPECT_EQ(100, RunWithBox("/CFG:missing.cfg /?", kTitle, &box));
    fs::rename(Root / "kept.cfg", Root / "service.cfg");
    EXPECT_EQ(1, RunWithBox("/CFG:missing.cfg /?", kTitle, &box));
    EXPECT_EQ(syntax, box.Text);
    EXPECT_EQ(0, ServiceState(Name));
}

TEST_F(ServiceTest, OnWindows98EveryRunShowsItsBoxAndEndsWith1) {
    // Must precede the runs, as each new process reads its version at its start. TearDown takes it
    // back even when the test fails.
    SetWineVersion("win98");
    struct CASE {
        const char *Args;
        // A string rather than a pointer, because the texts are put together from the test's
        // service name.
        std::string Text;
    } cases[] = {
        {"/install", "The " + Name + " service can not be installed under Windows 95/98/ME."},
        {"/LANG:GER /GUI", "Der " + Name + "-Service kann unter Windows 95/98/ME nicht installiert werden."},
        {"", "The " + Name + " service can not be installed under Windows 95/98/ME."},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Args);
        BOX box;
        // This box is titled with the configured service name, not with the controller's title.
        EXPECT_EQ(1, RunWithBox(c.Args, (Name + " Service").c_str(), &box));
        EXPECT_EQ(c.Text, box.Text);
    }
    EXPECT_EQ(0, ServiceState(Name));
}

// ---- the dialog -------------------------------------------------------------------------------

// The dialog's four buttons as "Install Uninstall Start Stop" with 1/0.
std::string Enabled(HWND dialog) {
    std::string s;
    // The order of the ids fixes the digits: "0110" means that Uninstall and Start are enabled, as
    // for an installed, stopped service, and "0001" that only Stop is.
    for (int id : {1100, 1101, 1102, 1103})
        s += ControlEnabled(dialog, id) ? "1" : "0";
    return s;
}

// Template 100 in dialog units: id, x, y, width, height (width 0: the
// control takes its own size, as an icon does).
const int kLayout[][5] = {{2, 161, 10, 45, 14},   {1, 14, 10, 0, 0},      {1100, 51, 17, 93, 14},
                          {1102, 51, 34, 45, 14}, {1103, 99, 34, 45, 14}, {1101, 51, 51, 93, 14},
                          {-1, 14, 74, 180, 40},  {1104, 25, 86, 157, 8}, {1105, 25, 100, 157, 8},
                          {9, 161, 27, 45, 14}};

// The dialog's item of the id; -1: its group box.
BOOL CALLBACK FindGroupBox(HWND child, LPARAM lparam) {
    char cls[32] = "";
    GetClassNameA(child, cls, sizeof(cls));
    // A group box has the window class "Button" like the push buttons; only the type bits of its
    // style tell them apart.
    if (lstrcmpiA(cls, "Button") == 0 && (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX) {
        *(HWND *)lparam = child;
        // Ends the enumeration, so the first group box found is the result.
        return FALSE;
    }
    return TRUE;
}
// The id -1 is the usual one for static items and need not be unique, so the group box is searched
// by its kind. NULL when there is none.
HWND ItemOf(HWND dialog, int id) {
    if (id != -1)
        return GetDlgItem(dialog, id);
    HWND box = NULL;
    EnumChildWindows(dialog, FindGroupBox, (LPARAM)&box);
    return box;
}

// The dialog's client area and every control lie where one pair of dialog
// base units puts them (the system's rounding: units times base / 4 or 8).
void ExpectLayout(HWND dialog) {
    // Collects the controls' rectangles in client coordinates, then searches for one pair of base
    // units that explains them all. The pair depends on the dialog's font, so it is searched for
    // and not assumed.
    std::vector<RECT> placed;
    for (const auto &c : kLayout) {
        RECT r = {};
        HWND control = ItemOf(dialog, c[0]);
        EXPECT_TRUE(control != NULL) << c[0];
        if (control) {
            GetWindowRect(control, &r);
            // Converts both corners at once by treating the rectangle as two points.
            MapWindowPoints(NULL, dialog, (POINT *)&r, 2);
        }
        // A missing control is entered as an empty rectangle, so that the indexes stay in step
        // with kLayout.
        placed.push_back(r);
    }
    RECT client;
    GetClientRect(dialog, &client);
    bool found = false;
    // With bx = 6 and by = 13, for instance, the client area of 215 x 130 units must be 323 x 211
    // pixels, and Install at 51, 17 must lie at 77, 28, since MulDiv rounds to the nearest. The
    // search ends at the first pair that fits everything.
    for (int bx = 2; bx <= 30 && !found; bx++) {
        for (int by = 4; by <= 60 && !found; by++) {
            bool all = MulDiv(215, bx, 4) == client.right && MulDiv(130, by, 8) == client.bottom;
            // Runs only while everything has matched, so a pair whose client size is wrong is
            // dropped at once.
            for (size_t i = 0; all && i < placed.size(); i++) {
                const int *c = kLayout[i];
                const RECT &r = placed[i];
                // For a control with width 0 only the position is compared.
                all = MulDiv(c[1], bx, 4) == r.left && MulDiv(c[2], by, 8) == r.top &&
                      (c[3] == 0 || (MulDiv(c[3], bx, 4) == r.right - r.left && MulDiv(c[4], by, 8) == r.bottom - r.top));
            }
            found = all;
        }
    }
    EXPECT_TRUE(found) << "no dialog base units place the template's controls";
}

// The window lies above the other one (in the top-level z-order).
bool Above(HWND window, HWND other) {
    // GW_HWNDPREV leads from a window to the next one above it; if the walk from the other window
    // reaches the top without meeting this one, it lies below.
    for (HWND w = GetWindow(other, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
        if (w == window)
            return true;
    return false;
}

// Waits for the state line (the state is read every 2 s).
bool StateIs(HWND dialog, const std::string &text) {
    // The 15 s leave room for several of these reads, so a change just after one of them is still
    // seen.
    return WaitFor([&] { return ControlText(dialog, 1104) == text; }, 15000);
}

// Goes once through the whole life of the service by mouse clicks alone. ADVGUI shows no notice
// and does not refuse Install and Start.
TEST_F(ServiceTest, AdvancedDialogInstallsStartsStopsAndUninstalls) {
    PROGRAM gui;
    ASSERT_TRUE(Start(gui, "/ADVGUI"));
    HWND dialog = Dialog(gui);
    ASSERT_TRUE(dialog != NULL);
    EXPECT_TRUE(WindowOf(gui.Info.dwProcessId, kNoticeClass) == NULL) << "no notice with ADVGUI";
    // The template: its texts and the controls' places in dialog units.
    EXPECT_EQ(kTitle, WindowTextOf(dialog));
    EXPECT_EQ("Done", ControlText(dialog, 2));
    EXPECT_EQ("Help", ControlText(dialog, 9));
    EXPECT_EQ("Install", ControlText(dialog, 1100));
    EXPECT_EQ("Uninstall", ControlText(dialog, 1101));
    EXPECT_EQ("Start", ControlText(dialog, 1102));
    EXPECT_EQ("Stop", ControlText(dialog, 1103));
    EXPECT_EQ("Status", WindowTextOf(ItemOf(dialog, -1)));
    ExpectLayout(dialog);
    EXPECT_TRUE(StateIs(dialog, "Service not installed")) << ControlText(dialog, 1104);
    // Without a service only Install can be clicked.
    EXPECT_EQ("1000", Enabled(dialog));
    EXPECT_EQ("", ControlText(dialog, 1105));

    struct STEP {
        int Button;
        const char *Result;
        const char *State;
        const char *Buttons;
    } steps[] = {
        {1100, "Service installed sucessfully.", "Service installed, stopped", "0110"},
        {1102, "Service started sucessfully.", "Service installed, running", "0001"},
        {1103, "Service stopped sucessfully.", "Service installed, stopped", "0110"},
        {1101, "Service uninstalled sucessfully.", "Service not installed", "1000"},
    };
    // Each click starts from the state the step before has reached, so the order of the table must
    // stay.
    for (const STEP &step : steps) {
        SCOPED_TRACE(step.Result);
        ASSERT_TRUE(Click(dialog, step.Button));
        // The sentence about the click (1105) and the polled state (1104) are separate lines that
        // change at different times, so each has its own wait.
        EXPECT_TRUE(WaitFor([&] { return ControlText(dialog, 1105) == step.Result; }, 15000))
            << ControlText(dialog, 1105);
        EXPECT_TRUE(StateIs(dialog, step.State)) << ControlText(dialog, 1104);
        // This is also what makes the next step possible: its button is among those enabled here,
        // such as Stop after "0001".
        EXPECT_TRUE(WaitFor([&] { return Enabled(dialog) == step.Buttons; }, 5000)) << Enabled(dialog);
        if (step.Button == 1100)
            SaveScreenshot(dialog, "dialog-installed");
        if (step.Button == 1102) {
            EXPECT_TRUE(WaitFor([&] { return ChildHas("window"); }, 30000)) << ChildOut();
            SaveScreenshot(dialog, "dialog-running");
        }
        if (step.Button == 1103) {
            // Waits for the child's own end, since the dialog reports the stop without waiting for
            // it.
            EXPECT_TRUE(WaitFor([&] { return ChildHas("quit"); }, 15000)) << ChildOut();
        }
    }
    // Done ends the dialog with 0.
    ASSERT_TRUE(Click(dialog, 2));
    EXPECT_EQ(0, gui.Wait(15000));
}

TEST_F(ServiceTest, DialogShowsTheNoticeAndOnVistaRefusesInstallAndStart) {
    // The command line installs where the dialog refuses. No version is set for this test, so the
    // prefix itself must report Vista or later.
    ASSERT_EQ(0, Run("/install"));
    // GUI and START together: the dialog, and nothing is started.
    PROGRAM gui;
    ASSERT_TRUE(Start(gui, "/GUI /START"));
    HWND notice = NULL;
    // The lambda keeps the handle it finds, so the window is not looked up a second time.
    ASSERT_TRUE(WaitFor([&] { return (notice = FindWindowOfProcess(gui.Info.dwProcessId, kNoticeClass, NULL)) != NULL; },
                        30000));
    HWND dialog = Dialog(gui);
    ASSERT_TRUE(dialog != NULL);
    EXPECT_EQ(kTitle, WindowTextOf(notice));
    std::string text = ControlText(notice, 1001);
    // Position 0 means that the text begins with this passage, not merely that it contains it.
    EXPECT_EQ(0u, text.find(" I M P O R T A N T !\r\n \r\n This tool can be used to install " + Name + " as a system\r\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("who need to run " + Name + "\r\n on server PCs")) << text;
    EXPECT_EQ("Do not show this window again", ControlText(notice, 1002));
    // Shortly after the dialog's start the notice comes to the front.
    EXPECT_TRUE(WaitFor([&] { return Above(notice, dialog); }, 5000));
    SaveScreenshot(notice, "notice");
    EXPECT_TRUE(StateIs(dialog, "Service installed, stopped")) << ControlText(dialog, 1104);
    EXPECT_EQ(SERVICE_STOPPED, ServiceState(Name));
    // The child writes this file when it runs; its absence shows that /START was not carried out
    // beside /GUI.
    EXPECT_FALSE(fs::exists(ChildFolder / "servicechild.out"));

    // Start and Install on Vista and later: the box, nothing run, no sentence.
    ASSERT_TRUE(Click(dialog, 1102));
    BOX box;
    ASSERT_TRUE(WaitForBox(gui.Info.dwProcessId, &box, 15000, (Name + " Service").c_str()));
    EXPECT_EQ("The " + Name + " service can not be used under Windows Vista or higher.", box.Text);
    SaveScreenshot(box.Hwnd, "vista-box");
    ASSERT_TRUE(AnswerBox(box, IDOK));
    // A refused start leaves the line for the result empty.
    EXPECT_EQ("", ControlText(dialog, 1105));
    EXPECT_EQ(SERVICE_STOPPED, ServiceState(Name));
    // Uninstall works on Vista.
    ASSERT_TRUE(Click(dialog, 1101));
    EXPECT_TRUE(WaitFor([&] { return ControlText(dialog, 1105) == "Service uninstalled sucessfully."; }, 15000))
        << ControlText(dialog, 1105);
    EXPECT_TRUE(StateIs(dialog, "Service not installed"));
    // The button follows the polled state, so it can become enabled a little after the uninstall;
    // a click before that would have no effect.
    ASSERT_TRUE(WaitFor([&] { return ControlEnabled(dialog, 1100); }, 5000));
    ASSERT_TRUE(Click(dialog, 1100));
    ASSERT_TRUE(WaitForBox(gui.Info.dwProcessId, &box, 15000, (Name + " Service").c_str()));
    EXPECT_EQ("The " + Name + " service can not be used under Windows Vista or higher.", box.Text);
    ASSERT_TRUE(AnswerBox(box, IDOK));
    // The sentence of the uninstall stood here before; the refused install has cleared it.
    EXPECT_EQ("", ControlText(dialog, 1105));
    EXPECT_EQ(0, ServiceState(Name));
    // The notice asked not to come again; closed by its close box.
    ASSERT_TRUE(IsWindow(notice));
    // The box must be ticked before the window is closed, as the switch is looked for in the
    // registry only after that.
    ASSERT_TRUE(SetCheck(notice, 1002, true));
    PostMessageA(notice, WM_CLOSE, 0, 0);
    // PostMessage returns at once and the other process handles the close later, so the registry
    // is polled.
    EXPECT_TRUE(WaitFor([&] { return NoticeSwitch() == 1; }, 10000));
    // Esc on the dialog is Done.
    ASSERT_TRUE(PressKey(dialog, VK_ESCAPE));
    EXPECT_EQ(0, gui.Wait(15000));

    // The next run shows no notice.
    PROGRAM again;
    ASSERT_TRUE(Start(again, "/CONFIG"));
    ASSERT_TRUE(Dialog(again) != NULL);
    // The dialog is already up at this point. /CONFIG opens it as /GUI does, and the switch saved
    // above keeps the notice away.
    EXPECT_TRUE(WindowOf(again.Info.dwProcessId, kNoticeClass) == NULL);
    ASSERT_TRUE(Click(Dialog(again), 2));
    EXPECT_EQ(0, again.Wait(15000));
}

// The counterpart to the Vista test: the same /GUI, but under XP Install and Start do their work
// and show no box.
TEST_F(ServiceTest, OnWindowsXpTheDialogInstallsAndStartsWithoutAdvgui) {
    // Set before the program starts, because a running process keeps the version it began with.
    SetWineVersion("winxp");
    PROGRAM gui;
    ASSERT_TRUE(Start(gui, "/GUI"));
    HWND dialog = Dialog(gui);
    ASSERT_TRUE(dialog != NULL);
    ASSERT_TRUE(StateIs(dialog, "Service not installed"));
    ASSERT_TRUE(Click(dialog, 1100));
    EXPECT_TRUE(WaitFor([&] { return ControlText(dialog, 1105) == "Service installed sucessfully."; }, 15000))
        << ControlText(dialog, 1105);
    EXPECT_TRUE(StateIs(dialog, "Service installed, stopped"));
    // The sentence about the install does not yet mean that Start is enabled; a click must wait
    // for that.
    ASSERT_TRUE(WaitFor([&] { return ControlEnabled(dialog, 1102); }, 5000));
    ASSERT_TRUE(Click(dialog, 1102));
    EXPECT_TRUE(WaitFor([&] { return ControlText(dialog, 1105) == "Service started sucessfully."; }, 15000))
        << ControlText(dialog, 1105);
    EXPECT_TRUE(WaitFor([&] { return ChildHas("window"); }, 30000)) << ChildOut();
    EXPECT_TRUE(StateIs(dialog, "Service installed, running"));
    // Stop in the dialog does not wait for the service.
    ASSERT_TRUE(Click(dialog, 1103));
    EXPECT_TRUE(WaitFor([&] { return ControlText(dialog, 1105) == "Service stopped sucessfully."; }, 15000));
    // The sentence about the stop can come while the service is still stopping; the state line
    // shows when it has really stopped.
    EXPECT_TRUE(StateIs(dialog, "Service installed, stopped"));
    ASSERT_TRUE(Click(dialog, 2));
    EXPECT_EQ(0, gui.Wait(15000));
}

// Goes through the German texts in three runs. The first checks the notice, the dialog and the
// refused install; the second, with ADVGUI, a failing start and the sentences; the third the box
// of a refused start. The service left by one part is what the next begins with.
TEST_F(ServiceTest, GermanDialogNoticeAndBoxes) {
    PROGRAM gui;
    ASSERT_TRUE(Start(gui, "/LANG:GER /GUI"));
    HWND notice = NULL;
    ASSERT_TRUE(WaitFor([&] { return (notice = FindWindowOfProcess(gui.Info.dwProcessId, kNoticeClass, NULL)) != NULL; },
                        30000));
    HWND dialog = Dialog(gui);
    ASSERT_TRUE(dialog != NULL);
    std::string text = ControlText(notice, 1001);
    EXPECT_EQ(0u, text.find(" W I C H T I G !\r\n \r\n Mit diesem Tool kann " + Name + " als Service am System\r\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("zur Ausführung\r\n von " + Name + " kein Benutzer")) << text;
    EXPECT_NE(std::string::npos, text.find("Wirkung von Service-Einträgen im System ausreichend\r\n informiert sind!"));
    EXPECT_EQ("Dieses Fenster nicht mehr anzeigen", ControlText(notice, 1002));
    const std::pair<int, const char *> buttons[] = {{1100, "Installieren"}, {1101, "Deinstallieren"},
                                                    {1102, "Starten"},      {1103, "Stoppen"},
                                                    {2, "Fertig"},          {9, "Hilfe"}};
    for (const auto &b : buttons)
        EXPECT_EQ(b.second, ControlText(dialog, b.first));
    EXPECT_TRUE(StateIs(dialog, "Service nicht installiert")) << ControlText(dialog, 1104);
    SaveScreenshot(dialog, "dialog-german");
    ASSERT_TRUE(Click(dialog, 1100));
    BOX box;
    ASSERT_TRUE(WaitForBox(gui.Info.dwProcessId, &box, 15000, (Name + " Service").c_str()));
    EXPECT_EQ("Der " + Name + "-Service kann unter Windows Vista oder höher nicht verwendet werden.", box.Text);
    ASSERT_TRUE(AnswerBox(box, IDOK));
    ASSERT_TRUE(Click(dialog, 2));
    EXPECT_EQ(0, gui.Wait(15000));

    // A service installed from a copy that is gone: Start fails. The German
    // sentences of the advanced dialog.
    fs::create_directories(Root / "copy");
    // The service registers the path of the service.exe that installs it, so a copy is needed that
    // can be deleted without losing Exe.
    fs::copy_file(Exe, Root / "copy" / "service.exe");
    fs::copy_file(Root / "service.cfg", Root / "copy" / "service.cfg");
    {
        // The copy must have ended before its folder is deleted, since it runs from there and has
        // it as current folder.
        PROGRAM copy;
        ASSERT_TRUE(copy.Start((Root / "copy" / "service.exe").string(), "/install", Root / "copy"));
        ASSERT_EQ(0, copy.Wait(30000));
    }
    // The service stays registered but its program is gone, so the service manager has nothing to
    // start.
    fs::remove_all(Root / "copy");
    PROGRAM adv;
    ASSERT_TRUE(Start(adv, "/LANG:GER /ADVGUI"));
    dialog = Dialog(adv);
    ASSERT_TRUE(dialog != NULL);
    ASSERT_TRUE(StateIs(dialog, "Service installiert, gestoppt")) << ControlText(dialog, 1104);
    struct STEP {
        int Button;
        const char *Result;
        const char *State;
    } steps[] = {
        {1102, "Service konnte nicht gestartet werden.", "Service installiert, gestoppt"},
        {1101, "Service wurde erfolgreich deinstalliert.", "Service nicht installiert"},
        {1100, "Service wurde erfolgreich installiert.", "Service installiert, gestoppt"},
    };
    // Start fails and changes nothing, Uninstall removes the entry of the deleted copy, and
    // Install registers Exe instead. That last service is needed by the run after this one.
    for (const STEP &step : steps) {
        SCOPED_TRACE(step.Result);
        // Waits for the button, which follows the polled state and not the sentence of the last
        // click.
        ASSERT_TRUE(WaitFor([&] { return ControlEnabled(dialog, step.Button); }, 5000));
        ASSERT_TRUE(Click(dialog, step.Button));
        EXPECT_TRUE(WaitFor([&] { return ControlText(dialog, 1105) == step.Result; }, 15000))
            << ControlText(dialog, 1105);
        EXPECT_TRUE(StateIs(dialog, step.State)) << ControlText(dialog, 1104);
    }
    ASSERT_TRUE(Click(dialog, 2));
    EXPECT_EQ(0, adv.Wait(15000));

    // Start's box on Vista has its own German wording.
    PROGRAM start;
    ASSERT_TRUE(Start(start, "/LANG:GER /CONFIG"));
    dialog = Dialog(start);
    ASSERT_TRUE(dialog != NULL);
    // Relies on the service installed at the end of the run before; without one Start would not be
    // enabled.
    ASSERT_TRUE(StateIs(dialog, "Service installiert, gestoppt"));
    ASSERT_TRUE(WaitFor([&] { return ControlEnabled(dialog, 1102); }, 5000));
    ASSERT_TRUE(Click(dialog, 1102));
    ASSERT_TRUE(WaitForBox(start.Info.dwProcessId, &box, 15000, (Name + " Service").c_str()));
    EXPECT_EQ("Der " + Name + "-Service kann unter Windows Vista oder höher nicht mehr verwendet werden.", box.Text);
    ASSERT_TRUE(AnswerBox(box, IDOK));
    EXPECT_EQ("", ControlText(dialog, 1105));
    ASSERT_TRUE(Click(dialog, 2));
    EXPECT_EQ(0, start.Wait(15000));
}

// Help is chosen by file name and language: three runs cover the HTML help, the WinHelp file and
// no help at all. What was chosen is read from the program's log, and each run has a log of its
// own, so a line from an earlier run cannot satisfy a check.
TEST_F(ServiceTest, HelpComesFromTheFileOfAppHelp) {
    // The product's help beside the program: the HTML help of the language.
    for (const char *f : {"ondelenglish.chm", "ondelenglish.chmids"})
        fs::copy_file(fs::path(ONDEL_APP_DIR) / f, Root / f);
    PROGRAM gui;
    ASSERT_TRUE(Start(gui, "/ADVGUI /LOGIT:" + (Root / "help.log").string()));
    HWND dialog = Dialog(gui);
    ASSERT_TRUE(dialog != NULL);
    // Read without waiting: the file must have been chosen by the time the dialog is up.
    EXPECT_NE(std::string::npos, ReadFile(Root / "help.log").find("HELPFILE::SetFilename ondelenglish.chm (html= 1)"))
        << ReadFile(Root / "help.log");
    ASSERT_TRUE(Click(dialog, 9));
    // The topic 2805 comes from the AppHelp entry "ondel|2805" that Config writes.
    EXPECT_TRUE(WaitFor(
        [&] { return ReadFile(Root / "help.log").find("help topic 2805 (shown= 1)") != std::string::npos; }, 15000))
        << ReadFile(Root / "help.log");
    EXPECT_EQ("", ControlText(dialog, 1105));
    ASSERT_TRUE(Click(dialog, 2));
    EXPECT_EQ(0, gui.Wait(15000));

    // Without the HTML help of the language: the WinHelp file of the German
    // name, when it is there with its topic list.
    WriteFile(Root / "ondelgerman.hlp", "");
    // The list names the topic of AppHelp. The help file itself may be empty, as this run only
    // checks which file is chosen and does not open it. The English files are still there and must
    // not be taken for German.
    WriteFile(Root / "ondelgerman.hlpids", "2805\n");
    PROGRAM german;
    ASSERT_TRUE(Start(german, "/ADVGUI /LANG:GER /LOGIT:" + (Root / "help-german.log").string()));
    dialog = Dialog(german);
    ASSERT_TRUE(dialog != NULL);
    EXPECT_NE(std::string::npos,
              ReadFile(Root / "help-german.log").find("HELPFILE::SetFilename ondelgerman.hlp (html= 0)"))
        << ReadFile(Root / "help-german.log");
    ASSERT_TRUE(Click(dialog, 2));
    EXPECT_EQ(0, german.Wait(15000));

    // No help at all: Help does nothing.
    for (const char *f : {"ondelenglish.chm", "ondelenglish.chmids"})
        fs::remove(Root / f);
    PROGRAM none;
    ASSERT_TRUE(Start(none, "/ADVGUI /LOGIT:" + (Root / "help-none.log").string()));
    dialog = Dialog(none);
    ASSERT_TRUE(dialog != NULL);
    // The name reported as missing is the WinHelp one, the last choice after the HTML help. The
    // German files remain in the folder but do not serve for English.
    EXPECT_NE(std::string::npos, ReadFile(Root / "help-none.log").find("ServiceRunDialog no help: ondelenglish.hlp"))
        << ReadFile(Root / "help-none.log");
    ASSERT_TRUE(Click(dialog, 9));
    // The click still reaches the help code, which logs the topic with shown= 0, so a button that
    // did nothing at all would fail here.
    EXPECT_TRUE(WaitFor(
        [&] { return ReadFile(Root / "help-none.log").find("help topic 2805 (shown= 0)") != std::string::npos; }, 15000))
        << ReadFile(Root / "help-none.log");
    ASSERT_TRUE(Click(dialog, 2));
    EXPECT_EQ(0, none.Wait(15000));
    // Looked at after the program's end, when no further line can be added to the log.
    EXPECT_EQ(std::string::npos, ReadFile(Root / "help-none.log").find("HELPFILE::SetFilename"));
}

} // namespace
