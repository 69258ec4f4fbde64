// A stand-in for the service program as the setup program drives it: run
// as service.exe with one switch ("/STOP", "/START", ...), it appends one
// line to servicestub.log beside itself:
//
//   <switch> title=<console title it was given> probe=<0|1>
//
// probe tells whether probe.txt existed beside it at that moment (the tests
// put it into the archive, so it shows whether the files were already
// extracted). The exit code is the number in servicestub.<switch without
// "/"> beside it (for example servicestub.STOP holding "7"), else 0.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

int main(int argc, char **argv) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    if (!n || n >= sizeof(path))
        return 99;
    std::string folder(path);
    folder.erase(folder.find_last_of('\\') + 1);
    std::string option = argc > 1 ? argv[1] : "";

    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    GetStartupInfoA(&si);
    int probe = GetFileAttributesA((folder + "probe.txt").c_str()) != INVALID_FILE_ATTRIBUTES;

    FILE *log = fopen((folder + "servicestub.log").c_str(), "ab");
    if (!log)
        return 98;
    fprintf(log, "%s title=%s probe=%d\n", option.c_str(), si.lpTitle ? si.lpTitle : "", probe);
    fclose(log);

    std::string name = option;
    if (!name.empty() && name[0] == '/')
        name.erase(0, 1);
    FILE *code = fopen((folder + "servicestub." + name).c_str(), "rb");
    if (!code)
        return 0;
    int exitcode = 0;
    if (fscanf(code, "%d", &exitcode) != 1)
        exitcode = 0;
    fclose(code);
    return exitcode;
}
