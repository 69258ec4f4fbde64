// DTMF key detection and key tones.
// Platform-neutral: no system headers.
#include "app/services/dtmf.h"

#include <math.h>
#include <string.h>

#include "merrow/base/arvex.h"

namespace {

// Tone i: group (0 row, 1 column), fundamental filter 2i, harmonic filter
// 2i + 1, frequency.
const int kToneHz[8] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
const char kKeys[] = "123A456B789C*0#D";

// The constants of the filters and the generators, as they stand.
const double kTwoPiFilters = 6.283185306;
const double kPi = 3.141592;

}  // namespace

int DTMF::ToneFrequency(int tone) { return tone >= 0 && tone < 8 ? kToneHz[tone] : 0; }

const char *DTMF::KeyTable() { return kKeys; }

DTMF::DTMF(int rate, int minkeylength, int mergegap) {
    if (rate <= 0) {
        ARVASSERTINFO(rate > 0, "rate %d", rate);
        rate = 8000;
    }
    Rate = rate;
    MinKeyLength = minkeylength;
    MergeGap = mergegap;
    for (int i = 0; i < DTMF_NFILTERS; i++) {
        double f = kToneHz[i / 2];
        int k = (i & 1) ? 2 : 1;
        // Filter i listens to tone i / 2, an odd i to its second harmonic. The factor 2cos(w) is
        // stored times 32768: 697 Hz at a rate of 8000 gives about 1.7077, stored as about 55959.
        Coefficients[i] = (int)(2.0 * cos(kTwoPiFilters * k * f / rate) * 32768.0);
    }
    memset(Window, 0, sizeof(Window));
    memset(Pending, 0, sizeof(Pending));
    Position = 0;
    PendingCount = 0;
    Current.Key = Previous.Key = Older.Key = DTMF_NOKEY;
    Current.Start = Current.End = Current.Reported = 0;
    Previous = Older = Current;
}

void DTMF::Goertzel(const int *coefficients, const int *window, int nsamp, long long *energies) {
    ARVASSERT(nsamp==DTMF_NPOINTS);
    if (nsamp != DTMF_NPOINTS) {
        memset(energies, 0, sizeof(long long) * DTMF_NFILTERS);
        return;
    }
    for (int i = 0; i < DTMF_NFILTERS; i++) {
        long long c = coefficients[i];
        long long s1 = 0, s2 = 0;
        for (int n = 0; n < DTMF_NPOINTS; n++) {
            // The product with c carries the factor 32768, so the shift by 15 takes it out again
            // before the older state is subtracted.
            long long s = window[n] + ((c * s1) >> 15) - s2;
            s2 = s1;
            s1 = s;
        }
        // The energy is s1² + s2² - c·s1·s2, with each term divided by 256. It needs only the last
        // two states, not the phase of the tone.
        energies[i] = ((s2 * s2) >> 8) + ((s1 * s1) >> 8) - ((s2 * ((c * s1) >> 15)) >> 8);
    }
}

char DTMF::Classify(const long long *energies) {
    long long largest = DTMF_MINENERGY;
    for (int i = 0; i < DTMF_NFILTERS; i++)
        if (energies[i] > largest)
            largest = energies[i];
    // A strongest energy of 100000 gives a threshold of 40000. One of 30000 would give 12000, so
    // the floor of 15000 takes over and faint noise yields no key.
    long long threshold = largest * 4 / 10;
    if (threshold < DTMF_MINENERGY)
        threshold = DTMF_MINENERGY;

    // Only fundamentals fill the two slots, and only while fewer than two
    // filters (harmonics included) have been counted.
    int tones[2] = {0, 0};
    int slot = 0, counted = 0;
    for (int i = 0; i < DTMF_NFILTERS; i++) {
        if (energies[i] <= threshold)
            continue;
        if (counted < 2 && (i & 1) == 0)
            tones[slot++] = i / 2;
        counted++;
    }
    // Filters are visited in rising order, so a valid pair has its row in slot 0 and its column in
    // slot 1. Two rows fail the second range test, two columns the first. A counted harmonic fills
    // no slot, so slot 1 stays 0 and the step is refused.
    if (counted != 2 || tones[0] >= 4 || tones[1] < 4)
        return DTMF_NOKEY;
    // Tones 1 (770 Hz) and 5 (1336 Hz) give index 1 * 4 + 1 = 5, the key '5'.
    return kKeys[tones[0] * 4 + (tones[1] - 4)];
}

char DTMF::AnalyzeBuffer(const short *samples, int nsamp) {
    const int step = DTMF_STEP;
    ARVASSERT(nsamp <= step);
    if (nsamp > step)
        nsamp = step;
    if (nsamp < 0)
        nsamp = 0;
    // The ranges overlap, hence memmove. A full step keeps the newer half of the window, so each
    // sample is analysed in two successive steps.
    memmove(Window, Window + nsamp, sizeof(int) * (DTMF_NPOINTS - nsamp));
    for (int j = 0; j < nsamp; j++)
        Window[DTMF_NPOINTS - nsamp + j] = samples[j] >> 7;
    long long energies[DTMF_NFILTERS];
    Goertzel(Coefficients, Window, DTMF_NPOINTS, energies);
    return Classify(energies);
}

char DTMF::Step() {
    char key = AnalyzeBuffer(Pending, DTMF_STEP);
    Position += DTMF_STEP;
    PendingCount = 0;
    if (key != Current.Key) {
        Current.End = Position;
        // 64-bit: a record may last the whole call (the silence before a key).
        if ((long long)(Current.End - Current.Start) * 1000 / Rate > MergeGap) {
            // Only a record longer than the merge gap moves into the history. A shorter one is
            // simply overwritten below, which leaves Previous at the record before the
            // interruption.
            Older = Previous;
            Previous = Current;
        }
        Current.Key = key;
        Current.Start = Current.End = Position;
        Current.Reported = 0;
        // This can match only when the interruption was too short to be kept, since otherwise
        // Previous holds the record that has just ended with a different key. Taking over Start
        // and Reported continues the old record, so a bridged key is not reported twice.
        if (key == Previous.Key) {
            Current.Start = Previous.Start;
            Current.Reported = Previous.Reported;
        }
    }
    Current.End = Position;
    // Start is the end of the first step with the key, so that step does not count towards the
    // length. At 8000 Hz and 65 ms, five more steps of 13 ms are needed.
    if (Current.Key != DTMF_NOKEY && !Current.Reported &&
        (long long)(Position - Current.Start) * 1000 / Rate >= MinKeyLength) {
        Current.Reported = 1;
        return Current.Key;
    }
    return 0;
}

int DTMF::Analyze(const short *samples, int count, char *events, int maxevents) {
    if (!events)
        maxevents = 0;
    int numevents = 0;
    for (int j = 0; j < count; j++) {
        // Samples short of a full step stay in Pending for the next call, so the result does not
        // depend on how the caller cuts up the stream.
        Pending[PendingCount++] = samples[j];
        if (PendingCount < DTMF_STEP)
            continue;
        char key = Step();
        if (!key)
            continue;
        // The key and the terminator must fit: a full buffer drops the key.
        if (numevents + 1 >= maxevents) {
            // Step has already marked the key as reported, so a key dropped here does not come
            // back in a later call. A buffer of 4 holds three keys.
            AssertFailedInfo(0, "numevents<maxevents", __FILE__, __LINE__, 0, "key %c dropped", key);
            continue;
        }
        events[numevents++] = key;
    }
    if (maxevents > 0)
        events[numevents] = 0;
    return numevents;
}

void DTMF::GenerateDigit(char key, short *buffer, int count) const {
    // strchr would find the terminator for a key of 0, so that value is excluded first.
    const char *at = key ? strchr(kKeys, key) : NULL;
    if (!at)
        return;
    int index = (int)(at - kKeys);
    double fr = kToneHz[index / 4], fc = kToneHz[4 + index % 4];
    double pr = Rate / fr, pc = Rate / fc;   // samples per period, not whole numbers
    for (int j = 0; j < count; j++) {
        double v = sin(2.0 * kPi * j / pr) * 4096.0 + sin(2.0 * kPi * j / pc) * 4096.0;
        buffer[j] = (short)(int)v;
    }
}

void DTMF::GenerateTone(int hz, short *buffer, int count) const {
    if (hz == 0) {   // no tone: silence
        for (int j = 0; j < count; j++)
            buffer[j] = 0;
        return;
    }
    double period = (double)Rate / hz;
    // The phase starts at 0 in every call, so a tone built from several buffers is continuous only
    // if each holds whole periods.
    for (int j = 0; j < count; j++)
        buffer[j] = (short)(int)(sin(2.0 * kPi * j / period) * 8192.0);
}
