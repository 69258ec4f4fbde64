// Test signals of the DTMF detector: key tones at a level in dBm0 with twist,
// frequency deviation and noise, and their passage over the line as A-law.
// Written from the standards (Q.23 frequencies, G.711 levels), sharing nothing
// with the detector's own generator; the line coding is the line simulator's
// own A-law coder. Shared by tests/app/services/test_dtmf.cpp and benchmarks/dtmf_bench.cpp.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "media.h"            // the line simulator's G.711 coder
#include "merrow/media/sounds.h"

namespace dtmfsignal {

const int kRate = 8000;
const double kPi = 3.14159265358979323846;

// Peak amplitude of a sine at level dbm0 on the A-law scale (+3.14 dBm0 is
// full scale).
inline double Amplitude(double dbm0) { return 32767.0 * pow(10.0, (dbm0 - 3.14) / 20.0); }

// Row and column frequencies of a key of "123A456B789C*0#D"; false for others.
inline bool KeyTones(char key, double *row, double *col) {
    static const char keys[] = "123A456B789C*0#D";
    static const double rows[4] = {697, 770, 852, 941}, cols[4] = {1209, 1336, 1477, 1633};
    const char *at = key ? strchr(keys, key) : NULL;
    if (!at)
        return false;
    int i = (int)(at - keys);
    *row = rows[i / 4];
    *col = cols[i % 4];
    return true;
}

struct Tone {
    double Hz;
    double Dbm0;
    double Phase;   // radians
};

// Samples at 8000 Hz; every tone's phase runs on with the absolute sample
// index, so that pieces joined end to end are continuous.
class Builder {
public:
    std::vector<double> Samples;

    size_t Size() const { return Samples.size(); }
    void Silence(size_t n) { Samples.insert(Samples.end(), n, 0.0); }
    void Tones(size_t n, const std::vector<Tone> &tones) {
        size_t t0 = Samples.size();
        for (size_t j = 0; j < n; j++) {
            double v = 0;
            for (const Tone &t : tones)
                v += Amplitude(t.Dbm0) * sin(2 * kPi * t.Hz * (double)(t0 + j) / kRate + t.Phase);
            Samples.push_back(v);
        }
    }
    // A key: the row tone at dbm0, the column tone at dbm0 + twist (twist > 0:
    // the column louder), each frequency moved by its deviation in percent.
    void Key(char key, size_t n, double dbm0, double twist = 0, double rowdev = 0, double coldev = 0) {
        double row = 0, col = 0;
        if (!KeyTones(key, &row, &col))
            return;
        Tones(n, {{row * (1 + rowdev / 100), dbm0, 0}, {col * (1 + coldev / 100), dbm0 + twist, 0}});
    }
    // Gaussian noise of level dbm0 (RMS) over the whole signal, from a fixed seed.
    void AddNoise(double dbm0, uint32_t seed) {
        double rms = Amplitude(dbm0) / sqrt(2.0);
        uint64_t state = seed * 2862933555777941757ULL + 3037000493ULL;
        auto uniform = [&state]() {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return ((double)(state >> 11) + 0.5) / 9007199254740992.0;
        };
        for (double &v : Samples) {
            double u1 = uniform(), u2 = uniform();
            v += rms * sqrt(-2 * log(u1)) * cos(2 * kPi * u2);
        }
    }
    std::vector<short> Linear() const {
        std::vector<short> out;
        out.reserve(Samples.size());
        for (double v : Samples)
            out.push_back((short)(v > 32767 ? 32767 : v < -32768 ? -32768 : lrint(v)));
        return out;
    }
};

// The B channel's bytes: A-law, each code word bit-reversed.
inline std::vector<uint8_t> ToLine(const std::vector<short> &samples) {
    std::vector<uint8_t> line;
    line.reserve(samples.size());
    for (short s : samples)
        line.push_back(linesim::LineFromSample(s));
    return line;
}

// What the answering machine hands the detector: the line's bytes as a sound
// "SOUND ALAW:8000" converted to 16-bit linear.
inline std::vector<short> FromLine(const std::vector<uint8_t> &line) {
    ALAWSOUND alaw(line.data(), (int)line.size(), "SOUND ALAW:8000", SOUND_DEFAULTBLOCKSIZE);
    BASESOUND *base = alaw.ToBase();
    std::vector<short> out(line.size());
    for (size_t i = 0; i < line.size() && 2 * i + 1 < (size_t)base->Data.StrLen; i++) {
        const unsigned char *p = (const unsigned char *)base->Data.Buffer + 2 * i;
        out[i] = (short)(unsigned short)(p[0] | (p[1] << 8));
    }
    delete base;
    return out;
}

inline std::vector<short> OverLine(const Builder &b) { return FromLine(ToLine(b.Linear())); }

}  // namespace dtmfsignal
