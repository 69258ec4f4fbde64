// The ISDN device through a CAPI stack nobody here wrote: the device loads
// "CAPI2032" the normal way, Wine hands it its own capi2032.dll, which is
// bound to Debian's libcapi20, whose fritzbox module speaks CAPI over TCP to
// the line simulator's router service as it would to a real router. The
// library finds the service in $HOME/.capi20rc: CTest gives this program a
// HOME of its own (capihome in its working folder), and the test writes the
// file there before the first CAPI call, pointing at the simulator it
// started on a free loopback port.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "isdnio_testhelpers.h"
#include "merrow/devices/isdnio.h"
#include "simpeer.h"

namespace {

using isdniotest::CallId;
using isdniotest::EVENTS;
using isdniotest::Info;
using isdniotest::WriteToneWav;

class IsdnLibCapi20 : public isdniotest::SimulatorTest<simpeer::Simulator> {
protected:
    void SetUp() override {
        // HOME is the Unix path CTest set (Wine shows it to the program as
        // WINEHOMEDIR only): the capihome folder in this program's working
        // folder, where the file is written.
        const char *home = getenv("WINEHOMEDIR");
        if (home) {
            ASSERT_NE(std::string(home).find("capihome"), std::string::npos) << home;
        }
        ASSERT_TRUE(Sim.Start({"--no-probe"})) << simpeer::ReadFile(Sim.log);
        ASSERT_NE(Sim.router, 0);
        CreateDirectoryA("capihome", NULL);
        std::ofstream("capihome\\.capi20rc") << "REMOTE fritzbox 127.0.0.1 " << Sim.router << "\n";
    }
};

}  // namespace

TEST_F(IsdnLibCapi20, IncomingAndOutgoingCallsThroughLibCapi20) {
    // One second of a 500 Hz square wave: 8 samples high, 8 low.
    WriteToneWav("libcapi20_tone.wav", 8000);
    EVENTS ev;
    ev.RingResult = 128;   // answer at once
    ISDNIO dev("5551", "SOUND", "1 600");
    ASSERT_TRUE(dev.IsUpAndRunning()) << Info(dev, "LASTERRORSTRING") << " (is HOME the capihome folder?)\n"
                                      << simpeer::ReadFile(Sim.log);
    dev.SetInfoCallback(&EVENTS::Callback, &ev);
    // The library's manufacturer text: the router's, so the large buffer.
    EXPECT_NE(Info(dev, "CARDMANUFACTURER").find("AVM"), std::string::npos);
    // The device is an application of the router service, not of the
    // simulator's own adapter library.
    std::string status = Cmd("router status");
    EXPECT_EQ(status.find("applications=-"), std::string::npos) << status;
    EXPECT_NE(Cmd("adapter status").find("applications=-"), std::string::npos);

    int accepted = -1;
    std::thread t([&] { accepted = dev.AcceptCall(); });
    ASSERT_TRUE(Expect("expect message LISTEN_REQ"));
    Sleep(300);
    int id = CallId(Cmd("call in from 030 national to 5551 voice play libcapi20_tone.wav hangup after 3"));
    ASSERT_GT(id, 0);
    t.join();
    ASSERT_EQ(accepted, 1);
    EXPECT_NE(ev.WaitFor("RING FROM N030 TO 5551 ID "), "");
    EXPECT_NE(ev.Get()[0].find(" TYPE SOUND"), std::string::npos) << ev.Get()[0];
    EXPECT_EQ(Info(dev, "CALLERID"), "N030");

    // The file as the far end plays it: the line carries the square wave,
    // one code word for the high half, another for the low half.
    std::vector<unsigned char> in;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (in.size() < 4000 && std::chrono::steady_clock::now() < end) {
        unsigned char buf[4096];
        int len = sizeof(buf);
        if (dev.Read(buf, &len, 200, NULL))
            in.insert(in.end(), buf, buf + len);
    }
    ASSERT_GE(in.size(), 4000u);
    int period = 0, halves = 0;
    for (size_t i = 0; i + 16 < 4000; i++) {
        period += in[i] == in[i + 16];
        halves += in[i] != in[i + 8];
    }
    EXPECT_GT(period, 3900);
    EXPECT_GT(halves, 3900);

    // The system speaks back: confirmed and recorded by the far end.
    std::vector<unsigned char> out(1600);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)(i * 11 + 3);
    EXPECT_EQ(dev.DevWrite(out.data(), (int)out.size()), 1);
    EXPECT_TRUE(Expect("expect call " + std::to_string(id) + " recorded 1600"));
    std::string rec = Cmd("show recorded " + std::to_string(id));
    char first[16];
    snprintf(first, sizeof(first), "%02x%02x%02x%02x", out[0], out[1], out[2], out[3]);
    EXPECT_NE(rec.find(std::string("first=") + first), std::string::npos) << rec;

    // The far end hangs up.
    EXPECT_NE(ev.WaitFor("RING CANCEL DROPPED", 10000), "");
    for (int i = 0; i < 100 && Info(dev, "ONLINE") == "1"; i++)
        Sleep(50);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    EXPECT_TRUE(Expect("expect call " + std::to_string(id) + " state ended"));

    // An outgoing call that the far end answers.
    ASSERT_EQ(Cmd("outgoing to 777 answer after 0.2").substr(0, 2), "OK");
    ISDNIO caller("45", "SOUND", "1");
    ASSERT_TRUE(caller.IsUpAndRunning());
    EXPECT_EQ(caller.MakeCall("777"), 1);
    EXPECT_EQ(Info(caller, "CALLING_PROGRESS"), "CONNECTED");
    std::string out777 = std::to_string(id + 1);
    EXPECT_TRUE(Expect("expect call " + out777 + " state connected"));
    EXPECT_NE(Cmd("show call " + out777).find("\nto=777\n"), std::string::npos);
    EXPECT_EQ(caller.DropCall(), 1);
    EXPECT_EQ(Info(caller, "ONLINE"), "0");
    EXPECT_TRUE(Expect("expect call " + out777 + " state ended"));
}
