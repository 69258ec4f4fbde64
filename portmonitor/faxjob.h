// The fax printer's print job: the token stream that the fax printer driver
// writes to the port, turned into 1-bit fax pages, and the name of the fax
// job file that carries them to the main program.
//
// Token stream: only a "[" starts a token; every other byte between tokens
// is skipped. At a "[" the tokens below are compared without regard to case,
// each over its own length, in this order; the first match applies:
//
//   "[BEGINDOC]"   the job becomes valid
//   "[ENDDOC]"  "[PORTRAIT]"  "[LANDSCAPE]"   nothing
//   "[LOWRES]"     resolution normal (the default)
//   "[HIGHRES]"    resolution fine
//   "[BEGINPAGE]"  a new page: row width 216 bytes, open rows dropped
//   "[ENDPAGE]"    the open page is written
//   "[LINES n]"    n / (2 - resolution) blank rows (scanning goes on after
//                  the 7 characters "[LINES ")
//   "[BLOCK ...]"  one raster row: the 216 bytes that begin 11 bytes after
//                  the "[" are copied, never scanned
//   any other "["  the job becomes invalid
//
// After any other token scanning goes on at the byte after its "[". A job is
// valid when a "[BEGINDOC]" was met and no unknown "[" followed the last one.
// The resolution belongs to the job: every page closed after a "[HIGHRES]"
// is fine. A page is a page BMP (merrow/images.h) of 1728 pixels width whose
// rows are the collected rows from the last to the first; at normal
// resolution every row is stored twice.
//
// Bounds: a page takes at most FAXJOB_MAXROWS rows (more are dropped and
// logged; a huge blank-row count is capped to the room left); a "[BLOCK "
// whose data runs past the job ends the scan; "[LINES" without digits adds
// nothing; an "[ENDPAGE]" before any "[BEGINPAGE]" (row width 0) writes no
// page; a page that would take the document beyond the document limit is
// dropped and logged. Nothing is read past the job.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/strings.h"
#include "merrow/media/images.h"

#define FAXJOB_ROWBYTES      216
#define FAXJOB_ROWPIXELS     (FAXJOB_ROWBYTES * 8)
#define FAXJOB_MAXROWS       32768
// The document limit: what the main program's SFF decoder takes at most.
#define FAXJOB_MAXDOCUMENT   SFF_MAXDECODEDBYTES

// The 14-byte file header of a page BMP (little-endian when written).
struct FAXBMPFILEHEADER {
    unsigned short bfType;
    unsigned int bfSize;
    unsigned short bfReserved1;   // the job's resolution: 0 normal, 1 fine
    unsigned short bfReserved2;
    unsigned int bfOffBits;
};

// The 40-byte info header of a page BMP.
struct FAXBMPINFOHEADER {
    unsigned int biSize;
    int biWidth;
    int biHeight;
    unsigned short biPlanes;
    unsigned short biBitCount;
    unsigned int biCompression;
    unsigned int biSizeImage;
    int biXPelsPerMeter;
    int biYPelsPerMeter;
    unsigned int biClrUsed;
    unsigned int biClrImportant;
};

// What the scan of one job met besides its pages, for the log and tests.
struct FAXJOBREPORT {
    int Valid;             // 1: a "[BEGINDOC]" and no unknown "[" after the last one
    int Pages;             // pages written
    long long DroppedRows; // rows beyond FAXJOB_MAXROWS or whose memory was missing
    int DroppedPages;      // "[ENDPAGE]" with row width 0, or beyond the document limit
    int CutBlock;          // 1: a "[BLOCK " ran past the end and ended the scan
};

// The page builder of one conversion. It exists only while a job is
// converted; its rows belong to the row table until their page is written.
class FAXPAGEBUILDER {
public:
    // pages: the BASE image ("IMAGE BASE:") the pages are appended to.
    // maxdocument: the bytes the document may take at most.
    explicit FAXPAGEBUILDER(BASEIMAGE *pages, long long maxdocument = FAXJOB_MAXDOCUMENT);
    ~FAXPAGEBUILDER();

    // Scans the job's bytes from the first to the last; 1 when the job is valid.
    int Scan(const unsigned char *job, int length);

    const FAXJOBREPORT &Report() const { return JobReport; }

    int BytesPerRow;                   // 0 at the start, 216 after a "[BEGINPAGE]"
    int RowCount;                      // rows collected for the open page
    BASEIMAGE *pPages;                 // the document being built
    FAXBMPFILEHEADER BmpFileHeader;    // bfReserved1: the job's resolution
    FAXBMPINFOHEADER BmpInfoHeader;
    unsigned char Palette[8];          // white, black
    unsigned char **ppRows;            // FAXJOB_MAXROWS rows of FAXJOB_ROWBYTES bytes

private:
    void AddRow(const unsigned char *data);
    void AddBlankRows(long long count);
    void DropRows();
    void ClosePage();

    long long MaxDocument;
    FAXJOBREPORT JobReport;

    FAXPAGEBUILDER(const FAXPAGEBUILDER &);
    FAXPAGEBUILDER &operator=(const FAXPAGEBUILDER &);
};

// Converts one job: its pages are appended to pages; 1 when the job is
// valid. report (may be NULL) receives what the scan met.
int ConvertFaxJob(const unsigned char *job, int length, BASEIMAGE *pages, FAXJOBREPORT *report = NULL,
                  long long maxdocument = FAXJOB_MAXDOCUMENT);

// The fax job file's name: "%s\%s_%s_%ld_%d.sff" of the folder, "ondfax",
// the user, the seconds since 1970 and the page count.
STRING FaxJobFileName(const char *folder, const char *user, long seconds, int pages);

// The seconds since 1970 of a time in 100-nanosecond units since 1601 (the
// system's file time), as the job file's name carries them.
long FaxJobSeconds(unsigned long long filetime);

// The texts of the port monitor. language: the primary language of the
// thread's locale (7 German).
#define FAXPORT_MONITORNAME   "OndelFax Port Monitor"
#define FAXPORT_PORTNAME      "OndelFax:"
#define FAXPORT_DESCRIPTION   "OndelFax Port"
#define FAXPORT_TEXT_WRITEERROR   "File Write Error"
#define FAXPORT_TEXT_ADDPORT      "Thanks for adding the OndelFax port."
#define FAXPORT_TEXT_CONFIGURE    "There is nothing to configure for this port."
// "No valid OndelFax printer data!", in German by the language; code page 1252.
const char *FaxJobInvalidText(int language);
