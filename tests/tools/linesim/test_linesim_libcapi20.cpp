// The simulator's router service against a CAPI client written elsewhere:
// Debian's libcapi20, whose fritzbox module is what Linux users run against
// real routers. The library finds the service through $HOME/.capi20rc
// ("REMOTE fritzbox <host> <port>"); the test gives it a HOME of its own
// pointing at the simulator it started on a free loopback port. Every CAPI
// message is built here by hand from the CAPI 2.0 standard: nothing of the
// product or of the simulator is used but the simulator's control commands.
#include <capi20.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "capi20app.h"
#include "simpeer.h"

namespace {

using namespace capi20app;


// The simulator, started once for the whole program: the library reads its
// configuration once.
simpeer::Simulator *gSim = nullptr;

std::string Cmd(const std::string &line) { return gSim->Command(line); }

// Asks the line until it answers "OK", for up to 10 s.
bool Expect(const std::string &line) {
    std::string answer;
    for (int i = 0; i < 200; i++) {
        answer = Cmd(line);
        if (answer.compare(0, 2, "OK") == 0)
            return true;
        simpeer::SleepMs(50);
    }
    ADD_FAILURE() << line << ": " << answer;
    return false;
}

int CallId(const std::string &answer) {
    size_t at = answer.find("OK call ");
    return at == std::string::npos ? -1 : atoi(answer.c_str() + at + 8);
}

class LibCapiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gSim = new simpeer::Simulator;
        ASSERT_TRUE(gSim->Start()) << simpeer::ReadFile(gSim->log);
        ASSERT_NE(0, gSim->router);
        char cwd[PATH_MAX];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
        std::string home = std::string(cwd) + "/capihome";
        mkdir(home.c_str(), 0755);
        std::ofstream(home + "/.capi20rc") << "REMOTE fritzbox 127.0.0.1 " << gSim->router << "\n";
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        int code = -1;
        EXPECT_TRUE(gSim->Quit(&code));
        EXPECT_EQ(0, code) << simpeer::ReadFile(gSim->log);
        delete gSim;
        gSim = nullptr;
    }
};

const ::testing::Environment *const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibCapiEnvironment);

// An offered voice call taken up to its B3 connection; returns the NCCI.
uint32_t AnswerVoiceCall(App &a, const Got &ind) {
    Msg resp(a.id, 0x02, 0x83, ind.Number());
    resp.W32(ind.Address()).W16(0).Struct(App::VoiceProtocol()).Struct({}).Struct({}).Struct({}).Struct({});
    a.Put(resp);
    a.Respond(a.Expect(kConnectActiveInd));
    Got b3 = a.Expect(kConnectB3Ind);
    Msg b3resp(a.id, 0x82, 0x83, b3.Number());
    b3resp.W32(b3.Address()).W16(0).Struct({});
    a.Put(b3resp);
    Got active = a.Expect(kConnectB3ActiveInd);
    a.Respond(active);
    EXPECT_EQ(b3.Address(), active.Address());
    return b3.Address();
}

}  // namespace

TEST(LibCapi20, InstalledProfileRegisterAndRelease) {
    EXPECT_EQ(0u, capi20_isinstalled());
    uint8_t profile[64];
    memset(profile, 0xEE, sizeof(profile));
    ASSERT_EQ(0u, capi20_get_profile(0, profile));
    EXPECT_EQ(1, profile[0] | profile[1] << 8) << "controllers";
    // Controller 1: controllers, B channels, global options, B1, B2 and B3
    // support masks at the offsets of the standard.
    memset(profile, 0xEE, sizeof(profile));
    ASSERT_EQ(0u, capi20_get_profile(1, profile));
    EXPECT_EQ("01 00 02 00 19 00 00 00 13 00 00 00 13 08 00 00 37 00 00 00", Hex(Bytes(profile, profile + 20)));

    App a;
    ASSERT_EQ(0u, a.Register());
    EXPECT_NE(0u, a.id);
    std::string apps = Cmd("show applications");
    EXPECT_NE(std::string::npos, apps.find("appl " + std::to_string(a.id) + " ")) << apps;
    unsigned id = a.id;
    EXPECT_EQ(0u, a.Release());
    for (int i = 0; i < 100 && Cmd("show applications").find("appl " + std::to_string(id) + " ") != std::string::npos;
         i++)
        simpeer::SleepMs(50);
    apps = Cmd("show applications");
    EXPECT_EQ(std::string::npos, apps.find("appl " + std::to_string(id) + " ")) << apps;

    // A registration the service refuses is a failure for the library too.
    ASSERT_EQ(0u, Cmd("fault refuse-register info 0x1007 times 1").rfind("OK", 0));
    App refused;
    EXPECT_NE(0u, refused.Register());
    EXPECT_EQ(0u, refused.id);
    App again;
    EXPECT_EQ(0u, again.Register());
}

// An incoming voice call: offered, answered, its blocks received in the
// 64-bit form the library hands out and answered, blocks of 160 and 2048
// bytes sent and confirmed, and the far end hanging up.
TEST(LibCapi20, IncomingVoiceCall) {
    App a;
    ASSERT_EQ(0u, a.Register(7, 2048));
    a.Listen(0x10012);   // speech, 3.1 kHz audio, telephony
    int call = CallId(Cmd("call in from 0301234 national to 5551 voice tone 1000 5s"));
    ASSERT_GT(call, 0);
    Got ind = a.Expect(kConnectInd);
    EXPECT_EQ(16u, ind.W16(12)) << "CIP telephony";
    // Called party number: type 0x80, 5551; calling: national (0x21),
    // presentation allowed (0x80), 0301234.
    EXPECT_EQ("05 80 35 35 35 31", Hex(ind.Range(14, 6)));
    EXPECT_EQ("09 21 80 30 33 30 31 32 33 34", Hex(ind.Range(20, 10)));
    uint32_t ncci = AnswerVoiceCall(a, ind);
    EXPECT_TRUE(Expect("expect call " + std::to_string(call) + " state connected"));

    // Twenty-five blocks of 20 ms.
    Got block;
    while (a.blocks.size() < 25) {
        ASSERT_TRUE(a.Take(&block)) << "blocks so far: " << a.blocks.size();
        ASSERT_EQ(kDataB3Ind, block.Cmd()) << Hex(block.m);
        a.TakeData(block);
    }
    for (const Got &b : a.blocks) {
        ASSERT_EQ(30u, b.m.size()) << Hex(b.m);
        EXPECT_EQ(30u, b.W16(0));
        EXPECT_EQ(ncci, b.Address());
        EXPECT_EQ(0u, b.W32(12)) << "32-bit data field";
        EXPECT_EQ(160u, b.W16(16));
        EXPECT_EQ(160u, b.data.size());
    }
    // A tone, not silence: the block holds more than one code word.
    Bytes first = a.blocks[0].data;
    EXPECT_GT(std::count_if(first.begin(), first.end(), [&](uint8_t v) { return v != first[0]; }), 20);

    Bytes small(160), large(2048);
    for (size_t i = 0; i < small.size(); i++)
        small[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < large.size(); i++)
        large[i] = uint8_t(255 - i % 251);
    a.SendData(ncci, small, 0x0101);
    a.SendData(ncci, large, 0x0102);
    for (unsigned handle : {0x0101u, 0x0102u}) {
        Got conf = a.Expect(kDataB3Conf);
        EXPECT_EQ(ncci, conf.Address());
        EXPECT_EQ(handle, conf.W16(12));
        EXPECT_EQ(0u, conf.W16(14)) << "info";
    }
    EXPECT_TRUE(Expect("expect call " + std::to_string(call) + " recorded 2208"));
    std::string file = simpeer::UniqueName("libcapi20_recorded") + ".raw";
    ASSERT_EQ(0u, Cmd("save recorded " + std::to_string(call) + " " + file + " raw").rfind("OK", 0));
    Bytes sent = small;
    sent.insert(sent.end(), large.begin(), large.end());
    std::string saved = simpeer::ReadFile(file);
    EXPECT_EQ(Hex(sent), Hex(Bytes(saved.begin(), saved.end())));

    ASSERT_EQ(0u, Cmd("call " + std::to_string(call) + " hangup").rfind("OK", 0));
    a.Respond(a.Expect(kDisconnectB3Ind));
    Got gone = a.Expect(kDisconnectInd);
    EXPECT_EQ(0x3490u, gone.W16(12)) << "normal clearing";
    a.Respond(gone);
    EXPECT_TRUE(Expect("expect call " + std::to_string(call) + " state ended"));
}

// Outgoing calls: one to a busy number, one that answers, set up to B3 and
// cleared by the application.
TEST(LibCapi20, OutgoingCallsBusyAndAnswered) {
    ASSERT_EQ(0u, Cmd("outgoing to 5550 busy").rfind("OK", 0));
    ASSERT_EQ(0u, Cmd("outgoing to 5557 answer after 0.2").rfind("OK", 0));
    App a;
    ASSERT_EQ(0u, a.Register(7, 2048));
    auto connectReq = [&](const char *number) {
        Msg m(a.id, 0x02, 0x80, a.Next());
        Bytes called = {0x80}, calling = {0x00, 0x80, '4', '5'};
        called.insert(called.end(), number, number + strlen(number));
        m.W32(1).W16(16).Struct(called).Struct(calling).Struct({}).Struct({});
        m.Struct(App::VoiceProtocol()).Struct({}).Struct({}).Struct({}).Struct({});
        a.Put(m);
        Got conf = a.Expect(kConnectConf);
        EXPECT_EQ(0u, conf.W16(12)) << Hex(conf.m);
        return conf.Address();
    };

    uint32_t plci = connectReq("5550");
    Got busy = a.Expect(kDisconnectInd);
    EXPECT_EQ(plci, busy.Address());
    EXPECT_EQ(0x3491u, busy.W16(12)) << "user busy";
    a.Respond(busy);

    plci = connectReq("5557");
    Got active = a.Expect(kConnectActiveInd);
    EXPECT_EQ(plci, active.Address());
    a.Respond(active);
    Msg b3(a.id, 0x82, 0x80, a.Next());
    b3.W32(plci).Struct({});
    a.Put(b3);
    Got b3conf = a.Expect(kConnectB3Conf);
    EXPECT_EQ(0u, b3conf.W16(12));
    uint32_t ncci = b3conf.Address();
    a.Respond(a.Expect(kConnectB3ActiveInd));
    std::string calls = Cmd("show calls");
    int call = -1;
    for (int id = 1; id < 100 && call < 0; id++) {
        std::string show = Cmd("show call " + std::to_string(id));
        if (show.find("\nto=5557") != std::string::npos && show.find("\nstate=connected") != std::string::npos)
            call = id;
    }
    ASSERT_GT(call, 0) << calls;

    Msg dropB3(a.id, 0x84, 0x80, a.Next());
    dropB3.W32(ncci).Struct({});
    a.Put(dropB3);
    EXPECT_EQ(0u, a.Expect(kDisconnectB3Conf).W16(12));
    a.Respond(a.Expect(kDisconnectB3Ind));
    Msg drop(a.id, 0x04, 0x80, a.Next());
    drop.W32(plci).Struct({});
    a.Put(drop);
    EXPECT_EQ(0u, a.Expect(kDisconnectConf).W16(12));
    a.Respond(a.Expect(kDisconnectInd));
    EXPECT_TRUE(Expect("expect call " + std::to_string(call) + " state ended"));
    ASSERT_EQ(0u, Cmd("outgoing clear").rfind("OK", 0));
}

// Two applications at once, each over the library: both are offered the
// call, the first answers it, the second hears that another took it.
TEST(LibCapi20, TwoApplicationsAtOnce) {
    App a, b;
    ASSERT_EQ(0u, a.Register());
    ASSERT_EQ(0u, b.Register());
    EXPECT_NE(a.id, b.id);
    a.Listen(0x10012);
    b.Listen(0x10012);
    int call = CallId(Cmd("call in from 030 national to 5552 voice"));
    ASSERT_GT(call, 0);
    Got offerA = a.Expect(kConnectInd), offerB = b.Expect(kConnectInd);
    EXPECT_EQ(offerA.Address(), offerB.Address());
    AnswerVoiceCall(a, offerA);
    Got lost = b.Expect(kDisconnectInd);
    EXPECT_EQ(offerB.Address(), lost.Address());
    EXPECT_EQ(0x3304u, lost.W16(12)) << "another application got the call";
    b.Respond(lost);
    EXPECT_TRUE(Expect("expect call " + std::to_string(call) + " state connected"));

    // The second application leaves while the first keeps its call.
    unsigned second = b.id;
    EXPECT_EQ(0u, b.Release());
    for (int i = 0; i < 100 && Cmd("show applications").find("appl " + std::to_string(second) + " ") !=
                                   std::string::npos;
         i++)
        simpeer::SleepMs(50);
    EXPECT_EQ(std::string::npos, Cmd("show applications").find("appl " + std::to_string(second) + " "));
    EXPECT_EQ(0u, Cmd("expect call " + std::to_string(call) + " state connected").rfind("OK", 0));

    // Releasing the first ends its call: the far end hears the line drop.
    EXPECT_EQ(0u, a.Release());
    EXPECT_TRUE(Expect("expect call " + std::to_string(call) + " state ended"));
}
