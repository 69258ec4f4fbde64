// Kub's built-in installer hooks (kubhooks_win32.h): the events, the two
// added wizard steps, the earlier installation's data and its old
// uninstall entries. Copy, move and delete failures are logged and not
// reported to the user: what succeeded stays.
#include <windows.h>
#include <shlobj.h>

#include <initializer_list>

#include "setup/kubhooks_win32.h"

#include "setup/setup.h"
#include "setup/setupcfg.h"

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/winseams.h"
#include "merrow/window/filenamedialog_win32.h"

namespace {

// Turns the installer events into registry, file and wizard actions. Each NewSpoolprepKUB function
// first notes its generation in gKubGeneration, since the helpers choose keys, folders and rules
// by it. For generations 5 and 6, event 0 adds the two steps, event 1 reads the earlier
// installation, and event 6 finds out whether the chosen folder already holds one. The usage step
// leaves its codes for the user-files step, which writes "site.ini", makes the folder and calls
// KubMigrate. Event 9 has to come before event 10, which uses the program group remembered there.
const char *Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// A text value; trailing zero bytes a writer stored are not part of it.
STRING ReadValue(HKEY root, const char *basekey, const char *subkey, const char *name) {
    STRING value;
    // A key that cannot be opened gives "", so the callers need only one test for nothing found.
    REGISTRY key(root, basekey, subkey, REGISTRY_READ);
    if (key.hKey)
        key.ReadString(name, value);
    value.EnsureBuffer();
    // Left in place, a stored zero byte would count in StrLen and end the text early wherever it
    // is used as a C string.
    while (value.StrLen > 0 && value.Buffer[value.StrLen - 1] == 0)
        value.Truncate(value.StrLen - 1);
    value.EnsureBuffer();
    return value;
}

STRING UserValue(const char *subkey, const char *name) {
    return ReadValue(HKEY_CURRENT_USER, KUB_USERKEY, subkey, name);
}

// Creates the sub-key when it is missing; a failure is only logged, so the setup goes on.
void WriteUserDword(const char *subkey, const char *name, unsigned long value) {
    REGISTRY key(HKEY_CURRENT_USER, KUB_USERKEY, subkey, REGISTRY_CREATE);
    if (!key.hKey || !key.WriteDword(name, value))
        LogitPrint("SETUP::Kub: %s%s %s not written\n", KUB_USERKEY, subkey, name);
}

// The script engine the product runs on asks nothing on its first start.
void SetGlobalState() {
    REGISTRY key(HKEY_CURRENT_USER, KUB_EXECKEY, "ExecOptions", REGISTRY_CREATE);
    if (!key.hKey || !key.WriteDword("GlobalState", 0))
        LogitPrint("SETUP::Kub: GlobalState not written\n");
}

// The hook's own sub-key below Software\Arvex and in the uninstall key.
const char *OwnKey() { return gKubGeneration >= 6 ? "KUB6" : "KUB5"; }

// Until event 1 has handed setup.cfg over, a key reads as empty and so counts as not present.
STRING Cfg(const char *key) {
    if (!gKubSetupCfg)
        return STRING("");
    return SETUP::ReadCfg(*gKubSetupCfg, key);
}

int Present(const STRING &value) { return value.NotEmpty(); }

STRING ItemText(HWND dialog, int id) {
    // Text beyond 1023 characters is cut off, as GetDlgItemTextA keeps room for the closing zero.
    char text[1024] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return STRING(text);
}

int German() { return gKubLanguage == 7; }

FILENAME In(const STRING &folder, const char *name) { return FILENAME(folder, name); }

int FileIn(const STRING &folder, const char *name) { return In(folder, name).IsFile(); }
int FolderIn(const STRING &folder, const char *name) { return In(folder, name).IsDirectory(); }

int IsFolder(const STRING &folder) { return folder.NotEmpty() && FILENAME(folder).IsDirectory(); }

// A folder text with its environment references expanded; empty when one
// is left unknown (no folder is made or filled under a name like that).
STRING Expanded(const STRING &folder) {
    FILENAME expanded = FILENAME::FromEnvironment(Str(folder));
    STRING text(expanded.Text());
    // A folder with a real "%" in its name is turned down as well. The callers take the empty
    // result as a reason to copy, make or delete nothing.
    if (text.PosChar('%') >= 0)
        return STRING("");
    return text;
}

void CopyTree(const FILENAME &from, const FILENAME &to) {
    // An absent source folder is no failure and is not logged, since an earlier installation need
    // not have the folder asked for.
    if (!from.IsDirectory())
        return;
    if (!OSYS::CopyDirectory(from, to, "*.*", 1, 0))
        LogitPrint("SETUP::Kub: %s not wholly copied to %s\n", from.Text(), to.Text());
}

// Gives 0 both for an absent source and for a failed copy, and logs only the failure. Callers use
// the 0 to try another source file.
int CopyOne(const FILENAME &from, const FILENAME &to) {
    if (!from.IsFile())
        return 0;
    int done = from.Copy(to, 1);
    if (!done)
        LogitPrint("SETUP::Kub: %s not copied to %s\n", from.Text(), to.Text());
    return done;
}

// Replaces the earlier folder's references in a file read and written
// whole; a file that cannot be read is left alone.
void ReplaceInFile(const FILENAME &file, const char *key, const STRING &oldfolder) {
    STRING text;
    if (!BINARY::Load(text, file, "rb"))
        return;
    STRING changed = KUB::ReplaceFolderReference(text, key, oldfolder);
    // Binary mode on both sides keeps the line ends of the file as they were.
    if (!BINARY::Save(changed, file, "wb"))
        LogitPrint("SETUP::Kub: %s not written\n", file.Text());
}

int AskYesNo(HWND owner, int titleid, const STRING &text) {
    STRING title = SETUP::Text(titleid);
    return WINSEAMS::ShowMessageBox(owner, Str(text), Str(title), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// "Take the data of the earlier installation in folder over?"
int AskTakeOver(HWND owner, const STRING &folder) {
    return AskYesNo(owner, IDS_SETUP_CAPTION, KUB::WithFolder(SETUP::Text(IDS_KUB_TAKEOVER), Str(folder)));
}

// A failure gives "". IsStrictlyInside answers 0 for an empty base, so KubOldEntries then accepts
// no folder on account of that menu.
STRING ProgramMenu(int csidl) {
    char path[MAX_PATH] = "";
    if (SHGetFolderPathA(NULL, csidl, NULL, 0, path) != S_OK)
        return STRING("");
    return STRING(path);
}

void Log(int event, int value, intptr_t last) {
    LogitPrint("SETUP::NewSpoolprepKUB %d %d %p\n", event, value, (void *)last);
}

// Events 5 and 6 of the folder page and the rest shared by generations 5 and 6.
void NewerEvent(int event, int value, void *pointer1, void *pointer2, intptr_t last) {
    // What last carries depends on the event: the step table for event 0, setup.cfg for event 1,
    // the removal choice for event 11.
    switch (event) {
    case 0:
        SETUP::KubInsertSteps((SETUPSTEP *)last);
        break;
    case 1:
        gKubLanguage = value;
        // Only the pointer is kept, so the table has to live as long as Cfg is called.
        gKubSetupCfg = (HASH *)last;
        SETUP::KubReadEarlier();
        break;
    case 5:
        if (value == STEPDIR && gKubOldHome.NotEmpty() && gInstallType.Equals("0") && pointer2) {
            STRING note = SETUP::Text(gKubGeneration >= 6 ? IDS_KUB_NOTE6 : IDS_KUB_NOTE5);
            SetDlgItemTextA((HWND)pointer2, 202, Str(note));
        }
        break;
    case 6:
        // The answer stays in gKubUpdate, which later makes both added steps skip themselves.
        if (value == STEPDIR && pointer2)
            gKubUpdate = SETUP::KubCheckFolder((HWND)pointer2);
        break;
    case 9:
    case 10:
        SETUP::KubOldEntries(event);
        break;
    case 11:
        SETUP::KubOfferDeleteFiles((HWND)pointer1, (int)last);
        break;
    case 13:
        SETUP::RunKubProgram();
        break;
    default:
        break;
    }
}

// ---- the user-files page's push action ------------------------------------------------

void ChooseFolder(intptr_t userdata, int targetid, HWND dialog, STRING *parameter) {
    (void)userdata;
    (void)parameter;
    STRING title = SETUP::Text(IDS_SETUP_BROWSETITLE), start = ItemText(dialog, targetid), chosen;
    start.EnsureBuffer();
    BrowseForFolder(&chosen, dialog, title.Buffer, start.Buffer);
    // An empty result, as after a cancelled choice, leaves the entry with its text.
    if (chosen.NotEmpty())
        SetDlgItemTextA(dialog, targetid, chosen.Buffer);
}

// The page's rules as the variables stand (the rules themselves follow
// the clicks).
void ApplyRules(DATADIALOGPAGE *page) {
    // The controls are filled from the variables first, so that a rule depending on a radio button
    // sees the value to be shown.
    page->ToControls();
    for (int i = 0; i < *page->DisableItemCount; i++) {
        const DISABLEITEM &rule = page->DisableItems[i];
        page->ApplyDisable(rule.TargetDialog, rule, page->EvaluateDisableItem(rule),
                           (rule.Condition & DISABLEITEM_HIDE) != 0);
    }
}

} // namespace

namespace SETUP {

int SPOOLPREPAPI NewSpoolprepKUB4(int event, int value, void *pointer1, void *pointer2, void *pointer3,
                                  intptr_t last) {
    (void)pointer1;
    (void)pointer3;
    Log(event, value, last);
    gKubGeneration = 4;
    switch (event) {
    case 1:
        gKubLanguage = value;
        gKubSetupCfg = (HASH *)last;
        gKubOldHome = UserValue("KUB4", "HomePath");
        break;
    case 6:
        if (value == STEPDIR && pointer2)
            KubCheckFolderV4((HWND)pointer2);
        break;
    case 8:
        // Works with the folder and the answer that event 6 left in gKubNewHome and gKubCopyOld;
        // with no question answered by yes, nothing is copied.
        KubMigrateV4();
        break;
    default:
        break;
    }
    return 1;
}

int SPOOLPREPAPI NewSpoolprepKUB5(int event, int value, void *pointer1, void *pointer2, void *pointer3,
                                  intptr_t last) {
    (void)pointer3;
    Log(event, value, last);
    gKubGeneration = 5;
    NewerEvent(event, value, pointer1, pointer2, last);
    return 1;
}

int SPOOLPREPAPI NewSpoolprepKUB6(int event, int value, void *pointer1, void *pointer2, void *pointer3,
                                  intptr_t last) {
    (void)pointer3;
    Log(event, value, last);
    gKubGeneration = 6;
    NewerEvent(event, value, pointer1, pointer2, last);
    return 1;
}

NEWSPOOLPREPFN OtherProductHook(double appversion) {
    switch (KUB::GenerationForVersion(appversion)) {
    case 4: return NewSpoolprepKUB4;
    case 5: return NewSpoolprepKUB5;
    default: return NewSpoolprepKUB6;
    }
}

// Gives NULL for a key other than "KUB5" and "KUB6", whereas OtherProductHook has a hook for any
// version.
NEWSPOOLPREPFN OtherProductUninstallHook(const char *key) {
    switch (KUB::UninstallGeneration(key)) {
    case 5: return NewSpoolprepKUB5;
    case 6: return NewSpoolprepKUB6;
    default: return NULL;
    }
}

// ---- generation 4 ---------------------------------------------------------------------------

void KubCheckFolderV4(HWND page) {
    STRING folder = ItemText(page, 201);
    if (folder.IsEmpty())
        return;
    gKubNewHome = folder;
    // Asked only where there is something to take over; anything else
    // (the earlier folder itself too) copies nothing, whatever an earlier
    // visit of the page answered.
    gKubCopyOld = 0;
    // A folder that already holds the program or its host list has data of its own, which a
    // take-over would mix with the earlier one's.
    if (FileIn(folder, "kub.exe") || FileIn(folder, "hostbook"))
        return;
    if (gKubOldHome.NotEmpty() && IsFolder(gKubOldHome) && !KUB::SameFolder(gKubOldHome, folder))
        gKubCopyOld = AskTakeOver(GetParent(page), gKubOldHome);
}

void KubMigrateV4() {
    if (gKubCopyOld == 1) {
        CopyTree(In(gKubOldHome, "OPTIONS"), In(gKubNewHome, "OPTIONS"));
        CopyTree(In(gKubOldHome, "SCRIPT"), In(gKubNewHome, "SCRIPT"));
        CopyOne(In(gKubOldHome, "HOSTBOOK"), In(gKubNewHome, "HOSTBOOK"));
    }
    // Written whether or not data was copied, as it concerns the product's first start and not the
    // take-over.
    SetGlobalState();
}

// ---- generations 5 and 6 ---------------------------------------------------------------------

void KubInsertSteps(SETUPSTEP *steps) {
    if (!steps)
        return;
    // The usage step goes first because the user-files step writes the codes it works out into
    // "site.ini". If the table has no room, InsertSteps reports it and the wizard runs without the
    // two steps.
    SETUPSTEP usage = {STEPKUBUSAGE, IDS_KUB_USAGETITLE, IDS_KUB_USAGESUBTITLE, KUB_IDD_USAGE, 0, KubUsageStep, 0};
    SETUPSTEP data = {STEPKUBDATAFOLDER, IDS_KUB_DATAFOLDERTITLE, IDS_KUB_DATAFOLDERSUBTITLE, KUB_IDD_DATAFOLDER,
                      0, KubDataFolderStep, 0};
    KUB::InsertSteps(steps, SETUP_INSTALLSTEPS, usage, data);
}

void KubReadEarlier() {
    // Cleared first, so that a repeated event 1 keeps nothing from the one before.
    gKubOldHome = "";
    gKubOldWork = "";
    gKubOldVersion = "";
    if (gKubGeneration < 6) {
        // Generation 5 tries the KUB4 key before KUB5. Version and user-files folder stay empty,
        // as only the generation 6 branches use them.
        gKubOldHome = UserValue("KUB4", "HomePath");
        if (gKubOldHome.IsEmpty())
            gKubOldHome = UserValue("KUB5", "%KUB%");
        return;
    }
    // Generation 6 tries the newest key first, and the first folder found ends the search, so an
    // older installation beside it is not seen.
    gKubOldHome = UserValue("KUB5", "%KUB%");
    if (gKubOldHome.NotEmpty()) {
        // The version is set only together with a user-files folder; without a version
        // KubDataFolderStep does not offer the take-over.
        gKubOldWork = UserValue("KUB5", "%KUBFILES%");
        if (gKubOldWork.NotEmpty())
            gKubOldVersion = "V5";
        return;
    }
    gKubOldHome = UserValue("KUB4", "HomePath");
    if (gKubOldHome.NotEmpty()) {
        gKubOldWork = UserValue("KUB4", "WorkPath");
        if (gKubOldWork.NotEmpty())
            gKubOldVersion = "V4";
        else
            gKubOldWork = gKubOldHome;
        return;
    }
    // No user-files folder is read for V3, so KubMigrate falls back on the home folder as its
    // source.
    gKubOldHome = ReadValue(HKEY_CURRENT_USER, "Software\\", KUB_V3KEY, "HomePath");
    if (gKubOldHome.NotEmpty())
        gKubOldVersion = "V3";
}

int KubCheckFolder(HWND page) {
    STRING folder = ItemText(page, 201);
    // An empty entry counts as an existing installation, which makes the added steps skip.
    if (folder.IsEmpty())
        return TRUE;
    if (gInstallType.Equals("0") && FileIn(folder, "site.ini")) {
        // The user's own start-up file is kept beside it; it goes only once
        // the copy is there (an earlier backup is never overwritten).
        FILENAME site = In(folder, "site.ini"), backup = In(folder, "site.ini.bak");
        // When "site.ini.bak" is already there the copy fails, "site.ini" stays, and the test
        // below reports an existing installation. After a successful backup the other files
        // decide.
        if (site.Copy(backup, 0))
            site.Delete();
        else
            LogitPrint("SETUP::KubCheckFolder: %s not backed up, kept\n", site.Text());
    }
    if (FileIn(folder, "hostbook") || FileIn(folder, "site.ini"))
        return TRUE;
    // These files mark an installation even when "site.ini" has just been moved away;
    // "default.kfg" counts for generation 6 alone.
    STRING options = In(folder, "options").Path;
    if (FileIn(options, "default.cfg") || FileIn(options, "default.kub"))
        return TRUE;
    return gKubGeneration >= 6 && FileIn(options, "default.kfg");
}

int KubUsageStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    // KubDataFolderStep skips under the same conditions, so the codes left unset here are not
    // needed there.
    if (!gInstallType.Equals("0") || gKubUpdate || FileIn(gInstallDir, "site.ini"))
        return SETUPSTEP_SKIP;
    for (int i = 1; i <= 5; i++)
        page->AddItem(new DATADIALOGRADIO(400 + i, &gKubUsage, i));
    // Static because the page item is given a pointer to the list, which must not end with this
    // call. Cleared on each visit, or the choices would pile up.
    static STRINGARRAY choices;
    choices.Clear();
    STRING list = Text(IDS_KUB_USAGECHOICES);
    int fields = list.TokenCount("|");
    for (int i = 0; i < fields; i++)
        choices.AddItem(list.Token(i, "|"));
    page->AddItem(new DATADIALOGCHOICE(501, &gKubUsageChoice, &choices));
    int code;
    if (gKubGeneration >= 6) {
        STRING type = Cfg("InstallKubUsageType"), misc = Cfg("InstallKubUsageTypeMisc");
        if (Present(type))
            gKubUsage = STRING(type.ToInt());
        // setup.cfg counts the choices from 1, the list from 0: "3" becomes index 2, which gives
        // codes ending in '2'.
        if (Present(misc))
            gKubUsageChoice = STRING(misc.ToInt() - 1);
        // The values from setup.cfg are in place by now, so a skipped page still leads to the
        // right codes and a shown page starts with them.
        code = Cfg("InstallSkipKubUsageType").ToInt() ? SETUPSTEP_NEXT : frame->RunPage();
    } else {
        code = frame->RunPage();
    }
    if (code == SETUPSTEP_CANCEL)
        return code;
    KUB::CODES codes = KUB::UsageCodes(gKubUsage.ToInt(), gKubUsageChoice.ToInt());
    gKubCodeA = codes.A;
    gKubCodeB = codes.B;
    return code;
}

int KubDataFolderStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    int six = gKubGeneration >= 6;
    STRING files = KUB::FilesFolderName(gKubGeneration, German()), user = KUB::UserFolderName(German());
    FILENAME site = In(gInstallDir, "site.ini");
    if (!gInstallType.Equals("0") || gKubUpdate || site.IsFile()) {
        // A "site.ini" already there is not touched; only a folder without one gets the short file
        // and the registry value.
        if (!site.IsFile()) {
            if (!BINARY::Save(KUB::ShortSiteIniText(), site, "wb"))
                LogitPrint("SETUP::KubDataFolderStep: %s not written\n", site.Text());
            WriteUserDword(OwnKey(), "SetupForceWorkdir", 1);
        }
        return SETUPSTEP_SKIP;
    }
    // The radios: the profile folder, the install folder, all users, an own
    // folder, application data (generation 6; generation 5 orders them as
    // its folder types).
    int insideradio = six ? 402 : 403, allusersradio = six ? 403 : 404, customradio = six ? 404 : 405;
    HWND dialog = page->hWnd;
    STRING first = ItemText(dialog, 401);
    first.EnsureBuffer();
    first.Replace("$(PATH)", Str(files), TRUE);
    SetDlgItemTextA(dialog, 401, Str(first));
    STRING inside = ItemText(dialog, insideradio) + " (" + KUB::FolderKey(gInstallDir) + user + ")";
    SetDlgItemTextA(dialog, insideradio, Str(inside));
    // Filled only while empty, so a folder entered on an earlier visit comes back.
    if (gKubCustomDir.IsEmpty())
        gKubCustomDir = STRING(FILENAME::FromEnvironment("%USERPROFILE%").Text());
    // Button 400 + i stores i, the number DataFolder takes as the type. That is why the ids above
    // change with the generation: the own folder is button 404 and type 4 in generation 6, but 405
    // and type 5 in generation 5.
    for (int i = 1; i <= 5; i++)
        page->AddItem(new DATADIALOGRADIO(400 + i, &gKubFolderType, i));
    page->AddItem(new DATADIALOGENTRY(201, &gKubCustomDir, 64));
    page->AddItem(new DATADIALOGPUSH(101, NULL, ChooseFolder, 0, 201));
    // The folder entry and its browse button can be used only while the own-folder button is set.
    page->AddOwnDisableItem(201, customradio, DISABLEITEM_NOTSET, "");
    page->AddOwnDisableItem(101, customradio, DISABLEITEM_NOTSET, "");
    if (OSYS::GetWindowsVersion() >= 5)
        page->AddOwnDisableItem(insideradio, 0, DISABLEITEM_ALWAYS, "");
    if (!gAllUsers.ToInt())
        page->AddOwnDisableItem(allusersradio, 0, DISABLEITEM_ALWAYS, "");

    int code;
    if (six) {
        STRING type = Cfg("InstallKubDataFolderType"), custom = Cfg("InstallKubCustomDirectory");
        if (Present(type))
            gKubFolderType = STRING(type.ToInt());
        if (Present(custom))
            gKubCustomDir = custom;
    }
    if (six && Cfg("InstallSkipKubDataFolder").ToInt()) {
        code = SETUPSTEP_NEXT;
    } else {
        // Has to come after setup.cfg may have changed gKubFolderType; with the own folder preset,
        // the entry would otherwise not start in the matching state.
        ApplyRules(page);
        code = frame->RunPage();
    }
    // Cancel leaves before the registry or the disk is touched.
    if (code == SETUPSTEP_CANCEL)
        return code;

    int type = gKubFolderType.ToInt();
    // Keeps its environment references, so a text like "%USERPROFILE%\KUB6 Files" goes into
    // "site.ini" as it stands. Making the folder and copying use the expanded form.
    STRING datafolder = KUB::DataFolder(gKubGeneration, type, gInstallDir, gKubCustomDir, German());
    if (type != 5) {
        REGISTRY key(HKEY_LOCAL_MACHINE, KUB_UNINSTALLKEY, OwnKey(), REGISTRY_CREATE);
        if (!key.hKey || !key.Write("%KUBFILES%", Str(datafolder)))
            LogitPrint("SETUP::KubDataFolderStep: %%KUBFILES%% not written\n");
    }
    KUB::SITEINI ini;
    ini.UserFilesFolder = datafolder;
    // Can hold only for an own folder equal to the install folder, since the other types give a
    // sub-folder or an environment reference.
    if (KUB::SameFolder(datafolder, gInstallDir) && FolderIn(gInstallDir, "Script"))
        ini.ScriptFolder = In(gInstallDir, "Script").Path;
    // Type 4 is the all-users folder in generation 5 but the own folder in generation 6, hence the
    // test for the generation.
    ini.Shared = !six && type == 4;
    ini.Profile = gKubUsage;
    ini.CodeA = gKubCodeA;
    ini.CodeB = gKubCodeB;
    if (!BINARY::Save(KUB::SiteIniText(ini), site, "wb"))
        LogitPrint("SETUP::KubDataFolderStep: %s not written\n", site.Text());
    STRING made = Expanded(datafolder);
    // A folder that cannot be expanded or made is only logged; "site.ini" names it all the same.
    if (made.IsEmpty() || !OSYS::CreateDirectoryPath(FILENAME(made)))
        LogitPrint("SETUP::KubDataFolderStep: %s not made\n", Str(datafolder));
    {
        STRING inikey = Cfg("IniKey");
        REGISTRY key(HKEY_CURRENT_USER, KUB_USERKEY, Str(inikey), REGISTRY_WRITE);
        // An empty IniKey names no sub-key of its own, so no value is deleted then.
        if (inikey.NotEmpty() && key.hKey)
            key.DeleteValue("UserConfigFolder");
    }

    int answer = 0;
    if (gKubOldHome.NotEmpty()) {
        if (six) {
            // For V5 the user-files folder is the one checked and later copied, for V3 and V4 the
            // check looks at the home folder. The question names the home folder in each case.
            STRING earlier = gKubOldVersion.Equals("V5") ? gKubOldWork : gKubOldHome;
            int known = gKubOldVersion.Equals("V3") || gKubOldVersion.Equals("V4") || gKubOldVersion.Equals("V5");
            if (known && IsFolder(earlier) && !KUB::SameFolder(earlier, gInstallDir) && FolderIn(earlier, "Options"))
                answer = AskTakeOver(frame->hWnd, gKubOldHome);
        } else if (IsFolder(gKubOldHome) && !KUB::SameFolder(gKubOldHome, gInstallDir) &&
                   FolderIn(gKubOldHome, "Script") && FolderIn(gKubOldHome, "Options")) {
            answer = AskTakeOver(frame->hWnd, gKubOldHome);
        }
    }
    // Called after a refusal too, because KubMigrate also writes GlobalState.
    KubMigrate(datafolder, answer);
    WriteUserDword(OwnKey(), "SetupForceWorkdir", answer ? 1 : 2);
    return code;
}

void KubMigrate(const STRING &datafolder, int copy) {
    STRING d = Expanded(datafolder);
    if (copy && d.IsEmpty())
        LogitPrint("SETUP::KubMigrate: %s cannot be expanded, nothing copied\n", Str(datafolder));
    if (copy && d.NotEmpty() && gKubGeneration < 6) {
        STRING o = gKubOldHome;
        // A second set of the earlier options is left in the earlier folder itself, apart from the
        // copy that goes to the new one.
        CopyTree(In(o, "Options"), In(o, "OptionsV4.bak"));
        CopyTree(In(o, "Options"), In(d, "Options"));
        CopyTree(In(o, "Script"), In(d, "Script"));
        STRING doptions = In(d, "Options").Path;
        CopyOne(In(o, "Palette.cfg"), In(doptions, "Palette.ini"));
        // HOSTBOOK is used only when KUBHOSTS.INI is absent or could not be copied. The different
        // spellings mean one file, as Windows ignores case in file names.
        if (!CopyOne(In(In(o, "Options").Path, "KUBHOSTS.INI"), In(doptions, "KubHosts.ini")))
            CopyOne(In(o, "HOSTBOOK"), In(doptions, "KUBHOSTS.INI"));
        // Has to follow the copying, because it rewrites the files in the new folder. With C:\Kub
        // as the earlier folder, Path="C:\Kub\x" becomes Path="%KUBFILES%\x".
        ReplaceInFile(In(doptions, "default.cfg"), "Path=\"", o);
        ReplaceInFile(In(doptions, "kubhosts.ini"), "script=\"", o);
    } else if (copy && d.NotEmpty()) {
        int v5 = gKubOldVersion.Equals("V5");
        STRING o = v5 ? gKubOldWork : gKubOldHome;
        // With C:\Kub as source and C:\Kub\Userfiles as target, the copy would become part of what
        // is being copied, so such a pair is refused.
        if (o.IsEmpty() || KUB::IsSameOrInside(d, o)) {
            LogitPrint("SETUP::KubMigrate: %s lies in %s, nothing copied\n", Str(d), Str(o));
        } else if (!v5) {
            // V4 has a user-files folder and is copied from there; V3 has only its home folder.
            STRING s = gKubOldWork.NotEmpty() ? gKubOldWork : gKubOldHome;
            // The backup keeps the files as they were: renaming and rewriting below touch only the
            // working copy in d.
            STRING backup = In(d, "Previous Version Files (Backup)").Path;
            for (const char *name : {"Options", "Script", "Keys"})
                CopyTree(In(s, name), In(backup, name));
            for (const char *name : {"Options", "Script", "Keys"})
                CopyTree(In(s, name), In(d, name));
            STRING soptions = In(s, "Options").Path, doptions = In(d, "Options").Path;
            // CopyTree has already brought Palette.cfg along under its old name. Once the copy
            // named Palette.kubini exists, the old one is set aside; if that copy fails, it stays
            // where it is.
            if (CopyOne(In(soptions, "Palette.cfg"), In(doptions, "Palette.kubini")))
                In(doptions, "Palette.cfg").Move(In(doptions, "Palette.cfg.old"), 1);
            // CopyTree may have brought this file already; copying it again shows whether there is
            // one, and if not HOSTBOOK takes its place.
            if (!CopyOne(In(soptions, "KUBHOSTS.INI"), In(doptions, "KUBHOSTS.INI")))
                CopyOne(In(s, "HOSTBOOK"), In(doptions, "KUBHOSTS.INI"));
            // ReplaceFolderReference wants a separator, a quote or the end of the text right after
            // the folder. With "C:\Kub\" a file name would follow instead, and the reference would
            // stay unchanged.
            STRING s2 = KUB::TrimSeparators(s);
            ReplaceInFile(In(doptions, "default.cfg"), "Path=\"", s2);
            ReplaceInFile(In(doptions, "KUBHOSTS.INI"), "script=\"", s2);
        } else {
            STRINGARRAY all;
            OSYS::ListFiles(FILENAME(o), "*.*", &all, 1);
            STRINGARRAY kept;
            for (int i = 0; i < all.GetItemCount(); i++) {
                const STRING &name = *all.GetItem(i);
                if (!KUB::SkippedFromV5(Str(name)))
                    kept.AddItem(name);
            }
            // Backup and working copy come from the same filtered list, so the files left out by
            // SkippedFromV5 are in neither.
            STRING backup = In(d, "KUB Files V5 Backup").Path;
            if (!OSYS::CopyFileList(FILENAME(o), FILENAME(backup), kept, 0))
                LogitPrint("SETUP::KubMigrate: %s not wholly copied to %s\n", Str(o), Str(backup));
            if (!OSYS::CopyFileList(FILENAME(o), FILENAME(d), kept, 0))
                LogitPrint("SETUP::KubMigrate: %s not wholly copied to %s\n", Str(o), Str(d));
            STRING doptions = In(d, "options").Path;
            // Renamed in the working copy only; the backup keeps the earlier name.
            In(doptions, "palette.ini").Move(In(doptions, "Palette.kubini"), 1);
        }
    }
    SetGlobalState();
}

void KubOldEntries(int event) {
    const char *keys[] = {"KUB", "KUB4", "KUB5"};
    // Generation 5 stops before "KUB5", which is its own uninstall key; for generation 6 that key
    // belongs to an earlier installation.
    int count = gKubGeneration >= 6 ? 3 : 2;
    int matching = -1;
    STRING menus[3];
    int matches[3] = {0, 0, 0};
    for (int i = 0; i < count; i++) {
        STRING path = ReadValue(HKEY_LOCAL_MACHINE, KUB_UNINSTALLKEY, keys[i], "UninstallPath");
        menus[i] = ReadValue(HKEY_LOCAL_MACHINE, KUB_UNINSTALLKEY, keys[i], "UninstallStartmenu");
        // An entry counts only when its path is this run's install folder, so the entries of
        // installations elsewhere stay.
        matches[i] = path.NotEmpty() && path.EqualsString(gInstallDir);
        // With several matches the last one in the list supplies the program group, while event 10
        // deletes the key of each match.
        if (matches[i])
            matching = i;
    }
    if (event == 9) {
        // Event 10 reads the entries again but takes the group from here, so without event 9 it
        // removes keys and leaves the menu alone.
        if (matching >= 0)
            gKubOldMenu = menus[matching];
        return;
    }
    if (event != 10)
        return;
    {
        REGISTRY uninstall(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\", "Uninstall",
                           REGISTRY_WRITE);
        for (int i = 0; i < count; i++)
            if (matches[i] && !(uninstall.hKey && uninstall.DeleteKey(keys[i], 1)))
                LogitPrint("SETUP::KubOldEntries: %s not deleted\n", keys[i]);
    }
    if (matching < 0 || gKubOldMenu.IsEmpty())
        return;
    // The old group's files go only where a program group can be: inside
    // the user's or the all-users program menu.
    STRING own = ProgramMenu(CSIDL_PROGRAMS), common = ProgramMenu(CSIDL_COMMON_PROGRAMS);
    // The program menu itself is turned down as well, because the group has to lie strictly below
    // it; otherwise the whole menu could be emptied.
    if (!KUB::IsStrictlyInside(gKubOldMenu, own) && !KUB::IsStrictlyInside(gKubOldMenu, common)) {
        LogitPrint("SETUP::KubOldEntries: %s is no program group, left alone\n", Str(gKubOldMenu));
        return;
    }
    OSYS::DeleteDirectory(FILENAME(gKubOldMenu), "*.*", 0);
    FILENAME(gKubOldMenu).RemoveDirectory();
}

void KubOfferDeleteFiles(HWND frame, int removechoice) {
    if (removechoice == 0)
        return;
    STRING folder = UserValue(OwnKey(), "%KUBFILES%");
    STRING expanded = Expanded(folder);
    // The stored text must contain "KUB", so an own folder such as "D:\Data" is not offered for
    // deletion. The test uses the text before expansion, where a user name cannot supply the
    // match.
    if (expanded.IsEmpty() || !IsFolder(expanded) || folder.Pos("KUB") < 0)
        return;
    STRING text = Text(IDS_KUB_DELETEFILES1) + Text(IDS_KUB_DELETEFILES2);
    text.Replace("$PROGRAM", "KUB", FALSE);
    text.Replace("$DIR", Str(folder), FALSE);
    if (AskYesNo(frame, IDS_KUB_UNINSTALLCAPTION, text))
        OSYS::DeleteDirectory(FILENAME(expanded), "*.*", 1);
}

void RunKubProgram() {
    FILENAME program = In(gInstallDir, "kub.exe");
    // The install folder is passed as the working folder too. A failed start is only logged.
    if (!OSYS::ShellExecuteRun(NULL, program.Text(), NULL, Str(gInstallDir)))
        LogitPrint("SETUP::RunKubProgram: %s not started\n", program.Text());
}

} // namespace SETUP
