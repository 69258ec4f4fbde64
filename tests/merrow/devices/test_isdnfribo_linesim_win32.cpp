// The router transport against the line simulator's router service: the
// real linesim process on its own loopback address (127.0.0.41; its CAPI
// service and its probe answer on ports the system chose: a fixed port would
// be shared with any other run on the machine, and Wine binds a datagram
// socket to every address of its port) answers the probe, registers, hands
// out its profile, confirms a listen and offers a call through the
// transport's one connection. A registration the box refuses fails.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logcapture.h"
#include "merrow/devices/isdnfribo.h"
#include "simpeer.h"
#include "winsockpeer.h"

namespace {

typedef std::vector<unsigned char> BYTES;

const char *const kRouter = "127.0.0.41";

// The next message of the application within 5 s.
BYTES Next(unsigned long applid) {
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
        void *p = NULL;
        unsigned long rc = ISDNFRIBO::FRIBO_GET_MESSAGE(applid, &p);
        if (rc == 0) {
            const unsigned char *m = (const unsigned char *)p;
            return BYTES(m, m + (m[0] | (m[1] << 8)));
        }
        if (rc != 0x1104)
            return BYTES();
        ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(applid);
    }
    return BYTES();
}

TEST(FriboLinesim, RegistersListensAndIsOfferedACall) {
    simpeer::Simulator sim;
    ASSERT_TRUE(sim.Start({"--router-address", kRouter, "--probe-port", "0"})) << simpeer::ReadFile(sim.log);
    ASSERT_GT(sim.router, 0);
    FRIBOSETTINGS s = ISDNFRIBO::DefaultSettings();
    s.ServicePort = sim.router;
    snprintf(s.ProbeOwnId, sizeof(s.ProbeOwnId), "0");
    ASSERT_GT(sim.probe, 0);
    snprintf(s.ProbeDestination, sizeof(s.ProbeDestination), "%s:%d", kRouter, sim.probe);
    s.ProbeTimeout = 3000;
    snprintf(s.FallbackAddress, sizeof(s.FallbackAddress), "127.0.0.97");
    s.FunctionTimeout = 5000;
    ISDNFRIBO::SetSettings(s);

    // The simulator answers the probe.
    LOGCAPTURE capture("fribo_linesim_probe.log");
    ISDNFRIBO::SetFritzBoxIp("<unknown>");
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_INSTALLED());
    std::string log = capture.Text();
    EXPECT_NE(std::string::npos, log.find("box found at")) << log;
    // The address as Wine reports a loopback sender may differ: pin it.
    ISDNFRIBO::SetFritzBoxIp(kRouter);

    // A registration the box refuses fails with the box's info value.
    ASSERT_EQ(0u, sim.Command("fault refuse-register info 0x1007 times 1").find("OK"));
    unsigned long applid = 0;
    EXPECT_EQ(0x1007ul, ISDNFRIBO::FRIBO_REGISTER(16384, 1, 7, 2048, &applid)) << simpeer::ReadFile(sim.log);
    EXPECT_EQ(0ul, applid);
    ASSERT_EQ(0ul, ISDNFRIBO::FRIBO_REGISTER(16384, 1, 7, 2048, &applid)) << simpeer::ReadFile(sim.log);
    EXPECT_NE(0ul, applid);
    unsigned char profile[64];
    memset(profile, 0xEE, sizeof(profile));
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_GET_PROFILE(profile, 1)) << simpeer::ReadFile(sim.log);
    EXPECT_GE(profile[0] | (profile[1] << 8), 1) << "controllers";

    // LISTEN_REQ for controller 1, all CIP values: LISTEN_CONF with info 0.
    BYTES listen(26, 0);
    listen[0] = 26;
    listen[2] = (unsigned char)applid;
    listen[3] = (unsigned char)(applid >> 8);
    listen[4] = 0x05;
    listen[5] = 0x80;
    listen[6] = 0x01;
    listen[8] = 0x01;                                    // controller 1
    listen[12] = 0xFF;                                   // info mask
    listen[13] = 0x03;
    listen[16] = 0xFF;                                   // CIP mask
    listen[17] = 0xFF;
    listen[18] = 0xFF;
    listen[19] = 0x1F;
    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_PUT_MESSAGE(applid, listen.data()));
    BYTES conf = Next(applid);
    ASSERT_EQ(14u, conf.size()) << simpeer::ReadFile(sim.log);
    EXPECT_EQ(0x05, conf[4]);
    EXPECT_EQ(0x81, conf[5]);
    EXPECT_EQ(0x01, conf[6]);
    EXPECT_EQ(0, conf[12] | conf[13]) << "info";

    // A call offered by the exchange arrives as CONNECT_IND.
    std::string answer = sim.Command("call in from 0301234 to 5551 national voice");
    EXPECT_EQ(0u, answer.find("OK")) << answer;
    BYTES ind;
    for (int i = 0; i < 10 && (ind.size() < 8 || ind[4] != 0x02 || ind[5] != 0x82); i++)
        ind = Next(applid);
    ASSERT_GE(ind.size(), 8u) << simpeer::ReadFile(sim.log);
    EXPECT_EQ(0x02, ind[4]);
    EXPECT_EQ(0x82, ind[5]);
    EXPECT_EQ(applid, (unsigned long)(ind[2] | (ind[3] << 8)));

    EXPECT_EQ(0ul, ISDNFRIBO::FRIBO_RELEASE(applid));
    int code = -1;
    EXPECT_TRUE(sim.Quit(&code));
}

} // namespace
