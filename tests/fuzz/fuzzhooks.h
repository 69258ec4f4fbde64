// Shared by the fuzzers: outside input must never reach an assertion, so any
// report aborts the run and libFuzzer keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "merrow/arvex.h"

inline int FuzzAssertAborts(const ASSERTREPORT *report) {
    fprintf(stderr, "assertion reached from input: %s at %s:%d (%s)\n", report->Condition, report->File,
            report->Line, report->Info);
    abort();
}

inline void FuzzInstallHooks() {
    static bool done = false;
    if (!done) {
        SetAssertHook(&FuzzAssertAborts);
        done = true;
    }
}
