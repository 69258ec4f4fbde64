// spandsp's V.23 forward-channel modem (FSK_V23CH1) and its white noise,
// for measuring the simulator's modem against it: signals through the
// line's A-law, bit streams, characters and their error counts. Shared by
// the modem tests and benchmarks/v23_bench.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <spandsp.h>
}

#include "media.h"
#include "v23modem.h"

namespace v23spandsp {

using Bits = std::vector<int>;

// Start bit, eight data bits from the lowest, stop bit.
inline void Frame(Bits &bits, uint8_t byte) {
    bits.push_back(0);
    for (int i = 0; i < 8; ++i) bits.push_back((byte >> i) & 1);
    bits.push_back(1);
}

inline std::vector<uint8_t> Random(size_t n, unsigned seed) {
    std::vector<uint8_t> b(n);
    for (auto &v : b) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// The line's A-law coding and back (the simulator's coder).
inline int16_t Line(int v) {
    v = std::max(-32768, std::min(32767, v));
    return linesim::SampleFromLine(linesim::LineFromSample(static_cast<int16_t>(v)));
}

// spandsp's transmitter at the level (dBm0) with spandsp's noise at the
// S/N below it (none for snr < 0), through A-law.
inline std::vector<int16_t> SpandspTransmit(const Bits &bits, float level, float snr, int seed) {
    struct Source {
        const Bits *bits;
        size_t at = 0;
        static int Get(void *user) {
            auto *s = static_cast<Source *>(user);
            return s->at < s->bits->size() ? (*s->bits)[s->at++] : SIG_STATUS_END_OF_DATA;
        }
    } src{&bits};
    fsk_tx_state_t *tx = fsk_tx_init(nullptr, &preset_fsk_specs[FSK_V23CH1], &Source::Get, &src);
    fsk_tx_power(tx, level);
    awgn_state_t *noise = snr >= 0 ? awgn_init_dbm0(nullptr, seed, level - snr) : nullptr;
    std::vector<int16_t> out;
    int16_t buf[160];
    for (;;) {
        int n = fsk_tx(tx, buf, 160);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) out.push_back(Line(buf[i] + (noise ? awgn(noise) : 0)));
    }
    for (int i = 0; i < 800; ++i) out.push_back(Line(noise ? awgn(noise) : 0));
    fsk_tx_free(tx);
    if (noise) awgn_free(noise);
    return out;
}

// spandsp's receiver with its own bit clock (synchronous mode): the bits
// while it hears a carrier.
inline Bits SpandspReceive(const std::vector<int16_t> &samples) {
    struct Sink {
        Bits bits;
        static void Put(void *user, int bit) {
            if (bit >= 0) static_cast<Sink *>(user)->bits.push_back(bit & 1);
        }
    } sink;
    fsk_rx_state_t *rx = fsk_rx_init(nullptr, &preset_fsk_specs[FSK_V23CH1], FSK_FRAME_MODE_SYNC, &Sink::Put, &sink);
    fsk_rx(rx, samples.data(), static_cast<int>(samples.size()));
    fsk_rx_free(rx);
    return sink.bits;
}

// The simulator's transmitter with its own noise, through A-law.
inline std::vector<int16_t> SimTransmit(const Bits &bits, double level, double snr, uint64_t seed) {
    linesim::V23Transmitter tx;
    tx.SetLevel(level);
    tx.SetNoise(snr, seed);
    for (int b : bits) tx.Bits(1, b);
    std::vector<int16_t> out;
    int16_t buf[160];
    while (tx.Busy()) {
        tx.Generate(buf, 160);
        for (int16_t v : buf) out.push_back(Line(v));
    }
    tx.Generate(buf, 160);
    for (int16_t v : buf) out.push_back(Line(v));
    return out;
}

// Bit errors of a received stream against the sent one, aligned on the
// first 64 sent bits (searched among the first 400 received); bits not
// received count as errors.
inline long BitErrors(const Bits &sent, const Bits &got) {
    size_t best = 0;
    long bestErr = 1 << 30;
    for (size_t off = 0; off < 400 && off + 64 <= got.size(); ++off) {
        long e = 0;
        for (size_t k = 0; k < 64; ++k) e += got[off + k] != sent[k];
        if (e < bestErr) {
            bestErr = e;
            best = off;
        }
    }
    long errors = 0;
    for (size_t k = 0; k < sent.size(); ++k) errors += best + k < got.size() ? got[best + k] != sent[k] : 1;
    return errors;
}

// Bit errors of received characters against the sent bytes: a character
// lost costs its eight bits, the rest are compared in order (the next
// match within three characters takes up a loss).
inline long CharErrors(const std::vector<uint8_t> &sent, const std::vector<linesim::V23Char> &got, long *lost) {
    long errors = 0;
    *lost = 0;
    size_t j = 0;
    for (size_t i = 0; i < got.size() && j < sent.size(); ++i) {
        int e = __builtin_popcount(got[i].byte ^ sent[j]);
        if (e > 2) {
            for (size_t d = 1; d <= 3 && j + d + 1 < sent.size(); ++d) {
                if (got[i].byte == sent[j + d] && i + 1 < got.size() && got[i + 1].byte == sent[j + d + 1]) {
                    *lost += static_cast<long>(d);
                    errors += 8 * static_cast<long>(d);
                    j += d;
                    e = 0;
                    break;
                }
            }
        }
        errors += e;
        ++j;
    }
    *lost += static_cast<long>(sent.size() - j);
    errors += 8 * static_cast<long>(sent.size() - j);
    return errors;
}

}  // namespace v23spandsp
