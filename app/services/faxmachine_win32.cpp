// The fax machine's printing: the default printer, one printer page per fax
// page, each page's bitmap over the whole printable area.
#include <windows.h>

#include <memory>

#include "app/services/faxmachine.h"
#include "merrow/base/arvex.h"
#include "merrow/media/images.h"
#include "merrow/media/printer_win32.h"

namespace {

PRINTDEVICE *gPrintDevice = NULL;

}  // namespace

PRINTDEVICE *FAXMACHINE::SetPrintDevice(PRINTDEVICE *device) {
    PRINTDEVICE *before = gPrintDevice;
    gPrintDevice = device;
    return before;
}

int FAXMACHINE::PrintFax(BASEIMAGE &base) {
    // The device is looked up on every call, so a SetPrintDevice change takes effect with the next
    // fax.
    std::unique_ptr<PRINTER> printer(gPrintDevice ? new PRINTER(*gPrintDevice) : new PRINTER());
    if (!printer->PrinterDialog(NULL, NULL, NULL, -1, NULL, TRUE, FALSE, NULL)) {
        LogitPrint("FAXMACHINE::PrintFax: no default printer\n");
        return 0;
    }
    printer->StartDoc(FAXMACHINE_DOCUMENT, 0);
    HDC source = CreateCompatibleDC(NULL);
    int count = base.GetPageCount();
    for (int page = 0; page < count; page++) {
        base.SelectPage(page);
        // The printer page is started before the bitmap is checked, so a fax page without one
        // still gets its own: three pages with the second unreadable make three NewPage calls.
        printer->NewPage();
        // Each bitmap belongs to this loop, which deletes it on both paths.
        HBITMAP bitmap = (HBITMAP)base.GetPageBitmap();
        if (!bitmap || !source) {
            LogitPrint("FAXMACHINE::PrintFax page %d has no bitmap\n", page + 1);
            if (bitmap)
                DeleteObject(bitmap);
            continue;
        }
        HGDIOBJ old = SelectObject(source, bitmap);
        printer->DrawBitmap(source, base.GetWidth(), base.GetHeight(), FALSE, 0, 0, 100);
        // GDI does not delete a bitmap still selected into a device context, so the old one goes
        // back first.
        SelectObject(source, old);
        DeleteObject(bitmap);
    }
    if (source)
        DeleteDC(source);
    printer->EndDoc();
    return 1;
}
