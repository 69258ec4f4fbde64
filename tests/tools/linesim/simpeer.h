// Test helpers for the simulator's front ends: the real linesim process,
// started with free ports, and plain sockets to talk to it. Nothing here
// shares code with the front ends themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simpeer {

using Bytes = std::vector<uint8_t>;

// "80 14 00 ..." to bytes (spaces ignored).
Bytes Hex(const std::string &text);
std::string ToHex(const Bytes &bytes);

// A TCP connection (or UDP socket) on loopback.
class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    bool Connect(const std::string &address, uint16_t port);
    bool Send(const Bytes &bytes);
    bool Send(const std::string &text);
    // Exactly n bytes within timeoutMs; false on timeout, close or error.
    bool Recv(size_t n, Bytes *out, int timeoutMs = 5000);
    // True when the peer closed (or reset) the connection within timeoutMs;
    // bytes that still arrive meanwhile are read and dropped.
    bool WaitClosed(int timeoutMs);
    // True when nothing arrives within timeoutMs.
    bool Quiet(int timeoutMs);
    void Close();

    // UDP.
    bool OpenUdp();
    bool SendTo(const Bytes &bytes, const std::string &address, uint16_t port);
    bool RecvFrom(Bytes *out, int timeoutMs);

private:
    intptr_t s_ = -1;
};

// One received router frame.
struct Frame {
    uint8_t type = 0;
    Bytes body;
};
// Reads one frame: type 0x40 with a one-byte length, else a two-byte length.
bool ReadFrame(Socket &s, Frame *frame, int timeoutMs = 5000);

// The real simulator process.
class Simulator {
public:
    Simulator() = default;
    ~Simulator();
    // Starts linesim with free ports (and the extra arguments) and waits for
    // its port file.
    bool Start(const std::vector<std::string> &extra = {});
    // "quit" on the control connection; waits for the process to end.
    bool Quit(int *exitCode);
    // Sends an interrupt (Ctrl+C) to the process; native build only.
    bool Interrupt();
    bool WaitExit(int timeoutMs, int *exitCode);
    void Kill();

    uint16_t control = 0, adapter = 0, router = 0, probe = 0;
    std::string log;  // file of the process's standard error

    // One control command; returns its answer lines joined with "\n".
    std::string Command(const std::string &line);

private:
    Socket control_;
    bool controlOpen_ = false;
    bool exited_ = false;
    int exitCode_ = -1;
#ifdef _WIN32
    void *process_ = nullptr;
#else
    int pid_ = -1;
#endif
};

std::string ReadFile(const std::string &path);
// A name unique within this test run, in the working folder.
std::string UniqueName(const std::string &stem);
void SleepMs(int ms);

}  // namespace simpeer
