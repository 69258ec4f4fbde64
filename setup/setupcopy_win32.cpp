// The installation's copy step: its page with the progress bar, and the
// worker that stops the service, extracts the archives, copies the extra
// files, registers the file types, writes the uninstall entry, tells the
// hook and starts the service again.
//
// The worker changes the page and the frame only through window calls that
// the GUI thread serves (texts, enabled state, the bar); the GUI thread runs
// the page meanwhile and afterwards waits for the worker while still
// serving them. While the worker runs the frame cannot be closed: a close
// would end the page with the worker still at work.
#include <windows.h>
#include <commctrl.h>

#include <atomic>

#include "setup/setup.h"
#include "setup/setupcfg.h"
#include "setup/setupcopy.h"
#include "setup/setupcopy_win32.h"
#include "setup/setupwizard_win32.h"
#include "setup/unzipper.h"

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/winseams.h"
#include "merrow/window/wincontrols.h"

namespace {

struct COPYPARM {
    SETUPDIALOGBOX *Frame;
    PROGRESSBAR *Bar;
    DATADIALOGPAGE *Page;
};

// 1 from the start of the worker until it has done its last window call.
std::atomic<int> gCopyBusy(0);
WINDOWHOOK gFrameHook = NULL;

const char *Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }
STRING Cfg(const char *key) { return SETUP::ReadCfg(gSetupCfg, key); }
int CfgNumber(const char *key) { return SETUP::ReadCfgNumber(gSetupCfg, key); }

// The frame's hook while the copy page runs: closing (the system menu,
// Alt+F4, Escape) is refused while the worker runs.
LRESULT CALLBACK CopyFrameHook(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (gCopyBusy.load()) {
        int close = msg == WM_CLOSE || (msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE) ||
                    (msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL);
        if (close) {
            LogitPrint("SETUP::CopyStep: the frame stays while the files are copied (message %u)\n", msg);
            if (msg == WM_SYSCOMMAND || msg == WM_CLOSE)
                SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
            return 1;
        }
    }
    return gFrameHook ? gFrameHook(hwnd, msg, wparam, lparam) : 0;
}

HWND FrameItem(SETUPDIALOGBOX *frame, int id) { return GetDlgItem(frame->hWnd, id); }

// Runs the service program with the switch; 1 when it ran, its exit code
// into *exitcode.
int RunService(const FILENAME &program, const char *option, int *exitcode) {
    *exitcode = OSYS_EXITCODE_UNKNOWN;
    return OSYS::StartProgram(program.Text(), option, Str(gInstallDir), SETUP_SERVICETITLE, OSYS_START_WAIT, NULL,
                              exitcode);
}

int ServiceAvailable(const FILENAME &program) { return program.Exists() && OSYS::GetWindowsVersion() >= 1; }

// The question after a failed extraction: 1 for Yes (try again).
int AskRetry(HWND owner, const char *member) {
    STRING caption = SETUP::Text(IDS_SETUP_CAPTION);
    STRING appname = Cfg("AppName");
    SETUP::SETUPPLACEHOLDERS values;
    values.File = member;
    values.Program = Str(appname);
    STRING text = SETUP::ReplacePlaceholders(SETUP::Text(IDS_SETUP_EXTRACTFAIL), values);
    LogitPrint("SETUP::ActualCopy extraction of %s failed, asking\n", member);
    return WINSEAMS::ShowMessageBox(owner, Str(text), Str(caption), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Extracts one archive into the install folder; 0 when the user gave up.
int ExtractArchive(int index, const COPYPARM &parm, STRING &installed) {
    const char *archive = index == 0 ? SETUP_MAINARCHIVE : SETUP_CUSTOMARCHIVE;
    STRING ask = index == 0 ? Cfg("AskOverwrite") : STRING(SETUP_NOLIST);
    STRING protect = index == 0 ? Cfg("ProtectedFiles") : STRING(SETUP_NOLIST);
    HWND owner = parm.Frame->hWnd;
    for (;;) {
        UNZIPPER unzipper(archive, Str(ask), Str(protect));
        if (!unzipper.Listed) {
            // An archive that cannot be read is a failed extraction of all of it.
            LogitPrint("SETUP::ActualCopy %s not listed: %s\n", archive, unzipper.Error.c_str());
            if (AskRetry(owner, archive))
                continue;
            return 0;
        }
        int64_t total = gUnzipTotal;
        if (total <= 0)
            LogitPrint("SETUP::ActualCopy %s holds no bytes\n", archive);
        char name[UNZIP_NAMESIZE] = "";
        int64_t done = unzipper.First(name);
        while (name[0]) {
            while (unzipper.Extract(name, Str(gInstallDir), NULL) != 1) {
                LogitPrint("SETUP::ActualCopy %s: %s\n", name, unzipper.LastMessages.c_str());
                if (!AskRetry(owner, name))
                    return 0;
            }
            if (index == 0)
                parm.Bar->SetPosition(SETUP::ProgressPercent(done, total));
            if (SETUP::IsDummyMember(name)) {
                FILENAME(gInstallDir, name).Delete();
            } else {
                SETUP::AppendInstalledFile(installed, name);
            }
            done += unzipper.Next(name);
        }
        return 1;
    }
}

// 1 when both name the same file (after the system's own full-path form).
int SameFile(const char *a, const char *b) {
    char fa[MAX_PATH * 2], fb[MAX_PATH * 2];
    DWORD na = GetFullPathNameA(a, sizeof(fa), fa, NULL), nb = GetFullPathNameA(b, sizeof(fb), fb, NULL);
    if (!na || !nb || na >= sizeof(fa) || nb >= sizeof(fb))
        return 0;
    for (char *p = fa; *p; p++)
        if (*p == '/')
            *p = '\\';
    for (char *p = fb; *p; p++)
        if (*p == '/')
            *p = '\\';
    return lstrcmpiA(fa, fb) == 0;
}

void ClearReadOnly(const FILENAME &file) {
    unsigned int attributes = file.GetAttributes();
    if (attributes != FILENAME_NOATTRIBUTES && (attributes & FILENAME_ATTR_READONLY))
        file.SetAttributes(attributes & ~FILENAME_ATTR_READONLY);
}

void CopyToDest() {
    std::vector<STRING> entries = SETUP::ListEntries(Cfg("CopyToDest"), 0);
    for (const STRING &entry : entries) {
        if (entry.IsEmpty())
            continue;
        FILENAME source(Str(entry));
        FILENAME destination(gInstallDir, entry);
        if (SameFile(source.Text(), destination.Text())) {
            // An absolute entry names its own source: nothing to copy.
            LogitPrint("SETUP::ActualCopy CopyToDest %s is its own destination, skipped\n", Str(entry));
            continue;
        }
        if (destination.Exists())
            ClearReadOnly(destination);
        int ok = source.Copy(destination, 1);
        LogitPrint("SETUP::ActualCopy CopyToDest %s -> %s: %d\n", Str(entry), destination.Text(), ok);
        if (destination.Exists())
            ClearReadOnly(destination);
    }
}

// A default value (REG_SZ with its terminating zero) of a key below root,
// the key made when missing.
void WriteRegText(HKEY root, const char *key, const char *name, const char *value) {
    HKEY handle = NULL;
    if (RegCreateKeyExA(root, key, 0, NULL, 0, KEY_SET_VALUE, NULL, &handle, NULL) != ERROR_SUCCESS) {
        LogitPrint("SETUP::ActualCopy key %s not written\n", key);
        return;
    }
    if (RegSetValueExA(handle, name, 0, REG_SZ, (const BYTE *)value, (DWORD)strlen(value) + 1) != ERROR_SUCCESS)
        LogitPrint("SETUP::ActualCopy value %s of %s not written\n", name ? name : "(default)", key);
    RegCloseKey(handle);
}

void RegisterFileTypes(STRING &rootclasses) {
    std::string base(Str(gInstallDir));
    if (!base.empty() && base.back() == '\\')
        base.pop_back();
    base += "\\";
    for (const SETUP::SETUPFILETYPE &type : SETUP::ParseFileTypes(Cfg("FileTypes"))) {
        std::string cls(Str(type.Class));
        WriteRegText(HKEY_CLASSES_ROOT, Str(type.Extension), NULL, cls.c_str());
        WriteRegText(HKEY_CLASSES_ROOT, cls.c_str(), NULL, Str(type.Description));
        WriteRegText(HKEY_CLASSES_ROOT, (cls + "\\DefaultIcon").c_str(), NULL, (base + Str(type.Icon)).c_str());
        if (type.HasOpenCommand)
            WriteRegText(HKEY_CLASSES_ROOT, (cls + "\\Shell\\open\\command").c_str(), NULL,
                         Str(SETUP::OpenCommandLine(base.c_str(), Str(type.OpenCommand))));
        if (type.TextEdit)
            WriteRegText(HKEY_CLASSES_ROOT, (cls + "\\Shell\\edit\\command").c_str(), NULL,
                         SETUP::EditCommandLine());
        rootclasses.AppendString(type.Extension);
        rootclasses.Append("|");
        rootclasses.AppendString(type.Class);
        rootclasses.Append("|");
        LogitPrint("SETUP::ActualCopy file type %s = %s\n", Str(type.Extension), cls.c_str());
    }
}

void WriteUninstallEntry(const STRING &installed, const STRING &rootclasses) {
    STRING key = Cfg("IniKey");
    std::string path = std::string(SETUP_UNINSTALLKEY) + Str(key);
    HKEY handle = NULL;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &handle, NULL) !=
        ERROR_SUCCESS) {
        LogitPrint("SETUP::ActualCopy uninstall entry %s not written\n", path.c_str());
        return;
    }
    for (const auto &value : SETUP::UninstallValues(gSetupCfg, Str(gInstallDir), Str(installed), Str(rootclasses)))
        RegSetValueExA(handle, value.first.c_str(), 0, REG_SZ, (const BYTE *)value.second.c_str(),
                       (DWORD)value.second.size() + 1);
    RegCloseKey(handle);
    LogitPrint("SETUP::ActualCopy uninstall entry %s written\n", path.c_str());
}

unsigned int CopyThread(void *parm) {
    SETUP::ActualCopy(parm);
    return 0;
}

} // namespace

namespace SETUP {

int ActualCopy(void *parameter) {
    COPYPARM parm = *(COPYPARM *)parameter;
    HWND frame = parm.Frame->hWnd;
    HWND page = parm.Page->hWnd;
    HWND bar = parm.Bar->hWnd;
    SetDlgItemTextA(page, SETUP_IDC_COPYSTATUS, Str(Text(IDS_SETUP_COPYING)));
    if (gpNewSpoolprep)
        gpNewSpoolprep(7, 0, frame, bar, NULL, gInstallType.ToInt());

    FILENAME service(gInstallDir, SETUP_SERVICEPROGRAM);
    int stopped = 0;
    if (ServiceAvailable(service)) {
        int exitcode;
        if (RunService(service, "/STOP", &exitcode) && exitcode == 0) {
            LogitPrint("SETUP::ActualCopy Application Service was stopped\n");
            stopped = 1;
        } else {
            LogitPrint("SETUP::ActualCopy the service was not stopped (%d)\n", exitcode);
        }
    }
    ReadCfg(gSetupCfg, "AskOverwrite", "");
    ReadCfg(gSetupCfg, "ProtectedFiles", "");

    STRING installed;
    installed.EnsureBuffer();
    int complete = 1;
    for (int index = 0; index < 2 && complete; index++) {
        if (index == 1 && !FileExists(SETUP_CUSTOMARCHIVE))
            break;
        complete = ExtractArchive(index, parm, installed);
    }

    int nocomplete = CfgNumber("NoCopyComplete");
    if (complete) {
        CopyToDest();
        STRING rootclasses;
        rootclasses.EnsureBuffer();
        RegisterFileTypes(rootclasses);
        parm.Bar->SetPosition(100);
        if (Cfg("IniKey").NotEmpty())
            WriteUninstallEntry(installed, rootclasses);
        if (gpSpoolprep)
            gpSpoolprep(8, Str(gInstallDir));
        if (gpNewSpoolprep)
            gpNewSpoolprep(8, 0, frame, bar, NULL, 0);
        if (stopped && ServiceAvailable(service)) {
            int exitcode;
            RunService(service, "/START", &exitcode);
            LogitPrint("SETUP::ActualCopy Application Service was restarted\n");
        }
        Sleep(500);
        HWND next = FrameItem(parm.Frame, SETUP_IDC_NEXT);
        EnableWindow(next, TRUE);
        if (!nocomplete) {
            SetDlgItemTextA(page, SETUP_IDC_COPYSTATUS, Str(Text(IDS_SETUP_COPYDONE)));
            SendMessageA(frame, DM_SETDEFID, SETUP_IDC_NEXT, 0);
            SendMessageA(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            InvalidateRect(next, NULL, TRUE);
            SendMessageA(frame, WMU_SETUPFOCUS, SETUP_IDC_NEXT, 0);
        }
    } else {
        LogitPrint("SETUP::ActualCopy the copy was abandoned\n");
        EnableWindow(FrameItem(parm.Frame, SETUP_IDC_BACK), TRUE);
    }
    EnableWindow(FrameItem(parm.Frame, IDCANCEL), TRUE);
    int skip = CfgNumber("InstallSkipCopyComplete");
    // After an abandoned copy the user goes Back or cancels: files are missing.
    int moveon = complete && (nocomplete || skip);
    gCopyBusy.store(0);
    if (moveon)
        PostMessageA(frame, WM_COMMAND, MAKEWPARAM(SETUP_IDC_NEXT, BN_CLICKED),
                     (LPARAM)FrameItem(parm.Frame, SETUP_IDC_NEXT));
    return 0;
}

int CopyStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    if (!page || !page->hWnd)
        return SETUPSTEP_CANCEL;
    PROGRESSBAR bar(page->hWnd, SETUP_IDC_COPYPROGRESS, 0, SETUP_IDC_COPYPROGRESS);
    HWND cancel = FrameItem(frame, IDCANCEL);
    SetFocus(cancel);
    EnableWindow(FrameItem(frame, SETUP_IDC_BACK), FALSE);
    EnableWindow(FrameItem(frame, SETUP_IDC_NEXT), FALSE);
    EnableWindow(cancel, FALSE);

    COPYPARM parm{frame, &bar, page};
    gFrameHook = frame->Hook;
    frame->Hook = CopyFrameHook;
    gCopyBusy.store(1);
    void *thread = OSYS::CreateThread(CopyThread, &parm);
    if (!thread) {
        gCopyBusy.store(0);
        EnableWindow(FrameItem(frame, SETUP_IDC_BACK), TRUE);
        EnableWindow(cancel, TRUE);
    }
    int code = frame->RunPage();
    if (thread) {
        // No time limit; the worker's calls on the windows are served meanwhile.
        HANDLE handle = (HANDLE)thread;
        while (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG msg;
            PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        OSYS::WaitThread(thread, -1);
    }
    frame->Hook = gFrameHook;
    gFrameHook = NULL;
    // The worker's own Next may still be queued when the user pressed Next
    // first: it must not end the following page.
    MSG queued;
    while (PeekMessageA(&queued, frame->hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
        if (LOWORD(queued.wParam) != SETUP_IDC_NEXT)
            LogitPrint("SETUP::CopyStep: command %d after the page dropped\n", (int)LOWORD(queued.wParam));
    }
    SetFocus(frame->hWnd);
    return code;
}

} // namespace SETUP
