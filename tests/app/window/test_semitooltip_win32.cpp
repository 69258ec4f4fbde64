// The caller popup as real windows on the display: the measuring routine on
// the system's fonts (segment fonts and sizes, boxes, the button table),
// clicks posted to the inlay and reported to an owner window, blinking
// counted in drawn texts over the timer's ticks, the window's rectangle for
// each position code, the animation flags handed to the system (recorded
// in front of it), layering, the picture that WM_PRINTCLIENT renders, the
// plain drawing without gradients, and one screenshot compared with the
// drawing and the expected colours.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/window/semitooltip.h"
#include "assertrecorder.h"
#include "guitest.h"
#include "merrow/window/winfont.h"

namespace {

// Colours here are Windows values with red in the low byte: 0x800000 is blue 0x80 alone, and
// 0xC0FFFF is red FF, green FF, blue C0. They have to go through Rgb() before they can be compared
// with DIB pixels.
const unsigned long kText = 0x800000;    // dark blue
const unsigned long kBack = 0xC0FFFF;    // light yellow
const char kFont[] = "12.Tahoma";
// What a click outside the button table reports. It differs from the ids written out in the texts
// (3 and 7), so a 42 in lParam cannot be mistaken for one of them.
const int kDefaultId = 42;

// The window that gets the popup's clicks.
class OWNER : public WINDOW {
public:
    // One (wParam, lParam) pair per reported click, in order of arrival. Waiting code watches the
    // size grow and then reads back().
    std::vector<std::pair<WPARAM, LPARAM>> Clicks;
    OWNER() : WINDOW(WS_OVERLAPPED, "owner", 0, 0, 50, 50, NULL, 0, 0, "OndelPopupTestOwner", NULL) {}
    LRESULT OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
        // Other messages leave Clicks untouched, so its growth can serve as the signal that a
        // click was reported.
        if (msg != WM_USER + 32)
            return 0;
        Clicks.push_back(std::make_pair(wparam, lparam));
        return 1;
    }
};

// Dispatches this thread's messages until the condition holds (10 s at
// most); each turns runs after the queue was drained.
template <class F> bool PumpUntil(F condition) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        // A NULL window takes the messages of every window of this thread, the popup, its inlay
        // and the owner alike. The system hands out WM_PAINT and WM_TIMER only when nothing else
        // is queued, so draining to the end is what lets pictures and blink ticks through.
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        if (condition())
            return true;
        // The subtraction is unsigned, so the elapsed time stays right when the tick count wraps
        // to zero. The limit comes after the condition, which is therefore tested at least once
        // and wins if both hold.
        if (GetTickCount() - start > 10000)
            return false;
        Sleep(5);
    }
}

// The animation flags the popups hand to the system, passed on to it.
struct ANIMATECALL {
    HWND Window;
    DWORD Flags, Ms;
};
std::vector<ANIMATECALL> gAnimations;
// While nonzero, RecordAnimation answers FALSE without calling the system, which looks to the
// popup like a system that cannot animate.
int gAnimateRefuses = 0;
BOOL WINAPI RecordAnimation(HWND hwnd, DWORD ms, DWORD flags) {
    // Recorded before the refusal is considered, so refused calls are counted too. The record
    // holds the flags before the time, the reverse of the function's parameter order.
    gAnimations.push_back({hwnd, flags, ms});
    if (gAnimateRefuses)
        return FALSE;
    return SEMITOOLTIP::SystemAnimateFunction()(hwnd, ms, flags);
}

// Copies a rectangle of a device context into a 32-bit DIB and returns its pixels row by row. The
// top byte of each pixel is left as GDI delivers it, so the caller masks it before comparing.
std::vector<DWORD> Pixels(HDC dc, int x, int y, int width, int height) {
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down: row 0 is the top one, and the pixel (x, y) is
    // found at y * width + x.
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void *bits = NULL;
    HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, width, height, dc, x, y, SRCCOPY);
    // GDI may batch its drawing calls; without the flush the bits could be read before the copy
    // has reached them.
    GdiFlush();
    std::vector<DWORD> out((DWORD *)bits, (DWORD *)bits + (size_t)width * height);
    // The bits belong to the DIB, so they are copied out before this point. The DIB must also
    // leave the device context before DeleteObject, which fails on a bitmap that is still
    // selected.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    return out;
}

// The picture the frame renders for WM_PRINTCLIENT, as 0xRRGGBB pixels.
std::vector<DWORD> Printed(SEMITOOLTIP *popup, int width, int height) {
    HDC screen = GetDC(NULL);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void *bits = NULL;
    HBITMAP dib = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, dib);
    // Sent, not posted, so the picture is complete when the call returns. It goes to the frame,
    // not to the inlay, and does not depend on what covers the window on the screen.
    SendMessageA(popup->hWnd, WM_PRINTCLIENT, (WPARAM)mem, PRF_CLIENT);
    GdiFlush();
    std::vector<DWORD> out((DWORD *)bits, (DWORD *)bits + (size_t)width * height);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    ReleaseDC(NULL, screen);
    // The top byte of a 32-bit DIB pixel carries no colour. Clearing it lets the pixels be
    // compared for equality with the results of Rgb().
    for (DWORD &p : out)
        p &= 0xFFFFFF;
    return out;
}

// A Windows colour value (red low) as a DIB pixel (red high).
DWORD Rgb(unsigned long colour) {
    // Swaps red and blue and keeps green: kBack 0xC0FFFF becomes 0xFFFFC0, and kText 0x800000
    // becomes 0x000080.
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
// The largest difference in any one channel, not a sum: 0x102030 against 0x122A30 differs by 2, 10
// and 0 and gives 10. The channels are cast to int first because an unsigned difference would wrap
// instead of going negative.
int Distance(DWORD a, DWORD b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)));
    return d;
}

SIZE ClientOf(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// Owns the window that popups made by Make report to, fresh for each test, and keeps the animation
// recorder in place while the test runs. Popups belong to the test that makes them, which deletes
// them itself.
class Popup : public GUITEST {
protected:
    OWNER Owner;
    void SetUp() override {
        GUITEST::SetUp();
        gAnimations.clear();
        gAnimateRefuses = 0;
        // Has to be in place before a popup is made, because the constructor already shows the
        // window and hands over the first animation.
        SEMITOOLTIP::SetAnimateFunction(&RecordAnimation);
    }
    void TearDown() override {
        // The animate function is set for the whole class, not for one popup, and a test may have
        // replaced it with NULL, so the system's own is put back for whatever runs next.
        SEMITOOLTIP::SetAnimateFunction(SEMITOOLTIP::SystemAnimateFunction());
        GUITEST::TearDown();
    }
    // The defaults give a popup at the bottom right that neither blinks nor animates and is
    // opaque. The caller deletes the result.
    SEMITOOLTIP *Make(const char *text, int position = 4, int blink = 0, int animation = 0, int transparency = 0) {
        SEMITOOLTIPOPTIONS options = {transparency, 10, 10, animation};
        return new SEMITOOLTIP(text, kText, kBack, kFont, position, blink, &Owner, kDefaultId, options);
    }
    // Waits for the first picture of the inlay.
    bool Painted(SEMITOOLTIP *popup) {
        // The button table is filled by the first picture, so tests wait here before they read
        // button places or click on them.
        return PumpUntil([&] { return popup->pInlay->Paints > 0; });
    }
    // The extent of a text in a font made from the description.
    static SIZE Extent(const char *description, const char *text) {
        // Uses the same kind of font description as the popup but a font of its own, so the
        // expected sizes are worked out independently of MeasureLine. The font is selected out
        // again before it is deleted.
        HFONT font = CreateFontFromDescription(description, 0);
        HDC dc = GetDC(NULL);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size = {0, 0};
        GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
        SelectObject(dc, old);
        ReleaseDC(NULL, dc);
        DeleteObject(font);
        return size;
    }
};

// ---- the measuring routine on the system's fonts ---------------------------------------------

TEST_F(Popup, MeasuresSegmentsInTheirFontsWithoutDrawing) {
    SEMITOOLTIP *popup = Make("Anna\nKnown");
    SEMITOOLTIPINLAY *inlay = popup->pInlay;
    ASSERT_TRUE(inlay != NULL);

    // The four fonts: 12 points, bold, 12 * 9 / 10 = 10 points, small bold.
    struct FontCase {
        int Font;
        const char *Description;
        int Bold;
    } fonts[] = {
        {SEMITOOLTIP_FONT_NORMAL, "12.Tahoma", 0},
        {SEMITOOLTIP_FONT_BOLD, "12B.Tahoma", 1},
        {SEMITOOLTIP_FONT_SMALL, "10.Tahoma", 0},
        {SEMITOOLTIP_FONT_SMALLBOLD, "10B.Tahoma", 1},
    };
    for (const FontCase &f : fonts) {
        // One is read back from the font handle the inlay holds, the other is worked out from the
        // description. Equal heights show that the inlay derived the point size as expected, for
        // instance 10 for the small fonts.
        LOGFONTA made, expected;
        ASSERT_TRUE(GetObjectA(inlay->hFonts[f.Font], sizeof(made), &made)) << f.Description;
        LogfontFromFontDescription(f.Description, 0, &expected);
        EXPECT_EQ(expected.lfHeight, made.lfHeight) << f.Description;
        EXPECT_EQ(f.Bold, made.lfWeight >= FW_BOLD ? 1 : 0) << f.Description;
        EXPECT_STREQ("Tahoma", made.lfFaceName);
    }

    struct Case {
        // One row per line of text; the vectors hold one entry per expected segment, in order. In
        // "\x0E" "Big" the literal is split because B is a hex digit and would otherwise be read
        // as part of the escape.
        const char *What, *Line;
        // Indexes into hFonts: 0 normal, 1 bold, 2 small, 3 small bold.
        std::vector<int> Fonts;
        std::vector<const char *> Descriptions;   // of each segment's font, for its size
        std::vector<std::string> Texts;
        // These are flags, not ids: a button with "*=7" is still 1 here. The last row pins down
        // malformed numbers: "F=x" and "*=-" do not stop the flags after them from counting, so
        // "a" is small, a button and a separator, while the overlong number after B leaves "b"
        // plain.
        std::vector<int> Buttons, Separators;
    } cases[] = {
        {"plain", "Call from", {0}, {"12.Tahoma"}, {"Call from"}, {0}, {0}},
        {"small bold", "Call \033[sb]Anna", {0, 3}, {"12.Tahoma", "10B.Tahoma"}, {"Call ", "Anna"}, {0, 0}, {0, 0}},
        {"characters 14 and 15", "\x0E" "Big\x0Fsmall", {0, 2}, {"12.Tahoma", "10.Tahoma"}, {"Big", "small"},
         {0, 0}, {0, 0}},
        {"buttons", "\033[*]Yes\033[b*=7]Call back", {0, 1}, {"12.Tahoma", "12B.Tahoma"}, {"Yes", "Call back"},
         {1, 1}, {0, 0}},
        {"separator", "\033[-]", {0}, {"12.Tahoma"}, {""}, {0}, {1}},
        {"no ]", "\033[sb Anna", {0}, {"12.Tahoma"}, {"\033[sb Anna"}, {0}, {0}},
        {"odd numbers", "\033[F=x*=-s]a\033[B=99999999999999]b", {2, 0}, {"10.Tahoma", "12.Tahoma"}, {"a", "b"},
         {1, 0}, {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<SEMITOOLTIPPIECE> pieces;
        int width = 0, height = 0;
        const int paints = inlay->Paints, texts = inlay->DrawnTexts;
        inlay->MeasureLine(c.Line, &width, &height, &pieces);
        EXPECT_EQ(paints, inlay->Paints);
        EXPECT_EQ(texts, inlay->DrawnTexts) << "measuring draws nothing";
        // Stops the test on a mismatch, because the loop below uses the same index for the pieces
        // and for the expected vectors.
        ASSERT_EQ(c.Fonts.size(), pieces.size());
        int sum = 0, tallest = 0;
        for (size_t i = 0; i < pieces.size(); i++) {
            const SEMITOOLTIPPIECE &p = pieces[i];
            EXPECT_EQ(c.Fonts[i], p.Font) << i;
            EXPECT_EQ(c.Texts[i], p.Text) << i;
            // A separator has no text but still takes the height of its font, so a blank is
            // measured in its place; its width is then expected to be 0.
            SIZE size = Extent(c.Descriptions[i], p.Text.empty() ? " " : p.Text.c_str());
            EXPECT_EQ(p.Text.empty() ? 0 : size.cx, p.Width) << i;
            EXPECT_EQ(size.cy, p.Height) << i;
            EXPECT_EQ(c.Buttons[i], p.Button) << i;
            EXPECT_EQ(c.Separators[i], p.Separator) << i;
            EXPECT_EQ(p.Button ? p.Height : 0, p.ExtraWidth) << i;
            // Extra room is derived from the text height in whole numbers, and a button takes
            // precedence over a separator. At a height of 19 a button gets 19 * 3 / 4 = 14 more in
            // height and 19 in width, a separator 19 / 2 = 9 in height.
            EXPECT_EQ(p.Button ? p.Height * 3 / 4 : p.Separator ? p.Height / 2 : 0, p.ExtraHeight) << i;
            sum += p.ExtraWidth + p.Width;
            tallest = std::max(tallest, p.Height + p.ExtraHeight);
        }
        EXPECT_EQ(sum, width);
        // Segments stand side by side, so the tallest box decides the line, plus one pixel to the
        // next line. A button 19 high with 14 extra gives 34.
        EXPECT_EQ(tallest + 1, height);
    }
    delete popup;
}

TEST_F(Popup, AOneLineNumberIsMeasuredLiterallyAndTheWindowFitsIt) {
    SEMITOOLTIP *popup = Make("\033[b]0301234");
    SEMITOOLTIPINLAY *inlay = popup->pInlay;
    // The expected size is that of the whole string, escape sequence included. The letter "o" in
    // the normal font is the unit for both margins.
    SIZE literal = Extent(kFont, "\033[b]0301234"), o = Extent(kFont, "o");
    EXPECT_EQ(literal.cx, inlay->TextWidth) << "the escape and flags are text, in the normal font";
    EXPECT_EQ(literal.cy, inlay->TextHeight);
    EXPECT_EQ(o.cx, inlay->State.HorizontalMargin);
    EXPECT_EQ(o.cy / 3, inlay->State.VerticalMargin);
    RECT r;
    GetWindowRect(popup->hWnd, &r);
    // The margins are added to the whole window rectangle, border included. With an "o" of 7 by 20
    // the window is 14 wider and 2 * 6 = 12 higher than the text.
    EXPECT_EQ(literal.cx + 2 * o.cx, r.right - r.left);
    EXPECT_EQ(literal.cy + 2 * (o.cy / 3), r.bottom - r.top);
    ASSERT_TRUE(Painted(popup));
    EXPECT_EQ(0, inlay->State.ButtonCount);
    // Divided by the number of pictures because waiting for the first one may have let through
    // more than one.
    EXPECT_EQ(1, inlay->DrawnTexts / inlay->Paints) << "one text per picture";
    delete popup;
}

TEST_F(Popup, TheFirstPictureFillsTheButtonTable) {
    SEMITOOLTIP *popup = Make("Anna Known\n\033[*]Yes\033[*]No\n\033[*=7]Call back");
    SEMITOOLTIPINLAY *inlay = popup->pInlay;
    EXPECT_EQ(0, inlay->State.ButtonCount) << "not before the first picture";
    ASSERT_TRUE(Painted(popup));
    ASSERT_EQ(3, inlay->State.ButtonCount);
    const SEMITOOLTIPBUTTON *b = inlay->State.Buttons;
    // Buttons without a number get 0 and 1 here, while "*=7" sets the id outright, so an id is not
    // the same as the place in the table.
    EXPECT_EQ(0, b[0].Id);
    EXPECT_EQ(1, b[1].Id);
    EXPECT_EQ(7, b[2].Id);
    SIZE yes = Extent(kFont, "Yes"), no = Extent(kFont, "No"), back = Extent(kFont, "Call back");
    int hm = inlay->State.HorizontalMargin;
    EXPECT_EQ(hm, b[0].Left);
    // A button's box is its text width plus one text height, which is the ExtraWidth and Width
    // that MeasureLine reports for the piece.
    EXPECT_EQ(yes.cy + yes.cx, b[0].Right - b[0].Left);
    EXPECT_EQ(yes.cy + yes.cy * 3 / 4, b[0].Bottom - b[0].Top);
    EXPECT_EQ(b[0].Right, b[1].Left);
    EXPECT_EQ(no.cy + no.cx, b[1].Right - b[1].Left);
    EXPECT_EQ(back.cy + back.cx, b[2].Right - b[2].Left);
    EXPECT_EQ(b[1].Bottom + 1, b[2].Top) << "the next line, one below the tallest box";
    // Later pictures leave it alone.
    int paints = inlay->Paints;
    // UpdateWindow has the pending paint handled before it returns, so exactly one more picture is
    // drawn without pumping messages.
    InvalidateRect(inlay->hWnd, NULL, FALSE);
    UpdateWindow(inlay->hWnd);
    EXPECT_EQ(paints + 1, inlay->Paints);
    EXPECT_EQ(3, inlay->State.ButtonCount);
    delete popup;
}

// ---- clicks -----------------------------------------------------------------------------------

TEST_F(Popup, ClicksReachTheOwnerWithTheButtonsIdOrTheDefault) {
    // 33 buttons: the last one is drawn but is not in the table.
    std::string text = "Anna Known\n\033[*]Yes\033[*=7]Call back\n";
    // Yes and Call back take the first two places of the table, so the buttons for i = 0 to 29
    // fill the other 30, and those for i = 30, 31 and 32 are drawn without an entry.
    for (int i = 0; i < 33; i++)
        text += "\033[*]" + std::to_string(i % 10);
    SEMITOOLTIP *popup = Make(text.c_str());
    SEMITOOLTIPINLAY *inlay = popup->pInlay;
    ASSERT_TRUE(Painted(popup));
    ASSERT_EQ(32, inlay->State.ButtonCount);
    // Copies, because the popup they come from is deleted below. They stay valid for the later
    // popups, which are made from the same text and therefore have the same layout.
    const SEMITOOLTIPBUTTON back = inlay->State.Buttons[1], last = inlay->State.Buttons[31];
    ASSERT_EQ(7, back.Id);
    auto press = [&](UINT msg, int x, int y) {
        // The count is taken before posting, so that clicks recorded earlier cannot satisfy the
        // wait.
        size_t before = Owner.Clicks.size();
        PostMessageA(inlay->hWnd, msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON, MAKELPARAM(x, y));
        return PumpUntil([&] { return Owner.Clicks.size() > before; });
    };

    // A right click on a button: wParam 1, the default id; the popup stays.
    ASSERT_TRUE(press(WM_RBUTTONDOWN, back.Left + 2, back.Top + 2));
    EXPECT_EQ(std::make_pair((WPARAM)1, (LPARAM)kDefaultId), Owner.Clicks.back());
    EXPECT_TRUE(IsWindowVisible(popup->hWnd));
    EXPECT_EQ(1, inlay->State.Pressed);

    // A left click on a button beyond the table's 32 counts as outside any
    // button.
    ASSERT_TRUE(press(WM_LBUTTONDOWN, last.Right + 3, last.Top + 3));
    EXPECT_EQ(std::make_pair((WPARAM)0, (LPARAM)kDefaultId), Owner.Clicks.back());
    EXPECT_FALSE(IsWindowVisible(popup->hWnd)) << "a left click hides the popup";
    EXPECT_TRUE(IsWindow(popup->hWnd)) << "its owner deletes it";
    delete popup;

    // A left click on button 7: wParam 0, lParam 7, shown pressed first.
    popup = Make(text.c_str());
    inlay = popup->pInlay;
    ASSERT_TRUE(Painted(popup));
    int paints = inlay->Paints;
    DWORD start = GetTickCount();
    ASSERT_TRUE(press(WM_LBUTTONDOWN, back.Right - 2, back.Bottom - 2));
    // The tick count advances in steps of roughly 10 to 16 ms, so a pause of 100 ms can read as 93
    // or 94; the bound leaves room for that.
    EXPECT_GE(GetTickCount() - start, 90u) << "the pressed button stays for 100 ms";
    EXPECT_GT(inlay->Paints, paints) << "drawn pressed";
    EXPECT_EQ(std::make_pair((WPARAM)0, (LPARAM)7), Owner.Clicks.back());
    EXPECT_FALSE(IsWindowVisible(popup->hWnd));
    delete popup;

    // A left click on the text: the default id.
    popup = Make(text.c_str());
    inlay = popup->pInlay;
    ASSERT_TRUE(Painted(popup));
    ASSERT_TRUE(press(WM_LBUTTONDOWN, 2, 2));
    EXPECT_EQ(std::make_pair((WPARAM)0, (LPARAM)kDefaultId), Owner.Clicks.back());
    delete popup;

    // With its owner gone, a click posts nothing and the popup still hides.
    OWNER *gone = new OWNER();
    // Built by hand because Make always passes the fixture's Owner, and this popup needs an owner
    // that can be deleted before it.
    SEMITOOLTIPOPTIONS options = {0, 10, 10, 0};
    popup = new SEMITOOLTIP(text.c_str(), kText, kBack, kFont, 4, 0, gone, kDefaultId, options);
    delete gone;
    ASSERT_TRUE(Painted(popup));
    PostMessageA(popup->pInlay->hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    // No owner is left to record the click, so the wait is for the window to disappear instead.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(popup->hWnd); }));
    delete popup;
}

TEST_F(Popup, AMoveRepaintsUnlessClosing) {
    SEMITOOLTIP *popup = Make("Anna\n\033[*]Yes");
    SEMITOOLTIPINLAY *inlay = popup->pInlay;
    ASSERT_TRUE(Painted(popup));
    const SEMITOOLTIPBUTTON b = inlay->State.Buttons[0];
    int paints = inlay->Paints;
    SendMessageA(inlay->hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(b.Left + 2, b.Top + 2));
    // UpdateWindow paints only if something was invalidated. That is why an unchanged Paints after
    // the later moves shows that they asked for no redraw.
    UpdateWindow(inlay->hWnd);
    EXPECT_EQ(b.Left + 2, inlay->State.MouseX);
    EXPECT_EQ(paints + 1, inlay->Paints);
    // The same place again: nothing to draw.
    SendMessageA(inlay->hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(b.Left + 2, b.Top + 2));
    UpdateWindow(inlay->hWnd);
    EXPECT_EQ(paints + 1, inlay->Paints);
    // Set by hand to stand in for a popup on its way out. From here on a move must neither store
    // the new place nor invalidate anything.
    inlay->Closing = 1;
    SendMessageA(inlay->hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    UpdateWindow(inlay->hWnd);
    EXPECT_EQ(b.Left + 2, inlay->State.MouseX);
    EXPECT_EQ(paints + 1, inlay->Paints);
    delete popup;
}

// ---- blinking -----------------------------------------------------------------------------------

TEST_F(Popup, BlinksEveryTickUntilStopped) {
    SEMITOOLTIP *popup = Make("Anna Known\nMain St 1\n\033[-]", 4, 1);
    SEMITOOLTIPINLAY *inlay = popup->pInlay;
    ASSERT_TRUE(Painted(popup));
    // Each picture of the inlay over four ticks of timer 1: two texts while
    // the count is even, none while it is odd.
    struct PICTURES {
        int Blink, Pictures, Texts;
    };
    std::vector<PICTURES> seen;
    // Both counters start after the first picture, so that only pictures drawn during the blinking
    // are judged.
    int paints = inlay->Paints, texts = inlay->DrawnTexts;
    // The condition doubles as the recorder: after each drained queue it books the new pictures
    // and their texts under the current blink count, then moves its marks forward.
    ASSERT_TRUE(PumpUntil([&] {
        if (inlay->Paints != paints) {
            seen.push_back({popup->BlinkCount, inlay->Paints - paints, inlay->DrawnTexts - texts});
            paints = inlay->Paints;
            texts = inlay->DrawnTexts;
        }
        // A fourth tick alone is not enough, since its picture may still be pending. GetUpdateRect
        // returns zero once nothing is left to paint, so the picture for count 4 is in the list as
        // well.
        return popup->BlinkCount >= 4 && inlay->Paints > 0 && !GetUpdateRect(inlay->hWnd, NULL, FALSE);
    })) << "timer 1 does not tick";
    if (inlay->Paints != paints)
        seen.push_back({popup->BlinkCount, inlay->Paints - paints, inlay->DrawnTexts - texts});
    int odd = 0, even = 0;
    for (const PICTURES &p : seen) {
        SCOPED_TRACE(p.Blink);
        // The separator line draws no text, so a full picture has two. Multiplying by Pictures
        // covers the case of several pictures between two turns of the loop.
        EXPECT_EQ(p.Blink & 1 ? 0 : 2 * p.Pictures, p.Texts);
        (p.Blink & 1 ? odd : even)++;
    }
    // The counts run 1, 2, 3, 4, which gives two odd and two even phases if every tick led to a
    // picture.
    EXPECT_GE(odd, 2);
    EXPECT_GE(even, 2);
    EXPECT_EQ(popup->BlinkCount, inlay->State.BlinkCount) << "the inlay's copy";

    // Stopped while the text is away: it comes back and the timer is gone.
    ASSERT_TRUE(PumpUntil([&] { return popup->BlinkCount & 1; }));
    popup->StopBlinking();
    EXPECT_EQ(0, popup->BlinkCount);
    EXPECT_EQ(0, inlay->State.BlinkCount);
    texts = inlay->DrawnTexts;
    UpdateWindow(inlay->hWnd);
    // The two texts appear without another tick, so stopping must have invalidated the inlay as
    // well as reset the count.
    EXPECT_EQ(texts + 2, inlay->DrawnTexts);
    // KillTimer returns zero for a timer that does not exist, so FALSE here means it was already
    // gone.
    EXPECT_FALSE(KillTimer(popup->hWnd, SEMITOOLTIP_TIMER_BLINK)) << "timer 1 was killed";
    // A tick the system had queued before the stop changes nothing.
    SendMessageA(popup->hWnd, WM_TIMER, SEMITOOLTIP_TIMER_BLINK, 0);
    EXPECT_EQ(0, popup->BlinkCount);
    delete popup;
}

TEST_F(Popup, StopBlinkingFromAnotherThreadTakesEffectOnTheWindowsThread) {
    SEMITOOLTIP *popup = Make("Anna Known\nMain St 1", 2, 1);
    ASSERT_TRUE(Painted(popup));
    // A tick sent by hand brings the count to 1, so the stop below has a hidden text to bring
    // back.
    SendMessageA(popup->hWnd, WM_TIMER, SEMITOOLTIP_TIMER_BLINK, 0);
    ASSERT_EQ(1, popup->BlinkCount);
    // As a monitor device's thread does when the call stops ringing.
    std::thread device([&] { popup->StopBlinking(); });
    // This thread dispatches no messages while it waits in join. StopBlinking may therefore not
    // wait for the window's thread, or both would block forever; the change takes effect only in
    // the pumping that follows.
    device.join();
    ASSERT_TRUE(PumpUntil([&] { return !popup->Blinking; }));
    EXPECT_EQ(0, popup->BlinkCount);
    EXPECT_EQ(0, popup->pInlay->State.BlinkCount);
    EXPECT_FALSE(KillTimer(popup->hWnd, SEMITOOLTIP_TIMER_BLINK));
    delete popup;
}

// ---- the window ---------------------------------------------------------------------------------

TEST_F(Popup, ItsRectangleForEachPositionCodeInTheWorkArea) {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // 0 stands for a code outside 1 to 5; it is expected to land at the top right like code 2.
    for (int position : {1, 2, 3, 4, 5, 0}) {
        SCOPED_TRACE(position);
        SEMITOOLTIP *popup = Make("Anna Known\nMain St 1\n\033[-]\nBerlin", position);
        SEMITOOLTIPINLAY *inlay = popup->pInlay;
        int width = inlay->TextWidth + 2 * inlay->State.HorizontalMargin;
        int height = inlay->TextHeight + 2 * inlay->State.VerticalMargin;
        RECT r;
        GetWindowRect(popup->hWnd, &r);
        EXPECT_EQ(width, r.right - r.left);
        EXPECT_EQ(height, r.bottom - r.top);
        switch (position) {
        case 1:
            EXPECT_EQ(work.left, r.left);
            EXPECT_EQ(work.top, r.top);
            break;
        case 3:
            EXPECT_EQ(work.left, r.left);
            EXPECT_EQ(work.bottom, r.bottom);
            break;
        case 4:
            EXPECT_EQ(work.right, r.right);
            EXPECT_EQ(work.bottom, r.bottom);
            break;
        case 5:
            // Centred with whole-number division: in a work area from 0 to 1920 a window 301 wide
            // starts at 1619 / 2 = 809.
            EXPECT_EQ(work.left + (work.right - work.left - width) / 2, r.left);
            EXPECT_EQ(work.top + (work.bottom - work.top - height) / 2, r.top);
            break;
        default:
            EXPECT_EQ(work.right, r.right);
            EXPECT_EQ(work.top, r.top);
            break;
        }
        // The inlay fills the client area; the window is a topmost tool
        // window with a thin border, shown without being activated.
        RECT client, child;
        GetClientRect(popup->hWnd, &client);
        GetClientRect(inlay->hWnd, &child);
        EXPECT_EQ(client.right, child.right);
        EXPECT_EQ(client.bottom, child.bottom);
        EXPECT_EQ(SEMITOOLTIPINLAY_ID, GetDlgCtrlID(inlay->hWnd));
        char name[64];
        GetClassNameA(inlay->hWnd, name, sizeof(name));
        EXPECT_STREQ("ArvexWinClassSemitooltipInlay", name);
        GetClassNameA(popup->hWnd, name, sizeof(name));
        EXPECT_STREQ("ArvexWinClassSemitooltip", name);
        LONG style = GetWindowLongA(popup->hWnd, GWL_STYLE), ex = GetWindowLongA(popup->hWnd, GWL_EXSTYLE);
        EXPECT_TRUE(style & WS_POPUP);
        EXPECT_TRUE(style & WS_BORDER);
        // WS_CAPTION contains the WS_BORDER bit, which the popup does have, so that bit is masked
        // out before testing for a title bar.
        EXPECT_FALSE(style & WS_CAPTION & ~WS_BORDER);
        EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
        EXPECT_TRUE(ex & WS_EX_TOPMOST);
        EXPECT_TRUE(IsWindowVisible(popup->hWnd));
        EXPECT_NE(popup->hWnd, GetActiveWindow());
        delete popup;
    }
}

TEST_F(Popup, AnimationFlagsHandedToTheSystem) {
    struct Case {
        int Animation, Position;
        // Hide is given without AW_HIDE, which the check adds. For animations 3 and 4 the hide
        // value has 4 and 8 exchanged, so the popup leaves the way it came; animations 1 and 2 use
        // the same value both ways.
        DWORD Show, Hide, Ms;
    } cases[] = {
        {3, 4, 0x40008, 0x40004, 500},   // slides in upwards at the bottom right
        {3, 1, 0x40004, 0x40008, 500},
        {4, 3, 8, 4, 500},
        {4, 2, 4, 8, 500},
        {2, 5, 0x10, 0x10, 250},
        {1, 2, 0x80000, 0x80000, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Animation) + "/" + std::to_string(c.Position));
        gAnimations.clear();
        SEMITOOLTIP *popup = Make("Anna\nKnown", c.Position, 0, c.Animation);
        // Kept aside, as is the inlay's handle below, because the checks after the delete can no
        // longer go through the popup.
        HWND hwnd = popup->hWnd;
        ASSERT_EQ(1u, gAnimations.size());
        EXPECT_EQ(hwnd, gAnimations[0].Window);
        EXPECT_EQ(c.Show, gAnimations[0].Flags);
        EXPECT_EQ(c.Ms, gAnimations[0].Ms);
        EXPECT_TRUE(IsWindowVisible(hwnd));
        HWND inlay = popup->pInlay->hWnd;
        delete popup;
        ASSERT_EQ(2u, gAnimations.size()) << "hidden with the hide animation";
        EXPECT_EQ(c.Hide | AW_HIDE, gAnimations[1].Flags);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_FALSE(IsWindow(inlay));
    }

    // Animation 0: shown and hidden plainly.
    gAnimations.clear();
    SEMITOOLTIP *popup = Make("Anna\nKnown", 4, 0, 0);
    EXPECT_TRUE(IsWindowVisible(popup->hWnd));
    delete popup;
    EXPECT_TRUE(gAnimations.empty());

    // Where the system cannot animate (no function, or it refuses): plainly.
    SEMITOOLTIP::SetAnimateFunction(NULL);
    popup = Make("Anna\nKnown", 4, 0, 3);
    EXPECT_TRUE(IsWindowVisible(popup->hWnd));
    EXPECT_NE(popup->hWnd, GetActiveWindow());
    delete popup;
    SEMITOOLTIP::SetAnimateFunction(&RecordAnimation);
    // The list is still empty at this point, as nothing was recorded while the function was NULL.
    // The two entries expected below are therefore the refused show and the refused hide.
    gAnimateRefuses = 1;
    popup = Make("Anna\nKnown", 4, 0, 1);
    EXPECT_TRUE(IsWindowVisible(popup->hWnd));
    // A left click hides it the same way.
    SendMessageA(popup->hWnd, SEMITOOLTIP_MSG_CLICK, WM_LBUTTONDOWN, -1);
    EXPECT_FALSE(IsWindowVisible(popup->hWnd));
    EXPECT_EQ(2u, gAnimations.size());
    delete popup;
    EXPECT_EQ(2u, gAnimations.size()) << "hidden already: nothing more to hide";
}

TEST_F(Popup, LayeredWithTheOpacityOfItsTransparency) {
    SEMITOOLTIP *popup = Make("Anna\nKnown", 4, 0, 0, 55);
    EXPECT_TRUE(GetWindowLongA(popup->hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(popup->hWnd, NULL, &alpha, &flags));
    // Opacity is the complement of the transparency: 255 - 55 = 200. With transparency 0 the
    // window is not layered at all.
    EXPECT_EQ(200, alpha);
    EXPECT_TRUE(flags & LWA_ALPHA);
    delete popup;
    popup = Make("Anna\nKnown", 4, 0, 0, 0);
    EXPECT_FALSE(GetWindowLongA(popup->hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    delete popup;
}

TEST_F(Popup, AMissingTextIsReportedAndShowsAnEmptyPopup) {
    // Has to exist before the popup is made, since the missing text is reported during
    // construction.
    AssertRecorder asserts;
    SEMITOOLTIP *popup = Make(NULL);
    EXPECT_EQ(1u, asserts.CountOf("this->Text.NotNull()"));
    ASSERT_TRUE(popup->pInlay != NULL);
    EXPECT_EQ(0, popup->pInlay->TextWidth);
    EXPECT_TRUE(IsWindowVisible(popup->hWnd));
    ASSERT_TRUE(Painted(popup));
    EXPECT_EQ(0, popup->pInlay->DrawnTexts);
    delete popup;
}

// ---- the picture ---------------------------------------------------------------------------------

TEST_F(Popup, ScreenshotWithGradientSeparatorAndButton) {
    SEMITOOLTIP *popup = Make("Call from\n\033[-]\n\033[b]Anna Known\n\033[*=3]Call back", 4);
    SEMITOOLTIPINLAY *inlay = popup->pInlay;
    ASSERT_TRUE(inlay->pGradientFill != NULL) << "Msimg32's GradientFill";
    ASSERT_TRUE(Painted(popup));
    // Away from the button, so that it is drawn plain.
    SendMessageA(inlay->hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
    UpdateWindow(inlay->hWnd);
    SIZE size = ClientOf(inlay->hWnd);
    std::string path = SaveScreenshot(popup->hWnd, "caller-popup");
    EXPECT_FALSE(path.empty());

    std::vector<DWORD> drawn = Printed(popup, size.cx, size.cy);
    auto at = [&](int x, int y) { return drawn[(size_t)y * size.cx + x]; };
    // The background where the triangle does not reach (bottom right), the
    // triangle's light corner at the top left.
    EXPECT_EQ(Rgb(kBack), at(size.cx - 2, size.cy - 2));
    // The pixel lies just inside the corner, already a little way into the gradient, hence a
    // tolerance instead of equality.
    EXPECT_LE(Distance(Rgb(SemitooltipMixColour(kBack, 0xFFFFFF, 50)), at(1, 1)), 8);
    // The separator: dark at its ends, light in its middle.
    std::vector<SEMITOOLTIPPIECE> pieces;
    int w = 0, h = 0;
    inlay->MeasureLine("Call from", &w, &h, &pieces);
    const int firstline = h;
    // Emptied so that pieces[0] is the separator's piece and not the one of the first line.
    pieces.clear();
    inlay->MeasureLine("\033[-]", &w, &h, &pieces);
    const int hm = inlay->State.HorizontalMargin;
    // The row of the separator line: with a vertical margin of 6, a first line of 20 and a piece
    // height of 19, it is 6 - 2 + 20 + 12 = 36.
    const int y = inlay->State.VerticalMargin - 2 + firstline + pieces[0].Height * 2 / 3;
    // The line reaches half a margin beyond the text on both sides. With a margin of 7 it starts
    // at 4 and ends 3 short of the width; x2 is the first pixel after it, so its last one is x2 -
    // 1.
    const int x1 = hm - hm / 2, x2 = size.cx - hm / 2;
    unsigned long steps[9];
    SemitooltipSeparatorColours(kBack, steps);
    EXPECT_LE(Distance(Rgb(steps[0]), at(x1, y)), 8);
    EXPECT_LE(Distance(Rgb(steps[4]), at((x1 + x2) / 2, y)), 8);
    EXPECT_LE(Distance(Rgb(steps[8]), at(x2 - 1, y)), 12);
    EXPECT_GT(Distance(at(x1, y), at((x1 + x2) / 2, y)), 40) << "a gradient, not a plain line";
    // The button's outline in the text colour.
    ASSERT_EQ(1, inlay->State.ButtonCount);
    const SEMITOOLTIPBUTTON &b = inlay->State.Buttons[0];
    EXPECT_EQ(3, b.Id);
    // Left and Top lie on the outline, Right and Bottom just beyond it, hence the - 1 on those
    // two.
    EXPECT_EQ(Rgb(kText), at(b.Left, (b.Top + b.Bottom) / 2));
    EXPECT_EQ(Rgb(kText), at(b.Right - 1, (b.Top + b.Bottom) / 2));
    EXPECT_EQ(Rgb(kText), at((b.Left + b.Right) / 2, b.Bottom - 1));

    // The screen shows the same picture, within a small tolerance.
    POINT origin = {0, 0};
    // The inlay's own origin is used because the frame's border lies outside the area that was
    // rendered into drawn.
    ClientToScreen(inlay->hWnd, &origin);
    HDC screen = GetDC(NULL);
    std::vector<DWORD> shown = Pixels(screen, origin.x, origin.y, size.cx, size.cy);
    ReleaseDC(NULL, screen);
    long long diff = 0;
    for (size_t i = 0; i < shown.size(); i++)
        diff += Distance(shown[i] & 0xFFFFFF, drawn[i]);
    // A mean lets single pixels differ while a wrong picture still fails. The division drops the
    // fraction, so a mean of 3.9 passes and 4.0 does not.
    EXPECT_LT(diff / (long long)shown.size(), 4) << "mean difference per pixel between screen and drawing";
    delete popup;
}

TEST_F(Popup, WithoutGradientFillThePictureIsPlain) {
    SEMITOOLTIP *popup = Make("Call from\n\033[-]\nAnna Known", 4);
    SEMITOOLTIPINLAY *inlay = popup->pInlay;
    ASSERT_TRUE(Painted(popup));
    // Cleared only after the popup was built and painted; the picture requested next goes through
    // this pointer again and has to do without it.
    inlay->pGradientFill = NULL;
    SIZE size = ClientOf(inlay->hWnd);
    std::vector<DWORD> drawn = Printed(popup, size.cx, size.cy);
    auto at = [&](int x, int y) { return drawn[(size_t)y * size.cx + x]; };
    EXPECT_EQ(Rgb(kBack), at(1, 1)) << "no triangle";
    std::vector<SEMITOOLTIPPIECE> pieces;
    int w = 0, h = 0, firstline = 0;
    inlay->MeasureLine("Call from", &w, &firstline, &pieces);
    pieces.clear();
    inlay->MeasureLine("\033[-]", &w, &h, &pieces);
    const int hm = inlay->State.HorizontalMargin;
    const int y = inlay->State.VerticalMargin - 2 + firstline + pieces[0].Height * 2 / 3;
    // Covers the same span as the gradient line, from half a margin left of the text up to but not
    // including the right end, and checks every pixel, so a gap or a shade anywhere in it fails.
    for (int x = hm - hm / 2; x < size.cx - hm / 2; x++)
        ASSERT_EQ(Rgb(kText), at(x, y)) << "a plain line in the text colour at " << x;
    delete popup;
}

} // namespace
