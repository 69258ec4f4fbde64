// LISTVIEW: the system's report-style list view with rows addressed by
// handles, sorting with the header arrow, fixed images, selection queries and
// the column widths in the registry.
#include <windows.h>
#include <commctrl.h>
#include <mbstring.h>
#include <stdlib.h>

#include <string.h>

#include <vector>

#include "merrow/window/listview.h"
#include "merrow/base/arvex.h"
#include "merrow/window/controlicons_win32.h"
#include "merrow/window/controllogic.h"
#include "merrow/base/osys.h"

namespace {

// The registry value is read through this many bytes: at most 63 characters
// and the terminator.
const int kWidthsBytes = 64;

// Multibyte, current code page, case ignored.
int CompareMultibyteNoCase(const char *a, const char *b) {
    return _mbsicmp((const unsigned char *)a, (const unsigned char *)b);
}

} // namespace

// ---- construction -------------------------------------------------------------------------

LISTVIEW::LISTVIEW(DWORD style, int x, int y, int width, int height, HWND parent, int id, DWORD exstyle)
    : CONTROL() {
    // CreateControl takes edges, not sizes: x 10 and width 200 give right 210, and the subtraction
    // there gets back 200.
    RECT rect = {x, y, x + width, y + height};
    CreateControl(parent, id, style | WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, exstyle, rect);
    // Init has to follow the window's creation, because it asks the control for its tooltip
    // window.
    Init();
}

LISTVIEW::LISTVIEW(HWND parent, int id, DWORD style, int placeholderid, DWORD exstyle) : CONTROL() {
    // The position and size come from the placeholder, so this constructor takes none.
    ReplaceControl(parent, id, style | WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, placeholderid,
                   exstyle | WS_EX_CLIENTEDGE);
    Init();
}

// Only the stored handle is dropped here; the tooltip window itself is not destroyed by this line.
LISTVIEW::~LISTVIEW() { ToolTip = NULL; }

// Gives the fields their starting values for both constructors. SortColumn 0 means that the first
// Sort clears the arrow of column 0, which is harmless when there is none. Without a window the
// tooltip stays NULL.
void LISTVIEW::Init() {
    SortOrder = 0;
    SortColumn = 0;
    HasFixedImages = 0;
    ImageList = NULL;
    ToolTip = hWnd ? (HWND)::SendMessageA(hWnd, LVM_GETTOOLTIPS, 0, 0) : NULL;
}

// Creates the child window, then fills in the members of the base class (hWnd, Id, AutoDestroy). A
// failed creation is reported, and the object then lives on with a NULL hWnd.
void LISTVIEW::CreateControl(HWND parent, int id, DWORD style, DWORD exstyle, const RECT &rect) {
    LogitPrint("CONTROL::CONTROL %p, %d, %s, %s, %x, %x\n", (void *)parent, id, WC_LISTVIEWA, "LISTVIEW",
               (unsigned int)style, (unsigned int)exstyle);
    LogitPrint("CONTROL::CONTROL %d\n", IsWindow(parent) ? 1 : 0);
    hWnd = CreateWindowExA(exstyle, WC_LISTVIEWA, "LISTVIEW", style | WS_CHILD, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent, (HMENU)(INT_PTR)id, NULL, NULL);
    ARVASSERT(this->hWnd);
    Id = id;
    AutoDestroy = 1;
    // A new control does not take over its parent's font by itself. WM_GETFONT gives NULL when the
    // parent uses the system font, and then the control keeps its own default.
    HFONT font = parent ? (HFONT)::SendMessageA(parent, WM_GETFONT, 0, 0) : NULL;
    if (hWnd && font)
        ::SendMessageA(hWnd, WM_SETFONT, (WPARAM)font, FALSE);
}

// The steps depend on their order: read the placeholder's rectangle, create the list view there,
// take over the z-order position, and only then destroy the placeholder. A missing placeholder is
// logged and leaves a list view of size 0 by 0 at the parent's origin.
void LISTVIEW::ReplaceControl(HWND parent, int id, DWORD style, int placeholderid, DWORD exstyle) {
    LogitPrint("CONTROL::CONTROL %p, %d, %s, %s, %x, %x\n", (void *)parent, id, WC_LISTVIEWA, "LISTVIEW",
               (unsigned int)style, (unsigned int)exstyle);
    CONTROL placeholder(GetDlgItem(parent, placeholderid));
    RECT rect = {0, 0, 0, 0};
    if (placeholder.hWnd)
        placeholder.GetWindowRect(&rect);
    else
        LogitPrint("LISTVIEW::LISTVIEW placeholder %d not found\n", placeholderid);
    // With WS_CHILD the left and top edges are read relative to the parent's client area, so the
    // rectangle has to be in those coordinates.
    hWnd = CreateWindowExA(exstyle, WC_LISTVIEWA, "LISTVIEW", style | WS_CHILD, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent, (HMENU)(INT_PTR)id, NULL, NULL);
    ARVASSERT(this->hWnd);
    if (hWnd && placeholder.hWnd) {
        // Right behind the placeholder in the z-order, and so in the tab order.
        SetZOrder(+1, placeholder.hWnd);
        // Comes after SetZOrder, which needs the placeholder as its reference window.
        DestroyWindow(placeholder.hWnd);
    }
    // Checked only now because GetDlgItem returns the first child with the id: if the placeholder
    // had the same id, it could be found instead while it still existed.
    ARVASSERT(GetDlgItem(parent, id)==this->hWnd);
    Id = id;
    AutoDestroy = 1;
    HFONT font = parent ? (HFONT)::SendMessageA(parent, WM_GETFONT, 0, 0) : NULL;
    if (hWnd && font)
        ::SendMessageA(hWnd, WM_SETFONT, (WPARAM)font, FALSE);
}

// ---- rows and cells ----------------------------------------------------------------------------

int LISTVIEW::GetItemCount() { return (int)::SendMessageA(hWnd, LVM_GETITEMCOUNT, 0, 0); }

// Turns a handle into the current row by comparing item data. The start index -1 makes the control
// search from the first row on, so the cost grows with the length of the list. The result holds
// only until rows are inserted, deleted or sorted, which is why the other methods look it up anew
// on each call.
int LISTVIEW::FindHandle(int handle, int mustfind) {
    LVFINDINFOW find;
    memset(&find, 0, sizeof(find));
    find.flags = LVFI_PARAM;
    find.lParam = (LPARAM)handle;
    int rc = (int)::SendMessageW(hWnd, LVM_FINDITEMW, (WPARAM)-1, (LPARAM)&find);
    if (mustfind)
        ARVASSERTINFO(!mustfind || rc!=-1, "handle= %d\n", handle);
    return rc;
}

BOOL LISTVIEW::HasRecord(int handle) { return FindHandle(handle, 0) != -1; }

// The reverse of FindHandle. A row whose handle is itself -1 can't be told from a failed read, so
// -1 is unsuitable as a handle.
int LISTVIEW::GetHandle(int row, int mustfind) {
    LVITEMW item;
    memset(&item, 0, sizeof(item));
    item.mask = LVIF_PARAM;
    item.iItem = row;
    BOOL ok = (BOOL)::SendMessageW(hWnd, LVM_GETITEMW, 0, (LPARAM)&item);
    if (mustfind)
        ARVASSERTINFO(!mustfind || ok, "index= %d\n", row);
    return ok ? (int)item.lParam : -1;
}

// Walks the fields of the text until Token returns one without a buffer. For "Disk", "40 GB" and
// "Full" separated by tabs, field 0 inserts the row with the text "Disk" and the handle, then "40
// GB" goes to column 1 and "Full" to column 2. The columns should exist before records are
// inserted.
int LISTVIEW::InsertRecordWide(int handle, int image, const wchar_t *text) {
    WSTRING all(text ? text : L"");
    STRING logtext(all, UNICODE_CPSYSTEM);
    LogitLevel(7, "LISTVIEW::InsertRecord %d %d %s\n", handle, image, logtext.Buffer ? logtext.Buffer : "");
    int count = GetItemCount();
    // The row count is the index just behind the last row, so inserting there appends.
    int row = count;
    int inserted = -1;
    for (int i = 0;; i++) {
        WSTRING field = all.Token(i, L"\t");
        if (!field.Buffer)
            break;
        // The same limit sizes the buffers in GetItemTextWide and CompareRows, so a stored cell
        // can be read back whole.
        if (field.Length() > LISTVIEW_CELLMAX)
            field.Truncate(LISTVIEW_CELLMAX);
        // pszText is a pointer to non-const characters and must not be NULL here, so an empty
        // field gets this small local buffer.
        wchar_t empty[1] = {0};
        wchar_t *units = field.WStr() ? field.WStr() : empty;
        STRING logfield(field, UNICODE_CPSYSTEM);
        const char *shown = logfield.Buffer ? logfield.Buffer : "";
        LVITEMW item;
        memset(&item, 0, sizeof(item));
        if (i == 0) {
            // The handle goes in together with the row, so there is no moment at which the row
            // can't be found by it.
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = row;
            item.pszText = units;
            item.lParam = (LPARAM)handle;
            // Without LVIF_IMAGE in the mask the control ignores iImage, so -1 isn't passed on as
            // an image index.
            if (image != -1) {
                item.mask |= LVIF_IMAGE;
                item.iImage = image;
            }
            int rc = (int)::SendMessageW(hWnd, LVM_INSERTITEMW, 0, (LPARAM)&item);
            ARVASSERT(rc!=-1);
            LogitLevel(7, "LISTVIEW::InsertRecord LVM_INSERT %d %d %d %s returns %d\n", 0, handle, image, shown, rc);
            if (rc != -1) {
                // The list may have placed the row elsewhere (a sorting style).
                row = rc;
                inserted = rc;
            }
        } else {
            item.iSubItem = i;
            item.pszText = units;
            // LVM_SETITEMTEXT takes the row from wParam; the structure supplies just the column
            // and the text.
            int rc = (int)::SendMessageW(hWnd, LVM_SETITEMTEXTW, (WPARAM)row, (LPARAM)&item);
            LogitLevel(7, "LISTVIEW::InsertRecord LVM_SETITEM  %d %d %s returns %d\n", i, handle, shown, rc);
            if (!rc) {
                STRING why;
                // The message names the row count from before the insertion and the row being
                // filled, which shows whether the row was appended or placed elsewhere.
                why.Printf("insert failed for column %d, num value old=%d, new=%d", i, count, row);
                ARVASSERTINFO(rc, "%s", why.Buffer);
                ARVASSERTINFO(rc, "%s i=%d", why.Buffer, i);
            }
        }
    }
    return inserted;
}

// A NULL text counts as an empty one. The conversion comes first, so the cell limit is applied to
// wide characters and not to bytes.
int LISTVIEW::InsertRecord(int handle, int image, const char *text) {
    WSTRING wide(text ? text : "", UNICODE_CPSYSTEM);
    return InsertRecordWide(handle, image, wide.WStr() ? wide.WStr() : L"");
}

// The rows below the deleted one move up by one, so a row index kept from before the call no
// longer fits; handles stay valid.
BOOL LISTVIEW::DeleteRecord(int handle) {
    int n = FindHandle(handle, 1);
    ARVASSERT(n!=-1);
    return (BOOL)::SendMessageA(hWnd, LVM_DELETEITEM, (WPARAM)n, 0);
}

// Replaces one cell, with the same cut as InsertRecordWide; column 0 is the text the row was
// inserted with. NULL clears the cell.
BOOL LISTVIEW::SetItemTextWide(int handle, int column, const wchar_t *text) {
    int n = FindHandle(handle, 1);
    ARVASSERT(n!=-1);
    WSTRING cell(text ? text : L"");
    if (cell.Length() > LISTVIEW_CELLMAX)
        cell.Truncate(LISTVIEW_CELLMAX);
    wchar_t empty[1] = {0};
    LVITEMW item;
    memset(&item, 0, sizeof(item));
    item.iSubItem = column;
    item.pszText = cell.WStr() ? cell.WStr() : empty;
    return (BOOL)::SendMessageW(hWnd, LVM_SETITEMTEXTW, (WPARAM)n, (LPARAM)&item);
}

BOOL LISTVIEW::SetItemText(int handle, int column, const char *text) {
    WSTRING wide(text ? text : "", UNICODE_CPSYSTEM);
    return SetItemTextWide(handle, column, wide.WStr() ? wide.WStr() : L"");
}

WSTRING LISTVIEW::GetItemTextWide(int handle, int column) {
    int n = FindHandle(handle, 1);
    wchar_t buffer[LISTVIEW_CELLMAX + 1];
    buffer[0] = 0;
    LVITEMW item;
    memset(&item, 0, sizeof(item));
    item.iSubItem = column;
    item.pszText = buffer;
    // The size passed includes the terminator, while the returned length does not count it.
    item.cchTextMax = LISTVIEW_CELLMAX + 1;
    int length = (int)::SendMessageW(hWnd, LVM_GETITEMTEXTW, (WPARAM)n, (LPARAM)&item);
    // A handle that is not in the list yields an empty string, just as an empty cell does;
    // HasRecord tells the two apart.
    if (n == -1 || length < 0)
        length = 0;
    if (length > LISTVIEW_CELLMAX)
        length = LISTVIEW_CELLMAX;
    buffer[length] = 0;
    return WSTRING(buffer, length);
}

STRING LISTVIEW::GetItemText(int handle, int column) {
    return STRING(GetItemTextWide(handle, column), UNICODE_CPSYSTEM);
}

int LISTVIEW::GetImage(int handle) {
    int n = FindHandle(handle, 1);
    LVITEMW item;
    memset(&item, 0, sizeof(item));
    item.mask = LVIF_IMAGE;
    item.iItem = n;
    // For a missing handle iItem is -1, the read fails and the caller gets -1.
    if (!::SendMessageW(hWnd, LVM_GETITEMW, 0, (LPARAM)&item))
        return -1;
    return item.iImage;
}

BOOL LISTVIEW::SetImage(int handle, int image) {
    // Reports a view whose images were not filled by CreateImageList with ids; the call goes on
    // after the report.
    ARVASSERT(this->HasFixedImages);
    int n = FindHandle(handle, 1);
    ARVASSERT(n!=-1);
    LVITEMW item;
    memset(&item, 0, sizeof(item));
    // Only the image is named in the mask, so the row's text and handle stay as they are.
    item.mask = LVIF_IMAGE;
    item.iItem = n;
    item.iImage = image;
    return (BOOL)::SendMessageW(hWnd, LVM_SETITEMW, 0, (LPARAM)&item);
}

// With partial set, a row that is only partly visible is good enough and the list doesn't scroll.
BOOL LISTVIEW::EnsureVisible(int handle, BOOL partial) {
    int n = FindHandle(handle, 1);
    return (BOOL)::SendMessageA(hWnd, LVM_ENSUREVISIBLE, (WPARAM)n, partial);
}

// ---- selection ------------------------------------------------------------------------------

BOOL LISTVIEW::SetItemState(int handle, int kind) {
    int n = FindHandle(handle, 1);
    // Row -1 would give the state to every row.
    if (n == -1)
        return FALSE;
    LVITEMW item;
    memset(&item, 0, sizeof(item));
    // stateMask names the bits that may change and state their new values. Kind 3, for example,
    // sets the focus and clears the selection, because both bits are in the mask but only
    // LVIS_FOCUSED is in state.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    switch (kind) {
    case 0: item.state = 0; break;
    case 1: item.state = LVIS_SELECTED; break;
    case 3: item.state = LVIS_FOCUSED; break;
    case 4: item.state = LVIS_SELECTED | LVIS_FOCUSED; break;
    // Narrowing the mask to the selection bit is what leaves the focus alone.
    default:
        item.state = LVIS_SELECTED;
        item.stateMask = LVIS_SELECTED;
        break;
    }
    return (BOOL)::SendMessageW(hWnd, LVM_SETITEMSTATE, (WPARAM)n, (LPARAM)&item);
}

BOOL LISTVIEW::IsSelected(int handle) {
    int n = FindHandle(handle, 1);
    ARVASSERT(n!=-1);
    // Row -1 must not reach the state query below, so a missing handle counts as not selected.
    if (n == -1)
        return FALSE;
    return (::SendMessageA(hWnd, LVM_GETITEMSTATE, (WPARAM)n, LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

// Steps from one selected row to the next; each search starts behind the row given, and -1 starts
// at the top. With rows 1, 4 and 6 selected, n = 1 takes two steps and returns the handle of row
// 4. Changing the selection between calls shifts the numbering, so collect the handles first if
// the loop alters it.
int LISTVIEW::GetSelectedHandle(int n) {
    if (n < 0)
        return -1;
    int row = -1;
    for (int i = 0; i <= n; i++) {
        row = (int)::SendMessageA(hWnd, LVM_GETNEXTITEM, (WPARAM)row, MAKELPARAM(LVNI_SELECTED, 0));
        if (row == -1)
            return -1;
    }
    return GetHandle(row, 0);
}

int LISTVIEW::GetFocusedHandle() {
    int row = (int)::SendMessageA(hWnd, LVM_GETNEXTITEM, (WPARAM)-1, MAKELPARAM(LVNI_FOCUSED, 0));
    return row == -1 ? -1 : GetHandle(row, 0);
}

// Asks every row for its state, so the time grows with the number of rows; keep the result instead
// of calling this in a loop condition.
int LISTVIEW::GetSelectedCount() {
    int count = 0;
    int rows = GetItemCount();
    for (int i = 0; i < rows; i++) {
        if (::SendMessageA(hWnd, LVM_GETITEMSTATE, (WPARAM)i, LVIS_SELECTED) & LVIS_SELECTED)
            count++;
    }
    return count;
}

void LISTVIEW::SelectAll() {
    // The row index -1 in the message below addresses all rows at once. Only the selection bit is
    // in the mask, so the focused row stays the same.
    LVITEMW item;
    memset(&item, 0, sizeof(item));
    item.state = LVIS_SELECTED;
    item.stateMask = LVIS_SELECTED;
    ::SendMessageW(hWnd, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&item);
}

// ---- columns, styles and images -------------------------------------------------------------------

int LISTVIEW::InsertColumnWide(int index, const wchar_t *title, int width, int format) {
    WSTRING text(title ? title : L"");
    STRING logtitle(text, UNICODE_CPSYSTEM);
    LogitPrint("LISTVIEW::InsertColumn %d %s\n", index, logtitle.Buffer ? logtitle.Buffer : "");
    wchar_t empty[1] = {0};
    LVCOLUMNW column;
    memset(&column, 0, sizeof(column));
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = text.WStr() ? text.WStr() : empty;
    // Ties the column to the cell of the same index. Columns inserted in the order 0, 1, 2
    // therefore show fields 0, 1, 2 of InsertRecordWide.
    column.iSubItem = index;
    int newidx = (int)::SendMessageW(hWnd, LVM_INSERTCOLUMNW, (WPARAM)index, (LPARAM)&column);
    LogitPrint("LISTVIEW::InsertColumn done, newidx= %d\n", newidx);
    return newidx;
}

int LISTVIEW::InsertColumn(int index, const char *title, int width, int format) {
    WSTRING wide(title ? title : "", UNICODE_CPSYSTEM);
    return InsertColumnWide(index, wide.WStr() ? wide.WStr() : L"", width, format);
}

// Counts by asking for columns 0, 1, 2 and so on until the control refuses one. Only the width is
// requested, so no text buffer is needed.
int LISTVIEW::GetColumnCount() {
    int count = 0;
    for (;;) {
        LVCOLUMNW column;
        memset(&column, 0, sizeof(column));
        column.mask = LVCF_WIDTH;
        if (!::SendMessageW(hWnd, LVM_GETCOLUMNW, (WPARAM)count, (LPARAM)&column))
            return count;
        count++;
    }
}

int LISTVIEW::GetColumnWidth(int column) { return (int)::SendMessageA(hWnd, LVM_GETCOLUMNWIDTH, (WPARAM)column, 0); }

// Only the low 16 bits of width are passed, as in the ListView_SetColumnWidth macro. The negative
// LVSCW_ codes from AutoSizeColumns travel the same way as pixel widths.
BOOL LISTVIEW::SetColumnWidth(int column, int width) {
    return (BOOL)::SendMessageA(hWnd, LVM_SETCOLUMNWIDTH, (WPARAM)column, MAKELPARAM(width, 0));
}

void LISTVIEW::AutoSizeColumns(int column, BOOL header) {
    int code = header ? LVSCW_AUTOSIZE_USEHEADER : LVSCW_AUTOSIZE;
    if (column != -1) {
        SetColumnWidth(column, code);
        return;
    }
    int count = GetColumnCount();
    // LVSCW_AUTOSIZE_USEHEADER would stretch the last column over the rest of the view. With three
    // columns and header set, columns 0 and 1 use the header code and column 2 its content.
    for (int i = 0; i < count; i++)
        SetColumnWidth(i, i == count - 1 ? LVSCW_AUTOSIZE : code);
}

// The style bit means single selection, so switching multiple selection on clears it.
void LISTVIEW::SetMultiSelect(BOOL on) {
    if (on)
        ClearStyle(LVS_SINGLESEL);
    else
        SetStyle(LVS_SINGLESEL);
}

// Here too the style bit has the opposite sense: it hides the header.
void LISTVIEW::ShowColumnHeaders(BOOL on) {
    if (on)
        ClearStyle(LVS_NOCOLUMNHEADER);
    else
        SetStyle(LVS_NOCOLUMNHEADER);
}

void LISTVIEW::AddExtendedStyle(DWORD bits) {
    ::SendMessageA(hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, (WPARAM)bits, (LPARAM)bits);
}

void LISTVIEW::SetFullRowSelect(BOOL on) {
    if (on)
        AddExtendedStyle(LVS_EX_FULLROWSELECT);
    else
        ARVASSERT(FALSE);
}

HIMAGELIST LISTVIEW::CreateImageList(int width, int height, const int *ids, int count, BOOL imageisicon) {
    // The view mode is a number in the low style bits, not a set of flags: LVS_SMALLICON (2)
    // together with LVS_REPORT (1) would read as LVS_LIST (3). So the old mode is cleared first.
    ClearStyle(LVS_SMALLICON);
    SetStyle(LVS_REPORT | LVS_SHOWSELALWAYS);
    // The ILC_COLOR flags are the bit counts.
    UINT flags = (UINT)GetScreenBitsPerPixel() | ILC_MASK;
    HIMAGELIST list = ImageList_Create(width, height, flags, 10, 10);
    if (list) {
        // With CLR_NONE the images are drawn transparently through their masks. Once set, the list
        // is destroyed by the control along with itself, unless the view has LVS_SHAREIMAGELISTS.
        ImageList_SetBkColor(list, CLR_NONE);
        ::SendMessageA(hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)list);
    }
    ImageList = list;
    // With a count of 0 the list stays empty for the caller to fill, and HasFixedImages is left as
    // it was.
    if (count > 0) {
        const int *imgids = ids;
        ARVASSERT(imgids);
        if (imgids && list) {
            AddIcons(list, width, height, imgids, count, imageisicon);
            HasFixedImages = 1;
        }
    }
    return list;
}

// Tries the direct way from the resources first, and takes the slower way through icon handles
// when that is not available or does not report all count icons as added.
int LISTVIEW::AddIcons(HIMAGELIST list, int width, int height, const int *ids, int count, BOOL imageisicon) {
    ARVASSERT(imageisicon);
    if (!ids || count <= 0)
        return 1;
    // Straight from the resources when the icons are loaded the default way.
    if (CONTROLICONS::IsDefault() && CONTROLICONS::AddResourceIcons(list, ids, count, width, height) == count)
        return 1;
    // Else all loaded first, then added to the list in one step; a missing
    // icon takes no place.
    HICON *icons = (HICON *)calloc((size_t)count, sizeof(HICON));
    if (!icons)
        return 0;
    int loaded = 0;
    for (int i = 0; i < count; i++) {
        HICON hicon = CONTROLICONS::Load(ids[i] & 0xFFFF, width, height);
        ARVASSERTINFO(hicon, "%d", ids[i] & 0xFFFF);
        // Loaded icons are packed without gaps. If the second of three ids fails in an empty list,
        // the third gets image index 1 instead of 2, so later indexes shift.
        if (hicon)
            icons[loaded++] = hicon;
    }
    CONTROLICONS::AddToImageList(list, icons, loaded, width, height);
    // The handles were loaded by this function, so it releases them once they have been added.
    for (int i = 0; i < loaded; i++)
        CONTROLICONS::Destroy(icons[i]);
    free(icons);
    return 1;
}

// ---- sorting -----------------------------------------------------------------------------

BOOL LISTVIEW::SetHeaderArrow(HWND header, int column, int arrow) {
    HDITEMA item;
    memset(&item, 0, sizeof(item));
    item.mask = HDI_FORMAT;
    // The present format is read first so that alignment and the other format bits survive the
    // change.
    if (!::SendMessageA(header, HDM_GETITEMA, (WPARAM)column, (LPARAM)&item))
        return FALSE;
    // Both arrow bits are cleared before the new one is set; an arrow of 0 just removes the arrow.
    item.fmt = (item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | arrow;
    return (BOOL)::SendMessageA(header, HDM_SETITEMA, (WPARAM)column, (LPARAM)&item);
}

BOOL LISTVIEW::Sort(int order, int column, PFNLVCOMPARE compare, LPARAM context) {
    HWND header = (HWND)::SendMessageA(hWnd, LVM_GETHEADER, 0, 0);
    // The arrows exist from common controls 6 on (Windows XP).
    if (header && OSYS::GetWindowsVersion() >= 3) {
        // The old column's arrow goes first, while SortColumn still names it. When the same column
        // is sorted again, the second call then sets the arrow that the first one cleared.
        SetHeaderArrow(header, SortColumn, 0);
        SetHeaderArrow(header, column, order == 1 ? HDF_SORTDOWN : HDF_SORTUP);
    }
    // Stored before the sort starts, because CompareRows reads both fields while the message below
    // is being processed.
    SortOrder = order;
    SortColumn = column;
    if (!compare)
        compare = &LISTVIEW::CompareRows;
    // A context of 0 is replaced by this view even for a caller's own function, so such a function
    // can't receive 0.
    LPARAM parameter = context ? context : (LPARAM)this;
    // The control hands the compare function the item data of two rows, that is, their handles and
    // not their indexes.
    return (BOOL)::SendMessageA(hWnd, LVM_SORTITEMS, (WPARAM)parameter, (LPARAM)compare);
}

void LISTVIEW::GetSortState(int *column, int *order) const {
    if (column)
        *column = SortColumn;
    if (order)
        *order = SortOrder;
}

int CALLBACK LISTVIEW::CompareRows(LPARAM handle1, LPARAM handle2, LPARAM lparam) {
    LISTVIEW *view = (LISTVIEW *)lparam;
    if (!view)
        return 0;
    // The rows are looked up for every comparison, as only handles arrive here. Each lookup
    // searches the list, so sorting long lists is costly.
    int row1 = view->FindHandle((int)handle1, 1);
    int row2 = view->FindHandle((int)handle2, 1);
    // The 8-bit texts of a cell, at most 511 characters.
    auto cell = [view](int row, int column, char *buffer) {
        // Emptied beforehand, so a cell that can't be read compares as empty text.
        buffer[0] = 0;
        LVITEMA item;
        memset(&item, 0, sizeof(item));
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = LISTVIEW_CELLMAX + 1;
        ::SendMessageA(view->hWnd, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)&item);
        // Ends the text within the buffer whatever the control wrote.
        buffer[LISTVIEW_CELLMAX] = 0;
    };
    char a[LISTVIEW_CELLMAX + 1], b[LISTVIEW_CELLMAX + 1];
    cell(row1, view->SortColumn, a);
    cell(row2, view->SortColumn, b);
    // When the sort column already decides, the next column's cells aren't read and NULL is passed
    // for them. The sort order goes along to CompareListRows and is not applied here.
    if (CompareMultibyteNoCase(a, b) != 0)
        return CompareListRows(a, b, NULL, NULL, view->SortOrder, CompareMultibyteNoCase);
    char nexta[LISTVIEW_CELLMAX + 1], nextb[LISTVIEW_CELLMAX + 1];
    cell(row1, view->SortColumn + 1, nexta);
    cell(row2, view->SortColumn + 1, nextb);
    return CompareListRows(a, b, nexta, nextb, view->SortOrder, CompareMultibyteNoCase);
}

// ---- column widths in the registry -------------------------------------------------------------

int LISTVIEW::StoreColumnWidth(const char *app, const char *name) {
    std::vector<int> widths;
    int count = GetColumnCount();
    // The widths are collected in column index order, starting from 0. A list without columns
    // yields an empty vector, and a value is still written.
    for (int i = 0; i < count; i++)
        widths.push_back(GetColumnWidth(i));
    STRING text = FormatColumnWidths(widths);
    REGISTRY registry(app);
    int ok = registry.Write(name, text.Buffer ? text.Buffer : "");
    LogitPrint("LISTVIEW::StoreColumnWidth (%s) done, success=%d\n", text.Buffer ? text.Buffer : "", ok);
    return ok;
}

int LISTVIEW::RestoreColumnWidths(const char *app, const char *name) {
    // One byte more than is read, so that the terminator set below fits even at size 64.
    char buffer[kWidthsBytes + 1];
    memset(buffer, 0, sizeof(buffer));
    int size = kWidthsBytes;
    REGISTRY registry(app);
    int ok = registry.ReadBinary(name, buffer, &size);
    // A text of 63 characters with its terminator fills the 64 bytes and passes; with 64
    // characters there is no zero byte among them and the value is rejected.
    if (ok && size >= kWidthsBytes && memchr(buffer, 0, kWidthsBytes) == NULL) {
        // 64 characters or more: the value does not fit and restores nothing.
        LogitPrint("LISTVIEW::RestoreColumnWidths value %s too long\n", name ? name : "");
        ok = 0;
    }
    // The bytes read end at the buffer's end whatever the value held.
    if (size < 0 || size > kWidthsBytes)
        size = 0;
    // After a failed read the text is emptied, so the log line below shows no stale bytes.
    buffer[ok ? size : 0] = 0;
    if (ok) {
        std::vector<COLUMNWIDTH> widths = ParseColumnWidths(buffer);
        // Columns that the parsed value doesn't mention keep their present widths.
        for (size_t i = 0; i < widths.size(); i++)
            SetColumnWidth(widths[i].Column, widths[i].Width);
    }
    LogitPrint("LISTVIEW::RestoreColumnWidths (%s) done, success=%d\n", buffer, ok);
    return ok;
}
