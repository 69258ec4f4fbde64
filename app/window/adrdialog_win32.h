// ADRDIALOG: the address picker, a small modal dialog in which the user picks
// one or several callers of an address-book list (name and number with the
// entry's icon, sortable by column). It does not change the list.
//
// Windows only.
#pragma once

#include <windows.h>

#include "merrow/base/hashlist.h"
#include "merrow/window/listview.h"
#include "merrow/window/window.h"

#define ADRDIALOG_TEMPLATE 2044
#define ADRDIALOG_LISTVIEW_ID 901

class ADRDIALOG : public DIALOG {
public:
    // The dialog from the template with the list's entries (row item data:
    // position + 1); multiselect allows several rows to be chosen.
    ADRDIALOG(int templateid, WINDOW *parent, int multiselect, HASHLIST &list);
    ~ADRDIALOG() override;

    // The list position of the n-th selected row (from 0) in list order,
    // whatever the view's order; -1 when fewer rows are selected.
    int GetSelected(int n);

    int OnControlEvent(int code, CONTROL *control, LPARAM data) override;

    LISTVIEW *pList;
    int Count;
    int SortColumn;
    int SortOrder;
};
