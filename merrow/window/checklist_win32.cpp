// CHECKLIST: a list of lines with check boxes on the list view.
#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "merrow/window/checklist.h"
#include "merrow/base/arvex.h"
#include "merrow/window/controllogic.h"
#include "merrow/window/listview.h"
#include "merrow/window/res/frameworkres.h"

// Shows lines of text as rows of an embedded list view, where the image number of a row is its
// check state. The constructor creates the window hidden, adds the list view, and can take
// position and lines from a placeholder control before it shows both. A click arrives as WM_NOTIFY
// from the list view and swaps the row's image; GetCheck reads that image back, so no second copy
// of the state exists. List is NULL early in construction and during destruction, which the
// methods allow for.
CHECKLIST::CHECKLIST(HWND parent, int id, int placeholderid) : CONTROL(), List(NULL) {
    LogitPrint("CHECKLIST::CHECKLIST\n");
    AutoDestroy = 1;
    Create(WS_CHILD, "", 0, 0, 40, 40, parent, id, 0, CHECKLIST_CLASS, NULL);
    List = new LISTVIEW(LVS_NOCOLUMNHEADER, 0, 0, 40, 40, hWnd, CHECKLIST_LISTID, WS_EX_CLIENTEDGE);
    List->SetFullRowSelect(TRUE);
    List->InsertColumn(0, "", 20);
    // Image 0: the empty box, image 1: the checked one.
    const int boxes[2] = {IDI_FRAMEWORK_UNCHECKED, IDI_FRAMEWORK_CHECKED};
    List->CreateImageList(16, 16, boxes, 2, TRUE);
    if (placeholderid != -1) {
        WINDOW placeholder(GetDlgItem(parent, placeholderid));
        if (placeholder.hWnd) {
            RECT rect;
            placeholder.GetWindowRect(&rect);
            // The list view exists by now, so the WM_SIZE that follows a change of size can fit it
            // to the new area.
            SetWindowRect(&rect);
            placeholder.Show(SW_HIDE);
            std::vector<CHECKLISTLINE> lines = SplitCheckListLines(placeholder.GetText());
            for (size_t i = 0; i < lines.size(); i++)
                InsertItem(lines[i].Handle, lines[i].Text.Buffer, 0);
        } else {
            LogitPrint("CHECKLIST::CHECKLIST placeholder %d not found\n", placeholderid);
        }
    }
    SetZOrder(0, NULL);
    List->Show(SW_SHOW);
    Show(SW_SHOW);
    LogitPrint("CHECKLIST::CHECKLIST done\n");
}

CHECKLIST::~CHECKLIST() {
    LogitPrint("CHECKLIST::~CHECKLIST\n");
    LISTVIEW *list = List;
    // Cleared before the delete, so that messages arriving during the teardown find no list view
    // instead of a dying one.
    List = NULL;
    delete list;
    Destroy();
    LogitPrint("CHECKLIST::~CHECKLIST done\n");
}

void CHECKLIST::InsertItem(int handle, const char *text, int checked) {
    if (!List)
        return;
    // Any non-zero value counts as checked and becomes image 1.
    List->InsertRecord(handle, checked ? 1 : 0, text);
    List->AutoSizeColumns(-1, TRUE);
}

int CHECKLIST::GetCheck(int handle) { return List ? List->GetImage(handle) : 0; }

LRESULT CHECKLIST::WinProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_SIZE:
        if (List && List->hWnd) {
            SIZE size = GetWindowSize();
            List->Move(0, 0, size.cx, size.cy);
            // The single column follows the width, less 4: at 200 wide it gets 196.
            List->SetColumnWidth(0, size.cx - 4);
        }
        break;
    case WM_ENABLE:
        if (List && List->hWnd)
            List->Enable((BOOL)wparam);
        break;
    case WM_NOTIFY: {
        const NMHDR *hdr = (const NMHDR *)lparam;
        if (hdr && List && hdr->hwndFrom == List->hWnd && hdr->code == (UINT)NM_CLICK) {
            int handle = List->GetSelectedHandle(0);
            // A click that leaves no row selected gives -1 and changes nothing; otherwise image 1
            // turns to 0 and any other to 1.
            if (handle != -1)
                List->SetImage(handle, List->GetImage(handle) == 1 ? 0 : 1);
            return 1;
        }
        break;
    }
    default:
        break;
    }
    return CONTROL::WinProc(msg, wparam, lparam);
}
