// The service's own side without the service manager: ServiceMain, the
// control handler and the status reports through a recording status sink;
// the launcher's run of a program (the stand-in child, tests/peers/
// servicechild) with its stop, and its end of a program that does not end
// in time after a stop.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "setup/service/service_win32.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

// ---- the recording status sink --------------------------------------------------------------

struct RECORDER {
    // ServiceMain may run on a thread of its own while the test's thread sends controls, so both
    // add entries; the lock keeps each entry whole and in one common order.
    std::mutex Lock;
    std::vector<std::string> Entries;
    bool RegisterFails = false;
    std::string RegisteredName;
    void Add(const std::string &entry) {
        std::lock_guard<std::mutex> hold(Lock);
        Entries.push_back(entry);
    }
    // Returns a copy made under the lock, so a test can poll or compare the list while the
    // service's thread goes on adding.
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> hold(Lock);
        return Entries;
    }
};
// The fakes below are plain functions without a context argument, so they reach the test's
// recorder through this pointer. The fixture owns the recorder; the pointer is valid between SetUp
// and TearDown.
RECORDER *gRecorder = NULL;

// A made-up value that is compared and not used as a real handle. It has to differ from NULL,
// which stands for a failed registration.
const SERVICE_STATUS_HANDLE kHandle = (SERVICE_STATUS_HANDLE)(uintptr_t)0x5A5A;

// Notes the name even when it is told to fail, so a test can tell a refused registration from one
// that was not tried.
SERVICE_STATUS_HANDLE FakeRegister(const char *name, LPHANDLER_FUNCTION handler) {
    gRecorder->RegisteredName = name ? name : "";
    EXPECT_EQ(&SERVICEWRAPPER::ControlHandler, handler);
    return gRecorder->RegisterFails ? NULL : kHandle;
}

const char *StateName(DWORD state) {
    switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start pending";
    case SERVICE_STOP_PENDING: return "stop pending";
    case SERVICE_RUNNING: return "running";
    default: return "other";
    }
}

// Turns a status into one line of text, so a whole run can be compared as a list. For example, a
// stop with Win32 code 0 and specific code 1 becomes "report stopped win32=0 specific=1".
BOOL FakeSetStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS *status) {
    EXPECT_EQ(kHandle, handle);
    EXPECT_EQ((DWORD)SERVICE_WIN32_OWN_PROCESS, status->dwServiceType);
    char entry[160];
    snprintf(entry, sizeof(entry), "report %s win32=%lu specific=%lu", StateName(status->dwCurrentState),
             (unsigned long)status->dwWin32ExitCode, (unsigned long)status->dwServiceSpecificExitCode);
    gRecorder->Add(entry);
    return TRUE;
}

const SERVICESYSTEM kFake = {FakeRegister, FakeSetStatus};

class ServiceWrapperTest : public ::testing::Test {
protected:
    RECORDER Recorder;
    void SetUp() override {
        // The pointer is set before the fakes go in and cleared after they are taken out, because
        // both fakes write through it unchecked.
        gRecorder = &Recorder;
        SERVICEWRAPPER::UseSystem(&kFake);
    }
    void TearDown() override {
        SERVICEWRAPPER::UseSystem(NULL);
        gRecorder = NULL;
    }
};

// A service whose slots are recorded; Run waits until a control sets Done
// (or returns at once).
class TESTSERVICE : public SERVICEWRAPPER {
public:
    // A manual-reset event that starts unset: once OnStop sets it, it stays set, so a stop that
    // comes before Run begins to wait still ends the wait.
    HANDLE Done = CreateEventA(NULL, TRUE, FALSE, NULL);
    // With false, Run returns at once and a test can call ServiceMain on its own thread; with
    // true, the test needs a second thread to send the stop.
    bool Waits = false;
    BOOL InitResult = TRUE;
    DWORD InitError = 0;
    TESTSERVICE() : SERVICEWRAPPER(GetModuleHandleA(NULL), "TestService", SERVICE_ACCEPT_STOP) {}
    ~TESTSERVICE() override { CloseHandle(Done); }
    void Run() override {
        gRecorder->Add("Run");
        // The wait has a limit, so a stop that gets lost makes the test fail on its entries
        // instead of hanging in the join.
        if (Waits)
            WaitForSingleObject(Done, 20000);
    }
    BOOL OnInit() override {
        gRecorder->Add("OnInit");
        // The error is set last, after the entry is added, so nothing in between can change it.
        // Zero leaves the thread's last error as the caller had it, which the test with the stale
        // error 1234 relies on.
        if (InitError)
            SetLastError(InitError);
        return InitResult;
    }
    void OnStop() override {
        gRecorder->Add("OnStop");
        SetEvent(Done);
    }
    void OnInterrogate() override { gRecorder->Add("OnInterrogate"); }
    void OnPause() override { gRecorder->Add("OnPause"); }
    void OnContinue() override { gRecorder->Add("OnContinue"); }
    void OnShutdown() override { gRecorder->Add("OnShutdown"); }
    int OnUserControl(DWORD code) override {
        gRecorder->Add("OnUserControl(" + std::to_string(code) + ")");
        return 0;
    }
};

TEST_F(ServiceWrapperTest, WithoutItsHandlerTheServiceReportsNothingAndDoesNothing) {
    Recorder.RegisterFails = true;
    TESTSERVICE service;
    SERVICEWRAPPER::ServiceMain(0, NULL);
    // The name shows that ServiceMain got as far as registering, so the empty list comes from the
    // refusal and not from a start that never happened.
    EXPECT_EQ("TestService", Recorder.RegisteredName);
    EXPECT_TRUE(Recorder.Get().empty());

    // The system's own registration refuses a program that the service
    // manager did not start: the same.
    SERVICEWRAPPER::UseSystem(NULL);
    SERVICEWRAPPER::ServiceMain(0, NULL);
    // OnInit and Run add their entries themselves, whatever system is in use, so an empty list
    // proves that neither was called.
    EXPECT_TRUE(Recorder.Get().empty());
}

TEST_F(ServiceWrapperTest, ARunReportsStartPendingRunningAndStoppedOnceWithCodeOne) {
    TESTSERVICE service;
    // The static ServiceMain and ControlHandler take no object, so the constructor must already
    // have made this service the instance they work on.
    EXPECT_EQ(&service, SERVICEWRAPPER::Instance());
    EXPECT_EQ((DWORD)SERVICE_STOPPED, service.Status.dwCurrentState);
    EXPECT_EQ((DWORD)SERVICE_ACCEPT_STOP, service.Status.dwControlsAccepted);
    SetLastError(1234);   // a stale error is not what the start reports
    SERVICEWRAPPER::ServiceMain(0, NULL);
    std::vector<std::string> want = {"report start pending win32=0 specific=0", "OnInit",
                                     "report running win32=0 specific=0", "Run",
                                     "report stopped win32=0 specific=1"};
    // Comparing the whole list checks order and number together: one report too many fails just as
    // a missing one does.
    EXPECT_EQ(want, Recorder.Get());
    EXPECT_TRUE(service.StoppedReported);
    // Another stopped, or any other state, is not reported again.
    service.SetStatus(SERVICE_STOPPED);
    service.SetStatus(SERVICE_RUNNING);
    // The direct call is tried as well as SetStatus, so the rule that nothing follows the stopped
    // report has to hold in ReportStatus too.
    service.ReportStatus();
    EXPECT_EQ(want, Recorder.Get());
}

TEST_F(ServiceWrapperTest, AFailedInitReportsItsErrorAndStoppedOnlyOnce) {
    TESTSERVICE service;
    service.InitResult = FALSE;
    // ERROR_FILE_NOT_FOUND is 2, which is the win32=2 expected below. Neither "report running" nor
    // "Run" may appear after the failed init.
    service.InitError = ERROR_FILE_NOT_FOUND;
    SERVICEWRAPPER::ServiceMain(0, NULL);
    std::vector<std::string> want = {"report start pending win32=0 specific=0", "OnInit",
                                     "report stopped win32=2 specific=1"};
    EXPECT_EQ(want, Recorder.Get());
}

TEST_F(ServiceWrapperTest, ControlsRunTheirSlotAndReportTheStateAgain) {
    TESTSERVICE service;
    service.Waits = true;
    std::thread main([] { SERVICEWRAPPER::ServiceMain(0, NULL); });
    // "Run" as the last entry means that the start's reports are all in and the service's thread
    // is waiting, so the entries of the controls that follow have a fixed order.
    ASSERT_TRUE(WaitFor(
        [&] {
            auto e = Recorder.Get();
            return !e.empty() && e.back() == "Run";
        },
        10000));
    // The dispatcher's thread: this one.
    SERVICEWRAPPER::ControlHandler(SERVICE_CONTROL_INTERROGATE);
    SERVICEWRAPPER::ControlHandler(SERVICE_CONTROL_PAUSE);
    SERVICEWRAPPER::ControlHandler(SERVICE_CONTROL_CONTINUE);
    // Codes from 128 to 255 are left to the service itself; 200 stands for them and must reach
    // OnUserControl unchanged.
    SERVICEWRAPPER::ControlHandler(200);
    // OnShutdown does not set Done here, so Run keeps waiting and the state reported afterwards is
    // still running. The stop has to come last.
    SERVICEWRAPPER::ControlHandler(SERVICE_CONTROL_SHUTDOWN);
    SERVICEWRAPPER::ControlHandler(SERVICE_CONTROL_STOP);
    // After the join ServiceMain has returned and stopped is reported, so the next control is
    // certain to meet a service that has ended.
    main.join();
    // After stopped: the slot runs, nothing is reported.
    SERVICEWRAPPER::ControlHandler(SERVICE_CONTROL_INTERROGATE);
    // The 16 entries whose order is fixed. The stop differs from the other controls: its pending
    // state is reported before its slot runs.
    std::vector<std::string> want = {
        "report start pending win32=0 specific=0", "OnInit", "report running win32=0 specific=0", "Run",
        "OnInterrogate", "report running win32=0 specific=0",
        "OnPause", "report running win32=0 specific=0",
        "OnContinue", "report running win32=0 specific=0",
        "OnUserControl(200)", "report running win32=0 specific=0",
        "OnShutdown", "report running win32=0 specific=0",
        "report stop pending win32=0 specific=0", "OnStop",
        // Run ends on OnStop: which of the two reports comes first is up to
        // the threads; stopped is last either way.
    };
    std::vector<std::string> got = Recorder.Get();
    // Must hold before the next lines, which step want.size() entries into the list.
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(want, std::vector<std::string>(got.begin(), got.begin() + want.size()));
    std::vector<std::string> rest(got.begin() + want.size(), got.end());
    // The control handler's second report came before Run's end was reported: 16 + 3 entries in
    // all.
    std::vector<std::string> order1 = {"report stop pending win32=0 specific=0", "report stopped win32=0 specific=1",
                                       "OnInterrogate"};
    // Stopped was reported first, and the handler's second report was then dropped, as nothing is
    // reported after stopped: 16 + 2 entries.
    std::vector<std::string> order2 = {"report stopped win32=0 specific=1", "OnInterrogate"};
    EXPECT_TRUE(rest == order1 || rest == order2) << testing::PrintToString(rest);
}

// ---- the launcher and its program -----------------------------------------------------------------

class LauncherTest : public ::testing::Test {
protected:
    fs::path Folder, Child, Out;
    std::string Class;
    HANDLE ChildProcess = NULL;

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Folder = fs::current_path() / info->name();
        // Output left by an earlier run would hold an old pid, and TakeChild would take it for the
        // new child's.
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        Child = Folder / "child.exe";
        fs::copy_file(SERVICECHILD_EXE, Child);
        Out = Folder / "servicechild.out";
        // Each test has a window class of its own, so a launcher does not meet the window of
        // another test's child.
        Class = std::string("ArvexLauncherTest_") + info->name();
    }
    void TearDown() override {
        // A child that is still there is ended here.
        if (ChildProcess) {
            if (WaitForSingleObject(ChildProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(ChildProcess, 9);
            CloseHandle(ChildProcess);
        }
    }
    // Has to be written before the launcher runs. The extra text goes at the end and brings its
    // own line feed, such as "delay=1500\n".
    void Ini(const std::string &mode, const std::string &more = "") {
        WriteFile(Folder / "servicechild.ini", "class=" + Class + "\nmode=" + mode + "\nlifetime=30\n" + more);
    }
    std::string OutText() { return ReadFile(Out); }
    // The line feed belongs to the search: without it "quit" would also be found in
    // "quit-ignored", and the two outcomes could not be told apart.
    bool OutHas(const std::string &line) { return OutText().find(line + "\n") != std::string::npos; }
    // The child's process once its pid is written.
    bool TakeChild() {
        if (!WaitFor([&] { return OutText().find("pid=") != std::string::npos; }, 10000))
            return false;
        std::string text = OutText();
        DWORD pid = (DWORD)std::stoul(text.substr(text.find("pid=") + 4));
        // The open handle keeps the process object, and with it the exit code, after the child has
        // ended.
        ChildProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        return ChildProcess != NULL;
    }
    // Without a handle, or when the child does not end in time, the result is 0xFFFFFFFF, which
    // matches none of the codes the tests expect for an end.
    DWORD ChildExitCode() {
        DWORD code = 0xFFFFFFFF;
        if (ChildProcess && WaitForSingleObject(ChildProcess, 10000) == WAIT_OBJECT_0)
            GetExitCodeProcess(ChildProcess, &code);
        return code;
    }
};

// Runs the launcher's Run on a thread of its own, as ServiceMain does.
struct RUNNING {
    // A reference, so the launcher must outlive this object. The tests declare the launcher first,
    // and it is therefore destroyed last.
    SERVICELAUNCHER &Launcher;
    std::atomic<bool> Ended{false};
    std::chrono::steady_clock::time_point Stop, End;
    std::thread Thread;
    explicit RUNNING(SERVICELAUNCHER &launcher) : Launcher(launcher) {
        // The thread starts in the constructor's body, when all members are ready, since it writes
        // End and Ended.
        Thread = std::thread([this] {
            Launcher.Run();
            End = std::chrono::steady_clock::now();
            // Set after End: whoever sees Ended true may read End, and StopToEndMs is called after
            // such a wait.
            Ended = true;
        });
    }
    void StopNow() {
        // Taken before OnStop, so the time OnStop itself needs counts as part of the stop.
        Stop = std::chrono::steady_clock::now();
        Launcher.OnStop();
    }
    int StopToEndMs() { return (int)std::chrono::duration_cast<std::chrono::milliseconds>(End - Stop).count(); }
    ~RUNNING() { Thread.join(); }
};

TEST_F(LauncherTest, TheProgramRunsWithServiceInItsFolderAndEndsOnTheStop) {
    Ini("window");
    SERVICELAUNCHER launcher(GetModuleHandleA(NULL), "LauncherTest", Class.c_str(), Child.string().c_str());
    EXPECT_EQ((DWORD)(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN), launcher.Status.dwControlsAccepted);
    EXPECT_EQ(SERVICELAUNCHER_STOPGRACE_MS, launcher.StopGraceMs);
    EXPECT_EQ(20000, launcher.StopGraceMs);
    RUNNING run(launcher);
    ASSERT_TRUE(TakeChild()) << OutText();
    // The stop below must find a window, so the test waits until the child says that it has one.
    ASSERT_TRUE(WaitFor([&] { return OutHas("window"); }, 10000)) << OutText();
    // The command line is the quoted program and "/service"; the folder is
    // the launcher's own (the test program's).
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof(self));
    std::string folder = fs::path(self).parent_path().string();
    EXPECT_TRUE(OutHas("cmdline=\"" + Child.string() + "\" /service")) << OutText();
    EXPECT_TRUE(OutHas("folder=" + folder)) << OutText();
    // The run lasts as long as the program does; the launcher must not return once it has started
    // it.
    EXPECT_FALSE(run.Ended);
    run.StopNow();
    ASSERT_TRUE(WaitFor([&] { return run.Ended.load(); }, 15000));
    EXPECT_TRUE(OutHas("quit")) << OutText();
    EXPECT_EQ(0u, ChildExitCode());
    // Far below the grace time of 20000, so it was the quit that ended the program and not the
    // launcher's forced end.
    EXPECT_LT(run.StopToEndMs(), 5000);
}

TEST_F(LauncherTest, AProgramEndingByItselfEndsTheRun) {
    // Written directly, because Ini fixes the lifetime at 30 and this child has to end soon
    // without a stop.
    WriteFile(Folder / "servicechild.ini", "class=" + Class + "\nmode=window\nlifetime=1\n");
    SERVICELAUNCHER launcher(GetModuleHandleA(NULL), "LauncherTest", Class.c_str(), Child.string().c_str());
    RUNNING run(launcher);
    ASSERT_TRUE(TakeChild());
    EXPECT_TRUE(WaitFor([&] { return run.Ended.load(); }, 15000));
    // The child's code for the end of its lifetime, different from the 0 it returns after a quit.
    EXPECT_EQ(3u, ChildExitCode());
}

// A program without a window (still starting) or one that does not end on
// WM_QUIT (a box open) is ended the grace time after the stop.
TEST_F(LauncherTest, AProgramThatDoesNotEndAfterTheStopIsEndedAfterTheGraceTime) {
    for (const char *mode : {"nowindow", "ignorequit"}) {
        SCOPED_TRACE(mode);
        // The second round must not read the pid that the first round's child wrote.
        fs::remove(Out);
        Ini(mode);
        SERVICELAUNCHER launcher(GetModuleHandleA(NULL), "LauncherTest", Class.c_str(), Child.string().c_str());
        launcher.StopGraceMs = 1500;
        {
            RUNNING run(launcher);
            ASSERT_TRUE(TakeChild()) << OutText();
            // The mode "nowindow" never reports a window, so waiting for one there would fail;
            // "ignorequit" needs one for the quit to arrive.
            if (std::string(mode) == "ignorequit") {
                ASSERT_TRUE(WaitFor([&] { return OutHas("window"); }, 10000));
            }
            run.StopNow();
            ASSERT_TRUE(WaitFor([&] { return run.Ended.load(); }, 15000));
            // The lower limit shows that the launcher did wait the 1500 of grace, less 100 for
            // timer tolerance.
            EXPECT_GE(run.StopToEndMs(), 1400);
            EXPECT_LT(run.StopToEndMs(), 10000);
        }
        EXPECT_EQ((DWORD)SERVICELAUNCHER_ENDEDCODE, ChildExitCode());
        if (std::string(mode) == "ignorequit") {
            EXPECT_TRUE(OutHas("quit-ignored")) << OutText();
        }
        // The handle is closed for the next round and set to NULL, so TearDown does not close it a
        // second time.
        CloseHandle(ChildProcess);
        ChildProcess = NULL;
    }
}

TEST_F(LauncherTest, AProgramStillStartingAtTheStopGetsItsQuitOnceItsWindowIsThere) {
    Ini("late", "delay=1500\n");
    SERVICELAUNCHER launcher(GetModuleHandleA(NULL), "LauncherTest", Class.c_str(), Child.string().c_str());
    // Ten times the child's delay of 1500, so the window appears well within the grace time and a
    // forced end cannot pass for a quit.
    launcher.StopGraceMs = 15000;
    RUNNING run(launcher);
    ASSERT_TRUE(TakeChild());
    // Makes sure that the stop really comes before the window; otherwise this would repeat the
    // plain stop test.
    EXPECT_FALSE(OutHas("window"));
    run.StopNow();
    ASSERT_TRUE(WaitFor([&] { return run.Ended.load(); }, 20000));
    // The launcher must go on looking for the window after the stop: one attempt at the stop
    // itself would find nothing, and the child would be ended by force with another code.
    EXPECT_TRUE(OutHas("quit")) << OutText();
    EXPECT_EQ(0u, ChildExitCode());
    EXPECT_LT(run.StopToEndMs(), 10000);
}

TEST_F(LauncherTest, NothingStartsAfterAStopOrWithoutAProgram) {
    Ini("window");
    {
        SERVICELAUNCHER launcher(GetModuleHandleA(NULL), "LauncherTest", Class.c_str(), Child.string().c_str());
        launcher.OnStop();   // no window to post to: nothing happens
        // Runs on the test's own thread and has to return by itself: the stop before it is
        // remembered, and no child writes an output file.
        launcher.Run();
        EXPECT_FALSE(fs::exists(Out));
    }
    {
        std::string missing = (Folder / "missing.exe").string();
        SERVICELAUNCHER launcher(GetModuleHandleA(NULL), "LauncherTest", Class.c_str(), missing.c_str());
        launcher.Run();   // returns at once
    }
    {
        // A name longer than the program field is not cut into another one.
        std::string longname = (Folder / (std::string(300, 'a') + ".exe")).string();
        // The name alone has 304 characters, and the folder comes on top. The field stays empty
        // instead of holding a cut path that might name some other file.
        SERVICELAUNCHER launcher(GetModuleHandleA(NULL), "LauncherTest", Class.c_str(), longname.c_str());
        EXPECT_STREQ("", launcher.ProgramFile);
        launcher.Run();
    }
    EXPECT_FALSE(fs::exists(Out));
}

} // namespace
