// Accelerator translation and the characters of scan codes for KEYBOARD,
// kept with the window library: the keyboard module itself is also linked
// into programs without windows.
#include <windows.h>

#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/winkeys.h"

// ---- accelerators and scan codes -----------------------------------------------------------------

BOOL KEYBOARD::TranslateAccelerator(void *window, void *table, const void *message) {
    // Each key press gets one of three outcomes: plain F1 becomes WM_HELP, a matching table entry
    // becomes WM_COMMAND, and anything else returns FALSE so the caller goes on with the message.
    const MSG *msg = (const MSG *)message;
    HWND hwnd = (HWND)window;
    // Keys pressed with Alt arrive as WM_SYSKEYDOWN, so FALT entries need the second message kind.
    if (!msg || !hwnd || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    int vk = (int)msg->wParam;
    // The three modifier states are made exactly 0 or 1, because they are compared with == against
    // flag tests below.
    int shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    int ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    int alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    // This stands ahead of the table check, so F1 help works with a NULL table and an entry for
    // plain F1 is not reached.
    if (vk == VK_F1 && !shift && !ctrl && !alt) {
        HELPINFO hi;
        memset(&hi, 0, sizeof(hi));
        hi.cbSize = sizeof(hi);
        hi.iContextType = HELPINFO_WINDOW;
        HWND focus = GetFocus();
        hi.hItemHandle = focus ? focus : hwnd;
        hi.iCtrlId = GetDlgCtrlID((HWND)hi.hItemHandle);
        GetCursorPos(&hi.MousePos);
        SendMessageA(hwnd, WM_HELP, 0, (LPARAM)&hi);
        return TRUE;
    }
    if (!table)
        return FALSE;
    ACCEL entries[KEYBOARD_MAXACCELERATORS];
    int n = CopyAcceleratorTableA((HACCEL)table, entries, KEYBOARD_MAXACCELERATORS);
    if (n > KEYBOARD_MAXACCELERATORS)
        n = KEYBOARD_MAXACCELERATORS;
    int caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    for (int i = 0; i < n; i++) {
        const ACCEL &a = entries[i];
        int match;
        if (a.fVirt & FVIRTKEY) {
            match = a.key == vk && ((a.fVirt & FSHIFT) != 0) == shift && ((a.fVirt & FCONTROL) != 0) == ctrl &&
                    ((a.fVirt & FALT) != 0) == alt;
        } else {
            // A character entry: the letter as Caps Lock and Shift make it.
            int ch = 0;
            // Caps Lock and Shift cancel each other: with neither or both, 'A' (65) becomes 65 +
            // 32 = 97, 'a'; with just one it stays 65.
            if (vk >= 'A' && vk <= 'Z')
                ch = (caps != shift) ? vk : vk + ('a' - 'A');
            else if (vk >= '0' && vk <= '9' && !shift)
                ch = vk;
            // FSHIFT is not compared here, since Shift has already shaped ch.
            match = ch != 0 && a.key == ch && ((a.fVirt & FCONTROL) != 0) == ctrl && ((a.fVirt & FALT) != 0) == alt;
        }
        if (match) {
            // The 1 in the high word tells the receiver that the command came from an accelerator.
            // The first matching entry wins.
            SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return TRUE;
        }
    }
    return FALSE;
}

// Inverts OemKeyScan by trying the 256 character codes in turn; the lowest code that fits is
// taken, and 0 means no character.
unsigned int KEYBOARD::CharForScanCode(int scancode, int keymodifiers) {
    ARVASSERT((keymodifiers & ~KEYMOD_SHIFT)==0);
    int shift = (keymodifiers & KEYMOD_SHIFT) ? 1 : 0;
    for (int c = 0; c < 256; c++) {
        DWORD r = OemKeyScan((WORD)c);
        if (r == 0xFFFFFFFF)
            continue;
        if ((int)(r & 0xFFFF) != scancode)
            continue;
        // The high word holds the shift state: bit 0 is Shift, and higher bits such as Ctrl and
        // Alt rule the character out.
        DWORD state = (r >> 16) & 0xFFFF;
        if ((state & ~1u) != 0 || (int)(state & 1) != shift)
            continue;
        char oem = (char)c;
        wchar_t wide = 0;
        if (MultiByteToWideChar(437, 0, &oem, 1, &wide, 1) == 1)
            return (unsigned int)wide;
    }
    return 0;
}
