// The line simulator's V.23 modem beside spandsp's FSK modem (V.23 forward
// channel), through the line's A-law, with white noise over the whole band:
// bit error rates at S/N points from 16 dB down, for the simulator's
// receiver on spandsp's signal, spandsp's receiver on the same signal, and
// spandsp's receiver on the simulator's signal; then the time each receiver
// takes per second of audio. Fixed seeds: the same figures every run.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/services/v23modem.h"
#include "v23spandsp.h"

using namespace v23spandsp;

namespace {

// ---- the program's own modem (app/services/v23modem.h) beside spandsp ----------------------

// A link-layer packet of 160 bytes: type, length, 157 random bytes, checksum.
std::vector<uint8_t> Frame160(unsigned seed) {
    // The packet is 2 + 157 + 1 = 160 bytes. The same seed gives the same packet, so a frame
    // number stands for the same bytes at every S/N point.
    std::vector<uint8_t> p = {0x91, 157};
    std::vector<uint8_t> r = Random(157, seed);
    p.insert(p.end(), r.begin(), r.end());
    unsigned sum = 0;
    for (uint8_t c : p) sum += c;
    // Two's complement of the byte sum, so that all 160 bytes add up to 0 modulo 256. The outer
    // mask matters when the sum is already a multiple of 256: 0x100 - 0 is 0x100, which must
    // become 0.
    p.push_back(static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
    return p;
}

// spandsp's transmitter with both tones moved by offset Hz.
std::vector<int16_t> SpandspTransmitOffset(const Bits &bits, float level, int offset) {
    // Works on a copy, so the preset table keeps its own frequencies for the other transmitters
    // and receivers. Both tones move by the same amount, which keeps their spacing.
    fsk_spec_t spec = preset_fsk_specs[FSK_V23CH1];
    spec.freq_zero += offset;
    spec.freq_one += offset;
    // State of the bit callback: fsk_tx pulls the bits through Get one at a time and hands src
    // back as the user pointer, so src and the bits must live until the transmitter is freed.
    struct Source {
        const Bits *bits;
        size_t at = 0;
        static int Get(void *user) {
            auto *s = static_cast<Source *>(user);
            // The end status after the last bit makes spandsp stop. The sample loop below ends
            // with the first call that yields no samples.
            return s->at < s->bits->size() ? (*s->bits)[s->at++] : SIG_STATUS_END_OF_DATA;
        }
    } src{&bits};
    fsk_tx_state_t *tx = fsk_tx_init(nullptr, &spec, &Source::Get, &src);
    fsk_tx_power(tx, level);
    std::vector<int16_t> out;
    int16_t buf[160];
    // The last block may hold fewer than 160 samples, so only the n samples returned are taken
    // over.
    for (int n; (n = fsk_tx(tx, buf, 160)) > 0;)
        for (int i = 0; i < n; ++i) out.push_back(Line(buf[i]));
    // 800 samples are 100 ms at 8000 samples a second: silence after the last bit, sent through
    // Line like the signal itself.
    for (int i = 0; i < 800; ++i) out.push_back(Line(0));
    fsk_tx_free(tx);
    return out;
}

// Sums over the frames of one table row. rawBits stays 0 unless OursOn was given the framed bits;
// the error rate in ProgramModem uses that to choose which pair of counters to divide.
struct Score {
    long bitErrors = 0, bits = 0, intact = 0, frames = 0;
    long rawErrors = 0, rawBits = 0;   // the receiver's sampled bits, before framing
};

// The program's receiver on one frame's signal: bit errors of the packet
// heard (a lost or cut packet costs all its bits).
void OursOn(const std::vector<int16_t> &line, const std::vector<uint8_t> &frame, int plain, Score &s,
            const Bits *framed = nullptr) {
    // A new receiver for each signal, so no clock or framing state carries over from the frame
    // before. Clock choice and bit tap are set before the samples go in.
    V23MODEM rx;
    rx.SetPlainClock(plain);
    Bits heard;
    // The lambda captures nothing and so converts to a plain function pointer; the bit list
    // travels as the user pointer instead.
    rx.SetBitTap([](void *user, int bit) { static_cast<Bits *>(user)->push_back(bit); }, &heard);
    // Demodulate gets a copy of its own, so the caller's line stays unchanged for the next
    // receiver that is run on it.
    std::vector<short> v(line.begin(), line.end());
    rx.Demodulate(v.data(), static_cast<int>(v.size()));
    // Starts at the cost of a lost packet, 8 * 160 = 1280 bit errors. Only a packet of the full
    // length can lower it, and of several the closest one counts.
    long best = 8L * static_cast<long>(frame.size());
    while (rx.PacketsWaiting() > 0) {
        STRING p = rx.TakePacket();
        if (p.StrLen != static_cast<int>(frame.size())) continue;
        long e = 0;
        // The XOR leaves one set bit for each wrong bit. Without the cast a signed char such as
        // 0x91 would be widened with ones and add 24 false errors.
        for (size_t i = 0; i < frame.size(); ++i) e += __builtin_popcount(static_cast<uint8_t>(p.Buffer[i]) ^ frame[i]);
        best = std::min(best, e);
    }
    s.bitErrors += best;
    s.bits += 8L * static_cast<long>(frame.size());
    // Compares the bits as sampled with the bits as sent, start and stop bits included, so a
    // packet dropped by the framing does not distort this rate.
    if (framed) {
        s.rawErrors += BitErrors(*framed, heard);
        s.rawBits += static_cast<long>(framed->size());
    }
    s.intact += best == 0;
    s.frames++;
}

// Counts over the framed bits, 1600 for a packet of 160 bytes, so intact here also asks for
// correct start and stop bits. These are line bits already, hence rawErrors and rawBits stay 0.
void SpandspOn(const std::vector<int16_t> &line, const Bits &framed, Score &s) {
    long e = BitErrors(framed, SpandspReceive(line));
    s.bitErrors += e;
    s.bits += static_cast<long>(framed.size());
    s.intact += e == 0;
    s.frames++;
}

// Lead-in marks, the framed bytes, then 16 marks. The copy for the caller is taken before the
// trailing marks go on, so it holds the packet's bits alone: with 80 marks and 160 bytes, 1600 of
// 1696 bits.
Bits PacketBits(const std::vector<uint8_t> &frame, int leadin, Bits *framed) {
    Bits bits(static_cast<size_t>(leadin), 1);
    for (uint8_t b : frame) Frame(bits, b);
    if (framed) *framed = Bits(bits.begin() + leadin, bits.end());
    bits.insert(bits.end(), 16, 1);
    return bits;
}

void ProgramModem(int frames) {
    std::printf("\n## The program's receiver (V23MODEM), %d frames of 160 bytes per point, -14 dBm0, lead-in 80\n\n",
                frames);
    std::printf("| S/N dB | ours: bit errors | ours: frames intact | plain clock: bit errors | plain clock: intact | spandsp: bit errors | spandsp: intact |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (float snr : {14.0f, 12.0f, 10.0f, 8.0f, 6.0f}) {
        Score ours, plain, ref;
        for (int k = 0; k < frames; ++k) {
            // The seeds depend on k alone, so each S/N point sends the same packets with the same
            // noise seeds and the rows differ by the noise level.
            std::vector<uint8_t> frame = Frame160(static_cast<unsigned>(k) + 11);
            Bits framed;
            std::vector<int16_t> line = SpandspTransmit(PacketBits(frame, 80, &framed), -14, snr, 1000 + k);
            OursOn(line, frame, 0, ours, &framed);
            OursOn(line, frame, 1, plain, &framed);
            SpandspOn(line, framed, ref);
        }
        auto ber = [](const Score &s) {
            // Uses the sampled bits where they were counted. The spandsp column has none and falls
            // back to bitErrors, which SpandspOn counts over the same framed bits, so the three
            // columns compare like with like.
            return s.rawBits ? static_cast<double>(s.rawErrors) / static_cast<double>(s.rawBits)
                             : static_cast<double>(s.bitErrors) / static_cast<double>(s.bits);
        };
        auto share = [](const Score &s) { return 100.0 * static_cast<double>(s.intact) / static_cast<double>(s.frames); };
        std::printf("| %.0f | %.1e | %.1f %% | %.1e | %.1f %% | %.1e | %.1f %% |\n", snr, ber(ours), share(ours), ber(plain),
                    share(plain), ber(ref), share(ref));
    }
    // Lead-in: marks in front of the packet after noise alone (-40 dBm0),
    // on a clean line otherwise; and after digital silence.
    std::printf("\n| lead-in marks | ours after noise | plain clock after noise | ours after silence | plain clock after silence |\n|---|---|---|---|---|\n");
    for (int leadin : {40, 50, 56, 57, 60, 80, 102, 106, 107, 150, 400}) {
        // Indexed by 2 * quiet + plain, in the order of the table's columns: 0 and 1 after noise,
        // 2 and 3 after silence, the plain clock second in each pair.
        int got[4] = {0, 0, 0, 0};
        const int n = 20;
        for (int k = 0; k < n; ++k) {
            std::vector<uint8_t> frame = Frame160(static_cast<unsigned>(k) + 500);
            std::vector<int16_t> tone = SpandspTransmit(PacketBits(frame, leadin, nullptr), -14, -1, 1);
            for (int quiet = 0; quiet < 2; ++quiet) {
                awgn_state_t *noise = awgn_init_dbm0(nullptr, 77 + k, -40);
                std::vector<int16_t> line;
                // 400 to 533 samples before the tone. A bit at 1200 bit/s lasts 6.67 samples, so
                // each step of 7 shifts the packet's start by a third of a sample within the bit;
                // 20 steps spread it over nearly a whole bit.
                for (int i = 0; i < 400 + 7 * k; ++i) line.push_back(quiet ? Line(0) : Line(awgn(noise)));
                awgn_free(noise);
                line.insert(line.end(), tone.begin(), tone.end());
                for (int plain = 0; plain < 2; ++plain) {
                    // A fresh score per run, so intact is 0 or 1 and can be added to the count
                    // directly.
                    Score s;
                    OursOn(line, frame, plain, s);
                    got[2 * quiet + plain] += static_cast<int>(s.intact);
                }
            }
        }
        std::printf("| %d | %d/%d | %d/%d | %d/%d | %d/%d |\n", leadin, got[0], n, got[1], n, got[2], n, got[3], n);
    }
    // Both tones moved (spandsp's transmitter with shifted frequencies).
    std::printf("\n| offset Hz | ours intact | spandsp intact |\n|---|---|---|\n");
    for (int offset : {-300, -250, -200, -150, -100, -50, 0, 50, 100, 150, 200, 250, 300}) {
        Score ours, ref;
        for (int k = 0; k < 10; ++k) {
            std::vector<uint8_t> frame = Frame160(static_cast<unsigned>(k) + 900);
            Bits framed;
            // No noise is added here, so the rows show the effect of the tone offset by itself.
            std::vector<int16_t> line = SpandspTransmitOffset(PacketBits(frame, 80, &framed), -14, offset);
            OursOn(line, frame, 0, ours);
            SpandspOn(line, framed, ref);
        }
        std::printf("| %+d | %ld/%ld | %ld/%ld |\n", offset, ours.intact, ours.frames, ref.intact, ref.frames);
    }
}

} // namespace

int main(int argc, char **argv) {
    // First argument: characters per point. Each takes 10 bits on the line, so the default of
    // 20000 gives 200000 bits.
    size_t chars = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 20000;
    std::printf("%zu characters (%zu bits) per point, -14 dBm0\n\n", chars, chars * 10);
    std::printf("| S/N dB | simulator's receiver | spandsp's receiver | spandsp's receiver on the simulator's signal |\n");
    std::printf("|---|---|---|---|\n");
    for (float snr : {16.0f, 14.0f, 12.0f, 11.0f, 10.0f, 9.0f, 8.0f}) {
        std::vector<uint8_t> data = Random(chars, 7);
        Bits bits(80, 1);
        for (uint8_t b : data) Frame(bits, b);
        bits.insert(bits.end(), 20, 1);
        std::vector<int16_t> line = SpandspTransmit(bits, -14, snr, 1234567);
        linesim::V23Receiver rx;
        long lost = 0;
        long errors = CharErrors(data, rx.Feed(line.data(), line.size()), &lost);
        // Cuts off the 80 lead-in and 20 trailing marks, leaving the characters' bits as the
        // reference for both spandsp columns.
        Bits framed(bits.begin() + 80, bits.end() - 20);
        long ref = BitErrors(framed, SpandspReceive(line));
        long sim = BitErrors(framed, SpandspReceive(SimTransmit(bits, -14, snr, 99)));
        // The simulator's receiver delivers characters, so its errors are divided by 8 data bits
        // each; the spandsp rates are divided by the framed bits, 10 for each character.
        std::printf("| %.0f | %.1e (%ld lost) | %.1e | %.1e |\n", snr, errors / (8.0 * chars), lost,
                    ref / static_cast<double>(framed.size()), sim / static_cast<double>(framed.size()));
    }
    // Time per second of audio, best of three, on a clean signal.
    std::vector<uint8_t> data = Random(12000, 3);
    Bits bits(80, 1);
    for (uint8_t b : data) Frame(bits, b);
    std::vector<int16_t> line = SpandspTransmit(bits, -14, -1, 1);
    double seconds = static_cast<double>(line.size()) / 8000.0;
    // Takes the shortest of three runs, which is the least disturbed by other load, and scales it
    // to microseconds per second of audio. The 120080 bits last about 100 s, so a run of 5 ms
    // gives about 50 us.
    auto best = [&](auto run) {
        double b = 1e9;
        for (int i = 0; i < 3; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            run();
            b = std::min(b, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return b / seconds * 1e6;
    };
    double sim = best([&] {
        linesim::V23Receiver rx;
        // Comparing the character count also shows that the timed run did the whole job.
        if (rx.Feed(line.data(), line.size()).size() != data.size()) std::printf("characters lost\n");
    });
    double ref = best([&] { SpandspReceive(line); });
    // The time includes building the receiver and copying the samples.
    double ours = best([&] {
        V23MODEM rx;
        std::vector<short> v(line.begin(), line.end());
        rx.Demodulate(v.data(), static_cast<int>(v.size()));
    });
    // Sends the same 12000 bytes in 60 blocks of 200. The time is divided by the length of the
    // spandsp signal above, not by that of the transmitter's own output.
    double tx = best([&] {
        V23MODEM m;
        for (size_t at = 0; at + 200 <= data.size(); at += 200) {
            m.AddModData(data.data() + at, 200);
            m.Modulate();
        }
    });
    std::printf("\ntime per second of audio: simulator's receiver %.0f us, spandsp's %.0f us, the program's "
                "receiver %.0f us, the program's transmitter %.0f us\n",
                sim, ref, ours, tx);
    ProgramModem(argc > 2 ? std::atoi(argv[2]) : 200);
    return 0;
}
