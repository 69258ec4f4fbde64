// Enable rules on real controls and the tabbed container in real modal runs:
// the rules of every source class, the evaluation passes driven by the
// controls' own notifications, and the container's tabs, Ctrl+Tab through
// the modal loop, saving, Cancel, the close box and help per page.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "guilang.h"
#include "guitest.h"
#include "merrow/window/datadialogs_win32.h"
#include "merrow/base/hash.h"
#include "merrow/window/helpfile.h"

namespace {

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<none>"; }

// GetDlgItem gives NULL for an id the dialog lacks, and IsWindowEnabled then answers FALSE: a
// missing control reads as disabled.
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
// Reads the window's own WS_VISIBLE bit. IsWindowVisible would also ask the parents, and a control
// on a hidden page or in a dialog not yet shown would read as hidden whatever its rule did.
bool Shown(HWND hwnd) { return (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }
bool Shown(HWND dialog, int id) { return Shown(GetDlgItem(dialog, id)); }

// A click as the user makes it: BM_CLICK lets the button change its state
// and notify its dialog.
void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
// Sets a check box's state and notifies as a click would.
void SetChecked(HWND dialog, int id, int state) {
    // BM_SETCHECK changes the state without a BN_CLICKED, so the notification is sent by hand. It
    // is sent after the change, since the pass it starts reads the new state, and with
    // SendMessage, so the pass has run when this returns.
    HWND button = GetDlgItem(dialog, id);
    SendMessageA(button, BM_SETCHECK, (WPARAM)state, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
}
// An edit's text; the edit notifies its dialog itself (EN_CHANGE).
void SetText(HWND dialog, int id, const char *text) { SetDlgItemTextA(dialog, id, text); }

// List boxes and combo boxes have different messages for adding a string, hence the flag. The
// entries are in alphabetical order, so alpha, beta and gamma get the indexes 0, 1 and 2 whether
// or not the control sorts.
void FillList(HWND dialog, int id, bool listbox) {
    for (const char *entry : {"alpha", "beta", "gamma"})
        SendDlgItemMessageA(dialog, id, listbox ? LB_ADDSTRING : CB_ADDSTRING, 0, (LPARAM)entry);
}

class RulesOnControls : public GUITEST {};

} // namespace

// The kinds against every class of source, read from the real controls.
TEST_F(RulesOnControls, EveryKindAgainstEverySourceClass) {
    DATADIALOG d(IDD_GUITEST_RULES, (WINDOW *)NULL);
    HWND h = d.hWnd;
    ASSERT_TRUE(h);
    FillList(h, IDC_DR_LIST, true);
    FillList(h, IDC_DR_MULTI, true);
    FillList(h, IDC_DR_DROP, false);
    FillList(h, IDC_DR_SIMPLE, false);
    FillList(h, IDC_DR_COMBO, false);
    // These messages set states without notifying the dialog, and no rule has been added to it:
    // nothing is evaluated before the loop below asks for it. R1 stays unchecked as the
    // counterpart of R2.
    SendDlgItemMessageA(h, IDC_DR_A, BM_SETCHECK, BST_CHECKED, 0);
    SendDlgItemMessageA(h, IDC_DR_R2, BM_SETCHECK, BST_CHECKED, 0);
    SendDlgItemMessageA(h, IDC_DR_THREE, BM_SETCHECK, BST_INDETERMINATE, 0);
    SetText(h, IDC_DR_B, "Value");
    // Index 2 is selected before index 1 on purpose: "the first selected" then has to mean the
    // lowest index, beta, and not the entry selected earliest.
    SendDlgItemMessageA(h, IDC_DR_MULTI, LB_SETSEL, TRUE, 2);
    SendDlgItemMessageA(h, IDC_DR_MULTI, LB_SETSEL, TRUE, 1);
    SendDlgItemMessageA(h, IDC_DR_DROP, CB_SETCURSEL, 1, 0);
    SendDlgItemMessageA(h, IDC_DR_SIMPLE, CB_SETCURSEL, 1, 0);
    SendDlgItemMessageA(h, IDC_DR_COMBO, CB_SETCURSEL, 2, 0);

    struct CASE {
        const char *What;
        // The control's id in the dialog under test. 0 stands for no source, which ALWAYS and
        // NEVER accept; 4711 is an id without a control.
        int Source;
        int Kind;
        // The text to compare with. The index kinds take the number as text too, so "-1" means no
        // selection.
        const char *Value;
        // The exact result of EvaluateDisableItem, 1 when the condition holds and 0 when it
        // doesn't.
        int Holds;
        const char *Report;   // the condition reported, or NULL
    };
    // Two ways of not holding are told apart. A kind that the source's class can't answer, such as
    // an index of an edit, gives 0 with a report; a static, a push button or a plain combo box
    // gives 0 silently, even for NOTSET. So a negated kind isn't simply the opposite of its
    // partner: both can fail for one source.
    const CASE cases[] = {
        {"check box checked", IDC_DR_A, DISABLEITEM_SET, "", 1, NULL},
        {"check box not unchecked", IDC_DR_A, DISABLEITEM_NOTSET, "", 0, NULL},
        {"indeterminate counts as checked", IDC_DR_THREE, DISABLEITEM_SET, "", 1, NULL},
        {"radio R1 not checked", IDC_DR_R1, DISABLEITEM_NOTSET, "", 1, NULL},
        {"radio R2 checked", IDC_DR_R2, DISABLEITEM_SET, "", 1, NULL},
        {"check box has no text to compare", IDC_DR_A, DISABLEITEM_EQUAL, "x", 0, "FALSE"},
        {"check box has no index", IDC_DR_A, DISABLEITEM_INDEX, "0", 0, "FALSE"},
        {"edit not empty", IDC_DR_B, DISABLEITEM_SET, "", 1, NULL},
        {"edit equal, case ignored", IDC_DR_B, DISABLEITEM_EQUAL, "VALUE", 1, NULL},
        {"edit not different", IDC_DR_B, DISABLEITEM_NOTEQUAL, "value", 0, NULL},
        {"edit has no index", IDC_DR_B, DISABLEITEM_INDEX, "0", 0, "FALSE"},
        {"kind 4 is nobody's", IDC_DR_B, 4, "", 0, "FALSE"},
        {"list without selection: index -1", IDC_DR_LIST, DISABLEITEM_INDEX, "-1", 1, NULL},
        {"list without selection: text empty", IDC_DR_LIST, DISABLEITEM_EQUAL, "", 1, NULL},
        {"list without selection: not alpha", IDC_DR_LIST, DISABLEITEM_NOTEQUAL, "alpha", 1, NULL},
        {"list is never set", IDC_DR_LIST, DISABLEITEM_SET, "", 0, "FALSE"},
        {"list has no file", IDC_DR_LIST, DISABLEITEM_EXISTS, "", 0, "FALSE"},
        {"multi-selection: the first selected", IDC_DR_MULTI, DISABLEITEM_EQUAL, "Beta", 1, NULL},
        {"multi-selection: its index", IDC_DR_MULTI, DISABLEITEM_NOTINDEX, "1", 0, NULL},
        {"drop-down list text", IDC_DR_DROP, DISABLEITEM_EQUAL, "beta", 1, NULL},
        {"drop-down list index", IDC_DR_DROP, DISABLEITEM_INDEX, "1", 1, NULL},
        {"drop-down combo index", IDC_DR_COMBO, DISABLEITEM_NOTINDEX, "2", 0, NULL},
        {"a plain combo box is not a list", IDC_DR_SIMPLE, DISABLEITEM_INDEX, "1", 0, NULL},
        {"a static never holds", IDC_DR_STATIC, DISABLEITEM_NOTSET, "", 0, NULL},
        {"a push button never holds", IDC_DR_PUSH, DISABLEITEM_NOTSET, "", 0, NULL},
        {"a missing source", 4711, DISABLEITEM_NOTSET, "", 0, "cdepend.IsValid()"},
        {"always, without a source", 0, DISABLEITEM_ALWAYS, "", 1, NULL},
        {"never, without a source", 0, DISABLEITEM_NEVER, "", 0, NULL},
        {"flags do not change the kind", IDC_DR_A, DISABLEITEM_SET | DISABLEITEM_HIDE | DISABLEITEM_ALL, "", 1,
         NULL},
    };
    for (const CASE &c : cases) {
        // A recorder made for each case keeps the counts below to the reports of that case.
        AssertRecorder reports;
        // The rule is filled in by hand and never added to the dialog, so the evaluation is tested
        // without the rule table and without changing the target.
        DISABLEITEM rule;
        rule.TargetDialog = h;
        rule.TargetId = IDC_DR_T1;
        rule.SourceDialog = h;
        rule.SourceId = c.Source;
        rule.Condition = c.Kind;
        rule.Value = c.Value;
        rule.Visited = 0;
        EXPECT_EQ(c.Holds, d.EvaluateDisableItem(rule)) << c.What;
        if (c.Report) {
            // Both counts must be 1: the expected condition was reported once and no other report
            // came with it.
            EXPECT_EQ(1u, reports.Count()) << c.What;
            EXPECT_EQ(1u, reports.CountOf(c.Report)) << c.What;
        } else {
            EXPECT_EQ(0u, reports.Count()) << c.What;
        }
    }
}

// Two rules on one target: A checked or B empty; with DISABLEITEM_ALL only
// both. The controls' own notifications drive the passes.
TEST_F(RulesOnControls, AnyOrAllRulesOfATarget) {
    DATADIALOG d(IDD_GUITEST_RULES, (WINDOW *)NULL);
    HWND h = d.hWnd;
    ASSERT_TRUE(h);
    // The same two conditions go to both targets. T1 is disabled as soon as one of them holds; T2,
    // whose two rules carry DISABLEITEM_ALL, waits for both.
    d.AddOwnDisableItem(IDC_DR_T1, IDC_DR_A, DISABLEITEM_SET, "");
    d.AddOwnDisableItem(IDC_DR_T1, IDC_DR_B, DISABLEITEM_NOTSET, "");
    d.AddOwnDisableItem(IDC_DR_T2, IDC_DR_A, DISABLEITEM_SET | DISABLEITEM_ALL, "");
    d.AddOwnDisableItem(IDC_DR_T2, IDC_DR_B, DISABLEITEM_NOTSET | DISABLEITEM_ALL, "");
    struct STEP {
        int Checked;
        const char *B;
        bool AnyEnabled, AllEnabled;
    };
    // The first four steps go through the four combinations of A and B, and the fifth returns to
    // the start to show that both targets come back. In the second, A is checked and B has text:
    // one of two conditions holds, so T1 is disabled and T2 stays enabled.
    const STEP steps[] = {
        {0, "text", true, true},  {1, "text", false, true}, {1, "", false, false},
        {0, "", false, true},     {0, "again", true, true},
    };
    for (const STEP &s : steps) {
        // The edit first, then the check box: both notify.
        SetText(h, IDC_DR_B, s.B);
        // The pass started by the edit still saw the previous step's check state. The expectations
        // come after this second notification, when both sources have their new values.
        SetChecked(h, IDC_DR_A, s.Checked);
        std::string what = std::string("A ") + std::to_string(s.Checked) + ", B \"" + s.B + "\"";
        EXPECT_EQ(s.AnyEnabled, Enabled(h, IDC_DR_T1)) << what;
        EXPECT_EQ(s.AllEnabled, Enabled(h, IDC_DR_T2)) << what;
    }
}

// Rules without a source: ALWAYS disables at the first notification and is
// not evaluated again; NEVER with a check-box rule on one target lets the
// target follow the check box.
TEST_F(RulesOnControls, RulesWithoutASource) {
    DATADIALOG d(IDD_GUITEST_RULES, (WINDOW *)NULL);
    HWND h = d.hWnd;
    ASSERT_TRUE(h);
    // T3 has this one rule and no other, so its state shows directly whether ALWAYS was evaluated.
    d.AddOwnDisableItem(IDC_DR_T3, 0, DISABLEITEM_ALWAYS, "");
    d.AddOwnDisableItem(IDC_DR_T4, 0, DISABLEITEM_NEVER, "");
    d.AddOwnDisableItem(IDC_DR_T4, IDC_DR_A, DISABLEITEM_SET, "");
    EXPECT_TRUE(Enabled(h, IDC_DR_T3)) << "nothing before the first notification";
    // No rule names this edit. Its notification still starts the pass that applies the rules
    // without a source.
    SetText(h, IDC_DR_B, "first");
    EXPECT_FALSE(Enabled(h, IDC_DR_T3));
    EXPECT_TRUE(Enabled(h, IDC_DR_T4));
    // Not evaluated again: enabled by hand, it stays enabled.
    EnableWindow(GetDlgItem(h, IDC_DR_T3), TRUE);
    // Two notifications from different controls, one of them the source of another rule; neither
    // may bring the ALWAYS rule back.
    SetText(h, IDC_DR_B, "second");
    SetChecked(h, IDC_DR_A, 1);
    EXPECT_TRUE(Enabled(h, IDC_DR_T3)) << "evaluated during the first notification only";
    EXPECT_FALSE(Enabled(h, IDC_DR_T4)) << "the check box's rule holds, NEVER does not: any";
    SetChecked(h, IDC_DR_A, 0);
    EXPECT_TRUE(Enabled(h, IDC_DR_T4));
    // Two texts and two check states make four notifications. The EnableWindow call adds none.
    EXPECT_EQ(4, d.NotifyCount);
}

// Checking R2 unchecks R1 without a notification of R1: R1's rule follows.
TEST_F(RulesOnControls, ARadioButtonsRuleFollowsTheOtherRadioButtons) {
    DATADIALOG d(IDD_GUITEST_RULES, (WINDOW *)NULL);
    HWND h = d.hWnd;
    ASSERT_TRUE(h);
    d.AddOwnDisableItem(IDC_DR_T1, IDC_DR_R1, DISABLEITEM_SET, "");
    // Real clicks are needed here: an automatic radio button unchecks the others of its group when
    // clicked, while BM_SETCHECK, as SetChecked uses it, would leave R1 checked beside R2.
    Click(h, IDC_DR_R1);
    EXPECT_FALSE(Enabled(h, IDC_DR_T1));
    Click(h, IDC_DR_R2);
    // Makes sure that R1 really lost its check, so that the enabled target below is the rule's
    // doing and not a stale state.
    EXPECT_EQ(BST_UNCHECKED, SendDlgItemMessageA(h, IDC_DR_R1, BM_GETCHECK, 0, 0));
    EXPECT_TRUE(Enabled(h, IDC_DR_T1));
    Click(h, IDC_DR_R1);
    EXPECT_FALSE(Enabled(h, IDC_DR_T1));
}

// Hiding an edit hides its up-down control; disabling leaves it alone. A
// child dialog (WS_EX_CONTROLPARENT) is hidden even without the flag.
TEST_F(RulesOnControls, HidingAndDisabling) {
    struct CASE {
        const char *What;
        int Flags;
        // The states expected while the rule holds. Hiding leaves the enabled state alone and
        // disabling leaves the visibility alone, so each case changes one property of the edit.
        bool EditShown, EditEnabled, SpinShown, SpinEnabled;
    };
    const CASE cases[] = {
        {"hide", DISABLEITEM_HIDE, false, true, false, true},
        {"disable", 0, true, false, true, true},
    };
    for (const CASE &c : cases) {
        // Each case gets a new dialog, so the edit has one rule, with this case's flags, and not
        // the rule of the case before as well.
        DATADIALOG d(IDD_GUITEST_RULES, (WINDOW *)NULL);
        HWND h = d.hWnd;
        ASSERT_TRUE(h);
        // The rule below names only the edit. Its up-down control is tied to it by the id, the
        // edit's id plus DATADIALOG_SPINIDOFFSET; with another id it could not be expected to
        // follow.
        const int spinid = IDC_DR_SPINEDIT + DATADIALOG_SPINIDOFFSET;
        SPINBUTTON spin(h, spinid, IDC_DR_SPINEDIT, 0, 0);
        ASSERT_TRUE(spin.IsValid());
        DIALOG child(IDD_GUITEST_CHILD, h);
        ASSERT_TRUE(child.hWnd);
        // The child has to be visible first, or finding it hidden later would prove nothing.
        ShowWindow(child.hWnd, SW_SHOW);
        // The precondition of the special treatment: this style is what marks the target as a
        // child dialog.
        ASSERT_TRUE(GetWindowLongPtrA(child.hWnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
        // Rules name their target by id, so the child window's own control id is read back for use
        // as one.
        const int childid = GetDlgCtrlID(child.hWnd);
        d.AddOwnDisableItem(IDC_DR_SPINEDIT, IDC_DR_A, DISABLEITEM_SET | c.Flags, "");
        // No DISABLEITEM_HIDE here in either case: the child must be hidden all the same.
        d.AddOwnDisableItem(childid, IDC_DR_A, DISABLEITEM_SET, "");

        SetChecked(h, IDC_DR_A, 1);
        EXPECT_EQ(c.EditShown, Shown(h, IDC_DR_SPINEDIT)) << c.What;
        EXPECT_EQ(c.EditEnabled, Enabled(h, IDC_DR_SPINEDIT)) << c.What;
        EXPECT_EQ(c.SpinShown, Shown(h, spinid)) << c.What;
        EXPECT_EQ(c.SpinEnabled, Enabled(h, spinid)) << c.What;
        EXPECT_FALSE(Shown(child.hWnd)) << c.What << ": the child dialog is hidden";
        EXPECT_TRUE(IsWindowEnabled(child.hWnd)) << c.What << ": and not disabled";

        // With the condition gone, everything that was hidden or disabled has to return, the
        // up-down control and the child dialog included.
        SetChecked(h, IDC_DR_A, 0);
        EXPECT_TRUE(Shown(h, IDC_DR_SPINEDIT)) << c.What;
        EXPECT_TRUE(Enabled(h, IDC_DR_SPINEDIT)) << c.What;
        EXPECT_TRUE(Shown(h, spinid)) << c.What;
        EXPECT_TRUE(Shown(child.hWnd)) << c.What;
    }
}

// A list without selection compares an empty text; the folder rules ask the
// file system on every change of the text.
TEST_F(RulesOnControls, ListsAndTheFileSystem) {
    DATADIALOG d(IDD_GUITEST_RULES, (WINDOW *)NULL);
    HWND h = d.hWnd;
    ASSERT_TRUE(h);
    FillList(h, IDC_DR_LIST, true);
    // The rule for T1 holds while the list's text equals "", that is, while nothing is selected.
    d.AddOwnDisableItem(IDC_DR_T1, IDC_DR_LIST, DISABLEITEM_EQUAL, "");
    d.AddOwnDisableItem(IDC_DR_T2, IDC_DR_PATH, DISABLEITEM_EXISTS, "");
    d.AddOwnDisableItem(IDC_DR_T3, IDC_DR_PATH, DISABLEITEM_NOTFOLDER, "");

    // LB_SETCURSEL sends no LBN_SELCHANGE, so the notification follows by hand as in SetChecked.
    // An index of -1 clears the selection.
    SendDlgItemMessageA(h, IDC_DR_LIST, LB_SETCURSEL, (WPARAM)-1, 0);
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_DR_LIST, LBN_SELCHANGE), (LPARAM)GetDlgItem(h, IDC_DR_LIST));
    EXPECT_FALSE(Enabled(h, IDC_DR_T1)) << "no selection: \"\"";
    // Index 1 is beta; its text differs from "", so the rule stops holding.
    SendDlgItemMessageA(h, IDC_DR_LIST, LB_SETCURSEL, 1, 0);
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_DR_LIST, LBN_SELCHANGE), (LPARAM)GetDlgItem(h, IDC_DR_LIST));
    EXPECT_TRUE(Enabled(h, IDC_DR_T1));

    const char *name = "rules_exists.tmp";
    // A file left by an interrupted run would make the "not there yet" check fail.
    DeleteFileA(name);
    SetText(h, IDC_DR_PATH, name);
    EXPECT_TRUE(Enabled(h, IDC_DR_T2)) << "not there yet";
    // NOTFOLDER holds for a name that doesn't exist at all, not just for a file.
    EXPECT_FALSE(Enabled(h, IDC_DR_T3)) << "not a folder";
    { std::ofstream(name) << "x"; }
    char full[MAX_PATH];
    GetFullPathNameA(name, sizeof(full), full, NULL);
    // Creating the file notified nobody. The rules look at the file system again when the edit's
    // text is set, here with the full path of the same file.
    SetText(h, IDC_DR_PATH, full);
    EXPECT_FALSE(Enabled(h, IDC_DR_T2)) << "the file the test made";
    char folder[MAX_PATH];
    // The current directory is a folder certain to exist. It turns T3 around while T2 stays
    // disabled, since EXISTS accepts files and folders alike.
    GetCurrentDirectoryA(sizeof(folder), folder);
    SetText(h, IDC_DR_PATH, folder);
    EXPECT_TRUE(Enabled(h, IDC_DR_T3)) << "a folder";
    EXPECT_FALSE(Enabled(h, IDC_DR_T2)) << "a folder exists too";
    SetText(h, IDC_DR_PATH, "");
    EXPECT_TRUE(Enabled(h, IDC_DR_T2)) << "an empty text names nothing";
    DeleteFileA(name);
}

TEST_F(RulesOnControls, ASixtyFifthRuleIsNotStored) {
    DATADIALOG d(IDD_GUITEST_RULES, (WINDOW *)NULL);
    ASSERT_TRUE(d.hWnd);
    // The same rule is added over and over: duplicates aren't merged, each takes an entry, and the
    // result 1 says that it was stored.
    for (int i = 0; i < DATADIALOG_MAXRULES; i++)
        ASSERT_EQ(1, d.AddOwnDisableItem(IDC_DR_T1, IDC_DR_A, DISABLEITEM_SET, ""));
    AssertRecorder reports;
    // The full table refuses the rule with 0 and one report. A different target is used so that
    // its effect, or the lack of it, can be seen below.
    EXPECT_EQ(0, d.AddOwnDisableItem(IDC_DR_T2, IDC_DR_A, DISABLEITEM_SET, ""));
    EXPECT_EQ(1u, reports.CountOf("this->DisableItemCount<ARRAYMAX(this->DisableItems)"));
    EXPECT_EQ(DATADIALOG_MAXRULES, d.OwnDisableItemCount);
    // A pass over the full table still works: T1 follows its rules, and T2 stays enabled because
    // its rule was never stored.
    SetChecked(d.hWnd, IDC_DR_A, 1);
    EXPECT_FALSE(Enabled(d.hWnd, IDC_DR_T1));
    EXPECT_TRUE(Enabled(d.hWnd, IDC_DR_T2));
}

// ---- the tabbed container --------------------------------------------------------------------

namespace {

// The container with the notifications it receives recorded, with the tab
// that is current when each arrives.
class TABSPROBE : public PROBE<DATADIALOGTABS> {
public:
    TABSPROBE(SEQUENCE *log) : PROBE<DATADIALOGTABS>(log, IDD_GUITEST_TABS, (WINDOW *)NULL, IDC_DT_TABS) {}
    // Logs before the base class handles the message, so the tab recorded is the one current on
    // arrival. lparam is tested first because the header is read through it.
    INT_PTR DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) override {
        if (msg == WM_NOTIFY && lparam && ((NMHDR *)lparam)->idFrom == IDC_DT_TABS)
            Log->Add("WM_NOTIFY(" + std::to_string((int)((NMHDR *)lparam)->code) + ") at tab " +
                     std::to_string(Tabs.GetCurrentTab()));
        return PROBE<DATADIALOGTABS>::DlgProc(msg, wparam, lparam);
    }
};

// Three pages: the first two with items, the third the plain data page.
struct SETTINGS {
    // The items get pointers to these values, and the container gets a pointer to the log. Members
    // are destroyed in reverse order, so both must stay declared before Box to outlive it.
    HASH Values;
    SEQUENCE Log;
    std::unique_ptr<TABSPROBE> Box;
    // Filled from the container's AddPage calls; an entry is NULL when its page could not be made.
    DATADIALOGPAGE *Page[3] = {};

    SETTINGS() {
        // The keys are entered before the address of any value is handed to an item.
        Values["Answer"] = "1";
        Values["Name"] = "Office";
        Values["Folder"] = "C:\\Calls";
        Values["Own"] = "own";
        Values["Third"] = "3";
        Box.reset(new TABSPROBE(&Log));
        Page[0] = Box->AddPageFromTemplate(IDD_GUITEST_TABPAGE1, "General");
        Page[1] = Box->AddPage(IDD_GUITEST_TABPAGE2, "Folders");
        Page[2] = Box->AddPageFromTemplate(IDD_GUITEST_DATAPAGE, "Third");
        // Stops before a missing page is used. The container then has no items either, and the
        // tests check a page before they go on.
        if (!Page[0] || !Page[1] || !Page[2])
            return;
        Page[0]->AddItem(new DATADIALOGCHECK(IDC_DT_CHECK, &Values["Answer"]));
        Page[0]->AddItem(new DATADIALOGENTRY(IDC_DT_NAME, &Values["Name"], 40));
        Page[1]->AddItem(new DATADIALOGENTRY(IDC_DT_FOLDER, &Values["Folder"], 200));
        Page[2]->AddItem(new DATADIALOGENTRY(IDC_DD_PAGEENTRY, &Values["Third"], 20));
        // Added to the container itself and not to a page. The distinction matters when the run
        // ends: Cancel still saves this item but not those of the pages.
        Box->AddItem(new DATADIALOGENTRY(IDC_DT_OWN, &Values["Own"], 20));
    }
    HWND Hwnd() const { return Box->hWnd; }
    int Current() { return Box->GetCurrentPage(); }
    // The index of the one page shown, -1 when none or several.
    int ShownPage() {
        // Looks at the pages' own style bits, so it also works before the container is shown. Two
        // visible pages give -1, which catches a page change that forgot to hide the page before.
        int shown = -1;
        for (int i = 0; i < 3; i++) {
            if (Shown(Page[i]->hWnd)) {
                if (shown >= 0)
                    return -1;
                shown = i;
            }
        }
        return shown;
    }
};

class Tabs : public GUITEST {};

// A push button's click as its dialog receives it.
void Press(HWND dialog, int id) {
    // Posted and not sent: the step that calls this returns first, and the modal loop handles the
    // command afterwards. Unlike Click, it doesn't touch the button's state.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// Handed to the step drivers as the way to end a modal run. It cancels the dialog found on this
// thread and does nothing if there is none.
void EndAnyDialog() {
    HWND d = FindDialogOfThread();
    if (d)
        Press(d, IDCANCEL);
}

} // namespace

TEST_F(Tabs, PagesAreAddedWithTheirTabs) {
    SETTINGS s;
    ASSERT_TRUE(s.Hwnd());
    ASSERT_TRUE(s.Page[2]);
    HWND tabs = GetDlgItem(s.Hwnd(), IDC_DT_TABS);
    EXPECT_EQ(3, s.Box->Tabs.GetItemCount());
    EXPECT_EQ(3, s.Box->PageCount);
    EXPECT_EQ(0, (int)SendMessageA(tabs, TCM_GETCURSEL, 0, 0)) << "the first page's tab at once";
    EXPECT_EQ(0, s.ShownPage()) << "later pages changed no selection";
    // Page index, tab index and the order of adding have to agree, because GetPage, GetPageWindow
    // and the tab selection are all used with the same number.
    for (int i = 0; i < 3; i++) {
        HWND page = s.Page[i]->hWnd;
        EXPECT_EQ(page, s.Box->Tabs.GetPageWindow(i));
        EXPECT_EQ(s.Page[i], s.Box->GetPage(i));
        EXPECT_EQ(i, s.Box->Pages[i].Tab);
        EXPECT_FALSE(GetWindowLongPtrA(page, GWL_STYLE) & WS_BORDER) << i;
        EXPECT_TRUE(GetWindowLongPtrA(page, GWL_STYLE) & WS_TABSTOP) << i;
        EXPECT_TRUE(GetWindowLongPtrA(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) << i;
        EXPECT_EQ(s.Box->SharedDisableItems, s.Page[i]->DisableItems) << "one rule table for every page";
    }
    EXPECT_NE(s.Box->SharedDisableItems, s.Box->DisableItems) << "the container's own items have their own";
    // The title was given as narrow text and is read back wide from the control, which checks the
    // conversion as well.
    wchar_t title[64] = L"";
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = 64;
    SendMessageW(tabs, TCM_GETITEMW, 1, (LPARAM)&item);
    EXPECT_STREQ(L"Folders", title);
    EXPECT_EQ("Folders", Text(s.Box->Pages[1].Title));

    // The program holds the manifest: check boxes and group boxes let the
    // tab's texture through, edits are left alone.
    HWND first = s.Page[0]->hWnd;
    EXPECT_TRUE(GetWindowLongPtrA(GetDlgItem(first, IDC_DT_CHECK), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    EXPECT_TRUE(GetWindowLongPtrA(GetDlgItem(first, IDC_DT_GROUP), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    EXPECT_FALSE(GetWindowLongPtrA(GetDlgItem(first, IDC_DT_NAME), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    EXPECT_FALSE(GetWindowLongPtrA(s.Page[1]->hWnd, GWL_STYLE) & WS_VISIBLE);

    // Outside the pages added: reported, nothing.
    AssertRecorder reports;
    // Three calls outside the range: one past the last page, a negative index and a selection far
    // beyond. Each gives one report, and the current page stays where it was.
    EXPECT_EQ(nullptr, s.Box->GetPage(3));
    EXPECT_EQ(nullptr, s.Box->GetPage(-1));
    s.Box->SelectPage(7);
    EXPECT_EQ(3u, reports.CountOf("index>=0 && index<this->Howmany"));
    EXPECT_EQ(0, s.Current());
}

TEST_F(Tabs, ATitleLongerThanATabHoldsIsCut) {
    DATADIALOGTABS box(IDD_GUITEST_TABS, NULL, IDC_DT_TABS);
    ASSERT_TRUE(box.hWnd);
    // The title has 300 characters and the buffer below room for 400, so a shorter result was cut
    // by the container and not by the reading.
    std::string longtitle(300, 'x');
    ASSERT_TRUE(box.AddPage(IDD_GUITEST_DATAPAGE, longtitle.c_str()));
    wchar_t title[400] = L"";
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = 400;
    SendMessageW(box.Tabs.hWnd, TCM_GETITEMW, 0, (LPARAM)&item);
    EXPECT_EQ((size_t)TABCONTROL_MAXTITLE, wcslen(title));
}

TEST_F(Tabs, AThirtyThirdPageIsNotStored) {
    DATADIALOGTABS box(IDD_GUITEST_TABS, NULL, IDC_DT_TABS);
    ASSERT_TRUE(box.hWnd);
    for (int i = 0; i < DATADIALOGPAGES_MAXPAGES; i++)
        ASSERT_TRUE(box.AddPage(IDD_GUITEST_DATAPAGE, std::to_string(i).c_str())) << i;
    AssertRecorder reports;
    // The tabs and pages must stay in step when the table is full: NULL comes back, one report is
    // made, and neither count grows.
    EXPECT_EQ(nullptr, box.AddPageFromTemplate(IDD_GUITEST_DATAPAGE, "33"));
    EXPECT_EQ(1u, reports.CountOf("this->Howmany < this->Max"));
    EXPECT_EQ(DATADIALOGPAGES_MAXPAGES, box.PageCount);
    EXPECT_EQ(DATADIALOGPAGES_MAXPAGES, box.Tabs.GetItemCount());
    // The page made for it went with it: only the pages added are children.
    int pages = 0;
    // Walks the direct children in Z order and counts those with the template's id, which is the
    // id the pages carry. A page window left behind by the refused call would make the count one
    // too high.
    for (HWND child = GetWindow(box.hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        pages += GetDlgCtrlID(child) == IDD_GUITEST_DATAPAGE;
    EXPECT_EQ(DATADIALOGPAGES_MAXPAGES, pages);
}

// A program's selection reaches the container as a click's does: both
// notifications, the second after the selection changed, and the page shows.
TEST_F(Tabs, SelectingByProgramNotifiesAsAClick) {
    SETTINGS s;
    ASSERT_TRUE(s.Page[2]);
    // Drops what was logged while the pages were added, so the sequence starts with the selection.
    s.Log.Clear();
    s.Box->SelectPage(1);
    // -552 is TCN_SELCHANGING, which arrives while tab 0 is still current; -551 is TCN_SELCHANGE,
    // with tab 1 current. The second is followed by OnControlEvent.
    ExpectSequence(s.Log, {"WM_NOTIFY(-552) at tab 0", "WM_NOTIFY(-551) at tab 1", "OnControlEvent(-551,1401,0)"},
                   "SelectPage(1)");
    EXPECT_EQ(1, s.Current());
    EXPECT_EQ(1, s.ShownPage());
    // The page fills the tab's display area, 2 pixels below its top.
    RECT area, page;
    GetWindowRect(s.Box->Tabs.hWnd, &area);
    // Both rectangles are brought into the container's client coordinates, two points each, so
    // that they can be compared. TCM_ADJUSTRECT with FALSE then shrinks the tab control's
    // rectangle to its display area.
    MapWindowPoints(NULL, s.Hwnd(), (POINT *)&area, 2);
    SendMessageA(s.Box->Tabs.hWnd, TCM_ADJUSTRECT, FALSE, (LPARAM)&area);
    GetWindowRect(s.Page[1]->hWnd, &page);
    MapWindowPoints(NULL, s.Hwnd(), (POINT *)&page, 2);
    EXPECT_EQ(area.left, page.left);
    EXPECT_EQ(area.top + 2, page.top);
    EXPECT_EQ(area.right, page.right);
    EXPECT_EQ(area.bottom, page.bottom);
    // GW_CHILD gives the child at the top of the Z order. Below the tab control, the page could be
    // covered by it.
    EXPECT_EQ(s.Page[1]->hWnd, GetWindow(s.Hwnd(), GW_CHILD)) << "raised to the top";
}

// Ctrl+Tab and Ctrl+Shift+Tab through the modal loop, wrapping both ways,
// also as WM_SYSKEYDOWN; the run starts on the page asked for.
TEST_F(Tabs, CtrlTabCyclesThePagesInAModalRun) {
    SETTINGS s;
    ASSERT_TRUE(s.Page[2]);
    HWND d = s.Hwnd();
    std::unique_ptr<SCOPEDKEYS> keys;
    std::vector<int> seen;
    // The old SCOPEDKEYS must go before the new one is made. A single reset with the new object
    // would construct it first, and the old one's destructor would then run over the keys just
    // set.
    auto key = [&](UINT msg, std::initializer_list<int> held) {
        keys.reset();   // the keys before, then the new ones
        keys.reset(new SCOPEDKEYS(held));
        HWND focus = GetFocus();
        // Posted, so that the key passes through the modal loop like a typed one. A WM_KEYDOWN
        // goes to the control with the focus, a WM_SYSKEYDOWN to the dialog itself.
        PostMessageA(msg == WM_KEYDOWN && focus ? focus : d, msg, VK_TAB, 0x000F0001);
    };
    STEPDRIVER steps(&EndAnyDialog);
    steps.Until("shown", [&] { return IsWindowVisible(d) != FALSE; })
        .Then("on the last page", [&] {
            seen.push_back(s.Current());
            EXPECT_EQ(2, s.ShownPage());
            // The focus starts on the container's own entry, outside tabs and pages: from there a
            // page change is expected to move it to the new page's first control.
            SetFocus(GetDlgItem(d, IDC_DT_OWN));
            key(WM_KEYDOWN, {VK_CONTROL});
        })
        .Until("wrapped to the first", [&] { return s.Current() != 2; })
        .Then("Ctrl+Shift+Tab", [&] {
            seen.push_back(s.Current());
            EXPECT_EQ(0, s.ShownPage());
            EXPECT_EQ(GetDlgItem(s.Page[0]->hWnd, IDC_DT_CHECK), GetFocus()) << "the page's first control";
            // Now the focus is on the tabs, the other case: the next page change must leave it
            // there.
            SetFocus(s.Box->Tabs.hWnd);
            key(WM_KEYDOWN, {VK_CONTROL, VK_SHIFT});
        })
        .Until("back to the last", [&] { return s.Current() != 0; })
        .Then("Ctrl+Tab as WM_SYSKEYDOWN", [&] {
            seen.push_back(s.Current());
            EXPECT_EQ(s.Box->Tabs.hWnd, GetFocus()) << "the tabs keep the focus they have";
            key(WM_SYSKEYDOWN, {VK_CONTROL});
        })
        .Until("the first again", [&] { return s.Current() != 2; })
        .Then("Ctrl+Shift+Tab as WM_SYSKEYDOWN", [&] {
            seen.push_back(s.Current());
            key(WM_SYSKEYDOWN, {VK_CONTROL, VK_SHIFT});
        })
        .Until("the last again", [&] { return s.Current() != 0; })
        .Then("Tab alone changes no page", [&] {
            seen.push_back(s.Current());
            // Ctrl and Shift are released first, or the Tab below would still count as a page
            // change.
            keys.reset();
            PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001);
        })
        .Then("OK", [&] {
            // There is no change to wait for here, so the page is simply read again in the step
            // after the key.
            seen.push_back(s.Current());
            EXPECT_EQ(2, s.ShownPage());
            Press(d, IDOK);
        });
    steps.Start();
    // Blocks until the last step presses OK, which is why the driver is started before. The
    // argument 2 is the page the run begins on.
    EXPECT_EQ(IDOK, s.Box->DoModal(2));
    keys.reset();
    EXPECT_TRUE(steps.Finished());
    // From page 2, Ctrl+Tab wraps to 0 and Ctrl+Shift+Tab back to 2; the WM_SYSKEYDOWN pair
    // repeats this, and the plain Tab adds another 2.
    EXPECT_EQ((std::vector<int>{2, 0, 2, 0, 2, 2}), seen);
}

// OK saves the pages and the own items; Cancel only the own items; the close
// box cancels, or with CloseSaves ends with 1 and saves.
TEST_F(Tabs, HowTheRunEndsDecidesWhatIsSaved) {
    struct CASE {
        const char *What;
        int CloseSaves;
        UINT Message;
        WPARAM Id;
        // What DoModal returns. Cancelling gives 0 and not IDCANCEL.
        int Code;
        // The stored values after the run: Name belongs to an item of the first page, Own to one
        // of the container.
        const char *Name, *Own;
    };
    // The Cancel case with CloseSaves shows that the setting concerns the close box alone: the
    // button still discards the page's change, while WM_CLOSE now saves "Home" and returns 1.
    const CASE cases[] = {
        {"OK", 0, WM_COMMAND, IDOK, IDOK, "Home", "changed"},
        {"Cancel", 0, WM_COMMAND, IDCANCEL, 0, "Office", "changed"},
        {"Cancel with CloseSaves", 1, WM_COMMAND, IDCANCEL, 0, "Office", "changed"},
        {"close box", 0, WM_CLOSE, 0, 0, "Office", "changed"},
        {"close box with CloseSaves", 1, WM_CLOSE, 0, 1, "Home", "changed"},
    };
    for (const CASE &c : cases) {
        // New values and a new container for each case, as a run changes both.
        SETTINGS s;
        ASSERT_TRUE(s.Page[2]);
        s.Box->SetCloseSaves(c.CloseSaves);
        HWND d = s.Hwnd();
        STEPDRIVER steps(&EndAnyDialog);
        steps.Until("shown", [&] { return IsWindowVisible(d) != FALSE; })
            .Then("edit and end", [&] {
                // The page was filled from the stored value before it is edited, so "Office"
                // afterwards means that the edit was discarded.
                EXPECT_EQ("Office", Text(CONTROL(s.Page[0]->hWnd, IDC_DT_NAME).GetText())) << c.What;
                SetText(s.Page[0]->hWnd, IDC_DT_NAME, "Home");
                SetText(d, IDC_DT_OWN, "changed");
                if (c.Message == WM_COMMAND)
                    Press(d, (int)c.Id);
                else
                    PostMessageA(d, c.Message, c.Id, 0);
            });
        steps.Start();
        EXPECT_EQ(c.Code, s.Box->DoModal(0)) << c.What;
        EXPECT_TRUE(steps.Finished()) << c.What;
        EXPECT_EQ(c.Name, Text(s.Values["Name"])) << c.What;
        EXPECT_EQ(c.Own, Text(s.Values["Own"])) << c.What;
        // The folder is never edited and must come through every kind of ending unchanged.
        EXPECT_EQ("C:\\Calls", Text(s.Values["Folder"])) << c.What;
    }
}

// A rule on the second page whose source is on the first: the shared table.
TEST_F(Tabs, ARuleAcrossPages) {
    SETTINGS s;
    ASSERT_TRUE(s.Page[2]);
    HWND first = s.Page[0]->hWnd, second = s.Page[1]->hWnd;
    // The target dialog is NULL, yet the rule acts on the control of the page it is called on. The
    // source is on another page and so needs its window named.
    s.Page[1]->AddDisableItem(NULL, IDC_DT_BROWSE, first, IDC_DT_CHECK, DISABLEITEM_NOTSET, "");
    s.Page[1]->AddDisableItem(NULL, IDC_DT_FOLDER, first, IDC_DT_CHECK, DISABLEITEM_NOTSET | DISABLEITEM_HIDE, "");
    EXPECT_EQ(2, s.Box->SharedDisableItemCount);
    HWND d = s.Hwnd();
    // Set inside the step and checked after the run; starting as false, it also fails the test if
    // that step never ran.
    bool filled = false;
    STEPDRIVER steps(&EndAnyDialog);
    steps.Until("shown", [&] { return IsWindowVisible(d) != FALSE; })
        .Then("filled: Answer is 1", [&] {
            filled = Enabled(second, IDC_DT_BROWSE) && Shown(second, IDC_DT_FOLDER);
            // Answer was "1", so this click unchecks the box. NOTSET then holds for both rules:
            // the button is disabled and the folder entry hidden, although their page isn't the
            // one shown.
            Click(first, IDC_DT_CHECK);
        })
        .Then("unchecked on the first page", [&] {
            EXPECT_FALSE(Enabled(second, IDC_DT_BROWSE));
            EXPECT_FALSE(Shown(second, IDC_DT_FOLDER));
            // Brings the ruled page to the front for the picture, then returns to the page with
            // the check box.
            s.Box->SelectPage(1);
            SaveScreenshot(d, "datadialogtabs_rule_across_pages");
            s.Box->SelectPage(0);
            Click(first, IDC_DT_CHECK);
        })
        .Then("checked again", [&] {
            EXPECT_TRUE(Enabled(second, IDC_DT_BROWSE));
            EXPECT_TRUE(Shown(second, IDC_DT_FOLDER));
            SaveScreenshot(d, "datadialogtabs_general");
            Press(d, IDOK);
        });
    steps.Start();
    EXPECT_EQ(IDOK, s.Box->DoModal(0));
    EXPECT_TRUE(filled) << "the first page's check box ruled the second while filling";
    // Unchecked once and checked again, the box is saved with the value it began with.
    EXPECT_EQ("1", Text(s.Values["Answer"]));
}

// Help while a page is shown looks up that page's topic first.
TEST_F(Tabs, HelpShowsTheCurrentPagesTopic) {
    // Static because the member functions of a local class can't use the automatic variables of
    // the test around it.
    static std::vector<std::string> shown;
    struct RECORDER {
        static void *Html(void *, const char *file, unsigned int command, uintptr_t data) {
            // Topics are recorded in the order asked for; other commands leave no trace in the
            // list.
            if (command == HELPFILE_HH_DISPLAY_TOPIC)
                shown.push_back(file ? file : "");
            // The caller passes the address of a cookie with this command; it gets a nonzero one,
            // as from a help system that started.
            if (command == HELPFILE_HH_INITIALIZE)
                *(uint32_t *)data = 1;
            // NULL for the pretranslate command means that the message wasn't consumed, so the
            // modal loop goes on dispatching it. Anything else would swallow the dialog's input.
            return command == HELPFILE_HH_PRETRANSLATEMESSAGE ? NULL : (void *)1;
        }
        static int WinHelp(void *, const char *, unsigned int, uintptr_t) { return 1; }
    };
    // A copy of the functions in use with two of them replaced; the rest keep working as before.
    // It must live until the earlier set is put back below.
    HELPFILESYSTEM system = *HELPFILE::SystemFunctions();
    system.HtmlHelp = &RECORDER::Html;
    system.WinHelp = &RECORDER::WinHelp;
    const HELPFILESYSTEM *before = HELPFILE::UseSystem(&system);
    { std::ofstream("Tabs.chm") << "help"; }
    { std::ofstream("Tabs.chmids") << "IDH_CONTAINER=121\nIDH_FOLDERS=123\n"; }
    HELPFILE::Instance()->SetFilename("Tabs.chm", 1);
    // Drops whatever choosing the file may have recorded, so the list holds the topics of the run
    // alone.
    shown.clear();
    {
        SETTINGS s;
        ASSERT_TRUE(s.Page[2]);
        HWND d = s.Hwnd();
        STEPDRIVER steps(&EndAnyDialog);
        steps.Until("shown", [&] { return IsWindowVisible(d) != FALSE; })
            .Then("Help on the folders page", [&] { Click(d, IDHELP); })
            .Then("Help on the third page", [&] {
                // The page changes before the click, and Help must go by the page current at that
                // moment.
                s.Box->SelectPage(2);
                Click(d, IDHELP);
            })
            .Then("OK", [&] { Press(d, IDOK); });
        steps.Start();
        // Starts on page 1, the folders page, so the first Help click needs no page change.
        EXPECT_EQ(IDOK, s.Box->DoModal(1));
        EXPECT_TRUE(steps.Finished());
    }
    // Released while the recorder is still installed, so any call made on the way out reaches it
    // and not the real help system.
    HELPFILE::Release();
    HELPFILE::UseSystem(before);
    DeleteFileA("Tabs.chm");
    DeleteFileA("Tabs.chmids");
    // Topic 123 is the number given for IDH_FOLDERS and comes from the second page. The third page
    // has no topic of its own, so 121, the number of IDH_CONTAINER, is shown instead.
    EXPECT_EQ((std::vector<std::string>{"Tabs.chm::html/topic-123.html", "Tabs.chm::html/topic-121.html"}), shown)
        << "the page's topic, then (the third page has none) its container's";
}
