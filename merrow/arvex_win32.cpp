// Application frame services bound to Windows: the resource module and the
// log hot keys.
#include <windows.h>
#include <commctrl.h>

#include "arvex.h"
#include "osys.h"

namespace {

// The pause comes before the tone; the first tone of each signal has 0, so the key is answered at
// once.
struct TONE {
    int hz;
    int ms;
    int pause; // pause before this tone in milliseconds
};

// The array arrives as a bare pointer, so count must match its length; each call below passes the
// number of entries by hand.
void PlayTones(const TONE *tones, int count) {
    for (int i = 0; i < count; i++) {
        OSYS::Sleep(tones[i].pause);
        OSYS::Beep(tones[i].hz, tones[i].ms);
    }
}

} // namespace

// ---- resource module -----------------------------------------------------------

namespace {
HMODULE gResourceModule = NULL; // NULL: the program's own module
}

// GetModuleHandleA(NULL) gives the module of the running program without adding a reference, so
// callers have nothing to release.
void *ARVEXAPP::GetResourceModule() { return gResourceModule ? gResourceModule : GetModuleHandleA(NULL); }

// Keeps the handle only; it neither loads nor frees the module.
void ARVEXAPP::SetResourceModule(void *module) { gResourceModule = (HMODULE)module; }

// ---- log hot keys ---------------------------------------------------------------

int ARVEXAPP::HandleLogHotkey(unsigned int message, unsigned long long wparam, long long lparam) {
    unsigned int key;
    if (message == WM_KEYDOWN) {
        key = (unsigned int)wparam;
    } else if (message == WM_NOTIFY && lparam) {
        // A list view with the focus gets the key itself and tells its parent by WM_NOTIFY. The
        // code is unsigned in NMHDR, hence the cast before comparing with a negative number.
        const NMHDR *hdr = (const NMHDR *)(LONG_PTR)lparam;
        if ((int)hdr->code != -155) // list view key-down
            return 0;
        key = ((const NMLVKEYDOWN *)hdr)->wVKey;
    } else {
        return 0;
    }
    // F5 to F9 have consecutive key codes, so one range test is enough.
    if (key < VK_F5 || key > VK_F9)
        return 0;
    // The high bit means the key is down. Alt must be up, which also keeps out AltGr, reported by
    // Windows as Ctrl+Alt.
    if (!(GetKeyState(VK_CONTROL) & 0x8000) || !(GetKeyState(VK_SHIFT) & 0x8000) || (GetKeyState(VK_MENU) & 0x8000))
        return 0;

    static const TONE up[] = {{440, 200, 0}, {660, 100, 10}, {880, 100, 10}};
    static const TONE hard[] = {{440, 200, 0}, {660, 100, 10}, {880, 100, 10}, {880, 100, 100}};
    static const TONE console[] = {{440, 200, 0}, {660, 100, 10}, {880, 100, 10}, {880, 100, 100}, {880, 100, 100}};
    static const TONE down[] = {{880, 100, 0}, {660, 100, 10}, {440, 100, 10}};
    static const TONE stop[] = {{880, 100, 0}, {660, 100, 10}, {440, 100, 10}, {440, 100, 10}, {440, 100, 10}};

    switch (key) {
    case VK_F5:
        PlayTones(up, 3);
        LogitOption("/LOGIT");
        break;
    case VK_F6:
        PlayTones(hard, 4);
        LogitOption("/LOGITHARD");
        break;
    case VK_F7:
        PlayTones(console, 5);
        LogitOption("/LOGIT:CONSOLE");
        break;
    case VK_F8:
        PlayTones(down, 3);
        LogitOption("/LOGITCLOSE");
        break;
    default:
        // The tones come first because CrashStop ends the process.
        PlayTones(stop, 5);
        ARVEXAPP::CrashStop();
        break;
    }
    return 1;
}
