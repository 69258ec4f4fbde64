// G.711 coding speed beside spandsp's coder, with a bit-exact check of every
// input: all 65,536 linear samples for the encoders, all 256 code words for
// the decoders and the code conversions between the laws.
#include <spandsp.h>

#include <chrono>
#include <stdio.h>
#include <vector>

#include "merrow/media/sounds.h"

namespace {

// Times all rounds as one span and divides by the samples handled, so the clock is read only
// twice. f must process n samples per call, and neither rounds nor n may be zero. With 200 rounds
// of 65,536 samples the divisor is 13,107,200, so a span of 13.1 ms comes out as about 1 ns per
// sample.
template <class F> double NsPerSample(int rounds, size_t n, F f) {
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        f();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / ((double)rounds * (double)n);
}

// Ours and the reference in turns, five times each; the best time of each
// (the machine is shared: the best run is the one least disturbed).
template <class F, class G> void Compare(const char *what, int rounds, size_t n, F own, G ref) {
    // Starts far above a real measurement, so the first turn replaces both values.
    double bestOwn = 1e30, bestRef = 1e30;
    for (int k = 0; k < 5; k++) {
        double a = NsPerSample(rounds, n, own);
        double b = NsPerSample(rounds, n, ref);
        if (a < bestOwn)
            bestOwn = a;
        if (b < bestRef)
            bestRef = b;
    }
    printf("%s: %.2f ns/sample (spandsp %.2f)\n", what, bestOwn, bestRef);
}

// Each timed body adds something from its result here; the volatile access keeps the optimiser
// from treating the work as unused. Being unsigned, the sum may wrap harmlessly.
volatile unsigned gSink;

}  // namespace

int main() {
    int mismatches = 0;
    // The counter is an int because a short could not pass 32767 to end the loop.
    for (int s = -32768; s <= 32767; s++) {
        if (MuLawEncode((short)s) != linear_to_ulaw(s))
            mismatches++;
        // The reference goes through mu-law as well, since quantising twice can give other codes
        // than a direct linear to A-law coder.
        if (ALawEncode((short)s) != ulaw_to_alaw(linear_to_ulaw(s)))
            mismatches++;
    }
    for (int c = 0; c < 256; c++) {
        if (MuLawDecode((unsigned char)c) != ulaw_to_linear((uint8_t)c))
            mismatches++;
        if (MuLawToALaw((unsigned char)c) != ulaw_to_alaw((uint8_t)c))
            mismatches++;
        if (ALawToMuLaw((unsigned char)c) != alaw_to_ulaw((uint8_t)c))
            mismatches++;
        if (ALawDecode((unsigned char)c) != ulaw_to_linear(alaw_to_ulaw((uint8_t)c)))
            mismatches++;
    }
    printf("bit-exact check: %d mismatches (both coders and decoders, law conversions)\n", mismatches);

    // Holds each 16-bit value once in rising order: index 0 is -32768, index 32768 is 0 and index
    // 65535 is 32767.
    std::vector<short> in(65536);
    for (int i = 0; i < 65536; i++)
        in[(size_t)i] = (short)(i - 32768);
    // Shared by the comparisons below, so their order matters: each encode run leaves the codes
    // that the decode run after it reads.
    std::vector<unsigned char> codes(65536);
    const int rounds = 200;

    Compare("mu-law encode", rounds, in.size(),
            [&] {
                for (size_t i = 0; i < in.size(); i++)
                    codes[i] = MuLawEncode(in[i]);
                gSink = gSink + codes[codes.size() / 2];
            },
            [&] {
                for (size_t i = 0; i < in.size(); i++)
                    codes[i] = linear_to_ulaw(in[i]);
                gSink = gSink + codes[codes.size() / 2];
            });

    std::vector<short> out(65536);
    Compare("mu-law decode", rounds, codes.size(),
            [&] {
                for (size_t i = 0; i < codes.size(); i++)
                    out[i] = MuLawDecode(codes[i]);
                gSink = gSink + (unsigned)out[out.size() / 2];
            },
            [&] {
                for (size_t i = 0; i < codes.size(); i++)
                    out[i] = ulaw_to_linear(codes[i]);
                gSink = gSink + (unsigned)out[out.size() / 2];
            });

    Compare("A-law encode by way of mu-law", rounds, in.size(),
            [&] {
                for (size_t i = 0; i < in.size(); i++)
                    codes[i] = ALawEncode(in[i]);
                gSink = gSink + codes[codes.size() / 2];
            },
            [&] {
                for (size_t i = 0; i < in.size(); i++)
                    codes[i] = ulaw_to_alaw(linear_to_ulaw(in[i]));
                gSink = gSink + codes[codes.size() / 2];
            });

    // Reads the A-law codes left by the comparison just before; moved ahead of it, this would
    // decode mu-law codes.
    Compare("A-law decode by way of mu-law", rounds, codes.size(),
            [&] {
                for (size_t i = 0; i < codes.size(); i++)
                    out[i] = ALawDecode(codes[i]);
                gSink = gSink + (unsigned)out[out.size() / 2];
            },
            [&] {
                for (size_t i = 0; i < codes.size(); i++)
                    out[i] = ulaw_to_linear(alaw_to_ulaw(codes[i]));
                gSink = gSink + (unsigned)out[out.size() / 2];
            });

    // Whole-sound conversions as the recorder and the player use them.
    std::vector<unsigned char> pcm(2 * in.size());
    // Splits each sample low byte first: -32768 (0x8000) becomes 00 80, and 1 becomes 01 00.
    for (size_t i = 0; i < in.size(); i++) {
        pcm[2 * i] = (unsigned char)(in[i] & 0xFF);
        pcm[2 * i + 1] = (unsigned char)((in[i] >> 8) & 0xFF);
    }
    BASESOUND base(pcm.data(), (int)pcm.size(), "SOUND BASE:8000", 4096);
    ALAWSOUND alaw("SOUND ALAW:8000", 4096);
    // The divisor is the count of samples, not the 131,072 bytes of pcm.
    double own = NsPerSample(rounds, in.size(), [&] {
        alaw.FromBase(base);
        gSink = gSink + (unsigned)alaw.Data.StrLen;
    });
    printf("ALAWSOUND::FromBase: %.2f ns/sample\n", own);
    // Needs the sound that the FromBase runs filled. ToBase hands over an object the caller
    // deletes, so the figure includes creating and freeing it.
    own = NsPerSample(rounds, in.size(), [&] {
        BASESOUND *b = alaw.ToBase();
        gSink = gSink + (unsigned)b->Data.StrLen;
        delete b;
    });
    printf("ALAWSOUND::ToBase: %.2f ns/sample\n", own);
    // Only the bit-exact check decides the exit status; slow timings do not fail the run.
    return mismatches ? 1 : 0;
}
