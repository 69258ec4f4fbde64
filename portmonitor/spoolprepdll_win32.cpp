// The installer hook library's entry point (its work is in spoolprep_win32.cpp).
#include <windows.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "portmonitor/spoolprep.h"

// The export is in the hook's static library; this reference takes it into
// the link (the definition file names it only by its plain name, which on
// 32-bit Windows is not the compiler's).
__attribute__((used)) static const SPOOLPREPFN kExport = &Spoolprep;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        // The library has its own copy of the log, which nobody opens: what
        // it logs goes to the debugger output.
        LogitOption("/LOGDEBUG");
    } else if (reason == DLL_THREAD_DETACH) {
        // Locks of the library that the ending thread holds are abandoned
        // (older systems call no thread-end callbacks in a library loaded at
        // run time).
        MUTEXSEM::ThreadEnding();
    }
    return TRUE;
}
