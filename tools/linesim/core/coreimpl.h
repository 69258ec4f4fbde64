// Inner state of the simulated controller and exchange.
#ifndef LINESIM_CORE_COREIMPL_H
#define LINESIM_CORE_COREIMPL_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capimsg.h"
#include "heard.h"
#include "linesimcore.h"
#include "media.h"
#include "smsfar.h"

namespace linesim {

// What the far end of a call does, and for outgoing calls what the network
// answers. Set by the scenario language.
struct CallScript {
    std::string kind;                 // "voice", "fax", "data"; empty: from the CIP value
    std::vector<int16_t> audio;       // what the far end says, in order
    std::vector<std::pair<int64_t, std::vector<int16_t>>> timedAudio;  // overlays at samples after connect
    // The far end answers what it heard: this audio starts with its first
    // block after the line has carried cueAfterMs of the system's audio.
    std::vector<int16_t> cueAudio;
    int64_t cueAfterMs = -1;
    int64_t hangupAfterMs = -1;       // far end clears this long after connect
    bool hangupInband = false;        // ... with in-band information after an early B3 connection
    int64_t giveupAfterMs = 60000;    // caller abandons an unanswered call
    std::vector<uint8_t> faxDocument; // SFF the far end sends
    bool haveFaxDocument = false;
    std::string farStation;           // far end's fax station id
    int faxResolution = -1;           // 0 normal, 1 fine; -1 from the document
    int faxRate = 14400;
    uint16_t faxResult = 0;           // reason of DISCONNECT_B3_IND of a fax call
    int64_t faxCutAfter = -1;         // the far end clears once this many fax bytes crossed the line
    std::vector<uint8_t> dataOut;     // bytes the far end sends on a data call
    int units = -1;                   // charging units reported (outgoing)
    std::string recordFile;           // what the system sends is saved here at the end
    std::string recordFormat = "wav";
    int64_t phoneAnswersAfterMs = -1; // another telephone on the bus takes the call
    // Network's answer to an outgoing call.
    enum class Outcome { Answer, Busy, NoAnswer, Cause, Reject };
    Outcome outcome = Outcome::Answer;
    int64_t outcomeAfterMs = 1000;
    uint16_t cause = 0;
    bool progress = false;            // in-band information announced while ringing
    FarSettings far;                  // an SMS centre at the far end (gateway tap|ucp, smsc v23)
};

struct OutgoingRule {
    std::string number;  // empty: any number
    CallScript script;
};

enum class OfferState { Pending, Alerted, Ignored, Rejected, Lost, Won, Cleared };

struct Offer {
    OfferState state = OfferState::Pending;
    bool disconnectSent = false;
    bool released = false;  // DISCONNECT_RESP seen
};

enum class Phase { Offered, Dialing, Active, Held, Suspended, Clearing, Ended };
enum class B3State { None, IndSent, Up };

struct Call {
    int id = 0;
    bool outgoing = false;
    uint32_t ctrl = 1;
    uint32_t plci = 0;
    uint32_t ncci = 0;
    uint8_t callRef = 0;
    std::string from, to;
    uint8_t fromType = 0x21;   // octet 3 of the calling party number
    bool restricted = false;
    uint16_t cip = 16;
    std::string kind = "voice";
    Phase phase = Phase::Offered;
    B3State b3 = B3State::None;
    bool alerted = false;
    bool earlyB3 = false;
    bool inbandDisconnect = false;    // the far end cleared with in-band information; B channel kept
    size_t inbandPos = 0;             // audio position where its tone began
    uint16_t owner = 0;
    std::map<uint16_t, Offer> offers;
    uint16_t b1 = 1, b2 = 1, b3p = 0;
    std::string systemStation, systemHeadline;  // from the system's fax B3 configuration
    uint64_t gen = 0;          // bumps when timers of an earlier phase must not fire
    // Data towards the system.
    std::set<uint16_t> unackedInd;
    uint16_t nextIndHandle = 1;
    std::deque<std::vector<uint8_t>> pendingInd;
    uint64_t lostBlocks = 0;
    uint64_t voiceBlocks = 0;  // voice blocks the far end has produced
    uint64_t bytesToSystem = 0;
    size_t audioPos = 0;
    size_t faxPos = 0;
    bool faxSentAll = false;
    bool polling = false;      // the system asked the far end for its document (CONNECT_B3_REQ)
    bool faxReceivedAll = false;  // the far end has the system's whole document, or its cut
    bool faxClearing = false;     // ... and clears the call after its last confirmation
    // Data from the system.
    std::set<uint16_t> inflightReq;
    uint64_t lineFreeMs = 0;
    uint64_t carriedBytes = 0;  // of the system's voice blocks, carried and confirmed
    bool cueDue = false;        // the cued audio starts with the next block
    int64_t cueConf = -1;       // bytes sent to the system when the line had carried what the cue waits for
    int64_t cueAt = -1;         // where the cued audio begins in the bytes sent to the system
    std::vector<uint8_t> received;
    uint64_t unrecorded = 0;   // bytes beyond the recording limit
    // What the far end hears: each received block at its place on the line
    // (samples since the B3 connection came up, offset into received); gaps
    // between blocks are silence.
    std::vector<std::pair<uint64_t, size_t>> heardBlocks;
    uint64_t heardSamples = 0;  // the line position after the last block
    int64_t heardEndMs = -1;    // when the B3 connection went down
    // The analysis of what was heard, fed as the line carries the audio, so
    // that a query only adds the part not yet analysed: the samples fed so
    // far and the first block not wholly fed.
    HeardAnalyzer heardAnalysis;
    size_t heardBlockFed = 0;
    uint64_t heardQueryFrames = 0;  // frames the queries analysed beyond it (the queued rest)
    Law law = Law::Alaw;        // coding of the B channel
    int receivedFaxPages = -1;
    // Outcome.
    std::string outcome;
    uint16_t reason = 0;       // DISCONNECT_IND reason given to the system
    uint16_t rejectCause = 0;
    int64_t startMs = 0, connectMs = -1, endMs = -1;
    std::vector<std::string> events;
    CallScript script;
    std::string suspendId;
    // The SMS centre at the far end, from the B3 connection on, and the line
    // position (samples since the connection) up to which it has heard the
    // system's audio.
    std::shared_ptr<FarEnd> far;
    uint64_t farHeard = 0;
};

struct App {
    uint16_t id = 0;
    uint32_t messageBufferSize = 0, maxLogicalConnection = 0, maxBDataBlocks = 0, maxBDataLen = 0;
    std::deque<CapiMessage> queue;
    size_t capacity = 32;
    bool lost = false;
    uint16_t nextNumber = 0;
    struct Listen {
        uint32_t infoMask = 0, cipMask = 0;
    };
    std::map<uint32_t, Listen> listen;  // by controller
    std::set<uint32_t> trace;           // controllers with the D-channel trace on
};

struct ForwardEntry {
    uint16_t type = 0, basic = 0;
    std::string served, to;
};

struct Timer {
    uint64_t due;
    uint64_t seq;
    std::function<void()> fn;
};

class CoreImpl {
public:
    CoreImpl();
    ~CoreImpl();

    std::mutex mu;
    std::condition_variable signal;  // a message was queued or an application released
    std::condition_variable timerWake;
    std::thread timerThread;
    bool stopping = false;

    std::mutex listenerMu;
    std::function<void(uint16_t)> listener;
    std::vector<uint16_t> notify;  // queued under mu, reported after
    void FlushNotifications();

    // Settings.
    uint32_t controllers = 1;
    uint32_t bChannels = 2;
    uint32_t globalOptions = 0x19;  // internal controller, DTMF, supplementary services
    uint32_t b1Mask = 0x13, b2Mask = 0x813, b3Mask = 0x37;
    uint32_t services = 0x17;       // hold/retrieve, terminal portability, ECT, call forwarding
    std::string manufacturer = "AVM Berlin Line Simulator";
    std::string serial = "1234567";
    uint32_t version[4] = {2, 0, 1, 0};
    uint32_t maxApplications = 32;
    bool notInstalled = false;
    int refuseRegister = 0;  // registrations still to refuse; -1 all
    uint16_t refuseInfo = info::kOsResourceError;
    std::map<std::string, int> withhold;  // message name -> count (-1 always)
    struct Delay {
        int64_t ms = 0;
        int count = 0;  // -1 always
    };
    std::map<std::string, Delay> delays;  // message name -> sent this late
    int dtmfToneMs = 80, dtmfPauseMs = 80, dtmfLevel = 6000;
    size_t voiceBlock = 160;
    Law lineLaw = Law::Alaw;  // for calls set up from now on
    std::vector<std::string> msns;
    std::string baseFolder;

    // Time.
    bool manualTime = false;
    double scale = 1.0;
    uint64_t nowMs = 0;
    uint64_t realBaseMs = 0;  // nowMs at realBase
    std::chrono::steady_clock::time_point realBase;
    uint64_t Now();
    std::vector<Timer> timers;
    uint64_t timerSeq = 0;
    // While a timer runs: its due time. What it schedules counts from there,
    // not from the moment the timer thread woke, so periodic work (the media
    // blocks) never drifts behind the clock.
    bool inTimer = false;
    uint64_t timerDue = 0;
    void Schedule(int64_t delayMs, std::function<void()> fn);
    void RunDue(uint64_t until);

    // State.
    std::map<uint16_t, App> apps;
    std::map<int, Call> calls;
    int nextCallId = 1;
    int currentCall = 0;
    uint16_t nextPlci = 1;
    uint8_t nextCallRef = 1;
    std::vector<OutgoingRule> rules;
    std::vector<ForwardEntry> forwards;
    std::map<std::string, int> parked;  // call identity -> call id

    // Logs.
    std::deque<std::string> messages;
    bool traceOn = false;
    std::string trace;
    void Log(const std::string &line);
    void LogMessage(uint16_t applId, bool toSystem, const CapiMessage &m, const std::string &note);

    // Applications and queues.
    void Queue(uint16_t applId, std::vector<uint8_t> bytes, std::vector<uint8_t> data = {});
    void QueueMessage(uint16_t applId, CapiMessage m, bool faults);
    uint16_t NextNumber(App &app);

    // Messages from applications.
    uint16_t Put(uint16_t applId, const CapiMessage &msg);
    void Conf(App &app, const MessageReader &r, uint16_t info, const std::vector<uint8_t> &extra = {});
    void OnListen(App &app, const MessageReader &r);
    void OnConnectReq(App &app, const MessageReader &r);
    void OnConnectResp(App &app, const MessageReader &r);
    void OnConnectActiveResp(App &app, const MessageReader &r);
    void OnAlert(App &app, const MessageReader &r);
    void OnDisconnectReq(App &app, const MessageReader &r);
    void OnDisconnectResp(App &app, const MessageReader &r);
    void OnInfoReq(App &app, const MessageReader &r);
    void OnSelectB(App &app, const MessageReader &r);
    void OnFacility(App &app, const MessageReader &r);
    void OnConnectB3Req(App &app, const MessageReader &r);
    void OnConnectB3Resp(App &app, const MessageReader &r);
    void OnDisconnectB3Req(App &app, const MessageReader &r);
    void OnDataB3Req(App &app, const MessageReader &r, const CapiMessage &msg, uint16_t *putResult);
    void OnDataB3Resp(App &app, const MessageReader &r);
    void OnResetB3(App &app, const MessageReader &r);
    void OnManufacturer(App &app, const MessageReader &r);

    // The exchange.
    Call *FindByPlci(uint16_t applId, uint32_t addr);
    Call *FindByNcci(uint16_t applId, uint32_t addr);
    Call *CurrentCall();
    bool ControllerValid(uint32_t ctrl) const { return ctrl >= 1 && ctrl <= controllers; }
    size_t BusyChannels(uint32_t ctrl) const;
    uint16_t CheckBProtocol(const std::vector<uint8_t> &bp, Call *call);
    std::string OfferCall(Call &call);
    void SendConnectInd(Call &call, uint16_t applId);
    void DisconnectInd(Call &call, uint16_t applId, uint16_t reason);
    void ResolveOffers(Call &call);
    void CallerGivesUp(Call &call, uint16_t reason, const std::string &outcome);
    void PhoneAnswers(Call &call);
    void StartOutgoing(Call &call);
    void OutgoingOutcome(Call &call);
    void ConnectActiveInd(Call &call);
    void ConnectB3Ind(Call &call);
    void B3Up(Call &call);
    void MediaTick(int callId, uint64_t gen);
    // The cue of the call's script falls due once the line has carried what it waits for.
    void CheckCue(Call &call);
    void SendBlock(Call &call, std::vector<uint8_t> block);
    // The far end's SMS centre: started once the far end has answered and B3
    // is up; hears the system's audio as the line carries it (at is its line
    // position), and silence up to now while nothing is on its way.
    void StartFarEnd(Call &call);
    void FarHears(Call &call, uint64_t at, const std::vector<uint8_t> &lineBytes);
    void FarHearsSilence(Call &call);
    void FlushPending(Call &call);
    void FarEndHangup(Call &call);
    void ClearB3(Call &call, uint16_t reason);
    void ClearCall(Call &call, uint16_t reason, const std::string &outcome);
    void EndCall(Call &call);
    std::vector<uint8_t> FaxNcpi(const Call &call);
    void InfoInd(Call &call, uint16_t infoNumber, const std::vector<uint8_t> &element, uint32_t maskBit);
    void FacilityInd(uint16_t applId, uint32_t addr, uint16_t function, const std::vector<uint8_t> &ssparam);
    void D2Frame(const Call &call, bool fromNetwork, uint8_t teiOctet, uint8_t msgType, uint16_t cause);
    void SaveRecording(Call &call);
    // The recording in a file format: "raw" as received, "pcm" 16-bit WAV,
    // "wav" G.711 WAV of the call's law; false for another format.
    bool EncodeRecording(const Call &call, const std::string &format, std::vector<uint8_t> *out) const;
    // What the far end has heard so far, as 8000 Hz samples from the B3 connection on.
    std::vector<int16_t> HeardSamples(const Call &call);
    // The number of samples heard so far (see HeardSamples), and the part of
    // them that is final: all of it once the B3 connection is down, else what
    // the line has carried by now (blocks queued for the line are heard only
    // if the connection lasts).
    uint64_t HeardTotal(const Call &call);
    uint64_t HeardCarried(const Call &call);
    // Feeds the carried audio not yet analysed into the call's analysis.
    void HeardCatchUp(Call &call);
    // The segments of everything heard so far: the call's analysis brought up
    // to date, and a copy of it given the queued rest.
    std::vector<HeardSegment> HeardSegments(Call &call);
    void Event(Call &call, const std::string &text);

    // Scenario language.
    std::string Command(const std::string &line);
    // A wait of the control connection, in real time: "wait listen
    // [controller N] [cip N] [applications N] [within S]" or "wait call N
    // ended [within S]".
    struct WaitRequest {
        bool call = false;       // the end of a call, else listeners
        uint32_t ctrl = 1;
        int cip = -1;
        size_t applications = 1;
        int callId = 0;
        int64_t withinMs = 30 * 1000;
    };
    // 1 with the words read (a line of another command: 0 and error empty),
    // else 0 and the error.
    bool ParseWait(const std::string &line, WaitRequest *wait, std::string *error);
    // The number of applications that listen on the controller for the CIP
    // value (-1: for any call).
    size_t ListenerCount(uint32_t ctrl, int cip) const;
    // The wait is over: 1 when what it waits for holds.
    bool WaitDone(const WaitRequest &wait) const;
    // The answer to a wait, once over (done) or timed out.
    std::string WaitAnswer(const WaitRequest &wait, bool done) const;
    std::string ApplyCallWords(CallScript &script, Call *call, const std::vector<std::string> &words, size_t pos,
                               bool forRule);
    std::string ShowCall(const Call &call, bool detailed);
    std::string ResolvePath(const std::string &path) const;
};

// Helpers shared by the parts of the core.
std::string Hex16(uint16_t v);
std::string PhaseName(Phase p);

}  // namespace linesim

#endif
