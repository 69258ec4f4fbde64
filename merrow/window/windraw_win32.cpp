// Drawing contexts and off-screen bitmaps.
#include <windows.h>

#include <string.h>

#include "merrow/window/windraw.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/unicode.h"

namespace {

// Signature of the system function, called through a pointer so that the program also starts where
// the library lacks it.
typedef BOOL(WINAPI *GRADIENTFILLFN)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);

// The image library's gradient function, looked up on the first gradient and
// kept for the life of the program; NULL before Windows 2000 or without it.
GRADIENTFILLFN GradientFunction() {
    static int looked = 0;
    static GRADIENTFILLFN fn = NULL;
    // The flag is set before the lookup, so a failed one is not tried again: fn stays NULL and
    // DRAW::GradientFill draws its own bands or lines.
    if (!looked) {
        looked = 1;
        if (OSYS::GetWindowsVersion() > 1) {
            DLLINTERFACE *msimg = new DLLINTERFACE("Msimg32", "GradientFill");
            fn = (GRADIENTFILLFN)msimg->GetFunction();
        }
    }
    return fn;
}

// The display's bits per pixel, found once per run.
int ReferenceBitCount() {
    // Zero means not found yet. The fallback of 24 is stored here too, so a failed probe is not
    // repeated either.
    static int bits = 0;
    if (bits)
        return bits;
    int ok = 0;
    HDC screen = ::GetDC(NULL);
    // The probe's size is of no interest, its format is. It is made from the screen DC because a
    // fresh memory DC would give a monochrome bitmap.
    HBITMAP probe = screen ? CreateCompatibleBitmap(screen, 16, 16) : NULL;
    if (probe) {
        BITMAP bm;
        memset(&bm, 0, sizeof(bm));
        if (GetObjectA(probe, sizeof(bm), &bm) && bm.bmBitsPixel) {
            // Depth is bits times planes: 8 bits in 1 plane give 8, 1 bit in 4 planes gives 4. A
            // plane count of 0 is taken as 1.
            bits = bm.bmBitsPixel * (bm.bmPlanes ? bm.bmPlanes : 1);
            ok = 1;
        }
        DeleteObject(probe);
    }
    if (screen)
        ::ReleaseDC(NULL, screen);
    ARVASSERT(ok);
    if (!ok)
        bits = 24;
    LogitPrint("MEMORYBITMAP::CreateMemoryBitmap reference bitmapinfo has %d bits\n", bits);
    return bits;
}

// Moves one 8-bit channel into the high byte of the 16-bit value a TRIVERTEX takes. Shift 0 is
// red, 8 green, 16 blue: 0x00804020 with shift 8 gives 0x40, then 0x4000.
COLOR16 Channel(COLORREF c, int shift) { return (COLOR16)(((c >> shift) & 0xFF) << 8); }

} // namespace

// ---- DRAW ------------------------------------------------------------------------------------

void DRAW::Init(HDC hdc) {
    // Each constructor calls this first. With these values the destructor has nothing to restore,
    // release or delete, so a constructor sets just what differs.
    hDC = hdc;
    hFontSave = NULL;
    hwndAutoRelease = NULL;
    memset(&Rect, 0, sizeof(Rect));
    hObject = NULL;
}

// The DC stays the caller's: hwndAutoRelease remains NULL, so the destructor doesn't release it.
DRAW::DRAW(HDC hdc, const WINDOW &window) {
    Init(hdc);
    window.GetClientRect(&Rect);
}

// The rectangle is the whole client area, not the smaller rcPaint of the paint structure. Without
// a structure the DC is NULL.
DRAW::DRAW(const PAINTSTRUCT *paint, const WINDOW &window) {
    Init(paint ? paint->hdc : NULL);
    window.GetClientRect(&Rect);
}

DRAW::DRAW(HDC hdc, int left, int top, int right, int bottom) {
    Init(hdc);
    Rect.left = left;
    Rect.top = top;
    Rect.right = right;
    Rect.bottom = bottom;
}

DRAW::DRAW(const WINDOW &window) {
    Init(::GetDC(window.hWnd));
    // Has to follow Init, which clears it. This is the mark that makes the destructor give the DC
    // back.
    hwndAutoRelease = window.hWnd;
    window.GetClientRect(&Rect);
}

DRAW::~DRAW() {
    // The font goes back before the DC does.
    if (hFontSave)
        RestoreFont(NULL);
    if (hwndAutoRelease)
        ReleaseDC();
    // Comes last, after the DC obtained by the context is gone. GDI does not delete a pen or brush
    // that is still selected into a DC, so with a borrowed DC the caller takes the object out
    // first.
    if (hObject) {
        DeleteObject(hObject);
        hObject = NULL;
    }
}

// For contexts that obtained their DC themselves. A selected font must be restored before, as the
// destructor does, because hDC is NULL afterwards. Clearing the window keeps the destructor from
// releasing a second time.
void DRAW::ReleaseDC() {
    ARVASSERT(this->hwndAutoRelease);
    if (!hwndAutoRelease)
        return;
    ::ReleaseDC(hwndAutoRelease, hDC);
    hDC = NULL;
    hwndAutoRelease = NULL;
}

// There is one slot for the previous font, so calls don't nest: RestoreFont has to come between
// two selections. The font remains the caller's and must live until it is taken out again.
BOOL DRAW::SelectFont(HFONT font) {
    ARVASSERT(this->hFontSave==NULL);
    hFontSave = (HFONT)SelectObject(hDC, font);
    return TRUE;
}

// Puts the saved font back and checks that the font coming out is the one the caller believes is
// selected. NULL skips that check; the destructor uses it, as it doesn't know the font. Nothing is
// deleted here.
BOOL DRAW::RestoreFont(HFONT hfont) {
    ARVASSERT(this->hFontSave!=NULL);
    HFONT hfonttmp = (HFONT)SelectObject(hDC, hFontSave);
    ARVASSERT(hfonttmp==hfont || hfont==NULL);
    hFontSave = NULL;
    return TRUE;
}

BOOL DRAW::TextOut(int x, int y, const char *text, int length, POINT *pos) {
    if (!text)
        text = "";
    if (length == -1)
        length = (int)strlen(text);
    // In this alignment mode the system ignores x and y and writes at the current position, so the
    // position is moved there first.
    if (hDC && (GetTextAlign(hDC) & TA_UPDATECP)) {
        BOOL rc = MoveToEx(hDC, x, y, NULL);
        ARVASSERT(rc);
    }
    BOOL result = ::TextOutA(hDC, x, y, text, length);
    // The system advances the current position in TA_UPDATECP mode alone; otherwise pos receives
    // the position as it was before the text.
    if (pos)
        GetCurrentPositionEx(hDC, pos);
    return result;
}

// As TextOut, but length counts UTF-16 units instead of bytes. Without a DC it returns at once and
// leaves pos untouched.
BOOL DRAW::TextOutWide(int x, int y, const wchar_t *text, int length, POINT *pos) {
    if (!hDC)
        return FALSE;
    if (!text)
        text = L"";
    if (length == -1)
        length = lstrlenW(text);
    if (GetTextAlign(hDC) & TA_UPDATECP) {
        BOOL rc = MoveToEx(hDC, x, y, NULL);
        ARVASSERT(rc);
    }
    BOOL result = ::TextOutW(hDC, x, y, text, length);
    if (pos)
        GetCurrentPositionEx(hDC, pos);
    return result;
}

SIZE DRAW::GetTextExtentWide(const wchar_t *text, int length) {
    SIZE size = {0, 0};
    if (!hDC || !text)
        return size;
    if (length == -1)
        length = lstrlenW(text);
    // A failed measurement is reported as 0 x 0, the same as for a NULL text or a missing DC.
    if (!GetTextExtentPoint32W(hDC, text, length, &size)) {
        size.cx = 0;
        size.cy = 0;
    }
    return size;
}

// Measures through the wide version. In a multi-byte code page the number of characters can differ
// from the bytes in length, so length is used up by the conversion and the wide text is measured
// to its terminating zero.
SIZE DRAW::GetTextExtent(const char *text, int length) {
    WSTRING wide(text ? text : "", length, UNICODE_CPSYSTEM);
    return GetTextExtentWide(wide.WStr() ? wide.WStr() : L"", -1);
}

// The right column and the bottom row are left out, as the system does: {0, 0, 10, 5} fills
// columns 0 to 9 and rows 0 to 4. DRAW_NOCOLOR has no special meaning here; DrawRectangle tests
// for it before calling.
BOOL DRAW::FillRect(const RECT *rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush)
        return FALSE;
    ::FillRect(hDC, rect, brush);
    DeleteObject(brush);
    return TRUE;
}

// The end point is not drawn: (0, 0) to (5, 0) sets pixels 0 to 4. RoundFrame and the gradient
// rely on this to join pieces and to match FillRect.
BOOL DRAW::DrawLine(int x1, int y1, int x2, int y2, COLORREF colour) {
    HPEN pen = colour == DRAW_NOCOLOR ? NULL : CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = pen ? SelectObject(hDC, pen) : NULL;
    POINT saved = {0, 0};
    MoveToEx(hDC, x1, y1, &saved);
    BOOL ok = LineTo(hDC, x2, y2);
    MoveToEx(hDC, saved.x, saved.y, NULL);
    if (pen) {
        // The old pen goes back first, since a pen still selected can't be deleted.
        SelectObject(hDC, old);
        DeleteObject(pen);
    }
    return ok;
}

// For {0, 0, 10, 6} the outline lies on columns 0 and 9 and rows 0 and 5, and the fill covers
// columns 1 to 8 and rows 1 to 4, so the two don't overlap.
BOOL DRAW::DrawRectangle(const RECT *rect, COLORREF line, COLORREF fill) {
    if (fill != DRAW_NOCOLOR) {
        RECT inside = {rect->left + 1, rect->top + 1, rect->right - 1, rect->bottom - 1};
        FillRect(&inside, fill);
    }
    HPEN pen = line == DRAW_NOCOLOR ? NULL : CreatePen(PS_SOLID, 1, line);
    HGDIOBJ old = pen ? SelectObject(hDC, pen) : NULL;
    POINT saved = {0, 0};
    MoveToEx(hDC, rect->left, rect->top, &saved);
    // The four lines form one closed path: the corner each line leaves out is the starting pixel
    // of the next, and the last ends where the first began.
    LineTo(hDC, rect->right - 1, rect->top);
    LineTo(hDC, rect->right - 1, rect->bottom - 1);
    LineTo(hDC, rect->left, rect->bottom - 1);
    BOOL ok = LineTo(hDC, rect->left, rect->top);
    MoveToEx(hDC, saved.x, saved.y, NULL);
    if (pen) {
        SelectObject(hDC, old);
        DeleteObject(pen);
    }
    return ok;
}

BOOL DRAW::Draw3DFrame(const RECT *rect, int mode, BOOL fill, COLORREF colour) {
    COLORREF face = colour == DRAW_NOCOLOR ? GetSysColor(COLOR_BTNFACE) : colour;
    // first colours the left and top edges, second the right and bottom ones. Light is taken to
    // come from the upper left, so a raised frame has the highlight in first and a sunken one in
    // second.
    COLORREF first, second;
    switch (mode) {
    case 2:
        first = GetSysColor(COLOR_3DHILIGHT);
        second = GetSysColor(COLOR_3DDKSHADOW);
        break;
    case 1:
        first = GetSysColor(COLOR_3DHILIGHT);
        second = GetSysColor(COLOR_BTNSHADOW);
        break;
    case 0:
        first = second = face;
        break;
    case -1:
        first = GetSysColor(COLOR_BTNSHADOW);
        second = GetSysColor(COLOR_3DHILIGHT);
        break;
    case -2:
        first = GetSysColor(COLOR_3DDKSHADOW);
        second = GetSysColor(COLOR_3DHILIGHT);
        break;
    default:
        ARVASSERT(mode==2 || mode==1 || mode==0 || mode==-1 || mode==-2);
        // An unknown mode is drawn flat after the assertion, so both colours have a value on every
        // path.
        first = second = face;
        break;
    }
    int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    POINT saved = {0, 0};
    HPEN pen1 = CreatePen(PS_SOLID, 1, first);
    HGDIOBJ old = SelectObject(hDC, pen1);
    // The path runs up, right, then with the other pen down and back. As LineTo omits its end, the
    // lower left pixel gets the first colour and the upper right one the second. The right edge
    // lies on r itself: {0, 0, 10, 6} draws on column 10, where DrawRectangle would use 9.
    MoveToEx(hDC, l, b, &saved);
    LineTo(hDC, l, t);
    LineTo(hDC, r, t);
    HPEN pen2 = CreatePen(PS_SOLID, 1, second);
    // Selecting the second pen takes the first one out of the DC; once the old pen is back, both
    // can be deleted.
    SelectObject(hDC, pen2);
    LineTo(hDC, r, b);
    LineTo(hDC, l, b);
    SelectObject(hDC, old);
    DeleteObject(pen1);
    DeleteObject(pen2);
    MoveToEx(hDC, saved.x, saved.y, NULL);
    if (fill) {
        RECT inside = {l + 1, t + 1, r - 1, b - 1};
        FillRect(&inside, face);
    }
    return TRUE;
}

BOOL DRAW::Draw3DFrame(int x, int y, int width, int height, int mode, BOOL fill, COLORREF colour) {
    RECT r = {x, y, x + width, y + height};
    return Draw3DFrame(&r, mode, fill, colour);
}

// Uses the system function when it was found, else draws bands or single lines. With clip, the DC
// is left without a clip region at the end, so one set through SetClipRect has to be set again.
BOOL DRAW::GradientFill(const RECT *rect, COLORREF a, COLORREF b, BOOL vertical, const RECT *clip) {
    GRADIENTFILLFN fn = GradientFunction();
    HRGN region = NULL;
    if (clip) {
        region = CreateRectRgnIndirect(clip);
        // The DC takes a copy of the region, whose coordinates are device units and are not mapped
        // like those of rect.
        SelectClipRgn(hDC, region);
    }
    int l = rect->left, t = rect->top, r = rect->right, bottom = rect->bottom;
    if (a == b) {
        FillRect(rect, a);
    } else if (fn) {
        TRIVERTEX v[2];
        v[0].x = l;
        v[0].y = t;
        v[0].Red = Channel(a, 0);
        v[0].Green = Channel(a, 8);
        v[0].Blue = Channel(a, 16);
        v[0].Alpha = 0x7F00;
        v[1].x = r;
        v[1].y = bottom;
        v[1].Red = Channel(b, 0);
        v[1].Green = Channel(b, 8);
        v[1].Blue = Channel(b, 16);
        v[1].Alpha = 0x7F00;
        // The rectangle is given by indexes into v: 0 is the upper left corner, 1 the lower right
        // one.
        GRADIENT_RECT gr = {0, 1};
        fn(hDC, v, 2, &gr, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
    } else if (vertical) {
        // Bands of a fiftieth of the height (at least one line) from the top;
        // the last one ends at the bottom edge.
        int height = bottom - t;
        // A height of 200 gives 50 bands of 4 lines; a height of 30 gives 0, raised to 1, or the
        // loop below would never advance.
        int band = height / 50;
        if (band < 1)
            band = 1;
        for (int y = t; y < bottom; y += band) {
            int h = bottom - y < band ? bottom - y : band;
            COLORREF c = (COLORREF)BlendColor(a, b, (double)(y - t) * 100.0 / height);
            if (h == 1) {
                DrawLine(l, y, r, y, c);
            } else {
                RECT part = {l, y, r, y + h};
                FillRect(&part, c);
            }
        }
    } else {
        // No bands in this direction: each column is a line with its own colour.
        int width = r - l;
        for (int x = l; x < r; x++)
            DrawLine(x, t, x, bottom, (COLORREF)BlendColor(a, b, (double)(x - l) * 100.0 / width));
    }
    if (region) {
        SelectClipRgn(hDC, NULL);
        DeleteObject(region);
    }
    return TRUE;
}

// ---- MEMORYBITMAP ------------------------------------------------------------------------------

MEMORYBITMAP::MEMORYBITMAP(const WINDOW &window, int width, int height)
    : hdcMem(NULL), hbmMem(NULL), hbmOld(NULL), hWnd(window.hWnd), Width(0), Height(0) {
    LogitLevel(1, "MEMORYBITMAP::MEMORYBITMAP cx= %d, cy= %d\n", width, height);
    HDC hdc = ::GetDC(hWnd);
    ARVASSERT(hdc);
    // The object then stays empty, with NULL handles and a size of 0, which the destructor copes
    // with.
    if (!hdc)
        return;
    hdcMem = CreateCompatibleDC(hdc);
    ARVASSERT(this->hdcMem);
    // The height alone decides: at 0 or less the given width is replaced as well.
    if (height <= 0) {
        SIZE client = window.GetClientSize();
        width = client.cx;
        height = client.cy;
    }
    if (width == 0)
        width = 1;
    if (height == 0)
        height = 1;
    LogitPrint("MEMORYBITMAP::MEMORYBITMAP size.cx= %d, size.cy= %d\n", width, height);
    // Made from the window's DC, not from hdcMem: a new memory DC holds a monochrome bitmap, and a
    // bitmap compatible with it would have no colours.
    hbmMem = CreateMemoryBitmap(hdc, width, height);
    ARVASSERT(this->hbmMem);
    if (hdcMem && hbmMem) {
        // The bitmap that came with the DC is kept for the destructor. The size is recorded only
        // when the selection is made, so Width and Height stay 0 for an unusable object.
        hbmOld = (HBITMAP)SelectObject(hdcMem, hbmMem);
        Width = width;
        Height = height;
    }
    LogitPrint("MEMORYBITMAP::MEMORYBITMAP this->hbmMem= %p\n", (void *)hbmMem);
    LogitPrint("MEMORYBITMAP::MEMORYBITMAP this->hbmOld= %p\n", (void *)hbmOld);
    ::ReleaseDC(hWnd, hdc);
    LogitPrint("MEMORYBITMAP::MEMORYBITMAP finished, hdc= %p, hbm= %p\n", (void *)hdcMem, (void *)hbmMem);
}

MEMORYBITMAP::~MEMORYBITMAP() {
    if (hdcMem) {
        // The own bitmap must leave the DC before it can be deleted, and the DC gets back the one
        // it was created with.
        if (hbmOld)
            SelectObject(hdcMem, hbmOld);
        DeleteDC(hdcMem);
    }
    if (hbmMem)
        DeleteObject(hbmMem);
}

// The format follows the bitmap selected into hdc when that is a memory DC, otherwise the device.
// The caller owns the result.
HBITMAP MEMORYBITMAP::CreateMemoryBitmap(HDC hdc, int width, int height) {
    if (width == 0)
        width = 1;
    if (height == 0)
        height = 1;
    HBITMAP hbm = CreateCompatibleBitmap(hdc, width, height);
    if (hbm)
        return hbm;
    LogitPrint("MEMORYBITMAP::CreateMemoryBitmap hbm CreateCompatibleBitmap %d/%d failed, fallback to DIBitmap\n",
               width, height);
    BITMAPINFO bmi;
    memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = (WORD)ReferenceBitCount();
    bmi.bmiHeader.biCompression = BI_RGB;
    // The call wants a place for the address of the pixels; it isn't used further, as drawing goes
    // through a DC.
    void *bits = NULL;
    hbm = CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    ARVASSERT(hbm);
    LogitPrint("MEMORYBITMAP::CreateMemoryBitmap fallback to DIBitmap returns %p\n", (void *)hbm);
    return hbm;
}

BOOL MEMORYBITMAP::Resize(int cx, int cy) {
    // A size of 0 (a minimized window) would give the system's 1 x 1
    // monochrome bitmap, and every later bitmap made compatible with the
    // memory DC would then be monochrome as well.
    if (cx == 0)
        cx = 1;
    if (cy == 0)
        cy = 1;
    // FALSE also tells the caller that the old content is still there and needs no repainting.
    if (cx == Width && cy == Height)
        return FALSE;
    LogitPrint("MEMORYBITMAP::Resize will change from cx= %d, cy= %d to cx= %d, cy= %d\n", Width, Height, cx, cy);
    BOOL didit = FALSE;
    // hdcMem has the present bitmap selected, so the new one inherits its colour format. If
    // creation fails, the old bitmap and size stay in use.
    HBITMAP hbmmem = CreateCompatibleBitmap(hdcMem, cx, cy);
    if (hbmmem) {
        // The new bitmap goes in first, which frees the old one for deletion. hbmOld is left
        // alone: it is still the bitmap the DC was created with.
        HBITMAP hbmold = (HBITMAP)SelectObject(hdcMem, hbmmem);
        LogitPrint("MEMORYBITMAP::Resize hbmmem= %p\n", (void *)hbmmem);
        ARVASSERTINFO(hbmold==this->hbmMem, "hbmmem= %p, this->hbmMem= %p, hbmold= %p, cx/cy= %d/%d",
                      (void *)hbmmem, (void *)hbmMem, (void *)hbmold, cx, cy);
        if (hbmMem)
            DeleteObject(hbmMem);
        hbmMem = hbmmem;
        Width = cx;
        Height = cy;
        didit = TRUE;
    } else {
        ARVASSERTINFO(hbmmem, "hbmmem= %p, this->hbmMem= %p, cx/cy= %d/%d", (void *)hbmmem, (void *)hbmMem, cx, cy);
    }
    LogitPrint("MEMORYBITMAP::Resize done, didit= %d, cx= %d, cy= %d\n", didit, Width, Height);
    return didit;
}

// Takes just the size from the given window; hWnd doesn't change, so later copies without a window
// still go to the own one.
BOOL MEMORYBITMAP::ResizeToWindow(HWND window) {
    WINDOW w(window ? window : hWnd);
    SIZE size = w.GetClientSize();
    return Resize(size.cx, size.cy);
}

// Copies the whole bitmap unscaled; x and y are the place of its upper left corner in hdc.
BOOL MEMORYBITMAP::CopyToDC(int x, int y, HDC hdc) {
    return BitBlt(hdc, x, y, Width, Height, hdcMem, 0, 0, SRCCOPY);
}

BOOL MEMORYBITMAP::CopyToWindow(int x, int y, HWND window) {
    HWND target = window ? window : hWnd;
    // This DC covers the client area and is independent of BeginPaint, so a pending update region
    // stays pending.
    HDC hdc = ::GetDC(target);
    if (!hdc)
        return FALSE;
    BOOL ok = CopyToDC(x, y, hdc);
    ::ReleaseDC(target, hdc);
    return ok;
}

// ---- shapes, clipping and fonts --------------------------------------------------------------------

BOOL DRAW::GetTextMetrics(int *width, int *height, int *descent) {
    TEXTMETRICA tm;
    // On failure none of the values is written. Each pointer may be NULL when its value isn't
    // wanted.
    if (!::GetTextMetricsA(hDC, &tm))
        return FALSE;
    if (width)
        *width = tm.tmAveCharWidth;
    if (height)
        *height = tm.tmHeight;
    if (descent)
        *descent = tm.tmDescent;
    return TRUE;
}

int DRAW::GetTextFace(char *face, int size) { return ::GetTextFaceA(hDC, size, face); }

BOOL DRAW::DrawState(HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM datasize, int x, int y, int cx, int cy,
                     UINT flags) {
    return ::DrawStateA(hDC, brush, proc, data, datasize, x, y, cx, cy, flags);
}

// Inverting the same rectangle a second time brings the old pixels back.
BOOL DRAW::InvertRect(const RECT *rect) { return ::InvertRect(hDC, rect); }

// From (0, 10) to (10, 0) with control point (0, 0) the inner points are (0, 5) and (5, 0), which
// gives a corner slightly flatter than a true quarter circle. Unlike DrawLine it leaves the
// current position at its end.
BOOL DRAW::CurveTo(int x, int y, int controlx, int controly, COLORREF colour) {
    POINT from;
    GetCurrentPositionEx(hDC, &from);
    POINT pts[3];
    pts[0].x = (from.x + controlx) / 2;
    pts[0].y = (from.y + controly) / 2;
    pts[1].x = (x + controlx) / 2;
    pts[1].y = (y + controly) / 2;
    pts[2].x = x;
    pts[2].y = y;
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(hDC, pen);
    BOOL ok = PolyBezierTo(hDC, pts, 3);
    SelectObject(hDC, old);
    DeleteObject(pen);
    return ok;
}

namespace {

// Pen and brush of a shape selected for its lifetime; a hollow brush for DRAW_NOCOLOR.
class SHAPETOOLS {
public:
    SHAPETOOLS(HDC hdc, COLORREF pen, COLORREF fill) : hDC(hdc) {
        Pen = CreatePen(PS_SOLID, 1, pen);
        Brush = fill == DRAW_NOCOLOR ? NULL : CreateSolidBrush(fill);
        OldPen = SelectObject(hdc, Pen);
        // The stock brush belongs to the system and is not deleted, so Brush stays NULL for a
        // hollow shape.
        OldBrush = SelectObject(hdc, Brush ? (HGDIOBJ)Brush : GetStockObject(NULL_BRUSH));
    }
    ~SHAPETOOLS() {
        // The old objects go back before the own ones are deleted, which GDI refuses while they
        // are selected.
        SelectObject(hDC, OldPen);
        SelectObject(hDC, OldBrush);
        DeleteObject(Pen);
        if (Brush)
            DeleteObject(Brush);
    }

private:
    HDC hDC;
    HPEN Pen;
    HBRUSH Brush;
    HGDIOBJ OldPen, OldBrush;
};

} // namespace

BOOL DRAW::Ellipse(const RECT *rect, COLORREF pen, COLORREF fill) {
    // Lives until the function returns, so pen and brush are still selected while the shape is
    // drawn.
    SHAPETOOLS tools(hDC, pen, fill);
    return ::Ellipse(hDC, rect->left, rect->top, rect->right, rect->bottom);
}

BOOL DRAW::Polygon(const POINT *points, int count, COLORREF pen, COLORREF fill) {
    SHAPETOOLS tools(hDC, pen, fill);
    // The system closes the figure from the last point to the first, so the first need not be
    // repeated.
    return ::Polygon(hDC, points, count);
}

BOOL DRAW::RoundFrame(const RECT *rect, int radius, COLORREF colour, COLORREF fill) {
    int l = rect->left, t = rect->top, r = rect->right - 1, b = rect->bottom - 1;
    // The radius is cut to half of the shorter side, so that opposite corners don't overlap. For
    // {0, 0, 21, 11}, r is 20 and b is 10: a radius of 15 becomes 10 here and 5 below. An empty
    // rectangle can give a negative value, which ends as 0.
    if (radius * 2 > r - l)
        radius = (r - l) / 2;
    if (radius * 2 > b - t)
        radius = (b - t) / 2;
    if (radius < 0)
        radius = 0;
    if (fill != DRAW_NOCOLOR) {
        // The inside, clipped to the rounded shape.
        HRGN region = CreateRoundRectRgn(l, t, r + 2, b + 2, radius * 2, radius * 2);
        HBRUSH brush = CreateSolidBrush(fill);
        // Done before the outline, so that the lines and curves lie over the edge of the fill.
        FillRgn(hDC, region, brush);
        DeleteObject(brush);
        DeleteObject(region);
    }
    BOOL ok = TRUE;
    // Each line omits its last pixel, and the curve that starts there draws it: this one stops
    // before (r - radius, t), where the second curve begins. With &= the remaining pieces are
    // drawn even after one fails.
    ok &= DrawLine(l + radius, t, r - radius, t, colour);
    ok &= DrawLine(r, t + radius, r, b - radius, colour);
    ok &= DrawLine(r - radius, b, l + radius, b, colour);
    ok &= DrawLine(l, b - radius, l, t + radius, colour);
    POINT saved;
    // CurveTo starts at the current position, so each curve needs a move before it. This first
    // move also fetches the caller's position, which DrawLine has left unchanged, for the end.
    MoveToEx(hDC, l, t + radius, &saved);
    ok &= CurveTo(l + radius, t, l, t, colour);
    MoveToEx(hDC, r - radius, t, NULL);
    ok &= CurveTo(r, t + radius, r, t, colour);
    MoveToEx(hDC, r, b - radius, NULL);
    ok &= CurveTo(r - radius, b, r, b, colour);
    MoveToEx(hDC, l + radius, b, NULL);
    ok &= CurveTo(l, b - radius, l, b, colour);
    MoveToEx(hDC, saved.x, saved.y, NULL);
    return ok;
}

BOOL DRAW::SetClipRect(const RECT *rect) {
    if (!rect)
        return SelectClipRgn(hDC, NULL) != ERROR;
    HRGN region = CreateRectRgnIndirect(rect);
    int rc = SelectClipRgn(hDC, region);
    // The DC holds its own copy, so the region can go at once. An empty rectangle is no error: it
    // clips everything away.
    DeleteObject(region);
    return rc != ERROR;
}

namespace {

typedef BOOL(WINAPI *ALPHABLENDFN)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);

// The image library's blending function, looked up once; NULL before
// Windows 2000 or without it.
ALPHABLENDFN AlphaBlendFunction() {
    static int looked = 0;
    static ALPHABLENDFN fn = NULL;
    if (!looked) {
        looked = 1;
        if (OSYS::GetWindowsVersion() > 1) {
            DLLINTERFACE *msimg = new DLLINTERFACE("Msimg32", "AlphaBlend");
            fn = (ALPHABLENDFN)msimg->GetFunction();
        }
    }
    return fn;
}

const int kShadowImage = 10903;   // IDB_FRAMEWORK_SHADOW of the framework's resources
// The image is 20 + 8 + 20 pixels each way: two corners with a short middle. Source positions in
// Shadow are counted from this size.
const int kShadowSize = 48;
const int kShadowCorner = 20;
const int kShadowStrip = 20;
const int kShadowBlur = 10;       // the image's fall-off outside its core
// Strength of one pass where the image is black: count passes darken further.
const int kShadowPassAlpha = 96;

// The shadow image as a premultiplied 32-bit DIB of colour: alpha from the
// image's darkness (white: none). NULL when the image is missing.
HBITMAP ShadowBitmap(COLORREF colour) {
    // The sizes of 0 load the image at its own size, without scaling.
    HBITMAP image = (HBITMAP)LoadImageA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA(kShadowImage),
                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (!image)
        return NULL;
    BITMAPINFO info;
    memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kShadowSize;
    // A negative height puts the top row first in memory. With 32 bits per pixel the rows have no
    // padding, so the loop below can walk all pixels in steps of 4 bytes.
    info.bmiHeader.biHeight = -kShadowSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HBITMAP shadow = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HDC screen = ::GetDC(NULL);
    // Converts the image, whatever its colour depth, to 32 bits straight into the memory of the
    // new bitmap.
    int rows = shadow ? GetDIBits(screen, image, 0, kShadowSize, bits, &info, DIB_RGB_COLORS) : 0;
    ::ReleaseDC(NULL, screen);
    DeleteObject(image);
    // Fewer rows than expected count as a missing image, and Shadow then draws its plain frame.
    if (rows != kShadowSize) {
        if (shadow)
            DeleteObject(shadow);
        return NULL;
    }
    unsigned char *p = (unsigned char *)bits;
    for (int i = 0; i < kShadowSize * kShadowSize; i++, p += 4) {
        // The green byte alone stands for the brightness. Black gives 96, 128 gives 127 * 96 / 255
        // = 47, white gives 0. It has to be read before p[1] is overwritten below.
        int alpha = (255 - p[1]) * kShadowPassAlpha / 255;
        // AlphaBlend expects the channels already multiplied by alpha, in the order blue, green,
        // red: pure red at alpha 96 is stored as 0, 0, 96, 96.
        p[0] = (unsigned char)(GetBValue(colour) * alpha / 255);
        p[1] = (unsigned char)(GetGValue(colour) * alpha / 255);
        p[2] = (unsigned char)(GetRValue(colour) * alpha / 255);
        p[3] = (unsigned char)alpha;
    }
    return shadow;
}

} // namespace

BOOL DRAW::Shadow(const RECT *rect, COLORREF colour, int count, int dx, int dy) {
    if (!rect)
        return FALSE;
    RECT r = *rect;
    OffsetRect(&r, dx, dy);
    ALPHABLENDFN blend = OSYS::GetWindowsVersion() >= 2 ? AlphaBlendFunction() : NULL;
    HBITMAP shadow = blend ? ShadowBitmap(colour) : NULL;
    // Reached without the blending function as well as without the image; count plays no part
    // here.
    if (!shadow) {
        // The plain frame of older systems.
        HBRUSH brush = CreateSolidBrush(colour);
        // FrameRect draws just inside the rectangle it gets, so one pixel more on each side puts
        // the line around r: columns 10 to 19 are framed on columns 9 and 20.
        RECT frame = {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
        BOOL ok = FrameRect(hDC, &frame, brush) != 0;
        DeleteObject(brush);
        return ok;
    }
    HDC mem = CreateCompatibleDC(hDC);
    HGDIOBJ old = SelectObject(mem, shadow);
    // The constant alpha of 255 changes nothing, so the alpha of each pixel alone decides.
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The area the image covers: the offset rectangle and the fall-off.
    int l = r.left - kShadowBlur, t = r.top - kShadowBlur, rr = r.right + kShadowBlur, b = r.bottom + kShadowBlur;
    // Corners meet in the middle of a small shadow.
    int cw = kShadowCorner < (rr - l) / 2 ? kShadowCorner : (rr - l) / 2;
    // A rectangle 12 high covers 32 rows, so ch is 16; from 20 rows on it is the full 20. With 31
    // rows ch is 15, and the edge loop fills the row left over.
    int ch = kShadowCorner < (b - t) / 2 ? kShadowCorner : (b - t) / 2;
    // This is 14, so a full strip takes columns or rows 14 to 33 of the image.
    const int strip = (kShadowSize - kShadowStrip) / 2;   // a strip from the image's middle
    BOOL ok = TRUE;
    // Where the image is black, one pass covers about 38 % of the background, two about 61 %. A
    // count of 0 draws nothing and returns TRUE.
    for (int pass = 0; pass < count; pass++) {
        // Source and target sizes are equal, so nothing is stretched. The cut starts at the
        // image's outer corner; a reduced corner loses its inner part and keeps the fall-off.
        ok &= blend(hDC, l, t, cw, ch, mem, 0, 0, cw, ch, bf);
        ok &= blend(hDC, rr - cw, t, cw, ch, mem, kShadowSize - cw, 0, cw, ch, bf);
        ok &= blend(hDC, l, b - ch, cw, ch, mem, 0, kShadowSize - ch, cw, ch, bf);
        ok &= blend(hDC, rr - cw, b - ch, cw, ch, mem, kShadowSize - cw, kShadowSize - ch, cw, ch, bf);
        // Top and bottom edges: 65 pixels between the corners take three strips of 20 and one of
        // 5. When the corners meet, the loop doesn't run.
        for (int x = l + cw; x < rr - cw; x += kShadowStrip) {
            int w = rr - cw - x < kShadowStrip ? rr - cw - x : kShadowStrip;
            ok &= blend(hDC, x, t, w, ch, mem, strip, 0, w, ch, bf);
            ok &= blend(hDC, x, b - ch, w, ch, mem, strip, kShadowSize - ch, w, ch, bf);
        }
        // Runs between the corners only: pixels blended twice in one pass would show as darker
        // spots. Together the pieces form a ring up to 20 pixels deep, and the middle is not
        // painted.
        for (int y = t + ch; y < b - ch; y += kShadowStrip) {
            int h = b - ch - y < kShadowStrip ? b - ch - y : kShadowStrip;
            ok &= blend(hDC, l, y, cw, h, mem, 0, strip, cw, h, bf);
            ok &= blend(hDC, rr - cw, y, cw, h, mem, kShadowSize - cw, strip, cw, h, bf);
        }
    }
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(shadow);
    return ok;
}

HFONT DRAW::CreateFont(const char *face, int width, int height, BOOL bold, int quality, int codepage) {
    LOGFONTA lf;
    memset(&lf, 0, sizeof(lf));
    const char *name = face ? face : "";
    size_t n = strlen(name);
    // "Name*" asks for "Name" in bold, even when bold is FALSE.
    if (n > 0 && name[n - 1] == '*') {
        bold = TRUE;
        width = 0;
        n--;
    }
    // One byte is kept for the terminating zero, which the memset has already written; a longer
    // name is cut.
    if (n >= sizeof(lf.lfFaceName))
        n = sizeof(lf.lfFaceName) - 1;
    memcpy(lf.lfFaceName, name, n);
    lf.lfWidth = width;
    // Passed on as it is: for the system a positive height means the cell, a negative one the
    // characters without internal leading.
    lf.lfHeight = height;
    lf.lfWeight = bold ? 700 : 400;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    CHARSETINFO csi;
    memset(&csi, 0, sizeof(csi));
    // With TCI_SRCCODEPAGE the function takes the number itself in its pointer argument, hence the
    // cast; nothing is read through it. A code page the system doesn't know gives the default
    // character set.
    lf.lfCharSet = TranslateCharsetInfo((DWORD *)(UINT_PTR)codepage, &csi, TCI_SRCCODEPAGE) ? (BYTE)csi.ciCharset
                                                                                           : DEFAULT_CHARSET;
    // For other values lfQuality keeps the 0 from the memset, which is DEFAULT_QUALITY.
    if (quality == -1) {
        lf.lfQuality = NONANTIALIASED_QUALITY;
    } else if (quality == 1) {
        int xp = OSYS::GetWindowsVersion() >= 3;
        lf.lfQuality = xp ? CLEARTYPE_QUALITY : ANTIALIASED_QUALITY;
    }
    return CreateFontIndirectA(&lf);
}
