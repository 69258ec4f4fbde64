// The caller popup on Windows: a topmost tool window at a corner of the work
// area that draws the text's lines in its colours and font. Separator marks
// (ESC "[-]") become lines; the other inline marks (ESC "[flags]", the size
// characters 14 and 15) are left out of the drawing. The window text is the
// whole text as given. A left click reports wParam 0 to the owner with user
// message 1056 and hides the popup, any other click wParam 1; the owner
// deletes the popup.
#include <windows.h>

#include <string>
#include <vector>

#include "app/window/semitooltip.h"
#include "merrow/base/arvex.h"
#include "merrow/base/strings.h"
#include "merrow/window/window.h"
#include "merrow/window/winfont.h"

namespace {

const char kClass[] = "ArvexWinClassSemitooltip";
const UINT kStopBlinking = WM_APP + 1;
const UINT kClickMessage = WM_USER + 32;   // 1056
const int kMargin = 10;
const UINT_PTR kBlinkTimer = 1;

struct POPUPLINE {
    std::string Text;
    bool Separator;
};

struct POPUPSTATE {
    std::vector<POPUPLINE> Lines;
    COLORREF TextColor, BackColor;
    HFONT Font;
    int BlinkCount;
    HWND Owner;
    int DefaultButton;
};

// The lines of the text with the inline marks taken out.
std::vector<POPUPLINE> SplitLines(const std::string &text) {
    std::vector<POPUPLINE> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string raw = text.substr(start, end - start), plain;
        bool separator = false;
        for (size_t i = 0; i < raw.size(); i++) {
            char c = raw[i];
            if (c == 27 && i + 1 < raw.size() && raw[i + 1] == '[') {
                size_t close = raw.find(']', i + 2);
                if (close != std::string::npos) {
                    if (raw.substr(i + 2, close - i - 2).find('-') != std::string::npos)
                        separator = true;
                    i = close;
                    continue;
                }
            }
            if (c == 14 || c == 15 || c == '\r')
                continue;
            plain += c;
        }
        lines.push_back({plain, separator && plain.find_first_not_of(' ') == std::string::npos});
        start = end + 1;
    }
    return lines;
}

POPUPSTATE *StateOf(HWND hwnd) { return (POPUPSTATE *)GetWindowLongPtrA(hwnd, GWLP_USERDATA); }

void Paint(HWND hwnd, POPUPSTATE *state) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH back = CreateSolidBrush(state->BackColor);
    FillRect(dc, &client, back);
    DeleteObject(back);
    HGDIOBJ oldfont = SelectObject(dc, state->Font ? (HGDIOBJ)state->Font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, state->TextColor);
    HPEN pen = CreatePen(PS_SOLID, 1, state->TextColor);
    HGDIOBJ oldpen = SelectObject(dc, pen);
    int y = kMargin;
    for (const POPUPLINE &line : state->Lines) {
        SIZE size = {0, 0};
        GetTextExtentPoint32A(dc, "Ag", 2, &size);
        if (!(state->BlinkCount & 1)) {
            if (line.Separator) {
                MoveToEx(dc, kMargin / 2, y + size.cy / 2, NULL);
                LineTo(dc, client.right - kMargin / 2, y + size.cy / 2);
            } else {
                TextOutA(dc, kMargin, y, line.Text.c_str(), (int)line.Text.size());
            }
        }
        y += line.Separator ? size.cy / 2 + 1 : size.cy + 1;
    }
    SelectObject(dc, oldpen);
    DeleteObject(pen);
    SelectObject(dc, oldfont);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    POPUPSTATE *state = StateOf(hwnd);
    switch (msg) {
    case WM_PAINT:
        if (state) {
            Paint(hwnd, state);
            return 0;
        }
        break;
    case WM_TIMER:
        if (state && wparam == kBlinkTimer) {
            state->BlinkCount++;
            InvalidateRect(hwnd, NULL, FALSE);
            return 0;
        }
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (state) {
            if (state->Owner && IsWindow(state->Owner))
                PostMessageA(state->Owner, kClickMessage, msg == WM_LBUTTONUP ? 0 : 1, state->DefaultButton);
            if (msg == WM_LBUTTONUP)
                ShowWindow(hwnd, SW_HIDE);
            return 0;
        }
        break;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    default:
        if (msg == kStopBlinking && state) {
            KillTimer(hwnd, kBlinkTimer);
            state->BlinkCount = 0;
            InvalidateRect(hwnd, NULL, FALSE);
            return 0;
        }
        break;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

} // namespace

SEMITOOLTIP::SEMITOOLTIP(const char *text, unsigned long textcolor, unsigned long backcolor,
                         const char *fontdescription, int position, int blink, WINDOW *owner, int defaultbutton,
                         const SEMITOOLTIPOPTIONS &options)
    : pWindow(NULL) {
    std::string whole = text ? text : "";
    POPUPSTATE *state = new POPUPSTATE();
    state->Lines = SplitLines(whole);
    state->TextColor = (COLORREF)textcolor;
    state->BackColor = (COLORREF)backcolor;
    state->BlinkCount = 0;
    state->Owner = owner ? owner->hWnd : NULL;
    state->DefaultButton = defaultbutton;
    state->Font = NULL;
    STRING description(fontdescription ? fontdescription : "");
    if (description.IsEmpty())
        description = GetIconTitleFontDescription();
    if (description.NotEmpty()) {
        LOGFONTA lf;
        LogfontFromFontDescription(description.Buffer, 0, &lf);
        state->Font = CreateFontIndirectA(&lf);
    }

    HINSTANCE instance = GetModuleHandleA(NULL);
    WNDCLASSA wc;
    if (!GetClassInfoA(instance, kClass, &wc)) {
        ZeroMemory(&wc, sizeof(wc));
        wc.lpfnWndProc = PopupProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(NULL, IDC_HAND);
        wc.lpszClassName = kClass;
        RegisterClassA(&wc);
    }
    HWND hwnd = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kClass, whole.c_str(),
                                WS_POPUP | WS_BORDER, 0, 0, 10, 10, state->Owner, NULL, instance, NULL);
    if (!hwnd) {
        LogitPrint("SEMITOOLTIP::SEMITOOLTIP no window (%lu)\n", (unsigned long)GetLastError());
        if (state->Font)
            DeleteObject(state->Font);
        delete state;
        return;
    }
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)state);
    pWindow = hwnd;

    // The size of the lines, the place by the position code.
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, state->Font ? (HGDIOBJ)state->Font : GetStockObject(DEFAULT_GUI_FONT));
    int width = 0, height = 0;
    for (const POPUPLINE &line : state->Lines) {
        SIZE size = {0, 0};
        GetTextExtentPoint32A(dc, "Ag", 2, &size);
        int h = size.cy;
        if (!line.Separator) {
            GetTextExtentPoint32A(dc, line.Text.c_str(), (int)line.Text.size(), &size);
            if (size.cx > width)
                width = size.cx;
        }
        height += line.Separator ? h / 2 + 1 : h + 1;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    width += 2 * kMargin + 2;
    height += 2 * kMargin + 2;
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int x, y;
    switch (position) {
    case 1:
        x = work.left, y = work.top;
        break;
    case 3:
        x = work.left, y = work.bottom - height;
        break;
    case 4:
        x = work.right - width, y = work.bottom - height;
        break;
    case 5:
        x = work.left + (work.right - work.left - width) / 2, y = work.top + (work.bottom - work.top - height) / 2;
        break;
    default:
        x = work.right - width, y = work.top;
        break;
    }
    SetWindowPos(hwnd, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (blink)
        SetTimer(hwnd, kBlinkTimer, 500, NULL);
    LogitPrint("SEMITOOLTIP::SEMITOOLTIP at %d,%d %dx%d position %d blink %d animation %d\n", x, y, width, height,
               position, blink, options.Animation);
}

SEMITOOLTIP::~SEMITOOLTIP() {
    HWND hwnd = (HWND)pWindow;
    if (!hwnd)
        return;
    POPUPSTATE *state = StateOf(hwnd);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    if (state && state->Font)
        DeleteObject(state->Font);
    delete state;
    LogitPrint("SEMITOOLTIP::~SEMITOOLTIP\n");
}

void SEMITOOLTIP::StopBlinking() {
    // Any thread: the window's own thread stops its timer.
    if (pWindow)
        PostMessageA((HWND)pWindow, kStopBlinking, 0, 0);
}
