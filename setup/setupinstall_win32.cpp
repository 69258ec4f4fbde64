// The installation: SETUP::Install's checks, the wizard run and its end,
// and the pages welcome, licence, folder, advertisement and finish
// (setupwizard_win32.h).
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "setup/setup.h"
#include "setup/setupcfg.h"
#include "setup/setupwizard.h"
#include "setup/setupwizard_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/winseams.h"
#include "merrow/media/printlayout.h"
#include "merrow/window/filenamedialog_win32.h"
#include "merrow/window/wincontrols.h"

namespace {

// Checks that the setup configuration and what it requires are present, runs the wizard over a
// table of steps and finishes according to the result. Install fills gSetupCfg, gProductTitle and
// gInstallDir before the frame runs, and the step functions read or change such globals, so an
// earlier page decides what a later one does. gInstallType, settled on the welcome page, controls
// whether the licence appears and whether the folder can be edited. A step prepares its page and
// returns either RunPage's result or a code of its own that passes the page by.
#define UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"

// Not owned here. While it is NULL, PrintLicense builds its PRINTER without a device.
PRINTDEVICE *gPrintDevice = NULL;
SETUP::GEOIDFN gGeoIdSource = NULL;
// Year 0 means that no date is set and WelcomeStep takes the local clock.
int gTodayYear = 0, gTodayMonth = 0, gTodayDay = 0;

STRING Cfg(const char *key) { return SETUP::ReadCfg(gSetupCfg, key); }
int CfgNumber(const char *key) { return SETUP::ReadCfgNumber(gSetupCfg, key); }

const char *Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// The box has no owner because Install calls this before it creates the frame; MB_SETFOREGROUND
// brings it to the front instead.
void ErrorBox(int textid) {
    STRING caption = SETUP::Text(IDS_SETUP_CAPTION), text = SETUP::Text(textid);
    LogitPrint("SETUP::Install: %s\n", text.Buffer);
    WINSEAMS::ShowMessageBox(NULL, text.Buffer, caption.Buffer, MB_OK | MB_ICONHAND | MB_SETFOREGROUND);
}

// A text value of a key below HKEY_LOCAL_MACHINE; empty when there is none.
STRING ReadMachineValue(const char *basekey, const char *subkey, const char *name) {
    STRING value;
    REGISTRY key(HKEY_LOCAL_MACHINE, basekey, subkey, REGISTRY_READ);
    // A key that cannot be opened leaves the value empty, so callers cannot tell a missing key
    // from an empty value.
    if (key.hKey)
        key.ReadString(name, value);
    value.EnsureBuffer();
    // The values read here are folders and versions: a trailing zero byte
    // that the writer stored is not part of them.
    while (value.StrLen > 0 && value.Buffer[value.StrLen - 1] == 0)
        value.Truncate(value.StrLen - 1);
    value.EnsureBuffer();
    return value;
}

// Loading is the test, not the file's mere presence: a library that exists but lacks one of its
// own dependencies fails too. The module is released at once, as nothing is called in it.
int LoadsLibrary(const STRING &path) {
    if (path.IsEmpty())
        return 0;
    HMODULE module = LoadLibraryA(path.Buffer);
    if (!module)
        return 0;
    FreeLibrary(module);
    return 1;
}

// The DAO 3.6 library where the setup asks for it: 1 when it loads.
int Dao360Loads() {
    // First choice is the shared folder. "C:\Common" gets its missing backslash and becomes
    // "C:\Common\DAO\dao360.dll"; when that does not load, the search goes on below.
    STRING shared = ReadMachineValue("Software\\Microsoft\\", "Shared Tools", "SharedFilesDir");
    if (shared.NotEmpty()) {
        STRING path(shared);
        if (path.Buffer[path.StrLen - 1] != '\\')
            path.Append("\\");
        path.Append("DAO\\dao360.dll");
        if (LoadsLibrary(path))
            return 1;
    }
    // The first of these three values that is not empty is the only one tried: a path found here
    // that fails to load does not lead on to the next one. If all are empty, the result depends on
    // what Dao360FromDao350 makes of an empty path.
    STRING path = ReadMachineValue("Software\\Microsoft\\Shared Tools\\", "dao360.dll", "Path");
    if (path.IsEmpty())
        path = ReadMachineValue("Software\\Microsoft\\Shared Tools\\", "dao350.dll", "Path");
    if (path.IsEmpty())
        path = ReadMachineValue("Software\\Microsoft\\Shared Tools\\", "DAO350", "Path");
    return LoadsLibrary(SETUP::Dao360FromDao350(path));
}

// CheckDll: 1 when every library it names is there.
int CheckDlls() {
    std::vector<STRING> entries = SETUP::ListEntries(Cfg("CheckDll"), 1);
    for (const STRING &entry : entries) {
        // Only the entry dao360 has a test; other names are passed over and do not make the result
        // 0.
        if (!entry.Equals("dao360"))
            continue;
        // From version value 4 on, the library is taken as present without loading it.
        if (OSYS::GetWindowsVersion() >= 4)
            continue;
        if (!Dao360Loads())
            return 0;
    }
    return 1;
}

// ActiveSyncInstall: the application manager into gCeAppMgr; 1 when it is there.
int FindCeAppMgr() {
    // The path is kept because DirectoryStep later derives the install folder from it. It is
    // stored even when the file turns out not to exist, but Install then stops before the wizard.
    gCeAppMgr = ReadMachineValue("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\", "CEAppMgr.exe", "");
    return gCeAppMgr.NotEmpty() && FileExists(gCeAppMgr.Buffer);
}

HWND FrameItem(SETUPDIALOGBOX *frame, int id) { return GetDlgItem(frame->hWnd, id); }

// Holds up to 1023 characters; longer text is cut. A missing control gives an empty string because
// the buffer starts out empty.
STRING ItemText(HWND dialog, int id) {
    char text[1024] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return STRING(text);
}

void SetItemText(HWND dialog, int id, const STRING &text) { SetDlgItemTextA(dialog, id, Str(text)); }

// "$PROG" in the control's own text replaced.
void ReplaceProg(HWND dialog, int id, const STRING &value) {
    // The text is read from the control and written back, so the placeholder is gone afterwards
    // and a second call with another value finds nothing to replace.
    STRING text = ItemText(dialog, id);
    text.EnsureBuffer();
    text.Replace("$PROG", Str(value), FALSE);
    SetItemText(dialog, id, text);
}

// Changes only how the button is drawn. The dialog's default id is a separate setting, which the
// copy step changes with DM_SETDEFID.
void NextDefault(SETUPDIALOGBOX *frame, int on) {
    HWND next = FrameItem(frame, SETUP_IDC_NEXT);
    SendMessageA(next, BM_SETSTYLE, on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    InvalidateRect(next, NULL, TRUE);
}

int UserGeoId() {
    if (gGeoIdSource)
        return gGeoIdSource();
    typedef GEOID(WINAPI * GETUSERGEOID)(GEOCLASS);
    // The function is looked up at run time so that the program still starts on a Windows whose
    // kernel32 does not export it; the result is then 0. GetModuleHandle takes no reference, so
    // there is nothing to free.
    HMODULE kernel = GetModuleHandleA("kernel32");
    GETUSERGEOID get = kernel ? (GETUSERGEOID)(void *)GetProcAddress(kernel, "GetUserGeoID") : NULL;
    return get ? (int)get((GEOCLASS)16) : 0;
}

// ---- push actions ----------------------------------------------------------------------------

void PrintAction(intptr_t userdata, int targetid, HWND dialog, STRING *parameter) {
    (void)targetid;
    // userdata is the address of the static text in LicenseStep, which has to outlive the click.
    SETUP::PrintLicense(*(const STRING *)userdata, dialog);
    (void)parameter;
}

void BrowseAction(intptr_t userdata, int targetid, HWND dialog, STRING *parameter) {
    (void)userdata;
    (void)parameter;
    // targetid is the folder field: its present text is where browsing starts, and the choice goes
    // back into the same field. gInstallDir is not touched here.
    STRING title = SETUP::Text(IDS_SETUP_BROWSETITLE), start = ItemText(dialog, targetid), chosen;
    start.EnsureBuffer();
    BrowseForFolder(&chosen, dialog, title.Buffer, start.Buffer);
    // An empty result, such as after a cancelled dialog, leaves the field as it was.
    if (chosen.NotEmpty())
        SetItemText(dialog, targetid, chosen);
}

// Only a web address is handed to the shell: the advertisement file comes
// from the install medium and must not start programs.
int IsWebAddress(const STRING &url) {
    return url.iPos("http://") == 0 || url.iPos("https://") == 0;
}

void OpenUrlAction(intptr_t userdata, int targetid, HWND dialog, STRING *parameter) {
    (void)targetid;
    (void)parameter;
    // The address comes from AdvertiseStep's static string, not from the button's caption,
    // although both are filled with the same text.
    const STRING &url = *(const STRING *)userdata;
    if (!IsWebAddress(url)) {
        LogitPrint("SETUP::AdvertiseStep: not a web address, not opened: %s\n", Str(url));
        return;
    }
    OSYS::ShellOpen(url.Buffer, dialog);
}

} // namespace

namespace SETUP {

// Only the pointer is kept, so the device must stay valid until it is replaced. The former one is
// returned so that a caller can put it back.
PRINTDEVICE *SetPrintDevice(PRINTDEVICE *device) {
    PRINTDEVICE *previous = gPrintDevice;
    gPrintDevice = device;
    return previous;
}

// NULL makes UserGeoId ask Windows again.
GEOIDFN SetGeoIdSource(GEOIDFN source) {
    GEOIDFN previous = gGeoIdSource;
    gGeoIdSource = source;
    return previous;
}

// A year of 0 returns to the local clock, whatever month and day are given.
void SetToday(int year, int month, int day) {
    gTodayYear = year;
    gTodayMonth = month;
    gTodayDay = day;
}

// The array must have room for SETUP_INSTALLSTEPS entries. The order matters: the folder step
// comes before the copy step, which extracts into gInstallDir.
void MakeInstallSteps(SETUPSTEP *steps) {
    const SETUPSTEP table[] = {
        {STEPWELCOME, 2912, 2913, SETUP_IDD_WELCOME, 0, WelcomeStep, 0},
        {STEPLICENSE, 2904, 2905, SETUP_IDD_LICENSE, 0, LicenseStep, 0},
        {STEPDIR, 2902, 2903, SETUP_IDD_DIRECTORY, 0, DirectoryStep, 0},
        {STEPCOPY, 2906, 2907, SETUP_IDD_COPY, 0, CopyStep, 0},
        {STEPMENU, 2916, 2917, SETUP_IDD_SHORTCUTS, 0, ShortcutStep, 0},
        {STEPADV, 2914, 2915, SETUP_IDD_ADVERTISE, 0, AdvertiseStep, 0},
        {STEPFINISH, 2918, 2919, SETUP_IDD_FINISH, 0, FinishStep, 0},
    };
    // Slots between the table and the end mark stay zeroed with a NULL function, so none holds
    // stray stack contents.
    for (int i = 0; i < SETUP_INSTALLSTEPS; i++)
        steps[i] = SETUPSTEP{0, 0, 0, 0, 0, NULL, 0};
    // The 7 is the number of rows above. A new row needs a higher count here and
    // SETUP_INSTALLSTEPS must stay larger than it, or the end mark below overwrites the last row.
    for (int i = 0; i < 7; i++)
        steps[i] = table[i];
    steps[SETUP_INSTALLSTEPS - 1] = SETUPSTEP{STEPEND, 0, 0, 0, 0, NULL, 0};
}

// ---- welcome ------------------------------------------------------------------------------------

int WelcomeStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    HWND dialog = page->hWnd;
    STRING icon = Cfg("IdIcon");
    if (icon.NotEmpty()) {
        // The configuration holds the icon's resource number as text; if it cannot be loaded, the
        // frame keeps the icon it has.
        HICON loaded = LoadIconA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(icon.ToInt()));
        if (loaded)
            SendMessageA(FrameItem(frame, SETUP_IDC_ICON), STM_SETICON, (WPARAM)loaded, 0);
    }
    STRING key = Cfg("IniKey");
    STRING path = ReadMachineValue(UNINSTALL_KEY, key.Buffer, "UninstallPath");
    STRING version = ReadMachineValue(UNINSTALL_KEY, key.Buffer, "DisplayVersion");
    STRING appversion = Cfg("AppVersion");
    // The kind follows from whether an uninstall path is recorded and from the installed and new
    // versions. A negative Type leaves gInstallType unchanged; otherwise it is stored as text
    // matching the radio values below, 0 for 401, 1 for 402 and 2 for 403.
    INSTALLKIND kind = ClassifyInstall(path.NotEmpty(), version.Buffer, appversion.Buffer);
    if (kind.Type >= 0)
        gInstallType = STRING(kind.Type);
    EnableWindow(GetDlgItem(dialog, 402), !kind.Disable402);
    EnableWindow(GetDlgItem(dialog, 403), !kind.Disable403);
    LogitPrint("SETUP::WelcomeStep installed \"%s\" version \"%s\" -> type %s\n", Str(path), Str(version),
               Str(gInstallType));

    STRING warning = Cfg("WelcomeWarning");
    if (warning.NotEmpty()) {
        int year = gTodayYear, month = gTodayMonth, day = gTodayDay;
        if (!year) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            year = now.wYear;
            month = now.wMonth;
            day = now.wDay;
        }
        // The date can turn the warning into an empty text, and then no box appears.
        warning = WelcomeWarningFor(warning, year, month, day);
        if (warning.NotEmpty()) {
            STRING appname = Cfg("AppName");
            WINSEAMS::ShowMessageBox(dialog, warning.Buffer, Str(appname), MB_OK | MB_ICONINFORMATION);
        }
    }
    SetItemText(frame->hWnd, SETUP_IDC_SUBTITLE, WelcomeSubtitle(Cfg("WelcomeMsg")));
    STRING title = ItemText(frame->hWnd, SETUP_IDC_TITLE);
    title.AppendString(gProductTitle);
    SetItemText(frame->hWnd, SETUP_IDC_TITLE, title);

    page->AddItem(new DATADIALOGRADIO(401, &gInstallType, 0));
    page->AddItem(new DATADIALOGRADIO(402, &gInstallType, 1));
    page->AddItem(new DATADIALOGRADIO(403, &gInstallType, 2));
    // A preset overrides the classification above. It counts from 1 while the radio values count
    // from 0: "1" selects 401 and "3" becomes 2, which selects 403.
    STRING preset = Cfg("InstallType");
    if (preset.NotEmpty())
        gInstallType = STRING(preset.ToInt() - 1);
    EnableWindow(FrameItem(frame, SETUP_IDC_NEXT), TRUE);
    // Skipping comes after the type has been settled, so later steps find a valid choice even
    // though the page was never run.
    if (CfgNumber("InstallSkipInstallType"))
        return SETUPSTEP_NEXT;
    return frame->RunPage();
}

// ---- licence ------------------------------------------------------------------------------------

LRESULT CALLBACK LicensePageHook(HWND page, UINT msg, WPARAM wparam, LPARAM lparam) {
    (void)wparam;
    (void)lparam;
    // The tick is looked at again on every command from the page, not just on those from the box,
    // so Next follows its current state. Next belongs to the frame, reached here as the page's
    // parent.
    if (msg == WM_COMMAND) {
        HWND next = GetDlgItem(GetParent(page), SETUP_IDC_NEXT);
        EnableWindow(next, IsDlgButtonChecked(page, 301) == BST_CHECKED);
    }
    return 0;
}

void PrintLicense(const STRING &text, HWND owner) {
    PRINTER *printer = gPrintDevice ? new PRINTER(*gPrintDevice) : new PRINTER();
    // When the dialog is cancelled nothing is printed, and only the printer object is released.
    if (printer->PrinterDialog(owner, NULL, NULL, -1, NULL, FALSE, FALSE, NULL)) {
        printer->SetFont("Courier New", 12, FALSE, FALSE, TRUE, 1252);
        printer->SetMargins(25, 25, 15, 20);
        STRING name = Text(IDS_SETUP_CAPTION);
        printer->StartDoc(name.Buffer, 0);
        printer->NewPage();
        printer->WriteText(Str(text));
        printer->EndDoc();
    }
    delete printer;
}

int LicenseStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    // Type 1 passes the licence by; types 0 and 2 still show it.
    if (gInstallType.ToInt() == 1)
        return SETUPSTEP_SKIP;
    HWND dialog = page->hWnd;
    int code = LicenseLanguage(Text(IDS_SETUP_LICENSECODE).ToInt(), UserGeoId());
    STRING text;
    // The file is preferred. When it cannot be read, the built-in text for the same language code
    // takes its place, so the page does not depend on the file.
    if (!BINARY::Load(text, FILENAME(LicenseFileName(code)), "rb")) {
        LogitPrint("SETUP::LicenseStep: %s not readable, the built-in text\n", LicenseFileName(code));
        text = STRING(BuiltinLicense(code));
    }
    text.EnsureBuffer();
    STRING appname = Cfg("AppName"), appversion = Cfg("AppVersion");
    // The text lives while the page runs: the print button prints it.
    static STRING shown;
    shown = PrepareLicenseText(text, appname.Buffer, appversion.Buffer);
    page->AddItem(new DATADIALOGPUSH(101, NULL, PrintAction, (intptr_t)&shown, 0));
    SetItemText(dialog, 201, shown);
    SendDlgItemMessageA(dialog, 201, EM_SETSEL, 0, 0);
    // The field selects all of its text when the page's focus reaches it:
    // the selection goes back to the first character once the page runs.
    PostMessageA(GetDlgItem(dialog, 201), EM_SETSEL, 0, 0);
    page->Hook = &LicensePageHook;
    // Next starts out neither highlighted nor enabled; LicensePageHook enables it once box 301 is
    // ticked.
    NextDefault(frame, 0);
    EnableWindow(FrameItem(frame, SETUP_IDC_NEXT), FALSE);
    STRING agree = Cfg("InstallLicenseAgree");
    // An absent setting leaves the box as the page made it; "0" clears it and another number ticks
    // it.
    if (agree.NotEmpty()) {
        CHECKBOX box(dialog, 301);
        box.SetCheck(agree.ToInt() != 0);
    }
    // InstallSkipLicense alone is not enough: unless the box is ticked as well, the page is still
    // shown.
    if (CfgNumber("InstallSkipLicense") && IsDlgButtonChecked(dialog, 301) == BST_CHECKED)
        return SETUPSTEP_NEXT;
    return frame->RunPage();
}

// ---- folder --------------------------------------------------------------------------------------

int DirectoryStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    STRING appname = Cfg("AppName");
    if (CfgNumber("ActiveSyncInstall")) {
        FILENAME manager(gCeAppMgr);
        STRING folder(manager.GetDirectory().Path);
        folder.EnsureBuffer();
        // Dropping an existing backslash first leaves exactly one separator: both "C:\Mgr" and
        // "C:\Mgr\" with the name "Demo" give "C:\Mgr\Demo".
        if (folder.StrLen > 0 && folder.Buffer[folder.StrLen - 1] == '\\')
            folder.Truncate(folder.StrLen - 1);
        folder.Append("\\");
        folder.AppendString(appname);
        gInstallDir = folder;
        // This way out bypasses both the page and NormalizeInstallDir, so the folder stands as
        // built here.
        return SETUPSTEP_NEXT;
    }
    HWND dialog = page->hWnd;
    page->AddItem(new DATADIALOGENTRY(201, &gInstallDir, 64));
    page->AddItem(new DATADIALOGPUSH(101, NULL, BrowseAction, 0, 201));
    // Above type 0 the folder chosen by Install is fixed: field and browse button are disabled and
    // an InstallDirectory preset is ignored.
    if (gInstallType.ToInt() > 0) {
        EnableWindow(GetDlgItem(dialog, 201), FALSE);
        EnableWindow(GetDlgItem(dialog, 101), FALSE);
    } else {
        STRING preset = Cfg("InstallDirectory");
        if (preset.NotEmpty())
            gInstallDir = preset;
    }
    int code = CfgNumber("InstallSkipInstallDir") ? SETUPSTEP_NEXT : frame->RunPage();
    // Runs whether the page was shown or skipped, and whatever code it returned, since the copy
    // step uses gInstallDir as it finds it.
    gInstallDir = NormalizeInstallDir(gInstallDir, appname.Buffer);
    return code;
}

// ---- advertisement -------------------------------------------------------------------------

int AdvertiseStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    STRING file = Cfg("Advertise");
    HASH advert;
    // The advertisement is optional: without a file, or with one that does not load, the wizard
    // moves on.
    if (file.IsEmpty() || !advert.Load(FILENAME(file)))
        return SETUPSTEP_NEXT;
    STRING tag = Text(IDS_SETUP_LANGUAGETAG);
    // Has to come before the values are read, so that they are taken from the table after the
    // language selection.
    SelectLanguageKeys(advert, tag.Buffer);
    // Gives a copy, and an empty string for a missing key, so the lines below need no NULL checks.
    auto value = [&advert](const char *key) {
        const STRING *found = advert.Exists(key) ? advert.Get(key) : NULL;
        STRING v = found ? *found : STRING("");
        v.EnsureBuffer();
        return v;
    };
    // Static because the push action keeps its address while the page runs; it is filled anew at
    // each visit.
    static STRING url;
    url = value("Url");
    STRING teaser1 = value("Teaser1"), teaser2 = value("Teaser2"), product = value("Product"),
           description = value("Description"), appname = Cfg("AppName");
    HWND dialog = page->hWnd;
    ReplaceProg(frame->hWnd, SETUP_IDC_TITLE, appname);
    ReplaceProg(frame->hWnd, SETUP_IDC_SUBTITLE, product);

    CONTROLFONT *big = new CONTROLFONT(WINDOW(GetDlgItem(dialog, 650)), "12B.Arial", 0);
    CONTROLFONT *bold = new CONTROLFONT(WINDOW(GetDlgItem(dialog, 651)), "9B.Arial", 0);
    CONTROLFONT *plain = new CONTROLFONT(WINDOW(GetDlgItem(dialog, 201)), "8.Arial", 0);
    // Without a teaser the control keeps its own wording and only its placeholder is filled in;
    // the second line works the same way with the product name.
    if (teaser1.NotEmpty())
        SetItemText(dialog, 650, teaser1);
    else
        ReplaceProg(dialog, 650, appname);
    if (teaser2.NotEmpty())
        SetItemText(dialog, 651, teaser2);
    else
        ReplaceProg(dialog, 651, product);
    SetItemText(dialog, 201, description);
    SetItemText(dialog, 101, url);
    page->AddItem(new DATADIALOGPUSH(101, NULL, OpenUrlAction, (intptr_t)&url, 0));

    // Skipping is decided here rather than by an early return, so that the three fonts are
    // released on both paths.
    int code = CfgNumber("InstallSkipAdvertise") ? SETUPSTEP_NEXT : frame->RunPage();
    // The controls get their former fonts back as the fonts go.
    delete big;
    delete bold;
    delete plain;
    return code;
}

// ---- finish ---------------------------------------------------------------------------------------

int FinishStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    // Pure red in the picture is replaced by the dialog's face colour, so those areas blend in
    // with the page under the user's colour scheme.
    COLORMAP map = {RGB(255, 0, 0), GetSysColor(COLOR_BTNFACE)};
    HBITMAP picture = CreateMappedBitmap(GetModuleHandleA(NULL), SETUP_IDB_FINISH, 0, &map, 1);
    HWND dialog = page->hWnd;
    STRING appname = Cfg("AppName");
    ReplaceProg(frame->hWnd, SETUP_IDC_SUBTITLE, appname);
    SetItemText(dialog, 651, Cfg("FinishMsg"));
    HWND holder = GetDlgItem(dialog, SETUP_IDB_FINISH);
    if (holder && picture) {
        // A static control shows a bitmap only with the SS_BITMAP type, so the type bits are
        // exchanged while the other style bits are kept.
        LONG_PTR style = GetWindowLongPtrA(holder, GWL_STYLE);
        SetWindowLongPtrA(holder, GWL_STYLE, (style & ~(LONG_PTR)SS_TYPEMASK) | SS_BITMAP);
        SendMessageA(holder, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)picture);
    }
    int code = frame->RunPage();
    // The picture is taken out of the control before it is deleted; otherwise the control could
    // still paint with a dead handle.
    if (holder)
        SendMessageA(holder, STM_SETIMAGE, IMAGE_BITMAP, 0);
    if (picture)
        DeleteObject(picture);
    return code;
}

// ---- the run ---------------------------------------------------------------------------------------

int Install() {
    // The table lives on this stack frame. The hook and the wizard get its address, which is valid
    // only until Install returns.
    SETUPSTEP steps[SETUP_INSTALLSTEPS];
    MakeInstallSteps(steps);
    // Must come before the checks, which read gSetupCfg. Install returns 0 on every path, so its
    // caller cannot tell a failed check from a finished installation.
    if (!LoadSetupCfg(gSetupCfg)) {
        ErrorBox(IDS_SETUP_NOSETUPCFG);
        return 0;
    }
    if (!CheckDlls()) {
        ErrorBox(IDS_SETUP_NODAO);
        return 0;
    }
    if (CfgNumber("ActiveSyncInstall") && !FindCeAppMgr()) {
        ErrorBox(IDS_SETUP_NOCEAPPMGR);
        return 0;
    }
    STRING appname = Cfg("AppName");
    if (appname.Equals("Kub")) {
        double version = atof(Str(ReadCfg(gSetupCfg, "AppVersion", "4.00")));
        // A hook library without NewSpoolprep leaves the pointer NULL: that
        // counts as no hook of its own, like the fallback.
        if (!gpNewSpoolprep || gpNewSpoolprep == &NewSpoolprepDummy) {
            NEWSPOOLPREPFN hook = OtherProductHook(version);
            if (hook)
                gpNewSpoolprep = hook;
        }
    }
    if (gpSpoolprep)
        gpSpoolprep(1, NULL);
    if (gpNewSpoolprep) {
        // The hook receives the step table before the wizard uses it, then the configuration
        // before the language selection and the values read from it below.
        gpNewSpoolprep(0, 0, NULL, NULL, NULL, (intptr_t)steps);
        gpNewSpoolprep(1, GetLanguageId(), NULL, NULL, NULL, (intptr_t)&gSetupCfg);
    }
    STRING tag = Text(IDS_SETUP_LANGUAGETAG);
    SelectLanguageKeys(gSetupCfg, tag.Buffer);
    // Read again because the hook and the language selection may have changed the name since the
    // check above.
    appname = Cfg("AppName");
    gProductTitle = appname + " " + Cfg("AppVersion");
    Cfg("Advertise");

    STRING key = Cfg("IniKey");
    STRING earlier = ReadMachineValue(UNINSTALL_KEY, key.Buffer, "UninstallPath");
    // A recorded path longer than 512 characters is cut, and the shortened path is then what gets
    // tested for being a folder.
    if (earlier.StrLen > 512)
        earlier.Truncate(512);
    earlier.EnsureBuffer();
    STRING programfiles;
    // An InstallPath that begins with "*" does not need the system folder, so programfiles stays
    // empty in that case.
    if (Cfg("InstallPath").iPos("*") != 0)
        GetSystemPath(programfiles, 2);
    gInstallDir = DefaultInstallDir(earlier, earlier.NotEmpty() && FILENAME(earlier).IsDirectory(),
                                    Cfg("InstallPath"), programfiles);
    LogitPrint("SETUP::Install: default folder %s\n", Str(gInstallDir));

    STRING caption = Text(IDS_SETUP_CAPTION), question = Text(IDS_SETUP_CANCELQUESTION);
    SETUPDIALOGBOX *frame = new SETUPDIALOGBOX(caption.Buffer, question.Buffer, CfgNumber("IdBmp"), -1);
    STRING framecaption = frame->GetText();
    framecaption.EnsureBuffer();
    framecaption.Replace("Arvex", Str(appname), FALSE);
    frame->SetText(framecaption.Buffer);
    // Set after the choice of hook above and before Run, so the frame works with the final
    // pointer.
    frame->pNewSpoolprep = gpNewSpoolprep;

    int result = frame->Run(steps, STEPFINISH);
    LogitPrint("SETUP::Install: the wizard ended with %d\n", result);
    // Result 1 is the successful end. The older hook hears only of that, while the newer one is
    // told of every result.
    if (gpSpoolprep && result == 1)
        gpSpoolprep(2, gInstallDir.Buffer);
    if (gpNewSpoolprep)
        gpNewSpoolprep(2, result, NULL, NULL, NULL, 0);

    // Runs whatever the wizard's result was, so a cancelled installation also removes these files.
    // A failed deletion is only logged.
    for (const STRING &entry : ListEntries(Cfg("DeleteAfterExtract"), 0)) {
        // An empty entry would leave just the install folder itself as the path to delete.
        if (entry.IsEmpty())
            continue;
        FILENAME file(gInstallDir.Concat("\\").ConcatStrings(entry));
        if (!file.Delete())
            LogitPrint("SETUP::Install: %s not deleted\n", file.Text());
    }
    // Hidden so that it does not stand behind the closing message, but deleted only at the end,
    // after the last hook call.
    frame->Show(SW_HIDE);
    if (result == 1) {
        if (!CfgNumber("NoFinalPopup")) {
            STRING title = Text(IDS_SETUP_CAPTION) + " " + appname;
            STRING text = Text(IDS_SETUP_DONE);
            text.Replace("$PROGRAM", Str(appname), FALSE);
            WINSEAMS::ShowMessageBox(NULL, text.Buffer, title.Buffer, MB_OK | MB_ICONINFORMATION);
        }
        // The program group opens only when it was recorded and really is a folder; the product
        // named here is left out.
        if (!appname.Equals("Kub") && gProgramGroup.NotEmpty() && FILENAME(gProgramGroup).IsDirectory())
            ShellExecuteA(NULL, "open", gProgramGroup.Buffer, NULL, gProgramGroup.Buffer, SW_SHOW);
        if (gpNewSpoolprep)
            gpNewSpoolprep(13, result, NULL, NULL, NULL, 0);
    }
    delete frame;
    return 0;
}

} // namespace SETUP
