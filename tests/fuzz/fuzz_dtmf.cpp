// The DTMF detector on arbitrary line audio (any level, any piece sizes): no
// overflow, no read or write outside its buffers, no assertion; every event
// is a key of the table, the count fits the buffer and ends with a 0.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/services/dtmf.h"
#include "fuzzhooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size < 2 || size > 1 << 20)
        return 0;
    // First byte: the piece size; second: the sample rate's index.
    int piece = 1 + data[0];
    static const int rates[4] = {8000, 11025, 16000, 44100};
    DTMF d(rates[data[1] & 3], 65, 25);
    std::vector<short> samples((size - 2) / 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (short)(uint16_t)(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
    for (size_t at = 0; at < samples.size(); at += piece) {
        int n = (int)(samples.size() - at < (size_t)piece ? samples.size() - at : (size_t)piece);
        std::vector<char> events(n / DTMF_STEP + 2);   // room for every step's key and the 0
        int count = d.Analyze(&samples[at], n, events.data(), (int)events.size());
        if (count < 0 || count >= (int)events.size() || events[count] != 0 || (int)strlen(events.data()) != count)
            abort();
        for (int k = 0; k < count; k++)
            if (!strchr(DTMF::KeyTable(), events[k]))
                abort();
    }
    return 0;
}
