// The message format of the network mode without a transport, natively and
// under Wine: lines made for commands, received bytes joined into lines, the
// authentication tag and the refusal of lines without the network key's
// tag or with an old id, the sender filter, malformed lines from the
// network, the process-wide message counter under two threads. Expected
// lines are written out by hand here and signed by this file's own Sign
// (the platform's HMAC-SHA-256, itself checked against published vectors),
// never made with the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/netkey.h"
#include "app/core/netondel.h"
#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/base/osys.h"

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

const char kKey[] = "00112233445566778899aabbccddeeff";

std::string Hex(const unsigned char *b, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof two, "%02x", b[i]);
        out += two;
    }
    return out;
}

// The line with its tag: the HMAC-SHA-256 of the text between the opening
// brackets and the line end, after a "]" in front of the line end. Every
// line of the text is signed.
std::string Sign(const std::string &text, const std::string &key = kKey) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl + 1 - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        size_t end = line.find_last_not_of("\r\n") + 1;
        size_t from = line.find_first_not_of('[');
        if (from == std::string::npos || from > end)
            from = end;
        std::string body = line.substr(from, end - from);
        unsigned char mac[32];
        EXPECT_TRUE(NetHmacSha256((const unsigned char *)key.data(), key.size(), (const unsigned char *)body.data(),
                                  body.size(), mac));
        out += line.substr(0, end) + "]" + Hex(mac, sizeof mac) + line.substr(end);
    }
    return out;
}

// A receiving object with the key.
struct KEYED {
    std::vector<GOT> Got;
    NETFRAMES Frames;
    KEYED(const char *accepted, const char *key = kKey) : Frames("HOST", accepted, &Collect, &Got) {
        Frames.SetKey(key);
    }
};

} // namespace

// The hash is the platform's (CNG under Wine, libcrypto natively): the
// published HMAC-SHA-256 vectors, a key longer than a block included.
TEST(NetKey, HmacSha256GivesThePublishedValues) {
    struct CASE {
        std::string Key, Data, Mac;
    };
    const CASE cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Data);
        unsigned char mac[NETKEY_MACLENGTH];
        ASSERT_TRUE(NetHmacSha256((const unsigned char *)c.Key.data(), c.Key.size(),
                                  (const unsigned char *)c.Data.data(), c.Data.size(), mac));
        EXPECT_EQ(c.Mac, Hex(mac, sizeof mac));
    }
}

TEST(NetKey, NewKeysAre128RandomBitsAndTypedKeysAreNormalised) {
    STRING a = NetMakeKey(), b = NetMakeKey();
    ASSERT_EQ(32, a.StrLen);
    EXPECT_EQ(std::string::npos, std::string(a.Buffer).find_first_not_of("0123456789abcdef")) << a.Buffer;
    EXPECT_NE(std::string(a.Buffer), std::string(b.Buffer));
    struct CASE {
        const char *Typed, *Stored;
    };
    const CASE cases[] = {
        {"0011 2233-4455 6677 8899 AABB CCDD EEFF", kKey},
        {"  00112233445566778899aabbccddeeff\r\n", kKey},
        {"", ""},
        {" - ", ""},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Stored, NetNormaliseKey(c.Typed)) << c.Typed;
}

// What the network key lets through: one receiver per case, fed the lines in
// order. Only a line tagged with the receiver's key and with an id above the
// last one taken from its computer reaches the callback.
TEST(NetFrames, OnlyLinesTaggedWithTheKeyAndNewerIdsAreTaken) {
    const std::string ping = "[1a2b.PC-7]SERVER PING\n";
    const std::string del = "[1a2c.PC-7]SERVER DELETE ITEMID 5\n";
    std::string tampered = Sign(del);
    tampered.replace(tampered.find("ITEMID 5"), 8, "ITEMID 6");
    std::string renamed = Sign(ping);
    renamed.replace(renamed.find("PC-7"), 4, "PC-8");
    std::string uppertag = Sign(ping);
    std::transform(uppertag.begin() + 22, uppertag.end(), uppertag.begin() + 22, ::toupper);
    std::string shorttag = Sign(ping);
    shorttag.erase(shorttag.size() - 2, 1);
    struct CASE {
        const char *Name;
        const char *Key;   // the receiver's
        std::vector<std::string> Lines;
        std::vector<GOT> Expected;
    };
    const CASE cases[] = {
        {"tagged with the key", kKey, {Sign(ping), Sign(del)},
         {{1, "PC-7", "SERVER PING"}, {1, "PC-7", "SERVER DELETE ITEMID 5"}}},
        {"the tag's hex digits in upper case", kKey, {uppertag}, {{1, "PC-7", "SERVER PING"}}},
        {"tagged with another key", "ffeeddccbbaa99887766554433221100", {Sign(ping), Sign(del)}, {}},
        {"no tag at all", kKey, {ping, del}, {}},
        {"a tag one digit short", kKey, {shorttag}, {}},
        {"the command changed after signing", kKey, {tampered}, {}},
        {"the computer name changed after signing", kKey, {renamed}, {}},
        {"the same line again", kKey, {Sign(del), Sign(del)}, {{1, "PC-7", "SERVER DELETE ITEMID 5"}}},
        {"an older id after a newer one", kKey, {Sign(del), Sign(ping)}, {{1, "PC-7", "SERVER DELETE ITEMID 5"}}},
        {"the same id in other letters", kKey, {Sign("[10ab.pc-7]SERVER PING\n"), Sign("[10AB.PC-7]SERVER SEEN ITEMID 1\n")},
         {{10, "pc-7", "SERVER PING"}}},
        {"the same id of another computer", kKey, {Sign("[2000.ALPHA]SERVER PING\n"), Sign("[2000.BETA]SERVER PING\n")},
         {{2000, "ALPHA", "SERVER PING"}, {2000, "BETA", "SERVER PING"}}},
        {"a receiver without a key takes nothing", "", {Sign(ping, "")}, {}},
        {"an id that is no hex number", kKey, {Sign("[12g4.PC-7]SERVER PING\n")}, {}},
        {"an id of more than 16 digits", kKey, {Sign("[10000000000000000.PC-7]SERVER PING\n")}, {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        KEYED r("*", c.Key);
        for (const std::string &line : c.Lines)
            Feed(r.Frames, line);
        EXPECT_EQ(c.Expected, r.Got);
    }
}

namespace {

struct REFUSAL {
    static void Hear(void *user, const char *computer, int reason) {
        ((std::vector<GOT> *)user)->push_back(GOT{-reason, computer, "refused"});
    }
};

long long gNow = 1000000;
long long Now() { return gNow; }
const OSYSCLOCK kClock = {&Now, NULL, NULL, NULL, NULL};

size_t CountOf(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

} // namespace

// Every refused line is told to the refusal callback with its reason; the
// log names a sender at most once a minute, each sender on its own.
TEST(NetFrames, RefusedLinesAreToldAndLoggedOnceAMinutePerSender) {
    const OSYSCLOCK *before = OSYS::SetClock(&kClock);
    LOGCAPTURE log("netframes_refused.log");
    std::vector<GOT> got;
    NETFRAMES frames("HOST", "*", &Collect, &got);
    frames.SetKey(kKey);
    frames.SetRefusedCallback(&REFUSAL::Hear);
    gNow = 1000000;
    Feed(frames, "[0001.INTRUDER]SERVER DELETE ITEMID 1\n");
    Feed(frames, Sign("[0002.INTRUDER]SERVER DELETE ITEMID 2\n", "another key"));
    Feed(frames, Sign("[0003.PC-7]SERVER PING\n"));
    Feed(frames, Sign("[0003.PC-7]SERVER PING\n"));
    gNow += 59;
    Feed(frames, "[0004.INTRUDER]SERVER LIST AFTER 0 TO INTRUDER\n");
    gNow += 1;
    Feed(frames, "[0005.INTRUDER]SERVER LIST AFTER 0 TO INTRUDER\n");
    OSYS::SetClock(before);
    EXPECT_EQ((std::vector<GOT>{{-NETONDEL_REFUSED_NOTAG, "INTRUDER", "refused"},
                                {-NETONDEL_REFUSED_BADTAG, "INTRUDER", "refused"},
                                {3, "PC-7", "SERVER PING"},
                                {-NETONDEL_REFUSED_OLDID, "PC-7", "refused"},
                                {-NETONDEL_REFUSED_NOTAG, "INTRUDER", "refused"},
                                {-NETONDEL_REFUSED_NOTAG, "INTRUDER", "refused"}}),
              got);
    std::string text = log.Text();
    EXPECT_EQ(2u, CountOf(text, "from INTRUDER refused")) << text;
    EXPECT_EQ(1u, CountOf(text, "from PC-7 refused")) << text;
    EXPECT_NE(std::string::npos, text.find("0001.INTRUDER from INTRUDER refused: no authentication tag")) << text;
    EXPECT_NE(std::string::npos, text.find("0005.INTRUDER from INTRUDER refused")) << text;
}

// A sender's own lines are tagged with its key, and a second object with the
// same key takes them; the own broadcast coming back is dropped before any
// check.
TEST(NetFrames, MadeLinesAreTakenByAReceiverWithTheSameKeyOnly) {
    NETFRAMES sender("ALPHA", "*", NULL, NULL);
    sender.SetKey("0011 2233 4455 6677 8899 AABB CCDD EEFF");   // as typed
    STRING line = sender.MakeMessageWithId(0x1a2b, "SERVER SEEN ITEMID 7 1", ".");
    EXPECT_EQ(Sign("[1a2b.ALPHA]SERVER SEEN ITEMID 7 1\n"), Str(line));
    KEYED same("*"), other("*", "ffeeddccbbaa99887766554433221100");
    Feed(same.Frames, Str(line));
    Feed(other.Frames, Str(line));
    EXPECT_EQ((std::vector<GOT>{{1, "ALPHA", "SERVER SEEN ITEMID 7 1"}}), same.Got);
    EXPECT_TRUE(other.Got.empty());
}

TEST(NetFrames, ReceivedLinesReachTheCallbackThroughTheFilters) {
    struct CASE {
        const char *Name;
        const char *Accepted;
        std::vector<std::string> Lines;   // signed, then fed in pieces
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
        {"several lines", "*",
         {"[1236.PC]SERVER PING\n", "[1237.PC]SERVER LIST AFTER 5 TO PC\n", "[1238.PC]X\n"},
         {{1236, "PC", "SERVER PING"}, {1237, "PC", "SERVER LIST AFTER 5 TO PC"}, {1238, "PC", "X"}}},
        {"two lines", "*",
         {"[0001.A]ONE\n[0002.A]TWO\n"},
         {{1, "A", "ONE"}, {2, "A", "TWO"}}},
    };
    for (const CASE &c : cases) {
        std::string bytes;
        for (const std::string &line : c.Lines)
            bytes += Sign(line);
        // Whole, and in pieces that cut lines anywhere: joined at the line feeds.
        for (size_t piece : {bytes.size(), (size_t)1, (size_t)7, (size_t)64}) {
            SCOPED_TRACE(std::string(c.Name) + ", pieces of " + std::to_string(piece));
            std::vector<GOT> got;
            NETFRAMES frames("HOST", c.Accepted, &Collect, &got);
            frames.SetKey(kKey);
            for (size_t at = 0; at < bytes.size(); at += piece)
                Feed(frames, bytes.substr(at, piece));
            EXPECT_EQ(c.Expected, got);
        }
    }
    // An unfinished line waits for its line feed.
    KEYED r("*");
    std::string line = Sign("[1239.PC]SERVER PING\n");
    Feed(r.Frames, line.substr(0, line.size() - 1));
    EXPECT_TRUE(r.Got.empty());
    Feed(r.Frames, "\n");
    EXPECT_EQ((std::vector<GOT>{{1239, "PC", "SERVER PING"}}), r.Got);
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
    frames.SetKey(kKey);
    for (const char *line : lines) {
        Feed(frames, line);
        Feed(frames, Sign(line));
    }
    // A zero byte inside a line cuts it there.
    std::string cut = Sign("[5555.PC]SERVER PING\n");
    cut.insert(cut.size() - 1, std::string("\0tail", 5));
    Feed(frames, cut);
    EXPECT_EQ((std::vector<GOT>{{5555, "PC", "SERVER PING"}}), got);
    got.clear();
    // The object goes on working.
    Feed(frames, Sign("[6666.PC]SERVER PING\n"));
    EXPECT_EQ((std::vector<GOT>{{6666, "PC", "SERVER PING"}}), got);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("malformed line dropped")) << text;
    EXPECT_NE(std::string::npos, text.find("no head")) << text;
}

TEST(NetFrames, AnEndlessLineIsThrownAwayAndTheNextOneIsRead) {
    std::vector<GOT> got;
    NETFRAMES frames("HOST", "*", &Collect, &got);
    frames.SetKey(kKey);
    std::string junk(64 * 1024, 'x');
    for (int i = 0; i < 6; i++)   // 384 KiB without a line feed
        Feed(frames, junk);
    Feed(frames, "\n" + Sign("[3333.PC]SERVER PING\n"));
    EXPECT_EQ((std::vector<GOT>{{3333, "PC", "SERVER PING"}}), got);
}

TEST(NetFrames, OwnBroadcastsComingBackAreDropped) {
    std::vector<GOT> got;
    NETFRAMES frames("HOST", "*", &Collect, &got);
    frames.SetKey(kKey);
    NetondelSeedCounter(0);   // the id 0000
    STRING sent = frames.MakeMessage("SERVER PING", ".");
    Feed(frames, Str(sent));
    EXPECT_TRUE(got.empty());
    // Another computer's message with the same id still counts.
    std::string head = Str(sent).substr(1, Str(sent).find('.') - 1);
    ASSERT_EQ("0000", head);
    Feed(frames, Sign("[" + head + ".OTHER]SERVER PING\n"));
    EXPECT_EQ((std::vector<GOT>{{atoi(head.c_str()), "OTHER", "SERVER PING"}}), got);
}

// Several messages go out before the reader takes the first one back, with
// another computer's between them: each own one is dropped, also a second
// copy of one (a broadcast comes once per network transport) and in any
// order; the other computer's is handed on.
TEST(NetFrames, OwnBroadcastsComingBackLateAreDroppedWhateverWasSentSince) {
    std::vector<GOT> got;
    NETFRAMES frames("HOST", "*", &Collect, &got);
    frames.SetKey(kKey);
    NetondelSeedCounter(0x234);   // ids 2340000, 2340001, 2340002
    std::vector<std::string> sent;
    for (const char *command : {"CLIENT SEEN ITEMID 7 1", "ISDN RING FROM N301234 TO 5551 ID 7 TYPE SOUND",
                                "CLIENT STATUS ITEMID 7 x"})
        sent.push_back(Str(frames.MakeMessage(command, ".")));
    ASSERT_EQ(Sign("[2340000.HOST]CLIENT SEEN ITEMID 7 1\n"), sent[0]);
    Feed(frames, sent[0] + Sign("[0001.PC-7]SERVER PING\n") + sent[2] + sent[1] + sent[0]);
    Feed(frames, Sign("[0002.pc-7]SERVER SEEN ITEMID 7 1\n") + sent[1]);
    EXPECT_EQ((std::vector<GOT>{{1, "PC-7", "SERVER PING"}, {2, "pc-7", "SERVER SEEN ITEMID 7 1"}}), got);

    // The heads sent are bounded: the oldest is forgotten first.
    ASSERT_TRUE(frames.SentHere("2340000.host"));
    for (int i = 0; i < NETONDEL_MAXOWNIDS - 3; i++)   // 256 sent in all
        frames.MakeMessage("SERVER PING", ".");
    EXPECT_TRUE(frames.SentHere("2340000.HOST"));
    frames.MakeMessage("SERVER PING", ".");
    EXPECT_FALSE(frames.SentHere("2340000.HOST"));
    EXPECT_TRUE(frames.SentHere("2340001.HOST"));
}

TEST(NetFrames, MessagesCarryTheIdTheComputerAndTheCommand) {
    // Without a key set the tag is made with the empty key.
    NETFRAMES frames("PC-7", "*", NULL, NULL);
    EXPECT_EQ(Sign("[1a2b.PC-7]SERVER PING\n", ""), Str(frames.MakeMessageWithId(0x1a2b, "SERVER PING", ".")));
    EXPECT_EQ("1a2b.PC-7", Str(frames.LastIdOf("pc-7")));
    EXPECT_EQ(Sign("[001a.PC-7]X\n", ""), Str(frames.MakeMessageWithId(0x1a, "X", ".")));
    EXPECT_EQ(Sign("[12345.PC-7]X\n", ""), Str(frames.MakeMessageWithId(0x12345, "X", ".")));
    // The head has at most 31 characters.
    NETFRAMES longname("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "*", NULL, NULL);
    EXPECT_EQ(Sign("[1000.ABCDEFGHIJKLMNOPQRSTUVWXYZ]X\n", ""),
              Str(longname.MakeMessageWithId(0x1000, "X", ".")));

    // Counter: the seconds of the start times 65536, the next one follows;
    // a start a second later begins above 65536 messages of this one.
    NetondelSeedCounter(0x69421234);
    STRING first = frames.MakeMessage("A", ".");
    STRING second = frames.MakeMessage("B", ".");
    EXPECT_EQ(Sign("[694212340000.PC-7]A\n", ""), Str(first));
    EXPECT_EQ(Sign("[694212340001.PC-7]B\n", ""), Str(second));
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
        EXPECT_EQ(Sign(std::string("[2000.PC]") + c.Expected + "\n", ""),
                  Str(frames.MakeMessageWithId(0x2000, c.Command, c.Folder)));
    }
}

TEST(NetFrames, TwoThreadsSendingAtOnceGetDistinctIds) {
    NETFRAMES frames("PC", "*", NULL, NULL);
    frames.SetKey(kKey);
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
    // And every one of them is taken by a receiver, written in the order
    // of their ids (the network object writes them in that order).
    std::vector<GOT> got;
    NETFRAMES receiver("OTHER", "*", &Collect, &got);
    receiver.SetKey(kKey);
    std::vector<std::string> all(a);
    all.insert(all.end(), b.begin(), b.end());
    auto idof = [](const std::string &m) { return std::stoull(m.substr(1, m.find('.') - 1), nullptr, 16); };
    std::sort(all.begin(), all.end(),
              [&](const std::string &x, const std::string &y) { return idof(x) < idof(y); });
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
    frames.SetKey(kKey);
    STRING sent = frames.MakeMessageWithId(0x1234, "SERVER PING", ".");
    Feed(frames, Sign("[0001.FIRST]A\n"));
    for (int i = 0; i < NETONDEL_MAXSENDERS + 5; i++)
        Feed(frames, Sign("[0001.PC" + std::to_string(i) + "]B\n"));
    EXPECT_EQ((size_t)(NETONDEL_MAXSENDERS + 6), got.size());
    got.clear();
    // The own broadcast is still known; FIRST's last id was forgotten.
    Feed(frames, Str(sent));
    Feed(frames, Sign("[0001.FIRST]A\n"));
    EXPECT_EQ((std::vector<GOT>{{1, "FIRST", "A"}}), got);
}
