// The DTMF detector and the key-tone generators: golden vectors worked out
// by tests/app/dtmf_golden.py, the step and event rules on signals whose step
// results are checked first, the published limits through A-law, the
// generators, and (natively) spandsp's detector finding every generated key.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <array>

#include <string>
#include <vector>

#include "app/services/dtmf.h"
#include "assertrecorder.h"
#include "dtmfsignal.h"

#ifdef ONDEL_TEST_HAVE_SPANDSP
#include <spandsp.h>
#endif

using dtmfsignal::Builder;
using dtmfsignal::OverLine;

namespace {

const char kKeys[] = "123A456B789C*0#D";
const int B = DTMF_STEP;   // one step: 13 ms at 8000 Hz

// The result of every step of a fresh detector (AnalyzeBuffer over each 104
// samples), one character per step.
std::string Steps(const std::vector<short> &s, int rate = 8000) {
    DTMF d(rate, 65, 25);
    std::string out;
    for (size_t i = 0; i + B <= s.size(); i += B)
        out += d.AnalyzeBuffer(&s[i], B);
    return out;
}

// The events of one Analyze call over the whole signal.
std::string Events(const std::vector<short> &s, int minlen = 65, int gap = 25) {
    DTMF d(8000, minlen, gap);
    std::vector<char> ev(s.size() / B + 2);
    int n = d.Analyze(s.data(), (int)s.size(), ev.data(), (int)ev.size());
    EXPECT_EQ(n, (int)strlen(ev.data()));
    return ev.data();
}

// The events when the samples come in pieces of the given sizes (cycled).
std::string EventsInPieces(const std::vector<short> &s, const std::vector<int> &pieces, int *position) {
    DTMF d(8000, 65, 25);
    std::string out;
    size_t at = 0;
    for (size_t k = 0; at < s.size(); k++) {
        int n = pieces[k % pieces.size()];
        if ((size_t)n > s.size() - at)
            n = (int)(s.size() - at);
        char ev[32];
        d.Analyze(&s[at], n, ev, sizeof(ev));
        out += ev;
        at += n;
    }
    *position = d.GetPosition();
    return out;
}

// ---- golden vectors -----------------------------------------------------------

// tests/app/dtmf_golden.py: the integer triangle waves of its windows.
int Triangle(int n, int hz, int amplitude) {
    int phase = (int)(((long long)n * hz * 65536 / 8000) % 65536);
    int v = (abs(phase - 32768) - 16384) * amplitude;
    return v >= 0 ? v / 16384 : -((-v + 16383) / 16384);   // rounds towards minus infinity as Python's //
}

std::vector<short> GoldenWindow(const char *kind) {
    std::vector<short> w;
    for (int n = 0; n < DTMF_NPOINTS; n++) {
        int v = strcmp(kind, "key5") == 0 ? Triangle(n, 770, 8000) + Triangle(n, 1336, 8000) : Triangle(n, 697, 32767);
        w.push_back((short)(v > 32767 ? 32767 : v < -32768 ? -32768 : v));
    }
    return w;
}

TEST(DtmfGolden, CoefficientsAt8000) {
    const int golden[DTMF_NFILTERS] = {55959, 30027, 53912, 23165, 51402, 15098, 48437, 6064,
                                       38145, -21130, 32649, -33005, 26169, -44636, 18629, -54944};
    DTMF d(8000, 65, 25);
    for (int i = 0; i < DTMF_NFILTERS; i++)
        EXPECT_EQ(d.GetCoefficients()[i], golden[i]) << "filter " << i;
}

TEST(DtmfGolden, EnergiesOfFixedWindows) {
    // key5: every product within 32 bits. full697: a full-scale tone whose
    // products pass 2^31 (up to 2,264,101,140): exact only in 64 bits.
    struct {
        const char *kind;
        long long energies[DTMF_NFILTERS];
        char key;
    } cases[] = {
        {"key5", {373, 5302, 107600, 324, 380, 161, 556, 41, 698, 16, 110879, 48, 779, 14, 174, 17}, '5'},
        {"full697", {1847774, 346, 3990, 9, 449, 262, 4953, 9, 1324, 138, 578, 257, 656, 79, 477, 12}, DTMF_NOKEY},
    };
    for (auto &c : cases) {
        std::vector<short> samples = GoldenWindow(c.kind);
        int window[DTMF_NPOINTS];
        for (int n = 0; n < DTMF_NPOINTS; n++)
            window[n] = samples[n] >> 7;
        DTMF d(8000, 65, 25);
        long long e[DTMF_NFILTERS];
        DTMF::Goertzel(d.GetCoefficients(), window, DTMF_NPOINTS, e);
        for (int i = 0; i < DTMF_NFILTERS; i++)
            EXPECT_EQ(e[i], c.energies[i]) << c.kind << " filter " << i;
        // The same window reached through two steps.
        d.AnalyzeBuffer(&samples[0], B);
        EXPECT_EQ(d.AnalyzeBuffer(&samples[B], B), c.key) << c.kind;
    }
}

TEST(DtmfGolden, FullScaleTonesRunClean) {
    // A second of full-scale 697 Hz (and of a full-scale key with the column
    // 9 dB down, refused for its twist): no key, and under the sanitizers no
    // overflow anywhere.
    Builder b;
    b.Tones(8000, {{697, 3.0, 0}});
    b.Tones(8000, {{697, 0.5, 0}, {1209, -8.5, 0}});
    EXPECT_EQ(Events(b.Linear()), "");
}

// ---- steps and events ------------------------------------------------------------

// S(n): n steps of silence; K(key, n): n steps of the key at -10 dBm0.
struct SIGNALPART {
    char Key;   // 0: silence
    int Steps;
};

struct EDGECASE {
    const char *Name;
    std::vector<SIGNALPART> Parts;
    std::vector<dtmfsignal::Tone> Extra;   // tones of a part with key 'x'
    int MinLength, Gap;
    const char *StepResults;   // NULL: not checked
    const char *Events;
};

std::vector<short> Make(const EDGECASE &c) {
    Builder b;
    for (const SIGNALPART &p : c.Parts) {
        if (!p.Key)
            b.Silence((size_t)p.Steps * B);
        else if (p.Key == 'x')
            b.Tones((size_t)p.Steps * B, c.Extra);
        else
            b.Key(p.Key, (size_t)p.Steps * B, -10);
    }
    return b.Linear();
}

TEST(DtmfEvents, EdgeTable) {
    // A key of n whole steps between silences is seen in n + 1 steps (the
    // two windows half over it see it too); silence of n steps inside a key
    // gives n - 1 steps of "@".
    const EDGECASE cases[] = {
        {"silence", {{0, 12}}, {}, 65, 25, "@@@@@@@@@@@@", ""},
        {"five steps are not enough", {{0, 4}, {'5', 4}, {0, 4}}, {}, 65, 25, "@@@@55555@@@", ""},
        {"six steps are reported (at least 65 ms)", {{0, 4}, {'5', 5}, {0, 4}}, {}, 65, 25, "@@@@555555@@@", "5"},
        {"six steps, minimum 66 ms", {{0, 4}, {'5', 5}, {0, 4}}, {}, 66, 25, "@@@@555555@@@", ""},
        {"a long key once", {{0, 2}, {'5', 60}, {0, 2}}, {}, 65, 25, NULL, "5"},
        {"one @ step is bridged", {{0, 2}, {'5', 6}, {0, 2}, {'5', 6}, {0, 3}}, {}, 65, 25,
         "@@5555555@5555555@@", "5"},
        {"two @ steps split (26 ms > 25)", {{0, 2}, {'5', 6}, {0, 3}, {'5', 6}, {0, 3}}, {}, 65, 25,
         "@@5555555@@5555555@@", "55"},
        {"two @ steps with a gap of 26 ms (not greater)", {{0, 2}, {'5', 6}, {0, 3}, {'5', 6}, {0, 3}}, {}, 65, 26,
         "@@5555555@@5555555@@", "5"},
        {"a short other key inside is bridged", {{0, 2}, {'5', 6}, {'6', 2}, {'5', 6}, {0, 3}}, {}, 65, 25,
         "@@555555@6@555555@@", "5"},
        {"a short key is not reported, the next one is", {{0, 2}, {'5', 3}, {0, 3}, {'6', 6}, {0, 3}}, {}, 65, 25,
         "@@5555@@6666666@@", "6"},
        {"harmonic of the row over the threshold", {{0, 2}, {'x', 10}, {0, 2}},
         {{697, -10, 0}, {1209, -10, 0}, {1394, -10, 0}}, 65, 25, "@@@@@@@@@@@@@@", ""},
        {"row harmonic and a column only", {{0, 2}, {'x', 10}, {0, 2}}, {{1394, -10, 0}, {1209, -10, 0}}, 65, 25,
         "@@@@@@@@@@@@@@", ""},
        {"two row tones", {{0, 2}, {'x', 10}, {0, 2}}, {{697, -10, 0}, {770, -10, 0}}, 65, 25, "@@@@@@@@@@@@@@", ""},
        {"two column tones", {{0, 2}, {'x', 10}, {0, 2}}, {{1209, -10, 0}, {1633, -10, 0}}, 65, 25,
         "@@@@@@@@@@@@@@", ""},
        {"three tones", {{0, 2}, {'x', 10}, {0, 2}}, {{697, -10, 0}, {1209, -10, 0}, {1336, -10, 0}}, 65, 25,
         "@@@@@@@@@@@@@@", ""},
        {"one tone", {{0, 2}, {'x', 10}, {0, 2}}, {{941, -10, 0}}, 65, 25, "@@@@@@@@@@@@@@", ""},
        {"every key in turn",
         {{'1', 8}, {0, 4}, {'2', 8}, {0, 4}, {'3', 8}, {0, 4}, {'A', 8}, {0, 4}, {'4', 8}, {0, 4}, {'5', 8},
          {0, 4}, {'6', 8}, {0, 4}, {'B', 8}, {0, 4}, {'7', 8}, {0, 4}, {'8', 8}, {0, 4}, {'9', 8}, {0, 4},
          {'C', 8}, {0, 4}, {'*', 8}, {0, 4}, {'0', 8}, {0, 4}, {'#', 8}, {0, 4}, {'D', 8}, {0, 4}},
         {}, 65, 25, NULL, "123A456B789C*0#D"},
    };
    for (const EDGECASE &c : cases) {
        std::vector<short> s = Make(c);
        if (c.StepResults) {
            EXPECT_EQ(Steps(s), c.StepResults) << c.Name;
        }
        EXPECT_EQ(Events(s, c.MinLength, c.Gap), c.Events) << c.Name;
    }
}

TEST(DtmfEvents, PiecesGiveTheSameEventsAsOneCall) {
    // Keys, bridged and split gaps, a short key and an odd tail: fed one
    // sample at a time, in pieces around the step size, and at once.
    Builder b;
    b.Silence(37);
    const char *keys = "1590#*D";
    for (const char *k = keys; *k; k++) {
        b.Key(*k, 7 * B + 11, -8);
        b.Silence(*k == '9' ? 2 * B : 5 * B + 3);
        if (*k == '0')
            b.Key('0', 2 * B, -8);
    }
    b.Key('5', 8 * B, -8);
    b.Silence(2 * B);
    b.Key('5', 8 * B, -8);
    b.Silence(B + 50);
    std::vector<short> s = b.Linear();
    std::string whole = Events(s);
    EXPECT_EQ(whole, "1590#*D5");
    const std::vector<std::vector<int>> pieces = {{1}, {103}, {104}, {105}, {7, 301, 1, 52}, {100000}};
    for (const auto &p : pieces) {
        int position = 0;
        EXPECT_EQ(EventsInPieces(s, p, &position), whole) << "first piece " << p[0];
        EXPECT_EQ(position, (int)(s.size() / B) * B) << "first piece " << p[0];
    }
}

TEST(DtmfEvents, LongSilenceBeforeTheSameKey) {
    // 270 s of silence between two presses of the same key: the silence's
    // length in ms passes 2^31 when multiplied out, and must still end the
    // first key's record, so that the second press is a new event.
    Builder b;
    b.Key('5', 10 * B, -10);
    b.Silence(270 * 8000);
    b.Key('5', 10 * B, -10);
    b.Silence(4 * B);
    EXPECT_EQ(Events(b.Linear()), "55");
}

TEST(DtmfEvents, FullEventBufferDropsKeysAndKeepsItsTerminator) {
    Builder b;
    for (const char *k = "123"; *k; k++) {
        b.Key(*k, 8 * B, -10);
        b.Silence(4 * B);
    }
    std::vector<short> s = b.Linear();
    struct {
        int size;
        const char *events;
    } cases[] = {{4, "123"}, {3, "12"}, {2, "1"}, {1, ""}};
    for (auto &c : cases) {
        AssertRecorder rec;
        std::vector<char> ev(c.size, 'x');   // exactly this size: the sanitizer sees any overrun
        DTMF d(8000, 65, 25);
        int n = d.Analyze(s.data(), (int)s.size(), ev.data(), c.size);
        EXPECT_EQ(n, (int)strlen(c.events)) << c.size;
        EXPECT_EQ(std::string(ev.data(), n), c.events) << c.size;
        EXPECT_EQ(ev[n], 0) << c.size;
        EXPECT_EQ(rec.CountOf("numevents<maxevents"), 3 - strlen(c.events)) << c.size;
    }
    AssertRecorder rec;
    DTMF d(8000, 65, 25);
    EXPECT_EQ(d.Analyze(s.data(), (int)s.size(), NULL, 0), 0);
    EXPECT_EQ(rec.CountOf("numevents<maxevents"), 3u);
}

TEST(DtmfEvents, ProgramErrorsAreReported) {
    AssertRecorder rec;
    std::vector<short> samples(300, 1000);
    DTMF d(8000, 65, 25);
    EXPECT_EQ(d.AnalyzeBuffer(samples.data(), 105), DTMF_NOKEY);
    EXPECT_EQ(rec.CountOf("nsamp <= step"), 1u);

    int window[DTMF_NPOINTS] = {0};
    long long e[DTMF_NFILTERS];
    for (long long &v : e)
        v = -1;
    DTMF::Goertzel(d.GetCoefficients(), window, 207, e);
    EXPECT_EQ(rec.CountOf("nsamp==DTMF_NPOINTS"), 1u);
    for (long long v : e)
        EXPECT_EQ(v, 0);

    DTMF zero(0, 65, 25);
    EXPECT_EQ(zero.GetRate(), 8000);
    EXPECT_EQ(rec.Count(), 3u);
}

// ---- published limits through A-law ------------------------------------------------

struct LIMITCASE {
    const char *Name;
    double Ms;
    double RowDbm0, ColDbm0;
    bool Found;   // every key at every start offset, or none at any
};

TEST(DtmfLimits, ThroughALaw) {
    // The detector's published limits (benchmarks/README.md), with the keys
    // A-law coded on the line and decoded as the answering machine does. The
    // key starts at 13 offsets within a step.
    const LIMITCASE cases[] = {
        {"72 ms always found", 72, -10, -10, true},
        {"55 ms never found", 55, -10, -10, false},
        {"column 3.5 dB louder taken", 100, -10, -6.5, true},
        {"row 3.5 dB louder taken", 100, -6.5, -10, true},
        {"column 4.25 dB louder refused", 100, -10, -5.75, false},
        {"row 4.25 dB louder refused", 100, -5.75, -10, false},
        {"-18 dBm0 taken", 100, -18, -18, true},
        {"-19.5 dBm0 refused", 100, -19.5, -19.5, false},
    };
    for (const LIMITCASE &c : cases) {
        int found = 0, tried = 0;
        for (int offset = 0; offset < B; offset += 8) {
            for (int k = 0; k < 16; k++) {
                Builder b;
                b.Silence(400 + offset);
                b.Key(kKeys[k], (size_t)(c.Ms * 8), c.RowDbm0, c.ColDbm0 - c.RowDbm0);
                b.Silence(400);
                std::string ev = Events(OverLine(b));
                tried++;
                if (ev == std::string(1, kKeys[k]))
                    found++;
                else
                    EXPECT_EQ(ev, "") << c.Name << ": key " << kKeys[k] << " offset " << offset;
            }
        }
        EXPECT_EQ(found, c.Found ? tried : 0) << c.Name;
    }
}

// ---- generators ----------------------------------------------------------------------

// Least-squares amplitude of a sine of frequency hz in the samples, and the
// largest residual after taking out the fitted sines.
struct FIT {
    double Amplitude[2];
    double Residual;
};

FIT Fit(const std::vector<short> &s, int rate, double f1, double f2) {
    // Normal equations for a1 sin + b1 cos + a2 sin + b2 cos, solved by
    // Gaussian elimination (4 x 4).
    double m[4][5] = {{0}};
    std::vector<std::array<double, 4>> basis(s.size());
    for (size_t j = 0; j < s.size(); j++) {
        double w1 = 2 * dtmfsignal::kPi * f1 * (double)j / rate, w2 = 2 * dtmfsignal::kPi * f2 * (double)j / rate;
        basis[j] = {sin(w1), cos(w1), sin(w2), cos(w2)};
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++)
                m[r][c] += basis[j][r] * basis[j][c];
            m[r][4] += basis[j][r] * s[j];
        }
    }
    for (int p = 0; p < 4; p++)
        for (int r = p + 1; r < 4; r++) {
            double q = m[r][p] / m[p][p];
            for (int c = p; c < 5; c++)
                m[r][c] -= q * m[p][c];
        }
    double x[4];
    for (int r = 3; r >= 0; r--) {
        double v = m[r][4];
        for (int c = r + 1; c < 4; c++)
            v -= m[r][c] * x[c];
        x[r] = v / m[r][r];
    }
    FIT fit;
    fit.Amplitude[0] = hypot(x[0], x[1]);
    fit.Amplitude[1] = hypot(x[2], x[3]);
    fit.Residual = 0;
    for (size_t j = 0; j < s.size(); j++) {
        double v = s[j];
        for (int c = 0; c < 4; c++)
            v -= x[c] * basis[j][c];
        fit.Residual = fmax(fit.Residual, fabs(v));
    }
    return fit;
}

// The generators' pi is 3.141592: their tones lie that much below the
// nominal frequency (0.2 ppm).
const double kGeneratorScale = 3.141592 / dtmfsignal::kPi;

TEST(DtmfGenerate, KeyFiveIsTwoSinesOf4096) {
    // At rates that 770 and 1336 Hz do not divide: whole-number periods
    // would put the tones elsewhere (8000 / 770 = 10: 800 Hz).
    for (int rate : {8000, 11025, 44100}) {
        DTMF d(rate, 65, 25);
        std::vector<short> s(rate / 4);
        d.GenerateDigit('5', s.data(), (int)s.size());
        EXPECT_EQ(s[0], 0);
        FIT fit = Fit(s, rate, 770 * kGeneratorScale, 1336 * kGeneratorScale);
        EXPECT_NEAR(fit.Amplitude[0], 4096, 1.5) << rate;
        EXPECT_NEAR(fit.Amplitude[1], 4096, 1.5) << rate;
        EXPECT_LT(fit.Residual, 1.1) << rate;   // truncation: less than one step
    }
    // Truncation towards zero: no sample of the positive half gets rounded
    // up, none of the negative half down.
    DTMF d(8000, 65, 25);
    std::vector<short> s(4000);
    d.GenerateDigit('5', s.data(), (int)s.size());
    double pr = 8000 / 770.0, pc = 8000 / 1336.0;
    for (size_t j = 0; j < s.size(); j++) {
        double v = sin(2 * 3.141592 * j / pr) * 4096 + sin(2 * 3.141592 * j / pc) * 4096;
        EXPECT_LE(fabs((double)s[j]), fabs(v) + 1e-6) << j;
        EXPECT_GT(fabs((double)s[j]), fabs(v) - 1.0) << j;
    }
}

TEST(DtmfGenerate, ToneIsOneSineOf8192) {
    DTMF d(8000, 65, 25);
    std::vector<short> s(2000);
    d.GenerateTone(425, s.data(), (int)s.size());
    FIT fit = Fit(s, 8000, 425 * kGeneratorScale, 1000);
    EXPECT_NEAR(fit.Amplitude[0], 8192, 1.5);
    EXPECT_LT(fit.Amplitude[1], 1.0);
    EXPECT_LT(fit.Residual, 1.1);
}

TEST(DtmfGenerate, OtherCharactersWriteNothing) {
    DTMF d(8000, 65, 25);
    for (char c : {'E', 'a', 'd', '@', ' ', '\0', (char)0xB0, '/', ':'}) {
        std::vector<short> s(100, 0x5A5A);
        d.GenerateDigit(c, s.data(), (int)s.size());
        for (short v : s)
            ASSERT_EQ(v, 0x5A5A) << (int)(unsigned char)c;
    }
}

TEST(DtmfGenerate, EveryKeyIsFoundByTheDetector) {
    DTMF gen(8000, 65, 25);
    std::vector<short> s;
    for (const char *k = kKeys; *k; k++) {
        std::vector<short> tone(800), gap(800, 0);
        gen.GenerateDigit(*k, tone.data(), (int)tone.size());
        s.insert(s.end(), tone.begin(), tone.end());
        s.insert(s.end(), gap.begin(), gap.end());
    }
    EXPECT_EQ(Events(s), kKeys);
}

#ifdef ONDEL_TEST_HAVE_SPANDSP
// spandsp's detector, an implementation from elsewhere, finds every key the
// generator makes, in order and once each.
void CollectDigits(void *user, const char *digits, int len) { ((std::string *)user)->append(digits, len); }

TEST(DtmfGenerate, SpandspFindsEveryGeneratedKey) {
    DTMF gen(8000, 65, 25);
    for (int ms : {100, 65}) {
        std::string found;
        dtmf_rx_state_t *rx = dtmf_rx_init(NULL, CollectDigits, &found);
        ASSERT_NE(rx, nullptr);
        for (const char *k = kKeys; *k; k++) {
            std::vector<int16_t> tone(ms * 8), gap(ms * 8, 0);
            gen.GenerateDigit(*k, (short *)tone.data(), (int)tone.size());
            dtmf_rx(rx, tone.data(), (int)tone.size());
            dtmf_rx(rx, gap.data(), (int)gap.size());
        }
        dtmf_rx_free(rx);
        EXPECT_EQ(found, kKeys) << ms << " ms";
    }
}
#endif

}  // namespace
