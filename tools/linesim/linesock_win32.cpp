// Socket helpers over Windows Sockets 2.
#include "linesock.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace linesim {

namespace {
// The arguments are in host byte order: port 5000 (0x1388) is stored as the bytes 13 88.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// Winsock reports errors through WSAGetLastError and not errno, so the text carries the bare
// number.
std::string ErrorText(int code) {
    char text[64];
    snprintf(text, sizeof(text), "socket error %d", code);
    return text;
}

// Shared by TcpListen and UdpBind; only a stream socket is put into listening state. Failure at
// any step closes the socket and returns kNoSocket, with the reason in error if the caller passed
// one.
SocketHandle Bound(int type, uint32_t address, uint16_t port, uint16_t *boundPort, std::string *error) {
    SOCKET s = socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        if (error)
            *error = ErrorText(WSAGetLastError());
        return kNoSocket;
    }
    // No other program may take over the port while it is ours.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive), sizeof(exclusive));
    // Keeps child processes from inheriting the socket, which would hold the port open after this
    // process has closed it.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    sockaddr_in sa = MakeAddress(address, port);
    if (bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 ||
        (type == SOCK_STREAM && listen(s, 16) != 0)) {
        // The error code is fetched before closesocket, which can replace it.
        if (error)
            *error = ErrorText(WSAGetLastError());
        closesocket(s);
        return kNoSocket;
    }
    // bind replaces port 0 with a free port; getsockname is how the caller learns which one.
    int len = sizeof(sa);
    getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len);
    if (boundPort)
        *boundPort = ntohs(sa.sin_port);
    return SocketHandle(s);
}
}  // namespace

// Must succeed before any other function here is used, since Winsock calls fail until WSAStartup
// has run. Concurrent callers wait for the first one, and later calls return its stored result, so
// a failed start is not tried again.
bool NetStartup() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ok;
}

SocketHandle TcpListen(uint32_t address, uint16_t port, uint16_t *boundPort, std::string *error) {
    return Bound(SOCK_STREAM, address, port, boundPort, error);
}

SocketHandle UdpBind(uint32_t address, uint16_t port, uint16_t *boundPort, std::string *error) {
    return Bound(SOCK_DGRAM, address, port, boundPort, error);
}

// Returns a connected socket in blocking mode, or kNoSocket when the attempt fails or timeoutMs
// runs out.
SocketHandle TcpConnect(uint32_t address, uint16_t port, int timeoutMs) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return kNoSocket;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    sockaddr_in sa = MakeAddress(address, port);
    int rc = connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    // A non-blocking connect normally ends with WSAEWOULDBLOCK, which means under way; any other
    // error is final.
    if (rc != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        // Windows reports a failed connect in the exception set, not the write set. Without it a
        // refused connection would sit out the whole timeout.
        FD_SET(s, &failed);
        // 2500 ms becomes 2 s and 500000 microseconds.
        timeval tv = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        rc = -1;
        if (select(0, nullptr, &writable, &failed, &tv) > 0 && FD_ISSET(s, &writable)) {
            int err = 0;
            int len = sizeof(err);
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err), &len);
            rc = err == 0 ? 0 : -1;
        }
    }
    if (rc != 0) {
        closesocket(s);
        return kNoSocket;
    }
    // The later sends and receives expect a blocking socket; SendAll treats WSAEWOULDBLOCK like
    // any other failure.
    nonblocking = 0;
    ioctlsocket(s, FIONBIO, &nonblocking);
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof(one));
    return SocketHandle(s);
}

// Inheritance and TCP_NODELAY are set on each accepted socket, so small frames leave at once
// instead of waiting to be merged with later ones.
SocketHandle Accept(SocketHandle listener) {
    SOCKET s = accept(SOCKET(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return kNoSocket;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof(one));
    return SocketHandle(s);
}

// A negative timeout waits without limit, by passing select no timeval. The result is 1 for
// readable, which includes a close by the peer, 0 for a timeout and -1 for an error.
int WaitReadable(SocketHandle s, int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(SOCKET(s), &readable);
    timeval tv = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int rc = select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &tv);
    if (rc == SOCKET_ERROR)
        return -1;
    return rc > 0 ? 1 : 0;
}

bool SendAll(SocketHandle s, const void *data, size_t length) {
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        // send takes an int, so a size_t is passed in pieces of at most 65536 bytes: 150000 bytes
        // go as 65536, 65536 and 18928 if each piece is accepted whole.
        int chunk = length > 0x10000 ? 0x10000 : int(length);
        int n = send(SOCKET(s), p, chunk, 0);
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

// One call delivers at most 65536 bytes even into a larger buffer, so callers must go by the
// returned count; 0 means that the peer has closed.
long RecvSome(SocketHandle s, void *buffer, size_t length) {
    int chunk = length > 0x10000 ? 0x10000 : int(length);
    int n = recv(SOCKET(s), static_cast<char *>(buffer), chunk, 0);
    return n == SOCKET_ERROR ? -1 : long(n);
}

// The address and port are written, in host byte order, only when a datagram was received. One
// larger than the buffer counts as an error in Winsock and gives -1.
long RecvFrom(SocketHandle s, void *buffer, size_t length, uint32_t *address, uint16_t *port) {
    sockaddr_in sa;
    int len = sizeof(sa);
    int chunk = length > 0x10000 ? 0x10000 : int(length);
    int n = recvfrom(SOCKET(s), static_cast<char *>(buffer), chunk, 0, reinterpret_cast<sockaddr *>(&sa), &len);
    if (n == SOCKET_ERROR)
        return -1;
    *address = ntohl(sa.sin_addr.s_addr);
    *port = ntohs(sa.sin_port);
    return long(n);
}

// A datagram goes out whole or not at all, so anything but the full length is a failure.
bool SendTo(SocketHandle s, const void *data, size_t length, uint32_t address, uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    return sendto(SOCKET(s), static_cast<const char *>(data), int(length), 0, reinterpret_cast<sockaddr *>(&sa),
                  sizeof(sa)) == int(length);
}

// The handle stays valid after this; only CloseSocket gives it back.
void ShutdownSocket(SocketHandle s) {
    if (s == kNoSocket)
        return;
    shutdown(SOCKET(s), SD_BOTH);
}

void CloseSocket(SocketHandle s) {
    if (s != kNoSocket)
        closesocket(SOCKET(s));
}

}  // namespace linesim
