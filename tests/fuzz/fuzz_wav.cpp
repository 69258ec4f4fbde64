// WAV files read into sounds, on arbitrary files: LoadSoundFile and the
// loading into a sound of each kind refuse or read without a question and
// never take more bytes than the data chunk holds; a sound read is saved and
// read back with the same samples, and converts to the line's coding at the
// line's rate as an announcement does.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzzhooks.h"
#include "merrow/base/osysfile.h"
#include "merrow/media/sounds.h"

namespace {

const char *const kKinds[] = {"SOUND WAV16:8000", "SOUND WAV8:8000", "SOUND ALAW:8000", "SOUND ULAW:8000",
                              "SOUND BASE:8000"};

bool SameData(const BASESOUND &a, const BASESOUND &b) {
    int la = a.Data.Buffer ? a.Data.StrLen : 0, lb = b.Data.Buffer ? b.Data.StrLen : 0;
    return la == lb && (la == 0 || memcmp(a.Data.Buffer, b.Data.Buffer, (size_t)la) == 0);
}

// As an announcement is made ready for the line: to 16-bit samples, to
// 8000 Hz, to A-law. Very long results of odd rates are left out.
void ToLine(const BASESOUND &sound) {
    std::unique_ptr<BASESOUND> base(sound.ToBase());
    int rate = base->GetSampleRate();
    FUZZ_CHECK(rate > 0, "rate %d", rate);
    double samples = (double)(base->Data.StrLen / 2) * 8000.0 / rate;
    if (samples < 4e6)
        base->Resample(8000);
    std::unique_ptr<BASESOUND> line(CreateSound("SOUND ALAW:8000"));
    line->FromBase(*base);
}

unsigned int Get16(const uint8_t *p) { return p[0] | (p[1] << 8); }
unsigned int Get32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned int)p[3] << 24); }

// For a file laid out the plain way (RIFF WAVE, the format chunk first,
// the data chunk right behind it): the number of bytes the sound must hold,
// one channel of every frame; -1 for any other layout.
long long PlainLayoutBytes(const uint8_t *data, size_t size) {
    if (size < 12 + 8 + 16 + 8 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVEfmt ", 8) != 0)
        return -1;
    unsigned int fmtsize = Get32(data + 16);
    if (fmtsize != 16 && fmtsize != 18)
        return -1;
    size_t at = 20 + fmtsize;
    if (at + 8 > size || memcmp(data + at, "data", 4) != 0)
        return -1;
    unsigned long long riffend = 8ull + Get32(data + 4);
    if (riffend < at + 8 || riffend > size)
        return -1;
    unsigned long long declared = Get32(data + at + 4), present = riffend - (at + 8);
    if (declared > present)
        return -1;
    unsigned int channels = Get16(data + 22), bits = Get16(data + 34);
    long long width = bits == 16 ? 2 : 1;
    return channels == 2 ? (long long)(declared / (2 * width)) * width : (long long)declared;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > (1 << 20))
        return 0;
    FILENAME name(FuzzWriteFile("input.wav", data, size));

    std::unique_ptr<BASESOUND> sound(LoadSoundFile(name));
    if (sound) {
        FUZZ_CHECK(sound->Data.StrLen <= (int)size, "%d bytes from a file of %zu", sound->Data.StrLen, size);
        FUZZ_CHECK(sound->GetSampleRate() > 0, "rate %d", sound->GetSampleRate());
        long long plain = PlainLayoutBytes(data, size);
        FUZZ_CHECK(plain < 0 || plain == sound->Data.StrLen, "%d bytes of audio, the file holds %lld",
                   sound->Data.StrLen, plain);
        FUZZ_CHECK(sound->Save(FILENAME("again.wav")), "the sound cannot be saved");
        std::unique_ptr<BASESOUND> back(LoadSoundFile(FILENAME("again.wav")));
        FUZZ_CHECK(back && SameData(*sound, *back), "saved and read again, the samples differ");
        FUZZ_CHECK(strcmp(back->Format.Buffer, sound->Format.Buffer) == 0, "format %s read back as %s",
                   sound->Format.Buffer, back->Format.Buffer);
        ToLine(*sound);
    }
    for (const char *kind : kKinds) {
        std::unique_ptr<BASESOUND> into(CreateSound(kind));
        into->Data.AppendBytes("ab", 2);
        if (into->Load(name))
            FUZZ_CHECK(into->Data.StrLen >= 2 && into->Data.StrLen <= (int)size + 2 &&
                           memcmp(into->Data.Buffer, "ab", 2) == 0,
                       "%s: %d bytes after loading a file of %zu", kind, into->Data.StrLen, size);
        else
            FUZZ_CHECK(into->Data.StrLen == 2, "%s: a refused file changed the sound", kind);
    }
    return 0;
}
