// The work folder, the Windows part: the names from the resource module, the
// registry values, the "WORKDIR" switch, the default shell folder, the
// pending choice and the boxes.
#include <windows.h>

#include "merrow/base/workdir.h"

#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/winseams.h"

namespace {

// One set for all WORKDIR objects, NULL until SetWindowing is called. Just the pointer is kept, so
// the registered struct must stay alive as long as it is set. Every use tests both this pointer
// and the member it calls.
const WORKDIRWINDOWING *pWindowing = NULL;

const char *TextOf(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// 1 when a name can be one registry key and one folder: none of the folder
// text's faults, no separator or drive colon, not "." or "..".
int IsUsableName(const STRING &name) {
    if (!WORKDIR::IsUsableFolderText(name))
        return 0;
    // The folder test lets separators and a drive colon through, since "C:\Data" is a good folder.
    // A name becomes a single key or folder level, so they are refused here.
    if (name.PosChar('\\') >= 0 || name.PosChar('/') >= 0 || name.PosChar(':') >= 0)
        return 0;
    return (name.Equals(".") || name.Equals("..")) ? 0 : 1;
}

// A folder value of the registry: 1 with its text when it is present, not
// empty and usable; a present value that can name no folder is logged.
int ReadFolderValue(REGISTRY &reg, const char *name, STRING &out) {
    // Read into a local first: out keeps its old content whenever 0 is returned.
    STRING value;
    if (!reg.Read(name, value) || value.IsEmpty())
        return 0;
    if (!WORKDIR::IsUsableFolderText(value)) {
        LogitPrint("WORKDIR registry value %s is no usable folder (%d bytes), ignored\n", name, value.StrLen);
        return 0;
    }
    out = value;
    return 1;
}

// A FILENAME of the text as it stands (no special names, no shell strings).
FILENAME AsIs(const char *text) {
    FILENAME f;
    f = text ? text : "";
    return f;
}

// The box of a refused or failed change: "<current> -> \r\n<new><what>".
STRING ChangeFailedText(const char *current, const char *newdir, const char *what) {
    STRING text(current ? current : "");
    text.EnsureBuffer();
    text.Append(" -> \r\n");
    text.Append(newdir ? newdir : "");
    text.Append(what);
    return text;
}

// ChangeFailedText puts these directly behind the new folder's name, hence the colon in front.
const char kCopyFailed[] = ": some copy failed!\r\n(existing files, illegal destination path, etc.)\r\n\r\n"
                           "The original data folder will remain active!";
const char kCreateFailed[] = ": the folder cannot be created!\r\n\r\nThe original data folder will remain active!";
const char kSourceKept[] = ": the data were copied.\r\nThe old folder holds the program and was not deleted.";

} // namespace

// ---- construction -------------------------------------------------------------------------

WORKDIR::WORKDIR(WINDOW *owner, const char *companykey, const char *appname) : pOwner(owner) {
    LogitPrint("WORKDIR::WORKDIR\n");
    OSYS::GetStringFromResource(AppRegKey, WORKDIR_IDS_APPKEY);
    OSYS::GetStringFromResource(AppKey, WORKDIR_IDS_APPKEY);
    // Needs AppKey loaded above, because a NULL or empty appname falls back to it.
    AppName = STRING((appname && *appname) ? appname : TextOf(AppKey));
    AppName.EnsureBuffer();
    // Unlike appname, just NULL selects the default here. An empty companykey stays empty, and
    // NamesUsable then returns 0.
    CompanyKey = STRING(companykey ? companykey : ARVEXAPP::GetMakerName());
    CompanyKey.EnsureBuffer();
    // The names come from the language module: a missing string ("<" in
    // front) is recorded without a question box, and the registry and the
    // default folder are then left alone (NamesUsable).
    ARVASSERTQUIET(this->AppKey.NotEmpty() && this->AppKey[0]!='<', "resource string %d", WORKDIR_IDS_APPKEY);
    ARVASSERTQUIET(this->AppName.NotEmpty() && this->AppName[0]!='<', "application name");
    ARVASSERTQUIET(this->AppRegKey.NotEmpty() && this->AppRegKey[0]!='<', "resource string %d",
                   WORKDIR_IDS_APPKEY);
    LogitPrint("WORKDIR::WORKDIR done\n");
}

WORKDIR::~WORKDIR() {
    LogitPrint("WORKDIR::~WORKDIR\n");
    LogitPrint("WORKDIR::~WORKDIR done\n");
}

// Guards the registry: WorkDirInit, WorkDirNew and SetPending ask this before they build a key
// from the names. A missing resource string starts with "<", which the folder test refuses, so it
// ends here as 0.
int WORKDIR::NamesUsable() const {
    return (IsUsableName(AppKey) && IsUsableName(AppName) && IsUsableName(AppRegKey) && IsUsableName(CompanyKey))
               ? 1
               : 0;
}

// With CompanyKey "Arvex" this gives "Software\Arvex\". AppRegKey is not part of it; callers hand
// that to REGISTRY separately.
STRING WORKDIR::BaseKey() const {
    STRING key("Software\\");
    key.AppendString(CompanyKey);
    key.Append("\\");
    return key;
}

const WORKDIRWINDOWING *WORKDIR::SetWindowing(const WORKDIRWINDOWING *windowing) {
    // The old set is returned so that a caller can put it back later.
    const WORKDIRWINDOWING *old = pWindowing;
    pWindowing = windowing;
    return old;
}

void *WORKDIR::BoxOwner(WINDOW *window) const {
    // NULL means the main window. Without a window or a registered WindowHandle the result is NULL
    // and the box has no owner.
    WINDOW *w = window ? window : pOwner;
    if (!w || !pWindowing || !pWindowing->WindowHandle)
        return NULL;
    return pWindowing->WindowHandle(w);
}

int WORKDIR::SwitchFolder(STRING &folder) {
    if (!TestArgValue("WORKDIR", 0))
        return 0;
    STRING value = GetArgValue("WORKDIR", 0);
    // Passing the text through FILENAME turns "/" into "\" before the check, and that form is what
    // the caller receives.
    FILENAME f = AsIs(TextOf(value));
    if (!IsUsableFolderText(f.Path)) {
        LogitPrint("WORKDIR switch without a usable folder, ignored\n");
        return 0;
    }
    folder = f.Path;
    return 1;
}

// ---- settling the folder --------------------------------------------------------------------

int WORKDIR::GetWorkDir(WINDOW *window, int commandid, STRING *workdir, STRING *previous, int type) {
    LogitPrint("WORKDIR::GetWorkDir\n");
    STRING switched;
    // This call just decides about the menu command; WorkDirInit reads the switch again for the
    // folder itself. SwitchFolder comes after the commandid test, so command id 0 skips it here.
    if (commandid && SwitchFolder(switched) && pWindowing && pWindowing->GreyMenuCommand)
        pWindowing->GreyMenuCommand(window ? window : pOwner, commandid);

    STRING pending;
    STRING folder = WorkDirInit(&pending, type);
    int result = 0;
    // The pending text goes in with its "*", because WorkDirNew reads the move request from it.
    // After success the mark is cut: "*D:\Data" makes folder "D:\Data". When WorkDirNew returns 0,
    // the folder from WorkDirInit stays in force. With the switch, pending is empty and nothing is
    // applied.
    if (pending.NotEmpty() && WorkDirNew(TextOf(folder), TextOf(pending), "*.*")) {
        if (pending.Buffer[0] == '*')
            pending.CutLeft(1);
        // Must run before folder is overwritten below. previous is left as it was when nothing
        // changed.
        if (previous)
            *previous = folder;
        folder = pending;
        result = 1;
    }
    if (workdir)
        *workdir = folder;
    LogitPrint("WORKDIR::GetWorkDir done, pfilesdir= %s\n", TextOf(folder));
    return result;
}

STRING WORKDIR::WorkDirInit(STRING *pending, int type) {
    LogitPrint("WORKDIR::WorkDirInit %s %s\n", TextOf(AppRegKey), TextOf(AppKey));
    // Cleared first, so the early returns for the switch and for unusable names report no pending
    // choice.
    if (pending)
        *pending = STRING("");

    STRING folder("");
    if (SwitchFolder(folder)) {
        // This run only: the registry is neither read nor written.
        FILENAME f = AsIs(TextOf(folder));
        if (!f.IsDirectory() && !f.MakeDirectory())
            LogitPrint("WORKDIR::WorkDirInit cannot create %s\n", f.Text());
        LogitPrint("WORKDIR::WorkDirInit done, workdir= %s\n", TextOf(folder));
        return folder;
    }
    if (!NamesUsable()) {
        LogitPrint("WORKDIR::WorkDirInit without usable names: the current folder\n");
        folder = STRING(".");
        LogitPrint("WORKDIR::WorkDirInit done, workdir= %s\n", TextOf(folder));
        return folder;
    }

    STRING basekey = BaseKey();
    REGISTRY reg(TextOf(AppRegKey), TextOf(basekey), REGISTRY_CURRENTUSER);
    // "FilesDir" is looked at just when the newer value is absent or unusable. Its text is written
    // under the new name before the old value is deleted.
    if (!ReadFolderValue(reg, WORKDIR_VALUE_DATADIR, folder)) {
        folder = STRING("");
        STRING old;
        if (ReadFolderValue(reg, WORKDIR_VALUE_FILESDIR, old)) {
            folder = old;
            reg.Write(WORKDIR_VALUE_DATADIR, TextOf(folder));
            reg.DeleteValue(WORKDIR_VALUE_FILESDIR);
        }
    }
    if (folder.NotEmpty()) {
        FILENAME f = AsIs(TextOf(folder));
        if (f.IsDirectory() || OSYS::CreateDirectoryPath(f)) {
            // Takes over FILENAME's form of the path, which is then the text written back to the
            // registry below.
            folder = f.Path;
        } else {
            LogitPrint("WORKDIR::WorkDirInit cannot create %s, the default folder follows\n", f.Text());
            folder = STRING("");
        }
    }
    if (folder.IsEmpty()) {
        STRING base, last;
        GetSystemPath(base, type);
        // The documents folder gets one level, AppName. Other types get two, CompanyKey and then
        // AppKey: a base of "C:\ProgramData" with maker "Arvex" and key "App" leads to
        // "C:\ProgramData\Arvex\App". An empty base stays empty and ends in the recorded assertion
        // below.
        if (type == WORKDIR_TYPE_DOCUMENTS) {
            last = AppName;
        } else if (base.NotEmpty()) {
            // A drive root such as "C:\" already ends in a separator; trimming first avoids a
            // doubled one.
            base.Trim('R', "\\");
            base.Append("\\");
            base.AppendString(CompanyKey);
            last = AppKey;
        }
        FILENAME workdir = AsIs(TextOf(base));
        // The parent has to exist before the last folder is made inside it.
        if (workdir.NotEmpty() && !workdir.IsDirectory())
            OSYS::CreateDirectoryPath(workdir);
        if (workdir.IsEmpty() || !workdir.IsDirectory()) {
            // The shell folder comes from the system's settings: recorded, no question box.
            ARVASSERTQUIET(workdir.IsDirectory(), "%s", workdir.Text());
        } else {
            STRING path(workdir.Text());
            path.Append("\\");
            path.AppendString(last);
            FILENAME f = AsIs(TextOf(path));
            if (!f.IsDirectory())
                f.MakeDirectory();
            folder = f.Path;
        }
    }
    // Tests the outcome of both routes, the stored folder and the default one, since the result of
    // making the default folder is not looked at above. The "." used after a failure is not
    // written to the registry, so the next start searches again.
    int ok = folder.NotEmpty() && AsIs(TextOf(folder)).IsDirectory();
    if (ok) {
        reg.Write(WORKDIR_VALUE_DATADIR, TextOf(folder));
    } else {
        ARVASSERTQUIET(ok, "%s", TextOf(folder));
        folder = STRING(".");
    }

    STRING choice;
    if (reg.Read(WORKDIR_VALUE_PENDING, choice) && choice.NotEmpty()) {
        // The "*" is a mark and not part of the path, and IsUsableFolderText would refuse it. So a
        // copy without it is checked, while pending receives the full text for WorkDirNew.
        STRING bare(choice);
        if (bare.Buffer[0] == '*')
            bare.CutLeft(1);
        if (!IsUsableFolderText(bare)) {
            LogitPrint("WORKDIR::WorkDirInit pending value is no usable folder (%d bytes), deleted\n", choice.StrLen);
            reg.DeleteValue(WORKDIR_VALUE_PENDING);
        } else if (choice.DiffersString(folder) && pending) {
            *pending = choice;
        }
    }
    reg.Close();
    LogitPrint("WORKDIR::WorkDirInit done, workdir= %s\n", TextOf(folder));
    return folder;
}

int WORKDIR::WorkDirNew(const char *current, const char *pending, const char *pattern) {
    const char *cur = current ? current : "";
    const char *pat = pattern ? pattern : "*.*";
    LogitPrint("WORKDIR::WorkDirNew %s %s %s %s\n", TextOf(AppRegKey), cur, pending ? pending : "", pat);
    // The two routes start from opposite ends: taking a folder without data counts as success
    // until creation fails, a move counts as failed until MoveData reports otherwise.
    int result = 1;
    STRING newdir(pending ? pending : "");
    newdir.EnsureBuffer();
    STRING title;
    OSYS::GetStringFromResource(title, WORKDIR_IDS_TITLE);

    if (newdir.StrLen > 0 && newdir.Buffer[0] == '*') {
        newdir.CutLeft(1);
        result = 0;
        // Preset so that an unusable name, which never reaches MoveData, gets the same error box
        // as a failed copy.
        int moved = WORKDIR_MOVE_FAILED;
        if (IsUsableFolderText(newdir))
            moved = MoveData(AsIs(cur), AsIs(TextOf(newdir)), pat);
        else
            LogitPrint("WORKDIR::WorkDirNew no usable folder to move to\n");
        if (moved == WORKDIR_MOVE_FAILED) {
            STRING text = ChangeFailedText(cur, TextOf(newdir), kCopyFailed);
            WINSEAMS::ShowMessageBox(BoxOwner(NULL), TextOf(text), TextOf(title), MB_OK | MB_ICONERROR);
        } else {
            // WORKDIR_MOVE_KEPT also counts as success: the data are complete in the new folder,
            // so it becomes the active one although the old one remains.
            result = 1;
            if (moved == WORKDIR_MOVE_KEPT) {
                STRING text = ChangeFailedText(cur, TextOf(newdir), kSourceKept);
                WINSEAMS::ShowMessageBox(BoxOwner(NULL), TextOf(text), TextOf(title), MB_OK | MB_ICONINFORMATION);
            }
        }
    } else {
        // Taken without the data; it must exist for the data files to come.
        FILENAME f = AsIs(TextOf(newdir));
        // The text is checked first, so no folder is created from an unusable name.
        if (!IsUsableFolderText(newdir) || !(f.IsDirectory() || OSYS::CreateDirectoryPath(f))) {
            LogitPrint("WORKDIR::WorkDirNew cannot use %s\n", TextOf(newdir));
            result = 0;
            STRING text = ChangeFailedText(cur, TextOf(newdir), kCreateFailed);
            WINSEAMS::ShowMessageBox(BoxOwner(NULL), TextOf(text), TextOf(title), MB_OK | MB_ICONERROR);
        }
    }

    if (NamesUsable()) {
        STRING basekey = BaseKey();
        REGISTRY reg(TextOf(AppRegKey), TextOf(basekey), REGISTRY_CURRENTUSER);
        // newdir has lost its "*" by now. After a completed move the old folder has already been
        // deleted, so this value is what leads the next start to the data.
        if (result == 1)
            reg.Write(WORKDIR_VALUE_DATADIR, TextOf(newdir));
        // Also after a failure: a failed move is not tried again.
        reg.DeleteValue(WORKDIR_VALUE_PENDING);
    }
    LogitPrint("WORKDIR::WorkDirNew done, success= %d\n", result);
    return result;
}

// ---- choosing another folder ----------------------------------------------------------------

int WORKDIR::ChangeWorkDirDialog(WINDOW *window) {
    // The window is tested before BoxOwner, which would otherwise answer for pOwner. A window
    // without a system handle is replaced by the main window.
    WINDOW *parent = (window && BoxOwner(window)) ? window : pOwner;
    if (!pWindowing || !pWindowing->RunChangeDialog) {
        LogitPrint("WORKDIR::ChangeWorkDirDialog: no dialog available\n");
        return 0;
    }
    return pWindowing->RunChangeDialog(this, parent);
}

// Nothing is moved or switched here; the choice waits in the registry until GetWorkDir runs at the
// next start. An unchanged or unusable folder returns before any box appears.
int WORKDIR::StoreChoice(WINDOW *window, const char *chosen, const char *old) {
    STRING choice(chosen ? chosen : "");
    choice.EnsureBuffer();
    if (choice.Equals(old ? old : ""))
        return 0;
    if (!IsUsableFolderText(choice)) {
        LogitPrint("WORKDIR::StoreChoice no usable folder (%d bytes), not stored\n", choice.StrLen);
        return 0;
    }
    STRING title, text;
    OSYS::GetStringFromResource(title, WORKDIR_IDS_TITLE);
    OSYS::GetStringFromResource(text, WORKDIR_IDS_ASKMOVE);
    void *owner = BoxOwner(window);
    // Any answer other than Yes still stores the folder, just without the request to move the
    // data.
    int move = WINSEAMS::ShowMessageBox(owner, TextOf(text), TextOf(title), MB_YESNO | MB_ICONQUESTION) == IDYES;
    // When storing fails, the notice about the next start is left out, since nothing would happen
    // then.
    if (!SetPending(TextOf(choice), move))
        return 0;
    OSYS::GetStringFromResource(text, WORKDIR_IDS_NEXTSTART);
    WINSEAMS::ShowMessageBox(owner, TextOf(text), TextOf(title), MB_OK | MB_ICONINFORMATION);
    return 1;
}

int WORKDIR::SetPending(const char *folder, int move) {
    STRING value(folder ? folder : "");
    value.EnsureBuffer();
    // The check has to precede the insertion of "*", a character it refuses.
    if (!IsUsableFolderText(value) || !NamesUsable()) {
        LogitPrint("WORKDIR::SetPending refused (%d bytes)\n", value.StrLen);
        return 0;
    }
    // With move set, "D:\Data" is stored as "*D:\Data". There is one pending value, so a later
    // choice replaces an earlier one.
    if (move)
        value.Insert("*", 0);
    STRING basekey = BaseKey();
    REGISTRY reg(TextOf(AppRegKey), TextOf(basekey), REGISTRY_CURRENTUSER);
    int ok = reg.Write(WORKDIR_VALUE_PENDING, TextOf(value));
    LogitPrint("WORKDIR::SetPending %s ok= %d\n", TextOf(value), ok);
    return ok;
}
