// The soft phone's audio blocks without a line: the ring-back tone's packets
// (through the phone's own RingingToneManager, decoded by the simulator's
// independent G.711 coder), peak levels, the level meter's bars, line reads
// of every size from 1 to 256 bytes collected into whole frames (each read in
// a buffer of exactly its size: the sanitizers catch any read past it), and
// the echo pair: its order on a synthetic echo path and its lock.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/services/isdnphone.h"
#include "app/services/phoneaudio.h"
#include "fakecallserviceapp.h"
#include "media.h"
#include "merrow/media/sounds.h"

namespace {

// The tone as its description gives it, worked out here.
double RingSample(int n) {
    if (n < 16384 || n >= 16384 + 8192)
        return 0;
    int k = n - 16384;
    double in = k < 240 ? k / 240.0 : 1.0;
    double out = k >= 7953 ? (8192 - k) / 240.0 : 1.0;
    return sin(2.0 * k * 3.141592 / (8000.0 / 424.0)) * 14336.0 * in * out;
}

std::vector<short> Packet(ISDNPHONE &phone) {
    STRINGBASE bytes;
    EXPECT_EQ(phone.RingingToneManager("GETPACKET", &bytes), 1);
    std::vector<short> out;
    if (phone.DataFormat.Equals("SOUND ALAW:8000")) {
        for (int i = 0; i < bytes.StrLen; i++)
            out.push_back(linesim::SampleFromLine((uint8_t)bytes.Buffer[i]));
    } else {
        const unsigned char *p = (const unsigned char *)bytes.Buffer;
        for (int i = 0; i + 1 < bytes.StrLen; i += 2)
            out.push_back((short)(p[i] | (p[i + 1] << 8)));
    }
    return out;
}

class Phone : public ::testing::Test {
protected:
    FAKECALLSERVICEAPP App;
    std::unique_ptr<ISDNPHONE> P;
    void SetUp() override { P.reset(new ISDNPHONE(nullptr, &App, nullptr, nullptr, "0", "5551", "")); }
};

// 160 packets of 256 samples in order, then packet 0 again; in 16-bit the
// samples are the tone's (cut toward zero), in A-law the same through the
// line's coding; the silences are silent.
TEST_F(Phone, RingBackPacketsInOrderAndCycling) {
    for (const char *format : {"SOUND WAV16:8000", "SOUND ALAW:8000"}) {
        SCOPED_TRACE(format);
        P->DataFormat = STRING(format);
        ASSERT_EQ(P->RingingToneManager("CREATE", NULL), 1);
        bool alaw = strstr(format, "ALAW") != NULL;
        int crossings = 0, peak = 0;
        short last = 0;
        for (int round = 0; round < 2; round++) {
            for (int k = 0; k < 160; k++) {
                std::vector<short> got = Packet(*P);
                ASSERT_EQ(got.size(), 256u) << "packet " << k;
                for (int i = 0; i < 256; i++) {
                    int n = k * 256 + i;
                    double want = RingSample(n);
                    int exact = (int)want;   // toward zero
                    if (alaw) {
                        // Within the line coding's step (decoded by the simulator's own coder).
                        ASSERT_NEAR(got[(size_t)i], exact, 16 + abs(exact) / 16) << "sample " << n;
                    } else {
                        ASSERT_NEAR(got[(size_t)i], exact, 1) << "sample " << n;
                    }
                    if (n < 16384 || n >= 16384 + 8192) {
                        if (!alaw) {
                            ASSERT_EQ(got[(size_t)i], 0) << "silence at " << n;
                        }
                    } else if (round == 0 && !alaw) {
                        if ((last < 0) != (got[(size_t)i] < 0))
                            crossings++;
                        last = got[(size_t)i];
                        peak = std::max(peak, abs(got[(size_t)i]));
                    }
                }
            }
        }
        if (!alaw) {
            // 424 Hz for 1.024 s: about 868 sign changes; never above 14336.
            EXPECT_NEAR(crossings, 868, 4);
            EXPECT_LE(peak, 14336);
            EXPECT_GE(peak, 14300);
        }
        ASSERT_EQ(P->RingingToneManager("DESTROY", NULL), 1);
        STRINGBASE none;
        EXPECT_EQ(P->RingingToneManager("GETPACKET", &none), 0) << "no tone after DESTROY";
    }
}

TEST(PhoneLevels, PeakLevel) {
    struct Case {
        std::vector<short> samples;
        int level;
    } cases[] = {
        {{}, 0},          {{0, 0}, 0},        {{-32768}, 100}, {{32767}, 99},   {{-16384, 100}, 50},
        {{16384, -3}, 50}, {{327, -327}, 0},  {{328}, 1},      {{-1, 1}, 0},     {{-100, 32000, -32000}, 97},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ISDNPHONE::GetPeakLevel(c.samples.data(), (int)c.samples.size()), c.level)
            << c.samples.size() << " samples";
}

TEST(PhoneLevels, MeterBars) {
    struct Bar {
        int top, bottom, r, g, b;
    };
    struct Case {
        int peak, volume;
        std::vector<Bar> bars;
    } cases[] = {
        {0, 100, {}},
        {40, 50, {{60, 100, 190, 190, 190}, {80, 100, 60, 190, 60}}},
        {80, 100, {{20, 100, 190, 190, 190}, {20, 100, 60, 190, 60}, {20, 50, 255, 255, 0}}},
        // The green bar stays below half the height: nothing yellow.
        {80, 50, {{20, 100, 190, 190, 190}, {60, 100, 60, 190, 60}}},
        // Exactly half: not above 50 %.
        {50, 100, {{50, 100, 190, 190, 190}, {50, 100, 60, 190, 60}}},
        {100, 0, {{0, 100, 190, 190, 190}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.peak) + "/" + std::to_string(c.volume));
        PHONEMETERBAR bars[3];
        int n = PhoneLevelMeterBars(10, 0, 20, 100, c.peak, c.volume, bars);
        ASSERT_EQ(n, (int)c.bars.size());
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(bars[i].Left, 10);
            EXPECT_EQ(bars[i].Right, 20);
            EXPECT_EQ(bars[i].Top, c.bars[(size_t)i].top) << i;
            EXPECT_EQ(bars[i].Bottom, c.bars[(size_t)i].bottom) << i;
            EXPECT_EQ(bars[i].Red, c.bars[(size_t)i].r) << i;
            EXPECT_EQ(bars[i].Green, c.bars[(size_t)i].g) << i;
            EXPECT_EQ(bars[i].Blue, c.bars[(size_t)i].b) << i;
        }
    }
}

// Reads of every size from 1 to 256 bytes: whole frames come out, in order,
// with every sample; a 16-bit sample split between two reads is joined.
TEST(PhoneFramer, ReadsOfAnySizeMakeWholeFrames) {
    std::vector<short> signal;
    for (int i = 0; i < 3000; i++)
        signal.push_back((short)(9000 * sin(i * 0.05) + (i % 7) * 300));
    for (const char *format : {"SOUND ALAW:8000", "SOUND WAV16:8000"}) {
        bool alaw = strstr(format, "ALAW") != NULL;
        std::vector<uint8_t> line;
        for (short s : signal) {
            if (alaw) {
                line.push_back(linesim::LineFromSample(s));
            } else {
                line.push_back((uint8_t)(s & 0xFF));
                line.push_back((uint8_t)((unsigned short)s >> 8));
            }
        }
        // What the whole stream gives in one piece through the sound
        // classes: split reads must give exactly the same samples.
        std::vector<short> expect;
        {
            std::unique_ptr<BASESOUND> whole(CreateSound(format));
            ASSERT_TRUE(whole);
            whole->Data.AppendBytes(line.data(), (int)line.size());
            std::unique_ptr<BASESOUND> base(whole->ToBase());
            ASSERT_TRUE(base);
            const unsigned char *p = (const unsigned char *)base->Data.Buffer;
            for (int i = 0; i + 1 < base->Data.StrLen; i += 2)
                expect.push_back((short)(p[i] | (p[i + 1] << 8)));
            ASSERT_EQ(expect.size(), signal.size());
            for (size_t i = 0; i < signal.size(); i++)
                ASSERT_NEAR(expect[i], signal[i], alaw ? 32 + abs(signal[i]) / 16 : 0) << i;
        }
        for (int size = 1; size <= 256; size++) {
            SCOPED_TRACE(std::string(format) + " reads of " + std::to_string(size));
            PHONELINEFRAMER framer(format);
            ASSERT_TRUE(framer.IsValid());
            std::vector<short> got;
            short frame[PHONEAUDIO_FRAME];
            for (size_t at = 0; at < line.size(); at += (size_t)size) {
                size_t n = std::min((size_t)size, line.size() - at);
                std::unique_ptr<uint8_t[]> read(new uint8_t[n]);   // exactly the read's bytes
                memcpy(read.get(), &line[at], n);
                framer.Push(read.get(), (int)n);
                while (framer.NextFrame(frame))
                    got.insert(got.end(), frame, frame + PHONEAUDIO_FRAME);
            }
            size_t whole = expect.size() / PHONEAUDIO_FRAME * PHONEAUDIO_FRAME;
            ASSERT_EQ(got.size(), whole);
            EXPECT_EQ(framer.Waiting(), (int)(expect.size() - whole));
            for (size_t i = 0; i < whole; i++)
                ASSERT_EQ(got[i], expect[i]) << "sample " << i;
        }
    }
    PHONELINEFRAMER unknown("SOUND XYZ:8000");
    EXPECT_FALSE(unknown.IsValid());
    uint8_t b[4] = {1, 2, 3, 4};
    unknown.Push(b, 4);
    short frame[PHONEAUDIO_FRAME];
    EXPECT_EQ(unknown.NextFrame(frame), 0);
}

// ---- the echo pair ------------------------------------------------------------------------

// Speech-like signal: bursts of shaped noise with pauses.
std::vector<short> FarSpeech(int seconds) {
    std::vector<short> out;
    unsigned state = 99;
    for (int i = 0; i < seconds * 8000; i++) {
        int in = i % 4000;
        double v = 0;
        if (in < 3000) {
            state = state * 1103515245u + 12345u;
            double noise = (double)((state >> 16) & 0x7FFF) / 16384.0 - 1.0;
            v = 12000 * sin(3.14159265358979323846 * in / 3000.0) * (0.7 * noise + 0.3 * sin(2 * 3.14159265358979323846 * 180 * i / 8000.0));
        }
        out.push_back((short)v);
    }
    return out;
}

// The echo left by the pair (dB of the echo's power over the output's) over
// the last three seconds of a synthetic path: the speaker plays a frame two
// frames after it was given as the reference; the microphone picks it up
// 10 ms later, 6 dB down, with a 100 ms tail. The program hands the pair its
// frames in bursts of the given size (reference frames, then as many
// microphone frames), as two busy threads do.
struct ECHOPATH {
    std::vector<short> Far, Mic;
};
const ECHOPATH &Path() {
    static ECHOPATH path;
    if (!path.Far.empty())
        return path;
    path.Far = FarSpeech(10);
    std::vector<double> h(800);
    unsigned state = 7;
    h[0] = 1;
    for (size_t j = 1; j < h.size(); j++) {
        state = state * 1103515245u + 12345u;
        h[j] = 0.5 * ((double)((state >> 16) & 0x7FFF) / 16384.0 - 1.0) * exp(-6.9 * (double)j / 800);
    }
    double p = 0;
    for (double v : h)
        p += v * v;
    for (double &v : h)
        v *= 0.5 / sqrt(p);
    const long delay = 80, latency = 2 * PHONEAUDIO_FRAME;
    path.Mic.resize(path.Far.size() / PHONEAUDIO_FRAME * PHONEAUDIO_FRAME);
    for (size_t t = 0; t < path.Mic.size(); t++) {
        double e = 0;
        long at = (long)t - latency - delay;
        for (size_t j = 0; j < h.size() && at - (long)j >= 0; j++)
            e += h[j] * path.Far[(size_t)(at - (long)j)];
        path.Mic[t] = (short)lrint(e);
    }
    return path;
}

double EchoReduction(PHONEECHO::ORDER order, int burst = 1) {
    const std::vector<short> &farEnd = Path().Far;
    const std::vector<short> &mic = Path().Mic;
    PHONEECHO pair(order);
    EXPECT_TRUE(pair.IsValid());
    const int F = PHONEAUDIO_FRAME;
    size_t frames = mic.size() / F;
    double micpower = 0, outpower = 0;
    for (size_t f = 0; f < frames; f += (size_t)burst) {
        size_t n = std::min((size_t)burst, frames - f);
        for (size_t k = 0; k < n; k++)
            pair.Playback(&farEnd[(f + k) * F]);
        for (size_t k = 0; k < n; k++) {
            short out[F];
            pair.Capture(&mic[(f + k) * F], out);
            if (f + k >= frames - 3 * 8000 / F) {
                for (int i = 0; i < F; i++) {
                    micpower += (double)mic[(f + k) * F + i] * mic[(f + k) * F + i];
                    outpower += (double)out[i] * out[i];
                }
            }
        }
    }
    return 10 * log10(micpower / std::max(outpower, 1.0));
}

// The canceller runs first and the preprocessor cleans its output (the
// residual-echo suppression works on the canceller's state): far more echo
// goes than with the preprocessor first.
TEST(PhoneEcho, CancellerFirstRemovesTheEcho) {
    double documented = EchoReduction(PHONEECHO::CAPTURE_THEN_PREPROCESS);
    double before = EchoReduction(PHONEECHO::PREPROCESS_THEN_CAPTURE);
    EXPECT_GE(documented, 40.0);
    EXPECT_GE(documented - before, 10.0) << "documented order " << documented << " dB, preprocessor first " << before
                                         << " dB";
    PHONEECHO plain;
    EXPECT_TRUE(plain.IsValid());
}

// Frames that come in bursts (a slow line read, a wave input catching up)
// keep their pairing: the echo goes as well as with frames one by one.
TEST(PhoneEcho, BurstsKeepTheReferenceInStep) {
    double steady = EchoReduction(PHONEECHO::CAPTURE_THEN_PREPROCESS, 1);
    for (int burst : {3, 6}) {
        double bursty = EchoReduction(PHONEECHO::CAPTURE_THEN_PREPROCESS, burst);
        EXPECT_GE(bursty, steady - 3.0) << "bursts of " << burst << ": " << bursty << " dB, one by one " << steady;
    }
}

// The reference queue: two frames of silence at the start, at most its
// size (the oldest going first), silence when empty.
TEST(PhoneEcho, TheReferenceQueueIsBounded) {
    PHONEECHO pair;
    EXPECT_EQ(2, pair.Queued());
    short frame[PHONEAUDIO_FRAME] = {0}, out[PHONEAUDIO_FRAME];
    for (int i = 0; i < 3 * PHONEECHO_MAXQUEUE; i++)
        pair.Playback(frame);
    EXPECT_EQ(PHONEECHO_MAXQUEUE, pair.Queued());
    for (int i = 0; i < PHONEECHO_MAXQUEUE + 3; i++)
        pair.Capture(frame, out);
    EXPECT_EQ(0, pair.Queued());
    pair.Playback(frame);
    EXPECT_EQ(1, pair.Queued());
    // With the player's count: that many and the two of the start, whatever
    // was queued before (a player that ran dry, frames it dropped).
    struct Case {
        int before, ahead, after;
    } cases[] = {{1, 1, 3}, {0, 3, 5}, {9, 1, 3}, {4, 2, 4}, {2, 20, PHONEECHO_MAXQUEUE}};
    for (const Case &c : cases) {
        PHONEECHO p;
        while (p.Queued() > c.before)
            p.Capture(frame, out);
        while (p.Queued() < c.before)
            p.Playback(frame);
        p.Playback(frame, c.ahead);
        EXPECT_EQ(c.after, p.Queued()) << c.before << " queued, " << c.ahead << " ahead";
    }
}

// The reference and the microphone frames come from two threads: a Playback
// while a Capture runs waits until the Capture is done.
std::atomic<int> gPlaybackDone{0};
std::atomic<int> gDoneInside{-1};
std::thread gOther;
void InsideCapture(PHONEECHO *pair) {
    PHONEECHO::pCaptureHook = NULL;
    gOther = std::thread([pair] {
        short frame[PHONEAUDIO_FRAME] = {0};
        pair->Playback(frame);
        gPlaybackDone = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gDoneInside = gPlaybackDone.load();
}

TEST(PhoneEcho, PlaybackWaitsForARunningCapture) {
    PHONEECHO pair;
    short in[PHONEAUDIO_FRAME] = {0}, out[PHONEAUDIO_FRAME];
    pair.Playback(in);
    PHONEECHO::pCaptureHook = InsideCapture;
    pair.Capture(in, out);
    gOther.join();
    EXPECT_EQ(gDoneInside.load(), 0) << "Playback ran while Capture held the pair";
    EXPECT_EQ(gPlaybackDone.load(), 1);
}

}  // namespace
