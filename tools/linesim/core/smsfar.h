// SMS centres at the far end of a call: a TAP gateway and a UCP gateway on
// data calls, a fixed-line SMS centre with its own V.23 modem on voice
// calls. Each reads what the system sends with the readers of smscodec.h,
// answers as its settings script it, and keeps a record of every message
// received, every answer and every SMS delivered.
//
// A far end is driven by the exchange: Start when the B3 connection comes
// up, Bytes or Audio with what the system sends, Tick as time passes; it
// hands back bytes (TakeBytes) or audio (Speak) and says when it clears
// the call (WantsClear). Times are the simulator's clock in milliseconds.
#ifndef LINESIM_CORE_SMSFAR_H
#define LINESIM_CORE_SMSFAR_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace linesim {

struct FarSettings {
    enum class Kind { None, Tap, Ucp, Centre };
    Kind kind = Kind::None;
    // Answers to the system's blocks, messages or DLL_SMS_DATA, in order;
    // after them every one gets the rest answer.
    enum class Answer { Ack, Nak, Rs, Garbage, Error, Silent };
    std::vector<Answer> answers;
    bool answersGiven = false;            // this set of words gave answers (a live change replaces the rest)
    Answer rest = Answer::Ack;            // stall: Silent; noack: Nak (the centre's DLL_SMS_NACK)
    int64_t turnaroundMs = -1;            // the time to an answer; -1: 100 ms (gateways), 200 ms (centre)
    // TAP.
    int wake = 1;                         // "ID=" after this many CRs; 0: never
    std::string prompt;                   // sent before each "ID="
    bool noReady = false;                 // the logon is never followed by ESC "[p"
    std::vector<std::string> textLines;   // lines sent before each answer
    bool noEot = false;                   // EOT is not answered
    // UCP.
    std::string errorCode = "02";         // of the scripted negative answers
    // The fixed-line centre.
    int64_t delayMs = 500;                // from the B3 connection to the first packet
    int leadIn = 80, leadOut = 10;        // mark bits around each packet
    double level = -10;                   // dBm0
    double snr = -1;                      // dB; -1: no noise
    double offset = 0;                    // Hz, both tones
    bool noEst = false;
    int badEst = 0;                       // this many DLL_SMS_EST with a wrong checksum
    int spurious = 0;                     // stray packets before the DLL_SMS_EST
    uint8_t cause = 5;                    // of the scripted DLL_SMS_ERROR
    int clearAt = -1;                     // clears on hearing the Nth DLL_SMS_DATA (0: after the EST)
};

// Parses the far-end words at w[*i] ("gateway tap|ucp ..." or "smsc v23
// ..."), as many as follow; *i ends at the first word that is not one.
// Returns "" or an error text. Words of the same kind change the settings
// given; another kind starts from that kind's defaults.
std::string ParseFarWords(FarSettings &s, const std::vector<std::string> &w, size_t *i);
// "gateway tap", "gateway ucp", "smsc v23", "" for none.
std::string FarKindName(const FarSettings &s);

struct FarRecord {
    struct Item {
        uint64_t ms = 0;              // from the far end's start
        std::string name;             // "block", "data", "ack", ...
        bool ok = true;               // the checks passed (received items)
        std::vector<uint8_t> bytes;
        std::string detail;
    };
    std::vector<Item> received, answered;
    struct Sms {
        std::string to, from;
        int total = 1;                // parts the message has
        int reference = -1;           // concatenation reference (-1: a single part)
        std::map<int, std::string> parts;  // part number -> text (UTF-8 or bytes)
        int duplicates = 0;
        bool complete = false;
        bool bytesText = true;        // the text is bytes of the gateway's character set, not UTF-8
        std::string Text() const;
    };
    std::vector<Sms> delivered;
};

class FarEnd {
public:
    FarEnd(const FarSettings &s, const std::string &caller) : set_(s), caller_(caller) {}
    virtual ~FarEnd() = default;
    virtual bool Voice() const { return false; }
    virtual void Start(uint64_t now) { start_ = now; }
    virtual void Bytes(const uint8_t *, size_t, uint64_t) {}
    virtual void Audio(const int16_t *, size_t, uint64_t) {}
    virtual void Silence(size_t, uint64_t) {}
    virtual void Tick(uint64_t) {}
    virtual void Speak(int16_t *out, size_t n);
    // The line went down: what was half received is noted.
    virtual void LineDown(uint64_t) {}
    // Bytes due for the system by now.
    std::vector<uint8_t> TakeBytes(uint64_t now);
    bool WantsClear(uint64_t now) const { return clearAt_ >= 0 && now >= static_cast<uint64_t>(clearAt_); }
    // A live change of the settings.
    void Update(const FarSettings &s);
    virtual void Configure() {}
    const FarRecord &Record() const { return rec_; }
    const FarSettings &Settings() const { return set_; }

protected:
    FarSettings set_;
    std::string caller_;
    FarRecord rec_;
    uint64_t start_ = 0;
    size_t answerAt_ = 0;
    int64_t clearAt_ = -1;
    std::deque<std::pair<uint64_t, std::vector<uint8_t>>> out_;

    int64_t Turnaround(int64_t fallback) const { return set_.turnaroundMs >= 0 ? set_.turnaroundMs : fallback; }
    FarSettings::Answer NextAnswer();
    void Got(uint64_t now, const std::string &name, bool ok, const std::vector<uint8_t> &bytes,
             const std::string &detail);
    // Notes an answer that goes out at due.
    void Note(uint64_t due, const std::string &name, const std::vector<uint8_t> &bytes);
    // Queues bytes for the system at due and notes them as answered.
    void Send(uint64_t due, const std::string &name, const std::vector<uint8_t> &bytes);
    void Deliver(const std::string &to, const std::string &from, const std::string &text, int reference, int total,
                 int part);
};

// The far end for the settings (nullptr for none); seed for its noise.
std::unique_ptr<FarEnd> MakeFarEnd(const FarSettings &s, const std::string &caller, uint64_t seed);

// "show sms N": the record as lines.
std::string ShowFarRecord(const FarEnd &far);
// "expect call N delivered|received|answered ...": "" when it holds, else why not.
std::string ExpectFar(const FarEnd *far, const std::string &what, const std::vector<std::string> &args);

}  // namespace linesim

#endif
