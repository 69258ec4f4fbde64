// The main window's timers, armed or stopped from any thread (APPTIMERS).
//
// Windows only.
#pragma once

#include <windows.h>

#include <functional>

// Posted to the main window: arm (lParam milliseconds) or stop (lParam -1)
// its timer wParam on the window's own thread.
#define APP_MSG_TIMER 1040

// The system starts a timer only for a window of the calling thread: on the
// window's own thread the timer is set at once, from any other the request
// travels to it as APP_MSG_TIMER, which the window hands to Handle.
class APPTIMERS {
public:
    HWND Window;
    explicit APPTIMERS(HWND window = NULL) : Window(window) {}
    // Arms (again) the timer for milliseconds; milliseconds < 0 stops it.
    // Non-zero when done or posted.
    int Set(int id, int milliseconds);
    // In the window's procedure: 1 when the message was a hand-over, which
    // is then carried out; 0 for any other message.
    int Handle(UINT msg, WPARAM wparam, LPARAM lparam);
};

// Runs the work (which waits for other threads to end: a device's or a call
// service's) on a thread of its own while the calling thread, the window's,
// handles what other threads send to its windows; posted messages stay
// queued. On any other thread, or without a window, the work runs at once.
// what names the work in the log.
void ServeWindowWhile(HWND window, const char *what, const std::function<void()> &work);
