// CHECKLIST on real windows: taking over a dialog's placeholder, toggling by
// click, enabling, sizing, and the screenshot of a window with a list view,
// a status bar and a check list.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "frameworkres.h"
#include "guitest.h"
#include "listcontrolsres.h"
#include "merrow/window/checklist.h"
#include "merrow/window/listview.h"
#include "merrow/window/statusbar.h"
#include "merrow/window/window.h"

namespace {

class CheckLists : public GUITEST {};

typedef PROBE<DIALOG> PROBEDIALOG;

// Sends the list view's NM_CLICK to the check list, as a click does.
void Click(CHECKLIST &check) {
    NMITEMACTIVATE nm = {};
    nm.hdr.hwndFrom = check.List->hWnd;
    nm.hdr.idFrom = CHECKLIST_LISTID;
    nm.hdr.code = (UINT)NM_CLICK;
    nm.iItem = -1;
    SendMessageA(check.hWnd, WM_NOTIFY, CHECKLIST_LISTID, (LPARAM)&nm);
}

// A real click on the row of the handle (the list view sends NM_CLICK itself).
void ClickRow(CHECKLIST &check, int handle) {
    RECT r = {};
    r.left = LVIR_BOUNDS;
    SendMessageA(check.List->hWnd, LVM_GETITEMRECT, (WPARAM)check.List->FindHandle(handle, 1), (LPARAM)&r);
    LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(check.List->hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(check.List->hWnd, WM_LBUTTONUP, 0, at);
}

std::vector<int> Checks(CHECKLIST &check, std::vector<int> handles) {
    std::vector<int> states;
    for (int h : handles)
        states.push_back(check.GetCheck(h));
    return states;
}

RECT RectIn(HWND hwnd) {
    RECT r;
    WINDOW(hwnd).GetWindowRect(&r);
    return r;
}

} // namespace

TEST_F(CheckLists, TakesThePlaceholdersPlaceAndLines) {
    SEQUENCE log;
    PROBEDIALOG dialog(&log, IDD_LISTS_TEST, (HWND)NULL, GetModuleHandleA(NULL));
    ASSERT_TRUE(dialog.IsValid());
    HWND placeholder = GetDlgItem(dialog.hWnd, IDC_LISTS_CHECKLIST_PLACE);
    char text[32] = "";
    GetWindowTextA(placeholder, text, sizeof(text));
    ASSERT_STREQ("A\n\nB\r", text);
    RECT place = RectIn(placeholder);

    CHECKLIST check(dialog.hWnd, 50, IDC_LISTS_CHECKLIST_PLACE);
    ASSERT_TRUE(check.IsValid());
    EXPECT_STREQ(CHECKLIST_CLASS, check.GetClassName().Buffer);
    EXPECT_EQ(check.hWnd, GetDlgItem(dialog.hWnd, 50));
    // The placeholder is hidden, not destroyed; the check list has its place.
    EXPECT_TRUE(IsWindow(placeholder));
    EXPECT_FALSE(GetWindowLongPtrA(placeholder, GWL_STYLE) & WS_VISIBLE);
    RECT r = RectIn(check.hWnd);
    EXPECT_EQ(place.left, r.left);
    EXPECT_EQ(place.top, r.top);
    EXPECT_EQ(place.right, r.right);
    EXPECT_EQ(place.bottom, r.bottom);
    EXPECT_TRUE(GetWindowLongPtrA(check.hWnd, GWL_STYLE) & WS_VISIBLE);
    // On top of the dialog's other items.
    EXPECT_EQ(check.hWnd, GetWindow(dialog.hWnd, GW_CHILD));

    // Rows: the lines "A" and "B" with the handles 0 and 2, unchecked.
    LISTVIEW &list = *check.List;
    EXPECT_EQ(2, list.GetItemCount());
    EXPECT_EQ(0, list.GetHandle(0, 1));
    EXPECT_EQ(2, list.GetHandle(1, 1));
    EXPECT_FALSE(list.HasRecord(1));
    EXPECT_STREQ("A", list.GetItemText(0, 0).Buffer);
    EXPECT_STREQ("B", list.GetItemText(2, 0).Buffer);
    EXPECT_EQ(std::vector<int>({0, 0}), Checks(check, {0, 2}));

    // The list view: id 100, report style without headers, client edge,
    // full-row selection, one column over the whole width, the two boxes.
    EXPECT_EQ(check.hWnd, GetParent(list.hWnd));
    EXPECT_EQ(CHECKLIST_LISTID, GetDlgCtrlID(list.hWnd));
    LONG_PTR style = GetWindowLongPtrA(list.hWnd, GWL_STYLE);
    EXPECT_EQ(LVS_REPORT, (int)(style & LVS_TYPEMASK));
    EXPECT_TRUE(style & LVS_NOCOLUMNHEADER);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_TRUE(GetWindowLongPtrA(list.hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_TRUE(SendMessageA(list.hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
    EXPECT_EQ(1, list.GetColumnCount());
    EXPECT_EQ(2, ImageList_GetImageCount(list.ImageList));
    SIZE size = check.GetWindowSize();
    SIZE listsize = list.GetWindowSize();
    EXPECT_EQ(size.cx, listsize.cx);
    EXPECT_EQ(size.cy, listsize.cy);
    // Inserted rows size the column by its content; a new size makes it the
    // control's width less 4.
    int content = list.GetColumnWidth(0);
    list.SetColumnWidth(0, LVSCW_AUTOSIZE);
    EXPECT_EQ(list.GetColumnWidth(0), content);
    check.Move(r.left, r.top, size.cx + 30, size.cy);
    EXPECT_EQ(size.cx + 30, (int)list.GetWindowSize().cx);
    EXPECT_EQ(size.cx + 30 - 4, list.GetColumnWidth(0));

    // More rows from the owner, checked or not.
    check.InsertItem(7, "Seven", 1);
    check.InsertItem(8, "Eight", 0);
    EXPECT_EQ(std::vector<int>({0, 0, 1, 0}), Checks(check, {0, 2, 7, 8}));
    EXPECT_EQ(std::vector<std::string>(), log.Only("OnControlEvent"));
}

TEST_F(CheckLists, ClickTogglesTheSelectedRowOnly) {
    SEQUENCE log;
    PROBEDIALOG dialog(&log, IDD_LISTS_TEST, (HWND)NULL, GetModuleHandleA(NULL));
    CHECKLIST check(dialog.hWnd, 50, IDC_LISTS_CHECKLIST_PLACE);
    DrainMessages();
    log.Clear();
    struct STEP {
        const char *what;
        int select;   // handle to select first, -1: none
        std::vector<int> checks;   // of 0 and 2 afterwards
    } steps[] = {
        {"no selection", -1, {0, 0}},
        {"row 2", 2, {0, 1}},
        {"row 2 again", 2, {0, 0}},
        {"row 0", 0, {1, 0}},
    };
    for (const STEP &s : steps) {
        check.List->SetItemState(0, 0);
        check.List->SetItemState(2, 0);
        if (s.select != -1)
            check.List->SetItemState(s.select, 4);
        Click(check);
        EXPECT_EQ(s.checks, Checks(check, {0, 2})) << s.what;
    }
    // A real click selects the row and toggles it, text or box alike.
    check.List->SetItemState(0, 0);
    ClickRow(check, 2);
    EXPECT_EQ(2, check.List->GetSelectedHandle(0));
    EXPECT_EQ(std::vector<int>({1, 1}), Checks(check, {0, 2}));
    // Nothing reaches the dialog.
    EXPECT_EQ(std::vector<std::string>(), log.Only("OnControlEvent"));

    // Disabled, the list view is disabled with it (and takes no clicks).
    EnableWindow(check.hWnd, FALSE);
    EXPECT_FALSE(IsWindowEnabled(check.List->hWnd));
    EnableWindow(check.hWnd, TRUE);
    EXPECT_TRUE(IsWindowEnabled(check.List->hWnd));
    ClickRow(check, 0);
    EXPECT_EQ(std::vector<int>({0, 1}), Checks(check, {0, 2}));
}

TEST_F(CheckLists, WithoutPlaceholderEmptyUntilPlaced) {
    std::unique_ptr<WINDOW> parent(
        new WINDOW(WS_POPUP, "check", 0, 0, 400, 300, NULL, 0, 0, "OndelTestCheckParent", NULL));
    {
        CHECKLIST check(parent->hWnd, 51, -1);
        RECT r = RectIn(check.hWnd);
        EXPECT_EQ(0, r.left);
        EXPECT_EQ(0, r.top);
        EXPECT_EQ(40, r.right);
        EXPECT_EQ(40, r.bottom);
        EXPECT_EQ(0, check.List->GetItemCount());
        EXPECT_EQ(40, (int)check.List->GetWindowSize().cx);
        // The owner places it: the list view follows, its column 4 pixels narrower.
        check.Move(10, 20, 200, 120);
        EXPECT_EQ(200, (int)check.List->GetWindowSize().cx);
        EXPECT_EQ(120, (int)check.List->GetWindowSize().cy);
        EXPECT_EQ(196, check.List->GetColumnWidth(0));
        check.InsertItem(3, "Three", 0);
        EXPECT_EQ(3, check.List->GetHandle(0, 1));
    }
    // Both windows go with the object.
    EXPECT_EQ((HWND)NULL, GetDlgItem(parent->hWnd, 51));
}

TEST_F(CheckLists, ScreenshotOfAWindowWithTheListControls) {
    WINDOW window(WS_OVERLAPPEDWINDOW, "Ondel list controls", 40, 40, 560, 380, NULL, 0, 0,
                  "OndelTestListControls", NULL);
    ASSERT_TRUE(window.IsValid());
    HFONT font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    SendMessageA(window.hWnd, WM_SETFONT, (WPARAM)font, FALSE);
    SIZE client = window.GetClientSize();

    LISTVIEW list(WS_VISIBLE, 8, 8, client.cx - 16, 170, window.hWnd, 10);
    list.SetFullRowSelect(TRUE);
    list.InsertColumn(0, "Caller", 140);
    list.InsertColumn(1, "Number", 120);
    list.InsertColumn(2, "Time", 120);
    list.InsertRecord(1, -1, "Anna Berg\t0301234567\t09:12");
    list.InsertRecord(2, -1, "Carl Dorn\t0407654321\t10:45");
    list.InsertRecord(3, -1, "Unknown\t\t11:02");
    list.InsertRecord(4, -1, "Berta Ems\t0891112223\t12:30");
    list.Sort(0, 0);
    list.SetItemState(2, 4);

    CHECKLIST check(window.hWnd, 20, -1);
    check.Move(8, 186, 260, 110);
    check.InsertItem(0, "Answer calls", 1);
    check.InsertItem(1, "Receive faxes", 0);
    check.InsertItem(3, "Show the call popup", 1);

    STATUSBAR status(window.hWnd, 30);
    const int parts[3] = {120, -100, 120};
    status.SetParts(3, parts);
    status.SetText("Line 1 free", 0);
    status.SetText("Ready", 1);
    status.SetText("2 new calls", 2);
    status.SetIcon(IDI_FRAMEWORK_CHECKED, 0);
    status.SetIcon(IDI_FRAMEWORK_UNCHECKED, 2);
    status.Show(SW_SHOW);

    window.Show(SW_SHOWNORMAL);
    status.Resize();
    std::string path = SaveScreenshot(window.hWnd, "listcontrols");
    EXPECT_FALSE(path.empty());
    window.Show(SW_HIDE);
}
