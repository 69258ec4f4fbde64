// The simulator's V.23 modem against spandsp's FSK modem (V.23 forward
// channel) through the line's A-law: spandsp's signal decoded by the
// simulator's receiver and the simulator's signal by spandsp's receiver,
// with bit error rates at a few S/N points beside spandsp's own figure
// measured in the same run (spandsp: no errors at 14 dB, about 3e-5 at
// 12 dB). Fixed seeds: the same figures every run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "v23spandsp.h"

namespace {

using namespace v23spandsp;

struct Point {
    float snr;
    size_t chars;
    double maxBer;  // the simulator's receiver or transmitter
};

TEST(LineSimV23Spandsp, SpandspSignalDecodedByTheSimulatorsReceiver) {
    const Point points[] = {{30, 2000, 0}, {20, 2000, 0}, {14, 10000, 1e-4}, {12, 10000, 1e-3}};
    for (const Point &p : points) {
        std::vector<uint8_t> data = Random(p.chars, 7);
        Bits bits(80, 1);
        for (uint8_t b : data) Frame(bits, b);
        bits.insert(bits.end(), 20, 1);
        std::vector<int16_t> line = SpandspTransmit(bits, -14, p.snr, 1234567);
        linesim::V23Receiver rx;
        long lost = 0;
        long errors = CharErrors(data, rx.Feed(line.data(), line.size()), &lost);
        double ber = static_cast<double>(errors) / (8.0 * static_cast<double>(data.size()));
        // spandsp's own receiver on the same signal: the reference.
        Bits framed(bits.begin() + 80, bits.end() - 20);
        double ref = static_cast<double>(BitErrors(framed, SpandspReceive(line))) / static_cast<double>(framed.size());
        std::printf("S/N %4.1f dB: simulator's receiver %.2e (%ld characters lost), spandsp's %.2e\n", p.snr, ber,
                    lost, ref);
        EXPECT_LE(ber, p.maxBer) << "S/N " << p.snr;
        EXPECT_LE(ber, 10 * ref + 2e-4) << "S/N " << p.snr;
    }
}

TEST(LineSimV23Spandsp, SimulatorsSignalDecodedBySpandspsReceiver) {
    const Point points[] = {{30, 2000, 0}, {20, 2000, 0}, {14, 10000, 1e-4}, {12, 10000, 3e-4}};
    for (const Point &p : points) {
        Bits payload;
        unsigned seed = 11;
        for (size_t i = 0; i < p.chars * 10; ++i) {
            seed = seed * 1103515245u + 12345u;
            payload.push_back((seed >> 16) & 1);
        }
        Bits bits(80, 1);
        bits.insert(bits.end(), payload.begin(), payload.end());
        bits.insert(bits.end(), 40, 1);
        std::vector<int16_t> line = SimTransmit(bits, -14, p.snr, 99);
        double ber = static_cast<double>(BitErrors(payload, SpandspReceive(line))) / static_cast<double>(payload.size());
        // spandsp's transmitter and receiver with the same bits: the reference.
        double ref = static_cast<double>(BitErrors(payload, SpandspReceive(SpandspTransmit(bits, -14, p.snr, 99)))) /
                     static_cast<double>(payload.size());
        std::printf("S/N %4.1f dB: simulator's transmitter %.2e, spandsp's %.2e\n", p.snr, ber, ref);
        EXPECT_LE(ber, p.maxBer) << "S/N " << p.snr;
    }
}

TEST(LineSimV23Spandsp, PacketsOfSpandspEndWithoutStrayCharacters) {
    // The band-pass rings on for a moment when a carrier stops mid-cycle:
    // the receiver makes no character of that, whatever the packet's length.
    for (int leadIn = 95; leadIn < 110; ++leadIn) {
        for (int n = 1; n < 30; ++n) {
            Bits bits(static_cast<size_t>(leadIn), 1);
            for (int i = 0; i < n; ++i) Frame(bits, static_cast<uint8_t>(i * 37 + n));
            bits.insert(bits.end(), 16, 1);
            std::vector<int16_t> line = SpandspTransmit(bits, -3, -1, 1);
            linesim::V23Receiver rx;
            std::vector<linesim::V23Char> got = rx.Feed(line.data(), line.size());
            ASSERT_EQ(got.size(), static_cast<size_t>(n)) << "lead-in " << leadIn;
            for (int i = 0; i < n; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].byte, static_cast<uint8_t>(i * 37 + n));
        }
    }
}

TEST(LineSimV23Spandsp, LevelsAndOffsetsHeardBySpandsp) {
    // The centre's own impairments, short of noise: spandsp's receiver
    // (which hears from -30 dBm0 up) takes every character.
    struct Case {
        double level, offset;
    } cases[] = {{-3, 0}, {-13, 0}, {-25, 0}, {-10, 60}, {-10, -60}};
    std::vector<uint8_t> data = Random(200, 3);
    for (const Case &c : cases) {
        linesim::V23Transmitter tx;
        tx.SetLevel(c.level);
        tx.SetOffset(c.offset);
        Bits framed;
        for (uint8_t b : data) Frame(framed, b);
        tx.Bits(80, 1);
        for (int b : framed) tx.Bits(1, b);
        tx.Bits(20, 1);
        std::vector<int16_t> line;
        int16_t buf[160];
        while (tx.Busy()) {
            tx.Generate(buf, 160);
            for (int16_t v : buf) line.push_back(Line(v));
        }
        EXPECT_EQ(BitErrors(framed, SpandspReceive(line)), 0) << "level " << c.level << " offset " << c.offset;
    }
}

}  // namespace
