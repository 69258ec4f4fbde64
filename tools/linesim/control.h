// The control connection: a line-oriented TCP service on loopback. Each line
// sent is one command; its answer is one or more lines ending with a line
// holding a single "." (an answer line that begins with "." is sent with one
// more "." in front).
#ifndef LINESIM_CONTROL_H
#define LINESIM_CONTROL_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "linesock.h"

namespace linesim {

class ControlServer {
public:
    // The handler answers one command line (without its line end).
    explicit ControlServer(std::function<std::string(const std::string &)> handler);
    ~ControlServer();
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;

    bool Start(uint32_t address, uint16_t port, std::string *error);
    void Stop();
    uint16_t Port() const { return port_; }

    // The answer as it goes on the wire: its lines, dot-stuffed, and ".".
    static std::string Frame(const std::string &answer);

private:
    struct Connection;
    void AcceptLoop();
    void Serve(std::shared_ptr<Connection> c);
    void ReapFinished(bool all);

    std::function<std::string(const std::string &)> handler_;
    std::atomic<bool> stop_{false};
    SocketHandle listener_ = kNoSocket;
    uint16_t port_ = 0;
    std::thread acceptThread_;
    std::mutex mu_;
    std::vector<std::shared_ptr<Connection>> connections_;
};

}  // namespace linesim

#endif
