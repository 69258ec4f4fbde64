// The network object on real mailslots under Wine. The peers are the
// system's mailslot calls alone: a slot created and read here with
// CreateMailslot and ReadFile, and a writer process (mailslot_writer) that
// puts given bytes into a slot; neither uses the program's message code
// (lines are signed with the test's own netsign.h). A server and a client
// core, each with its own network object on its own slot (the slot map),
// then show rings, record changes, deletes and list replies going through
// the engine, a client with another network key getting nothing, and an
// impostor process whose lines without the key's tag change nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/appcore.h"
#include "app/core/netondel_win32.h"
#include "logcapture.h"
#include "netsign.h"

namespace fs = std::filesystem;
using std::string;
using std::vector;

namespace {

const int ARRIVAL_MS = 15000;   // only a fault makes a test wait this long

string SlotName(const char *tag) {
    static std::atomic<int> counter{0};
    char name[200];
    snprintf(name, sizeof(name), "\\\\.\\mailslot\\ondelnettest\\%lu_%d_%s", (unsigned long)GetCurrentProcessId(),
             ++counter, tag);
    return name;
}

string Str(const STRING &s) { return s.Buffer ? string(s.Buffer, (size_t)s.StrLen) : ""; }

// A slot of the system's own, read message by message.
class RAWSLOT {
public:
    string Name;
    HANDLE Slot;
    explicit RAWSLOT(const char *tag) : Name(SlotName(tag)) {
        Slot = CreateMailslotA(Name.c_str(), 0, 200, NULL);
    }
    ~RAWSLOT() {
        if (Slot != INVALID_HANDLE_VALUE)
            CloseHandle(Slot);
    }
    // The next message; false when none came within ARRIVAL_MS.
    bool Next(string &message) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ARRIVAL_MS);
        char buffer[2000];
        while (std::chrono::steady_clock::now() < end) {
            DWORD got = 0;
            if (ReadFile(Slot, buffer, sizeof buffer, &got, NULL)) {
                message.assign(buffer, got);
                return true;
            }
        }
        return false;
    }
    // Messages until their bytes hold n line feeds.
    bool Lines(size_t n, vector<string> &pieces) {
        size_t feeds = 0;
        while (feeds < n) {
            string m;
            if (!Next(m))
                return false;
            pieces.push_back(m);
            for (char c : m)
                feeds += c == '\n';
        }
        return true;
    }
};

bool PlainWrite(const string &slot, const string &message) {
    HANDLE h = CreateFileA(slot.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, message.data(), (DWORD)message.size(), &written, NULL);
    CloseHandle(h);
    return ok && written == message.size();
}

bool SlotExists(const string &slot) {
    HANDLE h = CreateFileA(slot.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

string WriterProgram() {
    string path = ONDEL_MAILSLOT_WRITER;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    if (!path.empty() && path[0] == '\\')
        path = "Z:" + path;
    return path;
}

// Runs the writer process: each message one mailslot message. Its exit code.
int RunWriter(const string &slot, const vector<string> &messages) {
    string cmdline = "\"" + WriterProgram() + "\" \"" + slot + "\"";
    for (const string &m : messages)
        cmdline += " \"" + m + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    vector<char> line(cmdline.begin(), cmdline.end());
    line.push_back(0);
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return (int)code;
}

struct GOT {
    int Id;
    string Computer, Command;
    bool operator==(const GOT &o) const { return Id == o.Id && Computer == o.Computer && Command == o.Command; }
};
std::ostream &operator<<(std::ostream &os, const GOT &g) {
    return os << "{" << g.Id << ", " << g.Computer << ", " << g.Command.substr(0, 60) << "}";
}

class COLLECTOR {
public:
    static void Callback(void *user, int id, const char *computer, const char *command) {
        COLLECTOR *c = (COLLECTOR *)user;
        std::unique_lock<std::mutex> hold(c->Lock);
        c->Got.push_back(GOT{id, computer, command});
        c->Changed.notify_all();
        if (!c->HoldAt.empty() && c->HoldAt == command) {
            // The reader thread stays here until the test lets it go on.
            c->Holding = true;
            c->Changed.notify_all();
            c->Changed.wait_for(hold, std::chrono::milliseconds(ARRIVAL_MS), [&] { return c->HoldAt.empty(); });
            c->Holding = false;
        }
    }
    // The reader is held in the callback of the command; true once it is.
    bool HoldReaderAt(const string &command, const std::function<void()> &send) {
        {
            std::lock_guard<std::mutex> hold(Lock);
            HoldAt = command;
        }
        send();
        std::unique_lock<std::mutex> hold(Lock);
        return Changed.wait_for(hold, std::chrono::milliseconds(ARRIVAL_MS), [&] { return Holding; });
    }
    void ReleaseReader() {
        std::lock_guard<std::mutex> hold(Lock);
        HoldAt.clear();
        Changed.notify_all();
    }
    // Everything received once a command equal to last came.
    vector<GOT> Until(const string &last) {
        std::unique_lock<std::mutex> hold(Lock);
        Changed.wait_for(hold, std::chrono::milliseconds(ARRIVAL_MS), [&] {
            for (const GOT &g : Got)
                if (g.Command == last)
                    return true;
            return false;
        });
        return Got;
    }

private:
    std::mutex Lock;
    std::condition_variable Changed;
    vector<GOT> Got;
    string HoldAt;          // the command whose callback holds the reader
    bool Holding = false;   // the reader is held
};

class MailslotTest : public ::testing::Test {
public:
    void SetUp() override { NetondelSetKey(NETSIGN_KEY); }
    void TearDown() override {
        NetondelSetSlotMap("");
        NetondelSetKey("");
        gFilesDir = STRING(".");
    }
};

} // namespace

TEST_F(MailslotTest, AnotherProcessesMessagesAreJoinedFilteredAndHandedOnOnce) {
    RAWSLOT peer("peer");
    string own = SlotName("own");
    NetondelSetSlotMap((".=" + own + ";*=" + peer.Name + ";@=HOST").c_str());
    COLLECTOR c;
    NETONDEL net("*", &COLLECTOR::Callback, &c);
    ASSERT_TRUE(net.Reading);
    ASSERT_TRUE(SlotExists(own));

    string big = "SERVER STATUS ITEMID 7 " + string(800 - 11 - 23 - 1, 'x');
    string bigline = NetSigned("[1a2c.PC-7]" + big + "\n");   // a line of 865 bytes
    ASSERT_EQ(865u, bigline.size());
    int rc = RunWriter(own, {
                                NetSigned("[1a2b.PC-7]SERVER PING\n"),
                                NetSigned("[0001.OTHER]SERVER PING\n"),
                                NetSigned("[1a2b.PC-7]SERVER PING\n"),   // the same message once more
                                bigline.substr(0, 400),
                                bigline.substr(400),
                                NetSigned("[0002.pc.example.org]SERVER SEEN ITEMID 5 1\n"),
                                // Without the key's tag: handed on to no one.
                                "[1a2e.PC-7]SERVER DELETE ITEMID 5\n",
                                NetSigned("[1a2f.PC-7]SERVER DELETE ITEMID 5\n", "another key"),
                                NetSigned("[1a2d.PC-7]END\n"),
                            });
    ASSERT_EQ(0, rc);
    vector<GOT> got = c.Until("END");
    EXPECT_EQ((vector<GOT>{{1, "PC-7", "SERVER PING"},
                           {1, "OTHER", "SERVER PING"},
                           {1, "PC-7", big},
                           {2, "pc.example.org", "SERVER SEEN ITEMID 5 1"},
                           {1, "PC-7", "END"}}),
              got);
}

TEST_F(MailslotTest, ACommandGoesOutAsOneLineInPiecesOfAtMost400Bytes) {
    RAWSLOT peer("peer");
    NetondelSetSlotMap((".=" + SlotName("own") + ";*=" + peer.Name + ";@=ALPHA").c_str());
    gFilesDir = STRING("C:\\Data");
    NETONDEL net("*", NULL, NULL);
    EXPECT_FALSE(net.Reading);   // a sender only

    ASSERT_TRUE(net.SendCommand("SERVER PING"));
    string m;
    ASSERT_TRUE(peer.Next(m));
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(m, parts, std::regex("\\[([0-9a-f]{4,})\\.ALPHA\\]SERVER PING\\][0-9a-f]{64}\n")))
        << m;
    EXPECT_EQ(NetSigned("[" + parts[1].str() + ".ALPHA]SERVER PING\n"), m);
    unsigned long long first = std::stoull(parts[1].str(), nullptr, 16);

    string file = "CLIENT MESSAGE ITEMID 9 DURATION 4 FILE C:\\Data\\msg\\x.wav";
    string command = file + " " + string(760, 'y');
    ASSERT_TRUE(net.SendCommand(command.c_str()));
    vector<string> pieces;
    ASSERT_TRUE(peer.Lines(1, pieces));
    char head[40];
    snprintf(head, sizeof head, "[%04llx.ALPHA]", first + 1);
    string expected =
        NetSigned(head + string("CLIENT MESSAGE ITEMID 9 DURATION 4 FILE .\\msg\\x.wav ") + string(760, 'y') + "\n");
    string joined;
    for (const string &p : pieces) {
        EXPECT_LE(p.size(), 400u);
        joined += p;
    }
    EXPECT_EQ(3u, pieces.size());
    EXPECT_EQ(expected, joined);
}

// The reader is held in the callback of another computer's message while
// this object sends three broadcasts and the other computer one more: all
// of them wait in the slot, and the reader takes the own ones back only
// after later ones were sent. Each own one is dropped; the others' are
// handed on in order.
TEST_F(MailslotTest, OwnBroadcastsComingBackAreDropped) {
    string own = SlotName("own");
    // The broadcast reaches the own slot too, as on a real network.
    NetondelSetSlotMap((".=" + own + ";*=" + own + ";@=HOST").c_str());
    COLLECTOR c;
    NETONDEL net("*", &COLLECTOR::Callback, &c);
    ASSERT_TRUE(net.Reading);
    LOGCAPTURE log("ownbroadcast.log");
    ASSERT_TRUE(c.HoldReaderAt("HOLD", [&] { ASSERT_TRUE(PlainWrite(own, NetSigned("[0041.PEER]HOLD\n"))); }));
    EXPECT_TRUE(net.SendCommand("SERVER PING"));
    EXPECT_TRUE(PlainWrite(own, NetSigned("[0042.PEER]BETWEEN\n")));
    EXPECT_TRUE(net.SendCommand("SERVER SEEN ITEMID 1 1"));
    EXPECT_TRUE(net.SendCommand("SERVER STATUS ITEMID 1 x"));
    EXPECT_TRUE(PlainWrite(own, NetSigned("[0043.PEER]END\n")));
    c.ReleaseReader();
    EXPECT_EQ((vector<GOT>{{41, "PEER", "HOLD"}, {42, "PEER", "BETWEEN"}, {43, "PEER", "END"}}), c.Until("END"));
    string text = log.Text();
    size_t dropped = 0;
    for (size_t at = 0; (at = text.find(".HOST sent here: dropped", at)) != string::npos; at++)
        dropped++;
    EXPECT_EQ(3u, dropped) << text;
}

TEST_F(MailslotTest, WithoutAWriteSideNothingIsSentOrRead) {
    string own = SlotName("own");
    NetondelSetSlotMap((".=" + own + ";@=HOST").c_str());
    COLLECTOR c;
    // No such computer and no map entry: the slot cannot be opened.
    NETONDEL net("NOSUCHCOMPUTER", &COLLECTOR::Callback, &c);
    EXPECT_FALSE(net.WriteSideOpen);
    EXPECT_FALSE(net.Reading);
    EXPECT_FALSE(SlotExists(own));
    EXPECT_EQ(0, net.SendCommand("SERVER PING"));
}

TEST_F(MailslotTest, TwoThreadsSendingAtOnceGiveDistinctIdsAndNothingIsLost) {
    RAWSLOT peer("peer");
    NetondelSetSlotMap((".=" + SlotName("own") + ";*=" + peer.Name + ";@=ALPHA").c_str());
    NETONDEL net("*", NULL, NULL);
    const int kEach = 150;
    std::atomic<int> failed{0};
    auto run = [&] {
        for (int i = 0; i < kEach; i++)
            if (!net.SendCommand("SERVER PING"))
                failed++;
    };
    // Wine's slots hold only so much: the peer reads while they send.
    vector<string> pieces;
    bool complete = false;
    std::thread reader([&] { complete = peer.Lines(2 * kEach, pieces); });
    std::thread t1(run), t2(run);
    t1.join();
    t2.join();
    reader.join();
    EXPECT_EQ(0, failed.load());
    ASSERT_TRUE(complete);
    std::set<string> heads;
    for (const string &p : pieces)
        heads.insert(p.substr(0, p.find(']')));
    EXPECT_EQ((size_t)(2 * kEach), heads.size());
}

// ---- a server and a client core over mailslots --------------------------------------------------------

namespace {

// Constructions of network objects read the process-wide slot map: one at a time.
std::mutex gMapLock;

class NETCORE : public APPCORE, public NETWORKFACTORY {
public:
    string Map;
    NETCORE(APPTEXTS *texts, const string &map) : APPCORE(NULL, texts, NULL), Map(map) {}
    NETWORKLINK *NewNetworkObject() override {
        std::lock_guard<std::mutex> hold(gMapLock);
        NetondelSetSlotMap(Map.c_str());
        pNetworkFactory = this;
        return new NETONDEL("*", &NETCORE::Thunk, (APPCORE *)this, &NETCORE::Refused);
    }
    NETWORKLINK *OpenTo(const char *computer) override {
        std::lock_guard<std::mutex> hold(gMapLock);
        NetondelSetSlotMap(Map.c_str());
        return new NETONDEL(computer, NULL, NULL);
    }
    static void Thunk(void *core, int id, const char *computer, const char *command) {
        ((APPCORE *)core)->NetondelCallback(id, computer, command);
    }
    static void Refused(void *core, const char *computer, int reason) {
        ((APPCORE *)core)->NetworkRefused(computer, reason);
    }
    // The record's value once it has it, waiting at most ARRIVAL_MS.
    string WaitValue(unsigned long handle, const char *key, const string &want) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ARRIVAL_MS);
        string value;
        do {
            value = Value(handle, key);
            if (value == want)
                break;
            Sleep(20);
        } while (std::chrono::steady_clock::now() < end);
        return value;
    }
    string Value(unsigned long handle, const char *key) {
        OwnerLock.Obtain();
        HASH *r = FindCallRecord(handle, 0);
        string v = r ? Str(ValueOf(*r, key)) : "<no record>";
        OwnerLock.Release();
        return v;
    }
    void Set(const char *key, const char *value) { (*pState)[key] = STRING(value); }
    string SettingText(const char *key) { return Str(Setting(key)); }
};

} // namespace

class ServerAndClient : public ::testing::Test {
public:
    fs::path Work;
    TEXTTABLE Texts;
    string ServerSlot = SlotName("server"), ClientSlot = SlotName("client");

    void SetUp() override {
        Work = fs::current_path() / "serverandclient";
        fs::remove_all(Work);
        fs::create_directories(Work);
        gFilesDir = STRING(Work.string().c_str());
        Texts.Set(IDS_ITEMSTATES, "Ringing|Hung up after $SEC s|Answered elsewhere|Busy|Rejected|Ignored");
        Texts.Set(IDS_UNKNOWNNUMBER, "Unknown");
        Texts.Set(IDS_SUPPRESSEDNUMBER, "Suppressed");
        Texts.Set(IDS_APPTITLE, "Ondel Test");
        Texts.Set(IDS_TOOLTIPPREFIX, "Ondel");
    }
    void TearDown() override {
        NetondelSetSlotMap("");
        NetondelSetKey("");
        gFilesDir = STRING(".");
    }
    std::unique_ptr<NETCORE> Make(const char *mode, const string &map, const char *key = NETSIGN_KEY) {
        std::unique_ptr<NETCORE> core(new NETCORE(&Texts, map));
        core->LoadSettings();
        core->Set(APP_NETWORKKEY, key);
        core->Set("LocalCountry", "49");
        core->Set("LocalAreaCode", "30");
        core->Set("LocalLongDistance", "0");
        core->Set("LocalInternational", "00");
        core->Set("NetworkMode", mode);
        // Both cores share the work folder's files: a client starts as new.
        core->Set("NetworkClientLastId", "0");
        core->Set("NetworkServerUNC", "\\\\ALPHA\\Ondel");
        HASH target;
        target["Number"] = STRING("5551");
        target["Name"] = STRING("Office");
        APPCORE::CompleteTargetEntry(target);
        core->Targets.AddItem(target);
        return core;
    }
    string ServerMap() { return ".=" + ServerSlot + ";*=" + ClientSlot + ";BETA=" + ClientSlot + ";@=ALPHA"; }
    string ClientMap() { return ".=" + ClientSlot + ";*=" + ServerSlot + ";@=BETA"; }
};

TEST_F(ServerAndClient, RingsChangesAndListRepliesTravelBetweenTheCores) {
    std::unique_ptr<NETCORE> server = Make("2", ServerMap());
    server->MakeNetworkAndDevices(0);
    ASSERT_NE(nullptr, server->pNetondel);

    // A call the server took while no client ran.
    server->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 1001 TYPE SOUND");
    ASSERT_EQ("0301234", server->Value(1001, "CallerNumber"));

    // The client starts: PING, PONG, LIST AFTER 0, and the reply brings the call.
    std::unique_ptr<NETCORE> client = Make("1", ClientMap());
    client->Set("NetworkDoSpecificServer", "1");
    client->Set("NetworkSpecificServerName", "ALPHA");
    client->MakeNetworkAndDevices(0);
    EXPECT_EQ("0301234", client->WaitValue(1001, "CallerNumber", "0301234"));
    EXPECT_EQ("ALPHA", Str(client->GetServerName()));
    EXPECT_EQ("\\\\ALPHA\\Ondel", Str(client->GetServerUNC()));

    // A ring at the server lands at the client.
    server->DeviceInfoFunction("RING FROM N407777 TO 5551 ID 1002 TYPE SOUND");
    EXPECT_EQ("0407777", client->WaitValue(1002, "CallerNumber", "0407777"));

    // The client's SEEN goes to the server and comes back to the client.
    EXPECT_EQ("0", client->Value(1002, "MsgSeen"));
    client->DeviceInfoCallHandler("SEEN ITEMID 1002 1");
    EXPECT_EQ("1", server->WaitValue(1002, "MsgSeen", "1"));
    EXPECT_EQ("1", client->WaitValue(1002, "MsgSeen", "1"));
    EXPECT_EQ("1002", client->SettingText("NetworkClientLastId"));

    // The client deletes a call as it does one with a message: the server
    // drops it (it tells the clients of deleted records with files only).
    server->DeviceInfoFunction("RING FROM N405555 TO 5551 ID 1005 TYPE SOUND");
    EXPECT_EQ("0405555", client->WaitValue(1005, "CallerNumber", "0405555"));
    ASSERT_TRUE(client->pNetondel->SendCommand("SERVER DELETE ITEMID 1005"));
    EXPECT_EQ("<no record>", server->WaitValue(1005, "CallerNumber", "<no record>"));
    EXPECT_EQ("0301234", server->Value(1001, "CallerNumber"));

    // The client ends; the server takes a call meanwhile; a new client with
    // the stored last id asks only for what is newer.
    client.reset();
    server->DeviceInfoFunction("RING FROM N308888 TO 5551 ID 1003 TYPE SOUND");
    std::unique_ptr<NETCORE> again = Make("1", ClientMap());
    again->Set("NetworkClientLastId", "1002");
    again->MakeNetworkAndDevices(0);
    EXPECT_EQ("0308888", again->WaitValue(1003, "CallerNumber", "0308888"));
    EXPECT_EQ("<no record>", again->Value(1001, "CallerNumber"));
    EXPECT_EQ("<no record>", again->Value(1002, "CallerNumber"));
}

TEST_F(ServerAndClient, AClientBoundToAnotherServerTakesNothingFromThisOne) {
    std::unique_ptr<NETCORE> server = Make("2", ServerMap());
    server->MakeNetworkAndDevices(0);
    server->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 2001 TYPE SOUND");
    std::unique_ptr<NETCORE> client = Make("1", ClientMap());
    client->Set("NetworkDoSpecificServer", "1");
    client->Set("NetworkSpecificServerName", "GAMMA");
    client->MakeNetworkAndDevices(0);
    // A ring after the start, and a marker from GAMMA through the system's calls.
    server->DeviceInfoFunction("RING FROM N407777 TO 5551 ID 2002 TYPE SOUND");
    ASSERT_TRUE(PlainWrite(ClientSlot, NetSigned("[0042.GAMMA]ISDN RING LIST L0309999 TO 5551 ID 2003 TYPE SOUND "
                                                 "MSGFILE <NONE> MSGSEEN 0 HOWMANY 0 LTIME 1286195445 STATUS x\n")));
    EXPECT_EQ("0309999", client->WaitValue(2003, "CallerNumber", "0309999"));
    EXPECT_EQ("<no record>", client->Value(2001, "CallerNumber"));
    EXPECT_EQ("<no record>", client->Value(2002, "CallerNumber"));
    EXPECT_EQ("", Str(client->GetServerName()));
}

// A client given another key: its PING is refused by the server, the
// server's ring is refused by the client, which says so; neither takes
// anything of the other.
TEST_F(ServerAndClient, AClientWithAnotherKeyGetsNothingAndSaysSo) {
    LOGCAPTURE log("otherkey.log");
    std::unique_ptr<NETCORE> server = Make("2", ServerMap());
    server->MakeNetworkAndDevices(0);
    server->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 3001 TYPE SOUND");
    std::unique_ptr<NETCORE> client = Make("1", ClientMap(), "ffeeddccbbaa99887766554433221100");
    client->MakeNetworkAndDevices(0);
    server->DeviceInfoFunction("RING FROM N407777 TO 5551 ID 3002 TYPE SOUND");
    auto logged = [&](const string &what) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ARRIVAL_MS);
        while (log.SoFar().find(what) == string::npos && std::chrono::steady_clock::now() < end)
            Sleep(20);
        return log.SoFar().find(what) != string::npos;
    };
    EXPECT_TRUE(logged("from BETA refused: the tag is not the network key's")) << log.SoFar();
    EXPECT_TRUE(logged("APP::NetworkRefused ALPHA: the network key does not match")) << log.SoFar();
    EXPECT_EQ("<no record>", client->Value(3001, "CallerNumber"));
    EXPECT_EQ("<no record>", client->Value(3002, "CallerNumber"));
    EXPECT_EQ("", Str(client->GetServerName()));
    EXPECT_EQ(string::npos, log.SoFar().find("APP::NetondelCallback id=")) << "nothing was handed on";
}

// Another process writes to the server's slot what an impostor would:
// commands without a tag, with a guessed key's tag, and a replay of a line
// a client signed. Only the client's own line is taken; the record stays,
// stored as it was, and the server answers no list request.
TEST_F(ServerAndClient, AnImpostorProcessChangesNothingOnTheServer) {
    RAWSLOT beta("beta");
    std::unique_ptr<NETCORE> server =
        Make("2", ".=" + ServerSlot + ";*=" + beta.Name + ";BETA=" + beta.Name + ";@=ALPHA");
    server->MakeNetworkAndDevices(0);
    server->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 4001 TYPE SOUND");
    ASSERT_EQ("0301234", server->Value(4001, "CallerNumber"));
    vector<string> relayed;
    ASSERT_TRUE(beta.Lines(1, relayed));   // the ring's relay
    LOGCAPTURE log("impostor.log");
    string seen = NetSigned("[0010.BETA]SERVER SEEN ITEMID 4001 1\n");
    ASSERT_EQ(0, RunWriter(ServerSlot, {
                                           "[0001.BETA]SERVER DELETE ITEMID 4001\n",
                                           "[0002.BETA]SERVER LIST AFTER 0 TO BETA\n",
                                           NetSigned("[0003.BETA]SERVER DELETE ITEMID 4001\n", "guessed"),
                                           seen,
                                           seen,   // replayed
                                           NetSigned("[0009.BETA]SERVER DELETE ITEMID 4001\n"),   // an older id
                                           NetSigned("[0011.BETA]SERVER PING\n"),
                                       }));
    // The PONG comes after whatever the server did with the lines before it.
    vector<string> pieces;
    string all;
    while (all.find("]CLIENT PONG ") == string::npos) {
        ASSERT_TRUE(beta.Lines(1, pieces)) << all << log.SoFar();
        all.clear();
        for (const string &p : pieces)
            all += p;
    }
    EXPECT_NE(string::npos, all.find(".ALPHA]CLIENT SEEN ITEMID 4001 1")) << all;
    EXPECT_EQ(string::npos, all.find("DELETE")) << all;
    EXPECT_EQ(string::npos, all.find("RING LIST")) << all;
    EXPECT_EQ("0301234", server->Value(4001, "CallerNumber"));
    EXPECT_EQ("1", server->Value(4001, "MsgSeen"));
    std::ifstream calls(Work / "recentcalls.inf", std::ios::binary);
    string stored((std::istreambuf_iterator<char>(calls)), std::istreambuf_iterator<char>());
    EXPECT_NE(string::npos, stored.find("CallerNumber=0301234")) << stored;
    string text = log.Text();
    // Named once for the minute, however many of its lines were refused.
    EXPECT_NE(string::npos, text.find("0001.BETA from BETA refused: no authentication tag")) << text;
    EXPECT_EQ(string::npos, text.find("0002.BETA from BETA refused")) << text;
}
