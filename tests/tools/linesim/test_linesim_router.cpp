// The router front end of the real linesim process, on the wire: frames and
// function calls written out byte by byte as the router service carries
// them, the discovery probe, and the faults it injects on request. Function
// answers come as real routers send them (what libcapi20's fritzbox module
// reads): in type-0x40 frames, 20 bytes for register and release with the
// info word at offset 16.
#include <gtest/gtest.h>

#include <string>

#include "simpeer.h"

using simpeer::Bytes;
using simpeer::Frame;
using simpeer::Hex;
using simpeer::ReadFrame;
using simpeer::Simulator;
using simpeer::Socket;
using simpeer::ToHex;

namespace {

uint16_t Word(const Bytes &b, size_t offset) { return uint16_t(b[offset] | (b[offset + 1] << 8)); }

// Puts an application id into bytes written out in a test (little-endian).
Bytes WithAppl(Bytes b, size_t offset, uint16_t applId) {
    b[offset] = uint8_t(applId);
    b[offset + 1] = uint8_t(applId >> 8);
    return b;
}

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << simpeer::ReadFile(sim.log);
        ASSERT_NE(0, sim.router);
        ASSERT_TRUE(box.Connect("127.0.0.1", sim.router));
    }
    void TearDown() override {
        box.Close();
        int code = -1;
        EXPECT_TRUE(sim.Quit(&code));
        EXPECT_EQ(0, code) << simpeer::ReadFile(sim.log);
    }

    // Registers over the wire (1 connection, 7 blocks of 512) with the
    // message number given; returns the application id of the answer.
    uint16_t Register(Socket &s, uint8_t number) {
        Bytes call = Hex("80 14 00  14 00 00 00 20 80 00 00 02 00 09 00 00 06 01 00 07 00 00 02");
        call[9] = number;
        EXPECT_TRUE(s.Send(call));
        Frame f;
        EXPECT_TRUE(ReadFrame(s, &f));
        EXPECT_EQ(0x40, f.type);
        if (f.body.size() != 20) {
            ADD_FAILURE() << "register answer " << ToHex(f.body);
            return 0;
        }
        uint16_t applId = Word(f.body, 2);
        EXPECT_NE(0, applId);
        // Length 20, the application id, 0x20 0x81, the message number, the
        // function bytes echoed, the answer mark 0x45, info 0 at offset 16.
        Bytes expected = WithAppl(Hex("14 00 00 00 20 81 00 00 02 00 09 00 45 00 00 00 00 00 00 00"), 2, applId);
        expected[6] = number;
        EXPECT_EQ(ToHex(expected), ToHex(f.body));
        return applId;
    }

    // Waits until "router status" reports the text.
    bool StatusShows(const std::string &text) {
        for (int i = 0; i < 100; i++) {
            if (sim.Command("router status").find(text) != std::string::npos)
                return true;
            simpeer::SleepMs(50);
        }
        return false;
    }

    Simulator sim;
    Socket box;
};

TEST_F(RouterTest, RegisterAndReleaseAsFunctionCalls) {
    uint16_t applId = Register(box, 1);
    ASSERT_NE(0, applId);
    EXPECT_TRUE(StatusShows("applications=" + std::to_string(applId)));

    // Release: length 14, the application id, 0x20 0x80, number 2, 02 00 03 01 00 00.
    ASSERT_TRUE(box.Send(WithAppl(Hex("80 0E 00  0E 00 00 00 20 80 02 00 02 00 03 01 00 00"), 5, applId)));
    Frame f;
    ASSERT_TRUE(ReadFrame(box, &f));
    EXPECT_EQ(0x40, f.type);
    EXPECT_EQ(ToHex(WithAppl(Hex("14 00 00 00 20 81 02 00 02 00 03 01 45 00 00 00 00 00 00 00"), 2, applId)),
              ToHex(f.body));
    EXPECT_TRUE(StatusShows("applications=-"));

    // Releasing it again: the answer carries the id and "illegal application".
    ASSERT_TRUE(box.Send(WithAppl(Hex("80 0E 00  0E 00 00 00 20 80 03 00 02 00 03 01 00 00"), 5, applId)));
    ASSERT_TRUE(ReadFrame(box, &f));
    EXPECT_EQ(ToHex(WithAppl(Hex("14 00 00 00 20 81 03 00 02 00 03 01 45 00 00 00 01 11 00 00"), 2, applId)),
              ToHex(f.body));
}

TEST_F(RouterTest, RefusedRegistrationCarriesItsInfo) {
    ASSERT_EQ(0u, sim.Command("fault refuse-register info 0x1007").rfind("OK", 0));
    ASSERT_TRUE(box.Send(Hex("80 14 00  14 00 00 00 20 80 09 00 02 00 09 00 00 06 01 00 07 00 00 02")));
    Frame f;
    ASSERT_TRUE(ReadFrame(box, &f));
    EXPECT_EQ(0x40, f.type);
    // No application id; the info word at offset 16.
    EXPECT_EQ("14 00 00 00 20 81 09 00 02 00 09 00 45 00 00 00 07 10 00 00", ToHex(f.body));
    EXPECT_TRUE(StatusShows("applications=-"));
}

TEST_F(RouterTest, OneConnectionCarriesSeveralApplicationsAndReleasesThemWhenItCloses) {
    uint16_t first = Register(box, 1);
    uint16_t second = Register(box, 2);
    ASSERT_NE(0, first);
    ASSERT_NE(0, second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(StatusShows("connections=1 applications=" + std::to_string(first) + "," + std::to_string(second)));

    // A LISTEN_REQ of each application is answered to that application.
    for (uint16_t a : {second, first}) {
        ASSERT_TRUE(box.Send(WithAppl(
            Hex("80 1A 00  1A 00 00 00 05 80 07 00 01 00 00 00 42 00 00 00 00 00 00 00 00 00 00 00 00 00"), 5, a)));
        Frame f;
        ASSERT_TRUE(ReadFrame(box, &f));
        EXPECT_EQ(ToHex(WithAppl(Hex("0E 00 00 00 05 81 07 00 01 00 00 00 00 00"), 2, a)), ToHex(f.body));
    }

    box.Close();
    EXPECT_TRUE(StatusShows("connections=0 applications=-"));
}

TEST_F(RouterTest, ProfileFunctionCall) {
    // Length 18, application id 0, 0x20 0x80, number 5, 02 00 05 02 00 02, controller 1.
    ASSERT_TRUE(box.Send(Hex("80 12 00  12 00 00 00 20 80 05 00 02 00 05 02 00 02 01 00 00 00")));
    Frame f;
    ASSERT_TRUE(ReadFrame(box, &f));
    EXPECT_EQ(0x40, f.type);
    ASSERT_EQ(82u, f.body.size()) << ToHex(f.body);
    EXPECT_EQ("52 00 00 00 20 81 05 00 02 00 05 02 45", ToHex(Bytes(f.body.begin(), f.body.begin() + 13)));
    EXPECT_EQ(0x45, f.body[12]);
    // The profile from offset 18: the number of controllers, then the B channels of controller 1.
    EXPECT_GE(Word(f.body, 18), 1);
    EXPECT_GE(Word(f.body, 20), 1);
}

TEST_F(RouterTest, ShortFramesBothWays) {
    uint16_t applId = Register(box, 1);
    ASSERT_NE(0, applId);
    // A LISTEN_REQ in a frame of type 0x40 with the one-byte length 26.
    ASSERT_TRUE(box.Send(
        WithAppl(Hex("40 1A  1A 00 00 00 05 80 01 00 01 00 00 00 42 00 00 00 12 00 01 00 00 00 00 00 00 00"), 4, applId)));
    Frame f;
    ASSERT_TRUE(ReadFrame(box, &f));
    EXPECT_EQ(0x80, f.type);
    EXPECT_EQ(ToHex(WithAppl(Hex("0E 00 00 00 05 81 01 00 01 00 00 00 00 00"), 2, applId)), ToHex(f.body));

    // Switched on, CAPI messages of up to 255 bytes come in short frames.
    ASSERT_EQ("OK shortframes on", sim.Command("router shortframes on"));
    ASSERT_TRUE(box.Send(
        WithAppl(Hex("80 1A 00  1A 00 00 00 05 80 02 00 01 00 00 00 42 00 00 00 00 00 00 00 00 00 00 00 00 00"), 5, applId)));
    Bytes raw;
    ASSERT_TRUE(box.Recv(16, &raw));
    EXPECT_EQ(ToHex(WithAppl(Hex("40 0E  0E 00 00 00 05 81 02 00 01 00 00 00 00 00"), 4, applId)), ToHex(raw));

    // Function answers the other way round: type 0x80 on request.
    ASSERT_EQ("OK answers long", sim.Command("router answers long"));
    ASSERT_TRUE(box.Send(Hex("80 12 00  12 00 00 00 20 80 03 00 02 00 05 02 00 02 01 00 00 00")));
    ASSERT_TRUE(ReadFrame(box, &f));
    EXPECT_EQ(0x80, f.type);
    EXPECT_EQ(82u, f.body.size());
    EXPECT_TRUE(StatusShows("shortframes=on answers=long"));
}

TEST_F(RouterTest, DataB3RequestCarriesItsDataBehindTheMessage) {
    uint16_t applId = Register(box, 1);
    ASSERT_NE(0, applId);
    // DATA_B3_REQ of 22 bytes for NCCI 0x00010101 with 512 data bytes: type
    // 0x80, length 534 (16 02), the pointer field 0, data length 512, handle 7.
    Bytes frame = WithAppl(Hex("80 16 02  16 00 00 00 86 80 09 00 01 01 01 00 00 00 00 00 00 02 07 00 00 00"), 5, applId);
    for (int i = 0; i < 512; i++)
        frame.push_back(uint8_t(0x80 | (i & 0x7F)));
    ASSERT_EQ(537u, frame.size());
    // A LISTEN_REQ right behind it: it is only answered when the frame
    // boundary was found where the length said.
    Bytes listen = WithAppl(
        Hex("80 1A 00  1A 00 00 00 05 80 0A 00 01 00 00 00 42 00 00 00 00 00 00 00 00 00 00 00 00 00"), 5, applId);
    frame.insert(frame.end(), listen.begin(), listen.end());
    ASSERT_TRUE(box.Send(frame));

    Frame f;
    ASSERT_TRUE(ReadFrame(box, &f));
    // DATA_B3_CONF: the NCCI and the handle 7 come back; no such connection
    // exists, so the info is "illegal identifier".
    EXPECT_EQ(ToHex(WithAppl(Hex("10 00 00 00 86 81 09 00 01 01 01 00 07 00 02 20"), 2, applId)), ToHex(f.body));
    ASSERT_TRUE(ReadFrame(box, &f));
    EXPECT_EQ(ToHex(WithAppl(Hex("0E 00 00 00 05 81 0A 00 01 00 00 00 00 00"), 2, applId)), ToHex(f.body));
}

// An incoming data call over the wire: the far end's data arrive behind
// each DATA_B3_IND, and a DATA_B3_REQ of 512 bytes reaches the far end whole.
TEST_F(RouterTest, DataCallCarriesDataBothWays) {
    uint16_t applId = Register(box, 1);
    ASSERT_NE(0, applId);
    Frame f;
    // LISTEN_REQ for unrestricted digital information (CIP mask bit 2).
    ASSERT_TRUE(box.Send(WithAppl(
        Hex("80 1A 00  1A 00 00 00 05 80 01 00 01 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 00 00"), 5, applId)));
    ASSERT_TRUE(ReadFrame(box, &f));
    ASSERT_EQ(ToHex(WithAppl(Hex("0E 00 00 00 05 81 01 00 01 00 00 00 00 00"), 2, applId)), ToHex(f.body));

    // The far end sends 300 bytes; blocks are at most 512 long, so one comes.
    std::string hex;
    Bytes farData;
    for (int i = 0; i < 300; i++) {
        farData.push_back(uint8_t(i * 5 + 1));
        hex += " " + ToHex(Bytes{farData.back()});
    }
    std::string answer = sim.Command("call in from 0301234 to 5551 data sendhex" + hex);
    ASSERT_EQ(0u, answer.rfind("OK call ", 0)) << answer;
    std::string callId = answer.substr(8, answer.find_first_not_of("0123456789", 8) - 8);

    auto expectIndication = [&](const char *commandHex) {
        EXPECT_TRUE(ReadFrame(box, &f));
        EXPECT_GE(f.body.size(), 12u);
        if (f.body.size() >= 12) {
            EXPECT_EQ(commandHex, ToHex(Bytes(f.body.begin() + 4, f.body.begin() + 6)));
        }
    };
    auto respond = [&](Bytes resp) {
        resp = WithAppl(resp, 5, applId);
        resp[9] = f.body[6];
        resp[10] = f.body[7];
        for (int i = 0; i < 4; i++)
            resp[11 + i] = f.body[8 + i];
        ASSERT_TRUE(box.Send(resp));
    };
    expectIndication("02 82");  // CONNECT_IND -> CONNECT_RESP, accept, default B protocols
    respond(Hex("80 13 00  13 00 00 00 02 83 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    expectIndication("03 82");  // CONNECT_ACTIVE_IND
    respond(Hex("80 0C 00  0C 00 00 00 03 83 00 00 00 00 00 00"));
    expectIndication("82 82");  // CONNECT_B3_IND -> accept, NCPI empty
    Bytes ncci(f.body.begin() + 8, f.body.begin() + 12);
    respond(Hex("80 0F 00  0F 00 00 00 82 83 00 00 00 00 00 00 00 00 00"));
    expectIndication("83 82");  // CONNECT_B3_ACTIVE_IND
    respond(Hex("80 0C 00  0C 00 00 00 83 83 00 00 00 00 00 00"));

    // DATA_B3_IND: a frame of 22 + 300 bytes, the message with the pointer
    // field 0 and the data length 300, the data behind it.
    expectIndication("86 82");
    ASSERT_EQ(322u, f.body.size());
    EXPECT_EQ("16 00", ToHex(Bytes(f.body.begin(), f.body.begin() + 2)));
    EXPECT_EQ(ToHex(ncci), ToHex(Bytes(f.body.begin() + 8, f.body.begin() + 12)));
    EXPECT_EQ("00 00 00 00 2C 01", ToHex(Bytes(f.body.begin() + 12, f.body.begin() + 18)));
    EXPECT_EQ(ToHex(farData), ToHex(Bytes(f.body.begin() + 22, f.body.end())));
    // DATA_B3_RESP with its handle.
    Bytes dataResp = WithAppl(Hex("80 0E 00  0E 00 00 00 86 83 00 00 00 00 00 00 00 00"), 5, applId);
    for (int i = 0; i < 4; i++)
        dataResp[11 + i] = ncci[size_t(i)];
    dataResp[15] = f.body[18];
    dataResp[16] = f.body[19];
    ASSERT_TRUE(box.Send(dataResp));

    // DATA_B3_REQ: type 0x80, length 534, pointer field 0, 512 data bytes, handle 0x0042.
    Bytes req = WithAppl(Hex("80 16 02  16 00 00 00 86 80 20 00 00 00 00 00 00 00 00 00 00 02 42 00 00 00"), 5, applId);
    for (int i = 0; i < 4; i++)
        req[11 + i] = ncci[size_t(i)];
    for (int i = 0; i < 512; i++)
        req.push_back(uint8_t(255 - (i & 0xFF)));
    // Its DATA_B3_CONF is held back while "holdconf" is on, and comes when
    // it is switched off.
    ASSERT_EQ("OK holdconf on", sim.Command("router holdconf on"));
    ASSERT_TRUE(box.Send(req));
    EXPECT_TRUE(StatusShows("holdconf=on held=1"));
    EXPECT_TRUE(box.Quiet(300));
    ASSERT_EQ("OK holdconf off, 1 released", sim.Command("router holdconf off"));
    ASSERT_TRUE(ReadFrame(box, &f));
    EXPECT_EQ(0x80, f.type);
    Bytes conf = WithAppl(Hex("10 00 00 00 86 81 20 00 00 00 00 00 42 00 00 00"), 2, applId);
    for (int i = 0; i < 4; i++)
        conf[8 + size_t(i)] = ncci[size_t(i)];
    EXPECT_EQ(ToHex(conf), ToHex(f.body));

    std::string recorded;
    for (int i = 0; i < 100 && recorded.find("bytes=512") == std::string::npos; i++) {
        simpeer::SleepMs(50);
        recorded = sim.Command("show recorded " + callId);
    }
    EXPECT_NE(std::string::npos, recorded.find("bytes=512")) << recorded;
    EXPECT_NE(std::string::npos, recorded.find("first=fffefdfcfbfaf9f8")) << recorded;
}

TEST_F(RouterTest, HostileInputIsRefusedWithoutHarm) {
    uint16_t applId = Register(box, 1);
    ASSERT_NE(0, applId);
    struct Case {
        const char *what;
        Bytes frame;
    } cases[] = {
        {"a body shorter than a message header", Hex("80 03 00 01 02 03")},
        {"a message length beyond its body", WithAppl(Hex("80 0C 00  40 00 00 00 05 80 01 00 01 00 00 00"), 5, applId)},
        {"a message length short of its body", WithAppl(Hex("80 0E 00  0C 00 00 00 05 80 01 00 01 00 00 00 00 00"), 5, applId)},
        {"a message of an application that is not ours",
         Hex("80 1A 00  1A 00 77 77 05 80 01 00 01 00 00 00 42 00 00 00 00 00 00 00 00 00 00 00 00 00")},
        {"a function call of an unknown kind", Hex("80 0C 00  0C 00 00 00 20 80 04 00 02 00 7F 7F")},
        {"an empty body", Hex("80 00 00")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(box.Send(c.frame));
        if (std::string(c.what).find("function call") != std::string::npos) {
            // Answered, so that the caller does not wait for ever: "illegal command".
            Frame f;
            ASSERT_TRUE(ReadFrame(box, &f));
            EXPECT_EQ("14 00 00 00 20 81 04 00 02 00 7F 7F 45 00 00 00 02 11 00 00", ToHex(f.body));
        } else {
            EXPECT_TRUE(box.Quiet(300));
        }
    }
    // The connection still works.
    ASSERT_TRUE(box.Send(WithAppl(
        Hex("80 1A 00  1A 00 00 00 05 80 0B 00 01 00 00 00 42 00 00 00 00 00 00 00 00 00 00 00 00 00"), 5, applId)));
    Frame f;
    ASSERT_TRUE(ReadFrame(box, &f));
    EXPECT_EQ(ToHex(WithAppl(Hex("0E 00 00 00 05 81 0B 00 01 00 00 00 00 00"), 2, applId)), ToHex(f.body));

    // A frame type it does not know leaves it no way to find the next frame:
    // the connection ends and its applications are released.
    ASSERT_TRUE(box.Send(Hex("13 05 00 01 02 03 04 05")));
    EXPECT_TRUE(box.WaitClosed(5000));
    EXPECT_TRUE(StatusShows("connections=0 applications=-"));
}

TEST_F(RouterTest, PeerThatStopsMidFrameLeavesTheServiceRunning) {
    uint16_t applId = Register(box, 1);
    ASSERT_NE(0, applId);
    ASSERT_TRUE(box.Send(Hex("80 14 00 14 00 00")));
    box.Close();
    EXPECT_TRUE(StatusShows("connections=0 applications=-"));
    Socket again;
    ASSERT_TRUE(again.Connect("127.0.0.1", sim.router));
    EXPECT_NE(0, Register(again, 1));
}

TEST_F(RouterTest, CutConnectionMidFrameOnRequest) {
    ASSERT_EQ("OK the next frame is cut after 10 bytes", sim.Command("router cut 10"));
    ASSERT_TRUE(box.Send(Hex("80 14 00  14 00 00 00 20 80 01 00 02 00 09 00 00 06 01 00 07 00 00 02")));
    Bytes raw;
    ASSERT_TRUE(box.Recv(10, &raw));
    EXPECT_EQ("40 14 14 00", ToHex(Bytes(raw.begin(), raw.begin() + 4)));
    EXPECT_TRUE(box.WaitClosed(5000));
    // The application registered before the cut went with the connection.
    EXPECT_TRUE(StatusShows("connections=0 applications=-"));
}

TEST_F(RouterTest, FunctionAnswersLateOrNeverOnRequest) {
    ASSERT_EQ("OK the next function call is answered after 1500 ms", sim.Command("router delay 1500"));
    ASSERT_TRUE(box.Send(Hex("80 12 00  12 00 00 00 20 80 01 00 02 00 05 02 00 02 01 00 00 00")));
    EXPECT_TRUE(box.Quiet(700));
    Frame f;
    ASSERT_TRUE(ReadFrame(box, &f, 10000));
    EXPECT_EQ(82u, f.body.size());
    EXPECT_EQ(1, f.body[6]);

    ASSERT_EQ("OK the next function call is not answered", sim.Command("router mute"));
    ASSERT_TRUE(box.Send(Hex("80 12 00  12 00 00 00 20 80 02 00 02 00 05 02 00 02 01 00 00 00")));
    EXPECT_TRUE(box.Quiet(1000));
    // Only that one: the next is answered at once, with its own number.
    ASSERT_TRUE(box.Send(Hex("80 12 00  12 00 00 00 20 80 03 00 02 00 05 02 00 02 01 00 00 00")));
    ASSERT_TRUE(ReadFrame(box, &f));
    EXPECT_EQ(3, f.body[6]);
}

TEST_F(RouterTest, RouterCommandsCheckTheirWords) {
    for (const char *line : {"router", "router cut", "router cut -1", "router delay x", "router shortframes maybe",
                             "router answers medium", "router holdconf", "router holdconf 1", "router status now",
                             "router fly"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(0u, sim.Command(line).rfind("ERR ", 0));
    }
}

TEST_F(RouterTest, DiscoveryProbeIsAnswered) {
    Socket udp;
    ASSERT_TRUE(udp.OpenUdp());
    ASSERT_NE(0, sim.probe);
    // Anything but the probe itself goes unanswered.
    ASSERT_TRUE(udp.SendTo(Hex("01 01 00 00 0C 00 00 00 00 00 00"), "127.0.0.1", sim.probe));
    ASSERT_TRUE(udp.SendTo(Hex("01 01 00 00 0C 00 00 00 00 00 00 01"), "127.0.0.1", sim.probe));
    Bytes answer;
    EXPECT_FALSE(udp.RecvFrom(&answer, 500));
    ASSERT_TRUE(udp.SendTo(Hex("01 01 00 00 0C 00 00 00 00 00 00 00"), "127.0.0.1", sim.probe));
    ASSERT_TRUE(udp.RecvFrom(&answer, 5000));
    // Twelve bytes that differ from the probe (the system skips its own broadcast).
    ASSERT_EQ(12u, answer.size());
    EXPECT_NE("01 01 00 00 0C 00 00 00 00 00 00 00", ToHex(answer));
}

}  // namespace
