// The gradient's stepped fallback, where the image library's gradient
// function is not used (before Windows 2000). The function is looked up once
// per run, on the first gradient: this program sets the version first.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "merrow/base/osys.h"
#include "merrow/window/windraw.h"

namespace {

const COLORREF kBack = RGB(1, 2, 3);

class CANVAS {
public:
    CANVAS(int width, int height) {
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
        Old = SelectObject(Dc, Bitmap);
        RECT r = {0, 0, width, height};
        HBRUSH b = CreateSolidBrush(kBack);
        FillRect(Dc, &r, b);
        DeleteObject(b);
    }
    ~CANVAS() {
        SelectObject(Dc, Old);
        DeleteObject(Bitmap);
        DeleteDC(Dc);
    }
    COLORREF At(int x, int y) const { return GetPixel(Dc, x, y); }
    HDC Dc;
    HBITMAP Bitmap;
    HGDIOBJ Old;
};

COLORREF Blend(COLORREF a, COLORREF b, int offset, int span) {
    return (COLORREF)BlendColor(a, b, (double)offset * 100.0 / span);
}

} // namespace

TEST(GradientFallback, StepsInBandsAndLines) {
    int saved = OSYS::SetWindowsVersion(1);
    const COLORREF a = RGB(250, 10, 40), b = RGB(10, 240, 200);
    struct ROW {
        int Height, Band;
    } rows[] = {
        {125, 2},   // 62 bands of 2 lines, the last one of 1
        {30, 1},    // 30 single lines
        {100, 2},
        {150, 3},
    };
    for (const ROW &r : rows) {
        CANVAS canvas(20, r.Height + 5);
        DRAW draw(canvas.Dc, 0, 0, 20, r.Height + 5);
        RECT rect = {2, 0, 18, r.Height};
        EXPECT_TRUE(draw.GradientFill(&rect, a, b, TRUE));
        for (int y = 0; y < r.Height; y++) {
            int top = y - y % r.Band;
            COLORREF expected = Blend(a, b, top, r.Height);
            ASSERT_EQ(expected, canvas.At(2, y)) << r.Height << " lines, line " << y;
            ASSERT_EQ(expected, canvas.At(17, y)) << r.Height << " lines, line " << y;
        }
        EXPECT_EQ(kBack, canvas.At(1, 5));
        EXPECT_EQ(kBack, canvas.At(18, 5));
        EXPECT_EQ(kBack, canvas.At(5, r.Height)) << "the last band ends at the bottom edge";
    }
    // 125 lines: the last band is one line of its own colour.
    {
        CANVAS canvas(10, 125);
        DRAW draw(canvas.Dc, 0, 0, 10, 125);
        RECT rect = {0, 0, 10, 125};
        draw.GradientFill(&rect, a, b, TRUE);
        EXPECT_EQ(canvas.At(0, 122), canvas.At(0, 123));
        EXPECT_NE(canvas.At(0, 123), canvas.At(0, 124));
        EXPECT_EQ(Blend(a, b, 124, 125), canvas.At(0, 124));
    }
    // Across: one column per x.
    {
        CANVAS canvas(45, 10);
        DRAW draw(canvas.Dc, 0, 0, 45, 10);
        RECT rect = {0, 1, 40, 9};
        draw.GradientFill(&rect, a, b, FALSE);
        for (int x = 0; x < 40; x++) {
            EXPECT_EQ(Blend(a, b, x, 40), canvas.At(x, 1)) << x;
            EXPECT_EQ(Blend(a, b, x, 40), canvas.At(x, 8)) << x;
        }
        EXPECT_EQ(kBack, canvas.At(40, 5));
        EXPECT_EQ(kBack, canvas.At(5, 0));
        EXPECT_EQ(kBack, canvas.At(5, 9));
    }
    // The lookup was made once: a newer system now changes nothing.
    OSYS::SetWindowsVersion(5);
    {
        CANVAS canvas(10, 125);
        DRAW draw(canvas.Dc, 0, 0, 10, 125);
        RECT rect = {0, 0, 10, 125};
        draw.GradientFill(&rect, a, b, TRUE);
        EXPECT_EQ(Blend(a, b, 124, 125), canvas.At(0, 124));
        EXPECT_EQ(canvas.At(0, 0), canvas.At(0, 1)) << "still bands of two lines";
    }
    OSYS::SetWindowsVersion(saved);
}
