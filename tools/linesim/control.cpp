// The control connection of the simulator process.
#include "control.h"

#include "connections.h"
#include "simlog.h"

namespace linesim {

namespace {
// Longest command line taken; a longer one is refused as a whole.
constexpr size_t kMaxLine = 4096;
}  // namespace

// One client of the control port, owned jointly by connections_ and the thread that serves it.
// Serve sets finished as its last act, so ReapFinished(false) joins only threads that are about to
// end.
struct ControlServer::Connection {
    SocketHandle sock = kNoSocket;
    std::atomic<bool> finished{false};
    std::thread thread;
};

ControlServer::ControlServer(std::function<std::string(const std::string &)> handler)
    : handler_(std::move(handler)) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(uint32_t address, uint16_t port, std::string *error) {
    listener_ = TcpListen(address, port, &port_, error);
    if (listener_ == kNoSocket)
        return false;
    acceptThread_ = std::thread(&ControlServer::AcceptLoop, this);
    return true;
}

// The accept thread is joined first, so no connection can be added after the shutdown pass below;
// the listener is closed only when no thread waits on it. Must not be called from the handler,
// because a serving thread would then join itself.
void ControlServer::Stop() {
    stop_ = true;
    if (acceptThread_.joinable())
        acceptThread_.join();
    {
        std::lock_guard<std::mutex> hold(mu_);
        for (auto &c : connections_)
            ShutdownSocket(c->sock);
    }
    ReapFinished(true);
    CloseSocket(listener_);
    listener_ = kNoSocket;
}

// Trailing line ends are dropped, but blank lines inside the answer stay. "a\n.b\n" becomes
// "a\n..b\n.\n", and an empty answer becomes "OK\n.\n".
std::string ControlServer::Frame(const std::string &answer) {
    std::string out;
    size_t start = 0;
    std::string text = answer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        text = "OK";
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '.')
            line = "." + line;
        out += line + "\n";
        start = end + 1;
    }
    return out + ".\n";
}

void ControlServer::AcceptLoop() {
    AcceptConnections(listener_, stop_, [this] { ReapFinished(false); }, [this](SocketHandle s) {
        auto c = std::make_shared<Connection>();
        c->sock = s;
        // Held until the thread is stored. Serve takes the same lock before it sets finished, so a
        // connection marked finished has its thread in place.
        std::lock_guard<std::mutex> hold(mu_);
        connections_.push_back(c);
        c->thread = std::thread(&ControlServer::Serve, this, c);
    });
}

void ControlServer::ReapFinished(bool all) { ReapConnections(mu_, connections_, all, &Connection::thread); }

// Runs on one thread per connection, so handler_ can be called from several threads at once.
void ControlServer::Serve(std::shared_ptr<Connection> c) {
    std::string line;
    bool overlong = false;
    char buffer[1024];
    while (!stop_) {
        int ready = WaitReadable(c->sock, 200);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        long n = RecvSome(c->sock, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        bool ok = true;
        for (long i = 0; i < n && ok; i++) {
            char ch = buffer[i];
            if (ch != '\n') {
                // Bytes past the limit are dropped, but reading goes on to the '\n', so the whole
                // line gets a single refusal. A '\r' counts towards the 4096.
                if (line.size() < kMaxLine)
                    line += ch;
                else
                    overlong = true;
                continue;
            }
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string answer;
            if (overlong) {
                SimLog("control: a line of more than %u bytes refused", unsigned(kMaxLine));
                answer = "ERR line longer than " + std::to_string(kMaxLine) + " bytes";
            } else {
                answer = handler_(line);
            }
            std::string framed = Frame(answer);
            ok = SendAll(c->sock, framed.data(), framed.size());
            line.clear();
            overlong = false;
        }
        if (!ok)
            break;
    }
    {
        // Under the lock, so that Stop cannot shut down a handle that was closed here and has
        // since been reused.
        std::lock_guard<std::mutex> hold(mu_);
        CloseSocket(c->sock);
        c->sock = kNoSocket;
    }
    c->finished = true;
}

}  // namespace linesim
