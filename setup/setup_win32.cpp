// The setup program's start, the installer hook's binding and the
// administrative switches (setup.h).
#include <windows.h>

#include "setup/setup.h"

#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/window/winmisc_win32.h"

namespace {

// The bound hook library; NULL while the fallbacks serve.
HMODULE gHook = NULL;

// Field n of a switch's value ("|" between the fields); a missing field is
// empty.
STRING Field(const STRING &value, int n) {
    STRING field = value.Token(n, "|", STRINGTOKEN_EMPTYTEXT);
    field.EnsureBuffer();
    return field;
}

void InfoBox(int textid) {
    STRING caption = SETUP::Text(IDS_SETUP_CAPTION), text = SETUP::Text(textid);
    WINARVEX::InfoMsgBox(NULL, caption.Buffer, text.Buffer);
}

void ErrorBox(int textid) {
    STRING caption = SETUP::Text(IDS_SETUP_CAPTION), text = SETUP::Text(textid);
    WINARVEX::ErrorMsgBox(NULL, caption.Buffer, text.Buffer);
}

// The fax printer commands of ADMIN: their success text, 0 for the others.
int PrinterCommandText(const STRING &command) {
    if (command.Equals("ADDPRINTER"))
        return IDS_SETUP_PRINTERADDED;
    if (command.Equals("REMOVEPRINTER"))
        return IDS_SETUP_PRINTERREMOVED;
    return 0;
}

void Admin() {
    STRING command = GetArgValue("ADMIN", 0);
    command.EnsureBuffer();
    int success = PrinterCommandText(command);
    // Without the hook library nothing can change the printer, so the user
    // hears that it was not changed rather than that it was.
    if (!gpSpoolprep || !SETUP::HookBound()) {
        LogitPrint("SETUP::AdminCommand ADMIN %s: no installer hook\n", command.Buffer);
        if (success)
            ErrorBox(IDS_SETUP_PRINTERFAILED);
        return;
    }
    int result = gpSpoolprep(256, command.Buffer);
    LogitPrint("SETUP::AdminCommand ADMIN %s: %d\n", command.Buffer, result);
    if (!success)
        return;
    if (result)
        InfoBox(success);
    else
        ErrorBox(IDS_SETUP_PRINTERFAILED);
}

// WRITEREG and WRITEHEXREG: the bytes as a REG_BINARY value; 1 when written.
int WriteBinaryValue(const STRING &value, const STRING &bytes, int quiet) {
    STRING subkey = Field(value, 0), name = Field(value, 1);
    REGISTRY registry(subkey.Buffer, "Software\\Arvex\\", REGISTRY_LOCALMACHINE);
    int written = registry.WriteBinary(name.Buffer, bytes.Buffer ? bytes.Buffer : "", bytes.Buffer ? bytes.StrLen : 0)
                      ? 1
                      : 0;
    LogitPrint("SETUP::AdminCommand %s\\%s: %s\n", registry.KeyPath.Buffer ? registry.KeyPath.Buffer : "",
               name.Buffer, written ? "written" : "not written");
    if (!quiet)
        written ? InfoBox(IDS_SETUP_REGWRITTEN) : ErrorBox(IDS_SETUP_REGFAILED);
    return written;
}

} // namespace

namespace SETUP {

STRING Text(int id) {
    STRING text;
    OSYS::GetStringFromResource(text, id);
    text.EnsureBuffer();
    return text;
}

STRING HookPath() {
    FILENAME self("<self>");
    STRING path(self.GetDirectory().Path);
    path.Append("\\" SETUP_HOOKLIBRARY);
    return path;
}

int BindHook(const char *path) {
    ReleaseHook();
    gpSpoolprep = &SpoolprepDummy;
    gpNewSpoolprep = &NewSpoolprepDummy;
    // By its full path only: no folder of the search path is looked at, and
    // the library's own imports resolve beside it first.
    HMODULE module = path ? LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH) : NULL;
    if (!module) {
        LogitPrint("SETUP::BindHook no installer hook %s (error %lu)\n", path ? path : "",
                   (unsigned long)GetLastError());
        return 0;
    }
    gHook = module;
    gpSpoolprep = (SPOOLPREPFN)(void *)GetProcAddress(module, "Spoolprep");
    ARVASSERTINFO(gpSpoolprep != NULL, "the installer hook %s has no Spoolprep", path);
    gpNewSpoolprep = (NEWSPOOLPREPFN)(void *)GetProcAddress(module, "NewSpoolprep");
    LogitPrint("SETUP::BindHook %s (Spoolprep %s, NewSpoolprep %s)\n", path, gpSpoolprep ? "yes" : "no",
               gpNewSpoolprep ? "yes" : "no");
    return 1;
}

int HookBound() { return gHook != NULL; }

void ReleaseHook() {
    if (!gHook)
        return;
    FreeLibrary(gHook);
    gHook = NULL;
    gpSpoolprep = NULL;
}

int AdminCommand(int *exitcode) {
    int code = 0;
    if (TestArgValue("ADMIN", 0)) {
        Admin();
        return 1;
    }
    if (TestArgValue("WRITEREG", 0)) {
        STRING value = GetArgValue("WRITEREG", 0);
        // The text and one zero byte after it.
        STRING bytes = Field(value, 2);
        bytes.AppendChar(0);
        code = WriteBinaryValue(value, bytes, 0);
    } else if (TestArgValue("WRITEHEXREG", 0)) {
        STRING value = GetArgValue("WRITEHEXREG", 0);
        STRING bytes = Field(value, 2).FromHex();
        code = WriteBinaryValue(value, bytes, Field(value, 3).ToInt());
    } else if (TestArgValue("DELETEREG", 0)) {
        STRING value = GetArgValue("DELETEREG", 0);
        STRING subkey = Field(value, 0), name = Field(value, 1);
        REGISTRY registry(subkey.Buffer, "Software\\Arvex\\", REGISTRY_LOCALMACHINE);
        int deleted = registry.DeleteValue(name.Buffer);
        LogitPrint("SETUP::AdminCommand DELETEREG %s|%s: %d\n", subkey.Buffer, name.Buffer, deleted);
        code = 0;
    } else if (TestArgValue("COPYFILE", 0)) {
        STRING value = GetArgValue("COPYFILE", 0);
        STRING source = Field(value, 0), destination = Field(value, 1);
        code = FILENAME(source).Copy(FILENAME(destination), Field(value, 2).ToInt() != 0) ? 1 : 0;
        LogitPrint("SETUP::AdminCommand COPYFILE %s to %s: %d\n", source.Buffer, destination.Buffer, code);
    } else if (TestArgValue("DELETEFILE", 0)) {
        STRING file = Field(GetArgValue("DELETEFILE", 0), 0);
        code = FILENAME(file).Delete() ? 1 : 0;
        LogitPrint("SETUP::AdminCommand DELETEFILE %s: %d\n", file.Buffer, code);
    } else {
        return 0;
    }
    if (exitcode)
        *exitcode = code;
    return 1;
}

int AppMain(int argc, char **argv, char **envp) {
    (void)argc;
    (void)envp;
    // 1. The language module (none: the frame's box and exit code 99).
    ARVEXAPP::LoadLanguageDll(argv[0], SETUP_LANGUAGEMODULE, SETUP_LANGUAGEVERSION, NULL);
    // 2. The program's folder as the current folder.
    if (TestArg("AUTODIR")) {
        FILENAME self("<self>");
        STRING folder(self.GetDirectory().Path);
        if (!SetCurrentDirectoryA(folder.Buffer))
            LogitPrint("SETUP::AppMain AUTODIR: cannot change to %s\n", folder.Buffer);
    }
    // 3. The installer hook, from the program's own folder only.
    STRING hook = HookPath();
    BindHook(hook.Buffer);
    // 4. to 6. One job.
    int exitcode = 0;
    if (!AdminCommand(&exitcode)) {
        if (TestArgValue("REMOVE", 0))
            Uninstall(argv[0]);
        else
            Install();
    }
    // 7. The hook goes.
    ReleaseHook();
    return exitcode;
}

} // namespace SETUP
