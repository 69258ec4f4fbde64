// The port monitor library's entry point.
#include "portmonitor/faxport_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

// Assertion reports of the library code inside the spooler never ask (nobody
// could answer them there): they are logged and the work goes on.
int LogAssert(const ASSERTREPORT *report) {
    LogitPrint("FAXPORT: assertion %s at %s:%d\n", report->Condition ? report->Condition : "",
               report->File ? report->File : "", report->Line);
    return 1;
}

}   // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        FaxPortProcessAttach(module);
        // Nobody reads a log file of the spooler: the library's log goes to
        // the debugger output.
        LogitOption("/LOGDEBUG");
        SetAssertHook(&LogAssert);
    } else if (reason == DLL_THREAD_DETACH) {
        // A spooler thread that ends holding one of the library's locks
        // leaves it abandoned, not held for good (older systems call no
        // thread-end callbacks in a library loaded at run time).
        MUTEXSEM::ThreadEnding();
    } else if (reason == DLL_PROCESS_DETACH) {
        if (reserved == NULL)
            SetAssertHook(NULL);
        FaxPortProcessDetach(reserved == NULL);
    }
    return TRUE;
}
