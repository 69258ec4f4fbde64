// The default functions of the window seams (winseams.h). A file of its own:
// the OS layer's dispatching waits come here, and libraries without windows
// (the port monitor) link the OS layer.
#include <windows.h>

#include "merrow/base/arvex.h"
#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"

// ---- window seams ------------------------------------------------------------------

namespace {

WINSEAMS::PRETRANSLATEFN pfnPreTranslate = NULL;
WINSEAMS::PROCESSMESSAGESFN pfnProcessMessages = NULL;
WINSEAMS::WAITFN pfnWait = NULL;
WINSEAMS::MESSAGEBOXFN pfnMessageBox = NULL;

// Takes the next message of the thread below or above the application
// event, which stays queued for APPLICATION::Run.
BOOL PeekOtherThanEvent(MSG *msg) {
    return PeekMessageA(msg, NULL, 0, APPLICATION_EVENTMESSAGE - 1, PM_REMOVE) ||
           PeekMessageA(msg, NULL, APPLICATION_EVENTMESSAGE + 1, 0xFFFFFFFF, PM_REMOVE);
}

// 1 when a WM_QUIT waits in the thread's queue.
BOOL QuitQueued() {
    MSG msg;
    return PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE);
}

// Dispatches up to n queued messages; who names the caller in the log.
int DispatchQueued(int n, const char *who) {
    int done = 0;
    MSG msg;
    while (done < n && PeekOtherThanEvent(&msg)) {
        if (msg.message == WM_QUIT) {
            // The quit belongs to the thread's message loop.
            PostQuitMessage((int)msg.wParam);
            break;
        }
        LogitPrint("%s dispatch msg= %04x\n", who, msg.message);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        done++;
    }
    LogitPrint("%s done after n=%d messages\n", who, done);
    return n - done;
}

// Milliseconds left of a wait that started at start; INFINITE without a limit.
DWORD Remaining(DWORD start, int milliseconds) {
    if (milliseconds < 0)
        return INFINITE;
    DWORD spent = GetTickCount() - start;
    return spent >= (DWORD)milliseconds ? 0 : (DWORD)milliseconds - spent;
}

// The batch of a dispatching wait.
const int kWaitBatch = 10;
// Wake on keys, mouse, posted and sent messages, timers, paint and hot keys.
const DWORD kWaitWakeMask = 0xFF;

} // namespace

int WINSEAMS::DefaultProcessMessages(int n) { return DispatchQueued(n, "WINDOW::WinProcessMessages"); }

unsigned long WINSEAMS::DefaultWaitForSingleObject(void *handle, int milliseconds) {
    HANDLE h = (HANDLE)handle;
    DWORD start = GetTickCount();
    // Messages that a full batch left behind are no longer new to the
    // system: only MWMO_INPUTAVAILABLE wakes for them. After a batch that
    // emptied the queue only new input wakes the wait, so messages that stay
    // queued on purpose (application events) never make it spin.
    DWORD flags = 0;
    DWORD rc;
    for (;;) {
        DWORD timeout = Remaining(start, milliseconds);
        rc = MsgWaitForMultipleObjectsEx(1, &h, timeout, kWaitWakeMask, flags);
        if (rc != WAIT_OBJECT_0 + 1)
            break;
        int left = pfnProcessMessages ? pfnProcessMessages(kWaitBatch)
                                      : DispatchQueued(kWaitBatch, "WINDOW::WinWaitForSingleObject");
        if (QuitQueued()) {
            // The program is ending: the WM_QUIT stays queued for its loop,
            // so the rest of the wait dispatches nothing.
            rc = ::WaitForSingleObject(h, Remaining(start, milliseconds));
            break;
        }
        if (timeout == 0) {
            // The time is up; messages that keep coming don't extend it.
            rc = ::WaitForSingleObject(h, 0);
            break;
        }
        flags = left <= 0 ? MWMO_INPUTAVAILABLE : 0;
    }
    LogitPrint("WINDOW::WinWaitForSingleObject finished\n");
    return rc;
}

WINSEAMS::PRETRANSLATEFN WINSEAMS::SetPreTranslateMessage(PRETRANSLATEFN fn) {
    PRETRANSLATEFN old = pfnPreTranslate;
    pfnPreTranslate = fn;
    return old;
}

WINSEAMS::PROCESSMESSAGESFN WINSEAMS::SetProcessMessages(PROCESSMESSAGESFN fn) {
    PROCESSMESSAGESFN old = pfnProcessMessages;
    pfnProcessMessages = fn;
    return old;
}

WINSEAMS::WAITFN WINSEAMS::SetWaitForSingleObject(WAITFN fn) {
    WAITFN old = pfnWait;
    pfnWait = fn;
    return old;
}

WINSEAMS::MESSAGEBOXFN WINSEAMS::SetMessageBox(MESSAGEBOXFN fn) {
    MESSAGEBOXFN old = pfnMessageBox;
    pfnMessageBox = fn;
    return old;
}

int WINSEAMS::PreTranslateMessage(struct tagMSG *msg) { return pfnPreTranslate ? pfnPreTranslate(msg) : 0; }

int WINSEAMS::ProcessMessages(int n) { return pfnProcessMessages ? pfnProcessMessages(n) : DefaultProcessMessages(n); }

unsigned long WINSEAMS::WaitForSingleObject(void *handle, int milliseconds) {
    return pfnWait ? pfnWait(handle, milliseconds) : DefaultWaitForSingleObject(handle, milliseconds);
}

int WINSEAMS::ShowMessageBox(void *owner, const char *text, const char *title, unsigned int style) {
    if (pfnMessageBox)
        return pfnMessageBox(owner, text, title, style);
    return MessageBoxA((HWND)owner, text, title, style);
}
