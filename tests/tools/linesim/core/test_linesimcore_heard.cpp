// What the far end hears: the simulator's analysis of the system's audio into
// silence, tones, DTMF keys and sound, on signals the test generates itself
// (and on sox's tones), and the commands `show heard`, `expect call N heard`
// and `line law` on calls whose audio a test application sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "capipeer.h"
#include "heard.h"
#include "linesimcore.h"
#include "media.h"

namespace {

using linesim::HeardSegment;

const double kPi = 3.14159265358979323846;

// ---- the test's own signals --------------------------------------------------------

struct Signal {
    std::vector<int16_t> s;
    void Silence(int ms) { s.insert(s.end(), static_cast<size_t>(ms) * 8, 0); }
    void Tone(double f1, double f2, int ms, double amplitude) {
        for (int i = 0; i < ms * 8; ++i) {
            double v = std::sin(2 * kPi * f1 * i / 8000.0);
            if (f2 > 0) v += std::sin(2 * kPi * f2 * i / 8000.0);
            s.push_back(static_cast<int16_t>(std::lround(v * amplitude)));
        }
    }
    // Syllables of shaped noise with short pauses: not a tone, not a key.
    void Speech(int ms, double amplitude) {
        unsigned state = 12345;
        int n = ms * 8;
        for (int i = 0; i < n; ++i) {
            int inSyllable = i % 2000;  // 250 ms: 200 ms voice, 50 ms pause
            double v = 0;
            if (inSyllable < 1600) {
                state = state * 1103515245u + 12345u;
                double noise = static_cast<double>((state >> 16) & 0x7FFF) / 16384.0 - 1.0;
                double env = std::sin(kPi * inSyllable / 1600.0);
                v = amplitude * env * (0.6 * noise + 0.4 * std::sin(2 * kPi * 140 * i / 8000.0));
            }
            s.push_back(static_cast<int16_t>(v));
        }
    }
    // Through the line's coding and back.
    std::vector<int16_t> Line(linesim::Law law) const {
        std::vector<int16_t> out;
        for (int16_t v : s) out.push_back(linesim::SampleFromLine(linesim::LineFromSample(v, law), law));
        return out;
    }
};

std::string Describe(const std::vector<HeardSegment> &segs) {
    std::string out;
    for (const HeardSegment &s : segs) out += linesim::FormatSegment(s) + "\n";
    return out;
}

// What a segment of a generated signal must be heard as.
struct Want {
    HeardSegment::Kind kind;
    int64_t start, end;  // samples
    double frequency;
    char key;
};

// The answering machine's sequence: announcement, pause, beep; then a key,
// the error signal, and two tones without a gap between them. The wanted
// segments are noted while the signal is made.
Signal MachineSequence(std::vector<Want> *want = nullptr) {
    Signal g;
    std::vector<Want> w;
    auto note = [&](HeardSegment::Kind kind, int64_t from, double f, char key) {
        w.push_back({kind, from, static_cast<int64_t>(g.s.size()), f, key});
    };
    int64_t at = 0;
    auto silence = [&](int ms) {
        at = static_cast<int64_t>(g.s.size());
        g.Silence(ms);
        if (!w.empty() && w.back().kind == HeardSegment::Silence)
            w.back().end = static_cast<int64_t>(g.s.size());
        else
            note(HeardSegment::Silence, at, 0, 0);
    };
    auto tone = [&](double f1, double f2, int ms, double a, HeardSegment::Kind kind, char key) {
        at = static_cast<int64_t>(g.s.size());
        g.Tone(f1, f2, ms, a);
        note(kind, at, f1, key);
    };
    silence(480);
    at = static_cast<int64_t>(g.s.size());
    g.Speech(1950, 9000);  // ends with a syllable
    note(HeardSegment::Sound, at, 0, 0);
    silence(500);
    tone(880, 0, 333, 8192, HeardSegment::Tone, 0);
    silence(1000);
    tone(770, 1336, 80, 4096, HeardSegment::Dtmf, '5');
    silence(80);
    tone(2000, 0, 666, 8192, HeardSegment::Tone, 0);
    silence(333);
    tone(2000, 0, 666, 8192, HeardSegment::Tone, 0);
    silence(500);
    tone(1760, 0, 100, 8192, HeardSegment::Tone, 0);
    tone(880, 0, 333, 8192, HeardSegment::Tone, 0);
    silence(700);
    if (want) *want = w;
    return g;
}

TEST(LineSimHeard, SegmentsOfTheMachineSequence) {
    std::vector<Want> want;
    Signal g = MachineSequence(&want);
    for (linesim::Law law : {linesim::Law::Alaw, linesim::Law::Ulaw}) {
        SCOPED_TRACE(law == linesim::Law::Alaw ? "A-law" : "mu-law");
        std::vector<HeardSegment> segs = linesim::AnalyzeHeard(g.Line(law));
        std::string all = Describe(segs);
        ASSERT_EQ(segs.size(), want.size()) << all;
        for (size_t i = 0; i < segs.size(); ++i) {
            SCOPED_TRACE(i);
            const Want &w = want[i];
            EXPECT_EQ(segs[i].kind, w.kind) << all;
            // Next to silence exact to a sample or two (a sine starts at its
            // zero), next to speech within its envelope's quiet start, between
            // two tones within two 10-ms frames.
            auto slack = [&](size_t a, size_t b) -> double {
                if (want[a].kind == HeardSegment::Sound || want[b].kind == HeardSegment::Sound) return 80;
                if (want[a].kind != HeardSegment::Silence && want[b].kind != HeardSegment::Silence) return 160;
                return 2;
            };
            if (i > 0) {
                EXPECT_NEAR(static_cast<double>(segs[i].start), static_cast<double>(w.start), slack(i - 1, i)) << all;
            }
            if (i + 1 < segs.size()) {
                EXPECT_NEAR(static_cast<double>(segs[i].end), static_cast<double>(w.end), slack(i, i + 1)) << all;
            }
            if (w.kind == HeardSegment::Tone) {
                EXPECT_NEAR(segs[i].frequency, w.frequency, 1.0) << all;
                EXPECT_NEAR(segs[i].level, 8192, 8192 * 0.02) << all;
            }
            if (w.kind == HeardSegment::Dtmf) {
                EXPECT_EQ(segs[i].key, w.key) << all;
            }
        }
        EXPECT_EQ(segs.front().start, 0);
        EXPECT_EQ(segs.back().end, static_cast<int64_t>(g.s.size()));
    }
}

// Single tones across the voice band and levels: frequency within 1 Hz,
// level within 2 %, through both laws.
TEST(LineSimHeard, ToneFrequencyAndLevel) {
    const double freqs[] = {300, 425, 697, 1000, 1633, 2000, 2600, 3400};
    const double levels[] = {500, 2000, 8192, 20000};
    for (linesim::Law law : {linesim::Law::Alaw, linesim::Law::Ulaw}) {
        for (double f : freqs) {
            for (double a : levels) {
                SCOPED_TRACE(std::to_string(f) + " Hz at " + std::to_string(a));
                Signal g;
                g.Silence(100);
                g.Tone(f, 0, 400, a);
                g.Silence(100);
                std::vector<HeardSegment> segs = linesim::AnalyzeHeard(g.Line(law));
                ASSERT_EQ(segs.size(), 3u) << Describe(segs);
                EXPECT_EQ(segs[1].kind, HeardSegment::Tone);
                EXPECT_NEAR(segs[1].frequency, f, 1.0);
                EXPECT_NEAR(segs[1].level, a, a * 0.02);
                // A quiet low tone rises above the silence limit a few samples late.
                EXPECT_NEAR(static_cast<double>(segs[1].end - segs[1].start), 3200, 6);
            }
        }
    }
}

// Every key; two tones that are no key; a tone too quiet to be heard.
TEST(LineSimHeard, KeysAndNonKeys) {
    const char *keys = "123A456B789C*0#D";
    const double rows[4] = {697, 770, 852, 941}, cols[4] = {1209, 1336, 1477, 1633};
    for (int k = 0; k < 16; ++k) {
        Signal g;
        g.Silence(50);
        g.Tone(rows[k / 4], cols[k % 4], 70, 3000);
        g.Silence(50);
        std::vector<HeardSegment> segs = linesim::AnalyzeHeard(g.Line(linesim::Law::Alaw));
        ASSERT_EQ(segs.size(), 3u) << Describe(segs);
        EXPECT_EQ(segs[1].kind, HeardSegment::Dtmf) << keys[k];
        EXPECT_EQ(segs[1].key, keys[k]);
    }
    Signal chord;
    chord.Tone(440, 1100, 300, 4000);  // no row or column tone
    std::vector<HeardSegment> segs = linesim::AnalyzeHeard(chord.s);
    ASSERT_EQ(segs.size(), 1u) << Describe(segs);
    EXPECT_EQ(segs[0].kind, HeardSegment::Sound);
    Signal quiet;
    quiet.Tone(1000, 0, 300, 150);  // below the silence limit
    segs = linesim::AnalyzeHeard(quiet.s);
    ASSERT_EQ(segs.size(), 1u) << Describe(segs);
    EXPECT_EQ(segs[0].kind, HeardSegment::Silence);
}

// The analyser keeps its state between blocks: odd block sizes give the same
// segments as one block.
TEST(LineSimHeard, BlocksOfAnySize) {
    std::vector<int16_t> x = MachineSequence().Line(linesim::Law::Alaw);
    std::string whole = Describe(linesim::AnalyzeHeard(x));
    for (size_t block : {1u, 7u, 80u, 333u, 4096u}) {
        linesim::HeardAnalyzer a;
        for (size_t at = 0; at < x.size(); at += block) a.Feed(x.data() + at, std::min(block, x.size() - at));
        EXPECT_EQ(Describe(a.Finish()), whole) << block;
    }
}

TEST(LineSimHeard, PatternMatching) {
    std::vector<HeardSegment> segs = linesim::AnalyzeHeard(MachineSequence().Line(linesim::Law::Alaw));
    struct Case {
        const char *pattern;
        bool match;
    } cases[] = {
        {"sound silence 500ms tone 880 333ms", true},
        {"sound silence 0.5s tone 880 0.333 level 8192", true},
        {"start silence sound 2s silence 500ms tone 880", true},
        {"start sound", false},                         // silence comes first
        {"sound silence 300ms tone 880", false},        // the pause is 500 ms
        {"sound silence 550ms tone 880", true},         // within 60 ms
        {"sound silence 500ms tone 1760", false},
        {"sound silence 500ms tone 884", true},         // within 5 Hz
        {"sound silence 500ms tone 880 level 4096", false},
        {"tone 880 ... dtmf 5 ... tone 2000 666ms silence 333ms tone 2000 666ms", true},
        {"tone 2000 silence tone 2000 silence >400ms tone 1760 100ms tone 880 333ms silence end", true},
        {"tone 1760 tone 880 end", false},               // silence follows
        {"dtmf 5 80ms", true},
        {"dtmf 6", false},
        {"sound <1s", false},
        {"sound >1s", true},
        {"... tone 880 silence end", true},
        {"sound silence 480..520ms tone 880", true},
        {"sound silence 0.2..0.45s tone 880", false},
        {"sound 1.9..2s silence", true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> words;
        std::string w;
        for (const char *p = c.pattern;; ++p) {
            if (*p == ' ' || !*p) {
                if (!w.empty()) words.push_back(w);
                w.clear();
                if (!*p) break;
            } else {
                w += *p;
            }
        }
        std::string why = linesim::MatchHeard(segs, words);
        EXPECT_EQ(why.empty(), c.match) << c.pattern << ": " << why;
        if (!c.match) {
            EXPECT_EQ(why.substr(0, 7), "heard: ") << c.pattern;
        }
    }
    EXPECT_NE(linesim::MatchHeard(segs, {"tone"}), "");
    EXPECT_NE(linesim::MatchHeard(segs, {"whistle"}).find("unknown item"), std::string::npos);
    EXPECT_NE(linesim::MatchHeard(segs, {}), "");
}

// Tones made by sox (another generator than ours).
TEST(LineSimHeard, SoxTones) {
#ifdef _WIN32
    GTEST_SKIP() << "sox runs on the host";
#else
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    const char *file = "heard_sox.wav";
    std::string cmd = std::string("sox -n -r 8000 -b 16 -c 1 ") + file +
                      " synth 0.333 sine 880 vol 0.25 pad 0.5 0 : synth 0.666 sine 2000 vol 0.25 pad 0.333 0.4";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<int16_t> x;
    std::string error;
    ASSERT_TRUE(linesim::ReadWavFile(file, &x, &error)) << error;
    std::vector<HeardSegment> segs = linesim::AnalyzeHeard(x);
    std::string all = Describe(segs);
    ASSERT_EQ(segs.size(), 5u) << all;
    EXPECT_EQ(segs[1].kind, HeardSegment::Tone) << all;
    EXPECT_NEAR(segs[1].frequency, 880, 1) << all;
    EXPECT_NEAR(static_cast<double>(segs[1].start), 4000, 2) << all;
    EXPECT_NEAR(static_cast<double>(segs[1].end - segs[1].start), 2664, 3) << all;
    EXPECT_NEAR(segs[1].level, 0.25 * 32767, 0.25 * 32767 * 0.02) << all;
    EXPECT_EQ(segs[3].kind, HeardSegment::Tone) << all;
    EXPECT_NEAR(segs[3].frequency, 2000, 1) << all;
    EXPECT_NEAR(static_cast<double>(segs[3].end - segs[3].start), 5328, 3) << all;
    EXPECT_NEAR(static_cast<double>(segs[3].start - segs[1].end), 2664, 3) << all;
    std::remove(file);
#endif
}

// ---- on a call ------------------------------------------------------------------------

// Drops what the controller sent (answering the far end's data).
void Drain(CapiPeer &p) {
    for (;;) {
        linesim::CapiMessage m = p.Get();
        if (m.bytes.empty()) return;
        if (CmdOf(m) == 0x8682) p.RespondData(m);
    }
}

// Sends samples as the system does: blocks of 400 bytes, each put when the
// line has carried the one before.
void Speak(linesim::Core &core, CapiPeer &p, const std::vector<int16_t> &samples, linesim::Law law, uint16_t *handle) {
    for (size_t at = 0; at < samples.size(); at += 400) {
        size_t n = std::min<size_t>(400, samples.size() - at);
        std::vector<uint8_t> block;
        for (size_t i = 0; i < n; ++i) block.push_back(linesim::LineFromSample(samples[at + i], law));
        char head[128];
        std::snprintf(head, sizeof head, "16 00 01 00 86 80 %02X 00  01 01 01 00  00 00 00 00  %02X %02X  %02X 00  00 00",
                      *handle & 0xFF, static_cast<unsigned>(n & 0xFF), static_cast<unsigned>(n >> 8), *handle & 0xFF);
        ASSERT_EQ(p.Put(head, block), 0);
        *handle = static_cast<uint16_t>(*handle % 200 + 1);
        Cmd(core, "advance " + std::to_string(n / 8) + "ms");
        Drain(p);
    }
}

TEST(LineSimHeard, HeardOnACall) {
    for (const char *law : {"alaw", "ulaw"}) {
        SCOPED_TRACE(law);
        linesim::Law l = std::string(law) == "ulaw" ? linesim::Law::Ulaw : linesim::Law::Alaw;
        linesim::Core core;
        Cmd(core, "time manual");
        Cmd(core, std::string("line law ") + law);
        CapiPeer p(core);
        p.Register();
        ConnectIncoming(core, p, "call in from 030 to 5551 tone 1000 0.3");
        uint16_t handle = 1;
        Cmd(core, "advance 0.2");
        Drain(p);
        Signal announcement;
        announcement.Speech(950, 9000);
        Speak(core, p, announcement.s, l, &handle);
        Drain(p);
        Cmd(core, "advance 0.5");  // nothing sent: the line is silent
        Drain(p);
        Signal beep;
        beep.Tone(880, 0, 333, 8192);
        Speak(core, p, beep.s, l, &handle);
        Drain(p);
        Cmd(core, "advance 1");
        Drain(p);
        std::string show = Cmd(core, "show heard 1");
        Cmd(core, "expect call 1 heard start silence 200ms sound 950ms silence 500ms tone 880 333ms level 8192 silence");
        EXPECT_EQ(core.Command("expect call 1 heard sound silence 500ms tone 880 silence end").substr(0, 2), "OK")
            << show;  // the call is live: the silence after the beep grows
        std::string err = core.Command("expect call 1 heard tone 2000");
        EXPECT_EQ(err.substr(0, 10), "ERR heard:") << err;
        EXPECT_NE(err.find("tone 880 0.333s level"), std::string::npos) << err;
        // The far end's tone went out in the same law: the test decodes it itself.
        Cmd(core, "hangup");
        Drain(p);
        Cmd(core, "save recorded 1 heard_call.wav wav");
        std::ifstream f("heard_call.wav", std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_GT(file.size(), 44u);
        EXPECT_EQ(file[20], l == linesim::Law::Ulaw ? 7 : 6);  // WAV format: mu-law 7, A-law 6
        std::vector<int16_t> back;
        std::string error;
        ASSERT_TRUE(linesim::ParseWav(file, &back, &error)) << error;
        std::vector<HeardSegment> segs = linesim::AnalyzeHeard(back);
        bool beepFound = false;
        for (const HeardSegment &s : segs)
            if (s.kind == HeardSegment::Tone && std::fabs(s.frequency - 880) < 2 && std::fabs(s.level - 8192) < 160)
                beepFound = true;
        EXPECT_TRUE(beepFound) << Describe(segs);
    }
    linesim::Core core;
    EXPECT_EQ(core.Command("line law slaw").substr(0, 3), "ERR");
    EXPECT_EQ(core.Command("show heard 9").substr(0, 3), "ERR");
}

// What `save heard` wrote: its samples.
std::vector<int16_t> SavedHeard(linesim::Core &core, int call, const std::string &file) {
    Cmd(core, "save heard " + std::to_string(call) + " " + file);
    std::vector<int16_t> x;
    std::string error;
    EXPECT_TRUE(linesim::ReadWavFile(file, &x, &error)) << error;
    std::remove(file.c_str());
    return x;
}

// The answer of `show heard` without its "OK" line.
std::string HeardLines(linesim::Core &core, int call) {
    std::string r = Cmd(core, "show heard " + std::to_string(call));
    size_t nl = r.find('\n');
    return nl == std::string::npos ? "" : r.substr(nl + 1) + "\n";
}

uint64_t Counter(linesim::Core &core, const std::string &key) {
    return std::stoull(Field(Cmd(core, "show call 1"), key));
}

// A 40-second call polled every 0.2 s, as a script polls it while the
// program talks: the line analyses what it carried as it goes, so the polls
// together cost about one analysis of the call (each query adds at most the
// partial frame at its end and the blocks still queued), not one analysis of
// the whole call per query. What the polls show is what an analysis of the
// whole heard audio gives, also after blocks that were queued when the call
// was cleared never reached the line; `save heard` keeps the gaps in place
// where `save recorded ... pcm` drops them.
TEST(LineSimHeard, PollingALongCallCostsTheLineOneAnalysis) {
    linesim::Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register();
    ConnectIncoming(core, p, "call in from 030 to 5551 voice");
    uint16_t handle = 1;
    int polls = 0;
    auto poll = [&] {
        HeardLines(core, 1);
        EXPECT_EQ(core.Command("expect call 1 heard sound").substr(0, 2), "OK");
        ++polls;
    };
    auto put = [&](const std::vector<int16_t> &samples, size_t at, size_t n) {
        std::vector<uint8_t> block;
        for (size_t i = 0; i < n; ++i) block.push_back(linesim::LineFromSample(samples[at + i], linesim::Law::Alaw));
        char head[128];
        std::snprintf(head, sizeof head, "16 00 01 00 86 80 %02X 00  01 01 01 00  00 00 00 00  %02X %02X  %02X 00  00 00",
                      handle & 0xFF, static_cast<unsigned>(n & 0xFF), static_cast<unsigned>(n >> 8), handle & 0xFF);
        ASSERT_EQ(p.Put(head, block), 0);
        handle = static_cast<uint16_t>(handle % 200 + 1);
    };
    // Ten rounds of 4 s: speech, a beep, and a second in which the program
    // sends nothing (a gap on the line).
    Signal talk;
    talk.Speech(2400, 9000);
    talk.Silence(267);
    talk.Tone(880, 0, 333, 8192);
    const size_t kBlock = 400;  // 50 ms
    for (int round = 0; round < 10; ++round) {
        for (size_t at = 0; at < talk.s.size(); at += kBlock) {
            put(talk.s, at, std::min(kBlock, talk.s.size() - at));
            Cmd(core, "advance 50ms");
            Drain(p);
            if ((at / kBlock) % 4 == 3) poll();
        }
        for (int i = 0; i < 5; ++i) {
            Cmd(core, "advance 200ms");
            Drain(p);
            poll();
        }
    }
    std::string live = HeardLines(core, 1);
    const uint64_t samples = 40 * 8000;
    // Each 10-ms frame once, and one partial frame per query at most.
    EXPECT_GE(Counter(core, "heardframes"), samples / 80);
    EXPECT_LE(Counter(core, "heardframes"), samples / 80 + 2 * static_cast<uint64_t>(polls) + 2);
    EXPECT_EQ(Counter(core, "lostblocks"), 0u);
    EXPECT_EQ(Counter(core, "voiceblocks"), samples / 160);
    // Incremental and whole agree, on the live call and gaps included.
    std::vector<int16_t> heard = SavedHeard(core, 1, "heard_long.wav");
    ASSERT_EQ(heard.size(), samples);
    EXPECT_EQ(live, Describe(linesim::AnalyzeHeard(heard)));
    // Every round in its place: its audio, then its second of silence.
    std::vector<int16_t> line = talk.Line(linesim::Law::Alaw);
    const size_t round = line.size() + 8000;
    for (size_t r = 0; r < 10; ++r) {
        SCOPED_TRACE(r);
        EXPECT_TRUE(std::equal(line.begin(), line.end(), heard.begin() + static_cast<long>(r * round)));
        EXPECT_TRUE(std::all_of(heard.begin() + static_cast<long>(r * round + line.size()),
                                heard.begin() + static_cast<long>((r + 1) * round), [](int16_t v) { return v == 0; }));
    }
    std::string forty =
        core.Command("expect call 1 heard start sound 2.4s silence 267ms tone 880 333ms silence 1s sound 2.4s");
    EXPECT_EQ(forty.substr(0, 2), "OK") << forty << "\n" << live;
    std::string pcm = Cmd(core, "save recorded 1 heard_long_pcm.wav pcm");
    std::remove("heard_long_pcm.wav");
    EXPECT_EQ(pcm, "OK " + std::to_string(44 + 2 * 10 * talk.s.size()));  // no gaps

    // Three blocks of a tone queued at once: heard on the live call as what
    // the line will carry; the call cleared at once leaves them unheard, and
    // the analysis the polls kept has not taken them in.
    Signal tone;
    tone.Tone(1000, 0, 150, 8192);
    for (size_t at = 0; at < tone.s.size(); at += kBlock) put(tone.s, at, kBlock);
    EXPECT_EQ(core.Command("expect call 1 heard tone 1000 150ms end").substr(0, 2), "OK") << HeardLines(core, 1);
    Cmd(core, "hangup");
    Drain(p);
    std::string ended = HeardLines(core, 1);
    EXPECT_EQ(ended.find("tone 1000"), std::string::npos) << ended;
    std::vector<int16_t> after = SavedHeard(core, 1, "heard_long_end.wav");
    EXPECT_EQ(after.size(), samples);
    EXPECT_EQ(ended, Describe(linesim::AnalyzeHeard(after)));
    EXPECT_EQ(core.Command("save heard 7 x.wav").substr(0, 3), "ERR");
    EXPECT_EQ(core.Command("save heard 1").substr(0, 3), "ERR");
}

// The far end's audio on a mu-law line: the test's own expansion of the
// line bytes finds the tone at its level (an A-law reading would not).
TEST(LineSimHeard, FarEndSpeaksMulaw) {
    linesim::Core core;
    Cmd(core, "time manual");
    Cmd(core, "line law ulaw");
    CapiPeer p(core);
    p.Register();
    ConnectIncoming(core, p, "call in from 030 to 5551 tone 1000 0.5");
    Cmd(core, "advance 0.4");
    std::vector<double> x;
    for (;;) {
        linesim::CapiMessage m = p.Get();
        if (m.bytes.empty()) break;
        if (CmdOf(m) != 0x8682) continue;
        for (uint8_t b : m.data) {
            // Reverse the bits, invert, expand (G.711 mu-law).
            uint8_t code = 0;
            for (int i = 0; i < 8; ++i)
                if (b & (1 << i)) code = static_cast<uint8_t>(code | (0x80 >> i));
            code = static_cast<uint8_t>(~code);
            int t = (((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4);
            x.push_back((code & 0x80) ? 0x84 - t : t - 0x84);
        }
        p.RespondData(m);
    }
    ASSERT_GE(x.size(), 3000u);
    double peak = 0;
    for (size_t i = 800; i < 3000; ++i) peak = std::max(peak, std::fabs(x[i]));
    EXPECT_NEAR(peak, 8000, 8000 * 0.04);
}

}  // namespace
