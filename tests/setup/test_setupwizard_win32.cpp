// The setup program's wizard frame and the installation as real windows,
// with the English setup language module as the resource module and the
// program's own resources (icon, finish picture) linked into this test:
// the frame's layout, Run over scripted step functions (a table of end
// codes -> steps visited and result, the hook's step events), pages ended
// by the frame's buttons, and SETUP::Install in a folder of the test's own
// with setup.cfg and the earlier installation's registry entry per case,
// driven page by page with a screenshot of each. Every box goes through
// the library's message-box seam, which records and answers it.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "boxrecorder.h"
#include "guitest.h"
#include "printrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/winseams.h"
#include "setup/setup.h"
#include "setup/setupcfg.h"
#include "setup/setupwizard_win32.h"

namespace fs = std::filesystem;
using namespace uidriver;

namespace {

// The module is loaded on the first call and the handle kept in a static, so later calls return
// the same one. It is not freed. A failed load gives NULL, which SetupWizard::SetUp turns into a
// fatal failure before any test body runs.
HMODULE SetupEnglish() {
    static HMODULE module = LoadLibraryA(SETUP_ENGLISH);
    return module;
}

// Expected texts are read from the same resource module that the wizard uses, so the tests compare
// against its wording without repeating it. The buffer starts as an empty string and holds at most
// 1023 characters; a longer text is cut there.
std::string LanguageText(int id) {
    char text[1024] = "";
    LoadStringA(SetupEnglish(), id, text, sizeof(text));
    return text;
}

// ---- hook events -------------------------------------------------------------------------------

SEQUENCE *gEvents = nullptr;

// Turns each hook call into one line for ExpectSequence. Events 5 and 6 carry the step id and the
// last argument: event 5 with value 3 and last 77 becomes "new 5 step 3 77". For event 1 the last
// argument is compared with the address of gSetupCfg. A missing window or a wrong language adds a
// remark in brackets, so the exact comparison fails with a readable reason. The return value is 1
// throughout, also when no recorder is set.
int SPOOLPREPAPI RecordNewSpoolprep(int event, int value, void *frame, void *page, void *callback, intptr_t last) {
    if (!gEvents)
        return 1;
    if (event == 5 || event == 6)
        gEvents->Add("new " + std::to_string(event) + " step " + std::to_string(value) + " " +
                     std::to_string((long long)last) + (frame && page && callback ? "" : " (missing window)"));
    else if (event == 0)
        gEvents->Add(std::string("new 0 ") + (last ? "steps" : "no steps"));
    else if (event == 1)
        gEvents->Add(std::string("new 1 ") + (last == (intptr_t)&gSetupCfg ? "setup.cfg" : "?") +
                     (value == GetLanguageId() ? "" : " (not the language)"));
    else
        gEvents->Add("new " + std::to_string(event) + " " + std::to_string(value));
    return 1;
}

// The argument is optional: a null one leaves just the event number, as in "spoolprep 1", while a
// folder is appended after a blank.
int SPOOLPREPAPI RecordSpoolprep(int event, const char *argument) {
    if (gEvents)
        gEvents->Add("spoolprep " + std::to_string(event) + (argument ? std::string(" ") + argument : ""));
    return 1;
}

// ---- scripted steps ---------------------------------------------------------------------------

std::map<int, std::deque<int>> gScript;   // step id -> its end codes, in order
// Step ids in the order in which Run called the step functions; Joined makes "1 3 7" of them for
// the comparison.
std::vector<std::string> gVisits;
std::vector<std::string> gButtons;        // the frame's buttons as each step found them

// Describes the three buttons, the default button and the focus in one string, so that a test can
// compare the whole state at once. Visibility is read from each control's own WS_VISIBLE bit,
// because IsWindowVisible would also say no for a shown button in a frame that is itself still
// hidden.
std::string ButtonState(HWND frame) {
    auto shown = [frame](int id) {
        return (GetWindowLongPtrA(GetDlgItem(frame, id), GWL_STYLE) & WS_VISIBLE) ? "shown" : "hidden";
    };
    auto isdefault = [frame](int id) {
        // The low four bits of a button's style hold its type as a number, not as separate flags,
        // so they are masked out and compared as a whole.
        return (GetWindowLongPtrA(GetDlgItem(frame, id), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
    };
    std::string state = std::string("back ") + shown(SETUP_IDC_BACK) + ", next " + shown(SETUP_IDC_NEXT) +
                        ", cancel \"" + ControlText(frame, IDCANCEL) + "\", default";
    for (int id : {SETUP_IDC_BACK, SETUP_IDC_NEXT, IDCANCEL})
        if (isdefault(id))
            state += " " + std::to_string(id);
    // GetFocus gives NULL when no window of this thread has the focus; that is written as "focus
    // 0".
    HWND focus = GetFocus();
    state += ", focus " + std::to_string(focus ? GetDlgCtrlID(focus) : 0);
    return state;
}

// A SETUPSTEP takes a plain function pointer and the call passes no step id. The template
// parameter makes a separate function per id, and each one finds its own queue in gScript through
// it. The visit and the button state are noted before the code is taken, so they show what Run had
// prepared for the step.
template <int ID>
int ScriptedStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    gVisits.push_back(std::to_string(ID));
    gButtons.push_back(std::to_string(ID) + ": " + ButtonState(frame->hWnd) + (page ? "" : " (no page)"));
    std::deque<int> &codes = gScript[ID];
    // Calling front on an empty deque is undefined. A step whose script has run out therefore ends
    // with 0, the code that Run treats as Cancel.
    if (codes.empty())
        return 0;
    int code = codes.front();
    codes.pop_front();
    return code;
}

// Three steps on real page templates, then free entries and the end.
void ThreeSteps(SETUPSTEP *steps, SETUPSTEPFN one, SETUPSTEPFN two, SETUPSTEPFN three) {
    // The callers pass an uninitialised local array, so all entries are zeroed first. Those
    // between the third step and the last entry keep id 0 and are the free ones that Run has to
    // pass over.
    for (int i = 0; i < SETUP_INSTALLSTEPS; i++)
        steps[i] = SETUPSTEP{0, 0, 0, 0, 0, NULL, 0};
    steps[0] = SETUPSTEP{STEPWELCOME, 2912, 2913, SETUP_IDD_WELCOME, 0, one, 0};
    // The 77 is the step's user value. It differs from the 0 of the other two steps, so the hook
    // test can tell that event 5 carries the value of the right step.
    steps[1] = SETUPSTEP{STEPDIR, 2902, 2903, SETUP_IDD_DIRECTORY, 0, two, 77};
    steps[2] = SETUPSTEP{STEPFINISH, 2918, 2919, SETUP_IDD_FINISH, 0, three, 0};
    // The end mark sits in the very last slot and not straight after the finish step, so the array
    // must have all SETUP_INSTALLSTEPS entries.
    steps[SETUP_INSTALLSTEPS - 1] = SETUPSTEP{STEPEND, 0, 0, 0, 0, NULL, 0};
}

// Gives a control's rectangle in the parent's client coordinates. GetWindowRect answers in screen
// coordinates, and MapWindowPoints converts the RECT as two points, its top left and bottom right
// corners. Positions in two different frames can then be compared wherever the windows stand on
// the screen.
RECT ChildRect(HWND parent, int id) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(GetDlgItem(parent, id), &r);
    MapWindowPoints(NULL, parent, (POINT *)&r, 2);
    return r;
}

std::string Joined(const std::vector<std::string> &parts) {
    std::string all;
    for (const std::string &p : parts)
        all += (all.empty() ? "" : " ") + p;
    return all;
}

void WriteFile(const fs::path &path, const std::string &text) {
    // Binary mode keeps the line ends as the test wrote them; in text mode each "\n" would reach
    // the disk as "\r\n".
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// HKLM values of a key the test owns.
void SetMachineValue(const char *key, const char *name, const std::string &value) {
    HKEY hkey;
    // ASSERT_EQ leaves just this helper when it fails, so the calling test goes on with the
    // failure recorded. Creating a key under HKEY_LOCAL_MACHINE normally needs administrator
    // rights. If the key is there already it is opened, and its other values stay.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hkey, NULL));
    // REG_SZ data includes the terminating zero, hence the size plus one. An empty name writes the
    // key's default value.
    RegSetValueExA(hkey, name, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(hkey);
}

// Removes the key with everything below it. The result is ignored, so the call also serves to
// clear a key that may not exist.
void DeleteMachineKey(const char *key) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, key); }

// Puts the recorders in place around each test. The globals gBoxes and gEvents point into this
// object's members, so they are valid just between SetUp and TearDown and must not be used by a
// window that outlives the test.
class SetupWizard : public GUITEST {
protected:
    BOXES Boxes;
    SEQUENCE Events;
    WINSEAMS::MESSAGEBOXFN PreviousBox = nullptr;
    void *PreviousModule = nullptr;

    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, SetupEnglish()) << SETUP_ENGLISH;
        PreviousModule = ARVEXAPP::GetResourceModule();
        ARVEXAPP::SetResourceModule(SetupEnglish());
        gBoxes = &Boxes;
        gEvents = &Events;
        PreviousBox = WINSEAMS::SetMessageBox(RecordBox);
        // The script and its two logs are globals shared by all tests of the process, so entries
        // from the test before are dropped here.
        gScript.clear();
        gVisits.clear();
        gButtons.clear();
    }
    void TearDown() override {
        // The real message box comes back before gBoxes is cleared, so RecordBox is not left
        // installed without a recorder to write to.
        WINSEAMS::SetMessageBox(PreviousBox);
        gBoxes = nullptr;
        gEvents = nullptr;
        ARVEXAPP::SetResourceModule(PreviousModule);
        GUITEST::TearDown();
    }
};

} // namespace

TEST_F(SetupWizard, FrameLayout) {
    SETUPDIALOGBOX frame("Ondel Setup", "Go on?", 0, -1);
    ASSERT_TRUE(frame.hWnd);
    HWND w = frame.hWnd;
    EXPECT_EQ("Ondel Setup", WindowTextOf(w));
    // The template's own placement, for the subtitle's pixel.
    HWND plain = CreateDialogParamA(SetupEnglish(), MAKEINTRESOURCEA(SETUP_IDD_FRAME), NULL,
                                    [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(ChildRect(plain, SETUP_IDC_SUBTITLE).top + 1, ChildRect(w, SETUP_IDC_SUBTITLE).top);
    EXPECT_EQ(ChildRect(plain, SETUP_IDC_SUBTITLE).left, ChildRect(w, SETUP_IDC_SUBTITLE).left);
    DestroyWindow(plain);
    EXPECT_FALSE(ControlVisible(w, SETUP_IDC_HIDDEN));
    EXPECT_FALSE(ControlVisible(w, SETUP_IDC_PAGEAREA));

    RECT header = ChildRect(w, SETUP_IDC_HEADER), area = ChildRect(w, SETUP_IDC_PAGEAREA),
         back = ChildRect(w, SETUP_IDC_BACK);
    struct LINE {
        // Worked example: with the header ending at 60, the page area at 300 and the Back button
        // starting at 320, the first line is expected at 59 and the second at 300 + 20 / 4 = 305.
        int Id, Y;
    } lines[] = {{SETUP_IDC_LINE1, header.bottom - 1}, {SETUP_IDC_LINE2, area.bottom + (back.top - area.bottom) / 4}};
    for (const LINE &l : lines) {
        HWND line = GetDlgItem(w, l.Id);
        ASSERT_TRUE(line) << l.Id;
        char cls[64] = "";
        GetClassNameA(line, cls, sizeof(cls));
        EXPECT_STREQ("ArvexWinClassHline3D", cls);
        RECT r = ChildRect(w, l.Id);
        EXPECT_EQ(0, r.left) << l.Id;
        EXPECT_EQ(l.Y, r.top) << l.Id;
        EXPECT_EQ(header.right, r.right) << l.Id;
        EXPECT_EQ(2, r.bottom - r.top) << l.Id;
        // IsWindowVisible is false for a child of a hidden frame, so it counts only when the frame
        // is visible. The next check looks at the line's own style bit, which holds in either
        // case.
        EXPECT_TRUE(IsWindowVisible(line) || !IsWindowVisible(w)) << l.Id;
        EXPECT_TRUE(GetWindowLongPtrA(line, GWL_STYLE) & WS_VISIBLE) << l.Id;
    }
    // A quarter of the gap, not a third: the lines differ from the main program's wizard.
    EXPECT_LT(lines[1].Y, area.bottom + (back.top - area.bottom) / 3 + 1);
}

// The table shows how Run reads end codes: 149 goes on, 148 goes back, -1 passes the step over in
// the direction last taken, 0 is Cancel, and another code shows the same step again. Cancel on the
// step named as the second argument of Run ends it with 1 and no question; on an earlier step it
// asks first.
TEST_F(SetupWizard, RunWalksTheEndCodes) {
    struct CASE {
        const char *What;
        // The second case traced: 1 ends with 149, 3 is passed forward to 7, 7 goes back with 148,
        // 3 is passed backward to 1, 1 goes on, 3 is passed forward again, and 7 ends with 0. That
        // gives the visits "1 3 7 3 1 3 7".
        std::map<int, std::deque<int>> Script;
        // Answers for the cancel question in the order asked. IDYES returns to the same step,
        // which is why step 3 appears twice in "1 3 3"; IDNO ends Run with 0.
        std::deque<int> Answers;
        const char *Visits;
        int Result;
        size_t Questions;
        // Number of assertions expected. Just the case with Back on the first step raises one; Run
        // then carries on by showing that step again.
        size_t Asserts;
    } cases[] = {
        {"Next through, the last step's Cancel", {{1, {149}}, {3, {149}}, {7, {0}}}, {}, "1 3 7", 1, 0, 0},
        {"skipped forward and backward",
         {{1, {149, 149}}, {3, {-1, -1, -1}}, {7, {148, 0}}},
         {},
         "1 3 7 3 1 3 7",
         1,
         0,
         0},
        {"Back on the first step stays there", {{1, {148, 149}}, {3, {149}}, {7, {0}}}, {}, "1 1 3 7", 1, 0, 1},
        {"Cancel: Yes goes on, No ends", {{1, {149}}, {3, {0, 0}}}, {IDYES, IDNO}, "1 3 3", 0, 2, 0},
        {"another code shows the step again", {{1, {5, 149}}, {3, {149}}, {7, {0}}}, {}, "1 1 3 7", 1, 0, 0},
        {"-1 before any button counts as Cancel", {{1, {-1}}}, {IDNO}, "1", 0, 1, 0},
    };
    for (const CASE &c : cases) {
        // Each case gets a new frame, so neither the direction last taken nor a relabelled button
        // carries over from the case before.
        SETUPDIALOGBOX frame("Ondel Setup", "Go on?", 0, -1);
        ASSERT_TRUE(frame.hWnd);
        SETUPSTEP steps[SETUP_INSTALLSTEPS];
        // The template arguments equal the ids of STEPWELCOME, STEPDIR and STEPFINISH, so the
        // visits, the script keys and the step numbers in the hook events all agree.
        ThreeSteps(steps, ScriptedStep<1>, ScriptedStep<3>, ScriptedStep<7>);
        gScript = c.Script;
        gVisits.clear();
        Boxes.Shown.clear();
        Boxes.Answers = c.Answers;
        AssertRecorder asserts;
        EXPECT_EQ(c.Result, frame.Run(steps, STEPFINISH)) << c.What;
        EXPECT_EQ(c.Visits, Joined(gVisits)) << c.What;
        EXPECT_EQ(c.Questions, Boxes.Shown.size()) << c.What;
        for (const std::string &box : Boxes.Shown)
            EXPECT_EQ("Ondel Setup|Go on?", box) << c.What << ": the frame's caption over the question";
        EXPECT_EQ(c.Asserts, asserts.Count()) << c.What;
        EXPECT_EQ(nullptr, frame.pSubDlg) << c.What;
    }
}

TEST_F(SetupWizard, ButtonsAndHookEventsPerStep) {
    SETUPDIALOGBOX frame("Ondel Setup", "Go on?", 0, -1);
    ASSERT_TRUE(frame.hWnd);
    frame.pNewSpoolprep = RecordNewSpoolprep;
    frame.Show(SW_SHOWNORMAL);   // the steps here run no page: the focus needs a shown frame
    SETUPSTEP steps[SETUP_INSTALLSTEPS];
    ThreeSteps(steps, ScriptedStep<1>, ScriptedStep<3>, ScriptedStep<7>);
    // The walk is 1, then 3 passed over forward, 7 with Back, 3 ended with Next, and 7 with
    // Cancel. Five visits give five button states and ten hook events, one of each kind per visit.
    gScript = {{1, {149}}, {3, {-1, 149}}, {7, {148, 0}}};
    EXPECT_EQ(1, frame.Run(steps, STEPFINISH));
    EXPECT_EQ("1 3 7 3 7", Joined(gVisits));
    std::string finish = LanguageText(IDS_SETUP_FINISHBUTTON);
    ASSERT_EQ(5u, gButtons.size());
    // In these strings 149 is the Next button and 2 is IDCANCEL. Default and focus move together:
    // to Next on the steps before the last, and to Cancel on the last one, where Back and Next are
    // hidden.
    EXPECT_EQ("1: back hidden, next shown, cancel \"Cancel\", default 149, focus 149", gButtons[0]);
    EXPECT_EQ("3: back shown, next shown, cancel \"Cancel\", default 149, focus 149", gButtons[1]);
    EXPECT_EQ("7: back hidden, next hidden, cancel \"" + finish + "\", default 2, focus 2", gButtons[2]);
    EXPECT_EQ("3: back shown, next shown, cancel \"" + finish + "\", default 149, focus 149", gButtons[3])
        << "the relabelled Cancel keeps its text once shown";
    // The dialog keeps its default id apart from the buttons' styles, and Enter goes by that id.
    // Both have to name Cancel at the end; the low word of the answer holds the id.
    EXPECT_EQ(IDCANCEL, LOWORD(SendMessageA(frame.hWnd, DM_GETDEFID, 0, 0)));
    // Event 5 carries the step's user value, event 6 the step's own code.
    ExpectSequence(Events,
                   {"new 5 step 1 0", "new 6 step 1 149", "new 5 step 3 77", "new 6 step 3 -1", "new 5 step 7 0",
                    "new 6 step 7 148", "new 5 step 3 77", "new 6 step 3 149", "new 5 step 7 0", "new 6 step 7 0"},
                   "hook events per step");
}

TEST_F(SetupWizard, PagesEndedByTheButtons) {
    SETUPDIALOGBOX frame("Ondel Setup", "Go on?", 0, 10);
    ASSERT_TRUE(frame.hWnd);
    HWND w = frame.hWnd;
    SETUPSTEP steps[SETUP_INSTALLSTEPS];
    ThreeSteps(steps, NULL, NULL, NULL);   // no function: the page runs as it is
    SEQUENCE ends;
    // Notes the end messages that reach the frame, so the test sees which code a button click or
    // an Enter key turned into, apart from what Run makes of it.
    WINDOWRECORDER recorder(w, &ends, {WMU_ENDDIALOG});
    Boxes.Answers = {IDYES};
    std::string title1, subtitle1, title3;
    bool focusedback = false;
    // Builds a condition for the driver: the frame is visible, a page is open and the title
    // matches. The title is kept as a pointer, so it has to be a literal or otherwise outlive the
    // driver.
    auto pageup = [&frame, w](const char *title) {
        return [&frame, w, title] {
            return IsWindowVisible(w) && frame.pSubDlg && ControlText(w, SETUP_IDC_TITLE) == title;
        };
    };
    // The function handed to the driver brings the wizard to an end: it queues ten No answers and
    // then clicks Cancel, so that the question is answered with No and Run can return.
    STEPDRIVER s([&] {
        Boxes.Answers.assign(10, IDNO);
        Click(w, IDCANCEL);
    });
    s.Until("welcome", pageup("Welcome to "))
        .Then("header", [&] {
            subtitle1 = ControlText(w, SETUP_IDC_SUBTITLE);
            SaveScreenshot(w, "frame-first");
        })
        .Then("Next", [&] { Click(w, SETUP_IDC_NEXT); })
        .Until("folder", pageup("Install folder"))
        .Then("a step asks for the focus on Back", [&] { PostMessageA(w, WMU_SETUPFOCUS, SETUP_IDC_BACK, 0); })
        .Then("focus", [&] { focusedback = GetFocus() == GetDlgItem(w, SETUP_IDC_BACK); })
        .Then("Cancel, Yes", [&] { Click(w, IDCANCEL); })
        .Until("question answered", [&] { return Boxes.Shown.size() == 1 && frame.pSubDlg; })
        .Then("Enter", [&] { PressKey(GetDlgItem(frame.pSubDlg->hWnd, 201), VK_RETURN); })
        .Until("last", pageup("Done"))
        .Then("screenshot", [&] { SaveScreenshot(w, "frame-last"); })
        .Then("Enter finishes", [&] { PressKey(GetDlgItem(w, IDCANCEL), VK_RETURN); });
    // The steps are queued and started before Run, because Run does not return until the wizard
    // has ended. They are carried out while it is running.
    s.Start();
    EXPECT_EQ(1, frame.Run(steps, STEPFINISH));
    EXPECT_TRUE(s.Finished());
    // 2913 is the subtitle id that ThreeSteps gives to the welcome step.
    EXPECT_EQ(LanguageText(2913), subtitle1);
    EXPECT_TRUE(focusedback);
    // The four ends in order: Next on the welcome page, Cancel on the folder page, Enter in the
    // folder field after the Yes has brought that page back, and Enter on the finish button. Enter
    // in the field thus ends the page with the same 149 as a click on Next.
    ExpectSequence(ends,
                   {"posted WMU_ENDDIALOG(149)", "posted WMU_ENDDIALOG(0)", "posted WMU_ENDDIALOG(149)",
                    "posted WMU_ENDDIALOG(0)"},
                   "the page runs' ends");
    // Two pages ended with 0 but there was one question, since the last step does not ask.
    EXPECT_EQ(1u, Boxes.Shown.size());
}

// ---- the installation ---------------------------------------------------------------------------

namespace {

// Cfg writes this name as IniKey, and the uninstall key below is built from it. Both must stay the
// same, or the earlier installation that a test sets up would not be the one setup looks for.
#define TEST_INIKEY "OndelSetupWizardTest"
#define TEST_UNINSTALLKEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" TEST_INIKEY

class SetupInstall : public SetupWizard {
protected:
    fs::path Folder;
    char PreviousFolder[MAX_PATH] = "";
    RECORDINGPRINTDEVICE Printer;

    void SetUp() override {
        SetupWizard::SetUp();
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the running test, so tests do not share files. Whatever an
        // earlier run left there is removed before the folder is made again.
        Folder = fs::temp_directory_path() / (std::string("setupwizard-") + info->name());
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        GetCurrentDirectoryA(sizeof(PreviousFolder), PreviousFolder);
        // setup.cfg, setup.fil and the other inputs are found by plain names, so the test's folder
        // has to be the current one before Install is called.
        SetCurrentDirectoryA(Folder.string().c_str());
        SETUP::ResetState();
        gpSpoolprep = RecordSpoolprep;
        gpNewSpoolprep = RecordNewSpoolprep;
        // An entry left by a run that broke off would look like an earlier installation and change
        // the welcome page, so it is cleared before the test as well as after it.
        DeleteMachineKey(TEST_UNINSTALLKEY);
        SETUP::SetPrintDevice(&Printer);
        // A fixed source makes the result independent of the region set on the machine that runs
        // the test.
        SETUP::SetGeoIdSource([] { return 244; });
    }
    void TearDown() override {
        SETUP::SetGeoIdSource(NULL);
        SETUP::SetPrintDevice(NULL);
        SETUP::SetToday(0, 0, 0);
        OSYS::SetWindowsVersion(OSYS_WINDOWSVERSION_SYSTEM);
        DeleteMachineKey(TEST_UNINSTALLKEY);
        // Windows does not delete a directory that is a process's current one, so the old
        // directory is restored before the folder is removed.
        SetCurrentDirectoryA(PreviousFolder);
        SETUP::ResetState();
        std::error_code ec;
        // With an error code remove_all does not throw for a file still in use, so the base
        // class's TearDown is reached.
        fs::remove_all(Folder, ec);
        SetupWizard::TearDown();
    }

    // setup.cfg: the product, then the case's keys (a backslash is written "\\").
    void Cfg(const std::string &extra, const char *version = "6.42") {
        // The path passes two rounds of escaping: four backslashes here are two in the file, and
        // setup reads those as one, giving Arvex\Ondel. The case's own keys come last.
        WriteFile(Folder / "setup.cfg", std::string("AppName=Ondel\nAppVersion=") + version +
                                            "\nIniKey=" TEST_INIKEY "\nInstallPath=Arvex\\\\Ondel\nIdIcon=1\n"
                                            // The shortcut step passes without a page and makes no
                                            // program group (it has its own test).
                                            "StartmenuName=Ondel Wizard Test\nInstallProgramGroup=3\n"
                                            "InstallSkipStartMenu=1\n" +
                                            extra);
    }
};

// Install makes the frame itself and hands out no pointer, so the tests look for a dialog of this
// thread. The result is NULL before the frame exists and after it has gone.
HWND SetupFrame() { return FindDialogOfThread(GetCurrentThreadId(), NULL); }
// "#32770" is the class Windows gives to dialogs. The page is a dialog inside the frame, so the
// first child of that class is taken; without a frame or a page the result is NULL.
HWND PageOf(HWND frame) { return frame ? FindWindowExA(frame, NULL, "#32770", NULL) : NULL; }

// The frame is looked up anew at each call, because it does not exist yet when the driver's steps
// are put together.
std::function<bool()> PageTitled(const char *title) {
    return [title] {
        HWND frame = SetupFrame();
        return frame && IsWindowVisible(frame) && PageOf(frame) && ControlText(frame, SETUP_IDC_TITLE) == title;
    };
}

void CancelWizard() {
    if (gBoxes)
        gBoxes->Answers.assign(10, IDNO);
    HWND frame = SetupFrame();
    // The command is posted, not sent, so this function returns before the frame reacts and opens
    // its question. The ten No answers queued above then let the wizard end.
    if (frame)
        PostMessageA(frame, WM_COMMAND, IDCANCEL, (LPARAM)GetDlgItem(frame, IDCANCEL));
}

} // namespace

TEST_F(SetupInstall, ChecksBeforeTheFrame) {
    std::string caption = LanguageText(IDS_SETUP_CAPTION);
    // No setup.cfg.
    SETUP::Install();
    ASSERT_EQ(1u, Boxes.Shown.size());
    EXPECT_EQ(caption + "|" + LanguageText(IDS_SETUP_NOSETUPCFG), Boxes.Shown[0]);
    EXPECT_TRUE(Events.Get().empty()) << "no hook event before the checks pass";

    // ActiveSync wanted, its application manager not there.
    DeleteMachineKey("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe");
    Cfg("ActiveSyncInstall=1\n");
    Boxes.Shown.clear();
    SETUP::Install();
    ASSERT_EQ(1u, Boxes.Shown.size());
    EXPECT_EQ(caption + "|" + LanguageText(IDS_SETUP_NOCEAPPMGR), Boxes.Shown[0]);
    // Registered but the file is gone.
    SetMachineValue("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe", "",
                    (Folder / "nothere" / "CEAppMgr.exe").string());
    Boxes.Shown.clear();
    SETUP::Install();
    ASSERT_EQ(1u, Boxes.Shown.size());
    EXPECT_EQ(caption + "|" + LanguageText(IDS_SETUP_NOCEAPPMGR), Boxes.Shown[0]);
    DeleteMachineKey("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe");

    // DAO 3.6 on an XP-era system: missing, then a stand-in where SharedFilesDir points.
    fs::create_directories(Folder / "shared" / "DAO");
    // The DAO folder exists but is empty, and the entries removed next leave no other way to the
    // library, so the check has to fail on the missing file.
    SetMachineValue("Software\\Microsoft\\Shared Tools", "SharedFilesDir", (Folder / "shared").string() + "\\");
    DeleteMachineKey("Software\\Microsoft\\Shared Tools\\dao360.dll");
    DeleteMachineKey("Software\\Microsoft\\Shared Tools\\dao350.dll");
    DeleteMachineKey("Software\\Microsoft\\Shared Tools\\DAO350");
    // CheckDll is a list divided by "|". DAO360 stands second, so the test also covers a name that
    // is not at the front of the list.
    Cfg("CheckDll=other|DAO360\n");
    OSYS::SetWindowsVersion(3);
    Boxes.Shown.clear();
    SETUP::Install();
    ASSERT_EQ(1u, Boxes.Shown.size());
    EXPECT_EQ(caption + "|" + LanguageText(IDS_SETUP_NODAO), Boxes.Shown[0]);
    EXPECT_TRUE(Events.Get().empty());

    // Found through the DAO 3.5 entry, "350.dll" turned into "360.dll".
    fs::create_directories(Folder / "dao35");
    // The entry names DAO350.DLL, which is not in this folder. With its last seven characters
    // changed it becomes DAO360.dll, and that matches the copied file because Windows ignores case
    // in file names.
    fs::copy_file(fs::path(HOOKSTUB_DLL), Folder / "dao35" / "dao360.dll");
    SetMachineValue("Software\\Microsoft\\Shared Tools\\dao350.dll", "Path",
                    (Folder / "dao35" / "DAO350.DLL").string());
    struct RUN {
        const char *What;
        int Version;
    } runs[] = {{"found through the 3.5 entry", 3}, {"not looked at on 2003 and later", 4}};
    for (const RUN &run : runs) {
        // With the entry gone nothing leads to the library any more, so the frame can appear on
        // version 4 only because the check is left out there.
        if (run.Version == 4)
            DeleteMachineKey("Software\\Microsoft\\Shared Tools\\dao350.dll");
        OSYS::SetWindowsVersion(run.Version);
        Boxes.Shown.clear();
        Events.Clear();
        bool framed = false;
        STEPDRIVER s(CancelWizard);
        s.Until("the frame", PageTitled("Welcome to Ondel 6.42")).Then("cancel", [&] {
            framed = true;
            CancelWizard();
        });
        s.Start();
        SETUP::Install();
        EXPECT_TRUE(framed) << run.What;
        ASSERT_EQ(1u, Boxes.Shown.size()) << run.What;
        EXPECT_EQ("Ondel Setup|" + LanguageText(IDS_SETUP_CANCELQUESTION), Boxes.Shown[0]) << run.What;
        // Event 2 reports the outcome as the last event: 0 here for a cancelled installation, 1 in
        // the run that goes to the end.
        EXPECT_EQ("new 2 0", Events.Get().back()) << run.What << ": cancelled";
    }
    DeleteMachineKey("Software\\Microsoft\\Shared Tools\\dao350.dll");
}

TEST_F(SetupInstall, SameVersionInstalledPassesTheLicence) {
    fs::create_directories(Folder / "earlier");
    // The folder was created just above. An entry that names a folder no longer there is not used
    // for the default, as NewInstallationToTheEnd shows.
    SetMachineValue(TEST_UNINSTALLKEY, "UninstallPath", (Folder / "earlier").string());
    SetMachineValue(TEST_UNINSTALLKEY, "DisplayVersion", "6.42");
    Cfg("WelcomeMsg=Thank you.\\r\\nSecond line\n");
    std::string radios, folderstate, subtitle;
    STEPDRIVER s(CancelWizard);
    s.Until("welcome", PageTitled("Welcome to Ondel 6.42"))
        .Then("radios", [&] {
            HWND page = PageOf(SetupFrame());
            // Each radio button adds its id, "x" if checked or "-" if not, and "e" or "d" for
            // enabled or disabled: "402xe " is a checked and enabled 402.
            for (int id : {401, 402, 403})
                radios += std::to_string(id) + (CheckState(page, id) ? "x" : "-") +
                          (ControlEnabled(page, id) ? "e " : "d ");
            subtitle = ControlText(SetupFrame(), SETUP_IDC_SUBTITLE);
            SaveScreenshot(SetupFrame(), "install-welcome-same-version");
        })
        .Then("Next", [] { Click(SetupFrame(), SETUP_IDC_NEXT); })
        .Until("folder", PageTitled("Install folder"))
        .Then("folder", [&] {
            HWND page = PageOf(SetupFrame());
            folderstate = ControlText(page, 201) + (ControlEnabled(page, 201) ? " enabled" : " disabled") +
                          (ControlEnabled(page, 101) ? " browse" : " no browse");
            SaveScreenshot(SetupFrame(), "install-folder-update");
        })
        .Then("Back", [] { Click(SetupFrame(), SETUP_IDC_BACK); })
        .Until("welcome again", PageTitled("Welcome to Ondel 6.42"))
        .Then("cancel", CancelWizard);
    s.Start();
    SETUP::Install();
    EXPECT_TRUE(s.Finished());
    // With the same version installed 402 is preselected and 403 is disabled; with an older one,
    // as in the next test, it is the other way round.
    EXPECT_EQ("401-e 402xe 403-d ", radios);
    EXPECT_EQ("Thank you.", subtitle) << "the welcome message's first line";
    // An existing installation stays in its folder: the path is shown, but neither the field nor
    // the browse button can be used.
    EXPECT_EQ((Folder / "earlier").string() + " disabled no browse", folderstate);
    EXPECT_EQ("1", std::string(gInstallType.Buffer));
    ExpectSequence(Events,
                   {"spoolprep 1", "new 0 steps", "new 1 setup.cfg", "new 5 step 1 0",
                    "new 6 step 1 149", "new 5 step 2 0", "new 6 step 2 -1", "new 5 step 3 0", "new 6 step 3 148",
                    "new 5 step 2 0", "new 6 step 2 -1", "new 5 step 1 0", "new 6 step 1 0", "new 2 0"},
                   "the licence passed over with Next and with Back");
}

TEST_F(SetupInstall, OlderVersionAndWelcomeWarning) {
    fs::create_directories(Folder / "earlier");
    SetMachineValue(TEST_UNINSTALLKEY, "UninstallPath", (Folder / "earlier").string());
    SetMachineValue(TEST_UNINSTALLKEY, "DisplayVersion", "9.99");
    Cfg("WelcomeWarning=ShowOnly=<2010-12-31\\nOffer ends soon.\n", "10.00");
    // The limit itself still counts: the warning is due on 2010-12-31 although the condition is
    // written with "<", and no longer on the next day.
    SETUP::SetToday(2010, 12, 31);
    std::string radios;
    STEPDRIVER s(CancelWizard);
    s.Until("welcome", PageTitled("Welcome to Ondel 10.00"))
        .Then("radios", [&] {
            HWND page = PageOf(SetupFrame());
            for (int id : {401, 402, 403})
                radios += std::to_string(id) + (CheckState(page, id) ? "x" : "-") +
                          (ControlEnabled(page, id) ? "e " : "d ");
        })
        .Then("cancel", CancelWizard);
    s.Start();
    SETUP::Install();
    // The versions have to be compared as numbers. Compared as text, "10.00" would come before
    // "9.99" and the newer program would look like the older one.
    EXPECT_EQ("401-e 402-d 403xe ", radios) << "9.99 -> 10.00 is an update";
    ASSERT_EQ(2u, Boxes.Shown.size());
    EXPECT_EQ("Ondel|Offer ends soon.", Boxes.Shown[0]);

    // The day after: no warning.
    SETUP::SetToday(2011, 1, 1);
    Boxes.Shown.clear();
    // A second driver serves the second Install. The recorded boxes were cleared above, so the
    // cancel question is now expected at index 0.
    STEPDRIVER s2(CancelWizard);
    s2.Until("welcome", PageTitled("Welcome to Ondel 10.00")).Then("cancel", CancelWizard);
    s2.Start();
    SETUP::Install();
    ASSERT_EQ(1u, Boxes.Shown.size());
    EXPECT_EQ("Ondel Setup|" + LanguageText(IDS_SETUP_CANCELQUESTION), Boxes.Shown[0]);
}

TEST_F(SetupInstall, NewInstallationToTheEnd) {
    // An earlier entry whose folder is gone: the default comes from InstallPath.
    SetMachineValue(TEST_UNINSTALLKEY, "UninstallPath", (Folder / "gone").string());
    SetMachineValue(TEST_UNINSTALLKEY, "DisplayVersion", "6.00");
    // The expected page text shows two changes: $PROGRAM becomes "Ondel 6.42", the name with the
    // version, and each "\n" becomes "\r\n", the line end an edit control needs.
    WriteFile(Folder / "LICENSE.TXT", "Terms for $PROGRAM.\nSecond line.\n");
    WriteFile(Folder / "advert.cfg",
              "Url=https://example.invalid/more\nTeaser1=Try more\nProduct=Ondel Extra\nDescription=Extra things.\n");
    // The list names a file that exists, one that does not, and two empty entries. The last three
    // must not keep gone.txt from being deleted or stop the installation.
    Cfg("InstallSkipLicense=1\nAdvertise=advert.cfg\nDeleteAfterExtract=gone.txt|missing.txt||\nNoCopyComplete=1\n");
    fs::copy_file(fs::path(COPY_ARCHIVES) / "main.fil", Folder / "setup.fil");
    fs::create_directories(Folder / "target");
    // Put into the target before the installation, so its absence at the end shows that the
    // deletion works in the folder chosen on the page.
    WriteFile(Folder / "target" / "gone.txt", "x");
    bool enterstays = false;
    std::string defaultfolder, licence, nextbefore, nextchecked, nextunchecked, advert, finish, finishbuttons;
    STEPDRIVER s(CancelWizard);
    s.Until("welcome", PageTitled("Welcome to Ondel 6.42"))
        .Then("new installation", [] { ChooseRadio(PageOf(SetupFrame()), 401); })
        .Then("Next", [] { Click(SetupFrame(), SETUP_IDC_NEXT); })
        .Until("licence", PageTitled("Licence agreement"))
        .Then("licence page", [&] {
            HWND frame = SetupFrame(), page = PageOf(frame);
            licence = ControlText(page, 201);
            nextbefore = ControlEnabled(frame, SETUP_IDC_NEXT) ? "enabled" : "disabled";
            SaveScreenshot(frame, "install-licence");
        })
        .Then("Enter before agreeing", [] { PressKey(GetDlgItem(PageOf(SetupFrame()), 301), VK_RETURN); })
        .Then("OK before agreeing", [] { PostMessageA(SetupFrame(), WM_COMMAND, IDOK, 0); })
        .Then("still the licence", [&] { enterstays = PageTitled("Licence agreement")(); })
        .Then("agree", [] { Click(PageOf(SetupFrame()), 301); })
        .Then("read", [&] {
            nextchecked = ControlEnabled(SetupFrame(), SETUP_IDC_NEXT) ? "enabled" : "disabled";
        })
        .Then("disagree", [] { Click(PageOf(SetupFrame()), 301); })
        .Then("read", [&] {
            nextunchecked = ControlEnabled(SetupFrame(), SETUP_IDC_NEXT) ? "enabled" : "disabled";
        })
        .Then("print", [] { Click(PageOf(SetupFrame()), 101); })
        .Then("agree", [] { Click(PageOf(SetupFrame()), 301); })
        .Then("Next", [] { Click(SetupFrame(), SETUP_IDC_NEXT); })
        .Until("folder", PageTitled("Install folder"))
        .Then("folder", [&] {
            HWND page = PageOf(SetupFrame());
            defaultfolder = ControlText(page, 201);
            // The path is typed with a backslash at the end, while gInstallDir and the hook's
            // argument are later expected without it.
            SetControlText(page, 201, (Folder / "target").string() + "\\");
            SaveScreenshot(SetupFrame(), "install-folder");
        })
        .Then("Next", [] { Click(SetupFrame(), SETUP_IDC_NEXT); })
        .Until("advertisement", PageTitled("Ondel recommends"))
        .Then("advertisement", [&] {
            HWND frame = SetupFrame(), page = PageOf(frame);
            advert = ControlText(frame, SETUP_IDC_SUBTITLE) + "|" + ControlText(page, 650) + "|" +
                     ControlText(page, 651) + "|" + ControlText(page, 201) + "|" + ControlText(page, 101);
            SaveScreenshot(frame, "install-advertisement");
        })
        .Then("Next", [] { Click(SetupFrame(), SETUP_IDC_NEXT); })
        .Until("finish", PageTitled("Done"))
        .Then("finish page", [&] {
            HWND frame = SetupFrame();
            finish = ControlText(frame, SETUP_IDC_SUBTITLE);
            // Names just the visible buttons. The later comparison with the finish text alone
            // therefore also shows that Back and Next are hidden.
            finishbuttons = std::string(ControlVisible(frame, SETUP_IDC_BACK) ? "back " : "") +
                            (ControlVisible(frame, SETUP_IDC_NEXT) ? "next " : "") + ControlText(frame, IDCANCEL);
            SaveScreenshot(frame, "install-finish");
        })
        .Then("Finish", [] { Click(SetupFrame(), IDCANCEL); });
    s.Start();
    SETUP::Install();
    EXPECT_TRUE(s.Finished());

    STRING programfiles;
    GetSystemPath(programfiles, 2);
    // The system path already ends with a backslash, so InstallPath is appended without one.
    EXPECT_EQ(std::string(programfiles.Buffer) + "Arvex\\Ondel", defaultfolder);
    EXPECT_EQ("Terms for Ondel 6.42.\r\nSecond line.\r\n", licence);
    EXPECT_EQ("disabled", nextbefore) << "InstallSkipLicense without InstallLicenseAgree shows the page";
    EXPECT_TRUE(enterstays) << "neither Enter nor OK passes a disabled Next";
    EXPECT_EQ("enabled", nextchecked);
    EXPECT_EQ("disabled", nextunchecked);
    EXPECT_EQ("Ondel Extra|Try more|Ondel Extra|Extra things.|https://example.invalid/more", advert);
    EXPECT_EQ("Ondel is installed.", finish);
    EXPECT_EQ(LanguageText(IDS_SETUP_FINISHBUTTON), finishbuttons);
    EXPECT_EQ((Folder / "target").string(), std::string(gInstallDir.Buffer));
    EXPECT_FALSE(fs::exists(Folder / "target" / "gone.txt")) << "DeleteAfterExtract";
    ASSERT_EQ(1u, Boxes.Shown.size());
    EXPECT_EQ("Ondel Setup Ondel|Ondel has been installed.", Boxes.Shown[0]);
    // The order also shows when the hooks are called: events 7 and 8 and the old hook's 8 fall
    // inside step 4, events 9 and 10 inside step 5, and the closing 2 and 13 come after the last
    // step has ended.
    ExpectSequence(Events,
                   {"spoolprep 1", "new 0 steps", "new 1 setup.cfg", "new 5 step 1 0",
                    "new 6 step 1 149", "new 5 step 2 0", "new 6 step 2 149", "new 5 step 3 0", "new 6 step 3 149",
                    "new 5 step 4 0", "new 7 0", "spoolprep 8 " + (Folder / "target").string(), "new 8 0",
                    "new 6 step 4 149", "new 5 step 5 0", "new 9 0", "new 10 0", "new 6 step 5 149",
                    "new 5 step 6 0",
                    "new 6 step 6 149", "new 5 step 7 0", "new 6 step 7 0",
                    "spoolprep 2 " + (Folder / "target").string(), "new 2 1", "new 13 1"},
                   "a whole installation");

    // The licence on the recording printer: the font, the margins, one page, the text.
    EXPECT_TRUE(Printer.Errors.empty());
    ASSERT_EQ(1u, Printer.Of("BeginDoc").size());
    EXPECT_EQ(1u, Printer.Of("BeginPage").size());
    std::vector<PRINTRECORD> texts = Printer.Of("Text");
    ASSERT_FALSE(texts.empty());
    std::string printed;
    for (const PRINTRECORD &t : texts) {
        EXPECT_STREQ("Courier New", t.Font.lfFaceName);
        EXPECT_LT(t.Font.lfWeight, 600);
        EXPECT_EQ(1, t.Page);
        // Margins are converted from millimetres at 600 dots per inch in whole numbers: 25 * 600 *
        // 10 / 254 = 590 for the left and top, and 15 * 600 * 10 / 254 = 354 for the right, so
        // text on the 4800 dots wide page must end at or before 4446.
        EXPECT_GE(t.X, 25 * 600 * 10 / 254);
        EXPECT_LE(t.X + t.Width, 4800 - 15 * 600 * 10 / 254);
        EXPECT_GE(t.Y, 25 * 600 * 10 / 254);
        // The "|" between the records means that the searches below succeed only if each phrase
        // was printed in one piece.
        printed += t.Text + "|";
    }
    EXPECT_EQ(25 * 600 * 10 / 254, texts[0].X);
    EXPECT_NE(std::string::npos, printed.find("Terms for Ondel 6.42.")) << printed;
    EXPECT_NE(std::string::npos, printed.find("Second line.")) << printed;
}

TEST_F(SetupInstall, EverythingPresetGoesToTheEnd) {
    Cfg("InstallType=1\nInstallSkipInstallType=1\nInstallLicenseAgree=1\nInstallSkipLicense=1\n"
        "InstallDirectory=C:\nInstallSkipInstallDir=1\nNoFinalPopup=1\nNoCopyComplete=1\n");
    // The copy goes to C:\Ondel: an archive of one empty file and a folder,
    // both removed again.
    fs::copy_file(fs::path(COPY_ARCHIVES) / "empty.fil", Folder / "setup.fil");
    STEPDRIVER s(CancelWizard);
    // The driver waits for the finish page alone and clicks nothing before it, so the steps ahead
    // of it must get through on the presets.
    s.Until("finish", PageTitled("Done")).Then("Finish", [] { Click(SetupFrame(), IDCANCEL); });
    s.Start();
    SETUP::Install();
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ("0", std::string(gInstallType.Buffer)) << "InstallType 1 is the new installation";
    // InstallDirectory gives just the drive "C:", and the expected folder has the product's name
    // added to it.
    EXPECT_EQ("C:\\Ondel", std::string(gInstallDir.Buffer));
    // The removals check the copy as well, since they succeed only if the file and the folder were
    // unpacked. RemoveDirectory takes empty folders only, so C:\Ondel has to come last.
    EXPECT_TRUE(DeleteFileA("C:\\Ondel\\nothing.txt"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\Ondel\\empty"));
    RemoveDirectoryA("C:\\Ondel");
    EXPECT_TRUE(Boxes.Shown.empty()) << "NoFinalPopup";
    // The preset steps end with 149 as if Next had been pressed, not with the -1 that the licence
    // step gave for an installation of the same version.
    std::vector<std::string> steps = Events.Only("new 6");
    EXPECT_EQ((std::vector<std::string>{"new 6 step 1 149", "new 6 step 2 149", "new 6 step 3 149",
                                        "new 6 step 4 149", "new 6 step 5 149", "new 6 step 6 149",
                                        "new 6 step 7 0"}),
              steps);
}
