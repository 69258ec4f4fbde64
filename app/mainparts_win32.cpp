// The main window's controls over the system's list view, status bar, tray
// icon and menus (see mainparts_win32.h).
#include "app/mainparts_win32.h"

#include <shellapi.h>
#include <stdlib.h>
#include <string.h>

#include "merrow/arvex.h"
#include "merrow/osys.h"
#include "merrow/window.h"

// ---- list view ------------------------------------------------------------------------------------

APPLISTVIEW::APPLISTVIEW(HWND parent, int id) : hWnd(NULL), ImageList(NULL), SortColumn(0), SortOrder(0) {
    hWnd = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                           WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 10, 10, parent,
                           (HMENU)(INT_PTR)id, (HINSTANCE)ARVEXAPP::GetProgramInstance(), NULL);
    if (!hWnd)
        LogitPrint("APPLISTVIEW no list view, error %lu\n", (unsigned long)GetLastError());
}

APPLISTVIEW::~APPLISTVIEW() {
    if (hWnd)
        DestroyWindow(hWnd);
    if (ImageList)
        ImageList_Destroy(ImageList);
}

int APPLISTVIEW::GetItemCount() { return (int)SendMessageA(hWnd, LVM_GETITEMCOUNT, 0, 0); }

int APPLISTVIEW::FindHandle(int handle) {
    LVFINDINFOA find = {};
    find.flags = LVFI_PARAM;
    find.lParam = handle;
    return (int)SendMessageA(hWnd, LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
}

int APPLISTVIEW::InsertRecord(int handle, int image, const char *text) {
    STRING all(text ? text : "");
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | (image >= 0 ? LVIF_IMAGE : 0);
    item.iItem = GetItemCount();
    item.lParam = handle;
    item.iImage = image;
    STRING first = all.Column(0);
    first.EnsureBuffer();
    item.pszText = first.Buffer;
    int row = (int)SendMessageA(hWnd, LVM_INSERTITEMA, 0, (LPARAM)&item);
    if (row < 0)
        return -1;
    for (int column = 1;; column++) {
        STRING field = all.Column(column);
        if (!field.Buffer)
            break;
        LVITEMA sub = {};
        sub.iSubItem = column;
        sub.pszText = field.Buffer;
        SendMessageA(hWnd, LVM_SETITEMTEXTA, (WPARAM)row, (LPARAM)&sub);
    }
    return row;
}

BOOL APPLISTVIEW::DeleteRecord(int handle) {
    int row = FindHandle(handle);
    return row >= 0 && SendMessageA(hWnd, LVM_DELETEITEM, (WPARAM)row, 0);
}

BOOL APPLISTVIEW::SetItemText(int handle, int column, const char *text) {
    int row = FindHandle(handle);
    if (row < 0)
        return FALSE;
    STRING t(text ? text : "");
    t.EnsureBuffer();
    LVITEMA sub = {};
    sub.iSubItem = column;
    sub.pszText = t.Buffer;
    return (BOOL)SendMessageA(hWnd, LVM_SETITEMTEXTA, (WPARAM)row, (LPARAM)&sub);
}

STRING APPLISTVIEW::GetItemText(int handle, int column) {
    int row = FindHandle(handle);
    char buffer[512] = "";
    if (row >= 0) {
        LVITEMA sub = {};
        sub.iSubItem = column;
        sub.pszText = buffer;
        sub.cchTextMax = (int)sizeof(buffer);
        SendMessageA(hWnd, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)&sub);
    }
    return STRING(buffer);
}

BOOL APPLISTVIEW::SetImage(int handle, int image) {
    int row = FindHandle(handle);
    if (row < 0)
        return FALSE;
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = image;
    return (BOOL)SendMessageA(hWnd, LVM_SETITEMA, 0, (LPARAM)&item);
}

int APPLISTVIEW::GetImage(int handle) {
    int row = FindHandle(handle);
    if (row < 0)
        return -1;
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    return SendMessageA(hWnd, LVM_GETITEMA, 0, (LPARAM)&item) ? item.iImage : -1;
}

BOOL APPLISTVIEW::EnsureVisible(int handle) {
    int row = FindHandle(handle);
    return row >= 0 && SendMessageA(hWnd, LVM_ENSUREVISIBLE, (WPARAM)row, FALSE);
}

int APPLISTVIEW::GetSelectedCount() { return (int)SendMessageA(hWnd, LVM_GETSELECTEDCOUNT, 0, 0); }

int APPLISTVIEW::GetSelectedHandle(int n) {
    int row = -1;
    for (int i = 0; i <= n; i++) {
        row = (int)SendMessageA(hWnd, LVM_GETNEXTITEM, (WPARAM)row, LVNI_SELECTED);
        if (row < 0)
            return -1;
    }
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    return SendMessageA(hWnd, LVM_GETITEMA, 0, (LPARAM)&item) ? (int)item.lParam : -1;
}

int APPLISTVIEW::GetFocusedHandle() {
    int row = (int)SendMessageA(hWnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED);
    if (row < 0)
        return -1;
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    return SendMessageA(hWnd, LVM_GETITEMA, 0, (LPARAM)&item) ? (int)item.lParam : -1;
}

BOOL APPLISTVIEW::SetItemState(int handle, int kind) {
    int row = FindHandle(handle);
    if (row < 0)
        return FALSE;
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    switch (kind) {
    case 0: item.state = 0; break;
    case 1: item.state = LVIS_SELECTED; break;
    case 3: item.state = LVIS_FOCUSED; break;
    case 4: item.state = LVIS_SELECTED | LVIS_FOCUSED; break;
    default:
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        break;
    }
    return (BOOL)SendMessageA(hWnd, LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)&item);
}

void APPLISTVIEW::SelectAll() {
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(hWnd, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&item);
}

int APPLISTVIEW::InsertColumn(int index, const char *title, int width) {
    STRING t(title ? title : "");
    t.EnsureBuffer();
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = t.Buffer;
    column.iSubItem = index;
    return (int)SendMessageA(hWnd, LVM_INSERTCOLUMNA, (WPARAM)index, (LPARAM)&column);
}

int APPLISTVIEW::GetColumnWidth(int column) { return (int)SendMessageA(hWnd, LVM_GETCOLUMNWIDTH, (WPARAM)column, 0); }

BOOL APPLISTVIEW::SetColumnWidth(int column, int width) {
    return (BOOL)SendMessageA(hWnd, LVM_SETCOLUMNWIDTH, (WPARAM)column, MAKELPARAM(width, 0));
}

void APPLISTVIEW::AutoSizeColumns() {
    HWND header = (HWND)SendMessageA(hWnd, LVM_GETHEADER, 0, 0);
    int count = header ? (int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) : 0;
    for (int i = 0; i < count; i++)
        SendMessageA(hWnd, LVM_SETCOLUMNWIDTH, (WPARAM)i, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
}

void APPLISTVIEW::SetFullRowSelect() {
    SendMessageA(hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
}

HIMAGELIST APPLISTVIEW::CreateImageList(const int *ids, int count) {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, count, 4);
    if (!list)
        return NULL;
    HINSTANCE module = (HINSTANCE)ARVEXAPP::GetResourceModule();
    for (int i = 0; i < count; i++) {
        HICON icon = (HICON)LoadImageA(module, MAKEINTRESOURCEA(ids[i]), IMAGE_ICON, 16, 16, 0);
        if (!icon)
            icon = (HICON)LoadImageA((HINSTANCE)ARVEXAPP::GetProgramInstance(), MAKEINTRESOURCEA(ids[i]),
                                     IMAGE_ICON, 16, 16, 0);
        if (!icon) {
            LogitPrint("APPLISTVIEW::CreateImageList no icon %d\n", ids[i]);
            icon = LoadIcon(NULL, IDI_APPLICATION);
        }
        ImageList_AddIcon(list, icon);
        DestroyIcon(icon);
    }
    if (ImageList)
        ImageList_Destroy(ImageList);
    ImageList = list;
    SendMessageA(hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)list);
    return list;
}

BOOL APPLISTVIEW::Sort(int order, int column, PFNLVCOMPARE compare, LPARAM context) {
    SortOrder = order;
    SortColumn = column;
    return (BOOL)SendMessageA(hWnd, LVM_SORTITEMS, (WPARAM)context, (LPARAM)compare);
}

void APPLISTVIEW::GetSortState(int *column, int *order) const {
    if (column)
        *column = SortColumn;
    if (order)
        *order = SortOrder;
}

int APPLISTVIEW::StoreColumnWidth(const char *app, const char *name) {
    HWND header = (HWND)SendMessageA(hWnd, LVM_GETHEADER, 0, 0);
    int count = header ? (int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0) : 0;
    STRING widths("");
    for (int i = 0; i < count; i++)
        widths.AppendPrintf("%s%d", i ? "|" : "", GetColumnWidth(i));
    REGISTRY key(app);
    return key.Write(name, widths.Buffer);
}

int APPLISTVIEW::RestoreColumnWidths(const char *app, const char *name) {
    REGISTRY key(app);
    STRING widths;
    if (!key.ReadString(name, widths) || widths.IsEmpty() || widths.StrLen > 63)
        return 0;
    for (int i = 0;; i++) {
        STRING field = widths.Token(i, "|", 0);
        if (!field.Buffer)
            break;
        SetColumnWidth(i, field.ToInt());
    }
    return 1;
}

// ---- status bar ------------------------------------------------------------------------------------

APPSTATUSBAR::APPSTATUSBAR(HWND parent, int id) : WidthCount(1) {
    hWnd = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | SBARS_SIZEGRIP, 0, 0, 0, 0, parent,
                           (HMENU)(INT_PTR)id, (HINSTANCE)ARVEXAPP::GetProgramInstance(), NULL);
    Widths[0] = -1;
    for (int i = 0; i < 7; i++)
        Icons[i] = NULL;
}

APPSTATUSBAR::~APPSTATUSBAR() {
    if (hWnd)
        DestroyWindow(hWnd);
    hWnd = NULL;
    DropIcons();
}

void APPSTATUSBAR::DropIcons() {
    for (int i = 0; i < 7; i++) {
        if (Icons[i]) {
            if (hWnd)
                SendMessageA(hWnd, SB_SETICON, (WPARAM)i, 0);
            DestroyIcon(Icons[i]);
        }
        Icons[i] = NULL;
    }
}

// The bar takes right edges: the fixed parts from the right, the rest first.
void APPSTATUSBAR::ApplyParts() {
    if (!hWnd)
        return;
    RECT r = {0, 0, 0, 0};
    GetClientRect(hWnd, &r);
    int edges[7];
    int right = r.right - r.left;
    for (int i = WidthCount - 1; i >= 0; i--) {
        edges[i] = i == WidthCount - 1 ? -1 : right;
        if (Widths[i] > 0)
            right -= Widths[i];
        else
            right = 0;
    }
    for (int i = 0; i < WidthCount - 1; i++)
        if (edges[i] < 0)
            edges[i] = 0;
    SendMessageA(hWnd, SB_SETPARTS, (WPARAM)WidthCount, (LPARAM)edges);
}

BOOL APPSTATUSBAR::SetParts(int count, const int *widths) {
    if (count < 1 || count > 7 || !widths)
        return FALSE;
    DropIcons();
    WidthCount = count;
    for (int i = 0; i < count; i++)
        Widths[i] = widths[i];
    ApplyParts();
    return TRUE;
}

BOOL APPSTATUSBAR::SetSinglePart() {
    int rest = -1;
    return SetParts(1, &rest);
}

int APPSTATUSBAR::GetParts() { return hWnd ? (int)SendMessageA(hWnd, SB_GETPARTS, 0, 0) : 0; }

BOOL APPSTATUSBAR::SetIcon(int part, int iconid) {
    if (!hWnd || part < 0 || part >= 7)
        return FALSE;
    HICON icon = NULL;
    if (iconid > 0) {
        icon = (HICON)LoadImageA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA(iconid), IMAGE_ICON,
                                 16, 16, 0);
        if (!icon)
            LogitPrint("APPSTATUSBAR::SetIcon no icon %d\n", iconid);
    }
    SendMessageA(hWnd, SB_SETICON, (WPARAM)part, (LPARAM)icon);
    if (Icons[part])
        DestroyIcon(Icons[part]);
    Icons[part] = icon;
    return icon != NULL || iconid <= 0;
}

BOOL APPSTATUSBAR::SetText(const char *text, int part) {
    return (BOOL)SendMessageA(hWnd, SB_SETTEXTA, (WPARAM)part, (LPARAM)(text ? text : ""));
}

void APPSTATUSBAR::Resize() {
    SendMessageA(hWnd, WM_SIZE, 0, 0);
    if (WidthCount > 1)
        ApplyParts();
}

int APPSTATUSBAR::GetHeight() {
    RECT r;
    if (!hWnd || !GetWindowRect(hWnd, &r))
        return 0;
    return r.bottom - r.top;
}

// ---- tray icon --------------------------------------------------------------------------------------

APPTRAYICON::APPTRAYICON(HWND owner, UINT iconid, const char *tooltip)
    : Owner(owner), IconId(iconid), ResourceId((int)iconid), Tooltip(tooltip ? tooltip : ""), UpAndRunning(0) {
    Add();
}

APPTRAYICON::~APPTRAYICON() { Remove(); }

namespace {

void FillTip(NOTIFYICONDATAA &data, const STRING &tip) {
    // "&" is doubled for the shell's tooltip; at most 63 characters.
    STRING t(tip);
    t.EnsureBuffer();
    t.Replace("&", "&&", TRUE);
    CopyText(data.szTip, 64, t.Buffer);
}

} // namespace

int APPTRAYICON::Add() {
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof(data);
    data.hWnd = Owner;
    data.uID = IconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WMU_TRAYICON;
    data.hIcon = (HICON)LoadImageA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA(ResourceId),
                                   IMAGE_ICON, 16, 16, 0);
    FillTip(data, Tooltip);
    UpAndRunning = Shell_NotifyIconA(NIM_ADD, &data) ? 1 : 0;
    if (data.hIcon)
        DestroyIcon(data.hIcon);
    return UpAndRunning;
}

int APPTRAYICON::Remove() {
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof(data);
    data.hWnd = Owner;
    data.uID = IconId;
    UpAndRunning = 0;
    return Shell_NotifyIconA(NIM_DELETE, &data) ? 1 : 0;
}

int APPTRAYICON::SetIcon(int resid) {
    ResourceId = resid;
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof(data);
    data.hWnd = Owner;
    data.uID = IconId;
    data.uFlags = NIF_ICON;
    data.hIcon = (HICON)LoadImageA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA(resid), IMAGE_ICON,
                                   16, 16, 0);
    int ok = Shell_NotifyIconA(NIM_MODIFY, &data) ? 1 : 0;
    if (data.hIcon)
        DestroyIcon(data.hIcon);
    return ok;
}

int APPTRAYICON::SetTooltip(const char *text) {
    Tooltip = STRING(text ? text : "");
    NOTIFYICONDATAA data = {};
    data.cbSize = sizeof(data);
    data.hWnd = Owner;
    data.uID = IconId;
    data.uFlags = NIF_TIP;
    FillTip(data, Tooltip);
    int ok = Shell_NotifyIconA(NIM_MODIFY, &data) ? 1 : 0;
    if (!ok)
        ok = Recreate(1);
    return ok;
}

int APPTRAYICON::Recreate(int force) {
    if (force || !UpAndRunning) {
        Remove();
        return Add();
    }
    return UpAndRunning;
}

// ---- menus ---------------------------------------------------------------------------------------------

void AppMenuEnable(HMENU menu, int command, int enabled) {
    if (menu)
        EnableMenuItem(menu, (UINT)command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void AppMenuCheck(HMENU menu, int command, int checked) {
    if (menu)
        CheckMenuItem(menu, (UINT)command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void AppMenuDelete(HMENU menu, int command) {
    if (menu)
        DeleteMenu(menu, (UINT)command, MF_BYCOMMAND);
}

// ---- APPTIMERS ------------------------------------------------------------------------------------

int APPTIMERS::Set(int id, int milliseconds) {
    if (!Window || id <= 0)
        return 0;
    if (GetWindowThreadProcessId(Window, NULL) == GetCurrentThreadId())
        return Handle(APP_MSG_TIMER, (WPARAM)id, (LPARAM)milliseconds);
    if (::PostMessageA(Window, APP_MSG_TIMER, (WPARAM)id, (LPARAM)milliseconds))
        return 1;
    LogitPrint("APPTIMERS::Set timer %d %d not posted (%lu)\n", id, milliseconds, (unsigned long)GetLastError());
    return 0;
}

int APPTIMERS::Handle(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != APP_MSG_TIMER)
        return 0;
    if ((int)lparam < 0)
        ::KillTimer(Window, (UINT_PTR)wparam);
    else if (!::SetTimer(Window, (UINT_PTR)wparam, (UINT)lparam, NULL))
        LogitPrint("APPTIMERS timer %d not started (%lu)\n", (int)wparam, (unsigned long)GetLastError());
    return 1;
}
