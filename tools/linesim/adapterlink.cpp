// The simulator's end of the adapter link.
#include "adapterlink.h"

#include <chrono>
#include <cstring>

#include "adapterwire.h"
#include "connections.h"
#include "simlog.h"

namespace linesim {

using namespace adapterwire;

// One accepted socket with the thread that serves it. The list in AdapterLink and that thread
// share it, so it lives until both let go. greeted and session belong to the serving thread alone;
// sock is closed and reset under mu_, because Command shuts it down under the same lock.
struct AdapterLink::Connection {
    int id = 0;
    SocketHandle sock = kNoSocket;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::thread thread;
    bool greeted = false;
    uint64_t session = 0;
};

AdapterLink::AdapterLink(Core &core) : core_(core) {}

AdapterLink::~AdapterLink() { Stop(); }

// The listener must exist before the accept thread starts, since AcceptLoop uses it at once. When
// listening fails no thread is started, and Stop then finds nothing to join.
bool AdapterLink::Start(uint32_t address, uint16_t port, std::string *error) {
    listener_ = TcpListen(address, port, &port_, error);
    if (listener_ == kNoSocket)
        return false;
    acceptThread_ = std::thread(&AdapterLink::AcceptLoop, this);
    return true;
}

// The order matters: once the accept thread is joined no new connection can join the list, so the
// ones stopped and reaped next are the last. The listener is closed after the thread that used it
// has ended.
void AdapterLink::Stop() {
    stop_ = true;
    if (acceptThread_.joinable())
        acceptThread_.join();
    StopConnections(mu_, connections_);
    ReapFinished(true);
    CloseSocket(listener_);
    listener_ = kNoSocket;
}

void AdapterLink::AcceptLoop() {
    int nextId = 1;
    AcceptConnections(listener_, stop_, [this] { ReapFinished(false); }, [&](SocketHandle s) {
        auto c = std::make_shared<Connection>();
        c->sock = s;
        c->id = nextId++;
        // The lock spans both the insertion and the thread's start, so nobody holding mu_ sees an
        // entry without its thread. Serve needs mu_ before it sets finished, so it cannot finish
        // before the thread member is assigned.
        std::lock_guard<std::mutex> hold(mu_);
        connections_.push_back(c);
        c->thread = std::thread(&AdapterLink::Serve, this, c);
    });
}

void AdapterLink::ReapFinished(bool all) { ReapConnections(mu_, connections_, all, &Connection::thread); }

// Ownership goes by session, not by link: an application registered over one link may be used over
// another with the same session number. The lookup uses find so that an unknown session is not
// created.
bool AdapterLink::Owns(uint64_t session, uint16_t applId) {
    std::lock_guard<std::mutex> hold(mu_);
    auto it = sessions_.find(session);
    return it != sessions_.end() && it->second.apps.count(applId) > 0;
}

void AdapterLink::Serve(std::shared_ptr<Connection> c) {
    std::string why = "closed by the library";
    while (!c->stop && !stop_) {
        // The wait is limited so that the stop flags are looked at again even when the library
        // sends nothing.
        int ready = WaitReadable(c->sock, 200);
        if (ready < 0) {
            why = "socket error";
            break;
        }
        if (ready == 0)
            continue;
        uint8_t lengthBytes[4];
        // A link that ends between frames keeps the initial reason, which is not logged as an
        // error.
        if (!RecvExact(c->sock, lengthBytes, 4, 5000, &c->stop))
            break;
        uint32_t length = uint32_t(lengthBytes[0]) | uint32_t(lengthBytes[1]) << 8 |
                          uint32_t(lengthBytes[2]) << 16 | uint32_t(lengthBytes[3]) << 24;
        // Checked before the buffer is allocated. A length of 0 would leave no operation byte for
        // frame[0].
        if (length == 0 || length > kMaxFrame) {
            why = "frame length " + std::to_string(length) + " refused";
            break;
        }
        std::vector<uint8_t> frame(length);
        if (!RecvExact(c->sock, frame.data(), length, 5000, &c->stop)) {
            why = "frame cut short";
            break;
        }
        std::vector<uint8_t> answer = Handle(c, frame[0], frame.data() + 1, length - 1);
        // Empty can only mean refusal, as the shortest answer frame already has 5 bytes: the
        // length and the operation.
        if (answer.empty()) {
            why = "request refused";
            break;
        }
        if (!Answer(c, answer)) {
            why = "answer not sent";
            break;
        }
    }
    if (c->stop || stop_)
        why = "closed";
    std::set<uint16_t> apps;
    {
        std::lock_guard<std::mutex> hold(mu_);
        // Only links that said hello were counted in their session. With three links the count
        // goes 3, 2, 1, 0, and just the last one takes the applications with it. They are swapped
        // out here and released below without mu_ held.
        if (c->greeted) {
            auto it = sessions_.find(c->session);
            if (it != sessions_.end() && --it->second.connections == 0) {
                apps.swap(it->second.apps);
                sessions_.erase(it);
            }
        }
        CloseSocket(c->sock);
        c->sock = kNoSocket;
    }
    if (why != "closed by the library" && why != "closed")
        SimLog("adapter: link %d %s", c->id, why.c_str());
    // The library's process is gone (or its link was cut): its applications too.
    for (uint16_t a : apps) {
        uint16_t info = core_.Release(a);
        SimLog("adapter: link closed: application %u released (info 0x%04X)", unsigned(a), unsigned(info));
    }
    c->finished = true;
}

// Takes the pending delay and clears it under the lock, so exactly one answer is late, whichever
// link sends next. The request has already been carried out by then. A stop cuts the wait short,
// but sending is still tried.
bool AdapterLink::Answer(const std::shared_ptr<Connection> &c, const std::vector<uint8_t> &frame) {
    long delay;
    {
        std::lock_guard<std::mutex> hold(mu_);
        delay = answerDelayMs_;
        answerDelayMs_ = 0;
    }
    if (delay > 0) {
        SimLog("adapter: link %d answers %ld ms late, on request", c->id, delay);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        while (!c->stop && !stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return SendAll(c->sock, frame.data(), frame.size());
}

// Turns one request into its answer frame; an empty result makes Serve close the link. A case
// breaks to the log line at the end when fields are missing (Ok) or bytes are left over (AtEnd).
std::vector<uint8_t> AdapterLink::Handle(const std::shared_ptr<Connection> &c, uint8_t op, const uint8_t *p,
                                         size_t n) {
    Reader in(p, n);
    Writer out(uint8_t(op | kAnswer));
    // The first frame must be a hello. A later hello has no case in the switch and is refused as
    // malformed.
    if (!c->greeted) {
        uint32_t version = in.U32();
        uint64_t session = in.U64();
        if (op != kHello || !in.Ok() || !in.AtEnd() || version != kVersion) {
            SimLog("adapter: link %d: no valid hello (operation %u, version %u), closed", c->id, unsigned(op),
                   unsigned(version));
            return {};
        }
        std::lock_guard<std::mutex> hold(mu_);
        c->greeted = true;
        c->session = session;
        sessions_[session].connections++;
        return out.U16(0).Frame();
    }
    switch (op) {
    case kInstalled:
        if (!in.AtEnd())
            break;
        return out.U16(core_.Installed()).Frame();
    case kRegister: {
        uint32_t size = in.U32(), connections = in.U32(), blocks = in.U32(), blockLength = in.U32();
        if (!in.Ok() || !in.AtEnd())
            break;
        uint16_t applId = 0;
        uint16_t info = core_.Register(size, connections, blocks, blockLength, &applId);
        // Recording the number in the session is what lets Owns accept it later and Serve release
        // it when the last link closes.
        if (info == 0) {
            std::lock_guard<std::mutex> hold(mu_);
            sessions_[c->session].apps.insert(applId);
        } else {
            applId = 0;
        }
        return out.U16(info).U16(applId).Frame();
    }
    case kRelease: {
        uint16_t applId = in.U16();
        if (!in.Ok() || !in.AtEnd())
            break;
        bool owned;
        {
            std::lock_guard<std::mutex> hold(mu_);
            // Erasing first decides who releases: if two links of a session release the same
            // number, only one gets past this to the core.
            owned = sessions_[c->session].apps.erase(applId) > 0;
        }
        return out.U16(owned ? core_.Release(applId) : info::kIllegalApplication).Frame();
    }
    case kPut: {
        uint16_t applId = in.U16();
        CapiMessage m;
        m.bytes = in.Bytes();
        m.data = in.Bytes();
        if (!in.Ok() || !in.AtEnd())
            break;
        if (!Owns(c->session, applId))
            return out.U16(info::kIllegalApplication).Frame();
        return out.U16(core_.PutMessage(applId, m)).Frame();
    }
    case kGet: {
        uint16_t applId = in.U16();
        if (!in.Ok() || !in.AtEnd())
            break;
        if (!Owns(c->session, applId))
            return out.U16(info::kIllegalApplication).U32(0).Frame();
        std::vector<CapiMessage> batch;
        size_t bytes = 0;
        uint16_t info = 0;
        // The limits are tested before each fetch, so the last message may overshoot. With 22-byte
        // messages and 2048 data bytes each counts 2078: seven make 14546, the eighth 16624 and
        // ends the batch. kMaxFrame leaves room for this.
        while (batch.size() < kBatchMessages && bytes < kBatchBytes) {
            CapiMessage m;
            info = core_.GetMessage(applId, &m);
            if (info != 0)
                break;
            bytes += 8 + m.bytes.size() + m.data.size();
            batch.push_back(std::move(m));
        }
        out.U16(info).U32(uint32_t(batch.size()));
        for (const CapiMessage &m : batch)
            out.Bytes(m.bytes).Bytes(m.data);
        return out.Frame();
    }
    case kWait: {
        uint16_t applId = in.U16();
        if (!in.Ok() || !in.AtEnd())
            break;
        // Waits without limit, in short steps: a released application, a
        // library that went away and the end of the simulator end the wait.
        for (;;) {
            // Tested anew in each round, so a release over another link of the session ends this
            // wait.
            if (!Owns(c->session, applId))
                return out.U16(info::kIllegalApplication).Frame();
            if (core_.WaitForSignal(applId, 200))
                return out.U16(0).Frame();
            // The library sends nothing on this link while it awaits the answer, so a readable
            // socket here means that it closed or failed.
            if (c->stop || stop_ || WaitReadable(c->sock, 0) != 0)
                return {};
        }
    }
    case kManufacturer: {
        uint32_t controller = in.U32();
        if (!in.Ok() || !in.AtEnd())
            break;
        std::string text = core_.Manufacturer(controller);
        // CAPI_GET_MANUFACTURER copies at most 63 characters and adds the terminator.
        if (text.size() > 63)
            text.resize(63);
        return out.Text(text).Frame();
    }
    case kVersionOp: {
        uint32_t controller = in.U32();
        if (!in.Ok() || !in.AtEnd())
            break;
        uint32_t v[4] = {0, 0, 0, 0};
        core_.Version(controller, v);
        return out.U32(v[0]).U32(v[1]).U32(v[2]).U32(v[3]).Frame();
    }
    case kSerial: {
        uint32_t controller = in.U32();
        if (!in.Ok() || !in.AtEnd())
            break;
        std::string text = core_.SerialNumber(controller);
        if (text.size() > 7)
            text.resize(7);
        return out.Text(text).Frame();
    }
    case kProfile: {
        uint32_t controller = in.U32();
        if (!in.Ok() || !in.AtEnd())
            break;
        uint8_t profile[64];
        memset(profile, 0, sizeof(profile));
        uint16_t info = core_.Profile(controller, profile);
        return out.U16(info).Raw(profile, sizeof(profile)).Frame();
    }
    default:
        break;
    }
    SimLog("adapter: link %d: malformed request (operation %u, %u bytes), closed", c->id, unsigned(op), unsigned(n));
    return {};
}

std::string AdapterLink::Command(const std::vector<std::string> &words) {
    std::string verb = words.size() > 1 ? words[1] : "";
    if (verb == "status" && words.size() == 2) {
        std::lock_guard<std::mutex> hold(mu_);
        size_t open = 0;
        for (auto &c : connections_)
            if (!c->finished)
                open++;
        std::string apps;
        for (auto &s : sessions_)
            for (uint16_t a : s.second.apps)
                apps += (apps.empty() ? "" : ",") + std::to_string(a);
        return "OK links=" + std::to_string(open) + " sessions=" + std::to_string(sessions_.size()) +
               " applications=" + (apps.empty() ? "-" : apps) + " port=" + std::to_string(port_);
    }
    // Nine digits at most, so the largest value, 999999999, fits a 32-bit long and stol cannot
    // overflow. A delay of 0 cancels one still pending.
    if (verb == "delay" && words.size() == 3 && !words[2].empty() && words[2].size() <= 9 &&
        words[2].find_first_not_of("0123456789") == std::string::npos) {
        std::lock_guard<std::mutex> hold(mu_);
        answerDelayMs_ = std::stol(words[2]);
        return "OK the next answer comes after " + words[2] + " ms";
    }
    if (verb == "close" && words.size() == 2) {
        std::lock_guard<std::mutex> hold(mu_);
        size_t n = 0;
        for (auto &c : connections_) {
            if (c->finished)
                continue;
            // The flag is set before the shutdown, so that a Serve woken by it finds stop set and
            // takes this for an ordinary close. Serve itself closes the socket and cleans up the
            // session.
            c->stop = true;
            ShutdownSocket(c->sock);
            n++;
        }
        return "OK " + std::to_string(n) + " links closed";
    }
    return "ERR adapter commands: status, delay MS, close";
}

}  // namespace linesim
