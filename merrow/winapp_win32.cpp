// The application object, the GUI thread's message loop and the default
// functions of the window seams.
#include <windows.h>

#include "winapp.h"
#include "winseams.h"
#include "arvex.h"

// ---- window seams ------------------------------------------------------------------

namespace {

// Runs the GUI thread's message loop and holds four replaceable hooks around it: pre-translation,
// message pumping, waiting and message boxes. Each hook is a process-wide pointer without a lock,
// and while it is NULL the default applies. APPLICATION::Run offers a message to the accelerators,
// then to OnApplicationEvent, the pre-translate hook and at last the window procedure. The default
// wait pumps messages through the same hooks' entry point, so a replaced pump works there too.
// SetAccelerator has to come before Run, which loads the table once at its start.
WINSEAMS::PRETRANSLATEFN pfnPreTranslate = NULL;
WINSEAMS::PROCESSMESSAGESFN pfnProcessMessages = NULL;
WINSEAMS::WAITFN pfnWait = NULL;
WINSEAMS::MESSAGEBOXFN pfnMessageBox = NULL;

// Takes the next message of the thread below or above the application
// event, which stays queued for APPLICATION::Run.
BOOL PeekOtherThanEvent(MSG *msg) {
    // PeekMessageW takes one closed range of message numbers, so leaving out a single number needs
    // two calls; the second runs only when the first found nothing. WM_QUIT comes through whatever
    // the range is.
    return PeekMessageW(msg, NULL, 0, APPLICATION_EVENTMESSAGE - 1, PM_REMOVE) ||
           PeekMessageW(msg, NULL, APPLICATION_EVENTMESSAGE + 1, 0xFFFFFFFF, PM_REMOVE);
}

int DefaultProcessMessages() {
    MSG msg;
    while (PeekOtherThanEvent(&msg)) {
        if (msg.message == WM_QUIT) {
            // The peek has removed WM_QUIT, so it is posted again with the same exit code for the
            // outer loop to find; the 0 tells a wait to stop pumping.
            PostQuitMessage((int)msg.wParam);
            return 0;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 1;
}

unsigned long DefaultWait(void *handle, int milliseconds) {
    HANDLE h = (HANDLE)handle;
    DWORD start = GetTickCount();
    for (;;) {
        DWORD timeout = INFINITE;
        if (milliseconds >= 0) {
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 it gives 32. With 500 ms asked and 120 spent the next round waits 380; once the
            // time is used up it polls with 0. A negative time waits without limit.
            DWORD spent = GetTickCount() - start;
            timeout = spent >= (DWORD)milliseconds ? 0 : (DWORD)milliseconds - spent;
        }
        DWORD rc = MsgWaitForMultipleObjects(1, &h, FALSE, timeout, QS_ALLINPUT);
        // With one handle, WAIT_OBJECT_0 + 1 means input in the queue; a signalled handle, a
        // timeout or a failure goes straight to the caller.
        if (rc != WAIT_OBJECT_0 + 1)
            return rc;
        if (!WINSEAMS::ProcessMessages()) {
            // The program is ending: the WM_QUIT stays queued, so the rest of
            // the wait dispatches nothing.
            if (milliseconds >= 0) {
                DWORD spent = GetTickCount() - start;
                timeout = spent >= (DWORD)milliseconds ? 0 : (DWORD)milliseconds - spent;
            }
            return ::WaitForSingleObject(h, timeout);
        }
    }
}

} // namespace

// The previous function comes back so that the caller can chain to it or restore it later; NULL
// selects the default again.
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

int WINSEAMS::ProcessMessages() { return pfnProcessMessages ? pfnProcessMessages() : DefaultProcessMessages(); }

unsigned long WINSEAMS::WaitForSingleObject(void *handle, int milliseconds) {
    return pfnWait ? pfnWait(handle, milliseconds) : DefaultWait(handle, milliseconds);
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

// Run calls this at once with APPLICATION_OPEN, so a derived class has to override it; the base
// version only asserts.
int APPLICATION::OnApplicationEvent(int, unsigned int, intptr_t, void *) {
    ARVASSERT(FALSE);
    return 0;
}

void APPLICATION::SetAccelerator(int idaccel, const char *mainclass) {
    // Setting the same id again is allowed, exchanging a non-zero id for another is not.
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
    // Both names must end together: "Main" matches neither "MainFrame" nor "Mai". Upper and lower
    // case differ here.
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
        // GetMessageW has a third result, -1 for an error, which leaves no message to handle;
        // QuitCode keeps its value then.
        if (got == -1) {
            LogitPrint("APPLICATION::Run GetMessage failed, error %lu\n", (unsigned long)GetLastError());
            break;
        }
        if (haccel && msg.message >= WM_KEYFIRST && msg.message <= 0x108) {
            WCHAR name[129];
            HWND active = GetActiveWindow();
            if (!active || !GetClassNameW(active, name, 129))
                lstrcpyW(name, L"{no window}");
            // Accelerators work only while a window of the main class is active, so the same keys
            // keep their normal meaning in other windows. A translated key is used up and skips
            // the steps below.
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
        // The 0 that GetMessageW gives for WM_QUIT isn't tested above, so the loop ends here. The
        // pre-translate hook sees this message first and must return 0 for it.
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
    // The exit code is in QuitCode, not in this result.
    return 0;
}
