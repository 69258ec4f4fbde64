// Operating-system layer on Windows: locks and events, and the system
// services used by the log writer and the assertion.
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "osys.h"
#include "arvex.h"

// ---- MUTEXSEM ---------------------------------------------------------------

MUTEXSEM::MUTEXSEM(int initiallyowned, const char *name, int silent)
    : hmux(NULL), GuiThreadId(0), Silent(silent) {
    hmux = CreateMutexA(NULL, initiallyowned ? TRUE : FALSE, name);
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::MUTEXSEM created %p, name= %s\n", hmux, name ? name : "<NULL>");
    ARVASSERT(this->hmux);
}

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
static WINWAITFN pfnWinWait = NULL;

void OsysSetWindowWait(WINWAITFN fn) { pfnWinWait = fn; }

static DWORD WaitDispatching(HANDLE h, int milliseconds) {
    if (pfnWinWait)
        return pfnWinWait(h, milliseconds);
    return WaitForSingleObject(h, milliseconds < 0 ? INFINITE : (DWORD)milliseconds);
}

int MUTEXSEM::Obtain(int milliseconds) {
    if (GuiThreadId != 0 && GuiThreadId == ::GetCurrentThreadId())
        return WinObtain(milliseconds);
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

int MUTEXSEM::WinObtain(int milliseconds) {
    if (!hmux)
        return 0;
    DWORD rc = WaitDispatching((HANDLE)hmux, milliseconds);
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::WinObtain %p rc= %d\n", hmux, (int)rc);
    return (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) ? 1 : 0;
}

void MUTEXSEM::Release() {
    BOOL ok = hmux ? ReleaseMutex((HANDLE)hmux) : FALSE;
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::Release %p rc= %d\n", hmux, (int)ok);
    ARVASSERTINFO(ok, "handle= %p", hmux);
}

// ---- EVENTSEM ---------------------------------------------------------------

EVENTSEM::EVENTSEM(int initiallyset) : hev(NULL) {
    hev = CreateEventA(NULL, TRUE, initiallyset ? TRUE : FALSE, NULL);
    LogitLevel(7, "EVENTSEM::EVENTSEM created %p\n", hev);
    ARVASSERT(this->hev);
}

EVENTSEM::~EVENTSEM() {
    HANDLE h = (HANDLE)hev;
    hev = NULL;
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

int EVENTSEM::Wait(int milliseconds) {
    DWORD rc = WAIT_FAILED;
    if (hev)
        rc = WaitForSingleObject((HANDLE)hev, milliseconds < 0 ? INFINITE : (DWORD)milliseconds);
    LogitLevel(12, "EVENTSEM::Wait %p rc=%d\n", hev, (int)rc);
    ARVASSERTINFO(rc!=WAIT_FAILED, "handle= %p", hev);
    return rc == WAIT_OBJECT_0 ? 1 : 0;
}

int EVENTSEM::WinWait(int milliseconds) {
    if (!hev)
        return Wait(milliseconds);
    DWORD rc = WaitDispatching((HANDLE)hev, milliseconds);
    LogitLevel(12, "EVENTSEM::Wait %p rc=%d\n", hev, (int)rc);
    return rc == WAIT_OBJECT_0 ? 1 : 0;
}

// ---- CRITSECT ---------------------------------------------------------------

CRITSECT::CRITSECT() : pCritSect(NULL) {
    CRITICAL_SECTION *cs = (CRITICAL_SECTION *)malloc(sizeof(CRITICAL_SECTION));
    if (cs)
        InitializeCriticalSection(cs);
    pCritSect = cs;
    ARVASSERT(this->pCritSect);
}

CRITSECT::~CRITSECT() {
    CRITICAL_SECTION *cs = (CRITICAL_SECTION *)pCritSect;
    pCritSect = NULL;
    if (cs) {
        DeleteCriticalSection(cs);
        free(cs);
    }
}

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
    if (origclass == -1)
        origclass = ::GetThreadPriority((HANDLE)thread);
    LogitLevel(1, "RAISETHREADPRIORITY::RAISETHREADPRIORITY prio= %d\n", newpriority);
    RaiseOk = SetPriority(newpriority);
    LogitPrint("RAISETHREADPRIORITY::RAISETHREADPRIORITY done, ok= %d, origclass= %d\n", RaiseOk, origclass);
}

RAISETHREADPRIORITY::~RAISETHREADPRIORITY() {
    LogitLevel(1, "RAISETHREADPRIORITY::~RAISETHREADPRIORITY (RaiseOk=%d)\n", RaiseOk);
    int rc = 0;
    if (RaiseOk)
        rc = ::SetThreadPriority((HANDLE)thread, origclass) ? 1 : 0;
    LogitLevel(1, "RAISETHREADPRIORITY::~RAISETHREADPRIORITY done (rc= %d)\n", rc);
}

int RAISETHREADPRIORITY::SetPriority(int priority) {
    LogitLevel(1, "RAISETHREADPRIORITY::SetPriority called, prio= %d\n", priority);
    return ::SetThreadPriority((HANDLE)thread, priority) ? 1 : 0;
}

// ---- OSYS -------------------------------------------------------------------

unsigned long OSYS::GetCurrentThreadId() { return ::GetCurrentThreadId(); }
unsigned long OSYS::GetCurrentProcessId() { return ::GetCurrentProcessId(); }

double OSYS::GetPerformanceSeconds() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return (double)c.QuadPart / (double)f.QuadPart;
}

unsigned long OSYS::GetLastError() { return ::GetLastError(); }
void OSYS::SetLastError(unsigned long code) { ::SetLastError(code); }

int OSYS::GetErrorText(unsigned long code, char *buffer, int size) {
    if (size <= 0)
        return 0;
    buffer[0] = 0;
    if (code == 0)
        return 0;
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

void OSYS::GetTimeString(char *buffer, int size) {
    buffer[0] = 0;
    if (GetTimeFormatA(LOCALE_USER_DEFAULT, 0, NULL, NULL, buffer, size) == 0) {
        OSYSTIME t;
        GetLocalTime(&t);
        snprintf(buffer, (size_t)size, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
    }
}

void OSYS::Sleep(int milliseconds) { ::Sleep((DWORD)milliseconds); }
void *OSYS::GetCurrentThreadHandle() { return GetCurrentThread(); }
int OSYS::GetThreadPriority() { return ::GetThreadPriority(GetCurrentThread()); }
int OSYS::SetThreadPriority(void *thread, int priority) {
    return ::SetThreadPriority((HANDLE)thread, priority) ? 1 : 0;
}

int OSYS::GetProgramPath(char *buffer, int size) {
    DWORD n = GetModuleFileNameA(NULL, buffer, (DWORD)size);
    if (n >= (DWORD)size)
        n = (DWORD)size - 1;
    buffer[n] = 0;
    return (int)n;
}

int OSYS::GetFileSizeTime(const char *path, unsigned long *size, OSYSTIME *modified) {
    WIN32_FILE_ATTRIBUTE_DATA fad;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &fad))
        return 0;
    *size = fad.nFileSizeLow;
    FILETIME local;
    SYSTEMTIME st;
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

int OSYS::GetWindowsVersionCode() {
    OSVERSIONINFOA vi;
    memset(&vi, 0, sizeof(vi));
    vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&vi))
        return 0;
#pragma GCC diagnostic pop
    if (vi.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 1;
    if (vi.dwMajorVersion >= 6)
        return 5;
    if (vi.dwMajorVersion == 5)
        return vi.dwMinorVersion >= 1 ? 4 : 3;
    return 2;
}

int OSYS::GetSystemPath(int type, char *buffer, int size) {
    char path[MAX_PATH];
    buffer[0] = 0;
    int csidl;
    switch (type) {
    case 6: case 14: case 18: case 19: csidl = CSIDL_PERSONAL; break;
    case 8: csidl = CSIDL_DESKTOPDIRECTORY; break;
    default: return 0;
    }
    if (SHGetFolderPathA(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, path) != S_OK)
        return 0;
    snprintf(buffer, (size_t)size, "%s", path);
    return (int)strlen(buffer);
}

void OSYS::JoinPath(const char *folder, const char *name, char *buffer, int size) {
    int absolute = name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
    if (absolute || !folder || !folder[0]) {
        snprintf(buffer, (size_t)size, "%s", name);
        return;
    }
    size_t fl = strlen(folder);
    const char *sep = (folder[fl - 1] == '\\' || folder[fl - 1] == '/') ? "" : "\\";
    snprintf(buffer, (size_t)size, "%s%s%s", folder, sep, name);
}

LOGHANDLE OSYS::LogOpenFile(const char *name, int keep, int hard) {
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, NULL, keep ? OPEN_ALWAYS : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | (hard ? FILE_FLAG_WRITE_THROUGH : 0), NULL);
    if (h == INVALID_HANDLE_VALUE)
        return NULL;
    if (keep)
        SetFilePointer(h, 0, NULL, FILE_END);
    return h;
}

LOGHANDLE OSYS::LogOpenStdErr() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return (h == INVALID_HANDLE_VALUE) ? NULL : h;
}

LOGHANDLE OSYS::LogOpenConsole() {
    AllocConsole();
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    return (h == INVALID_HANDLE_VALUE) ? NULL : h;
}

void OSYS::LogWriteBytes(LOGHANDLE h, const char *bytes, int len) {
    DWORD written;
    if (h)
        WriteFile((HANDLE)h, bytes, (DWORD)len, &written, NULL);
}

void OSYS::LogClose(LOGHANDLE h) {
    if (h)
        CloseHandle((HANDLE)h);
}

void OSYS::DebugOutput(const char *text) { OutputDebugStringA(text); }

int OSYS::AppendToFile(const char *name, const char *text) {
    FILE *f = fopen(name, "a"); // text mode: CR LF line ends
    if (!f)
        return 0;
    fputs(text, f);
    fclose(f);
    return 1;
}

int OSYS::AssertBox(const char *text, const char *title) {
    return MessageBoxA(NULL, text, title, MB_ICONERROR | MB_YESNO | MB_SETFOREGROUND) == IDYES ? 1 : 0;
}

void OSYS::Beep(int hz, int milliseconds) { ::Beep((DWORD)hz, (DWORD)milliseconds); }
void OSYS::ExitProcess(int code) { ::ExitProcess((UINT)code); }

const char *OSYS::GetEnv(const char *name, char *buffer, int size) {
    DWORD n = GetEnvironmentVariableA(name, buffer, (DWORD)size);
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return NULL;
    if (n >= (DWORD)size)
        buffer[size - 1] = 0;
    return buffer;
}
