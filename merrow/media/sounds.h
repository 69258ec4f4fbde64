// Sound objects, G.711 coding and WAV files.
//
// A sound is a format text "SOUND <kind>:<rate>" and its sample bytes:
//   BASE   16-bit signed linear PCM, little-endian, mono
//   WAV16  the same bytes as BASE
//   WAV8   8-bit unsigned linear PCM, 128 = silence
//   ALAW   G.711 A-law, every byte bit-reversed (the B channel's bit order)
//   ULAW   G.711 mu-law, every byte bit-reversed
// Every conversion goes through BASE: ToBase of the source, FromBase of the
// target. WAV files hold A-law and mu-law in the standard bit order.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/abstract.h"

#define SOUND_DEFAULTBLOCKSIZE 4096

class BASESOUND : public ABSTRACT {
public:
    BASESOUND(const char *format, int blocksize);
    BASESOUND(const void *bytes, int len, const char *format, int blocksize);
    ~BASESOUND() override;

    // WAV files, the same code for every kind.
    // Appends the file's samples; kind and rate come from Format.
    BOOL Load(const FILENAME &file) override;
    // Writes this sound as a new file, replacing one of that name.
    BOOL Save(const FILENAME &file) override;
    // BASE has none: reports and gives the empty text.
    STRING GetTypeName() override;
    // Makes this object hold the audio of a BASE sound in its own kind.
    virtual void FromBase(const BASESOUND &base);
    // A new BASE sound (owned by the caller) with this sound's audio.
    virtual BASESOUND *ToBase() const;
    // Linear interpolation to the new rate (BASE and WAV16 only). A result
    // of more than SOUND_MAXBYTES is refused (logged): the sound stays as
    // it was, at its old rate.
    virtual void Resample(int newrate);

    // The number behind ":" of the format's second word; 8000 when Format is empty.
    int GetSampleRate() const;
    // The kind: the format's second word up to ":".
    STRING GetKind() const;
    // The rate as it stands in the format text.
    STRING GetRateText() const;

    // Scales 16-bit samples so that the peak reaches 28000 (flag: one step more).
    void Normalize(int flag);
    // Scales 16-bit samples by the square of percent/100.
    void ScaleVolume(int percent);

    // Sets Format to "SOUND <kind>:" and the rate text.
    void SetFormat(const char *kind, const STRING &ratetext);
};

class WAV16SOUND : public BASESOUND {
public:
    WAV16SOUND(const char *format, int blocksize) : BASESOUND(format, blocksize) {}
    WAV16SOUND(const void *bytes, int len, const char *format, int blocksize)
        : BASESOUND(bytes, len, format, blocksize) {}
    STRING GetTypeName() override;
    void FromBase(const BASESOUND &base) override;
    BASESOUND *ToBase() const override;
};

class WAV8SOUND : public BASESOUND {
public:
    WAV8SOUND(const char *format, int blocksize) : BASESOUND(format, blocksize) {}
    STRING GetTypeName() override;
    void FromBase(const BASESOUND &base) override;
    BASESOUND *ToBase() const override;
    void Resample(int newrate) override;
};

class ALAWSOUND : public BASESOUND {
public:
    ALAWSOUND(const char *format, int blocksize) : BASESOUND(format, blocksize) {}
    ALAWSOUND(const void *bytes, int len, const char *format, int blocksize)
        : BASESOUND(bytes, len, format, blocksize) {}
    STRING GetTypeName() override;
    void FromBase(const BASESOUND &base) override;
    BASESOUND *ToBase() const override;
    void Resample(int newrate) override;
};

class ULAWSOUND : public BASESOUND {
public:
    ULAWSOUND(const char *format, int blocksize) : BASESOUND(format, blocksize) {}
    STRING GetTypeName() override;
    void FromBase(const BASESOUND &base) override;
    BASESOUND *ToBase() const override;
    void Resample(int newrate) override;
};

// A new empty sound of the kind the format text names (block size 4096),
// owned by the caller; NULL (reported) for an unknown kind.
BASESOUND *CreateSound(const char *format);
// The sample rates a sound file may have, and the most bytes a sound may
// take as 16-bit samples at the line's 8000 samples per second: a file
// outside them is refused at load.
#define SOUND_MINRATE  4000
#define SOUND_MAXRATE  192000
#define SOUND_MAXBYTES (64LL * 1024 * 1024)

// A new sound of the kind the WAV file's format block gives, owned by the
// caller; NULL when the file cannot be opened, is no WAV file of a known
// coding, is damaged, or is refused (logged): a rate outside SOUND_MINRATE
// to SOUND_MAXRATE, or more than SOUND_MAXBYTES once resampled to 16-bit
// samples at 8000 per second.
BASESOUND *LoadSoundFile(const FILENAME &file);

// What SaveSoundKeepingWhatFits did.
#define SOUND_NOTSAVED  0   // no file is left
#define SOUND_SAVED     1   // the whole sound
#define SOUND_SAVEDPART 2   // a valid WAV file of the sound's beginning
struct SOUNDSAVE {
    int Result;            // SOUND_*
    long long BytesKept;   // sample bytes in the file
    int DiskFull;          // a write fell short because the disk is full
    int Error;             // the runtime's error number of the failure (0: none)
    unsigned long SystemError;   // the system's error code of it (0: none)
};
// Writes the sound as a WAV file straight into the file (no temporary
// file). When a write falls short (a full disk, a write error) and the
// file holds the header and at least one sample, its chunk sizes are set
// to what it holds: a valid, shorter WAV file stays. Otherwise the file is
// removed. Returns the result (SOUND_*).
int SaveSoundKeepingWhatFits(const BASESOUND &sound, const FILENAME &file, SOUNDSAVE *result);

// ---- G.711 ---------------------------------------------------------------------
//
// The coders run once per sample in every conversion: they are inline, over
// code tables that the compiler computes (no start-up work, no locks).

// Inlined even where the compiler does not optimise (debug builds).
#if defined(__GNUC__) || defined(__clang__)
#define SOUND_INLINE inline __attribute__((always_inline))
#else
#define SOUND_INLINE inline
#endif

// Biased magnitudes (132 + |sample|, 132..32900) divided by 8: the mu-law
// code word before the sign is applied depends on nothing below bit 3.
#define SOUND_MUENCODE_ENTRIES ((132 + 32768) / 8 + 1)

struct SOUNDCODETABLES {
    // Biased magnitude / 8 to the inverted-positive mu-law word (segment and
    // step; 0x7F for segment 8 and above, which the coder clips to the top).
    unsigned char MuEncode[SOUND_MUENCODE_ENTRIES];
    // The same to the A-law code word: positive samples, then negative ones.
    unsigned char AEncode[2 * SOUND_MUENCODE_ENTRIES];
    unsigned char Reverse[256];        // byte with its bits reversed
    short MuExpand[256];               // mu-law code word to sample
    short AExpand[256];                // A-law code word to sample (by way of mu-law)
    short AExpandStored[256];          // stored (line-order) A-law byte to sample
    short MuExpandStored[256];         // stored (line-order) mu-law byte to sample
    unsigned char MuToAStored[256];    // mu-law code word to stored A-law byte
    unsigned char MuToA[256];          // mu-law code word to A-law code word
    unsigned char AToMu[256];          // A-law code word to mu-law code word
};
extern const SOUNDCODETABLES gSoundCodeTables;

// A 16-bit sample to a mu-law code word (standard bit order): the common
// reference coder (bias 132, clip at 32635, no zero-code suppression), by
// way of the table of biased magnitudes. A biased magnitude of 32768 or more
// has its leading bit in segment 8 and gives the largest code, as the clip.
SOUND_INLINE unsigned char MuLawEncode(short sample) {
    unsigned negative = sample < 0 ? 1u : 0u;
    unsigned lin = 132u + (unsigned)(negative ? -(int)sample : (int)sample);
    // Positive words are inverted entirely, negative ones without bit 7.
    const unsigned char *table = gSoundCodeTables.MuEncode;   // lin / 8 is at most 4112
    return (unsigned char)(table[lin >> 3] ^ (0xFFu ^ (negative << 7)));
}
// A mu-law code word (standard bit order) to its 16-bit sample.
SOUND_INLINE short MuLawDecode(unsigned char code) {
    const short *table = gSoundCodeTables.MuExpand;   // 256 entries: every code is inside
    return table[code];
}
// The G.711 code conversions between the two laws (standard bit order).
SOUND_INLINE unsigned char MuLawToALaw(unsigned char ulaw) { return gSoundCodeTables.MuToA[ulaw]; }
SOUND_INLINE unsigned char ALawToMuLaw(unsigned char alaw) { return gSoundCodeTables.AToMu[alaw]; }
// A 16-bit sample to an A-law code word (standard bit order), by way of mu-law.
SOUND_INLINE unsigned char ALawEncode(short sample) {
    unsigned negative = sample < 0 ? 1u : 0u;
    unsigned lin = 132u + (unsigned)(negative ? -(int)sample : (int)sample);
    const unsigned char *table = gSoundCodeTables.AEncode;    // lin / 8 is at most 4112
    return table[negative * SOUND_MUENCODE_ENTRIES + (lin >> 3)];
}
// An A-law code word (standard bit order) to its 16-bit sample (a mu-law
// reconstruction value).
SOUND_INLINE short ALawDecode(unsigned char code) {
    const short *table = gSoundCodeTables.AExpand;    // 256 entries: every code is inside
    return table[code];
}
// The byte with its eight bits in reverse order.
SOUND_INLINE unsigned char BitReverse(unsigned char byte) { return gSoundCodeTables.Reverse[byte]; }
