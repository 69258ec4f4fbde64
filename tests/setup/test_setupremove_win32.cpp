// The uninstall under Wine.
//
// In this process, its wizard over a fixture installation of the test's own
// (files, program group, desktop shortcut, file types, Run value, the
// program's keys, a data folder, the uninstall entry and the stand-in
// service program tests/peers/removestub), with recording hook functions
// and the library's message-box seam answering: the feedback page, the
// remove options and the removal worker, page by page.
//
// As whole programs, setup.exe's two stages in an install folder of the
// test's own with a TEMP folder of the test's own: the copy to TEMP and the
// second stage started there, the second uninstall that quits silently,
// the local uninstall without a second language module, the missing entry,
// the deletion of the TEMP copies at the next restart. Their boxes and
// frames are read and answered from outside (uidriver.h).
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "boxrecorder.h"
#include "fakefirewallregistration.h"
#include "guitest.h"
#include "testfiles.h"
#include "testprogram.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/winseams.h"
#include "setup/setup.h"
#include "setup/setupremove.h"
#include "setup/setupremove_win32.h"

namespace fs = std::filesystem;
using namespace uidriver;

namespace {

#define TEST_KEY "OndelRemoveTest"
#define TEST_ENTRY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" TEST_KEY
#define TEST_RUNKEY "Software\\Microsoft\\Windows\\CurrentVersion\\Run"

HMODULE SetupEnglish() {
    static HMODULE module = LoadLibraryA(SETUP_ENGLISH);
    return module;
}

std::string LanguageText(int id) {
    char text[1024] = "";
    LoadStringA(SetupEnglish(), id, text, sizeof(text));
    return text;
}

// Writes the file, its folders first.
void Put(const fs::path &path, const std::string &data) {
    fs::create_directories(path.parent_path());
    WriteFile(path, data);
}

std::string Win(const char *path) {
    std::string p(path);
    for (char &c : p)
        if (c == '/')
            c = '\\';
    return p;
}

// ---- registry ----------------------------------------------------------------------------------

void SetValue(HKEY root, const std::string &key, const char *name, const std::string &value) {
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, key.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL)) << key;
    RegSetValueExA(k, name, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(k);
}

bool KeyExists(HKEY root, const std::string &key) {
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

bool ValueExists(HKEY root, const std::string &key, const char *name) {
    return RegGetValueA(root, key.c_str(), name, RRF_RT_ANY, NULL, NULL, NULL) == ERROR_SUCCESS;
}

std::string ShellFolderValue(const char *name) {
    char buffer[1024] = "";
    DWORD size = sizeof(buffer);
    RegGetValueA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", name,
                 RRF_RT_REG_SZ, NULL, buffer, &size);
    return buffer;
}

// The files marked for deletion at the next restart, lower case, without "\??\".
std::vector<std::string> PendingDeletions() {
    std::vector<std::string> out;
    std::vector<char> data(1 << 20);
    DWORD size = (DWORD)data.size();
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                     "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, NULL, data.data(), &size) != ERROR_SUCCESS)
        return out;
    // Pairs of names: the file, then its new name (empty: deleted).
    std::vector<std::string> names;
    for (size_t i = 0; i < size && data[i];) {
        std::string name(&data[i]);
        names.push_back(name);
        i += name.size() + 1;
        if (i < size && !data[i]) {   // an empty second name
            names.push_back("");
            i++;
        }
    }
    for (size_t i = 0; i + 1 < names.size(); i += 2) {
        if (!names[i + 1].empty())
            continue;
        std::string n = names[i];
        if (n.rfind("\\??\\", 0) == 0)
            n = n.substr(4);
        std::transform(n.begin(), n.end(), n.begin(), ::tolower);
        out.push_back(n);
    }
    return out;
}

bool PendingDeletion(const fs::path &file) {
    std::string want = file.string();
    std::transform(want.begin(), want.end(), want.begin(), ::tolower);
    std::vector<std::string> pending = PendingDeletions();
    return std::find(pending.begin(), pending.end(), want) != pending.end();
}

// ---- hook events ---------------------------------------------------------------------------------

// The hook events come from the GUI thread and from the removal worker.
std::mutex gEventLock;
std::vector<std::string> gEvents;
std::function<void(int event)> gOnEvent;

void Note(const std::string &line) {
    std::lock_guard<std::mutex> lock(gEventLock);
    gEvents.push_back(line);
}

int SPOOLPREPAPI RecordNewSpoolprep(int event, int value, void *frame, void *page, void *callback, intptr_t last) {
    (void)callback;
    std::string line = "new " + std::to_string(event);
    if (event == 5 || event == 6) {
        line += " step " + std::to_string(value);
        if (event == 6)
            line += " " + std::to_string((long long)last);
    } else if (event == 14) {
        line += std::string(" ") + (const char *)last + (frame && page ? "" : " (no windows)");
    } else if (event == 11) {
        line += " " + std::to_string((long long)last) + (frame && page ? "" : " (no windows)");
    } else if (event == 12) {
        line += frame && page ? "" : " (no windows)";
    }
    Note(line);
    if (gOnEvent)
        gOnEvent(event);
    return 1;
}

int SPOOLPREPAPI RecordSpoolprep(int event, const char *argument) {
    Note("spoolprep " + std::to_string(event) + (argument ? std::string(" ") + argument : ""));
    return 1;
}

std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(gEventLock);
    return gEvents;
}

std::string Joined(const std::vector<std::string> &v) {
    std::string out;
    for (const std::string &s : v)
        out += (out.empty() ? "" : "\n") + s;
    return out;
}

// ---- the fixture installation ---------------------------------------------------------------

class SetupRemove : public GUITEST {
protected:
    BOXES Boxes;
    WINSEAMS::MESSAGEBOXFN PreviousBox = nullptr;
    void *PreviousModule = nullptr;
    fs::path Folder, Install, Group, Data, Desktop;

    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, SetupEnglish()) << SETUP_ENGLISH;
        PreviousModule = ARVEXAPP::GetResourceModule();
        ARVEXAPP::SetResourceModule(SetupEnglish());
        gBoxes = &Boxes;
        PreviousBox = WINSEAMS::SetMessageBox(RecordBox);
        {
            std::lock_guard<std::mutex> lock(gEventLock);
            gEvents.clear();
        }
        gOnEvent = nullptr;
        SETUP::ResetState();
        gpSpoolprep = RecordSpoolprep;
        gpNewSpoolprep = RecordNewSpoolprep;
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Folder = fs::temp_directory_path() / (std::string("setupremove-") + info->name());
        fs::remove_all(Folder);
        Install = Folder / "Ondel";
        Group = Folder / "Group";
        std::string appdata = ShellFolderValue("AppData");
        ASSERT_FALSE(appdata.empty()) << "the prefix names no application-data folder";
        Data = fs::path(appdata) / "Arvex" / TEST_KEY;
        Desktop = fs::path(ShellFolderValue("Desktop"));
        ASSERT_FALSE(Desktop.empty()) << "the prefix names no desktop folder";
        CleanRegistry();
        gUninstallKey = TEST_KEY;
        gUninstallPath = Install.string().c_str();
        gUninstallAppName = "Ondel";
    }
    void TearDown() override {
        SETUP::AddGuardedFolder(NULL);
        gOnEvent = nullptr;
        WINSEAMS::SetMessageBox(PreviousBox);
        gBoxes = nullptr;
        ARVEXAPP::SetResourceModule(PreviousModule);
        CleanRegistry();
        SETUP::ResetState();
        std::error_code ec;
        fs::remove_all(Folder, ec);
        fs::remove_all(Data, ec);
        fs::remove(Desktop / (TEST_KEY ".LNK"), ec);
        GUITEST::TearDown();
    }
    void CleanRegistry() {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, TEST_ENTRY);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Arvex\\" TEST_KEY);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Arvex\\" TEST_KEY);
        RegDeleteTreeA(HKEY_CLASSES_ROOT, ".ondelremovetest");
        RegDeleteTreeA(HKEY_CLASSES_ROOT, "OndelRemoveTest.Call");
        RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\OndelRemoveTestBogus");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe");
        HKEY run;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, TEST_RUNKEY, 0, KEY_ALL_ACCESS, &run) == ERROR_SUCCESS) {
            RegDeleteValueA(run, TEST_KEY);
            RegCloseKey(run);
        }
    }
    void Entry(const char *name, const std::string &value) { SetValue(HKEY_LOCAL_MACHINE, TEST_ENTRY, name, value); }

    // What an installation leaves: files (some protected, some the user's),
    // the program group, a desktop shortcut, file types, the Run value, the
    // program's keys, the data folder, the entry.
    void MakeInstallation() {
        for (const char *file : {"ondel.exe", "ondel.cfg", "userfile.txt", "lang/ondelgerman.dll", "lang/ondel.cfg",
                                 "data/old.wav", "sub/kept.txt"})
            Put(Install / file, file);
        fs::copy_file(Win(SERVICESTUB_EXE), Install / "service.exe");
        Put(Folder / "outside.txt", "outside");
        Put(Folder / "abs.txt", "absolute");
        for (const char *file : {"Ondel.LNK", "Ondel.URL", "Ondel Homepage.URL"})
            Put(Group / file, "shortcut");
        fs::create_directories(Group / "Extras");
        Put(Desktop / (TEST_KEY ".LNK"), "shortcut");
        Put(Data / "recentcalls.inf", "calls");
        Put(Data / "messages" / "m1.wav", "RIFF");

        Entry("UninstallPath", Install.string());
        Entry("AppName", "Ondel");
        Entry("Version", "6.42");
        Entry("UninstallFiles", "ondel.exe|service.exe|lang\\ondelgerman.dll|lang\\ondel.cfg|ondel.cfg|data\\old.wav|"
                                "sub\\kept.txt||..\\outside.txt|" +
                                    (Folder / "abs.txt").string() + "|missing.dll");
        Entry("UninstallProtect", "ondel.cfg|*.wav|sub\\kept.txt");
        Entry("UninstallStartmenu", Group.string());
        Entry("UninstallStartmenuFiles", "Ondel|Ondel Homepage");
        Entry("UninstallDesktopFiles", TEST_KEY);
        Entry("UninstallRootClasses", ".ondelremovetest|OndelRemoveTest.Call|CLSID\\OndelRemoveTestBogus");
        SetValue(HKEY_CLASSES_ROOT, ".ondelremovetest\\ShellNew", "NullFile", "");
        SetValue(HKEY_CLASSES_ROOT, "OndelRemoveTest.Call\\shell\\open\\command", "", "ondel.exe \"%1\"");
        SetValue(HKEY_CLASSES_ROOT, "CLSID\\OndelRemoveTestBogus", "", "kept");
        SetValue(HKEY_CURRENT_USER, TEST_RUNKEY, TEST_KEY, "\"" + (Install / "ondel.exe").string() + "\"");
        SetValue(HKEY_CURRENT_USER, "Software\\Arvex\\" TEST_KEY, "ApplicationDataDir", Data.string());
        SetValue(HKEY_LOCAL_MACHINE, "Software\\Arvex\\" TEST_KEY, "InstallDir", Install.string());
    }

    // The wizard as the second stage runs it, driven by the steps.
    int RunWizard(STEPDRIVER &driver, HWND *framewindow = nullptr) {
        SETUPDIALOGBOX frame("Ondel Uninstall", LanguageText(IDS_UNINSTALL_CANCEL).c_str(), -1, -1);
        if (framewindow)
            *framewindow = frame.hWnd;
        frame.pNewSpoolprep = gpNewSpoolprep;
        SETUPSTEP steps[SETUP_UNINSTALLSTEPS];
        SETUP::MakeUninstallSteps(steps);
        driver.Start();
        return frame.Run(steps, STEPFINISH);
    }
};

HWND Frame() { return FindDialogOfThread(GetCurrentThreadId(), "Ondel Uninstall"); }
HWND PageOf(HWND frame) { return frame ? FindWindowExA(frame, NULL, "#32770", NULL) : NULL; }

std::function<bool()> PageTitled(int id) {
    return [id] {
        HWND frame = Frame();
        return frame && IsWindowVisible(frame) && PageOf(frame) &&
               ControlText(frame, SETUP_IDC_TITLE) == LanguageText(id);
    };
}

// The removal has ended: its title is up and Cancel (Finish) can be pressed.
bool RemovalDone() {
    HWND frame = Frame();
    return frame && ControlText(frame, SETUP_IDC_TITLE) == LanguageText(IDS_UNINSTALL_DONE) &&
           ControlEnabled(frame, IDCANCEL);
}

void StopWizard() {
    if (gBoxes)
        gBoxes->Answers.assign(10, IDNO);
    HWND frame = Frame();
    if (frame)
        PostMessageA(frame, WM_COMMAND, IDCANCEL, 0);
}

struct FINISHSTATE {
    std::string Title, Subtitle, Text201, Text202;
    bool Shown201 = false, Shown202 = false;
    int Position = -1;
};

FINISHSTATE ReadFinish() {
    FINISHSTATE s;
    HWND frame = Frame(), page = PageOf(frame);
    s.Title = ControlText(frame, SETUP_IDC_TITLE);
    s.Subtitle = ControlText(frame, SETUP_IDC_SUBTITLE);
    s.Text201 = ControlText(page, 201);
    s.Text202 = ControlText(page, 202);
    s.Shown201 = ControlVisible(page, 201);
    s.Shown202 = ControlVisible(page, 202);
    s.Position = (int)SendDlgItemMessageA(page, 901, PBM_GETPOS, 0, 0);
    return s;
}

} // namespace

// The main path, "installed files only": what the entry lists goes, the
// protected names, the user's files, the data folder and the program's keys
// stay; the service program runs before anything is removed; closing the
// frame while the worker runs changes nothing.
TEST_F(SetupRemove, InstalledFilesOnly) {
    MakeInstallation();
    Put(Group / "notes.txt", "the user's own");
    fs::create_directories(Group / ".keep");
    HWND framewindow = NULL;
    SEQUENCE ends;
    std::string feedbackbutton;
    bool serviceranbefore14 = true;
    gOnEvent = [&](int event) {
        if (event != 14)
            return;
        // On the worker thread, before anything is removed: the service
        // program has not run yet, and closing the frame is ignored.
        serviceranbefore14 = fs::exists(Install / "servicestub.log");
        SendMessageA(framewindow, WM_SYSCOMMAND, SC_CLOSE, 0);
        SendMessageA(framewindow, WM_CLOSE, 0, 0);
        SendMessageA(framewindow, WM_COMMAND, IDCANCEL, 0);
    };
    FINISHSTATE finish;
    STEPDRIVER s(StopWizard);
    std::unique_ptr<WINDOWRECORDER> recorder;
    s.Until("feedback", PageTitled(2932))
        .Then("record the page ends", [&] { recorder.reset(new WINDOWRECORDER(Frame(), &ends, {WMU_ENDDIALOG})); })
        .Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
        .Until("options", PageTitled(2934))
        .Then("installed files only", [] { ChooseRadio(PageOf(Frame()), 401); })
        .Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
        .Until("removed", RemovalDone)
        .Then("read", [&] {
            finish = ReadFinish();
            SaveScreenshot(Frame(), "removed-installed-files");
        })
        .Then("Finish", [] { Click(Frame(), IDCANCEL); });
    EXPECT_EQ(1, RunWizard(s, &framewindow));
    EXPECT_TRUE(s.Finished());
    recorder.reset();
    EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front();

    // Files: listed and unprotected ones gone; protected names in any
    // folder, wildcard and folder-part protections keeping nothing.
    for (const char *gone : {"ondel.exe", "service.exe", "lang/ondelgerman.dll", "data/old.wav", "sub/kept.txt"})
        EXPECT_FALSE(fs::exists(Install / gone)) << gone;
    for (const char *kept : {"ondel.cfg", "lang/ondel.cfg", "userfile.txt", "lang", "data", "sub"})
        EXPECT_TRUE(fs::exists(Install / kept)) << kept;
    EXPECT_TRUE(fs::exists(Folder / "outside.txt")) << "an entry with \"..\" is skipped";
    EXPECT_TRUE(fs::exists(Folder / "abs.txt")) << "an entry with a drive is skipped";
    // The program group: the shortcuts and the empty folder go; the user's
    // file, a dot folder and so the group stay.
    for (const char *gone : {"Ondel.LNK", "Ondel.URL", "Ondel Homepage.URL", "Extras"})
        EXPECT_FALSE(fs::exists(Group / gone)) << gone;
    EXPECT_TRUE(fs::exists(Group / "notes.txt"));
    EXPECT_TRUE(fs::exists(Group / ".keep"));
    EXPECT_FALSE(fs::exists(Desktop / (TEST_KEY ".LNK")));
    // Registry: file types with their subkeys, the entry and the Run value
    // go; a class name below another key is not taken; the program's keys
    // and data stay.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ".ondelremovetest"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "OndelRemoveTest.Call"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\OndelRemoveTestBogus"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, TEST_ENTRY));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, TEST_RUNKEY, TEST_KEY));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Arvex\\" TEST_KEY));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Arvex\\" TEST_KEY));
    EXPECT_TRUE(fs::exists(Data / "recentcalls.inf"));
    EXPECT_TRUE(fs::exists(Data / "messages" / "m1.wav"));

    // The service program: stopped, then removed, in the install folder,
    // after event 14.
    EXPECT_FALSE(serviceranbefore14);
    EXPECT_EQ("/STOP in " + Install.string() + "\n/UNINSTALL in " + Install.string() + "\n",
              ReadFile(Install / "servicestub.log"));
    std::vector<std::string> events;
    for (const std::string &e : Events())
        if (e.rfind("new 5", 0) != 0 && e.rfind("new 6", 0) != 0)
            events.push_back(e);
    EXPECT_EQ(Joined({"new 11 0", "spoolprep 3 " + Install.string(), "new 14 " + Install.string(), "spoolprep 4",
                      "new 12"}),
              Joined(events));
    // Closing while the worker ran ended no page run: one end per page.
    ExpectSequence(ends, {"posted WMU_ENDDIALOG(149)", "posted WMU_ENDDIALOG(149)", "posted WMU_ENDDIALOG(0)"},
                   "the page runs' ends");

    EXPECT_EQ(LanguageText(IDS_UNINSTALL_DONE), finish.Title);
    EXPECT_EQ("", finish.Subtitle);
    EXPECT_TRUE(finish.Shown201);
    EXPECT_FALSE(finish.Shown202);
    EXPECT_EQ(100, finish.Position);
}

// Cancelling before the removal, on either page and by any of the frame's
// ways to close, asks; "Yes" (go on) keeps the page, "No" ends the wizard
// with nothing removed.
TEST_F(SetupRemove, CancelBeforeTheRemoval) {
    const struct {
        const char *What;
        int Page;   // the page's title text
        std::function<void(HWND frame)> Close;
    } cases[] = {
        {"Cancel on the feedback page", 2932, [](HWND frame) { Click(frame, IDCANCEL); }},
        {"closing the feedback page's frame", 2932, [](HWND frame) { PostMessageA(frame, WM_CLOSE, 0, 0); }},
        {"the system menu on the feedback page", 2932,
         [](HWND frame) { PostMessageA(frame, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Cancel with the focus in the feedback text", 2932,
         [](HWND frame) {
             SetFocus(GetDlgItem(PageOf(frame), 202));
             Click(frame, IDCANCEL);
         }},
        {"Cancel on the options page", 2934, [](HWND frame) { Click(frame, IDCANCEL); }},
        {"closing the options page's frame", 2934, [](HWND frame) { PostMessageA(frame, WM_CLOSE, 0, 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        CleanRegistry();
        std::error_code ec;
        fs::remove_all(Folder, ec);
        MakeInstallation();
        {
            std::lock_guard<std::mutex> lock(gEventLock);
            gEvents.clear();
        }
        Boxes.Shown.clear();
        Boxes.Answers = {IDYES, IDNO};
        std::string keptpage;
        STEPDRIVER s(StopWizard);
        s.Until("feedback", PageTitled(2932));
        if (c.Page == 2934)
            s.Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); }).Until("options", PageTitled(2934));
        s.Then("type", [] {
             // A text in the feedback field (when the page has it) is not sent.
             HWND page = PageOf(Frame());
             if (GetDlgItem(page, 202))
                 PostMessageA(GetDlgItem(page, 202), WM_CHAR, 'x', 0);
         })
            .Then("close", [&] { c.Close(Frame()); })
            .Until("asked, answered Yes", [&] { return Boxes.Shown.size() == 1 && PageTitled(c.Page)(); })
            .Then("read", [&] { keptpage = ControlText(Frame(), SETUP_IDC_TITLE); })
            .Then("close again", [&] { c.Close(Frame()); });
        EXPECT_EQ(0, RunWizard(s));
        EXPECT_TRUE(s.Finished());
        EXPECT_EQ(LanguageText(c.Page), keptpage);
        ASSERT_EQ(2u, Boxes.Shown.size());
        EXPECT_EQ("Ondel Uninstall|" + LanguageText(IDS_UNINSTALL_CANCEL), Boxes.Shown[1]);
        for (const char *kept : {"ondel.exe", "service.exe", "ondel.cfg", "lang/ondelgerman.dll"})
            EXPECT_TRUE(fs::exists(Install / kept)) << kept;
        EXPECT_FALSE(fs::exists(Install / "servicestub.log")) << "the service program was not run";
        EXPECT_TRUE(fs::exists(Group / "Ondel.LNK"));
        EXPECT_TRUE(fs::exists(Desktop / (TEST_KEY ".LNK")));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, TEST_ENTRY));
        EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ".ondelremovetest"));
        EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, TEST_RUNKEY, TEST_KEY));
        for (const std::string &e : Events())
            EXPECT_TRUE(e.rfind("new 5", 0) == 0 || e.rfind("new 6", 0) == 0) << "no removal event: " << e;
    }
}

// The firewall exceptions the entry lists are taken off through the
// firewall's list (the stand-in server): the installed programs' enabled
// entries go; a disabled one, another program's and one outside the
// install folder stay.
TEST_F(SetupRemove, FirewallExceptions) {
    FAKEFIREWALLREGISTRATION registration(FAKEFIREWALL_DLL);
    fs::path list = Folder / "fakefirewall.txt";
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", list.string().c_str());
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_REFUSE", NULL);
    MakeInstallation();
    Put(Install / "tools" / "convert.exe", "program");
    Entry("UninstallFirewall", "ondel.exe|tools\\convert.exe|fax.exe|..\\outside.exe");
    std::string ondel = (Install / "ondel.exe").string(), convert = (Install / "tools" / "convert.exe").string(),
                fax = (Install / "fax.exe").string(), outside = (Folder / "outside.exe").string();
    std::string upper = ondel;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    Put(list, "1|" + upper + "|Ondel\n" + "1|" + convert + "|Converter\n" + "0|" + fax + "|Fax\n" + "1|" +
                  outside + "|Outside\n" + "1|C:\\Other\\other.exe|Other\n");
    STEPDRIVER s(StopWizard);
    s.Until("feedback", PageTitled(2932))
        .Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
        .Until("options", PageTitled(2934))
        .Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
        .Until("removed", RemovalDone)
        .Then("Finish", [] { Click(Frame(), IDCANCEL); });
    EXPECT_EQ(1, RunWizard(s));
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ("0|" + fax + "|Fax\n" + "1|" + outside + "|Outside\n" + "1|C:\\Other\\other.exe|Other\n",
              ReadFile(list));
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", NULL);
}

// "Everything": the install folder as a whole, the data folder only on its
// exact path, the program's keys. The question comes for Back and Next; No
// keeps the page.
TEST_F(SetupRemove, EverythingAndTheDataFolder) {
    std::string appdata = ShellFolderValue("AppData");
    const struct {
        const char *What;
        fs::path DataFolder;
        bool DataGone;
    } cases[] = {
        {"the user's application data, Arvex, the key", Data, true},
        {"a folder elsewhere", Folder / "mydata", false},
        {"another key's folder", fs::path(appdata) / "Arvex" / "OndelOtherKey", false},
    };
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        CleanRegistry();
        std::error_code ec;
        fs::remove_all(Folder, ec);
        MakeInstallation();
        Put(c.DataFolder / "recentcalls.inf", "calls");
        SetValue(HKEY_CURRENT_USER, "Software\\Arvex\\" TEST_KEY, "ApplicationDataDir", c.DataFolder.string());
        // What the program writes below its key goes with it.
        SetValue(HKEY_CURRENT_USER, "Software\\Arvex\\" TEST_KEY "\\Columns", "Width", "10");
        Boxes.Shown.clear();
        Boxes.Answers = first ? std::deque<int>{IDNO, IDNO, IDYES} : std::deque<int>{IDYES};
        std::string afterback, afterno;
        FINISHSTATE finish;
        STEPDRIVER s(StopWizard);
        s.Until("feedback", PageTitled(2932)).Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); });
        s.Until("options", PageTitled(2934)).Then("everything", [] { ChooseRadio(PageOf(Frame()), 402); });
        if (first) {
            s.Then("Back", [] { Click(Frame(), SETUP_IDC_BACK); })
                .Until("asked", [&] { return Boxes.Shown.size() == 1 && PageTitled(2934)(); })
                .Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
                .Until("asked", [&] { return Boxes.Shown.size() == 2 && PageTitled(2934)(); })
                .Then("screenshot", [] { SaveScreenshot(Frame(), "remove-options"); });
        }
        s.Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
            .Until("removed", RemovalDone)
            .Then("read", [&] {
                finish = ReadFinish();
                SaveScreenshot(Frame(), "removed-everything");
            })
            .Then("Finish", [] { Click(Frame(), IDCANCEL); });
        EXPECT_EQ(1, RunWizard(s));
        EXPECT_TRUE(s.Finished());
        std::string question = "Ondel Uninstall|" + LanguageText(IDS_UNINSTALL_ASKALL1) +
                               LanguageText(IDS_UNINSTALL_ASKALL2);
        size_t at;
        while ((at = question.find("$PROGRAM")) != std::string::npos)
            question.replace(at, 8, "Ondel");
        while ((at = question.find("$DIR")) != std::string::npos)
            question.replace(at, 4, Install.string());
        ASSERT_EQ(first ? 3u : 1u, Boxes.Shown.size());
        for (const std::string &box : Boxes.Shown)
            EXPECT_EQ(question, box);

        EXPECT_FALSE(fs::exists(Install)) << "the install folder with the user's file";
        EXPECT_TRUE(fs::exists(Folder / "outside.txt"));
        EXPECT_EQ(!c.DataGone, fs::exists(c.DataFolder / "recentcalls.inf"));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Arvex\\" TEST_KEY));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Arvex\\" TEST_KEY));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, TEST_ENTRY));
        // The program group without files of the user's goes as a whole.
        EXPECT_FALSE(fs::exists(Group));
        std::vector<std::string> events = Events();
        EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "new 11 1"));
        EXPECT_EQ(LanguageText(IDS_UNINSTALL_ALLGONE), finish.Text202);
        EXPECT_TRUE(finish.Shown202);
        EXPECT_FALSE(finish.Shown201);
        fs::remove_all(c.DataFolder, ec);
        first = false;
    }
}

// An install folder that holds a guarded folder (here: one the test adds)
// is not deleted as a whole; the listed files still go. The system's own
// guarded folders refuse the roots and the user's folders.
TEST_F(SetupRemove, GuardedInstallFolder) {
    std::vector<STRING> guarded = SETUP::GuardedFolders();
    char windows[MAX_PATH], system[MAX_PATH], profile[MAX_PATH], programfiles[MAX_PATH], documents[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof(windows));
    GetSystemDirectoryA(system, sizeof(system));
    ASSERT_EQ(S_OK, SHGetFolderPathA(NULL, CSIDL_PROFILE, NULL, 0, profile));
    ASSERT_EQ(S_OK, SHGetFolderPathA(NULL, CSIDL_PROGRAM_FILES, NULL, 0, programfiles));
    ASSERT_EQ(S_OK, SHGetFolderPathA(NULL, CSIDL_PERSONAL, NULL, 0, documents));
    for (const std::string &folder :
         {std::string("C:\\"), std::string(windows), std::string(system), std::string(profile),
          fs::path(profile).parent_path().string(), std::string(programfiles), std::string(documents),
          ShellFolderValue("AppData"), ShellFolderValue("Desktop"), fs::temp_directory_path().string()})
        EXPECT_FALSE(SETUP::MayDeleteTree(STRING(folder.c_str()), guarded)) << folder;
    EXPECT_TRUE(SETUP::MayDeleteTree(STRING((std::string(programfiles) + "\\Ondel").c_str()), guarded));

    MakeInstallation();
    Put(Install / "Documents" / "letter.txt", "the user's letter");
    SETUP::AddGuardedFolder((Install / "Documents").string().c_str());
    Boxes.Answers = {IDYES};
    STEPDRIVER s(StopWizard);
    s.Until("feedback", PageTitled(2932))
        .Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
        .Until("options", PageTitled(2934))
        .Then("everything", [] { ChooseRadio(PageOf(Frame()), 402); })
        .Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
        .Until("removed", RemovalDone)
        .Then("Finish", [] { Click(Frame(), IDCANCEL); });
    EXPECT_EQ(1, RunWizard(s));
    EXPECT_TRUE(fs::exists(Install / "Documents" / "letter.txt"));
    EXPECT_TRUE(fs::exists(Install / "userfile.txt"));
    EXPECT_FALSE(fs::exists(Install / "ondel.exe")) << "the listed files still go";
    EXPECT_FALSE(fs::exists(Data)) << "the data folder is no guarded one";
}

// The feedback page: Send is disabled while the text is empty; with a
// setting the mail dialog shows the addresses the entry gives; without one
// nothing is shown.
TEST_F(SetupRemove, FeedbackPage) {
    MakeInstallation();
    const struct {
        const char *What;
        const char *Setting;   // NULL: no UninstallEmail value
        bool Dialog;
    } cases[] = {
        {"a setting", "feedback@example.invalid;127.0.0.1", true},
        {"no setting and the empty built-in one", nullptr, false},
        {"no \".\" in the host", "feedback@example.invalid;localhost", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, TEST_ENTRY, "UninstallEmail");
        if (c.Setting)
            Entry("UninstallEmail", c.Setting);
        bool disabledempty = false, enabledtyped = false, dialogseen = false;
        std::string receiver, sender, subject, text, title;
        STEPDRIVER s(StopWizard);
        s.Until("feedback", PageTitled(2932))
            .Then("empty", [&] { disabledempty = !ControlEnabled(PageOf(Frame()), 110); })
            .Then("type", [] {
                // Typed key by key: the multi-line field tells of the change.
                for (char ch : std::string("Too many rings."))
                    PostMessageA(GetDlgItem(PageOf(Frame()), 202), WM_CHAR, (WPARAM)(unsigned char)ch, 0);
            })
            .Until("enabled", [&] { return enabledtyped = ControlEnabled(PageOf(Frame()), 110); })
            .Then("screenshot", [] { SaveScreenshot(Frame(), "feedback"); })
            .Then("send", [] { Click(PageOf(Frame()), 110); });
        if (c.Dialog) {
            s.Until("mail dialog", [] { return FindDialogOfThread(GetCurrentThreadId(), "Feedback mail") != NULL; })
                .Then("read", [&] {
                    HWND mail = FindDialogOfThread(GetCurrentThreadId(), "Feedback mail");
                    dialogseen = true;
                    receiver = ControlText(mail, 1001);
                    sender = ControlText(mail, 1002);
                    subject = ControlText(mail, 1003);
                    text = ControlText(mail, 1004);
                    SaveScreenshot(mail, "feedback-mail");
                })
                .Then("close", [] { Click(FindDialogOfThread(GetCurrentThreadId(), "Feedback mail"), 2); })
                .Until("closed", [] { return FindDialogOfThread(GetCurrentThreadId(), "Feedback mail") == NULL; });
        } else {
            // The click is handled before the next tick: a dialog would be up.
            s.Then("none", [&] { dialogseen = FindDialogOfThread(GetCurrentThreadId(), "Feedback mail") != NULL; });
        }
        // Leaving the page sends nothing; the wizard runs to its end.
        s.Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
            .Until("options", PageTitled(2934))
            .Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
            .Until("removed", RemovalDone)
            .Then("Finish", [] { Click(Frame(), IDCANCEL); });
        EXPECT_EQ(1, RunWizard(s));
        EXPECT_TRUE(s.Finished());
        EXPECT_TRUE(disabledempty);
        EXPECT_TRUE(enabledtyped);
        EXPECT_EQ(c.Dialog, dialogseen);
        if (c.Dialog) {
            EXPECT_EQ("feedback@example.invalid", receiver);
            EXPECT_EQ("anonymous@example.invalid", sender);
            EXPECT_EQ("Ondel V6.42 uninstall", subject);
            EXPECT_EQ("Too many rings.", text);
        }
        MakeInstallation();
    }
}

// ActiveSync installations are handed to its application manager: no
// options page, everything goes.
TEST_F(SetupRemove, ActiveSyncHandOver) {
    fs::path manager = Folder / "ActiveSync" / "CEAppMgr.exe";
    fs::create_directories(manager.parent_path());
    fs::copy_file(Win(SERVICESTUB_EXE), manager);
    gUninstallPath = (Folder / "ActiveSync" / "Ondel").string().c_str();
    Install = Folder / "ActiveSync" / "Ondel";
    MakeInstallation();
    SetValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe", "",
             manager.string());
    STEPDRIVER s(StopWizard);
    s.Until("feedback", PageTitled(2932))
        .Then("Next", [] { Click(Frame(), SETUP_IDC_NEXT); })
        .Until("removed", RemovalDone)
        .Then("Finish", [] { Click(Frame(), IDCANCEL); });
    EXPECT_EQ(1, RunWizard(s));
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe");
    EXPECT_EQ(" in " + fs::current_path().string() + "\n", ReadFile(manager.parent_path() / "servicestub.log"))
        << "started without arguments";
    EXPECT_STREQ("1", gRemoveChoice.Buffer);
    EXPECT_FALSE(fs::exists(Install));
    EXPECT_TRUE(Boxes.Shown.empty());
}

// ---- setup.exe's two stages -----------------------------------------------------------------------

namespace {

struct SEENBOX {
    std::string Title, Text;
};

// The first visible top-level window with the title of another process than
// notpid; its process id into *pid.
HWND FindTopWindow(const std::string &title, DWORD notpid, DWORD *pid) {
    struct SEARCH {
        std::string Title;
        DWORD NotPid;
        HWND Found;
        DWORD Pid;
    } search = {title, notpid, NULL, 0};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            SEARCH *s = (SEARCH *)data;
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == GetCurrentProcessId() || pid == s->NotPid || !IsWindowVisible(hwnd))
                return TRUE;
            if (WindowTextOf(hwnd) != s->Title)
                return TRUE;
            s->Found = hwnd;
            s->Pid = pid;
            return FALSE;
        },
        (LPARAM)&search);
    if (pid)
        *pid = search.Pid;
    return search.Found;
}

// The visible dialogs of the process: the wizard frame (it has Next) or a
// message box (it has not).
HWND FindDialog(DWORD pid, bool frame) {
    struct SEARCH {
        DWORD Pid;
        bool Frame;
        HWND Found;
    } search = {pid, frame, NULL};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            SEARCH *s = (SEARCH *)data;
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            char name[32] = "";
            GetClassNameA(hwnd, name, sizeof(name));
            if (owner != s->Pid || !IsWindowVisible(hwnd) || strcmp(name, "#32770") != 0)
                return TRUE;
            if ((GetDlgItem(hwnd, SETUP_IDC_NEXT) != NULL) != s->Frame)
                return TRUE;
            s->Found = hwnd;
            return FALSE;
        },
        (LPARAM)&search);
    return search.Found;
}

bool FindMessageBox(DWORD pid, BOX *box) {
    HWND hwnd = FindDialog(pid, false);
    if (!hwnd)
        return false;
    *box = BOX();
    box->Hwnd = hwnd;
    box->ProcessId = pid;
    box->Title = WindowTextOf(hwnd);
    box->Text = ControlText(hwnd, 0xFFFF);
    for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
        if (GetDlgItem(hwnd, id)) {
            box->Buttons.push_back(id);
            box->Labels.push_back(ControlText(hwnd, id));
        }
    return true;
}

class SetupStages : public ::testing::Test {
protected:
    fs::path Folder, Install, Temp;
    std::string PreviousTemp;
    HANDLE Stage2 = NULL;   // a second stage found by the test, ended when the test failed

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Folder = fs::absolute(fs::path("stages_") += info->name());
        fs::remove_all(Folder);
        Install = Folder / "Ondel";
        Temp = Folder / "temp";
        fs::create_directories(Install);
        fs::create_directories(Temp);
        fs::copy_file(Win(SETUP_EXE), Install / "setup.exe");
        fs::copy_file(Win(SETUP_ENGLISH), Install / "setupenglish.dll");
        fs::copy_file(Win(HOOKSTUB_DLL), Install / "spoolprep.dll");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, TEST_ENTRY);
        char previous[1024] = "";
        GetEnvironmentVariableA("TEMP", previous, sizeof(previous));
        PreviousTemp = previous;
        // The programs started here inherit it.
        SetEnvironmentVariableA("TEMP", Temp.string().c_str());
    }
    void TearDown() override {
        if (Stage2) {
            if (WaitForSingleObject(Stage2, 0) == WAIT_TIMEOUT) {
                TerminateProcess(Stage2, 9);
                WaitForSingleObject(Stage2, 10000);
            }
            CloseHandle(Stage2);
        }
        SetEnvironmentVariableA("TEMP", PreviousTemp.c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, TEST_ENTRY);
    }
    void Entry() {
        SetValue(HKEY_LOCAL_MACHINE, TEST_ENTRY, "UninstallPath", Install.string());
        SetValue(HKEY_LOCAL_MACHINE, TEST_ENTRY, "AppName", "Ondel");
    }
    std::string Text(int id) {
        HMODULE h = LoadLibraryExA((Install / "setupenglish.dll").string().c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
        char text[1024] = "";
        LoadStringA(h, (UINT)id, text, sizeof(text));
        FreeLibrary(h);
        return text;
    }
    // Starts setup.exe in the install folder with the arguments.
    bool Start(PROGRAM &program, const std::string &arguments) {
        return program.Start((Install / "setup.exe").string(), arguments, Install);
    }
    // Answers the process's boxes with answer until its frame is up or it
    // ended; the boxes seen. The frame's handle, or NULL.
    HWND BoxesUntilFrame(PROGRAM &program, std::vector<SEENBOX> *boxes, int answer, int ms = 30000) {
        ULONGLONG end = GetTickCount64() + (ULONGLONG)ms;
        while (GetTickCount64() < end) {
            BOX box;
            if (FindMessageBox(program.Info.dwProcessId, &box)) {
                boxes->push_back({box.Title, box.Text});
                int button = answer;
                if (std::find(box.Buttons.begin(), box.Buttons.end(), answer) == box.Buttons.end())
                    button = box.Buttons.empty() ? IDOK : box.Buttons[0];
                EXPECT_TRUE(AnswerBox(box, button)) << box.Text;
                continue;
            }
            HWND frame = FindDialog(program.Info.dwProcessId, true);
            if (frame)
                return frame;
            if (!program.Running())
                return NULL;
            Sleep(50);
        }
        return NULL;
    }
};

// Runs a frame of the process pid from outside to its end: Next, Next
// ("installed files only"), the removal, Finish.
void FinishFrame(DWORD pid, HWND frame) {
    (void)pid;
    PostMessageA(GetDlgItem(frame, SETUP_IDC_NEXT), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return ControlText(frame, SETUP_IDC_TITLE) == "Remove options"; }, 20000));
    PostMessageA(GetDlgItem(frame, SETUP_IDC_NEXT), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            return ControlText(frame, SETUP_IDC_TITLE) == "The program has been removed." &&
                   ControlEnabled(frame, IDCANCEL);
        },
        20000));
    PostMessageA(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
}

} // namespace

// The normal run: stage 1 asks, copies setup.exe, its language modules and
// the hook library to TEMP and starts the copy there; the copy takes the
// uninstall mutex although stage 1 held it; a second uninstall meanwhile
// ends at once without a word; the copy marks its TEMP files for deletion
// at the next restart and removes nothing in TEMP itself.
TEST_F(SetupStages, CopyToTempAndSecondStage) {
    fs::copy_file(Win(SETUP_GERMAN), Install / "setupgerman.dll");
    Entry();
    PROGRAM stage1;
    ASSERT_TRUE(Start(stage1, "-remove \"" TEST_KEY "\""));
    std::vector<SEENBOX> boxes;
    EXPECT_EQ(NULL, BoxesUntilFrame(stage1, &boxes, IDYES)) << "stage 1 shows no frame";
    EXPECT_EQ(0, stage1.Wait(20000));
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Ondel Uninstall", boxes[0].Title);
    EXPECT_EQ("Do you want to uninstall Ondel?", boxes[0].Text);
    for (const char *file : {"setup.exe", "setupenglish.dll", "setupgerman.dll", "spoolprep.dll"})
        EXPECT_TRUE(fs::exists(Temp / file)) << file;

    DWORD pid = 0;
    HWND frame = NULL;
    WaitFor([&] { return (frame = FindTopWindow("Ondel Uninstall", stage1.Info.dwProcessId, &pid)) != NULL; },
            20000);
    ASSERT_NE((HWND)NULL, frame) << "the second stage's frame";
    HANDLE stage2 = Stage2 = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    ASSERT_NE((HANDLE)NULL, stage2);
    char image[MAX_PATH] = "";
    DWORD size = sizeof(image);
    QueryFullProcessImageNameA(stage2, 0, image, &size);
    EXPECT_TRUE(fs::equivalent(fs::path(image), Temp / "setup.exe")) << image;
    std::string hooklog = ReadFile(Temp / "hookstub.log");
    EXPECT_NE(std::string::npos, hooklog.find("NewSpoolprep 3 0 ")) << "the hook from TEMP: " << hooklog;

    // A second uninstall of the product while this one runs.
    PROGRAM second;
    ASSERT_TRUE(Start(second, "-remove \"" TEST_KEY "\""));
    std::vector<SEENBOX> secondboxes;
    EXPECT_EQ(NULL, BoxesUntilFrame(second, &secondboxes, IDYES));
    EXPECT_EQ(0, second.Wait(20000));
    EXPECT_TRUE(secondboxes.empty()) << secondboxes.front().Text;

    FinishFrame(pid, frame);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stage2, 20000));
    for (const char *file : {"setup.exe", "setupenglish.dll", "setupgerman.dll", "spoolprep.dll"}) {
        EXPECT_TRUE(fs::exists(Temp / file)) << file << " is deleted at the restart, not now";
        EXPECT_TRUE(PendingDeletion(Temp / file)) << file;
    }
    EXPECT_TRUE(fs::exists(Install / "setup.exe")) << "not listed in the entry";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, TEST_ENTRY)) << "the second stage removed the entry";
}

// Runs that end in stage 1 or fall back to a local uninstall.
TEST_F(SetupStages, LocalUninstallAndEarlyEnds) {
    const struct {
        const char *What;
        bool WithEntry;
        int Answer;
        std::vector<std::string> Boxes;   // "title|text"
        bool Frame;
    } cases[] = {
        {"one language module: the local uninstall", true, IDYES,
         {"Ondel Uninstall|Do you want to uninstall Ondel?", "Uninst|Cannot copy to temp directory. Local uninstall."},
         true},
        {"No to the question", true, IDNO, {"Ondel Uninstall|Do you want to uninstall Ondel?"}, false},
        {"no entry", false, IDYES,
         {"Arvex Uninstall|Files missing or this software has already been uninstalled!"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, TEST_ENTRY);
        if (c.WithEntry)
            Entry();
        PROGRAM program;
        ASSERT_TRUE(Start(program, "-remove \"" TEST_KEY "\""));
        std::vector<SEENBOX> boxes;
        HWND frame = BoxesUntilFrame(program, &boxes, c.Answer);
        EXPECT_EQ(c.Frame, frame != NULL);
        if (frame)
            FinishFrame(program.Info.dwProcessId, frame);
        EXPECT_EQ(0, program.Wait(20000));
        std::vector<std::string> seen;
        for (const SEENBOX &b : boxes)
            seen.push_back(b.Title + "|" + b.Text);
        EXPECT_EQ(Joined(c.Boxes), Joined(seen));
        EXPECT_FALSE(fs::exists(Temp / "setup.exe")) << "nothing copied";
        EXPECT_FALSE(PendingDeletion(Install / "setup.exe")) << "the local run leaves its files alone";
    }
}
