// DTMF key detection and key tones.
//
// DTMF finds the keys of the telephone keypad ("123A456B789C*0#D") in a stream
// of 16-bit samples and generates key tones and plain tones.
//
// The detector runs sixteen integer Goertzel filters (the eight key tones and
// their second harmonics) over a window of 208 samples, each scaled down by
// 7 bits, moved on by 104 samples per step. A step yields a key when exactly
// two filters exceed 40 % of the strongest energy (at least 15000): one row
// fundamental and one column fundamental. The steps are merged into key
// events: a key is reported once it has lasted the minimum key length, and an
// interruption no longer than the merge gap does not split it. At 8000 Hz a
// step is 13 ms: with (65, 25) a key is reported after six steps, one step of
// something else inside a key is bridged, two steps split it.
//
// The thresholds and timing are the detector's published behaviour (figures
// in benchmarks/README.md beside spandsp's detector): they are fixed.
//
// Products and energies are computed in 64 bits: a tone near full scale
// drives the filter states past what 32 bits hold.
//
// One object serves one call; all detector state carries over from one
// Analyze call to the next. No allocation, no locks.
//
// Platform-neutral: no system headers.
#pragma once

#define DTMF_NPOINTS 208        // samples in the analysis window
#define DTMF_STEP 104           // samples the window moves per step
#define DTMF_NFILTERS 16        // eight tones and their second harmonics
#define DTMF_NOKEY '@'          // a step or record without a key
#define DTMF_MINENERGY 15000    // the threshold never goes below this

class DTMF {
public:
    // One key record of the event merging.
    struct KEYRECORD {
        char Key;        // the key, or DTMF_NOKEY
        int Start;       // position (samples) where it began
        int End;         // position where it ended (or the current position)
        int Reported;    // the key has been written as an event
    };

    // All callers pass (rate, 65, 25). A rate of 0 or less is a program
    // error; 8000 is taken instead.
    DTMF(int rate, int minkeylength, int mergegap);

    // Consumes count samples (any number) and writes the keys that became
    // valid into events, followed by a terminating 0; returns the number of
    // keys written. A key that would leave no room for the terminator is a
    // program error ("numevents<maxevents") and is dropped.
    int Analyze(const short *samples, int count, char *events, int maxevents);

    // One analysis step over nsamp (at most 104) new samples: the key or
    // DTMF_NOKEY. More than 104 is a program error ("nsamp <= step"); the
    // first 104 are taken.
    char AnalyzeBuffer(const short *samples, int nsamp);

    // The sixteen filter energies of a window of DTMF_NPOINTS scaled samples.
    // Another count is a program error ("nsamp==DTMF_NPOINTS"); the energies
    // are then 0.
    static void Goertzel(const int *coefficients, const int *window, int nsamp, long long *energies);

    // Fills count samples with the key's row and column tones (amplitude
    // 4096 each); a character outside the key table writes nothing.
    void GenerateDigit(char key, short *buffer, int count) const;
    // Fills count samples with one sine of frequency hz (amplitude 8192);
    // 0 Hz is silence.
    void GenerateTone(int hz, short *buffer, int count) const;

    // The tables: frequency of tone 0..7 (rows 0..3, columns 4..7) and the
    // key of row r and column c ("123A456B789C*0#D"[r * 4 + c]).
    static int ToneFrequency(int tone);
    static const char *KeyTable();

    // Read-only views for tests and the benchmark.
    const int *GetCoefficients() const { return Coefficients; }
    int GetRate() const { return Rate; }
    int GetPosition() const { return Position; }

private:
    int Coefficients[DTMF_NFILTERS];
    int Rate;
    int Window[DTMF_NPOINTS];
    int MergeGap;          // ms
    int MinKeyLength;      // ms
    int Position;          // samples analysed since construction
    short Pending[DTMF_STEP];
    int PendingCount;
    KEYRECORD Current;
    KEYRECORD Previous;
    KEYRECORD Older;

    // The key character for a step's energies, or DTMF_NOKEY.
    static char Classify(const long long *energies);
    // Runs the step over the pending samples and merges its result; returns
    // the key to report, or 0.
    char Step();
};
