// The wizard's navigation as a table, and the first-run wizard's steps on a
// core without windows: each page is a scripted stand-in that records what
// the step bound, hid and disabled, and plays the user's answer into the
// bound variables. A small driver runs the steps through the navigation as
// the wizard frame does, so the order of pages over whole runs is checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/ondelintrowizard.h"
#include "app/core/wizardnav.h"
#include "assertrecorder.h"
#include "corefakes.h"

namespace fs = std::filesystem;

namespace {

// ---- navigation ---------------------------------------------------------------------------------

struct NAVCASE {
    const char *What;
    // The arguments for WizardNavigate: the current position in the step table, the number of
    // steps, what the step returned and what was taken before it.
    int Index, Count, Result, Previous;
    WIZARDACTION Action;
    // The expected position and the result to hand in as Previous on the next call.
    int Next, Taken;
};

// A result of -1 means the step was passed over, so navigation repeats the last direction: at
// index 1, -1 after 149 (Next) leads to 2 and after 148 (Back) to 0. Taken then holds that
// direction and not -1, which lets several skipped steps in a row move the same way. On the last
// step a skip finishes with Taken 0.
TEST(WizardNavigate, TableOfResults) {
    const NAVCASE cases[] = {
        {"next", 0, 3, 149, WIZARD_NOPREVIOUS, WIZARD_SHOW, 1, 149},
        {"back", 1, 3, 148, 149, WIZARD_SHOW, 0, 148},
        {"back on the first step", 0, 3, 148, 149, WIZARD_BACKONFIRST, 0, 148},
        {"skip after next goes forward", 1, 3, -1, 149, WIZARD_SHOW, 2, 149},
        {"skip after back goes backward", 1, 3, -1, 148, WIZARD_SHOW, 0, 148},
        {"cancel asks", 1, 3, 0, 149, WIZARD_ASKCANCEL, 1, 0},
        {"cancel on the first step asks", 0, 3, 0, WIZARD_NOPREVIOUS, WIZARD_ASKCANCEL, 0, 0},
        {"skip after a cancel answered Yes asks again", 1, 3, -1, 0, WIZARD_ASKCANCEL, 1, 0},
        {"other values stay", 1, 3, 7, 149, WIZARD_SHOW, 1, 7},
        {"Help's id stays", 2, 4, 9, 148, WIZARD_SHOW, 2, 9},
        {"next on the last step finishes", 2, 3, 149, 149, WIZARD_FINISH, 2, 149},
        {"cancel on the last step finishes", 2, 3, 0, 149, WIZARD_FINISH, 2, 0},
        {"skip on the last step finishes as 0", 2, 3, -1, 148, WIZARD_FINISH, 2, 0},
        {"back on the last step goes back", 2, 3, 148, 149, WIZARD_SHOW, 1, 148},
        {"one step: next finishes", 0, 1, 149, WIZARD_NOPREVIOUS, WIZARD_FINISH, 0, 149},
        {"one step: back is a fault", 0, 1, 148, WIZARD_NOPREVIOUS, WIZARD_BACKONFIRST, 0, 148},
    };
    for (const NAVCASE &c : cases) {
        WIZARDNAV nav = WizardNavigate(c.Index, c.Count, c.Result, c.Previous);
        EXPECT_EQ(c.Action, nav.Action) << c.What;
        EXPECT_EQ(c.Next, nav.Index) << c.What;
        EXPECT_EQ(c.Taken, nav.Taken) << c.What;
    }
}

// ---- a scripted page ------------------------------------------------------------------------------

class SCRIPTEDPAGE : public INTROPAGE {
public:
    // Kept in call order, and the tests compare the whole list, so reordering a step's Add calls
    // breaks them.
    std::vector<std::string> Bound;          // "entry 201 16 digits", "radio 401 0", ...
    // Pointers to the step's own variables, not copies. The tests read them inside User, while the
    // step that bound them is still running.
    std::map<int, STRING *> Variables;
    // Sets, because neither the order of these calls nor a repeated one matters to the tests.
    std::set<int> Hidden, Disabled;
    // Pairs of target and source: the first control is enabled while the second is checked.
    std::vector<std::pair<int, int>> Rules;
    HASHLIST *Records = nullptr;
    // Stays 0 when a step decides to skip its page, which is how the tests tell a skipped page
    // from a shown one.
    int Runs = 0;
    // The user: changes the variables (as the controls would be written
    // back) and presses a button.
    std::function<int(SCRIPTEDPAGE &)> User = [](SCRIPTEDPAGE &) { return WIZARD_NEXT; };

    void AddEntry(int id, STRING *v, int max, int digits) override {
        Bind("entry " + std::to_string(id) + " " + std::to_string(max) + (digits ? " digits" : ""), id, v);
    }
    void AddSpin(int id, STRING *v, int lo, int hi) override {
        Bind("spin " + std::to_string(id) + " " + std::to_string(lo) + "-" + std::to_string(hi), id, v);
    }
    void AddCheck(int id, STRING *v) override { Bind("check " + std::to_string(id), id, v); }
    // The buttons of one group bind the same variable, each with its own value, so the key joins
    // id and value: button 402 with value 1 is found under 402 * 10 + 1 = 4021. Tests must use
    // that key in Set and Value.
    void AddRadio(int id, STRING *v, int value) override {
        Bind("radio " + std::to_string(id) + " " + std::to_string(value), id * 10 + value, v);
    }
    void AddRecordList(int id, STRING *v, HASHLIST *records, const char *display, const char *value) override {
        Records = records;
        Bind("list " + std::to_string(id) + " " + display + " " + value, id, v);
    }
    void EnableWhileChecked(int target, int source) override { Rules.push_back({target, source}); }
    void Hide(int id) override { Hidden.insert(id); }
    void Disable(int id) override { Disabled.insert(id); }
    // Stands in for the modal dialog: User changes the bound variables and its return value is the
    // button, so the step sees both just as after a real page.
    int Run() override {
        Runs++;
        return User(*this);
    }

    // An unbound id gives a marker text, so a comparison fails with a readable message instead of
    // following a missing pointer.
    std::string Value(int id) { return Variables.count(id) ? Str(*Variables[id]) : "<unbound>"; }
    // ASSERT_TRUE leaves this method for an id that was not bound; otherwise the map would create
    // a null pointer and the assignment would write through it.
    void Set(int id, const char *text) {
        ASSERT_TRUE(Variables.count(id)) << id;
        *Variables[id] = STRING(text);
    }

private:
    // Binding the same key again replaces the variable in the map, while Bound keeps both calls.
    void Bind(const std::string &what, int key, STRING *v) {
        Bound.push_back(what);
        Variables[key] = v;
    }
};

// One answer per page shown, in order; the pages shown are recorded by idstep.
struct SCRIPT {
    // Used up one per page shown; a step that skips its page takes none.
    std::vector<std::function<int(SCRIPTEDPAGE &)>> Answers;
    std::vector<int> Shown;
    size_t Next = 0;
};

// Runs the first-run wizard's steps as the frame does: a fresh page per
// visit, the navigation between. 1 finished, 0 cancelled (a cancel question
// is answered No), -1 when the script ran out.
int RunScripted(INTROWIZARD &wizard, SCRIPT &script) {
    int index = 0, previous = WIZARD_NOPREVIOUS;
    // The limit ends a run whose steps keep sending each other back and forth, which then counts
    // as -1 like an exhausted script.
    for (int guard = 0; guard < 100; guard++) {
        SCRIPTEDPAGE page;
        // The index is a position in the step table and the id is what Step understands; they
        // differ, as position 0 holds step 4.
        const int idstep = gIntroWizardSteps[index].IdStep;
        // Runs only when the step really shows its page, so Shown leaves out the steps passed
        // over.
        page.User = [&](SCRIPTEDPAGE &p) {
            script.Shown.push_back(idstep);
            if (script.Next >= script.Answers.size())
                return 12345;   // stays: ends the run below
            return script.Answers[script.Next++](p);
        };
        int result = wizard.Step(page, idstep);
        // The marker comes back only because a step returns the page's button unchanged. It must
        // differ from every result navigation acts on, including -1 for a skip.
        if (result == 12345)
            return -1;
        WIZARDNAV nav = WizardNavigate(index, INTROWIZARD_STEPS, result, previous);
        // Taken is carried on, not the raw result: after a skip the raw value would be -1 and the
        // direction of travel would be lost.
        previous = nav.Taken;
        if (nav.Action == WIZARD_FINISH)
            return 1;
        if (nav.Action == WIZARD_ASKCANCEL)
            return 0;
        index = nav.Index;
    }
    return -1;
}

// An answer that changes no variable. The button is captured by value, as the returned function
// outlives this call.
std::function<int(SCRIPTEDPAGE &)> Press(int button) {
    return [button](SCRIPTEDPAGE &) { return button; };
}

class IntroWizardTest : public ::testing::Test {
protected:
    fs::path Work, Program;
    TEXTTABLE Texts;
    FAKESYSTEM System;
    // Holds pointers to Texts and System above, so it is declared after them and is destroyed
    // before them.
    std::unique_ptr<APPCORE> Core;

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The suite's name is part of the folder because AnswerphoneStep shares this SetUp and
        // could have a test of the same name.
        fs::path root = fs::current_path() / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(root);
        Work = root / "work";
        Program = root / "program";
        fs::create_directories(Work);
        fs::create_directories(Program);
        // Set before the core is built, so that settings and data folders land below the test's
        // own work folder.
        gFilesDir = STRING(Work.string().c_str());
        Texts.Set(IDS_ANNOUNCEMENTSDIR, "Announcements");
        Texts.Set(IDS_MESSAGESDIR, "Messages");
        Texts.Set(IDS_SOUNDSDIR, "Sounds");
        Texts.Set(IDS_DOCUMENTSDIR, "Documents");
        Texts.Set(IDS_UNKNOWNNUMBER, "Unknown");
        // The first part is the name the greeting gets in the number's folder; the other three are
        // the files looked for in the program's Demo folder. The copies of the menu and the
        // recording get names that do not come from this text.
        Texts.Set(IDS_DEMOANNOUNCEMENT, "Greeting.wav|DemoGreeting.wav|DemoMenu.wav|DemoRecording.wav");
        Core.reset(new APPCORE(nullptr, &Texts, &System));
        Core->ProgramFolder = STRING(Program.string().c_str());
        Core->LoadSettings();
        Core->SetDataFolders();
    }
    void TearDown() override {
        // The core goes first, while the globals still name the folders it worked with. They are
        // then reset so that later tests do not inherit them.
        Core.reset();
        gFilesDir = STRING(".");
        gMessagesDir = FILENAME(".");
        gAnnouncementsDir = FILENAME(".");
        gSoundsDir = FILENAME(".");
        gDocumentsDir = FILENAME(".");
    }

    std::string Setting(const char *key) { return Value(*Core->pState, key); }
    void SetSetting(const char *key, const char *value) { (*Core->pState)[key] = STRING(value); }
    // Chooses the router as device. A line value of "0" stands for ISDN and "1" for analog, and it
    // counts only while doline is "1".
    void Router(const char *doline, const char *line, const char *dovoip) {
        SetSetting("DeviceType", "1");
        SetSetting("DeviceFritzDoLine", doline);
        SetSetting("DeviceFritzLine", line);
        SetSetting("DeviceFritzDoVoIP", dovoip);
    }
    void AddTarget(const char *number, const char *name) {
        // The defaults are filled in first, so that the number and name set afterwards stand.
        HASH entry;
        APPCORE::CompleteTargetEntry(entry);
        entry["Number"] = STRING(number);
        entry["Name"] = STRING(name);
        Core->Targets.AddItem(entry);
    }
    std::string Target(int i, const char *key) {
        const HASH *entry = Core->Targets.GetItem(i);
        return entry ? Value(*entry, key) : "<no entry>";
    }
    // The whole list as one text, which lets a test show that no field of any entry has changed.
    std::string TargetsText() {
        STRING text;
        Core->Targets.AppendText(text);
        return Str(text);
    }
    // Expected paths are compared as text, so forward slashes are turned into the backslashes the
    // core writes.
    std::string Path(const fs::path &p) {
        std::string s = p.string();
        for (char &c : s)
            if (c == '/')
                c = '\\';
        return s;
    }
};

// ---- the device type and the router's lines ---------------------------------------------------------

TEST_F(IntroWizardTest, DeviceTypeRadiosWriteTheSettingAndTheNoteFollowsTheRouterRadio) {
    INTROWIZARD wizard(*Core, 0);
    SCRIPTEDPAGE page;
    page.User = [](SCRIPTEDPAGE &p) {
        // Button 402 with value 1 has the key 4021; writing "1" there is what checking the router
        // radio would do.
        p.Set(4021, "1");   // the router radio checked
        return WIZARD_NEXT;
    };
    EXPECT_EQ(WIZARD_NEXT, wizard.Step(page, INTROSTEP_DEVICETYPE));
    EXPECT_EQ((std::vector<std::string>{"radio 401 0", "radio 402 1"}), page.Bound);
    // Control 651, the note, is enabled while radio 402, the router, is checked.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{651, 402}}), page.Rules);
    EXPECT_EQ("1", Setting("DeviceType"));
}

TEST_F(IntroWizardTest, RouterLinesBindTheirSettingsOnlyForTheRouter) {
    INTROWIZARD wizard(*Core, 0);
    SetSetting("DeviceType", "0");
    SCRIPTEDPAGE isdn;
    // The step returns a skip without running its page, so navigation moves on in the direction it
    // came from.
    EXPECT_EQ(WIZARD_SKIP, wizard.Step(isdn, INTROSTEP_ROUTERLINES));
    EXPECT_EQ(0, isdn.Runs);

    SetSetting("DeviceType", "1");
    SCRIPTEDPAGE page;
    page.User = [](SCRIPTEDPAGE &p) {
        p.Set(301, "1");
        // Key 4051 is radio 405 with value 1, the analog line; it shares its variable with radio
        // 404.
        p.Set(4051, "1");
        p.Set(302, "0");
        return WIZARD_BACK;
    };
    EXPECT_EQ(WIZARD_BACK, wizard.Step(page, INTROSTEP_ROUTERLINES));
    EXPECT_EQ((std::vector<std::string>{"check 301", "radio 404 0", "radio 405 1", "check 302"}), page.Bound);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{404, 301}, {405, 301}}), page.Rules);
    // Written whatever button ended the page.
    EXPECT_EQ("1", Setting("DeviceFritzDoLine"));
    EXPECT_EQ("1", Setting("DeviceFritzLine"));
    EXPECT_EQ("0", Setting("DeviceFritzDoVoIP"));
}

TEST_F(IntroWizardTest, IsdnAdapterNeverShowsTheRouterPageEitherWay) {
    INTROWIZARD wizard(*Core, 0);
    // Starts with the router chosen, so the router page stays away only if the step reads the
    // answer just given on the device page.
    SetSetting("DeviceType", "1");
    SCRIPT script;
    auto isdn = [](SCRIPTEDPAGE &p) {
        p.Set(4010, "0");
        return WIZARD_NEXT;
    };
    auto number = [](SCRIPTEDPAGE &p) {
        p.Set(201, "5551");
        return WIZARD_NEXT;
    };
    // Forward to the answering machine, back to the device page, forward to the end.
    script.Answers = {isdn, number, Press(WIZARD_BACK), Press(WIZARD_BACK), isdn, number, Press(WIZARD_NEXT),
                      Press(WIZARD_NEXT), Press(WIZARD_NEXT)};
    EXPECT_EQ(1, RunScripted(wizard, script));
    // Step 5 is missing in both directions. From 4 Next passes over it to 1, then 2; Back leads to
    // 1, and Back again passes over 5 to 4; the last run goes 1, 2, 3, 9. That makes nine pages
    // for nine answers.
    EXPECT_EQ((std::vector<int>{4, 1, 2, 1, 4, 1, 2, 3, 9}), script.Shown);
    EXPECT_EQ("0", Setting("DeviceType"));
    // The number was entered on two visits, but each visit empties the list first, so one entry
    // remains.
    ASSERT_EQ(1, Core->Targets.GetItemCount());
    EXPECT_EQ("5551", Target(0, "Number"));
}

// ---- own numbers ---------------------------------------------------------------------------------------

TEST_F(IntroWizardTest, OwnNumbersOfTheIsdnAdapterHideTheInternetTelephonyBoxes) {
    INTROWIZARD wizard(*Core, 0);
    SetSetting("DeviceType", "0");
    AddTarget("999", "earlier");
    SCRIPTEDPAGE page;
    // Each row takes two ids, number then name: 201 and 202, 203 and 204, 205 and 206. The middle
    // row is left empty here to show that it makes no entry.
    page.User = [](SCRIPTEDPAGE &p) {
        p.Set(201, "5551");
        p.Set(202, "Office");
        p.Set(205, "5553");
        p.Set(206, "FAX line");
        return WIZARD_NEXT;
    };
    EXPECT_EQ(WIZARD_NEXT, wizard.Step(page, INTROSTEP_NUMBERS));
    EXPECT_EQ((std::vector<std::string>{"entry 201 16 digits", "entry 202 48", "check 301", "entry 203 16 digits",
                                        "entry 204 48", "check 302", "entry 205 16 digits", "entry 206 48",
                                        "check 303"}),
              page.Bound);
    // An ISDN adapter has no internet telephony, so the three boxes are bound but hidden.
    EXPECT_EQ((std::set<int>{301, 302, 303}), page.Hidden);
    EXPECT_TRUE(page.Disabled.empty());
    // The earlier entry is gone; the two rows with a number, in row order.
    ASSERT_EQ(2, Core->Targets.GetItemCount()) << TargetsText();
    EXPECT_EQ("5551", Target(0, "Number"));
    EXPECT_EQ("Office", Target(0, "Name"));
    EXPECT_EQ("1", Target(0, "DoColor"));
    EXPECT_EQ("8454143", Target(0, "BackColor"));
    EXPECT_EQ("406", Target(0, "CustomIcon"));
    EXPECT_EQ("5553", Target(1, "Number"));
    // The colour goes by the row on the page, not by the place in the list: this second entry came
    // from the third row and has 16744448, while an entry from the second row has 236.
    EXPECT_EQ("16744448", Target(1, "BackColor"));
    // The name "FAX line" picks icon 401; by its row alone it would have been 408.
    EXPECT_EQ("401", Target(1, "CustomIcon"));
    EXPECT_EQ("0", Target(1, "IsVoIP"));
    // Completed entries: every other key has its default, and they have handles.
    EXPECT_EQ("0", Target(0, "DoAnswerphone"));
    EXPECT_EQ("10", Target(0, "FonPickupTime"));
    EXPECT_NE(0, Core->Targets.GetItem(0)->Handle);
}

// One choice of router lines and the state of the own numbers page that must follow from it,
// before the user touches anything.
struct ROUTERCASE {
    const char *What;
    const char *DoLine, *Line, *DoVoIP;
    std::set<int> Hidden, Disabled;
    const char *Flags;          // the three rows' flags as the page starts
    const char *Row0Number;     // row 0's number as the page starts
};

// With an analog line and internet telephony, row 0 is reserved for the analog line: its number
// reads "Unknown", both its fields are disabled and its box is hidden, while the other rows stay
// free. With internet telephony alone every box starts checked and is locked, which gives the
// flags "111".
TEST_F(IntroWizardTest, OwnNumbersOfTheRouterFollowItsLines) {
    const ROUTERCASE cases[] = {
        {"ISDN line only", "1", "0", "0", {301, 302, 303}, {}, "000", ""},
        {"ISDN line and internet telephony", "1", "0", "1", {}, {}, "000", ""},
        {"internet telephony only", "0", "0", "1", {}, {301, 302, 303}, "111", ""},
        {"analog line and internet telephony", "1", "1", "1", {301}, {201, 202}, "000", "Unknown"},
        {"nothing chosen", "0", "0", "0", {301, 302, 303}, {}, "000", ""},
    };
    for (const ROUTERCASE &c : cases) {
        Router(c.DoLine, c.Line, c.DoVoIP);
        INTROWIZARD wizard(*Core, 0);
        SCRIPTEDPAGE page;
        std::string flags, row0;
        // The state is read inside the answer, before Next is returned, so it shows how the page
        // started and not what the step did afterwards.
        page.User = [&](SCRIPTEDPAGE &p) {
            flags = p.Value(301) + p.Value(302) + p.Value(303);
            row0 = p.Value(201) + (p.Value(202).empty() ? "" : "/" + p.Value(202));
            return WIZARD_NEXT;
        };
        EXPECT_EQ(WIZARD_NEXT, wizard.Step(page, INTROSTEP_NUMBERS)) << c.What;
        EXPECT_EQ(1, page.Runs) << c.What;
        EXPECT_EQ(c.Hidden, page.Hidden) << c.What;
        EXPECT_EQ(c.Disabled, page.Disabled) << c.What;
        EXPECT_EQ(c.Flags, flags) << c.What;
        // A preset number comes with the preset name, so the analog case expects
        // "Unknown/Analogue" and the others an empty text.
        EXPECT_EQ(std::string(c.Row0Number) + (*c.Row0Number ? "/Analogue" : ""), row0) << c.What;
    }
}

// The boxes are not touched here: they start checked, and both entries must carry that over as
// IsVoIP "1".
TEST_F(IntroWizardTest, InternetTelephonyOnlyMarksEveryNumber) {
    Router("0", "0", "1");
    INTROWIZARD wizard(*Core, 0);
    SCRIPTEDPAGE page;
    page.User = [](SCRIPTEDPAGE &p) {
        p.Set(201, "301");
        p.Set(203, "302");
        return WIZARD_NEXT;
    };
    wizard.Step(page, INTROSTEP_NUMBERS);
    ASSERT_EQ(2, Core->Targets.GetItemCount());
    EXPECT_EQ("1", Target(0, "IsVoIP"));
    EXPECT_EQ("1", Target(1, "IsVoIP"));
    EXPECT_EQ("236", Target(1, "BackColor"));
    EXPECT_EQ("407", Target(1, "CustomIcon"));
}

// An analog line alone leaves nothing to ask, so the step makes the single entry itself and
// returns a skip. The number comes from the text table and the name from the wizard's language
// flag.
TEST_F(IntroWizardTest, AnalogLineAloneSkipsThePageAndMakesItsEntry) {
    for (int german : {0, 1}) {
        Router("1", "1", "0");
        AddTarget("999", "earlier");
        INTROWIZARD wizard(*Core, german);
        SCRIPTEDPAGE page;
        EXPECT_EQ(WIZARD_SKIP, wizard.Step(page, INTROSTEP_NUMBERS));
        EXPECT_EQ(0, page.Runs);
        // The earlier entry is added in each round, so a count of 1 shows that the list is emptied
        // even when no page is shown.
        ASSERT_EQ(1, Core->Targets.GetItemCount()) << TargetsText();
        EXPECT_EQ("Unknown", Target(0, "Number"));
        EXPECT_EQ(german ? "Analog" : "Analogue", Target(0, "Name"));
        EXPECT_EQ("0", Target(0, "IsVoIP"));
        EXPECT_EQ("406", Target(0, "CustomIcon"));
        EXPECT_EQ("8454143", Target(0, "BackColor"));
        EXPECT_EQ("1", Target(0, "DoColor"));
    }
}

TEST_F(IntroWizardTest, LeavingTheOwnNumbersOtherThanForwardCreatesNothing) {
    // The value 7 is neither Next, Back nor Cancel, and shows that entries are made on Next alone,
    // not on everything except Back and Cancel.
    for (int button : {WIZARD_BACK, WIZARD_CANCEL, 7}) {
        AddTarget("999", "earlier");
        INTROWIZARD wizard(*Core, 0);
        SCRIPTEDPAGE page;
        page.User = [button](SCRIPTEDPAGE &p) {
            p.Set(201, "5551");
            return button;
        };
        EXPECT_EQ(button, wizard.Step(page, INTROSTEP_NUMBERS));
        // Emptied on entry, and stays empty until the page is confirmed.
        EXPECT_EQ(0, Core->Targets.GetItemCount()) << button;
    }
}

// "fax" is looked for anywhere in the name and in any case, so "telefax" gets 401 whatever its
// row. Otherwise the icon is 406 plus the row: row 1 gives 407 and row 2 gives 408. "Fa x" does
// not match.
TEST(IntroRowIcon, FaxInAnyCaseElseByRow) {
    const struct {
        const char *Name;
        int Row;
        const char *Icon;
    } cases[] = {
        {"Fax", 0, "401"},   {"FAX line", 2, "401"}, {"telefax", 1, "401"}, {"Office", 0, "406"},
        {"Office", 1, "407"}, {"", 2, "408"},        {"Fa x", 0, "406"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Icon, Str(IntroRowIcon(STRING(c.Name), c.Row))) << c.Name << " " << c.Row;
}

// ---- the answering machine ------------------------------------------------------------------------------

class AnswerphoneStep : public IntroWizardTest {
protected:
    fs::path Demo;
    // The base SetUp must run first, as it sets Program and builds the core that AddTarget writes
    // to. Each demo file has its own content, so a test can tell which source ended up under which
    // name.
    void SetUp() override {
        IntroWizardTest::SetUp();
        Demo = Program / "Demo";
        fs::create_directories(Demo);
        WriteBytes(Demo / "DemoGreeting.wav", "greeting");
        WriteBytes(Demo / "DemoMenu.wav", "menu");
        WriteBytes(Demo / "DemoRecording.wav", "recording");
        AddTarget("5551", "Office");
        AddTarget("5552", "Home");
    }
    // Runs the step: the box set or not, the list's selection as given.
    int Run(const char *on, const char *selection, int button = WIZARD_NEXT, SCRIPTEDPAGE *seen = nullptr) {
        INTROWIZARD wizard(*Core, 0);
        SCRIPTEDPAGE page;
        page.User = [&](SCRIPTEDPAGE &p) {
            p.Set(301, on);
            // A null selection leaves the number the step itself selected.
            if (selection)
                p.Set(501, selection);
            return button;
        };
        int result = wizard.Step(page, INTROSTEP_ANSWERPHONE);
        // Only these results are handed out. The bound variables are left behind because the page
        // and the wizard end with this call.
        if (seen) {
            seen->Bound = page.Bound;
            seen->Records = page.Records;
            seen->Runs = page.Runs;
        }
        return result;
    }
};

TEST_F(AnswerphoneStep, NoOwnNumbersPassOverThePage) {
    // The step is first tried alone with an empty list, then in a whole run where the user enters
    // no number.
    Core->Targets.Clear();
    INTROWIZARD wizard(*Core, 0);
    SCRIPTEDPAGE page;
    EXPECT_EQ(WIZARD_SKIP, wizard.Step(page, INTROSTEP_ANSWERPHONE));
    EXPECT_EQ(0, page.Runs);

    // The whole run: no number entered, and the answering machine's page is
    // passed over forward and backward.
    SetSetting("DeviceType", "0");
    SCRIPT script;
    script.Answers = {Press(WIZARD_NEXT), Press(WIZARD_NEXT), Press(WIZARD_BACK), Press(WIZARD_NEXT),
                      Press(WIZARD_NEXT), Press(WIZARD_NEXT)};
    EXPECT_EQ(1, RunScripted(wizard, script));
    // Step 5 is passed over for the ISDN adapter and step 2 for want of a number. Back from 3
    // therefore lands on 1, and Next from there on 3 again.
    EXPECT_EQ((std::vector<int>{4, 1, 3, 1, 3, 9}), script.Shown);
    EXPECT_EQ(0, Core->Targets.GetItemCount());
}

TEST_F(AnswerphoneStep, BoxLeftOffChangesNoEntry) {
    const std::string before = TargetsText();
    SCRIPTEDPAGE seen;
    EXPECT_EQ(WIZARD_NEXT, Run("0", "5552", WIZARD_NEXT, &seen));
    EXPECT_EQ((std::vector<std::string>{"check 301", "list 501 Name Number"}), seen.Bound);
    // The page must be given the core's own list, not a copy of it.
    EXPECT_EQ(&Core->Targets, seen.Records);
    EXPECT_EQ(before, TargetsText());
    // A number was selected, but with the box off not even its announcement folder is made.
    EXPECT_FALSE(fs::exists(Work / "Announcements" / "5552"));
}

TEST_F(AnswerphoneStep, TheSelectionStartsAtTheFirstNumber) {
    INTROWIZARD wizard(*Core, 0);
    SCRIPTEDPAGE page;
    std::string shown;
    page.User = [&](SCRIPTEDPAGE &p) {
        shown = p.Value(301) + "|" + p.Value(501);
        return WIZARD_BACK;
    };
    wizard.Step(page, INTROSTEP_ANSWERPHONE);
    // The page starts with the box off and the first entry's number already selected, so switching
    // on needs just one click.
    EXPECT_EQ("0|5551", shown);
}

TEST_F(AnswerphoneStep, SwitchedOnTheDemoLandsInTheAnnouncementsFolderUnderTheNumber) {
    // An earlier announcement of that name is replaced.
    fs::create_directories(Work / "Announcements" / "5552");
    WriteBytes(Work / "Announcements" / "5552" / "Greeting.wav", "old");
    EXPECT_EQ(WIZARD_NEXT, Run("1", "5552"));
    const fs::path folder = Work / "Announcements" / "5552";
    EXPECT_EQ("greeting", ReadBytes(folder / "Greeting.wav"));
    // The menu file becomes dtmf1.wav and the recording file recording.wav; only the greeting's
    // target name comes from the text table.
    EXPECT_EQ("menu", ReadBytes(folder / "dtmf1.wav"));
    EXPECT_EQ("recording", ReadBytes(folder / "recording.wav"));
    EXPECT_EQ("1", Target(1, "DoAnswerphone"));
    EXPECT_EQ("1", Target(1, "FonDoExtended"));
    // The settings hold full paths, written with backslashes, to the folder named after the number
    // and to the greeting inside it.
    EXPECT_EQ(Path(folder), Target(1, "FonExtendedDir"));
    EXPECT_EQ("10", Target(1, "FonPickupTime"));
    EXPECT_EQ(Path(folder / "Greeting.wav"), Target(1, "FonSound"));
    // The other number is untouched.
    EXPECT_EQ("0", Target(0, "DoAnswerphone"));
    EXPECT_FALSE(fs::exists(Work / "Announcements" / "5551"));
}

TEST_F(AnswerphoneStep, OnlyNextSwitchesItOn) {
    // Both rounds check the box and select a number, so the button alone decides that nothing is
    // switched on.
    for (int button : {WIZARD_BACK, WIZARD_CANCEL}) {
        EXPECT_EQ(button, Run("1", "5551", button));
        EXPECT_EQ("0", Target(0, "DoAnswerphone")) << button;
    }
    // No number selected.
    EXPECT_EQ(WIZARD_NEXT, Run("1", ""));
    EXPECT_EQ("0", Target(0, "DoAnswerphone"));
}

// Copying is a best effort: the folder is made and the entry is switched on even if no file
// arrives. FonSound then names a greeting that does not exist yet.
TEST_F(AnswerphoneStep, MissingDemoFilesAreNotReportedAndTheSettingsStay) {
    fs::remove_all(Demo);
    EXPECT_EQ(WIZARD_NEXT, Run("1", "5551"));
    const fs::path folder = Work / "Announcements" / "5551";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder / "Greeting.wav"));
    EXPECT_EQ("1", Target(0, "DoAnswerphone"));
    EXPECT_EQ(Path(folder / "Greeting.wav"), Target(0, "FonSound"));
}

// The number would serve as a folder name, and one with path parts is refused. The wizard still
// moves on, but the entry stays switched off.
TEST_F(AnswerphoneStep, ANumberThatIsNoFolderNameMakesNoFolder) {
    Core->Targets.Clear();
    AddTarget("..\\..\\x", "Odd");
    EXPECT_EQ(WIZARD_NEXT, Run("1", "..\\..\\x"));
    EXPECT_EQ("0", Target(0, "DoAnswerphone"));
    EXPECT_FALSE(fs::exists(Work / "x"));
}

// ---- location, final page, unknown steps -------------------------------------------------------------------

TEST_F(IntroWizardTest, LocationBindsItsThreeSettings) {
    INTROWIZARD wizard(*Core, 0);
    SCRIPTEDPAGE page;
    page.User = [](SCRIPTEDPAGE &p) {
        p.Set(201, "43");
        p.Set(202, "1");
        p.Set(203, "0");
        // Cancel is chosen on purpose: the fields are bound to the settings, so what was entered
        // is kept whichever button ends the page.
        return WIZARD_CANCEL;
    };
    EXPECT_EQ(WIZARD_CANCEL, wizard.Step(page, INTROSTEP_LOCATION));
    EXPECT_EQ((std::vector<std::string>{"spin 201 1-999", "entry 202 64", "entry 203 16"}), page.Bound);
    // Values persist after a cancel.
    EXPECT_EQ("43", Setting("LocalCountry"));
    EXPECT_EQ("1", Setting("LocalAreaCode"));
    EXPECT_EQ("0", Setting("LocalOutsideLineIsdn"));
}

TEST_F(IntroWizardTest, FinalPageOnlyRunsAndUnknownStepsAreFaults) {
    INTROWIZARD wizard(*Core, 0);
    SCRIPTEDPAGE page;
    EXPECT_EQ(WIZARD_NEXT, wizard.Step(page, INTROSTEP_FINAL));
    EXPECT_TRUE(page.Bound.empty());
    EXPECT_EQ(1, page.Runs);

    // Records the assertion an unknown step raises, so the test can go on and count it.
    AssertRecorder asserts;
    SCRIPTEDPAGE other;
    // No step in the table has the id 7. The step must answer with a skip and leave the page
    // alone.
    EXPECT_EQ(WIZARD_SKIP, wizard.Step(other, 7));
    EXPECT_EQ(0, other.Runs);
    EXPECT_EQ(1u, asserts.CountOf("FALSE"));
}

// Navigation counts positions in this table, so the order of rows is the order of pages, and the
// ids need not rise. Each template here is 2070 plus the step's id, as 4 gives 2074.
TEST(IntroWizardSteps, OrderAndTemplates) {
    std::vector<std::pair<int, int>> steps;
    for (const INTROSTEP &s : gIntroWizardSteps)
        steps.push_back({s.IdStep, s.Template});
    EXPECT_EQ((std::vector<std::pair<int, int>>{{4, 2074}, {5, 2075}, {1, 2071}, {2, 2072}, {3, 2073}, {9, 2079}}),
              steps);
}

} // namespace
