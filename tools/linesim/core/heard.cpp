// What the far end hears: segments of silence, tone, DTMF key and sound.
#include "heard.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

namespace linesim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kWindow = 2 * HeardAnalyzer::kFrame;  // 20 ms
// A power of two, as Fft needs, and larger than the window: the rest is zero padding, which spaces
// the bins about 7.8 Hz apart at 8000 samples a second.
constexpr int kFft = 1024;
constexpr int kLobe = 13;             // half width of the Hann main lobe in FFT bins (2 * 1024 / 160)
constexpr double kPure = 0.90;        // share of the power in one (or two) lobes
constexpr int kShortRun = 3;          // frames: shorter sound runs go to their neighbour
constexpr int kSpeechPause = 25;      // frames: shorter silences inside sound are sound
// Row and column frequencies in Hz; the index found in each table picks the key from kKeys, so the
// three tables must keep the same order.
const double kRows[4] = {697, 770, 852, 941};
const double kCols[4] = {1209, 1336, 1477, 1633};
const char kKeys[4][5] = {"123A", "456B", "789C", "*0#D"};

// In-place radix-2 transform without scaling. The size must be a power of two: the first loop
// swaps elements into bit-reversed order, and the second combines blocks of 2, 4, 8 and so on up
// to n.
void Fft(std::vector<std::complex<double>> &a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double ang = -2 * kPi / static_cast<double>(len);
        std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Built on the first call and shared after that. The half-sample offset makes the weights
// symmetric and keeps the outermost ones above zero.
const std::vector<double> &HannWindow() {
    static const std::vector<double> w = [] {
        std::vector<double> v(kWindow);
        for (int i = 0; i < kWindow; ++i) v[i] = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / kWindow);
        return v;
    }();
    return w;
}

// Frequency of the peak at bin k, refined on the log power of its neighbours.
double PeakFrequency(const std::vector<double> &p, int k) {
    double a = std::log(p[k - 1] + 1e-9), b = std::log(p[k] + 1e-9), c = std::log(p[k + 1] + 1e-9);
    // A parabola through the three log powers has its top at offset d from bin k. With a=1, b=3,
    // c=2, den is -3 and d is about 0.17, so the peak lies slightly towards the stronger right
    // neighbour. A den that is not negative means there is no top, and the bin centre is used. The
    // caller must keep k at least one bin away from both ends of p.
    double den = a - 2 * b + c;
    double d = den < 0 ? 0.5 * (a - c) / den : 0;
    if (d > 0.5) d = 0.5;
    if (d < -0.5) d = -0.5;
    return (k + d) * HeardAnalyzer::kRate / kFft;
}

// Index of the entry within 3 percent of f, or -1. The bands of neighbouring entries do not
// overlap in either table (697 reaches up to about 718, 770 down to about 747), so the first hit
// is the only one.
int Nearest(const double *table, double f) {
    for (int i = 0; i < 4; ++i)
        if (std::fabs(f - table[i]) <= table[i] * 0.03) return i;
    return -1;
}

bool SameFrequency(double a, double b, double relative, double absolute) {
    return std::fabs(a - b) <= std::max(absolute, relative * b);
}

}  // namespace

HeardAnalyzer::HeardAnalyzer() : previous_(kFrame, 0.0) {}

// Labels one frame. Power and the first and last active sample come from the frame alone, but the
// spectrum also covers previous_, so the frame before it must still be there when this runs. The
// frame may be shorter than kFrame at the end of the input; the missing samples count as zeros.
HeardAnalyzer::FrameInfo HeardAnalyzer::Classify(const std::vector<double> &frame) const {
    ++classified_;
    FrameInfo f;
    f.count = static_cast<int>(frame.size());
    f.first = -1;
    for (int i = 0; i < f.count; ++i) {
        f.power += frame[i] * frame[i];
        if (std::fabs(frame[i]) >= kActivePeak) {
            if (f.first < 0) f.first = i;
            f.last = i;
        }
    }
    f.active = f.first >= 0;
    // No sample reaches kActivePeak, so the spectrum is skipped. first goes back to 0 so that it
    // remains a valid offset into the frame.
    if (!f.active) {
        f.first = 0;
        return f;
    }
    // The spectrum of the last 20 ms.
    const std::vector<double> &w = HannWindow();
    std::vector<std::complex<double>> a(kFft);
    for (int i = 0; i < kFrame; ++i) a[i] = previous_[i] * w[i];
    for (int i = 0; i < f.count; ++i) a[kFrame + i] = frame[i] * w[kFrame + i];
    Fft(a);
    std::vector<double> p(kFft / 2 + 1);
    double total = 0;
    // Bin 0 and the topmost bin are left out of the total, and the lobe sums below do not reach
    // them either.
    for (int k = 1; k < kFft / 2; ++k) {
        p[k] = std::norm(a[k]);
        total += p[k];
    }
    f.kind = HeardSegment::Sound;
    // With a total of zero the test e1 >= kPure * total would hold, and the frame would pass for a
    // tone.
    if (total <= 0) return f;
    // Peaks are sought only where a whole lobe fits inside the summed bins: 14 to 498, so that
    // lobe() reads p[1] to p[511] at the widest.
    const int lo = kLobe + 1, hi = kFft / 2 - kLobe - 1;
    auto lobe = [&](int k) {
        double s = 0;
        for (int j = k - kLobe; j <= k + kLobe; ++j) s += p[j];
        return s;
    };
    int k1 = lo;
    for (int k = lo; k <= hi; ++k)
        if (p[k] > p[k1]) k1 = k;
    double e1 = lobe(k1);
    if (e1 >= kPure * total) {
        f.kind = HeardSegment::Tone;
        f.frequency = PeakFrequency(p, k1);
        return f;
    }
    int k2 = -1;
    // The second peak must be more than two half widths from the first, so the two lobes share no
    // bin and no power is counted twice. That is 27 bins or about 211 Hz, less than the 268 Hz
    // between the closest row and column, 941 and 1209.
    for (int k = lo; k <= hi; ++k)
        if (std::abs(k - k1) > 2 * kLobe && (k2 < 0 || p[k] > p[k2])) k2 = k;
    if (k2 < 0) return f;
    double e2 = lobe(k2);
    // Both lobes together must hold the required share, and the weaker one at least a tenth of the
    // stronger. Shares of 85 and 6 percent pass the first test but fail the second, so the frame
    // stays sound.
    if (e1 + e2 < kPure * total || e2 < e1 / 10) return f;
    double fa = PeakFrequency(p, k1), fb = PeakFrequency(p, k2);
    double low = std::min(fa, fb), high = std::max(fa, fb);
    // The lower peak must be a row and the higher a column. Peaks near 770 and 1336 give r = 1 and
    // c = 1, key '5'; a pair that fits no key stays sound.
    int r = Nearest(kRows, low), c = Nearest(kCols, high);
    if (r >= 0 && c >= 0) {
        f.kind = HeardSegment::Dtmf;
        f.key = kKeys[r][c];
    }
    return f;
}

// Takes input in pieces of any size: samples gather in current_ until a frame is full, and a
// remainder waits there for the next call or for Finish.
void HeardAnalyzer::Feed(const int16_t *samples, size_t n) {
    fed_ += n;
    for (size_t i = 0; i < n; ++i) {
        current_.push_back(samples[i]);
        if (current_.size() == static_cast<size_t>(kFrame)) {
            frames_.push_back(Classify(current_));
            // The swap must follow Classify, which reads the older frame from previous_. It also
            // hands the old buffer back to current_ for reuse.
            previous_.swap(current_);
            current_.clear();
        }
    }
}

// Turns the frame labels into segments in stages: group equal frames into runs, absorb short runs,
// bridge pauses, then measure. It works on a copy of the frames and adds the unfinished one only
// there, so feeding can go on afterwards.
std::vector<HeardSegment> HeardAnalyzer::Finish() const {
    std::vector<FrameInfo> frames = frames_;
    if (!current_.empty()) frames.push_back(Classify(current_));

    // Runs of frames of one class.
    struct Run {
        HeardSegment::Kind kind;
        double frequency;
        char key;
        size_t f0, f1;  // frames [f0, f1)
    };
    auto label = [](const FrameInfo &f) { return f.active ? f.kind : HeardSegment::Silence; };
    // A tone is compared with the frequency of the run's first frame, not of its latest one, so a
    // slow glide is cut into several runs once it leaves the tolerance.
    auto same = [](const Run &r, HeardSegment::Kind kind, double freq, char key) {
        if (r.kind != kind) return false;
        if (kind == HeardSegment::Tone) return SameFrequency(freq, r.frequency, 0.02, 10);
        if (kind == HeardSegment::Dtmf) return key == r.key;
        return true;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < frames.size(); ++i) {
        HeardSegment::Kind k = label(frames[i]);
        if (!runs.empty() && same(runs.back(), k, frames[i].frequency, frames[i].key)) {
            runs.back().f1 = i + 1;
        } else {
            runs.push_back({k, frames[i].frequency, frames[i].key, i, i + 1});
        }
    }
    // Merges neighbours that became equal when the run between them was removed. The frequency of
    // the earlier run is kept.
    auto joinEqual = [&] {
        std::vector<Run> out;
        for (const Run &r : runs) {
            if (!out.empty() && same(out.back(), r.kind, r.frequency, r.key))
                out.back().f1 = r.f1;
            else
                out.push_back(r);
        }
        runs.swap(out);
    };
    // Short sound runs next to other sound belong to it (the frame across a
    // change of tone, a tonal blip in speech).
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            Run &r = runs[i];
            if (r.kind == HeardSegment::Silence || r.f1 - r.f0 >= static_cast<size_t>(kShortRun)) continue;
            bool prev = i > 0 && runs[i - 1].kind != HeardSegment::Silence;
            bool next = i + 1 < runs.size() && runs[i + 1].kind != HeardSegment::Silence;
            // A short run with silence or nothing on both sides has no neighbour to join and
            // remains a segment of its own.
            if (!prev && !next) continue;
            size_t into = prev ? i - 1 : i + 1;
            // The longer neighbour takes the run, and on a tie the earlier one. For 880 Hz over 20
            // frames, sound over 2 and 880 Hz over 15, the sound goes to the first tone, and
            // joinEqual then makes one tone of 37 frames.
            if (prev && next && runs[i + 1].f1 - runs[i + 1].f0 > runs[i - 1].f1 - runs[i - 1].f0) into = i + 1;
            runs[into].f0 = std::min(runs[into].f0, r.f0);
            runs[into].f1 = std::max(runs[into].f1, r.f1);
            runs.erase(runs.begin() + static_cast<long>(i));
            joinEqual();
            changed = true;
            break;
        }
    }
    // Pauses of speech.
    for (size_t i = 1; i + 1 < runs.size();) {
        if (runs[i].kind == HeardSegment::Silence && runs[i].f1 - runs[i].f0 < static_cast<size_t>(kSpeechPause) &&
            runs[i - 1].kind == HeardSegment::Sound && runs[i + 1].kind == HeardSegment::Sound) {
            runs[i - 1].f1 = runs[i + 1].f1;
            runs.erase(runs.begin() + static_cast<long>(i), runs.begin() + static_cast<long>(i + 2));
        } else {
            ++i;
        }
    }

    // Segments with their boundaries and measures.
    std::vector<HeardSegment> out;
    int64_t total = 0;
    for (const FrameInfo &f : frames) total += f.count;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Run &r = runs[i];
        HeardSegment s;
        s.kind = r.kind;
        if (r.kind == HeardSegment::Silence) {
            out.push_back(s);  // boundaries below
            continue;
        }
        bool silentBefore = i == 0 || runs[i - 1].kind == HeardSegment::Silence;
        bool silentAfter = i + 1 == runs.size() || runs[i + 1].kind == HeardSegment::Silence;
        // Next to silence the boundary is exact to the sample, elsewhere it falls on a frame edge.
        // With 80-sample frames, f0 = 5 and first = 12 give a start of 412. The end is exclusive,
        // hence the + 1 after last.
        s.start = static_cast<int64_t>(r.f0) * kFrame + (silentBefore ? frames[r.f0].first : 0);
        s.end = silentAfter ? static_cast<int64_t>(r.f1 - 1) * kFrame + frames[r.f1 - 1].last + 1
                            : static_cast<int64_t>(r.f1) * kFrame;
        // Measures over the inner frames (the edges are partly something else).
        size_t a = r.f0, b = r.f1;
        // Runs of one or two frames are measured whole, since trimming would leave nothing.
        if (b - a >= 3) {
            ++a;
            --b;
        }
        double power = 0, count = 0, fsum = 0, fweight = 0;
        for (size_t k = a; k < b; ++k) {
            const FrameInfo &f = frames[k];
            // Bridged pauses leave inactive frames inside a sound run; skipping them keeps them
            // from lowering the level. The checks below likewise drop absorbed frames that are not
            // of the run's own tone or key.
            if (!f.active) continue;
            if (r.kind == HeardSegment::Tone) {
                if (f.kind != HeardSegment::Tone || !SameFrequency(f.frequency, r.frequency, 0.02, 10)) continue;
                fsum += f.frequency * f.power;
                fweight += f.power;
            } else if (r.kind == HeardSegment::Dtmf && (f.kind != HeardSegment::Dtmf || f.key != r.key)) {
                continue;
            }
            power += f.power;
            count += f.count;
        }
        // Twice the mean square under the root gives the peak amplitude of a sine: amplitude 8192
        // has a mean square of 8192 * 8192 / 2, and the level comes out as 8192.
        s.level = count > 0 ? std::sqrt(2 * power / count) : 0;
        // Mean frequency weighted by power, so loud frames count more. If no frame qualified, the
        // frequency of the run's first frame stands in.
        s.frequency = r.kind == HeardSegment::Tone ? (fweight > 0 ? fsum / fweight : r.frequency) : 0;
        s.key = r.kind == HeardSegment::Dtmf ? r.key : 0;
        out.push_back(s);
    }
    // Silences are filled in last because they take their limits from the finished neighbours: a
    // tone ending at 671 and a sound starting at 900 leave a silence from 671 to 900. No two
    // silences are adjacent, so the neighbours already have their boundaries.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].kind != HeardSegment::Silence) continue;
        out[i].start = i == 0 ? 0 : out[i - 1].end;
        out[i].end = i + 1 == out.size() ? total : out[i + 1].start;
    }
    return out;
}

std::vector<HeardSegment> AnalyzeHeard(const std::vector<int16_t> &samples) {
    HeardAnalyzer a;
    a.Feed(samples.data(), samples.size());
    return a.Finish();
}

namespace {

std::string Seconds(int64_t samples) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(samples) / HeardAnalyzer::kRate);
    return buf;
}

// MatchHeard splits this text at its blanks to insert the duration, so the order of the words
// matters there.
std::string Describe(const HeardSegment &s) {
    char buf[64];
    switch (s.kind) {
    case HeardSegment::Silence:
        return "silence";
    case HeardSegment::Tone:
        std::snprintf(buf, sizeof buf, "tone %.0f level %.0f", s.frequency, s.level);
        return buf;
    case HeardSegment::Dtmf:
        std::snprintf(buf, sizeof buf, "dtmf %c level %.0f", s.key, s.level);
        return buf;
    case HeardSegment::Sound:
        std::snprintf(buf, sizeof buf, "sound level %.0f", s.level);
        return buf;
    }
    return "?";
}

std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool Number(const std::string &w, double *v) {
    // strtod would leave end at the terminator of an empty word, which would then pass as 0.
    if (w.empty()) return false;
    char *end = nullptr;
    double d = std::strtod(w.c_str(), &end);
    // The whole word must be a number from 0 to 1e7. Writing the test as !(d >= 0) also turns away
    // NaN. On failure *v is not touched.
    if (!end || *end || !(d >= 0) || d > 1e7) return false;
    *v = d;
    return true;
}

// "333ms", "0.5s", "2" to milliseconds.
bool Millis(const std::string &word, double *ms) {
    std::string w = Lower(word);
    double factor = 1000;
    // "ms" has to be tested before "s", as it ends in the same letter. Without a unit the number
    // counts as seconds.
    if (w.size() > 2 && w.compare(w.size() - 2, 2, "ms") == 0) {
        factor = 1;
        w.resize(w.size() - 2);
    } else if (w.size() > 1 && w.back() == 's') {
        w.pop_back();
    }
    double v;
    if (!Number(w, &v)) return false;
    *ms = v * factor;
    return true;
}

// A duration and the range it stands for: "D" (within the tolerance), ">D",
// "<D", or "A..B" (exactly these bounds; a unit after B holds for both).
bool Duration(const std::string &word, double *lo, double *hi) {
    size_t dots = word.find("..");
    if (dots != std::string::npos) {
        std::string a = word.substr(0, dots), b = word.substr(dots + 2);
        std::string unit;
        if (b.size() > 2 && Lower(b).compare(b.size() - 2, 2, "ms") == 0)
            unit = "ms";
        else if (!b.empty() && (b.back() == 's' || b.back() == 'S'))
            unit = "s";
        double x, y;
        // A takes the unit of B only if it has none: "200..500ms" is 200 to 500, and "200ms..1s"
        // is 200 to 1000. Without any unit both are seconds.
        bool aHasUnit = !a.empty() && (a.back() == 's' || a.back() == 'S');
        if (!Millis(aHasUnit ? a : a + unit, &x)) return false;
        if (!Millis(b, &y) || y < x) return false;
        *lo = x;
        *hi = y;
        return true;
    }
    char cmp = '=';
    std::string w = word;
    if (!w.empty() && (w[0] == '>' || w[0] == '<')) {
        cmp = w[0];
        w.erase(0, 1);
    }
    double ms;
    if (!Millis(w, &ms)) return false;
    // The tolerance is 10 percent but at least 60 ms: "0.5s" accepts 440 to 560 ms, "2s" 1800 to
    // 2200 ms. It also widens the open forms, so ">0.5s" starts at 440 ms.
    double tol = std::max(60.0, ms * 0.1);
    *lo = cmp == '<' ? 0 : ms - tol;
    *hi = cmp == '>' ? 1e12 : ms + tol;
    return true;
}

// One parsed element of a pattern. any stands for "..." and makes the other fields irrelevant; lo
// and hi count only when timed is set, and a negative level means that none was asked for.
struct Item {
    bool any = false;
    HeardSegment::Kind kind = HeardSegment::Silence;
    double frequency = 0;
    char key = 0;
    bool timed = false;
    double lo = 0, hi = 0;  // milliseconds
    double level = -1;
};

// Every condition given in the item must hold. The tolerances are taken from the pattern's values:
// 1 percent or at least 5 Hz for a tone, 10 percent for the level.
bool Fits(const Item &it, const HeardSegment &s) {
    if (it.kind != s.kind) return false;
    if (it.kind == HeardSegment::Tone && !SameFrequency(s.frequency, it.frequency, 0.01, 5)) return false;
    if (it.kind == HeardSegment::Dtmf && it.key != s.key) return false;
    if (it.timed) {
        double ms = static_cast<double>(s.end - s.start) * 1000.0 / HeardAnalyzer::kRate;
        if (ms < it.lo || ms > it.hi) return false;
    }
    if (it.level >= 0 && std::fabs(s.level - it.level) > it.level * 0.1) return false;
    return true;
}

// Matches items from pi against segments from si, one segment per item. An any item tries every
// number of segments, from none to all that remain, and backtracks when the rest does not fit.
// With toEnd the last item must also use up the last segment.
bool MatchFrom(const std::vector<Item> &items, size_t pi, const std::vector<HeardSegment> &segs, size_t si,
               bool toEnd) {
    if (pi == items.size()) return !toEnd || si == segs.size();
    if (items[pi].any) {
        for (size_t s = si; s <= segs.size(); ++s)
            if (MatchFrom(items, pi + 1, segs, s, toEnd)) return true;
        return false;
    }
    if (si >= segs.size() || !Fits(items[pi], segs[si])) return false;
    return MatchFrom(items, pi + 1, segs, si + 1, toEnd);
}

}  // namespace

std::string FormatSegment(const HeardSegment &s) {
    return Seconds(s.start) + " " + Seconds(s.end) + " " + Describe(s);
}

// Returns an empty string on a match. Otherwise the text is either a complaint about the pattern
// or, starting with "heard:", a list of what was there.
std::string MatchHeard(const std::vector<HeardSegment> &segments, const std::vector<std::string> &pattern) {
    std::vector<Item> items;
    bool fromStart = false, toEnd = false;
    for (size_t i = 0; i < pattern.size();) {
        std::string w = Lower(pattern[i]);
        Item it;
        // "start" counts only as the first word and "end" only as the last; anywhere else they end
        // up as unknown items.
        if (w == "start" && i == 0) {
            fromStart = true;
            ++i;
            continue;
        }
        if (w == "end" && i + 1 == pattern.size()) {
            toEnd = true;
            ++i;
            continue;
        }
        if (w == "...") {
            it.any = true;
            items.push_back(it);
            ++i;
            continue;
        }
        ++i;
        if (w == "silence") {
            it.kind = HeardSegment::Silence;
        } else if (w == "sound") {
            it.kind = HeardSegment::Sound;
        } else if (w == "tone") {
            it.kind = HeardSegment::Tone;
            if (i >= pattern.size() || !Number(pattern[i], &it.frequency)) return "tone needs a frequency";
            ++i;
        } else if (w == "dtmf") {
            it.kind = HeardSegment::Dtmf;
            if (i >= pattern.size() || pattern[i].size() != 1) return "dtmf needs a key";
            it.key = pattern[i][0];
            // Keys are stored in capitals, so a to d are raised before the comparison in Fits.
            if (it.key >= 'a' && it.key <= 'd') it.key = static_cast<char>(it.key - 'a' + 'A');
            ++i;
        } else {
            return "unknown item '" + pattern[i - 1] + "' (silence, sound, tone F, dtmf K, ...)";
        }
        // The duration is optional. A word that Duration cannot read is left in place and is taken
        // as "level" or as the next item; "..." fails there too, although it contains two dots.
        if (i < pattern.size() && Duration(pattern[i], &it.lo, &it.hi)) {
            it.timed = true;
            ++i;
        }
        if (i + 1 < pattern.size() && Lower(pattern[i]) == "level") {
            if (!Number(pattern[i + 1], &it.level)) return "level needs a number";
            i += 2;
        }
        items.push_back(it);
    }
    if (items.empty()) return "nothing to match";
    bool ok = false;
    // Without "start" the match may begin at any segment. The position after the last one is tried
    // as well, so a lone "..." matches even an empty list.
    for (size_t s = 0; s <= (fromStart ? 0 : segments.size()) && !ok; ++s)
        ok = MatchFrom(items, 0, segments, s, toEnd);
    if (ok) return "";
    std::string heard = "heard:";
    for (const HeardSegment &s : segments) {
        std::string d = Describe(s);
        size_t blank = d.find(' ');
        std::string head = blank == std::string::npos ? d : d.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : d.substr(blank);
        // "tone 880 level 8192" -> "tone 880 0.333s level 8192"
        if (s.kind == HeardSegment::Tone || s.kind == HeardSegment::Dtmf) {
            // Tones and keys carry a value after their name, so the duration goes in at the second
            // blank, not the first. This is the word order that patterns use.
            size_t second = d.find(' ', blank + 1);
            head = d.substr(0, second);
            rest = d.substr(second);
        }
        heard += " " + head + " " + Seconds(s.end - s.start) + "s" + rest + ";";
    }
    if (heard.back() == ';') heard.pop_back();
    return heard;
}

}  // namespace linesim
