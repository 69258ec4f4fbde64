// Windows-only behaviour of the locks and the log hot keys.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "merrow/base/arvex.h"
#include "assertrecorder.h"
#include "merrow/base/osys.h"

TEST(MutexSemWin32, AbandonedMutexCountsAsObtained) {
    MUTEXSEM m;
    std::thread t([&] { m.Obtain(-1); }); // ends without releasing
    t.join();
    EXPECT_EQ(1, m.Obtain(1000));
    m.Release();
}

TEST(MutexSemWin32, NamedMutexIsSharedBetweenObjects) {
    char name[64];
    snprintf(name, sizeof(name), "OndelTestMutex_%lu", GetCurrentProcessId());
    MUTEXSEM a(0, name);
    MUTEXSEM b(0, name);
    ASSERT_EQ(1, a.Obtain(-1));
    int got = -1;
    std::thread t([&] { got = b.Obtain(0); });
    t.join();
    EXPECT_EQ(0, got) << "the second object names the same mutex";
    a.Release();
    std::thread t2([&] {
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
        RAISETHREADPRIORITY r(THREAD_PRIORITY_TIME_CRITICAL);
        EXPECT_EQ(1, r.RaiseOk);
        EXPECT_EQ(THREAD_PRIORITY_TIME_CRITICAL, GetThreadPriority(GetCurrentThread()));
    }
    EXPECT_EQ(before, GetThreadPriority(GetCurrentThread()));
}

namespace {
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
    std::string name = LogitGetState()->FileName;
    ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F8, 0);
    std::filesystem::remove(name);

    // Without Ctrl+Shift, or with Alt, nothing happens.
    SetModifiers(true, false, false);
    EXPECT_EQ(0, ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F5, 0));
    SetModifiers(true, true, true);
    EXPECT_EQ(0, ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F5, 0));
    SetModifiers(true, true, false);
    EXPECT_EQ(0, ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F4, 0));
    EXPECT_EQ(0, ARVEXAPP::HandleLogHotkey(WM_KEYUP, VK_F5, 0));
    EXPECT_EQ(0, LogitGetState()->LoggingOn);
    SetModifiers(false, false, false);
    LogitReset();
}

TEST(LogHotkey, F9StopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetModifiers(true, true, false);
            ARVEXAPP::HandleLogHotkey(WM_KEYDOWN, VK_F9, 0);
            ExitProcess(0);
        },
        ::testing::ExitedWithCode(3), "");
}
