// The controls of the main window until the library's list view, status bar,
// tray icon and menu classes are available: thin wrappers over the system's
// controls with the operations (and names) the main window uses of them. The
// library's classes replace them one for one.
//
// Windows only. GUI thread, except where the system carries a message across
// threads.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "merrow/strings.h"

// The report-style list view of the call list: rows keyed by the caller's
// handle (item data).
class APPLISTVIEW {
public:
    HWND hWnd;
    HIMAGELIST ImageList;
    int SortColumn, SortOrder;

    APPLISTVIEW(HWND parent, int id);
    ~APPLISTVIEW();

    int GetItemCount();
    int FindHandle(int handle);
    // Appends a row: the tab-separated fields fill the columns in order.
    int InsertRecord(int handle, int image, const char *text);
    BOOL DeleteRecord(int handle);
    BOOL SetItemText(int handle, int column, const char *text);
    STRING GetItemText(int handle, int column);
    BOOL SetImage(int handle, int image);
    int GetImage(int handle);
    BOOL EnsureVisible(int handle);
    int GetSelectedCount();
    // The n-th selected row's handle, -1 when none.
    int GetSelectedHandle(int n);
    int GetFocusedHandle();
    // kind 0 neither, 1 selected, 2 selected (focus unchanged), 3 focused, 4 both.
    BOOL SetItemState(int handle, int kind);
    void SelectAll();
    int InsertColumn(int index, const char *title, int width);
    int GetColumnWidth(int column);
    BOOL SetColumnWidth(int column, int width);
    void AutoSizeColumns();
    void SetFullRowSelect();
    // A 16 x 16 image list of the icons of the resource module.
    HIMAGELIST CreateImageList(const int *ids, int count);
    BOOL Sort(int order, int column, PFNLVCOMPARE compare, LPARAM context);
    void GetSortState(int *column, int *order) const;
    // "w0|w1|..." under HKEY_CURRENT_USER\Software\Arvex\<app>, value name.
    int StoreColumnWidth(const char *app, const char *name);
    int RestoreColumnWidths(const char *app, const char *name);
};

// The status bar: its parts (widths, -1 the rest of the bar, kept across
// resizes), their texts and icons of the language module.
class APPSTATUSBAR {
public:
    HWND hWnd;
    APPSTATUSBAR(HWND parent, int id);
    ~APPSTATUSBAR();
    BOOL SetText(const char *text, int part);
    void Resize();
    int GetHeight();
    // Sets count parts (at most 7) of the widths; the icons go.
    BOOL SetParts(int count, const int *widths);
    // One part over the whole bar, without icons.
    BOOL SetSinglePart();
    int GetParts();
    // The icon of a part (a resource id; 0: none).
    BOOL SetIcon(int part, int iconid);

private:
    int Widths[7];
    int WidthCount;
    HICON Icons[7];
    void ApplyParts();
    void DropIcons();
};

// The tray icon; its clicks reach the owner as WMU_TRAYICON.
class APPTRAYICON {
public:
    HWND Owner;
    UINT IconId;
    int ResourceId;
    STRING Tooltip;
    int UpAndRunning;

    APPTRAYICON(HWND owner, UINT iconid, const char *tooltip);
    ~APPTRAYICON();
    int Add();
    int Remove();
    int SetIcon(int resid);
    int SetTooltip(const char *text);
    int Recreate(int force);
};

// Menu items by command id.
void AppMenuEnable(HMENU menu, int command, int enabled);
void AppMenuCheck(HMENU menu, int command, int checked);
void AppMenuDelete(HMENU menu, int command);

// Posted to the main window: arm (lParam milliseconds) or stop (lParam -1)
// its timer wParam on the window's own thread.
#define APP_MSG_TIMER 1040

// The main window's timers, armed or stopped from any thread. The system
// starts a timer only for a window of the calling thread: on the window's
// own thread the timer is set at once, from any other the request travels
// to it as APP_MSG_TIMER, which the window hands to Handle.
class APPTIMERS {
public:
    HWND Window;
    explicit APPTIMERS(HWND window = NULL) : Window(window) {}
    // Arms (again) the timer for milliseconds; milliseconds < 0 stops it.
    // Non-zero when done or posted.
    int Set(int id, int milliseconds);
    // In the window's procedure: 1 when the message was a hand-over, which
    // is then carried out; 0 for any other message.
    int Handle(UINT msg, WPARAM wparam, LPARAM lparam);
};
