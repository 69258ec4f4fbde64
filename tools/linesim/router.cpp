// The router front end: the router's CAPI-over-TCP service on one loopback
// address, and its answer to the discovery probe.
//
// Frame, both directions: a type byte, the length of the body, the body. The
// type 0x40 announces a one-byte length, 0x80 a two-byte little-endian one.
// One connection carries the CAPI messages of several applications; a
// function call (command 0x20, subcommand 0x80) registers, releases or reads
// the profile and is answered with subcommand 0x81 and its message number.
// By default the service sends what real routers send: every function answer
// in a type-0x40 frame, every CAPI message in a type-0x80 frame (a client
// such as libcapi20 reads them no other way). "router answers long" and
// "router shortframes on" send the other forms, for clients that accept both.
#include "router.h"

#include <algorithm>
#include <cstring>

#include "connections.h"
#include "simlog.h"

namespace linesim {

namespace {

constexpr uint8_t kFrameLong = 0x80;
constexpr uint8_t kFrameShort = 0x40;
constexpr uint8_t kFunctionCommand = 0x20;
// 0x80 is at once a frame type, the function call mark and the request subcommand. They cannot be
// confused: the frame type is the first byte of a frame, the other two stand at offset 5 of the
// body, where the command at offset 4 tells them apart.
constexpr uint8_t kFunctionCall = 0x80;
constexpr uint8_t kFunctionAnswer = 0x81;
constexpr uint8_t kDataB3 = 0x86;
constexpr uint8_t kReq = 0x80;
constexpr uint8_t kConf = 0x81;
constexpr uint8_t kInd = 0x82;
// A body that has begun must come whole within this time.
constexpr int kFrameTimeoutMs = 5000;

// The discovery probe, and the router's answer to it.
const uint8_t kProbe[12] = {0x01, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// As long as the probe and different from it only in the second byte.
const uint8_t kProbeAnswer[12] = {0x01, 0x02, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Little-endian, low byte first: 2C 01 reads as 300. Callers must have checked that the bytes
// exist.
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// A function answer, as the CAPI clients of real routers read it: the header
// with subcommand 0x81 and the call's message number, the call's function
// bytes echoed, the answer mark 0x45, the info word at offset 16 and the
// result from offset 18: the 64-byte profile, or two zero bytes (register
// and release answers are 20 bytes long; the new application id is the
// header's).
std::vector<uint8_t> FunctionAnswer(const std::vector<uint8_t> &call, uint16_t applId, uint16_t info,
                                    const uint8_t *profile) {
    // 82 is 18 + 64 and 20 is 18 + 2. Whatever is not set below stays 0, among it offsets 13 to
    // 15. The call must hold at least 12 bytes, which HandleFunctionCall checks first.
    std::vector<uint8_t> a(profile ? 82 : 20, 0);
    Put16(&a[0], uint16_t(a.size()));
    Put16(&a[2], applId);
    a[4] = kFunctionCommand;
    a[5] = kFunctionAnswer;
    a[6] = call[6];
    a[7] = call[7];
    a[8] = call[8];
    a[9] = call[9];
    a[10] = call[10];
    a[11] = call[11];
    a[12] = 0x45;
    Put16(&a[16], info);
    if (profile)
        memcpy(&a[18], profile, 64);
    return a;
}

}  // namespace

// One client connection with two threads. The reader takes frames apart and hands them to the
// core; the writer alone sends, so frames never mix on the wire. Others reach the writer by
// filling pending, outbox or released under mu and signalling cv. Where both locks are needed,
// RouterFront::mu_ is taken before mu; the reverse order could deadlock.
struct RouterFront::Connection {
    int id = 0;
    SocketHandle sock = kNoSocket;
    // Asks both threads to end. It is set by the writer after a failed or cut write, by the close
    // command and by CloseConnection.
    std::atomic<bool> stop{false};
    // Set as the very last step of CloseConnection, once the socket is closed and the applications
    // are released.
    std::atomic<bool> finished{false};
    std::thread reader;
    // Joined by the reader in CloseConnection. The reader cannot join itself, so that is left to
    // ReapFinished.
    std::thread writer;
    std::set<uint16_t> apps;  // guarded by RouterFront::mu_
    std::vector<std::vector<uint8_t>> held;  // DATA_B3_CONF held back; guarded by RouterFront::mu_

    std::mutex mu;  // guards what follows
    std::condition_variable cv;
    // Applications that may have messages waiting in the core. Being a set, it folds many notices
    // into one, which is enough because the writer fetches until the core has no more.
    std::set<uint16_t> pending;
    // A function answer and the earliest time it may be sent; a delay command moves that time into
    // the future.
    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        std::vector<uint8_t> body;
    };
    std::vector<Outgoing> outbox;
    std::vector<std::vector<uint8_t>> released;  // held messages to send now
};

RouterFront::RouterFront(Core &core) : core_(core) {}

RouterFront::~RouterFront() { Stop(); }

// Both sockets are bound before the first thread starts, so a failed start leaves no thread
// running and no socket open. A negative probePort switches discovery off; port 0 lets the system
// choose, and tcpPort_ and probePort_ keep the real numbers.
bool RouterFront::Start(uint32_t address, uint16_t tcpPort, int probePort, std::string *error) {
    listener_ = TcpListen(address, tcpPort, &tcpPort_, error);
    if (listener_ == kNoSocket)
        return false;
    if (probePort >= 0) {
        probe_ = UdpBind(address, uint16_t(probePort), &probePort_, error);
        if (probe_ == kNoSocket) {
            CloseSocket(listener_);
            listener_ = kNoSocket;
            return false;
        }
        probeThread_ = std::thread(&RouterFront::ProbeLoop, this);
    }
    acceptThread_ = std::thread(&RouterFront::AcceptLoop, this);
    return true;
}

// The order matters. The accept thread is joined first, so no connection can be added after
// StopConnections has gone through the list. The listener and the probe socket are closed only
// when the threads that wait on them have ended. A second call, such as the destructor's after an
// explicit Stop, finds nothing to join and no handle to close.
void RouterFront::Stop() {
    stop_ = true;
    if (acceptThread_.joinable())
        acceptThread_.join();
    if (probeThread_.joinable())
        probeThread_.join();
    StopConnections(mu_, connections_);
    ReapFinished(true);
    CloseSocket(listener_);
    listener_ = kNoSocket;
    CloseSocket(probe_);
    probe_ = kNoSocket;
}

void RouterFront::AcceptLoop() {
    AcceptConnections(listener_, stop_, [this] { ReapFinished(false); }, [this](SocketHandle s) {
        auto c = std::make_shared<Connection>();
        c->sock = s;
        {
            // The connection is in the list before its threads start, so commands can already see
            // it when its first message arrives.
            std::lock_guard<std::mutex> hold(mu_);
            c->id = nextConnectionId_++;
            connections_.push_back(c);
        }
        SimLog("router: connection %d opened", c->id);
        // The writer must be started before the reader: a peer that leaves at once sends the
        // reader into CloseConnection, which joins the writer.
        c->writer = std::thread(&RouterFront::WriteLoop, this, c);
        c->reader = std::thread(&RouterFront::ReadLoop, this, c);
    });
}

void RouterFront::ReapFinished(bool all) { ReapConnections(mu_, connections_, all, &Connection::reader); }

void RouterFront::ProbeLoop() {
    while (!stop_) {
        // The short wait is what lets the loop notice stop_, since nothing else wakes it.
        if (WaitReadable(probe_, 200) <= 0)
            continue;
        uint8_t buffer[1500];
        uint32_t from = 0;
        uint16_t fromPort = 0;
        long n = RecvFrom(probe_, buffer, sizeof(buffer), &from, &fromPort);
        if (n < 0)
            continue;
        // Length and content must both match exactly; a longer datagram that merely begins with
        // the probe gets no answer.
        if (n == long(sizeof(kProbe)) && memcmp(buffer, kProbe, sizeof(kProbe)) == 0) {
            SendTo(probe_, kProbeAnswer, sizeof(kProbeAnswer), from, fromPort);
            SimLog("router: discovery probe from %s:%u answered", FormatIPv4(from).c_str(), unsigned(fromPort));
        } else {
            SimLog("router: datagram of %ld bytes from %s:%u is no probe, ignored (%s)", n, FormatIPv4(from).c_str(),
                   unsigned(fromPort), HexBytes(buffer, size_t(n)).c_str());
        }
    }
}

// Tells the writer of the owning connection that the core has a message for applId. Nothing is
// fetched here. A notice for an application without an owner is dropped; for one just being
// registered, HandleFunctionCall makes up for it by marking the application pending itself.
void RouterFront::OnQueued(uint16_t applId) {
    std::lock_guard<std::mutex> hold(mu_);
    auto it = owners_.find(applId);
    if (it == owners_.end())
        return;
    std::lock_guard<std::mutex> holdc(it->second->mu);
    it->second->pending.insert(applId);
    it->second->cv.notify_all();
}

// Reads one frame after another until the peer leaves, the framing breaks or a stop is asked for.
// It is the only caller of CloseConnection, so the teardown runs exactly once, on this thread.
void RouterFront::ReadLoop(std::shared_ptr<Connection> c) {
    std::string why = "closed by the peer";
    while (!c->stop && !stop_) {
        // Waiting in steps of 200 ms keeps an idle connection open for any length of time while
        // stop is still checked. Only a frame that has begun is under kFrameTimeoutMs.
        int ready = WaitReadable(c->sock, 200);
        if (ready < 0) {
            why = "socket error";
            break;
        }
        if (ready == 0)
            continue;
        uint8_t type = 0;
        if (RecvSome(c->sock, &type, 1) != 1)
            break;
        // With an unknown type the length is unknown too, so the start of the next frame cannot be
        // found and the connection has to end.
        if (type != kFrameLong && type != kFrameShort) {
            why = "unknown frame type " + HexBytes(&type, 1) + ", connection closed";
            break;
        }
        uint8_t lengthBytes[2] = {0, 0};
        size_t lengthSize = type == kFrameShort ? 1 : 2;
        if (!RecvExact(c->sock, lengthBytes, lengthSize, kFrameTimeoutMs, &c->stop)) {
            why = "frame cut short in its length";
            break;
        }
        // For 40 14 the body is 20 bytes long, for 80 2C 01 it is 300. A length of 0 is read
        // without error and then refused by HandleBody as too short.
        size_t length = type == kFrameShort ? lengthBytes[0] : Get16(lengthBytes);
        std::vector<uint8_t> body(length);
        if (length > 0 && !RecvExact(c->sock, body.data(), length, kFrameTimeoutMs, &c->stop)) {
            why = "frame cut short in its body";
            break;
        }
        HandleBody(c, body);
    }
    // A stop from this side also makes the reads fail, so the reason noted above would wrongly
    // blame the peer.
    if (c->stop || stop_)
        why = "closed";
    SimLog("router: connection %d %s", c->id, why.c_str());
    CloseConnection(c);
}

void RouterFront::CloseConnection(const std::shared_ptr<Connection> &c) {
    {
        // stop is set under the lock so that the writer cannot miss the signal between testing
        // stop and starting to wait.
        std::lock_guard<std::mutex> hold(c->mu);
        c->stop = true;
        c->cv.notify_all();
    }
    // The writer has to be gone before the socket is closed, or it could write to a handle number
    // that already belongs to another connection.
    if (c->writer.joinable())
        c->writer.join();
    ShutdownSocket(c->sock);
    std::set<uint16_t> apps;
    {
        // Ownership ends before the core releases the applications, so OnQueued no longer finds
        // this connection. The socket is closed and cleared under mu_ because the close command
        // reads c->sock under the same lock; afterwards it sees kNoSocket and does nothing.
        std::lock_guard<std::mutex> hold(mu_);
        apps.swap(c->apps);
        for (uint16_t a : apps)
            owners_.erase(a);
        CloseSocket(c->sock);
        c->sock = kNoSocket;
    }
    // A connection that goes away takes its applications with it.
    for (uint16_t a : apps) {
        // Called without mu_, as are the other calls into core_ here, so the core may call
        // OnQueued, which takes mu_, from inside one of them.
        uint16_t info = core_.Release(a);
        SimLog("router: connection %d closed: application %u released (info 0x%04X)", c->id, unsigned(a),
               unsigned(info));
    }
    c->finished = true;
}

// Splits a body into message and data and passes it to the core. A refused body is logged and
// dropped, but the connection stays open, because the frame was read whole and the next one starts
// at a known place.
void RouterFront::HandleBody(const std::shared_ptr<Connection> &c, const std::vector<uint8_t> &body) {
    if (body.size() < 8) {
        SimLog("router: connection %d: body of %u bytes is too short for a message, refused (%s)", c->id,
               unsigned(body.size()), HexBytes(body.data(), body.size()).c_str());
        return;
    }
    if (body[4] == kFunctionCommand && body[5] == kFunctionCall) {
        HandleFunctionCall(c, body);
        return;
    }
    // The message's own length word may differ from the frame's body length only for DATA_B3_REQ:
    // a word of 22 in a body of 150 bytes means a 22-byte message followed by 128 bytes of data.
    size_t length = Get16(&body[0]);
    uint16_t applId = Get16(&body[2]);
    uint8_t command = body[4];
    uint8_t sub = body[5];
    CapiMessage msg;
    if (length < 8 || length > body.size()) {
        SimLog("router: connection %d: message length %u in a body of %u bytes, refused", c->id, unsigned(length),
               unsigned(body.size()));
        return;
    }
    if (command == kDataB3 && sub == kReq) {
        // The data travel behind the message; the pointer field is 0.
        msg.bytes.assign(body.begin(), body.begin() + long(length));
        msg.data.assign(body.begin() + long(length), body.end());
        // Only logged: a pointer other than 0 does not stop the message. The length test keeps the
        // read at offset 12 inside the message.
        if (length >= 16 && Get32(&body[12]) != 0)
            SimLog("router: connection %d: DATA_B3_REQ with data pointer field 0x%08X (must be 0)", c->id,
                   unsigned(Get32(&body[12])));
    } else if (length != body.size()) {
        SimLog("router: connection %d: message length %u in a body of %u bytes, refused", c->id, unsigned(length),
               unsigned(body.size()));
        return;
    } else {
        msg.bytes = body;
    }
    {
        std::lock_guard<std::mutex> hold(mu_);
        // An application can be used only over the connection that registered it; the number alone
        // gives another client no access.
        if (!c->apps.count(applId)) {
            SimLog("router: connection %d: message 0x%02X/0x%02X for application %u, which is not registered "
                   "over this connection, refused",
                   c->id, unsigned(command), unsigned(sub), unsigned(applId));
            return;
        }
    }
    // A refusal by the core is only logged here; the client gets no reply from this function.
    uint16_t info = core_.PutMessage(applId, msg);
    if (info != 0)
        SimLog("router: connection %d: message 0x%02X/0x%02X of application %u refused with info 0x%04X", c->id,
               unsigned(command), unsigned(sub), unsigned(applId), unsigned(info));
}

void RouterFront::HandleFunctionCall(const std::shared_ptr<Connection> &c, const std::vector<uint8_t> &body) {
    // FunctionAnswer echoes bytes 6 to 11, so at least 12 are needed. A call refused here gets no
    // answer at all, unlike an unknown but well-formed one at the end.
    if (body.size() < 12 || Get16(&body[0]) != body.size()) {
        SimLog("router: connection %d: function call of %u bytes with length word %u, refused", c->id, unsigned(body.size()),
               unsigned(Get16(&body[0])));
        return;
    }
    // The four bytes that select the function, at offsets 8 to 11. Each known call also has one
    // fixed total length: 20 for register, 14 for release, 18 for the profile.
    const uint8_t *f = &body[8];
    if (body.size() == 20 && f[0] == 0x02 && f[1] == 0x00 && f[2] == 0x09 && f[3] == 0x00) {
        uint32_t connections = Get16(&body[14]);
        uint32_t blocks = Get16(&body[16]);
        uint32_t blockLength = Get16(&body[18]);
        // The message buffer size is not sent: the size the standard
        // recommends for the number of connections.
        uint32_t bufferSize = 1024 + 1024 * connections;
        uint16_t applId = 0;
        uint16_t info = core_.Register(bufferSize, connections, blocks, blockLength, &applId);
        if (info != 0)
            applId = 0;
        SimLog("router: connection %d: register (%u connections, %u blocks of %u) -> application %u, info 0x%04X",
               c->id, unsigned(connections), unsigned(blocks), unsigned(blockLength), unsigned(applId),
               unsigned(info));
        if (info == 0) {
            // The owner is recorded before the answer is queued, so a client that uses its new id
            // at once passes the check in HandleBody.
            std::lock_guard<std::mutex> hold(mu_);
            c->apps.insert(applId);
            owners_[applId] = c;
        }
        QueueAnswer(c, FunctionAnswer(body, applId, info, nullptr));
        if (info == 0) {
            // Messages queued before the owner was known go out now.
            std::lock_guard<std::mutex> hold(c->mu);
            // OnQueued drops notices for an application without an owner, so a message queued
            // between Register and the entry in owners_ would wait until the next one came. If
            // there is none, the writer's fetch simply finds nothing.
            c->pending.insert(applId);
            c->cv.notify_all();
        }
        return;
    }
    if (body.size() == 14 && f[0] == 0x02 && f[1] == 0x00 && f[2] == 0x03 && f[3] == 0x01) {
        uint16_t applId = Get16(&body[2]);
        bool owned;
        {
            std::lock_guard<std::mutex> hold(mu_);
            // Erasing from the connection's own set is also the ownership test: an id that belongs
            // to another connection, or was already released, gives kIllegalApplication and never
            // reaches the core.
            owned = c->apps.erase(applId) > 0;
            if (owned)
                owners_.erase(applId);
        }
        uint16_t info = owned ? core_.Release(applId) : info::kIllegalApplication;
        SimLog("router: connection %d: release application %u, info 0x%04X", c->id, unsigned(applId),
               unsigned(info));
        QueueAnswer(c, FunctionAnswer(body, applId, info, nullptr));
        return;
    }
    if (body.size() == 18 && f[0] == 0x02 && f[1] == 0x00 && f[2] == 0x05 && f[3] == 0x02) {
        // The controller number follows the fixed part of the call. The buffer is cleared first,
        // so bytes the core leaves alone go out as 0. The answer has its full 82 bytes even when
        // info reports an error.
        uint32_t controller = Get32(&body[14]);
        uint8_t profile[64];
        memset(profile, 0, sizeof(profile));
        uint16_t info = core_.Profile(controller, profile);
        QueueAnswer(c, FunctionAnswer(body, Get16(&body[2]), info, profile));
        return;
    }
    SimLog("router: connection %d: unknown function call refused (%s)", c->id,
           HexBytes(body.data(), body.size()).c_str());
    // An unknown function is still answered, with kIllegalCommand, so that the client does not
    // wait in vain.
    QueueAnswer(c, FunctionAnswer(body, Get16(&body[2]), info::kIllegalCommand, nullptr));
}

// Hands a function answer to the writer and uses up the one-shot settings of the commands mute and
// delay. Mute is tested first and leaves a delay in place: after "delay 500" and then "mute", the
// first call gets no answer and the second is answered after 500 ms. The call itself has been
// carried out in either case, so a muted register still leaves the application registered.
void RouterFront::QueueAnswer(const std::shared_ptr<Connection> &c, std::vector<uint8_t> body) {
    long delay = 0;
    {
        std::lock_guard<std::mutex> hold(mu_);
        if (answerNever_) {
            answerNever_ = false;
            SimLog("router: connection %d: function call %u left unanswered on request", c->id,
                   unsigned(Get16(&body[6])));
            return;
        }
        delay = answerDelayMs_;
        answerDelayMs_ = 0;
    }
    // mu_ has been let go by now, and only c->mu is needed to fill the outbox and signal.
    std::lock_guard<std::mutex> hold(c->mu);
    c->outbox.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delay), std::move(body)});
    c->cv.notify_all();
}

// Builds and sends one frame; answer selects which of the two short-form settings applies. False
// tells WriteLoop to end the connection. The caller must not hold c->mu, because mu_ is taken
// here.
bool RouterFront::WriteFrame(const std::shared_ptr<Connection> &c, const std::vector<uint8_t> &body, bool answer) {
    if (body.size() > 0xFFFF) {
        SimLog("router: connection %d: body of %u bytes does not fit a frame, dropped", c->id, unsigned(body.size()));
        // True although nothing was sent: the two-byte length cannot express more than 65535, but
        // losing this one body is no reason to end the connection.
        return true;
    }
    long cut = -1;
    bool shortFrame;
    {
        std::lock_guard<std::mutex> hold(mu_);
        // The short form has a one-byte length, so a body of 256 bytes goes out in the long form
        // even when short frames are switched on.
        shortFrame = (answer ? shortAnswers_ : shortFrames_) && body.size() <= 0xFF;
        cut = cutAfter_;
        // Cleared under the same lock that read it, so exactly one frame is cut even when several
        // connections are writing.
        cutAfter_ = -1;
    }
    std::vector<uint8_t> frame;
    frame.reserve(body.size() + 3);
    if (shortFrame) {
        frame.push_back(kFrameShort);
        frame.push_back(uint8_t(body.size()));
    } else {
        frame.push_back(kFrameLong);
        frame.push_back(uint8_t(body.size()));
        frame.push_back(uint8_t(body.size() >> 8));
    }
    frame.insert(frame.end(), body.begin(), body.end());
    if (cut >= 0) {
        // The cut counts the frame header too: with 5, a long frame loses all but its 3 header
        // bytes and 2 bytes of the body. With 0 nothing is sent, and a value beyond the frame
        // sends it whole; the connection ends in each case.
        size_t n = std::min(frame.size(), size_t(cut));
        SendAll(c->sock, frame.data(), n);
        SimLog("router: connection %d cut after %u of %u bytes of a frame, on request", c->id, unsigned(n),
               unsigned(frame.size()));
        return false;
    }
    return SendAll(c->sock, frame.data(), frame.size());
}

// The only sender on the connection. Each pass takes everything that is ready under c->mu, lets
// the lock go and then writes: due answers first, released confirmations next, then new messages
// fetched from the core.
void RouterFront::WriteLoop(std::shared_ptr<Connection> c) {
    std::unique_lock<std::mutex> lock(c->mu);
    while (!c->stop) {
        auto now = std::chrono::steady_clock::now();
        std::vector<std::vector<uint8_t>> due;
        // The longest sleep is 200 ms, so a stop set without a signal, as the close command does,
        // is soon noticed. An answer due in 50 ms shortens the sleep to 50 ms.
        auto wake = now + std::chrono::milliseconds(200);
        for (auto it = c->outbox.begin(); it != c->outbox.end();) {
            if (it->due <= now) {
                due.push_back(std::move(it->body));
                it = c->outbox.erase(it);
            } else {
                wake = std::min(wake, it->due);
                ++it;
            }
        }
        std::set<uint16_t> apps;
        // Swapping empties the set under the lock. A notice that arrives during the writes below
        // enters the fresh set and is handled in the next pass, so none is lost.
        apps.swap(c->pending);
        std::vector<std::vector<uint8_t>> released;
        released.swap(c->released);
        if (due.empty() && apps.empty() && released.empty()) {
            c->cv.wait_until(lock, wake);
            continue;
        }
        // Sending can block, and WriteFrame takes mu_. Keeping c->mu here would hold up the reader
        // and could deadlock with OnQueued, which takes mu_ first and then c->mu.
        lock.unlock();
        bool ok = true;
        for (auto &body : due)
            if (ok)
                ok = WriteFrame(c, body, true);
        for (auto &body : released)
            if (ok)
                ok = WriteFrame(c, body, false);
        for (uint16_t a : apps) {
            // The core is emptied for this application, since one entry in pending may stand for
            // many messages. After a failed write nothing more is fetched.
            while (ok) {
                CapiMessage m;
                if (core_.GetMessage(a, &m) != 0)
                    break;
                std::vector<uint8_t> body = m.bytes;
                // Offsets 12 to 15 must exist before they are cleared. The message's length word
                // stays as it was, which is how the client finds where the data begin.
                if (body.size() >= 16 && body[4] == kDataB3 && body[5] == kInd) {
                    // The data follow the message; the pointer field is 0.
                    memset(&body[12], 0, 4);
                    body.insert(body.end(), m.data.begin(), m.data.end());
                }
                if (body.size() >= 8 && body[4] == kDataB3 && body[5] == kConf) {
                    std::lock_guard<std::mutex> hold(mu_);
                    // Tested for each confirmation, so a change takes effect at once. Only
                    // confirmations are kept back; the loop goes on, and later messages of the
                    // same application overtake them.
                    if (holdConfs_) {
                        c->held.push_back(std::move(body));
                        continue;
                    }
                }
                ok = WriteFrame(c, body, false);
            }
        }
        lock.lock();
        if (!ok) {
            // The reader still uses the socket, so it is only shut down here. That wakes the
            // reader, which then does the whole teardown in CloseConnection.
            c->stop = true;
            ShutdownSocket(c->sock);
        }
    }
}

// Carries out one control command and returns a line that starts with OK or ERR. The verb is
// words[1]; a wrong count of words or a bad argument falls through to the list of commands at the
// end.
std::string RouterFront::Command(const std::vector<std::string> &words) {
    auto number = [](const std::string &s, long *value) {
        // Digits only, so no sign gets through, and at most nine of them: 999999999 fits a 32-bit
        // long, so stol cannot overflow.
        if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
            return false;
        *value = std::stol(s);
        return true;
    };
    std::string verb = words.size() > 1 ? words[1] : "";
    long value = 0;
    if (verb == "status" && words.size() == 2) {
        std::lock_guard<std::mutex> hold(mu_);
        std::string apps;
        size_t open = 0;
        for (auto &c : connections_) {
            // A finished connection can stay in the list until it is reaped, so it is not counted
            // as open.
            if (c->finished)
                continue;
            open++;
            for (uint16_t a : c->apps)
                apps += (apps.empty() ? "" : ",") + std::to_string(a);
        }
        size_t held = 0;
        for (auto &c : connections_)
            held += c->held.size();
        return "OK connections=" + std::to_string(open) + " applications=" + (apps.empty() ? "-" : apps) +
               " shortframes=" + (shortFrames_ ? "on" : "off") + " answers=" + (shortAnswers_ ? "short" : "long") +
               " holdconf=" + (holdConfs_ ? "on" : "off") + " held=" + std::to_string(held) +
               " port=" + std::to_string(tcpPort_) + " probe=" + std::to_string(probePort_);
    }
    if (verb == "shortframes" && words.size() == 3 && (words[2] == "on" || words[2] == "off")) {
        std::lock_guard<std::mutex> hold(mu_);
        shortFrames_ = words[2] == "on";
        return "OK shortframes " + words[2];
    }
    if (verb == "answers" && words.size() == 3 && (words[2] == "short" || words[2] == "long")) {
        std::lock_guard<std::mutex> hold(mu_);
        shortAnswers_ = words[2] == "short";
        return "OK answers " + words[2];
    }
    if (verb == "holdconf" && words.size() == 3 && (words[2] == "on" || words[2] == "off")) {
        std::lock_guard<std::mutex> hold(mu_);
        holdConfs_ = words[2] == "on";
        size_t n = 0;
        if (!holdConfs_) {
            // Everything held goes out now, oldest first.
            for (auto &c : connections_) {
                if (c->held.empty())
                    continue;
                n += c->held.size();
                // mu_ is already held and c->mu comes second, the same order as in OnQueued.
                std::lock_guard<std::mutex> holdc(c->mu);
                // The bodies move to released, which the writer sends ahead of newly fetched
                // messages, so older confirmations stay in front of newer ones.
                for (auto &body : c->held)
                    c->released.push_back(std::move(body));
                c->held.clear();
                c->cv.notify_all();
            }
        }
        return "OK holdconf " + words[2] + (holdConfs_ ? "" : ", " + std::to_string(n) + " released");
    }
    if (verb == "cut" && words.size() == 3 && number(words[2], &value)) {
        std::lock_guard<std::mutex> hold(mu_);
        // Applies to the next frame on any connection, answer or message. -1 stands for no cut,
        // which is why 0 is a usable value.
        cutAfter_ = value;
        return "OK the next frame is cut after " + std::to_string(value) + " bytes";
    }
    if (verb == "delay" && words.size() == 3 && number(words[2], &value)) {
        std::lock_guard<std::mutex> hold(mu_);
        answerDelayMs_ = value;
        // The later command wins: delay takes back a mute that has not been used yet.
        answerNever_ = false;
        return "OK the next function call is answered after " + std::to_string(value) + " ms";
    }
    if (verb == "mute" && words.size() == 2) {
        std::lock_guard<std::mutex> hold(mu_);
        answerNever_ = true;
        return "OK the next function call is not answered";
    }
    if (verb == "close" && words.size() == 2) {
        std::lock_guard<std::mutex> hold(mu_);
        size_t n = 0;
        for (auto &c : connections_) {
            if (c->finished)
                continue;
            c->stop = true;
            // Only wakes the threads; each reader then closes its own connection. The reply can
            // therefore come before the applications have been released.
            ShutdownSocket(c->sock);
            n++;
        }
        return "OK " + std::to_string(n) + " connections closed";
    }
    return "ERR router commands: status, answers short|long, shortframes on|off, holdconf on|off, cut BYTES, "
           "delay MS, mute, close";
}

}  // namespace linesim
