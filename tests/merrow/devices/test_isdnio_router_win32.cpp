// The ISDN device over the router transport, end to end: devices whose
// controller word ends in "F" bind the router's ten functions and reach the
// real linesim process through its router front end (CAPI over TCP on its
// own loopback address, at a port the system chose). The same calls as
// through the adapter library (incoming, outgoing, a voice stream, a fax),
// and the line's supplementary services and D-channel trace as the
// simulator plays them.
// Each test takes a loopback address of its own, so a simulator still
// closing never stands in the way of the next one.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "isdnio_testhelpers.h"
#include "merrow/devices/isdnfribo.h"
#include "merrow/devices/isdnio.h"
#include "simpeer.h"

namespace {

using isdniotest::BlankSff;
using isdniotest::CallId;
using isdniotest::EVENTS;
using isdniotest::Info;
using isdniotest::WriteToneWav;

// Repeats the device tests over the router's TCP connection, which a device selects with an F
// after its controller number ("1F"). Every test must call Start first: it launches the simulator
// on the test's address and stores address and port in ISDNFRIBO, where the devices built
// afterwards find them. From then on the pattern is scripting the far end with Cmd, letting one or
// more devices act, and comparing their results and Info values with what Expect and the show
// commands tell. The router settings belong to the whole process, so each Start replaces those of
// the test before.
class IsdnRouter : public isdniotest::SimulatorTest<simpeer::Simulator> {
protected:
    // The simulator's router on the address and a port the system chose,
    // pinned as the box's address and port.
    void Start(const char *address) {
        ASSERT_TRUE(Sim.Start({"--router-address", address, "--probe-port", "0"}));
        ASSERT_GT(Sim.router, 0);
        // The current settings are fetched and written back with nothing but the port changed, so
        // the other fields keep their values.
        FRIBOSETTINGS s = ISDNFRIBO::GetSettings();
        s.ServicePort = Sim.router;
        ISDNFRIBO::SetSettings(s);
        ISDNFRIBO::SetFritzBoxIp(address);
        ASSERT_EQ(Cmd("trace on").substr(0, 2), "OK");
    }
};

}  // namespace

TEST_F(IsdnRouter, IncomingCallAnsweredThroughTheRouter) {
    Start("127.0.0.51");
    EVENTS mev, ev;
    // The monitor ignores the call for its own part, which leaves it free for the answering
    // device.
    mev.RingResult = 1;
    ev.RingResult = 128;
    ISDNIO mon("", "MONITOR", "1F 600");
    ASSERT_TRUE(mon.IsUpAndRunning());
    // The F remains part of the controller's name, so a caller can tell the router's controller
    // from the adapter's "1".
    EXPECT_EQ(Info(mon, "CTRLID"), "1F");
    EXPECT_EQ(Info(mon, "CARDMANUFACTURER"), "AVM FritzBox over Arvex Connector");
    mon.SetInfoCallback(&EVENTS::Callback, &mev);
    ISDNIO dev("5551", "SOUND", "1F 600");
    dev.SetInfoCallback(&EVENTS::Callback, &ev);
    // Both applications travel over the one router connection.
    std::string status = Cmd("router status");
    // The monitor registered first and the device second, giving 1 and 2. The space at the end of
    // the text rules out a third application in the list.
    EXPECT_NE(status.find("connections=1 applications=1,2 "), std::string::npos) << status;
    int accepted = -1;
    std::thread t([&] { accepted = dev.AcceptCall(); });
    ASSERT_TRUE(Expect("expect message LISTEN_REQ"));
    // A margin for the listen to take effect, since the call must find the device already waiting
    // in AcceptCall.
    Sleep(300);
    int id = CallId(Cmd("call in from 030 national to 5551 voice"));
    ASSERT_GT(id, 0);
    t.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_TRUE(Expect("expect call " + std::to_string(id) + " state connected"));
    EXPECT_EQ(Info(dev, "CALLERID"), "N030");
    EXPECT_NE(ev.WaitFor("RING FROM N030 TO 5551"), "");
    // Both applications get the ring although the device answers at once.
    EXPECT_NE(mev.WaitFor("RING FROM N030 TO 5551"), "");
    Cmd("call " + std::to_string(id) + " hangup");
    EXPECT_NE(ev.WaitFor("RING CANCEL DROPPED"), "");
    // The ring line and the device's own state need not change at the same moment, so ONLINE is
    // polled with up to 5 seconds of pauses.
    for (int i = 0; i < 100 && Info(dev, "ONLINE") == "1"; i++)
        Sleep(50);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
}

TEST_F(IsdnRouter, OutgoingCallBusyAndAnswered) {
    Start("127.0.0.52");
    ASSERT_EQ(Cmd("outgoing to 555 busy").substr(0, 2), "OK");
    ASSERT_EQ(Cmd("outgoing to 777 answer after 0.2").substr(0, 2), "OK");
    ISDNIO dev("45", "SOUND", "1F");
    ASSERT_TRUE(dev.IsUpAndRunning());
    EXPECT_EQ(dev.MakeCall("555"), 0);
    // The cause arrives unchanged over this transport too: 0x3491, as decimal text "13457".
    EXPECT_EQ(Info(dev, "LASTERROR"), std::to_string(0x3491));
    EXPECT_EQ(dev.MakeCall("777"), 1);
    EXPECT_EQ(Info(dev, "CALLING_PROGRESS"), "CONNECTED");
    // The busy attempt was call 1 in this simulator, so the answered one is call 2.
    EXPECT_TRUE(Expect("expect call 2 state connected"));
    EXPECT_EQ(dev.DropCall(), 1);
    EXPECT_TRUE(Expect("expect call 2 state ended"));
}

TEST_F(IsdnRouter, VoiceCallStreamsBothWays) {
    Start("127.0.0.53");
    WriteToneWav("router_tone.wav", 8000);
    ASSERT_EQ(Cmd("outgoing to 777 answer after 0.1 play router_tone.wav hangup after 3").substr(0, 2), "OK");
    ISDNIO dev("45", "SOUND", "1F");
    ASSERT_EQ(dev.MakeCall("777"), 1);
    // Four writes of 1500 bytes follow. The pattern begins 01 0e 1b and repeats after 256 bytes,
    // so the first three recorded bytes show where the recording started.
    std::vector<unsigned char> out(6000);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)(i * 13 + 1);
    for (size_t at = 0; at < out.size(); at += 1500)
        EXPECT_EQ(dev.DevWrite(out.data() + at, 1500), 1);
    std::vector<unsigned char> in;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    // Stops after 8000 bytes or at the deadline; a Read that times out after 200 ms simply leads
    // to the next attempt.
    while (in.size() < 8000 && std::chrono::steady_clock::now() < end) {
        unsigned char buf[4096];
        int len = sizeof(buf);
        if (dev.Read(buf, &len, 200, NULL))
            in.insert(in.end(), buf, buf + len);
    }
    EXPECT_GE(in.size(), 7000u);
    // Counts level changes: a square wave of 8 samples high and 8 low gives about 1000 in 8000
    // samples, far above the limit, while a constant signal gives none.
    int distinct = 0;
    for (size_t i = 1; i < in.size(); i++)
        distinct += in[i] != in[i - 1];
    EXPECT_GT(distinct, 100);
    EXPECT_TRUE(Expect("expect call 1 recorded 6000"));
    std::string rec = Cmd("show recorded 1");
    char first[8];
    snprintf(first, sizeof(first), "%02x%02x%02x", out[0], out[1], out[2]);
    EXPECT_NE(rec.find(std::string("first=") + first), std::string::npos) << rec;
    for (int i = 0; i < 100 && Info(dev, "ONLINE") == "1"; i++)
        Sleep(50);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    EXPECT_EQ(Info(dev, "TOTAL_BYTES_SENT"), "6000");
}

// At most five blocks stay unconfirmed: while the router holds every
// DATA_B3_CONF back, a write of eight blocks stops after the fifth; when the
// confirmations come, the rest follows.
TEST_F(IsdnRouter, AtMostFiveBlocksUnconfirmed) {
    Start("127.0.0.59");
    ASSERT_EQ(Cmd("outgoing to 777 answer after 0.1").substr(0, 2), "OK");
    ISDNIO dev("45", "SOUND", "1F");
    ASSERT_EQ(dev.MakeCall("777"), 1);
    // Given after the call is up and before the first block is written, so that no confirmation of
    // this write slips through.
    ASSERT_EQ(Cmd("router holdconf on"), "OK holdconf on");
    std::vector<unsigned char> out(8 * 512);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)(i * 3 + 7);
    // Atomic because the writer thread sets them while this thread polls; -1 means that DevWrite
    // has not returned yet.
    std::atomic<int> done(0), result(-1);
    std::thread writer([&] {
        // The result is stored before done is set, so whoever sees done as 1 also sees the final
        // result.
        result = dev.DevWrite(out.data(), (int)out.size());
        done = 1;
    });
    // 2560 is five blocks of 512. The data itself reaches the far end, as only the confirmations
    // are held back.
    EXPECT_TRUE(Expect("expect call 1 recorded 2560"));
    // Time enough for a sixth block: none comes.
    Sleep(1000);
    std::string show = Cmd("show call 1");
    // The line breaks on both sides make the number match as a whole, so 25600 would not pass.
    EXPECT_NE(show.find("\nrecorded=2560\n"), std::string::npos) << show;
    std::string status = Cmd("router status");
    EXPECT_NE(status.find(" held=5 "), std::string::npos) << status;
    // The writer is still inside DevWrite with three of its eight blocks left to send.
    EXPECT_EQ(done.load(), 0);
    EXPECT_EQ(Cmd("router holdconf off"), "OK holdconf off, 5 released");
    // Up to 10 seconds in steps of 25 ms. Polling instead of joining at once keeps a write that
    // never ends from hanging the test.
    for (int i = 0; i < 400 && !done; i++)
        Sleep(25);
    EXPECT_EQ(done.load(), 1) << "the write still waits";
    if (!done)
        dev.DropCall();   // the call's end ends the write
    writer.join();
    EXPECT_EQ(result.load(), 1);
    // The remaining three blocks add 1536 bytes to the 2560, which makes all 4096.
    EXPECT_TRUE(Expect("expect call 1 recorded 4096"));
    // The counter may reach its final value a little after DevWrite has returned, hence the
    // polling.
    for (int i = 0; i < 100 && Info(dev, "TOTAL_BYTES_SENT") != "4096"; i++)
        Sleep(50);
    EXPECT_EQ(Info(dev, "TOTAL_BYTES_SENT"), "4096");
    EXPECT_EQ(dev.DropCall(), 1);
}

TEST_F(IsdnRouter, FaxSentAndReceived) {
    Start("127.0.0.54");
    std::vector<unsigned char> doc = BlankSff(2);
    // The unnamed stream is closed at the end of this statement, so the file is complete when the
    // far end is later told to send it.
    std::ofstream("router_in.sff", std::ios::binary).write((const char *)doc.data(), (std::streamsize)doc.size());
    // Bits 4, 4 and 5 of the three masks announce the fax protocols; without them the capability
    // check below would have nothing to find.
    ASSERT_EQ(Cmd("profile b1 0x13 b2 0x13 b3 0x31").substr(0, 2), "OK");
    ASSERT_EQ(Cmd("outgoing to 999 fax answer after 0.1 station \"+49 30 999\"").substr(0, 2), "OK");
    {
        ISDNIO fax("45", "IMAGE", "1F");
        ASSERT_TRUE(fax.CapabilityCheck("IMAGE"));
        fax.SetFaxSendStrings("Router", "+49 30 45");
        ASSERT_EQ(fax.MakeCall("999"), 1);
        EXPECT_EQ(fax.DevWrite(doc.data(), (int)doc.size()), 1);
        Sleep(500);
        EXPECT_EQ(fax.DropCall(), 1);
        // The recorded length equals the document's, so the drop did not cut off its end.
        EXPECT_TRUE(Expect("expect call 1 recorded " + std::to_string(doc.size())));
        std::string show = Cmd("show call 1");
        EXPECT_NE(show.find("faxpages=2"), std::string::npos) << show;
        EXPECT_NE(show.find("systemstation=+49 30 45"), std::string::npos) << show;
        EXPECT_EQ(Info(fax, "FAXCSID"), "+49 30 999");
    }
    EVENTS ev;
    ev.RingResult = 128;
    ISDNIO fax("5552", "IMAGE", "1F 600");
    fax.SetInfoCallback(&EVENTS::Callback, &ev);
    int accepted = -1;
    std::thread t([&] { accepted = fax.AcceptCall(); });
    ASSERT_TRUE(Expect("expect message LISTEN_REQ"));
    Sleep(300);
    int id = CallId(Cmd("call in from 0301 national to 5552 fax faxfile router_in.sff station \"+49 301 1\""));
    t.join();
    ASSERT_EQ(accepted, 1);
    std::vector<unsigned char> in;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Runs until a Read brings nothing and the call is offline as well. Testing ONLINE first could
    // lose pages that arrived but were not yet read.
    while (std::chrono::steady_clock::now() < end) {
        unsigned char buf[4096];
        int len = sizeof(buf);
        if (fax.Read(buf, &len, 200, NULL))
            in.insert(in.end(), buf, buf + len);
        else if (Info(fax, "ONLINE") == "0")
            break;
    }
    EXPECT_EQ(in, doc);
    EXPECT_TRUE(Expect("expect call " + std::to_string(id) + " state ended"));
    EXPECT_EQ(Info(fax, "FAXCSID"), "+49 301 1");
    EXPECT_EQ(Info(fax, "FAXPAGES"), "2");
}

TEST_F(IsdnRouter, HoldRetrieveSuspendResume) {
    Start("127.0.0.55");
    ASSERT_EQ(Cmd("outgoing to 777 answer after 0.1").substr(0, 2), "OK");
    ISDNIO dev("45", "SOUND", "1F"), other("45", "SOUND", "1F");
    // As the calls below show, 2 holds a call, 4 suspends it, 6 transfers it and 9 sets a
    // forwarding; 3 and 5 undo 2 and 4.
    EXPECT_EQ(dev.SupplServiceCheck(2), 1);
    EXPECT_EQ(dev.SupplServiceCheck(4), 1);
    EXPECT_EQ(dev.SupplServiceCheck(6), 1);
    EXPECT_EQ(dev.SupplServiceCheck(9), 1);
    ASSERT_EQ(dev.MakeCall("777"), 1);
    EXPECT_EQ(dev.SupplServiceCall(2, NULL), 1);
    EXPECT_TRUE(Expect("expect call 1 state held"));
    // A held call still belongs to the device, so it stays online, unlike the suspended one
    // further down.
    EXPECT_EQ(Info(dev, "ONLINE"), "1");
    EXPECT_EQ(dev.SupplServiceCall(3, NULL), 1);
    EXPECT_TRUE(Expect("expect call 1 state connected"));
    // After the retrieve the data connection must be up again too, which the simulator's call
    // state alone would not show.
    EXPECT_TRUE(dev.boolB3Connected);
    // Parked under "A" and picked up by the other device.
    EXPECT_EQ(dev.SupplServiceCall(4, "A"), 1);
    EXPECT_TRUE(Expect("expect call 1 state suspended"));
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    // The identity "A" is what links the two devices. The exchange keeps the call under its number
    // 1, so the same call is seen as connected again.
    EXPECT_EQ(other.SupplServiceCall(5, "A"), 1);
    EXPECT_TRUE(Expect("expect call 1 state connected"));
    EXPECT_EQ(Info(other, "ONLINE"), "1");
    // 400 bytes fit in a single block. Nothing was sent on this call before, so the far end's
    // count must be exactly 400, which proves that the resumed call carries data.
    std::vector<unsigned char> block(400, 0x55);
    EXPECT_EQ(other.DevWrite(block.data(), (int)block.size()), 1);
    EXPECT_TRUE(Expect("expect call 1 recorded 400"));
    // An identity nobody parked: the line refuses, the device stays without call.
    EXPECT_EQ(dev.SupplServiceCall(5, "Z"), 0);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    // The call now belongs to the second device, so it is the one that has to end it.
    EXPECT_EQ(other.DropCall(), 1);
    EXPECT_TRUE(Expect("expect call 1 state ended"));
}

TEST_F(IsdnRouter, TransferJoinsBothCalls) {
    Start("127.0.0.56");
    ASSERT_EQ(Cmd("outgoing to 777 answer after 0.1").substr(0, 2), "OK");
    ASSERT_EQ(Cmd("outgoing to 888 answer after 0.2").substr(0, 2), "OK");
    ISDNIO dev("45", "SOUND", "1F");
    ASSERT_EQ(dev.MakeCall("777"), 1);
    // This one request places the second call, waits for its answer and joins the two; the
    // device's first call must be connected beforehand.
    EXPECT_EQ(dev.SupplServiceCall(6, "888"), 1);
    EXPECT_TRUE(Expect("expect call 1 outcome transferred"));
    EXPECT_TRUE(Expect("expect call 2 outcome transferred"));
    EXPECT_TRUE(Expect("expect call 2 state ended"));
    // Once joined, the two far ends no longer need the device, which is offline without a
    // DropCall.
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    // The second call went out over the router too: both applications were
    // on its connection, and both are gone.
    std::string apps = Cmd("show applications");
    EXPECT_EQ(apps.find("appl 2 "), std::string::npos) << apps;
}

TEST_F(IsdnRouter, CallForwardingAndItsQueries) {
    Start("127.0.0.57");
    ASSERT_EQ(Cmd("msn 5551 5552").substr(0, 2), "OK");
    ISDNIO dev("45", "SOUND", "1F");
    EXPECT_EQ(dev.SupplServiceCall(12, NULL), 1);
    // Service 12 leaves its answer in this Info value, the line's numbers separated by a vertical
    // bar.
    EXPECT_EQ(Info(dev, "INTERROGATE_NUMBERS"), "5551|5552");
    EXPECT_EQ(dev.SupplServiceCall(9, "UNCONDITIONAL|5551|0301234|1"), 1);
    EXPECT_EQ(dev.SupplServiceCall(11, "UNCONDITIONAL|5551|1"), 1);
    // The answer to service 11 names the forwarded number and its target: "5551|0301234".
    EXPECT_EQ(Info(dev, "INTERROGATE_PARAMS"), "5551|0301234");
    // Forwarded by the exchange: the call never reaches the line.
    int id = CallId(Cmd("call in from 030 national to 5551 voice"));
    EXPECT_TRUE(Expect("expect call " + std::to_string(id) + " outcome \"forwarded to 0301234\""));
    EXPECT_EQ(dev.SupplServiceCall(10, "UNCONDITIONAL|5551|1"), 1);
    EXPECT_EQ(dev.SupplServiceCall(11, "UNCONDITIONAL|5551|1"), 1);
    // The query itself succeeds again; that no forwarding is set shows in the empty text and not
    // in the return value.
    EXPECT_EQ(Info(dev, "INTERROGATE_PARAMS"), "");
}

TEST_F(IsdnRouter, DChannelTraceShowsTheChannels) {
    Start("127.0.0.58");
    EVENTS ev;
    ev.RingResult = 1;
    ISDNIO mon("", "MONITOR", "1F 600");
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    ASSERT_EQ(mon.ActivateS0Info(1), 1);
    EXPECT_TRUE(Expect("expect message MANUFACTURER_CONF"));
    // One digit per B channel. As the lines below show, 0 is free, 1 is a call being set up and 2
    // a connected one, so "00" is an idle line.
    EXPECT_EQ(Info(mon, "STATUS_BCHANNEL"), "00");
    // Another phone on the line takes this call while the monitor ignores it, so the trace passes
    // through all three states.
    int id = CallId(Cmd("call in from 030 national to 5551 voice phone answers after 0.3 hangup after 0.5"));
    ASSERT_GT(id, 0);
    EXPECT_NE(ev.WaitFor("DSS1 INFO 10"), "");
    EXPECT_NE(ev.WaitFor("DSS1 INFO 20"), "");
    EXPECT_NE(ev.WaitFor("DSS1 INFO 00"), "");
    std::vector<std::string> dss1;
    for (const std::string &l : ev.Get())
        if (l.compare(0, 9, "DSS1 INFO") == 0)
            dss1.push_back(l);
    // The whole list is compared, so a repeated or additional line fails as well as a missing one.
    EXPECT_EQ(dss1, (std::vector<std::string>{"DSS1 INFO 10", "DSS1 INFO 20", "DSS1 INFO 00"}));
    // An outgoing call of another device on the line: set up, connected and
    // cleared.
    ASSERT_EQ(Cmd("outgoing to 777 answer after 0.2").substr(0, 2), "OK");
    ISDNIO dev("45", "SOUND", "1F");
    ASSERT_EQ(dev.MakeCall("777"), 1);
    EXPECT_EQ(dev.DropCall(), 1);
    std::vector<std::string> expected = {"DSS1 INFO 10", "DSS1 INFO 20", "DSS1 INFO 00",
                                         "DSS1 INFO 10", "DSS1 INFO 20", "DSS1 INFO 00"};
    // ev.Get() returns everything since the start, so the list is rebuilt in each round and must
    // end up with the three lines of the first call followed by the three of the second. The
    // pauses add up to 5 seconds at most.
    for (int i = 0; i < 200 && dss1.size() < expected.size(); i++) {
        Sleep(25);
        dss1.clear();
        for (const std::string &l : ev.Get())
            if (l.compare(0, 9, "DSS1 INFO") == 0)
                dss1.push_back(l);
    }
    EXPECT_EQ(dss1, expected);
    EXPECT_EQ(Info(mon, "STATUS_BCHANNEL"), "00");
}
