// What the far end hears: the audio the system sends on a voice call, cut
// into timed segments of silence, a single tone (frequency and level), a DTMF
// key, or other sound. The simulator's own floating-point analysis; it shares
// nothing with the product's audio code.
//
// The analyser takes 8000 Hz samples in blocks of any size and keeps its
// state between blocks: every 10-ms frame is classed on the spectrum of the
// last 20 ms (Hann window, 1024-point FFT). A frame is silent when no sample
// reaches 200 (about -44 dBov); else it is a tone when one spectral peak holds
// 90 % of the power, a DTMF key when a row and a column tone together hold it,
// and other sound otherwise. Finish() joins the frames into segments:
// sound runs shorter than 30 ms between other sounds are taken into their
// neighbour (the frame across a change of tone), runs of the same class are
// joined, and silences shorter than 250 ms between two sounds become part of
// the sound (the pauses of speech). Boundaries next to silence are exact to
// the sample (first and last sample at or above the silence limit); others
// are exact to the frame.
#ifndef LINESIM_CORE_HEARD_H
#define LINESIM_CORE_HEARD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linesim {

struct HeardSegment {
    enum Kind { Silence, Tone, Dtmf, Sound };
    Kind kind = Silence;
    int64_t start = 0;     // first sample
    int64_t end = 0;       // one past the last sample
    double frequency = 0;  // Tone: Hz
    char key = 0;          // Dtmf: 0-9 * # A-D
    double level = 0;      // amplitude of a sine of the same power (16-bit scale)
};

class HeardAnalyzer {
public:
    static constexpr int kRate = 8000;
    static constexpr int kFrame = 80;           // 10 ms
    static constexpr int kActivePeak = 200;     // silence below this

    HeardAnalyzer();
    // Takes the next n samples.
    void Feed(const int16_t *samples, size_t n);
    // The segments of everything fed (a last partial frame included). The
    // analyser may be fed on afterwards.
    std::vector<HeardSegment> Finish() const;
    // Samples fed so far.
    uint64_t Fed() const { return fed_; }
    // 10-ms frames classified so far (a last partial frame counts each time
    // Finish() classifies it): the work the analysis has cost.
    uint64_t FramesClassified() const { return classified_; }

    struct FrameInfo {
        bool active = false;
        int first = 0, last = 0;  // first and last active sample within the frame
        int count = 0;            // samples in the frame (kFrame but for the last)
        double power = 0;         // sum of squares
        HeardSegment::Kind kind = HeardSegment::Silence;
        double frequency = 0;
        char key = 0;
    };

private:
    std::vector<FrameInfo> frames_;
    std::vector<double> previous_;  // the last complete frame
    std::vector<double> current_;   // samples of the frame being filled
    uint64_t fed_ = 0;
    mutable uint64_t classified_ = 0;

    FrameInfo Classify(const std::vector<double> &frame) const;
};

// All segments of a sample sequence.
std::vector<HeardSegment> AnalyzeHeard(const std::vector<int16_t> &samples);

// "0.480 2.480 sound level 5120", "2.980 3.313 tone 880 level 8192",
// "4.000 4.080 dtmf 5 level 4100", "0.000 0.480 silence" (seconds).
std::string FormatSegment(const HeardSegment &s);

// Matches a pattern of words against segments:
//   [start] ITEM ... [end]
//   ITEM: silence [D] | sound [D] [level L] | tone F [D] [level L] | dtmf K [D] | ...
// D is a duration ("333ms", "0.5s", "2"), optionally with ">" (at least) or "<"
// (at most), or a range "A..B" ("450..700ms": exactly these bounds); "..."
// stands for any number of segments. The items match
// consecutive segments; without "start" the first item may match any
// segment, without "end" the last item need not match the last segment.
// Tolerances: durations ±max(60 ms, 10 %), frequencies ±max(5 Hz, 1 %),
// levels ±10 %. Returns "" on a match, else the reason.
std::string MatchHeard(const std::vector<HeardSegment> &segments, const std::vector<std::string> &pattern);

}  // namespace linesim

#endif
