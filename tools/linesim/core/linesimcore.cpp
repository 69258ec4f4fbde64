// The line simulator's controller: applications, queues, time and the
// checks every message put by an application goes through.
#include "linesimcore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "coreimpl.h"

namespace linesim {

namespace {
// Counted in lines: past this, Log() drops the oldest line for each new one.
constexpr size_t kMessageLogLimit = 20000;
// Counted in bytes. Log() tests it before it appends, so the trace can end up longer than this by
// at most one line; later lines stay out of the trace until TakeTrace() empties it.
constexpr size_t kTraceLimit = 4u * 1024 * 1024;
}  // namespace

// Four hex digits with leading zeros: 0x1b becomes "0x001b". With "0x" and the closing zero that
// takes 7 of the 8 bytes.
std::string Hex16(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04x", v);
    return buf;
}

// Starts the thread that runs due timers and delivers notifications. realBase is set first because
// the thread reads it through Now() at once.
CoreImpl::CoreImpl() {
    realBase = std::chrono::steady_clock::now();
    timerThread = std::thread([this] {
        // Held through the loop except while notifications go out and during the wait, so timer
        // functions run with mu locked.
        std::unique_lock<std::mutex> lock(mu);
        while (!stopping) {
            if (!manualTime) RunDue(Now());
            uint64_t waitMs = 50;
            if (!manualTime && !timers.empty()) {
                uint64_t now = Now();
                uint64_t due = timers.front().due;
                // The timers are kept unsorted, so the earliest due time has to be searched for.
                for (const Timer &t : timers) due = std::min(due, t.due);
                uint64_t virt = due > now ? due - now : 0;
                // Virtual to real time: with scale 10, a timer 400 virtual ms away is 40 real ms
                // away.
                uint64_t real = static_cast<uint64_t>(static_cast<double>(virt) / scale);
                waitMs = std::min<uint64_t>(50, real);
            }
            // FlushNotifications() locks mu itself, and the mutex is not recursive.
            lock.unlock();
            FlushNotifications();
            lock.lock();
            // The destructor may have set stopping while the lock was open; its notify would then
            // have come before the wait and been missed.
            if (stopping) break;
            // A wait that rounds down to 0 becomes 1 ms, so the thread does not spin while a timer
            // is a fraction of a millisecond away.
            timerWake.wait_for(lock, std::chrono::milliseconds(waitMs ? waitMs : 1));
        }
    });
}

// Ends the waits and the timer thread. The lock is given up before the join, since the thread
// needs mu to see stopping and leave its loop.
CoreImpl::~CoreImpl() {
    {
        std::lock_guard<std::mutex> lock(mu);
        stopping = true;
        apps.clear();
    }
    timerWake.notify_all();
    signal.notify_all();
    if (timerThread.joinable()) timerThread.join();
}

// The virtual time in ms; the caller holds mu. With manual time it is just nowMs; otherwise the
// real time since realBase, multiplied by scale and added to realBaseMs: 1500 real µs at scale 10
// add 15 ms.
uint64_t CoreImpl::Now() {
    if (manualTime) return nowMs;
    auto elapsed = std::chrono::steady_clock::now() - realBase;
    double ms = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1000.0;
    uint64_t t = realBaseMs + static_cast<uint64_t>(ms * scale);
    // The virtual clock never runs backwards, even if the computed time falls behind nowMs.
    if (t > nowMs) nowMs = t;
    return nowMs;
}

// Runs fn after delayMs of virtual time. With a delay of zero or less, fn runs inside this call,
// before Schedule() returns, so callers must be ready for its effects at once.
void CoreImpl::Schedule(int64_t delayMs, std::function<void()> fn) {
    if (delayMs <= 0) {
        fn();
        return;
    }
    // Inside a timer function the delay counts from the time that timer was due, not from when it
    // ran, so chains do not drift: a timer due at 1000 but run at 1030 that schedules 20 ms more
    // gets 1020, not 1050.
    uint64_t base = inTimer ? timerDue : Now();
    timers.push_back(Timer{base + static_cast<uint64_t>(delayMs), ++timerSeq, std::move(fn)});
    timerWake.notify_all();
}

// Runs every timer due up to and including until, in order of due time. The earliest is searched
// for afresh each round because a timer function may add timers, and those run in the same pass if
// they are due by then.
void CoreImpl::RunDue(uint64_t until) {
    for (;;) {
        auto it = timers.end();
        for (auto i = timers.begin(); i != timers.end(); ++i) {
            // Timers due at the same time run in the order they were scheduled, which seq records.
            if (i->due <= until && (it == timers.end() || i->due < it->due || (i->due == it->due && i->seq < it->seq)))
                it = i;
        }
        if (it == timers.end()) break;
        // Moved out and erased before the call: fn may schedule more timers, which would
        // invalidate the iterator.
        Timer t = std::move(*it);
        timers.erase(it);
        // While time is stepped by hand, each function sees the clock at its own due time rather
        // than at the end of the step.
        if (t.due > nowMs) nowMs = t.due;
        // The outer values are put back after the call, so a RunDue() nested in a timer function
        // leaves the outer timer's base time intact.
        bool outer = inTimer;
        uint64_t outerDue = timerDue;
        inTimer = true;
        timerDue = t.due;
        t.fn();
        inTimer = outer;
        timerDue = outerDue;
    }
}

// Tells the listener of the applications with new messages. Call it without mu: it takes mu to
// fetch the ids and lets it go before calling out, so the listener can call back into functions
// that lock mu, such as GetMessage().
void CoreImpl::FlushNotifications() {
    std::vector<uint16_t> ids;
    {
        std::lock_guard<std::mutex> lock(mu);
        // An id appears once for each message queued, so the listener may get the same id several
        // times. With no listener set, the ids taken here are dropped.
        ids.swap(notify);
    }
    if (ids.empty()) return;
    std::lock_guard<std::mutex> lock(listenerMu);
    if (!listener) return;
    for (uint16_t id : ids) listener(id);
}

// Adds a line, stamped in seconds of virtual time, to the message log and, when switched on, to
// the trace: at 12345 ms the stamp is "12.345".
void CoreImpl::Log(const std::string &line) {
    // Called for its effect: it brings nowMs up to date for the stamp.
    Now();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%llu.%03llu ", static_cast<unsigned long long>(nowMs / 1000),
                  static_cast<unsigned long long>(nowMs % 1000));
    std::string text = stamp + line;
    messages.push_back(text);
    while (messages.size() > kMessageLogLimit) messages.pop_front();
    if (traceOn && trace.size() < kTraceLimit) trace += text + "\n";
}

// The arrow shows the direction: "<-" for a message to the application, "->" for one from it. It
// reads the message's bytes, so it has to come before the message is moved away.
void CoreImpl::LogMessage(uint16_t applId, bool toSystem, const CapiMessage &m, const std::string &note) {
    std::string line = "appl " + std::to_string(applId) + (toSystem ? " <- " : " -> ") +
                       DescribeMessage(m.bytes.data(), m.bytes.size(), m.data.size());
    if (!note.empty()) line += " [" + note + "]";
    Log(line);
}

uint16_t CoreImpl::NextNumber(App &app) {
    uint16_t n = app.nextNumber;
    // Keeps the numbers within 0 to 0x7FFF: 0x7FFF is followed by 0.
    app.nextNumber = static_cast<uint16_t>((app.nextNumber + 1) & 0x7FFF);
    return n;
}

// The usual way to send to an application: the message passes through the fault settings, withhold
// and delays.
void CoreImpl::Queue(uint16_t applId, std::vector<uint8_t> bytes, std::vector<uint8_t> data) {
    QueueMessage(applId, CapiMessage{std::move(bytes), std::move(data)}, true);
}

// Puts a message into the application's queue, unless a fault setting withholds or delays it or
// the queue is full. A message for an application that is no longer registered is dropped without
// a log line.
void CoreImpl::QueueMessage(uint16_t applId, CapiMessage m, bool faults) {
    auto it = apps.find(applId);
    if (it == apps.end()) return;
    App &app = it->second;
    // The command and subcommand are bytes 4 and 5 of the CAPI header, so a shorter message cannot
    // be named and skips the fault settings.
    if (faults && m.bytes.size() >= 6) {
        std::string name = MessageName(m.bytes[4], m.bytes[5]);
        auto w = withhold.find(name);
        if (w != withhold.end() && w->second != 0) {
            // A positive count is used up message by message and 0 means spent; a negative count
            // is never lowered and so holds without end.
            if (w->second > 0) --w->second;
            LogMessage(applId, true, m, "withheld");
            return;
        }
        // Looked at after withhold, so a withheld message does not use up a delay.
        auto d = delays.find(name);
        if (d != delays.end() && d->second.count != 0) {
            if (d->second.count > 0) --d->second.count;
            LogMessage(applId, true, m, "delayed");
            auto shared = std::make_shared<CapiMessage>(std::move(m));
            // Queued with faults off, otherwise the same message could be delayed or withheld
            // again when its time comes. Messages sent meanwhile can overtake it.
            Schedule(d->second.ms, [this, applId, shared] { QueueMessage(applId, std::move(*shared), false); });
            return;
        }
    }
    // A full queue keeps its older messages and loses the new one; lost makes the next
    // GetMessage() report the overflow.
    if (app.queue.size() >= app.capacity) {
        app.lost = true;
        LogMessage(applId, true, m, "lost: queue full");
        return;
    }
    LogMessage(applId, true, m, "");
    app.queue.push_back(std::move(m));
    // Only noted here, as mu is held; FlushNotifications() delivers it once the lock is gone.
    notify.push_back(applId);
    signal.notify_all();
}

// Checks a message from an application and hands it to its handler; the caller holds mu. The
// return value reports errors in the message as such, while later errors in a request go back in
// its confirmation.
uint16_t CoreImpl::Put(uint16_t applId, const CapiMessage &msg) {
    auto it = apps.find(applId);
    if (it == apps.end()) {
        Log("appl " + std::to_string(applId) + " -> message refused: application not registered");
        return info::kIllegalApplication;
    }
    App &app = it->second;
    MessageReader r;
    MessageReader::Result res = r.Parse(msg.bytes.data(), msg.bytes.size());
    // Comes first, because the checks below read header fields that a message this short does not
    // have.
    if (res == MessageReader::Result::TooShort) {
        LogMessage(applId, false, msg, "refused: message length");
        return info::kIllegalCommand;
    }
    if (r.ApplId() != applId) {
        LogMessage(applId, false, msg, "refused: application id in message is " + std::to_string(r.ApplId()));
        return info::kIllegalApplication;
    }
    if (res == MessageReader::Result::UnknownCommand || (r.Subcommand() != kReq && r.Subcommand() != kResp)) {
        LogMessage(applId, false, msg, "refused: illegal command");
        return info::kIllegalCommand;
    }
    // The header is good, so the message counts as accepted, and a request gets the error in its
    // confirmation. A response has no confirmation, so for it the log line is all.
    if (res == MessageReader::Result::Truncated) {
        LogMessage(applId, false, msg, "refused: parameters run past the message length");
        if (r.Subcommand() == kReq) Conf(app, r, info::kIllegalMessageParameterCoding);
        return info::kOk;
    }
    uint16_t result = info::kOk;
    // Handled apart from the others: the handler needs the data block in msg and can set the value
    // returned to the application.
    if (r.Command() == kCmdDataB3 && r.Subcommand() == kReq) {
        OnDataB3Req(app, r, msg, &result);
        return result;
    }
    LogMessage(applId, false, msg, "");
    const uint8_t c = r.Command();
    if (r.Subcommand() == kReq) {
        switch (c) {
        case kCmdListen: OnListen(app, r); break;
        case kCmdConnect: OnConnectReq(app, r); break;
        case kCmdAlert: OnAlert(app, r); break;
        case kCmdDisconnect: OnDisconnectReq(app, r); break;
        case kCmdInfo: OnInfoReq(app, r); break;
        case kCmdSelectBProtocol: OnSelectB(app, r); break;
        case kCmdFacility: OnFacility(app, r); break;
        case kCmdConnectB3: OnConnectB3Req(app, r); break;
        case kCmdDisconnectB3: OnDisconnectB3Req(app, r); break;
        case kCmdResetB3: OnResetB3(app, r); break;
        case kCmdManufacturer: OnManufacturer(app, r); break;
        default: Conf(app, r, info::kMessageNotSupportedInState); break;
        }
    } else {
        switch (c) {
        case kCmdConnect: OnConnectResp(app, r); break;
        case kCmdConnectActive: OnConnectActiveResp(app, r); break;
        case kCmdDisconnect: OnDisconnectResp(app, r); break;
        case kCmdConnectB3: OnConnectB3Resp(app, r); break;
        case kCmdDataB3: OnDataB3Resp(app, r); break;
        default: break;  // responses that need nothing further
        }
    }
    return result;
}

// Queues the confirmation of a request, with the request's command, message number and address so
// that the application can match the two. The fields after the address depend on the command.
void CoreImpl::Conf(App &app, const MessageReader &r, uint16_t infoValue, const std::vector<uint8_t> &extra) {
    MessageWriter w(app.id, r.Command(), kConf, r.Number());
    w.Dword(r.Address());
    switch (r.Command()) {
    case kCmdDataB3:
        // The data handle of the request comes before the info value, so that the application
        // knows which block is confirmed.
        w.Word(static_cast<uint16_t>(r.Num(3))).Word(infoValue);
        break;
    case kCmdFacility:
        // The facility selector is repeated from the request. extra follows as the confirmation
        // parameter and must already be encoded; without it an empty structure is written.
        w.Word(infoValue).Word(static_cast<uint16_t>(r.Num(1)));
        if (extra.empty())
            w.Empty();
        else
            w.Raw(extra);
        break;
    case kCmdManufacturer:
        // Carries the manufacturer id and extra; infoValue is not written for this command.
        w.Dword(static_cast<uint32_t>(r.Num(1))).Raw(extra);
        break;
    default:
        w.Word(infoValue);
        break;
    }
    Queue(app.id, w.Finish());
}

// ---------------------------------------------------------------------------

Core::Core() : impl_(new CoreImpl) {}
// Defined here and not in the header, where CoreImpl is only declared: unique_ptr needs the
// complete type to delete it.
Core::~Core() = default;

// Checks the limits one by one, the first failure deciding the info value, then enters the
// application under a free id. On refusal *applId stays 0.
uint16_t Core::Register(uint32_t messageBufferSize, uint32_t maxLogicalConnection, uint32_t maxBDataBlocks,
                        uint32_t maxBDataLen, uint16_t *applId) {
    CoreImpl &c = *impl_;
    std::lock_guard<std::mutex> lock(c.mu);
    if (applId) *applId = 0;
    char args[96];
    std::snprintf(args, sizeof args, "(buffer %u, connections %u, blocks %u, block size %u)", messageBufferSize,
                  maxLogicalConnection, maxBDataBlocks, maxBDataLen);
    // Logs the refusal with its reason and passes the info value through, so each check is a
    // single return.
    auto refuse = [&](uint16_t infoValue, const char *why) {
        c.Log(std::string("register ") + args + " refused " + Hex16(infoValue) + ": " + why);
        return infoValue;
    };
    if (!applId) return refuse(info::kOsResourceError, "no place for the application id");
    if (c.notInstalled) return refuse(info::kNotInstalled, "not installed");
    // Positive counts refuse that many registrations, a negative one refuses them all. The checks
    // above come first and so do not use up the count.
    if (c.refuseRegister != 0) {
        if (c.refuseRegister > 0) --c.refuseRegister;
        return refuse(c.refuseInfo, "fault injection");
    }
    if (c.apps.size() >= c.maxApplications) return refuse(info::kTooManyApplications, "too many applications");
    if (messageBufferSize < 1024) return refuse(info::kMessageBufferTooSmall, "message buffer below 1024 bytes");
    if (maxLogicalConnection == 0 || maxLogicalConnection > 255)
        return refuse(info::kMaxLogicalConnectionsNotSupported, "logical connections");
    if (maxBDataLen < 128) return refuse(info::kLogicalBlockSizeTooSmall, "data block size below 128");
    if (maxBDataBlocks == 0 || maxBDataBlocks > 7)
        return refuse(info::kBufferExceeds64k, "data blocks must be 1 to 7");
    // Multiplied in 64 bits so that large values cannot wrap. For example, 7 blocks of 2048 bytes
    // on 4 connections are 57344 and pass; on 5 connections they are 71680 and are refused.
    if (static_cast<uint64_t>(maxBDataBlocks) * maxBDataLen * maxLogicalConnection > 0xFFFF ||
        messageBufferSize > 0x100000)
        return refuse(info::kBufferExceeds64k, "buffers exceed 64 kbyte");
    // The lowest free id, so ids are used again after a release. It starts at 1 because 0 stands
    // for no owner in a call.
    uint16_t id = 1;
    while (c.apps.count(id)) ++id;
    App &app = c.apps[id];
    app.id = id;
    app.messageBufferSize = messageBufferSize;
    app.maxLogicalConnection = maxLogicalConnection;
    app.maxBDataBlocks = maxBDataBlocks;
    app.maxBDataLen = maxBDataLen;
    // One queue place for each 64 bytes of message buffer, within 16 and 4096: 1024 bytes give 16
    // places, 8192 give 128, and 1 MB stops at 4096.
    app.capacity = std::max<size_t>(16, std::min<size_t>(4096, messageBufferSize / 64));
    *applId = id;
    c.Log("register " + std::string(args) + " -> appl " + std::to_string(id));
    return info::kOk;
}

// Ends the calls the application owns, withdraws it from calls still on offer, then removes it
// together with its queue.
uint16_t Core::Release(uint16_t applId) {
    CoreImpl &c = *impl_;
    {
        std::lock_guard<std::mutex> lock(c.mu);
        auto it = c.apps.find(applId);
        if (it == c.apps.end()) {
            c.Log("release appl " + std::to_string(applId) + " refused: not registered");
            return info::kIllegalApplication;
        }
        // The application's calls end: the far ends hear the line drop.
        for (auto &kv : c.calls) {
            Call &call = kv.second;
            if (call.phase == Phase::Ended) continue;
            auto o = call.offers.find(applId);
            if (o != call.offers.end()) {
                o->second.state = OfferState::Cleared;
                o->second.released = true;
            }
            if (call.owner == applId) {
                call.owner = 0;
                c.Event(call, "application released");
                if (call.far) call.far->LineDown(c.Now());
                call.b3 = B3State::None;
                call.phase = Phase::Ended;
                // An outcome recorded earlier in the call is kept.
                call.outcome = call.outcome.empty() ? "released" : call.outcome;
                call.endMs = static_cast<int64_t>(c.Now());
                ++call.gen;
                c.SaveRecording(call);
            } else if (call.phase == Phase::Offered) {
                // With this application's offer cleared, a call it does not own may have to be
                // decided anew.
                c.ResolveOffers(call);
            }
        }
        c.apps.erase(it);
        c.Log("release appl " + std::to_string(applId));
    }
    // Wakes a thread in WaitForSignal() for this application, which then finds it gone and returns
    // false.
    c.signal.notify_all();
    c.FlushNotifications();
    return info::kOk;
}

uint16_t Core::PutMessage(uint16_t applId, const CapiMessage &msg) {
    uint16_t r;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        r = impl_->Put(applId, msg);
    }
    impl_->FlushNotifications();
    return r;
}

// Takes the oldest message from the queue without waiting. With a null msg the message is removed
// all the same.
uint16_t Core::GetMessage(uint16_t applId, CapiMessage *msg) {
    CoreImpl &c = *impl_;
    std::lock_guard<std::mutex> lock(c.mu);
    auto it = c.apps.find(applId);
    if (it == c.apps.end()) return info::kIllegalApplication;
    App &app = it->second;
    // A loss is reported once, ahead of the messages still queued; the next call goes on with
    // those.
    if (app.lost) {
        app.lost = false;
        return info::kQueueOverflow;
    }
    if (app.queue.empty()) return info::kQueueEmpty;
    if (msg) *msg = std::move(app.queue.front());
    app.queue.pop_front();
    return info::kOk;
}

bool Core::WaitForSignal(uint16_t applId, int timeoutMs) {
    CoreImpl &c = *impl_;
    std::unique_lock<std::mutex> lock(c.mu);
    // Looks the application up each time, since it can be released while the wait has the lock
    // open. An overflow counts as ready too, so that GetMessage() gets to report it.
    auto ready = [&] {
        auto it = c.apps.find(applId);
        return c.stopping || it == c.apps.end() || !it->second.queue.empty() || it->second.lost;
    };
    if (timeoutMs < 0)
        c.signal.wait(lock, ready);
    else
        c.signal.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    auto it = c.apps.find(applId);
    // The wait also ends on shutdown, release or timeout, so the state is checked again to tell
    // these from a message.
    return !c.stopping && it != c.apps.end() && (!it->second.queue.empty() || it->second.lost);
}

// FlushNotifications() holds the same mutex while it calls the listener. So once this returns the
// old listener is no longer running, and a listener must not call this itself.
void Core::SetQueueListener(std::function<void(uint16_t applId)> listener) {
    std::lock_guard<std::mutex> lock(impl_->listenerMu);
    impl_->listener = std::move(listener);
}

std::string Core::Manufacturer(uint32_t) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    std::string m = impl_->manufacturer;
    // Leaves room for the closing zero in the 64-byte buffer of the CAPI call.
    if (m.size() > 63) m.resize(63);
    return m;
}

void Core::Version(uint32_t, uint32_t version[4]) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    for (int i = 0; i < 4; ++i) version[i] = impl_->version[i];
}

std::string Core::SerialNumber(uint32_t) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    std::string s = impl_->serial;
    if (s.size() > 7) s.resize(7);
    return s;
}

// Fills the 64-byte CAPI profile; whatever is not set stays zero, also when an error is returned.
uint16_t Core::Profile(uint32_t controller, uint8_t profile[64]) {
    CoreImpl &c = *impl_;
    std::lock_guard<std::mutex> lock(c.mu);
    std::fill(profile, profile + 64, 0);
    if (c.notInstalled) return info::kNotInstalled;
    // Low byte first, whatever the byte order of the host: 0x0102 is stored as 02 01.
    auto put16 = [&](int at, uint32_t v) {
        profile[at] = static_cast<uint8_t>(v);
        profile[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        // put16 keeps only the low 16 bits, so v needs no mask.
        put16(at, v);
        put16(at + 2, v >> 16);
    };
    if (controller == 0) {
        put16(0, c.controllers);
        return info::kOk;
    }
    if (!c.ControllerValid(controller)) return info::kIllegalIdentifier;
    put16(0, c.controllers);
    put16(2, c.bChannels);
    put32(4, c.globalOptions);
    put32(8, c.b1Mask);
    put32(12, c.b2Mask);
    put32(16, c.b3Mask);
    return info::kOk;
}

uint16_t Core::Installed() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->notInstalled ? info::kNotInstalled : info::kOk;
}

// Runs one line of the scenario language. Wait commands are taken out first, because they must let
// go of mu while they wait; all others run in one go under the lock.
std::string Core::Command(const std::string &line) {
    std::string answer;
    CoreImpl::WaitRequest wait;
    std::string error;
    bool waiting;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        // Three results: true for a wait, false with an error for a faulty wait, false without one
        // for any other command.
        waiting = impl_->ParseWait(line, &wait, &error);
    }
    if (waiting || !error.empty()) {
        // Waits in real time, without holding the line: the program under
        // test registers and listens, the call runs meanwhile.
        if (!waiting) return "ERR " + error;
        std::unique_lock<std::mutex> lock(impl_->mu);
        impl_->Log("command: " + line);
        // With the clock stopped (time manual) it only looks.
        int64_t withinMs = impl_->manualTime ? 0 : wait.withinMs;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
        bool done = impl_->stopping || impl_->WaitDone(wait);
        // A call also ends on the timer thread, which runs at least every
        // 50 ms: the wait looks again as often.
        while (!done && std::chrono::steady_clock::now() < until) {
            auto slice = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
            // Opens the lock while it sleeps, so messages and timers go on; a signal ends the
            // slice early.
            impl_->signal.wait_until(lock, slice);
            done = impl_->stopping || impl_->WaitDone(wait);
        }
        // Tested before the answer, since stopping also sets done.
        if (impl_->stopping) return "ERR stopping";
        return impl_->WaitAnswer(wait, done);
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        // A command sees the line as of now: whatever fell due has happened,
        // however late the timer thread wakes.
        if (!impl_->manualTime) impl_->RunDue(impl_->Now());
        answer = impl_->Command(line);
    }
    // The command may have changed what a waiting thread looks for, so all waiters check again.
    impl_->signal.notify_all();
    impl_->FlushNotifications();
    return answer;
}

// Hands over the trace and leaves it empty, which also makes room again under kTraceLimit.
std::string Core::TakeTrace() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    std::string t;
    t.swap(impl_->trace);
    return t;
}

void Core::SetBaseFolder(const std::string &folder) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->baseFolder = folder;
}

}  // namespace linesim
