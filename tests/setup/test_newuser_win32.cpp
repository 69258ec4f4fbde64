// A new user's installation from end to end, in a Wine prefix nobody has
// used yet (the fixture of scripts/fresh-prefix.sh): the 64-bit install
// medium is copied onto drive C:, setup.exe runs in the medium's folder and
// every page is passed as a new user would (licence accepted, the folder
// under Program Files, a program group and the desktop shortcut). Then the
// installed files, the uninstall entry, the program group's and the
// desktop's shortcuts and the firewall entry (the stand-in firewall server,
// registered in this prefix) are checked, and the installed program is
// started as its desktop shortcut starts it: its main window comes up (the
// box watcher answers the first-run wizard a new user meets) and is closed
// again.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fakefirewallregistration.h"
#include "guitest.h"
#include "testprogram.h"
#include "winprobe.h"

namespace fs = std::filesystem;
using namespace uidriver;

namespace {

#define UNINSTALL_ONDEL "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ondel"

bool WaitUntil(const std::function<bool()> &condition, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (condition())
            return true;
        Sleep(50);
    }
    return condition();
}

std::string MachineValue(const char *key, const char *name) {
    DWORD type;
    std::string data;
    if (!RawValue(HKEY_LOCAL_MACHINE, key, name, &type, &data))
        return "<none>";
    while (!data.empty() && data.back() == 0)
        data.pop_back();
    return data;
}

// A shell folder as the shell names it.
std::string ShellFolder(int csidl) {
    char path[MAX_PATH] = "";
    SHGetFolderPathA(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, path);
    return path;
}

struct LINK {
    bool Loaded = false;
    std::string Path, Arguments, Folder;
};

LINK ReadLink(const std::string &file) {
    LINK link;
    IShellLinkA *shell = NULL;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void **)&shell)))
        return link;
    IPersistFile *persist = NULL;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, (void **)&persist))) {
        if (SUCCEEDED(persist->Load(fs::path(file).wstring().c_str(), STGM_READ))) {
            char text[1024];
            link.Loaded = true;
            text[0] = 0;
            shell->GetPath(text, sizeof(text), NULL, SLGP_RAWPATH);
            link.Path = text;
            text[0] = 0;
            shell->GetArguments(text, sizeof(text));
            link.Arguments = text;
            text[0] = 0;
            shell->GetWorkingDirectory(text, sizeof(text));
            link.Folder = text;
        }
        persist->Release();
    }
    shell->Release();
    return link;
}

// The wizard's page title (the frame's header).
std::string TitleOf(HWND frame) { return ControlText(frame, 666); }
HWND PageOf(HWND frame) { return FindWindowExA(frame, NULL, "#32770", NULL); }

// Installs from the medium on drive C: as a new user does: every page
// passed with Next, the licence accepted, the folder under Program Files, a
// program group and the desktop shortcut. The install folder in *folder.
void InstallFromTheMedium(const std::string &firewalllist, std::string *folder) {
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", firewalllist.c_str());
    fs::path medium = "C:\\Medium";
    fs::remove_all(medium);
    fs::copy(fs::path(ONDEL_MEDIUM_DIR), medium, fs::copy_options::recursive);
    ASSERT_TRUE(fs::exists(medium / "setup.exe"));

    PROGRAM setup;
    ASSERT_TRUE(setup.Start((medium / "setup.exe").string(), "", medium));
    DWORD pid = setup.Info.dwProcessId;
    HWND frame = WaitForDialog(pid, "Ondel Setup", 60000);
    ASSERT_TRUE(frame) << "the wizard's frame";
    auto at = [frame](const std::string &title) {
        return WaitUntil([&] { return TitleOf(frame).rfind(title, 0) == 0 && PageOf(frame); }, 60000);
    };
    auto next = [frame] { return WaitUntil([&] { return Click(frame, 149); }, 30000); };

    ASSERT_TRUE(at("Welcome to Ondel")) << TitleOf(frame);
    EXPECT_EQ(BST_CHECKED, CheckState(PageOf(frame), 401)) << "a new installation";
    SaveScreenshot(frame, "newuser-welcome");
    ASSERT_TRUE(next());

    ASSERT_TRUE(at("Licence agreement")) << TitleOf(frame);
    EXPECT_FALSE(ControlEnabled(frame, 149)) << "not before the licence is accepted";
    ASSERT_TRUE(SetCheck(PageOf(frame), 301, true));
    ASSERT_TRUE(next());

    ASSERT_TRUE(at("Install folder")) << TitleOf(frame);
    *folder = ControlText(PageOf(frame), 201);
    EXPECT_TRUE(SamePath(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Ondel", *folder)) << *folder;
    ASSERT_TRUE(next());

    // The copy step: Next once the files are in place.
    ASSERT_TRUE(at("Installing")) << TitleOf(frame);
    ASSERT_TRUE(WaitUntil([&] { return Click(frame, 149); }, 300000)) << "the copy did not end";

    ASSERT_TRUE(at("Shortcuts")) << TitleOf(frame);
    HWND page = PageOf(frame);
    EXPECT_EQ(BST_CHECKED, CheckState(page, 401));
    ASSERT_TRUE(SetCheck(page, 301, true)) << "the desktop shortcut";
    SaveScreenshot(frame, "newuser-shortcuts");
    ASSERT_TRUE(next());

    ASSERT_TRUE(at("Done")) << TitleOf(frame);
    SaveScreenshot(frame, "newuser-finish");
    ASSERT_TRUE(Click(frame, IDCANCEL));
    BOX box;
    ASSERT_TRUE(WaitForBox(pid, &box, 60000, "Ondel Setup Ondel"));
    EXPECT_EQ("Ondel has been installed.", box.Text);
    ASSERT_TRUE(AnswerBox(box, IDOK));
    EXPECT_EQ(0, setup.Wait(60000));
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", NULL);
}

#define RUN_ONDEL "Software\\Microsoft\\Windows\\CurrentVersion\\Run"

bool UserKeyExists(HKEY root, const char *key) {
    HKEY h;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

bool RunValueExists() {
    HKEY h;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, RUN_ONDEL, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    bool there = RegQueryValueExA(h, "Ondel", NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
    RegCloseKey(h);
    return there;
}

// The program's data folder as the program stored it.
std::string DataFolder() {
    char buffer[1024] = "";
    DWORD size = sizeof(buffer);
    if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Arvex\\Ondel", "ApplicationDataDir", RRF_RT_REG_SZ, NULL, buffer,
                     &size) != ERROR_SUCCESS)
        return "";
    return buffer;
}

bool ServiceInstalled(const char *name) {
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_CONFIG);
    bool there = service != NULL;
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return there;
}

// Runs the program until it ends, answering each of its boxes with OK; the
// boxes' texts, or "<no end>" when it did not end.
std::string RunAnsweringBoxes(PROGRAM &program) {
    std::string boxes;
    for (int waited = 0; waited < 120000; waited += 50) {
        BOX box;
        if (FindBox(program.Info.dwProcessId, &box)) {
            boxes += box.Title + ": " + box.Text + "\n";
            AnswerBox(box, box.Buttons.empty() ? IDOK : box.Buttons[0]);
            continue;
        }
        if (WaitForSingleObject(program.Info.hProcess, 50) == WAIT_OBJECT_0)
            return boxes;
    }
    return boxes + "<no end>";
}

// The visible top-level window with the title of a process other than this
// one and notpid; its process in *pid.
HWND FindFrameOfOtherProcess(const std::string &title, DWORD notpid, DWORD *pid) {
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
            if (pid == GetCurrentProcessId() || pid == s->NotPid || !IsWindowVisible(hwnd) ||
                WindowTextOf(hwnd) != s->Title)
                return TRUE;
            s->Found = hwnd;
            s->Pid = pid;
            return FALSE;
        },
        (LPARAM)&search);
    *pid = search.Pid;
    return search.Found;
}

// A visible box of the process with a Yes button.
HWND QuestionOf(DWORD pid) {
    struct SEARCH {
        DWORD Pid;
        HWND Found;
    } search = {pid, NULL};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            SEARCH *s = (SEARCH *)data;
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner != s->Pid || !IsWindowVisible(hwnd) || !GetDlgItem(hwnd, IDYES))
                return TRUE;
            s->Found = hwnd;
            return FALSE;
        },
        (LPARAM)&search);
    return search.Found;
}

// Runs the uninstall entry's UninstallString as Windows runs it (the whole
// command line, no program name given apart), answers "Yes" to the
// question, and passes the second stage's pages with Next: the feedback
// page left empty, the remove option (401 installed files only, 402
// everything; the question for "everything" answered "Yes"), the removal,
// Finish. The boxes of the second stage in *boxes.
void RunUninstallString(int option, std::string *boxes) {
    std::string command = MachineValue(UNINSTALL_ONDEL, "UninstallString");
    ASSERT_NE("<none>", command);
    PROGRAM stage1;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    ASSERT_TRUE(CreateProcessA(NULL, command.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &stage1.Info))
        << command;
    stage1.Started = true;
    BOX question;
    ASSERT_TRUE(WaitForBox(stage1.Info.dwProcessId, &question, 60000)) << "the question of the first stage";
    EXPECT_EQ("Do you want to uninstall Ondel?", question.Text);
    ASSERT_TRUE(AnswerBox(question, IDYES));
    EXPECT_EQ(0, stage1.Wait(60000));

    DWORD pid = 0;
    HWND frame = NULL;
    ASSERT_TRUE(WaitUntil([&] { return (frame = FindFrameOfOtherProcess("Ondel Uninstall", stage1.Info.dwProcessId,
                                                                        &pid)) != NULL; },
                          60000))
        << "the second stage's frame";
    HANDLE stage2 = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_NE((HANDLE)NULL, stage2);
    auto titled = [frame](const std::string &title) {
        return WaitUntil([&] { return TitleOf(frame) == title && ControlEnabled(frame, IDCANCEL); }, 60000);
    };
    ASSERT_TRUE(WaitUntil([&] { return PageOf(frame) && Click(frame, 149); }, 60000)) << "Next on the feedback page";
    ASSERT_TRUE(titled("Remove options")) << TitleOf(frame);
    ASSERT_TRUE(ChooseRadio(PageOf(frame), option));
    EXPECT_EQ(BST_UNCHECKED, CheckState(PageOf(frame), option == 401 ? 402 : 401)) << "one option at a time";
    SaveScreenshot(frame, option == 401 ? "newuser-remove-installed-files" : "newuser-remove-everything");
    ASSERT_TRUE(Click(frame, 149));
    if (option == 402) {
        // The question is a box of the second stage beside its frame (both
        // dialogs with the same title): the one with a Yes button.
        HWND sure = NULL;
        ASSERT_TRUE(WaitUntil([&] { return (sure = QuestionOf(pid)) != NULL; }, 60000)) << "the question for everything";
        *boxes += ChildTexts(sure) + "\n";
        BOX box;
        box.Hwnd = sure;
        ASSERT_TRUE(AnswerBox(box, IDYES)) << ChildTexts(sure);
    }
    ASSERT_TRUE(titled("The program has been removed.")) << TitleOf(frame);
    SaveScreenshot(frame, option == 401 ? "newuser-removed-installed-files" : "newuser-removed-everything");
    ASSERT_TRUE(Click(frame, IDCANCEL));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stage2, 60000));
    CloseHandle(stage2);
}

// The TEMP copies of the second stage are deleted at the next restart:
// each is named in PendingFileRenameOperations with an empty new name.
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
        out.push_back(n);
    }
    return out;
}

bool PendingDeletion(const fs::path &file) {
    for (const std::string &name : PendingDeletions())
        if (SamePath(name, file.string()))
            return true;
    return false;
}

// What drive C: holds: each file and folder with its size and time of
// writing. Links out of the drive (Wine's shell folders that lead into the
// host's home, marked as reparse points) and the home's hidden folders
// seen through them are not the prefix's own and not followed.
void SnapshotOf(const std::string &folder, std::map<std::string, std::string> *snapshot) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName, path = folder + "\\" + name;
        if (name == "." || name == "..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            (*snapshot)[path] = "folder";
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && name[0] != '.')
                SnapshotOf(path, snapshot);
        } else {
            (*snapshot)[path] = std::to_string(((unsigned long long)found.nFileSizeHigh << 32) | found.nFileSizeLow) +
                                " " + std::to_string(found.ftLastWriteTime.dwHighDateTime) + ":" +
                                std::to_string(found.ftLastWriteTime.dwLowDateTime);
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

std::map<std::string, std::string> DriveSnapshot() {
    std::map<std::string, std::string> snapshot;
    SnapshotOf("C:", &snapshot);
    return snapshot;
}

} // namespace

TEST(NewUser, InstallsFromTheMediumAndStartsFromTheShortcut) {
    // Nobody has installed anything here yet.
    ASSERT_EQ("<none>", MachineValue(UNINSTALL_ONDEL, "UninstallString"));
    CoInitialize(NULL);
    FAKEFIREWALLREGISTRATION firewall(FAKEFIREWALL_DLL);
    std::string list = FullPath("fakefirewall.txt");
    DeleteFileA(list.c_str());
    std::string folder;
    InstallFromTheMedium(list, &folder);
    ASSERT_FALSE(HasFatalFailure());

    // What the installation left.
    fs::path installed(folder);
    for (const char *file : {"Ondel.exe", "setup.exe", "setupenglish.dll", "ondelenglish.dll"})
        EXPECT_TRUE(fs::exists(installed / file)) << file;
    std::string group = ShellFolder(CSIDL_PROGRAMS) + "\\Ondel", desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    EXPECT_EQ("\"" + folder + "\\Setup.exe\" -remove \"Ondel\"", MachineValue(UNINSTALL_ONDEL, "UninstallString"));
    EXPECT_TRUE(SamePath(group, MachineValue(UNINSTALL_ONDEL, "UninstallStartmenu")))
        << MachineValue(UNINSTALL_ONDEL, "UninstallStartmenu");
    EXPECT_EQ("Ondel|Ondel Help|Uninstall Ondel", MachineValue(UNINSTALL_ONDEL, "UninstallStartmenuFiles"));
    EXPECT_EQ("Ondel", MachineValue(UNINSTALL_ONDEL, "UninstallDesktopFiles"));
    std::string program = (installed / "Ondel.exe").string();
    LINK grouplink = ReadLink(group + "\\Ondel.LNK"), desktoplink = ReadLink(desktop + "\\Ondel.LNK");
    ASSERT_TRUE(grouplink.Loaded);
    ASSERT_TRUE(desktoplink.Loaded);
    EXPECT_TRUE(SamePath(program, grouplink.Path)) << grouplink.Path;
    EXPECT_TRUE(SamePath(program, desktoplink.Path)) << desktoplink.Path;
    EXPECT_TRUE(SamePath(folder, desktoplink.Folder)) << desktoplink.Folder;
    EXPECT_EQ("1|" + program + "|Ondel\n", ReadText(list));

    // The program, started as its desktop shortcut starts it.
    PROGRAM ondel;
    ASSERT_TRUE(ondel.Start(desktoplink.Path, desktoplink.Arguments, desktoplink.Folder));
    fs::path boxes = fs::current_path() / "newuser-boxes.txt", stop = fs::current_path() / "newuser-stop";
    fs::remove(stop);
    PROGRAM watcher;
    ASSERT_TRUE(watcher.Start(ONDEL_BOXWATCHER, "watch \"" + boxes.string() + "\" \"" + stop.string() + "\"",
                              fs::current_path()));
    HWND main = NULL;
    bool shown = WaitUntil(
        [&] {
            main = WindowOf(ondel.Info.dwProcessId, "ArvexOndelWinClass");
            return main && IsWindowVisible(main);
        },
        60000);
    EXPECT_TRUE(shown) << "the main window";
    if (main)
        PostMessageA(main, WM_CLOSE, 0, 0);
    int code = ondel.Wait(60000);
    EXPECT_EQ(0, code) << ReadText(boxes.string());
    WriteText(stop.string(), "");
    if (watcher.Wait(10000) == -1)
        watcher.Kill();
    CoUninitialize();
}

namespace {

std::vector<std::string> Split(const std::string &list) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= list.size()) {
        size_t bar = list.find('|', from);
        std::string entry = list.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
            entry.erase(0, 1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
            entry.pop_back();
        if (!entry.empty())
            out.push_back(entry);
        if (bar == std::string::npos)
            break;
        from = bar + 1;
    }
    return out;
}

// Every file below the folder with its content.
std::map<std::string, std::string> ContentsOf(const fs::path &folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec))
            files[fs::relative(it->path(), folder).string()] = ReadText(it->path().string());
    return files;
}

} // namespace

// The user of the installation above ends it again, keeping the data: the
// service installed and the program's data in place, the UninstallString run
// as Windows runs it, "installed files only" chosen. The call list and the
// recordings stay; nothing the installation made is left; the second
// stage's copies in TEMP wait for the restart.
TEST(NewUser, RemovesTheInstalledFilesAndKeepsTheCallsAndRecordings) {
    std::string folder = MachineValue(UNINSTALL_ONDEL, "UninstallPath");
    ASSERT_NE("<none>", folder) << "the installation of the test before";
    fs::path installed(folder);
    std::string installedfiles = MachineValue(UNINSTALL_ONDEL, "UninstallFiles");
    std::vector<std::string> listed = Split(installedfiles);
    ASSERT_FALSE(listed.empty());
    std::string group = ShellFolder(CSIDL_PROGRAMS) + "\\Ondel", desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    ASSERT_TRUE(fs::exists(group + "\\Ondel.LNK"));
    ASSERT_TRUE(fs::exists(desktop + "\\Ondel.LNK"));

    // The data the program keeps: its folder as the program made it, a call
    // list and a recording in it.
    std::string data = DataFolder();
    ASSERT_NE("", data) << "the program stored no data folder";
    ASSERT_TRUE(fs::is_directory(data)) << data;
    fs::path calls = fs::path(data) / "recentcalls.inf", recording = fs::path(data) / "5551_20261218_1030.wav";
    if (!fs::exists(calls))
        WriteText(calls.string(), "[5551]\r\nNumber=5551\r\nName=Caller\r\n");
    WriteText(recording.string(), "RIFF a recording");
    std::map<std::string, std::string> userdata = ContentsOf(data);

    // The service, as the program's settings install it.
    PROGRAM service;
    ASSERT_TRUE(service.Start((installed / "service.exe").string(), "/INSTALL", installed));
    std::string boxes = RunAnsweringBoxes(service);
    EXPECT_EQ("", boxes);
    EXPECT_TRUE(ServiceInstalled("Ondel")) << boxes;

    CoInitialize(NULL);
    FAKEFIREWALLREGISTRATION firewall(FAKEFIREWALL_DLL);
    std::string list = FullPath("fakefirewall.txt");
    ASSERT_NE(std::string::npos, ReadText(list).find("|" + (installed / "Ondel.exe").string() + "|"))
        << "the installation's firewall entry";
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", list.c_str());
    std::string removal;
    RunUninstallString(401, &removal);
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", NULL);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ("", removal) << "no question for the installed files only";

    // The calls and recordings, untouched.
    EXPECT_EQ(userdata, ContentsOf(data));
    EXPECT_TRUE(UserKeyExists(HKEY_CURRENT_USER, "Software\\Arvex\\Ondel"));
    // Nothing of the installation.
    for (const std::string &file : listed)
        EXPECT_FALSE(fs::exists(installed / file)) << file;
    for (const char *file : {"Ondel.exe", "service.exe", "ondelenglish.dll"})
        EXPECT_FALSE(fs::exists(installed / file)) << file;
    // The group's shortcuts go. (The emptied group folder itself stays
    // under Wine: another process of the prefix holds it open, and even this
    // test cannot remove it then: sharing violation.)
    for (std::string name : {"Ondel", "Ondel Help", "Uninstall Ondel"})
        EXPECT_FALSE(fs::exists(group + "\\" + name + ".LNK")) << name;
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(group) || fs::is_empty(group, ec)) << "the program group";
    EXPECT_FALSE(fs::exists(desktop + "\\Ondel.LNK"));
    EXPECT_FALSE(UserKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_ONDEL));
    EXPECT_FALSE(RunValueExists());
    EXPECT_FALSE(ServiceInstalled("Ondel")) << "the service";
    EXPECT_EQ(std::string::npos, ReadText(list).find("Ondel.exe")) << "the firewall entry: " << ReadText(list);
    // The second stage ran from TEMP; its files go at the next restart.
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof(temp), temp);
    for (const char *file : {"setup.exe", "setupenglish.dll", "setupgerman.dll", "spoolprep.dll"})
        EXPECT_TRUE(PendingDeletion(fs::path(temp) / file)) << file;
    CoUninitialize();
}

// The user installs again and removes everything: the data folder and the
// program's keys go with the installation, and nothing else on the drive is
// touched (only the second stage's copies in TEMP, waiting for the restart).
TEST(NewUser, InstallsAgainAndRemovesEverything) {
    ASSERT_EQ("<none>", MachineValue(UNINSTALL_ONDEL, "UninstallString")) << "removed by the test before";
    std::string data = DataFolder();
    ASSERT_NE("", data);
    ASSERT_TRUE(fs::exists(fs::path(data) / "recentcalls.inf"));
    fs::remove_all("C:\\Medium");
    std::map<std::string, std::string> before = DriveSnapshot();
    ASSERT_EQ("folder", before["C:\\windows\\system32"]) << "the snapshot reaches the system folder";

    CoInitialize(NULL);
    FAKEFIREWALLREGISTRATION firewall(FAKEFIREWALL_DLL);
    std::string list = FullPath("fakefirewall.txt");
    std::string folder;
    InstallFromTheMedium(list, &folder);
    ASSERT_FALSE(HasFatalFailure());
    fs::remove_all("C:\\Medium");
    ASSERT_TRUE(fs::exists(fs::path(folder) / "Ondel.exe"));

    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", list.c_str());
    std::string questions;
    RunUninstallString(402, &questions);
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", NULL);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(std::string::npos, questions.find(folder)) << questions;

    EXPECT_FALSE(fs::exists(data)) << "the data folder";
    EXPECT_FALSE(UserKeyExists(HKEY_CURRENT_USER, "Software\\Arvex\\Ondel")) << "the user's settings";
    EXPECT_FALSE(UserKeyExists(HKEY_LOCAL_MACHINE, "Software\\Arvex\\Ondel"));
    EXPECT_FALSE(UserKeyExists(HKEY_LOCAL_MACHINE, UNINSTALL_ONDEL));
    EXPECT_FALSE(fs::exists(folder)) << "the install folder";

    // The drive as it was, but for the data folder and what waits in TEMP.
    std::map<std::string, std::string> after = DriveSnapshot();
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof(temp), temp);
    std::string tempfolder = fs::path(temp).lexically_normal().string();
    while (!tempfolder.empty() && tempfolder.back() == '\\')
        tempfolder.pop_back();
    std::string changed;
    for (const auto &entry : after) {
        auto was = before.find(entry.first);
        if (was != before.end() && was->second == entry.second)
            continue;
        fs::path file(entry.first);
        bool pending = SamePath(file.parent_path().string(), tempfolder) && PendingDeletion(file);
        if (!pending)
            changed += (was == before.end() ? "new " : "changed ") + entry.first + "\n";
    }
    for (const auto &entry : before)
        if (!after.count(entry.first) && entry.first.rfind(fs::path(data).string(), 0) != 0 &&
            !SamePath(entry.first, folder) && entry.first.rfind(folder + "\\", 0) != 0)
            changed += "gone " + entry.first + "\n";
    EXPECT_EQ("", changed);
    CoUninitialize();
}
