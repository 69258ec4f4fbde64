// Page images and SFF fax files (see images.h).
#include "merrow/images.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "merrow/arvex.h"
#include "merrow/osysfile.h"

// The byte buffer of the common base.
#define IMAGEDATA(image) ((image).Data)

namespace {

// Converts fax page images between a common form and two file formats, and rotates bitmaps. The
// common form is a series of one-bit page BMPs laid end to end in one buffer; BASEIMAGE walks it
// by each page's size field and keeps the byte offset of the selected page. SFFIMAGE::FromBase
// turns the rows into run-length codes and records, and ToBase reads the records back through
// ReadPageHeader, DecodeLine and FinishPage. Both directions share the lookup tables that MHTABLES
// builds from gMhCodes. BMPIMAGE hands the bytes over as they are, and RotateDib works on a bitmap
// without its file header.
unsigned int Get16(const unsigned char *p) { return p[0] | (p[1] << 8); }
unsigned int Get32(const unsigned char *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned int)p[3] << 24);
}
void Put16(unsigned char *p, unsigned int v) { p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8); }
void Put32(unsigned char *p, unsigned int v) {
    p[0] = (unsigned char)v; p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16); p[3] = (unsigned char)(v >> 24);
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
    // Kept unsigned for the test below, so a size field with its top bit set counts as too large
    // and not as negative.
    unsigned int size = Get32(p + 2);
    if (size < PAGEBMP_HEADERSIZE || size > (unsigned int)(length - offset))
        return 0;
    return (int)size;
}

// A page's rows, checked against its size: 1 when width, height and rows fit.
int PageGeometry(const unsigned char *page, int size, int *width, int *height, int *rowbytes) {
    int w = (int)Get32(page + 18), h = (int)Get32(page + 22);
    // A height of 0 passes as an empty page. A negative one, which a BMP uses for rows stored top
    // first, is refused because the encoder expects the bottom row first.
    if (w <= 0 || h < 0)
        return 0;
    // Rows are rounded up to whole bytes: width 1728 takes 216 bytes, 1729 takes 217. The product
    // with the height is taken in 64 bits so that large header values cannot wrap and pass the
    // check.
    long long rb = ((long long)w + 7) / 8;
    if ((long long)PAGEBMP_HEADERSIZE + rb * h > size)
        return 0;
    *width = w; *height = h; *rowbytes = (int)rb;
    return 1;
}

// ---- Modified Huffman code tables ----------------------------------------------

enum { MH_WHITETERM = 1, MH_WHITEMAKEUP = 2, MH_SHAREDMAKEUP = 3, MH_BLACKTERM = 4, MH_BLACKMAKEUP = 5 };

// One run-length code: Bits holds its bits as text, first bit first, Run the number of pixels and
// Type one of the MH_ values. A terminating code ends the run and switches the colour; a make-up
// code adds a multiple of 64 and leaves the colour as it is.
struct MHCODE {
    const char *Bits;
    int Run;
    int Type;
};

// Type is written as the number of the enum value. The order of the entries does not matter, as
// MHTABLES files each one by its bits and its run. But a code may have at most MH_MAXBITS bits and
// must not be the beginning of another code of the same colour, or the decoder would stop at the
// shorter one.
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

// The leading 1 of a key keeps codes of different lengths apart: 0111 gets the key 10111 binary,
// or 23, while 111 would get 1111, or 15. Without it both would have the same key.
struct MHTABLES {
    // Per colour (0 white, 1 black): index + 1 of the code with this key, 0 none;
    // Prefix: 1 when the key begins at least one code.
    short Code[2][MH_KEYS];
    unsigned char Prefix[2][MH_KEYS];
    // Encoder: the code of a run, by colour; terminating 0..63, make-up by run / 64.
    const MHCODE *Term[2][64];
    const MHCODE *MakeUp[2][41];

    MHTABLES() {
        memset(Code, 0, sizeof(Code));
        memset(Prefix, 0, sizeof(Prefix));
        memset(Term, 0, sizeof(Term));
        memset(MakeUp, 0, sizeof(MakeUp));
        for (int i = 0; i < gMhCodeCount; i++) {
            const MHCODE &c = gMhCodes[i];
            for (int colour = 0; colour < 2; colour++) {
                // The test relies on the order of the enum values: white owns 1 and 2, black owns
                // 4 and 5, and the shared make-up codes are entered for both colours.
                int member = c.Type == MH_SHAREDMAKEUP ||
                             (colour == 0 ? c.Type <= MH_WHITEMAKEUP : c.Type >= MH_BLACKTERM);
                if (!member)
                    continue;
                int key = 1;
                for (const char *b = c.Bits; *b; b++) {
                    // Marks each beginning of the code, the empty one included, but not the full
                    // code. A key that is neither in Code nor in Prefix can therefore not grow
                    // into a valid code any more.
                    Prefix[colour][key] = 1;
                    key = (key << 1) | (*b == '1');
                }
                Code[colour][key] = (short)(i + 1);
                if (c.Type == MH_WHITETERM || c.Type == MH_BLACKTERM)
                    Term[colour][c.Run] = &c;
                else
                    MakeUp[colour][c.Run / 64] = &c;
            }
        }
    }
};

const MHTABLES &MhTables() {
    static const MHTABLES tables;   // built once, thread-safe
    return tables;
}

// ---- encoder ------------------------------------------------------------------------

// Collects code bits least significant bit first.
struct BITWRITER {
    std::vector<unsigned char> Bytes;
    // The next free bit of the last byte. 0 means that a new byte is due, so it must be reset
    // together with Bytes. The codes 0111, 10 and 1000 in this order give the bytes 0x5E and 0x00,
    // and unused bits stay 0.
    int Bit = 0;
    void Put(const char *bits) {
        for (; *bits; bits++) {
            if (Bit == 0)
                Bytes.push_back(0);
            if (*bits == '1')
                Bytes.back() |= (unsigned char)(1 << Bit);
            Bit = (Bit + 1) & 7;
        }
    }
};

// Writes an optional make-up code and then a terminating code even for a rest of 0, as only that
// one ends the run. Run 200 becomes 192 plus 8, run 1728 becomes 1728 plus 0. The limit of 2623 is
// the longest make-up run, 2560, plus 63.
void EncodeRun(BITWRITER &out, int colour, int run) {
    const MHTABLES &t = MhTables();
    if (run > 2623) {
        ARVASSERT(FALSE);
        // Still decodable: longest make-up codes until the rest has a code.
        while (run > 2623) {
            out.Put(t.MakeUp[colour][40]->Bits);
            run -= 2560;
        }
    }
    if (run >= 64) {
        out.Put(t.MakeUp[colour][run / 64]->Bits);
        run %= 64;
    }
    out.Put(t.Term[colour][run]->Bits);
}

// The leftmost pixel is the highest bit of a byte: x = 10 reads bit 5 of byte 1.
inline int Pixel(const unsigned char *row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// One row: 1 with the coded line in out when it has black pixels, 0 when blank.
int EncodeRow(const unsigned char *row, int width, BITWRITER &out) {
    int x = 0;
    while (x < width && !Pixel(row, x))
        x++;
    if (x >= width)
        return 0;
    out.Bytes.clear();
    out.Bit = 0;
    int colour = 0, start = 0;
    for (;;) {
        // Runs alternate starting with white, so a row that begins black gets a white run of 0
        // first. The eight pixels of 0x38 are sent as white 2, black 3, white 3; the last run is
        // written before the end test.
        EncodeRun(out, colour, x - start);
        if (x >= width)
            break;
        start = x;
        colour ^= 1;
        while (x < width && Pixel(row, x) == colour)
            x++;
    }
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
    // At least 8 bytes after the length byte make sure that the width at offset 6 can be read. A
    // length of 16 places the first record at offset + 18.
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

// The page being decoded, one bit per pixel with 1 for black. Start must come before the first
// NewLine, since it sets RowBytes.
struct SFFPAGE {
    int Width = 0;
    int Fine = 1;
    int RowBytes = 0;
    int Lines = 0;
    std::vector<unsigned char> Rows;   // top row first

    void Start(int width, int fine) {
        Width = width; Fine = fine; RowBytes = (width + 7) / 8; Lines = 0; Rows.clear();
    }
    unsigned char *NewLine() {
        // The new row is zeroed and so white until runs are painted. The returned pointer holds
        // only until the next NewLine, as growing the vector may move the rows.
        Rows.resize((size_t)(Lines + 1) * RowBytes, 0);
        return &Rows[(size_t)Lines++ * RowBytes];
    }
};

enum { SFF_GOON, SFF_STOP };

// Decodes one coded line into a new row; SFF_STOP after a decoder error.
int DecodeLine(SFFPAGE &page, const unsigned char *bits, int n) {
    const MHTABLES &t = MhTables();
    // The row is added before decoding, so a line that breaks off with an error still counts and
    // keeps the pixels painted so far.
    unsigned char *row = page.NewLine();
    int colour = 0, pos = 0, key = 1, codelen = 0;
    int total = n * 8;
    // Stops once the width is reached, so fill bits after the last code are not read. When the
    // bits run out early, the rest of the row stays white.
    for (int i = 0; i < total && pos < page.Width; i++) {
        // Bits are taken lowest first, as BITWRITER puts them. For 0111 the key goes 1, 2, 5, 11,
        // 23, and at 23 the white code for a run of 2 is found.
        key = (key << 1) | ((bits[i >> 3] >> (i & 7)) & 1);
        codelen++;
        int index = t.Code[colour][key];
        if (index) {
            const MHCODE &c = gMhCodes[index - 1];
            if (colour == 1) {
                // Only black runs are painted, and they are cut at the right edge; without the cut
                // a run past the width would write beyond the row.
                int end = pos + c.Run < page.Width ? pos + c.Run : page.Width;
                for (int p = pos; p < end; p++)
                    row[p >> 3] |= (unsigned char)(0x80 >> (p & 7));
            }
            LogitLevel(15, "SFF2BMP: Value: %d, Type: %d, linevalue: %d, bitpos: %d, i=%d, c=%d\n",
                       c.Run, c.Type, pos, codelen, i + 1, total);
            // Make-up codes keep the colour, so the next code adds to the same run: 192 and then 8
            // in white move pos by 200.
            if (c.Type == MH_WHITETERM || c.Type == MH_BLACKTERM)
                colour ^= 1;
            pos += c.Run;
            key = 1;
            codelen = 0;
        } else if (!t.Prefix[colour][key]) {
            // Reached when no code begins with these bits. As only such beginnings are carried on,
            // a key cannot outgrow the tables.
            LogitPrint("SFF2BMP: Alarm! Decoder error\n");
            return SFF_STOP;
        }
    }
    LogitLevel(15, "SFF2BMP: END OF LINE: linevalue: %d\n", pos);
    return SFF_GOON;
}

// Appends the page as a page BMP; FALSE when the document would grow beyond
// the decoder's limit (logged, nothing appended).
BOOL FinishPage(BASEIMAGE *base, const SFFPAGE &page) {
    // Coarse pages get each line twice, so 1145 coded lines give 2290 rows; SFFIMAGE::FromBase
    // undoes this by taking every second row.
    int copies = page.Fine ? 1 : 2;
    long long rows = (long long)page.Lines * copies;
    long long size = PAGEBMP_HEADERSIZE + rows * page.RowBytes;
    if (base->Length() + size > SFF_MAXDECODEDBYTES) {
        LogitPrint("SFF2BMP: document larger than %d bytes, decoding ends\n", SFF_MAXDECODEDBYTES);
        return FALSE;
    }
    std::vector<unsigned char> bottomup((size_t)(rows * page.RowBytes));
    size_t out = 0;
    for (int line = page.Lines - 1; line >= 0; line--)
        for (int k = 0; k < copies; k++) {
            memcpy(&bottomup[out], &page.Rows[(size_t)line * page.RowBytes], page.RowBytes);
            out += page.RowBytes;
        }
    // A page without lines has no row data. The NULL is not read then, as AppendPage returns after
    // the header.
    base->AppendPage(page.Width, (int)rows, page.Fine, bottomup.empty() ? NULL : &bottomup[0]);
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

// Without a buffer this returns an empty text instead of NULL, and Length returns 0, so callers
// need no NULL test.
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
    // Buffered bytes may be written only at fclose, so its result counts as well: a full disk can
    // show up first here.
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

// Gives back a new object that the caller has to delete.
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

// Pages count from 0 and are found by walking from the front each time. CurrentPage changes only
// when page n is whole, so a failed call keeps the earlier selection. A negative n selects the
// first page.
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
    // Stricter than WholePageAt alone: the rows named by width and height must fit in the page
    // too. The result points into the image's own buffer, and size is set only on success.
    if (!s || !PageGeometry(Bytes() + CurrentPage, s, &w, &h, &rb))
        return NULL;
    *size = s;
    return Bytes() + CurrentPage;
}

// Rows are expected bottom first, each rounded up to whole bytes. NULL for rowdata stands for an
// all-white page of that height.
void BASEIMAGE::AppendPage(int width, int rows, int fine, const unsigned char *rowdata) {
    int rowbytes = (width + 7) / 8;
    unsigned char head[PAGEBMP_HEADERSIZE];
    memset(head, 0, sizeof(head));
    head[0] = 'B'; head[1] = 'M';
    Put32(head + 2, (unsigned int)(PAGEBMP_HEADERSIZE + rows * rowbytes));
    // The resolution is kept in a header word that BMP reserves; SFFIMAGE::FromBase reads it back
    // from there.
    Put16(head + 6, fine ? 1 : 0);
    Put32(head + 10, PAGEBMP_HEADERSIZE);
    Put32(head + 14, 40);
    Put32(head + 18, (unsigned int)width);
    Put32(head + 22, (unsigned int)rows);
    Put16(head + 26, 1);
    Put16(head + 28, 1);
    // Palette entry 0 becomes white and entry 1 stays black, so a set bit is a black pixel, as in
    // the decoded fax lines.
    head[54] = head[55] = head[56] = 255;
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
    if (!WholePageAt(Bytes(), Length(), CurrentPage))
        return FALSE;
    // The DIB starts behind the 14 bytes of the BMP file header. Background 0 selects palette
    // index 0 for one-bit pages, which AppendPage made white.
    int from = CurrentPage + 14;
    if (!RotateDib(Bytes() + from, Length() - from, degrees * 2 * 3.14159265358979323846 / 360, 0,
                   dib, width, height)) {
        AssertFailed(0, "memory", __FILE__, __LINE__, NULL, 0);
        return FALSE;
    }
    return TRUE;
}

// ---- BMPIMAGE ------------------------------------------------------------------------

STRING BMPIMAGE::GetTypeName() { return STRING("bmp"); }

// The common form already consists of BMP pages, so the bytes are taken over without conversion.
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
    // Bytes 10 and 11 give the offset of the first page header, here 20, right behind this header;
    // ToBase starts there.
    static const unsigned char dochead[20] = {'S', 'f', 'f', 'f', 1, 0, 0, 0, 0, 0, 20, 0};
    out.AppendBytes(dochead, sizeof(dochead));
    if (base) {
        const unsigned char *d = base->Bytes();
        int len = base->Length(), offset = 0, size;
        BITWRITER line;
        while (offset < len && (size = WholePageAt(d, len, offset)) > 0) {
            const unsigned char *page = d + offset;
            // Moved on before the geometry check, so that a skipped page cannot hold the loop in
            // place.
            offset += size;
            int width, height, rowbytes;
            if (!PageGeometry(page, size, &width, &height, &rowbytes)) {
                LogitPrint("BMP2SFF: page rows do not fit the page, page skipped\n");
                continue;
            }
            ARVASSERT(width>=1728);
            int fine = Get16(page + 6) == 1;
            unsigned char head[18] = {254, 16, (unsigned char)(fine ? 1 : 0), 0, 0, 0};
            Put16(head + 6, (unsigned int)width & 0xFFFF);
            out.AppendBytes(head, sizeof(head));
            int blanks = 0;
            // The last row stored is the top one, so the loop runs downward. A coarse page takes
            // every second row: height 2290 gives 1145 lines.
            for (int r = height - 1; r >= 0; r -= fine ? 1 : 2) {
                const unsigned char *row = page + PAGEBMP_HEADERSIZE + (size_t)r * rowbytes;
                if (!EncodeRow(row, width, line)) {
                    // Blank lines are gathered up to 37, the most one byte can say: 216 + 37 is
                    // 253, and 254 already marks a page header. 40 blank lines before a coded line
                    // become the bytes 253 and 219.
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
                int n = (int)line.Bytes.size();
                unsigned char rec[3];
                // Up to 216 the count itself is the record byte, because 217 and above have other
                // meanings. A count of 300 is written as 0, 44, 1.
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

// Bad data ends the decoding but does not fail the call: the result is a new object, owned by the
// caller, with the pages finished so far, possibly none.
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
    // Data too short to hold the field gets the offset len, which skips the loop and leaves base
    // empty.
    int offset = len >= 12 ? (int)Get16(d + 10) : len;
    SFFPAGE page;
    int stop = 0;
    while (!stop && offset < len) {
        int pos, width, fine;
        int h = ReadPageHeader(d, len, offset, &pos, &width, &fine);
        if (h <= 0)
            break;
        page.Start(width, fine);
        int next = -1;   // offset of the next page header; -1: none
        int drop = 0;
        while (pos < len) {
            int b = d[pos];
            // Another document may follow inside the data. Its mark is tested before the record
            // byte, because S is 83 and would read as a record of 83 bytes. Its page header is
            // expected 20 bytes on, and Start discards the lines collected since the last page
            // header.
            if (len - pos >= 4 && memcmp(d + pos, "Sfff", 4) == 0) {
                h = ReadPageHeader(d, len, pos + 20, &pos, &width, &fine);
                if (h <= 0) {
                    stop = drop = 1;   // the unfinished page loses its lines
                    break;
                }
                page.Start(width, fine);
                continue;
            }
            // A page header is still accepted at the limit, so a page of exactly SFF_MAXLINES
            // lines ends normally.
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
                // 255 followed by 0 is one blank line in 2 bytes; 255 followed by 5 is passed over
                // with all its 7 bytes.
                if (d[pos + 1] == 0) {
                    page.NewLine();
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
                // Bytes 217 to 253 stand for 1 to 37 blank lines. With room for 10 lines, byte 230
                // adds 10 instead of 14 and ends the decoding.
                int room = SFF_MAXLINES - page.Lines;
                for (int k = b - 216 < room ? b - 216 : room; k > 0; k--)
                    page.NewLine();
                pos++;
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
                // After an error nothing more is read, since stop also ends the outer loop.
                if (DecodeLine(page, d + start, n) == SFF_STOP) {
                    stop = 1;
                    break;
                }
            }
        }
        // A page cut off by the end of the data, a decoder error or the line limit is still
        // appended; only drop or a full document prevents it.
        if (drop || !FinishPage(base, page))
            break;
        page.Start(page.Width, page.Fine);
        if (next < 0)
            break;
        // The closing header with length 0 is taken up here as well; ReadPageHeader then returns 0
        // and the outer loop ends.
        offset = next;
    }
    LogitPrint("SFF2BMP: End of decoding\n");
    return base;
}

// ---- factory ------------------------------------------------------------------------

BASEIMAGE *CreateImage(const char *format) {
    ARVASSERT(STRING(format).Word(0)=="IMAGE");
    STRING type = STRING(format).Word(1).Token(0, ":");
    BASEIMAGE *pReturnImage = NULL;
    // A format that begins with "IMAGE SFF:" yields the type SFF. Types other than SFF and BMP
    // leave pReturnImage NULL, which trips the assertion below. The caller owns the object.
    if (type == "SFF")
        pReturnImage = new SFFIMAGE(format, 4096);
    else if (type == "BMP")
        pReturnImage = new BMPIMAGE(format, 4096);
    ARVASSERTINFO(pReturnImage, "%s", type.Buffer ? type.Buffer : "");
    return pReturnImage;
}

// ---- rotation -------------------------------------------------------------------------

BOOL RotateDib(const unsigned char *dib, int length, double angle, unsigned int background,
               STRINGBASE &out, int *outwidth, int *outheight) {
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
    // A colour count of 0 means the full palette up to 8 bits, so 256 entries for 8, and none
    // above.
    long long colours = clrused ? clrused : (bpp <= 8 ? (1 << bpp) : 0);
    // Bit-field bitmaps with a 40-byte header carry three masks of 4 bytes behind it; longer
    // headers hold them inside.
    long long table = colours * 4 + (compression == 3 && hsize == 40 ? 12 : 0);
    // Rows fill whole groups of 4 bytes: a one-bit row of 1000 pixels takes 1024 bits, or 128
    // bytes.
    long long srcrow = (((long long)bpp * w + 31) & ~31LL) / 8;
    long long srcbits = hsize + table;
    if (srcbits + srcrow * h > length || w > 0x100000 || h > 0x100000)
        return FALSE;
    const unsigned char *src = dib + srcbits;

    // The corners (0,h), (w,h) and (w,0) are turned about the origin to find the extent of the
    // result. At 90 degrees a bitmap of 100 x 50 gets xs of -50, -50, 0 and ys of 0, 100, 100,
    // hence minx -50 and a new size of 50 x 100.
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
    // The result is handed over with an int length, so a larger one is refused.
    if (total > 0x7FFFFFFF)
        return FALSE;

    std::vector<unsigned char> res((size_t)total, 0);
    // Header, masks and palette are kept; then only width, height and image size are replaced.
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
            // A palette entry holds blue, green, red, while background has red in its lowest byte,
            // so the order is turned before comparing. Without an exact match index 0 stays.
            unsigned int rgb = q[2] | (q[1] << 8) | (q[0] << 16);
            if (rgb == (background & 0xFFFFFF)) { bgindex = (int)i; break; }
        }
    }
    // Palette formats are filled with the background first, so the loop below writes only pixels
    // that hit the source. With 4 bits both halves of a byte get the index: 5 becomes 0x55.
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
            // Goes backwards from target to source by the opposite turn, so each target pixel gets
            // one value and no gaps appear. In the 90-degree example with minx -50, target (10,0)
            // gives X -40 and Y 0, which reads source pixel (0,40).
            int sx = (int)(X * c + Y * s), sy = (int)(Y * c - X * s);
            int inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
            const unsigned char *srow = inside ? src + sy * srcrow : src;
            switch (bpp) {
            case 1:
                if (inside) {
                    // The bit is set or cleared, not just set, as the fill may have set it
                    // already.
                    unsigned char m = (unsigned char)(0x80 >> (x & 7));
                    if ((srow[sx >> 3] >> (7 - (sx & 7))) & 1) drow[x >> 3] |= m;
                    else drow[x >> 3] &= (unsigned char)~m;
                }
                break;
            case 4:
                if (inside) {
                    // The left pixel of a pair is the high half: sx 4 reads the upper and sx 5 the
                    // lower 4 bits of byte 2.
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
                    // 5 bits per colour with red highest; a white background becomes 31, 31, 31,
                    // or 0x7FFF.
                    unsigned int r = (background & 0xFF) >> 3, g = ((background >> 8) & 0xFF) >> 3,
                                 b = ((background >> 16) & 0xFF) >> 3;
                    Put16(drow + x * 2, (r << 10) | (g << 5) | b);
                } else {
                    // Stored as blue, green, red; with 32 bits the fourth byte stays 0.
                    drow[x * bytespp] = (unsigned char)(background >> 16);
                    drow[x * bytespp + 1] = (unsigned char)(background >> 8);
                    drow[x * bytespp + 2] = (unsigned char)background;
                }
                break;
            }
        }
    }
    // The result is complete before out is emptied, so the failure returns above leave out as it
    // was.
    out.Make(0);
    out.AppendBytes(&res[0], (int)total);
    *outwidth = nw;
    *outheight = nh;
    return TRUE;
}
