// OS layer on Windows, the service program's additions: the locale's parts
// of the date texts, programs started with their exit codes, shell links and
// Internet shortcuts, the process priority class, shared memory, privileges,
// and registry DWORD values and key deletion.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <intshcut.h>
#include <isguids.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/arvex.h"

// These checks stop the build when the portable records drift from the Windows ones. Equal size
// alone would not notice two swapped fields, so the offsets of two members, one in the middle and
// one near the end, are compared as well.
static_assert(sizeof(OSYSDATETIME) == sizeof(SYSTEMTIME), "layout of SYSTEMTIME");
static_assert(offsetof(OSYSDATETIME, DayOfWeek) == offsetof(SYSTEMTIME, wDayOfWeek), "layout of SYSTEMTIME");
static_assert(offsetof(OSYSDATETIME, Milliseconds) == offsetof(SYSTEMTIME, wMilliseconds), "layout of SYSTEMTIME");
// Only the size is compared here; the order of the members is not checked.
static_assert(sizeof(OSYSPRIVILEGEENTRY) == sizeof(LUID_AND_ATTRIBUTES), "layout of LUID_AND_ATTRIBUTES");

namespace {

// For log lines only: passing NULL to a "%s" is undefined, so a readable mark stands in for it.
const char *Shown(const char *text) { return text ? text : "<NULL>"; }

// Copies field by field, narrowing each int to a 16-bit WORD. A Year of 0 survives as wYear 0,
// which GetDateText relies on when it tests the converted record.
SYSTEMTIME SystemRecord(const OSYSTIME &t) {
    SYSTEMTIME st;
    st.wYear = (WORD)t.Year;
    st.wMonth = (WORD)t.Month;
    st.wDayOfWeek = (WORD)t.DayOfWeek;
    st.wDay = (WORD)t.Day;
    st.wHour = (WORD)t.Hour;
    st.wMinute = (WORD)t.Minute;
    st.wSecond = (WORD)t.Second;
    st.wMilliseconds = (WORD)t.Milliseconds;
    return st;
}

} // namespace

// ---- the locale's parts of the date texts ---------------------------------------------

STRING OsysWeekdayName(const OSYSTIME &local) {
    // Year 0 counts as "no date". It gives the same empty text as a failed format call, so callers
    // have one case to handle.
    if (local.Year == 0)
        return STRING("");
    // GetDateFormatA works out the weekday from year, month and day and overrides a wrong
    // wDayOfWeek, so the name follows the date, not the DayOfWeek field.
    SYSTEMTIME st = SystemRecord(local);
    char buffer[128];
    // In the thread's language, like the day words beside them.
    if (GetDateFormatA(GetThreadLocale(), 0, &st, "dddd", buffer, sizeof(buffer)) == 0)
        return STRING("");
    return STRING(buffer, UNICODE_CPSYSTEM);
}

// Uses the user's locale, not the thread's as the weekday name does, so the two can follow
// different languages or conventions. DATE_SHORTDATE needs a NULL picture; a picture such as
// "dddd" goes with flags of 0.
STRING OsysShortDate(const OSYSTIME &local) {
    if (local.Year == 0)
        return STRING("");
    SYSTEMTIME st = SystemRecord(local);
    char buffer[128];
    if (GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, NULL, buffer, sizeof(buffer)) == 0)
        return STRING("");
    return STRING(buffer, UNICODE_CPSYSTEM);
}

// PRIMARYLANGID keeps the low 10 bits and so drops the country: German for Germany (0x0407) and
// for Switzerland (0x0807) both give 0x07, LANG_GERMAN.
int OsysThreadLanguageGerman() { return PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())) == LANG_GERMAN ? 1 : 0; }

STRING OSYS::GetDateText() {
    SYSTEMTIME st = SystemRecord(TimeToSystemTime(0));
    char buffer[256];
    // Failure yields the visible text "<error>" here, not the empty string of the two functions
    // above; a test for empty text does not detect it.
    if (st.wYear == 0 || GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &st, NULL, buffer, sizeof(buffer)) == 0)
        return STRING("<error>");
    return STRING(buffer, UNICODE_CPSYSTEM);
}

// ---- programs ----------------------------------------------------------------------------

int OSYS::StartProgramExitCode(const char *program, const char *parameters, const char *workdir, int showflags) {
    // The wait flag is forced because an exit code exists only after the program has ended. Of the
    // caller's flags just the three window states pass; other bits are dropped.
    int flags = OSYS_START_WAIT | (showflags & (OSYS_START_HIDDEN | OSYS_START_MINIMIZED | OSYS_START_MAXIMIZED));
    int code = OSYS_EXITCODE_UNKNOWN;
    // A start that fails returns 1, the same value as a program that ends with exit code 1.
    // OSYS_EXITCODE_UNKNOWN comes back when the start succeeds but no code was stored.
    int result = 1;
    if (StartProgram(program, parameters, workdir, NULL, flags, NULL, &code))
        result = code;
    LogitPrint("StartProgramExitCode returns %d\n", result);
    return result;
}

// Returns 1 only when the process was seen to end within timeout milliseconds; a negative timeout
// waits without limit, 0 just looks once. A program that could not be started, gave no process
// handle or is still running gives 0. *exitcode is written only together with a result of 1, so
// the caller must preset it. On a timeout the program keeps running; only our handle to it is
// closed.
int OSYS::ShellExecuteRunSync(void *owner, const char *program, const char *parameters, const char *workdir,
                              int timeout, int *exitcode) {
    LogitPrint("OSYS::ShellExecuteRunSync owner= %ps, program= %s, parm= %s, workdir= %s\n", owner, Shown(program),
               Shown(parameters), Shown(workdir));
    if (!program)
        return 0;
    SHELLEXECUTEINFOA sei;
    // Zeroing also sets hProcess to NULL, which the tests below depend on when the call fails
    // before filling it in.
    memset(&sei, 0, sizeof(sei));
    sei.cbSize = sizeof(sei);
    // No error box: the program may run unattended (as a service).
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    sei.hwnd = (HWND)owner;
    sei.lpVerb = "open";
    sei.lpFile = program;
    sei.lpParameters = parameters;
    sei.lpDirectory = workdir;
    sei.nShow = SW_SHOWNORMAL;
    // The shell reports success in hInstApp as a value above 32; 32 and below are error codes.
    if (!ShellExecuteExA(&sei) || (INT_PTR)sei.hInstApp <= 32) {
        LogitPrint("OSYS::ShellExecuteRunSync not started, rc= %d, %s\n", (int)(INT_PTR)sei.hInstApp,
                   GetLastErrorString().Buffer);
        if (sei.hProcess)
            CloseHandle(sei.hProcess);
        return 0;
    }
    if (!sei.hProcess) {
        // Handed to a program that was running already: nothing to wait for.
        LogitPrint("OSYS::ShellExecuteRunSync no process to wait for\n");
        return 0;
    }
    DWORD rc = WaitForSingleObject(sei.hProcess, timeout < 0 ? INFINITE : (DWORD)timeout);
    int ended = rc == WAIT_OBJECT_0;
    // The code is read only after the end: a running process would report STILL_ACTIVE (259) as if
    // it were its exit code.
    if (ended && exitcode) {
        DWORD code = 0;
        *exitcode = GetExitCodeProcess(sei.hProcess, &code) ? (int)code : OSYS_EXITCODE_UNKNOWN;
    }
    CloseHandle(sei.hProcess);
    LogitPrint("OSYS::ShellExecuteRunSync ended= %d\n", ended);
    return ended ? 1 : 0;
}

// ---- shell links and Internet shortcuts -----------------------------------------------------

namespace {

// COM for the calling thread for one operation.
class COMSCOPE {
public:
    // CoInitialize also succeeds (S_FALSE) when the thread has COM already, and that call must be
    // balanced too. If it fails, for instance because the thread uses another threading model,
    // CoUninitialize must not run, as it would undo someone else's initialisation.
    COMSCOPE() { Initialised = SUCCEEDED(CoInitialize(NULL)); }
    ~COMSCOPE() {
        if (Initialised)
            CoUninitialize();
    }

private:
    int Initialised;
};

// The name in the system code page as UTF-16 (for IPersistFile::Save).
int WideName(const char *name, WCHAR *out, int size) {
    // The length -1 converts the terminating zero as well, so out is a complete string. A name
    // that does not fit in size characters gives 0 and counts as failure.
    int n = MultiByteToWideChar(CP_ACP, 0, name, -1, out, size);
    return n > 0 ? 1 : 0;
}

} // namespace

int OSYS::CreateShortcut(const char *linkfile, const char *target, const char *arguments, const char *folder,
                         const char *description, const char *iconfile, int iconindex) {
    LogitPrint("OSYS::CreateShortcut %s -> %s %s\n", Shown(linkfile), Shown(target), Shown(arguments));
    if (!linkfile || !target)
        return 0;
    STRING name(linkfile);
    // Trailing dots go first so that the extension does not follow a second dot: "Editor." becomes
    // "Editor" and then "Editor.LNK".
    name.Trim('R', ".");
    if (!name.Right(4).Equals(".LNK"))
        name.Append(".LNK");
    // Without a folder the program starts in its target's own directory: "C:\Tools\app.exe" is cut
    // after the last separator to "C:\Tools\", and FILENAME then drops the trailing backslash,
    // leaving "C:\Tools".
    STRING workdir;
    if (folder && folder[0])
        workdir = STRING(folder);
    else
        workdir = FILENAME(target).GetDirectory().Path;

    // Must stay declared before the work with the interfaces: it ends COM when the function
    // returns, after both have been released.
    COMSCOPE com;
    IShellLinkA *link = NULL;
    HRESULT hres = CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void **)&link);
    ARVASSERT(SUCCEEDED(hres));
    if (!SUCCEEDED(hres) || !link)
        return 0;
    link->SetDescription(description ? description : "");
    link->SetPath(target);
    link->SetArguments(arguments ? arguments : "");
    link->SetWorkingDirectory(workdir.Buffer ? workdir.Buffer : "");
    // Without an icon file, or with a negative index, no location is set and the shell shows the
    // target's own icon.
    if (iconfile && iconfile[0] && iconindex >= 0)
        link->SetIconLocation(iconfile, iconindex);

    int ok = 0;
    IPersistFile *file = NULL;
    // Saving belongs to a second interface of the same object. It holds its own reference, hence a
    // Release for each pointer.
    hres = link->QueryInterface(IID_IPersistFile, (void **)&file);
    ARVASSERTINFO(SUCCEEDED(hres), "Programgroup entry or desktop icon");
    if (SUCCEEDED(hres) && file) {
        WCHAR wide[MAX_PATH * 2];
        if (WideName(name.Buffer, wide, MAX_PATH * 2)) {
            hres = file->Save(wide, TRUE);
            ok = SUCCEEDED(hres) ? 1 : 0;
        }
        file->Release();
    }
    link->Release();
    LogitPrint("OSYS::CreateShortcut %s saved= %d (hres= %08lx)\n", name.Buffer, ok, (unsigned long)hres);
    return ok;
}

int OSYS::CreateUrlShortcut(const char *linkfile, const char *address) {
    LogitPrint("OSYS::CreateUrlShortcut %s -> %s\n", Shown(linkfile), Shown(address));
    const char *lnkfile = linkfile ? linkfile : "";
    ARVASSERT(STRING(lnkfile).Right(4)==".URL");
    // Unlike CreateShortcut, nothing is appended: a name without the ".URL" ending is refused
    // before COM is touched.
    if (!(STRING(lnkfile).Right(4) == ".URL") || !address)
        return 0;
    COMSCOPE com;
    IUniformResourceLocatorA *url = NULL;
    HRESULT hres = CoCreateInstance(CLSID_InternetShortcut, NULL, CLSCTX_INPROC_SERVER, IID_IUniformResourceLocatorA,
                                    (void **)&url);
    ARVASSERT(SUCCEEDED(hres));
    if (!SUCCEEDED(hres) || !url)
        return 0;
    int ok = 0;
    // The protocol is guessed here as well: not every shell's shortcut
    // object guesses it ("www.example.com" is a web address).
    char guessed[2048];
    DWORD size = sizeof(guessed);
    const char *text = address;
    // S_OK means a scheme was put in front and guessed holds the result. Otherwise, as with an
    // address that has its scheme already, the caller's text is used unchanged.
    if (UrlApplySchemeA(address, guessed, &size, URL_APPLY_GUESSSCHEME | URL_APPLY_DEFAULT) == S_OK)
        text = guessed;
    hres = url->SetURL(text, IURL_SETURL_FL_GUESS_PROTOCOL);
    if (SUCCEEDED(hres)) {
        IPersistFile *file = NULL;
        hres = url->QueryInterface(IID_IPersistFile, (void **)&file);
        ARVASSERTINFO(SUCCEEDED(hres), "Programgroup entry or desktop icon");
        if (SUCCEEDED(hres) && file) {
            WCHAR wide[MAX_PATH * 2];
            if (WideName(lnkfile, wide, MAX_PATH * 2)) {
                hres = file->Save(wide, TRUE);
                ok = SUCCEEDED(hres) ? 1 : 0;
            }
            file->Release();
        }
    }
    url->Release();
    LogitPrint("OSYS::CreateUrlShortcut saved= %d (hres= %08lx)\n", ok, (unsigned long)hres);
    return ok;
}

// ---- RAISEPROCESSPRIORITY ---------------------------------------------------------------------

RAISEPROCESSPRIORITY::RAISEPROCESSPRIORITY(int newclass, int restoreclass)
    : process(GetCurrentProcess()), origclass(restoreclass), RaiseOk(0) {
    LogitPrint("RAISEPROCESSPRIORITY::RAISEPROCESSPRIORITY prio= %d\n", newclass);
    // -1 asks for the present class to be restored later. It has to be read before
    // SetPriorityClass, or the new class would be saved as the original.
    if (origclass == -1)
        origclass = (int)GetPriorityClass((HANDLE)process);
    RaiseOk = SetPriorityClass((HANDLE)process, (DWORD)newclass) ? 1 : 0;
    LogitPrint("RAISEPROCESSPRIORITY::RAISEPROCESSPRIORITY done, ok= %d, origclass= %d\n", RaiseOk, origclass);
}

// Restores only what the constructor really changed. The process handle is the pseudo handle of
// GetCurrentProcess and needs no closing. Nested objects must end in reverse order, or an outer
// class is restored too early.
RAISEPROCESSPRIORITY::~RAISEPROCESSPRIORITY() {
    LogitPrint("RAISEPROCESSPRIORITY::~RAISEPROCESSPRIORITY (RaiseOk=%d)\n", RaiseOk);
    int rc = 0;
    if (RaiseOk)
        rc = SetPriorityClass((HANDLE)process, (DWORD)origclass) ? 1 : 0;
    LogitPrint("RAISEPROCESSPRIORITY::~RAISEPROCESSPRIORITY done (rc= %d)\n", rc);
}

// ---- SHAREDMEMORY --------------------------------------------------------------------------------

SHAREDMEMORY::SHAREDMEMORY(const char *name, int size) : pMutex(NULL), hMem(NULL), pMemory(NULL), Size(size) {
    if (!name)
        name = "";
    LogitPrint("SHAREDMEMORY::SHAREDMEMORY %s %d\n", name, size);
    ARVASSERT(strlen(name)<=6);
    ARVASSERTINFO(size>0, "size= %d", size);
    // Windows keeps mutexes and file mappings in one name space, so the two cannot share a name:
    // "CACHE" for the memory goes with "CACHEMX" for the mutex.
    STRING mutexname(name);
    mutexname.Append("MX");
    pMutex = new MUTEXSEM(0, mutexname.Buffer);
    // A MUTEXSEM without a handle is dropped, so that later a non-NULL pMutex is enough to know
    // the mutex exists.
    if (pMutex && !pMutex->hmux) {
        delete pMutex;
        pMutex = NULL;
    }
    AssertFailed(pMutex ? 1 : 0, "this && this->pMutex", __FILE__, __LINE__, NULL, 0);
    if (size > 0) {
        // INVALID_HANDLE_VALUE asks for memory backed by the paging file instead of a disk file.
        // If the name exists already, the existing mapping is opened with its contents, which is
        // how two processes come to share it. A failure leaves pMemory NULL, and Lock then
        // refuses.
        hMem = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, (DWORD)size, name);
        if (hMem)
            pMemory = MapViewOfFile((HANDLE)hMem, FILE_MAP_ALL_ACCESS, 0, 0, (SIZE_T)size);
        if (!pMemory)
            LogitPrint("SHAREDMEMORY::SHAREDMEMORY %s not mapped: %s\n", name, OSYS::GetLastErrorString().Buffer);
    }
    LogitPrint("SHAREDMEMORY::SHAREDMEMORY %s done with hMem %p\n", name, hMem);
}

// The view goes before the mapping handle. A pointer obtained from Lock is invalid from here on.
SHAREDMEMORY::~SHAREDMEMORY() {
    if (pMemory)
        UnmapViewOfFile(pMemory);
    pMemory = NULL;
    if (hMem)
        CloseHandle((HANDLE)hMem);
    hMem = NULL;
    delete pMutex;
    pMutex = NULL;
}

int SHAREDMEMORY::Lock(void **memory, int milliseconds) {
    int rc = 0;
    if (memory)
        *memory = NULL;
    // pMemory is tested before Obtain: with no mapping the mutex must not be taken, since the
    // caller would get no pointer to hand to Unlock. *memory was cleared above, so a failed Lock
    // leaves NULL there.
    if (pMutex && pMemory && pMutex->Obtain(milliseconds))
        rc = 1;
    if (rc && memory)
        *memory = pMemory;
    LogitPrint("SHAREDMEMORY::Lock %p returns %d\n", pMemory, rc);
    return rc;
}

// Takes the pointer Lock handed out as proof of ownership; NULL or another address releases
// nothing. The result is 1 in either case and does not tell whether a release took place.
int SHAREDMEMORY::Unlock(void *memory) {
    ARVASSERTINFO(memory && memory==pMemory, "memory= %p, mapped= %p", memory, pMemory);
    if (pMutex && memory && memory == pMemory)
        pMutex->Release();
    return 1;
}

// ---- GETPRIVILEGE ----------------------------------------------------------------------------------

GETPRIVILEGE::GETPRIVILEGE(const char *name) : Name(name ? name : ""), hToken(NULL), GiveBack(0), Ok(0) {
    memset(&Entry, 0, sizeof(Entry));
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        DWORD error = ::GetLastError();
        // A system without privileges grants everything.
        if (error == ERROR_CALL_NOT_IMPLEMENTED)
            Ok = 1;
        else
            LogitPrint("GETPRIVILEGE::GetLastError after OpenProcessToken is %ld\n", (long)error);
        return;
    }
    // Stored before the lookup, so the destructor closes the token even when the constructor
    // returns early below.
    hToken = token;
    LUID luid;
    int ok = LookupPrivilegeValueA(NULL, Name.Buffer, &luid) ? 1 : 0;
    ARVASSERTINFO(ok, "%s", Name.Buffer);
    if (!ok)
        return;
    TOKEN_PRIVILEGES tp;
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Luid = luid;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // The destructor needs the LUID again to switch the same privilege off.
    Entry.LowPart = luid.LowPart;
    Entry.HighPart = luid.HighPart;
    Entry.Attributes = SE_PRIVILEGE_ENABLED;
    ::SetLastError(ERROR_SUCCESS);
    // AdjustTokenPrivileges returns TRUE even if it assigned nothing; only the last error tells.
    // That is why it is cleared before the call and read directly after it, ahead of any logging.
    BOOL adjusted = AdjustTokenPrivileges(token, FALSE, &tp, 0, NULL, NULL);
    DWORD error = ::GetLastError();
    if (adjusted && error == ERROR_SUCCESS) {
        Ok = 1;
        GiveBack = 1;
    } else if (error == ERROR_CALL_NOT_IMPLEMENTED) {
        Ok = 1;
    } else {
        // ERROR_NOT_ALL_ASSIGNED: the token lacks the privilege.
        LogitPrint("GETPRIVILEGE::GetLastError after AdjustTokenPrivileges is %ld\n", (long)error);
    }
}

GETPRIVILEGE::~GETPRIVILEGE() {
    if (GiveBack && hToken) {
        TOKEN_PRIVILEGES tp;
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Luid.LowPart = Entry.LowPart;
        tp.Privileges[0].Luid.HighPart = Entry.HighPart;
        // Attributes of 0 disable the privilege but leave it in the token, so a later GETPRIVILEGE
        // can enable it again.
        tp.Privileges[0].Attributes = 0;
        int ok = AdjustTokenPrivileges((HANDLE)hToken, FALSE, &tp, 0, NULL, NULL) ? 1 : 0;
        ARVASSERT(ok);
    }
    if (hToken)
        CloseHandle((HANDLE)hToken);
    hToken = NULL;
}

// ---- REGISTRY: DWORD values and key deletion ------------------------------------------------------

int REGISTRY::WriteDword(const char *name, unsigned long value) {
    // Preset for a key that is not open: nothing is written, the log shows this error and the
    // result is 0.
    LONG rc = ERROR_INVALID_HANDLE;
    DWORD data = (DWORD)value;
    if (hKey)
        rc = RegSetValueExA((HKEY)hKey, name, 0, REG_DWORD, (const BYTE *)&data, sizeof(data));
    LogitLevel(2, "REGISTRY::Write DWORD value= %s; data=%ld, error=%08x\n", Shown(name), (long)value,
               (unsigned int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

// key is relative to the open key. With withsubkeys the whole tree below it goes too; without it,
// RegDeleteKeyA refuses a key that still has subkeys, and the result is 0.
int REGISTRY::DeleteKey(const char *key, int withsubkeys) {
    LONG rc = ERROR_INVALID_HANDLE;
    if (!key || !key[0])
        rc = ERROR_INVALID_PARAMETER; // never this key itself
    else if (hKey)
        rc = withsubkeys ? (LONG)SHDeleteKeyA((HKEY)hKey, key) : RegDeleteKeyA((HKEY)hKey, key);
    LogitPrint("REGISTRY::delete key= %s, error=%d\n", Shown(key), (int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}
