// service.exe with the real main program as its child, under Wine's service
// manager: the product's service.cfg (with a service name of this test's
// own), Ondel.exe with its language modules and data in the same folder.
// The program's log, work folder and switches come from its own
// "Ondel_commandline.ini" (the service passes "/service" only). The box
// watcher (tests/app/boxwatcher.cpp) records and closes boxes that the
// program shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testfiles.h"
#include "testprogram.h"
#include "uidriver.h"

namespace fs = std::filesystem;

namespace {

// Takes the service through install, start, stop and uninstall with the real program as its child.
// SetUp removes a service left from an earlier run, lays out a fresh program folder and starts the
// box watcher; TearDown removes the service first and then ends the watcher. The outcome is read
// from outside: exit codes, the service manager's state, the program's log and its window. The
// name here goes into the written service.cfg and is also what the helpers open, so both must stay
// the same.
const char kName[] = "OndelSvcTest_Ondel";

struct SCM {
    SC_HANDLE Manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    ~SCM() {
        if (Manager)
            CloseServiceHandle(Manager);
    }
};

// Gives 0 when the service cannot be opened, -1 when the query fails, else the system's state,
// whose values begin at 1. When the open fails *pid is left alone, so a caller sets it beforehand.
int ServiceState(DWORD *pid = NULL) {
    SCM scm;
    SC_HANDLE service = OpenServiceA(scm.Manager, kName, SERVICE_QUERY_STATUS);
    if (!service)
        return 0;
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    BOOL ok = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE *)&status, sizeof(status), &needed);
    CloseServiceHandle(service);
    if (pid)
        *pid = ok ? status.dwProcessId : 0;
    return ok ? (int)status.dwCurrentState : -1;
}

// Does nothing for pid 0. TerminateProcess returns before the process is gone, hence the wait of
// up to 10 s.
void EndProcess(DWORD pid) {
    HANDLE process = pid ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid) : NULL;
    if (process) {
        TerminateProcess(process, 9);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
}

void RemoveService() {
    SCM scm;
    SC_HANDLE service = OpenServiceA(scm.Manager, kName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (!service)
        return;
    // The process id is read before the stop, since a stopped service no longer reports one and
    // EndProcess would have nothing to end.
    DWORD pid = 0;
    if (ServiceState(&pid) != SERVICE_STOPPED) {
        SERVICE_STATUS status;
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        if (!WaitFor([&] { return ServiceState() == SERVICE_STOPPED; }, 30000))
            EndProcess(pid);
    }
    DeleteService(service);
    CloseServiceHandle(service);
    // DeleteService only marks the service; it disappears once the last handle to it is closed. So
    // the handle is closed first and the name then polled until it is free for a new install.
    WaitFor([&] { return ServiceState() == 0; }, 10000);
}

class ServiceOndelTest : public ::testing::Test {
protected:
    fs::path Root, Program, Work, Log, Boxes, StopWatcher;
    PROGRAM Watcher;

    void SetUp() override {
        // Comes before the folder is deleted: a service still running from there would keep its
        // files in use.
        RemoveService();
        Root = fs::current_path() / "ondel";
        fs::remove_all(Root);
        Program = Root / "program";
        Work = Root / "work";
        fs::create_directories(Program);
        fs::create_directories(Work);
        Log = Root / "ondel.log";
        Boxes = Root / "boxes.txt";
        StopWatcher = Root / "stop-watcher";
        for (const auto &entry : fs::directory_iterator(fs::path(ONDEL_APP_DIR))) {
            std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".exe" || ext == ".dll" || ext == ".dat" || ext == ".txt" ||
                                            ext == ".wav" || ext == ".ind" || ext == ".chm" || ext == ".chmids"))
                fs::copy_file(entry.path(), Program / entry.path().filename());
        }
        fs::copy_file(SERVICE_EXE, Program / "service.exe");
        // The product's configuration with this test's service name.
        std::string cfg = ReadFile(SERVICE_CFG);
        // Without this entry the product's own service name would be installed, so the test ends
        // here. Only the matched text is replaced: "AppName=Ondel" becomes
        // "AppName=OndelSvcTest_Ondel", and the rest of the file stays.
        size_t at = cfg.find("AppName=Ondel");
        ASSERT_NE(std::string::npos, at) << cfg;
        cfg.replace(at, strlen("AppName=Ondel"), std::string("AppName=") + kName);
        WriteFile(Program / "service.cfg", cfg);
        WriteFile(Program / "Ondel_commandline.ini",
                  "/WORKDIR:" + Work.string() + "\r\n/NOASSERT\r\n/LOGIT:" + Log.string() + "\r\n");
        WriteFile(Work / "ondel.cfg", "Version=6.42\nDeviceType=0\nDeviceCtrlId=1\nNetworkMode=0\n");
        WriteFile(Boxes, "");
        ASSERT_TRUE(Watcher.Start(ONDEL_BOXWATCHER, "watch \"" + Boxes.string() + "\" \"" + StopWatcher.string() + "\"",
                                  Root));
    }
    void TearDown() override {
        RemoveService();
        // Creates the file whose path the watcher got at its start; a watcher still running 10 s
        // later is killed.
        WriteFile(StopWatcher, "");
        if (Watcher.Wait(10000) == -1)
            Watcher.Kill();
        EXPECT_FALSE(fs::exists(Program / "assert.log")) << ReadFile(Program / "assert.log");
    }
    // -2 means service.exe could not be started, which keeps it apart from the exit codes expected
    // here.
    int Run(const std::string &args) {
        PROGRAM p;
        if (!p.Start((Program / "service.exe").string(), args, Program))
            return -2;
        return p.Wait(60000);
    }
};

TEST_F(ServiceOndelTest, StartRunsTheProgramInServiceModeAndStopEndsIt) {
    ASSERT_EQ(0, Run("/install"));
    ASSERT_EQ(0, Run("/start"));
    // The exit code 0 of /start does not show that the program has come up, so its log is polled
    // for up to 90 s.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Log).find("APP::APP.15") != std::string::npos; }, 90000))
        << ReadFile(Log) << ReadFile(Boxes);
    std::string log = ReadFile(Log);
    EXPECT_NE(std::string::npos, log.find("/service")) << log;
    // The window of the service's class, which the stop looks for.
    HWND window = FindWindowA("ArvexOndelWinClassService", NULL);
    DWORD pid = 0;
    if (window)
        GetWindowThreadProcessId(window, &pid);
    EXPECT_TRUE(window != NULL);
    EXPECT_EQ(SERVICE_RUNNING, ServiceState());
    ASSERT_EQ(0, Run("/stop"));
    EXPECT_TRUE(WaitFor([&] { return ServiceState() == SERVICE_STOPPED; }, 30000));
    EXPECT_TRUE(WaitFor([&] { return ReadFile(Log).find("main::~main") != std::string::npos; }, 30000))
        << ReadFile(Log);
    EXPECT_FALSE(FindWindowA("ArvexOndelWinClassService", NULL));
    EXPECT_EQ(0, Run("/uninstall"));
}

} // namespace
