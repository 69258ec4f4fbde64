// The simulated exchange: calls in and out, B3 connections, data and media,
// supplementary services and the D-channel trace.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "coreimpl.h"
#include "media.h"

namespace linesim {

namespace {

// CAPI sends numbers low byte first, so this value stands in a message as the bytes 41 56 4D 21.
// OnManufacturer accepts requests with this id alone, and D2Frame puts it into the trace messages.
constexpr uint32_t kManuAvm = 0x214D5641;  // "AVM!"
// Blocks of one call that may wait for the application's window. With voice blocks of 160 bytes
// (20 ms each) 512 blocks hold 10.24 seconds; past that SendBlock drops the new block and counts
// it in lostBlocks.
constexpr size_t kPendingLimit = 512;
// Bounds two things: the bytes kept in received, and the samples HeardTotal reports. At 8000
// samples a second the 67108864 samples are about 2 hours 20 minutes, so HeardSamples cannot be
// asked for a larger buffer however long a call lasts.
constexpr size_t kRecordLimit = 64u * 1024 * 1024;
// Reasons of the form 0x34xx carry a Q.931 cause in the low seven bits. The trace frames rebuild
// the cause octet from them: 0x3491 & 0x7F is 0x11 (17, user busy), and with the top bit set 0x91.
// A new reason must keep this form to show up properly in the trace.
constexpr uint16_t kReasonNormal = 0x3490;
constexpr uint16_t kReasonBusy = 0x3491;
constexpr uint16_t kReasonNoAnswer = 0x3493;
constexpr uint16_t kReasonOtherApplication = 0x3304;
constexpr uint16_t kReasonNonSelected = 0x349A;
constexpr uint16_t kReasonNoChannel = 0x34A2;
constexpr uint16_t kReasonInvalidNumber = 0x349C;
// The far end's end of a fax it received: the last page confirmed, then the call cleared.
constexpr int64_t kFaxPostMessageMs = 1000;

// Info mask bits of LISTEN_REQ.
constexpr uint32_t kMaskDateTime = 1u << 1;
constexpr uint32_t kMaskProgress = 1u << 4;
constexpr uint32_t kMaskCharging = 1u << 6;
// Without this bit in its LISTEN_REQ info mask an application cannot open a B3 connection before
// the far end answers; see the early case in OnConnectB3Req.
constexpr uint32_t kMaskEarlyB3 = 1u << 9;

// The negotiated B1 protocol decides, not the call's kind: a script can set kind to another word
// after the protocols were chosen. Media pacing, line rate, NCPI contents and the reason of
// DISCONNECT_B3_IND all hang on this test.
bool IsFax(const Call &c) { return c.b1 == 4; }

// Turns the reject value of CONNECT_RESP into a reason. Values 0 (accept) and 1 (ignore) are
// handled by OnConnectResp and do not get here. Reject 3, for example, gives 0x3491, which
// ResolveOffers then reports as "rejected busy"; a value without a case gives 0x3495.
uint16_t CauseOfReject(uint16_t reject) {
    switch (reject) {
    case 2: return 0x3490;
    case 3: return 0x3491;
    case 4: return 0x34AC;
    case 5: return 0x349D;
    case 6: return 0x34A6;
    case 7: return 0x34D8;
    case 8: return 0x349B;
    default: return 0x3495;
    }
}

// Puts three zero octets before the digits, the same three that OnFacility skips when it reads a
// served or forwarded-to number. "12" becomes 00 00 00 31 32; the length byte is added by
// PutStruct at the caller.
std::vector<uint8_t> NumberStruct3(const std::string &digits) {
    std::vector<uint8_t> b = {0, 0, 0};
    b.insert(b.end(), digits.begin(), digits.end());
    return b;
}

}  // namespace

std::string PhaseName(Phase p) {
    switch (p) {
    case Phase::Offered: return "offered";
    case Phase::Dialing: return "dialing";
    case Phase::Active: return "connected";
    case Phase::Held: return "held";
    case Phase::Suspended: return "suspended";
    case Phase::Clearing: return "clearing";
    case Phase::Ended: return "ended";
    }
    return "?";
}

void CoreImpl::Event(Call &call, const std::string &text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%llu.%03llu ", static_cast<unsigned long long>(Now() / 1000),
                  static_cast<unsigned long long>(Now() % 1000));
    call.events.push_back(stamp + text);
    // Keeps the newest 1000 events of a call: the 1001st pushes out the oldest. The general log
    // gets each line as well, without this stamp.
    if (call.events.size() > 1000) call.events.erase(call.events.begin());
    Log("call " + std::to_string(call.id) + ": " + text);
}

// Compares just the low 16 bits, so an NCCI finds its call too: 0x00010101 leads to PLCI 0x0101.
// Besides the owner, an application that was offered the call finds it until its DISCONNECT_RESP,
// even after it lost the call, so callers must check owner or offer state themselves. Ended calls
// are passed over because PLCI numbers come round again.
Call *CoreImpl::FindByPlci(uint16_t applId, uint32_t addr) {
    uint32_t plci = addr & 0xFFFF;
    for (auto &kv : calls) {
        Call &c = kv.second;
        if (c.phase == Phase::Ended || c.plci != plci) continue;
        if (c.owner == applId) return &c;
        auto o = c.offers.find(applId);
        if (o != c.offers.end() && !o->second.released) return &c;
    }
    return nullptr;
}

// The whole address must match, and the application must own the call. Since ClearB3 sets the
// state to None, a request or response that arrives late for a cleared connection finds nothing
// here.
Call *CoreImpl::FindByNcci(uint16_t applId, uint32_t addr) {
    for (auto &kv : calls) {
        Call &c = kv.second;
        if (c.phase != Phase::Ended && c.owner == applId && c.b3 != B3State::None && c.ncci == addr) return &c;
    }
    return nullptr;
}

Call *CoreImpl::CurrentCall() {
    auto it = calls.find(currentCall);
    return it == calls.end() ? nullptr : &it->second;
}

// A held call still occupies its channel, while suspended, clearing and offered calls do not.
// Because an offered call is not counted, more calls can be offered than there are channels, and
// OnConnectResp has to check again when one is accepted.
size_t CoreImpl::BusyChannels(uint32_t ctrl) const {
    size_t n = 0;
    for (const auto &kv : calls) {
        const Call &c = kv.second;
        if (c.ctrl == ctrl && (c.phase == Phase::Active || c.phase == Phase::Held || c.phase == Phase::Dialing))
            ++n;
    }
    return n;
}

// Checks a B protocol struct and, when call is not null, stores the choice in it. The protocols
// are written only after the support and combination checks, so a refusal by these leaves the
// call's previous protocols in place. Returns the info value that the caller passes to the
// application.
uint16_t CoreImpl::CheckBProtocol(const std::vector<uint8_t> &bp, Call *call) {
    uint16_t b1 = 0, b2 = 0, b3 = 0;
    std::vector<uint8_t> b3cfg;
    // An empty struct means the defaults 0/0/0, which still go through the masks below. They pass
    // with the initial settings, as bit 0 is set in 0x13, 0x813 and 0x37.
    if (!bp.empty()) {
        StructReader s(bp);
        b1 = s.Word();
        b2 = s.Word();
        b3 = s.Word();
        s.Struct();
        s.Struct();
        b3cfg = s.Struct();
        if (!s.Ok()) return info::kIllegalMessageParameterCoding;
    }
    // The range test must come first, as shifting a 32-bit value by 32 or more is undefined. With
    // the initial mask 0x13 the B1 protocols 0, 1 and 4 pass.
    if (b1 > 31 || !(b1Mask & (1u << b1))) return info::kB1NotSupported;
    if (b2 > 31 || !(b2Mask & (1u << b2))) return info::kB2NotSupported;
    if (b3 > 31 || !(b3Mask & (1u << b3))) return info::kB3NotSupported;
    // Fax is all or nothing over the three layers: 4/4/4 and 4/4/5 pass, while 4/4/0 or 1/1/4 is
    // refused although each number may be supported by itself.
    bool fax1 = b1 == 4, fax2 = b2 == 4, fax3 = b3 == 4 || b3 == 5;
    if (fax1 != fax2 || fax1 != fax3) return info::kBProtocolCombinationNotSupported;
    if (call) {
        call->b1 = b1;
        call->b2 = b2;
        call->b3p = b3;
        if (fax3 && !b3cfg.empty()) {
            StructReader s(b3cfg);
            s.Word();  // resolution
            s.Word();  // format
            // The reader goes strictly in order, so the two words above have to be consumed before
            // the station id and the headline can be read.
            std::vector<uint8_t> station = s.Struct();
            std::vector<uint8_t> head = s.Struct();
            if (!s.Ok()) return info::kB3ParameterNotSupported;
            call->systemStation.assign(station.begin(), station.end());
            call->systemHeadline.assign(head.begin(), head.end());
        }
    }
    return info::kOk;
}

// ---------------------------------------------------------------------------
// Messages from applications.

void CoreImpl::OnListen(App &app, const MessageReader &r) {
    // The low seven bits carry the controller number; bit 7 of a CAPI address marks external
    // equipment and must not take part in the range check.
    uint32_t ctrl = r.Address() & 0x7F;
    if (!ControllerValid(ctrl)) {
        Conf(app, r, info::kIllegalIdentifier);
        return;
    }
    // The first LISTEN_REQ for a controller creates the entry and a later one replaces both masks.
    // Zero masks stop the offers but leave the entry, so code that finds an entry still has to
    // test its bits. Calls already offered are not touched.
    App::Listen &l = app.listen[ctrl];
    l.infoMask = static_cast<uint32_t>(r.Num(1));
    l.cipMask = static_cast<uint32_t>(r.Num(2));
    Conf(app, r, info::kOk);
}

// The call is built in a local variable and enters the map only after protocols and CIP have
// passed, so a refused request leaves no call behind. The id taken at the start is handed back in
// those cases.
void CoreImpl::OnConnectReq(App &app, const MessageReader &r) {
    uint32_t ctrl = r.Address() & 0x7F;
    if (!ControllerValid(ctrl)) {
        Conf(app, r, info::kIllegalIdentifier);
        return;
    }
    Call call;
    call.id = nextCallId++;
    call.outgoing = true;
    call.ctrl = ctrl;
    call.cip = static_cast<uint16_t>(r.Num(1));
    uint16_t bres = CheckBProtocol(r.Bytes(6), &call);
    if (bres != info::kOk) {
        Conf(app, r, bres);
        --nextCallId;
        return;
    }
    // A CIP value doubles as a bit number in the 32-bit CIP mask of LISTEN_REQ, hence the limit of
    // 31.
    if (call.cip > 31) {
        Conf(app, r, info::kCipUnknown);
        --nextCallId;
        return;
    }
    std::vector<uint8_t> called = r.Bytes(2);
    // The first octet of the called number is its type and plan, not a digit: 80 31 32 33 gives
    // "123". An empty struct leaves the number empty, and StartOutgoing then clears the call.
    for (size_t i = 1; i < called.size(); ++i) call.to += static_cast<char>(called[i]);
    std::vector<uint8_t> calling = r.Bytes(3);
    size_t k = 0;
    // One or two octets precede the digits; a set top bit ends them early. With 00 A0 31 the
    // second octet has 0x20 in its presentation bits, so the call is restricted and the digits
    // start at index 2. With 80 31 the loop stops after one octet and the digits start at index 1.
    while (k < calling.size() && k < 2) {
        uint8_t o = calling[k++];
        if (k == 2 && (o & 0x60) == 0x20) call.restricted = true;
        if (o & 0x80) break;
    }
    for (; k < calling.size(); ++k) call.from += static_cast<char>(calling[k]);
    call.kind = IsFax(call) ? "fax" : (call.cip == 2 ? "data" : "voice");
    // The controller goes in the low byte and a running number from 1 to 255 in the next:
    // controller 1 with number 5 gives 0x0501. The number never becomes 0, since 255 % 255 + 1 is
    // 1. The call reference likewise runs from 1 to 127, as its eighth bit is the flag in D2Frame.
    call.plci = ctrl | (static_cast<uint32_t>(nextPlci) << 8);
    nextPlci = static_cast<uint16_t>(nextPlci % 255 + 1);
    call.callRef = nextCallRef;
    nextCallRef = static_cast<uint8_t>(nextCallRef % 127 + 1);
    call.owner = app.id;
    call.phase = Phase::Dialing;
    call.startMs = static_cast<int64_t>(Now());
    // The network's answer: the last rule for this number, else the last for any.
    const OutgoingRule *rule = nullptr;
    for (const OutgoingRule &o : rules)
        if (o.number == call.to) rule = &o;
    if (!rule)
        for (const OutgoingRule &o : rules)
            if (o.number.empty()) rule = &o;
    // The script is copied, not referenced: MediaTick eats up dataOut and cueAudio as the call
    // goes on, and the rule must stay whole for the next call to this number.
    if (rule) call.script = rule->script;
    if (!call.script.kind.empty()) call.kind = call.script.kind;
    call.law = lineLaw;
    int id = call.id;
    calls[id] = std::move(call);
    currentCall = id;
    // The local call has been moved from, so work goes on with the entry in the map. References
    // into a std::map stay valid when other calls are inserted.
    Call &c = calls[id];
    MessageWriter w(app.id, kCmdConnect, kConf, r.Number());
    w.Dword(c.plci).Word(info::kOk);
    // The confirmation has to be queued before StartOutgoing runs, because that can at once queue
    // INFO_IND or DISCONNECT_IND for a PLCI the application learns only from this message.
    Queue(app.id, w.Finish());
    Event(c, "outgoing call from '" + c.from + "' to '" + c.to + "' cip " + std::to_string(c.cip) + " B " +
                 std::to_string(c.b1) + "/" + std::to_string(c.b2) + "/" + std::to_string(c.b3p));
    StartOutgoing(c);
}

void CoreImpl::StartOutgoing(Call &c) {
    D2Frame(c, true, 0x81, 0x0D, 0);  // SETUP ACKNOWLEDGE to our terminal
    if (c.to.empty()) {
        ClearCall(c, kReasonInvalidNumber, "invalid number");
        return;
    }
    // This call is already in the map as Dialing and counts itself, hence > where the incoming
    // side uses >=. With two channels in use the third call counts 3 and is cleared.
    if (BusyChannels(c.ctrl) > bChannels) {
        ClearCall(c, kReasonNoChannel, "no channel");
        return;
    }
    // In an INFO_IND number the top bit marks a network message and the low byte is its Q.931
    // type: 0x800D stands for SETUP ACKNOWLEDGE, 0x8001 for ALERTING and 0x8045 for DISCONNECT.
    // Numbers without that bit, like 0x001E, name an information element.
    InfoInd(c, 0x800D, {}, kMaskProgress);
    CallScript &s = c.script;
    if (s.outcome == CallScript::Outcome::Busy || s.outcome == CallScript::Outcome::Cause ||
        s.outcome == CallScript::Outcome::Reject) {
        int id = c.id;
        uint64_t gen = c.gen;
        // Timers hold the id and the generation instead of a reference. If the call was cleared
        // meanwhile, ClearCall has raised gen and the timer does nothing. Every timer that depends
        // on the phase of a call must follow this pattern. These outcomes skip the ringing, so
        // alerted stays false and early B3 stays closed.
        Schedule(s.outcomeAfterMs, [this, id, gen] {
            auto it = calls.find(id);
            if (it != calls.end() && it->second.gen == gen) OutgoingOutcome(it->second);
        });
        return;
    }
    // The far end rings.
    InfoInd(c, 0x8001, {}, kMaskProgress);
    D2Frame(c, true, 0x81, 0x01, 0);
    // From here on OnConnectB3Req lets the owner open an early B3 connection, if the protocol and
    // its info mask allow it.
    c.alerted = true;
    Event(c, "far end rings");
    if (s.progress) InfoInd(c, 0x001E, {0x81, 0x88}, kMaskProgress);
    int id = c.id;
    uint64_t gen = c.gen;
    // A negative time for an unanswered call stands for 30 seconds; other outcomes use the
    // script's value as it is.
    int64_t after = s.outcome == CallScript::Outcome::NoAnswer ? (s.outcomeAfterMs >= 0 ? s.outcomeAfterMs : 30000)
                                                               : s.outcomeAfterMs;
    Schedule(after, [this, id, gen] {
        auto it = calls.find(id);
        if (it != calls.end() && it->second.gen == gen) OutgoingOutcome(it->second);
    });
}

// Runs when the timer of StartOutgoing falls due and ends the dialing phase, either by clearing
// the call or by answering it. The phase must be Active before the indications and B3Up below,
// since B3Up starts the far end's SMS centre just for an active call.
void CoreImpl::OutgoingOutcome(Call &c) {
    if (c.phase != Phase::Dialing) return;
    CallScript &s = c.script;
    switch (s.outcome) {
    case CallScript::Outcome::Busy:
        InfoInd(c, 0x8045, {}, kMaskProgress);
        ClearCall(c, kReasonBusy, "busy");
        return;
    case CallScript::Outcome::NoAnswer:
        ClearCall(c, kReasonNoAnswer, "no answer");
        return;
    case CallScript::Outcome::Cause:
    case CallScript::Outcome::Reject:
        ClearCall(c, s.cause ? s.cause : 0x3495, "cause " + Hex16(s.cause));
        return;
    case CallScript::Outcome::Answer:
        break;
    }
    c.phase = Phase::Active;
    c.connectMs = static_cast<int64_t>(Now());
    Event(c, "far end answers");
    D2Frame(c, true, 0x81, 0x07, 0);
    if (s.units >= 0) {
        std::vector<uint8_t> e;
        PutDword(e, static_cast<uint32_t>(s.units));
        InfoInd(c, 0x4000, e, kMaskCharging);
    }
    ConnectActiveInd(c);
    // The application already had CONNECT_B3_ACTIVE_IND while it was dialing, so B3Up sends none
    // now. Without early B3 the state is None here and the application opens the connection itself
    // with CONNECT_B3_REQ.
    if (c.b3 == B3State::Up) B3Up(c);  // early B3: media goes on, hang-up timer starts
}

void CoreImpl::ConnectActiveInd(Call &c) {
    auto it = apps.find(c.owner);
    if (it == apps.end()) return;
    MessageWriter w(c.owner, kCmdConnectActive, kInd, NextNumber(it->second));
    w.Dword(c.plci);
    if (c.outgoing)
        w.Struct(std::vector<uint8_t>{0x21, 0x81});
    else
        w.Empty();
    w.Empty().Empty();
    Queue(c.owner, w.Finish());
}

void CoreImpl::OnConnectActiveResp(App &app, const MessageReader &r) {
    Call *c = FindByPlci(app.id, r.Address());
    if (!c || c->owner != app.id) return;
    // On an incoming call the simulated side opens the B3 connection once the application has
    // confirmed the active call; on an outgoing call that is up to the application. The test for
    // None keeps a repeated response from opening a second connection while one exists.
    if (!c->outgoing && c->phase == Phase::Active && c->b3 == B3State::None) ConnectB3Ind(*c);
}

void CoreImpl::ConnectB3Ind(Call &c) {
    auto it = apps.find(c.owner);
    if (it == apps.end()) return;
    // There is one logical connection per call, with the fixed number 1 in the upper half: PLCI
    // 0x0101 gives NCCI 0x00010101. OnConnectB3Req forms it the same way.
    c.ncci = c.plci | (1u << 16);
    c.b3 = B3State::IndSent;
    MessageWriter w(c.owner, kCmdConnectB3, kInd, NextNumber(it->second));
    w.Dword(c.ncci).Empty();
    Queue(c.owner, w.Finish());
}

void CoreImpl::OnConnectB3Resp(App &app, const MessageReader &r) {
    Call *c = FindByNcci(app.id, r.Address());
    if (!c || c->b3 != B3State::IndSent) return;
    uint16_t reject = static_cast<uint16_t>(r.Num(1));
    if (reject != 0) {
        Event(*c, "B3 connection refused by the system (" + std::to_string(reject) + ")");
        // A refusal takes down just the B3 connection. The phase does not change, so the call
        // stays connected until one side clears it.
        ClearB3(*c, 0);
        return;
    }
    B3Up(*c);
}

void CoreImpl::OnConnectB3Req(App &app, const MessageReader &r) {
    Call *c = FindByPlci(app.id, r.Address());
    if (!c || c->owner != app.id) {
        Conf(app, r, info::kIllegalIdentifier);
        return;
    }
    auto lit = app.listen.find(c->ctrl);
    // Before the answer a B3 connection is allowed only on an outgoing call whose far end already
    // rings, with the transparent B1 protocol 1, and if the application set the early B3 bit for
    // this controller.
    bool earlyOk = c->outgoing && c->phase == Phase::Dialing && c->alerted && c->b1 == 1 && lit != app.listen.end() &&
                   (lit->second.infoMask & kMaskEarlyB3);
    if (c->b3 != B3State::None || !(c->phase == Phase::Active || earlyOk)) {
        Conf(app, r, info::kMessageNotSupportedInState);
        return;
    }
    c->ncci = c->plci | (1u << 16);
    if (IsFax(*c)) {
        // T.30 extended: bit 1 of the NCPI's options asks the far end for its document.
        std::vector<uint8_t> ncpi = r.Bytes(1);
        // The NCPI begins with the rate in two bytes, so the options start at index 2; the size
        // test makes sure both words are there. B3 protocol 5 is the one that knows this option.
        c->polling = c->b3p == 5 && ncpi.size() >= 4 && (ncpi[2] & 0x02);
        if (c->polling) Event(*c, "polling requested");
    }
    MessageWriter w(app.id, kCmdConnectB3, kConf, r.Number());
    w.Dword(c->ncci).Word(info::kOk);
    Queue(app.id, w.Finish());
    c->b3 = B3State::Up;
    if (c->phase == Phase::Dialing) {
        c->earlyB3 = true;
        Event(*c, "early B3 connection");
        MessageWriter a(app.id, kCmdConnectB3Active, kInd, NextNumber(app));
        a.Dword(c->ncci).Empty();
        Queue(app.id, a.Finish());
        int id = c->id;
        uint64_t gen = c->gen;
        // The generation stays as it is here. The outcome timer of StartOutgoing still runs with
        // it, and raising it now would mean the far end never answers. B3Up raises it at the
        // answer, which stops this chain of ticks and starts a new one.
        Schedule(20, [this, id, gen] { MediaTick(id, gen); });
        return;
    }
    // B3Up takes a call that is Up and has earlyB3 set for one already announced. earlyB3 stays
    // set for the life of the call, so after hold and retrieve the state must not be Up yet, or
    // CONNECT_B3_ACTIVE_IND would be left out.
    c->b3 = B3State::IndSent;
    B3Up(*c);
}

// Brings the connection up for the three ways into it: the response to an incoming B3 connection,
// a request on an active call, and the answer to a call with early B3. It announces the connection
// if that is still due, then starts the media ticks and the far end's hang-up timer.
void CoreImpl::B3Up(Call &c) {
    auto it = apps.find(c.owner);
    if (it == apps.end()) return;
    bool wasUp = c.b3 == B3State::Up && c.earlyB3;
    c.b3 = B3State::Up;
    // Ends timers and ticks of the earlier generation. Without this an early connection would keep
    // its old chain of ticks next to the new one and send audio at twice the rate.
    ++c.gen;
    if (!wasUp) {
        MessageWriter w(c.owner, kCmdConnectB3Active, kInd, NextNumber(it->second));
        w.Dword(c.ncci);
        if (IsFax(c)) {
            std::vector<uint8_t> n;
            PutWord(n, static_cast<uint16_t>(c.script.faxRate));
            // Only a scripted 1 reports fine resolution; the value -1 for "from the document" goes
            // out as 0 here. The page count is 0 at this point, and FaxNcpi gives the real figures
            // when the connection ends.
            PutWord(n, static_cast<uint16_t>(c.script.faxResolution == 1 ? 1 : 0));
            PutWord(n, 0);
            PutWord(n, 0);
            PutStruct(n, TextBytes(c.script.farStation));
            w.Struct(n);
        } else {
            w.Empty();
        }
        Queue(c.owner, w.Finish());
    }
    if (c.connectMs < 0) c.connectMs = static_cast<int64_t>(Now());
    Event(c, "B3 connection up");
    if (c.phase == Phase::Active) StartFarEnd(c);
    int id = c.id;
    uint64_t gen = c.gen;
    Schedule(IsFax(c) ? 100 : 20, [this, id, gen] { MediaTick(id, gen); });
    // The time runs from this point, with early B3 thus from the answer. Clearing the B3
    // connection raises gen, so the timer cannot hang up a call whose connection has gone in the
    // meantime.
    if (c.script.hangupAfterMs >= 0) {
        Schedule(c.script.hangupAfterMs, [this, id, gen] {
            auto i = calls.find(id);
            if (i != calls.end() && i->second.gen == gen) FarEndHangup(i->second);
        });
    }
}

// One step of what the far end sends: it makes the next block, hands it to SendBlock and schedules
// itself again with the same gen. The chain ends when a path returns without scheduling, or when
// gen or the B3 state has moved on; B3Up or an early connection starts a new one. A path that
// returns early on a live call must reschedule itself.
void CoreImpl::MediaTick(int callId, uint64_t gen) {
    auto it = calls.find(callId);
    if (it == calls.end()) return;
    Call &c = it->second;
    if (c.gen != gen || c.b3 != B3State::Up || c.phase == Phase::Ended) return;
    auto ait = apps.find(c.owner);
    if (ait == apps.end()) return;
    // The application's own limit for a data block; blocks of all three kinds of call are cut to
    // it.
    size_t maxLen = ait->second.maxBDataLen;
    int64_t tick = 20;
    if (IsFax(c)) {
        tick = 100;
        // The far end sends its document on a call it made, and on the
        // system's call only when the system polls; a poll of a far end
        // without a document ends at once.
        bool sends = !c.outgoing || c.polling;
        if (c.outgoing && c.polling && !c.script.haveFaxDocument) {
            Event(c, "polled, no document: far end clears");
            FarEndHangup(c);
            return;
        }
        if (sends && c.script.haveFaxDocument && !c.faxSentAll) {
            size_t total = c.script.faxDocument.size();
            if (c.script.faxCutAfter >= 0) total = std::min(total, static_cast<size_t>(c.script.faxCutAfter));
            // What the line carries in the 100 ms of a tick: 14400 bit/s gives 1800 bytes a second
            // and so 180 bytes. The lower bound of 1 keeps a very small rate from standing still.
            size_t chunk = std::max<size_t>(1, static_cast<size_t>(c.script.faxRate) / 8 / 10);
            chunk = std::min(chunk, maxLen);
            // The inner minimum keeps the unsigned subtraction from wrapping when faxPos has
            // reached or passed a cut.
            size_t left = total - std::min(total, c.faxPos);
            size_t n = std::min(chunk, left);
            if (n > 0) {
                SendBlock(c, std::vector<uint8_t>(c.script.faxDocument.begin() + static_cast<long>(c.faxPos),
                                                  c.script.faxDocument.begin() + static_cast<long>(c.faxPos + n)));
                c.faxPos += n;
            }
            if (c.faxPos >= total) c.faxSentAll = true;
        }
        // The far end waits until the system has acknowledged the last block. ClearB3 throws away
        // blocks still pending, so hanging up as soon as the document is queued would cost the
        // system its end.
        if (sends && c.script.haveFaxDocument && c.faxSentAll && c.pendingInd.empty() && c.unackedInd.empty()) {
            Event(c, c.faxPos < c.script.faxDocument.size() ? "fax cut, far end clears"
                                                            : "fax sent to the system, far end clears");
            FarEndHangup(c);
            return;
        }
    } else if (c.kind == "data") {
        // Answers of a gateway are appended to the scripted bytes, so they leave in order behind
        // anything still waiting there.
        if (c.far && !c.far->Voice()) {
            c.far->Tick(Now());
            std::vector<uint8_t> answer = c.far->TakeBytes(Now());
            c.script.dataOut.insert(c.script.dataOut.end(), answer.begin(), answer.end());
        }
        if (!c.script.dataOut.empty()) {
            size_t n = std::min(c.script.dataOut.size(), maxLen);
            SendBlock(c, std::vector<uint8_t>(c.script.dataOut.begin(), c.script.dataOut.begin() + static_cast<long>(n)));
            c.script.dataOut.erase(c.script.dataOut.begin(), c.script.dataOut.begin() + static_cast<long>(n));
        }
        // The wish to clear counts only once dataOut is empty, so that the gateway's last answer
        // has been handed to SendBlock before the hang-up.
        if (c.far && c.far->WantsClear(Now()) && c.script.dataOut.empty()) {
            Event(c, "the SMS gateway clears the call");
            FarEndHangup(c);
            return;
        }
    } else {
        // What the line carried since the last tick goes into the analysis
        // of what was heard: a query then adds only the latest part.
        HeardCatchUp(c);
        size_t n = std::min(voiceBlock, maxLen);
        // The tick follows the block size to keep 8 samples per millisecond: 160 samples give 20
        // ms, and an application that takes at most 80 bytes gets a block every 10 ms.
        tick = static_cast<int64_t>(n / 8);
        std::vector<uint8_t> block(n);
        // An SMS centre that speaks replaces the scripted audio altogether. It first hears the
        // silence up to now, then advances its state, then speaks, so that its reply rests on what
        // the line has carried so far. This branch schedules its own next tick because it returns
        // before the common one.
        if (c.far && c.far->Voice()) {
            FarHearsSilence(c);
            c.far->Tick(Now());
            std::vector<int16_t> speech(n);
            c.far->Speak(speech.data(), n);
            for (size_t i = 0; i < n; ++i) block[i] = LineFromSample(speech[i], c.law);
            c.audioPos += n;
            ++c.voiceBlocks;
            SendBlock(c, std::move(block));
            if (c.far->WantsClear(Now())) {
                Event(c, "the SMS centre clears the call");
                FarEndHangup(c);
                return;
            }
            Schedule(tick, [this, callId, gen] { MediaTick(callId, gen); });
            return;
        }
        if (c.cueDue) {
            // The far end answers in this block; it lies behind the blocks
            // still waiting for the system's window.
            size_t ahead = 0;
            for (const auto &b : c.pendingInd) ahead += b.size();
            // Position in the stream as the system will receive it: with 1600 bytes sent and two
            // blocks of 160 waiting, the answer begins at byte 1920.
            c.cueAt = static_cast<int64_t>(c.bytesToSystem + ahead);
            // The cue becomes an ordinary overlay that starts at the first sample of this block.
            // Setting cueAfterMs back to -1 afterwards keeps CheckCue from firing a second time.
            c.script.timedAudio.emplace_back(static_cast<int64_t>(c.audioPos), std::move(c.script.cueAudio));
            c.script.cueAudio.clear();
            c.script.cueAfterMs = -1;
            c.cueDue = false;
        }
        int64_t since = c.connectMs >= 0 ? static_cast<int64_t>(Now()) - c.connectMs : 0;
        (void)since;
        // Each sample is chosen by rank: an overlay beats the scripted audio, and among
        // overlapping overlays the later one in the list wins. The busy tone after an in-band
        // hang-up overrides them all, while the ringing tone gives way to an overlay.
        for (size_t i = 0; i < n; ++i) {
            size_t pos = c.audioPos + i;
            int16_t s = 0;
            bool set = false;
            for (const auto &ov : c.script.timedAudio) {
                size_t start = static_cast<size_t>(ov.first);
                if (pos >= start && pos < start + ov.second.size()) {
                    s = ov.second[pos - start];
                    set = true;
                }
            }
            if (!set && pos < c.script.audio.size()) s = c.script.audio[pos];
            if (c.inbandDisconnect && pos >= c.inbandPos) {
                // Busy tone: 425 Hz, 480 ms on, 480 off.
                size_t inCycle = (pos - c.inbandPos) % 7680;
                double v = std::sin(2 * 3.14159265358979 * 425.0 * static_cast<double>(pos) / 8000.0);
                s = inCycle < 3840 ? static_cast<int16_t>(v * 4000) : 0;
                set = true;
            }
            if (!set && c.earlyB3 && c.phase == Phase::Dialing) {
                // Ringing tone: 425 Hz, one second on, four off.
                size_t inCycle = pos % 40000;
                // The cycle of 40000 samples is 5 seconds, of which the first 8000 sound. An early
                // connection starts at audio position 0, so the caller hears the tone at once.
                if (inCycle < 8000) {
                    double v = std::sin(2 * 3.14159265358979 * 425.0 * static_cast<double>(pos) / 8000.0);
                    s = static_cast<int16_t>(v * 4000);
                }
            }
            block[i] = LineFromSample(s, c.law);
        }
        c.audioPos += n;
        ++c.voiceBlocks;
        SendBlock(c, std::move(block));
    }
    Schedule(tick, [this, callId, gen] { MediaTick(callId, gen); });
}

void CoreImpl::CheckCue(Call &c) {
    // Eight bytes are one millisecond of audio: a cue after 500 ms waits for 4000 confirmed bytes.
    // The check runs after each confirmed voice block, and MediaTick acts on cueDue in its next
    // block.
    if (c.cueDue || c.script.cueAfterMs < 0 || c.carriedBytes < static_cast<uint64_t>(c.script.cueAfterMs) * 8) return;
    // What the system had been sent up to now came before the confirmation
    // that completed what the far end waited for.
    c.cueDue = true;
    c.cueConf = static_cast<int64_t>(c.bytesToSystem);
    Event(c, "far end heard " + std::to_string(c.script.cueAfterMs) + " ms, answers");
}

// The way by which media reaches pendingInd. When the queue is full the new block is lost rather
// than an old one, so what the system does get stays in order.
void CoreImpl::SendBlock(Call &c, std::vector<uint8_t> block) {
    if (c.pendingInd.size() >= kPendingLimit) {
        ++c.lostBlocks;
        return;
    }
    c.pendingInd.push_back(std::move(block));
    FlushPending(c);
}

void CoreImpl::StartFarEnd(Call &c) {
    // An SMS centre outlives a B3 connection: if the call already has one, as after hold and
    // retrieve, it is kept and not started anew.
    if (c.far || c.script.far.kind == FarSettings::Kind::None) return;
    c.far = MakeFarEnd(c.script.far, c.from, static_cast<uint64_t>(c.id));
    c.farHeard = 0;
    c.far->Start(Now());
    Event(c, "far end: " + FarKindName(c.script.far));
}

// Plays one carried block to the SMS centre at its place on the line and fills the gap before it
// with silence. With farHeard 800 and a block of 160 samples at 1600, the centre gets 800 silent
// samples, then the audio, and farHeard becomes 1760.
void CoreImpl::FarHears(Call &c, uint64_t at, const std::vector<uint8_t> &lineBytes) {
    if (!c.far) return;
    if (at > c.farHeard) c.far->Silence(static_cast<size_t>(at - c.farHeard), Now());
    std::vector<int16_t> samples(lineBytes.size());
    for (size_t i = 0; i < lineBytes.size(); ++i) samples[i] = SampleFromLine(lineBytes[i], c.law);
    c.far->Audio(samples.data(), samples.size(), Now());
    c.farHeard = std::max(c.farHeard, at) + lineBytes.size();
}

void CoreImpl::FarHearsSilence(Call &c) {
    // While blocks are on their way the line position is theirs.
    if (!c.far || c.connectMs < 0 || !c.inflightReq.empty()) return;
    // Line time is 8 samples per millisecond since the answer, so 250 ms is position 2000. Silence
    // is fed only up to now and only if the centre is behind that; feeding it while blocks are in
    // flight would push their audio behind silence that was never on the line.
    uint64_t now = (Now() - static_cast<uint64_t>(c.connectMs)) * 8;
    if (now <= c.farHeard) return;
    c.far->Silence(static_cast<size_t>(now - c.farHeard), Now());
    c.farHeard = now;
}

// Sends waiting blocks as far as the application's window allows. It runs when a block is added
// and again when a DATA_B3_RESP frees a place, so an application that stops responding gets at
// most maxBDataBlocks blocks and the rest piles up in pendingInd.
void CoreImpl::FlushPending(Call &c) {
    auto it = apps.find(c.owner);
    if (it == apps.end()) return;
    App &app = it->second;
    while (!c.pendingInd.empty() && c.unackedInd.size() < app.maxBDataBlocks && c.b3 == B3State::Up) {
        std::vector<uint8_t> data = std::move(c.pendingInd.front());
        c.pendingInd.pop_front();
        uint16_t handle = c.nextIndHandle;
        c.nextIndHandle = static_cast<uint16_t>(c.nextIndHandle + 1);
        // Handles run from 1 to 65535 and then start again at 1; 0 is left out.
        if (c.nextIndHandle == 0) c.nextIndHandle = 1;
        MessageWriter w(app.id, kCmdDataB3, kInd, NextNumber(app));
        w.Dword(c.ncci).Dword(0).Word(static_cast<uint16_t>(data.size())).Word(handle).Word(0);
        // The size must be read before data is moved into Queue below. This count is also the base
        // for cueAt and cueConf.
        c.bytesToSystem += data.size();
        c.unackedInd.insert(handle);
        Queue(app.id, w.Finish(), std::move(data));
    }
}

void CoreImpl::OnDataB3Resp(App &app, const MessageReader &r) {
    Call *c = FindByNcci(app.id, r.Address());
    if (!c) return;
    uint16_t handle = static_cast<uint16_t>(r.Num(1));
    // Only a handle that is really outstanding opens the window. A repeated or invented response
    // is logged and sends nothing.
    if (!c->unackedInd.erase(handle)) {
        Log("appl " + std::to_string(app.id) + ": DATA_B3_RESP for unknown data handle " + std::to_string(handle));
        return;
    }
    FlushPending(*c);
}

// Takes a block from the system: checks it, records it with its place on the line, and confirms it
// when the simulated line has carried it. The message is logged in here, once the verdict is
// known, so that the log line can carry the reason of a refusal.
void CoreImpl::OnDataB3Req(App &app, const MessageReader &r, const CapiMessage &msg, uint16_t *putResult) {
    Call *c = FindByNcci(app.id, r.Address());
    uint16_t len = static_cast<uint16_t>(r.Num(2));
    uint16_t flags = static_cast<uint16_t>(r.Num(4));
    uint16_t infoValue = info::kOk;
    std::string note;
    if (!c) {
        infoValue = info::kIllegalIdentifier;
        note = "unknown NCCI";
    } else if (c->b3 != B3State::Up) {
        infoValue = info::kMessageNotSupportedInState;
        note = "B3 connection not up";
    } else if (c->inflightReq.size() >= app.maxBDataBlocks) {
        // A full window is reported through putResult and without a DATA_B3_CONF, unlike the other
        // refusals, which are confirmed with their info value. The block is not kept, so the
        // application has to send it again.
        LogMessage(app.id, false, msg, "refused: " + std::to_string(c->inflightReq.size()) + " blocks unconfirmed");
        *putResult = info::kQueueFull;
        return;
    } else if (len > app.maxBDataLen || len == 0) {
        infoValue = info::kDataLengthNotSupported;
        note = "data length " + std::to_string(len);
    } else if (len != msg.data.size()) {
        infoValue = info::kIllegalMessageParameterCoding;
        note = "data length field " + std::to_string(len) + " but " + std::to_string(msg.data.size()) + " bytes";
    } else if (flags & ~0x1Fu) {
        infoValue = info::kFlagsNotSupported;
        note = "flags";
    } else if (c->inflightReq.count(static_cast<uint16_t>(r.Num(3)))) {
        // The handle is the key of inflightReq. Taken twice it would be stored once, and the timer
        // of the second block would find nothing to confirm.
        infoValue = info::kIllegalMessageParameterCoding;
        note = "data handle in use";
    }
    LogMessage(app.id, false, msg, infoValue ? "refused: " + note : std::string());
    if (infoValue != info::kOk) {
        Conf(app, r, infoValue);
        return;
    }
    uint16_t handle = static_cast<uint16_t>(r.Num(3));
    // A fax the system sends: the far end breaks off at the cut (the block
    // that reaches it is never confirmed).
    bool faxIn = IsFax(*c) && c->outgoing && !c->polling;
    if (faxIn && c->script.faxCutAfter >= 0 &&
        c->received.size() + msg.data.size() >= static_cast<size_t>(c->script.faxCutAfter)) {
        size_t cut = static_cast<size_t>(c->script.faxCutAfter);
        // Takes just the bytes up to the cut: with a cut at 1000 and 900 received, a block of 180
        // adds 100. The handle is not entered in inflightReq and no timer is set, which is why no
        // confirmation follows.
        size_t take = cut - std::min(c->received.size(), cut);
        c->received.insert(c->received.end(), msg.data.begin(), msg.data.begin() + static_cast<long>(take));
        c->faxReceivedAll = true;
        Event(*c, "fax cut after " + std::to_string(c->received.size()) + " bytes, far end clears");
        FarEndHangup(*c);
        return;
    }
    // The line position of a voice block: it goes on the line when the one
    // before has been carried, or now.
    uint64_t at = 0;
    // Audio sent over an early connection has no place on the line yet, as positions count from
    // the answer. It is recorded, but left out of heardBlocks and of the bytes a cue waits for.
    bool placed = c->kind == "voice" && c->connectMs >= 0;
    // With the answer at 1000 ms and now at 1250 ms the line stands at sample 2000. If earlier
    // blocks reach to 2080, this one begins at 2080; if they ended before 2000, a silent gap
    // remains. Blocks therefore never overlap, which FeedHeard relies on.
    if (placed) at = std::max(c->heardSamples, (Now() - static_cast<uint64_t>(c->connectMs)) * 8);
    if (c->received.size() + msg.data.size() <= kRecordLimit) {
        if (placed) {
            c->heardBlocks.emplace_back(at, c->received.size());
            c->heardSamples = at + msg.data.size();
        }
        c->received.insert(c->received.end(), msg.data.begin(), msg.data.end());
    } else {
        // Past the limit a block is still carried and confirmed like others; it is merely counted,
        // and neither its bytes nor its place are kept.
        c->unrecorded += msg.data.size();
    }
    if (faxIn && SffDocumentComplete(c->received)) {
        c->faxReceivedAll = true;
        Event(*c, "fax received from the system");
    }
    // What the far end's SMS centre hears: the bytes of a data call at once,
    // the audio of a voice call once the line has carried it.
    std::vector<uint8_t> carried;
    if (c->far && !c->far->Voice()) c->far->Bytes(msg.data.data(), msg.data.size(), Now());
    if (c->far && c->far->Voice() && placed) carried = msg.data;
    c->inflightReq.insert(handle);
    // The line carries the block at the call's rate; then it is confirmed.
    uint64_t bytesPerSecond = IsFax(*c) ? static_cast<uint64_t>(std::max(2400, c->script.faxRate)) / 8 : 8000;
    uint64_t now = Now();
    uint64_t start = std::max(now, c->lineFreeMs);
    // Rounded up to whole milliseconds: 160 voice bytes take 20 ms, 100 fax bytes at 14400 bit/s
    // take 56 ms rather than 55.6. A block that arrives at 1000 while the line is taken until 1040
    // is done at 1060, so confirmations come in the order of the blocks.
    uint64_t done = start + (len * 1000ULL + bytesPerSecond - 1) / bytesPerSecond;
    c->lineFreeMs = done;
    int id = c->id;
    uint16_t applId = app.id;
    uint16_t number = r.Number();
    uint32_t ncci = c->ncci;
    Schedule(static_cast<int64_t>(done - now), [this, id, applId, number, ncci, handle, at, carried, placed, len] {
        auto it = calls.find(id);
        if (it == calls.end()) return;
        // ClearB3 empties inflightReq, so after a cleared connection this timer ends here and the
        // system gets no late confirmation. The handle is removed before the far end hears the
        // block, since the line is free of it from now on.
        if (!it->second.inflightReq.erase(handle)) return;
        if (!carried.empty()) FarHears(it->second, at, carried);
        if (!apps.count(applId)) return;
        MessageWriter w(applId, kCmdDataB3, kConf, number);
        w.Dword(ncci).Word(handle).Word(info::kOk);
        Queue(applId, w.Finish());
        if (placed) {
            it->second.carriedBytes += len;
            CheckCue(it->second);
        }
        // The whole document is through: the far end confirms the last page
        // and ends the call a second later, unless the system ends it first.
        Call &c2 = it->second;
        // The end of a fax needs the whole document and no block left unconfirmed. faxClearing
        // limits this to one timer, and the generation check inside drops it if the system clears
        // first.
        if (c2.faxReceivedAll && !c2.faxClearing && c2.inflightReq.empty() && c2.phase == Phase::Active) {
            c2.faxClearing = true;
            uint64_t gen = c2.gen;
            Schedule(kFaxPostMessageMs, [this, id, gen] {
                auto i2 = calls.find(id);
                if (i2 == calls.end() || i2->second.gen != gen) return;
                Event(i2->second, "fax complete, far end clears");
                FarEndHangup(i2->second);
            });
        }
    });
}

void CoreImpl::OnResetB3(App &app, const MessageReader &r) {
    Call *c = FindByNcci(app.id, r.Address());
    if (!c || c->b3 != B3State::Up) {
        Conf(app, r, c ? info::kMessageNotSupportedInState : info::kIllegalIdentifier);
        return;
    }
    // A reset is confirmed and then indicated back. Blocks waiting or in flight are left as they
    // are, and the window does not change.
    Conf(app, r, info::kOk);
    MessageWriter w(app.id, kCmdResetB3, kInd, NextNumber(app));
    w.Dword(c->ncci).Empty();
    Queue(app.id, w.Finish());
}

void CoreImpl::OnSelectB(App &app, const MessageReader &r) {
    Call *c = FindByPlci(app.id, r.Address());
    if (!c || c->owner != app.id) {
        Conf(app, r, info::kIllegalIdentifier);
        return;
    }
    // Media ticks and line timing read the protocols afresh at each step, so they must not change
    // under a connection that is being set up or is up.
    if (c->b3 != B3State::None) {
        Conf(app, r, info::kMessageNotSupportedInState);
        return;
    }
    Conf(app, r, CheckBProtocol(r.Bytes(1), c));
}

std::vector<uint8_t> CoreImpl::FaxNcpi(const Call &c) {
    // Rate, options (bit 0 fine resolution), format 0 (SFF), pages, receive id.
    int res = c.script.faxResolution;
    int pages = 0;
    // Reports on whichever document crossed the line: the far end's on a call it made or when it
    // was polled, otherwise what the system sent.
    if (c.script.haveFaxDocument && (!c.outgoing || c.polling)) {
        // Pages are counted in the part that was handed over, up to faxPos, so a fax that was cut
        // reports fewer pages than its document has. The resolution comes from the first page of
        // the document when the script leaves it open.
        std::vector<uint8_t> sent(c.script.faxDocument.begin(),
                                  c.script.faxDocument.begin() +
                                      static_cast<long>(std::min(c.faxPos, c.script.faxDocument.size())));
        pages = std::max(0, CountSffPages(sent));
        if (res < 0) res = SffFirstPageResolution(c.script.faxDocument);
    } else {
        pages = std::max(0, CountSffPages(c.received));
        if (res < 0) res = SffFirstPageResolution(c.received);
    }
    std::vector<uint8_t> n;
    PutWord(n, static_cast<uint16_t>(c.script.faxRate));
    PutWord(n, static_cast<uint16_t>(res == 1 ? 1 : 0));
    PutWord(n, 0);
    PutWord(n, static_cast<uint16_t>(pages));
    PutStruct(n, TextBytes(c.script.farStation));
    return n;
}

// Takes down the B3 connection alone and leaves the phase to the caller. A second call does
// nothing, so the application gets one DISCONNECT_B3_IND per connection. The state is reset even
// when the owner has gone and no message can be sent.
void CoreImpl::ClearB3(Call &c, uint16_t reason) {
    if (c.b3 == B3State::None) return;
    // A scripted fax result stands in for a plain clearing; a reason given by the caller is kept.
    if (IsFax(c) && reason == 0) reason = c.script.faxResult;
    // HeardTotal takes this time as the end of what was heard, and the first value stands. It is
    // not set for a call that was never answered.
    if (c.heardEndMs < 0 && c.connectMs >= 0) c.heardEndMs = static_cast<int64_t>(Now());
    if (c.far) c.far->LineDown(Now());
    auto it = apps.find(c.owner);
    c.b3 = B3State::None;
    ++c.gen;
    c.pendingInd.clear();
    c.unackedInd.clear();
    // The timers of these blocks still run, but find their handles gone and confirm nothing.
    c.inflightReq.clear();
    if (IsFax(c) && c.outgoing && !c.polling) c.receivedFaxPages = CountSffPages(c.received);
    if (it == apps.end()) return;
    MessageWriter w(c.owner, kCmdDisconnectB3, kInd, NextNumber(it->second));
    w.Dword(c.ncci).Word(reason);
    if (IsFax(c))
        w.Struct(FaxNcpi(c));
    else
        w.Empty();
    Queue(c.owner, w.Finish());
    Event(c, "B3 connection cleared");
}

void CoreImpl::OnDisconnectB3Req(App &app, const MessageReader &r) {
    Call *c = FindByNcci(app.id, r.Address());
    if (!c) {
        Conf(app, r, info::kIllegalIdentifier);
        return;
    }
    Conf(app, r, info::kOk);
    ClearB3(*c, 0);
}

// Tells one application that the call is over for it. The flag in its offer makes this happen
// once, and OnDisconnectResp later needs the same flag to release the offer.
void CoreImpl::DisconnectInd(Call &c, uint16_t applId, uint16_t reason) {
    auto it = apps.find(applId);
    if (it == apps.end()) return;
    auto o = c.offers.find(applId);
    if (o != c.offers.end()) {
        if (o->second.disconnectSent) return;
        o->second.disconnectSent = true;
    }
    MessageWriter w(applId, kCmdDisconnect, kInd, NextNumber(it->second));
    w.Dword(c.plci).Word(reason);
    Queue(applId, w.Finish());
}

// Clears a dialing, active, held or suspended call. The B3 connection goes first so that
// DISCONNECT_B3_IND reaches the application before DISCONNECT_IND. With a registered owner the
// call then waits in Clearing for DISCONNECT_RESP; without one it ends at once.
void CoreImpl::ClearCall(Call &c, uint16_t reason, const std::string &outcome) {
    if (c.phase == Phase::Clearing || c.phase == Phase::Ended) return;
    ClearB3(c, 0);
    c.phase = Phase::Clearing;
    // ClearB3 raises gen only if there was a connection. This step also stops the timers of a call
    // without one, such as the outcome timer of a dialing call.
    ++c.gen;
    c.reason = reason;
    // The first outcome stands; the one passed in here fills an empty one only. The event below
    // still names the cause at hand.
    if (c.outcome.empty()) c.outcome = outcome;
    c.endMs = static_cast<int64_t>(Now());
    Event(c, "cleared: " + outcome + " (" + Hex16(reason) + ")");
    D2Frame(c, true, 0x81, 0x45, static_cast<uint16_t>(0x80 | (reason & 0x7F)));
    if (c.owner) {
        // Charges of an answered call are indicated once more at its end, ahead of DISCONNECT_IND,
        // while the PLCI is still in use.
        if (c.script.units >= 0 && c.connectMs >= 0) {
            std::vector<uint8_t> e;
            PutDword(e, static_cast<uint32_t>(c.script.units));
            InfoInd(c, 0x4000, e, kMaskCharging);
        }
        auto o = c.offers.find(c.owner);
        if (o != c.offers.end()) o->second.disconnectSent = false;
        auto it = apps.find(c.owner);
        if (it != apps.end()) {
            MessageWriter w2(c.owner, kCmdDisconnect, kInd, NextNumber(it->second));
            w2.Dword(c.plci).Word(reason);
            Queue(c.owner, w2.Finish());
            // An incoming call has an offer for its owner too. Marking it lets OnDisconnectResp
            // release it along with the call.
            if (o != c.offers.end()) o->second.disconnectSent = true;
        } else {
            EndCall(c);
        }
    } else {
        EndCall(c);
    }
    SaveRecording(c);
}

// The call stays in the map with its events and recording; only the lookups by PLCI and NCCI skip
// it from now on. A time of clearing set earlier is kept, so endMs does not move to the moment of
// DISCONNECT_RESP.
void CoreImpl::EndCall(Call &c) {
    if (c.phase == Phase::Ended) return;
    c.phase = Phase::Ended;
    ++c.gen;
    if (c.endMs < 0) c.endMs = static_cast<int64_t>(Now());
    Event(c, "ended");
}

// What hanging up means depends on the phase: an offered call is given up by its caller, a
// clearing or ended one is left alone, and any other is cleared, unless the script asks for the
// in-band ending.
void CoreImpl::FarEndHangup(Call &c) {
    if (c.phase == Phase::Offered) {
        CallerGivesUp(c, kReasonNormal, "caller hung up");
        return;
    }
    if (c.phase == Phase::Ended || c.phase == Phase::Clearing) return;
    if (c.script.hangupInband && c.earlyB3 && c.b3 == B3State::Up && c.kind == "voice") {
        // DISCONNECT with in-band information: the B channel stays, carrying
        // the busy tone, until the system clears.
        if (c.inbandDisconnect) return;
        c.inbandDisconnect = true;
        // MediaTick sends the busy tone from this position on. Phase and B3 state do not change,
        // so its ticks go on until the system disconnects.
        c.inbandPos = c.audioPos;
        if (c.outcome.empty()) c.outcome = "far end hung up, in-band information";
        Event(c, "far end hangs up with in-band information");
        D2Frame(c, true, 0x81, 0x45, static_cast<uint16_t>(0x80 | (kReasonNormal & 0x7F)));
        InfoInd(c, 0x001E, {0x81, 0x88}, kMaskProgress);
        InfoInd(c, 0x8045, {}, kMaskProgress);
        return;
    }
    Event(c, "far end hangs up");
    ClearCall(c, kReasonNormal, c.outcome.empty() ? "far end hung up" : c.outcome);
}

void CoreImpl::OnDisconnectReq(App &app, const MessageReader &r) {
    Call *c = FindByPlci(app.id, r.Address());
    if (!c) {
        Conf(app, r, info::kIllegalIdentifier);
        return;
    }
    Conf(app, r, info::kOk);
    if (c->owner != app.id) {
        // An offered call given up by this application only.
        auto o = c->offers.find(app.id);
        // Giving up an offer counts as rejecting it, with normal clearing as the cause unless
        // another application has already set one. The caller is turned away only if ResolveOffers
        // finds no other offer open.
        if (o != c->offers.end() && (o->second.state == OfferState::Pending || o->second.state == OfferState::Alerted)) {
            o->second.state = OfferState::Rejected;
            if (!c->rejectCause) c->rejectCause = kReasonNormal;
            DisconnectInd(*c, app.id, 0);
            ResolveOffers(*c);
        }
        return;
    }
    if (c->phase == Phase::Clearing) return;  // crossed with the network's clearing
    if (c->outcome.empty()) c->outcome = "system hung up";
    ClearCall(*c, 0, c->outcome);
}

void CoreImpl::OnDisconnectResp(App &app, const MessageReader &r) {
    uint32_t plci = r.Address() & 0xFFFF;
    // FindByPlci is no use here: it skips ended calls, yet an offer on a call whose caller gave up
    // still waits for this response. The loop does not stop at the first match, because PLCI
    // numbers repeat after 255 calls.
    for (auto &kv : calls) {
        Call &c = kv.second;
        if (c.plci != plci) continue;
        auto o = c.offers.find(app.id);
        if (o != c.offers.end() && o->second.disconnectSent) o->second.released = true;
        if (c.owner == app.id && c.phase == Phase::Clearing) {
            c.owner = 0;
            EndCall(c);
        }
    }
}

// ---------------------------------------------------------------------------
// Incoming calls.

std::string CoreImpl::OfferCall(Call &c) {
    c.phase = Phase::Offered;
    c.startMs = static_cast<int64_t>(Now());
    c.plci = c.ctrl | (static_cast<uint32_t>(nextPlci) << 8);
    nextPlci = static_cast<uint16_t>(nextPlci % 255 + 1);
    c.callRef = nextCallRef;
    nextCallRef = static_cast<uint8_t>(nextCallRef % 127 + 1);
    Event(c, "incoming call from '" + c.from + "' to '" + c.to + "' cip " + std::to_string(c.cip));
    D2Frame(c, true, 0xFF, 0x05, 0);
    for (const ForwardEntry &f : forwards) {
        // Type 0 is unconditional forwarding; entries of other types are stored by OnFacility but
        // do not act here. The served number must equal the called number exactly.
        if (f.type == 0 && f.served == c.to) {
            Event(c, "forwarded unconditionally to " + f.to);
            c.outcome = "forwarded to " + f.to;
            c.phase = Phase::Ended;
            return "forwarded";
        }
    }
    // The call itself is only offered and not counted, so with two channels two busy ones already
    // turn it away.
    if (BusyChannels(c.ctrl) >= bChannels) {
        c.outcome = "busy: no channel";
        c.phase = Phase::Ended;
        Event(c, "no free B channel");
        return "no free B channel";
    }
    for (auto &kv : apps) {
        App &app = kv.second;
        auto l = app.listen.find(c.ctrl);
        if (l == app.listen.end()) continue;
        uint32_t mask = l->second.cipMask;
        // Bit 0 of the mask takes any call, otherwise the bit of the CIP value must be set: CIP 16
        // needs 0x00010000. The range test keeps the shift defined.
        if ((mask & 1u) || (c.cip < 32 && (mask & (1u << c.cip)))) {
            c.offers[app.id] = Offer{};
            SendConnectInd(c, app.id);
        }
    }
    int id = c.id;
    uint64_t gen = c.gen;
    if (c.offers.empty()) {
        Event(c, "no application listens");
    }
    if (c.script.phoneAnswersAfterMs >= 0) {
        // Both timers below belong to the unanswered call. An application that accepts raises gen
        // and so stops them; a negative time means the event does not happen. A call nobody
        // listens for runs through the same timers.
        Schedule(c.script.phoneAnswersAfterMs, [this, id, gen] {
            auto it = calls.find(id);
            if (it != calls.end() && it->second.gen == gen && it->second.phase == Phase::Offered) PhoneAnswers(it->second);
        });
    }
    if (c.script.giveupAfterMs >= 0) {
        Schedule(c.script.giveupAfterMs, [this, id, gen] {
            auto it = calls.find(id);
            if (it != calls.end() && it->second.gen == gen && it->second.phase == Phase::Offered)
                CallerGivesUp(it->second, kReasonNormal, "caller gave up");
        });
    }
    return "";
}

// The application must be registered, since apps[applId] would otherwise create an empty entry.
// OfferCall passes ids it has just read from that map.
void CoreImpl::SendConnectInd(Call &c, uint16_t applId) {
    App &app = apps[applId];
    MessageWriter w(applId, kCmdConnect, kInd, NextNumber(app));
    w.Dword(c.plci).Word(c.cip);
    std::vector<uint8_t> called = {0x80};
    called.insert(called.end(), c.to.begin(), c.to.end());
    w.Struct(called);
    std::vector<uint8_t> calling;
    if (c.restricted) {
        // The first octet has its top bit clear because a second one follows; that one is 0x80 for
        // a shown number and 0xA0 for a restricted one. A restricted number is withheld altogether
        // instead of being sent with a mark.
        calling = {static_cast<uint8_t>(c.fromType & 0x7F), 0xA0};
    } else {
        calling = {static_cast<uint8_t>(c.fromType & 0x7F), 0x80};
        calling.insert(calling.end(), c.from.begin(), c.from.end());
    }
    w.Struct(calling);
    w.Empty().Empty().Empty().Empty().Empty().Empty();
    Queue(applId, w.Finish());
    auto l = app.listen.find(c.ctrl);
    if (l != app.listen.end() && (l->second.infoMask & kMaskDateTime)) {
        MessageWriter d(applId, kCmdInfo, kInd, NextNumber(app));
        // The time element is a constant and does not come from the simulated clock, so tests must
        // not compare the two.
        d.Dword(c.plci).Word(0x0029).Struct(std::vector<uint8_t>{26, 12, 17, 4, 30, 0});
        Queue(applId, d.Finish());
    }
}

void CoreImpl::OnAlert(App &app, const MessageReader &r) {
    Call *c = FindByPlci(app.id, r.Address());
    if (!c) {
        Conf(app, r, info::kIllegalIdentifier);
        return;
    }
    auto o = c->offers.find(app.id);
    if (c->phase != Phase::Offered || o == c->offers.end() ||
        (o->second.state != OfferState::Pending && o->second.state != OfferState::Alerted)) {
        Conf(app, r, info::kMessageNotSupportedInState);
        return;
    }
    // The call remembers that someone has alerted, each offer remembers its own state. The first
    // application gets Ok and puts ALERTING on the trace; a later or repeated one gets the
    // "already sent" info, and its offer still becomes Alerted.
    bool already = c->alerted;
    o->second.state = OfferState::Alerted;
    c->alerted = true;
    Conf(app, r, already ? info::kAlertAlreadySent : info::kOk);
    if (!already) {
        Event(*c, "alerted by appl " + std::to_string(app.id));
        D2Frame(*c, false, 0x81, 0x01, 0);
    }
}

void CoreImpl::OnConnectResp(App &app, const MessageReader &r) {
    Call *c = FindByPlci(app.id, r.Address());
    if (!c) return;
    auto o = c->offers.find(app.id);
    if (c->phase != Phase::Offered || o == c->offers.end() ||
        (o->second.state != OfferState::Pending && o->second.state != OfferState::Alerted)) {
        Log("appl " + std::to_string(app.id) + ": CONNECT_RESP for a call not offered to it");
        return;
    }
    uint16_t reject = static_cast<uint16_t>(r.Num(1));
    if (reject == 0) {
        // A failure here or at the channel check costs this application its offer, not the caller
        // the call: other offers stay open and may still win.
        uint16_t bres = CheckBProtocol(r.Bytes(2), c);
        if (bres != info::kOk) {
            o->second.state = OfferState::Rejected;
            Event(*c, "appl " + std::to_string(app.id) + " answered with B protocols not supported: " + Hex16(bres));
            DisconnectInd(*c, app.id, bres);
            ResolveOffers(*c);
            return;
        }
        // Several calls may have been offered for the same free channel, so it is checked again at
        // the moment one is taken.
        if (BusyChannels(c->ctrl) >= bChannels) {
            o->second.state = OfferState::Rejected;
            DisconnectInd(*c, app.id, kReasonNoChannel);
            ResolveOffers(*c);
            return;
        }
        o->second.state = OfferState::Won;
        c->owner = app.id;
        c->phase = Phase::Active;
        c->connectMs = static_cast<int64_t>(Now());
        c->kind = IsFax(*c) ? "fax" : (c->b1 == 1 ? (c->cip == 2 ? "data" : "voice") : "data");
        if (!c->script.kind.empty()) c->kind = c->script.kind;
        // Stops the timers for giving up and for the other telephone, which were set with the old
        // generation.
        ++c->gen;
        Event(*c, "answered by appl " + std::to_string(app.id));
        D2Frame(*c, true, 0x81, 0x0F, 0);
        // Only offers still open are told that another application got the call; those that
        // ignored or rejected it had their DISCONNECT_IND before.
        for (auto &kv : c->offers) {
            if (kv.first == app.id) continue;
            if (kv.second.state == OfferState::Pending || kv.second.state == OfferState::Alerted) {
                kv.second.state = OfferState::Lost;
                DisconnectInd(*c, kv.first, kReasonOtherApplication);
            }
        }
        ConnectActiveInd(*c);
        return;
    }
    if (reject == 1) {
        o->second.state = OfferState::Ignored;
        Event(*c, "ignored by appl " + std::to_string(app.id));
    } else {
        o->second.state = OfferState::Rejected;
        c->rejectCause = CauseOfReject(reject);
        Event(*c, "rejected by appl " + std::to_string(app.id) + " (" + std::to_string(reject) + ")");
    }
    DisconnectInd(*c, app.id, 0);
    ResolveOffers(*c);
}

// Decides whether the caller gets an answer after an offer was closed. As long as one application
// may still accept, nothing happens. If A ignored the call and B rejected it with 3, the caller is
// told busy; if all ignored it, the call goes on ringing.
void CoreImpl::ResolveOffers(Call &c) {
    if (c.phase != Phase::Offered) return;
    bool open = false, rejected = false;
    for (auto &kv : c.offers) {
        if (kv.second.state == OfferState::Pending || kv.second.state == OfferState::Alerted) open = true;
        if (kv.second.state == OfferState::Rejected) rejected = true;
    }
    if (open) return;
    if (rejected) {
        uint16_t cause = c.rejectCause ? c.rejectCause : 0x3495;
        c.outcome = cause == kReasonBusy ? "rejected busy" : "rejected " + Hex16(cause);
        c.reason = cause;
        c.endMs = static_cast<int64_t>(Now());
        Event(c, "call rejected towards the caller (" + Hex16(cause) + ")");
        // Here the call is refused before any connection, so the trace shows message type 0x5A
        // (RELEASE COMPLETE) where a cleared call shows 0x45 (DISCONNECT).
        D2Frame(c, true, 0x81, 0x5A, static_cast<uint16_t>(0x80 | (cause & 0x7F)));
        EndCall(c);
    }
    // All ignored: the caller hears ringing until it gives up.
}

void CoreImpl::CallerGivesUp(Call &c, uint16_t reason, const std::string &outcome) {
    if (c.phase != Phase::Offered) return;
    c.outcome = outcome;
    c.endMs = static_cast<int64_t>(Now());
    Event(c, outcome);
    D2Frame(c, true, 0x81, 0x45, 0x90);
    // Applications that already ignored or rejected the call are passed over, as they had their
    // DISCONNECT_IND then. The call ends at once; the responses still to come merely release the
    // offers.
    for (auto &kv : c.offers) {
        if (kv.second.state == OfferState::Pending || kv.second.state == OfferState::Alerted) {
            kv.second.state = OfferState::Cleared;
            DisconnectInd(c, kv.first, reason);
        }
    }
    EndCall(c);
}

// For the system the call is lost, with reason 0x349A to each open offer. The trace goes on
// showing the other telephone, which has the TEI octet 0x43 in place of 0x81.
void CoreImpl::PhoneAnswers(Call &c) {
    Event(c, "another telephone on the bus answers");
    D2Frame(c, true, 0x43, 0x0F, 0);
    for (auto &kv : c.offers) {
        if (kv.second.state == OfferState::Pending || kv.second.state == OfferState::Alerted) {
            kv.second.state = OfferState::Lost;
            DisconnectInd(c, kv.first, kReasonNonSelected);
        }
    }
    c.outcome = "answered by another telephone";
    c.phase = Phase::Ended;
    ++c.gen;
    int id = c.id;
    int64_t after = c.script.hangupAfterMs >= 0 ? c.script.hangupAfterMs : 10000;
    // The generation is left out on purpose of order: it was raised above and the call has ended,
    // yet the trace must still show the other telephone's release. The timer only writes a trace
    // frame and changes no call state.
    Schedule(after, [this, id] {
        auto it = calls.find(id);
        if (it != calls.end()) D2Frame(it->second, true, 0x43, 0x4D, 0x90);
    });
}

// ---------------------------------------------------------------------------
// Information, facilities, manufacturer messages.

void CoreImpl::InfoInd(Call &c, uint16_t infoNumber, const std::vector<uint8_t> &element, uint32_t maskBit) {
    auto it = apps.find(c.owner);
    if (it == apps.end()) return;
    auto l = it->second.listen.find(c.ctrl);
    // Goes to the owner of the call alone, and only if its info mask for this controller has the
    // bit. Otherwise it is dropped in silence, so callers need not check first.
    if (l == it->second.listen.end() || !(l->second.infoMask & maskBit)) return;
    MessageWriter w(c.owner, kCmdInfo, kInd, NextNumber(it->second));
    w.Dword(c.plci).Word(infoNumber).Struct(element);
    Queue(c.owner, w.Finish());
}

void CoreImpl::OnInfoReq(App &app, const MessageReader &r) {
    uint32_t addr = r.Address();
    // An address without a PLCI number in its second byte means the controller, where nothing is
    // dialed.
    if ((addr & 0xFF00) == 0) {
        Conf(app, r, ControllerValid(addr & 0x7F) ? info::kOk : info::kIllegalIdentifier);
        return;
    }
    Call *c = FindByPlci(app.id, addr);
    if (!c) {
        Conf(app, r, info::kIllegalIdentifier);
        return;
    }
    std::vector<uint8_t> called = r.Bytes(1);
    // More digits count only while dialing. They extend the recorded number, but the script was
    // chosen at CONNECT_REQ and is not looked up again.
    if (c->outgoing && c->phase == Phase::Dialing)
        for (size_t i = 1; i < called.size(); ++i) c->to += static_cast<char>(called[i]);
    Conf(app, r, info::kOk);
}

void CoreImpl::FacilityInd(uint16_t applId, uint32_t addr, uint16_t function, const std::vector<uint8_t> &ssparam) {
    auto it = apps.find(applId);
    if (it == apps.end()) return;
    // The function number and its parameters, themselves a struct, are wrapped into the struct of
    // the facility parameter. Selector 3 stands for supplementary services, as in OnFacility.
    std::vector<uint8_t> p;
    PutWord(p, function);
    PutStruct(p, ssparam);
    MessageWriter w(applId, kCmdFacility, kInd, NextNumber(it->second));
    w.Dword(addr).Word(3).Struct(p);
    Queue(applId, w.Finish());
}

void CoreImpl::OnFacility(App &app, const MessageReader &r) {
    uint16_t selector = static_cast<uint16_t>(r.Num(1));
    // Conf appends its extra bytes as they are, so the confirmation struct gets its length here. A
    // service that is refused still has Ok as the info of the message; the reason lies inside, in
    // ssconf.
    auto confWith = [&](uint16_t infoValue, uint16_t function, const std::vector<uint8_t> &ssconf) {
        std::vector<uint8_t> p;
        PutWord(p, function);
        PutStruct(p, ssconf);
        std::vector<uint8_t> wrapped;
        PutStruct(wrapped, p);
        Conf(app, r, infoValue, wrapped);
    };
    if (selector != 3 || !(globalOptions & (1u << 4))) {
        Conf(app, r, info::kFacilityNotSupported);
        return;
    }
    std::vector<uint8_t> param = r.Bytes(2);
    StructReader s(param);
    uint16_t function = s.Word();
    std::vector<uint8_t> ss = s.Struct();
    if (!s.Ok()) {
        Conf(app, r, info::kIllegalMessageParameterCoding);
        return;
    }
    std::vector<uint8_t> ok;
    PutWord(ok, 0);
    auto ssInfo = [](uint16_t v) {
        std::vector<uint8_t> b;
        PutWord(b, v);
        return b;
    };
    if (function == 0) {
        std::vector<uint8_t> b;
        PutWord(b, 0);
        PutDword(b, services);
        confWith(info::kOk, 0, b);
        return;
    }
    // Maps each function to the bit of services that allows it. The initial value 0x17 has bits 0,
    // 1, 2 and 4 set and so admits all functions listed; clearing bit 4 would turn off forwarding
    // and the query of numbers together.
    static const std::map<uint16_t, int> bitOf = {{2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 2}, {9, 4}, {10, 4}, {11, 4}, {12, 4}};
    auto b = bitOf.find(function);
    if (b == bitOf.end() || !(services & (1u << b->second))) {
        confWith(info::kOk, function, ssInfo(info::kSupplementaryServiceNotSupported));
        return;
    }
    StructReader ssr(ss);
    switch (function) {
    case 2: {  // hold
        Call *c = FindByPlci(app.id, r.Address());
        if (!c || c->owner != app.id || c->phase != Phase::Active) {
            confWith(info::kOk, function, ssInfo(c ? info::kMessageNotSupportedInState : info::kIllegalIdentifier));
            return;
        }
        confWith(info::kOk, function, ok);
        // The phase changes before the B3 connection is cleared. A held call keeps its channel in
        // BusyChannels.
        c->phase = Phase::Held;
        Event(*c, "held");
        FacilityInd(app.id, c->plci, 2, ok);
        ClearB3(*c, 0);
        return;
    }
    case 3: {  // retrieve
        Call *c = FindByPlci(app.id, r.Address());
        if (!c || c->owner != app.id || c->phase != Phase::Held) {
            confWith(info::kOk, function, ssInfo(c ? info::kMessageNotSupportedInState : info::kIllegalIdentifier));
            return;
        }
        confWith(info::kOk, function, ok);
        // The hold took the B3 connection down, and this does not bring it back; the application
        // opens a new one with CONNECT_B3_REQ.
        c->phase = Phase::Active;
        Event(*c, "retrieved");
        FacilityInd(app.id, c->plci, 3, ok);
        return;
    }
    case 4: {  // suspend
        Call *c = FindByPlci(app.id, r.Address());
        std::vector<uint8_t> ident = ssr.Struct();
        if (!c || c->owner != app.id || c->phase != Phase::Active) {
            confWith(info::kOk, function, ssInfo(c ? info::kMessageNotSupportedInState : info::kIllegalIdentifier));
            return;
        }
        confWith(info::kOk, function, ok);
        std::string key(ident.begin(), ident.end());
        FacilityInd(app.id, c->plci, 4, ok);
        ClearB3(*c, 0);
        c->phase = Phase::Suspended;
        c->suspendId = key;
        // The call is parked under the identity given by the application; using an identity again
        // replaces the earlier entry.
        parked[key] = c->id;
        Event(*c, "suspended");
        MessageWriter w(app.id, kCmdDisconnect, kInd, NextNumber(app));
        w.Dword(c->plci).Word(0);
        Queue(app.id, w.Finish());
        // DISCONNECT_IND ends the PLCI for the application while the call lives on without an
        // owner. Its Suspended phase keeps the coming DISCONNECT_RESP from ending it.
        c->owner = 0;
        return;
    }
    case 5: {  // resume
        std::vector<uint8_t> ident = ssr.Struct();
        std::string key(ident.begin(), ident.end());
        auto p = parked.find(key);
        // The last test keeps calls[...] below from creating an empty call for a stale entry.
        if (!ControllerValid(r.Address() & 0x7F) || p == parked.end() || !calls.count(p->second)) {
            confWith(info::kOk, function, ssInfo(info::kIllegalIdentifier));
            return;
        }
        Call &c = calls[p->second];
        parked.erase(p);
        confWith(info::kOk, function, ok);
        // The old PLCI was given up at the suspend, so the call gets a new one. Any application on
        // the controller that knows the identity can take it over.
        c.plci = c.ctrl | (static_cast<uint32_t>(nextPlci) << 8);
        nextPlci = static_cast<uint16_t>(nextPlci % 255 + 1);
        c.owner = app.id;
        c.phase = Phase::Active;
        Event(c, "resumed by appl " + std::to_string(app.id));
        FacilityInd(app.id, c.plci, 5, ok);
        return;
    }
    case 6: {  // explicit call transfer
        Call *a = FindByPlci(app.id, r.Address());
        uint32_t otherPlci = ssr.Dword();
        Call *b = nullptr;
        for (auto &kv : calls) {
            Call &c = kv.second;
            if (&c == a || c.ctrl != (a ? a->ctrl : 0)) continue;
            if (c.phase != Phase::Active && c.phase != Phase::Held) continue;
            // Takes the first other call on this controller that is active or held, and lets a
            // later one with the requested PLCI replace it. A call found by its PLCI stays, as the
            // second half of the test holds only while b is null.
            if ((c.plci == (otherPlci & 0xFFFF)) || !b) b = &c;
        }
        if (!a || a->owner != app.id || !b || (a->phase != Phase::Held && b->phase != Phase::Held)) {
            confWith(info::kOk, function, ssInfo(info::kMessageNotSupportedInState));
            return;
        }
        confWith(info::kOk, function, ok);
        Event(*a, "transferred to '" + b->to + "'");
        Event(*b, "transferred to '" + a->from + "' / '" + a->to + "'");
        FacilityInd(app.id, a->plci, 6, ok);
        // Set directly because ClearCall fills an empty outcome only, and these calls may already
        // have one.
        a->outcome = "transferred";
        b->outcome = "transferred";
        ClearCall(*a, kReasonNormal, "transferred");
        ClearCall(*b, kReasonNormal, "transferred");
        return;
    }
    case 9:
    case 10:
    case 11: {
        // The handle is echoed in the indication so that the application can match it to its
        // request.
        uint32_t handle = ssr.Dword();
        ForwardEntry f;
        if (function != 11) {
            f.type = ssr.Word();
            f.basic = ssr.Word();
            std::vector<uint8_t> served = ssr.Struct();
            // Three octets precede the digits; a shorter struct leaves the number empty.
            if (served.size() >= 3) f.served.assign(served.begin() + 3, served.end());
            if (function == 9) {
                std::vector<uint8_t> to = ssr.Struct();
                if (to.size() >= 3) f.to.assign(to.begin() + 3, to.end());
            }
        }
        if (!ssr.Ok()) {
            confWith(info::kOk, function, ssInfo(info::kIllegalMessageParameterCoding));
            return;
        }
        confWith(info::kOk, function, ok);
        std::vector<uint8_t> ind;
        PutWord(ind, 0);
        PutDword(ind, handle);
        if (function == 9) {
            // The old entry for the same type and number goes before the new one is added, so
            // there is at most one per pair.
            forwards.erase(std::remove_if(forwards.begin(), forwards.end(),
                                          [&](const ForwardEntry &e) { return e.type == f.type && e.served == f.served; }),
                           forwards.end());
            forwards.push_back(f);
            Log("call forwarding " + std::to_string(f.type) + " of '" + f.served + "' to '" + f.to + "' on");
        } else if (function == 10) {
            forwards.erase(std::remove_if(forwards.begin(), forwards.end(),
                                          [&](const ForwardEntry &e) { return e.type == f.type && e.served == f.served; }),
                           forwards.end());
            Log("call forwarding " + std::to_string(f.type) + " of '" + f.served + "' off");
        } else {
            std::vector<uint8_t> list;
            for (const ForwardEntry &e : forwards) {
                std::vector<uint8_t> inst;
                PutWord(inst, e.type);
                PutWord(inst, e.basic);
                PutStruct(inst, NumberStruct3(e.served));
                PutStruct(inst, NumberStruct3(e.to));
                // Each instance is a struct of its own inside the list, which is a struct again,
                // so every level has its length and a reader can step over instances.
                inst.push_back(0);  // forwarded-to subaddress
                PutStruct(list, inst);
            }
            PutStruct(ind, list);
        }
        FacilityInd(app.id, r.Address() & 0x7F, function, ind);
        return;
    }
    case 12: {
        uint32_t handle = ssr.Dword();
        confWith(info::kOk, function, ok);
        std::vector<uint8_t> ind;
        PutWord(ind, 0);
        PutDword(ind, handle);
        std::vector<uint8_t> list;
        for (const std::string &m : msns) PutStruct(list, NumberStruct3(m));
        PutStruct(ind, list);
        FacilityInd(app.id, r.Address() & 0x7F, 12, ind);
        return;
    }
    default:
        confWith(info::kOk, function, ssInfo(info::kSupplementaryServiceNotSupported));
        return;
    }
}

void CoreImpl::OnManufacturer(App &app, const MessageReader &r) {
    uint32_t ctrl = r.Address() & 0x7F;
    uint32_t manu = static_cast<uint32_t>(r.Num(1));
    std::vector<uint8_t> specific = r.Bytes(2);
    StructReader s(specific);
    uint32_t cls = s.Dword();
    uint32_t function = s.Dword();
    std::vector<uint8_t> data = s.Struct();
    // The confirmation echoes class and function and ends with a struct that holds the result,
    // whatever that result is. The trace setting is changed only after it has been queued and only
    // if the result is Ok.
    std::vector<uint8_t> extra;
    PutDword(extra, cls);
    PutDword(extra, function);
    uint16_t result = info::kOk;
    bool avm = manufacturer.find("AVM") != std::string::npos;
    if (!ControllerValid(ctrl))
        result = info::kIllegalIdentifier;
    else if (manu != kManuAvm || !avm || !s.Ok() || data.size() < 2)
        result = info::kFacilityNotSupported;
    std::vector<uint8_t> st;
    PutWord(st, result);
    PutStruct(extra, st);
    MessageWriter w(app.id, kCmdManufacturer, kConf, r.Number());
    w.Dword(r.Address()).Dword(manu).Raw(extra);
    Queue(app.id, w.Finish());
    if (result != info::kOk) return;
    // Low byte first: 01 00 is 1. The size test above guarantees the two bytes. Function 1 with a
    // value other than 0 turns the trace on; any other accepted request turns it off.
    uint16_t value = static_cast<uint16_t>(data[0] | (data[1] << 8));
    if (function == 1 && value != 0)
        app.trace.insert(ctrl);
    else
        app.trace.erase(ctrl);
    Log("appl " + std::to_string(app.id) + ": D-channel trace " + (app.trace.count(ctrl) ? "on" : "off"));
}

// Builds the frame that would cross the D channel for a call event and sends it to the
// applications that trace the call's controller. It changes nothing about the call, and with
// nobody tracing it returns before building anything. A cause of 0 means no cause element.
void CoreImpl::D2Frame(const Call &c, bool fromNetwork, uint8_t teiOctet, uint8_t msgType, uint16_t cause) {
    std::vector<uint16_t> targets;
    for (auto &kv : apps)
        if (kv.second.trace.count(c.ctrl)) targets.push_back(kv.first);
    if (targets.empty()) return;
    // Layer 2: SAPI 0 with command bit, TEI octet, I-frame (UI for broadcast).
    std::vector<uint8_t> frame = {static_cast<uint8_t>(fromNetwork ? 0x02 : 0x00), teiOctet};
    if (teiOctet == 0xFF)
        frame.push_back(0x03);
    else {
        // The two control octets of a numbered frame are left at zero: sequence numbers are not
        // simulated. A broadcast frame has a single control octet instead.
        frame.push_back(0x00);
        frame.push_back(0x00);
    }
    // Layer 3: Q.931, one-byte call reference; the flag marks the side that
    // did not originate the call.
    bool flag = c.outgoing ? fromNetwork : !fromNetwork;
    frame.push_back(0x08);
    frame.push_back(0x01);
    // For an incoming call with reference 5 the network's SETUP carries 05 and the terminal's
    // ALERTING 85; on an outgoing call the network's frames have the flag.
    frame.push_back(static_cast<uint8_t>((c.callRef & 0x7F) | (flag ? 0x80 : 0)));
    frame.push_back(msgType);
    if (cause) {
        frame.push_back(0x08);
        frame.push_back(0x02);
        frame.push_back(0x80);
        frame.push_back(static_cast<uint8_t>(cause));
    }
    if (msgType == 0x05) {
        frame.insert(frame.end(), {0x04, 0x03, 0x80, 0x90, 0xA3});
        if (!c.from.empty() && !c.restricted) {
            frame.push_back(0x6C);
            // The length covers the two octets before the digits: "123" gives 5. The called number
            // below has one such octet, so there it would be 4.
            frame.push_back(static_cast<uint8_t>(c.from.size() + 2));
            frame.push_back(static_cast<uint8_t>(c.fromType & 0x7F));
            frame.push_back(0x81);
            frame.insert(frame.end(), c.from.begin(), c.from.end());
        }
        frame.push_back(0x70);
        frame.push_back(static_cast<uint8_t>(c.to.size() + 1));
        frame.push_back(0x81);
        frame.insert(frame.end(), c.to.begin(), c.to.end());
    }
    std::vector<uint8_t> st;
    // The direction word stands before the frame: 1024 from the network, 2048 towards it.
    PutWord(st, fromNetwork ? 1024 : 2048);
    st.insert(st.end(), frame.begin(), frame.end());
    for (uint16_t id : targets) {
        MessageWriter w(id, kCmdManufacturer, kInd, NextNumber(apps[id]));
        w.Dword(c.ctrl).Dword(kManuAvm).Dword(0).Dword(1).Struct(st);
        Queue(id, w.Finish());
    }
}

bool CoreImpl::EncodeRecording(const Call &c, const std::string &format, std::vector<uint8_t> *out) const {
    // Data and fax bytes are not audio, so a WAV format saves them as they came. An unknown format
    // returns false and leaves *out untouched.
    if (format == "raw" || (c.kind != "voice" && (format == "wav" || format == "pcm"))) {
        *out = c.received;
    } else if (format == "pcm") {
        std::vector<int16_t> pcm;
        pcm.reserve(c.received.size());
        for (uint8_t b : c.received) pcm.push_back(SampleFromLine(b, c.law));
        *out = MakePcmWav(pcm);
    } else if (format == "wav") {
        std::vector<uint8_t> codes;
        codes.reserve(c.received.size());
        // The B channel bytes have the opposite bit order to the G.711 codes in a WAV file, so
        // each is reversed. The PCM branch decodes straight from the line byte instead.
        for (uint8_t b : c.received) codes.push_back(ReverseBits(b));
        *out = MakeG711Wav(codes, c.law);
    } else {
        return false;
    }
    return true;
}

// Example: answered at 1000 ms and the B3 connection ended at 3500 ms gives 2500 * 8 = 20000
// samples. On a live call the result can lie ahead of the clock, by the blocks still queued for
// the line.
uint64_t CoreImpl::HeardTotal(const Call &c) {
    if (c.connectMs < 0) return 0;
    // Up to now on a live call (with what is queued for the line); up to the
    // end of the B3 connection on a cleared one: what was still queued then
    // was never heard.
    uint64_t total;
    if (c.heardEndMs >= 0)
        total = static_cast<uint64_t>(std::max<int64_t>(0, c.heardEndMs - c.connectMs)) * 8;
    else
        total = std::max<uint64_t>(c.heardSamples, (Now() - static_cast<uint64_t>(c.connectMs)) * 8);
    return std::min<uint64_t>(total, kRecordLimit);
}

// With the clock at sample 2000 and queued blocks reaching to 2480, HeardTotal says 2480 and this
// says 2000. After the connection has ended both agree.
uint64_t CoreImpl::HeardCarried(const Call &c) {
    uint64_t total = HeardTotal(c);
    if (c.connectMs < 0 || c.heardEndMs >= 0) return total;
    return std::min<uint64_t>(total, (Now() - static_cast<uint64_t>(c.connectMs)) * 8);
}

namespace {

// Feeds the heard samples from what the analyser has taken up to upto: the
// call's blocks at their places on the line, silence between them. *block is
// the first block not wholly fed; it moves on with the analyser.
void FeedHeard(const Call &c, HeardAnalyzer &a, uint64_t upto, size_t *block) {
    std::vector<int16_t> buf;
    const auto &blocks = c.heardBlocks;
    auto bytesOf = [&](size_t i) {
        // A block ends where the next one begins in received, and the last one at the end of the
        // recording; the size is not stored with the block.
        size_t to = i + 1 < blocks.size() ? blocks[i + 1].second : c.received.size();
        return static_cast<uint64_t>(to - blocks[i].second);
    };
    while (a.Fed() < upto) {
        uint64_t fed = a.Fed();
        while (*block < blocks.size() && blocks[*block].first + bytesOf(*block) <= fed) ++*block;
        // After the last block this is upto, so the rest is fed as silence.
        uint64_t next = *block < blocks.size() ? blocks[*block].first : upto;
        if (fed < next) {
            // Silence up to the next block (in pieces: a long gap needs no
            // buffer of its size).
            size_t n = static_cast<size_t>(std::min<uint64_t>({next, upto, fed + 8000}) - fed);
            buf.assign(n, 0);
            a.Feed(buf.data(), n);
            continue;
        }
        // Resumes within a block: for one at line position 2000 and offset 320, with 2050 samples
        // fed, reading goes on at offset 370.
        size_t from = blocks[*block].second + static_cast<size_t>(fed - blocks[*block].first);
        size_t n = static_cast<size_t>(std::min(blocks[*block].first + bytesOf(*block), upto) - fed);
        buf.resize(n);
        for (size_t k = 0; k < n; ++k) buf[k] = SampleFromLine(c.received[from + k], c.law);
        a.Feed(buf.data(), n);
    }
}

}  // namespace

// Feeds just the part that can no longer change. Queued blocks stay out of the call's own
// analysis, because a connection that ends first would mean they were never heard, and fed samples
// cannot be taken back.
void CoreImpl::HeardCatchUp(Call &c) {
    uint64_t carried = HeardCarried(c);
    if (carried < c.heardAnalysis.Fed()) {
        // The line can only have gone on; should the clock ever say
        // otherwise, the analysis starts again rather than lie.
        c.heardAnalysis = HeardAnalyzer();
        c.heardBlockFed = 0;
    }
    FeedHeard(c, c.heardAnalysis, carried, &c.heardBlockFed);
}

std::vector<HeardSegment> CoreImpl::HeardSegments(Call &c) {
    HeardCatchUp(c);
    uint64_t total = HeardTotal(c);
    if (total <= c.heardAnalysis.Fed()) return c.heardAnalysis.Finish();
    // The queued rest goes into a copy, with its own block index, so the call's analysis stays at
    // the carried part. With 16000 samples fed and a total of 16480 the copy takes the 480 more
    // and is then thrown away.
    HeardAnalyzer rest = c.heardAnalysis;
    size_t block = c.heardBlockFed;
    FeedHeard(c, rest, total, &block);
    std::vector<HeardSegment> out = rest.Finish();
    c.heardQueryFrames += rest.FramesClassified() - c.heardAnalysis.FramesClassified();
    return out;
}

std::vector<int16_t> CoreImpl::HeardSamples(const Call &c) {
    std::vector<int16_t> out;
    if (c.connectMs < 0) return out;
    uint64_t total = HeardTotal(c);
    // Starting from all zeros makes the gaps silent; only the blocks are then written over it. The
    // bound on at cuts blocks that reach past the end of the connection.
    out.assign(static_cast<size_t>(total), 0);
    for (size_t i = 0; i < c.heardBlocks.size(); ++i) {
        size_t from = c.heardBlocks[i].second;
        size_t to = i + 1 < c.heardBlocks.size() ? c.heardBlocks[i + 1].second : c.received.size();
        uint64_t at = c.heardBlocks[i].first;
        for (size_t k = from; k < to && at < total; ++k, ++at) out[static_cast<size_t>(at)] = SampleFromLine(c.received[k], c.law);
    }
    return out;
}

void CoreImpl::SaveRecording(Call &c) {
    if (c.script.recordFile.empty()) return;
    std::string error;
    std::vector<uint8_t> out;
    EncodeRecording(c, c.script.recordFormat, &out);
    std::string path = ResolvePath(c.script.recordFile);
    if (WriteWholeFile(path, out, &error))
        Event(c, "recording saved to " + path);
    else
        Event(c, "recording not saved: " + error);
    // Clearing the name makes this a single attempt per call, also when the writing failed.
    c.script.recordFile.clear();
}

}  // namespace linesim
