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
// again. Then the program is used: its answering machine takes a call
// through the line simulator and records the caller's message; the service
// and the fax printer are added as the program's settings add them (the
// test's medium carries stand-in driver files and registers a file type).
// The removal ("installed files only", then "everything") is checked against
// what the program itself wrote and what the installation added.
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fakefirewallregistration.h"
#include "guitest.h"
#include "simpeer.h"
#include "testfiles.h"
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

// ---- the spooler's view of the fax printer --------------------------------------------

const char kFaxDriver[] = "OndelFax";
const char kFaxMonitor[] = "OndelFax Port Monitor";

// The local printers that use the fax printer's driver or port.
std::string FaxPrinters() {
    std::string names;
    DWORD needed = 0, returned = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, NULL, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, buffer.data(), needed, &needed, &returned))
        return "<EnumPrinters failed>";
    PRINTER_INFO_2A *info = (PRINTER_INFO_2A *)buffer.data();
    for (DWORD i = 0; i < returned; i++)
        if ((info[i].pDriverName && !lstrcmpiA(info[i].pDriverName, kFaxDriver)) ||
            (info[i].pPortName && !lstrcmpiA(info[i].pPortName, "OndelFax:")))
            names += std::string(info[i].pPrinterName) + " on " + info[i].pPortName + ";";
    return names;
}

// The fax printer's port monitor's library ("" when it is not listed).
std::string FaxMonitor() {
    DWORD needed = 0, returned = 0;
    EnumMonitorsA(NULL, 2, NULL, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumMonitorsA(NULL, 2, buffer.data(), needed, &needed, &returned))
        return "<EnumMonitors failed>";
    MONITOR_INFO_2A *info = (MONITOR_INFO_2A *)buffer.data();
    for (DWORD i = 0; i < returned; i++)
        if (info[i].pName && !lstrcmpiA(info[i].pName, kFaxMonitor))
            return info[i].pDLLName ? info[i].pDLLName : "<no library>";
    return "";
}

// The fax printer's driver as the spooler lists it: its data file ("" when
// it is not listed).
std::string FaxDriver() {
    DWORD needed = 0, returned = 0;
    EnumPrinterDriversA(NULL, NULL, 3, NULL, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumPrinterDriversA(NULL, NULL, 3, buffer.data(), needed, &needed, &returned))
        return "<EnumPrinterDrivers failed>";
    DRIVER_INFO_3A *info = (DRIVER_INFO_3A *)buffer.data();
    for (DWORD i = 0; i < returned; i++)
        if (info[i].pName && !lstrcmpiA(info[i].pName, kFaxDriver))
            return info[i].pDataFile ? info[i].pDataFile : "<no data file>";
    return "";
}

// The spooler's folder of this platform's printer drivers.
std::string DriverFolder() {
    char folder[MAX_PATH] = "";
    DWORD needed = 0;
    GetPrinterDriverDirectoryA(NULL, NULL, 1, (BYTE *)folder, sizeof(folder), &needed);
    return folder;
}

bool ClassesKeyExists(const char *key) {
    HKEY h;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

std::string ClassesValue(const char *key) {
    DWORD type;
    std::string data;
    if (!RawValue(HKEY_CLASSES_ROOT, key, NULL, &type, &data))
        return "<none>";
    while (!data.empty() && data.back() == 0)
        data.pop_back();
    return data;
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
    // The medium's file type, opened by the installed program.
    EXPECT_EQ("Ondel.Message", ClassesValue(".ondmsg"));
    EXPECT_EQ("Ondel message", ClassesValue("Ondel.Message"));
    EXPECT_EQ("\"" + program + "\"", ClassesValue("Ondel.Message\\Shell\\open\\command"));
    EXPECT_EQ(".ondmsg|Ondel.Message", MachineValue(UNINSTALL_ONDEL, "UninstallRootClasses"));
    // The fax printer's files in place (the installer hook's work), no
    // printer yet.
    EXPECT_TRUE(fs::exists(DriverFolder() + "\\ONDELX64.DLL")) << DriverFolder();
    EXPECT_TRUE(fs::exists(DriverFolder() + "\\ONDELX64.GPD")) << DriverFolder();
    EXPECT_TRUE(fs::exists(ShellFolder(CSIDL_SYSTEM) + "\\ONDELPORTX64.DLL"));
    EXPECT_EQ("", FaxPrinters());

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

namespace {

// A 16-bit 8 kHz mono WAV file of the samples.
void WriteWav(const fs::path &path, const std::vector<short> &samples) {
    std::string f = "RIFF";
    auto u32 = [&](unsigned v) {
        for (int i = 0; i < 4; i++)
            f.push_back((char)(v >> (8 * i)));
    };
    auto u16 = [&](unsigned v) {
        f.push_back((char)v);
        f.push_back((char)(v >> 8));
    };
    u32(36 + (unsigned)samples.size() * 2);
    f += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    f += "data";
    u32((unsigned)samples.size() * 2);
    for (short s : samples)
        u16((unsigned short)s);
    WriteFile(path, f);
}

// Syllables of shaped noise over a 140 Hz voice (200 ms each, 50 ms apart).
std::vector<short> Speech(int ms, double peak, unsigned seed) {
    const double pi = 3.14159265358979323846;
    std::vector<short> out;
    for (int i = 0; i < ms * 8; i++) {
        int in = i % 2000;
        double v = 0;
        if (in < 1600) {
            seed = seed * 1103515245u + 12345u;
            double noise = (double)((seed >> 16) & 0x7FFF) / 16384.0 - 1.0;
            v = peak * std::sin(pi * in / 1600.0) * (0.6 * noise + 0.4 * std::sin(2 * pi * 140 * i / 8000.0));
        }
        out.push_back((short)v);
    }
    return out;
}

// The bytes of the data chunk of a WAV file ("" when it has none).
std::string WavData(const fs::path &path) {
    std::string f = ReadFile(path);
    if (f.size() < 12 || f.compare(0, 4, "RIFF") || f.compare(8, 4, "WAVE"))
        return "";
    const unsigned char *b = (const unsigned char *)f.data();
    for (size_t at = 12; at + 8 <= f.size();) {
        size_t size = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | ((size_t)b[at + 7] << 24);
        if (!f.compare(at, 4, "data"))
            return f.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return "";
}

// A value of the record in an .inf list text that holds the key/value pair,
// its escapes undone.
std::string RecordValue(const std::string &list, const std::string &with, const std::string &key) {
    size_t at = list.find(with);
    if (at == std::string::npos)
        return "<no record>";
    size_t begin = list.rfind("\n[#", at);
    begin = begin == std::string::npos ? 0 : begin;
    size_t end = list.find("\n[#", at);
    std::string record = list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    size_t k = record.find("\n" + key + "=");
    if (k == std::string::npos)
        return "<no " + key + ">";
    k += key.size() + 2;
    size_t e = record.find_first_of("\r\n", k);
    std::string value = record.substr(k, e == std::string::npos ? std::string::npos : e - k);
    std::string out;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] == '\\' && i + 1 < value.size())
            i++;
        out += value[i];
    }
    return out;
}

// A path as a value of an .inf list (a backslash is written twice).
std::string InfPath(const fs::path &path) {
    std::string out;
    for (char c : path.string()) {
        out += c;
        if (c == '\\')
            out += c;
    }
    return out;
}

// One "Key=Value" line of the program's settings file set (replaced, or
// added at the end).
void SetSetting(const fs::path &file, const std::string &key, const std::string &value) {
    std::string text = ReadFile(file), out;
    bool set = false;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
        from = end == std::string::npos ? text.size() : end + 1;
        if (line.rfind(key + "=", 0) == 0) {
            line = key + "=" + value + "\r\n";
            set = true;
        }
        out += line;
    }
    if (!set) {
        if (!out.empty() && out.back() != '\n')
            out += "\r\n";
        out += key + "=" + value + "\r\n";
    }
    WriteFile(file, out);
}

void SetUserText(const char *value, const char *text) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Arvex\\Ondel", 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) ==
        ERROR_SUCCESS) {
        RegSetValueExA(key, value, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1);
        RegCloseKey(key);
    }
}

// The program's main window.
HWND MainOf(DWORD pid) { return WindowOf(pid, "ArvexOndelWinClass"); }

} // namespace

// The new user at work: the own number 5551 with the answering machine on
// (as the program's settings store it), the ISDN adapter's CAPI2032.dll (the
// line simulator's, the simulator as the exchange).
// The installed program, started as its shortcut starts it, answers a
// known caller, plays the announcement and the beep and records the
// message: the call list gets a message record pointing to the recording in
// the program's data folder. Then the user ends the program. This is the data
// the removal below must keep.
TEST(NewUser, TakesACallThatTheAnsweringMachineRecords) {
    std::string folder = MachineValue(UNINSTALL_ONDEL, "UninstallPath");
    ASSERT_NE("<none>", folder) << "the installation of the test before";
    fs::path data = DataFolder();
    ASSERT_TRUE(fs::is_directory(data)) << "the data folder of the program's first start: " << data;
    ASSERT_TRUE(fs::exists(data / "ondel.cfg"));
    ASSERT_FALSE(fs::exists(data / "recentcalls.inf")) << ReadFile(data / "recentcalls.inf");

    // The adapter's driver: the simulator's CAPI2032.dll, for this run of
    // the program only, beside it (Wine binds its own library for a
    // CAPI2032.dll of the system folder); taken away again once the program
    // has ended, so that the removals below see only what was installed.
    fs::path adapter = fs::path(folder) / "CAPI2032.dll";
    ASSERT_TRUE(CopyFileA(CAPI2032_DLL, adapter.string().c_str(), FALSE)) << GetLastError();
    struct TAKEAWAY {
        fs::path File;
        ~TAKEAWAY() { DeleteFileA(File.string().c_str()); }
    } takeaway = {adapter};

    // The settings: the adapter, the own number with the machine on, its
    // announcement, a known caller.
    SetSetting(data / "ondel.cfg", "DeviceType", "0");
    SetSetting(data / "ondel.cfg", "DeviceCtrlId", "1");
    SetSetting(data / "ondel.cfg", "LocalCountry", "49");
    SetSetting(data / "ondel.cfg", "LocalAreaCode", "30");
    SetUserText("TipOfDayStyle", "0");
    WriteWav(data / "greeting.wav", Speech(1200, 9000, 4711));
    WriteFile(data / "targets.inf", "[#0]\r\nNumber=5551\r\nName=Office\r\nDoAnswerphone=1\r\nFonPickupTime=1\r\n"
                                    "FonSound=" + InfPath(data / "greeting.wav") +
                                        "\r\nFonDoRecord=2\r\nFonPlayDuringRecord=0\r\n\r\n");
    WriteFile(data / "callers.inf", "[#0]\r\nNumber=0301234\r\nName=Anna Known\r\n\r\n");
    fs::path caller = fs::current_path() / "newuser-caller.wav";
    WriteWav(caller, Speech(3000, 30000, 815));

    simpeer::Simulator sim;
    ASSERT_TRUE(sim.Start({"--no-router"}));
    ASSERT_EQ("OK", sim.Command("msn 5551"));
    std::string where = "127.0.0.1:" + std::to_string(sim.adapter);
    SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
    // Wine binds the program's own CAPI2032.dll for Ondel.exe only.
    const char *overrides = "Software\\Wine\\AppDefaults\\Ondel.exe\\DllOverrides";
    SetRawValue(HKEY_CURRENT_USER, overrides, "capi2032", REG_SZ, std::string("native", 7));
    struct FORGET {
        const char *Key;
        ~FORGET() { DeleteRawValue(HKEY_CURRENT_USER, Key, "capi2032"); }
    } forget = {overrides};

    fs::path boxes = fs::current_path() / "newuser-use-boxes.txt", stop = fs::current_path() / "newuser-use-stop";
    fs::path log = fs::current_path() / "newuser-ondel.log";
    fs::remove(stop);
    fs::remove(log);
    PROGRAM watcher;
    ASSERT_TRUE(watcher.Start(ONDEL_BOXWATCHER, "watch \"" + boxes.string() + "\" \"" + stop.string() + "\"",
                              fs::current_path()));
    PROGRAM ondel;
    ASSERT_TRUE(ondel.Start((fs::path(folder) / "Ondel.exe").string(), "/LOGIT:" + log.string(), folder));
    SetEnvironmentVariableA("ONDEL_LINESIM", NULL);

    // The call monitor and the machine's device both listen for voice calls.
    std::string listening;
    for (int i = 0; i < 6 && listening != "OK"; i++)
        listening = sim.Command("wait listen cip 16 applications 2 within 10");
    ASSERT_EQ("OK", listening) << sim.Command("show applications") << ReadFile(log);

    ASSERT_EQ("OK call 1", sim.Command("call in from 301234 to 5551 national voice giveup after 30"));
    // The caller speaks after the beep, however late a busy machine plays it.
    ASSERT_TRUE(WaitFor([&] { return sim.Command("expect call 1 heard ... tone 880 333ms") == "OK"; }, 90000))
        << sim.Command("show heard 1") << ReadFile(log);
    ASSERT_EQ("OK", sim.Command("call 1 play " + caller.string()));
    // Four seconds of the line's audio from the speech on reach the program,
    // then the caller hangs up.
    auto value = [&](const std::string &key) {
        std::string show = sim.Command("show call 1");
        size_t at = show.find("\n" + key + "=");
        return at == std::string::npos ? -1L : atol(show.c_str() + at + key.size() + 2);
    };
    long until = (value("voiceblocks") + 200) * 160;
    EXPECT_TRUE(WaitFor([&] { return value("sent") >= until; }, 90000)) << sim.Command("show call 1");
    ASSERT_EQ("OK", sim.Command("call 1 hangup"));
    std::string ended;
    for (int i = 0; i < 9 && ended != "OK"; i++)
        ended = sim.Command("wait call 1 ended within 10");
    ASSERT_EQ("OK", ended) << sim.Command("show call 1") << ReadFile(log);
    EXPECT_EQ("OK", sim.Command("expect call 1 heard ... sound silence >450ms tone 880 333ms"))
        << sim.Command("show heard 1");

    // The call list in the data folder: a message of the known caller and
    // its recording beside it.
    fs::path calls = data / "recentcalls.inf";
    ASSERT_TRUE(WaitFor([&] { return ReadFile(calls).find("Type=MESSAGE") != std::string::npos; }, 30000))
        << ReadFile(calls) << ReadFile(log);
    std::string list = ReadFile(calls);
    EXPECT_EQ(0u, RecordValue(list, "Type=MESSAGE", "CallerDescription").find("Anna Known")) << list;
    std::string msgfile = RecordValue(list, "Type=MESSAGE", "MsgFile");
    ASSERT_EQ(0u, msgfile.find(".\\")) << msgfile;
    fs::path message = data / msgfile.substr(2);
    // At least the caller's three seconds of 16-bit samples, less the half
    // second of the hang-up.
    EXPECT_GT(WavData(message).size(), 2u * 3 * 8000) << message;

    HWND main = MainOf(ondel.Info.dwProcessId);
    ASSERT_TRUE(main != NULL);
    SaveScreenshot(main, "newuser-message");
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, ondel.Wait(60000)) << ReadFile(boxes);
    WriteText(stop.string(), "");
    if (watcher.Wait(10000) == -1)
        watcher.Kill();
    int code = 0;
    sim.Quit(&code);
    EXPECT_TRUE(DeleteFileA(adapter.string().c_str())) << GetLastError();
    EXPECT_FALSE(fs::exists(data / "assert.log")) << ReadFile(data / "assert.log");
}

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

    // The data the program keeps: its folder as the program made it, the
    // call list with the message it recorded and the recording.
    std::string data = DataFolder();
    ASSERT_NE("", data) << "the program stored no data folder";
    ASSERT_TRUE(fs::is_directory(data)) << data;
    std::string calllist = ReadFile(fs::path(data) / "recentcalls.inf");
    std::string msgfile = RecordValue(calllist, "Type=MESSAGE", "MsgFile");
    ASSERT_EQ(0u, msgfile.find(".\\")) << "the message of the call before: " << calllist;
    fs::path recording = fs::path(data) / msgfile.substr(2);
    ASSERT_NE("", WavData(recording)) << recording;
    std::map<std::string, std::string> userdata = ContentsOf(data);
    ASSERT_TRUE(userdata.count(fs::relative(recording, data).string())) << recording;

    // The service, as the program's settings install it.
    PROGRAM service;
    ASSERT_TRUE(service.Start((installed / "service.exe").string(), "/INSTALL", installed));
    std::string boxes = RunAnsweringBoxes(service);
    EXPECT_EQ("", boxes);
    EXPECT_TRUE(ServiceInstalled("Ondel")) << boxes;

    // The fax printer, as the program's settings add it. The system's
    // Unidrv files, which the driver takes from the driver folder's "3",
    // stand in for Windows' own (Wine has none).
    std::string drivers = DriverFolder();
    ASSERT_NE("", drivers);
    fs::create_directories(fs::path(drivers) / "3");
    for (const char *name : {"UNIDRV.DLL", "UNIDRVUI.DLL", "UNIDRV.HLP", "UNIRES.DLL", "STDNAMES.GPD"})
        if (!fs::exists(fs::path(drivers) / "3" / name))
            WriteFile(fs::path(drivers) / "3" / name, std::string("system ") + name);
    PROGRAM addprinter;
    ASSERT_TRUE(addprinter.Start((installed / "setup.exe").string(), "/ADMIN:ADDPRINTER", installed));
    std::string added = RunAnsweringBoxes(addprinter);
    EXPECT_EQ(std::string::npos, added.find("<no end>")) << added;
    EXPECT_EQ("OndelFax on OndelFax:;", FaxPrinters()) << added;
    EXPECT_EQ("ONDELPORTX64.DLL", FaxMonitor()) << added;
    EXPECT_NE(std::string::npos, FaxDriver().find("ONDELX64.GPD")) << FaxDriver() << added;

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
    // No fax printer, port monitor or driver, nor their files.
    EXPECT_EQ("", FaxPrinters());
    EXPECT_EQ("", FaxMonitor());
    EXPECT_EQ("", FaxDriver());
    for (const char *name : {"ONDELX64.DLL", "ONDELX64.GPD"}) {
        EXPECT_FALSE(fs::exists(fs::path(drivers) / name)) << name;
        EXPECT_FALSE(fs::exists(fs::path(drivers) / "3" / name)) << name;
    }
    EXPECT_FALSE(fs::exists(ShellFolder(CSIDL_SYSTEM) + "\\ONDELPORTX64.DLL"));
    // No file type.
    EXPECT_FALSE(ClassesKeyExists(".ondmsg"));
    EXPECT_FALSE(ClassesKeyExists("Ondel.Message"));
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
    EXPECT_FALSE(ClassesKeyExists(".ondmsg"));
    EXPECT_FALSE(ClassesKeyExists("Ondel.Message"));
    EXPECT_EQ("", FaxMonitor());
    EXPECT_EQ("", FaxDriver());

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
