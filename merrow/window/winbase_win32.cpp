// The window operations of WINDOW: messages, showing, enabling, focus and
// order, timers, rectangles and placement over one or several monitors, text,
// cursors, layered windows and animation, the window position record in the
// registry, and the dispatching waits.
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <new>

#include "merrow/window/window.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/winseams.h"

namespace {

// How far (pixels) a stored rectangle may lie outside the desktop and still be restored.
const int kRestoreSlack = 10;
// Size of the position record: four signed 32-bit little-endian integers.
const int kRecordSize = 4 * (int)sizeof(int32_t);

// Writing byte by byte keeps the stored form independent of the machine's byte order. The unsigned
// copy makes the shifts well defined for negative positions: -8 is stored as F8 FF FF FF.
void PutInt32(unsigned char *p, int32_t v) {
    uint32_t u = (uint32_t)v;
    p[0] = (unsigned char)u;
    p[1] = (unsigned char)(u >> 8);
    p[2] = (unsigned char)(u >> 16);
    p[3] = (unsigned char)(u >> 24);
}

int32_t GetInt32(const unsigned char *p) {
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

RECT WorkArea() {
    // Stays all zero if the system call fails.
    RECT r = {0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

} // namespace

// ---- thin wrappers ----------------------------------------------------------------------

BOOL WINDOW::PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
    // Only private messages from 0x401 to 0x4EF are meant to go through here and SendMessage;
    // system messages need the API call itself.
    ARVASSERT(msg>=WM_USER+0x0001 && msg<WM_USER+0x00f0);
    return ::PostMessageA(hWnd, msg, wparam, lparam);
}

void WINDOW::SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
    ARVASSERT(msg>=WM_USER+0x0001 && msg<WM_USER+0x00f0);
    ::SendMessageA(hWnd, msg, wparam, lparam);
}

// ShowWindow tells whether the window was visible before, not whether the call worked. The same
// holds for Maximize and Show.
BOOL WINDOW::Minimize() { return ShowWindow(hWnd, SW_MINIMIZE); }
BOOL WINDOW::Maximize() { return ShowWindow(hWnd, SW_SHOWMAXIMIZED); }
// EnableWindow's result is the earlier state: non-zero when the window was disabled before.
BOOL WINDOW::Enable(BOOL enable) { return EnableWindow(hWnd, enable); }
BOOL WINDOW::IsEnabled() const { return IsWindowEnabled(hWnd); }
BOOL WINDOW::Invalidate(const RECT *rect, BOOL erase) { return InvalidateRect(hWnd, rect, erase); }
HWND WINDOW::SetFocus() { return ::SetFocus(hWnd); }
// With no callback given, the timer arrives as WM_TIMER at the window procedure.
UINT_PTR WINDOW::StartTimer(UINT_PTR id, UINT milliseconds) { return SetTimer(hWnd, id, milliseconds, NULL); }
BOOL WINDOW::StopTimer(UINT_PTR id) { return KillTimer(hWnd, id); }

RECT *WINDOW::GetClientRect(RECT *rect) const {
    // Zeroed first, so the caller gets an empty rectangle if the system call fails.
    memset(rect, 0, sizeof(*rect));
    ARVASSERT(this->hWnd!=HWND_DESKTOP);
    ::GetClientRect(hWnd, rect);
    return rect;
}

SIZE WINDOW::GetClientSize() const {
    RECT r;
    GetClientRect(&r);
    SIZE s = {r.right - r.left, r.bottom - r.top};
    return s;
}

SIZE WINDOW::GetWindowSize() const {
    RECT r;
    GetWindowRect(&r);
    SIZE s = {r.right - r.left, r.bottom - r.top};
    return s;
}

BOOL WINDOW::IsChildWindow() const { return hWnd && (GetWindowLongPtrA(hWnd, GWL_STYLE) & WS_CHILD) != 0; }
BOOL WINDOW::IsValid() const { return hWnd != NULL && IsWindow(hWnd); }

BOOL WINDOW::IsMinimized() const {
    WINDOWPLACEMENT wp;
    memset(&wp, 0, sizeof(wp));
    // The length must be filled in before the call, which otherwise fails and would make every
    // window look not minimized.
    wp.length = sizeof(wp);
    return GetWindowPlacement(hWnd, &wp) && wp.showCmd == SW_SHOWMINIMIZED;
}

BOOL WINDOW::IsMaximized() const {
    WINDOWPLACEMENT wp;
    memset(&wp, 0, sizeof(wp));
    wp.length = sizeof(wp);
    return GetWindowPlacement(hWnd, &wp) && wp.showCmd == SW_SHOWMAXIMIZED;
}

HDC WINDOW::GetDC() { return ::GetDC(hWnd); }
int WINDOW::ReleaseDC(HDC dc) { return ::ReleaseDC(hWnd, dc); }
HDC WINDOW::BeginPaint(PAINTSTRUCT *ps) { return ::BeginPaint(hWnd, ps); }
BOOL WINDOW::TryBeginPaint(PAINTSTRUCT *ps) { return ::BeginPaint(hWnd, ps) != NULL; }
BOOL WINDOW::EndPaint(PAINTSTRUCT *ps) { return ::EndPaint(hWnd, ps); }

void WINDOW::SetStyle(DWORD bits) { SetWindowLongPtrA(hWnd, GWL_STYLE, GetWindowLongPtrA(hWnd, GWL_STYLE) | bits); }

void WINDOW::ClearStyle(DWORD bits) {
    // The bits are widened before they are inverted. Inverting the 32-bit value first would clear
    // the upper half of a 64-bit LONG_PTR.
    SetWindowLongPtrA(hWnd, GWL_STYLE, GetWindowLongPtrA(hWnd, GWL_STYLE) & ~(LONG_PTR)bits);
}

void WINDOW::SetExStyle(DWORD bits) {
    SetWindowLongPtrA(hWnd, GWL_EXSTYLE, GetWindowLongPtrA(hWnd, GWL_EXSTYLE) | bits);
}

void WINDOW::ClearExStyle(DWORD bits) {
    SetWindowLongPtrA(hWnd, GWL_EXSTYLE, GetWindowLongPtrA(hWnd, GWL_EXSTYLE) & ~(LONG_PTR)bits);
}

void WINDOW::SetClientEdge(BOOL on) {
    if (on)
        SetExStyle(WS_EX_CLIENTEDGE);
    else
        ClearExStyle(WS_EX_CLIENTEDGE);
}

BOOL WINDOW::SetTopmost(BOOL on) {
    // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the order
    // changes, and the window is not activated.
    return SetWindowPos(hWnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

BOOL WINDOW::SetTextWide(const wchar_t *text) { return SetWindowTextW(hWnd, text); }

BOOL WINDOW::SetText(const char *text) {
    // The text is converted from the system code page and set through the wide call; NULL sets an
    // empty title.
    WSTRING wide(text ? text : "", UNICODE_CPSYSTEM);
    return SetWindowTextW(hWnd, wide.WStr() ? wide.WStr() : L"");
}

WSTRING WINDOW::GetTextWide() const {
    // One more for the terminator. The length is only an upper estimate, so the string is built
    // from the count GetWindowTextW really copied.
    int length = GetWindowTextLengthW(hWnd) + 1;
    wchar_t *buffer = new (std::nothrow) wchar_t[length];
    if (!buffer)
        return WSTRING(L"");
    buffer[0] = 0;
    int n = GetWindowTextW(hWnd, buffer, length);
    WSTRING text(buffer, n < 0 ? 0 : n);
    delete[] buffer;
    return text;
}

STRING WINDOW::GetText() const { return STRING(GetTextWide(), UNICODE_CPSYSTEM); }

int WINDOW::GetTextInto(char *buffer, int size) const {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    int n = GetWindowTextA(hWnd, buffer, size);
    if (n < 0)
        n = 0;
    // Keeps the terminator below inside the buffer: with size 10, n is at most 9.
    if (n > size - 1)
        n = size - 1;
    buffer[n] = 0;
    return n;
}

int WINDOW::GetTextIntoWide(wchar_t *buffer, int size) const {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    int n = GetWindowTextW(hWnd, buffer, size);
    if (n < 0)
        n = 0;
    if (n > size - 1)
        n = size - 1;
    buffer[n] = 0;
    return n;
}

void WINDOW::Sleep(int milliseconds) {
    LogitPrint("WINDOW::Sleep\n");
    // Sleeps in slices of at most 100 ms and handles messages after each, so 250 ms runs as 100,
    // 100 and 50. Message handlers can therefore run before this returns, and their time comes on
    // top. Zero or less returns without handling messages.
    for (int left = milliseconds; left > 0; left -= 100) {
        ::Sleep((DWORD)(left < 100 ? left : 100));
        WinProcessMessages(42);
    }
    LogitPrint("WINDOW::Sleep done\n");
}

void WINDOW::ClientToWindowRect(const RECT *in, RECT *out) const {
    RECT window, client;
    ::GetWindowRect(hWnd, &window);
    ::GetClientRect(hWnd, &client);
    POINT origin = {0, 0};
    ::ClientToScreen(hWnd, &origin);
    // The four values are the widths of the frame on each side. With 8 pixels left, right and
    // below and 31 above, the client rectangle (0, 0, 200, 100) becomes (-8, -31, 208, 108).
    int left = origin.x - window.left;
    int top = origin.y - window.top;
    int right = window.right - (origin.x + client.right);
    int bottom = window.bottom - (origin.y + client.bottom);
    // Copied first, so in and out may be the same rectangle.
    RECT r = *in;
    out->left = r.left - left;
    out->top = r.top - top;
    out->right = r.right + right;
    out->bottom = r.bottom + bottom;
}

BOOL WINDOW::AdjustRect(RECT *rect) const {
    DWORD style = (DWORD)GetWindowLongA(hWnd, GWL_STYLE);
    DWORD exstyle = (DWORD)GetWindowLongA(hWnd, GWL_EXSTYLE);
    // A child window keeps its control id where other windows keep the menu, so GetMenu must not
    // be asked for one.
    BOOL menu = !(style & WS_CHILD) && ::GetMenu(hWnd) != NULL;
    return AdjustWindowRectEx(rect, style, menu, exstyle);
}

HCURSOR WINDOW::SetCursor(LPCSTR cursorid) { return ::SetCursor(LoadCursorA(NULL, cursorid)); }
HCURSOR WINDOW::SetWaitCursor() { return SetCursor((LPCSTR)IDC_WAIT); }

void WINDOW::RefreshCursor() {
    POINT pt;
    // Setting the pointer to where it already is makes the system choose the cursor shape anew
    // without a visible move.
    if (GetCursorPos(&pt))
        SetCursorPos(pt.x, pt.y);
}

int WINDOW::MapWindowPoints(HWND from, HWND to, POINT *points, UINT count) {
    return ::MapWindowPoints(from, to, points, count);
}

// ---- showing, order and placement --------------------------------------------------------

BOOL WINDOW::Show(int command) {
    // Any command but SW_HIDE gives way to the window's state: a minimized window is restored, and
    // a maximized one stays maximized even when SW_SHOWNORMAL is asked for.
    if (command != SW_HIDE) {
        if (IsMinimized())
            command = SW_RESTORE;
        else if (IsMaximized())
            command = SW_SHOWMAXIMIZED;
    }
    return ShowWindow(hWnd, command);
}

BOOL WINDOW::SetForeground(int force) {
    BOOL ok = SetForegroundWindow(hWnd);
    if (!force)
        return ok;
    // The system may refuse the foreground to a thread without the current input. The second try
    // joins this thread's input to that of the foreground window's thread; with no foreground
    // window the id is 0 and nothing is attached.
    DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), NULL);
    DWORD self = GetCurrentThreadId();
    BOOL attached = foreground && foreground != self && AttachThreadInput(foreground, self, TRUE);
    ok = SetForegroundWindow(hWnd);
    // Must follow every successful attach, or the two threads would go on sharing focus and input
    // state.
    if (attached)
        AttachThreadInput(foreground, self, FALSE);
    return ok;
}

BOOL WINDOW::SetZOrder(int topbottom, HWND after) {
    HWND insert;
    if (after) {
        ARVASSERT(topbottom==+1);
        insert = after;
    } else {
        // Every value but -1 means the top.
        insert = topbottom == -1 ? HWND_BOTTOM : HWND_TOP;
    }
    return SetWindowPos(hWnd, insert, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE);
}

RECT *WINDOW::GetWindowRect(RECT *rect) const {
    memset(rect, 0, sizeof(*rect));
    // A WINDOW without a handle stands for the desktop's work area; CenterOn relies on this.
    if (!hWnd) {
        *rect = WorkArea();
        return rect;
    }
    ::GetWindowRect(hWnd, rect);
    HWND parent = ::GetParent(hWnd);
    // GetParent also returns the owner of a popup, which must keep its screen coordinates. Only a
    // true child is converted to its parent's coordinates, the ones MoveWindow expects, so the
    // result can be handed back to Move.
    if (parent && parent != GetWindow(hWnd, GW_OWNER))
        ::MapWindowPoints(NULL, parent, (POINT *)rect, 2);
    return rect;
}

RECT *WINDOW::GetDesktopRect(RECT *rect) {
    int monitors = GetSystemMetrics(SM_CMONITORS);
    LogitPrint("WINDOW::GetDesktopRect detected %d monitors\n", monitors);
    // With several monitors this is the whole virtual screen, task bar included, and left or top
    // can be negative when a monitor stands left of or above the primary one. With one monitor it
    // is the work area, without the task bar.
    if (monitors > 1) {
        rect->left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        rect->top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        rect->right = rect->left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        rect->bottom = rect->top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    } else {
        *rect = WorkArea();
    }
    LogitPrint("WINDOW::GetDesktopRect return (%d %d %d %d)\n", (int)rect->left, (int)rect->top, (int)rect->right,
               (int)rect->bottom);
    return rect;
}

BOOL WINDOW::Move(int x, int y, int width, int height) {
    // -1 keeps the present width or height; the rectangle is read only when one of them is needed.
    if (width == -1 || height == -1) {
        RECT r;
        GetWindowRect(&r);
        if (width == -1)
            width = r.right - r.left;
        if (height == -1)
            height = r.bottom - r.top;
    }
    return MoveWindow(hWnd, x, y, width, height, TRUE);
}

BOOL WINDOW::Resize(int width, int height) {
    RECT r;
    GetWindowRect(&r);
    return Move(r.left, r.top, width, height);
}

BOOL WINDOW::SetWindowRect(const RECT *rect) {
    return Move(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

BOOL WINDOW::IsVisibleOnScreen() const {
    BOOL visible = IsWindowVisible(hWnd);
    if (!visible)
        return FALSE;
    RECT r, d;
    GetWindowRect(&r);
    GetDesktopRect(&d);
    // Intersects the window with the desktop. The comparison at the end is strict, so a window
    // that only touches the desktop's edge counts as not visible.
    LONG left = r.left > d.left ? r.left : d.left;
    LONG right = r.right < d.right ? r.right : d.right;
    LONG top = r.top > d.top ? r.top : d.top;
    LONG bottom = r.bottom < d.bottom ? r.bottom : d.bottom;
    return (left < right && top < bottom) ? visible : FALSE;
}

BOOL WINDOW::CenterOn(HWND other) {
    WINDOW target(other);
    // A missing or hidden window is replaced by the work area, through the NULL handle in
    // GetWindowRect.
    if (!other || !IsWindowVisible(other))
        target.hWnd = NULL;
    int is_child = target.hWnd && IsChild(hWnd, target.hWnd);
    ARVASSERT(!is_child);
    RECT o;
    target.GetWindowRect(&o);
    SIZE size = GetWindowSize();
    // For a target from 100 to 900 and a window 300 wide, x is 100 + (800 - 300) / 2 = 350.
    int x = o.left + ((o.right - o.left) - size.cx) / 2;
    int y = o.top + ((o.bottom - o.top) - size.cy) / 2;
    RECT d;
    GetDesktopRect(&d);
    if (d.right - d.left < x + size.cx)
        x = (d.right - d.left) - size.cx;
    // Comes after the right-hand limit, because that one can make x negative: a window 1000 wide
    // on a desktop of 800 gets -200 and ends at 0, so its left part stays in view. The same order
    // serves y.
    if (x < 0)
        x = 0;
    if (d.bottom - d.top < y + size.cy)
        y = (d.bottom - d.top) - size.cy;
    if (y < 0)
        y = 0;
    RECT r = {x, y, x + size.cx, y + size.cy};
    return SetWindowRect(&r);
}

int WINDOW::FocusFirstControl() {
    HWND child = NULL;
    // Each search continues behind the child found last; the NULL at the start means the first
    // child. Only direct children are visited.
    while ((child = FindWindowExA(hWnd, child, NULL, NULL)) != NULL) {
        LONG_PTR style = GetWindowLongPtrA(child, GWL_STYLE);
        char name[128] = "";
        ::GetClassNameA(child, name, sizeof(name));
        BOOL chosen = (style & WS_TABSTOP) && lstrcmpiA(name, "STATIC") != 0 && IsWindowEnabled(child) &&
                      (style & 0xF) != BS_AUTORADIOBUTTON;
        // Automatic radio buttons were turned down above, so that the focus goes to the checked
        // one of a group and not simply to the first. A child that reports a check state is taken
        // here.
        if (!chosen)
            chosen = ::SendMessageA(child, BM_GETCHECK, 0, 0) != 0;
        if (chosen) {
            ::SetFocus(child);
            return WINDOW(child).Id;
        }
    }
    return 0;
}

// ---- layered windows and animation ----------------------------------------------------------

int WINDOW::SetTransparency(int alpha, long colourkey) {
    typedef BOOL(WINAPI * LAYEREDFN)(HWND, COLORREF, BYTE, DWORD);
    // Looked up at run time, so the program also starts on a system without this function; the
    // method then returns 0.
    DLLINTERFACE user32("user32.dll", "SetLayeredWindowAttributes");
    LAYEREDFN fn = (LAYEREDFN)user32.GetFunction();
    if (!fn)
        return 0;
    if (alpha > 255)
        alpha = 255;
    if (alpha < 0)
        alpha = 0;
    // Fully opaque needs no layering, so the style is taken off and a colour key has no effect.
    if (alpha == 255) {
        ClearExStyle(WS_EX_LAYERED);
        return 1;
    }
    // The style must be set first: the function fails for a window that is not layered.
    SetExStyle(WS_EX_LAYERED);
    if (colourkey != -1)
        fn(hWnd, (COLORREF)colourkey, (BYTE)alpha, LWA_COLORKEY);
    else
        fn(hWnd, 0, (BYTE)alpha, LWA_ALPHA);
    return 1;
}

int WINDOW::AnimateShow(DWORD flags, DWORD milliseconds, BOOL show) {
    if (flags) {
        typedef BOOL(WINAPI * ANIMATEFN)(HWND, DWORD, DWORD);
        DLLINTERFACE user32("user32.dll", "AnimateWindow");
        ANIMATEFN fn = (ANIMATEFN)user32.GetFunction();
        if (fn) {
            if (show) {
                // AnimateWindow shows only a window that is hidden, so a visible one is hidden
                // before the animation.
                Show(SW_HIDE);
                fn(hWnd, milliseconds, flags);
            } else {
                fn(hWnd, milliseconds, flags | AW_HIDE);
            }
            return 1;
        }
    }
    // Reached with no flags, or when the system lacks AnimateWindow: the window is then shown or
    // hidden at once.
    Show(show ? SW_SHOWNORMAL : SW_HIDE);
    return 1;
}

// ---- window position record -----------------------------------------------------------------

int WINDOW::StoreWindowPos(const char *app, const char *name) {
    // A hidden or off-screen window writes nothing, so the last good record stays.
    if (!IsVisibleOnScreen())
        return 0;
    RECT r;
    GetWindowRect(&r);
    BOOL maximized = IsMaximized();
    // The rectangle of a maximized window is its full-screen one. The normal rectangle is stored
    // in its place, so that leaving the maximized state after a restore gives the user's own size.
    if (maximized) {
        WINDOWPLACEMENT wp;
        memset(&wp, 0, sizeof(wp));
        wp.length = sizeof(wp);
        GetWindowPlacement(hWnd, &wp);
        r = wp.rcNormalPosition;
    }
    LogitPrint("WINDOW::StoreWindowPos(%d, %d, %d, %d)\n", (int)r.left, (int)r.top, (int)r.right, (int)r.bottom);
    REGISTRY reg(app);
    unsigned char record[kRecordSize];
    PutInt32(record, (int32_t)r.left);
    PutInt32(record + 4, (int32_t)r.top);
    PutInt32(record + 8, (int32_t)r.right);
    PutInt32(record + 12, (int32_t)r.bottom);
    reg.WriteBinary(name, record, kRecordSize);
    // The state goes into a second value beside the record: "Main" has its flag in
    // "MainMaximized". RestoreWindowPos builds the same name, so the two must change together.
    STRING flag(name, 1252);
    flag.Append("Maximized");
    return reg.Write(flag.Buffer, maximized ? "1" : "0");
}

int WINDOW::RestoreWindowPos(const char *app, const char *name, int positiononly) {
    REGISTRY reg(app);
    RECT d;
    GetDesktopRect(&d);
    int result = 0;
    // Room for more than a record: a longer value is read whole and refused.
    unsigned char record[4 * kRecordSize];
    int size = (int)sizeof(record);
    // size goes in as the room in the buffer and must come back as exactly 16, otherwise the
    // position is left alone.
    if (reg.ReadBinary(name, record, &size) && size == kRecordSize) {
        RECT r;
        r.left = GetInt32(record);
        r.top = GetInt32(record + 4);
        r.right = GetInt32(record + 8);
        r.bottom = GetInt32(record + 12);
        // Only the top left corner is tested. On a desktop of 1920 by 1080 at the origin, left may
        // be -10 to 1909 and top -10 to 1069, so a window saved on a monitor since removed is not
        // put out of reach.
        if (r.top >= d.top - kRestoreSlack && r.top < d.bottom - kRestoreSlack && r.left >= d.left - kRestoreSlack &&
            r.left < d.right - kRestoreSlack) {
            // The two -1 values make Move keep the present size.
            result = positiononly ? Move(r.left, r.top, -1, -1) : SetWindowRect(&r);
            LogitPrint("WINDOW::RestoreWindowPos(%d, %d, %d, %d) returned %d\n", (int)r.left, (int)r.top,
                       (int)r.right, (int)r.bottom, result);
        }
    }
    STRING flag(name, 1252);
    flag.Append("Maximized");
    STRING maximized("0", 1252);
    reg.ReadString(flag.Buffer, maximized);
    // Done after the move, so that the restored rectangle becomes the one the window returns to
    // from the maximized state. It does not depend on the record having been accepted, and result
    // does not reflect it.
    if (maximized == "1")
        Maximize();
    return result;
}

// ---- dispatching waits ------------------------------------------------------------------------

int WINDOW::WinProcessMessages(int n) { return WINSEAMS::ProcessMessages(n); }

int WINDOW::WinWaitForSingleObject(HANDLE handle, int milliseconds) {
    // Only a signalled object gives 1; a time-out, an abandoned mutex and a failed wait all give 0
    // and cannot be told apart.
    return WINSEAMS::WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0 ? 1 : 0;
}
