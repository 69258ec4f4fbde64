// The fax printer's print job (see faxjob.h).
#include "portmonitor/faxjob.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"

namespace {

// Turns the printer driver's byte stream into page bitmaps appended to a BASEIMAGE, and forms the
// job file's name and the message for invalid data. Scan walks the bytes, has MatchToken identify
// what stands at each bracket and collects rows in a table until a page end makes ClosePage write
// them out. The open page lives in RowCount, ppRows and BytesPerRow, while the resolution sits in
// the bfReserved1 field that is also written to the file. Pages are appended as they close, even
// if the job later proves invalid, so callers must look at the returned validity.
struct TOKEN {
    const char *Text;
    int Length;   // characters compared
};

// The order must match gTokens, whose index is the token's value. TOKEN_COUNT serves both as the
// table's size and as the answer for no match.
enum {
    TOKEN_BEGINDOC,
    TOKEN_ENDDOC,
    TOKEN_PORTRAIT,
    TOKEN_LANDSCAPE,
    TOKEN_LOWRES,
    TOKEN_HIGHRES,
    TOKEN_BEGINPAGE,
    TOKEN_ENDPAGE,
    TOKEN_LINES,
    TOKEN_BLOCK,
    TOKEN_COUNT
};

// Texts are in capitals because only the job's byte is raised before comparing. The lengths leave
// out the terminator; those of LINES and BLOCK include the blank, so the argument starts at offset
// 7.
const TOKEN gTokens[TOKEN_COUNT] = {
    {"[BEGINDOC]", 10}, {"[ENDDOC]", 8},  {"[PORTRAIT]", 10}, {"[LANDSCAPE]", 11}, {"[LOWRES]", 8},
    {"[HIGHRES]", 9},   {"[BEGINPAGE]", 11}, {"[ENDPAGE]", 9}, {"[LINES ", 7},     {"[BLOCK ", 7},
};

// The bytes of a "[BLOCK " token before its row data.
#define BLOCK_HEADLENGTH 11

inline int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The token at p (rest bytes left), TOKEN_COUNT when none matches.
int MatchToken(const unsigned char *p, int rest) {
    for (int t = 0; t < TOKEN_COUNT; t++) {
        const TOKEN &token = gTokens[t];
        // Tested before the comparison, so a token cut off by the job's end is never read past it.
        if (rest < token.Length)
            continue;
        int k = 0;
        while (k < token.Length && Upper(p[k]) == (unsigned char)token.Text[k])
            k++;
        if (k == token.Length)
            return t;
    }
    return TOKEN_COUNT;
}

// The decimal count behind "[LINES " (leading blanks and a sign allowed, as
// a number is read); 0 without digits. It saturates far beyond any page.
long long ReadCount(const unsigned char *p, int rest) {
    int i = 0;
    while (i < rest && (p[i] == ' ' || p[i] == '\t'))
        i++;
    int negative = 0;
    if (i < rest && (p[i] == '-' || p[i] == '+')) {
        negative = p[i] == '-';
        i++;
    }
    long long n = 0;
    // Further digits are consumed but no longer added once n reaches 100000000, so the result
    // stays below 1000000000: 1234567890 is read as 123456789.
    for (; i < rest && p[i] >= '0' && p[i] <= '9'; i++)
        if (n < 100000000LL)
            n = n * 10 + (p[i] - '0');
    return negative ? -n : n;
}

// Written byte by byte, so the file is little-endian on any host and the padding of the header
// structs never gets into it. The type 0x4D42 becomes 42 4D, the letters BM.
void Put16(unsigned char *p, unsigned int v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
void Put32(unsigned char *p, unsigned int v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

}   // namespace

// ---- FAXPAGEBUILDER ---------------------------------------------------------------------

FAXPAGEBUILDER::FAXPAGEBUILDER(BASEIMAGE *pages, long long maxdocument)
    : BytesPerRow(0), RowCount(0), pPages(pages), ppRows(NULL), MaxDocument(maxdocument) {
    memset(&JobReport, 0, sizeof(JobReport));
    BmpFileHeader.bfType = 0x4D42;
    BmpFileHeader.bfSize = 0;
    BmpFileHeader.bfReserved1 = 0;
    BmpFileHeader.bfReserved2 = 0;
    BmpFileHeader.bfOffBits = PAGEBMP_HEADERSIZE;
    memset(&BmpInfoHeader, 0, sizeof(BmpInfoHeader));
    BmpInfoHeader.biSize = 40;
    BmpInfoHeader.biPlanes = 1;
    BmpInfoHeader.biBitCount = 1;
    // Two entries of blue, green, red and a reserved byte. Index 0 is white, which is why a zeroed
    // row is blank paper.
    static const unsigned char palette[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    memcpy(Palette, palette, sizeof(Palette));
    // The table starts with NULL slots and rows are allocated as they arrive. Without it the
    // object remains usable, but AddRow drops and counts what it is given.
    ppRows = (unsigned char **)calloc(FAXJOB_MAXROWS, sizeof(unsigned char *));
    if (!ppRows)
        LogitPrint("FAXJOB: no memory for the row table\n");
}

FAXPAGEBUILDER::~FAXPAGEBUILDER() {
    DropRows();
    free(ppRows);
}

// Frees the open page's rows and clears their slots, keeping the rule that slots from RowCount on
// are NULL.
void FAXPAGEBUILDER::DropRows() {
    if (ppRows)
        for (int i = 0; i < RowCount; i++) {
            free(ppRows[i]);
            ppRows[i] = NULL;
        }
    RowCount = 0;
}

// One row of FAXJOB_ROWBYTES bytes (data NULL: blank) for the open page.
void FAXPAGEBUILDER::AddRow(const unsigned char *data) {
    if (!ppRows || RowCount >= FAXJOB_MAXROWS) {
        // The count goes up for each dropped row, but a full table is logged just while the count
        // was still zero, so an overlong page does not flood the log.
        if (JobReport.DroppedRows++ == 0 || !ppRows)
            LogitPrint("FAXJOB: a page takes at most %d rows, more are dropped\n", FAXJOB_MAXROWS);
        return;
    }
    unsigned char *row = (unsigned char *)calloc(1, FAXJOB_ROWBYTES);
    if (!row) {
        JobReport.DroppedRows++;
        LogitPrint("FAXJOB: no memory for a row, dropped\n");
        return;
    }
    if (data)
        memcpy(row, data, FAXJOB_ROWBYTES);
    ppRows[RowCount++] = row;
}

// The cap comes before the loop, which could otherwise run for hundreds of millions of rounds.
// With 32760 rows present and 100 requested, 8 are added and 92 counted as dropped.
void FAXPAGEBUILDER::AddBlankRows(long long count) {
    long long room = FAXJOB_MAXROWS - RowCount;
    if (count > room) {
        JobReport.DroppedRows += count - room;
        LogitPrint("FAXJOB: %lld blank rows beyond the page's %d rows dropped\n", count - room, FAXJOB_MAXROWS);
        count = room;
    }
    for (long long i = 0; i < count; i++)
        AddRow(NULL);
}

// The resolution in force at the page end applies to the whole page, including rows collected
// before it changed.
void FAXPAGEBUILDER::ClosePage() {
    int fine = BmpFileHeader.bfReserved1 == 1;
    int width = BytesPerRow * 8;
    if (width <= 0) {
        // An "[ENDPAGE]" before any "[BEGINPAGE]": there is no page width.
        JobReport.DroppedPages++;
        LogitPrint("FAXJOB: page end without a page begin, %d rows dropped\n", RowCount);
        DropRows();
        return;
    }
    // 1000 rows at normal resolution give a height of 2000 and 432000 bytes of pixels; at fine
    // resolution they give half of both.
    int height = fine ? RowCount : 2 * RowCount;
    // A width of 1728 pixels gives 216 bytes, a multiple of 4, so the rows need no padding to meet
    // the bitmap format.
    int rowbytes = (width + 7) / 8;
    long long size = PAGEBMP_HEADERSIZE + (long long)height * rowbytes;
    // Decided before the first byte is appended, so a refused page leaves the document unchanged
    // and a smaller one may still fit later.
    if (!pPages || pPages->Length() + size > MaxDocument) {
        JobReport.DroppedPages++;
        LogitPrint("FAXJOB: page %d would take the document beyond %lld bytes, dropped\n", JobReport.Pages + 1,
                   MaxDocument);
        DropRows();
        return;
    }
    BmpFileHeader.bfSize = (unsigned int)size;
    BmpInfoHeader.biWidth = width;
    BmpInfoHeader.biHeight = height;

    unsigned char head[PAGEBMP_HEADERSIZE];
    Put16(head, BmpFileHeader.bfType);
    Put32(head + 2, BmpFileHeader.bfSize);
    Put16(head + 6, BmpFileHeader.bfReserved1);
    Put16(head + 8, BmpFileHeader.bfReserved2);
    Put32(head + 10, BmpFileHeader.bfOffBits);
    Put32(head + 14, BmpInfoHeader.biSize);
    Put32(head + 18, (unsigned int)BmpInfoHeader.biWidth);
    Put32(head + 22, (unsigned int)BmpInfoHeader.biHeight);
    Put16(head + 26, BmpInfoHeader.biPlanes);
    Put16(head + 28, BmpInfoHeader.biBitCount);
    Put32(head + 30, BmpInfoHeader.biCompression);
    Put32(head + 34, BmpInfoHeader.biSizeImage);
    Put32(head + 38, (unsigned int)BmpInfoHeader.biXPelsPerMeter);
    Put32(head + 42, (unsigned int)BmpInfoHeader.biYPelsPerMeter);
    Put32(head + 46, BmpInfoHeader.biClrUsed);
    Put32(head + 50, BmpInfoHeader.biClrImportant);
    memcpy(head + 54, Palette, sizeof(Palette));

    STRINGBASE &data = pPages->DataBuffer();
    data.AppendBytes(head, sizeof(head));
    // Rows of a page are FAXJOB_ROWBYTES long, whatever the page width says.
    static const unsigned char blank[FAXJOB_ROWBYTES] = {0};
    // A positive height means a bitmap stored from the bottom up, hence the reverse order. Each
    // row is released once written, so the table empties while the document grows.
    for (int i = RowCount - 1; i >= 0; i--) {
        const unsigned char *row = ppRows[i] ? ppRows[i] : blank;
        for (int copy = fine ? 1 : 2; copy > 0; copy--)
            data.AppendBytes(row, rowbytes < FAXJOB_ROWBYTES ? rowbytes : FAXJOB_ROWBYTES);
        free(ppRows[i]);
        ppRows[i] = NULL;
    }
    // BytesPerRow keeps its value, so the refusal for a missing width concerns page ends ahead of
    // the first page begin.
    RowCount = 0;
    JobReport.Pages++;
}

int FAXPAGEBUILDER::Scan(const unsigned char *job, int length) {
    int valid = 0;
    int i = 0;
    while (i < length) {
        if (job[i] != '[') {
            i++;
            continue;
        }
        int rest = length - i;
        int token = MatchToken(job + i, rest);
        switch (token) {
        case TOKEN_BEGINDOC:
            valid = 1;
            break;
        case TOKEN_ENDDOC:
        case TOKEN_PORTRAIT:
        case TOKEN_LANDSCAPE:
            break;
        case TOKEN_LOWRES:
            BmpFileHeader.bfReserved1 = 0;
            break;
        case TOKEN_HIGHRES:
            BmpFileHeader.bfReserved1 = 1;
            break;
        // The resolution is not reset here; it carries over from page to page.
        case TOKEN_BEGINPAGE:
            if (RowCount > 0)
                LogitPrint("FAXJOB: %d rows before a page begin dropped\n", RowCount);
            DropRows();
            BytesPerRow = FAXJOB_ROWBYTES;
            break;
        case TOKEN_ENDPAGE:
            ClosePage();
            break;
        case TOKEN_LINES: {
            long long n = ReadCount(job + i + 7, rest - 7);
            // The divisor is 1 at fine and 2 at normal resolution, where ClosePage doubles the
            // rows again. A count of 7 at normal resolution adds 3 rows, which become 6 in the
            // file; zero and negative counts add nothing.
            if (n > 0)
                AddBlankRows(n / (2 - BmpFileHeader.bfReserved1));
            i += 7;
            continue;
        }
        case TOKEN_BLOCK:
            // Head and row data need 227 bytes, and a shorter rest ends the scan before AddRow
            // could copy beyond the job.
            if (rest < BLOCK_HEADLENGTH + FAXJOB_ROWBYTES) {
                JobReport.CutBlock = 1;
                LogitPrint("FAXJOB: a row at %d runs past the job's %d bytes, the scan ends\n", i, length);
                i = length;
                continue;
            }
            AddRow(job + i + BLOCK_HEADLENGTH);
            // The raster bytes are jumped over, since a byte equal to the opening bracket among
            // them would be taken for an unknown token and invalidate the job.
            i += BLOCK_HEADLENGTH + FAXJOB_ROWBYTES;
            continue;
        default:
            // Logged just when the job turns from valid to invalid, so a run of unknown brackets
            // gives one line. A later BEGINDOC makes the job valid again.
            if (valid)
                LogitPrint("FAXJOB: unknown token at %d, the job is not valid\n", i);
            valid = 0;
            break;
        }
        i++;
    }
    if (RowCount > 0)
        LogitPrint("FAXJOB: %d rows after the last page end dropped\n", RowCount);
    DropRows();
    JobReport.Valid = valid;
    return valid;
}

// The builder lives for this one call, so resolution and page width never carry over to another
// job. A NULL job is scanned as empty and is not valid; the report is copied out before the
// builder goes.
int ConvertFaxJob(const unsigned char *job, int length, BASEIMAGE *pages, FAXJOBREPORT *report,
                  long long maxdocument) {
    FAXPAGEBUILDER builder(pages, maxdocument);
    int valid = builder.Scan(job, job ? length : 0);
    if (report)
        *report = builder.Report();
    return valid;
}

// ---- names and texts ---------------------------------------------------------------------

STRING FaxJobFileName(const char *folder, const char *user, long seconds, int pages) {
    STRING name;
    // Missing strings become empty ones, because a NULL for %s is undefined. Folder C:\Fax, user
    // user1, 1700000000 seconds and 2 pages give C:\Fax\ondfax_user1_1700000000_2.sff.
    name.Printf("%s\\%s_%s_%ld_%d.sff", folder ? folder : "", "ondfax", user ? user : "", seconds, pages);
    return name;
}

// The result wraps as a signed 32-bit number even where long is wider: 2147483648 seconds come out
// as -2147483648.
long FaxJobSeconds(unsigned long long filetime) {
    const unsigned long long epoch = 116444736000000000ULL;   // 1970-01-01 in file time
    // The values are unsigned, so the smaller is subtracted from the larger and the sign set
    // afterwards. Fractions are cut towards zero: 2.5 seconds on either side of 1970 give 2 or -2.
    long long seconds = filetime >= epoch ? (long long)((filetime - epoch) / 10000000ULL)
                                          : -(long long)((epoch - filetime) / 10000000ULL);
    // A signed 32-bit number, as the name has always carried it.
    return (long)(int)(unsigned int)(unsigned long long)seconds;
}

const char *FaxJobInvalidText(int language) {
    // The hexadecimal escape ends at the letter l; a digit or a letter from a to f in that place
    // would be read as part of it. The text is static and must not be freed.
    return language == 7 ? "Keine g\xfcltigen OndelFax Druckerdaten!" : "No valid OndelFax printer data!";
}
