// Folders on Windows: the system's search behind FILEFINDER and the link
// primitives of the tree operations.
#include <windows.h>

#include <string.h>

#include "merrow/base/osysdir.h"
#include "merrow/base/arvex.h"

namespace {

// GetFinalPathNameByHandleA is looked up by name: kernels before Vista lack it.
typedef DWORD(WINAPI *FINALPATHFN)(HANDLE, LPSTR, DWORD, DWORD);

FINALPATHFN FinalPathFunction() {
    static FINALPATHFN fn = []() -> FINALPATHFN {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        return kernel ? (FINALPATHFN)(void *)GetProcAddress(kernel, "GetFinalPathNameByHandleA") : NULL;
    }();
    return fn;
}

WIN32_FIND_DATAA *Record(void *p) { return (WIN32_FIND_DATAA *)p; }

} // namespace

// ---- the search -------------------------------------------------------------------------

unsigned int FILEFINDER::RecordSize() { return (unsigned int)sizeof(WIN32_FIND_DATAA); }

int FILEFINDER::SystemFirst() {
    HANDLE h = ::FindFirstFileA(Pattern.Text(), Record(pResult));
    if (h == INVALID_HANDLE_VALUE) {
        hFind = NULL;
        return 0;
    }
    hFind = (void *)h;
    return 1;
}

int FILEFINDER::SystemNext() { return ::FindNextFileA((HANDLE)hFind, Record(pResult)) ? 1 : 0; }

void FILEFINDER::SystemClose() {
    if (hFind)
        ::FindClose((HANDLE)hFind);
    hFind = NULL;
}

const char *FILEFINDER::SystemName() const {
    WIN32_FIND_DATAA *r = Record(pResult);
    // The record's name field need not end within the field.
    r->cFileName[sizeof(r->cFileName) - 1] = 0;
    return r->cFileName;
}

unsigned int FILEFINDER::SystemAttributes() const { return (unsigned int)Record(pResult)->dwFileAttributes; }

// ---- links ------------------------------------------------------------------------------

int FILEFINDER::IsLink(const FILENAME &path) {
    // The attributes of a link are its own, not its target's.
    DWORD attributes = ::GetFileAttributesA(path.Text());
    return (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) ? 1 : 0;
}

int FILEFINDER::RemoveLink(const FILENAME &path) {
    DWORD attributes = ::GetFileAttributesA(path.Text());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 0;
    // A folder link (junction, directory symbolic link) is removed like an
    // empty folder, a file link like a file: either way only the link goes.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ::RemoveDirectoryA(path.Text()) ? 1 : 0;
    return ::DeleteFileA(path.Text()) ? 1 : 0;
}

int FILEFINDER::ResolvePath(const FILENAME &path, STRING &out) {
    FINALPATHFN finalpath = FinalPathFunction();
    if (!finalpath || path.IsEmpty())
        return 0;
    // No access to the data: admitted even while others hold the file open.
    HANDLE h = ::CreateFileA(path.Text(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    char buffer[MAX_PATH * 4];
    DWORD n = finalpath(h, buffer, sizeof(buffer), 0 /* FILE_NAME_NORMALIZED, VOLUME_NAME_DOS */);
    ::CloseHandle(h);
    if (n == 0 || n >= sizeof(buffer))
        return 0;
    out = STRING(buffer);
    return 1;
}
