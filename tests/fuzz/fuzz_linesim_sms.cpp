// The line simulator's SMS far ends on arbitrary input. The first byte
// chooses what reads the rest:
//   0: a TAP block: a checksum called right matches the block's 7-bit sum;
//   1: a UCP frame: a frame taken whole is rebuilt byte for byte from its
//      transaction reference and fields;
//   2: an SMS-SUBMIT: a message read has its text and septets in bounds;
//   3: the TAP and UCP gateways: bytes fed at once or in pieces (cut where
//      the input says) leave the same record;
//   4: the fixed-line centre: the bytes go out as up to eight V.23 packets
//      (cut where the input says) through the simulator's own modem and
//      A-law; the centre hears every byte, in order, across the packets it
//      reads;
//   5: the V.23 receiver on the bytes as samples: at most one character
//      per 9.5 bits of audio.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzhooks.h"
#include "media.h"
#include "smscodec.h"
#include "smsfar.h"
#include "v23modem.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace sms = linesim::sms;

bool ValidUtf8(const std::string &s) {
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!n || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The record as one text: names, verdicts and bytes, received and answered.
std::string Record(const linesim::FarEnd &far) {
    std::string r;
    for (const auto &it : far.Record().received) r += it.name + (it.ok ? "+" : "-") + sms::HexBytes(it.bytes) + ";";
    r += "|";
    for (const auto &it : far.Record().answered) r += it.name + sms::HexBytes(it.bytes) + ";";
    return r;
}

linesim::FarSettings Kind(linesim::FarSettings::Kind k) {
    linesim::FarSettings s;
    s.kind = k;
    s.answers = {linesim::FarSettings::Answer::Nak, linesim::FarSettings::Answer::Rs,
                 linesim::FarSettings::Answer::Garbage};
    return s;
}

void Gateways(const Bytes &in, const Bytes &cuts) {
    for (auto kind : {linesim::FarSettings::Kind::Tap, linesim::FarSettings::Kind::Ucp}) {
        auto whole = linesim::MakeFarEnd(Kind(kind), "45", 1);
        auto pieces = linesim::MakeFarEnd(Kind(kind), "45", 1);
        whole->Start(0);
        pieces->Start(0);
        whole->Bytes(in.data(), in.size(), 10);
        size_t at = 0;
        for (size_t c = 0; at < in.size(); ++c) {
            size_t n = cuts.empty() ? in.size() : 1 + cuts[c % cuts.size()] % 64;
            n = std::min(n, in.size() - at);
            pieces->Bytes(in.data() + at, n, 10);
            at += n;
        }
        whole->LineDown(20);
        pieces->LineDown(20);
        FUZZ_CHECK(Record(*whole) == Record(*pieces), "records differ:\n%s\n%s", Record(*whole).c_str(),
                   Record(*pieces).c_str());
        for (const auto &m : whole->Record().delivered) FUZZ_CHECK(m.complete, "a single part left partial");
    }
}

void Centre(const Bytes &in, const Bytes &cuts) {
    linesim::FarSettings s;
    s.kind = linesim::FarSettings::Kind::Centre;
    auto far = linesim::MakeFarEnd(s, "45", 1);
    far->Start(0);
    linesim::V23Transmitter tx;
    std::vector<int16_t> line;
    int16_t block[160];
    size_t at = 0;
    for (size_t c = 0; at < in.size(); ++c) {
        // At most eight packets: the rest goes in the last.
        size_t n = c == 7 || cuts.empty() ? in.size() - at : std::min<size_t>(1 + cuts[c], in.size() - at);
        tx.Message(Bytes(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n)), 60, 16);
        at += n;
        while (tx.Busy()) {
            tx.Generate(block, 160);
            for (int16_t v : block) line.push_back(linesim::SampleFromLine(linesim::LineFromSample(v)));
        }
        line.insert(line.end(), 400, 0);
    }
    far->Audio(line.data(), line.size(), 100);
    far->LineDown(200);
    Bytes heard;
    for (const auto &it : far->Record().received) heard.insert(heard.end(), it.bytes.begin(), it.bytes.end());
    FUZZ_CHECK(heard == in, "the centre heard %zu of %zu bytes", heard.size(), in.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size < 1 || size > 4096) return 0;
    Bytes in(data + 1, data + size);
    switch (data[0] % 6) {
    case 0: {
        sms::TapBlock t = sms::ParseTapBlock(in);
        FUZZ_CHECK(t.sum7 <= 0xFFF && t.sum8 <= 0xFFF, "sums beyond 12 bits");
        if (t.checksumOk) {
            FUZZ_CHECK(t.framed && t.given == static_cast<int>(t.sum7), "checksum called right but %d", t.given);
            FUZZ_CHECK(sms::TapChecksumText(t.sum7) == std::string(in.end() - 4, in.end() - 1), "checksum text");
        }
        break;
    }
    case 1: {
        Bytes frame = {sms::kStx};
        frame.insert(frame.end(), in.begin(), in.end());
        frame.push_back(sms::kEtx);
        sms::UcpFrame u = sms::ParseUcpFrame(frame);
        if (u.syntaxOk && u.lengthOk && u.checksumOk) {
            // TRN / LEN / the rest up to the checksum.
            std::string body(frame.begin() + 1, frame.end() - 1);
            std::string rest = body.substr(u.trn.size() + 7, body.size() - u.trn.size() - 7 - 2);
            Bytes again = sms::UcpMakeFrame(u.trn, rest);
            FUZZ_CHECK(again.size() == frame.size(), "rebuilt %zu bytes, not %zu", again.size(), frame.size());
            // The checksum's letters may be lower case in the frame read.
            FUZZ_CHECK(std::equal(again.begin(), again.end() - 3, frame.begin()), "rebuilt frame differs");
        }
        break;
    }
    case 2: {
        sms::Submit s = sms::ParseSubmit(in);
        if (s.ok) {
            FUZZ_CHECK(ValidUtf8(s.text), "text not UTF-8");
            FUZZ_CHECK(s.septets.size() <= 160 && s.octets.size() <= 140, "text beyond the user data");
            FUZZ_CHECK(!s.concatenated || (s.concatSequence >= 1 && s.concatSequence <= s.concatTotal), "part");
            for (uint8_t c : s.septets) FUZZ_CHECK(c < 0x80, "septet 0x%02x", c);
            s.Describe();
        } else {
            FUZZ_CHECK(!s.problem.empty(), "refused without a reason");
        }
        break;
    }
    case 3: {
        size_t half = in.size() / 2;
        Gateways(Bytes(in.begin(), in.begin() + static_cast<long>(half)), Bytes(in.begin() + static_cast<long>(half), in.end()));
        break;
    }
    case 4: {
        if (in.size() > 320) return 0;
        size_t half = in.size() / 2;
        Centre(Bytes(in.begin(), in.begin() + static_cast<long>(half)), Bytes(in.begin() + static_cast<long>(half), in.end()));
        break;
    }
    case 5: {
        std::vector<int16_t> samples(in.size() / 2);
        if (!samples.empty()) memcpy(samples.data(), in.data(), samples.size() * 2);
        linesim::V23Receiver rx;
        size_t chars = rx.Feed(samples.data(), samples.size()).size();
        FUZZ_CHECK(static_cast<double>(chars) <= static_cast<double>(samples.size()) / (9.5 * 8000.0 / 1200.0) + 1,
                   "%zu characters in %zu samples", chars, samples.size());
        break;
    }
    }
    return 0;
}
