// Small helpers shared by the socket devices (TCP and UDP).
#pragma once

#include <winsock2.h>

#include "merrow/base/osys.h"
#include "merrow/base/strings.h"
#include "merrow/devices/tcpio.h"

namespace SOCKETHELPERS {

// A text for the log: "<NULL>" for a missing one.
inline const char *Text(const char *p) { return p ? p : "<NULL>"; }
inline const char *Text(const STRING &s) { return s.Buffer ? s.Buffer : "<NULL>"; }

inline long long NowMs() { return (long long)(OSYS::GetPerformanceSeconds() * 1000.0); }

inline SOCKET Sys(TCPSOCKET s) { return (SOCKET)s; }

// The dotted form of an IPv4 address in network byte order.
inline STRING Dotted(unsigned int address) {
    const unsigned char *b = (const unsigned char *)&address;
    STRING text;
    text.Printf("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

} // namespace SOCKETHELPERS
