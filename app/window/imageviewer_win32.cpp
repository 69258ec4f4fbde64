// The fax viewer's windows: the frame IMAGEVIEWER with its menu, toolbar
// and status bar, and the child IMAGEVIEWERCHILD that draws the page and
// carries out the commands. The arithmetic is in imageviewlayout.cpp.
#include "app/window/imageviewer.h"

#include <shellapi.h>
#include <string.h>

#include <memory>

#include "app/core/appcore.h"
#include "app/window/approot.h"
#include "app/window/imageviewlayout.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/winseams.h"
#include "merrow/media/images.h"
#include "merrow/media/printer_win32.h"
#include "merrow/window/clipboard.h"
#include "merrow/window/filenamedialog_win32.h"
#include "merrow/window/statusbar.h"
#include "merrow/window/wincontrols.h"
#include "merrow/window/wintoolbar.h"

// Texts of the language module.
#define IDS_VIEWER_TITLE      2954
#define IDS_VIEWER_NOCAPTION  2910
#define IDS_VIEWER_ROTATING   2955
#define IDS_VIEWER_PAGE       2956
#define IDS_VIEWER_ZOOM       2957
#define IDS_VIEWER_DELETE     2985
#define IDS_VIEWER_DELETETITLE 10001
#define IDS_VIEWER_SAVETITLE  2964
#define IDS_VIEWER_SAVETYPES  2981
#define IDS_VIEWER_OVERWRITE  2949
#define IDS_VIEWER_BOXTITLE   10004
#define IDS_VIEWER_NOTSAVED   2963
#define IDS_VIEWER_PRODUCT    10002

int IMAGEVIEWER::OpenCount = 0;

namespace {

// The device is not owned here. While it is set, Print builds its PRINTER on it instead of on the
// system's printers.
PRINTDEVICE *gPrintDevice = NULL;

// Returns the text by value, so the caller holds a temporary of its own.
STRING Res(int id) {
    STRING s;
    OSYS::GetStringFromResource(s, id);
    s.EnsureBuffer();
    return s;
}

// Turns a missing buffer into "". The pointer belongs to the STRING: Z(Res(id)) is good as a call
// argument, because the temporary lives until the full expression ends, but it must not be kept
// beyond that.
const char *Z(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// The toolbar: command, style (6 and 7: the zoom buttons' check group;
// 0x8000: with the menu's text; bit 1: a gap before), icon.
struct VIEWERBUTTON {
    int Command;
    int Style;
    int Icon;
};
// The styles are sums: 32769 is 0x8000 + 1, a button with text and a gap before it, and 7 is 6 +
// 1, the first zoom button with a gap before the group. The order here is the order on the bar.
const VIEWERBUTTON kButtons[] = {
    {IMAGEVIEWER_CMD_SAVEAS, 32769, 2072},     {IMAGEVIEWER_CMD_PRINT, 32768, 2080},
    {IMAGEVIEWER_CMD_DELETE, 32769, 2067},     {IMAGEVIEWER_CMD_PREVPAGE, 32769, 2082},
    {IMAGEVIEWER_CMD_NEXTPAGE, 32768, 2081},   {IMAGEVIEWER_CMD_ACTUALSIZE, 7, 2085},
    {IMAGEVIEWER_CMD_HALFSIZE, 6, 2086},       {IMAGEVIEWER_CMD_WHOLEPAGE, 6, 2088},
    {IMAGEVIEWER_CMD_FITWIDTH, 6, 2087},       {IMAGEVIEWER_CMD_ROTATEHALF, 32769, 2083},
    {IMAGEVIEWER_CMD_ROTATE, 32768, 2084},
};

// Status bar: the rest, 130, 100 and 100 pixels.
const int kStatusParts[4] = {-1, 130, 100, 100};

// The image as the BASE kind (taken over); an empty BASE image for none.
BASEIMAGE *AsBase(BASEIMAGE *image) {
    // A format such as "IMAGE BASE:" gives "BASE" as the part of its second word before the colon;
    // such an image is passed through as it is.
    if (image && image->Format.Word(1).Token(0, ":") == "BASE")
        return image;
    // The conversion makes a second image, so the one passed in is deleted here whether or not it
    // worked; deleting NULL does nothing.
    BASEIMAGE *base = image ? image->ToBase() : NULL;
    delete image;
    // The result is never NULL, so the child has an image object even when there is no fax or it
    // cannot be converted.
    return base ? base : new BASEIMAGE("IMAGE BASE:", 4096);
}

// The main window of this process: of the main window class, or of the
// service's class. A record id means something only to the call list of
// this process, so another program's window is never asked.
HWND FindMainWindow() {
    STRING names[2] = {gMainWindowClass, gMainWindowClass + "Service"};
    for (const STRING &name : names) {
        HWND w = NULL;
        // Passing the last window found as the starting point continues the search behind it. This
        // is needed because another process may own a window of the same class that comes first.
        while ((w = FindWindowExA(NULL, w, Z(name), NULL)) != NULL) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == GetCurrentProcessId())
                return w;
        }
    }
    // DeleteFax takes NULL as "nothing was deleted" and keeps the viewer open.
    return NULL;
}

} // namespace

// ---- IMAGEVIEWERCHILD ---------------------------------------------------------------------------

IMAGEVIEWERCHILD::IMAGEVIEWERCHILD(IMAGEVIEWER &frame, BASEIMAGE *image, int recordid)
    : CHILDWINDOW(frame, IMAGEVIEWER_CHILDID, 0, 0, 10, 10, WS_HSCROLL | WS_VSCROLL | WS_VISIBLE,
                  IMAGEVIEWERCHILD_CLASS),
      pMenu(NULL), pImage(image), RecordId(recordid), HPos(0), VPos(0), PageWidth(0), PageHeight(0),
      DisplayWidth(0), DisplayHeight(0), hPageDC(NULL), hPageBitmap(NULL), hPageDCOld(NULL), hMonoDC(NULL),
      hMonoBitmap(NULL), hMonoDCOld(NULL), InSize(0), Mode(0), Rotation(0), Page(0), pFrame(&frame),
      pStatusBar(frame.pStatusBar) {
    memset(&PageRect, 0, sizeof(PageRect));
    hPageDC = CreateCompatibleDC(NULL);
    hMonoDC = CreateCompatibleDC(NULL);
    if (hWnd)
        DragAcceptFiles(hWnd, TRUE);
    // GetPageBitmap works on the page selected in the image, so the selection has to come before
    // TakeBitmaps and has to match Page, which starts at 0.
    if (PageCount() > 0)
        pImage->SelectPage(0);
    TakeBitmaps();
    // pMenu is still NULL here. The frame sets it after this constructor and then calls
    // UpdateCommands itself.
    LogitPrint("IMAGEVIEWERCHILD::IMAGEVIEWERCHILD pages %d record %d\n", PageCount(), RecordId);
}

IMAGEVIEWERCHILD::~IMAGEVIEWERCHILD() {
    // The window may already have been destroyed by now, while hWnd still holds its old value.
    if (hWnd && IsWindow(hWnd))
        DragAcceptFiles(hWnd, FALSE);
    // The bitmaps go before the device contexts, because FreeBitmaps needs the contexts to select
    // the bitmaps out of them.
    FreeBitmaps();
    if (hPageDC)
        DeleteDC(hPageDC);
    if (hMonoDC)
        DeleteDC(hMonoDC);
    hPageDC = hMonoDC = NULL;
    delete pImage;
    pImage = NULL;
}

int IMAGEVIEWERCHILD::PageCount() { return pImage ? pImage->GetPageCount() : 0; }

void IMAGEVIEWERCHILD::SetStatus(int part, const char *text) {
    if (pStatusBar)
        pStatusBar->SetText(text, part);
}

// GDI does not delete a bitmap that is selected into a device context, so the former object is put
// back first. The handles are set to NULL, which makes a second call harmless and tells Paint and
// CopyPage that there is nothing to use.
void IMAGEVIEWERCHILD::FreeBitmaps() {
    if (hPageBitmap) {
        SelectObject(hPageDC, hPageDCOld);
        DeleteObject(hPageBitmap);
        hPageBitmap = NULL;
    }
    if (hMonoBitmap) {
        SelectObject(hMonoDC, hMonoDCOld);
        DeleteObject(hMonoBitmap);
        hMonoBitmap = NULL;
    }
}

// Builds both bitmaps from the page selected in pImage and from Rotation, so callers set these two
// first. It changes PageWidth and PageHeight, and callers that show the result follow it with
// Recompute.
void IMAGEVIEWERCHILD::TakeBitmaps() {
    FreeBitmaps();
    PageWidth = PageHeight = 0;
    if (PageCount() == 0)
        return;
    HBITMAP bitmap = NULL;
    int w = 0, h = 0;
    if (Rotation == 0) {
        bitmap = (HBITMAP)pImage->GetPageBitmap();
        w = pImage->GetWidth();
        h = pImage->GetHeight();
    } else {
        // Quarter turns become degrees, for example 3 * 90 = 270. The size of the turned page
        // comes back in w and h, since width and height change places on a quarter turn.
        bitmap = (HBITMAP)pImage->GetRotatedPageBitmap(Rotation * 90, &w, &h);
    }
    // hPageBitmap stays NULL, which is how Rotate sees that a turn failed. An unturned page still
    // keeps its size for the layout, while a turned one is left at 0 x 0.
    if (!bitmap) {
        LogitPrint("IMAGEVIEWERCHILD::TakeBitmaps page %d turned %d: no bitmap\n", Page, Rotation);
        if (Rotation == 0) {
            PageWidth = w;
            PageHeight = h;
        }
        return;
    }
    PageWidth = w;
    PageHeight = h;
    hPageBitmap = bitmap;
    // The object selected before is kept, because FreeBitmaps must put it back before it can
    // delete the page's bitmap.
    hPageDCOld = SelectObject(hPageDC, hPageBitmap);
    // The 1-bit copy that the screen is drawn from.
    hMonoBitmap = CreateBitmap(w, h, 1, 1, NULL);
    if (hMonoBitmap) {
        hMonoDCOld = SelectObject(hMonoDC, hMonoBitmap);
        // If the page's bitmap has colours, GDI makes pixels of the source's background colour
        // (white by default) 1 and the others 0. Paint turns the bits back into white and black.
        BitBlt(hMonoDC, 0, 0, w, h, hPageDC, 0, 0, SRCCOPY);
    } else {
        // Without the copy Paint shows no page, but CopyPage still works because it uses
        // hPageBitmap.
        LogitPrint("IMAGEVIEWERCHILD::TakeBitmaps no 1-bit copy of %d x %d\n", w, h);
    }
}

// Depends on Mode, the display size, the scroll positions and the client size. Recompute calls it
// after changing them, and Paint calls it again so that it draws with the current client size.
void IMAGEVIEWERCHILD::UpdatePageRect() {
    RECT c;
    GetClientRect(&c);
    IMAGEVIEWSIZE d = {DisplayWidth, DisplayHeight};
    IMAGEVIEWRECT r = ImageViewPageRect(Mode, d, c.right - c.left, c.bottom - c.top, HPos, VPos);
    PageRect.left = r.Left;
    PageRect.top = r.Top;
    PageRect.right = r.Right;
    PageRect.bottom = r.Bottom;
}

void IMAGEVIEWERCHILD::Recompute() {
    // SetScrollInfo below can change the client area and so lead back here through OnSized. InSize
    // ends that inner call at once, and the loop picks up the new size itself.
    if (InSize || !hWnd)
        return;
    InSize = 1;
    // Showing or hiding a scroll bar changes the client size, which changes
    // the sizes of modes 3 and 4: at most three rounds.
    for (int round = 0; round < 3; round++) {
        RECT before;
        GetClientRect(&before);
        int cw = before.right - before.left, ch = before.bottom - before.top;
        IMAGEVIEWSIZE d = ImageViewDisplaySize(Mode, PageWidth, PageHeight, cw, ch);
        DisplayWidth = d.Width;
        DisplayHeight = d.Height;
        IMAGEVIEWAXIS h = ImageViewAxis(DisplayWidth, cw, HPos);
        IMAGEVIEWAXIS v = ImageViewAxis(DisplayHeight, ch, VPos);
        // The position is replaced by the one the axis returns for the new sizes. ScrollTo and
        // Rotate rely on this and do not adjust the positions themselves.
        HPos = h.Position;
        VPos = v.Position;
        SCROLLINFO si;
        memset(&si, 0, sizeof(si));
        si.cbSize = sizeof(si);
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        si.nMax = h.Max;
        si.nPage = (UINT)h.Page;
        si.nPos = h.Position;
        SetScrollInfo(hWnd, SB_HORZ, &si, TRUE);
        // The same structure serves the vertical bar; only the range, the page and the position
        // differ.
        si.nMax = v.Max;
        si.nPage = (UINT)v.Page;
        si.nPos = v.Position;
        SetScrollInfo(hWnd, SB_VERT, &si, TRUE);
        RECT after;
        GetClientRect(&after);
        // An unchanged client size means that the sizes just computed fit the window as it now is,
        // so another round would give the same result.
        if (after.right == before.right && after.bottom == before.bottom)
            break;
    }
    // Done after the loop, so that the rectangle uses the final sizes and positions.
    UpdatePageRect();
    InSize = 0;
}

void IMAGEVIEWERCHILD::UpdateCommands() {
    if (!pMenu)
        return;
    int count = PageCount();
    // With three pages, page 0 has "next" on and "previous" off; on page 2 the test 2 < 2 switches
    // "next" off. Deleting depends on the call record alone, not on the pages.
    struct {
        int Id;
        int On;
    } states[] = {
        {IMAGEVIEWER_CMD_PREVPAGE, count > 0 && Page > 0},
        {IMAGEVIEWER_CMD_NEXTPAGE, count > 0 && Page < count - 1},
        {IMAGEVIEWER_CMD_ROTATEHALF, count > 0},
        {IMAGEVIEWER_CMD_ROTATE, count > 0},
        {IMAGEVIEWER_CMD_PRINT, count > 0},
        {IMAGEVIEWER_CMD_COPY, count > 0},
        {IMAGEVIEWER_CMD_SAVEAS, count > 0},
        {IMAGEVIEWER_CMD_DELETE, RecordId != -1},
    };
    // Menu and toolbar are kept in step. The menu's state is also what IMAGEVIEWER::OnCommand and
    // the page keys ask before they run a command.
    for (const auto &s : states) {
        pMenu->EnableItem(s.Id, s.On);
        if (pFrame && pFrame->pToolbar)
            pFrame->pToolbar->EnableButton(s.Id, s.On);
    }
}

void IMAGEVIEWERCHILD::ShowPage(int page) {
    // The range is checked before the image is asked, so stepping before the first or past the
    // last page changes neither Page nor the picture.
    if (page < 0 || page >= PageCount() || !pImage->SelectPage(page)) {
        UpdateCommands();
        return;
    }
    Page = page;
    // A turn holds for one page view only. It must be reset before TakeBitmaps, which reads it,
    // and Recompute must follow because it needs the new page size.
    Rotation = 0;
    HPos = VPos = 0;
    TakeBitmaps();
    Recompute();
    // FALSE leaves the background unerased: Paint covers the page and the areas around it itself,
    // so erasing first would only flicker.
    Invalidate(NULL, FALSE);
    UpdateCommands();
}

void IMAGEVIEWERCHILD::SetMode(int mode) {
    Mode = mode;
    Recompute();
    Invalidate(NULL, FALSE);
    // The command ids run in step with the modes: mode 3 checks 1100 + 3 = 1103 and unchecks the
    // other three.
    for (int id = IMAGEVIEWER_CMD_ACTUALSIZE; id <= IMAGEVIEWER_CMD_FITWIDTH; id++)
        if (pMenu)
            pMenu->CheckItem(id, id == IMAGEVIEWER_CMD_ACTUALSIZE - 1 + mode);
    // Only the new button is pressed here; the zoom buttons form a check group, in which pressing
    // one releases the others.
    if (pFrame && pFrame->pToolbar)
        pFrame->pToolbar->CheckButton(IMAGEVIEWER_CMD_ACTUALSIZE - 1 + mode, 1);
    // The mode is stored on each change, and also when the constructor of the frame runs its first
    // mode command. The next viewer opened starts with the mode set last, in whichever viewer that
    // was.
    REGISTRY reg(Z(IMAGEVIEWER::RegistryApp()));
    unsigned char value[4];
    ImageViewModeBytes(mode, value);
    reg.WriteBinary(IMAGEVIEWER_VALUE_MODE, value, 4);
}

void IMAGEVIEWERCHILD::Rotate(int quarters) {
    if (PageCount() == 0)
        return;
    int before = Rotation;
    // The sum wraps around after four quarters: a half turn from 3 gives (3 + 2) % 4 = 1.
    Rotation = (Rotation + quarters) % 4;
    SetStatus(IMAGEVIEWER_PART_ACTION, Z(Res(IDS_VIEWER_ROTATING)));
    // Paints the status bar right away. The turn below keeps the GUI thread busy, so the text
    // would otherwise appear only after it had been cleared again.
    if (pStatusBar && pStatusBar->hWnd)
        UpdateWindow(pStatusBar->hWnd);
    TakeBitmaps();
    if (!hPageBitmap && Rotation != before) {
        // A page that cannot be turned stays as it was.
        Rotation = before;
        // The failed attempt has already freed the earlier bitmaps, so they are made again for the
        // old rotation.
        TakeBitmaps();
    }
    // The scroll positions are kept over a turn; Recompute fits them to the new size.
    Recompute();
    Invalidate(NULL, FALSE);
    SetStatus(IMAGEVIEWER_PART_ACTION, "");
}

void IMAGEVIEWERCHILD::Print() {
    int count = PageCount();
    if (count == 0)
        return;
    // The unique_ptr frees the printer on each way out, including a cancelled dialog.
    std::unique_ptr<PRINTER> printer(gPrintDevice ? new PRINTER(*gPrintDevice) : new PRINTER());
    int from = 1, to = count, copies = 1;
    // The dialog counts pages from 1, so the current page is passed as Page + 1. The three
    // variables hold the defaults and take the user's choice.
    if (!printer->PrinterDialog(pFrame ? pFrame->hWnd : NULL, &from, &to, Page + 1, &copies, FALSE, FALSE, NULL)) {
        LogitPrint("IMAGEVIEWERCHILD::Print no printer chosen\n");
        return;
    }
    ARVASSERT(from > 0);
    ARVASSERT(to > 0);
    if (from < 1)
        from = 1;
    // If the range ends up with from above to, the inner loop runs for no page.
    if (to > count)
        to = count;
    if (copies < 1)
        copies = 1;
    LogitPrint("IMAGEVIEWERCHILD::Print pages %d to %d, %d copies\n", from, to, copies);
    printer->StartDoc(IMAGEVIEWER_DOCUMENT, 0);
    HDC source = CreateCompatibleDC(NULL);
    // Copies come out collated: two copies of pages 2 to 3 print as 2, 3, 2, 3.
    for (int copy = 0; copy < copies; copy++) {
        for (int page = from; page <= to; page++) {
            // This moves the selection of the same image that the viewer shows; it is put back
            // after the printing.
            pImage->SelectPage(page - 1);
            printer->NewPage();
            HBITMAP bitmap = (HBITMAP)pImage->GetPageBitmap();
            if (!bitmap || !source) {
                LogitPrint("IMAGEVIEWERCHILD::Print page %d has no bitmap\n", page);
                if (bitmap)
                    DeleteObject(bitmap);
                continue;
            }
            HGDIOBJ old = SelectObject(source, bitmap);
            // The bitmap is fetched fresh from the image, so the page prints unturned whatever
            // Rotation says.
            printer->DrawBitmap(source, pImage->GetWidth(), pImage->GetHeight(), FALSE, 0, 0, 100);
            // Deselected first, because a bitmap cannot be deleted while a device context holds
            // it.
            SelectObject(source, old);
            DeleteObject(bitmap);
        }
    }
    if (source)
        DeleteDC(source);
    printer->EndDoc();
    // Page and the image's selection must agree again, or the next Rotate would take its bitmap
    // from the last page printed.
    pImage->SelectPage(Page);
}

void IMAGEVIEWERCHILD::CopyPage() {
    // The copy is the page as it is turned now, in its full size and not in the zoomed size on the
    // screen.
    if (!hPageBitmap)
        return;
    // The bitmap is read out of no device context.
    SelectObject(hPageDC, hPageDCOld);
    int ok = CLIPBOARD::Instance()->WriteBitmap(hPageBitmap);
    // Selected again at once: FreeBitmaps and TakeBitmaps count on hPageDC holding hPageBitmap
    // whenever it is not NULL.
    hPageDCOld = SelectObject(hPageDC, hPageBitmap);
    LogitPrint("IMAGEVIEWERCHILD::CopyPage %d\n", ok);
}

void IMAGEVIEWERCHILD::DeleteFax() {
    if (RecordId == -1)
        return;
    HWND owner = pFrame ? pFrame->hWnd : NULL;
    if (WINSEAMS::ShowMessageBox(owner, Z(Res(IDS_VIEWER_DELETE)), Z(Res(IDS_VIEWER_DELETETITLE)),
                                 MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) != IDYES)
        return;
    HWND main = FindMainWindow();
    if (!main) {
        // Nothing could be deleted: the viewer stays, so that nobody takes
        // the record for gone.
        LogitPrint("IMAGEVIEWERCHILD::DeleteFax no main window for record %d\n", RecordId);
        return;
    }
    ::SendMessageA(main, IMAGEVIEWER_MSG_DELETECALL, (WPARAM)(unsigned int)RecordId, 0);
    // The record's message was sent, so the main window has handled it by now. The close is only
    // posted, because closing deletes the frame and this child, and Command still uses the object
    // after DeleteFax returns.
    if (owner)
        ::PostMessageA(owner, WM_CLOSE, 0, 0);
}

void IMAGEVIEWERCHILD::SaveAs() {
    if (PageCount() == 0)
        return;
    HWND owner = pFrame ? pFrame->hWnd : NULL;
    STRING initial(FILENAME(gDocumentsDir, "*.sff").Text());
    // The fax extension is added to a name typed without one.
    STRING types(".sff\n");
    types.AppendString(Res(IDS_VIEWER_SAVETYPES));
    const char *chosen = SaveFileNameDialog(owner, Z(Res(IDS_VIEWER_SAVETITLE)), Z(initial), Z(types));
    // NULL or an empty name means that no file was chosen, and nothing is written.
    if (!chosen || !chosen[0])
        return;
    FILENAME file;
    file = chosen;
    if (file.Exists() &&
        WINSEAMS::ShowMessageBox(owner, Z(Res(IDS_VIEWER_OVERWRITE)), Z(Res(IDS_VIEWER_BOXTITLE)),
                                 MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    std::unique_ptr<BASEIMAGE> sff(CreateImage("IMAGE SFF:"));
    // Stays 0 when no SFF image can be created, so that this case reaches the error message as
    // well.
    int ok = 0;
    if (sff) {
        // The file is made from the image and not from the bitmap on the screen, so turning or
        // zooming the page does not change what is saved.
        sff->FromBase(pImage);
        ok = sff->Save(file);
    }
    LogitPrint("IMAGEVIEWERCHILD::SaveAs %s: %d\n", file.Text(), ok);
    if (!ok)
        WINSEAMS::ShowMessageBox(owner, Z(Res(IDS_VIEWER_NOTSAVED)), Z(Res(IDS_VIEWER_BOXTITLE)),
                                 MB_OK | MB_ICONERROR);
}

// The common path for menu, toolbar, keys and the calls made by the frame and LoadFile. It does
// not test whether a command is enabled; callers that react to the user's input do that before.
int IMAGEVIEWERCHILD::Command(int id) {
    LogitPrint("IMAGEVIEWERCHILD::Command %d\n", id);
    switch (id) {
    case IMAGEVIEWER_CMD_ACTUALSIZE:
    case IMAGEVIEWER_CMD_HALFSIZE:
    case IMAGEVIEWER_CMD_WHOLEPAGE:
    case IMAGEVIEWER_CMD_FITWIDTH:
        // Turns the id into the mode: 1103 - (1101 - 1) = 3.
        SetMode(id - (IMAGEVIEWER_CMD_ACTUALSIZE - 1));
        break;
    case IMAGEVIEWER_CMD_PREVPAGE:
        ShowPage(Page - 1);
        break;
    case IMAGEVIEWER_CMD_NEXTPAGE:
        ShowPage(Page + 1);
        break;
    case IMAGEVIEWER_CMD_ROTATEHALF:
        Rotate(2);
        break;
    case IMAGEVIEWER_CMD_ROTATE:
        Rotate(1);
        break;
    case IMAGEVIEWER_CMD_PRINT:
        Print();
        break;
    case IMAGEVIEWER_CMD_COPY:
        CopyPage();
        break;
    case IMAGEVIEWER_CMD_DELETE:
        DeleteFax();
        break;
    case IMAGEVIEWER_CMD_SAVEAS:
        SaveAs();
        break;
    case IMAGEVIEWER_CMD_CLOSE:
        // Posted and not sent: the frame deletes itself and this child on WM_CLOSE, and the status
        // text below is still to be set.
        if (pFrame)
            ::PostMessageA(pFrame->hWnd, WM_CLOSE, 0, 0);
        break;
    default:
        ARVASSERT(FALSE);
        return 0;
    }
    // Refreshed after each known command, whether or not it changed the page.
    SetStatus(IMAGEVIEWER_PART_PAGE, Z(ImageViewPageText(Res(IDS_VIEWER_PAGE), Page, PageCount())));
    return 1;
}

int IMAGEVIEWERCHILD::OnCommand(int id) { return Command(id); }

void IMAGEVIEWERCHILD::Paint(HDC dc) {
    RECT c;
    GetClientRect(&c);
    // The client size may have changed since the last Recompute, so the rectangle is worked out
    // anew.
    UpdatePageRect();
    HBRUSH hbrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    ARVASSERT(hbrush);
    HBRUSH hbrush2 = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    ARVASSERT(hbrush2);
    const RECT &p = PageRect;
    // Without a 1-bit copy or a display size, the whole client area is filled as background.
    int page = DisplayWidth > 0 && DisplayHeight > 0 && hMonoBitmap;
    if (page) {
        // HALFTONE keeps thin fax lines readable when the page is reduced. Where it cannot be set,
        // COLORONCOLOR takes its place.
        if (!SetStretchBltMode(dc, HALFTONE))
            SetStretchBltMode(dc, COLORONCOLOR);
        // Windows asks for the brush origin to be set after HALFTONE is chosen; otherwise brushes
        // may be misaligned.
        SetBrushOrgEx(dc, 0, 0, NULL);
        // When a 1-bit source is drawn on a colour device, 0 bits take the text colour and 1 bits
        // the background colour. Setting both keeps the page black on white whatever the device
        // context held before.
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        StretchBlt(dc, p.left, p.top, DisplayWidth, DisplayHeight, hMonoDC, 0, 0, PageWidth, PageHeight, SRCCOPY);
    }
    if (hbrush) {
        // For an 800 x 600 client and a page from (100, 50) to (700, 550), the strips above and
        // below are 800 wide and 50 high, and those at the sides are 100 wide and 500 high. None
        // overlaps the page, so it is not painted over.
        RECT areas[4] = {
            {c.left, c.top, c.right, p.top},        // above
            {c.left, p.bottom, c.right, c.bottom},  // below
            {c.left, p.top, p.left, p.bottom},      // left
            {p.right, p.top, c.right, p.bottom},    // right
        };
        if (!page) {
            areas[0] = c;
            memset(&areas[1], 0, sizeof(RECT) * 3);
        }
        // Where the page reaches past the window's edge a strip has no extent, for example with a
        // negative p.top, and is skipped.
        for (const RECT &a : areas)
            if (a.right > a.left && a.bottom > a.top)
                FillRect(dc, &a, hbrush);
    }
    // Drawn after the background strips, because the shadow lies on them.
    if (page && hbrush2) {
        int s = ImageViewShadow(DisplayWidth, PageWidth);
        // With s = 4 and a page from (100, 50) to (700, 550), the right strip is (700, 54) to
        // (704, 554) and the lower one (104, 550) to (700, 554). The corner belongs to the right
        // strip alone.
        RECT right = {p.right, p.top + s, p.right + s, p.bottom + s};
        RECT bottom = {p.left + s, p.bottom, p.right, p.bottom + s};
        FillRect(dc, &right, hbrush2);
        FillRect(dc, &bottom, hbrush2);
    }
    if (hbrush)
        DeleteObject(hbrush);
    if (hbrush2)
        DeleteObject(hbrush2);
    // Set while painting, so the figure follows resizing in the modes that depend on the window,
    // without a command.
    SetStatus(IMAGEVIEWER_PART_ZOOM,
              Z(ImageViewZoomText(Res(IDS_VIEWER_ZOOM), ImageViewPercent(DisplayWidth, PageWidth))));
}

int IMAGEVIEWERCHILD::OnPaint() {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(&ps);
    ARVASSERT(hdc);
    if (!hdc)
        return 1;
    Paint(hdc);
    EndPaint(&ps);
    return 1;
}

int IMAGEVIEWERCHILD::OnSized() {
    // During Recompute's own scroll bar changes this call returns at once, and only the repaint is
    // requested.
    Recompute();
    Invalidate(NULL, FALSE);
    return 1;
}

// The position is taken as given; Recompute passes it through the axis and moves the scroll bar to
// match.
void IMAGEVIEWERCHILD::ScrollTo(int bar, int position) {
    if (bar == SB_HORZ)
        HPos = position;
    else
        VPos = position;
    Recompute();
    Invalidate(NULL, FALSE);
}

int IMAGEVIEWERCHILD::OnMouse(UINT msg, int x, int y, int keys) {
    (void)x;
    (void)y;
    if (msg == WM_MOUSEWHEEL) {
        RECT c;
        GetClientRect(&c);
        ScrollTo(SB_VERT, ImageViewWheel(VPos, keys, DisplayHeight, c.bottom - c.top));
        return 1;
    }
    // A click brings the keyboard focus here, where the paging and scrolling keys are handled.
    if (msg == WM_LBUTTONDOWN)
        ::SetFocus(hWnd);
    return 0;
}

LRESULT IMAGEVIEWERCHILD::WinProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_HSCROLL:
    case WM_VSCROLL: {
        if (lparam)
            break;   // a scroll bar control: none here
        int bar = msg == WM_HSCROLL ? SB_HORZ : SB_VERT;
        IMAGEVIEWSCROLL how;
        switch (LOWORD(wparam)) {
        case SB_LINEUP: how = IMAGEVIEW_LINEBACK; break;
        case SB_LINEDOWN: how = IMAGEVIEW_LINEFORWARD; break;
        case SB_PAGEUP: how = IMAGEVIEW_PAGEBACK; break;
        case SB_PAGEDOWN: how = IMAGEVIEW_PAGEFORWARD; break;
        case SB_TOP: how = IMAGEVIEW_TOP; break;
        case SB_BOTTOM: how = IMAGEVIEW_BOTTOM; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: how = IMAGEVIEW_THUMB; break;
        // Other codes, such as SB_ENDSCROLL at the end of a drag, move nothing.
        default: return 0;
        }
        // The message carries 16 bits of the thumb's position: a longer
        // range is read from the scroll bar.
        int thumb = (int)HIWORD(wparam);
        if (how == IMAGEVIEW_THUMB) {
            SCROLLINFO si;
            memset(&si, 0, sizeof(si));
            si.cbSize = sizeof(si);
            si.fMask = SIF_RANGE | SIF_TRACKPOS;
            // For example, position 66000 arrives in the message as 66000 - 65536 = 464, so for
            // such a range the tracked position of the scroll bar is used.
            if (GetScrollInfo(hWnd, bar, &si) && si.nMax > 0xFFFF)
                thumb = si.nTrackPos;
        }
        RECT c;
        GetClientRect(&c);
        int client = bar == SB_HORZ ? c.right - c.left : c.bottom - c.top;
        int display = bar == SB_HORZ ? DisplayWidth : DisplayHeight;
        int position = bar == SB_HORZ ? HPos : VPos;
        ScrollTo(bar, ImageViewScroll(how, position, display, client, thumb));
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Accelerators go first; a key that one of them takes neither pages nor scrolls.
        if (pFrame && pFrame->TranslateKeys(msg, wparam, lparam))
            return 0;
        // System keys are left to the base class if no accelerator took them.
        if (msg == WM_KEYDOWN) {
            RECT c;
            GetClientRect(&c);
            switch (wparam) {
            case VK_PRIOR:
                // Command would run regardless, so the menu's state is asked here. On the first
                // page the key is swallowed without effect.
                if (pMenu && pMenu->IsItemEnabled(IMAGEVIEWER_CMD_PREVPAGE))
                    Command(IMAGEVIEWER_CMD_PREVPAGE);
                return 0;
            case VK_NEXT:
                if (pMenu && pMenu->IsItemEnabled(IMAGEVIEWER_CMD_NEXTPAGE))
                    Command(IMAGEVIEWER_CMD_NEXTPAGE);
                return 0;
            case VK_UP:
                ScrollTo(SB_VERT, ImageViewScroll(IMAGEVIEW_LINEBACK, VPos, DisplayHeight, c.bottom - c.top, 0));
                return 0;
            case VK_DOWN:
                ScrollTo(SB_VERT, ImageViewScroll(IMAGEVIEW_LINEFORWARD, VPos, DisplayHeight, c.bottom - c.top, 0));
                return 0;
            default:
                break;
            }
        }
        break;
    default:
        break;
    }
    return CHILDWINDOW::WinProc(msg, wparam, lparam);
}

int IMAGEVIEWERCHILD::LoadFile(const char *path) {
    FILENAME file;
    file = path;
    std::unique_ptr<BASEIMAGE> sff(CreateImage("IMAGE SFF:"));
    // The file is read and converted completely in local images before anything shown is touched;
    // each failure up to here leaves the present fax in place.
    if (!sff || !sff->Load(file)) {
        LogitPrint("IMAGEVIEWERCHILD::LoadFile %s cannot be read\n", file.Text());
        return 0;
    }
    std::unique_ptr<BASEIMAGE> base(sff->ToBase());
    if (!base || base->GetPageCount() == 0) {
        LogitPrint("IMAGEVIEWERCHILD::LoadFile %s holds no page that decodes\n", file.Text());
        return 0;
    }
    FreeBitmaps();
    delete pImage;
    // From here on the child owns the image and deletes it in its destructor or at the next load.
    pImage = base.release();
    // The fax shown is no longer the one of the call record.
    RecordId = -1;
    Rotation = 0;
    // One before the first page, so that the "next" command below goes to page 0 and takes the
    // usual path: selection, bitmaps, layout, command states and page text.
    Page = -1;
    Command(IMAGEVIEWER_CMD_NEXTPAGE);
    SetStatus(IMAGEVIEWER_PART_CAPTION, "");
    UpdateCommands();
    return 1;
}

int IMAGEVIEWERCHILD::OnDropFiles(int count, STRINGARRAY *names) {
    for (int i = 0; names && i < count && i < names->GetItemCount(); i++) {
        STRING name = *names->GetItem(i);
        // Too short to hold the three letters compared below.
        if (name.StrLen < 3)
            continue;
        STRING type = name.Right(3);
        type.ToUpper();
        if (type == "SFF") {
            // Only the first SFF file of a drop is loaded and the rest is ignored. The drop counts
            // as handled even if the file cannot be read.
            LoadFile(name.Buffer);
            return 1;
        }
    }
    LogitPrint("IMAGEVIEWERCHILD::OnDropFiles no fax file among %d\n", count);
    return 1;
}

// ---- IMAGEVIEWER --------------------------------------------------------------------------------

PRINTDEVICE *IMAGEVIEWER::SetPrintDevice(PRINTDEVICE *device) {
    // The former device is handed back so that the caller can restore it.
    PRINTDEVICE *before = gPrintDevice;
    gPrintDevice = device;
    return before;
}

STRING IMAGEVIEWER::RegistryApp() { return Res(IDS_VIEWER_PRODUCT); }

IMAGEVIEWER::IMAGEVIEWER(BASEIMAGE *image, const char *caption, WINDOW *owner, int recordid)
    : WINDOW(), pToolbar(NULL), pStatusBar(NULL), pChild(NULL), pMenu(NULL), hAccel(NULL) {
    (void)owner;
    // Counted before anything can fail, because the destructor counts down in each case. Place
    // uses the number, which includes this viewer.
    OpenCount++;
    LogitPrint("IMAGEVIEWER::IMAGEVIEWER %s record %d, %d open\n", caption ? caption : "", recordid, OpenCount);
    BASEIMAGE *base = AsBase(image);
    Create(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, Z(Res(IDS_VIEWER_TITLE)), CW_USEDEFAULT,
           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, IMAGEVIEWER_MENUID, IMAGEVIEWER_MENUID,
           IMAGEVIEWER_CLASS, NULL);
    AutoDestroy = 1;
    // No child exists to take over the image, so it is deleted here. The other members stay NULL,
    // which the methods of the frame check for.
    if (!hWnd) {
        LogitPrint("IMAGEVIEWER::IMAGEVIEWER no window\n");
        delete base;
        return;
    }
    hAccel = LoadAcceleratorsA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA(IMAGEVIEWER_MENUID));
    pToolbar = new NEWTOOLBAR(hWnd, IMAGEVIEWER_TOOLBARID, 16, 24, 1);
    // Must exist before the child, whose constructor copies the pointer.
    pStatusBar = new STATUSBAR(hWnd, IMAGEVIEWER_STATUSID);
    // The child owns the image from here on.
    pChild = new IMAGEVIEWERCHILD(*this, base, recordid);
    pMenu = new MENU(*this);
    // Until this is set, UpdateCommands returns without doing anything.
    pChild->pMenu = pMenu;

    pToolbar->AttachMenu(pMenu, IMAGEVIEWER_MENUID, 0);
    for (const VIEWERBUTTON &b : kButtons)
        pToolbar->AddButton(b.Command, b.Style, b.Icon, pMenu);
    pToolbar->Show(SW_SHOW);
    pStatusBar->SetParts(4, kStatusParts);
    pStatusBar->Show(SW_SHOW);

    REGISTRY reg(Z(RegistryApp()));
    unsigned char value[16];
    int size = (int)sizeof(value);
    // A size of 0 tells ImageViewStoredMode that there is no stored value; the buffer is
    // uninitialised in that case.
    if (!reg.ReadBinary(IMAGEVIEWER_VALUE_MODE, value, &size))
        size = 0;
    reg.Close();
    int mode = ImageViewStoredMode(value, size);
    pMenu->CheckItem(IMAGEVIEWER_CMD_ACTUALSIZE - 1 + mode, TRUE);
    pToolbar->CheckButton(IMAGEVIEWER_CMD_ACTUALSIZE - 1 + mode, 1);
    pChild->UpdateCommands();
    pStatusBar->SetText(caption && caption[0] ? caption : Z(Res(IDS_VIEWER_NOCAPTION)), IMAGEVIEWER_PART_CAPTION);
    // Gives the child its real size before the first mode command computes the layout; it was
    // created with 10 x 10.
    Arrange();
    // Runs the start mode through the normal command, which moves Mode away from 0, computes the
    // layout and fills in the page text.
    pChild->Command(IMAGEVIEWER_CMD_ACTUALSIZE - 1 + mode);

    // Comes after the parts are built, so that the size change it causes can arrange them through
    // OnSized.
    Place();
    if (!IsWindowVisible(hWnd))
        Show(SW_SHOWNORMAL);
    if (pChild->hWnd)
        ::SetFocus(pChild->hWnd);
    LogitPrint("IMAGEVIEWER::IMAGEVIEWER done\n");
}

IMAGEVIEWER::~IMAGEVIEWER() {
    LogitPrint("IMAGEVIEWER::~IMAGEVIEWER\n");
    // Each pointer is cleared before its object is deleted, so that a message arriving during the
    // destruction finds NULL in Arrange, OnCommand or WinProc and not a half-deleted object. The
    // child goes first, since it refers to the status bar and the menu.
    IMAGEVIEWERCHILD *child = pChild;
    pChild = NULL;
    delete child;
    NEWTOOLBAR *toolbar = pToolbar;
    pToolbar = NULL;
    delete toolbar;
    STATUSBAR *status = pStatusBar;
    pStatusBar = NULL;
    delete status;
    delete pMenu;
    pMenu = NULL;
    if (hAccel)
        DestroyAcceleratorTable(hAccel);
    hAccel = NULL;
    OpenCount--;
}

void IMAGEVIEWER::Place() {
    if (!RestoreWindowPos(Z(RegistryApp()), IMAGEVIEWER_VALUE_POSITION, 0)) {
        RECT work;
        if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
            WINDOW().GetWindowRect(&work);
        int W = work.right - work.left, H = work.bottom - work.top;
        // Seven eighths of the work area, centred: 1920 x 1040 gives 1680 x 910 at an offset of
        // 120 and 65.
        int width = 7 * (W / 8), height = 7 * (H / 8);
        Move(work.left + (W - width) / 2, work.top + (H - height) / 2, width, height);
    }
    // Further viewers are shifted so that they do not cover each other exactly; the third one open
    // moves by 20 * 2 = 40 pixels each way. A maximized window stays where it is.
    if (OpenCount > 1 && !IsMaximized()) {
        RECT r;
        GetWindowRect(&r);
        int offset = 20 * (OpenCount - 1);
        Move(r.left + offset, r.top + offset, -1, -1);
    }
}

void IMAGEVIEWER::Arrange() {
    // Size messages can arrive while the window is still being built or already being torn down.
    if (!pToolbar || !pStatusBar || !pChild)
        return;
    RECT client;
    GetClientRect(&client);
    pToolbar->Resize(0);
    RECT bar;
    ::GetWindowRect(pToolbar->hWnd, &bar);
    // Measured after Resize, since the height of the bar can depend on the new width.
    int top = bar.bottom - bar.top;
    pStatusBar->Resize();
    RECT status;
    ::GetWindowRect(pStatusBar->hWnd, &status);
    int height = client.bottom - client.top - top - (status.bottom - status.top);
    // The child gets what is left: a client height of 600 with bars of 40 and 20 gives 540,
    // starting at 40. A window too low for both bars gives 0 and not a negative height.
    MoveWindow(pChild->hWnd, 0, top, client.right - client.left, height > 0 ? height : 0, TRUE);
}

int IMAGEVIEWER::OnSized() {
    Arrange();
    return 1;
}

int IMAGEVIEWER::OnCommand(int id) {
    if (!pChild)
        return 0;
    // A command that is switched off (its key, or a message from elsewhere)
    // does nothing.
    if (pMenu && pMenu->hMenu && GetMenuState(pMenu->hMenu, (UINT)id, MF_BYCOMMAND) != (UINT)-1 &&
        !pMenu->IsItemEnabled(id)) {
        LogitPrint("IMAGEVIEWER::OnCommand %d is switched off\n", id);
        return 1;
    }
    // An id that the menu does not contain makes GetMenuState return -1 and comes through to here
    // as well.
    pChild->Command(id);
    return 1;
}

int IMAGEVIEWER::TranslateKeys(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!hAccel || !hWnd)
        return 0;
    MSG m;
    memset(&m, 0, sizeof(m));
    m.hwnd = hWnd;
    m.message = msg;
    m.wParam = wparam;
    m.lParam = lparam;
    // A matching key is sent to the frame as a command, even if the child had the focus, so it
    // passes the check in OnCommand.
    return TranslateAcceleratorA(hWnd, hAccel, &m) ? 1 : 0;
}

void IMAGEVIEWER::Close() {
    LogitPrint("IMAGEVIEWER::Close\n");
    // The position is stored while the window still exists and is visible.
    StoreWindowPos(Z(RegistryApp()), IMAGEVIEWER_VALUE_POSITION);
    Show(SW_HIDE);
    // Requires a viewer made with new; no member may be used after this line.
    delete this;
}

LRESULT IMAGEVIEWER::WinProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_CLOSE:
        // The object is gone afterwards: nothing of it may be touched.
        Close();
        return 0;
    case WM_MOUSEWHEEL:
        return 0;
    // The frame passes the focus on, so that the keys reach the child, which pages and scrolls.
    case WM_SETFOCUS:
        if (pChild && pChild->hWnd)
            ::SetFocus(pChild->hWnd);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (TranslateKeys(msg, wparam, lparam))
            return 0;
        break;
    default:
        break;
    }
    return WINDOW::WinProc(msg, wparam, lparam);
}
