// The simulator process's own diagnostics: one line each on standard error.
#ifndef LINESIM_SIMLOG_H
#define LINESIM_SIMLOG_H

#include <string>

namespace linesim {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void SimLog(const char *format, ...);

// Up to max bytes as hex pairs, for refused input in the log.
std::string HexBytes(const unsigned char *p, size_t n, size_t max = 32);

}  // namespace linesim

#endif
