// The main window's timer hand-over (APPTIMERS): a timer armed or stopped on
// another thread (a device thread, a call service's worker) takes effect on
// the window's own thread; on that thread it takes effect at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/window/mainparts_win32.h"
#include "guitest.h"
#include "merrow/window/window.h"

namespace {

class TIMERWINDOW : public WINDOW {
public:
    APPTIMERS Timers;
    std::vector<UINT_PTR> Fired;
    int HandOvers = 0;
    TIMERWINDOW()
        : WINDOW(WS_OVERLAPPEDWINDOW, "timers", 0, 0, 100, 100, NULL, 0, 0, "OndelTimerTestWindow", NULL),
          Timers(hWnd) {}
    LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        if (Timers.Handle(msg, wparam, lparam)) {
            HandOvers++;
            return 1;
        }
        return WINDOW::WinProc(msg, wparam, lparam);
    }
    int OnTimer(UINT_PTR id) override {
        Fired.push_back(id);
        ::KillTimer(hWnd, id);
        return 1;
    }
};

// Dispatches this thread's messages until the condition holds (10 s at most).
template <class F> bool PumpUntil(F condition) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > 10000)
            return false;
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        Sleep(5);
    }
    return true;
}

class AppTimers : public GUITEST {};

TEST_F(AppTimers, ATimerArmedOnAnotherThreadFiresOnTheWindowsThread) {
    TIMERWINDOW w;
    ASSERT_NE((HWND)NULL, w.hWnd);
    // Burst of arms from a worker, as stored calls arriving one after the
    // other re-arm the save timer: each is carried out, the timer fires.
    std::atomic<int> posted(0);
    std::thread worker([&] {
        for (int i = 0; i < 5; i++)
            posted += w.Timers.Set(6, 20);
    });
    worker.join();
    EXPECT_EQ(5, posted.load());
    ASSERT_TRUE(PumpUntil([&] { return !w.Fired.empty(); })) << "the timer never fired";
    EXPECT_EQ(5, w.HandOvers);
    EXPECT_EQ((UINT_PTR)6, w.Fired[0]);
}

TEST_F(AppTimers, ATimerStoppedOnAnotherThreadIsGone) {
    TIMERWINDOW w;
    ASSERT_TRUE(w.Timers.Set(4, 600000));
    std::thread worker([&] { w.Timers.Set(4, -1); });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return w.HandOvers >= 1; }));
    // Stopped: there is no timer 4 left to kill.
    EXPECT_FALSE(::KillTimer(w.hWnd, 4));
}

TEST_F(AppTimers, OnTheWindowsThreadATimerIsSetAtOnce) {
    TIMERWINDOW w;
    DrainMessages();
    ASSERT_TRUE(w.Timers.Set(1, 600000));
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, w.hWnd, APP_MSG_TIMER, APP_MSG_TIMER, PM_NOREMOVE)) << "nothing was posted";
    EXPECT_TRUE(::KillTimer(w.hWnd, 1)) << "the timer runs";
    EXPECT_FALSE(w.Timers.Set(0, 10)) << "no timer 0";
}

} // namespace
