// Whole-file save on Windows: committing a stream to the disk and the atomic
// replace of the target by the completed temporary file.
#include <windows.h>
#include <io.h>
#include <stdio.h>

#include "merrow/base/strings.h"

int BINARY::CommitToDisk(void *stream) { return _commit(_fileno((FILE *)stream)) == 0 ? 1 : 0; }

int BINARY::ReplaceTarget(const char *temp, const char *target) {
    DWORD attributes = GetFileAttributesA(target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A read-only file or a folder is never replaced.
        if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        // The new file keeps the marks of the old one.
        DWORD keep = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (keep)
            SetFileAttributesA(temp, keep);
    }
    // Looked up by name: Windows 9x has no working MoveFileEx, and the
    // 32-bit libraries load there too. There the target goes first, then
    // the temporary file takes its name.
    typedef BOOL(WINAPI * MOVEEXFN)(LPCSTR, LPCSTR, DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    MOVEEXFN moveex = kernel ? (MOVEEXFN)(void *)GetProcAddress(kernel, "MoveFileExA") : NULL;
    if (moveex) {
        if (moveex(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 1;
        if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
            return 0;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && !DeleteFileA(target))
        return 0;
    return MoveFileA(temp, target) ? 1 : 0;
}

unsigned long BINARY::LastSystemError() { return GetLastError(); }

int BINARY::ProcessRuns(unsigned long pid) {
    DWORD saved = GetLastError();
    int runs = 1;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)pid);
    if (!process && GetLastError() != ERROR_INVALID_PARAMETER)
        process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, (DWORD)pid);
    if (process) {
        DWORD code = 0;
        if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE)
            runs = 0;
        CloseHandle(process);
    } else if (GetLastError() == ERROR_INVALID_PARAMETER) {
        runs = 0;   // no process of that id
    }
    SetLastError(saved);
    return runs;
}
