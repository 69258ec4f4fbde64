// CHECKLIST: lines of text with a check box in front, toggled by a click on
// the line. A dialog template lays it out as a placeholder: a static control
// whose text holds the lines; the check list takes the placeholder's place
// and makes a row of each non-empty line, its handle the line's number in
// the text (empty lines counted), so the dialog code addresses options by
// those numbers.
//
// A window of its own class "WinClassArvexCheckList" holding a LISTVIEW
// (id 100) over its whole client area; image 0 of a row is the empty box,
// image 1 the checked one. Clicks toggle without a notification to the
// parent: the owner reads the states with GetCheck. GUI thread only.
#pragma once

#include <windows.h>

#include "merrow/window/window.h"

class LISTVIEW;

#define CHECKLIST_CLASS  "WinClassArvexCheckList"
#define CHECKLIST_LISTID 100

class CHECKLIST : public CONTROL {
public:
    LISTVIEW *List;   // the embedded list view, owned

    // The control (at 0, 0, 40 by 40) with its list view; with a placeholder
    // id other than -1 it takes the placeholder's rectangle, hides it and
    // makes an unchecked row of each of its lines.
    CHECKLIST(HWND parent, int id, int placeholderid);
    ~CHECKLIST() override;

    // A row with the handle and text (system code page), checked or not.
    void InsertItem(int handle, const char *text, int checked);
    // 1 when the row of the handle is checked.
    int GetCheck(int handle);

    LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
};
