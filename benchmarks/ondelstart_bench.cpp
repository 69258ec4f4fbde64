// Start of Ondel.exe to its shown main window with a work folder of 999 call
// records and 2,000 callers, beside a minimal window program (this program
// started with "minimal": one window, shown at once) measured the same way in
// the same run: from CreateProcess until a visible top-level window of the
// class belongs to the new process. Each is started three times; the best
// and the median are printed. The program folder is a copy of build/win64/app.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

LRESULT CALLBACK MinimalProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

int Minimal() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = MinimalProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "OndelBenchMinimal";
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowA("OndelBenchMinimal", "Minimal", WS_OVERLAPPEDWINDOW, 100, 100, 750, 550, NULL, NULL,
                              wc.hInstance, NULL);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

struct FIND {
    DWORD Pid;
    const char *Class;
    HWND Found;
};
BOOL CALLBACK Find(HWND hwnd, LPARAM lparam) {
    FIND *f = (FIND *)lparam;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[128] = "";
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (pid == f->Pid && strcmp(cls, f->Class) == 0 && IsWindowVisible(hwnd)) {
        f->Found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Milliseconds from the start to the shown window; -1 when none came.
double TimeToWindow(const std::string &exe, const std::string &arguments, const fs::path &folder, const char *cls) {
    std::string cmdline = "\"" + exe + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    auto t0 = std::chrono::steady_clock::now();
    if (!CreateProcessA(exe.c_str(), cmdline.data(), NULL, NULL, FALSE, 0, NULL, folder.string().c_str(), &si, &pi))
        return -1;
    double ms = -1;
    FIND f = {pi.dwProcessId, cls, NULL};
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120)) {
        EnumWindows(Find, (LPARAM)&f);
        if (f.Found) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 2) == WAIT_OBJECT_0)
            break;
    }
    if (f.Found)
        PostMessageA(f.Found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 9);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ms;
}

void Report(const char *what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    printf("%-44s best %8.1f ms   median %8.1f ms\n", what, times.front(), times[times.size() / 2]);
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "minimal") == 0)
        return Minimal();
    fs::path root = fs::temp_directory_path() / "ondelstart_bench";
    fs::remove_all(root);
    fs::path program = root / "program", work = root / "work";
    fs::create_directories(program);
    fs::create_directories(work);
    for (const auto &entry : fs::directory_iterator(fs::path(ONDEL_APP_DIR))) {
        std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".exe" || ext == ".dll" || ext == ".dat" || ext == ".txt" ||
                                        ext == ".chm" || ext == ".chmids"))
            fs::copy_file(entry.path(), program / entry.path().filename());
    }
    std::ofstream(work / "ondel.cfg", std::ios::binary) << "Version=6.42\nStartMinimized=0\nMinimizeForX=0\nNumberOfEntries=999\n";
    {
        std::ofstream calls(work / "recentcalls.inf", std::ios::binary);
        for (int i = 0; i < 999; i++)
            calls << "[#" << i << "]\nCanonical=+4930" << (100000 + i) << "\nCallerDescription=Caller " << i
                  << "\nTargetDescription=5551\nCallerNumber=030" << (100000 + i)
                  << "\nTargetNumber=5551\nDateTime=04.10.2010  12:30:45\nStatus=Hung up after 3 s\nType=SOUND\nLTime="
                  << (1286195445 - i * 60) << "\n\n";
        std::ofstream callers(work / "callers.inf", std::ios::binary);
        for (int i = 0; i < 2000; i++)
            callers << "[#" << i << "]\nNumber=040" << (200000 + i) << "\nName=Known " << i << "\n\n";
    }
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof(self));
    std::string arguments = "/WORKDIR:" + work.string();
    std::vector<double> ondel, minimal;
    for (int run = 0; run < 3; run++) {
        minimal.push_back(TimeToWindow(self, "minimal", root, "OndelBenchMinimal"));
        ondel.push_back(TimeToWindow((program / "Ondel.exe").string(), arguments, program, "ArvexOndelWinClass"));
    }
    printf("start to shown window, 3 runs each\n");
    Report("minimal window program", minimal);
    Report("Ondel.exe, 999 calls, 2,000 callers", ondel);
    fs::remove_all(root);
    return 0;
}
