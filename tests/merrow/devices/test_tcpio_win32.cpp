// The TCP device for real on the loopback address: dialling and accepting
// between two devices of the process and against a plain Windows Sockets peer
// written here, reads with time-outs and line reads, a peer that closes, the
// shared listening sockets, failed connects and lookups, the status keys with
// their error texts, the reader thread, and the byte log with its credentials
// hidden. Only 127.0.0.1 is ever used; ports are chosen by the system.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/devices/tcpio.h"
#include "logcapture.h"
#include "testclock.h"
#include "winsockpeer.h"

namespace {

// ---- the plain peer: Windows Sockets only, none of the device's code ---------------

// A listening socket on 127.0.0.1 at a port the system chose.
SOCKET PlainListener(int *port, int backlog = 8) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa = Loopback(0);
    if (s == INVALID_SOCKET || bind(s, (sockaddr *)&sa, sizeof(sa)) != 0 || listen(s, backlog) != 0) {
        ADD_FAILURE() << "no listening socket: " << WSAGetLastError();
        return INVALID_SOCKET;
    }
    *port = LocalPort(s);
    return s;
}

SOCKET PlainAccept(SOCKET listener, int ms = 5000) {
    fd_set rs;
    FD_ZERO(&rs);
    FD_SET(listener, &rs);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    if (select(0, &rs, NULL, NULL, &tv) != 1)
        return INVALID_SOCKET;
    return accept(listener, NULL, NULL);
}

SOCKET PlainConnect(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa = Loopback(port);
    if (connect(s, (sockaddr *)&sa, sizeof(sa)) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

bool PlainSend(SOCKET s, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        int n = send(s, bytes.data() + done, (int)(bytes.size() - done), 0);
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

// Receives until count bytes are in, the peer closed or ms passed.
std::string PlainRecv(SOCKET s, size_t count, int ms = 3000) {
    std::string got;
    CLOCK::time_point t0 = CLOCK::now();
    std::vector<char> buf(65536);
    while (got.size() < count && MsSince(t0) < ms) {
        fd_set rs;
        FD_ZERO(&rs);
        FD_SET(s, &rs);
        timeval tv = {0, 50 * 1000};
        if (select(0, &rs, NULL, NULL, &tv) != 1)
            continue;
        size_t want = count - got.size() < buf.size() ? count - got.size() : buf.size();
        int n = recv(s, buf.data(), (int)want, 0);
        if (n <= 0)
            break;
        got.append(buf.data(), (size_t)n);
    }
    return got;
}

// TRUE when the peer has closed: recv gives 0 (or an error) within ms.
bool PlainSeesClose(SOCKET s, int ms = 3000) {
    CLOCK::time_point t0 = CLOCK::now();
    char c;
    while (MsSince(t0) < ms) {
        fd_set rs;
        FD_ZERO(&rs);
        FD_SET(s, &rs);
        timeval tv = {0, 50 * 1000};
        if (select(0, &rs, NULL, NULL, &tv) != 1)
            continue;
        return recv(s, &c, 1, 0) <= 0;
    }
    return false;
}

// A port that nothing listens on now.
int ClosedPort() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa = Loopback(0);
    bind(s, (sockaddr *)&sa, sizeof(sa));
    int port = LocalPort(s);
    closesocket(s);
    return port;
}

// TRUE when a new socket can bind 127.0.0.1:port (tried for up to ms, since
// a closed connection may hold the port for a moment).
bool CanBind(int port, int ms = 0) {
    CLOCK::time_point t0 = CLOCK::now();
    for (;;) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in sa = Loopback(port);
        bool ok = bind(s, (sockaddr *)&sa, sizeof(sa)) == 0;
        closesocket(s);
        if (ok || MsSince(t0) >= ms)
            return ok;
        Sleep(50);
    }
}

// The system's text for a code, as the device should give it.
std::string SystemText(int code) {
    wchar_t buf[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, (DWORD)code, 0, buf,
                             512, NULL);
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n'))
        n--;
    char out[1024];
    int len = WideCharToMultiByte(1252, 0, buf, (int)n, out, sizeof(out), NULL, NULL);
    return std::string(out, len > 0 ? (size_t)len : 0);
}

// The reverse name of 127.0.0.1, "<unknown>" when it has none.
std::string LoopbackName() {
    sockaddr_in sa = Loopback(0);
    char name[NI_MAXHOST];
    if (getnameinfo((sockaddr *)&sa, sizeof(sa), name, sizeof(name), NULL, 0, NI_NAMEREQD) != 0 || !name[0])
        return "<unknown>";
    return name;
}

// ---- helpers around the device ------------------------------------------------------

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

std::string ReadBytes(BASEIO &dev, int max, int timeout, BOOL *ok = NULL, const char *readuntil = NULL) {
    std::vector<char> buf((size_t)max + 1);
    int len = max;
    BOOL rc = dev.Read(buf.data(), &len, timeout, readuntil);
    if (ok)
        *ok = rc;
    return std::string(buf.data(), len > 0 ? (size_t)len : 0);
}

// Reads until count bytes are in or ms passed.
std::string ReadAll(BASEIO &dev, size_t count, int ms = 5000) {
    std::string got;
    CLOCK::time_point t0 = CLOCK::now();
    std::vector<char> buf(65536);
    while (got.size() < count && MsSince(t0) < ms) {
        int len = (int)(count - got.size() < buf.size() ? count - got.size() : buf.size());
        if (dev.Read(buf.data(), &len, 200, NULL))
            got.append(buf.data(), (size_t)len);
        else if (!dev.DevIsConnected())
            break;
    }
    return got;
}

// The listening port of a waiting AcceptCall, -1 when none appears within ms.
int WaitAcceptPort(TCPIPIO &dev, int ms = 5000) {
    CLOCK::time_point t0 = CLOCK::now();
    while (MsSince(t0) < ms) {
        int port = atoi(Info(dev, "ACCEPTPORT").c_str());
        if (port > 0)
            return port;
        Sleep(10);
    }
    return -1;
}

const TCPIPIO::INSOCKET *TableEntry(int port) {
    for (const TCPIPIO::INSOCKET &e : TCPIPIO::InSockets)
        if (e.InUse > 0 && e.Port == port)
            return &e;
    return NULL;
}

// Runs an AcceptCall of the device on a thread of its own.
class ACCEPTER {
public:
    explicit ACCEPTER(TCPIPIO &dev)
        : Result(-1), Done(false), Thread([this, &dev] {
              Result = dev.AcceptCall();
              Done = true;
          }) {}
    ~ACCEPTER() { Join(); }
    int Join() {
        if (Thread.joinable())
            Thread.join();
        return Result;
    }
    // TRUE when the AcceptCall returned within ms.
    bool WaitDone(int ms) {
        CLOCK::time_point t0 = CLOCK::now();
        while (!Done && MsSince(t0) < ms)
            Sleep(10);
        return Done;
    }
    std::atomic<int> Result;
    std::atomic<bool> Done;

private:
    std::thread Thread;
};

// A device dialled to a plain peer.
struct DIALLED {
    SOCKET Listener = INVALID_SOCKET;
    SOCKET Peer = INVALID_SOCKET;
    int Port = 0;
    TCPIPIO Dev;
    DIALLED() : Dev("0", "DATA", "0") {
        Listener = PlainListener(&Port);
        Dev.LookupPeerName = 0;
        if (!Dev.MakeCall(Dest("127.0.0.1:%d", Port).c_str()))
            ADD_FAILURE() << "MakeCall failed: " << Info(Dev, "LASTERRORSTRING");
        Peer = PlainAccept(Listener);
        EXPECT_NE(INVALID_SOCKET, Peer);
    }
    ~DIALLED() {
        if (Peer != INVALID_SOCKET)
            closesocket(Peer);
        closesocket(Listener);
    }
    void ClosePeer() {
        closesocket(Peer);
        Peer = INVALID_SOCKET;
    }
};

// The bytes of the byte log's dumps of one direction ("SEND" or "RCV"),
// decoded back from their hex columns.
std::string DumpedBytes(const std::string &log, const std::string &what) {
    std::string bytes;
    std::istringstream in(log);
    std::string line;
    bool inside = false;
    const std::string header = "TCPIPIO::" + what + " : ";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t body = line.find("] ");   // after the time stamp
        std::string rest = body == std::string::npos ? line : line.substr(body + 2);
        if (rest.compare(0, 9, "TCPIPIO::") == 0 && rest.find(" : ") != std::string::npos) {
            inside = rest == header;
            continue;
        }
        if (!inside)
            continue;
        if (rest.compare(0, 4, "    ") != 0) {
            inside = false;
            continue;
        }
        size_t open = rest.find('[');
        std::istringstream hex(rest.substr(4, open == std::string::npos ? std::string::npos : open - 4));
        std::string token;
        while (hex >> token)
            bytes.push_back((char)strtol(token.c_str(), NULL, 16));
    }
    return bytes;
}

} // namespace

// ---- dialling a plain peer --------------------------------------------------------------

TEST(TcpIo, DialsEveryDestinationFormAndExchangesBytes) {
    const char *forms[] = {"127.0.0.1:%d", "127.000.000.001:%d", "127.0.0.1 %d", " :*#127.0.0.1:%d", "127.0.0.1::%d"};
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        int port = 0;
        SOCKET listener = PlainListener(&port);
        TCPIPIO dev("0", "DATA", "0");
        dev.LookupPeerName = 0;
        ASSERT_TRUE(dev.MakeCall(Dest(form, port).c_str())) << Info(dev, "LASTERRORSTRING");
        SOCKET peer = PlainAccept(listener);
        ASSERT_NE(INVALID_SOCKET, peer);

        EXPECT_EQ("1", Info(dev, "ONLINE"));
        EXPECT_EQ("<unknown> (127.0.0.1)", Info(dev, "CALLERID"));
        EXPECT_EQ("<unknown> (127.0.0.1)", Info(dev, "PEERIP"));
        EXPECT_EQ("0", Info(dev, "LASTERROR"));
        EXPECT_EQ("No Error", Info(dev, "LASTERRORSTRING"));
        EXPECT_EQ("200", Info(dev, "LASTERRORCLASS"));
        EXPECT_EQ(std::to_string((long long)dev.Socket), Info(dev, "SOCKET"));
        EXPECT_EQ(-1, (long long)dev.AcceptSocket);
        EXPECT_LE(atoi(Info(dev, "IDLE_TIME").c_str()), 5);

        EXPECT_TRUE(dev.Write("hello\r\n", -1));
        EXPECT_EQ("hello\r\n", PlainRecv(peer, 7));
        ASSERT_TRUE(PlainSend(peer, "line one\r\nline two\n"));
        char line[64];
        EXPECT_TRUE(TCP::ReadLine(&dev, line, sizeof(line), 2000));
        EXPECT_STREQ("line one", line);
        EXPECT_TRUE(TCP::ReadLine(&dev, line, sizeof(line), 2000));
        EXPECT_STREQ("line two", line);

        EXPECT_TRUE(dev.DropCall());
        EXPECT_TRUE(PlainSeesClose(peer));
        EXPECT_EQ("0", Info(dev, "ONLINE"));
        EXPECT_EQ("<unknown>", Info(dev, "CALLERID"));
        EXPECT_EQ("-1", Info(dev, "SOCKET"));
        closesocket(peer);
        closesocket(listener);
    }
}

TEST(TcpIo, PeerNameCarriesTheReverseNameWhenLookedUp) {
    int port = 0;
    SOCKET listener = PlainListener(&port);
    TCPIPIO dev("0", "DATA", "0");
    EXPECT_EQ(1, dev.LookupPeerName);
    ASSERT_TRUE(dev.MakeCall(Dest("127.0.0.1:%d", port).c_str()));
    EXPECT_EQ(LoopbackName() + " (127.0.0.1)", Info(dev, "CALLERID"));
    SOCKET peer = PlainAccept(listener);
    closesocket(peer);
    closesocket(listener);
}

TEST(TcpIo, ResolvesDestinations) {
    struct {
        const char *destination;
        int noiptoname;
        bool resolves;
        int port;
        const char *name;
    } cases[] = {
        {"127.0.0.1", 1, true, 23, "<unknown>"},               // no port: 23
        {"127.000.000.001:80", 1, true, 80, "<unknown>"},      // leading zeros are decimal
        {" :*#127.0.0.1 8080", 1, true, 8080, "<unknown>"},    // leading " :*#" skipped, blank before the port
        {"localhost:81", 1, true, 81, "localhost"},            // a name stays as given
        {"127.0.0.1:\t82 ", 1, true, 82, "<unknown>"},
        {UNRESOLVABLE_HOST ":80", 1, false, 80, UNRESOLVABLE_HOST},
        {UNRESOLVABLE_HOST, 0, false, 23, UNRESOLVABLE_HOST},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.destination);
        char name[256] = "?";
        char error[256] = "?";
        int port = -5;
        unsigned int address = 77;
        struct hostent *entry =
            TCPIPIO::Resolv(c.destination, name, sizeof(name), &port, &address, error, sizeof(error), c.noiptoname);
        EXPECT_EQ(c.resolves, entry != NULL);
        EXPECT_EQ(c.port, port);
        EXPECT_STREQ(c.name, name);
        if (c.resolves) {
            ASSERT_TRUE(entry != NULL);
            EXPECT_EQ(htonl(INADDR_LOOPBACK), address);
            EXPECT_STREQ("", error);
            EXPECT_EQ(AF_INET, entry->h_addrtype);
            EXPECT_EQ(4, entry->h_length);
            EXPECT_STREQ(c.name, entry->h_name);
            EXPECT_TRUE(entry->h_aliases[0] == NULL);
            ASSERT_TRUE(entry->h_addr_list[0] != NULL);
            unsigned int first;
            memcpy(&first, entry->h_addr_list[0], 4);
            EXPECT_EQ(htonl(INADDR_LOOPBACK), first);
            int n = 0;
            while (entry->h_addr_list[n])
                n++;
            EXPECT_LE(n, 31);
            TCPIPIO::FreeHostEntry(entry);
        } else {
            EXPECT_EQ(0u, address);
            EXPECT_STRNE("", error);
        }
    }
    // Every output may be left out.
    struct hostent *entry = TCPIPIO::Resolv("127.0.0.1:1", NULL, 0, NULL, NULL, NULL, 0, 1);
    EXPECT_TRUE(entry != NULL);
    TCPIPIO::FreeHostEntry(entry);
    EXPECT_TRUE(TCPIPIO::Resolv(UNRESOLVABLE_HOST, NULL, 0, NULL, NULL, NULL, 0, 1) == NULL);
}

// ---- two devices of the process -------------------------------------------------------

TEST(TcpIo, TwoDevicesDialAndAcceptEachOther) {
    TCPIPIO server("0[127.0.0.1]", "DATA", "0");
    TCPIPIO client("0", "DATA", "0");
    EXPECT_EQ("-1", Info(server, "ACCEPTPORT"));
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ACCEPTER accepter(server);
        int port = WaitAcceptPort(server);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(client.MakeCall(Dest("127.0.0.1:%d", port).c_str())) << Info(client, "LASTERRORSTRING");
        ASSERT_EQ(TRUE, accepter.Join());
        EXPECT_EQ("1", Info(server, "ONLINE"));
        EXPECT_EQ("127.0.0.1", Info(server, "CALLERID"));   // no name lookup for accepted calls by default
        EXPECT_EQ("-1", Info(server, "ACCEPTPORT"));
        EXPECT_NE(-1, (long long)server.AcceptSocket);

        // Both ways, text and every byte value.
        EXPECT_TRUE(client.Write("ping\n", -1));
        char line[32];
        EXPECT_TRUE(TCP::ReadLine(&server, line, sizeof(line), 2000));
        EXPECT_STREQ("ping", line);
        std::string all;
        for (int i = 0; i < 256; i++)
            all.push_back((char)i);
        EXPECT_TRUE(server.Write(all.data(), (int)all.size()));
        EXPECT_EQ(all, ReadAll(client, all.size()));

        // Nothing sent: the read waits its time and comes back empty.
        CLOCK::time_point t0 = CLOCK::now();
        BOOL ok = TRUE;
        EXPECT_EQ("", ReadBytes(client, 16, 300, &ok));
        EXPECT_FALSE(ok);
        EXPECT_GE(MsSince(t0), 250);
        EXPECT_LT(MsSince(t0), 5000);

        // The client hangs up: the server sees the drop.
        EXPECT_TRUE(client.DropCall());
        EXPECT_EQ("", ReadBytes(server, 16, 3000, &ok));
        EXPECT_FALSE(ok);
        EXPECT_EQ("0", Info(server, "ONLINE"));
        EXPECT_EQ("4099", Info(server, "LASTERROR"));
        EXPECT_EQ("Remote disconnected", Info(server, "LASTERRORSTRING"));
        EXPECT_EQ("500", Info(server, "LASTERRORCLASS"));
        EXPECT_EQ("<unknown>", Info(server, "CALLERID"));
        // A dropped device reads nothing at once.
        t0 = CLOCK::now();
        EXPECT_EQ("", ReadBytes(server, 16, 3000, &ok));
        EXPECT_FALSE(ok);
        EXPECT_LT(MsSince(t0), 1000);
        // Its port-0 listening socket went with the connection.
        EXPECT_TRUE(TableEntry(port) == NULL);
    }
}

TEST(TcpIo, PeerThatClosesAfterSendingIsReadToTheEnd) {
    DIALLED pair;
    ASSERT_TRUE(PlainSend(pair.Peer, "bye"));
    pair.ClosePeer();
    BOOL ok = FALSE;
    EXPECT_EQ("bye", ReadBytes(pair.Dev, 16, 2000, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ("", ReadBytes(pair.Dev, 16, 2000, &ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ("0", Info(pair.Dev, "ONLINE"));
    EXPECT_EQ("4099", Info(pair.Dev, "LASTERROR"));
    EXPECT_FALSE(pair.Dev.IsAlive());
}

TEST(TcpIo, WritesToAPeerThatClosedFailAndDropTheDevice) {
    DIALLED pair;
    pair.ClosePeer();
    int failedAt = -1;
    for (int i = 0; i < 100 && failedAt < 0; i++) {
        if (!pair.Dev.Write("data that nobody reads\n", -1))
            failedAt = i;
        else
            Sleep(20);
    }
    ASSERT_GE(failedAt, 0) << "writes to a closed peer kept succeeding";
    EXPECT_EQ("0", Info(pair.Dev, "ONLINE"));
    EXPECT_EQ("4099", Info(pair.Dev, "LASTERROR"));   // not "No Error"
    EXPECT_NE("", Info(pair.Dev, "WSALASTERRORSTRING"));
    EXPECT_FALSE(pair.Dev.Write("x", 1));
}

TEST(TcpIo, LargeBlocksArriveWholeInBothDirections) {
    DIALLED pair;
    std::string out(300000, 0);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (char)(i * 7 + i / 251);
    std::string received;
    std::thread peer([&] { received = PlainRecv(pair.Peer, out.size(), 10000); });
    EXPECT_TRUE(pair.Dev.Write(out.data(), (int)out.size()));
    peer.join();
    EXPECT_TRUE(received == out) << received.size() << " bytes";

    std::string in(out.rbegin(), out.rend());
    std::thread sender([&] { PlainSend(pair.Peer, in); });
    std::string got = ReadAll(pair.Dev, in.size(), 10000);
    sender.join();
    EXPECT_TRUE(got == in) << got.size() << " bytes";
}

TEST(TcpIo, WritersOnSeveralThreadsSendWholeBlocks) {
    DIALLED pair;
    const int blocks = 40;
    const size_t size = 5000;
    std::string received;
    std::thread peer([&] { received = PlainRecv(pair.Peer, 2 * blocks * size, 10000); });
    auto writer = [&](char c) {
        std::string block(size, c);
        for (int i = 0; i < blocks; i++)
            pair.Dev.Write(block.data(), (int)block.size());
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();
    peer.join();
    ASSERT_EQ(2 * blocks * size, received.size());
    for (size_t at = 0; at < received.size(); at += size)
        ASSERT_EQ(std::string(size, received[at]), received.substr(at, size)) << "block at " << at << " was split";
}

TEST(TcpIo, ReadLineCases) {
    struct {
        std::string sent;
        int size;
        bool closeAfter;
        std::vector<std::string> lines;   // the lines read, in order
        bool lastOk;                      // ReadLine's result after them
    } cases[] = {
        {"abc\r\n", 64, false, {"abc"}, false},
        {"\n", 64, false, {""}, false},                        // an empty line counts as read
        {"a\rb\r\n", 64, false, {"ab"}, false},                // every carriage return goes
        {"0123456789\n", 5, false, {"0123", "4567", "89"}, false},   // at most size - 1 bytes per line
        {"tail", 64, false, {"tail"}, false},                  // no line end: what came within the time
        {"last\nend", 64, true, {"last", "end"}, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.sent);
        DIALLED pair;
        ASSERT_TRUE(PlainSend(pair.Peer, c.sent));
        if (c.closeAfter)
            pair.ClosePeer();
        std::vector<char> buf((size_t)c.size);
        for (const std::string &expected : c.lines) {
            EXPECT_TRUE(TCP::ReadLine(&pair.Dev, buf.data(), c.size, 500));
            EXPECT_EQ(expected, std::string(buf.data()));
        }
        memset(buf.data(), 'x', buf.size());
        EXPECT_EQ(c.lastOk, TCP::ReadLine(&pair.Dev, buf.data(), c.size, 300) != FALSE);
        EXPECT_EQ(std::string(), std::string(buf.data()));   // zeroed when nothing came
    }
}

// ---- failures ---------------------------------------------------------------------------

TEST(TcpIo, ConnectToAClosedPortFailsWithinTheTimeout) {
    TCPIPIO dev("0", "DATA", "0");
    dev.ConnectTimeout = 10000;
    int port = ClosedPort();
    CLOCK::time_point t0 = CLOCK::now();
    EXPECT_FALSE(dev.MakeCall(Dest("127.0.0.1:%d", port).c_str()));
    EXPECT_LT(MsSince(t0), 9000);   // refused, not timed out
    EXPECT_EQ("0", Info(dev, "ONLINE"));
    EXPECT_EQ("4096", Info(dev, "LASTERROR"));
    EXPECT_EQ("400", Info(dev, "LASTERRORCLASS"));
    std::string detail = Info(dev, "WSALASTERRORSTRING");
    EXPECT_NE("", detail);
    EXPECT_EQ("No response. (" + detail + ")", Info(dev, "LASTERRORSTRING"));

    // The device can dial again.
    int open = 0;
    SOCKET listener = PlainListener(&open);
    EXPECT_TRUE(dev.MakeCall(Dest("127.0.0.1:%d", open).c_str()));
    EXPECT_EQ("0", Info(dev, "LASTERROR"));
    SOCKET peer = PlainAccept(listener);
    closesocket(peer);
    closesocket(listener);
}

// A listener whose queue is full does not answer: the connect runs into
// the device's time-out.
TEST(TcpIo, ConnectWithoutAnswerTimesOut) {
    int port = 0;
    SOCKET listener = PlainListener(&port, 1);
    std::vector<SOCKET> fillers;
    bool full = false;
    for (int i = 0; i < 64 && !full; i++) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long on = 1;
        ioctlsocket(s, FIONBIO, &on);
        sockaddr_in sa = Loopback(port);
        connect(s, (sockaddr *)&sa, sizeof(sa));
        fillers.push_back(s);
        fd_set ws;
        FD_ZERO(&ws);
        FD_SET(s, &ws);
        timeval tv = {0, 300 * 1000};
        full = select(0, NULL, &ws, NULL, &tv) == 0;
    }
    ASSERT_TRUE(full) << "every connect was answered";
    TCPIPIO dev("0", "DATA", "0");
    dev.ConnectTimeout = 500;
    CLOCK::time_point t0 = CLOCK::now();
    EXPECT_FALSE(dev.MakeCall(Dest("127.0.0.1:%d", port).c_str()));
    EXPECT_GE(MsSince(t0), 450);
    EXPECT_LT(MsSince(t0), 5000);
    EXPECT_EQ("4096", Info(dev, "LASTERROR"));
    std::string detail = Info(dev, "WSALASTERRORSTRING");
    std::string system = SystemText(WSAETIMEDOUT);
    EXPECT_EQ(system.empty() ? std::string("Windows Sockets error 10060") : system, detail);
    EXPECT_EQ("No response. (" + detail + ")", Info(dev, "LASTERRORSTRING"));
    for (SOCKET s : fillers)
        closesocket(s);
    closesocket(listener);
}

TEST(TcpIo, HostThatDoesNotResolve) {
    TCPIPIO dev("0", "DATA", "0");
    EXPECT_FALSE(dev.MakeCall(UNRESOLVABLE_HOST ":80"));
    EXPECT_EQ("0", Info(dev, "ONLINE"));
    EXPECT_EQ("4098", Info(dev, "LASTERROR"));
    EXPECT_EQ("500", Info(dev, "LASTERRORCLASS"));
    std::string detail = Info(dev, "WSALASTERRORSTRING");
    EXPECT_NE("", detail);
    EXPECT_EQ("Host not found. (" + detail + ")", Info(dev, "LASTERRORSTRING"));
}

TEST(TcpIo, PortZeroIsRefused) {
    TCPIPIO dev("0", "DATA", "0");
    EXPECT_FALSE(dev.MakeCall("127.0.0.1:0"));
    EXPECT_EQ("4097", Info(dev, "LASTERROR"));
    EXPECT_EQ(0u, Info(dev, "LASTERRORSTRING").find("No TCP/IP socket or service. ("));
}

TEST(TcpIo, ErrorTexts) {
    struct {
        int code;
        const char *text;
        const char *cls;
    } cases[] = {
        {4096, "No response. (detail)", "400"},
        {4097, "No TCP/IP socket or service. (detail)", "500"},
        {4098, "Host not found. (detail)", "500"},
        {4099, "Remote disconnected", "500"},
        {4100, "Recv failed", "500"},
        {4101, "Error Ioctl failed. (detail)", "500"},
        {4102, "Listen failed. (detail)", "500"},
        {4103, "Accept failed. (detail)", "500"},
        {4104, "Bind failed. (detail)", "500"},
        {0, "No Error", "200"},
        {4711, "4711", "599"},
        {-3, "-3", "599"},
    };
    TCPIPIO dev("0", "DATA", "0");
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        dev.LastError = c.code;
        dev.LastErrorString = STRING("detail");
        EXPECT_EQ(c.text, Info(dev, "LASTERRORSTRING"));
        EXPECT_EQ(c.cls, Info(dev, "LASTERRORCLASS"));
        EXPECT_EQ(std::to_string(c.code), Info(dev, "LASTERROR"));
        EXPECT_EQ("detail", Info(dev, "WSALASTERRORSTRING"));
    }
    // The table serves other devices with their own brackets.
    STRING text = TCP::ErrorText(TCP::TcpErrorTable, 4098, "why", " (", ".)");
    EXPECT_STREQ("Host not found.  (why.)", text.Buffer);
}

TEST(TcpIo, SystemErrorTexts) {
    std::string refused = SystemText(WSAECONNREFUSED);
    ASSERT_NE("", refused);
    EXPECT_EQ(refused, std::string(TCP::GetLastErrorString(WSAECONNREFUSED).Buffer));
    EXPECT_EQ(refused, std::string(TCP::GetLastErrorString(WSAECONNREFUSED - 10000).Buffer));   // short form
    WSASetLastError(WSAECONNREFUSED);
    EXPECT_EQ(refused, std::string(TCP::GetLastErrorString(TCP_LASTERROR).Buffer));
    EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());   // left as it was
    std::string text = TCP::GetLastErrorString(WSAETIMEDOUT).Buffer;
    EXPECT_TRUE(text.empty() || (text.back() != '\n' && text.back() != '\r'));

    // A socket's pending error.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int code = -1;
    STRING none = TCP::GetLastSocketErrorString((TCPSOCKET)s, &code);
    EXPECT_EQ(0, code);
    closesocket(s);
}

// ---- own id and accepting ---------------------------------------------------------------

TEST(TcpIo, OwnIdForms) {
    struct {
        const char *given;
        const char *ourid;
    } cases[] = {
        {"10.0.0.5:8000", "8000[10.0.0.5]"},
        {"192.168.0.2:5000", "5000[192.168.0.2]"},
        {"5000", "5000"},
        {"0", "0"},
        {"127.0.0.1:0", "0[127.0.0.1]"},
        {"4000[127.0.0.1]", "4000[127.0.0.1]"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.given);
        TCPIPIO dev(c.given, "DATA", "0");
        EXPECT_STREQ(c.ourid, dev.OurId.Buffer);
        EXPECT_STREQ(c.ourid, dev.GetOurId().Buffer);
        TCPIPIO later("1", "DATA", "0");
        later.SetOurId(c.given);
        EXPECT_STREQ(c.ourid, later.OurId.Buffer);
    }
}

TEST(TcpIo, AcceptsOnTheGivenAddressAndPort) {
    int port = ClosedPort();
    TCPIPIO dev(Dest("127.0.0.1:%d", port).c_str(), "DATA", "0");
    EXPECT_EQ(Dest("%d[127.0.0.1]", port), std::string(dev.OurId.Buffer));
    ACCEPTER accepter(dev);
    ASSERT_EQ(port, WaitAcceptPort(dev));
    sockaddr_in sa;
    int size = sizeof(sa);
    ASSERT_EQ(0, getsockname((SOCKET)dev.InSocket, (sockaddr *)&sa, &size));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), sa.sin_addr.s_addr);
    SOCKET peer = PlainConnect(port);
    ASSERT_NE(INVALID_SOCKET, peer);
    EXPECT_EQ(TRUE, accepter.Join());
    ASSERT_TRUE(PlainSend(peer, "over\n"));
    char line[16];
    EXPECT_TRUE(TCP::ReadLine(&dev, line, sizeof(line), 2000));
    EXPECT_STREQ("over", line);
    closesocket(peer);
}

TEST(TcpIo, AcceptedCallerNameWhenLookedUp) {
    TCPIPIO dev("0[127.0.0.1]", "DATA", "0");
    dev.LookupAcceptedName = 1;
    ACCEPTER accepter(dev);
    int port = WaitAcceptPort(dev);
    ASSERT_GT(port, 0);
    SOCKET peer = PlainConnect(port);
    ASSERT_EQ(TRUE, accepter.Join());
    std::string name = LoopbackName();
    EXPECT_EQ(name == "<unknown>" ? std::string("127.0.0.1") : name + " (127.0.0.1)", Info(dev, "CALLERID"));
    closesocket(peer);
}

TEST(TcpIo, SharedListeningPortClosesWithItsLastUser) {
    int port = ClosedPort();
    std::string id = Dest("%d[127.0.0.1]", port);
    TCPIPIO a(id.c_str(), "DATA", "0");
    TCPIPIO b(id.c_str(), "DATA", "0");
    {
        ACCEPTER acceptA(a);
        ASSERT_EQ(port, WaitAcceptPort(a));
        ACCEPTER acceptB(b);
        ASSERT_EQ(port, WaitAcceptPort(b));
        EXPECT_EQ(a.InSocket, b.InSocket);   // one socket for both
        ASSERT_TRUE(TableEntry(port) != NULL);
        EXPECT_EQ(2, TableEntry(port)->InUse);
        EXPECT_FALSE(CanBind(port));

        // A gives its wait up: B keeps listening and still takes a call.
        EXPECT_TRUE(a.DropCall());
        EXPECT_EQ(FALSE, acceptA.Join());
        EXPECT_EQ("4103", Info(a, "LASTERROR"));
        EXPECT_EQ("-1", Info(a, "ACCEPTPORT"));
        ASSERT_TRUE(TableEntry(port) != NULL);
        EXPECT_EQ(1, TableEntry(port)->InUse);
        EXPECT_FALSE(CanBind(port));
        SOCKET peer = PlainConnect(port);
        ASSERT_NE(INVALID_SOCKET, peer);
        EXPECT_EQ(TRUE, acceptB.Join());

        // The connection holds its use of the listening socket.
        EXPECT_FALSE(CanBind(port));
        closesocket(peer);
        EXPECT_TRUE(b.DropCall());
    }
    EXPECT_TRUE(TableEntry(port) == NULL);
    EXPECT_TRUE(CanBind(port, 3000));
}

TEST(TcpIo, SharedListeningPortWithTwoConnections) {
    int port = ClosedPort();
    std::string id = Dest("%d[127.0.0.1]", port);
    TCPIPIO a(id.c_str(), "DATA", "0");
    TCPIPIO b(id.c_str(), "DATA", "0");
    SOCKET peers[2];
    {
        ACCEPTER acceptA(a);
        ACCEPTER acceptB(b);
        ASSERT_EQ(port, WaitAcceptPort(a));
        ASSERT_EQ(port, WaitAcceptPort(b));
        peers[0] = PlainConnect(port);
        peers[1] = PlainConnect(port);
        EXPECT_EQ(TRUE, acceptA.Join());
        EXPECT_EQ(TRUE, acceptB.Join());
    }
    ASSERT_TRUE(TableEntry(port) != NULL);
    EXPECT_EQ(2, TableEntry(port)->InUse);
    // Each device has a connection of its own.
    EXPECT_TRUE(a.Write("to-a?", 5));
    EXPECT_TRUE(b.Write("to-b?", 5));
    std::string got = PlainRecv(peers[0], 5) + PlainRecv(peers[1], 5);
    EXPECT_TRUE(got == "to-a?to-b?" || got == "to-b?to-a?") << got;

    closesocket(peers[0]);
    closesocket(peers[1]);
    EXPECT_TRUE(a.DropCall());
    ASSERT_TRUE(TableEntry(port) != NULL);
    EXPECT_EQ(1, TableEntry(port)->InUse);
    EXPECT_FALSE(CanBind(port));
    EXPECT_TRUE(b.DropCall());
    EXPECT_TRUE(TableEntry(port) == NULL);
    EXPECT_TRUE(CanBind(port, 3000));
}

TEST(TcpIo, HardReleaseClosesASharedSocketAtOnce) {
    int port = ClosedPort();
    std::string id = Dest("%d[127.0.0.1]", port);
    TCPIPIO a(id.c_str(), "DATA", "0");
    TCPIPIO b(id.c_str(), "DATA", "0");
    ACCEPTER acceptA(a);
    ASSERT_EQ(port, WaitAcceptPort(a));
    ACCEPTER acceptB(b);
    ASSERT_EQ(port, WaitAcceptPort(b));
    TCPIPIO::FreeAcceptSocket(a.InSocket, 1);
    EXPECT_TRUE(TableEntry(port) == NULL);
    bool ended = acceptA.WaitDone(3000) && acceptB.WaitDone(3000);
    EXPECT_TRUE(ended) << "a wait on the closed socket went on";
    if (!ended) {
        a.DropCall();
        b.DropCall();
    }
    // Both waits end with an accept failure; neither gives back a use it no longer has.
    EXPECT_EQ(FALSE, acceptA.Join());
    EXPECT_EQ(FALSE, acceptB.Join());
    EXPECT_EQ("4103", Info(a, "LASTERROR"));
    EXPECT_EQ("4103", Info(b, "LASTERROR"));
    EXPECT_TRUE(CanBind(port, 3000));
}

TEST(TcpIo, DestructorEndsAWaitingAccept) {
    TCPIPIO *dev = new TCPIPIO("0[127.0.0.1]", "DATA", "0");
    std::atomic<int> result(-1);
    std::thread waiter([&] { result = dev->AcceptCall(); });
    int port = WaitAcceptPort(*dev);
    ASSERT_GT(port, 0);
    CLOCK::time_point t0 = CLOCK::now();
    delete dev;
    EXPECT_LT(MsSince(t0), 3000);
    waiter.join();
    EXPECT_EQ(FALSE, result.load());
    EXPECT_TRUE(TableEntry(port) == NULL);
    EXPECT_TRUE(CanBind(port, 3000));
}

TEST(TcpIo, PortInUseFailsTheAccept) {
    int port = 0;
    SOCKET taken = PlainListener(&port);
    TCPIPIO dev(Dest("%d[127.0.0.1]", port).c_str(), "DATA", "0");
    EXPECT_FALSE(dev.AcceptCall());
    EXPECT_EQ("4104", Info(dev, "LASTERROR"));
    EXPECT_EQ(0u, Info(dev, "LASTERRORSTRING").find("Bind failed. ("));
    EXPECT_EQ("-1", Info(dev, "ACCEPTPORT"));
    EXPECT_TRUE(TableEntry(port) == NULL);
    closesocket(taken);
}

// ---- status keys, reader thread, refused use ---------------------------------------------

TEST(TcpIo, StatusKeysOfAnIdleDevice) {
    TCPIPIO dev("0", "DATA", "0");
    char computer[256];
    DWORD size = sizeof(computer);
    ASSERT_TRUE(GetComputerNameA(computer, &size));
    EXPECT_TRUE(dev.IsUpAndRunning());
    EXPECT_EQ("TCPIP", Info(dev, "devicename"));
    EXPECT_EQ("10000000", Info(dev, "Bandwidth"));
    EXPECT_EQ(computer, Info(dev, "OWNID"));
    EXPECT_EQ("0", Info(dev, "ONLINE"));
    EXPECT_EQ("-1", Info(dev, "SOCKET"));
    EXPECT_EQ("-1", Info(dev, "ACCEPTPORT"));
    EXPECT_EQ("<unknown>", Info(dev, "CALLERID"));
    EXPECT_EQ("0", Info(dev, "LASTERROR"));
    EXPECT_EQ("No Error", Info(dev, "LASTERRORSTRING"));
    EXPECT_FALSE(dev.Write("x", 1));
    BOOL ok = TRUE;
    CLOCK::time_point t0 = CLOCK::now();
    EXPECT_EQ("", ReadBytes(dev, 4, 2000, &ok));
    EXPECT_FALSE(ok);
    EXPECT_LT(MsSince(t0), 1000);
    EXPECT_TRUE(dev.DropCall());

    AssertRecorder rec;
    EXPECT_EQ("", Info(dev, "NOSUCHKEY"));
    ASSERT_EQ(1u, rec.CountOf("FALSE"));
    EXPECT_EQ("*NOSUCHKEY*", rec.Reports()[0].Info);
}

struct RECEIVED {
    std::mutex Lock;
    std::string Bytes;
    void Add(const unsigned char *bytes, int length) {
        std::lock_guard<std::mutex> hold(Lock);
        Bytes.append((const char *)bytes, (size_t)length);
    }
    size_t Size() {
        std::lock_guard<std::mutex> hold(Lock);
        return Bytes.size();
    }
};

void OnData(void *userdata, const unsigned char *bytes, int length) { ((RECEIVED *)userdata)->Add(bytes, length); }

TEST(TcpIo, ReaderThreadDeliversToTheDataCallback) {
    int port = 0;
    SOCKET listener = PlainListener(&port);
    TCPIPIO *dev = new TCPIPIO("0", "DATA", "0");
    ASSERT_TRUE(dev->MakeCall(Dest("127.0.0.1:%d", port).c_str()));
    SOCKET peer = PlainAccept(listener);
    RECEIVED received;
    dev->SetDataCallback(&OnData, &received);
    ASSERT_TRUE(dev->GetThreadHandle() != NULL);
    std::string sent = "first ";
    sent += std::string(100000, 'z');
    ASSERT_TRUE(PlainSend(peer, sent));
    // Generous bounds: they only keep a broken device from hanging the test.
    CLOCK::time_point t0 = CLOCK::now();
    while (received.Size() < sent.size() && MsSince(t0) < 20000)
        Sleep(10);
    {
        std::lock_guard<std::mutex> hold(received.Lock);
        EXPECT_TRUE(received.Bytes == sent) << received.Bytes.size() << " bytes";
    }

    // The peer hangs up: the reader thread sees it, and the device says why
    // as soon as it says it is disconnected.
    closesocket(peer);
    t0 = CLOCK::now();
    while (dev->DevIsConnected() && MsSince(t0) < 20000)
        Sleep(10);
    EXPECT_FALSE(dev->DevIsConnected());
    EXPECT_EQ("4099", Info(*dev, "LASTERROR"));
    t0 = CLOCK::now();
    delete dev;
    EXPECT_LT(MsSince(t0), 2000);
    closesocket(listener);
}

// The reader thread sets the error before it gives the connection up: a
// poller on another thread that sees the device disconnected sees the error
// with it, never "disconnected" and "no error" at once. Each round polls as
// fast as it can while the peer hangs up.
TEST(TcpIo, APeerCloseIsNeverSeenWithoutItsError) {
    int port = 0;
    SOCKET listener = PlainListener(&port);
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        TCPIPIO dev("0", "DATA", "0");
        dev.LookupPeerName = 0;
        ASSERT_TRUE(dev.MakeCall(Dest("127.0.0.1:%d", port).c_str()));
        SOCKET peer = PlainAccept(listener);
        ASSERT_NE(INVALID_SOCKET, peer);
        RECEIVED received;
        dev.SetDataCallback(&OnData, &received);
        ASSERT_EQ(0, dev.LastError);
        closesocket(peer);
        CLOCK::time_point t0 = CLOCK::now();
        while (dev.DevIsConnected() && MsSince(t0) < 20000)
            std::this_thread::yield();
        int seen = dev.LastError;
        ASSERT_FALSE(dev.DevIsConnected());
        EXPECT_EQ(TCPIO_ERR_DISCONNECTED, seen) << "disconnected, but without its error";
        EXPECT_EQ("4099", Info(dev, "LASTERROR"));
    }
    closesocket(listener);
}

// A device whose reader thread can be held at two points: in the receive
// (which then reports the peer's close) and in the close of a connection
// the device has given up.
class HELDDEVICE : public TCPIPIO {
public:
    HELDDEVICE() : TCPIPIO("0", "DATA", "0") { LookupPeerName = 0; }
    // Holds the next receive or the next close until Release.
    void HoldNextRecv() { Arm(&HoldRecv); }
    void HoldNextClose() { Arm(&HoldClose); }
    // True once a step is held.
    bool WaitHeld() {
        std::unique_lock<std::mutex> l(Mu);
        return Cv.wait_for(l, std::chrono::seconds(20), [&] { return Held; });
    }
    void Release() {
        std::lock_guard<std::mutex> g(Mu);
        Held = false;
        Cv.notify_all();
    }
    int RawRecv(TCPSOCKET s, char *buffer, int size) override {
        if (!Hold(&HoldRecv))
            return TCPIPIO::RawRecv(s, buffer, size);
        return 0;   // the peer closed while the receive was held
    }
    void RawClose(TCPSOCKET s) override {
        Hold(&HoldClose);
        TCPIPIO::RawClose(s);
    }

private:
    std::mutex Mu;
    std::condition_variable Cv;
    bool HoldRecv = false, HoldClose = false, Held = false;
    void Arm(bool *which) {
        std::lock_guard<std::mutex> g(Mu);
        *which = true;
    }
    bool Hold(bool *which) {
        std::unique_lock<std::mutex> l(Mu);
        if (!*which)
            return false;
        *which = false;
        Held = true;
        Cv.notify_all();
        Cv.wait(l, [&] { return !Held; });
        return true;
    }
};

// The peer's close and the owner's drop meet on two threads, each
// interleaving made on purpose: the reader thread held in the close of the
// connection it gave up shows the device disconnected with its error; the
// reader thread held while it takes the peer's close, and the owner drops
// and dials anew meanwhile: the new connection carries no error of the old.
TEST(TcpIo, APeerCloseAndTheOwnersDropMeetOnTwoThreads) {
    int port = 0;
    SOCKET listener = PlainListener(&port);
    {
        RECEIVED received;
        HELDDEVICE dev;
        ASSERT_TRUE(dev.MakeCall(Dest("127.0.0.1:%d", port).c_str()));
        SOCKET peer = PlainAccept(listener);
        ASSERT_NE(INVALID_SOCKET, peer);
        dev.HoldNextClose();
        dev.SetDataCallback(&OnData, &received);
        closesocket(peer);
        ASSERT_TRUE(dev.WaitHeld());
        EXPECT_EQ("0", Info(dev, "ONLINE"));
        EXPECT_EQ("4099", Info(dev, "LASTERROR")) << "disconnected, but without its error";
        dev.Release();
    }
    {
        RECEIVED received;
        HELDDEVICE dev;
        ASSERT_TRUE(dev.MakeCall(Dest("127.0.0.1:%d", port).c_str()));
        SOCKET first = PlainAccept(listener);
        ASSERT_NE(INVALID_SOCKET, first);
        dev.HoldNextRecv();
        dev.SetDataCallback(&OnData, &received);
        ASSERT_TRUE(PlainSend(first, "x"));
        ASSERT_TRUE(dev.WaitHeld());
        EXPECT_TRUE(dev.DropCall());
        ASSERT_TRUE(dev.MakeCall(Dest("127.0.0.1:%d", port).c_str()));
        SOCKET second = PlainAccept(listener);
        ASSERT_NE(INVALID_SOCKET, second);
        dev.Release();
        // The reader thread is done with the old connection once it reads
        // from the new one.
        ASSERT_TRUE(PlainSend(second, "y"));
        CLOCK::time_point t0 = CLOCK::now();
        while (received.Size() < 1 && dev.DevIsConnected() && MsSince(t0) < 20000)
            Sleep(10);
        EXPECT_EQ(1u, received.Size());
        EXPECT_EQ("1", Info(dev, "ONLINE")) << "the old connection's close ended the new one";
        EXPECT_EQ("0", Info(dev, "LASTERROR")) << "the old connection's close is the new one's error";
        closesocket(first);
        closesocket(second);
    }
    closesocket(listener);
}

TEST(TcpIo, DestroyingAConnectedDeviceWithAReaderThread) {
    DIALLED *pair = new DIALLED();
    RECEIVED received;
    pair->Dev.SetDataCallback(&OnData, &received);
    CLOCK::time_point t0 = CLOCK::now();
    SOCKET peer = pair->Peer;
    pair->Peer = INVALID_SOCKET;
    delete pair;   // drops the connection and stops the reader thread while it waits
    EXPECT_LT(MsSince(t0), 2000);
    EXPECT_TRUE(PlainSeesClose(peer));
    closesocket(peer);
}

// ---- the byte log never shows credentials ---------------------------------------------------

TEST(TcpIo, MaskCredentialsCases) {
    struct {
        const char *text;
        const char *masked;
    } cases[] = {
        {"Authorization: Basic dXNlcjpwdw==", "Authorization: ***"},
        {"authorization:Digest username=\"a\", response=\"b\"\r\nHost: x", "authorization:***\r\nHost: x"},
        {"Proxy-Authorization:  Basic QQ==\nnext", "Proxy-Authorization:  ***\nnext"},
        {"user=bob&password=hunter2&remember=1", "user=bob&password=***&remember=1"},
        {"PASS=abc def", "PASS=*** def"},
        {"pwd=;x", "pwd=;x"},
        {"GET /x?sid=abc&passwd=zz HTTP/1.1", "GET /x?sid=abc&passwd=*** HTTP/1.1"},
        {"http://bob:s3cret@fritz.box/login.lua?x=1", "http://***@fritz.box/login.lua?x=1"},
        {"ftp://anon@host", "ftp://***@host"},
        {"a://b@c@d/e", "a://***@d/e"},
        {"see https://example.org/path for x", "see https://example.org/path for x"},
        {"no secrets here\r\n", "no secrets here\r\n"},
        {"", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(c.masked), std::string(TCP::MaskCredentials(c.text).Buffer));
    }
}

TEST(TcpIo, MaskKeepsItsStateBetweenBlocks) {
    struct {
        std::vector<std::string> blocks;
        const char *masked;
    } cases[] = {
        {{"Authorization: Ba", "sic xyz\r\nok"}, "Authorization: ***\r\nok"},
        {{"Author", "ization: Basic xyz\r\n"}, "Authorization: ***\r\n"},
        {{"a=1&pass", "word=abc&x=1"}, "a=1&password=***&x=1"},
        {{"password=ab", "cd", "ef&x"}, "password=***&x"},
        {{"http:/", "/u:p@h/"}, "http://***@h/"},
        {{"http://u:", "p@h/"}, "http://***@h/"},
        {{"http://ho", "st/"}, "http://***/"},   // undecided at the block end: hidden
        // Mail logins: the AUTH LOGIN password line (the second after the
        // command; the first when the command carries the user), POP3 PASS,
        // IMAP LOGIN. A "pass " inside a line is no key.
        {{"EHLO x\r\nAUTH LOGIN\r\n", "Ym9i\r\n", "c2VjcmV0\r\n", "MAIL FROM:<a>\r\n"},
         "EHLO x\r\nAUTH LOGIN\r\nYm9i\r\n***\r\nMAIL FROM:<a>\r\n"},
        {{"AUTH LOGIN\r", "\nYm9i\r\nc2Vj", "cmV0\r\nQUIT\r\n"}, "AUTH LOGIN\r\nYm9i\r\n***\r\nQUIT\r\n"},
        {{"AUTH LOGIN Ym9i\r\n", "c2VjcmV0\r\n", "DATA\r\n"}, "AUTH LOGIN ***\r\n***\r\nDATA\r\n"},
        {{"USER bob\r\nPA", "SS hunter2\r\nSTAT\r\n"}, "USER bob\r\nPASS ***\r\nSTAT\r\n"},
        {{"a1 LOGIN bob hunter2\r\n", "a2 SELECT INBOX\r\n"}, "a1 LOGIN ***\r\na2 SELECT INBOX\r\n"},
        {{"we bypass it\r\nAUTH CRAM-MD5\r\n", "Ym9iIDEyMw==\r\n"}, "we bypass it\r\nAUTH CRAM-MD5\r\nYm9iIDEyMw==\r\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.masked);
        TCPLOGMASK mask;
        STRING out("");
        for (const std::string &b : c.blocks)
            mask.Mask((const unsigned char *)b.data(), (int)b.size(), out);
        EXPECT_EQ(std::string(c.masked), std::string(out.Buffer, (size_t)out.StrLen));
    }
}

TEST(TcpIo, ByteLogHidesCredentials) {
    DIALLED pair;
    std::string log;
    {
        LOGCAPTURE capture("tcpbytes.log", "/D:527");
        std::string request = "POST /login HTTP/1.1\r\nAuthorization: Basic c2VjcmV0LXRva2Vu\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
                              "user=bob&password=hunter2&x=1";
        ASSERT_TRUE(pair.Dev.Write(request.data(), (int)request.size()));
        ASSERT_TRUE(pair.Dev.Write("GET http://bob:s3cretpw@127.0.0.1/ HTTP/1.1\r\n", -1));
        // Keys and values split between two sends.
        ASSERT_TRUE(pair.Dev.Write("Proxy-Authorization: Basic Zmlyc3", -1));
        ASSERT_TRUE(pair.Dev.Write("RwYXJ0c2Vjb25k\r\n", -1));
        ASSERT_TRUE(pair.Dev.Write("user=al&passw", -1));
        ASSERT_TRUE(pair.Dev.Write("ord=hunter3&y=2\r\n", -1));
        // Received credentials are hidden as well, in the dump and in the line log.
        ASSERT_TRUE(PlainSend(pair.Peer, "pass=topsecret\n"));
        char line[64];
        ASSERT_TRUE(TCP::ReadLine(&pair.Dev, line, sizeof(line), 2000));
        EXPECT_STREQ("pass=topsecret", line);   // the data itself is untouched
        log = capture.Text();
    }
    const char *secrets[] = {"c2VjcmV0LXRva2Vu", "hunter2", "s3cretpw", "Zmlyc3", "RwYXJ0c2Vjb25k", "hunter3",
                             "topsecret"};
    std::string sent = DumpedBytes(log, "SEND");
    std::string received = DumpedBytes(log, "RCV");
    for (const char *secret : secrets) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(std::string::npos, log.find(secret));        // not in any line
        EXPECT_EQ(std::string::npos, sent.find(secret));       // nor in the hex columns
        EXPECT_EQ(std::string::npos, received.find(secret));
    }
    // The dump is kept, with the credentials replaced.
    EXPECT_NE(std::string::npos, sent.find("POST /login HTTP/1.1\r\nAuthorization: ***\r\n")) << sent;
    EXPECT_NE(std::string::npos, sent.find("user=bob&password=***&x=1"));
    EXPECT_NE(std::string::npos, sent.find("GET http://***@127.0.0.1/ HTTP/1.1"));
    EXPECT_NE(std::string::npos, sent.find("Proxy-Authorization: ***\r\n"));
    EXPECT_NE(std::string::npos, sent.find("user=al&password=***&y=2"));
    EXPECT_NE(std::string::npos, received.find("pass=***\n"));
    EXPECT_NE(std::string::npos, log.find("TCP::ReadLine ok= 1"));
    EXPECT_NE(std::string::npos, log.find("data= pass=***"));
    // The dump's layout: 16 bytes a line, hex and printable columns.
    EXPECT_NE(std::string::npos, log.find("    50 4f 53 54 20 2f 6c 6f  67 69 6e 20 48 54 54 50  [POST /lo gin HTTP]"))
        << log;
}
