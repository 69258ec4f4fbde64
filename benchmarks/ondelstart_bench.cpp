// Start of Ondel.exe with a work folder of 999 call records and 2,000
// callers until its call list shows all 999 rows, beside a minimal window
// program (this program started with "minimal": one window, shown at once)
// measured the same way in the same run: from CreateProcess until a visible
// top-level window of the class belongs to the new process, and for Ondel.exe
// also until the list view of that window holds the 999 rows (the rows are
// filled after the devices: the line simulator is the line, through the
// router front end on a loopback address of its own, so that no box about a
// missing line stops the start). Each is started three times; the best and
// the median are printed. The program folder is a copy of build/win64/app.
//
//   ondelstart_bench          the figures
//   ondelstart_bench log FILE one start of Ondel.exe with its log (/LOGIT) in
//                             FILE, to see where the start spends its time
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <string>
#include <vector>

#include "simpeer.h"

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

struct ROWS {
    int Wanted;
    HWND Found;
};
BOOL CALLBACK FindRows(HWND hwnd, LPARAM lparam) {
    ROWS *r = (ROWS *)lparam;
    char cls[64] = "";
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (strcmp(cls, WC_LISTVIEWA) == 0 && IsWindowVisible(hwnd) &&
        SendMessageA(hwnd, LVM_GETITEMCOUNT, 0, 0) >= r->Wanted) {
        r->Found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Milliseconds from the start to the shown window, and with rows > 0 until
// a visible list view of that window holds that many rows (*rowsms); -1 when
// none came.
double TimeToWindow(const std::string &exe, const std::string &arguments, const fs::path &folder, const char *cls,
                    int rows = 0, double *rowsms = NULL) {
    std::string cmdline = "\"" + exe + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    auto t0 = std::chrono::steady_clock::now();
    if (!CreateProcessA(exe.c_str(), cmdline.data(), NULL, NULL, FALSE, 0, NULL, folder.string().c_str(), &si, &pi))
        return -1;
    double ms = -1;
    if (rowsms)
        *rowsms = -1;
    FIND f = {pi.dwProcessId, cls, NULL};
    ROWS r = {rows, NULL};
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120)) {
        if (!f.Found) {
            EnumWindows(Find, (LPARAM)&f);
            if (f.Found)
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
        if (f.Found && rows > 0) {
            EnumChildWindows(f.Found, FindRows, (LPARAM)&r);
            if (r.Found && rowsms)
                *rowsms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        }
        if (f.Found && (rows <= 0 || r.Found))
            break;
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

// Best and median; false when a start did not come so far (-1).
bool Report(const char *what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    printf("%-52s best %8.1f ms   median %8.1f ms\n", what, times.front(), times[times.size() / 2]);
    return times.front() >= 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "minimal") == 0)
        return Minimal();
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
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
    const std::string address = "127.0.77.8";
    simpeer::Simulator sim;
    if (!sim.Start({"--router-address", address, "--router-port", "5031", "--probe-port", "0"})) {
        fprintf(stderr, "the line simulator does not start\n");
        return 1;
    }
    sim.Command("profile controllers 5");
    std::ofstream(work / "ondel.cfg", std::ios::binary)
        << "Version=6.42\nStartMinimized=0\nMinimizeForX=0\nNumberOfEntries=999\nDeviceType=1\nDeviceFritzDoLine=1\n"
           "DeviceFritzLine=0\nDeviceFritzDoVoIP=0\nLocalCountry=49\nLocalAreaCode=30\n";
    std::ofstream(work / "targets.inf", std::ios::binary) << "[#0]\nNumber=5551\nName=Office\n\n";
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
    std::string arguments = "/WORKDIR:" + work.string() + " /FRITZBOXIP:" + address;
    if (argc > 2 && strcmp(argv[1], "log") == 0) {
        double rows = -1;
        double window = TimeToWindow((program / "Ondel.exe").string(), arguments + " /LOGIT:" + argv[2], program,
                                     "ArvexOndelWinClass", 999, &rows);
        printf("with the log in %s: window %.1f ms, 999 rows %.1f ms\n", argv[2], window, rows);
        int code = 0;
        sim.Quit(&code);
        fs::remove_all(root);
        return rows >= 0 ? 0 : 1;
    }
    std::vector<double> ondel, ondelrows, minimal;
    for (int run = 0; run < 3; run++) {
        minimal.push_back(TimeToWindow(self, "minimal", root, "OndelBenchMinimal"));
        double rows = -1;
        ondel.push_back(
            TimeToWindow((program / "Ondel.exe").string(), arguments, program, "ArvexOndelWinClass", 999, &rows));
        ondelrows.push_back(rows);
    }
    printf("start to shown window (and to the 999 rows), 3 runs each\n");
    bool ok = Report("minimal window program", minimal);
    ok = Report("Ondel.exe, 999 calls, 2,000 callers: window", ondel) && ok;
    ok = Report("Ondel.exe, 999 calls, 2,000 callers: 999 rows", ondelrows) && ok;
    std::sort(minimal.begin(), minimal.end());
    std::sort(ondelrows.begin(), ondelrows.end());
    if (ok)
        printf("999 rows shown / minimal window, best against best: %.2f\n", ondelrows.front() / minimal.front());
    int code = 0;
    sim.Quit(&code);
    fs::remove_all(root);
    return ok ? 0 : 1;
}
