// Page images read from files: the page walk, the pages' geometry, rotation
// and the SFF coding of the pages, on arbitrary files. The walk ends and
// stays inside the data; a page rotated by 0 degrees is the page itself; any
// rotation fits its bitmap; and a page coded as SFF decodes to its pixels.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzzhooks.h"
#include "merrow/media/images.h"
#include "merrow/base/osysfile.h"

namespace {

unsigned int Get16(const unsigned char *p) { return p[0] | (p[1] << 8); }
unsigned int Get32(const unsigned char *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned int)p[3] << 24);
}

int Pixel(const unsigned char *row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// The rows of a page from the top, as the SFF coder takes them.
struct Page {
    int Width = 0, Fine = 0;
    std::vector<const unsigned char *> Rows;   // top row first
};

Page RowsOf(const unsigned char *page) {
    Page p;
    p.Width = (int)Get32(page + 18);
    int h = (int)Get32(page + 22), rb = (p.Width + 7) / 8;
    p.Fine = Get16(page + 6) == 1;
    for (int y = h - 1; y >= 0; y--)
        p.Rows.push_back(page + PAGEBMP_HEADERSIZE + (size_t)y * rb);
    return p;
}

bool Blank(const unsigned char *row, int width) {
    for (int x = 0; x < width; x++)
        if (Pixel(row, x))
            return false;
    return true;
}

void CheckRotation(BASEIMAGE &base, const Page &p, int degrees) {
    STRINGBASE dib;
    int w = 0, h = 0;
    // Small pages are turned by any angle; large ones by the viewer's quarter turns.
    long long pixels = (long long)p.Width * (long long)p.Rows.size();
    if (pixels > 4000000 || (pixels > 200000 && degrees % 90 != 0))
        return;
    if (!base.GetRotatedPage(degrees, dib, &w, &h))
        return;
    FUZZ_CHECK(w > 0 && h > 0, "rotated to %d x %d", w, h);
    int stride = (w + 31) / 32 * 4;
    FUZZ_CHECK(dib.StrLen == 48 + (long long)stride * h, "%d bytes for %d x %d", dib.StrLen, w, h);
    if (degrees != 0)
        return;
    int rows = (int)p.Rows.size();
    FUZZ_CHECK(w == p.Width && h == rows, "not turned: %d x %d for %d x %d", w, h, p.Width, rows);
    const unsigned char *bits = (const unsigned char *)dib.Buffer + 48;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            FUZZ_CHECK(Pixel(bits + (size_t)y * stride, x) == Pixel(p.Rows[(size_t)(rows - 1 - y)], x),
                       "pixel %d,%d differs", x, y);
}

// The SFF coder keeps the pixels of every page it can code: the rows it
// takes (every row of a fine page, every second of a normal one), without
// the blank rows at the bottom that do not fill a record of 37.
void CheckCoding(BASEIMAGE &base, const std::vector<Page> &pages) {
    SFFIMAGE sff("IMAGE SFF:", 4096);
    sff.FromBase(&base);
    std::unique_ptr<BASEIMAGE> back(sff.ToBase());
    int count = back->GetPageCount();
    int i = 0;
    for (const Page &p : pages) {
        if (p.Width > SFF_MAXWIDTH)
            break;   // refused by the decoder: decoding ends there
        FUZZ_CHECK(i < count, "page %d lost (%d decoded)", i, count);
        FUZZ_CHECK(back->SelectPage(i), "page %d cannot be selected", i);
        int size = 0;
        const unsigned char *page = back->CurrentPageBytes(&size);
        FUZZ_CHECK(page != NULL, "decoded page %d is no whole page", i);
        Page d = RowsOf(page);
        std::vector<const unsigned char *> taken;
        for (size_t r = 0; r < p.Rows.size(); r += p.Fine ? 1 : 2)
            taken.push_back(p.Rows[r]);
        size_t blanks = 0;
        while (blanks < taken.size() && Blank(taken[taken.size() - 1 - blanks], p.Width))
            blanks++;
        taken.resize(taken.size() - blanks % 37);
        FUZZ_CHECK(d.Width == p.Width && d.Fine == p.Fine, "page %d: width %d fine %d, decoded %d %d", i, p.Width,
                   p.Fine, d.Width, d.Fine);
        size_t copies = p.Fine ? 1 : 2;
        FUZZ_CHECK(d.Rows.size() == taken.size() * copies, "page %d: %zu rows decoded, %zu taken", i, d.Rows.size(),
                   taken.size());
        for (size_t r = 0; r < d.Rows.size(); r++)
            for (int x = 0; x < p.Width; x++)
                FUZZ_CHECK(Pixel(d.Rows[r], x) == Pixel(taken[r / copies], x), "page %d row %zu pixel %d", i, r, x);
        i++;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size < 1 || size > (1 << 20))
        return 0;
    // The first byte turns the pages (by 0, 90, 180, 270 or another angle); the rest is the file.
    int degrees = data[0] < 200 ? (data[0] % 4) * 90 : data[0] - 200;
    const char *name = FuzzWriteFile("input.bmp", data + 1, size - 1);
    BASEIMAGE base("IMAGE BASE:", 4096);
    FUZZ_CHECK(base.Load(FILENAME(name)), "the file cannot be read");
    FUZZ_CHECK(base.Length() == (int)size - 1, "%d bytes of %zu read", base.Length(), size - 1);

    int pages = base.GetPageCount();
    std::vector<Page> coded;
    long long walked = 0;
    for (int i = 0; i < pages; i++) {
        FUZZ_CHECK(base.SelectPage(i), "page %d of %d cannot be selected", i, pages);
        FUZZ_CHECK(base.CurrentPage >= 0 && base.CurrentPage < base.Length(), "page %d at %d", i, base.CurrentPage);
        unsigned int bfsize = Get32(base.Bytes() + base.CurrentPage + 2);
        walked += bfsize;
        FUZZ_CHECK(walked <= base.Length(), "pages run past the data");
        int w = base.GetWidth(), h = base.GetHeight();
        (void)h;
        int psize = 0;
        const unsigned char *page = base.CurrentPageBytes(&psize);
        if (!page)
            continue;   // a page whose rows do not fit: neither shown nor coded
        FUZZ_CHECK(psize == (int)bfsize && w == (int)Get32(page + 18), "page %d geometry", i);
        Page p = RowsOf(page);
        CheckRotation(base, p, i == 0 ? 0 : degrees);
        CheckRotation(base, p, degrees);
        coded.push_back(p);
    }
    FUZZ_CHECK(!base.SelectPage(pages), "page %d beyond the last can be selected", pages);
    // The coder, for documents of a fax's size.
    long long pixels = 0;
    bool fits = true;
    for (const Page &p : coded) {
        pixels += (long long)p.Width * (long long)p.Rows.size();
        if (p.Rows.size() > (size_t)SFF_MAXLINES)
            fits = false;   // the decoder keeps no more lines of a page
    }
    if (fits && pixels <= 8000000)
        CheckCoding(base, coded);
    return 0;
}
