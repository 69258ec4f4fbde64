// The application object and its message loop on real windows of this
// thread, and the defaults of the window seams. The accelerator table 2000
// (F11 gives the command 4711) is a resource of this program (winapp/accel.rc).
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"

namespace {

// Both numbers lie in the range TestWndProc records, WM_USER up to but not including WM_USER +
// 0x100, so either one shows up in gSeen.Users once it is dispatched. A new test message must stay
// in that range and must not reuse 7, which ends the loop.
const UINT kQuitMessage = WM_USER + 7;     // the test window posts WM_QUIT
const UINT kHelpMessage = WM_USER + 9;     // taken by the help seam in its test
const int kAccelTable = 2000;
const WORD kAccelCommand = 4711;

// What the test windows received.
struct SEEN {
    // For WM_COMMAND the high word of wParam is 1 when an accelerator caused it and 0 for a menu,
    // so a translated F11 is recorded as {4711, 1}.
    std::vector<std::pair<WORD, WORD>> Commands;   // command id, notification code
    std::vector<WPARAM> KeyDowns;
    std::vector<UINT> Users;
    void Clear() {
        Commands.clear();
        KeyDowns.clear();
        Users.clear();
    }
} gSeen;

// Windows runs this on the thread that owns the window, even for a SendMessage from another
// thread, so gSeen needs no lock.
LRESULT CALLBACK TestWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_COMMAND:
        gSeen.Commands.push_back({LOWORD(wparam), HIWORD(wparam)});
        return 0;
    case WM_KEYDOWN:
        gSeen.KeyDowns.push_back(wparam);
        return 0;
    default:
        if (msg >= WM_USER && msg < WM_USER + 0x100) {
            gSeen.Users.push_back(msg);
            // The message is recorded first and then turned into WM_QUIT with its wParam as the
            // exit code. A test that posts it last therefore has its earlier window messages
            // handled before the loop ends.
            if (msg == kQuitMessage)
                PostQuitMessage((int)wparam);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

void RegisterTestClass(const wchar_t *name) {
    WNDCLASSW wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = TestWndProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = name;
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    RegisterClassW(&wc); // a second registration fails harmlessly
}

// Removes every message left in this thread's queue.
void DrainQueue() {
    // Peeking also creates the thread's message queue if there is none yet, which
    // PostThreadMessageW needs in the tests that start by draining.
    MSG msg;
    // With no window and no range as filter this takes thread messages and WM_QUIT too, so a quit
    // left by one test cannot end the loop of the next.
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        // Thread messages carry no window and are simply dropped. Window messages do reach
        // TestWndProc and are recorded, hence tests clear gSeen after draining.
        if (msg.hwnd)
            DispatchMessageW(&msg);
    }
}

// A visible top-level window of the class, made the active window of this
// thread. One window per class serves every test and lives until the program
// ends: under Wine without a window manager, hiding or destroying the active
// window waits two seconds for the focus to move.
class TESTWINDOW {
public:
    explicit TESTWINDOW(const wchar_t *classname) {
        static std::map<std::wstring, HWND> windows;
        // The reference points into the static map: a new class name inserts a null handle, and
        // the assignment below stores the created window for later tests.
        HWND &h = windows[classname];
        if (!h) {
            RegisterTestClass(classname);
            h = CreateWindowExW(0, classname, L"Ondel test window", WS_OVERLAPPEDWINDOW, 50, 50, 300, 200, NULL,
                                NULL, GetModuleHandleW(NULL), NULL);
            ShowWindow(h, SW_SHOWNORMAL);
            SetForegroundWindow(h);
        }
        Hwnd = h;
        // Done for an existing window as well, since an earlier test may have left a window of
        // another class active.
        SetActiveWindow(Hwnd);
        DrainQueue();
    }
    // The window itself is not destroyed, so a handle taken from a temporary TESTWINDOW stays
    // valid after the statement.
    ~TESTWINDOW() { DrainQueue(); }
    HWND Hwnd;
};

// An application that logs each event and then runs the test's OnEvent hook. Tests post their
// messages from the hook on APPLICATION_OPEN, so that the messages are queued once Run has
// started.
class TESTAPP : public APPLICATION {
public:
    // The base is constructed before Argc and Argvs get their initial values: at that point their
    // addresses may be kept, but the contents are not there yet.
    TESTAPP() : APPLICATION(&Argc, Argvs) {}
    int OnApplicationEvent(int event, unsigned int reserved, intptr_t argument, void *reservedptr) override {
        // Logged before the hook runs, so the order of Events does not depend on what the hook
        // does.
        Events.push_back({event, argument});
        EXPECT_EQ(0u, reserved);
        EXPECT_EQ(nullptr, reservedptr);
        if (OnEvent)
            OnEvent(event);
        return 1;
    }
    std::vector<std::pair<int, intptr_t>> Events;
    std::function<void(int)> OnEvent;
    int Argc = 1;
    char *Argvs[2] = {(char *)"prog", NULL};
};

void PostToThread(UINT msg, WPARAM wparam, LPARAM lparam) {
    // A failed ASSERT leaves just this helper, not the calling test; the test goes on with its
    // failure recorded.
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), msg, wparam, lparam));
}

} // namespace

TEST(Application, OpenFirstThenEventsUntilQuit) {
    DrainQueue();
    TESTAPP app;
    EXPECT_EQ(&app, APPLICATION::pCurrentInstance);
    EXPECT_EQ(1, *app.pArgc);
    app.OnEvent = [&](int event) {
        if (event != APPLICATION_OPEN)
            return;
        PostToThread(APPLICATION_EVENTMESSAGE, APPLICATION_REOPEN, 1234);
        // 77 is an event number with no name here, and the negative argument checks that the sign
        // survives the trip through LPARAM to intptr_t.
        PostToThread(APPLICATION_EVENTMESSAGE, 77, -5);
        // PostQuitMessage raises a flag that is turned into WM_QUIT when no posted messages are
        // left, so the two events above are delivered first.
        PostQuitMessage(42);
    };
    // Run's own result is 0 although the quit code is 42; the code is read from QuitCode.
    EXPECT_EQ(0, app.Run());
    std::vector<std::pair<int, intptr_t>> want = {{APPLICATION_OPEN, 0}, {APPLICATION_REOPEN, 1234}, {77, -5}};
    EXPECT_EQ(want, app.Events);
    EXPECT_EQ(42, app.QuitCode);
}

TEST(Application, QuitPostedDuringOpenEndsAtTheFirstMessage) {
    DrainQueue();
    TESTAPP app;
    app.OnEvent = [&](int event) {
        if (event == APPLICATION_OPEN) {
            // Posted as an ordinary message, WM_QUIT keeps its place in the queue, ahead of the
            // event below. PostQuitMessage would let that event through first and defeat the test.
            PostToThread(WM_QUIT, 5, 0);
            PostToThread(APPLICATION_EVENTMESSAGE, APPLICATION_REOPEN, 0);
        }
    };
    EXPECT_EQ(0, app.Run());
    EXPECT_EQ((std::vector<std::pair<int, intptr_t>>{{APPLICATION_OPEN, 0}}), app.Events);
    EXPECT_EQ(5, app.QuitCode);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, NULL, APPLICATION_EVENTMESSAGE, APPLICATION_EVENTMESSAGE, PM_REMOVE))
        << "the event behind the WM_QUIT stays queued";
    DrainQueue();
}

TEST(Application, EventReachesTheObjectEvenWithoutAWindowAndIsNotDispatched) {
    DrainQueue();
    TESTWINDOW w(L"OndelTestMain");
    gSeen.Clear();
    TESTAPP app;
    app.OnEvent = [&](int event) {
        if (event == APPLICATION_OPEN) {
            // Also when it is posted to a window, the event goes to the object.
            PostMessageW(w.Hwnd, APPLICATION_EVENTMESSAGE, APPLICATION_REOPEN, 9);
            PostMessageW(w.Hwnd, kQuitMessage, 3, 0);
        }
    };
    app.Run();
    EXPECT_EQ((std::vector<std::pair<int, intptr_t>>{{APPLICATION_OPEN, 0}, {APPLICATION_REOPEN, 9}}), app.Events);
    // The quit message is the sole entry: nothing else in the recorded range was dispatched to the
    // window.
    EXPECT_EQ((std::vector<UINT>{kQuitMessage}), gSeen.Users);
    EXPECT_EQ(3, app.QuitCode);
}

TEST(Application, AcceleratorsApplyOnlyWhileTheMainClassIsActive) {
    struct CASE {
        const char *MainClass;          // NULL: no SetAccelerator
        const wchar_t *ActiveClass;
        bool Translated;
    };
    const CASE cases[] = {
        {"OndelTestMain", L"OndelTestMain", true},
        {"OndelTestMain", L"OndelTestOther", false},
        {"ondeltestmain", L"OndelTestMain", false},   // the class name is compared exactly
        {"OndelTestMai", L"OndelTestMain", false},
        {NULL, L"OndelTestMain", false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.MainClass ? c.MainClass : "no accelerators");
        DrainQueue();
        TESTWINDOW w(c.ActiveClass);
        // Accelerator translation depends on the active window, so without this check a lost
        // activation would look like a wrong result in the cases below.
        ASSERT_EQ(w.Hwnd, GetActiveWindow()) << "the test window must be the active window";
        gSeen.Clear();
        TESTAPP app;
        if (c.MainClass)
            app.SetAccelerator(kAccelTable, c.MainClass);
        app.OnEvent = [&](int event) {
            if (event == APPLICATION_OPEN) {
                // The key goes ahead of the quit message, so the loop has dealt with it by the
                // time it ends.
                PostMessageW(w.Hwnd, WM_KEYDOWN, VK_F11, 0x00570001);
                PostMessageW(w.Hwnd, kQuitMessage, 0, 0);
            }
        };
        app.Run();
        if (c.Translated) {
            // A translated key becomes WM_COMMAND and is used up, so the window must see the
            // command and no WM_KEYDOWN; in the other cases it must be the reverse.
            EXPECT_EQ((std::vector<std::pair<WORD, WORD>>{{kAccelCommand, 1}}), gSeen.Commands);
            EXPECT_TRUE(gSeen.KeyDowns.empty());
        } else {
            EXPECT_TRUE(gSeen.Commands.empty());
            EXPECT_EQ((std::vector<WPARAM>{VK_F11}), gSeen.KeyDowns);
        }
    }
}

TEST(Application, KeyOutsideTheTableIsDispatched) {
    DrainQueue();
    TESTWINDOW w(L"OndelTestMain");
    gSeen.Clear();
    TESTAPP app;
    app.SetAccelerator(kAccelTable, "OndelTestMain");
    app.OnEvent = [&](int event) {
        if (event == APPLICATION_OPEN) {
            // VK_F10 is 0x79, so adding 2 gives 0x7B, which is VK_F12, a key the table does not
            // hold.
            PostMessageW(w.Hwnd, WM_KEYDOWN, VK_F10 + 2 /* F12 */, 0x00580001);
            PostMessageW(w.Hwnd, kQuitMessage, 0, 0);
        }
    };
    app.Run();
    EXPECT_TRUE(gSeen.Commands.empty());
    EXPECT_EQ((std::vector<WPARAM>{VK_F12}), gSeen.KeyDowns);
}

TEST(Application, MissingAcceleratorTableIsReportedAndTheLoopRuns) {
    DrainQueue();
    AssertRecorder rec;
    TESTWINDOW w(L"OndelTestMain");
    gSeen.Clear();
    TESTAPP app;
    app.SetAccelerator(999, "OndelTestMain");
    app.OnEvent = [&](int event) {
        if (event == APPLICATION_OPEN) {
            PostMessageW(w.Hwnd, WM_KEYDOWN, VK_F11, 0x00570001);
            PostMessageW(w.Hwnd, kQuitMessage, 0, 0);
        }
    };
    EXPECT_EQ(0, app.Run());
    // CountOf is given the text of the failed condition, so renaming that variable in the library
    // means changing this string. The count of 1 also shows that the report is not repeated for
    // each message.
    EXPECT_EQ(1u, rec.CountOf("haccel"));
    EXPECT_EQ((std::vector<WPARAM>{VK_F11}), gSeen.KeyDowns);
}

TEST(Application, ConflictingAcceleratorIdIsReported) {
    AssertRecorder rec;
    TESTAPP app;
    app.SetAccelerator(2000, "A");
    // A different class with the same id passes without a report; the check concerns the id alone.
    app.SetAccelerator(2000, "B");
    EXPECT_EQ(0u, rec.Count()) << "the same id again is no conflict";
    // 2001 against the stored 2000 is reported, yet the new id and class still take effect, as the
    // next lines check.
    app.SetAccelerator(2001, "C");
    EXPECT_EQ(1u, rec.CountOf("this->IdAccelerator==0 || this->IdAccelerator==idaccel"));
    EXPECT_EQ(2001, app.IdAccelerator);
    EXPECT_EQ(STRING("C"), STRING(app.MainWindowClass, 1252));
}

TEST(Application, OneLiveObject) {
    AssertRecorder rec;
    TESTAPP *first = new TESTAPP;
    TESTAPP *second = new TESTAPP;
    EXPECT_EQ(1u, rec.CountOf("APPLICATION::pCurrentInstance==NULL"));
    EXPECT_EQ(second, APPLICATION::pCurrentInstance);
    // The current object is already the second one, so this destructor reports the mismatch and
    // leaves the pointer alone. With the report from the second constructor that makes the two
    // counted at the end; deleting the second adds none.
    delete first;
    EXPECT_EQ(1u, rec.CountOf("APPLICATION::pCurrentInstance==this"));
    EXPECT_EQ(second, APPLICATION::pCurrentInstance) << "the live object stays the current one";
    delete second;
    EXPECT_EQ(nullptr, APPLICATION::pCurrentInstance);
    EXPECT_EQ(2u, rec.Count());
}

TEST(Application, DefaultEventHandlerIsReported) {
    DrainQueue();
    AssertRecorder rec;
    // The plain base class is used here because TESTAPP overrides the handler under test.
    APPLICATION app(NULL, NULL);
    PostToThread(APPLICATION_EVENTMESSAGE, APPLICATION_REOPEN, 0);
    PostQuitMessage(0);
    EXPECT_EQ(0, app.Run());
    EXPECT_EQ(2u, rec.CountOf("FALSE")) << "APPLICATION_OPEN and the posted event";
}

namespace {
int gHelpTaken = 0;
// A nonzero result means the message is taken and goes no further; 0 lets the loop carry on with
// it.
int HelpTake(struct tagMSG *msg) {
    if (msg->message == kHelpMessage) {
        gHelpTaken++;
        return 1;
    }
    return 0;
}
} // namespace

TEST(Application, HelpSeamSeesMessagesFirst) {
    DrainQueue();
    TESTWINDOW w(L"OndelTestMain");
    gSeen.Clear();
    gHelpTaken = 0;
    // The setter returns the function registered before, so the null result also proves that no
    // earlier test left one behind.
    EXPECT_EQ(nullptr, WINSEAMS::SetPreTranslateMessage(&HelpTake));
    TESTAPP app;
    app.OnEvent = [&](int event) {
        if (event == APPLICATION_OPEN) {
            PostMessageW(w.Hwnd, kHelpMessage, 0, 0);
            PostMessageW(w.Hwnd, kQuitMessage, 0, 0);
        }
    };
    app.Run();
    // The seam outlives the test's application object, so it has to be cleared here or later tests
    // would still run HelpTake.
    EXPECT_EQ(&HelpTake, WINSEAMS::SetPreTranslateMessage(NULL));
    EXPECT_EQ(1, gHelpTaken);
    EXPECT_EQ((std::vector<UINT>{kQuitMessage}), gSeen.Users) << "the taken message is not dispatched";
}

// ---- default seams --------------------------------------------------------------------

TEST(WinSeams, ProcessMessagesDispatchesAndLeavesEventsAndQuit) {
    DrainQueue();
    TESTWINDOW w(L"OndelTestMain");
    gSeen.Clear();
    PostMessageW(w.Hwnd, WM_USER + 1, 0, 0);
    PostToThread(APPLICATION_EVENTMESSAGE, APPLICATION_REOPEN, 0);
    PostMessageW(w.Hwnd, WM_USER + 2, 0, 0);
    // The result is the limit less the messages dispatched: 10 - 2 = 8. The application event,
    // though posted between the two, neither stops the call nor counts.
    EXPECT_EQ(8, WINSEAMS::ProcessMessages(10)) << "two dispatched";
    EXPECT_EQ((std::vector<UINT>{WM_USER + 1, WM_USER + 2}), gSeen.Users);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ((UINT)APPLICATION_EVENTMESSAGE, msg.message) << "the application event stays for the loop";

    PostQuitMessage(8);
    PostMessageW(w.Hwnd, WM_USER + 3, 0, 0);
    // One message is dispatched, 10 - 1 = 9; the quit ends the call without being counted.
    EXPECT_EQ(9, WINSEAMS::ProcessMessages(10)) << "the posted message, then the quit ends it";
    // gSeen was not cleared since the first half, so just the last entry is looked at.
    EXPECT_EQ(WM_USER + 3, gSeen.Users.back());
    ASSERT_TRUE(PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ((UINT)WM_QUIT, msg.message) << "the WM_QUIT stays queued";
    EXPECT_EQ(8u, msg.wParam);
    DrainQueue();
}

TEST(WinSeams, WaitServesWindowsUntilSignalled) {
    DrainQueue();
    TESTWINDOW w(L"OndelTestMain");
    gSeen.Clear();
    // A manual-reset event, initially not signalled: once set it stays set through the wait, until
    // ResetEvent below.
    HANDLE ev = CreateEventW(NULL, TRUE, FALSE, NULL);
    HWND hwnd = w.Hwnd;
    // Another thread sends a message to the window, which the waiting thread
    // must dispatch, and only then signals.
    std::thread t([&] {
        Sleep(50);
        // SendMessageW blocks this thread until the window's thread has handled the message, so
        // SetEvent is reached only if the waiting thread serves its windows during the wait.
        SendMessageW(hwnd, WM_USER + 4, 0, 0);
        PostMessageW(hwnd, WM_USER + 5, 0, 0);
        Sleep(50);
        SetEvent(ev);
    });
    EXPECT_EQ((unsigned long)WAIT_OBJECT_0, WINSEAMS::WaitForSingleObject(ev, 10000));
    t.join();
    // Picks up the posted WM_USER + 5 if the wait ended with it still queued. The checks below
    // rest on the sent message alone, which must have been handled before the signal.
    DrainQueue();
    ASSERT_GE(gSeen.Users.size(), 1u);
    EXPECT_EQ(WM_USER + 4, gSeen.Users[0]);
    ResetEvent(ev);
    // Nothing signals the event any more, so this wait must run out after 30 ms.
    EXPECT_EQ((unsigned long)WAIT_TIMEOUT, WINSEAMS::WaitForSingleObject(ev, 30));
    CloseHandle(ev);
}

namespace {
int gWaitCalls = 0;
unsigned long CountingWait(void *, int milliseconds) {
    gWaitCalls++;
    // Handing the time back as the result lets one call check both directions: 123 goes in as the
    // argument and must come out as the return value.
    return (unsigned long)milliseconds;
}
int gBoxCalls = 0;
// Stands in for a real message box, which would hold up the run until someone answered it, and
// checks that text, title and style arrive unchanged.
int RecordingBox(void *, const char *text, const char *title, unsigned int style) {
    gBoxCalls++;
    EXPECT_STREQ("text", text);
    EXPECT_STREQ("title", title);
    EXPECT_EQ((unsigned int)MB_YESNO, style);
    return IDYES;
}
} // namespace

TEST(WinSeams, RegisteredFunctionsReplaceTheDefaults) {
    EXPECT_EQ(nullptr, WINSEAMS::SetWaitForSingleObject(&CountingWait));
    EXPECT_EQ(123ul, WINSEAMS::WaitForSingleObject(NULL, 123));
    // Setting NULL brings the default back and returns the replacement, which confirms that it was
    // the one registered.
    EXPECT_EQ(&CountingWait, WINSEAMS::SetWaitForSingleObject(NULL));
    EXPECT_EQ(1, gWaitCalls);

    EXPECT_EQ(nullptr, WINSEAMS::SetMessageBox(&RecordingBox));
    EXPECT_EQ(IDYES, WINSEAMS::ShowMessageBox(NULL, "text", "title", MB_YESNO));
    EXPECT_EQ(&RecordingBox, WINSEAMS::SetMessageBox(NULL));
    EXPECT_EQ(1, gBoxCalls);
}

// ---- the frame's main loop -------------------------------------------------------------------

namespace {

// A second top-level window of the main class, kept for the program's life
// (see TESTWINDOW).
HWND SecondMainWindow() {
    static HWND h = NULL;
    if (!h) {
        RegisterTestClass(L"OndelTestMain");
        h = CreateWindowExW(0, L"OndelTestMain", L"Ondel second window", WS_OVERLAPPEDWINDOW, 80, 80, 300, 200,
                            NULL, NULL, GetModuleHandleW(NULL), NULL);
        ShowWindow(h, SW_SHOWNORMAL);
    }
    return h;
}

// Makes the window the active one of this thread. Under Wine the X server's
// focus events of a newly shown window arrive later and may take the
// activation away again: the queue is served until the window is active and
// stays so after one more turn. False when it never settles.
bool MakeActive(HWND hwnd) {
    // The 20 ms wait below is reached only in turns where the window is active, so all the waits
    // together take at most 200 * 20 ms, about 4 seconds.
    for (int turn = 0; turn < 200; turn++) {
        SetForegroundWindow(hwnd);
        SetActiveWindow(hwnd);
        DrainQueue();
        if (GetActiveWindow() == hwnd) {
            // Returns early when anything arrives, so a late focus event is served at once by the
            // drain that follows, before the second check.
            MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
            DrainQueue();
            if (GetActiveWindow() == hwnd)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(MainDispatchLoop, AcceleratorsByClassOrOnlyForTheMainWindow) {
    // The temporary object is gone after this statement but its window lives on. Creating the
    // three windows leaves the activation on one of the later ones, so each row sets its own with
    // MakeActive.
    HWND main = TESTWINDOW(L"OndelTestMain").Hwnd;
    HWND second = SecondMainWindow();
    HWND other = TESTWINDOW(L"OndelTestOther").Hwnd;
    struct ROW {
        const char *What;
        bool OnlyActive;
        int Table;
        HWND Active;
        bool Translated;
    } rows[] = {
        {"class form, the main window active", false, kAccelTable, main, true},
        {"class form, another window of its class", false, kAccelTable, second, true},
        {"class form, a window of another class", false, kAccelTable, other, false},
        {"active form, the main window active", true, kAccelTable, main, true},
        {"active form, another window of its class", true, kAccelTable, second, false},
        {"no table", false, 0, main, false},
    };
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.What);
        ASSERT_TRUE(MakeActive(row.Active));
        gSeen.Clear();
        // The loop functions called below have no open event to hook into, so the messages are
        // queued before the call.
        PostMessageW(row.Active, WM_KEYDOWN, VK_F11, 0x00570001);
        PostMessageW(row.Active, kQuitMessage, 17, 0);
        LOGCAPTURE log("mainloop.log");
        // The two forms differ in the second and fifth rows: with another window of the main class
        // active, the class form translates F11 and the active form does not.
        int code = row.OnlyActive ? ARVEXAPP::MainDispatchLoopActive(main, row.Table)
                                  : ARVEXAPP::MainDispatchLoop(main, row.Table);
        EXPECT_EQ(17, code) << "the code WM_QUIT carried";
        if (row.Translated) {
            EXPECT_EQ((std::vector<std::pair<WORD, WORD>>{{kAccelCommand, 1}}), gSeen.Commands);
            EXPECT_TRUE(gSeen.KeyDowns.empty());
        } else {
            EXPECT_TRUE(gSeen.Commands.empty());
            EXPECT_EQ((std::vector<WPARAM>{VK_F11}), gSeen.KeyDowns);
        }
        std::string text = log.Text();
        // The first search text is also the beginning of the second. If the log held the closing
        // line alone, both searches would find the same position and the EXPECT_LT below would
        // fail, so a separate opening line is required.
        size_t begin = text.find("ARVEXAPP::MainDispatchLoop"), end = text.find("ARVEXAPP::MainDispatchLoop done");
        EXPECT_NE(std::string::npos, begin) << text;
        EXPECT_NE(std::string::npos, end) << text;
        EXPECT_LT(begin, end);
    }
}

TEST(MainDispatchLoop, MissingTableIsReportedAndTrapsDoNothingWithoutADebugger) {
    HWND main = TESTWINDOW(L"OndelTestMain").Hwnd;
    ASSERT_FALSE(ARVEXAPP::IsDebuggerPresent()) << "the trap case needs a run without a debugger";
    // The traps are state shared across tests: they are cleared before use and again after the
    // loop, so that no other test meets them.
    ARVEXAPP::ClearDebugKeyTraps();
    ASSERT_TRUE(ARVEXAPP::AddDebugKeyTrap(VK_F11, VK_F11));
    const int sequence[] = {'A', 'B'};
    ASSERT_TRUE(ARVEXAPP::SetDebugKeySequence(sequence, 2));
    AssertRecorder rec;
    gSeen.Clear();
    for (WPARAM key : {(WPARAM)VK_F11, (WPARAM)'A', (WPARAM)'B'})
        PostMessageW(main, WM_KEYDOWN, key, 0x00010001);
    PostMessageW(main, kQuitMessage, 3, 0);
    LOGCAPTURE log("traps.log");
    // Table 999 does not exist, so this run covers the missing table and the traps together; the
    // loop must still return the posted code 3.
    EXPECT_EQ(3, ARVEXAPP::MainDispatchLoop(main, 999));
    ARVEXAPP::ClearDebugKeyTraps();
    EXPECT_EQ(1u, rec.CountOf("haccel"));
    EXPECT_EQ((std::vector<WPARAM>{VK_F11, 'A', 'B'}), gSeen.KeyDowns) << "every key went on to the window";
    std::string text = log.Text();
    // Key 122 is VK_F11 (0x7A), trapped on its own. The sequence is met at its last key, 'B' (66),
    // so 'A' (65) must leave no line in the log.
    EXPECT_NE(std::string::npos, text.find("debug key trap met, key 122")) << text;
    EXPECT_NE(std::string::npos, text.find("debug key trap met, key 66")) << text;
    EXPECT_EQ(std::string::npos, text.find("debug key trap met, key 65")) << text;
}
