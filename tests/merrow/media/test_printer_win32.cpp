// The system's print device: the real print dialog (Wine has no printer, so
// only the default printer's refusal is seen), and what the device asks of
// the dialog, through a dialog function of the test's own.
#include <windows.h>
#include <commdlg.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <vector>

#include "merrow/media/printer_win32.h"

namespace {

bool DefaultPrinterExists() {
    char name[512];
    DWORD size = sizeof(name);
    return GetDefaultPrinterA(name, &size) != 0;
}

// What the test's dialog saw and what it answers.
struct SEEN {
    DWORD Flags;
    HGLOBAL DevMode;
    WORD From, To, Min, Max, Copies;
    HWND Owner;
};
std::vector<SEEN> gSeen;
BOOL gAnswer;
HGLOBAL gReturnDevMode;

BOOL WINAPI TestDialog(LPPRINTDLGA pd) {
    gSeen.push_back({pd->Flags, pd->hDevMode, pd->nFromPage, pd->nToPage, pd->nMinPage, pd->nMaxPage,
                     pd->nCopies, pd->hwndOwner});
    if (gReturnDevMode)
        pd->hDevMode = gReturnDevMode;
    pd->hDevNames = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    if (!gAnswer)
        return FALSE;
    pd->hDC = CreateCompatibleDC(NULL);
    pd->Flags |= PD_SELECTION;
    pd->nFromPage = 2;
    pd->nToPage = 2;
    pd->nCopies = 3;
    return TRUE;
}

} // namespace

TEST(PrinterWin32, DefaultPrinterWithoutPrinterGivesNoDC) {
    if (DefaultPrinterExists())
        GTEST_SKIP() << "this system has a default printer";
    PRINTER printer;
    int first = 1, last = 3, copies = 1;
    BOOL selection = TRUE;
    EXPECT_FALSE(printer.PrinterDialog(NULL, &first, &last, -1, &copies, TRUE, FALSE, &selection));
    EXPECT_EQ(printer.hDC, nullptr);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(copies, 1);
    // Asked again: still nothing, and no report.
    EXPECT_FALSE(printer.PrinterDialog(NULL, NULL, NULL, -1, NULL, TRUE, TRUE, NULL));
    EXPECT_EQ(printer.hDC, nullptr);
}

TEST(PrinterWin32, DialogRequestAndTheKeptDeviceMode) {
    gSeen.clear();
    WIN32PRINTDEVICE device(&TestDialog);
    PRINTER printer(device);
    HGLOBAL mode = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODEA));

    // The user picks a printer: its device mode is kept.
    gAnswer = TRUE;
    gReturnDevMode = mode;
    int first = 1, last = 5, copies = 1;
    BOOL selection = FALSE;
    ASSERT_TRUE(printer.PrinterDialog((void *)0x10, &first, &last, 4, &copies, FALSE, TRUE, &selection));
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].Flags, (DWORD)(PD_RETURNDC | PD_PRINTSETUP));
    EXPECT_EQ(gSeen[0].DevMode, nullptr);
    EXPECT_EQ(gSeen[0].From, 1);
    EXPECT_EQ(gSeen[0].Min, 1);
    EXPECT_EQ(gSeen[0].To, 5);
    EXPECT_EQ(gSeen[0].Max, 5);
    EXPECT_EQ(gSeen[0].Copies, 1);
    EXPECT_EQ(gSeen[0].Owner, (HWND)0x10);
    EXPECT_NE(printer.hDC, nullptr);
    EXPECT_EQ(printer.hDC, (void *)device.hDC);
    EXPECT_TRUE(selection);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 4);
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(device.hDevMode, mode);
    // The caller's end of the document deletes the device context.
    printer.StartDoc("test", 0);
    printer.EndDoc();
    EXPECT_EQ(printer.hDC, nullptr);
    EXPECT_EQ(device.hDC, nullptr);

    // The next dialog starts from it; cancelled, it gives no DC.
    gAnswer = FALSE;
    gReturnDevMode = NULL;
    EXPECT_FALSE(printer.PrinterDialog(NULL, NULL, NULL, -1, NULL, FALSE, FALSE, NULL));
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[1].Flags, (DWORD)PD_RETURNDC);
    EXPECT_EQ(gSeen[1].DevMode, mode);
    EXPECT_EQ(printer.hDC, nullptr);

    // The default printer is asked for without a device mode (the dialog
    // refuses one then); the kept one stays for the next dialog.
    EXPECT_FALSE(printer.PrinterDialog(NULL, NULL, NULL, -1, NULL, TRUE, FALSE, NULL));
    ASSERT_EQ(gSeen.size(), 3u);
    EXPECT_EQ(gSeen[2].Flags, (DWORD)(PD_RETURNDC | PD_RETURNDEFAULT));
    EXPECT_EQ(gSeen[2].DevMode, nullptr);
    EXPECT_FALSE(printer.PrinterDialog(NULL, NULL, NULL, -1, NULL, FALSE, FALSE, NULL));
    ASSERT_EQ(gSeen.size(), 4u);
    EXPECT_EQ(gSeen[3].DevMode, mode);
}
