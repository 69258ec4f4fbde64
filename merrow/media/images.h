// Page images: fax documents as BASE (a run of 1-bit page BMPs), BMP, SFF
// and TEXT kinds, converted into one another through the BASE kind.
//
// Page BMP (every page of a BASE image; all fields little-endian):
//   0 "BM", 2 bfSize (62 + rows * rowbytes), 6 bfReserved1 (1: fine vertical
//   resolution, 0: normal), 8 bfReserved2 0, 10 bfOffBits 62, 14 biSize 40,
//   18 biWidth, 22 biHeight (positive, rows bottom-up), 26 biPlanes 1,
//   28 biBitCount 1, 30..53 zero, 54 palette white, 58 palette black,
//   62 rows of (width + 7) / 8 bytes, bottom row first, bit 1 black, the
//   leftmost pixel in the most significant bit.
//
// Platform-neutral: no system headers and no window code (the port monitor
// builds this module as well). The text renderer of the TEXT kind draws with
// GDI (textimage_win32.cpp), so TEXTIMAGE exists in Windows builds only; the
// layout of text pages is shared by every build.
#pragma once

#include <vector>

#include "merrow/base/abstract.h"
#include "merrow/base/strings.h"

class FILENAME;

#define PAGEBMP_HEADERSIZE   62
#define PAGEBMP_FAXWIDTH     1728

// Limits the SFF decoder puts on what a file may ask for: the widest fax
// line (A3 at 203 dots per inch), the longest page and the whole document.
#define SFF_MAXWIDTH         2432
#define SFF_MAXLINES         32768
#define SFF_MAXDECODEDBYTES  (128 * 1024 * 1024)

class BASEIMAGE : public ABSTRACT {
public:
    BASEIMAGE(const char *format, int blocksize);
    BASEIMAGE(const void *bytes, int length, const char *format, int blocksize);
    virtual ~BASEIMAGE();

    virtual BOOL Load(const FILENAME &filename);
    virtual BOOL Save(const FILENAME &filename);
    virtual STRING GetTypeName();
    virtual int Reserved1(int) { return 0; }
    virtual int Reserved2(int) { return 0; }
    // Replaces this image's Format and data by the BASE image in this kind.
    virtual void FromBase(BASEIMAGE *base);
    // A new BASE image (owned by the caller) of this image's pages.
    virtual BASEIMAGE *ToBase();
    // Width and height of the current page (BASE only).
    virtual int GetWidth();
    virtual int GetHeight();
#ifdef _WIN32
    // The current page as a monochrome device-dependent bitmap (an HBITMAP,
    // owned by the caller); NULL when there is no whole page, reported for
    // an image that is not of the BASE kind. Not virtual, so that programs
    // without window code (the port monitor) do not link them
    // (images_win32.cpp).
    void *GetPageBitmap();
    // The current page rotated by degrees, with its width and height.
    void *GetRotatedPageBitmap(int degrees, int *width, int *height);
#endif
    // Number of whole pages (BASE only).
    virtual int GetPageCount();
    // Makes page n (from 0) the current page; FALSE keeps the current one.
    virtual BOOL SelectPage(int n);

    // The current page rotated by degrees (nearest pixel, background 0) as a
    // packed device-independent bitmap (info header, two-entry palette,
    // 4-byte aligned rows); FALSE (logged) when there is no whole page or it
    // cannot be rotated.
    BOOL GetRotatedPage(int degrees, STRINGBASE &dib, int *width, int *height);

    // The current page BMP and its size; NULL when no whole page lies there
    // or its rows do not fit it.
    const unsigned char *CurrentPageBytes(int *size) const;

    // Byte offset of the current page within the data.
    int CurrentPage;

    // The data bytes and their length.
    const unsigned char *Bytes() const;
    int Length() const;
    STRINGBASE &DataBuffer();

    // Appends one page BMP of width x rows; rowdata holds rows * ((width + 7) / 8)
    // bytes, bottom row first (NULL: a blank page).
    void AppendPage(int width, int rows, int fine, const unsigned char *rowdata);
};

class BMPIMAGE : public BASEIMAGE {
public:
    BMPIMAGE(const char *format, int blocksize) : BASEIMAGE(format, blocksize) {}
    virtual STRING GetTypeName();
    virtual void FromBase(BASEIMAGE *base);
    virtual BASEIMAGE *ToBase();
    virtual int GetWidth();
    virtual int GetHeight();
    virtual int GetPageCount();
    virtual BOOL SelectPage(int n);
};

class SFFIMAGE : public BASEIMAGE {
public:
    SFFIMAGE(const char *format, int blocksize) : BASEIMAGE(format, blocksize) {}
    virtual STRING GetTypeName();
    // Encodes the BASE image's pages as an SFF file.
    virtual void FromBase(BASEIMAGE *base);
    // Decodes the SFF file into a BASE image ("IMAGE BASE:").
    virtual BASEIMAGE *ToBase();
    virtual int GetWidth();
    virtual int GetHeight();
    virtual int GetPageCount();
    virtual BOOL SelectPage(int n);
};

#ifdef _WIN32
// A plain text ("IMAGE TEXT:face.points.bold"; 8-bit text, lines ending with
// a line feed) that renders into fax pages of 1728 x 2291 pixels at fine
// resolution (textimage_win32.cpp).
class TEXTIMAGE : public BASEIMAGE {
public:
    TEXTIMAGE(const char *format, int blocksize) : BASEIMAGE(format, blocksize) {}
    virtual STRING GetTypeName();
    // Does not convert: reported, and the text becomes a one-line notice.
    virtual void FromBase(BASEIMAGE *base);
    // The rendered pages as a new BASE image; NULL (reported and logged) when
    // the text needs more than TEXTPAGE_MAXPAGES pages or cannot be rendered,
    // so that no fax goes out with part of its text missing.
    virtual BASEIMAGE *ToBase();
    virtual int GetWidth();
    virtual int GetHeight();
    virtual int GetPageCount();
    virtual BOOL SelectPage(int n);
};
#endif

// ---- text pages ---------------------------------------------------------------------

// A text page: fax width at 8 pixels per millimetre, A4 height at fine
// resolution. Lines start at TEXTPAGE_LEFT; the first at TEXTPAGE_TOP, and a
// line that ends at TEXTPAGE_BOTTOM or below is the page's last.
#define TEXTPAGE_WIDTH      1728
#define TEXTPAGE_HEIGHT     2291
#define TEXTPAGE_LEFT       123
#define TEXTPAGE_TOP        154
#define TEXTPAGE_BOTTOM     2176
#define TEXTPAGE_MAXPAGES   64

// The font a text image's format asks for: the part behind the first ":",
// "face.points.bold"; missing or empty parts give "Arial", 12 and 1. A size
// that is no number from 1 to 1000 points gives 12 as well.
struct TEXTPAGEFONT {
    STRING Face;
    int Points;
    int Bold;
};
void GetTextPageFont(const char *format, TEXTPAGEFONT *font);

// A line as it is drawn: carriage returns removed at both ends, blanks and
// tabs at the right end, and every tab replaced by four blanks.
STRING PrepareTextLine(const char *line, int length);

// One line placed on a page: page index, top y and the text to draw.
struct TEXTPLACEDLINE {
    int Page;
    int Y;
    STRING Text;
};

// The placement of a text's lines for a character height in pixels: every
// line (an empty text is one empty line; a text ending with a line feed has
// an empty last line) goes below the one before by the height plus a fifth;
// the line that reaches TEXTPAGE_BOTTOM is the last of its page.
struct TEXTLAYOUT {
    std::vector<TEXTPLACEDLINE> Lines;   // in page order
    int Pages;
    // Lines with something to draw that would go beyond TEXTPAGE_MAXPAGES
    // pages (blank lines there are dropped); 0 when the whole text fits.
    int LinesLeftOut;
};
void LayoutTextPages(const STRINGBASE &text, int charheight, TEXTLAYOUT *layout);

// A new image (owned by the caller) of the type format names ("IMAGE SFF:",
// "IMAGE BMP:", "IMAGE TEXT:" in Windows builds); NULL for any other type.
// (imagefactory.cpp)
BASEIMAGE *CreateImage(const char *format);

// Rotates a packed device-independent bitmap (info header, colour table,
// bits) by an angle in radians around its origin, nearest pixel; pixels from
// outside the source get background (a 0x00BBGGRR colour). The source rows
// are srcrowbytes long (0: the BMP's rows of whole 32-bit words, as the
// result's are). FALSE for top-down or compressed bitmaps, for data too
// short for its header and rows, and for rows too short for the width.
BOOL RotateDib(const unsigned char *dib, int length, double angle, unsigned int background,
               STRINGBASE &out, int *outwidth, int *outheight, int srcrowbytes = 0);
