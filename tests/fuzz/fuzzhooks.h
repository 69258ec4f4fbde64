// Shared by the fuzzers. Outside input may be reported quietly (the log and
// assert.log), never with a report that would ask the user: such a report
// aborts the run and libFuzzer keeps the input that caused it. A failed
// check of a harness aborts the same way, with its reason.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "merrow/base/arvex.h"

inline int FuzzAssertAborts(const ASSERTREPORT *report) {
    if (report->Quiet)
        return 1;
    fprintf(stderr, "assertion reached from input: %s at %s:%d (%s)\n", report->Condition, report->File,
            report->Line, report->Info);
    abort();
}

// Quiet reports go to assert.log in the working folder, millions of them in
// a run: the harness's assert.log is the null device.
inline void FuzzInstallHooks() {
    static bool done = false;
    if (!done) {
        SetAssertHook(&FuzzAssertAborts);
#ifndef _WIN32
        unlink("assert.log");
        if (symlink("/dev/null", "assert.log") != 0)
            perror("assert.log");
#endif
        done = true;
    }
}

// A failed check: the harness's finding.
#define FUZZ_CHECK(cond, ...)                                                             \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            fprintf(stderr, "check failed: %s at %s:%d: ", #cond, __FILE__, __LINE__);   \
            fprintf(stderr, __VA_ARGS__);                                                 \
            fprintf(stderr, "\n");                                                        \
            abort();                                                                      \
        }                                                                                 \
    } while (0)

// A file of the working folder holding exactly the bytes (each fuzzer runs
// in a folder of its own); its name.
inline const char *FuzzWriteFile(const char *name, const void *data, size_t size) {
    FILE *f = fopen(name, "wb");
    if (!f) {
        perror(name);
        abort();
    }
    if (size > 0 && fwrite(data, 1, size, f) != size) {
        perror(name);
        abort();
    }
    fclose(f);
    return name;
}
