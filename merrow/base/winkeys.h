// Keyboard: one uniform key record for the keyboard messages of a window.
//
// KEYBOARD turns WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP,
// WM_SYSCHAR and WM_IME_CHAR into a KEYINFO: it tells a special key
// (function keys, cursor keys, Enter, Escape ...) from a character, gives the
// character in the keyboard layout's code page and as a UTF-16 value, folds
// the extended (E0-prefixed) keys onto scan codes of their own and reports
// the modifier keys. The window dispatcher hands the record to WINDOW::OnKey.
// It also reads and sets the lock keys and answers the code page of the
// thread's keyboard layout.
//
// One KEYBOARD exists per process (Instance, Release at program exit). The
// key table is process-wide: it is built from text pictures of a PC keyboard
// when the first object is made and stays until the process ends.
//
// The translation itself is platform-neutral (TranslateKeyboardMsg) and asks
// a KEYBOARDSYSTEM for the key states, the layout's code page and the
// multi-byte conversion; HandleKeyboardMsg, IsKeyDown, SetLockKey and
// GetLayoutCodePage use the running system (winkeys_win32.cpp, Windows only).
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"

// The keyboard messages (the system's WM_ values).
#define KEYMSG_KEYDOWN    0x0100
#define KEYMSG_KEYUP      0x0101
#define KEYMSG_CHAR       0x0102
#define KEYMSG_SYSKEYDOWN 0x0104
#define KEYMSG_SYSKEYUP   0x0105
#define KEYMSG_SYSCHAR    0x0106
#define KEYMSG_IME_CHAR   0x0286

// Bits of the message's lParam.
#define KEYLPARAM_REPEATMASK 0x0000FFFFu   // repeat count (the record keeps its low byte)
#define KEYLPARAM_SCANSHIFT  16            // scan code in bits 16-23
#define KEYLPARAM_EXTENDED   0x01000000u   // extended (E0-prefixed) key
#define KEYLPARAM_RELEASED   0x80000000u   // key released (transition state)

// KEYINFO::Flags.
#define KEYFLAG_UNICODE   0x0001u    // Char holds the UTF-16 value
#define KEYFLAG_CHAR      0x0002u    // a character
#define KEYFLAG_SPECIAL   0x0004u    // a special key: Key holds its virtual-key code
#define KEYFLAG_SCAN      0x0008u    // Scan is not 0
#define KEYFLAG_UPPER     0x0010u    // Shift held or Caps Lock on
#define KEYFLAG_CTRL      0x0020u    // Ctrl held
#define KEYFLAG_ALT       0x0040u    // Alt held
#define KEYFLAG_RELEASED  0x0100u    // key released
#define KEYFLAG_CHARSHIFT 9         // bits 9-16: the 8-bit character
#define KEYFLAG_CHARMASK  0x1FE00u

// KEYINFO::Modifiers: Flags bits 4-7 moved down to bits 0-3.
#define KEYMOD_SHIFT 0x01   // Shift held or Caps Lock on
#define KEYMOD_CTRL  0x02
#define KEYMOD_ALT   0x04

// The accelerator entries KEYBOARD::TranslateAccelerator looks at.
#define KEYBOARD_MAXACCELERATORS 128

// Kinds of KEYBOARD::IsKeyDown.
#define KEYKIND_SHIFT      16    // Shift held
#define KEYKIND_CTRL       17    // Ctrl held
#define KEYKIND_ALT        18    // Alt held
#define KEYKIND_NUMLOCK    144   // Num Lock on
#define KEYKIND_SCROLLLOCK 145   // Scroll Lock on
#define KEYKIND_CAPSLOCK   159   // Caps Lock on

// Modes of KEYBOARD::SetLockKey.
#define KEYLOCK_OFF    0
#define KEYLOCK_ON     1
#define KEYLOCK_TOGGLE 2

// The key record of one keyboard message.
struct KEYINFO {
    unsigned char Valid;        // 1 when the message gave a key event (Message not 0)
    int Message;                // the window message; 0 when it gave no key event
    unsigned int wParam;        // the message's wParam
    unsigned int lParam;        // the message's lParam, as it came
    unsigned int Flags;         // KEYFLAG_*
    unsigned short CodePage;    // the layout's code page when the character went through it, else 0
    unsigned char Repeat;       // low byte of the repeat count
    unsigned char Scan;         // scan code, extended keys folded onto their own codes
    unsigned short OemChar;     // the character in code page 437, or 0
    unsigned short Key;         // virtual-key code of a special key, else 0
    unsigned short Char;        // UTF-16 value when KEYFLAG_UNICODE is set
    unsigned char Modifiers;    // KEYMOD_*

    // The 8-bit character (Flags bits 9-16).
    unsigned char Char8() const {
        return (unsigned char)((Flags & KEYFLAG_CHARMASK) >> KEYFLAG_CHARSHIFT);
    }
};

// ---- key table ----------------------------------------------------------------

#define KEYBOARD_MAXKEYS      109   // entries of the key table
#define KEYBOARD_EXTENDEDKEYS 15    // keys that arrive with the extended-key flag

struct KEYTABLEENTRY {
    int ExtScan;   // scan code reported with the extended-key flag; 0 for other keys
    int Scan;      // the key's scan code (own codes 0x59-0x7C, 0xA0-0xA7 where a PC code can't name it)
    int Mac;       // Macintosh key code of the same key
    int Vk;        // virtual-key code of a special key; 0 for keys that produce characters
};

struct KEYTABLE {
    KEYTABLEENTRY Keys[KEYBOARD_MAXKEYS];
    int Count;

    // Fills the table from three pictures of one keyboard holding the same
    // fields in the same places: scan codes in hexadecimal, virtual-key codes
    // in hexadecimal, Macintosh key codes in decimal. Then marks the extended
    // keys. Inconsistent pictures are reported; the table then holds what
    // could be read.
    void Build(const char *scanpicture, const char *vkpicture, const char *macpicture);
    // Index of the first entry with this scan code, or -1.
    int FindScanCode(int code) const;
    // Index of the first extended key reported with this scan code, or -1
    // (also for 0: keys without the flag don't match).
    int FindExtendedScanCode(int code) const;
};

// ---- keyboard -----------------------------------------------------------------

// What the translation asks of the running system.
class KEYBOARDSYSTEM {
public:
    virtual ~KEYBOARDSYSTEM() {}
    // KEYKIND_SHIFT, _CTRL, _ALT, _CAPSLOCK ...: 1 or 0.
    virtual int IsKeyDown(int kind) = 0;
    // The ANSI code page of the thread's keyboard layout, -1 when unknown.
    virtual int GetLayoutCodePage() = 0;
    // count bytes of the code page as UTF-16; the number of units written
    // (at most room), 0 when they can't be converted.
    virtual int MultiByteToUnits(int codepage, const char *bytes, int count, UNICHAR *units,
                                 int room) = 0;
};

class KEYBOARD {
public:
    // The process-wide object, made on first use.
    static KEYBOARD *Instance();
    // Deletes the process-wide object (program exit); the key table stays.
    // A later Instance makes a new object.
    static void Release();

    // Fills the record from a keyboard message; 1 when it holds a key event,
    // else 0 (the message then belongs to the default procedure).
    int TranslateKeyboardMsg(KEYBOARDSYSTEM &system, unsigned int message,
                             unsigned long long wparam, long long lparam, KEYINFO *info) const;

    // Indices into the process-wide key table, -1 when none.
    int FindScanCode(int code) const;
    int FindExtendedScanCode(int code) const;

    // Backspace, Tab and Enter as characters: Ctrl+Enter 10, Ctrl+Backspace
    // 127, Ctrl+Tab none, else their own codes.
    static void MapControlChar(KEYINFO *info);
    // Tabs and line breaks made blanks, runs of blanks one blank, no blanks at the ends.
    static STRING CleanTableText(const char *text);
    // TRUE for the virtual-key codes that are special keys.
    static BOOL IsSpecialKey(unsigned int vk);
    // The process-wide key table (empty until the first object is made).
    static const KEYTABLE &KeyTable();

#ifdef _WIN32
    // TranslateKeyboardMsg with the calling thread's key state and layout.
    int HandleKeyboardMsg(unsigned int message, unsigned long long wparam, long long lparam,
                          KEYINFO *info) const;
    // KEYKIND_*: 1 held or on, else 0; other kinds are reported and give 0.
    int IsKeyDown(int kind) const;
    // Switches a lock key (virtual-key code) off, on or over (KEYLOCK_*).
    void SetLockKey(int vk, int mode) const;
    // The ANSI code page of the calling thread's keyboard layout, -1 when it can't be read.
    int GetLayoutCodePage() const;
    // A key message (MSG) for the window: F1 without modifiers sends WM_HELP;
    // else the key with its modifiers is looked up in the accelerator table
    // (HACCEL, its first KEYBOARD_MAXACCELERATORS entries; letters of
    // character entries follow Caps Lock and Shift) and a match sends
    // WM_COMMAND marked as from an accelerator. TRUE when something was sent.
    static BOOL TranslateAccelerator(void *window, void *table, const void *msg);
    // The Unicode character (through code page 437) of the OEM character
    // whose key is the scan code in the shift state (keymodifiers: 0 or
    // KEYMOD_SHIFT, anything else is reported); low 16 bits 0 when none.
    static unsigned int CharForScanCode(int scancode, int keymodifiers);
#endif

private:
    KEYBOARD();
    virtual ~KEYBOARD();
    KEYBOARD(const KEYBOARD &);
    KEYBOARD &operator=(const KEYBOARD &);
};
