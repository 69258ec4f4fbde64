// The setup program's wizard frame: template 10702 of the language module
// with a white header (title 666, subtitle 667, icon 916 on the header panel
// 915), the page area (the hidden placeholder 914), two 3-D lines and the
// buttons Back (148), Next (149) and Cancel (2). Each step shows a page of
// its own template in the page area, lets the user work on it with RunPage
// and returns an end code (setupwizard.h); Run walks the step table. Both
// the installation and the uninstall run in this frame.
//
// Windows only.
#pragma once

#include <windows.h>

#include "merrow/base/strings.h"
#include "merrow/window/datadialogs_win32.h"
#include "merrow/window/winfont.h"
#include "merrow/window/window.h"
#include "portmonitor/spoolprep.h"
#include "setup/setupwizard.h"

// The frame's template and controls.
#define SETUP_IDD_FRAME     10702
#define SETUP_IDC_TITLE     666
#define SETUP_IDC_SUBTITLE  667
#define SETUP_IDC_ICON      916
#define SETUP_IDC_PAGEAREA  914
#define SETUP_IDC_HEADER    915
#define SETUP_IDC_HIDDEN    901
#define SETUP_IDC_BACK      148
#define SETUP_IDC_NEXT      149
#define SETUP_IDC_LINE1     100
#define SETUP_IDC_LINE2     101
// The text of Cancel on the last step.
#define IDS_SETUP_FINISHBUTTON 3000
// Gives the focus to the frame's control whose id is wParam (posted by steps).
#define WMU_SETUPFOCUS (WM_USER + 9)

// A 3-D separator line: a shadow row over a highlight row.
class HLINE3D : public CHILDWINDOW {
public:
    // At (0, 0), 100 x 2 pixels, hidden until shown.
    HLINE3D(const WINDOW &parent, int id);
    ~HLINE3D() override;
    int OnPaint() override;
};

class SETUPDIALOGBOX : public DATADIALOGBOX {
public:
    CONTROLFONT *pTitleFont;      // "Arial" 9 bold, made on the first page
    CONTROLFONT *pSubtitleFont;   // "Arial" bold at SubtitlePoints, made on the first page
    int SubtitlePoints;           // -1: the template's font
    DATADIALOGPAGE *pSubDlg;      // the current step's page, NULL between steps
    STRING Question;              // the cancel question
    HLINE3D *pLine1;              // 100, below the header
    HLINE3D *pLine2;              // 101, above the buttons
    NEWSPOOLPREPFN pNewSpoolprep; // told of every step's start (5) and end (6); NULL: nobody

    // The frame (template 10702, no owner) with the caption; question is
    // the cancel question; bitmapid is not used.
    SETUPDIALOGBOX(const char *caption, const char *question, int bitmapid, int subtitlepoints);
    ~SETUPDIALOGBOX() override;

    HWND__ *GetHwnd() override { return hWnd; }

    // Walks the steps from the first: 1 when the step lastid ended, 0 when
    // the user cancelled (or the frame went).
    int Run(SETUPSTEP *steps, int lastid);
    // The current page until a button ends it: its data goes to the controls
    // and back. The end code: 148, 149, 0 for Cancel or closing.
    int RunPage();
    // The page of a step in the page area, the header's texts.
    void ShowPage(int templateid, int param, const char *title, const char *subtitle);
    void ClosePage();

    INT_PTR DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) override;

    // White behind the header's statics; the brush goes with the window.
    static LRESULT CALLBACK ColorHook(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

private:
    void SetButtons(int first, int last);
    int AskCancel();
};

// ---- the installation --------------------------------------------------------------------------

// Texts of the language modules used by the installation.
#define IDS_SETUP_BROWSETITLE    2902   // the folder browser's title (also the folder step's title)
#define IDS_SETUP_NOCEAPPMGR     2983   // the ActiveSync application manager is missing
#define IDS_SETUP_LICENSECODE    2984   // the licence's language code ("49", "1", "12")
#define IDS_SETUP_NOSETUPCFG     2985   // setup.cfg cannot be read
#define IDS_SETUP_NODAO          2986   // the DAO 3.6 library is missing
#define IDS_SETUP_CANCELQUESTION 2987   // Yes continues, No ends the setup
#define IDS_SETUP_DONE           2994   // the final message ($PROGRAM)

// Page templates and the resources of setup.exe itself.
#define SETUP_IDD_WELCOME   2001
#define SETUP_IDD_DIRECTORY 2002
#define SETUP_IDD_LICENSE   2003
#define SETUP_IDD_COPY      2004
#define SETUP_IDD_SHORTCUTS 2005
#define SETUP_IDD_ADVERTISE 2006
#define SETUP_IDD_FINISH    2009
#define SETUP_IDB_FINISH    2070   // the finish page's picture (pure red shows as the button face)

class PRINTDEVICE;

namespace SETUP {

// The installation's step table (SETUP_INSTALLSTEPS entries).
void MakeInstallSteps(SETUPSTEP *steps);

// The pages (frame, page) -> end code.
int WelcomeStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
int LicenseStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
int DirectoryStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
int AdvertiseStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
int FinishStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
// The copy step (setupcopy_win32.cpp) and the shortcut step
// (setupshortcut_win32.cpp).
int CopyStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
int ShortcutStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
// The other product's hook for its version (AppName "Kub"), or NULL when
// none is built in (kubhooks_win32.cpp).
NEWSPOOLPREPFN OtherProductHook(double appversion);
// The other product's hook an uninstall's second stage binds for the key it
// removes ("KUB5", "KUB6" in any case), or NULL to keep what is bound
// (kubhooks_win32.cpp).
NEWSPOOLPREPFN OtherProductUninstallHook(const char *key);

// The licence page's dialog hook: the frame's Next is enabled exactly while
// the agreement box 301 is checked.
LRESULT CALLBACK LicensePageHook(HWND page, UINT msg, WPARAM wparam, LPARAM lparam);
// Prints the licence text after the printer dialog (owner: the page).
void PrintLicense(const STRING &text, HWND owner);

// For tests: the licence is printed on this device (NULL: the system's
// printers); the previous one.
PRINTDEVICE *SetPrintDevice(PRINTDEVICE *device);
// For tests: the nation the user's settings name (GetUserGeoID) comes from
// this function (NULL: kernel32's, looked up at each use); the previous one.
typedef int (*GEOIDFN)();
GEOIDFN SetGeoIdSource(GEOIDFN source);
// For tests: the day the welcome warning is judged on (year 0: today).
void SetToday(int year, int month, int day);

} // namespace SETUP
