// The settings dialog's data side without the window, natively and under
// Wine: the working copy, the presets, the soft phone's ring list as check
// lines, and the apply step on a settings difference against a recording
// main window (which also spies on the set-up program's start). Under Wine
// the autostart goes to the real registry of the test prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include "merrow/base/osys.h"
#endif

#include "app/core/appcore.h"
#include "app/core/settingsapply.h"
#include "corefakes.h"
#include "merrow/base/arvex.h"

namespace fs = std::filesystem;

namespace {

HASH Own(const char *number, const char *name) {
    HASH h;
    h["Number"] = STRING(number);
    h["Name"] = STRING(name);
    return h;
}

// The main window's side of the apply step: each step recorded, with what
// the core holds at that moment where the order matters.
class HOST : public SETTINGSAPPLYHOST {
public:
    APPCORE *Core = nullptr;
    fs::path Settings;
    std::vector<std::string> Steps;
    int FontChanged = 0;
    int SetupStarts = 1;   // what the shell answers
    bool RealAutostart = false;

    std::string Now(const char *key) { return Value(*Core->pState, key); }
    void StopScrollLockBlinking() override {
        Steps.push_back("scrolllock calls=" + std::to_string(Core->CallList.GetItemCount()));
    }
    int ApplyListFont(int dolistfont, const STRING &description) override {
        Steps.push_back("font " + std::to_string(dolistfont) + " " + Str(description));
        return FontChanged;
    }
    void SetColumnWidth(int column, int width) override {
        Steps.push_back("column " + std::to_string(column) + " " + std::to_string(width));
    }
    void AutoWidthListview() override { Steps.push_back("fit"); }
    void ArrangeControls() override { Steps.push_back("arrange"); }
    int SetAutostart(const char *name, const char *command) override {
        Steps.push_back(std::string("autostart ") + name + " " + (command ? command : "<remove>"));
#ifdef _WIN32
        if (RealAutostart)
            return OSYS::SetAutostart(name, command);
#endif
        return 1;
    }
    void ApplyAgent() override { Steps.push_back("agent"); }
    void MakeNetworkAndDevices() override { Steps.push_back("devices"); }
    void MakeSoftPhone() override { Steps.push_back("softphone targets=" + Now("IsdnPhoneTargetList")); }
    int StartSetup(const char *program, const char *parameters, const char *folder) override {
        Steps.push_back(std::string("setup ") + program + " " + parameters + " in " + folder);
        return SetupStarts;
    }
    void MakeSmsEngine() override { Steps.push_back("sms fax=" + Now("FaxSendActive")); }
    void MakeMachines() override {
        std::string saved = ReadBytes(Settings);
        Steps.push_back("machines area=" + Now("LocalAreaCode") + " saved=" +
                        (saved.find("LocalAreaCode=30\n") != std::string::npos ||
                                 saved.find("LocalAreaCode=30\r") != std::string::npos
                             ? "yes"
                             : "no") +
                        " secondary=" + std::to_string(Core->SecondaryCallers.GetItemCount()));
    }
    void UpdateTitleAndCommands() override { Steps.push_back("title"); }
};

class SettingsApply : public ::testing::Test {
protected:
    fs::path Work;
    FAKEUI Ui;
    TEXTTABLE Texts;
    FAKESYSTEM System;
    std::unique_ptr<APPCORE> Core;
    HOST Host;
    SETTINGSEDIT Edit;

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Work = fs::current_path() / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(Work);
        fs::create_directories(Work / "Messages");
        gFilesDir = STRING(Work.string().c_str());
        gMessagesDir = FILENAME((Work / "Messages").string().c_str());
        Texts.Set(IDS_APPTITLE, "Ondel");
        Texts.Set(10002, "OndelSettingsTest");
        Core.reset(new APPCORE(&Ui, &Texts, &System));
        Core->ProgramFolder = STRING("C:\\Program Files\\Ondel");
        Core->LoadSettings();
        Set("LocalLongDistance", "0");
        Set("LocalAreaCode", "30");
        Set("NetworkMode", "0");
        Host.Core = Core.get();
        Host.Settings = Work / APP_SETTINGSFILE;
    }
    void TearDown() override {
        Core.reset();
        gFilesDir = STRING(".");
        gMessagesDir = FILENAME(".");
    }
    void Set(const char *key, const char *value) { (*Core->pState)[key] = STRING(value); }
    std::string Setting(const char *key) { return Value(*Core->pState, key); }
    // Opens the working copy, changes it as a user would, confirms.
    void Confirm(std::initializer_list<std::pair<const char *, const char *>> changes) {
        for (const auto &c : changes)
            *Edit.Bind(c.first) = STRING(c.second);
        Edit.Store(*Core->pState);
        ApplySettings(*Core, Edit, Host);
    }
    void AddCall(int n, const char *file) {
        std::string text = "Number=0301234" + std::to_string(n) + "\nType=MESSAGE\nMsgFile=" + file + "\n";
        HASH record(text.c_str());
        APPCORE::CompleteCallRecord(record);
        Core->CallList.AddItem(record);
    }
};

TEST_F(SettingsApply, StepsRunInTheirOrderOnTheConfirmedValues) {
    for (int i = 0; i < 5; i++)
        AddCall(i, "");
    Set("NumberOfEntries", "128");
    Set("HideStatusColumn", "1");
    Set("ScrollLockBlinking", "1");
    Set("LocalAreaCode", "30");
    Set("FaxSendActive", "0");
    Core->Targets.AddItem(Own("111", "Office"));
    HASH secondary("Number=040\nName=Other\n");
    Core->SecondaryCallers.AddItem(secondary);
    Edit.Load(*Core->pState);
    Edit.FaxSendActive = STRING("1");
    Edit.IsdnPhoneActive = STRING("1");
    Edit.HasTargetList = 1;
    Edit.TargetList = STRING("111");
    Edit.FaxServiceIndex = 1;
    Confirm({{"NumberOfEntries", "3"},
             {"HideStatusColumn", "0"},
             {"ScrollLockBlinking", "0"},
             {"LocalAreaCode", "030"},
             {"AutoRun", "1"},
             {"DoListFont", "1"},
             {"ListFontnamesize", "Arial,10"}});
    std::vector<std::string> expected = {
        "scrolllock calls=3",
        "font 1 Arial,10",
        "column 3 96",
        "fit",
        "arrange",
        "autostart OndelSettingsTest <self>",
        "agent",
        "devices",
        "softphone targets=111",
        "setup C:\\Program Files\\Ondel\\setup.exe /ADMIN:ADDPRINTER in C:\\Program Files\\Ondel",
        "sms fax=1",
        "machines area=30 saved=yes secondary=0",
        "title",
    };
    EXPECT_EQ(expected, Host.Steps);
    EXPECT_EQ("1", Setting("FaxSendIsdnService"));
    EXPECT_EQ("1", Setting("IsdnPhoneActive"));
}

TEST_F(SettingsApply, ALowerListLengthDeletesTheOldestCallsWithTheirFiles) {
    for (int i = 0; i < 6; i++) {
        std::string name = "msg" + std::to_string(i) + ".wav";
        WriteBytes(Work / "Messages" / name, "RIFF");
        AddCall(i, ("./Messages/" + name).c_str());
    }
    std::vector<std::string> kept;
    for (int i = 3; i < 6; i++)
        kept.push_back(Value(*Core->CallList.GetItem(i), "Number"));
    Edit.Load(*Core->pState);
    Confirm({{"NumberOfEntries", "3"}});
    ASSERT_EQ(3, Core->CallList.GetItemCount());
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(kept[i], Value(*Core->CallList.GetItem(i), "Number"));
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(i >= 3, fs::exists(Work / "Messages" / ("msg" + std::to_string(i) + ".wav"))) << i;
}

TEST_F(SettingsApply, AClientThatCannotDeleteItsOldestCallStopsTrimming) {
    // In client mode the server deletes calls with files: the record stays,
    // and the step must not loop on it.
    Set("NetworkMode", "1");
    for (int i = 0; i < 4; i++)
        AddCall(i, "./Messages/m.wav");
    Edit.Load(*Core->pState);
    Confirm({{"NumberOfEntries", "2"}});
    EXPECT_EQ(4, Core->CallList.GetItemCount());
    EXPECT_EQ("title", Host.Steps.back());
}

TEST_F(SettingsApply, StatusColumnAndColumnFitFollowTheChanges) {
    struct CASE {
        const char *HideBefore, *HideAfter, *AutoBefore, *AutoAfter;
        int FontChanged;
        bool Width96, Fit;
    } cases[] = {
        {"1", "0", "1", "1", 0, true, true},    // shown again: 96 pixels, refitted
        {"0", "1", "1", "1", 0, false, true},   // hidden: refitted (the width goes to 0 there)
        {"0", "0", "1", "0", 0, false, true},   // auto width switched
        {"0", "0", "1", "1", 1, false, true},   // another font
        {"0", "0", "1", "1", 0, false, false},  // nothing changed
        {"1", "1", "0", "0", 0, false, false},
    };
    for (const CASE &c : cases) {
        Host.Steps.clear();
        Host.FontChanged = c.FontChanged;
        Set("HideStatusColumn", c.HideBefore);
        Set("AutoWidthListview", c.AutoBefore);
        Edit.Load(*Core->pState);
        Confirm({{"HideStatusColumn", c.HideAfter}, {"AutoWidthListview", c.AutoAfter}});
        auto has = [&](const char *step) {
            return std::find(Host.Steps.begin(), Host.Steps.end(), step) != Host.Steps.end();
        };
        EXPECT_EQ(c.Width96, has("column 3 96")) << c.HideBefore << c.HideAfter << c.AutoBefore << c.AutoAfter;
        EXPECT_EQ(c.Fit, has("fit")) << c.HideBefore << c.HideAfter << c.AutoBefore << c.AutoAfter;
    }
}

TEST_F(SettingsApply, TheAreaCodeLosesTheLongDistancePrefix) {
    struct CASE {
        const char *Area, *LongDistance, *Stored;
    } cases[] = {
        {"030", "0", "30"}, {"30", "0", "30"}, {"0030", "00", "30"}, {"030", "", "030"},
        {"89", "0", "89"},  {"", "0", ""},     {"0", "00", "0"},
    };
    for (const CASE &c : cases) {
        Edit.Load(*Core->pState);
        Confirm({{"LocalAreaCode", c.Area}, {"LocalLongDistance", c.LongDistance}});
        EXPECT_EQ(c.Stored, Setting("LocalAreaCode")) << c.Area << " with " << c.LongDistance;
    }
}

TEST_F(SettingsApply, TheFaxPrinterSwitchStartsTheSetupProgramOnlyOnAChange) {
    struct CASE {
        const char *Stored, *Switch;
        int ShellStarts;
        const char *Parameters;   // NULL: no start
        const char *After;
    } cases[] = {
        {"0", "1", 1, "/ADMIN:ADDPRINTER", "1"},
        {"1", "0", 1, "/ADMIN:REMOVEPRINTER", "0"},
        {"1", "1", 1, NULL, "1"},
        {"0", "0", 1, NULL, "0"},
        // Elevation refused or no set-up program: the switch stays as it was.
        {"0", "1", 0, "/ADMIN:ADDPRINTER", "0"},
        {"1", "0", 0, "/ADMIN:REMOVEPRINTER", "1"},
    };
    for (const CASE &c : cases) {
        Host.Steps.clear();
        Host.SetupStarts = c.ShellStarts;
        Set("FaxSendActive", c.Stored);
        Edit.Load(*Core->pState);
        Edit.FaxSendActive = STRING(c.Switch);
        Confirm({});
        std::vector<std::string> starts;
        for (const std::string &s : Host.Steps)
            if (s.rfind("setup ", 0) == 0)
                starts.push_back(s);
        if (c.Parameters) {
            ASSERT_EQ(1u, starts.size()) << c.Stored << "->" << c.Switch;
            EXPECT_EQ(std::string("setup C:\\Program Files\\Ondel\\setup.exe ") + c.Parameters +
                          " in C:\\Program Files\\Ondel",
                      starts[0]);
        } else {
            EXPECT_TRUE(starts.empty()) << c.Stored << "->" << c.Switch;
        }
        EXPECT_EQ(c.After, Setting("FaxSendActive")) << c.Stored << "->" << c.Switch << " start " << c.ShellStarts;
    }
}

TEST_F(SettingsApply, TheSoftPhoneIsMadeOnlyWhenSwitchedOnAndItsRingListIsStored) {
    Set("IsdnPhoneActive", "0");
    Set("IsdnPhoneTargetList", "*");
    Edit.Load(*Core->pState);
    Confirm({});
    EXPECT_EQ("*", Setting("IsdnPhoneTargetList")) << "no list made: the stored one stays";
    for (const std::string &s : Host.Steps)
        EXPECT_NE(0u, s.rfind("softphone", 0));
    Host.Steps.clear();
    Edit.Load(*Core->pState);
    Edit.IsdnPhoneActive = STRING("1");
    Edit.HasTargetList = 1;
    Edit.TargetList = STRING("111|222");
    Confirm({});
    EXPECT_EQ("111|222", Setting("IsdnPhoneTargetList"));
    EXPECT_EQ("1", Setting("IsdnPhoneActive"));
    EXPECT_EQ(1, (int)std::count(Host.Steps.begin(), Host.Steps.end(), "softphone targets=111|222"));
}

TEST_F(SettingsApply, TheWorkingCopyLeavesTheSettingsAloneUntilStored) {
    Set("NumberOfEntries", "128");
    Set("PopupText", "$NAME");
    Edit.Load(*Core->pState);
    *Edit.Bind("NumberOfEntries") = STRING("5");
    *Edit.Bind("PopupText") = STRING("changed");
    EXPECT_EQ("128", Setting("NumberOfEntries")) << "a cancelled dialog stores nothing";
    EXPECT_EQ("$NAME", Setting("PopupText"));
    EXPECT_EQ(Edit.Bind("NumberOfEntries"), Edit.Bind("NumberOfEntries")) << "one variable per key";
    Edit.Store(*Core->pState);
    EXPECT_EQ("5", Setting("NumberOfEntries"));
    EXPECT_EQ("changed", Setting("PopupText"));
}

TEST_F(SettingsApply, PresetsFillEmptyOriginNumbersDevicesAndTheGateway) {
    HASHLIST targets, wavein, waveout, providers;
    targets.AddItem(Own("111", "Office"));
    targets.AddItem(Own("222", "Home"));
    HASH in1("Name=Default in\nId=-1\n"), in2("Name=Mic\nId=0\n");
    wavein.AddItem(in1);
    wavein.AddItem(in2);
    HASH out1("Name=Default out\nId=-1\n");
    waveout.AddItem(out1);
    HASH p1("ServiceName=First\nServiceNumber=0193010\n"), p2("ServiceName=Second\nServiceNumber=0900\n");
    providers.AddItem(p1);
    providers.AddItem(p2);

    Set("IsdnPhoneOriginMsn", "");
    Set("FaxSendOriginMsn", "222");
    Set("SmsSendOriginMsn", "");
    Set("IsdnPhoneRecDevice", "Mic");
    Set("IsdnPhonePlayDevice", "Gone");
    Set("SmsSendGatewayNumber", "0900");
    Edit.Load(*Core->pState);
    PresetSettings(Edit, targets, &wavein, &waveout, &providers);
    EXPECT_EQ("111", Str(*Edit.Bind("IsdnPhoneOriginMsn")));
    EXPECT_EQ("222", Str(*Edit.Bind("FaxSendOriginMsn"))) << "a chosen number stays";
    EXPECT_EQ("111", Str(*Edit.Bind("SmsSendOriginMsn")));
    EXPECT_EQ("Mic", Str(*Edit.Bind("IsdnPhoneRecDevice")));
    EXPECT_EQ("Default out", Str(*Edit.Bind("IsdnPhonePlayDevice")));
    EXPECT_EQ("0900", Str(*Edit.Bind("SmsSendGatewayNumber")));
    EXPECT_EQ("", Setting("IsdnPhoneOriginMsn")) << "presets reach the settings only with OK";

    Set("SmsSendGatewayNumber", "0111");
    Edit.Load(*Core->pState);
    HASHLIST none;
    PresetSettings(Edit, none, nullptr, &none, &providers);
    EXPECT_EQ("0193010", Str(*Edit.Bind("SmsSendGatewayNumber")));
    EXPECT_EQ("", Str(*Edit.Bind("IsdnPhoneOriginMsn"))) << "no own numbers: nothing to preset";
    EXPECT_EQ("Mic", Str(*Edit.Bind("IsdnPhoneRecDevice")));
    EXPECT_EQ("Gone", Str(*Edit.Bind("IsdnPhonePlayDevice"))) << "an empty device list leaves the name";
}

TEST(SoftPhoneRingList, LinesChecksAndTheStoredList) {
    EXPECT_EQ("111 (Office)", Str(TargetLineText(Own("111", "Office"))));
    EXPECT_EQ("222 ()", Str(TargetLineText(Own("222", ""))));
    struct CHECKCASE {
        const char *List, *Line;
        int Checked;
    } checks[] = {
        {"*", "111 (Office)", 1},        {"111", "111 (Office)", 1},  {"222|111", "111 (Office)", 1},
        {"1111", "111 (Office)", 0},     {"11", "111 (Office)", 0},   {"", "111 (Office)", 0},
        {"111|", "111 (Office)", 1},     {"222", "111 (Office)", 0},  {"*", " ()", 1},
    };
    for (const CHECKCASE &c : checks)
        EXPECT_EQ(c.Checked, TargetLineChecked(STRING(c.List), STRING(c.Line))) << c.List << " / " << c.Line;

    std::vector<STRING> numbers = {STRING("111"), STRING("222"), STRING("333")};
    struct LISTCASE {
        std::vector<int> Checked;
        const char *List;
    } lists[] = {
        {{1, 1, 1}, "111|222|333"},   // all checked: the explicit list, never "*"
        {{0, 1, 1}, "222|333"},
        {{1, 0, 1}, "111|333"},
        {{0, 0, 0}, ""},
        {{1, 0, 0}, "111"},
    };
    for (const LISTCASE &c : lists)
        EXPECT_EQ(c.List, Str(TargetListText(numbers, c.Checked)));
    // An own number added later is not in the explicit list.
    STRING stored = TargetListText(numbers, {1, 1, 1});
    EXPECT_EQ(0, TargetLineChecked(stored, STRING("444 (New)")));
    EXPECT_EQ(1, TargetLineChecked(stored, STRING("222 (Home)")));
}

#ifdef _WIN32
std::string RunValue(const char *name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &key))
        return "<no key>";
    char value[1024] = "";
    DWORD size = sizeof(value) - 1, type = 0;
    LONG rc = RegQueryValueExA(key, name, NULL, &type, (LPBYTE)value, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(value) : "<none>";
}

TEST_F(SettingsApply, AutoRunWritesAndRemovesTheRunValue) {
    Host.RealAutostart = true;
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof(self));
    Edit.Load(*Core->pState);
    Confirm({{"AutoRun", "1"}});
    EXPECT_EQ(std::string("\"") + self + "\"", RunValue("OndelSettingsTest"));
    Edit.Load(*Core->pState);
    Confirm({{"AutoRun", "0"}});
    EXPECT_EQ("<none>", RunValue("OndelSettingsTest"));
}
#endif

} // namespace
