// Fonts made from descriptions (checked through the created fonts' LOGFONT,
// never through text widths: the prefix has no Windows fonts), the font
// owners on real windows, and the drawing context's pixels in memory DCs
// against the system colours; memory bitmaps. The gradient's stepped
// fallback is in test_windraw_fallback_win32.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "guilang.h"
#include "guitest.h"
#include "logcapture.h"
#include "merrow/base/osys.h"
#include "merrow/window/window.h"
#include "merrow/window/windraw.h"
#include "merrow/window/winfont.h"

namespace {

// The vertical resolution of the screen, from which the tests work out the font height a point
// size should give: -MulDiv(points, dpi, 72). The screen DC is handed back before the return.
int ScreenDpi() {
    HDC dc = GetDC(NULL);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(NULL, dc);
    return dpi;
}

// Reads the description back from a created font. GetObjectW returns the number of bytes it
// stored, so the check fails for a dead handle, and the caller then gets a zeroed LOGFONTW. The
// result is a copy and stays valid after the font is deleted.
LOGFONTW FontOf(HFONT font) {
    LOGFONTW lf = {};
    EXPECT_EQ((int)sizeof(lf), GetObjectW(font, sizeof(lf), &lf));
    return lf;
}

// A 32-bit DIB section in a memory DC, filled with one colour.
class CANVAS {
public:
    // Uses 32 bits per pixel whatever the display has, so that a drawn COLORREF reads back
    // unchanged and can be compared exactly. The negative height asks for rows stored from the top
    // down. FillRect leaves out the right and bottom edges, so {0, 0, width, height} covers the
    // whole bitmap.
    CANVAS(int width, int height, COLORREF background = RGB(1, 2, 3)) {
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = width;
        bmi.bmiHeader.biHeight = -height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        void *bits = NULL;
        Dc = CreateCompatibleDC(NULL);
        Bitmap = CreateDIBSection(Dc, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
        // The bitmap the new memory DC started with is kept, because the destructor must select it
        // again before it can delete ours.
        Old = SelectObject(Dc, Bitmap);
        RECT r = {0, 0, width, height};
        HBRUSH b = CreateSolidBrush(background);
        FillRect(Dc, &r, b);
        DeleteObject(b);
    }
    // The order matters: GDI does not delete a bitmap that is still selected in a DC, so the old
    // one goes back first. A DRAW on this canvas is declared after it in the tests and is
    // therefore destroyed while the DC still exists.
    ~CANVAS() {
        SelectObject(Dc, Old);
        DeleteObject(Bitmap);
        DeleteDC(Dc);
    }
    // Takes coordinates from the top left corner. Outside the bitmap GetPixel gives CLR_INVALID,
    // which equals none of the expected colours, so a wrong coordinate fails the comparison.
    COLORREF At(int x, int y) const { return GetPixel(Dc, x, y); }
    HDC Dc;
    HBITMAP Bitmap;
    HGDIOBJ Old;
};

// The same value as the default background of CANVAS: a pixel that still has it was not drawn on.
// The two must be changed together.
const COLORREF kBack = RGB(1, 2, 3);

// True if each channel differs by 8 at most. The first and last line of a smooth gradient need not
// have the exact end colours: from red 250 to 10 over 40 columns is a step of 6 per column, which
// this tolerance takes in.
int Near(COLORREF a, COLORREF b) {
    return abs((int)GetRValue(a) - (int)GetRValue(b)) <= 8 && abs((int)GetGValue(a) - (int)GetGValue(b)) <= 8 &&
           abs((int)GetBValue(a) - (int)GetBValue(b)) <= 8;
}

} // namespace

// ---- fonts -----------------------------------------------------------------------------------

TEST(Fonts, CreatedFromDescriptions) {
    int dpi = ScreenDpi();
    struct ROW {
        const wchar_t *Description;
        int CodePage;
        const wchar_t *Face;
        int Points, Weight, Italic, Pitch, Charset;
    } rows[] = {
        {L"12B.Courier New", 0, L"Courier New", 12, 700, 0, 0, 0},
        {L"8IF.Helv", 0, L"MS Shell Dlg", 8, 400, 1, 0x31, 0},
        // Only exactly "Helv" stands for the shell font here.
        {L"8.helv", 0, L"helv", 8, 400, 0, 0, 0},
        {L"10.Arial", 1251, L"Arial", 10, 400, 0, 0, 204},
        {L"10f.Arial", 866, L"Arial", 10, 400, 0, 0x31, 255},
        {L"9.Arial", 1250, L"Arial", 9, 400, 0, 0, 238},
        {L"9.Arial", 65001, L"Arial", 9, 400, 0, 0, 0},
        {L"14bi.Gr\u00fc\u00dfe", 1252, L"Gr\u00fc\u00dfe", 14, 700, 1, 0, 0},
        // Without ".": no face.
        {L"12B", 0, L"", 12, 700, 0, 0, 0},
    };
    for (const ROW &r : rows) {
        // The caller owns the font it gets, so each round deletes its own at the end.
        HFONT font = CreateFontFromDescriptionWide(r.Description, r.CodePage);
        ASSERT_TRUE(font) << r.Description;
        LOGFONTW lf = FontOf(font);
        EXPECT_EQ(std::wstring(r.Face), lf.lfFaceName) << r.Description;
        // A negative lfHeight asks for the height of the characters without the internal leading.
        // MulDiv rounds to the nearest value: 8 points at 96 dpi are 10.67 pixels, so -11 is
        // expected.
        EXPECT_EQ(-MulDiv(r.Points, dpi, 72), lf.lfHeight) << r.Description;
        EXPECT_EQ(0, lf.lfWidth);
        EXPECT_EQ(r.Weight, lf.lfWeight) << r.Description;
        EXPECT_EQ(r.Italic, lf.lfItalic) << r.Description;
        EXPECT_EQ(r.Pitch, lf.lfPitchAndFamily) << r.Description;
        EXPECT_EQ(r.Charset, lf.lfCharSet) << r.Description;
        DeleteObject(font);
    }
    // The 8-bit forms go through the system code page.
    HFONT narrow = CreateFontFromDescription("11B.Gr\xfc\xdf" "e", 0);
    // Byte FC has to come out as u with umlaut and DF as sharp s, so the test relies on a system
    // code page that has them there, such as 1252.
    EXPECT_EQ(std::wstring(L"Gr\u00fc\u00dfe"), FontOf(narrow).lfFaceName);
    DeleteObject(narrow);
    // The code page passed here picks the charset only. The face name is still converted by the
    // system code page: byte E9 becomes e with acute, where 1253 itself would give a Greek iota.
    HFONT byname = CreateFontByNameNarrow("Caf\xe9", 20, FALSE, TRUE, TRUE, 1253);
    LOGFONTW lf = FontOf(byname);
    EXPECT_EQ(std::wstring(L"Caf\u00e9"), lf.lfFaceName);
    EXPECT_EQ(-MulDiv(20, dpi, 72), lf.lfHeight);
    EXPECT_EQ(161, lf.lfCharSet);
    EXPECT_EQ(0x31, lf.lfPitchAndFamily);
    EXPECT_EQ(1, lf.lfItalic);
    DeleteObject(byname);
}

TEST(Fonts, LogfontsReadAndDescribed) {
    int dpi = ScreenDpi();
    struct ROW {
        const char *Description;
        int CodePage;
        const char *Face;
        // Expected results of the parser that fills a LOGFONTA. Here HELV stands for the shell
        // font in capitals and in small letters, unlike in the creating function above. The long
        // name has 36 characters and is cut to 31, since lfFaceName holds 32 with the terminator.
        // Code page -1 gives charset 1.
        int Points, Weight, Italic, Family, Charset;
    } rows[] = {
        {"10.MS Shell Dlg", 0, "MS Shell Dlg", 10, 0, 0, 0, 0},
        {"8IF.HELV", 0, "MS Shell Dlg", 8, 0, 1, 0x30, 0},
        {"8.helv", 1253, "MS Shell Dlg", 8, 0, 0, 0, 161},
        {"12B.Courier New", -1, "Courier New", 12, 700, 0, 0, 1},
        {"7.ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 7, 0, 0, 0, 0},
        {"9", 0, "", 9, 0, 0, 0, 0},
    };
    for (const ROW &r : rows) {
        LOGFONTA lf;
        // Filled with a pattern first, so that a field the function does not write shows up below
        // instead of passing as 0 by chance.
        memset(&lf, 0x5A, sizeof(lf));
        LogfontFromFontDescription(r.Description, r.CodePage, &lf);
        EXPECT_STREQ(r.Face, lf.lfFaceName) << r.Description;
        EXPECT_EQ(-MulDiv(r.Points, dpi, 72), lf.lfHeight) << r.Description;
        EXPECT_EQ(r.Weight, lf.lfWeight) << r.Description;
        EXPECT_EQ(r.Italic, lf.lfItalic) << r.Description;
        EXPECT_EQ(r.Family, lf.lfPitchAndFamily) << r.Description;
        EXPECT_EQ(r.Charset, lf.lfCharSet) << r.Description;
        EXPECT_EQ(0, lf.lfWidth + lf.lfEscapement + lf.lfOrientation + lf.lfUnderline + lf.lfStrikeOut +
                         lf.lfOutPrecision + lf.lfClipPrecision + lf.lfQuality)
            << r.Description << ": all other fields 0";
    }
    // The literal height holds at this resolution only: 10 * 96 / 72 = 13.33, rounded to 13. It
    // checks the result without relying on the MulDiv formula used in the loop.
    if (dpi == 96) {
        LOGFONTA lf;
        LogfontFromFontDescription("10.MS Shell Dlg", 0, &lf);
        EXPECT_EQ(-13, lf.lfHeight);
    }
    {
        // The recorder collects assertions while it is in scope, and CountOf looks them up by the
        // text of the asserted expression. Renaming the parameter in the library therefore means
        // changing the string here too. The NULL pointer must be reported once and the call must
        // still return.
        AssertRecorder asserts;
        LogfontFromFontDescription("10.Arial", 0, NULL);
        EXPECT_EQ(1u, asserts.CountOf("plf"));
    }

    // Back to a description: an Arial of the swiss family gives F.
    LOGFONTA arial = {};
    // The point size has to be recovered from the height: at 96 dpi 12 points are stored as -16,
    // and 16 * 72 / 96 gives 12 again.
    arial.lfHeight = -MulDiv(12, dpi, 72);
    arial.lfWeight = 400;
    arial.lfPitchAndFamily = FF_SWISS | VARIABLE_PITCH;
    strcpy(arial.lfFaceName, "Arial");
    char text[64];
    FontDescriptionFromLogfont(&arial, text, sizeof(text));
    EXPECT_STREQ("12F.Arial", text);
    // Weight 700 gives B and the italic flag gives I, in this order. Without the swiss family the
    // F goes away.
    arial.lfWeight = 700;
    arial.lfItalic = 1;
    arial.lfPitchAndFamily = 0;
    FontDescriptionFromLogfont(&arial, text, sizeof(text));
    EXPECT_STREQ("12BI.Arial", text);
    // A short buffer is cut and terminated.
    memset(text, 'x', sizeof(text));
    // Five bytes hold four characters and the terminator, so "12BI.Arial" is cut after "12BI". The
    // x filling makes a missing terminator visible.
    FontDescriptionFromLogfont(&arial, text, 5);
    EXPECT_STREQ("12BI", text);

    // The icon-title font's description reads back as that font.
    STRING icontitle = GetIconTitleFontDescription();
    // Stops the test here, since a NULL buffer could not be parsed or printed below.
    ASSERT_TRUE(icontitle.Buffer);
    LOGFONTA system = {};
    SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(system), &system, 0);
    LOGFONTA back;
    LogfontFromFontDescription(icontitle.Buffer, 0, &back);
    EXPECT_STREQ(system.lfFaceName, back.lfFaceName) << icontitle.Buffer;
    // A description can only say bold or not bold, so the exact weight is not compared. A system
    // weight of 900 must read back as 700, and one of 600 as not bold.
    EXPECT_EQ(system.lfWeight >= 700, back.lfWeight == 700) << icontitle.Buffer;
}

namespace {

// Records WM_SETFONT of a window: the font set, the font it replaces and
// whether that one was still a font then.
struct FONTWATCH {
    struct EVENT {
        HFONT Set, Over;
        bool Deleted;
    };
    // The window procedure is a static function without an object, so it finds its watch here.
    // That allows one watch at a time, and the tests keep theirs in separate scopes.
    static FONTWATCH *Current;
    HWND Hwnd;
    WNDPROC Original;
    std::vector<EVENT> Events;

    explicit FONTWATCH(HWND hwnd) : Hwnd(hwnd) {
        // Set before the procedure is replaced, because Proc uses it for the first message it
        // receives.
        Current = this;
        Original = (WNDPROC)SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)&Proc);
    }
    ~FONTWATCH() {
        // The old procedure goes back before Current is cleared. The other way round, a message
        // arriving in between would reach Proc with a NULL watch.
        SetWindowLongPtrA(Hwnd, GWLP_WNDPROC, (LONG_PTR)Original);
        Current = NULL;
    }
    // Turns the events into readable lines such as "set A over dialog". The names are worked out
    // only now, when the test knows its handles. The events keep bare handle values, which may
    // belong to deleted fonts, so name must only compare them.
    std::vector<std::string> Text(const std::function<std::string(HFONT)> &name) const {
        std::vector<std::string> out;
        for (const EVENT &e : Events)
            out.push_back("set " + name(e.Set) + " over " + name(e.Over) + (e.Deleted ? " (deleted)" : ""));
        return out;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        FONTWATCH *w = Current;
        if (msg == WM_SETFONT) {
            // Asked before the message is passed on, as the control would answer with the new font
            // afterwards. The question goes straight to the original procedure.
            HFONT current = (HFONT)CallWindowProcA(w->Original, hwnd, WM_GETFONT, 0, 0);
            // GetObjectType returns 0 for a handle that is no longer a GDI object, which marks a
            // font deleted while the window still had it. A window without a font counts as not
            // deleted.
            w->Events.push_back({(HFONT)wparam, current, current && !GetObjectType(current)});
        }
        // CallWindowProcA is required here, since the value returned by SetWindowLongPtrA need not
        // be a plain function address.
        return CallWindowProcA(w->Original, hwnd, msg, wparam, lparam);
    }
};
FONTWATCH *FONTWATCH::Current = NULL;

} // namespace

class FontOwners : public GUITEST {};

TEST_F(FontOwners, OlderFormFromFaceSizeAndCodePage) {
    DIALOG dialog(IDD_GUITEST, NULL);
    ASSERT_TRUE(dialog.hWnd);
    HWND edit = GetDlgItem(dialog.hWnd, IDC_GUITEST_EDIT);
    HFONT dialogfont = (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0);
    ASSERT_TRUE(dialogfont);
    struct ROW {
        const char *Face;
        int Size;
        int CodePage;
        int Charset;
    } rows[] = {
        {"Liberation Mono", 12, 1252, ANSI_CHARSET},
        {"Liberation Mono", 9, 1251, RUSSIAN_CHARSET},
        {"Face.With.Dots", 10, 1252, ANSI_CHARSET},
    };
    for (const ROW &row : rows) {
        {
            // Face, size and code page come as separate arguments, so the dots in "Face.With.Dots"
            // must reach the font unchanged. The inner scope ends the owner's life before the
            // dialog's font is looked at again.
            CONTROLFONT font(WINDOW(edit), row.Face, row.Size, row.CodePage);
            HFONT own = (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0);
            ASSERT_EQ(font.GetFont(), own) << row.Face;
            EXPECT_EQ(dialogfont, font.hFontPrev) << row.Face;
            LOGFONTW lf = FontOf(own);
            EXPECT_EQ(-MulDiv(row.Size, ScreenDpi(), 72), lf.lfHeight) << row.Face;
            EXPECT_EQ(row.Charset, lf.lfCharSet) << row.Face;
            // Narrowed one character at a time, which is enough because the faces in the table are
            // plain ASCII.
            std::wstring face(lf.lfFaceName);
            EXPECT_EQ(std::string(row.Face), std::string(face.begin(), face.end()));
            // The same through SetFont on an existing object.
            CONTROLFONT again{WINDOW(edit)};
            // This second owner takes over while the first still has its font on the control. It
            // is destroyed first and gives that font back, then the first owner gives back the
            // dialog's. The check after the scope depends on this nesting.
            again.SetFont(row.Face, row.Size, row.CodePage);
            EXPECT_EQ(-MulDiv(row.Size, ScreenDpi(), 72), FontOf(again.GetFont()).lfHeight) << row.Face;
        }
        EXPECT_EQ(dialogfont, (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0)) << row.Face << ": given back";
    }
}

TEST_F(FontOwners, ControlFontGivesTheEarlierFontBack) {
    DIALOG dialog(IDD_GUITEST, NULL);
    ASSERT_TRUE(dialog.hWnd);
    dialog.Show(SW_SHOWNORMAL);
    DrainMessages();
    HWND edit = GetDlgItem(dialog.hWnd, IDC_GUITEST_EDIT);
    SetWindowTextA(edit, "Bold 14 points");
    HFONT dialogfont = (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0);
    ASSERT_TRUE(dialogfont);
    HFONT a = NULL, b = NULL;
    // Takes a and b by reference, so it sees the handles assigned later. NULL is tested first,
    // because both start as NULL and would otherwise match a missing font.
    auto name = [&](HFONT f) -> std::string {
        if (!f)
            return "none";
        if (f == dialogfont)
            return "dialog";
        if (f == a)
            return "A";
        if (f == b)
            return "B";
        return "other";
    };
    {
        // Lives longer than the CONTROLFONT inside it, so it also records the message sent by that
        // object's destructor.
        FONTWATCH watch(edit);
        {
            CONTROLFONT font(WINDOW(edit), "14B.Arial", 0);
            a = font.GetFont();
            ASSERT_TRUE(a);
            EXPECT_EQ(a, (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0));
            EXPECT_EQ(dialogfont, font.hFontPrev);
            EXPECT_EQ(700, FontOf(a).lfWeight);
            SaveScreenshot(dialog.hWnd, "controlfont_bold");
            // A second font: the earlier one comes back first, the first own one goes.
            font.SetFont("9I.Arial", 0);
            b = font.GetFont();
            // The second SetFont must take A off the control, delete it and only then put B on.
            // The earlier font stays the dialog's, not A.
            EXPECT_EQ(0, GetObjectType(a)) << "the first font is deleted";
            EXPECT_EQ(dialogfont, font.hFontPrev);
        }
        // No entry may say "(deleted)": each font of its own is replaced on the control before it
        // is deleted. The last line comes from the destructor.
        std::vector<std::string> expected = {"set A over dialog", "set dialog over A", "set B over dialog",
                                             "set dialog over B"};
        EXPECT_EQ(expected, watch.Text(name));
    }
    EXPECT_EQ(dialogfont, (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0));
    EXPECT_EQ(0, GetObjectType(b)) << "deleted after it was taken off the window";
    EXPECT_NE(0, GetObjectType(dialogfont));

    // A window without a font of its own is given nothing back, also after a
    // second font (the deleted first one is not its earlier font).
    HWND bare = CreateWindowExA(0, "Static", "bare", WS_CHILD | WS_VISIBLE, 5, 5, 80, 20, dialog.hWnd, (HMENU)77,
                                NULL, NULL);
    ASSERT_TRUE(bare);
    // A static control that was never sent WM_SETFONT draws with the system font and answers NULL.
    // The next block needs this starting state.
    ASSERT_EQ(NULL, (HFONT)SendMessageA(bare, WM_GETFONT, 0, 0));
    {
        FONTWATCH watch(bare);
        {
            CONTROLFONT font{WINDOW(bare)};
            EXPECT_EQ(NULL, font.GetFont());
            font.SetFont("10.Arial", 0);
            a = font.GetFont();
            EXPECT_EQ(NULL, font.hFontPrev);
            font.SetFont("11.Arial", 0);
            b = font.GetFont();
            // The window still answers with the handle of A after A was deleted, as there was no
            // earlier font to put back. If that handle were taken for the earlier font, the
            // destructor would set a dead font.
            EXPECT_EQ(NULL, font.hFontPrev) << "its own deleted font is no earlier font";
        }
        // Only two messages, and none from the destructor, because there is nothing to give back.
        // A is already deleted when B replaces it.
        std::vector<std::string> expected = {"set A over none", "set B over A (deleted)"};
        EXPECT_EQ(expected, watch.Text(name));
    }

    // Someone else set a font in between: reported, and the earlier font still comes back.
    {
        AssertRecorder asserts;
        HFONT stranger = CreateFontFromDescription("8.Arial", 0);
        {
            CONTROLFONT font(WINDOW(edit), "12.Arial", 0);
            // Sent past the owner, so its destructor finds a font on the control that is not its
            // own.
            SendMessageA(edit, WM_SETFONT, (WPARAM)stranger, FALSE);
        }
        EXPECT_EQ(1u, asserts.CountOf("hfontprev==this->hFont"));
        EXPECT_EQ(dialogfont, (HFONT)SendMessageA(edit, WM_GETFONT, 0, 0));
        // The test still owns this font. It can go now, since the check above showed that the
        // control has the dialog's font again.
        DeleteObject(stranger);
    }

    WINDOWFONT held;
    // Without a font DeleteFont reports FALSE. A second Create deletes the font held so far, so
    // one object holds no more than one font.
    EXPECT_FALSE(held.DeleteFont());
    EXPECT_TRUE(held.Create("10.Arial", 0));
    HFONT first = held.GetFont();
    EXPECT_TRUE(held.Create("11.Arial", 0));
    EXPECT_EQ(0, GetObjectType(first));
    EXPECT_TRUE(held.DeleteFont());
    EXPECT_EQ(NULL, held.GetFont());
}

// ---- drawing -----------------------------------------------------------------------------------

TEST(Drawing, ThreeDFramesAndRectangles) {
    const COLORREF c = RGB(10, 200, 30);
    // Read at run time, as the system colours depend on the settings of the machine.
    COLORREF hi = GetSysColor(COLOR_3DHILIGHT), dk = GetSysColor(COLOR_3DDKSHADOW),
             sh = GetSysColor(COLOR_BTNSHADOW), face = GetSysColor(COLOR_BTNFACE);
    struct ROW {
        int Mode;
        COLORREF Colour;
        COLORREF First, Second;
        // True for a mode outside -2 to 2. Such a mode is asserted, but the frame is still drawn,
        // in the plain colour.
        bool Reported;
    } rows[] = {
        {2, c, hi, dk, false},    {1, c, hi, sh, false},   {0, c, c, c, false}, {0, DRAW_NOCOLOR, face, face, false},
        {-1, c, sh, hi, false},   {-2, c, dk, hi, false},  {3, c, c, c, true},
    };
    for (const ROW &r : rows) {
        for (int fill = 0; fill <= 1; fill++) {
            CANVAS canvas(20, 20);
            AssertRecorder asserts;
            DRAW draw(canvas.Dc, 0, 0, 20, 20);
            // Moves the current position to a known point, so that the end of the loop can tell
            // whether the frame's line drawing put it back.
            MoveToEx(canvas.Dc, 17, 3, NULL);
            RECT rect = {2, 2, 12, 12};
            EXPECT_TRUE(draw.Draw3DFrame(&rect, r.Mode, fill, r.Colour));
            std::string what = "mode " + std::to_string(r.Mode) + (fill ? " filled" : "");
            // Left and top with the first colour, (r, t)-(r, b)-(l, b) with the second.
            EXPECT_EQ(r.First, canvas.At(2, 7)) << what;
            EXPECT_EQ(r.First, canvas.At(7, 2)) << what;
            EXPECT_EQ(r.First, canvas.At(2, 2)) << what;
            // The second colour lies on x = 12 and y = 12 themselves, so a rectangle from 2 to 12
            // gives a frame 11 pixels wide. It also takes the corners at top right and bottom
            // left.
            EXPECT_EQ(r.Second, canvas.At(12, 2)) << what;
            EXPECT_EQ(r.Second, canvas.At(12, 7)) << what;
            EXPECT_EQ(r.Second, canvas.At(12, 12)) << what;
            EXPECT_EQ(r.Second, canvas.At(7, 12)) << what;
            EXPECT_EQ(kBack, canvas.At(13, 7)) << what;
            EXPECT_EQ(kBack, canvas.At(7, 13)) << what;
            // What (3, 3) and (10, 10) must show: the fill colour, the button face if no colour is
            // given, or the untouched background without a fill.
            COLORREF inside = fill ? (r.Colour == DRAW_NOCOLOR ? face : r.Colour) : kBack;
            // The fill is the rectangle shrunk by one on every side, while
            // the edges lie on right and bottom: column and row 11 stay.
            EXPECT_EQ(inside, canvas.At(3, 3)) << what;
            EXPECT_EQ(inside, canvas.At(10, 10)) << what;
            EXPECT_EQ(kBack, canvas.At(11, 11)) << what;
            EXPECT_EQ(r.Reported ? 1u : 0u,
                      asserts.CountOf("mode==2 || mode==1 || mode==0 || mode==-1 || mode==-2"))
                << what;
            POINT pos;
            GetCurrentPositionEx(canvas.Dc, &pos);
            EXPECT_EQ(17, pos.x);
            EXPECT_EQ(3, pos.y);
        }
    }
    // The x, y, width, height form is the same rectangle.
    CANVAS canvas(20, 20);
    DRAW draw(canvas.Dc, 0, 0, 20, 20);
    // Width and height are added to the corner: 2 + 10 = 12 for right and bottom, so the far
    // corner is again (12, 12).
    draw.Draw3DFrame(2, 2, 10, 10, 1, FALSE, c);
    EXPECT_EQ(sh, canvas.At(12, 12));
    EXPECT_EQ(hi, canvas.At(2, 2));

    // A rectangle's outline lies on right - 1 and bottom - 1.
    const COLORREF line = RGB(200, 0, 0), fillc = RGB(0, 0, 200);
    CANVAS box(20, 20);
    DRAW boxdraw(box.Dc, 0, 0, 20, 20);
    RECT rect = {2, 2, 12, 12};
    boxdraw.DrawRectangle(&rect, line, fillc);
    // The outline covers 2 to 11 on both axes and leaves column and row 12 alone, one pixel less
    // than Draw3DFrame gives for the same rectangle.
    for (int i = 2; i <= 11; i++) {
        EXPECT_EQ(line, box.At(2, i)) << i;
        EXPECT_EQ(line, box.At(i, 2)) << i;
        EXPECT_EQ(line, box.At(11, i)) << i;
        EXPECT_EQ(line, box.At(i, 11)) << i;
        EXPECT_EQ(kBack, box.At(12, i)) << i;
        EXPECT_EQ(kBack, box.At(i, 12)) << i;
    }
    EXPECT_EQ(fillc, box.At(3, 3));
    EXPECT_EQ(fillc, box.At(10, 10));
    CANVAS hollow(20, 20);
    DRAW hollowdraw(hollow.Dc, 0, 0, 20, 20);
    // DRAW_NOCOLOR as the fill leaves the inside untouched, while the outline is drawn as before.
    hollowdraw.DrawRectangle(&rect, line, DRAW_NOCOLOR);
    EXPECT_EQ(kBack, hollow.At(5, 5));
    EXPECT_EQ(line, hollow.At(11, 11));
}

TEST(Drawing, LinesTextAndFonts) {
    CANVAS canvas(120, 40);
    DRAW draw(canvas.Dc, 0, 0, 120, 40);
    MoveToEx(canvas.Dc, 40, 30, NULL);
    EXPECT_TRUE(draw.DrawLine(0, 5, 10, 5, RGB(0, 255, 0)));
    EXPECT_EQ(RGB(0, 255, 0), canvas.At(0, 5));
    // GDI lines leave out their end point: from 0 to 10 the pixels 0 to 9 are drawn.
    EXPECT_EQ(RGB(0, 255, 0), canvas.At(9, 5));
    EXPECT_EQ(kBack, canvas.At(10, 5));
    POINT pos;
    GetCurrentPositionEx(canvas.Dc, &pos);
    EXPECT_EQ(40, pos.x) << "the current position is restored";
    EXPECT_EQ(30, pos.y);
    // No colour: the pen of the DC.
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldpen = SelectObject(canvas.Dc, red);
    draw.DrawLine(0, 8, 0, 12, DRAW_NOCOLOR);
    EXPECT_EQ(RGB(255, 0, 0), canvas.At(0, 10));
    // The pen must be out of the DC before it can be deleted.
    SelectObject(canvas.Dc, oldpen);
    DeleteObject(red);

    // With TA_UPDATECP the text starts at (x, y), not at the current position.
    HFONT font = CreateFontFromDescription("10.Arial", 0);
    draw.SelectFont(font);
    SIZE extent = draw.GetTextExtent("Hello");
    EXPECT_GT(extent.cx, 0);
    EXPECT_GT(extent.cy, 0);
    SIZE wide = draw.GetTextExtentWide(L"Hello");
    EXPECT_EQ(extent.cx, wide.cx);
    // In this mode GDI starts text at the current position and moves it on by the width of the
    // text. The position is set to (0, 0) so that a result based on it, and not on (30, 7), would
    // show.
    SetTextAlign(canvas.Dc, TA_UPDATECP);
    MoveToEx(canvas.Dc, 0, 0, NULL);
    POINT after = {};
    EXPECT_TRUE(draw.TextOut(30, 7, "Hello", -1, &after));
    EXPECT_EQ(30 + extent.cx, after.x);
    EXPECT_EQ(7, after.y);
    // Only the first two characters count, so the position moves by the width of "He". The -1
    // above stands for the whole string.
    EXPECT_TRUE(draw.TextOutWide(5, 9, L"Hel", 2, &after));
    EXPECT_EQ(5 + draw.GetTextExtentWide(L"He").cx, after.x);
    SetTextAlign(canvas.Dc, TA_NOUPDATECP);
    MoveToEx(canvas.Dc, 3, 4, NULL);
    draw.TextOut(50, 10, "Hello", 2, &after);
    EXPECT_EQ(3, after.x) << "without TA_UPDATECP the position stays";
    EXPECT_EQ(4, after.y);

    {
        AssertRecorder asserts;
        // The first SelectFont has not been undone, so this one is reported. The DRAW keeps a
        // single saved font.
        draw.SelectFont(font);
        EXPECT_EQ(1u, asserts.CountOf("this->hFontSave==NULL"));
        HFONT other = CreateFontFromDescription("8.Arial", 0);
        // A font other than the selected one is reported, but the saved font goes back all the
        // same. That is why the next call finds nothing saved and gives its own report.
        draw.RestoreFont(other);
        EXPECT_EQ(1u, asserts.CountOf("hfonttmp==hfont || hfont==NULL"));
        draw.RestoreFont(NULL);
        EXPECT_EQ(1u, asserts.CountOf("this->hFontSave!=NULL"));
        // This DRAW was given its DC and did not get it from a window, so there is nothing for it
        // to release and the call is reported.
        draw.ReleaseDC();
        EXPECT_EQ(1u, asserts.CountOf("this->hwndAutoRelease"));
        DeleteObject(other);
    }
    DeleteObject(font);

    // Without a DC the text functions fail quietly: FALSE from the output and a size of 0 by 0
    // from the measuring.
    DRAW nodc((HDC)NULL, 0, 0, 10, 10);
    EXPECT_FALSE(nodc.TextOutWide(0, 0, L"x"));
    SIZE none = nodc.GetTextExtentWide(L"x");
    EXPECT_EQ(0, none.cx);
    EXPECT_EQ(0, none.cy);
}

// The gradient function is looked up once, on the first gradient of the run. A test that sets an
// older system version must therefore put it back, or this one could get the stepped form.
TEST(Drawing, GradientFills) {
    CANVAS canvas(40, 130);
    DRAW draw(canvas.Dc, 0, 0, 40, 130);
    const COLORREF a = RGB(250, 10, 40), b = RGB(10, 240, 200);
    // Equal colours: a plain fill, inside the clip rectangle only, which
    // goes again afterwards.
    RECT all = {0, 0, 40, 130};
    RECT clip = {0, 0, 20, 130};
    EXPECT_TRUE(draw.GradientFill(&all, a, a, TRUE, &clip));
    EXPECT_EQ(a, canvas.At(0, 0));
    EXPECT_EQ(a, canvas.At(19, 129));
    EXPECT_EQ(kBack, canvas.At(20, 0));
    HRGN region = CreateRectRgn(0, 0, 1, 1);
    // GetClipRgn returns 0 if the DC has no clip region and 1 if it has one. The small region is
    // needed only as a valid handle to receive it.
    EXPECT_EQ(0, GetClipRgn(canvas.Dc, region));
    DeleteObject(region);
    // Two colours through the image library: the vertices carry the
    // channels as 16-bit values.
    RECT band = {0, 0, 40, 125};
    draw.GradientFill(&band, a, b, TRUE);
    // The smooth gradient is checked at its two ends and with a tolerance, unlike the stepped one,
    // whose lines have exact expected colours.
    EXPECT_TRUE(Near(a, canvas.At(20, 0))) << std::hex << canvas.At(20, 0);
    EXPECT_TRUE(Near(b, canvas.At(20, 124))) << std::hex << canvas.At(20, 124);
    EXPECT_EQ(kBack, canvas.At(20, 126));
    draw.GradientFill(&band, a, b, FALSE);
    EXPECT_TRUE(Near(a, canvas.At(0, 60))) << std::hex << canvas.At(0, 60);
    EXPECT_TRUE(Near(b, canvas.At(39, 60))) << std::hex << canvas.At(39, 60);
}

// ---- DRAW and MEMORYBITMAP on a window ------------------------------------------------------------

namespace {

// Paints as the owner-drawn windows do: into a memory bitmap through a
// DRAW, then onto the window.
class PAINTER : public WINDOW {
public:
    PAINTER()
        : WINDOW(WS_OVERLAPPEDWINDOW, "Ondel painting", 120, 120, 320, 200, NULL, 0, 0, "OndelPaintTest", NULL) {}
    int OnPaint() override {
        PAINTSTRUCT ps;
        if (!BeginPaint(&ps))
            return 1;
        {
            // Size 0 by 0 stands for the client area of the window. The inner block makes sure
            // that the bitmap, the DRAW and the font are gone before EndPaint ends the painting.
            MEMORYBITMAP mem(*this, 0, 0);
            DRAW draw(mem.hdcMem, 0, 0, mem.Width, mem.Height);
            draw.FillRect(&draw.Rect, GetSysColor(COLOR_BTNFACE));
            RECT band = {0, 0, mem.Width, 40};
            draw.GradientFill(&band, RGB(0, 60, 160), RGB(150, 210, 255), FALSE);
            draw.Draw3DFrame(10, 50, 120, 40, 1, TRUE, DRAW_NOCOLOR);
            draw.Draw3DFrame(150, 50, 120, 40, -2, TRUE, RGB(255, 255, 255));
            RECT box = {10, 100, 130, 140};
            draw.DrawRectangle(&box, RGB(200, 0, 0), RGB(255, 230, 200));
            draw.DrawLine(150, 120, 270, 120, RGB(0, 128, 0));
            WINDOWFONT font;
            font.Create("14B.Arial", 0);
            draw.SelectFont(font.GetFont());
            SetBkMode(mem.hdcMem, TRANSPARENT);
            SetTextColor(mem.hdcMem, RGB(255, 255, 255));
            draw.TextOut(12, 10, "Ondel");
            // Needed before the block ends: the font was declared last and is destroyed first, and
            // it must not be selected in the memory DC then.
            draw.RestoreFont(font.GetFont());
            // Nothing is visible until this copy. All drawing above went to the memory DC.
            mem.CopyToDC(0, 0, ps.hdc);
        }
        EndPaint(&ps);
        return 1;
    }
};

} // namespace

class OnAWindow : public GUITEST {
protected:
    // The base class is set up first and, in TearDown, closed down last, so the window lives
    // entirely inside its environment. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        GUITEST::SetUp();
        Window.reset(new WINDOW(WS_OVERLAPPEDWINDOW, "Ondel drawing", 80, 80, 260, 180, NULL, 0, 0,
                                "OndelDrawTest", NULL));
        ASSERT_TRUE(Window->hWnd);
        Window->Show(SW_SHOWNORMAL);
        DrainMessages();
    }
    void TearDown() override {
        Window.reset();
        GUITEST::TearDown();
    }
    std::unique_ptr<WINDOW> Window;
};

TEST_F(OnAWindow, PaintedThroughAMemoryBitmap) {
    PAINTER painter;
    ASSERT_TRUE(painter.hWnd);
    painter.Show(SW_SHOWNORMAL);
    DrainMessages();
    SaveScreenshot(painter.hWnd, "draw_through_memorybitmap");
    // The window shows what was painted off-screen.
    HDC dc = GetDC(painter.hWnd);
    // The box reaches from 10 to 130 across and from 100 to 140 down. (60, 120) is therefore
    // inside it and (10, 120) is on its left edge.
    EXPECT_EQ(RGB(255, 230, 200), GetPixel(dc, 60, 120));
    EXPECT_EQ(RGB(200, 0, 0), GetPixel(dc, 10, 120));
    ReleaseDC(painter.hWnd, dc);
}

TEST_F(OnAWindow, OwnDCWithAFontSelected) {
    HDC dc = GetDC(Window->hWnd);
    HGDIOBJ before = GetCurrentObject(dc, OBJ_FONT);
    ReleaseDC(Window->hWnd, dc);
    HFONT font = CreateFontFromDescription("16B.Arial", 0);
    {
        DRAW draw(*Window);
        // The window handle is kept because this DRAW fetched the DC itself and has to release it.
        EXPECT_EQ(Window->hWnd, draw.hwndAutoRelease);
        ASSERT_TRUE(draw.hDC);
        RECT client;
        GetClientRect(Window->hWnd, &client);
        EXPECT_EQ(client.right, draw.Rect.right);
        EXPECT_EQ(client.bottom, draw.Rect.bottom);
        draw.SelectFont(font);
        // Leaves with the font still selected.
    }
    // The window's own DC (CS_OWNDC) has its font back.
    dc = GetDC(Window->hWnd);
    EXPECT_EQ(before, GetCurrentObject(dc, OBJ_FONT));
    ReleaseDC(Window->hWnd, dc);
    DeleteObject(font);

    PAINTSTRUCT ps = {};
    // Not a real DC. The test only checks that the handle is taken over from the PAINTSTRUCT and
    // that no window is noted for release, as EndPaint does that for a paint DC.
    ps.hdc = (HDC)1;
    DRAW painted(&ps, *Window);
    EXPECT_EQ((HDC)1, painted.hDC);
    EXPECT_EQ(NULL, painted.hwndAutoRelease);
}

TEST_F(OnAWindow, MemoryBitmaps) {
    LOGCAPTURE log("memorybitmap.log");
    int displaybits = GetScreenBitsPerPixel();
    SIZE client = Window->GetClientSize();
    {
        // One zero is enough: the width of 100 is dropped as well and both sides come from the
        // client area.
        MEMORYBITMAP mem(*Window, 100, 0);
        ASSERT_TRUE(mem.hdcMem);
        ASSERT_TRUE(mem.hbmMem);
        EXPECT_EQ(client.cx, mem.Width) << "height 0: the client size";
        EXPECT_EQ(client.cy, mem.Height);
        // FALSE means that nothing was replaced. With a new size the old bitmap is given up and
        // the new one must be selected in the same DC.
        EXPECT_FALSE(mem.Resize(mem.Width, mem.Height)) << "the same size keeps the bitmap";
        HBITMAP kept = mem.hbmMem;
        EXPECT_TRUE(mem.Resize(50, 40));
        EXPECT_NE(kept, mem.hbmMem);
        EXPECT_EQ(mem.hbmMem, (HBITMAP)GetCurrentObject(mem.hdcMem, OBJ_BITMAP));
        // A minimized window's size and back: the bitmap keeps the display's colours.
        mem.Resize(0, 0);
        // A bitmap cannot have a side of 0, so the size is raised to 1.
        EXPECT_EQ(1, mem.Width);
        mem.Resize(30, 20);
        BITMAP bm = {};
        GetObjectA(mem.hbmMem, sizeof(bm), &bm);
        // A bitmap made compatible with a memory DC takes the format of the bitmap selected there,
        // which in a new memory DC is monochrome. Comparing bits times planes with the display
        // shows that resizing did not end up with such a bitmap.
        EXPECT_EQ(displaybits, bm.bmBitsPixel * bm.bmPlanes);
        EXPECT_EQ(30, bm.bmWidth);
        // Painted through a DRAW and copied out.
        DRAW draw(mem.hdcMem, 0, 0, 30, 20);
        RECT r = {0, 0, 30, 20};
        draw.FillRect(&r, RGB(0, 128, 255));
        CANVAS target(40, 30);
        EXPECT_TRUE(mem.CopyToDC(5, 5, target.Dc));
        EXPECT_EQ(RGB(0, 128, 255), target.At(5, 5));
        // The 30 by 20 bitmap copied to (5, 5) covers 5 to 34 across and 5 to 24 down, so this is
        // its last pixel and (35, 25) is already outside.
        EXPECT_EQ(RGB(0, 128, 255), target.At(34, 24));
        EXPECT_EQ(kBack, target.At(35, 25));
        EXPECT_TRUE(mem.CopyToWindow(0, 0));
        EXPECT_TRUE(mem.ResizeToWindow());
        EXPECT_EQ(client.cx, mem.Width);
    }
    {
        MEMORYBITMAP explicitsize(*Window, 64, 48);
        EXPECT_EQ(64, explicitsize.Width);
        EXPECT_EQ(48, explicitsize.Height);
    }
    // A bitmap the DC can't make: a DIB section of the display's bit count.
    HBITMAP dib = MEMORYBITMAP::CreateMemoryBitmap(NULL, 0, 10);
    ASSERT_TRUE(dib);
    DIBSECTION section = {};
    // GetObjectA fills a whole DIBSECTION only for a DIB section. For an ordinary bitmap it would
    // return the smaller size of a BITMAP, so this proves that the fallback was used.
    ASSERT_EQ((int)sizeof(section), GetObjectA(dib, sizeof(section), &section));
    EXPECT_EQ(1, section.dsBm.bmWidth) << "0 becomes 1";
    EXPECT_EQ(10, section.dsBm.bmHeight);
    EXPECT_EQ(displaybits, section.dsBmih.biBitCount);
    DeleteObject(dib);
    // The log shows which path was taken. "1/10" in the second line also tells that the width was
    // raised from 0 before the first attempt to create the bitmap.
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("MEMORYBITMAP::MEMORYBITMAP cx= 100, cy= 0"));
    EXPECT_NE(std::string::npos, text.find("CreateCompatibleBitmap 1/10 failed, fallback to DIBitmap"));
    EXPECT_NE(std::string::npos, text.find("reference bitmapinfo has"));
    EXPECT_NE(std::string::npos, text.find("MEMORYBITMAP::Resize done, didit= 1, cx= 50, cy= 40"));
}

// ---- curves, round frames, shapes, clipping and fixed fonts ---------------------------------------

TEST(Drawing, CurveToBendsTowardsTheControlPoint) {
    const COLORREF red = RGB(220, 10, 10);
    CANVAS canvas(40, 30);
    DRAW draw(canvas.Dc, 0, 0, 40, 30);
    MoveToEx(canvas.Dc, 4, 20, NULL);
    // Inner points (7, 12) and (17, 12): half-way to the control point (10, 4).
    EXPECT_TRUE(draw.CurveTo(24, 20, 10, 4, red));
    // The curve's middle: (4 + 3*7 + 3*17 + 24) / 8 = 12.5, (20 + 36 + 36 + 20) / 8 = 14.
    bool found = false;
    // The exact middle 12.5 falls between two pixels, so one hit from 11 to 14 in row 14 is
    // enough.
    for (int x = 11; x <= 14; x++)
        found = found || canvas.At(x, 14) == red;
    EXPECT_TRUE(found) << "the curve's middle";
    // Up to the end point, which (as with lines) is not drawn itself.
    bool nearend = false;
    for (int x = 22; x <= 24; x++)
        for (int y = 18; y <= 20; y++)
            nearend = nearend || (canvas.At(x, y) == red && !(x == 24 && y == 20));
    EXPECT_TRUE(nearend) << "up to the end point";
    EXPECT_EQ(kBack, canvas.At(12, 20)) << "no straight line";
    // Row 8 lies between the curve's middle at 14 and the control point at 4. Red here would mean
    // that the curve bends too far.
    EXPECT_EQ(kBack, canvas.At(12, 8)) << "not up to the control point";
    POINT now;
    GetCurrentPositionEx(canvas.Dc, &now);
    // Unlike DrawLine, which restores the position, a curve leaves it at its end point, so the
    // next one can continue from there.
    EXPECT_EQ(24, now.x);
    EXPECT_EQ(20, now.y);
}

TEST(Drawing, RoundFramesWithAndWithoutFill) {
    const COLORREF line = RGB(200, 20, 20), fill = RGB(20, 20, 200);
    struct ROW {
        COLORREF Fill;
        COLORREF Inside;
    } rows[] = {{fill, fill}, {DRAW_NOCOLOR, kBack}};
    for (const ROW &row : rows) {
        CANVAS canvas(50, 40);
        DRAW draw(canvas.Dc, 0, 0, 50, 40);
        RECT r = {5, 5, 45, 35};
        EXPECT_TRUE(draw.RoundFrame(&r, 8, line, row.Fill));
        EXPECT_EQ(line, canvas.At(25, 5)) << "top edge";
        // Right and bottom are outside the frame: the edges for 45 and 35 lie on 44 and 34.
        EXPECT_EQ(line, canvas.At(25, 34)) << "bottom edge";
        EXPECT_EQ(line, canvas.At(5, 20)) << "left edge";
        EXPECT_EQ(line, canvas.At(44, 20)) << "right edge";
        EXPECT_EQ(row.Inside, canvas.At(25, 20)) << "inside";
        EXPECT_EQ(kBack, canvas.At(5, 5)) << "the corner is rounded off";
        EXPECT_EQ(kBack, canvas.At(44, 34));
        EXPECT_EQ(kBack, canvas.At(2, 2)) << "nothing outside";
        EXPECT_EQ(kBack, canvas.At(47, 37));
    }
}

TEST(Drawing, ShapesAndClipping) {
    const COLORREF pen = RGB(0, 150, 0), fill = RGB(250, 200, 0);
    CANVAS canvas(60, 30);
    DRAW draw(canvas.Dc, 0, 0, 60, 30);
    RECT e = {2, 2, 22, 22};
    EXPECT_TRUE(draw.Ellipse(&e, pen, fill));
    EXPECT_EQ(fill, canvas.At(12, 12));
    // Inside the bounding square but outside the circle: (3, 3) is about 12.7 pixels from the
    // centre (12, 12), and the radius is 10.
    EXPECT_EQ(kBack, canvas.At(3, 3)) << "outside the ellipse";
    POINT tri[] = {{30, 2}, {50, 2}, {30, 22}};
    EXPECT_TRUE(draw.Polygon(tri, 3, pen, DRAW_NOCOLOR));
    EXPECT_EQ(pen, canvas.At(40, 2));
    // The slanted side runs along x + y = 52, so (33, 5) with a sum of 38 is inside the triangle
    // and must stay unfilled.
    EXPECT_EQ(kBack, canvas.At(33, 5)) << "hollow";

    RECT clip = {0, 25, 10, 30};
    EXPECT_TRUE(draw.SetClipRect(&clip));
    RECT all = {0, 0, 60, 30};
    draw.FillRect(&all, pen);
    EXPECT_EQ(pen, canvas.At(5, 27));
    EXPECT_EQ(kBack, canvas.At(40, 27)) << "clipped";
    // NULL takes the clip rectangle away, and the next fill reaches the whole canvas again.
    EXPECT_TRUE(draw.SetClipRect(NULL));
    draw.FillRect(&all, fill);
    EXPECT_EQ(fill, canvas.At(40, 27)) << "clipping removed";

    RECT inv = {0, 0, 4, 4};
    EXPECT_TRUE(draw.InvertRect(&inv));
    // Inverting turns each channel into 255 minus its value: (250, 200, 0) becomes (5, 55, 255).
    EXPECT_EQ(RGB(255 - 250, 255 - 200, 255), canvas.At(1, 1));
}

namespace {

// The canvas as a PNG beside the program's screenshots, for review by hand.
void SaveCanvas(const CANVAS &canvas, int width, int height, const char *name) {
    std::vector<uint8_t> rgb;
    // Row by row from the top, three bytes per pixel in the order red, green, blue, without
    // padding between the rows.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            COLORREF c = canvas.At(x, y);
            rgb.push_back(GetRValue(c));
            rgb.push_back(GetGValue(c));
            rgb.push_back(GetBValue(c));
        }
    EXPECT_NE("", SaveImage(rgb.data(), width, height, name));
}

// One channel is enough as a measure of brightness, since a black shadow on white gives greys.
int Red(COLORREF c) { return GetRValue(c); }

} // namespace

class Shadows : public GUITEST {};

TEST_F(Shadows, FromTheImageDarkeningWithEachPass) {
    const COLORREF white = RGB(255, 255, 255), blue = RGB(0, 0, 255);
    // The rectangle 30..90 x 20..60, its shadow 4 pixels down and right:
    // the offset rectangle is 34..94 x 24..64, the shadow ends 10 beyond it.
    RECT r = {30, 20, 90, 60};
    // Indexed by the pass count, so that element 1 and 2 can be compared after the loop. Element 0
    // is not used.
    COLORREF edge[3] = {0, 0, 0};
    for (int count = 1; count <= 2; count++) {
        CANVAS canvas(130, 90, white);
        DRAW draw(canvas.Dc, 0, 0, 130, 90);
        EXPECT_TRUE(draw.Shadow(&r, RGB(0, 0, 0), count, 4, 4));
        if (count == 2) {
            // The rectangle itself drawn over its shadow, as a caller does.
            draw.FillRect(&r, blue);
            SaveCanvas(canvas, 130, 90, "shadow");
        }
        // Row 66 is 2 pixels below the shadow rectangle, which ends at 64, and thus inside the
        // soft edge reaching to 74. Row 71 is further out and must be lighter, and row 75 must be
        // white.
        edge[count] = canvas.At(60, 66);
        EXPECT_LT(Red(edge[count]), 255) << "below the rectangle, count " << count;
        EXPECT_GT(Red(edge[count]), 0) << "a soft shadow, count " << count;
        EXPECT_GT(Red(canvas.At(60, 71)), Red(canvas.At(60, 66))) << "fading outwards, count " << count;
        EXPECT_EQ(white, canvas.At(60, 75)) << "ends 10 pixels beyond, count " << count;
        // The reach on the left is 34 - 10 = 24, so column 22 stays white.
        EXPECT_EQ(white, canvas.At(22, 40)) << "not left of its reach, count " << count;
        EXPECT_EQ(white, canvas.At(100, 16)) << "nothing above the offset fall-off, count " << count;
        EXPECT_LT(Red(canvas.At(96, 40)), 255) << "right edge, count " << count;
        // The strips of the bottom edge join without a seam, the last one
        // cut short: the band is the same along its length.
        for (int x : {45, 50, 54, 55, 64, 65, 74, 75, 83})
            EXPECT_EQ(edge[count], canvas.At(x, 66)) << "x " << x << ", count " << count;
        for (int y : {35, 44, 45, 50})
            EXPECT_EQ(canvas.At(96, 40), canvas.At(96, y)) << "y " << y << ", count " << count;
        EXPECT_LT(Red(canvas.At(96, 66)), 255) << "the corner, count " << count;
    }
    EXPECT_LT(Red(edge[2]), Red(edge[1])) << "a second pass darkens";
}

TEST_F(Shadows, APlainFrameBeforeWindows2000) {
    // Sets the older system version and puts the saved one back in the destructor, so it is
    // restored even if the test is left early. Later tests rely on the real version.
    struct VERSION {
        int Saved;
        VERSION() : Saved(OSYS::SetWindowsVersion(1)) {}
        ~VERSION() { OSYS::SetWindowsVersion(Saved); }
    } nt4;
    const COLORREF white = RGB(255, 255, 255), grey = RGB(90, 90, 90);
    CANVAS canvas(130, 90, white);
    DRAW draw(canvas.Dc, 0, 0, 130, 90);
    RECT r = {30, 20, 90, 60};
    EXPECT_TRUE(draw.Shadow(&r, grey, 3, 4, 4));
    // The shadow rectangle is again 34..94 x 24..64. The lines lie just outside it, in row 64 and
    // in column 33, and they have the full colour although three passes were asked for.
    EXPECT_EQ(grey, canvas.At(60, 64)) << "the frame's bottom line";
    EXPECT_EQ(grey, canvas.At(33, 40)) << "its left line";
    EXPECT_EQ(white, canvas.At(60, 66)) << "no soft shadow";
    EXPECT_EQ(white, canvas.At(60, 40)) << "hollow";
}

TEST(Drawing, FixedFontsBoldByFlagOrStar) {
    struct ROW {
        const char *Face;
        int Width;
        BOOL Bold;
        int Quality;
        LONG Weight;
        // The star at the end of a face asks for bold like the flag does, but it is removed from
        // the name and the width is requested as 0, which leaves the width to the font mapper.
        LONG WantWidth;
        BYTE WantQuality;
        const char *WantFace;
    } rows[] = {
        {"Liberation Mono", 8, FALSE, -1, 400, 8, NONANTIALIASED_QUALITY, "Liberation Mono"},
        {"Liberation Mono", 8, TRUE, 0, 700, 8, DEFAULT_QUALITY, "Liberation Mono"},
        {"Liberation Mono*", 8, FALSE, 1, 700, 0, CLEARTYPE_QUALITY, "Liberation Mono"},
    };
    for (const ROW &row : rows) {
        HFONT font = DRAW::CreateFont(row.Face, row.Width, 16, row.Bold, row.Quality, 1252);
        ASSERT_TRUE(font) << row.Face;
        LOGFONTA lf;
        GetObjectA(font, sizeof(lf), &lf);
        EXPECT_EQ(row.Weight, lf.lfWeight) << row.Face;
        EXPECT_EQ(row.WantWidth, lf.lfWidth) << row.Face;
        EXPECT_EQ(row.WantQuality, lf.lfQuality) << row.Face;
        EXPECT_STREQ(row.WantFace, lf.lfFaceName);
        EXPECT_EQ(FIXED_PITCH | FF_MODERN, lf.lfPitchAndFamily);
        EXPECT_EQ(ANSI_CHARSET, lf.lfCharSet);
        CANVAS canvas(10, 10);
        DRAW draw(canvas.Dc, 0, 0, 10, 10);
        draw.SelectFont(font);
        int w = 0, h = 0, d = 0;
        EXPECT_TRUE(draw.GetTextMetrics(&w, &h, &d));
        EXPECT_GT(w, 0);
        // The height asked for is 16. The check allows a little less, because the mapper picks
        // what the font offers.
        EXPECT_GE(h, 14);
        EXPECT_GT(d, 0);
        char face[64] = "";
        EXPECT_GT(draw.GetTextFace(face, sizeof(face)), 0);
        // The LOGFONT only repeats the request. GetTextFace names the font really selected, so
        // this fails if the mapper put another one in its place.
        EXPECT_STREQ("Liberation Mono", face);
        // Restored before the deletion, because a font still selected in a DC must not be deleted.
        draw.RestoreFont(font);
        DeleteObject(font);
    }
    HFONT cyrillic = DRAW::CreateFont("Liberation Mono", 0, 12, FALSE, 0, 1251);
    LOGFONTA lf;
    GetObjectA(cyrillic, sizeof(lf), &lf);
    EXPECT_EQ(RUSSIAN_CHARSET, lf.lfCharSet);
    DeleteObject(cyrillic);
}

// ---- the fixed-pitch font list -----------------------------------------------------------------------

namespace {

// Gets the list of fixed fonts as strings and checks that the returned count matches the number of
// items. Without a face it asks for all of them. An item without a buffer becomes an empty string.
std::vector<std::string> FontList(BOOL bold, int codepage, const char *face = NULL) {
    STRINGARRAY list;
    int n = WINDOWFONT::GetFixedFontList(list, bold, codepage, face);
    std::vector<std::string> out;
    for (int i = 0; i < list.GetItemCount(); i++)
        out.push_back(list.GetItem(i)->Buffer ? list.GetItem(i)->Buffer : "");
    EXPECT_EQ((int)out.size(), n);
    return out;
}

// Counts the entries that begin with the prefix. The callers end it with "|", so a longer face
// name with the same beginning is not counted. An entry shorter than the prefix does not match.
int CountStarting(const std::vector<std::string> &list, const std::string &prefix) {
    int n = 0;
    for (const std::string &e : list)
        n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
}

} // namespace

TEST(FixedFonts, ListsCachedPerCodePage) {
    std::vector<std::string> normal = FontList(FALSE, 1252);
    // An entry is the face, the point size, perhaps with decimals, and the cell size, as in
    // "Liberation Mono|9|7 X 14". A face containing @, the mark of fonts for vertical writing,
    // does not match.
    const std::regex shape("[^|@]+\\|[0-9]+(\\.[0-9]+)?\\|[0-9]+ X [0-9]+");
    for (const std::string &e : normal)
        EXPECT_TRUE(std::regex_match(e, shape)) << e;
    // Liberation Mono of fonts-liberation: its sizes from 12 pixels up, once each.
    EXPECT_GE(CountStarting(normal, "Liberation Mono|"), 10);
    for (const std::string &e : normal)
        EXPECT_EQ(std::string::npos, e.find("B|")) << e;
    EXPECT_EQ(0, CountStarting(normal, "Liberation Serif|")) << "not fixed";

    // Served from the cache: no enumeration, the same list.
    int enumerations = WINDOWFONT::FixedFontEnumerations();
    EXPECT_EQ(normal, FontList(FALSE, 1252));
    EXPECT_EQ(enumerations, WINDOWFONT::FixedFontEnumerations());

    std::vector<std::string> bold = FontList(TRUE, 1252);
    // The B is optional here, so an entry without it is accepted. For Liberation Mono the loop
    // below requires it.
    const std::regex boldshape("[^|@]+\\|[0-9]+(\\.[0-9]+)?B?\\|[0-9]+ X [0-9]+");
    for (const std::string &e : bold)
        EXPECT_TRUE(std::regex_match(e, boldshape)) << e;
    EXPECT_GE(CountStarting(bold, "Liberation Mono|"), 10);
    for (const std::string &e : bold) {
        // 16 is the length of "Liberation Mono|" with the separator.
        if (e.compare(0, 16, "Liberation Mono|") == 0) {
            EXPECT_NE(std::string::npos, e.find("B|")) << "bold entries carry B: " << e;
        }
    }
    EXPECT_GT(WINDOWFONT::FixedFontEnumerations(), enumerations) << "the bold list has a cache of its own";

    // Another code page empties the cache.
    enumerations = WINDOWFONT::FixedFontEnumerations();
    // The cache belongs to one code page. This call replaces what was kept for 1252, and the last
    // part of the test builds on that.
    std::vector<std::string> cyrillic = FontList(FALSE, 1251);
    EXPECT_GT(WINDOWFONT::FixedFontEnumerations(), enumerations);
    EXPECT_GE(CountStarting(cyrillic, "Liberation Mono|"), 10) << "it has Cyrillic";

    // A preselected face: only that face, and never kept.
    std::vector<std::string> one = FontList(FALSE, 1252, "Liberation Mono");
    ASSERT_FALSE(one.empty());
    EXPECT_EQ((int)one.size(), CountStarting(one, "Liberation Mono|"));
    enumerations = WINDOWFONT::FixedFontEnumerations();
    // The cache for 1252 was emptied by the Cyrillic list, and the call with a face must not have
    // filled it. If it had, this call would return the short list of one face without an
    // enumeration.
    EXPECT_EQ(normal, FontList(FALSE, 1252)) << "the whole list again";
    EXPECT_GT(WINDOWFONT::FixedFontEnumerations(), enumerations) << "enumerated, not the face's list from a cache";
}
