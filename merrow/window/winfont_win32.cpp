// Fonts from descriptions and back, and the owners of a font.
#include <windows.h>

#include <string.h>

#include "merrow/window/winfont.h"
#include "merrow/base/arvex.h"
#include "merrow/base/unicode.h"

namespace {

// The vertical dots per inch of the screen (96 when no DC can be had).
int ScreenDpiY() {
    HDC hdc = ::GetDC(NULL);
    ARVASSERT(hdc);
    if (!hdc)
        return 96;
    int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(NULL, hdc);
    return dpi > 0 ? dpi : 96;
}

} // namespace

void FontDescriptionFromLogfont(const LOGFONTA *lf, char *out, int size) {
    if (!out || size <= 0)
        return;
    out[0] = 0;
    if (!lf)
        return;
    char face[LF_FACESIZE + 1];
    memcpy(face, lf->lfFaceName, LF_FACESIZE);
    face[LF_FACESIZE] = 0;
    STRING text = FontDescriptionFromFields(lf->lfHeight, ScreenDpiY(), lf->lfWeight, lf->lfItalic,
                                            lf->lfPitchAndFamily, face);
    lstrcpynA(out, text.Buffer ? text.Buffer : "", size);
}

STRING GetIconTitleFontDescription() {
    LOGFONTA lf;
    memset(&lf, 0, sizeof(lf));
    SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0);
    char text[LF_FACESIZE + 32];
    FontDescriptionFromLogfont(&lf, text, sizeof(text));
    return STRING(text, UNICODE_CPSYSTEM);
}

void LogfontFromFontDescription(const char *description, int codepage, LOGFONTA *plf) {
    ARVASSERT(plf);
    if (!plf)
        return;
    memset(plf, 0, sizeof(*plf));
    FONTDESCRIPTIONPARTS parts;
    ParseFontDescription(description, &parts);
    plf->lfHeight = -MulDiv(parts.Points, ScreenDpiY(), 72);
    plf->lfWidth = 0;
    plf->lfWeight = parts.Bold ? FW_BOLD : 0;
    plf->lfItalic = parts.Italic ? 1 : 0;
    plf->lfCharSet = (BYTE)CharsetFromCodePage(codepage, 0);
    plf->lfPitchAndFamily = parts.Fixed ? FF_MODERN : 0;
    const char *face = description ? description + parts.FaceStart : "";
    if (IsHelvFace(face, 1))
        face = "MS Shell Dlg";
    lstrcpynA(plf->lfFaceName, face, LF_FACESIZE);
}

HFONT CreateFontByName(const wchar_t *face, int points, BOOL bold, BOOL italic, BOOL fixedpitch, int codepage) {
    HDC hdc = ::GetDC(NULL);
    ARVASSERT(hdc);
    int dpi = 96;
    if (hdc) {
        dpi = GetDeviceCaps(hdc, LOGPIXELSY);
        ::ReleaseDC(NULL, hdc);
    }
    LOGFONTW lf;
    memset(&lf, 0, sizeof(lf));
    lf.lfHeight = -MulDiv(points, dpi, 72);
    lf.lfWidth = 0;
    lf.lfCharSet = (BYTE)CharsetFromCodePage(codepage, 0);
    lf.lfItalic = italic ? 1 : 0;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfPitchAndFamily = fixedpitch ? (FIXED_PITCH | FF_MODERN) : 0;
    lstrcpynW(lf.lfFaceName, face ? face : L"", LF_FACESIZE);
    return CreateFontIndirectW(&lf);
}

HFONT CreateFontByNameNarrow(const char *face, int points, BOOL bold, BOOL italic, BOOL fixedpitch, int codepage) {
    WSTRING wide(face ? face : "", UNICODE_CPSYSTEM);
    return CreateFontByName(wide.WStr() ? wide.WStr() : L"", points, bold, italic, fixedpitch, codepage);
}

HFONT CreateFontFromDescriptionWide(const wchar_t *description, int codepage) {
    const UNICHAR *text = reinterpret_cast<const UNICHAR *>(description ? description : L"");
    FONTDESCRIPTIONPARTS parts;
    ParseFontDescriptionWide(text, &parts);
    const wchar_t *face = reinterpret_cast<const wchar_t *>(text + parts.FaceStart);
    if (IsHelvFaceWide(text + parts.FaceStart))
        face = L"MS Shell Dlg";
    if (codepage == 0)
        codepage = 1252;
    return CreateFontByName(face, parts.Points, parts.Bold, parts.Italic, parts.Fixed, codepage);
}

HFONT CreateFontFromDescription(const char *description, int codepage) {
    WSTRING wide(description ? description : "", UNICODE_CPSYSTEM);
    return CreateFontFromDescriptionWide(wide.WStr() ? wide.WStr() : L"", codepage);
}

// ---- WINDOWFONT ---------------------------------------------------------------------------

WINDOWFONT::~WINDOWFONT() { DeleteFont(); }

BOOL WINDOWFONT::Create(const char *description, int codepage) {
    DeleteFont();
    hFont = CreateFontFromDescription(description, codepage);
    return hFont != NULL;
}

BOOL WINDOWFONT::DeleteFont() {
    if (!hFont)
        return FALSE;
    DeleteObject(hFont);
    hFont = NULL;
    return TRUE;
}

// ---- CONTROLFONT --------------------------------------------------------------------------

CONTROLFONT::CONTROLFONT(const WINDOW &window)
    : WINDOWFONT(), Window(window), hFontPrev(NULL) {}

CONTROLFONT::CONTROLFONT(const WINDOW &window, const char *description, int codepage)
    : WINDOWFONT(), Window(window), hFontPrev(NULL) {
    SetFont(description, codepage);
}

CONTROLFONT::~CONTROLFONT() {
    RestoreFont();
    DeleteFont();
}

void CONTROLFONT::SetFont(const char *description, int codepage) {
    RestoreFont();
    // A window that had no font of its own still shows this object's font
    // from the last call, which Create deletes: that is never remembered as
    // the window's earlier font.
    HFONT current = (HFONT)::SendMessageA(Window.hWnd, WM_GETFONT, 0, 0);
    HFONT own = hFont;
    Create(description, codepage);
    hFontPrev = (current && current == own) ? NULL : current;
    ::SendMessageA(Window.hWnd, WM_SETFONT, (WPARAM)hFont, TRUE);
}

void CONTROLFONT::RestoreFont() {
    if (!hFontPrev)
        return;
    HFONT hfontprev = (HFONT)::SendMessageA(Window.hWnd, WM_GETFONT, 0, 0);
    ARVASSERT(hfontprev==this->hFont);
    ::SendMessageA(Window.hWnd, WM_SETFONT, (WPARAM)hFontPrev, TRUE);
    hFontPrev = NULL;
}
