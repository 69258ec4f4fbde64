// Start of Ondel.exe until its call monitor listens on the simulated line,
// with a call list of 50 MB (161,507 records, as a user's list can grow
// when nothing trims it) beside the same start with an empty call list,
// measured the same way in the same run: from CreateProcess until the line
// simulator reports that an application listens on controller 1 (the
// router front end on a loopback address of its own). Each start is made
// three times; the best and the median are printed. Before each start the
// long list is written anew (the program trims it at load and keeps the
// whole file as a copy, which is removed again).
#include <winsock2.h>
#include <windows.h>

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

std::string LongCallList(int n) {
    std::string text;
    text.reserve((size_t)n * 320);
    char record[512];
    for (int i = 0; i < n; i++) {
        snprintf(record, sizeof(record),
                 "[#%d]\r\n@Handle=%d\r\n@Owner=<NULL>\r\nCallerDescription=Caller number %d [Berlin]\r\n"
                 "CallerNumber=030%07d\r\nCanonical=+4930%07d\r\nCustomIcon=0\r\nDateTime=04.10.2010  12:30:45\r\n"
                 "HowMany=0\r\nLTime=%lld\r\nMsgFile=\r\nMsgSeen=0\r\nStatus=Hung up after 3 s\r\n"
                 "TargetDescription=Office\r\nTargetNumber=5551\r\nType=SOUND\r\n\r\n",
                 i, 100000 + i, i, i, i, 1286195445LL - (long long)(n - i) * 60);
        text += record;
    }
    return text;
}

// Milliseconds from the start until the simulator sees a listening
// application; -1 when none listens within five minutes.
double TimeToListen(simpeer::Simulator &sim, const std::string &exe, const std::string &arguments,
                    const fs::path &folder) {
    std::string cmdline = "\"" + exe + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    auto t0 = std::chrono::steady_clock::now();
    if (!CreateProcessA(exe.c_str(), cmdline.data(), NULL, NULL, FALSE, 0, NULL, folder.string().c_str(), &si, &pi))
        return -1;
    double ms = -1;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::minutes(5)) {
        if (sim.Command("wait listen controller 1 within 1") == "OK") {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            break;
        }
    }
    // The program ends through its main window's close, else by force.
    for (int i = 0; i < 600; i++) {
        HWND hwnd = NULL;
        for (HWND w = FindWindowExA(NULL, NULL, "ArvexOndelWinClass", NULL); w;
             w = FindWindowExA(NULL, w, "ArvexOndelWinClass", NULL)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == pi.dwProcessId)
                hwnd = w;
        }
        if (hwnd) {
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0)
            break;
    }
    if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 9);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ms;
}

void Report(const char *what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    printf("%-46s best %9.1f ms   median %9.1f ms\n", what, times.front(), times[times.size() / 2]);
}

} // namespace

int main() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    fs::path root = fs::temp_directory_path() / "ondellisten_bench";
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
    const std::string address = "127.0.77.7";
    simpeer::Simulator sim;
    if (!sim.Start({"--router-address", address, "--router-port", "5031", "--probe-port", "0"})) {
        fprintf(stderr, "the line simulator does not start\n");
        return 1;
    }
    sim.Command("profile controllers 5");
    std::ofstream(work / "ondel.cfg", std::ios::binary)
        << "Version=6.42\nStartMinimized=0\nMinimizeForX=0\nDeviceType=1\nDeviceFritzDoLine=1\nDeviceFritzLine=0\n"
           "DeviceFritzDoVoIP=0\nLocalCountry=49\nLocalAreaCode=30\n";
    std::ofstream(work / "targets.inf", std::ios::binary) << "[#0]\nNumber=5551\nName=Office\n\n";
    const int records = 161507;
    std::string whole = LongCallList(records);
    std::string arguments = "/WORKDIR:" + work.string() + " /FRITZBOXIP:" + address;
    std::string exe = (program / "Ondel.exe").string();
    std::vector<double> empty, full;
    for (int run = 0; run < 3; run++) {
        fs::remove(work / "recentcalls.inf");
        empty.push_back(TimeToListen(sim, exe, arguments, program));
        std::ofstream(work / "recentcalls.inf", std::ios::binary | std::ios::trunc) << whole;
        full.push_back(TimeToListen(sim, exe, arguments, program));
        for (const auto &entry : fs::directory_iterator(work))
            if (entry.path().filename().string().find(".untrimmed-") != std::string::npos)
                fs::remove(entry.path());
    }
    printf("start until the call monitor listens, 3 runs each\n");
    Report("Ondel.exe, empty call list", empty);
    Report("Ondel.exe, 50 MB call list (161,507 records)", full);
    int code = 0;
    sim.Quit(&code);
    fs::remove_all(root);
    return 0;
}
