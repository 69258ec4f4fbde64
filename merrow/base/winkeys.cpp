// Keyboard: the key table, the singleton and the translation of keyboard
// messages into key records. Platform-neutral: the system's side (key state,
// layout, multi-byte conversion) comes through KEYBOARDSYSTEM.
#include "merrow/base/winkeys.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/stringarray.h"

namespace {

// ---- the pictures of the keyboard -------------------------------------------------
//
// Three pictures of one keyboard with the same 109 fields in the same places,
// read row by row, left to right:
//   Esc F1-F12 | PrintScreen ScrollLock Pause | F16-F19
//   ` 1-0 - = Backspace | Insert Home PageUp | NumLock pad/ pad* pad-
//   Tab Q-P [ ] \ | Delete End PageDown | pad7 pad8 pad9 pad+
//   CapsLock A-L ; ' Enter | pad4 pad5 pad6
//   Shift <> Z-M , . / RightShift | Up | pad1 pad2 pad3 padEnter
//   Ctrl Win Alt Space RightAlt RightWin Menu RightCtrl | Left Down Right | pad0 pad.
// The keys that a PC scan code can't name on its own (the extended keys, the
// Windows keys, Pause and the extra function keys) have codes of their own.

// Scan codes, hexadecimal.
const char kScanPicture[] =
    "01    3B 3C 3D 3E  3F 40 41 42  43 44 57 58     7C 46 59     A0 A1 A2 A3\n"
    "29 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E       68 60 62     45 5C 37 4A\n"
    "0F  10 11 12 13 14 15 16 17 18 19 1A 1B 2B      69 65 67     47 48 49 4E\n"
    "3A   1E 1F 20 21 22 23 24 25 26 27 28  1C                    4B 4C 4D\n"
    "2A 56 2C 2D 2E 2F 30 31 32 33 34 35    36          61        4F 50 51 5A\n"
    "1D 6A 38        39        5E 6B 6C 5B           63 66 64     52 53\n";

// Virtual-key codes of the special keys, hexadecimal; 00 for keys that
// produce characters and for the modifiers.
const char kVkPicture[] =
    "1B    70 71 72 73  74 75 76 77  78 79 7A 7B     2C 91 13     7F 80 81 82\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 08       2D 24 21     90 00 00 00\n"
    "09  00 00 00 00 00 00 00 00 00 00 00 00 00      2E 23 22     00 00 00 00\n"
    "14   00 00 00 00 00 00 00 00 00 00 00  0D                    00 00 00\n"
    "00 00 00 00 00 00 00 00 00 00 00 00    00          26        00 00 00 0D\n"
    "00 00 00        00        00 00 5D 00           25 28 27     00 00\n";

// Macintosh key codes, decimal with three digits.
const char kMacPicture[] =
    "053   122 120 099 118  096 097 098 100  101 109 103 111     105 107 113     106 064 079 080\n"
    "050 018 019 020 021 023 022 026 028 025 029 027 024 051     114 115 116     071 075 067 078\n"
    "048  012 013 014 015 017 016 032 034 031 035 033 030 042   117 119 121     089 091 092 069\n"
    "057   000 001 002 003 005 004 038 040 037 041 039  036                     086 087 088\n"
    "056 010 006 007 008 009 011 045 046 043 047 044    056         126          083 084 085 076\n"
    "059 055 058        049        058 054 110 059           123 125 124         082 065\n";

// The extended keys: the scan code reported with the extended-key flag and
// the key's scan code in the table.
struct EXTSCANPAIR {
    unsigned short extscan;
    unsigned short scan;
};
const EXTSCANPAIR extscan2scancode[KEYBOARD_EXTENDEDKEYS] = {
    {0x52, 0x68},   // Insert
    {0x53, 0x69},   // Delete
    {0x47, 0x60},   // Home
    {0x4F, 0x65},   // End
    {0x49, 0x62},   // Page Up
    {0x51, 0x67},   // Page Down
    {0x35, 0x5C},   // keypad /
    {0x1C, 0x5A},   // keypad Enter
    {0x37, 0x7C},   // Print Screen
    {0x4B, 0x63},   // Left
    {0x48, 0x61},   // Up
    {0x4D, 0x64},   // Right
    {0x50, 0x66},   // Down
    {0x38, 0x5E},   // right Alt
    {0x1D, 0x5B},   // right Ctrl
};

// The special keys: their key-down and key-up messages are key events.
const unsigned short kSpecialKeys[] = {
    0x10, 0x11, 0x12,                                                   // Shift, Ctrl, Alt
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,   // F1-F12
    0x1B, 0x08, 0x09, 0x0D,                                             // Escape, Backspace, Tab, Enter
    0x2E, 0x2D, 0x21, 0x22, 0x23, 0x24,                                 // Delete, Insert, Page Up/Down, End, Home
    0x26, 0x28, 0x25, 0x27,                                             // Up, Down, Left, Right
    0x91, 0x90, 0x13, 0x03, 0x2C, 0x0C,   // Scroll Lock, Num Lock, Pause, Cancel, Print Screen, Clear
    0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,               // OEM specific
    0x00,
};

// Scan codes whose characters arrive as special keys: Escape, Backspace,
// Tab, Enter, keypad Enter.
const int kNoCharScans[] = {0x01, 0x0E, 0x0F, 0x1C, 0x5A};

// The process-wide key table: built by the first KEYBOARD, then only read.
KEYTABLE gKeyTable;

// The instance and the lock that makes and releases it. The lock is made on
// first use and never destroyed, so Release works at any point of the exit.
std::atomic<KEYBOARD *> gInstance(nullptr);
std::atomic<CRITSECT *> gInstanceLock(nullptr);

CRITSECT *InstanceLock() {
    CRITSECT *lock = gInstanceLock.load(std::memory_order_acquire);
    if (lock)
        return lock;
    CRITSECT *fresh = new CRITSECT();
    CRITSECT *expected = nullptr;
    if (gInstanceLock.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return fresh;
    delete fresh;   // another thread was first
    return expected;
}

bool IsAsciiLetter(unsigned int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned int c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(unsigned int c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

// The fields of one picture.
class PICTUREFIELDS : public STRINGARRAY {
public:
    explicit PICTUREFIELDS(const char *picture) : STRINGARRAY(0) {
        STRING clean = KEYBOARD::CleanTableText(picture);
        if (clean.IsEmpty())
            return;
        STRINGARRAY fields(clean, " ");
        for (int i = 0; i < fields.GetItemCount(); i++)
            AddItem(*fields.GetItem(i));
    }
    int NumItems() const { return GetItemCount(); }
    int Number(int i, int base) const {
        const STRING *field = GetItem(i);
        if (!field || !field->Buffer)
            return 0;
        return (int)strtol(field->Buffer, NULL, base);
    }
};

void SetChar8(KEYINFO *info, unsigned int c) {
    info->Flags = (info->Flags & ~KEYFLAG_CHARMASK) | ((c & 0xFFu) << KEYFLAG_CHARSHIFT);
}

} // namespace

// ---- key table ----------------------------------------------------------------------

void KEYTABLE::Build(const char *scanpicture, const char *vkpicture, const char *macpicture) {
    memset(Keys, 0, sizeof(Keys));
    Count = 0;

    PICTUREFIELDS s(scanpicture);
    PICTUREFIELDS w(vkpicture);
    PICTUREFIELDS d(macpicture);
    ARVASSERT(s.NumItems()==d.NumItems());
    ARVASSERT(s.NumItems()==w.NumItems());
    ARVASSERT(w.NumItems()<=KEYBOARD_MAXKEYS);

    // Entry i takes field i of each picture; a shorter picture ends the table.
    for (int i = 0; i < w.NumItems() && i < s.NumItems() && i < d.NumItems() &&
                    Count < KEYBOARD_MAXKEYS;
         i++) {
        KEYTABLEENTRY &key = Keys[Count];
        key.ExtScan = 0;
        key.Scan = s.Number(i, 16);
        key.Vk = w.Number(i, 16);
        key.Mac = d.Number(i, 10);   // three digits with leading zeros: decimal, not octal
        Count++;
    }

    for (int i = 0; i < KEYBOARD_EXTENDEDKEYS; i++) {
        int keyidx = FindScanCode(extscan2scancode[i].scan);
        ARVASSERT(keyidx!=-1);
        if (keyidx != -1)
            Keys[keyidx].ExtScan = extscan2scancode[i].extscan;
    }
    for (int i = 0; i < KEYBOARD_EXTENDEDKEYS; i++) {
        int idx = FindExtendedScanCode(extscan2scancode[i].extscan);
        ARVASSERT(idx!=-1);
        if (idx == -1)
            continue;
        int oldscan = Keys[idx].Scan;
        ARVASSERT(oldscan==extscan2scancode[i].scan);
    }
}

int KEYTABLE::FindScanCode(int code) const {
    for (int i = 0; i < Count && i < KEYBOARD_MAXKEYS; i++)
        if (Keys[i].Scan == code)
            return i;
    return -1;
}

int KEYTABLE::FindExtendedScanCode(int code) const {
    // Keys without the extended flag carry 0 here: 0 names none of them.
    if (code == 0)
        return -1;
    for (int i = 0; i < Count && i < KEYBOARD_MAXKEYS; i++)
        if (Keys[i].ExtScan == code)
            return i;
    return -1;
}

// ---- KEYBOARD: instance and construction ---------------------------------------------

KEYBOARD *KEYBOARD::Instance() {
    KEYBOARD *p = gInstance.load(std::memory_order_acquire);
    if (p)
        return p;
    CRITSECT *lock = InstanceLock();
    lock->Enter();
    p = gInstance.load(std::memory_order_relaxed);
    if (!p) {
        p = new KEYBOARD();
        gInstance.store(p, std::memory_order_release);
    }
    lock->Leave();
    return p;
}

void KEYBOARD::Release() {
    CRITSECT *lock = InstanceLock();
    lock->Enter();
    KEYBOARD *p = gInstance.exchange(nullptr, std::memory_order_acq_rel);
    delete p;
    lock->Leave();
}

KEYBOARD::KEYBOARD() {
    LogitPrint("KEYBOARD::KEYBOARD\n");
    // Made under the instance lock: one thread builds, the others see the
    // complete table through the published instance.
    if (gKeyTable.Count == 0)
        gKeyTable.Build(kScanPicture, kVkPicture, kMacPicture);
    LogitPrint("KEYBOARD::KEYBOARD done\n");
}

KEYBOARD::~KEYBOARD() {
    LogitPrint("KEYBOARD::~KEYBOARD\n");
    LogitPrint("KEYBOARD::~KEYBOARD done\n");
}

const KEYTABLE &KEYBOARD::KeyTable() { return gKeyTable; }

int KEYBOARD::FindScanCode(int code) const { return gKeyTable.FindScanCode(code); }

int KEYBOARD::FindExtendedScanCode(int code) const { return gKeyTable.FindExtendedScanCode(code); }

// ---- helpers ----------------------------------------------------------------------------

STRING KEYBOARD::CleanTableText(const char *text) {
    text = CheckNullText(text, "KEYBOARD::CleanTableText");
    STRING out("");
    bool pending = false;   // a blank waits for the next field
    for (const char *p = text; *p; p++) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            pending = out.NotEmpty();
            continue;
        }
        if (pending)
            out.Append(" ", 1);
        pending = false;
        out.Append(&c, 1);
    }
    return out;
}

BOOL KEYBOARD::IsSpecialKey(unsigned int vk) {
    for (unsigned short key : kSpecialKeys)
        if (key == vk)
            return TRUE;
    return FALSE;
}

void KEYBOARD::MapControlChar(KEYINFO *info) {
    if (!info)
        return;
    bool ctrl = (info->Flags & KEYFLAG_CTRL) != 0;
    unsigned int c;
    switch (info->Key) {
    case 0x08: c = ctrl ? 127 : 0x08; break;   // Backspace
    case 0x09: c = ctrl ? 0 : 0x09; break;     // Tab
    case 0x0D: c = ctrl ? 10 : 0x0D; break;    // Enter
    default: return;
    }
    if (c == 0)
        return;
    info->Char = (unsigned short)c;
    SetChar8(info, c);
    info->OemChar = (unsigned short)c;
    info->Flags |= KEYFLAG_UNICODE | KEYFLAG_CHAR;
}

// ---- translation ----------------------------------------------------------------------------

int KEYBOARD::TranslateKeyboardMsg(KEYBOARDSYSTEM &system, unsigned int message,
                                   unsigned long long wparam, long long lparam,
                                   KEYINFO *info) const {
    if (!info) {
        ARVASSERT(info!=NULL);
        return 0;
    }
    memset(info, 0, sizeof(*info));
    const unsigned int wp = (unsigned int)wparam;
    const unsigned int lp = (unsigned int)lparam;
    info->Message = (int)message;
    info->wParam = wp;
    info->lParam = lp;

    const bool upper = system.IsKeyDown(KEYKIND_SHIFT) || system.IsKeyDown(KEYKIND_CAPSLOCK);
    const bool ctrl = system.IsKeyDown(KEYKIND_CTRL) != 0;
    const bool alt = system.IsKeyDown(KEYKIND_ALT) != 0;
    if (upper)
        info->Flags |= KEYFLAG_UPPER;
    if (ctrl)
        info->Flags |= KEYFLAG_CTRL;
    if (alt)
        info->Flags |= KEYFLAG_ALT;

    const unsigned int scan = (lp >> KEYLPARAM_SCANSHIFT) & 0xFF;
    const int extended = (lp & KEYLPARAM_EXTENDED) ? 1 : 0;
    LogitPrint("KEYBOARD::HandleKeyboardMsg WM_KEY msg= %04x, mp1= %p, mp2= %p, scan= %02x, ext= %d\n",
               message, (void *)(uintptr_t)wparam, (void *)(intptr_t)lparam, scan, extended);

    // Extended keys get the scan code of their own entry.
    unsigned int work = lp;
    if (extended) {
        int idx = FindExtendedScanCode((int)scan);
        if (idx != -1) {
            work &= ~(KEYLPARAM_EXTENDED | (0xFFu << KEYLPARAM_SCANSHIFT));
            work |= ((unsigned int)gKeyTable.Keys[idx].Scan & 0xFF) << KEYLPARAM_SCANSHIFT;
        }
    }
    const unsigned int workscan = (work >> KEYLPARAM_SCANSHIFT) & 0xFF;

    // Ctrl with a digit or punctuation key: the system sends no character,
    // so the key itself is the character. A special key stays a special key
    // (Ctrl+F12 is not the character "{"), and an IME character keeps its
    // own conversion.
    const unsigned int low = wp & 0xFF;
    unsigned int handleas = message;
    if (low >= 0x30 && !IsAsciiLetter(low) && ctrl && !upper && !alt &&
        message != KEYMSG_IME_CHAR && !(wparam <= 0xFF && IsSpecialKey(wp)))
        handleas = KEYMSG_CHAR;

    if (handleas == KEYMSG_IME_CHAR) {
        LogitPrint("KEYBOARD::HandleKeyboardMsg WM_IME_CHAR\n");
        int cp = system.GetLayoutCodePage();
        LogitPrint("KEYBOARD::HandleKeyboardMsg WM_IME_CHAR cp= %d\n", cp);
        char bytes[2] = {(char)((wp >> 8) & 0xFF), (char)(wp & 0xFF)};
        UNICHAR wsz[32];
        memset(wsz, 0, sizeof(wsz));
        int howmany = system.MultiByteToUnits(cp, bytes, 2, wsz, 32);
        LogitPrint("KEYBOARD::HandleKeyboardMsg WM_IME_CHAR MultiByteToWideChar howmany= %d, wsz[0]= %04x\n",
                   howmany, (unsigned int)wsz[0]);
        if (howmany == 1) {
            info->Flags |= KEYFLAG_UNICODE | KEYFLAG_CHAR;
            SetChar8(info, 0);
            info->Char = wsz[0];
            info->OemChar = 0;
        } else {
            info->Message = 0;
        }
    } else if (handleas == KEYMSG_CHAR || handleas == KEYMSG_SYSCHAR) {
        bool nochar = false;
        for (int s : kNoCharScans)
            if ((int)workscan == s)
                nochar = true;
        if (nochar) {
            info->Message = 0;   // these keys arrive as special keys
        } else if (wparam > 0xFFFF) {
            // No character of the system is that large: a forged message.
            LogitPrint("KEYBOARD::HandleKeyboardMsg character %p refused\n", (void *)(uintptr_t)wparam);
            info->Message = 0;
        } else if (wparam >= 0x100) {
            info->Flags |= KEYFLAG_UNICODE | KEYFLAG_CHAR;
            SetChar8(info, 0);
            info->Char = (unsigned short)wparam;
            info->OemChar = 0;
        } else {
            info->Flags |= KEYFLAG_CHAR;
            SetChar8(info, wp);
            info->OemChar = AnsiToOemTable[wp & 0xFF];
            int cp = system.GetLayoutCodePage();
            LogitPrint("KEYBOARD::HandleKeyboardMsg cp= %d\n", cp);
            if (cp > 0) {
                const UNICODE *tables = UNICODE::Instance();
                if (tables->GetCodePageInfo(cp) != NULL) {
                    info->CodePage = (unsigned short)cp;
                    UNICHAR unit = tables->ToUnicode((unsigned char)wp, cp);
                    if (unit > 0xFF) {
                        info->Flags |= KEYFLAG_UNICODE;
                        info->Char = unit;
                    }
                }
            }
        }
    } else {
        bool special = wparam <= 0xFF && IsSpecialKey(wp);
        bool ctrldigit = IsAsciiDigit(wp) && wparam <= 0xFF && upper && ctrl && !alt;
        if (ctrldigit || special) {
            info->Flags |= KEYFLAG_SPECIAL;
            info->Key = (unsigned short)wp;
            MapControlChar(info);
        }
        if (info->Key == 0)
            info->Message = 0;
    }

    info->Scan = (unsigned char)workscan;
    info->Repeat = (unsigned char)(work & 0xFF);
    if (info->Scan != 0)
        info->Flags |= KEYFLAG_SCAN;
    if (lp & KEYLPARAM_RELEASED)
        info->Flags |= KEYFLAG_RELEASED;

    // Ctrl and Alt together (AltGr): a letter or digit key is a character
    // event with both modifiers; a character typed with AltGr is a plain
    // character.
    if (alt && ctrl) {
        if (info->Message == 0 && info->Char8() == 0 && IsAsciiAlnum(low)) {
            info->Message = (int)message;
            SetChar8(info, low);
            info->OemChar = (unsigned short)low;
        }
        if (IsAsciiAlnum(info->Char8()))
            info->Flags |= KEYFLAG_CHAR;
        else if (info->Flags & KEYFLAG_CHAR)
            info->Flags &= ~(unsigned int)(KEYFLAG_CTRL | KEYFLAG_ALT);
    }

    info->Modifiers = (unsigned char)((info->Flags >> 4) & 0x0F);
    info->Valid = info->Message != 0 ? 1 : 0;
    return info->Valid;
}
