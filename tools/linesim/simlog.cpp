// The simulator process's own diagnostics.
#include "simlog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace linesim {

// Formats each message on the stack, cutting it at 1023 bytes, and takes the shared lock only to
// write, so lines from different threads do not mix.
void SimLog(const char *format, ...) {
    static std::mutex lock;
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(lock);
    fprintf(stderr, "linesim: %s\n", line);
    fflush(stderr);
}

std::string HexBytes(const unsigned char *p, size_t n, size_t max) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n && i < max; i++) {
        if (i)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    // With n = 40 and max = 32, the dots follow 32 pairs; n equal to max gets none.
    if (n > max)
        s += " ...";
    return s;
}

}  // namespace linesim
