// Page images as screen bitmaps: size, colour depth and pixels of the page
// bitmap and of the rotated page bitmap; text pages drawn with GDI.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/media/images.h"

namespace {

// A width x height page with the pixels (x, y from the top) black.
void AddPage(BASEIMAGE &base, int width, int height, const std::vector<std::pair<int, int>> &black) {
    // Rows are packed to whole bytes with no padding to 32 bits: a width of 100 takes 13 bytes.
    int rb = (width + 7) / 8;
    // The extra byte keeps &rows[0] valid even if width or height is 0.
    std::vector<unsigned char> rows((size_t)rb * height + 1, 0);
    // The buffer holds the bottom row first and the leftmost pixel in the high bit. For width 100
    // and height 20, pixel (3, 0) sets 0x10 in byte 19 * 13 = 247.
    for (auto &p : black)
        rows[(size_t)(height - 1 - p.second) * rb + p.first / 8] |= (unsigned char)(0x80 >> (p.first % 8));
    base.AppendPage(width, height, 1, &rows[0]);
}

// Pixel (x, y from the top) of a monochrome bitmap: 1 white, 0 black.
int BitmapPixel(HBITMAP bitmap, int x, int y) {
    BITMAP info;
    EXPECT_NE(GetObject(bitmap, sizeof(info), &info), 0);
    // The size comes from bmWidthBytes, not from the width, because GDI pads each row of the
    // bitmap.
    std::vector<unsigned char> bits((size_t)info.bmWidthBytes * info.bmHeight);
    EXPECT_NE(GetBitmapBits(bitmap, (LONG)bits.size(), &bits[0]), 0);
    // Rows arrive top first here, so y needs no flip. For x = 99 the bit is in byte 12 of the row,
    // shifted down by 4.
    return (bits[(size_t)y * info.bmWidthBytes + x / 8] >> (7 - x % 8)) & 1;
}

TEST(ImagesWin32, PageBitmap) {
    // Widths with and without whole 32-bit words per row.
    for (int width : {64, 100, 1728}) {
        BASEIMAGE base("IMAGE BASE:", 4096);
        // One pixel near the top left and one in the bottom right corner: together they show a
        // flipped image, a wrong row length or a lost last column.
        AddPage(base, width, 20, {{3, 0}, {width - 1, 19}});
        // The second page differs in height, so the height alone tells which page a bitmap came
        // from. Appending it must leave the first page selected.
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
        // This is the vertical mirror of the black pixel (3, 0); it would be black if the rows
        // were taken in the wrong order.
        EXPECT_EQ(BitmapPixel(bitmap, 3, 19), 1) << width;
        // The bitmap belongs to the caller, who must delete it before the handle variable is used
        // for the next page.
        DeleteObject(bitmap);

        // Page numbers count from 0, so this is the second page.
        ASSERT_TRUE(base.SelectPage(1));
        bitmap = (HBITMAP)base.GetPageBitmap();
        ASSERT_TRUE(bitmap);
        ASSERT_NE(GetObject(bitmap, sizeof(info), &info), 0);
        EXPECT_EQ(info.bmHeight, 5);
        DeleteObject(bitmap);
    }
    BASEIMAGE empty("IMAGE BASE:", 4096);
    EXPECT_EQ(empty.GetPageBitmap(), nullptr);

    // The recorder has to exist before the call below, which is expected to report one "FALSE" and
    // return null.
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
    // A quarter turn swaps width and height. One pixel of tolerance is left for rounding, but the
    // bitmap itself must have exactly the size that was returned.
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

// ---- text pages ------------------------------------------------------------------------

const int kW = 1728, kH = 2291, kRB = 216;

// The pages of a BASE image as pixel rows, top row first (1 = black), read
// straight from the page BMPs.
struct TextPage {
    std::vector<unsigned char> Bits;   // kH rows of kRB bytes, top row first
    // The sense is the reverse of BitmapPixel: a set bit is black here, as the page palette has
    // black at index 1.
    int Black(int x, int y) const { return (Bits[(size_t)y * kRB + x / 8] >> (7 - x % 8)) & 1; }
};

// Splits the image into its pages, which are complete BMP files one behind the other. Each has 62
// bytes of headers and palette and 2291 rows of 216 bytes: 62 + 494856 = 494918. A damaged page
// ends the walk, so the caller gets only the pages before it.
std::vector<TextPage> Pages(BASEIMAGE &base) {
    std::vector<TextPage> pages;
    const unsigned char *d = base.Bytes();
    int off = 0;
    while (off < base.Length()) {
        EXPECT_LE(off + 62, base.Length());
        // EXPECT_LE only records the failure; this test is what stops the header reads from
        // running past the end of the data.
        if (off + 62 > base.Length())
            break;
        const unsigned char *p = d + off;
        // The size is little-endian. The top byte is cast first so that the shift cannot reach the
        // sign bit of an int.
        unsigned int size = p[2] | (p[3] << 8) | (p[4] << 16) | ((unsigned int)p[5] << 24);
        EXPECT_EQ(size, 494918u);
        EXPECT_EQ(p[6] | (p[7] << 8), 1);   // fine resolution
        EXPECT_EQ(p[18] | (p[19] << 8), kW);
        EXPECT_EQ(p[22] | (p[23] << 8), kH);
        EXPECT_EQ(p[28], 1);
        // Palette: 0 white, 1 black.
        EXPECT_EQ(std::vector<int>(p + 54, p + 62), (std::vector<int>{255, 255, 255, 0, 0, 0, 0, 0}));
        // The sum is made in 64 bits, since a wrong size field could overflow an int. Leaving the
        // loop also prevents a size of 0 from repeating it forever.
        if (size != 494918u || off + (long long)size > base.Length())
            break;
        TextPage page;
        page.Bits.resize((size_t)kRB * kH);
        // BMP rows are stored bottom first, so y = 0 is copied from stored row 2290.
        for (int y = 0; y < kH; y++)
            memcpy(&page.Bits[(size_t)y * kRB], p + 62 + (size_t)(kH - 1 - y) * kRB, kRB);
        pages.push_back(page);
        off += (int)size;
    }
    return pages;
}

// Runs the text through the converter chosen by the format and returns the page image, owned by
// the caller. The result is null when the conversion refuses the text, so tests that expect pages
// check it first.
std::unique_ptr<BASEIMAGE> Render(const std::string &text, const char *format = "IMAGE TEXT:") {
    std::unique_ptr<BASEIMAGE> image(CreateImage(format));
    EXPECT_TRUE(image);
    if (!image)
        return nullptr;
    image->DataBuffer().Make((int)text.size(), text.data());
    return std::unique_ptr<BASEIMAGE>(image->ToBase());
}

// Inside one of the two marks of a page drawn at the given size.
bool InMark(int x, int y, int points) {
    // The first mark scales with the font size, in integer arithmetic: 12 points give 34 x 32
    // pixels, 10 points 29 x 27. The second is a fixed square of 20 pixels in rows 100 to 119.
    return (x < points * 209 / 72 && y < points * 196 / 72) || (x < 20 && y >= 100 && y < 120);
}

// The black pixels outside the marks: their bounding box and count.
struct Ink {
    // The start values lie outside the page on the opposite sides, so the first pixel sets all
    // four edges. Without ink, Left stays greater than Right.
    int Left = kW, Top = kH, Right = -1, Bottom = -1;
    long Count = 0;
    std::vector<int> RowHasInk = std::vector<int>(kH, 0);
};
// The points must match the font size the page was drawn with; otherwise pixels of the first mark
// count as text or text is left out.
Ink InkOf(const TextPage &page, int points = 12) {
    Ink ink;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            if (page.Black(x, y) && !InMark(x, y, points)) {
                ink.Count++;
                ink.RowHasInk[y] = 1;
                ink.Left = std::min(ink.Left, x);
                ink.Right = std::max(ink.Right, x);
                ink.Top = std::min(ink.Top, y);
                ink.Bottom = std::max(ink.Bottom, y);
            }
    return ink;
}

// The first rows of the runs of inked rows.
std::vector<int> BandTops(const Ink &ink) {
    // One text line gives one band only if its glyphs have ink in every row from top to bottom.
    // "H" does; a letter with a gap, such as "i", could split into two bands.
    std::vector<int> tops;
    for (int y = 0; y < kH; y++)
        if (ink.RowHasInk[y] && (y == 0 || !ink.RowHasInk[y - 1]))
            tops.push_back(y);
    return tops;
}

// Line feeds go between the copies, not behind the last one: three times "H" is "H\nH\nH". A final
// line feed has to come in through the tail.
std::string Repeat(const std::string &line, int count, const std::string &tail = "") {
    std::string t;
    for (int i = 0; i < count; i++)
        t += (i ? "\n" : "") + line;
    return t + tail;
}

// The line step, measured from the ink of three lines of "H".
int MeasuredStep() {
    std::unique_ptr<BASEIMAGE> base = Render("H\nH\nH");
    std::vector<TextPage> pages = Pages(*base);
    std::vector<int> tops = BandTops(InkOf(pages.at(0)));
    EXPECT_EQ(tops.size(), 3u);
    // The fallback keeps the callers going after the recorded failure: they divide by the step,
    // and 38 is about 32 pixels plus a fifth.
    if (tops.size() != 3)
        return 38;
    EXPECT_EQ(tops[1] - tops[0], tops[2] - tops[1]);
    return tops[1] - tops[0];
}

TEST(TextPagesWin32, KindAndUnsupportedOperations) {
    std::unique_ptr<BASEIMAGE> image(CreateImage("IMAGE TEXT:"));
    ASSERT_TRUE(image);
    EXPECT_STREQ(image->GetTypeName().Buffer, "txt");
    AssertRecorder rec;
    EXPECT_EQ(image->GetWidth(), 0);
    EXPECT_EQ(image->GetHeight(), 0);
    EXPECT_EQ(image->GetPageCount(), 0);
    EXPECT_FALSE(image->SelectPage(0));
    // One report from each of the four calls above: text has no size or pages until it is
    // converted.
    EXPECT_EQ(rec.CountOf("FALSE"), 4u);
    rec.Clear();
    BASEIMAGE base("IMAGE BASE:", 4096);
    // A font is set first to show that FromBase resets the whole format, parameters included, and
    // puts a placeholder text in place of the pages.
    image->Format = "IMAGE TEXT:Courier New.10.0";
    image->FromBase(&base);
    EXPECT_EQ(rec.CountOf("FALSE"), 1u);
    EXPECT_STREQ(image->Format.Buffer, "IMAGE TEXT:");
    EXPECT_EQ(std::string((const char *)image->Bytes(), image->Length()),
              "<this page is intentionally left blank>\n");
}

TEST(TextPagesWin32, EmptyTextGivesOnePageWithTheMarks) {
    struct Case {
        const char *Format;
        int Points;   // the marks follow the font size
    } cases[] = {{"IMAGE TEXT:", 12}, {"IMAGE TEXT:.14", 14}, {"IMAGE TEXT:Courier New.10.0", 10}};
    for (const Case &c : cases) {
        const char *format = c.Format;
        int points = c.Points;
        std::unique_ptr<BASEIMAGE> base = Render("", format);
        ASSERT_TRUE(base) << format;
        EXPECT_STREQ(base->Format.Buffer, "IMAGE BASE:");
        EXPECT_EQ(base->GetPageCount(), 1);
        EXPECT_EQ(base->GetWidth(), kW);
        EXPECT_EQ(base->GetHeight(), kH);
        EXPECT_EQ(base->Length(), 494918);
        std::vector<TextPage> pages = Pages(*base);
        ASSERT_EQ(pages.size(), 1u);
        // Differences are summed and checked once; a check per pixel would mean almost four
        // million checks for each format.
        long wrong = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                wrong += pages[0].Black(x, y) != (InMark(x, y, points) ? 1 : 0);
        EXPECT_EQ(wrong, 0) << format;
    }
}

TEST(TextPagesWin32, ShortTextIsDrawnInsideTheMargins) {
    std::unique_ptr<BASEIMAGE> base = Render("Hello, fax world: 0123456789");
    ASSERT_TRUE(base);
    std::vector<TextPage> pages = Pages(*base);
    ASSERT_EQ(pages.size(), 1u);
    Ink ink = InkOf(pages[0]);
    EXPECT_GT(ink.Count, 500);
    EXPECT_GE(ink.Left, TEXTPAGE_LEFT);
    // The slack of 20 pixels allows for the blank space inside the first letter's cell.
    EXPECT_LT(ink.Left, TEXTPAGE_LEFT + 20);
    EXPECT_GE(ink.Top, TEXTPAGE_TOP);
    EXPECT_LT(ink.Bottom, TEXTPAGE_TOP + 60);
    EXPECT_LT(ink.Right, kW);
    // The marks are whole.
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < 40; x++) {
            // Forty columns are enough, since at 12 points the wider mark ends before column 34.
            if (InMark(x, y, 12)) {
                ASSERT_EQ(pages[0].Black(x, y), 1) << x << "," << y;
            }
        }
}

TEST(TextPagesWin32, LineBreaks) {
    int step = MeasuredStep();
    // 12 points: a character height of about 32 pixels, a fifth more between lines.
    EXPECT_GE(step, 30);
    EXPECT_LE(step, 46);
    std::unique_ptr<BASEIMAGE> base = Render("H\n\nH\r\n\t \nH");
    std::vector<TextPage> pages = Pages(*base);
    ASSERT_EQ(pages.size(), 1u);
    std::vector<int> tops = BandTops(InkOf(pages[0]));
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_GE(tops[0], TEXTPAGE_TOP);
    EXPECT_LT(tops[0], TEXTPAGE_TOP + step);
    EXPECT_EQ(tops[1] - tops[0], 2 * step);
    EXPECT_EQ(tops[2] - tops[0], 4 * step);
}

TEST(TextPagesWin32, PageBreaks) {
    int step = MeasuredStep();
    // Division rounded up, because a line is drawn as long as its top lies above the bottom limit.
    // With a height of 100 and a step of 38, lines start at 0, 38 and 76, which makes 3.
    int perpage = (TEXTPAGE_BOTTOM - TEXTPAGE_TOP + step - 1) / step;
    std::unique_ptr<BASEIMAGE> one = Render(Repeat("H", perpage));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->GetPageCount(), 1);
    std::vector<int> tops = BandTops(InkOf(Pages(*one).at(0)));
    ASSERT_EQ((int)tops.size(), perpage);
    // The line that brings y to the bottom is still on the page.
    EXPECT_EQ(tops.back() - tops.front(), (perpage - 1) * step);
    EXPECT_LT(tops.back(), kH);

    std::unique_ptr<BASEIMAGE> two = Render(Repeat("H", perpage + 1));
    ASSERT_TRUE(two);
    std::vector<TextPage> pages = Pages(*two);
    ASSERT_EQ(pages.size(), 2u);
    // A further line must not change the page before it, down to the last pixel.
    EXPECT_EQ(pages[0].Bits, Pages(*one).at(0).Bits);
    std::vector<int> second = BandTops(InkOf(pages[1]));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], tops[0]);
    // Every page carries the marks.
    for (const TextPage &p : pages)
        EXPECT_TRUE(p.Black(0, 0) && p.Black(19, 119) && !p.Black(20, 119) && !p.Black(0, 99));

    // A line feed behind a full page starts an empty last page.
    std::unique_ptr<BASEIMAGE> ending = Render(Repeat("H", perpage, "\n"));
    ASSERT_TRUE(ending);
    pages = Pages(*ending);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(InkOf(pages[1]).Count, 0);
}

TEST(TextPagesWin32, TabsBlanksAndCarriageReturns) {
    struct Case {
        // Each pair must give identical pages. A tab is four blanks wherever it stands, not a jump
        // to the next tab stop; blanks at a line's end and carriage returns leave no trace.
        const char *Text;
        const char *Same;
    } cases[] = {
        {"a\tb", "a    b"},
        {"x\t\ty", "x        y"},
        {"abc \t \r\ndef\r", "abc\ndef"},
        {"\r\nq", "\nq"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<BASEIMAGE> a = Render(c.Text), b = Render(c.Same);
        ASSERT_TRUE(a && b);
        // The lengths must agree before memcmp, which reads the length of the first image from
        // both.
        ASSERT_EQ(a->Length(), b->Length());
        EXPECT_EQ(memcmp(a->Bytes(), b->Bytes(), a->Length()), 0) << c.Text;
    }
    // A tab is not simply dropped.
    std::unique_ptr<BASEIMAGE> a = Render("a\tb"), b = Render("ab");
    EXPECT_NE(memcmp(a->Bytes(), b->Bytes(), a->Length()), 0);
    EXPECT_GT(InkOf(Pages(*a).at(0)).Right, InkOf(Pages(*b).at(0)).Right);
}

TEST(TextPagesWin32, FontParameters) {
    // The format carries face, points and a bold flag, separated by dots; an empty face with ".14"
    // changes only the size. The size is passed to InkOf again so that the right mark is masked
    // out. InkOf returns its result by value, so the temporary pages may go at the end of the
    // statement.
    Ink normal = InkOf(Pages(*Render("HHHH", "IMAGE TEXT:Courier New.10.0")).at(0), 10);
    Ink bold = InkOf(Pages(*Render("HHHH", "IMAGE TEXT:Courier New.10.1")).at(0), 10);
    Ink dflt = InkOf(Pages(*Render("HHHH")).at(0), 12);
    Ink big = InkOf(Pages(*Render("HHHH", "IMAGE TEXT:.14")).at(0), 14);
    ASSERT_GT(normal.Count, 0);
    // Same size, heavier strokes.
    EXPECT_EQ(bold.Bottom - bold.Top, normal.Bottom - normal.Top);
    // Bold must add more than a quarter to the black pixels, so a chance difference of a few does
    // not pass.
    EXPECT_GT(bold.Count, normal.Count * 5 / 4);
    // Larger sizes give taller and wider letters.
    EXPECT_LT(normal.Bottom - normal.Top, dflt.Bottom - dflt.Top);
    EXPECT_LT(dflt.Bottom - dflt.Top, big.Bottom - big.Top);
    EXPECT_LT(dflt.Right, big.Right);
    EXPECT_GT(big.Count, dflt.Count);
}

TEST(TextPagesWin32, TextBeyondThePageLimitIsRefused) {
    int step = MeasuredStep();
    int perpage = (TEXTPAGE_BOTTOM - TEXTPAGE_TOP + step - 1) / step;
    // The largest number of text lines that fits; one more line with visible text must be refused.
    int full = perpage * TEXTPAGE_MAXPAGES;
    {
        // This recorder lives only in the inner block, so the accepted text and the refused one
        // are counted apart.
        AssertRecorder rec;
        // Blank lines beyond the last page lose nothing.
        std::unique_ptr<BASEIMAGE> base = Render(Repeat("page line", full, "\n \t\n\n"));
        ASSERT_TRUE(base);
        EXPECT_EQ(base->GetPageCount(), TEXTPAGE_MAXPAGES);
        EXPECT_EQ(rec.Count(), 0u);
    }
    AssertRecorder rec;
    LOGCAPTURE log("textlimit.log");
    // Two lines lie beyond the limit, an empty one and one with text. The log below speaks of 1,
    // so only lines with something to draw are counted.
    std::unique_ptr<BASEIMAGE> base = Render(Repeat("page line", full, "\n\nthe last line"));
    EXPECT_FALSE(base);
    // The limit appears as the number 64 in this expression and in the log text, so both strings
    // must follow a change of TEXTPAGE_MAXPAGES.
    ASSERT_EQ(rec.CountOf("pagecount<=64"), 1u);
    EXPECT_EQ(rec.Count(), 1u);
    // Told, logged and kept out of the question box: the text is outside input.
    EXPECT_EQ(rec.Reports()[0].Quiet, 1);
    EXPECT_NE(log.Text().find("TEXT2BMP: text longer than 64 pages, 1 lines beyond them: refused"),
              std::string::npos);
}

TEST(TextPagesWin32, RoundTripThroughSff) {
    std::string text = "To: the whole office\n\tRoom 12\n\n";
    // With the three lines above this makes 73 lines, more than one page holds. The dense text
    // gives the compression real work.
    for (int i = 0; i < 70; i++)
        text += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog 0123456789 !?*#\n";
    std::unique_ptr<BASEIMAGE> base = Render(text);
    ASSERT_TRUE(base);
    ASSERT_EQ(base->GetPageCount(), 2);
    SFFIMAGE sff("IMAGE SFF:", 4096);
    sff.FromBase(base.get());
    // Two pages take 989836 bytes, so the SFF form must stay below 247459.
    EXPECT_LT(sff.Length(), base->Length() / 4);
    std::unique_ptr<BASEIMAGE> back(sff.ToBase());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Length(), base->Length());
    // The way back must be lossless for the BMP headers as well as the pixels, since whole files
    // are compared.
    EXPECT_EQ(memcmp(back->Bytes(), base->Bytes(), base->Length()), 0);
}

}   // namespace
