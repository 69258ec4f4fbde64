// The router front end: the CAPI-over-TCP service of the router (frames of
// type 0x80 and short frames of type 0x40, the register/release/profile
// function calls, DATA_B3 with its data behind the message) and the answer to
// the UDP discovery probe. It speaks as real routers do, so that CAPI clients
// written elsewhere (libcapi20's fritzbox module) work against it: function
// answers in type-0x40 frames, CAPI messages in type-0x80 frames.
#ifndef LINESIM_ROUTER_H
#define LINESIM_ROUTER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

class RouterFront {
public:
    explicit RouterFront(Core &core);
    ~RouterFront();
    RouterFront(const RouterFront &) = delete;
    RouterFront &operator=(const RouterFront &) = delete;

    // Listens on address:tcpPort and, when probePort is given (>= 0), answers
    // the discovery probe on address:probePort. Port 0 picks a free one.
    bool Start(uint32_t address, uint16_t tcpPort, int probePort, std::string *error);
    void Stop();
    uint16_t TcpPort() const { return tcpPort_; }
    uint16_t ProbePort() const { return probePort_; }

    // The core's queue listener: a message waits for applId.
    void OnQueued(uint16_t applId);
    // A "router ..." line of the control connection (words[0] is "router").
    std::string Command(const std::vector<std::string> &words);

private:
    struct Connection;
    void AcceptLoop();
    void ProbeLoop();
    void ReadLoop(std::shared_ptr<Connection> c);
    void WriteLoop(std::shared_ptr<Connection> c);
    void HandleBody(const std::shared_ptr<Connection> &c, const std::vector<uint8_t> &body);
    void HandleFunctionCall(const std::shared_ptr<Connection> &c, const std::vector<uint8_t> &body);
    void QueueAnswer(const std::shared_ptr<Connection> &c, std::vector<uint8_t> body);
    // answer: a function answer (else a CAPI message); it picks the frame type.
    bool WriteFrame(const std::shared_ptr<Connection> &c, const std::vector<uint8_t> &body, bool answer);
    void CloseConnection(const std::shared_ptr<Connection> &c);
    void ReapFinished(bool all);

    Core &core_;
    std::atomic<bool> stop_{false};
    SocketHandle listener_ = kNoSocket;
    SocketHandle probe_ = kNoSocket;
    uint16_t tcpPort_ = 0;
    uint16_t probePort_ = 0;
    std::thread acceptThread_;
    std::thread probeThread_;

    // Connections, the owner of each application id, and the faults to inject.
    std::mutex mu_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::map<uint16_t, std::shared_ptr<Connection>> owners_;
    int nextConnectionId_ = 1;
    bool shortAnswers_ = true;  // function answers in type-0x40 frames, as real routers send them
    bool shortFrames_ = false;  // CAPI messages of up to 255 bytes in type-0x40 frames too
    bool holdConfs_ = false;    // DATA_B3_CONF held back until switched off
    long cutAfter_ = -1;      // cut the next frame sent after this many bytes
    long answerDelayMs_ = 0;  // the next function answer comes this late
    bool answerNever_ = false; // the next function call is never answered
};

}  // namespace linesim

#endif
