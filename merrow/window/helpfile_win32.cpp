// The system's side of the help file: HTML Help from "hhctrl.ocx" (loaded on
// first use), WinHelpA, the id and parent of a window; and the help file's
// place in the message loops (the window seams' PreTranslateMessage).
#include <windows.h>

#include "merrow/window/helpfile.h"
#include "merrow/base/osys.h"
#include "merrow/base/winseams.h"

namespace {

typedef HWND(WINAPI *HTMLHELPFN)(HWND, LPCSTR, UINT, DWORD_PTR);

void *SystemHtmlHelp(void *owner, const char *file, unsigned int command, uintptr_t data) {
    // Loaded once; stays loaded until the process ends. When it can't be
    // loaded every HTML Help call gives NULL.
    static DLLINTERFACE *library = NULL;
    static HTMLHELPFN fn = NULL;
    if (!library) {
        library = new DLLINTERFACE("hhctrl.ocx", "HtmlHelpA");
        fn = (HTMLHELPFN)library->GetFunction();
    }
    if (!fn)
        return NULL;
    return (void *)fn((HWND)owner, file, command, (DWORD_PTR)data);
}

int SystemWinHelp(void *owner, const char *file, unsigned int command, uintptr_t data) {
    return WinHelpA((HWND)owner, file, command, (ULONG_PTR)data);
}

int SystemWindowId(void *window) { return (int)GetWindowLongPtrA((HWND)window, GWLP_ID); }

void *SystemParentWindow(void *window) { return (void *)GetParent((HWND)window); }

const HELPFILESYSTEM kSystem = {SystemHtmlHelp, SystemWinHelp, SystemWindowId, SystemParentWindow};

int HelpPreTranslate(struct tagMSG *msg) {
    HELPFILE *help = HELPFILE::Existing();
    return help ? help->PreTranslateMessage(msg) : 0;
}

} // namespace

const HELPFILESYSTEM *HELPFILE::SystemFunctions() { return &kSystem; }

void HELPFILE::PlatformStarted() {
    WINSEAMS::PRETRANSLATEFN before = WINSEAMS::SetPreTranslateMessage(&HelpPreTranslate);
    // Something else registered first keeps its place.
    if (before && before != &HelpPreTranslate)
        WINSEAMS::SetPreTranslateMessage(before);
}

void HELPFILE::PlatformEnded() {
    WINSEAMS::PRETRANSLATEFN now = WINSEAMS::SetPreTranslateMessage(NULL);
    if (now != &HelpPreTranslate)
        WINSEAMS::SetPreTranslateMessage(now);
}
