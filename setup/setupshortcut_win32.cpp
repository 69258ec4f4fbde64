// The installation's shortcut step: where the program group goes and
// whether a desktop shortcut is made (template 2005), then the shortcuts of
// StartmenuOpts, the uninstall shortcut and the desktop shortcut, their
// names in the uninstall entry and the programs of AddToFirewall on the
// firewall's list. For a Windows CE product the step hands over to the
// ActiveSync application manager instead and shows no page.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <intshcut.h>

#include "setup/firewall_win32.h"
#include "setup/setup.h"
#include "setup/setupcfg.h"
#include "setup/setupwizard_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

#include <string>
#include <vector>

namespace {

// Turns the choices on the shortcut page into .LNK and .URL files and records which of them were
// really saved. ShortcutStep lays preset answers from gSetupCfg on the page's buttons, runs or
// skips the page, and afterwards decides by the state of the buttons. The wanted entries then
// travel as one string separated by "|", which is split, parsed and handed entry by entry to
// SaveShellLink or SaveInternetShortcut; both need COM started on the thread first. gProgramGroup
// and gAllUsers carry the chosen place out of the step.
#define UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
#define IDS_SETUP_UNINSTALLSHORTCUT 2998

// The shell's class and interface ids, defined here: MinGW's uuid library
// does not have all of them.
const CLSID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kShellLinkInterface = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID kInternetShortcutClass = {0xFBF23B40, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};
const IID kUrlInterface = {0xFBF23B80, 0xE3F0, 0x101B, {0x84, 0x88, 0x00, 0xAA, 0x00, 0x3E, 0x56, 0xF8}};
const IID kPersistFileInterface = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

STRING Cfg(const char *key) { return SETUP::ReadCfg(gSetupCfg, key); }
int CfgNumber(const char *key) { return SETUP::ReadCfgNumber(gSetupCfg, key); }
const char *Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// Copies by StrLen and not up to the first zero, so zero bytes counted in the length survive;
// UninstallValue strips them for that reason.
std::string Plain(const STRING &s) { return std::string(Str(s), s.Buffer ? (size_t)s.StrLen : 0); }

// Stops at three characters so that a drive root keeps its backslash: "C:\Menu\" becomes
// "C:\Menu", but "C:\" stays as it is.
std::string WithoutBackslash(std::string folder) {
    while (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

// A shell folder of GetSystemPath without its trailing "\"; "" when unknown.
// The all-users menu is looked for first: a system without one is no
// fault to report.
std::string ShellFolder(int type) {
    STRING path;
    if (type == 10) {
        REGISTRY reg(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", NULL,
                     REGISTRY_READ);
        if (!reg.hKey || !reg.ReadString("Common Programs", path))
            return "";
    }
    GetSystemPath(path, type);
    return WithoutBackslash(Plain(path));
}

// 1 when the folder's contents can be listed.
int Readable(const std::string &folder) {
    if (folder.empty())
        return 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(h);
    return 1;
}

// The length is compared first, so a text shorter than start never matches.
bool BeginsNoCase(const std::string &text, const char *start) {
    size_t n = strlen(start);
    return text.size() >= n && _strnicmp(text.c_str(), start, n) == 0;
}

// A single leading backslash is enough, so "\tools\a.exe" and "\\server\share\a.exe" count as
// full, as does "C:\a.exe"; "bin\a.exe" does not and is later placed under the install folder.
bool IsFullPath(const std::string &path) {
    return (path.size() >= 2 && path[1] == ':') || BeginsNoCase(path, "\\");
}

// Where the search path finds the file (the program's folder, the system
// folders, PATH); "" when nowhere. Nothing is loaded.
std::string Searched(const std::string &name) {
    char found[MAX_PATH];
    DWORD n = SearchPathA(NULL, name.c_str(), NULL, sizeof(found), found, NULL);
    // SearchPathA returns the size it needs when the buffer is too small, so a result that is not
    // below the buffer size means that found holds no usable path.
    return n > 0 && n < sizeof(found) ? std::string(found, n) : std::string();
}

// Creates the folder and every missing folder above it.
void MakeFolders(const std::string &folder) {
    // Starts behind the drive's "C:\" and creates each prefix in turn: "C:\A\B" gives "C:\A" at i
    // = 4 and "C:\A\B" at i = 6. Calls for folders that exist already fail harmlessly, so results
    // are not looked at.
    for (size_t i = 3; i <= folder.size(); i++)
        if (i == folder.size() || folder[i] == '\\')
            CreateDirectoryA(folder.substr(0, i).c_str(), NULL);
}

std::wstring Wide(const std::string &text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, NULL, 0);
    // The count from the first call includes the ending zero, and a failed conversion (0) still
    // leaves one character, so &w[0] is valid; the resize then cuts the zero off again.
    std::wstring w(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &w[0], n);
    w.resize(wcslen(w.c_str()));
    return w;
}

std::string HexResult(HRESULT hr) {
    char text[16];
    snprintf(text, sizeof(text), "0x%08lx", (unsigned long)hr);
    return text;
}

// A value of the uninstall entry; "" when there is none.
std::string UninstallValue(const std::string &key, const char *name) {
    STRING value;
    REGISTRY reg(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, key.c_str(), REGISTRY_READ);
    // A missing key leaves value untouched, so a first installation gets "" here and not an error.
    if (reg.hKey)
        reg.ReadString(name, value);
    std::string text = Plain(value);
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

void SetUninstallValue(const std::string &key, const char *name, const std::string &value) {
    HKEY h;
    std::string path = std::string(UNINSTALL_KEY) + key;
    // Creates the key when it does not exist yet, so this can be the first write to the entry. A
    // failure is only logged and the step goes on.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &h, NULL) !=
        ERROR_SUCCESS) {
        LogitPrint("SETUP::ShortcutStep: %s not written\n", name);
        return;
    }
    // The size of a REG_SZ value counts the ending zero, hence the + 1.
    RegSetValueExA(h, name, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(h);
}

// Cuts the given characters from both ends only: "|App|Help|" with "|" gives "App|Help". A text
// made of nothing else gives "".
std::string Trimmed(std::string text, const char *chars) {
    size_t a = text.find_first_not_of(chars);
    if (a == std::string::npos)
        return "";
    size_t b = text.find_last_not_of(chars);
    return text.substr(a, b - a + 1);
}

// Runs the ActiveSync application manager with the install folder's
// pcinstall.ini and waits for it.
void RunCeAppMgr() {
    std::string program = Plain(gCeAppMgr);
    std::string argument = "\"" + Plain(gInstallDir) + "\\pcinstall.ini\"";
    std::string command = "\"" + program + "\" " + argument;
    STRING title = SETUP::Text(IDS_SETUP_CAPTION);
    // lpTitle points into title's own buffer, so title has to live until CreateProcessA has
    // returned.
    title.EnsureBuffer();
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    si.lpTitle = title.Buffer;
    PROCESS_INFORMATION pi;
    // CreateProcessA takes the command line as a writable buffer, so it gets a copy with its own
    // ending zero and not the string's memory.
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    LogitPrint("SETUP::ShortcutStep: %s\n", command.c_str());
    if (!CreateProcessA(program.c_str(), line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        LogitPrint("SETUP::ShortcutStep: the application manager did not start (%lu)\n", GetLastError());
        return;
    }
    // Blocks without a time limit until the manager ends; both handles are ours and have to be
    // closed afterwards.
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// One shell shortcut; 1 when saved.
int SaveShellLink(const std::string &file, const std::string &path, const std::string &arguments,
                  const std::string &folder, const std::string &description, const std::string &icon, int index) {
    IShellLinkA *link = NULL;
    HRESULT hr = CoCreateInstance(kShellLinkClass, NULL, CLSCTX_INPROC_SERVER, kShellLinkInterface, (void **)&link);
    IPersistFile *persist = NULL;
    if (SUCCEEDED(hr) && link)
        hr = link->QueryInterface(kPersistFileInterface, (void **)&persist);
    // Creation can succeed while the query for IPersistFile fails; link then still holds a
    // reference, which is released before leaving.
    if (FAILED(hr) || !link || !persist) {
        ARVASSERTINFO(FALSE, "Programgroup entry or desktop icon");
        LogitPrint("SETUP::ShortcutStep: no shell link for %s: %s\n", file.c_str(), HexResult(hr).c_str());
        if (link)
            link->Release();
        return 0;
    }
    link->SetDescription(description.c_str());
    link->SetPath(path.c_str());
    link->SetArguments(arguments.c_str());
    link->SetWorkingDirectory(folder.c_str());
    if (!icon.empty())
        link->SetIconLocation(icon.c_str(), index);
    // The shell link is written only here, after all properties are set. The file name has to be
    // wide, although the link interface itself is the ANSI one. persist and link are two
    // references to one object, and each needs its own Release.
    hr = persist->Save(Wide(file).c_str(), TRUE);
    persist->Release();
    link->Release();
    LogitPrint("SETUP::ShortcutStep: %s -> %s %s: %s\n", file.c_str(), path.c_str(), arguments.c_str(),
               HexResult(hr).c_str());
    return SUCCEEDED(hr) ? 1 : 0;
}

// One Internet shortcut; 1 when saved.
int SaveInternetShortcut(const std::string &file, const std::string &address) {
    IUniformResourceLocatorA *url = NULL;
    HRESULT hr = CoCreateInstance(kInternetShortcutClass, NULL, CLSCTX_INPROC_SERVER, kUrlInterface, (void **)&url);
    IPersistFile *persist = NULL;
    if (SUCCEEDED(hr) && url)
        hr = url->QueryInterface(kPersistFileInterface, (void **)&persist);
    if (FAILED(hr) || !url || !persist) {
        ARVASSERTINFO(FALSE, "Programgroup entry or desktop icon");
        LogitPrint("SETUP::ShortcutStep: no Internet shortcut for %s: %s\n", file.c_str(), HexResult(hr).c_str());
        if (url)
            url->Release();
        return 0;
    }
    // The flag lets the shell add a protocol to an address written without one. If the address is
    // refused, hr keeps that failure, no file is saved and 0 is returned.
    hr = url->SetURL(address.c_str(), IURL_SETURL_FL_GUESS_PROTOCOL);
    if (SUCCEEDED(hr)) {
        std::wstring name = Wide(file);
        hr = persist->Save(name.c_str(), TRUE);
        if (SUCCEEDED(hr))
            persist->SaveCompleted(name.c_str());
    }
    persist->Release();
    url->Release();
    LogitPrint("SETUP::ShortcutStep: %s -> %s: %s\n", file.c_str(), address.c_str(), HexResult(hr).c_str());
    return SUCCEEDED(hr) ? 1 : 0;
}

// The name AddToFirewall's entry is listed under: the name of the first
// StartmenuOpts entry that starts the program, else AppName.
std::string FirewallName(const std::string &program) {
    // Leading "*" marks are removed and case is ignored, so the entry "*App.exe" names the program
    // "app.exe". The whole target is compared, including any folder in it.
    for (const SETUP::SETUPSHORTCUT &s : SETUP::ParseShortcuts(Cfg("StartmenuOpts"))) {
        std::string target = Plain(s.RawTarget);
        while (!target.empty() && target[0] == '*')
            target.erase(0, 1);
        if (_stricmp(target.c_str(), program.c_str()) == 0)
            return Plain(s.Name);
    }
    return Plain(Cfg("AppName"));
}

void AddToFirewall() {
    // The setting is tested before the FIREWALL object is made, so products without it never touch
    // the firewall.
    if (!gSetupCfg.Exists("AddToFirewall"))
        return;
    FIREWALL firewall;
    if (!firewall.boolUpAndRunning)
        return;
    for (const STRING &entry : SETUP::ListEntries(Cfg("AddToFirewall"), 0)) {
        std::string program = Plain(entry);
        if (program.empty())
            continue;
        std::string path = Plain(gInstallDir) + "\\" + program;
        firewall.AddApplication(path.c_str(), FirewallName(program).c_str());
    }
}

} // namespace

namespace SETUP {

// Returns the page's code at once when it is not SETUPSTEP_NEXT, before anything is created. Past
// that point failures are logged or leave a shortcut out, but the step still ends with
// SETUPSTEP_NEXT.
int ShortcutStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    (void)frame;
    if (CfgNumber("ActiveSyncInstall")) {
        RunCeAppMgr();
        return SETUPSTEP_NEXT;
    }
    HWND dialog = page->hWnd;
    // Every type but "1" counts as new: it starts on button 401, while "1" starts on 403, which
    // makes no group.
    int newinstall = !gInstallType.Equals("1");

    // The desktop entry: the last entry whose target begins with "*".
    std::string desktopentry;
    int anydesktop = 0;
    for (const SETUPSHORTCUT &s : ParseShortcuts(Cfg("StartmenuOpts"))) {
        if (!s.Desktop)
            continue;
        std::string target = Plain(s.RawTarget);
        while (!target.empty() && target[0] == '*')
            target.erase(0, 1);
        // Rebuilds the entry with "#" in place of "*": name "App", target "*app.exe" and arguments
        // "-x" become "App;#app.exe;-x". Each further match overwrites the one before.
        desktopentry = Plain(s.Name) + ";#" + target + ";" + Plain(s.Arguments);
        anydesktop = 1;
    }
    // 0 hides the desktop box, 1 shows it unticked, and 2 or more ticks it for a new installation.
    // Without a "*" entry the level is 0, as there is nothing to put on the desktop.
    int level = anydesktop ? CfgNumber("DesktopIcon") : 0;

    CheckRadioButton(dialog, 401, 403, newinstall ? 401 : 403);
    if (newinstall)
        PostMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, 401), TRUE);
    ShowWindow(GetDlgItem(dialog, 301), level ? SW_SHOW : SW_HIDE);
    CheckDlgButton(dialog, 301, level >= 2 && newinstall ? BST_CHECKED : BST_UNCHECKED);

    std::string usermenu = ShellFolder(0), commonmenu = ShellFolder(10);
    if (!Readable(commonmenu)) {
        LogitPrint("SETUP::ShortcutStep: the all-users menu \"%s\" cannot be read\n", commonmenu.c_str());
        EnableWindow(GetDlgItem(dialog, 402), FALSE);
        // A preset of 2 can still tick the disabled button below, so commonmenu must hold a usable
        // folder in any case.
        commonmenu = usermenu;
    }

    STRING group = Cfg("InstallProgramGroup");
    if (group.NotEmpty()) {
        int n = group.ToInt();
        // The preset overrules the defaults: 2 ticks 402 and clears 401 and 403. A number outside
        // 1 to 3 clears all three, which later means a group in the user's own menu.
        for (int id = 401; id <= 403; id++)
            CheckDlgButton(dialog, id, id == 400 + n ? BST_CHECKED : BST_UNCHECKED);
    }
    STRING desktop = Cfg("InstallDesktopIcon");
    if (desktop.NotEmpty())
        CheckDlgButton(dialog, 301, desktop.ToInt() ? BST_CHECKED : BST_UNCHECKED);

    // Skipping the page leaves the buttons as set above, and the code below reads them the same
    // way.
    int code = CfgNumber("InstallSkipStartMenu") ? SETUPSTEP_NEXT : frame->RunPage();
    if (code != SETUPSTEP_NEXT)
        return code;

    int makegroup = IsDlgButtonChecked(dialog, 403) != BST_CHECKED;
    int withdesktop = IsDlgButtonChecked(dialog, 301) == BST_CHECKED;
    // The result is kept because only a successful call may be matched by CoUninitialize; S_FALSE,
    // for COM already started on this thread, counts as success too.
    HRESULT com = CoInitialize(NULL);

    std::string menu = usermenu;
    if (IsDlgButtonChecked(dialog, 401) != BST_CHECKED && IsDlgButtonChecked(dialog, 402) == BST_CHECKED) {
        menu = commonmenu;
        gAllUsers = STRING("1");
    }
    // With an empty StartmenuName the joined path ends in "\", which is stripped, so the group is
    // then the menu folder itself.
    std::string programgroup = WithoutBackslash(menu + "\\" + Plain(Cfg("StartmenuName")));
    gProgramGroup = STRING(programgroup.c_str());

    // An earlier installation's group of another name moves to the new name.
    std::string inikey = Plain(Cfg("IniKey"));
    // Has to be read before the new value is written further down, or the old group's name would
    // be lost.
    std::string oldgroup = UninstallValue(inikey, "UninstallStartmenu");
    if (!oldgroup.empty() && _stricmp(oldgroup.c_str(), programgroup.c_str()) != 0) {
        // Only the last part of the name changes and the parent stays: "C:\Menu\Old" with the new
        // group "C:\Menu\New" is moved to "C:\Menu\New".
        std::string parent = oldgroup.substr(0, oldgroup.find_last_of('\\') + 1);
        std::string renamed = parent + programgroup.substr(programgroup.find_last_of('\\') + 1);
        BOOL moved = MoveFileA(oldgroup.c_str(), renamed.c_str());
        LogitPrint("SETUP::ShortcutStep: %s -> %s: %d\n", oldgroup.c_str(), renamed.c_str(), moved);
    }

    // Event 9 comes when gProgramGroup is set but no shortcut has been written.
    if (gpNewSpoolprep)
        gpNewSpoolprep(9, 0, NULL, NULL, NULL, (intptr_t)&gProgramGroup);

    std::string work;
    if (makegroup) {
        MakeFolders(programgroup);
        work = Plain(Cfg("StartmenuOpts"));
        if (CfgNumber("StartmenuUninstall")) {
            STRING name = Text(IDS_SETUP_UNINSTALLSHORTCUT);
            name.EnsureBuffer();
            name.Replace("$PROGRAM", Str(Cfg("AppName")), FALSE);
            // The key in double quotes, as in the uninstall command line:
            // a key with blanks stays one argument.
            work += "|" + Plain(name) + ";setup.exe;-remove \"" + inikey + "\";setup.exe:1";
        }
    }
    // When no group is made, work begins with this "|", and the empty entry in front of it is
    // skipped in the loop.
    if (withdesktop)
        work += "|" + desktopentry;

    std::string installdir = Plain(gInstallDir), desktopfolder = ShellFolder(8);
    std::string grouplist, desktoplist;
    // Entries are trimmed as the desktop entry's are: a blank after "|"
    // would otherwise become part of a folder's or a shortcut's name.
    for (const STRING &item : ListEntries(STRING(work.c_str()), 1)) {
        if (item.IsEmpty())
            continue;
        SETUPSHORTCUT s = ParseShortcut(item);
        std::string name = Plain(s.Name), target = Plain(s.Target);
        if (s.Internet) {
            if (!makegroup)
                continue;
            std::string file = programgroup + "\\" + name + ".URL";
            // A name may hold folders of its own, such as "Docs\Manual", so the folder is taken
            // from the finished file path and not from programgroup.
            MakeFolders(file.substr(0, file.find_last_of('\\')));
            if (SaveInternetShortcut(file, target))
                grouplist += name + "|";
            continue;
        }
        std::string icon;
        int index = 0;
        if (s.HasIcon && s.IconFile.NotEmpty()) {
            std::string iconfile = Plain(s.IconFile);
            // The icon is looked for in the install folder, then on the search path; failing both,
            // the bare name is stored.
            icon = installdir + "\\" + iconfile;
            if (GetFileAttributesA(icon.c_str()) == INVALID_FILE_ATTRIBUTES) {
                std::string found = Searched(iconfile);
                icon = found.empty() ? iconfile : found;
            }
            index = s.IconIndex;
        }
        if (s.OnPath) {
            // Located through the search path; nothing of it is loaded.
            std::string found = Searched(target.substr(7));
            if (!found.empty())
                target = found;
        }
        // Entries for the desktop go on even when the user wants no group.
        if (!s.DesktopOnly && !makegroup)
            continue;
        std::string folder = s.DesktopOnly ? desktopfolder : programgroup;
        std::string path = IsFullPath(target) ? target : installdir + "\\" + target;
        // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name
        // is used; "Docs\Manual" gives "Manual".
        std::string description = name.substr(name.find_last_of('\\') + 1);
        std::string file = folder + "\\" + name + ".LNK";
        MakeFolders(file.substr(0, file.find_last_of('\\')));
        // The name joins the list of the place it was saved to, and only after a successful save,
        // so the uninstall entry never names a shortcut that failed.
        if (SaveShellLink(file, path, Plain(s.Arguments), installdir, description, icon, index))
            (s.DesktopOnly ? desktoplist : grouplist) += name + "|";
    }

    if (SUCCEEDED(com))
        CoUninitialize();

    grouplist = Trimmed(grouplist, "|");
    desktoplist = Trimmed(desktoplist, "|");
    // With nothing saved in the group, the values of an earlier installation stay untouched; the
    // same holds for the desktop list below.
    if (!grouplist.empty() && (makegroup || gInstallType.Equals("0"))) {
        SetUninstallValue(inikey, "UninstallStartmenu", programgroup);
        SetUninstallValue(inikey, "UninstallStartmenuFiles", grouplist);
    }
    if (!desktoplist.empty())
        SetUninstallValue(inikey, "UninstallDesktopFiles", desktoplist);

    // Event 10 follows the writing of the uninstall values. The pointer passed belongs to the
    // local inikey and is valid only until this step returns.
    if (gpNewSpoolprep)
        gpNewSpoolprep(10, 0, NULL, NULL, NULL, (intptr_t)inikey.c_str());

    // Runs whatever was chosen for group and desktop; only the ActiveSync path and leaving the
    // page early skip it.
    AddToFirewall();
    return SETUPSTEP_NEXT;
}

} // namespace SETUP
