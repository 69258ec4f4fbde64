// Page images as screen bitmaps: size, colour depth and pixels of the page
// bitmap and of the rotated page bitmap.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "assertrecorder.h"
#include "merrow/images.h"

namespace {

// A width x height page with the pixels (x, y from the top) black.
void AddPage(BASEIMAGE &base, int width, int height, const std::vector<std::pair<int, int>> &black) {
    int rb = (width + 7) / 8;
    std::vector<unsigned char> rows((size_t)rb * height + 1, 0);
    for (auto &p : black)
        rows[(size_t)(height - 1 - p.second) * rb + p.first / 8] |= (unsigned char)(0x80 >> (p.first % 8));
    base.AppendPage(width, height, 1, &rows[0]);
}

// Pixel (x, y from the top) of a monochrome bitmap: 1 white, 0 black.
int BitmapPixel(HBITMAP bitmap, int x, int y) {
    BITMAP info;
    EXPECT_NE(GetObject(bitmap, sizeof(info), &info), 0);
    std::vector<unsigned char> bits((size_t)info.bmWidthBytes * info.bmHeight);
    EXPECT_NE(GetBitmapBits(bitmap, (LONG)bits.size(), &bits[0]), 0);
    return (bits[(size_t)y * info.bmWidthBytes + x / 8] >> (7 - x % 8)) & 1;
}

TEST(ImagesWin32, PageBitmap) {
    // Widths with and without whole 32-bit words per row.
    for (int width : {64, 100, 1728}) {
        BASEIMAGE base("IMAGE BASE:", 4096);
        AddPage(base, width, 20, {{3, 0}, {width - 1, 19}});
        AddPage(base, 1728, 5, {});
        HBITMAP bitmap = (HBITMAP)base.GetPageBitmap();
        ASSERT_TRUE(bitmap) << width;
        BITMAP info;
        ASSERT_NE(GetObject(bitmap, sizeof(info), &info), 0);
        EXPECT_EQ(info.bmWidth, width);
        EXPECT_EQ(info.bmHeight, 20);
        EXPECT_EQ(info.bmBitsPixel, 1);
        EXPECT_EQ(BitmapPixel(bitmap, 3, 0), 0) << width;
        EXPECT_EQ(BitmapPixel(bitmap, 4, 0), 1) << width;
        EXPECT_EQ(BitmapPixel(bitmap, width - 1, 19), 0) << width;
        EXPECT_EQ(BitmapPixel(bitmap, 3, 19), 1) << width;
        DeleteObject(bitmap);

        ASSERT_TRUE(base.SelectPage(1));
        bitmap = (HBITMAP)base.GetPageBitmap();
        ASSERT_TRUE(bitmap);
        ASSERT_NE(GetObject(bitmap, sizeof(info), &info), 0);
        EXPECT_EQ(info.bmHeight, 5);
        DeleteObject(bitmap);
    }
    BASEIMAGE empty("IMAGE BASE:", 4096);
    EXPECT_EQ(empty.GetPageBitmap(), nullptr);

    AssertRecorder rec;
    SFFIMAGE sff("IMAGE SFF:", 4096);
    EXPECT_EQ(sff.GetPageBitmap(), nullptr);
    EXPECT_EQ(rec.CountOf("FALSE"), 1u);
}

TEST(ImagesWin32, RotatedPageBitmap) {
    BASEIMAGE base("IMAGE BASE:", 4096);
    AddPage(base, 1728, 2291, {});
    int w = 0, h = 0;
    HBITMAP bitmap = (HBITMAP)base.GetRotatedPageBitmap(90, &w, &h);
    ASSERT_TRUE(bitmap);
    EXPECT_NEAR(w, 2291, 1);
    EXPECT_NEAR(h, 1728, 1);
    BITMAP info;
    ASSERT_NE(GetObject(bitmap, sizeof(info), &info), 0);
    EXPECT_EQ(info.bmWidth, w);
    EXPECT_EQ(info.bmHeight, h);
    EXPECT_EQ(info.bmBitsPixel, 1);
    DeleteObject(bitmap);

    // No rotation keeps the pixels.
    BASEIMAGE small("IMAGE BASE:", 4096);
    AddPage(small, 64, 10, {{5, 2}});
    bitmap = (HBITMAP)small.GetRotatedPageBitmap(0, &w, &h);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(BitmapPixel(bitmap, 5, 2), 0);
    EXPECT_EQ(BitmapPixel(bitmap, 6, 2), 1);
    DeleteObject(bitmap);
}

}   // namespace
