// KEYBOARD on the running system (Windows only): the key state of the test
// thread set with SetKeyboardState, key messages posted to a window and
// turned into characters by TranslateMessage, the keyboard layout's code
// page and the lock keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/unicode.h"
#include "merrow/base/winkeys.h"

namespace {

// Bits of the modifier mask that HoldKeys turns into key state bytes. ALTGR is a bit of its own
// and not CTRL | ALT, because it stands for the right Alt key where ALT stands for the left one.
enum { SHIFT = 1, CTRL = 2, ALT = 4, CAPS = 8, ALTGR = 16 };

// The key state of the test thread with the given keys held.
void HoldKeys(int modifiers) {
    // The state starts with no key held and no lock on, so a call also releases what an earlier
    // step had set; HoldKeys(0) is used for that.
    BYTE state[256];
    memset(state, 0, sizeof(state));
    // 0x80 is the high bit of a state byte, which says the key is down. SetKeyboardState stores
    // the bytes as given, so the general code and the left-hand code are both filled in here.
    if (modifiers & SHIFT)
        state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
    if (modifiers & CTRL)
        state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
    if (modifiers & ALT)
        state[VK_MENU] = state[VK_LMENU] = 0x80;
    // AltGr shows up as left Ctrl together with right Alt, hence four bytes: the two general
    // codes, VK_LCONTROL and VK_RMENU.
    if (modifiers & ALTGR)
        state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_MENU] = state[VK_RMENU] = 0x80;
    // A lock key is on when the low bit is set, whether or not the key is held, so this is 0x01
    // and not 0x80.
    if (modifiers & CAPS)
        state[VK_CAPITAL] = 0x01;
    // A failure is recorded but leaves only this helper; the calling test goes on.
    ASSERT_TRUE(SetKeyboardState(state));
}

// One message as the window received it, with the return value and the KEYINFO of
// HandleKeyboardMsg. CaptureProc clears it with memset, so it must stay plain data.
struct CAPTURED {
    UINT Message;
    WPARAM wParam;
    LPARAM lParam;
    KEYINFO Info;
    int Result;
};
// Connects the window procedure, a plain function, with the vector of the running test. The
// fixture owns the vector; the pointer is set in SetUp and reset in TearDown.
std::vector<CAPTURED> *gCaptured = nullptr;

// The window procedure hands every keyboard message to the keyboard object
// as the window dispatcher does.
LRESULT CALLBACK CaptureProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_IME_CHAR: {
        CAPTURED c;
        // Gives the fields of Info a defined zero, whatever the handler fills in for a message it
        // refuses.
        memset(&c, 0, sizeof(c));
        c.Message = msg;
        c.wParam = wp;
        c.lParam = lp;
        // DispatchMessageA calls this procedure on the test thread, so the handler meets the key
        // state that HoldKeys set for that thread.
        c.Result = KEYBOARD::Instance()->HandleKeyboardMsg(msg, wp, lp, &c.Info);
        if (gCaptured)
            gCaptured->push_back(c);
        // Key messages stop here and don't reach DefWindowProcA, which would turn the Alt+F4 case
        // into a close command for the window.
        return 0;
    }
    default: return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

// Gives each test a window on its own thread. Press sets the key state, posts one message and
// pumps the queue; CaptureProc then fills Captured.
class KeyboardWin32 : public testing::Test {
protected:
    BYTE Saved[256];
    HWND Window = NULL;
    std::vector<CAPTURED> Captured;

    void SetUp() override {
        GetKeyboardState(Saved);
        WNDCLASSA wc;
        memset(&wc, 0, sizeof(wc));
        wc.lpfnWndProc = CaptureProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "OndelKeyCapture";
        // The class is not unregistered between tests, so a later registration in the same process
        // fails because the name exists. The result is ignored and CreateWindowExA uses the class
        // already there.
        RegisterClassA(&wc);   // an ANSI window, as the framework's
        // HWND_MESSAGE makes a message-only window: it isn't shown and takes no focus, which is
        // enough because the tests post to it directly.
        Window = CreateWindowExA(0, "OndelKeyCapture", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
        ASSERT_NE((HWND)NULL, Window);
        gCaptured = &Captured;
    }
    void TearDown() override {
        gCaptured = nullptr;
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the window may be
        // missing here.
        if (Window)
            DestroyWindow(Window);
        SetKeyboardState(Saved);
    }

    // TranslateMessage posts the character message to the same queue, so a later turn of this loop
    // picks it up and the key message is recorded first. The loop ends when the queue is empty.
    void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // Posts one key message as the system would and lets TranslateMessage add
    // the character messages of the key; returns what the window received.
    std::vector<CAPTURED> Press(UINT message, int vk, int modifiers, int scan = -1, bool extended = false) {
        // Must come before Pump, because TranslateMessage reads the thread's key state to choose
        // the character: 'A' gives 'a' or, with Shift, 'A'.
        HoldKeys(modifiers);
        // A negative scan code asks the current layout for it. Cases with an extended key pass
        // theirs, since the virtual key alone doesn't say which of two keys is meant.
        if (scan < 0)
            scan = (int)MapVirtualKeyA((UINT)vk, MAPVK_VK_TO_VSC);
        // The low word is the repeat count and bits 16 to 23 hold the scan code: Enter with 0x1C
        // gives 0x001C0001.
        unsigned int lp = 1u | ((unsigned int)scan << 16);
        // Bit 24 marks an extended key, which turns the keypad's Enter into 0x011C0001.
        if (extended)
            lp |= 0x01000000u;
        if (modifiers & (ALT | ALTGR))
            lp |= 0x20000000u;   // context code: Alt held
        // Bits 30 and 31 say that the key was down before and is now going up; F1 released becomes
        // 0xC03B0001.
        if (message == WM_KEYUP || message == WM_SYSKEYUP)
            lp |= 0xC0000000u;
        Captured.clear();
        PostMessageA(Window, message, (WPARAM)vk, (LPARAM)(LONG)lp);
        Pump();
        return Captured;
    }
};

struct EXPECTED {
    UINT Message;
    bool Valid;
    int Key;
    int Char8;
    int Scan;
    unsigned int FlagsSet;     // flags that must be set
    unsigned int FlagsClear;   // flags that must not be set
};

// Serves as FlagsClear for keys without modifiers, and as a mask where a test compares the
// modifier flags exactly.
const unsigned int kMods = KEYFLAG_UPPER | KEYFLAG_CTRL | KEYFLAG_ALT;

// Expected lists the messages in order of arrival. Enter is reported with WM_KEYDOWN and its
// WM_CHAR is refused; for the letter a it is the other way round, so one key stroke gives one
// event.
TEST_F(KeyboardWin32, KeyMessagesAsTheSystemSendsThem) {
    struct {
        const char *Name;
        UINT Message;
        int Vk, Modifiers, Scan;
        bool Extended;
        std::vector<EXPECTED> Expected;
    } cases[] = {
        {"Enter", WM_KEYDOWN, VK_RETURN, 0, -1, false,
         {{WM_KEYDOWN, true, 0x0D, 13, 0x1C, KEYFLAG_SPECIAL | KEYFLAG_CHAR | KEYFLAG_UNICODE, kMods},
          {WM_CHAR, false, 0, 0, 0x1C, 0, 0}}},
        {"keypad Enter", WM_KEYDOWN, VK_RETURN, 0, 0x1C, true,
         {{WM_KEYDOWN, true, 0x0D, 13, 0x5A, KEYFLAG_SPECIAL | KEYFLAG_CHAR, kMods},
          {WM_CHAR, false, 0, 0, 0x5A, 0, 0}}},
        {"Ctrl+Enter", WM_KEYDOWN, VK_RETURN, CTRL, -1, false,
         {{WM_KEYDOWN, true, 0x0D, 10, 0x1C, KEYFLAG_SPECIAL | KEYFLAG_CHAR | KEYFLAG_CTRL, 0},
          {WM_CHAR, false, 0, 0, 0x1C, 0, 0}}},
        {"Escape", WM_KEYDOWN, VK_ESCAPE, 0, -1, false,
         {{WM_KEYDOWN, true, 0x1B, 0, 0x01, KEYFLAG_SPECIAL, KEYFLAG_CHAR}, {WM_CHAR, false, 0, 0, 0x01, 0, 0}}},
        {"Backspace", WM_KEYDOWN, VK_BACK, 0, -1, false,
         {{WM_KEYDOWN, true, 0x08, 8, 0x0E, KEYFLAG_SPECIAL | KEYFLAG_CHAR, 0}, {WM_CHAR, false, 0, 0, 0x0E, 0, 0}}},
        {"Tab", WM_KEYDOWN, VK_TAB, 0, -1, false,
         {{WM_KEYDOWN, true, 0x09, 9, 0x0F, KEYFLAG_SPECIAL | KEYFLAG_CHAR, 0}, {WM_CHAR, false, 0, 0, 0x0F, 0, 0}}},
        {"a", WM_KEYDOWN, 'A', 0, -1, false,
         {{WM_KEYDOWN, false, 0, 0, 0x1E, 0, 0}, {WM_CHAR, true, 0, 'a', 0x1E, KEYFLAG_CHAR, kMods}}},
        {"Shift+a", WM_KEYDOWN, 'A', SHIFT, -1, false,
         {{WM_KEYDOWN, false, 0, 0, 0x1E, 0, 0}, {WM_CHAR, true, 0, 'A', 0x1E, KEYFLAG_CHAR | KEYFLAG_UPPER, 0}}},
        {"Caps Lock+a", WM_KEYDOWN, 'A', CAPS, -1, false,
         {{WM_KEYDOWN, false, 0, 0, 0x1E, 0, 0}, {WM_CHAR, true, 0, 'A', 0x1E, KEYFLAG_CHAR | KEYFLAG_UPPER, 0}}},
        {"Ctrl+A", WM_KEYDOWN, 'A', CTRL, -1, false,
         {{WM_KEYDOWN, false, 0, 0, 0x1E, 0, 0}, {WM_CHAR, true, 0, 0x01, 0x1E, KEYFLAG_CHAR | KEYFLAG_CTRL, 0}}},
        {"Ctrl+1", WM_KEYDOWN, '1', CTRL, -1, false,
         {{WM_KEYDOWN, true, 0, '1', 0x02, KEYFLAG_CHAR | KEYFLAG_CTRL, KEYFLAG_SPECIAL}}},
        {"Ctrl+Shift+1", WM_KEYDOWN, '1', CTRL | SHIFT, -1, false,
         {{WM_KEYDOWN, true, '1', 0, 0x02, KEYFLAG_SPECIAL | KEYFLAG_CTRL | KEYFLAG_UPPER, KEYFLAG_CHAR}}},
        {"Ctrl+F12", WM_KEYDOWN, VK_F12, CTRL, -1, false,
         {{WM_KEYDOWN, true, 0x7B, 0, 0x58, KEYFLAG_SPECIAL | KEYFLAG_CTRL, KEYFLAG_CHAR}}},
        {"right Ctrl", WM_KEYDOWN, VK_CONTROL, CTRL, 0x1D, true,
         {{WM_KEYDOWN, true, 0x11, 0, 0x5B, KEYFLAG_SPECIAL | KEYFLAG_CTRL, KEYFLAG_CHAR}}},
        {"Up arrow", WM_KEYDOWN, VK_UP, 0, 0x48, true,
         {{WM_KEYDOWN, true, 0x26, 0, 0x61, KEYFLAG_SPECIAL | KEYFLAG_SCAN, KEYFLAG_CHAR}}},
        {"keypad 8 without Num Lock", WM_KEYDOWN, VK_UP, 0, 0x48, false,
         {{WM_KEYDOWN, true, 0x26, 0, 0x48, KEYFLAG_SPECIAL, KEYFLAG_CHAR}}},
        {"F1 released", WM_KEYUP, VK_F1, 0, -1, false,
         {{WM_KEYUP, true, 0x70, 0, 0x3B, KEYFLAG_SPECIAL | KEYFLAG_RELEASED, KEYFLAG_CHAR}}},
        {"Alt+X", WM_SYSKEYDOWN, 'X', ALT, -1, false,
         {{WM_SYSKEYDOWN, false, 0, 0, 0x2D, 0, 0}, {WM_SYSCHAR, true, 0, 'x', 0x2D, KEYFLAG_CHAR | KEYFLAG_ALT, KEYFLAG_CTRL}}},
        {"Alt+F4", WM_SYSKEYDOWN, VK_F4, ALT, -1, false,
         {{WM_SYSKEYDOWN, true, 0x73, 0, 0x3E, KEYFLAG_SPECIAL | KEYFLAG_ALT, KEYFLAG_CHAR}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<CAPTURED> got = Press(c.Message, c.Vk, c.Modifiers, c.Scan, c.Extended);
        // Fatal because the loop below indexes both vectors with the same i.
        ASSERT_EQ(c.Expected.size(), got.size());
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE(testing::Message() << "message " << i << " " << std::hex << got[i].Message << " wParam "
                                            << got[i].wParam);
            const EXPECTED &e = c.Expected[i];
            const KEYINFO &info = got[i].Info;
            EXPECT_EQ(e.Message, got[i].Message);
            EXPECT_EQ(e.Valid ? 1 : 0, got[i].Result);
            EXPECT_EQ(e.Valid ? (int)e.Message : 0, info.Message);
            EXPECT_EQ((unsigned int)got[i].wParam, info.wParam);
            EXPECT_EQ((unsigned int)got[i].lParam, info.lParam);
            EXPECT_EQ(e.Key, info.Key);
            EXPECT_EQ(e.Char8, info.Char8());
            // For extended keys the reported scan code differs from the posted one: keypad Enter
            // goes in as 0x1C and comes out as 0x5A, the Up arrow as 0x48 and 0x61.
            EXPECT_EQ(e.Scan, info.Scan);
            EXPECT_EQ(1, info.Repeat);
            EXPECT_EQ(e.FlagsSet, info.Flags & e.FlagsSet);
            EXPECT_EQ(0u, info.Flags & e.FlagsClear);
        }
    }
}

TEST_F(KeyboardWin32, AltGrKeyThenItsCharacter) {
    // AltGr+Q as a German layout sends it: the key with Ctrl and Alt held,
    // then the at sign.
    HoldKeys(ALTGR);
    KEYBOARD *kb = KEYBOARD::Instance();
    KEYINFO down, at;
    memset(&down, 0, sizeof(down));
    memset(&at, 0, sizeof(at));
    // The handler is called directly, so no German layout is needed. 0x20100001 is repeat count 1,
    // scan code 0x10 and bit 29 for Alt held.
    EXPECT_EQ(1, kb->HandleKeyboardMsg(WM_KEYDOWN, 'Q', 0x20100001, &down));
    EXPECT_EQ('Q', down.Char8());
    EXPECT_TRUE(down.Flags & KEYFLAG_CHAR);
    EXPECT_EQ(KEYFLAG_CTRL | KEYFLAG_ALT, down.Flags & kMods);
    EXPECT_EQ(KEYMOD_CTRL | KEYMOD_ALT, down.Modifiers);
    EXPECT_EQ(1, kb->HandleKeyboardMsg(WM_CHAR, '@', 0x20100001, &at));
    EXPECT_EQ('@', at.Char8());
    EXPECT_TRUE(at.Flags & KEYFLAG_CHAR);
    // Ctrl and Alt are still held in the key state, but they went into making the at sign, so the
    // character must not look like a Ctrl+Alt shortcut.
    EXPECT_EQ(0u, at.Flags & kMods);
    EXPECT_EQ(0, at.Modifiers);
}

TEST_F(KeyboardWin32, KeyStates) {
    KEYBOARD *kb = KEYBOARD::Instance();
    struct {
        int Kind, Vk;
        BYTE Yes, No;   // state bytes: held (high bit) or on (toggle bit)
    } cases[] = {
        {KEYKIND_SHIFT, VK_SHIFT, 0x80, 0x01},      {KEYKIND_CTRL, VK_CONTROL, 0x80, 0x01},
        {KEYKIND_ALT, VK_MENU, 0x80, 0x01},         {KEYKIND_NUMLOCK, VK_NUMLOCK, 0x01, 0x80},
        {KEYKIND_SCROLLLOCK, VK_SCROLL, 0x01, 0x80}, {KEYKIND_CAPSLOCK, VK_CAPITAL, 0x01, 0x80},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Kind);
        BYTE state[256];
        memset(state, 0, sizeof(state));
        ASSERT_TRUE(SetKeyboardState(state));
        EXPECT_EQ(0, kb->IsKeyDown(c.Kind));
        // Sets the wrong bit first: a Shift byte of 0x01 is toggled but not held, and a Caps Lock
        // byte of 0x80 is held but not on. Both must read as 0.
        state[c.Vk] = c.No;
        ASSERT_TRUE(SetKeyboardState(state));
        EXPECT_EQ(0, kb->IsKeyDown(c.Kind));
        state[c.Vk] = c.Yes;
        ASSERT_TRUE(SetKeyboardState(state));
        EXPECT_EQ(1, kb->IsKeyDown(c.Kind));
        // No other kind sees the key.
        for (const auto &o : cases)
            if (o.Vk != c.Vk) {
                EXPECT_EQ(0, kb->IsKeyDown(o.Kind)) << "kind " << o.Kind;
            }
    }
    AssertRecorder rec;
    EXPECT_EQ(0, kb->IsKeyDown(VK_CAPITAL));   // Caps Lock is kind 159
    EXPECT_EQ(0, kb->IsKeyDown(0));
    // One report for each of the two wrong kinds above; a virtual key code doesn't pass for a
    // kind.
    EXPECT_EQ(2u, rec.CountOf("FALSE"));
}

// The ANSI code pages of a few keyboard layout languages.
int KnownLayoutCodePage(LANGID language) {
    // The whole language id has to match, sublanguage included. The 0 for an unlisted language
    // makes the caller skip its test.
    struct {
        LANGID Language;
        int CodePage;
    } known[] = {{0x0409, 1252}, {0x0809, 1252}, {0x0407, 1252}, {0x040C, 1252}, {0x0410, 1252},
                 {0x0405, 1250}, {0x0415, 1250}, {0x0419, 1251}, {0x0422, 1251}, {0x0408, 1253}};
    for (const auto &k : known)
        if (k.Language == language)
            return k.CodePage;
    return 0;
}

TEST_F(KeyboardWin32, LayoutCodePageAndCharacters) {
    KEYBOARD *kb = KEYBOARD::Instance();
    // The low word of a layout handle is its language id: 0x04070407 gives 0x0407, for which code
    // page 1252 is expected.
    LANGID language = LOWORD((ULONG_PTR)GetKeyboardLayout(0));
    int expected = KnownLayoutCodePage(language);
    if (expected == 0)
        GTEST_SKIP() << "layout language " << std::hex << language << " not among the known ones";
    int cp = kb->GetLayoutCodePage();
    EXPECT_EQ(expected, cp);

    // A character byte goes through that code page.
    const UNICODE *tables = UNICODE::Instance();
    for (int byte : {0x61, 0x80, 0xE4, 0xC0}) {
        SCOPED_TRACE(byte);
        HoldKeys(0);
        KEYINFO info;
        EXPECT_EQ(1, kb->HandleKeyboardMsg(WM_CHAR, (WPARAM)byte, 0x00280001, &info));
        EXPECT_EQ(cp, info.CodePage);
        EXPECT_EQ(byte, info.Char8());
        EXPECT_EQ(AnsiToOemTable[byte], info.OemChar);
        int unit = tables->ToUnicode((unsigned char)byte, cp);
        // Only units above 0xFF are reported in Char. In code page 1252 byte 0x80 is U+20AC and
        // sets the flag, while 0xE4 is U+00E4 and leaves Char at 0; in 1251 0xE4 is U+0434 and
        // sets it.
        EXPECT_EQ(unit > 0xFF, (info.Flags & KEYFLAG_UNICODE) != 0);
        EXPECT_EQ(unit > 0xFF ? unit : 0, info.Char);
    }
    // An IME character on a single-byte layout converts to two units (its
    // lead byte and its byte): no event; the default procedure makes
    // characters of it.
    if (cp == 1252 || cp == 1250 || cp == 1251 || cp == 1253) {
        KEYINFO ime;
        EXPECT_EQ(0, kb->HandleKeyboardMsg(WM_IME_CHAR, 0x00E4, 1, &ime));
        EXPECT_EQ(0, ime.Message);
        EXPECT_EQ(0, kb->HandleKeyboardMsg(WM_IME_CHAR, 0x4142, 1, &ime));
        EXPECT_EQ(0, ime.Message);
    }
}

TEST_F(KeyboardWin32, CyrillicLayout) {
    HKL original = GetKeyboardLayout(0);
    // KLF_ACTIVATE switches the layout at once, so both ways out of this test have to activate the
    // original again. That is why the checks further down are EXPECT and not ASSERT.
    HKL russian = LoadKeyboardLayoutA("00000419", KLF_ACTIVATE);
    KEYBOARD *kb = KEYBOARD::Instance();
    int cp = kb->GetLayoutCodePage();
    if (!russian || cp != 1251) {
        ActivateKeyboardLayout(original, 0);
        GTEST_SKIP() << "no Cyrillic keyboard layout on this system";
    }
    HoldKeys(0);
    KEYINFO info;
    EXPECT_EQ(1, kb->HandleKeyboardMsg(WM_CHAR, 0xE4, 0x00260001, &info));
    EXPECT_EQ(1251, info.CodePage);
    EXPECT_EQ(0x0434, info.Char);
    EXPECT_TRUE(info.Flags & KEYFLAG_UNICODE);
    ActivateKeyboardLayout(original, 0);
}

// Waits until Scroll Lock has the state (the key strokes go through the system's input).
bool ScrollLockBecomes(int on, int milliseconds) {
    KEYBOARD *kb = KEYBOARD::Instance();
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        // The thread's key state catches up with injected key strokes as the thread retrieves
        // messages, so the queue is emptied before each look at the lock.
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        if (kb->IsKeyDown(KEYKIND_SCROLLLOCK) == on)
            return true;
        // The unsigned difference stays right when the tick counter wraps. The state is checked
        // before the time, so a limit of 0 still gets at least one look.
        if (GetTickCount() - start > (DWORD)milliseconds)
            return false;
        Sleep(10);
    }
}

TEST_F(KeyboardWin32, SetLockKeySwitchesScrollLock) {
    KEYBOARD *kb = KEYBOARD::Instance();
    int original = kb->IsKeyDown(KEYKIND_SCROLLLOCK);
    // Each step starts from the state the step before left. The first KEYLOCK_ON makes that
    // independent of how the lock stood when the test began.
    struct {
        int Mode, Expected;
    } steps[] = {
        {KEYLOCK_ON, 1},  {KEYLOCK_ON, 1},     {KEYLOCK_OFF, 0},    {KEYLOCK_OFF, 0},
        {KEYLOCK_TOGGLE, 1}, {KEYLOCK_TOGGLE, 0}, {KEYLOCK_TOGGLE, 1}, {KEYLOCK_ON, 1},
    };
    int step = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << step++ << " mode " << s.Mode);
        kb->SetLockKey(VK_SCROLL, s.Mode);
        ASSERT_TRUE(ScrollLockBecomes(s.Expected, 3000));
        // A key that already had the state got no key stroke.
        Sleep(100);
        EXPECT_TRUE(ScrollLockBecomes(s.Expected, 0));
    }
    // Scroll Lock switched by another program: the thread's key state hasn't
    // seen it yet, SetLockKey still goes by the keyboard's real state.
    for (int want : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "switched elsewhere, then wanted " << want);
        // The wanted state is passed as the mode itself, so mode 1 has to mean on and mode 0 off.
        kb->SetLockKey(VK_SCROLL, want);
        ASSERT_TRUE(ScrollLockBecomes(want, 3000));
        keybd_event(VK_SCROLL, 0x45, KEYEVENTF_EXTENDEDKEY, 0);
        keybd_event(VK_SCROLL, 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
        Sleep(100);
        // No message was retrieved since the strokes above, so the thread's state still shows the
        // wanted value. A SetLockKey that trusted it would do nothing and leave the lock flipped.
        kb->SetLockKey(VK_SCROLL, want);
        Sleep(100);
        EXPECT_TRUE(ScrollLockBecomes(want, 3000));
    }
    {
        AssertRecorder rec;
        // Starts the bad modes from a known state, so that a stray toggle by 3 or -1 would show as
        // off.
        kb->SetLockKey(VK_SCROLL, KEYLOCK_ON);
        ASSERT_TRUE(ScrollLockBecomes(1, 3000));
        kb->SetLockKey(VK_SCROLL, 3);
        kb->SetLockKey(VK_SCROLL, -1);
        EXPECT_EQ(2u, rec.CountOf("FALSE"));
        Sleep(100);
        EXPECT_TRUE(ScrollLockBecomes(1, 0)) << "a bad mode changes nothing";
    }
    // Scroll Lock belongs to the whole desktop, not to this thread, so the state found at the
    // start is put back.
    kb->SetLockKey(VK_SCROLL, original);
    EXPECT_TRUE(ScrollLockBecomes(original, 3000));
}

} // namespace
