// The router transport for real over loopback TCP and UDP, against a plain
// Windows Sockets box written here with its own frame reader and its own
// hand-written answers: registration over one shared connection, message
// numbers, release and purge, PUT and GET framing, DATA_B3 in both
// directions, refused frames, a cut frame, a silent box, and the discovery
// by probe with its fallback.
//
// Each test has its own loopback addresses (127.0.0.21 and up), and every
// box listens at a port the system chose, where the transport is pointed:
// a fixed port (the product's 5031) would be shared with any other run of
// these tests on the machine. The probe never leaves the machine: every test
// points it at a loopback address, never at the broadcast address, and at a
// port the system chose: Wine binds a datagram socket to every address of
// its port, so UDP port 5031 would be shared with any other program on the
// machine.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logcapture.h"
#include "merrow/devices/isdnfribo.h"
#include "merrow/base/osys.h"
#include "testclock.h"
#include "winsockpeer.h"

namespace {

typedef std::vector<unsigned char> BYTES;
unsigned Word(const BYTES &b, size_t at) { return (unsigned)b[at] | ((unsigned)b[at + 1] << 8); }

void PutWord(BYTES &b, size_t at, unsigned value) {
    b[at] = (unsigned char)(value & 0xFF);
    b[at + 1] = (unsigned char)((value >> 8) & 0xFF);
}

// A CAPI message of the given size with its header filled in.
BYTES Message(int length, int applid, int command, int subcommand, int number) {
    BYTES m((size_t)length, 0);
    PutWord(m, 0, (unsigned)length);
    PutWord(m, 2, (unsigned)applid);
    m[4] = (unsigned char)command;
    m[5] = (unsigned char)subcommand;
    PutWord(m, 6, (unsigned)number);
    return m;
}

// A frame as the box sends it: type 0x80 with a 2-byte length, or 0x40 with one byte.
BYTES Frame(const BYTES &body, bool shortform = false) {
    BYTES f;
    if (shortform) {
        f.push_back(0x40);
        f.push_back((unsigned char)body.size());
    } else {
        f.push_back(0x80);
        f.push_back((unsigned char)(body.size() & 0xFF));
        f.push_back((unsigned char)(body.size() >> 8));
    }
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// A DATA_B3_IND as the box sends it: 22 bytes, pointer 0, then the data.
BYTES DataB3Ind(int applid, const BYTES &data, int lengthword = 22, int datalength = -1) {
    BYTES m = Message(22, applid, 0x86, 0x82, 0x44);
    PutWord(m, 0, (unsigned)lengthword);
    m[8] = 0x01;
    m[9] = 0x01;
    m[10] = 0x01;
    PutWord(m, 16, (unsigned)(datalength < 0 ? (int)data.size() : datalength));
    PutWord(m, 18, 0x0777);
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

// The fixed bytes 8 to 13 of the three function calls.
const unsigned char kRegister[6] = {0x02, 0x00, 0x09, 0x00, 0x00, 0x06};
const unsigned char kRelease[6] = {0x02, 0x00, 0x03, 0x01, 0x00, 0x00};
const unsigned char kProfile[6] = {0x02, 0x00, 0x05, 0x02, 0x00, 0x02};

// The box: a TCP server on its own loopback address and a port the system
// chose (Port). It reads
// the frames the transport sends (always type 0x80, 2-byte length), keeps
// their bodies and answers the function calls unless told otherwise.
class BOX {
public:
    std::atomic<int> Answer{1};            // answer function calls
    std::atomic<int> ProfileMark{0x45};    // byte 12 of the profile answer
    std::atomic<int> ReleaseAnswerId{-1};  // the id named by release answers; -1: the one released
    std::atomic<int> NextApplId{0x31};     // ids handed out by register answers
    // -1: register answers of 14 bytes in type-0x80 frames (no info word);
    // else the 20-byte answer in a type-0x40 frame with this info at 16.
    std::atomic<int> RegisterInfo{-1};

    explicit BOX(const char *ip) : Ip(ip) {
        Listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in sa = Address(ip, 0);
        Bound = bind(Listen, (sockaddr *)&sa, sizeof(sa)) == 0 && listen(Listen, 4) == 0;
        Port = Bound ? LocalPort(Listen) : -1;
        Bound = Bound && Port > 0;
        Thread = std::thread([this] { Run(); });
    }
    ~BOX() {
        Stop = 1;
        Thread.join();
        CloseConnection();
        closesocket(Listen);
    }

    bool Bound = false;
    std::string Ip;
    int Port = -1;

    // Bodies received so far, in order.
    std::vector<BYTES> Bodies() {
        std::lock_guard<std::mutex> g(Lock);
        return Received;
    }
    int Accepted() {
        std::lock_guard<std::mutex> g(Lock);
        return AcceptCount;
    }
    bool Connected() {
        std::lock_guard<std::mutex> g(Lock);
        return Conn != INVALID_SOCKET;
    }
    // Waits until count bodies have come; false when they did not within ms.
    bool WaitBodies(size_t count, int ms = 5000) {
        std::unique_lock<std::mutex> g(Lock);
        return Changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return Received.size() >= count; });
    }
    // Waits until the transport has closed the connection.
    bool WaitClosed(int ms = 5000) {
        std::unique_lock<std::mutex> g(Lock);
        return Changed.wait_for(g, std::chrono::milliseconds(ms),
                                [&] { return Conn == INVALID_SOCKET && AcceptCount > 0; });
    }
    // Raw bytes to the transport.
    bool Send(const BYTES &bytes) {
        std::lock_guard<std::mutex> g(SendLock);
        SOCKET s;
        {
            std::lock_guard<std::mutex> g2(Lock);
            s = Conn;
        }
        if (s == INVALID_SOCKET)
            return false;
        return send(s, (const char *)bytes.data(), (int)bytes.size(), 0) == (int)bytes.size();
    }
    // Closes the connection from the box's side.
    void CloseConnection() {
        std::lock_guard<std::mutex> g(Lock);
        if (Conn != INVALID_SOCKET) {
            closesocket(Conn);
            Conn = INVALID_SOCKET;
        }
        Changed.notify_all();
    }

private:
    SOCKET Listen = INVALID_SOCKET;
    SOCKET Conn = INVALID_SOCKET;
    std::thread Thread;
    std::atomic<int> Stop{0};
    std::mutex Lock;
    std::mutex SendLock;
    std::condition_variable Changed;
    std::vector<BYTES> Received;
    int AcceptCount = 0;

    bool Readable(SOCKET s, int ms) {
        fd_set rs;
        FD_ZERO(&rs);
        FD_SET(s, &rs);
        timeval tv = {0, ms * 1000};
        return select(0, &rs, NULL, NULL, &tv) == 1;
    }

    // Exactly n bytes, or false when the connection ends or the box stops.
    bool ReadExactly(SOCKET s, unsigned char *into, int n) {
        int got = 0;
        while (got < n) {
            if (Stop)
                return false;
            if (!Readable(s, 50))
                continue;
            int r = recv(s, (char *)into + got, n - got, 0);
            if (r <= 0)
                return false;
            got += r;
        }
        return true;
    }

    void Run() {
        while (!Stop) {
            if (!Readable(Listen, 50))
                continue;
            SOCKET s = accept(Listen, NULL, NULL);
            if (s == INVALID_SOCKET)
                continue;
            {
                std::lock_guard<std::mutex> g(Lock);
                Conn = s;
                AcceptCount++;
                Changed.notify_all();
            }
            for (;;) {
                unsigned char head[3];
                if (!ReadExactly(s, head, 3))
                    break;
                BYTES body((size_t)(head[1] | (head[2] << 8)));
                if (!body.empty() && !ReadExactly(s, body.data(), (int)body.size()))
                    break;
                {
                    std::lock_guard<std::mutex> g(Lock);
                    Received.push_back(body);
                    Changed.notify_all();
                }
                Reply(body);
            }
            std::lock_guard<std::mutex> g(Lock);
            if (Conn == s) {
                closesocket(s);
                Conn = INVALID_SOCKET;
            }
            Changed.notify_all();
        }
    }

    void Reply(const BYTES &body) {
        if (!Answer || body.size() < 14 || body[4] != 0x20 || body[5] != 0x80)
            return;
        unsigned number = Word(body, 6);
        if (memcmp(&body[8], kRegister, 6) == 0) {
            int info = RegisterInfo.load();
            BYTES a = Message(info < 0 ? 14 : 20, NextApplId++, 0x20, 0x81, (int)number);
            memcpy(&a[8], kRegister, 6);
            if (info >= 0) {
                a[12] = 0x45;
                PutWord(a, 16, (unsigned)info);
            }
            Send(Frame(a, info >= 0));
        } else if (memcmp(&body[8], kRelease, 6) == 0) {
            int id = ReleaseAnswerId >= 0 ? ReleaseAnswerId.load() : (int)Word(body, 2);
            BYTES a = Message(14, id, 0x20, 0x81, (int)number);
            memcpy(&a[8], kRelease, 6);
            Send(Frame(a));
        } else if (memcmp(&body[8], kProfile, 6) == 0) {
            BYTES a = Message(82, 0, 0x20, 0x81, (int)number);
            a[12] = (unsigned char)ProfileMark.load();
            for (int i = 0; i < 64; i++)
                a[18 + i] = (unsigned char)(0x80 + i);
            Send(Frame(a));
        }
    }
};

// A UDP socket on a loopback address and port.
struct UDPPEER {
    SOCKET S;
    explicit UDPPEER(const char *ip, int port = 0) {
        S = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in sa = Address(ip, port);
        Bound = bind(S, (sockaddr *)&sa, sizeof(sa)) == 0;
        int size = sizeof(sa);
        if (getsockname(S, (sockaddr *)&sa, &size) == 0)
            Port = ntohs(sa.sin_port);
    }
    int Port = 0;
    // "address:port" of the socket, for the probe's destination.
    std::string Destination(const char *ip) const { return std::string(ip) + ":" + std::to_string(Port); }
    ~UDPPEER() { closesocket(S); }
    bool Bound;
    bool Receive(BYTES *bytes, sockaddr_in *from, int ms) {
        fd_set rs;
        FD_ZERO(&rs);
        FD_SET(S, &rs);
        timeval tv = {ms / 1000, (ms % 1000) * 1000};
        if (select(0, &rs, NULL, NULL, &tv) != 1)
            return false;
        char buf[4096];
        int size = sizeof(*from);
        int n = recvfrom(S, buf, sizeof(buf), 0, (sockaddr *)from, &size);
        if (n < 0)
            return false;
        bytes->assign(buf, buf + n);
        return true;
    }
    bool SendTo(const sockaddr_in &to, const BYTES &bytes) {
        return sendto(S, (const char *)bytes.data(), (int)bytes.size(), 0, (const sockaddr *)&to, sizeof(to)) ==
               (int)bytes.size();
    }
};

// A bound on a call that must not wait: generous, so a loaded machine never
// reaches it, and below the function time-out of the tests that set one to
// tell "at once" from "after the time-out".
const long long kNoWait = 10000;

const BYTES kProbe = {0x01, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Every test starts from settings that keep all traffic on loopback
// addresses where nothing listens, with short waits.
class FriboTest : public ::testing::Test {
protected:
    void SetUp() override {
        FRIBOSETTINGS s = ISDNFRIBO::DefaultSettings();
        snprintf(s.ProbeOwnId, sizeof(s.ProbeOwnId), "0[127.0.0.98]");
        snprintf(s.ProbeDestination, sizeof(s.ProbeDestination), "%s", Unused.Destination("127.0.0.99").c_str());
        s.ProbeTimeout = 300;
        snprintf(s.FallbackAddress, sizeof(s.FallbackAddress), "127.0.0.97");
        s.FunctionTimeout = 2000;
        ISDNFRIBO::SetSettings(s);
    }
    void TearDown() override {
        for (unsigned long id : Registered)
            ISDNFRIBO::FRIBO_RELEASE(id);
        Registered.clear();
    }
    unsigned long Register(int blocksize = 2048) {
        unsigned long id = 0;
        unsigned long rc = ISDNFRIBO::FRIBO_REGISTER(16384, 1, 7, (unsigned long)blocksize, &id);
        EXPECT_EQ(0ul, rc);
        if (rc == 0)
            Registered.push_back(id);
        return id;
    }
    // Pins the box's address and points the transport at its port.
    void UseBox(const BOX &box) {
        FRIBOSETTINGS s = ISDNFRIBO::GetSettings();
        s.ServicePort = box.Port;
        ISDNFRIBO::SetSettings(s);
        ISDNFRIBO::SetFritzBoxIp(box.Ip.c_str());
    }
    void Forget(unsigned long id) {
        for (size_t i = 0; i < Registered.size(); i++)
            if (Registered[i] == id)
                Registered.erase(Registered.begin() + (long)i);
    }
    // The next message of the application within ms, as the application sees it.
    BYTES Get(unsigned long id, int ms = 3000) {
        CLOCK::time_point t0 = CLOCK::now();
        while (MsSince(t0) < ms) {
            void *p = NULL;
            unsigned long rc = ISDNFRIBO::FRIBO_GET_MESSAGE(id, &p);
            if (rc == 0) {
                const unsigned char *m = (const unsigned char *)p;
                unsigned length = (unsigned)m[0] | ((unsigned)m[1] << 8);
                return BYTES(m, m + length);
            }
            EXPECT_EQ(0x1104ul, rc);
            Sleep(10);
        }
        return BYTES();
    }
    std::vector<unsigned long> Registered;
    // A datagram port that nobody reads: where a stray probe would go.
    UDPPEER Unused{"127.0.0.99"};
};

// The register call as the box must see it, written out by hand.
BYTES RegisterBody(int number, int blocksize) {
    BYTES b = {0x14, 0x00, 0x00, 0x00, 0x20, 0x80, (unsigned char)number, (unsigned char)(number >> 8),
               0x02, 0x00, 0x09, 0x00, 0x00, 0x06, 0x01, 0x00, 0x07, 0x00,
               (unsigned char)blocksize, (unsigned char)(blocksize >> 8)};
    return b;
}

BYTES ReleaseBody(int number, int applid) {
    BYTES b = {0x0E, 0x00, (unsigned char)applid, (unsigned char)(applid >> 8), 0x20, 0x80,
               (unsigned char)number, (unsigned char)(number >> 8), 0x02, 0x00, 0x03, 0x01, 0x00, 0x00};
    return b;
}

// The product's settings: the box's ports are 5031; a service port out of
// range is not taken.
TEST_F(FriboTest, DefaultSettingsAndTheServicePort) {
    FRIBOSETTINGS d = ISDNFRIBO::DefaultSettings();
    EXPECT_STREQ("5031", d.ProbeOwnId);
    EXPECT_STREQ("*:5031", d.ProbeDestination);
    EXPECT_EQ(20000, d.ProbeTimeout);
    EXPECT_STREQ("169.254.1.1", d.FallbackAddress);
    EXPECT_EQ(10000, d.FunctionTimeout);
    EXPECT_EQ(5031, d.ServicePort);
    for (int port : {0, -1, 65536}) {
        FRIBOSETTINGS s = ISDNFRIBO::GetSettings();
        s.ServicePort = port;
        ISDNFRIBO::SetSettings(s);
        EXPECT_EQ(5031, ISDNFRIBO::GetSettings().ServicePort) << port;
    }
    FRIBOSETTINGS s = ISDNFRIBO::GetSettings();
    s.ServicePort = 65535;
    ISDNFRIBO::SetSettings(s);
    EXPECT_EQ(65535, ISDNFRIBO::GetSettings().ServicePort);
}

TEST_F(FriboTest, PinnedAddressSendsNoProbe) {
    UDPPEER &listener = Unused;
    ASSERT_TRUE(listener.Bound);
    BOX box("127.0.0.21");
    ASSERT_TRUE(box.Bound);
    UseBox(box);
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_INSTALLED());
    Register();
    EXPECT_EQ(1, box.Accepted());
    BYTES probe;
    sockaddr_in from;
    EXPECT_FALSE(listener.Receive(&probe, &from, 500)) << "a probe was sent";
    STRING ip;
    EXPECT_EQ(1, ISDNFRIBO::GetFritzBoxIp(ip));
    EXPECT_STREQ("127.0.0.21", ip.Buffer);
}

TEST_F(FriboTest, TwoApplicationsShareOneConnectionAndNumbersRestart) {
    BOX box("127.0.0.22");
    ASSERT_TRUE(box.Bound);
    UseBox(box);
    unsigned long a = Register(2048);
    unsigned long b = Register(512);
    EXPECT_EQ(0x31ul, a);
    EXPECT_EQ(0x32ul, b);
    EXPECT_EQ(1, box.Accepted());
    ASSERT_TRUE(box.WaitBodies(2));
    EXPECT_EQ(RegisterBody(1, 2048), box.Bodies()[0]);
    EXPECT_EQ(RegisterBody(2, 512), box.Bodies()[1]);

    // Messages of both go out on the one connection, unchanged.
    BYTES ma = Message(12, (int)a, 0x05, 0x80, 0x10);
    BYTES mb = Message(12, (int)b, 0x05, 0x80, 0x11);
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(a, ma.data()));
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(b, mb.data()));
    ASSERT_TRUE(box.WaitBodies(4));
    EXPECT_EQ(ma, box.Bodies()[2]);
    EXPECT_EQ(mb, box.Bodies()[3]);

    // Messages from the box reach the application they name.
    BYTES ib = Message(9, (int)b, 0x02, 0x82, 0x20);
    BYTES ia = Message(10, (int)a, 0x02, 0x82, 0x21);
    ASSERT_TRUE(box.Send(Frame(ib)));
    ASSERT_TRUE(box.Send(Frame(ia)));
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(a));
    EXPECT_EQ(ia, Get(a));
    EXPECT_EQ(ib, Get(b));
    void *p = NULL;
    EXPECT_EQ(0x1104ul, ISDNFRIBO::FRIBO_GET_MESSAGE(a, &p));

    // Releasing the first keeps the connection.
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_RELEASE(a));
    Forget(a);
    ASSERT_TRUE(box.WaitBodies(5));
    EXPECT_EQ(ReleaseBody(3, (int)a), box.Bodies()[4]);
    Sleep(300);
    EXPECT_TRUE(box.Connected());
    EXPECT_EQ(0x1101ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(a, ma.data()));

    // Releasing the last closes it; the next registration starts at 1 again.
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_RELEASE(b));
    Forget(b);
    ASSERT_TRUE(box.WaitBodies(6));
    EXPECT_EQ(ReleaseBody(4, (int)b), box.Bodies()[5]);
    EXPECT_TRUE(box.WaitClosed());
    EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(b, mb.data()));

    unsigned long c = Register(2048);
    EXPECT_EQ(2, box.Accepted());
    ASSERT_TRUE(box.WaitBodies(7));
    EXPECT_EQ(RegisterBody(1, 2048), box.Bodies()[6]);
    EXPECT_EQ(0x33ul, c);
}

TEST_F(FriboTest, ReleaseRemovesTheCallersIdAndPurgesItsMessages) {
    BOX box("127.0.0.23");
    ASSERT_TRUE(box.Bound);
    UseBox(box);
    LOGCAPTURE capture("fribo_release.log");
    unsigned long a = Register();
    unsigned long b = Register();
    // Two messages of a wait unfetched when a is released. One of b comes
    // behind them: once it is there, so are they (one reader, in order).
    ASSERT_TRUE(box.Send(Frame(Message(8, (int)a, 0x02, 0x82, 1))));
    ASSERT_TRUE(box.Send(Frame(Message(8, (int)a, 0x02, 0x82, 2))));
    ASSERT_TRUE(box.Send(Frame(Message(8, (int)b, 0x02, 0x82, 5))));
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(b));
    EXPECT_EQ(Message(8, (int)b, 0x02, 0x82, 5), Get(b));
    // The box's answer names another application than the one released.
    box.ReleaseAnswerId = (int)b;
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_RELEASE(a));
    Forget(a);
    box.ReleaseAnswerId = -1;
    // a is gone, b stays.
    BYTES m = Message(8, 0, 0x05, 0x80, 3);
    EXPECT_EQ(0x1101ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(a, m.data()));
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(b, m.data()));
    EXPECT_EQ(0x1101ul, ISDNFRIBO::FRIBO_RELEASE(a));
    // A waiter of b is not woken by the purged messages of a.
    std::atomic<int> done{0};
    std::atomic<unsigned long> waitrc{0xFFFF};
    std::thread waiter([&] {
        waitrc = ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(b);
        done = 1;
    });
    Sleep(300);
    EXPECT_EQ(0, done.load());
    ASSERT_TRUE(box.Send(Frame(Message(8, (int)b, 0x02, 0x82, 4))));
    waiter.join();
    EXPECT_EQ(0ul, waitrc.load());
    EXPECT_EQ(Message(8, (int)b, 0x02, 0x82, 4), Get(b));

    // A new application that gets a's id from the box sees none of a's messages.
    box.NextApplId = (int)a;
    unsigned long again = Register();
    EXPECT_EQ(a, again);
    void *p = NULL;
    EXPECT_EQ(0x1104ul, ISDNFRIBO::FRIBO_GET_MESSAGE(again, &p));
    std::string log = capture.Text();
    EXPECT_NE(std::string::npos, log.find("names application")) << log;
    EXPECT_NE(std::string::npos, log.find("2 messages of application")) << log;
}

TEST_F(FriboTest, WaitForSignalEndsWhenTheApplicationIsReleased) {
    BOX box("127.0.0.24");
    ASSERT_TRUE(box.Bound);
    UseBox(box);
    unsigned long a = Register();
    unsigned long b = Register();
    std::atomic<unsigned long> waitrc{0xFFFF};
    std::thread waiter([&] { waitrc = ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(a); });
    Sleep(200);
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_RELEASE(a));
    Forget(a);
    waiter.join();
    EXPECT_EQ(0x1101ul, waitrc.load());
    (void)b;
}

TEST_F(FriboTest, CutFrameEndsTheLinkWithoutSpinOrHang) {
    struct {
        const char *name;
        BYTES bytes;
        bool close;
    } cases[] = {
        {"body cut, connection kept", {0x80, 0x64, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
        {"body cut, connection closed", {0x80, 0x64, 0x00, 1, 2, 3, 4, 5}, true},
        {"length cut", {0x80, 0x64}, false},
        {"closed between frames", {}, true},
    };
    // Answers that cannot come are never waited for.
    FRIBOSETTINGS s = ISDNFRIBO::GetSettings();
    s.FunctionTimeout = 3 * kNoWait;
    ISDNFRIBO::SetSettings(s);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BOX box("127.0.0.25");
        ASSERT_TRUE(box.Bound);
        UseBox(box);
        LOGCAPTURE capture("fribo_cut.log");
        unsigned long a = Register();
        if (!c.bytes.empty()) {
            ASSERT_TRUE(box.Send(c.bytes));
        }
        if (c.close)
            box.CloseConnection();
        CLOCK::time_point t0 = CLOCK::now();
        EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(a));
        EXPECT_LT(MsSince(t0), kNoWait);
        void *p = NULL;
        EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_GET_MESSAGE(a, &p));
        // A caller that loops on the dead link is paced.
        t0 = CLOCK::now();
        int calls = 0;
        while (MsSince(t0) < 500) {
            EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(a));
            calls++;
        }
        EXPECT_LE(calls, 15);
        BYTES m = Message(8, (int)a, 0x05, 0x80, 1);
        EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(a, m.data()));
        // Release does not wait for an answer that cannot come.
        t0 = CLOCK::now();
        EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_RELEASE(a));
        Forget(a);
        EXPECT_LT(MsSince(t0), kNoWait);
        EXPECT_TRUE(box.WaitClosed());
        std::string log = capture.Text();
        EXPECT_TRUE(log.find("Read1 failed") != std::string::npos || log.find("Read2 failed") != std::string::npos ||
                    log.find("connection lost") != std::string::npos)
            << log;
    }
    // After the dead link a new registration brings a live one.
    BOX box("127.0.0.26");
    ASSERT_TRUE(box.Bound);
    UseBox(box);
    unsigned long a = Register();
    ASSERT_TRUE(box.Send(Frame(Message(8, (int)a, 0x02, 0x82, 1))));
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(a));
}

TEST_F(FriboTest, SilentBoxTimesOut) {
    BOX box("127.0.0.27");
    ASSERT_TRUE(box.Bound);
    UseBox(box);
    FRIBOSETTINGS s = ISDNFRIBO::GetSettings();
    s.FunctionTimeout = 500;
    ISDNFRIBO::SetSettings(s);

    box.Answer = 0;
    unsigned long id = 0;
    CLOCK::time_point t0 = CLOCK::now();
    EXPECT_EQ(0x1009ul, ISDNFRIBO::FRIBO_REGISTER(16384, 1, 7, 2048, &id));
    long long took = MsSince(t0);
    EXPECT_GE(took, 400);
    EXPECT_LT(took, kNoWait);
    // Nobody is registered: the connection is closed again.
    EXPECT_TRUE(box.WaitClosed());

    // The next registration opens a new connection and starts at number 1.
    box.Answer = 1;
    unsigned long a = Register();
    ASSERT_TRUE(box.WaitBodies(2));
    EXPECT_EQ(RegisterBody(1, 2048), box.Bodies()[1]);

    box.Answer = 0;
    unsigned char profile[64];
    t0 = CLOCK::now();
    EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_GET_PROFILE(profile, 1));
    EXPECT_LT(MsSince(t0), kNoWait);
    t0 = CLOCK::now();
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_RELEASE(a));
    Forget(a);
    EXPECT_LT(MsSince(t0), kNoWait);
    EXPECT_TRUE(box.WaitClosed());
}

TEST_F(FriboTest, ProfileComesFromTheAnswer) {
    BOX box("127.0.0.28");
    ASSERT_TRUE(box.Bound);
    UseBox(box);
    unsigned char profile[64];
    EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_GET_PROFILE(profile, 1)) << "no connection yet";
    Register();
    memset(profile, 0, sizeof(profile));
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_GET_PROFILE(profile, 5));
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(0x80 + i, profile[i]);
    ASSERT_TRUE(box.WaitBodies(2));
    BYTES expected = {0x12, 0x00, 0x00, 0x00, 0x20, 0x80, 0x02, 0x00, 0x02, 0x00, 0x05, 0x02, 0x00, 0x02,
                      0x05, 0x00, 0x00, 0x00};
    EXPECT_EQ(expected, box.Bodies()[1]);
    // An answer without its marker is refused, without an assertion.
    box.ProfileMark = 0x44;
    EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_GET_PROFILE(profile, 5));

    char text[64];
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_GET_MANUFACTURER(text));
    EXPECT_STREQ("AVM FritzBox over Arvex Connector", text);
}

TEST_F(FriboTest, DataB3ReqGoesOutWithItsDataBehind) {
    BOX box("127.0.0.29");
    ASSERT_TRUE(box.Bound);
    UseBox(box);
    unsigned long a = Register();
    unsigned char data[512];
    for (int i = 0; i < 512; i++)
        data[i] = (unsigned char)(i ^ 0x5A);
    // The request in this process's layout.
    int size = sizeof(void *) == 8 ? 30 : 22;
    BYTES req = Message(size, (int)a, 0x86, 0x80, 0x55);
    req[8] = 0x01;
    req[9] = 0x01;
    req[10] = 0x01;
    if (sizeof(void *) == 8) {
        uint64_t wide = (uint64_t)(uintptr_t)data;
        memcpy(&req[22], &wide, 8);
    } else {
        uint32_t narrow = (uint32_t)(uintptr_t)data;
        memcpy(&req[12], &narrow, 4);
    }
    PutWord(req, 16, 512);
    PutWord(req, 18, 3);
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(a, req.data()));
    ASSERT_TRUE(box.WaitBodies(2));
    BYTES body = box.Bodies()[1];
    ASSERT_EQ(534u, body.size());
    BYTES head = {22, 0, (unsigned char)a, 0, 0x86, 0x80, 0x55, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0x00, 0x02, 3, 0, 0, 0};
    EXPECT_EQ(head, BYTES(body.begin(), body.begin() + 22));
    EXPECT_EQ(BYTES(data, data + 512), BYTES(body.begin() + 22, body.end()));
    // A malformed request is refused before anything is sent.
    BYTES bad = Message(7, (int)a, 0x05, 0x80, 1);
    EXPECT_EQ(0x1102ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(a, bad.data()));
}

TEST_F(FriboTest, DataB3IndIsHandedOutWithItsPointerAndBadLengthsAreDropped) {
    BOX box("127.0.0.30");
    ASSERT_TRUE(box.Bound);
    UseBox(box);
    LOGCAPTURE capture("fribo_datab3.log");
    unsigned long a = Register(256);
    BYTES data(200);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 3 + 1);
    struct {
        const char *name;
        BYTES body;
    } bad[] = {
        {"data length beyond the frame", DataB3Ind((int)a, data, 22, 201)},
        {"data length far beyond the frame", DataB3Ind((int)a, data, 22, 0xFFFF)},
        {"length word beyond the frame", DataB3Ind((int)a, BYTES(), 40, 0)},
        {"length word below 22", [&] {
             BYTES b = DataB3Ind((int)a, BYTES(), 20, 0);
             b.resize(20);
             return b;
         }()},
        {"data beyond the registered block size", DataB3Ind((int)a, BYTES(257, 7))},
        {"shorter than a header", BYTES(5, 0)},
        {"for an application that is not registered", DataB3Ind((int)a + 1, data)},
    };
    for (const auto &c : bad)
        ASSERT_TRUE(box.Send(Frame(c.body))) << c.name;
    // Behind them a good one, in the short frame form for a 20-byte message, then the data.
    BYTES shortmsg = Message(20, (int)a, 0x02, 0x82, 0x66);
    ASSERT_TRUE(box.Send(Frame(shortmsg, true)));
    ASSERT_TRUE(box.Send(Frame(DataB3Ind((int)a, data))));

    EXPECT_EQ(shortmsg, Get(a));
    CLOCK::time_point t0 = CLOCK::now();
    void *p = NULL;
    unsigned long rc;
    while ((rc = ISDNFRIBO::FRIBO_GET_MESSAGE(a, &p)) == 0x1104ul && MsSince(t0) < 3000)
        Sleep(10);
    ASSERT_EQ(0ul, rc);
    const unsigned char *m = (const unsigned char *)p;
    const unsigned char *pointer;
    if (sizeof(void *) == 8) {
        EXPECT_EQ(30u, (unsigned)m[0] | ((unsigned)m[1] << 8));
        EXPECT_EQ(0, m[12] | m[13] | m[14] | m[15]);
        uint64_t wide;
        memcpy(&wide, m + 22, 8);
        pointer = (const unsigned char *)(uintptr_t)wide;
    } else {
        EXPECT_EQ(22u, (unsigned)m[0] | ((unsigned)m[1] << 8));
        uint32_t narrow;
        memcpy(&narrow, m + 12, 4);
        pointer = (const unsigned char *)(uintptr_t)narrow;
    }
    EXPECT_EQ(200u, (unsigned)m[16] | ((unsigned)m[17] << 8));
    EXPECT_EQ(0x0777u, (unsigned)m[18] | ((unsigned)m[19] << 8));
    EXPECT_EQ(data, BYTES(pointer, pointer + 200));
    // Nothing else came through, and the link lives on.
    EXPECT_EQ(0x1104ul, ISDNFRIBO::FRIBO_GET_MESSAGE(a, &p));
    ASSERT_TRUE(box.Send(Frame(Message(8, (int)a, 0x02, 0x82, 0x67))));
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(a));
    std::string log = capture.Text();
    size_t drops = 0;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        if (line.find("ISDNFRIBO::ReadIpThread") != std::string::npos && line.find("dropped") != std::string::npos)
            drops++;
        start = end + 1;
    }
    EXPECT_EQ(sizeof(bad) / sizeof(bad[0]), drops) << log;
}

TEST_F(FriboTest, DiscoveryTakesTheFirstHostThatAnswers) {
    FRIBOSETTINGS s = ISDNFRIBO::GetSettings();
    snprintf(s.ProbeOwnId, sizeof(s.ProbeOwnId), "0[127.0.0.31]");
    UDPPEER listener("127.0.0.32");
    ASSERT_TRUE(listener.Bound);
    snprintf(s.ProbeDestination, sizeof(s.ProbeDestination), "%s", listener.Destination("127.0.0.32").c_str());
    s.ProbeTimeout = 20000;
    ISDNFRIBO::SetSettings(s);
    UDPPEER box("127.0.0.33");
    ASSERT_TRUE(box.Bound);
    // The box's address as a receiver sees it (Wine names every loopback
    // sender 127.0.0.1): what the search must take.
    std::string expected;
    {
        sockaddr_in to;
        int size = sizeof(to);
        ASSERT_EQ(0, getsockname(listener.S, (sockaddr *)&to, &size));
        ASSERT_TRUE(box.SendTo(to, BYTES(1, 0)));
        BYTES b;
        sockaddr_in from;
        ASSERT_TRUE(listener.Receive(&b, &from, 2000));
        expected = inet_ntoa(from.sin_addr);
    }
    ISDNFRIBO::SetFritzBoxIp("<unknown>");
    LOGCAPTURE capture("fribo_discovery.log");

    std::atomic<int> done{0};
    std::atomic<unsigned long> rc{0xFFFF};
    std::thread search([&] {
        rc = ISDNFRIBO::FRIBO_INSTALLED();
        done = 1;
    });
    BYTES probe;
    sockaddr_in from;
    ASSERT_TRUE(listener.Receive(&probe, &from, 5000));
    EXPECT_EQ(kProbe, probe);
    // The probe itself (a broadcast hears itself) and junk do not end the search.
    listener.SendTo(from, kProbe);
    listener.SendTo(from, BYTES(5, 0x11));
    listener.SendTo(from, BYTES(13, 0x01));
    Sleep(400);
    EXPECT_EQ(0, done.load());
    // The box's answer does.
    BYTES answer = {0x01, 0x02, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    CLOCK::time_point t0 = CLOCK::now();
    box.SendTo(from, answer);
    search.join();
    EXPECT_EQ(0ul, rc.load());
    EXPECT_LT(MsSince(t0), 10000) << "the search ran to its end";
    STRING ip;
    ASSERT_EQ(1, ISDNFRIBO::GetFritzBoxIp(ip));
    EXPECT_EQ(expected, ip.Buffer);
    // Known now: no second probe.
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_INSTALLED());
    EXPECT_FALSE(listener.Receive(&probe, &from, 300));
    std::string log = capture.Text();
    EXPECT_NE(std::string::npos, log.find("box found at " + expected)) << log;
}

TEST_F(FriboTest, NoAnswerTriesTheFallbackAddress) {
    FRIBOSETTINGS s = ISDNFRIBO::GetSettings();
    snprintf(s.ProbeOwnId, sizeof(s.ProbeOwnId), "0[127.0.0.34]");
    UDPPEER listener("127.0.0.35");
    ASSERT_TRUE(listener.Bound);
    snprintf(s.ProbeDestination, sizeof(s.ProbeDestination), "%s", listener.Destination("127.0.0.35").c_str());
    snprintf(s.FallbackAddress, sizeof(s.FallbackAddress), "127.0.0.36");
    s.ProbeTimeout = 400;
    ISDNFRIBO::SetSettings(s);

    // Only its own probe comes back: the fallback address answers.
    {
        BOX fallback("127.0.0.36");
        ASSERT_TRUE(fallback.Bound);
        s.ServicePort = fallback.Port;
        ISDNFRIBO::SetSettings(s);
        ISDNFRIBO::SetFritzBoxIp("<unknown>");
        std::thread echo([&] {
            BYTES probe;
            sockaddr_in from;
            if (listener.Receive(&probe, &from, 3000))
                listener.SendTo(from, probe);
        });
        EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_INSTALLED());
        echo.join();
        STRING ip;
        ASSERT_EQ(1, ISDNFRIBO::GetFritzBoxIp(ip));
        EXPECT_STREQ("127.0.0.36", ip.Buffer);
        EXPECT_TRUE(fallback.WaitClosed());
    }

    // Nothing anywhere: failed for good, no new search by later registrations.
    ISDNFRIBO::SetFritzBoxIp("<unknown>");
    EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_INSTALLED());
    BYTES probe;
    sockaddr_in from;
    EXPECT_TRUE(listener.Receive(&probe, &from, 1000));
    STRING ip("unchanged");
    EXPECT_EQ(0, ISDNFRIBO::GetFritzBoxIp(ip));
    EXPECT_STREQ("unchanged", ip.Buffer);
    unsigned long id = 0;
    EXPECT_EQ(0x1009ul, ISDNFRIBO::FRIBO_REGISTER(16384, 1, 7, 2048, &id));
    EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_INSTALLED());
    // A search would have sent its probe before either call returned.
    EXPECT_FALSE(listener.Receive(&probe, &from, 300)) << "searched again";
}

// A box that refuses a registration says so in the info word of its answer,
// even when the answer names an application id: nothing is registered, the
// caller gets the info, and messages for that id are not taken.
TEST_F(FriboTest, RefusedRegistrationRegistersNothing) {
    BOX box("127.0.0.38");
    ASSERT_TRUE(box.Bound);
    UseBox(box);
    box.RegisterInfo = 0x1007;
    box.NextApplId = 0x41;
    unsigned long id = 0x99;
    EXPECT_EQ(0x1007ul, ISDNFRIBO::FRIBO_REGISTER(16384, 1, 7, 2048, &id));
    EXPECT_EQ(0x99ul, id);
    // No application left: the connection is closed again.
    EXPECT_TRUE(box.WaitClosed());
    BYTES m = Message(12, 0x41, 0x05, 0x80, 0x10);
    EXPECT_NE(0ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(0x41, m.data()));
    EXPECT_EQ(0x1101ul, ISDNFRIBO::FRIBO_RELEASE(0x41));

    // The answer in the same form with info 0 registers.
    box.RegisterInfo = 0;
    unsigned long good = Register();
    EXPECT_EQ(0x42ul, good);
    BYTES ind = Message(10, (int)good, 0x02, 0x82, 0x21);
    ASSERT_TRUE(box.Send(Frame(ind)));
    EXPECT_EQ(ind, Get(good));
}

TEST_F(FriboTest, UnreachableBoxFailsTheRegistration) {
    // A port of the box's address that is bound but not listened on: a
    // connection there is refused.
    SOCKET closed = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa = Address("127.0.0.37", 0);
    ASSERT_EQ(0, bind(closed, (sockaddr *)&sa, sizeof(sa)));
    FRIBOSETTINGS s = ISDNFRIBO::GetSettings();
    s.ServicePort = LocalPort(closed);
    ISDNFRIBO::SetSettings(s);
    ISDNFRIBO::SetFritzBoxIp("127.0.0.37");
    unsigned long id = 0;
    EXPECT_EQ(0x1009ul, ISDNFRIBO::FRIBO_REGISTER(16384, 1, 7, 2048, &id));
    BYTES m = Message(8, 1, 0x05, 0x80, 1);
    EXPECT_EQ(0x1109ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(1, m.data()));
    closesocket(closed);
}

} // namespace
