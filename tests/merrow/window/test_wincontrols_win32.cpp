// The control kinds on the controls dialog of the GUI test language module
// (the notifications that the setters send as a user's click would, the
// list and combo boxes, the up-down control's ranges, the push button's
// default, shield and icon, replacing a placeholder), menus shown as pop-ups
// and driven from inside their own loop, and the icons of windows and buttons.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "tests/merrow/window/controls/controlsres.h"
#include "frameworkres.h"
#include "guilang.h"
#include "guitest.h"
#include "merrow/base/winapp.h"
#include "merrow/window/wincontrols.h"
#include "merrow/window/window.h"

namespace {

// A probe takes the SEQUENCE for its records as the first argument, before those of the window
// itself. Its Results map sets what a named handler answers.
typedef PROBE<DIALOG> PROBEDIALOG;
typedef PROBE<WINDOW> PROBEWINDOW;

// The buffer starts out empty, so a window without a text, or a failed call, gives an empty
// string.
std::string Text(HWND hwnd) {
    char buffer[256] = "";
    GetWindowTextA(hwnd, buffer, sizeof(buffer));
    return buffer;
}

// LB_GETTEXT and CB_GETLBTEXT are not told the buffer's size, so the items read here must stay
// below 256 characters. A bad index leaves the buffer empty. The combo box has message numbers of
// its own, hence the flag.
std::wstring ListTextW(HWND list, int index, bool listbox = true) {
    wchar_t buffer[256] = L"";
    SendMessageW(list, listbox ? LB_GETTEXT : CB_GETLBTEXT, index, (LPARAM)buffer);
    return buffer;
}

int ListCount(HWND list, bool listbox = true) { return (int)SendMessageA(list, listbox ? LB_GETCOUNT : CB_GETCOUNT, 0, 0); }

// These build the line that a WINDOWRECORDER is expected to log. WM_COMMAND lines are spelled out
// by hand in the accelerator test instead, as they carry the command and the notification code.
std::string Sent(UINT msg) { return "sent " + MessageText(msg, 0, 0); }
std::string Posted(UINT msg) { return "posted " + MessageText(msg, 0, 0); }

// The controls dialog, shown modeless; its handlers recorded.
class Controls : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        Dialog.reset(new PROBEDIALOG(&Log, IDD_GUITEST_CONTROLS, (HWND)NULL));
        ASSERT_TRUE(Dialog->hWnd);
        // A click on a push button would end the dialog.
        Dialog->Results["OnPushbutton"] = 1;
        // Showing the dialog and serving its messages makes handlers run that no test asks about.
        // The log is emptied last, so each test starts from nothing.
        Dialog->Show(SW_SHOWNORMAL);
        DrainMessages();
        Log.Clear();
    }
    // The dialog goes before the base class cleans up. The probe writes to Log, so it must not
    // outlive that either.
    void TearDown() override {
        Dialog.reset();
        GUITEST::TearDown();
    }
    HWND Item(int id) { return GetDlgItem(Dialog->hWnd, id); }
    HWND D() { return Dialog->hWnd; }

    // Declared before Dialog and so destroyed after it: the probe holds a pointer to this log for
    // as long as it lives.
    SEQUENCE Log;
    std::unique_ptr<PROBEDIALOG> Dialog;
};

} // namespace

// ---- controls -----------------------------------------------------------------------------------

TEST_F(Controls, SettersReachTheParentAsAUsersClickWould) {
    // Act goes through the wrapper, State asks the system directly, so a setter that only sends
    // the notification fails as well as one that only changes the control. The first number of an
    // OnControlEvent is the notification code: 0 for BN_CLICKED, 1 for a changed selection in a
    // list or combo box. The second is the control's id.
    struct ROW {
        const char *What;
        std::function<void(HWND)> Act;
        std::string Event;
        std::function<bool(HWND)> State;
    } rows[] = {
        {"check box on", [](HWND d) { CHECKBOX(d, IDC_CT_CHECK).SetCheck(BST_CHECKED); }, "OnControlEvent(0,30,0)",
         [](HWND d) { return IsDlgButtonChecked(d, IDC_CT_CHECK) == BST_CHECKED; }},
        {"check box inverted", [](HWND d) { CHECKBOX(d, IDC_CT_CHECK).SetCheckInverted(TRUE); },
         "OnControlEvent(0,30,0)", [](HWND d) { return IsDlgButtonChecked(d, IDC_CT_CHECK) == BST_UNCHECKED; }},
        {"three-state box", [](HWND d) { CHECKBOX(d, IDC_CT_3STATE).SetCheck(BST_INDETERMINATE); },
         "OnControlEvent(0,46,0)", [](HWND d) { return CONTROL(d, IDC_CT_3STATE).GetCheck() == BST_INDETERMINATE; }},
        {"radio button", [](HWND d) { RADIOBUTTON(d, IDC_CT_RADIO2).SetCheck(BST_CHECKED); },
         "OnControlEvent(0,32,0)", [](HWND d) { return IsDlgButtonChecked(d, IDC_CT_RADIO2) == BST_CHECKED; }},
        {"list box select", [](HWND d) { LISTBOX(d, IDC_CT_LIST).Select(1, TRUE); }, "OnControlEvent(1,36,0)",
         [](HWND d) { return SendDlgItemMessageA(d, IDC_CT_LIST, LB_GETCURSEL, 0, 0) == 1; }},
        {"list box clear", [](HWND d) { LISTBOX(d, IDC_CT_LIST).Select(1, FALSE); }, "OnControlEvent(1,36,0)",
         [](HWND d) { return SendDlgItemMessageA(d, IDC_CT_LIST, LB_GETCURSEL, 0, 0) == LB_ERR; }},
        {"multi list select", [](HWND d) { LISTBOX(d, IDC_CT_MULTILIST).Select(2, TRUE); }, "OnControlEvent(1,37,0)",
         [](HWND d) { return SendDlgItemMessageA(d, IDC_CT_MULTILIST, LB_GETSEL, 2, 0) > 0; }},
        {"multi list clear", [](HWND d) { LISTBOX(d, IDC_CT_MULTILIST).Select(2, FALSE); }, "OnControlEvent(1,37,0)",
         [](HWND d) { return SendDlgItemMessageA(d, IDC_CT_MULTILIST, LB_GETSEL, 2, 0) == 0; }},
        {"drop-down list select", [](HWND d) { DROPDOWNLIST(d, IDC_CT_DROPLIST).Select(2, TRUE); },
         "OnControlEvent(1,39,0)", [](HWND d) { return SendDlgItemMessageA(d, IDC_CT_DROPLIST, CB_GETCURSEL, 0, 0) == 2; }},
        {"drop-down list clear", [](HWND d) { DROPDOWNLIST(d, IDC_CT_DROPLIST).Select(2, FALSE); },
         "OnControlEvent(1,39,0)", [](HWND d) { return SendDlgItemMessageA(d, IDC_CT_DROPLIST, CB_GETCURSEL, 0, 0) == CB_ERR; }},
        {"push button click", [](HWND d) { PUSHBUTTON(d, IDC_CT_BUTTON).Click(); }, "OnPushbutton(42)",
         [](HWND) { return true; }},
    };
    // The rows below select by index and need items to select. An index of -1 appends them.
    for (int id : {IDC_CT_LIST, IDC_CT_MULTILIST})
        LISTBOX(D(), id).AddStrings("zero|one|two", "|", -1);
    DROPDOWNLIST(D(), IDC_CT_DROPLIST).AddStrings("zero|one|two", "|", -1);
    // The order of the rows matters: inverting expects the check box left on by the row before it,
    // and each clearing row takes back the selection made just before.
    for (const ROW &row : rows) {
        Log.Clear();
        row.Act(D());
        // The whole log has to match, so a setter that notifies twice fails too.
        ExpectSequence(Log, {row.Event}, row.What);
        EXPECT_TRUE(row.State(D())) << row.What;
    }
}

TEST_F(Controls, ClassTestsAndAttaching) {
    struct ROW {
        int Id;
        bool PushButton, DropdownList, DropdownCombo;
    } rows[] = {
        {IDC_CT_BUTTON, true, false, false}, {IDOK, true, false, false},
        {IDC_CT_CHECK, false, false, false}, {IDC_CT_3STATE, false, false, false},
        {IDC_CT_GROUP, false, false, false}, {IDC_CT_RADIO1, false, false, false},
        {IDC_CT_DROPLIST, false, true, false}, {IDC_CT_DROPCOMBO, false, false, true},
        {IDC_CT_LIST, false, false, false},
    };
    for (const ROW &r : rows) {
        // The double negation brings a BOOL, which may be any non-zero value, down to the bool of
        // the table.
        CONTROL c(D(), r.Id);
        EXPECT_EQ(r.PushButton, !!c.IsPushButton()) << r.Id;
        EXPECT_EQ(r.DropdownList, !!c.IsDropdownList()) << r.Id;
        EXPECT_EQ(r.DropdownCombo, !!c.IsDropdownCombo()) << r.Id;
        EXPECT_EQ(r.Id, c.Id);
        // An attached wrapper does not own its control, so the dialog keeps its items when c ends
        // with each turn of the loop.
        EXPECT_EQ(0, c.AutoDestroy);
    }
    // The class name is compared without regard to case, and one match among the listed button
    // types is enough. Types are values in the low four bits, not flags: BS_AUTOCHECKBOX is 3 and
    // BS_DEFPUSHBUTTON is 1, so testing single bits would confuse them.
    EXPECT_TRUE(CONTROL(D(), IDC_CT_CHECK).IsClass("BUTTON", BS_AUTOCHECKBOX, BS_CHECKBOX));
    EXPECT_FALSE(CONTROL(D(), IDC_CT_CHECK).IsClass("Button", BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_USERBUTTON));
    // With no types listed the class name alone decides.
    EXPECT_TRUE(CONTROL(D(), IDC_CT_LIST).IsClass("listbox"));
    EXPECT_FALSE(CONTROL(D(), IDC_CT_LIST).IsClass("ComboBox"));

    // Id -1: the first argument is the control itself.
    CONTROL self(Item(IDC_CT_EDIT), -1);
    EXPECT_EQ(Item(IDC_CT_EDIT), self.hWnd);
    EXPECT_EQ(IDC_CT_EDIT, self.Id);
    // A missing item: a wrapper of nothing, whose operations fail quietly.
    CONTROL missing(D(), 999);
    EXPECT_EQ(NULL, missing.hWnd);
    // The attempt on no window gives 0, the same answer as an unchecked box.
    EXPECT_EQ(0, missing.GetCheck());
    {
        // The two wrappers of the wrong kind report one assertion each. The missing item reports
        // none, since the condition lets an invalid wrapper through, which makes two in all.
        // CountOf looks for the text of the condition, so rewording it in the class means changing
        // it here.
        AssertRecorder asserts;
        DROPDOWNLIST wrong(D(), IDC_CT_DROPCOMBO);
        DROPDOWNCOMBO wrong2(D(), IDC_CT_DROPLIST);
        DROPDOWNLIST none(D(), 999);
        DROPDOWNLIST right(D(), IDC_CT_DROPLIST);
        DROPDOWNCOMBO right2(D(), IDC_CT_DROPCOMBO);
        EXPECT_EQ(1u, asserts.CountOf("this->IsDropdownList() || !this->IsValid()"));
        EXPECT_EQ(1u, asserts.CountOf("this->IsDropdownCombo() || !this->IsValid()"));
        EXPECT_EQ(2u, asserts.Count());
        EXPECT_EQ(0, right.IsListBox);
    }
    // The dispatcher's wrappers: a scroll bar attached by parent and id.
    SCROLLBAR bar(D(), IDC_CT_SLIDER);
    EXPECT_EQ(Item(IDC_CT_SLIDER), bar.hWnd);
}

TEST_F(Controls, ListAndComboBoxes) {
    LISTBOX list(D(), IDC_CT_LIST);
    // The flag tells the shared list code whether the control takes list box or combo box
    // messages, whose numbers differ.
    EXPECT_EQ(1, list.IsListBox);
    list.AddString("x");
    list.AddString("y");
    // Three fields at 2, 3 and 4.
    list.AddStrings("a;b;c", ";", 2);
    ASSERT_EQ(5, ListCount(list.hWnd));
    const wchar_t *expected[] = {L"x", L"y", L"a", L"b", L"c"};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(expected[i], ListTextW(list.hWnd, i)) << i;
    // Inserted in front; text of the system code page arrives as Unicode.
    list.InsertString("Gr\xfc\xdf" "e", 0);
    // The literal is split before the e because a hex escape would swallow that letter as another
    // digit. The comparison needs a system code page in which FC and DF are these two letters,
    // such as 1252.
    EXPECT_EQ(L"Gr\u00fc\u00dfe", ListTextW(list.hWnd, 0));
    EXPECT_EQ(std::string("Gr\xfc\xdf" "e"), list.GetItemText(0).Buffer);
    // This letter is missing from the Western code pages, so it would be lost on a detour through
    // 8-bit text. It is appended behind six items and so gets index 6.
    list.InsertStringWide(L"\u0416", -1);
    EXPECT_EQ(L"\u0416", ListTextW(list.hWnd, 6));
    // The search ignores case and finds "b". The one item inserted in front has moved it from 3 to
    // 4.
    EXPECT_EQ(4, (int)list.FindString("B"));
    // No selection: no text; the selected item's text with -1.
    EXPECT_EQ(-1, list.GetSelection(0));
    EXPECT_STREQ("", list.GetItemText(-1).Buffer);
    list.Select(3, TRUE);
    EXPECT_STREQ("a", list.GetItemText(-1).Buffer);
    // The argument counts the selected items, not the rows: 0 asks for the first selected one and
    // -1 comes back when there are no more. A single-selection list has at most one.
    EXPECT_EQ(3, list.GetSelection(0));
    EXPECT_EQ(-1, list.GetSelection(1));
    // An index past the end gives an empty text, not an error to handle.
    EXPECT_STREQ("", list.GetItemText(40).Buffer);
    list.DeleteString(0);
    EXPECT_EQ(6, ListCount(list.hWnd));
    list.Clear();
    EXPECT_EQ(0, ListCount(list.hWnd));
    // Empty fields count; a missing one ends the list.
    list.AddStrings("p;;q", ";", -1);
    EXPECT_EQ(3, ListCount(list.hWnd));

    LISTBOX multi(D(), IDC_CT_MULTILIST);
    multi.AddStrings("0|1|2|3", "|", -1);
    multi.Select(0, TRUE);
    multi.Select(2, TRUE);
    // Asking with 0, 1, 2 and so on until -1 comes back walks the selection: rows 0 and 2 here.
    EXPECT_EQ(0, multi.GetSelection(0));
    EXPECT_EQ(2, multi.GetSelection(1));
    EXPECT_EQ(-1, multi.GetSelection(2));

    DROPDOWNLIST combo(D(), IDC_CT_DROPLIST);
    combo.AddStrings("r,s,t", ",", -1);
    // The item in front moves r, s and t to 1, 2 and 3, which the checks below count on.
    combo.InsertString("first", 0);
    EXPECT_EQ(L"first", ListTextW(combo.hWnd, 0, false));
    combo.Select(1, TRUE);
    EXPECT_EQ(1, combo.GetSelection(0));
    EXPECT_EQ(-1, combo.GetSelection(1));
    EXPECT_STREQ("r", combo.GetItemText(-1).Buffer);
    EXPECT_EQ(3, (int)combo.FindString("t"));
    combo.DeleteString(0);
    EXPECT_EQ(3, ListCount(combo.hWnd, false));
    combo.Clear();
    EXPECT_EQ(0, ListCount(combo.hWnd, false));

    // An owner-drawn list without strings keeps the caller's 8-bit pointer.
    static const char kOwned[] = "owner \xe4";
    // Without LBS_HASSTRINGS the list box stores the pointer value itself and copies nothing, so
    // the text has to live as long as the item. That is why it is static.
    LISTBOX owner(D(), IDC_CT_OWNERLIST);
    int index = (int)owner.AddString(kOwned);
    ASSERT_GE(index, 0);
    // The address is compared, not the characters. If the wrapper converted the text to Unicode
    // first, the list would hold a pointer to a temporary copy.
    EXPECT_EQ((LRESULT)kOwned, SendMessageA(owner.hWnd, LB_GETITEMDATA, index, 0));
    // Reading such an item's "text" gives its data, never more than fits.
    STRING data = owner.GetItemText(index);
    // What the buffer holds is the item's data and no readable text, so just its presence is
    // checked.
    EXPECT_TRUE(data.Buffer != NULL);
}

TEST_F(Controls, EntryFieldAndSlider) {
    ENTRYFIELD edit(D(), IDC_CT_EDIT);
    // The limit binds what a user types. Text set by the program may be longer, as the six letters
    // below are.
    edit.SetLimit(5);
    EXPECT_EQ(5, (int)SendMessageA(edit.hWnd, EM_GETLIMITTEXT, 0, 0));
    edit.SetText("abcdef");
    edit.SetSelection(1, 3);
    DWORD start = 0, end = 0;
    SendMessageA(edit.hWnd, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(1u, start);
    EXPECT_EQ(3u, end);
    // Set goes through the wrapper and Bit is the edit style that has to follow it.
    struct STYLEROW {
        const char *What;
        std::function<void(BOOL)> Set;
        LONG_PTR Bit;
    } styles[] = {
        {"numeric", [&](BOOL on) { edit.SetNumeric(on); }, ES_NUMBER},
        {"read-only", [&](BOOL on) { edit.SetReadOnly(on); }, ES_READONLY},
        {"want return", [&](BOOL on) { edit.SetWantReturn(on); }, ES_WANTRETURN},
    };
    // Both directions are checked, since a setter that can add its bit but not take it away would
    // pass the first half.
    for (const STYLEROW &s : styles) {
        s.Set(TRUE);
        EXPECT_TRUE(GetWindowLongPtrA(edit.hWnd, GWL_STYLE) & s.Bit) << s.What;
        s.Set(FALSE);
        EXPECT_FALSE(GetWindowLongPtrA(edit.hWnd, GWL_STYLE) & s.Bit) << s.What;
    }

    SLIDER slider(D(), IDC_CT_SLIDER);
    slider.SetRange(10, 90, TRUE);
    EXPECT_EQ(10, (int)SendMessageA(slider.hWnd, TBM_GETRANGEMIN, 0, 0));
    EXPECT_EQ(90, (int)SendMessageA(slider.hWnd, TBM_GETRANGEMAX, 0, 0));
    slider.SetPos(40, TRUE);
    EXPECT_EQ(40, (int)SendMessageA(slider.hWnd, TBM_GETPOS, 0, 0));
    slider.SetTicFreq(20);
    // A selection is made first so that clearing has something to do. Equal start and end mean an
    // empty selection.
    SendMessageA(slider.hWnd, TBM_SETSEL, FALSE, MAKELPARAM(20, 60));
    slider.ClearSel(TRUE);
    EXPECT_EQ(SendMessageA(slider.hWnd, TBM_GETSELSTART, 0, 0), SendMessageA(slider.hWnd, TBM_GETSELEND, 0, 0));
}

TEST_F(Controls, SpinButtonRanges) {
    // The control is created here and tied to a buddy, the edit field that shows its number. It
    // therefore belongs to the object, unlike a wrapper attached to a dialog item.
    SPINBUTTON spin(D(), IDC_CT_SPIN, IDC_CT_SPINBUDDY, 0, 0);
    ASSERT_TRUE(spin.hWnd);
    EXPECT_EQ(1, spin.AutoDestroy);
    EXPECT_EQ(Item(IDC_CT_SPINBUDDY), (HWND)SendMessageA(spin.hWnd, UDM_GETBUDDY, 0, 0));
    EXPECT_TRUE(IsWindowVisible(spin.hWnd));
    LONG_PTR style = GetWindowLongPtrA(spin.hWnd, GWL_STYLE);
    EXPECT_EQ((LONG_PTR)(UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS),
              style & (UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS));
    // Limit is the text limit the buddy field gets: the length of the longest value, minus sign
    // included. 0..100 needs 3 characters, -40000..5 needs 6.
    struct ROW {
        int Low, High;
        int Limit;
        int ExpectLow, ExpectHigh;
        bool Wide;
    } rows[] = {
        {0, 100, 3, 0, 100, false},
        {-50, 10, 3, 0 - 50, 10, false},
        {100, 0, 3, 0, 100, false},           // swapped
        {0, 100000, 6, 0, 100000, true},      // beyond 16 bits
        {-40000, 5, 6, -40000, 5, true},
        // Every value of the range fits: -500 needs four characters.
        {-500, 10, 4, -500, 10, false},
    };
    SEQUENCE sent;
    // Both range messages are recorded, so the row can tell which one SetRange chose and that it
    // sent just one.
    WINDOWRECORDER rec(spin.hWnd, &sent, {UDM_SETRANGE, UDM_SETRANGE32});
    for (const ROW &r : rows) {
        sent.Clear();
        spin.SetRange(r.Low, r.High);
        // The 32-bit query answers for a range set by either message.
        int lo = 0, hi = 0;
        SendMessageA(spin.hWnd, UDM_GETRANGE32, (WPARAM)&lo, (LPARAM)&hi);
        EXPECT_EQ(r.ExpectLow, lo) << r.Low << ".." << r.High;
        EXPECT_EQ(r.ExpectHigh, hi) << r.Low << ".." << r.High;
        EXPECT_EQ(r.Limit, (int)SendDlgItemMessageA(D(), IDC_CT_SPINBUDDY, EM_GETLIMITTEXT, 0, 0))
            << r.Low << ".." << r.High;
        // The 16-bit message serves as long as both bounds fit a signed 16-bit number. 100000 and
        // -40000 do not and take the 32-bit one.
        ExpectSequence(sent, {r.Wide ? Sent(UDM_SETRANGE32) : Sent(UDM_SETRANGE)}, "range messages");
    }
    spin.SetRange(-100, 200000);
    // 150000 does not fit into 16 bits: cut down it would read back as 150000 - 2 * 65536 = 18928.
    // The -77 shows in the same way that the sign survives.
    for (int value : {0, 42, -77, 150000}) {
        AssertRecorder asserts;
        spin.SetPos(value);
        EXPECT_EQ(value, spin.GetPos());
        EXPECT_EQ(0u, asserts.Count()) << value;
    }
    HWND hwnd = spin.hWnd;
    {
        // The inner scope ends the object before the last check. Its handle is copied out first,
        // as the object is gone by then.
        SPINBUTTON owned(D(), IDC_CT_SPIN + 1, IDC_CT_EDIT, 0, 0);
        hwnd = owned.hWnd;
        EXPECT_TRUE(IsWindow(hwnd));
    }
    EXPECT_FALSE(IsWindow(hwnd)) << "a created control goes with its object";
}

TEST_F(Controls, PushButtonDefaultShieldAndIcon) {
    SEQUENCE posted;
    // DM_SETDEFID goes to the dialog, not to the button, so the dialog is the window to watch.
    WINDOWRECORDER rec(D(), &posted, {DM_SETDEFID});
    PUSHBUTTON button(D(), IDC_CT_BUTTON);
    EXPECT_EQ(1, button.SetDefault(TRUE));
    // The button type is a number in the low four bits, which the mask cuts out.
    EXPECT_EQ((LONG_PTR)BS_DEFPUSHBUTTON, GetWindowLongPtrA(button.hWnd, GWL_STYLE) & 0xF);
    // Already the default: nothing is sent or posted.
    EXPECT_EQ(1, button.SetDefault(TRUE));
    DrainMessages();
    // The message is posted, so it shows up only after the queue has been drained. One record for
    // two calls proves that the second did nothing.
    ExpectSequence(posted, {Posted(DM_SETDEFID)}, "DM_SETDEFID");
    // The high word of the answer holds a flag, and the low word is the id.
    EXPECT_EQ(IDC_CT_BUTTON, LOWORD(SendMessageA(D(), DM_GETDEFID, 0, 0)));
    EXPECT_EQ(1, button.SetDefault(FALSE));
    EXPECT_EQ((LONG_PTR)BS_PUSHBUTTON, GetWindowLongPtrA(button.hWnd, GWL_STYLE) & 0xF);
    EXPECT_EQ(1, button.SetDefault(FALSE));
    DrainMessages();
    // Still the single record from the start: taking the default style away posts nothing, the
    // first time or the second.
    EXPECT_EQ(1u, posted.Get().size());

    PUSHBUTTON shield(D(), IDC_CT_SHIELD);
    // The shield puts one space in front of the text. Setting it twice must not add a second
    // space, and clearing it must give back the very text from before.
    shield.SetShield(TRUE);
    EXPECT_EQ(" OK", Text(shield.hWnd));
    shield.SetShield(TRUE);
    EXPECT_EQ(" OK", Text(shield.hWnd));
    shield.SetShield(FALSE);
    EXPECT_EQ("OK", Text(shield.hWnd));

    HWND hwnd;
    {
        PUSHBUTTON iconic(D(), IDC_CT_BUTTON);
        HICON icon = (HICON)LoadImageA((HINSTANCE)ARVEXAPP::GetResourceModule(),
                                       MAKEINTRESOURCEA(IDI_FRAMEWORK_CHECKED), IMAGE_ICON, 16, 16, 0);
        ASSERT_TRUE(icon);
        // The image list keeps a copy of the icon, so the test may destroy its own handle before
        // the object ends.
        EXPECT_EQ(1, iconic.SetIcon(icon));
        ASSERT_TRUE(iconic.ImageList);
        EXPECT_EQ(1, ImageList_GetImageCount(iconic.ImageList));
        int cx = 0, cy = 0;
        ImageList_GetIconSize(iconic.ImageList, &cx, &cy);
        EXPECT_EQ(16, cx);
        EXPECT_EQ(16, cy);
        // Asked of the button itself, since the wrapper's ImageList member alone would not show
        // that the button has it.
        BUTTON_IMAGELIST bil = {};
        ASSERT_TRUE(SendMessageA(iconic.hWnd, BCM_GETIMAGELIST, 0, (LPARAM)&bil));
        EXPECT_EQ(iconic.ImageList, bil.himl);
        EXPECT_EQ(2, (int)bil.margin.left);
        EXPECT_EQ(1, (int)bil.margin.top);
        EXPECT_EQ(4, (int)bil.margin.right);
        EXPECT_EQ(0, (int)bil.margin.bottom);
        EXPECT_EQ((UINT)BUTTON_IMAGELIST_ALIGN_LEFT, bil.uAlign);
        SaveScreenshot(D(), "controls_button_icon");
        DestroyIcon(icon);
        // Kept for the check after the scope: the button is an item of the dialog and outlives the
        // wrapper.
        hwnd = iconic.hWnd;
    }
    // The list went with the object: the button no longer points at it.
    BUTTON_IMAGELIST after = {};
    SendMessageA(hwnd, BCM_GETIMAGELIST, 0, (LPARAM)&after);
    // The object has to take its list off the button before destroying it. Otherwise the button
    // would go on drawing from a dead handle.
    EXPECT_EQ(NULL, after.himl);

    // A created button: child, visible, tab stop, the dialog's font; gone with its object.
    {
        // The form with a place and a size creates the button, so this object owns it and destroys
        // it at the end of the scope.
        PUSHBUTTON made(D(), 70, BS_PUSHBUTTON, 10, 10, 60, 20);
        ASSERT_TRUE(made.hWnd);
        hwnd = made.hWnd;
        LONG_PTR style = GetWindowLongPtrA(made.hWnd, GWL_STYLE);
        EXPECT_EQ((LONG_PTR)(WS_CHILD | WS_VISIBLE | WS_TABSTOP), style & (WS_CHILD | WS_VISIBLE | WS_TABSTOP));
        EXPECT_EQ(70, GetDlgCtrlID(made.hWnd));
        // A new control starts with the system font, so the same handle here means the dialog's
        // font was passed on.
        EXPECT_EQ(SendMessageA(D(), WM_GETFONT, 0, 0), SendMessageA(made.hWnd, WM_GETFONT, 0, 0));
        EXPECT_TRUE(made.IsPushButton());
    }
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Controls, ReplacingPlaceholders) {
    RECT place;
    // Place and neighbours are noted first, because the placeholder no longer exists once the new
    // control is made. The rectangle is mapped as two points, from the screen to the dialog's
    // client area.
    GetWindowRect(Item(IDC_CT_PLACEHOLDER), &place);
    MapWindowPoints(NULL, D(), (POINT *)&place, 2);
    HWND before = GetWindow(Item(IDC_CT_PLACEHOLDER), GW_HWNDPREV);
    HWND next = GetWindow(Item(IDC_CT_PLACEHOLDER), GW_HWNDNEXT);
    AssertRecorder asserts;
    HWND made;
    {
        // The new control gets id 50. The last argument names the item whose place it takes.
        LISTBOX list(D(), 50, LBS_SORT, IDC_CT_PLACEHOLDER);
        ASSERT_TRUE(list.hWnd);
        made = list.hWnd;
        EXPECT_EQ(NULL, Item(IDC_CT_PLACEHOLDER)) << "the placeholder is destroyed";
        EXPECT_EQ(list.hWnd, Item(50));
        EXPECT_EQ(1, list.IsListBox);
        EXPECT_EQ(1, list.AutoDestroy);
        RECT r;
        GetWindowRect(list.hWnd, &r);
        MapWindowPoints(NULL, D(), (POINT *)&r, 2);
        EXPECT_EQ(place.left, r.left);
        EXPECT_EQ(place.top, r.top);
        EXPECT_EQ(place.right, r.right);
        EXPECT_EQ(place.bottom, r.bottom);
        // Its place in the tab order is the placeholder's.
        EXPECT_EQ(before, GetWindow(list.hWnd, GW_HWNDPREV));
        EXPECT_EQ(next, GetWindow(list.hWnd, GW_HWNDNEXT));
        LONG_PTR style = GetWindowLongPtrA(list.hWnd, GWL_STYLE);
        // (WS_VSCROLL is the list box's own business once it lives.)
        LONG_PTR want = WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | LBS_SORT;
        // Masked with the wanted bits, so styles that the list box adds for itself do not disturb
        // the comparison.
        EXPECT_EQ(want, style & want);
        EXPECT_TRUE(GetWindowLongPtrA(list.hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        EXPECT_EQ(SendMessageA(D(), WM_GETFONT, 0, 0), SendMessageA(list.hWnd, WM_GETFONT, 0, 0));

        // The placeholder's own id: the new control takes it over.
        LISTCONTROL combo(D(), IDC_CT_PLACEHOLDER2, "ComboBox", CBS_DROPDOWNLIST | WS_VISIBLE | WS_TABSTOP,
                          IDC_CT_PLACEHOLDER2, "", 0);
        ASSERT_TRUE(combo.hWnd);
        // The old item must be gone before this lookup: as long as two children share an id,
        // GetDlgItem finds just one of them.
        EXPECT_EQ(combo.hWnd, Item(IDC_CT_PLACEHOLDER2));
        EXPECT_EQ(0, combo.IsListBox);
        EXPECT_TRUE(combo.IsDropdownList());
        // The two placeholders were neighbours, so the list made above is now the window before
        // this one.
        EXPECT_EQ(list.hWnd, GetWindow(combo.hWnd, GW_HWNDPREV));
        EXPECT_EQ(Item(IDC_CT_AFTER), GetWindow(combo.hWnd, GW_HWNDNEXT));
        // Counted before the clash below, which reports on purpose to the same recorder.
        EXPECT_EQ(0u, asserts.Count());
        SaveScreenshot(D(), "controls_replaced");
    }
    EXPECT_FALSE(IsWindow(made)) << "a replacing control goes with its object";
    // Another live item holds the id: that is reported.
    {
        // The group box is replaced, but the id asked for belongs to the edit field, which stays.
        // Looking the id up finds the edit field and not the new control.
        LISTBOX clash(D(), IDC_CT_EDIT, 0, IDC_CT_GROUP);
        EXPECT_EQ(1u, asserts.CountOf("CONTROL(hwndparent, id).Hwnd()==this->hWnd"));
    }
}

// ---- menus -------------------------------------------------------------------------------------------

namespace {

// A real overlapped window with a menu bar serves as owner, because pop-up menus report to a
// window and the bar tests need one to redraw.
class Menus : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        Owner.reset(new PROBEWINDOW(&Log, WS_OVERLAPPEDWINDOW, "Ondel menu tests", 60, 60, 400, 300, (HWND)NULL, 0,
                                    IDM_GUITEST_BAR, "OndelMenuTestOwner", (HCURSOR)NULL));
        ASSERT_TRUE(Owner->hWnd);
        Owner->Show(SW_SHOWNORMAL);
        // A pop-up menu wants its owner in the foreground: without that it may fail to close as it
        // should.
        Owner->SetForeground(0);
        DrainMessages();
        Log.Clear();
    }
    void TearDown() override {
        Owner.reset();
        GUITEST::TearDown();
    }

    // Has to outlive Owner, which records into it, and so is declared first.
    SEQUENCE Log;
    std::unique_ptr<PROBEWINDOW> Owner;
};

// Menu windows have the system class "#32768". Other programs' menus have it too, and hidden ones
// may linger, so the search goes on until it meets a visible one of this thread. NULL means no
// menu is up.
HWND VisibleMenuWindow() {
    HWND w = NULL;
    while ((w = FindWindowExA(NULL, w, "#32768", NULL)) != NULL) {
        if (IsWindowVisible(w) && GetWindowThreadProcessId(w, NULL) == GetCurrentThreadId())
            return w;
    }
    return NULL;
}

// The second value is the key data: a repeat count of 1 and, for the release, the two top bits
// that say the key was down and is going up.
void PostKey(HWND hwnd, int vk) {
    PostMessageA(hwnd, WM_KEYDOWN, vk, 1);
    PostMessageA(hwnd, WM_KEYUP, vk, 0xC0000001);
}

// Shows the menu with the keys posted to the menu window once it is up; the
// menu's rectangle then.
int Track(MENU &menu, HWND owner, const POINT *pt, int options, const std::vector<int> &keys, RECT *shown = NULL,
          const char *screenshot = NULL) {
    // TrackPopup runs a message loop of its own and returns when the menu has closed. What is to
    // happen meanwhile must be set up beforehand. EndMenu closes the menu that is up in the
    // calling thread.
    STEPDRIVER steps([] { EndMenu(); });
    steps.Until("the menu is up", [] { return VisibleMenuWindow() != NULL; }).Then("keys", [&] {
        HWND m = VisibleMenuWindow();
        // Rectangle and picture are taken before the keys are posted, since the keys make the menu
        // go away.
        if (shown)
            GetWindowRect(m, shown);
        if (screenshot)
            SaveScreenshot(m, screenshot);
        for (int vk : keys)
            PostKey(m, vk);
    });
    steps.Start();
    int result = menu.TrackPopup(owner, pt, options);
    // Without this a menu that closed before any key arrived would look like the Escape case, as
    // both give 0.
    EXPECT_TRUE(steps.Finished());
    return result;
}

} // namespace

TEST_F(Menus, TrackPopupReturnsOrSendsTheCommand) {
    MENU menu(IDM_GUITEST_CONTEXT, (HINSTANCE)-1);
    ASSERT_TRUE(menu.hMenu);
    // Loaded from a resource, the menu belongs to the object. TrackPopup must leave it alive,
    // since the same object is shown again and again below.
    EXPECT_EQ(1, menu.Owns);
    POINT at = {200, 150};
    SEQUENCE nulls;
    WINDOWRECORDER rec(Owner->hWnd, &nulls, {WM_NULL});

    // With option 1 the chosen command comes back and no WM_COMMAND is sent.
    RECT shown = {};
    // Two steps down and Return choose the second item.
    int result = Track(menu, Owner->hWnd, &at, MENU_RETURNCMD, {VK_DOWN, VK_DOWN, VK_RETURN}, &shown, "menu_popup");
    EXPECT_EQ(IDM_CT_SECOND, result);
    EXPECT_EQ(200, shown.left);
    EXPECT_EQ(150, shown.top);
    // Posted messages are served here, so a stray command would be in the log by the time it is
    // counted.
    DrainMessages();
    EXPECT_EQ(0u, Log.Only("OnCommand").size());
    EXPECT_EQ(1u, nulls.Only("posted").size()) << "WM_NULL posted to the owner";
    EXPECT_TRUE(IsMenu(menu.hMenu)) << "the object's menu is never destroyed";

    // Without it the command reaches the owner's OnCommand.
    result = Track(menu, Owner->hWnd, &at, MENU_RIGHTALIGN, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, &shown);
    // Without the return option the result says just whether the call worked. The command itself
    // comes through the log.
    EXPECT_NE(0, result);
    EXPECT_EQ(200, shown.right) << "right-aligned at the point";
    DrainMessages();
    EXPECT_EQ(std::vector<std::string>{"OnCommand(203)"}, Log.Only("OnCommand"));
    Log.Clear();

    // Escape: nothing chosen.
    EXPECT_EQ(0, Track(menu, Owner->hWnd, &at, MENU_RETURNCMD, {VK_ESCAPE}));
    DrainMessages();
    EXPECT_EQ(0u, Log.Only("OnCommand").size());

    // No point: at the cursor.
    SetCursorPos(300, 260);
    // The cursor is read back because the system may put it elsewhere than asked, for instance on
    // a small screen.
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(IDM_CT_FIRST, Track(menu, Owner->hWnd, NULL, MENU_RETURNCMD, {VK_DOWN, VK_RETURN}, &shown));
    EXPECT_EQ(cursor.x, shown.left);
    EXPECT_EQ(cursor.y, shown.top);
    EXPECT_TRUE(IsMenu(menu.hMenu));
    EXPECT_EQ(4, GetMenuItemCount(menu.hMenu)) << "the items stay where they were";
}

TEST_F(Menus, ItemsOfAMenuBar) {
    {
        // Made from a window, the object borrows the menu bar and remembers the window, which it
        // needs to redraw the bar after a change.
        MENU bar(*Owner);
        ASSERT_TRUE(bar.hMenu);
        EXPECT_EQ(0, bar.Owns);
        EXPECT_EQ(Owner->hWnd, bar.hWnd);
        EXPECT_TRUE(bar.IsItemEnabled(IDM_CT_OPEN));
        bar.EnableItem(IDM_CT_OPEN, FALSE);
        EXPECT_FALSE(bar.IsItemEnabled(IDM_CT_OPEN));
        EXPECT_TRUE(bar.HasItemState(IDM_CT_OPEN, MF_GRAYED));
        bar.EnableItem(IDM_CT_OPEN, TRUE);
        EXPECT_TRUE(bar.IsItemEnabled(IDM_CT_OPEN));
        bar.CheckItem(IDM_CT_CLOSE, TRUE);
        EXPECT_TRUE(bar.HasItemState(IDM_CT_CLOSE, MF_CHECKED));
        bar.CheckItem(IDM_CT_CLOSE, FALSE);
        EXPECT_FALSE(bar.HasItemState(IDM_CT_CLOSE, MF_CHECKED));
        // GetMenuState answers -1 for a missing item, which has all bits set. The wrapper has to
        // catch that before masking, or the missing item would seem checked and greyed at once.
        EXPECT_FALSE(bar.HasItemState(999, MF_CHECKED | MF_GRAYED | MF_DISABLED));
        EXPECT_TRUE(bar.IsItemEnabled(999)) << "an item that does not exist has no state";
        EXPECT_EQ(L"&About", std::wstring(bar.GetMenuItemText(IDM_CT_ABOUT, FALSE).WStr()));
        // The second argument says what the number means: TRUE for a position, FALSE for a command
        // id.
        EXPECT_EQ(L"&Help", std::wstring(bar.GetMenuItemText(1, TRUE).WStr()));
        STRING narrow;
        EXPECT_STREQ("&File", bar.GetMenuItemText(0, TRUE, narrow).Buffer);

        // A deletion redraws the menu bar.
        SEQUENCE frame;
        // DrawMenuBar makes the system work out the frame anew, so WM_NCCALCSIZE at the owner is
        // the visible trace of it. How many come is up to the system, hence "at least one" below.
        WINDOWRECORDER rec(Owner->hWnd, &frame, {WM_NCCALCSIZE});
        EXPECT_TRUE(bar.DeleteItem(IDM_CT_CLOSE, FALSE));
        EXPECT_EQ((UINT)-1, GetMenuState(bar.hMenu, IDM_CT_CLOSE, MF_BYCOMMAND));
        EXPECT_GE(frame.Get().size(), 1u) << "DrawMenuBar";
    }
    EXPECT_TRUE(IsMenu(GetMenu(Owner->hWnd))) << "a borrowed menu bar stays";

    // A menu met in a message: not owned, and no menu bar to redraw.
    HMENU file = GetSubMenu(GetMenu(Owner->hWnd), 0);
    {
        // Made from a bare handle, the object knows no window.
        MENU sub(file);
        EXPECT_EQ(NULL, sub.hWnd);
        EXPECT_TRUE(sub.DeleteItem(0, TRUE));
    }
    EXPECT_TRUE(IsMenu(file));
    // Empty because Close was already deleted through the bar above and Open has just gone by its
    // position.
    EXPECT_EQ(0, GetMenuItemCount(file));

    // An owned menu is destroyed with its object, and before another is loaded.
    HMENU first;
    {
        MENU owned(IDM_GUITEST_CONTEXT, (HINSTANCE)-1);
        // The raw handle is noted so that IsMenu can tell later whether the old menu was really
        // destroyed.
        first = owned.hMenu;
        EXPECT_EQ(1, owned.Load(IDM_GUITEST_BAR, (HINSTANCE)-1));
        EXPECT_FALSE(IsMenu(first));
        first = owned.hMenu;
        // The failed load has already given up the menu it held: the object owns nothing
        // afterwards, and Destroy has nothing left to do.
        EXPECT_EQ(0, owned.Load(4711, (HINSTANCE)-1));
        EXPECT_EQ(0, owned.Owns);
        EXPECT_EQ(0, owned.Destroy());
    }
    // The noted handle is that of the second menu, so it was the failed load that destroyed it.
    EXPECT_FALSE(IsMenu(first));
}

TEST_F(Menus, ItemTextFallsBackToThePosition) {
    // By command the system finds the sub-menu's item with the id first,
    // which has no text; position 3 carries the id too.
    HMENU menu = CreatePopupMenu();
    // The sub-menu sits at position 0 and holds an item with id 50 and an empty text. The item
    // with the same id and a real text comes last in the outer menu.
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 50, L"");
    AppendMenuW(menu, MF_POPUP | MF_STRING, (UINT_PTR)sub, L"Sub");
    AppendMenuW(menu, MF_STRING, 51, L"One");
    AppendMenuW(menu, MF_STRING, 52, L"Two");
    AppendMenuW(menu, MF_STRING, 50, L"Third \u00e4");
    // Built from a handle, the object does not own the menu, so the test destroys it itself at the
    // end. The sub-menu goes with it.
    MENU m(menu);
    EXPECT_EQ(L"Third \u00e4", std::wstring(m.GetMenuItemText(50, FALSE).WStr()));
    EXPECT_EQ(L"Two", std::wstring(m.GetMenuItemText(52, FALSE).WStr()));
    // Neither an unknown id nor a position past the end is an error: both give an empty text.
    EXPECT_TRUE(m.GetMenuItemText(77, FALSE).IsEmpty());
    EXPECT_TRUE(m.GetMenuItemText(9, TRUE).IsEmpty());
    STRING narrow;
    EXPECT_STREQ("Third \xe4", m.GetMenuItemText(50, FALSE, narrow).Buffer);
    DestroyMenu(menu);
}

// ---- icons ---------------------------------------------------------------------------------------------

namespace {

// Records the icons a window is given and whether the icon being replaced
// was still alive then.
struct ICONWATCH {
    // A window procedure is not told which object it belongs to and finds it through this pointer.
    // So there can be just one watch at a time.
    static ICONWATCH *Current;
    HWND Hwnd;
    WNDPROC Original;
    // The icon under test, set by the test once it is loaded. While it is NULL, events count it as
    // gone.
    HICON Watched = NULL;
    std::vector<std::string> Events;

    // Current is set before the procedure is put in place, since Proc uses it without a check from
    // the first message on.
    explicit ICONWATCH(HWND hwnd) : Hwnd(hwnd) {
        Current = this;
        Original = (WNDPROC)SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)&Proc);
    }
    // The reverse order: the old procedure comes back first, and no message can then meet an empty
    // Current.
    ~ICONWATCH() {
        SetWindowLongPtrA(Hwnd, GWLP_WNDPROC, (LONG_PTR)Original);
        Current = NULL;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        ICONWATCH *w = Current;
        if (msg == WM_SETICON) {
            ICONINFO info = {};
            // GetIconInfo works on a live icon and so serves as the test for one. It hands out two
            // new bitmaps each time, which must be deleted here.
            bool alive = w->Watched && GetIconInfo(w->Watched, &info);
            if (alive) {
                DeleteObject(info.hbmColor);
                DeleteObject(info.hbmMask);
            }
            // "own" means that the watched icon is being set, "other" that something else is. The
            // last word tells the state of the watched icon at that moment, which is how freeing
            // it too early would show.
            w->Events.push_back(std::string(wparam == ICON_SMALL ? "small" : "big") +
                                ((HICON)lparam == w->Watched ? " own" : " other") + (alive ? " alive" : " gone"));
        } else if (msg == WM_NCPAINT) {
            w->Events.push_back("ncpaint " + std::to_string((int)wparam));
        }
        // The message goes on to the old procedure, so the window really takes the icon and
        // WM_GETICON can be asked afterwards.
        return CallWindowProcA(w->Original, hwnd, msg, wparam, lparam);
    }
};
ICONWATCH *ICONWATCH::Current = NULL;

} // namespace

TEST_F(Controls, IconsFromTheModules) {
    EXPECT_FALSE(ICON(-1).IsLoaded());
    EXPECT_FALSE(ICON(0).IsLoaded());

    // Only in the test program: found without an instance, not in the
    // language module when that one is named.
    ICON programonly(IDI_CT_PROGRAMONLY);
    EXPECT_TRUE(programonly.IsLoaded());
    EXPECT_EQ(IDI_CT_PROGRAMONLY, programonly.GetId());
    EXPECT_EQ(1, programonly.IsIcon);
    ICON named;
    // Naming a module confines the search to it, while a load without one looks in more than one
    // place, as the two lookups above and below show.
    EXPECT_EQ(0, named.Load(IDI_CT_PROGRAMONLY, (HINSTANCE)ARVEXAPP::GetResourceModule()));
    EXPECT_EQ(1, named.Load(IDI_CT_PROGRAMONLY, GetModuleHandleA(NULL)));
    // In the language module only.
    EXPECT_EQ(1, named.Load(IDI_FRAMEWORK_CHECKED));
    // A failed load also lets go of the icon held before, so the object is empty afterwards and
    // its id is 0.
    EXPECT_EQ(0, named.Load(IDI_FRAMEWORK_CHECKED, GetModuleHandleA(NULL)));
    EXPECT_FALSE(named.IsLoaded());
    EXPECT_EQ(0, named.GetId());
    EXPECT_EQ(1, named.LoadSized(IDI_FRAMEWORK_CHECKED, 32, 32));
    ICONINFO info = {};
    // GetIconInfo gives copies of the two bitmaps, and the width of the mask is the size the icon
    // was loaded at. Both copies are the test's to delete.
    ASSERT_TRUE(GetIconInfo((HICON)named.GetHandle(), &info));
    BITMAP bm = {};
    GetObjectA(info.hbmMask, sizeof(bm), &bm);
    EXPECT_EQ(32, bm.bmWidth);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_EQ(1, named.Free());
    // With nothing loaded, Free reports 0 and does no harm.
    EXPECT_EQ(0, named.Free());

    // A bitmap: the first pixel's colour becomes a background colour of the
    // system (the window's, or with the 3-D mapping the button face), the
    // greys the 3-D colours.
    ICON bitmap;
    ASSERT_EQ(1, bitmap.LoadBitmap(IDB_CT_PALETTE, 0, 0));
    EXPECT_EQ(0, bitmap.IsIcon);
    EXPECT_EQ(0, bitmap.GetId());
    // GetPixel reads from a device context, so the bitmap is selected into one in memory.
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(dc, (HBITMAP)bitmap.GetHandle());
    COLORREF first = GetPixel(dc, 0, 7);
    EXPECT_TRUE(first == GetSysColor(COLOR_WINDOW) || first == GetSysColor(COLOR_3DFACE)) << std::hex << first;
    EXPECT_EQ(GetSysColor(COLOR_3DFACE), GetPixel(dc, 1, 1));
    EXPECT_EQ(GetSysColor(COLOR_3DSHADOW), GetPixel(dc, 6, 6));
    // Blue is no grey, so the mapping leaves it as it was drawn.
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(dc, 6, 1));
    // The bitmap has to be taken out of the device context before its object ends, as GDI does not
    // delete a bitmap that is still selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_EQ(0, bitmap.LoadBitmap(4711, 0, 0));
}

TEST_F(Controls, IconsOnAWindowAndItsButtons) {
    // Stock icons of the system are shared and need no freeing. They stand for the icons that the
    // window had before.
    HICON small = LoadIconA(NULL, (LPCSTR)IDI_QUESTION);
    HICON big = LoadIconA(NULL, (LPCSTR)IDI_WARNING);
    SendMessageA(D(), WM_SETICON, ICON_SMALL, (LPARAM)small);
    SendMessageA(D(), WM_SETICON, ICON_BIG, (LPARAM)big);
    {
        // Set up after the two stock icons and outside the scope of the icon, so the log leaves
        // out the preparation but catches what the icon's destructor sends.
        ICONWATCH watch(D());
        {
            ICON icon;
            ASSERT_EQ(1, icon.LoadSized(IDI_FRAMEWORK_CHECKED, 16, 16));
            watch.Watched = (HICON)icon.GetHandle();
            icon.Attach(D(), ICON_SMALL_BIT | ICON_BIG_BIT);
            EXPECT_TRUE(icon.IsAttached());
            EXPECT_EQ(icon.GetHandle(), (HANDLE)SendMessageA(D(), WM_GETICON, ICON_SMALL, 0));
            EXPECT_EQ(icon.GetHandle(), (HANDLE)SendMessageA(D(), WM_GETICON, ICON_BIG, 0));
            // Attach remembers what it replaced, one icon for each size, and Detach gives exactly
            // that back.
            EXPECT_EQ(small, icon.hSmallPrev);
            EXPECT_EQ(big, icon.hBigPrev);
            // Only the small one back: still attached with the big one.
            icon.Detach(ICON_SMALL_BIT);
            EXPECT_EQ(small, (HICON)SendMessageA(D(), WM_GETICON, ICON_SMALL, 0));
            EXPECT_TRUE(icon.IsAttached());
        }
        // The object's end gave the big icon back while its own was alive.
        std::vector<std::string> expected = {"small own alive", "big own alive", "ncpaint 1", "small other alive",
                                             "big other alive"};
        // In order: Attach sets both sizes and then has the frame painted once (1 stands for the
        // whole frame), Detach returns the small icon, and the destructor returns the big one.
        // "alive" at the end proves that the destructor gives back first and frees afterwards.
        EXPECT_EQ(expected, watch.Events);
    }
    EXPECT_EQ(small, (HICON)SendMessageA(D(), WM_GETICON, ICON_SMALL, 0));
    EXPECT_EQ(big, (HICON)SendMessageA(D(), WM_GETICON, ICON_BIG, 0));

    // Made with a window: attached at once, loading again detaches first.
    {
        ICON icon(IDI_FRAMEWORK_CHECKED, D());
        EXPECT_EQ(icon.GetHandle(), (HANDLE)SendMessageA(D(), WM_GETICON, ICON_BIG, 0));
        // The new icon is loaded but not put on the window: whoever wants it there has to attach
        // it again.
        icon.Load(IDI_FRAMEWORK_UNCHECKED);
        EXPECT_FALSE(icon.IsAttached());
        EXPECT_EQ(big, (HICON)SendMessageA(D(), WM_GETICON, ICON_BIG, 0));
    }

    // Button images: BS_ICON or BS_BITMAP while set, the check on clearing.
    AssertRecorder asserts;
    ICON icon(IDI_FRAMEWORK_CHECKED);
    HWND button = Item(IDC_CT_BUTTON);
    icon.SetButtonImage(D(), IDC_CT_BUTTON);
    // The button draws an icon only while it has this style, so setting the image has to add the
    // style and clearing has to remove it.
    EXPECT_TRUE(GetWindowLongPtrA(button, GWL_STYLE) & BS_ICON);
    EXPECT_EQ(icon.GetHandle(), (HANDLE)SendMessageA(button, BM_GETIMAGE, IMAGE_ICON, 0));
    SaveScreenshot(D(), "controls_button_image");
    icon.ClearButtonImage(D(), IDC_CT_BUTTON);
    EXPECT_FALSE(GetWindowLongPtrA(button, GWL_STYLE) & BS_ICON);
    EXPECT_EQ(0u, asserts.Count());

    ICON bitmap;
    ASSERT_EQ(1, bitmap.LoadBitmap(IDB_CT_PALETTE, 0, 0));
    bitmap.SetButtonImage(D(), IDC_CT_BUTTON);
    EXPECT_TRUE(GetWindowLongPtrA(button, GWL_STYLE) & BS_BITMAP);
    EXPECT_EQ(bitmap.GetHandle(), (HANDLE)SendMessageA(button, BM_GETIMAGE, IMAGE_BITMAP, 0));
    // Someone else's image on the button when it is cleared: reported.
    ICON other;
    ASSERT_EQ(1, other.LoadBitmap(IDB_CT_PALETTE, 0, 0));
    // Set with a plain message, behind the wrapper's back. On clearing, the button hands over this
    // image, which is not the one that bitmap had put there.
    SendMessageA(button, BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)other.GetHandle());
    bitmap.ClearButtonImage(D(), IDC_CT_BUTTON);
    EXPECT_EQ(1u, asserts.CountOf("hiconlast==this->hIcon"));
    // The mismatch is reported, but the button is cleared all the same.
    EXPECT_FALSE(GetWindowLongPtrA(button, GWL_STYLE) & BS_BITMAP);

    // A bitmap is no window icon.
    bitmap.Attach(D(), ICON_SMALL_BIT);
    // WM_SETICON takes an icon handle, so Attach checks the kind of image it holds.
    EXPECT_EQ(1u, asserts.CountOf("this->IsIcon"));
}

// ---- progress bar, scroll bar, list box additions ------------------------------------------------

namespace {

// Gives the class name as registered, whatever spelling was used when the window was made.
std::string ClassOf(HWND hwnd) {
    char name[64] = "";
    GetClassNameA(hwnd, name, sizeof(name));
    return name;
}

// PBM_GETRANGE as "low..high".
std::string RangeOf(HWND bar) {
    // The odd start value gives a bar away that does not answer: it would show as -7..-7, whereas
    // a start at 0 could pass for a real bound.
    PBRANGE range = {-7, -7};
    SendMessageA(bar, PBM_GETRANGE, TRUE, (LPARAM)&range);
    return std::to_string(range.iLow) + ".." + std::to_string(range.iHigh);
}

// In the client coordinates of the parent, so the result can be compared with the numbers a
// control was created with.
RECT ChildRect(HWND parent, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(NULL, parent, (POINT *)&r, 2);
    return r;
}

} // namespace

TEST_F(Controls, ProgressBarInItsThreeForms) {
    AssertRecorder asserts;
    // At a position.
    {
        // The last four numbers are place and size, so the right edge is 10 + 150 = 160 and the
        // bottom 12 + 14 = 26.
        PROGRESSBAR bar(D(), 70, PBS_SMOOTH, 10, 12, 150, 14);
        ASSERT_TRUE(bar.hWnd);
        EXPECT_EQ("msctls_progress32", ClassOf(bar.hWnd));
        EXPECT_EQ("0..100", RangeOf(bar.hWnd));
        EXPECT_EQ(bar.hWnd, Item(70));
        EXPECT_TRUE(GetWindowLongA(bar.hWnd, GWL_STYLE) & WS_VISIBLE);
        RECT r = ChildRect(D(), bar.hWnd);
        EXPECT_EQ(10, r.left);
        EXPECT_EQ(12, r.top);
        EXPECT_EQ(160, r.right);
        EXPECT_EQ(26, r.bottom);
        bar.SetPosition(40);
        EXPECT_EQ(40, bar.GetPosition());
    }
    EXPECT_EQ(NULL, Item(70)) << "the created bar goes with its object";

    // In the place of an item, which is destroyed.
    RECT place = ChildRect(D(), Item(IDC_CT_PLACEHOLDER));
    // Noted while the placeholder still exists. The next window stays and marks the place in the
    // tab order.
    HWND next = GetWindow(Item(IDC_CT_PLACEHOLDER), GW_HWNDNEXT);
    {
        // With a single number after the style, the bar takes the place and size of the item with
        // that id.
        PROGRESSBAR bar(D(), 71, 0, IDC_CT_PLACEHOLDER);
        ASSERT_TRUE(bar.hWnd);
        EXPECT_EQ(NULL, Item(IDC_CT_PLACEHOLDER)) << "the placeholder is gone";
        EXPECT_EQ("msctls_progress32", ClassOf(bar.hWnd));
        EXPECT_EQ("0..100", RangeOf(bar.hWnd));
        RECT r = ChildRect(D(), bar.hWnd);
        EXPECT_EQ(place.left, r.left);
        EXPECT_EQ(place.top, r.top);
        EXPECT_EQ(place.right, r.right);
        EXPECT_EQ(place.bottom, r.bottom);
        EXPECT_EQ(next, GetWindow(bar.hWnd, GW_HWNDNEXT)) << "the placeholder's place in the tab order";
        bar.SetPosition(60);
        DrainMessages();
        SaveScreenshot(D(), "progressbar_placed");
    }

    // Attached to an existing bar whose range was something else.
    HWND raw = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 40, 100, 10, D(), (HMENU)72,
                               NULL, NULL);
    ASSERT_TRUE(raw);
    // Set to something unusual first, so the 0..100 below must come from attaching.
    SendMessageA(raw, PBM_SETRANGE32, 5, 10);
    {
        // Parent and id alone attach to a bar that is there already. This form does not own it,
        // and the test has to destroy it at the end.
        PROGRESSBAR bar(D(), 72);
        EXPECT_EQ(raw, bar.hWnd);
        EXPECT_EQ("0..100", RangeOf(raw));
    }
    EXPECT_TRUE(IsWindow(raw)) << "an attached bar outlives its object";
    DestroyWindow(raw);
    EXPECT_EQ(0u, asserts.Count());
}

TEST_F(Controls, ScrollBarAndListBoxAdditions) {
    {
        // Here the style comes before the id, the other way round from PROGRESSBAR. Both are plain
        // numbers, so the compiler does not notice when they are swapped.
        SCROLLBAR bar(D(), SBS_VERT, 73, 200, 10, 16, 100);
        ASSERT_TRUE(bar.hWnd);
        EXPECT_EQ("ScrollBar", ClassOf(bar.hWnd));
        LONG style = GetWindowLongA(bar.hWnd, GWL_STYLE);
        EXPECT_EQ((LONG)(WS_CHILD | WS_VISIBLE | WS_TABSTOP | SBS_VERT),
                  style & (WS_CHILD | WS_VISIBLE | WS_TABSTOP | SBS_VERT));
        SCROLLINFO si;
        // GetScrollInfo refuses a structure without the right size in cbSize. The mask asks for
        // all the values at once.
        memset(&si, 0, sizeof(si));
        si.cbSize = sizeof(si);
        si.fMask = SIF_ALL;
        bar.SetScroll(5, 10, 0, 50);
        GetScrollInfo(bar.hWnd, SB_CTL, &si);
        EXPECT_EQ(std::vector<int>({5, 10, 0, 50}), std::vector<int>({si.nPos, (int)si.nPage, si.nMin, si.nMax}));
        // A bound of -1 keeps the range.
        bar.SetScroll(20, 4, -1, 90);
        GetScrollInfo(bar.hWnd, SB_CTL, &si);
        // Although 90 was given as the upper bound, it stays at 50: one bound of -1 keeps both.
        // Position and page size are taken over nevertheless.
        EXPECT_EQ(std::vector<int>({20, 4, 0, 50}), std::vector<int>({si.nPos, (int)si.nPage, si.nMin, si.nMax}));
    }

    LISTBOX list(D(), IDC_CT_LIST);
    list.Clear();
    const char *texts[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; i++) {
        LRESULT at = list.AddString(texts[i]);
        // The data values 100 to 102 follow the texts and let the lookup at the end find them
        // again.
        SendMessageA(list.hWnd, LB_SETITEMDATA, (WPARAM)at, 100 + i);
    }
    list.Select(1, TRUE);
    // A list box has no message for changing a text. The item has to be taken out and put in
    // again, which loses its data and selection unless they are carried over.
    EXPECT_TRUE(list.ReplaceItemText(1, "BETA"));
    EXPECT_STREQ("BETA", list.GetItemText(1).Buffer);
    EXPECT_EQ(101, (int)SendMessageA(list.hWnd, LB_GETITEMDATA, 1, 0)) << "the item data stays";
    EXPECT_EQ(1, list.GetSelection(0)) << "and so does the selection";
    EXPECT_EQ(3, ListCount(list.hWnd));
    // Index 3 is one past the end. The call must fail and not append an item.
    EXPECT_FALSE(list.ReplaceItemText(3, "none"));
    EXPECT_EQ(3, ListCount(list.hWnd));
    struct ROW { LPARAM Data; const char *Text; } rows[] = {{100, "alpha"}, {101, "BETA"}, {102, "gamma"}, {7, ""}};
    // The lookup goes by item data and not by index. The value 7 belongs to no item and gives an
    // empty text.
    for (const ROW &row : rows)
        EXPECT_STREQ(row.Text, list.TextForData(row.Data).Buffer) << row.Data;
}

// ---- menu and window additions ---------------------------------------------------------------------

TEST_F(Menus, InsertFindRenameAndSeparators) {
    MENU bar(*Owner);
    HMENU file = GetSubMenu(bar.hMenu, 0);
    MENU m(file);
    // Later counts are relative to this one, so they do not depend on how many items the resource
    // has.
    int count = GetMenuItemCount(file);
    EXPECT_EQ(0, m.FindPosition(IDM_CT_OPEN));
    EXPECT_EQ(-1, m.FindPosition(4711));

    EXPECT_TRUE(m.InsertItem("&New", 301, 0));
    // No text means a separator. The order is now New, separator, Open, which moves Open from 0 to
    // 2.
    EXPECT_TRUE(m.InsertItem(NULL, 0, 1));
    EXPECT_EQ(count + 2, GetMenuItemCount(file));
    EXPECT_EQ(0, m.FindPosition(301));
    EXPECT_EQ(2, m.FindPosition(IDM_CT_OPEN));
    EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);

    EXPECT_TRUE(m.SetItemText(301, "Ne&w file", FALSE));
    EXPECT_EQ(L"Ne&w file", std::wstring(m.GetMenuItemText(301, FALSE).WStr()));
    // Renamed by position and read back by id, so the two ways of naming an item are checked
    // against each other.
    EXPECT_TRUE(m.SetItemText(2, "Op&en", TRUE));
    EXPECT_EQ(L"Op&en", std::wstring(m.GetMenuItemText(IDM_CT_OPEN, FALSE).WStr()));

    // Only a separator goes; anything else stays and is reported unless quiet.
    AssertRecorder asserts;
    // The second argument is the quiet flag. Position 0 holds the New item, which must survive
    // both calls.
    EXPECT_FALSE(m.DeleteMenuItemSeparator(0, TRUE));
    EXPECT_EQ(0u, asserts.Count());
    EXPECT_FALSE(m.DeleteMenuItemSeparator(0, FALSE));
    EXPECT_EQ(1u, asserts.Count());
    EXPECT_EQ(count + 2, GetMenuItemCount(file));
    SEQUENCE frame;
    {
        // A menu bar is redrawn after the deletion.
        WINDOWRECORDER rec(Owner->hWnd, &frame, {WM_NCCALCSIZE});
        MENU barsep(*Owner);
        EXPECT_TRUE(barsep.InsertItem(NULL, 0, 1));
        // Inserting into the bar may redraw it as well, so the log is emptied to count what the
        // deletion causes.
        frame.Clear();
        EXPECT_TRUE(barsep.DeleteMenuItemSeparator(1, FALSE));
        EXPECT_GE(frame.Get().size(), 1u) << "DrawMenuBar";
    }
    // With the separator gone, Open moves up to 1 and the menu is one item, New, longer than at
    // the start.
    EXPECT_TRUE(m.DeleteMenuItemSeparator(1, FALSE));
    EXPECT_EQ(count + 1, GetMenuItemCount(file));
    EXPECT_EQ(1, m.FindPosition(IDM_CT_OPEN));
}

TEST_F(Menus, HelpMenuIsTheLastPopupByItsText) {
    MENU bar(*Owner);
    HMENU help = GetSubMenu(bar.hMenu, GetMenuItemCount(bar.hMenu) - 1);
    ASSERT_TRUE(help);
    EXPECT_EQ(help, bar.GetHelpMenu()) << "\"&Help\"";

    // The whole text has to be "Help" or "Hilfe", apart from ampersands and case. A text that
    // merely begins with the word, such as "Help me", does not count.
    struct ROW {
        const char *Text;
        bool Found;
    } rows[] = {{"&Hilfe", true}, {"HE&LP", true}, {"hilfe", true}, {"&Extras", false}, {"Help me", false}};
    for (const ROW &row : rows) {
        HMENU menu = CreateMenu();
        HMENU sub = CreatePopupMenu();
        AppendMenuA(sub, MF_STRING, 1, "x");
        MENU m(menu);
        EXPECT_TRUE(m.InsertSubmenu("&File", CreatePopupMenu(), 0));
        // An index of -1 appends, so this pop-up comes after File and is the last one.
        EXPECT_TRUE(m.InsertSubmenu(row.Text, sub, -1));
        EXPECT_EQ(row.Found ? sub : NULL, m.GetHelpMenu()) << row.Text;
        // A plain item after it: the last pop-up still decides.
        AppendMenuA(menu, MF_STRING, 9, "Help");
        // The item appended last has the right text but is no pop-up, so it is passed over.
        EXPECT_EQ(row.Found ? sub : NULL, m.GetHelpMenu()) << row.Text;
        // Destroying the outer menu takes its pop-ups along, so they must not be destroyed one by
        // one.
        DestroyMenu(menu);
    }
    // A help pop-up that is not the last one is not the help menu.
    HMENU menu = CreateMenu();
    MENU m(menu);
    HMENU sub = CreatePopupMenu();
    m.InsertSubmenu("&Help", sub, -1);
    m.InsertSubmenu("&Window", CreatePopupMenu(), -1);
    EXPECT_EQ(NULL, m.GetHelpMenu());
    DestroyMenu(menu);
}

TEST_F(Menus, WindowTextRectanglesAndSleep) {
    // The text into a caller buffer, cut and always terminated.
    Owner->SetText("Ondel window");
    char narrow[6];
    // Filled with letters first, so a missing terminator would show. Six bytes hold "Ondel" and
    // the final zero, and the result counts the five letters.
    memset(narrow, 'x', sizeof(narrow));
    EXPECT_EQ(5, Owner->GetTextInto(narrow, sizeof(narrow)));
    EXPECT_STREQ("Ondel", narrow);
    wchar_t wide[64];
    EXPECT_EQ(12, Owner->GetTextIntoWide(wide, 64));
    EXPECT_EQ(std::wstring(L"Ondel window"), wide);
    // A buffer of size 0 has no room even for the terminator, and the answer is 0.
    EXPECT_EQ(0, Owner->GetTextInto(narrow, 0));

    // The client area mapped to the frame, and the frame for a client rectangle.
    RECT client, frame, out;
    GetClientRect(Owner->hWnd, &client);
    GetWindowRect(Owner->hWnd, &frame);
    Owner->ClientToWindowRect(&client, &out);
    // The frame is in screen coordinates and out in client coordinates, so the two can be compared
    // just by their sizes.
    EXPECT_EQ(frame.right - frame.left, out.right - out.left);
    EXPECT_EQ(frame.bottom - frame.top, out.bottom - out.top);
    // AdjustRect works in place, hence the copy. It has to reach the same rectangle as the mapping
    // above.
    RECT adjusted = client;
    EXPECT_TRUE(Owner->AdjustRect(&adjusted));
    EXPECT_EQ(out.left, adjusted.left);
    EXPECT_EQ(out.top, adjusted.top) << "the menu bar counts";
    EXPECT_EQ(out.right, adjusted.right);
    EXPECT_EQ(out.bottom, adjusted.bottom);

    // Sleep serves a message posted before it.
    SEQUENCE seen;
    WINDOWRECORDER rec(Owner->hWnd, &seen, {WM_USER + 77});
    PostMessageA(Owner->hWnd, WM_USER + 77, 1, 2);
    // The wait has to serve the message queue. The system's own Sleep would leave the posted
    // message lying there, and the log would stay empty.
    Owner->Sleep(150);
    EXPECT_EQ(1u, seen.Only("posted").size());
}

// ---- accelerators --------------------------------------------------------------------------------

#include "merrow/base/winkeys.h"

TEST_F(Menus, AcceleratorsFollowModifiersCapsLockAndTheTableLimit) {
    // 128 entries, the last one Ctrl+F6; a 129th (F7) lies past the limit.
    std::vector<ACCEL> table;
    // With FVIRTKEY the key is a key code; without it, a character, so 'q' and 'Q' are two
    // separate entries.
    table.push_back({FVIRTKEY | FCONTROL, 'S', 501});
    table.push_back({0, 'q', 502});
    table.push_back({0, 'Q', 503});
    table.push_back({FVIRTKEY, VK_F2, 504});
    table.push_back({FVIRTKEY | FSHIFT, VK_F1, 505});
    table.push_back({FCONTROL, 'w', 506});
    // Alt+F12 is pressed by no row and just fills the table, so that Ctrl+F6 becomes entry 128 and
    // F7 entry 129.
    while (table.size() < 127)
        table.push_back({FVIRTKEY | FALT, VK_F12, 600});
    table.push_back({FVIRTKEY | FCONTROL, VK_F6, 507});
    table.push_back({FVIRTKEY, VK_F7, 508});
    HACCEL haccel = CreateAcceleratorTableA(table.data(), (int)table.size());
    ASSERT_TRUE(haccel);

    // Shift and Caps Lock cancel each other out for characters, so Shift+Q under Caps Lock is the
    // small q. Modifiers have to match exactly: Ctrl+Shift+S is not Ctrl+S. F1 without modifiers
    // has no entry and asks for help instead. The 1 after the command is the notification code
    // that marks an accelerator.
    struct ROW {
        int Vk;
        std::vector<int> Held;
        bool Caps;
        const char *Expected;   // what reaches the window, "" nothing
    } rows[] = {
        {'S', {VK_CONTROL}, false, "sent WM_COMMAND(501,1)"},
        {'S', {}, false, ""},
        {'S', {VK_CONTROL, VK_SHIFT}, false, ""},
        {'Q', {}, false, "sent WM_COMMAND(502,1)"},
        {'Q', {VK_SHIFT}, false, "sent WM_COMMAND(503,1)"},
        {'Q', {}, true, "sent WM_COMMAND(503,1)"},
        {'Q', {VK_SHIFT}, true, "sent WM_COMMAND(502,1)"},
        {'W', {VK_CONTROL}, false, "sent WM_COMMAND(506,1)"},
        {'W', {}, false, ""},
        {VK_F2, {}, false, "sent WM_COMMAND(504,1)"},
        {VK_F1, {}, false, "sent WM_HELP"},
        {VK_F1, {VK_SHIFT}, false, "sent WM_COMMAND(505,1)"},
        {VK_F1, {VK_CONTROL}, false, ""},
        {VK_F6, {VK_CONTROL}, false, "sent WM_COMMAND(507,1)"},
        {VK_F7, {}, false, ""},
    };
    for (const ROW &row : rows) {
        SEQUENCE seen;
        WINDOWRECORDER rec(Owner->hWnd, &seen, {WM_COMMAND, WM_HELP});
        // Unused slots hold 0, which no key reads.
        SCOPEDKEYS keys({row.Held.size() > 0 ? row.Held[0] : 0, row.Held.size() > 1 ? row.Held[1] : 0});
        // The low bit of the Caps Lock byte is its toggle state. Reading all 256 bytes and writing
        // them back leaves the other keys as they are, and every row sets the lock anew.
        BYTE state[256];
        GetKeyboardState(state);
        state[VK_CAPITAL] = row.Caps ? 1 : 0;
        SetKeyboardState(state);
        // Written by hand and passed straight to the function, so no real key press or message
        // queue is involved.
        MSG msg = {Owner->hWnd, WM_KEYDOWN, (WPARAM)row.Vk, 1, 0, {0, 0}};
        BOOL sent = KEYBOARD::TranslateAccelerator(Owner->hWnd, haccel, &msg);
        std::string expected = row.Expected;
        EXPECT_EQ(expected.empty() ? std::vector<std::string>() : std::vector<std::string>{expected}, seen.Get())
            << "key " << row.Vk << " caps " << row.Caps;
        // A WM_HELP counts as handled just like a command: the result is non-zero whenever
        // something was sent.
        EXPECT_EQ(!expected.empty(), sent != 0) << "key " << row.Vk;
    }
    // A key release is no accelerator.
    MSG up = {Owner->hWnd, WM_KEYUP, (WPARAM)VK_F2, 1, 0, {0, 0}};
    // F2 is in the table and would match if the message were a key press.
    EXPECT_FALSE(KEYBOARD::TranslateAccelerator(Owner->hWnd, haccel, &up));
    DestroyAcceleratorTable(haccel);
}

TEST(Keyboard, CharForScanCodeThroughCodePage437) {
    AssertRecorder asserts;
    // The scan codes of the US layout's keys, as the system reports them.
    DWORD a = OemKeyScan('a');
    // OemKeyScan gives all bits set when the layout has no key for the character. Otherwise the
    // low word is the scan code and the high word the shift state, which is why the calls below
    // mask it off.
    ASSERT_NE(0xFFFFFFFFu, a);
    EXPECT_EQ((unsigned)'a', KEYBOARD::CharForScanCode((int)(a & 0xFFFF), 0));
    EXPECT_EQ((unsigned)'A', KEYBOARD::CharForScanCode((int)(a & 0xFFFF), KEYMOD_SHIFT));
    EXPECT_EQ(0u, KEYBOARD::CharForScanCode(0x7E, 0) & 0xFFFF) << "no key";
    EXPECT_EQ(0u, asserts.Count());
    // The result is of no interest here: modifiers other than Shift are not supported and have to
    // be reported.
    KEYBOARD::CharForScanCode((int)(a & 0xFFFF), KEYMOD_CTRL);
    EXPECT_EQ(1u, asserts.CountOf("(keymodifiers & ~KEYMOD_SHIFT)==0"));
}

// ---- owner-drawn combo-box items with icons ------------------------------------------------------

namespace {

// A 32-bit DIB in a memory DC filled with one colour.
struct ITEMCANVAS {
    // What the tested code leaves undrawn keeps the background colour, and that is how the tests
    // see whether an item was drawn. The size of 40 x 16 matches the item rectangle in DrawItem.
    explicit ITEMCANVAS(COLORREF background) {
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = 40;
        // A negative height puts the top row first in memory.
        bmi.bmiHeader.biHeight = -16;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        void *bits = NULL;
        Dc = CreateCompatibleDC(NULL);
        Bitmap = CreateDIBSection(Dc, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
        Old = SelectObject(Dc, Bitmap);
        RECT r = {0, 0, 40, 16};
        HBRUSH b = CreateSolidBrush(background);
        FillRect(Dc, &r, b);
        DeleteObject(b);
    }
    // The old bitmap has to be selected again before the new one can be deleted, and the device
    // context goes last.
    ~ITEMCANVAS() {
        SelectObject(Dc, Old);
        DeleteObject(Bitmap);
        DeleteDC(Dc);
    }
    HDC Dc;
    HBITMAP Bitmap;
    HGDIOBJ Old;
};

// Without CBS_HASSTRINGS a combo box keeps just the pointer it is given, so these texts must
// outlive the combo boxes. The number between the marks is the icon's id.
const char kCheckedItem[] = "##ICON=10901##";   // IDI_FRAMEWORK_CHECKED
const char kPlainItem[] = "plain text";

// WM_DRAWITEM of item index of the combo box to its parent, into a canvas;
// the parent's answer.
LRESULT DrawItem(HWND combo, int index, bool selected, ITEMCANVAS &canvas) {
    // The message is built by hand, so the drawing lands in the canvas where single pixels can be
    // read, whatever is on the screen.
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = (UINT)GetDlgCtrlID(combo);
    dis.itemID = (UINT)index;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = selected ? ODS_SELECTED : 0;
    dis.hwndItem = combo;
    dis.hDC = canvas.Dc;
    dis.rcItem = {0, 0, 40, 16};
    // For a combo box without strings this is the pointer given to AddString. For one with strings
    // it is a separate value and must not be read as text.
    dis.itemData = (ULONG_PTR)SendMessageA(combo, CB_GETITEMDATA, (WPARAM)index, 0);
    return SendMessageA(GetParent(combo), WM_DRAWITEM, dis.CtlID, (LPARAM)&dis);
}

} // namespace

TEST_F(Controls, OwnerDrawnComboItemsWithIcons) {
    EXPECT_EQ(10901, IconComboItemId(kCheckedItem));
    EXPECT_EQ(0, IconComboItemId(kPlainItem));
    EXPECT_EQ(0, IconComboItemId(NULL));
    // An unlikely colour for the canvas, so it is not mistaken for a system colour. The other two
    // are expected in the icon itself.
    const COLORREF back = RGB(1, 2, 3), mark = RGB(0x20, 0x20, 0x20), frame = RGB(0x80, 0x80, 0x80);
    // An ordinary window as parent, since dialogs and windows both have to draw such items for
    // their children.
    WINDOW window(WS_OVERLAPPEDWINDOW, "icon items", 0, 0, 300, 200, NULL, 0, 0, "OndelTestIconItems", NULL);
    ASSERT_TRUE(window.IsValid());
    struct ROW {
        const char *What;
        HWND Parent;
        DWORD Style;
        bool Handled;
    } rows[] = {
        {"in a dialog", D(), CBS_OWNERDRAWVARIABLE, true},
        {"in a window", window.hWnd, CBS_OWNERDRAWVARIABLE, true},
        // The item data of a combo box that keeps its own strings is no text.
        {"with strings", D(), CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS, false},
    };
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.What);
        HWND combo = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | row.Style,
                                     10, 10, 120, 120, row.Parent, (HMENU)90, NULL, NULL);
        ASSERT_TRUE(combo);
        // Attached by parent and id, so this object does not own the combo box, and the test
        // destroys it at the end of the row.
        LISTCONTROL list(row.Parent, 90);
        list.AddString(kCheckedItem);
        list.AddString(kPlainItem);
        if (row.Handled) {
            // With variable item heights the combo box asks its parent when an item is added, so
            // the height is settled by now.
            EXPECT_EQ(16, (int)SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0)) << "the icon item is measured 16 x 16";
            for (bool selected : {true, false}) {
                ITEMCANVAS canvas(back);
                EXPECT_EQ(TRUE, DrawItem(combo, 0, selected, canvas));
                // Chosen as for any list item: the highlight colour when selected, else the window
                // colour. Both rounds must fill the whole rectangle, not just the part under the
                // icon.
                COLORREF fill = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
                // At x 30 the pixel lies well to the right of the icon, which is 16 wide.
                EXPECT_EQ(fill, GetPixel(canvas.Dc, 30, 8)) << "the rest of the item, selected " << selected;
                EXPECT_EQ(fill, GetPixel(canvas.Dc, 0, 0)) << "under the icon's clear corner";
                EXPECT_EQ(frame, GetPixel(canvas.Dc, 1, 1)) << "the icon's frame";
                EXPECT_EQ(mark, GetPixel(canvas.Dc, 4, 7)) << "the icon's check mark";
            }
            if (row.Parent == D()) {
                SendMessageA(combo, CB_SETCURSEL, 0, 0);
                SaveScreenshot(D(), "combo_icon_item");
            }
        }
        // Not an icon item (or not a text at all): left to the parent's own drawing.
        ITEMCANVAS canvas(back);
        // A combo box that passed above gets its plain text item drawn; the one with strings gets
        // the icon item, which must be left alone there. The pixel still has the canvas colour in
        // both cases.
        DrawItem(combo, row.Handled ? 1 : 0, true, canvas);
        EXPECT_EQ(back, GetPixel(canvas.Dc, 30, 8));
        // The next row uses the id 90 again, and two rows share the dialog as parent.
        DestroyWindow(combo);
    }
}
