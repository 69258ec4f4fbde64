// The soft phone's echo cancelling on one synthetic path, in one run: the
// echo reduction (ERLE) over time and the processor time per frame for
//   - the audio path as it runs in a call (PHONEECHO, the canceller first and
//     the preprocessor on its output, with the line's A-law decoded into
//     whole frames and the result coded again),
//   - the audio path with the preprocessor first and the canceller on its
//     output (the order the phone ran before),
//   - speexdsp used directly as its documentation shows (speex_echo_cancellation
//     then speex_preprocess_run), and its linear canceller alone.
//
// The path: far-end speech made here with espeak-ng and sox arrives A-law
// coded from the line; the speaker plays it two frames after the phone queued
// it (the player's queue); the microphone picks it up 10 ms
// later through a path of 100 ms that decays by 60 dB, 6 dB below the
// speaker's level (ERL 6 dB); nobody speaks at the near end; what the
// canceller leaves goes back to the line A-law coded. ERLE at a moment is
// the echo's power at the microphone over the power that goes back to the
// line, in the second before it, counting the frames in which the echo is
// above -50 dBFS; "steady" is the same over the last ten seconds.
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/services/phoneaudio.h"
#include "media.h"

namespace {

const int kFrame = PHONEAUDIO_FRAME;
// Frames between the phone queueing a frame and the speaker playing it.
const size_t kOutputLatency = 2;

// The far end: several sentences from espeak-ng at 8000 Hz, 16 bits,
// normalised to -6 dBFS, repeated to at least the given seconds.
std::vector<short> Speech(double seconds) {
    const char *texts[] = {
        "The soft phone cancels the echo of the far end before it reaches the line again.",
        "Please leave a message after the tone, and we will call you back as soon as we can.",
        "Twelve people waited at the station for the late train to Hamburg on a rainy evening.",
        "Numbers such as four, seven, twenty one and nine hundred are spoken quite clearly.",
    };
    std::vector<short> all;
    const char *tmp = "echo_bench_speech";
    for (int round = 0; all.size() < seconds * 8000 && round < 8; round++) {
        for (const char *text : texts) {
            std::string cmd = std::string("espeak-ng -v en -s 150 -w ") + tmp + ".wav \"" + text + "\" && sox " + tmp +
                              ".wav -t raw -r 8000 -b 16 -c 1 -e signed-integer -L " + tmp + ".raw norm -6";
            if (system(cmd.c_str()) != 0)
                return std::vector<short>();
            FILE *f = fopen((std::string(tmp) + ".raw").c_str(), "rb");
            if (!f)
                return std::vector<short>();
            short buf[4096];
            size_t n;
            while ((n = fread(buf, 2, 4096, f)) > 0)
                all.insert(all.end(), buf, buf + n);
            fclose(f);
            all.insert(all.end(), 2400, 0);   // a pause between sentences
        }
    }
    remove((std::string(tmp) + ".wav").c_str());
    remove((std::string(tmp) + ".raw").c_str());
    all.resize(all.size() - all.size() % kFrame);
    return all;
}

// The echo path: a main tap after the delay and a tail of decaying noise,
// scaled to the path gain (power).
std::vector<double> EchoPath(int tailSamples, double erlDb) {
    std::vector<double> h((size_t)tailSamples);
    unsigned state = 2024;
    h[0] = 1.0;
    for (int j = 1; j < tailSamples; j++) {
        state = state * 1103515245u + 12345u;
        double noise = (double)((state >> 16) & 0x7FFF) / 16384.0 - 1.0;
        h[(size_t)j] = 0.5 * noise * exp(-6.9 * j / tailSamples);
    }
    double p = 0;
    for (double v : h)
        p += v * v;
    double scale = pow(10.0, -erlDb / 20.0) / sqrt(p);
    for (double &v : h)
        v *= scale;
    return h;
}

short Clip(double v) { return (short)(v > 32767 ? 32767 : v < -32768 ? -32768 : lrint(v)); }

enum KIND { PATH_DOCUMENTED, PATH_PREPROCESS_FIRST, DIRECT, DIRECT_LINEAR, KINDS };
const char *kNames[KINDS] = {
    "audio path (canceller, then preprocessor)",
    "audio path, preprocessor first (before)",
    "speexdsp directly, as documented",
    "speexdsp directly, linear canceller alone",
};

struct RESULT {
    // Power per frame: the echo at the microphone, what the canceller gives,
    // what goes to the line (A-law coded).
    std::vector<double> Mic, Clean, Out;
    double MicrosPerFrame = 0;      // the echo processing
    double ConversionMicros = 0;    // the audio path's line conversions (framer, coding)
};

RESULT Run(KIND kind, const std::vector<uint8_t> &lineIn, const std::vector<double> &h, int delay) {
    RESULT r;
    size_t frames = lineIn.size() / kFrame;
    std::vector<double> speaker;   // what the speaker played, for the echo path
    std::vector<short> queued;     // what the phone gave the player
    speaker.reserve(lineIn.size());
    PHONEECHO *path = NULL;
    SpeexEchoState *echo = NULL;
    SpeexPreprocessState *pre = NULL;
    if (kind == PATH_DOCUMENTED)
        path = new PHONEECHO(PHONEECHO::CAPTURE_THEN_PREPROCESS);
    else if (kind == PATH_PREPROCESS_FIRST)
        path = new PHONEECHO(PHONEECHO::PREPROCESS_THEN_CAPTURE);
    else {
        echo = speex_echo_state_init(kFrame, PHONEAUDIO_TAIL);
        if (kind == DIRECT) {
            pre = speex_preprocess_state_init(kFrame, PHONEAUDIO_RATE);
            speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
        }
    }
    PHONELINEFRAMER framer("SOUND ALAW:8000");
    double busy = 0, converting = 0;
    short line[kFrame], mic[kFrame], out[kFrame];
    for (size_t f = 0; f < frames; f++) {
        // The line's frame as the phone gets it; the direct runs decode it plainly.
        if (path) {
            auto t0 = std::chrono::steady_clock::now();
            framer.Push(&lineIn[f * kFrame], kFrame);
            framer.NextFrame(line);
            converting += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        } else {
            for (int i = 0; i < kFrame; i++)
                line[i] = linesim::SampleFromLine(lineIn[f * kFrame + (size_t)i]);
        }
        // The speaker plays a frame two frames after the phone queued it
        // (the player's queue, as the call fills it before it starts); the
        // microphone picks up its echo.
        if (f < kOutputLatency)
            speaker.insert(speaker.end(), kFrame, 0.0);
        else
            speaker.insert(speaker.end(), queued.begin() + (long)((f - kOutputLatency) * kFrame),
                           queued.begin() + (long)((f - kOutputLatency + 1) * kFrame));
        queued.insert(queued.end(), line, line + kFrame);
        short played[kFrame];
        for (int i = 0; i < kFrame; i++)
            played[i] = (short)speaker[f * kFrame + (size_t)i];
        double pm = 0;
        for (int i = 0; i < kFrame; i++) {
            long long t = (long long)(f * kFrame + (size_t)i) - delay;
            double e = 0;
            for (size_t j = 0; j < h.size() && t - (long long)j >= 0; j++)
                e += h[j] * speaker[(size_t)(t - (long long)j)];
            mic[i] = Clip(e);
            pm += (double)mic[i] * mic[i];
        }
        auto t0 = std::chrono::steady_clock::now();
        if (path) {
            path->Playback(line);
            path->Capture(mic, out);
        } else {
            // The documented call: the microphone's frame with the frame the
            // speaker played meanwhile.
            speex_echo_cancellation(echo, mic, played, out);
            if (pre)
                speex_preprocess_run(pre, out);
        }
        auto t1 = std::chrono::steady_clock::now();
        busy += std::chrono::duration<double, std::micro>(t1 - t0).count();
        double pc = 0, po = 0;
        for (int i = 0; i < kFrame; i++)
            pc += (double)out[i] * out[i];
        if (path) {
            STRINGBASE coded;
            PhoneSamplesToFormat("SOUND ALAW:8000", out, kFrame, &coded);
            converting += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t1).count();
            for (int i = 0; i < kFrame; i++)
                out[i] = linesim::SampleFromLine((uint8_t)coded.Buffer[i]);
        } else {
            for (int i = 0; i < kFrame; i++)
                out[i] = linesim::SampleFromLine(linesim::LineFromSample(out[i]));
        }
        for (int i = 0; i < kFrame; i++)
            po += (double)out[i] * out[i];
        r.Mic.push_back(pm / kFrame);
        r.Clean.push_back(pc / kFrame);
        r.Out.push_back(po / kFrame);
    }
    delete path;
    if (pre)
        speex_preprocess_state_destroy(pre);
    if (echo)
        speex_echo_state_destroy(echo);
    r.MicrosPerFrame = busy / (double)frames;
    r.ConversionMicros = converting / (double)frames;
    return r;
}

// ERLE over frames [from, to): the frames whose echo is above -50 dBFS;
// out: the powers of the canceller's output (line 0) or of what goes to the
// line (line 1).
double Erle(const RESULT &r, size_t from, size_t to, int line) {
    const std::vector<double> &out = line ? r.Out : r.Clean;
    const double floor = 32768.0 * 32768.0 * 1e-5;
    double m = 0, o = 0;
    for (size_t f = from; f < to && f < r.Mic.size(); f++) {
        if (r.Mic[f] < floor)
            continue;
        m += r.Mic[f];
        o += out[f];
    }
    if (m == 0)
        return 0;
    if (o < 1e-9)
        return 99.9;
    return 10 * log10(m / o);
}

}  // namespace

int main() {
    std::vector<short> speech = Speech(40);
    if (speech.empty()) {
        fprintf(stderr, "echo_bench: espeak-ng and sox are needed\n");
        return 1;
    }
    std::vector<uint8_t> lineIn;
    for (short s : speech)
        lineIn.push_back(linesim::LineFromSample(s));
    const int delay = 10 * 8, tail = 100 * 8;
    std::vector<double> h = EchoPath(tail, 6.0);
    double seconds = (double)speech.size() / 8000;
    printf("Path: %.1f s of espeak-ng speech, A-law on the line both ways, echo %d ms late, %d ms tail, ERL 6 dB\n\n",
           seconds, delay / 8, tail / 8);
    const double framesPerSecond = 8000.0 / kFrame;
    std::vector<RESULT> results;
    for (int k = 0; k < KINDS; k++)
        results.push_back(Run((KIND)k, lineIn, h, delay));
    for (int line = 0; line < 2; line++) {
        printf("%s\n\n", line ? "ERLE on the line (what the far end gets, A-law coded):"
                               : "ERLE at the canceller's output (before the A-law coding):");
        printf("| processing | 1 s | 2 s | 5 s | 10 s | 20 s | steady |%s\n", line ? "" : " echo processing per frame |");
        printf("|---|---|---|---|---|---|---|%s\n", line ? "" : "---|");
        for (int k = 0; k < KINDS; k++) {
            const RESULT &r = results[(size_t)k];
            printf("| %s |", kNames[k]);
            for (double at : {1.0, 2.0, 5.0, 10.0, 20.0}) {
                size_t to = (size_t)(at * framesPerSecond);
                size_t from = to - (size_t)framesPerSecond;
                printf(" %.1f dB |", Erle(r, from, to, line));
            }
            size_t n = r.Mic.size();
            printf(" %.1f dB |", Erle(r, n - (size_t)(10 * framesPerSecond), n, line));
            if (!line)
                printf(" %.1f us |", r.MicrosPerFrame);
            printf("\n");
        }
        printf("\n");
    }
    // The goals: the linear canceller at least 25 dB by 10 s, with the
    // suppression at least 45 dB by 5 s (at the canceller's output).
    auto at = [&](const RESULT &r, double t) {
        size_t to = (size_t)(t * framesPerSecond);
        return Erle(r, to - (size_t)framesPerSecond, to, 0);
    };
    printf("Goals: linear canceller >= 25 dB by 10 s: %.1f dB (%s); with suppression >= 45 dB by 5 s: audio path "
           "%.1f dB (%s), speexdsp directly %.1f dB (%s).\n\n",
           at(results[DIRECT_LINEAR], 10), at(results[DIRECT_LINEAR], 10) >= 25 ? "met" : "missed",
           at(results[PATH_DOCUMENTED], 5), at(results[PATH_DOCUMENTED], 5) >= 45 ? "met" : "missed",
           at(results[DIRECT], 5), at(results[DIRECT], 5) >= 45 ? "met" : "missed");
    printf("The audio path's line conversions (the line's A-law into whole frames, the result coded again): %.1f us "
           "per frame.\n",
           results[0].ConversionMicros);
    printf("ERLE in the second before each moment; steady: the last 10 s. A frame is %d samples (%.0f ms); the "
           "A-law coding keeps its smallest step (+-8, about -72 dBFS) where the canceller gives silence.\n",
           kFrame, kFrame / 8.0);
    return 0;
}
