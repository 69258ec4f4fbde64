// Socket helpers over the POSIX socket interface (the native build).
#include "linesock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linesim {

namespace {
// Address and port come in host byte order and are stored in network order: 0x7F000001 with port
// 80 gives the bytes 7F 00 00 01 and 00 50.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// Any failure gives kNoSocket with no descriptor left open; error and boundPort may each be null.
SocketHandle Bound(int type, uint32_t address, uint16_t port, uint16_t *boundPort, std::string *error) {
    // Close-on-exec is set in the same call, so no fork and exec in another thread can slip in
    // between and inherit the socket.
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) {
        if (error)
            *error = strerror(errno);
        return kNoSocket;
    }
    // Lets a listener bind its port again while old connections still linger in TIME_WAIT.
    int one = 1;
    if (type == SOCK_STREAM)
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sa = MakeAddress(address, port);
    if (bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 ||
        (type == SOCK_STREAM && listen(s, 16) != 0)) {
        // errno must be read before close, which may overwrite it.
        if (error)
            *error = strerror(errno);
        close(s);
        return kNoSocket;
    }
    // With port 0 the system picks a free port, so the real number is read back from the socket.
    socklen_t len = sizeof(sa);
    getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len);
    if (boundPort)
        *boundPort = ntohs(sa.sin_port);
    return s;
}
}  // namespace

bool NetStartup() {
    // A peer that goes away must not end the process with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

SocketHandle TcpListen(uint32_t address, uint16_t port, uint16_t *boundPort, std::string *error) {
    return Bound(SOCK_STREAM, address, port, boundPort, error);
}

SocketHandle UdpBind(uint32_t address, uint16_t port, uint16_t *boundPort, std::string *error) {
    return Bound(SOCK_DGRAM, address, port, boundPort, error);
}

// Connecting in non-blocking mode lets poll set the time limit; a blocking connect would wait as
// long as the system likes.
SocketHandle TcpConnect(uint32_t address, uint16_t port, int timeoutMs) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return kNoSocket;
    int flags = fcntl(s, F_GETFL, 0);
    fcntl(s, F_SETFL, flags | O_NONBLOCK);
    sockaddr_in sa = MakeAddress(address, port);
    int rc = connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p = {s, POLLOUT, 0};
        if (poll(&p, 1, timeoutMs) == 1) {
            int err = 0;
            socklen_t len = sizeof(err);
            // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
            // After a timeout rc is still -1 and the socket is closed below.
            getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err == 0 ? 0 : -1;
        }
    }
    if (rc != 0) {
        close(s);
        return kNoSocket;
    }
    // Back to the saved blocking mode: SendAll would take a full send buffer on a non-blocking
    // socket for a failure.
    fcntl(s, F_SETFL, flags);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return s;
}

SocketHandle Accept(SocketHandle listener) {
    int s = accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0)
        return kNoSocket;
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return s;
}

// Gives 1 for readable, 0 for a timeout or an interrupting signal, -1 for an error. A close by the
// peer also counts as readable; the next receive then reports it.
int WaitReadable(SocketHandle s, int timeoutMs) {
    pollfd p = {int(s), POLLIN, 0};
    int rc = poll(&p, 1, timeoutMs);
    if (rc < 0)
        return errno == EINTR ? 0 : -1;
    return rc > 0 ? 1 : 0;
}

bool SendAll(SocketHandle s, const void *data, size_t length) {
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        // send may take only part of the data, so the loop goes on from the first unsent byte.
        ssize_t n = send(int(s), p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

// Returns as soon as some bytes are there, often fewer than length; 0 means that the peer has
// closed its side.
long RecvSome(SocketHandle s, void *buffer, size_t length) {
    for (;;) {
        ssize_t n = recv(int(s), buffer, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return long(n);
    }
}

long RecvFrom(SocketHandle s, void *buffer, size_t length, uint32_t *address, uint16_t *port) {
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    ssize_t n = recvfrom(int(s), buffer, length, 0, reinterpret_cast<sockaddr *>(&sa), &len);
    if (n >= 0) {
        *address = ntohl(sa.sin_addr.s_addr);
        *port = ntohs(sa.sin_port);
    }
    return long(n);
}

bool SendTo(SocketHandle s, const void *data, size_t length, uint32_t address, uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    return sendto(int(s), data, length, 0, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == ssize_t(length);
}

// Wakes threads waiting on the socket but keeps the descriptor, so its number cannot be reused
// under them. CloseSocket must still follow.
void ShutdownSocket(SocketHandle s) {
    if (s == kNoSocket)
        return;
    shutdown(int(s), SHUT_RDWR);
}

void CloseSocket(SocketHandle s) {
    if (s != kNoSocket)
        close(int(s));
}

}  // namespace linesim
