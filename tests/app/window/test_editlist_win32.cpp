// The address-book editor, its entry dialog and the address picker as real
// windows under Xvfb with the program's English language module: each test
// runs the modal dialog and drives it from inside its loop (STEPDRIVER);
// notifications of the list view are sent as the control sends them.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window/adrdialog_win32.h"
#include "app/core/appcore.h"
#include "app/core/callers.h"
#include "app/window/editlist_win32.h"
#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"

namespace {

// The result has no trailing backslash, since the cut is made at the last one. Callers add their
// own separator, as EnglishModule does.
std::string ExeFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

// The static local loads the library on the first call and returns the same handle afterwards. A
// failed load is kept as NULL too, and SetUp checks for that before a test builds a dialog.
HMODULE EnglishModule() {
    static HMODULE module = LoadLibraryA((ExeFolder() + "\\" ONDEL_APP_RELDIR "\\ondelenglish.dll").c_str());
    return module;
}

// A STRING may hold a null Buffer, and building a std::string from a null pointer is undefined, so
// null reads as empty text.
std::string Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }
// A missing key and an empty value both come back as "", so a comparison with "" does not prove
// that the key exists.
std::string Value(const HASH &h, const char *key) {
    int i = h.Find(key);
    return i >= 0 ? Str(*h.GetValueAt(i)) : "";
}

// The three fields are set after CompleteEntry, so the given values stand whatever it fills in.
// Icon "0" means no icon of its own.
HASH Caller(const char *number, const char *name, const char *icon = "0") {
    HASH h;
    CALLERS::CompleteEntry(h);
    h["Number"] = STRING(number);
    h["Name"] = STRING(name);
    h["CustomIcon"] = STRING(icon);
    return h;
}

// Stands in for the program around the editor. Requests to dial, send or record do nothing but add
// a line to Calls, with the arguments joined by '|', so a test can compare both the order and the
// values. LineUp is set by the test to play a line that is there or not.
class FAKEHOST : public EDITCALLERSHOST {
public:
    std::vector<std::string> Calls;
    int LineUp = 0;
    int IsLineUp() override { return LineUp; }
    // Only the first three characters count: 0171555 is mobile, 030 is not, and neither is
    // +49171555.
    int IsMobileNumber(const char *number) override { return strncmp(number, "017", 3) == 0; }
    void DialNumber(const char *number, const char *name) override {
        Calls.push_back(std::string("dial|") + number + "|" + name);
    }
    void SendSms(WINDOW *, const char *outsideline, const char *destination) override {
        Calls.push_back(std::string("sms|") + outsideline + "|" + destination);
    }
    int RecordSound(WINDOW *, const char *file) override {
        Calls.push_back(std::string("record|") + file);
        return 0;
    }
    STRING SoundsFolder() override { return STRING("C:\\sounds\\"); }
    STRING AnnouncementsFolder() override { return STRING("C:\\announcements\\"); }
};

// The boxes the editor shows, answered at once.
std::vector<std::string> gBoxes;
// SetUp installs this in place of the system's message box, so no box waits for a user inside a
// test. The entry is stored as title first, then text, the reverse of the parameter order, and a
// null pointer becomes an empty part.
int RecordBox(void *, const char *text, const char *title, unsigned int) {
    gBoxes.push_back(std::string(title ? title : "") + "|" + (text ? text : ""));
    return IDOK;
}

// The message is sent, not posted, so the dialog has handled it when this returns and the caller
// can check the result on its next line. The item is -1 because a column click belongs to no row;
// subitem carries the column.
void Notify(HWND dialog, HWND list, UINT code, int subitem = 0) {
    NMLISTVIEW nm = {};
    nm.hdr.hwndFrom = list;
    nm.hdr.idFrom = (UINT_PTR)GetDlgCtrlID(list);
    nm.hdr.code = code;
    nm.iItem = -1;
    nm.iSubItem = subitem;
    SendMessageA(dialog, WM_NOTIFY, nm.hdr.idFrom, (LPARAM)&nm);
}

// The click is posted because a button such as Edit opens a modal dialog: a sent command would not
// return until that dialog ended, and the step that has to close it would never get its turn. The
// effect therefore comes later, and the next step has to wait for it.
void Press(HWND dialog, int id) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id)); }

// The entry dialog: the visible dialog of this thread titled "Caller".
HWND EntryDialog() { return FindDialogOfThread(0, "Caller"); }
// The cast is not checked at run time. It relies on the title "Caller" belonging to no other
// dialog of this thread.
CALLERENTRYDIALOG *Entry() { return static_cast<CALLERENTRYDIALOG *>(WINDOW::FromHandle(EntryDialog())); }

// The numbers of the editor's rows, top to bottom.
std::vector<std::string> RowNumbers(EDITLIST &editor) {
    // Each row is followed through its handle to the model's record, so this checks the order of
    // the rows and not the text in their cells. A row without a record gives "?", which makes the
    // comparison fail visibly.
    std::vector<std::string> out;
    for (int row = 0; row < editor.pList->GetItemCount(); row++) {
        HASH *r = editor.Model.RecordOf(editor.pList->GetHandle(row, 1));
        out.push_back(r ? Value(*r, "Number") : "?");
    }
    return out;
}

// Every test starts with the same three callers and an empty Config. The book's order (Bert, anna,
// Carl) differs from the order by name (anna, Bert, Carl), so a test can tell the order on screen
// from the stored one.
class EditorWindows : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, EnglishModule());
        // This must come before a dialog is built, as the tests look for English titles and texts
        // such as "Caller".
        ARVEXAPP::SetResourceModule(EnglishModule());
        // The list is global and outlives a test, so boxes of an earlier test would otherwise be
        // counted in this one.
        gBoxes.clear();
        Previous = WINSEAMS::SetMessageBox(&RecordBox);
        Book.AddItem(Caller("040", "Bert"));
        Book.AddItem(Caller("030", "anna", "105"));
        Book.AddItem(Caller("0171555", "Carl"));
    }
    void TearDown() override {
        WINSEAMS::SetMessageBox(Previous);
        GUITEST::TearDown();
    }
    WINSEAMS::MESSAGEBOXFN Previous = NULL;
    CALLERS Book;
    HASH Config;
    FAKEHOST Host;
};

TEST_F(EditorWindows, AnOfferedRecordWhoseEditIsCancelledDisappearsAndTheEditorStaysOpen) {
    SEQUENCE seq;
    PROBE<EDITCALLERS> editor(&seq, nullptr, Book, Config, "0", &Host);
    ASSERT_NE((HWND)NULL, editor.hWnd);
    EXPECT_EQ(3, editor.pList->GetItemCount());
    EXPECT_EQ(1, editor.pList->GetSelectedCount()) << "the first row starts selected";
    HASH offered = Caller("0891234", "New caller");
    // The message carries the address of a local record and waits in the queue until DoModal runs
    // its loop, so the record has to live until then.
    PostMessageA(editor.hWnd, EDITLIST_MSG_OFFER, 0, (LPARAM)&offered);
    seq.Clear();
    // Starts at a value no list can have, so a step that never ran shows up in the check after the
    // loop.
    int rowsduring = -1;
    STEPDRIVER steps([&] { editor.EndDialog(0); });
    steps.Until("the entry dialog opens", [] { return EntryDialog() != NULL; })
        .Then("it shows the offered record", [&] {
            rowsduring = editor.pList->GetItemCount();
            char number[64] = {0};
            // A failed ASSERT leaves only this step's function, not the test; the checks after
            // DoModal still run.
            ASSERT_NE(nullptr, Entry());
            // The fields are children of the page, not of the dialog around it, and
            // GetDlgItemTextA looks only at direct children, so it needs the page's handle.
            GetDlgItemTextA(Entry()->Page(0)->hWnd, 201, number, sizeof(number));
            EXPECT_STREQ("0891234", number);
            SaveScreenshot(EntryDialog(), "entry_offered");
            Press(EntryDialog(), IDCANCEL);
        })
        .Until("the entry dialog closes", [] { return EntryDialog() == NULL; })
        .Then("the editor is still open", [&] {
            EXPECT_TRUE(IsWindowVisible(editor.hWnd));
            SaveScreenshot(editor.hWnd, "editor_after_offer");
            Press(editor.hWnd, IDCANCEL);
        });
    // The steps have to be started before DoModal, which does not return until the editor has
    // ended.
    steps.Start();
    int result = editor.DoModal();
    // Has to be checked apart from the result: the function given to the driver ends the editor
    // with 0, the same value Cancel gives.
    ASSERT_FALSE(steps.TimedOut());
    EXPECT_EQ(0, result);
    EXPECT_EQ(4, rowsduring) << "the offered record had a row while it was edited";
    EXPECT_EQ(3, editor.pList->GetItemCount());
    EXPECT_EQ(3, editor.Model.GetCount());
    EXPECT_EQ(3, Book.GetItemCount());
    std::vector<std::string> handlers;
    // Only the two handlers of interest are kept. The user message is cut down to its number,
    // because its arguments include the record's address, which can differ from run to run.
    for (const std::string &e : seq.Get())
        if (e.rfind("OnUserMessage(1025", 0) == 0)
            handlers.push_back("OnUserMessage(1025)");
        else if (e.rfind("OnPushbutton", 0) == 0)
            handlers.push_back(e);
    SEQUENCE filtered;
    for (auto &h : handlers)
        filtered.Add(h);
    // The 2 is IDCANCEL. It is expected once although Cancel is pressed twice, since the probe
    // records the editor's handlers and the first press goes to the entry dialog.
    ExpectSequence(filtered, {"OnUserMessage(1025)", "OnPushbutton(2)"}, "offer, cancel the entry, cancel the editor");
}

TEST_F(EditorWindows, SortingAColumnTwiceFlipsItAndTheSettingsAreWrittenAtOnce) {
    EDITCALLERS editor(nullptr, Book, Config, "0", &Host);
    EXPECT_EQ("0", Value(Config, "CallerLastSortColumn"));
    // The order ignores case: a plain comparison of bytes would put "anna" last, as 'a' (97) is
    // greater than 'B' (66) and 'C' (67).
    EXPECT_EQ((std::vector<std::string>{"030", "040", "0171555"}), RowNumbers(editor)) << "by name: anna, Bert, Carl";
    Notify(editor.hWnd, editor.pList->hWnd, LVN_COLUMNCLICK, 1);
    // Numbers sort as text and not by value: 0171555 comes before 030 because '1' is less than '3'
    // in the second place. A newly chosen column starts ascending, stored as order "0"; the next
    // click on it stores "1".
    EXPECT_EQ((std::vector<std::string>{"0171555", "030", "040"}), RowNumbers(editor));
    EXPECT_EQ("1", Value(Config, "CallerLastSortColumn"));
    EXPECT_EQ("0", Value(Config, "CallerLastSortOrder"));
    Notify(editor.hWnd, editor.pList->hWnd, LVN_COLUMNCLICK, 1);
    EXPECT_EQ((std::vector<std::string>{"040", "030", "0171555"}), RowNumbers(editor));
    EXPECT_EQ("1", Value(Config, "CallerLastSortOrder"));
    Notify(editor.hWnd, editor.pList->hWnd, LVN_COLUMNCLICK, 1);
    EXPECT_EQ((std::vector<std::string>{"0171555", "030", "040"}), RowNumbers(editor));
    SaveScreenshot(editor.hWnd, "editor_sorted");
}

TEST_F(EditorWindows, CancelledEditAndCopyKeepTheEditorAndEditWithoutOneRowShowsTheBox) {
    EDITCALLERS editor(nullptr, Book, Config, "0", &Host);
    STEPDRIVER steps([&] { editor.EndDialog(0); });
    steps.Then("edit the first row", [&] { Press(editor.hWnd, EDITLIST_EDIT); })
        .Until("the entry dialog opens", [] { return EntryDialog() != NULL; })
        .Then("cancel it", [&] { Press(EntryDialog(), IDCANCEL); })
        .Until("the entry dialog closes", [] { return EntryDialog() == NULL; })
        .Then("the editor stays open; copy the first row", [&] {
            EXPECT_TRUE(IsWindowVisible(editor.hWnd));
            Press(editor.hWnd, EDITCALLERS_COPY);
        })
        .Until("the entry dialog opens", [] { return EntryDialog() != NULL; })
        .Then("cancel it", [&] { Press(EntryDialog(), IDCANCEL); })
        .Until("the entry dialog closes", [] { return EntryDialog() == NULL; })
        .Then("select nothing and press Edit", [&] {
            EXPECT_EQ(3, editor.pList->GetItemCount());
            for (int i = 0; i < 3; i++)
                editor.pList->SetItemState(editor.pList->GetHandle(i, 1), 0);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor.hWnd, EDITLIST_EDIT)));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor.hWnd, EDITLIST_DELETE)));
            // The handler is called directly, since the button is disabled at this point. It must
            // refuse by itself when no row is selected, and again below when three are.
            EXPECT_EQ(1, editor.OnButton(EDITLIST_EDIT));
            editor.pList->SelectAll();
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(editor.hWnd, EDITLIST_DELETE)));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor.hWnd, EDITCALLERS_COPY)));
            EXPECT_EQ(1, editor.OnButton(EDITLIST_EDIT));
            Press(editor.hWnd, EDITLIST_DELETE);
        })
        .Until("every row deleted without a question", [&] { return editor.pList->GetItemCount() == 0; })
        .Then("cancel the editor", [&] { Press(editor.hWnd, IDCANCEL); });
    steps.Start();
    EXPECT_EQ(0, editor.DoModal());
    ASSERT_FALSE(steps.TimedOut());
    // One box for Edit with no row and one for Edit with three. A question before deleting would
    // have been a third.
    ASSERT_EQ(2u, gBoxes.size());
    EXPECT_EQ("Ondel|Please select exactly one entry.", gBoxes[0]);
    // The editor works on its own records, and the book is changed only when OK is pressed.
    EXPECT_EQ(3, Book.GetItemCount()) << "Cancel after deleting leaves the book";
}

TEST_F(EditorWindows, AnEditConfirmedCleansTheNumberTakesTheIconAndOkWritesTheBook) {
    Config["NetworkMode"] = STRING("0");
    EDITCALLERS editor(nullptr, Book, Config, "0", &Host);
    // The first row (anna, 030, icon 105) is selected.
    STEPDRIVER steps([&] { editor.EndDialog(0); });
    steps.Then("edit the first row", [&] { Press(editor.hWnd, EDITLIST_EDIT); })
        .Until("the entry dialog opens", [] { return EntryDialog() != NULL; })
        .Then("type a number, pick another icon", [&] {
            HWND dialog = EntryDialog();
            CALLERENTRYDIALOG *entry = Entry();
            ASSERT_NE(nullptr, entry);
            HWND page = entry->Page(0)->hWnd;
            // The blanks, brackets and dash are dropped when the entry is confirmed and the
            // leading plus stays, which gives +49301234.
            SetDlgItemTextA(page, 201, "+49 (30) 12-34");
            EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(page, 301)) << "an own icon is set";
            EXPECT_TRUE(IsWindowEnabled(entry->pIcons->hWnd));
            EXPECT_TRUE(entry->pIcons->IsSelected(105));
            EXPECT_EQ(39, entry->pIcons->GetItemCount());
            // Items of the icon list are addressed by icon number, so 207 is what ends up in
            // CustomIcon in place of 105.
            entry->pIcons->SetItemState(207, 4);
            SaveScreenshot(dialog, "entry_page1");
            // The third page: its fields follow the announcement box.
            entry->ShowPage(2);
            HWND third = entry->Page(2)->hWnd;
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(third, 201)));
            // BM_CLICK is sent, so the box has toggled and its dependent fields are updated before
            // the next line. Control numbers repeat from page to page: 301 here is the
            // announcement box, while on the first page it is the box for an own icon.
            SendMessageA(GetDlgItem(third, 301), BM_CLICK, 0, 0);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(third, 201)));
            SaveScreenshot(dialog, "entry_page3");
            entry->ShowPage(1);
            HWND second = entry->Page(1)->hWnd;
            SendMessageA(GetDlgItem(second, 302), BM_CLICK, 0, 0);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(second, 301))) << "no blinking without a popup";
            SaveScreenshot(dialog, "entry_page2");
            Press(dialog, IDOK);
        })
        .Until("the entry dialog closes", [] { return EntryDialog() == NULL; })
        .Then("the row shows it; OK", [&] {
            int handle = editor.pList->GetSelectedHandle(0);
            EXPECT_EQ("+49301234", Str(editor.pList->GetItemText(handle, 1)));
            EXPECT_EQ("No popup/Announcement", Str(editor.pList->GetItemText(handle, 2)));
            Press(editor.hWnd, IDOK);
        });
    steps.Start();
    EXPECT_EQ(1, editor.DoModal());
    ASSERT_FALSE(steps.TimedOut());
    ASSERT_EQ(3, Book.GetItemCount());
    // Item 1 is anna's place in the book, though she is the first row of the editor, which sorts
    // by name. OK must not carry the sorted order over into the book.
    const HASH &anna = *Book.GetItem(1);
    EXPECT_EQ("+49301234", Value(anna, "Number"));
    EXPECT_EQ("207", Value(anna, "CustomIcon"));
    EXPECT_EQ("1", Value(anna, "NoPopup"));
    EXPECT_EQ("1", Value(anna, "FonDoAnnouncement"));
    EXPECT_EQ("Bert", Value(*Book.GetItem(0), "Name")) << "the book keeps its order";
}

TEST_F(EditorWindows, AddMakesANewEntryFromTheTemplate) {
    EDITCALLERS editor(nullptr, Book, Config, "0", &Host);
    STEPDRIVER steps([&] { editor.EndDialog(0); });
    steps.Then("Add", [&] { Press(editor.hWnd, EDITLIST_ADD); })
        .Until("the entry dialog opens", [] { return EntryDialog() != NULL; })
        .Then("an empty entry: type it, OK", [&] {
            HWND page = Entry()->Page(0)->hWnd;
            char name[64] = {0};
            GetDlgItemTextA(page, 202, name, sizeof(name));
            EXPECT_STREQ("", name);
            EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(page, 301));
            EXPECT_FALSE(IsWindowEnabled(Entry()->pIcons->hWnd)) << "no own icon";
            SetDlgItemTextA(page, 201, "0911 / 77");
            SetDlgItemTextA(page, 202, "Dora");
            Press(EntryDialog(), IDOK);
        })
        .Until("the entry dialog closes", [] { return EntryDialog() == NULL; })
        .Then("OK", [&] { Press(editor.hWnd, IDOK); });
    steps.Start();
    EXPECT_EQ(1, editor.DoModal());
    ASSERT_FALSE(steps.TimedOut());
    ASSERT_EQ(4, Book.GetItemCount());
    // The new entry goes to the end of the book, behind the three that were there.
    const HASH &dora = *Book.GetItem(3);
    EXPECT_EQ("091177", Value(dora, "Number"));
    EXPECT_EQ("Dora", Value(dora, "Name"));
    EXPECT_EQ("0", Value(dora, "CustomIcon"));
    EXPECT_NE(0, dora.Handle);
    // Only two fields were typed, yet the entry has its full set of keys. Giving new entries
    // another field changes this count.
    EXPECT_EQ(14, dora.Keys.GetItemCount());
}

TEST_F(EditorWindows, DialAndSmsFollowTheSelectedEntry) {
    Config["LocalOutsideLineIsdn"] = STRING("9");
    EDITCALLERS editor(nullptr, Book, Config, "0", &Host);
    // Sets the state of every row, 4 on the match and 0 on the others, so that exactly one stays
    // selected whatever was selected before.
    auto select = [&](const char *number) {
        for (int i = 0; i < editor.pList->GetItemCount(); i++) {
            int h = editor.pList->GetHandle(i, 1);
            editor.pList->SetItemState(h, Value(*editor.Model.RecordOf(h), "Number") == number ? 4 : 0);
        }
    };
    select("0171555");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor.hWnd, EDITCALLERS_SMS))) << "no line";
    Host.LineUp = 1;
    // The line is up now, so the number is the only reason left for the SMS button to stay
    // disabled.
    select("030");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor.hWnd, EDITCALLERS_SMS))) << "not a mobile number";
    select("0171555");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(editor.hWnd, EDITCALLERS_SMS)));
    EXPECT_EQ(1, editor.OnButton(EDITCALLERS_SMS));
    (*editor.Model.RecordOf(editor.pList->GetSelectedHandle(0)))["Number"] = STRING("+49171555");
    EXPECT_EQ(1, editor.OnButton(EDITCALLERS_DIAL));
    EXPECT_EQ((std::vector<std::string>{"sms|9|0171555", "dial|00049171555|Carl"}), Host.Calls);
}

// ---- the address picker ----------------------------------------------------------------------------

TEST_F(EditorWindows, ThePickerGivesTheChosenRowsInListOrder) {
    ADRDIALOG picker(ADRDIALOG_TEMPLATE, nullptr, 1, Book);
    // Handles follow the book's order from 1: Bert is 1, anna 2 and Carl 3. They stay with their
    // entries when the rows are sorted, and GetSelected gives the index from 0, one less than the
    // handle.
    ASSERT_EQ(3, picker.pList->GetItemCount());
    // Row images: CustomIcon 0 shows 2059, anna's 105 its own.
    EXPECT_EQ(ImageIndexOfIcon(2059), picker.pList->GetImage(1));
    EXPECT_EQ(ImageIndexOfIcon(105), picker.pList->GetImage(2));
    Notify(picker.hWnd, picker.pList->hWnd, LVN_COLUMNCLICK, 0);   // by name, descending
    EXPECT_EQ(3, picker.pList->GetHandle(0, 1)) << "Carl first";
    EXPECT_EQ(2, picker.pList->GetHandle(2, 1)) << "anna last";
    STEPDRIVER steps([&] { picker.EndDialog(0); });
    steps.Then("choose anna and Carl, double-click", [&] {
        // Clears the first entry so that only the two chosen below count. States 4 and 1 are both
        // taken as selected.
        picker.pList->SetItemState(1, 0);
        picker.pList->SetItemState(3, 4);
        picker.pList->SetItemState(2, 1);
        SaveScreenshot(picker.hWnd, "picker");
        Notify(picker.hWnd, picker.pList->hWnd, NM_DBLCLK);
    });
    steps.Start();
    EXPECT_EQ(1, picker.DoModal());
    ASSERT_FALSE(steps.TimedOut());
    // The rows show Carl above anna at this point, but the answer follows the book: index 1, then
    // 2, and -1 after the last.
    EXPECT_EQ(1, picker.GetSelected(0)) << "anna is the second entry of the list";
    EXPECT_EQ(2, picker.GetSelected(1));
    EXPECT_EQ(-1, picker.GetSelected(2));
}

TEST_F(EditorWindows, AnEmptyPickerGivesNothing) {
    CALLERS empty;
    ADRDIALOG picker(ADRDIALOG_TEMPLATE, nullptr, 0, empty);
    STEPDRIVER steps([&] { picker.EndDialog(0); });
    steps.Then("OK", [&] {
        SaveScreenshot(picker.hWnd, "picker_empty");
        Press(picker.hWnd, IDOK);
    });
    steps.Start();
    // OK gives 1 even with nothing to choose, so a caller has to look at GetSelected(0), which is
    // -1 here, and not at the result alone.
    EXPECT_EQ(1, picker.DoModal());
    ASSERT_FALSE(steps.TimedOut());
    EXPECT_EQ(-1, picker.GetSelected(0));
}

} // namespace
