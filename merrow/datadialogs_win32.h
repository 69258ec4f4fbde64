// Data dialogs, the window side: DATADIALOG (the data part with a DIALOG as
// second base), DATADIALOGPAGE, DATADIALOGBOX with its pages, the control
// items, the sub-dialog item and the ready-made push actions (the data side
// is in datadialogs.h).
//
// A DATADIALOGBOX runs modally: DoModal makes saving possible again, fills
// the box's controls and then every page's (each control notifies the dialog
// as it is set, so the change callback sees every bound control before the
// dialog shows), runs the loop, and OnModalEnd writes the box and then every
// page back unless Cancel (or the close box) ended it.
//
// Windows only.
#pragma once

#include <windows.h>

#include "merrow/datadialogs.h"
#include "merrow/hash.h"
#include "merrow/wincontrols.h"
#include "merrow/window.h"

class HASHLIST;
class STRINGARRAY;

class DATADIALOG : public DATADIALOGBASE, public DIALOG {
public:
    // The dialog from the template under the parent's window (hidden).
    // param: a creation parameter for subclasses; the dialog part takes none.
    DATADIALOG(int templateid, WINDOW *parent, LPARAM param = 0);
    ~DATADIALOG() override;
    HWND__ *GetHwnd() override { return hWnd; }
    // An item's button runs its action; any other ends the dialog.
    int OnPushbutton(int id) override;
    int OnControlEvent(int code, CONTROL *control, LPARAM data) override;

protected:
    // A child dialog of a window handle (pages).
    DATADIALOG(int templateid, HWND parent);
};

// A page inside a container: a child dialog of the given window.
class DATADIALOGPAGE : public DATADIALOG {
public:
    DATADIALOGPAGE(int templateid, HWND parent);
    ~DATADIALOGPAGE() override;
};

struct DATADIALOGPAGESLOT {
    DATADIALOGPAGE *Page;   // owned; NULL when empty
    int Data;               // -1; the subclass's
};

class DATADIALOGBOX : public DATADIALOG {
public:
    int PageCount;   // pages in use; subclasses fill the slots
    int MaxPages;    // DATADIALOGBOX_MAXPAGES
    DATADIALOGPAGESLOT Pages[DATADIALOGBOX_MAXPAGES];

    DATADIALOGBOX(int templateid, WINDOW *parent, LPARAM param = 0);
    ~DATADIALOGBOX() override;
    int OnPushbutton(int id) override;   // IDCANCEL: no saving on the box and its pages
    int OnClose() override;              // the close box is a Cancel
    int OnModalEnd(int code) override;   // writes the box, then every page; 1
    int DoModal(int noshow = 0) override;

    // The slots in use: PageCount, reported and taken as 16 beyond, 0 below 0.
    int UsedPages();

private:
    void CancelAll();
};

// ---- control items -------------------------------------------------------------------------

class DATADIALOGENTRY : public DATADIALOGITEM {
public:
    int MaxLength;
    ENTRYFIELD *pEntry;
    int Wide;
    DATADIALOGENTRY(int id, STRING *variable, int maxlength);
    ~DATADIALOGENTRY() override;
    void ToControl(HWND dialog) override;
    void FromControl() override;
    // Wide mode: the text comes from and goes to wide (NULL: off).
    void SetWide(WSTRING *wide);
};

class DATADIALOGSPIN : public DATADIALOGITEM {
public:
    int Min;
    int Max;
    ENTRYFIELD *pEntry;
    SPINBUTTON *pSpin;
    DATADIALOGSPIN(int id, STRING *variable, int minimum, int maximum);
    ~DATADIALOGSPIN() override;
    void ToControl(HWND dialog) override;
    void FromControl() override;
    static int SpinControlId(int id) { return id + DATADIALOG_SPINIDOFFSET; }
};

class DATADIALOGCHECK : public DATADIALOGITEM {
public:
    int Bit;
    CHECKBOX *pCheck;
    DATADIALOGCHECK(int id, STRING *variable, int bit = -1);
    ~DATADIALOGCHECK() override;
    void ToControl(HWND dialog) override;
    void FromControl() override;
};

class DATADIALOGRADIO : public DATADIALOGITEM {
public:
    int Value;
    RADIOBUTTON *pRadio;
    DATADIALOGRADIO(int id, STRING *variable, int value);
    ~DATADIALOGRADIO() override;
    void ToControl(HWND dialog) override;
    void FromControl() override;
};

class DATADIALOGLIST : public DATADIALOGITEM {
public:
    LISTCONTROL *pList;
    DATADIALOGLIST(int id, STRING *variable);
    ~DATADIALOGLIST() override;

protected:
    // Makes pList from what the template holds under the id (once); 1 when valid.
    int CreateList(HWND dialog);
    int ItemCount();
};

class DATADIALOGCHOICE : public DATADIALOGLIST {
public:
    STRINGARRAY *pChoices;   // not owned; NULL: the list is filled by the owner
    DATADIALOGCHOICE(int id, STRING *variable, STRINGARRAY *choices);
    ~DATADIALOGCHOICE() override;
    void ToControl(HWND dialog) override;
    void FromControl() override;
};

class DATADIALOGHASHLIST : public DATADIALOGLIST {
public:
    HASHLIST *pInitHash;         // not owned
    const char *pInitHashKey;    // display key
    const char *pValueKey;       // value key, may be NULL
    DATADIALOGHASHLIST(int id, STRING *variable, HASHLIST *list, const char *displaykey,
                       const char *valuekey = NULL);
    ~DATADIALOGHASHLIST() override;
    void ToControl(HWND dialog) override;
    void FromControl() override;

private:
    int FirstRecordEntry;   // list index of the first record's entry
};

// A button that opens a dialog of its own, working on private copies of its
// items' variables: the real variables change only when the outer dialog
// is saved.
class SUBDIALOGITEM : public DATADIALOGPUSH {
public:
    SUBDIALOGITEM(int buttonid, int templateid, WINDOW *parent);
    ~SUBDIALOGITEM() override;
    void ToControl(HWND dialog) override;
    void FromControl() override;
    // Redirects the item's variable to a private copy and hands the item to
    // the sub-dialog. At most 32: a 33rd is reported and deleted, 0.
    int AddItem(DATADIALOGITEM *item);
    // The sub-dialog's window part; NULL for a NULL item.
    static DIALOG *GetDialog(SUBDIALOGITEM *item);
    DATADIALOGBOX *Box() { return pBox; }

private:
    static void Open(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);
    STRING OwnParameter;
    DATADIALOGBOX *pBox;
    HASH Copies;
    STRING *Redirected[SUBDIALOG_MAXREDIRECT];
    int RedirectCount;
};

// ---- ready-made push actions ---------------------------------------------------------------
// The target field is the edit whose id is the target id, or the user data
// when the target id is 0.

void DataActionShellOpen(intptr_t userdata, int targetid, HWND dialog, STRING *parameter);
void DataActionOpenField(intptr_t userdata, int targetid, HWND dialog, STRING *parameter);
void DataActionBrowseFolder(intptr_t userdata, int targetid, HWND dialog, STRING *parameter);
void DataActionBrowseFolderForField(intptr_t userdata, int targetid, HWND dialog, STRING *parameter);
void DataActionPlayField(intptr_t userdata, int targetid, HWND dialog, STRING *parameter);
void DataActionHelpTopic(intptr_t userdata, int targetid, HWND dialog, STRING *parameter);
void DataActionSaveFileName(intptr_t userdata, int targetid, HWND dialog, STRING *parameter);
// Bit 0 of the user data: fixed-pitch fonts only.
void DataActionChooseColor(intptr_t userdata, int targetid, HWND dialog, STRING *parameter);
void DataActionChooseFont(intptr_t userdata, int targetid, HWND dialog, STRING *parameter);

// What the actions start through: the library's functions unless a test
// registers its own. NULL members are the library's.
struct DATADIALOGSYSTEM {
    int (*ShellExecuteRun)(void *owner, const char *program, const char *parameters, const char *workdir);
    int (*ShellOpen)(const char *file, void *owner);
    int (*PlaySound)(const char *file, int flags);
};
// Registers (NULL: the library's); returns the set before.
const DATADIALOGSYSTEM *DataDialogSetSystem(const DATADIALOGSYSTEM *system);

// ---- the work-folder dialog --------------------------------------------------------------

// Template and controls of the change-folder dialog.
#define WORKDIR_IDD_CHANGE   10704
#define WORKDIR_IDC_FOLDER   667
#define WORKDIR_IDC_BROWSE   147
#define WORKDIR_IDC_OPEN     146
#define WORKDIR_FOLDER_MAX   256

// Registers the framework's part of the work folder with WORKDIR::SetWindowing:
// the window handle, the menu greying and the change-folder dialog.
void DataDialogsRegisterWorkDir();
