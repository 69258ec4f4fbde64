// Shared by the fuzzers of the list files: the input becomes a file in the
// work folder, read as the program reads it.
#pragma once

#include <cstdint>
#include <cstdio>

inline bool WriteInputFile(const char *name, const uint8_t *data, size_t size) {
    FILE *f = fopen(name, "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}
