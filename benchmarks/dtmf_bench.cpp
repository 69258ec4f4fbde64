// The DTMF detector's published behaviour, beside spandsp's dtmf_rx in the
// same run on the same A-law signals: a table in the manner of the Q.24 and
// Mitel test series (keys at two timings, frequency deviation, twist, level,
// duration, gap, noise, and false keys in speech made here with espeak-ng and
// sox), and the time each takes per second of audio.
//
// Each detector gets the line's A-law bytes decoded its own way: ours as the
// answering machine does (a sound "SOUND ALAW:8000" converted to 16-bit
// linear), spandsp's with its own G.711 expansion; spandsp runs with its
// defaults (dtmf_rx_init with no parameters changed).
#include <spandsp.h>

#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include "app/services/dtmf.h"
#include "dtmfsignal.h"

using dtmfsignal::Builder;

namespace {

const char kKeys[] = "123A456B789C*0#D";
enum DETECTOR { OURS, SPANDSP };
const char *kNames[2] = {"Ondel", "spandsp"};

void Collect(void *user, const char *digits, int len) { ((std::string *)user)->append(digits, len); }

std::string Detect(DETECTOR which, const std::vector<uint8_t> &line) {
    if (which == OURS) {
        std::vector<short> s = dtmfsignal::FromLine(line);
        DTMF d(8000, 65, 25);
        std::vector<char> ev(s.size() / DTMF_STEP + 2);
        d.Analyze(s.data(), (int)s.size(), ev.data(), (int)ev.size());
        return ev.data();
    }
    std::vector<int16_t> s(line.size());
    for (size_t i = 0; i < line.size(); i++)
        s[i] = alaw_to_linear(bit_reverse8(line[i]));
    std::string found;
    dtmf_rx_state_t *rx = dtmf_rx_init(NULL, Collect, &found);
    dtmf_rx(rx, s.data(), (int)s.size());
    // A last piece of silence lets a key that ends the signal be reported.
    std::vector<int16_t> tail(800, 0);
    dtmf_rx(rx, tail.data(), (int)tail.size());
    dtmf_rx_free(rx);
    return found;
}

std::string Detect(DETECTOR which, const Builder &b) { return Detect(which, dtmfsignal::ToLine(b.Linear())); }

// Expected keys found in order (longest common subsequence) and extra ones.
void Score(const std::string &expected, const std::string &got, int *found, int *extra) {
    std::vector<std::vector<int>> t(expected.size() + 1, std::vector<int>(got.size() + 1, 0));
    for (size_t i = 1; i <= expected.size(); i++)
        for (size_t j = 1; j <= got.size(); j++)
            t[i][j] = expected[i - 1] == got[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    *found = t[expected.size()][got.size()];
    *extra = (int)got.size() - *found;
}

// The 16 keys, ten times, on and off times in ms, each tone at dbm0, with
// optional noise: found and extra keys.
void Series(DETECTOR which, int onms, int offms, double dbm0, double noisedbm0, int *found, int *extra) {
    Builder b;
    std::string expected;
    b.Silence(400);
    for (int rep = 0; rep < 10; rep++)
        for (const char *k = kKeys; *k; k++) {
            b.Key(*k, (size_t)onms * 8, dbm0);
            b.Silence((size_t)offms * 8);
            expected += *k;
        }
    b.Silence(400);
    if (noisedbm0 > -200)
        b.AddNoise(noisedbm0, 12345);
    Score(expected, Detect(which, b), found, extra);
}

// Every key alone (100 ms, 100 ms of silence around) with a row level, a
// column level and frequency deviations: true when each is found once.
bool AllKeys(DETECTOR which, double rowdbm0, double coldbm0, double rowdev, double coldev) {
    for (const char *k = kKeys; *k; k++) {
        Builder b;
        b.Silence(800);
        b.Key(*k, 800, rowdbm0, coldbm0 - rowdbm0, rowdev, coldev);
        b.Silence(800);
        if (Detect(which, b) != std::string(1, *k))
            return false;
    }
    return true;
}

// Every key at 13 start offsets within 13 ms: how many of the 208 tries
// gave exactly the expected keys.
int Offsets(DETECTOR which, int onms, int gapms, bool repeat) {
    int good = 0;
    for (int offset = 0; offset < 104; offset += 8)
        for (const char *k = kKeys; *k; k++) {
            Builder b;
            b.Silence(400 + offset);
            b.Key(*k, (size_t)onms * 8, -10);
            std::string expected(1, *k);
            if (repeat) {
                b.Silence((size_t)gapms * 8);
                b.Key(*k, (size_t)onms * 8, -10);
                expected += *k;
            }
            b.Silence(800);
            if (Detect(which, b) == expected)
                good++;
        }
    return good;
}

std::vector<short> SpeechCorpus(std::vector<std::string> *parts, double *seconds) {
    struct {
        const char *voice;
        int speed, pitch;
        const char *text;
    } runs[] = {
        {"en-gb", 140, 50, "en"}, {"en-gb", 200, 30, "en"}, {"en-us", 160, 70, "en"}, {"en-us", 230, 50, "en"},
        {"en-gb-scotland", 170, 40, "en"}, {"de", 140, 50, "de"}, {"de", 200, 30, "de"}, {"de", 170, 75, "de"},
        {"de", 240, 50, "de"},
    };
    const char *en =
        "Hello, this is the answering machine of Peter and Anna. We are not at home right now, but your call is "
        "important to us. Please leave your name, your number and a short message after the tone, and we will "
        "call you back as soon as we can. If you are calling about the meeting on Thursday, it has been moved to "
        "half past nine in the morning. The quick brown fox jumps over the lazy dog; she sells sea shells by the "
        "sea shore. One, two, three, four, five, six, seven, eight, nine, ten. Thank you, and goodbye!";
    const char *de =
        "Guten Tag, hier ist der Anrufbeantworter von Familie Schneider. Wir sind im Moment leider nicht "
        "erreichbar. Bitte hinterlassen Sie Ihren Namen, Ihre Telefonnummer und eine kurze Nachricht nach dem "
        "Signalton, wir rufen Sie so bald wie möglich zurück. Falls es um die Lieferung am Donnerstag geht: der "
        "Termin wurde auf halb zehn verschoben. Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich. "
        "Eins, zwei, drei, vier, fünf, sechs, sieben, acht, neun, zehn. Vielen Dank und auf Wiederhören!";
    std::vector<short> all;
    const char *tmp = "dtmf_bench_speech";
    for (auto &r : runs) {
        std::string cmd = std::string("espeak-ng -v ") + r.voice + " -s " + std::to_string(r.speed) + " -p " +
                          std::to_string(r.pitch) + " -w " + tmp + ".wav \"" + (r.text[0] == 'e' ? en : de) +
                          "\" && sox " + tmp + ".wav -t raw -r 8000 -b 16 -c 1 -e signed-integer -L " + tmp +
                          ".raw norm -6";
        if (system(cmd.c_str()) != 0)
            continue;
        FILE *f = fopen((std::string(tmp) + ".raw").c_str(), "rb");
        if (!f)
            continue;
        short buf[4096];
        size_t n;
        while ((n = fread(buf, 2, 4096, f)) > 0)
            all.insert(all.end(), buf, buf + n);
        fclose(f);
        parts->push_back(std::string(r.voice) + " " + std::to_string(r.speed) + " wpm pitch " +
                         std::to_string(r.pitch));
    }
    remove((std::string(tmp) + ".wav").c_str());
    remove((std::string(tmp) + ".raw").c_str());
    *seconds = all.size() / 8000.0;
    return all;
}

}  // namespace

int main() {
    printf("DTMF detector beside spandsp's dtmf_rx (defaults), same A-law signals\n\n");
    printf("| test | %s | %s |\n|---|---|---|\n", kNames[0], kNames[1]);

    struct {
        const char *name;
        int on, off;
        double dbm0;
    } series[] = {{"16 keys x 10, 50/50 ms, -4 dBm0 each tone", 50, 50, -4},
                  {"16 keys x 10, 65/65 ms, -10 dBm0 each tone", 65, 65, -10},
                  {"16 keys x 10, 100/100 ms, -10 dBm0 each tone", 100, 100, -10}};
    for (auto &s : series) {
        printf("| %s |", s.name);
        for (DETECTOR d : {OURS, SPANDSP}) {
            int found, extra;
            Series(d, s.on, s.off, s.dbm0, -999, &found, &extra);
            printf(" %d/160%s |", found, extra ? (" (+" + std::to_string(extra) + " extra)").c_str() : "");
        }
        printf("\n");
    }

    // Frequency deviation of one group (the other nominal), -10 dBm0, in
    // steps of 0.1 %: the largest deviation with every key found.
    for (int group = 0; group < 2; group++) {
        printf("| frequency deviation accepted, %s group |", group == 0 ? "row (low)" : "column (high)");
        for (DETECTOR d : {OURS, SPANDSP}) {
            double lim[2];
            for (int sign = 0; sign < 2; sign++) {
                lim[sign] = 0;
                for (int step = 1; step <= 80; step++) {
                    double dev = (sign ? -0.1 : 0.1) * step;
                    if (!AllKeys(d, -10, -10, group == 0 ? dev : 0, group == 1 ? dev : 0))
                        break;
                    lim[sign] = dev;
                }
            }
            printf(" %+.1f %% / %+.1f %% |", lim[1], lim[0]);
        }
        printf("\n");
    }

    // Twist: the louder tone at -6 dBm0, the other lower in steps of 0.25 dB.
    for (int louder = 0; louder < 2; louder++) {
        printf("| twist accepted, %s louder |", louder == 0 ? "row (low group)" : "column (high group)");
        for (DETECTOR d : {OURS, SPANDSP}) {
            double ok = -1;
            for (int step = 0; step <= 60; step++) {
                double t = 0.25 * step;
                bool all = louder == 0 ? AllKeys(d, -6, -6 - t, 0, 0) : AllKeys(d, -6 - t, -6, 0, 0);
                if (!all)
                    break;
                ok = t;
            }
            printf(" %.2f dB |", ok);
        }
        printf("\n");
    }

    printf("| lowest level, each tone, every key found |");
    for (DETECTOR d : {OURS, SPANDSP}) {
        double ok = 0;
        for (int step = 0; step <= 100; step++) {
            double level = -4 - 0.5 * step;
            if (!AllKeys(d, level, level, 0, 0))
                break;
            ok = level;
        }
        printf(" %.1f dBm0 |", ok);
    }
    printf("\n");

    // Durations and gaps at 13 start offsets within a step (208 tries).
    printf("| shortest tone always found (-10 dBm0, 13 offsets) |");
    for (DETECTOR d : {OURS, SPANDSP}) {
        int ms = 120;
        while (ms > 10 && Offsets(d, ms - 1, 0, false) == 208)
            ms--;
        printf(" %d ms |", ms);
    }
    printf("\n| longest tone never found |");
    for (DETECTOR d : {OURS, SPANDSP}) {
        int ms = 10;
        while (ms < 120 && Offsets(d, ms + 1, 0, false) == 0)
            ms++;
        printf(" %d ms |", ms);
    }
    printf("\n| shortest gap always splitting a repeated key (100 ms tones) |");
    for (DETECTOR d : {OURS, SPANDSP}) {
        int ms = 100;
        while (ms > 0 && Offsets(d, 100, ms - 1, true) == 208)
            ms--;
        printf(" %d ms |", ms);
    }
    printf("\n");

    // White noise: the lowest S/N (each tone's level over the noise's) with
    // all 160 keys of the 100/100 ms series found and none extra.
    printf("| lowest S/N with 160/160 and no extra key (-10 dBm0, white noise) |");
    for (DETECTOR d : {OURS, SPANDSP}) {
        int snr = 40, ok = -1;
        for (; snr >= -5; snr--) {
            int found, extra;
            Series(d, 100, 100, -10, -10 - snr, &found, &extra);
            if (found != 160 || extra)
                break;
            ok = snr;
        }
        printf(" %d dB |", ok);
    }
    printf("\n");

    std::vector<std::string> parts;
    double seconds = 0;
    std::vector<short> speech = SpeechCorpus(&parts, &seconds);
    if (speech.empty()) {
        printf("| false keys in speech | (espeak-ng or sox missing) | |\n");
    } else {
        std::vector<uint8_t> line = dtmfsignal::ToLine(speech);
        printf("| false keys in %.1f min of speech (espeak-ng) |", seconds / 60);
        double per[2];
        for (DETECTOR d : {OURS, SPANDSP}) {
            auto t0 = std::chrono::steady_clock::now();
            std::string got = Detect(d, line);
            auto t1 = std::chrono::steady_clock::now();
            per[d] = std::chrono::duration<double, std::micro>(t1 - t0).count() / seconds;
            printf(" %zu%s%s |", got.size(), got.empty() ? "" : " ", got.c_str());
        }
        printf("\n| time per second of audio (A-law decoding included) | %.0f us | %.0f us |\n", per[0], per[1]);
        printf("\nSpeech: ");
        for (size_t i = 0; i < parts.size(); i++)
            printf("%s%s", i ? ", " : "", parts[i].c_str());
        printf("\n");
    }
    return 0;
}
