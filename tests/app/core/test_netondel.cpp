// The message format of the network mode without a transport, natively and
// under Wine: lines made for commands, received bytes joined into lines, the
// duplicate and sender filters, malformed lines from the network, the
// process-wide message counter under two threads. Expected lines are
// written out by hand here, never made with the code under test.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/netondel.h"
#include "assertrecorder.h"
#include "logcapture.h"

namespace {

struct GOT {
    int Id;
    std::string Computer, Command;
    bool operator==(const GOT &o) const { return Id == o.Id && Computer == o.Computer && Command == o.Command; }
};

std::ostream &operator<<(std::ostream &os, const GOT &g) {
    return os << "{" << g.Id << ", " << g.Computer << ", " << g.Command << "}";
}

void Collect(void *user, int id, const char *computer, const char *command) {
    ((std::vector<GOT> *)user)->push_back(GOT{id, computer ? computer : "", command ? command : ""});
}

std::string Str(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : ""; }

void Feed(NETFRAMES &f, const std::string &bytes) { f.Feed((const unsigned char *)bytes.data(), (int)bytes.size()); }

} // namespace

TEST(NetFrames, ReceivedLinesReachTheCallbackThroughTheFilters) {
    struct CASE {
        const char *Name;
        const char *Accepted;
        std::vector<std::string> Pieces;   // fed one after the other
        std::vector<GOT> Expected;
    };
    const CASE cases[] = {
        {"a ping, then the same bytes again", "*",
         {"[1a2b.PC-7]SERVER PING\n", "[1a2b.PC-7]SERVER PING\n"},
         {{1, "PC-7", "SERVER PING"}}},
        {"a new id of the same computer is taken", "*",
         {"[1a2b.PC-7]SERVER PING\n", "[1a2c.PC-7]SERVER PING\n"},
         {{1, "PC-7", "SERVER PING"}, {1, "PC-7", "SERVER PING"}}},
        {"the same head, differing only in case, is a duplicate", "",
         {"[10ab.pc-7]SERVER PING\n", "[10AB.PC-7]SERVER SEEN ITEMID 1\n"},
         {{10, "pc-7", "SERVER PING"}}},
        {"the same id from another computer is no duplicate", "*",
         {"[2000.ALPHA]SERVER PING\n", "[2000.BETA]SERVER PING\n"},
         {{2000, "ALPHA", "SERVER PING"}, {2000, "BETA", "SERVER PING"}}},
        {"a dotted computer name stays whole", "*",
         {"[4711.pc7.example.org]CLIENT SEEN ITEMID 9\n"},
         {{4711, "pc7.example.org", "CLIENT SEEN ITEMID 9"}}},
        {"a client bound to ALPHA drops BETA's pong", "ALPHA",
         {"[1500.BETA]CLIENT PONG BETA 6.42 \\\\BETA\\Ondel\n", "[1501.alpha]CLIENT PONG ALPHA 6.42 x\n"},
         {{1501, "alpha", "CLIENT PONG ALPHA 6.42 x"}}},
        {"the command ends at the next bracket", "*",
         {"[1234.PC]SERVER PING]trailing]more\n"},
         {{1234, "PC", "SERVER PING"}}},
        {"brackets and line ends at both ends are removed", "*",
         {"[[1235.PC]SERVER PING\r\n"},
         {{1235, "PC", "SERVER PING"}}},
        {"pieces are joined at the line feeds", "*",
         {"[12", "36.PC]SERVER", " PING\n[1237.PC]SERVER LIST AFTER 5 TO PC\n[1238", ".PC]X\n"},
         {{1236, "PC", "SERVER PING"}, {1237, "PC", "SERVER LIST AFTER 5 TO PC"}, {1238, "PC", "X"}}},
        {"two lines in one piece", "*",
         {"[0001.A]ONE\n[0002.A]TWO\n"},
         {{1, "A", "ONE"}, {2, "A", "TWO"}}},
        {"an unfinished line waits for its line feed", "*", {"[1239.PC]SERVER PING"}, {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<GOT> got;
        NETFRAMES frames("HOST", c.Accepted, &Collect, &got);
        for (const std::string &piece : c.Pieces)
            Feed(frames, piece);
        EXPECT_EQ(c.Expected, got);
    }
}

TEST(NetFrames, MalformedLinesFromTheNetworkAreLoggedAndDropped) {
    // Any assertion report would fail the test (the test main's hook).
    const char *lines[] = {
        "no bracket at all\n",   "[]\n",          "[1234]SERVER PING\n", "[.PC]SERVER PING\n",
        "[1234.]SERVER PING\n",  "[1234.PC]\n",   "[1234.PC\n",          "\n",
        "\r\n",                  "[[[[\n",        "]]\n",                "[1234.PC]]\n",
    };
    LOGCAPTURE log("netframes_malformed.log");
    std::vector<GOT> got;
    NETFRAMES frames("HOST", "*", &Collect, &got);
    for (const char *line : lines)
        Feed(frames, line);
    // A zero byte inside a line cuts it there.
    Feed(frames, std::string("[5555.PC]SERVER PING\0tail\n", 26));
    EXPECT_EQ((std::vector<GOT>{{5555, "PC", "SERVER PING"}}), got);
    got.clear();
    // The object goes on working.
    Feed(frames, "[2222.PC]SERVER PING\n");
    EXPECT_EQ((std::vector<GOT>{{2222, "PC", "SERVER PING"}}), got);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("malformed line dropped")) << text;
    EXPECT_NE(std::string::npos, text.find("no head")) << text;
}

TEST(NetFrames, AnEndlessLineIsThrownAwayAndTheNextOneIsRead) {
    std::vector<GOT> got;
    NETFRAMES frames("HOST", "*", &Collect, &got);
    std::string junk(64 * 1024, 'x');
    for (int i = 0; i < 6; i++)   // 384 KiB without a line feed
        Feed(frames, junk);
    Feed(frames, "\n[3333.PC]SERVER PING\n");
    EXPECT_EQ((std::vector<GOT>{{3333, "PC", "SERVER PING"}}), got);
}

TEST(NetFrames, OwnBroadcastsComingBackAreDropped) {
    std::vector<GOT> got;
    NETFRAMES frames("HOST", "*", &Collect, &got);
    STRING sent = frames.MakeMessage("SERVER PING", ".");
    Feed(frames, Str(sent));
    EXPECT_TRUE(got.empty());
    // Another computer's message with the same id still counts.
    std::string head = Str(sent).substr(1, 4);
    Feed(frames, "[" + head + ".OTHER]SERVER PING\n");
    EXPECT_EQ((std::vector<GOT>{{atoi(head.c_str()), "OTHER", "SERVER PING"}}), got);
}

// Several messages go out before the reader takes the first one back, with
// another computer's between them: each own one is dropped, also a second
// copy of one (a broadcast comes once per network transport) and in any
// order; the other computer's is handed on.
TEST(NetFrames, OwnBroadcastsComingBackLateAreDroppedWhateverWasSentSince) {
    std::vector<GOT> got;
    NETFRAMES frames("HOST", "*", &Collect, &got);
    NetondelSeedCounter(0x234);   // ids 1234, 1235, 1236
    std::vector<std::string> sent;
    for (const char *command : {"CLIENT SEEN ITEMID 7 1", "ISDN RING FROM N301234 TO 5551 ID 7 TYPE SOUND",
                                "CLIENT STATUS ITEMID 7 x"})
        sent.push_back(Str(frames.MakeMessage(command, ".")));
    ASSERT_EQ("[1234.HOST]CLIENT SEEN ITEMID 7 1\n", sent[0]);
    Feed(frames, sent[0] + "[0001.PC-7]SERVER PING\n" + sent[2] + sent[1] + sent[0]);
    Feed(frames, "[0002.pc-7]SERVER SEEN ITEMID 7 1\n" + sent[1]);
    EXPECT_EQ((std::vector<GOT>{{1, "PC-7", "SERVER PING"}, {2, "pc-7", "SERVER SEEN ITEMID 7 1"}}), got);

    // The heads sent are bounded: the oldest is forgotten first.
    ASSERT_TRUE(frames.SentHere("1234.host"));
    for (int i = 0; i < NETONDEL_MAXOWNIDS - 3; i++)   // 256 sent in all
        frames.MakeMessage("SERVER PING", ".");
    EXPECT_TRUE(frames.SentHere("1234.HOST"));
    frames.MakeMessage("SERVER PING", ".");
    EXPECT_FALSE(frames.SentHere("1234.HOST"));
    EXPECT_TRUE(frames.SentHere("1235.HOST"));
}

TEST(NetFrames, MessagesCarryTheIdTheComputerAndTheCommand) {
    NETFRAMES frames("PC-7", "*", NULL, NULL);
    EXPECT_EQ("[1a2b.PC-7]SERVER PING\n", Str(frames.MakeMessageWithId(0x1a2b, "SERVER PING", ".")));
    EXPECT_EQ("1a2b.PC-7", Str(frames.LastIdOf("pc-7")));
    EXPECT_EQ("[001a.PC-7]X\n", Str(frames.MakeMessageWithId(0x1a, "X", ".")));
    EXPECT_EQ("[12345.PC-7]X\n", Str(frames.MakeMessageWithId(0x12345, "X", ".")));
    // The head has at most 31 characters.
    NETFRAMES longname("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "*", NULL, NULL);
    EXPECT_EQ("[1000.ABCDEFGHIJKLMNOPQRSTUVWXYZ]X\n", Str(longname.MakeMessageWithId(0x1000, "X", ".")));

    // Counter: the first id lies between 0x1000 and 0x1fff, the next one follows.
    NetondelSeedCounter(0x12345);
    STRING first = frames.MakeMessage("A", ".");
    STRING second = frames.MakeMessage("B", ".");
    EXPECT_EQ("[1345.PC-7]A\n", Str(first));
    EXPECT_EQ("[1346.PC-7]B\n", Str(second));
}

TEST(NetFrames, PathsInTheWorkFolderTravelRelativeToIt) {
    struct CASE {
        const char *Folder, *Command, *Expected;
    };
    const CASE cases[] = {
        {"C:\\Data", "CLIENT MESSAGE ITEMID 5 DURATION 3 FILE C:\\Data\\msg\\x.wav",
         "CLIENT MESSAGE ITEMID 5 DURATION 3 FILE .\\msg\\x.wav"},
        {"C:\\Data", "CLIENT FAX ITEMID 5 FILE C:\\Data\\a.sff FILE C:\\Data\\b.sff",
         "CLIENT FAX ITEMID 5 FILE .\\a.sff FILE .\\b.sff"},
        {"C:\\Data", "CLIENT MESSAGE ITEMID 5 FILE D:\\Other\\x.wav", "CLIENT MESSAGE ITEMID 5 FILE D:\\Other\\x.wav"},
        {"C:\\Data", "CLIENT STATUS ITEMID 5 C:\\Data\\x", "CLIENT STATUS ITEMID 5 C:\\Data\\x"},
        {"C:\\My Data", "CLIENT MESSAGE ITEMID 5 FILE C:\\My{space}Data\\m.wav", "CLIENT MESSAGE ITEMID 5 FILE .\\m.wav"},
        {".", "CLIENT MESSAGE ITEMID 5 FILE .\\msg\\x.wav", "CLIENT MESSAGE ITEMID 5 FILE .\\msg\\x.wav"},
    };
    NETFRAMES frames("PC", "*", NULL, NULL);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Command);
        EXPECT_EQ(std::string("[2000.PC]") + c.Expected + "\n",
                  Str(frames.MakeMessageWithId(0x2000, c.Command, c.Folder)));
    }
}

TEST(NetFrames, TwoThreadsSendingAtOnceGetDistinctIds) {
    NETFRAMES frames("PC", "*", NULL, NULL);
    const int kEach = 3000;
    std::vector<std::string> a, b;
    auto run = [&](std::vector<std::string> *out) {
        for (int i = 0; i < kEach; i++)
            out->push_back(Str(frames.MakeMessage("SERVER PING", ".")));
    };
    std::thread t1(run, &a), t2(run, &b);
    t1.join();
    t2.join();
    std::set<std::string> heads;
    for (const auto *list : {&a, &b})
        for (const std::string &m : *list)
            heads.insert(m.substr(0, m.find(']')));
    EXPECT_EQ((size_t)(2 * kEach), heads.size());
    // And every one of them is taken by a receiver.
    std::vector<GOT> got;
    NETFRAMES receiver("OTHER", "*", &Collect, &got);
    std::vector<std::string> all(a);
    all.insert(all.end(), b.begin(), b.end());
    for (const std::string &m : all)
        Feed(receiver, m);
    EXPECT_EQ((size_t)(2 * kEach), got.size());
}

TEST(NetFrames, TheSlotMapNamesSlotsAndTheComputer) {
    NetondelSetSlotMap("");
    EXPECT_EQ("\\\\.\\MAILSLOT\\NETONDEL", Str(NetondelOwnSlot()));
    EXPECT_EQ("\\\\*\\MAILSLOT\\NETONDEL", Str(NetondelTargetSlot("*")));
    EXPECT_EQ("\\\\BUERO\\MAILSLOT\\NETONDEL", Str(NetondelTargetSlot("BUERO")));
    EXPECT_EQ("", Str(NetondelMappedComputerName()));
    NetondelSetSlotMap(".=\\\\.\\mailslot\\a;*=\\\\.\\mailslot\\b;beta=\\\\.\\mailslot\\b;@=ALPHA");
    EXPECT_EQ("\\\\.\\mailslot\\a", Str(NetondelOwnSlot()));
    EXPECT_EQ("\\\\.\\mailslot\\b", Str(NetondelTargetSlot("*")));
    EXPECT_EQ("\\\\.\\mailslot\\b", Str(NetondelTargetSlot("BETA")));
    EXPECT_EQ("\\\\GAMMA\\MAILSLOT\\NETONDEL", Str(NetondelTargetSlot("GAMMA")));
    EXPECT_EQ("ALPHA", Str(NetondelMappedComputerName()));
    NetondelSetSlotMap("");
}

TEST(NetFrames, ManySendersForgetTheOthersLastIdsButNeverTheOwn) {
    std::vector<GOT> got;
    NETFRAMES frames("HOST", "*", &Collect, &got);
    STRING sent = frames.MakeMessageWithId(0x1234, "SERVER PING", ".");
    Feed(frames, "[0001.FIRST]A\n");
    for (int i = 0; i < NETONDEL_MAXSENDERS + 5; i++)
        Feed(frames, "[0001.PC" + std::to_string(i) + "]B\n");
    EXPECT_EQ((size_t)(NETONDEL_MAXSENDERS + 6), got.size());
    got.clear();
    // The own broadcast is still known; FIRST's last id was forgotten.
    Feed(frames, Str(sent));
    Feed(frames, "[0001.FIRST]A\n");
    EXPECT_EQ((std::vector<GOT>{{1, "FIRST", "A"}}), got);
}
