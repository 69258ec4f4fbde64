// Media of the simulated B channels.
#include "media.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace linesim {

// Works on the top 13 bits only, so inputs that differ in the low three bits share a code word.
// Example: 1000 gives mag 125, segment 2 and mantissa 15, so 0xAF before the XOR and 0xFA after
// it; AlawDecode turns that back into 1008.
uint8_t AlawEncode(int16_t sample) {
    // 13-bit magnitude; bit 8 of the code word set means positive.
    int value = sample;
    uint8_t sign = 0x80;
    if (value < 0) {
        sign = 0x00;
        // The extra -1 makes the negative range mirror the positive one: -1 becomes 0 and -32768
        // becomes 32767, so mag stays within 12 bits without clipping.
        value = -value - 1;
    }
    int mag = value >> 3;  // 0..4095
    uint8_t code;
    // Segment 0 has the same step as segment 1 and no implied leading bit, so it can't share the
    // shift below.
    if (mag < 32) {
        code = static_cast<uint8_t>(mag >> 1);
    } else {
        // Finds the segment whose range holds mag: 32..63 is segment 1, 64..127 is 2, up to
        // 2048..4095 for 7. Shifting by seg then leaves the leading bit at bit 4, where the mask
        // drops it; the decoder puts it back.
        int seg = 1;
        while (seg < 7 && mag >= (64 << (seg - 1))) ++seg;
        code = static_cast<uint8_t>((seg << 4) | ((mag >> seg) & 0x0F));
    }
    // The XOR inverts every other bit as G.711 asks. A sample of 0 thus becomes 0xD5, and -1
    // becomes 0x55.
    return static_cast<uint8_t>((sign | code) ^ 0x55);
}

// Returns the middle of the interval that the code word stands for, hence the "+ 1" in both
// branches. No code decodes to 0: the two smallest values are 8 and -8. The largest magnitude is
// 32256, so the cast can't overflow.
int16_t AlawDecode(uint8_t code) {
    code ^= 0x55;
    int seg = (code >> 4) & 7;
    int mant = code & 0x0F;
    int mag;
    if (seg == 0)
        mag = (mant << 1) + 1;
    else
        mag = ((mant | 0x10) * 2 + 1) << (seg - 1);
    mag <<= 3;
    return static_cast<int16_t>((code & 0x80) ? mag : -mag);
}

// Swaps the nibbles, then the bit pairs, then neighbouring bits: 0x01 goes to 0x10, 0x40 and 0x80.
// Applying it twice gives the byte back, so one function serves both directions of the line.
uint8_t ReverseBits(uint8_t b) {
    b = static_cast<uint8_t>(((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
    b = static_cast<uint8_t>(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
    b = static_cast<uint8_t>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
    return b;
}

// Example: 1000 plus the bias is 1132, which lies in segment 3 (1024..2047) with mantissa 1; 0x31
// inverted is 0xCE, and MulawDecode returns 988 for it.
uint8_t MulawEncode(int16_t sample) {
    // Bias 132, clipped at 32635; the word is sent inverted.
    int value = sample;
    uint8_t sign = 0;
    if (value < 0) {
        sign = 0x80;
        value = -value;
    }
    // The clip comes before the bias so that the sum is at most 32767 and segment 7 is enough. It
    // also catches -32768, whose negation, 32768, fits an int but not an int16_t.
    if (value > 32635) value = 32635;
    value += 0x84;
    // The segment is the position of the leading bit above bit 7.
    int seg = 0;
    while (seg < 7 && value >= (0x100 << seg)) ++seg;
    // The bias guarantees a leading bit at position seg + 7. The four bits below it are the
    // mantissa, and the mask removes the leading bit itself.
    uint8_t mant = static_cast<uint8_t>((value >> (seg + 3)) & 0x0F);
    return static_cast<uint8_t>(~(sign | (seg << 4) | mant));
}

// Rebuilds the biased magnitude, shifts it by the segment and only then takes the bias off; the
// subtraction must come last because the encoder added the bias before choosing the segment. 0xFF
// decodes to 0.
int16_t MulawDecode(uint8_t code) {
    code = static_cast<uint8_t>(~code);
    int t = ((code & 0x0F) << 3) + 0x84;
    t <<= (code & 0x70) >> 4;
    return static_cast<int16_t>((code & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Encodes first and reverses second; SampleFromLine undoes the steps in the opposite order. A-law
// silence (sample 0) is 0xD5 as a code word and 0xAB on the line. Both ends must use the same law.
uint8_t LineFromSample(int16_t sample, Law law) {
    return ReverseBits(law == Law::Ulaw ? MulawEncode(sample) : AlawEncode(sample));
}
int16_t SampleFromLine(uint8_t lineByte, Law law) {
    uint8_t code = ReverseBits(lineByte);
    return law == Law::Ulaw ? MulawDecode(code) : AlawDecode(code);
}

namespace {

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. The caller must make sure that four bytes are there.
uint32_t Le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Put16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}

}  // namespace

// Reads the file in one piece after checking its size, so an oversized file is refused before
// memory is taken for it. An empty file succeeds with an empty vector. After a false return the
// content of *bytes must not be used.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error, size_t maxBytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    f.seekg(0, std::ios::end);
    std::streamoff size = f.tellg();
    // tellg answers -1 when the position can't be told; this test has to precede the unsigned cast
    // below, which would turn -1 into a huge size.
    if (size < 0) {
        *error = "cannot read " + path;
        return false;
    }
    if (static_cast<unsigned long long>(size) > maxBytes) {
        *error = "file too large: " + path;
        return false;
    }
    f.seekg(0, std::ios::beg);
    bytes->resize(static_cast<size_t>(size));
    if (size > 0 && !f.read(reinterpret_cast<char *>(bytes->data()), size)) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        *error = "cannot create " + path;
        return false;
    }
    if (!bytes.empty()) f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream's buffer, so a failed write may show only now. The state is
    // therefore tested after close and not after write.
    f.close();
    if (!f) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

// Collects the format and data chunks first and decodes after the walk, so their order in the file
// doesn't matter. *samples is cleared at the start and stays empty on failure.
bool ParseWav(const std::vector<uint8_t> &file, std::vector<int16_t> *samples, std::string *error) {
    samples->clear();
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
        std::string(file.begin() + 8, file.begin() + 12) != "WAVE") {
        *error = "not a WAV file";
        return false;
    }
    size_t pos = 12;
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFmt = false;
    const uint8_t *data = nullptr;
    size_t dataSize = 0;
    // Requiring a whole 8-byte chunk header keeps "file.size() - body" from wrapping; fewer
    // trailing bytes are ignored.
    while (pos + 8 <= file.size()) {
        std::string id(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos + 4));
        size_t size = Le32(&file[pos + 4]);
        size_t body = pos + 8;
        size_t avail = file.size() - body;
        if (size > avail) {
            if (id != "data") {
                *error = "WAV chunk runs past the end of the file";
                return false;
            }
            size = avail;  // a cut recording: take what is there
        }
        if (id == "fmt ") {
            if (size < 16) {
                *error = "WAV format chunk too short";
                return false;
            }
            format = Le16(&file[body]);
            channels = Le16(&file[body + 2]);
            rate = Le32(&file[body + 4]);
            bits = Le16(&file[body + 14]);
            // In the extensible format the real coding is in the first two bytes of the subformat
            // field, 24 bytes into the chunk. It is read only when the chunk is long enough to
            // hold it.
            if (format == 0xFFFE && size >= 26) format = Le16(&file[body + 24]);
            haveFmt = true;
        } else if (id == "data") {
            data = &file[body];
            dataSize = size;
        }
        // Chunks start at even offsets, so an odd size is followed by one pad byte that the size
        // doesn't count: a 5-byte body moves pos on by 6.
        pos = body + size + (size & 1);
    }
    if (!haveFmt || !data) {
        *error = "WAV file without format or data";
        return false;
    }
    // Besides limiting what is accepted, this keeps channels and rate away from zero, since both
    // are divisors below.
    if (channels < 1 || channels > 8 || rate < 1000 || rate > 192000) {
        *error = "WAV format not supported";
        return false;
    }
    size_t width;
    if (format == 1 && (bits == 8 || bits == 16))
        width = bits / 8;
    else if ((format == 6 || format == 7) && bits == 8)
        width = 1;
    else {
        *error = "WAV coding not supported";
        return false;
    }
    size_t frame = width * channels;
    // Integer division drops an incomplete last frame, which a cut recording may have.
    size_t frames = dataSize / frame;
    std::vector<int16_t> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        // Eight channels of 16-bit samples sum to at most 262144 in magnitude, so an int holds the
        // sum, and the average fits 16 bits again.
        int sum = 0;
        for (size_t c = 0; c < channels; ++c) {
            const uint8_t *p = data + i * frame + c * width;
            int v;
            if (format == 6)
                v = AlawDecode(*p);
            else if (format == 7)
                v = MulawDecode(*p);
            else if (width == 1)
                v = (static_cast<int>(*p) - 128) * 256;
            else
                v = static_cast<int16_t>(Le16(p));
            sum += v;
        }
        mono[i] = static_cast<int16_t>(sum / static_cast<int>(channels));
    }
    if (rate == 8000) {
        *samples = std::move(mono);
        return true;
    }
    // Linear interpolation to 8000 Hz.
    size_t outCount = static_cast<size_t>(static_cast<unsigned long long>(frames) * 8000ULL / rate);
    samples->resize(outCount);
    // Each output sample lies between two input samples. At 11025 Hz, output 1 maps to position
    // 1.378: input 1 plus 0.378 of the step to input 2.
    for (size_t i = 0; i < outCount; ++i) {
        double src = static_cast<double>(i) * rate / 8000.0;
        size_t k = static_cast<size_t>(src);
        double frac = src - static_cast<double>(k);
        // Past the end the last input sample is repeated. The loop runs only when outCount is
        // above zero, which needs at least one frame, so "frames - 1" can't wrap.
        int a = mono[k < frames ? k : frames - 1];
        int b = mono[k + 1 < frames ? k + 1 : frames - 1];
        (*samples)[i] = static_cast<int16_t>(a + (b - a) * frac);
    }
    return true;
}

// Only the parse error gets the path added; the texts from ReadWholeFile already carry it.
bool ReadWavFile(const std::string &path, std::vector<int16_t> *samples, std::string *error, size_t maxBytes) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, error, maxBytes)) return false;
    if (!ParseWav(file, samples, error)) {
        *error += ": " + path;
        return false;
    }
    return true;
}

namespace {

std::vector<uint8_t> WavHeader(uint16_t format, uint16_t bits, size_t dataBytes) {
    std::vector<uint8_t> b;
    const char *riff = "RIFF";
    b.insert(b.end(), riff, riff + 4);
    // 36 is what follows this field before the audio: 4 bytes for WAVE, 8 + 16 for the format
    // chunk and 8 for the data chunk's header.
    Put32(b, static_cast<uint32_t>(36 + dataBytes));
    const char *wave = "WAVEfmt ";
    b.insert(b.end(), wave, wave + 8);
    Put32(b, 16);
    Put16(b, format);
    Put16(b, 1);
    Put32(b, 8000);
    // Bytes per second, then bytes per frame: with 16 bits they are 16000 and 2, with 8 bits 8000
    // and 1.
    Put32(b, 8000u * bits / 8);
    Put16(b, static_cast<uint16_t>(bits / 8));
    Put16(b, bits);
    const char *data = "data";
    b.insert(b.end(), data, data + 4);
    Put32(b, static_cast<uint32_t>(dataBytes));
    return b;
}

}  // namespace

std::vector<uint8_t> MakeAlawWav(const std::vector<uint8_t> &codes) { return MakeG711Wav(codes, Law::Alaw); }

std::vector<uint8_t> MakeG711Wav(const std::vector<uint8_t> &codes, Law law) {
    std::vector<uint8_t> b = WavHeader(law == Law::Ulaw ? 7 : 6, 8, codes.size());
    b.insert(b.end(), codes.begin(), codes.end());
    // An odd data chunk needs a pad byte, the one ParseWav steps over. The data size in the header
    // leaves it out.
    if (codes.size() & 1) b.push_back(0);
    return b;
}

std::vector<uint8_t> MakePcmWav(const std::vector<int16_t> &samples) {
    std::vector<uint8_t> b = WavHeader(1, 16, samples.size() * 2);
    for (int16_t s : samples) Put16(b, static_cast<uint16_t>(s));
    return b;
}

// The row of the key gives the low frequency and the column the high one: '5' is 770 and 1336 Hz.
// Lower-case a-d are accepted too. *low and *high are left untouched when the result is false.
bool DtmfFrequencies(char digit, int *low, int *high) {
    static const char keys[4][5] = {"123A", "456B", "789C", "*0#D"};
    static const int rows[4] = {697, 770, 852, 941};
    static const int cols[4] = {1209, 1336, 1477, 1633};
    char d = digit;
    if (d >= 'a' && d <= 'd') d = static_cast<char>(d - 'a' + 'A');
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (keys[r][c] == d) {
                *low = rows[r];
                *high = cols[c];
                return true;
            }
    return false;
}

// ms must not be negative, since it is cast to an unsigned count of 8 samples per millisecond. The
// phase starts at 0 on each call, so two appended tones don't join smoothly.
void AppendTone(std::vector<int16_t> &out, double f1, double f2, int ms, int amplitude) {
    const double pi = 3.14159265358979323846;
    size_t n = static_cast<size_t>(ms) * 8;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / 8000.0;
        double v = std::sin(2 * pi * f1 * t);
        if (f2 > 0) v += std::sin(2 * pi * f2 * t);
        // The amplitude applies to each sine, so a pair can peak at twice the value: 8000 gives up
        // to 16000. The limits below keep the cast in range for larger amplitudes.
        double s = v * amplitude;
        if (s > 32767) s = 32767;
        if (s < -32768) s = -32768;
        out.push_back(static_cast<int16_t>(s));
    }
}

void AppendDtmf(std::vector<int16_t> &out, const std::string &digits, int toneMs, int pauseMs, int amplitude) {
    for (char d : digits) {
        int lo, hi;
        // A character without a frequency pair adds neither tone nor pause, and lo and hi are not
        // set for it.
        if (!DtmfFrequencies(d, &lo, &hi)) continue;
        AppendTone(out, lo, hi, toneMs, amplitude);
        out.insert(out.end(), static_cast<size_t>(pauseMs) * 8, 0);
    }
}

namespace {

// Walks the records of an SFF document; calls back for each page header
// with its offset. Returns false when the bytes are no SFF document.
template <typename F>
bool WalkSff(const std::vector<uint8_t> &sff, F onPage, bool *ended = nullptr) {
    if (ended) *ended = false;
    if (sff.size() < 20 || sff[0] != 'S' || sff[1] != 'f' || sff[2] != 'f' || sff[3] != 'f') return false;
    // The header names the offset of the first record; an offset inside the 20-byte header is
    // raised to 20 so that the header isn't read as records.
    size_t pos = Le16(&sff[10]);
    if (pos < 20) pos = 20;
    // Every branch that doesn't leave the loop moves pos forward by at least one byte, so the walk
    // ends on any input. Running out of bytes still returns true; only *ended tells a whole
    // document from a cut one.
    while (pos < sff.size()) {
        uint8_t t = sff[pos];
        if (t == 254) {
            if (pos + 1 >= sff.size()) break;
            uint8_t len = sff[pos + 1];
            if (len == 0) {  // end of document
                if (ended) *ended = true;
                break;
            }
            if (pos + 2 + len > sff.size()) break;  // a page header cut short is no page
            onPage(pos);
            pos += 2 + len;
        } else if (t == 255) {
            if (pos + 1 >= sff.size()) break;
            uint8_t len = sff[pos + 1];
            pos += 2 + len;
        } else if (t == 0) {
            // This record has a 16-bit length after its type byte, so three bytes must be present
            // before the length is read.
            if (pos + 3 > sff.size()) break;
            pos += 3 + Le16(&sff[pos + 1]);
        } else if (t <= 216) {
            pos += 1 + t;
        } else {
            pos += 1;  // white lines skipped
        }
    }
    return true;
}

}  // namespace

int CountSffPages(const std::vector<uint8_t> &sff) {
    int pages = 0;
    if (!WalkSff(sff, [&](size_t) { ++pages; })) return -1;
    return pages;
}

bool SffDocumentComplete(const std::vector<uint8_t> &sff) {
    bool ended = false;
    // Both parts are needed: the walk also succeeds on a document that stops before its end mark.
    return WalkSff(sff, [](size_t) {}, &ended) && ended;
}

int SffFirstPageResolution(const std::vector<uint8_t> &sff) {
    int res = -1;
    WalkSff(sff, [&](size_t pos) {
        // The byte after the record's type and length holds the resolution. "res < 0" keeps the
        // first page's value when later pages call back too.
        if (res < 0 && pos + 2 < sff.size()) res = sff[pos + 2] ? 1 : 0;
    });
    return res;
}

}  // namespace linesim
