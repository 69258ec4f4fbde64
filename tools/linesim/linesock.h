// Small socket helpers of the line simulator's front ends: TCP and UDP on
// numeric IPv4 addresses only (no name is ever resolved), blocking calls with
// bounded waits so that every loop can look at its stop flag.
#ifndef LINESIM_LINESOCK_H
#define LINESIM_LINESOCK_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace linesim {

using SocketHandle = intptr_t;
constexpr SocketHandle kNoSocket = -1;

// Starts the socket layer (once per process; safe to call again).
bool NetStartup();

// "a.b.c.d" (or "localhost") to an address in host order.
bool ParseIPv4(const std::string &text, uint32_t *address);
std::string FormatIPv4(uint32_t address);
inline bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }
// "a.b.c.d:port"; the port must be 1..65535.
bool ParseEndpoint(const std::string &text, uint32_t *address, uint16_t *port);

// A listening TCP socket; port 0 picks a free one, reported in *boundPort.
SocketHandle TcpListen(uint32_t address, uint16_t port, uint16_t *boundPort, std::string *error);
// A UDP socket bound to the address and port (0: a free one).
SocketHandle UdpBind(uint32_t address, uint16_t port, uint16_t *boundPort, std::string *error);
// Connects within timeoutMs; kNoSocket on failure.
SocketHandle TcpConnect(uint32_t address, uint16_t port, int timeoutMs);
SocketHandle Accept(SocketHandle listener);

// 1: readable (or closed by the peer), 0: nothing within timeoutMs, -1: error.
int WaitReadable(SocketHandle s, int timeoutMs);
bool SendAll(SocketHandle s, const void *data, size_t length);
// Bytes read (>0), 0 when the peer closed, -1 on error.
long RecvSome(SocketHandle s, void *buffer, size_t length);
// Reads exactly length bytes; gives up after timeoutMs without progress, on
// close or error, or when *stop becomes true.
bool RecvExact(SocketHandle s, void *buffer, size_t length, int timeoutMs,
               const std::atomic<bool> *stop);
long RecvFrom(SocketHandle s, void *buffer, size_t length, uint32_t *address, uint16_t *port);
bool SendTo(SocketHandle s, const void *data, size_t length, uint32_t address, uint16_t port);

// Ends both directions: a reader blocked on it wakes up and sees the end.
// Only the socket's owner closes it.
void ShutdownSocket(SocketHandle s);
void CloseSocket(SocketHandle s);

}  // namespace linesim

#endif
