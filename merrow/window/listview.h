// LISTVIEW: the system's list view in report style, its rows addressed by
// the caller's handles.
//
// Every row carries a 32-bit handle of the caller as its item data, unique
// within the list; every operation first finds the row of a handle
// (LVM_FINDITEM), never trusting a row index. A record is inserted from one
// tab-separated text that fills the columns in order. Operations that must
// find their row report a missing handle through the assertion and then act
// on row -1, which the control refuses. The class sorts by a column with the
// header's arrow, keeps an optional fixed image list, answers selection
// questions and keeps the column widths in the registry under
// HKEY_CURRENT_USER\Software\Arvex\<application key>.
//
// Its notifications (clicks, double clicks, keys, column clicks, selection
// changes) reach the parent's WINDOW::OnControlEvent. GUI thread only.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "merrow/window/window.h"

class LISTVIEW : public CONTROL {
public:
    int SortOrder;          // 1 descending, any other value ascending
    int SortColumn;         // the column last sorted by
    int HasFixedImages;     // the image list holds the fixed icons of CreateImageList
    HWND ToolTip;           // the list view's tooltip window
    HIMAGELIST ImageList;   // the small-image list, or NULL

    // A new list view: the style plus WS_CHILD, WS_TABSTOP, LVS_REPORT and
    // LVS_SHOWSELALWAYS.
    LISTVIEW(DWORD style, int x, int y, int width, int height, HWND parent, int id, DWORD exstyle = 0);
    // A list view in place of the placeholder item of a dialog template
    // (same style additions; the extended style plus WS_EX_CLIENTEDGE).
    LISTVIEW(HWND parent, int id, DWORD style, int placeholderid, DWORD exstyle = 0);
    ~LISTVIEW() override;

    // ---- rows and cells ---------------------------------------------------------------

    int GetItemCount();
    // The row of the handle, -1 when it is not in the list (reported with mustfind).
    int FindHandle(int handle, int mustfind);
    BOOL HasRecord(int handle);
    // The row's handle; -1 when the row can't be read (reported with mustfind).
    int GetHandle(int row, int mustfind);
    // Inserts a row at the end from a tab-separated text: field 0 makes the
    // row (image -1: none), field i fills column i; cells are cut to 511
    // characters. The row index the list gave it, -1 when none was made.
    int InsertRecordWide(int handle, int image, const wchar_t *text);
    // The text in the system code page.
    int InsertRecord(int handle, int image, const char *text);
    BOOL DeleteRecord(int handle);
    BOOL SetItemTextWide(int handle, int column, const wchar_t *text);
    BOOL SetItemText(int handle, int column, const char *text);
    WSTRING GetItemTextWide(int handle, int column);
    STRING GetItemText(int handle, int column);
    // The row's image index; -1 when it can't be read.
    int GetImage(int handle);
    // Needs the fixed images of CreateImageList.
    BOOL SetImage(int handle, int image);
    BOOL EnsureVisible(int handle, BOOL partial);

    // ---- selection --------------------------------------------------------------------

    // kind 0: neither selected nor focused; 1: selected, not focused;
    // 3: focused, not selected; 4: both; any other: selected, focus unchanged.
    BOOL SetItemState(int handle, int kind);
    BOOL IsSelected(int handle);
    // The handle of the n-th selected row from the top (n from 0), or -1.
    int GetSelectedHandle(int n);
    // The handle of the first focused row, or -1.
    int GetFocusedHandle();
    int GetSelectedCount();
    void SelectAll();

    // ---- columns, styles and images ------------------------------------------------------

    // The new column's index, -1 on failure.
    int InsertColumnWide(int index, const wchar_t *title, int width, int format = LVCFMT_LEFT);
    int InsertColumn(int index, const char *title, int width, int format = LVCFMT_LEFT);
    int GetColumnCount();
    int GetColumnWidth(int column);
    BOOL SetColumnWidth(int column, int width);
    // column -1: every column; header set: by header and content, else by
    // content. With -1 the last column is always sized by its content.
    void AutoSizeColumns(int column, BOOL header);
    void SetMultiSelect(BOOL on);
    void ShowColumnHeaders(BOOL on);
    void AddExtendedStyle(DWORD bits);
    // Switching full-row selection off is not supported.
    void SetFullRowSelect(BOOL on);
    // A small-image list of width by height in the screen's colour depth,
    // made the view's own; with count > 0 filled with the icons of ids and
    // marked as fixed images. The list, NULL on failure.
    HIMAGELIST CreateImageList(int width, int height, const int *ids, int count, BOOL imageisicon);
    // Appends the icons of ids (low 16 bits: resource id) to the list. 1.
    int AddIcons(HIMAGELIST list, int width, int height, const int *ids, int count, BOOL imageisicon);

    // ---- sorting -------------------------------------------------------------------------

    // Sorts by the column (order 1: descending) with the function (NULL:
    // CompareRows) and context (NULL: this list view), and moves the header's
    // sort arrow to the column.
    BOOL Sort(int order, int column, PFNLVCOMPARE compare = NULL, LPARAM context = 0);
    void GetSortState(int *column, int *order) const;
    // The default order: the sort column's texts, ASCII and code-page case
    // ignored; a tie is decided by the next column when both its cells have
    // text. lparam: the LISTVIEW.
    static int CALLBACK CompareRows(LPARAM handle1, LPARAM handle2, LPARAM lparam);

    // ---- column widths in the registry ---------------------------------------------------

    // Writes "w0|w1|..." as the REG_SZ value; the write's result.
    int StoreColumnWidth(const char *app, const char *name);
    // Sets the columns from the stored value (at most 63 characters); the
    // read's result (0 also for a longer value, which restores nothing).
    int RestoreColumnWidths(const char *app, const char *name);

private:
    void Init();
    // The control in its place: a new window, or one in place of a placeholder.
    void CreateControl(HWND parent, int id, DWORD style, DWORD exstyle, const RECT &rect);
    void ReplaceControl(HWND parent, int id, DWORD style, int placeholderid, DWORD exstyle);
    BOOL SetHeaderArrow(HWND header, int column, int arrow);
};
