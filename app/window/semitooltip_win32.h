// The caller popup's windows: the frame SEMITOOLTIP, a topmost tool window
// with a thin border at a corner of the work area, and its one child
// SEMITOOLTIPINLAY, which fills it and measures, draws and takes the mouse.
// The text format and the drawing routine are in semitooltiplayout.h.
//
// The frame carries the whole text as given as its window text. A left or
// right press in the inlay sends user message 1056 (the mouse message, the
// id of the button under a left press or -1) to the frame, which posts 1056
// to the owner, when it still exists, with wParam 0 for a left click and 1
// otherwise and lParam the id (-1 replaced by the default id), and hides
// itself after a left click; the owner deletes the popup. Timer 1 blinks
// every 500 ms until StopBlinking.
//
// GUI thread only, except StopBlinking, which any thread may call. Windows
// only; included through semitooltip.h.
#pragma once

#include <windows.h>

#include <vector>

#include "app/window/semitooltiplayout.h"
#include "merrow/base/strings.h"
#include "merrow/window/window.h"

class DLLINTERFACE;

#define SEMITOOLTIP_CLASS      "ArvexWinClassSemitooltip"
#define SEMITOOLTIPINLAY_CLASS "ArvexWinClassSemitooltipInlay"
#define SEMITOOLTIPINLAY_ID    901

// User message 1056: from the inlay to the frame (wParam the mouse message,
// lParam the button id or -1), and from the frame to the owner (wParam 0
// left, 1 other, lParam the id).
#define SEMITOOLTIP_MSG_CLICK (WM_USER + 32)
// The frame's own: stop blinking on the window's thread.
#define SEMITOOLTIP_MSG_STOPBLINKING (WM_USER + 64)
#define SEMITOOLTIP_TIMER_BLINK 1
#define SEMITOOLTIP_BLINK_MS    500
// How long a pressed button shows pressed before the click is reported.
#define SEMITOOLTIP_PRESS_MS 100

// The system's window animation (AnimateWindow's form).
typedef BOOL(WINAPI *SEMITOOLTIPANIMATEFN)(HWND hwnd, DWORD milliseconds, DWORD flags);
// The system's gradient fill (GradientFill's form).
typedef BOOL(WINAPI *SEMITOOLTIPGRADIENTFN)(HDC hdc, PTRIVERTEX vertices, ULONG count, PVOID mesh, ULONG meshcount,
                                            ULONG mode);

class SEMITOOLTIPINLAY;

class SEMITOOLTIP : public WINDOW {
public:
    SEMITOOLTIPINLAY *pInlay;
    int BlinkCount;
    int Transparency;        // 0 opaque, up to 255
    int Position;            // 1 to 5
    int Animation;           // 0 to 4
    DWORD ShowFlags;         // the system's animation flags for showing
    DWORD HideFlags;         // and for hiding (without the hide bit)
    int AnimationTime;       // ms
    int Closing;
    int DefaultButton;       // the id a click outside any button reports
    WINDOW Owner;            // the window that gets 1056
    int Blinking;            // timer 1 runs

    // The text (NULL is an assertion failure and reads as empty), text and
    // background colours, the font description (empty: the system's
    // icon-title font), the position code, blink, the owner window, the
    // default button id and the options. Creates, measures, places and shows
    // the popup without activating it.
    SEMITOOLTIP(const char *text, unsigned long textcolor, unsigned long backcolor, const char *fontdescription,
                int position, int blink, WINDOW *owner, int defaultbutton, const SEMITOOLTIPOPTIONS &options);

    // ---- overridden slots, in slot order -------------------------------------------
    // WM_PRINTCLIENT renders the picture into the DC it brings (animated
    // showing draws through it).
    LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
    // Hides the popup with the hide animation and destroys it.
    ~SEMITOOLTIP() override;
    int OnTimer(UINT_PTR id) override;
    int OnSized() override;
    LRESULT OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
    int OnPaint() override;

    // Kills timer 1, sets the blink counters to 0 and repaints; from another
    // thread it has the window's thread do it.
    void StopBlinking();
    // Shows or hides the window with the animation, plainly where the
    // system can't animate; never activates it.
    void ShowAnimated(int show);

    // The window animation the popups use: the system's, unless a test put
    // another in front of it; NULL where the system has none.
    static SEMITOOLTIPANIMATEFN GetAnimateFunction();
    static void SetAnimateFunction(SEMITOOLTIPANIMATEFN fn);
    // The system's own (AnimateWindow of user32, looked up by name).
    static SEMITOOLTIPANIMATEFN SystemAnimateFunction();

private:
    SEMITOOLTIP(const SEMITOOLTIP &);
    SEMITOOLTIP &operator=(const SEMITOOLTIP &);
};

class SEMITOOLTIPINLAY : public CHILDWINDOW {
public:
    SEMITOOLTIP *pPopup;
    STRING Text;                 // 14 and 15 replaced
    STRING FontDescription;
    int TextWidth, TextHeight;   // measured
    // The colours, margins, the blink counter's copy, the last mouse
    // position, the pressed flag and the button table.
    SEMITOOLTIPSTATE State;
    HFONT hFonts[SEMITOOLTIP_FONTS];   // normal, bold, small, small bold
    HFONT hFontSelected;               // the one the routine selected last
    DLLINTERFACE *pMsimg;
    SEMITOOLTIPGRADIENTFN pGradientFill;   // NULL: no gradients
    int Closing;
    int Paints;                  // pictures drawn so far
    int DrawnTexts;              // texts drawn in them (the blinking shows in it)

    // margins: {horizontal, vertical}, or NULL for the width of "o" and a
    // third of its height in the normal font.
    SEMITOOLTIPINLAY(SEMITOOLTIP *popup, const char *text, unsigned long textcolor, unsigned long backcolor,
                     const char *fontdescription, const int *margins);

    // ---- overridden slots, in slot order -------------------------------------------
    ~SEMITOOLTIPINLAY() override;
    int OnSized() override;
    int OnShown() override;
    int OnMouse(UINT msg, int x, int y, int keys) override;
    int OnPaint() override;

    // The whole picture, drawn off-screen at the inlay's size and copied to
    // the DC.
    void PaintTo(HDC dc);
    // The routine without drawing on one line (14 and 15 replaced first):
    // its width and height and what it made of each segment.
    void MeasureLine(const char *line, int *width, int *height, std::vector<SEMITOOLTIPPIECE> *pieces);

private:
    SEMITOOLTIPINLAY(const SEMITOOLTIPINLAY &);
    SEMITOOLTIPINLAY &operator=(const SEMITOOLTIPINLAY &);
};
