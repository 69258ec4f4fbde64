// Sound objects: G.711 coding, conversions through BASE, resampling, level
// operations and WAV files (including damaged and hostile ones).
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"
#include "merrow/media/sounds.h"

namespace {

typedef std::vector<unsigned char> Bytes;

std::string Str(const STRING &s) { return s.Buffer ? std::string(s.Buffer) : std::string("<no buffer>"); }

Bytes DataOf(const BASESOUND &s) {
    if (!s.Data.Buffer)
        return Bytes();
    return Bytes((const unsigned char *)s.Data.Buffer, (const unsigned char *)s.Data.Buffer + s.Data.StrLen);
}

Bytes Samples16(const std::vector<int> &v) {
    Bytes b;
    for (int s : v) {
        b.push_back((unsigned char)(s & 0xFF));
        b.push_back((unsigned char)((s >> 8) & 0xFF));
    }
    return b;
}

std::vector<int> SamplesOf(const BASESOUND &s) {
    std::vector<int> v;
    Bytes b = DataOf(s);
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        v.push_back((short)(unsigned short)(b[i] | (b[i + 1] << 8)));
    return v;
}

std::unique_ptr<BASESOUND> Base(const std::vector<int> &samples, const char *format = "SOUND BASE:8000") {
    Bytes b = Samples16(samples);
    return std::unique_ptr<BASESOUND>(new BASESOUND(b.data(), (int)b.size(), format, 4096));
}

std::unique_ptr<BASESOUND> Make(const char *format) {
    return std::unique_ptr<BASESOUND>(CreateSound(format));
}

// ---- G.711 -------------------------------------------------------------------------

TEST(G711, MuLawVectors) {
    struct { int sample; unsigned char code; } enc[] = {
        {0, 0xFF}, {32767, 0x80}, {32635, 0x80}, {-32768, 0x00}, {-1, 0x7F}, {132 * 2 - 132, 0xEF},
    };
    for (auto &c : enc)
        EXPECT_EQ(MuLawEncode((short)c.sample), c.code) << c.sample;
    struct { unsigned char code; int sample; } dec[] = {
        {0xFF, 0}, {0x80, 32124}, {0x00, -32124}, {0x7F, 0}, {0xFE, 8}, {0x7E, -8},
    };
    for (auto &c : dec)
        EXPECT_EQ(MuLawDecode(c.code), c.sample) << (int)c.code;
}

TEST(G711, ALawVectors) {
    // Silence is mu-law 0xFF, A-law 0xD5 (stored reversed as 0xAB).
    EXPECT_EQ(MuLawToALaw(0xFF), 0xD5);
    EXPECT_EQ(ALawEncode(0), 0xD5);
    EXPECT_EQ(BitReverse(0xD5), 0xAB);
    EXPECT_EQ(ALawDecode(0xD5), 8);
    EXPECT_EQ(ALawDecode(0x55), -8);
    // Full scale keeps its polarity and size: bit 7 set, largest magnitude.
    EXPECT_EQ(ALawEncode(32767), 0xAA);
    EXPECT_EQ(ALawEncode(-32768), 0x2A);
    EXPECT_GT(ALawDecode(ALawEncode(32767)), 30000);
    EXPECT_LT(ALawDecode(ALawEncode(-32768)), -30000);
}

TEST(G711, BitReverseTable) {
    struct { unsigned char in, out; } cases[] = {{0x00, 0x00}, {0xFF, 0xFF}, {0x01, 0x80}, {0x80, 0x01},
                                                 {0xD5, 0xAB}, {0x55, 0xAA}, {0x0F, 0xF0}, {0x12, 0x48}};
    for (auto &c : cases)
        EXPECT_EQ(BitReverse(c.in), c.out) << (int)c.in;
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(BitReverse(BitReverse((unsigned char)i)), i);
}

// Magnitude index 0..127 of a code word (larger is louder) and its sign.
int MuIndex(unsigned char c) { return (c ^ 0xFF) & 0x7F; }
int AIndex(unsigned char c) { return (c ^ 0x55) & 0x7F; }

TEST(G711, MuLawAllInputs) {
    int previous = -1;
    for (int s = -32768; s <= 32767; s++) {
        unsigned char c = MuLawEncode((short)s);
        int d = MuLawDecode(c);
        int clipped = s > 32635 ? 32635 : s < -32635 ? -32635 : s;
        // The reconstruction lies within half a step of the input: the step
        // is 8 << segment on this scale.
        int seg = ((c ^ 0xFF) >> 4) & 7;
        EXPECT_LE(abs(d - clipped), (4 << seg) + 1) << s;
        // Sign: code bit 7 clear for negative samples.
        if (s < 0)
            ASSERT_EQ(c & 0x80, 0) << s;
        else
            ASSERT_EQ(c & 0x80, 0x80) << s;
        // Monotonic: the signed magnitude index never falls.
        int signedindex = (c & 0x80) ? 128 + MuIndex(c) : 127 - MuIndex(c);
        ASSERT_GE(signedindex, previous) << s;
        previous = signedindex;
    }
}

// The reference coder step by step: sign, clip to 32635, bias 132, segment by
// the highest set bit among bits 7 to 13, four bits of step, all inverted.
unsigned char ReferenceMuLaw(int s) {
    int sign = s < 0 ? 0x80 : 0;
    int mag = s < 0 ? -s : s;
    if (mag > 32635)
        mag = 32635;
    mag += 132;
    int seg = 7;
    if (mag < 16384) {
        seg = 0;
        while (seg < 7 && mag >= (256 << seg))
            seg++;
    }
    int mant = (mag >> (seg + 3)) & 15;
    return (unsigned char)(~(sign | (seg << 4) | mant));
}

// The expansion rule: ((step * 8 + 132) << segment) - 132, signed by bit 7
// of the inverted word.
int ReferenceMuExpand(unsigned char code) {
    int inv = (~code) & 0xFF;
    int mag = ((((inv & 15) * 8) + 132) << ((inv >> 4) & 7)) - 132;
    return (inv & 0x80) ? -mag : mag;
}

TEST(G711, CodersMatchTheReferenceOnEveryInput) {
    int mismatches = 0;
    std::vector<unsigned char> reversed(256);
    for (int b = 0; b < 256; b++) {
        int r = 0;
        for (int k = 0; k < 8; k++)
            if (b & (1 << k))
                r |= 0x80 >> k;
        reversed[(size_t)b] = (unsigned char)r;
    }
    // Every sample, one by one and as whole sounds of every sample.
    std::vector<int> all;
    for (int s = -32768; s <= 32767; s++)
        all.push_back(s);
    auto base = Base(all);
    ALAWSOUND alaw("SOUND ALAW:8000", 4096);
    ULAWSOUND ulaw("SOUND ULAW:8000", 4096);
    alaw.FromBase(*base);
    ulaw.FromBase(*base);
    Bytes a = DataOf(alaw), u = DataOf(ulaw);
    ASSERT_EQ(65536u, a.size());
    ASSERT_EQ(65536u, u.size());
    for (int s = -32768; s <= 32767; s++) {
        unsigned char ref = ReferenceMuLaw(s);
        size_t i = (size_t)(s + 32768);
        if (MuLawEncode((short)s) != ref || u[i] != reversed[ref])
            mismatches++;
        unsigned char aref = MuLawToALaw(ref);
        if (ALawEncode((short)s) != aref || a[i] != reversed[aref])
            mismatches++;
        if (mismatches == 1) {
            ADD_FAILURE() << "first mismatch at " << s;
            mismatches++;
        }
    }
    EXPECT_EQ(0, mismatches);
    // Every code word, one by one and as whole sounds.
    Bytes codes;
    for (int c = 0; c < 256; c++)
        codes.push_back((unsigned char)c);
    ALAWSOUND acodes(codes.data(), 256, "SOUND ALAW:8000", 4096);
    ULAWSOUND ucodes("SOUND ULAW:8000", 4096);
    ucodes.Data.AppendBytes(codes.data(), 256);
    std::unique_ptr<BASESOUND> adec(acodes.ToBase()), udec(ucodes.ToBase());
    std::vector<int> ad = SamplesOf(*adec), ud = SamplesOf(*udec);
    ASSERT_EQ(256u, ad.size());
    ASSERT_EQ(256u, ud.size());
    for (int c = 0; c < 256; c++) {
        unsigned char code = (unsigned char)c;
        EXPECT_EQ(ReferenceMuExpand(code), MuLawDecode(code)) << c;
        EXPECT_EQ(ReferenceMuExpand(ALawToMuLaw(code)), ALawDecode(code)) << c;
        EXPECT_EQ(reversed[(size_t)c], BitReverse(code)) << c;
        // Stored bytes are bit-reversed code words.
        EXPECT_EQ(ReferenceMuExpand(reversed[(size_t)c]), ud[(size_t)c]) << c;
        EXPECT_EQ(ReferenceMuExpand(ALawToMuLaw(reversed[(size_t)c])), ad[(size_t)c]) << c;
    }
}

TEST(G711, MuLawAllCodes) {
    for (int c = 0; c < 256; c++) {
        int d = MuLawDecode((unsigned char)c);
        // Every code reproduces itself, except the negative zero.
        if (c == 0x7F)
            EXPECT_EQ(MuLawEncode((short)d), 0xFF);
        else
            EXPECT_EQ(MuLawEncode((short)d), c) << c;
    }
}

TEST(G711, ALawAllInputs) {
    int previous = -1;
    for (int s = -32768; s <= 32767; s++) {
        unsigned char a = ALawEncode((short)s);
        ASSERT_EQ(a, MuLawToALaw(MuLawEncode((short)s)));
        int signedindex = (a & 0x80) ? 128 + AIndex(a) : 127 - AIndex(a);
        ASSERT_GE(signedindex, previous) << s;
        previous = signedindex;
        if (s > 0) {
            ASSERT_EQ(a & 0x80, 0x80) << s;
        }
    }
}

TEST(G711, ALawAllCodes) {
    for (int c = 0; c < 256; c++) {
        unsigned char a = (unsigned char)c;
        // A-law to mu-law and back lands on the code or its neighbour, with
        // the same sign.
        unsigned char back = MuLawToALaw(ALawToMuLaw(a));
        EXPECT_EQ(back & 0x80, a & 0x80) << c;
        EXPECT_LE(abs(AIndex(back) - AIndex(a)), 1) << c;
        EXPECT_EQ(ALawEncode(ALawDecode(a)), back) << c;
        EXPECT_EQ(ALawDecode(a), MuLawDecode(ALawToMuLaw(a)));
        // Polarity follows bit 7.
        if (c & 0x80)
            EXPECT_GT(ALawDecode(a), 0) << c;
        else
            EXPECT_LT(ALawDecode(a), 0) << c;
    }
    // Code pairs of the recommendation's conversion tables, including those
    // where it departs from the nearest value.
    struct { unsigned char a, u; } atou[] = {{0xD5, 0xFE}, {0x55, 0x7E}, {0x85, 0xAF}, {0xC8, 0xDD},
                                            {0x6B, 0x3F}, {0xAA, 0x80}, {0x2A, 0x00}};
    for (auto &c : atou)
        EXPECT_EQ(ALawToMuLaw(c.a), c.u) << (int)c.a;
    struct { unsigned char u, a; } utoa[] = {{0xFF, 0xD5}, {0x7F, 0x55}, {0xAF, 0x9A}, {0xDD, 0xC9},
                                            {0x3F, 0x6A}, {0x80, 0xAA}, {0x00, 0x2A}};
    for (auto &c : utoa)
        EXPECT_EQ(MuLawToALaw(c.u), c.a) << (int)c.u;
    // The laws map monotonically onto each other.
    for (int i = 1; i < 128; i++) {
        EXPECT_GE(AIndex(MuLawToALaw((unsigned char)(0xFF ^ i))), AIndex(MuLawToALaw((unsigned char)(0xFF ^ (i - 1)))));
        EXPECT_GE(MuIndex(ALawToMuLaw((unsigned char)((0x80 | i) ^ 0x55))),
                  MuIndex(ALawToMuLaw((unsigned char)((0x80 | (i - 1)) ^ 0x55))));
    }
}

// ---- the family -------------------------------------------------------------------

TEST(Sounds, CreateSoundKinds) {
    struct { const char *format; const char *type; } cases[] = {
        {"SOUND ALAW:8000", "alaw"}, {"sound alaw:8000", "alaw"}, {"SOUND ULAW:8000", "ulaw"},
        {"SOUND WAV16:11025", "wav16"}, {"SOUND Wav8:8000", "wav8"},
    };
    for (auto &c : cases) {
        auto s = Make(c.format);
        ASSERT_TRUE(s) << c.format;
        EXPECT_EQ(Str(s->GetTypeName()), c.type);
        EXPECT_EQ(Str(s->GetFormat()), c.format);
        EXPECT_EQ(s->Data.StrLen, 0);
    }
    AssertRecorder rec;
    auto b = Make("SOUND BASE:8000");
    ASSERT_TRUE(b);
    EXPECT_EQ(Str(b->GetTypeName()), "");
    EXPECT_EQ(rec.CountOf("FALSE"), 1u);
}

TEST(Sounds, CreateSoundReports) {
    AssertRecorder rec;
    EXPECT_EQ(CreateSound("SOUND MP3:8000"), nullptr);
    ASSERT_EQ(rec.CountOf("pReturnSound"), 1u);
    EXPECT_EQ(rec.Reports()[0].Info, "MP3");
    rec.Clear();
    auto s = Make("NOISE WAV16:8000");
    EXPECT_TRUE(s);
    EXPECT_EQ(rec.CountOf("STRING(format).Word(0)==\"SOUND\""), 1u);
}

TEST(Sounds, SampleRate) {
    struct { const char *format; int rate; } cases[] = {
        {"", 8000}, {"SOUND ALAW:8000", 8000}, {"SOUND WAV16:44100", 44100}, {"SOUND WAV16:11025", 11025},
    };
    for (auto &c : cases)
        EXPECT_EQ(WAV16SOUND(c.format, 96).GetSampleRate(), c.rate) << c.format;
}

TEST(Sounds, BaseConversionsKeepFormatAndBytes) {
    Bytes b = Samples16({1, -2, 300});
    WAV16SOUND w(b.data(), (int)b.size(), "SOUND WAV16:11025", 4096);
    std::unique_ptr<BASESOUND> base(w.ToBase());
    EXPECT_EQ(Str(base->Format), "SOUND BASE:11025");
    EXPECT_EQ(DataOf(*base), b);
    BASESOUND copy("SOUND BASE:1", 96);
    BASESOUND other(b.data(), (int)b.size(), "SOUND WAV16:22050", 96);
    copy.FromBase(other);
    EXPECT_EQ(Str(copy.Format), "SOUND WAV16:22050");
    EXPECT_EQ(DataOf(copy), b);
    std::unique_ptr<BASESOUND> again(copy.ToBase());
    EXPECT_EQ(Str(again->Format), "SOUND WAV16:22050");
}

// Each kind from BASE and back: stored bytes, format and the decoded samples.
TEST(Sounds, ConversionsThroughBase) {
    struct CASE {
        const char *format;
        std::vector<int> in;
        Bytes stored;
        std::vector<int> back;
    } cases[] = {
        {"SOUND WAV16:16000", {0, -1, 32767, -32768}, Samples16({0, -1, 32767, -32768}), {0, -1, 32767, -32768}},
        {"SOUND WAV8:16000", {0, -1, 32767, -32768, 255, -256}, {128, 128, 255, 0, 128, 127},
         {0, 0, 32512, -32768, 0, -256}},
        {"SOUND ULAW:16000", {0, 0, 32767}, {0xFF, 0xFF, 0x01}, {0, 0, 32124}},
        {"SOUND ALAW:16000", {0, 8, -8}, {0xAB, 0xAB, 0xAA}, {8, 8, -8}},
    };
    for (auto &c : cases) {
        auto base = Base(c.in, "SOUND BASE:16000");
        auto s = Make(c.format);
        ASSERT_TRUE(s);
        s->FromBase(*base);
        EXPECT_EQ(Str(s->Format), c.format);
        EXPECT_EQ(DataOf(*s), c.stored) << c.format;
        std::unique_ptr<BASESOUND> back(s->ToBase());
        EXPECT_EQ(Str(back->Format), "SOUND BASE:16000");
        EXPECT_EQ(SamplesOf(*back), c.back) << c.format;
    }
}

TEST(Sounds, KindToKindAndEmpty) {
    // ALAW to ULAW by way of BASE, and an empty sound of every kind.
    auto base = Base({0, 1000, -1000, 20000, -20000}, "SOUND BASE:8000");
    auto a = Make("SOUND ALAW:8000");
    a->FromBase(*base);
    std::unique_ptr<BASESOUND> mid(a->ToBase());
    auto u = Make("SOUND ULAW:8000");
    u->FromBase(*mid);
    std::unique_ptr<BASESOUND> out(u->ToBase());
    std::vector<int> expected = {8, 1000, -1000, 20000, -20000}, got = SamplesOf(*out);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], expected[i], expected[i] == 0 ? 8 : abs(expected[i]) / 16 + 8);

    const char *kinds[] = {"SOUND BASE:8000", "SOUND WAV16:8000", "SOUND WAV8:8000", "SOUND ALAW:8000",
                           "SOUND ULAW:8000"};
    for (const char *f : kinds) {
        auto empty = Make("SOUND BASE:8000");
        auto s = Make(f);
        s->FromBase(*empty);
        EXPECT_EQ(s->Data.StrLen, 0) << f;
        std::unique_ptr<BASESOUND> b(s->ToBase());
        EXPECT_EQ(b->Data.StrLen, 0) << f;
    }
}

TEST(Sounds, Resample) {
    struct { int from, to; std::vector<int> in, out; } cases[] = {
        {8000, 16000, {0, 100, 200, 400}, {0, 50, 100, 150, 200, 300}},
        {16000, 8000, {0, 100, 200, 400}, {0, 200}},
        // The last point needs a sample behind it: the same rate drops it.
        {8000, 8000, {5, -7, 9}, {5, -7}},
        {8000, 16000, {0, -101}, {0, -50}},
        {8000, 16000, {}, {}},
    };
    for (auto &c : cases) {
        STRING f;
        f.Printf("SOUND WAV16:%d", c.from);
        Bytes b = Samples16(c.in);
        WAV16SOUND w(b.data(), (int)b.size(), f.Buffer, 4096);
        w.Resample(c.to);
        EXPECT_EQ(SamplesOf(w), c.out) << c.from << " to " << c.to;
        STRING expect;
        expect.Printf("SOUND BASE:%d", c.to);
        EXPECT_EQ(Str(w.Format), Str(expect));
        EXPECT_EQ(Str(w.GetTypeName()), "wav16");
    }
}

TEST(Sounds, ResampleRefusedFor8BitKinds) {
    const char *kinds[] = {"SOUND WAV8:8000", "SOUND ALAW:8000", "SOUND ULAW:8000"};
    for (const char *f : kinds) {
        AssertRecorder rec;
        auto s = Make(f);
        s->Data.AppendBytes("abcd", 4);
        s->Resample(16000);
        EXPECT_EQ(rec.CountOf("FALSE"), 1u) << f;
        EXPECT_EQ(Str(s->Format), f);
        EXPECT_EQ(s->Data.StrLen, 4);
    }
}

// A result beyond the sounds' limit (the length and rate come from a file)
// is refused with a log line, without a report, and the sound stays as it
// was: two samples at 1 Hz would take 4 GB at 2 GHz, 4 samples at 1 Hz
// 64 MB and a little at 8 MHz.
TEST(Sounds, ResampleBeyondTheLimitIsRefusedQuietly) {
    for (int rate : {2000000000, 8400000}) {
        SCOPED_TRACE(rate);
        AssertRecorder rec;
        Bytes b = Samples16({1, 2, 3, 4});
        WAV16SOUND w(b.data(), (int)b.size(), "SOUND WAV16:1", 4096);
        w.Resample(rate);
        EXPECT_EQ(rec.Count(), 0u);
        EXPECT_EQ(Str(w.Format), "SOUND WAV16:1");
        EXPECT_EQ(DataOf(w), b);
    }
    // Just below the limit it is made.
    Bytes b = Samples16({1, 2, 3, 4});
    WAV16SOUND w(b.data(), (int)b.size(), "SOUND WAV16:1", 4096);
    w.Resample(4 * 1024 * 1024);
    EXPECT_EQ(Str(w.Format), "SOUND BASE:4194304");
    EXPECT_GT(w.Data.StrLen, 4);
}

TEST(Sounds, Normalize) {
    struct { int flag; std::vector<int> in, out; } cases[] = {
        {0, {7000, -3500, 1}, {28000, -14000, 4}},
        {1, {7000, -3500, 1}, {28000, -17500, 5}},
        {0, {30000, -29000, 100}, {28000, -28000, 100}},
        {0, {0, 0}, {0, 0}},
        {0, {-32768, 5}, {-28000, 5}},
    };
    for (auto &c : cases) {
        auto s = Base(c.in);
        s->Normalize(c.flag);
        EXPECT_EQ(SamplesOf(*s), c.out);
    }
    BASESOUND one("SOUND BASE:8000", 96);
    one.Data.AppendBytes("\x05", 1);
    one.Normalize(0);
    EXPECT_EQ(one.Data.StrLen, 1);
    EXPECT_EQ(one.Data.Buffer[0], 5);
}

TEST(Sounds, ScaleVolume) {
    struct { int percent; std::vector<int> in, out; } cases[] = {
        {50, {1000, -1000, 3}, {250, -250, 0}},
        {100, {1000, -32768, 32767}, {1000, -32768, 32767}},
        {0, {1000, -5}, {0, 0}},
        {10, {30000}, {300}},
    };
    for (auto &c : cases) {
        auto s = Base(c.in);
        s->ScaleVolume(c.percent);
        EXPECT_EQ(SamplesOf(*s), c.out) << c.percent;
    }
}

// ---- WAV files --------------------------------------------------------------------

void Put16(Bytes &b, unsigned v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
void Put32(Bytes &b, unsigned long v) {
    for (int i = 0; i < 4; i++)
        b.push_back((unsigned char)((v >> (8 * i)) & 0xFF));
}
void PutChunk(Bytes &b, const char *id, const Bytes &body, long long declared = -1) {
    b.insert(b.end(), id, id + 4);
    Put32(b, declared < 0 ? (unsigned long)body.size() : (unsigned long)declared);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1)
        b.push_back(0);
}
Bytes Fmt(unsigned tag, unsigned channels, unsigned long rate, unsigned bits, int size = 16) {
    Bytes f;
    Put16(f, tag);
    Put16(f, channels);
    Put32(f, rate);
    Put32(f, rate * channels * bits / 8);
    Put16(f, channels * bits / 8);
    Put16(f, bits);
    while ((int)f.size() < size)
        f.push_back(0);
    f.resize((size_t)size);
    return f;
}
Bytes Riff(const Bytes &chunks, long long declared = -1) {
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, declared < 0 ? (unsigned long)(chunks.size() + 4) : (unsigned long)declared);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}
Bytes Wav(const Bytes &fmt, const Bytes &data) {
    Bytes c;
    PutChunk(c, "fmt ", fmt);
    PutChunk(c, "data", data);
    return Riff(c);
}

void WriteFile(const char *name, const Bytes &b) {
    FILE *f = fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty())
        fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}
Bytes ReadFile(const char *name) {
    Bytes b;
    FILE *f = fopen(name, "rb");
    if (!f)
        return b;
    int c;
    while ((c = fgetc(f)) != EOF)
        b.push_back((unsigned char)c);
    fclose(f);
    return b;
}

TEST(WavFiles, SaveWritesHeader) {
    struct { const char *format; Bytes data; unsigned tag, avg, align, bits; Bytes filedata; } cases[] = {
        {"SOUND WAV16:8000", Samples16({1, -1}), 1, 16000, 2, 16, Samples16({1, -1})},
        {"SOUND BASE:11025", Samples16({7}), 1, 22050, 2, 16, Samples16({7})},
        {"SOUND WAV8:8000", {1, 2, 3}, 1, 8000, 1, 8, {1, 2, 3}},
        {"SOUND ALAW:8000", {0xAB}, 6, 8000, 1, 8, {0xD5}},
        {"SOUND ULAW:8000", {0x01, 0xFF}, 7, 8000, 1, 8, {0x80, 0xFF}},
    };
    for (auto &c : cases) {
        BASESOUND s(c.data.data(), (int)c.data.size(), c.format, 4096);
        ASSERT_TRUE(s.Save(FILENAME("save.wav"))) << c.format;
        unsigned long rate = (unsigned long)s.GetSampleRate();
        Bytes fmt;
        Put16(fmt, c.tag);
        Put16(fmt, 1);
        Put32(fmt, rate);
        Put32(fmt, c.avg);
        Put16(fmt, c.align);
        Put16(fmt, c.bits);
        Put16(fmt, 0);
        Bytes chunks;
        PutChunk(chunks, "fmt ", fmt);
        PutChunk(chunks, "data", c.filedata);
        EXPECT_EQ(ReadFile("save.wav"), Riff(chunks)) << c.format;
        // The sound itself is not changed by saving.
        EXPECT_EQ(DataOf(s), c.data);
    }
    FILENAME("save.wav").Delete();
}

// A file that cannot be written (no folder, a full disk) is the file
// system's answer: FALSE and a log line, no question to the user.
TEST(WavFiles, SaveFailsWhenTheFileCannotBeCreated) {
    AssertRecorder rec;
    WAV16SOUND s("SOUND WAV16:8000", 4096);
    s.Data.AppendBytes("ab", 2);
    EXPECT_FALSE(s.Save(FILENAME("no such folder/x.wav")));
    EXPECT_EQ(rec.Count(), 0u);
}

TEST(WavFiles, RoundTripEveryKind) {
    const char *kinds[] = {"SOUND WAV16:8000", "SOUND WAV8:22050", "SOUND ALAW:8000", "SOUND ULAW:8000"};
    for (const char *f : kinds) {
        auto s = Make(f);
        for (int i = 0; i < 255; i++) {
            unsigned char b = (unsigned char)i;
            s->Data.AppendBytes(&b, 1);
        }
        ASSERT_TRUE(s->Save(FILENAME("round.wav")));
        std::unique_ptr<BASESOUND> l(LoadSoundFile(FILENAME("round.wav")));
        ASSERT_TRUE(l) << f;
        EXPECT_EQ(Str(l->Format), f);
        // 255 bytes of WAV16 keep a trailing odd byte in the file.
        EXPECT_EQ(DataOf(*l), DataOf(*s)) << f;
        auto into = Make(f);
        into->Data.AppendBytes("xy", 2);
        EXPECT_TRUE(into->Load(FILENAME("round.wav")));
        Bytes expect = {'x', 'y'};
        Bytes d = DataOf(*s);
        expect.insert(expect.end(), d.begin(), d.end());
        EXPECT_EQ(DataOf(*into), expect) << f;
    }
    FILENAME("round.wav").Delete();
}

TEST(WavFiles, LoadSoundFileFixtures) {
    Bytes stereo16 = Samples16({1, 2, 3, 4, 5, 6});
    struct { const char *name; Bytes file; const char *format; Bytes data; } cases[] = {
        {"pcm16", Wav(Fmt(1, 1, 8000, 16), Samples16({10, -10})), "SOUND WAV16:8000", Samples16({10, -10})},
        {"pcm8", Wav(Fmt(1, 1, 11025, 8), {0, 128, 255}), "SOUND WAV8:11025", {0, 128, 255}},
        {"alaw", Wav(Fmt(6, 1, 8000, 8), {0xD5, 0x55}), "SOUND ALAW:8000", {0xAB, 0xAA}},
        {"ulaw", Wav(Fmt(7, 1, 8000, 8), {0x80, 0xFF}), "SOUND ULAW:8000", {0x01, 0xFF}},
        {"stereo16", Wav(Fmt(1, 2, 44100, 16), stereo16), "SOUND WAV16:44100", Samples16({1, 3, 5})},
        {"stereo8", Wav(Fmt(1, 2, 8000, 8), {1, 2, 3, 4, 5}), "SOUND WAV8:8000", {1, 3}},
        // Stereo A-law and mu-law keep the first channel, as PCM does.
        {"stereoalaw", Wav(Fmt(6, 2, 8000, 8), {0xD5, 0x55, 0x55, 0xD5, 0x01}), "SOUND ALAW:8000", {0xAB, 0xAA}},
        {"stereoulaw", Wav(Fmt(7, 2, 8000, 8), {0x80, 0xFF, 0xFF, 0x80}), "SOUND ULAW:8000", {0x01, 0xFF}},
        // An 18-byte format chunk, and a chunk of another kind before the data.
        {"fmt18", Wav(Fmt(1, 1, 8000, 16, 18), Samples16({3})), "SOUND WAV16:8000", Samples16({3})},
    };
    for (auto &c : cases) {
        WriteFile("fixture.wav", c.file);
        std::unique_ptr<BASESOUND> s(LoadSoundFile(FILENAME("fixture.wav")));
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(Str(s->Format), c.format) << c.name;
        EXPECT_EQ(DataOf(*s), c.data) << c.name;
    }
    // A list chunk (odd size, padded) before the format chunk.
    Bytes chunks;
    PutChunk(chunks, "LIST", {'a', 'b', 'c'});
    PutChunk(chunks, "fmt ", Fmt(1, 1, 8000, 8));
    PutChunk(chunks, "data", {9, 8});
    WriteFile("fixture.wav", Riff(chunks));
    std::unique_ptr<BASESOUND> s(LoadSoundFile(FILENAME("fixture.wav")));
    ASSERT_TRUE(s);
    EXPECT_EQ(DataOf(*s), Bytes({9, 8}));
    // Loading into a sound of the kind takes the first channel the same way.
    WriteFile("fixture.wav", Wav(Fmt(6, 2, 8000, 8), {0xD5, 0x55, 0x55, 0xD5}));
    ALAWSOUND a("SOUND ALAW:8000", 4096);
    EXPECT_TRUE(a.Load(FILENAME("fixture.wav")));
    EXPECT_EQ(DataOf(a), Bytes({0xAB, 0xAA}));
    FILENAME("fixture.wav").Delete();
}

// Files that are not WAV files of a known coding, damaged or hostile: no
// report, no read past the end, NULL from LoadSoundFile and FALSE from Load
// with nothing appended.
TEST(WavFiles, DamagedAndHostileFiles) {
    Bytes good = Wav(Fmt(1, 1, 8000, 16), Samples16({1, 2, 3, 4}));
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes hugedata;
    {
        Bytes c;
        PutChunk(c, "fmt ", Fmt(1, 1, 8000, 16));
        PutChunk(c, "data", Samples16({1}), 0xFFFFFFF0LL);
        hugedata = Riff(c);
    }
    Bytes hugefmt;
    {
        Bytes c;
        PutChunk(c, "fmt ", Fmt(1, 1, 8000, 16), 0xFFFFFFFFLL);
        PutChunk(c, "data", Samples16({1}));
        hugefmt = Riff(c);
    }
    Bytes hugeskip;
    {
        Bytes c;
        PutChunk(c, "junk", {1, 2}, 0x7FFFFFFELL);
        PutChunk(c, "fmt ", Fmt(1, 1, 8000, 16));
        PutChunk(c, "data", Samples16({1}));
        hugeskip = Riff(c);
    }
    Bytes shortfmt;
    {
        Bytes c;
        PutChunk(c, "fmt ", Fmt(1, 1, 8000, 16, 14));
        PutChunk(c, "data", Samples16({1}));
        shortfmt = Riff(c);
    }
    Bytes emptyfmt;
    {
        Bytes c;
        PutChunk(c, "fmt ", {});
        PutChunk(c, "data", Samples16({1}));
        emptyfmt = Riff(c);
    }
    Bytes nodata;
    {
        Bytes c;
        PutChunk(c, "fmt ", Fmt(1, 1, 8000, 16));
        nodata = Riff(c);
    }
    Bytes nofmt;
    {
        Bytes c;
        PutChunk(c, "data", Samples16({1}));
        nofmt = Riff(c);
    }
    Bytes cutheader(good.begin(), good.begin() + 30);
    // The RIFF size says the data chunk lies outside it.
    Bytes shortriff = good;
    shortriff[4] = 4 + 8 + 16;
    shortriff[5] = shortriff[6] = shortriff[7] = 0;
    Bytes notriff = good;
    notriff[0] = 'X';
    Bytes notwave = good;
    notwave[8] = 'A';

    struct { const char *name; Bytes file; } cases[] = {
        {"truncated", truncated}, {"hugedata", hugedata}, {"hugefmt", hugefmt}, {"hugeskip", hugeskip},
        {"shortfmt", shortfmt}, {"emptyfmt", emptyfmt}, {"nodata", nodata}, {"nofmt", nofmt},
        {"cutheader", cutheader}, {"shortriff", shortriff}, {"notriff", notriff}, {"notwave", notwave},
        {"float", Wav(Fmt(3, 1, 8000, 32), {0, 0, 0, 0})}, {"pcm24", Wav(Fmt(1, 1, 8000, 24), {0, 0, 0})},
        {"empty", {}}, {"tiny", {'R', 'I', 'F', 'F', 0xFF, 0xFF}},
        // No rate, or one beyond the signed number of the format text: a
        // later conversion would divide by it.
        {"zerorate", Wav(Fmt(1, 1, 0, 16), Samples16({1, 2}))},
        {"hugerate", Wav(Fmt(1, 1, 0x80000000ul, 16), Samples16({1, 2}))},
    };
    AssertRecorder rec;
    for (auto &c : cases) {
        // Exactly the file's bytes on the heap: a read past the end is caught
        // by the sanitizers of the host build.
        WriteFile("hostile.wav", c.file);
        std::unique_ptr<BASESOUND> s(LoadSoundFile(FILENAME("hostile.wav")));
        EXPECT_EQ(s.get(), nullptr) << c.name;
        WAV16SOUND w("SOUND WAV16:8000", 4096);
        w.Data.AppendBytes("ab", 2);
        if (strcmp(c.name, "float") && strcmp(c.name, "pcm24")) {
            EXPECT_FALSE(w.Load(FILENAME("hostile.wav"))) << c.name;
            EXPECT_EQ(DataOf(w), Bytes({'a', 'b'})) << c.name;
        }
    }
    EXPECT_EQ(rec.Count(), 0u);
    FILENAME("hostile.wav").Delete();

    WAV16SOUND w("SOUND WAV16:8000", 4096);
    EXPECT_FALSE(w.Load(FILENAME("no such file.wav")));
    EXPECT_EQ(LoadSoundFile(FILENAME("no such file.wav")), nullptr);
    EXPECT_EQ(rec.Count(), 0u);
}

// Sounds no line or sound card plays are refused at load, with a log line
// and no report: a rate outside 4,000 to 192,000 samples per second, or a
// sound that would take more than 64 MB as 16-bit samples at the line's
// 8000 per second (a 60 KB file at 1 Hz would take 0.9 GB). Within the
// limits they load.
TEST(WavFiles, OddRatesAndHugeSoundsAreRefusedAtLoad) {
    const struct {
        unsigned long Rate;
        unsigned Bits;
        long Frames;
        bool Loads;
    } cases[] = {
        {1, 16, 30000, false},      {3999, 16, 100, false},    {4000, 16, 100, true},
        {192000, 16, 100, true},    {192001, 16, 100, false},  {8000, 8, 100, true},
        // 8-bit at 4000 Hz: 16,777,216 frames make 64 MB at the line's rate.
        {4000, 8, 16777216, true},  {4000, 8, 16777217, false},
    };
    AssertRecorder rec;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.Rate) + " Hz, " + std::to_string(c.Frames) + " frames");
        Bytes data((size_t)c.Frames * (c.Bits / 8), 0x40);
        WriteFile("rates.wav", Wav(Fmt(1, 1, c.Rate, c.Bits), data));
        std::unique_ptr<BASESOUND> s(LoadSoundFile(FILENAME("rates.wav")));
        EXPECT_EQ(c.Loads, s != nullptr);
        if (s) {
            EXPECT_EQ((int)data.size(), s->Data.StrLen);
        }
    }
    EXPECT_EQ(rec.Count(), 0u);
    FILENAME("rates.wav").Delete();
}

TEST(WavFiles, LoadTakesKindFromSound) {
    // A mismatch of coding or rate is logged and loading goes on.
    WriteFile("mismatch.wav", Wav(Fmt(7, 1, 16000, 8), {0x80, 0x01}));
    AssertRecorder rec;
    ALAWSOUND a("SOUND ALAW:8000", 4096);
    EXPECT_TRUE(a.Load(FILENAME("mismatch.wav")));
    EXPECT_EQ(DataOf(a), Bytes({0x01, 0x80}));
    EXPECT_EQ(Str(a.Format), "SOUND ALAW:8000");
    EXPECT_EQ(rec.Count(), 0u);
    FILENAME("mismatch.wav").Delete();
}

#ifndef _WIN32
// A file written here is read by an independent reader.
TEST(WavFiles, ReadBySoxi) {
    if (system("command -v soxi >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soxi is not installed";
    // soxi gives the precision of the companded codings as their linear range.
    struct { const char *format; const char *encoding; const char *precision; int width; } cases[] = {
        {"SOUND WAV16:8000", "Signed Integer PCM", "16", 2},
        {"SOUND WAV8:11025", "Unsigned Integer PCM", "8", 1},
        {"SOUND ALAW:8000", "A-law", "13", 1},
        {"SOUND ULAW:8000", "u-law", "14", 1},
    };
    for (auto &c : cases) {
        auto s = Make(c.format);
        for (int i = 0; i < 800; i++) {
            unsigned char b = (unsigned char)(i * 7);
            s->Data.AppendBytes(&b, 1);
        }
        ASSERT_TRUE(s->Save(FILENAME("soxi.wav")));
        FILE *p = popen("soxi soxi.wav 2>&1", "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof(buf), p))
            out += buf;
        EXPECT_EQ(pclose(p), 0) << out;
        EXPECT_NE(out.find("Channels       : 1"), std::string::npos) << out;
        std::string rate = "Sample Rate    : " + std::to_string(s->GetSampleRate());
        EXPECT_NE(out.find(rate), std::string::npos) << out;
        EXPECT_NE(out.find(c.encoding), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("Precision      : ") + c.precision + "-bit"), std::string::npos) << out;
        std::string samples = std::to_string(s->Data.StrLen / c.width) + " samples";
        EXPECT_NE(out.find(samples), std::string::npos) << out;
    }
    FILENAME("soxi.wav").Delete();
}
#endif

}  // namespace
