// The core's locks bound to the window's thread (APPCORE::BindLocksToThread)
// with a real window and real threads: a device thread that holds the owner
// lock while it changes a row through the window's thread, and the window's
// thread that wants the owner lock at the same time for an outgoing call's
// record. Bound, the window's wait serves the device thread's message and
// both finish; a plain wait would hold both for ever.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/core/appcore.h"
#include "app/services/callservice.h"
#include "app/window/mainparts_win32.h"
#include "tests/app/core/corefakes.h"
#include "guitest.h"

namespace fs = std::filesystem;

namespace {

const UINT kRowStatusMessage = WM_APP + 11;

// The window side of the core: a row's status goes to the window through a
// sent message, as the list view's text does; the first such send on
// another thread tells the test that the device thread holds the owner
// lock and is about to wait for the window.
class ROWWINDOW : public APPUI {
public:
    HWND Window = NULL;
    APPTIMERS Timers{NULL};               // the main window's timer hand-over
    APPCORE *Core = nullptr;
    int Saves = 0;                        // timer 6 writes of the call list
    HANDLE DeviceSending = NULL;          // set by the device thread before its send
    std::atomic<DWORD> GuiThread{0};
    std::vector<std::string> Journal;     // the window thread's order of events

    void InfoBox(const STRING &, const STRING &) override {}
    void ShowHelpTopic(int) override {}
    void RunIntroWizard() override {}
    void SetCallRowStatus(unsigned long handle, const STRING &status) override {
        std::string *text = new std::string(std::to_string(handle) + "|" + Str(status));
        if (GetCurrentThreadId() != GuiThread)
            SetEvent(DeviceSending);
        SendMessageA(Window, kRowStatusMessage, 0, (LPARAM)text);
    }
    void RemoveCallRow(unsigned long handle) override {
        std::string *text = new std::string("removed|" + std::to_string(handle));
        if (GetCurrentThreadId() != GuiThread)
            SetEvent(DeviceSending);
        SendMessageA(Window, kRowStatusMessage, 0, (LPARAM)text);
    }
    void InsertCallRow(const HASH &record, int) override {
        if (GetCurrentThreadId() == GuiThread)
            Journal.push_back("row|" + Value(record, "@Handle"));
    }
    void SetTimer(int id, int milliseconds) override { Timers.Set(id, milliseconds); }
    void KillTimer(int id) override { Timers.Set(id, -1); }
};

ROWWINDOW *gRows = nullptr;

LRESULT CALLBACK RowWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (gRows->Timers.Handle(msg, wparam, lparam))
        return 1;
    if (msg == WM_TIMER && wparam == APP_TIMER_SAVECALLLIST) {
        ::KillTimer(hwnd, wparam);
        gRows->Saves++;
        gRows->Core->SaveLists(1, 0, 0);
        return 0;
    }
    if (msg == kRowStatusMessage) {
        std::string *text = (std::string *)lparam;
        gRows->Journal.push_back(text->rfind("removed|", 0) == 0 ? *text : "status|" + *text);
        delete text;
        return 1;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

class AppThreads : public GUITEST {
protected:
    fs::path Work;
    ROWWINDOW Rows;
    TEXTTABLE Texts;
    std::unique_ptr<APPCORE> Core;

    void SetUp() override {
        GUITEST::SetUp();
        Work = fs::current_path() / "appthreads";
        fs::remove_all(Work);
        fs::create_directories(Work);
        gFilesDir = STRING(Work.string().c_str());
        gRows = &Rows;
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RowWindowProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "OndelAppThreadsTest";
        RegisterClassA(&wc);
        Rows.Window = CreateWindowA("OndelAppThreadsTest", "rows", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL,
                                    wc.hInstance, NULL);
        Rows.GuiThread = GetCurrentThreadId();
        Rows.Timers.Window = Rows.Window;
        Rows.DeviceSending = CreateEventA(NULL, TRUE, FALSE, NULL);
        Texts.Set(IDS_ITEMSTATES, "Ringing|Hung up after $SEC s|Answered elsewhere|Ended at exit|Rejected|Ignored");
        Texts.Set(IDS_UNKNOWNNUMBER, "Unknown");
        Texts.Set(IDS_SUPPRESSEDNUMBER, "Suppressed");
        Texts.Set(IDS_APPTITLE, "Ondel Test");
        Core.reset(new APPCORE(&Rows, &Texts, NULL));
        Rows.Core = Core.get();
        Core->ProgramFolder = STRING(Work.string().c_str());
        Core->LoadSettings();
        (*Core->pState)["LocalCountry"] = STRING("49");
        (*Core->pState)["LocalAreaCode"] = STRING("30");
        (*Core->pState)["Logfile"] = STRING((Work / "calls.log").string().c_str());
        HASH target;
        target["Number"] = STRING("5551");
        target["Name"] = STRING("Office");
        APPCORE::CompleteTargetEntry(target);
        Core->Targets.AddItem(target);
    }
    void TearDown() override {
        Core.reset();
        DestroyWindow(Rows.Window);
        CloseHandle(Rows.DeviceSending);
        gRows = nullptr;
        gFilesDir = STRING(".");
        GUITEST::TearDown();
    }
};

// Ends the test program when the two threads hold each other: a hang is
// the fault this test is about, and it must fail, not stall the run.
class DEADLOCKGUARD {
public:
    explicit DEADLOCKGUARD(int ms) : Done(CreateEventA(NULL, TRUE, FALSE, NULL)) {
        Guard = std::thread([this, ms] {
            if (WaitForSingleObject(Done, (DWORD)ms) != WAIT_OBJECT_0) {
                fprintf(stderr, "the window's thread and the device thread hold each other\n");
                fflush(stderr);
                TerminateProcess(GetCurrentProcess(), 3);
            }
        });
    }
    ~DEADLOCKGUARD() {
        SetEvent(Done);
        Guard.join();
        CloseHandle(Done);
    }

private:
    HANDLE Done;
    std::thread Guard;
};

TEST_F(AppThreads, TheWindowAddsAnOutgoingCallWhileADeviceThreadFinishesOneUnderTheOwnerLock) {
    Core->BindLocksToThread(GetCurrentThreadId());
    ASSERT_EQ(0, Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 7 TYPE SOUND"));
    ASSERT_EQ(1, Core->CallList.GetItemCount());

    DEADLOCKGUARD guard(120000);
    // The device thread: the caller hangs up; the cancel handler holds the
    // owner lock while it sets the row's status through the window.
    std::atomic<int> cancelled(-1);
    std::thread device([&] { cancelled = Core->DeviceInfoFunction("RING CANCEL DROPPED ID 7"); });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(Rows.DeviceSending, 60000)) << "the device thread never sent";
    // Meanwhile the window's thread records a sent fax: it needs the owner
    // lock the device thread holds.
    Core->DeviceInfoCallOutHandler("CALL LIST L5551 TO L0407777 ID 8 TYPE FAXCALL MSGFILE <NONE> MSGSEEN 0 "
                                   "HOWMANY 1 LTIME 1286195000 STATUS Sent");
    device.join();

    EXPECT_EQ(1, cancelled.load());
    ASSERT_EQ(2, Core->CallList.GetItemCount());
    HASH *rang = Core->FindCallRecord(7, 0);
    HASH *sent = Core->FindCallRecord(8, 0);
    ASSERT_TRUE(rang && sent);
    EXPECT_EQ(0u, Value(*rang, "Status").find("Hung up after ")) << Value(*rang, "Status");
    EXPECT_EQ("<NULL>", Value(*rang, "@Owner"));
    EXPECT_EQ("FAXCALL", Value(*sent, "Type"));
    // The window served the device thread's status while it waited for the
    // lock, and added the outgoing row once it had the lock.
    std::vector<std::string> order;
    for (const std::string &e : Rows.Journal)
        if (e.rfind("status|7|", 0) == 0 || e == "row|8")
            order.push_back(e.substr(0, 9));
    EXPECT_EQ((std::vector<std::string>{"status|7|", "row|8"}), order);
    // Both calls reached the files.
    std::string calls = ReadBytes(Work / "recentcalls.inf");
    EXPECT_NE(std::string::npos, calls.find("Type=FAXCALL")) << calls;
    EXPECT_NE(std::string::npos, ReadBytes(Work / "calls.log").find("Hung up after")) << ReadBytes(Work / "calls.log");
}

TEST_F(AppThreads, TheWindowAddsAnOutgoingCallWhileADeviceThreadTrimsTheListForARing) {
    Core->BindLocksToThread(GetCurrentThreadId());
    (*Core->pState)["NumberOfEntries"] = STRING("2");
    ASSERT_EQ(0, Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 7 TYPE SOUND"));
    ASSERT_EQ(0, Core->DeviceInfoFunction("RING FROM N301235 TO 5551 ID 8 TYPE SOUND"));
    ASSERT_EQ(2, Core->CallList.GetItemCount());
    // Both ended: a call still ringing is passed over by the trim.
    Core->DeviceInfoFunction("RING CANCEL DROPPED ID 7");
    Core->DeviceInfoFunction("RING CANCEL DROPPED ID 8");

    DEADLOCKGUARD guard(120000);
    // The device thread: a third call; the ring handler makes room under the
    // owner lock and takes the oldest row out through the window.
    std::thread device([&] { Core->DeviceInfoFunction("RING FROM N301236 TO 5551 ID 9 TYPE SOUND"); });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(Rows.DeviceSending, 60000)) << "the device thread never sent";
    Core->DeviceInfoCallOutHandler("CALL LIST L5551 TO L0407777 ID 10 TYPE FAXCALL MSGFILE <NONE> MSGSEEN 0 "
                                   "HOWMANY 1 LTIME 1286195000 STATUS Sent");
    device.join();

    // Each made room for its own record: the two newest stay.
    ASSERT_EQ(2, Core->CallList.GetItemCount());
    EXPECT_TRUE(Core->FindCallRecord(9, 0) && Core->FindCallRecord(10, 0));
    std::vector<std::string> order;
    for (const std::string &e : Rows.Journal)
        if (e.rfind("removed|", 0) == 0 || e == "row|10")
            order.push_back(e);
    EXPECT_EQ((std::vector<std::string>{"removed|7", "removed|8", "row|10"}), order);
}

TEST_F(AppThreads, StoredCallsFromAWorkerAreWrittenOnceAfterTheLast) {
    Core->BindLocksToThread(GetCurrentThreadId());
    // A burst of stored calls on a worker thread (a server's list reply, the
    // router's call list): each arms the window's timer 6 again.
    std::thread worker([&] {
        for (int i = 0; i < 5; i++) {
            std::string line = "RING LIST L030123" + std::to_string(i) + " TO 5551 ID " + std::to_string(50 + i) +
                               " TYPE SOUND MSGFILE <NONE> MSGSEEN 0 HOWMANY 0 LTIME 128619500" +
                               std::to_string(i) + " STATUS Hung up";
            Core->DeviceInfoFunction(line.c_str());
        }
    });
    worker.join();
    EXPECT_EQ(5, Core->CallList.GetItemCount());
    EXPECT_FALSE(fs::exists(Work / "recentcalls.inf")) << "written before the burst ended";
    // The window's thread carries the arms out; the timer fires once.
    DWORD start = GetTickCount();
    while (!fs::exists(Work / "recentcalls.inf") && GetTickCount() - start < 30000) {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        Sleep(10);
    }
    ASSERT_TRUE(fs::exists(Work / "recentcalls.inf")) << "the stored calls were never written";
    EXPECT_EQ(1, Rows.Saves);
    std::string calls = ReadBytes(Work / "recentcalls.inf");
    for (int i = 0; i < 5; i++)
        EXPECT_NE(std::string::npos, calls.find("@Handle=" + std::to_string(50 + i))) << calls;
}

// An answering machine whose worker, told to end, first sets a row through
// the window (a call it finished), as a real machine's worker may.
class SENDINGSERVICE : public CALLSERVICE {
public:
    SENDINGSERVICE(HWND window, const std::string &number) : Number(number) {
        Stop = CreateEventA(NULL, TRUE, FALSE, NULL);
        Worker = std::thread([this, window] {
            WaitForSingleObject(Stop, INFINITE);
            SendMessageA(window, kRowStatusMessage, 0, (LPARAM) new std::string("machine|" + Number));
        });
    }
    ~SENDINGSERVICE() override {
        SetEvent(Stop);
        Worker.join();
        CloseHandle(Stop);
    }
    STRING GetNumber() override { return STRING(Number.c_str()); }
    void SetCallRecord(const HASH *) override {}
    void SetCallId(unsigned long) override {}
    int RejectCall() override { return 0; }

private:
    std::string Number;
    HANDLE Stop;
    std::thread Worker;
};

class SENDINGMACHINES : public SERVICEFACTORY {
public:
    HWND Window = NULL;
    CALLSERVICE *MakeAnswerphone(HASH *target, const STRING &) override {
        return new SENDINGSERVICE(Window, Value(*target, "Number"));
    }
    CALLSERVICE *MakeFaxmachine(HASH *target, const STRING &) override {
        return new SENDINGSERVICE(Window, Value(*target, "Number"));
    }
};

// The core as the main window makes it: deletions of devices and services
// serve the window.
class WINDOWCORE : public APPCORE {
public:
    HWND Window = NULL;
    WINDOWCORE(APPUI *ui, APPTEXTS *texts) : APPCORE(ui, texts, NULL) {}
    void ServeWindowWhile(const char *what, const std::function<void()> &work) override {
        ::ServeWindowWhile(Window, what, work);
    }
};

TEST_F(AppThreads, MachinesWhoseWorkersSendToTheWindowAreDeletedOnTheWindowsThread) {
    WINDOWCORE core(&Rows, &Texts);
    core.Window = Rows.Window;
    core.LoadSettings();
    (*core.pState)["DeviceType"] = STRING("0");
    (*core.pState)["DeviceCtrlId"] = STRING("1");
    for (const char *number : {"5551", "5552"}) {
        HASH target;
        target["Number"] = STRING(number);
        target["DoAnswerphone"] = STRING("1");
        target["DoFaxmachine"] = STRING("1");
        APPCORE::CompleteTargetEntry(target);
        core.Targets.AddItem(target);
    }
    SENDINGMACHINES machines;
    machines.Window = Rows.Window;
    core.SetServiceFactory(&machines);
    core.MakeAnswerphones(1);
    core.MakeFaxmachines(1);
    ASSERT_TRUE(core.pAnswerphones[1] && core.pFaxmachines[1]);
    DEADLOCKGUARD guard(120000);
    // Switched off (the command, the settings dialog, the end): each
    // machine's end waits for a worker that sends to this thread's window.
    core.MakeAnswerphones(0);
    core.MakeFaxmachines(0);
    EXPECT_EQ(nullptr, core.pAnswerphones[0]);
    EXPECT_EQ(nullptr, core.pFaxmachines[0]);
    int sent = 0;
    for (const std::string &e : Rows.Journal)
        sent += e.rfind("status|machine|", 0) == 0;
    EXPECT_EQ(4, sent);
}

} // namespace
