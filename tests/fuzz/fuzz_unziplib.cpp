// The extraction library itself on archives from the input: the same
// Debian source as the Windows builds, in its Unix library form, lists the
// archive and extracts all of it into a scratch folder (quietly, existing
// files overwritten, a password given so that nothing waits for one), with
// its own path checks on as the setup program runs it. A file or folder
// that appears anywhere in the sandbox outside the scratch folder is a
// finding, and so is a memory error (its small leaks are not).
#include <dirent.h>
#include <sanitizer/lsan_interface.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "fuzzhooks.h"

extern "C" {
// The library's entry (its api.c): the command line with its own I/O
// functions; the structure as its unzip.h declares it.
typedef int(MsgFn)(void *pG, unsigned char *buf, unsigned long size, int flag);
typedef int(InputFn)(void *pG, unsigned char *buf, int *size, int flag);
typedef void(PauseFn)(void *pG, const char *prompt, int flag);
typedef void(UsrIniFn)(void);
struct UzpInit {
    unsigned long structlen;
    MsgFn *msgfn;
    InputFn *inputfn;
    PauseFn *pausefn;
    UsrIniFn *userfn;
};
int UzpAltMain(int argc, char *argv[], struct UzpInit *init);
}

namespace {

int Silent(void *, unsigned char *, unsigned long size, int) { return (int)size; }
int NoInput(void *, unsigned char *, int *size, int) {
    *size = 0;
    return 0;
}
void NoPause(void *, const char *, int) {}

std::string gSandbox;   // holds in.zip, a/b/out (the scratch folder) and nothing else

void Walk(const std::string &dir, const std::string &rel, std::set<std::string> *found) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        std::string path = dir + "/" + e->d_name, name = rel + e->d_name;
        found->insert(name);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && name != "a/b/out")
            Walk(path, name + "/", found);
    }
    closedir(d);
}

void RemoveTree(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR *d = opendir(path.c_str())) {
            while (struct dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    RemoveTree(path + "/" + e->d_name);
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

int Run(std::initializer_list<const char *> args) {
    char *argv[16];
    int argc = 0;
    for (const char *a : args)
        argv[argc++] = strdup(a);
    argv[argc] = nullptr;
    UzpInit init = {sizeof(UzpInit), Silent, NoInput, NoPause, nullptr};
    // The library keeps a few bytes of a folder name after some broken
    // archives (checkdir); that is its own matter, not a finding here. Memory
    // errors and files outside the scratch folder still are.
    __lsan_disable();
    int result = UzpAltMain(argc, argv, &init);
    __lsan_enable();
    for (int i = 0; i < argc; i++)
        free(argv[i]);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (gSandbox.empty()) {
        // In the working folder (the build tree's): libFuzzer's ends do not
        // always run the clean-up below.
        char templ[] = "sandbox_XXXXXX";
        FUZZ_CHECK(mkdtemp(templ) != nullptr, "no sandbox");
        char *full = realpath(templ, nullptr);
        FUZZ_CHECK(full != nullptr, "no sandbox path");
        gSandbox = full;
        free(full);
        atexit([] { RemoveTree(gSandbox); });
    }
    std::string zip = gSandbox + "/in.zip", out = gSandbox + "/a/b/out";
    RemoveTree(gSandbox + "/a");
    mkdir((gSandbox + "/a").c_str(), 0700);
    mkdir((gSandbox + "/a/b").c_str(), 0700);
    FILE *f = fopen(zip.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot write the archive");
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);

    Run({"unzip", "-qq", "-l", zip.c_str()});
    Run({"unzip", "-qq", "-o", "-P", "x", zip.c_str(), "-d", out.c_str()});

    std::set<std::string> found;
    Walk(gSandbox, "", &found);
    for (const std::string &name : found)
        FUZZ_CHECK(name == "in.zip" || name == "a" || name == "a/b" || name == "a/b/out", "written outside: %s",
                   name.c_str());
    return 0;
}
