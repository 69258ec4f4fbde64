// The tests' small disk (scripts/fulldisk.sh, mounted by a CTest fixture and
// named in ONDEL_FULLDISK): a folder of a test's own on it, and a filler
// file that takes its room until only a given number of bytes is free.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// The disk's folder; empty when the test runs without it.
inline std::filesystem::path FullDiskFolder() {
    const char *where = getenv("ONDEL_FULLDISK");
    return where && *where ? std::filesystem::path(where) : std::filesystem::path();
}

// The bytes the disk of the folder has free for a new file.
inline long long FreeBytes(const std::filesystem::path &folder) {
    std::error_code error;
    std::filesystem::space_info space = std::filesystem::space(folder, error);
    return error ? -1 : (long long)space.available;
}

// Writes the filler file in the folder until at most leave bytes are free
// (the disk counts whole pages: the answer may be a little below leave).
// Returns the bytes free afterwards.
inline long long FillDisk(const std::filesystem::path &folder, long long leave) {
    std::ofstream filler(folder / "filler", std::ios::binary | std::ios::app);
    std::string block(4096, 'f');
    for (int i = 0; i < 1000000; i++) {
        long long free = FreeBytes(folder);
        if (free <= leave)
            break;
        long long n = free - leave;
        if (n > (long long)block.size())
            n = (long long)block.size();
        filler.write(block.data(), n);
        filler.flush();
        if (!filler)
            break;
    }
    filler.close();
    return FreeBytes(folder);
}
