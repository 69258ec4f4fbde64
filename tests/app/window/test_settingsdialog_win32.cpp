// The settings dialog as real windows under Xvfb on the program's English
// language module: each test runs the modal dialog on a core with its own
// work folder and a scripted state (service mode, devices, fax capability,
// the fax printer's files, the agent, the soft phone's call) and drives it
// from inside its loop (STEPDRIVER).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <map>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "app/core/settingsapply.h"
#include "app/window/settingsdialog_win32.h"
#include "merrow/window/msagent.h"
#include "tests/app/core/corefakes.h"
#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/window/checklist.h"
#include "merrow/window/listview.h"
#include "merrow/base/winapp.h"

namespace fs = std::filesystem;

#ifndef BCM_SETSHIELD
// BCM_FIRST (0x1600) plus 0x0C. The SDK headers declare the message only when building for Vista
// or later, so an older target needs it spelled out here.
#define BCM_SETSHIELD 0x160C
#endif

namespace {

// Loaded on the first call and kept for the whole process. A failed load is remembered as NULL
// too, so every later call returns NULL and SetUp() stops each test there. ONDEL_APP_DIR must
// expand to a string literal, since it is joined to the file name at compile time.
HMODULE EnglishModule() {
    static HMODULE module = LoadLibraryA(ONDEL_APP_DIR "\\ondelenglish.dll");
    return module;
}

// A line for the core's list of own numbers. Number and Name are set after CompleteTargetEntry(),
// so they stand whatever it filled in.
HASH Own(const char *number, const char *name) {
    HASH h;
    APPCORE::CompleteTargetEntry(h);
    h["Number"] = STRING(number);
    h["Name"] = STRING(name);
    return h;
}

// Every page by template with the controls the program binds or rules.
struct PAGECONTROLS {
    int Template;
    std::vector<int> Ids;
};
// The rows stand in page order, not in order of template number: the first test compares row i
// with TemplateOfPage(i) and reads SETTINGS_PAGECOUNT rows. A new page therefore needs its row at
// the same position here, and its entry in that test's title table.
const PAGECONTROLS kPageControls[] = {
    {2007, {311, 306, 307, 305, 310, 309, 304, 303, 308}},
    {2016, {201, 303, 103, 302, 301, 305, 304, 501, 202, 308, 101}},
    {2008, {301, 302, 303, 304, 305, 306}},
    {2009, {203, 410, 411, 412, 401, 402, 403, 404, 405, 301, 101, 102, 103, 501, 201, 202}},
    {2014, {301, 302, 201, 202, 203, 303, 304, 305, 306, 307, 308, 101, 102}},
    {2018, {301, 501, 303, 502, 503, 302, 651, 652, 653, 654, 656, 902}},
    {2010, {301, 501, 201, 202, 203, 204, 502, 651, 652, 653, 654, 655, 656, 657, 658, 659}},
    {2015, {501, 201, 202, 203, 301, 502, 651, 652, 653, 654, 655, 656, 657}},
    {2011, {201, 202, 203, 204, 206, 207, 305, 205}},
    {2012, {201, 101, 301, 302, 305, 205, 105, 303, 304}},
    {2017, {304, 204, 104, 305, 205, 105}},
    {2019, {401, 402, 201, 301, 404, 405, 302, 303, 304, 202, 652}},
    {2013, {400, 401, 402, 301, 201, 202, 203}},
};

// Fixture for one dialog at a time. A test fills State and the core's settings, calls Open() to
// build the windows, then Run() to enter the modal loop, where its checks execute. After Run() the
// outcome is read from Edit.
class SettingsWindow : public GUITEST {
protected:
    fs::path Work;
    FAKESYSTEM System;
    std::unique_ptr<APPCORE> Core;
    // The working copy the dialog edits. Tests compare it with the core's own settings to see what
    // OK took over and that Cancel took nothing.
    SETTINGSEDIT Edit;
    // All zero means no line, no fax capability, no driver files, no agent and no service mode. It
    // has to be filled before Open(), which hands it to the constructor.
    SETTINGSSTATE State = {};
    HASHLIST WaveIn, WaveOut, Providers;
    std::unique_ptr<SETTINGSDIALOG> Dialog;

    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, EnglishModule()) << ONDEL_APP_DIR;
        // Set again for every test, so a module chosen by an earlier test does not carry over.
        ARVEXAPP::SetResourceModule(EnglishModule());
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // One folder per test, for example "settings.TheStartPageIsChosenByTemplate" below the
        // current directory. It is emptied here rather than in TearDown(), so files of an earlier
        // run cannot influence LoadSettings() and the last run's files stay on disk.
        Work = fs::current_path() / (std::string("settings.") + info->name());
        fs::remove_all(Work);
        fs::create_directories(Work);
        gFilesDir = STRING(Work.string().c_str());
        Core.reset(new APPCORE(nullptr, nullptr, &System));
        Core->ProgramFolder = STRING(Work.string().c_str());
        Core->LoadSettings();
        // The order matters to later tests: 111 comes first and is the number preset as the soft
        // phone's origin, and 222 is row 1 of the ring list.
        Core->Targets.AddItem(Own("111", "Office"));
        Core->Targets.AddItem(Own("222", "Home"));
        Core->Targets.AddItem(Own("333", "Fax"));
        HASH in("Name=Microphone\nId=0\n"), out("Name=Speakers\nId=0\n");
        WaveIn.AddItem(in);
        WaveOut.AddItem(out);
        HASH provider("ServiceName=Gateway One\nServiceNumber=0193010\n");
        Providers.AddItem(provider);
    }
    void TearDown() override {
        // The dialog was built on a reference to the core, so it has to go before the core does.
        Dialog.reset();
        Core.reset();
        gFilesDir = STRING(".");
        GUITEST::TearDown();
    }
    // Writes to the core's settings, not to Edit. Since Open() loads the working copy from there,
    // a value set afterwards does not reach the dialog already open.
    void Set(const char *key, const char *value) { (*Core->pState)[key] = STRING(value); }
    std::string Setting(const char *key) { return Value(*Core->pState, key); }

    // The dialog as the program opens it: the working copy loaded and preset.
    SETTINGSDIALOG &Open() {
        Edit.Load(*Core->pState);
        // Presets go into the working copy only: an empty IsdnPhoneOriginMsn becomes "111" in Edit
        // while the core keeps "".
        PresetSettings(Edit, Core->Targets, &WaveIn, &WaveOut, &Providers);
        // reset() destroys the old dialog only after the new one has been constructed. Loops that
        // want a single dialog at a time therefore call Dialog.reset() before the next Open().
        Dialog.reset(new SETTINGSDIALOG(nullptr, *Core, Edit, State, &WaveIn, &WaveOut, &Providers));
        return *Dialog;
    }
    // The page windows exist as soon as Open() returns, before Run(). An unknown template gives
    // NULL, and the helpers below then report its controls as disabled and not visible.
    HWND Page(int templateid) {
        DATADIALOGPAGE *page = Dialog->PageOfTemplate(templateid);
        return page ? page->hWnd : NULL;
    }
    // A control that does not exist also counts as disabled, so a false result does not prove the
    // control is there. The presence of the controls is covered by the test that walks
    // kPageControls.
    bool Enabled(int templateid, int id) { return IsWindowEnabled(GetDlgItem(Page(templateid), id)) != FALSE; }
    // Reads the control's own style bit instead of asking IsWindowVisible(), which is false for
    // every control on a page that is not selected. This way notes can be checked on pages in the
    // background.
    bool Visible(int templateid, int id) {
        return (GetWindowLongA(GetDlgItem(Page(templateid), id), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    // The message is sent, not posted, so the button's BN_CLICKED has been handled by the page
    // when this returns and the next line can check the effect.
    void Click(int templateid, int id) {
        HWND control = GetDlgItem(Page(templateid), id);
        SendMessageA(control, BM_CLICK, 0, 0);
    }
    // Brings the page to the front by its template. With a null shot it only switches the page.
    void Show(int templateid, const char *shot) {
        Dialog->SelectPage(SETTINGSDIALOG::PageIndexOfTemplate(templateid));
        if (shot)
            SaveScreenshot(Dialog->hWnd, shot);
    }
    // Runs the dialog on the start page with the checks; ends with the
    // button (OK or Cancel). The dialog's result.
    int Run(int start, std::function<void()> checks, int button = IDCANCEL) {
        SETTINGSDIALOG *dialog = Dialog.get();
        // The driver is given a way to end the dialog itself, because a modal loop nobody closes
        // would hang the test.
        STEPDRIVER steps([dialog] { dialog->EndDialog(IDCANCEL); });
        steps.Until("the dialog shows", [dialog] { return IsWindowVisible(dialog->hWnd) != FALSE; })
            .Then("the checks", checks)
            .Then("the end", [dialog, button] {
                // Posted as the WM_COMMAND a real button press produces, so this step returns
                // first and the dialog's loop then handles the button in its normal way.
                PostMessageA(dialog->hWnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                             (LPARAM)GetDlgItem(dialog->hWnd, button));
            });
        // The steps must be started before dialog->Run(), which does not return until they have
        // closed the dialog.
        steps.Start();
        int result = dialog->Run(start);
        // Guards against checks that never ran: without this a dialog that closed early would let
        // the test pass with nothing examined.
        EXPECT_TRUE(steps.Finished());
        EXPECT_FALSE(steps.TimedOut());
        return result;
    }
};

TEST_F(SettingsWindow, EveryPageOpensWithItsControlsUnderItsTitle) {
    State.LineUp = State.FaxCapable = State.DriverFilesPresent = 1;
    SETTINGSDIALOG &dialog = Open();
    ASSERT_NE((HWND)NULL, dialog.hWnd);
    Run(0, [&] {
        EXPECT_EQ(SETTINGS_PAGECOUNT, dialog.Tabs.GetItemCount());
        EXPECT_NE(0, GetWindowLongA(dialog.Tabs.hWnd, GWL_STYLE) & TCS_MULTILINE);
        STRING titles = Core->GetTexts()->Get(SETTINGS_IDS_TITLES);
        // Maps the page index to its part of the title text, which is one string split at "|" in
        // another order than the pages. Page 1 (template 2016) takes part 9, and page 12 (template
        // 2013) takes part 6.
        const int fields[SETTINGS_PAGECOUNT] = {0, 9, 1, 2, 7, 11, 3, 8, 4, 5, 10, 12, 6};
        for (int i = 0; i < SETTINGS_PAGECOUNT; i++) {
            const PAGECONTROLS &page = kPageControls[i];
            EXPECT_EQ(page.Template, SETTINGSDIALOG::TemplateOfPage(i));
            HWND window = Page(page.Template);
            // A failed ASSERT inside the lambda leaves only the lambda, not the test body; the
            // remaining pages are then skipped.
            ASSERT_NE((HWND)NULL, window) << page.Template;
            for (int id : page.Ids)
                EXPECT_NE((HWND)NULL, GetDlgItem(window, id)) << "template " << page.Template << " control " << id;
            char title[256] = "";
            TCITEMA item = {};
            item.mask = TCIF_TEXT;
            item.pszText = title;
            item.cchTextMax = sizeof(title);
            SendMessageA(dialog.Tabs.hWnd, TCM_GETITEMA, i, (LPARAM)&item);
            EXPECT_EQ(Str(titles.Token(fields[i], "|")), std::string(title)) << i;
            // Only the selected page is visible, so the page has to be chosen before
            // IsWindowVisible() and the screenshot.
            dialog.SelectPage(i);
            EXPECT_TRUE(IsWindowVisible(window)) << page.Template;
            SaveScreenshot(dialog.hWnd, ("page-" + std::to_string(page.Template)).c_str());
        }
        // The device page's password is masked.
        EXPECT_NE(0, GetWindowLongA(GetDlgItem(Page(2019), 202), GWL_STYLE) & ES_PASSWORD);
    });
}

TEST_F(SettingsWindow, TheStartPageIsChosenByTemplate) {
    // The start value is a template number, not an index: 2018 is the sixth row of kPageControls,
    // hence index 5. Both 0 and the unknown 4711 fall back to the first page.
    struct CASE {
        int Start, Index;
    } cases[] = {{2018, 5}, {0, 0}, {4711, 0}, {2013, 12}, {2016, 1}};
    for (const CASE &c : cases) {
        SETTINGSDIALOG &dialog = Open();
        Run(c.Start, [&] {
            EXPECT_EQ(c.Index, dialog.GetCurrentPage()) << c.Start;
            EXPECT_TRUE(IsWindowVisible(Page(SETTINGSDIALOG::TemplateOfPage(c.Index)))) << c.Start;
            if (c.Start == 2018)
                SaveScreenshot(dialog.hWnd, "start-softphone");
        });
        Dialog.reset();
    }
}

TEST_F(SettingsWindow, WithoutADeviceTheSoftPhoneSmsAndFaxControlsAreLocked) {
    // Both switches are stored as on, so the controls can be locked only by the missing line and
    // not by a switch that is off.
    Set("IsdnPhoneActive", "1");
    Set("FaxSendActive", "1");
    Open();
    Run(0, [&] {
        for (int id : {301, 302, 303, 651, 652, 653, 654, 501, 502, 503, 902})
            EXPECT_FALSE(Enabled(2018, id)) << "soft phone " << id;
        EXPECT_FALSE(Visible(2018, 656)) << "no call open: no note";
        for (int id : {501, 201, 202, 203, 301, 502, 651, 652, 653, 654, 655, 656})
            EXPECT_FALSE(Enabled(2015, id)) << "SMS " << id;
        EXPECT_TRUE(Visible(2015, 657));
        for (int id : {301, 501, 201, 202, 203, 204, 502, 659})
            EXPECT_FALSE(Enabled(2010, id)) << "fax " << id;
        // With no line the fax page shows note 657 alone; 658 is kept for the case where the fax
        // would work but the printer's files are absent.
        EXPECT_TRUE(Visible(2010, 657));
        EXPECT_FALSE(Visible(2010, 658));
        Show(2018, "nodevice-softphone");
        Show(2015, "nodevice-sms");
        Show(2010, "nodevice-fax");
    });
}

TEST_F(SettingsWindow, WithADeviceTheSwitchesRuleTheirPages) {
    State.LineUp = 1;
    State.FaxCapable = 1;
    State.DriverFilesPresent = 1;
    // Both switches start off, so each click below turns one on and the fields depending on it
    // must open at once.
    Set("IsdnPhoneActive", "0");
    Set("FaxSendActive", "0");
    Open();
    Run(0, [&] {
        EXPECT_TRUE(Enabled(2018, 301));
        for (int id : {501, 502, 503, 902, 302, 303})
            EXPECT_FALSE(Enabled(2018, id)) << id;
        Click(2018, 301);
        for (int id : {501, 502, 503, 902, 302, 303})
            EXPECT_TRUE(Enabled(2018, id)) << id;
        EXPECT_TRUE(Enabled(2015, 501));
        EXPECT_FALSE(Visible(2015, 657));
        EXPECT_TRUE(Enabled(2010, 301));
        EXPECT_FALSE(Enabled(2010, 201));
        EXPECT_FALSE(Visible(2010, 657));
        EXPECT_FALSE(Visible(2010, 658));
        Click(2010, 301);
        EXPECT_TRUE(Enabled(2010, 201));
        EXPECT_TRUE(Enabled(2010, 502));
        Show(2018, "device-softphone");
        Show(2010, "device-fax-switched");
    });
}

TEST_F(SettingsWindow, NotesTellWhyTheFaxAndSoftPhonePagesAreLocked) {
    // Each row has one cause and one note: fax capable without files gives 658, files without fax
    // capability gives 657, and an open call gives 656 on the soft phone page. In the last row the
    // fax page is fully usable, which shows the call locks only the soft phone.
    struct CASE {
        int FaxCapable, Files, CallOpen;
        bool Note657, Note658, Note656;
    } cases[] = {
        {1, 0, 0, false, true, false},
        {0, 1, 0, true, false, false},
        {1, 1, 1, false, false, true},
    };
    for (const CASE &c : cases) {
        // Cleared for each case so that no flag of the previous row remains.
        State = {};
        State.LineUp = 1;
        State.FaxCapable = c.FaxCapable;
        State.DriverFilesPresent = c.Files;
        State.PhoneExists = c.CallOpen;
        State.PhoneCallOpen = c.CallOpen;
        Open();
        Run(0, [&] {
            EXPECT_EQ(c.Note657, Visible(2010, 657));
            EXPECT_EQ(c.Note658, Visible(2010, 658));
            EXPECT_EQ(c.Note656, Visible(2018, 656));
            EXPECT_EQ(!c.CallOpen, Enabled(2018, 301));
            EXPECT_EQ(c.FaxCapable && c.Files, Enabled(2010, 301));
            if (c.CallOpen)
                Show(2018, "callopen-softphone");
            if (c.FaxCapable && !c.Files)
                Show(2010, "nofiles-fax");
        });
        Dialog.reset();
    }
}

TEST_F(SettingsWindow, TheDeviceTypeChoosesBetweenAdapterAndRouterControls) {
    // Starts as an adapter with two router options stored as on, so their locked controls follow
    // from the device type. The password option is off, which keeps field 202 locked even after
    // the change to router until 304 is clicked.
    Set("DeviceType", "0");
    Set("DeviceFritzDoLine", "1");
    Set("DeviceFritzDoCsvImport", "1");
    Set("DeviceFritzCsvDoPassword", "0");
    Open();
    Run(0, [&] {
        EXPECT_TRUE(Enabled(2019, 201));
        EXPECT_TRUE(Enabled(2019, 652));
        for (int id : {301, 302, 303, 304, 202, 404, 405})
            EXPECT_FALSE(Enabled(2019, id)) << "adapter: router control " << id;
        Show(2019, "device-adapter");
        Click(2019, 402);
        EXPECT_FALSE(Enabled(2019, 201));
        EXPECT_FALSE(Enabled(2019, 652));
        for (int id : {301, 302, 303, 304, 404, 405})
            EXPECT_TRUE(Enabled(2019, id)) << "router: " << id;
        EXPECT_FALSE(Enabled(2019, 202)) << "the password while it is not to be used";
        Click(2019, 304);
        EXPECT_TRUE(Enabled(2019, 202));
        // The opposite direction: 404 was open, and switching 301 off locks it again.
        Click(2019, 301);
        EXPECT_FALSE(Enabled(2019, 404));
        Show(2019, "device-router");
    });
}

TEST_F(SettingsWindow, TheNetworkRadiosAreOneGroupAndRuleTheirFields) {
    // The test walks all three modes: 0 standalone, then 401 for a client, then 402 for the
    // server, which OK stores as "2". The key field is closed only in the first.
    Set("NetworkMode", "0");
    Set("NetworkDoSpecificServer", "1");
    Set("NetworkKey", "00112233445566778899aabbccddeeff");
    Open();
    int result = Run(0, [&] {
        EXPECT_FALSE(Enabled(2013, 201));
        EXPECT_FALSE(Enabled(2013, 301));
        EXPECT_FALSE(Enabled(2013, 202));
        EXPECT_FALSE(Enabled(2013, 203)) << "standalone uses no key";
        Click(2013, 401);
        EXPECT_TRUE(Enabled(2013, 201));
        EXPECT_TRUE(Enabled(2013, 301));
        EXPECT_TRUE(Enabled(2013, 203)) << "a client's key is typed in";
        Click(2013, 402);
        // Clicking 402 must clear 401 by itself, which automatic radio buttons do only within the
        // same group.
        EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(Page(2013), 401)) << "one group";
        EXPECT_FALSE(Enabled(2013, 201));
        EXPECT_TRUE(Enabled(2013, 202));
        // The server's key, to be copied to the clients.
        EXPECT_TRUE(Enabled(2013, 203));
        char key[80] = "";
        GetDlgItemTextA(Page(2013), 203, key, sizeof key);
        EXPECT_STREQ("00112233445566778899aabbccddeeff", key);
        Show(2013, "network-server");
        // Replaces the key after it was read, so the value found in Edit after OK can only come
        // from the field and not from the stored setting.
        SetDlgItemTextA(Page(2013), 203, "ffeeddccbbaa99887766554433221100");
    }, IDOK);
    EXPECT_EQ(1, result);
    EXPECT_EQ("2", Str(*Edit.Bind("NetworkMode")));
    EXPECT_EQ("ffeeddccbbaa99887766554433221100", Str(*Edit.Bind("NetworkKey")));
}

TEST_F(SettingsWindow, ServiceModeLocksTheStartOptionsAndTheAgentPage) {
    struct CASE {
        int Service, Agent;
    } cases[] = {{1, 0}, {0, 0}, {0, 1}};
    for (const CASE &c : cases) {
        State = {};
        State.ServiceMode = c.Service;
        State.AgentExists = c.Agent;
        // All the agent's switches are on, so whatever is locked in the first case is locked by
        // service mode. The other two cases differ only in whether an agent exists.
        Set("AgentSupportActive", "1");
        Set("AgentDoTextUnknown", "1");
        Set("AgentDoTextNoentry", "1");
        Set("AgentDoTextKnown", "1");
        Open();
        Run(0, [&] {
            EXPECT_EQ(!c.Service, Enabled(2007, 306));
            EXPECT_EQ(!c.Service, Enabled(2007, 307));
            EXPECT_TRUE(Enabled(2007, 311));
            // 101 and 102 are hidden without an agent yet still expected to be enabled outside
            // service mode: being enabled and being visible are separate states of a window.
            for (int id : {301, 302, 201, 202, 203, 303, 304, 305, 306, 307, 308, 101, 102})
                EXPECT_EQ(!c.Service, Enabled(2014, id)) << "agent " << id << " service " << c.Service;
            EXPECT_EQ(c.Agent != 0, Visible(2014, 101));
            EXPECT_EQ(c.Agent != 0, Visible(2014, 102));
            if (!c.Service) {
                Click(2014, 302);   // agent support off: everything else follows
                for (int id : {201, 301, 303, 304, 305, 307})
                    EXPECT_FALSE(Enabled(2014, id)) << id;
            }
            if (c.Service)
                Show(2014, "service-agent");
        });
        Dialog.reset();
    }
}

TEST_F(SettingsWindow, OkTakesThePagesTheRingListAndTheFaxServiceCancelTakesNothing) {
    State.LineUp = 1;
    Set("IsdnPhoneActive", "1");
    Set("IsdnPhoneTargetList", "*");
    Set("IsdnPhoneOriginMsn", "");
    Set("NumberOfEntries", "128");
    Set("FaxSendIsdnService", "0");
    Set("PopupBlink", "0");
    // Cancel runs first and OK second on the same stored settings. This works because neither
    // writes to the core, so the second Open() starts from the same values.
    for (int button : {IDCANCEL, IDOK}) {
        Open();
        int result = Run(0, [&] {
            ASSERT_NE(nullptr, Dialog->pTargets);
            LISTVIEW *rows = Dialog->pTargets->List;
            EXPECT_EQ(3, rows->GetItemCount());
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(1, Dialog->pTargets->GetCheck(i)) << "\"*\" checks every line";
            // Image 0 is the unchecked state. The row is changed directly in the list, without a
            // mouse click.
            rows->SetImage(1, 0);   // "222 (Home)" unchecked
            SetDlgItemTextA(Page(2016), 201, "3");
            Click(2009, 301);
            // Selecting by message sends no LBN_SELCHANGE to the page, so the new index can reach
            // Edit only when OK reads the list box.
            SendDlgItemMessageA(Page(2010), 502, LB_SETCURSEL, 1, 0);
            Show(2018, button == IDOK ? "ok-softphone" : nullptr);
        }, button);
        if (button == IDCANCEL) {
            EXPECT_EQ(0, result);
            EXPECT_EQ("128", Str(*Edit.Bind("NumberOfEntries")));
            EXPECT_EQ("0", Str(*Edit.Bind("PopupBlink")));
            // The list and the fax service are kept beside the bound settings, each with a mark
            // for "not taken": HasTargetList stays 0 and FaxServiceIndex stays -1 after Cancel.
            EXPECT_EQ(0, Edit.HasTargetList);
            EXPECT_EQ(-1, Edit.FaxServiceIndex);
        } else {
            EXPECT_EQ(1, result);
            EXPECT_EQ("3", Str(*Edit.Bind("NumberOfEntries")));
            EXPECT_EQ("1", Str(*Edit.Bind("PopupBlink")));
            EXPECT_EQ(1, Edit.HasTargetList);
            // The checked numbers joined by "|": of 111, 222 and 333 the middle one was unchecked.
            // With a row missing, the "*" for all lines gives way to an explicit list.
            EXPECT_EQ("111|333", Str(Edit.TargetList));
            EXPECT_EQ(1, Edit.FaxServiceIndex);
            EXPECT_EQ("111", Str(*Edit.Bind("IsdnPhoneOriginMsn"))) << "the preset";
        }
        // The dialog never writes the settings itself.
        EXPECT_EQ("128", Setting("NumberOfEntries"));
        EXPECT_EQ("", Setting("IsdnPhoneOriginMsn"));
        Dialog.reset();
    }
}

TEST_F(SettingsWindow, TheFaxSwitchPutsTheShieldOnOk) {
    // All three are needed for the fax switch 301 to be enabled and take the clicks.
    State.LineUp = State.FaxCapable = State.DriverFilesPresent = 1;
    Set("FaxSendActive", "0");
    Open();
    SEQUENCE sequence;
    Run(2010, [&] {
        // Lives inside the checks, so it records the OK button only during the two clicks. The
        // filter passes nothing but BCM_SETSHIELD, which keeps painting and focus messages out of
        // the sequence.
        WINDOWRECORDER recorder(GetDlgItem(Dialog->hWnd, IDOK), &sequence, {BCM_SETSHIELD}, "ok ");
        Click(2010, 301);
        SaveScreenshot(Dialog->hWnd, "fax-shield");
        // Back to the stored state, so the shield must be taken off again: exactly two messages
        // are expected, in this order.
        Click(2010, 301);
    });
    ExpectSequence(sequence,
                   {"ok sent " + MessageText(BCM_SETSHIELD, 1, 0), "ok sent " + MessageText(BCM_SETSHIELD, 0, 0)},
                   "the OK button");
}

} // namespace

namespace {

HMODULE GermanModule() {
    static HMODULE module = LoadLibraryA(ONDEL_APP_DIR "\\ondelgerman.dll");
    return module;
}

TEST_F(SettingsWindow, TheGermanModuleBuildsEveryPage) {
    ASSERT_NE((HMODULE)NULL, GermanModule());
    // SetUp() has already chosen English, so the change has to come before Open(), which builds
    // the pages from the current module's templates.
    ARVEXAPP::SetResourceModule(GermanModule());
    State.LineUp = 1;
    SETTINGSDIALOG &dialog = Open();
    Run(2018, [&] {
        EXPECT_EQ(SETTINGS_PAGECOUNT, dialog.Tabs.GetItemCount());
        for (const PAGECONTROLS &page : kPageControls)
            for (int id : page.Ids)
                EXPECT_NE((HWND)NULL, GetDlgItem(Page(page.Template), id)) << page.Template << " " << id;
        SaveScreenshot(dialog.hWnd, "german-softphone");
        Show(2019, "german-device");
    });
    ARVEXAPP::SetResourceModule(EnglishModule());
}

} // namespace

namespace {

// The agent page's buttons are the agent's own push actions on the agent
// the program has: a click on each reaches it (without an agent server it
// does nothing and stays quiet), and without an agent nothing is bound.
TEST_F(SettingsWindow, TheAgentButtonsAreTheAgentsOwnPushActions) {
    MSAGENT agent;
    // The agent comes first and NULL last on purpose for lifetimes: the dialog left for TearDown()
    // was built without an agent, while the local agent is already gone by then.
    for (MSAGENT *given : {&agent, (MSAGENT *)NULL}) {
        SCOPED_TRACE(given ? "an agent" : "no agent");
        // Set in both passes, so the buttons are visible even when State.Agent is NULL.
        State.AgentExists = 1;
        State.Agent = given;
        Set("AgentSupportActive", "1");
        Open();
        std::map<int, DATADIALOGPUSH *> pushes;
        DATADIALOGPAGE *page = Dialog->PageOfTemplate(2014);
        ASSERT_TRUE(page != NULL);
        // A page holds items of several kinds; the cast picks out the push buttons, which are then
        // found by control id.
        for (int i = 0; i < page->Howmany; i++)
            if (DATADIALOGPUSH *push = dynamic_cast<DATADIALOGPUSH *>(page->Items[i]))
                pushes[push->Id] = push;
        // Checked before the lookups below, because operator[] would insert a null pointer for a
        // missing id and the test would crash on it.
        ASSERT_EQ(1u, pushes.count(101));
        ASSERT_EQ(1u, pushes.count(102));
        EXPECT_TRUE(pushes[101]->Callback == &MSAGENT::PushShowCharacterProperties);
        EXPECT_TRUE(pushes[102]->Callback == &MSAGENT::PushShowPropertySheet);
        // The callback gets its agent through UserData as an integer, so with no agent the value
        // is 0.
        EXPECT_EQ((intptr_t)given, pushes[101]->UserData);
        EXPECT_EQ((intptr_t)given, pushes[102]->UserData);
        Run(2014, [&] {
            EXPECT_TRUE(Visible(2014, 101));
            // No effect is compared after the clicks. What counts is that they return, since Run()
            // reports a failure if its remaining steps are not reached.
            Click(2014, 101);
            Click(2014, 102);
            Show(2014, "agent-buttons");
        });
    }
}

} // namespace
