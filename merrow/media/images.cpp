// Page images and SFF fax files (see images.h).
#include "merrow/media/images.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"

// The byte buffer of the common base.
#define IMAGEDATA(image) ((image).Data)

namespace {

unsigned int Get16(const unsigned char *p) { return p[0] | (p[1] << 8); }
unsigned int Get32(const unsigned char *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned int)p[3] << 24);
}
void Put16(unsigned char *p, unsigned int v) { p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8); }
void Put32(unsigned char *p, unsigned int v) {
    p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16); p[3] = (unsigned char)(v >> 24);
}

// The 62-byte header of a page BMP of width x rows (palette white, black).
void WritePageHeader(unsigned char *head, int width, int rows, int fine) {
    int rowbytes = (width + 7) / 8;
    memset(head, 0, PAGEBMP_HEADERSIZE);
    head[0] = 'B'; head[1] = 'M';
    Put32(head + 2, (unsigned int)(PAGEBMP_HEADERSIZE + rows * rowbytes));
    Put16(head + 6, fine ? 1 : 0);
    Put32(head + 10, PAGEBMP_HEADERSIZE);
    Put32(head + 14, 40);
    Put32(head + 18, (unsigned int)width);
    Put32(head + 22, (unsigned int)rows);
    Put16(head + 26, 1);
    Put16(head + 28, 1);
    head[54] = head[55] = head[56] = 255;
}

// The size of the whole page BMP at offset, or 0 when no whole page with a
// header lies there (too short, not "BM", bfSize below the header or beyond
// the data).
int WholePageAt(const unsigned char *data, int length, int offset) {
    if (offset < 0 || offset > length - PAGEBMP_HEADERSIZE)
        return 0;
    const unsigned char *p = data + offset;
    if (p[0] != 'B' || p[1] != 'M')
        return 0;
    unsigned int size = Get32(p + 2);
    if (size < PAGEBMP_HEADERSIZE || size > (unsigned int)(length - offset))
        return 0;
    return (int)size;
}

// A page's rows, checked against its size: 1 when width, height and rows fit.
int PageGeometry(const unsigned char *page, int size, int *width, int *height, int *rowbytes) {
    int w = (int)Get32(page + 18), h = (int)Get32(page + 22);
    if (w <= 0 || h < 0)
        return 0;
    long long rb = ((long long)w + 7) / 8;
    if ((long long)PAGEBMP_HEADERSIZE + rb * h > size)
        return 0;
    *width = w; *height = h; *rowbytes = (int)rb;
    return 1;
}

// ---- Modified Huffman code tables ----------------------------------------------

enum { MH_WHITETERM = 1, MH_WHITEMAKEUP = 2, MH_SHAREDMAKEUP = 3, MH_BLACKTERM = 4, MH_BLACKMAKEUP = 5 };

struct MHCODE {
    const char *Bits;
    int Run;
    int Type;
};

const MHCODE gMhCodes[] = {
    {"00110101", 0, 1}, {"000111", 1, 1}, {"0111", 2, 1}, {"1000", 3, 1}, {"1011", 4, 1},
    {"1100", 5, 1}, {"1110", 6, 1}, {"1111", 7, 1}, {"10011", 8, 1}, {"10100", 9, 1},
    {"00111", 10, 1}, {"01000", 11, 1}, {"001000", 12, 1}, {"000011", 13, 1}, {"110100", 14, 1},
    {"110101", 15, 1}, {"101010", 16, 1}, {"101011", 17, 1}, {"0100111", 18, 1}, {"0001100", 19, 1},
    {"0001000", 20, 1}, {"0010111", 21, 1}, {"0000011", 22, 1}, {"0000100", 23, 1}, {"0101000", 24, 1},
    {"0101011", 25, 1}, {"0010011", 26, 1}, {"0100100", 27, 1}, {"0011000", 28, 1}, {"00000010", 29, 1},
    {"00000011", 30, 1}, {"00011010", 31, 1}, {"00011011", 32, 1}, {"00010010", 33, 1}, {"00010011", 34, 1},
    {"00010100", 35, 1}, {"00010101", 36, 1}, {"00010110", 37, 1}, {"00010111", 38, 1}, {"00101000", 39, 1},
    {"00101001", 40, 1}, {"00101010", 41, 1}, {"00101011", 42, 1}, {"00101100", 43, 1}, {"00101101", 44, 1},
    {"00000100", 45, 1}, {"00000101", 46, 1}, {"00001010", 47, 1}, {"00001011", 48, 1}, {"01010010", 49, 1},
    {"01010011", 50, 1}, {"01010100", 51, 1}, {"01010101", 52, 1}, {"00100100", 53, 1}, {"00100101", 54, 1},
    {"01011000", 55, 1}, {"01011001", 56, 1}, {"01011010", 57, 1}, {"01011011", 58, 1}, {"01001010", 59, 1},
    {"01001011", 60, 1}, {"00110010", 61, 1}, {"00110011", 62, 1}, {"00110100", 63, 1},
    {"11011", 64, 2}, {"10010", 128, 2}, {"010111", 192, 2}, {"0110111", 256, 2}, {"00110110", 320, 2},
    {"00110111", 384, 2}, {"01100100", 448, 2}, {"01100101", 512, 2}, {"01101000", 576, 2},
    {"01100111", 640, 2}, {"011001100", 704, 2}, {"011001101", 768, 2}, {"011010010", 832, 2},
    {"011010011", 896, 2}, {"011010100", 960, 2}, {"011010101", 1024, 2}, {"011010110", 1088, 2},
    {"011010111", 1152, 2}, {"011011000", 1216, 2}, {"011011001", 1280, 2}, {"011011010", 1344, 2},
    {"011011011", 1408, 2}, {"010011000", 1472, 2}, {"010011001", 1536, 2}, {"010011010", 1600, 2},
    {"011000", 1664, 2}, {"010011011", 1728, 2},
    {"00000001000", 1792, 3}, {"00000001100", 1856, 3}, {"00000001101", 1920, 3},
    {"000000010010", 1984, 3}, {"000000010011", 2048, 3}, {"000000010100", 2112, 3},
    {"000000010101", 2176, 3}, {"000000010110", 2240, 3}, {"000000010111", 2304, 3},
    {"000000011100", 2368, 3}, {"000000011101", 2432, 3}, {"000000011110", 2496, 3},
    {"000000011111", 2560, 3},
    {"0000110111", 0, 4}, {"010", 1, 4}, {"11", 2, 4}, {"10", 3, 4}, {"011", 4, 4},
    {"0011", 5, 4}, {"0010", 6, 4}, {"00011", 7, 4}, {"000101", 8, 4}, {"000100", 9, 4},
    {"0000100", 10, 4}, {"0000101", 11, 4}, {"0000111", 12, 4}, {"00000100", 13, 4}, {"00000111", 14, 4},
    {"000011000", 15, 4}, {"0000010111", 16, 4}, {"0000011000", 17, 4}, {"0000001000", 18, 4},
    {"00001100111", 19, 4}, {"00001101000", 20, 4}, {"00001101100", 21, 4}, {"00000110111", 22, 4},
    {"00000101000", 23, 4}, {"00000010111", 24, 4}, {"00000011000", 25, 4}, {"000011001010", 26, 4},
    {"000011001011", 27, 4}, {"000011001100", 28, 4}, {"000011001101", 29, 4}, {"000001101000", 30, 4},
    {"000001101001", 31, 4}, {"000001101010", 32, 4}, {"000001101011", 33, 4}, {"000011010010", 34, 4},
    {"000011010011", 35, 4}, {"000011010100", 36, 4}, {"000011010101", 37, 4}, {"000011010110", 38, 4},
    {"000011010111", 39, 4}, {"000001101100", 40, 4}, {"000001101101", 41, 4}, {"000011011010", 42, 4},
    {"000011011011", 43, 4}, {"000001010100", 44, 4}, {"000001010101", 45, 4}, {"000001010110", 46, 4},
    {"000001010111", 47, 4}, {"000001100100", 48, 4}, {"000001100101", 49, 4}, {"000001010010", 50, 4},
    {"000001010011", 51, 4}, {"000000100100", 52, 4}, {"000000110111", 53, 4}, {"000000111000", 54, 4},
    {"000000100111", 55, 4}, {"000000101000", 56, 4}, {"000001011000", 57, 4}, {"000001011001", 58, 4},
    {"000000101011", 59, 4}, {"000000101100", 60, 4}, {"000001011010", 61, 4}, {"000001100110", 62, 4},
    {"000001100111", 63, 4},
    {"0000001111", 64, 5}, {"000011001000", 128, 5}, {"000011001001", 192, 5}, {"000001011011", 256, 5},
    {"000000110011", 320, 5}, {"000000110100", 384, 5}, {"000000110101", 448, 5},
    {"0000001101100", 512, 5}, {"0000001101101", 576, 5}, {"0000001001010", 640, 5},
    {"0000001001011", 704, 5}, {"0000001001100", 768, 5}, {"0000001001101", 832, 5},
    {"0000001110010", 896, 5}, {"0000001110011", 960, 5}, {"0000001110100", 1024, 5},
    {"0000001110101", 1088, 5}, {"0000001110110", 1152, 5}, {"0000001110111", 1216, 5},
    {"0000001010010", 1280, 5}, {"0000001010011", 1344, 5}, {"0000001010100", 1408, 5},
    {"0000001010101", 1472, 5}, {"0000001011010", 1536, 5}, {"0000001011011", 1600, 5},
    {"0000001100100", 1664, 5}, {"0000001100101", 1728, 5},
};
const int gMhCodeCount = (int)(sizeof(gMhCodes) / sizeof(gMhCodes[0]));

#define MH_MAXBITS 13
// Key of a bit sequence: a leading 1 above its bits, the first bit highest.
#define MH_KEYS (1 << (MH_MAXBITS + 1))
// A window of the next MH_MAXBITS bits of a coded line, the first bit in bit 0.
#define MH_WINDOW (1 << MH_MAXBITS)

// A code as it goes into the line: its bits in line order from bit 0, and its length.
struct MHPACKED {
    unsigned short Bits;
    unsigned char Length;
};

// A decoding table entry: run (bits 0..11) and code length (12..15); never 0.
// Runs below 64 are terminating codes, the others make-up codes, from 1792
// on the shared ones.
inline unsigned short MhEntry(int run, int length) { return (unsigned short)(run | (length << 12)); }
inline int MhRun(unsigned int e) { return (int)(e & 0xFFF); }
inline int MhLength(unsigned int e) { return (int)(e >> 12); }
inline int MhType(int run, int colour) {
    return run < 64 ? (colour ? MH_BLACKTERM : MH_WHITETERM)
                    : run >= 1792 ? MH_SHAREDMAKEUP : (colour ? MH_BLACKMAKEUP : MH_WHITEMAKEUP);
}

struct MHTABLES {
    // Per colour (0 white, 1 black): index + 1 of the code with this key, 0 none;
    // Prefix: 1 when the key begins at least one code. Read bit by bit at
    // the end of a line, where fewer than MH_MAXBITS bits are left.
    short Code[2][MH_KEYS];
    unsigned char Prefix[2][MH_KEYS];
    // Per colour: the code that a window of MH_MAXBITS bits begins with,
    // packed by MhEntry; 0 when it begins none (no code is longer than a window).
    unsigned short Window[2][MH_WINDOW];
    // Packed entries by code index.
    unsigned short CodeEntry[256];
    // Encoder: the code of a run, by colour; terminating 0..63, make-up by run / 64.
    MHPACKED Term[2][64];
    MHPACKED MakeUp[2][41];

    MHTABLES() {
        memset(Code, 0, sizeof(Code));
        memset(Prefix, 0, sizeof(Prefix));
        memset(Window, 0, sizeof(Window));
        memset(CodeEntry, 0, sizeof(CodeEntry));
        memset(Term, 0, sizeof(Term));
        memset(MakeUp, 0, sizeof(MakeUp));
        for (int i = 0; i < gMhCodeCount; i++) {
            const MHCODE &c = gMhCodes[i];
            int length = (int)strlen(c.Bits);
            unsigned int packed = 0;
            for (int b = 0; b < length; b++)
                packed |= (unsigned int)(c.Bits[b] == '1') << b;
            for (int colour = 0; colour < 2; colour++) {
                int member = c.Type == MH_SHAREDMAKEUP ||
                             (colour == 0 ? c.Type <= MH_WHITEMAKEUP : c.Type >= MH_BLACKTERM);
                if (!member)
                    continue;
                int key = 1;
                for (const char *b = c.Bits; *b; b++) {
                    Prefix[colour][key] = 1;
                    key = (key << 1) | (*b == '1');
                }
                Code[colour][key] = (short)(i + 1);
                CodeEntry[i] = MhEntry(c.Run, length);
                for (unsigned int rest = 0; rest < (1u << (MH_MAXBITS - length)); rest++)
                    Window[colour][packed | (rest << length)] = MhEntry(c.Run, length);
                MHPACKED m = {(unsigned short)packed, (unsigned char)length};
                if (c.Type == MH_WHITETERM || c.Type == MH_BLACKTERM)
                    Term[colour][c.Run] = m;
                else
                    MakeUp[colour][c.Run / 64] = m;
            }
        }
    }
};

const MHTABLES &MhTables() {
    static const MHTABLES tables;   // built once, thread-safe
    return tables;
}

inline unsigned long long Load64(const unsigned char *p) {
    unsigned long long v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Eight bytes, the first in the lowest bits.
inline unsigned long long Load64LE(const unsigned char *p) {
    unsigned long long v = 0;
    for (int k = 7; k >= 0; k--)
        v = (v << 8) | p[k];
    return v;
}

// ---- encoder ------------------------------------------------------------------------

// Collects the codes of one line least significant bit first.
struct BITWRITER {
    std::vector<unsigned char> Bytes;
    size_t Used = 0;
    unsigned long long Acc = 0;
    int Pending = 0;   // bits in Acc

    void Start() {
        if (Bytes.size() < 4096)
            Bytes.resize(4096);
        Used = 0;
        Acc = 0;
        Pending = 0;
    }
    void Put(const MHPACKED &code) {
        Acc |= (unsigned long long)code.Bits << Pending;
        Pending += code.Length;
        if (Pending >= 32) {
            // Room for these four bytes and the last ones of Finish.
            if (Used + 8 > Bytes.size())
                Bytes.resize(Bytes.size() * 2);
            unsigned char *o = &Bytes[Used];
            o[0] = (unsigned char)Acc; o[1] = (unsigned char)(Acc >> 8);
            o[2] = (unsigned char)(Acc >> 16); o[3] = (unsigned char)(Acc >> 24);
            Used += 4;
            Acc >>= 32;
            Pending -= 32;
        }
    }
    // Completes the last byte with zero bits.
    void Finish() {
        for (; Pending > 0; Pending -= 8) {
            Bytes[Used++] = (unsigned char)Acc;
            Acc >>= 8;
        }
        Pending = 0;
    }
};

void EncodeRun(BITWRITER &out, int colour, int run) {
    const MHTABLES &t = MhTables();
    if (run > 2623) {
        // Only pages wider than any fax have such runs; they come from files
        // (a bitmap), so the report asks nobody.
        ARVASSERTQUIET(FALSE, "run of %d pixels", run);
        // Still decodable: longest make-up codes until the rest has a code.
        while (run > 2623) {
            out.Put(t.MakeUp[colour][40]);
            run -= 2560;
        }
    }
    if (run >= 64) {
        out.Put(t.MakeUp[colour][run / 64]);
        run %= 64;
    }
    out.Put(t.Term[colour][run]);
}

// The first pixel at x or right of it whose colour differs from colour; width
// when there is none. Whole bytes and words of the colour are skipped at once.
inline int NextChange(const unsigned char *row, int width, int x, int colour) {
    const unsigned char flip = colour ? 0xFF : 0;
    const unsigned long long flip64 = colour ? ~0ULL : 0;
    const int bytes = (width + 7) >> 3;
    int i = x >> 3;
    unsigned int b = (unsigned char)(row[i] ^ flip) & (0xFFu >> (x & 7));
    while (!b) {
        i++;
        while (i + 8 <= bytes && Load64(row + i) == flip64)
            i += 8;
        if (i >= bytes)
            return width;
        b = (unsigned char)(row[i] ^ flip);
    }
    int p = (i << 3) + __builtin_clz(b) - 24;
    return p < width ? p : width;
}

// One row: 1 with the coded line in out when it has black pixels, 0 when blank.
int EncodeRow(const unsigned char *row, int width, BITWRITER &out) {
    int x = NextChange(row, width, 0, 0);
    if (x >= width)
        return 0;
    out.Start();
    int colour = 0, start = 0;
    for (;;) {
        EncodeRun(out, colour, x - start);
        if (x >= width)
            break;
        start = x;
        colour ^= 1;
        x = NextChange(row, width, x, colour);
    }
    out.Finish();
    return 1;
}

// ---- decoder ------------------------------------------------------------------------

// A page header at offset: 1 with the first record's offset, width and
// resolution; 0 for the document end (length byte 0); -1 for anything that
// cannot be read (logged).
int ReadPageHeader(const unsigned char *d, int len, int offset, int *records, int *width, int *fine) {
    if (offset < 0 || offset > len - 2) {
        LogitPrint("SFF2BMP: page header beyond the data\n");
        return -1;
    }
    if (d[offset] != 254) {
        LogitPrint("SFF2BMP: no page header at %d\n", offset);
        return -1;
    }
    int hlen = d[offset + 1];
    if (hlen == 0)
        return 0;
    if (hlen < 8 || hlen > len - offset - 2) {
        LogitPrint("SFF2BMP: page header of %d bytes does not fit\n", hlen);
        return -1;
    }
    int w = (int)Get16(d + offset + 6);
    if (w < 1 || w > SFF_MAXWIDTH) {
        LogitPrint("SFF2BMP: page width %d refused\n", w);
        return -1;
    }
    *width = w;
    *fine = d[offset + 2] != 0;
    *records = offset + 2 + hlen;
    return 1;
}

// The page being decoded. Its rows go straight into the BASE image's data,
// top row first behind room for the page header; FinishPage turns them
// bottom-up and writes the header. Rows of normal resolution are kept once
// until then.
struct SFFPAGE {
    BASEIMAGE *Base = NULL;
    int At = 0;      // offset of the page in the data
    int Width = 0;
    int Fine = 1;
    int RowBytes = 0;
    int Lines = 0;
    int Full = 0;    // one more line would take the document beyond SFF_MAXDECODEDBYTES

    // Begins a page at offset at, the end of the data; the rows of an
    // unfinished page there are dropped.
    void Start(BASEIMAGE *base, int at, int width, int fine) {
        Base = base; At = at; Width = width; Fine = fine; RowBytes = (width + 7) / 8; Lines = 0; Full = 0;
        Base->DataBuffer().Make(At + PAGEBMP_HEADERSIZE);
    }
    // A new all-white row; NULL when the document has no room for it.
    unsigned char *NewLine() {
        long long end = (long long)At + PAGEBMP_HEADERSIZE + (long long)(Lines + 1) * RowBytes * (Fine ? 1 : 2);
        if (end > SFF_MAXDECODEDBYTES) {
            Full = 1;
            return NULL;
        }
        STRINGBASE &data = Base->DataBuffer();
        int rowat = At + PAGEBMP_HEADERSIZE + Lines * RowBytes;
        data.Make(rowat + RowBytes);
        unsigned char *row = (unsigned char *)data.Buffer + rowat;
        memset(row, 0, (size_t)RowBytes);
        Lines++;
        return row;
    }
    // Removes the page from the data.
    void Drop() { Base->DataBuffer().Make(At); }
};

enum { SFF_GOON, SFF_STOP };

// Sets the pixels from a up to b (not included) black.
inline void SetBlack(unsigned char *row, int a, int b) {
    if (a >= b)
        return;
    int ia = a >> 3, ib = (b - 1) >> 3;
    unsigned char ma = (unsigned char)(0xFF >> (a & 7));
    unsigned char mb = (unsigned char)(0xFF << (7 - ((b - 1) & 7)));
    if (ia == ib) {
        row[ia] |= (unsigned char)(ma & mb);
        return;
    }
    row[ia] |= ma;
    for (int k = ia + 1; k < ib; k++)
        row[k] = 0xFF;
    row[ib] |= mb;
}

// Decodes one coded line into a new row; SFF_STOP after a decoder error.
// trace: the codes are logged (category 15).
int DecodeLine(SFFPAGE &page, const unsigned char *bits, int n, int trace) {
    const MHTABLES &t = MhTables();
    unsigned char *row = page.NewLine();
    if (!row)
        return SFF_STOP;
    const int width = page.Width, total = n * 8;
    int colour = 0, pos = 0, i = 0;

    // A complete code (packed entry), its last bit being bit i - 1.
    auto take = [&](unsigned int e) __attribute__((always_inline)) {
        int run = MhRun(e);
        if (colour == 1)
            SetBlack(row, pos, pos + run < width ? pos + run : width);
        if (trace)
            LogitLevel(15, "SFF2BMP: Value: %d, Type: %d, linevalue: %d, bitpos: %d, i=%d, c=%d\n", run,
                       MhType(run, colour), pos, MhLength(e), i, total);
        if (run < 64)
            colour ^= 1;
        pos += run;
    };

    // Whole windows: one look-up per code. Bit 0 of acc is the next bit.
    unsigned long long acc = 0;
    int have = 0, next = 0;
    while (pos < width && total - i >= MH_MAXBITS) {
        if (have < MH_MAXBITS) {
            if (next + 8 <= n) {
                acc |= Load64LE(bits + next) << have;
                next += (63 - have) >> 3;
                have |= 56;
            } else {
                while (have <= 56 && next < n) {
                    acc |= (unsigned long long)bits[next++] << have;
                    have += 8;
                }
            }
        }
        unsigned int e = t.Window[colour][acc & (MH_WINDOW - 1)];
        if (!e) {
            LogitPrint("SFF2BMP: Alarm! Decoder error\n");
            return SFF_STOP;
        }
        int codelen = MhLength(e);
        acc >>= codelen;
        have -= codelen;
        i += codelen;
        take(e);
    }
    // The last bits one at a time: a code cut short by the end of the line is dropped.
    int key = 1;
    while (i < total && pos < width) {
        key = (key << 1) | ((bits[i >> 3] >> (i & 7)) & 1);
        i++;
        int index = t.Code[colour][key];
        if (index) {
            take(t.CodeEntry[index - 1]);
            key = 1;
        } else if (!t.Prefix[colour][key]) {
            LogitPrint("SFF2BMP: Alarm! Decoder error\n");
            return SFF_STOP;
        }
    }
    if (trace)
        LogitLevel(15, "SFF2BMP: END OF LINE: linevalue: %d\n", pos);
    return SFF_GOON;
}

// Completes the page in the data: header, rows bottom-up (each twice at
// normal resolution). FALSE when the document has no room for it: the page
// is dropped (logged) and decoding ends.
BOOL FinishPage(SFFPAGE &page) {
    if (page.Full) {
        LogitPrint("SFF2BMP: document larger than %d bytes, decoding ends\n", SFF_MAXDECODEDBYTES);
        page.Drop();
        return FALSE;
    }
    STRINGBASE &data = page.Base->DataBuffer();
    const int copies = page.Fine ? 1 : 2, rb = page.RowBytes, lines = page.Lines;
    data.Make(page.At + PAGEBMP_HEADERSIZE + lines * copies * rb);
    unsigned char *first = (unsigned char *)data.Buffer + page.At + PAGEBMP_HEADERSIZE;
    unsigned char swap[(SFF_MAXWIDTH + 7) / 8];
    for (int a = 0, b = lines - 1; a < b; a++, b--) {
        memcpy(swap, first + (size_t)a * rb, rb);
        memcpy(first + (size_t)a * rb, first + (size_t)b * rb, rb);
        memcpy(first + (size_t)b * rb, swap, rb);
    }
    if (copies == 2)
        for (int k = lines - 1; k >= 0; k--) {
            memmove(first + (size_t)(2 * k + 1) * rb, first + (size_t)k * rb, rb);
            memmove(first + (size_t)(2 * k) * rb, first + (size_t)k * rb, rb);
        }
    WritePageHeader((unsigned char *)data.Buffer + page.At, page.Width, lines * copies, page.Fine);
    return TRUE;
}

}   // namespace

// ---- BASEIMAGE ------------------------------------------------------------------------

BASEIMAGE::BASEIMAGE(const char *format, int blocksize) : ABSTRACT(format, blocksize), CurrentPage(0) {}

BASEIMAGE::BASEIMAGE(const void *bytes, int length, const char *format, int blocksize)
    : ABSTRACT(format, blocksize), CurrentPage(0) {
    if (bytes && length > 0)
        IMAGEDATA(*this).AppendBytes(bytes, length);
}

BASEIMAGE::~BASEIMAGE() {}

const unsigned char *BASEIMAGE::Bytes() const {
    const STRINGBASE &d = IMAGEDATA(*this);
    return d.Buffer ? (const unsigned char *)d.Buffer : (const unsigned char *)"";
}
int BASEIMAGE::Length() const {
    const STRINGBASE &d = IMAGEDATA(*this);
    return d.Buffer ? d.StrLen : 0;
}
STRINGBASE &BASEIMAGE::DataBuffer() { return IMAGEDATA(*this); }

BOOL BASEIMAGE::Load(const FILENAME &filename) {
    LogitPrint("BASEIMAGE::Load filename=%s\n", filename.Text());
    FILE *f = FILENAME::fsopen(filename, "rb");
    if (!f)
        return FALSE;
    char buf[256];
    for (;;) {
        size_t n = fread(buf, 1, sizeof(buf), f);
        if (n > 0)
            IMAGEDATA(*this).AppendBytes(buf, (int)n);
        if (n < sizeof(buf))
            break;
    }
    fclose(f);
    IMAGEDATA(*this).EnsureBuffer();
    return TRUE;
}

BOOL BASEIMAGE::Save(const FILENAME &filename) {
    LogitPrint("BASEIMAGE::Save filename=%s\n", filename.Text());
    FILE *f = FILENAME::fsopen(filename, "wb");
    if (!f)
        return FALSE;
    size_t n = Length() > 0 ? fwrite(Bytes(), 1, (size_t)Length(), f) : 0;
    int closed = fclose(f);
    return n == (size_t)Length() && closed == 0;
}

STRING BASEIMAGE::GetTypeName() {
    ARVASSERT(FALSE);
    return STRING("");
}

void BASEIMAGE::FromBase(BASEIMAGE *base) {
    if (!base)
        return;
    Format = base->Format;
    IMAGEDATA(*this) = IMAGEDATA(*base);
}

BASEIMAGE *BASEIMAGE::ToBase() {
    return new BASEIMAGE(Bytes(), Length(), Format.Buffer ? Format.Buffer : "", 4096);
}

int BASEIMAGE::GetWidth() {
    ARVASSERT(this->Format.Word(1).Token(0,":")=="BASE");
    if (!WholePageAt(Bytes(), Length(), CurrentPage))
        return 0;
    return (int)Get32(Bytes() + CurrentPage + 18);
}

int BASEIMAGE::GetHeight() {
    ARVASSERT(this->Format.Word(1).Token(0,":")=="BASE");
    if (!WholePageAt(Bytes(), Length(), CurrentPage))
        return 0;
    return (int)Get32(Bytes() + CurrentPage + 22);
}

// Only whole pages count: a page that is cut short or whose size field is
// broken ends the walk.
int BASEIMAGE::GetPageCount() {
    int count = 0, offset = 0, size;
    while (offset < Length() && (size = WholePageAt(Bytes(), Length(), offset)) > 0) {
        count++;
        offset += size;
    }
    return count;
}

BOOL BASEIMAGE::SelectPage(int n) {
    int offset = 0;
    for (int i = 0; i < n; i++) {
        int size = WholePageAt(Bytes(), Length(), offset);
        if (size == 0)
            return FALSE;
        offset += size;
    }
    if (offset >= Length() || !WholePageAt(Bytes(), Length(), offset))
        return FALSE;
    CurrentPage = offset;
    return TRUE;
}

const unsigned char *BASEIMAGE::CurrentPageBytes(int *size) const {
    int s = WholePageAt(Bytes(), Length(), CurrentPage);
    int w, h, rb;
    if (!s || !PageGeometry(Bytes() + CurrentPage, s, &w, &h, &rb))
        return NULL;
    *size = s;
    return Bytes() + CurrentPage;
}

void BASEIMAGE::AppendPage(int width, int rows, int fine, const unsigned char *rowdata) {
    int rowbytes = (width + 7) / 8;
    unsigned char head[PAGEBMP_HEADERSIZE];
    WritePageHeader(head, width, rows, fine);
    IMAGEDATA(*this).AppendBytes(head, sizeof(head));
    if (rows * rowbytes <= 0)
        return;
    if (rowdata) {
        IMAGEDATA(*this).AppendBytes(rowdata, rows * rowbytes);
    } else {
        std::vector<unsigned char> blank((size_t)rows * rowbytes, 0);
        IMAGEDATA(*this).AppendBytes(&blank[0], rows * rowbytes);
    }
}

BOOL BASEIMAGE::GetRotatedPage(int degrees, STRINGBASE &dib, int *width, int *height) {
    // The page alone, with its own rows of (width + 7) / 8 bytes: never the
    // BMP's 4-byte rows, which would read into the next page.
    int size = 0;
    const unsigned char *page = CurrentPageBytes(&size);
    if (!page) {
        LogitPrint("BASEIMAGE::GetRotatedPage no page at %d\n", CurrentPage);
        return FALSE;
    }
    // The page as the packed bitmap it stands for: its info header and
    // palette as a page BMP has them (fields a file may have bent, such as
    // the bit count or the colour count, are set as they are written), then
    // its rows.
    int rowbytes = (int)((Get32(page + 18) + 7) / 8);
    std::vector<unsigned char> packed(page + 14, page + size);
    unsigned char *info = &packed[0];
    Put32(info, 40);
    Put16(info + 12, 1);
    Put16(info + 14, 1);
    memset(info + 16, 0, 24);
    if (!RotateDib(info, (int)packed.size(), degrees * 2 * 3.14159265358979323846 / 360, 0, dib, width, height,
                   rowbytes)) {
        // Page data from a file: a logged failure, not a program fault.
        LogitPrint("BASEIMAGE::GetRotatedPage page at %d cannot be rotated by %d degrees\n", CurrentPage, degrees);
        return FALSE;
    }
    return TRUE;
}

// ---- BMPIMAGE ------------------------------------------------------------------------

STRING BMPIMAGE::GetTypeName() { return STRING("bmp"); }

void BMPIMAGE::FromBase(BASEIMAGE *base) {
    if (!base)
        return;
    Format = "IMAGE BMP:";
    IMAGEDATA(*this) = base->DataBuffer();
}

BASEIMAGE *BMPIMAGE::ToBase() { return new BASEIMAGE(Bytes(), Length(), "IMAGE BASE:", 4096); }

int BMPIMAGE::GetWidth() { ARVASSERT(FALSE); return 0; }
int BMPIMAGE::GetHeight() { ARVASSERT(FALSE); return 0; }
int BMPIMAGE::GetPageCount() { ARVASSERT(FALSE); return 0; }
BOOL BMPIMAGE::SelectPage(int) { ARVASSERT(FALSE); return 0; }

// ---- SFFIMAGE ------------------------------------------------------------------------

STRING SFFIMAGE::GetTypeName() { return STRING("sff"); }
int SFFIMAGE::GetWidth() { ARVASSERT(FALSE); return 0; }
int SFFIMAGE::GetHeight() { ARVASSERT(FALSE); return 0; }
int SFFIMAGE::GetPageCount() { ARVASSERT(FALSE); return 0; }
BOOL SFFIMAGE::SelectPage(int) { ARVASSERT(FALSE); return 0; }

void SFFIMAGE::FromBase(BASEIMAGE *base) {
    LogitPrint("BMP2SFF: Begin of decoding\n");
    Format = "IMAGE SFF:";
    STRINGBASE &out = IMAGEDATA(*this);
    out.Make(0);
    static const unsigned char dochead[20] = {'S', 'f', 'f', 'f', 1, 0, 0, 0, 0, 0, 20, 0};
    out.AppendBytes(dochead, sizeof(dochead));
    if (base) {
        const unsigned char *d = base->Bytes();
        int len = base->Length(), offset = 0, size;
        BITWRITER line;
        while (offset < len && (size = WholePageAt(d, len, offset)) > 0) {
            const unsigned char *page = d + offset;
            offset += size;
            int width, height, rowbytes;
            if (!PageGeometry(page, size, &width, &height, &rowbytes)) {
                LogitPrint("BMP2SFF: page rows do not fit the page, page skipped\n");
                continue;
            }
            // Narrower pages are coded all the same; such pages also come
            // from received faxes (the decoder takes any line length), so the
            // report asks nobody.
            ARVASSERTQUIET(width>=1728, "%d", width);
            int fine = Get16(page + 6) == 1;
            unsigned char head[18] = {254, 16, (unsigned char)(fine ? 1 : 0), 0, 0, 0};
            Put16(head + 6, (unsigned int)width & 0xFFFF);
            out.AppendBytes(head, sizeof(head));
            int blanks = 0;
            for (int r = height - 1; r >= 0; r -= fine ? 1 : 2) {
                const unsigned char *row = page + PAGEBMP_HEADERSIZE + (size_t)r * rowbytes;
                if (!EncodeRow(row, width, line)) {
                    if (++blanks == 37) {
                        unsigned char b = 253;
                        out.AppendBytes(&b, 1);
                        blanks = 0;
                    }
                    continue;
                }
                if (blanks > 0) {
                    unsigned char b = (unsigned char)(216 + blanks);
                    out.AppendBytes(&b, 1);
                    blanks = 0;
                }
                int n = (int)line.Used;
                unsigned char rec[3];
                if (n <= 216) {
                    rec[0] = (unsigned char)n;
                    out.AppendBytes(rec, 1);
                } else {
                    rec[0] = 0;
                    Put16(rec + 1, (unsigned int)n);
                    out.AppendBytes(rec, 3);
                }
                out.AppendBytes(&line.Bytes[0], n);
            }
        }
    }
    static const unsigned char end[2] = {254, 0};
    out.AppendBytes(end, 2);
    LogitPrint("BMP2SFF: End of decoding\n");
}

BASEIMAGE *SFFIMAGE::ToBase() {
    BASEIMAGE *base = new BASEIMAGE("IMAGE BASE:", 500000);
    const unsigned char *d = Bytes();
    int len = Length();
    if (len == 0) {
        // Outside data: logged, not reported.
        LogitPrint("SFF2BMP: no SFF data\n");
        return base;
    }
    LogitPrint("SFF2BMP: Begin of decoding\n");
    int offset = len >= 12 ? (int)Get16(d + 10) : len;
    SFFPAGE page;
    const int trace = LogitLevel(15, NULL);   // the codes of every line are logged
    int stop = 0;
    while (!stop && offset < len) {
        int pos, width, fine;
        int h = ReadPageHeader(d, len, offset, &pos, &width, &fine);
        if (h <= 0)
            break;
        page.Start(base, base->Length(), width, fine);
        int next = -1;   // offset of the next page header; -1: none
        int drop = 0;
        while (pos < len) {
            int b = d[pos];
            if (len - pos >= 4 && memcmp(d + pos, "Sfff", 4) == 0) {
                h = ReadPageHeader(d, len, pos + 20, &pos, &width, &fine);
                if (h <= 0) {
                    stop = drop = 1;   // the unfinished page loses its lines
                    break;
                }
                page.Start(base, page.At, width, fine);
                continue;
            }
            if (page.Lines >= SFF_MAXLINES && b != 254) {
                LogitPrint("SFF2BMP: page longer than %d lines, decoding ends\n", SFF_MAXLINES);
                stop = 1;
                break;
            }
            if (b == 255) {
                LogitLevel(12, "SFF2BMP: 255 (wrong coding) at begin of line\n");
                if (pos + 1 >= len) {
                    pos = len;
                    break;
                }
                if (d[pos + 1] == 0) {
                    if (!page.NewLine()) {
                        stop = 1;
                        break;
                    }
                    pos += 2;
                } else {
                    // Extension data of the given length: skipped.
                    pos += 2 + d[pos + 1];
                }
            } else if (b == 254) {
                LogitLevel(12, "SFF2BMP: 254 (new page header) at begin of line\n");
                next = pos;
                break;
            } else if (b >= 217) {
                LogitLevel(12, "SFF2BMP: Empty lines at begin of line\n");
                int room = SFF_MAXLINES - page.Lines;
                int k = b - 216 < room ? b - 216 : room;
                while (k > 0 && page.NewLine())
                    k--;
                pos++;
                if (k > 0) {
                    stop = 1;
                    break;
                }
                if (b - 216 > room) {
                    LogitPrint("SFF2BMP: page longer than %d lines, decoding ends\n", SFF_MAXLINES);
                    stop = 1;
                    break;
                }
            } else {
                int n = b, start = pos + 1;
                if (b == 0) {
                    if (len - pos < 3) {
                        pos = len;
                        break;
                    }
                    n = (int)Get16(d + pos + 1);
                    start = pos + 3;
                    LogitLevel(12, "SFF2BMP: Number of element escape: %d\n", n);
                }
                if (n > len - start)
                    n = len - start;   // a record cut short ends at the end of the data
                pos = start + n;
                if (DecodeLine(page, d + start, n, trace) == SFF_STOP) {
                    stop = 1;
                    break;
                }
            }
        }
        if (drop) {
            page.Drop();
            break;
        }
        if (!FinishPage(page))
            break;
        if (next < 0)
            break;
        offset = next;
    }
    LogitPrint("SFF2BMP: End of decoding\n");
    return base;
}

// ---- text pages ------------------------------------------------------------------------

void GetTextPageFont(const char *format, TEXTPAGEFONT *font) {
    STRING params = STRING(format).Token(1, ":", STRINGTOKEN_REST | STRINGTOKEN_EMPTYTEXT);
    STRING face = params.Token(0, ".");
    STRING points = params.Token(1, ".");
    STRING bold = params.Token(2, ".");
    font->Face = face.IsEmpty() ? STRING("Arial") : face;
    font->Points = 12;
    if (points.NotEmpty()) {
        long long n = points.ToInt64();
        if (n >= 1 && n <= 1000)
            font->Points = (int)n;
        else
            LogitPrint("TEXT2BMP: font size %s refused, 12 points taken\n", points.Buffer);
    }
    font->Bold = bold.IsEmpty() ? 1 : bold.ToInt() != 0;
}

STRING PrepareTextLine(const char *line, int length) {
    STRING s;
    s.Make(length > 0 ? length : 0, line);
    s.Trim('B', "\r");
    s.Trim('R', " \t");
    s.Replace("\t", "    ", TRUE);
    return s;
}

void LayoutTextPages(const STRINGBASE &text, int charheight, TEXTLAYOUT *layout) {
    layout->Lines.clear();
    layout->Pages = 0;
    layout->LinesLeftOut = 0;
    // The text ends at its length or at a zero byte, whichever comes first.
    const char *p = text.Buffer && text.StrLen > 0 ? text.Buffer : "";
    size_t n = text.Buffer && text.StrLen > 0 ? (size_t)text.StrLen : 0;
    const void *zero = memchr(p, 0, n);
    const char *end = zero ? (const char *)zero : p + n;
    int step = charheight + charheight / 5;
    if (step < 1)
        step = 1;
    int page = 0, open = 0, y = TEXTPAGE_TOP;
    for (const char *line = p;;) {
        const char *lf = (const char *)memchr(line, '\n', (size_t)(end - line));
        const char *lineend = lf ? lf : end;
        STRING s = PrepareTextLine(line, (int)(lineend - line));
        if (!open && page >= TEXTPAGE_MAXPAGES) {
            if (s.NotEmpty())
                layout->LinesLeftOut++;
        } else {
            if (!open) {
                open = 1;
                y = TEXTPAGE_TOP;
            }
            TEXTPLACEDLINE placed;
            placed.Page = page;
            placed.Y = y;
            placed.Text = s;
            layout->Lines.push_back(placed);
            y += step;
            if (y >= TEXTPAGE_BOTTOM) {
                page++;
                open = 0;
            }
        }
        if (!lf)
            break;
        line = lf + 1;
    }
    layout->Pages = page + open;
}

// ---- rotation -------------------------------------------------------------------------

BOOL RotateDib(const unsigned char *dib, int length, double angle, unsigned int background,
               STRINGBASE &out, int *outwidth, int *outheight, int srcrowbytes) {
    if (!dib || length < 40)
        return FALSE;
    unsigned int hsize = Get32(dib);
    int w = (int)Get32(dib + 4), h = (int)Get32(dib + 8);
    int bpp = (int)Get16(dib + 14);
    unsigned int compression = Get32(dib + 16);
    unsigned int clrused = Get32(dib + 32);
    if (hsize < 40 || hsize > (unsigned int)length || h < 0 || w <= 0 || (compression != 0 && compression != 3))
        return FALSE;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return FALSE;
    long long colours = clrused ? clrused : (bpp <= 8 ? (1 << bpp) : 0);
    long long table = colours * 4 + (compression == 3 && hsize == 40 ? 12 : 0);
    long long srcrow = (((long long)bpp * w + 31) & ~31LL) / 8;
    if (srcrowbytes > 0) {
        if (srcrowbytes < ((long long)bpp * w + 7) / 8)
            return FALSE;
        srcrow = srcrowbytes;
    }
    long long srcbits = hsize + table;
    if (srcbits + srcrow * h > length || w > 0x100000 || h > 0x100000)
        return FALSE;
    const unsigned char *src = dib + srcbits;

    float c = cosf((float)angle), s = sinf((float)angle);
    int x1 = (int)(-h * s), y1 = (int)(h * c);
    int x2 = (int)(w * c - h * s), y2 = (int)(h * c + w * s);
    int x3 = (int)(w * c), y3 = (int)(w * s);
    int minx = 0, miny = 0, maxx = x1, maxy = y1;
    int xs[3] = {x1, x2, x3}, ys[3] = {y1, y2, y3};
    for (int i = 0; i < 3; i++) {
        if (xs[i] < minx) minx = xs[i];
        if (ys[i] < miny) miny = ys[i];
        if (xs[i] > maxx) maxx = xs[i];
        if (ys[i] > maxy) maxy = ys[i];
    }
    int nw = maxx - minx, nh = maxy - miny;
    if (nw <= 0 || nh <= 0)
        return FALSE;
    long long dstrow = (((long long)bpp * nw + 31) & ~31LL) / 8;
    long long total = srcbits + dstrow * nh;
    if (total > 0x7FFFFFFF)
        return FALSE;

    std::vector<unsigned char> res((size_t)total, 0);
    memcpy(&res[0], dib, (size_t)srcbits);
    Put32(&res[4], (unsigned int)nw);
    Put32(&res[8], (unsigned int)nh);
    Put32(&res[20], (unsigned int)(dstrow * nh));
    unsigned char *dst = &res[(size_t)srcbits];

    // The background's palette index (1, 4 and 8 bits).
    int bgindex = 0;
    if (bpp == 1) {
        bgindex = (background & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
    } else if (bpp <= 8) {
        for (long long i = 0; i < colours; i++) {
            const unsigned char *q = dib + hsize + i * 4;
            unsigned int rgb = q[2] | (q[1] << 8) | (q[0] << 16);
            if (rgb == (background & 0xFFFFFF)) { bgindex = (int)i; break; }
        }
    }
    if (bpp == 1)
        memset(dst, bgindex ? 0xFF : 0, (size_t)(dstrow * nh));
    else if (bpp == 4)
        memset(dst, bgindex | (bgindex << 4), (size_t)(dstrow * nh));
    else if (bpp == 8)
        memset(dst, bgindex, (size_t)(dstrow * nh));

    int bytespp = bpp / 8;
    for (int y = 0; y < nh; y++) {
        unsigned char *drow = dst + y * dstrow;
        for (int x = 0; x < nw; x++) {
            int X = x + minx, Y = y + miny;
            int sx = (int)(X * c + Y * s), sy = (int)(Y * c - X * s);
            int inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
            const unsigned char *srow = inside ? src + sy * srcrow : src;
            switch (bpp) {
            case 1:
                if (inside) {
                    unsigned char m = (unsigned char)(0x80 >> (x & 7));
                    if ((srow[sx >> 3] >> (7 - (sx & 7))) & 1) drow[x >> 3] |= m;
                    else drow[x >> 3] &= (unsigned char)~m;
                }
                break;
            case 4:
                if (inside) {
                    int v = (srow[sx >> 1] >> ((sx & 1) ? 0 : 4)) & 15;
                    unsigned char &q = drow[x >> 1];
                    q = (x & 1) ? (unsigned char)((q & 0xF0) | v) : (unsigned char)((q & 0x0F) | (v << 4));
                }
                break;
            case 8:
                if (inside) drow[x] = srow[sx];
                break;
            default:
                if (inside) {
                    memcpy(drow + x * bytespp, srow + sx * bytespp, bytespp);
                } else if (bpp == 16) {
                    unsigned int r = (background & 0xFF) >> 3, g = ((background >> 8) & 0xFF) >> 3,
                                 b = ((background >> 16) & 0xFF) >> 3;
                    Put16(drow + x * 2, (r << 10) | (g << 5) | b);
                } else {
                    drow[x * bytespp] = (unsigned char)(background >> 16);
                    drow[x * bytespp + 1] = (unsigned char)(background >> 8);
                    drow[x * bytespp + 2] = (unsigned char)background;
                }
                break;
            }
        }
    }
    out.Make(0);
    out.AppendBytes(&res[0], (int)total);
    *outwidth = nw;
    *outheight = nh;
    return TRUE;
}
