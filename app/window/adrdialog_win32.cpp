// The address picker.
#include "app/window/adrdialog_win32.h"

#include <commctrl.h>

#include "app/core/appcore.h"
#include "app/core/editlist.h"
#include "merrow/base/osys.h"

// Copies the names, numbers and icons of a caller list into a list view while holding the list's
// lock, then works from the view alone. Row handles run from 1 to Count, and GetSelected turns
// them back into list positions, which stay right only while the list itself is unchanged. A
// header click re-sorts the view without touching the handles. A double click closes the dialog
// with 1, and the selection has to be read before the object is destroyed, because the destructor
// deletes the view.
ADRDIALOG::ADRDIALOG(int templateid, WINDOW *parent, int multiselect, HASHLIST &list)
    : DIALOG(templateid, parent ? parent->hWnd : NULL), pList(NULL), Count(0), SortColumn(0), SortOrder(0) {
    DWORD style = LVS_REPORT | LVS_SHOWSELALWAYS | (multiselect ? 0 : LVS_SINGLESEL);
    pList = new LISTVIEW(hWnd, ADRDIALOG_LISTVIEW_ID, style, 999);
    pList->SetFullRowSelect(TRUE);
    pList->CreateImageList(16, 16, gAppImageIcons, APP_IMAGECOUNT, TRUE);
    STRING titles;
    OSYS::GetStringFromResource(titles, 2909, OSYS_RESOURCEMODULE);
    std::vector<STRING> fields = SplitFields(titles);
    // A title missing from the resource text becomes an empty header, so both columns exist in any
    // case.
    for (int i = 0; i < 2; i++)
        pList->InsertColumn(i, i < (int)fields.size() && fields[(size_t)i].Buffer ? fields[(size_t)i].Buffer : "", 96);
    list.Lock();
    Count = list.GetItemCount();
    for (int i = 0; i < Count; i++) {
        const HASH *entry = list.GetItem(i);
        // A null entry leaves all three indexes at -1, which keeps the lines below from
        // dereferencing it. Its row is still inserted, blank, so that handles and list positions
        // stay in step.
        int n = entry ? entry->Find("Name") : -1, k = entry ? entry->Find("Number") : -1, c = entry ? entry->Find("CustomIcon") : -1;
        STRING row(n >= 0 && entry->GetValueAt(n)->Buffer ? entry->GetValueAt(n)->Buffer : "");
        row.Append("\t");
        row.Append(k >= 0 && entry->GetValueAt(k)->Buffer ? entry->GetValueAt(k)->Buffer : "");
        int icon = c >= 0 ? entry->GetValueAt(c)->ToInt() : 0;
        // A CustomIcon that is absent or 0 falls back to icon 2059.
        pList->InsertRecord(i + 1, ImageIndexOfIcon(icon ? icon : 2059), row.Buffer);
    }
    list.Unlock();
    if (Count > 0) {
        pList->Sort(SortOrder, SortColumn);
        pList->AutoSizeColumns(-1, TRUE);
        pList->SetItemState(pList->GetHandle(0, 1), 4);
    }
    pList->Show(SW_SHOW);
    pList->SetFocus();
}

ADRDIALOG::~ADRDIALOG() { delete pList; }

int ADRDIALOG::GetSelected(int n) {
    int found = 0;
    // With five entries and handles 2 and 5 selected, n = 0 gives position 1, n = 1 gives position
    // 4 and n = 2 gives -1.
    for (int handle = 1; handle <= Count; handle++) {
        if (!pList->IsSelected(handle))
            continue;
        if (found == n)
            return handle - 1;
        found++;
    }
    return -1;
}

int ADRDIALOG::OnControlEvent(int code, CONTROL *control, LPARAM data) {
    // pList is still null while the constructor creates the list view, so events arriving then go
    // to the base class.
    if (!control || !pList || control->hWnd != pList->hWnd)
        return DIALOG::OnControlEvent(code, control, data);
    switch (code) {
    case (int)NM_DBLCLK:
        EndDialog(1);
        return 1;
    case (int)LVN_COLUMNCLICK:
        // A second click on the same column flips the order, while another column takes over the
        // current one: after column 0 was flipped to order 1, a click on column 1 sorts that with
        // order 1 too.
        if ((int)data == SortColumn)
            SortOrder = SortOrder ? 0 : 1;
        else
            SortColumn = (int)data;
        pList->Sort(SortOrder, SortColumn);
        return 1;
    default:
        return 0;
    }
}
