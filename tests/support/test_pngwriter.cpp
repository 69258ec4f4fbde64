// The screenshots' PNG encoder, read back by Debian's libpng: sizes,
// pixels and row strides survive; empty images give nothing.
#include <gtest/gtest.h>

#include <png.h>

#include <stdio.h>

#include <vector>

#include "pngwriter.h"

namespace {

// Decodes with libpng into RGB rows; false when libpng refuses the file.
bool Decode(const std::vector<uint8_t> &png, int *width, int *height, std::vector<uint8_t> *rgb) {
    png_image image;
    // libpng wants the structure zeroed, its opaque pointer above all, and the version set before
    // the first call.
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return false;
    // The begin call has filled in the file's own format; replacing it makes libpng convert to
    // three bytes a pixel. PNG_IMAGE_SIZE depends on the format, so it comes after: 7 x 3 pixels
    // need 63 bytes.
    image.format = PNG_FORMAT_RGB;
    rgb->assign(PNG_IMAGE_SIZE(image), 0);
    // A stride of 0 means rows without padding, which is why the test indexes rgb by Width * 3.
    if (!png_image_finish_read(&image, NULL, rgb->data(), 0, NULL))
        return false;
    *width = (int)image.width;
    *height = (int)image.height;
    return true;
}

} // namespace

TEST(PngWriter, LibpngReadsWhatItWrote) {
    // The last case has 15 bytes of pixels in a stride of 20, so five padding bytes per row must
    // be left out of the picture.
    struct ROW {
        int Width, Height, Stride;
    } rows[] = {{1, 1, 3}, {7, 3, 21}, {300, 200, 900}, {5, 4, 20}};
    for (const ROW &row : rows) {
        std::vector<uint8_t> pixels((size_t)row.Stride * row.Height);
        // Neighbouring bytes differ by 7 and rows by 13 (modulo 256), so a swapped channel or a
        // shifted row shows up.
        for (int y = 0; y < row.Height; y++)
            for (int x = 0; x < row.Width * 3; x++)
                pixels[(size_t)y * row.Stride + x] = (uint8_t)(x * 7 + y * 13 + 1);
        std::vector<uint8_t> png = EncodePng(pixels.data(), row.Width, row.Height, row.Stride);
        ASSERT_FALSE(png.empty());
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(Decode(png, &w, &h, &rgb)) << row.Width << "x" << row.Height;
        EXPECT_EQ(row.Width, w);
        EXPECT_EQ(row.Height, h);
        for (int y = 0; y < row.Height; y++)
            for (int x = 0; x < row.Width * 3; x++)
                ASSERT_EQ(pixels[(size_t)y * row.Stride + x], rgb[(size_t)y * row.Width * 3 + x])
                    << row.Width << "x" << row.Height << " at " << x / 3 << "," << y;
    }
    EXPECT_TRUE(EncodePng(NULL, 1, 1, 3).empty());
    uint8_t one[3] = {1, 2, 3};
    EXPECT_TRUE(EncodePng(one, 0, 1, 3).empty());
    EXPECT_TRUE(EncodePng(one, 1, 1, 2).empty()) << "a stride shorter than a row";
    EXPECT_TRUE(WritePng("pngwriter.png", one, 1, 1, 3));
    EXPECT_FALSE(WritePng("no/such/folder/x.png", one, 1, 1, 3));
}
