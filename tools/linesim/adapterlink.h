// The simulator's end of the adapter link: serves the adapter library
// CAPI2032.dll over TCP on loopback (protocol in adapterwire.h).
#ifndef LINESIM_ADAPTERLINK_H
#define LINESIM_ADAPTERLINK_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "linesimcore.h"
#include "linesock.h"

namespace linesim {

class AdapterLink {
public:
    explicit AdapterLink(Core &core);
    ~AdapterLink();
    AdapterLink(const AdapterLink &) = delete;
    AdapterLink &operator=(const AdapterLink &) = delete;

    bool Start(uint32_t address, uint16_t port, std::string *error);
    void Stop();
    uint16_t Port() const { return port_; }
    // An "adapter ..." line of the control connection (words[0] is "adapter").
    std::string Command(const std::vector<std::string> &words);

private:
    struct Connection;
    struct Session {
        int connections = 0;
        std::set<uint16_t> apps;
    };
    void AcceptLoop();
    void Serve(std::shared_ptr<Connection> c);
    bool Answer(const std::shared_ptr<Connection> &c, const std::vector<uint8_t> &frame);
    std::vector<uint8_t> Handle(const std::shared_ptr<Connection> &c, uint8_t op, const uint8_t *p, size_t n);
    bool Owns(uint64_t session, uint16_t applId);
    void ReapFinished(bool all);

    Core &core_;
    std::atomic<bool> stop_{false};
    SocketHandle listener_ = kNoSocket;
    uint16_t port_ = 0;
    std::thread acceptThread_;

    std::mutex mu_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::map<uint64_t, Session> sessions_;
    long answerDelayMs_ = 0;  // the next answer comes this late
};

}  // namespace linesim

#endif
