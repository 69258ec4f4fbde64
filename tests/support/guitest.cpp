/*
 * Drives GUI tests on real windows from inside the message loop under test. Scripted steps run
 * from thread timers that the loop itself dispatches, a subclassed window procedure turns messages
 * into text lines for comparison with an expected list, and a screen capture is written as a PNG.
 * The fixture sets the language module and empties the message queue on both sides of a test.
 * Timer callbacks and window procedures are static, so they find their object through maps keyed
 * by timer id or window handle; an object enters its map when it starts and leaves it when it
 * stops.
 */
#include "guitest.h"

#include <stdio.h>

#include <memory>
#include <sstream>

#include "merrow/base/arvex.h"
#include "pngwriter.h"

// ---- fixture ------------------------------------------------------------------------

HMODULE GuiLanguageModule() {
    // Loaded on the first call only; later calls return the same handle, and a failed load stays
    // NULL without another try.
    static HMODULE module = LoadLibraryA(ONDEL_GUILANG);
    return module;
}

HMODULE GuiGermanFrameworkModule() {
    static HMODULE module = LoadLibraryA(ONDEL_GUILANG_GERMAN);
    return module;
}

void DrainMessages() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        // A quit message left by one test would end the next test's loop at once, so it is dropped
        // here.
        if (msg.message == WM_QUIT)
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void GUITEST::SetUpTestSuite() {
    HMODULE module = GuiLanguageModule();
    ASSERT_NE((HMODULE)NULL, module) << "GUI test language module " << ONDEL_GUILANG;
    ARVEXAPP::SetResourceModule(module);
}

void GUITEST::SetUp() {
    // Set again for each test, because an earlier test in the suite may have put another module in
    // place.
    if (GuiLanguageModule())
        ARVEXAPP::SetResourceModule(GuiLanguageModule());
    DrainMessages();
}

void GUITEST::TearDown() { DrainMessages(); }

// ---- steps ------------------------------------------------------------------------------

std::map<UINT_PTR, STEPDRIVER *> STEPDRIVER::Drivers;

STEPDRIVER::STEPDRIVER(std::function<void()> stop, int watchdogms, int tickms)
    : StopLoop(std::move(stop)), WatchdogMs(watchdogms), TickMs(tickms) {}

STEPDRIVER::~STEPDRIVER() { Stop(); }

STEPDRIVER &STEPDRIVER::Then(const char *what, std::function<void()> action) {
    // A step carries either an action or a condition; Tick tells the two kinds apart by the empty
    // one.
    Steps.push_back({what, std::move(action), nullptr});
    return *this;
}

STEPDRIVER &STEPDRIVER::Until(const char *what, std::function<bool()> condition) {
    Steps.push_back({what, nullptr, std::move(condition)});
    return *this;
}

// Begins again at the first step, dropping timers that still run. Timers without a window get
// their ids from the system, and those ids are the keys in Drivers. Nothing happens until some
// loop on this thread dispatches timer messages, be it the main loop or a modal one.
void STEPDRIVER::Start() {
    Stop();
    Next = 0;
    Expired = false;
    TickTimer = SetTimer(NULL, 0, (UINT)TickMs, &STEPDRIVER::Tick);
    WatchdogTimer = SetTimer(NULL, 0, (UINT)WatchdogMs, &STEPDRIVER::Watchdog);
    Drivers[TickTimer] = this;
    Drivers[WatchdogTimer] = this;
}

// Can be called repeatedly: a zero id means no timer, so a second call does nothing.
void STEPDRIVER::Stop() {
    for (UINT_PTR *t : {&TickTimer, &WatchdogTimer}) {
        if (*t) {
            KillTimer(NULL, *t);
            Drivers.erase(*t);
            *t = 0;
        }
    }
}

void CALLBACK STEPDRIVER::Tick(HWND, UINT, UINT_PTR id, DWORD) {
    auto found = Drivers.find(id);
    // KillTimer leaves timer messages that are already queued, so a tick can still arrive after
    // Stop; its id is then no longer in the map.
    if (found == Drivers.end())
        return;
    STEPDRIVER *self = found->second;
    if (self->Finished()) {
        self->Stop();
        return;
    }
    // The index moves on before an action runs: an action that opens a
    // nested loop leaves the next ticks to the following steps.
    size_t index = self->Next;
    STEP &step = self->Steps[index];
    // A false condition leaves Next alone and is asked again at the next tick. A true one only
    // moves the index on, and the following step waits for a later tick.
    if (step.Condition) {
        if (step.Condition())
            self->Next = index + 1;
        return;
    }
    self->Next = index + 1;
    // The action runs from a copy, and nothing of the driver is touched afterwards, so it may add
    // steps, which can move the stored ones, or end the driver.
    std::function<void()> action = step.Action;
    action();
}

void CALLBACK STEPDRIVER::Watchdog(HWND, UINT, UINT_PTR id, DWORD) {
    auto found = Drivers.find(id);
    if (found == Drivers.end())
        return;
    STEPDRIVER *self = found->second;
    // Next counts from 0: "stood at 2 of 5" means two steps are done and the third, named here, is
    // the one waiting.
    std::string what = self->Finished() ? "(all steps done, the loop did not end)" : self->Steps[self->Next].What;
    ADD_FAILURE() << "watchdog: after " << self->WatchdogMs << " ms the steps stood at " << self->Next << " of "
                  << self->Steps.size() << ": " << what;
    self->Expired = true;
    // Both timers go before the loop is told to stop, so the watchdog reports once per Start and
    // no further step runs while the loop unwinds.
    self->Stop();
    if (self->StopLoop)
        self->StopLoop();
}

// ---- key states -------------------------------------------------------------------------------

SCOPEDKEYS::SCOPEDKEYS(std::initializer_list<int> keys) {
    // This table belongs to the calling thread: GetKeyState sees the change, GetAsyncKeyState does
    // not.
    GetKeyboardState(Saved);
    BYTE state[256];
    memcpy(state, Saved, sizeof(state));
    for (int vk : keys) {
        // The high bit means the key is down. For Ctrl, Shift and Alt the left-hand key is set as
        // well, as a real press would do.
        state[vk & 0xFF] |= 0x80;
        if (vk == VK_CONTROL)
            state[VK_LCONTROL] |= 0x80;
        else if (vk == VK_SHIFT)
            state[VK_LSHIFT] |= 0x80;
        else if (vk == VK_MENU)
            state[VK_LMENU] |= 0x80;
    }
    SetKeyboardState(state);
}

SCOPEDKEYS::~SCOPEDKEYS() { SetKeyboardState(Saved); }

// ---- message sequences ------------------------------------------------------------------------

std::vector<std::string> SEQUENCE::Only(const std::string &prefix) const {
    std::vector<std::string> out;
    // An entry shorter than the prefix does not match; an empty prefix matches every entry.
    for (const auto &e : Entries)
        if (e.compare(0, prefix.size(), prefix) == 0)
            out.push_back(e);
    return out;
}

std::vector<std::string> SEQUENCE::Except(const std::vector<std::string> &prefixes) const {
    std::vector<std::string> out;
    for (const auto &e : Entries) {
        bool skip = false;
        for (const auto &p : prefixes)
            skip = skip || e.compare(0, p.size(), p) == 0;
        if (!skip)
            out.push_back(e);
    }
    return out;
}

int SEQUENCE::Count(const std::string &entry) const {
    int n = 0;
    for (const auto &e : Entries)
        if (e == entry)
            n++;
    return n;
}

// Walks both lists once. An expected entry starting with "?" may be absent: {"?a", "b"} accepts
// both {"a", "b"} and {"b"}. There is no going back, so an optional entry takes a matching record
// even when a required one with the same text follows.
void ExpectSequence(const SEQUENCE &recorded, const std::vector<std::string> &expected, const char *what) {
    const std::vector<std::string> &got = recorded.Get();
    size_t g = 0;
    bool ok = true;
    for (size_t e = 0; e < expected.size() && ok; e++) {
        bool optional = !expected[e].empty() && expected[e][0] == '?';
        std::string want = optional ? expected[e].substr(1) : expected[e];
        if (g < got.size() && got[g] == want)
            g++;
        else if (!optional)
            ok = false;
    }
    // Records left over after the last expected entry count as a difference too.
    if (ok && g == got.size())
        return;
    std::ostringstream out;
    out << what << ": the sequence differs\n";
    size_t rows = expected.size() > got.size() ? expected.size() : got.size();
    out << "  expected                                 | recorded\n";
    // Rows are paired by position only, so after an absent optional entry the two columns are
    // shifted against each other.
    for (size_t i = 0; i < rows; i++) {
        std::string a = i < expected.size() ? expected[i] : "";
        std::string b = i < got.size() ? got[i] : "";
        a.resize(a.size() < 40 ? 40 : a.size(), ' ');
        out << "  " << a << " | " << b << "\n";
    }
    ADD_FAILURE() << out.str();
}

std::string MessageText(UINT msg, WPARAM wparam, LPARAM lparam) {
    static const std::map<UINT, const char *> names = {
        {WM_CREATE, "WM_CREATE"},         {WM_DESTROY, "WM_DESTROY"},         {WM_MOVE, "WM_MOVE"},
        {WM_SIZE, "WM_SIZE"},             {WM_ACTIVATE, "WM_ACTIVATE"},       {WM_SETFOCUS, "WM_SETFOCUS"},
        {WM_KILLFOCUS, "WM_KILLFOCUS"},   {WM_ENABLE, "WM_ENABLE"},           {WM_PAINT, "WM_PAINT"},
        {WM_CLOSE, "WM_CLOSE"},           {WM_QUIT, "WM_QUIT"},               {WM_ERASEBKGND, "WM_ERASEBKGND"},
        {WM_SHOWWINDOW, "WM_SHOWWINDOW"}, {WM_INITDIALOG, "WM_INITDIALOG"},   {WM_COMMAND, "WM_COMMAND"},
        {WM_SYSCOMMAND, "WM_SYSCOMMAND"}, {WM_TIMER, "WM_TIMER"},             {WM_KEYDOWN, "WM_KEYDOWN"},
        {WM_KEYUP, "WM_KEYUP"},           {WM_CHAR, "WM_CHAR"},               {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
        {WM_SYSKEYUP, "WM_SYSKEYUP"},     {WM_SYSCHAR, "WM_SYSCHAR"},         {WM_NOTIFY, "WM_NOTIFY"},
        {WM_HELP, "WM_HELP"},             {WM_NCDESTROY, "WM_NCDESTROY"},     {WM_NEXTDLGCTL, "WM_NEXTDLGCTL"},
        {WM_GETDLGCODE, "WM_GETDLGCODE"}, {WMU_ENDDIALOG, "WMU_ENDDIALOG"},   {WMU_CREATED, "WMU_CREATED"},
        {WMU_GETID, "WMU_GETID"},         {WMU_TRAYICON, "WMU_TRAYICON"},     {WM_NCACTIVATE, "WM_NCACTIVATE"},
    };
    char buffer[64];
    auto found = names.find(msg);
    std::string name;
    if (found != names.end()) {
        name = found->second;
    } else {
        // Messages outside the table appear as hexadecimal numbers, such as 0x0200 for
        // WM_MOUSEMOVE.
        snprintf(buffer, sizeof(buffer), "0x%04X", msg);
        name = buffer;
    }
    switch (msg) {
    case WM_COMMAND:
        // Control id, then notification code: a wparam of 0x00010007 gives "WM_COMMAND(7,1)".
        snprintf(buffer, sizeof(buffer), "(%d,%d)", (int)LOWORD(wparam), (int)HIWORD(wparam));
        return name + buffer;
    case WM_SYSCOMMAND:
        // The system uses the low four bits itself, so 0xF012 is written as F010.
        snprintf(buffer, sizeof(buffer), "(%04X)", (unsigned)(wparam & 0xFFF0));
        return name + buffer;
    case WMU_ENDDIALOG:
    case WM_SHOWWINDOW:
    case WM_ENABLE:
        snprintf(buffer, sizeof(buffer), "(%d)", (int)(INT_PTR)wparam);
        return name + buffer;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        snprintf(buffer, sizeof(buffer), "(%02X)", (unsigned)wparam);
        return name + buffer;
    default:
        (void)lparam;
        return name;
    }
}

namespace {
std::map<HWND, WINDOWRECORDER *> gRecorders;
// The last message the thread took from its queue: it is posted when it
// reaches a window next.
MSG gTaken = {};
bool gTakenPending = false;
} // namespace

WINDOWRECORDER::WINDOWRECORDER(HWND hwnd, SEQUENCE *sequence, std::set<UINT> messages, const std::string &name)
    : Hwnd(hwnd), Sequence(sequence), Messages(std::move(messages)), Name(name), Original(NULL), Hook(NULL) {
    // Entered before the procedure is swapped, since Proc looks the recorder up here. The map
    // holds one recorder per window.
    gRecorders[hwnd] = this;
    Original = (WNDPROC)SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)&WINDOWRECORDER::Proc);
    // The hook covers the current thread only, so the recorder has to be made on the thread that
    // owns the window.
    Hook = SetWindowsHookExA(WH_GETMESSAGE, &WINDOWRECORDER::GetMessageHook, NULL, GetCurrentThreadId());
}

WINDOWRECORDER::~WINDOWRECORDER() {
    if (Hook)
        UnhookWindowsHookEx(Hook);
    // Put back only while Proc is still the outermost procedure; otherwise this would cut out one
    // that was installed later.
    if (IsWindow(Hwnd) && (WNDPROC)GetWindowLongPtrA(Hwnd, GWLP_WNDPROC) == &WINDOWRECORDER::Proc)
        SetWindowLongPtrA(Hwnd, GWLP_WNDPROC, (LONG_PTR)Original);
    gRecorders.erase(Hwnd);
}

LRESULT CALLBACK WINDOWRECORDER::GetMessageHook(int code, WPARAM wparam, LPARAM lparam) {
    // A peek that leaves the message in the queue is ignored, as that message is not yet on its
    // way to a window.
    if (code == HC_ACTION && wparam == PM_REMOVE) {
        gTaken = *(MSG *)lparam;
        gTakenPending = true;
    }
    return CallNextHookEx(NULL, code, wparam, lparam);
}

LRESULT CALLBACK WINDOWRECORDER::Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto found = gRecorders.find(hwnd);
    if (found == gRecorders.end())
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    WINDOWRECORDER *self = found->second;
    bool posted = gTakenPending && gTaken.hwnd == hwnd && gTaken.message == msg && gTaken.wParam == wparam &&
                  gTaken.lParam == lparam;
    // The mark is used up by the first match: if a handler sends the same message on with equal
    // parameters, that second arrival is recorded as sent.
    if (posted)
        gTakenPending = false;
    // Recorded before the original procedure runs, so messages sent while handling this one come
    // after it in the sequence. Messages outside the set pass through unrecorded.
    if (self->Messages.count(msg))
        self->Sequence->Add(self->Name + (posted ? "posted " : "sent ") + MessageText(msg, wparam, lparam));
    WNDPROC original = self->Original;
    return CallWindowProcA(original, hwnd, msg, wparam, lparam);
}

// ---- screenshots -------------------------------------------------------------------------------

std::string SaveImage(const uint8_t *rgb, int width, int height, const char *name) {
    // Pictures are grouped by test program: C:\build\abc.exe with the name "main" gives
    // abc/main.png under the screenshot folder.
    char program[MAX_PATH] = "";
    GetModuleFileNameA(NULL, program, sizeof(program));
    std::string base = program;
    base = base.substr(base.find_last_of("\\/") + 1);
    if (base.size() > 4 && lstrcmpiA(base.c_str() + base.size() - 4, ".exe") == 0)
        base.resize(base.size() - 4);
    std::string folder = std::string(ONDEL_SCREENSHOTS) + "/" + base;
    // CreateDirectory makes one level at a time, so the parent comes first. Its result is ignored
    // because the folder usually exists; a folder that is really absent shows up as a failed write
    // and an empty path.
    CreateDirectoryA(ONDEL_SCREENSHOTS, NULL);
    CreateDirectoryA(folder.c_str(), NULL);
    std::string path = folder + "/" + name + ".png";
    if (!WritePng(path, rgb, width, height, width * 3))
        path.clear();
    return path;
}

std::string SaveScreenshot(HWND hwnd, const char *name) {
    if (hwnd) {
        // Painted now, without dispatching anything else: the capture may be
        // a step inside the loop under test. A look at the queue lets the
        // system put the painted windows on the screen.
        RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        GdiFlush();
        MSG msg;
        // Waits about 100 ms in all; PM_NOREMOVE leaves the posted messages to the loop under
        // test.
        for (int i = 0; i < 5; i++) {
            PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);
            Sleep(20);
        }
    }
    RECT r;
    if (hwnd) {
        GetWindowRect(hwnd, &r);
    } else {
        // Without a window the whole desktop across all monitors is taken. Its origin can be
        // negative: left -1920 and width 3840 give right 1920.
        r.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        r.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        r.right = r.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        r.bottom = r.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    }
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return "";

    // The source is the screen, not the window's own context, so anything lying over the window is
    // in the picture too.
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi;
    memset(&bi, 0, sizeof(bi));
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;   // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HBITMAP dib = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    std::string path;
    if (dib && bits) {
        HGDIOBJ old = SelectObject(memory, dib);
        BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        // GDI may batch the copy; the flush completes it before the bits are read directly.
        GdiFlush();
        std::vector<uint8_t> rgb((size_t)width * height * 3);
        const uint8_t *src = (const uint8_t *)bits;
        // Pixels are stored as blue, green, red and an unused byte, so bytes 10 20 30 0 become 30
        // 20 10. At four bytes each the rows need no padding, and one index runs through the whole
        // picture.
        for (size_t i = 0; i < (size_t)width * height; i++) {
            rgb[i * 3] = src[i * 4 + 2];
            rgb[i * 3 + 1] = src[i * 4 + 1];
            rgb[i * 3 + 2] = src[i * 4];
        }
        // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
        // first.
        SelectObject(memory, old);
        path = SaveImage(rgb.data(), width, height, name);
    }
    if (dib)
        DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return path;
}
