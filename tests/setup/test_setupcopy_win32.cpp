// The installation's copy step as real windows: the wizard frame runs a
// step before it, the copy step on page 2004 and a last step, with the
// English setup module as the resource module. The archives come from
// python's zipfile (make_copy_archives.py) with python's own listing of
// their members; the service program is the stand-in servicestub.exe
// copied in as service.exe; the hook's events are recorded by functions of
// this test; the boxes are the system's, found and answered with the UI
// driver. The bar's positions and the status texts are recorded by a
// window hook on this thread (the worker's window calls arrive here).
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "setup/setup.h"
#include "setup/setupcfg.h"
#include "setup/setupcopy.h"
#include "setup/setupwizard_win32.h"

namespace fs = std::filesystem;
using namespace uidriver;

namespace {

#define TEST_INIKEY "OndelCopyTest"
#define TEST_UNINSTALLKEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" TEST_INIKEY

HMODULE SetupEnglish() {
    static HMODULE module = LoadLibraryA(SETUP_ENGLISH);
    return module;
}

std::string LanguageText(int id) {
    char text[1024] = "";
    LoadStringA(SetupEnglish(), id, text, sizeof(text));
    return text;
}

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void WriteFile(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const fs::path &path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Removes a tree, read-only files too.
void RemoveTree(const fs::path &root) {
    std::error_code ec;
    if (fs::exists(root, ec))
        for (auto &e : fs::recursive_directory_iterator(root, ec))
            SetFileAttributesA(e.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(root, ec);
}

// A HASH file's value: every backslash doubled.
std::string Escaped(const std::string &text) { return Replaced(text, "\\", "\\\\"); }

// python's listing of an archive: (size, name) in archive order.
std::vector<std::pair<long long, std::string>> Listing(const char *archive) {
    std::vector<std::pair<long long, std::string>> members;
    for (const std::string &line : Lines(fs::path(COPY_ARCHIVES) / (std::string(archive) + ".list"))) {
        size_t tab = line.find('\t');
        members.emplace_back(std::stoll(line.substr(0, tab)), line.substr(tab + 1));
    }
    return members;
}

// The bar's positions as bytes give them: after each member its share of
// all bytes, 100 for an archive without bytes.
std::vector<int> PositionsByBytes(const char *archive) {
    auto members = Listing(archive);
    long long total = 0, done = 0;
    for (auto &m : members)
        total += m.first;
    std::vector<int> positions;
    for (auto &m : members) {
        done += m.first;
        positions.push_back(total > 0 ? (int)(done * 100 / total) : 100);
    }
    return positions;
}

// ---- registry ---------------------------------------------------------------------------------

// Every value of a key: name -> "REG_SZ:<text>" (other types by number).
std::map<std::string, std::string> KeyValues(HKEY root, const char *key) {
    std::map<std::string, std::string> values;
    HKEY hkey;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &hkey) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; i++) {
        char name[256], data[4096];
        DWORD namelen = sizeof(name), datalen = sizeof(data) - 1, type = 0;
        if (RegEnumValueA(hkey, i, name, &namelen, NULL, &type, (BYTE *)data, &datalen) != ERROR_SUCCESS)
            break;
        data[datalen] = 0;
        std::string text(data, datalen);
        // A REG_SZ holds its terminating zero.
        bool terminated = !text.empty() && text.back() == 0;
        if (terminated)
            text.pop_back();
        values[name] = (type == REG_SZ ? std::string("REG_SZ") + (terminated ? "" : "(unterminated)")
                                       : "type " + std::to_string(type)) +
                       ":" + text;
    }
    RegCloseKey(hkey);
    return values;
}

bool KeyExists(HKEY root, const char *key) {
    HKEY hkey;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &hkey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hkey);
    return true;
}

const char *TestClasses[] = {".ondcopy1", ".ondcopy2", ".ondcopy3", "OndelCopyTest.Doc", "OndelCopyTest.Null",
                             "OndelCopyTest.Bad"};

void RemoveTestKeys() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, TEST_UNINSTALLKEY);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, TEST_UNINSTALLKEY);
    for (const char *key : TestClasses) {
        RegDeleteTreeA(HKEY_CLASSES_ROOT, key);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
    }
}

// ---- what the step did --------------------------------------------------------------------------

std::mutex gLock;
std::vector<std::string> gEvents;    // hook events and step ends
std::vector<int> gPositions;         // PBM_SETPOS of the bar
std::vector<std::string> gStatus;    // texts set into the page's status 201
fs::path gServiceLog;                // the stand-in service's log (event 8 writes there too)
fs::path gInstall;
bool gCloseAtStart = false;          // event 7 tries to close the frame
HWND gFrame = NULL;
HANDLE gWorker = NULL;               // the worker thread (from event 7)

std::string Buttons();

void AddEvent(const std::string &e) {
    std::lock_guard<std::mutex> lock(gLock);
    gEvents.push_back(e);
}

std::vector<std::string> EventsStarting(const std::string &prefix) {
    std::lock_guard<std::mutex> lock(gLock);
    std::vector<std::string> found;
    for (const std::string &e : gEvents)
        if (e.rfind(prefix, 0) == 0)
            found.push_back(e);
    return found;
}

std::string ClassOf(HWND hwnd) {
    char name[64] = "";
    GetClassNameA(hwnd, name, sizeof(name));
    return name;
}

int SPOOLPREPAPI RecordNewSpoolprep(int event, int value, void *frame, void *window, void *pointer, intptr_t last) {
    (void)pointer;
    if (event == 7 || event == 8) {
        AddEvent("new " + std::to_string(event) + " " + std::to_string(value) + " " + std::to_string((long long)last) +
                 (frame == gFrame ? "" : " (not the frame)") +
                 (ClassOf((HWND)window) == PROGRESS_CLASSA ? "" : " (not the bar)"));
    } else {
        AddEvent("new " + std::to_string(event) + " step " + std::to_string(value) + " " +
                 std::to_string((long long)last));
    }
    if (event == 7) {
        AddEvent("buttons " + Buttons());
        gWorker = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
        if (gCloseAtStart) {
            // From the worker, while it runs: each would end the page at once.
            SendMessageA(gFrame, WM_CLOSE, 0, 0);
            SendMessageA(gFrame, WM_SYSCOMMAND, SC_CLOSE, 0);
            SendMessageA(gFrame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(gFrame, IDCANCEL));
            AddEvent(std::string("closed ") + (IsWindow(gFrame) ? "frame stays" : "frame gone"));
        }
    }
    return 1;
}

int SPOOLPREPAPI RecordSpoolprep(int event, const char *argument) {
    AddEvent("spoolprep " + std::to_string(event) + " " + (argument ? argument : ""));
    if (event == 8 && !gServiceLog.empty()) {
        // What is in place when the hook hears of the installation.
        std::ofstream log(gServiceLog, std::ios::binary | std::ios::app);
        log << "spoolprep 8 files=" << fs::exists(gInstall / "probe.txt")
            << " copied=" << fs::exists(gInstall / "extra" / "copied.txt")
            << " types=" << KeyExists(HKEY_CLASSES_ROOT, "OndelCopyTest.Doc")
            << " entry=" << KeyExists(HKEY_LOCAL_MACHINE, TEST_UNINSTALLKEY) << "\n";
    }
    return 1;
}

LRESULT CALLBACK RecordCalls(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const CWPSTRUCT *m = (const CWPSTRUCT *)lparam;
        if (m->message == PBM_SETPOS && ClassOf(m->hwnd) == PROGRESS_CLASSA) {
            std::lock_guard<std::mutex> lock(gLock);
            gPositions.push_back((int)m->wParam);
        } else if (m->message == WM_SETTEXT && GetDlgCtrlID(m->hwnd) == SETUP_IDC_COPYSTATUS &&
                   ClassOf(m->hwnd) == "Static") {
            std::lock_guard<std::mutex> lock(gLock);
            gStatus.push_back(m->lParam ? (const char *)m->lParam : "");
        }
    }
    return CallNextHookEx(NULL, code, wparam, lparam);
}

// ---- the steps around the copy ----------------------------------------------------------------

std::deque<int> gBeforeCodes;   // the codes of the step before the copy (149 when none is left)
std::vector<std::string> gVisits;

int BeforeStep(SETUPDIALOGBOX *, DATADIALOGPAGE *) {
    gVisits.push_back("before");
    if (gBeforeCodes.empty())
        return SETUPSTEP_NEXT;
    int code = gBeforeCodes.front();
    gBeforeCodes.pop_front();
    return code;
}

int LastStep(SETUPDIALOGBOX *, DATADIALOGPAGE *) {
    gVisits.push_back("last");
    return SETUPSTEP_CANCEL;
}

std::string Joined(const std::vector<std::string> &parts) {
    std::string all;
    for (const std::string &p : parts)
        all += (all.empty() ? "" : " ") + p;
    return all;
}

// A box of this process other than the frame: its title and message.
struct FINDBOX {
    BOX *Box;
    bool Found;
};
BOOL CALLBACK FindBoxWindow(HWND hwnd, LPARAM lparam) {
    FINDBOX *find = (FINDBOX *)lparam;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != GetCurrentProcessId() || hwnd == gFrame || !IsWindowVisible(hwnd) || ClassOf(hwnd) != "#32770")
        return TRUE;
    HWND text = GetDlgItem(hwnd, 0xFFFF);
    if (!text)
        return TRUE;
    find->Box->Hwnd = hwnd;
    find->Box->Title = WindowTextOf(hwnd);
    find->Box->Text = WindowTextOf(text);
    find->Found = true;
    return FALSE;
}
bool FindQuestion(BOX *box) {
    FINDBOX find{box, false};
    EnumWindows(FindBoxWindow, (LPARAM)&find);
    return find.Found;
}
bool BoxGone(const BOX &box) { return !IsWindow(box.Hwnd) || !IsWindowVisible(box.Hwnd); }

HWND CopyPage() { return gFrame ? FindWindowExA(gFrame, NULL, "#32770", NULL) : NULL; }
bool StatusIs(int id) { return CopyPage() && ControlText(CopyPage(), SETUP_IDC_COPYSTATUS) == LanguageText(id); }
bool WorkerEnded() { return gWorker && WaitForSingleObject(gWorker, 0) == WAIT_OBJECT_0; }

std::string Buttons() {
    std::string s;
    for (auto b : {std::make_pair(SETUP_IDC_BACK, "back"), std::make_pair(SETUP_IDC_NEXT, "next"),
                   std::make_pair(IDCANCEL, "cancel")})
        s += std::string(s.empty() ? "" : ", ") + b.second + (ControlEnabled(gFrame, b.first) ? " on" : " off");
    return s;
}

class SetupCopy : public GUITEST {
protected:
    fs::path Root, Medium;
    char PreviousFolder[MAX_PATH] = "";
    void *PreviousModule = nullptr;
    HHOOK Hook = NULL;

    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, SetupEnglish()) << SETUP_ENGLISH;
        PreviousModule = ARVEXAPP::GetResourceModule();
        ARVEXAPP::SetResourceModule(SetupEnglish());
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Root = fs::temp_directory_path() / (std::string("setupcopy-") + info->name());
        RemoveTree(Root);
        Medium = Root / "medium";
        // A folder with blanks, as under Program Files.
        gInstall = Root / "Program Files" / "Ondel Copy";
        fs::create_directories(Medium);
        fs::create_directories(gInstall);
        GetCurrentDirectoryA(sizeof(PreviousFolder), PreviousFolder);
        SetCurrentDirectoryA(Medium.string().c_str());
        SETUP::ResetState();
        gInstallDir = STRING(gInstall.string().c_str());
        gpSpoolprep = RecordSpoolprep;
        gpNewSpoolprep = RecordNewSpoolprep;
        RemoveTestKeys();
        gEvents.clear();
        gPositions.clear();
        gStatus.clear();
        gVisits.clear();
        gBeforeCodes.clear();
        gServiceLog = gInstall / "servicestub.log";
        gCloseAtStart = false;
        gWorker = NULL;
        Hook = SetWindowsHookExA(WH_CALLWNDPROC, RecordCalls, NULL, GetCurrentThreadId());
        ASSERT_TRUE(Hook);
    }
    void TearDown() override {
        if (Hook)
            UnhookWindowsHookEx(Hook);
        if (gWorker)
            CloseHandle(gWorker);
        gWorker = NULL;
        OSYS::SetWindowsVersion(OSYS_WINDOWSVERSION_SYSTEM);
        RemoveTestKeys();
        SetCurrentDirectoryA(PreviousFolder);
        SETUP::ResetState();
        RemoveTree(Root);
        ARVEXAPP::SetResourceModule(PreviousModule);
        GUITEST::TearDown();
    }

    // setup.cfg of the medium: the product and the case's keys.
    void Cfg(const std::string &extra) {
        WriteFile(Medium / "setup.cfg", "AppName=Ondel\nAppVersion=6.42c\nIniKey=" TEST_INIKEY
                                        "\nStartmenuName=Ondel Copy Test\nUninstallIcon=Ondel.exe\n" +
                                            extra);
    }
    void Archive(const char *name, const char *as) { fs::copy_file(fs::path(COPY_ARCHIVES) / name, Medium / as); }
    void ServiceBefore() { fs::copy_file(SERVICESTUB_EXE, gInstall / "service.exe"); }

    // The frame with a step before the copy, the copy and a last step; the
    // driver's stop cancels. The frame's result.
    int RunCopy(STEPDRIVER &driver) {
        EXPECT_TRUE(SETUP::LoadSetupCfg(gSetupCfg));
        SETUPDIALOGBOX frame("Ondel Setup", "Go on?", 0, -1);
        EXPECT_TRUE(frame.hWnd);
        gFrame = frame.hWnd;
        frame.pNewSpoolprep = RecordNewSpoolprep;
        SETUPSTEP steps[SETUP_INSTALLSTEPS];
        for (int i = 0; i < SETUP_INSTALLSTEPS; i++)
            steps[i] = SETUPSTEP{0, 0, 0, 0, 0, NULL, 0};
        steps[0] = SETUPSTEP{STEPDIR, 2902, 2903, SETUP_IDD_DIRECTORY, 0, BeforeStep, 0};
        steps[1] = SETUPSTEP{STEPCOPY, 2906, 2907, SETUP_IDD_COPY, 0, SETUP::CopyStep, 0};
        steps[2] = SETUPSTEP{STEPFINISH, 2918, 2919, SETUP_IDD_FINISH, 0, LastStep, 0};
        steps[SETUP_INSTALLSTEPS - 1] = SETUPSTEP{STEPEND, 0, 0, 0, 0, NULL, 0};
        driver.Start();
        int result = frame.Run(steps, STEPFINISH);
        EXPECT_TRUE(driver.Finished());
        EXPECT_EQ((WINDOWHOOK)&SETUPDIALOGBOX::ColorHook, frame.Hook) << "the frame's own hook is back";
        gFrame = NULL;
        return result;
    }

    // The watchdog's way out: a question left open ends the setup, the page
    // ends as if Next was pressed.
    static void Stop() {
        BOX box;
        if (FindQuestion(&box))
            Click(box.Hwnd, IDNO);
        if (gFrame)
            PostMessageA(gFrame, WM_COMMAND, MAKEWPARAM(SETUP_IDC_NEXT, BN_CLICKED), 0);
    }
};

// The copy's end steps of the driver when the page waits for Next.
void ClickNextWhenDone(STEPDRIVER &s) {
    s.Until("copy complete", [] { return StatusIs(IDS_SETUP_COPYDONE) && ControlEnabled(gFrame, SETUP_IDC_NEXT); })
        .Then("Next", [] { Click(gFrame, SETUP_IDC_NEXT); });
}

} // namespace

// A new installation over a running service: stop, extraction of both
// archives, the extra files, the file types, the uninstall entry, event 8
// and the restart, in this order, with everything they wrote compared.
TEST_F(SetupCopy, WholeCopyInOrder) {
    Archive("main.fil", "setup.fil");
    Archive("custom.fil", "custom.fil");
    ServiceBefore();
    // The user's settings, protected from setup.fil; custom.fil replaces them.
    WriteFile(gInstall / "ondel.cfg", "Version=6.00\r\nMine=1\r\n");
    // An extra file whose earlier copy and source are read-only.
    WriteFile(Medium / "extra" / "copied.txt", "the new extra file\r\n");
    WriteFile(gInstall / "extra" / "copied.txt", "old");
    SetFileAttributesA((gInstall / "extra" / "copied.txt").string().c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA((Medium / "extra" / "copied.txt").string().c_str(), FILE_ATTRIBUTE_READONLY);
    // An absolute entry names its own source.
    WriteFile(Medium / "self.txt", "stays whole\r\n");
    Cfg("ProtectedFiles=ondel.cfg\n"
        "CopyToDest=extra\\\\copied.txt||" +
        Escaped((Medium / "self.txt").string()) +
        "\n"
        "FileTypes=  .ondcopy1;OndelCopyTest.Doc=Ondel test document;Ondel.exe /view %1;Ondel.exe,1;{textedit} "
        "|\t.ondcopy2;OndelCopyTest.Null=Null document;{null};icons\\\\null.ico;|"
        ".ondcopy3;OndelCopyTest.Bad=No icon;Ondel.exe;;\n"
        "AddToFirewall=Ondel.exe\nUninstallEmail=feedback@example.invalid;mail.example.invalid\n");

    std::string buttons, defaultid, focus;
    int bar = -1;
    STEPDRIVER s(Stop);
    s.Until("copy complete", [] { return StatusIs(IDS_SETUP_COPYDONE) && ControlEnabled(gFrame, SETUP_IDC_NEXT); })
        .Until("worker ended", WorkerEnded)
        .Then("the page", [&] {
            buttons = Buttons();
            defaultid = std::to_string(LOWORD(SendMessageA(gFrame, DM_GETDEFID, 0, 0)));
            HWND f = GetFocus();
            focus = std::to_string(f ? GetDlgCtrlID(f) : 0);
            bar = (int)SendMessageA(GetDlgItem(CopyPage(), SETUP_IDC_COPYPROGRESS), PBM_GETPOS, 0, 0);
            SaveScreenshot(gFrame, "copy-complete");
        })
        .Then("Next", [] { Click(gFrame, SETUP_IDC_NEXT); });
    EXPECT_EQ(1, RunCopy(s));
    EXPECT_EQ("before last", Joined(gVisits));
    EXPECT_EQ((std::vector<std::string>{"buttons back off, next off, cancel off"}), EventsStarting("buttons"))
        << "while the worker runs";
    EXPECT_EQ("back off, next on, cancel on", buttons);
    EXPECT_EQ("149", defaultid);
    EXPECT_EQ("149", focus);
    EXPECT_EQ(100, bar);

    std::string title = "title=" SETUP_SERVICETITLE;
    EXPECT_EQ((std::vector<std::string>{"/STOP " + title + " probe=0", "spoolprep 8 files=1 copied=1 types=1 entry=1",
                                        "/START " + title + " probe=1"}),
              Lines(gServiceLog));
    std::string dir = gInstall.string();
    EXPECT_EQ((std::vector<std::string>{"new 7 0 0"}), EventsStarting("new 7"));
    EXPECT_EQ((std::vector<std::string>{"new 8 0 0"}), EventsStarting("new 8"));
    EXPECT_EQ((std::vector<std::string>{"spoolprep 8 " + dir}), EventsStarting("spoolprep"));
    EXPECT_EQ((std::vector<std::string>{"new 6 step 3 149", "new 6 step 4 149", "new 6 step 7 0"}),
              EventsStarting("new 6"));

    // The files: custom.fil after setup.fil, unprotected; dummy.tmp only made its folder.
    EXPECT_EQ("Version=6.42\r\nCustom=1\r\n", ReadFile(gInstall / "ondel.cfg"));
    EXPECT_EQ("new readme\r\n", ReadFile(gInstall / "readme.txt"));
    EXPECT_EQ("from the custom archive\r\n", ReadFile(gInstall / "extra" / "custom.txt"));
    EXPECT_TRUE(fs::is_directory(gInstall / "empty"));
    EXPECT_TRUE(fs::is_empty(gInstall / "empty"));
    for (auto &m : Listing("main")) {
        if (m.second != "empty/dummy.tmp" && m.second != "ondel.cfg") {
            EXPECT_EQ((uintmax_t)m.first, fs::file_size(gInstall / m.second)) << m.second;
        }
    }
    EXPECT_EQ("the new extra file\r\n", ReadFile(gInstall / "extra" / "copied.txt"));
    DWORD attributes = GetFileAttributesA((gInstall / "extra" / "copied.txt").string().c_str());
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY) << "read-only cleared after the copy";
    EXPECT_EQ("stays whole\r\n", ReadFile(Medium / "self.txt"));

    // The bar by bytes of setup.fil only, then 100.
    std::vector<int> expected = PositionsByBytes("main");
    expected.push_back(100);
    EXPECT_EQ(expected, gPositions);
    EXPECT_EQ((std::vector<std::string>{LanguageText(IDS_SETUP_COPYING), LanguageText(IDS_SETUP_COPYDONE)}), gStatus);

    // File types: the entry without an icon is skipped; commands quoted.
    std::string base = dir + "\\";
    std::map<std::pair<std::string, std::string>, std::string> types = {
        {{".ondcopy1", ""}, "REG_SZ:OndelCopyTest.Doc"},
        {{"OndelCopyTest.Doc", ""}, "REG_SZ:Ondel test document"},
        {{"OndelCopyTest.Doc\\DefaultIcon", ""}, "REG_SZ:" + base + "Ondel.exe,1"},
        {{"OndelCopyTest.Doc\\Shell\\open\\command", ""}, "REG_SZ:\"" + base + "Ondel.exe\" /view %1"},
        {{"OndelCopyTest.Doc\\Shell\\edit\\command", ""}, "REG_SZ:notepad \"%1\""},
        {{".ondcopy2", ""}, "REG_SZ:OndelCopyTest.Null"},
        {{"OndelCopyTest.Null", ""}, "REG_SZ:Null document"},
        {{"OndelCopyTest.Null\\DefaultIcon", ""}, "REG_SZ:" + base + "icons\\null.ico"},
    };
    for (auto &t : types)
        EXPECT_EQ(t.second, KeyValues(HKEY_CLASSES_ROOT, t.first.first.c_str())[t.first.second]) << t.first.first;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "OndelCopyTest.Null\\Shell")) << "{null}: no open command";
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ".ondcopy3"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "OndelCopyTest.Bad"));

    // The uninstall entry: exactly these values, every one a text.
    std::string files;
    for (const char *archive : {"main", "custom"})
        for (auto &m : Listing(archive))
            if (m.second != "empty/dummy.tmp")
                files += (files.empty() ? "" : "|") + m.second;
    std::map<std::string, std::string> entry = {
        {"DisplayName", "REG_SZ:Ondel Copy Test"},
        {"DisplayVersion", "REG_SZ:6.42c"},
        {"DisplayIcon", "REG_SZ:" + dir + "\\Ondel.exe"},
        {"Publisher", "REG_SZ:Arvex"},
        {"URLInfoAbout", "REG_SZ:https://www.arvex.example/ondel/"},
        {"AppName", "REG_SZ:Ondel"},
        {"Version", "REG_SZ:6.42c"},
        {"UninstallString", "REG_SZ:\"" + dir + "\\Setup.exe\" -remove \"" TEST_INIKEY "\""},
        {"UninstallFiles", "REG_SZ:" + files},
        {"UninstallPath", "REG_SZ:" + dir},
        {"UninstallRootClasses", "REG_SZ:.ondcopy1|OndelCopyTest.Doc|.ondcopy2|OndelCopyTest.Null"},
        {"UninstallProtect", "REG_SZ:ondel.cfg"},
        {"UninstallFirewall", "REG_SZ:Ondel.exe"},
        {"UninstallEmail", "REG_SZ:feedback@example.invalid;mail.example.invalid"},
    };
    EXPECT_EQ(entry, KeyValues(HKEY_LOCAL_MACHINE, TEST_UNINSTALLKEY));
}

// When the service is stopped and started, and when not.
TEST_F(SetupCopy, ServiceOnlyWhenItWasThereAndStopped) {
    struct CASE {
        const char *What;
        bool Before;
        const char *StopCode;   // servicestub.STOP, NULL for 0
        int Windows;            // -1: the system's
        const char *Archive;
        std::vector<std::string> Log;
    } cases[] = {
        {"the stop fails: no start", true, "7", -1, "main.fil", {"/STOP title=" SETUP_SERVICETITLE " probe=0"}},
        {"service.exe only came with the archive", false, NULL, -1, "service.fil", {}},
        {"Windows 9x has no service", true, NULL, 0, "main.fil", {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.What);
        std::error_code ec;
        fs::remove_all(gInstall, ec);
        fs::create_directories(gInstall);
        fs::remove(Medium / "setup.fil", ec);
        Archive(c.Archive, "setup.fil");
        if (c.Before)
            ServiceBefore();
        if (c.StopCode)
            WriteFile(gInstall / "servicestub.STOP", c.StopCode);
        OSYS::SetWindowsVersion(c.Windows < 0 ? OSYS_WINDOWSVERSION_SYSTEM : c.Windows);
        gServiceLog.clear();   // the hook writes nothing there here
        Cfg("NoCopyComplete=1\n");
        gEvents.clear();
        STEPDRIVER s(Stop);   // the page moves on by itself
        EXPECT_EQ(1, RunCopy(s));
        EXPECT_EQ(c.Log, Lines(gInstall / "servicestub.log"));
        EXPECT_TRUE(fs::exists(gInstall / "service.exe"));
        EXPECT_EQ(1u, EventsStarting("spoolprep 8").size()) << "the copy itself went on";
    }
}

// A member that cannot be written (its destination held open without
// sharing) asks; Yes tries again, No abandons: Back and Cancel only, no
// automatic Next even when asked for one, nothing after the member. Back
// and Next again run the copy from the start.
TEST_F(SetupCopy, LockedMemberAsksRetryOrAbandon) {
    Archive("main.fil", "setup.fil");
    Cfg("InstallSkipCopyComplete=1\n");
    HANDLE lock = INVALID_HANDLE_VALUE;
    auto Lock = [&lock](const char *name) {
        WriteFile(gInstall / name, "in use");
        lock = CreateFileA((gInstall / name).string().c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    };
    auto Unlock = [&lock] {
        if (lock != INVALID_HANDLE_VALUE)
            CloseHandle(lock);
        lock = INVALID_HANDLE_VALUE;
    };
    Lock("data\\list.txt");
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    std::vector<std::string> boxes;
    std::string abandoned, extractedbefore, extractedafter;
    bool entrybefore = true;
    BOX box;
    gBeforeCodes = {SETUPSTEP_NEXT, SETUPSTEP_NEXT};
    STEPDRIVER s(Stop, 30000);
    s.Until("question", [&] { return FindQuestion(&box); })
        .Then("No", [&] {
            boxes.push_back(box.Title + "|" + box.Text);
            Click(box.Hwnd, IDNO);
        })
        .Until("answered", [&] { return BoxGone(box); })
        .Until("worker ended", WorkerEnded)
        .Then("abandoned", [&] {
            abandoned = Buttons();
            extractedbefore = fs::exists(gInstall / "Ondel.exe") ? "Ondel.exe" : "";
            extractedafter = fs::exists(gInstall / "probe.txt") ? "probe.txt" : "";
            entrybefore = KeyExists(HKEY_LOCAL_MACHINE, TEST_UNINSTALLKEY);
            SaveScreenshot(gFrame, "copy-abandoned");
            CloseHandle(gWorker);
            gWorker = NULL;
            // The second run: a member later in the archive is held open.
            Unlock();
            Lock("readme.txt");
        })
        .Then("Back", [] { Click(gFrame, SETUP_IDC_BACK); })
        .Until("question again", [&] { return FindQuestion(&box); })
        .Then("Yes once the file is free", [&] {
            boxes.push_back(box.Title + "|" + box.Text);
            Unlock();
            Click(box.Hwnd, IDYES);
        });
    EXPECT_EQ(1, RunCopy(s));
    Unlock();
    std::string question = Replaced(LanguageText(IDS_SETUP_EXTRACTFAIL), "$PROGRAM", "Ondel");
    EXPECT_EQ((std::vector<std::string>{"Ondel Setup|" + Replaced(question, "$FILE", "data/list.txt"),
                                        "Ondel Setup|" + Replaced(question, "$FILE", "readme.txt")}),
              boxes);
    EXPECT_EQ("back on, next off, cancel on", abandoned);
    EXPECT_EQ("Ondel.exe", extractedbefore);
    EXPECT_EQ("", extractedafter) << "nothing after the abandoned member";
    EXPECT_FALSE(entrybefore) << "no uninstall entry after an abandoned copy";
    // Back from the abandoned copy, the copy again, then on by itself.
    EXPECT_EQ("before before last", Joined(gVisits));
    EXPECT_EQ((std::vector<std::string>{"new 6 step 4 148", "new 6 step 4 149"}), EventsStarting("new 6 step 4"));
    EXPECT_EQ(1u, EventsStarting("spoolprep 8").size());
    EXPECT_EQ("new readme\r\n", ReadFile(gInstall / "readme.txt"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, TEST_UNINSTALLKEY));
}

// An archive that cannot be listed is a failed extraction of all of it.
TEST_F(SetupCopy, UnreadableArchiveAsks) {
    Archive("broken.fil", "setup.fil");
    Cfg("NoCopyComplete=1\n");
    std::string text, abandoned;
    BOX box;
    STEPDRIVER s(Stop);
    s.Until("question", [&] { return FindQuestion(&box); })
        .Then("No", [&] {
            text = box.Title + "|" + box.Text;
            Click(box.Hwnd, IDNO);
        })
        .Until("answered", [&] { return BoxGone(box); })
        .Until("worker ended", WorkerEnded)
        .Then("abandoned", [&] { abandoned = Buttons(); })
        .Then("Cancel", [] { Click(gFrame, IDCANCEL); })
        .Until("cancel question", [&] { return FindQuestion(&box); })
        .Then("end the setup", [&] { Click(box.Hwnd, IDNO); });
    EXPECT_EQ(0, RunCopy(s));
    EXPECT_EQ("Ondel Setup|" +
                  Replaced(Replaced(LanguageText(IDS_SETUP_EXTRACTFAIL), "$PROGRAM", "Ondel"), "$FILE", "setup.fil"),
              text);
    EXPECT_EQ("back on, next off, cancel on", abandoned);
    EXPECT_TRUE(EventsStarting("spoolprep 8").empty());
    EXPECT_TRUE(fs::is_empty(gInstall));
}

// How the page ends, with the frame's close tried while the worker runs
// (from the worker, so it arrives while the page runs for certain): the
// close is ignored, the completion text shows unless NoCopyComplete, and
// the page moves on by itself with either key.
TEST_F(SetupCopy, CompletionAndCloseDuringTheWorker) {
    Archive("main.fil", "setup.fil");
    struct CASE {
        const char *Keys;
        bool Auto;
        bool CompleteText;
    } cases[] = {
        {"", false, true},
        {"NoCopyComplete=1\n", true, false},
        {"InstallSkipCopyComplete=1\n", true, true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Keys);
        Cfg(c.Keys);
        gEvents.clear();
        gStatus.clear();
        gVisits.clear();
        gCloseAtStart = true;
        STEPDRIVER s(Stop);
        if (!c.Auto)
            ClickNextWhenDone(s);
        EXPECT_EQ(1, RunCopy(s));
        EXPECT_EQ((std::vector<std::string>{"closed frame stays"}), EventsStarting("closed"));
        EXPECT_EQ((std::vector<std::string>{"new 6 step 4 149"}), EventsStarting("new 6 step 4"));
        EXPECT_EQ("before last", Joined(gVisits));
        std::vector<std::string> status = {LanguageText(IDS_SETUP_COPYING)};
        if (c.CompleteText)
            status.push_back(LanguageText(IDS_SETUP_COPYDONE));
        EXPECT_EQ(status, gStatus);
    }
}

// The bar by uncompressed bytes: a 30 MB archive of very different member
// sizes, and one of only empty members (100 without dividing by 0).
TEST_F(SetupCopy, BarFollowsBytes) {
    for (const char *archive : {"big", "empty"}) {
        SCOPED_TRACE(archive);
        std::error_code ec;
        fs::remove(Medium / "setup.fil", ec);
        Archive((std::string(archive) + ".fil").c_str(), "setup.fil");
        Cfg("NoCopyComplete=1\n");
        gPositions.clear();
        gEvents.clear();
        STEPDRIVER s(Stop, 60000);   // the page moves on by itself
        EXPECT_EQ(1, RunCopy(s));
        std::vector<int> expected = PositionsByBytes(archive);
        expected.push_back(100);
        EXPECT_EQ(expected, gPositions);
    }
    // The positions by bytes are not those by count (20 MB come first).
    std::vector<int> big = PositionsByBytes("big");
    EXPECT_GE(big.front(), 60);
    EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));
    EXPECT_EQ(100, big.back());
    EXPECT_FALSE(fs::exists(gInstall / "empty" / "dummy.tmp"));
    EXPECT_TRUE(fs::exists(gInstall / "nothing.txt"));
}
