// A console program that reports how it was started, for the tests of the
// program starts. The environment tells it what to do:
//   ONDEL_ARGV_HELPER_OUT    the report file (required; without it: exit code 250)
//   ONDEL_ARGV_HELPER_EXIT   the exit code (default 0)
//   ONDEL_ARGV_HELPER_SLEEP  milliseconds to wait before the report is written
//   ONDEL_ARGV_HELPER_LOG    a log file: logging at level 15 is switched on and
//                            the report lists the handles of the library's
//                            process-wide locks in their order of creation;
//                            their release at exit is then logged.
//   ONDEL_ARGV_HELPER_SHARED the name of shared memory (SHAREDMEMORY, 64 bytes):
//                            the helper writes the file ONDEL_ARGV_HELPER_MARKER
//                            (when named), locks the memory (10 s at most), reports
//                            what it holds ("shared") and the lock's result
//                            ("sharedlock"), writes "child" into it and unlocks.
// The report is written to a temporary name and renamed, so a reader never
// sees half of it. One "key=value" line each:
//   exe, cmdline, argc, argv (one line per argument, in order), cwd, show
//   (wShowWindow, -1 when the starter set none), title, pid, lock (objects).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

std::string Env(const char *name) {
    char buffer[2048];
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    if (n == 0 || n >= sizeof(buffer))
        return std::string();
    return std::string(buffer, n);
}

void Line(std::string &out, const char *key, const std::string &value) {
    out += key;
    out += "=";
    out += value;
    out += "\n";
}

std::string Pointer(const void *p) {
    char text[32];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    std::string outfile = Env("ONDEL_ARGV_HELPER_OUT");
    if (outfile.empty())
        return 250;
    int code = atoi(Env("ONDEL_ARGV_HELPER_EXIT").c_str());
    int sleepms = atoi(Env("ONDEL_ARGV_HELPER_SLEEP").c_str());
    std::string logfile = Env("ONDEL_ARGV_HELPER_LOG");

    std::string report;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    Line(report, "exe", std::string(path, n < sizeof(path) ? n : 0));
    Line(report, "cmdline", GetCommandLineA());
    Line(report, "argc", std::to_string(argc));
    for (int i = 0; i < argc; i++)
        Line(report, "argv", argv[i]);
    n = GetCurrentDirectoryA(sizeof(path), path);
    Line(report, "cwd", std::string(path, n < sizeof(path) ? n : 0));
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    GetStartupInfoA(&si);
    Line(report, "show", std::to_string((si.dwFlags & STARTF_USESHOWWINDOW) ? (int)si.wShowWindow : -1));
    Line(report, "title", si.lpTitle ? si.lpTitle : "");
    Line(report, "pid", std::to_string((unsigned long)GetCurrentProcessId()));

    if (!logfile.empty()) {
        std::string option = "/LOGIT:" + logfile;
        LogitOption(option.c_str());
        LogitOption("/D:15");
        const MUTEXSEM *locks[] = {&CapiMessageLock, &mutexReceived,     &mutexApplIds,
                                   &mutexFunctionCall, &mutexInstalled, &InSocketsLock};
        for (const MUTEXSEM *lock : locks)
            Line(report, "lock", Pointer(lock->hmux));
    }

    std::string shared = Env("ONDEL_ARGV_HELPER_SHARED");
    if (!shared.empty()) {
        SHAREDMEMORY memory(shared.c_str(), 64);
        std::string marker = Env("ONDEL_ARGV_HELPER_MARKER");
        if (!marker.empty()) {
            FILE *m = fopen(marker.c_str(), "wb");
            if (m)
                fclose(m);
        }
        void *p = NULL;
        int locked = memory.Lock(&p, 10000);
        Line(report, "sharedlock", std::to_string(locked));
        if (locked && p) {
            Line(report, "shared", std::string((const char *)p, strnlen((const char *)p, 63)));
            strcpy((char *)p, "child");
            memory.Unlock(p);
        }
    }

    if (sleepms > 0)
        Sleep((DWORD)sleepms);

    std::string temp = outfile + ".part";
    FILE *f = fopen(temp.c_str(), "wb");
    if (!f)
        return 251;
    fwrite(report.data(), 1, report.size(), f);
    fclose(f);
    if (!MoveFileExA(temp.c_str(), outfile.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 252;
    return code;
}
