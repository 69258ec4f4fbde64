// Printing: plain text and bitmaps laid out on printer pages.
//
// PRINTER asks for a printer (or takes the default one), keeps margins in
// device pixels, lays text out line by line with wrapping, tabs and page
// breaks, prints an optional three-part page header and scales bitmaps onto
// the page. It draws through a PRINTDEVICE: the system's printers
// (WIN32PRINTDEVICE, printer_win32.h) or a device of the caller's own (the
// tests' recording device).
//
// Calling order: PrinterDialog, SetMargins, optionally SetFont, StartDoc,
// then for each page NewPage followed by WriteText or DrawBitmap, and
// EndDoc. WriteText starts further pages by itself.
//
// Platform-neutral: no system headers. The text and bitmap layout runs in
// every build; only the device is the system's.
#pragma once

#include "merrow/base/osys.h"
#include "merrow/base/unicode.h"

// The system headers name the ANSI or wide StartDoc by a macro.
#ifdef StartDoc
#undef StartDoc
#endif

// Index values of PRINTDEVICE::GetCaps (those of the system's device capabilities).
#define PRINTCAP_HORZRES    8     // printable width in pixels
#define PRINTCAP_VERTRES    10    // printable height in pixels
#define PRINTCAP_LOGPIXELSX 88    // horizontal dots per inch
#define PRINTCAP_LOGPIXELSY 90    // vertical dots per inch

// Text alignment of PRINTDEVICE::SetAlign (the system's TA_* values): the
// reference point is the top of the text, at its left, centre or right;
// with UPDATECP text is drawn at the current position, which then moves
// behind the text.
#define PRINTALIGN_LEFT     0
#define PRINTALIGN_UPDATECP 1
#define PRINTALIGN_RIGHT    2
#define PRINTALIGN_CENTER   6

// A font request: the fields of the system's 8-bit LOGFONT, in its order.
struct PRINTLOGFONT {
    int lfHeight;
    int lfWidth;
    int lfEscapement;
    int lfOrientation;
    int lfWeight;
    unsigned char lfItalic;
    unsigned char lfUnderline;
    unsigned char lfStrikeOut;
    unsigned char lfCharSet;
    unsigned char lfOutPrecision;
    unsigned char lfClipPrecision;
    unsigned char lfQuality;
    unsigned char lfPitchAndFamily;
    char lfFaceName[32];
};

// Flags of PRINTDIALOGREQUEST.
#define PRINTDIALOG_DEFAULTPRINTER 0x01   // take the default printer, show no dialog
#define PRINTDIALOG_SETUP          0x02   // the printer setup dialog
#define PRINTDIALOG_PAGES          0x04   // the page fields are given
#define PRINTDIALOG_COPIES         0x08   // Copies is given

// What PRINTDEVICE::Dialog is asked, and what it answers.
struct PRINTDIALOGREQUEST {
    void *Owner;          // owner window handle
    unsigned int Flags;   // PRINTDIALOG_*
    int FromPage;         // in/out
    int ToPage;           // in/out
    int MinPage;
    int MaxPage;
    int Copies;           // in/out
    int Selection;        // out: 1 when the user chose to print the selection
};

// The printer device that PRINTER draws on: one device context at a time,
// obtained through Dialog and given up through FreeDC. Coordinates are
// device pixels; fonts are handles of the device's own.
class PRINTDEVICE {
public:
    virtual ~PRINTDEVICE() {}

    // Asks for a printer as the request says; TRUE when a device context
    // came back (it is then the device's current one).
    virtual BOOL Dialog(PRINTDIALOGREQUEST &request) = 0;
    // The current device context; NULL when there is none.
    virtual void *GetDC() = 0;
    // A capability of the device context (PRINTCAP_*); 0 when unknown.
    virtual int GetCaps(int index) = 0;

    // A new font (NULL when it cannot be made), owned by the caller.
    virtual void *NewFont(const PRINTLOGFONT &font) = 0;
    // Selects a font into the device context; returns the one it replaces.
    virtual void *UseFont(void *font) = 0;
    virtual void FreeFont(void *font) = 0;
    // The character height (ascent and descent) of the current font.
    virtual int CharHeight() = 0;
    // Width and height of the text in the current font.
    virtual void TextSize(const UNICHAR *text, int count, int *cx, int *cy) = 0;

    // The document and its pages; the system's results (above 0: success).
    virtual int BeginDoc(const UNICHAR *name) = 0;
    virtual int BeginPage() = 0;
    virtual int FinishPage() = 0;
    virtual int FinishDoc() = 0;
    // Deletes the device context.
    virtual void FreeDC() = 0;

    // Page set-up after each page start: one unit is one device pixel, black
    // text, transparent text background.
    virtual void PreparePage() = 0;
    virtual void SetAlign(unsigned int align) = 0;   // PRINTALIGN_*
    virtual void SetPosition(int x, int y) = 0;
    virtual void GetPosition(int *x, int *y) = 0;
    // count units of text at (x, y), or at the current position under
    // PRINTALIGN_UPDATECP.
    virtual void Text(int x, int y, const UNICHAR *text, int count) = 0;
    // Copies the source device context's w x h pixels, stretched, to the
    // destination rectangle.
    virtual void Stretch(int x, int y, int width, int height, void *source, int w, int h) = 0;
    // The outline of the rectangle with the current pen.
    virtual void Frame(int x, int y, int width, int height) = 0;
};

class PRINTER {
public:
    struct MARGINS {
        int left;
        int top;
        int right;    // x of the right limit
        int bottom;   // y of the bottom limit
    };

    // Prints through the caller's device, which outlives the object.
    explicit PRINTER(PRINTDEVICE &device);
#ifdef _WIN32
    // Prints on the system's printers (printer_win32.cpp).
    PRINTER();
#endif
    // Frees the device mode, the print font, the header texts and the lock;
    // ends no document and deletes no device context.
    ~PRINTER();

    // Asks for a printer: owner window; first and last page (in/out, both
    // or neither); the current page (-1: none), which becomes both when the
    // user chooses to print the selection; copies (in/out, optional); take
    // the default printer without a dialog; the setup dialog; the selection
    // flag (out, optional). TRUE when a printer device context was obtained.
    BOOL PrinterDialog(void *owner, int *firstpage, int *lastpage, int currentpage, int *copies,
                       BOOL defaultprinter, BOOL setup, BOOL *selection);
    // Margins in millimetres.
    void SetMargins(int left, int top, int right, int bottom);
    // The print font: 8-bit face, size in points, and the code page of the
    // 8-bit text that WriteText prints.
    void SetFont(const char *face, int points, BOOL bold, BOOL italic, BOOL fixedpitch, int codepage);
    void SelectLogfont(const PRINTLOGFONT &font);
    // Starts the document; lfflag 1: a line feed keeps the column. The
    // device's result.
    int StartDoc(const char *name, int lfflag);
    int StartDocWide(const UNICHAR *name, int lfflag);
    // Ends the previous page (unless this is the first) and starts one; the
    // device's result of starting it.
    int NewPage();
    // Prints text at the current position (length -1: up to the zero).
    BOOL WriteText(const char *text, int length = -1);
    BOOL WriteTextWide(const UNICHAR *text, int length = -1);
    // The source's w x h pixels fitted onto the page at x% and y% of the
    // page, scaled by scale percent; with frame an outline around it.
    void DrawBitmap(void *sourcedc, int w, int h, BOOL frame, int xpercent, int ypercent, int scale);
    // Ends the page and the document and deletes the device context.
    void EndDoc();
    // Prints the three header texts (called by NewPage).
    void PrintHeader();

    // The lock of every device operation; re-entrant for its owner thread.
    MUTEXSEM Lock;
    void *hDC;             // the printer device context (the device's)
    MARGINS Margins;       // device pixels
    void *hFont;           // the print font, owned
    int CharWidth;         // width and height of "X" in the print font
    int CharHeight;
    int CodePage;          // of 8-bit text
    int PosX;              // the current text position
    int PosY;
    BOOL FirstPage;
    int LineFeedFlag;      // 0: a line feed also returns to the left margin
    int TabSize;           // characters
    int PageNumber;        // pages started in this document
    // Header texts, left, centre and right; "%USERNAME%", "%COMPUTERNAME%",
    // "%DATE%", "%TIME%" and "%PAGE%" are replaced on each page. Emptied by
    // StartDoc.
    WSTRING HeaderLeft;
    WSTRING HeaderCenter;
    WSTRING HeaderRight;

private:
    PRINTDEVICE *Device;
    PRINTDEVICE *OwnedDevice;

    void Init();
    void DrawRun(const UNICHAR *text, int count);
    void DrawAtPosition(const UNICHAR *text, int count);
    void PrintHeaderText(const WSTRING &text, int x, int y, unsigned int align);

    PRINTER(const PRINTER &);
    PRINTER &operator=(const PRINTER &);
};
