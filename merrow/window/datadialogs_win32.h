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

#include "merrow/window/datadialogs.h"
#include "merrow/base/hash.h"
#include "merrow/window/wincontrols.h"
#include "merrow/window/window.h"

class HASHLIST;
class STRINGARRAY;

class DATADIALOG : public DATADIALOGBASE, public DIALOG {
public:
    // The dialog from the template under the parent's window (hidden).
    // param: a creation parameter for subclasses; the dialog part takes none.
    DATADIALOG(int templateid, WINDOW *parent, LPARAM param = 0);
    // The same on a rule table and count shared with others.
    DATADIALOG(int templateid, WINDOW *parent, DISABLEITEM *table, int *count);
    ~DATADIALOG() override;
    HWND__ *GetHwnd() override { return hWnd; }
    // An item's button runs its action; any other ends the dialog.
    int OnPushbutton(int id) override;
    int OnControlEvent(int code, CONTROL *control, LPARAM data) override;

    // Lets a page show the tab control's texture behind it: when the
    // program's own module holds a manifest (type 24, id 1) and uxtheme has
    // EnableThemeDialogTexture, the page gets ETDT_ENABLETAB and its check
    // boxes, radio buttons and group boxes WS_EX_TRANSPARENT; 1 then, else 0.
    // The page gets WS_EX_CONTROLPARENT in every case.
    static int EnableThemeTexture(HWND page);

protected:
    // A child dialog of a window handle (pages); table NULL: own rules.
    DATADIALOG(int templateid, HWND parent, DISABLEITEM *table = NULL, int *count = NULL);
};

// A page inside a container: a child dialog of the given window, with its
// own rules or on the container's shared table.
class DATADIALOGPAGE : public DATADIALOG {
public:
    DATADIALOGPAGE(int templateid, HWND parent);
    DATADIALOGPAGE(int templateid, HWND parent, DISABLEITEM *table, int *count);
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

// ---- tabbed containers ---------------------------------------------------------------------

// The pages a titled container holds.
#define DATADIALOGPAGES_MAXPAGES 32
// The longest tab title in characters.
#define TABCONTROL_MAXTITLE 255

// A tab control (SysTabControl32) whose tabs carry their pages' windows.
class TABCONTROL : public CONTROL {
public:
    TABCONTROL(HWND parent, int id);
    ~TABCONTROL() override;
    int GetItemCount();
    // Appends a tab (title cut at 255 characters, the page as item data);
    // the page gets WS_TABSTOP and WS_EX_CONTROLPARENT and is hidden. The
    // new index, -1 on failure.
    int InsertPage(const wchar_t *title, HWND page);
    // The title in the system code page.
    int InsertPage8(const char *title, HWND page);
    // The page window of the tab, NULL when none.
    HWND GetPageWindow(int index);
    // The current tab, -1 when none.
    int GetCurrentTab();
    // Selects as a click does: the parent sees TCN_SELCHANGING, then the
    // selection changes, then TCN_SELCHANGE.
    void SelectTab(int index);
    // Shows the tab's page in the display area, raised, hides the others and
    // gives the page's first control the focus unless the tabs have it.
    void ShowPage(int index);
    // Ctrl+Tab and Ctrl+Shift+Tab (WM_KEYDOWN or WM_SYSKEYDOWN) select the
    // next or previous tab, wrapping; 1 when a tab was selected.
    int HandleCtrlTab(UINT message, WPARAM key);
};

// One page of a container.
struct DATADIALOGPAGERECORD {
    DATADIALOGPAGE *pPage;   // owned; NULL when empty
    STRING Title;            // code page 1252
    int Tab;                 // the tab index; -1 when empty
};

// A data dialog with up to 32 titled pages that share one rule table, so a
// control on one page can rule a control on another. It fills its own items,
// then the pages; it saves the pages, then its own items. Cancel (and the
// close box unless CloseSaves) keeps the pages from saving. Abstract:
// DATADIALOGTABS shows the pages.
class DATADIALOGPAGES : public DATADIALOG {
public:
    int PageCount;   // pages added
    int PageMax;     // DATADIALOGPAGES_MAXPAGES
    DATADIALOGPAGERECORD *Pages;
    int CloseSaves;  // the close box ends with 1 and saves
    DISABLEITEM SharedDisableItems[DATADIALOG_MAXRULES];
    int SharedDisableItemCount;

    DATADIALOGPAGES(int templateid, WINDOW *parent, LPARAM param = 0);
    ~DATADIALOGPAGES() override;

    // Takes the page over: clears its border, lets it show the tab texture;
    // the page, or NULL (a 33rd is reported and deleted; NULL is ignored).
    virtual DATADIALOGPAGE *AddPage(DATADIALOGPAGE *page, const char *title);   // 7
    // A page from the template on the shared rules, added through AddPage.
    virtual DATADIALOGPAGE *AddPageFromTemplate(int templateid, const char *title);   // 8
    // The page, NULL (reported) for an index outside the pages added.
    virtual DATADIALOGPAGE *GetPage(int index);     // 9
    virtual void SetCloseSaves(int on);            // 10
    virtual void SelectPage(int index) = 0;        // 11
    virtual int GetCurrentPage() = 0;              // 12
    // A page from the template (AddPageFromTemplate).
    DATADIALOGPAGE *AddPage(int templateid, const char *title) { return AddPageFromTemplate(templateid, title); }

    void ToControls() override;     // own items, then the pages
    void FromControls() override;   // the pages, then own items
    // IDCANCEL: no saving on the pages; IDHELP: OnHelp.
    int OnPushbutton(int id) override;
    int OnClose() override;
    // The current page's help topic first.
    int OnHelp() override;
    int OnModalEnd(int code) override;   // FromControls; 1
    // Fills, selects the page and runs; changes no save flag.
    int DoModal(int startpage = 0) override;

protected:
    // The index when it names a page added, else reported and -1.
    int CheckedPage(int index);
};

// The pages on a tab control of the container's template.
class DATADIALOGTABS : public DATADIALOGPAGES {
public:
    TABCONTROL Tabs;

    DATADIALOGTABS(int templateid, WINDOW *parent, int tabcontrolid, LPARAM param = 0);
    ~DATADIALOGTABS() override;

    using DATADIALOGPAGES::AddPage;
    // Also inserts the tab; the first page's tab is selected at once.
    DATADIALOGPAGE *AddPage(DATADIALOGPAGE *page, const char *title) override;
    // Selects the page's tab (an index outside the pages: reported, nothing).
    void SelectPage(int index) override;
    int GetCurrentPage() override;
    // TCN_SELCHANGE of the tabs shows the page.
    int OnControlEvent(int code, CONTROL *control, LPARAM data) override;
    // Ctrl+Tab cycles the tabs.
    INT_PTR DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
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
    // An enable rule between two controls of the sub-dialog; 1 when stored.
    int AddOwnDisableItem(int targetid, int sourceid, int condition, const char *value);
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
