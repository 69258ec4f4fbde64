// A stand-in for the installer hook library, for the setup program's tests:
// it writes every call as one line to "hookstub.log" beside itself and
// answers with the number in "hookstub.result" beside itself (1 when that
// file is missing). Built twice: spoolprep.dll with both exports, and
// without "Spoolprep" (HOOKSTUB_NOSPOOLPREP). No library code: it shares
// nothing with the program it stands in for.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

HMODULE gSelf = NULL;

// The file beside this library.
void Beside(const char *name, char *path, DWORD size) {
    DWORD n = GetModuleFileNameA(gSelf, path, size);
    if (n == 0 || n >= size) {
        path[0] = 0;
        return;
    }
    char *slash = strrchr(path, '\\');
    if (slash && (size_t)(slash + 1 - path) + strlen(name) < size)
        strcpy(slash + 1, name);
}

void Log(const char *line) {
    char path[MAX_PATH];
    Beside("hookstub.log", path, sizeof(path));
    FILE *f = fopen(path, "ab");
    if (f) {
        fputs(line, f);
        fputs("\n", f);
        fclose(f);
    }
}

int Result() {
    char path[MAX_PATH], text[32] = "";
    Beside("hookstub.result", path, sizeof(path));
    FILE *f = fopen(path, "rb");
    if (!f)
        return 1;
    size_t n = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    text[n] = 0;
    return atoi(text);
}

} // namespace

extern "C" {

#ifndef HOOKSTUB_NOSPOOLPREP
__declspec(dllexport) int __stdcall Spoolprep(int event, const char *argument) {
    char line[600];
    snprintf(line, sizeof(line), "Spoolprep %d %s", event, argument ? argument : "<NULL>");
    Log(line);
    return Result();
}
#endif

__declspec(dllexport) int __stdcall NewSpoolprep(int event, int value, void *, void *, void *, intptr_t last) {
    char line[100];
    snprintf(line, sizeof(line), "NewSpoolprep %d %d %lld", event, value, (long long)last);
    Log(line);
    return Result();
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        gSelf = instance;
        Log("loaded");
    }
    return TRUE;
}

} // extern "C"
