// A stand-in for the service program, for the uninstall's tests: every run
// appends one line to "servicestub.log" beside itself, its arguments and its
// working folder ("<args> in <folder>"), and exits with the number in
// "servicestub.result" beside itself (0 when that file is missing). No
// library code: it shares nothing with the program it stands in for.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

void Beside(const char *name, char *path, DWORD size) {
    DWORD n = GetModuleFileNameA(NULL, path, size);
    if (n == 0 || n >= size) {
        path[0] = 0;
        return;
    }
    char *slash = strrchr(path, '\\');
    if (slash && (size_t)(slash + 1 - path) + strlen(name) < size)
        strcpy(slash + 1, name);
}

} // namespace

int main(int argc, char **argv) {
    char path[MAX_PATH], folder[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(folder), folder);
    Beside("servicestub.log", path, sizeof(path));
    FILE *f = fopen(path, "ab");
    if (f) {
        for (int i = 1; i < argc; i++)
            fprintf(f, "%s%s", i > 1 ? " " : "", argv[i]);
        fprintf(f, " in %s\n", folder);
        fclose(f);
    }
    int code = 0;
    Beside("servicestub.result", path, sizeof(path));
    FILE *r = fopen(path, "rb");
    if (r) {
        char text[32] = "";
        size_t n = fread(text, 1, sizeof(text) - 1, r);
        text[n] = 0;
        code = atoi(text);
        fclose(r);
    }
    return code;
}
