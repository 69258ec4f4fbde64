// The far end's own V.23 forward-channel modem (1200 bit/s, mark 1300 Hz,
// space 2100 Hz, 8000 samples a second), in floating point.
//
// Transmitter: a phase-continuous oscillator whose frequency follows the
// bits, the bit clock kept as a fraction of a sample (a bit lasts 6 2/3
// samples); level in dBm0, an offset added to both tones, and white noise
// at a given S/N over the whole line, carrier or not. With nothing queued
// the carrier is off (digital silence, plus the noise).
//
// Receiver: a complex band-pass around 1700 Hz (a windowed-sinc low-pass
// shifted up), then a quadrature discriminator: the sign of
// Im(z[n] conj(z[n-1])) mixed down by the centre frequency says whether
// the tone is above (space) or below (mark) 1700 Hz; a short moving
// average smooths it. A carrier detector on the band-pass power gates the
// character receiver, which finds the start bit's edge to a fraction of a
// sample and samples each bit in its middle (start bit checked at half a
// bit, stop bit at 9.5 bits).
//
// Both follow the shape of one DSP block: state, a function per block of
// samples, state kept between calls.
#ifndef LINESIM_CORE_V23MODEM_H
#define LINESIM_CORE_V23MODEM_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace linesim {

// The level of a sine of L dBm0 as its peak on the 16-bit scale (+3.14 dBm0
// is a full-scale sine).
double SineAmplitudeDbm0(double dbm0);

// Gaussian white noise from a seeded generator of its own.
class WhiteNoise {
public:
    explicit WhiteNoise(uint64_t seed = 1);
    double Next();  // unit variance
private:
    uint64_t state_;
    bool haveSpare_ = false;
    double spare_ = 0;
    double Uniform();
};

class V23Transmitter {
public:
    V23Transmitter();
    // Level of the tones in dBm0 (default -10), offset of both tones in Hz.
    void SetLevel(double dbm0);
    void SetOffset(double hz) { offset_ = hz; }
    // Noise at snrDb below the tones' power, over the full band, for as long
    // as samples are made; a negative value (the default) switches it off.
    void SetNoise(double snrDb, uint64_t seed = 1);

    // Queues bits (1 mark, 0 space), or a character: start bit, eight data
    // bits from the lowest, stop bit.
    void Bits(int count, int bit);
    void Byte(uint8_t byte);
    // Lead-in marks, the bytes as characters, lead-out marks.
    void Message(const std::vector<uint8_t> &bytes, int leadIn, int leadOut);
    bool Busy() const { return !bits_.empty() || active_; }
    // The next n samples (carrier off once the queue has run out).
    void Generate(int16_t *out, size_t n);

private:
    std::deque<uint8_t> bits_;
    bool active_ = false;  // a bit is being sent
    int bit_ = 1;
    double bitClock_ = 0;  // fraction of the current bit sent
    double phase_ = 0;
    double amplitude_;
    double offset_ = 0;
    double noiseSigma_ = 0;
    WhiteNoise noise_;
};

// One character heard: its byte, whether its stop bit was a mark, and the
// sample (counted from the receiver's start) where its start bit began.
struct V23Char {
    uint8_t byte = 0;
    bool framingOk = true;
    double start = 0;
};

class V23Receiver {
public:
    V23Receiver();
    // Takes n samples; returns the characters completed in them.
    std::vector<V23Char> Feed(const int16_t *samples, size_t n);
    // n samples of digital silence; once the receiver has gone quiet the
    // rest is only counted.
    std::vector<V23Char> FeedSilence(size_t n);
    // Samples taken so far.
    uint64_t Position() const { return pos_; }
    // Whether a carrier is heard now.
    bool Carrier() const { return carrier_; }
    // The last sample position with carrier (or -1).
    int64_t LastCarrier() const { return lastCarrier_; }

    static constexpr double kBit = 8000.0 / 1200.0;  // samples per bit

private:
    std::vector<double> tapsRe_, tapsIm_;  // complex band-pass
    std::vector<double> ring_;             // the last input samples
    size_t ringAt_ = 0;
    double prevRe_ = 0, prevIm_ = 0;       // the band-pass output one sample back
    std::vector<double> smooth_;           // moving average of the discriminator
    size_t smoothAt_ = 0;
    double smoothSum_ = 0;
    double power_ = 0;                     // band-pass power, smoothed
    double fast_ = 0;                      // band-pass power over the last few samples
    bool carrier_ = false;
    int64_t lastCarrier_ = -1;
    uint64_t pos_ = 0;
    // The character receiver.
    double last_ = 0;        // the smoothed discriminator one sample back
    bool wasMark_ = false;   // a mark was seen since the last character ended
    bool inChar_ = false;
    double charStart_ = 0;   // fractional sample of the start bit's edge
    int nextBit_ = 0;        // 0 start, 1..8 data, 9 stop
    unsigned bits_ = 0;
    // Recent smoothed values for sampling between two samples.
    double histNow_ = 0, histPrev_ = 0;
};

}  // namespace linesim

#endif
