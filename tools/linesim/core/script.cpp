// The scenario language: one line at a time, from a test, a person or a file.
#include <algorithm>
#include <cerrno>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "coreimpl.h"
#include "heard.h"
#include "media.h"
#include "words.h"

namespace linesim {

namespace {

// Words separated by blanks; "double quotes" keep blanks inside a word.
bool SplitWords(const std::string &line, std::vector<std::string> *words, std::string *error) {
    // A quote or '#' has its special meaning only at the start of a word: "12#" is one plain word,
    // while a bare #12 begins a comment and must be quoted to be dialled. An empty pair of quotes
    // yields an empty word. On false, *words may hold the words read so far.
    words->clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
        if (i >= line.size()) break;
        if (line[i] == '#') break;
        std::string w;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                *error = "unclosed quote";
                return false;
            }
            w = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
                w += line[i++];
        }
        words->push_back(w);
    }
    return true;
}

// Every duration a scenario gives (a wait, a tone, silence) and the audio a
// far end holds in all: an hour. Beyond it a word answers ERR.
constexpr int64_t kMaxMillis = 3600 * 1000;
// At 8000 Hz a millisecond is 8 samples, so the hour is 28,800,000 samples.
constexpr size_t kMaxAudioSamples = static_cast<size_t>(kMaxMillis) * 8;

// Milliseconds: a plain number, or with "ms" or "s".
bool ParseMillis(const std::string &w, int64_t *ms) {
    // A bare number is taken as milliseconds here, but as seconds by ParseSeconds: "250" is 250 ms
    // in this function and 250 s in that one. Only words ending in 's' are passed on, so "0.5"
    // without a unit is refused.
    uint64_t n = 0;
    if (ParseNumber(w, &n, static_cast<uint64_t>(kMaxMillis))) {
        *ms = static_cast<int64_t>(n);
        return true;
    }
    std::string s = Lower(w);
    if (s.empty() || (s.back() != 's')) return false;
    return ParseSeconds(w, ms);
}

// Counts the three places where a script holds audio: the main stream, the overlays with their own
// start, and the audio waiting for its cue. A new kind of audio must be added here or it escapes
// the limit.
size_t SamplesOf(const CallScript &s) {
    size_t held = s.audio.size();
    for (const auto &t : s.timedAudio) held += t.second.size();
    held += s.cueAudio.size();
    return held;
}

// Room for more audio of a far end: what all far ends say (the calls' and
// the outgoing rules', timed overlays included) stays within an hour.
bool AudioFits(const CoreImpl &core, const CallScript &s, size_t more) {
    // s may belong to a call or rule that is still being built and is in neither table. It is
    // therefore counted first and skipped by address in the loops, so that it counts exactly once
    // in both cases.
    size_t held = SamplesOf(s);
    for (const auto &kv : core.calls)
        if (&kv.second.script != &s) held += SamplesOf(kv.second.script);
    for (const OutgoingRule &r : core.rules)
        if (&r.script != &s) held += SamplesOf(r.script);
    // Compares against the remaining room instead of adding, so a huge "more" can't wrap round and
    // pass. The first test keeps the subtraction from going below zero.
    return held <= kMaxAudioSamples && more <= kMaxAudioSamples - held;
}

// Joins the words before decoding, so "01 02", "0102" and "0 102" mean the same. Bytes are
// appended to *out as they are read, so the caller must drop *out on false. No words at all
// succeed with nothing added; callers that need data check for that.
bool ParseHexBytes(const std::vector<std::string> &words, size_t from, std::vector<uint8_t> *out) {
    std::string all;
    for (size_t i = from; i < words.size(); ++i) all += words[i];
    if (all.size() % 2) return false;
    for (size_t i = 0; i < all.size(); i += 2) {
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nib(all[i]), lo = nib(all[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// Accepts exactly the characters DtmfFrequencies knows, so AppendDtmf skips none of them and the
// sample count worked out from the word's length is exact.
bool IsDigits(const std::string &s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd')))
            return false;
    return true;
}

const char kTooMuchAudio[] = "more than an hour of audio";

// A connected call's audio has been played up to audioPos: what comes now
// starts there, after silence for the time that passed.
size_t Gap(const CallScript &s, const Call *call, bool connected) {
    // Number of silent samples that CatchUp would insert; callers add it to the size they check
    // with AudioFits. call may be null as long as connected is false, because it is read only
    // after that test.
    return connected && s.audio.size() < call->audioPos ? call->audioPos - s.audio.size() : 0;
}
void CatchUp(CallScript &s, const Call *call, bool connected) {
    // Call this only once AudioFits has agreed to the gap plus the new audio; otherwise a refused
    // word would still lengthen the audio. Without the fill, new audio would land at a position
    // that has already been played.
    if (connected && s.audio.size() < call->audioPos) s.audio.resize(call->audioPos, 0);
}

std::string Ok(const std::string &text = "") { return text.empty() ? "OK" : "OK " + text; }
std::string Err(const std::string &text) { return "ERR " + text; }

}  // namespace

// Changes ASCII letters only, independent of the locale; other bytes pass through as they are.
std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A decimal number ("010" is ten), or hex after "0x".
bool ParseNumber(const std::string &w, uint64_t *v, uint64_t max) {
    // Needs at least one character after the prefix: a lone "0x" counts as decimal and fails at
    // the 'x'.
    bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    size_t from = hex ? 2 : 0;
    // 20 characters are enough for the largest 64-bit number in decimal. The overflow test in the
    // loop still decides, since not every 20-digit number fits.
    if (w.size() <= from || w.size() - from > 20) return false;
    uint64_t n = 0;
    for (size_t i = from; i < w.size(); ++i) {
        char c = w[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        uint64_t base = hex ? 16 : 10;
        // Tests before multiplying whether n * base + digit would pass 64 bits; afterwards the
        // wrapped value could look valid.
        if (n > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) return false;
        n = n * base + static_cast<uint64_t>(digit);
    }
    // *v is written only when the whole word is valid and within max, so a caller's earlier value
    // survives a failure.
    if (n > max) return false;
    *v = n;
    return true;
}

// Seconds ("3", "0.5", "2s") or milliseconds ("250ms") to milliseconds, at
// most an hour. Plain decimal figures only (no exponent, no hex, no sign).
bool ParseSeconds(const std::string &w, int64_t *ms) {
    // Examples: "0.25" and "250ms" both give 250, and "2s" gives 2000. Zero is allowed; callers
    // that need a positive time check for it.
    std::string s = Lower(w);
    double factor = 1000;
    // "ms" has to be tested before "s", since it ends in 's' too and would otherwise leave an 'm'
    // behind.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, "ms") == 0) {
        factor = 1;
        s.resize(s.size() - 2);
    } else if (s.size() > 1 && s.back() == 's') {
        s.pop_back();
    }
    // strtod by itself would also take signs, exponents, hex and names such as "inf"; letting only
    // figures and one point through shuts those out. A lone "." is refused for want of a digit.
    if (s.empty() || s.size() > 32 || s.find_first_not_of("0123456789.") != std::string::npos ||
        s.find_first_of("0123456789") == std::string::npos || s.find('.') != s.rfind('.'))
        return false;
    char *end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // The limit is checked on the double, before the cast to an integer. The 0.5 added in the next
    // step rounds to the nearest millisecond.
    if (!end || *end || !(v >= 0) || v * factor > static_cast<double>(kMaxMillis)) return false;
    *ms = static_cast<int64_t>(v * factor + 0.5);
    return *ms <= kMaxMillis;
}

bool ParseDecimal(const std::string &w, double min, double max, double *v) {
    // Sets the sign aside, so the check below sees plain figures only, and applies it afterwards:
    // "-0.5" is read as 0.5 and then negated. An empty word leaves by the first test, before w[0]
    // is looked at again. Both limits are inclusive.
    size_t from = !w.empty() && (w[0] == '-' || w[0] == '+') ? 1 : 0;
    std::string digits = w.substr(from);
    if (digits.empty() || digits.size() > 16 || digits.find_first_not_of("0123456789.") != std::string::npos ||
        digits.find_first_of("0123456789") == std::string::npos || digits.find('.') != digits.rfind('.'))
        return false;
    double d = std::strtod(digits.c_str(), nullptr);
    if (w[0] == '-') d = -d;
    if (!(d >= min && d <= max)) return false;
    *v = d;
    return true;
}

std::string CoreImpl::ResolvePath(const std::string &path) const {
    // Only relative paths are joined to baseFolder. A leading slash or backslash, or a colon as
    // the second character (a drive letter), marks a path to use as it stands. With the base
    // "/tests", "a.wav" becomes "/tests/a.wav".
    if (path.empty() || baseFolder.empty()) return path;
    if (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':')) return path;
    char last = baseFolder.back();
    return baseFolder + ((last == '/' || last == '\\') ? "" : "/") + path;
}

// Applies the words from index i on, left to right, to the script s. Returns an empty string on
// success, otherwise an error text without "ERR". Words before a faulty one stay applied, so new
// calls and rules are built aside and dropped on error. call is null for those; forRule admits the
// words that decide how an outgoing call ends.
std::string CoreImpl::ApplyCallWords(CallScript &s, Call *call, const std::vector<std::string> &w, size_t i,
                                     bool forRule) {
    // Both flags are taken once, before the first word. connected implies that call is not null,
    // which Gap, CatchUp and the branches below rely on.
    bool live = call && call->phase != Phase::Ended;
    bool connected = live && call->b3 == B3State::Up;
    // True when n more words follow the current one. A known word with too few arguments fails its
    // branch condition and ends up in the last else, which reports it as incomplete.
    auto need = [&](size_t n) { return i + n < w.size(); };
    while (i < w.size()) {
        std::string word = Lower(w[i]);
        int64_t ms = 0;
        uint64_t n = 0;
        // Must stand before the plain "fax" branch, which would take the first word and leave
        // "cut" as an unknown word.
        if (word == "fax" && need(3) && Lower(w[i + 1]) == "cut" && Lower(w[i + 2]) == "after") {
            // fax cut after BYTES: the transfer breaks off there, either way.
            if (!ParseNumber(w[i + 3], &n, 0x7FFFFFFF)) return "fax cut after BYTES";
            s.faxCutAfter = static_cast<int64_t>(n);
            i += 4;
        } else if (word == "voice" || word == "fax" || word == "data") {
            s.kind = word;
            i += 1;
        } else if (word == "play" && need(1)) {
            std::vector<int16_t> samples;
            std::string error;
            if (!ReadWavFile(ResolvePath(w[i + 1]), &samples, &error)) return error;
            if (need(4) && Lower(w[i + 2]) == "after" && Lower(w[i + 3]) == "heard") {
                // play FILE after heard S: the far end answers once it has
                // heard S of the system's audio.
                if (!ParseSeconds(w[i + 4], &ms)) return "play FILE after heard SECONDS";
                if (!AudioFits(*this, s, samples.size())) return kTooMuchAudio;
                s.cueAudio = std::move(samples);
                s.cueAfterMs = ms;
                if (live) {
                    // The marks of an earlier cue are reset so that the new one is judged afresh,
                    // and the check runs at once because the call may already have heard enough
                    // audio.
                    call->cueDue = false;
                    call->cueConf = call->cueAt = -1;
                    CheckCue(*call);
                }
                i += 5;
                continue;
            }
            // The room is checked with the gap included before CatchUp touches the audio, so a
            // refusal changes nothing. "silence" and "tone" keep the same order.
            if (!AudioFits(*this, s, Gap(s, call, connected) + samples.size())) return kTooMuchAudio;
            CatchUp(s, call, connected);
            s.audio.insert(s.audio.end(), samples.begin(), samples.end());
            i += 2;
        } else if (word == "silence" && need(1) && ParseSeconds(w[i + 1], &ms)) {
            if (!AudioFits(*this, s, Gap(s, call, connected) + static_cast<size_t>(ms) * 8)) return kTooMuchAudio;
            CatchUp(s, call, connected);
            s.audio.insert(s.audio.end(), static_cast<size_t>(ms) * 8, 0);
            i += 2;
        } else if (word == "tone" && need(2)) {
            // tone F1 [F2] DURATION
            uint64_t f1 = 0, f2 = 0;
            // 3999 Hz stays below half of the 8000 Hz sample rate, the highest frequency such
            // samples can represent.
            if (!ParseNumber(w[i + 1], &f1, 3999)) return "bad tone frequency";
            size_t k = i + 2;
            // The form with two frequencies is tried first and needs a number followed by a
            // duration. In "tone 425 1 play x.wav" the word after 1 is no duration, so 1 is read
            // as the seconds of a single tone.
            if (need(3) && ParseNumber(w[i + 2], &f2, 3999) && ParseSeconds(w[i + 3], &ms)) {
                k = i + 4;
            } else if (ParseSeconds(w[i + 2], &ms)) {
                // The failed attempt above may have stored the duration in f2; left there, it
                // would be mixed in as a second frequency.
                f2 = 0;
                k = i + 3;
            } else {
                return "tone F1 [F2] DURATION";
            }
            if (!AudioFits(*this, s, Gap(s, call, connected) + static_cast<size_t>(ms) * 8)) return kTooMuchAudio;
            CatchUp(s, call, connected);
            AppendTone(s.audio, static_cast<double>(f1), static_cast<double>(f2), static_cast<int>(ms), 8000);
            i = k;
        } else if (word == "digits" && need(1)) {
            if (!IsDigits(w[i + 1])) return "digits take 0-9 * # A-D";
            // Samples per digit, tone and pause together. With 100 ms each this is 1600, and the
            // hour has room for 18000 digits.
            size_t each = static_cast<size_t>(dtmfToneMs + dtmfPauseMs) * 8;
            // The division bounds the length of the word before it is multiplied by each. All this
            // happens before AppendDtmf, so no oversized tone buffer is ever built.
            if (w[i + 1].size() > kMaxAudioSamples / (each ? each : 1) ||
                !AudioFits(*this, s, Gap(s, call, connected) + w[i + 1].size() * each))
                return kTooMuchAudio;
            std::vector<int16_t> tones;
            AppendDtmf(tones, w[i + 1], dtmfToneMs, dtmfPauseMs, dtmfLevel);
            if (need(2) && Lower(w[i + 2]) == "after") {
                if (!need(3) || !ParseSeconds(w[i + 3], &ms)) return "digits D after SECONDS";
                // Overlay positions are counted in samples, so 3 seconds become 24000. The tones
                // lie over the main audio instead of being queued behind it.
                s.timedAudio.emplace_back(ms * 8, std::move(tones));
                i += 4;
            } else if (connected) {
                // On a connected call the digits start at the present play position, even when
                // more audio is queued. Before the connection they are simply appended to the
                // audio, in the order of the words.
                s.timedAudio.emplace_back(static_cast<int64_t>(call->audioPos), std::move(tones));
                i += 2;
            } else {
                s.audio.insert(s.audio.end(), tones.begin(), tones.end());
                i += 2;
            }
        } else if (word == "hangup") {
            // "hangup inband ...": the far end clears with in-band information.
            bool inband = need(1) && Lower(w[i + 1]) == "inband";
            if (inband) {
                s.hangupInband = true;
                ++i;
            }
            if (need(2) && Lower(w[i + 1]) == "after" && ParseSeconds(w[i + 2], &ms)) {
                s.hangupAfterMs = ms;
                if (connected) {
                    int id = call->id;
                    uint64_t gen = call->gen;
                    // The timer keeps the id and gen instead of a pointer, because the call may be
                    // gone by the time it fires. It hangs up only if the id is still in the table
                    // with the same gen.
                    Schedule(ms, [this, id, gen] {
                        auto it = calls.find(id);
                        if (it != calls.end() && it->second.gen == gen) FarEndHangup(it->second);
                    });
                }
                i += 3;
            } else {
                // Without a time the hangup happens now, so a call under construction or a rule
                // can't use it.
                if (!live) return "hangup now needs a live call (or: hangup after SECONDS)";
                FarEndHangup(*call);
                // Returns straight after the hangup: live and connected no longer describe the
                // call, and the words that follow are not read.
                return "";
            }
        } else if (word == "giveup" && need(2) && Lower(w[i + 1]) == "after" && ParseSeconds(w[i + 2], &ms)) {
            s.giveupAfterMs = ms;
            i += 3;
        } else if (word == "phone" && need(3) && Lower(w[i + 1]) == "answers" && Lower(w[i + 2]) == "after" &&
                   ParseSeconds(w[i + 3], &ms)) {
            s.phoneAnswersAfterMs = ms;
            i += 4;
        } else if (word == "send" && need(1)) {
            // Adds the bytes of the word with no line end or terminator. Repeated "send" and
            // "sendhex" words build up one stream; text with blanks needs quotes.
            s.dataOut.insert(s.dataOut.end(), w[i + 1].begin(), w[i + 1].end());
            i += 2;
        } else if (word == "sendhex" && need(1)) {
            std::vector<uint8_t> b;
            // Takes all remaining words as hex, so "sendhex" must be the last word of its line.
            if (!ParseHexBytes(w, i + 1, &b) || b.empty()) return "sendhex takes hex bytes to the end of the line";
            s.dataOut.insert(s.dataOut.end(), b.begin(), b.end());
            i = w.size();
        } else if (word == "faxfile" && need(1)) {
            std::string error;
            std::vector<uint8_t> doc;
            if (!ReadWholeFile(ResolvePath(w[i + 1]), &doc, &error, 64u * 1024 * 1024)) return error;
            // Only the SFF header is required; a document that is cut short or has no pages is
            // accepted, which allows broken faxes to be played.
            if (CountSffPages(doc) < 0) return "not an SFF file: " + w[i + 1];
            s.faxDocument = std::move(doc);
            s.haveFaxDocument = true;
            // Fills in the kind only when none is set, so an explicit kind earlier in the line
            // stands.
            if (s.kind.empty()) s.kind = "fax";
            i += 2;
        } else if (word == "station" && need(1)) {
            // The station id is cut to 20 characters without an error.
            s.farStation = w[i + 1].substr(0, 20);
            i += 2;
        } else if (word == "resolution" && need(1) && (Lower(w[i + 1]) == "fine" || Lower(w[i + 1]) == "normal")) {
            s.faxResolution = Lower(w[i + 1]) == "fine" ? 1 : 0;
            i += 2;
        } else if (word == "rate" && need(1) && ParseNumber(w[i + 1], &n, 33600) && n >= 2400) {
            s.faxRate = static_cast<int>(n);
            i += 2;
        } else if (word == "faxresult" && need(1) && ParseNumber(w[i + 1], &n, 0xFFFF)) {
            s.faxResult = static_cast<uint16_t>(n);
            i += 2;
        } else if (word == "units" && need(1) && ParseNumber(w[i + 1], &n, 0xFFFF)) {
            s.units = static_cast<int>(n);
            i += 2;
        } else if (word == "record" && need(1)) {
            s.recordFile = w[i + 1];
            i += 2;
            // The format word is optional. If the next word is none of the three, it is left for
            // the loop to read as a word of its own.
            if (i < w.size() && (Lower(w[i]) == "wav" || Lower(w[i]) == "pcm" || Lower(w[i]) == "raw"))
                s.recordFormat = Lower(w[i++]);
        } else if (forRule && (word == "answer" || word == "busy" || word == "noanswer")) {
            s.outcome = word == "answer" ? CallScript::Outcome::Answer
                                         : (word == "busy" ? CallScript::Outcome::Busy : CallScript::Outcome::NoAnswer);
            // Defaults when no "after" follows: no answer ends after 30 s, busy comes at once, and
            // an answer after 1 s.
            s.outcomeAfterMs = word == "noanswer" ? 30000 : (word == "busy" ? 0 : 1000);
            i += 1;
            // i already points behind the outcome word here, so "after" is looked for at w[i] and
            // its time at w[i + 1].
            if (need(1) && Lower(w[i]) == "after") {
                if (!ParseSeconds(w[i + 1], &ms)) return word + " after SECONDS";
                s.outcomeAfterMs = ms;
                i += 2;
            }
        } else if (forRule && word == "cause" && need(1) && ParseNumber(w[i + 1], &n, 0xFFFF)) {
            // A Q.850 cause (1..127) or a full CAPI reason (0x34xx).
            s.outcome = CallScript::Outcome::Cause;
            // A bare cause gets the CAPI prefix: 17 (0x11) becomes 0x3491. Values from 0x80 up are
            // stored unchanged.
            s.cause = n < 0x80 ? static_cast<uint16_t>(0x3480 | n) : static_cast<uint16_t>(n);
            s.outcomeAfterMs = 0;
            i += 2;
            if (need(1) && Lower(w[i]) == "after") {
                if (!ParseSeconds(w[i + 1], &ms)) return "cause X after SECONDS";
                s.outcomeAfterMs = ms;
                i += 2;
            }
        } else if (word == "gateway" || word == "smsc") {
            // ParseFarWords reads as many words as it needs and moves i itself, which is why this
            // branch has no step of its own.
            std::string e = ParseFarWords(s.far, w, &i);
            if (!e.empty()) return e;
            if (s.kind.empty()) s.kind = s.far.kind == FarSettings::Kind::Centre ? "voice" : "data";
            if (live) {
                // A change on a live call: the running far end takes it, or
                // one starts now on a connected call.
                if (call->far)
                    call->far->Update(s.far);
                else if (connected && call->phase == Phase::Active)
                    StartFarEnd(*call);
            }
        } else if (forRule && word == "progress") {
            s.progress = true;
            i += 1;
        } else {
            return "unknown or incomplete word '" + w[i] + "'";
        }
    }
    return "";
}

// Gives one line for the list of calls, or "key=value" lines for a single call. Some keys appear
// only when they apply, such as cueconf, polling or faxpages, so a reader should look keys up by
// name and not by position.
std::string CoreImpl::ShowCall(const Call &c, bool detailed) {
    std::ostringstream o;
    auto ms = [](int64_t v) {
        // Negative times mean "has not happened" and print as "-". Others print as seconds with
        // three decimals: 12345 becomes 12.345 and 5 becomes 0.005.
        if (v < 0) return std::string("-");
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(v / 1000), static_cast<long long>(v % 1000));
        return std::string(buf);
    };
    if (!detailed) {
        o << "call " << c.id << " " << (c.outgoing ? "out" : "in") << " from '" << c.from << "' to '" << c.to << "' "
          << c.kind << " " << PhaseName(c.phase) << " owner " << c.owner << " reason " << Hex16(c.reason)
          << " outcome '" << c.outcome << "' recorded " << c.received.size() << " sent " << c.bytesToSystem;
        return o.str();
    }
    o << "id=" << c.id << "\n";
    o << "direction=" << (c.outgoing ? "out" : "in") << "\n";
    o << "from=" << c.from << "\n";
    o << "to=" << c.to << "\n";
    o << "cip=" << c.cip << "\n";
    o << "controller=" << c.ctrl << "\n";
    o << "kind=" << c.kind << "\n";
    o << "state=" << PhaseName(c.phase) << "\n";
    o << "b3=" << (c.b3 == B3State::Up ? "up" : (c.b3 == B3State::IndSent ? "pending" : "down")) << "\n";
    o << "plci=" << Hex16(static_cast<uint16_t>(c.plci)) << "\n";
    o << "owner=" << c.owner << "\n";
    o << "bprotocol=" << c.b1 << "/" << c.b2 << "/" << c.b3p << "\n";
    o << "reason=" << Hex16(c.reason) << "\n";
    o << "outcome=" << c.outcome << "\n";
    o << "started=" << ms(c.startMs) << "\n";
    o << "connected=" << ms(c.connectMs) << "\n";
    o << "ended=" << ms(c.endMs) << "\n";
    o << "recorded=" << c.received.size() << "\n";
    o << "sent=" << c.bytesToSystem << "\n";
    o << "lostblocks=" << c.lostBlocks << "\n";
    o << "voiceblocks=" << c.voiceBlocks << "\n";
    if (c.kind == "voice") o << "heardframes=" << c.heardAnalysis.FramesClassified() + c.heardQueryFrames << "\n";
    o << "unrecorded=" << c.unrecorded << "\n";
    if (c.cueConf >= 0) o << "cueconf=" << c.cueConf << "\n";
    if (c.cueAt >= 0) o << "cueat=" << c.cueAt << "\n";
    o << "systemstation=" << c.systemStation << "\n";
    o << "systemheadline=" << c.systemHeadline << "\n";
    if (c.b1 == 4) o << "polling=" << (c.polling ? 1 : 0) << "\n";
    if (c.script.far.kind != FarSettings::Kind::None) o << "farend=" << FarKindName(c.script.far) << "\n";
    if (c.kind == "fax") {
        // On an outgoing call without polling the system is the sender, so the pages are counted
        // in what was received; otherwise they come from the script's own document. A count of -1
        // (no SFF data) is shown as 0.
        int pages = c.outgoing && !c.polling ? CountSffPages(c.received) : CountSffPages(c.script.faxDocument);
        o << "faxpages=" << (pages < 0 ? 0 : pages) << "\n";
    }
    for (const auto &kv : c.offers) {
        // Indexed by the numeric value of the offer's state, so the names must keep the order of
        // that enum, and a new state needs a name here.
        static const char *names[] = {"pending", "alerted", "ignored", "rejected", "lost", "won", "cleared"};
        o << "offer=" << kv.first << " " << names[static_cast<int>(kv.second.state)] << "\n";
    }
    for (const std::string &e : c.events) o << "event=" << e << "\n";
    std::string text = o.str();
    // The last line end is removed because the caller puts a line break in front of each block it
    // adds.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Has three results. True means a valid wait; false with an empty *error means that the line is no
// wait at all; false with a text means that it is faulty. Callers must look at *error to tell the
// last two apart. Command has no "wait" of its own and answers such a line as unknown.
bool CoreImpl::ParseWait(const std::string &line, WaitRequest *wait, std::string *error) {
    std::vector<std::string> w;
    error->clear();
    if (!SplitWords(line, &w, error) || w.size() < 2 || Lower(w[0]) != "wait") return false;
    *wait = WaitRequest();
    std::string kind = Lower(w[1]);
    size_t i = 2;
    uint64_t n = 0;
    const char *usage = kind == "call" ? "wait call N ended [within S]"
                                       : "wait listen [controller N] [cip N] [applications N] [within S]";
    if (kind == "call") {
        if (w.size() < 4 || !ParseNumber(w[2], &n, 1000000) || Lower(w[3]) != "ended") {
            *error = usage;
            return false;
        }
        wait->call = true;
        wait->callId = static_cast<int>(n);
        i = 4;
    } else if (kind != "listen") {
        // An unknown kind after "wait" leaves *error empty, unlike the usage errors around it.
        return false;
    }
    // The options are pairs of key and value in any order; a key without a value is a usage error.
    // When a key is repeated, the last one counts.
    for (; i < w.size(); i += 2) {
        std::string word = Lower(w[i]);
        if (i + 1 >= w.size()) {
            *error = usage;
            return false;
        }
        // Takes whole seconds up to 3600. Unlike ParseSeconds, it refuses fractions and units such
        // as "0.5" or "250ms".
        if (word == "within" && ParseNumber(w[i + 1], &n, kMaxMillis / 1000)) {
            wait->withinMs = static_cast<int64_t>(n) * 1000;
        } else if (!wait->call && word == "controller" && ParseNumber(w[i + 1], &n, 127) && n >= 1) {
            wait->ctrl = static_cast<uint32_t>(n);
        } else if (!wait->call && word == "cip" && ParseNumber(w[i + 1], &n, 31)) {
            wait->cip = static_cast<int>(n);
        } else if (!wait->call && word == "applications" && ParseNumber(w[i + 1], &n, 1000) && n >= 1) {
            wait->applications = static_cast<size_t>(n);
        } else {
            *error = usage;
            return false;
        }
    }
    return true;
}

// Counts applications, not listen entries: each has at most one entry per controller. A negative
// cip asks for any listening at all, that is, a mask that isn't zero.
size_t CoreImpl::ListenerCount(uint32_t ctrl, int cip) const {
    size_t count = 0;
    for (const auto &a : apps) {
        auto l = a.second.listen.find(ctrl);
        if (l == a.second.listen.end()) continue;
        uint32_t mask = l->second.cipMask;
        // Bit 0 of the mask takes every call.
        if (cip < 0 ? mask != 0 : ((mask & 1u) || (mask & (1u << cip)))) ++count;
    }
    return count;
}

bool CoreImpl::WaitDone(const WaitRequest &wait) const {
    // "At least" is enough here, so applications beyond the wanted number don't hold up the wait.
    if (!wait.call) return ListenerCount(wait.ctrl, wait.cip) >= wait.applications;
    auto it = calls.find(wait.callId);
    // No such call: nothing to wait for.
    return it == calls.end() || it->second.phase == Phase::Ended;
}

// Called with the result of the wait; done being false means that it ran out, and the answer then
// tells how far things got.
std::string CoreImpl::WaitAnswer(const WaitRequest &wait, bool done) const {
    if (wait.call) {
        auto it = calls.find(wait.callId);
        // WaitDone treats a missing call as finished so that nobody waits for it, but the answer
        // is still an error. This test therefore comes before the one for done.
        if (it == calls.end()) return Err("no call " + std::to_string(wait.callId));
        if (done) return Ok();
        return Err("call " + std::to_string(wait.callId) + " is " + PhaseName(it->second.phase));
    }
    if (done) return Ok();
    // Counted again at the time of the answer, so the text reports the current number of
    // listeners.
    size_t count = ListenerCount(wait.ctrl, wait.cip);
    std::string ctrl = std::to_string(wait.ctrl);
    if (count == 0) return Err("no application listens on controller " + ctrl);
    return Err(std::to_string(count) + " of " + std::to_string(wait.applications) +
               " applications listen on controller " + ctrl);
}

// Runs one line and returns the whole answer, which begins with OK or ERR; "show" adds further
// lines after the OK. The first matching branch answers. Several branches include their argument
// checks in the condition, so "block 5", for instance, falls through to the unknown command at the
// end.
std::string CoreImpl::Command(const std::string &line) {
    std::vector<std::string> w;
    std::string error;
    if (!SplitWords(line, &w, &error)) return Err(error);
    // Blank lines and comments succeed without being logged, so script files can hold them freely.
    if (w.empty()) return Ok();
    std::string cmd = Lower(w[0]);
    std::string sub = w.size() > 1 ? Lower(w[1]) : "";
    uint64_t n = 0;
    int64_t ms = 0;
    Log("command: " + line);

    if (cmd == "call" && sub == "in") {
        // The call is built in a local object and enters the table only when all its words are
        // accepted. A refused line leaves no call behind and uses up no id.
        Call c;
        c.id = nextCallId;
        c.outgoing = false;
        bool cipGiven = false;
        // Call words first (from, to, cip, controller, caller number type), then the far end's script.
        std::vector<std::string> rest;
        for (size_t i = 2; i < w.size(); ++i) {
            std::string word = Lower(w[i]);
            if ((word == "from" || word == "to") && i + 1 < w.size()) {
                (word == "from" ? c.from : c.to) = w[i + 1] == "-" ? "" : w[i + 1];
                ++i;
            } else if (word == "cip" && i + 1 < w.size() && ParseNumber(w[i + 1], &n, 31)) {
                c.cip = static_cast<uint16_t>(n);
                cipGiven = true;
                ++i;
            } else if (word == "controller" && i + 1 < w.size() && ParseNumber(w[i + 1], &n, 127)) {
                c.ctrl = static_cast<uint32_t>(n);
                ++i;
            } else if (word == "international" || word == "national" || word == "subscriber" || word == "unknown") {
                c.fromType = word == "international" ? 0x11 : word == "national" ? 0x21 : word == "subscriber" ? 0x41 : 0x01;
            } else if (word == "restricted") {
                c.restricted = true;
            } else {
                // Words that don't describe the call itself are kept in order and handed to
                // ApplyCallWords, which reports the ones nobody knows.
                rest.push_back(w[i]);
            }
        }
        if (!ControllerValid(c.ctrl)) return Err("no controller " + std::to_string(c.ctrl));
        if (c.from.size() > 32 || c.to.size() > 32) return Err("numbers have at most 32 digits");
        // No call is passed because this one isn't in the table yet: "hangup" needs a time, and
        // words such as "busy" are refused because this is no outgoing rule.
        std::string e = ApplyCallWords(c.script, nullptr, rest, 0, false);
        if (!e.empty()) return Err(e);
        // CIP and kind are derived from each other. "call in fax" gets CIP 17, "call in cip 2"
        // becomes a data call, and with neither given the result is CIP 16 and voice. When both
        // are given, both stand.
        if (!cipGiven) c.cip = c.script.kind == "fax" ? 17 : (c.script.kind == "data" ? 2 : 16);
        // The law is copied into the call, so a later "line law" only reaches calls made after it.
        c.law = lineLaw;
        c.kind = !c.script.kind.empty() ? c.script.kind : (c.cip == 17 ? "fax" : (c.cip == 2 ? "data" : "voice"));
        ++nextCallId;
        // The id is saved first because c is moved from in the next step. OfferCall then has to
        // get the stored call, not the local one.
        int id = c.id;
        calls[id] = std::move(c);
        currentCall = id;
        std::string note = OfferCall(calls[id]);
        return Ok("call " + std::to_string(id) + (note.empty() ? "" : " " + note));
    }
    if (cmd == "call" && ParseNumber(sub, &n, 0x7FFFFFFF)) {
        auto it = calls.find(static_cast<int>(n));
        if (it == calls.end()) return Err("no call " + sub);
        // Makes the call current before its words are applied, so it stays selected even when a
        // word fails. "call 3" with no further words only selects.
        currentCall = it->first;
        std::string e = ApplyCallWords(it->second.script, &it->second, w, 2, false);
        return e.empty() ? Ok() : Err(e);
    }
    // The words that may stand alone and then act on the current call. A new word in
    // ApplyCallWords must be listed here as well to work without "call N" in front of it.
    static const std::set<std::string> callWords = {"play", "silence", "tone", "digits", "hangup", "giveup", "phone",
                                                     "send", "sendhex", "faxfile", "station", "resolution", "rate",
                                                     "faxresult", "units", "record", "gateway", "smsc"};
    if (callWords.count(cmd)) {
        Call *c = CurrentCall();
        if (!c) return Err("no call yet");
        std::string e = ApplyCallWords(c->script, c, w, 0, false);
        return e.empty() ? Ok() : Err(e);
    }
    if (cmd == "outgoing") {
        if (sub == "clear") {
            // The rules' audio counts towards the hour in AudioFits, so clearing them also makes
            // room for new audio.
            rules.clear();
            return Ok();
        }
        OutgoingRule rule;
        size_t i = 1;
        if (sub == "to" && w.size() > 2) {
            // "any" is stored as an empty number.
            rule.number = w[2] == "any" ? "" : w[2];
            i = 3;
        }
        // Rules get forRule set, which opens up answer, busy, noanswer, cause and progress. The
        // rule is added only after all its words have been accepted.
        std::string e = ApplyCallWords(rule.script, nullptr, w, i, true);
        if (!e.empty()) return Err(e);
        rules.push_back(std::move(rule));
        return Ok();
    }
    if (cmd == "time") {
        if (sub == "manual") {
            // Called for its effect, not its result: the clock is read once more under the old
            // mode before manualTime changes.
            Now();
            manualTime = true;
            // Wakes whoever waits on the timers, since the time they were waiting for was worked
            // out under the old mode.
            timerWake.notify_all();
            return Ok();
        }
        if (sub == "real") {
            double sc = 1.0;
            if (w.size() > 3 && Lower(w[2]) == "scale") {
                char *end = nullptr;
                sc = std::strtod(w[3].c_str(), &end);
                // Written as a negated range so that a "nan", which strtod accepts, fails as well.
                if (!end || *end || !(sc >= 0.01 && sc <= 1000)) return Err("scale 0.01 to 1000");
            }
            Now();
            manualTime = false;
            scale = sc;
            // The new base pairs this moment of the steady clock with the simulated time reached
            // so far, so simulated time goes on from nowMs instead of jumping. Now() above has to
            // run before the mode and scale change.
            realBase = std::chrono::steady_clock::now();
            realBaseMs = nowMs;
            timerWake.notify_all();
            return Ok();
        }
        return Err("time manual | time real [scale X]");
    }
    if (cmd == "advance") {
        // In real time the clock runs by itself, so moving it by hand is refused.
        if (!manualTime) return Err("advance needs time manual");
        if (w.size() < 2 || !ParseSeconds(w[1], &ms)) return Err("advance SECONDS");
        uint64_t target = nowMs + static_cast<uint64_t>(ms);
        // Timers up to the target run before the clock is set to it. The other way round, they
        // would run with the final time already in nowMs. The answer is the new time in
        // milliseconds.
        RunDue(target);
        nowMs = target;
        return Ok(std::to_string(nowMs));
    }
    if (cmd == "profile") {
        // Each pair takes effect as it is read, so the pairs before a faulty one stay in force. A
        // value out of range gets the same answer as an unknown key.
        for (size_t i = 1; i < w.size(); i += 2) {
            std::string k = Lower(w[i]);
            if (i + 1 >= w.size() || !ParseNumber(w[i + 1], &n)) return Err("profile KEY VALUE ...");
            if (k == "controllers" && n >= 1 && n <= 127)
                controllers = static_cast<uint32_t>(n);
            else if (k == "channels" && n >= 1 && n <= 30)
                bChannels = static_cast<uint32_t>(n);
            else if (k == "options")
                globalOptions = static_cast<uint32_t>(n);
            else if (k == "b1")
                b1Mask = static_cast<uint32_t>(n);
            else if (k == "b2")
                b2Mask = static_cast<uint32_t>(n);
            else if (k == "b3")
                b3Mask = static_cast<uint32_t>(n);
            else if (k == "services")
                services = static_cast<uint32_t>(n);
            else
                return Err("profile: unknown key or value '" + w[i] + "'");
        }
        return Ok();
    }
    if (cmd == "manufacturer") {
        // Works on the raw line and not on the split words, so runs of blanks and a '#' inside the
        // text are kept.
        size_t at = line.find_first_not_of(" \t", line.find(w[0]) + w[0].size());
        std::string text = at == std::string::npos ? "" : line.substr(at);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // Removes one surrounding pair of quotes, which also protects blanks at the edges. The
        // limit of 63 bytes is applied after that.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        if (text.size() > 63) return Err("manufacturer text longer than 63 bytes");
        manufacturer = text;
        return Ok();
    }
    if (cmd == "serial") {
        if (w.size() != 2 || w[1].size() > 7 || w[1].find_first_not_of("0123456789") != std::string::npos)
            return Err("serial takes up to 7 digits");
        // Kept as text, so leading zeros survive.
        serial = w[1];
        return Ok();
    }
    if (cmd == "version") {
        if (w.size() != 5) return Err("version CAPIMAJOR CAPIMINOR MAKERMAJOR MAKERMINOR");
        // Read into a local array first: if one of the four numbers is bad, the old version stays
        // complete.
        uint32_t v[4];
        for (int k = 0; k < 4; ++k) {
            if (!ParseNumber(w[k + 1], &n)) return Err("version takes four numbers");
            v[k] = static_cast<uint32_t>(n);
        }
        std::copy(v, v + 4, version);
        return Ok();
    }
    if (cmd == "limit" && sub == "applications" && w.size() == 3 && ParseNumber(w[2], &n, 1000)) {
        maxApplications = static_cast<uint32_t>(n);
        return Ok();
    }
    if (cmd == "fault") {
        if (sub == "refuse-register") {
            // Without options the next registration alone is refused, with the resource error. A
            // count of -1 stands for "times all".
            refuseRegister = 1;
            refuseInfo = info::kOsResourceError;
            for (size_t i = 2; i + 1 < w.size(); i += 2) {
                std::string k = Lower(w[i]);
                if (k == "info" && ParseNumber(w[i + 1], &n, 0xFFFF) && n != 0)
                    refuseInfo = static_cast<uint16_t>(n);
                else if (k == "times" && (Lower(w[i + 1]) == "all" || ParseNumber(w[i + 1], &n, 1000000)))
                    refuseRegister = Lower(w[i + 1]) == "all" ? -1 : static_cast<int>(n);
                else
                    return Err("fault refuse-register [info X] [times N|all]");
            }
            // The loop stops before a key that lacks its value; with the two command words,
            // complete pairs always make an even count, so an odd one shows the leftover.
            if (w.size() % 2 != 0) return Err("fault refuse-register [info X] [times N|all]");
            return Ok();
        }
        if (sub == "not-installed") {
            notInstalled = true;
            return Ok();
        }
        if (sub == "installed") {
            notInstalled = false;
            return Ok();
        }
        if (sub == "withhold" && w.size() >= 3) {
            uint8_t c8, s8;
            // The name is only checked here; the two numbers it yields are not used, and the table
            // is keyed by the name as typed.
            if (!MessageFromName(w[2], &c8, &s8)) return Err("unknown message name " + w[2]);
            int times = 1;
            if (w.size() == 5 && Lower(w[3]) == "times") {
                if (Lower(w[4]) == "all")
                    times = -1;
                else if (ParseNumber(w[4], &n, 1000000))
                    times = static_cast<int>(n);
                else
                    return Err("fault withhold NAME [times N|all]");
            } else if (w.size() != 3) {
                return Err("fault withhold NAME [times N|all]");
            }
            // Replaces an earlier count for the same name instead of adding to it. -1 means every
            // such message.
            withhold[w[2]] = times;
            return Ok();
        }
        if (sub == "delay" && (w.size() == 4 || w.size() == 6)) {
            // fault delay NAME SECONDS [times N|all]
            uint8_t c8, s8;
            if (!MessageFromName(w[2], &c8, &s8)) return Err("unknown message name " + w[2]);
            Delay d;
            d.count = 1;
            // A delay of zero is refused, although ParseSeconds itself would accept it.
            if (!ParseSeconds(w[3], &d.ms) || d.ms <= 0) return Err("fault delay NAME SECONDS [times N|all]");
            if (w.size() == 6) {
                if (Lower(w[4]) != "times") return Err("fault delay NAME SECONDS [times N|all]");
                if (Lower(w[5]) == "all")
                    d.count = -1;
                else if (ParseNumber(w[5], &n, 1000000))
                    d.count = static_cast<int>(n);
                else
                    return Err("fault delay NAME SECONDS [times N|all]");
            }
            delays[w[2]] = d;
            return Ok();
        }
        if (sub == "off") {
            // Ends all the faults at once: refused registration, missing installation, withheld
            // and delayed messages.
            refuseRegister = 0;
            notInstalled = false;
            withhold.clear();
            delays.clear();
            return Ok();
        }
        return Err("fault refuse-register|not-installed|installed|withhold|delay|off");
    }
    if (cmd == "inject") {
        if (w.size() < 3 || !ParseNumber(w[1], &n, 0xFFFF)) return Err("inject APPL HEXBYTES");
        auto it = apps.find(static_cast<uint16_t>(n));
        if (it == apps.end()) return Err("no application " + w[1]);
        std::vector<uint8_t> bytes;
        // ParseHexBytes succeeds on no input, so the empty case is tested separately. A message
        // may have up to 4096 bytes.
        if (!ParseHexBytes(w, 2, &bytes) || bytes.empty() || bytes.size() > 4096) return Err("inject APPL HEXBYTES");
        // Queued as given, even when malformed: the system must cope.
        CapiMessage m{bytes, {}};
        // Logged before the move below, which leaves m without its bytes. The queue and the notify
        // list are then filled together, so the application is announced along with its message.
        LogMessage(it->first, true, m, "injected");
        it->second.queue.push_back(std::move(m));
        notify.push_back(it->first);
        return Ok();
    }
    if (cmd == "dtmf") {
        // These settings reach only digits given later, because ApplyCallWords turns digits into
        // samples as soon as it reads them. Plain numbers are milliseconds here. The highest
        // level, 16000, keeps a pair of sines at 32000 or less, so it isn't clipped.
        for (size_t i = 1; i + 1 < w.size(); i += 2) {
            std::string k = Lower(w[i]);
            if (k == "tone" && ParseMillis(w[i + 1], &ms) && ms >= 10 && ms <= 5000)
                dtmfToneMs = static_cast<int>(ms);
            else if (k == "pause" && ParseMillis(w[i + 1], &ms) && ms <= 5000)
                dtmfPauseMs = static_cast<int>(ms);
            else if (k == "level" && ParseNumber(w[i + 1], &n, 16000))
                dtmfLevel = static_cast<int>(n);
            else
                return Err("dtmf tone MS pause MS level N");
        }
        // The command word plus complete pairs makes an odd count; an even one means that a key
        // has no value.
        if (w.size() % 2 == 0) return Err("dtmf tone MS pause MS level N");
        return Ok();
    }
    if (cmd == "block" && w.size() == 2 && ParseNumber(w[1], &n, 2048) && n >= 8) {
        voiceBlock = static_cast<size_t>(n);
        return Ok();
    }
    if (cmd == "line" && sub == "law" && w.size() == 3) {
        std::string law = Lower(w[2]);
        if (law != "ulaw" && law != "alaw") return Err("line law ulaw|alaw");
        lineLaw = law == "ulaw" ? Law::Ulaw : Law::Alaw;
        return Ok();
    }
    if (cmd == "msn") {
        // Replaces the whole list; "msn" without numbers empties it.
        msns.assign(w.begin() + 1, w.end());
        return Ok();
    }
    if (cmd == "trace") {
        if (sub == "on" || sub == "off") {
            traceOn = sub == "on";
            // Switching the trace off also discards what it has collected.
            if (!traceOn) trace.clear();
            return Ok();
        }
        return Err("trace on|off");
    }
    if (cmd == "clear" && sub == "messages") {
        messages.clear();
        return Ok();
    }
    if (cmd == "show") {
        std::string out = "OK";
        if (sub == "calls") {
            for (const auto &kv : calls) out += "\n" + ShowCall(kv.second, false);
            return out;
        }
        if (sub == "call" && w.size() == 3 && ParseNumber(w[2], &n, 0x7FFFFFFF)) {
            auto it = calls.find(static_cast<int>(n));
            if (it == calls.end()) return Err("no call " + w[2]);
            return out + "\n" + ShowCall(it->second, true);
        }
        if (sub == "messages") {
            size_t last = messages.size();
            // Limiting N to the number of messages keeps the start index below from wrapping, so
            // asking for more than there are shows all of them.
            if (w.size() == 3 && ParseNumber(w[2], &n, 1000000)) last = std::min<size_t>(last, n);
            for (size_t i = messages.size() - last; i < messages.size(); ++i) out += "\n" + messages[i];
            return out;
        }
        if (sub == "recorded" && w.size() == 3 && ParseNumber(w[2], &n, 0x7FFFFFFF)) {
            auto it = calls.find(static_cast<int>(n));
            if (it == calls.end()) return Err("no call " + w[2]);
            const Call &c = it->second;
            out += "\nbytes=" + std::to_string(c.received.size());
            out += "\nkind=" + c.kind;
            if (c.kind == "fax") out += "\npages=" + std::to_string(std::max(0, CountSffPages(c.received)));
            std::string hex;
            char buf[4];
            // Shows at most the first 64 bytes as 128 hex digits. buf has room for two digits and
            // the terminator.
            for (size_t i = 0; i < c.received.size() && i < 64; ++i) {
                std::snprintf(buf, sizeof buf, "%02x", c.received[i]);
                hex += buf;
            }
            out += "\nfirst=" + hex;
            return out;
        }
        if (sub == "applications") {
            for (const auto &kv : apps) {
                const App &a = kv.second;
                out += "\nappl " + std::to_string(a.id) + " buffer " + std::to_string(a.messageBufferSize) +
                       " connections " + std::to_string(a.maxLogicalConnection) + " blocks " +
                       std::to_string(a.maxBDataBlocks) + " size " + std::to_string(a.maxBDataLen) + " queued " +
                       std::to_string(a.queue.size());
                for (const auto &l : a.listen) {
                    char buf[96];
                    // The longest output, with 10 digits for the controller and 8 for each mask,
                    // is about 55 characters, so it fits the buffer.
                    std::snprintf(buf, sizeof buf, " listen ctrl %u info 0x%x cip 0x%x", l.first, l.second.infoMask,
                                  l.second.cipMask);
                    out += buf;
                }
            }
            return out;
        }
        if (sub == "time") return out + "\n" + std::to_string(Now());
        if (sub == "sms" && w.size() == 3 && ParseNumber(w[2], &n, 0x7FFFFFFF)) {
            auto it = calls.find(static_cast<int>(n));
            if (it == calls.end()) return Err("no call " + w[2]);
            // far is a pointer that is set only once a far end runs on the call, so it must be
            // tested before it is followed below.
            if (!it->second.far) return Err("no SMS far end on call " + w[2]);
            return out + "\n" + ShowFarRecord(*it->second.far);
        }
        if (sub == "heard" && w.size() == 3 && ParseNumber(w[2], &n, 0x7FFFFFFF)) {
            auto it = calls.find(static_cast<int>(n));
            if (it == calls.end()) return Err("no call " + w[2]);
            for (const HeardSegment &s : HeardSegments(it->second)) out += "\n" + FormatSegment(s);
            return out;
        }
        return Err("show calls|call N|messages [N]|recorded N|heard N|sms N|applications|time");
    }
    if (cmd == "save" && sub == "heard") {
        // What the far end heard, in place: the gaps between the system's
        // blocks stay as silence, so the file lines up with `show heard`.
        if (w.size() != 4 || !ParseNumber(w[2], &n, 0x7FFFFFFF)) return Err("save heard CALL FILE");
        auto it = calls.find(static_cast<int>(n));
        if (it == calls.end()) return Err("no call " + w[2]);
        // The samples are made from a voice call's audio, so fax and data calls are refused here;
        // "save recorded" takes those. The answer is the size of the file in bytes.
        if (it->second.kind != "voice") return Err("call " + w[2] + " is no voice call");
        std::vector<uint8_t> out = MakePcmWav(HeardSamples(it->second));
        if (!WriteWholeFile(ResolvePath(w[3]), out, &error)) return Err(error);
        return Ok(std::to_string(out.size()));
    }
    if (cmd == "save" && sub == "recorded") {
        if (w.size() < 4 || !ParseNumber(w[2], &n, 0x7FFFFFFF)) return Err("save recorded CALL FILE [wav|pcm|raw]");
        auto it = calls.find(static_cast<int>(n));
        if (it == calls.end()) return Err("no call " + w[2]);
        Call &c = it->second;
        // Voice is saved as WAV by default, anything else as the bytes that came in.
        // EncodeRecording decides whether a given format is valid, and nothing is written if it is
        // not.
        std::string format = w.size() > 4 ? Lower(w[4]) : (c.kind == "voice" ? "wav" : "raw");
        std::vector<uint8_t> out;
        if (!EncodeRecording(c, format, &out)) return Err("format wav, pcm or raw");
        if (!WriteWholeFile(ResolvePath(w[3]), out, &error)) return Err(error);
        return Ok(std::to_string(out.size()));
    }
    if (cmd == "expect") {
        if (sub == "call" && w.size() >= 4 && ParseNumber(w[2], &n, 0x7FFFFFFF)) {
            auto it = calls.find(static_cast<int>(n));
            if (it == calls.end()) return Err("no call " + w[2]);
            const Call &c = it->second;
            std::string what = Lower(w[3]);
            // "delivered" is the one check that may stand without further words; the test also
            // covers the reads of w[4] below.
            if (w.size() < 5 && what != "delivered") return Err("expect call N " + what + " needs more words");
            // Only the expected word is put into lower case, so the comparison relies on PhaseName
            // giving lower-case names.
            if (what == "state")
                return PhaseName(c.phase) == Lower(w[4]) ? Ok() : Err("call " + w[2] + " is " + PhaseName(c.phase));
            if (what == "reason") {
                if (!ParseNumber(w[4], &n, 0xFFFF)) return Err("reason takes a number");
                return c.reason == n ? Ok() : Err("call " + w[2] + " reason " + Hex16(c.reason));
            }
            if (what == "outcome") {
                std::string want;
                // The words are joined again with single blanks, so an outcome of several words
                // needs no quotes. Case matters in this comparison.
                for (size_t i = 4; i < w.size(); ++i) want += (i > 4 ? " " : "") + w[i];
                return c.outcome == want ? Ok() : Err("call " + w[2] + " outcome '" + c.outcome + "'");
            }
            // Asks for at least N bytes, not exactly N, so a test can check that enough has
            // arrived while the call goes on.
            if (what == "recorded" && ParseNumber(w[4], &n, 0xFFFFFFFFu))
                return c.received.size() >= n ? Ok() : Err("recorded " + std::to_string(c.received.size()));
            if (what == "heard") {
                std::string why = MatchHeard(HeardSegments(it->second),
                                             std::vector<std::string>(w.begin() + 4, w.end()));
                return why.empty() ? Ok() : Err(why);
            }
            if (what == "delivered" || what == "received" || what == "answered") {
                // The pointer is null on a call without a far end. The answer is a reason text,
                // and an empty one means that the expectation is met.
                std::string why = ExpectFar(c.far.get(), what, std::vector<std::string>(w.begin() + 4, w.end()));
                return why.empty() ? Ok() : Err("call " + w[2] + " " + why);
            }
            return Err("expect call N state|reason|outcome|recorded|heard|delivered|received|answered ...");
        }
        if (sub == "message" && w.size() >= 3) {
            // The blanks on both sides make the name match as a whole word only: CONNECT_IND isn't
            // found inside DISCONNECT_IND. The blank after the application number likewise keeps 1
            // from matching 12.
            std::string needle = " " + w[2] + " ";
            std::string who = w.size() == 5 && Lower(w[3]) == "appl" ? "appl " + w[4] + " " : "";
            for (const std::string &m : messages)
                if (m.find(needle) != std::string::npos && (who.empty() || m.find(who) != std::string::npos)) return Ok();
            return Err("no " + w[2] + " seen");
        }
        return Err("expect call N ... | expect message NAME [appl N]");
    }
    return Err("unknown command '" + w[0] + "'");
}

}  // namespace linesim
