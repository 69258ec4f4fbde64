// The wizard frame and the first-run wizard as real windows, with the
// English language module of the program as the resource module: the
// buttons of the first, middle and last step, Enter as Next, the cancel
// question (through the library's message-box seam, which records and
// answers it), steps that do not apply, the frame's layout and header, and
// the whole first-run wizard on a core in a work folder of its own, driven
// page by page with a screenshot of each.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/ondelintrowizard_win32.h"
#include "app/window/wizard_win32.h"
#include "assertrecorder.h"
#include "tests/app/core/corefakes.h"
#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/window/helpfile.h"
#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"

namespace fs = std::filesystem;

namespace {

// A missing window reads as an empty string, since the buffer starts zeroed, so a failed lookup
// shows up as a wrong text. Longer texts are cut at 511 characters.
std::string WindowText(HWND hwnd) {
    char text[512] = "";
    GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

std::string ItemText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

bool ItemVisible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool ItemEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// Posted, not sent, so that the command is handled by the wizard's message loop after the driver's
// step has returned. It goes straight to the dialog, so even a hidden button can be "clicked"; the
// test of Back on the first step relies on that.
void Click(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// The Enter key as the user presses it: to the control with the focus.
void PressEnter(HWND fallback) {
    // GetFocus knows only the focus of the calling thread and is NULL when that thread has none,
    // for instance while another program is in front. Only then does the fallback get the keys.
    HWND focus = GetFocus();
    HWND to = focus ? focus : fallback;
    // The keys go through the queue because a dialog's keyboard handling works on fetched
    // messages; a sent key would reach the control's window procedure directly and bypass it. The
    // last parameter is a repeat count of 1, for the release with the two top bits set: the key
    // was down and goes up.
    PostMessageA(to, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageA(to, WM_KEYUP, VK_RETURN, 0xC0000001);
}

// The page of the frame: its child dialog.
HWND PageOf(HWND frame) { return frame ? FindWindowExA(frame, NULL, "#32770", NULL) : NULL; }

HMODULE EnglishModule() {
    static HMODULE module = LoadLibraryA(ONDEL_APP_DIR "\\ondelenglish.dll");
    return module;
}

// The cancel questions asked and the answers given.
struct QUESTIONS {
    std::vector<std::string> Asked;   // "title|text|owner is the frame"
    std::deque<int> Answers;
    HWND Frame = NULL;
};
// The message-box seam takes a plain function without a context, so the running fixture is reached
// through this pointer. TearDown clears it, because the object it points to dies with the test.
QUESTIONS *gQuestions = nullptr;

int RecordQuestion(void *owner, const char *text, const char *title, unsigned int style) {
    if (!gQuestions)
        return IDNO;
    gQuestions->Asked.push_back(std::string(title) + "|" + text + "|" +
                                ((HWND)owner == gQuestions->Frame ? "frame" : "other") +
                                ((style & MB_YESNO) == MB_YESNO ? "|yes/no" : "|?"));
    // With no answer left it is No, which makes Run return 0, while Yes brings the page back. An
    // unplanned question therefore cannot keep the wizard going.
    int answer = gQuestions->Answers.empty() ? IDNO : gQuestions->Answers.front();
    if (!gQuestions->Answers.empty())
        gQuestions->Answers.pop_front();
    return answer;
}

class WizardWindow : public GUITEST {
protected:
    QUESTIONS Questions;
    WINSEAMS::MESSAGEBOXFN PreviousBox = nullptr;
    int PreviousLocale = 0;

    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, EnglishModule()) << ONDEL_APP_DIR;
        ARVEXAPP::SetResourceModule(EnglishModule());
        PreviousLocale = gLocale;
        // The tests expect "Done" on the last step's button with 9 and "Fertig" with 7, so the
        // value must not be left over from elsewhere.
        gLocale = 9;
        gQuestions = &Questions;
        PreviousBox = WINSEAMS::SetMessageBox(RecordQuestion);
    }
    void TearDown() override {
        WINSEAMS::SetMessageBox(PreviousBox);
        gQuestions = nullptr;
        gLocale = PreviousLocale;
        GUITEST::TearDown();
    }
};

// A wizard whose steps record what happened into a sequence: the step shown
// with its page's title, and the page's end.
struct RECORDEDSTEPS {
    SEQUENCE Sequence;
    // Runs between the "step" and the "end" record and may add items to the page. It has to call
    // RunPage itself and return the result, which decides where the wizard goes next.
    std::function<int(WIZARD *, DATADIALOGPAGE *, int)> Body;   // NULL: RunPage
    int Skip = 0;   // this step returns -1 at once
};

// The user pointer is the RECORDEDSTEPS given to AddStep, so that object has to outlive Run. The
// title is already set when the wizard calls a step, which is why it can be recorded before the
// page runs.
int RecordingStep(WIZARD *wizard, DATADIALOGPAGE *page, int idstep, void *user) {
    RECORDEDSTEPS *r = (RECORDEDSTEPS *)user;
    if (idstep == r->Skip) {
        r->Sequence.Add("skip " + std::to_string(idstep));
        return WIZARD_SKIP;
    }
    r->Sequence.Add("step " + std::to_string(idstep) + " " + WindowText(wizard->Title.hWnd));
    // RunPage returns when the page ends. The sequences below show its results: 149 for Next or
    // Done, 148 for Back and 0 for Cancel or the close box.
    int result = r->Body ? r->Body(wizard, page, idstep) : wizard->RunPage();
    r->Sequence.Add("end " + std::to_string(idstep) + ": " + std::to_string(result));
    return result;
}

// Waits until the step's page is up (the frame visible with that title).
std::function<bool()> PageUp(WIZARD &wizard, const char *title) {
    // The title alone is not enough, as it is set before the page runs. The wizard is held by
    // reference, so it must live as long as the driver polls.
    return [&wizard, title] {
        return IsWindowVisible(wizard.hWnd) && wizard.pSubDlg && WindowText(wizard.Title.hWnd) == title;
    };
}

// Assigning the answers drops those a stuck test has left, so that a leftover Yes cannot bring the
// page back. On the last step the click finishes the wizard without a question.
void EndWizard(WIZARD *wizard) {
    // The watchdog: Cancel and No on every step, Done on the last.
    if (gQuestions)
        gQuestions->Answers.assign(10, IDNO);
    Click(wizard->hWnd, IDCANCEL);
}

} // namespace

TEST_F(WizardWindow, ThreeStepsButtonsFocusAndEnter) {
    WIZARD wizard(INTROWIZARD_FRAME, "Three steps", "Stop?", -1);
    ASSERT_TRUE(wizard.hWnd);
    Questions.Frame = wizard.hWnd;
    RECORDEDSTEPS steps;
    // The steps run in the order in which they are added, not by their ids: 4, 3, 9 here. The
    // second number picks the page; 2074 is the one titled "Telephone line".
    wizard.AddStep(4, 2074, 0, RecordingStep, &steps);
    wizard.AddStep(3, 2073, 0, RecordingStep, &steps);
    wizard.AddStep(9, 2079, 0, RecordingStep, &steps);
    HWND w = wizard.hWnd;
    // Run does not return until the wizard is over. The driver is therefore started before it, its
    // steps only collect what they see, and the checks follow afterwards.
    std::string defid1, back2, next2, next3, focus3, defid3;
    bool back1visible = true, back3visible = false;
    std::string next1;
    // The function given to the driver is the way out: without it, a page that never appears would
    // leave the test waiting in Run.
    STEPDRIVER s([&] { EndWizard(&wizard); });
    s.Until("first page", PageUp(wizard, "Telephone line"))
        .Then("first step's buttons", [&] {
            back1visible = ItemVisible(w, WIZARD_IDC_BACK);
            next1 = ItemText(w, WIZARD_IDC_NEXT);
            defid1 = std::to_string(LOWORD(SendMessageA(w, DM_GETDEFID, 0, 0)));
            SaveScreenshot(w, "wizard_first");
        })
        .Then("Enter", [&] { PressEnter(PageOf(w)); })
        .Until("second page", PageUp(wizard, "Location"))
        .Then("second step's buttons", [&] {
            back2 = ItemVisible(w, WIZARD_IDC_BACK) ? ItemText(w, WIZARD_IDC_BACK) : "<hidden>";
            next2 = ItemText(w, WIZARD_IDC_NEXT);
            SaveScreenshot(w, "wizard_middle");
        })
        .Then("Enter in the entry field", [&] { PressEnter(GetDlgItem(PageOf(w), 202)); })
        .Until("last page", PageUp(wizard, "Done"))
        .Then("last step's buttons", [&] {
            back3visible = ItemVisible(w, WIZARD_IDC_BACK);
            next3 = ItemText(w, WIZARD_IDC_NEXT);
            focus3 = GetFocus() == GetDlgItem(w, WIZARD_IDC_NEXT) ? "Next" : "elsewhere";
            defid3 = std::to_string(LOWORD(SendMessageA(w, DM_GETDEFID, 0, 0)));
            SaveScreenshot(w, "wizard_last");
        })
        .Then("Done", [&] { PressEnter(GetDlgItem(w, WIZARD_IDC_NEXT)); });
    s.Start();
    EXPECT_EQ(1, wizard.Run());
    EXPECT_TRUE(s.Finished());

    EXPECT_FALSE(back1visible);
    EXPECT_EQ("&Next >", next1) << "the template's text";
    EXPECT_EQ("149", defid1);
    EXPECT_EQ("< &Back", back2);
    EXPECT_EQ("&Next >", next2);
    EXPECT_TRUE(back3visible);
    EXPECT_EQ("Done", next3);
    EXPECT_EQ("Next", focus3);
    EXPECT_EQ("149", defid3);
    ExpectSequence(steps.Sequence,
                   {"step 4 Telephone line", "end 4: 149", "step 3 Location", "end 3: 149", "step 9 Done",
                    "end 9: 149"},
                   "three steps, Enter on each");
    EXPECT_TRUE(Questions.Asked.empty());
    EXPECT_FALSE(IsWindowVisible(w)) << "hidden after the run";
    EXPECT_EQ(nullptr, wizard.pSubDlg);
}

TEST_F(WizardWindow, GermanDoneReadsFertig) {
    // Only the button's text follows gLocale. The resource module is still the English one, so the
    // page titles waited for below stay "Location" and "Done".
    gLocale = 7;
    WIZARD wizard(INTROWIZARD_FRAME, NULL, "", -1);
    RECORDEDSTEPS steps;
    wizard.AddStep(3, 2073, 0, RecordingStep, &steps);
    wizard.AddStep(9, 2079, 0, RecordingStep, &steps);
    std::string done;
    STEPDRIVER s([&] { EndWizard(&wizard); });
    s.Until("first page", PageUp(wizard, "Location"))
        .Then("Next", [&] { Click(wizard.hWnd, WIZARD_IDC_NEXT); })
        .Until("last page", PageUp(wizard, "Done"))
        .Then("read", [&] { done = ItemText(wizard.hWnd, WIZARD_IDC_NEXT); })
        .Then("Done", [&] { Click(wizard.hWnd, WIZARD_IDC_NEXT); });
    s.Start();
    EXPECT_EQ(1, wizard.Run());
    EXPECT_EQ("Fertig", done);
    EXPECT_EQ("Ondel set-up", WindowText(wizard.hWnd)) << "no caption: the template's";
}

TEST_F(WizardWindow, CancelAsksYesRebuildsThePageFromItsVariablesNoEnds) {
    WIZARD wizard(INTROWIZARD_FRAME, "Set-up", "Really stop?", -1);
    Questions.Frame = wizard.hWnd;
    RECORDEDSTEPS steps;
    STRING area("30");
    // Called anew for each showing, so the field is built from the current value of area: "30" at
    // first, then "89" is typed, Cancel writes it to area, and after Yes the new page starts with
    // "89".
    steps.Body = [&](WIZARD *wz, DATADIALOGPAGE *page, int idstep) {
        if (idstep == 3)
            page->AddItem(new DATADIALOGENTRY(202, &area, 64));
        return wz->RunPage();
    };
    wizard.AddStep(4, 2074, 0, RecordingStep, &steps);
    wizard.AddStep(3, 2073, 0, RecordingStep, &steps);
    wizard.AddStep(9, 2079, 0, RecordingStep, &steps);
    HWND w = wizard.hWnd;
    HWND firstpage = NULL;
    std::string shownagain;
    // The second showing of the page has the same title as the first, so PageUp could be true for
    // the old one. The wait counts the "step 3" records instead, and asks for pSubDlg too, since
    // the record is made before the page runs.
    STEPDRIVER s([&] { EndWizard(&wizard); });
    s.Until("first page", PageUp(wizard, "Telephone line"))
        .Then("Next", [&] { Click(w, WIZARD_IDC_NEXT); })
        .Until("second page", PageUp(wizard, "Location"))
        .Then("type and Cancel (Yes)", [&] {
            firstpage = PageOf(w);
            SetDlgItemTextA(firstpage, 202, "89");
            Questions.Answers = {IDYES};
            Click(w, IDCANCEL);
        })
        .Until("the page again", [&] { return steps.Sequence.Count("step 3 Location") == 2 && wizard.pSubDlg; })
        .Then("read it and close the frame (No)", [&] {
            shownagain = ItemText(PageOf(w), 202);
            Questions.Answers = {IDNO};
            // The close box takes the same way as Cancel: the same question is asked, and No makes
            // Run return 0.
            PostMessageA(w, WM_CLOSE, 0, 0);
        });
    s.Start();
    EXPECT_EQ(0, wizard.Run());
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ("89", shownagain) << "written back on Cancel, shown again from the variable";
    EXPECT_EQ("89", Str(area));
    ExpectSequence(steps.Sequence,
                   {"step 4 Telephone line", "end 4: 149", "step 3 Location", "end 3: 0", "step 3 Location",
                    "end 3: 0"},
                   "Cancel, Yes, close, No");
    EXPECT_EQ((std::vector<std::string>{"Set-up|Really stop?|frame|yes/no", "Set-up|Really stop?|frame|yes/no"}),
              Questions.Asked);
}

TEST_F(WizardWindow, OnTheLastStepCancelAndCloseFinishWithoutAQuestion) {
    for (int close : {0, 1}) {
        SCOPED_TRACE(close ? "close box" : "Cancel");
        WIZARD wizard(INTROWIZARD_FRAME, NULL, "Stop?", -1);
        RECORDEDSTEPS steps;
        wizard.AddStep(4, 2074, 0, RecordingStep, &steps);
        wizard.AddStep(9, 2079, 0, RecordingStep, &steps);
        STEPDRIVER s([&] { EndWizard(&wizard); });
        s.Until("first page", PageUp(wizard, "Telephone line"))
            .Then("Next", [&] { Click(wizard.hWnd, WIZARD_IDC_NEXT); })
            .Until("last page", PageUp(wizard, "Done"))
            .Then("end", [&] {
                if (close)
                    PostMessageA(wizard.hWnd, WM_CLOSE, 0, 0);
                else
                    Click(wizard.hWnd, IDCANCEL);
            });
        s.Start();
        // The page itself ends with 0, as after Cancel on the other steps, but on the last step
        // there is nothing left to stop, so Run still returns 1.
        EXPECT_EQ(1, wizard.Run());
        EXPECT_TRUE(Questions.Asked.empty());
        ExpectSequence(steps.Sequence, {"step 4 Telephone line", "end 4: 149", "step 9 Done", "end 9: 0"}, "last");
    }
}

TEST_F(WizardWindow, SkippedStepFollowsTheDirectionAndBackOnTheFirstIsAFault) {
    WIZARD wizard(INTROWIZARD_FRAME, NULL, "Stop?", -1);
    RECORDEDSTEPS steps;
    // With the order 4, 5, 3, 9 the skipped step lies between two shown ones and is passed once in
    // each direction: Next on 4 leads to 3, and Back on 3 leads to 4.
    steps.Skip = 5;
    wizard.AddStep(4, 2074, 0, RecordingStep, &steps);
    wizard.AddStep(5, 2075, 0, RecordingStep, &steps);
    wizard.AddStep(3, 2073, 0, RecordingStep, &steps);
    wizard.AddStep(9, 2079, 0, RecordingStep, &steps);
    HWND w = wizard.hWnd;
    // Back on the first step makes the library assert. The recorder has to exist before Run, so
    // that it catches this and can count it by its expression text.
    AssertRecorder asserts;
    STEPDRIVER s([&] { EndWizard(&wizard); });
    // The first page comes up three times with the same title. The "step 4" records tell the
    // showings apart, and the wait for "shown" after each count is needed because the record comes
    // before the page.
    s.Until("first page", PageUp(wizard, "Telephone line"))
        .Then("Next", [&] { Click(w, WIZARD_IDC_NEXT); })
        .Until("third page", PageUp(wizard, "Location"))
        .Then("Back", [&] { Click(w, WIZARD_IDC_BACK); })
        .Until("first page again", [&] { return steps.Sequence.Count("step 4 Telephone line") == 2; })
        .Until("shown", PageUp(wizard, "Telephone line"))
        .Then("Back, though hidden", [&] { Click(w, WIZARD_IDC_BACK); })
        .Until("first page a third time", [&] { return steps.Sequence.Count("step 4 Telephone line") == 3; })
        .Until("shown", PageUp(wizard, "Telephone line"))
        .Then("Cancel, No", [&] {
            Questions.Answers = {IDNO};
            Click(w, IDCANCEL);
        });
    s.Start();
    EXPECT_EQ(0, wizard.Run());
    EXPECT_TRUE(s.Finished());
    ExpectSequence(steps.Sequence,
                   {"step 4 Telephone line", "end 4: 149", "skip 5", "step 3 Location", "end 3: 148", "skip 5",
                    "step 4 Telephone line", "end 4: 148", "step 4 Telephone line", "end 4: 0"},
                   "skip forward and backward, Back on the first");
    EXPECT_EQ(1u, asserts.CountOf("FALSE"));
}

TEST_F(WizardWindow, FrameLayoutHeaderAndFonts) {
    // Run is not called here: the checks work on what the constructor has built. The 10 is the
    // subtitle's size in points; the second wizard below passes -1 and so leaves the font alone.
    WIZARD wizard(INTROWIZARD_FRAME, "Caption", "", 10);
    HWND w = wizard.hWnd;
    ASSERT_TRUE(w);
    EXPECT_EQ("Caption", WindowText(w));
    EXPECT_FALSE(ItemVisible(w, WIZARD_IDC_PAGEFRAME));
    // Without this style the header could paint over the controls that lie on it.
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(w, WIZARD_IDC_HEADER), GWL_STYLE) & WS_CLIPSIBLINGS);
    auto rect = [&](int id) {
        RECT r;
        GetWindowRect(GetDlgItem(w, id), &r);
        // The rectangle is taken as two points and turned from screen into client coordinates, so
        // the checks do not depend on where the frame stands.
        MapWindowPoints(NULL, w, (POINT *)&r, 2);
        return r;
    };
    RECT header = rect(WIZARD_IDC_HEADER), page = rect(WIZARD_IDC_PAGEFRAME), back = rect(WIZARD_IDC_BACK);
    RECT line1 = rect(WIZARD_IDC_LINE1), line2 = rect(WIZARD_IDC_LINE2);
    EXPECT_EQ(0, line1.left);
    EXPECT_EQ(header.bottom, line1.top);
    EXPECT_EQ(header.right - header.left, line1.right - line1.left);
    EXPECT_EQ(2, line1.bottom - line1.top);
    EXPECT_EQ(0, line2.left);
    // The second line lies a third of the way down the gap between page and buttons: with the page
    // ending at 200 and Back starting at 230, it is at 200 + 30 / 3 = 210.
    EXPECT_EQ(page.bottom + (back.top - page.bottom) / 3, line2.top);
    EXPECT_EQ(header.right - header.left, line2.right - line2.left);
    // The style bit is read instead of calling ItemVisible, because IsWindowVisible is also false
    // for a visible item whose frame is not on screen.
    for (int id : {WIZARD_IDC_LINE1, WIZARD_IDC_LINE2})
        EXPECT_TRUE(GetWindowLongA(GetDlgItem(w, id), GWL_STYLE) & WS_VISIBLE) << id;

    auto font = [&](int id) {
        // Zeroed first: a control without a font of its own answers NULL, GetObject then fails,
        // and the weight of 0 does not pass the check for 700.
        LOGFONTA lf = {};
        GetObjectA((HFONT)SendDlgItemMessageA(w, id, WM_GETFONT, 0, 0), sizeof(lf), &lf);
        return lf;
    };
    LOGFONTA title = font(WIZARD_IDC_TITLE), subtitle = font(WIZARD_IDC_SUBTITLE);
    EXPECT_EQ(700, title.lfWeight);
    EXPECT_STREQ("MS Shell Dlg", title.lfFaceName);
    EXPECT_EQ(700, subtitle.lfWeight);
    EXPECT_GT(std::abs(subtitle.lfHeight), std::abs(title.lfHeight)) << "10 points against 8";

    // The header's statics are answered with the white brush; others are not.
    HDC dc = GetDC(w);
    for (int id : {WIZARD_IDC_TITLE, WIZARD_IDC_SUBTITLE, WIZARD_IDC_HEADER2}) {
        HBRUSH brush = (HBRUSH)SendMessageA(w, WM_CTLCOLORSTATIC, (WPARAM)dc, (LPARAM)GetDlgItem(w, id));
        LOGBRUSH lb = {};
        ASSERT_TRUE(GetObjectA(brush, sizeof(lb), &lb)) << id;
        EXPECT_EQ(RGB(255, 255, 255), lb.lbColor) << id;
    }
    EXPECT_NE((LRESULT)wizard.hWhiteBrush,
              SendMessageA(w, WM_CTLCOLORSTATIC, (WPARAM)dc, (LPARAM)GetDlgItem(w, WIZARD_IDC_HEADER)));
    ReleaseDC(w, dc);

    // Without a size the subtitle keeps the template's font.
    WIZARD plain(INTROWIZARD_FRAME, NULL, "", -1);
    LOGFONTA kept = {};
    GetObjectA((HFONT)SendDlgItemMessageA(plain.hWnd, WIZARD_IDC_SUBTITLE, WM_GETFONT, 0, 0), sizeof(kept), &kept);
    EXPECT_NE(700, kept.lfWeight);
}

// ---- the first-run wizard --------------------------------------------------------------------------------

class FirstRunWizard : public WizardWindow {
protected:
    fs::path Root, Work, Program;
    FAKESYSTEM System;
    std::unique_ptr<APPCORE> Core;

    void SetUp() override {
        WizardWindow::SetUp();
        Root = fs::current_path() / "firstrun";
        // The folder is cleared at the start, not at the end, so a run begins empty even after a
        // crash and its files can be looked at afterwards.
        fs::remove_all(Root);
        Work = Root / "work";
        Program = Root / "program";
        fs::create_directories(Work);
        fs::create_directories(Program / "Demo");
        for (const char *name : {"DemoAnnouncement.wav", "DemoMenu.wav", "DemoRecording.wav"})
            fs::copy_file(fs::path(ONDEL_APP_DIR) / "Demo" / name, Program / "Demo" / name);
        gFilesDir = STRING(Work.string().c_str());
        Core.reset(new APPCORE(nullptr, nullptr, &System));
        Core->ProgramFolder = STRING(Program.string().c_str());
        Core->LoadSettings();
        Core->SetDataFolders();
    }
    void TearDown() override {
        // The core goes first, while the folders it worked with are still set. Then the globals go
        // back to "." for the tests that follow.
        Core.reset();
        gFilesDir = STRING(".");
        gMessagesDir = FILENAME(".");
        gAnnouncementsDir = FILENAME(".");
        gSoundsDir = FILENAME(".");
        gDocumentsDir = FILENAME(".");
        WizardWindow::TearDown();
    }
    std::string Setting(const char *key) { return Value(*Core->pState, key); }
    std::string Target(int i, const char *key) {
        const HASH *entry = Core->Targets.GetItem(i);
        return entry ? Value(*entry, key) : "<no entry>";
    }
};

// The frame of this thread and its page, once the page has the title.
std::function<bool()> FramePage(HWND *frame, const char *title) {
    // The frame is created inside RunFirstRunWizard, so there is no WIZARD object to ask. It is
    // looked up by its caption on each poll and stored through the pointer, which gives the later
    // steps their window; until it exists the pointer holds NULL.
    return [frame, title] {
        *frame = FindDialogOfThread(0, "Ondel set-up");
        return *frame && PageOf(*frame) && ItemText(*frame, WIZARD_IDC_TITLE) == title;
    };
}

TEST_F(FirstRunWizard, RouterWithAnalogLineAndInternetTelephonyPageByPage) {
    (*Core->pState)["DeviceFritzDoLine"] = STRING("0");
    (*Core->pState)["DeviceFritzDoVoIP"] = STRING("0");
    HWND f = NULL;
    std::vector<std::string> seen;
    // Looked up on each call, because each step has its own child dialog and a handle kept from
    // the step before would be stale.
    auto page = [&] { return PageOf(f); };
    // Gives for example "651 disabled", or "301 hidden disabled" for an item that is both; the
    // bare number means visible and enabled.
    auto state = [&](int id) {
        return std::to_string(id) + (ItemVisible(page(), id) ? "" : " hidden") +
               (ItemEnabled(page(), id) ? "" : " disabled");
    };
    STEPDRIVER s([&] {
        Questions.Answers.assign(10, IDNO);
        if (f)
            Click(f, IDCANCEL);
    });
    s.Until("device type", FramePage(&f, "Telephone line"))
        .Then("router", [&] {
            SaveScreenshot(f, "firstrun_1_devicetype");
            seen.push_back(state(651));
            // Sent, so the page has dealt with the click when its effect is read on the next line:
            // "651 disabled" before, "651" after. Next is posted, because it ends the page.
            SendDlgItemMessageA(page(), 402, BM_CLICK, 0, 0);
            seen.push_back(state(651));
            Click(f, WIZARD_IDC_NEXT);
        })
        .Until("router lines", FramePage(&f, "FRITZ!Box lines"))
        .Then("analog line and internet telephony", [&] {
            seen.push_back(state(404) + ", " + state(405));
            SendDlgItemMessageA(page(), 301, BM_CLICK, 0, 0);
            SendDlgItemMessageA(page(), 405, BM_CLICK, 0, 0);
            SendDlgItemMessageA(page(), 302, BM_CLICK, 0, 0);
            seen.push_back(state(404) + ", " + state(405));
            SaveScreenshot(f, "firstrun_2_routerlines");
            Click(f, WIZARD_IDC_NEXT);
        })
        .Until("own numbers", FramePage(&f, "Own numbers"))
        .Then("a fax number", [&] {
            // The analog line already has a number and a name, in fields that cannot be edited, so
            // the new number goes into 203 and 204.
            seen.push_back(ItemText(page(), 201) + "/" + ItemText(page(), 202) + " " + state(201) + ", " +
                           state(202) + ", " + state(301) + ", " + state(302));
            // ES_NUMBER filters typed keys only and SetDlgItemText gets past it, so the style
            // itself is checked.
            seen.push_back(GetWindowLongA(GetDlgItem(page(), 203), GWL_STYLE) & ES_NUMBER ? "digits only" : "any");
            SetDlgItemTextA(page(), 203, "5552");
            SetDlgItemTextA(page(), 204, "Fax");
            SaveScreenshot(f, "firstrun_3_ownnumbers");
            PressEnter(GetDlgItem(page(), 204));
        })
        .Until("answering machine", FramePage(&f, "Answering machine"))
        .Then("switched on for the fax number", [&] {
            HWND list = GetDlgItem(page(), 501);
            char item[64] = "";
            std::string items;
            for (int i = 0; i < (int)SendMessageA(list, LB_GETCOUNT, 0, 0); i++) {
                SendMessageA(list, LB_GETTEXT, i, (LPARAM)item);
                items += std::string(item) + (SendMessageA(list, LB_GETSEL, i, 0) > 0 ? "*" : "") + ";";
            }
            seen.push_back(items);
            SendDlgItemMessageA(page(), 301, BM_CLICK, 0, 0);
            // LB_SETCURSEL sends no selection-change notification, so the choice takes effect only
            // if the page reads the list itself. The search from -1 covers the whole list.
            SendMessageA(list, LB_SETCURSEL, (WPARAM)SendMessageA(list, LB_FINDSTRINGEXACT, -1, (LPARAM) "Fax"), 0);
            SaveScreenshot(f, "firstrun_4_answerphone");
            Click(f, WIZARD_IDC_NEXT);
        })
        .Until("location", FramePage(&f, "Location"))
        .Then("area code", [&] {
            SetDlgItemTextA(page(), 201, "49");
            SetDlgItemTextA(page(), 202, "30");
            SaveScreenshot(f, "firstrun_5_location");
            Click(f, WIZARD_IDC_NEXT);
        })
        .Until("final", FramePage(&f, "Done"))
        .Then("Done", [&] {
            seen.push_back(ItemText(f, WIZARD_IDC_NEXT));
            SaveScreenshot(f, "firstrun_6_final");
            Click(f, WIZARD_IDC_NEXT);
        });
    s.Start();
    EXPECT_EQ(1, RunFirstRunWizard(*Core));
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ((std::vector<std::string>{"651 disabled", "651", "404 disabled, 405 disabled", "404, 405",
                                        "Unknown/Analogue 201 disabled, 202 disabled, 301 hidden disabled, 302",
                                        "digits only", "Analogue*;Fax;", "Done"}),
              seen);
    EXPECT_TRUE(Questions.Asked.empty());

    EXPECT_EQ("1", Setting("DeviceType"));
    EXPECT_EQ("1", Setting("DeviceFritzDoLine"));
    EXPECT_EQ("1", Setting("DeviceFritzLine"));
    EXPECT_EQ("1", Setting("DeviceFritzDoVoIP"));
    EXPECT_EQ("49", Setting("LocalCountry"));
    EXPECT_EQ("30", Setting("LocalAreaCode"));
    ASSERT_EQ(2, Core->Targets.GetItemCount());
    // The wizard makes an entry of its own for the analog line, ahead of the typed one. Only the
    // entry chosen in the list gets the answering machine.
    EXPECT_EQ("Unknown", Target(0, "Number"));
    EXPECT_EQ("Analogue", Target(0, "Name"));
    EXPECT_EQ("0", Target(0, "DoAnswerphone"));
    EXPECT_EQ("5552", Target(1, "Number"));
    EXPECT_EQ("Fax", Target(1, "Name"));
    // The script enters neither an icon nor a colour, so these values are filled in when the entry
    // is made.
    EXPECT_EQ("401", Target(1, "CustomIcon"));
    EXPECT_EQ("236", Target(1, "BackColor"));
    EXPECT_EQ("1", Target(1, "DoAnswerphone"));
    fs::path folder = Work / "Announcements" / "5552";
    // The demo files are copied into a folder named after the number, under new names:
    // DemoMenu.wav becomes dtmf1.wav.
    EXPECT_EQ(ReadBytes(Program / "Demo" / "DemoAnnouncement.wav"), ReadBytes(folder / "Announcement.wav"));
    EXPECT_EQ(ReadBytes(Program / "Demo" / "DemoMenu.wav"), ReadBytes(folder / "dtmf1.wav"));
    EXPECT_EQ(ReadBytes(Program / "Demo" / "DemoRecording.wav"), ReadBytes(folder / "recording.wav"));
}

TEST_F(FirstRunWizard, CancelAndNoKeepWhatWasStored) {
    HWND f = NULL;
    STEPDRIVER s([&] {
        Questions.Answers.assign(10, IDNO);
        if (f)
            Click(f, IDCANCEL);
    });
    s.Until("device type", FramePage(&f, "Telephone line"))
        .Then("ISDN", [&] {
            // The frame is known only once the wizard has made it. It has to be set before Cancel,
            // or the question would be recorded with the owner "other".
            Questions.Frame = f;
            SendDlgItemMessageA(PageOf(f), 401, BM_CLICK, 0, 0);
            Click(f, WIZARD_IDC_NEXT);
        })
        .Until("own numbers", FramePage(&f, "Own numbers"))
        .Then("a number, then Cancel and No", [&] {
            for (int id : {301, 302, 303})
                EXPECT_FALSE(ItemVisible(PageOf(f), id)) << id;
            SetDlgItemTextA(PageOf(f), 201, "5551");
            Questions.Answers = {IDNO};
            Click(f, IDCANCEL);
        });
    s.Start();
    EXPECT_EQ(0, RunFirstRunWizard(*Core));
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ((std::vector<std::string>{"Ondel set-up|Do you really want to cancel the set-up?|frame|yes/no"}),
              Questions.Asked);
    // The first page was confirmed with Next, so its choice outlasts the cancelled run.
    EXPECT_EQ("0", Setting("DeviceType"));
    // The page was not confirmed: the own numbers stay empty.
    EXPECT_EQ(0, Core->Targets.GetItemCount());
}

// ---- help -----------------------------------------------------------------------------------------------

namespace {

// Global because the help system's table holds plain functions without a context.
std::vector<std::string> gHelpShown;

void *RecordHtmlHelp(void *, const char *file, unsigned int command, uintptr_t) {
    if (command == HELPFILE_HH_DISPLAY_TOPIC && file)
        gHelpShown.push_back(file);
    return NULL;
}
int NoWinHelp(void *, const char *, unsigned int, uintptr_t) { return 0; }
int IdOfWindow(void *window) { return (int)GetWindowLongPtrA((HWND)window, GWLP_ID); }
void *ParentOfWindow(void *window) { return GetParent((HWND)window); }

} // namespace

TEST_F(WizardWindow, HelpAsksForThePagesTopicFirst) {
    // Static, because the help object is handed a pointer to this table, which must stay valid
    // while it is in use.
    static const HELPFILESYSTEM recording = {RecordHtmlHelp, NoWinHelp, IdOfWindow, ParentOfWindow};
    const HELPFILESYSTEM *previous = HELPFILE::UseSystem(&recording);
    HELPFILE *help = HELPFILE::Instance();
    const STRING previousfile = help->File;
    const int previoushtml = help->Html;
    help->File = STRING("ondel.chm");
    help->Html = 1;
    // Page 2073 has a topic of its own and page 2074 has none: F1 on "Location" asks for 2073, on
    // "Telephone line" for 10702. The help object is shared, so both topics are removed again
    // below.
    help->Topics.AddItem(STRING("2073"));
    help->Topics.AddItem(STRING("10702"));
    gHelpShown.clear();

    WIZARD wizard(INTROWIZARD_FRAME, NULL, "", -1);
    RECORDEDSTEPS steps;
    wizard.AddStep(3, 2073, 0, RecordingStep, &steps);
    wizard.AddStep(4, 2074, 0, RecordingStep, &steps);
    HELPINFO info = {};
    info.cbSize = sizeof(info);
    STEPDRIVER s([&] { EndWizard(&wizard); });
    s.Until("page with a topic", PageUp(wizard, "Location"))
        .Then("F1", [&] { SendMessageA(wizard.hWnd, WM_HELP, 0, (LPARAM)&info); })
        .Then("Next", [&] { Click(wizard.hWnd, WIZARD_IDC_NEXT); })
        .Until("page without one", PageUp(wizard, "Telephone line"))
        .Then("F1", [&] { SendMessageA(wizard.hWnd, WM_HELP, 0, (LPARAM)&info); })
        .Then("Done", [&] { Click(wizard.hWnd, WIZARD_IDC_NEXT); });
    s.Start();
    EXPECT_EQ(1, wizard.Run());

    HELPFILE::UseSystem(previous);
    help->File = previousfile;
    help->Html = previoushtml;
    for (const char *topic : {"2073", "10702"})
        if (help->Topics.Find(topic) >= 0)
            help->Topics.DeleteItem(help->Topics.Find(topic));
    EXPECT_EQ((std::vector<std::string>{"ondel.chm::html/topic-2073.html", "ondel.chm::html/topic-10702.html"}),
              gHelpShown);
}
