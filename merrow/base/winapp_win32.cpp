// The application object and the GUI thread's message loop. The default
// functions of the window seams are in winseams_win32.cpp.
#include <windows.h>

#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"
#include "merrow/base/arvex.h"

// ---- APPLICATION -------------------------------------------------------------------

APPLICATION *APPLICATION::pCurrentInstance = NULL;

// Publishes the new object in pCurrentInstance. A second live object is reported, yet it still
// becomes the current one.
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
    // A repeated call may change the class name but is expected to keep the id. A different id is
    // reported and still stored.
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
    // Both texts must end together: with the main class "Main", the name "MainFrame" stops at i =
    // 4 = n, but name[4] is 'F', so the result is 0.
    return i == n && name[i] == 0;
}

} // namespace

int APPLICATION::Run() {
    LogitPrint("APPLICATION::Run\n");
    OnApplicationEvent(APPLICATION_OPEN, 0, 0, NULL);
    LogitPrint("APPLICATION::Run after APPLICATION_OPEN\n");

    HACCEL haccel = NULL;
    // Read only after APPLICATION_OPEN, so the handler of that event can still call
    // SetAccelerator.
    if (IdAccelerator != 0) {
        haccel = LoadAcceleratorsA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA(IdAccelerator));
        ARVASSERT(haccel);
    }

    MSG msg;
    for (;;) {
        // The NULL window filter also fetches thread messages, which APPLICATION_EVENTMESSAGE
        // needs. GetMessageW gives 0 for WM_QUIT, which passes this check and is recognised by its
        // message number below.
        BOOL got = GetMessageW(&msg, NULL, 0, 0);
        if (got == -1) {
            LogitPrint("APPLICATION::Run GetMessage failed, error %lu\n", (unsigned long)GetLastError());
            break;
        }
        if (haccel && msg.message >= WM_KEYFIRST && msg.message <= 0x108) {
            WCHAR name[129];
            HWND active = GetActiveWindow();
            // The placeholder keeps the comparison below from reading an unfilled buffer.
            if (!active || !GetClassNameW(active, name, 129))
                lstrcpyW(name, L"{no window}");
            // A translated key has already been sent as a command, so dispatching it too would
            // handle it twice.
            if (IsMainClass(name, MainWindowClass) && TranslateAcceleratorW(active, haccel, &msg))
                continue;
        }
        if (msg.message == APPLICATION_EVENTMESSAGE) {
            OnApplicationEvent((int)msg.wParam, 0, (intptr_t)msg.lParam, NULL);
            continue;
        }
        // Runs before TranslateMessage, so a key message consumed here produces no character
        // message.
        if (WINSEAMS::PreTranslateMessage(&msg))
            continue;
        TranslateMessage(&msg);
        if (msg.message == WM_QUIT) {
            // The exit code is kept only here, since Run itself returns 0.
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
