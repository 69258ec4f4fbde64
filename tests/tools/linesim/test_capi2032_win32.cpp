// The adapter library CAPI2032.dll, loaded by path as a program loads it,
// against a real linesim process: the ten exported functions, messages both
// ways, the wait for a message, DATA_B3 in the layout of this build, and a
// simulator that cannot be reached. Messages are written out byte by byte.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "simpeer.h"

using simpeer::Bytes;
using simpeer::Hex;
using simpeer::Simulator;
using simpeer::ToHex;

namespace {

// Calls the adapter library through function pointers, the way a program that loads it at run time
// does, and compares the messages as hex text. Library loads the DLL and fills one table that the
// tests share, so the library stays loaded between tests while the fixture starts a new simulator
// for each of its own. SetUp names that simulator's port in an environment variable, which must
// happen before the test calls the library. A test then registers, puts the id it received into
// its messages with Message, and fetches answers with Next.
typedef DWORD(APIENTRY *REGISTER)(DWORD, DWORD, DWORD, DWORD, DWORD *);
typedef DWORD(APIENTRY *RELEASE)(DWORD);
typedef DWORD(APIENTRY *PUT_MESSAGE)(DWORD, LPVOID);
typedef DWORD(APIENTRY *GET_MESSAGE)(DWORD, LPVOID *);
typedef DWORD(APIENTRY *WAIT_FOR_SIGNAL)(DWORD);
typedef DWORD(APIENTRY *GET_MANUFACTURER)(char *);
typedef DWORD(APIENTRY *GET_VERSION)(DWORD *, DWORD *, DWORD *, DWORD *);
typedef DWORD(APIENTRY *GET_SERIAL_NUMBER)(char *);
typedef DWORD(APIENTRY *GET_PROFILE)(LPVOID, DWORD);
typedef DWORD(APIENTRY *INSTALLED)(void);

// The loaded library and a pointer for each of its exports. A pointer stays null when its name was
// not found, which the export test relies on.
struct Capi {
    HMODULE dll = nullptr;
    REGISTER Register = nullptr;
    RELEASE Release = nullptr;
    PUT_MESSAGE Put = nullptr;
    GET_MESSAGE Get = nullptr;
    WAIT_FOR_SIGNAL Wait = nullptr;
    GET_MANUFACTURER Manufacturer = nullptr;
    GET_VERSION Version = nullptr;
    GET_SERIAL_NUMBER Serial = nullptr;
    GET_PROFILE Profile = nullptr;
    INSTALLED Installed = nullptr;
};

std::string DllPath() {
    std::string path = CAPI2032_DLL;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    // A path without a drive letter is put on drive Z:, so /build/CAPI2032.dll becomes
    // Z:\build\CAPI2032.dll.
    if (path.size() > 1 && path[1] != ':')
        path = "Z:" + path;
    return path;
}

Capi &Library() {
    static Capi capi;
    // A failed load leaves the handle null, so the next call tries again; after a success the
    // table is not filled a second time.
    if (!capi.dll) {
        capi.dll = LoadLibraryA(DllPath().c_str());
        if (capi.dll) {
            // The step through void * keeps compilers from warning about a cast between unlike
            // function types.
            capi.Register = (REGISTER)(void *)GetProcAddress(capi.dll, "CAPI_REGISTER");
            capi.Release = (RELEASE)(void *)GetProcAddress(capi.dll, "CAPI_RELEASE");
            capi.Put = (PUT_MESSAGE)(void *)GetProcAddress(capi.dll, "CAPI_PUT_MESSAGE");
            capi.Get = (GET_MESSAGE)(void *)GetProcAddress(capi.dll, "CAPI_GET_MESSAGE");
            capi.Wait = (WAIT_FOR_SIGNAL)(void *)GetProcAddress(capi.dll, "CAPI_WAIT_FOR_SIGNAL");
            capi.Manufacturer = (GET_MANUFACTURER)(void *)GetProcAddress(capi.dll, "CAPI_GET_MANUFACTURER");
            capi.Version = (GET_VERSION)(void *)GetProcAddress(capi.dll, "CAPI_GET_VERSION");
            capi.Serial = (GET_SERIAL_NUMBER)(void *)GetProcAddress(capi.dll, "CAPI_GET_SERIAL_NUMBER");
            capi.Profile = (GET_PROFILE)(void *)GetProcAddress(capi.dll, "CAPI_GET_PROFILE");
            capi.Installed = (INSTALLED)(void *)GetProcAddress(capi.dll, "CAPI_INSTALLED");
        }
    }
    return capi;
}

// Low byte first, as CAPI messages are laid out: 0x0123 is stored as 23 01, and bits above the
// sixteenth are dropped. The vector must already reach past offset + 1.
void Put16(Bytes &b, size_t offset, uint32_t v) {
    b[offset] = uint8_t(v);
    b[offset + 1] = uint8_t(v >> 8);
}
void Put32(Bytes &b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[offset + size_t(i)] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is made unsigned 32 bits wide before it is shifted; a top byte of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A message written out in hex, with the application id put in.
Bytes Message(const char *hex, DWORD applId) {
    Bytes b = Hex(hex);
    // The id sits in bytes 2 and 3, right after the length word; the hex texts leave them 00.
    Put16(b, 2, applId);
    return b;
}

// A copy of the message the library handed out (its length word says how long).
Bytes Copy(const void *p) {
    const uint8_t *m = static_cast<const uint8_t *>(p);
    // The length counts the whole message including itself, so 0E 00 copies 14 bytes.
    return Bytes(m, m + Get16(m));
}

// LISTEN_REQ (05 80) of 0x1A = 26 bytes with message number 1 for controller 1.
const char kListenReq[] = "1A 00 00 00 05 80 01 00 01 00 00 00 42 00 00 00 12 00 01 00 00 00 00 00 00 00";
// The LISTEN_CONF (05 81) expected for it: the same message number and controller, then info 0 for
// success.
const char kListenConf[] = "0E 00 00 00 05 81 01 00 01 00 00 00 00 00";

class AdapterTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_NE(nullptr, capi.dll) << DllPath();
        ASSERT_TRUE(sim.Start()) << simpeer::ReadFile(sim.log);
        std::string endpoint = "127.0.0.1:" + std::to_string(sim.adapter);
        // The simulator picks a free port at each start, so the variable is set anew for each
        // test.
        SetEnvironmentVariableA("ONDEL_LINESIM", endpoint.c_str());
    }
    void TearDown() override {
        // Starts at -1 so that a Quit that failed cannot pass for exit code 0.
        int code = -1;
        EXPECT_TRUE(sim.Quit(&code));
        EXPECT_EQ(0, code) << simpeer::ReadFile(sim.log);
        // Otherwise the address of an ended simulator would be left for tests that follow.
        SetEnvironmentVariableA("ONDEL_LINESIM", nullptr);
    }

    // Polls for the next message of the application (the test never blocks for ever).
    bool Next(DWORD applId, Bytes *msg, void **where = nullptr, int timeoutMs = 10000) {
        // Counts the sleeps and not the clock: 10000 ms in steps of 10 are 1000 tries.
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            void *p = nullptr;
            DWORD rc = capi.Get(applId, &p);
            if (rc == 0) {
                *msg = Copy(p);
                // The library's own pointer, for tests that look at the buffer itself and not at
                // the copy.
                if (where)
                    *where = p;
                return true;
            }
            // 0x1104 says that the queue is empty. Another code is recorded as a failure, but the
            // polling goes on.
            EXPECT_EQ(0x1104u, rc);
            Sleep(10);
        }
        return false;
    }

    bool Waits(const std::string &status) {
        // The simulator notices a registration or a closed link in its own time, so its status is
        // asked up to 100 times, 50 ms apart, before the test gives up.
        for (int i = 0; i < 100; i++) {
            if (sim.Command("adapter status").find(status) != std::string::npos)
                return true;
            Sleep(50);
        }
        return false;
    }

    Capi &capi = Library();
    // Destroyed with the fixture, which ends the process even when Quit in TearDown failed.
    Simulator sim;
};

TEST(AdapterLibrary, ExportsTheTenFunctionsUndecorated) {
    Capi &capi = Library();
    ASSERT_NE(nullptr, capi.dll) << DllPath();
    EXPECT_NE(nullptr, capi.Register);
    EXPECT_NE(nullptr, capi.Release);
    EXPECT_NE(nullptr, capi.Put);
    EXPECT_NE(nullptr, capi.Get);
    EXPECT_NE(nullptr, capi.Wait);
    EXPECT_NE(nullptr, capi.Manufacturer);
    EXPECT_NE(nullptr, capi.Version);
    EXPECT_NE(nullptr, capi.Serial);
    EXPECT_NE(nullptr, capi.Profile);
    EXPECT_NE(nullptr, capi.Installed);
    // In a 32-bit build stdcall would decorate the name with the size of its arguments, five of 4
    // bytes making @20. Programs look for the plain name, so neither decorated form may be found.
    EXPECT_EQ(nullptr, GetProcAddress(capi.dll, "CAPI_REGISTER@20"));
    EXPECT_EQ(nullptr, GetProcAddress(capi.dll, "_CAPI_REGISTER@20"));
}

TEST(AdapterLibrary, SimulatorUnreachable) {
    Capi &capi = Library();
    ASSERT_NE(nullptr, capi.dll);
    // A port that was free a moment ago, a name, an address off this machine,
    // and no port at all: none is reached, and the last three are not tried.
    WSADATA wsa;
    // The test opens a socket of its own and so needs its own Winsock start, paired with
    // WSACleanup below.
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(0x7F000001);
    ASSERT_EQ(0, bind(s, (sockaddr *)&sa, sizeof(sa)));
    int len = sizeof(sa);
    // The bind asked for port 0; this tells which port the system chose, in network byte order.
    getsockname(s, (sockaddr *)&sa, &len);
    std::string freePort = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
    // The socket never listened and is now closed, so a connection to its port finds nobody.
    closesocket(s);
    WSACleanup();
    for (std::string endpoint : {freePort, std::string("linesim.example:5041"), std::string("10.1.2.3:5041"),
                                 std::string("127.0.0.1")}) {
        SCOPED_TRACE(endpoint);
        SetEnvironmentVariableA("ONDEL_LINESIM", endpoint.c_str());
        // 0x1009 is CAPI's code for "not installed".
        EXPECT_EQ(0x1009u, capi.Installed());
        // Any value but 0 would do: the check below shows that a failed registration sets the id
        // to 0 and does not leave it alone.
        DWORD applId = 77;
        EXPECT_EQ(0x1009u, capi.Register(3072, 1, 7, 2048, &applId));
        EXPECT_EQ(0u, applId);
        uint8_t profile[64];
        EXPECT_NE(0u, capi.Profile(profile, 0));
        // No application: the message functions refuse at once.
        void *p = nullptr;
        // 0x1101 is the code for an invalid application id. Wait has to return it as well, since
        // no message could ever end the wait.
        EXPECT_EQ(0x1101u, capi.Get(1, &p));
        EXPECT_EQ(0x1101u, capi.Wait(1));
    }
    SetEnvironmentVariableA("ONDEL_LINESIM", nullptr);
}

// Without the environment variable the library reads capi2032.ini from its
// own folder (here a copy of it under another name, so that it is a module of
// its own).
TEST_F(AdapterTest, FindsTheSimulatorFromTheFileBesideIt) {
    // SetUp has set the variable; it must go before the copy is loaded, or the file would not be
    // what decides.
    SetEnvironmentVariableA("ONDEL_LINESIM", nullptr);
    std::string folder = simpeer::UniqueName("inifolder");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    char full[MAX_PATH];
    // The full path makes LoadLibrary take exactly this copy and not search its usual folders.
    ASSERT_NE(0u, GetFullPathNameA(folder.c_str(), MAX_PATH, full, NULL));
    std::string copy = std::string(full) + "\\capi2032copy.dll";
    ASSERT_TRUE(CopyFileA(DllPath().c_str(), copy.c_str(), FALSE));
    std::string ini = std::string(full) + "\\capi2032.ini";
    // Addresses that must lead nowhere: a loopback port without a listener, a machine elsewhere,
    // and an empty entry.
    for (const char *address : {"127.0.0.1:1", "10.0.0.1:5041", ""}) {
        SCOPED_TRACE(address);
        std::string text = "[linesim]\r\naddress=" + std::string(address) + "\r\n";
        // Binary mode keeps the \r\n as written; text mode would turn it into \r\r\n.
        FILE *f = fopen(ini.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        HMODULE dll = LoadLibraryA(copy.c_str());
        ASSERT_NE(nullptr, dll);
        INSTALLED installed = (INSTALLED)(void *)GetProcAddress(dll, "CAPI_INSTALLED");
        ASSERT_NE(nullptr, installed);
        EXPECT_EQ(0x1009u, installed());
        // Drops the only reference to the copy, so the next round loads it afresh and nothing from
        // this file carries over.
        FreeLibrary(dll);
    }
    std::string text = "[linesim]\r\naddress=127.0.0.1:" + std::to_string(sim.adapter) + "\r\n";
    FILE *f = fopen(ini.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    HMODULE dll = LoadLibraryA(copy.c_str());
    ASSERT_NE(nullptr, dll);
    INSTALLED installed = (INSTALLED)(void *)GetProcAddress(dll, "CAPI_INSTALLED");
    REGISTER reg = (REGISTER)(void *)GetProcAddress(dll, "CAPI_REGISTER");
    ASSERT_NE(nullptr, installed);
    ASSERT_NE(nullptr, reg);
    EXPECT_EQ(0u, installed());
    DWORD applId = 0;
    EXPECT_EQ(0u, reg(3072, 1, 7, 2048, &applId));
    EXPECT_TRUE(Waits("applications=" + std::to_string(applId)));
    // Unloading the library closes its links: the simulator releases what it registered.
    FreeLibrary(dll);
    // A dash stands for an empty list of applications.
    EXPECT_TRUE(Waits("applications=-"));
}

TEST_F(AdapterTest, InformationFunctions) {
    // The values are set at the simulator first, so finding them in the library's answers shows
    // that they came over the link.
    ASSERT_EQ("OK", sim.Command("manufacturer AVM Simulated Controller"));
    ASSERT_EQ("OK", sim.Command("serial 1234567"));
    ASSERT_EQ("OK", sim.Command("version 2 0 3 17"));
    EXPECT_EQ(0u, capi.Installed());
    char text[512];
    // With the buffer full of x the comparison holds only if the library writes the terminating
    // zero itself.
    memset(text, 'x', sizeof(text));
    EXPECT_EQ(0u, capi.Manufacturer(text));
    EXPECT_STREQ("AVM Simulated Controller", text);
    memset(text, 'x', sizeof(text));
    EXPECT_EQ(0u, capi.Serial(text));
    EXPECT_STREQ("1234567", text);
    // 9 is none of the expected numbers, so an output left untouched is noticed.
    DWORD v[4] = {9, 9, 9, 9};
    EXPECT_EQ(0u, capi.Version(&v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ(2u, v[0]);
    EXPECT_EQ(0u, v[1]);
    EXPECT_EQ(3u, v[2]);
    EXPECT_EQ(17u, v[3]);
    uint8_t profile[64];
    memset(profile, 0xEE, sizeof(profile));
    // Controller 0 asks how many controllers there are, given in the first word; controller 1
    // below asks for its own profile.
    EXPECT_EQ(0u, capi.Profile(profile, 0));
    EXPECT_GE(Get16(profile), 1);
    memset(profile, 0xEE, sizeof(profile));
    EXPECT_EQ(0u, capi.Profile(profile, 1));
    EXPECT_GE(Get16(profile + 2), 1);  // B channels
}

TEST_F(AdapterTest, RegisterPutWaitGetRelease) {
    DWORD applId = 0;
    ASSERT_EQ(0u, capi.Register(3072, 1, 7, 2048, &applId));
    ASSERT_NE(0u, applId);
    // The arguments arrive as given.
    EXPECT_NE(std::string::npos, sim.Command("show applications")
                                     .find("appl " + std::to_string(applId) + " buffer 3072 connections 1 blocks 7 size 2048"));
    void *p = nullptr;
    EXPECT_EQ(0x1104u, capi.Get(applId, &p));

    Bytes listen = Message(kListenReq, applId);
    ASSERT_EQ(0u, capi.Put(applId, listen.data()));
    // Put returns without the confirmation, which comes from the simulator later. Wait bridges
    // that time, so the Get after it has to succeed at the first try.
    EXPECT_EQ(0u, capi.Wait(applId));
    ASSERT_EQ(0u, capi.Get(applId, &p));
    EXPECT_EQ(ToHex(Message(kListenConf, applId)), ToHex(Copy(p)));
    // One request brings one confirmation and nothing more.
    EXPECT_EQ(0x1104u, capi.Get(applId, &p));

    // A message too short to be one is refused by the library itself.
    Bytes shortMessage = Hex("08 00 00 00 05 80 01 00");
    // The length word says 8, a bare header; the shortest CAPI message has 12 bytes, as a
    // controller, PLCI or NCCI follows the header.
    Put16(shortMessage, 2, applId);
    EXPECT_EQ(0x1102u, capi.Put(applId, shortMessage.data()));

    EXPECT_EQ(0u, capi.Release(applId));
    // From here the id is invalid for each of the calls, a second release included.
    EXPECT_EQ(0x1101u, capi.Get(applId, &p));
    EXPECT_EQ(0x1101u, capi.Put(applId, listen.data()));
    EXPECT_EQ(0x1101u, capi.Wait(applId));
    EXPECT_EQ(0x1101u, capi.Release(applId));
}

TEST_F(AdapterTest, WaitForSignalBlocksUntilAMessageIsThere) {
    DWORD applId = 0;
    ASSERT_EQ(0u, capi.Register(3072, 1, 7, 2048, &applId));
    // Written by the waiting threads and read here while they run, hence atomic.
    std::atomic<bool> done{false};
    std::atomic<DWORD> rc{0xFFFF};
    std::thread waiter([&] {
        rc = capi.Wait(applId);
        done = true;
    });
    // Half a second in which a Wait that does not block would have set done.
    Sleep(500);
    EXPECT_FALSE(done);
    // Other calls go on meanwhile.
    EXPECT_EQ(0u, capi.Installed());
    Bytes listen = Message(kListenReq, applId);
    ASSERT_EQ(0u, capi.Put(applId, listen.data()));
    // Polls for about 5 seconds before judging, as the confirmation has to travel to the simulator
    // and back.
    for (int i = 0; i < 500 && !done; i++)
        Sleep(10);
    EXPECT_TRUE(done);
    EXPECT_EQ(0u, rc);

    // A release from another thread ends a wait too.
    void *p;
    // Takes the LISTEN_CONF out of the queue; left there, it would end the second wait at once.
    ASSERT_EQ(0u, capi.Get(applId, &p));
    done = false;
    std::thread second([&] {
        rc = capi.Wait(applId);
        done = true;
    });
    Sleep(300);
    EXPECT_FALSE(done);
    EXPECT_EQ(0u, capi.Release(applId));
    for (int i = 0; i < 500 && !done; i++)
        Sleep(10);
    EXPECT_TRUE(done);
    // The ended wait reports the id as invalid, not a message.
    EXPECT_EQ(0x1101u, rc);
    waiter.join();
    second.join();
}

TEST_F(AdapterTest, HandedOutMessageStaysUntilTheNextGetOfItsApplication) {
    DWORD a = 0, b = 0;
    ASSERT_EQ(0u, capi.Register(3072, 1, 7, 2048, &a));
    ASSERT_EQ(0u, capi.Register(3072, 1, 7, 2048, &b));
    Bytes la = Message(kListenReq, a), lb = Message(kListenReq, b);
    ASSERT_EQ(0u, capi.Put(a, la.data()));
    ASSERT_EQ(0u, capi.Put(b, lb.data()));
    Bytes ma, mb;
    void *pa = nullptr, *pb = nullptr;
    ASSERT_TRUE(Next(a, &ma, &pa));
    ASSERT_TRUE(Next(b, &mb, &pb));
    EXPECT_NE(pa, pb);
    // Both buffers are read after both were handed out, so the Get for b must not have touched the
    // message of a.
    EXPECT_EQ(ToHex(Message(kListenConf, a)), ToHex(Copy(pa)));
    EXPECT_EQ(ToHex(Message(kListenConf, b)), ToHex(Copy(pb)));
    EXPECT_EQ(0u, capi.Release(a));
    EXPECT_EQ(0u, capi.Release(b));
}

TEST_F(AdapterTest, ClosedLinkReleasesItsApplications) {
    DWORD applId = 0;
    ASSERT_EQ(0u, capi.Register(3072, 1, 7, 2048, &applId));
    // The simulator has to know the application before the link is closed, or the later empty list
    // would prove nothing.
    EXPECT_TRUE(Waits("applications=" + std::to_string(applId)));
    // rfind from position 0 returns 0 only when the answer begins with this text.
    EXPECT_EQ(0u, sim.Command("adapter close").rfind("OK ", 0));
    EXPECT_TRUE(Waits("sessions=0 applications=-"));
    // The library comes back on a new connection; the application is gone.
    void *p;
    EXPECT_EQ(0x1101u, capi.Get(applId, &p));
    // This call makes the library connect again; the registration after it starts from nothing.
    EXPECT_EQ(0u, capi.Installed());
    DWORD again = 0;
    EXPECT_EQ(0u, capi.Register(3072, 1, 7, 2048, &again));
    EXPECT_NE(0u, again);
    EXPECT_EQ(0u, capi.Release(again));
    capi.Release(applId);
}

TEST_F(AdapterTest, LateAnswerStillArrives) {
    ASSERT_EQ(0u, sim.Command("adapter delay 800").rfind("OK", 0));
    DWORD start = GetTickCount();
    EXPECT_EQ(0u, capi.Installed());
    // The 700 leaves room for the coarse steps of GetTickCount. The unsigned difference stays
    // right even when the counter wraps round.
    EXPECT_GE(GetTickCount() - start, 700u);
}

// An incoming data call taken through the library, with data both ways in
// the DATA_B3 layout of this build.
TEST_F(AdapterTest, DataB3RoundTrip) {
    DWORD applId = 0;
    // Blocks of at most 128 bytes: the 200 bytes of the far end come in two.
    ASSERT_EQ(0u, capi.Register(3072, 1, 7, 128, &applId));
    // LISTEN_REQ for unrestricted digital information (CIP mask bit 2).
    Bytes listen = Message("1A 00 00 00 05 80 01 00 01 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 00 00", applId);
    ASSERT_EQ(0u, capi.Put(applId, listen.data()));
    Bytes m;
    ASSERT_TRUE(Next(applId, &m));
    ASSERT_EQ(ToHex(Message("0E 00 00 00 05 81 01 00 01 00 00 00 00 00", applId)), ToHex(m));

    std::string farEnd;
    for (int i = 0; i < 200; i++) {
        char t[4];
        // Gives 03, 0a, 11 and so on. As 7 and 256 share no factor, no value repeats within the
        // 200 bytes, so swapped or doubled blocks would show.
        snprintf(t, sizeof(t), " %02x", (i * 7 + 3) & 0xFF);
        farEnd += t;
    }
    std::string answer = sim.Command("call in from 0301234 to 5551 data sendhex" + farEnd);
    ASSERT_EQ(0u, answer.rfind("OK call ", 0)) << answer;
    // "OK call " is 8 characters long, and the id is the run of digits behind it: "OK call 17 x"
    // gives 17. If nothing follows the digits, the huge count makes substr take the rest.
    std::string callId = answer.substr(8, answer.find_first_not_of("0123456789", 8) - 8);

    // CONNECT_IND -> CONNECT_RESP (accept, default B protocols).
    ASSERT_TRUE(Next(applId, &m));
    // Bytes 4 and 5 are the command and subcommand; 02 82 is CONNECT_IND.
    ASSERT_EQ("02 82", ToHex(Bytes(m.begin() + 4, m.begin() + 6)));
    uint32_t plci = Get32(&m[8]);
    Bytes resp = Message("13 00 00 00 02 83 00 00 00 00 00 00 00 00 00 00 00 00 00", applId);
    // A response repeats the message number of its indication, at offset 6, and names the
    // connection at offset 8. The following steps fill in their responses the same way.
    Put16(resp, 6, Get16(&m[6]));
    Put32(resp, 8, plci);
    ASSERT_EQ(0u, capi.Put(applId, resp.data()));
    // CONNECT_ACTIVE_IND -> CONNECT_ACTIVE_RESP.
    ASSERT_TRUE(Next(applId, &m));
    ASSERT_EQ("03 82", ToHex(Bytes(m.begin() + 4, m.begin() + 6)));
    resp = Message("0C 00 00 00 03 83 00 00 00 00 00 00", applId);
    Put16(resp, 6, Get16(&m[6]));
    Put32(resp, 8, plci);
    ASSERT_EQ(0u, capi.Put(applId, resp.data()));
    // CONNECT_B3_IND -> CONNECT_B3_RESP (accept, NCPI empty).
    ASSERT_TRUE(Next(applId, &m));
    ASSERT_EQ("82 82", ToHex(Bytes(m.begin() + 4, m.begin() + 6)));
    // From here on the messages name the logical connection by its NCCI and no longer the PLCI.
    uint32_t ncci = Get32(&m[8]);
    resp = Message("0F 00 00 00 82 83 00 00 00 00 00 00 00 00 00", applId);
    Put16(resp, 6, Get16(&m[6]));
    Put32(resp, 8, ncci);
    ASSERT_EQ(0u, capi.Put(applId, resp.data()));
    // CONNECT_B3_ACTIVE_IND -> CONNECT_B3_ACTIVE_RESP.
    ASSERT_TRUE(Next(applId, &m));
    ASSERT_EQ("83 82", ToHex(Bytes(m.begin() + 4, m.begin() + 6)));
    resp = Message("0C 00 00 00 83 83 00 00 00 00 00 00", applId);
    Put16(resp, 6, Get16(&m[6]));
    Put32(resp, 8, ncci);
    ASSERT_EQ(0u, capi.Put(applId, resp.data()));

    // DATA_B3_REQ of 100 bytes, handle 0x0123.
    Bytes block(100);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = uint8_t(0xA0 + i);
#ifdef _WIN64
    // 1E is 30 bytes. The 32-bit data field at offset 12 stays 0 and the pointer goes into the 8
    // bytes added at 22; 64 00 is the length 100.
    Bytes req = Message("1E 00 00 00 86 80 05 00 00 00 00 00 00 00 00 00 64 00 23 01 00 00 00 00 00 00 00 00 00 00",
                        applId);
    uint64_t pointer = uint64_t(uintptr_t(block.data()));
    memcpy(&req[22], &pointer, 8);
#else
    Bytes req = Message("16 00 00 00 86 80 05 00 00 00 00 00 00 00 00 00 64 00 23 01 00 00", applId);
    // In 32 bits the pointer fits the data field at offset 12, so the message ends after 22 bytes.
    Put32(req, 12, uint32_t(uintptr_t(block.data())));
#endif
    Put32(req, 8, ncci);
    ASSERT_EQ(0u, capi.Put(applId, req.data()));
    // The library copied the block: changing it now changes nothing.
    memset(block.data(), 0, block.size());

    // Two DATA_B3_INDs of the farEnd end and the DATA_B3_CONF, in some order.
    Bytes received;
    // The library's pointer beside a copy made on arrival; comparing the two after the loop shows
    // whether a later message overwrote a buffer.
    std::vector<std::pair<const uint8_t *, Bytes>> held;
    std::vector<uint16_t> handles;
    bool confirmed = false;
    // Neither order is assumed, so the loop runs until the 200 bytes and the confirmation are both
    // there. If one is missing, Next times out and ends the test.
    while (received.size() < 200 || !confirmed) {
        void *where = nullptr;
        ASSERT_TRUE(Next(applId, &m, &where)) << received.size() << " " << confirmed;
        if (m[4] == 0x86 && m[5] == 0x81) {
            // DATA_B3_CONF: the NCCI, the handle, info 0.
            Bytes expected = Message("10 00 00 00 86 81 00 00 00 00 00 00 23 01 00 00", applId);
            // The message number is taken from the received message itself, so the comparison
            // covers the other fields.
            Put16(expected, 6, Get16(&m[6]));
            Put32(expected, 8, ncci);
            EXPECT_EQ(ToHex(expected), ToHex(m));
            confirmed = true;
            continue;
        }
        ASSERT_EQ("86 82", ToHex(Bytes(m.begin() + 4, m.begin() + 6)));
        EXPECT_EQ(ncci, Get32(&m[8]));
        uint16_t length = Get16(&m[16]);
#ifdef _WIN64
        // The 64-bit form: total length 30, the 32-bit data field 0, the pointer at 22.
        ASSERT_EQ(30u, m.size());
        EXPECT_EQ(0u, Get32(&m[12]));
        uint64_t at;
        // Offset 22 is not a multiple of 8, so the pointer is copied out and not read in place.
        memcpy(&at, &m[22], 8);
        const uint8_t *data = reinterpret_cast<const uint8_t *>(uintptr_t(at));
#else
        ASSERT_EQ(22u, m.size());
        const uint8_t *data = reinterpret_cast<const uint8_t *>(uintptr_t(Get32(&m[12])));
#endif
        ASSERT_NE(nullptr, data);
        // The limit given at registration.
        ASSERT_LE(length, 128);
        held.push_back({data, Bytes(data, data + length)});
        handles.push_back(Get16(&m[18]));
        received.insert(received.end(), data, data + length);
    }
    // The data of each indication stayed where it was while later messages came.
    for (auto &h : held)
        EXPECT_EQ(ToHex(h.second), ToHex(Bytes(h.first, h.first + h.second.size())));
    // 200 bytes in blocks of at most 128 need two, such as 128 and 72.
    EXPECT_EQ(2u, held.size());
    EXPECT_EQ(ToHex(Hex(farEnd)), ToHex(received));
    // Each block is answered with its own handle, and only after the comparisons above: by CAPI's
    // rules the response gives the buffer back to the library.
    for (uint16_t h : handles) {
        Bytes dataResp = Message("0E 00 00 00 86 83 00 00 00 00 00 00 00 00", applId);
        Put32(dataResp, 8, ncci);
        Put16(dataResp, 12, h);
        ASSERT_EQ(0u, capi.Put(applId, dataResp.data()));
    }

    // The farEnd end got the 100 bytes as they were when put.
    std::string recorded;
    // The block passes through the simulated call in its own time, so the recording is asked for
    // up to 100 times, 50 ms apart.
    for (int i = 0; i < 100 && recorded.find("bytes=100") == std::string::npos; i++) {
        Sleep(50);
        recorded = sim.Command("show recorded " + callId);
    }
    std::string firstHex;
    // The first 64 bytes run from a0 to df. The block was zeroed right after Put, so finding them
    // shows that the library sent its own copy.
    for (int i = 0; i < 64; i++) {
        char t[4];
        snprintf(t, sizeof(t), "%02x", 0xA0 + i);
        firstHex += t;
    }
    EXPECT_NE(std::string::npos, recorded.find("bytes=100")) << recorded;
    EXPECT_NE(std::string::npos, recorded.find("first=" + firstHex)) << recorded;
    EXPECT_EQ(0u, capi.Release(applId));
}

}  // namespace
