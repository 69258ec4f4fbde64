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

const SHELLSTRINGSOURCE kSystemSource = {SystemFolder, SystemUserName, SystemComputerName};

// GetLongPathNameA is looked up by name: older kernels lack it.
typedef DWORD(WINAPI *LONGPATHFN)(LPCSTR, LPSTR, DWORD);

LONGPATHFN LongPathFunction() {
    static LONGPATHFN fn = []() -> LONGPATHFN {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        return kernel ? (LONGPATHFN)(void *)GetProcAddress(kernel, "GetLongPathNameA") : NULL;
    }();
    return fn;
}

// The identity of an existing file or folder: volume and file index.
int FileIdentity(const char *path, BY_HANDLE_FILE_INFORMATION *info) {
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

FILE *FILENAME::OpenStream(const char *path, const char *mode, int share) { return _fsopen(path, mode, share); }

int FILENAME::IsSameFile(const FILENAME &a, const FILENAME &b) {
    FILENAME fa = a.GetFullName(), fb = b.GetFullName();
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
    if (n != 0 && n < sizeof(full)) {
        text = full;
        LONGPATHFN longpath = LongPathFunction();
        if (longpath) {
            // Only an existing file has a long form; otherwise the path as given.
            char longform[MAX_PATH];
            DWORD m = longpath(full, longform, sizeof(longform));
            if (m != 0 && m < sizeof(longform))
                return FILENAME(longform);
            text = Text();
        }
    }
    return FILENAME(STRING(text));
}

unsigned int FILENAME::GetAttributes() const { return (unsigned int)::GetFileAttributesA(Text()); }

int FILENAME::SetAttributes(unsigned int attributes) const {
    return ::SetFileAttributesA(Text(), attributes) ? 1 : 0;
}

unsigned long long FILENAME::GetSize() const {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(Text(), GetFileExInfoStandard, &data))
        return FILENAME_NOSIZE;
    return ((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

int FILENAME::Delete() const { return ::DeleteFileA(Text()) ? 1 : 0; }

int FILENAME::MakeDirectory() const { return ::CreateDirectoryA(Text(), NULL) ? 1 : 0; }

int FILENAME::RemoveDirectory() const { return ::RemoveDirectoryA(Text()) ? 1 : 0; }
