// Printing: the page layout of text and bitmaps over a print device.
#include "merrow/media/printlayout.h"

#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/charsets.h"

// Reports a failed check (the report goes on) and gives the check's outcome.
#define ASSERTED(cond) (ARVASSERT(cond), (cond) ? 1 : 0)

namespace {

// Holds the printer's lock for one scope.
class PRINTLOCK {
public:
    // Methods holding the lock call others that obtain it again, such as WriteTextWide calling
    // NewPage, so the same thread must be able to take it repeatedly.
    explicit PRINTLOCK(MUTEXSEM &lock) : Lock(lock) { Lock.Obtain(); }
    ~PRINTLOCK() { Lock.Release(); }

private:
    MUTEXSEM &Lock;
    PRINTLOCK(const PRINTLOCK &);
    PRINTLOCK &operator=(const PRINTLOCK &);
};

int UnitLength(const UNICHAR *text) {
    int n = 0;
    if (text)
        while (text[n])
            n++;
    return n;
}

// 8-bit text as UTF-16; empty when it has no buffer.
WSTRING Wide(const STRING &text) {
    WSTRING out(text);
    // Gives callers a real terminated string, since the result's Units() is passed on as
    // replacement text.
    if (!out.Units())
        out.Assign(u"");
    return out;
}

// Millimetres to device pixels at the resolution (dots per inch).
int MillimetresToPixels(int mm, int dpi) { return (int)((long long)mm * dpi * 10 / 254); }

} // namespace

// The caller keeps ownership of the device, which must outlive this object because the destructor
// still frees the font through it.
PRINTER::PRINTER(PRINTDEVICE &device) : Lock(0, "PRINTER"), Device(&device), OwnedDevice(NULL) {
    LogitPrint("PRINTER::PRINTER\n");
    Init();
    LogitPrint("PRINTER::PRINTER done\n");
}

void PRINTER::Init() {
    hDC = NULL;
    Margins.left = Margins.top = Margins.right = Margins.bottom = 0;
    hFont = NULL;
    CharWidth = CharHeight = 0;
    CodePage = 1252;
    PosX = PosY = 0;
    FirstPage = TRUE;
    LineFeedFlag = 0;
    TabSize = 8;
    PageNumber = 0;
}

PRINTER::~PRINTER() {
    LogitPrint("PRINTER::~PRINTER\n");
    // The font has to go first: it is freed through Device, which may be the owned device deleted
    // below.
    if (hFont)
        Device->FreeFont(hFont);
    hFont = NULL;
    // The system's device frees the device mode it kept; it neither ends a
    // document nor deletes the device context.
    delete OwnedDevice;
    OwnedDevice = NULL;
    LogitPrint("PRINTER::~PRINTER done\n");
}

// Opens the printer and must come before SetMargins and SetFont, which need its device context; it
// also resets the margins to zero. The page range and copy pointers carry values in and out, and
// are written only on success. Page numbers are exchanged only when both range pointers are given.
BOOL PRINTER::PrinterDialog(void *owner, int *firstpage, int *lastpage, int current, int *copies,
                            BOOL defaultprinter, BOOL setup, BOOL *selection) {
    ARVASSERT(!this->hDC);
    ARVASSERT(!this->hFont);
    LogitPrint("PRINTER::PrinterDialog\n");
    PRINTLOCK lock(Lock);
    LineFeedFlag = 0;
    Margins.left = Margins.top = Margins.right = Margins.bottom = 0;

    PRINTDIALOGREQUEST request;
    memset(&request, 0, sizeof(request));
    request.Owner = owner;
    if (defaultprinter)
        request.Flags |= PRINTDIALOG_DEFAULTPRINTER;
    if (setup)
        request.Flags |= PRINTDIALOG_SETUP;
    const BOOL pages = firstpage && lastpage;
    if (pages) {
        request.Flags |= PRINTDIALOG_PAGES;
        // The range passed in serves both as the proposal and as the limits: 1 and 5 offer pages 1
        // to 5 and allow no others.
        request.FromPage = request.MinPage = *firstpage;
        request.ToPage = request.MaxPage = *lastpage;
    }
    if (copies) {
        request.Flags |= PRINTDIALOG_COPIES;
        request.Copies = *copies;
    }

    BOOL ok = Device->Dialog(request) && Device->GetDC() != NULL;
    if (ok) {
        hDC = Device->GetDC();
        FirstPage = TRUE;
        if (pages) {
            // A chosen selection stands for the current page alone, so the caller must have passed
            // a real page number in current.
            if (request.Selection) {
                ARVASSERT(current != -1);
                *firstpage = *lastpage = current;
            } else {
                *firstpage = request.FromPage;
                *lastpage = request.ToPage;
            }
        }
        if (selection)
            *selection = request.Selection ? TRUE : FALSE;
        if (copies)
            *copies = request.Copies;
    }
    LogitPrint("PRINTER::PrinterDialog returns %d\n", ok);
    return ok;
}

// Takes distances from the paper area's edges in millimetres, but stores right and bottom as
// absolute pixel coordinates. At 600 dpi, 10 mm is 10 * 600 * 10 / 254 = 236 pixels, so a width of
// 4800 puts the right margin at 4564.
void PRINTER::SetMargins(int left, int top, int right, int bottom) {
    LogitPrint("PRINTER::SetMargins hdc= %p, hdirect= %p\n", hDC, (void *)NULL);
    PRINTLOCK lock(Lock);
    if (!ASSERTED(this->hDC))
        return;
    const int dpix = Device->GetCaps(PRINTCAP_LOGPIXELSX);
    const int dpiy = Device->GetCaps(PRINTCAP_LOGPIXELSY);
    Margins.left = MillimetresToPixels(left, dpix);
    Margins.top = MillimetresToPixels(top, dpiy);
    Margins.right = Device->GetCaps(PRINTCAP_HORZRES) - MillimetresToPixels(right, dpix);
    Margins.bottom = Device->GetCaps(PRINTCAP_VERTRES) - MillimetresToPixels(bottom, dpiy);
    LogitPrint("PRINTER::SetMargins done\n");
}

// Also sets the code page by which WriteText converts its 8-bit text, so changing the font can
// change how later bytes are read.
void PRINTER::SetFont(const char *face, int points, BOOL bold, BOOL italic, BOOL fixedpitch, int codepage) {
    CodePage = codepage;
    PRINTLOGFONT font;
    memset(&font, 0, sizeof(font));
    {
        PRINTLOCK lock(Lock);
        // A point is 1/72 inch: 12 points at 600 dpi give a height of 100 pixels.
        font.lfHeight = (int)((long long)points * Device->GetCaps(PRINTCAP_LOGPIXELSY) / 72);
    }
    font.lfCharSet = (unsigned char)CharsetFromCodePage(codepage, 0);
    font.lfItalic = italic ? 1 : 0;
    font.lfWeight = bold ? 700 : 400;
    font.lfPitchAndFamily = fixedpitch ? 0x31 : 0;
    if (face) {
        strncpy(font.lfFaceName, face, sizeof(font.lfFaceName) - 1);
        font.lfFaceName[sizeof(font.lfFaceName) - 1] = 0;
    }
    SelectLogfont(font);
}

void PRINTER::SelectLogfont(const PRINTLOGFONT &font) {
    PRINTLOCK lock(Lock);
    if (!ASSERTED(this->hDC))
        return;
    // The new font is selected before the previous one is deleted: a font
    // is never deleted while the device context holds it.
    void *previous = hFont;
    hFont = Device->NewFont(font);
    if (!ASSERTED(this->hFont)) {
        // When no font can be made, the previous one stays selected and owned.
        hFont = previous;
        return;
    }
    Device->UseFont(hFont);
    if (previous)
        Device->FreeFont(previous);
}

int PRINTER::StartDoc(const char *name, int lfflag) {
    WSTRING wide(name ? name : "", UNICODE_CPSYSTEM);
    return StartDocWide(wide.Units(), lfflag);
}

int PRINTER::StartDocWide(const UNICHAR *name, int lfflag) {
    static const UNICHAR kEmpty[] = {0};
    if (!name)
        name = kEmpty;
    STRING logname(name, -1, UNICODE_CPSYSTEM);
    LogitPrint("PRINTER::StartDoc %s hdc= %p, hdirect= %p\n", logname.Buffer ? logname.Buffer : "", hDC,
               (void *)NULL);
    int rc = 0;
    {
        PRINTLOCK lock(Lock);
        // No page is open yet: the first NewPage must not finish one, and it counts up to page 1.
        FirstPage = TRUE;
        PageNumber = 0;
        if (ASSERTED(this->hDC)) {
            LineFeedFlag = lfflag;
            // Header texts from an earlier document are cleared here, so they have to be set after
            // the document is started and before the first NewPage.
            HeaderLeft.Assign(kEmpty);
            HeaderCenter.Assign(kEmpty);
            HeaderRight.Assign(kEmpty);
            rc = Device->BeginDoc(name);
        }
    }
    LogitPrint("PRINTER::StartDoc done\n");
    return rc;
}

// Finishes the open page, if there is one, and begins the next with its header. The text position
// and the cell size used for wrapping are set afresh only when the device accepts the page. The
// result is the device's own, above 0 for success.
int PRINTER::NewPage() {
    LogitPrint("PRINTER::NewPage hdc= %p, hdirect= %p\n", hDC, (void *)NULL);
    PRINTLOCK lock(Lock);
    int ok = 0;
    if (ASSERTED(this->hDC)) {
        if (!FirstPage)
            Device->FinishPage();
        ok = Device->BeginPage();
        if (ok > 0) {
            // Counted before PrintHeader runs, so that %PAGE% shows the number of the page being
            // started.
            PageNumber++;
            Device->PreparePage();
            PrintHeader();
            // Must follow PrintHeader, which leaves its own alignment behind; DrawAtPosition
            // relies on the device advancing the current position.
            Device->SetAlign(PRINTALIGN_UPDATECP);
            if (hFont) {
                void *replaced = Device->UseFont(hFont);
                if (replaced && replaced != hFont)
                    Device->FreeFont(replaced);
            }
            static const UNICHAR kX[] = {'X', 0};
            int cx = 0, cy = 0;
            // The width of one X stands for every character when wrapping and tabbing, so with a
            // proportional font the wrap point is an estimate.
            Device->TextSize(kX, 1, &cx, &cy);
            // Every character takes at least one pixel: a font that measures
            // nothing must not stop the lines and tabs from moving on.
            CharWidth = cx > 0 ? cx : 1;
            CharHeight = cy > 0 ? cy : 1;
            PosX = Margins.left;
            PosY = Margins.top;
            LogitPrint("PRINTER::NewPage for page #%d done\n", PageNumber);
        }
    }
    FirstPage = FALSE;
    LogitPrint("PRINTER::NewPage done, ok= %d\n", ok);
    return ok;
}

// Works on a copy, so the placeholders remain in the stored header and are filled in anew for each
// page.
void PRINTER::PrintHeaderText(const WSTRING &source, int x, int y, unsigned int align) {
    static const UNICHAR kUser[] = u"%USERNAME%";
    static const UNICHAR kComputer[] = u"%COMPUTERNAME%";
    static const UNICHAR kDate[] = u"%DATE%";
    static const UNICHAR kTime[] = u"%TIME%";
    static const UNICHAR kPage[] = u"%PAGE%";
    WSTRING text(source);
    if (text.Find(kUser))
        text.Replace(kUser, Wide(OSYS::GetUserName()).Units());
    if (text.Find(kComputer))
        text.Replace(kComputer, Wide(OSYS::GetComputerName()).Units());
    if (text.Find(kDate))
        text.Replace(kDate, Wide(OSYS::GetDateString()).Units());
    if (text.Find(kTime))
        text.Replace(kTime, Wide(OSYS::GetTimeString()).Units());
    if (text.Find(kPage))
        text.Replace(kPage, Wide(STRING(PageNumber)).Units());
    Device->SetAlign(align);
    Device->Text(x, y, text.Units(), text.Length());
}

void PRINTER::PrintHeader() {
    PRINTLOCK lock(Lock);
    PRINTLOGFONT font;
    memset(&font, 0, sizeof(font));
    // The header is sized from the font selected at this moment: a character height of 100 pixels
    // gives 80.
    font.lfHeight = Device->CharHeight() * 8 / 10;
    font.lfPitchAndFamily = 0x20; // swiss family
    strcpy(font.lfFaceName, "Arial");
    void *hfont = Device->NewFont(font);
    ARVASSERT(hfont);
    void *previous = hfont ? Device->UseFont(hfont) : NULL;

    const int dpix = Device->GetCaps(PRINTCAP_LOGPIXELSX);
    // The same arithmetic as 8 mm in MillimetresToPixels, 188 pixels at 600 dpi; the header's
    // height on the page does not depend on the top margin.
    const int y = Device->GetCaps(PRINTCAP_LOGPIXELSY) * 80 / 254;
    if (HeaderLeft.NotEmpty())
        PrintHeaderText(HeaderLeft, Margins.left, y, PRINTALIGN_LEFT);
    if (HeaderCenter.NotEmpty())
        PrintHeaderText(HeaderCenter, (Margins.left + Margins.right) / 2 - dpix * 30 / 254, y, PRINTALIGN_CENTER);
    if (HeaderRight.NotEmpty())
        PrintHeaderText(HeaderRight, Margins.right - dpix * 80 / 254, y, PRINTALIGN_RIGHT);

    if (hfont) {
        // The text font goes back before the header font is freed, because a selected font must
        // not be deleted.
        Device->UseFont(previous);
        Device->FreeFont(hfont);
    }
}

// Converts by the code page last given to SetFont and passes on the converted length, which can
// differ from the byte count.
BOOL PRINTER::WriteText(const char *text, int length) {
    WSTRING wide;
    if (text)
        wide.SetText(text, length, CodePage);
    return WriteTextWide(wide.Units(), wide.Length());
}

// Draws printable characters only, breaking them at the right margin by the estimated width. With
// margins 100 and 200 and a width of 10, 25 characters from the left margin are drawn as 10, 10
// and 5. A run that reaches the margin exactly takes the splitting path too and is followed by a
// line break.
void PRINTER::DrawRun(const UNICHAR *text, int count) {
    const int cw = CharWidth > 0 ? CharWidth : 1;
    while (count > 0) {
        if ((long long)PosX + (long long)cw * count < Margins.right) {
            DrawAtPosition(text, count);
            return;
        }
        // As many characters as fit, then a new line for the rest. A line
        // that starts at the left margin takes at least one character, so
        // that margins narrower than a character still print everything.
        long long fit = ((long long)Margins.right - PosX) / cw;
        // Away from the left margin nothing is drawn when no character fits; the line break below
        // moves to the margin, where the next pass takes at least one and the loop is sure to end.
        if (fit < 1)
            fit = PosX <= Margins.left ? 1 : 0;
        const int n = fit < count ? (int)fit : count;
        if (n > 0)
            DrawAtPosition(text, n);
        text += n;
        count -= n;
        // Goes through the control character handling, so a break at the foot of the page also
        // starts a new page. The carriage return is needed because a line feed alone keeps the
        // column when LineFeedFlag is set.
        WriteText("\r\n", 2);
    }
}

void PRINTER::DrawAtPosition(const UNICHAR *text, int count) {
    // The coordinates given to Text do not count under PRINTALIGN_UPDATECP, so the position is set
    // first. Reading it back gives the true end of the text rather than the estimated one.
    Device->SetPosition(PosX, PosY);
    Device->Text(0, 0, text, count);
    Device->GetPosition(&PosX, &PosY);
}

// Splits the text into printable runs for DrawRun and control characters handled here; those
// without a case are skipped. A negative length means up to the terminating zero. Margins must
// have been set, as a bottom of 0 would put every line beyond the page.
BOOL PRINTER::WriteTextWide(const UNICHAR *text, int length) {
    if (length < 0)
        length = UnitLength(text);
    if (!text)
        length = 0;
    LogitPrint("PRINTER::WriteText %d bytes hdc= %p, hdirect= %p\n", length, hDC, (void *)NULL);
    PRINTLOCK lock(Lock);
    int ok = 0;
    if (ASSERTED(this->hDC)) {
        ARVASSERT(this->Margins.bottom>0);
        ok = 1;
        const int cw = CharWidth > 0 ? CharWidth : 1;
        const int ch = CharHeight > 0 ? CharHeight : 1;
        const int tab = TabSize > 0 ? TabSize : 1;
        int i = 0;
        while (i < length) {
            const UNICHAR c = text[i];
            if (c >= 32) {
                int start = i;
                while (i < length && text[i] >= 32)
                    i++;
                DrawRun(text + start, i - start);
            } else {
                switch (c) {
                case 8:
                    if (PosX > Margins.left + cw)
                        PosX -= cw;
                    break;
                case 9:
                    // Moves to the next tab stop, counted from the left margin. With margin 100,
                    // width 10 and tab size 8, position 130 goes to 180, and 180 goes on to 260.
                    PosX = Margins.left + tab * ((PosX - Margins.left) / cw / tab + 1) * cw;
                    break;
                case 10:
                    PosY += ch;
                    // With LineFeedFlag set, a line feed only moves down and the text needs its
                    // own carriage return.
                    if (!LineFeedFlag)
                        PosX = Margins.left;
                    break;
                case 12:
                    NewPage();
                    break;
                case 13:
                    PosX = Margins.left;
                    break;
                default:
                    break;
                }
                i++;
            }
            // Compares the top of the line about to be written, after each run or control
            // character. A page begun by a form feed or inside DrawRun has already put PosY back
            // at the top margin.
            if (PosY >= Margins.bottom)
                NewPage();
        }
    }
    LogitPrint("PRINTER::WriteText %d bytes done, ok= %d\n", length, ok);
    return TRUE;
}

// Fits the picture into the page and then applies scale, a percentage of that fit; xpercent and
// ypercent place its corner as percentages of the page. The source device context stays the
// caller's.
void PRINTER::DrawBitmap(void *sourcedc, int w, int h, BOOL frame, int xpercent, int ypercent, int scale) {
    PRINTLOCK lock(Lock);
    if (!ASSERTED(this->hDC))
        return;
    const long long P = Device->GetCaps(PRINTCAP_HORZRES);
    const long long dpix = Device->GetCaps(PRINTCAP_LOGPIXELSX);
    const long long dpiy = Device->GetCaps(PRINTCAP_LOGPIXELSY);
    const long long vert = Device->GetCaps(PRINTCAP_VERTRES);
    // The page height in horizontal pixels, so that the picture keeps its shape.
    const long long Q = dpiy > 0 ? vert * dpix / dpiy : vert;
    long long f = 0;
    if (w > 0 && h > 0) {
        const long long fw = P * 100 / w;
        const long long fh = Q * 100 / h;
        // The smaller factor, in whole percent rounded down, makes both sides fit. For 1728 x 2291
        // on a page of 4800 x 6600 at equal resolutions, the factors are 277 and 288; 277 at scale
        // 100 gives a width of 4786.
        f = fw < fh ? fw : fh;
    }
    const int x = (int)(xpercent * P / 100);
    const int y = (int)(ypercent * Q / 100);
    const int width = (int)((long long)w * f * scale / 10000);
    const int height = (int)((long long)h * f * scale / 10000);
    Device->Stretch(x, y, width, height, sourcedc, w, h);
    if (frame)
        Device->Frame(x, y, width, height);
}

void PRINTER::EndDoc() {
    LogitPrint("PRINTER::EndDoc hdc= %p, hdirect= %p\n", hDC, (void *)NULL);
    {
        PRINTLOCK lock(Lock);
        if (ASSERTED(this->hDC)) {
            // The open page has to be finished before the document, and the document before its
            // context is deleted.
            if (!FirstPage)
                Device->FinishPage();
            Device->FinishDoc();
            Device->FreeDC();
            // The device has deleted this context; clearing the copy makes later calls fail their
            // check, and PrinterDialog expects NULL here.
            hDC = NULL;
        }
    }
    LogitPrint("PRINTER::EndDoc done\n");
}
