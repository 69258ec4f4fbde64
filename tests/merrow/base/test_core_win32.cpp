// Windows-only behaviour of the locks and the log hot keys.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "merrow/base/arvex.h"
#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/base/osys.h"

// Drives the locks, the event, the thread priority guard and the log hot keys against real Windows
// threads, messages and keyboard state. A helper thread typically takes a lock and signals an
// event, and the test thread then probes or waits for that lock. Lock ownership belongs to a
// thread, so contention needs a second thread. The window tests share globals that each test sets
// before posting its message, since the window procedure runs on the test thread inside the lock's
// own wait. Hot key tests fake the modifier keys first, then call the handler directly.
TEST(MutexSemWin32, AbandonedMutexCountsAsObtained) {
    MUTEXSEM m;
    std::thread t([&] { m.Obtain(-1); }); // ends without releasing
    t.join();
    EXPECT_EQ(1, m.Obtain(1000));
    m.Release();
}

TEST(MutexSemWin32, NamedMutexIsSharedBetweenObjects) {
    char name[64];
    // The process id keeps runs going on at the same time from sharing one mutex.
    snprintf(name, sizeof(name), "OndelTestMutex_%lu", GetCurrentProcessId());
    MUTEXSEM a(0, name);
    MUTEXSEM b(0, name);
    ASSERT_EQ(1, a.Obtain(-1));
    int got = -1;
    // Tried on another thread because the owning thread would be granted the mutex again, even
    // through the second object.
    std::thread t([&] { got = b.Obtain(0); });
    t.join();
    EXPECT_EQ(0, got) << "the second object names the same mutex";
    a.Release();
    std::thread t2([&] {
        // The thread that obtained the mutex has to release it too, so this happens inside the
        // thread and only after a successful Obtain.
        got = b.Obtain(0);
        if (got)
            b.Release();
    });
    t2.join();
    EXPECT_EQ(1, got);
}

TEST(MutexSemWin32, BoundThreadWaitsThroughWindowWait) {
    MUTEXSEM m;
    m.GuiThreadId = GetCurrentThreadId();
    EXPECT_EQ(1, m.Obtain(100)); // through WinObtain
    m.Release();
    m.GuiThreadId = 0;
}

TEST(MutexSemWin32, AbandonedMutexWakesItsWaiterAndIsTracedAsAbandoned) {
    LOGCAPTURE log("mutexsem_abandoned.log", "/D:11");
    MUTEXSEM m;
    EVENTSEM owned, end;
    std::thread owner([&] {
        m.Obtain(-1);
        m.Obtain(-1); // twice: the end frees it whole
        owned.Set();
        end.Wait(-1);
    }); // ends without releasing
    ASSERT_EQ(1, owned.Wait(10000));
    int got = -1;
    std::thread waiter([&] { got = m.Obtain(20000); if (got == 1) m.Release(); });
    Sleep(50); // the waiter is asleep by now, or spins and then sleeps
    end.Set();
    owner.join();
    waiter.join();
    EXPECT_EQ(1, got) << "the owner's end must wake the waiter";
    // A zero timeout succeeds only if the waiter has given the lock back and nothing of the
    // owner's double count is left.
    EXPECT_EQ(1, m.Obtain(0));
    m.Release();
    char line[80];
    // 128 is WAIT_ABANDONED. Obtain reports it to the caller as a plain 1, so the trace is the one
    // place where the test can tell the two apart; the handle ties the line to this lock.
    snprintf(line, sizeof(line), "MUTEXSEM::Obtain %p rc= 128", m.hmux);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find(line)) << text;
}

TEST(MutexSemWin32, KilledOwnerAbandonsItsLocks) {
    MUTEXSEM m;
    // Static because a member function of a local class cannot reach the test's automatic
    // variables. It therefore outlives the test, and the Reset clears a signal left by an earlier
    // repetition.
    static EVENTSEM owned;
    owned.Reset();
    struct BODY {
        static unsigned int Run(void *p) {
            ((MUTEXSEM *)p)->Obtain(-1);
            owned.Set();
            // Never returns, so the lock is still held when KillThread strikes.
            for (;;)
                Sleep(10);
            return 0;
        }
    };
    void *h = OSYS::CreateThread(BODY::Run, &m);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(1, owned.Wait(10000));
    EXPECT_EQ(0, m.Obtain(0));
    OSYS::KillThread(h);
    // Waits with a timeout rather than 0, so the killed thread may take a moment to be gone.
    EXPECT_EQ(1, m.Obtain(10000));
    m.Release();
}

// A library loaded at run time ends its threads' locks from its
// DLL_THREAD_DETACH (older systems run no thread-end callback there): the
// locks the thread owns are freed as abandoned, and the later calls (a
// second one, then the system's own at the thread's end) free nothing that
// another thread has taken meanwhile.
TEST(MutexSemWin32, ThreadEndingFreesTheThreadsLocksOnceAsAbandoned) {
    LOGCAPTURE log("mutexsem_threadending.log", "/D:11");
    MUTEXSEM a, b;
    EVENTSEM ended, again, done;
    std::thread owner([&] {
        a.Obtain(-1);
        a.Obtain(-1);
        b.Obtain(-1);
        MUTEXSEM::ThreadEnding();
        ended.Set();
        // Keeps the owner alive, so the locks obtained below were freed by ThreadEnding and not by
        // the thread's end.
        again.Wait(-1);
        MUTEXSEM::ThreadEnding();
        done.Set();
    });
    ASSERT_EQ(1, ended.Wait(10000));
    ASSERT_EQ(1, a.Obtain(0)) << "freed whole, although obtained twice";
    ASSERT_EQ(1, b.Obtain(0));
    // From here both locks belong to the test thread, so the owner's second call must leave them
    // alone.
    again.Set();
    ASSERT_EQ(1, done.Wait(10000));
    owner.join();
    int got = -1;
    // The sum is 0 only if both attempts fail; one wrongly freed lock would give 1, two would give
    // 2.
    std::thread other([&] { got = a.Obtain(0) + b.Obtain(0); });
    other.join();
    EXPECT_EQ(0, got) << "both stay this thread's";
    a.Release();
    b.Release();
    std::string text = log.Text();
    for (MUTEXSEM *m : {&a, &b}) {
        char line[80];
        snprintf(line, sizeof(line), "MUTEXSEM::Obtain %p rc= 128", m->hmux);
        EXPECT_NE(std::string::npos, text.find(line)) << text;
    }
}

namespace {
// A window on the test thread whose messages release the locks' owners.
const UINT kReleaseFirst = WM_APP + 1, kWaitForSecond = WM_APP + 2;
// These point at objects on the running test's stack, so they are valid only until that test
// returns.
EVENTSEM *gReleaseFirst;
MUTEXSEM *gSecond;
int gDispatched, gSecondGot;
LRESULT CALLBACK LockWaitProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kReleaseFirst) {
        gDispatched++;
        gReleaseFirst->Set();
        return 0;
    }
    if (msg == kWaitForSecond) {
        // A handler that waits again inside the first wait: meanwhile the
        // first lock is freed, and the second one a little later.
        gDispatched++;
        gReleaseFirst->Set();
        gSecondGot = gSecond->Obtain(20000);
        if (gSecondGot)
            gSecond->Release();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}
// Both window tests may run in one process. The second registration then fails because the class
// exists, which is harmless: CreateWindowA uses the class already registered. The message-only
// window is never shown but still receives posted messages.
HWND MakeLockWaitWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = LockWaitProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "OndelLockWaitTest";
    RegisterClassA(&wc);
    return CreateWindowA("OndelLockWaitTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
}
} // namespace

TEST(MutexSemWin32, WinObtainDispatchesAPostedMessageWhileItWaits) {
    HWND hwnd = MakeLockWaitWindow();
    ASSERT_NE((HWND)NULL, hwnd);
    MUTEXSEM first;
    EVENTSEM owned, release;
    gReleaseFirst = &release;
    gDispatched = 0;
    std::thread owner([&] {
        first.Obtain(-1);
        owned.Set();
        release.Wait(-1); // only the dispatched message sets it
        first.Release();
    });
    ASSERT_EQ(1, owned.Wait(10000));
    // Posted before the wait starts, so the message is already queued when Obtain begins. The
    // owner lets go only after its dispatch, so a wait that ignored messages would time out.
    PostMessageA(hwnd, kReleaseFirst, 0, 0);
    first.GuiThreadId = GetCurrentThreadId();
    EXPECT_EQ(1, first.Obtain(20000)) << "through WinObtain, which must dispatch the message";
    EXPECT_EQ(1, gDispatched);
    first.Release();
    first.GuiThreadId = 0;
    owner.join();
    DestroyWindow(hwnd);
}

// The outer Obtain on the first lock dispatches the message, whose handler waits for the second.
// Owner1 then frees the first lock and signals owner2, which frees the second 30 ms later. The
// inner wait returns first, and the outer one must still notice that its own lock came free
// meanwhile.
TEST(MutexSemWin32, WaitInsideADispatchingWaitWakesBoth) {
    HWND hwnd = MakeLockWaitWindow();
    ASSERT_NE((HWND)NULL, hwnd);
    MUTEXSEM first, second;
    EVENTSEM owned1, owned2, release1, release2;
    gReleaseFirst = &release1;
    gSecond = &second;
    gDispatched = 0;
    gSecondGot = -1;
    std::thread owner1([&] {
        first.Obtain(-1);
        owned1.Set();
        release1.Wait(-1);
        first.Release(); // while the test thread waits for the second lock
        release2.Set();
    });
    std::thread owner2([&] {
        second.Obtain(-1);
        owned2.Set();
        release2.Wait(-1);
        Sleep(30);
        second.Release();
    });
    ASSERT_EQ(1, owned1.Wait(10000));
    ASSERT_EQ(1, owned2.Wait(10000));
    PostMessageA(hwnd, kWaitForSecond, 0, 0);
    first.GuiThreadId = second.GuiThreadId = GetCurrentThreadId();
    EXPECT_EQ(1, first.Obtain(20000)) << "the first lock, freed during the inner wait";
    EXPECT_EQ(1, gDispatched);
    EXPECT_EQ(1, gSecondGot);
    first.Release();
    owner1.join();
    owner2.join();
    DestroyWindow(hwnd);
}

TEST(EventSemWin32, WinWaitSeesSignal) {
    EVENTSEM e;
    std::thread t([&] {
        Sleep(20);
        e.Set();
    });
    EXPECT_EQ(1, e.WinWait(5000));
    t.join();
}

TEST(RaiseThreadPriorityWin32, TimeCritical) {
    int before = GetThreadPriority(GetCurrentThread());
    {
        // The inner block ends the object's life, and its destructor must put the old priority
        // back before the last check.
        RAISETHREADPRIORITY r(THREAD_PRIORITY_TIME_CRITICAL);
        EXPECT_EQ(1, r.RaiseOk);
        EXPECT_EQ(THREAD_PRIORITY_TIME_CRITICAL, GetThreadPriority(GetCurrentThread()));
    }
    EXPECT_EQ(before, GetThreadPriority(GetCurrentThread()));
}

namespace {
// Alters only the calling thread's key table, so the handler must be called on the same thread.
// The high bit, 0x80, marks a key as down; all other keys keep their state.
void SetModifiers(bool ctrl, bool shift, bool alt) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = ctrl ? 0x80 : 0;
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    keys[VK_MENU] = alt ? 0x80 : 0;
    SetKeyboardState(keys);
}
} // namespace

TEST(LogHotkey, SwitchesLoggingOnAndOff) {
    LogitReset();
    SetModifiers(true, true, false);
    EXPECT_EQ(1, ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F5, 0));
    EXPECT_EQ(1, LogitGetState()->LoggingOn);
    EXPECT_EQ(0, LogitGetState()->Hard);
    EXPECT_EQ(1, ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F8, 0));
    EXPECT_EQ(0, LogitGetState()->LoggingOn);

    // The list view's key-down notification carries the key too.
    NMLVKEYDOWN nm = {};
    nm.hdr.code = (UINT)-155;
    nm.wVKey = VK_F6;
    EXPECT_EQ(1, ARVEXAPP::HandleLogHotkey(WM_NOTIFY, 0, (LONG_PTR)&nm));
    EXPECT_EQ(1, LogitGetState()->LoggingOn);
    EXPECT_EQ(1, LogitGetState()->Hard);
    // The name is fetched while the log is on, and logging is switched off before the file is
    // removed.
    std::string name = LogitGetState()->FileName;
    ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F8, 0);
    std::filesystem::remove(name);

    // Without Ctrl+Shift, or with Alt, nothing happens.
    SetModifiers(true, false, false);
    EXPECT_EQ(0, ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F5, 0));
    SetModifiers(true, true, true);
    EXPECT_EQ(0, ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F5, 0));
    // The right modifiers again, so the next two refusals are due to the key and to the key-up
    // message alone.
    SetModifiers(true, true, false);
    EXPECT_EQ(0, ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F4, 0));
    EXPECT_EQ(0, ARVEXAPP::HandleLogHotkey(WM_KEYUP, VK_F5, 0));
    EXPECT_EQ(0, LogitGetState()->LoggingOn);
    // Lets the faked keys go, so that later tests on this thread do not see them held.
    SetModifiers(false, false, false);
    LogitReset();
}

TEST(LogHotkey, F9StopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process. ExitProcess(0) is reached only if the hot key
    // returns, and its code 0 then fails the expected 3.
    EXPECT_EXIT(
        {
            SetModifiers(true, true, false);
            ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F9, 0);
            ExitProcess(0);
        },
        ::testing::ExitedWithCode(3), "");
}
