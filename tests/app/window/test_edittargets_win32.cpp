// The own-number editor, its entry dialog and the sub-editors as real
// windows under Xvfb with the program's English language module: each test
// runs the modal editor and drives it from inside its loops (STEPDRIVER).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "app/window/edittargets_win32.h"
#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"

namespace {

// Passing NULL names the running executable. The cut falls before the last backslash, so
// C:\bin\t.exe gives C:\bin and callers add their own separator.
std::string ExeFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

HMODULE EnglishModule() {
    // A function-local static loads the module on the first call and keeps that handle for the
    // rest of the process, so the tests share one module. A failed load stays NULL, which SetUp
    // checks.
    static HMODULE module = LoadLibraryA((ExeFolder() + "\\" ONDEL_APP_RELDIR "\\ondelenglish.dll").c_str());
    return module;
}

// A STRING may have no buffer, and building a std::string from a null pointer is undefined, so
// that case becomes an empty string.
std::string Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }
// The key is looked up by index, and a negative index gives an empty string. A missing key and an
// empty value therefore look the same to a test.
std::string Value(const HASH &h, const char *key) {
    int i = h.Find(key);
    return i >= 0 ? Str(*h.GetValueAt(i)) : "";
}

// The record is completed first and the number and name are written afterwards, so the arguments
// stand whatever the completion put there.
HASH Target(const char *number, const char *name) {
    HASH h;
    APPCORE::CompleteTargetEntry(h);
    h["Number"] = STRING(number);
    h["Name"] = STRING(name);
    return h;
}

// Stands in for the program around the editor. Its answers come from plain fields, which a test
// sets before the editor is built, and recording requests are logged in Calls instead of opening a
// recorder.
class FAKEHOST : public EDITTARGETSHOST {
public:
    std::vector<std::string> Calls;
    int Fax = 0, Up = 1;
    std::string Recorded;   // what RecordSound answers
    // Only the first three characters count: 0171234 passes as a mobile number, 0301234 does not.
    int IsMobileNumber(const char *number) override { return strncmp(number, "017", 3) == 0; }
    STRING RecordSound(WINDOW *, const char *name, int ask, const char *filter) override {
        // One request becomes one line, name, ask and filter joined by bars, so a whole sequence
        // can be compared at once. Name and filter must not be null, since both are appended as C
        // strings.
        Calls.push_back(std::string("record|") + name + "|" + std::to_string(ask) + "|" + filter);
        return STRING(Recorded.c_str());
    }
    STRING SoundsFolder() override { return STRING("C:\\sounds"); }
    STRING AnnouncementsFolder() override { return STRING("C:\\announcements"); }
    int FaxCapable() override { return Fax; }
    int DeviceUp() override { return Up; }
};

// Holds title and text of each message box, joined by a bar, in the order shown. It is global
// because the box replacement is a plain function that cannot reach the fixture; SetUp empties it
// for each test.
std::vector<std::string> gBoxes;
// Answers OK at once, so a message box never waits for a user in the middle of a step. A null
// title or text is logged as empty.
int RecordBox(void *, const char *text, const char *title, unsigned int) {
    gBoxes.push_back(std::string(title ? title : "") + "|" + (text ? text : ""));
    return IDOK;
}

// Posts the command and returns before it is handled. That matters for buttons that open or end a
// modal dialog: a sent command would keep the step inside the new dialog's loop, and the following
// steps could not run. The message goes straight to the dialog, so the button's enabled state is
// not consulted.
void Press(HWND dialog, int id) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id)); }
// Sends the click, so the button has changed and its parent has been told before the call returns.
// The next line can check the effect, which makes this the choice for check boxes and options.
void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
std::string Text(HWND dialog, int id) {
    // The zeroed buffer makes a missing control read as empty text. Text beyond 2047 characters is
    // cut off.
    char text[2048] = {0};
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}
// A missing control also counts as disabled, so a false result alone does not prove that the
// control exists.
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
// Reads the control's own style bit. IsWindowVisible would also require each parent to be visible,
// and the answer would then depend on which page is in front.
bool Visible(HWND dialog, int id) { return (GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }

// These finders look a dialog up by its title in the English module and give NULL while it is
// closed, so they also serve as the conditions the step driver waits for.
HWND EntryDialog() { return FindDialogOfThread(0, "Own number"); }
HWND RemoteDialog() { return FindDialogOfThread(0, "Remote control"); }
HWND EventDialog() { return FindDialogOfThread(0, "Remote control code"); }
HWND ScheduleDialog() { return FindDialogOfThread(0, "Alternative announcement"); }
HWND ExtendedDialog() { return FindDialogOfThread(0, "Extended announcements"); }
HWND RecordExtendedDialog() { return FindDialogOfThread(0, "Record an extended announcement"); }

// The page of the entry dialog with the title.
HWND PageNamed(EDITTARGETS &editor, const char *title) {
    DATADIALOGTABS *tabs = editor.pEntryDialog;
    // Without an open entry dialog the pointer is null, the loop does not run and the result is
    // NULL.
    for (int i = 0; tabs && i < tabs->PageCount; i++)
        if (Str(tabs->Pages[i].Title) == title) {
            // The lookup also switches the dialog to the page. Screenshots therefore show the page
            // named last, and a caller may use the function for this effect alone.
            tabs->SelectPage(i);
            return tabs->Pages[i].pPage->hWnd;
        }
    return NULL;
}
std::vector<std::string> PageTitles(EDITTARGETS &editor) {
    std::vector<std::string> titles;
    for (int i = 0; editor.pEntryDialog && i < editor.pEntryDialog->PageCount; i++)
        titles.push_back(Str(editor.pEntryDialog->Pages[i].Title));
    return titles;
}

// Sets the state of each row, not just the wanted one: 4 selects, 0 clears. A number that no
// record has, such as "none", therefore leaves the list without a selection.
void SelectOnly(EDITTARGETS &editor, const char *number) {
    for (int i = 0; i < editor.pList->GetItemCount(); i++) {
        // Rows are reached by position, but state and record belong to the handle. The number is
        // read from the model's record, not from the displayed text.
        int h = editor.pList->GetHandle(i, 1);
        editor.pList->SetItemState(h, Value(*editor.Model.RecordOf(h), "Number") == number ? 4 : 0);
    }
}

std::vector<std::string> ListRows(HWND list) {
    std::vector<std::string> rows;
    int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[512] = {0};
        // LB_GETTEXT takes no buffer size, so a row must fit into 512 characters with its
        // terminator. Tabs inside the row are kept, and the tests compare them.
        SendMessageA(list, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
        rows.push_back(text);
    }
    return rows;
}

// Gives each test two records in a fixed order, 030111 at index 0 and 030222 at index 1, plus a
// configuration and a fake host. A test opens an editor on them, drives it while its modal loop
// runs, and reads the outcome back with Stored. Some tests change a record by its index, so the
// order in SetUp matters.
class TargetWindows : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        // After a fatal failure in SetUp gtest does not run the test body, so no test looks for
        // dialogs whose module did not load.
        ASSERT_NE((HMODULE)NULL, EnglishModule());
        ARVEXAPP::SetResourceModule(EnglishModule());
        gBoxes.clear();
        // The former handler is kept so that TearDown can put it back; otherwise the recorder
        // would stay in place after the test.
        Previous = WINSEAMS::SetMessageBox(&RecordBox);
        HASH office = Target("030111", "Office");
        office["DoAnswerphone"] = STRING("1");
        office["DoFaxmachine"] = STRING("1");
        office["CustomIcon"] = STRING("403");
        Targets.AddItem(office);
        HASH home = Target("030222", "home");
        home["Sound"] = STRING("C:\\ring.wav");
        home["RunProg"] = STRING("1");
        Targets.AddItem(home);
        // "0" is the standalone mode that most tests here use. Client tests set "1" before they
        // build their editor.
        Config["NetworkMode"] = STRING("0");
        char temp[MAX_PATH];
        GetTempPathA(sizeof(temp), temp);
        // The process id keeps test runs at the same time out of each other's folder. Tests of one
        // process reuse the name, which is why TearDown removes the folder.
        Folder = std::string(temp) + "ondel_targets_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(Folder.c_str(), NULL);
        File = Folder + "\\announcement.wav";
        // Creating and closing at once leaves an empty file. The tests need only its existence, to
        // tell a file from a folder and from a missing path.
        HANDLE h = CreateFileA(File.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        CloseHandle(h);
    }
    void TearDown() override {
        // The file goes first because RemoveDirectory only removes an empty folder.
        DeleteFileA(File.c_str());
        RemoveDirectoryA(Folder.c_str());
        WINSEAMS::SetMessageBox(Previous);
        GUITEST::TearDown();
    }
    // Edits the row of the number: the steps run while the entry dialog is
    // open; the entry dialog is then ended with its button and the editor
    // with OK. The editor's result.
    int EditRow(const char *number, std::function<void(EDITTARGETS &, HWND)> steps, int entrybutton,
                EDITTARGETS *given = nullptr) {
        EDITTARGETS own(nullptr, Targets, Config, &Host);
        EDITTARGETS &editor = given ? *given : own;
        // The callback gives the driver a way out of DoModal. The editor then ends with 0, while a
        // normal run ends with the 1 that the tests expect.
        STEPDRIVER driver([&] { editor.EndDialog(0); });
        // Then queues an action and Until holds the queue back until its condition is met. Each
        // posted button press is followed by such a wait, because the dialog opens or closes some
        // time after the press.
        driver.Then("edit the row", [&] {
                  SelectOnly(editor, number);
                  Press(editor.hWnd, EDITLIST_EDIT);
              })
            .Until("the entry dialog opens", [] { return EntryDialog() != NULL; })
            .Then("the steps", [&] { steps(editor, EntryDialog()); })
            .Then("end the entry dialog", [&] { Press(EntryDialog(), entrybutton); })
            .Until("the entry dialog closes", [] { return EntryDialog() == NULL; })
            .Then("OK", [&] { Press(editor.hWnd, IDOK); });
        // Must come before DoModal, which does not return until the editor has ended; the queued
        // steps run inside its loop.
        driver.Start();
        int result = editor.DoModal();
        // A fatal ASSERT cannot be used in a function that returns a value, so a timeout is noted
        // here and the result is still returned.
        EXPECT_FALSE(driver.TimedOut());
        return result;
    }
    // Returns a reference into Targets, to be read before the list changes again. An unknown
    // number gives a shared empty record whose values read as empty, so the comparison in the test
    // fails without a null access.
    const HASH &Stored(const char *number) {
        for (int i = 0; i < Targets.GetItemCount(); i++)
            if (Value(*Targets.GetItem(i), "Number") == number)
                return *Targets.GetItem(i);
        static HASH none;
        return none;
    }
    WINSEAMS::MESSAGEBOXFN Previous = NULL;
    HASHLIST Targets;
    HASH Config;
    FAKEHOST Host;
    std::string Folder, File;
};

// ---- the list -------------------------------------------------------------------------------------------

TEST_F(TargetWindows, RowsShowTheFeaturesAndTheButtonsFollowTheSelection) {
    // Building the editor is enough to create the window and fill the list. No modal loop runs in
    // this test, so states are set and read directly.
    EDITTARGETS editor(nullptr, Targets, Config, &Host);
    ASSERT_EQ(2, editor.pList->GetItemCount());
    int office = editor.pList->GetHandle(0, 1);
    EXPECT_EQ("030111", Str(editor.pList->GetItemText(office, 0)));
    EXPECT_EQ("Answering machine/Fax", Str(editor.pList->GetItemText(office, 2)));
    EXPECT_EQ(ImageIndexOfIcon(403), editor.pList->GetImage(office));
    int home = editor.pList->GetHandle(1, 1);
    EXPECT_EQ("Sound/Program", Str(editor.pList->GetItemText(home, 2)));
    EXPECT_EQ(ImageIndexOfIcon(400), editor.pList->GetImage(home));
    // The fixture never sets this key; opening the editor wrote it into the configuration.
    EXPECT_EQ("0", Value(Config, "TargetLastSortColumn"));
    EXPECT_EQ("128", Value(editor.Template, "BackColor"));
    SaveScreenshot(editor.hWnd, "targets_list");

    // The two buttons follow different rules: editing needs exactly one selected row, deleting at
    // least one. Two, none and one selected row are tried in turn.
    editor.pList->SelectAll();
    EXPECT_FALSE(Enabled(editor.hWnd, EDITLIST_EDIT)) << "two rows: no edit";
    EXPECT_TRUE(Enabled(editor.hWnd, EDITLIST_DELETE));
    SelectOnly(editor, "none");
    EXPECT_FALSE(Enabled(editor.hWnd, EDITLIST_EDIT));
    EXPECT_FALSE(Enabled(editor.hWnd, EDITLIST_DELETE));
    SelectOnly(editor, "030222");
    EXPECT_TRUE(Enabled(editor.hWnd, EDITLIST_EDIT));
    EXPECT_TRUE(Enabled(editor.hWnd, EDITLIST_DELETE));

    // The mode changes before a second editor is built on the same records, so the empty feature
    // column comes from the mode and not from the data.
    Config["NetworkMode"] = STRING("1");
    EDITTARGETS client(nullptr, Targets, Config, &Host);
    EXPECT_EQ("", Str(client.pList->GetItemText(client.pList->GetHandle(0, 1), 2))) << "no call services in client mode";
}

// ---- the entry dialog's pages ------------------------------------------------------------------------

TEST_F(TargetWindows, StandaloneEntryHasFivePagesAndWithoutFaxOrLineTheirControlsAreOff) {
    // The host's answers are set before EditRow builds the editor: no fax-capable controller and
    // no line.
    Host.Fax = 0;
    Host.Up = 0;
    int result = EditRow("030111", [&](EDITTARGETS &editor, HWND dialog) {
        EXPECT_EQ((std::vector<std::string>{"General", "Answering machine", "Fax", "Notify", "Program"}),
                  PageTitles(editor));
        // Every control the pages bind is on its page.
        const std::vector<std::pair<const char *, std::vector<int>>> controls = {
            {"General", {201, 302, 202, 203, 101, 102, 105, 301, 103, 104, 303, EDITTARGETS_ICONLIST_ID}},
            {"Answering machine",
             {301, 202, 201, 101, 102, 103, 303, 302, 305, 205, 203, 105, 106, 108, 206, 109, 104, 107, 501, 308,
              DATADIALOGSPIN::SpinControlId(202), DATADIALOGSPIN::SpinControlId(203)}},
            {"Fax", {301, 201, 302, 303, 304, 651, 652, 653}},
            {"Notify", {304, 201, 307, 301, 305, 306, 302, 303, 651, 653}},
            {"Program", {302, 204, 205, 105, 304}},
        };
        for (const auto &page : controls) {
            // Control ids repeat between pages, 301 for one, so a control is looked up in its
            // page's window and not in the dialog.
            HWND window = PageNamed(editor, page.first);
            ASSERT_NE((HWND)NULL, window) << page.first;
            for (int id : page.second)
                EXPECT_NE((HWND)NULL, GetDlgItem(window, id)) << page.first << " " << id;
        }
        HWND general = PageNamed(editor, "General");
        EXPECT_EQ("030111", Text(general, 201));
        EXPECT_EQ("Office", Text(general, 202));
        ASSERT_NE(nullptr, editor.pIcons);
        EXPECT_EQ(10, editor.pIcons->GetItemCount());
        // Icon rows are addressed by the icon number itself, here the 403 stored in the record's
        // CustomIcon.
        EXPECT_TRUE(editor.pIcons->IsSelected(403));
        EXPECT_FALSE(Visible(general, 302)) << "no router with internet telephony, IsVoIP not set";
        EXPECT_FALSE(Enabled(general, 102)) << "nothing to play";
        EXPECT_FALSE(Enabled(general, 103));
        Click(general, 301);
        EXPECT_TRUE(Enabled(general, 103));
        EXPECT_TRUE(Enabled(general, 104));
        SaveScreenshot(dialog, "entry_general");

        HWND fax = PageNamed(editor, "Fax");
        // The record was stored with the fax machine on, so the cleared box comes from the host's
        // answer. The change reaches the record at once, which is checked after the dialog closes.
        EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(fax, 301)) << "no fax machine without a fax-capable controller";
        for (int id : {301, 651, 201, 652, 302, 303, 304})
            EXPECT_FALSE(Enabled(fax, id)) << id;
        EXPECT_TRUE(Visible(fax, 653));
        SaveScreenshot(dialog, "entry_fax_incapable");

        HWND notify = PageNamed(editor, "Notify");
        // The click and a mobile number are tried before the check, to show that input does not
        // bring the controls back while the device is down.
        Click(notify, 304);
        SetDlgItemTextA(notify, 201, "0171");
        for (int id : {301, 302, 303, 304, 305, 306, 307, 651, 201})
            EXPECT_FALSE(Enabled(notify, id)) << id;
        EXPECT_TRUE(Visible(notify, 653));
        SaveScreenshot(dialog, "entry_notify_noline");

        HWND program = PageNamed(editor, "Program");
        for (int id : {204, 205, 105, 304})
            EXPECT_FALSE(Enabled(program, id)) << id;
        Click(program, 302);
        for (int id : {204, 205, 105, 304})
            EXPECT_TRUE(Enabled(program, id)) << id;
        SaveScreenshot(dialog, "entry_program");
    }, IDCANCEL);
    // Cancel ended only the entry dialog. The editor itself was closed with OK and so returns 1.
    EXPECT_EQ(1, result);
    const HASH &office = Stored("030111");
    EXPECT_EQ("0", Value(office, "DoFaxmachine")) << "set at once, kept through Cancel";
    EXPECT_EQ("0", Value(office, "DoColor")) << "Cancel keeps the rest";
    // One line per code from 90 to 99: the code, a tab and its event. Nothing after the tab means
    // no event is set, and the last line has no line break.
    EXPECT_EQ("90\t\n91\t\n92\t\n93\t\n94\t\n95\t\n96\t\n97\t\n98\t\n99\t", Value(office, "FonRemoteEvents"))
        << "the ten-line form even after Cancel";
}

TEST_F(TargetWindows, ClientEntryHasTheGeneralAndProgramPagesOnly) {
    // Router, internet telephony and the record's own flag are all set, so client mode is the one
    // thing left that can hide control 302.
    Config["NetworkMode"] = STRING("1");
    Config["DeviceType"] = STRING("1");
    Config["DeviceFritzDoVoIP"] = STRING("1");
    (*Targets.GetItem(0))["IsVoIP"] = STRING("1");
    int result = EditRow("030111", [&](EDITTARGETS &editor, HWND dialog) {
        EXPECT_EQ((std::vector<std::string>{"General", "Program"}), PageTitles(editor));
        EXPECT_FALSE(Visible(PageNamed(editor, "General"), 302)) << "never in client mode";
        EXPECT_EQ(nullptr, editor.pRemote);
        SaveScreenshot(dialog, "entry_client");
    }, IDCANCEL);
    EXPECT_EQ(1, result);
    // The host reports no fax here either. In standalone mode opening the entry turned this value
    // to 0, while here it stays 1.
    EXPECT_EQ("1", Value(Stored("030111"), "DoFaxmachine")) << "the fax page is not there to change it";
}

TEST_F(TargetWindows, TheAnnouncementDecidesBetweenRandomFolderAndNextCall) {
    Config["DeviceType"] = STRING("1");
    Config["DeviceFritzDoVoIP"] = STRING("1");
    EditRow("030222", [&](EDITTARGETS &editor, HWND dialog) {
        EXPECT_TRUE(Visible(PageNamed(editor, "General"), 302)) << "a router with internet telephony";
        HWND page = PageNamed(editor, "Answering machine");
        struct CASE {
            std::string text;
            bool random, nextcall;
        } cases[] = {{Folder, true, false}, {File, false, true}, {"", false, false}, {Folder + "\\none.wav", false, true}};
        // An existing folder allows the random choice, and any other non-empty path allows
        // recording the next call, even if no such file exists yet. Empty text allows neither. The
        // states are read right after the text is set, so the page has to react to the change by
        // itself.
        for (const CASE &c : cases) {
            SetDlgItemTextA(page, 201, c.text.c_str());
            EXPECT_EQ(c.random, Enabled(page, 302)) << c.text;
            EXPECT_EQ(c.nextcall, Enabled(page, 303)) << c.text;
        }
        EXPECT_FALSE(Enabled(page, 202)) << "no pickup time without the machine";
        Click(page, 301);
        EXPECT_TRUE(Enabled(page, 202));
        for (int id : {205, 203, 105, 106, 108, 109})
            EXPECT_FALSE(Enabled(page, id)) << id;
        Click(page, 305);
        for (int id : {205, 203, 105, 106, 108, 109})
            EXPECT_TRUE(Enabled(page, id)) << id;
        // "Always" is the stored choice: listening is possible.
        EXPECT_TRUE(Enabled(page, 308));
        SendMessageA(GetDlgItem(page, 501), CB_SETCURSEL, 0, 0);
        // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand;
        // without it the page would not learn of the new choice. Index 0 ends up as the stored
        // FonDoRecord value 0.
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(501, CBN_SELCHANGE), (LPARAM)GetDlgItem(page, 501));
        EXPECT_FALSE(Enabled(page, 308)) << "never recorded: nothing to listen to";
        SetDlgItemTextA(page, 201, File.c_str());
        Click(page, 303);
        EXPECT_FALSE(Enabled(page, 104)) << "no extended announcements while the next call is recorded";
        SaveScreenshot(dialog, "entry_answering");
    }, IDOK);
    const HASH &home = Stored("030222");
    EXPECT_EQ("1", Value(home, "DoAnswerphone"));
    EXPECT_EQ("0", Value(home, "FonDoRecord"));
    EXPECT_EQ(File, Value(home, "FonSound"));
    // The file from SetUp exists, so OK asks before the next call may replace it. The recorder
    // answers OK, and both the path and the choice go through.
    ASSERT_EQ(1u, gBoxes.size()) << "the next call replaces an existing announcement";
    EXPECT_NE(std::string::npos, gBoxes[0].find("030222")) << gBoxes[0];
}

// ---- OK --------------------------------------------------------------------------------------------------

TEST_F(TargetWindows, OkSwitchesOffWhatCannotBeAndTakesTheIcon) {
    Host.Fax = 1;
    EditRow("030111", [&](EDITTARGETS &editor, HWND dialog) {
        HWND notify = PageNamed(editor, "Notify");
        Click(notify, 304);
        // Receivers are separated by a bar. The first is a mobile number for the fake host and the
        // second is not; that one is enough to switch the notification off, though the text is
        // stored unchanged.
        SetDlgItemTextA(notify, 201, "0171234|0301234");
        Click(notify, 307);
        EXPECT_FALSE(Enabled(notify, 301)) << "every call is notified";
        SaveScreenshot(dialog, "entry_notify");
        HWND fax = PageNamed(editor, "Fax");
        EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(fax, 301));
        EXPECT_FALSE(Visible(fax, 653));
        EXPECT_TRUE(Enabled(fax, 201));
        // Called only to bring the General page to the front before its icon list is used.
        PageNamed(editor, "General");
        editor.pIcons->SetItemState(407, 4);
    }, IDOK);
    const HASH &office = Stored("030111");
    EXPECT_EQ("0", Value(office, "DoNotify"));
    EXPECT_EQ("0171234|0301234", Value(office, "NotifyDestination")) << "the rest as entered";
    EXPECT_EQ("0", Value(office, "DoFaxmachine"));
    EXPECT_EQ("1", Value(office, "DoAnswerphone"));
    EXPECT_EQ("407", Value(office, "CustomIcon"));
    // The order is checked too: the notification is reported before the fax machine.
    ASSERT_EQ(2u, gBoxes.size());
    EXPECT_EQ("Ondel|A notification receiver is not a mobile number. Notifications are switched off.", gBoxes[0]);
    EXPECT_NE(std::string::npos, gBoxes[1].find("fax machine is switched off")) << gBoxes[1];
}

TEST_F(TargetWindows, AnAddedNumberStartsFromTheTemplate) {
    EDITTARGETS editor(nullptr, Targets, Config, &Host);
    STEPDRIVER driver([&] { editor.EndDialog(0); });
    driver.Then("Add", [&] { Press(editor.hWnd, EDITLIST_ADD); })
        .Until("the entry dialog opens", [] { return EntryDialog() != NULL; })
        .Then("type the number, no icon row", [&] {
            HWND general = PageNamed(editor, "General");
            EXPECT_EQ("", Text(general, 202));
            EXPECT_TRUE(editor.pIcons->IsSelected(400));
            // Clears the selected icon so that OK finds no row to take a number from. The
            // template's 400 must then survive.
            editor.pIcons->SetItemState(400, 0);
            SetDlgItemTextA(general, 201, "030333");
            Press(EntryDialog(), IDOK);
        })
        .Until("the entry dialog closes", [] { return EntryDialog() == NULL; })
        .Then("OK", [&] { Press(editor.hWnd, IDOK); });
    driver.Start();
    EXPECT_EQ(1, editor.DoModal());
    ASSERT_FALSE(driver.TimedOut());
    ASSERT_EQ(3, Targets.GetItemCount());
    const HASH &added = Stored("030333");
    EXPECT_EQ("128", Value(added, "BackColor"));
    EXPECT_EQ("0", Value(added, "TextColor"));
    EXPECT_EQ("400", Value(added, "CustomIcon")) << "no icon row: the value is kept";
    // Existing records have a different colour from the template's 128, so the new record's colour
    // cannot come from the completion they went through.
    EXPECT_EQ("8388608", Value(Stored("030111"), "BackColor"));
}

// ---- the sub-editors -------------------------------------------------------------------------------------

TEST_F(TargetWindows, RemoteEventsAreEditedAndClearedInTheirList) {
    (*Targets.GetItem(0))["FonRemoteEvents"] = STRING("95\t9\n88\t2");
    // The stored text gives code 95 the event 9 and also holds a code 88, which is outside 90 to
    // 99 and must be gone after saving. The lists are collected inside the steps and compared
    // after the editor has closed.
    std::vector<std::string> before, afteredit, cancelled, reopened;
    EDITTARGETS editor(nullptr, Targets, Config, &Host);
    STEPDRIVER driver([&] { editor.EndDialog(0); });
    // Kept outside the steps because two of them use it; the entry dialog stays open in between,
    // so the window remains valid.
    HWND page = NULL;
    driver.Then("edit the office", [&] {
              SelectOnly(editor, "030111");
              Press(editor.hWnd, EDITLIST_EDIT);
          })
        .Until("the entry dialog opens", [] { return EntryDialog() != NULL; })
        .Then("open the remote control", [&] {
            page = PageNamed(editor, "Answering machine");
            Press(page, 107);
        })
        .Until("the remote dialog opens", [] { return RemoteDialog() != NULL; })
        .Then("clear without a row, then edit 93", [&] {
            HWND remote = RemoteDialog();
            HWND list = GetDlgItem(remote, 501);
            before = ListRows(list);
            EXPECT_EQ(LB_ERR, SendMessageA(list, LB_GETCURSEL, 0, 0));
            std::string events = Text(remote, 209);
            // The command is sent, not posted, so the text and the rows can be compared on the
            // next lines. Control 209 shows the events as text.
            SendMessageA(remote, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), (LPARAM)GetDlgItem(remote, 102));
            EXPECT_EQ(events, Text(remote, 209)) << "no row: nothing cleared";
            EXPECT_EQ(before, ListRows(list));
            EXPECT_FALSE(Enabled(remote, 207));
            SaveScreenshot(remote, "remote");
            // Rows start at code 90, so index 3 is code 93, and index 5 used further down is code
            // 95.
            SendMessageA(list, LB_SETCURSEL, 3, 0);
            Press(remote, 101);
        })
        .Until("the event editor opens", [] { return EventDialog() != NULL; })
        .Then("run a program", [&] {
            HWND event = EventDialog();
            EXPECT_EQ("93", Text(event, 209));
            EXPECT_FALSE(Enabled(event, 201));
            Click(event, 401);
            EXPECT_TRUE(Enabled(event, 201));
            EXPECT_FALSE(Enabled(event, 202));
            SetDlgItemTextA(event, 201, "C:\\tools\\lights.exe on");
            SaveScreenshot(event, "remote_event");
            Press(event, IDOK);
        })
        .Until("the event editor closes", [] { return EventDialog() == NULL; })
        .Then("cancel the remote dialog", [&] {
            // Taken before Cancel, to show that the edit had reached the list and was then really
            // dropped.
            cancelled = ListRows(GetDlgItem(RemoteDialog(), 501));
            Press(RemoteDialog(), IDCANCEL);
        })
        .Until("the remote dialog closes", [] { return RemoteDialog() == NULL; })
        .Then("open it again", [&] { Press(page, 107); })
        .Until("the remote dialog opens", [] { return RemoteDialog() != NULL; })
        .Then("the cancelled edit is gone; edit 93 again", [&] {
            reopened = ListRows(GetDlgItem(RemoteDialog(), 501));
            SendMessageA(GetDlgItem(RemoteDialog(), 501), LB_SETCURSEL, 3, 0);
            Press(RemoteDialog(), 101);
        })
        .Until("the event editor opens", [] { return EventDialog() != NULL; })
        .Then("run a program", [&] {
            HWND event = EventDialog();
            Click(event, 401);
            SetDlgItemTextA(event, 201, "C:\\tools\\lights.exe on");
            Press(event, IDOK);
        })
        .Until("the event editor closes", [] { return EventDialog() == NULL; })
        .Then("clear 95, OK", [&] {
            HWND remote = RemoteDialog();
            HWND list = GetDlgItem(remote, 501);
            afteredit = ListRows(list);
            EXPECT_EQ(3, SendMessageA(list, LB_GETCURSEL, 0, 0)) << "the edited row stays selected";
            SendMessageA(list, LB_SETCURSEL, 5, 0);
            SendMessageA(remote, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), (LPARAM)GetDlgItem(remote, 102));
            EXPECT_EQ("95\t", ListRows(list)[5]);
            Press(remote, IDOK);
        })
        .Until("the remote dialog closes", [] { return RemoteDialog() == NULL; })
        .Then("OK", [&] { Press(EntryDialog(), IDOK); })
        .Until("the entry dialog closes", [] { return EntryDialog() == NULL; })
        .Then("OK", [&] { Press(editor.hWnd, IDOK); });
    driver.Start();
    EXPECT_EQ(1, editor.DoModal());
    // Stops before the collected lists are indexed, since steps that never ran would have left
    // them empty. The size checks below serve the same purpose.
    ASSERT_FALSE(driver.TimedOut());
    ASSERT_EQ(10u, before.size());
    EXPECT_EQ("95\tShut the PC down", before[5]);
    EXPECT_EQ("90\t", before[0]);
    ASSERT_EQ(10u, afteredit.size());
    EXPECT_EQ("93\tRun C:\\tools\\lights.exe on", afteredit[3]);
    ASSERT_EQ(10u, cancelled.size());
    EXPECT_EQ("93\tRun C:\\tools\\lights.exe on", cancelled[3]);
    EXPECT_EQ(before, reopened) << "a cancelled remote dialog opens again with what it had";
    // The stored form differs from the displayed one: "8|" and the command line is what the list
    // shows as "Run" and the command line. Code 95 is empty after the clearing and code 88 has
    // vanished.
    EXPECT_EQ("90\t\n91\t\n92\t\n93\t8|C:\\tools\\lights.exe on\n94\t\n95\t\n96\t\n97\t\n98\t\n99\t",
              Value(Stored("030111"), "FonRemoteEvents"));
}

TEST_F(TargetWindows, TheScheduleIsRewrittenInItsThreeGroups) {
    (*Targets.GetItem(1))["FonAltSchedule"] = STRING("YYYYYYY;1;00:00-23:59|");
    (*Targets.GetItem(1))["FonDoAltSound"] = STRING("1");
    EDITTARGETS editor(nullptr, Targets, Config, &Host);
    STEPDRIVER driver([&] { editor.EndDialog(0); });
    driver.Then("edit home", [&] {
              SelectOnly(editor, "030222");
              Press(editor.hWnd, EDITLIST_EDIT);
          })
        .Until("the entry dialog opens", [] { return EntryDialog() != NULL; })
        .Then("open the times", [&] { Press(PageNamed(editor, "Answering machine"), 109); })
        .Until("the schedule opens", [] { return ScheduleDialog() != NULL; })
        .Then("it shows the groups; OK", [&] {
            HWND box = ScheduleDialog();
            EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(box, 301));
            EXPECT_EQ("00:00", Text(box, 201));
            EXPECT_EQ("23:59", Text(box, 202));
            EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(box, 302));
            // The stored schedule had a single group, whose times went to the first one. The
            // second and third show times of their own, and the third is off, so its time fields
            // are disabled.
            EXPECT_EQ("08:00", Text(box, 203));
            EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(box, 303));
            EXPECT_FALSE(Enabled(box, 205));
            EXPECT_FALSE(Enabled(box, 206));
            SaveScreenshot(box, "schedule");
            // Nothing was changed by hand; confirming the dialog is enough to rewrite the
            // schedule.
            Press(box, IDOK);
        })
        .Until("the schedule closes", [] { return ScheduleDialog() == NULL; })
        .Then("OK", [&] { Press(EntryDialog(), IDOK); })
        .Until("the entry dialog closes", [] { return EntryDialog() == NULL; })
        .Then("OK", [&] { Press(editor.hWnd, IDOK); });
    driver.Start();
    EXPECT_EQ(1, editor.DoModal());
    ASSERT_FALSE(driver.TimedOut());
    // A group is seven day letters, an on flag and a time span, closed by a bar. The seven days
    // that were in one group are now split so that each belongs to exactly one: positions 2 to 5,
    // then 6, then 1 and 7. The third group is off but still keeps its times.
    EXPECT_EQ("NYYYYNN;1;00:00-23:59|NNNNNYN;1;08:00-15:00|YNNNNNY;0;08:00-12:00|",
              Value(Stored("030222"), "FonAltSchedule"));
}

TEST_F(TargetWindows, RecordingButtonsNameTheirFiles) {
    Host.Recorded = "C:\\sounds\\new.wav";
    EDITTARGETS editor(nullptr, Targets, Config, &Host);
    STEPDRIVER driver([&] { editor.EndDialog(0); });
    driver.Then("edit the office", [&] {
              SelectOnly(editor, "030111");
              Press(editor.hWnd, EDITLIST_EDIT);
          })
        .Until("the entry dialog opens", [] { return EntryDialog() != NULL; })
        .Then("record a sound, open the extended announcements", [&] {
            HWND general = PageNamed(editor, "General");
            // The fake host answers without opening a dialog, so the command can be sent and the
            // file name read at once.
            SendMessageA(general, WM_COMMAND, MAKEWPARAM(105, BN_CLICKED), (LPARAM)GetDlgItem(general, 105));
            EXPECT_EQ("C:\\sounds\\new.wav", Text(general, 203));
            Press(PageNamed(editor, "Answering machine"), 104);
        })
        .Until("the extended dialog opens", [] { return ExtendedDialog() != NULL; })
        .Then("a missing folder is refused", [&] {
            HWND box = ExtendedDialog();
            EXPECT_FALSE(Enabled(box, 105));
            Click(box, 304);
            EXPECT_TRUE(Enabled(box, 105));
            SetDlgItemTextA(box, 204, (Folder + "\\missing").c_str());
            // The refusal is only a message box, which returns at once, so the command is sent and
            // the box counted on the next line. With the existing folder the same button opens a
            // modal dialog and has to be posted.
            SendMessageA(box, WM_COMMAND, MAKEWPARAM(105, BN_CLICKED), (LPARAM)GetDlgItem(box, 105));
            EXPECT_EQ(1u, gBoxes.size());
            SetDlgItemTextA(box, 204, Folder.c_str());
            SaveScreenshot(box, "extended");
            Press(box, 105);
        })
        .Until("the choice opens", [] { return RecordExtendedDialog() != NULL; })
        .Then("the message announcement", [&] {
            HWND box = RecordExtendedDialog();
            for (int id : {401, 402, 403, 404, 405, 406, 407, 408, 410, 411})
                EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(box, id)) << id;
            Click(box, 410);
            SaveScreenshot(box, "record_extended");
            Press(box, IDOK);
        })
        .Until("the choice closes", [] { return RecordExtendedDialog() == NULL; })
        .Then("OK the extended dialog", [&] { Press(ExtendedDialog(), IDOK); })
        .Until("it closes", [] { return ExtendedDialog() == NULL; })
        .Then("OK", [&] { Press(EntryDialog(), IDOK); })
        .Until("the entry dialog closes", [] { return EntryDialog() == NULL; })
        .Then("OK", [&] { Press(editor.hWnd, IDOK); });
    driver.Start();
    EXPECT_EQ(1, editor.DoModal());
    ASSERT_FALSE(driver.TimedOut());
    ASSERT_GE(gBoxes.size(), 1u);
    EXPECT_EQ("Ondel|The folder for the extended announcements does not exist.", gBoxes[0]);
    // The first request offers the sounds folder with a pattern, asks for a name and passes a
    // filter that contains a bar of its own. The second has a fixed name from choice 410, so ask
    // is 0 and the filter is empty.
    EXPECT_EQ((std::vector<std::string>{"record|C:\\sounds\\*.wav|1|Sound files|*.wav",
                                        "record|" + Folder + "\\recording.wav|0|"}),
              Host.Calls);
    const HASH &office = Stored("030111");
    EXPECT_EQ("C:\\sounds\\new.wav", Value(office, "Sound"));
    EXPECT_EQ("1", Value(office, "FonDoExtended"));
    // The folder entered last is stored, not the missing one that was refused before it.
    EXPECT_EQ(Folder, Value(office, "FonExtendedDir"));
}

} // namespace
