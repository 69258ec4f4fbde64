// Elapsed time in tests: a steady clock and the milliseconds since a start.
#pragma once

#include <chrono>

typedef std::chrono::steady_clock CLOCK;

inline long long MsSince(CLOCK::time_point t0) {
    return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(CLOCK::now() - t0).count();
}
