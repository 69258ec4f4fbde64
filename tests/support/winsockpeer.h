// Plain Windows Sockets for the tests' own peers: none of the devices' code.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string.h>

// A host name that does not resolve: its first label is longer than 63
// characters, so the resolver refuses it on this machine and no query is
// sent to any name server.
#define UNRESOLVABLE_HOST "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.invalid"

// Windows Sockets are up for the whole test program.
struct WINSOCKUP {
    WINSOCKUP() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WINSOCKUP() { WSACleanup(); }
};
inline WINSOCKUP gWinsock;

// A numeric IPv4 address and port.
inline sockaddr_in Address(const char *ip, int port) {
    sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons((u_short)port);
    sa.sin_addr.s_addr = inet_addr(ip);
    return sa;
}

// 127.0.0.1 at port.
inline sockaddr_in Loopback(int port) { return Address("127.0.0.1", port); }

// The local port of a bound socket; -1 when it has none.
inline int LocalPort(SOCKET s) {
    sockaddr_in sa;
    int size = sizeof(sa);
    if (getsockname(s, (sockaddr *)&sa, &size) != 0)
        return -1;
    return ntohs(sa.sin_port);
}
