// The ISDN device against an in-process stand-in for the CAPI library: a
// small controller written here with its own message bytes (it shares
// nothing with the device's builders and readers), registered in place of
// the adapter library. It answers requests with their confirmations and
// lets each test play the network: offered calls, hang-ups, data.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "isdnio_testhelpers.h"
#include "logcapture.h"
#include "merrow/devices/isdnio.h"

namespace {

typedef std::vector<unsigned char> BYTES;
using isdniotest::EVENTS;
using isdniotest::Info;

unsigned W16(const BYTES &m, size_t at) { return at + 2 <= m.size() ? (unsigned)(m[at] | (m[at + 1] << 8)) : 0; }
unsigned W32(const BYTES &m, size_t at) {
    return at + 4 <= m.size() ? (unsigned)(m[at] | (m[at + 1] << 8) | (m[at + 2] << 16) | ((unsigned)m[at + 3] << 24))
                              : 0;
}
void Add16(BYTES &m, unsigned v) {
    m.push_back((unsigned char)(v & 0xFF));
    m.push_back((unsigned char)(v >> 8));
}
void Add32(BYTES &m, unsigned v) {
    Add16(m, v & 0xFFFF);
    Add16(m, v >> 16);
}
BYTES Msg(unsigned applid, unsigned cmd, unsigned sub, unsigned num, unsigned address) {
    BYTES m;
    Add16(m, 0);
    Add16(m, applid);
    m.push_back((unsigned char)cmd);
    m.push_back((unsigned char)sub);
    Add16(m, num);
    Add32(m, address);
    return m;
}
BYTES Done(BYTES m) {
    m[0] = (unsigned char)(m.size() & 0xFF);
    m[1] = (unsigned char)(m.size() >> 8);
    return m;
}

// One message the device put, with the data of a DATA_B3_REQ.
struct PUT {
    unsigned ApplId;
    BYTES Bytes;
    BYTES Data;
    unsigned Cmd() const { return Bytes.size() > 5 ? (Bytes[4] << 8 | Bytes[5]) : 0; }
};

class FAKECAPI {
public:
    std::mutex Mu;
    std::condition_variable Cv;
    std::map<unsigned, std::deque<std::pair<BYTES, BYTES>>> Queues;   // message, data of a DATA_B3_IND
    std::map<unsigned, std::pair<BYTES, BYTES>> Held;
    std::map<unsigned, int> Registered;   // application id -> 1 while registered
    std::map<unsigned, int> Handling;     // application id -> 1 from a fetch until the loop waits again
    std::vector<PUT> Puts;
    std::vector<unsigned> RegisterArgs;    // buffer size, connections, blocks, block size of the last registration
    unsigned NextAppl = 1;
    unsigned NextPlci = 0x101;
    unsigned InstalledRc = 0;
    unsigned RegisterRc = 0;
    unsigned ConnectConfInfo = 0;
    unsigned BusyReason = 0;      // a CONNECT_REQ is answered by a disconnect with this reason
    int AnswerCalls = 1;          // an outgoing call connects (CONNECT_ACTIVE_IND)
    int DeadLink = 0;             // GET_MESSAGE and WAIT_FOR_SIGNAL report 0x1109
    int SilentListen = 0;         // LISTEN_REQ gets no confirmation
    std::string Manufacturer = "Stand-in controller";
    // Supplementary services: the supported services of the answer to
    // function 0 and its service info; the line's play of the services.
    unsigned Services = 0x11;
    unsigned ServicesInfo = 0;
    unsigned ServiceRefusal = 0;  // supplementary service info of the confirmation; no indication follows
    unsigned IndReason = 0;       // reason of the indications
    int SilentLine = 0;           // confirmations only, no indications
    int FrameInPlace = 0;         // a DATA_B3_REQ's data are copied behind the message, as libcapi20 does
    int BlockingGet = 0;          // GET_MESSAGE waits for a message, as libcapi20's router module does
    BYTES QueryList;              // the list struct contents of the answers to 11 and 12
    std::map<unsigned, unsigned> LiveCalls;   // PLCI -> application of calls going out
    unsigned RouterRegistrations = 0;
    unsigned char Profile[64];
    unsigned Releases = 0;
    // Sees every message put, at the moment it is put (the fake's lock held).
    std::function<void(const BYTES &)> PutHook;
    // Sees every message the device's loop fetches, before the loop handles
    // it (the fake's lock not held): a test may hold the loop there.
    std::function<void(const BYTES &)> FetchHook;
    // Drains that found the loop at work and waited for it.
    int DrainWaits = 0;

    FAKECAPI() {
        memset(Profile, 0, sizeof(Profile));
        Profile[0] = 1;
        Profile[2] = 2;
    }

    void Queue(unsigned applid, const BYTES &m, const BYTES &data = BYTES()) {
        std::lock_guard<std::mutex> g(Mu);
        Queues[applid].push_back(std::make_pair(m, data));
        Cv.notify_all();
    }
    // Called with the lock held.
    void QueueLocked(unsigned applid, const BYTES &m) {
        Queues[applid].push_back(std::make_pair(m, BYTES()));
        Cv.notify_all();
    }

    std::vector<PUT> PutsOf(unsigned cmd) {
        std::lock_guard<std::mutex> g(Mu);
        std::vector<PUT> out;
        for (const PUT &p : Puts)
            if (p.Cmd() == cmd)
                out.push_back(p);
        return out;
    }
    // Waits until n messages of the command were put.
    bool WaitPuts(unsigned cmd, size_t n, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (PutsOf(cmd).size() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Waits until the device's loop has handled everything queued for the
    // application: the queue is empty and the loop, done with the last
    // message it fetched, is back waiting (or the application is gone).
    // A loop that has not drained after 10 s is a failure of its own: what
    // the caller checks next would be read from a loop still at work.
    void Drain(unsigned applid) {
        std::unique_lock<std::mutex> g(Mu);
        auto done = [&] { return (Queues[applid].empty() && !Handling[applid]) || !Registered[applid]; };
        if (!done()) {
            DrainWaits++;
            Cv.notify_all();
        }
        bool drained = Cv.wait_for(g, std::chrono::seconds(10), done);
        EXPECT_TRUE(drained) << "the device's loop did not drain: " << Queues[applid].size()
                             << " message(s) queued, handling " << Handling[applid];
    }

    // The controller's answers to the requests.
    void OnPut(unsigned applid, const BYTES &m) {
        unsigned cmd = m[4], sub = m[5], num = W16(m, 6), addr = W32(m, 8);
        if (sub != 0x80)
            return OnResponse(applid, m);
        switch (cmd) {
        case 0x05: {   // LISTEN_REQ
            if (SilentListen)
                break;
            BYTES c = Msg(applid, 0x05, 0x81, num, addr);
            Add16(c, 0);
            QueueLocked(applid, Done(c));
            break;
        }
        case 0x01: {   // ALERT_REQ
            BYTES c = Msg(applid, 0x01, 0x81, num, addr);
            Add16(c, 0);
            QueueLocked(applid, Done(c));
            break;
        }
        case 0x02: {   // CONNECT_REQ
            unsigned plci = NextPlci++;
            BYTES c = Msg(applid, 0x02, 0x81, num, ConnectConfInfo ? addr : plci);
            Add16(c, ConnectConfInfo);
            QueueLocked(applid, Done(c));
            if (ConnectConfInfo)
                break;
            LiveCalls[plci] = applid;
            if (BusyReason) {
                BYTES d = Msg(applid, 0x04, 0x82, 0x4001, plci);
                Add16(d, BusyReason);
                QueueLocked(applid, Done(d));
            } else if (AnswerCalls) {
                QueueLocked(applid, Done(Msg(applid, 0x03, 0x82, 0x4002, plci)));
            }
            break;
        }
        case 0x82: {   // CONNECT_B3_REQ
            unsigned ncci = addr | 0x10000;
            BYTES c = Msg(applid, 0x82, 0x81, num, ncci);
            Add16(c, 0);
            QueueLocked(applid, Done(c));
            QueueLocked(applid, Done(Msg(applid, 0x83, 0x82, 0x4003, ncci)));
            break;
        }
        case 0x84: {   // DISCONNECT_B3_REQ
            BYTES c = Msg(applid, 0x84, 0x81, num, addr);
            Add16(c, 0);
            QueueLocked(applid, Done(c));
            BYTES d = Msg(applid, 0x84, 0x82, 0x4004, addr);
            Add16(d, 0);
            d.push_back(0);
            QueueLocked(applid, Done(d));
            break;
        }
        case 0x04: {   // DISCONNECT_REQ
            LiveCalls.erase(addr);
            BYTES c = Msg(applid, 0x04, 0x81, num, addr);
            Add16(c, 0);
            QueueLocked(applid, Done(c));
            BYTES d = Msg(applid, 0x04, 0x82, 0x4005, addr);
            Add16(d, 0x3490);
            QueueLocked(applid, Done(d));
            break;
        }
        case 0x86: {   // DATA_B3_REQ
            BYTES c = Msg(applid, 0x86, 0x81, num, addr);
            Add16(c, W16(m, 18));
            Add16(c, 0);
            QueueLocked(applid, Done(c));
            break;
        }
        case 0x80:   // FACILITY_REQ
            OnFacility(applid, m);
            break;
        case 0xFF: {   // MANUFACTURER_REQ: confirmed with the id
            BYTES c = Msg(applid, 0xFF, 0x81, num, addr);
            Add32(c, W32(m, 12));
            QueueLocked(applid, Done(c));
            break;
        }
        default:
            break;
        }
    }
    // The indication of a supplementary service: selector 3, the function and
    // its parameter struct.
    void FacilityInd(unsigned applid, unsigned address, unsigned function, const BYTES &ss) {
        BYTES i = Msg(applid, 0x80, 0x82, 0x4900 + function, address);
        Add16(i, 3);
        i.push_back((unsigned char)(ss.size() + 3));
        Add16(i, function);
        i.push_back((unsigned char)ss.size());
        i.insert(i.end(), ss.begin(), ss.end());
        QueueLocked(applid, Done(i));
    }
    void B3Gone(unsigned applid, unsigned ncci) {
        BYTES d = Msg(applid, 0x84, 0x82, 0x4A00, ncci);
        Add16(d, 0);
        d.push_back(0);
        QueueLocked(applid, Done(d));
    }
    void CallGone(unsigned applid, unsigned plci) {
        BYTES d = Msg(applid, 0x04, 0x82, 0x4B00, plci);
        Add16(d, 0);
        QueueLocked(applid, Done(d));
        LiveCalls.erase(plci);
    }
    void OnFacility(unsigned applid, const BYTES &m) {
        unsigned num = W16(m, 6), addr = W32(m, 8), function = W16(m, 15);
        BYTES c = Msg(applid, 0x80, 0x81, num, addr);
        Add16(c, 0);
        Add16(c, 3);
        if (function == 0) {
            c.push_back(9);
            Add16(c, 0);
            c.push_back(6);
            Add16(c, ServicesInfo);
            Add32(c, Services);
        } else {
            c.push_back(5);
            Add16(c, function);
            c.push_back(2);
            Add16(c, ServiceRefusal);
        }
        QueueLocked(applid, Done(c));
        if (function == 0 || ServiceRefusal || SilentLine)
            return;
        BYTES reason;
        Add16(reason, IndReason);
        unsigned plci = addr & 0xFFFF;
        switch (function) {
        case 2:   // hold: the B3 connection goes, the call stays
            FacilityInd(applid, plci, 2, reason);
            if (!IndReason)
                B3Gone(applid, addr);
            break;
        case 3:
            FacilityInd(applid, plci, 3, reason);
            break;
        case 4:   // suspend: the network clears the call
            FacilityInd(applid, plci, 4, reason);
            if (!IndReason) {
                B3Gone(applid, addr);
                CallGone(applid, plci);
            }
            break;
        case 5:
            FacilityInd(applid, NextPlci++, 5, reason);
            break;
        case 6: {   // transfer: both calls leave the line
            FacilityInd(applid, plci, 6, reason);
            if (IndReason)
                break;
            std::map<unsigned, unsigned> calls = LiveCalls;
            for (auto &call : calls)
                CallGone(call.second, call.first);
            break;
        }
        default: {   // call forwarding and its queries
            BYTES ss = reason;
            Add32(ss, 0xFFFF);
            if (function == 11 || function == 12) {
                ss.push_back((unsigned char)QueryList.size());
                ss.insert(ss.end(), QueryList.begin(), QueryList.end());
            }
            FacilityInd(applid, addr, function, ss);
            break;
        }
        }
    }
    void OnResponse(unsigned applid, const BYTES &m) {
        unsigned cmd = m[4], addr = W32(m, 8);
        if (cmd == 0x02 && W16(m, 12) == 0) {   // CONNECT_RESP answering: connected, the far end opens B3
            QueueLocked(applid, Done(Msg(applid, 0x03, 0x82, 0x4010, addr)));
            BYTES b3 = Msg(applid, 0x82, 0x82, 0x4011, addr | 0x10000);
            b3.push_back(0);   // NCPI
            QueueLocked(applid, Done(b3));
        } else if (cmd == 0x82 && W16(m, 12) == 0) {   // CONNECT_B3_RESP accepting
            QueueLocked(applid, Done(Msg(applid, 0x83, 0x82, 0x4012, addr)));
        }
    }
};

FAKECAPI *gFake = nullptr;

CAPIDWORD CAPI_CALLCONV FakeRegister(CAPIDWORD bufsize, CAPIDWORD conns, CAPIDWORD blocks, CAPIDWORD len,
                                     CAPIDWORD *applid) {
    std::lock_guard<std::mutex> g(gFake->Mu);
    gFake->RegisterArgs = {(unsigned)bufsize, (unsigned)conns, (unsigned)blocks, (unsigned)len};
    if (gFake->RegisterRc)
        return gFake->RegisterRc;
    *applid = gFake->NextAppl++;
    gFake->Registered[(unsigned)*applid] = 1;
    return 0;
}
// The router's table: the same controller, its registrations counted.
CAPIDWORD CAPI_CALLCONV FakeRegisterRouter(CAPIDWORD bufsize, CAPIDWORD conns, CAPIDWORD blocks, CAPIDWORD len,
                                           CAPIDWORD *applid) {
    {
        std::lock_guard<std::mutex> g(gFake->Mu);
        gFake->RouterRegistrations++;
    }
    return FakeRegister(bufsize, conns, blocks, len, applid);
}
CAPIDWORD CAPI_CALLCONV FakeRelease(CAPIDWORD applid) {
    std::lock_guard<std::mutex> g(gFake->Mu);
    gFake->Registered[(unsigned)applid] = 0;
    gFake->Releases++;
    gFake->Cv.notify_all();
    return 0;
}
CAPIDWORD CAPI_CALLCONV FakePut(CAPIDWORD applid, void *message) {
    const unsigned char *p = (const unsigned char *)message;
    unsigned len = p[0] | (p[1] << 8);
    std::lock_guard<std::mutex> g(gFake->Mu);
    if (!gFake->Registered[(unsigned)applid])
        return 0x1101;
    PUT put;
    put.ApplId = (unsigned)applid;
    put.Bytes.assign(p, p + len);
    if (p[4] == 0x86 && p[5] == 0x80) {
        uint64_t ptr = W32(put.Bytes, 12);
        if (sizeof(void *) > 4 && len >= 30)
            ptr = W32(put.Bytes, 22) | ((uint64_t)W32(put.Bytes, 26) << 32);
        const unsigned char *d = (const unsigned char *)(uintptr_t)ptr;
        put.Data.assign(d, d + W16(put.Bytes, 16));
        if (gFake->FrameInPlace)
            memcpy((unsigned char *)message + len, put.Data.data(), put.Data.size());
    }
    if (gFake->PutHook)
        gFake->PutHook(put.Bytes);
    gFake->Puts.push_back(put);
    gFake->OnPut((unsigned)applid, put.Bytes);
    return 0;
}
CAPIDWORD CAPI_CALLCONV FakeGet(CAPIDWORD applid, void **message) {
    std::unique_lock<std::mutex> g(gFake->Mu);
    gFake->Handling[(unsigned)applid] = 0;
    gFake->Cv.notify_all();
    gFake->Cv.wait(g, [&] {
        return !gFake->BlockingGet || gFake->DeadLink || !gFake->Queues[(unsigned)applid].empty() ||
               !gFake->Registered[(unsigned)applid];
    });
    if (gFake->DeadLink)
        return 0x1109;
    auto &q = gFake->Queues[(unsigned)applid];
    if (q.empty())
        return 0x1104;
    gFake->Held[(unsigned)applid] = q.front();
    q.pop_front();
    gFake->Handling[(unsigned)applid] = 1;
    auto &held = gFake->Held[(unsigned)applid];
    BYTES &m = held.first;
    if (m.size() >= 22 && m[4] == 0x86 && m[5] == 0x82) {
        // The data pointer in the layout of the process.
        uintptr_t p = (uintptr_t)held.second.data();
        if (sizeof(void *) > 4) {
            m.resize(30);
            m[0] = 30;
            for (int i = 0; i < 4; i++)
                m[12 + i] = 0;
            for (int i = 0; i < 8; i++)
                m[22 + i] = (unsigned char)((uint64_t)p >> (8 * i));
        } else {
            for (int i = 0; i < 4; i++)
                m[12 + i] = (unsigned char)((uint64_t)p >> (8 * i));
        }
    }
    *message = m.data();
    if (gFake->FetchHook) {
        std::function<void(const BYTES &)> hook = gFake->FetchHook;
        BYTES fetched = m;
        g.unlock();
        hook(fetched);
    }
    return 0;
}
CAPIDWORD CAPI_CALLCONV FakeWait(CAPIDWORD applid) {
    std::unique_lock<std::mutex> l(gFake->Mu);
    gFake->Handling[(unsigned)applid] = 0;
    gFake->Cv.notify_all();
    gFake->Cv.wait(l, [&] {
        return gFake->DeadLink || !gFake->Queues[(unsigned)applid].empty() || !gFake->Registered[(unsigned)applid];
    });
    if (gFake->DeadLink)
        return 0x1109;
    return gFake->Registered[(unsigned)applid] ? 0 : 0x1101;
}
CAPIDWORD CAPI_CALLCONV FakeManufacturer(char *buf) {
    std::lock_guard<std::mutex> g(gFake->Mu);
    strcpy(buf, gFake->Manufacturer.c_str());
    return 0;
}
CAPIDWORD CAPI_CALLCONV FakeVersion(CAPIDWORD *a, CAPIDWORD *b, CAPIDWORD *c, CAPIDWORD *d) {
    *a = 2;
    *b = 0;
    *c = 1;
    *d = 0;
    return 0;
}
CAPIDWORD CAPI_CALLCONV FakeSerial(char *buf) {
    strcpy(buf, "1234567");
    return 0;
}
CAPIDWORD CAPI_CALLCONV FakeProfile(void *buf, CAPIDWORD) {
    std::lock_guard<std::mutex> g(gFake->Mu);
    memcpy(buf, gFake->Profile, 64);
    return 0;
}
CAPIDWORD CAPI_CALLCONV FakeInstalled() { return gFake->InstalledRc; }

const CAPIFUNCTIONS FakeTable = {FakeRegister, FakeRelease,  FakePut,    FakeGet,     FakeWait,
                                 FakeManufacturer, FakeVersion, FakeSerial, FakeProfile, FakeInstalled};
const CAPIFUNCTIONS FakeRouterTable = {FakeRegisterRouter, FakeRelease, FakePut,    FakeGet,     FakeWait,
                                       FakeManufacturer,   FakeVersion, FakeSerial, FakeProfile, FakeInstalled};

// The CONNECT_IND of a call from a national number to the called number.
BYTES ConnectInd(unsigned applid, unsigned plci, unsigned cip, const std::string &called, const std::string &calling) {
    BYTES m = Msg(applid, 0x02, 0x82, 0x4100 + (plci & 0xFF), plci);
    Add16(m, cip);
    m.push_back((unsigned char)(called.size() + 1));
    m.push_back(0x81);
    m.insert(m.end(), called.begin(), called.end());
    m.push_back((unsigned char)(calling.size() + 2));
    m.push_back(0x21);
    m.push_back(0x80);
    m.insert(m.end(), calling.begin(), calling.end());
    for (int i = 0; i < 7; i++)
        m.push_back(0);
    return Done(m);
}

BYTES DisconnectInd(unsigned applid, unsigned plci, unsigned reason) {
    BYTES m = Msg(applid, 0x04, 0x82, 0x4200, plci);
    Add16(m, reason);
    return Done(m);
}

class IsdnDevice : public ::testing::Test {
protected:
    FAKECAPI Fake;
    void SetUp() override {
        gFake = &Fake;
        ISDNIO::SetTransportFunctions("CAPI", &FakeTable);
        ISDNIO::SetTransportFunctions("FRIBO", &FakeRouterTable);
    }
    void TearDown() override {
        ISDNIO::pServiceAdmittedHook = NULL;
        ISDNIO::SetTransportFunctions("CAPI", NULL);
        ISDNIO::SetTransportFunctions("FRIBO", NULL);
        gFake = nullptr;
    }
    unsigned LastAppl() {
        std::lock_guard<std::mutex> g(Fake.Mu);
        return Fake.NextAppl - 1;
    }
};

}  // namespace

TEST_F(IsdnDevice, RegistersPerCallTypeAndListens) {
    struct CASE {
        const char *type;
        unsigned len;
        unsigned infomask;
    } cases[] = {{"SOUND", 512, 0x42}, {"VOICE", 256, 0x252}, {"MONITOR", 2048, 0x42}, {"IMAGE", 1024, 0x42},
                 {"DATA", 2048, 0x42}, {"DATA_T90", 2048, 0x42}, {"EUROFILE", 2048, 0x42}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.type);
        {
            ISDNIO dev("5551", c.type, "1");
            ASSERT_TRUE(dev.IsUpAndRunning());
            std::vector<unsigned> args = Fake.RegisterArgs;
            EXPECT_EQ(args, (std::vector<unsigned>{2048, 1, 7, c.len}));
            std::vector<PUT> listens = Fake.PutsOf(0x0580);
            ASSERT_GE(listens.size(), 1u);
            EXPECT_EQ(W32(listens.back().Bytes, 12), c.infomask);
            unsigned cips = W32(listens.back().Bytes, 16);
            EXPECT_EQ(cips, strcmp(c.type, "MONITOR") == 0 ? 0x30016u : 0u);
        }
        std::lock_guard<std::mutex> g(Fake.Mu);
        Fake.Puts.clear();
    }
    Fake.Manufacturer = "AVM GmbH";
    { ISDNIO dev("5551", "SOUND", NULL); }
    EXPECT_EQ(Fake.RegisterArgs[0], 16384u);
    Fake.Manufacturer = "avm gmbh";
    { ISDNIO dev("5551", "SOUND", NULL); }
    EXPECT_EQ(Fake.RegisterArgs[0], 2048u);
}

TEST_F(IsdnDevice, ParameterWordsAndStatusKeys) {
    ISDNIO a("5551", "SOUND", NULL), b("5551", "SOUND", "2"), c("5551", "IMAGE_POLLING", "5F 0");
    EXPECT_EQ(Info(a, "CTRLID"), "1");
    EXPECT_EQ(Info(b, "CTRLID"), "2");
    EXPECT_EQ(Info(c, "ctrlid"), "5F");
    EXPECT_EQ(Info(a, "DATAFORMAT"), "SOUND ALAW:8000");
    EXPECT_EQ(Info(c, "DATAFORMAT"), "IMAGE_POLLING SFF");
    EXPECT_EQ(Info(a, "IDLE_TIME"), "-1");
    EXPECT_EQ(Info(a, "units"), "-1");
    EXPECT_EQ(Info(a, "ONLINE"), "0");
    EXPECT_EQ(Info(a, "DEVICENAME"), "ISDN");
    EXPECT_EQ(Info(a, "BANDWIDTH"), "8000");
    EXPECT_EQ(Info(a, "CARDMANUFACTURER"), "Stand-in controller");
    EXPECT_EQ(Info(a, "CARDMAXBCHANNELS"), "2");
    EXPECT_EQ(Info(a, "CARDSNUMAVAILABLE"), "1");
    EXPECT_EQ(Info(a, "CALLERID"), "<unknown>");
    EXPECT_EQ(Info(a, "FAXCSID"), "<unset>");
    EXPECT_EQ(Info(a, "FAXSTARTLTIME"), "<unknown>");
    // The supported services of the stand-in's FACILITY_CONF (0x11) are asked
    // for only when the profile says so.
    EXPECT_EQ(a.SupplServiceCheck(2), 0);
}

TEST_F(IsdnDevice, SupplementaryServicesAndFaxFlagsFromTheProfile) {
    Fake.Profile[4] = 0x10;                  // supplementary services
    Fake.Profile[8] = 0x13;                  // B1: 64k HDLC, transparent, T.30
    Fake.Profile[12] = 0x13;                 // B2
    Fake.Profile[16] = 0x31;                 // B3: transparent, T.30, T.30 extended
    ISDNIO dev("5551", "IMAGE", NULL);
    EXPECT_EQ(dev.SupplServiceCheck(2), 1);
    EXPECT_EQ(dev.SupplServiceCheck(9), 1);
    EXPECT_EQ(dev.SupplServiceCheck(4), 0);
    EXPECT_EQ(dev.SupplServiceCheck(6), 0);
    EXPECT_EQ(dev.CapabilityCheck("image"), 1);
    EXPECT_EQ(dev.CapabilityCheck("IMAGE_POLLING"), 1);
    EXPECT_EQ(dev.CapabilityCheck("DATA"), 0);
    dev.SelectBProtocol();
    EXPECT_EQ(dev.wB3Protocol, 5);
    Fake.Profile[12] = 0x03;                 // no T.30 in B2: no fax whatever B3 says
    ISDNIO plain("5551", "IMAGE", NULL);
    EXPECT_EQ(plain.CapabilityCheck("IMAGE"), 0);
    plain.SelectBProtocol();
    EXPECT_EQ(plain.wB3Protocol, 4);
}

TEST_F(IsdnDevice, NotUpDeviceRefusesWithItsLastError) {
    Fake.InstalledRc = 0x1109;
    {
        ISDNIO dev("5551", "SOUND", NULL);
        EXPECT_FALSE(dev.IsUpAndRunning());
        EXPECT_EQ(Info(dev, "LASTERROR"), "36864");
        EXPECT_EQ(Info(dev, "LASTERRORSTRING"), "CAPI2032.DLL initialization failure");
        EXPECT_EQ(dev.MakeCall("123"), 0);
        EXPECT_EQ(dev.AcceptCall(), 0);
        EXPECT_EQ(Info(dev, "LASTERROR"), "36864");
        // No protocol was chosen: no block size, nothing is written.
        EXPECT_EQ(dev.DevWrite("abcd", 4), 0);
    }
    Fake.InstalledRc = 0;
    Fake.RegisterRc = 0x1008;
    {
        ISDNIO dev("5551", "SOUND", NULL);
        EXPECT_FALSE(dev.IsUpAndRunning());
        EXPECT_EQ(Info(dev, "LASTERROR"), "36865");
        EXPECT_EQ(dev.MakeCall("123"), 0);
    }
    EXPECT_TRUE(Fake.Puts.empty());
    EXPECT_EQ(Fake.Releases, 0u);
}

#ifndef _WIN32
TEST(IsdnDeviceHost, NoLibraryMeansNotUp) {
    ISDNIO dev("5551", "SOUND", NULL);
    EXPECT_FALSE(dev.IsUpAndRunning());
    STRING s;
    dev.GetInfo(&s, "LASTERROR");
    EXPECT_STREQ(s.Buffer, "36864");
    EXPECT_EQ(dev.MakeCall("123"), 0);
    EXPECT_EQ(dev.AcceptCall(), 0);
}
#endif

// The ring line and the monitor's answer for each ring result.
TEST_F(IsdnDevice, MonitorRingResults) {
    struct CASE {
        int result;
        unsigned reject;          // CONNECT_RESP reject value; 0xFFFF: none expected
        const char *disposition;  // of the RING CANCEL line after the caller hangs up; NULL: none
        int alerted;
    } cases[] = {
        {1, 1, "IGNORED", 0},
        {3, 3, "REJECTED_SOFT", 0},
        {5, 5, "DROPPED", 0},
        {128, 0, "DROPPED", 1},
        {257, 0, "DROPPED", 1},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.result);
        EVENTS ev;
        ev.RingResult = c.result;
        {
            std::lock_guard<std::mutex> g(Fake.Mu);
            Fake.Puts.clear();
        }
        ISDNIO mon("", "MONITOR", "1 600");
        mon.SetInfoCallback(&EVENTS::Callback, &ev);
        unsigned appl = LastAppl();
        auto start = std::chrono::steady_clock::now();
        Fake.Queue(appl, ConnectInd(appl, 0x201, 16, "5551", "030"));
        ASSERT_TRUE(ev.Saw("RING FROM"));
        std::string ring = ev.Get()[0];
        EXPECT_EQ(ring.compare(0, 26, "RING FROM N030 TO 5551 ID "), 0) << ring;
        EXPECT_EQ(ring.substr(ring.size() - 11), " TYPE SOUND");
        std::string id = ring.substr(26, ring.find(" TYPE") - 26);
        ASSERT_TRUE(Fake.WaitPuts(0x0283, 1, 4000));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        PUT resp = Fake.PutsOf(0x0283)[0];
        EXPECT_EQ(W16(resp.Bytes, 12), c.reject);
        EXPECT_EQ(W32(resp.Bytes, 8), 0x201u);
        EXPECT_EQ(W16(resp.Bytes, 6), 0x4101u);
        EXPECT_EQ(Fake.PutsOf(0x0180).size(), (size_t)c.alerted);
        if (c.result == 257) {
            EXPECT_GE(seconds, 0.9);
        }
        if (c.result == 128) {
            EXPECT_LT(seconds, 3.0);
        }
        Fake.Queue(appl, DisconnectInd(appl, 0x201, 0x3490));
        ASSERT_TRUE(ev.Saw("RING CANCEL"));
        std::vector<std::string> lines = ev.Get();
        EXPECT_EQ(lines.back(), std::string("RING CANCEL ") + c.disposition + " ID " + id);
    }
}

TEST_F(IsdnDevice, CallTakenElsewhereAndCallerHangsUp) {
    struct CASE {
        unsigned reason;
        const char *line;
    } cases[] = {{0x3304, "OTHER"}, {0x349A, "OTHER"}, {0x3490, "DROPPED"}, {0, "DROPPED"}};
    for (const CASE &c : cases) {
        EVENTS ev;
        ISDNIO mon("", "MONITOR", "1 600");
        mon.SetInfoCallback(&EVENTS::Callback, &ev);
        unsigned appl = LastAppl();
        Fake.Queue(appl, ConnectInd(appl, 0x301, 17, "5551", "0301"));
        ASSERT_TRUE(ev.Saw("RING FROM"));
        EXPECT_NE(ev.Get()[0].find(" TYPE IMAGE"), std::string::npos);
        Fake.Drain(appl);
        EXPECT_EQ(Info(mon, "CALLERID"), "N0301");
        Fake.Queue(appl, DisconnectInd(appl, 0x301, c.reason));
        ASSERT_TRUE(ev.Saw("RING CANCEL"));
        EXPECT_EQ(ev.Get().back().substr(0, 12 + strlen(c.line)), std::string("RING CANCEL ") + c.line);
        Fake.Drain(appl);
        EXPECT_EQ(Info(mon, "LASTERROR"), std::to_string(c.reason ? c.reason : 0x9103));
        EXPECT_EQ(Info(mon, "CALLERID"), "<unknown>");
    }
}

// An answering-machine device: own numbers, ring results and its AcceptCall.
TEST_F(IsdnDevice, AnsweringDeviceOwnNumbersAndResults) {
    EVENTS ev;
    ev.RingResult = 128;
    ISDNIO dev("5551|5552", "SOUND", "1 600");
    dev.SetInfoCallback(&EVENTS::Callback, &ev);
    unsigned appl = LastAppl();
    // Whether the device says it answers, as each CONNECT_RESP goes out: a
    // monitor told that "another application" took the call may ask it
    // right after.
    std::vector<std::pair<unsigned, int>> answering;   // reject, AnsweredCall
    Fake.PutHook = [&](const BYTES &m) {
        if (m[4] == 0x02 && m[5] == 0x83)
            answering.push_back({W16(m, 12), dev.AnsweredCall()});
    };
    // The loop is held as it fetches the confirmation of the accept's closing
    // listen, until a drain waits for it: the checks after the drain read
    // what that confirmation left, never what the connection left before it.
    int heldForDrain = -1;
    {
        std::lock_guard<std::mutex> g(Fake.Mu);
        Fake.FetchHook = [&](const BYTES &m) {
            if (m[4] != 0x05 || m[5] != 0x81 || Fake.PutsOf(0x0580).size() < 3)
                return;
            std::unique_lock<std::mutex> l(Fake.Mu);
            if (heldForDrain == -1)
                heldForDrain = Fake.Cv.wait_for(l, std::chrono::seconds(10), [&] { return Fake.DrainWaits > 0; });
        };
    }
    int accepted = -1;
    std::thread t([&] { accepted = dev.AcceptCall(); });
    ASSERT_TRUE(Fake.WaitPuts(0x0580, 2));
    EXPECT_EQ(W32(Fake.PutsOf(0x0580).back().Bytes, 16), 0x10012u);
    // Not one of its numbers: no line, ignored.
    Fake.Queue(appl, ConnectInd(appl, 0x401, 16, "5553", "0301"));
    ASSERT_TRUE(Fake.WaitPuts(0x0283, 1));
    EXPECT_EQ(W16(Fake.PutsOf(0x0283)[0].Bytes, 12), 1u);
    EXPECT_TRUE(ev.Get().empty());
    // Its second number, answered at once.
    Fake.Queue(appl, ConnectInd(appl, 0x402, 16, "5552", "0301"));
    ASSERT_TRUE(Fake.WaitPuts(0x0283, 2));
    EXPECT_EQ(W16(Fake.PutsOf(0x0283)[1].Bytes, 12), 0u);
    t.join();
    EXPECT_EQ(accepted, 1);
    ASSERT_EQ(ev.Get().size(), 1u);
    EXPECT_EQ(ev.Get()[0].substr(0, 23), "RING FROM N0301 TO 5552");
    // The accept ends with a listen for no calls; its confirmation comes
    // after the connection and is the last word.
    ASSERT_EQ(Fake.PutsOf(0x0580).size(), 3u);
    EXPECT_EQ(W32(Fake.PutsOf(0x0580)[2].Bytes, 16), 0u);
    Fake.Drain(appl);
    EXPECT_EQ(Info(dev, "LASTERROR"), std::to_string(0x9100));
    EXPECT_EQ(Info(dev, "ONLINE"), "1");
    {
        std::lock_guard<std::mutex> g(Fake.Mu);
        EXPECT_EQ(heldForDrain, 1) << "the loop was not held until the drain waited";
        Fake.FetchHook = nullptr;
    }
    // The caller hangs up: the connected entry ends with a line.
    Fake.Queue(appl, DisconnectInd(appl, 0x402, 0x3490));
    ASSERT_TRUE(ev.Saw("RING CANCEL DROPPED"));
    Fake.Drain(appl);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    EXPECT_EQ(dev.DevWrite("late", 4), 1);
    EXPECT_EQ((std::vector<std::pair<unsigned, int>>{{1u, 0}, {0u, 1}}), answering);
    EXPECT_EQ(0, dev.AnsweredCall()) << "the call has ended";
    Fake.PutHook = nullptr;
}

TEST_F(IsdnDevice, AnsweringDeviceBusyResultEndsAcceptUnconnected) {
    EVENTS ev;
    ev.RingResult = 3;
    ISDNIO dev("5551", "SOUND", "1 600");
    dev.SetInfoCallback(&EVENTS::Callback, &ev);
    unsigned appl = LastAppl();
    int accepted = -1;
    std::thread t([&] { accepted = dev.AcceptCall(); });
    ASSERT_TRUE(Fake.WaitPuts(0x0580, 2));
    Fake.Queue(appl, ConnectInd(appl, 0x501, 16, "5551", "0301"));
    ASSERT_TRUE(Fake.WaitPuts(0x0283, 1));
    EXPECT_EQ(W16(Fake.PutsOf(0x0283)[0].Bytes, 12), 1u);
    Fake.Queue(appl, DisconnectInd(appl, 0x501, 0x3304));
    t.join();
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(ev.Saw("RING CANCEL OTHER"));
}

TEST_F(IsdnDevice, RejectAndPickup) {
    EVENTS ev;
    ISDNIO mon("", "MONITOR", "1 600");
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    unsigned appl = LastAppl();
    EXPECT_EQ(mon.RejectCall((unsigned long)-1, 0), 0);
    Fake.Queue(appl, ConnectInd(appl, 0x601, 16, "5551", "0301"));
    ASSERT_TRUE(Fake.WaitPuts(0x0180, 1));
    Fake.Drain(appl);
    std::string ring = ev.Get()[0];
    unsigned long id = std::stoul(ring.substr(ring.find(" ID ") + 4));
    EXPECT_EQ(mon.RejectCall(id + 1000, 0), 0);
    EXPECT_EQ(mon.RejectCall(id, 0), 1);
    ASSERT_TRUE(Fake.WaitPuts(0x0283, 1));
    EXPECT_EQ(W16(Fake.PutsOf(0x0283)[0].Bytes, 12), 3u);
    EXPECT_EQ(ev.Get().back(), "RING CANCEL REJECTED_SOFT ID " + std::to_string(id));

    // A soft phone takes its ringing call after 250 ms.
    ISDNIO phone("5551", "VOICE", "1 600");
    phone.SetInfoCallback(&EVENTS::Callback, &ev);
    unsigned pappl = LastAppl();
    std::thread t([&] { phone.AcceptCall(); });
    ASSERT_TRUE(Fake.WaitPuts(0x0580, 4));
    Fake.Queue(pappl, ConnectInd(pappl, 0x701, 16, "5551", "0301"));
    for (int i = 0; i < 400 && phone.dPLCI != 0x701; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Fake.Drain(pappl);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(phone.PickupCall(1, 250), 1);
    ASSERT_TRUE(Fake.WaitPuts(0x0283, 2));
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(s, 0.2);
    EXPECT_EQ(W16(Fake.PutsOf(0x0283)[1].Bytes, 12), 0u);
    t.join();
    EXPECT_EQ(Info(phone, "CALLING_PROGRESS"), "CONNECTED");
    EXPECT_EQ(phone.RejectCall((unsigned long)-1, 1), 0);   // a B3 connection is up
}

// On the router, a called number beginning with "**" is a call between the
// router's own telephones: no device rings for it or answers it (reject 1,
// ignore). A monitor still ends its entry with the IGNORED line when the
// call goes; the same number through the adapter library rings as usual.
TEST_F(IsdnDevice, RouterInternalCallIsNeitherRungNorAnswered) {
    struct CASE {
        const char *type;
        const char *ourid;
        const char *parm;
        int rings;
        const char *cancel;   // the line when the caller hangs up; "" for none
    } cases[] = {
        {"MONITOR", "", "1F 600", 0, "RING CANCEL IGNORED ID "},
        {"SOUND", "*", "1F 600", 0, ""},
        {"MONITOR", "", "1 600", 1, "RING CANCEL DROPPED ID "},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.parm);
        {
            std::lock_guard<std::mutex> g(Fake.Mu);
            Fake.Puts.clear();
        }
        EVENTS ev;
        ev.RingResult = 0;   // a ringing call would be alerted
        ISDNIO dev(c.ourid, c.type, c.parm);
        dev.SetInfoCallback(&EVENTS::Callback, &ev);
        unsigned appl = LastAppl();
        Fake.Queue(appl, ConnectInd(appl, 0x801, 16, "**610", "030"));
        if (c.rings) {
            ASSERT_TRUE(Fake.WaitPuts(0x0180, 1));
            EXPECT_EQ(ev.Get().at(0).rfind("RING FROM N030 TO **610 ID ", 0), 0u) << ev.Get().at(0);
        } else {
            ASSERT_TRUE(Fake.WaitPuts(0x0283, 1));
            PUT resp = Fake.PutsOf(0x0283)[0];
            EXPECT_EQ(W32(resp.Bytes, 8), 0x801u);
            EXPECT_EQ(W16(resp.Bytes, 12), 1u) << "ignore";
            Fake.Drain(appl);
            EXPECT_TRUE(ev.Get().empty());
            EXPECT_TRUE(Fake.PutsOf(0x0180).empty()) << "alerted";
            EXPECT_EQ(Info(dev, "ONLINE"), "0");
        }
        Fake.Queue(appl, DisconnectInd(appl, 0x801, 0x3490));
        if (c.cancel[0]) {
            EXPECT_TRUE(ev.Saw(c.cancel)) << c.cancel;
        } else {
            Fake.Drain(appl);
            std::vector<std::string> lines = ev.Get();
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
    }
}

// The call-handle table holds eight offered calls: a ninth is left to the
// other applications (reject 1) without a line and without an assertion;
// when one of the eight goes, the next call rings again.
TEST_F(IsdnDevice, NinthOfferedCallIsLeftToOthers) {
    EVENTS ev;
    ev.RingResult = 0;
    ISDNIO mon("", "MONITOR", "1 600");
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    unsigned appl = LastAppl();
    for (unsigned i = 1; i <= 8; i++)
        Fake.Queue(appl, ConnectInd(appl, 0x900 + i, 16, "5551", "030" + std::to_string(i)));
    ASSERT_TRUE(Fake.WaitPuts(0x0180, 8));
    EXPECT_EQ(ev.Get().size(), 8u);
    Fake.Queue(appl, ConnectInd(appl, 0x909, 16, "5551", "0309"));
    ASSERT_TRUE(Fake.WaitPuts(0x0283, 1));
    PUT resp = Fake.PutsOf(0x0283)[0];
    EXPECT_EQ(W32(resp.Bytes, 8), 0x909u);
    EXPECT_EQ(W16(resp.Bytes, 12), 1u);
    Fake.Drain(appl);
    EXPECT_EQ(ev.Get().size(), 8u);
    EXPECT_EQ(Fake.PutsOf(0x0180).size(), 8u);

    // The first caller gives up: its entry is free for the next call.
    Fake.Queue(appl, DisconnectInd(appl, 0x901, 0x3490));
    ASSERT_TRUE(ev.Saw("RING CANCEL DROPPED"));
    Fake.Queue(appl, ConnectInd(appl, 0x90A, 16, "5551", "03010"));
    ASSERT_TRUE(Fake.WaitPuts(0x0180, 9));
    EXPECT_EQ(W32(Fake.PutsOf(0x0180)[8].Bytes, 8), 0x90Au);
    EXPECT_TRUE(ev.Saw("RING FROM N03010 TO 5551"));
}

namespace {

// What a call of the owner's thread left behind: shared with the thread, so
// that a call that never returns leaves nothing dangling (the test then
// fails and the thread is let go).
struct PENDING {
    std::atomic<int> Done{0};
    std::atomic<int> Result{-1};
};

bool WaitDone(const std::shared_ptr<PENDING> &p, int ms = 10000) {
    for (int i = 0; i < ms / 5 && !p->Done; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return p->Done != 0;
}

}  // namespace

// DropAccept from another thread ends a waiting AcceptCall (no call at
// all) and a waiting MakeCall (whose call it clears).
TEST_F(IsdnDevice, DropAcceptEndsWaitingCalls) {
    ISDNIO *dev = new ISDNIO("5551", "SOUND", "1 600");
    auto accept = std::make_shared<PENDING>();
    std::thread a([dev, accept] {
        accept->Result = dev->AcceptCall();
        accept->Done = 1;
    });
    ASSERT_TRUE(Fake.WaitPuts(0x0580, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(accept->Done);
    EXPECT_EQ(dev->DropAccept(), 1);
    bool ended = WaitDone(accept);
    EXPECT_TRUE(ended) << "AcceptCall still waits";
    if (!ended) {
        delete dev;   // the destructor ends the wait
        a.join();
        return;
    }
    a.join();
    EXPECT_EQ(accept->Result, 0);
    EXPECT_EQ(dev->boolDeviceInUse, 0);

    {
        std::lock_guard<std::mutex> g(Fake.Mu);
        Fake.AnswerCalls = 0;   // the far end never answers
    }
    auto make = std::make_shared<PENDING>();
    std::thread m([dev, make] {
        make->Result = dev->MakeCall("777");
        make->Done = 1;
    });
    ASSERT_TRUE(Fake.WaitPuts(0x0280, 1));
    for (int i = 0; i < 400 && dev->dPLCI == 0xFFFFFFFFu; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    uint32_t plci = dev->dPLCI;
    EXPECT_NE(plci, 0xFFFFFFFFu);
    EXPECT_FALSE(make->Done);
    EXPECT_EQ(dev->DropAccept(), 1);
    ended = WaitDone(make);
    EXPECT_TRUE(ended) << "MakeCall still waits";
    if (!ended) {
        delete dev;
        m.join();
        return;
    }
    m.join();
    EXPECT_EQ(make->Result, 0);
    std::vector<PUT> drops = Fake.PutsOf(0x0480);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(W32(drops[0].Bytes, 8), plci);
    EXPECT_EQ(Info(*dev, "ONLINE"), "0");
    delete dev;
}

// Deleting a device while its AcceptCall waits on another thread: the wait
// ends unconnected, the destructor returns, the application is released.
TEST_F(IsdnDevice, DeletingADeviceWhileAcceptCallWaits) {
    ISDNIO *dev = new ISDNIO("5551", "SOUND", "1 600");
    auto accept = std::make_shared<PENDING>();
    std::thread a([dev, accept] {
        accept->Result = dev->AcceptCall();
        accept->Done = 1;
    });
    ASSERT_TRUE(Fake.WaitPuts(0x0580, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto gone = std::make_shared<PENDING>();
    std::thread d([dev, gone] {
        delete dev;
        gone->Done = 1;
    });
    bool ended = WaitDone(gone) && WaitDone(accept);
    if (!ended) {
        // Both threads stay blocked on a device half torn down: nothing
        // sound is left to do in this process.
        ADD_FAILURE() << "destructor " << gone->Done << ", AcceptCall " << accept->Done;
        fprintf(stderr, "DeletingADeviceWhileAcceptCallWaits: the device never let go, stopping\n");
        std::_Exit(1);
    }
    a.join();
    d.join();
    EXPECT_EQ(accept->Result, 0);
    EXPECT_EQ(Fake.Releases, 1u);
}

TEST_F(IsdnDevice, OutgoingCallsBusyAnsweredAndData) {
    ISDNIO dev("45", "SOUND", NULL);
    // The construction's LISTEN_CONF sets the last error too: it is handled first.
    Fake.Drain(LastAppl());
    // Spaces only: refused at once.
    EXPECT_EQ(dev.MakeCall("   "), 0);
    EXPECT_EQ(Info(dev, "LASTERROR"), std::to_string(0x9106));
    EXPECT_TRUE(Fake.PutsOf(0x0280).empty());
    // Busy.
    Fake.BusyReason = 0x3491;
    EXPECT_EQ(dev.MakeCall("03-0 1"), 0);
    EXPECT_EQ(Info(dev, "LASTERROR"), std::to_string(0x3491));
    EXPECT_EQ(Info(dev, "LASTERRORSTRING"), "User busy");
    EXPECT_EQ(Info(dev, "LASTERRORCLASS"), "400");
    PUT req = Fake.PutsOf(0x0280)[0];
    EXPECT_EQ(BYTES(req.Bytes.begin() + 12, req.Bytes.begin() + 23),
              (BYTES{0x10, 0x00, 0x05, 0x80, '0', '3', '0', '1', 0x04, 0x00, 0x80}));
    // Answered: B3 requested, data flows in blocks of 512.
    Fake.BusyReason = 0;
    EXPECT_EQ(dev.MakeCall("*#AbCd1"), 1);
    req = Fake.PutsOf(0x0280)[1];
    EXPECT_EQ(std::string(req.Bytes.begin() + 16, req.Bytes.begin() + 23), "*#AbCd1");
    EXPECT_EQ(Fake.PutsOf(0x8280).size(), 1u);
    EXPECT_EQ(Info(dev, "CALLING_PROGRESS"), "CONNECTED");
    std::vector<unsigned char> block(1300);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = (unsigned char)(i * 7);
    EXPECT_EQ(dev.DevWrite(block.data(), (int)block.size()), 1);
    ASSERT_TRUE(Fake.WaitPuts(0x8680, 3));
    std::vector<PUT> data = Fake.PutsOf(0x8680);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0].Data.size(), 512u);
    EXPECT_EQ(data[1].Data.size(), 512u);
    EXPECT_EQ(data[2].Data.size(), 276u);
    BYTES all;
    for (const PUT &p : data) {
        all.insert(all.end(), p.Data.begin(), p.Data.end());
        EXPECT_EQ(p.Bytes.size(), sizeof(void *) > 4 ? 30u : 22u);
        EXPECT_EQ(W16(p.Bytes, 20), 0u);
    }
    EXPECT_EQ(all, block);
    Fake.Drain(LastAppl());
    EXPECT_EQ(Info(dev, "TOTAL_BYTES_SENT"), "1300");
    EXPECT_EQ(Info(dev, "PACKETS_PENDING"), "0");
    // Data from the far end reaches the receive buffer.
    unsigned appl = LastAppl();
    BYTES ind = Msg(appl, 0x86, 0x82, 0x4300, dev.dNCCI);
    Add32(ind, 0);
    Add16(ind, 5);
    Add16(ind, 9);
    Add16(ind, 0);
    Fake.Queue(appl, Done(ind), BYTES{'h', 'e', 'l', 'l', 'o'});
    char got[16] = {0};
    int len = 5;
    EXPECT_TRUE(dev.Read(got, &len, 3000, NULL));
    EXPECT_EQ(std::string(got, (size_t)len), "hello");
    ASSERT_TRUE(Fake.WaitPuts(0x8683, 1));
    EXPECT_EQ(W16(Fake.PutsOf(0x8683)[0].Bytes, 12), 9u);
    // Dropped by us.
    EXPECT_EQ(dev.DropCall(), 1);
    EXPECT_EQ(Fake.PutsOf(0x8480).size(), 1u);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
}

// A library that builds its frame in the message buffer, as libcapi20's
// router module does, finds room there for the largest block.
TEST_F(IsdnDevice, LargestBlocksLeaveRoomBehindTheMessage) {
    Fake.FrameInPlace = 1;
    ISDNIO dev("45", "DATA", NULL);
    ASSERT_EQ(dev.MakeCall("123"), 1);
    std::vector<unsigned char> block(2 * 2048);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = (unsigned char)(i * 5 + 1);
    EXPECT_EQ(dev.DevWrite(block.data(), (int)block.size()), 1);
    ASSERT_TRUE(Fake.WaitPuts(0x8680, 2));
    std::vector<PUT> data = Fake.PutsOf(0x8680);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].Data, BYTES(block.begin(), block.begin() + 2048));
    EXPECT_EQ(data[1].Data, BYTES(block.begin() + 2048, block.end()));
    EXPECT_EQ(dev.DropCall(), 1);
}

// A library whose fetch waits for a message (libcapi20's router module):
// an idle device never keeps the other devices from their messages.
TEST_F(IsdnDevice, FetchThatWaitsBlocksNoOtherDevice) {
    {
        std::lock_guard<std::mutex> g(Fake.Mu);
        Fake.BlockingGet = 1;
    }
    ISDNIO idle("5551", "SOUND", NULL);
    ISDNIO caller("45", "SOUND", NULL);
    auto make = std::make_shared<PENDING>();
    std::thread m([&caller, make] {
        make->Result = caller.MakeCall("123");
        make->Done = 1;
    });
    bool ended = WaitDone(make);
    EXPECT_TRUE(ended) << "MakeCall never heard its confirmations";
    if (!ended) {
        std::lock_guard<std::mutex> g(Fake.Mu);
        Fake.BlockingGet = 0;
        Fake.Cv.notify_all();
    }
    m.join();
    EXPECT_EQ(make->Result, 1);
    EXPECT_EQ(caller.DropCall(), 1);
}

// Where the other side's audio stood when everything written had been
// played: the data the line gave before the confirmation of the last block
// written counts, what came after it does not; a new call has no mark yet.
TEST_F(IsdnDevice, ReceivedWhenSentMarksTheLastConfirmation) {
    ISDNIO dev("45", "SOUND", NULL);
    for (int call = 0; call < 2; call++) {
        SCOPED_TRACE(call);
        ASSERT_EQ(dev.MakeCall("123"), 1);
        EXPECT_EQ(dev.ReceivedWhenSent(), -1);
        unsigned appl = LastAppl();
        auto indicate = [&](uint16_t handle) {
            BYTES ind = Msg(appl, 0x86, 0x82, (uint16_t)(0x4300 + handle), dev.dNCCI);
            Add32(ind, 0);
            Add16(ind, 160);
            Add16(ind, handle);
            Add16(ind, 0);
            Fake.Queue(appl, Done(ind), BYTES(160, (unsigned char)handle));
        };
        indicate(1);
        indicate(2);
        // The fake confirms each block at once: behind what it has queued.
        std::vector<unsigned char> block(300, 0x55);
        EXPECT_EQ(dev.DevWrite(block.data(), (int)block.size()), 1);
        indicate(3);
        char got[480];
        int len = (int)sizeof(got);
        EXPECT_TRUE(dev.Read(got, &len, 3000, NULL));
        EXPECT_EQ(len, 480);
        Fake.Drain(appl);
        EXPECT_EQ(dev.ReceivedWhenSent(), 320);
        EXPECT_EQ(dev.DropCall(), 1);
    }
}

TEST_F(IsdnDevice, FarEndHangsUpDuringCall) {
    ISDNIO dev("45", "SOUND", NULL);
    ASSERT_EQ(dev.MakeCall("123"), 1);
    unsigned appl = LastAppl();
    BYTES d = Msg(appl, 0x84, 0x82, 0x4400, dev.dNCCI);
    Add16(d, 0);
    d.push_back(0);
    Fake.Queue(appl, Done(d));
    ASSERT_TRUE(Fake.WaitPuts(0x0480, 1));
    Fake.Drain(appl);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    EXPECT_EQ(Info(dev, "CALLING_PROGRESS"), "DISCONNECTED");
    EXPECT_EQ(dev.DevWrite("abc", 3), 1);
    EXPECT_EQ(Fake.PutsOf(0x8680).size(), 0u);
}

TEST_F(IsdnDevice, ShutdownWhileACallIsUp) {
    auto start = std::chrono::steady_clock::now();
    {
        ISDNIO dev("45", "SOUND", NULL);
        ASSERT_EQ(dev.MakeCall("123"), 1);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(s, 4.0);
    EXPECT_EQ(Fake.PutsOf(0x8480).size(), 1u);
    EXPECT_EQ(Fake.Releases, 1u);
}

TEST_F(IsdnDevice, DeadLinkEndsTheLoopAndShutdownStillWorks) {
    auto start = std::chrono::steady_clock::now();
    {
        ISDNIO dev("45", "SOUND", "1F");
        {
            std::lock_guard<std::mutex> g(Fake.Mu);
            Fake.DeadLink = 1;
            Fake.Cv.notify_all();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(s, 6.0);
    EXPECT_EQ(Fake.Releases, 1u);
}

TEST_F(IsdnDevice, MalformedMessagesAreDropped) {
    EVENTS ev;
    ISDNIO mon("", "MONITOR", "1 600");
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    unsigned appl = LastAppl();
    BYTES good = ConnectInd(appl, 0x801, 16, "5551", "030");
    // Cut CONNECT_INDs with their length words set to the cut size, and a
    // called-number struct that claims more than the message.
    for (size_t n = 8; n < good.size() - 7; n++) {
        BYTES cut(good.begin(), good.begin() + n);
        Fake.Queue(appl, Done(cut));
    }
    BYTES bad = good;
    bad[14] = 200;
    Fake.Queue(appl, bad);
    // A DATA_B3_IND larger than the registered block size.
    BYTES big = Msg(appl, 0x86, 0x82, 0x4500, 0x10801);
    Add32(big, 0);
    Add16(big, 4000);
    Add16(big, 3);
    Add16(big, 0);
    Fake.Queue(appl, Done(big), BYTES(4000, 0x55));
    Fake.Drain(appl);
    EXPECT_TRUE(ev.Get().empty());
    ASSERT_TRUE(Fake.WaitPuts(0x8683, 1));
    EXPECT_EQ(W16(Fake.PutsOf(0x8683)[0].Bytes, 12), 3u);
    EXPECT_EQ(Info(mon, "TOTAL_BYTES_RECEIVED"), "0");
    // The loop still works.
    Fake.Queue(appl, good);
    EXPECT_TRUE(ev.Saw("RING FROM N030 TO 5551"));
}

// An ALERT_CONF that comes after its call left the device's table (the
// answer overtook it) is a normal, well-formed message: logged as what it
// is, never as a malformed one.
TEST_F(IsdnDevice, AnAlertConfirmationOfNoTrackedCallIsNoMalformedMessage) {
    LOGCAPTURE log("alertconf.log", "/D:1");
    EVENTS ev;
    ISDNIO mon("", "MONITOR", "1 600");
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    unsigned appl = LastAppl();
    BYTES alert = Msg(appl, 0x01, 0x81, 0x4711, 0x901);
    Add16(alert, 0);
    Fake.Queue(appl, Done(alert));
    Fake.Drain(appl);
    std::string text = log.SoFar();
    EXPECT_NE(std::string::npos, text.find("ALERT_CONF for PLCI 901 of no tracked call")) << text;
    EXPECT_EQ(std::string::npos, text.find("malformed message 01/81")) << text;
    EXPECT_TRUE(ev.Get().empty());
}

TEST_F(IsdnDevice, FaxResultsAndSendStrings) {
    Fake.Profile[8] = 0x10;
    Fake.Profile[12] = 0x10;
    Fake.Profile[16] = 0x30;
    ISDNIO fax("45", "IMAGE", NULL);
    fax.SetFaxSendStrings("M\xfcller", "+49 30 1234");
    ASSERT_EQ(fax.MakeCall("123"), 1);
    PUT req = Fake.PutsOf(0x0280)[0];
    // B protocol struct: 4/4/5 and the B3 configuration with station id and head line.
    size_t at = 14 + 1 + req.Bytes[14] + 1 + req.Bytes[15 + req.Bytes[14]] + 2;
    BYTES bp(req.Bytes.begin() + at, req.Bytes.begin() + at + 1 + req.Bytes[at]);
    EXPECT_EQ(bp, (BYTES{32, 4, 0, 4, 0, 5, 0, 0, 0, 23, 1, 0, 0, 0, 11, '+', '4', '9', ' ', '3', '0', ' ', '1', '2',
                         '3', '4', 6, 'M', 0x81, 'l', 'l', 'e', 'r'}));
    unsigned appl = LastAppl();
    BYTES d = Msg(appl, 0x84, 0x82, 0x4600, fax.dNCCI);
    Add16(d, 0);
    BYTES ncpi = {29, 0x80, 0x25, 0x01, 0xE0, 0, 0, 3, 0, 20};
    const char *id = "+49 30 12345678     ";
    ncpi.insert(ncpi.end(), id, id + 20);
    d.insert(d.end(), ncpi.begin(), ncpi.end());
    Fake.Queue(appl, Done(d));
    ASSERT_TRUE(Fake.WaitPuts(0x0480, 1));
    Fake.Drain(appl);
    HASH h;
    fax.StoreFaxResults(h);
    EXPECT_STREQ(h["FaxCSID"].Buffer, id);
    EXPECT_STREQ(h["FaxBitrate"].Buffer, "9600");
    EXPECT_STREQ(h["FaxResolution"].Buffer, "HIGH");
    EXPECT_STREQ(h["FaxTransMode"].Buffer, "NOECM MR MMR");
    EXPECT_STREQ(h["FaxPages"].Buffer, "3");
    EXPECT_STREQ(h["FaxLastError"].Buffer, "3490");
    EXPECT_EQ(Info(fax, "FAXB3RESULTCODE"), "0000");
}

TEST_F(IsdnDevice, MessageNumbersAreMaskedTo15Bits) {
    ISDNIO dev("45", "SOUND", NULL);
    dev.wMessageNumber = 0x8001;
    EXPECT_EQ(dev.ListenReq(1, 0), 0u);
    EXPECT_EQ(W16(Fake.PutsOf(0x0580).back().Bytes, 6), 1u);
}

TEST_F(IsdnDevice, TwoDevicesListenToOneCall) {
    EVENTS a, b;
    ISDNIO mon1("", "MONITOR", "1 600"), mon2("", "MONITOR", "1 600");
    mon1.SetInfoCallback(&EVENTS::Callback, &a);
    mon2.SetInfoCallback(&EVENTS::Callback, &b);
    b.RingResult = 1;
    unsigned appl2 = LastAppl(), appl1 = appl2 - 1;
    Fake.Queue(appl1, ConnectInd(appl1, 0x901, 16, "5551", "030"));
    Fake.Queue(appl2, ConnectInd(appl2, 0x901, 16, "5551", "030"));
    ASSERT_TRUE(a.Saw("RING FROM"));
    ASSERT_TRUE(b.Saw("RING FROM"));
    Fake.Queue(appl1, DisconnectInd(appl1, 0x901, 0x3490));
    Fake.Queue(appl2, DisconnectInd(appl2, 0x901, 0x3490));
    EXPECT_TRUE(a.Saw("RING CANCEL DROPPED"));
    EXPECT_TRUE(b.Saw("RING CANCEL IGNORED"));
}

// A soft phone's outgoing call: progress, alerting, early B3 on in-band
// information, charging units and a diversion from INFO_IND.
TEST_F(IsdnDevice, VoiceCallProgressFromInfoIndications) {
    Fake.AnswerCalls = 0;
    ISDNIO phone("45", "VOICE", NULL);
    unsigned appl = LastAppl();
    int made = -1;
    std::thread t([&] { made = phone.MakeCall("5551"); });
    ASSERT_TRUE(Fake.WaitPuts(0x0280, 1));
    Fake.Drain(appl);
    unsigned plci = phone.dPLCI;
    ASSERT_NE(plci, 0xFFFFFFFFu);
    auto info = [&](unsigned number, const BYTES &element) {
        BYTES m = Msg(appl, 0x08, 0x82, 0x4700 + number % 256, plci);
        Add16(m, number);
        m.push_back((unsigned char)element.size());
        m.insert(m.end(), element.begin(), element.end());
        Fake.Queue(appl, Done(m));
    };
    info(0x800D, BYTES());
    Fake.Drain(appl);
    EXPECT_EQ(Info(phone, "CALLING_PROGRESS"), "ESTABLISHING");
    info(0x8001, BYTES());
    t.join();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Info(phone, "CALLING_PROGRESS"), "ALERTING");
    info(0x001E, BYTES{0x81, 0x88});
    ASSERT_TRUE(Fake.WaitPuts(0x8280, 1));
    Fake.Drain(appl);
    EXPECT_EQ(Info(phone, "CALLING_PROGRESS"), "EARLY_B3_CONNECTED");
    info(0x4000, BYTES{0x07, 0x00});
    info(0x0074, BYTES{0x21, 0x00, 0x80, '0', '3', '0', '5', '5'});
    Fake.Drain(appl);
    EXPECT_EQ(Info(phone, "UNITS"), "7");
    EXPECT_EQ(Info(phone, "CALL_IS_REDIRECTED"), "1");
    EXPECT_EQ(Info(phone, "ORIGINAL_DESTINATION_NUMBER"), "N03055");
    // Every indication was answered.
    EXPECT_EQ(Fake.PutsOf(0x0883).size(), 5u);
    // The far end answers: connected without a second B3 request.
    Fake.Queue(appl, Done(Msg(appl, 0x03, 0x82, 0x4800, plci)));
    Fake.Drain(appl);
    EXPECT_EQ(Fake.PutsOf(0x8280).size(), 1u);
    EXPECT_EQ(Info(phone, "CALLING_PROGRESS"), "CONNECTED");
    info(0x8045, BYTES{0x02, 0x80, 0x90});
    Fake.Drain(appl);
    EXPECT_EQ(Info(phone, "CALLING_PROGRESS"), "DISCONNECTED");
}

// Ring result 0: the device's own pickup delay runs out, then it answers.
TEST_F(IsdnDevice, DefaultRingResultAnswersAfterThePickupDelay) {
    EVENTS ev;
    ISDNIO dev("5551", "SOUND", "1 1");
    dev.SetInfoCallback(&EVENTS::Callback, &ev);
    unsigned appl = LastAppl();
    int accepted = -1;
    std::thread t([&] { accepted = dev.AcceptCall(); });
    ASSERT_TRUE(Fake.WaitPuts(0x0580, 2));
    auto start = std::chrono::steady_clock::now();
    Fake.Queue(appl, ConnectInd(appl, 0xA01, 16, "5551", "0301"));
    ASSERT_TRUE(Fake.WaitPuts(0x0283, 1));
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(s, 0.9);
    EXPECT_EQ(W16(Fake.PutsOf(0x0283)[0].Bytes, 12), 0u);
    t.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(Fake.PutsOf(0x0180).size(), 1u);
}

// Pickup delays beyond what 32 bits of milliseconds hold (a parameter of
// 2^31 seconds, a ring result of 256 plus 2^31 - 257 seconds) are computed
// without overflow: the call is alerted and not answered (an overflow gave
// a negative delay, which answered at once), until its caller hangs up.
TEST_F(IsdnDevice, HugePickupDelaysAreNotAnsweredAtOnce) {
    const struct {
        const char *Parm;
        int Result;
    } cases[] = {{"1 2147483648", 0}, {"1 4294967295", 0}, {"1 1", 2147483647}, {"1 1", 256 + 2147484}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Parm) + " " + std::to_string(c.Result));
        {
            std::lock_guard<std::mutex> g(Fake.Mu);
            Fake.Puts.clear();
        }
        EVENTS ev;
        ev.RingResult = c.Result;
        ISDNIO dev("5551", "SOUND", c.Parm);
        dev.SetInfoCallback(&EVENTS::Callback, &ev);
        unsigned appl = LastAppl();
        std::thread t([&] { dev.AcceptCall(); });
        ASSERT_TRUE(Fake.WaitPuts(0x0580, 2));
        Fake.Queue(appl, ConnectInd(appl, 0xB01, 16, "5551", "0301"));
        ASSERT_TRUE(Fake.WaitPuts(0x0180, 1)) << "alerted";
        EXPECT_FALSE(Fake.WaitPuts(0x0283, 1, 1500)) << "answered at once";
        Fake.Queue(appl, DisconnectInd(appl, 0xB01, 0x3490));
        dev.DropAccept();
        t.join();
    }
}

// A library that never confirms the listen that wakes the loop: the device
// releases its application, which ends the library's wait, and the loop
// ends by itself; no thread is ended by force.
TEST_F(IsdnDevice, ShutdownWhenTheWakeUpNeverComes) {
    auto start = std::chrono::steady_clock::now();
    {
        ISDNIO dev("45", "SOUND", NULL);
        Fake.Drain(LastAppl());   // the loop waits in the library
        std::lock_guard<std::mutex> g(Fake.Mu);
        Fake.SilentListen = 1;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(s, 3.5);
    EXPECT_LT(s, 10.0);
    EXPECT_EQ(Fake.Releases, 1u);
}

// ---- supplementary services ----------------------------------------------------------

namespace {

// The bytes of a put message from offset 12 on (after header and address).
BYTES Body(const PUT &p) { return BYTES(p.Bytes.begin() + 12, p.Bytes.end()); }

bool WaitTrue(const std::function<bool()> &cond, int ms = 5000) {
    for (int i = 0; i < ms / 5; i++) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

}  // namespace

TEST_F(IsdnDevice, SupplServiceCheckFollowsTheSupportedServices) {
    struct CASE {
        unsigned services, info;
        int profile;
        int hold, suspend, transfer, forward;
    } cases[] = {
        {0x11, 0, 1, 1, 0, 0, 1}, {0x17, 0, 1, 1, 1, 1, 1}, {0x06, 0, 1, 0, 1, 1, 0},
        {0x17, 0x300E, 1, 0, 0, 0, 0},   // the answer carries an error: nothing is taken
        {0x17, 0, 0, 0, 0, 0, 0},        // the profile offers no services: not asked
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.services);
        Fake.Services = c.services;
        Fake.ServicesInfo = c.info;
        Fake.Profile[4] = c.profile ? 0x10 : 0;
        {
            std::lock_guard<std::mutex> g(Fake.Mu);
            Fake.Puts.clear();
        }
        ISDNIO dev("45", "SOUND", NULL);
        EXPECT_EQ(Fake.PutsOf(0x8080).size(), (size_t)c.profile);
        EXPECT_EQ(dev.SupplServiceCheck(2), c.hold);
        EXPECT_EQ(dev.SupplServiceCheck(4), c.suspend);
        EXPECT_EQ(dev.SupplServiceCheck(6), c.transfer);
        EXPECT_EQ(dev.SupplServiceCheck(9), c.forward);
        EXPECT_EQ(dev.SupplServiceCheck(3), 0);
        EXPECT_EQ(dev.SupplServiceCheck(0), 0);
    }
}

TEST_F(IsdnDevice, HoldAndRetrieveKeepTheCall) {
    Fake.Profile[4] = 0x10;
    ISDNIO dev("45", "SOUND", NULL);
    ASSERT_EQ(dev.MakeCall("123"), 1);
    unsigned plci = dev.dPLCI, ncci = dev.dNCCI;
    EXPECT_EQ(dev.SupplServiceCall(2, NULL), 1);
    PUT req = Fake.PutsOf(0x8080).back();
    EXPECT_EQ(req.Bytes.size(), 18u);
    EXPECT_EQ(W32(req.Bytes, 8), ncci);
    EXPECT_EQ(Body(req), (BYTES{0x03, 0x00, 0x03, 0x02, 0x00, 0x00}));
    // Held: the call stays without its B3 connection; nothing of ours clears it.
    Fake.Drain(LastAppl());
    EXPECT_EQ(Info(dev, "ONLINE"), "1");
    EXPECT_EQ(dev.dPLCI, plci);
    EXPECT_FALSE(dev.boolB3Connected);
    EXPECT_TRUE(Fake.PutsOf(0x0480).empty());
    EXPECT_EQ(Fake.PutsOf(0x8083).size(), 1u);   // FACILITY_RESP
    // Retrieved: a new B3 connection on the same PLCI.
    EXPECT_EQ(dev.SupplServiceCall(3, NULL), 1);
    req = Fake.PutsOf(0x8080).back();
    EXPECT_EQ(W32(req.Bytes, 8), plci);
    EXPECT_EQ(Body(req), (BYTES{0x03, 0x00, 0x03, 0x03, 0x00, 0x00}));
    EXPECT_TRUE(dev.boolB3Connected);
    EXPECT_EQ(Fake.PutsOf(0x8280).size(), 2u);
    EXPECT_EQ(dev.DevWrite("abc", 3), 1);
    EXPECT_TRUE(Fake.WaitPuts(0x8680, 1));
}

TEST_F(IsdnDevice, SuspendAndResumeOnAnotherDevice) {
    Fake.Profile[4] = 0x10;
    ISDNIO a("45", "SOUND", NULL), b("45", "SOUND", NULL);
    ASSERT_EQ(a.MakeCall("123"), 1);
    unsigned ncci = a.dNCCI;
    EXPECT_EQ(a.SupplServiceCall(4, "A"), 1);
    PUT req = Fake.PutsOf(0x8080).back();
    EXPECT_EQ(req.Bytes.size(), 20u);
    EXPECT_EQ(W32(req.Bytes, 8), ncci);
    EXPECT_EQ(Body(req), (BYTES{0x03, 0x00, 0x05, 0x04, 0x00, 0x02, 0x01, 'A'}));
    Fake.Drain(LastAppl() - 1);
    EXPECT_EQ(Info(a, "ONLINE"), "0");
    // The network clears a suspended call itself: no disconnect of ours.
    EXPECT_TRUE(Fake.PutsOf(0x0480).empty());

    EXPECT_EQ(b.SupplServiceCall(5, "AB"), 1);
    req = Fake.PutsOf(0x8080).back();
    EXPECT_EQ(req.Bytes.size(), 21u);
    EXPECT_EQ(W32(req.Bytes, 8), 1u);
    EXPECT_EQ(Body(req), (BYTES{0x03, 0x00, 0x06, 0x05, 0x00, 0x03, 0x02, 'A', 'B'}));
    EXPECT_EQ(Info(b, "ONLINE"), "1");
    EXPECT_TRUE(b.boolB3Connected);
    EXPECT_EQ(W32(Fake.PutsOf(0x8280).back().Bytes, 8), b.dPLCI);
    EXPECT_NE(b.dPLCI, 0xFFFFFFFFu);

    // Identity texts of other lengths give identity 0.
    EXPECT_EQ(a.SupplServiceCall(5, "ABC"), 1);
    EXPECT_EQ(Body(Fake.PutsOf(0x8080).back()), (BYTES{0x03, 0x00, 0x05, 0x05, 0x00, 0x02, 0x01, 0x00}));
    // Resume on a device that has a call is a program error: nothing is sent.
    size_t before = Fake.PutsOf(0x8080).size();
    AssertRecorder rec;
    EXPECT_EQ(b.SupplServiceCall(5, "A"), 0);
    EXPECT_EQ(rec.CountOf("this->dPLCI==-1"), 1u);
    EXPECT_EQ(Fake.PutsOf(0x8080).size(), before);
}

// A transfer opens its second call on the transport and controller of the
// held one and joins both.
TEST_F(IsdnDevice, TransferJoinsTheHeldCallWithASecondOne) {
    Fake.Profile[4] = 0x10;
    ISDNIO dev("45", "SOUND", "2F");
    ASSERT_EQ(dev.MakeCall("123"), 1);
    unsigned plci = dev.dPLCI;
    unsigned appl = LastAppl();
    EXPECT_EQ(Fake.RouterRegistrations, 1u);
    EXPECT_EQ(dev.SupplServiceCall(6, "777"), 1);
    EXPECT_EQ(Fake.RouterRegistrations, 2u);
    std::vector<PUT> connects = Fake.PutsOf(0x0280);
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_NE(connects[1].ApplId, appl);
    EXPECT_EQ(W32(connects[1].Bytes, 8), 2u);   // controller 2
    // The second call's B3 connection was cleared before the join.
    std::vector<PUT> b3 = Fake.PutsOf(0x8480);
    ASSERT_GE(b3.size(), 1u);
    EXPECT_EQ(b3[0].ApplId, connects[1].ApplId);
    std::vector<PUT> fac = Fake.PutsOf(0x8080);
    PUT ect = fac.back();
    EXPECT_EQ(ect.Bytes.size(), 22u);
    EXPECT_EQ(W32(ect.Bytes, 8), plci);
    EXPECT_EQ(Body(ect), (BYTES{0x03, 0x00, 0x07, 0x06, 0x00, 0x04, (unsigned char)(plci & 0xFF),
                                (unsigned char)(plci >> 8), 0, 0}));
    // Held first (function 2), then joined.
    int holds = 0;
    for (const PUT &p : fac)
        holds += p.Bytes[15] == 2;
    EXPECT_EQ(holds, 1);
    Fake.Drain(appl);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    // The second device is gone with its application.
    EXPECT_TRUE(WaitTrue([&] {
        std::lock_guard<std::mutex> g(Fake.Mu);
        return Fake.Registered[connects[1].ApplId] == 0;
    }));
}

TEST_F(IsdnDevice, TransferWhoseSecondCallFailsLeavesTheCallHeld) {
    Fake.Profile[4] = 0x10;
    ISDNIO dev("45", "SOUND", NULL);
    ASSERT_EQ(dev.MakeCall("123"), 1);
    Fake.BusyReason = 0x3491;
    EXPECT_EQ(dev.SupplServiceCall(6, "777"), 0);
    EXPECT_EQ(Fake.RouterRegistrations, 0u);
    Fake.Drain(LastAppl());
    EXPECT_EQ(Info(dev, "ONLINE"), "1");
    EXPECT_FALSE(dev.boolB3Connected);
    for (const PUT &p : Fake.PutsOf(0x8080))
        EXPECT_NE(p.Bytes[15], 6);
    EXPECT_EQ(dev.SupplServiceCall(3, NULL), 1);
    EXPECT_TRUE(dev.boolB3Connected);
    // An empty number is a program error.
    AssertRecorder rec;
    EXPECT_EQ(dev.SupplServiceCall(6, ""), 0);
    EXPECT_EQ(rec.CountOf("number!=\"\""), 1u);
}

TEST_F(IsdnDevice, CallForwardingRequests) {
    Fake.Profile[4] = 0x10;
    ISDNIO dev("45", "SOUND", NULL);
    struct CASE {
        int service;
        const char *text;
        BYTES body;
    } cases[] = {
        {9, "BUSY|5551|5552|1",
         {0x03, 0x00, 0x1C, 0x09, 0x00, 0x19, 0xFF, 0xFF, 0, 0, 1, 0, 1, 0, 7, 0, 0, 0, '5', '5', '5', '1', 7, 0, 0,
          0, '5', '5', '5', '2', 0}},
        {9, "noreply|1|22|7", {0x03, 0x00, 0x17, 0x09, 0x00, 0x14, 0xFF, 0xFF, 0, 0, 2, 0, 7, 0, 4, 0, 0, 0, '1', 5,
                               0, 0, 0, '2', '2', 0}},
        {10, "Unconditional|5551|1", {0x03, 0x00, 0x13, 0x0A, 0x00, 0x10, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 7, 0, 0, 0,
                                      '5', '5', '5', '1'}},
        {11, "BUSY|5551|1", {0x03, 0x00, 0x13, 0x0B, 0x00, 0x10, 0xFF, 0xFF, 0, 0, 1, 0, 1, 0, 7, 0, 0, 0, '5', '5',
                             '5', '1'}},
        {12, NULL, {0x03, 0x00, 0x07, 0x0C, 0x00, 0x04, 0xFF, 0xFF, 0, 0}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        EXPECT_EQ(dev.SupplServiceCall(c.service, c.text), 1);
        PUT req = Fake.PutsOf(0x8080).back();
        EXPECT_EQ(W32(req.Bytes, 8), 1u);
        EXPECT_EQ(Body(req), c.body);
    }
    // Another type of forwarding is a program error and counts as unconditional.
    AssertRecorder rec;
    EXPECT_EQ(dev.SupplServiceCall(10, "SOMETIMES|5551|1"), 1);
    ASSERT_EQ(rec.CountOf("FALSE"), 1u);
    EXPECT_NE(rec.Reports()[0].Info.find("SOMETIMES"), std::string::npos);
    EXPECT_EQ(Fake.PutsOf(0x8080).back().Bytes[22], 0);
    // Services it does not serve, and services that need a call: nothing is sent.
    size_t before = Fake.PutsOf(0x8080).size();
    EXPECT_EQ(dev.SupplServiceCall(7, "x"), 0);
    EXPECT_EQ(dev.SupplServiceCall(0, NULL), 0);
    EXPECT_EQ(dev.SupplServiceCall(2, NULL), 0);
    EXPECT_EQ(dev.SupplServiceCall(3, NULL), 0);
    EXPECT_EQ(dev.SupplServiceCall(4, "A"), 0);
    EXPECT_EQ(Fake.PutsOf(0x8080).size(), before);
}

TEST_F(IsdnDevice, CallForwardingQueries) {
    Fake.Profile[4] = 0x10;
    ISDNIO dev("45", "SOUND", NULL);
    Fake.QueryList = {7, 0, 0, 0, '5', '5', '5', '1', 7, 0, 0, 0, '5', '5', '5', '2'};
    EXPECT_EQ(dev.SupplServiceCall(12, NULL), 1);
    EXPECT_EQ(Info(dev, "INTERROGATE_NUMBERS"), "5551|5552");
    Fake.QueryList = {21, 1, 0, 1, 0, 7, 0, 0, 0, '5', '5', '5', '1', 7, 0, 0, 0, '9', '9', '9', '9', 0};
    EXPECT_EQ(dev.SupplServiceCall(11, "BUSY|5551|1"), 1);
    EXPECT_EQ(Info(dev, "INTERROGATE_PARAMS"), "5551|9999");
    // Refused by the line in its indication: the error texts, and failure.
    Fake.IndReason = 0x3303;
    EXPECT_EQ(dev.SupplServiceCall(12, NULL), 0);
    EXPECT_EQ(Info(dev, "INTERROGATE_NUMBERS"), "<ERROR>|<ERROR>");
    EXPECT_EQ(dev.SupplServiceCall(11, "BUSY|5551|1"), 0);
    EXPECT_EQ(Info(dev, "INTERROGATE_PARAMS"), "<ERROR>");
    EXPECT_EQ(dev.SupplServiceCall(9, "BUSY|5551|5552|1"), 0);
    // Every indication was answered.
    EXPECT_EQ(Fake.PutsOf(0x8083).size(), 5u);
    // Refused in the confirmation: no indication comes, the service ends at once.
    Fake.IndReason = 0;
    Fake.ServiceRefusal = 0x300E;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dev.SupplServiceCall(10, "BUSY|5551|1"), 0);
    EXPECT_EQ(dev.SupplServiceCall(12, NULL), 0);
    EXPECT_EQ(Info(dev, "INTERROGATE_NUMBERS"), "<ERROR>|<ERROR>");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

// A hold the line refuses ends at once and leaves the call as it was; one the
// line never answers waits until the call is gone; a resume or a query that
// the line never answers waits until the device is destroyed.
TEST_F(IsdnDevice, ServiceWaitsEndWithTheCallOrTheDevice) {
    Fake.Profile[4] = 0x10;
    {
        ISDNIO dev("45", "SOUND", NULL);
        ASSERT_EQ(dev.MakeCall("123"), 1);
        Fake.ServiceRefusal = 0x300E;
        EXPECT_EQ(dev.SupplServiceCall(2, NULL), 0);
        EXPECT_EQ(dev.SupplServiceCall(4, "A"), 0);
        Fake.ServiceRefusal = 0;
        Fake.IndReason = 0x3303;
        EXPECT_EQ(dev.SupplServiceCall(2, NULL), 0);
        Fake.IndReason = 0;
        Fake.Drain(LastAppl());
        EXPECT_TRUE(dev.boolB3Connected);
        EXPECT_EQ(dev.boolKeepCallAfterB3, 0);
        EXPECT_TRUE(Fake.PutsOf(0x0480).empty());
        EXPECT_TRUE(Fake.PutsOf(0x8480).empty());
    }
    {
        ISDNIO dev("45", "SOUND", NULL);
        ASSERT_EQ(dev.MakeCall("123"), 1);
        unsigned appl = LastAppl();
        Fake.SilentLine = 1;
        {
            std::lock_guard<std::mutex> g(Fake.Mu);
            Fake.Puts.clear();
        }
        std::atomic<int> result(-1);
        std::thread t([&] { result = dev.SupplServiceCall(2, NULL); });
        // The hold is asked for and waits: only then the call goes.
        ASSERT_TRUE(Fake.WaitPuts(0x8080, 1, 10000));
        EXPECT_EQ(result.load(), -1);
        Fake.Queue(appl, DisconnectInd(appl, dev.dPLCI, 0x3490));
        EXPECT_TRUE(WaitTrue([&] { return result.load() != -1; }));
        t.join();
        EXPECT_EQ(result.load(), 0);
        // Nothing of ours cleared the call.
        EXPECT_TRUE(Fake.PutsOf(0x0480).empty());
    }
    Fake.SilentLine = 1;
    struct CASE {
        int service;
        const char *text;
        int result;
    } cases[] = {{5, "A", 0}, {12, NULL, 1}, {3, NULL, 0}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.service);
        ISDNIO *dev = new ISDNIO("45", "SOUND", NULL);
        if (c.service == 3) {
            Fake.SilentLine = 0;
            ASSERT_EQ(dev->MakeCall("123"), 1);
            Fake.SilentLine = 1;
        }
        size_t requests = Fake.PutsOf(0x8080).size();
        std::atomic<int> result(-1);
        std::thread t([&] { result = dev->SupplServiceCall(c.service, c.text); });
        // The service has sent its request and waits for the line: only
        // then the device goes.
        ASSERT_TRUE(Fake.WaitPuts(0x8080, requests + 1, 10000));
        EXPECT_EQ(result.load(), -1);
        if (c.service == 12) {
            EXPECT_EQ(Info(*dev, "INTERROGATE_NUMBERS"), "<ERROR>|<ERROR>");
        }
        auto start = std::chrono::steady_clock::now();
        delete dev;
        t.join();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(s, 8.0);
        EXPECT_EQ(result.load(), c.result);
    }
}

// A service call admitted just before the device's destruction began, and
// held between its admission and its turn (the hook widens that window until
// the destruction is over or 2 s have passed), is waited for by the
// destructor: the object outlives the call, and the call, finding the device
// going, sends nothing.
TEST_F(IsdnDevice, DestructionWaitsForAnAdmittedServiceCall) {
    Fake.Profile[4] = 0x10;
    Fake.SilentLine = 1;
    static std::atomic<int> admitted, deleted, deletedwhileheld;
    admitted = 0;
    deleted = 0;
    deletedwhileheld = -1;
    ISDNIO::pServiceAdmittedHook = [](ISDNIO *) {
        admitted = 1;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!deleted.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        deletedwhileheld = deleted.load();
    };
    ISDNIO *dev = new ISDNIO("45", "SOUND", NULL);
    size_t requests = Fake.PutsOf(0x8080).size();
    std::atomic<int> result(-1);
    std::thread t([&] { result = dev->SupplServiceCall(12, NULL); });
    ASSERT_TRUE(WaitTrue([&] { return admitted.load() != 0; }, 10000));
    delete dev;
    deleted = 1;
    t.join();
    ISDNIO::pServiceAdmittedHook = NULL;
    EXPECT_EQ(deletedwhileheld.load(), 0) << "the destructor returned while an admitted service call was held";
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(Fake.PutsOf(0x8080).size(), requests) << "a device being destroyed sent a service request";
}

// ---- the D-channel trace -----------------------------------------------------------------

namespace {

// A MANUFACTURER_IND of the AVM trace: kind, and a layer-2 frame with the
// TEI octet carrying a Q.931 message (call reference, type, optional cause).
BYTES TraceInd(unsigned applid, unsigned kind, const BYTES &frame) {
    BYTES m = Msg(applid, 0xFF, 0x82, 0x4C00, 1);
    Add32(m, 0x214D5641);
    Add32(m, 0);
    Add32(m, 1);
    m.push_back((unsigned char)(frame.size() + 2));
    Add16(m, kind);
    m.insert(m.end(), frame.begin(), frame.end());
    return Done(m);
}
BYTES Q931(unsigned tei, unsigned cref, unsigned type, unsigned cause = 0) {
    BYTES f = {0x02, (unsigned char)tei, 0x00, 0x00, 0x08, 0x01, (unsigned char)cref, (unsigned char)type};
    if (cause) {
        f.push_back(0x08);
        f.push_back(0x02);
        Add16(f, cause);
    }
    return f;
}

}  // namespace

TEST_F(IsdnDevice, TraceIsSwitchedOnlyOnAvmControllers) {
    struct CASE {
        const char *maker;
        int result;
    } cases[] = {{"Stand-in controller", 0}, {"avm gmbh", 0}, {"AVM Berlin", 1}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.maker);
        Fake.Manufacturer = c.maker;
        {
            std::lock_guard<std::mutex> g(Fake.Mu);
            Fake.Puts.clear();
        }
        EVENTS ev;
        {
            ISDNIO mon("", "MONITOR", "1 600");
            mon.SetInfoCallback(&EVENTS::Callback, &ev);
            EXPECT_EQ(mon.ActivateS0Info(1), c.result);
            EXPECT_EQ(mon.boolS0InfoActive, c.result);
            std::vector<PUT> reqs = Fake.PutsOf(0xFF80);
            ASSERT_EQ(reqs.size(), (size_t)c.result);
            if (c.result) {
                EXPECT_EQ(reqs[0].Bytes.size(), 29u);
                EXPECT_EQ(W32(reqs[0].Bytes, 8), 1u);
                EXPECT_EQ(Body(reqs[0]), (BYTES{'A', 'V', 'M', '!', 0, 0, 0, 0, 1, 0, 0, 0, 4, 0x80, 0x0C, 0, 0}));
                EXPECT_EQ(Info(mon, "STATUS_BCHANNEL"), "00");
            } else {
                EXPECT_EQ(Info(mon, "STATUS_BCHANNEL"), "");
            }
            unsigned appl = LastAppl();
            Fake.Queue(appl, TraceInd(appl, 1024, Q931(0xFF, 5, 0x05)));
            Fake.Drain(appl);
        }
        // A running trace is switched off by the destructor.
        std::vector<PUT> reqs = Fake.PutsOf(0xFF80);
        ASSERT_EQ(reqs.size(), (size_t)(2 * c.result));
        if (c.result) {
            EXPECT_EQ(W16(reqs[1].Bytes, 25), 0u);
            EXPECT_EQ(ev.Get(), (std::vector<std::string>{"DSS1 INFO 10"}));
        } else {
            EXPECT_TRUE(ev.Get().empty());
        }
    }
}

TEST_F(IsdnDevice, TraceFollowsTheCallsOfTheBus) {
    Fake.Manufacturer = "AVM";
    EVENTS ev;
    ISDNIO mon("", "MONITOR", "1 600");
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    ASSERT_EQ(mon.ActivateS0Info(1), 1);
    unsigned appl = LastAppl();
    struct STEP {
        unsigned kind;
        BYTES frame;
        const char *line;   // NULL: no line
    } steps[] = {
        {1024, Q931(0xFF, 0x05, 0x05), "DSS1 INFO 10"},            // incoming call offered to the bus
        {2048, Q931(0x81, 0x06, 0x05), NULL},                      // sent by the controller
        {512, Q931(0x81, 0x06, 0x05), NULL},                       // other data
        {1024, BYTES{0x02, 0x81, 0x00, 0x00, 0x09, 0x01, 0x06, 0x05}, NULL},   // not Q.931
        {1024, BYTES{0x02, 0x81, 0x08, 0x01, 0x06}, NULL},         // too short
        {1024, Q931(0x81, 0x85, 0x4D, 0x9A82), NULL},              // non-selected: not ours
        {1024, Q931(0x43, 0x85, 0x0F), "DSS1 INFO 20"},            // answered by TEI 0x43: completed
        {1024, Q931(0x81, 0x07, 0x0D), "DSS1 INFO 21"},            // a call going out
        {1024, Q931(0x81, 0x07, 0x07), "DSS1 INFO 22"},
        {1024, Q931(0x81, 0x07, 0x33), NULL},                      // unhandled type
        {1024, Q931(0x43, 0x05, 0x5A), "DSS1 INFO 02"},
        {1024, Q931(0x43, 0x05, 0x45), NULL},                      // already gone
        {1024, Q931(0x81, 0x07, 0x45, 0x9080), "DSS1 INFO 00"},
    };
    size_t lines = 0;
    for (const STEP &s : steps) {
        SCOPED_TRACE(lines);
        Fake.Queue(appl, TraceInd(appl, s.kind, s.frame));
        Fake.Drain(appl);
        std::vector<std::string> got = ev.Get();
        if (s.line) {
            ASSERT_EQ(got.size(), lines + 1);
            EXPECT_EQ(got.back(), s.line);
            lines++;
        } else {
            EXPECT_EQ(got.size(), lines);
        }
    }
    EXPECT_EQ(mon.S0Ids.Keys.ItemCount, 0);
    // A repeated SETUP keeps its slot; the controller's MANUFACTURER_CONF frees all.
    Fake.Queue(appl, TraceInd(appl, 1024, Q931(0xFF, 0x09, 0x05)));
    Fake.Queue(appl, TraceInd(appl, 1024, Q931(0xFF, 0x09, 0x05)));
    Fake.Drain(appl);
    EXPECT_EQ(Info(mon, "STATUS_BCHANNEL"), "10");
    ASSERT_EQ(mon.ActivateS0Info(1), 1);
    Fake.Drain(appl);
    EXPECT_EQ(Info(mon, "STATUS_BCHANNEL"), "00");
    EXPECT_EQ(mon.S0Ids.Keys.ItemCount, 0);
}

TEST_F(IsdnDevice, TraceWithAllSlotsTakenSwitchesItselfOff) {
    Fake.Manufacturer = "AVM";
    EVENTS ev;
    ISDNIO mon("", "MONITOR", "1 600");
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    ASSERT_EQ(mon.ActivateS0Info(1), 1);
    unsigned appl = LastAppl();
    for (unsigned cref = 1; cref <= 33; cref++)
        Fake.Queue(appl, TraceInd(appl, 1024, Q931(0x81, cref, 0x0D)));
    Fake.Drain(appl);
    ASSERT_EQ(ev.Get().size(), 33u);
    EXPECT_EQ(ev.Get().back(), "DSS1 INFO 11");
    for (int i = 0; i < 33; i++)
        EXPECT_EQ(mon.bChannel[i], 1);
    Fake.Queue(appl, TraceInd(appl, 1024, Q931(0x81, 34, 0x05)));
    Fake.Drain(appl);
    ASSERT_EQ(ev.Get().size(), 34u);
    EXPECT_EQ(ev.Get().back(), "DSS1 INFO ");
    EXPECT_EQ(mon.boolS0InfoActive, 0);
    std::vector<PUT> reqs = Fake.PutsOf(0xFF80);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(W16(reqs[1].Bytes, 25), 0u);
    EXPECT_EQ(Info(mon, "STATUS_BCHANNEL"), "");
    // Switched off: no more lines.
    Fake.Queue(appl, TraceInd(appl, 1024, Q931(0x81, 1, 0x45)));
    Fake.Drain(appl);
    EXPECT_EQ(ev.Get().size(), 34u);
}

TEST_F(IsdnDevice, MalformedTraceIndicationsAreDropped) {
    Fake.Manufacturer = "AVM";
    EVENTS ev;
    ISDNIO mon("", "MONITOR", "1 600");
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    ASSERT_EQ(mon.ActivateS0Info(1), 1);
    unsigned appl = LastAppl();
    BYTES good = TraceInd(appl, 1024, Q931(0xFF, 5, 0x05));
    for (size_t n = 12; n < good.size(); n++) {
        BYTES cut(good.begin(), good.begin() + (long)n);
        Fake.Queue(appl, Done(cut));
    }
    BYTES claims = good;
    claims[24] = 200;
    Fake.Queue(appl, claims);
    Fake.Drain(appl);
    EXPECT_TRUE(ev.Get().empty());
    Fake.Queue(appl, good);
    EXPECT_TRUE(ev.Saw("DSS1 INFO 10"));
}

// Pickup without an offered call is a program error, refused without
// touching the call table.
TEST_F(IsdnDevice, PickupWithoutAnOfferedCallIsRefused) {
    ISDNIO phone("5551", "VOICE", "1 600");
    AssertRecorder rec;
    EXPECT_EQ(phone.PickupCall(1, 0), 0);
    EXPECT_EQ(rec.CountOf("i!=-1"), 1u);
    EXPECT_TRUE(Fake.PutsOf(0x0283).empty());
}
