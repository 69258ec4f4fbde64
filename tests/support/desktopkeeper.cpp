// Holds Wine's desktop for a whole test run: scripts/wine-env.sh starts it,
// with no standard streams, before any test program runs.
//
// Wine starts its desktop process (explorer.exe /desktop) from the first
// program that needs the desktop, and that process inherits the program's
// standard streams; it ends only once no other program has been on the
// desktop for a while. Started from a test program, it would hold CTest's
// output pipe of that test open while other tests ran beside it: CTest waits
// for the pipe to close, so the finished test would be reported only when the
// desktop ended, or fail at its time-out. Started from here it holds no one's
// pipe, and this program stays on the desktop until the wineserver is
// stopped at the end of the run, so the desktop process never restarts from a
// test.
//
// Argument: a file to create once the desktop is up (optional).
#include <windows.h>
#include <stdlib.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The desktop window: Wine starts its desktop process now, from here,
    // and returns once the desktop is up.
    GetDesktopWindow();
    if (__argc > 1) {
        HANDLE ready = CreateFileA(__argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (ready != INVALID_HANDLE_VALUE)
            CloseHandle(ready);
    }
    Sleep(INFINITE);
    return 0;
}
