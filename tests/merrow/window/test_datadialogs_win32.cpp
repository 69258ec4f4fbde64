// Data dialogs on real dialogs of the GUI test language module, driven from
// inside their modal loops: every item kind filled from and written back to
// HASH values, Cancel and a second run, pages and a sub-dialog, the
// notifications before the dialog shows, the ready-made actions on the
// system's common dialogs, and the work-folder dialog end to end.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string.h>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "guilang.h"
#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/window/datadialogs_win32.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osys.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"
#include "merrow/base/workdir.h"

namespace {

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<none>"; }

// The buffer starts empty, so a missing window gives "", and a text beyond 1023 characters is cut.
std::string WindowText(HWND hwnd) {
    char text[1024] = "";
    GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

std::string ClassOf(HWND hwnd) {
    char name[64] = "";
    GetClassNameA(hwnd, name, sizeof(name));
    return name;
}

// Posted, not sent: the step returns before the dialog handles the click. A sent click on a button
// that opens a dialog would hold the driver inside the step until that dialog closed. The message
// has the same form as a real click's.
void Press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// Cancels the dialog found on this thread and does nothing when there is none, so it can be called
// at any time.
void EndAnyDialog() {
    HWND d = FindDialogOfThread();
    if (d)
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
}

int Check(HWND dialog, int id) { return (int)SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0); }
// Sets the state only. Unlike a user's click it doesn't clear the other radio buttons of the
// group, so a test has to do that itself.
void SetCheck(HWND dialog, int id, int state) { SendDlgItemMessageA(dialog, id, BM_SETCHECK, state, 0); }

// LB_GETSELITEMS returns LB_ERR, which is -1, for a list without multiple selection; that counts
// as nothing selected.
std::vector<int> MultiSelection(HWND list) {
    int items[64];
    int n = (int)SendMessageA(list, LB_GETSELITEMS, 64, (LPARAM)items);
    return std::vector<int>(items, items + std::max(n, 0));
}

// What the change callback saw: the control's id and whether the dialog was
// visible then.
struct CHANGES {
    std::vector<std::pair<int, bool>> Seen;
};

// The visibility is read at the moment of the notification, since later it would no longer tell
// what came before the dialog was shown. A notification without a control is kept as -1.
void RecordChange(void *data, HWND__ *dialog, int, CONTROL *control) {
    CHANGES *c = (CHANGES *)data;
    c->Seen.push_back({control ? (int)GetDlgCtrlID(control->hWnd) : -1, IsWindowVisible(dialog) != FALSE});
}

void AppendBang(intptr_t, int, HWND__ *, STRING *parameter) { *parameter += "!"; }

class DataDialogs : public GUITEST {};

} // namespace

// Fills one dialog from a HASH, reads what the controls show, changes some of them as a user would
// and checks what OK writes back. A second run on the same dialog checks that the changed values
// are taken up.
TEST_F(DataDialogs, EveryItemKindFilledAndWrittenBack) {
    HASH h;
    h["Entry"] = "twelve chars";
    h["Spin"] = "7";
    h["Bits"] = "9";
    h["Three"] = "0";
    h["Radio"] = "1";
    h["List"] = "-1";
    // There are only three choices, so this index is out of range and selects nothing.
    h["Drop"] = "5";
    h["Placeholder"] = "1";
    h["Hash"] = "a|B";
    h["Combo"] = "0";
    h["Push"] = "12";
    STRINGARRAY choices;
    for (const char *c : {"one", "two", "three"})
        choices.AddItem(STRING(c));
    HASHLIST records;
    const char *names[] = {"Alpha", "Beta", "Gamma"};
    const char *codes[] = {"A", "b", "c"};
    for (int i = 0; i < 3; i++) {
        HASH r;
        r["Name"] = names[i];
        r["Code"] = codes[i];
        records.AddItem(r);
    }

    DATADIALOGBOX box(IDD_GUITEST_DATA, NULL);
    // The window exists once the box is constructed. Its handle can therefore be taken before
    // DoModal and stays usable for the second run.
    ASSERT_TRUE(box.hWnd);
    CHANGES changes;
    // Has to be set before DoModal, or the notifications sent while the controls are filled would
    // be missed.
    box.SetChangeCallback(RecordChange, &changes);
    // The limit of 8 is shorter than the stored twelve characters, which still have to come
    // through whole.
    box.AddItem(new DATADIALOGENTRY(IDC_DD_ENTRY, &h["Entry"], 8));
    box.AddItem(new DATADIALOGSPIN(IDC_DD_SPIN, &h["Spin"], 0, 20));
    // Bound to bit 3 of the value, while the three-state box below, with -1, takes the whole
    // value.
    box.AddItem(new DATADIALOGCHECK(IDC_DD_CHECK, &h["Bits"], 3));
    box.AddItem(new DATADIALOGCHECK(IDC_DD_3STATE, &h["Three"], -1));
    // Three items share one variable. Each button stands for its own number, and the checked one
    // decides what is written.
    for (int v = 0; v < 3; v++)
        box.AddItem(new DATADIALOGRADIO(IDC_DD_RADIO0 + v, &h["Radio"], v));
    box.AddItem(new DATADIALOGCHOICE(IDC_DD_LIST, &h["List"], &choices));
    box.AddItem(new DATADIALOGCHOICE(IDC_DD_DROPLIST, &h["Drop"], &choices));
    box.AddItem(new DATADIALOGCHOICE(IDC_DD_PLACEHOLDER, &h["Placeholder"], &choices));
    box.AddItem(new DATADIALOGHASHLIST(IDC_DD_MULTILIST, &h["Hash"], &records, "Name", "Code"));
    box.AddItem(new DATADIALOGCHOICE(IDC_DD_DROPCOMBO, &h["Combo"], &choices));
    box.AddItem(new DATADIALOGPUSH(IDC_DD_PUSH, &h["Push"], AppendBang, 0, 0));
    // Taken as a starting point, so the later check counts only what was notified after the items
    // were added.
    const int notifiedBefore = box.NotifyCount;

    HWND d = box.hWnd;
    // Collected inside the modal loop and compared after DoModal has returned.
    std::map<std::string, std::string> shown;
    STEPDRIVER s(&EndAnyDialog);
    s.Until("shown", [&] { return IsWindowVisible(d) != FALSE; })
        .Then("what it shows", [&] {
            shown["entry"] = WindowText(GetDlgItem(d, IDC_DD_ENTRY));
            shown["spin"] = WindowText(GetDlgItem(d, IDC_DD_SPIN));
            // The up-down control next to the entry gets an id of its own, at a fixed distance
            // from the entry's.
            shown["spin id"] = GetDlgItem(d, IDC_DD_SPIN + DATADIALOG_SPINIDOFFSET) ? "yes" : "no";
            shown["numeric"] = (GetWindowLongA(GetDlgItem(d, IDC_DD_SPIN), GWL_STYLE) & ES_NUMBER) ? "yes" : "no";
            shown["check"] = std::to_string(Check(d, IDC_DD_CHECK));
            shown["three"] = std::to_string(Check(d, IDC_DD_3STATE));
            // The three states side by side: "010" means that only the middle button is checked.
            shown["radios"] = std::to_string(Check(d, IDC_DD_RADIO0)) + std::to_string(Check(d, IDC_DD_RADIO1)) +
                              std::to_string(Check(d, IDC_DD_RADIO2));
            shown["list"] = std::to_string(SendDlgItemMessageA(d, IDC_DD_LIST, LB_GETCURSEL, 0, 0));
            shown["drop"] = std::to_string(SendDlgItemMessageA(d, IDC_DD_DROPLIST, CB_GETCURSEL, 0, 0));
            // The class name shows which kind of control sits at this id while the dialog runs; a
            // ListBox is expected.
            shown["placeholder"] = ClassOf(GetDlgItem(d, IDC_DD_PLACEHOLDER)) + " " +
                                   std::to_string(SendDlgItemMessageA(d, IDC_DD_PLACEHOLDER, LB_GETCURSEL, 0, 0));
            std::string sel;
            // The selected indices in a row, so "01" means the first and the second record.
            for (int i : MultiSelection(GetDlgItem(d, IDC_DD_MULTILIST)))
                sel += std::to_string(i);
            shown["hash"] = sel;
            shown["combo"] = WindowText(GetDlgItem(d, IDC_DD_DROPCOMBO));
            SaveScreenshot(d, "datadialog_filled");
        })
        .Then("the user's changes", [&] {
            SetCheck(d, IDC_DD_CHECK, 0);
            // BST_INDETERMINATE is 2, which is the text expected back in the variable.
            SetCheck(d, IDC_DD_3STATE, BST_INDETERMINATE);
            // Cleared by hand, because setting the check of the next button leaves this one as it
            // is.
            SetCheck(d, IDC_DD_RADIO1, 0);
            SetCheck(d, IDC_DD_RADIO2, 1);
            HWND multi = GetDlgItem(d, IDC_DD_MULTILIST);
            // An index of -1 addresses all entries; the selection is emptied first so that Gamma
            // alone remains.
            SendMessageA(multi, LB_SETSEL, FALSE, -1);
            SendMessageA(multi, LB_SETSEL, TRUE, 2);
            SendDlgItemMessageA(d, IDC_DD_PLACEHOLDER, LB_SETCURSEL, 2, 0);
            // Goes into the queue before the OK of the next step, so the action has run by the
            // time the dialog saves.
            Press(d, IDC_DD_PUSH);
        })
        .Then("OK", [&] { Press(d, IDOK); });
    // Has to come before DoModal, which doesn't return until one of the steps has ended the
    // dialog.
    s.Start();
    EXPECT_EQ(IDOK, box.DoModal());
    EXPECT_TRUE(s.Finished());

    EXPECT_EQ("twelve chars", shown["entry"]) << "the limit applies to typing";
    EXPECT_EQ("7", shown["spin"]);
    EXPECT_EQ("yes", shown["spin id"]);
    EXPECT_EQ("yes", shown["numeric"]);
    EXPECT_EQ("1", shown["check"]) << "bit 3 of 9";
    EXPECT_EQ("0", shown["three"]);
    EXPECT_EQ("010", shown["radios"]);
    EXPECT_EQ("-1", shown["list"]);
    EXPECT_EQ("-1", shown["drop"]) << "beyond the list";
    EXPECT_EQ("ListBox 1", shown["placeholder"]);
    EXPECT_EQ("01", shown["hash"]);
    EXPECT_EQ("one", shown["combo"]);

    EXPECT_EQ("twelve chars", Text(h["Entry"]));
    EXPECT_EQ("7", Text(h["Spin"]));
    // 9 is 8 + 1; clearing bit 3 leaves the other bit alone.
    EXPECT_EQ("1", Text(h["Bits"]));
    EXPECT_EQ("2", Text(h["Three"]));
    EXPECT_EQ("2", Text(h["Radio"]));
    EXPECT_EQ("-1", Text(h["List"]));
    // The 5 is lost although the user didn't touch the list: nothing was selected, and that is
    // saved as "-1".
    EXPECT_EQ("-1", Text(h["Drop"]));
    EXPECT_EQ("2", Text(h["Placeholder"]));
    // Only Gamma was selected, and its code is stored, not its name.
    EXPECT_EQ("c", Text(h["Hash"]));
    // The drop-down combo showed "one" but stores the index.
    EXPECT_EQ("0", Text(h["Combo"]));
    // The action ran once on the push item's copy, and OK saved the copy.
    EXPECT_EQ("12!", Text(h["Push"]));

    // Every bound control notified the dialog before it showed.
    std::vector<int> before;
    for (auto &seen : changes.Seen)
        if (!seen.second)
            before.push_back(seen.first);
    // All bound controls except the push button. Searching for each id leaves the order and
    // repeated notifications open.
    for (int id : {IDC_DD_ENTRY, IDC_DD_SPIN, IDC_DD_CHECK, IDC_DD_3STATE, IDC_DD_RADIO0, IDC_DD_RADIO1,
                   IDC_DD_RADIO2, IDC_DD_LIST, IDC_DD_DROPLIST, IDC_DD_PLACEHOLDER, IDC_DD_MULTILIST,
                   IDC_DD_DROPCOMBO})
        EXPECT_NE(before.end(), std::find(before.begin(), before.end(), id)) << "control " << id;
    // One for each of the twelve controls at least; a control may notify more than once while it
    // is filled.
    EXPECT_GE(box.NotifyCount - notifiedBefore, 12);

    // Checking bit 3 again writes 9; nothing selected in the hash list writes "".
    int counted = box.NotifyCount;
    STEPDRIVER again(&EndAnyDialog);
    again.Until("shown", [&] { return IsWindowVisible(d) != FALSE; })
        .Then("check, clear, OK", [&] {
            // The variable holds "1" after the first run, so setting bit 3 gives 1 + 8 = 9 again.
            SetCheck(d, IDC_DD_CHECK, 1);
            SendMessageA(GetDlgItem(d, IDC_DD_MULTILIST), LB_SETSEL, FALSE, -1);
            Press(d, IDOK);
        });
    again.Start();
    EXPECT_EQ(IDOK, box.DoModal());
    EXPECT_EQ("9", Text(h["Bits"]));
    EXPECT_EQ("", Text(h["Hash"]));
    EXPECT_GT(box.NotifyCount, counted) << "never reset";
}

// Two runs over a box, a page and a sub-dialog. The first is cancelled after all three were edited
// and must change nothing; the second ends with a plain button and must save all of them.
TEST_F(DataDialogs, CancelKeepsBoxPagesAndSubDialogAndASecondRunSaves) {
    HASH h;
    h["Box"] = "box";
    h["Page"] = "page";
    h["Sub"] = "sub";
    h["Shared"] = "shared";
    DATADIALOGBOX box(IDD_GUITEST_DATA, NULL);
    ASSERT_TRUE(box.hWnd);
    DATADIALOGPAGE *page = new DATADIALOGPAGE(IDD_GUITEST_DATAPAGE, box.hWnd);
    ASSERT_TRUE(page->hWnd);
    // A page is put into its slot by hand, and PageCount tells how many slots are in use, counted
    // from the first.
    box.Pages[0].Page = page;
    box.PageCount = 1;
    box.AddItem(new DATADIALOGENTRY(IDC_DD_ENTRY, &h["Box"], 64));
    // Two items on one key: the page is written after the box, so it wins.
    box.AddItem(new DATADIALOGCHECK(IDC_DD_CHECK, &h["Shared"], -1));
    page->AddItem(new DATADIALOGENTRY(IDC_DD_PAGEENTRY, &h["Page"], 64));
    // The second item on the same entry. It is filled last, so the entry shows "shared", and on
    // saving both keys get the entry's text.
    page->AddItem(new DATADIALOGENTRY(IDC_DD_PAGEENTRY, &h["Shared"], 64));
    // The item belongs to the button that opens the sub-dialog and has an item table of its own.
    SUBDIALOGITEM *sub = new SUBDIALOGITEM(IDC_DD_SUB, IDD_GUITEST_DATASUB, &box);
    sub->AddItem(new DATADIALOGENTRY(IDC_DD_SUBENTRY, &h["Sub"], 64));
    box.AddItem(sub);
    HWND d = box.hWnd;
    // The sub-dialog's window already exists here, hidden, so the steps can wait for it to appear
    // and vanish.
    HWND subd = SUBDIALOGITEM::GetDialog(sub)->hWnd;
    EXPECT_EQ(NULL, SUBDIALOGITEM::GetDialog(NULL));

    // Only queues the steps, which run later inside DoModal. By then this function has returned,
    // so they take tail and end as copies; references to them would dangle.
    auto edits = [&](STEPDRIVER &s, const char *suffix, int end) {
        std::string tail = suffix;
        s.Until("shown", [&] { return IsWindowVisible(d) != FALSE; })
            .Then("edit box and page", [=] {
                SetDlgItemTextA(d, IDC_DD_ENTRY, ("box" + tail).c_str());
                SetDlgItemTextA(page->hWnd, IDC_DD_PAGEENTRY, ("page" + tail).c_str());
                Press(d, IDC_DD_SUB);
            })
            .Until("the sub-dialog is up", [=] { return IsWindowVisible(subd) != FALSE; })
            .Then("edit it and confirm", [=] {
                SetDlgItemTextA(subd, IDC_DD_SUBENTRY, ("sub" + tail).c_str());
                Press(subd, IDOK);
            })
            .Until("the sub-dialog is gone", [=] { return !IsWindowVisible(subd); })
            .Then("end", [=] { Press(d, end); });
    };
    {
        // Each run has its own driver in its own scope, gone before the next one starts.
        STEPDRIVER s(&EndAnyDialog);
        edits(s, "1", IDCANCEL);
        s.Start();
        // A cancelled dialog returns 0 and not IDCANCEL.
        EXPECT_EQ(0, box.DoModal());
        EXPECT_TRUE(s.Finished());
    }
    EXPECT_EQ("box", Text(h["Box"]));
    EXPECT_EQ("page", Text(h["Page"]));
    // OK in the sub-dialog doesn't write to h yet. Its text gets there when the box itself is
    // saved, as the second run shows.
    EXPECT_EQ("sub", Text(h["Sub"])) << "confirmed inside, cancelled outside";
    EXPECT_EQ("shared", Text(h["Shared"]));
    // The cancel switched saving off for the box and its page alike. The next DoModal saves again
    // without the test setting either flag.
    EXPECT_EQ(0, box.SaveEnabled);
    EXPECT_EQ(0, page->SaveEnabled);
    {
        // A button without an item ends the dialog and saves everything.
        STEPDRIVER s(&EndAnyDialog);
        edits(s, "2", IDC_DD_NEXT);
        s.Start();
        // The result is the id of the button that ended the dialog.
        EXPECT_EQ(IDC_DD_NEXT, box.DoModal());
        EXPECT_TRUE(s.Finished());
    }
    EXPECT_EQ("box2", Text(h["Box"]));
    EXPECT_EQ("page2", Text(h["Page"]));
    EXPECT_EQ("sub2", Text(h["Sub"]));
    // The check box of the outer dialog wrote to this key too, but the page comes after it.
    EXPECT_EQ("page2", Text(h["Shared"])) << "the last write wins";
}

// The sub-dialog's own enable rules: its OK waits for its entry, its
// Cancel is always off; they hold while it is open and follow its edits.
TEST_F(DataDialogs, ASubDialogsOwnRulesFollowItsControls) {
    HASH h;
    h["Sub"] = "";
    DATADIALOGBOX box(IDD_GUITEST_DATA, NULL);
    SUBDIALOGITEM *sub = new SUBDIALOGITEM(IDC_DD_SUB, IDD_GUITEST_DATASUB, &box);
    sub->AddItem(new DATADIALOGENTRY(IDC_DD_SUBENTRY, &h["Sub"], 64));
    // A rule that holds disables its target: OK is off as long as the entry has no text.
    EXPECT_EQ(1, sub->AddOwnDisableItem(IDOK, IDC_DD_SUBENTRY, DISABLEITEM_NOTSET, ""));
    // This kind has no source control, so the source id is 0.
    EXPECT_EQ(1, sub->AddOwnDisableItem(IDCANCEL, 0, DISABLEITEM_ALWAYS, ""));
    box.AddItem(sub);
    HWND d = box.hWnd;
    HWND subd = SUBDIALOGITEM::GetDialog(sub)->hWnd;
    // Both start at the value that would fail the test, so a step that never ran can't pass
    // unnoticed.
    bool okoff = false, cancelon = true;
    STEPDRIVER s(&EndAnyDialog);
    s.Until("shown", [&] { return IsWindowVisible(d) != FALSE; })
        .Then("open the sub-dialog", [&] { Press(d, IDC_DD_SUB); })
        .Until("the sub-dialog is up", [&] { return IsWindowVisible(subd) != FALSE; })
        .Then("read and type", [&] {
            okoff = !IsWindowEnabled(GetDlgItem(subd, IDOK));
            cancelon = IsWindowEnabled(GetDlgItem(subd, IDCANCEL)) != FALSE;
            // The change of text notifies the sub-dialog, which evaluates the rule on OK again;
            // the next step waits for that.
            SetDlgItemTextA(subd, IDC_DD_SUBENTRY, "x");
        })
        .Until("OK is on with a text", [&] { return IsWindowEnabled(GetDlgItem(subd, IDOK)) != FALSE; })
        .Then("confirm", [&] { Press(subd, IDOK); })
        .Until("the sub-dialog is gone", [&] { return !IsWindowVisible(subd); })
        .Then("OK", [&] { Press(d, IDOK); });
    s.Start();
    // 1 is IDOK; the OK of the sub-dialog closed only the sub-dialog.
    EXPECT_EQ(1, box.DoModal());
    EXPECT_TRUE(s.Finished());
    EXPECT_TRUE(okoff) << "OK off while the entry is empty";
    EXPECT_FALSE(cancelon) << "Cancel always off";
    EXPECT_EQ("x", Text(h["Sub"]));
}

// The close box takes the same path as the Cancel button: DoModal returns 0 and the edited text is
// dropped.
TEST_F(DataDialogs, CloseBoxIsACancel) {
    HASH h;
    h["Box"] = "box";
    DATADIALOGBOX box(IDD_GUITEST_DATA, NULL);
    box.AddItem(new DATADIALOGENTRY(IDC_DD_ENTRY, &h["Box"], 64));
    HWND d = box.hWnd;
    STEPDRIVER s(&EndAnyDialog);
    s.Until("shown", [&] { return IsWindowVisible(d) != FALSE; }).Then("edit and close", [&] {
        SetDlgItemTextA(d, IDC_DD_ENTRY, "changed");
        PostMessageA(d, WM_CLOSE, 0, 0);
    });
    s.Start();
    EXPECT_EQ(0, box.DoModal());
    EXPECT_EQ("box", Text(h["Box"]));
}

TEST_F(DataDialogs, RefusedItemsAndBrokenBindingsAreReported) {
    AssertRecorder asserts;
    HASH h;
    DATADIALOGBOX box(IDD_GUITEST_DATA, NULL);
    // A list kind on a control that is no list, and a control the template lacks.
    box.AddItem(new DATADIALOGCHOICE(IDC_DD_TEXT, &h["x"], NULL));
    // No control of the template has this id, so the item has nothing to bind to.
    box.AddItem(new DATADIALOGENTRY(4711, &h["y"], 10));
    // Called directly, without DoModal: the items report their broken binding as soon as they are
    // filled.
    box.ToControls();
    EXPECT_EQ(1u, asserts.CountOf("this->pList->IsValid()"));
    EXPECT_EQ(1u, asserts.CountOf("this->pEntry->IsValid()"));
    box.FromControls();
    // The variable still has no buffer, so the item without a usable control didn't even write an
    // empty text.
    EXPECT_EQ("<none>", Text(h["x"])) << "nothing written";

    // A sub-dialog redirects 32 variables; a 33rd is refused and deleted.
    SUBDIALOGITEM *sub = new SUBDIALOGITEM(IDC_DD_SUB, IDD_GUITEST_DATASUB, &box);
    // Each item redirects a variable of its own. That they all share one entry control is no
    // obstacle.
    for (int i = 0; i < SUBDIALOG_MAXREDIRECT; i++)
        EXPECT_EQ(1, sub->AddItem(new DATADIALOGENTRY(IDC_DD_SUBENTRY, &h[STRING(i)], 10)));
    // The refused item is already gone after the 0, as with a full item table.
    EXPECT_EQ(0, sub->AddItem(new DATADIALOGENTRY(IDC_DD_SUBENTRY, &h["33"], 10)));
    EXPECT_EQ(1u, asserts.CountOf("this->RedirectCount<32"));
    box.AddItem(sub);

    // A page count beyond the slots is reported and taken as 16.
    box.PageCount = 17;
    // The count is cut to the number of slots, so a loop over the used pages can't run past the
    // array.
    EXPECT_EQ(16, box.UsedPages());
    EXPECT_EQ(1u, asserts.CountOf("this->PageCount<=this->MaxPages"));
    // No page was put into the slots, so the count goes back to 0 before the box is destroyed.
    box.PageCount = 0;
}

// ---- the ready-made actions on the system's dialogs ----------------------------------------------

namespace {

// The common dialog that the steps work on. As a global it is shared between separate steps and
// can be used by lambdas that capture nothing.
HWND gCommon = NULL;

// Runs one action to its end: drive queues the steps, and the action then blocks in its own dialog
// while the steps answer it. Returns the parameter as the action left it.
std::string RunAction(DATADIALOGPUSHFN action, intptr_t userdata, int target, HWND owner, STRING *parameter,
                      const std::function<void(STEPDRIVER &)> &drive) {
    STEPDRIVER s(&EndAnyDialog, 60000);
    drive(s);
    s.Start();
    action(userdata, target, owner, parameter);
    EXPECT_TRUE(s.Finished());
    return Text(*parameter);
}

// Queues the answer to a common dialog: wait for it, note its title if wanted, press the button.
// title is used when the steps run and has to live until then.
void AnswerCommon(STEPDRIVER &s, int id, std::string *title = NULL) {
    gCommon = NULL;
    // The condition also stores the window it finds, for use in the next step.
    s.Until("the common dialog is up", [] { return (gCommon = FindDialogOfThread()) != NULL; })
        .Then("answer", [id, title] {
            if (title)
                *title = WindowText(gCommon);
            Press(gCommon, id);
        });
}

// EnumChildWindows also visits nested children. Returning FALSE ends the search at the first tree
// view, which is handed back through the pointer in the parameter.
BOOL CALLBACK FindTree(HWND child, LPARAM found) {
    char name[64] = "";
    GetClassNameA(child, name, sizeof(name));
    if (strcmp(name, "SysTreeView32") == 0) {
        *(HWND *)found = child;
        return FALSE;
    }
    return TRUE;
}

// The text of the folder dialog's selected tree item.
std::string SelectedFolder(HWND dialog) {
    // Stays NULL if the dialog has no tree view yet. The result is then an empty text, so a step
    // that waits for a folder simply asks again.
    HWND tree = NULL;
    EnumChildWindows(dialog, FindTree, (LPARAM)&tree);
    if (!tree)
        return "";
    // TVGN_CARET asks for the selected item.
    HTREEITEM item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    if (!item)
        return "";
    char text[MAX_PATH] = "";
    TVITEMA tv;
    memset(&tv, 0, sizeof(tv));
    // Only the text is requested; the control copies it into the buffer given below.
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = sizeof(text);
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&tv);
    return text;
}

} // namespace

TEST_F(DataDialogs, ColourAndFontDialogs) {
    DATADIALOGBOX box(IDD_GUITEST_DATA, NULL);
    // The colour is the decimal form of a COLORREF with red in the low byte, so 255 is pure red.
    // OK without a change has to return the same number.
    STRING colour("255");
    EXPECT_EQ("255", RunAction(DataActionChooseColor, 0, 0, box.hWnd, &colour, [](STEPDRIVER &s) { AnswerCommon(s, IDOK); }));
    colour = "";
    // An empty parameter starts the dialog at 0, black, and OK then writes that number.
    EXPECT_EQ("0", RunAction(DataActionChooseColor, 0, 0, box.hWnd, &colour, [](STEPDRIVER &s) { AnswerCommon(s, IDOK); }));
    colour = "65280";
    // Cancel leaves the parameter alone.
    EXPECT_EQ("65280", RunAction(DataActionChooseColor, 0, 0, box.hWnd, &colour, [](STEPDRIVER &s) { AnswerCommon(s, IDCANCEL); }));

    // What the dialog offers first, then that font as the parameter: it comes back as it went in.
    STRING font("");
    // The font text depends on the system, so the test compares it with itself: what the first OK
    // returned must survive a second pass and a cancel unchanged.
    std::string first = RunAction(DataActionChooseFont, 0, 0, box.hWnd, &font, [](STEPDRIVER &s) { AnswerCommon(s, IDOK); });
    ASSERT_NE("", first);
    EXPECT_NE(std::string::npos, first.find('.')) << first;
    EXPECT_EQ(first, RunAction(DataActionChooseFont, 0, 0, box.hWnd, &font, [](STEPDRIVER &s) { AnswerCommon(s, IDOK); }));
    EXPECT_EQ(first, RunAction(DataActionChooseFont, 1, 0, box.hWnd, &font, [](STEPDRIVER &s) { AnswerCommon(s, IDCANCEL); }));
}

namespace {

struct STARTED {
    std::vector<std::string> Calls;
};
// Filled by the three recording functions below, which return 1 without starting anything.
STARTED gStarted;

int RecordShellExecuteRun(void *, const char *program, const char *parameters, const char *workdir) {
    // A NULL argument is logged as "-", which keeps it apart from an empty text.
    gStarted.Calls.push_back(std::string("run ") + program + " " + (parameters ? parameters : "-") + " " +
                             (workdir ? workdir : "-"));
    return 1;
}
int RecordShellOpen(const char *file, void *) {
    gStarted.Calls.push_back(std::string("open ") + file);
    return 1;
}
int RecordPlaySound(const char *file, int) {
    gStarted.Calls.push_back(std::string("play ") + file);
    return 1;
}
// The order has to follow the members of DATADIALOGSYSTEM.
const DATADIALOGSYSTEM kRecording = {RecordShellExecuteRun, RecordShellOpen, RecordPlaySound};

} // namespace

TEST_F(DataDialogs, ActionsOnTheTargetField) {
    // From here until the old table is put back, programs, links and sounds are recorded and not
    // started.
    const DATADIALOGSYSTEM *old = DataDialogSetSystem(&kRecording);
    gStarted.Calls.clear();
    DATADIALOGBOX box(IDD_GUITEST_DATA, NULL);
    HWND d = box.hWnd;
    STRING p("http://example.invalid/");
    DataActionShellOpen(0, 0, d, &p);
    SetDlgItemTextA(d, IDC_DD_ENTRY, "");
    // The field is empty, so neither this call nor the next one starts anything: the expected list
    // has no entry for them.
    DataActionOpenField(0, IDC_DD_ENTRY, d, &p);
    // This action finds its field by the user data, while DataActionOpenField above uses the
    // target id.
    DataActionPlayField(IDC_DD_ENTRY, 0, d, &p);   // the field by the user data
    SetDlgItemTextA(d, IDC_DD_ENTRY, "C:\\sounds\\ring.wav");
    DataActionOpenField(0, IDC_DD_ENTRY, d, &p);
    DataActionPlayField(IDC_DD_ENTRY, 0, d, &p);
    const std::vector<std::string> expected = {"open http://example.invalid/",
                                               "run C:\\sounds\\ring.wav - C:\\sounds\\ring.wav",
                                               "play C:\\sounds\\ring.wav"};
    EXPECT_EQ(expected, gStarted.Calls);
    DataDialogSetSystem(old);

    // The folder dialog fills the field; its title is the parameter's first field.
    char cwd[MAX_PATH];
    // Despite its name the buffer holds the full path of the folder "browse" below the current
    // directory, the folder this part of the test selects.
    GetFullPathNameA("browse", sizeof(cwd), cwd, NULL);
    // The result is ignored, since the folder may be there from an earlier run.
    CreateDirectoryA(cwd, NULL);
    SetDlgItemTextA(d, IDC_DD_ENTRY, cwd);
    STRING title("Choose a folder|more");
    std::string seen;
    RunAction(DataActionBrowseFolder, 0, IDC_DD_ENTRY, d, &title, [&](STEPDRIVER &s) {
        gCommon = NULL;
        s.Until("the folder dialog is up", [] { return (gCommon = FindDialogOfThread()) != NULL; })
            .Then("make sure of the folder", [&] {
                // The dialog opens at the field's folder (the file dialog tests
                // prove the start); a tree still expanding is set once more.
                if (SelectedFolder(gCommon) != "browse")
                    SendMessageA(gCommon, BFFM_SETSELECTIONA, TRUE, (LPARAM)cwd);
            })
            .Until("the folder is selected", [] { return SelectedFolder(gCommon) == "browse"; })
            .Then("OK", [&] {
                // The texts have to be read before OK, because the window is gone when the action
                // returns.
                seen = ChildTexts(gCommon);
                Press(gCommon, IDOK);
            });
    });
    EXPECT_NE(std::string::npos, seen.find("Choose a folder")) << seen;
    // What follows the bar in the parameter must not show up in the dialog.
    EXPECT_EQ(std::string::npos, seen.find("more")) << seen;
    EXPECT_EQ(cwd, WindowText(GetDlgItem(d, IDC_DD_ENTRY)));
    // A text that is no folder, so any write by the cancelled dialog would show.
    SetDlgItemTextA(d, IDC_DD_ENTRY, "untouched");
    RunAction(DataActionBrowseFolderForField, 0, IDC_DD_ENTRY, d, &title, [](STEPDRIVER &s) { AnswerCommon(s, IDCANCEL); });
    EXPECT_EQ("untouched", WindowText(GetDlgItem(d, IDC_DD_ENTRY)));

    // The save dialog starts from the default name and adds the default extension.
    SetDlgItemTextA(d, IDC_DD_ENTRY, "");
    // Extension, default name and file types in one text, in the form that SplitSaveFileParameter
    // takes apart.
    STRING save(".wav|greeting.wav\nSound files|*.wav");
    std::string name;
    RunAction(DataActionSaveFileName, 0, IDC_DD_ENTRY, d, &save, [&](STEPDRIVER &s) {
        gCommon = NULL;
        // Waits for the name field too, not just for the dialog, which may be found before its
        // controls exist.
        s.Until("the save dialog is up", [] { return (gCommon = FindDialogOfThread()) != NULL && GetDlgItem(gCommon, 0x47C); })
            .Then("type a name", [&] {
                char text[MAX_PATH] = "";
                GetDlgItemTextA(gCommon, 0x47C, text, sizeof(text));
                // The proposed name is kept before the next line types over it.
                name = text;
                // Typed without an extension; the ".wav" in the final path has to come from the
                // parameter.
                SetDlgItemTextA(gCommon, 0x47C, (std::string(cwd) + "\\message").c_str());
                Press(gCommon, IDOK);
            });
    });
    EXPECT_EQ("greeting.wav", name);
    EXPECT_EQ(std::string(cwd) + "\\message.wav", WindowText(GetDlgItem(d, IDC_DD_ENTRY)));
}

// ---- the work-folder dialog ------------------------------------------------------------------------

namespace {

// Names the registry key under which these tests keep their values. TearDown deletes the whole
// key, so it must be one that nothing else uses.
const char *kCompany = "OndelDataDialogTest";

struct SEENBOX {
    std::string Text;
    unsigned int Style;
};
// The message boxes in the order they were asked for; each row of the first test below starts with
// an empty list.
std::vector<SEENBOX> gBoxes;
int gAnswer = IDNO;

// Takes the place of the real message box, so the test doesn't stop at it. The low four bits of
// the style select the buttons: a yes/no question gets gAnswer, and other boxes get OK.
int RecordBox(void *, const char *text, const char *, unsigned int style) {
    gBoxes.push_back({text ? text : "", style});
    return (style & 0xF) == MB_YESNO ? gAnswer : IDOK;
}

std::string ReadValue(const char *name) {
    REGISTRY reg("OndelGuiTest", (std::string("Software\\") + kCompany + "\\").c_str(), REGISTRY_CURRENTUSER);
    STRING value;
    if (!reg.Read(name, value) || !value.Buffer)
        return "<none>";
    return Text(value);
}

// NULL deletes the value, which is how a test starts without a pending choice.
void WriteValue(const char *name, const char *value) {
    REGISTRY reg("OndelGuiTest", (std::string("Software\\") + kCompany + "\\").c_str(), REGISTRY_CURRENTUSER);
    if (value)
        reg.Write(name, value);
    else
        reg.DeleteValue(name);
}

class WorkFolderDialog : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        // The current windowing is taken out and kept, so the registration in the next line starts
        // from none and TearDown can restore the old one.
        OldWindowing = WORKDIR::SetWindowing(NULL);
        DataDialogsRegisterWorkDir();
        OldBox = WINSEAMS::SetMessageBox(RecordBox);
        // The window carries the test menu bar, whose commands the last test looks at.
        Main.reset(new WINDOW(WS_OVERLAPPEDWINDOW, "Ondel work folder test", 30, 30, 400, 300, NULL, 1,
                              IDM_GUITEST_BAR, "OndelWorkFolderTestMain", NULL));
        // Every test starts with a known data folder and no pending choice.
        WriteValue(WORKDIR_VALUE_DATADIR, "C:\\olddata");
        WriteValue(WORKDIR_VALUE_PENDING, NULL);
    }
    // The window goes first, while the replacements are still in place; then the registry key, the
    // message box and the windowing are put back. The base class comes last.
    void TearDown() override {
        Main.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string("Software\\") + kCompany).c_str());
        WINSEAMS::SetMessageBox(OldBox);
        WORKDIR::SetWindowing(OldWindowing);
        // Removes the /WORKDIR switch that the last test sets, so it can't affect a test that runs
        // later.
        ARVEXAPP::SetArguments(0, nullptr);
        GUITEST::TearDown();
    }
    std::unique_ptr<WINDOW> Main;
    const WORKDIRWINDOWING *OldWindowing = NULL;
    WINSEAMS::MESSAGEBOXFN OldBox = NULL;
};

} // namespace

// Each row types a folder and ends the dialog. A changed folder is only noted as pending; the
// stored data folder stays as it is until the next start.
TEST_F(WorkFolderDialog, TypedFolderBecomesThePendingChoice) {
    struct ROW {
        const char *What;
        const char *Typed;
        int End;
        // The answer to the question about moving the data. The rows that expect no box must not
        // depend on it.
        int Answer;
        // What ChangeWorkDirDialog returns: IDOK even if the folder is unchanged, 0 after a
        // cancel.
        int Code;
        // A leading '*' records that the data is to be moved as well, so "*C:\newdata" and
        // "C:\newdata" differ only in the answer.
        const char *Pending;
        // Either both boxes appear, the question and then the notice, or none.
        size_t Boxes;
    } rows[] = {
        {"moved", "C:\\newdata", IDOK, IDYES, IDOK, "*C:\\newdata", 2},
        {"not moved", "C:\\newdata", IDOK, IDNO, IDOK, "C:\\newdata", 2},
        {"cancelled", "C:\\newdata", IDCANCEL, IDYES, 0, "<none>", 0},
        {"the same folder in another case", "c:\\OLDDATA", IDOK, IDYES, IDOK, "<none>", 0},
    };
    for (const ROW &row : rows) {
        // Otherwise the pending choice of an earlier row would be found by the rows that expect
        // none.
        WriteValue(WORKDIR_VALUE_PENDING, NULL);
        gBoxes.clear();
        gAnswer = row.Answer;
        WORKDIR wd(Main.get(), kCompany);
        std::string shown;
        // The dialog is created inside ChangeWorkDirDialog, so its handle can only be found while
        // the loop runs.
        HWND dialog = NULL;
        STEPDRIVER s(&EndAnyDialog);
        s.Until("the dialog is up", [&] { return (dialog = FindDialogOfThread()) != NULL; })
            .Then("type and end", [&] {
                // Read before the new text is set; it has to be the folder stored in the registry.
                shown = WindowText(GetDlgItem(dialog, WORKDIR_IDC_FOLDER));
                SetDlgItemTextA(dialog, WORKDIR_IDC_FOLDER, row.Typed);
                Press(dialog, row.End);
            });
        s.Start();
        EXPECT_EQ(row.Code, wd.ChangeWorkDirDialog(Main.get())) << row.What;
        EXPECT_TRUE(s.Finished()) << row.What;
        EXPECT_EQ("C:\\olddata", shown) << row.What;
        EXPECT_EQ(row.Pending, ReadValue(WORKDIR_VALUE_PENDING)) << row.What;
        // ASSERT and not EXPECT, because the lines below index the list and would run past its end
        // if boxes were missing.
        ASSERT_EQ(row.Boxes, gBoxes.size()) << row.What;
        if (row.Boxes) {
            EXPECT_EQ("Shall the data be moved to the new folder as well?", gBoxes[0].Text) << row.What;
            EXPECT_EQ("The new data folder applies at the next start of the program.", gBoxes[1].Text) << row.What;
            EXPECT_EQ((unsigned)MB_YESNO, gBoxes[0].Style & 0xF);
            EXPECT_EQ((unsigned)MB_OK, gBoxes[1].Style & 0xF);
        }
        EXPECT_EQ("C:\\olddata", ReadValue(WORKDIR_VALUE_DATADIR)) << row.What;
    }
}

// A folder given on the command line wins over the stored one, and the menu command for changing
// it is then disabled.
TEST_F(WorkFolderDialog, SwitchGreysTheMenuCommand) {
    char folder[MAX_PATH];
    GetFullPathNameA("switchfolder", sizeof(folder), folder, NULL);
    CreateDirectoryA(folder, NULL);
    std::string arg = std::string("/WORKDIR:") + folder;
    const char *args[] = {"ondel.exe", arg.c_str()};
    // The first argument is the program name, as in a real command line. Set before wd is created
    // and asked for the folder.
    ARVEXAPP::SetArguments(2, args);
    WORKDIR wd(Main.get(), kCompany);
    MENU menu(*Main);
    // The state beforehand, so that the greyed command below is known to come from GetWorkDir.
    EXPECT_TRUE(menu.IsItemEnabled(IDM_CT_OPEN));
    STRING dir;
    // The command id tells GetWorkDir which menu item to grey.
    wd.GetWorkDir(Main.get(), IDM_CT_OPEN, &dir, NULL, WORKDIR_TYPE_COMMONAPPDATA);
    // The registry still says C:\olddata, so this folder can only come from the switch.
    EXPECT_EQ(folder, Text(dir));
    EXPECT_FALSE(menu.IsItemEnabled(IDM_CT_OPEN));
    // A neighbouring command stays enabled: only the one whose id was passed is affected.
    EXPECT_TRUE(menu.IsItemEnabled(IDM_CT_CLOSE));
}
