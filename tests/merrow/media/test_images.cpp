// Page images and SFF fax files: the factory, the page BMP and its walk,
// rotation, the encoder's exact bytes, round trips through the decoder and
// through an independent decoder of this file, and hostile or broken files.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef ONDEL_TEST_LIBTIFF
#include <tiffio.h>
#endif

#include "assertrecorder.h"
#include "merrow/media/images.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"

namespace {

typedef std::vector<unsigned char> Bytes;
// One page as rows of pixels (0 white, 1 black), top row first.
struct Page {
    int Width = 0;
    int Fine = 1;
    std::vector<std::vector<int>> Rows;
};

// ---- helpers ------------------------------------------------------------------------

unsigned int Get16(const unsigned char *p) { return p[0] | (p[1] << 8); }
unsigned int Get32(const unsigned char *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned int)p[3] << 24);
}

// A BASE image of the pages (rows stored bottom-up, 1 = black).
std::unique_ptr<BASEIMAGE> MakeBase(const std::vector<Page> &pages) {
    std::unique_ptr<BASEIMAGE> base(new BASEIMAGE("IMAGE BASE:", 4096));
    for (const Page &p : pages) {
        int rb = (p.Width + 7) / 8;
        int h = (int)p.Rows.size();
        Bytes bits((size_t)rb * h + 1, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < p.Width; x++)
                if (p.Rows[y][x])
                    bits[(size_t)(h - 1 - y) * rb + x / 8] |= (unsigned char)(0x80 >> (x % 8));
        base->AppendPage(p.Width, h, p.Fine, &bits[0]);
    }
    return base;
}

// The pages of a BASE image, read straight from the page BMPs.
std::vector<Page> ReadBase(BASEIMAGE &base) {
    std::vector<Page> pages;
    const unsigned char *d = base.Bytes();
    int len = base.Length(), off = 0;
    while (off + 62 <= len) {
        Page p;
        unsigned int size = Get32(d + off + 2);
        p.Width = (int)Get32(d + off + 18);
        int h = (int)Get32(d + off + 22);
        p.Fine = (int)Get16(d + off + 6);
        int rb = (p.Width + 7) / 8;
        EXPECT_EQ(size, 62u + (unsigned int)(rb * h));
        EXPECT_LE(off + (long long)size, len);
        if (size < 62 || off + (long long)size > len)
            break;
        for (int y = 0; y < h; y++) {
            const unsigned char *row = d + off + 62 + (size_t)(h - 1 - y) * rb;
            std::vector<int> r(p.Width);
            for (int x = 0; x < p.Width; x++)
                r[x] = (row[x / 8] >> (7 - x % 8)) & 1;
            p.Rows.push_back(r);
        }
        pages.push_back(p);
        off += (int)size;
    }
    return pages;
}

Bytes Encode(const std::vector<Page> &pages) {
    std::unique_ptr<BASEIMAGE> base = MakeBase(pages);
    SFFIMAGE sff("IMAGE SFF:", 4096);
    sff.FromBase(base.get());
    EXPECT_STREQ(sff.Format.Buffer, "IMAGE SFF:");
    return Bytes(sff.Bytes(), sff.Bytes() + sff.Length());
}

std::unique_ptr<BASEIMAGE> DecodeBase(const Bytes &sffbytes) {
    SFFIMAGE sff("IMAGE SFF:", 4096);
    if (!sffbytes.empty())
        sff.Data.AppendBytes(&sffbytes[0], (int)sffbytes.size());
    std::unique_ptr<BASEIMAGE> base(sff.ToBase());
    EXPECT_STREQ(base->Format.Buffer, "IMAGE BASE:");
    return base;
}

// Decodes the first len bytes while the buffer behind them holds the rest of
// sffbytes: a decoder that reads past the end of its data sees them.
std::vector<Page> DecodeWithSlack(const Bytes &sffbytes, int len) {
    SFFIMAGE sff("IMAGE SFF:", 4096);
    sff.Data.AppendBytes(&sffbytes[0], (int)sffbytes.size());
    sff.Data.Make(len);
    std::unique_ptr<BASEIMAGE> base(sff.ToBase());
    return ReadBase(*base);
}

std::vector<Page> Decode(const Bytes &sffbytes) {
    std::unique_ptr<BASEIMAGE> base = DecodeBase(sffbytes);
    return ReadBase(*base);
}

// Packs a text of '0' and '1' least significant bit first.
Bytes Pack(const std::string &bits) {
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++)
        if (bits[i] == '1')
            out[i / 8] |= (unsigned char)(1 << (i % 8));
    return out;
}

Bytes DocHeader() { return Bytes{'S', 'f', 'f', 'f', 1, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
Bytes PageHeader(int width, int fine) {
    return Bytes{254, 16, (unsigned char)fine, 0, 0, 0, (unsigned char)width, (unsigned char)(width >> 8),
                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}
void Add(Bytes &to, const Bytes &what) { to.insert(to.end(), what.begin(), what.end()); }
// A line record for coded bytes.
Bytes Record(const Bytes &coded) {
    Bytes r;
    if (coded.size() <= 216) {
        r.push_back((unsigned char)coded.size());
    } else {
        r.push_back(0);
        r.push_back((unsigned char)coded.size());
        r.push_back((unsigned char)(coded.size() >> 8));
    }
    Add(r, coded);
    return r;
}

Page BlankPage(int width, int rows, int fine) {
    Page p;
    p.Width = width;
    p.Fine = fine;
    p.Rows.assign(rows, std::vector<int>(width, 0));
    return p;
}

// ---- an independent decoder ------------------------------------------------------------

// Modified Huffman codes by run: terminating 0..63, make-up 64..1728 by
// run / 64 - 1, the make-up codes from 1792 on shared by both colours.
const char *const kWhiteTerm[64] = {
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111",
    "10011", "10100", "00111", "01000", "001000", "000011", "110100", "110101",
    "101010", "101011", "0100111", "0001100", "0001000", "0010111", "0000011", "0000100",
    "0101000", "0101011", "0010011", "0100100", "0011000", "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
const char *const kWhiteMakeUp[27] = {
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101",
    "01101000", "01100111", "011001100", "011001101", "011010010", "011010011", "011010100",
    "011010101", "011010110", "011010111", "011011000", "011011001", "011011010", "011011011",
    "010011000", "010011001", "010011010", "011000", "010011011"};
const char *const kBlackTerm[64] = {
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011",
    "000101", "000100", "0000100", "0000101", "0000111", "00000100", "00000111", "000011000",
    "0000010111", "0000011000", "0000001000", "00001100111", "00001101000", "00001101100",
    "00000110111", "00000101000", "00000010111", "00000011000", "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011",
    "000011010010", "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100", "000001010101",
    "000001010110", "000001010111", "000001100100", "000001100101", "000001010010", "000001010011",
    "000000100100", "000000110111", "000000111000", "000000100111", "000000101000", "000001011000",
    "000001011001", "000000101011", "000000101100", "000001011010", "000001100110", "000001100111"};
const char *const kBlackMakeUp[27] = {
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011", "000000110100",
    "000000110101", "0000001101100", "0000001101101", "0000001001010", "0000001001011",
    "0000001001100", "0000001001101", "0000001110010", "0000001110011", "0000001110100",
    "0000001110101", "0000001110110", "0000001110111", "0000001010010", "0000001010011",
    "0000001010100", "0000001010101", "0000001011010", "0000001011011", "0000001100100",
    "0000001100101"};
const char *const kSharedMakeUp[13] = {
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011", "000000010100",
    "000000010101", "000000010110", "000000010111", "000000011100", "000000011101", "000000011110",
    "000000011111"};

// Code text to (run, terminating) per colour.
struct CodeMap {
    std::map<std::string, std::pair<int, bool>> Colour[2];
    CodeMap() {
        for (int r = 0; r < 64; r++) {
            Colour[0][kWhiteTerm[r]] = {r, true};
            Colour[1][kBlackTerm[r]] = {r, true};
        }
        for (int i = 0; i < 27; i++) {
            Colour[0][kWhiteMakeUp[i]] = {64 * (i + 1), false};
            Colour[1][kBlackMakeUp[i]] = {64 * (i + 1), false};
        }
        for (int i = 0; i < 13; i++)
            for (int c = 0; c < 2; c++)
                Colour[c][kSharedMakeUp[i]] = {1792 + 64 * i, false};
    }
};

std::vector<int> ReferenceLine(const unsigned char *p, int n, int width) {
    static const CodeMap codes;
    std::vector<int> row(width, 0);
    std::string code;
    int colour = 0, pos = 0;
    for (int i = 0; i < n * 8 && pos < width; i++) {
        code += ((p[i / 8] >> (i % 8)) & 1) ? '1' : '0';
        auto it = codes.Colour[colour].find(code);
        if (it == codes.Colour[colour].end()) {
            if (code.size() > 13) {
                ADD_FAILURE() << "no code for " << code;
                return row;
            }
            continue;
        }
        for (int k = 0; k < it->second.first && pos + k < width; k++)
            row[pos + k] = colour;
        pos += it->second.first;
        if (it->second.second)
            colour ^= 1;
        code.clear();
    }
    EXPECT_EQ(pos, width);
    return row;
}

// Reads a document as this encoder writes it; normal pages keep their lines single.
std::vector<Page> ReferenceDecode(const Bytes &d) {
    std::vector<Page> pages;
    EXPECT_GE(d.size(), 22u);
    EXPECT_EQ(0, memcmp(&d[0], "Sfff", 4));
    size_t off = Get16(&d[10]);
    while (off + 1 < d.size() && d[off] == 254 && d[off + 1] != 0) {
        Page p;
        p.Fine = d[off + 2];
        p.Width = (int)Get16(&d[off + 6]);
        size_t pos = off + 2 + d[off + 1];
        while (pos < d.size() && d[pos] != 254) {
            int b = d[pos];
            if (b >= 217) {
                for (int k = 0; k < b - 216; k++)
                    p.Rows.push_back(std::vector<int>(p.Width, 0));
                pos++;
            } else {
                size_t n = b, start = pos + 1;
                if (b == 0) {
                    n = Get16(&d[pos + 1]);
                    start = pos + 3;
                }
                EXPECT_LE(start + n, d.size());
                p.Rows.push_back(ReferenceLine(&d[start], (int)n, p.Width));
                pos = start + n;
            }
        }
        pages.push_back(p);
        off = pos;
    }
    return pages;
}

// Random rows made of runs of random lengths, some blank.
Page RandomPage(std::mt19937 &rng, int width, int rows, int fine) {
    Page p = BlankPage(width, rows, fine);
    for (int y = 0; y < rows; y++) {
        int kind = (int)(rng() % 4);
        if (kind == 0)
            continue;   // blank
        int x = 0, colour = (int)(rng() % 2);
        while (x < width) {
            int run = kind == 1 ? 1 + (int)(rng() % 4) : kind == 2 ? 1 + (int)(rng() % 100)
                                                                 : 1 + (int)(rng() % 2600);
            for (int k = 0; k < run && x < width; k++, x++)
                p.Rows[y][x] = colour;
            colour ^= 1;
        }
    }
    return p;
}

// The rows an SFF file holds for a page: at normal resolution every second
// row from the top; of the blank rows at the end only whole runs of 37.
std::vector<std::vector<int>> Coded(const Page &p) {
    std::vector<std::vector<int>> taken;
    for (size_t y = 0; y < p.Rows.size(); y += p.Fine ? 1 : 2)
        taken.push_back(p.Rows[y]);
    size_t blank = 0;
    while (blank < taken.size() && taken[taken.size() - 1 - blank] == std::vector<int>(p.Width, 0))
        blank++;
    taken.resize(taken.size() - blank % 37);
    return taken;
}

// The rows the decoder gives back: the coded ones, twice at normal resolution.
Page Expected(const Page &p) {
    Page e = p;
    e.Rows.clear();
    for (const std::vector<int> &row : Coded(p))
        for (int k = 0; k < (p.Fine ? 1 : 2); k++)
            e.Rows.push_back(row);
    return e;
}

void ExpectSamePages(const std::vector<Page> &want, const std::vector<Page> &got) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(want[i].Width, got[i].Width) << "page " << i;
        EXPECT_EQ(want[i].Fine, got[i].Fine) << "page " << i;
        ASSERT_EQ(want[i].Rows.size(), got[i].Rows.size()) << "page " << i;
        for (size_t y = 0; y < want[i].Rows.size(); y++)
            ASSERT_EQ(want[i].Rows[y], got[i].Rows[y]) << "page " << i << " row " << y;
    }
}

// ---- factory and page walk ---------------------------------------------------------------

TEST(Images, CreateImageByType) {
    struct Case {
        const char *Format;
        const char *TypeName;   // NULL: no image
        const char *Report;     // expected report, NULL for none
    } cases[] = {
        {"IMAGE SFF:", "sff", NULL},
        {"image sff:", "sff", NULL},
        {"IMAGE BMP:", "bmp", NULL},
#ifdef _WIN32
        {"IMAGE TEXT:", "txt", NULL},
        {"Image Text:Courier New.10.0", "txt", NULL},
#else
        // Text pages are drawn with GDI: no TEXT kind without it.
        {"IMAGE TEXT:", NULL, "pReturnImage"},
#endif
        {"IMAGE BASE:", NULL, "pReturnImage"},
        {"IMAGE GIF:", NULL, "pReturnImage"},
    };
    for (const Case &c : cases) {
        AssertRecorder rec;
        std::unique_ptr<BASEIMAGE> image(CreateImage(c.Format));
        if (c.TypeName) {
            ASSERT_TRUE(image) << c.Format;
            EXPECT_STREQ(image->GetTypeName().Buffer, c.TypeName);
            EXPECT_STREQ(image->Format.Buffer, c.Format);
            EXPECT_EQ(image->Length(), 0);
        } else {
            EXPECT_FALSE(image) << c.Format;
        }
        EXPECT_EQ(rec.Count(), c.Report ? 1u : 0u) << c.Format;
        if (c.Report) {
            EXPECT_EQ(rec.CountOf(c.Report), 1u) << c.Format;
        }
    }
    AssertRecorder rec;
    std::unique_ptr<BASEIMAGE> image(CreateImage("SOUND SFF:"));
    EXPECT_TRUE(image);
    EXPECT_EQ(rec.CountOf("STRING(format).Word(0)==\"IMAGE\""), 1u);
}

TEST(Images, PageBmpLayout) {
    BASEIMAGE base("IMAGE BASE:", 4096);
    unsigned char rows[2 * 2] = {0x80, 0x00, 0x00, 0x01};   // 16 x 2: bottom row black at 0, top at 15
    base.AppendPage(16, 2, 1, rows);
    const Bytes want = {'B', 'M', 66, 0, 0, 0, 1, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0,
                        1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        255, 255, 255, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00, 0x01};
    ASSERT_EQ(base.Length(), (int)want.size());
    EXPECT_EQ(Bytes(base.Bytes(), base.Bytes() + base.Length()), want);
    base.AppendPage(1728, 3, 0, NULL);
    EXPECT_EQ(base.Length(), 66 + 62 + 3 * 216);
    EXPECT_EQ(base.Bytes()[66 + 6], 0);
}

TEST(Images, PageWalk) {
    AssertRecorder rec;
    std::unique_ptr<BASEIMAGE> base = MakeBase({BlankPage(1728, 5, 1), BlankPage(2048, 3, 0),
                                                BlankPage(2432, 7, 1)});
    EXPECT_EQ(base->GetPageCount(), 3);
    EXPECT_EQ(base->GetWidth(), 1728);
    EXPECT_TRUE(base->SelectPage(2));
    EXPECT_EQ(base->GetWidth(), 2432);
    EXPECT_EQ(base->GetHeight(), 7);
    EXPECT_FALSE(base->SelectPage(3));
    EXPECT_EQ(base->GetWidth(), 2432);
    EXPECT_TRUE(base->SelectPage(1));
    EXPECT_EQ(base->GetHeight(), 3);
    EXPECT_TRUE(base->SelectPage(-4));
    EXPECT_EQ(base->GetWidth(), 1728);
    EXPECT_EQ(rec.Count(), 0u);

    BASEIMAGE empty("IMAGE BASE:", 4096);
    EXPECT_EQ(empty.GetPageCount(), 0);
    EXPECT_FALSE(empty.SelectPage(0));
    EXPECT_EQ(empty.GetWidth(), 0);

    // Broken size fields end the walk after the whole pages.
    int second = 62 + 5 * 216;
    struct Case {
        unsigned int Size;
        int Pages;
    } cases[] = {{0, 1}, {61, 1}, {0x7FFFFFFF, 1}, {0xFFFFFFFF, 1}, {(62 + 3 * 256) + (62 + 7 * 304) + 1, 1}};
    for (const Case &c : cases) {
        std::unique_ptr<BASEIMAGE> b = MakeBase({BlankPage(1728, 5, 1), BlankPage(2048, 3, 0),
                                                 BlankPage(2432, 7, 1)});
        unsigned char *p = (unsigned char *)b->Data.Buffer + second + 2;
        p[0] = (unsigned char)c.Size; p[1] = (unsigned char)(c.Size >> 8);
        p[2] = (unsigned char)(c.Size >> 16); p[3] = (unsigned char)(c.Size >> 24);
        EXPECT_EQ(b->GetPageCount(), c.Pages) << c.Size;
        EXPECT_FALSE(b->SelectPage(2)) << c.Size;
    }
    EXPECT_EQ(rec.Count(), 0u);
}

TEST(Images, UnsupportedOperationsReport) {
    AssertRecorder rec;
    SFFIMAGE sff("IMAGE SFF:", 4096);
    BMPIMAGE bmp("IMAGE BMP:", 4096);
    BASEIMAGE *images[] = {&sff, &bmp};
    for (BASEIMAGE *image : images) {
        rec.Clear();
        EXPECT_EQ(image->GetWidth(), 0);
        EXPECT_EQ(image->GetHeight(), 0);
        EXPECT_EQ(image->GetPageCount(), 0);
        EXPECT_FALSE(image->SelectPage(0));
        EXPECT_EQ(rec.CountOf("FALSE"), 4u);
    }
    rec.Clear();
    BASEIMAGE base("IMAGE BASE:", 4096);
    EXPECT_STREQ(base.GetTypeName().Buffer, "");
    EXPECT_EQ(rec.CountOf("FALSE"), 1u);
    // A BASE object whose format names another type.
    BASEIMAGE wrong("IMAGE SFF:", 4096);
    wrong.AppendPage(1728, 1, 1, NULL);
    rec.Clear();
    EXPECT_EQ(wrong.GetWidth(), 1728);
    EXPECT_EQ(rec.CountOf("this->Format.Word(1).Token(0,\":\")==\"BASE\""), 1u);
}

TEST(Images, BmpKindConversions) {
    std::unique_ptr<BASEIMAGE> base = MakeBase({BlankPage(1728, 2, 1)});
    BMPIMAGE bmp("IMAGE BMP:", 4096);
    bmp.FromBase(base.get());
    EXPECT_STREQ(bmp.Format.Buffer, "IMAGE BMP:");
    ASSERT_EQ(bmp.Length(), base->Length());
    EXPECT_EQ(0, memcmp(bmp.Bytes(), base->Bytes(), bmp.Length()));
    std::unique_ptr<BASEIMAGE> back(bmp.ToBase());
    EXPECT_STREQ(back->Format.Buffer, "IMAGE BASE:");
    EXPECT_EQ(back->GetPageCount(), 1);
}

TEST(Images, LoadAndSave) {
    FILENAME empty("images_empty.bin"), full("images_full.bin"), missing("no_such_folder/x.bin");
    FILE *f = fopen("images_empty.bin", "wb");
    ASSERT_TRUE(f);
    fclose(f);
    SFFIMAGE a("IMAGE SFF:", 4096);
    EXPECT_TRUE(a.Load(empty));
    EXPECT_EQ(a.Length(), 0);
    EXPECT_FALSE(a.Load(missing));

    // Sizes around the 256-byte reads.
    for (int size : {1, 255, 256, 257, 512, 1000}) {
        Bytes data(size);
        for (int i = 0; i < size; i++)
            data[i] = (unsigned char)(i * 7 + size);
        BASEIMAGE out(&data[0], size, "IMAGE SFF:", 4096);
        ASSERT_TRUE(out.Save(full)) << size;
        SFFIMAGE in("IMAGE SFF:", 4096);
        ASSERT_TRUE(in.Load(full)) << size;
        EXPECT_EQ(Bytes(in.Bytes(), in.Bytes() + in.Length()), data) << size;
    }
    EXPECT_FALSE(a.Save(missing));
}

// ---- rotation ------------------------------------------------------------------------

TEST(Images, Rotation) {
    std::mt19937 rng(7);
    Page p = RandomPage(rng, 64, 40, 1);
    std::unique_ptr<BASEIMAGE> base = MakeBase({p});
    STRINGBASE dib;
    int w = 0, h = 0;
    ASSERT_TRUE(base->GetRotatedPage(0, dib, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 40);
    // No rotation: the same rows behind header and palette.
    ASSERT_EQ(dib.StrLen, 48 + 40 * 8);
    EXPECT_EQ(0, memcmp(dib.Buffer + 48, base->Bytes() + 62, 40 * 8));

    std::unique_ptr<BASEIMAGE> page = MakeBase({BlankPage(1728, 2291, 1)});
    ASSERT_TRUE(page->GetRotatedPage(90, dib, &w, &h));
    EXPECT_NEAR(w, 2291, 1);
    EXPECT_NEAR(h, 1728, 1);
    EXPECT_EQ((int)Get32((const unsigned char *)dib.Buffer + 4), w);
    EXPECT_EQ((int)Get32((const unsigned char *)dib.Buffer + 8), h);
    EXPECT_EQ(dib.StrLen, 48 + h * (((w + 31) / 32) * 4));

    // Top-down and compressed bitmaps are refused.
    Bytes hdr(48 + 8, 0);
    hdr[0] = 40; hdr[4] = 8; hdr[8] = 0xFF; hdr[9] = 0xFF; hdr[10] = 0xFF; hdr[11] = 0xFF;
    hdr[12] = 1; hdr[14] = 1;
    EXPECT_FALSE(RotateDib(&hdr[0], (int)hdr.size(), 1.0, 0, dib, &w, &h));
    hdr[8] = 2; hdr[9] = hdr[10] = hdr[11] = 0; hdr[16] = 1;
    EXPECT_FALSE(RotateDib(&hdr[0], (int)hdr.size(), 1.0, 0, dib, &w, &h));
    hdr[16] = 0;
    EXPECT_TRUE(RotateDib(&hdr[0], (int)hdr.size(), 0.0, 0, dib, &w, &h));
    EXPECT_FALSE(RotateDib(&hdr[0], 50, 0.0, 0, dib, &w, &h));
}

// The rotation of a page by the nearest-pixel rule, written from the page's
// pixels (top row first, as Page holds them): every destination pixel (x, y)
// of the rotated bitmap, rows counted bottom-up as the bitmap stores them.
struct Rotated {
    int Width = 0, Height = 0;
    std::vector<std::vector<int>> Pixels;   // [y bottom-up][x]
};
Rotated RotateByHand(const Page &p, int degrees) {
    int w = p.Width, h = (int)p.Rows.size();
    float c = cosf((float)(degrees * 2 * 3.14159265358979323846 / 360));
    float s = sinf((float)(degrees * 2 * 3.14159265358979323846 / 360));
    int xs[3] = {(int)(-h * s), (int)(w * c - h * s), (int)(w * c)};
    int ys[3] = {(int)(h * c), (int)(h * c + w * s), (int)(w * s)};
    int minx = 0, miny = 0, maxx = xs[0], maxy = ys[0];
    for (int i = 0; i < 3; i++) {
        minx = std::min(minx, xs[i]);
        miny = std::min(miny, ys[i]);
        maxx = std::max(maxx, xs[i]);
        maxy = std::max(maxy, ys[i]);
    }
    Rotated r;
    r.Width = maxx - minx;
    r.Height = maxy - miny;
    r.Pixels.assign(r.Height, std::vector<int>(r.Width, 0));
    for (int y = 0; y < r.Height; y++)
        for (int x = 0; x < r.Width; x++) {
            int X = x + minx, Y = y + miny;
            int sx = (int)(X * c + Y * s), sy = (int)(Y * c - X * s);
            if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                r.Pixels[y][x] = p.Rows[h - 1 - sy][sx];   // source row sy counted bottom-up
        }
    return r;
}

// Pages whose width is not a multiple of 32 have rows of (width + 7) / 8
// bytes: every page of a document rotates from its own rows, the last one
// included, and gives what the rule gives.
TEST(Images, RotationUsesThePagesOwnRows) {
    std::mt19937 rng(11);
    std::vector<Page> pages = {RandomPage(rng, 24, 30, 1), RandomPage(rng, 1000, 61, 1),
                               RandomPage(rng, 1728, 40, 0), RandomPage(rng, 1000, 7, 1)};
    std::unique_ptr<BASEIMAGE> base = MakeBase(pages);
    AssertRecorder rec;
    for (int i = 0; i < (int)pages.size(); i++) {
        ASSERT_TRUE(base->SelectPage(i));
        for (int degrees : {0, 90, 180, 270, 30}) {
            STRINGBASE dib;
            int w = 0, h = 0;
            ASSERT_TRUE(base->GetRotatedPage(degrees, dib, &w, &h)) << "page " << i << " by " << degrees;
            Rotated want = RotateByHand(pages[i], degrees);
            ASSERT_EQ(w, want.Width);
            ASSERT_EQ(h, want.Height);
            int stride = (w + 31) / 32 * 4;
            ASSERT_EQ(dib.StrLen, 48 + stride * h);
            const unsigned char *bits = (const unsigned char *)dib.Buffer + 48;
            int wrong = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    if (((bits[y * stride + x / 8] >> (7 - x % 8)) & 1) != want.Pixels[y][x])
                        wrong++;
            EXPECT_EQ(wrong, 0) << "page " << i << " (" << pages[i].Width << " wide) by " << degrees;
        }
    }
    EXPECT_EQ(rec.Count(), 0u);
}

// A page that cannot be rotated is a logged failure, never a report.
TEST(Images, UnrotatablePageFailsQuietly) {
    AssertRecorder rec;
    STRINGBASE dib;
    int w = 0, h = 0;
    BASEIMAGE empty("IMAGE BASE:", 4096);
    EXPECT_FALSE(empty.GetRotatedPage(90, dib, &w, &h));
    // A page whose size field claims more rows than its bytes hold.
    std::unique_ptr<BASEIMAGE> base = MakeBase({BlankPage(1000, 10, 1)});
    unsigned char *d = (unsigned char *)base->DataBuffer().Buffer;
    d[22] = 200;
    EXPECT_FALSE(base->GetRotatedPage(90, dib, &w, &h));
    EXPECT_EQ(rec.Count(), 0u);
}

// ---- encoder: exact bytes ----------------------------------------------------------------

TEST(Sff, BlankFinePage) {
    Bytes got = Encode({BlankPage(1728, 2291, 1)});
    Bytes want = DocHeader();
    Add(want, PageHeader(1728, 1));
    Add(want, Bytes(61, 253));
    Add(want, Bytes{254, 0});
    EXPECT_EQ(got, want);
    // Decoding keeps the written lines only.
    std::vector<Page> back = Decode(got);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Rows.size(), 2257u);
}

TEST(Sff, CodedRows) {
    struct Case {
        const char *Name;
        int BlackFrom, BlackTo;   // black pixels [from, to)
        std::string Bits;
    } cases[] = {
        {"single pixel", 0, 1, std::string("00110101") + "010" + "011000" + "00110100"},
        {"left half", 0, 864, std::string("00110101") + "0000001001101" + "000001101010" + "011010010" + "00011011"},
        {"right end", 1727, 1728, std::string("011000") + "00110100" + "010"},
        {"whole row", 0, 1728, std::string("00110101") + "0000001100101" + "0000110111"},
        {"long white", 100, 101, std::string("11011") + "00010101" + "010" + "010011010" + "0100100"},
    };
    for (const Case &c : cases) {
        Page p = BlankPage(1728, 5, 1);
        for (int x = c.BlackFrom; x < c.BlackTo; x++)
            p.Rows[3][x] = 1;
        Bytes want = DocHeader();
        Add(want, PageHeader(1728, 1));
        want.push_back(216 + 3);   // three blank rows before it
        Add(want, Record(Pack(c.Bits)));
        Add(want, Bytes{254, 0});   // the last blank row is not written
        EXPECT_EQ(Encode({p}), want) << c.Name;
    }
}

TEST(Sff, BlankRunsAndLongRecords) {
    struct Case {
        int Blanks;
        Bytes Prefix;
    } cases[] = {{1, {217}}, {36, {252}}, {37, {253}}, {38, {253, 217}}, {74, {253, 253}}, {75, {253, 253, 217}}};
    Bytes coded = Pack(std::string("00110101") + "010" + "011000" + "00110100");
    for (const Case &c : cases) {
        Page p = BlankPage(1728, c.Blanks + 1, 1);
        p.Rows[c.Blanks][0] = 1;
        Bytes want = DocHeader();
        Add(want, PageHeader(1728, 1));
        Add(want, c.Prefix);
        Add(want, Record(coded));
        Add(want, Bytes{254, 0});
        EXPECT_EQ(Encode({p}), want) << c.Blanks;
    }
    // Alternating pixels: 1728 runs of 1 make 972 bytes, written behind 0 and the count.
    Page p = BlankPage(1728, 1, 1);
    std::string bits;
    for (int x = 0; x < 1728; x++) {
        p.Rows[0][x] = x % 2;
        bits += x % 2 ? "010" : "000111";
    }
    Bytes got = Encode({p});
    Bytes want = DocHeader();
    Add(want, PageHeader(1728, 1));
    Bytes rec = Record(Pack(bits));
    ASSERT_EQ(rec[0], 0);
    Add(want, rec);
    Add(want, Bytes{254, 0});
    EXPECT_EQ(got, want);
}

TEST(Sff, NormalResolution) {
    Page p = BlankPage(1728, 2291, 0);
    for (int y = 0; y < 2291; y++)
        p.Rows[y][y % 1728] = 1;
    Bytes sff = Encode({p});
    EXPECT_EQ(sff[20 + 2], 0);   // normal resolution in the page header
    std::vector<Page> ref = ReferenceDecode(sff);
    ASSERT_EQ(ref.size(), 1u);
    EXPECT_EQ(ref[0].Rows.size(), 1146u);
    std::vector<Page> back = Decode(sff);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Rows.size(), 2292u);
    ExpectSamePages({Expected(p)}, back);
}

TEST(Sff, NarrowPageIsReportedAndEncoded) {
    AssertRecorder rec;
    Page p = BlankPage(100, 2, 1);
    p.Rows[0][50] = 1;
    Bytes sff = Encode({p});
    ASSERT_EQ(rec.CountOf("width>=1728"), 1u);
    EXPECT_EQ(rec.Reports()[0].Quiet, 1) << "a received fax must not ask the user";
    ExpectSamePages({Expected(p)}, Decode(sff));
    // A page the decoder itself made from a narrow received fax.
    rec.Clear();
    std::unique_ptr<BASEIMAGE> narrow = DecodeBase(sff);
    SFFIMAGE again("IMAGE SFF:", 4096);
    again.FromBase(narrow.get());
    EXPECT_EQ(Bytes(again.Bytes(), again.Bytes() + again.Length()), sff);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].Quiet, 1);
}

// A page wider than any fax (a bitmap from a file) has white runs beyond the
// longest code: coded with repeated make-up codes, reported without a question.
TEST(Sff, RunsBeyondTheLongestCodeAreReportedQuietly) {
    AssertRecorder rec;
    Page p = BlankPage(3000, 1, 1);
    p.Rows[0][2999] = 1;
    Bytes sff = Encode({p});
    ASSERT_GE(rec.CountOf("FALSE"), 1u);
    for (const auto &r : rec.Reports())
        EXPECT_EQ(r.Quiet, 1) << r.Condition;
    // White 2560 + 439 (two make-up codes and a terminating one), then black 1.
    std::vector<Page> back = ReferenceDecode(sff);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0].Width, 3000);
    ASSERT_EQ(back[0].Rows.size(), 1u);
    EXPECT_EQ(back[0].Rows[0], p.Rows[0]);
}

// ---- round trips ------------------------------------------------------------------------

TEST(Sff, RandomRoundTrips) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 12; round++) {
        std::vector<Page> pages;
        int count = 1 + (int)(rng() % 3);
        for (int i = 0; i < count; i++) {
            static const int widths[] = {1728, 2048, 2432};
            pages.push_back(RandomPage(rng, widths[rng() % 3], 1 + (int)(rng() % 120), (int)(rng() % 2)));
        }
        Bytes sff = Encode(pages);
        std::vector<Page> want;
        for (const Page &p : pages)
            want.push_back(Expected(p));
        ExpectSamePages(want, Decode(sff));

        // The independent reading: the coded rows, single, trailing blanks dropped.
        std::vector<Page> ref = ReferenceDecode(sff);
        ASSERT_EQ(ref.size(), pages.size());
        for (size_t i = 0; i < pages.size(); i++) {
            std::vector<std::vector<int>> taken = Coded(pages[i]);
            EXPECT_EQ(ref[i].Width, pages[i].Width);
            ASSERT_EQ(ref[i].Rows.size(), taken.size()) << "round " << round << " page " << i;
            for (size_t y = 0; y < taken.size(); y++)
                ASSERT_EQ(ref[i].Rows[y], taken[y]) << "round " << round << " page " << i << " row " << y;
        }
    }
}

#ifdef ONDEL_TEST_LIBTIFF
// ---- against libtiff's Modified Huffman codec ----------------------------------------------
//
// An SFF line record holds one row coded as in a TIFF of compression 2
// (Modified Huffman, every row from a byte boundary, no end-of-line codes),
// least significant bit first. A TIFF of one row per strip carries exactly
// those bytes (most significant bit first) as its raw strips, so libtiff's
// codec reads what our encoder writes and writes what our decoder reads.

unsigned char Reversed(unsigned char b) {
    unsigned char r = 0;
    for (int i = 0; i < 8; i++)
        if (b & (1 << i))
            r |= (unsigned char)(0x80 >> i);
    return r;
}

Bytes ReversedBytes(const Bytes &b) {
    Bytes r(b.size());
    for (size_t i = 0; i < b.size(); i++)
        r[i] = Reversed(b[i]);
    return r;
}

// The rows of each page of an SFF file as their coded bytes (as stored,
// least significant bit first); an empty entry is a blank row of a skip
// record. Walks the records by hand; only what our encoder writes.
struct SffPage {
    int Width = 0;
    int Fine = 0;
    std::vector<Bytes> Lines;
};
std::vector<SffPage> SffLines(const Bytes &d) {
    std::vector<SffPage> pages;
    size_t pos = Get16(&d[10]);
    while (pos < d.size()) {
        int b = d[pos];
        if (b == 254) {
            int n = d[pos + 1];
            if (n == 0)
                break;
            SffPage p;
            p.Fine = d[pos + 2];
            p.Width = (int)Get16(&d[pos + 6]);
            pages.push_back(p);
            pos += 2 + (size_t)n;
        } else if (b >= 217 && b <= 253) {
            for (int k = 0; k < b - 216; k++)
                pages.back().Lines.push_back(Bytes());
            pos++;
        } else {
            size_t n = (size_t)b, at = pos + 1;
            if (b == 0) {
                n = Get16(&d[pos + 1]);
                at = pos + 3;
            }
            pages.back().Lines.push_back(Bytes(d.begin() + (long)at, d.begin() + (long)(at + n)));
            pos = at + n;
        }
    }
    return pages;
}

// A TIFF of Modified Huffman rows, one row per strip.
TIFF *NewMhTiff(const char *path, int width, int rows) {
    TIFF *t = TIFFOpen(path, "w");
    if (!t)
        return nullptr;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    return t;
}

// libtiff's coding of one row (most significant bit first).
Bytes LibtiffRow(const std::vector<int> &row) {
    int width = (int)row.size();
    TIFF *t = NewMhTiff("row.tif", width, 1);
    EXPECT_NE(t, nullptr);
    if (!t)
        return Bytes();
    Bytes packed((size_t)(width + 7) / 8, 0);
    for (int x = 0; x < width; x++)
        if (row[x])
            packed[x / 8] |= (unsigned char)(0x80 >> (x % 8));
    EXPECT_EQ(TIFFWriteScanline(t, &packed[0], 0, 0), 1);
    TIFFClose(t);
    t = TIFFOpen("row.tif", "r");
    Bytes raw((size_t)TIFFRawStripSize(t, 0));
    EXPECT_EQ(TIFFReadRawStrip(t, 0, raw.data(), (tmsize_t)raw.size()), (tmsize_t)raw.size());
    TIFFClose(t);
    return raw;
}

// libtiff's reading of rows given as coded bytes (most significant bit first).
std::vector<std::vector<int>> LibtiffRead(int width, const std::vector<Bytes> &coded) {
    std::vector<std::vector<int>> rows;
    TIFF *t = NewMhTiff("rows.tif", width, (int)coded.size());
    EXPECT_NE(t, nullptr);
    if (!t)
        return rows;
    for (size_t y = 0; y < coded.size(); y++) {
        Bytes c = coded[y];
        EXPECT_EQ(TIFFWriteRawStrip(t, (uint32_t)y, c.data(), (tmsize_t)c.size()), (tmsize_t)c.size()) << y;
    }
    TIFFClose(t);
    t = TIFFOpen("rows.tif", "r");
    Bytes packed((size_t)TIFFScanlineSize(t));
    for (size_t y = 0; y < coded.size(); y++) {
        EXPECT_EQ(TIFFReadScanline(t, packed.data(), (uint32_t)y, 0), 1) << "row " << y;
        std::vector<int> r((size_t)width);
        for (int x = 0; x < width; x++)
            r[x] = (packed[x / 8] >> (7 - x % 8)) & 1;
        rows.push_back(r);
    }
    TIFFClose(t);
    return rows;
}

// Pages whose rows exercise every code: random runs, single pixels at both
// edges, alternating pixels, whole black rows, runs of make-up length.
std::vector<Page> CodecPages() {
    std::mt19937 rng(4711);
    std::vector<Page> pages;
    for (int width : {1728, 2048, 2432}) {
        pages.push_back(RandomPage(rng, width, 60, 1));
        Page p = BlankPage(width, 8, 1);
        p.Rows[0][0] = 1;
        p.Rows[1][width - 1] = 1;
        for (int x = 0; x < width; x++) {
            p.Rows[2][x] = x % 2;
            p.Rows[3][x] = 1;
            p.Rows[4][x] = x >= 64 && x < 64 + 1728 + 63;
            p.Rows[5][x] = x >= width - 2561 / 2;
        }
        pages.push_back(p);
    }
    pages.push_back(RandomPage(rng, 1728, 40, 0));
    return pages;
}

TEST(SffLibtiff, LibtiffReadsWhatOurEncoderWrites) {
    for (const Page &page : CodecPages()) {
        SCOPED_TRACE(page.Width);
        Bytes sff = Encode({page});
        std::vector<SffPage> pages = SffLines(sff);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].Width, page.Width);
        EXPECT_EQ(pages[0].Fine, page.Fine);
        std::vector<Bytes> coded;
        Bytes white = LibtiffRow(std::vector<int>((size_t)page.Width, 0));
        for (const Bytes &line : pages[0].Lines)
            coded.push_back(line.empty() ? white : ReversedBytes(line));
        std::vector<std::vector<int>> taken = Coded(page);
        ASSERT_EQ(coded.size(), taken.size());
        std::vector<std::vector<int>> read = LibtiffRead(page.Width, coded);
        ASSERT_EQ(read.size(), taken.size());
        for (size_t y = 0; y < taken.size(); y++)
            ASSERT_EQ(read[y], taken[y]) << "row " << y;
    }
}

TEST(SffLibtiff, OurDecoderReadsWhatLibtiffWrites) {
    for (const Page &page : CodecPages()) {
        SCOPED_TRACE(page.Width);
        Bytes sff = DocHeader();
        Add(sff, PageHeader(page.Width, page.Fine));
        for (size_t y = 0; y < page.Rows.size(); y += page.Fine ? 1 : 2)
            Add(sff, Record(ReversedBytes(LibtiffRow(page.Rows[y]))));
        Add(sff, Bytes{254, 0});
        Page want = page;
        want.Rows.clear();
        for (size_t y = 0; y < page.Rows.size(); y += page.Fine ? 1 : 2)
            for (int k = 0; k < (page.Fine ? 1 : 2); k++)
                want.Rows.push_back(page.Rows[y]);
        ExpectSamePages({want}, Decode(sff));
    }
}
#endif

// ---- decoder: records and mended faults ------------------------------------------------------

// A document of one 1728 page with the given records, without the end record.
Bytes Doc(const std::vector<Bytes> &records, int fine = 1) {
    Bytes d = DocHeader();
    Add(d, PageHeader(1728, fine));
    for (const Bytes &r : records)
        Add(d, r);
    return d;
}

std::vector<int> SinglePixelRow(int x) {
    std::vector<int> r(1728, 0);
    r[x] = 1;
    return r;
}

TEST(Sff, DecoderRecords) {
    Bytes pixel0 = Pack(std::string("00110101") + "010" + "011000" + "00110100");
    std::vector<int> blank(1728, 0);

    // The 0 escape with the count 300: the coded line, then padding bytes.
    Bytes escaped = {0, 44, 1};
    Add(escaped, pixel0);
    escaped.resize(3 + 300, 0);
    std::vector<Page> got = Decode(Doc({escaped, Bytes{254, 0}}));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].Rows.size(), 1u);
    EXPECT_EQ(got[0].Rows[0], SinglePixelRow(0));

    // 255 0 is a blank line; 255 with a length skips that many bytes.
    got = Decode(Doc({Bytes{255, 0}, Bytes{255, 3, 1, 2, 3}, Record(pixel0), Bytes{254, 0}}));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].Rows.size(), 2u);
    EXPECT_EQ(got[0].Rows[0], blank);
    EXPECT_EQ(got[0].Rows[1], SinglePixelRow(0));

    // Two documents joined without the end record: the first page loses its lines.
    Bytes second = DocHeader();
    Add(second, PageHeader(2048, 1));
    Add(second, Record(pixel0));
    Add(second, Bytes{254, 0});
    Bytes joined = Doc({Record(pixel0), Bytes{220}});
    Add(joined, second);
    got = Decode(joined);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Width, 2048);
    ASSERT_EQ(got[0].Rows.size(), 1u);
    EXPECT_EQ(got[0].Rows[0][0], 1);

    // A decoder error keeps the line so far and the page, and ends decoding.
    Bytes broken = Pack(std::string("00110101") + "010" + "000000000000000");
    Bytes doc = Doc({Record(pixel0), Record(broken), Record(pixel0), PageHeader(1728, 1), Record(pixel0),
                     Bytes{254, 0}});
    got = Decode(doc);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].Rows.size(), 2u);
    EXPECT_EQ(got[0].Rows[1], SinglePixelRow(0));

    // An empty document gives no pages and no report.
    AssertRecorder rec;
    EXPECT_TRUE(Decode(Bytes()).empty());
    EXPECT_EQ(rec.Count(), 0u);
}

// The decoder on lines that are cut anywhere or run into bits that begin no
// code: what it keeps must match the rule read bit by bit (a complete code is
// taken, a code cut short by the end of the line is dropped, bits that begin
// no code end the decoding), wherever in the line that happens.
TEST(Sff, LinesCutOrBrokenAtEveryBit) {
    static const CodeMap codes;
    std::set<std::string> prefixes[2];
    for (int c = 0; c < 2; c++)
        for (auto &kv : codes.Colour[c])
            for (size_t k = 1; k < kv.first.size(); k++)
                prefixes[c].insert(kv.first.substr(0, k));
    // The row the rule gives, and whether it ends the decoding.
    auto model = [&](const std::string &bits, bool *error) {
        std::vector<int> row(1728, 0);
        std::string code;
        int colour = 0, pos = 0;
        *error = false;
        for (size_t i = 0; i < bits.size() && pos < 1728; i++) {
            code += bits[i];
            auto it = codes.Colour[colour].find(code);
            if (it != codes.Colour[colour].end()) {
                for (int k = 0; k < it->second.first && pos + k < 1728; k++)
                    row[pos + k] = colour;
                pos += it->second.first;
                if (it->second.second)
                    colour ^= 1;
                code.clear();
            } else if (!prefixes[colour].count(code)) {
                *error = true;
                break;
            }
        }
        return row;
    };
    std::mt19937 rng(4711);
    Bytes pixel0 = Pack(std::string("00110101") + "010" + "011000" + "00110100");
    int errors = 0, clean = 0;
    for (int round = 0; round < 8; round++) {
        Page p = RandomPage(rng, 1728, 1, 1);
        p.Rows[0][rng() % 1728] = 1;
        Bytes full = Encode({p});
        // The coded line of the only row, as bits.
        std::string line;
        Bytes coded(full.begin() + 38 + (full[38] == 0 ? 3 : 1), full.end() - 2);
        for (size_t i = 0; i < coded.size() * 8; i++)
            line += ((coded[i / 8] >> (i % 8)) & 1) ? '1' : '0';
        for (size_t cut = 0; cut <= line.size(); cut += 1 + rng() % 3) {
            std::string bits = line.substr(0, cut);
            for (int k = rng() % 30; k > 0; k--)
                bits += (rng() % 4 == 0) ? '1' : '0';
            Bytes packed = Pack(bits);
            if (packed.empty())
                continue;   // a record byte 0 is the escape, not an empty line
            std::string padded = bits;
            padded.resize(packed.size() * 8, '0');
            bool error = false;
            std::vector<int> want = model(padded, &error);
            std::vector<Page> got = Decode(Doc({Record(packed), Record(pixel0), Bytes{254, 0}}));
            ASSERT_EQ(got.size(), 1u) << round << " " << cut;
            ASSERT_EQ(got[0].Rows.size(), error ? 1u : 2u) << round << " " << cut << " " << bits;
            ASSERT_EQ(got[0].Rows[0], want) << round << " " << cut << " " << bits;
            (error ? errors : clean)++;
        }
    }
    // Both outcomes were met many times.
    EXPECT_GT(errors, 30) << clean;
    EXPECT_GT(clean, 30);
}

TEST(Sff, LongPageHeaderIsSkippedByItsLength) {
    Bytes pixel0 = Pack(std::string("00110101") + "010" + "011000" + "00110100");
    for (int extra : {0, 1, 5, 30}) {
        Bytes d = DocHeader();
        Bytes head = PageHeader(1728, 1);
        head[1] = (unsigned char)(16 + extra);
        Add(d, head);
        // Extra header bytes that would read as records (a 253 run and a line).
        for (int i = 0; i < extra; i++)
            d.push_back(i % 2 ? 253 : 3);
        Add(d, Record(pixel0));
        Add(d, Bytes{254, 0});
        std::vector<Page> got = Decode(d);
        ASSERT_EQ(got.size(), 1u) << extra;
        ASSERT_EQ(got[0].Rows.size(), 1u) << extra;
        EXPECT_EQ(got[0].Rows[0], SinglePixelRow(0)) << extra;
    }
}

TEST(Sff, HostileSizesAreRefused) {
    AssertRecorder rec;
    Bytes pixel0 = Pack(std::string("00110101") + "010" + "011000" + "00110100");
    // Widths beyond fax lines, and none at all.
    for (int width : {0, 2433, 4096, 65535}) {
        Bytes d = DocHeader();
        Add(d, PageHeader(width, 1));
        Add(d, Record(pixel0));
        Add(d, Bytes(900, 253));
        Add(d, Bytes{254, 0});
        EXPECT_TRUE(Decode(d).empty()) << width;
    }
    // A header too short to hold the line length.
    Bytes d = DocHeader();
    Add(d, Bytes{254, 4, 1, 0, 0, 0});
    Add(d, Record(pixel0));
    EXPECT_TRUE(Decode(d).empty());

    // More lines than a page may hold: the page ends at the limit, decoding ends.
    Bytes blanks(SFF_MAXLINES / 37 + 10, 253);
    struct Case {
        Bytes Sff;
        int Rows;
    } cases[] = {
        {Doc({blanks, Record(pixel0), PageHeader(1728, 1), Record(pixel0), Bytes{254, 0}}), SFF_MAXLINES},
        {Doc({blanks, Bytes{254, 0}}, 0), SFF_MAXLINES * 2},   // normal resolution: rows doubled
    };
    for (const Case &c : cases) {
        std::unique_ptr<BASEIMAGE> base = DecodeBase(c.Sff);
        EXPECT_EQ(base->GetPageCount(), 1);
        EXPECT_EQ(base->GetHeight(), c.Rows);
    }
    EXPECT_EQ(rec.Count(), 0u);
}

TEST(Sff, DocumentSizeIsBounded) {
    AssertRecorder rec;
    // Pages of the greatest size a page may have: the whole pages below the
    // limit are kept, then decoding ends.
    Bytes d = DocHeader();
    Bytes page = PageHeader(SFF_MAXWIDTH, 0);
    Add(page, Bytes(SFF_MAXLINES / 37, 253));
    page.push_back((unsigned char)(216 + SFF_MAXLINES % 37));
    long long pagesize = 62 + 2LL * SFF_MAXLINES * (SFF_MAXWIDTH / 8);
    int fit = (int)(SFF_MAXDECODEDBYTES / pagesize);
    for (int i = 0; i < fit + 2; i++)
        Add(d, page);
    Add(d, Bytes{254, 0});
    std::unique_ptr<BASEIMAGE> base = DecodeBase(d);
    EXPECT_EQ(base->GetPageCount(), fit);
    EXPECT_EQ(base->Length(), fit * pagesize);
    EXPECT_EQ(base->GetHeight(), 2 * SFF_MAXLINES);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST(Sff, TruncatedFilesAtEveryLength) {
    AssertRecorder rec;
    std::mt19937 rng(99);
    Page a = RandomPage(rng, 1728, 6, 1);
    Page b = RandomPage(rng, 1728, 4, 0);
    a.Rows[0][5] = 1;
    Bytes full = Encode({a, b});
    for (size_t len = 0; len < full.size(); len++) {
        Bytes cut(full.begin(), full.begin() + len);
        // Heap copies of exactly the cut length, so a read past the end is seen.
        std::vector<Page> got = Decode(cut);
        EXPECT_LE(got.size(), 2u) << len;
        for (const Page &p : got)
            EXPECT_EQ(p.Width, 1728) << len;
        // The same bytes followed by the rest of the file, or by other bytes,
        // in the buffer behind the data decode the same.
        Bytes slack = full;
        for (size_t i = len; i < slack.size(); i++)
            slack[i] = (unsigned char)(i * 37 + 11);
        ASSERT_NO_FATAL_FAILURE(ExpectSamePages(got, DecodeWithSlack(full, (int)len))) << len;
        ASSERT_NO_FATAL_FAILURE(ExpectSamePages(got, DecodeWithSlack(slack, (int)len))) << len;
    }
    EXPECT_EQ(rec.Count(), 0u);
    ExpectSamePages({Expected(a), Expected(b)}, Decode(full));
}

// ---- text pages ------------------------------------------------------------------------

TEST(TextPages, FontFromFormat) {
    struct Case {
        const char *Format;
        const char *Face;
        int Points;
        int Bold;
    } cases[] = {
        {"IMAGE TEXT:", "Arial", 12, 1},
        {"IMAGE TEXT", "Arial", 12, 1},
        {"IMAGE TEXT:Courier New.10.0", "Courier New", 10, 0},
        {"IMAGE TEXT:.14", "Arial", 14, 1},
        {"IMAGE TEXT:..0", "Arial", 12, 0},
        {"IMAGE TEXT:Lucida Console..", "Lucida Console", 12, 1},
        {"IMAGE TEXT:Times:Roman.9.2", "Times:Roman", 9, 1},
        // Sizes that are no sensible number of points take the default.
        {"IMAGE TEXT:Arial.0.1", "Arial", 12, 1},
        {"IMAGE TEXT:Arial.-5.1", "Arial", 12, 1},
        {"IMAGE TEXT:Arial.99999999999.1", "Arial", 12, 1},
        {"IMAGE TEXT:Arial.1000.1", "Arial", 1000, 1},
    };
    for (const Case &c : cases) {
        TEXTPAGEFONT font;
        GetTextPageFont(c.Format, &font);
        EXPECT_STREQ(font.Face.Buffer, c.Face) << c.Format;
        EXPECT_EQ(font.Points, c.Points) << c.Format;
        EXPECT_EQ(font.Bold, c.Bold) << c.Format;
    }
}

TEST(TextPages, LinesAsDrawn) {
    struct Case {
        const char *Line;
        const char *Drawn;
    } cases[] = {
        {"a\tb", "a    b"},
        {"\t\tx", "        x"},
        {"abc  \t ", "abc"},
        {"\r\rabc\r", "abc"},
        {"abc \r", "abc"},
        {" \t", ""},
        {"", ""},
        // Only the ends lose their carriage returns.
        {"a\rb", "a\rb"},
    };
    for (const Case &c : cases) {
        STRING drawn = PrepareTextLine(c.Line, (int)strlen(c.Line));
        EXPECT_EQ(std::string(drawn.Buffer ? drawn.Buffer : "", drawn.StrLen), c.Drawn) << c.Line;
    }
}

// A text of count lines "line N" joined by line feeds.
STRING NumberedLines(int count, const char *tail = "") {
    std::string t;
    for (int i = 0; i < count; i++)
        t += (i ? "\n" : "") + ("line " + std::to_string(i));
    t += tail;
    STRING s;
    s.Make((int)t.size(), t.data());
    return s;
}

TEST(TextPages, LayoutSteps) {
    // A character height of 32 gives a step of 38 and 54 lines on a page.
    TEXTLAYOUT layout;
    LayoutTextPages(NumberedLines(55), 32, &layout);
    EXPECT_EQ(layout.Pages, 2);
    EXPECT_EQ(layout.LinesLeftOut, 0);
    ASSERT_EQ(layout.Lines.size(), 55u);
    for (int i = 0; i < 54; i++) {
        EXPECT_EQ(layout.Lines[i].Page, 0) << i;
        EXPECT_EQ(layout.Lines[i].Y, 154 + 38 * i) << i;
    }
    // The line that brings y to 2176 or beyond is the last of its page.
    EXPECT_LT(layout.Lines[52].Y + 38, 2176);
    EXPECT_GE(layout.Lines[53].Y + 38, 2176);
    EXPECT_EQ(layout.Lines[54].Page, 1);
    EXPECT_EQ(layout.Lines[54].Y, 154);
    EXPECT_STREQ(layout.Lines[54].Text.Buffer, "line 54");

    // Lines per page for other heights: (2176 - 154) / step, rounded up.
    for (int height : {1, 2, 13, 31, 40, 100, 2021, 5000}) {
        int step = height + height / 5;
        int perpage = (2022 + step - 1) / step;
        LayoutTextPages(NumberedLines(perpage * 3 + 1), height, &layout);
        EXPECT_EQ(layout.Pages, 4) << height;
        EXPECT_EQ(layout.Lines[perpage - 1].Page, 0) << height;
        EXPECT_EQ(layout.Lines[perpage].Page, 1) << height;
        EXPECT_EQ(layout.Lines[perpage].Y, 154) << height;
    }
    // A height of 0 (no font at all) still moves on.
    LayoutTextPages(NumberedLines(3), 0, &layout);
    EXPECT_EQ(layout.Lines[2].Y, 156);
}

TEST(TextPages, LayoutOfEmptyAndEndingTexts) {
    TEXTLAYOUT layout;
    struct Case {
        const char *Text;
        int Length;      // -1: strlen
        size_t Lines;
        int Pages;
    } cases[] = {
        {"", -1, 1, 1},
        {"\n", -1, 2, 1},
        {"a", -1, 1, 1},
        {"a\n", -1, 2, 1},
        {"a\n\nb", -1, 3, 1},
        // The text ends at a zero byte.
        {"a\0b\nc", 5, 1, 1},
    };
    for (const Case &c : cases) {
        STRING s;
        s.Make(c.Length < 0 ? (int)strlen(c.Text) : c.Length, c.Text);
        LayoutTextPages(s, 32, &layout);
        EXPECT_EQ(layout.Lines.size(), c.Lines) << c.Text;
        EXPECT_EQ(layout.Pages, c.Pages) << c.Text;
    }
    // No buffer at all is the empty text.
    STRINGBASE none;
    LayoutTextPages(none, 32, &layout);
    EXPECT_EQ(layout.Lines.size(), 1u);
    EXPECT_EQ(layout.Pages, 1);
    // 54 lines fill the page exactly: no empty page behind them, but a line
    // feed behind the last line starts one.
    LayoutTextPages(NumberedLines(54), 32, &layout);
    EXPECT_EQ(layout.Pages, 1);
    LayoutTextPages(NumberedLines(54, "\n"), 32, &layout);
    EXPECT_EQ(layout.Pages, 2);
}

TEST(TextPages, PageLimit) {
    const int full = TEXTPAGE_MAXPAGES * 54;
    struct Case {
        int Lines;
        const char *Tail;
        int Pages;
        int LeftOut;
    } cases[] = {
        {full, "", 64, 0},
        // Blank lines beyond the last page lose nothing.
        {full, "\n", 64, 0},
        {full, "\n \t\r\n\n", 64, 0},
        {full + 1, "", 64, 1},
        {full, "\n\n\nlast", 64, 1},
        {full + 500, "\n", 64, 500},
    };
    for (const Case &c : cases) {
        TEXTLAYOUT layout;
        LayoutTextPages(NumberedLines(c.Lines, c.Tail), 32, &layout);
        EXPECT_EQ(layout.Pages, c.Pages) << c.Lines << " " << c.Tail;
        EXPECT_EQ(layout.LinesLeftOut, c.LeftOut) << c.Lines << " " << c.Tail;
        EXPECT_EQ(layout.Lines.size(), (size_t)full) << c.Lines;
        EXPECT_EQ(layout.Lines.back().Page, 63);
    }
    // A huge text of line feeds walks in linear time and keeps only what fits.
    std::string many(4 * 1024 * 1024, '\n');
    STRING s;
    s.Make((int)many.size(), many.data());
    TEXTLAYOUT layout;
    LayoutTextPages(s, 32, &layout);
    EXPECT_EQ(layout.Pages, 64);
    EXPECT_EQ(layout.LinesLeftOut, 0);
    EXPECT_EQ(layout.Lines.size(), (size_t)full);
}

}   // namespace
