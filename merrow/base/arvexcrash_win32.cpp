// The crash dump handler: armed by a dump level ("/CRASHDUMP[:n]",
// "/LOGITHARD"), it is the process's unhandled-exception filter and the
// orderly stop of the assertion's "No" and of Ctrl+Shift+F9. It writes a
// minidump with the system's debug-help library (loaded at run time, so the
// programs run without it), compresses it with gzip and offers the maker's
// crash-report page. Names, texts and the page's address come from
// arvexcrash.cpp.
#include <windows.h>
#include <dbghelp.h>
#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/arvexcrash.h"
#include "merrow/base/gzip.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"
#include "merrow/base/winseams.h"

namespace {

typedef BOOL(WINAPI *MINIDUMPWRITEDUMPFN)(HANDLE process, DWORD processid, HANDLE file, MINIDUMP_TYPE type,
                                          PMINIDUMP_EXCEPTION_INFORMATION exception,
                                          PMINIDUMP_USER_STREAM_INFORMATION userstreams,
                                          PMINIDUMP_CALLBACK_INFORMATION callback);

void *volatile gReserve = NULL;       // the memory reserve while it is held
volatile LONG gReserveTaken = 0;      // the reserve is allocated only once
volatile LONG gHandlerThread = 0;     // the thread that runs the handler, 0 when none
ARVEXAPP::CRASHPAGEFN pfnOpenPage = NULL;

void FreeReserve() {
    void *block = InterlockedExchangePointer((void *volatile *)&gReserve, NULL);
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

LONG WINAPI TopLevelFilter(EXCEPTION_POINTERS *pointers) { return ARVEXAPP::WriteDumpToFileHandler(pointers); }

void ArmCrashHandler(int /*level*/) {
    if (InterlockedCompareExchange(&gReserveTaken, 1, 0) == 0) {
        void *block = HeapAlloc(GetProcessHeap(), 0, ARVEX_CRASHRESERVE);
        InterlockedExchangePointer((void *volatile *)&gReserve, block);
        // Freed by the handler, else by the frame at exit.
        ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_CRASHRESERVE, FreeReserve);
    }
    SetUnhandledExceptionFilter(TopLevelFilter);
}

void StopThroughHandler() { ARVEXAPP::WriteDumpToFileHandler(NULL); }

int PathExists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0; }

int IsFolder(const char *path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

void StripTrailingBackslash(char *path) {
    size_t n = strlen(path);
    // A drive's root keeps its "\".
    while (n > 0 && path[n - 1] == '\\' && !(n == 3 && path[1] == ':'))
        path[--n] = 0;
}

// The dump's folder: the user's desktop when it is an existing folder (1),
// else the program file's folder (0).
int DumpFolder(char *folder, int size) {
    {
        STRING desktop;
        GetSystemPath(desktop, 8);
        CopyText(folder, size, desktop.Buffer);
    }
    StripTrailingBackslash(folder);
    if (folder[0] && IsFolder(folder))
        return 1;
    DWORD n = GetModuleFileNameA(NULL, folder, (DWORD)size);
    if (n == 0 || n >= (DWORD)size)
        n = 0;
    folder[n] = 0;
    char *slash = strrchr(folder, '\\');
    if (slash)
        *slash = 0;
    else
        CopyText(folder, size, ".");
    return 0;
}

} // namespace

void ARVEXAPP::InstallCrashHandler() {
    SetCrashArmFunction(ArmCrashHandler);
    SetCrashStopFunction(StopThroughHandler);
}

ARVEXAPP::CRASHPAGEFN ARVEXAPP::SetCrashReportOpener(CRASHPAGEFN fn) {
    CRASHPAGEFN old = pfnOpenPage;
    pfnOpenPage = fn;
    return old;
}

long ARVEXAPP::WriteDumpToFileHandler(void *exceptionpointers) {
    // One thread at a time: a fault inside the handler is left to the
    // system; another faulting thread waits, as the process ends with the
    // first one.
    LONG self = (LONG)GetCurrentThreadId();
    for (;;) {
        LONG owner = InterlockedCompareExchange(&gHandlerThread, self, 0);
        if (owner == 0)
            break;
        if (owner == self)
            return 0;
        Sleep(100);
    }

    LogitPrint("ARVEXAPP::WriteDumpToFileHandler entered\n");
    FreeReserve();

    static char folder[ARVEX_CRASHPATHSIZE];
    static char user[300];
    static char tag[256];
    static char path[ARVEX_CRASHPATHSIZE];
    static char gzpath[ARVEX_CRASHPATHSIZE + 4];
    static char text[ARVEX_CRASHTEXTSIZE];
    static char page[ARVEX_CRASHPAGESIZE];

    int desktop = DumpFolder(folder, (int)sizeof(folder));
    {
        STRING name = OSYS::GetUserName();
        CrashUserName(name.Buffer, user, sizeof(user));
    }
    const CRASHDUMPLEVEL &level = CrashDumpLevel(GetCrashDumpLevel());
    CrashProgramTag(GetProgramName(), GetProgramVersion(), tag, sizeof(tag));

    long result = 1;
    HMODULE dbghelp = LoadLibraryA("dbghelp.dll");
    MINIDUMPWRITEDUMPFN writedump =
        dbghelp ? (MINIDUMPWRITEDUMPFN)(void *)GetProcAddress(dbghelp, "MiniDumpWriteDump") : NULL;
    if (!dbghelp || !writedump) {
        LogitPrint("ARVEXAPP::WriteDumpToFileHandler failed to load dll or proc address (%p/%p)\n", (void *)dbghelp,
                   (void *)writedump);
        result = 0;
    } else if (CrashChooseDumpName(path, sizeof(path), folder, tag, user, level.Name, PathExists) < 0) {
        LogitPrint("ARVEXAPP::WriteDumpToFileHandler no room for the dump file's name in %s\n", folder);
    } else {
        const char *dumpname = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
        int write = 1;
        if (!LogitGetState()->AnyOutput) {
            CrashQuestionText(text, sizeof(text), IsLanguageGerman(), tag, dumpname, folder);
            write = WINSEAMS::ShowMessageBox(NULL, text, GetProgramName(),
                                             MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
        }
        HANDLE file = INVALID_HANDLE_VALUE;
        if (write) {
            file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (file == INVALID_HANDLE_VALUE)
                LogitPrint("ARVEXAPP::WriteDumpToFileHandler cannot create %s, error %lu\n", path,
                           (unsigned long)GetLastError());
        }
        if (file != INVALID_HANDLE_VALUE) {
            MINIDUMP_EXCEPTION_INFORMATION info;
            info.ThreadId = GetCurrentThreadId();
            info.ExceptionPointers = (PEXCEPTION_POINTERS)exceptionpointers;
            info.ClientPointers = FALSE; // the pointers belong to this process
            BOOL written = writedump(GetCurrentProcess(), GetCurrentProcessId(), file, (MINIDUMP_TYPE)level.Flags,
                                     exceptionpointers ? &info : NULL, NULL, NULL);
            if (!written)
                LogitPrint("ARVEXAPP::WriteDumpToFileHandler MiniDumpWriteDump failed, error %lu\n",
                           (unsigned long)GetLastError());
            CloseHandle(file);

            snprintf(gzpath, sizeof(gzpath), "%s.gz", path);
            {
                GZIP gzip;
                if (gzip.CompressFile(path, gzpath))
                    DeleteFileA(path);
            }
            LogitPrint("ARVEXAPP::WriteDumpToFileHandler dump file written (%s)\n", path);

            if (desktop) {
                if (CrashReportPage(page, sizeof(page), GetCrashReportServer(), dumpname, IsLanguageGerman())) {
                    if (pfnOpenPage)
                        pfnOpenPage(page);
                    else
                        OSYS::ShellOpen(page, NULL);
                }
            }
        }
    }
    if (dbghelp)
        FreeLibrary(dbghelp);

    LogitPrint("ARVEXAPP::WriteDumpToFileHandler finished\n");
    LogitOption("/LOGITCLOSE");
    InterlockedExchange(&gHandlerThread, 0);
    return result;
}
