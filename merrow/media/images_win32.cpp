// Page images as bitmaps of the screen (GDI). The page code itself is in
// images.cpp; this module is left out where no window code may go.
#include <windows.h>

#include <string.h>

#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/media/images.h"

namespace {

// A device-dependent bitmap for a memory context compatible with the screen
// (so monochrome) from a packed bitmap: info header and palette, then bits.
HBITMAP MakeScreenBitmap(const BITMAPINFO *info, const void *bits) {
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = NULL;
    if (memory) {
        bitmap = CreateDIBitmap(memory, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS);
        DeleteDC(memory);
    }
    if (screen)
        ReleaseDC(NULL, screen);
    return bitmap;
}

}   // namespace

void *BASEIMAGE::GetPageBitmap() {
    if (Format.Word(1).Token(0, ":") != "BASE") {
        ARVASSERT(FALSE);
        return NULL;
    }
    int size = 0;
    const unsigned char *page = CurrentPageBytes(&size);
    if (!page) {
        LogitPrint("BASEIMAGE::GetPageBitmap no page at %d\n", CurrentPage);
        return NULL;
    }
    const BITMAPINFO *info = (const BITMAPINFO *)(page + 14);
    int width = (int)info->bmiHeader.biWidth, height = (int)info->bmiHeader.biHeight;
    int rowbytes = (width + 7) / 8, aligned = (width + 31) / 32 * 4;
    const unsigned char *bits = page + PAGEBMP_HEADERSIZE;
    if (rowbytes == aligned)
        return MakeScreenBitmap(info, bits);
    // Page rows carry no padding: the system wants rows of whole 32-bit words.
    std::vector<unsigned char> padded((size_t)aligned * (height > 0 ? height : 1), 0);
    for (int y = 0; y < height; y++)
        memcpy(&padded[(size_t)y * aligned], bits + (size_t)y * rowbytes, rowbytes);
    return MakeScreenBitmap(info, &padded[0]);
}

void *BASEIMAGE::GetRotatedPageBitmap(int degrees, int *width, int *height) {
    STRINGBASE dib;
    int w = 0, h = 0;
    if (!GetRotatedPage(degrees, dib, &w, &h))
        return NULL;
    const BITMAPINFO *info = (const BITMAPINFO *)dib.Buffer;
    HBITMAP bitmap = MakeScreenBitmap(info, dib.Buffer + 40 + 2 * sizeof(RGBQUAD));
    if (bitmap) {
        if (width)
            *width = w;
        if (height)
            *height = h;
    }
    return bitmap;
}

