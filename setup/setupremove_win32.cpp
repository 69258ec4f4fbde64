// The uninstall (setupremove_win32.h): SETUP::Uninstall's two stages, the
// wizard's three steps and the removal worker.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "setup/email.h"
#include "setup/firewall_win32.h"
#include "setup/setup.h"
#include "setup/setupcfg.h"
#include "setup/setupremove.h"
#include "setup/setupremove_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/winseams.h"
#include "merrow/window/wincontrols.h"

namespace {

// The uninstall mutex of this process (stage 1 closes it before it starts
// stage 2, so that stage 2 is not turned away by it).
HANDLE gUninstallMutex = NULL;
// Set while the removal worker runs: closing the frame waits for it.
volatile LONG gRemoving = 0;
// Folders guarded in addition to the system's own. GuardedFolders copies them into each list it
// builds, and they stay until AddGuardedFolder(NULL) clears them.
std::vector<STRING> gExtraGuarded;

// Lets a string without a buffer be passed where a C string is needed, as in a registry path or a
// log line.
const char *Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

STRING Cleaned(STRING value) {
    value.EnsureBuffer();
    // A registry text can be stored with its terminating zeros counted in the length. They are
    // taken off ("abc" with one zero goes from 4 to 3), or NotEmpty would hold for a text of zeros
    // only and the control-character test of setupremove.cpp would refuse the value.
    while (value.StrLen > 0 && value.Buffer[value.StrLen - 1] == 0)
        value.Truncate(value.StrLen - 1);
    value.EnsureBuffer();
    return value;
}

// A text value of the uninstall entry ("" when missing).
STRING EntryValue(const char *name) {
    STRING value;
    // The key is opened anew for each read, so the result is what the registry holds now.
    // gUninstallKey must be set and checked before.
    REGISTRY key(HKEY_LOCAL_MACHINE, SETUP_UNINSTALLKEY, Str(gUninstallKey), REGISTRY_READ);
    if (key.hKey)
        key.ReadString(name, value);
    return Cleaned(value);
}

// Tells a value that is missing from one that is there but empty, which EntryValue returns alike.
int EntryHasValue(const char *name) {
    STRING value;
    REGISTRY key(HKEY_LOCAL_MACHINE, SETUP_UNINSTALLKEY, Str(gUninstallKey), REGISTRY_READ);
    return key.hKey && key.ReadString(name, value);
}

STRING ProductText(int id) {
    STRING text = SETUP::Text(id);
    text.EnsureBuffer();
    return text;
}

STRING Caption() {
    STRING caption = ProductText(IDS_UNINSTALL_CAPTION);
    // Needs gUninstallAppName, so Uninstall sets that name before it asks for the caption.
    caption.Replace("Arvex", Str(gUninstallAppName), TRUE);
    return caption;
}

// A shell folder as GetSystemPath names it, "" when this system has none
// (GetSystemPath would report a failed read as an assertion).
STRING ShellFolder(int type) {
    const char *user = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    // Only the types 5, 8 and 13 are known here; any other one gives "" without a look at the
    // registry.
    const char *name = type == 5 ? "AppData" : type == 8 ? "Desktop" : type == 13 ? "Common AppData" : NULL;
    HKEY root = type == 13 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    char buffer[1024];
    DWORD size = sizeof(buffer);
    // This read is only a probe: the buffer is dropped and GetSystemPath fetches the path itself.
    // A value longer than the buffer fails the probe and counts as missing.
    if (!name || RegGetValueA(root, user, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, NULL, buffer,
                              &size) != ERROR_SUCCESS)
        return STRING("");
    STRING out;
    GetSystemPath(out, type);
    out.EnsureBuffer();
    return out;
}

STRING Joined(const STRING &folder, const STRING &name) {
    STRING out(folder);
    out.EnsureBuffer();
    // "C:\" and "a" give "C:\a", "C:\x" and "a" give "C:\x\a". An empty folder adds no separator,
    // so the result is then a relative name; callers make sure the folder is set.
    if (out.StrLen > 0 && out.Buffer[out.StrLen - 1] != '\\')
        out.Append("\\");
    out.AppendString(name);
    return out;
}

STRING FolderOf(const char *path) {
    FILENAME file(path);
    STRING folder(file.GetDirectory().Path);
    folder.EnsureBuffer();
    // Normalized, so the result can be compared whether or not the directory came with a trailing
    // separator.
    return SETUP::NormalFolder(folder);
}

int IsFolder(const STRING &path) { return path.NotEmpty() && FILENAME(path).IsDirectory(); }

// Tells the hook about a stage of the uninstall, if there is a hook. It is called directly on the
// thread that reports: the worker for 11, 14 and 12, the main thread for 3 and 4.
void Event(int event, int value, void *p1, void *p2, intptr_t last) {
    if (gpNewSpoolprep)
        gpNewSpoolprep(event, value, p1, p2, NULL, last);
}

// The frame ignores closing while the worker runs: its controls belong to
// the worker until it says it has ended.
LRESULT CALLBACK CloseGuard(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR data) {
    (void)id;
    (void)data;
    if (gRemoving) {
        // Windows uses the low four bits of a WM_SYSCOMMAND code itself, so they are masked off:
        // 0xF063 still counts as SC_CLOSE (0xF060).
        if (msg == WM_CLOSE || (msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE)) {
            LogitPrint("SETUP::RemoveStep: closing ignored while the removal runs\n");
            return 0;
        }
        // Disabling the buttons is not enough: Esc and Enter reach a dialog as IDCANCEL and IDOK
        // commands without a click.
        if (msg == WM_COMMAND) {
            int button = LOWORD(wparam);
            if (button == IDCANCEL || button == IDOK || button == SETUP_IDC_BACK || button == SETUP_IDC_NEXT) {
                LogitPrint("SETUP::RemoveStep: button %d ignored while the removal runs\n", button);
                return 0;
            }
        }
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

// A file that can't be deleted is logged and passed over; the removal goes on with the next one.
void DeleteOne(const STRING &path) {
    if (!DeleteFileA(path.Buffer))
        LogitPrint("SETUP::ActualRemove: %s not deleted (%lu)\n", path.Buffer, GetLastError());
}

std::vector<STRING> Entries(const STRING &list) {
    std::vector<STRING> out;
    for (STRING e : SETUP::ListEntries(list, 0)) {
        e.EnsureBuffer();
        // "a||b" gives "a" and "b". An empty entry must not get through: joined to a folder it
        // would name the folder itself, and as a file type it would name the root of all classes.
        if (e.IsEmpty())
            continue;
        out.push_back(e);
    }
    return out;
}

// Step 5: the installed files, but the protected ones.
void RemoveInstalledFiles(const STRING &folder, const STRING &files, const STRING &protect) {
    // Deletes files only; folders named within an entry stay. The protect list counts for this
    // step alone: when everything is to go, RemoveEverything deletes the install folder's tree
    // without asking it.
    for (const STRING &entry : Entries(files)) {
        if (!SETUP::IsSafeInstalledEntry(entry)) {
            LogitPrint("SETUP::ActualRemove: entry \"%s\" leaves the install folder, skipped\n", entry.Buffer);
            continue;
        }
        if (SETUP::IsProtectedFile(entry, protect)) {
            LogitPrint("SETUP::ActualRemove: %s is protected, kept\n", entry.Buffer);
            continue;
        }
        DeleteOne(Joined(folder, entry));
    }
}

// Step 6: the program group's shortcuts, its empty folders, the group.
void RemoveProgramGroup(const STRING &group, const STRING &files) {
    // Also ends here for an entry without a program group, as IsFolder says no to an empty path.
    if (!IsFolder(group))
        return;
    for (const STRING &entry : Entries(files)) {
        if (!SETUP::IsSafeInstalledEntry(entry))
            continue;
        // The entries carry no extension: "Fax" stands for "Fax.LNK" or "Fax.URL". Both are tried
        // and failures are not logged, as one of the two is enough.
        DeleteFileA(Joined(group, entry.Concat(".LNK")).Buffer);
        DeleteFileA(Joined(group, entry.Concat(".URL")).Buffer);
    }
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(Joined(group, STRING("*")).Buffer, &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // RemoveDirectoryA takes only empty folders, so a subfolder that holds anything else
            // survives. This is why the shortcuts go first. Names with a leading dot are passed
            // over, among them "." and "..".
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != '.')
                RemoveDirectoryA(Joined(group, STRING(found.cFileName)).Buffer);
        } while (FindNextFileA(find, &found));
        // Closed before the group is removed, because an open search keeps the folder in use.
        FindClose(find);
    }
    if (!RemoveDirectoryA(group.Buffer))
        LogitPrint("SETUP::ActualRemove: the program group %s stays (%lu)\n", group.Buffer, GetLastError());
}

// A whole tree, unless it is one the guard keeps.
void DeleteTree(const STRING &folder, const char *what) {
    // Each whole-tree deletion of this file goes through this check, and the guarded folders are
    // collected afresh for it.
    if (!SETUP::MayDeleteTree(folder, SETUP::GuardedFolders())) {
        LogitPrint("SETUP::ActualRemove: the %s %s is a folder that is never deleted as a whole, kept\n", what,
                   folder.Buffer);
        return;
    }
    int tried = OSYS::DeleteDirectory(FILENAME(folder), "*.*", 1);
    LogitPrint("SETUP::ActualRemove: the %s %s deleted (%d folder entries)\n", what, folder.Buffer, tried);
}

// Step 8: the install folder, the data folder, the program's keys.
void RemoveEverything(const STRING &folder) {
    DeleteTree(folder, "install folder");
    STRING data;
    int read = 0;
    {
        // The data folder's path stands under the program's own key, so it has to be read before
        // that key is deleted further down.
        REGISTRY key(HKEY_CURRENT_USER, "Software\\Arvex\\", Str(gUninstallKey), REGISTRY_READ);
        if (key.hKey)
            read = key.ReadString("ApplicationDataDir", data);
    }
    data = Cleaned(data);
    if (read && data.NotEmpty() && FILENAME(data).Exists()) {
        // Two checks in a row: the folder must be exactly the one built from the key, and
        // DeleteTree then still compares it with the guarded folders.
        if (SETUP::IsOwnDataFolder(data, ShellFolder(5), ShellFolder(13), gUninstallKey))
            DeleteTree(data, "data folder");
        else
            LogitPrint("SETUP::ActualRemove: the data folder %s is not the installation's own, kept\n", data.Buffer);
    }
    // The program's keys go with what the program wrote under them (its
    // window places, its lists' columns): a key with sub-keys would stay
    // otherwise. The key is never empty here (the uninstall refuses such a
    // name), so this never reaches the maker's other products.
    if (!SETUP::IsUsableKey(gUninstallKey)) {
        LogitPrint("SETUP::ActualRemove: no key of the program to remove\n");
        return;
    }
    // The per-user and the per-machine key are handled alike: the parent "Arvex" is opened for
    // writing and only the subkey named by gUninstallKey is deleted from it.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        REGISTRY arvex(root, "Software\\", "Arvex", REGISTRY_WRITE);
        if (arvex.hKey && !arvex.DeleteKey(gUninstallKey.Buffer, 1))
            LogitPrint("SETUP::ActualRemove: Software\\Arvex\\%s stays\n", gUninstallKey.Buffer);
    }
}

// Step 9: the file types. A name that reaches below another key, or none,
// is not taken.
void RemoveFileTypes(const STRING &classes) {
    for (const STRING &entry : Entries(classes)) {
        // SHDeleteKeyA deletes a key with everything below it, so only plain names directly under
        // HKEY_CLASSES_ROOT are taken. "*" is refused because that key holds the settings for
        // files of every type.
        if (entry.PosChar('\\') >= 0 || entry.PosChar('/') >= 0 || entry.PosChar('*') >= 0) {
            LogitPrint("SETUP::ActualRemove: file type \"%s\" skipped\n", entry.Buffer);
            continue;
        }
        LSTATUS rc = SHDeleteKeyA(HKEY_CLASSES_ROOT, entry.Buffer);
        LogitPrint("SETUP::ActualRemove: HKCR\\%s deleted: %ld\n", entry.Buffer, (long)rc);
    }
}

// Step 10: the firewall exceptions of the installed programs. The firewall
// object belongs to this (the worker's) thread; on a system without the
// firewall every call answers at once and nothing is taken off.
void RemoveFirewallEntries(const STRING &folder, const STRING &programs) {
    FIREWALL firewall;
    if (!firewall.boolUpAndRunning) {
        LogitPrint("SETUP::ActualRemove: no firewall, its exceptions are not touched\n");
        return;
    }
    for (const STRING &entry : Entries(programs)) {
        if (!SETUP::IsSafeInstalledEntry(entry)) {
            LogitPrint("SETUP::ActualRemove: firewall entry \"%s\" leaves the install folder, skipped\n", entry.Buffer);
            continue;
        }
        // The exception is named by the program's full path, put together the same way as for
        // deleting the file.
        STRING path = Joined(folder, entry);
        if (!firewall.RemoveApplication(path.Buffer))
            LogitPrint("SETUP::ActualRemove: the firewall exception %s could not be removed\n", path.Buffer);
    }
}

} // namespace

namespace SETUP {

// NULL empties the list of additional folders; the system's own folders in GuardedFolders are not
// affected by it.
void AddGuardedFolder(const char *folder) {
    if (!folder)
        gExtraGuarded.clear();
    else
        gExtraGuarded.push_back(STRING(folder));
}

std::vector<STRING> GuardedFolders() {
    std::vector<STRING> out(gExtraGuarded);
    char buffer[MAX_PATH + 1];
    if (GetWindowsDirectoryA(buffer, sizeof(buffer)))
        out.push_back(STRING(buffer));
    if (GetSystemDirectoryA(buffer, sizeof(buffer)))
        out.push_back(STRING(buffer));
    // GetTempPathA returns the path with a trailing separator; this does no harm, as the
    // comparisons bring both sides to normal form.
    if (GetTempPathA(sizeof(buffer), buffer))
        out.push_back(STRING(buffer));
    // Several of these name the same folder as an entry above or as each other. Duplicates cost
    // only a repeated comparison.
    const int folders[] = {CSIDL_PROGRAM_FILES,     CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
                           CSIDL_PROFILE,           CSIDL_PERSONAL,         CSIDL_DESKTOPDIRECTORY,
                           CSIDL_APPDATA,           CSIDL_LOCAL_APPDATA,    CSIDL_COMMON_APPDATA,
                           CSIDL_COMMON_DOCUMENTS,  CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PROGRAMS,
                           CSIDL_COMMON_PROGRAMS,   CSIDL_STARTMENU,        CSIDL_COMMON_STARTMENU,
                           CSIDL_WINDOWS,           CSIDL_SYSTEM,           CSIDL_FONTS};
    for (int csidl : folders)
        if (SHGetFolderPathA(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, buffer) == S_OK)
            out.push_back(STRING(buffer));
    return out;
}

void MakeUninstallSteps(SETUPSTEP *steps) {
    // The caller's array must hold SETUP_UNINSTALLSTEPS entries. All are cleared first, so an
    // entry that is not set below is zero and not random.
    for (int i = 0; i < SETUP_UNINSTALLSTEPS; i++)
        steps[i] = SETUPSTEP{0, 0, 0, 0, 0, NULL, 0};
    steps[0] = SETUPSTEP{STEPFEEDBACK, 2932, 2933, SETUP_IDD_FEEDBACK, 0, FeedbackStep, 0};
    steps[1] = SETUPSTEP{STEPREMOVEOPTIONS, 2934, 2935, SETUP_IDD_REMOVEOPTIONS, 0, RemoveOptionsStep, 0};
    steps[2] = SETUPSTEP{STEPFINISH, 2936, 2937, SETUP_IDD_REMOVE, 0, RemoveStep, 0};
    // The end marker stands in the last entry, whatever the size of the array, so
    // SETUP_UNINSTALLSTEPS must be at least 4 to keep the three steps.
    steps[SETUP_UNINSTALLSTEPS - 1] = SETUPSTEP{STEPEND, 0, 0, 0, 0, NULL, 0};
}

// ---- feedback ---------------------------------------------------------------------------------

namespace {
void FeedbackAction(intptr_t userdata, int targetid, HWND dialog, STRING *parameter) {
    (void)userdata;
    (void)parameter;
    // The target is the id of the text field, 202 in FeedbackStep, and SendFeedback reads the text
    // from there.
    SendFeedback(dialog, targetid);
}
} // namespace

int FeedbackStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    HICON icon = LoadIconA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(2));
    if (icon)
        SendDlgItemMessageA(frame->hWnd, SETUP_IDC_ICON, STM_SETICON, (WPARAM)icon, 0);
    // The text lives while the page is shown; leaving the page sends nothing.
    STRING text("");
    // The entry keeps the address of text, a local variable, so text has to outlive RunPage below.
    page->AddItem(new DATADIALOGENTRY(202, &text, 1024));
    page->AddItem(new DATADIALOGPUSH(110, NULL, FeedbackAction, 0, 202));
    page->AddDisableItem(NULL, 110, NULL, 202, DISABLEITEM_NOTSET, NULL);
    SetFocus(GetDlgItem(page->hWnd, 202));
    return frame->RunPage();
}

void SendFeedback(HWND page, int id) {
    // Larger than the 1024 characters the field is set up for. GetDlgItemTextA would cut a longer
    // text, and a field that can't be read leaves the buffer empty.
    char buffer[1100] = "";
    GetDlgItemTextA(page, id, buffer, sizeof(buffer));
    STRING version = EntryValue("Version"), setting = EntryValue("UninstallEmail");
    // MakeFeedbackMail decides whether a mail is allowed at all; the other fields are used only
    // after Send has been checked.
    FEEDBACKMAIL mail = MakeFeedbackMail(setting, STRING(SETUP_BUILTINFEEDBACK), gUninstallAppName, version);
    if (!mail.Send) {
        LogitPrint("SETUP::SendFeedback: no usable feedback setting \"%s\", nothing sent\n", Str(setting));
        return;
    }
    EMAIL email(Str(mail.Sender), Str(mail.Receiver), Str(mail.Subject), buffer, Str(mail.Host));
    // The text resource holds several fields separated by "|"; the first one is the title.
    STRING title = ProductText(IDS_UNINSTALL_MAILTITLE).Token(0, "|");
    title.EnsureBuffer();
    email.ShowDialog(SETUP_IDD_MAIL, title.Buffer);
}

// ---- remove options ----------------------------------------------------------------------

int RemoveOptionsStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    // Back to the lesser choice each time the page is entered, so an earlier "remove everything"
    // is not carried over when the user returns.
    gRemoveChoice = "0";
    STRING manager;
    {
        REGISTRY key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\", "CEAppMgr.exe",
                     REGISTRY_READ);
        if (key.hKey)
            key.ReadString("", manager);
    }
    manager = Cleaned(manager);
    if (manager.NotEmpty()) {
        STRING folder = FolderOf(manager.Buffer);
        // True when the product is installed in the manager's folder or below it. The manager then
        // does its part first, and this step waits for it to end.
        if (SameFolder(gUninstallPath, folder) || IsInsideFolder(gUninstallPath, folder)) {
            STRING title = ProductText(IDS_UNINSTALL_CAPTION);
            int exitcode = 0;
            LogitPrint("SETUP::RemoveOptionsStep: handing over to %s\n", manager.Buffer);
            OSYS::StartProgram(manager.Buffer, NULL, NULL, title.Buffer, OSYS_START_WAIT, NULL, &exitcode);
            // Set as if the user had chosen to remove everything, so that the worker clears what
            // is left. The page and its question are not shown in this case.
            gRemoveChoice = "1";
            return SETUPSTEP_NEXT;
        }
    }
    // The two buttons share one string: 401 stands for "0" and 402 for "1", which is what ToInt
    // reads below and in ActualRemove.
    page->AddItem(new DATADIALOGRADIO(401, &gRemoveChoice, 0));
    page->AddItem(new DATADIALOGRADIO(402, &gRemoveChoice, 1));
    for (;;) {
        int code = frame->RunPage();
        if (code == SETUPSTEP_CANCEL)
            return SETUPSTEP_CANCEL;
        // Every result but cancel is questioned when everything is to go. On any answer but Yes
        // the page runs again, with the choice still as the user left it.
        if (gRemoveChoice.ToInt() == 1) {
            STRING question = ProductText(IDS_UNINSTALL_ASKALL1) + ProductText(IDS_UNINSTALL_ASKALL2);
            question.Replace("$PROGRAM", Str(gUninstallAppName), FALSE);
            question.Replace("$DIR", Str(gUninstallPath), FALSE);
            STRING title = Caption();
            if (WINSEAMS::ShowMessageBox(frame->hWnd, question.Buffer, title.Buffer,
                                         MB_YESNO | MB_ICONQUESTION) != IDYES)
                continue;
        }
        return code;
    }
}

// ---- removal -------------------------------------------------------------------------------

int RemoveStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    PROGRESSBAR *bar = new PROGRESSBAR(page->hWnd, 901, 0, 901);
    HWND cancel = GetDlgItem(frame->hWnd, IDCANCEL);
    SetFocus(cancel);
    EnableWindow(GetDlgItem(frame->hWnd, SETUP_IDC_BACK), FALSE);
    EnableWindow(GetDlgItem(frame->hWnd, SETUP_IDC_NEXT), FALSE);
    EnableWindow(cancel, FALSE);
    // Lives on this function's stack and is used by the worker, so the function may not return
    // before the thread has ended.
    REMOVEWORK work = {frame, page, bar};
    // Set before the thread starts. Set afterwards, it could overwrite the 0 of a worker that had
    // already finished, and the frame would refuse to close from then on.
    InterlockedExchange(&gRemoving, 1);
    SetWindowSubclass(frame->hWnd, CloseGuard, 1, 0);
    void *thread = OSYS::CreateThread(ActualRemove, &work);
    // Without a worker nothing would ever clear the flag or enable Cancel, so both are done here;
    // the page still runs and the user can leave it.
    if (!thread) {
        InterlockedExchange(&gRemoving, 0);
        EnableWindow(cancel, TRUE);
    }
    // Runs the page's message loop on this thread, which also serves the messages the worker sends
    // to the frame and to the bar.
    int code = frame->RunPage();
    // The worker changes the frame with sent messages until it ends: serve
    // them while waiting.
    if (thread) {
        WINSEAMS::WaitForSingleObject(thread, -1);
        OSYS::CloseThreadHandle(thread);
    }
    // Only after the wait: until the thread has ended it may still send to the frame and use the
    // bar, which is deleted next.
    RemoveWindowSubclass(frame->hWnd, CloseGuard, 1);
    delete bar;
    SetFocus(frame->hWnd);
    return code;
}

unsigned int ActualRemove(void *parm) {
    REMOVEWORK *work = (REMOVEWORK *)parm;
    HWND frame = work->Frame->hWnd, page = work->Page->hWnd, bar = work->Bar->hWnd;
    // Read once at the start, so one decision holds for the whole run. Any value but 0 means
    // everything.
    int everything = gRemoveChoice.ToInt() != 0;
    Event(11, 0, frame, bar, everything);

    // All values are read before anything is removed, because the entry they come from is itself
    // deleted near the end.
    STRING files = EntryValue("UninstallFiles"), group = EntryValue("UninstallStartmenu"),
           groupfiles = EntryValue("UninstallStartmenuFiles"), desktopfiles = EntryValue("UninstallDesktopFiles"),
           protect = EntryValue("UninstallProtect"), classes = EntryValue("UninstallRootClasses"),
           firewall = EntryValue("UninstallFirewall");
    STRING folder = gUninstallPath;
    folder.EnsureBuffer();

    if (gpSpoolprep)
        gpSpoolprep(3, folder.Buffer);
    // The folder's text is passed as a number. The pointer stays good until this function returns,
    // as folder is not changed after this.
    Event(14, 0, frame, bar, (intptr_t)folder.Buffer);

    STRING service = Joined(folder, STRING("service.exe"));
    // The service has to be dealt with while its program still exists, and before the files go:
    // Windows does not delete the file of a running program.
    if (FILENAME(service).Exists() && OSYS::GetWindowsVersion() >= 1) {
        // Stopped first, then taken off, each call waited for. The exit codes are only logged; a
        // failure doesn't hold up the removal.
        for (const char *command : {"/STOP", "/UNINSTALL"}) {
            int exitcode = 0;
            OSYS::StartProgram(service.Buffer, command, folder.Buffer, SETUP_SERVICE_TITLE, OSYS_START_WAIT, NULL,
                               &exitcode);
            LogitPrint("SETUP::ActualRemove: service.exe %s: %d\n", command, exitcode);
        }
    }
    RemoveInstalledFiles(folder, files, protect);
    RemoveProgramGroup(group, groupfiles);
    STRING desktop = ShellFolder(8);
    // With no desktop folder Joined would give bare names, and the files would be looked for in
    // the current directory.
    if (desktop.NotEmpty())
        for (const STRING &entry : Entries(desktopfiles))
            if (IsSafeInstalledEntry(entry))
                DeleteFileA(Joined(desktop, entry.Concat(".LNK")).Buffer);
    // Comes after the single files and before the registry entries. The steps below run for either
    // choice.
    if (everything)
        RemoveEverything(folder);
    RemoveFileTypes(classes);
    // The firewall object is created only when the entry names programs.
    if (firewall.NotEmpty())
        RemoveFirewallEntries(folder, firewall);
    {
        // The uninstall entry goes late, after the files and folders: if the removal breaks off
        // before this, Uninstall still finds the entry and can be started again.
        REGISTRY uninstall(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\", "Uninstall",
                           REGISTRY_WRITE);
        if (!uninstall.hKey || !uninstall.DeleteKey(gUninstallKey.Buffer, 0))
            LogitPrint("SETUP::ActualRemove: the uninstall entry %s stays\n", gUninstallKey.Buffer);
    }
    OSYS::SetAutostart(gUninstallKey.Buffer, NULL);
    if (gpSpoolprep)
        gpSpoolprep(4, NULL);
    Event(12, 0, frame, bar, 0);

    // The work is already done here. The bar runs from 0 to 100 in 21 steps of 50 ms, about one
    // second, and does not measure the removal.
    for (int position = 0; position <= 100; position += 5) {
        // The bar belongs to the frame's thread, so each call waits until that thread has served
        // it; RemoveStep must therefore keep handling messages.
        SendMessageA(bar, PBM_SETPOS, (WPARAM)position, 0);
        Sleep(50);
    }
    STRING done = ProductText(IDS_UNINSTALL_DONE);
    SetDlgItemTextA(frame, SETUP_IDC_TITLE, done.Buffer);
    SetDlgItemTextA(frame, SETUP_IDC_SUBTITLE, "");
    if (everything) {
        STRING gone = ProductText(IDS_UNINSTALL_ALLGONE);
        // The page holds two texts: 202 takes the place of 201 when everything was removed.
        SetDlgItemTextA(page, 202, gone.Buffer);
        ShowWindow(GetDlgItem(page, 202), SW_SHOW);
        ShowWindow(GetDlgItem(page, 201), SW_HIDE);
    }
    // From here the frame may end the page: what follows only hands it the
    // buttons back.
    // Cancel is enabled before it is given the focus: a disabled button
    // takes none.
    InterlockedExchange(&gRemoving, 0);
    // The flag has to be 0 by now, or CloseGuard would swallow the first click on a button enabled
    // here. The Next button is not enabled again.
    EnableWindow(GetDlgItem(frame, SETUP_IDC_BACK), TRUE);
    EnableWindow(GetDlgItem(frame, IDCANCEL), TRUE);
    // SetFocus works only for windows of the calling thread, so the frame is asked by message to
    // set it.
    SendMessageA(frame, WMU_SETUPFOCUS, IDCANCEL, 0);
    return 0;
}

// ---- the two stages ------------------------------------------------------------------------------

int Uninstall(const char *programpath) {
    gUninstallKey = GetArgValue("REMOVE", 0);
    gUninstallKey.EnsureBuffer();
    // With an unusable key no value of the entry is read. Path and name stay empty, haspath
    // becomes 0, and the run ends below with the message that there is no entry.
    int usable = IsUsableKey(gUninstallKey);
    gUninstallPath = usable ? EntryValue("UninstallPath") : STRING("");
    int haspath = usable && EntryHasValue("UninstallPath") && gUninstallPath.NotEmpty();
    gUninstallAppName = usable ? EntryValue("AppName") : STRING("");
    // The name is never left empty while there is a key: it goes into the caption, the questions
    // and the mutex name.
    if (gUninstallAppName.IsEmpty())
        gUninstallAppName = gUninstallKey;
    gUninstallAppName.EnsureBuffer();
    STRING caption = Caption();

    STRING mutexname(SETUP_UNINSTALLMUTEX);
    mutexname.AppendString(gUninstallAppName);
    // A backslash in a mutex name separates a namespace such as "Global\", so one in the product's
    // name would make the call fail.
    mutexname.Replace("\\", "_", TRUE);
    HANDLE mutex = CreateMutexA(NULL, FALSE, mutexname.Buffer);
    // GetLastError is read right after the call, before anything can change it. A mutex that
    // already exists still returns a valid handle, which has to be closed. If none could be made
    // at all, the uninstall goes on without it.
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        LogitPrint("SETUP::Uninstall: %s already runs\n", mutexname.Buffer);
        CloseHandle(mutex);
        return 0;
    }
    // Stays open until the process ends, unless stage 1 hands over, so that another uninstall of
    // the product is turned away for all that time.
    gUninstallMutex = mutex;

    if (!haspath) {
        LogitPrint("SETUP::Uninstall: no uninstall entry \"%s\" with a folder\n", gUninstallKey.Buffer);
        WINSEAMS::ShowMessageBox(NULL, SETUP_NOENTRY_TEXT, SETUP_NOENTRY_TITLE, MB_OK | MB_ICONHAND);
        return 0;
    }
    STRING question = ProductText(IDS_UNINSTALL_QUESTION);
    question.Replace("$PROGRAM", gUninstallAppName.Buffer, FALSE);
    char tempbuffer[1024] = "";
    OSYS::GetEnv("TEMP", tempbuffer, sizeof(tempbuffer));
    // Without a TEMP variable this is empty, and the uninstall then runs in one stage from where
    // it is.
    STRING temp = NormalFolder(STRING(tempbuffer));
    STRING programname(FILENAME(programpath).GetFileName().Path);
    programname.EnsureBuffer();

    // Stage 1 only. A program can't delete its own running file, so it copies itself to the
    // temporary folder and starts the copy with -final; the copy skips this block and asks no
    // second time.
    if (!TestArg("FINAL")) {
        if (WINSEAMS::ShowMessageBox(NULL, question.Buffer, caption.Buffer, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return 0;
        STRINGARRAY modules;
        OSYS::ListFiles(FILENAME(gUninstallPath), "setup*.dll", &modules, 0);
        // The copy needs its modules beside it. With fewer than two of them, or no usable
        // temporary folder, there is no second stage.
        if (temp.NotEmpty() && IsFolder(temp) && modules.GetItemCount() >= 2) {
            std::vector<STRING> copies;
            copies.push_back(STRING(programpath));
            for (int i = 0; i < modules.GetItemCount(); i++)
                copies.push_back(*modules.GetItem(i));
            // The hook library goes along: the second stage takes it from
            // its own folder to take the fax printer away.
            STRING hook = Joined(gUninstallPath, STRING(SETUP_HOOKLIBRARY));
            STRING temphook = Joined(temp, STRING(SETUP_HOOKLIBRARY));
            if (FILENAME(hook).Exists())
                copies.push_back(hook);
            else
                DeleteFileA(temphook.Buffer);   // never another one's library
            int copied = 1;
            for (const STRING &source : copies) {
                // All copies land directly in the temporary folder under their bare file names,
                // and files of the same name there are overwritten.
                STRING name(FILENAME(source).GetFileName().Path);
                STRING target = Joined(temp, name);
                if (!CopyFileA(source.Buffer, target.Buffer, FALSE)) {
                    LogitPrint("SETUP::Uninstall: %s not copied to %s (%lu)\n", source.Buffer, target.Buffer,
                               GetLastError());
                    // The loop goes on after a failure, so the log names each file that could not
                    // be copied; a single one is enough to give up stage 2.
                    copied = 0;
                }
            }
            if (copied) {
                // The second stage takes the mutex itself.
                if (gUninstallMutex) {
                    CloseHandle(gUninstallMutex);
                    gUninstallMutex = NULL;
                }
                STRING program = Joined(temp, programname);
                STRING arguments = StageTwoArguments(gUninstallKey);
                if (OSYS::StartProgram(program.Buffer, arguments.Buffer, temp.Buffer, NULL, 0, NULL, NULL)) {
                    LogitPrint("SETUP::Uninstall: stage 2 started: %s %s\n", program.Buffer, arguments.Buffer);
                    // Stage 1 ends at once, which frees its program file in the install folder for
                    // the second stage to delete.
                    return 0;
                }
                LogitPrint("SETUP::Uninstall: stage 2 did not start\n");
                // This process now does the removal itself, so it takes the mutex again.
                gUninstallMutex = CreateMutexA(NULL, FALSE, mutexname.Buffer);
            }
        }
        // Reached whenever stage 2 was not started. The user is told, and the wizard below then
        // runs in this process.
        WINSEAMS::ShowMessageBox(NULL, SETUP_LOCAL_TEXT, SETUP_LOCAL_TITLE, MB_OK | MB_ICONINFORMATION);
    }

    NEWSPOOLPREPFN other = OtherProductUninstallHook(gUninstallKey.Buffer);
    // Another product's hook takes the place of the present one; without one gpNewSpoolprep stays
    // as it is. This has to come before the first Event call below.
    if (other)
        gpNewSpoolprep = other;
    STRING cancelquestion = ProductText(IDS_UNINSTALL_CANCEL);
    SETUPDIALOGBOX *frame = new SETUPDIALOGBOX(caption.Buffer, cancelquestion.Buffer, -1, -1);
    Event(3, 0, frame->hWnd, NULL, (intptr_t)gUninstallKey.Buffer);
    frame->pNewSpoolprep = gpNewSpoolprep;
    SETUPSTEP steps[SETUP_UNINSTALLSTEPS];
    MakeUninstallSteps(steps);
    int result = frame->Run(steps, STEPFINISH);
    LogitPrint("SETUP::Uninstall: the wizard ended with %d\n", result);
    Event(4, 0, NULL, NULL, 0);

    // Decided by where the program really runs, not by the argument, so a run from the install
    // folder marks nothing.
    if (temp.NotEmpty() && IsFolder(temp) && SameFolder(FolderOf(programpath), temp)) {
        std::vector<STRING> ours = {Joined(temp, programname), Joined(temp, STRING("setupenglish.dll")),
                                    Joined(temp, STRING("setupgerman.dll"))};
        STRING hook = Joined(temp, STRING(SETUP_HOOKLIBRARY));
        if (FILENAME(hook).Exists())
            ours.push_back(hook);
        // The copy is still running and can't delete itself, so Windows is asked to delete the
        // files at the next start. That request needs administrator rights; a refusal is only
        // logged.
        for (const STRING &file : ours)
            if (!MoveFileExA(file.Buffer, NULL, MOVEFILE_DELAY_UNTIL_REBOOT))
                LogitPrint("SETUP::Uninstall: %s not marked for deletion (%lu)\n", file.Buffer, GetLastError());
    }
    delete frame;
    return 0;
}

} // namespace SETUP
