// The soft phone's collector of line audio on arbitrary bytes in reads of
// any size, for every line format: no read or write outside its buffers,
// frames only when a whole one waits, and the samples waiting always fewer
// than a frame once the frames are taken.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/services/phoneaudio.h"
#include "fuzzhooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size < 2 || size > 1 << 18)
        return 0;
    // First byte: the format; second: the seed of the read sizes (1 to 256).
    static const char *formats[4] = {"SOUND ALAW:8000", "SOUND ULAW:8000", "SOUND WAV16:8000", "SOUND WAV8:8000"};
    PHONELINEFRAMER framer(formats[data[0] & 3]);
    if (!framer.IsValid())
        abort();
    unsigned seed = data[1];
    short frame[PHONEAUDIO_FRAME];
    for (size_t at = 2; at < size;) {
        seed = seed * 1103515245u + 12345u;
        size_t n = 1 + ((seed >> 16) & 0xFF);
        if (n > size - at)
            n = size - at;
        // Each read in a buffer of exactly its size.
        std::unique_ptr<uint8_t[]> read(new uint8_t[n]);
        memcpy(read.get(), data + at, n);
        framer.Push(read.get(), (int)n);
        at += n;
        while (framer.NextFrame(frame)) {
        }
        if (framer.Waiting() < 0 || framer.Waiting() >= PHONEAUDIO_FRAME)
            abort();
    }
    return 0;
}
