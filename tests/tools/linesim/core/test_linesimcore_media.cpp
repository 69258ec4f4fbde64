// What travels on the simulated B channel: A-law in the line's bit order,
// DTMF tones, played and recorded WAV files. The test decodes with its own
// G.711 expansion and finds tones with its own Goertzel filter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capipeer.h"
#include "linesimcore.h"
#include "media.h"

namespace {

using linesim::CapiMessage;
using linesim::Core;

uint8_t Flip(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r = static_cast<uint8_t>(r | (0x80 >> i));
    return r;
}

// G.711 A-law expansion, from the segment end points of the standard.
int AlawToLinear(uint8_t code) {
    static const int segmentBase[8] = {0, 256, 512, 1024, 2048, 4096, 8192, 16384};
    uint8_t a = code ^ 0x55;
    int segment = (a >> 4) & 7;
    int step = segment == 0 ? 16 : (8 << segment);
    int quantum = a & 15;
    int value = (segment == 0 ? 0 : segmentBase[segment]) + quantum * step + step / 2;
    return (a & 0x80) ? value : -value;
}

std::vector<double> LineToSamples(const std::vector<uint8_t> &line) {
    std::vector<double> out;
    for (uint8_t b : line) out.push_back(AlawToLinear(Flip(b)));
    return out;
}

double Goertzel(const std::vector<double> &x, size_t from, size_t n, double f) {
    const double pi = 3.14159265358979323846;
    double coeff = 2 * std::cos(2 * pi * f / 8000.0);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double s = x[from + i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// Keypad digits found in 20-ms frames: a row and a column tone each clearly
// present, the other rows and columns not.
std::string FindDigits(const std::vector<double> &x) {
    const double rows[4] = {697, 770, 852, 941};
    const double cols[4] = {1209, 1336, 1477, 1633};
    const char keys[4][5] = {"123A", "456B", "789C", "*0#D"};
    const size_t n = 160;
    std::string found;
    char last = 0;
    for (size_t at = 0; at + n <= x.size(); at += n) {
        double energy = 0;
        for (size_t i = 0; i < n; ++i) energy += x[at + i] * x[at + i];
        char digit = 0;
        if (energy > n * 1e5) {
            double pr[4], pc[4];
            for (int k = 0; k < 4; ++k) {
                pr[k] = Goertzel(x, at, n, rows[k]) / (energy * n);
                pc[k] = Goertzel(x, at, n, cols[k]) / (energy * n);
            }
            int r = 0, c = 0;
            for (int k = 1; k < 4; ++k) {
                if (pr[k] > pr[r]) r = k;
                if (pc[k] > pc[c]) c = k;
            }
            bool clean = pr[r] > 0.12 && pc[c] > 0.12;
            for (int k = 0; k < 4; ++k) {
                if (k != r && pr[k] > pr[r] / 10) clean = false;
                if (k != c && pc[k] > pc[c] / 10) clean = false;
            }
            if (clean) digit = keys[r][c];
        }
        if (digit && digit != last) found += digit;
        last = digit;
    }
    return found;
}

// Everything the far end sends in the given time, answering each block.
std::vector<uint8_t> Listen(Core &core, CapiPeer &p, const char *seconds) {
    Cmd(core, std::string("advance ") + seconds);
    std::vector<uint8_t> line;
    for (;;) {
        CapiMessage m = p.Get();
        if (m.bytes.empty()) break;
        if (CmdOf(m) != 0x8682) continue;
        EXPECT_EQ(m.bytes.size(), 22u);
        EXPECT_EQ(m.bytes[16] | (m.bytes[17] << 8), static_cast<int>(m.data.size()));
        line.insert(line.end(), m.data.begin(), m.data.end());
        p.RespondData(m);
    }
    return line;
}

TEST(LineSimMedia, AlawCodeWords) {
    struct Case {
        int16_t sample;
        uint8_t code;
    } cases[] = {{0, 0xD5}, {-1, 0x55}, {32767, 0xAA}, {-32768, 0x2A}, {1000, 0xFA}, {-1000, 0x7A}, {100, 0xD3}};
    for (const Case &c : cases) {
        EXPECT_EQ(linesim::AlawEncode(c.sample), c.code) << c.sample;
        EXPECT_EQ(linesim::LineFromSample(c.sample), Flip(c.code)) << c.sample;
        EXPECT_EQ(linesim::AlawDecode(c.code), AlawToLinear(c.code)) << c.sample;
    }
    for (int code = 0; code < 256; ++code) {
        uint8_t b = static_cast<uint8_t>(code);
        EXPECT_EQ(linesim::AlawDecode(b), AlawToLinear(b)) << code;
        EXPECT_EQ(linesim::AlawEncode(linesim::AlawDecode(b)), b) << code;
        EXPECT_EQ(linesim::ReverseBits(b), Flip(b));
    }
}

TEST(LineSimMedia, DtmfDigitsDecodable) {
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register();
    ConnectIncoming(core, p, "call in from 030 to 5551 silence 0.2 digits 1937 digits *0#D after 1.5");
    std::vector<double> x = LineToSamples(Listen(core, p, "3"));
    ASSERT_GE(x.size(), 8000u * 29 / 10);
    EXPECT_EQ(FindDigits(x), "1937*0#D");
    // Nothing but silence around the tones.
    std::vector<double> head(x.begin(), x.begin() + 1600);
    EXPECT_EQ(FindDigits(head), "");
}

TEST(LineSimMedia, DigitsSentDuringTheCall) {
    Core core;
    Cmd(core, "time manual");
    Cmd(core, "dtmf tone 60 pause 60");
    CapiPeer p(core);
    p.Register();
    ConnectIncoming(core, p, "call in from 030 to 5551");
    EXPECT_EQ(FindDigits(LineToSamples(Listen(core, p, "0.5"))), "");
    Cmd(core, "digits 55");
    EXPECT_EQ(FindDigits(LineToSamples(Listen(core, p, "0.5"))), "55");
}

std::vector<uint8_t> PcmWav(int rate, int channels, const std::vector<int16_t> &frames) {
    auto u32 = [](std::vector<uint8_t> &b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [](std::vector<uint8_t> &b, uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    size_t data = frames.size() * 2 * channels;
    u32(b, static_cast<uint32_t>(36 + 12 + data));
    for (char c : std::string("WAVE")) b.push_back(static_cast<uint8_t>(c));
    // A chunk the reader must skip.
    for (char c : std::string("LIST")) b.push_back(static_cast<uint8_t>(c));
    u32(b, 4);
    for (char c : std::string("INFO")) b.push_back(static_cast<uint8_t>(c));
    for (char c : std::string("fmt ")) b.push_back(static_cast<uint8_t>(c));
    u32(b, 16);
    u16(b, 1);
    u16(b, static_cast<uint16_t>(channels));
    u32(b, static_cast<uint32_t>(rate));
    u32(b, static_cast<uint32_t>(rate * 2 * channels));
    u16(b, static_cast<uint16_t>(2 * channels));
    u16(b, 16);
    for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
    u32(b, static_cast<uint32_t>(data));
    for (int16_t s : frames)
        for (int c = 0; c < channels; ++c) u16(b, static_cast<uint16_t>(s));
    return b;
}

// "play FILE after heard S": the far end begins the file with its first
// block after the line has carried S of the system's audio, so that the
// confirmation of the system's last block reaches the system before it.
// "show call" says how many bytes had gone to the system when that
// confirmation went out (cueconf) and where the file begins in them (cueat):
// the same place, unless blocks were still waiting for the system's window
// then (the system has answered none of them here), which come in between.
TEST(LineSimMedia, FarEndAnswersWhatItHeard) {
    {
        std::vector<uint8_t> wav = PcmWav(8000, 1, std::vector<int16_t>(400, 8000));
        std::ofstream f("answer.wav", std::ios::binary);
        f.write(reinterpret_cast<const char *>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    for (bool windowFull : {false, true}) {
        SCOPED_TRACE(windowFull ? "window full" : "window open");
        Core core;
        Cmd(core, "time manual");
        CapiPeer p(core);
        p.Register();
        ConnectIncoming(core, p, "call in from 030 to 5551 play answer.wav after heard 100ms");
        std::vector<uint8_t> line;   // the bytes sent to the system, in order
        std::vector<linesim::CapiMessage> waiting;
        long beforeConf = -1;        // of them, those before the last block's confirmation
        auto take = [&] {
            for (;;) {
                linesim::CapiMessage m = p.Get();
                if (m.bytes.empty()) return;
                if (CmdOf(m) == 0x8681 && (m.bytes[12] | (m.bytes[13] << 8)) == 2) {
                    beforeConf = static_cast<long>(line.size());
                    for (const linesim::CapiMessage &w : waiting) p.RespondData(w);
                    waiting.clear();
                }
                if (CmdOf(m) != 0x8682) continue;
                line.insert(line.end(), m.data.begin(), m.data.end());
                if (windowFull && beforeConf < 0)
                    waiting.push_back(m);
                else
                    p.RespondData(m);
            }
        };
        Cmd(core, "advance 0.2");
        take();
        // The system's 100 ms: two blocks of silence, handles 1 and 2.
        std::vector<uint8_t> quiet(400, linesim::LineFromSample(0));
        for (int handle = 1; handle <= 2; ++handle) {
            char head[128];
            std::snprintf(head, sizeof head, "16 00 01 00 86 80 %02X 00  01 01 01 00  00 00 00 00  90 01  %02X 00  00 00",
                          handle, handle);
            ASSERT_EQ(p.Put(head, quiet), 0);
        }
        for (int step = 0; step < 40; ++step) {
            Cmd(core, "advance 10ms");
            take();
        }
        std::string show = Cmd(core, "show call 1");
        ASSERT_GE(beforeConf, 0) << show;
        long cueconf = std::atol(Field(show, "cueconf").c_str());
        long cueat = std::atol(Field(show, "cueat").c_str());
        EXPECT_EQ(cueconf, beforeConf) << show;
        std::vector<double> x = LineToSamples(line);
        long loud = -1;
        for (size_t i = 0; i < x.size() && loud < 0; ++i)
            if (std::fabs(x[i]) > 1000) loud = static_cast<long>(i);
        EXPECT_EQ(loud, cueat) << show;
        if (windowFull)
            EXPECT_GT(cueat, cueconf) << show;
        else
            EXPECT_EQ(cueat, cueconf) << show;
        // The file whole: 400 samples at its level.
        ASSERT_GE(x.size(), static_cast<size_t>(cueat) + 400);
        for (size_t i = static_cast<size_t>(cueat); i < static_cast<size_t>(cueat) + 400; ++i)
            ASSERT_NEAR(x[i], 8000, 300) << i;
    }
    Core core;
    EXPECT_EQ(core.Command("call in from 030 to 5551 play answer.wav after heard soon"),
              "ERR play FILE after heard SECONDS");
}

TEST(LineSimMedia, FarEndPlaysWavFile) {
    // Half a second of 1000 Hz at 16 kHz stereo: the simulator resamples to 8 kHz mono.
    std::vector<int16_t> tone;
    for (int i = 0; i < 8000; ++i) tone.push_back(static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 1000 * i / 16000.0)));
    std::vector<uint8_t> wav = PcmWav(16000, 2, tone);
    {
        std::ofstream f("hello.wav", std::ios::binary);
        f.write(reinterpret_cast<const char *>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register();
    ConnectIncoming(core, p, "call in from 030 to 5551 play hello.wav");
    std::vector<double> x = LineToSamples(Listen(core, p, "1"));
    ASSERT_GE(x.size(), 8000u);
    double at1000 = Goertzel(x, 800, 1600, 1000), at700 = Goertzel(x, 800, 1600, 700),
           at1300 = Goertzel(x, 800, 1600, 1300);
    EXPECT_GT(at1000, 100 * at700);
    EXPECT_GT(at1000, 100 * at1300);
    // After the file: silence.
    double late = 0;
    for (size_t i = 5000; i < 8000; ++i) late = std::max(late, std::fabs(x[i]));
    EXPECT_LE(late, 8.0);
}

TEST(LineSimMedia, MalformedWavRefused) {
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'X'},
        // A format chunk claiming more bytes than the file has.
        {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0xFF, 0xFF, 0xFF, 0x7F, 1, 0},
        // A format chunk of 4 bytes.
        {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 4, 0, 0, 0, 1, 0, 1, 0},
    };
    for (const auto &file : bad) {
        std::vector<int16_t> samples;
        std::string error;
        EXPECT_FALSE(linesim::ParseWav(file, &samples, &error));
        EXPECT_FALSE(error.empty());
    }
    // 24-bit PCM is not read.
    std::vector<uint8_t> wav = PcmWav(8000, 1, std::vector<int16_t>(10, 0));
    wav[46] = 24;  // bits per sample of the format chunk
    std::vector<int16_t> samples;
    std::string error;
    EXPECT_FALSE(linesim::ParseWav(wav, &samples, &error));
}

// 8-bit PCM below the midpoint gives negative samples (the sanitizers of the
// host build watch the arithmetic).
TEST(LineSimMedia, EightBitPcmSamples) {
    std::vector<uint8_t> wav = PcmWav(8000, 1, {});
    const uint8_t pcm8[] = {0, 64, 128, 255};
    wav[44] = 1;  // block align
    wav[46] = 8;  // bits per sample
    wav[52] = sizeof(pcm8);  // data chunk size
    wav.insert(wav.end(), pcm8, pcm8 + sizeof(pcm8));
    wav[4] = static_cast<uint8_t>(wav.size() - 8);
    std::vector<int16_t> samples;
    std::string error;
    ASSERT_TRUE(linesim::ParseWav(wav, &samples, &error)) << error;
    EXPECT_EQ(samples, (std::vector<int16_t>{-32768, -16384, 0, 32512}));
}

// The page count walks the page headers; one cut short by the end of the
// bytes is no page.
TEST(LineSimMedia, SffPagesCounted) {
    std::vector<uint8_t> doc = {'S', 'f', 'f', 'f', 1, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> page = {254, 16, 1, 0, 0, 0, 0xC0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> two = doc;
    two.insert(two.end(), page.begin(), page.end());
    two.insert(two.end(), {1, 0x35, 253});
    two.insert(two.end(), page.begin(), page.end());
    std::vector<uint8_t> ended = two;
    ended.insert(ended.end(), {254, 0});
    EXPECT_EQ(linesim::CountSffPages(ended), 2);
    EXPECT_EQ(linesim::CountSffPages(two), 2);
    EXPECT_EQ(linesim::SffFirstPageResolution(two), 1);
    std::vector<uint8_t> cut(two.begin(), two.end() - 1);
    EXPECT_EQ(linesim::CountSffPages(cut), 1);
    std::vector<uint8_t> bare(doc);
    bare.insert(bare.end(), {254, 16});
    EXPECT_EQ(linesim::CountSffPages(bare), 0);
    EXPECT_EQ(linesim::SffFirstPageResolution(bare), -1);
    EXPECT_EQ(linesim::CountSffPages(std::vector<uint8_t>(doc.begin(), doc.begin() + 19)), -1);
}

TEST(LineSimMedia, SystemSpeechRecordedToWav) {
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register();
    ConnectIncoming(core, p, "call in from 030 to 5551 record recorded.wav hangup after 1");
    std::vector<uint8_t> speech(300);
    for (size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(p.Put("16 00 01 00 86 80 05 00  01 01 01 00  00 00 00 00  2C 01  01 00  00 00", speech), 0);
    Listen(core, p, "1");
    std::ifstream f("recorded.wav", std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 44u + 300u);
    // RIFF, WAVE, format 6 (A-law), mono, 8000 Hz, 8000 bytes/s, block 1, 8 bits, data 300.
    std::vector<uint8_t> head(file.begin(), file.begin() + 44);
    EXPECT_EQ(ToHex(head), ToHex(HexBytes("52 49 46 46 50 01 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 06 00 01 00"
                                          "40 1F 00 00 40 1F 00 00 01 00 08 00 64 61 74 61 2C 01 00 00")));
    for (size_t i = 0; i < speech.size(); ++i) ASSERT_EQ(file[44 + i], Flip(speech[i])) << i;
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "state"), "clearing");
}

// The voice clock in real time: each block is due 20 ms after the previous
// one's due time, so over 10 s the far end produces 500 blocks of 160 bytes,
// however late the simulator's timer thread wakes. The two readings are
// taken by commands, which run whatever fell due first; the count is checked
// against the real time between them, bracketed by the test's own clock.
TEST(LineSimMedia, VoiceClockKeepsRealTime) {
    Core core;
    CapiPeer p(core);
    p.Register(7, 512);
    ConnectIncoming(core, p, "call in from 030 to 5551 voice");
    // The system answers every block at once, as a voice application does.
    std::atomic<bool> stop{false};
    std::atomic<long> received{0};
    std::thread drain([&] {
        while (!stop) {
            if (!core.WaitForSignal(p.appl, 100)) continue;
            CapiMessage m;
            while (core.GetMessage(p.appl, &m) == 0) {
                if (CmdOf(m) == 0x8682) {
                    p.RespondData(m);
                    ++received;
                }
            }
        }
    });
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 1000.0; };
    auto blocks = [&] { return std::stol(Field(Cmd(core, "show call 1"), "voiceblocks")); };
    auto a0 = Clock::now();
    long first = blocks();
    auto a1 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    auto b0 = Clock::now();
    long last = blocks();
    auto b1 = Clock::now();
    stop = true;
    drain.join();
    // Due points in (first reading, last reading]; the simulator's clock has
    // whole milliseconds.
    double shortest = ms(b0 - a1) - 1, longest = ms(b1 - a0) + 1;
    long produced = last - first;
    EXPECT_GE(produced, static_cast<long>(std::floor(shortest / 20))) << "in " << shortest << " to " << longest << " ms";
    EXPECT_LE(produced, static_cast<long>(std::ceil(longest / 20))) << "in " << shortest << " to " << longest << " ms";
    if (longest - shortest < 20) {
        EXPECT_NEAR(produced, 500, 1);
    }
    // They all reached the application.
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "lostblocks"), "0");
    EXPECT_GE(received.load(), produced);
}

}  // namespace
