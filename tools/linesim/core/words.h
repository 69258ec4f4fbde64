// Words of the scenario language shared by its parts: numbers, times and
// letter case.
#ifndef LINESIM_CORE_WORDS_H
#define LINESIM_CORE_WORDS_H

#include <cstdint>
#include <string>

namespace linesim {

// Lower-case ASCII letters.
std::string Lower(std::string s);
// A decimal number ("010" is ten), or hex after "0x"; false above max.
bool ParseNumber(const std::string &w, uint64_t *v, uint64_t max = 0xFFFFFFFFu);
// Seconds ("3", "0.5", "2s") or milliseconds ("250ms") to milliseconds, at
// most an hour. Plain decimal figures only (no exponent, no hex, no sign).
bool ParseSeconds(const std::string &w, int64_t *ms);
// A plain decimal figure with an optional sign ("-13", "2.5", "+40"), within
// [min, max].
bool ParseDecimal(const std::string &w, double min, double max, double *v);

}  // namespace linesim

#endif
