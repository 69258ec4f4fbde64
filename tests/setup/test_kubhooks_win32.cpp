// The other product's installer hooks under Wine, with fixture trees in a
// folder of the test's own and the registry values of earlier
// installations: the hooks' events called directly (the folder page of the
// real template, the earlier data, old uninstall entries, the delete offer
// at an uninstall) and SETUP::Install with AppName "KUB" driven page by
// page through the two added steps. Every box goes through the library's
// message-box seam, which records and answers it.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "boxrecorder.h"
#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/winseams.h"
#include "setup/kubhooks_win32.h"
#include "setup/setup.h"
#include "setup/setupcfg.h"
#include "setup/setupwizard_win32.h"

namespace fs = std::filesystem;
using namespace uidriver;

namespace {

// Runs the installer hooks against real folders, dialogs and registry keys. The KubHooks tests
// call a hook with an event number, or KubMigrate directly, after setting the gKub variables it
// works from. The KubInstall tests write a setup.cfg, start a STEPDRIVER and then enter
// SETUP::Install, which returns only when the driver has clicked its way to the end. Box answers
// are queued in Boxes before a call and the shown texts read after it. Registry keys and product
// globals are shared by the whole process, so loops reset them between rows, and two runs at once
// would disturb each other.
HMODULE SetupEnglish() {
    static HMODULE module = LoadLibraryA(SETUP_ENGLISH);
    return module;
}

// Reads the text straight from the language library, so the expected wording does not pass through
// the product's own text functions. An unknown id gives "", and a text is cut at 1023 characters.
std::string LanguageText(int id) {
    char text[1024] = "";
    LoadStringA(SetupEnglish(), id, text, sizeof(text));
    return text;
}

// Binary mode keeps "\n" a single byte, which the byte-for-byte comparisons of site.ini and the
// option files rely on. Parent folders are made on the way.
void WriteFile(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that is not there reads as "", the same as an empty one. Tests that must tell the two
// apart ask fs::exists as well.
std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// ---- registry of the test's own (raw system calls, not the product's) -----------------------

void SetValue(HKEY root, const std::string &key, const char *name, const std::string &value) {
    HKEY hkey;
    // A failing ASSERT leaves only this helper, not the test that called it; the test is marked as
    // failed and goes on without the value.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, key.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hkey, NULL));
    // The size includes the closing zero, as REG_SZ expects.
    RegSetValueExA(hkey, name, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(hkey);
}

// "" when missing; a DWORD as its decimal text with a "#" in front.
std::string GetValue(HKEY root, const std::string &key, const char *name) {
    HKEY hkey;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS)
        return "";
    char data[1024] = "";
    // One byte is held back from the query, so the zeroed buffer still ends in a zero when a value
    // was stored without one.
    DWORD size = sizeof(data) - 1, type = 0;
    LONG rc = RegQueryValueExA(hkey, name, NULL, &type, (BYTE *)data, &size);
    RegCloseKey(hkey);
    if (rc != ERROR_SUCCESS)
        return "";
    // The "#" keeps the types apart: a DWORD 1 reads "#1" and a string "1" reads "1", so a value
    // written with the wrong type fails the comparison.
    if (type == REG_DWORD)
        return "#" + std::to_string(*(DWORD *)data);
    return std::string(data, strnlen(data, size));
}

bool KeyExists(HKEY root, const std::string &key) {
    HKEY hkey;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hkey);
    return true;
}

const std::string kUser = "Software\\Arvex\\";
const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kExec = "Software\\ScriptVendor\\ScriptEngine\\ExecOptions";
// This is a macro because it is joined to neighbouring string literals, as in the text of
// setup.cfg; a std::string constant could not be used there.
#define TEST_INIKEY "KubHookTest"

// Whole subtrees are deleted, and the error for a key that does not exist is ignored. The
// uninstall entry under TEST_INIKEY is not in these lists, so a test that creates it has to remove
// it.
void ClearRegistry() {
    for (const char *key : {"KUB4", "KUB5", "KUB6", TEST_INIKEY})
        RegDeleteTreeA(HKEY_CURRENT_USER, (kUser + key).c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\" KUB_V3KEY);
    RegDeleteTreeA(HKEY_CURRENT_USER, kExec.c_str());
    for (const char *key : {"KUB", "KUB4", "KUB5", "KUB6"})
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, (kUninstall + key).c_str());
}

// Common ground of the tests: English resources, recorded message boxes, an empty folder as
// current directory, and registry and product state reset before and after. What SetUp replaces is
// kept in the Previous members and put back by TearDown.
class KubHooks : public GUITEST {
protected:
    BOXES Boxes;
    WINSEAMS::MESSAGEBOXFN PreviousBox = nullptr;
    void *PreviousModule = nullptr;
    fs::path Folder;
    char PreviousFolder[MAX_PATH] = "";

    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, SetupEnglish()) << SETUP_ENGLISH;
        PreviousModule = ARVEXAPP::GetResourceModule();
        ARVEXAPP::SetResourceModule(SetupEnglish());
        // The pointer is set before RecordBox is installed, and TearDown removes RecordBox before
        // it clears the pointer. In that order no box can reach the recorder function without a
        // recorder behind it.
        gBoxes = &Boxes;
        PreviousBox = WINSEAMS::SetMessageBox(RecordBox);
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name is part of the folder, so tests do not see each other's trees. What an
        // aborted run left behind is removed first.
        Folder = fs::temp_directory_path() / (std::string("kubhooks-") + info->name());
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        // The old current folder is saved before the change. KubInstall relies on the new one: it
        // puts setup.cfg and setup.fil there.
        GetCurrentDirectoryA(sizeof(PreviousFolder), PreviousFolder);
        SetCurrentDirectoryA(Folder.string().c_str());
        ClearRegistry();
        SETUP::ResetState();
        KUB::ResetState();
    }
    void TearDown() override {
        // Some tests pretend to run on another Windows version; this goes back to the real one for
        // whatever runs next in the process.
        OSYS::SetWindowsVersion(OSYS_WINDOWSVERSION_SYSTEM);
        ClearRegistry();
        // This has to come before the folder is removed, because Windows does not delete a
        // directory that is the current one of a process.
        SetCurrentDirectoryA(PreviousFolder);
        SETUP::ResetState();
        KUB::ResetState();
        std::error_code ec;
        // The form with an error code does not throw, so a file still in use cannot cut the rest
        // of the clean-up short.
        fs::remove_all(Folder, ec);
        WINSEAMS::SetMessageBox(PreviousBox);
        gBoxes = nullptr;
        ARVEXAPP::SetResourceModule(PreviousModule);
        GUITEST::TearDown();
    }

    std::string P(const fs::path &p) { return p.string(); }

    // The question 2950 as the user reads it for the folder.
    std::string TakeOver(const fs::path &folder) {
        // Recorded boxes read "caption|text", so the expectation is built the same way. The
        // replacement covers the two characters of "%s"; a language text without them would make
        // replace throw.
        std::string text = LanguageText(IDS_KUB_TAKEOVER);
        size_t at = text.find("%s");
        return LanguageText(IDS_SETUP_CAPTION) + "|" + text.replace(at, 2, folder.string());
    }

    // An earlier installation's user files: Options (with a sub-folder,
    // default.cfg and the palette), Script, Keys and the host list.
    void EarlierTree(const fs::path &s, bool hostlist) {
        // Three lines for three cases of the rewriting: a "Path" into the folder, which is to
        // change; a "Log", whose key is not looked for; and a "Path" into a folder that merely
        // begins with the same letters, such as "work4ex" beside "work4".
        WriteFile(s / "Options" / "default.cfg",
                  "Path=\"" + P(s) + "\\Script\"\nLog=\"" + P(s) + "\\x\"\nPath=\"" + P(s) + "ex\\other\"\n");
        WriteFile(s / "Options" / "Sub" / "deep.cfg", "deep");
        WriteFile(s / "Options" / "Palette.cfg", "palette");
        if (hostlist)
            WriteFile(s / "Options" / "KUBHOSTS.INI", "[a]\nscript=\"" + P(s) + "\\Script\\a.ks\"\n");
        // The two host lists name different scripts, Script\a.ks and b.ks, so the result of a
        // migration tells which of them it came from.
        WriteFile(s / "HOSTBOOK", "[b]\nscript=\"" + P(s) + "\\b.ks\"\n");
        WriteFile(s / "Script" / "a.ks", "script a");
        WriteFile(s / "Keys" / "id.key", "key");
    }
};

// The clicks are posted to this thread: the steps wait for their effect in
// the loop that runs them (ChooseRadio would wait without it).

// A frame with the folder page of the real template, its field holding folder.
struct FOLDERPAGE {
    SETUPDIALOGBOX Frame;
    HWND Page = NULL;
    explicit FOLDERPAGE(const std::string &folder) : Frame("Setup", "Go on?", 0, -1) {
        Frame.ShowPage(SETUP_IDD_DIRECTORY, 0, "Install folder", "");
        // Page stays NULL if the page could not be made; tests that depend on it check this before
        // they call the hook.
        Page = Frame.pSubDlg ? Frame.pSubDlg->hWnd : NULL;
        // Control 201 is the folder field, the place from which the hooks take the chosen folder.
        SetDlgItemTextA(Page, 201, folder.c_str());
    }
    // The page is closed while Frame still exists, since members are destroyed only after this
    // body has run.
    ~FOLDERPAGE() { Frame.ClosePage(); }
};

} // namespace

// ---- binding ------------------------------------------------------------------------------------

TEST_F(KubHooks, HookBoundByVersionAndUninstallKey) {
    // The same borders as in KUB::InstallGeneration, but here the result is the hook function
    // itself. Version 0.0, which is what a text without a number counts as, gives the generation-4
    // hook.
    struct CASE {
        double Version;
        NEWSPOOLPREPFN Hook;
    } cases[] = {{4.75, SETUP::NewSpoolprepKUB4}, {4.8, SETUP::NewSpoolprepKUB5}, {5.6, SETUP::NewSpoolprepKUB6},
                 {0.0, SETUP::NewSpoolprepKUB4}};
    for (const CASE &c : cases)
        EXPECT_EQ(c.Hook, SETUP::OtherProductHook(c.Version)) << c.Version;
    EXPECT_EQ(SETUP::NewSpoolprepKUB6, SETUP::OtherProductUninstallHook("kub6"));
    EXPECT_EQ(SETUP::NewSpoolprepKUB5, SETUP::OtherProductUninstallHook("KUB5"));
    EXPECT_EQ(nullptr, SETUP::OtherProductUninstallHook("KUB4")) << "generation 4 never uninstalls";
    EXPECT_EQ(nullptr, SETUP::OtherProductUninstallHook("Ondel"));

    // Every event answers 1, the unknown ones too.
    HWND frame = NULL;
    // The calls pass null windows and zero arguments, so these events must get along without
    // either. Events that do work, such as 1, 6, 8 and 11, are called with proper arguments in the
    // tests below.
    for (NEWSPOOLPREPFN hook : {SETUP::NewSpoolprepKUB4, SETUP::NewSpoolprepKUB5, SETUP::NewSpoolprepKUB6})
        for (int event : {2, 3, 4, 7, 12, 14, 99})
            EXPECT_EQ(1, hook(event, 0, frame, NULL, NULL, 0)) << event;
}

// ---- generation 4 -------------------------------------------------------------------------------

TEST_F(KubHooks, Generation4FolderQuestionAndCopy) {
    fs::path old = Folder / "old 50%d";   // a "%" in the folder is the folder's
    EarlierTree(old, true);
    // File names ignore case here, so "OPTIONS" is the "Options" folder that EarlierTree has made,
    // and "more" becomes a second sub-folder in it.
    WriteFile(old / "OPTIONS" / "more" / "x.cfg", "x");
    SetValue(HKEY_CURRENT_USER, kUser + "KUB4", "HomePath", P(old));
    HASH setupcfg;
    // Event 1 opens the run: it gets the language and the address of the settings and looks up the
    // earlier installation. The address itself is kept, not a copy, so setupcfg has to outlive the
    // later events.
    ASSERT_EQ(1, SETUP::NewSpoolprepKUB4(1, 7, NULL, NULL, NULL, (intptr_t)&setupcfg));
    EXPECT_EQ(P(old), std::string(gKubOldHome.Buffer));
    EXPECT_EQ(&setupcfg, gKubSetupCfg);
    EXPECT_EQ(7, gKubLanguage);

    fs::create_directories(Folder / "withkub");
    // The file is empty because only its presence counts: it marks the folder as already holding
    // an installation, and then no question is asked.
    WriteFile(Folder / "withkub" / "kub.exe", "");
    fs::create_directories(Folder / "withhostbook");
    WriteFile(Folder / "withhostbook" / "hostbook", "");
    // Code is the button that leaves the page, 149 for Next and 148 for Back. CopyOld is 1 only
    // after a question answered with Yes; rows without a question must bring the old 1 down to 0.
    struct CASE {
        std::string What, Chosen;
        int Code, Answer;
        bool Asked;
        int CopyOld;
    } cases[] = {
        {"a new folder, Yes", P(Folder / "new"), 149, IDYES, true, 1},
        {"a new folder, No", P(Folder / "new"), 149, IDNO, true, 0},
        {"asked on Back as well", P(Folder / "new"), 148, IDYES, true, 1},
        {"the earlier folder itself", P(old) + "\\", 149, IDYES, false, 0},
        {"the earlier folder in other case", P(Folder / "OLD 50%D"), 149, IDYES, false, 0},
        {"a folder with kub.exe", P(Folder / "withkub"), 149, IDYES, false, 0},
        {"a folder with hostbook", P(Folder / "withhostbook"), 149, IDYES, false, 0},
    };
    for (const CASE &c : cases) {
        FOLDERPAGE page(c.Chosen);
        ASSERT_TRUE(page.Page);
        Boxes.Shown.clear();
        // An answer is queued even for rows that expect no question, so an unexpected box is
        // answered and then shows up in the count.
        Boxes.Answers = {c.Answer};
        gKubCopyOld = 1;   // left over from an earlier visit of the page
        EXPECT_EQ(1, SETUP::NewSpoolprepKUB4(6, STEPDIR, page.Frame.hWnd, page.Page, NULL, c.Code));
        EXPECT_EQ(c.Asked ? 1u : 0u, Boxes.Shown.size()) << c.What;
        // The expectation above does not stop the test, so the list is checked again before its
        // first element is read.
        if (c.Asked && !Boxes.Shown.empty()) {
            EXPECT_EQ(TakeOver(old), Boxes.Shown[0]) << c.What;
        }
        EXPECT_EQ(c.CopyOld, gKubCopyOld) << c.What;
        // The folder is kept as typed, including the trailing backslash of the row that names the
        // earlier folder itself.
        EXPECT_EQ(c.Chosen, std::string(gKubNewHome.Buffer)) << c.What;
    }
    // An empty field changes nothing.
    {
        FOLDERPAGE page("");
        gKubCopyOld = 1;
        SETUP::NewSpoolprepKUB4(6, STEPDIR, page.Frame.hWnd, page.Page, NULL, 149);
        EXPECT_EQ(1, gKubCopyOld);
        // This is the folder of the last row above: with an empty field the hook leaves both
        // variables as they were.
        EXPECT_EQ(P(Folder / "withhostbook"), std::string(gKubNewHome.Buffer));
    }

    // Files copied, No: nothing copied, GlobalState set all the same.
    gKubNewHome = P(Folder / "new").c_str();
    gKubCopyOld = 0;
    // Event 8 comes after the files have been copied and acts on what the folder page decided,
    // gKubNewHome and gKubCopyOld.
    SETUP::NewSpoolprepKUB4(8, 0, NULL, NULL, NULL, 0);
    EXPECT_FALSE(fs::exists(Folder / "new" / "OPTIONS"));
    EXPECT_EQ("#0", GetValue(HKEY_CURRENT_USER, kExec, "GlobalState"));

    // Yes: OPTIONS and SCRIPT with their sub-folders and HOSTBOOK, overwriting.
    RegDeleteTreeA(HKEY_CURRENT_USER, kExec.c_str());
    // A file already in the target shows that the copy overwrites. GlobalState was deleted just
    // before, so the value found at the end must come from the second call.
    WriteFile(Folder / "new" / "HOSTBOOK", "stale");
    gKubCopyOld = 1;
    SETUP::NewSpoolprepKUB4(8, 0, NULL, NULL, NULL, 0);
    EXPECT_EQ("x", ReadFile(Folder / "new" / "OPTIONS" / "more" / "x.cfg"));
    EXPECT_EQ("deep", ReadFile(Folder / "new" / "OPTIONS" / "Sub" / "deep.cfg"));
    EXPECT_EQ("script a", ReadFile(Folder / "new" / "SCRIPT" / "a.ks"));
    // HOSTBOOK is compared with its source because it is copied unchanged: this generation does
    // not rewrite the folder references in it.
    EXPECT_EQ(ReadFile(old / "HOSTBOOK"), ReadFile(Folder / "new" / "HOSTBOOK"));
    EXPECT_FALSE(fs::exists(Folder / "new" / "Keys")) << "generation 4 takes OPTIONS, SCRIPT and HOSTBOOK only";
    EXPECT_EQ("#0", GetValue(HKEY_CURRENT_USER, kExec, "GlobalState"));
}

// ---- generations 5 and 6: the earlier installation ---------------------------------------------

TEST_F(KubHooks, EarlierInstallationSources) {
    // The generation-6 hook asks KUB5, then KUB4, then the older key, and the first with a home
    // folder wins. In the second row KUB5 has only %KUB%, so work folder and version stay empty
    // although KUB4 is there too. The version is "V4" only with a WorkPath; without one the home
    // folder serves as work folder and the version is empty.
    struct CASE {
        std::string What;
        std::vector<std::vector<std::string>> Values;   // key, name, value
        int Generation;
        std::string Home, Work, Version;
    } cases[] = {
        {"generation 5 with its files", {{"KUB5", "%KUB%", "C:\\K5"}, {"KUB5", "%KUBFILES%", "C:\\K5F"},
                                          {"KUB4", "HomePath", "C:\\K4"}}, 6, "C:\\K5", "C:\\K5F", "V5"},
        {"generation 5 without files", {{"KUB5", "%KUB%", "C:\\K5"}, {"KUB4", "HomePath", "C:\\K4"}}, 6,
         "C:\\K5", "", ""},
        {"generation 4 with WorkPath", {{"KUB4", "HomePath", "C:\\K4"}, {"KUB4", "WorkPath", "D:\\W4"}}, 6,
         "C:\\K4", "D:\\W4", "V4"},
        {"generation 4 without WorkPath", {{"KUB4", "HomePath", "C:\\K4"}}, 6, "C:\\K4", "C:\\K4", ""},
        {"generation 3", {{"V3", "HomePath", "C:\\K3"}}, 6, "C:\\K3", "", "V3"},
        {"none", {}, 6, "", "", ""},
        // The generation-5 hook: HomePath of KUB4 first, then %KUB% of KUB5; no work folder.
        {"5: KUB4 first", {{"KUB5", "%KUB%", "C:\\K5"}, {"KUB4", "HomePath", "C:\\K4"}, {"KUB4", "WorkPath", "D:\\W"}},
         5, "C:\\K4", "", ""},
        {"5: then KUB5", {{"KUB5", "%KUB%", "C:\\K5"}, {"KUB5", "%KUBFILES%", "C:\\F"}}, 5, "C:\\K5", "", ""},
    };
    for (const CASE &c : cases) {
        // Only the registry is cleared between rows, not the gKub variables. Event 1 therefore has
        // to overwrite old results with empty ones: the row "none" follows one that found C:\K3.
        ClearRegistry();
        // "V3" in a row stands for the older key directly under Software; the other names go below
        // Software\Arvex.
        for (const std::vector<std::string> &v : c.Values)
            SetValue(HKEY_CURRENT_USER, v[0] == "V3" ? "Software\\" KUB_V3KEY : kUser + v[0], v[1].c_str(), v[2]);
        HASH cfg;
        NEWSPOOLPREPFN hook = c.Generation == 6 ? SETUP::NewSpoolprepKUB6 : SETUP::NewSpoolprepKUB5;
        EXPECT_EQ(1, hook(1, 9, NULL, NULL, NULL, (intptr_t)&cfg));
        // A STRING may have a null buffer, from which a std::string must not be built, so null is
        // turned into "".
        EXPECT_EQ(c.Home, std::string(gKubOldHome.Buffer ? gKubOldHome.Buffer : "")) << c.What;
        EXPECT_EQ(c.Work, std::string(gKubOldWork.Buffer ? gKubOldWork.Buffer : "")) << c.What;
        EXPECT_EQ(c.Version, std::string(gKubOldVersion.Buffer ? gKubOldVersion.Buffer : "")) << c.What;
    }
}

TEST_F(KubHooks, CheckFolderKeepsTheUsersSiteIni) {
    fs::path target = Folder / "target";
    // First a new installation moves site.ini to site.ini.bak, unless such a backup exists; then
    // the folder is searched for signs of an installation. That is why the second row ends as an
    // update: its site.ini could not be moved and still counts. default.kfg is a sign for
    // generation 6 only. InstallType "1" means update here, so the file is left alone.
    struct CASE {
        std::string What;
        std::string InstallType;
        bool Backup;           // a site.ini.bak is there before
        std::vector<std::string> Files;
        int Generation;
        int Update;
        std::string SiteIni, SiteIniBak;   // contents after ("-": missing)
    } cases[] = {
        {"site.ini moved aside", "0", false, {}, 6, 0, "-", "mine"},
        {"an earlier backup is kept, so is site.ini", "0", true, {}, 6, 1, "mine", "older"},
        {"an update leaves it", "1", false, {}, 6, 1, "mine", "-"},
        {"hostbook", "0", false, {"hostbook"}, 6, 1, "-", "mine"},
        {"options\\default.kfg (6)", "0", false, {"options/default.kfg"}, 6, 1, "-", "mine"},
        {"options\\default.kfg (5)", "0", false, {"options/default.kfg"}, 5, 0, "-", "mine"},
        {"options\\default.kub", "0", false, {"options/default.kub"}, 5, 1, "-", "mine"},
        {"options\\default.cfg", "0", false, {"options/default.cfg"}, 6, 1, "-", "mine"},
    };
    for (const CASE &c : cases) {
        fs::remove_all(target);
        WriteFile(target / "site.ini", "mine");
        if (c.Backup)
            WriteFile(target / "site.ini.bak", "older");
        for (const std::string &f : c.Files)
            WriteFile(target / f, "");
        gInstallType = c.InstallType.c_str();
        // Neither 0 nor 1, so a hook that does not set the variable fails the row.
        gKubUpdate = -1;
        FOLDERPAGE page(P(target));
        NEWSPOOLPREPFN hook = c.Generation == 6 ? SETUP::NewSpoolprepKUB6 : SETUP::NewSpoolprepKUB5;
        hook(6, STEPDIR, page.Frame.hWnd, page.Page, NULL, 0);
        EXPECT_EQ(c.Update, gKubUpdate) << c.What;
        EXPECT_EQ(c.SiteIni, fs::exists(target / "site.ini") ? ReadFile(target / "site.ini") : "-") << c.What;
        EXPECT_EQ(c.SiteIniBak, fs::exists(target / "site.ini.bak") ? ReadFile(target / "site.ini.bak") : "-")
            << c.What;
    }
    // The current directory is Folder, not the target, so a rename with a bare file name would
    // have put the backup here.
    EXPECT_FALSE(fs::exists(Folder / "site.ini.bak")) << "nothing lands in setup's own folder";
}

// ---- migration ----------------------------------------------------------------------------------

TEST_F(KubHooks, MigrationFromGeneration4) {
    fs::path s = Folder / "work4", d = Folder / "files";
    EarlierTree(s, true);
    // The target already has a palette of its own. The expected content "palette", not "new
    // palette", then proves that the earlier file was copied over it before the renaming.
    WriteFile(d / "Options" / "Palette.cfg", "new palette");
    gKubGeneration = 6;
    // This folder is not created, so whatever arrives in the target can only have come from the
    // work folder.
    gKubOldHome = P(Folder / "home4").c_str();
    // The trailing backslash must be trimmed before references are compared; otherwise the folder
    // followed by another backslash would not be found in the files.
    gKubOldWork = (P(s) + "\\").c_str();
    gKubOldVersion = "V4";
    SETUP::KubMigrate(STRING(P(d).c_str()), 1);

    // The earlier files arrive twice: untouched in the backup folder, and in their normal places,
    // where names and references are then adapted.
    for (const char *name : {"Options", "Script", "Keys"})
        EXPECT_TRUE(fs::is_directory(d / "Previous Version Files (Backup)" / name)) << name;
    EXPECT_EQ("deep", ReadFile(d / "Previous Version Files (Backup)" / "Options" / "Sub" / "deep.cfg"));
    EXPECT_EQ("deep", ReadFile(d / "Options" / "Sub" / "deep.cfg"));
    EXPECT_EQ("script a", ReadFile(d / "Script" / "a.ks"));
    EXPECT_EQ("key", ReadFile(d / "Keys" / "id.key"));
    // The earlier palette ends up under two names, the new Palette.kubini and the old one with
    // ".old" added, and no longer under Palette.cfg.
    EXPECT_EQ("palette", ReadFile(d / "Options" / "Palette.kubini"));
    EXPECT_EQ("palette", ReadFile(d / "Options" / "Palette.cfg.old")) << "the copied palette moved aside";
    EXPECT_FALSE(fs::exists(d / "Options" / "Palette.cfg"));
    // The earlier folder's references, trimmed of its trailing "\", only where
    // the folder itself is named.
    EXPECT_EQ("Path=\"%KUBFILES%\\Script\"\nLog=\"" + P(s) + "\\x\"\nPath=\"" + P(s) + "ex\\other\"\n",
              ReadFile(d / "Options" / "default.cfg"));
    EXPECT_EQ("[a]\nscript=\"%KUBFILES%\\Script\\a.ks\"\n", ReadFile(d / "Options" / "KUBHOSTS.INI"));
    EXPECT_EQ("#0", GetValue(HKEY_CURRENT_USER, kExec, "GlobalState"));

    // Without a host list in Options: HOSTBOOK takes its place. Without
    // WorkPath the home folder is the source.
    fs::remove_all(d);
    fs::path home = Folder / "home only";
    EarlierTree(home, false);
    gKubOldHome = P(home).c_str();
    gKubOldWork = "";
    gKubOldVersion = "";
    SETUP::KubMigrate(STRING(P(d).c_str()), 1);
    EXPECT_EQ("[b]\nscript=\"%KUBFILES%\\b.ks\"\n", ReadFile(d / "Options" / "KUBHOSTS.INI"));

    // The user files inside the earlier folder, or that folder itself: nothing.
    for (const fs::path &inside : {home / "Userfiles", home}) {
        // A copy into the source folder would meet its own output, so nothing is copied for these
        // targets. The value is deleted first to show that GlobalState is written even then.
        RegDeleteTreeA(HKEY_CURRENT_USER, kExec.c_str());
        SETUP::KubMigrate(STRING(P(inside).c_str()), 1);
        EXPECT_FALSE(fs::exists(inside / "Previous Version Files (Backup)")) << inside;
        EXPECT_EQ("#0", GetValue(HKEY_CURRENT_USER, kExec, "GlobalState")) << inside;
    }
    // No copy wanted.
    fs::remove_all(d);
    // With 0 as second argument not even the target folder may be created.
    SETUP::KubMigrate(STRING(P(d).c_str()), 0);
    EXPECT_FALSE(fs::exists(d));
}

TEST_F(KubHooks, MigrationFromGeneration5) {
    fs::path o = Folder / "files5", d = Folder / "files6";
    // This tree mixes files that are to move with one of each ending the filter drops, some in
    // sub-folders and one in capitals, so the filter has to work at each depth and in either case.
    WriteFile(o / "options" / "default.cfg", "cfg");
    WriteFile(o / "options" / "palette.ini", "palette");
    WriteFile(o / "calls.LOG", "log");
    WriteFile(o / "help" / "kub.hlp", "help");
    WriteFile(o / "help" / "kub.gid", "gid");
    WriteFile(o / "a.acc", "acc");
    WriteFile(o / "b.khx", "khx");
    WriteFile(o / "Script" / "sub" / "s.ks", "s");
    gKubGeneration = 6;
    gKubOldHome = P(Folder / "home5").c_str();
    gKubOldWork = P(o).c_str();
    gKubOldVersion = "V5";
    SETUP::KubMigrate(STRING(P(d).c_str()), 1);
    // The filter applies to the backup as well as to the new user files, so both roots are checked
    // for the same files.
    for (const fs::path &root : {d, d / "KUB Files V5 Backup"}) {
        EXPECT_EQ("cfg", ReadFile(root / "options" / "default.cfg")) << root;
        EXPECT_EQ("s", ReadFile(root / "Script" / "sub" / "s.ks")) << root;
        for (const char *left : {"calls.LOG", "help/kub.hlp", "help/kub.gid", "a.acc", "b.khx"})
            EXPECT_FALSE(fs::exists(root / left)) << root << " " << left;
    }
    // The palette is renamed only in the files to be used; the backup keeps it as palette.ini.
    EXPECT_EQ("palette", ReadFile(d / "options" / "Palette.kubini"));
    EXPECT_FALSE(fs::exists(d / "options" / "palette.ini"));
    EXPECT_EQ("palette", ReadFile(d / "KUB Files V5 Backup" / "options" / "palette.ini"));
    EXPECT_EQ("#0", GetValue(HKEY_CURRENT_USER, kExec, "GlobalState"));
}

TEST_F(KubHooks, MigrationOfTheGeneration5Hook) {
    fs::path o = Folder / "kub4", d = Folder / "files";
    EarlierTree(o, true);
    // A second palette lies at the top of the earlier folder. Its own content shows that this one,
    // not the file in Options, becomes Palette.ini.
    WriteFile(o / "Palette.cfg", "top palette");
    gKubGeneration = 5;
    // This hook works from the home folder alone, so no work folder or version is set.
    gKubOldHome = P(o).c_str();
    SETUP::KubMigrate(STRING(P(d).c_str()), 1);
    // Here the backup stays with the earlier installation, as OptionsV4.bak beside its Options,
    // and not below the new user files.
    EXPECT_EQ("deep", ReadFile(o / "OptionsV4.bak" / "Sub" / "deep.cfg"));
    EXPECT_EQ("deep", ReadFile(d / "Options" / "Sub" / "deep.cfg"));
    EXPECT_EQ("script a", ReadFile(d / "Script" / "a.ks"));
    EXPECT_FALSE(fs::exists(d / "Keys"));
    EXPECT_EQ("top palette", ReadFile(d / "Options" / "Palette.ini"));
    EXPECT_EQ("Path=\"%KUBFILES%\\Script\"\nLog=\"" + P(o) + "\\x\"\nPath=\"" + P(o) + "ex\\other\"\n",
              ReadFile(d / "Options" / "default.cfg"));
    // The name differs from KUBHOSTS.INI only in case, so it opens the same file; its content
    // shows that the reference was rewritten.
    EXPECT_EQ("[a]\nscript=\"%KUBFILES%\\Script\\a.ks\"\n", ReadFile(d / "Options" / "KubHosts.ini"));
}

// ---- old uninstall entries ----------------------------------------------------------------------

TEST_F(KubHooks, OldEntriesAndTheirProgramGroup) {
    char programs[MAX_PATH] = "";
    // The real program menu of the user is needed, because a group is deleted only if it lies
    // inside that menu.
    ASSERT_EQ(S_OK, SHGetFolderPathA(NULL, CSIDL_PROGRAMS, NULL, 0, programs));
    fs::path group = fs::path(programs) / "KUB hook test group";
    fs::path elsewhere = Folder / "not a group";
    fs::path install = Folder / "install";
    // Three places for the noted group: below the program menu it is deleted, elsewhere it stays,
    // and the program menu itself must stay too although it is the noted folder.
    struct CASE {
        std::string What;
        fs::path Menu;
        bool GroupGoes;
    } cases[] = {{"a group in the program menu", group, true},
                 {"a folder elsewhere", elsewhere, false},
                 {"the program menu itself", fs::path(programs), false}};
    for (const CASE &c : cases) {
        ClearRegistry();
        KUB::ResetState();
        gKubGeneration = 6;
        gInstallDir = P(install).c_str();
        bool ownmenu = c.Menu == fs::path(programs);
        // No links are written when the menu itself is the case, since they would land among the
        // user's own entries.
        if (!ownmenu) {
            WriteFile(c.Menu / "KUB.lnk", "link");
            WriteFile(c.Menu / "Readme.url", "url");
        }
        // Entries match by install folder, in either case of letters: KUB names "INSTALL" and KUB5
        // "install", while KUB4 names another folder. Both matching entries have a start menu
        // value, so "C:\first" must give way to the one of KUB5. KUB6 matches as well, but it is
        // the key of this installation.
        SetValue(HKEY_LOCAL_MACHINE, kUninstall + "KUB", "UninstallPath", P(Folder / "INSTALL"));
        SetValue(HKEY_LOCAL_MACHINE, kUninstall + "KUB", "UninstallStartmenu", "C:\\first");
        SetValue(HKEY_LOCAL_MACHINE, kUninstall + "KUB4", "UninstallPath", P(Folder / "elsewhere"));
        SetValue(HKEY_LOCAL_MACHINE, kUninstall + "KUB4", "UninstallStartmenu", "C:\\second");
        SetValue(HKEY_LOCAL_MACHINE, kUninstall + "KUB5", "UninstallPath", P(install));
        SetValue(HKEY_LOCAL_MACHINE, kUninstall + "KUB5", "UninstallStartmenu", P(c.Menu));
        SetValue(HKEY_LOCAL_MACHINE, kUninstall + "KUB6", "UninstallPath", P(install));

        // Event 9 has to come first: it notes the group of the old entries in gKubOldMenu, which
        // is checked before event 10 runs. The folders are only compared as text, so the install
        // folder need not exist.
        SETUP::NewSpoolprepKUB6(9, 0, NULL, NULL, NULL, (intptr_t)&gProgramGroup);
        EXPECT_EQ(P(c.Menu), std::string(gKubOldMenu.Buffer)) << c.What << ": the last matching entry";
        SETUP::NewSpoolprepKUB6(10, 0, NULL, NULL, NULL, 0);
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + "KUB")) << c.What;
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + "KUB4")) << c.What << ": another folder";
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + "KUB5")) << c.What;
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + "KUB6")) << c.What << ": the own key stays";
        if (ownmenu) {
            EXPECT_TRUE(fs::is_directory(c.Menu)) << c.What;
        } else {
            // One check for the link and one for the folder: an emptied group that stayed behind
            // would fail as well.
            EXPECT_EQ(!c.GroupGoes, fs::exists(c.Menu / "KUB.lnk")) << c.What;
            EXPECT_EQ(!c.GroupGoes, fs::exists(c.Menu)) << c.What;
        }
        std::error_code ec;
        // The group lies outside the test's folder, so TearDown would not remove it. It is cleared
        // here after each row, whatever the outcome was.
        fs::remove_all(group, ec);
    }

    // The generation-5 hook looks at KUB and KUB4 only.
    ClearRegistry();
    // For this generation KUB5 is the own key, so its entry is neither noted nor deleted even
    // though its folder matches.
    KUB::ResetState();
    gKubGeneration = 5;
    SetValue(HKEY_LOCAL_MACHINE, kUninstall + "KUB5", "UninstallPath", P(install));
    SetValue(HKEY_LOCAL_MACHINE, kUninstall + "KUB5", "UninstallStartmenu", P(group));
    SETUP::NewSpoolprepKUB5(9, 0, NULL, NULL, NULL, 0);
    SETUP::NewSpoolprepKUB5(10, 0, NULL, NULL, NULL, 0);
    EXPECT_TRUE(gKubOldMenu.IsEmpty());
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + "KUB5"));
}

// ---- the delete offer at an uninstall ------------------------------------------------------------

TEST_F(KubHooks, DeleteOfferAtTheUninstall) {
    fs::path files = Folder / "KUB6 Files";
    fs::path other = Folder / "Documents";
    // The title is the uninstall's own text.
    STRING title = SETUP::Text(IDS_KUB_UNINSTALLCAPTION);
    std::string offer = std::string(title.Buffer) + "|" + LanguageText(IDS_KUB_DELETEFILES1) +
                        LanguageText(IDS_KUB_DELETEFILES2);
    // 8 and 4 are the lengths of "$PROGRAM" and "$DIR". The replacement is done on the caption and
    // the two joined texts together.
    offer.replace(offer.find("$PROGRAM"), 8, "KUB");
    offer.replace(offer.find("$DIR"), 4, P(files));
    // Choice 0 removes the installed files only and asks nothing; 1 and 2 stand for everything and
    // lead to the question. Even then the folder must exist, have KUB in its name and be stored
    // under the key of the hook's own generation.
    struct CASE {
        std::string What;
        NEWSPOOLPREPFN Hook;
        const char *Key;
        fs::path Value;
        int Choice, Answer;
        bool Asked, Deleted;
    } cases[] = {
        {"installed files only", SETUP::NewSpoolprepKUB6, "KUB6", files, 0, IDYES, false, false},
        {"everything, No", SETUP::NewSpoolprepKUB6, "KUB6", files, 1, IDNO, true, false},
        {"everything, Yes", SETUP::NewSpoolprepKUB6, "KUB6", files, 2, IDYES, true, true},
        {"a folder without KUB in its name", SETUP::NewSpoolprepKUB6, "KUB6", other, 1, IDYES, false, false},
        {"generation 5 reads its own key", SETUP::NewSpoolprepKUB5, "KUB5", files, 1, IDYES, true, true},
        {"generation 5, the other's key", SETUP::NewSpoolprepKUB5, "KUB6", files, 1, IDYES, false, false},
        {"a folder that is not there", SETUP::NewSpoolprepKUB6, "KUB6", Folder / "KUB gone", 1, IDYES, false, false},
    };
    for (const CASE &c : cases) {
        ClearRegistry();
        // The files are written anew for each row, because a row answered with Yes has deleted
        // them.
        WriteFile(files / "Options" / "default.cfg", "x");
        WriteFile(other / "letter.txt", "x");
        SetValue(HKEY_CURRENT_USER, kUser + c.Key, "%KUBFILES%", P(c.Value));
        Boxes.Shown.clear();
        Boxes.Answers = {c.Answer};
        EXPECT_EQ(1, c.Hook(11, 0, (void *)NULL, NULL, NULL, c.Choice));
        // The count must be right before the text is compared, since the comparison reads the
        // first recorded box.
        ASSERT_EQ(c.Asked ? 1u : 0u, Boxes.Shown.size()) << c.What;
        if (c.Asked) {
            EXPECT_EQ(offer, Boxes.Shown[0]) << c.What;
        }
        EXPECT_EQ(c.Deleted, !fs::exists(files / "Options" / "default.cfg")) << c.What;
        // Checked after each row: this folder must survive even when the registry names it as the
        // user files and Yes is queued.
        EXPECT_TRUE(fs::exists(other / "letter.txt")) << c.What;
    }
}

// ---- the installation with the two added steps ---------------------------------------------------

namespace {

// Looked up again at each use, because the window does not exist before SETUP::Install has made
// it; the wizard runs on this same thread.
HWND SetupFrame() { return FindDialogOfThread(GetCurrentThreadId(), NULL); }
// "#32770" is the window class of dialogs. The current page is a dialog placed as a child inside
// the frame.
HWND PageOf(HWND frame) { return frame ? FindWindowExA(frame, NULL, "#32770", NULL) : NULL; }

// The title is captured by value, because the condition is polled long after this call has
// returned. During a change of pages the frame may have no page yet, so window, page and title
// must all be right before a step goes on.
std::function<bool()> PageTitled(const std::string &title) {
    return [title] {
        HWND frame = SetupFrame();
        return frame && IsWindowVisible(frame) && PageOf(frame) && ControlText(frame, SETUP_IDC_TITLE) == title;
    };
}

// The way out when an awaited page does not come, and the last step of the test that cancels. Ten
// No answers are queued for boxes that may follow. The click is posted, so this function returns
// before the dialog deals with it; the button's handle goes along as in a real click.
void CancelWizard() {
    if (gBoxes)
        gBoxes->Answers.assign(10, IDNO);
    HWND frame = SetupFrame();
    if (frame)
        PostMessageA(frame, WM_COMMAND, IDCANCEL, (LPARAM)GetDlgItem(frame, IDCANCEL));
}

void Next() { Click(SetupFrame(), SETUP_IDC_NEXT); }

// Adds what a full installation needs: a target folder, a setup.cfg and a small archive. Both
// library pointers are cleared, so that the built-in hook for the version is the one that runs.
class KubInstall : public KubHooks {
protected:
    fs::path Target;
    void SetUp() override {
        KubHooks::SetUp();
        Target = Folder / "target";
        fs::create_directories(Target);
        // Set after the base class has reset the product's state; tests that reset it again in a
        // loop repeat these two lines.
        gpSpoolprep = NULL;
        gpNewSpoolprep = NULL;   // a hook library without NewSpoolprep
    }
    // setup.cfg of the other product; a backslash is written "\\".
    void Cfg(const std::string &extra, const char *version = "6.00") {
        std::string target = P(Target);
        std::string escaped;
        // In setup.cfg a backslash is an escape character, so C:\a has to be written as C:\\a.
        for (char ch : target)
            escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        // The settings for type, licence and start menu let those steps pass without a page, so
        // the folder page is the first one a test meets. Version 6.00 selects generation 6, and
        // text in extra is added at the end.
        WriteFile(Folder / "setup.cfg", std::string("AppName=KUB\nAppVersion=") + version +
                                            "\nIniKey=" TEST_INIKEY "\nInstallPath=KUB\nNoFinalPopup=1\n"
                                            "InstallType=1\nInstallSkipInstallType=1\nInstallLicenseAgree=1\n"
                                            "InstallSkipLicense=1\n"
                                            // The shortcut step passes without a page and makes
                                            // no program group (it has its own test).
                                            "StartmenuName=KUB Hook Test\nInstallProgramGroup=3\n"
                                            "InstallSkipStartMenu=1\nInstallDirectory=" +
                                            escaped + "\nNoCopyComplete=1\n" + extra);
        // The copy step extracts an archive of one empty file and a folder.
        fs::copy_file(fs::path(COPY_ARCHIVES) / "empty.fil", Folder / "setup.fil",
                      fs::copy_options::overwrite_existing);
    }
};

} // namespace

TEST_F(KubInstall, BothStepsShownWithTheEarlierData) {
    // An earlier generation-4 installation with its own work folder.
    fs::path home = Folder / "KUB4", work = Folder / "KUB4 work";
    // The home folder gets only an empty Options. Files that turn up later must therefore come
    // from the work folder.
    fs::create_directories(home / "Options");
    EarlierTree(work, true);
    SetValue(HKEY_CURRENT_USER, kUser + "KUB4", "HomePath", P(home));
    SetValue(HKEY_CURRENT_USER, kUser + "KUB4", "WorkPath", P(work));
    // A leftover value that the installation has to remove; it is looked for again at the end.
    SetValue(HKEY_CURRENT_USER, kUser + TEST_INIKEY, "UserConfigFolder", "C:\\old");
    fs::path custom = Folder / "my KUB files";
    // 3 is the version the radio test below uses for XP. With it the folder inside the
    // installation, radio 402, stays available.
    OSYS::SetWindowsVersion(3);
    Cfg("");
    // One answer for one expected box, the take-over question asked on leaving the folder page.
    Boxes.Answers = {IDYES};
    std::string note, usage, radios, insidetext, firsttext, before, after;
    // The driver gets its way out here. Until waits for a condition and Then acts once. The steps
    // hold references to the local strings above, which is sound because Install returns before
    // those go out of scope.
    STEPDRIVER s(CancelWizard);
    s.Until("folder", PageTitled(LanguageText(2902)))
        .Then("note", [&] { note = ControlText(PageOf(SetupFrame()), 202); })
        .Then("Next", Next)
        .Until("usage", PageTitled(LanguageText(IDS_KUB_USAGETITLE)))
        .Then("usage page", [&] {
            HWND page = PageOf(SetupFrame());
            // One text holds the whole state: an "x" behind the chosen radio, then the list's
            // selected index and its count. "2/3" is the third of three entries, as the index
            // starts at 0.
            for (int id : {401, 402, 403, 404, 405})
                usage += std::to_string(id) + (CheckState(page, id) ? "x " : "- ");
            usage += std::to_string(SendDlgItemMessageA(page, 501, CB_GETCURSEL, 0, 0)) + "/" +
                     std::to_string(SendDlgItemMessageA(page, 501, CB_GETCOUNT, 0, 0));
            SaveScreenshot(SetupFrame(), "kub-usage");
        })
        .Then("type 4", [] { Click(PageOf(SetupFrame()), 404); })
        .Until("type 4 chosen", [] { return CheckState(PageOf(SetupFrame()), 404) == BST_CHECKED; })
        .Then("first modules", [] { SendDlgItemMessageA(PageOf(SetupFrame()), 501, CB_SETCURSEL, 0, 0); })
        .Then("Next", Next)
        .Until("user files", PageTitled(LanguageText(IDS_KUB_DATAFOLDERTITLE)))
        .Then("user files page", [&] {
            HWND page = PageOf(SetupFrame());
            firsttext = ControlText(page, 401);
            insidetext = ControlText(page, 402);
            // Each radio gets two letters, "x" or "-" for chosen and "e" or "d" for enabled, so
            // "403-d" is neither chosen nor available.
            for (int id : {401, 402, 403, 404, 405})
                radios += std::to_string(id) + (CheckState(page, id) ? "x" : "-") +
                          (ControlEnabled(page, id) ? "e " : "d ");
            // Controls 201 and 101 belong to the own folder and are disabled until its radio is
            // chosen; the step "read" takes the same two again afterwards.
            before = std::string(ControlEnabled(page, 201) ? "201e " : "201d ") +
                     (ControlEnabled(page, 101) ? "101e" : "101d");
            SaveScreenshot(SetupFrame(), "kub-userfiles");
        })
        .Then("own folder", [] { Click(PageOf(SetupFrame()), 404); })
        .Until("own folder chosen", [] { return CheckState(PageOf(SetupFrame()), 404) == BST_CHECKED; })
        .Then("read", [&] {
            HWND page = PageOf(SetupFrame());
            after = std::string(ControlEnabled(page, 201) ? "201e " : "201d ") +
                    (ControlEnabled(page, 101) ? "101e" : "101d");
        })
        .Then("type it", [&] { SetControlText(PageOf(SetupFrame()), 201, P(custom)); })
        .Then("Next", Next)
        .Until("finish", PageTitled(LanguageText(2918)))
        .Then("Finish", [] { Click(SetupFrame(), IDCANCEL); });
    // The driver has to start before Install, because Install runs the dialogs in its own loop and
    // comes back only when they are closed.
    s.Start();
    SETUP::Install();
    // False if a step was still waiting when the installation ended, for instance because a page
    // did not appear.
    EXPECT_TRUE(s.Finished());

    EXPECT_EQ(LanguageText(IDS_KUB_NOTE6), note);
    EXPECT_EQ("401- 402- 403- 404- 405x 2/3", usage) << "type 5 and the third modules at first";
    EXPECT_NE(std::string::npos, firsttext.find("KUB6 Files")) << firsttext;
    // The placeholder in the radio's text must have been replaced by the real folder.
    EXPECT_EQ(std::string::npos, firsttext.find("$(PATH)")) << firsttext;
    EXPECT_NE(std::string::npos, insidetext.find(" (" + P(Target) + "\\Userfiles)")) << insidetext;
    EXPECT_EQ("401xe 402-e 403-d 404-e 405-e ", radios) << "all users only for an all-users group";
    EXPECT_EQ("201d 101d", before);
    EXPECT_EQ("201e 101e", after);

    ASSERT_EQ(1u, Boxes.Shown.size());
    // The question names the home folder, although the data that is taken over comes from the work
    // folder.
    EXPECT_EQ(TakeOver(home), Boxes.Shown[0]);
    // Type 4 with list index 0 gives the codes "210" and "110", which appear here filled up to
    // eight digits each.
    EXPECT_EQ("UserFilesFolder=\"" + P(custom) + "\"\nCreatedBySetup=yes\nSetupProfile=\"4\"\n"
              "SetupModules=\"21000000.11000000\"",
              ReadFile(Target / "site.ini"));
    EXPECT_EQ(P(custom), GetValue(HKEY_LOCAL_MACHINE, kUninstall + "KUB6", "%KUBFILES%"));
    EXPECT_EQ("#1", GetValue(HKEY_CURRENT_USER, kUser + "KUB6", "SetupForceWorkdir"));
    EXPECT_EQ("", GetValue(HKEY_CURRENT_USER, kUser + TEST_INIKEY, "UserConfigFolder"));
    EXPECT_EQ("key", ReadFile(custom / "Keys" / "id.key")) << "the earlier data taken over";
    EXPECT_EQ("#0", GetValue(HKEY_CURRENT_USER, kExec, "GlobalState"));
}

TEST_F(KubInstall, StepsPassedOverWithPresets) {
    // Known only by HomePath: the note, but no offer.
    fs::path home = Folder / "KUB4";
    // The tree is complete, but HomePath alone leaves gKubOldVersion empty, as
    // EarlierInstallationSources shows. So the files are there and still not offered.
    EarlierTree(home, true);
    SetValue(HKEY_CURRENT_USER, kUser + "KUB4", "HomePath", P(home));
    fs::path custom = Folder / "preset files";
    std::string escaped;
    for (char ch : P(custom))
        escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    // The module setting counts from 1: InstallKubUsageTypeMisc=3 means the third entry, which is
    // choice 2 in KUB::UsageCodes and gives "212" and "112".
    Cfg("InstallSkipKubUsageType=1\nInstallKubUsageType=4\nInstallKubUsageTypeMisc=3\n"
        "InstallSkipKubDataFolder=1\nInstallKubDataFolderType=4\nInstallKubCustomDirectory=" +
        escaped + "\n");
    // The product as the helper that reports how it was started.
    fs::copy_file(fs::path(ONDEL_ARGV_HELPER), Target / "kub.exe");
    fs::path report = Folder / "started.txt";
    // The started program inherits this variable and learns from it where to write its report.
    SetEnvironmentVariableA("ONDEL_ARGV_HELPER_OUT", P(report).c_str());
    std::string note;
    STEPDRIVER s(CancelWizard);
    // No step waits for either of the added pages. If one appeared nonetheless, the driver would
    // not reach the finish page.
    s.Until("folder", PageTitled(LanguageText(2902)))
        .Then("note", [&] { note = ControlText(PageOf(SetupFrame()), 202); })
        .Then("Next", Next)
        .Until("finish", PageTitled(LanguageText(2918)))
        .Then("Finish", [] { Click(SetupFrame(), IDCANCEL); });
    s.Start();
    SETUP::Install();
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(LanguageText(IDS_KUB_NOTE6), note);
    EXPECT_TRUE(Boxes.Shown.empty()) << "no offer without WorkPath";
    EXPECT_EQ("UserFilesFolder=\"" + P(custom) + "\"\nCreatedBySetup=yes\nSetupProfile=\"4\"\n"
              "SetupModules=\"21200000.11200000\"",
              ReadFile(Target / "site.ini"));
    EXPECT_TRUE(fs::is_directory(custom)) << "the user-files folder is made";
    // The folder is made for the user files, but nothing from the earlier installation is copied
    // into it.
    EXPECT_FALSE(fs::exists(custom / "Keys"));
    EXPECT_EQ("#2", GetValue(HKEY_CURRENT_USER, kUser + "KUB6", "SetupForceWorkdir"));

    // The finished installation started kub.exe in the install folder (it
    // runs on its own: its report is awaited).
    for (int i = 0; i < 400 && !fs::exists(report); i++)
        Sleep(50);
    // The loop above waits up to 400 times 50 ms, which is 20 seconds. The variable is then
    // removed, so programs started by later tests do not inherit it.
    SetEnvironmentVariableA("ONDEL_ARGV_HELPER_OUT", NULL);
    // If the report did not come, this is "" and both searches below fail.
    std::string started = ReadFile(report);
    EXPECT_NE(std::string::npos, started.find("cwd=" + P(Target))) << started;
    EXPECT_NE(std::string::npos, started.find("kub.exe")) << started;
}

TEST_F(KubInstall, UpdatePassesBothStepsOver) {
    // A folder that already holds an installation is treated as an update even if a new
    // installation was chosen, as the hostbook row shows. The short file is written only where no
    // site.ini exists; when one is kept, SetupForceWorkdir is not set either.
    struct CASE {
        std::string What;
        const char *InstallType;    // setup.cfg's radio: 1 new, 3 update
        const char *Marker;         // a file in the folder before ("": none)
        std::string SiteIni, Force;
    } cases[] = {
        {"an update writes the short file", "3", "", "UserFilesFolder=\"%KUB%\"\nSetupManaged=yes\n", "#1"},
        {"an update keeps an existing site.ini", "3", "site.ini", "kept", ""},
        {"a new installation into a folder holding one", "1", "hostbook",
         "UserFilesFolder=\"%KUB%\"\nSetupManaged=yes\n", "#1"},
    };
    for (const CASE &c : cases) {
        // SetUp runs once per test, not per row, so the loop does its resets itself.
        ClearRegistry();
        KUB::ResetState();
        SETUP::ResetState();
        gpSpoolprep = NULL;
        gpNewSpoolprep = NULL;
        Boxes.Shown.clear();
        // The target is made anew, as the site.ini of the row before would otherwise be taken for
        // an existing one.
        fs::remove_all(Target);
        fs::create_directories(Target);
        if (*c.Marker)
            WriteFile(Target / c.Marker, "kept");
        // The earlier version's uninstall entry in the same folder.
        SetValue(HKEY_LOCAL_MACHINE, kUninstall + TEST_INIKEY, "UninstallPath", P(Target));
        // An older version registered for this same folder is what an update installation builds
        // on.
        SetValue(HKEY_LOCAL_MACHINE, kUninstall + TEST_INIKEY, "DisplayVersion", "5.90");
        Cfg("");
        std::string cfg = ReadFile(Folder / "setup.cfg");
        // "InstallType=1" is 13 characters long. The first place found is the setting itself,
        // since "InstallSkipInstallType=1" contains the same text only further down.
        cfg.replace(cfg.find("InstallType=1"), 13, std::string("InstallType=") + c.InstallType);
        WriteFile(Folder / "setup.cfg", cfg);
        std::vector<std::string> titles;
        STEPDRIVER s(CancelWizard);
        s.Until("folder", PageTitled(LanguageText(2902)))
            .Then("Next", Next)
            .Until("finish", PageTitled(LanguageText(2918)))
            .Then("Finish", [] { Click(SetupFrame(), IDCANCEL); });
        s.Start();
        SETUP::Install();
        EXPECT_TRUE(s.Finished()) << c.What;
        EXPECT_EQ(c.SiteIni, ReadFile(Target / "site.ini")) << c.What;
        EXPECT_EQ(c.Force, GetValue(HKEY_CURRENT_USER, kUser + "KUB6", "SetupForceWorkdir")) << c.What;
        EXPECT_TRUE(Boxes.Shown.empty()) << c.What;
        // ClearRegistry does not cover this uninstall entry, and left behind it would look like an
        // earlier installation to the next run.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, (kUninstall + TEST_INIKEY).c_str());
    }
}

TEST_F(KubInstall, HookLibraryOfItsOwnWins) {
    // The list is static because the function pointer below takes only a lambda without captures.
    // It keeps its content between runs in one process and so is emptied first.
    static std::vector<int> events;
    events.clear();
    // Assigned after SetUp, which cleared the pointer, and before Install; the version in
    // setup.cfg would otherwise select the generation-6 hook.
    gpNewSpoolprep = [](int event, int, void *, void *, void *, intptr_t) -> int {
        events.push_back(event);
        return 1;
    };
    Cfg("", "6.00");
    STEPDRIVER s(CancelWizard);
    // The built-in steps are not added in this case: the finish page follows the folder page
    // directly, without presets that skip them.
    s.Until("folder", PageTitled(LanguageText(2902)))
        .Then("Next", Next)
        .Until("finish", PageTitled(LanguageText(2918)))
        .Then("Finish", [] { Click(SetupFrame(), IDCANCEL); });
    s.Start();
    SETUP::Install();
    EXPECT_TRUE(s.Finished());
    EXPECT_FALSE(fs::exists(Target / "site.ini")) << "no built-in hook ran";
    // This guards the next line, as front must not be called on an empty list.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(0, events.front());
}

TEST_F(KubInstall, UserFilesPageRadiosByGenerationAndSystem) {
    // In generation 6 radio 403 is the all-users folder, enabled only for an all-users group, and
    // 402, inside the installation, is disabled on Vista. In generation 5 the all-users radio is
    // 404, and the one inside the installation, 403, stays enabled on Vista.
    struct CASE {
        std::string What;
        const char *Version;
        int WindowsVersion;
        const char *AllUsers;
        std::string Radios;     // enabled (e) or disabled (d), 401 to 405
        const char *Files;      // in radio 401's text
        int InsideRadio;        // the radio with the install folder in its text
        int CustomRadio;        // the radio that enables the own folder
    } cases[] = {
        {"6 on Vista, all-users group", "6.00", 5, "1", "401e 402d 403e 404e 405e ", "KUB6 Files", 402, 404},
        {"6 on XP, own group", "6.00", 3, "0", "401e 402e 403d 404e 405e ", "KUB6 Files", 402, 404},
        {"5 on Vista, all-users group", "5.00", 5, "1", "401e 402e 403d 404e 405e ", "KUB Files", 403, 405},
        {"5 on XP, own group", "5.00", 3, "0", "401e 402e 403e 404d 405e ", "KUB Files", 403, 405},
    };
    for (const CASE &c : cases) {
        ClearRegistry();
        KUB::ResetState();
        SETUP::ResetState();
        gpSpoolprep = NULL;
        gpNewSpoolprep = NULL;
        // Set after the resets so that it lasts into Install; the shortcut step itself is passed
        // over by the settings in Cfg.
        gAllUsers = c.AllUsers;   // the shortcut step made the group so
        OSYS::SetWindowsVersion(c.WindowsVersion);
        Boxes.Shown.clear();
        Cfg("", c.Version);
        std::string radios, first, inside, custom;
        // Next is clicked on the usage page without a change, so the defaults apply; only the page
        // for the user files matters here.
        STEPDRIVER s(CancelWizard);
        s.Until("folder", PageTitled(LanguageText(2902)))
            .Then("Next", Next)
            .Until("usage", PageTitled(LanguageText(IDS_KUB_USAGETITLE)))
            .Then("Next", Next)
            .Until("user files", PageTitled(LanguageText(IDS_KUB_DATAFOLDERTITLE)))
            .Then("read", [&] {
                HWND page = PageOf(SetupFrame());
                for (int id : {401, 402, 403, 404, 405})
                    radios += std::to_string(id) + (ControlEnabled(page, id) ? "e " : "d ");
                first = ControlText(page, 401);
                inside = ControlText(page, c.InsideRadio);
            })
            .Then("own folder", [&] { Click(PageOf(SetupFrame()), c.CustomRadio); })
            .Until("own folder chosen", [&] { return CheckState(PageOf(SetupFrame()), c.CustomRadio) == BST_CHECKED; })
            .Then("read", [&] { custom = ControlEnabled(PageOf(SetupFrame()), 201) ? "field on" : "field off"; })
            .Then("cancel", CancelWizard);
        s.Start();
        SETUP::Install();
        // Cancelling is the last step of the list here, so a driver that has finished also means
        // that the page was reached and read.
        EXPECT_TRUE(s.Finished()) << c.What;
        EXPECT_EQ(c.Radios, radios) << c.What;
        EXPECT_NE(std::string::npos, first.find(c.Files)) << c.What << ": " << first;
        EXPECT_NE(std::string::npos, inside.find("\\Userfiles)")) << c.What << ": " << inside;
        EXPECT_EQ("field on", custom) << c.What;
        // Passing the usage page writes nothing yet, so a run cancelled on the next page leaves no
        // site.ini behind.
        EXPECT_FALSE(fs::exists(Target / "site.ini")) << c.What << ": cancelled on the page";
    }
}
