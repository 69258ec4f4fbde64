// The fax printer's port monitor (see faxport_win32.h).
#include "portmonitor/faxport_win32.h"

#include <winspool.h>

#include <new>
#include <stddef.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/media/images.h"
#include "portmonitor/faxjob.h"

#ifdef ONDELPORT_9X
#define PORTTEXT_(s) s
typedef PORT_INFO_1A PORTINFO1;
typedef PORT_INFO_2A PORTINFO2;
#else
#define PORTTEXT_(s) L##s
typedef PORT_INFO_1W PORTINFO1;
typedef PORT_INFO_2W PORTINFO2;
#endif
// The extra step lets the argument expand before PORTTEXT_ pastes the L onto it. Used directly,
// PORTTEXT_(FAXPORT_PORTNAME) would paste L onto the macro's name and not onto its text.
#define PORTTEXT(s) PORTTEXT_(s)

namespace {

// Arrays and not pointers, so that sizeof gives the bytes of the text with its terminator; the
// EnumPorts sizes and the PackString calls depend on it.
const PORTCHAR kPortName[] = PORTTEXT(FAXPORT_PORTNAME);
const PORTCHAR kMonitorName[] = PORTTEXT(FAXPORT_MONITORNAME);
const PORTCHAR kDescription[] = PORTTEXT(FAXPORT_DESCRIPTION);

// Bytes EnumPorts needs: the structure and its strings with their terminators.
constexpr DWORD kNeeded1 = sizeof(PORTINFO1) + sizeof(kPortName);
// In the 32-bit UTF-16 library the structure takes 20 bytes (three pointers, two DWORDs) and
// "OndelFax:" takes 10 characters of 2 bytes, 20 again. The two other strings bring the sum to
// 112, the value asserted below. A changed text changes these sums and stops the build.
constexpr DWORD kNeeded2 = sizeof(PORTINFO2) + sizeof(kPortName) + sizeof(kMonitorName) + sizeof(kDescription);

#if defined(ONDELPORT_9X)
static_assert(sizeof(void *) == 4, "the 9x library is a 32-bit library");
static_assert(sizeof(FAXMONITORTABLE) == 13 * 4, "the 9x monitor table has 13 entries");
static_assert(kNeeded1 == 14 && kNeeded2 == 66, "EnumPorts sizes of the 9x library");
#elif defined(_WIN64)
static_assert(sizeof(FAXMONITORTABLE) == 112, "the monitor table has 14 entries");
static_assert(offsetof(FAXMONITOREX, Monitor) == 8, "the table follows the size word");
static_assert(kNeeded1 == 28 && kNeeded2 == 124, "EnumPorts sizes of the 64-bit library");
#else
static_assert(sizeof(FAXMONITORTABLE) == 56, "the monitor table has 14 entries");
static_assert(offsetof(FAXMONITOREX, Monitor) == 4, "the table follows the size word");
static_assert(kNeeded1 == 24 && kNeeded2 == 112, "EnumPorts sizes of the 32-bit library");
#endif

// Guards OpenPort, ClosePort and EnumPorts; made at every process attach.
CRITICAL_SECTION gPortLock;
HINSTANCE gModule = NULL;

#ifndef ONDELPORT_9X
// The size word counts the table alone, not the three pointers behind it. The initializers go by
// position, so they must keep the order of FAXMONITORTABLE. The object is static because
// InitializePrintMonitor hands out its address.
FAXMONITOREX gMonitorEx = {
    sizeof(FAXMONITORTABLE),
    {
        FaxPortEnumPorts,
        FaxPortOpenPort,
        NULL,   // OpenPortEx
        FaxPortStartDocPort,
        FaxPortWritePort,
        FaxPortReadPort,
        FaxPortEndDocPort,
        FaxPortClosePort,
        FaxPortAddPort,
        NULL,   // AddPortEx
        FaxPortConfigurePort,
        FaxPortDeletePort,
        NULL,   // GetPrinterDataFromPort
        NULL,   // SetPortTimeOuts
    },
    {NULL, NULL, NULL},
};
#endif

// A string packed in front of end, which moves down to it.
PORTCHAR *PackString(LPBYTE &end, const PORTCHAR *text, DWORD bytes) {
    // end is a reference, so each call packs its string below the one before. With a 100-byte
    // buffer and a 20-byte name, end goes from offset 100 to 80 and the name fills bytes 80 to 99.
    // The caller makes sure there is room.
    end -= bytes;
    memcpy(end, text, bytes);
    return (PORTCHAR *)end;
}

// The handle is the FAXPORT pointer itself, so nothing but NULL can be told from a valid port.
FAXPORT *PortOf(HANDLE handle) { return (FAXPORT *)handle; }

// Setting the handle to NULL makes a second call do nothing. StartDocPort, EndDoc and ClosePort
// can therefore all call this, in whatever order a job ends, and the printer is closed once.
void ClosePrinterOf(FAXPORT *port) {
    if (port->hPrinter) {
        ClosePrinter(port->hPrinter);
        port->hPrinter = NULL;
    }
}

#ifdef ONDELPORT_9X
#define OpenPrinterT OpenPrinterA
#define SetJobT SetJobA
#else
#define OpenPrinterT OpenPrinterW
#define SetJobT SetJobW
#endif

}   // namespace

// ---- entries ------------------------------------------------------------------------------

#ifndef ONDELPORT_9X
FAXMONITOREX *WINAPI InitializePrintMonitor(LPWSTR) {
    LogitPrint("FAXPORT: InitializePrintMonitor\n");
    return &gMonitorEx;
}
#else
BOOL WINAPI InitializeMonitorEx(LPSTR, FAXMONITORTABLE *table) {
    LogitPrint("FAXPORT: InitializeMonitorEx\n");
    if (!table) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The table is the caller's memory. Clearing it first leaves NULL in the entries not assigned
    // below: OpenPortEx, GetPrinterDataFromPort and SetPortTimeOuts.
    memset(table, 0, sizeof(*table));
    table->pfnEnumPorts = FaxPortEnumPorts;
    table->pfnOpenPort = FaxPortOpenPort;
    table->pfnStartDocPort = FaxPortStartDocPort;
    table->pfnWritePort = FaxPortWritePort;
    table->pfnReadPort = FaxPortReadPort;
    table->pfnEndDocPort = FaxPortEndDocPort;
    table->pfnClosePort = FaxPortClosePort;
    table->pfnAddPort = FaxPortAddPort;
    table->pfnConfigurePort = FaxPortConfigurePort;
    table->pfnDeletePort = FaxPortDeletePort;
    return TRUE;
}
#endif

void FaxPortProcessAttach(HINSTANCE module) {
    gModule = module;
    InitializeCriticalSection(&gPortLock);
}

void FaxPortProcessDetach(int unloading) {
    // The lock is deleted when the library is freed from a living process, since the next attach
    // makes it anew. At process end it is left alone: the other threads are already gone, and one
    // may have held it.
    if (unloading)
        DeleteCriticalSection(&gPortLock);
}

BOOL WINAPI FaxPortEnumPorts(PORTCHAR *, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                             LPDWORD returned) {
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!needed || !returned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    EnterCriticalSection(&gPortLock);
    // The needed size is stored on success and on failure alike, so a caller can ask with an empty
    // buffer, allocate and call again. The returned count is written on success alone.
    DWORD need = level == 1 ? kNeeded1 : kNeeded2;
    *needed = need;
    BOOL ok = FALSE;
    if (size < need || !buffer) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else {
        // The structure lies at the front of the buffer and its strings at the far end, counted
        // from the caller's size. A buffer larger than needed has a gap in the middle; one of
        // exactly the needed size has none.
        LPBYTE end = buffer + size;
        if (level == 1) {
            PORTINFO1 *info = (PORTINFO1 *)buffer;
            info->pName = PackString(end, kPortName, sizeof(kPortName));
        } else {
            PORTINFO2 *info = (PORTINFO2 *)buffer;
            info->pPortName = PackString(end, kPortName, sizeof(kPortName));
            info->pMonitorName = PackString(end, kMonitorName, sizeof(kMonitorName));
            info->pDescription = PackString(end, kDescription, sizeof(kDescription));
            info->fPortType = PORT_TYPE_WRITE | PORT_TYPE_READ;
            info->Reserved = 0;
        }
        *returned = 1;
        ok = TRUE;
    }
    LeaveCriticalSection(&gPortLock);
    return ok;
}

BOOL WINAPI FaxPortOpenPort(PORTCHAR *, PHANDLE handle) {
    if (!handle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    EnterCriticalSection(&gPortLock);
    FAXPORT *port = new (std::nothrow) FAXPORT();
    // The nothrow form gives NULL when memory runs out, so no exception leaves for the spooler.
    // The caller's handle then becomes NULL, which StartDocPort, WritePort, EndDocPort and
    // ClosePort turn down.
    if (port) {
        port->JobId = 0;
        port->hPrinter = NULL;
        port->JobData.Flags |= STRINGFLAG_DYNABLOCK;
    }
    *handle = (HANDLE)port;
    LeaveCriticalSection(&gPortLock);
    if (!port) {
        LogitPrint("FAXPORT: OpenPort: no memory\n");
        // Set after the log line, so that nothing the logging does can replace the error code the
        // caller reads.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FaxPortClosePort(HANDLE handle) {
    FAXPORT *port = PortOf(handle);
    if (!port)
        return FALSE;
    EnterCriticalSection(&gPortLock);
    ClosePrinterOf(port);
    port->JobData.Free();
    delete port;
    LeaveCriticalSection(&gPortLock);
    return TRUE;
}

BOOL WINAPI FaxPortStartDocPort(HANDLE handle, PORTCHAR *printer, DWORD jobid, DWORD, LPBYTE) {
    FAXPORT *port = PortOf(handle);
    if (!port)
        return FALSE;
    // EndDoc leaves the job's bytes in place; they go here or in ClosePort. Without this a second
    // job on the same port would be appended to the first.
    port->JobData.Free();
    port->JobData.BlockSize = 65536;
    port->JobData.Flags |= STRINGFLAG_DYNABLOCK;
    port->JobId = jobid;
    // A job that never reached EndDocPort leaves its printer open.
    ClosePrinterOf(port);
    // A printer that does not open does not stop the job: its data is still collected and
    // converted, and EndDoc merely skips SetJob. The handle is reset because EndDoc and
    // ClosePrinterOf take any value but NULL as an open printer.
    if (printer && !OpenPrinterT(printer, &port->hPrinter, NULL))
        port->hPrinter = NULL;
    LogitPrint("FAXPORT: StartDocPort job %lu, printer %s\n", (unsigned long)jobid,
               port->hPrinter ? "open" : "not open");
    return TRUE;
}

BOOL WINAPI FaxPortWritePort(HANDLE handle, LPBYTE bytes, DWORD count, LPDWORD written) {
    FAXPORT *port = PortOf(handle);
    // NULL bytes with a count of 0 pass as an empty write.
    if (!port || (!bytes && count > 0)) {
        if (written)
            *written = 0;
        return FALSE;
    }
    // The job is one buffer of int length.
    if (count > (DWORD)(0x7FFFFFF0 - port->JobData.StrLen)) {
        LogitPrint("FAXPORT: WritePort: the job outgrows %d bytes\n", 0x7FFFFFF0);
        if (written)
            *written = 0;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (count > 0)
        port->JobData.AppendBytes(bytes, (int)count);
    if (written)
        *written = count;
    return TRUE;
}

// The port has nothing to send back: a read succeeds with 0 bytes and leaves the buffer untouched.
BOOL WINAPI FaxPortReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    if (read)
        *read = 0;
    return TRUE;
}

BOOL WINAPI FaxPortEndDocPort(HANDLE handle) { return FaxPortEndDoc(PortOf(handle), NULL); }

BOOL WINAPI FaxPortAddPort(PORTCHAR *, HWND window, PORTCHAR *) {
    FaxPortBox(window, FAXPORT_TEXT_ADDPORT, MB_OK | MB_ICONINFORMATION);
    return TRUE;
}

BOOL WINAPI FaxPortConfigurePort(PORTCHAR *, HWND window, PORTCHAR *) {
    FaxPortBox(window, FAXPORT_TEXT_CONFIGURE, MB_OK | MB_ICONINFORMATION);
    return TRUE;
}

// Success without any change: EnumPorts builds its answer from constants, so the port stays
// listed.
BOOL WINAPI FaxPortDeletePort(PORTCHAR *, HWND, PORTCHAR *) { return TRUE; }

// ---- the job -------------------------------------------------------------------------------

BOOL FaxPortEndDoc(FAXPORT *port, const char *folder) {
    if (!port)
        return FALSE;
    const UINT errorbox = MB_OK | MB_ICONERROR | MB_SYSTEMMODAL;
    {
        // The inner block ends the images and the report before the spooler is told that the job
        // is done.
        BASEIMAGE pages("IMAGE BASE:", 500000);
        FAXJOBREPORT report;
        // A job without a single write may have no buffer; its length is then passed as 0,
        // whatever StrLen holds.
        int valid = ConvertFaxJob((const unsigned char *)port->JobData.Buffer,
                                  port->JobData.Buffer ? port->JobData.StrLen : 0, &pages, &report);
        LogitPrint("FAXPORT: job %lu: %d bytes, valid %d, %d pages\n", (unsigned long)port->JobId,
                   port->JobData.Buffer ? port->JobData.StrLen : 0, valid, report.Pages);
        if (!valid) {
            // The message follows the language of the calling thread, without its regional
            // variant: locale 0x0407 (German, Germany) gives 0x07.
            FaxPortBox(NULL, FaxJobInvalidText(PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale()))), errorbox);
        } else {
            SFFIMAGE sff("IMAGE SFF:", 20000);
            sff.FromBase(&pages);
            int count = pages.GetPageCount();
            char user[257] = "";
            // One less than the array, which keeps its last byte free for the terminator set
            // below. Without a user name the job file is still written, with an empty name.
            DWORD usersize = 256;
            if (!GetUserNameA(user, &usersize)) {
                LogitPrint("FAXPORT: no user name (error %lu)\n", (unsigned long)GetLastError());
                user[0] = 0;
            }
            user[256] = 0;
            STRING spool = folder ? STRING(folder) : FaxSpoolFolder();
            STRING path;
            if (WriteFaxJobFile(spool.Buffer, user, count, sff.Bytes(), sff.Length(), &path))
                LogitPrint("FAXPORT: job file %s\n", path.Buffer);
            else
                FaxPortBox(NULL, FAXPORT_TEXT_WRITEERROR, errorbox);
        }
    }
    if (port->hPrinter) {
        // Reached after an invalid job or a failed write too: the user has had a message by then,
        // and the spooler must still learn that the job is over, or it would stay in the queue.
        // The handle is needed for this call and so is closed after it.
        if (!SetJobT(port->hPrinter, port->JobId, 0, NULL, JOB_CONTROL_SENT_TO_PRINTER))
            LogitPrint("FAXPORT: SetJob %lu failed (error %lu)\n", (unsigned long)port->JobId,
                       (unsigned long)GetLastError());
        ClosePrinterOf(port);
    }
    return TRUE;
}

STRING FaxSpoolFolder() {
    char common[513] = "";
    HKEY key;
    DWORD type = 0, size = 512;
    int found = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        found = RegQueryValueExA(key, "Common AppData", NULL, &type, (LPBYTE)common, &size) == ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ);
        RegCloseKey(key);
    }
    // Registry strings may be stored without a terminator. A value of 20 bytes gets its zero at
    // index 20. The limit matters when the value does not fit, since size then holds the length
    // required, which may lie beyond the array.
    common[size < 512 ? size : 512] = 0;
    STRING folder;
    if (found && common[0]) {
        char expanded[513] = "";
        DWORD n = ExpandEnvironmentStringsA(common, expanded, 512);
        // The result counts the characters needed with the terminator, so more than 512 means the
        // expanded text did not fit. The unexpanded value is used then.
        if (n == 0 || n > 512)
            lstrcpynA(expanded, common, 513);
        expanded[512] = 0;
        folder = STRING(expanded);
        if (folder.Buffer[folder.StrLen - 1] != '\\')
            folder.Append("\\");
        folder.Append("Arvex");
        // CreateDirectory makes one level at a time, so the parent comes first. The results are
        // not looked at because an existing folder, the usual case, also counts as a failure; a
        // folder that is really missing shows up when WriteFaxJobFile asks for its temporary file.
        CreateDirectoryA(folder.Buffer, NULL);
        folder.Append("\\Ondel");
        CreateDirectoryA(folder.Buffer, NULL);
    } else {
        char temp[513] = "";
        ExpandEnvironmentStringsA("%windir%\\temp", temp, 512);
        temp[512] = 0;
        folder = STRING(temp);
        while (folder.StrLen > 0 && folder.Buffer[folder.StrLen - 1] == '\\')
            folder.Truncate(folder.StrLen - 1);
    }
    return folder;
}

BOOL WriteFaxJobFile(const char *folder, const char *user, int pages, const unsigned char *bytes, int length,
                     STRING *path) {
    if (!folder || !folder[0]) {
        LogitPrint("FAXPORT: no usable spool folder\n");
        return FALSE;
    }
    // Written under a name of its own first, so that nobody reads a job
    // file that is not complete.
    char temp[MAX_PATH + 16] = "";
    if (!GetTempFileNameA(folder, "ofx", 0, temp)) {
        LogitPrint("FAXPORT: no file in %s (error %lu)\n", folder, (unsigned long)GetLastError());
        return FALSE;
    }
    // GetTempFileName, called with 0, has already created the file to reserve its name, hence
    // TRUNCATE_EXISTING. The share mode of 0 keeps others from opening it during the write.
    HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, NULL, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    BOOL ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD done = 0;
        ok = length == 0 || (WriteFile(file, bytes, (DWORD)length, &done, NULL) && done == (DWORD)length);
        // CloseHandle stands first so that it runs after a failed write as well. A failing close
        // also makes the file count as not written.
        ok = CloseHandle(file) && ok;
    }
    if (!ok) {
        LogitPrint("FAXPORT: %s not written (error %lu)\n", temp, (unsigned long)GetLastError());
        DeleteFileA(temp);
        return FALSE;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    long seconds = FaxJobSeconds(((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime);
    // Two jobs of one user in one second with equal page counts would have
    // one name: the later one takes the next free second.
    for (int attempt = 0; attempt < 100000; attempt++) {
        // The sum is made in unsigned arithmetic, where running over is defined. Attempt 0 uses
        // the true second, attempt 2 the second two later.
        STRING name = FaxJobFileName(folder, user, (long)(int)((unsigned int)seconds + (unsigned int)attempt), pages);
        // MoveFile fails when the target exists, so testing a name and taking it are one step, and
        // two writers cannot both get the same name.
        if (MoveFileA(temp, name.Buffer)) {
            if (path)
                *path = name;
            return TRUE;
        }
        DWORD error = GetLastError();
        // Another second helps against a taken name alone. With any other error, such as a denied
        // access, the loop ends and the temporary file is deleted below.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            LogitPrint("FAXPORT: %s not named %s (error %lu)\n", temp, name.Buffer, (unsigned long)error);
            break;
        }
    }
    DeleteFileA(temp);
    return FALSE;
}

// ---- message boxes ------------------------------------------------------------------------

namespace {

// A failed query gives 0, which FaxPortBox treats like a system before Vista, so it shows an
// ordinary box.
DWORD SystemWindowsMajor() {
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    return GetVersionExA(&version) ? version.dwMajorVersion : 0;
}

BOOL SystemProcessSession(DWORD *session) {
    typedef BOOL(WINAPI * SESSIONFN)(DWORD, DWORD *);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Looked up by name because older systems lack the function, and an import of it would keep
    // the library from loading there. FALSE leads FaxPortBox to the ordinary box.
    SESSIONFN fn = kernel ? (SESSIONFN)(void *)GetProcAddress(kernel, "ProcessIdToSessionId") : NULL;
    return fn && fn(GetCurrentProcessId(), session);
}

DWORD SystemConsoleSession() {
    typedef DWORD(WINAPI * CONSOLEFN)();
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    CONSOLEFN fn = kernel ? (CONSOLEFN)(void *)GetProcAddress(kernel, "WTSGetActiveConsoleSessionId") : NULL;
    // The system's own answer for "no console session" also stands for a missing function, so
    // FaxPortBox needs one test for both.
    return fn ? fn() : 0xFFFFFFFF;
}

BOOL SystemSendSessionMessage(DWORD session, const PORTCHAR *title, const PORTCHAR *text, DWORD style,
                              DWORD seconds, DWORD *response) {
    typedef BOOL(WINAPI * SENDFN)(HANDLE, DWORD, PORTCHAR *, DWORD, PORTCHAR *, DWORD, DWORD, DWORD, DWORD *,
                                  BOOL);
    HMODULE wts = LoadLibraryA("wtsapi32.dll");
#ifdef ONDELPORT_9X
    SENDFN fn = wts ? (SENDFN)(void *)GetProcAddress(wts, "WTSSendMessageA") : NULL;
    DWORD titlebytes = (DWORD)lstrlenA(title), textbytes = (DWORD)lstrlenA(text);
#else
    SENDFN fn = wts ? (SENDFN)(void *)GetProcAddress(wts, "WTSSendMessageW") : NULL;
    // WTSSendMessage takes lengths in bytes even for UTF-16 text: the caption's 21 characters are
    // passed as 42.
    DWORD titlebytes = (DWORD)lstrlenW(title) * 2, textbytes = (DWORD)lstrlenW(text) * 2;
#endif
    // Not waiting: the spooler's thread goes on at once; the box closes
    // itself after the time-out.
    BOOL ok = fn && fn(NULL /* this server */, session, (PORTCHAR *)title, titlebytes, (PORTCHAR *)text, textbytes,
                       style, seconds, response, FALSE);
    if (wts)
        FreeLibrary(wts);
    return ok;
}

int SystemShowBox(HWND owner, const PORTCHAR *text, const PORTCHAR *title, UINT style) {
#ifdef ONDELPORT_9X
    return MessageBoxA(owner, text, title, style);
#else
    return MessageBoxW(owner, text, title, style);
#endif
}

// Filled by position, in the order of FAXPORTBOXPLATFORM. No member may be NULL here, since
// FaxPortBox falls back on this set without a further test.
const FAXPORTBOXPLATFORM kSystemBoxes = {SystemWindowsMajor, SystemProcessSession, SystemConsoleSession,
                                         SystemSendSessionMessage, SystemShowBox};
const FAXPORTBOXPLATFORM *gBoxPlatform = NULL;

// A text of code page 1252 in the library's characters.
void PortText(const char *text, PORTCHAR *out, int size) {
#ifdef ONDELPORT_9X
    lstrcpynA(out, text, size);
#else
    int n = MultiByteToWideChar(1252, 0, text, -1, out, size);
    // The conversion gives 0 when the text and its terminator do not fit, and the output is then
    // emptied. The 8-bit branch cuts a long text short instead.
    if (n <= 0)
        out[0] = 0;
    out[size - 1] = 0;
#endif
}

}   // namespace

const FAXPORTBOXPLATFORM *FaxPortUseBoxPlatform(const FAXPORTBOXPLATFORM *platform) {
    const FAXPORTBOXPLATFORM *before = gBoxPlatform;
    // The pointer is kept, not the structure, so the set must live as long as it is registered.
    // Passing the returned pointer back later restores the former state.
    gBoxPlatform = platform;
    return before;
}

int FaxPortBox(HWND owner, const char *text, UINT style) {
    // Each member falls back on its own, so a set that fills in just ShowBox still uses the
    // system's version and session queries.
    const FAXPORTBOXPLATFORM *p = gBoxPlatform;
    DWORD (*major)() = p && p->WindowsMajor ? p->WindowsMajor : kSystemBoxes.WindowsMajor;
    BOOL (*session)(DWORD *) = p && p->ProcessSession ? p->ProcessSession : kSystemBoxes.ProcessSession;
    DWORD (*console)() = p && p->ConsoleSession ? p->ConsoleSession : kSystemBoxes.ConsoleSession;
    BOOL (*send)(DWORD, const PORTCHAR *, const PORTCHAR *, DWORD, DWORD, DWORD *) =
        p && p->SendSessionMessage ? p->SendSessionMessage : kSystemBoxes.SendSessionMessage;
    int (*show)(HWND, const PORTCHAR *, const PORTCHAR *, UINT) = p && p->ShowBox ? p->ShowBox : kSystemBoxes.ShowBox;

    LogitPrint("FAXPORT: message \"%s\"\n", text);
    PORTCHAR wide[256], title[64];
    PortText(text, wide, 256);
    PortText(FAXPORT_MONITORNAME, title, 64);
    DWORD id = 0xFFFFFFFF;
    // The session is asked for from version 6 on. If that query fails, the message takes the
    // ordinary box below.
    if (major() >= 6 && session(&id) && id == 0) {
        // Session 0 has no one to close a box: the active console session
        // gets it.
        DWORD target = console();
        DWORD response = 0;
        // Session 0 as target would put the box back where nobody sees it, so it counts as a
        // failure like a missing console session.
        if (target == 0xFFFFFFFF || target == 0 ||
            !send(target, title, wide, style, FAXPORT_SESSIONSECONDS, &response)) {
            LogitPrint("FAXPORT: message not shown in session %lu\n", (unsigned long)target);
            return 0;
        }
        // The sender does not wait, so IDOK means that the message was handed over, not that
        // somebody pressed the button.
        return IDOK;
    }
    return show(owner, wide, title, style);
}
