// The stand-in for the program that the service runs (no library code).
// It reads "servicechild.ini" beside itself:
//
//   class=NAME      the class of its top-level window
//   mode=MODE       window      a window of the class; ends on WM_QUIT (default)
//                   nowindow    no window at all: ends only when it is ended
//                   ignorequit  a window of the class that ignores WM_QUIT
//                   late        the window only after "delay" ms, then as window
//   delay=MS        for mode late (default 3000)
//   lifetime=S      ends by itself after S seconds (default 120), so that a
//                   test that fails leaves nothing running
//
// and writes "servicechild.out" beside itself, flushed line by line:
//
//   cmdline=<its command line>
//   folder=<the folder current at its start>
//   pid=<its process id>
//   window               once its window exists
//   quit                 WM_QUIT arrived and ends it (exit code 0)
//   quit-ignored         WM_QUIT arrived and was ignored
//   lifetime             it ended itself after the lifetime (exit code 3)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

std::string gFolder;
FILE *gOut = NULL;

void Line(const char *text) {
    if (gOut) {
        fprintf(gOut, "%s\n", text);
        fflush(gOut);
    }
}

std::string Setting(const std::string &ini, const char *key, const char *fallback) {
    std::string prefix = std::string(key) + "=";
    size_t at = 0;
    while (at < ini.size()) {
        size_t end = ini.find('\n', at);
        if (end == std::string::npos)
            end = ini.size();
        std::string line = ini.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
        at = end + 1;
    }
    return fallback;
}

std::string ReadAll(const std::string &path) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buffer[1024];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

HWND MakeWindow(const std::string &cls) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = cls.c_str();
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowA(cls.c_str(), "service child", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL, NULL,
                              GetModuleHandleA(NULL), NULL);
    if (hwnd)
        Line("window");
    return hwnd;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof(self));
    gFolder = self;
    gFolder = gFolder.substr(0, gFolder.find_last_of('\\'));
    std::string ini = ReadAll(gFolder + "\\servicechild.ini");
    gOut = fopen((gFolder + "\\servicechild.out").c_str(), "ab");

    char current[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(current), current);
    char pid[32];
    snprintf(pid, sizeof(pid), "pid=%lu", (unsigned long)GetCurrentProcessId());
    Line((std::string("cmdline=") + GetCommandLineA()).c_str());
    Line((std::string("folder=") + current).c_str());
    Line(pid);

    std::string cls = Setting(ini, "class", "ServiceChildClass");
    std::string mode = Setting(ini, "mode", "window");
    int delay = atoi(Setting(ini, "delay", "3000").c_str());
    DWORD lifetime = (DWORD)atoi(Setting(ini, "lifetime", "120").c_str()) * 1000;
    DWORD start = GetTickCount();

    if (mode == "nowindow") {
        Sleep(lifetime);
        Line("lifetime");
        return 3;
    }
    if (mode == "late")
        Sleep((DWORD)delay);
    MakeWindow(cls);
    bool ignore = mode == "ignorequit";
    for (;;) {
        DWORD passed = GetTickCount() - start;
        if (passed >= lifetime) {
            Line("lifetime");
            return 3;
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, lifetime - passed, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                if (ignore) {
                    Line("quit-ignored");
                    continue;
                }
                Line("quit");
                return 0;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}
