// Text pages: a plain text drawn with GDI into monochrome page bitmaps of a
// memory device context, one fax page each. Needs gdi32 and user32 only, no
// window code of the programs (the port monitor links it as well).
#include <windows.h>

#include <string.h>

#include <new>

#include "merrow/base/arvex.h"
#include "merrow/media/images.h"

namespace {

const int kRowBytes = (TEXTPAGE_WIDTH + 7) / 8;

HFONT MakeFont(int height, int width, const TEXTPAGEFONT &font) {
    return CreateFontA(height, width, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                       font.Face.Buffer);
}

// Draws one page's lines into a new page bitmap and appends the page to base
// (rows bottom-up, the drawn bits black). FALSE after a reported failure.
BOOL RenderPage(HDC hdc, const TEXTPAGEFONT &font, const TEXTLAYOUT &layout, size_t &next, int pagecount,
                BASEIMAGE *base) {
    HBITMAP hbm = CreateBitmap(TEXTPAGE_WIDTH, TEXTPAGE_HEIGHT, 1, 1, NULL);
    if (!hbm) {
        AssertFailedInfo(0, "hbms[pagecount]", __FILE__, __LINE__, 0, "page %d", pagecount + 1);
        return FALSE;
    }
    HGDIOBJ previous = SelectObject(hdc, hbm);
    SetTextAlign(hdc, TA_LEFT | TA_TOP);
    SetTextColor(hdc, RGB(255, 255, 255));
    SetBkColor(hdc, RGB(0, 0, 0));
    RECT page = {0, 0, TEXTPAGE_WIDTH, TEXTPAGE_HEIGHT};
    FillRect(hdc, &page, (HBRUSH)GetStockObject(BLACK_BRUSH));
    // The two marks at the top left corner.
    RECT mark = {0, 0, font.Points * 209 / 72, font.Points * 196 / 72};
    FillRect(hdc, &mark, (HBRUSH)GetStockObject(WHITE_BRUSH));
    RECT mark2 = {0, 100, 20, 120};
    FillRect(hdc, &mark2, (HBRUSH)GetStockObject(WHITE_BRUSH));
    for (; next < layout.Lines.size() && layout.Lines[next].Page == pagecount; next++) {
        const TEXTPLACEDLINE &line = layout.Lines[next];
        if (line.Text.NotEmpty())
            TextOutA(hdc, TEXTPAGE_LEFT, line.Y, line.Text.Buffer, line.Text.StrLen);
    }
    SelectObject(hdc, previous);

    const size_t bytes = (size_t)kRowBytes * TEXTPAGE_HEIGHT;
    unsigned char *pdata = new (std::nothrow) unsigned char[bytes * 2];
    BOOL ok = FALSE;
    ARVASSERT(pdata);
    if (pdata) {
        // The bitmap's rows come top-down; a page BMP holds them bottom-up.
        LONG got = GetBitmapBits(hbm, (LONG)bytes, pdata);
        ok = got == (LONG)bytes;
        ARVASSERTINFO(ok, "page %d: %ld of %lu bytes", pagecount, (long)got, (unsigned long)bytes);
        if (ok) {
            unsigned char *bottomup = pdata + bytes;
            for (int y = 0; y < TEXTPAGE_HEIGHT; y++)
                memcpy(bottomup + (size_t)(TEXTPAGE_HEIGHT - 1 - y) * kRowBytes, pdata + (size_t)y * kRowBytes,
                       kRowBytes);
            base->AppendPage(TEXTPAGE_WIDTH, TEXTPAGE_HEIGHT, 1, bottomup);
        }
        delete[] pdata;
    }
    DeleteObject(hbm);
    return ok;
}

}   // namespace

STRING TEXTIMAGE::GetTypeName() { return STRING("txt"); }
int TEXTIMAGE::GetWidth() { ARVASSERT(FALSE); return 0; }
int TEXTIMAGE::GetHeight() { ARVASSERT(FALSE); return 0; }
int TEXTIMAGE::GetPageCount() { ARVASSERT(FALSE); return 0; }
BOOL TEXTIMAGE::SelectPage(int) { ARVASSERT(FALSE); return 0; }

void TEXTIMAGE::FromBase(BASEIMAGE *) {
    ARVASSERT(FALSE);
    Format = "IMAGE TEXT:";
    Data.Make(0);
    static const char notice[] = "<this page is intentionally left blank>\n";
    Data.AppendBytes(notice, (int)sizeof(notice) - 1);
}

BASEIMAGE *TEXTIMAGE::ToBase() {
    TEXTPAGEFONT font;
    GetTextPageFont(Format.Buffer, &font);

    // A memory context compatible with the display: its bitmaps are monochrome.
    HDC hdctmp = GetDC(NULL);
    ARVASSERT(hdctmp);
    HDC hdc = CreateCompatibleDC(hdctmp);
    if (hdctmp)
        ReleaseDC(NULL, hdctmp);
    ARVASSERT(hdc);
    if (!hdc)
        return NULL;

    // The face at the size in lines of 196 per inch, then widened by 209/196
    // so that the characters keep their shape at 203 dots per inch across.
    HFONT hfont = MakeFont(font.Points * 196 / 72, 0, font);
    ARVASSERT(hfont);
    HGDIOBJ oldfont = hfont ? SelectObject(hdc, hfont) : NULL;
    TEXTMETRICA tm;
    memset(&tm, 0, sizeof(tm));
    GetTextMetricsA(hdc, &tm);
    if (hfont) {
        SelectObject(hdc, oldfont);
        DeleteObject(hfont);
    }
    int charheight = (int)tm.tmHeight;
    hfont = MakeFont(charheight, (int)tm.tmAveCharWidth * 209 / 196, font);
    ARVASSERT(hfont);
    if (hfont)
        oldfont = SelectObject(hdc, hfont);

    TEXTLAYOUT layout;
    LayoutTextPages(Data, charheight, &layout);
    BASEIMAGE *base = NULL;
    if (layout.LinesLeftOut > 0) {
        // A fax must not go out with part of its text missing.
        LogitPrint("TEXT2BMP: text longer than %d pages, %d lines beyond them: refused\n", TEXTPAGE_MAXPAGES,
                   layout.LinesLeftOut);
        AssertFailedInfo(0, "pagecount<=64", __FILE__, __LINE__, 1, "text longer than %d pages: %d lines beyond",
                         TEXTPAGE_MAXPAGES, layout.LinesLeftOut);
    } else {
        base = new BASEIMAGE("IMAGE BASE:", 4096);
        size_t next = 0;
        for (int pagecount = 0; pagecount < layout.Pages; pagecount++) {
            if (!RenderPage(hdc, font, layout, next, pagecount, base)) {
                LogitPrint("TEXT2BMP: page %d could not be rendered, text refused\n", pagecount + 1);
                delete base;
                base = NULL;
                break;
            }
        }
    }

    if (hfont) {
        SelectObject(hdc, oldfont);
        DeleteObject(hfont);
    }
    DeleteDC(hdc);
    return base;
}
