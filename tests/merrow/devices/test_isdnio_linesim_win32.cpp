// The ISDN device end to end: the program's own "CAPI2032" (the line
// simulator's adapter library, next to this program) and the real linesim
// process playing the exchange. The simulator decodes every message with its
// own reader and is asked what it saw; the device reports its call events
// through its info callback.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "isdnio_testhelpers.h"
#include "merrow/devices/isdnio.h"
#include "simpeer.h"

namespace {

using isdniotest::BlankSff;
using isdniotest::CallId;
using isdniotest::EVENTS;
using isdniotest::Info;
using isdniotest::WriteToneWav;

// Runs ISDNIO objects against a simulator process that SetUp starts for each test, with the
// simulator's state as the second witness to what the device reports. A test scripts the far end
// with text commands (Cmd), lets the device dial, answer or monitor, and then compares the
// device's own view (return values, Info, the lines collected in EVENTS) with the simulator's
// (Expect, show commands, Messages). AcceptCall blocks, so answering tests run it on a thread,
// wait for the LISTEN_REQ, place the call and join before reading the result. The device's
// reaction to a ring is chosen through EVENTS::RingResult, which must be set before the call
// arrives.
class IsdnLineSim : public isdniotest::SimulatorTest<simpeer::Simulator> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Sim.Start({"--no-router"}));
        std::string where = "127.0.0.1:" + std::to_string(Sim.adapter);
        // The adapter port differs from one simulator start to the next, so its address has to be
        // in the environment before a test builds its first device.
        SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
        // Switched on before a device exists, so that the message checks also cover the first
        // LISTEN_REQ of a test.
        ASSERT_EQ(Sim.Command("trace on").substr(0, 2), "OK");
    }
    std::string Messages() { return Cmd("show messages"); }
};

}  // namespace

TEST_F(IsdnLineSim, DevicesComeUpAndListen) {
    ISDNIO mon("", "MONITOR", "1 600");
    ASSERT_TRUE(mon.IsUpAndRunning());
    ISDNIO voice("5551", "VOICE", NULL);
    ASSERT_TRUE(voice.IsUpAndRunning());
    std::string apps = Cmd("show applications");
    EXPECT_NE(apps.find("size 2048 "), std::string::npos) << apps;
    // In the CIP mask 0x30016 the bits 1, 2, 4, 16 and 17 are set; a call is offered to the
    // listener when the bit numbered like its CIP value is set.
    EXPECT_NE(apps.find("listen ctrl 1 info 0x42 cip 0x30016"), std::string::npos) << apps;
    EXPECT_NE(apps.find("blocks 7 size 256"), std::string::npos) << apps;
    std::string m = Messages();
    // The 26 bytes are the 8-byte header, four 4-byte fields (controller, info mask, two CIP
    // masks) and two empty structs of one byte each: 8 + 16 + 2.
    EXPECT_NE(m.find("LISTEN_REQ #0 len 26"), std::string::npos) << m;
    EXPECT_NE(m.find("infomask=0x00000252"), std::string::npos) << m;
}

// An incoming voice call with each ring result of the monitor; a second
// monitor hears the same call.
TEST_F(IsdnLineSim, IncomingCallRingResults) {
    // Each row ties the callback's return value to the word the simulator then lists for the call
    // and to the line that closes it. With 0 the call goes on alerting, so it is the far end's
    // hangup that ends it and the line says DROPPED.
    struct CASE {
        int result;
        const char *offer;
        const char *cancel;
    } cases[] = {{1, "ignored", "RING CANCEL IGNORED"}, {3, "rejected", "RING CANCEL REJECTED_SOFT"},
                 {0, "alerted", "RING CANCEL DROPPED"}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.result);
        EVENTS ev, other;
        ev.RingResult = c.result;
        // The second monitor gives 1 in every round, so its own line stays RING CANCEL IGNORED
        // whatever the first one did with the call.
        other.RingResult = 1;
        // Declared after the two EVENTS objects and therefore destroyed before them in each round,
        // so the callback pointers stay valid for as long as the monitors live.
        ISDNIO mon("", "MONITOR", "1 600"), mon2("", "MONITOR", "1 600");
        mon.SetInfoCallback(&EVENTS::Callback, &ev);
        mon2.SetInfoCallback(&EVENTS::Callback, &other);
        std::string answer = Cmd("call in from 030 national to 5551 voice");
        int id = CallId(answer);
        ASSERT_GT(id, 0) << answer;
        std::string ring = ev.WaitFor("RING FROM");
        // The ID between the two fixed parts changes from call to call, so the line is compared
        // from both ends: 26 characters up to and including "ID ", and the last 11 for " TYPE
        // SOUND". The N before 030 comes from the "national" in the command.
        EXPECT_EQ(ring.substr(0, 26), "RING FROM N030 TO 5551 ID ") << ring;
        EXPECT_EQ(ring.substr(ring.size() - 11), " TYPE SOUND");
        EXPECT_NE(other.WaitFor("RING FROM N030 TO 5551"), "");
        std::string show;
        // The device's answer reaches the simulator some time after the callback has returned, so
        // the state is polled, with pauses adding up to 5 seconds. The hangup must wait for it, or
        // the call could end before the ring result took effect.
        for (int i = 0; i < 100; i++) {
            show = Cmd("show call " + std::to_string(id));
            if (show.find(std::string(" ") + c.offer) != std::string::npos)
                break;
            Sleep(50);
        }
        EXPECT_NE(show.find(std::string(" ") + c.offer), std::string::npos) << show;
        Cmd("call " + std::to_string(id) + " hangup");
        EXPECT_NE(ev.WaitFor(c.cancel), "") << c.cancel;
        EXPECT_NE(other.WaitFor("RING CANCEL IGNORED"), "");
    }
}

// A monitor listens from its construction on, before its owner gives the
// info callback: a call offered meanwhile is reported when the callback
// comes, once, and its end after it; a call that ended meanwhile is not.
TEST_F(IsdnLineSim, MonitorReportsACallOfferedBeforeItsCallback) {
    ISDNIO mon("", "MONITOR", "1 600");
    ASSERT_TRUE(mon.IsUpAndRunning());
    int gone = CallId(Cmd("call in from 040 national to 5551 voice"));
    int id = CallId(Cmd("call in from 030 national to 5551 voice"));
    ASSERT_GT(gone, 0);
    ASSERT_GT(id, 0);
    // The device thread has taken both calls (alerted) without a callback.
    std::string show;
    // Polls with up to 10 seconds of pauses until both calls are alerted. The two listings are
    // joined into one text, and the second search starts one character past the first hit, so one
    // alerted call is not counted twice.
    for (int i = 0; i < 200; i++) {
        show = Cmd("show call " + std::to_string(id)) + Cmd("show call " + std::to_string(gone));
        size_t first = show.find(" alerted");
        if (first != std::string::npos && show.find(" alerted", first + 1) != std::string::npos)
            break;
        Sleep(50);
    }
    ASSERT_NE(show.find(" alerted"), std::string::npos) << show;
    Cmd("call " + std::to_string(gone) + " hangup");
    // This waits for the simulator's side of the call alone; the pause after it covers the way of
    // the message to the device thread.
    ASSERT_EQ(Cmd("wait call " + std::to_string(gone) + " ended within 10"), "OK");
    Sleep(500);   // the device thread has seen the end

    EVENTS ev;
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    std::string ring = ev.WaitFor("RING FROM");
    EXPECT_EQ(ring.substr(0, 26), "RING FROM N030 TO 5551 ID ") << ring;
    Cmd("call " + std::to_string(id) + " hangup");
    EXPECT_NE(ev.WaitFor("RING CANCEL DROPPED"), "");
    std::vector<std::string> lines = ev.Get();
    // Counts the lines that begin with RING FROM, so a call reported both when the callback is set
    // and again later would give 2.
    int rings = 0;
    for (const std::string &l : lines)
        rings += l.compare(0, 9, "RING FROM") == 0;
    EXPECT_EQ(rings, 1);
    // The number of the ended call would appear as N040, so no line may contain it, at whatever
    // position.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("N040") != std::string::npos; }),
              0);
    // The end came after the ring.
    size_t at = 0;
    // compare gives a nonzero value as long as the line is not a ring, so the loop stops at the
    // first ring. Without one, at ends up at lines.size().
    while (at < lines.size() && lines[at].compare(0, 9, "RING FROM"))
        at++;
    // The search starts at the ring, so a cancel line ahead of it does not count; with no ring
    // found the loop has nothing to look at and the check fails.
    bool cancel = false;
    for (size_t i = at; i < lines.size(); i++)
        cancel = cancel || lines[i].compare(0, 11, "RING CANCEL") == 0;
    EXPECT_TRUE(cancel);
}

// An answering device: answered at once (128) and after a second (257).
TEST_F(IsdnLineSim, AnsweringDevicePickupDelay) {
    // The bounds are seconds from placing the call until AcceptCall has returned. The lower bound
    // of 0.9 leaves some tolerance below the nominal second, the upper ones leave time for the
    // command and the connection setup.
    struct CASE {
        int result;
        double atleast, atmost;
    } cases[] = {{128, 0.0, 2.0}, {257, 0.9, 4.0}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.result);
        EVENTS ev;
        ev.RingResult = c.result;
        ISDNIO dev("5551", "SOUND", "1 600");
        dev.SetInfoCallback(&EVENTS::Callback, &ev);
        // The start value -1 tells "never set" from the 0 or 1 of AcceptCall. The thread writes
        // it, so it is read after the join.
        int accepted = -1;
        std::thread t([&] { accepted = dev.AcceptCall(); });
        ASSERT_TRUE(Expect("expect message LISTEN_REQ"));
        // The trace shows that the LISTEN_REQ was sent; the pause gives the listen time to take
        // effect before a call is offered.
        Sleep(300);
        // Taken after the pause, so the waiting for the listen does not count towards the pickup
        // delay.
        auto start = std::chrono::steady_clock::now();
        int id = CallId(Cmd("call in from 030 national to 5551 voice"));
        t.join();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(accepted, 1);
        EXPECT_GE(s, c.atleast);
        EXPECT_LE(s, c.atmost);
        EXPECT_TRUE(Expect("expect call " + std::to_string(id) + " state connected"));
        EXPECT_EQ(Info(dev, "CALLERID"), "N030");
        std::string m = Messages();
        EXPECT_NE(m.find("-> ALERT_REQ"), std::string::npos) << m;
        // The length adds up as header 8, PLCI 4, reject 2, B protocol 10 and four empty structs
        // of one byte: 28. The B protocol takes one length byte plus 9 bytes: three 16-bit
        // numbers, low byte first (1, 1, 0), and three empty configuration structs.
        EXPECT_NE(m.find("len 28 plci=0x00000101 reject=0x0 bprotocol=(01 00 01 00 00 00 00 00 00) connected=() "
                         "connectedsub=() llc=() addinfo=()"),
                  std::string::npos)
            << m;
        EXPECT_EQ(dev.DropCall(), 1);
        EXPECT_TRUE(Expect("expect call " + std::to_string(id) + " state ended"));
        // Our own drop: the connected entry ends at its DISCONNECT_CONF without a line.
        Sleep(200);
        for (const std::string &l : ev.Get())
            EXPECT_EQ(l.find("RING CANCEL"), std::string::npos) << l;
    }
}

TEST_F(IsdnLineSim, OutgoingCallBusyAndAnswered) {
    // Both rules are given before the device dials, because the simulator picks the far end's
    // behaviour by the called number.
    ASSERT_EQ(Cmd("outgoing to 555 busy").substr(0, 2), "OK");
    ASSERT_EQ(Cmd("outgoing to 777 answer after 0.2").substr(0, 2), "OK");
    ISDNIO dev("45", "SOUND", NULL);
    EXPECT_EQ(dev.MakeCall("555"), 0);
    // The high byte 0x34 marks a cause that came from the network; the low byte 0x91 is cause 17,
    // user busy, with the top bit set. Info returns it as decimal text, here "13457".
    EXPECT_EQ(Info(dev, "LASTERROR"), std::to_string(0x3491));
    EXPECT_EQ(Info(dev, "LASTERRORSTRING"), "User busy");
    std::string m = Messages();
    // The 40 bytes are header 8, controller 4, CIP 2, called number 5 (length, 0x80, three
    // digits), calling number 5 (length, two octets, two digits), two empty subaddresses 2, B
    // protocol 10 and four empty structs 4.
    EXPECT_NE(m.find("len 40 ctrl=0x00000001 cip=0x10 called=<80>'555' calling=<00 80>'45' calledsub=() callingsub=() "
                     "bprotocol=(01 00 01 00 00 00 00 00 00) bc=() llc=() hlc=() addinfo=()"),
              std::string::npos)
        << m;
    // The same object dials again, so the refused call must have left it ready for a new one.
    EXPECT_EQ(dev.MakeCall("777"), 1);
    EXPECT_EQ(Info(dev, "CALLING_PROGRESS"), "CONNECTED");
    EXPECT_EQ(Info(dev, "ONLINE"), "1");
    EXPECT_EQ(dev.DropCall(), 1);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    m = Messages();
    // The busy call never got a data connection, so this message belongs to the drop of the
    // answered one: its B3 connection is taken down as well.
    EXPECT_NE(m.find("DISCONNECT_B3_REQ"), std::string::npos) << m;
}

// A voice call that streams audio each way: the simulator plays a WAV file
// to the device, the device sends a block pattern that the simulator records.
TEST_F(IsdnLineSim, VoiceCallStreamsBothWays) {
    WriteToneWav("tone.wav", 8000);
    ASSERT_EQ(Cmd("outgoing to 777 answer after 0.1 play tone.wav hangup after 3").substr(0, 2), "OK");
    ISDNIO dev("45", "SOUND", NULL);
    ASSERT_EQ(dev.MakeCall("777"), 1);
    // The factor 13 is odd, so the pattern runs through all 256 byte values before it repeats. It
    // begins 01 0e 1b, which is the text looked for after "first=" further down.
    std::vector<unsigned char> out(6000);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)(i * 13 + 1);
    // Sent in the block size of the call type, paced by the confirmations.
    for (size_t at = 0; at < out.size(); at += 1500)
        EXPECT_EQ(dev.DevWrite(out.data() + at, 1500), 1);
    std::vector<unsigned char> in;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    // Ends at one second's worth of samples or at the deadline, which lies well after the far
    // end's hangup. len is the buffer size on entry and the number of bytes delivered on return,
    // so it is set anew for each Read.
    while (in.size() < 8000 && std::chrono::steady_clock::now() < end) {
        unsigned char buf[4096];
        int len = sizeof(buf);
        if (dev.Read(buf, &len, 200, NULL))
            in.insert(in.end(), buf, buf + len);
    }
    EXPECT_GE(in.size(), 7000u);
    // The wave changes its level every 8 samples, about 1000 times in 8000; a line carrying
    // constant silence would give next to none.
    int distinct = 0;
    for (size_t i = 1; i < in.size(); i++)
        distinct += in[i] != in[i - 1];
    EXPECT_GT(distinct, 100);
    // Each test has a fresh simulator, so its first call is number 1.
    EXPECT_TRUE(Expect("expect call 1 recorded 6000"));
    std::string rec = Cmd("show recorded 1");
    char first[8];
    snprintf(first, sizeof(first), "%02x%02x%02x", out[0], out[1], out[2]);
    EXPECT_NE(rec.find(std::string("first=") + first), std::string::npos) << rec;
    std::string m = Messages();
    EXPECT_NE(m.find("DATA_B3_REQ"), std::string::npos);
    // A write of 1500 bytes goes out as blocks of 512, 512 and 476, so at least one full block
    // must show in the trace.
    EXPECT_NE(m.find("+512 data bytes"), std::string::npos) << m;
    // The far end hangs up after 3 s.
    for (int i = 0; i < 100 && Info(dev, "ONLINE") == "1"; i++)
        Sleep(50);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    EXPECT_EQ(Info(dev, "CALLING_PROGRESS"), "DISCONNECTED");
    // A write after the end of the call still returns 1, but its 100 bytes are not counted: the
    // total stays at the 6000 sent during the call.
    EXPECT_EQ(dev.DevWrite(out.data(), 100), 1);
    EXPECT_EQ(Info(dev, "TOTAL_BYTES_SENT"), "6000");
}

TEST_F(IsdnLineSim, CallDroppedByTheFarEnd) {
    EVENTS ev;
    ev.RingResult = 128;
    ISDNIO dev("5551", "SOUND", "1 600");
    dev.SetInfoCallback(&EVENTS::Callback, &ev);
    int accepted = -1;
    std::thread t([&] { accepted = dev.AcceptCall(); });
    ASSERT_TRUE(Expect("expect message LISTEN_REQ"));
    Sleep(300);
    // The type "international" turns the number into I0301 in the ring line, where "national"
    // would give N.
    int id = CallId(Cmd("call in from 0301 international to 5551 voice hangup after 0.5"));
    t.join();
    ASSERT_EQ(accepted, 1);
    for (int i = 0; i < 100 && Info(dev, "ONLINE") == "1"; i++)
        Sleep(50);
    EXPECT_EQ(Info(dev, "ONLINE"), "0");
    EXPECT_NE(ev.WaitFor("RING CANCEL DROPPED"), "");
    EXPECT_TRUE(Expect("expect call " + std::to_string(id) + " state ended"));
    // The first line collected must be the ring itself, so nothing was reported ahead of it.
    EXPECT_NE(ev.Get()[0].find("RING FROM I0301 TO 5551"), std::string::npos);
}

TEST_F(IsdnLineSim, FaxSentAndReceived) {
    std::vector<unsigned char> doc = BlankSff(2);
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the simulator is told to play it. Binary mode keeps bytes of value 0x0a from
        // being expanded on Windows.
        std::ofstream("in.sff", std::ios::binary).write((const char *)doc.data(), (std::streamsize)doc.size());
    }
    // Fax runs on B1 protocol 4, B2 protocol 4 and B3 protocol 5, so the profile needs bit 4 in
    // the first two masks (0x13) and bit 5 in the third (0x31). It is set before the device that
    // checks it is built.
    ASSERT_EQ(Cmd("profile b1 0x13 b2 0x13 b3 0x31").substr(0, 2), "OK");
    ASSERT_EQ(Cmd("outgoing to 999 fax answer after 0.1 station \"+49 30 999\"").substr(0, 2), "OK");
    {
        ISDNIO fax("45", "IMAGE", NULL);
        ASSERT_TRUE(fax.CapabilityCheck("IMAGE"));
        fax.SetFaxSendStrings("M\xfcller", "+49 30 45");
        ASSERT_EQ(fax.MakeCall("999"), 1);
        EXPECT_EQ(fax.DevWrite(doc.data(), (int)doc.size()), 1);
        // Gives the far end time to take in the end of the document before the device drops the
        // call.
        Sleep(500);
        EXPECT_EQ(fax.DropCall(), 1);
        EXPECT_TRUE(Expect("expect call 1 recorded " + std::to_string(doc.size())));
        std::string show = Cmd("show call 1");
        EXPECT_NE(show.find("faxpages=2"), std::string::npos) << show;
        EXPECT_NE(show.find("systemstation=+49 30 45"), std::string::npos) << show;
        EXPECT_NE(show.find("bprotocol=4/4/5"), std::string::npos) << show;
        EXPECT_EQ(Info(fax, "FAXCSID"), "+49 30 999");
    }
    // Received: the far end sends the document.
    EVENTS ev;
    ev.RingResult = 128;
    ISDNIO fax("5552", "IMAGE", "1 600");
    fax.SetInfoCallback(&EVENTS::Callback, &ev);
    int accepted = -1;
    std::thread t([&] { accepted = fax.AcceptCall(); });
    ASSERT_TRUE(Expect("expect message LISTEN_REQ"));
    Sleep(300);
    int id = CallId(Cmd("call in from 0301 national to 5552 fax faxfile in.sff station \"+49 301 1\""));
    t.join();
    ASSERT_EQ(accepted, 1);
    std::vector<unsigned char> in;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // An empty Read alone does not end the loop, since the sender may just be slow; the call must
    // also be offline. Data still queued when the far end hangs up is thus read out first.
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
    std::string m = Messages();
    // Six bytes more than the 28 of a voice answer: the B protocol struct now holds 15 bytes
    // instead of 9.
    EXPECT_NE(m.find("len 34 plci="), std::string::npos) << m;
    // After 4/4/5 and two empty configurations comes a B3 configuration of 6 bytes: two 16-bit
    // values (1 and 0) and two empty strings, because this device was given no SetFaxSendStrings.
    EXPECT_NE(m.find("reject=0x0 bprotocol=(04 00 04 00 05 00 00 00 06 01 00 00 00 00 00)"), std::string::npos) << m;
    EXPECT_EQ(Info(fax, "FAXCSID"), "+49 301 1");
    EXPECT_EQ(Info(fax, "FAXPAGES"), "2");
    EXPECT_NE(ev.WaitFor("RING FROM N0301 TO 5552"), "");
}

// The destructor has to clear the connected call and release the application by itself, without a
// DropCall, and must not hang. The time limit also covers building the device and dialling.
TEST_F(IsdnLineSim, ShutdownWhileACallIsUp) {
    ASSERT_EQ(Cmd("outgoing to 777 answer after 0.1").substr(0, 2), "OK");
    auto start = std::chrono::steady_clock::now();
    {
        ISDNIO dev("45", "SOUND", NULL);
        ASSERT_EQ(dev.MakeCall("777"), 1);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(s, 8.0);
    EXPECT_TRUE(Expect("expect call 1 state ended"));
    std::string apps = Cmd("show applications");
    EXPECT_EQ(apps.find("appl "), std::string::npos) << apps;
}

TEST_F(IsdnLineSim, MalformedMessagesFromTheControllerAreDropped) {
    EVENTS ev;
    ISDNIO mon("", "MONITOR", "1 600");
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    std::string apps = Cmd("show applications");
    // Skips the five characters of "appl "; atoi then stops at the first character that is not a
    // digit.
    int appl = atoi(apps.c_str() + apps.find("appl ") + 5);
    // A CONNECT_IND whose called-number struct claims more than the message.
    EXPECT_EQ(Cmd("inject " + std::to_string(appl) + " 13000100028201000101000010 00 40 81 35 35 35").substr(0, 2),
              "OK");
    Sleep(300);
    EXPECT_TRUE(ev.Get().empty());
    // A proper call afterwards proves that the device thread survived the bad message and still
    // reports rings.
    int id = CallId(Cmd("call in from 030 national to 5551 voice"));
    EXPECT_NE(ev.WaitFor("RING FROM N030"), "");
    Cmd("call " + std::to_string(id) + " hangup");
}

// The D-channel trace through the adapter library: switched on only when the
// controller's maker is AVM; then the calls of the bus show as channel lines.
TEST_F(IsdnLineSim, DChannelTraceOnlyOnAvmControllers) {
    ASSERT_EQ(Cmd("manufacturer \"Other Maker\"").substr(0, 2), "OK");
    {
        EVENTS ev;
        ev.RingResult = 1;
        ISDNIO mon("", "MONITOR", "1 600");
        mon.SetInfoCallback(&EVENTS::Callback, &ev);
        EXPECT_EQ(Info(mon, "CARDMANUFACTURER"), "Other Maker");
        EXPECT_EQ(mon.ActivateS0Info(1), 0);
        EXPECT_EQ(Info(mon, "STATUS_BCHANNEL"), "");
        int id = CallId(Cmd("call in from 030 national to 5551 voice"));
        EXPECT_NE(ev.WaitFor("RING FROM N030"), "");
        Cmd("call " + std::to_string(id) + " hangup");
        EXPECT_NE(ev.WaitFor("RING CANCEL"), "");
        // Checked after a complete call, when an active trace would have had channel changes to
        // report.
        for (const std::string &l : ev.Get())
            EXPECT_NE(l.compare(0, 4, "DSS1"), 0) << l;
        std::string m = Messages();
        // The trace must be read before the second half, which does send this request.
        EXPECT_EQ(m.find("MANUFACTURER_REQ"), std::string::npos) << m;
    }
    // The name merely starts with AVM, so the device cannot be comparing the whole text.
    ASSERT_EQ(Cmd("manufacturer \"AVM Line\"").substr(0, 2), "OK");
    EVENTS ev;
    ev.RingResult = 1;
    ISDNIO mon("", "MONITOR", "1 600");
    mon.SetInfoCallback(&EVENTS::Callback, &ev);
    ASSERT_EQ(mon.ActivateS0Info(1), 1);
    // The trace is running once the confirmation has come; a call placed earlier could lose its
    // first channel line.
    EXPECT_TRUE(Expect("expect message MANUFACTURER_CONF"));
    int id = CallId(Cmd("call in from 030 national to 5551 voice"));
    EXPECT_NE(ev.WaitFor("DSS1 INFO 10"), "");
    Cmd("call " + std::to_string(id) + " hangup");
    EXPECT_NE(ev.WaitFor("DSS1 INFO 00"), "");
    EXPECT_EQ(Info(mon, "STATUS_BCHANNEL"), "00");
}
