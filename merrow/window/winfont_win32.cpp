// Fonts from descriptions and back, and the owners of a font.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "merrow/window/winfont.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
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
    // A device that reports 0 or less counts as 96 too, so the point conversions built on this
    // value have a usable scale.
    return dpi > 0 ? dpi : 96;
}

} // namespace

void FontDescriptionFromLogfont(const LOGFONTA *lf, char *out, int size) {
    if (!out || size <= 0)
        return;
    // Emptied first, so a null lf leaves the caller an empty string instead of old bytes.
    out[0] = 0;
    if (!lf)
        return;
    // One byte more than the field holds: a face name that fills lfFaceName without a terminating
    // zero still ends inside this buffer.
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
    // A negative lfHeight asks for the character height without internal leading, which is what a
    // point size means. 10 points at 96 dots per inch: 10 * 96 / 72 = 13.3, rounded by MulDiv to
    // 13, so lfHeight is -13.
    plf->lfHeight = -MulDiv(parts.Points, ScreenDpiY(), 72);
    plf->lfWidth = 0;
    plf->lfWeight = parts.Bold ? FW_BOLD : 0;
    plf->lfItalic = parts.Italic ? 1 : 0;
    plf->lfCharSet = (BYTE)CharsetFromCodePage(codepage, 0);
    plf->lfPitchAndFamily = parts.Fixed ? FF_MODERN : 0;
    // FaceStart is an offset into the description itself, so it is added only when there is a
    // description; a null one gives an empty face.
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
    // The face is the tail of the description and not a copy, so the description has to stay alive
    // until CreateFontByName has put the name into its LOGFONT.
    const wchar_t *face = reinterpret_cast<const wchar_t *>(text + parts.FaceStart);
    if (IsHelvFaceWide(text + parts.FaceStart))
        face = L"MS Shell Dlg";
    // Code page 0 is settled before the character set is looked up; LogfontFromFontDescription
    // passes a 0 on unchanged.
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
    // The old font goes before the new one is made, so a failure leaves hFont NULL. A DC that
    // still has the old font selected must get another one before this call.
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

CONTROLFONT::CONTROLFONT(const WINDOW &window, const char *face, int size, int codepage)
    : WINDOWFONT(), Window(window), hFontPrev(NULL) {
    SetFont(face, size, codepage);
}

CONTROLFONT::~CONTROLFONT() {
    // Where an earlier font is remembered, the window goes back to it before the own font is
    // deleted. ~WINDOWFONT then calls DeleteFont once more and finds hFont NULL, which does
    // nothing.
    RestoreFont();
    DeleteFont();
}

void CONTROLFONT::SetFont(const char *description, int codepage) {
    // Without this a second call would read this object's own font from the window and lose the
    // earlier one. With F as the window's font, the first call remembers F and sets A; the second
    // puts F back, deletes A, reads F again and sets B.
    RestoreFont();
    // A window that had no font of its own still shows this object's font
    // from the last call, which Create deletes: that is never remembered as
    // the window's earlier font.
    HFONT current = (HFONT)::SendMessageA(Window.hWnd, WM_GETFONT, 0, 0);
    // Read before Create replaces hFont. Afterwards the old handle is only compared, not used.
    HFONT own = hFont;
    Create(description, codepage);
    hFontPrev = (current && current == own) ? NULL : current;
    ::SendMessageA(Window.hWnd, WM_SETFONT, (WPARAM)hFont, TRUE);
}

void CONTROLFONT::SetFont(const char *face, int size, int codepage) {
    // The description "<points>.<face>": everything after the first "." is
    // the face, so a face with dots of its own stays whole.
    char points[16];
    // The sign is dropped, so a size given like a negative LOGFONT height works as well: -12 with
    // "Courier New" becomes "12.Courier New".
    snprintf(points, sizeof(points), "%d.", size < 0 ? -size : size);
    STRING description(points);
    description.Append(face ? face : "");
    SetFont(description.Buffer, codepage);
}

void CONTROLFONT::RestoreFont() {
    if (!hFontPrev)
        return;
    HFONT hfontprev = (HFONT)::SendMessageA(Window.hWnd, WM_GETFONT, 0, 0);
    // The window is expected to show this object's font still; one set by other code in between
    // trips the assertion and is replaced by the earlier font.
    ARVASSERT(hfontprev==this->hFont);
    ::SendMessageA(Window.hWnd, WM_SETFONT, (WPARAM)hFontPrev, TRUE);
    // Cleared so that a second call, such as the destructor's after an explicit RestoreFont,
    // leaves the window alone.
    hFontPrev = NULL;
}

// ---- fixed-pitch font list -----------------------------------------------------------------------

namespace {

struct FIXEDFONTCACHE {
    STRINGARRAY Normal, Bold;
    // -1 marks a list that was not built yet. The normal and the bold list have a code page each,
    // so renewing one leaves the other valid.
    int NormalCodePage = -1, BoldCodePage = -1;
};

FIXEDFONTCACHE &FixedFontCache() {
    static FIXEDFONTCACHE cache;
    return cache;
}

MUTEXSEM &FixedFontLock() {
    static MUTEXSEM lock;
    return lock;
}

// Counts the outer enumeration of a list build plus one for each face it takes: three faces make
// 4. An answer from the cache adds nothing.
int gFixedFontEnumerations = 0;

// The second pass of the enumeration: the sizes of one face.
int CALLBACK EnumFixedSizesProc(const LOGFONTA *lf, const TEXTMETRICA *tm, DWORD type, LPARAM data) {
    WINDOWFONT::FIXEDFONTCONTEXT *ctx = (WINDOWFONT::FIXEDFONTCONTEXT *)data;
    const char *face = lf->lfFaceName;
    // Raster sizes arrive one per call and are listed as they are, whatever ctx->Bold says, so
    // they enter both lists. A height of 16 at 96 dots per inch is 16 / (96 / 72) = 12 points. The
    // return of 1 asks for the next size.
    if (type & RASTER_FONTTYPE) {
        int w = tm->tmAveCharWidth, h = tm->tmHeight;
        if (h >= w) {
            STRING entry;
            entry.Printf("%s|%s|%d X %d", face, STRING::FromDouble(h / (ctx->LogPixelsY / 72.0), -1).Buffer, w, h);
            ctx->List->AddItem(entry);
            LogitPrint("     added %s %dx%d\n", face, w, h);
        }
        return 1;
    }
    if (!(type & TRUETYPE_FONTTYPE))
        return 1;
    if (lf->lfItalic || lf->lfUnderline)
        return 1;
    if (ctx->Bold ? lf->lfWeight <= 400 : lf->lfWeight > 400)
        return 1;
    // TryFontSize writes the real height back into h, and neighbouring requests can end at the
    // same one; comparing with the last height taken keeps such a repeat out.
    int last = -1;
    for (int height = 12; height <= 41; height++) {
        int w = 0, h = height;
        if (!WINDOWFONT::TryFontSize(ctx, face, &w, &h))
            continue;
        if (h == last)
            continue;
        last = h;
        STRING entry;
        entry.Printf("%s|%s%s|%d X %d", face, STRING::FromDouble(h / (ctx->LogPixelsY / 72.0), -1).Buffer,
                     ctx->Bold ? "B" : "", w, h);
        ctx->List->AddItem(entry);
        LogitPrint("     added %s %dx%d\n", face, w, h);
    }
    // One style of the face is enough.
    return 0;
}

} // namespace

int WINDOWFONT::FixedFontEnumerations() { return gFixedFontEnumerations; }

BOOL WINDOWFONT::TryFontSize(FIXEDFONTCONTEXT *ctx, const char *face, int *width, int *height) {
    LogitPrint(" try %s %dx%d (%d)\n", face, *width, *height, ctx->Charset);
    if ((*width >= 1 && *width <= 3) || *height < 5) {
        LogitPrint("     rejected (size)\n");
        return FALSE;
    }
    LOGFONTA lf;
    memset(&lf, 0, sizeof(lf));
    lf.lfWidth = *width;
    lf.lfHeight = *height;
    lf.lfCharSet = (BYTE)ctx->Charset;
    lf.lfWeight = ctx->Bold ? 700 : 400;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
    TEXTMETRICA tm;
    // Width 0 lets the system choose. A first font is made just to learn its average width and
    // height, which go back to the caller and into lf, so the second font below is requested with
    // exactly these numbers.
    if (*width == 0) {
        HFONT font = CreateFontIndirectA(&lf);
        if (!font)
            return FALSE;
        HGDIOBJ old = SelectObject(ctx->hDC, font);
        GetTextMetricsA(ctx->hDC, &tm);
        // The font must be out of the DC before it is deleted.
        SelectObject(ctx->hDC, old);
        DeleteObject(font);
        lf.lfWidth = *width = tm.tmAveCharWidth;
        lf.lfHeight = *height = tm.tmHeight;
    }
    HFONT font = CreateFontIndirectA(&lf);
    if (!font)
        return FALSE;
    HGDIOBJ old = SelectObject(ctx->hDC, font);
    GetTextMetricsA(ctx->hDC, &tm);
    char made[LF_FACESIZE] = "";
    GetTextFaceA(ctx->hDC, LF_FACESIZE, made);
    SelectObject(ctx->hDC, old);
    DeleteObject(font);
    // The system substitutes another font rather than failing, so success of the creation says
    // little; the character set of the font really selected decides. Its face name is only logged.
    BOOL ok = tm.tmCharSet == ctx->Charset;
    LogitPrint("     create %s %dx%d (%d) resulted in %s %dx%d (%d) is %s\n", face, *width, *height, ctx->Charset, made,
               (int)tm.tmAveCharWidth, (int)tm.tmHeight, (int)tm.tmCharSet, ok ? "OK" : "not OK");
    return ok;
}

int CALLBACK WINDOWFONT::EnumFixedFontsProc(const LOGFONTA *lf, const TEXTMETRICA *tm, DWORD type, LPARAM data) {
    FIXEDFONTCONTEXT *ctx = (FIXEDFONTCONTEXT *)data;
    const ENUMLOGFONTEXA *elf = (const ENUMLOGFONTEXA *)lf;
    const NEWTEXTMETRICEXA *ntm = (const NEWTEXTMETRICEXA *)tm;
    DWORD cp = ntm->ntmFontSig.fsCsb[0];
    // Thai, Japanese, simplified Chinese, Korean (Wansung, Johab), traditional Chinese.
    const DWORD farEast = FS_THAI | FS_JISJAPAN | FS_CHINESESIMP | FS_WANSUNG | FS_CHINESETRAD | FS_JOHAB;
    // The first reason that applies rejects the font. The low two bits of lfPitchAndFamily are the
    // pitch: 0x31 & 3 is 1, FIXED_PITCH, while 0x22 & 3 is 2 and is turned down.
    const char *why = NULL;
    if (elf->elfFullName[0] == '@')
        why = "vertical";
    else if ((type & TRUETYPE_FONTTYPE) && (cp & farEast))
        why = "far east";
    else if (!(type & (RASTER_FONTTYPE | TRUETYPE_FONTTYPE)))
        why = "type";
    else if ((lf->lfPitchAndFamily & 3) != FIXED_PITCH)
        why = "pitch";
    else if (lf->lfItalic || lf->lfUnderline)
        why = "style";
    LogitPrint("WINDOWFONT::EnumFixedFontsProc %s (%s) type= %x charset= %d pitch= %x weight= %d csb= %08x %s\n",
               lf->lfFaceName, (const char *)elf->elfFullName, (unsigned)type, (int)lf->lfCharSet,
               (unsigned)lf->lfPitchAndFamily, (int)lf->lfWeight, (unsigned)cp, why ? why : "taken");
    if (why)
        return 1;
    LOGFONTA one;
    memset(&one, 0, sizeof(one));
    one.lfCharSet = (BYTE)ctx->Charset;
    lstrcpynA(one.lfFaceName, lf->lfFaceName, LF_FACESIZE);
    gFixedFontEnumerations++;
    // EnumFixedSizesProc gets the same context and appends to the same list. Its 0 after one
    // TrueType style ends this inner enumeration alone; the 1 returned below moves on to the next
    // font.
    EnumFontFamiliesExA(ctx->hDC, &one, (FONTENUMPROCA)EnumFixedSizesProc, data, 0);
    return 1;
}

int WINDOWFONT::GetFixedFontList(STRINGARRAY &list, BOOL bold, int codepage, const char *face) {
    int charset = CharsetFromCodePage(codepage, DEFAULT_CHARSET);
    LogitPrint("WINDOWFONT::GetFixedFontList bold= %d codepage= %d charset= %d face= %s\n", bold ? 1 : 0, codepage,
               charset, face ? face : "<NULL>");
    list.Clear();
    MUTEXSEM &lock = FixedFontLock();
    lock.Obtain();
    FIXEDFONTCACHE &cache = FixedFontCache();
    STRINGARRAY &cached = bold ? cache.Bold : cache.Normal;
    int &cachedcp = bold ? cache.BoldCodePage : cache.NormalCodePage;
    // A new code page empties the list of this weight, also when a face is given. An empty list is
    // not served from the cache, so the next call without a face builds it again.
    if (cachedcp != codepage) {
        cached.Clear();
        cachedcp = codepage;
    }
    if (!face && cached.GetItemCount() > 0) {
        list.AddAll(cached);
        lock.Release();
        return list.GetItemCount();
    }
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 500, 100);
    // Fonts are tried in a memory DC with a bitmap of its own. The original bitmap is selected
    // back before this one and the DC are deleted.
    HGDIOBJ oldbitmap = SelectObject(dc, bitmap);
    FIXEDFONTCONTEXT ctx;
    ctx.List = &list;
    ctx.hDC = dc;
    ctx.Charset = charset;
    ctx.Bold = bold;
    ctx.LogPixelsY = GetDeviceCaps(screen, LOGPIXELSY);
    ctx.LastHeight = -1;
    if (ctx.LogPixelsY <= 0)
        ctx.LogPixelsY = 96;
    LOGFONTA lf;
    memset(&lf, 0, sizeof(lf));
    lf.lfCharSet = (BYTE)charset;
    if (face)
        lstrcpynA(lf.lfFaceName, face, LF_FACESIZE);
    gFixedFontEnumerations++;
    EnumFontFamiliesExA(dc, &lf, (FONTENUMPROCA)EnumFixedFontsProc, (LPARAM)&ctx, 0);
    SelectObject(dc, oldbitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(NULL, screen);
    // A list for one face is incomplete and must not reach the cache, where a later call without a
    // face would take it for the full one.
    if (!face) {
        cached.Clear();
        cached.AddAll(list);
    }
    lock.Release();
    LogitPrint("WINDOWFONT::GetFixedFontList returns %d\n", list.GetItemCount());
    return list.GetItemCount();
}
