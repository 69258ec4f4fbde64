// The application object, the GUI thread's message loop and the default
// functions of the window seams.
#include <windows.h>

#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"
#include "merrow/base/arvex.h"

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

// ---- APPLICATION -------------------------------------------------------------------

APPLICATION *APPLICATION::pCurrentInstance = NULL;

APPLICATION::APPLICATION(int *pargc, char **argv)
    : pArgc(pargc), Argv(argv), MainWindowClass(), IdAccelerator(0), QuitCode(0) {
    LogitPrint("APPLICATION::APPLICATION\n");
    ARVASSERT(APPLICATION::pCurrentInstance==NULL);
    pCurrentInstance = this;
    LogitPrint("APPLICATION::APPLICATION done\n");
}

APPLICATION::~APPLICATION() {
    LogitPrint("APPLICATION::~APPLICATION\n");
    ARVASSERT(APPLICATION::pCurrentInstance==this);
    // Another live object stays the current one.
    if (pCurrentInstance == this)
        pCurrentInstance = NULL;
    LogitPrint("APPLICATION::~APPLICATION done\n");
}

int APPLICATION::OnApplicationEvent(int, unsigned int, intptr_t, void *) {
    ARVASSERT(FALSE);
    return 0;
}

void APPLICATION::SetAccelerator(int idaccel, const char *mainclass) {
    ARVASSERT(this->IdAccelerator==0 || this->IdAccelerator==idaccel);
    IdAccelerator = idaccel;
    MainWindowClass = WSTRING(mainclass ? mainclass : "", 1252);
}

namespace {

// 1 when the class name equals the main window class exactly.
int IsMainClass(const WCHAR *name, const WSTRING &mainclass) {
    const UNICHAR *units = mainclass.Units();
    int n = mainclass.Length();
    if (!units)
        return 0;
    int i = 0;
    for (; i < n && name[i]; i++)
        if ((UNICHAR)name[i] != units[i])
            return 0;
    return i == n && name[i] == 0;
}

} // namespace

int APPLICATION::Run() {
    LogitPrint("APPLICATION::Run\n");
    OnApplicationEvent(APPLICATION_OPEN, 0, 0, NULL);
    LogitPrint("APPLICATION::Run after APPLICATION_OPEN\n");

    HACCEL haccel = NULL;
    if (IdAccelerator != 0) {
        haccel = LoadAcceleratorsA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA(IdAccelerator));
        ARVASSERT(haccel);
    }

    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, NULL, 0, 0);
        if (got == -1) {
            LogitPrint("APPLICATION::Run GetMessage failed, error %lu\n", (unsigned long)GetLastError());
            break;
        }
        if (haccel && msg.message >= WM_KEYFIRST && msg.message <= 0x108) {
            WCHAR name[129];
            HWND active = GetActiveWindow();
            if (!active || !GetClassNameW(active, name, 129))
                lstrcpyW(name, L"{no window}");
            if (IsMainClass(name, MainWindowClass) && TranslateAcceleratorW(active, haccel, &msg))
                continue;
        }
        if (msg.message == APPLICATION_EVENTMESSAGE) {
            OnApplicationEvent((int)msg.wParam, 0, (intptr_t)msg.lParam, NULL);
            continue;
        }
        if (WINSEAMS::PreTranslateMessage(&msg))
            continue;
        TranslateMessage(&msg);
        if (msg.message == WM_QUIT) {
            QuitCode = (int)msg.wParam;
            break;
        }
        DispatchMessageW(&msg);
    }

    LogitPrint("APPLICATION::Run after main loop\n");
    if (haccel)
        DestroyAcceleratorTable(haccel);
    LogitPrint("APPLICATION::Run done\n");
    return 0;
}
