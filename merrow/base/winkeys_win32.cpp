// Keyboard: the system's side of KEYBOARD (Windows only): the calling
// thread's key state and keyboard layout, the lock keys and the multi-byte
// conversion of IME characters.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/winkeys.h"

namespace {

// The calling thread's keyboard as the translation sees it.
class THREADKEYBOARD : public KEYBOARDSYSTEM {
public:
    explicit THREADKEYBOARD(const KEYBOARD &keyboard) : Keyboard(keyboard) {}
    int IsKeyDown(int kind) override { return Keyboard.IsKeyDown(kind); }
    int GetLayoutCodePage() override { return Keyboard.GetLayoutCodePage(); }
    int MultiByteToUnits(int codepage, const char *bytes, int count, UNICHAR *units,
                         int room) override {
        if (codepage < 0 || !bytes || count <= 0 || !units || room <= 0)
            return 0;
        int n = MultiByteToWideChar((UINT)codepage, 0, bytes, count, reinterpret_cast<LPWSTR>(units), room);
        return n > 0 ? n : 0;
    }

private:
    const KEYBOARD &Keyboard;
};

} // namespace

int KEYBOARD::HandleKeyboardMsg(unsigned int message, unsigned long long wparam, long long lparam,
                                KEYINFO *info) const {
    THREADKEYBOARD system(*this);
    return TranslateKeyboardMsg(system, message, wparam, lparam, info);
}

int KEYBOARD::IsKeyDown(int kind) const {
    switch (kind) {
    case KEYKIND_SHIFT: return (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0;
    case KEYKIND_CTRL: return (GetKeyState(VK_CONTROL) & 0x8000) ? 1 : 0;
    case KEYKIND_ALT: return (GetKeyState(VK_MENU) & 0x8000) ? 1 : 0;
    case KEYKIND_NUMLOCK: return (GetKeyState(VK_NUMLOCK) & 0x0001) ? 1 : 0;
    case KEYKIND_SCROLLLOCK: return (GetKeyState(VK_SCROLL) & 0x0001) ? 1 : 0;
    case KEYKIND_CAPSLOCK: return (GetKeyState(VK_CAPITAL) & 0x0001) ? 1 : 0;
    default: ARVASSERT(FALSE); return 0;
    }
}

void KEYBOARD::SetLockKey(int vk, int mode) const {
    if (mode != KEYLOCK_OFF && mode != KEYLOCK_ON && mode != KEYLOCK_TOGGLE) {
        ARVASSERT(FALSE);
        return;
    }
    if (vk <= 0 || vk > 0xFF) {
        ARVASSERTINFO(FALSE, "vk= %d", vk);
        return;
    }
    BYTE state[256];
    memset(state, 0, sizeof(state));
    // The thread's key state follows the keyboard only as the thread reads
    // input; asking for one key brings it up to date first.
    GetKeyState(vk);
    if (!GetKeyboardState(state)) {
        LogitPrint("KEYBOARD::SetLockKey GetKeyboardState failed, rc= %lu\n", (unsigned long)GetLastError());
        return;
    }

    if (OSYS::GetWindowsVersion() == 0) {
        // Windows 95/98: the state byte itself switches the key.
        if (mode == KEYLOCK_OFF)
            state[vk] = 0;
        else if (mode == KEYLOCK_ON)
            state[vk] = 1;
        else
            state[vk] ^= 1;
        SetKeyboardState(state);
        return;
    }

    // The NT family: a press and a release of the key.
    int on = (state[vk] & 1) ? 1 : 0;
    if (mode == KEYLOCK_TOGGLE || on != mode) {
        keybd_event((BYTE)vk, 0x45, KEYEVENTF_EXTENDEDKEY, 0);
        keybd_event((BYTE)vk, 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    }
}

int KEYBOARD::GetLayoutCodePage() const {
    HKL layout = GetKeyboardLayout(0);
    LANGID language = LOWORD((ULONG_PTR)layout);
    char text[16];
    memset(text, 0, sizeof(text));
    int n = GetLocaleInfoA(MAKELCID(language, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, text,
                           (int)sizeof(text));
    if (n < 2)
        return -1;
    return atoi(text);
}

