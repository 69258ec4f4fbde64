// A windowed program on the application frame that ends through the crash
// dump handler, started by test_crash_win32. Its main function loads the
// frame probe's language module under the display name Ondel and the version
// 6.42c (program tag ONDEL642C), records every crash-report page it would
// open into the file named by the environment variable CRASHPROBE_PAGES
// instead of starting a browser, shows a window whose procedure hands every
// message to the log hot keys, and then, by its switches:
//   /FAULT        writes through a null pointer on the GUI thread;
//   /THREADFAULT  takes the crash handler's filter away and lets a thread of
//                 the library (whose body arms the handler again) write
//                 through a null pointer while the GUI thread goes on;
//   /HOTKEY       presses Ctrl+Shift+F9 in its own key state and posts the
//                 key to its window.
// Without one of them it returns 0. The system's error box is switched off
// (SEM_NOGPFAULTERRORBOX), so an unhandled fault just ends the process.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/base/osys.h"

namespace {

int RecordPage(const char *address) {
    char file[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableA("CRASHPROBE_PAGES", file, sizeof(file));
    if (n == 0 || n >= sizeof(file))
        return 0;
    FILE *f = fopen(file, "ab");
    if (!f)
        return 0;
    fprintf(f, "%s\n", address);
    fclose(f);
    return 1;
}

LRESULT CALLBACK ProbeWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    ARVEXAPP::HandleLogHotkey(msg, (unsigned long long)wparam, (long long)lparam);
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void WriteThroughNull() {
    // Neither the pointer nor the write may be optimised away.
    volatile int *volatile target = NULL;
    *target = 0x0DEAD;
}

unsigned int FaultingThread(void *) {
    WriteThroughNull();
    return 0;
}

int ProbeMain(int, char **argv, char **) {
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    ARVEXAPP::LoadLanguageDll(argv[0], "frameprobe", "6.42c", "Ondel");
    ARVEXAPP::StartBanner("Crash probe", "6.42c", "probe build");
    ARVEXAPP::SetCrashReportOpener(RecordPage);

    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof(wc));
    wc.lpfnWndProc = ProbeWindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "CrashProbe";
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowA("CrashProbe", "Crash probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, NULL,
                              NULL, wc.hInstance, NULL);
    if (!hwnd)
        return 2;

    if (TestArg("FAULT")) {
        WriteThroughNull();
    } else if (TestArg("THREADFAULT")) {
        SetUnhandledExceptionFilter(NULL);
        void *thread = OSYS::CreateThread(FaultingThread, NULL);
        // The GUI thread goes on serving its window until the process ends.
        while (thread) {
            MSG msg;
            while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            Sleep(10);
        }
    } else if (TestArg("HOTKEY")) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        keys[VK_SHIFT] = 0x80;
        keys[VK_MENU] = 0;
        SetKeyboardState(keys);
        PostMessageA(hwnd, WM_KEYDOWN, VK_F9, 0);
        MSG msg;
        while (GetMessageA(&msg, NULL, 0, 0) > 0)
            DispatchMessageA(&msg);
    }
    DestroyWindow(hwnd);
    return 0;
}

} // namespace

ARVEXAPP_MAIN(ProbeMain);
