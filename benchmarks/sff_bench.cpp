// SFF fax coding speed: encodes and decodes a dense A4 page at fine
// resolution (1728 x 2287 pixels) with the SFF coder of the page images and,
// in the same run on the same page, with libtiff's CCITT Group 3 coder in its
// one-dimensional (Modified Huffman) form. Prints milliseconds per page, best
// of several rounds, and checks that our decoder gives the page back exactly.
//
//   sff_bench [rounds]      (default 20)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include <tiffio.h>

#include "merrow/media/images.h"

namespace {

const int kWidth = 1728, kHeight = 2287, kRowBytes = kWidth / 8;

typedef std::vector<unsigned char> Bytes;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SetPixels(Bytes &rows, int y, int x0, int x1) {
    for (int x = x0; x < x1 && x < kWidth; x++)
        rows[(size_t)y * kRowBytes + x / 8] |= (unsigned char)(0x80 >> (x % 8));
}

// A page of typed text, top row first: lines of 30-pixel glyph cells (strokes
// of 2 to 5 pixels, serifs, gaps between words) with 10 blank rows between
// them, inside margins of 120 pixels. Dense: the whole page is written.
Bytes TextPage(unsigned seed) {
    std::mt19937 rng(seed);
    Bytes rows((size_t)kRowBytes * kHeight, 0);
    for (int top = 100; top + 32 < kHeight - 100; top += 40) {
        int x = 120;
        while (x < kWidth - 140) {
            if (rng() % 7 == 0) {   // a blank between words
                x += 18;
                continue;
            }
            // A glyph: two or three vertical strokes and one or two bars.
            int cell = 18, strokes = 2 + rng() % 2;
            for (int s = 0; s < strokes; s++) {
                int sx = x + 1 + (int)(rng() % (cell - 5)), w = 2 + (int)(rng() % 4);
                int y0 = top + (int)(rng() % 8), y1 = top + 22 + (int)(rng() % 8);
                for (int y = y0; y < y1; y++)
                    SetPixels(rows, y, sx, sx + w);
            }
            for (int b = 0, bars = 1 + rng() % 2; b < bars; b++) {
                int y = top + (int)(rng() % 28);
                for (int k = 0; k < 3; k++)
                    SetPixels(rows, y + k, x + 1, x + cell - 2);
            }
            x += cell;
        }
    }
    // A dashed rule on the last rows: the encoder leaves out blank rows at the
    // end of a page, so the page keeps its full length through the coders.
    for (int y = kHeight - 2; y < kHeight; y++)
        for (int x = 0; x < kWidth; x += 16)
            SetPixels(rows, y, x, x + 8);
    return rows;
}

// The page as a BASE image (rows bottom-up).
void MakeBase(const Bytes &rows, BASEIMAGE &base) {
    Bytes bottomup(rows.size());
    for (int y = 0; y < kHeight; y++)
        memcpy(&bottomup[(size_t)(kHeight - 1 - y) * kRowBytes], &rows[(size_t)y * kRowBytes], kRowBytes);
    base.AppendPage(kWidth, kHeight, 1, &bottomup[0]);
}

// ---- libtiff on a memory file ------------------------------------------------------------

struct MemFile {
    Bytes Data;
    toff_t Pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
    MemFile *f = (MemFile *)h;
    if (f->Pos >= f->Data.size())
        return 0;
    tsize_t avail = (tsize_t)(f->Data.size() - f->Pos);
    if (n > avail)
        n = avail;
    memcpy(buf, &f->Data[f->Pos], (size_t)n);
    f->Pos += n;
    return n;
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
    MemFile *f = (MemFile *)h;
    if (f->Pos + n > f->Data.size())
        f->Data.resize(f->Pos + n);
    memcpy(&f->Data[f->Pos], buf, (size_t)n);
    f->Pos += n;
    return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    MemFile *f = (MemFile *)h;
    if (whence == SEEK_CUR)
        off += f->Pos;
    else if (whence == SEEK_END)
        off += f->Data.size();
    f->Pos = off;
    return off;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return ((MemFile *)h)->Data.size(); }
int MemMap(thandle_t, tdata_t *, toff_t *) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF *OpenMem(MemFile &f, const char *mode) {
    f.Pos = 0;
    return TIFFClientOpen("page", mode, (thandle_t)&f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                          MemUnmap);
}

// One page as a single strip: Group 3, one-dimensional coding, min-is-white
// (bit 1 black, as in our pages), the leftmost pixel in the high bit.
void TiffEncode(const Bytes &rows, MemFile &f, uint16_t compression) {
    f.Data.clear();
    TIFF *t = OpenMem(f, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);   // 1-D: Modified Huffman with EOLs
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0);
    if (TIFFWriteEncodedStrip(t, 0, (void *)&rows[0], (tmsize_t)rows.size()) < 0) {
        fprintf(stderr, "libtiff: encoding failed\n");
        exit(1);
    }
    TIFFClose(t);
}

void TiffDecode(MemFile &f, Bytes &rows) {
    TIFF *t = OpenMem(f, "r");
    if (!t || TIFFReadEncodedStrip(t, 0, &rows[0], (tmsize_t)rows.size()) < 0) {
        fprintf(stderr, "libtiff: decoding failed\n");
        exit(1);
    }
    TIFFClose(t);
}

struct Timing {
    double Best = 1e300, Sum = 0;
    int Count = 0;
    void Add(double ms) {
        Best = std::min(Best, ms);
        Sum += ms;
        Count++;
    }
};

void Row(const char *coder, const Timing &enc, const Timing &dec, size_t bytes) {
    printf("%-34s %9.3f %9.3f %9.3f %9.3f %9zu\n", coder, enc.Best, enc.Sum / enc.Count, dec.Best,
           dec.Sum / dec.Count, bytes);
}

}   // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 20;
    if (rounds < 1)
        rounds = 1;
    TIFFSetWarningHandler(NULL);
    Bytes rows = TextPage(20240611);
    size_t black = 0;
    for (unsigned char b : rows)
        black += __builtin_popcount(b);
    BASEIMAGE base("IMAGE BASE:", 4096);
    MakeBase(rows, base);

    // Ours.
    Timing enc, dec;
    SFFIMAGE sff("IMAGE SFF:", 4096);
    BASEIMAGE *back = NULL;
    for (int r = 0; r < rounds; r++) {
        double t0 = NowMs();
        sff.FromBase(&base);
        double t1 = NowMs();
        delete back;
        back = sff.ToBase();
        double t2 = NowMs();
        enc.Add(t1 - t0);
        dec.Add(t2 - t1);
    }
    bool lossless = back && back->Length() == base.Length() && memcmp(back->Bytes(), base.Bytes(), base.Length()) == 0;
    delete back;

    // libtiff, Group 3 1-D and plain Modified Huffman (no EOLs, rows byte-aligned).
    Timing tenc[2], tdec[2];
    size_t tbytes[2] = {0, 0};
    bool tlossless[2] = {false, false};
    const uint16_t compressions[2] = {COMPRESSION_CCITTFAX3, COMPRESSION_CCITTRLE};
    for (int c = 0; c < 2; c++) {
        MemFile f;
        Bytes out(rows.size());
        for (int r = 0; r < rounds; r++) {
            double t0 = NowMs();
            TiffEncode(rows, f, compressions[c]);
            double t1 = NowMs();
            TiffDecode(f, out);
            double t2 = NowMs();
            tenc[c].Add(t1 - t0);
            tdec[c].Add(t2 - t1);
        }
        tbytes[c] = f.Data.size();
        tlossless[c] = out == rows;
    }

    printf("page %d x %d, %.1f%% black, %d rounds; milliseconds per page\n", kWidth, kHeight,
           100.0 * black / ((double)kWidth * kHeight), rounds);
    printf("%-34s %9s %9s %9s %9s %9s\n", "coder", "enc best", "enc mean", "dec best", "dec mean", "bytes");
    Row("SFF (page images)", enc, dec, (size_t)sff.Length());
    Row("libtiff CCITT G3 1-D (fax3)", tenc[0], tdec[0], tbytes[0]);
    Row("libtiff Modified Huffman (rle)", tenc[1], tdec[1], tbytes[1]);
    printf("SFF file CRC-32: %08x\n", STRING(sff.DataBuffer()).Crc32());
    printf("SFF lossless: %s; libtiff lossless: %s, %s\n", lossless ? "yes" : "NO", tlossless[0] ? "yes" : "NO",
           tlossless[1] ? "yes" : "NO");
    printf("SFF vs libtiff G3 1-D (best): encode %.2fx, decode %.2fx of libtiff's time\n", enc.Best / tenc[0].Best,
           dec.Best / tdec[0].Best);
    return lossless ? 0 : 1;
}
