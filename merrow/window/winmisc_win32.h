// The program's standard message boxes, the message dialog that can be
// switched off, the information window and the tip of the day.
//
// WINARVEX's boxes are owned by the top-level window of the caller's
// window, show the text reflowed by FormatMessageText (msgtext.h; column
// 55, not forced: wrapped on systems before Windows Vista only) and take
// the product name (string 10001 of the language module) as the default
// title. The same box serves the library's own boxes once registered as
// the message box seam (WINARVEX::RegisterMessageBox; the frame does it at
// start).
//
// The message dialog (template 10701) has a check box with which the user
// switches the message off for good; its state is kept as "1" or "0" under
// a key of a HASH (normally the configuration). The information window
// (INFOWINDOW) is a resizable text window whose switch is a 4-byte value in
// the registry under Software\Arvex\<application key>.
//
// The tip of the day (template 10700) shows the tips of a tips file
// (msgtext.h) at start as the user chose: every start, daily, every other
// day, weekly or never ("TipOfDayStyle", "TipOfDayLast", "TipOfDayCount"
// under Software\Arvex\<application key>).
//
// Windows only.
#pragma once

#include <windows.h>
#include <stdio.h>

#include "merrow/base/hash.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"
#include "merrow/window/window.h"
#include "merrow/base/winseams.h"

// The default title of the boxes: the product name.
#define WINARVEX_IDS_TITLE 10001

// The information window's class and ids.
#define INFOWINDOW_CLASS   "ArvexWinClassInfoWindow"
#define INFOWINDOW_ID      1000
#define INFOWINDOW_TEXTID  1001
#define INFOWINDOW_CHECKID 1002

class WINARVEX {
public:
    // parent: any window of the caller (its top-level window owns the box)
    // or NULL; title NULL: the product name.
    static void InfoMsgBox(HWND parent, const char *title, const char *text);
    static void WarningMsgBox(HWND parent, const char *title, const char *text);
    static void ErrorMsgBox(HWND parent, const char *title, const char *text);
    // 1 for Yes, 0 otherwise.
    static int YesNoMsgBox(HWND parent, const char *title, const char *text);
    // 1 Yes, 0 No, -1 Cancel (Escape, closing).
    static int YesNoCancelMsgBox(HWND parent, const char *title, const char *text);

    // The message dialog: flags MB_OK or MB_YESNO with one icon (MB_ICONHAND,
    // MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK). Returns -1 when
    // the value of pstatekey in hash holds a non-zero number (nothing is
    // shown), 0 when the user chose No, else 1; afterwards the key holds "1"
    // or "0" as the user left the check box. The hash's permission to add
    // keys is the same afterwards.
    static int DontShowAgainMsgBox(UINT flags, HWND owner, const char *title, const char *text, HASH *hash,
                                   const char *pstatekey);
    // The message dialog with an OK button and the information icon, owned
    // by the top-level window of parent.
    static void DontShowAgainInfoMsgBox(HWND parent, const char *title, const char *text, HASH *hash,
                                        const char *statekey);
    // Shows an INFOWINDOW unless its switch (appkey and valuename both given)
    // is set; the window handle, or NULL when nothing is shown.
    static HWND ShowInfoWindow(HWND parent, const char *title, const char *text, const char *appkey,
                               const char *valuename);

    // The file dialogs of filenamedialog_win32.h, with the same arguments.
    static char *SaveFileNameDialog(HWND parent, const char *title, const char *initialpath, const char *types);
    static STRING &BrowseForFolder(STRING *result, HWND parent, const char *title, const char *initialfolder);

    // The boxes' common path with the system's flags: owner's top-level
    // window, reflowed text, default title. Returns the system's button id.
    // This is the function of the message box seam (WINSEAMS::ShowMessageBox).
    static int ShowBox(void *owner, const char *text, const char *title, unsigned int style);
    // When file is NULL: an error box titled with string 10001 and the text
    // of string 10110, "$FILENAME" replaced by filename and "$ERROR" by the
    // system's text for the C library's last error ("-" when there is none).
    // Returns file, so that a call can wrap the opening:
    //     FILE *f = WINARVEX::FileErrorMsgBox(fopen(name, "rb"), name);
    static FILE *FileErrorMsgBox(FILE *file, const char *filename);

    // The strings idfrom..idto of the resource module into out, item i from
    // string idfrom + i (empty where the module has none). idfrom above idto
    // is an assertion failure; out is then empty and FALSE returned.
    static BOOL GetResourceStrings(STRINGARRAY &out, int idfrom, int idto);
    // The strings idfrom..idto (as GetResourceStrings) handed to fn with the
    // caller's args; fn's result, or 0 when the range is refused.
    typedef int (*RESOURCESTRINGSFN)(const STRINGARRAY &strings, void *args);
    static int WithResourceStrings(int idfrom, int idto, RESOURCESTRINGSFN fn, void *args);

    // Registers ShowBox as the library's message box (WINSEAMS::
    // SetMessageBox); returns the function registered before.
    static WINSEAMS::MESSAGEBOXFN RegisterMessageBox();
};

// The information window: a resizable window with a read-only text and,
// when it has a registry switch, a check box "Do not show this window
// again". Made by WINARVEX::ShowInfoWindow; closing it deletes the object,
// which stores the switch (only 1 is ever written) and destroys the window.
class INFOWINDOW : public WINDOW {
public:
    CONTROL Text;           // the text (id 1001)
    CONTROL Check;          // the check box (id 1002)
    int DontShow;           // the check box state to be stored (0 or 1)
    HFONT hFont;            // the controls' font (owned)
    STRING AppKey;          // the registry switch: application key
    STRING ValueName;       // and value name

    // Makes and shows the window; a switch found set leaves it without a
    // window (hWnd NULL): the creator deletes the object then.
    INFOWINDOW(const char *title, const char *text, const char *appkey, const char *valuename, HWND parent);
    LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
    ~INFOWINDOW() override;

    // The switch under HKEY_CURRENT_USER\Software\Arvex\<appkey>: 1 when its
    // value is exactly 4 bytes and not zero.
    static int ReadSwitch(const char *appkey, const char *valuename);
};

// ---- tip of the day --------------------------------------------------------------------

// Reads the tips file (a name in the program's folder, the current folder)
// and runs TipOfTheDayDialog; nothing happens when the file does not exist.
// The application passes string 2977 as the file and string 10002 as the key.
void ShowTipOfTheDay(HWND parent, STRING file, STRING appkey, int force);
// Shows the tips when the user's style says so (or force is set), from the
// tip after the one shown last; "Next tip" (end code 1) shows the next one.
void TipOfTheDayDialog(HWND parent, const STRINGARRAY &tips, const STRING &appkey, int force);
