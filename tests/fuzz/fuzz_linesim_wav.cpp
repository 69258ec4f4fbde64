// The line simulator's WAV reader on arbitrary files: refused with a reason
// or read into samples at 8000 Hz, never more than the data can give; and
// the WAV files it writes itself read back exactly.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzhooks.h"
#include "media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > (1 << 20))
        return 0;
    std::vector<uint8_t> file(data, data + size);
    std::vector<int16_t> samples;
    std::string error;
    if (!linesim::ParseWav(file, &samples, &error)) {
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        FUZZ_CHECK(samples.empty(), "refused with %zu samples", samples.size());
    } else {
        // At least 1000 Hz and one byte per sample: at most eight samples per byte.
        FUZZ_CHECK(samples.size() <= 8 * size, "%zu samples from %zu bytes", samples.size(), size);
    }

    // The samples as a PCM file, and the bytes as A-law code words.
    std::vector<int16_t> back;
    FUZZ_CHECK(linesim::ParseWav(linesim::MakePcmWav(samples), &back, &error) && back == samples,
               "PCM file of %zu samples reads back differently", samples.size());
    std::vector<uint8_t> codes(data, data + (size < 4096 ? size : 4096));
    FUZZ_CHECK(linesim::ParseWav(linesim::MakeAlawWav(codes), &back, &error) && back.size() == codes.size(),
               "A-law file of %zu codes reads back as %zu samples", codes.size(), back.size());
    for (size_t i = 0; i < codes.size(); i++)
        FUZZ_CHECK(back[i] == linesim::AlawDecode(codes[i]), "A-law sample %zu differs", i);
    return 0;
}
