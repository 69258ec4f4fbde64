// Operating-system layer on Windows: locks and events, the system services
// used by the log writer and the assertion, and the registry,
// loadable modules, resource strings and system information.
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "osys.h"
#include "arvex.h"

// ---- MUTEXSEM ---------------------------------------------------------------

MUTEXSEM::MUTEXSEM(int initiallyowned, const char *name, int silent)
    : hmux(NULL), GuiThreadId(0), Silent(silent) {
    // If a mutex of this name already exists in the system, CreateMutexA returns a handle to it
    // and ignores the ownership request, so initiallyowned does not prove that the creating thread
    // owns it.
    hmux = CreateMutexA(NULL, initiallyowned ? TRUE : FALSE, name);
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::MUTEXSEM created %p, name= %s\n", hmux, name ? name : "<NULL>");
    ARVASSERT(this->hmux);
}

// Closing the handle does not release ownership: a thread that still holds the mutex must call
// Release first. The member is cleared before the close, and the local copy supplies the value for
// the assertion.
MUTEXSEM::~MUTEXSEM() {
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::MUTEXSEM delete %p\n", hmux);
    HANDLE h = (HANDLE)hmux;
    hmux = NULL;
    if (h) {
        BOOL ok = CloseHandle(h);
        ARVASSERTINFO(ok, "handle= %p", (void *)h);
    }
}

// Waits that dispatch window messages are provided by the windowing framework;
// until a window module registers its wait, a plain wait is used.
typedef DWORD (*WINWAITFN)(HANDLE h, int milliseconds);
// Shared by MUTEXSEM::WinObtain and EVENTSEM::WinWait through WaitDispatching; NULL selects the
// plain wait.
static WINWAITFN pfnWinWait = NULL;

void OsysSetWindowWait(WINWAITFN fn) { pfnWinWait = fn; }

// A registered function receives milliseconds unconverted, so it has to treat negative values as
// "no limit" itself. It must also answer with the codes of WaitForSingleObject, because the
// callers compare the result with WAIT_OBJECT_0 and WAIT_ABANDONED.
static DWORD WaitDispatching(HANDLE h, int milliseconds) {
    if (pfnWinWait)
        return pfnWinWait(h, milliseconds);
    return WaitForSingleObject(h, milliseconds < 0 ? INFINITE : (DWORD)milliseconds);
}

// Returns 1 when the caller now owns the mutex, 0 on timeout or failure. The owner may obtain it
// again without blocking, but each successful Obtain needs its own Release. The thread whose id is
// in GuiThreadId is sent to WinObtain; with 0 there, no thread is.
int MUTEXSEM::Obtain(int milliseconds) {
    if (GuiThreadId != 0 && GuiThreadId == ::GetCurrentThreadId())
        return WinObtain(milliseconds);
    // Preset to the failure code so that a missing handle reaches the assertion below. A timeout
    // of 500 waits at most half a second, 0 just polls, and -1 waits without limit.
    DWORD rc = WAIT_FAILED;
    if (hmux)
        rc = WaitForSingleObject((HANDLE)hmux, milliseconds < 0 ? INFINITE : (DWORD)milliseconds);
    ARVASSERT(rc!=WAIT_FAILED);
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::Obtain %p rc= %d\n", hmux, (int)rc);
    // An abandoned mutex (its owner ended without releasing it) now belongs to
    // the caller: treated as obtained.
    return (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) ? 1 : 0;
}

// Unlike Obtain, a missing handle or a failed wait yields 0 here without an assertion.
int MUTEXSEM::WinObtain(int milliseconds) {
    if (!hmux)
        return 0;
    DWORD rc = WaitDispatching((HANDLE)hmux, milliseconds);
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::WinObtain %p rc= %d\n", hmux, (int)rc);
    return (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) ? 1 : 0;
}

// ReleaseMutex succeeds just for the owning thread; a call from another thread, or without a
// matching Obtain, ends in the assertion.
void MUTEXSEM::Release() {
    BOOL ok = hmux ? ReleaseMutex((HANDLE)hmux) : FALSE;
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::Release %p rc= %d\n", hmux, (int)ok);
    ARVASSERTINFO(ok, "handle= %p", hmux);
}

// ---- EVENTSEM ---------------------------------------------------------------

EVENTSEM::EVENTSEM(int initiallyset) : hev(NULL) {
    // The second argument makes this a manual-reset event: after Set it stays signalled and lets
    // all waiters through until Reset is called. A successful Wait does not consume the signal.
    hev = CreateEventA(NULL, TRUE, initiallyset ? TRUE : FALSE, NULL);
    LogitLevel(7, "EVENTSEM::EVENTSEM created %p\n", hev);
    ARVASSERT(this->hev);
}

EVENTSEM::~EVENTSEM() {
    HANDLE h = (HANDLE)hev;
    hev = NULL;
    // A missing handle counts as a failed close and is asserted, whereas the MUTEXSEM destructor
    // passes over it.
    BOOL ok = h ? CloseHandle(h) : FALSE;
    LogitLevel(12, "EVENTSEM::~EVENTSEM deleted %p, ok= %d\n", (void *)h, (int)ok);
    ARVASSERTINFO(ok, "handle= %p", (void *)h);
}

void EVENTSEM::Set() {
    LogitLevel(12, "EVENTSEM::Set %p\n", hev);
    BOOL ok = hev ? SetEvent((HANDLE)hev) : FALSE;
    ARVASSERTINFO(ok, "handle= %p", hev);
}

void EVENTSEM::Reset() {
    LogitLevel(12, "EVENTSEM::Reset %p\n", hev);
    BOOL ok = hev ? ResetEvent((HANDLE)hev) : FALSE;
    ARVASSERTINFO(ok, "handle= %p", hev);
}

// Returns 1 when the event is signalled. Timeout and failure both give 0; the assertion and the
// logged rc tell them apart.
int EVENTSEM::Wait(int milliseconds) {
    DWORD rc = WAIT_FAILED;
    if (hev)
        rc = WaitForSingleObject((HANDLE)hev, milliseconds < 0 ? INFINITE : (DWORD)milliseconds);
    LogitLevel(12, "EVENTSEM::Wait %p rc=%d\n", hev, (int)rc);
    ARVASSERTINFO(rc!=WAIT_FAILED, "handle= %p", hev);
    return rc == WAIT_OBJECT_0 ? 1 : 0;
}

int EVENTSEM::WinWait(int milliseconds) {
    // The plain Wait is used here for its assertion on a missing handle; it returns 0 at once, as
    // there is nothing to wait for.
    if (!hev)
        return Wait(milliseconds);
    DWORD rc = WaitDispatching((HANDLE)hev, milliseconds);
    LogitLevel(12, "EVENTSEM::Wait %p rc=%d\n", hev, (int)rc);
    return rc == WAIT_OBJECT_0 ? 1 : 0;
}

// ---- CRITSECT ---------------------------------------------------------------

CRITSECT::CRITSECT() : pCritSect(NULL) {
    // An initialized CRITICAL_SECTION must not be moved or copied, so it lives in its own heap
    // block whose address stays fixed until the destructor runs.
    CRITICAL_SECTION *cs = (CRITICAL_SECTION *)malloc(sizeof(CRITICAL_SECTION));
    if (cs)
        InitializeCriticalSection(cs);
    pCritSect = cs;
    ARVASSERT(this->pCritSect);
}

// No thread may be inside the section or waiting for it at this point, because
// DeleteCriticalSection releases what they depend on.
CRITSECT::~CRITSECT() {
    CRITICAL_SECTION *cs = (CRITICAL_SECTION *)pCritSect;
    pCritSect = NULL;
    if (cs) {
        DeleteCriticalSection(cs);
        free(cs);
    }
}

// The same thread may enter repeatedly; it must call Leave once for each Enter before another
// thread gets in.
void CRITSECT::Enter() {
    if (pCritSect)
        EnterCriticalSection((CRITICAL_SECTION *)pCritSect);
}

void CRITSECT::Leave() {
    if (pCritSect)
        LeaveCriticalSection((CRITICAL_SECTION *)pCritSect);
}

// ---- RAISETHREADPRIORITY ----------------------------------------------------

RAISETHREADPRIORITY::RAISETHREADPRIORITY(int newpriority, int restorepriority)
    : thread(GetCurrentThread()), origclass(restorepriority), RaiseOk(0) {
    // -1 asks for the thread's present priority to be restored later. It has to be read before
    // SetPriority below, or the new priority would be saved as the original. Since -1 is also
    // THREAD_PRIORITY_BELOW_NORMAL, that level cannot be requested explicitly as the one to
    // restore.
    if (origclass == -1)
        origclass = ::GetThreadPriority((HANDLE)thread);
    LogitLevel(1, "RAISETHREADPRIORITY::RAISETHREADPRIORITY prio= %d\n", newpriority);
    RaiseOk = SetPriority(newpriority);
    LogitPrint("RAISETHREADPRIORITY::RAISETHREADPRIORITY done, ok= %d, origclass= %d\n", RaiseOk, origclass);
}

// The stored handle is the pseudo handle from GetCurrentThread, which means whichever thread uses
// it. The object must therefore be destroyed on the thread that created it, or another thread's
// priority is set.
RAISETHREADPRIORITY::~RAISETHREADPRIORITY() {
    LogitLevel(1, "RAISETHREADPRIORITY::~RAISETHREADPRIORITY (RaiseOk=%d)\n", RaiseOk);
    int rc = 0;
    // When the constructor could not change the priority there is nothing to undo, and rc stays 0
    // in the log.
    if (RaiseOk)
        rc = ::SetThreadPriority((HANDLE)thread, origclass) ? 1 : 0;
    LogitLevel(1, "RAISETHREADPRIORITY::~RAISETHREADPRIORITY done (rc= %d)\n", rc);
}

// May be called again during the object's life: origclass and RaiseOk stay as the constructor left
// them, so the destructor still returns to the original priority.
int RAISETHREADPRIORITY::SetPriority(int priority) {
    LogitLevel(1, "RAISETHREADPRIORITY::SetPriority called, prio= %d\n", priority);
    return ::SetThreadPriority((HANDLE)thread, priority) ? 1 : 0;
}

// ---- OSYS -------------------------------------------------------------------

unsigned long OSYS::GetCurrentThreadId() { return ::GetCurrentThreadId(); }
// The leading :: in these wrappers selects the Win32 function; without it the name would resolve
// to the member itself and recurse endlessly.
unsigned long OSYS::GetCurrentProcessId() { return ::GetCurrentProcessId(); }

// Ticks divided by ticks per second: 25,000,000 ticks at 10,000,000 per second give 2.5. The
// starting point is arbitrary, so use differences between two calls.
double OSYS::GetPerformanceSeconds() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return (double)c.QuadPart / (double)f.QuadPart;
}

unsigned long OSYS::GetLastError() { return ::GetLastError(); }
void OSYS::SetLastError(unsigned long code) { ::SetLastError(code); }

// Returns the length of the text left in buffer. Code 0, an unknown code or a text that does not
// fit gives 0 and an empty string; a size of 0 or less leaves the buffer untouched. "Access is
// denied." arrives with CR LF as 19 characters and is returned as 17.
int OSYS::GetErrorText(unsigned long code, char *buffer, int size) {
    if (size <= 0)
        return 0;
    buffer[0] = 0;
    if (code == 0)
        return 0;
    // No argument list is passed, so inserts such as %1 must be left in the text; without
    // FORMAT_MESSAGE_IGNORE_INSERTS they would be looked up in a list that does not exist.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                             0, buffer, (DWORD)size, NULL);
    if (n == 0) {
        buffer[0] = 0;
        return 0;
    }
    // The system texts end with a line break.
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' '))
        buffer[--n] = 0;
    return (int)n;
}

void OSYS::GetLocalTime(OSYSTIME *t) {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    t->Year = st.wYear;
    t->Month = st.wMonth;
    t->Day = st.wDay;
    t->Hour = st.wHour;
    t->Minute = st.wMinute;
    t->Second = st.wSecond;
    t->Milliseconds = st.wMilliseconds;
}

// The buffer needs room for at least one character, since it is cleared before size is looked at.
void OSYS::GetTimeString(char *buffer, int size) {
    buffer[0] = 0;
    // With no time and no format given, the current time is written in the user's regional style.
    // If that fails, for instance because the buffer is too small, a fixed 24-hour form such as
    // 09:05:07 is used, cut to fit.
    if (GetTimeFormatA(LOCALE_USER_DEFAULT, 0, NULL, NULL, buffer, size) == 0) {
        OSYSTIME t;
        GetLocalTime(&t);
        snprintf(buffer, (size_t)size, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
    }
}

// The cast to an unsigned type turns -1 into INFINITE, so a negative value does not mean "no
// wait".
void OSYS::Sleep(int milliseconds) { ::Sleep((DWORD)milliseconds); }
// This is a pseudo handle: it needs no closing, and passed to another thread it means that other
// thread.
void *OSYS::GetCurrentThreadHandle() { return GetCurrentThread(); }
int OSYS::GetThreadPriority() { return ::GetThreadPriority(GetCurrentThread()); }
int OSYS::SetThreadPriority(void *thread, int priority) {
    return ::SetThreadPriority((HANDLE)thread, priority) ? 1 : 0;
}

int OSYS::GetProgramPath(char *buffer, int size) {
    DWORD n = GetModuleFileNameA(NULL, buffer, (DWORD)size);
    // A path that does not fit makes the call return the buffer size, so the length is cut to
    // leave room for the terminator: with size 260 it becomes 259. On failure n is 0 and the
    // result is an empty string. The size must be at least 1.
    if (n >= (DWORD)size)
        n = (DWORD)size - 1;
    buffer[n] = 0;
    return (int)n;
}

// Returns 0 and leaves both outputs untouched when the attributes cannot be read.
int OSYS::GetFileSizeTime(const char *path, unsigned long *size, OSYSTIME *modified) {
    WIN32_FILE_ATTRIBUTE_DATA fad;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &fad))
        return 0;
    *size = fad.nFileSizeLow;
    FILETIME local;
    SYSTEMTIME st;
    // The file system reports the write time in UTC. It is shifted to local time before being
    // split into fields, so that it matches what GetLocalTime delivers.
    FileTimeToLocalFileTime(&fad.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &st);
    modified->Year = st.wYear;
    modified->Month = st.wMonth;
    modified->Day = st.wDay;
    modified->Hour = st.wHour;
    modified->Minute = st.wMinute;
    modified->Second = st.wSecond;
    modified->Milliseconds = st.wMilliseconds;
    return 1;
}

// "C:\logs" and "a.txt" give "C:\logs\a.txt", and a folder already ending in a slash gets no
// second one. An absolute name, or a missing or empty folder, yields the name alone. A result
// longer than the buffer is cut.
void OSYS::JoinPath(const char *folder, const char *name, char *buffer, int size) {
    // A drive prefix counts as absolute, even in "C:a.txt". Testing name[0] before name[1] keeps
    // an empty name from being read past its terminator.
    int absolute = name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
    if (absolute || !folder || !folder[0]) {
        snprintf(buffer, (size_t)size, "%s", name);
        return;
    }
    // The folder is known to be non-empty here, so fl - 1 is a valid index.
    size_t fl = strlen(folder);
    const char *sep = (folder[fl - 1] == '\\' || folder[fl - 1] == '/') ? "" : "\\";
    snprintf(buffer, (size_t)size, "%s%s%s", folder, sep, name);
}

// With keep set, an existing file is continued, otherwise it is emptied; either way a missing one
// is created. With hard set, writes go through the system cache to the disk, which is slower but
// leaves less to lose in a crash. Other programs may read the file while it is open, but not open
// it for writing.
LOGHANDLE OSYS::LogOpenFile(const char *name, int keep, int hard) {
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, NULL, keep ? OPEN_ALWAYS : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | (hard ? FILE_FLAG_WRITE_THROUGH : 0), NULL);
    // CreateFileA signals failure with INVALID_HANDLE_VALUE, not NULL. It is mapped to NULL
    // because that is what LogWriteBytes and LogClose test for.
    if (h == INVALID_HANDLE_VALUE)
        return NULL;
    // OPEN_ALWAYS starts at offset 0, so without this move new lines would overwrite the oldest
    // ones.
    if (keep)
        SetFilePointer(h, 0, NULL, FILE_END);
    return h;
}

LOGHANDLE OSYS::LogOpenStdErr() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return (h == INVALID_HANDLE_VALUE) ? NULL : h;
}

LOGHANDLE OSYS::LogOpenConsole() {
    // Has to come before GetStdHandle, since a new console also sets up the standard handles. If
    // the process already has a console the call fails without harm and the present output handle
    // is used.
    AllocConsole();
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    return (h == INVALID_HANDLE_VALUE) ? NULL : h;
}

void OSYS::LogWriteBytes(LOGHANDLE h, const char *bytes, int len) {
    // WriteFile demands a place for the count when no OVERLAPPED structure is given, even though
    // the count is not used.
    DWORD written;
    if (h)
        WriteFile((HANDLE)h, bytes, (DWORD)len, &written, NULL);
}

void OSYS::LogClose(LOGHANDLE h) {
    if (h)
        CloseHandle((HANDLE)h);
}

void OSYS::DebugOutput(const char *text) { OutputDebugStringA(text); }

// The file is opened and closed within each call, so no handle stays open between calls. The
// result 1 tells that the file could be opened.
int OSYS::AppendToFile(const char *name, const char *text) {
    FILE *f = fopen(name, "a"); // text mode: CR LF line ends
    if (!f)
        return 0;
    fputs(text, f);
    fclose(f);
    return 1;
}

// Blocks the calling thread until the user answers. Yes gives 1; No, or a box that could not be
// shown, gives 0.
int OSYS::AssertBox(const char *text, const char *title) {
    return MessageBoxA(NULL, text, title, MB_ICONERROR | MB_YESNO | MB_SETFOREGROUND) == IDYES ? 1 : 0;
}

void OSYS::Beep(int hz, int milliseconds) { ::Beep((DWORD)hz, (DWORD)milliseconds); }
void OSYS::ExitProcess(int code) { ::ExitProcess((UINT)code); }

const char *OSYS::GetEnv(const char *name, char *buffer, int size) {
    DWORD n = GetEnvironmentVariableA(name, buffer, (DWORD)size);
    // A length of 0 can mean either a missing or an empty variable, so the last error decides;
    // NULL is returned just for the missing one.
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return NULL;
    if (n >= (DWORD)size)
        buffer[size - 1] = 0;
    return buffer;
}

// ---- Windows version ---------------------------------------------

int OSYS::GetWindowsVersion() {
    // The codes rise with the system generation, so callers can compare them; GetSystemPath uses
    // >= 1 for the NT family. -1 means the version could not be read.
    OSVERSIONINFOA vi;
    memset(&vi, 0, sizeof(vi));
    // GetVersionExA recognizes the structure by this size and fails if it is not set beforehand.
    vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL ok = GetVersionExA(&vi);
#pragma GCC diagnostic pop
    if (!ok)
        return -1;
    if (vi.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 0;
    if (vi.dwMajorVersion < 5)
        return 1;
    // Version 5.0 gives 2, 5.1 gives 3, and any other 5.x, such as 5.2, gives 4.
    if (vi.dwMajorVersion == 5) {
        if (vi.dwMinorVersion == 0)
            return 2;
        if (vi.dwMinorVersion == 1)
            return 3;
        return 4;
    }
    // Major version 6 and everything above it share this code.
    return 5;
}

// The returned texts are literals and must not be freed. The failure code -1 falls to the default.
const char *OSYS::GetWindowsVersionName(int code) {
    switch (code) {
    case 0: return "Windows 95/98";
    case 1: return "Windows NT4";
    case 2: return "Windows 2000";
    case 3: return "Windows XP";
    case 4: return "Windows 2003 family";
    case 5: return "Windows Vista";
    default: return "<unknown>";
    }
}

const char *OSYS::GetWindowsVersionName() { return GetWindowsVersionName(GetWindowsVersion()); }

// ---- resource strings and system names -----------------------------

STRING &OSYS::GetStringFromResource(STRING &out, int id, void *module) {
    // This special value stands for the application's resource module, which is looked up at each
    // call; any other value is used as the module handle itself.
    if (module == OSYS_RESOURCEMODULE)
        module = ARVEXAPP::GetResourceModule();
    char buffer[1024];
    int n = LoadStringA((HINSTANCE)module, (UINT)id, buffer, (int)sizeof(buffer)); // at most 1023 characters
    if (n <= 0) {
        // The leading "<" matters: the REGISTRY constructor refuses an app name that starts with
        // it, so a failed lookup does not turn into a key.
        out.Make(9, "<STR-ERR>");
    } else {
        if (n > (int)sizeof(buffer) - 1)
            n = (int)sizeof(buffer) - 1;
        out.Make(n, buffer);
    }
    out.CodePage = UNICODE_CPSYSTEM;
    LogitLevel(12, "OSYS::GetStringFromResource %d returns %s\n", id, out.Buffer);
    return out;
}

STRING OSYS::GetComputerName() {
    char buffer[256];
    DWORD n = sizeof(buffer);
    // On input n is the buffer size, on success the length without the terminator, which is why it
    // can serve as the index for the closing zero.
    if (!::GetComputerNameA(buffer, &n))
        return STRING("<N/A>");
    if (n > sizeof(buffer) - 1)
        n = sizeof(buffer) - 1;
    buffer[n] = 0;
    return STRING(buffer, UNICODE_CPSYSTEM);
}

STRING OSYS::GetUserName() {
    char buffer[257]; // UNLEN + 1
    DWORD n = sizeof(buffer);
    if (!::GetUserNameA(buffer, &n))
        return STRING("");
    // GetUserNameA counts the terminator in n, unlike GetComputerNameA, so n is not used as an
    // index; the last byte is closed instead.
    buffer[sizeof(buffer) - 1] = 0;
    return STRING(buffer, UNICODE_CPSYSTEM);
}

// ---- special folders ------------------------------------------------

STRING &GetSystemPath(STRING &out, int type) {
    static const char shellfolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    // These defaults fit the per-user folders; the cases below change just what differs. Type 2 is
    // the one that also replaces the key.
    HKEY root = HKEY_CURRENT_USER;
    const char *key = shellfolders;
    const char *value = NULL;
    switch (type) {
    case 0: value = "Programs"; break;
    case 1: value = "Startup"; break;
    case 2:
        root = HKEY_LOCAL_MACHINE;
        key = "Software\\Microsoft\\Windows\\CurrentVersion";
        value = "ProgramFilesDir";
        break;
    case 5: value = "AppData"; break;
    case 6: case 14: case 18: case 19: value = "Personal"; break;
    case 7: value = "My Pictures"; break;
    case 8: value = "Desktop"; break;
    case 9: value = "SendTo"; break;
    case 10: root = HKEY_LOCAL_MACHINE; value = "Common Programs"; break;
    case 11: root = HKEY_LOCAL_MACHINE; value = "Common Startup"; break;
    case 12:
        root = HKEY_LOCAL_MACHINE;
        // Code 0 and the failure code -1 both select "Common AppData".
        value = OSYS::GetWindowsVersion() >= 1 ? "Common Documents" : "Common AppData";
        break;
    case 13: root = HKEY_LOCAL_MACHINE; value = "Common AppData"; break;
    default: ARVASSERT(FALSE); break;
    }
    // Emptied before any return, so the caller finds no leftover text after a failure.
    out.Make(0, "");
    out.CodePage = UNICODE_CPSYSTEM;
    // Without a value name only the key's default value could be read: an
    // invalid type ends here with the empty text.
    if (!value)
        return out;

    char data[1024];
    // At most 1023 bytes are read, so the index size used for the terminator below stays inside
    // the 1024-byte array.
    int size = (int)sizeof(data) - 1; // room for a terminator behind unterminated data
    // Preset so that a key that did not open and a value that could not be read both end in the
    // assertion below.
    long rc = ERROR_FILE_NOT_FOUND;
    {
        // The inner block closes the key as soon as the value has been copied.
        REGISTRY reg(root, key, NULL, REGISTRY_READ);
        if (reg.hKey && reg.ReadBinary(value, data, &size))
            rc = ERROR_SUCCESS;
    }
    if (rc == ERROR_SUCCESS) {
        data[size] = 0;
        char expanded[1024];
        // Replaces parts such as %USERPROFILE%. The returned count includes the terminator, so
        // 1024 still fits, while a larger number means the text was cut and is rejected.
        DWORD n = ExpandEnvironmentStringsA(data, expanded, sizeof(expanded));
        if (n == 0 || n > sizeof(expanded))
            rc = ERROR_INSUFFICIENT_BUFFER;
        else
            out.Append(expanded);
    }
    if (rc != ERROR_SUCCESS) {
        ARVASSERTINFO(rc==ERROR_SUCCESS, "GetSystemPath %d", type);
        return out;
    }
    // Callers can append a file name directly to the result. An empty text stays empty, because a
    // lone backslash would mean the root of the drive. The length test keeps the result within
    // 1023 characters.
    if (out.StrLen > 0 && out.StrLen < 1023 && out.Buffer[out.StrLen - 1] != '\\')
        out.Append("\\");
    return out;
}

// ---- REGISTRY ---------------------------------------------------------

namespace {
// Texts in log lines: a missing one shows as "<NULL>".
const char *LogText(const char *text) { return text ? text : "<NULL>"; }
} // namespace

REGISTRY::REGISTRY(const char *app, const char *basekey, int user) : hKey(NULL), hRoot(NULL) {
    HKEY root;
    if (user == REGISTRY_LOCALMACHINE)
        root = HKEY_LOCAL_MACHINE;
    else if (user == REGISTRY_CURRENTUSER)
        root = HKEY_CURRENT_USER;
    else
        root = (HKEY)(LONG_PTR)user; // predefined keys are sign-extended 32-bit values
    int ok = 1;
    // A null app is allowed and opens basekey itself.
    if (app) {
        ARVASSERT(app[0]!='<');
        // "<" marks a missing resource string: no key is created under that name.
        if (app[0] == '<')
            ok = 0;
    }
    if (ok)
        ok = Open(root, basekey, app, REGISTRY_CREATE);
    if (!ok)
        LogitPrint("REGISTRY::Constructor failed for app=%s, basekey=%s, user=%d\n", LogText(app), LogText(basekey),
                   user);
}

REGISTRY::REGISTRY(void *root, const char *basekey, const char *app, int mode) : hKey(NULL), hRoot(NULL) {
    // The result is not passed on; the caller tests hKey, as GetSystemPath does.
    Open(root, basekey, app, mode);
}

REGISTRY::~REGISTRY() {
    Close();
    KeyPath.Free();
}

// Joins with exactly one backslash at the seam: "Software\A" and "\B\" give "Software\A\B". An
// empty app yields basekey without trailing backslashes, while a null app returns basekey
// unchanged.
STRING REGISTRY::MakeKeyPath(const char *basekey, const char *app) {
    STRING path(basekey ? basekey : "");
    if (!app)
        return path;
    if (path.StrLen > 0 && path.Buffer[path.StrLen - 1] != '\\')
        path.Append("\\");
    while (*app == '\\')
        app++;
    path.Append(app);
    while (path.StrLen > 0 && path.Buffer[path.StrLen - 1] == '\\')
        path.Truncate(path.StrLen - 1);
    return path;
}

// Drops the previous key first, so after a failure hKey is NULL. hRoot and KeyPath then still
// describe the last key that was opened; they apply to the present state just while hKey is set.
int REGISTRY::Open(void *root, const char *basekey, const char *app, int mode) {
    Close();
    STRING path = MakeKeyPath(basekey, app);
    HKEY key = NULL;
    LONG rc;
    switch (mode) {
    case REGISTRY_READ:
        rc = RegOpenKeyExA((HKEY)root, path.Buffer, 0, KEY_READ, &key);
        break;
    case REGISTRY_WRITE:
        // KEY_WRITE does not include the right to query values, so Read and ReadBinary fail on a
        // key opened in this mode.
        rc = RegOpenKeyExA((HKEY)root, path.Buffer, 0, KEY_WRITE, &key);
        break;
    case REGISTRY_CREATE: {
        DWORD disposition;
        // Opens the key if it exists and otherwise creates it along with missing parents. Full
        // access allows both reading and writing, but also makes the call fail where the user
        // lacks those rights.
        rc = RegCreateKeyExA((HKEY)root, path.Buffer, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key,
                             &disposition);
        break;
    }
    default:
        ARVASSERT(FALSE);
        return 0;
    }
    if (rc != ERROR_SUCCESS) {
        LogitLevel(2, "REGISTRY::Open %s mode=%d, error=%d\n", path.Buffer, mode, (int)rc);
        return 0;
    }
    hKey = key;
    hRoot = root;
    KeyPath = path;
    return 1;
}

// Opens the key for a moment with the rights asked for and creates nothing. A key that exists but
// denies those rights is therefore reported as 0. An open key of this object is not affected.
int REGISTRY::KeyExists(void *root, const char *basekey, const char *app, int mode) {
    STRING path = MakeKeyPath(basekey, app);
    HKEY key = NULL;
    LONG rc = RegOpenKeyExA((HKEY)root, path.Buffer, 0, mode == REGISTRY_READ ? KEY_READ : KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS)
        return 0;
    RegCloseKey(key);
    return 1;
}

int REGISTRY::Write(const char *name, const char *text) {
    text = CheckNullText(text, "REGISTRY::Write");
    if (!text)
        text = "";
    // The read, write and delete methods start from this code, so calling them without an open key
    // returns 0 and logs the reason.
    LONG rc = ERROR_INVALID_HANDLE;
    if (hKey)
        rc = RegSetValueExA((HKEY)hKey, name, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text));
    LogitLevel(2, "REGISTRY::Write String value= %s; data=%s, error=%08x\n", LogText(name), text,
               (unsigned int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int REGISTRY::WriteBinary(const char *name, const void *data, int length) {
    LONG rc = ERROR_INVALID_HANDLE;
    // Null data is accepted with length 0, which stores an empty value.
    if (length < 0 || (!data && length > 0))
        rc = ERROR_INVALID_PARAMETER;
    else if (hKey)
        rc = RegSetValueExA((HKEY)hKey, name, 0, REG_BINARY, (const BYTE *)data, (DWORD)length);
    LogitLevel(2, "REGISTRY::Write binary value= %s, error=%08x\n", LogText(name), (unsigned int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int REGISTRY::Read(const char *name, STRING &out) {
    LONG rc = ERROR_INVALID_HANDLE;
    if (hKey) {
        // First read with 2048 bytes; a larger value is read again with a
        // buffer of its size (again when it grew in between).
        DWORD size = 2048;
        // For a value of 5000 bytes, the first query with 2048 reports ERROR_MORE_DATA and 5000;
        // the second round enlarges the buffer and succeeds. After eight rounds without success
        // the error remains and the method returns 0.
        DWORD type = REG_NONE;
        BYTE *data = NULL;
        for (int attempt = 0; attempt < 8; attempt++) {
            // The result goes into its own variable because a failed realloc leaves the old block
            // valid; data must still point to it for the free below.
            BYTE *grown = (BYTE *)realloc(data, size + 1);
            if (!grown) {
                rc = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            data = grown;
            DWORD got = size;
            rc = RegQueryValueExA((HKEY)hKey, name, NULL, &type, data, &got);
            if (rc == ERROR_MORE_DATA) {
                // If the reported size is no larger than the buffer, doubling it still makes
                // progress, for instance from 2048 to 4096.
                size = got > size ? got : size * 2;
                continue;
            }
            size = got;
            break;
        }
        if (rc == ERROR_SUCCESS) {
            int len = (int)size;
            // REG_SZ data may be stored with or without terminators, so trailing zeros are
            // removed: "abc" stored as 4 bytes gives length 3. The loop stops at one byte. Other
            // types keep every byte.
            if (type == REG_SZ)
                while (len > 1 && data[len - 1] == 0)
                    len--;
            // Reached just on success, so after a failure out still holds its former content.
            out.Make(len, data);
        }
        free(data);
    }
    LogitLevel(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", LogText(name), rc == ERROR_SUCCESS ? 1 : 0,
               (int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int REGISTRY::ReadString(const char *name, STRING &out) { return Read(name, out); }

// On entry *size is the capacity of buffer, on return the number of bytes read. Any failure,
// including a value that does not fit, sets it to 0.
int REGISTRY::ReadBinary(const char *name, void *buffer, int *size) {
    LONG rc = ERROR_INVALID_HANDLE;
    int given = (size && *size > 0) ? *size : 0;
    if (!buffer || !size)
        rc = ERROR_INVALID_PARAMETER;
    else if (hKey) {
        DWORD got = (DWORD)given;
        rc = RegQueryValueExA((HKEY)hKey, name, NULL, NULL, (BYTE *)buffer, &got);
        if (rc == ERROR_SUCCESS) {
            *size = (int)got;
            // A terminator is added when there is room for it. Data that fills the buffer exactly
            // gets none, which is why GetSystemPath holds back one byte and terminates the text
            // itself.
            if ((int)got < given)
                ((char *)buffer)[got] = 0;
        }
    }
    if (rc != ERROR_SUCCESS && size)
        *size = 0;
    LogitLevel(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", LogText(name), rc == ERROR_SUCCESS ? 1 : 0,
               (int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

// Deleting a value that does not exist also returns 0.
int REGISTRY::DeleteValue(const char *name) {
    LONG rc = ERROR_INVALID_HANDLE;
    if (hKey)
        rc = RegDeleteValueA((HKEY)hKey, name);
    LogitLevel(2, "REGISTRY::delete value= %s, error=%d\n", LogText(name), (int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

// May be called repeatedly: clearing hKey keeps the handle from being closed twice by Open and the
// destructor.
void REGISTRY::Close() {
    if (hKey)
        RegCloseKey((HKEY)hKey);
    hKey = NULL;
}

// ---- DLLINTERFACE --------------------------------------------------

namespace {
// Longer names are cut to 127 characters, and a null name becomes an empty string.
void CopyName(char *to, const char *from) { // to holds 128 bytes
    if (!from)
        from = "";
    size_t n = strlen(from);
    if (n > 127)
        n = 127;
    memcpy(to, from, n);
    to[n] = 0;
}
} // namespace

DLLINTERFACE::DLLINTERFACE(const char *dllname, const char *functionname, int quiet)
    : hdll(NULL), Quiet(quiet), DefaultFunction(NULL) {
    // Both names must be valid strings before Load runs, because it starts with Unload, which logs
    // DllName.
    FunctionName[0] = 0;
    DllName[0] = 0;
    LogitPrint("DLLINTERFACE::DLLINTERFACE dllname= %s\n", LogText(dllname));
    if (dllname)
        Load(dllname, functionname);
    LogitPrint("DLLINTERFACE::DLLINTERFACE done, hdll= %p\n", hdll);
}

DLLINTERFACE::~DLLINTERFACE() {
    LogitPrint("DLLINTERFACE::~DLLINTERFACE this->DllName= %s\n", DllName);
    Unload();
    LogitPrint("DLLINTERFACE::~DLLINTERFACE\n");
}

// Returns 1 when the library is loaded and, if a function was named, that function was found. If
// just the function is missing, the result is 0 but the library stays loaded and GetFunction can
// still be used for other names.
int DLLINTERFACE::Load(const char *dllname, const char *functionname) {
    LogitPrint("DLLINTERFACE::Load %s %s\n", LogText(dllname), LogText(functionname));
    Unload();
    // The stored names serve for display; loading and lookup use the caller's full strings, so
    // cutting them to 127 characters does no harm there.
    CopyName(DllName, dllname);
    CopyName(FunctionName, functionname);
    if (dllname)
        hdll = LoadLibraryA(dllname);
    int ok = hdll != NULL;
    if (hdll && functionname) {
        DefaultFunction = (void *)GetProcAddress((HMODULE)hdll, functionname);
        ok = DefaultFunction != NULL;
    }
    LogitPrint("DLLINTERFACE::Load returns %d\n", ok);
    return ok;
}

// A null name returns the function found by Load. Pointers obtained here are valid only while the
// library stays loaded, so they must not be called after Unload, a further Load or the destructor.
void *DLLINTERFACE::GetFunction(const char *functionname) {
    const char *shown = functionname ? functionname : FunctionName;
    if (!Quiet)
        LogitPrint("DLLINTERFACE::GetFunction %s from %s\n", shown, DllName);
    void *fn = NULL;
    if (!functionname)
        fn = DefaultFunction;
    else if (hdll)
        fn = (void *)GetProcAddress((HMODULE)hdll, functionname);
    if (!Quiet)
        LogitPrint("DLLINTERFACE::GetFunction %s for %p returns %p\n", shown, hdll, fn);
    return fn;
}

// DllName is kept, so later log lines still show which library was meant. Without a loaded library
// the call merely clears the function name and pointer.
void DLLINTERFACE::Unload() {
    LogitPrint("DLLINTERFACE::Unload this->DllName= %s\n", DllName);
    FunctionName[0] = 0;
    DefaultFunction = NULL;
    if (hdll) {
        LogitPrint("DLLINTERFACE::Unload free library %p (%s)\n", hdll, DllName);
        FreeLibrary((HMODULE)hdll);
        hdll = NULL;
    }
    LogitPrint("DLLINTERFACE::Unload done\n");
}

// ---- NULLDACL ------------------------------------------------------------

static_assert(sizeof(OSYSSECURITYATTRIBUTES) == sizeof(SECURITY_ATTRIBUTES), "layout of SECURITY_ATTRIBUTES");
// Attributes is filled through the OSYS type but has to be readable as a Windows
// SECURITY_ATTRIBUTES, so a difference in size or offsets stops the build.
static_assert(offsetof(OSYSSECURITYATTRIBUTES, lpSecurityDescriptor) ==
                  offsetof(SECURITY_ATTRIBUTES, lpSecurityDescriptor),
              "layout of SECURITY_ATTRIBUTES");
static_assert(offsetof(OSYSSECURITYATTRIBUTES, bInheritHandle) == offsetof(SECURITY_ATTRIBUTES, bInheritHandle),
              "layout of SECURITY_ATTRIBUTES");

// Each step runs only if the one before it succeeded, and Success becomes 1 after the last. The
// access list is set as present but null, which grants full access to everyone; an empty list
// would grant it to nobody.
NULLDACL::NULLDACL() : Descriptor(NULL), Success(0) {
    LogitLevel(2, "NULLDACL::NULLDACL\n");
    memset(&Attributes, 0, sizeof(Attributes));
    // SECURITY_DESCRIPTOR_MIN_LENGTH: 20 bytes on 32-bit Windows, 40 on 64-bit.
    Descriptor = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (!Descriptor) {
        ARVASSERTQUIET(FALSE, "NULLDACL::LocalAlloc() failed");
    } else if (!InitializeSecurityDescriptor((PSECURITY_DESCRIPTOR)Descriptor, SECURITY_DESCRIPTOR_REVISION)) {
        ARVASSERTQUIET(FALSE, "NULLDACL::InitializeSecurityDescriptor() failed");
    } else if (!SetSecurityDescriptorDacl((PSECURITY_DESCRIPTOR)Descriptor, TRUE, NULL, FALSE)) {
        ARVASSERTQUIET(FALSE, "NULLDACL::SetSecurityDescriptorDacl() failed");
    } else {
        Success = 1;
    }
    // Filled in after a failure as well, so Success has to be checked before Attributes is used.
    // The descriptor is referenced, not copied, and must outlive every use of Attributes. Handles
    // created with these attributes can be inherited by child processes.
    Attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
    Attributes.lpSecurityDescriptor = Descriptor;
    Attributes.bInheritHandle = TRUE;
    LogitLevel(2, "NULLDACL::NULLDACL created, success==%d\n", Success);
}

// Attributes still holds the old address after this, so no copy of it may be used once the object
// is gone.
NULLDACL::~NULLDACL() {
    if (Descriptor)
        LocalFree(Descriptor);
    Descriptor = NULL;
}
