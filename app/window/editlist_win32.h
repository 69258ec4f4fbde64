// The list editors: EDITLIST, the modal dialog that edits a HASHLIST of
// records on a private working copy (Add, Edit, Delete, OK, Cancel, sortable
// columns, one icon per row), and EDITCALLERS, its address-book editor with
// the caller entry dialog. The working copy and the rules of the rows are in
// editlist.h.
//
// Windows only.
#pragma once

#include <windows.h>

#include "app/core/callers.h"
#include "app/core/editlist.h"
#include "merrow/window/datadialogs_win32.h"
#include "merrow/window/listview.h"
#include "merrow/window/window.h"

// Control ids of the list editors.
#define EDITLIST_LISTVIEW_ID    901
#define EDITLIST_PLACEHOLDER_ID 999
#define EDITLIST_ADD            101
#define EDITLIST_EDIT           102
#define EDITLIST_DELETE         103
#define EDITCALLERS_DIAL        104
#define EDITCALLERS_SMS         105
#define EDITCALLERS_COPY        106
// The user message that offers a record (lParam: the record) to the editor.
#define EDITLIST_MSG_OFFER      1025
// The texts the editors show.
#define IDS_EDITLIST_ONEENTRY   2913   // "Please select exactly one entry."
#define IDS_EDITLIST_BOXTITLE   10001

class EDITLIST : public DIALOG {
public:
    // The dialog from the template, the list view over placeholder 999, the
    // image list and one column (108 pixels) per "|"-field of headers; the
    // working copy of list (edited on OK only) and the sort settings
    // "<prefix>LastSortColumn" and "<prefix>LastSortOrder" of config.
    EDITLIST(const char *prefix, int templateid, WINDOW *parent, const STRING &headers, HASHLIST &list,
             HASH &config, int defaulticon);
    ~EDITLIST() override;

    // ---- the subclasses' operations ---------------------------------------------------------
    // The dialog's buttons: 1 OK, 2 Cancel, 101 Add, 102 Edit (2 when the
    // edit was confirmed), 103 Delete; 0 for an id not handled here.
    virtual int OnButton(int id);
    // A new record from the template, edited: non-zero when confirmed.
    virtual int NewEntry(HASH &record);
    virtual int EditEntry(HASH &record) = 0;
    // One field per column, separated by tabs.
    virtual STRING GetRowText(const HASH &record) = 0;
    // Order of the rows of two row handles by a column.
    virtual int CompareEntries(int handle1, int handle2, int column) = 0;

    int OnPushbutton(int id) override;
    int OnControlEvent(int code, CONTROL *control, LPARAM data) override;
    LRESULT OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

    EDITLISTMODEL Model;
    LISTVIEW *pList;
    HASH Template;
    int DefaultIcon;

protected:
    // One row per working record, columns fitted, sorted, the first row
    // selected; shows the list and the dialog. Subclass constructors call it.
    void Fill();
    // A row for the record of the handle.
    void InsertRow(int handle);
    // The row's texts and icon from its record again.
    void RefreshRow(int handle);
    // The row image of a record: its "CustomIcon", else the default icon.
    int RowImage(const HASH &record) const;
    // Sorts by the stored column and order with CompareEntries.
    void SortRows();
    // CompareEntries through a comparison of two records (which sets valid
    // for a known column): the records of two row handles compared.
    int CompareRecords(int handle1, int handle2, int column,
                       int (*compare)(const HASH &a, const HASH &b, int column, int *valid));
    // Appends a record as a new row, fits the columns and sorts again.
    int AddRecord(const HASH &record);
    // What a subclass does when the selection changed.
    virtual void SelectionChanged() {}

private:
    static int CALLBACK CompareProc(LPARAM handle1, LPARAM handle2, LPARAM self);
};

// What the address-book editor asks of the main window.
class EDITCALLERSHOST {
public:
    virtual ~EDITCALLERSHOST() {}
    // gLineUp: the line is up.
    virtual int IsLineUp() = 0;
    // SMS::IsMobileNumber under the settings.
    virtual int IsMobileNumber(const char *number) = 0;
    // APP::DialNumber: by DoubleClickCallback.
    virtual void DialNumber(const char *number, const char *name) = 0;
    // The SMS send dialog with the outside line and a destination; the
    // configuration is saved afterwards.
    virtual void SendSms(WINDOW *parent, const char *outsideline, const char *destination) = 0;
    // The sound recorder: records into the file; 1 when it did.
    virtual int RecordSound(WINDOW *parent, const char *file) = 0;
    // The folders the file choosers start in.
    virtual STRING SoundsFolder() = 0;
    virtual STRING AnnouncementsFolder() = 0;
};

class EDITCALLERS : public EDITLIST {
public:
    // The editor of the address book: prefix "Caller", template 2033, the
    // column titles of text 2907, default icon 2059.
    EDITCALLERS(WINDOW *parent, CALLERS &callers, HASH &config, const char *outsideline, EDITCALLERSHOST *host);
    ~EDITCALLERS() override;

    int OnButton(int id) override;
    int EditEntry(HASH &record) override;
    STRING GetRowText(const HASH &record) override;
    int CompareEntries(int handle1, int handle2, int column) override;

    // Client mode (NetworkMode "1"): no answering-machine page, no
    // announcement flag.
    int ClientMode();

protected:
    // The button states: Edit, Dial and Copy with one row, Delete with any,
    // SMS with one row of a mobile number while the line is up.
    void SelectionChanged() override;

private:
    HASH &Config;
    STRING OutsideLine;
    EDITCALLERSHOST *pHost;
    STRING FlagTexts;
};

// The caller entry dialog (template 2034, tab control 901, pages 2035 to
// 2037): edits a copy of the entry; on OK the entry gets the copy with its
// number cleaned and its icon.
class CALLERENTRYDIALOG : public DATADIALOGBOX {
public:
    CALLERENTRYDIALOG(WINDOW *parent, const HASH &entry, int clientmode, EDITCALLERSHOST *host);
    ~CALLERENTRYDIALOG() override;
    // Runs the dialog; on OK the entry gets the edited values. The result.
    int Run(HASH &entry);

    int OnControlEvent(int code, CONTROL *control, LPARAM data) override;
    int OnModalEnd(int code) override;
    int OnShown() override;

    // The page shown (0 to 2).
    void ShowPage(int page);
    DATADIALOGPAGE *Page(int i) { return i < PageCount ? Pages[i].Page : NULL; }
    LISTVIEW *pIcons;   // 902 on the first page

private:
    static void Rules(void *data, HWND__ *dialog, int code, CONTROL *control);
    static void ChooseFile(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);
    static void Record(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);
    void ApplyRules();
    HASH Edit;
    STRING OwnIcon;
    STRING SoundTypes, AnnouncementTypes, ProgramTypes;
    EDITCALLERSHOST *pHost;
    int ChosenIcon;
};

// Runs the address-book editor on the list; with a record, the editor
// starts by offering it (message 1025). 1 when it ended with OK.
int EditCallers(CALLERS &callers, WINDOW *parent, HASH &config, const char *outsideline, EDITCALLERSHOST *host,
                const HASH *offered);
