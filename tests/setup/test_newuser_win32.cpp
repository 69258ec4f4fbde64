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

} // namespace

TEST(NewUser, InstallsFromTheMediumAndStartsFromTheShortcut) {
    // Nobody has installed anything here yet.
    ASSERT_EQ("<none>", MachineValue(UNINSTALL_ONDEL, "UninstallString"));
    CoInitialize(NULL);
    FAKEFIREWALLREGISTRATION firewall(FAKEFIREWALL_DLL);
    std::string list = FullPath("fakefirewall.txt");
    DeleteFileA(list.c_str());
    SetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", list.c_str());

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
    std::string folder = ControlText(PageOf(frame), 201);
    EXPECT_TRUE(SamePath(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Ondel", folder)) << folder;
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
