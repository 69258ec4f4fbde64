// The installation's shortcut step as a real page in the wizard frame, with
// the English setup language module. The shell folders (the user's and the
// all-users program menu, the desktop) point into the test's own folder
// while a test runs. Each .LNK is read back through the shell's IShellLink,
// each .URL as an INI file; the uninstall entry's values are read from the
// registry. Every box goes through the library's message-box seam.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "fakefirewallregistration.h"
#include "guitest.h"
#include "winprobe.h"
#include "merrow/base/arvex.h"
#include "merrow/base/winseams.h"
#include "setup/setup.h"
#include "setup/setupcfg.h"
#include "setup/setupwizard_win32.h"

namespace fs = std::filesystem;
using namespace uidriver;

namespace {

// Drives the shortcut step through a three-step wizard run and compares what it leaves on disk and
// in the registry with the setup.cfg text that asked for it. The SetupShortcut fixture redirects
// the shell folders, the current directory and the setup globals, and puts them back afterwards. A
// test calls Cfg first, then sets gInstallType where it matters, then calls RunStep, which blocks
// until the frame closes. A STEPDRIVER works the page during that time; without one, the
// configuration has to let the step end by itself. The recorders are plain functions, so they
// reach the running fixture through the global pointers gBoxes and gEvents.
#define TEST_INIKEY "Ondel Shortcut Test"
// Must end in the IniKey that Cfg writes, because the step derives its uninstall entry from that
// key. It lies under HKEY_LOCAL_MACHINE, so the tests need the right to write there.
#define TEST_UNINSTALLKEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" TEST_INIKEY
#define SHELLFOLDERS "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"

HMODULE SetupEnglish() {
    // Loaded on the first call and kept for the whole process. A failed load is kept as NULL too,
    // which SetUp turns into a failure naming the file.
    static HMODULE module = LoadLibraryA(SETUP_ENGLISH);
    return module;
}

// The button reported for a message box. SetUp puts it back to IDNO, so a test that changes it
// does not affect the next one.
int gBoxAnswer = IDNO;
std::vector<std::string> *gBoxes = nullptr;
int RecordBox(void *, const char *text, const char *, unsigned int) {
    // Null outside a running test; the box is then answered without being recorded.
    if (gBoxes)
        gBoxes->push_back(text ? text : "");
    return gBoxAnswer;
}

std::vector<std::string> *gEvents = nullptr;
// Stands in for the hook behind gpNewSpoolprep and notes events 9 and 10 as "number text". The
// type behind the last argument depends on the event: 9 passes a STRING pointer, 10 a plain C
// string, so reading one as the other would yield garbage. Other events leave no entry, and the
// answer is 1 in every case.
int SPOOLPREPAPI RecordNewSpoolprep(int event, int value, void *, void *, void *, intptr_t last) {
    (void)value;
    if (!gEvents)
        return 1;
    // A STRING may hold a null Buffer, which std::string cannot be built from; it is recorded as
    // empty text.
    if (event == 9)
        gEvents->push_back("9 " + std::string(((STRING *)last)->Buffer ? ((STRING *)last)->Buffer : ""));
    else if (event == 10)
        gEvents->push_back("10 " + std::string((const char *)last));
    return 1;
}

// The first step: Next at once, and Cancel when the user comes back to it.
int gGateCalls = 0;
// The counter has to be 0 before each run. The first call then moves on to the shortcut step, and
// a second call, reached through Back, returns 0 and so ends the run like Cancel. With a stale
// counter the frame would be cancelled before the page appeared.
int GateStep(SETUPDIALOGBOX *, DATADIALOGPAGE *) { return gGateCalls++ == 0 ? SETUPSTEP_NEXT : 0; }
// On the last step the code 0 means finished rather than cancelled, so a run that gets this far
// makes RunStep return 1.
int EndStep(SETUPDIALOGBOX *, DATADIALOGPAGE *) { return 0; }

// What a .LNK holds. Loaded tells a file that could not be read from a link whose fields are
// empty, so check it before trusting an empty string.
struct LINK {
    bool Loaded = false;
    std::string Path, Arguments, Folder, Description, Icon;
    int Index = -1;
};

// Needs COM initialised on this thread, which SetUp does. On failure the default LINK comes back
// with Loaded false, and the interfaces obtained so far are released.
LINK ReadLink(const fs::path &file) {
    LINK link;
    IShellLinkA *shell = NULL;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void **)&shell)))
        return link;
    IPersistFile *persist = NULL;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, (void **)&persist))) {
        if (SUCCEEDED(persist->Load(file.wstring().c_str(), STGM_READ))) {
            char text[1024];
            link.Loaded = true;
            // The buffer is emptied before each getter, so a call that writes nothing yields ""
            // instead of the previous field's text.
            text[0] = 0;
            // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
            // SearchPathFilesAreNotLoaded relies on this to find a literal "%PATH%" in a link.
            shell->GetPath(text, sizeof(text), NULL, SLGP_RAWPATH);
            link.Path = text;
            text[0] = 0;
            shell->GetArguments(text, sizeof(text));
            link.Arguments = text;
            text[0] = 0;
            shell->GetWorkingDirectory(text, sizeof(text));
            link.Folder = text;
            text[0] = 0;
            shell->GetDescription(text, sizeof(text));
            link.Description = text;
            text[0] = 0;
            shell->GetIconLocation(text, sizeof(text), &link.Index);
            link.Icon = text;
        }
        persist->Release();
    }
    shell->Release();
    return link;
}

std::string UrlOf(const fs::path &file) {
    char text[1024] = "";
    // A missing file, section or key gives "". The path has to be absolute, since the API looks
    // for a bare file name in the Windows directory.
    GetPrivateProfileStringA("InternetShortcut", "URL", "", text, sizeof(text), file.string().c_str());
    return text;
}

std::string UninstallValue(const char *name) {
    DWORD type;
    std::string data;
    if (!RawValue(HKEY_LOCAL_MACHINE, TEST_UNINSTALLKEY, name, &type, &data))
        return "<none>";
    // The raw registry data includes the string's terminating zero, which would make the
    // comparison with a literal fail.
    while (!data.empty() && data.back() == 0)
        data.pop_back();
    return data;
}

// Every file below the folder, relative to it, sorted.
std::vector<std::string> Tree(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder gives the same empty list as an empty one. Where the difference matters,
    // the tests also ask fs::exists.
    if (!fs::exists(folder))
        return names;
    for (const auto &e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file())
            names.push_back(fs::relative(e.path(), folder).string());
    // Directory order is unspecified, so the names are sorted by character code. Capitals come
    // before small letters: "Ondel.LNK" stands before "keep.txt".
    std::sort(names.begin(), names.end());
    return names;
}

// One scratch folder per test, named after the test, with an install folder, two program menus and
// a desktop below it. SetUp saves the process-wide settings it replaces in the Previous members,
// and TearDown hands them back.
class SetupShortcut : public GUITEST {
protected:
    fs::path Folder, Inst, UserMenu, CommonMenu, Desktop;
    std::vector<std::unique_ptr<ValueGuard>> Guards;
    std::vector<std::string> Boxes, Events;
    WINSEAMS::MESSAGEBOXFN PreviousBox = nullptr;
    void *PreviousModule = nullptr;
    char PreviousFolder[MAX_PATH] = "";

    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, SetupEnglish()) << SETUP_ENGLISH;
        PreviousModule = ARVEXAPP::GetResourceModule();
        ARVEXAPP::SetResourceModule(SetupEnglish());
        gBoxes = &Boxes;
        gEvents = &Events;
        gBoxAnswer = IDNO;
        gGateCalls = 0;
        PreviousBox = WINSEAMS::SetMessageBox(RecordBox);
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Folder = fs::temp_directory_path() / (std::string("setupshortcut-") + info->name());
        // Clears what an aborted earlier run of the same test may have left; otherwise Tree would
        // list old shortcuts.
        fs::remove_all(Folder);
        Inst = Folder / "Ondel";
        UserMenu = Folder / "user" / "Programs";
        CommonMenu = Folder / "common" / "Programs";
        Desktop = Folder / "user" / "Desktop";
        for (const fs::path &p : {Inst, UserMenu, CommonMenu, Desktop})
            fs::create_directories(p);
        // Placeholder contents: the shortcuts need these files as targets and icons, but nothing
        // here runs them.
        for (const char *file : {"ondel.exe", "conv.exe", "conv.ico", "setup.exe"})
            WriteText((Inst / file).string(), "x");
        // The guards have to be built before SetShellFolder overwrites the values, so that they
        // see the state from before the test.
        Guards.emplace_back(new ValueGuard(HKEY_CURRENT_USER, SHELLFOLDERS, "Programs"));
        Guards.emplace_back(new ValueGuard(HKEY_CURRENT_USER, SHELLFOLDERS, "Desktop"));
        Guards.emplace_back(new ValueGuard(HKEY_LOCAL_MACHINE, SHELLFOLDERS, "Common Programs"));
        SetShellFolder(HKEY_CURRENT_USER, "Programs", UserMenu);
        SetShellFolder(HKEY_CURRENT_USER, "Desktop", Desktop);
        SetShellFolder(HKEY_LOCAL_MACHINE, "Common Programs", CommonMenu);
        GetCurrentDirectoryA(sizeof(PreviousFolder), PreviousFolder);
        // LoadSetupCfg is given no path, and Cfg writes setup.cfg into this folder, so the current
        // directory has to be the test's own.
        SetCurrentDirectoryA(Folder.string().c_str());
        // Reset first, then assign: the hook and the install folder set below must not be undone
        // by the reset.
        SETUP::ResetState();
        gpNewSpoolprep = RecordNewSpoolprep;
        gInstallDir = STRING(Inst.string().c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, TEST_UNINSTALLKEY);
        CoInitialize(NULL);
    }
    void TearDown() override {
        CoUninitialize();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, TEST_UNINSTALLKEY);
        // Has to come before the folder is removed, because Windows does not delete a directory
        // that is a process's current one.
        SetCurrentDirectoryA(PreviousFolder);
        SETUP::ResetState();
        Guards.clear();
        WINSEAMS::SetMessageBox(PreviousBox);
        // Boxes and Events go away with the fixture object, so the recorders must not keep
        // pointers to them.
        gBoxes = nullptr;
        gEvents = nullptr;
        ARVEXAPP::SetResourceModule(PreviousModule);
        std::error_code ec;
        // The error_code form does not throw, so a file still held open does not turn the clean-up
        // into a test failure.
        fs::remove_all(Folder, ec);
        GUITEST::TearDown();
    }

    void SetShellFolder(HKEY root, const char *name, const fs::path &folder) {
        // REG_SZ data is stored with its terminating zero, hence the explicit one at the end.
        SetRawValue(root, SHELLFOLDERS, name, REG_SZ, folder.string() + '\0');
    }

    // setup.cfg with the product's keys and the case's (a backslash is "\\").
    void Cfg(const std::string &extra) {
        WriteText((Folder / "setup.cfg").string(),
                  "AppName=Ondel\nAppVersion=6.42\nIniKey=" TEST_INIKEY "\nStartmenuName=Ondel Test\n" + extra);
        // A fresh table for each call. PageDefaultsAndLeavingMakesNothing calls Cfg once per case,
        // and a key such as DesktopIcon must not carry over into a case that omits it.
        gSetupCfg = HASH();
        ASSERT_TRUE(SETUP::LoadSetupCfg(gSetupCfg));
    }

    // The step in the frame: a gate step before it and an end step after
    // it. The driver (when given) works on the page. The frame's result.
    int RunStep(STEPDRIVER *driver) {
        // The caption matters beyond looks: ActiveSyncHandsOverWithoutAPage looks for "Ondel
        // Setup" in the helper's report.
        SETUPDIALOGBOX frame("Ondel Setup", "Go on?", 0, -1);
        SETUPSTEP steps[SETUP_INSTALLSTEPS];
        // Blanks the whole table first, so the entries between the finish step and the closing
        // STEPEND hold no stale data.
        for (int i = 0; i < SETUP_INSTALLSTEPS; i++)
            steps[i] = SETUPSTEP{0, 0, 0, 0, 0, NULL, 0};
        steps[0] = SETUPSTEP{STEPWELCOME, 2912, 2913, SETUP_IDD_WELCOME, 0, GateStep, 0};
        steps[1] = SETUPSTEP{STEPMENU, 2916, 2917, SETUP_IDD_SHORTCUTS, 0, SETUP::ShortcutStep, 0};
        steps[2] = SETUPSTEP{STEPFINISH, 2918, 2919, SETUP_IDD_FINISH, 0, EndStep, 0};
        steps[SETUP_INSTALLSTEPS - 1] = SETUPSTEP{STEPEND, 0, 0, 0, 0, NULL, 0};
        // Started before Run, because Run does not return until the wizard is over.
        if (driver)
            driver->Start();
        return frame.Run(steps, STEPFINISH);
    }
};

HWND SetupFrame() { return FindDialogOfThread(GetCurrentThreadId(), NULL); }
// The frame and its page are both dialogs; "#32770" is the window class Windows gives to dialogs,
// searched here among the frame's children.
HWND PageOf(HWND frame) { return frame ? FindWindowExA(frame, NULL, "#32770", NULL) : NULL; }

// The steps share one frame, so a visible frame is not enough: the page has to exist and the title
// has to be the shortcut step's. The title text comes from the English module set in SetUp.
bool ShortcutPageUp() {
    HWND frame = SetupFrame();
    return frame && IsWindowVisible(frame) && PageOf(frame) && ControlText(frame, SETUP_IDC_TITLE) == "Shortcuts";
}

void CancelFrame() {
    HWND frame = SetupFrame();
    // Posted, not sent, so the call returns before the frame handles it. The message carries the
    // same parameters as a real click on Cancel.
    if (frame)
        PostMessageA(frame, WM_COMMAND, IDCANCEL, (LPARAM)GetDlgItem(frame, IDCANCEL));
}

// The page's radios and desktop box as a line.
std::string PageState(HWND page) {
    // For each radio an "x" or "-" for checked, then "e" or "d" for enabled. "401xe 402-d 403-e
    // 301x" reads: 401 chosen, 402 greyed out, 403 available, desktop box ticked. An invisible box
    // gives "301 hidden", whatever its check state.
    std::string state;
    for (int id : {401, 402, 403})
        state += std::to_string(id) + (CheckState(page, id) ? "x" : "-") + (ControlEnabled(page, id) ? "e " : "d ");
    state += std::string("301") + (ControlVisible(page, 301) ? (CheckState(page, 301) ? "x" : "-") : " hidden");
    return state;
}

} // namespace

TEST_F(SetupShortcut, NewInstallationMakesEveryShortcut) {
    // An entry is name;target;arguments;icon:index, entries are separated by "|", and "*" before
    // the target offers it for the desktop. The text covers the edge cases: blanks around an
    // entry, an empty entry between two bars, a subfolder in the name, a web address, a
    // search-path target and an absolute path.
    Cfg("StartmenuUninstall=1\nDesktopIcon=2\nStartmenuOpts=Site;*https://example.invalid/site|"
        "Ondel;*ondel.exe;;ondel.exe:0| Tools\\\\Converter;conv.exe;-x;conv.ico:3 |"
        "Readme;http://example.invalid/readme||Help;%PATH%\\\\notepad.exe;/a;notepad.exe:2|"
        "Docs;C:\\\\Docs\\\\manual.txt\n");
    gInstallType = STRING("0");
    std::string state;
    bool focused = false;
    STEPDRIVER s(CancelFrame);
    s.Until("page", ShortcutPageUp)
        .Then("read", [&] {
            HWND page = PageOf(SetupFrame());
            // State and focus exist only while the page is up, so they are read here and checked
            // after RunStep has returned.
            state = PageState(page);
            focused = GetFocus() == GetDlgItem(page, 401);
            SaveScreenshot(SetupFrame(), "shortcuts-new-installation");
        })
        .Then("Next", [] { Click(SetupFrame(), SETUP_IDC_NEXT); });
    EXPECT_EQ(1, RunStep(&s));
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ("401xe 402-e 403-e 301x", state);
    EXPECT_TRUE(focused) << "the focus on 401";

    fs::path group = UserMenu / "Ondel Test";
    EXPECT_EQ(group.string(), std::string(gProgramGroup.Buffer));
    EXPECT_EQ("0", std::string(gAllUsers.Buffer));
    EXPECT_EQ((std::vector<std::string>{"Docs.LNK", "Help.LNK", "Ondel.LNK", "Readme.URL", "Site.URL",
                                        "Tools\\Converter.LNK", "Uninstall Ondel.LNK"}),
              Tree(group));
    EXPECT_EQ((std::vector<std::string>{"Ondel.LNK"}), Tree(Desktop)) << "the last \"*\" entry; never a web address";

    // "%PATH%\notepad.exe" is expected to resolve to the copy in the system directory, for the
    // target as well as for the icon.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof(system));
    std::string notepad = std::string(system) + "\\notepad.exe", inst = Inst.string();
    // One row per link. The two Ondel.LNK rows differ on purpose: the menu link carries the icon
    // from its entry, while the desktop link has no icon location and index 0.
    struct EXPECTED {
        fs::path File;
        std::string Path, Arguments, Description, Icon;
        int Index;
    } links[] = {
        {group / "Ondel.LNK", inst + "\\ondel.exe", "", "Ondel", inst + "\\ondel.exe", 0},
        {group / "Tools" / "Converter.LNK", inst + "\\conv.exe", "-x", "Converter", inst + "\\conv.ico", 3},
        {group / "Help.LNK", notepad, "/a", "Help", notepad, 2},
        {group / "Docs.LNK", "C:\\Docs\\manual.txt", "", "Docs", "", 0},
        {group / "Uninstall Ondel.LNK", inst + "\\setup.exe", "-remove \"" TEST_INIKEY "\"", "Uninstall Ondel",
         inst + "\\setup.exe", 1},
        {Desktop / "Ondel.LNK", inst + "\\ondel.exe", "", "Ondel", "", 0},
    };
    for (const EXPECTED &e : links) {
        LINK l = ReadLink(e.File);
        ASSERT_TRUE(l.Loaded) << e.File;
        EXPECT_TRUE(SamePath(e.Path, l.Path)) << e.File << ": " << l.Path;
        EXPECT_EQ(e.Arguments, l.Arguments) << e.File;
        // The working folder is the install folder even for Help and Docs, whose targets lie
        // elsewhere.
        EXPECT_TRUE(SamePath(inst, l.Folder)) << e.File << ": " << l.Folder;
        EXPECT_EQ(e.Description, l.Description) << e.File;
        EXPECT_TRUE(SamePath(e.Icon, l.Icon)) << e.File << ": " << l.Icon;
        EXPECT_EQ(e.Index, l.Index) << e.File;
    }
    EXPECT_EQ("https://example.invalid/site", UrlOf(group / "Site.URL"));
    EXPECT_EQ("http://example.invalid/readme", UrlOf(group / "Readme.URL"));

    EXPECT_EQ(group.string(), UninstallValue("UninstallStartmenu"));
    // The names keep the order of setup.cfg, without extensions, and the uninstall link comes
    // last. Tree lists the same files sorted, so the two lists differ in order.
    EXPECT_EQ("Site|Ondel|Tools\\Converter|Readme|Help|Docs|Uninstall Ondel", UninstallValue("UninstallStartmenuFiles"));
    EXPECT_EQ("Ondel", UninstallValue("UninstallDesktopFiles"));
    // Two events in this order: 9 with the full path of the group, then 10 with the IniKey.
    EXPECT_EQ((std::vector<std::string>{"9 " + group.string(), "10 " TEST_INIKEY}), Events);
}

// The page's defaults by DesktopIcon, the install type and the all-users
// menu; leaving the page with Back or Cancel makes nothing.
TEST_F(SetupShortcut, PageDefaultsAndLeavingMakesNothing) {
    // One row per page state. Type goes into gInstallType, Extra is added to setup.cfg, and Back
    // chooses how the page is left.
    struct CASE {
        const char *Type;
        const char *Extra;
        int Common;   // the all-users menu: 1 there, 0 a folder that is not, -1 no value at all
        bool Back;
        const char *State;
    } cases[] = {
        {"0", "DesktopIcon=2\n", 1, false, "401xe 402-e 403-e 301x"},
        {"0", "DesktopIcon=1\n", 1, true, "401xe 402-e 403-e 301-"},
        {"0", "", 1, false, "401xe 402-e 403-e 301-"},   // the stored default 1
        {"0", "DesktopIcon=0\n", 1, false, "401xe 402-e 403-e 301 hidden"},
        {"1", "DesktopIcon=2\n", 1, true, "401-e 402-e 403xe 301-"},
        {"1", "DesktopIcon=1\n", 1, false, "401-e 402-e 403xe 301-"},
        {"0", "DesktopIcon=2\nStartmenuOpts=Ondel;ondel.exe\n", 1, false, "401xe 402-e 403-e 301 hidden"},
        {"0", "DesktopIcon=2\n", 0, false, "401xe 402-d 403-e 301x"},
        {"0", "DesktopIcon=2\n", -1, true, "401xe 402-d 403-e 301x"},
        {"0", "DesktopIcon=1\nInstallProgramGroup=2\nInstallDesktopIcon=1\n", 1, false, "401-e 402xe 403-e 301x"},
    };
    for (const CASE &c : cases) {
        std::string extra = c.Extra;
        // Rows without their own StartmenuOpts get an entry marked "*". The row that brings an
        // unmarked one shows that the desktop box is hidden when no entry qualifies, even with
        // DesktopIcon=2.
        if (extra.find("StartmenuOpts") == std::string::npos)
            extra += "StartmenuOpts=Ondel;*ondel.exe\n";
        Cfg("StartmenuUninstall=1\n" + extra);
        // A missing value and a value naming a folder that does not exist are separate cases, and
        // both have to grey out 402.
        if (c.Common < 0)
            DeleteRawValue(HKEY_LOCAL_MACHINE, SHELLFOLDERS, "Common Programs");
        else
            SetShellFolder(HKEY_LOCAL_MACHINE, "Common Programs", c.Common ? CommonMenu : Folder / "nothere");
        gInstallType = STRING(c.Type);
        // All cases share one fixture, so what SetUp did once has to be repeated here; without it
        // GateStep would cancel the second case at once.
        gGateCalls = 0;
        Events.clear();
        std::string state;
        STEPDRIVER s(CancelFrame);
        s.Until("page", ShortcutPageUp)
            .Then("read", [&] { state = PageState(PageOf(SetupFrame())); })
            .Then("leave", [&] { Click(SetupFrame(), c.Back ? SETUP_IDC_BACK : IDCANCEL); });
        // Both ways out give 0: Cancel ends the run on the page, Back goes through GateStep's
        // second call.
        EXPECT_EQ(0, RunStep(&s)) << c.Extra;
        EXPECT_TRUE(s.Finished()) << c.Extra;
        EXPECT_EQ(c.State, state) << c.Type << " " << c.Extra;
        EXPECT_FALSE(fs::exists(UserMenu / "Ondel Test")) << c.Extra;
        EXPECT_TRUE(Tree(Desktop).empty()) << c.Extra;
        EXPECT_EQ("<none>", UninstallValue("UninstallStartmenu")) << c.Extra;
        EXPECT_TRUE(Events.empty()) << c.Extra;
    }
}

TEST_F(SetupShortcut, NoProgramGroupStillMakesTheDesktopShortcut) {
    // InstallProgramGroup=3 asks for no program group, and InstallSkipStartMenu=1 lets the step
    // finish without its page, which is why RunStep gets no driver. InstallDesktopIcon=1 still
    // asks for the desktop link.
    Cfg("StartmenuUninstall=1\nInstallProgramGroup=3\nInstallDesktopIcon=1\nInstallSkipStartMenu=1\n"
        "StartmenuOpts=Ondel;*ondel.exe;-min|Readme;http://example.invalid/readme\n");
    gInstallType = STRING("0");
    EXPECT_EQ(1, RunStep(nullptr));
    EXPECT_FALSE(fs::exists(UserMenu / "Ondel Test"));
    EXPECT_EQ((std::vector<std::string>{"Ondel.LNK"}), Tree(Desktop));
    LINK l = ReadLink(Desktop / "Ondel.LNK");
    EXPECT_EQ("-min", l.Arguments);
    // With no group made, neither start menu value may be written, as they would name something
    // that does not exist.
    EXPECT_EQ("<none>", UninstallValue("UninstallStartmenu"));
    EXPECT_EQ("<none>", UninstallValue("UninstallStartmenuFiles"));
    EXPECT_EQ("Ondel", UninstallValue("UninstallDesktopFiles"));
}

TEST_F(SetupShortcut, AllUsersGroupTakesTheOldGroupsPlace) {
    fs::create_directories(CommonMenu / "Old Name");
    WriteText((CommonMenu / "Old Name" / "keep.txt").string(), "kept");
    // Written after SetUp has deleted the key, so the step finds an earlier installation whose
    // group has another name.
    SetRawValue(HKEY_LOCAL_MACHINE, TEST_UNINSTALLKEY, "UninstallStartmenu", REG_SZ,
                (CommonMenu / "Old Name").string() + '\0');
    Cfg("InstallProgramGroup=2\nInstallSkipStartMenu=1\nDesktopIcon=0\nStartmenuOpts=Ondel;*ondel.exe\n");
    gInstallType = STRING("2");
    EXPECT_EQ(1, RunStep(nullptr));
    fs::path group = CommonMenu / "Ondel Test";
    EXPECT_EQ("1", std::string(gAllUsers.Buffer));
    EXPECT_FALSE(fs::exists(CommonMenu / "Old Name"));
    // keep.txt shows that the old folder itself was moved: a newly made group would hold Ondel.LNK
    // alone.
    EXPECT_EQ((std::vector<std::string>{"Ondel.LNK", "keep.txt"}), Tree(group)) << "moved, then filled";
    EXPECT_EQ(group.string(), UninstallValue("UninstallStartmenu"));
    EXPECT_EQ("Ondel", UninstallValue("UninstallStartmenuFiles"));
    EXPECT_TRUE(Tree(Desktop).empty());
}

TEST_F(SetupShortcut, AddToFirewallNamesTheProgramsByTheirShortcut) {
    FAKEFIREWALLREGISTRATION registration(FAKEFIREWALL_DLL);
    std::string list = (Folder / "firewall.txt").string();
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", list.c_str());
    // ONDEL.EXE matches the target ondel.exe regardless of case and takes the name "Ondel Main".
    // helper.exe has no entry and falls back to the AppName "Ondel". The empty part between the
    // bars adds no line, and conv.exe is not registered although it has an entry. The names come
    // from the StartmenuOpts text, since this configuration makes no shortcuts.
    Cfg("InstallProgramGroup=3\nInstallSkipStartMenu=1\nDesktopIcon=0\n"
        "StartmenuOpts=Ondel Main;*ondel.exe|Other;conv.exe\nAddToFirewall=ONDEL.EXE||tools\\\\helper.exe\n");
    gInstallType = STRING("0");
    EXPECT_EQ(1, RunStep(nullptr));
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", NULL);
    EXPECT_EQ("1|" + Inst.string() + "\\ONDEL.EXE|Ondel Main\n1|" + Inst.string() + "\\tools\\helper.exe|Ondel\n",
              ReadText(list));
}

// "%PATH%\" targets and icon files outside the install folder are located
// on the search path; the module found is never loaded into the setup.
TEST_F(SetupShortcut, SearchPathFilesAreNotLoaded) {
    fs::path tools = Folder / "onpath";
    fs::create_directories(tools);
    // The copy gets a name of its own, so the GetModuleHandleA check below cannot hit the same DLL
    // loaded under its usual name.
    fs::copy_file(fs::path(FAKEFIREWALL_DLL), tools / "pathprobe.dll");
    // An environment variable holds at most 32767 characters, so this size fits any PATH with its
    // terminating zero.
    char path[32768] = "";
    GetEnvironmentVariableA("PATH", path, sizeof(path));
    std::string previous = path;
    // Put in front, so the search meets the test's folder before any other.
    SetEnvironmentVariableA("PATH", (tools.string() + ";" + previous).c_str());
    fs::path mark = Folder / "loaded.txt";
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LOADMARK", mark.string().c_str());
    Cfg("InstallProgramGroup=1\nInstallSkipStartMenu=1\nDesktopIcon=0\n"
        "StartmenuOpts=Probe;%PATH%\\\\pathprobe.dll;-x;pathprobe.dll:4|Missing;%PATH%\\\\nowhere.exe\n");
    gInstallType = STRING("0");
    EXPECT_EQ(1, RunStep(nullptr));
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LOADMARK", NULL);
    // Restored before the checks, because a failing ASSERT leaves the test early and would keep
    // the changed PATH for later tests.
    SetEnvironmentVariableA("PATH", previous.c_str());
    EXPECT_FALSE(fs::exists(mark)) << "the module was loaded";
    // Complements the mark file: the mark also reveals a module that was loaded and freed again,
    // this one a module still in the process.
    EXPECT_FALSE(GetModuleHandleA("pathprobe.dll"));
    std::string probe = (tools / "pathprobe.dll").string();
    LINK l = ReadLink(UserMenu / "Ondel Test" / "Probe.LNK");
    ASSERT_TRUE(l.Loaded);
    EXPECT_TRUE(SamePath(probe, l.Path)) << l.Path;
    EXPECT_TRUE(SamePath(probe, l.Icon)) << l.Icon;
    EXPECT_EQ(4, l.Index);
    // Not found: the target stays as written, below the install folder.
    LINK missing = ReadLink(UserMenu / "Ondel Test" / "Missing.LNK");
    ASSERT_TRUE(missing.Loaded);
    EXPECT_TRUE(SamePath(Inst.string() + "\\%PATH%\\nowhere.exe", missing.Path)) << missing.Path;
}

TEST_F(SetupShortcut, ActiveSyncHandsOverWithoutAPage) {
    fs::path manager = Folder / "ce" / "CEAppMgr.exe";
    fs::create_directories(manager.parent_path());
    // A helper that reports its arguments takes the manager's place. It learns where to write from
    // the environment variable, which the child process inherits.
    fs::copy_file(fs::path(ARGV_HELPER), manager);
    std::string report = (Folder / "ceappmgr.txt").string();
    SetEnvironmentVariableA("ONDEL_ARGV_HELPER_OUT", report.c_str());
    Cfg("ActiveSyncInstall=1\nStartmenuOpts=Ondel;*ondel.exe\n");
    gCeAppMgr = STRING(manager.string().c_str());
    // The blanks in this path are the point: argc=2 below means program plus one argument, so the
    // path to pcinstall.ini arrived in one piece.
    gInstallDir = STRING("C:\\Program Files\\Windows CE\\Ondel");
    EXPECT_EQ(1, RunStep(nullptr)) << "no page waits for the user";
    SetEnvironmentVariableA("ONDEL_ARGV_HELPER_OUT", NULL);
    std::string text = ReadText(report);
    EXPECT_NE(std::string::npos, text.find("argc=2")) << text;
    EXPECT_NE(std::string::npos, text.find("argv=C:\\Program Files\\Windows CE\\Ondel\\pcinstall.ini\n")) << text;
    EXPECT_NE(std::string::npos, text.find("title=Ondel Setup\n")) << text;
    // The hand-over replaces the shortcuts: no group, no desktop link and no events, although
    // StartmenuOpts has an entry.
    EXPECT_FALSE(fs::exists(UserMenu / "Ondel Test"));
    EXPECT_TRUE(Tree(Desktop).empty());
    EXPECT_TRUE(Events.empty());
}
