// Media of the simulated B channels: A-law in the line's bit order, WAV
// files, DTMF and call-progress tones, and a look into SFF fax files.
#ifndef LINESIM_CORE_MEDIA_H
#define LINESIM_CORE_MEDIA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linesim {

// The coding of the B channels (`line law`): A-law, or mu-law as in North
// America and Japan.
enum class Law { Alaw, Ulaw };

// G.711 A-law code word (standard bit order) of a 16-bit sample and back.
uint8_t AlawEncode(int16_t sample);
int16_t AlawDecode(uint8_t code);
// G.711 mu-law code word (standard bit order) and back.
uint8_t MulawEncode(int16_t sample);
int16_t MulawDecode(uint8_t code);
// The B channel carries each code word with its eight bits reversed.
uint8_t ReverseBits(uint8_t byte);
uint8_t LineFromSample(int16_t sample, Law law = Law::Alaw);
int16_t SampleFromLine(uint8_t lineByte, Law law = Law::Alaw);

// Reads a WAV file (PCM 8/16 bit, A-law, mu-law; mono or stereo; any rate)
// into 16-bit mono samples at 8000 Hz. Files larger than maxBytes and
// malformed files are refused with an error text.
bool ReadWavFile(const std::string &path, std::vector<int16_t> *samples, std::string *error,
                 size_t maxBytes = 64u * 1024 * 1024);
bool ParseWav(const std::vector<uint8_t> &file, std::vector<int16_t> *samples, std::string *error);
// Writes 8000 Hz mono: A-law (format 6) or mu-law (format 7) code words in
// standard order, or 16-bit PCM.
std::vector<uint8_t> MakeAlawWav(const std::vector<uint8_t> &codes);
std::vector<uint8_t> MakeG711Wav(const std::vector<uint8_t> &codes, Law law);
std::vector<uint8_t> MakePcmWav(const std::vector<int16_t> &samples);

// DTMF: the standard frequency pair of a keypad digit (0-9 * # A-D), false
// for other characters.
bool DtmfFrequencies(char digit, int *low, int *high);
// Appends tone and pause for each digit at 8000 Hz.
void AppendDtmf(std::vector<int16_t> &out, const std::string &digits, int toneMs, int pauseMs, int amplitude);
// A sine pair of the given duration (one frequency when f2 is 0).
void AppendTone(std::vector<int16_t> &out, double f1, double f2, int ms, int amplitude);

// Pages of an SFF document: the page headers until the end mark; -1 when
// the bytes do not start with an SFF document header.
int CountSffPages(const std::vector<uint8_t> &sff);
// True when the bytes hold a whole SFF document, up to its end mark.
bool SffDocumentComplete(const std::vector<uint8_t> &sff);
// The vertical resolution of the first page (0 normal, 1 fine), -1 unknown.
int SffFirstPageResolution(const std::vector<uint8_t> &sff);

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error, size_t maxBytes);
bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error);

}  // namespace linesim

#endif
