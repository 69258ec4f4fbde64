// The main window's timer hand-over (see mainparts_win32.h).
#include "app/window/mainparts_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

// ---- APPTIMERS ------------------------------------------------------------------------------------

int APPTIMERS::Set(int id, int milliseconds) {
    // Timer ids start at 1: id 0, a negative id or a missing window gives 0 and arms nothing.
    if (!Window || id <= 0)
        return 0;
    if (GetWindowThreadProcessId(Window, NULL) == GetCurrentThreadId())
        return Handle(APP_MSG_TIMER, (WPARAM)id, (LPARAM)milliseconds);
    // The time crosses as an LPARAM and Handle casts it back to int, so the sign survives: Set(5,
    // -1) from another thread posts lParam -1, which Handle takes as a stop of timer 5.
    if (::PostMessageA(Window, APP_MSG_TIMER, (WPARAM)id, (LPARAM)milliseconds))
        return 1;
    LogitPrint("APPTIMERS::Set timer %d %d not posted (%lu)\n", id, milliseconds, (unsigned long)GetLastError());
    return 0;
}

int APPTIMERS::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != APP_MSG_TIMER)
        return 0;
    // Only a negative time stops the timer; 0 still arms one. Setting an id that is already
    // running replaces that timer, so no KillTimer is needed first.
    if ((int)lparam < 0)
        ::KillTimer(Window, (UINT_PTR)wparam);
    else if (!::SetTimer(Window, (UINT_PTR)wparam, (UINT)lparam, NULL))
        LogitPrint("APPTIMERS timer %d not started (%lu)\n", (int)wparam, (unsigned long)GetLastError());
    return 1;
}

// ---- waits that serve the window ------------------------------------------------------------------

namespace {

struct SERVEDWORK {
    const std::function<void()> *Work;
};

DWORD WINAPI RunServedWork(void *work) {
    (*((SERVEDWORK *)work)->Work)();
    return 0;
}

} // namespace

void ServeWindowWhile(HWND window, const char *what, const std::function<void()> &work) {
    if (!window || GetWindowThreadProcessId(window, NULL) != GetCurrentThreadId()) {
        work();
        return;
    }
    // The new thread gets pointers into this stack frame, so the function must not return while
    // the work is still running.
    SERVEDWORK served = {&work};
    HANDLE thread = CreateThread(NULL, 0, RunServedWork, &served, 0, NULL);
    if (!thread) {
        LogitPrint("ServeWindowWhile %s: no thread (%lu), the work runs here\n", what,
                   (unsigned long)GetLastError());
        work();
        return;
    }
    int wakeups = 0;
    for (;;) {
        // A worker that sends a message to this window blocks until this thread handles it, so
        // waiting on the thread handle alone could deadlock. WAIT_OBJECT_0 means the work has
        // ended, one more means a sent message is pending.
        DWORD rc = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (rc != WAIT_OBJECT_0 + 1)
            break;
        // Handles the messages sent by other threads; takes nothing posted.
        MSG msg;
        PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        wakeups++;
    }
    CloseHandle(thread);
    LogitPrint("ServeWindowWhile %s: done (%d wake-ups)\n", what, wakeups);
}
