// The far end's floating-point V.23 modem.
#include "v23modem.h"

#include <algorithm>
#include <cmath>

namespace linesim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 8000.0;
constexpr double kMark = 1300.0, kSpace = 2100.0, kCentre = 1700.0;
constexpr int kTaps = 31;         // band-pass length
constexpr double kCutoff = 800;   // half the band-pass width, Hz
constexpr int kSmooth = 3;        // moving average of the discriminator, samples
// Carrier detector: on above -43 dBm0, off below -48 dBm0.
constexpr double kCarrierOn = -43, kCarrierOff = -48;
constexpr double kPowerAlpha = 1.0 / 24;
// The tone's power over the last few samples against the longer average:
// below this share the tone has stopped.
constexpr double kFastAlpha = 1.0 / 3;
constexpr double kLiveShare = 0.2;

}  // namespace

double SineAmplitudeDbm0(double dbm0) { return 32767.0 * std::pow(10.0, (dbm0 - 3.14) / 20.0); }

// ---- Noise ------------------------------------------------------------------

WhiteNoise::WhiteNoise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
    if (!state_) state_ = 1;
}

double WhiteNoise::Uniform() {
    // xorshift64*, the top 53 bits; never 0.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    uint64_t v = (state_ * 0x2545F4914F6CDD1Dull) >> 11;
    return (static_cast<double>(v) + 1.0) / 9007199254740993.0;
}

double WhiteNoise::Next() {
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    double u1 = Uniform(), u2 = Uniform();
    double r = std::sqrt(-2.0 * std::log(u1));
    spare_ = r * std::sin(2 * kPi * u2);
    haveSpare_ = true;
    return r * std::cos(2 * kPi * u2);
}

// ---- Transmitter ------------------------------------------------------------

V23Transmitter::V23Transmitter() : amplitude_(SineAmplitudeDbm0(-10)) {}

void V23Transmitter::SetLevel(double dbm0) { amplitude_ = SineAmplitudeDbm0(dbm0); }

void V23Transmitter::SetNoise(double snrDb, uint64_t seed) {
    noise_ = WhiteNoise(seed);
    noiseSigma_ = snrDb < 0 ? 0 : amplitude_ / std::sqrt(2.0) / std::pow(10.0, snrDb / 20.0);
}

void V23Transmitter::Bits(int count, int bit) {
    for (int i = 0; i < count; ++i) bits_.push_back(static_cast<uint8_t>(bit ? 1 : 0));
}

void V23Transmitter::Byte(uint8_t byte) {
    bits_.push_back(0);
    for (int i = 0; i < 8; ++i) bits_.push_back(static_cast<uint8_t>((byte >> i) & 1));
    bits_.push_back(1);
}

void V23Transmitter::Message(const std::vector<uint8_t> &bytes, int leadIn, int leadOut) {
    Bits(leadIn, 1);
    for (uint8_t b : bytes) Byte(b);
    Bits(leadOut, 1);
}

void V23Transmitter::Generate(int16_t *out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        double v = 0;
        if (!active_ && !bits_.empty()) {
            active_ = true;
            bit_ = bits_.front();
            bits_.pop_front();
            bitClock_ = 0;
        }
        if (active_) {
            v = amplitude_ * std::sin(phase_);
            double f = (bit_ ? kMark : kSpace) + offset_;
            phase_ += 2 * kPi * f / kRate;
            if (phase_ > 2 * kPi) phase_ -= 2 * kPi;
            if (phase_ < 0) phase_ += 2 * kPi;
            bitClock_ += 1200.0 / kRate;
            if (bitClock_ >= 1.0) {
                bitClock_ -= 1.0;
                if (bits_.empty()) {
                    active_ = false;
                } else {
                    bit_ = bits_.front();
                    bits_.pop_front();
                }
            }
        }
        if (noiseSigma_ > 0) v += noiseSigma_ * noise_.Next();
        v = std::max(-32768.0, std::min(32767.0, std::round(v)));
        out[i] = static_cast<int16_t>(v);
    }
}

// ---- Receiver -----------------------------------------------------------------

V23Receiver::V23Receiver() : ring_(kTaps, 0.0), smooth_(kSmooth, 0.0) {
    // A Hamming-windowed sinc low-pass of unit gain at 0 Hz, shifted up to
    // the centre frequency: a band-pass for the positive frequencies only.
    const int m = (kTaps - 1) / 2;
    std::vector<double> lp(kTaps);
    double sum = 0;
    for (int k = 0; k < kTaps; ++k) {
        double t = k - m;
        double sinc = t == 0 ? 2 * kCutoff / kRate : std::sin(2 * kPi * kCutoff / kRate * t) / (kPi * t);
        double w = 0.54 - 0.46 * std::cos(2 * kPi * k / (kTaps - 1));
        lp[k] = sinc * w;
        sum += lp[k];
    }
    tapsRe_.resize(kTaps);
    tapsIm_.resize(kTaps);
    for (int k = 0; k < kTaps; ++k) {
        double a = 2 * kPi * kCentre / kRate * (k - m);
        tapsRe_[k] = lp[k] / sum * std::cos(a);
        tapsIm_[k] = lp[k] / sum * std::sin(a);
    }
}

std::vector<V23Char> V23Receiver::Feed(const int16_t *samples, size_t n) {
    std::vector<V23Char> out;
    const double cw = std::cos(2 * kPi * kCentre / kRate), sw = std::sin(2 * kPi * kCentre / kRate);
    // A sine of L dBm0 and peak A gives |z|^2 = A^2 / 4 behind the filter.
    const double on = SineAmplitudeDbm0(kCarrierOn) * SineAmplitudeDbm0(kCarrierOn) / 4;
    const double off = SineAmplitudeDbm0(kCarrierOff) * SineAmplitudeDbm0(kCarrierOff) / 4;
    for (size_t i = 0; i < n; ++i, ++pos_) {
        ring_[ringAt_] = samples[i];
        ringAt_ = (ringAt_ + 1) % kTaps;
        // z[n] = sum h[k] x[n-k]; the newest sample is at ringAt_ - 1.
        double re = 0, im = 0;
        size_t at = ringAt_;
        for (int k = kTaps - 1; k >= 0; --k) {
            double x = ring_[at];
            re += tapsRe_[k] * x;
            im += tapsIm_[k] * x;
            at = at + 1 == static_cast<size_t>(kTaps) ? 0 : at + 1;
        }
        // q = z[n] conj(z[n-1]) e^{-j w_c}: its imaginary part has the sign
        // of the frequency's distance from the centre.
        double qRe = re * prevRe_ + im * prevIm_;
        double qIm = im * prevRe_ - re * prevIm_;
        double d = qIm * cw - qRe * sw;
        prevRe_ = re;
        prevIm_ = im;
        smoothSum_ += d - smooth_[smoothAt_];
        smooth_[smoothAt_] = d;
        smoothAt_ = (smoothAt_ + 1) % kSmooth;
        double v = smoothSum_;
        double energy = re * re + im * im;
        power_ += kPowerAlpha * (energy - power_);
        fast_ += kFastAlpha * (energy - fast_);
        if (!carrier_ && power_ > on) carrier_ = true;
        if (carrier_ && power_ < off) carrier_ = false;
        // While the band-pass rings out after the carrier has stopped, the
        // discriminator's sign means nothing: characters need the tone now.
        bool live = fast_ > on && fast_ > kLiveShare * power_;
        double now = static_cast<double>(pos_);
        histPrev_ = histNow_;
        histNow_ = v;
        if (!carrier_) {
            inChar_ = false;
            wasMark_ = false;
            last_ = v;
            continue;
        }
        lastCarrier_ = static_cast<int64_t>(pos_);
        if (!live) {
            inChar_ = false;
            last_ = v;
            continue;
        }
        if (!inChar_) {
            if (v < 0) {
                wasMark_ = true;
            } else if (wasMark_ && last_ < 0) {
                // The start bit's edge, between the last sample and this one.
                double f = -last_ / (v - last_);
                inChar_ = true;
                charStart_ = now - 1 + f;
                nextBit_ = 0;
                bits_ = 0;
            }
        }
        while (inChar_) {
            double when = charStart_ + (nextBit_ + 0.5) * kBit;
            if (when > now) break;
            // The value at that moment, between the last sample and this one.
            double f = when - (now - 1);
            double val = histPrev_ + (histNow_ - histPrev_) * std::max(0.0, std::min(1.0, f));
            int bit = val < 0 ? 1 : 0;
            if (nextBit_ == 0) {
                if (bit) {
                    inChar_ = false;  // a short dip, not a start bit
                    break;
                }
            } else if (nextBit_ <= 8) {
                bits_ |= static_cast<unsigned>(bit) << (nextBit_ - 1);
            } else {
                V23Char c;
                c.byte = static_cast<uint8_t>(bits_);
                c.framingOk = bit == 1;
                c.start = charStart_;
                out.push_back(c);
                inChar_ = false;
                wasMark_ = bit == 1;
                break;
            }
            ++nextBit_;
        }
        last_ = v;
    }
    return out;
}

std::vector<V23Char> V23Receiver::FeedSilence(size_t n) {
    std::vector<V23Char> out;
    static const int16_t kZeros[32] = {};
    size_t quiet = 0;  // zeros fed since the last chunk with something going on
    while (n > 0) {
        if (!carrier_ && !inChar_ && quiet >= static_cast<size_t>(kTaps + kSmooth)) {
            // The filters hold only zeros: nothing can happen until a signal comes.
            pos_ += n;
            std::fill(ring_.begin(), ring_.end(), 0.0);
            std::fill(smooth_.begin(), smooth_.end(), 0.0);
            smoothSum_ = 0;
            prevRe_ = prevIm_ = 0;
            power_ = fast_ = 0;
            last_ = histNow_ = histPrev_ = 0;
            break;
        }
        size_t k = std::min<size_t>(n, 32);
        std::vector<V23Char> c = Feed(kZeros, k);
        out.insert(out.end(), c.begin(), c.end());
        quiet = carrier_ || inChar_ ? 0 : quiet + k;
        n -= k;
    }
    return out;
}

}  // namespace linesim
