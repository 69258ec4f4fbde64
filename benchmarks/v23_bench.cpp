// The line simulator's V.23 modem beside spandsp's FSK modem (V.23 forward
// channel), through the line's A-law, with white noise over the whole band:
// bit error rates at S/N points from 16 dB down, for the simulator's
// receiver on spandsp's signal, spandsp's receiver on the same signal, and
// spandsp's receiver on the simulator's signal; then the time each receiver
// takes per second of audio. Fixed seeds: the same figures every run.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "v23spandsp.h"

using namespace v23spandsp;

int main(int argc, char **argv) {
    size_t chars = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 20000;
    std::printf("%zu characters (%zu bits) per point, -14 dBm0\n\n", chars, chars * 10);
    std::printf("| S/N dB | simulator's receiver | spandsp's receiver | spandsp's receiver on the simulator's signal |\n");
    std::printf("|---|---|---|---|\n");
    for (float snr : {16.0f, 14.0f, 12.0f, 11.0f, 10.0f, 9.0f, 8.0f}) {
        std::vector<uint8_t> data = Random(chars, 7);
        Bits bits(80, 1);
        for (uint8_t b : data) Frame(bits, b);
        bits.insert(bits.end(), 20, 1);
        std::vector<int16_t> line = SpandspTransmit(bits, -14, snr, 1234567);
        linesim::V23Receiver rx;
        long lost = 0;
        long errors = CharErrors(data, rx.Feed(line.data(), line.size()), &lost);
        Bits framed(bits.begin() + 80, bits.end() - 20);
        long ref = BitErrors(framed, SpandspReceive(line));
        long sim = BitErrors(framed, SpandspReceive(SimTransmit(bits, -14, snr, 99)));
        std::printf("| %.0f | %.1e (%ld lost) | %.1e | %.1e |\n", snr, errors / (8.0 * chars), lost,
                    ref / static_cast<double>(framed.size()), sim / static_cast<double>(framed.size()));
    }
    // Time per second of audio, best of three, on a clean signal.
    std::vector<uint8_t> data = Random(12000, 3);
    Bits bits(80, 1);
    for (uint8_t b : data) Frame(bits, b);
    std::vector<int16_t> line = SpandspTransmit(bits, -14, -1, 1);
    double seconds = static_cast<double>(line.size()) / 8000.0;
    auto best = [&](auto run) {
        double b = 1e9;
        for (int i = 0; i < 3; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            run();
            b = std::min(b, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return b / seconds * 1e6;
    };
    double sim = best([&] {
        linesim::V23Receiver rx;
        if (rx.Feed(line.data(), line.size()).size() != data.size()) std::printf("characters lost\n");
    });
    double ref = best([&] { SpandspReceive(line); });
    std::printf("\ntime per second of audio: simulator's receiver %.0f us, spandsp's %.0f us\n", sim, ref);
    return 0;
}
