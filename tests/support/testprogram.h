// A program the whole-program tests start: its process, its exit code, and
// its end when a test leaves early (the object's end stops a program that
// still runs).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

struct PROGRAM {
    PROCESS_INFORMATION Info = {};
    bool Started = false;
    ~PROGRAM() {
        Kill();
        Close();
    }
    void Close() {
        if (Started) {
            CloseHandle(Info.hThread);
            CloseHandle(Info.hProcess);
            Started = false;
        }
    }
    bool Start(const std::string &exe, const std::string &arguments, const std::filesystem::path &folder) {
        std::string cmdline = "\"" + exe + "\" " + arguments;
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        Started = CreateProcessA(exe.c_str(), cmdline.data(), NULL, NULL, FALSE, 0, NULL, folder.string().c_str(),
                                 &si, &Info) != 0;
        return Started;
    }
    // The exit code, or -1 when the program has not ended in time.
    int Wait(int ms) {
        if (!Started || WaitForSingleObject(Info.hProcess, (DWORD)ms) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(Info.hProcess, &code);
        return (int)code;
    }
    bool Running() { return Started && WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT; }
    void Kill() {
        if (Running()) {
            TerminateProcess(Info.hProcess, 9);
            WaitForSingleObject(Info.hProcess, 10000);
        }
    }
};
