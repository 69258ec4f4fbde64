// The SMS centres at the far end: TAP and UCP gateways, the fixed-line
// centre over V.23, their words and their records.
#include "smsfar.h"

#include <algorithm>
#include <cstdio>

#include "smscodec.h"
#include "v23modem.h"
#include "words.h"

namespace linesim {

namespace {

using sms::EscapeBytes;
using sms::EscapeText;

constexpr size_t kRecordItems = 5000;   // items of each list kept
// More than the longest UCP frame that gets recorded, so a frame refused at 1025 bytes still
// stands whole in the record.
constexpr size_t kItemBytes = 1100;     // bytes kept per item
constexpr size_t kMaxAnswers = 1000;    // scripted answers at most
constexpr size_t kTapMaxLine = 256;     // a line, without its CR
constexpr size_t kTapMaxBlock = 256;    // a block, STX through the CR after the checksum
constexpr size_t kUcpMaxFrame = 1024;   // a frame, STX through ETX
constexpr size_t kGarbageRun = 256;     // bytes outside frames noted at a time
// The service-centre time stamp of the UCP acknowledgements (DDMMYYhhmmss).
const char kScts[] = "010126120000";

// The gateways have a member of the same name that hides this one, so inside them it has to be
// called as linesim::Bytes.
std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Milliseconds as seconds with three decimals: 1050 gives "1.050". The padding to three digits
// matters, as without it 50 ms would read like half a second.
std::string Seconds(uint64_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return buf;
}

// ---------------------------------------------------------------------------
// TAP gateway.

class TapGateway : public FarEnd {
public:
    using FarEnd::FarEnd;
    // The bytes may come in pieces of any size: a half-read line or block stays in the members
    // until the next call.
    void Bytes(const uint8_t *p, size_t n, uint64_t now) override;
    void LineDown(uint64_t now) override;

private:
    // The session moves forward through these. Wake counts CRs until ID= goes out, Logon waits for
    // ESC "PG", Blocks is the one state in which STX opens a block, and Ended records what still
    // comes in without answering it.
    enum class State { Wake, Logon, Blocks, Ended };
    State state_ = State::Wake;
    std::vector<uint8_t> line_, block_;
    bool inBlock_ = false;
    int tail_ = -1;  // bytes after ETX (-1: no ETX yet)
    int crs_ = 0;
    void Line(uint64_t now);
    void Block(uint64_t now);
    void SendId(uint64_t now);
    void SendTextLines(uint64_t due);
};

void TapGateway::Bytes(const uint8_t *p, size_t n, uint64_t now) {
    for (size_t k = 0; k < n; ++k) {
        uint8_t b = p[k];
        // After the end nothing is interpreted. Bytes are cut into lines at CR or at 257 bytes and
        // recorded as bad, with the CR kept in the line here.
        if (state_ == State::Ended) {
            line_.push_back(b);
            if (b == sms::kCr || line_.size() > kTapMaxLine) {
                Got(now, "line", false, line_, "after the end of the session");
                line_.clear();
            }
            continue;
        }
        if (inBlock_) {
            block_.push_back(b);
            // The first ETX starts the count of the four bytes that close a block: three checksum
            // characters and CR. From then on the values are not looked at, so a fourth byte other
            // than CR also ends the block, and the parser judges the framing.
            if (tail_ < 0) {
                if (b == sms::kEtx) tail_ = 0;
            } else if (++tail_ == 4) {
                // Block() reads block_, so it has to run before the clearing below.
                Block(now);
                inBlock_ = false;
                block_.clear();
                continue;
            }
            if (block_.size() > kTapMaxBlock) {
                // Refused; what follows is read as lines again.
                Got(now, "block", false, block_, "longer than 256 bytes, refused");
                // Text lines go first, then the NAK. Send() raises a due time that lies before the
                // last queued one, so the order holds whatever the two Turnaround() calls return.
                SendTextLines(now + static_cast<uint64_t>(Turnaround(100)));
                Send(now + static_cast<uint64_t>(Turnaround(100)), "nak", {sms::kNak, sms::kCr});
                inBlock_ = false;
                block_.clear();
            }
            continue;
        }
        // In the Wake and Logon states an STX is an ordinary character and lands in the line.
        if (b == sms::kStx && state_ == State::Blocks) {
            // Characters left over from a line without CR are recorded on their own, so that they
            // neither vanish nor run into the block.
            if (!line_.empty()) {
                Got(now, "line", true, line_, "\"" + EscapeBytes(line_) + "\" before STX");
                line_.clear();
            }
            inBlock_ = true;
            tail_ = -1;
            block_.assign(1, b);
            continue;
        }
        if (b == sms::kCr) {
            Line(now);
            line_.clear();
            continue;
        }
        line_.push_back(b);
        if (line_.size() > kTapMaxLine) {
            Got(now, "line", false, line_, "longer than 256 bytes, refused");
            line_.clear();
        }
    }
}

// Called for the wake-up and again for each bare CR during Logon. The prompt and ID= share one due
// time and leave in the order they are queued. A repeat leaves the state as it is.
void TapGateway::SendId(uint64_t now) {
    uint64_t due = now + static_cast<uint64_t>(Turnaround(100));
    if (!set_.prompt.empty()) Send(due, "prompt", linesim::Bytes(set_.prompt));
    Send(due, "id", linesim::Bytes("ID="));
    if (state_ == State::Wake) state_ = State::Logon;
}

void TapGateway::SendTextLines(uint64_t due) {
    for (const std::string &t : set_.textLines) Send(due, "text", linesim::Bytes(t + "\r"));
}

// Handles a line whose CR has just come; line_ itself lacks the CR, so a copy with it is made for
// the record. Bytes() clears line_ afterwards.
void TapGateway::Line(uint64_t now) {
    std::vector<uint8_t> withCr = line_;
    withCr.push_back(sms::kCr);
    if (line_.empty()) {
        Got(now, "cr", true, withCr, "");
        // With wake 2 the first bare CR is just counted and the second brings ID=. A wake of 0
        // means that ID= does not come however many CRs arrive.
        if (state_ == State::Wake) {
            ++crs_;
            if (set_.wake > 0 && crs_ >= set_.wake) SendId(now);
        } else if (state_ == State::Logon) {
            SendId(now);  // the central repeats its prompt on every CR until the logon
        }
        return;
    }
    // After ESC "PG" comes one service character, and the rest is the password: ESC "PG1ABC" reads
    // as service 1, password "ABC". A line that stops after "PG" is still a logon, shown with
    // service "?".
    if (line_.size() >= 3 && line_[0] == sms::kEsc && line_[1] == 'P' && line_[2] == 'G') {
        std::string detail = "service ";
        detail += line_.size() > 3 ? EscapeBytes({line_[3]}) : "?";
        if (line_.size() > 4)
            detail += " password \"" + EscapeBytes(std::vector<uint8_t>(line_.begin() + 4, line_.end())) + "\"";
        // A logon before ID= or a second one is recorded as bad and gets no answer; the state
        // stays the same.
        if (state_ != State::Logon) {
            Got(now, "logon", false, withCr, detail + (state_ == State::Wake ? ", before ID=" : ", again"));
            return;
        }
        Got(now, "logon", true, withCr, detail);
        // Blocks are accepted from here on, even when noready holds back the ready sequence below.
        state_ = State::Blocks;
        uint64_t due = now + static_cast<uint64_t>(Turnaround(100));
        Send(due, "logon", {'1', '1', '0', ' ', '1', '.', '8', sms::kCr, sms::kAck, sms::kCr});
        if (!set_.noReady) Send(due, "ready", {sms::kEsc, '[', 'p', sms::kCr});
        return;
    }
    if (line_.size() == 1 && line_[0] == sms::kEot) {
        Got(now, "eot", true, withCr, "");
        // With noeot the EOT is recorded but not answered: the state stays as it was and this side
        // sets no time to hang up.
        if (!set_.noEot) {
            uint64_t due = now + static_cast<uint64_t>(Turnaround(100));
            Send(due, "eot", {sms::kEsc, sms::kEot, sms::kCr});
            // The call is cleared 200 ms after the answer falls due, which leaves time for its
            // three characters to go out.
            clearAt_ = static_cast<int64_t>(due) + 200;
            state_ = State::Ended;
        }
        return;
    }
    // A line of some other kind is recorded as good and left unanswered, so it does not disturb
    // the state.
    Got(now, "line", true, withCr, "\"" + EscapeBytes(line_) + "\"");
}

// Judges one block, records it and queues the answer. The detail shows the checksum computed here,
// not the one the block carried, so the two can be compared in the readback.
void TapGateway::Block(uint64_t now) {
    sms::TapBlock t = sms::ParseTapBlock(block_);
    std::string detail;
    if (t.fields.size() >= 1) detail = "to=" + EscapeBytes(t.fields[0]);
    if (t.fields.size() >= 2) detail += " text=\"" + EscapeBytes(t.fields[1]) + "\"";
    // Fields past the first two are numbered from 1 like the rest: index 2 is shown as "field3".
    for (size_t i = 2; i < t.fields.size(); ++i) detail += " field" + std::to_string(i + 1) + "=\"" + EscapeBytes(t.fields[i]) + "\"";
    detail += " checksum " + sms::TapChecksumText(t.sum7);
    bool good = t.framed && t.checksumOk && t.problem.empty();
    bool addressed = t.fields.size() >= 2 && !t.fields[0].empty();
    // The parser may find nothing wrong with a block that has one field or an empty first field,
    // so the need for a pager id and a message is checked here. Such a block keeps framed and
    // checksumOk set and is therefore answered with RS below.
    if (good && !addressed) {
        good = false;
        t.problem = "no pager id and message";
    }
    if (!t.problem.empty()) detail += ": " + t.problem;
    Got(now, "block", good, block_, detail);
    uint64_t due = now + static_cast<uint64_t>(Turnaround(100));
    if (!good) {
        // A transmission fault is asked for again; a block without its
        // fields is abandoned.
        SendTextLines(due);
        if (t.framed && t.checksumOk)
            Send(due, "rs", {sms::kRs, sms::kCr});
        else
            Send(due, "nak", {sms::kNak, sms::kCr});
        return;
    }
    // A scripted answer is used up only by a good block; the refusals above leave the script where
    // it is.
    switch (NextAnswer()) {
    case FarSettings::Answer::Silent:
        return;
    // TAP has no separate reply here for Error and Garbage, so both go out as a NAK.
    case FarSettings::Answer::Nak:
    case FarSettings::Answer::Error:
    case FarSettings::Answer::Garbage:
        SendTextLines(due);
        Send(due, "nak", {sms::kNak, sms::kCr});
        return;
    case FarSettings::Answer::Rs:
        SendTextLines(due);
        Send(due, "rs", {sms::kRs, sms::kCr});
        return;
    case FarSettings::Answer::Ack:
        SendTextLines(due);
        Send(due, "ack", {sms::kAck, sms::kCr});
        // Delivery comes with the ACK alone, so a block that was refused and sent again is
        // delivered once. The sender is the calling number. Reference -1 with part 1 of 1 marks a
        // message that stands alone.
        Deliver(std::string(t.fields[0].begin(), t.fields[0].end()), caller_,
                std::string(t.fields[1].begin(), t.fields[1].end()), -1, 1, 1);
        return;
    }
}

// What was still being read is recorded as bad. At most one of block and line can be open, because
// the line is emptied when STX opens a block.
void TapGateway::LineDown(uint64_t now) {
    if (inBlock_) Got(now, "block", false, block_, "cut short by the end of the call");
    else if (!line_.empty()) Got(now, "line", false, line_, "cut short by the end of the call");
    inBlock_ = false;
    block_.clear();
    line_.clear();
    state_ = State::Ended;
}

// ---------------------------------------------------------------------------
// UCP gateway.

class UcpGateway : public FarEnd {
public:
    using FarEnd::FarEnd;
    void Bytes(const uint8_t *p, size_t n, uint64_t now) override;
    void LineDown(uint64_t now) override;

private:
    std::vector<uint8_t> frame_, garbage_;
    bool inFrame_ = false;
    void Frame(uint64_t now);
    void FlushGarbage(uint64_t now);
};

// Bytes outside frames are gathered and recorded as one item, not one item per byte. The empty
// case returns early so that no empty item is recorded.
void UcpGateway::FlushGarbage(uint64_t now) {
    if (garbage_.empty()) return;
    Got(now, "garbage", false, garbage_, "\"" + EscapeBytes(garbage_) + "\" outside a frame");
    garbage_.clear();
}

void UcpGateway::Bytes(const uint8_t *p, size_t n, uint64_t now) {
    for (size_t k = 0; k < n; ++k) {
        uint8_t b = p[k];
        if (!inFrame_) {
            if (b == sms::kStx) {
                // The stray bytes are recorded before the frame starts, which keeps the record in
                // the order of arrival.
                FlushGarbage(now);
                inFrame_ = true;
                frame_.assign(1, b);
            } else {
                garbage_.push_back(b);
                if (garbage_.size() >= kGarbageRun) FlushGarbage(now);
            }
            continue;
        }
        // An STX inside a frame means that the ETX was lost. The old frame is recorded as bad
        // without an answer, and reading starts afresh at this STX.
        if (b == sms::kStx) {
            Got(now, "frame", false, frame_, "cut short by a new STX");
            frame_.assign(1, b);
            continue;
        }
        frame_.push_back(b);
        if (b == sms::kEtx) {
            // Frame() reads frame_, so the clearing has to come after it.
            Frame(now);
            inFrame_ = false;
            frame_.clear();
        } else if (frame_.size() > kUcpMaxFrame) {
            Got(now, "frame", false, frame_, "longer than 1024 bytes without ETX, refused");
            inFrame_ = false;
            frame_.clear();
        }
    }
}

// Parses one frame, records it and decides on the answer: first whether it can be answered at all,
// then the faults of the frame, and last the script.
void UcpGateway::Frame(uint64_t now) {
    sms::UcpFrame u = sms::ParseUcpFrame(frame_);
    // The header has to be readable for two things: the name in the record ("o01" for kind "O" and
    // operation "01") and the answer, which repeats TRN and operation.
    bool header = u.trn.size() == 2 && (u.kind == "O" || u.kind == "R") && u.op.size() == 2;
    std::string name = header ? Lower(u.kind) + u.op : "frame";
    bool good = u.syntaxOk && u.lengthOk && u.checksumOk && u.problem.empty();
    std::string detail;
    if (u.kind == "O" && u.op == "01" && u.fields.size() == 5) {
        detail = "to=" + u.fields[0] + " from=" + u.fields[1] + " mt=" + u.fields[3];
        // The text is left out when it is empty and the frame has a problem, since it may then not
        // have been read at all. An empty message in a good frame is shown as text="".
        if (!u.text.empty() || u.problem.empty()) detail += " text=\"" + EscapeBytes(u.text) + "\"";
    }
    if (!u.problem.empty()) detail += (detail.empty() ? "" : ": ") + u.problem;
    Got(now, name, good, frame_, detail);
    // No answer goes to a frame without a usable header, since there is no TRN to repeat, nor to a
    // result frame, which is itself an answer.
    if (!header || u.kind == "R" || u.trn.find_first_not_of("0123456789") != std::string::npos) return;
    uint64_t due = now + static_cast<uint64_t>(Turnaround(100));
    // With TRN "03", operation "01" and code "02" the rest of the frame is "R/01/N/02//", the last
    // field being empty. UcpMakeFrame() adds the length and the checksum.
    auto nack = [&](const std::string &code) {
        Send(due, "nack", sms::UcpMakeFrame(u.trn, "R/" + u.op + "/N/" + code + "//"));
    };
    // The checksum is looked at first: in a damaged frame the length or the fields may be wrong
    // merely as a result. Frames refused by these three checks use up no scripted answer.
    if (!u.checksumOk) return nack("01");
    if (!u.syntaxOk || !u.lengthOk) return nack("02");
    if (u.op != "01") return nack("03");
    switch (NextAnswer()) {
    case FarSettings::Answer::Silent:
        return;
    case FarSettings::Answer::Nak:
    case FarSettings::Answer::Rs:
    case FarSettings::Answer::Error:
        return nack(set_.errorCode);
    case FarSettings::Answer::Garbage:
        // Framed by STX and ETX but without header, length or checksum, so the caller gets a whole
        // frame it cannot read. The message is not delivered.
        Send(due, "garbage", {sms::kStx, '#', '%', '&', 'g', 'a', 'r', 'b', 'a', 'g', 'e', '&', '%', '#', sms::kEtx});
        return;
    case FarSettings::Answer::Ack:
        Send(due, "ack", sms::UcpMakeFrame(u.trn, "R/01/A/" + u.recipient + ":" + kScts + "/"));
        Deliver(u.recipient, u.originator, std::string(u.text.begin(), u.text.end()), -1, 1, 1);
        return;
    }
}

// An open frame and stray bytes cannot both be present, as the STX that opens a frame flushes the
// stray bytes first.
void UcpGateway::LineDown(uint64_t now) {
    if (inFrame_) Got(now, "frame", false, frame_, "cut short by the end of the call");
    FlushGarbage(now);
    inFrame_ = false;
    frame_.clear();
}

// ---------------------------------------------------------------------------
// Fixed-line SMS centre.

class SmsCentre : public FarEnd {
public:
    // Configure() runs here so that the transmitter has its level, offset and noise before the
    // first sample is asked for. It needs seed_, which is set before the body.
    SmsCentre(const FarSettings &s, const std::string &caller, uint64_t seed) : FarEnd(s, caller), seed_(seed) {
        Configure();
    }
    bool Voice() const override { return true; }
    void Start(uint64_t now) override {
        FarEnd::Start(now);
        nextAt_ = now + static_cast<uint64_t>(set_.delayMs);
    }
    // The characters are taken first and the gap is checked after them. The other way round, a
    // packet whose next character lies in this very piece could be cut short.
    void Audio(const int16_t *p, size_t n, uint64_t now) override {
        for (const V23Char &c : rx_.Feed(p, n)) Char(c, now);
        CheckGap(now);
    }
    // Silence also has to pass through the receiver: it moves the position that CheckGap()
    // measures against, and so ends a packet that broke off.
    void Silence(size_t n, uint64_t now) override {
        for (const V23Char &c : rx_.FeedSilence(n)) Char(c, now);
        CheckGap(now);
    }
    void Tick(uint64_t now) override;
    void Speak(int16_t *out, size_t n) override { tx_.Generate(out, n); }
    void LineDown(uint64_t now) override {
        if (!msg_.empty()) Message(now, false);
        phase_ = Phase::Ended;
    }
    // Runs at construction and on each Update(), so new level, offset and noise words take effect
    // during a call.
    void Configure() override {
        tx_.SetLevel(set_.level);
        tx_.SetOffset(set_.offset);
        tx_.SetNoise(set_.snr, seed_);
    }

private:
    // Waiting lasts for the set delay, Spurious is passed through only when such messages are set,
    // and EstSent begins just before the DLL_SMS_EST goes out, or without one under noest. The
    // first good data packet leads to Transfer. Packets are acted on in EstSent and Transfer; in
    // the other phases they are just recorded.
    enum class Phase { Waiting, Spurious, EstSent, Transfer, Released, Ended };
    Phase phase_ = Phase::Waiting;
    uint64_t seed_;
    V23Transmitter tx_;
    V23Receiver rx_;
    // First the end of the delay, later the earliest time for the next spurious message.
    uint64_t nextAt_ = 0;
    int spuriousSent_ = 0, estSent_ = 0, dataHeard_ = 0, repeats_ = 0;
    std::string lastName_;
    // The last answer as sent, kept so that it can go again when the system reports DLL_SMS_ERROR.
    std::vector<uint8_t> lastAnswer_;
    struct Pending {
        uint64_t due;
        std::vector<uint8_t> bytes;
    };
    std::deque<Pending> pending_;
    std::vector<uint8_t> msg_;
    bool msgBad_ = false;
    double msgEnd_ = 0;  // where the last character of the packet ended (samples)

    // Tick() looks at the front of the queue alone, so due times must not fall from one entry to
    // the next; an earlier one is raised to that of the last entry. The message is recorded now,
    // under its due time.
    void Transmit(uint64_t due, const std::string &name, const std::vector<uint8_t> &bytes) {
        if (!pending_.empty()) due = std::max(due, pending_.back().due);
        pending_.push_back(Pending{due, bytes});
        Note(due, name, bytes);
    }
    // Transmits and also remembers the message as the one to repeat. Spurious messages and the
    // repeats themselves go through Transmit(), which leaves that memory alone.
    void Reply(uint64_t due, const std::string &name, const std::vector<uint8_t> &bytes) {
        Transmit(due, name, bytes);
        lastName_ = name;
        lastAnswer_ = bytes;
        repeats_ = 0;
    }
    // The first badEst messages carry a checksum one too low. A good one is 93 00 6D with the sum
    // 0x100; the bad one ends in 6C and sums to 0xFF. With badest 1 the second attempt is right.
    void SendEst(uint64_t due) {
        bool bad = estSent_ < set_.badEst;
        ++estSent_;
        std::vector<uint8_t> est = sms::DllMake(sms::kDllEst, {});
        if (bad) est.back() = static_cast<uint8_t>(est.back() - 1);
        Reply(due, bad ? "badest" : "est", est);
    }
    void Char(const V23Char &c, uint64_t now);
    void CheckGap(uint64_t now) {
        // Ends a packet when nothing more comes, after 30 bit times. Char() can apply its shorter
        // limit only when a further character arrives, so without this a broken packet at the end
        // would stay unanswered.
        if (!msg_.empty() && static_cast<double>(rx_.Position()) > msgEnd_ + 30 * V23Receiver::kBit)
            Message(now, false);
    }
    void Message(uint64_t now, bool complete);
};

void SmsCentre::Tick(uint64_t now) {
    // Messages that are due go to the transmitter first, so the tests further down see a queue
    // that holds just what is still waiting.
    while (!pending_.empty() && pending_.front().due <= now) {
        tx_.Message(pending_.front().bytes, set_.leadIn, set_.leadOut);
        pending_.pop_front();
    }
    // The steps below are separate tests and not a chain of else, so one call can pass from
    // Waiting to the DLL_SMS_EST.
    if (phase_ == Phase::Waiting && now >= nextAt_) phase_ = set_.spurious > 0 ? Phase::Spurious : Phase::EstSent;
    if (phase_ == Phase::Spurious && now >= nextAt_ && !tx_.Busy() && pending_.empty()) {
        if (spuriousSent_ < set_.spurious) {
            ++spuriousSent_;
            Transmit(now, "spurious", sms::DllMake(sms::kDllAck, {}));
            // Spaces the spurious messages by at least a second, and the DLL_SMS_EST from the last
            // one too. With two of them and the delay over at 0 ms, they go at 0 and 1000 ms at
            // the earliest and the phase changes at 2000.
            nextAt_ = now + 1000;
        } else {
            phase_ = Phase::EstSent;
        }
    }
    // Sends the first DLL_SMS_EST only; further ones come from Message() when the system answers
    // with DLL_SMS_ERROR.
    if (phase_ == Phase::EstSent && estSent_ == 0 && !set_.noEst && pending_.empty() && !tx_.Busy()) SendEst(now);
    // "clear 0": the centre hangs up once its DLL_SMS_EST is out.
    if (set_.clearAt == 0 && estSent_ > 0 && pending_.empty() && !tx_.Busy() && clearAt_ < 0 &&
        phase_ == Phase::EstSent) {
        clearAt_ = static_cast<int64_t>(now);
        phase_ = Phase::Ended;
    }
}

void SmsCentre::Char(const V23Char &c, uint64_t now) {
    // Characters of one packet follow each other closely; a pause of more
    // than one and a half characters ends what came before.
    if (!msg_.empty() && c.start - msgEnd_ > 15 * V23Receiver::kBit) Message(now, false);
    msg_.push_back(c.byte);
    if (!c.framingOk) msgBad_ = true;
    // A character takes ten bit times: the start bit, eight data bits and the stop bit.
    msgEnd_ = c.start + 10 * V23Receiver::kBit;
    // The second byte gives the length of the contents; type, length and checksum add three. With
    // a length of 0 the packet is complete at its third byte, without waiting for a pause.
    if (msg_.size() >= 2 && msg_.size() == 3u + msg_[1]) Message(now, true);
}

// Takes the packet gathered in msg_, records it and answers it as the phase allows. There must be
// at least one byte, which each caller checks before the call.
void SmsCentre::Message(uint64_t now, bool complete) {
    std::vector<uint8_t> bytes;
    // Empties msg_ at once, so that the next character starts a new packet whichever way this
    // method returns.
    bytes.swap(msg_);
    bool framingBad = msgBad_;
    msgBad_ = false;
    uint8_t type = bytes[0];
    std::string name = sms::DllName(type);
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    bool checksumOk = complete && (sum & 0xFF) == 0;
    bool ok = complete && checksumOk && !framingBad;
    std::string detail;
    sms::Submit submit;
    // The first fault found gives the detail. A packet of 5 bytes whose length byte is 9 reads
    // "incomplete: 5 bytes of 12".
    if (!complete) {
        detail = "incomplete: " + std::to_string(bytes.size()) + " bytes" +
                 (bytes.size() >= 2 ? " of " + std::to_string(3 + bytes[1]) : "");
    } else if (framingBad) {
        detail = "framing error";
    } else if (!checksumOk) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "checksum wrong (sum 0x%02x)", sum & 0xFF);
        detail = buf;
    } else if (type == sms::kDllData) {
        // Type, length and checksum are cut off. A complete packet has at least three bytes, so
        // the range is valid and at worst empty.
        submit = sms::ParseSubmit(std::vector<uint8_t>(bytes.begin() + 2, bytes.end() - 1));
        detail = submit.ok ? submit.Describe() : "not delivered: " + submit.problem;
    } else if (type == sms::kDllError) {
        detail = bytes.size() > 3 ? "cause " + std::to_string(bytes[2]) : "no cause";
    }
    // Recorded before the phase is looked at, so packets that come too early or too late also show
    // in the record.
    Got(now, name, ok, bytes, detail);
    if (phase_ == Phase::Waiting || phase_ == Phase::Spurious || phase_ == Phase::Released ||
        phase_ == Phase::Ended)
        return;
    uint64_t due = now + static_cast<uint64_t>(Turnaround(200));
    if (!ok) {
        // Bytes that are missing are reported as a length fault; a framing error counts as a
        // checksum fault.
        Reply(due, "error", sms::DllMake(sms::kDllError, {!complete ? sms::kCauseLength : sms::kCauseChecksum}));
        return;
    }
    switch (type) {
    case sms::kDllData:
        ++dataHeard_;
        // With clear 2 the centre hangs up on the second good data packet and leaves it unanswered
        // and undelivered.
        if (set_.clearAt > 0 && dataHeard_ == set_.clearAt) {
            clearAt_ = static_cast<int64_t>(now);
            phase_ = Phase::Ended;
            return;
        }
        phase_ = Phase::Transfer;
        switch (NextAnswer()) {
        case FarSettings::Answer::Silent:
            return;
        case FarSettings::Answer::Error:
            Reply(due, "error", sms::DllMake(sms::kDllError, {set_.cause}));
            return;
        case FarSettings::Answer::Nak:
        case FarSettings::Answer::Rs:
        case FarSettings::Answer::Garbage:
            Reply(due, "nack", sms::DllMake(sms::kDllNack, {}));
            return;
        case FarSettings::Answer::Ack:
            // The acknowledgement confirms the packet on the link, not its contents: a data packet
            // whose SMS-SUBMIT cannot be read is acknowledged too, but not delivered.
            Reply(due, "ack", sms::DllMake(sms::kDllAck, {}));
            if (submit.ok)
                Deliver(submit.destination, caller_, submit.text, submit.concatenated ? submit.concatReference : -1,
                        submit.concatenated ? submit.concatTotal : 1, submit.concatenated ? submit.concatSequence : 1);
            return;
        }
        return;
    case sms::kDllError:
        // The system did not understand the last packet: it goes again.
        if (phase_ == Phase::EstSent && lastName_.find("est") != std::string::npos) {
            if (estSent_ < 10) SendEst(due);
        } else if (!lastAnswer_.empty() && repeats_ < 5) {
            // The sixth request in a row gets no repeat. Transmit() is used because Reply() would
            // set the count back to 0.
            int r = repeats_ + 1;
            Transmit(due, lastName_, lastAnswer_);
            repeats_ = r;
        }
        return;
    case sms::kDllRel:
        phase_ = Phase::Released;
        // The system hangs up; should it not, the centre does.
        clearAt_ = static_cast<int64_t>(now) + 500;
        return;
    // These need no reply from the centre and are just recorded.
    case sms::kDllEst:
    case sms::kDllAck:
    case sms::kDllNack:
        return;
    default:
        Reply(due, "error", sms::DllMake(sms::kDllError, {sms::kCauseType}));
        return;
    }
}

// Fixes the answers given by one set of words: the first answer word
// replaces the list the settings held.
void AddAnswers(FarSettings &s, FarSettings::Answer a, uint64_t n) {
    // Within one set the words add up in order: "ack 2" and then "nak 1" gives Ack, Ack, Nak. "ack
    // 0" leaves the list empty, so the standing answer applies from the start.
    if (!s.answersGiven) {
        s.answers.clear();
        s.answersGiven = true;
    }
    // Answers beyond the limit are dropped without a message.
    for (uint64_t k = 0; k < n && s.answers.size() < kMaxAnswers; ++k) s.answers.push_back(a);
}

}  // namespace

// ---------------------------------------------------------------------------
// Words.

std::string FarKindName(const FarSettings &s) {
    switch (s.kind) {
    case FarSettings::Kind::Tap: return "gateway tap";
    case FarSettings::Kind::Ucp: return "gateway ucp";
    case FarSettings::Kind::Centre: return "smsc v23";
    case FarSettings::Kind::None: break;
    }
    return "";
}

// Reads one set of far-end words from *pos on, which must point at a word. On success it returns
// "" and moves *pos to the first word it did not take. On failure it returns the expected form and
// leaves *pos alone, though s may already hold the words read before.
std::string ParseFarWords(FarSettings &s, const std::vector<std::string> &w, size_t *pos) {
    size_t i = *pos;
    std::string head = Lower(w[i]);
    std::string sub = i + 1 < w.size() ? Lower(w[i + 1]) : "";
    FarSettings::Kind kind;
    if (head == "gateway" && sub == "tap")
        kind = FarSettings::Kind::Tap;
    else if (head == "gateway" && sub == "ucp")
        kind = FarSettings::Kind::Ucp;
    else if (head == "smsc" && sub == "v23")
        kind = FarSettings::Kind::Centre;
    else
        return "gateway tap|ucp or smsc v23";
    // Words for the same kind build on the settings already there; another kind starts again from
    // the defaults.
    if (s.kind != kind) {
        s = FarSettings();
        s.kind = kind;
    }
    // Cleared for each set, so that its first answer word replaces the old list, and so that
    // Update() can tell whether the set held any.
    s.answersGiven = false;
    i += 2;
    const bool tap = kind == FarSettings::Kind::Tap, ucp = kind == FarSettings::Kind::Ucp,
               centre = kind == FarSettings::Kind::Centre;
    // Looks at the word after the current one without moving on; each branch moves i itself.
    auto count = [&](uint64_t *n) { return i + 1 < w.size() && ParseNumber(w[i + 1], n, 1000); };
    while (i < w.size()) {
        std::string word = Lower(w[i]);
        uint64_t n = 0;
        int64_t ms = 0;
        double d = 0;
        if (word == "turnaround") {
            if (i + 1 >= w.size() || !ParseSeconds(w[i + 1], &ms)) return "turnaround SECONDS";
            s.turnaroundMs = ms;
            i += 2;
        } else if (word == "stall") {
            // Sets what follows once the list of answers is used up. noack sets the same field, so
            // the later of the two counts.
            s.rest = FarSettings::Answer::Silent;
            i += 1;
        } else if (word == "ack") {
            if (!count(&n)) return "ack N";
            AddAnswers(s, FarSettings::Answer::Ack, n);
            i += 2;
        } else if (tap && (word == "nak" || word == "rs")) {
            if (!count(&n)) return word + " N";
            AddAnswers(s, word == "nak" ? FarSettings::Answer::Nak : FarSettings::Answer::Rs, n);
            i += 2;
        } else if (tap && word == "wake") {
            std::string v = i + 1 < w.size() ? Lower(w[i + 1]) : "";
            // The value 0 stands for "never" inside the settings, which is why a typed 0 is
            // refused.
            if (v == "never")
                s.wake = 0;
            else if (ParseNumber(v, &n, 100) && n >= 1)
                s.wake = static_cast<int>(n);
            else
                return "wake N|never";
            i += 2;
        } else if (tap && word == "prompt") {
            // An empty text is accepted and switches the prompt off, since SendId() skips an empty
            // one.
            if (i + 1 >= w.size() || w[i + 1].size() > 64) return "prompt TEXT (up to 64 bytes)";
            s.prompt = w[i + 1];
            i += 2;
        } else if (tap && word == "text") {
            // Lines add up over several sets of words for the same kind, and the limit of eight
            // counts them together.
            if (i + 1 >= w.size() || w[i + 1].size() > 200 || s.textLines.size() >= 8)
                return "text TEXT (up to 200 bytes, 8 lines)";
            s.textLines.push_back(w[i + 1]);
            i += 2;
        } else if (tap && word == "noready") {
            s.noReady = true;
            i += 1;
        } else if (tap && word == "noeot") {
            s.noEot = true;
            i += 1;
        } else if ((ucp || centre) && word == "nack") {
            if (!count(&n)) return "nack N";
            AddAnswers(s, FarSettings::Answer::Nak, n);
            i += 2;
        } else if (ucp && word == "garbage") {
            if (!count(&n)) return "garbage N";
            AddAnswers(s, FarSettings::Answer::Garbage, n);
            i += 2;
        } else if (ucp && word == "code") {
            if (i + 1 >= w.size() || w[i + 1].size() != 2 ||
                w[i + 1].find_first_not_of("0123456789") != std::string::npos)
                return "code NN (two digits)";
            s.errorCode = w[i + 1];
            i += 2;
        } else if (centre && word == "error") {
            if (!count(&n)) return "error N";
            AddAnswers(s, FarSettings::Answer::Error, n);
            i += 2;
        } else if (centre && word == "noack") {
            s.rest = FarSettings::Answer::Nak;
            i += 1;
        } else if (centre && word == "cause") {
            if (i + 1 >= w.size() || !ParseNumber(w[i + 1], &n, 255)) return "cause N (0 to 255)";
            s.cause = static_cast<uint8_t>(n);
            i += 2;
        } else if (centre && word == "delay") {
            if (i + 1 >= w.size() || !ParseSeconds(w[i + 1], &ms)) return "delay SECONDS";
            s.delayMs = ms;
            i += 2;
        } else if (centre && (word == "leadin" || word == "leadout")) {
            if (!count(&n)) return word + " BITS (0 to 1000)";
            (word == "leadin" ? s.leadIn : s.leadOut) = static_cast<int>(n);
            i += 2;
        } else if (centre && word == "level") {
            if (i + 1 >= w.size() || !ParseDecimal(w[i + 1], -60, 3, &d)) return "level DBM0 (-60 to 3)";
            s.level = d;
            i += 2;
        } else if (centre && word == "snr") {
            if (i + 1 >= w.size() || !ParseDecimal(w[i + 1], 0, 80, &d)) return "snr DB (0 to 80)";
            s.snr = d;
            i += 2;
        } else if (centre && word == "offset") {
            if (i + 1 >= w.size() || !ParseDecimal(w[i + 1], -300, 300, &d)) return "offset HZ (-300 to 300)";
            s.offset = d;
            i += 2;
        } else if (centre && word == "noest") {
            s.noEst = true;
            i += 1;
        } else if (centre && word == "badest") {
            // The number may be left out. A following word that is no number is not taken, so in
            // "badest noest" the second word is read as a setting of its own.
            if (i + 1 < w.size() && ParseNumber(w[i + 1], &n, 100)) {
                s.badEst = static_cast<int>(n);
                i += 2;
            } else {
                s.badEst = 1;
                i += 1;
            }
        } else if (centre && word == "spurious") {
            if (!count(&n) || n > 20) return "spurious N (0 to 20)";
            s.spurious = static_cast<int>(n);
            i += 2;
        } else if (centre && word == "clear") {
            if (!count(&n)) return "clear N";
            s.clearAt = static_cast<int>(n);
            i += 2;
        } else {
            // A word unknown to this kind ends the set without an error; the caller goes on from
            // there.
            break;
        }
    }
    *pos = i;
    return "";
}

// ---------------------------------------------------------------------------
// The far end's common parts.

std::string FarRecord::Sms::Text() const {
    // Joins what is held: while a part is missing, its neighbours run together without a mark.
    std::string t;
    for (const auto &kv : parts) t += kv.second;
    return t;
}

void FarEnd::Speak(int16_t *out, size_t n) { std::fill(out, out + n, int16_t(0)); }

// Takes new settings during a call. The script starts again only when the new words gave answers;
// otherwise the old list and the place in it are kept, so a change of level, say, does not repeat
// answers already used.
void FarEnd::Update(const FarSettings &s) {
    std::vector<FarSettings::Answer> kept = set_.answers;
    set_ = s;
    if (s.answersGiven)
        answerAt_ = 0;
    else
        set_.answers = kept;
    Configure();
}

// Uses up one scripted answer per call, so it must be called once for each message to be answered.
// After the list the standing answer is returned each time.
FarSettings::Answer FarEnd::NextAnswer() {
    if (answerAt_ < set_.answers.size()) return set_.answers[answerAt_++];
    return set_.rest;
}

std::vector<uint8_t> FarEnd::TakeBytes(uint64_t now) {
    std::vector<uint8_t> b;
    // Stopping at the first entry not yet due is enough, because Send() keeps the due times from
    // falling.
    while (!out_.empty() && out_.front().first <= now) {
        b.insert(b.end(), out_.front().second.begin(), out_.front().second.end());
        out_.pop_front();
    }
    return b;
}

namespace {
FarRecord::Item MakeItem(uint64_t ms, const std::string &name, bool ok, const std::vector<uint8_t> &bytes,
                         const std::string &detail) {
    FarRecord::Item it;
    it.ms = ms;
    it.name = name;
    it.ok = ok;
    // Cuts long items to the limit, so a record of many items stays bounded in size.
    it.bytes.assign(bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), kItemBytes)));
    it.detail = detail;
    return it;
}
}  // namespace

void FarEnd::Got(uint64_t now, const std::string &name, bool ok, const std::vector<uint8_t> &bytes,
                 const std::string &detail) {
    if (rec_.received.size() >= kRecordItems) return;
    // Times count from the start of the call. An earlier time gives 0, as the unsigned difference
    // would otherwise wrap to a huge number.
    rec_.received.push_back(MakeItem(now >= start_ ? now - start_ : 0, name, ok, bytes, detail));
}

// Takes the due time, not the present: an answer stands in the record as soon as it is queued.
void FarEnd::Note(uint64_t due, const std::string &name, const std::vector<uint8_t> &bytes) {
    if (rec_.answered.size() >= kRecordItems) return;
    rec_.answered.push_back(MakeItem(due >= start_ ? due - start_ : 0, name, true, bytes, ""));
}

void FarEnd::Send(uint64_t due, const std::string &name, const std::vector<uint8_t> &bytes) {
    // Keeps the bytes in the order of the calls: after an entry due at 500, one asked for at 450
    // is also due at 500.
    if (!out_.empty()) due = std::max(due, out_.back().first);
    out_.emplace_back(due, bytes);
    Note(due, name, bytes);
}

void FarEnd::Deliver(const std::string &to, const std::string &from, const std::string &text, int reference,
                     int total, int part) {
    if (rec_.delivered.size() >= kRecordItems) return;
    if (reference >= 0 && total > 1) {
        // Searches from the newest for an unfinished SMS with the same recipient, reference and
        // total. Complete ones are passed over, so a reference used again later starts a new SMS.
        for (auto it = rec_.delivered.rbegin(); it != rec_.delivered.rend(); ++it) {
            if (it->complete || it->to != to || it->reference != reference || it->total != total) continue;
            // A part that comes twice keeps its first text and is just counted, so it cannot
            // complete the SMS in place of a missing one.
            if (it->parts.count(part))
                ++it->duplicates;
            else
                it->parts[part] = text;
            it->complete = static_cast<int>(it->parts.size()) == total;
            return;
        }
    }
    FarRecord::Sms m;
    m.to = to;
    m.from = from;
    m.total = reference >= 0 ? total : 1;
    m.reference = total > 1 ? reference : -1;
    m.parts[part] = text;
    // True at once for a single message. The first part of three gives 1 against 3 and stays
    // partial until two other parts have come.
    m.complete = static_cast<int>(m.parts.size()) == m.total;
    // The gateways deliver plain bytes and the centre UTF-8; SmsText() picks the way of escaping
    // by this.
    m.bytesText = Settings().kind != FarSettings::Kind::Centre;
    rec_.delivered.push_back(m);
}

// The seed serves the centre's line noise alone. Without a kind the result is null, which
// ExpectFar() reports in words.
std::unique_ptr<FarEnd> MakeFarEnd(const FarSettings &s, const std::string &caller, uint64_t seed) {
    switch (s.kind) {
    case FarSettings::Kind::Tap: return std::unique_ptr<FarEnd>(new TapGateway(s, caller));
    case FarSettings::Kind::Ucp: return std::unique_ptr<FarEnd>(new UcpGateway(s, caller));
    case FarSettings::Kind::Centre: return std::unique_ptr<FarEnd>(new SmsCentre(s, caller, seed));
    case FarSettings::Kind::None: break;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Reading back.

namespace {

std::string SmsText(const FarRecord::Sms &m) { return m.bytesText ? EscapeBytes(Bytes(m.Text())) : EscapeText(m.Text()); }

std::string SmsLine(const FarRecord::Sms &m) {
    std::string parts;
    // Lists the parts held against the total: parts 1 and 3 of 3 read "parts=1,3/3".
    for (const auto &kv : m.parts) parts += (parts.empty() ? "" : ",") + std::to_string(kv.first);
    std::string s = std::string(m.complete ? "delivered" : "partial") + " to=" + m.to + " from=" + m.from +
                    " parts=" + parts + "/" + std::to_string(m.total);
    if (m.reference >= 0) s += " ref=" + std::to_string(m.reference);
    if (m.duplicates) s += " duplicates=" + std::to_string(m.duplicates);
    return s + " text=\"" + SmsText(m) + "\"";
}

// The "/bad" is part of the name that expectations are matched against, so a refused block does
// not pass for "block".
std::string ItemName(const FarRecord::Item &it) { return it.ok ? it.name : it.name + "/bad"; }

// Names against a pattern of names and "..." (any number of names).
bool MatchNames(const std::vector<std::string> &names, size_t n, const std::vector<std::string> &pat, size_t p) {
    // The pattern has to cover the whole list; names left over make it fail unless it ends in
    // "...".
    if (p == pat.size()) return n == names.size();
    if (pat[p] == "...") {
        // Tries each length for "...", none included. For the names ack, nack, ack and the pattern
        // "... ack", skipping none leaves names over, skipping one meets nack, and skipping two
        // matches.
        for (size_t k = n; k <= names.size(); ++k)
            if (MatchNames(names, k, pat, p + 1)) return true;
        return false;
    }
    return n < names.size() && Lower(pat[p]) == names[n] && MatchNames(names, n + 1, pat, p + 1);
}

}  // namespace

std::string ShowFarRecord(const FarEnd &far) {
    const FarRecord &r = far.Record();
    std::string out = "far=" + FarKindName(far.Settings());
    // Received and answered items in the order of their times.
    size_t a = 0, b = 0;
    while (a < r.received.size() || b < r.answered.size()) {
        // Merges the two lists by time. On a tie the received item goes first, so a message stands
        // before an answer given at the same moment.
        bool takeReceived = b >= r.answered.size() || (a < r.received.size() && r.received[a].ms <= r.answered[b].ms);
        const FarRecord::Item &it = takeReceived ? r.received[a++] : r.answered[b++];
        out += "\n" + std::string(takeReceived ? "got " : "sent ") + Seconds(it.ms) + " " + ItemName(it) + " " +
               sms::HexBytes(it.bytes);
        if (!it.detail.empty()) out += " | " + it.detail;
    }
    for (const FarRecord::Sms &m : r.delivered) out += "\n" + SmsLine(m);
    return out;
}

// Returns "" when the expectation is met, else a text that tells what was found instead, or the
// form expected.
std::string ExpectFar(const FarEnd *far, const std::string &what, const std::vector<std::string> &args) {
    if (!far) return "no SMS far end on this call";
    const FarRecord &r = far->Record();
    if (what == "received" || what == "answered") {
        const std::vector<FarRecord::Item> &items = what == "received" ? r.received : r.answered;
        std::vector<std::string> names;
        for (const FarRecord::Item &it : items) names.push_back(ItemName(it));
        bool none = args.size() == 1 && Lower(args[0]) == "none";
        if (none ? names.empty() : MatchNames(names, 0, args, 0)) return "";
        std::string list;
        for (const std::string &n : names) list += " " + n;
        return what + (list.empty() ? " nothing" : list);
    }
    if (what != "delivered") return "expect call N delivered|received|answered ...";
    std::vector<const FarRecord::Sms *> complete;
    // Only complete SMS can meet an expectation; partial ones appear just in the text of a
    // failure.
    for (const FarRecord::Sms &m : r.delivered)
        if (m.complete) complete.push_back(&m);
    std::string seen;
    for (const FarRecord::Sms &m : r.delivered) seen += "; " + SmsLine(m);
    if (seen.empty()) seen = "; nothing delivered";
    std::string to, from, text;
    bool haveTo = false, haveFrom = false, haveText = false;
    int parts = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string k = Lower(args[i]);
        uint64_t n = 0;
        if (k == "none" && args.size() == 1)
            return complete.empty() ? "" : "delivered " + std::to_string(complete.size()) + seen;
        if (k == "count" && i + 1 < args.size() && ParseNumber(args[i + 1], &n, 100000)) {
            // The number is checked as soon as it is read. Standing alone it settles the matter;
            // with other conditions, one of the SMS has to meet those as well.
            if (complete.size() != n) return "delivered " + std::to_string(complete.size()) + seen;
            if (args.size() == 2) return "";
            ++i;
        } else if (k == "to" && i + 1 < args.size()) {
            to = args[++i];
            haveTo = true;
        } else if (k == "from" && i + 1 < args.size()) {
            from = args[++i];
            haveFrom = true;
        } else if (k == "text" && i + 1 < args.size()) {
            text = args[++i];
            haveText = true;
        } else if (k == "parts" && i + 1 < args.size() && ParseNumber(args[i + 1], &n, 255)) {
            parts = static_cast<int>(n);
            ++i;
        } else {
            return "expect call N delivered [none] [count N] [to D] [from O] [text T] [parts N]";
        }
    }
    // One and the same SMS has to meet the conditions together. Without conditions any complete
    // SMS will do.
    for (const FarRecord::Sms *m : complete) {
        if (haveTo && m->to != to) continue;
        if (haveFrom && m->from != from) continue;
        // Compares the escaped form, so the expected text is written as the readback shows it,
        // with a line feed as "\n".
        if (haveText && SmsText(*m) != text) continue;
        if (parts >= 0 && m->total != parts) continue;
        return "";
    }
    return "no such SMS" + seen;
}

}  // namespace linesim
