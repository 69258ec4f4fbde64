// Sound objects, G.711 coding, sound conversion and WAV files.
// Platform-neutral: no system headers.
#include "merrow/media/sounds.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"

// ---- code tables -------------------------------------------------------------------

namespace {

// Reconstruction values on the 16-bit scale, by magnitude index 0..127
// (segment in bits 6..4, step in bits 3..0).
constexpr int MuMagnitude(int i) {
    int seg = (i >> 4) & 7, mant = i & 15;
    return ((mant * 8 + 132) << seg) - 132;
}
constexpr int AMagnitude(int i) {
    int seg = (i >> 4) & 7, mant = i & 15;
    return seg == 0 ? (mant << 4) + 8 : ((mant << 4) + 0x108) << (seg - 1);
}

// The G.711 conversions between the laws map a magnitude to the one of the
// other law that lies nearest, except where the recommendation's tables keep
// the codes aligned: there the mu-law step goes one A-law step up (and the
// A-law step one mu-law step down).
constexpr bool MuToAStepsUp(int i) { return i == 48 || i == 49 || i == 64 || (i >= 81 && i <= 95); }
constexpr bool AToMuStepsDown(int j) { return j >= 80 && j <= 94; }

constexpr int Distance(int a, int b) { return a > b ? a - b : b - a; }

// The magnitude index of the other law nearest to value; ties go to the
// larger magnitude.
constexpr int NearestA(int value) {
    int best = 0;
    for (int k = 1; k < 128; k++)
        if (Distance(AMagnitude(k), value) <= Distance(AMagnitude(best), value))
            best = k;
    return best;
}
constexpr int NearestMu(int value) {
    int best = 0;
    for (int k = 1; k < 128; k++)
        if (Distance(MuMagnitude(k), value) <= Distance(MuMagnitude(best), value))
            best = k;
    return best;
}

constexpr SOUNDCODETABLES BuildTables() {
    SOUNDCODETABLES t{};
    for (int i = 0; i < 256; i++) {
        int r = 0;
        for (int b = 0; b < 8; b++)
            if (i & (1 << b))
                r |= 0x80 >> b;
        t.Reverse[i] = (unsigned char)r;
    }
    for (int code = 0; code < 256; code++) {
        int inv = (~code) & 0xFF;
        int mag = MuMagnitude(inv & 0x7F);
        t.MuExpand[code] = (short)((inv & 0x80) ? -mag : mag);
    }
    // Magnitude index to magnitude index; signs carry over (positive: bit 7
    // set in the A-law word, bit 7 clear in the inverted mu-law word).
    for (int i = 0; i < 128; i++) {
        int j = NearestA(MuMagnitude(i));
        if (MuToAStepsUp(i) && j < 127)
            j++;
        t.MuToA[0xFF ^ i] = (unsigned char)((0x80 | j) ^ 0x55);   // positive
        t.MuToA[0x7F ^ i] = (unsigned char)(j ^ 0x55);            // negative
    }
    for (int j = 0; j < 128; j++) {
        int i = NearestMu(AMagnitude(j));
        if (AToMuStepsDown(j) && i > 0)
            i--;
        t.AToMu[(0x80 | j) ^ 0x55] = (unsigned char)(0xFF ^ i);
        t.AToMu[j ^ 0x55] = (unsigned char)(0x7F ^ i);
    }
    // The mu-law coder by biased magnitude: segment = the leading bit's
    // position among bits 7 to 15 counted from bit 7; step = the four bits
    // below the leading one.
    for (int k = 0; k < SOUND_MUENCODE_ENTRIES; k++) {
        int lin = k << 3;
        int seg = 0;
        for (int v = lin >> 8; v; v >>= 1)
            seg++;
        int word = seg >= 8 ? 0x7F : ((seg << 4) | ((lin >> (seg + 3)) & 15));
        t.MuEncode[k] = (unsigned char)word;
        t.AEncode[k] = t.MuToA[word ^ 0xFF];
        t.AEncode[SOUND_MUENCODE_ENTRIES + k] = t.MuToA[word ^ 0x7F];
    }
    for (int k = 0; k < 256; k++)
        t.AExpand[k] = t.MuExpand[t.AToMu[k]];
    for (int k = 0; k < 256; k++) {
        t.MuToAStored[k] = t.Reverse[t.MuToA[k]];
        t.AExpandStored[k] = t.AExpand[t.Reverse[k]];
        t.MuExpandStored[k] = t.MuExpand[t.Reverse[k]];
    }
    return t;
}

}  // namespace

// Computed by the compiler: the tables are complete before any thread runs.
constexpr SOUNDCODETABLES gSoundCodeTables = BuildTables();

static_assert(gSoundCodeTables.Reverse[1] == 0x80 && gSoundCodeTables.Reverse[0xF0] == 0x0F, "bit reversal");
static_assert(gSoundCodeTables.MuExpand[0x00] == -32124 && gSoundCodeTables.MuExpand[0x80] == 32124, "mu-law range");

namespace {

// Little-endian access to sample bytes.
inline int GetSample(const unsigned char *p) { return (short)(unsigned short)(p[0] | (p[1] << 8)); }
inline void PutSample(unsigned char *p, int s) {
    p[0] = (unsigned char)(s & 0xFF);
    p[1] = (unsigned char)((s >> 8) & 0xFF);
}
inline unsigned int GetU16(const unsigned char *p) { return (unsigned int)(p[0] | (p[1] << 8)); }
inline unsigned long GetU32(const unsigned char *p) {
    return (unsigned long)p[0] | ((unsigned long)p[1] << 8) | ((unsigned long)p[2] << 16) | ((unsigned long)p[3] << 24);
}
inline void PutU16(STRINGBASE &s, unsigned int v) {
    unsigned char b[2] = {(unsigned char)(v & 0xFF), (unsigned char)((v >> 8) & 0xFF)};
    s.AppendBytes(b, 2);
}
inline void PutU32(STRINGBASE &s, unsigned long v) {
    unsigned char b[4] = {(unsigned char)(v & 0xFF), (unsigned char)((v >> 8) & 0xFF),
                          (unsigned char)((v >> 16) & 0xFF), (unsigned char)((v >> 24) & 0xFF)};
    s.AppendBytes(b, 4);
}

const unsigned char *Bytes(const STRINGBASE &s) { return (const unsigned char *)s.Buffer; }

// Makes dest hold n bytes (content undefined); FALSE when it cannot.
BOOL MakeWork(STRINGBASE &dest, int n) {
    if (n <= 0)
        return TRUE;
    dest.Make(n);
    return dest.Buffer != NULL && dest.StrLen == n;
}

}  // namespace

// ---- G.711 ---------------------------------------------------------------------

// ---- BASESOUND -----------------------------------------------------------------

BASESOUND::BASESOUND(const char *format, int blocksize) : ABSTRACT(format, blocksize) {}

BASESOUND::BASESOUND(const void *bytes, int len, const char *format, int blocksize)
    : ABSTRACT(bytes, len, format, blocksize) {}

BASESOUND::~BASESOUND() {}

STRING BASESOUND::GetKind() const {
    return Format.Word(1, STRINGTOKEN_EMPTYTEXT).Token(0, ":", STRINGTOKEN_EMPTYTEXT);
}

STRING BASESOUND::GetRateText() const {
    return Format.Word(1, STRINGTOKEN_EMPTYTEXT).Token(1, ":", STRINGTOKEN_EMPTYTEXT);
}

int BASESOUND::GetSampleRate() const {
    if (Format.IsEmpty())
        return 8000;
    STRING rate = GetRateText();
    return rate.Buffer ? atoi(rate.Buffer) : 0;
}

void BASESOUND::SetFormat(const char *kind, const STRING &ratetext) {
    STRING f("SOUND ");
    f += kind;
    f += ":";
    f += ratetext;
    Format = f;
}

STRING BASESOUND::GetTypeName() {
    ARVASSERT(FALSE);
    return STRING("");
}

void BASESOUND::FromBase(const BASESOUND &base) {
    if (&base == this)
        return;
    Format = base.Format;
    Data.Make(base.Data.StrLen, base.Data.Buffer);
}

BASESOUND *BASESOUND::ToBase() const {
    BASESOUND *b = new BASESOUND(Data.Buffer, Data.StrLen, "", SOUND_DEFAULTBLOCKSIZE);
    b->Format = Format;
    return b;
}

void BASESOUND::Resample(int newrate) {
    int oldrate = GetSampleRate();
    int n = Data.StrLen / 2;
    if (newrate <= 0 || oldrate <= 0) {
        ARVASSERTINFO(newrate > 0 && oldrate > 0, "%d to %d", oldrate, newrate);
        return;
    }
    double mm = (double)n * newrate / oldrate;
    if (mm * 2 > (double)SOUND_MAXBYTES) {
        // A sound from a file at an odd rate: refused, it stays as it was.
        LogitPrint("BASESOUND::Resample %d samples from %d to %d would take %.0f bytes: refused\n", n, oldrate,
                   newrate, mm * 2);
        return;
    }
    if (mm > (double)(INT_MAX / 2 - 16)) {
        // The length comes from a file: reported without a question.
        ARVASSERTQUIET(mm <= (double)(INT_MAX / 2 - 16), "%d samples %d to %d", n, oldrate, newrate);
        return;
    }
    int m = (int)mm;
    STRINGBASE out(SOUND_DEFAULTBLOCKSIZE);
    out.Flags |= STRINGFLAG_DYNABLOCK;
    if (n > 0 && m > 0) {
        if (!MakeWork(out, m * 2)) {
            ARVASSERT(FALSE);
            return;
        }
        const unsigned char *in = Bytes(Data);
        unsigned char *o = (unsigned char *)out.Buffer;
        PutSample(o, GetSample(in));
        int count = 1;
        for (int i = 1; i < m; i++) {
            double h = (double)i * oldrate / newrate;
            int k = (int)h;
            if (k + 1 >= n)
                break;
            int a = GetSample(in + 2 * k), b = GetSample(in + 2 * (k + 1));
            PutSample(o + 2 * count, a + (int)((h - k) * (b - a)));
            count++;
        }
        out.Make(count * 2, out.Buffer);
    }
    Data.Make(0);
    Data.AppendBytes(out.Buffer ? out.Buffer : "", out.StrLen);
    SetFormat("BASE", STRING(newrate));
}

void BASESOUND::Normalize(int flag) {
    int n = Data.StrLen / 2;
    if (Data.StrLen < 2)
        return;
    unsigned char *p = (unsigned char *)Data.Buffer;
    int peak = 0;
    for (int i = 0; i < n; i++) {
        int s = GetSample(p + 2 * i);
        int a = s < 0 ? -s : s;
        if (a >= 28000)
            a = 28000;
        if (a > peak)
            peak = a;
    }
    if (peak == 0)
        return;
    int factor = 28000 / peak + (flag ? 1 : 0);
    for (int i = 0; i < n; i++) {
        long v = (long)GetSample(p + 2 * i) * factor;
        if (v > 28000)
            v = 28000;
        if (v < -28000)
            v = -28000;
        PutSample(p + 2 * i, (int)v);
    }
}

void BASESOUND::ScaleVolume(int percent) {
    int n = Data.StrLen / 2;
    unsigned char *p = (unsigned char *)Data.Buffer;
    double f = percent / 100.0;
    for (int i = 0; i < n; i++) {
        double v = f * (f * GetSample(p + 2 * i));
        PutSample(p + 2 * i, (int)v);
    }
}

// ---- the kinds -----------------------------------------------------------------------

STRING WAV16SOUND::GetTypeName() { return STRING("wav16"); }
STRING WAV8SOUND::GetTypeName() { return STRING("wav8"); }
STRING ALAWSOUND::GetTypeName() { return STRING("alaw"); }
STRING ULAWSOUND::GetTypeName() { return STRING("ulaw"); }

void WAV8SOUND::Resample(int) { ARVASSERT(FALSE); }
void ALAWSOUND::Resample(int) { ARVASSERT(FALSE); }
void ULAWSOUND::Resample(int) { ARVASSERT(FALSE); }

void WAV16SOUND::FromBase(const BASESOUND &base) {
    STRING rate = base.GetRateText();
    if (&base != this)
        Data.Make(base.Data.StrLen, base.Data.Buffer);
    SetFormat("WAV16", rate);
}

BASESOUND *WAV16SOUND::ToBase() const {
    BASESOUND *b = new BASESOUND(Data.Buffer, Data.StrLen, "", SOUND_DEFAULTBLOCKSIZE);
    b->SetFormat("BASE", GetRateText());
    return b;
}

void WAV8SOUND::FromBase(const BASESOUND &base) {
    int n = base.Data.StrLen / 2;
    STRING rate = base.GetRateText();
    STRINGBASE work(SOUND_DEFAULTBLOCKSIZE);
    BOOL wav8 = MakeWork(work, n);
    int numsamples = n;
    ARVASSERT(wav8 || numsamples==0);
    if (!(wav8 || n == 0))
        return;
    const unsigned char *in = Bytes(base.Data);
    for (int i = 0; i < n; i++)
        work.Buffer[i] = (char)(unsigned char)((GetSample(in + 2 * i) / 256 + 128) & 0xFF);
    Data.Make(0);
    Data.AppendBytes(n ? work.Buffer : "", n);
    SetFormat("WAV8", rate);
}

BASESOUND *WAV8SOUND::ToBase() const {
    int n = Data.StrLen;
    BASESOUND *b = new BASESOUND("", SOUND_DEFAULTBLOCKSIZE);
    b->SetFormat("BASE", GetRateText());
    BOOL base = MakeWork(b->Data, n * 2);
    int numsamples = n;
    ARVASSERT(base || numsamples==0);
    if (!(base || n == 0))
        return b;
    const unsigned char *in = Bytes(Data);
    unsigned char *o = (unsigned char *)b->Data.Buffer;
    for (int i = 0; i < n; i++)
        PutSample(o + 2 * i, (in[i] - 128) * 256);
    return b;
}

namespace {

// 16-bit samples to 8-bit codes through a byte table or the mu-law coder.
void EncodeLaw(STRINGBASE &dest, const STRINGBASE &src, const unsigned char *mutostored) {
    int n = src.StrLen / 2;
    const unsigned char *in = (const unsigned char *)src.Buffer;
    unsigned char *o = (unsigned char *)dest.Buffer;
    for (int i = 0; i < n; i++)
        o[i] = mutostored[MuLawEncode((short)GetSample(in + 2 * i))];
}

void DecodeLaw(STRINGBASE &dest, const STRINGBASE &src, const short *storedtosample) {
    int n = src.StrLen;
    const unsigned char *in = (const unsigned char *)src.Buffer;
    unsigned char *o = (unsigned char *)dest.Buffer;
    for (int i = 0; i < n; i++)
        PutSample(o + 2 * i, storedtosample[in[i]]);
}

}  // namespace

void ALAWSOUND::FromBase(const BASESOUND &base) {
    int n = base.Data.StrLen / 2;
    STRING rate = base.GetRateText();
    STRINGBASE work(SOUND_DEFAULTBLOCKSIZE);
    BOOL alaw = MakeWork(work, n);
    int numsamples = n;
    ARVASSERT(alaw || numsamples==0);
    if (!(alaw || n == 0))
        return;
    if (n)
        EncodeLaw(work, base.Data, gSoundCodeTables.MuToAStored);
    Data.Make(0);
    Data.AppendBytes(n ? work.Buffer : "", n);
    SetFormat("ALAW", rate);
}

BASESOUND *ALAWSOUND::ToBase() const {
    int n = Data.StrLen;
    BASESOUND *b = new BASESOUND("", SOUND_DEFAULTBLOCKSIZE);
    b->SetFormat("BASE", GetRateText());
    BOOL base = MakeWork(b->Data, n * 2);
    int numsamples = n;
    ARVASSERT(base || numsamples==0);
    if (!(base || n == 0))
        return b;
    if (n)
        DecodeLaw(b->Data, Data, gSoundCodeTables.AExpandStored);
    return b;
}

void ULAWSOUND::FromBase(const BASESOUND &base) {
    int n = base.Data.StrLen / 2;
    STRING rate = base.GetRateText();
    STRINGBASE work(SOUND_DEFAULTBLOCKSIZE);
    BOOL ulaw = MakeWork(work, n);
    int numsamples = n;
    ARVASSERT(ulaw || numsamples==0);
    if (!(ulaw || n == 0))
        return;
    if (n)
        EncodeLaw(work, base.Data, gSoundCodeTables.Reverse);
    Data.Make(0);
    Data.AppendBytes(n ? work.Buffer : "", n);
    SetFormat("ULAW", rate);
}

BASESOUND *ULAWSOUND::ToBase() const {
    int n = Data.StrLen;
    BASESOUND *b = new BASESOUND("", SOUND_DEFAULTBLOCKSIZE);
    b->SetFormat("BASE", GetRateText());
    BOOL base = MakeWork(b->Data, n * 2);
    int numsamples = n;
    ARVASSERT(base || numsamples==0);
    if (!(base || n == 0))
        return b;
    if (n)
        DecodeLaw(b->Data, Data, gSoundCodeTables.MuExpandStored);
    return b;
}

// ---- factory ---------------------------------------------------------------------

BASESOUND *CreateSound(const char *format) {
    ARVASSERT(STRING(format).Word(0)=="SOUND");
    STRING kind = STRING(format).Word(1, STRINGTOKEN_EMPTYTEXT).Token(0, ":", STRINGTOKEN_EMPTYTEXT);
    BASESOUND *pReturnSound = NULL;
    if (kind == "ALAW")
        pReturnSound = new ALAWSOUND(format, SOUND_DEFAULTBLOCKSIZE);
    else if (kind == "ULAW")
        pReturnSound = new ULAWSOUND(format, SOUND_DEFAULTBLOCKSIZE);
    else if (kind == "BASE")
        pReturnSound = new BASESOUND(format, SOUND_DEFAULTBLOCKSIZE);
    else if (kind == "WAV16")
        pReturnSound = new WAV16SOUND(format, SOUND_DEFAULTBLOCKSIZE);
    else if (kind == "WAV8")
        pReturnSound = new WAV8SOUND(format, SOUND_DEFAULTBLOCKSIZE);
    else
        ARVASSERTINFO(pReturnSound, "%s", CheckNullText(kind.Buffer));
    return pReturnSound;
}

// ---- WAV files ---------------------------------------------------------------------

namespace {

enum { KIND_NONE, KIND_BASE, KIND_WAV16, KIND_WAV8, KIND_ALAW, KIND_ULAW };

int KindOf(const STRING &kind) {
    if (kind == "BASE") return KIND_BASE;
    if (kind == "WAV16") return KIND_WAV16;
    if (kind == "WAV8") return KIND_WAV8;
    if (kind == "ALAW") return KIND_ALAW;
    if (kind == "ULAW") return KIND_ULAW;
    return KIND_NONE;
}

struct WAVFORMATINFO {
    unsigned int FormatTag;
    unsigned int Channels;
    unsigned long SamplesPerSec;
    unsigned int BitsPerSample;
};

// A parsed WAV file: every offset and length lies inside the file image.
struct WAVFILE {
    BINARY Image;
    WAVFORMATINFO Fmt;
    long DataPos;
    long DataLen;      // bytes of the data chunk present in the file
    long DataDeclared; // bytes the data chunk claims
};

// Finds a chunk of the given id among the chunks in [pos, end); its body's
// position and declared size. The header must lie inside the range.
bool FindChunk(const unsigned char *p, long pos, long end, const char *id, long &body, unsigned long &size) {
    while (pos + 8 <= end) {
        unsigned long cksize = GetU32(p + pos + 4);
        if (memcmp(p + pos, id, 4) == 0) {
            body = pos + 8;
            size = cksize;
            return true;
        }
        // Skip the body and its pad byte, staying in 64 bits.
        long long next = (long long)pos + 8 + cksize + (cksize & 1);
        if (next > end)
            return false;
        pos = (long)next;
    }
    return false;
}

enum { WAVREAD_OK, WAVREAD_NOFILE, WAVREAD_NORIFF, WAVREAD_BAD };

// Reads and checks the file's frame: RIFF WAVE, the format chunk (at least
// the 16 bytes up to wBitsPerSample) and where the data chunk lies.
// Damage is logged, never reported.
int ReadWavFile(const FILENAME &file, WAVFILE &w) {
    if (!BINARY::Load(w.Image, file, "rb"))
        return WAVREAD_NOFILE;
    const unsigned char *p = Bytes(w.Image);
    long len = w.Image.StrLen;
    if (len < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0) {
        LogitPrint("WAV %s: no RIFF WAVE file\n", file.Text());
        return WAVREAD_NORIFF;
    }
    // The RIFF chunk ends where its size says, or at the end of the file.
    unsigned long riffsize = GetU32(p + 4);
    long long riffend = 8 + (long long)riffsize;
    long end = riffend < len ? (long)riffend : len;

    long body = 0;
    unsigned long size = 0;
    if (!FindChunk(p, 12, end, "fmt ", body, size)) {
        LogitPrint("WAV %s: no format chunk\n", file.Text());
        return WAVREAD_BAD;
    }
    if (size < 16 || (long long)body + (long long)size > (long long)end) {
        LogitPrint("WAV %s: format chunk of %lu bytes, %ld present\n", file.Text(), size, end - body);
        return WAVREAD_BAD;
    }
    w.Fmt.FormatTag = GetU16(p + body);
    w.Fmt.Channels = GetU16(p + body + 2);
    w.Fmt.SamplesPerSec = GetU32(p + body + 4);
    w.Fmt.BitsPerSample = GetU16(p + body + 14);
    // A sound needs a rate: 0 would divide by zero in every conversion, and
    // the rate must fit the signed number of the format text.
    if (w.Fmt.SamplesPerSec == 0 || w.Fmt.SamplesPerSec > 0x7FFFFFFFul) {
        LogitPrint("WAV %s: %lu samples per second refused\n", file.Text(), w.Fmt.SamplesPerSec);
        return WAVREAD_BAD;
    }

    if (!FindChunk(p, 12, end, "data", body, size)) {
        LogitPrint("WAV %s: no data chunk\n", file.Text());
        w.DataPos = 0;
        w.DataLen = -1;
        w.DataDeclared = 0;
        return WAVREAD_OK;
    }
    w.DataPos = body;
    long present = end - body;
    w.DataDeclared = size > (unsigned long)LONG_MAX ? LONG_MAX : (long)size;
    w.DataLen = (long long)size > present ? present : (long)size;
    return WAVREAD_OK;
}

// Appends the data bytes by the channel rule of the kind.
void TakeSamples(BASESOUND &sound, int kind, const WAVFILE &w) {
    const unsigned char *d = Bytes(w.Image) + w.DataPos;
    long n = w.DataLen;
    if (n <= 0)
        return;
    const unsigned char *rev = NULL;
    if (kind == KIND_ALAW || kind == KIND_ULAW)
        rev = gSoundCodeTables.Reverse;
    if (w.Fmt.Channels == 2) {
        // The first channel only: 16-bit samples for BASE and WAV16, bytes
        // for the 8-bit kinds (A-law and mu-law bit-reversed as below).
        int width = (kind == KIND_WAV16 || kind == KIND_BASE) ? 2 : 1;
        long frames = n / (2 * width);
        STRINGBASE out(SOUND_DEFAULTBLOCKSIZE);
        if (frames <= 0 || !MakeWork(out, (int)(frames * width)))
            return;
        for (long f = 0; f < frames; f++) {
            if (rev)
                out.Buffer[f] = (char)rev[d[f * 2]];
            else
                memcpy(out.Buffer + f * width, d + f * 2 * width, (size_t)width);
        }
        sound.Data.AppendBytes(out.Buffer, out.StrLen);
        return;
    }
    if (rev) {
        STRINGBASE out(SOUND_DEFAULTBLOCKSIZE);
        if (!MakeWork(out, (int)n))
            return;
        for (long i = 0; i < n; i++)
            out.Buffer[i] = (char)rev[d[i]];
        sound.Data.AppendBytes(out.Buffer, out.StrLen);
    } else {
        sound.Data.AppendBytes(d, (int)n);
    }
}

const char *KindByFormat(unsigned int tag, unsigned int bits) {
    if (tag == 1 && bits == 16) return "WAV16";
    if (tag == 1 && bits == 8) return "WAV8";
    if (tag == 6 && bits == 8) return "ALAW";
    if (tag == 7 && bits == 8) return "ULAW";
    return NULL;
}

}  // namespace

BOOL BASESOUND::Load(const FILENAME &file) {
    STRING kindtext = GetKind();
    int kind = KindOf(kindtext);
    int sampling = GetSampleRate();
    WAVFILE w;
    int rc = ReadWavFile(file, w);
    if (rc == WAVREAD_NOFILE)
        return FALSE;
    if (rc != WAVREAD_OK)
        return FALSE;
    unsigned int wanted = kind == KIND_ALAW ? 6 : kind == KIND_ULAW ? 7 : 1;
    if (kind == KIND_NONE)
        ARVASSERTINFO(FALSE, "%s", CheckNullText(kindtext.Buffer));
    else if (w.Fmt.FormatTag != wanted)
        LogitPrint("BASESOUND::Load %s: format tag %u for a %s sound\n", file.Text(), w.Fmt.FormatTag,
                   CheckNullText(kindtext.Buffer));
    if ((unsigned long)sampling != w.Fmt.SamplesPerSec)
        LogitPrint("BASESOUND::Load %s: %lu samples per second for a sound of %d\n", file.Text(),
                   w.Fmt.SamplesPerSec, sampling);
    if (w.DataLen < 0 || w.DataLen < w.DataDeclared) {
        LogitPrint("BASESOUND::Load %s: data chunk of %ld bytes, %ld present\n", file.Text(),
                   w.DataDeclared, w.DataLen);
        return FALSE;
    }
    TakeSamples(*this, kind, w);
    return TRUE;
}

BASESOUND *LoadSoundFile(const FILENAME &file) {
    WAVFILE w;
    if (ReadWavFile(file, w) != WAVREAD_OK)
        return NULL;
    const char *kind = KindByFormat(w.Fmt.FormatTag, w.Fmt.BitsPerSample);
    if (!kind) {
        LogitPrint("LoadSoundFile %s: format tag %u with %u bits\n", file.Text(), w.Fmt.FormatTag,
                   w.Fmt.BitsPerSample);
        return NULL;
    }
    if (w.DataLen < 0 || w.DataLen < w.DataDeclared) {
        LogitPrint("LoadSoundFile %s: data chunk of %ld bytes, %ld present\n", file.Text(), w.DataDeclared,
                   w.DataLen);
        return NULL;
    }
    // Rates no sound card or line has, and sounds that would take more than
    // the limit on the line (16-bit samples at 8000 per second), are refused.
    if (w.Fmt.SamplesPerSec < SOUND_MINRATE || w.Fmt.SamplesPerSec > SOUND_MAXRATE) {
        LogitPrint("LoadSoundFile %s: %lu samples per second are outside %d to %d: refused\n", file.Text(),
                   w.Fmt.SamplesPerSec, SOUND_MINRATE, SOUND_MAXRATE);
        return NULL;
    }
    long long width = w.Fmt.BitsPerSample == 16 ? 2 : 1;
    long long frames = (long long)w.DataLen / (width * (w.Fmt.Channels == 2 ? 2 : 1));
    long long online = frames * 8000 / (long long)w.Fmt.SamplesPerSec * 2;
    if (online > SOUND_MAXBYTES || frames * 2 > SOUND_MAXBYTES) {
        LogitPrint("LoadSoundFile %s: %lld samples at %lu per second would take %lld bytes: refused\n",
                   file.Text(), frames, w.Fmt.SamplesPerSec, online);
        return NULL;
    }
    STRING format;
    format.Printf("SOUND %s:%lu", kind, w.Fmt.SamplesPerSec);
    BASESOUND *sound = CreateSound(format.Buffer);
    if (!sound)
        return NULL;
    TakeSamples(*sound, KindOf(STRING(kind)), w);
    return sound;
}

BOOL BASESOUND::Save(const FILENAME &file) {
    STRING kindtext = GetKind();
    int kind = KindOf(kindtext);
    unsigned long rate = (unsigned long)GetSampleRate();
    if (kind == KIND_NONE)
        ARVASSERTINFO(FALSE, "%s", CheckNullText(kindtext.Buffer));
    bool wide = kind == KIND_BASE || kind == KIND_WAV16;
    unsigned int tag = kind == KIND_ALAW ? 6 : kind == KIND_ULAW ? 7 : 1;
    unsigned int align = wide ? 2 : 1;

    long long datalen = Data.StrLen;
    long long riffsize = 4 + 8 + 18 + 8 + datalen + (datalen & 1);
    if (riffsize > 0x7FFFFFF0LL) {
        LogitPrint("BASESOUND::Save %s: %lld bytes are too many\n", file.Text(), datalen);
        return FALSE;
    }
    BINARY image;
    image.Make(0);
    image.BlockSize = (int)(riffsize + 64);
    image.AppendBytes("RIFF", 4);
    PutU32(image, (unsigned long)riffsize);
    image.AppendBytes("WAVEfmt ", 8);
    PutU32(image, 18);
    PutU16(image, tag);
    PutU16(image, 1);
    PutU32(image, rate);
    PutU32(image, rate * align);
    PutU16(image, align);
    PutU16(image, 8 * align);
    PutU16(image, 0);
    image.AppendBytes("data", 4);
    PutU32(image, (unsigned long)datalen);
    if (datalen > 0) {
        int start = image.StrLen;
        image.AppendBytes(Data.Buffer, (int)datalen);
        if (kind == KIND_ALAW || kind == KIND_ULAW) {
            unsigned char *q = (unsigned char *)image.Buffer + start;
            for (long long i = 0; i < datalen; i++)
                q[i] = BitReverse(q[i]);
        }
        if (datalen & 1)
            image.AppendBytes("", 1);
    }
    // A failed save (full disk, no room for the file) is the file system's
    // answer, not a program fault: logged, and the old file stays.
    BOOL hmmio = BINARY::Save(image, file, "wb");
    if (!hmmio)
        LogitPrint("BASESOUND::Save %s failed\n", file.Text());
    return hmmio;
}

// ---- a message that may not fit -------------------------------------------------------

namespace {

// The WAV header BASESOUND::Save writes (its 18-byte format chunk), for
// datalen sample bytes.
void MakeWavHeader(BINARY &image, int kind, unsigned long rate, long long datalen) {
    bool wide = kind == KIND_BASE || kind == KIND_WAV16;
    unsigned int tag = kind == KIND_ALAW ? 6 : kind == KIND_ULAW ? 7 : 1;
    unsigned int align = wide ? 2 : 1;
    image.Make(0);
    image.AppendBytes("RIFF", 4);
    PutU32(image, (unsigned long)(4 + 8 + 18 + 8 + datalen + (datalen & 1)));
    image.AppendBytes("WAVEfmt ", 8);
    PutU32(image, 18);
    PutU16(image, tag);
    PutU16(image, 1);
    PutU32(image, rate);
    PutU32(image, rate * align);
    PutU16(image, align);
    PutU16(image, 8 * align);
    PutU16(image, 0);
    image.AppendBytes("data", 4);
    PutU32(image, (unsigned long)datalen);
}

const long long kWavHeaderSize = 12 + 8 + 18 + 8;

int IsDiskFull(int error, unsigned long systemerror) {
    // ENOSPC; the system's ERROR_HANDLE_DISK_FULL and ERROR_DISK_FULL.
    return error == ENOSPC || systemerror == 39 || systemerror == 112;
}

} // namespace

int SaveSoundKeepingWhatFits(const BASESOUND &sound, const FILENAME &file, SOUNDSAVE *result) {
    SOUNDSAVE r = {SOUND_NOTSAVED, 0, 0, 0, 0};
    int kind = KindOf(sound.GetKind());
    if (kind == KIND_NONE)
        kind = KIND_WAV8;   // as Save writes an unknown kind
    unsigned long rate = (unsigned long)sound.GetSampleRate();
    int width = (kind == KIND_BASE || kind == KIND_WAV16) ? 2 : 1;
    long long datalen = sound.Data.Buffer ? sound.Data.StrLen : 0;

    BINARY header;
    MakeWavHeader(header, kind, rate, datalen);
    // The samples as they go to the file (A-law and mu-law in the standard bit order).
    BINARY samples;
    const char *data = sound.Data.Buffer ? sound.Data.Buffer : "";
    if (kind == KIND_ALAW || kind == KIND_ULAW) {
        samples.Make((int)datalen, data);
        unsigned char *q = (unsigned char *)samples.Buffer;
        for (long long i = 0; i < datalen; i++)
            q[i] = BitReverse(q[i]);
        data = samples.Buffer ? samples.Buffer : "";
    }

    errno = 0;
    FILE *f = FILENAME::fsopen(file, "wb");
    if (!f) {
        r.Error = errno;
        r.SystemError = OSYS::GetLastError();
        r.DiskFull = IsDiskFull(errno, OSYS::GetLastError());
        LogitPrint("SaveSoundKeepingWhatFits %s cannot be made (errno %d)\n", file.Text(), errno);
        if (result)
            *result = r;
        return r.Result;
    }
    setvbuf(f, NULL, _IONBF, 0);
    int failed = 0, error = 0;
    unsigned long systemerror = 0;
    // A write that takes only part of its bytes is tried again with the
    // rest: only a write that takes nothing tells why (a partial write
    // leaves no reason behind on every system).
    // How far a write got is read from the file's position (the stream is
    // unbuffered): some runtimes count a partial write as none.
    auto put = [&](const char *bytes, long long n) {
        long base = ftell(f);
        for (long long at = 0; at < n && !failed;) {
            size_t piece = (size_t)(n - at > 65536 ? 65536 : n - at);
            errno = 0;
            clearerr(f);
            size_t wrote = fwrite(bytes + at, 1, piece, f);
            long now = base >= 0 ? ftell(f) : -1;
            long long done = now >= 0 ? (long long)(now - base) : at + (long long)wrote;
            if (done <= at) {
                failed = 1;
                error = errno;
                systemerror = OSYS::GetLastError();
                break;
            }
            at = done;
            // The position may stand behind a write counted as none.
            if (now >= 0 && wrote != piece && fseek(f, now, SEEK_SET) != 0) {
                failed = 1;
                error = errno;
                systemerror = OSYS::GetLastError();
            }
        }
    };
    put(header.Buffer, header.StrLen);
    put(data, datalen);
    if (!failed && (datalen & 1))
        put("", 1);
    errno = 0;
    if (fflush(f) != 0 && !failed) {
        failed = 1;
        error = errno;
        systemerror = OSYS::GetLastError();
    }
    if (fclose(f) != 0 && !failed) {
        failed = 1;
        error = errno;
        systemerror = OSYS::GetLastError();
    }
    if (!failed) {
        r.Result = SOUND_SAVED;
        r.BytesKept = datalen;
        if (result)
            *result = r;
        return r.Result;
    }
    r.DiskFull = IsDiskFull(error, systemerror);
    r.Error = error;
    r.SystemError = systemerror;
    unsigned long long size = file.GetSize();
    LogitPrint("SaveSoundKeepingWhatFits %s: a write fell short (errno %d, system %lu), %lld bytes on the disk\n",
               file.Text(), error, systemerror, size == FILENAME_NOSIZE ? -1LL : (long long)size);
    long long kept = size == FILENAME_NOSIZE ? 0 : (long long)size - kWavHeaderSize;
    if (kept > datalen)
        kept = datalen;
    // Whole samples only, and no pad byte behind an odd length.
    kept -= kept % 2 == 1 ? 1 : 0;
    kept -= kept % width;
    if (kept >= width) {
        // The header's sizes rewritten in place: no byte more is needed.
        BINARY fixed;
        MakeWavHeader(fixed, kind, rate, kept);
        FILE *g = FILENAME::fsopen(file, "r+b");
        int ok = g != NULL;
        if (g) {
            ok = fwrite(fixed.Buffer, 1, (size_t)fixed.StrLen, g) == (size_t)fixed.StrLen;
            if (fclose(g) != 0)
                ok = 0;
        }
        BASESOUND *check = ok ? LoadSoundFile(file) : NULL;
        if (check && check->Data.StrLen > 0) {
            r.Result = SOUND_SAVEDPART;
            r.BytesKept = kept;
        }
        delete check;
    }
    if (r.Result != SOUND_SAVEDPART) {
        r.BytesKept = 0;
        if (!file.Delete() && file.Exists())
            LogitPrint("SaveSoundKeepingWhatFits %s cannot be removed\n", file.Text());
    }
    LogitPrint("SaveSoundKeepingWhatFits %s: %s, %lld sample bytes kept\n", file.Text(),
               r.Result == SOUND_SAVEDPART ? "the beginning kept" : "no file", r.BytesKept);
    if (result)
        *result = r;
    return r.Result;
}
