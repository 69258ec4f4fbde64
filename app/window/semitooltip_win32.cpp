// The caller popup's windows: the frame and its inlay. The measuring and
// drawing is the routine of semitooltiplayout.cpp on a canvas over a memory
// DC; these windows create the fonts, place and animate the frame, blink and
// turn mouse presses into user message 1056.
#include "app/window/semitooltip.h"

#include <string>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/window/windraw.h"
#include "merrow/window/winfont.h"

namespace {

// Creates the frame one pixel large, lets the inlay measure the text, then sizes the frame around
// the result, places it, shows it and starts the blinking if asked. Painting from either window
// ends in the inlay's PaintTo, which runs the layout routine through POPUPCANVAS on an off-screen
// bitmap. Timer ticks and mouse moves only change the inlay's State and ask for a repaint. A press
// travels by message from the inlay to the frame and on to the owner. On destruction the inlay
// must outlive the hide animation, which can still ask for the picture.
std::string Plain(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// Gradient vertices take 16 bits per channel, so the 8-bit value goes into the high byte: 0xFF
// becomes 0xFF00.
COLOR16 Channel(unsigned long colour, int shift) { return (COLOR16)(((colour >> shift) & 0xFF) << 8); }

// Windows colour values hold red in the lowest byte, then green, then blue, hence the shifts 0, 8
// and 16.
void Vertex(TRIVERTEX *v, int x, int y, unsigned long colour) {
    v->x = x;
    v->y = y;
    v->Red = Channel(colour, 0);
    v->Green = Channel(colour, 8);
    v->Blue = Channel(colour, 16);
    v->Alpha = 0;
}

// The routine's canvas on a DC: the inlay's fonts and gradient function, the
// library's drawing. The font that was selected before goes back at the end.
class POPUPCANVAS : public SEMITOOLTIPCANVAS {
public:
    POPUPCANVAS(HDC dc, SEMITOOLTIPINLAY &inlay) : Draw(dc, 0, 0, 0, 0), Inlay(inlay), Saved(NULL) {
        // Text is drawn without its own background, otherwise each string would paint a solid box
        // over the gradient, the button fill or a segment's background colour.
        SetBkMode(dc, TRANSPARENT);
        // The layout routine gives the upper left corner of each text, so the DC has to align text
        // the same way.
        SetTextAlign(dc, TA_LEFT | TA_TOP);
        SetTextColor(dc, (COLORREF)inlay.State.TextColor);
    }
    ~POPUPCANVAS() override {
        // An inlay font must not stay selected when the DC is released or the font is deleted, so
        // the canvas has to end before either happens.
        if (Saved)
            SelectObject(Draw.hDC, Saved);
    }
    void SelectFont(int font) override {
        // An index out of range or a font that could not be created falls back to the stock GUI
        // font, which needs no deleting. Measuring and drawing both come through here and so agree
        // on the fallback.
        HFONT f = font >= 0 && font < SEMITOOLTIP_FONTS ? Inlay.hFonts[font] : NULL;
        if (!f)
            f = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
        HGDIOBJ old = SelectObject(Draw.hDC, f);
        // Only the first selection returns the DC's original font; later ones return a font this
        // canvas selected itself.
        if (!Saved)
            Saved = old;
        Inlay.hFontSelected = f;
    }
    void MeasureText(const char *text, int length, int *width, int *height) override {
        SIZE size = Draw.GetTextExtent(text, length);
        *width = size.cx;
        *height = size.cy;
    }
    void DrawText(int x, int y, const char *text, int length, unsigned long colour) override {
        SetTextColor(Draw.hDC, (COLORREF)colour);
        Draw.TextOut(x, y, text, length);
        Inlay.DrawnTexts++;
    }
    void FillBox(int left, int top, int right, int bottom, unsigned long colour) override {
        RECT r = {left, top, right, bottom};
        Draw.FillRect(&r, (COLORREF)colour);
    }
    void OutlineBox(int left, int top, int right, int bottom, unsigned long line, long fill) override {
        RECT r = {left, top, right, bottom};
        // The layout code and the drawing library have separate values for "no fill", so one is
        // translated into the other instead of being cast to a colour.
        Draw.DrawRectangle(&r, (COLORREF)line, fill == SEMITOOLTIP_NOCOLOR ? DRAW_NOCOLOR : (COLORREF)fill);
    }
    int CanGradient() override { return Inlay.pGradientFill != NULL; }
    // Draws a line one pixel high that fades through nine colours. The colours stand at nine
    // evenly spaced x positions, each with an upper and a lower vertex, and eight rectangles join
    // neighbouring positions.
    void GradientLine(int x1, int x2, int y, const unsigned long colours[9]) override {
        TRIVERTEX v[18];
        GRADIENT_RECT steps[8];
        for (int k = 0; k <= 8; k++) {
            // Multiplying before dividing spreads the rounding and lands the last stop exactly on
            // x2: from 0 to 84 the stops are 0, 10, 21, 31, 42, 52, 63, 73 and 84.
            int x = x1 + (x2 - x1) * k / 8;
            Vertex(&v[2 * k], x, y, colours[k]);
            Vertex(&v[2 * k + 1], x, y + 1, colours[k]);
        }
        for (int k = 0; k < 8; k++) {
            // A rectangle runs from the upper vertex of stop k to the lower vertex of stop k + 1:
            // vertices 0 and 3 for the first, 14 and 17 for the last.
            steps[k].UpperLeft = 2 * k;
            steps[k].LowerRight = 2 * (k + 1) + 1;
        }
        Inlay.pGradientFill(Draw.hDC, v, 18, steps, 8, GRADIENT_FILL_RECT_H);
    }
    void GradientTriangle(int x0, int y0, unsigned long c0, int x1, int y1, unsigned long c1, int x2, int y2,
                          unsigned long c2) override {
        TRIVERTEX v[3];
        Vertex(&v[0], x0, y0, c0);
        Vertex(&v[1], x1, y1, c1);
        Vertex(&v[2], x2, y2, c2);
        GRADIENT_TRIANGLE triangle = {0, 1, 2};
        Inlay.pGradientFill(Draw.hDC, v, 3, &triangle, 1, GRADIENT_FILL_TRIANGLE);
    }
    void PlainLine(int x1, int x2, int y, unsigned long colour) override {
        Draw.DrawLine(x1, y, x2, y, (COLORREF)colour);
    }

private:
    DRAW Draw;
    SEMITOOLTIPINLAY &Inlay;
    HGDIOBJ Saved;
};

// The animation function in use; the system's until a test sets another.
int gAnimateSet = 0;
// NULL is a valid setting here, meaning no animation at all, so gAnimateSet tells it apart from
// "nothing set".
SEMITOOLTIPANIMATEFN gAnimate = NULL;

// The client size, at least 1 by 1. The frame starts as a bordered window of one pixel, which
// leaves no client area, and neither the child window nor the off-screen bitmap should be given an
// empty size.
SIZE ClientSizeOf(const WINDOW &window) {
    SIZE size = window.GetClientSize();
    if (size.cx < 1)
        size.cx = 1;
    if (size.cy < 1)
        size.cy = 1;
    return size;
}

} // namespace

// ---- the frame --------------------------------------------------------------------------------

SEMITOOLTIPANIMATEFN SEMITOOLTIP::SystemAnimateFunction() {
    static int looked = 0;
    static SEMITOOLTIPANIMATEFN fn = NULL;
    if (!looked) {
        // Set before the lookup, so a missing function is remembered as NULL and not searched for
        // again.
        looked = 1;
        // Kept for the life of the program, like the library it is in.
        DLLINTERFACE *user32 = new DLLINTERFACE("user32.dll", "AnimateWindow", 1);
        fn = (SEMITOOLTIPANIMATEFN)user32->GetFunction();
    }
    return fn;
}

SEMITOOLTIPANIMATEFN SEMITOOLTIP::GetAnimateFunction() { return gAnimateSet ? gAnimate : SystemAnimateFunction(); }

void SEMITOOLTIP::SetAnimateFunction(SEMITOOLTIPANIMATEFN fn) {
    gAnimateSet = 1;
    gAnimate = fn;
}

SEMITOOLTIP::SEMITOOLTIP(const char *text, unsigned long textcolor, unsigned long backcolor,
                         const char *fontdescription, int position, int blink, WINDOW *owner, int defaultbutton,
                         const SEMITOOLTIPOPTIONS &options)
    : WINDOW(WS_POPUP | WS_BORDER, text ? text : "", 0, 0, 1, 1, NULL, 0, 0, SEMITOOLTIP_CLASS, NULL),
      pInlay(NULL), BlinkCount(0), Transparency(options.Transparency), Position(position),
      Animation(options.Animation), ShowFlags(0), HideFlags(0), AnimationTime(250), Closing(0),
      DefaultButton(defaultbutton), Blinking(0) {
    // Only the handle is copied. Later clicks test it with IsWindow and do not touch the caller's
    // WINDOW object, which may be gone by then.
    Owner.hWnd = owner ? owner->hWnd : NULL;
    // Without a window pInlay stays NULL and nothing is shown; the other methods test hWnd or
    // pInlay for this case.
    if (!hWnd) {
        LogitPrint("SEMITOOLTIP::SEMITOOLTIP no window (%lu)\n", (unsigned long)GetLastError());
        return;
    }
    // The inlay measures the text in its constructor, so TextWidth, TextHeight and the margins can
    // be read directly afterwards.
    pInlay = new SEMITOOLTIPINLAY(this, text, textcolor, backcolor, fontdescription, NULL);
    // The option counts the other way round from the value passed on: 55 becomes 200. An opaque
    // popup skips the call.
    if (Transparency != 0)
        SetTransparency(255 - Transparency, -1);
    // A tool window gets no button on the taskbar.
    SetExStyle(WS_EX_TOOLWINDOW);

    int width = pInlay->TextWidth + 2 * pInlay->State.HorizontalMargin;
    int height = pInlay->TextHeight + 2 * pInlay->State.VerticalMargin;
    RECT work;
    WINDOW desktop;
    desktop.GetWindowRect(&work);
    int x = 0, y = 0;
    SemitooltipPlace(Position, work.left, work.top, work.right, work.bottom, width, height, &x, &y);
    // The resize reaches OnSized, which stretches the inlay over the client area. SWP_NOACTIVATE
    // leaves the keyboard focus where the user is working.
    SetWindowPos(hWnd, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE);

    unsigned long show = 0, hide = 0;
    SemitooltipAnimation(Animation, Position, &show, &hide, &AnimationTime);
    ShowFlags = (DWORD)show;
    HideFlags = (DWORD)hide;
    LogitPrint("SEMITOOLTIP::SEMITOOLTIP at %d,%d %dx%d position %d blink %d animation %d (%lx/%lx %d ms) "
               "transparency %d\n",
               x, y, width, height, Position, blink, Animation, (unsigned long)ShowFlags,
               (unsigned long)HideFlags, AnimationTime, Transparency);
    // Size, place and animation flags must be settled by now, since the animation shows the window
    // as it stands. The blink timer starts only afterwards.
    ShowAnimated(1);
    if (blink) {
        Blinking = 1;
        StartTimer(SEMITOOLTIP_TIMER_BLINK, SEMITOOLTIP_BLINK_MS);
    }
}

// The order matters: the timer stops first, then the popup hides while the inlay can still draw
// for the animation, then the inlay goes, and the frame's window last because destroying it would
// take the child window with it.
SEMITOOLTIP::~SEMITOOLTIP() {
    Closing = 1;
    if (pInlay)
        pInlay->Closing = 1;
    if (hWnd) {
        if (Blinking)
            StopTimer(SEMITOOLTIP_TIMER_BLINK);
        Blinking = 0;
        ShowAnimated(0);
    }
    delete pInlay;
    // Messages that arrive while the frame is being destroyed find no inlay and skip it.
    pInlay = NULL;
    if (hWnd)
        Destroy();
    LogitPrint("SEMITOOLTIP::~SEMITOOLTIP\n");
}

void SEMITOOLTIP::ShowAnimated(int show) {
    if (!hWnd)
        return;
    // Nothing happens when the window is already in the wanted state, so deleting a popup that a
    // left click has hidden does not animate a second time.
    const int visible = IsWindowVisible(hWnd) ? 1 : 0;
    if (visible == (show ? 1 : 0))
        return;
    DWORD flags = show ? ShowFlags : HideFlags;
    // Flags of 0 mean no animation was chosen, and the window is then shown or hidden plainly.
    SEMITOOLTIPANIMATEFN animate = flags ? GetAnimateFunction() : NULL;
    if (animate) {
        animate(hWnd, (DWORD)AnimationTime, show ? flags : flags | AW_HIDE);
        // Where the system could not animate this window it is left as it
        // was: shown or hidden plainly below.
        if ((IsWindowVisible(hWnd) ? 1 : 0) == (show ? 1 : 0))
            return;
    }
    // SW_SHOWNA shows the window without activating it.
    ShowWindow(hWnd, show ? SW_SHOWNA : SW_HIDE);
}

LRESULT SEMITOOLTIP::WinProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_PRINTCLIENT) {
        if (pInlay && wparam)
            pInlay->PaintTo((HDC)wparam);
        return 0;
    }
    return WINDOW::WinProc(msg, wparam, lparam);
}

int SEMITOOLTIP::OnTimer(UINT_PTR id) {
    // Returning 0 leaves a timer with another id unhandled.
    if (id != SEMITOOLTIP_TIMER_BLINK)
        return 0;
    // A tick the system had queued before StopBlinking changes nothing.
    if (!Blinking)
        return 1;
    BlinkCount++;
    // The inlay covers the whole client area: it alone repaints.
    if (pInlay) {
        // The drawing looks only at the lowest bit of this counter: an odd count hides the text,
        // an even one shows it, so a full blink takes two ticks.
        pInlay->State.BlinkCount++;
        pInlay->Invalidate(NULL, FALSE);
    }
    return 1;
}

int SEMITOOLTIP::OnSized() {
    if (pInlay) {
        SIZE size = GetClientSize();
        pInlay->Move(0, 0, size.cx, size.cy);
    }
    return 0;
}

LRESULT SEMITOOLTIP::OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
    // Posted by StopBlinking when it was called on another thread; here it runs again on the
    // window's own thread.
    if (msg == SEMITOOLTIP_MSG_STOPBLINKING) {
        StopBlinking();
        return 1;
    }
    if (msg != SEMITOOLTIP_MSG_CLICK)
        return 0;
    int id = (int)lparam;
    // The inlay sends -1 for a right press and for a left press outside the buttons, so a right
    // click reports the default id even when it lands on a button.
    if (id == -1)
        id = DefaultButton;
    const int left = wparam == WM_LBUTTONDOWN;
    const int owned = Owner.hWnd && IsWindow(Owner.hWnd);
    LogitPrint("SEMITOOLTIP::OnUserMessage click %s id %d owner %d\n", left ? "left" : "right", id, owned);
    // Posted and not sent, because the owner may delete the popup in answer; with a sent message
    // that could happen while this method and the inlay's OnMouse are still running.
    if (owned)
        ::PostMessageA(Owner.hWnd, SEMITOOLTIP_MSG_CLICK, left ? 0 : 1, (LPARAM)id);
    if (left)
        ShowAnimated(0);
    return 1;
}

int SEMITOOLTIP::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(&ps);
    if (dc && pInlay)
        pInlay->PaintTo(dc);
    EndPaint(&ps);
    return 1;
}

void SEMITOOLTIP::StopBlinking() {
    if (!hWnd)
        return;
    // The timer and the drawing state belong to the window's thread. A call from another thread
    // only posts the request and returns, so a blink may still follow shortly after.
    if (GetWindowThreadProcessId(hWnd, NULL) != GetCurrentThreadId()) {
        ::PostMessageA(hWnd, SEMITOOLTIP_MSG_STOPBLINKING, 0, 0);
        return;
    }
    StopTimer(SEMITOOLTIP_TIMER_BLINK);
    Blinking = 0;
    BlinkCount = 0;
    if (pInlay) {
        // An even count brings the text back: stopped at 3, with the text hidden, the next picture
        // shows it.
        pInlay->State.BlinkCount = 0;
        pInlay->Invalidate(NULL, FALSE);
    }
}

// ---- the inlay --------------------------------------------------------------------------------

SEMITOOLTIPINLAY::SEMITOOLTIPINLAY(SEMITOOLTIP *popup, const char *text, unsigned long textcolor,
                                   unsigned long backcolor, const char *fontdescription, const int *margins)
    : CHILDWINDOW(*popup, SEMITOOLTIPINLAY_ID, 0, 0, ClientSizeOf(*popup).cx, ClientSizeOf(*popup).cy, WS_VISIBLE,
                  SEMITOOLTIPINLAY_CLASS),
      pPopup(popup), TextWidth(0), TextHeight(0), hFontSelected(NULL), pMsimg(NULL), pGradientFill(NULL),
      Closing(0), Paints(0), DrawnTexts(0) {
    AssertFailed(text != NULL, "this->Text.NotNull()", __FILE__, __LINE__, NULL, 0);
    // The size characters are replaced once, here, so that measuring and painting work on the same
    // stored text.
    Text = STRING(SemitooltipReplaceSizeCharacters(text).c_str());
    // The margins start at 0, because their default depends on a font that does not exist yet.
    SemitooltipInitState(&State, textcolor, backcolor, 0, 0);

    FontDescription = STRING(fontdescription ? fontdescription : "");
    if (FontDescription.IsEmpty())
        FontDescription = GetIconTitleFontDescription();
    const char *normal = FontDescription.Buffer ? FontDescription.Buffer : "";
    // The small bold font is derived from the small description, not the bold one, so the size is
    // reduced just once. From 12 points the normal and bold fonts get 12, the small and small bold
    // ones 12 * 9 / 10 = 10.
    STRING bold = SemitooltipBoldDescription(normal);
    STRING smaller = SemitooltipSmallDescription(normal);
    STRING smallbold = SemitooltipBoldDescription(smaller.Buffer);
    hFonts[SEMITOOLTIP_FONT_NORMAL] = CreateFontFromDescription(normal, 0);
    hFonts[SEMITOOLTIP_FONT_BOLD] = CreateFontFromDescription(bold.Buffer, 0);
    hFonts[SEMITOOLTIP_FONT_SMALL] = CreateFontFromDescription(smaller.Buffer, 0);
    hFonts[SEMITOOLTIP_FONT_SMALLBOLD] = CreateFontFromDescription(smallbold.Buffer, 0);

    // Looked up at run time, so the popup also works where the function is missing: the separators
    // become plain lines and the background stays a single colour. The library object is kept as
    // long as the pointer is in use.
    pMsimg = new DLLINTERFACE("Msimg32", "GradientFill");
    pGradientFill = (SEMITOOLTIPGRADIENTFN)pMsimg->GetFunction();

    // The canvas lives inside this block, so it puts the DC's own font back before the DC is
    // released below. Without a DC the text size stays 0 by 0.
    HDC dc = GetDC();
    if (dc) {
        POPUPCANVAS canvas(dc, *this);
        if (margins) {
            State.HorizontalMargin = margins[0];
            State.VerticalMargin = margins[1];
        } else {
            int w = 0, h = 0;
            // With an "o" 7 wide and 15 high the margins become 7 at the sides and 5 above and
            // below.
            canvas.SelectFont(SEMITOOLTIP_FONT_NORMAL);
            canvas.MeasureText("o", 1, &w, &h);
            State.HorizontalMargin = w;
            State.VerticalMargin = h / 3;
        }
        SemitooltipMeasure(canvas, State, Plain(Text), &TextWidth, &TextHeight);
    }
    if (dc)
        ReleaseDC(dc);
    LogitPrint("SEMITOOLTIPINLAY::SEMITOOLTIPINLAY font \"%s\" text %dx%d margins %d/%d gradient %d\n", normal,
               TextWidth, TextHeight, State.HorizontalMargin, State.VerticalMargin, pGradientFill ? 1 : 0);
}

SEMITOOLTIPINLAY::~SEMITOOLTIPINLAY() {
    Closing = 1;
    for (int i = 0; i < SEMITOOLTIP_FONTS; i++)
        if (hFonts[i])
            DeleteObject(hFonts[i]);
    // The pointer leads into the library, so it is cleared before the library object goes.
    pGradientFill = NULL;
    delete pMsimg;
}

// Nothing needs adjusting, since PaintTo reads the client size afresh for each picture.
int SEMITOOLTIPINLAY::OnSized() { return 0; }

int SEMITOOLTIPINLAY::OnShown() { return 0; }

int SEMITOOLTIPINLAY::OnMouse(UINT msg, int x, int y, int keys) {
    (void)keys;
    if (msg == WM_MOUSEMOVE) {
        // Windows also sends mouse moves when the pointer has not moved; comparing the position
        // avoids needless repaints. A real move repaints so that the highlight of the button under
        // the mouse follows.
        if (!Closing && (x != State.MouseX || y != State.MouseY)) {
            State.MouseX = x;
            State.MouseY = y;
            Invalidate(NULL, FALSE);
        }
        return 1;
    }
    if (msg != WM_LBUTTONDOWN && msg != WM_RBUTTONDOWN)
        return 0;
    // The position is stored even without an earlier move, because the drawing uses it to find
    // which button to show as pressed.
    State.MouseX = x;
    State.MouseY = y;
    State.Pressed = 1;
    int id = -1;
    if (msg == WM_LBUTTONDOWN) {
        // The lookup uses the button table that painting filled, so it matches what is on the
        // screen.
        int button = SemitooltipButtonAt(State, x, y);
        if (button >= 0) {
            id = State.Buttons[button].Id;
            // The pressed button stays on the screen for a moment.
            Invalidate(NULL, FALSE);
            // Paints at once. The Sleep below holds up this thread's messages, so an ordinary
            // repaint would come only after the pause.
            UpdateWindow(hWnd);
            Sleep(SEMITOOLTIP_PRESS_MS);
        }
    }
    if (pPopup)
        pPopup->SendMessage(SEMITOOLTIP_MSG_CLICK, (WPARAM)msg, (LPARAM)id);
    return 1;
}

int SEMITOOLTIPINLAY::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(&ps);
    if (dc)
        PaintTo(dc);
    EndPaint(&ps);
    return 1;
}

// Draws the full picture in memory and copies it over in one step, so the blinking does not
// flicker. The paint handlers of both windows and WM_PRINTCLIENT all use it.
void SEMITOOLTIPINLAY::PaintTo(HDC dc) {
    SIZE size = ClientSizeOf(*this);
    MEMORYBITMAP bitmap(*this, size.cx, size.cy);
    if (!bitmap.hdcMem || !bitmap.hbmMem)
        return;
    {
        // The inner block ends the canvas, and so takes the inlay's font out of the memory DC,
        // before the bitmap is released.
        POPUPCANVAS canvas(bitmap.hdcMem, *this);
        SemitooltipPaint(canvas, State, Plain(Text), size.cx, size.cy);
    }
    Paints++;
    BitBlt(dc, 0, 0, size.cx, size.cy, bitmap.hdcMem, 0, 0, SRCCOPY);
}

void SEMITOOLTIPINLAY::MeasureLine(const char *line, int *width, int *height, std::vector<SEMITOOLTIPPIECE> *pieces) {
    *width = 0;
    *height = 0;
    HDC dc = GetDC();
    if (!dc)
        return;
    {
        // Measuring does not draw, so it leaves the button table and the counters of pictures and
        // texts alone. Without a DC the results stay 0 and pieces is left untouched.
        POPUPCANVAS canvas(dc, *this);
        SemitooltipLine(canvas, State, SemitooltipReplaceSizeCharacters(line), 0, 0, 0, width, height, pieces);
    }
    ReleaseDC(dc);
}
