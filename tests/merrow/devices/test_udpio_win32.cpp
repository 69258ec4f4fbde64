// The UDP device for real on the loopback address, against a plain Windows
// Sockets peer written here: datagrams both ways, the default destination
// port, the rest of a datagram kept for the next read, time-outs, refused
// datagrams (oversized, empty) that never stop the device, broadcast settings
// (set, never sent), failed lookups and binds, the status keys with their
// error texts, a dropped device and the reader thread. Only 127.0.0.1 is
// ever sent to; ports are chosen by the system.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/devices/udpio.h"
#include "testclock.h"
#include "winsockpeer.h"

namespace {

// The plain peer: a datagram socket on 127.0.0.1 at a port the system chose.
struct PEER {
    SOCKET S;
    int Port;
    PEER() {
        // Winsock must already be started when this runs: FreeUdpPort and the BindFailure test
        // open a socket before they construct any device.
        S = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        // Port 0 asks the system for a free port, so the number is known only after bind, when
        // LocalPort reads it back from the socket.
        sockaddr_in sa = Loopback(0);
        EXPECT_EQ(0, bind(S, (sockaddr *)&sa, sizeof(sa)));
        Port = LocalPort(S);
    }
    ~PEER() { closesocket(S); }
    // Comparing with the full size also covers the empty datagram: sendto then returns 0, which
    // equals bytes.size(), while a failure returns -1.
    bool SendTo(int port, const std::string &bytes) {
        sockaddr_in to = Loopback(port);
        return sendto(S, bytes.data(), (int)bytes.size(), 0, (sockaddr *)&to, sizeof(to)) == (int)bytes.size();
    }
    // One datagram within ms; *fromport gets the sender's port.
    bool Receive(std::string *bytes, int *fromport, int ms = 2000) {
        fd_set rs;
        FD_ZERO(&rs);
        FD_SET(S, &rs);
        // The milliseconds are split into whole seconds and microseconds: 2000 gives {2, 0} and
        // 250 gives {0, 250000}.
        timeval tv = {ms / 1000, (ms % 1000) * 1000};
        // Winsock ignores the first argument of select. A time-out returns 0 and an error -1, so
        // testing for 1 turns both into false and keeps recvfrom from blocking.
        if (select(0, &rs, NULL, NULL, &tv) != 1)
            return false;
        // This is larger than any UDP datagram over IPv4, so recvfrom cannot fail because the
        // buffer is too short.
        std::vector<char> buf(70000);
        sockaddr_in from;
        int size = sizeof(from);
        int n = recvfrom(S, buf.data(), (int)buf.size(), 0, (sockaddr *)&from, &size);
        // A result of 0 is a valid empty datagram, so only negative values count as failure.
        if (n < 0)
            return false;
        bytes->assign(buf.data(), (size_t)n);
        if (fromport)
            *fromport = ntohs(from.sin_port);
        // The sender check comes last, so on a foreign sender the outputs are already filled
        // although the result is false.
        return from.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }
};

// A datagram port that nothing is bound to now.
int FreeUdpPort() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in sa = Loopback(0);
    bind(s, (sockaddr *)&sa, sizeof(sa));
    int port = LocalPort(s);
    // Closing gives the port up so that the caller's device can bind it; the number is not
    // reserved from here on.
    closesocket(s);
    return port;
}

std::string LoopbackName() {
    sockaddr_in sa = Loopback(0);
    char name[NI_MAXHOST];
    if (getnameinfo((sockaddr *)&sa, sizeof(sa), name, sizeof(name), NULL, 0, NI_NAMEREQD) != 0 || !name[0])
        return "<unknown>";
    return name;
}

// A std::string must not be built from a null pointer, so a STRING without a buffer becomes an
// empty text. A key that gives no value therefore compares equal to "".
std::string Info(BASEIO &dev, const char *key) {
    STRING out;
    dev.GetInfo(&out, key);
    return out.Buffer ? std::string(out.Buffer, (size_t)out.StrLen) : std::string();
}

std::string Dest(const char *format, int port) {
    char buf[128];
    snprintf(buf, sizeof(buf), format, port);
    return buf;
}

// One DevRead of at most max bytes.
std::string DevReadText(UDPIO &dev, int max, int timeout, int *rc) {
    std::vector<unsigned char> buf((size_t)max + 1);
    // The length goes in as the room available and comes out as the number of bytes read. An empty
    // result is ambiguous by itself: rc is TRUE after a time-out and FALSE after a refused
    // datagram or on a dropped device.
    int len = max;
    *rc = dev.DevRead(buf.data(), &len, timeout);
    return std::string((const char *)buf.data(), len > 0 ? (size_t)len : 0);
}

int BoundPort(UDPIO &dev) { return LocalPort((SOCKET)dev.Socket); }

// Asks the socket itself, so that the tests can hold the device's Broadcast field against what the
// system has really set. A failed query gives -1, which matches neither expected value.
int BroadcastOption(UDPIO &dev) {
    BOOL on = FALSE;
    int size = sizeof(on);
    if (getsockopt((SOCKET)dev.Socket, SOL_SOCKET, SO_BROADCAST, (char *)&on, &size) != 0)
        return -1;
    return on ? 1 : 0;
}

std::string DestinationText(UDPIO &dev) {
    // The address is kept in network byte order, so its bytes in memory are already the dotted
    // groups from left to right: 7F 00 00 01 prints as 127.0.0.1. The port is printed as a plain
    // number without swapping.
    const unsigned char *b = (const unsigned char *)&dev.DestinationAddress;
    char buf[64];
    snprintf(buf, sizeof(buf), "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], dev.DestinationPort);
    return buf;
}

// A device bound to 127.0.0.1 at a port the system chose.
struct BOUND {
    UDPIO Dev;
    int Port;
    // The device id is a port followed by the local address in brackets, and AcceptCall does the
    // bind. EXPECT is used because the ASSERT macros return from the function, which a constructor
    // does not allow.
    explicit BOUND(const char *calltype = "DATA", const char *parm = "0") : Dev("0[127.0.0.1]", calltype, parm) {
        EXPECT_TRUE(Dev.AcceptCall()) << Info(Dev, "LASTERRORSTRING");
        Port = BoundPort(Dev);
        EXPECT_GT(Port, 0);
    }
};

} // namespace

TEST(UdpIo, DatagramsBothWaysWithAPlainPeer) {
    BOUND bound;
    UDPIO &dev = bound.Dev;
    PEER peer;
    EXPECT_TRUE(dev.IsUpAndRunning());
    EXPECT_EQ("1", Info(dev, "ONLINE"));

    ASSERT_TRUE(peer.SendTo(bound.Port, "ping"));
    int rc = 0;
    EXPECT_EQ("ping", DevReadText(dev, 100, 2000, &rc));
    EXPECT_EQ(TRUE, rc);
    EXPECT_EQ("127.0.0.1", Info(dev, "PEERID"));
    EXPECT_EQ("0", Info(dev, "LASTERROR"));

    // Through the device interface as well.
    ASSERT_TRUE(peer.SendTo(bound.Port, "second"));
    char buf[32];
    int len = sizeof(buf);
    EXPECT_TRUE(dev.Read(buf, &len, 300, NULL));
    EXPECT_EQ("second", std::string(buf, (size_t)len));

    EXPECT_TRUE(dev.MakeCall(Dest("127.0.0.1:%d", peer.Port).c_str()));
    EXPECT_EQ("0", Info(dev, "LASTERROR"));
    // MakeCall sets CALLERID from a reverse lookup of the destination, whereas PEERID above came
    // from the sender of a received datagram.
    EXPECT_EQ(LoopbackName(), Info(dev, "CALLERID"));
    // A length of -1 means the text up to its terminator; the peer must get exactly four bytes.
    EXPECT_TRUE(dev.Write("pong", -1));
    std::string got;
    int from = 0;
    ASSERT_TRUE(peer.Receive(&got, &from));
    EXPECT_EQ("pong", got);
    // Replies leave through the same socket that was bound, so the peer sees the device's own port
    // as the sender.
    EXPECT_EQ(bound.Port, from);
}

TEST(UdpIo, DestinationsAndTheDefaultPort) {
    // The port has to be known before the device exists, because the number in the device id is
    // what a destination without a port falls back to.
    int own = FreeUdpPort();
    UDPIO dev(Dest("%d[127.0.0.1]", own).c_str(), "DATA", "0");
    ASSERT_TRUE(dev.AcceptCall());
    ASSERT_EQ(own, BoundPort(dev));
    struct {
        const char *destination;
        std::string expected;
    } cases[] = {
        {"127.0.0.1:4000", "127.0.0.1:4000"},
        {"127.0.0.1", Dest("127.0.0.1:%d", own)},   // no port: the own port
        {"localhost", Dest("127.0.0.1:%d", own)},
        {"127.000.000.001:4001", "127.0.0.1:4001"},
        {"127.0.0.1:70000", "127.0.0.1:0"},           // out of range: none
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.destination);
        // MakeCall returns TRUE even for port 70000: the address is taken and the port becomes 0.
        EXPECT_TRUE(dev.MakeCall(c.destination));
        EXPECT_EQ(c.expected, DestinationText(dev));
        EXPECT_EQ(0, dev.Broadcast);
    }
    // The own port as destination: the device hears itself.
    ASSERT_TRUE(dev.MakeCall("127.0.0.1"));
    EXPECT_TRUE(dev.Write("self", 4));
    int rc = 0;
    EXPECT_EQ("self", DevReadText(dev, 100, 2000, &rc));
    EXPECT_EQ("127.0.0.1", Info(dev, "PEERID"));
}

TEST(UdpIo, RestOfADatagramWaitsForTheNextRead) {
    BOUND bound;
    PEER peer;
    std::string datagram;
    for (int i = 0; i < 100; i++)
        datagram.push_back((char)('A' + i % 26));
    ASSERT_TRUE(peer.SendTo(bound.Port, datagram));
    int rc = 0;
    // The datagram has 100 bytes: 64 are returned here and 100 - 64 = 36 stay in Pending, which
    // DevGetNumAvail reports as well.
    EXPECT_EQ(datagram.substr(0, 64), DevReadText(bound.Dev, 64, 2000, &rc));
    EXPECT_EQ(36, bound.Dev.DevGetNumAvail());
    EXPECT_EQ(36, bound.Dev.Pending.StrLen);
    // A new datagram does not come before the rest.
    ASSERT_TRUE(peer.SendTo(bound.Port, "next"));
    // Gives the second datagram time to reach the socket, so that the next read really has to
    // choose between it and the rest.
    Sleep(100);
    // There is room for 100 bytes but only the 36 left over come back: the rest is not joined with
    // the datagram behind it.
    EXPECT_EQ(datagram.substr(64), DevReadText(bound.Dev, 100, 2000, &rc));
    EXPECT_EQ(TRUE, rc);
    EXPECT_EQ(0, bound.Dev.Pending.StrLen);
    EXPECT_EQ("next", DevReadText(bound.Dev, 100, 2000, &rc));
}

TEST(UdpIo, ReadTimeOut) {
    BOUND bound;
    int rc = 0;
    CLOCK::time_point t0 = CLOCK::now();
    EXPECT_EQ("", DevReadText(bound.Dev, 100, 250, &rc));
    EXPECT_EQ(TRUE, rc);   // a plain time-out is no failure
    // The lower bound lies under the requested 250 ms to allow for coarse timers, the upper one is
    // wide enough for a busy machine.
    EXPECT_GE(MsSince(t0), 200);
    EXPECT_LT(MsSince(t0), 5000);
    EXPECT_EQ("0", Info(bound.Dev, "LASTERROR"));

    char buf[16];
    int len = sizeof(buf);
    // Read treats a time-out differently from DevRead: it returns FALSE and sets the length to 0.
    EXPECT_FALSE(bound.Dev.Read(buf, &len, 250, NULL));
    EXPECT_EQ(0, len);
}

TEST(UdpIo, RefusedDatagramsNeverStopTheDevice) {
    struct {
        size_t size;
        bool delivered;
    } cases[] = {
        {3000, false},   // over 2048 bytes
        {2049, false},
        {0, false},      // empty
        {2048, true},
        {1, true},
    };
    BOUND bound;
    PEER peer;
    for (auto &c : cases) {
        SCOPED_TRACE(c.size);
        std::string datagram(c.size, 'd');
        // The pattern replaces the fill and contains zero bytes, at i = 0 and i = 256 for example,
        // so a delivery that stopped at a terminator would be noticed. Neighbouring bytes differ,
        // which shows up shifted data.
        for (size_t i = 0; i < c.size; i++)
            datagram[i] = (char)(i * 13);
        // Cleared so that the LASTERROR checked below belongs to this case and not to the one
        // before.
        bound.Dev.UdpLastError = 0;
        ASSERT_TRUE(peer.SendTo(bound.Port, datagram));
        int rc = -1;
        // The room of 4096 bytes is more than the largest datagram here, so a refusal comes from
        // the device's own limit of 2048 and not from the caller's buffer.
        std::string got = DevReadText(bound.Dev, 4096, 2000, &rc);
        if (c.delivered) {
            EXPECT_EQ(TRUE, rc);
            // Compared inside EXPECT_TRUE so that a failure prints the size rather than up to 2048
            // binary bytes.
            EXPECT_TRUE(got == datagram) << got.size();
            EXPECT_EQ("0", Info(bound.Dev, "LASTERROR"));
        } else {
            // A refusal is reported like a lost connection, with FALSE and code 4099, yet ONLINE
            // stays 1. Callers must not take this FALSE as the end of the device.
            EXPECT_EQ(FALSE, rc);
            EXPECT_EQ("", got);
            EXPECT_EQ("4099", Info(bound.Dev, "LASTERROR"));
            EXPECT_EQ("Remote disconnected.", Info(bound.Dev, "LASTERRORSTRING"));
            EXPECT_EQ("500", Info(bound.Dev, "LASTERRORCLASS"));
        }
        // The device goes on: the next datagram comes through.
        EXPECT_EQ("1", Info(bound.Dev, "ONLINE"));
        ASSERT_TRUE(peer.SendTo(bound.Port, "after"));
        EXPECT_EQ("after", DevReadText(bound.Dev, 100, 2000, &rc));
    }
}

// Shared between the device's reader thread, which appends through OnData, and the test thread,
// which polls Text. Blocks may be touched only while Lock is held; Text returns a joined copy, so
// the comparison runs without the lock.
struct RECEIVED {
    std::mutex Lock;
    std::vector<std::string> Blocks;
    std::string Text() {
        std::lock_guard<std::mutex> hold(Lock);
        std::string all;
        for (const std::string &b : Blocks)
            all += b;
        return all;
    }
};

// The userdata is the RECEIVED given to SetDataCallback. The bytes are copied at once, so nothing
// here depends on the device's buffer after the return.
void OnData(void *userdata, const unsigned char *bytes, int length) {
    RECEIVED *r = (RECEIVED *)userdata;
    std::lock_guard<std::mutex> hold(r->Lock);
    r->Blocks.push_back(std::string((const char *)bytes, (size_t)length));
}

TEST(UdpIo, ReaderThreadSkipsRefusedDatagrams) {
    UDPIO *dev = new UDPIO("0[127.0.0.1]", "DATA", "0");
    ASSERT_TRUE(dev->AcceptCall());
    int port = BoundPort(*dev);
    RECEIVED received;
    dev->SetDataCallback(&OnData, &received);
    PEER peer;
    ASSERT_TRUE(peer.SendTo(port, "one,"));
    // The oversized and the empty datagram stand between two good ones: a reader that stopped at
    // either would never deliver "two".
    ASSERT_TRUE(peer.SendTo(port, std::string(5000, 'x')));
    ASSERT_TRUE(peer.SendTo(port, ""));
    ASSERT_TRUE(peer.SendTo(port, "two"));
    CLOCK::time_point t0 = CLOCK::now();
    // Delivery happens on another thread, so the test polls until the whole text is there and
    // gives up after 3 seconds.
    while (received.Text() != "one,two" && MsSince(t0) < 3000)
        Sleep(10);
    EXPECT_EQ("one,two", received.Text());
    EXPECT_EQ("1", Info(*dev, "ONLINE"));
    t0 = CLOCK::now();
    // The device must go while received still exists, since its callback holds a pointer to it.
    // The time limit catches a destructor that hangs waiting for the reader thread.
    delete dev;
    EXPECT_LT(MsSince(t0), 2000);
}

TEST(UdpIo, BroadcastSettings) {
    // Nothing is sent here: the destinations are only set.
    struct {
        const char *calltype;
        const char *destination;
        int broadcast;
        const char *expected;
    } cases[] = {
        {"{broadcast}", "127.0.0.1:6000", 1, "255.255.255.255:6000"},
        {"DATA {Broadcast}", "127.0.0.1", 1, "255.255.255.255:5031"},
        {"DATA", "*", 1, "255.255.255.255:5031"},
        {"DATA", "*:6001", 1, "255.255.255.255:6001"},
        {"DATA", "*host:6002", 1, "255.255.255.255:6002"},
        {"DATA", "127.0.0.1:6003", 0, "127.0.0.1:6003"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.calltype) + " " + c.destination);
        // AcceptCall is not called, so 5031 serves only as the default port for destinations that
        // name none.
        UDPIO dev("5031", c.calltype, "0");
        // The option is still off here even for the {broadcast} call type; it is MakeCall, or
        // AcceptCall as shown at the end, that switches it on.
        EXPECT_EQ(0, BroadcastOption(dev));
        EXPECT_TRUE(dev.MakeCall(c.destination));
        EXPECT_EQ(c.broadcast, dev.Broadcast);
        EXPECT_EQ(c.broadcast, BroadcastOption(dev));
        EXPECT_EQ(c.expected, DestinationText(dev));
    }
    // Once on, broadcasting stays on.
    UDPIO dev("5031", "DATA", "0");
    EXPECT_TRUE(dev.MakeCall("*"));
    EXPECT_TRUE(dev.MakeCall("127.0.0.1:7000"));
    EXPECT_EQ(1, dev.Broadcast);
    EXPECT_EQ("255.255.255.255:7000", DestinationText(dev));
    // Binding with the broadcast call type switches it on as well.
    UDPIO bound("0[127.0.0.1]", "{broadcast}", "0");
    EXPECT_TRUE(bound.AcceptCall());
    EXPECT_EQ(1, bound.Broadcast);
    EXPECT_EQ(1, BroadcastOption(bound));
}

TEST(UdpIo, HostThatDoesNotResolveKeepsTheDestination) {
    UDPIO dev("0", "DATA", "0");
    EXPECT_TRUE(dev.MakeCall("127.0.0.1:7000"));
    EXPECT_TRUE(dev.MakeCall(UNRESOLVABLE_HOST ":9"));   // TRUE while the socket exists
    EXPECT_EQ("4098", Info(dev, "LASTERROR"));
    EXPECT_EQ("500", Info(dev, "LASTERRORCLASS"));
    // The detail text comes from the system and varies, so it is taken from the device, and only
    // the way LASTERRORSTRING wraps it is fixed.
    std::string detail = dev.LastErrorString.Buffer;
    EXPECT_NE("", detail);
    EXPECT_EQ("Host not found.  (" + detail + ".)", Info(dev, "LASTERRORSTRING"));
    // The failed lookup must leave both the address and the port alone; port 9 is not taken over
    // either.
    EXPECT_EQ("127.0.0.1:7000", DestinationText(dev));
    EXPECT_EQ(0, dev.LastError);   // the device's code lives in UdpLastError
}

TEST(UdpIo, BindFailure) {
    // Keeps its port bound for the whole test, so the device's bind to the same address and port
    // has to fail.
    PEER taken;
    UDPIO dev(Dest("%d[127.0.0.1]", taken.Port).c_str(), "DATA", "0");
    EXPECT_FALSE(dev.AcceptCall());
    EXPECT_EQ("4102", Info(dev, "LASTERROR"));
    std::string detail = dev.LastErrorString.Buffer;
    EXPECT_NE("", detail);
    EXPECT_EQ("Bind failed.  (" + detail + ".)", Info(dev, "LASTERRORSTRING"));
    // A failed bind does not close the socket, so the device still counts as online.
    EXPECT_EQ("1", Info(dev, "ONLINE"));
}

TEST(UdpIo, ErrorTexts) {
    struct {
        int code;
        const char *text;
        const char *cls;
    } cases[] = {
        {4096, "No response.", "400"},
        {4097, "No UDP socket or service.", "500"},
        {4098, "Host not found.  (detail.)", "500"},
        {4099, "Remote disconnected.", "500"},
        {4100, "Recv failed", "500"},
        {4101, "Error Ioctl failed.  (detail.)", "500"},
        {4102, "Bind failed.  (detail.)", "500"},
        {0, "No Error", "200"},
        {4103, "4103", "599"},
        {4104, "4104", "599"},
    };
    UDPIO dev("0", "DATA", "0");
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        dev.UdpLastError = c.code;
        // The detail is set for every code, but only 4098, 4101 and 4102 may show it. Codes
        // outside the known range give their own number as text and class 599.
        dev.LastErrorString = STRING("detail");
        EXPECT_EQ(c.text, Info(dev, "LASTERRORSTRING"));
        EXPECT_EQ(c.cls, Info(dev, "LASTERRORCLASS"));
        EXPECT_EQ(std::to_string(c.code), Info(dev, "LASTERROR"));
    }
}

TEST(UdpIo, StatusKeys) {
    UDPIO dev("0", "DATA", "0");
    char computer[256];
    DWORD size = sizeof(computer);
    ASSERT_TRUE(GetComputerNameA(computer, &size));
    // The keys in this test are written in lower, mixed and upper case, and each must be answered.
    EXPECT_EQ("UDP", Info(dev, "devicename"));
    EXPECT_EQ("1000000", Info(dev, "BANDWIDTH"));
    EXPECT_EQ(computer, Info(dev, "OwnId"));
    EXPECT_EQ("<unknown>", Info(dev, "CALLERID"));
    EXPECT_EQ("<unknown>", Info(dev, "PEERID"));
    EXPECT_EQ("1", Info(dev, "ONLINE"));
    EXPECT_EQ("0", Info(dev, "LASTERROR"));
    EXPECT_EQ("No Error", Info(dev, "LASTERRORSTRING"));

    // The recorder must exist before the query, since it is there to catch the assertion that an
    // unknown key raises.
    AssertRecorder rec;
    EXPECT_EQ("", Info(dev, "SOCKET"));   // a TCP key
    // ASSERT rather than EXPECT, because the next line reads the first report and needs it to
    // exist.
    ASSERT_EQ(1u, rec.CountOf("FALSE"));
    EXPECT_EQ("*SOCKET*", rec.Reports()[0].Info);
}

TEST(UdpIo, WriteWithoutDestinationIsRefusedAndTheDeviceStays) {
    UDPIO dev("0", "DATA", "0");
    EXPECT_FALSE(dev.Write("x", 1));
    EXPECT_EQ("1", Info(dev, "ONLINE"));
    // With an empty id there is no port to fall back to, so MakeCall succeeds but leaves the
    // destination without a port, and Write must refuse it.
    UDPIO own("", "DATA", "0");
    EXPECT_TRUE(own.MakeCall("127.0.0.1"));   // no port and no own id: no port
    EXPECT_FALSE(own.Write("x", 1));
    EXPECT_EQ("1", Info(own, "ONLINE"));
}

TEST(UdpIo, DroppedDeviceRefusesEverything) {
    BOUND bound;
    PEER peer;
    ASSERT_TRUE(peer.SendTo(bound.Port, "0123456789"));
    int rc = 0;
    // Reads 5 of the 10 bytes so that 5 are pending when the call is dropped.
    EXPECT_EQ("01234", DevReadText(bound.Dev, 5, 2000, &rc));
    EXPECT_TRUE(bound.Dev.DropCall());
    EXPECT_EQ("0", Info(bound.Dev, "ONLINE"));
    EXPECT_EQ(0, bound.Dev.Pending.StrLen);   // the rest went with the socket
    EXPECT_EQ(0, bound.Dev.DevGetNumAvail());
    // Without a socket the read fails with 4097 instead of returning TRUE as a time-out would.
    EXPECT_EQ("", DevReadText(bound.Dev, 5, 200, &rc));
    EXPECT_EQ(FALSE, rc);
    EXPECT_EQ("4097", Info(bound.Dev, "LASTERROR"));
    // No assertion: a device may have dropped itself after a send error.
    EXPECT_FALSE(bound.Dev.MakeCall("127.0.0.1:9"));
    EXPECT_FALSE(bound.Dev.AcceptCall());
    EXPECT_FALSE(bound.Dev.Write("x", 1));
    // Dropping a second time is allowed and still returns TRUE.
    EXPECT_TRUE(bound.Dev.DropCall());
}
