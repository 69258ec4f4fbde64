// The main window's timer hand-over (see mainparts_win32.h).
#include "app/mainparts_win32.h"

#include "merrow/arvex.h"
#include "merrow/osys.h"

// ---- APPTIMERS ------------------------------------------------------------------------------------

int APPTIMERS::Set(int id, int milliseconds) {
    // With a null window, PostMessageA would post to the calling thread's own queue and SetTimer
    // would choose its own id, so neither may be reached.
    if (!Window || id <= 0)
        return 0;
    if (GetWindowThreadProcessId(Window, NULL) == GetCurrentThreadId())
        return Handle(APP_MSG_TIMER, (WPARAM)id, (LPARAM)milliseconds);
    if (::PostMessageA(Window, APP_MSG_TIMER, (WPARAM)id, (LPARAM)milliseconds))
        return 1;
    LogitPrint("APPTIMERS::Set timer %d %d not posted (%lu)\n", id, milliseconds, (unsigned long)GetLastError());
    return 0;
}

int APPTIMERS::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != APP_MSG_TIMER)
        return 0;
    // Only negative values stop: 0 still arms, at the system's shortest interval. Arming a running
    // id replaces that timer and restarts its interval.
    if ((int)lparam < 0)
        ::KillTimer(Window, (UINT_PTR)wparam);
    else if (!::SetTimer(Window, (UINT_PTR)wparam, (UINT)lparam, NULL))
        LogitPrint("APPTIMERS timer %d not started (%lu)\n", (int)wparam, (unsigned long)GetLastError());
    // Also 1 when SetTimer failed, which is only logged.
    return 1;
}
