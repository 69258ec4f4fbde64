// Printing on the system's printers: the print dialog and GDI.
#include <windows.h>
#include <commdlg.h>

#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/media/printer_win32.h"

// Carries the print layer's device calls to PrintDlgA and GDI. Dialog obtains the device context
// that the font, document and drawing calls share until FreeDC deletes it. The measuring and
// document calls give zeros without a context, while the drawing calls rely on a page having been
// begun. The device mode is kept separately from the context and so outlives a document. Index and
// flag values go to GDI unconverted, which is why they are compared with the system's here.
static_assert(PRINTCAP_HORZRES == HORZRES && PRINTCAP_VERTRES == VERTRES && PRINTCAP_LOGPIXELSX == LOGPIXELSX &&
                  PRINTCAP_LOGPIXELSY == LOGPIXELSY,
              "device capability indexes");
static_assert(PRINTALIGN_LEFT == TA_LEFT && PRINTALIGN_UPDATECP == TA_UPDATECP && PRINTALIGN_RIGHT == TA_RIGHT &&
                  PRINTALIGN_CENTER == TA_CENTER,
              "text alignment flags");
// The casts from UNICHAR pointers to LPCWSTR below depend on both units having the same size.
static_assert(sizeof(wchar_t) == sizeof(UNICHAR), "UTF-16 units");

// Device is set in the body from OwnedDevice, so it does not depend on the order in which the
// members are declared. A non-NULL OwnedDevice is what the destructor deletes.
PRINTER::PRINTER() : Lock(0, "PRINTER"), Device(NULL), OwnedDevice(new WIN32PRINTDEVICE) {
    LogitPrint("PRINTER::PRINTER\n");
    Device = OwnedDevice;
    Init();
    LogitPrint("PRINTER::PRINTER done\n");
}

WIN32PRINTDEVICE::WIN32PRINTDEVICE(PRINTDLGFN dialog)
    : hDC(NULL), hDevMode(NULL), DialogFn(dialog ? dialog : &PrintDlgA) {}

WIN32PRINTDEVICE::~WIN32PRINTDEVICE() {
    if (hDevMode)
        GlobalFree(hDevMode);
    hDevMode = NULL;
}

BOOL WIN32PRINTDEVICE::Dialog(PRINTDIALOGREQUEST &request) {
    PRINTDLGA pd;
    memset(&pd, 0, sizeof(pd));
    pd.lStructSize = sizeof(pd);
    pd.hwndOwner = (HWND)request.Owner;
    pd.Flags = PD_RETURNDC;
    const BOOL returndefault = (request.Flags & PRINTDIALOG_DEFAULTPRINTER) != 0;
    if (returndefault)
        pd.Flags |= PD_RETURNDEFAULT;
    if (request.Flags & PRINTDIALOG_SETUP)
        pd.Flags |= PD_PRINTSETUP;
    if (request.Flags & PRINTDIALOG_PAGES) {
        pd.nFromPage = (WORD)request.FromPage;
        pd.nMinPage = (WORD)request.MinPage;
        pd.nToPage = (WORD)request.ToPage;
        pd.nMaxPage = (WORD)request.MaxPage;
    }
    if (request.Flags & PRINTDIALOG_COPIES)
        pd.nCopies = (WORD)request.Copies;
    // The dialog refuses a device mode together with PD_RETURNDEFAULT: the
    // default printer is asked for without it, and its device mode is kept
    // only when one comes back.
    pd.hDevMode = returndefault ? NULL : hDevMode;

    BOOL ok = DialogFn(&pd);
    // A cancelled dialog also returns FALSE; the extended error is 0 then.
    if (!ok)
        LogitPrint("WIN32PRINTDEVICE::Dialog error %lu\n", (unsigned long)CommDlgExtendedError());

    if (returndefault) {
        if (pd.hDevMode) {
            if (hDevMode)
                GlobalFree(hDevMode);
            hDevMode = pd.hDevMode;
        }
    } else {
        // The dialog may have replaced the block it was given.
        hDevMode = pd.hDevMode;
    }
    // The structure started zeroed, so this block can only come from the dialog, and the caller
    // has to free it.
    if (pd.hDevNames)
        GlobalFree(pd.hDevNames);

    // Success needs both the dialog's consent and a context; the request's results stay untouched
    // otherwise.
    if (!ok || !pd.hDC) {
        if (pd.hDC)
            DeleteDC(pd.hDC);
        return FALSE;
    }
    hDC = pd.hDC;
    request.Selection = (pd.Flags & PD_SELECTION) ? 1 : 0;
    request.FromPage = pd.nFromPage;
    request.ToPage = pd.nToPage;
    request.Copies = pd.nCopies;
    return TRUE;
}

int WIN32PRINTDEVICE::GetCaps(int index) { return hDC ? ::GetDeviceCaps(hDC, index) : 0; }

void *WIN32PRINTDEVICE::NewFont(const PRINTLOGFONT &font) {
    LOGFONTA lf;
    memset(&lf, 0, sizeof(lf));
    lf.lfHeight = font.lfHeight;
    lf.lfWidth = font.lfWidth;
    lf.lfEscapement = font.lfEscapement;
    lf.lfOrientation = font.lfOrientation;
    lf.lfWeight = font.lfWeight;
    lf.lfItalic = font.lfItalic;
    lf.lfUnderline = font.lfUnderline;
    lf.lfStrikeOut = font.lfStrikeOut;
    lf.lfCharSet = font.lfCharSet;
    lf.lfOutPrecision = font.lfOutPrecision;
    lf.lfClipPrecision = font.lfClipPrecision;
    lf.lfQuality = font.lfQuality;
    lf.lfPitchAndFamily = font.lfPitchAndFamily;
    // Copies the full size of the GDI field, so the source array must be at least as long; the
    // last byte is then forced to zero.
    memcpy(lf.lfFaceName, font.lfFaceName, sizeof(lf.lfFaceName));
    lf.lfFaceName[sizeof(lf.lfFaceName) - 1] = 0;
    return CreateFontIndirectA(&lf);
}

// Returns the font that was selected before, which PRINTER needs to restore or free it.
void *WIN32PRINTDEVICE::UseFont(void *font) { return (hDC && font) ? SelectObject(hDC, (HGDIOBJ)font) : NULL; }

void WIN32PRINTDEVICE::FreeFont(void *font) {
    if (font)
        DeleteObject((HGDIOBJ)font);
}

int WIN32PRINTDEVICE::CharHeight() {
    TEXTMETRICW tm;
    if (!hDC || !GetTextMetricsW(hDC, &tm))
        return 0;
    return tm.tmHeight;
}

void WIN32PRINTDEVICE::TextSize(const UNICHAR *text, int count, int *cx, int *cy) {
    SIZE size = {0, 0};
    if (hDC)
        GetTextExtentPoint32W(hDC, (LPCWSTR)text, count, &size);
    *cx = size.cx;
    *cy = size.cy;
}

int WIN32PRINTDEVICE::BeginDoc(const UNICHAR *name) {
    DOCINFOW di;
    memset(&di, 0, sizeof(di));
    di.cbSize = sizeof(di);
    di.lpszDocName = (LPCWSTR)name;
    return hDC ? ::StartDocW(hDC, &di) : 0;
}

// StartPage gives a value above 0 on success, which is what NewPage tests; 0 without a context
// therefore counts as failure.
int WIN32PRINTDEVICE::BeginPage() { return hDC ? ::StartPage(hDC) : 0; }

int WIN32PRINTDEVICE::FinishPage() { return hDC ? ::EndPage(hDC) : 0; }

int WIN32PRINTDEVICE::FinishDoc() { return hDC ? ::EndDoc(hDC) : 0; }

void WIN32PRINTDEVICE::FreeDC() {
    if (hDC)
        DeleteDC(hDC);
    hDC = NULL;
}

// MM_TEXT makes one logical unit one device pixel with y growing downwards, as the layout's pixel
// arithmetic assumes.
void WIN32PRINTDEVICE::PreparePage() {
    SetMapMode(hDC, MM_TEXT);
    SetTextColor(hDC, RGB(0, 0, 0));
    SetBkMode(hDC, TRANSPARENT);
}

void WIN32PRINTDEVICE::SetAlign(unsigned int align) { SetTextAlign(hDC, align); }

void WIN32PRINTDEVICE::SetPosition(int x, int y) { MoveToEx(hDC, x, y, NULL); }

void WIN32PRINTDEVICE::GetPosition(int *x, int *y) {
    POINT pt = {0, 0};
    GetCurrentPositionEx(hDC, &pt);
    *x = pt.x;
    *y = pt.y;
}

// With PRINTALIGN_UPDATECP set, GDI ignores x and y, draws at the current position and moves it
// behind the text.
void WIN32PRINTDEVICE::Text(int x, int y, const UNICHAR *text, int count) {
    TextOutW(hDC, x, y, (LPCWSTR)text, count);
}

void WIN32PRINTDEVICE::Stretch(int x, int y, int width, int height, void *source, int w, int h) {
    StretchBlt(hDC, x, y, width, height, (HDC)source, 0, 0, w, h, SRCCOPY);
}

void WIN32PRINTDEVICE::Frame(int x, int y, int width, int height) {
    // The null brush keeps Rectangle from filling the inside, so a bitmap drawn there before stays
    // visible.
    HGDIOBJ brush = SelectObject(hDC, GetStockObject(NULL_BRUSH));
    Rectangle(hDC, x, y, x + width, y + height);
    SelectObject(hDC, brush);
}
