// File names on Windows: the file system operations of FILENAME and the
// system's values of the shell-string table.
#include <windows.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <string.h>

#include "merrow/base/osysfile.h"
#include "merrow/base/osys.h"
#include "merrow/base/arvex.h"

namespace {

// ---- the system's shell-string values ------------------------------------------

void SystemFolder(STRING &out, int type) { GetSystemPath(out, type); }
void SystemUserName(STRING &out) { out = OSYS::GetUserName(); }
void SystemComputerName(STRING &out) { out = OSYS::GetComputerName(); }

// The initialisers are positional: folder, user name, computer name must stay in the order of the
// SHELLSTRINGSOURCE fields. The two name functions share one signature, so swapping them would
// still compile.
const SHELLSTRINGSOURCE kSystemSource = {SystemFolder, SystemUserName, SystemComputerName};

// GetLongPathNameA is looked up by name: older kernels lack it.
typedef DWORD(WINAPI *LONGPATHFN)(LPCSTR, LPSTR, DWORD);

LONGPATHFN LongPathFunction() {
    // The lookup runs once, on the first call, and its result is kept even when it is NULL, so
    // callers must test the pointer.
    static LONGPATHFN fn = []() -> LONGPATHFN {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        return kernel ? (LONGPATHFN)(void *)GetProcAddress(kernel, "GetLongPathNameA") : NULL;
    }();
    return fn;
}

// The identity of an existing file or folder: volume and file index.
int FileIdentity(const char *path, BY_HANDLE_FILE_INFORMATION *info) {
    // Access 0 asks for metadata only and all sharing is allowed, so a file others hold open can
    // usually still be examined. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a
    // folder.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BOOL ok = GetFileInformationByHandle(h, info);
    CloseHandle(h);
    return ok ? 1 : 0;
}

} // namespace

const SHELLSTRINGSOURCE *FILENAME::ShellStringsSystemSource() { return &kSystemSource; }

// ---- the system's primitives ----------------------------------------------------------

int FILENAME::PathExists(const char *path) { return _access(path, 0) == 0 ? 1 : 0; }

// The FILENAME_SHARE_* codes equal the runtime's, so they pass through unchanged;
// FILENAME_SHARE_AUTO (-1) is no runtime code and must be resolved before this call.
FILE *FILENAME::OpenStream(const char *path, const char *mode, int share) { return _fsopen(path, mode, share); }

int FILENAME::IsSameFile(const FILENAME &a, const FILENAME &b) {
    FILENAME fa = a.GetFullName(), fb = b.GetFullName();
    // Equal full names settle it without opening anything, so two equal names of a file that does
    // not exist also count as the same.
    if (fa.Path.EqualsString(fb.Path))
        return 1;
    // Other names of one file: short names, hard links, other drive letters.
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (FileIdentity(a.Text(), &ia) && FileIdentity(b.Text(), &ib))
        return (ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
                ia.nFileIndexLow == ib.nFileIndexLow)
                   ? 1
                   : 0;
    return 0;
}

int FILENAME::DriveTypeOf(const char *root) { return (int)::GetDriveTypeA(root); }

// ---- FILENAME -------------------------------------------------------------------------

FILENAME FILENAME::GetFullName() const {
    STRING copy(Text());
    for (int i = 0; i < copy.StrLen; i++)
        if (copy.Buffer[i] == '/')
            copy.Buffer[i] = '\\';
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(copy.Buffer, sizeof(full), full, NULL);
    const char *text = Text();
    // GetFullPathNameA returns 0 on failure and the needed size when the buffer is too small: a
    // 300-character result gives 301, not below 260, and the path stays as given.
    if (n != 0 && n < sizeof(full)) {
        text = full;
        LONGPATHFN longpath = LongPathFunction();
        if (longpath) {
            // Only an existing file has a long form; otherwise the path as given.
            char longform[MAX_PATH];
            DWORD m = longpath(full, longform, sizeof(longform));
            if (m != 0 && m < sizeof(longform))
                return FILENAME(longform);
            // Drops the full form again, so a relative name of a missing file comes back relative.
            // Only without GetLongPathNameA is the full form itself returned.
            text = Text();
        }
    }
    return FILENAME(STRING(text));
}

// The system's failure value is 0xFFFFFFFF, the same as FILENAME_NOATTRIBUTES, so it needs no
// translation.
unsigned int FILENAME::GetAttributes() const { return (unsigned int)::GetFileAttributesA(Text()); }

int FILENAME::SetAttributes(unsigned int attributes) const {
    return ::SetFileAttributesA(Text(), attributes) ? 1 : 0;
}

unsigned long long FILENAME::GetSize() const {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(Text(), GetFileExInfoStandard, &data))
        return FILENAME_NOSIZE;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return ((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// DeleteFileA fails on folders and on read-only files.
int FILENAME::Delete() const { return ::DeleteFileA(Text()) ? 1 : 0; }

int FILENAME::MakeDirectory() const { return ::CreateDirectoryA(Text(), NULL) ? 1 : 0; }

int FILENAME::RemoveDirectory() const { return ::RemoveDirectoryA(Text()) ? 1 : 0; }

// ---- status, times and unshared opening ---------------------------------------------------

namespace {

const long long kEpochTicks = 116444736000000000LL; // 1601 to 1970 in 100 ns ticks

// Division truncates toward zero, so negative values are rounded up in magnitude first: -1 tick
// gives -(10000000 / 10000000) = -1 second, and -10000000 ticks also give -1.
long long TimeOfFileTime(const FILETIME &ft) {
    long long ticks = (long long)(((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
    long long rel = ticks - kEpochTicks;
    // Whole seconds, rounded down also before 1970.
    return rel >= 0 ? rel / 10000000LL : -((-rel + 9999999LL) / 10000000LL);
}

// Inverse of TimeOfFileTime for whole seconds: time 1 becomes 116444736010000000 ticks. Times
// before -11644473600 would turn negative and wrap, so the caller rejects them first.
FILETIME FileTimeOf(long long time) {
    ULONGLONG ticks = (ULONGLONG)(time * 10000000LL + kEpochTicks);
    FILETIME ft;
    ft.dwLowDateTime = (DWORD)(ticks & 0xFFFFFFFF);
    ft.dwHighDateTime = (DWORD)(ticks >> 32);
    return ft;
}

} // namespace

// Answers for folders too, and leaves out untouched on failure.
int FILENAME::SystemStat(const char *path, FILENAMESTAT *out) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!path || !::GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return 0;
    out->Valid = 1;
    out->Size = ((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    out->Modified = TimeOfFileTime(data.ftLastWriteTime);
    out->Accessed = TimeOfFileTime(data.ftLastAccessTime);
    out->Attributes = (unsigned int)data.dwFileAttributes;
    return 1;
}

int FILENAME::SystemSetTimes(const char *path, long long accessed, long long modified) {
    // Years before 1601 have no file time.
    if (!path || accessed < -11644473600LL || modified < -11644473600LL)
        return 0;
    // FILE_WRITE_ATTRIBUTES is all SetFileTime needs, so the contents are never opened for
    // writing; the backup flag admits folders.
    HANDLE h = ::CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME fa = FileTimeOf(accessed), fm = FileTimeOf(modified);
    // The NULL leaves the creation time as it is.
    BOOL ok = ::SetFileTime(h, NULL, &fa, &fm);
    CloseHandle(h);
    return ok ? 1 : 0;
}

void *FILENAME::CreateFile(const char *mode) const {
    const char *m = mode ? mode : "";
    ARVASSERTINFO(m[0]=='r' || m[0]=='w', "mode= %s", m);
    ARVASSERTINFO(m[0]!='a', "mode= %s", m);
    // A NULL mode has become "" and is refused here as well.
    if (m[0] != 'r' && m[0] != 'w') {
        LogitPrint("FILENAME::CreateFile %s mode %s refused\n", Text(), m);
        return NULL;
    }
    int plus = strchr(m, '+') != NULL;
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // OPEN_ALWAYS neither truncates nor requires the file: "w" keeps old contents, and "r+"
    // creates a missing file, both unlike fopen.
    if (m[0] == 'w' || plus) {
        access = plus ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
    }
    // No sharing: nobody else opens the file while it is open here.
    HANDLE h = ::CreateFileA(Text(), access, 0, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    LogitPrint("FILENAME::CreateFile %s mode %s returns %p\n", Text(), m, h == INVALID_HANDLE_VALUE ? NULL : h);
    // INVALID_HANDLE_VALUE is not NULL, so it is mapped here to let callers test for NULL and
    // CloseFile skip it.
    return h == INVALID_HANDLE_VALUE ? NULL : (void *)h;
}

void FILENAME::CloseFile(void *handle) {
    if (handle)
        CloseHandle((HANDLE)handle);
}
