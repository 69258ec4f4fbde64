// The send-fax and poll-fax dialogs as real windows under Xvfb with the
// program's English language module: each test runs the modal dialog and
// drives it from inside its loop (STEPDRIVER), the address picker and the
// fax viewer included.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "app/core/callers.h"
#include "app/services/faxsend.h"
#include "app/window/adrdialog_win32.h"
#include "app/window/faxdialogs_win32.h"
#include "app/window/imageviewer.h"
#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"
#include "merrow/media/images.h"

namespace {

// GetModuleFileNameA returns the length without the terminating zero, so the string is built from
// exactly n characters. The cut falls before the last backslash: "C:\t\a.exe" gives "C:\t", and
// callers add the separator themselves.
std::string ExeFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

// The static loads the module on the first call; later calls return the same handle, a failed
// load's NULL included, which is why SetUp asserts on it.
HMODULE EnglishModule() {
    static HMODULE module = LoadLibraryA((ExeFolder() + "\\" ONDEL_APP_RELDIR "\\ondelenglish.dll").c_str());
    return module;
}

// A STRING can have a null Buffer, and building a std::string from a null pointer is undefined, so
// null is turned into "" here.
std::string Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// CompleteEntry works on the still empty entry first; number and name are set afterwards, so the
// values the tests ask for are the ones that stand.
HASH Caller(const char *number, const char *name) {
    HASH h;
    CALLERS::CompleteEntry(h);
    h["Number"] = STRING(number);
    h["Name"] = STRING(name);
    return h;
}

// Posted, not sent: the step returns at once and the dialog's own loop handles the click later. A
// button that opens another modal dialog or ends this one would otherwise run inside the step.
void Press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// The buffer is larger than the destination's limit of 32768 characters, so a full field would not
// be cut. It starts out empty, which makes a window without text read as "".
std::string TextOf(HWND hwnd) {
    char buf[40000] = "";
    GetWindowTextA(hwnd, buf, sizeof(buf));
    return buf;
}

// The edit inside a drop-down combo box.
HWND ComboEdit(HWND combo) { return FindWindowExA(combo, NULL, "Edit", NULL); }

// CB_GETLBTEXT is not told the size of its buffer, so entries have to stay below 256 characters.
// An error count of -1 skips the loop and gives an empty list.
std::vector<std::string> ComboList(HWND combo) {
    std::vector<std::string> out;
    int n = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++) {
        char buf[256] = "";
        SendMessageA(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)buf);
        out.push_back(buf);
    }
    return out;
}

// The first visible top-level window of this process of the class.
HWND ViewerWindow() { return FindWindowOfProcess(GetCurrentProcessId(), IMAGEVIEWER_CLASS, NULL); }

// The tests hand these members to the dialog and compare Config after Run. The test framework
// builds a new fixture object for each test, so an edited Config does not reach the next one.
class FaxDialogs : public GUITEST {
protected:
    HASH Config;
    HASHLIST Targets;
    CALLERS Book;

    // The base class sets up first. The fatal assertion leaves SetUp early, and the framework then
    // skips the test body, so no dialog is started without its resources.
    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, EnglishModule());
        ARVEXAPP::SetResourceModule(EnglishModule());
        // The history is one string with a line feed between the numbers. The empty
        // FaxSendOriginMsn matters: with it the dialogs preset the first entry of Targets, where a
        // stored number would be kept.
        const char *keys[][2] = {{"FaxSendHeadline", "Ondel"},       {"FaxSendStationId", "+49 30 5551"},
                                 {"FaxSendAttempts", "3"},          {"FaxSendPauseBetween", "60"},
                                 {"FaxSendOriginMsn", ""},          {"FaxSendDestination", ""},
                                 {"FaxSendDestinationHistory", "0402\n0503"},
                                 {"FaxPollDestination", "0604"},    {"FaxSendIsdnService", "0"}};
        for (auto &kv : keys)
            Config[kv[0]] = kv[1];
        // Two own numbers, so that picking index 1 in combo box 501 gives "5552" and differs from
        // the preset "5551".
        for (const char *n : {"5551", "5552"}) {
            HASH t;
            t["Number"] = STRING(n);
            Targets.AddItem(t);
        }
        // The order counts: the tests address these entries in the picker's list as 1 (Bert), 2
        // (anna) and 3 (Carl).
        Book.AddItem(Caller("040", "Bert"));
        Book.AddItem(Caller("030", "anna"));
        Book.AddItem(Caller("0171555", "Carl"));
    }
};

// The items, their limits and the own number preset; the focus in the
// destination; on OK the values and the history come back.
TEST_F(FaxDialogs, TheSendDialogEditsTheSettingsAndTheHistory) {
    FAXSENDDIALOG dialog(nullptr, Config, Targets, Book, "fax.sff", 0);
    // The driver's way out ends the modal dialog with 0. Cancel gives 0 as well, so the tests also
    // ask TimedOut() after Run instead of relying on the result alone.
    STEPDRIVER steps([&] { dialog.EndDialog(0); });
    steps.Then("look at it, then type and confirm", [&] {
        HWND d = dialog.hWnd;
        EXPECT_EQ(SendMessageA(GetDlgItem(d, 201), EM_GETLIMITTEXT, 0, 0), 28);
        EXPECT_EQ(SendMessageA(GetDlgItem(d, 202), EM_GETLIMITTEXT, 0, 0), 20);
        for (int id : {203, 204}) {
            EXPECT_EQ(SendMessageA(GetDlgItem(d, id), EM_GETLIMITTEXT, 0, 0), 8) << id;
            EXPECT_TRUE(GetWindowLongA(GetDlgItem(d, id), GWL_STYLE) & ES_NUMBER) << id << ": digits only";
        }
        HWND combo = GetDlgItem(d, 205);
        // The limit, the caret and the focus belong to the edit inside the combo box, not to the
        // combo box itself, so a missing edit would make the checks below meaningless.
        ASSERT_NE(ComboEdit(combo), (HWND)NULL);
        EXPECT_EQ(SendMessageA(ComboEdit(combo), EM_GETLIMITTEXT, 0, 0), 32768);
        EXPECT_EQ(ComboList(combo), (std::vector<std::string>{"0402", "0503"}));
        EXPECT_EQ(TextOf(GetDlgItem(d, 201)), "Ondel");
        EXPECT_EQ(TextOf(GetDlgItem(d, 203)), "3");
        EXPECT_EQ(TextOf(GetDlgItem(d, 501)), "5551") << "the first own number";
        EXPECT_EQ(GetFocus(), ComboEdit(combo)) << "the destination has the focus";
        SaveScreenshot(d, "send_fax");
        SetWindowTextA(combo, "0301 222");
        SetWindowTextA(GetDlgItem(d, 203), "5");
        // CB_SETCURSEL sends no change notification to the dialog, so "5552" can reach Config only
        // if the selection is read from the control later on.
        SendMessageA(GetDlgItem(d, 501), CB_SETCURSEL, 1, 0);
        Press(d, IDOK);
    });
    // Run does not return before the dialog has closed, so the steps have to be started ahead of
    // it; they then work from inside its message loop.
    steps.Start();
    EXPECT_EQ(1, dialog.Run());
    ASSERT_FALSE(steps.TimedOut());
    EXPECT_EQ(Str(Config["FaxSendDestination"]), "0301 222");
    // The new number goes to the front and the two older ones keep their order behind it.
    EXPECT_EQ(Str(Config["FaxSendDestinationHistory"]), "0301 222\n0402\n0503");
    EXPECT_EQ(Str(Config["FaxSendAttempts"]), "5");
    EXPECT_EQ(Str(Config["FaxSendOriginMsn"]), "5552");
    EXPECT_EQ(Str(Config["FaxSendHeadline"]), "Ondel");
}

TEST_F(FaxDialogs, CancelLeavesTheSettings) {
    // A number other than the first of Targets; with "5551" here the check below could not tell a
    // kept choice from the preset.
    Config["FaxSendOriginMsn"] = STRING("5552");
    FAXSENDDIALOG dialog(nullptr, Config, Targets, Book, "fax.sff", 0);
    STEPDRIVER steps([&] { dialog.EndDialog(0); });
    steps.Then("type, cancel", [&] {
        EXPECT_EQ(TextOf(GetDlgItem(dialog.hWnd, 501)), "5552") << "a chosen number stays";
        SetWindowTextA(GetDlgItem(dialog.hWnd, 205), "0301");
        Press(dialog.hWnd, IDCANCEL);
    });
    steps.Start();
    EXPECT_EQ(0, dialog.Run());
    ASSERT_FALSE(steps.TimedOut());
    // The "0301" typed into the destination is dropped: Config still has the empty value from
    // SetUp, and the history gained no entry.
    EXPECT_EQ(Str(Config["FaxSendDestination"]), "");
    EXPECT_EQ(Str(Config["FaxSendDestinationHistory"]), "0402\n0503");
}

// Button 101: the address picker; the chosen numbers go into the
// destination joined by "|", the caret behind them; several numbers leave
// the history as it was.
TEST_F(FaxDialogs, ThePickerFillsTheDestination) {
    FAXSENDDIALOG dialog(nullptr, Config, Targets, Book, "fax.sff", 0);
    STEPDRIVER steps([&] { dialog.EndDialog(0); });
    // The waiting step fills this handle and the later steps use it. It is captured by reference,
    // so it has to live until Run has returned.
    HWND picker = NULL;
    steps.Then("open the picker", [&] { Press(dialog.hWnd, 101); })
        .Until("the picker", [&] { return (picker = FindDialogOfThread(0, "Address book")) != NULL; })
        .Then("choose anna and Carl", [&] {
            // FromHandle gives the base class; the cast holds because the window was found by the
            // address picker's title. Entry 1 is cleared explicitly, then 2 and 3 are chosen,
            // which are anna and Carl.
            ADRDIALOG *p = static_cast<ADRDIALOG *>(WINDOW::FromHandle(picker));
            ASSERT_NE(p, nullptr);
            p->pList->SetItemState(1, 0);
            p->pList->SetItemState(2, 1);
            p->pList->SetItemState(3, 1);
            SaveScreenshot(picker, "send_fax_picker");
            Press(picker, IDOK);
        })
        .Until("back in the dialog", [&] { return !IsWindowVisible(picker); })
        .Then("the numbers", [&] {
            HWND combo = GetDlgItem(dialog.hWnd, 205);
            EXPECT_EQ(TextOf(combo), "030|0171555");
            DWORD start = 0, end = 0;
            SendMessageA(ComboEdit(combo), EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
            // "030|0171555" has 3 + 1 + 7 = 11 characters, so a caret behind the last one is an
            // empty selection from 11 to 11.
            EXPECT_EQ(start, 11u);
            EXPECT_EQ(end, 11u) << "the caret at the end";
            EXPECT_EQ(GetFocus(), ComboEdit(combo));
            SaveScreenshot(dialog.hWnd, "send_fax_picked");
            Press(dialog.hWnd, IDOK);
        });
    steps.Start();
    EXPECT_EQ(1, dialog.Run());
    ASSERT_FALSE(steps.TimedOut());
    EXPECT_EQ(Str(Config["FaxSendDestination"]), "030|0171555");
    EXPECT_EQ(Str(Config["FaxSendDestinationHistory"]), "0402\n0503");
}

// Button 102: the fax to send in the fax viewer (a file that is no fax
// opens nothing).
TEST_F(FaxDialogs, TheFaxToSendInTheViewer) {
    BASEIMAGE base("IMAGE BASE:", 4096);
    // A row takes 1728 / 8 = 216 bytes, one bit per pixel. The bar below fills bytes 20 to 189 of
    // rows 40 to 59, which are pixels 160 to 1519.
    std::vector<unsigned char> rows(216 * 100, 0);
    for (int r = 40; r < 60; r++)
        for (int i = 20; i < 190; i++)
            rows[(size_t)r * 216 + i] = 0xFF;
    base.AppendPage(1728, 100, 1, rows.data());
    SFFIMAGE sff("IMAGE SFF:", 4096);
    sff.FromBase(&base);
    ASSERT_TRUE(sff.Save(FILENAME("tosend.sff")));
    { std::ofstream("nofax.sff") << "no fax at all"; }
    // Both files take the same route up to button 102; only the steps put in between differ. A
    // fresh dialog and driver per file keep the two runs apart.
    for (const char *file : {"nofax.sff", "tosend.sff"}) {
        SCOPED_TRACE(file);
        FAXSENDDIALOG dialog(nullptr, Config, Targets, Book, file, 0);
        STEPDRIVER steps([&] { dialog.EndDialog(0); });
        bool fax = std::string(file) == "tosend.sff";
        HWND viewer = NULL;
        steps.Then("show the fax", [&] { Press(dialog.hWnd, 102); });
        if (fax)
            steps.Until("the viewer", [&] { return (viewer = ViewerWindow()) != NULL; })
                .Then("look, close it", [&] {
                    // The viewer's title is its own; the file name is the
                    // caption in the first part of its status bar.
                    HWND status = FindWindowExA(viewer, NULL, "msctls_statusbar32", NULL);
                    // The steps on the status bar need a real window, so a missing one ends this
                    // step here.
                    ASSERT_NE(status, (HWND)NULL);
                    char caption[512] = "";
                    if (LOWORD(SendMessageA(status, SB_GETTEXTLENGTHA, 1, 0)) < sizeof(caption))
                        SendMessageA(status, SB_GETTEXTA, 1, (LPARAM)caption);
                    EXPECT_NE(std::string(caption).find("tosend.sff"), std::string::npos) << caption;
                    SaveScreenshot(viewer, "send_fax_viewer");
                    // Posted, so that the step is over before the viewer goes away; the next step
                    // waits until no viewer window is found.
                    PostMessageA(viewer, WM_CLOSE, 0, 0);
                })
                .Until("closed", [&] { return ViewerWindow() == NULL; });
        else
            steps.Then("nothing opened", [&] { EXPECT_EQ(ViewerWindow(), (HWND)NULL); });
        steps.Then("cancel", [&] { Press(dialog.hWnd, IDCANCEL); });
        steps.Start();
        EXPECT_EQ(0, dialog.Run());
        ASSERT_FALSE(steps.TimedOut());
    }
}

// The poll dialog: the number (32 characters), the own number, attempts and
// pause; the picker gives one number; no history.
TEST_F(FaxDialogs, ThePollDialog) {
    // The last argument 1 selects the poll form, where the other tests pass 0. There is no fax to
    // show, hence the NULL file.
    FAXSENDDIALOG dialog(nullptr, Config, Targets, Book, NULL, 1);
    STEPDRIVER steps([&] { dialog.EndDialog(0); });
    HWND picker = NULL;
    steps.Then("look at it", [&] {
             HWND d = dialog.hWnd;
             EXPECT_EQ(GetDlgItem(d, 201), (HWND)NULL);
             EXPECT_EQ(GetDlgItem(d, 102), (HWND)NULL);
             // Control 205 answers EM_GETLIMITTEXT itself here: it is a plain edit, where the send
             // dialog has a combo box with an edit inside.
             EXPECT_EQ(SendMessageA(GetDlgItem(d, 205), EM_GETLIMITTEXT, 0, 0), 32);
             EXPECT_EQ(TextOf(GetDlgItem(d, 205)), "0604");
             EXPECT_EQ(TextOf(GetDlgItem(d, 501)), "5551");
             EXPECT_EQ(GetFocus(), GetDlgItem(d, 205));
             SaveScreenshot(d, "poll_fax");
             Press(d, 101);
         })
        .Until("the picker", [&] { return (picker = FindDialogOfThread(0, "Address book")) != NULL; })
        .Then("choose Bert", [&] {
            ADRDIALOG *p = static_cast<ADRDIALOG *>(WINDOW::FromHandle(picker));
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(GetWindowLongA(p->pList->hWnd, GWL_STYLE) & LVS_SINGLESEL) << "one number to poll";
            // Entry 1 is Bert, the first one added to Book, so "040" has to replace the preset
            // "0604" in the field.
            p->pList->SetItemState(1, 4);
            Press(picker, IDOK);
        })
        .Until("back in the dialog", [&] { return !IsWindowVisible(picker); })
        .Then("confirm", [&] {
            EXPECT_EQ(TextOf(GetDlgItem(dialog.hWnd, 205)), "040");
            Press(dialog.hWnd, IDOK);
        });
    steps.Start();
    EXPECT_EQ(1, dialog.Run());
    ASSERT_FALSE(steps.TimedOut());
    EXPECT_EQ(Str(Config["FaxPollDestination"]), "040");
    EXPECT_EQ(Str(Config["FaxSendDestinationHistory"]), "0402\n0503");
}

// Registered, the dialogs are FAXSEND's: the queue's entry points run them.
TEST_F(FaxDialogs, RegisteredForTheQueue) {
    // This has to come before Register: with no dialog registered the entry point returns 0 at
    // once. Were one still registered, a modal dialog would open here with no steps to close it.
    EXPECT_EQ(0, FAXSEND::PollFaxDialog(nullptr, Config, Targets, Book)) << "nothing registered yet";
    FAXSENDDIALOG::Register();
    // PollFaxDialog creates the dialog itself, so there is no object to call EndDialog on; the
    // dialog is found by its title and sent Cancel by message.
    STEPDRIVER steps([&] {
        HWND d = FindDialogOfThread(0, "Poll fax");
        if (d)
            PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    steps.Until("the dialog", [&] { return FindDialogOfThread(0, "Poll fax") != NULL; })
        .Then("confirm", [&] { Press(FindDialogOfThread(0, "Poll fax"), IDOK); });
    steps.Start();
    EXPECT_EQ(1, FAXSEND::PollFaxDialog(nullptr, Config, Targets, Book));
    ASSERT_FALSE(steps.TimedOut());
    // Takes the registration back, so that the first check of this test also holds when the tests
    // are repeated in the same process.
    FAXSEND::SetDialogs(NULL);
}

}  // namespace
