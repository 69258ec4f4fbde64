// The simulated controller against byte sequences written from the CAPI 2.0
// standard: every message below is spelled out by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "capipeer.h"
#include "linesimcore.h"

namespace {

using linesim::CapiMessage;
using linesim::Core;

// LISTEN_REQ, controller 1, info mask 0x42, CIP mask 0x10012 (speech, telephony, 3.1 kHz).
const char *kListenVoice = "1A 00 01 00 05 80 01 00  01 00 00 00  42 00 00 00  12 00 01 00  00 00 00 00  00 00";
// The exact answer to a LISTEN_REQ put by application 1 with message number 1: the pairs 01 00 at
// offsets 2 and 6 are that id and that number, and the closing 00 00 is the info value. A test
// that registers another id or counts its request differently has to write out its own
// confirmation.
const char *kListenConf = "0E 00 01 00 05 81 01 00  01 00 00 00  00 00";

// Empties the queue through the core itself and not through Get, because Get records a failure for
// codes other than 0 and 0x1104, while this loop simply ends on a nonzero result. Nothing is
// answered here: a DATA_B3_IND taken this way still counts as unanswered until the caller hands it
// to RespondData, which DataB3FlowControl relies on.
std::vector<CapiMessage> Drain(CapiPeer &p) {
    std::vector<CapiMessage> out;
    for (;;) {
        CapiMessage m;
        if (p.core.GetMessage(p.appl, &m) != 0) break;
        out.push_back(m);
    }
    return out;
}

// Matches the command at offset 4 and the subcommand at offset 5. A message shorter than 6 bytes
// is passed over, so the two reads stay inside the vector.
size_t CountOf(const std::vector<CapiMessage> &ms, uint8_t cmd, uint8_t sub) {
    size_t n = 0;
    for (const CapiMessage &m : ms)
        if (m.bytes.size() >= 6 && m.bytes[4] == cmd && m.bytes[5] == sub) ++n;
    return n;
}

// An id is good only between Register and Release. Afterwards Release, GetMessage and PutMessage
// answer 0x1101 for it.
TEST(LineSimCore, RegisterAndRelease) {
    Core core;
    EXPECT_EQ(core.Installed(), 0);
    uint16_t a = 0, b = 0;
    ASSERT_EQ(core.Register(2048, 1, 7, 512, &a), 0);
    ASSERT_EQ(core.Register(16384, 2, 7, 2048, &b), 0);
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    CapiMessage m;
    // A registered application with nothing queued gets 0x1104; the same call after the release
    // gets 0x1101. The two codes tell an idle application from an unknown one.
    EXPECT_EQ(core.GetMessage(a, &m), 0x1104);
    EXPECT_EQ(core.Release(a), 0);
    EXPECT_EQ(core.Release(a), 0x1101);
    EXPECT_EQ(core.GetMessage(a, &m), 0x1101);
    EXPECT_EQ(core.PutMessage(a, CapiMessage{HexBytes(kListenVoice), {}}), 0x1101);
    // This call has no info code to give, so an unknown id and a wait that ran out both show as
    // false. The 0x1101 answers above are what prove that the id is gone.
    EXPECT_FALSE(core.WaitForSignal(a, 10));
    // The released id is given out again.
    uint16_t c = 0;
    // The id comes back while b is still registered, so ids are taken from the free places and not
    // from a running counter. Tests that write an id into their bytes depend on the order in which
    // they register their peers on a fresh core.
    ASSERT_EQ(core.Register(2048, 1, 7, 512, &c), 0);
    EXPECT_EQ(c, a);
    EXPECT_EQ(core.Release(b), 0);
    EXPECT_EQ(core.Release(c), 0);
}

// The accepted registration is 2048, 1, 7, 512, and each case moves away from it. In the last one
// the blocks would need 30 * 7 * 2048 = 430080 bytes, beyond the limit of 65536.
TEST(LineSimCore, RegisterLimits) {
    struct Case {
        uint32_t buffer, connections, blocks, len;
        uint16_t info;
    } cases[] = {
        {512, 1, 7, 512, 0x1004},   // message buffer too small
        {2048, 0, 7, 512, 0x1005},  // no logical connection
        {2048, 1, 7, 64, 0x1002},   // data block size too small
        {2048, 1, 0, 512, 0x1003},  // no data blocks
        {2048, 1, 8, 512, 0x1003},  // more than 7 data blocks
        {2048, 30, 7, 2048, 0x1003},  // buffers beyond 64 kbyte
    };
    Core core;
    for (const Case &c : cases) {
        // Starts at 77 so that the check for 0 below proves that a refused Register writes the id,
        // and does not just leave it as it was.
        uint16_t id = 77;
        EXPECT_EQ(core.Register(c.buffer, c.connections, c.blocks, c.len, &id), c.info) << c.buffer << " " << c.len;
        EXPECT_EQ(id, 0);
    }
    // With room for one application the next registration still succeeds, which shows that the six
    // refused ones above took no place.
    Cmd(core, "limit applications 1");
    uint16_t a = 0, b = 0;
    EXPECT_EQ(core.Register(2048, 1, 7, 512, &a), 0);
    EXPECT_EQ(core.Register(2048, 1, 7, 512, &b), 0x1001);
    // a is still registered, so with the limit left at 1 the third registration below could not
    // succeed.
    Cmd(core, "limit applications 8");
    // The count makes the fault wear off by use: two registrations get the given code and the
    // third goes through with no command in between.
    Cmd(core, "fault refuse-register info 0x1007 times 2");
    EXPECT_EQ(core.Register(2048, 1, 7, 512, &b), 0x1007);
    EXPECT_EQ(core.Register(2048, 1, 7, 512, &b), 0x1007);
    EXPECT_EQ(core.Register(2048, 1, 7, 512, &b), 0);
    // This fault has no count: it holds for Installed and Register alike until "fault off" ends
    // it.
    Cmd(core, "fault not-installed");
    EXPECT_EQ(core.Installed(), 0x1009);
    uint16_t d = 0;
    EXPECT_EQ(core.Register(2048, 1, 7, 512, &d), 0x1009);
    Cmd(core, "fault off");
    EXPECT_EQ(core.Installed(), 0);
}

TEST(LineSimCore, ProfileManufacturerVersionSerial) {
    Core core;
    Cmd(core, "profile controllers 2 channels 2 options 0x11 b1 0x13 b2 0x13 b3 0x17");
    // The buffer is not cleared, so the checks of its first bytes hold only when Profile writes
    // them itself, the 0 in p[2] included.
    uint8_t p[64];
    ASSERT_EQ(core.Profile(0, p), 0);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);  // controller 0: only the number of controllers
    ASSERT_EQ(core.Profile(1, p), 0);
    std::vector<uint8_t> head(p, p + 20);
    // Numbers stand low byte first: controllers and channels as two bytes each, then the options
    // and the three protocol masks as four bytes each, so 0x17 reads 17 00 00 00.
    EXPECT_EQ(ToHex(head), ToHex(HexBytes("02 00 02 00 11 00 00 00 13 00 00 00 13 00 00 00 17 00 00 00")));
    // Two controllers are set, so number 3 is refused with 0x2002 as an unknown controller.
    EXPECT_EQ(core.Profile(3, p), 0x2002);
    Cmd(core, "manufacturer AVM GmbH");
    EXPECT_EQ(core.Manufacturer(1), "AVM GmbH");
    // Quotes around a name are taken off. The unquoted name before kept its blank, so the command
    // takes the rest of the line and not just one word.
    Cmd(core, "manufacturer \"Other maker\"");
    EXPECT_EQ(core.Manufacturer(1), "Other maker");
    // CAPI hands the name out in 64 bytes with a closing zero, so 64 characters no longer fit. The
    // serial number follows the same rule with 8 bytes: seven digits pass, eight are refused.
    EXPECT_EQ(core.Command("manufacturer " + std::string(64, 'x')).substr(0, 3), "ERR");
    Cmd(core, "serial 0012345");
    // The serial number is kept as text and not as a number, or its leading zeros would be lost.
    EXPECT_EQ(core.SerialNumber(1), "0012345");
    EXPECT_EQ(core.Command("serial 12345678").substr(0, 3), "ERR");
    Cmd(core, "version 2 0 3 11");
    uint32_t v[4];
    core.Version(1, v);
    EXPECT_EQ(v[0], 2u);
    EXPECT_EQ(v[1], 0u);
    EXPECT_EQ(v[2], 3u);
    EXPECT_EQ(v[3], 11u);
}

// The whole of an incoming voice call, as the standard orders it.
TEST(LineSimCore, IncomingVoiceCall) {
    Core core;
    // The clock now moves only by "advance", so timers and audio cannot slip a message between two
    // expected ones. That matters because Expect does not wait: it takes what is queued at that
    // moment and fails when nothing is.
    Cmd(core, "time manual");
    CapiPeer p(core);
    // The byte strings below carry 01 00 as the application id at offset 2, so the id is asserted
    // before anything is put.
    ASSERT_EQ(p.Register(), 1);
    ASSERT_EQ(p.Put(kListenVoice), 0);
    p.Expect(kListenConf, "LISTEN_CONF");
    EXPECT_EQ(core.Command("call in from 0301234 to 5551 national"), "OK call 1");
    // A number is a struct: 05 is its length, 80 a type byte, then 5551 in ASCII. The caller's has
    // two type bytes and seven digits, hence 09. The total 0x24 = 36 is 8 of header, 4 of PLCI, 2
    // of CIP value, 6 and 10 of numbers and 6 closing zeros.
    p.Expect("24 00 01 00 02 82 00 00  01 01 00 00  10 00  05 80 35 35 35 31  09 21 80 30 33 30 31 32 33 34"
             "  00 00 00 00 00 00",
             "CONNECT_IND");
    // This message comes because kListenVoice asks for it in its info mask; listeners with mask 0
    // in other tests go without it. Its date is written out as fixed bytes, so under the manual
    // clock it must not follow the machine's own time.
    p.Expect("15 00 01 00 08 82 01 00  01 01 00 00  29 00  06 1A 0C 11 04 1E 00", "INFO_IND date/time");
    ASSERT_EQ(p.Put("0D 00 01 00 01 80 02 00  01 01 00 00  00"), 0);
    p.Expect("0E 00 01 00 01 81 02 00  01 01 00 00  00 00", "ALERT_CONF");
    // Two counts run side by side. Requests carry the application's own numbers 1, 2, 3, while
    // indications are numbered by the controller from 0 for each application. A response repeats
    // the number of its indication, here 0 of the CONNECT_IND. The word 00 00 after the PLCI
    // accepts the call.
    ASSERT_EQ(p.Put("1C 00 01 00 02 83 00 00  01 01 00 00  00 00  09 01 00 01 00 00 00 00 00 00  00 00 00 00"), 0);
    p.Expect("0F 00 01 00 03 82 02 00  01 01 00 00  00 00 00", "CONNECT_ACTIVE_IND");
    ASSERT_EQ(p.Put("0C 00 01 00 03 83 02 00  01 01 00 00"), 0);
    // From here on the address is an NCCI: the PLCI 0x0101 in the low word and the connection's
    // number 1 in the high one. DISCONNECT_IND at the end goes back to the PLCI alone.
    p.Expect("0D 00 01 00 82 82 03 00  01 01 01 00  00", "CONNECT_B3_IND");
    ASSERT_EQ(p.Put("0F 00 01 00 82 83 03 00  01 01 01 00  00 00  00"), 0);
    p.Expect("0D 00 01 00 83 82 04 00  01 01 01 00  00", "CONNECT_B3_ACTIVE_IND");
    ASSERT_EQ(p.Put("0C 00 01 00 83 83 04 00  01 01 01 00"), 0);
    // B3 is active, yet no audio is queued, because the clock has not moved.
    EXPECT_TRUE(p.Empty());

    // 20 ms of the far end's silence: A-law 0xD5, bit-reversed on the line 0xAB.
    Cmd(core, "advance 0.02");
    // A block is 160 bytes (A0 00), which is 20 ms at 8000 bytes a second. The four zero bytes
    // before the length are the data pointer field: the audio travels beside the message in the
    // data member instead.
    CapiMessage ind = p.Get();
    EXPECT_EQ(ToHex(ind.bytes), ToHex(HexBytes("16 00 01 00 86 82 05 00  01 01 01 00  00 00 00 00  A0 00  01 00  00 00")));
    EXPECT_EQ(ind.data, std::vector<uint8_t>(160, 0xAB));
    // The closing 01 00 gives back the data handle of the indication. Until then the block fills
    // one of the seven places that Register asked for.
    ASSERT_EQ(p.Put("0E 00 01 00 86 83 05 00  01 01 01 00  01 00"), 0);

    // The system speaks: one block, confirmed once the line has carried it.
    std::vector<uint8_t> speech(160);
    // A ramp from 0 to 159 makes the bytes all different, so a lost, doubled or shifted byte would
    // show when the saved recording is compared with it at the end.
    for (size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(p.Put("16 00 01 00 86 80 03 00  01 01 01 00  00 00 00 00  A0 00  07 00  00 00", speech), 0);
    Cmd(core, "advance 0.02");
    // The same 20 ms also bring a block of the far end's silence, which NextNonData answers and
    // drops on its way to the confirmation. That block used indication number 6, which is why the
    // disconnect below starts at 7.
    CapiMessage conf = p.NextNonData();
    EXPECT_EQ(ToHex(conf.bytes), ToHex(HexBytes("10 00 01 00 86 81 03 00  01 01 01 00  07 00  00 00")));
    EXPECT_TRUE(p.Empty());

    // The far end hangs up: B3 first, then the call with normal clearing.
    Cmd(core, "hangup");
    p.Expect("0F 00 01 00 84 82 07 00  01 01 01 00  00 00  00", "DISCONNECT_B3_IND");
    // The reason is 0x3490, low byte first. 0x34 in the high byte announces a cause from the
    // network, and the low byte is that cause with its top bit set: 0x90 is cause 16.
    p.Expect("0E 00 01 00 04 82 08 00  01 01 00 00  90 34", "DISCONNECT_IND");
    ASSERT_EQ(p.Put("0C 00 01 00 84 83 07 00  01 01 01 00"), 0);
    ASSERT_EQ(p.Put("0C 00 01 00 04 83 08 00  01 01 00 00"), 0);
    std::string show = Cmd(core, "show call 1");
    EXPECT_EQ(Field(show, "state"), "ended");
    // The recording holds what the system sent to the line, the one block of 160 bytes, and not
    // the silence it received.
    EXPECT_EQ(Field(show, "recorded"), "160");
    EXPECT_EQ(Field(show, "reason"), "0x3490");
    EXPECT_EQ(Field(show, "owner"), "0");
    Cmd(core, "expect call 1 state ended");
    // Tests the check itself: "expect" has to answer ERR for a state that does not hold, or the OK
    // before it would prove nothing.
    EXPECT_EQ(core.Command("expect call 1 state connected").substr(0, 3), "ERR");
    Cmd(core, "expect message CONNECT_RESP appl 1");
    Cmd(core, "save recorded 1 incoming.raw raw");
    std::ifstream f("incoming.raw", std::ios::binary);
    // The extra parentheses around the first iterator keep this a variable; without them C++ would
    // read the line as the declaration of a function.
    std::vector<uint8_t> saved((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, speech);
}

TEST(LineSimCore, SystemHangsUpConnectedCall) {
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register();
    // Info mask 0 keeps INFO_IND messages away, so each Get below takes exactly one step of the
    // call setup. With the mask of kListenVoice a date/time message would shift them all.
    ASSERT_EQ(p.Put("1A 00 01 00 05 80 01 00  01 00 00 00  00 00 00 00  01 00 00 00  00 00 00 00  00 00"), 0);
    p.Expect(kListenConf, "LISTEN_CONF (any CIP)");
    Cmd(core, "call in from 030 to 5551");
    p.Get();
    ASSERT_EQ(p.Put("1C 00 01 00 02 83 00 00  01 01 00 00  00 00  09 01 00 01 00 00 00 00 00 00  00 00 00 00"), 0);
    p.Get();
    ASSERT_EQ(p.Put("0C 00 01 00 03 83 01 00  01 01 00 00"), 0);
    p.Get();
    ASSERT_EQ(p.Put("0F 00 01 00 82 83 02 00  01 01 01 00  00 00  00"), 0);
    // Takes CONNECT_B3_ACTIVE_IND without answering it. The disconnect does not depend on that
    // answer.
    p.Get();
    // DISCONNECT_REQ while B3 is up: confirmation, B3 cleared, call cleared without cause.
    ASSERT_EQ(p.Put("0D 00 01 00 04 80 09 00  01 01 00 00  00"), 0);
    p.Expect("0E 00 01 00 04 81 09 00  01 01 00 00  00 00", "DISCONNECT_CONF");
    p.Expect("0F 00 01 00 84 82 04 00  01 01 01 00  00 00  00", "DISCONNECT_B3_IND");
    // The reason is 0 because this side cleared the call; when the far end hangs up it is 0x3490,
    // as in IncomingVoiceCall.
    p.Expect("0E 00 01 00 04 82 05 00  01 01 00 00  00 00", "DISCONNECT_IND");
    ASSERT_EQ(p.Put("0C 00 01 00 04 83 05 00  01 01 00 00"), 0);
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "outcome"), "system hung up");
}

TEST(LineSimCore, OutgoingCallToBusy) {
    Core core;
    Cmd(core, "time manual");
    // The rule has to stand before the CONNECT_REQ, since the request looks up what the far end
    // does. With no "after" the outcome comes at once, even with the clock stopped.
    Cmd(core, "outgoing to 123 busy");
    CapiPeer p(core);
    p.Register();
    // CONNECT_REQ to 123 from 45, CIP 16, B protocols 1/1/0.
    ASSERT_EQ(p.Put("28 00 01 00 02 80 01 00  01 00 00 00  10 00  04 80 31 32 33  04 00 80 34 35  00 00"
                    "  09 01 00 01 00 00 00 00 00 00  00 00 00 00"),
              0);
    // The request named controller 1 (01 00 00 00); the confirmation returns the new PLCI 0x0101
    // in its place. The application learns here under which address the call goes on.
    p.Expect("0E 00 01 00 02 81 01 00  01 01 00 00  00 00", "CONNECT_CONF");
    p.Expect("0E 00 01 00 04 82 00 00  01 01 00 00  91 34", "DISCONNECT_IND user busy");
    ASSERT_EQ(p.Put("0C 00 01 00 04 83 00 00  01 01 00 00"), 0);
    std::string show = Cmd(core, "show call 1");
    // The calling number struct in the request is 04 00 80 34 35: two type bytes, then the digits.
    // Only the digits reach the call's record.
    EXPECT_EQ(Field(show, "from"), "45");
    EXPECT_EQ(Field(show, "to"), "123");
    EXPECT_EQ(Field(show, "outcome"), "busy");
    EXPECT_EQ(Field(show, "state"), "ended");
    Cmd(core, "expect call 1 reason 0x3491");
}

// A small cause is turned into a reason by setting its top bit and adding 0x3400: cause 1 becomes
// 0x3481, sent as 81 34. A full value such as 0x34A2 is taken as it stands. The last rule names no
// number and so applies to the call to 123 as well.
TEST(LineSimCore, OutgoingOutcomesAndCauses) {
    struct Case {
        const char *rule;
        const char *advance;
        const char *reason;  // DISCONNECT_IND reason bytes
    } cases[] = {
        {"outgoing to 123 cause 1", "0", "81 34"},
        {"outgoing to 123 cause 0x34A2", "0", "A2 34"},
        {"outgoing to 123 noanswer after 5", "5", "93 34"},
        {"outgoing busy after 2", "2", "91 34"},
    };
    for (const Case &c : cases) {
        // A fresh core for each case: the expected bytes contain PLCI 0x0101 and indication number
        // 0, which hold only for the first call of a core, and an earlier rule cannot linger.
        Core core;
        Cmd(core, "time manual");
        Cmd(core, c.rule);
        CapiPeer p(core);
        p.Register();
        ASSERT_EQ(p.Put("28 00 01 00 02 80 01 00  01 00 00 00  10 00  04 80 31 32 33  04 00 80 34 35  00 00"
                        "  09 01 00 01 00 00 00 00 00 00  00 00 00 00"),
                  0);
        p.Expect("0E 00 01 00 02 81 01 00  01 01 00 00  00 00", c.rule);
        // An outcome without a delay is queued while the request is being put. For the others the
        // queue must still be empty before the clock moves by exactly the rule's delay.
        if (std::string(c.advance) != "0") {
            EXPECT_TRUE(p.Empty()) << c.rule;
            Cmd(core, std::string("advance ") + c.advance);
        }
        // The two texts can be joined freely, because Expect converts to bytes and back and so
        // ignores blanks.
        p.Expect(std::string("0E 00 01 00 04 82 00 00  01 01 00 00 ") + c.reason, c.rule);
    }
}

TEST(LineSimCore, OutgoingAnswerWithProgressAndCharging) {
    Core core;
    Cmd(core, "time manual");
    // One rule sets the whole course: in-band progress while it rings, the answer after 2 seconds
    // and 7 charging units. Each of these shows up as a message below, as far as the info mask
    // asks for it.
    Cmd(core, "outgoing to 123 answer after 2 progress units 7");
    CapiPeer p(core);
    p.Register();
    // LISTEN_REQ with info mask 0x252 (date/time, progress, charging, early B3), no CIP.
    ASSERT_EQ(p.Put("1A 00 01 00 05 80 01 00  01 00 00 00  52 02 00 00  00 00 00 00  00 00 00 00  00 00"), 0);
    p.Get();
    ASSERT_EQ(p.Put("28 00 01 00 02 80 02 00  01 00 00 00  10 00  04 80 31 32 33  04 00 80 34 35  00 00"
                    "  09 01 00 01 00 00 00 00 00 00  00 00 00 00"),
              0);
    p.Expect("0E 00 01 00 02 81 02 00  01 01 00 00  00 00", "CONNECT_CONF");
    p.Expect("0F 00 01 00 08 82 00 00  01 01 00 00  0D 80  00", "INFO_IND setup acknowledge");
    p.Expect("0F 00 01 00 08 82 01 00  01 01 00 00  01 80  00", "INFO_IND alerting");
    p.Expect("11 00 01 00 08 82 02 00  01 01 00 00  1E 00  02 81 88", "INFO_IND progress, in-band");
    EXPECT_TRUE(p.Empty());
    Cmd(core, "advance 2");
    // The units come as a struct of length 4 with a 32-bit number, 07 00 00 00. They are queued
    // before CONNECT_ACTIVE_IND, so a reader that expects the answer first would trip over them.
    p.Expect("13 00 01 00 08 82 03 00  01 01 00 00  00 40  04 07 00 00 00", "INFO_IND charging units");
    p.Expect("11 00 01 00 03 82 04 00  01 01 00 00  02 21 81  00 00", "CONNECT_ACTIVE_IND");
    ASSERT_EQ(p.Put("0C 00 01 00 03 83 04 00  01 01 00 00"), 0);
    // On an outgoing call the application opens B3 itself. The request names the PLCI and the
    // confirmation brings the NCCI; on an incoming call CONNECT_B3_IND comes from the controller
    // instead.
    ASSERT_EQ(p.Put("0D 00 01 00 82 80 03 00  01 01 00 00  00"), 0);
    p.Expect("0E 00 01 00 82 81 03 00  01 01 01 00  00 00", "CONNECT_B3_CONF");
    p.Expect("0D 00 01 00 83 82 05 00  01 01 01 00  00", "CONNECT_B3_ACTIVE_IND");
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "state"), "connected");
}

// A far end that hangs up with in-band information after an early B3
// connection: DISCONNECT reaches the system as INFO_IND (progress "in-band
// information", then the DISCONNECT message type) and the B channel stays,
// carrying the busy tone, until the system clears.
TEST(LineSimCore, HangupWithInbandInformationKeepsTheBChannel) {
    Core core;
    Cmd(core, "time manual");
    // The delays run one after the other: the answer comes after 1 second and the hangup 2 seconds
    // after the answer, which is how the clock is moved below.
    Cmd(core, "outgoing to 123 progress answer after 1 hangup inband after 2");
    CapiPeer p(core);
    p.Register();
    ASSERT_EQ(p.Put("1A 00 01 00 05 80 01 00  01 00 00 00  52 02 00 00  00 00 00 00  00 00 00 00  00 00"), 0);
    p.Get();
    ASSERT_EQ(p.Put("28 00 01 00 02 80 02 00  01 00 00 00  10 00  04 80 31 32 33  04 00 80 34 35  00 00"
                    "  09 01 00 01 00 00 00 00 00 00  00 00 00 00"),
              0);
    p.Expect("0E 00 01 00 02 81 02 00  01 01 00 00  00 00", "CONNECT_CONF");
    p.Get();  // setup acknowledge
    p.Get();  // alerting
    p.Expect("11 00 01 00 08 82 02 00  01 01 00 00  1E 00  02 81 88", "INFO_IND progress, in-band");
    // B3 is requested before the call is answered and is granted. From now on each advance also
    // queues audio blocks, so later messages have to be fetched with NextNonData.
    ASSERT_EQ(p.Put("0D 00 01 00 82 80 03 00  01 01 00 00  00"), 0);
    p.Expect("0E 00 01 00 82 81 03 00  01 01 01 00  00 00", "CONNECT_B3_CONF, early");
    p.Expect("0D 00 01 00 83 82 03 00  01 01 01 00  00", "CONNECT_B3_ACTIVE_IND, early");
    Cmd(core, "advance 1");
    ASSERT_EQ(CmdOf(p.NextNonData()), 0x0382u) << "CONNECT_ACTIVE_IND";
    ASSERT_EQ(p.Put("0C 00 01 00 03 83 04 00  01 01 00 00"), 0);
    Cmd(core, "advance 2");
    // Reads the info number at offset 12, low byte first. A message too short for it gives -1,
    // which no 16-bit number equals, so the comparison fails instead of reading past the end.
    auto infoNumber = [](const linesim::CapiMessage &m) {
        return m.bytes.size() >= 14 ? m.bytes[12] | (m.bytes[13] << 8) : -1;
    };
    linesim::CapiMessage progress = p.NextNonData();
    ASSERT_EQ(CmdOf(progress), 0x0882u);
    EXPECT_EQ(infoNumber(progress), 0x001E);
    linesim::CapiMessage disconnect = p.NextNonData();
    ASSERT_EQ(CmdOf(disconnect), 0x0882u);
    // Bit 15 marks an info number that carries a network message type: 0x8045 is type 0x45,
    // DISCONNECT. Without that bit, as in 0x001E before, it names an information element.
    EXPECT_EQ(infoNumber(disconnect), 0x8045);
    // Long after: no clearing, the line still brings audio.
    Cmd(core, "advance 5");
    int blocks = 0;
    // Five seconds hold 250 blocks of 20 ms, but only 7 may be unanswered at a time. The rest
    // arrive only because each block is answered inside the loop, so dropping RespondData would
    // end it after a handful.
    for (;;) {
        linesim::CapiMessage m;
        if (core.GetMessage(p.appl, &m) != 0)
            break;
        ASSERT_EQ(CmdOf(m), 0x8682u) << "only data after the in-band DISCONNECT";
        p.RespondData(m);
        blocks++;
    }
    EXPECT_GE(blocks, 200);
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "state"), "connected");
    // The system clears.
    ASSERT_EQ(p.Put("0D 00 01 00 04 80 05 00  01 01 00 00  00"), 0);
    p.Expect("0E 00 01 00 04 81 05 00  01 01 00 00  00 00", "DISCONNECT_CONF");
    EXPECT_EQ(CmdOf(p.Get()), 0x8482u) << "DISCONNECT_B3_IND";
    // The order is fixed here as in the other tests: the B3 connection goes down first, then the
    // call.
    EXPECT_EQ(CmdOf(p.Get()), 0x0482u) << "DISCONNECT_IND";
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "outcome"), "far end hung up, in-band information");
}

TEST(LineSimCore, TwoListenersOneWinner) {
    Core core;
    Cmd(core, "time manual");
    // Three applications share one core and one call. Each has its own queue and its own
    // indication numbers, so the id in the bytes (01, 02, 03) has to match the peer that puts
    // them.
    CapiPeer a(core), b(core), c(core);
    ASSERT_EQ(a.Register(), 1);
    ASSERT_EQ(b.Register(), 2);
    ASSERT_EQ(c.Register(), 3);
    // The CIP mask has one bit for each CIP value: 12 00 01 00 is 0x10012, bits 1, 4 and 16. The
    // call below has CIP value 16 (10 00 in CONNECT_IND) and so matches 0x10000.
    ASSERT_EQ(a.Put("1A 00 01 00 05 80 01 00  01 00 00 00  00 00 00 00  12 00 01 00  00 00 00 00  00 00"), 0);
    ASSERT_EQ(b.Put("1A 00 02 00 05 80 01 00  01 00 00 00  00 00 00 00  12 00 01 00  00 00 00 00  00 00"), 0);
    // The third listens for fax only (CIP 17): a telephony call passes it by.
    ASSERT_EQ(c.Put("1A 00 03 00 05 80 01 00  01 00 00 00  00 00 00 00  00 00 02 00  00 00 00 00  00 00"), 0);
    a.Get();
    b.Get();
    c.Get();
    Cmd(core, "call in from 030 to 5551");
    a.Expect("20 00 01 00 02 82 00 00  01 01 00 00  10 00  05 80 35 35 35 31  05 21 80 30 33 30  00 00 00 00 00 00",
             "CONNECT_IND to appl 1");
    b.Expect("20 00 02 00 02 82 00 00  01 01 00 00  10 00  05 80 35 35 35 31  05 21 80 30 33 30  00 00 00 00 00 00",
             "CONNECT_IND to appl 2");
    EXPECT_TRUE(c.Empty());
    ASSERT_EQ(a.Put("0D 00 01 00 01 80 05 00  01 01 00 00  00"), 0);
    a.Expect("0E 00 01 00 01 81 05 00  01 01 00 00  00 00", "ALERT_CONF");
    ASSERT_EQ(b.Put("0D 00 02 00 01 80 05 00  01 01 00 00  00"), 0);
    // Info 3 in a normal confirmation: the alert belongs to the call and not to the application,
    // so the second request is merely told that it was done already.
    b.Expect("0E 00 02 00 01 81 05 00  01 01 00 00  03 00", "ALERT_CONF: alert already sent");
    ASSERT_EQ(b.Put("1C 00 02 00 02 83 00 00  01 01 00 00  00 00  09 01 00 01 00 00 00 00 00 00  00 00 00 00"), 0);
    // Accepting the call ends it for the other listeners. The loser gets reason 0x3304 without
    // having asked for anything, and its PLCI 0x0101 is the same number that the winner goes on
    // using.
    a.Expect("0E 00 01 00 04 82 01 00  01 01 00 00  04 33", "DISCONNECT_IND: another application got the call");
    b.Expect("0F 00 02 00 03 82 01 00  01 01 00 00  00 00 00", "CONNECT_ACTIVE_IND to the winner");
    // The loser's late answer changes nothing.
    ASSERT_EQ(a.Put("1C 00 01 00 02 83 00 00  01 01 00 00  00 00  09 01 00 01 00 00 00 00 00 00  00 00 00 00"), 0);
    EXPECT_TRUE(a.Empty());
    std::string show = Cmd(core, "show call 1");
    // The owner is the id of the application that accepted the call, here b.
    EXPECT_EQ(Field(show, "owner"), "2");
    EXPECT_EQ(Field(show, "state"), "connected");
}

TEST(LineSimCore, IgnoreAndRejectDispositions) {
    Core core;
    Cmd(core, "time manual");
    CapiPeer a(core), b(core);
    a.Register();
    b.Register();
    ASSERT_EQ(a.Put("1A 00 01 00 05 80 01 00  01 00 00 00  00 00 00 00  12 00 01 00  00 00 00 00  00 00"), 0);
    ASSERT_EQ(b.Put("1A 00 02 00 05 80 01 00  01 00 00 00  00 00 00 00  12 00 01 00  00 00 00 00  00 00"), 0);
    a.Get();
    b.Get();
    Cmd(core, "call in from 030 to 5551");
    a.Get();
    b.Get();
    // Ignore: this application is out of the call at once.
    ASSERT_EQ(a.Put("1C 00 01 00 02 83 00 00  01 01 00 00  01 00  09 01 00 01 00 00 00 00 00 00  00 00 00 00"), 0);
    // The word after the PLCI decides: 0 accepts, 1 ignores, 3 rejects as busy. Ignoring ends the
    // call for a alone, so the call itself stays offered to b.
    a.Expect("0E 00 01 00 04 82 01 00  01 01 00 00  00 00", "DISCONNECT_IND after ignore");
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "state"), "offered");
    // Reject as user busy: the caller hears busy.
    ASSERT_EQ(b.Put("1C 00 02 00 02 83 00 00  01 01 00 00  03 00  09 01 00 01 00 00 00 00 00 00  00 00 00 00"), 0);
    // The application is told reason 0 because it ended the call itself. The busy cause 0x3491
    // goes to the caller's side and shows in the call's record.
    b.Expect("0E 00 02 00 04 82 01 00  01 01 00 00  00 00", "DISCONNECT_IND after reject");
    std::string show = Cmd(core, "show call 1");
    EXPECT_EQ(Field(show, "state"), "ended");
    EXPECT_EQ(Field(show, "outcome"), "rejected busy");
    EXPECT_EQ(Field(show, "reason"), "0x3491");

    // All ignore: the caller gives up after the ring time; nobody is told again.
    Cmd(core, "call in from 030 to 5551 giveup after 30");
    a.Get();
    b.Get();
    // The second call has PLCI 0x0201, written 01 02, and a's third indication, number 2,
    // announced it. a ignores it while b leaves it unanswered.
    ASSERT_EQ(a.Put("1C 00 01 00 02 83 02 00  01 02 00 00  01 00  09 01 00 01 00 00 00 00 00 00  00 00 00 00"), 0);
    a.Get();
    // 29 seconds and then 1 more enclose the limit of 30, so the caller must give up neither early
    // nor late.
    Cmd(core, "advance 29");
    EXPECT_TRUE(b.Empty());
    Cmd(core, "advance 1");
    b.Expect("0E 00 02 00 04 82 03 00  01 02 00 00  90 34", "DISCONNECT_IND when the caller gives up");
    // a had its DISCONNECT_IND when it ignored the call, so the end of the call brings it nothing
    // more.
    EXPECT_TRUE(a.Empty());
    EXPECT_EQ(Field(Cmd(core, "show call 2"), "outcome"), "caller gave up");

    // Another telephone on the bus takes the call.
    Cmd(core, "call in from 030 to 5551 phone answers after 3");
    a.Get();
    b.Get();
    Cmd(core, "advance 3");
    // Both applications were still being offered the call, so both are cleared. 0x349A is cause 26
    // with its top bit set.
    a.Expect("0E 00 01 00 04 82 05 00  01 03 00 00  9A 34", "DISCONNECT_IND non-selected user clearing");
    b.Expect("0E 00 02 00 04 82 05 00  01 03 00 00  9A 34", "DISCONNECT_IND non-selected user clearing");
}

TEST(LineSimCore, DataB3FlowControl) {
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    // Two blocks of at most 160 bytes. The count limits both directions: blocks put but not yet
    // confirmed, and indications not yet answered.
    p.Register(2, 160);
    // ConnectIncoming writes application id 1 and fixed message numbers, so it fits only the first
    // application and the first call of a core. On this data call the far end sends nothing by
    // itself, and the confirmations below can be expected directly.
    ConnectIncoming(core, p, "call in from 030 to 5551 data");
    std::vector<uint8_t> block(160, 0x42);
    // Two blocks may be unconfirmed; the third is refused until one is confirmed.
    ASSERT_EQ(p.Put("16 00 01 00 86 80 10 00  01 01 01 00  00 00 00 00  A0 00  01 00  00 00", block), 0);
    ASSERT_EQ(p.Put("16 00 01 00 86 80 11 00  01 01 01 00  00 00 00 00  A0 00  02 00  00 00", block), 0);
    // 0x1103 is the result of the call itself: the message is not taken and no confirmation
    // follows. The application may put the same message again, which is done below once a place is
    // free.
    EXPECT_EQ(p.Put("16 00 01 00 86 80 12 00  01 01 01 00  00 00 00 00  A0 00  03 00  00 00", block), 0x1103);
    Cmd(core, "advance 0.02");
    p.Expect("10 00 01 00 86 81 10 00  01 01 01 00  01 00  00 00", "DATA_B3_CONF of the first block");
    EXPECT_EQ(p.Put("16 00 01 00 86 80 12 00  01 01 01 00  00 00 00 00  A0 00  03 00  00 00", block), 0);
    EXPECT_EQ(p.Put("16 00 01 00 86 80 13 00  01 01 01 00  00 00 00 00  A0 00  04 00  00 00", block), 0x1103);
    // The line carries one block in 20 ms, so 0.04 seconds confirm both waiting blocks, in the
    // order they were put.
    Cmd(core, "advance 0.04");
    p.Expect("10 00 01 00 86 81 11 00  01 01 01 00  02 00  00 00", "DATA_B3_CONF of the second block");
    p.Expect("10 00 01 00 86 81 12 00  01 01 01 00  03 00  00 00", "DATA_B3_CONF of the third block");

    // Unlike the full window above, these messages are taken (the result is 0) and refused in
    // DATA_B3_CONF, which repeats the handle and adds an info value. data is the number of bytes
    // really passed along, apart from the length field in msg, so that the two can disagree.
    struct Bad {
        const char *msg;
        size_t data;
        const char *conf;
    } bad[] = {
        // 161 bytes: beyond the registered block size.
        {"16 00 01 00 86 80 20 00  01 01 01 00  00 00 00 00  A1 00  05 00  00 00", 161,
         "10 00 01 00 86 81 20 00  01 01 01 00  05 00  0C 30"},
        // Length field 10 but 12 bytes given.
        {"16 00 01 00 86 80 21 00  01 01 01 00  00 00 00 00  0A 00  06 00  00 00", 12,
         "10 00 01 00 86 81 21 00  01 01 01 00  06 00  07 20"},
        // Unknown NCCI.
        {"16 00 01 00 86 80 22 00  01 01 02 00  00 00 00 00  0A 00  07 00  00 00", 10,
         "10 00 01 00 86 81 22 00  01 01 02 00  07 00  02 20"},
        // Undefined flag bit.
        {"16 00 01 00 86 80 23 00  01 01 01 00  00 00 00 00  0A 00  08 00  00 01", 10,
         "10 00 01 00 86 81 23 00  01 01 01 00  08 00  0A 30"},
    };
    // Four refusals in a row with a window of two show that a refused block does not keep its
    // place; otherwise the third would get 0x1103.
    for (const Bad &b : bad) {
        EXPECT_EQ(p.Put(b.msg, std::vector<uint8_t>(b.data, 1)), 0) << b.msg;
        p.Expect(b.conf, b.msg);
    }
    // Towards the system: no more than the registered two indications unanswered.
    Cmd(core, "send " + std::string(1000, 'x'));
    // 1000 bytes make seven blocks and need 0.125 seconds on the line, so time is not what holds
    // them back here. Only the two unanswered indications are.
    Cmd(core, "advance 0.2");
    std::vector<CapiMessage> got = Drain(p);
    ASSERT_EQ(CountOf(got, 0x86, 0x82), 2u);
    // Answering one of the two frees one place, and exactly one further block comes before the
    // queue is empty again.
    p.RespondData(got[0]);
    CapiMessage next = p.Get();
    // 22 bytes are the 8 of the header, 4 of NCCI, 4 of pointer, and 2 each for length, handle and
    // flags. The assertion also guards the index used next.
    ASSERT_EQ(next.bytes.size(), 22u);
    EXPECT_EQ(next.bytes[5], 0x82);
    EXPECT_EQ(next.data, std::vector<uint8_t>(160, 'x'));
    EXPECT_TRUE(p.Empty());
    // An answer for a handle never given is ignored.
    ASSERT_EQ(p.Put("0E 00 01 00 86 83 05 00  01 01 01 00  99 00"), 0);
    EXPECT_TRUE(p.Empty());
}

TEST(LineSimCore, MalformedMessagesRefused) {
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register();
    // Faults in the frame, such as length, application id or command, are refused by the result of
    // Put and queue nothing. Once the frame holds, Put answers 0 and a bad parameter comes back as
    // an info value in the matching confirmation, low byte first: 07 20 is 0x2007.
    struct Case {
        const char *msg;
        uint16_t result;
        const char *conf;  // expected confirmation, or empty
    } cases[] = {
        {"06 00 01 00 05 80", 0x1102, ""},                                  // shorter than a header
        {"0A 00 01 00 05 80 01 00 01 00", 0x1102, ""},                      // total length below 12
        {"30 00 01 00 05 80 01 00  01 00 00 00", 0x1102, ""},               // length beyond the bytes
        {"0E 00 02 00 05 80 01 00  01 00 00 00 00 00", 0x1101, ""},         // another application's id
        {"0C 00 01 00 77 80 01 00  01 00 00 00", 0x1102, ""},               // no such command
        {"0E 00 01 00 05 81 01 00  01 00 00 00 00 00", 0x1102, ""},         // a confirmation from the application
        {"0C 00 01 00 05 82 01 00  01 00 00 00", 0x1102, ""},               // an indication from the application
        // LISTEN_REQ cut after the info mask.
        {"10 00 01 00 05 80 02 00  01 00 00 00  42 00 00 00", 0, "0E 00 01 00 05 81 02 00  01 00 00 00  07 20"},
        // CONNECT_REQ whose called number struct claims 9 bytes.
        {"12 00 01 00 02 80 03 00  01 00 00 00  10 00  09 80 31 32", 0, "0E 00 01 00 02 81 03 00  01 00 00 00  07 20"},
        // LISTEN_REQ for controller 3 of 1.
        {"1A 00 01 00 05 80 04 00  03 00 00 00  00 00 00 00  12 00 01 00  00 00 00 00  00 00", 0,
         "0E 00 01 00 05 81 04 00  03 00 00 00  02 20"},
        // CONNECT_REQ with B1 protocol 9, not in the profile.
        {"22 00 01 00 02 80 05 00  01 00 00 00  10 00  02 80 31  00  00 00  09 09 00 01 00 00 00 00 00 00  00 00 00 00",
         0, "0E 00 01 00 02 81 05 00  01 00 00 00  01 30"},
        // Fax B1 with transparent B2 and B3.
        {"22 00 01 00 02 80 06 00  01 00 00 00  11 00  02 80 31  00  00 00  09 04 00 01 00 00 00 00 00 00  00 00 00 00",
         0, "0E 00 01 00 02 81 06 00  01 00 00 00  07 30"},
        // ALERT_REQ for a PLCI that does not exist.
        {"0D 00 01 00 01 80 07 00  01 05 00 00  00", 0, "0E 00 01 00 01 81 07 00  01 05 00 00  02 20"},
        // DISCONNECT_B3_REQ for an NCCI that does not exist.
        {"0D 00 01 00 84 80 08 00  01 01 01 00  00", 0, "0E 00 01 00 84 81 08 00  01 01 01 00  02 20"},
        // FACILITY_REQ with selector 1 (DTMF): not offered.
        {"0F 00 01 00 80 80 09 00  01 00 00 00  01 00  00", 0,
         "11 00 01 00 80 81 09 00  01 00 00 00  0B 30  01 00  00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(p.Put(c.msg), c.result) << c.msg;
        if (*c.conf)
            p.Expect(c.conf, c.msg);
        else
            EXPECT_TRUE(p.Empty()) << c.msg;
    }
    // An unregistered application may put nothing.
    EXPECT_EQ(core.PutMessage(9, CapiMessage{HexBytes(kListenVoice), {}}), 0x1101);
}

TEST(LineSimCore, InjectQueuesRawBytes) {
    Core core;
    CapiPeer p(core);
    p.Register();
    // The bytes go into the queue of application 1 unchecked: the length word says 10 although
    // only 6 follow, and they come out just so. A program under test can be shown broken messages
    // this way.
    Cmd(core, "inject 1 0A 00 01 00 02 82");
    CapiMessage m = p.Get();
    EXPECT_EQ(ToHex(m.bytes), "0A 00 01 00 02 82");
    // The command itself is checked, though: no application 7 is registered, and 0G is not a hex
    // byte.
    EXPECT_EQ(core.Command("inject 7 00").substr(0, 3), "ERR");
    EXPECT_EQ(core.Command("inject 1 0G").substr(0, 3), "ERR");
}

TEST(LineSimCore, QueueOverflowIsReported) {
    Core core;
    CapiPeer p(core);
    p.Register(7, 512, 1024);  // room for 16 messages
    // Twenty confirmations meet a queue with 16 places. The puts still answer 0, because the loss
    // concerns the application's own queue and not the request.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(p.Put("1A 00 01 00 05 80 01 00  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00"), 0);
    CapiMessage m;
    // The loss is reported once, by the next GetMessage, as 0x1105. After that the 16 messages
    // that fitted can be fetched. GetMessage is called directly because Get would count this code
    // as a failure.
    EXPECT_EQ(core.GetMessage(1, &m), 0x1105);
    int n = 0;
    while (core.GetMessage(1, &m) == 0) ++n;
    EXPECT_EQ(n, 16);
}

TEST(LineSimCore, SignalAndListener) {
    Core core;
    CapiPeer p(core);
    p.Register();
    std::vector<uint16_t> told;
    std::mutex mu;
    // The listener is given the id of the application that has a new message. It shares told with
    // the test under the mutex, so it must not count on running in the test's own thread.
    core.SetQueueListener([&](uint16_t id) {
        std::lock_guard<std::mutex> lock(mu);
        told.push_back(id);
    });
    EXPECT_FALSE(core.WaitForSignal(1, 20));
    // -1 waits without a limit. It does not matter whether the thread gets to its wait before or
    // after the message is put: a message already queued ends the wait too.
    std::thread t([&] { EXPECT_TRUE(core.WaitForSignal(1, -1)); });
    ASSERT_EQ(p.Put(kListenVoice), 0);
    t.join();
    {
        std::lock_guard<std::mutex> lock(mu);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], 1);
    }
    // The queue has to be emptied first, or the wait below would return true at once for the
    // LISTEN_CONF still in it.
    p.Get();
    // A release wakes a waiter with false.
    std::thread w([&] { EXPECT_FALSE(core.WaitForSignal(1, -1)); });
    // Gives w time to be inside its wait, so that the release has someone to wake. Should w start
    // later, the unknown id would still give false, so the test does not fail on a slow machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(core.Release(1), 0);
    w.join();
}

TEST(LineSimCore, RealTimeScaledTimers) {
    Core core;
    Cmd(core, "time real scale 100");
    Cmd(core, "outgoing to 123 busy after 20");
    CapiPeer p(core);
    p.Register();
    ASSERT_EQ(p.Put("28 00 01 00 02 80 01 00  01 00 00 00  10 00  04 80 31 32 33  04 00 80 34 35  00 00"
                    "  09 01 00 01 00 00 00 00 00 00  00 00 00 00"),
              0);
    // Takes the CONNECT_CONF out of the way; left in the queue, it would end the wait below
    // immediately.
    p.Get();
    // 20 s of line time pass in about 0.2 s.
    ASSERT_TRUE(core.WaitForSignal(1, 10000));
    p.Expect("0E 00 01 00 04 82 00 00  01 01 00 00  91 34", "DISCONNECT_IND after scaled time");
}

TEST(LineSimCore, FaxSentBySystem) {
    Core core;
    Cmd(core, "time manual");
    // Station name and rate come back in the fax NCPI below: 9600 is 0x2580 and reads 80 25, and
    // the name follows as its length 0B and 11 ASCII characters.
    Cmd(core, "outgoing to 5552 answer after 1 station \"FAR STATION\" rate 9600");
    CapiPeer p(core);
    p.Register(7, 1024);
    // CONNECT_REQ CIP 17, B 4/4/4, B3 configuration: fine, SFF, station id, head line.
    ASSERT_EQ(p.Put("3A 00 01 00 02 80 01 00  01 00 00 00  11 00  05 80 35 35 35 32  00  00 00"
                    "  1E 04 00 04 00 04 00 00 00 15 01 00 00 00 0B 2B 34 39 20 33 30 20 31 32 33 34 04 54 65 73 74"
                    "  00 00 00 00"),
              0);
    p.Expect("0E 00 01 00 02 81 01 00  01 01 00 00  00 00", "CONNECT_CONF");
    Cmd(core, "advance 1");
    p.Expect("11 00 01 00 03 82 00 00  01 01 00 00  02 21 81  00 00", "CONNECT_ACTIVE_IND");
    ASSERT_EQ(p.Put("0C 00 01 00 03 83 00 00  01 01 00 00"), 0);
    ASSERT_EQ(p.Put("0D 00 01 00 82 80 02 00  01 01 00 00  00"), 0);
    p.Expect("0E 00 01 00 82 81 02 00  01 01 01 00  00 00", "CONNECT_B3_CONF");
    // NCPI: 9600 bit/s, options 0, format 0 (SFF), no pages yet, receive id.
    p.Expect("21 00 01 00 83 82 01 00  01 01 01 00  14 80 25 00 00 00 00 00 00 0B 46 41 52 20 53 54 41 54 49 4F 4E",
             "CONNECT_B3_ACTIVE_IND");
    ASSERT_EQ(p.Put("0C 00 01 00 83 83 01 00  01 01 01 00"), 0);
    // One page, fine resolution: document header, page header, two lines, one white line, end.
    std::vector<uint8_t> sff = HexBytes(
        "53 66 66 66 01 00 00 00 00 00 14 00 00 00 00 00 00 00 00 00"
        "FE 10 01 00 00 00 C0 06 00 00 00 00 00 00 00 00 00 00"
        "03 B2 59 01  02 4D 80  D9  FE 00");
    // The length field 30 00 is 48, the size of sff: 20 bytes of document header, 18 of page
    // header and 10 of lines and end mark. A change to the page has to change this field too, or
    // the block is refused with 0x2007.
    ASSERT_EQ(p.Put("16 00 01 00 86 80 03 00  01 01 01 00  00 00 00 00  30 00  01 00  00 00", sff), 0);
    Cmd(core, "advance 1");
    p.Expect("10 00 01 00 86 81 03 00  01 01 01 00  01 00  00 00", "DATA_B3_CONF");
    ASSERT_EQ(p.Put("0D 00 01 00 84 80 04 00  01 01 01 00  00"), 0);
    // The confirmation only says that the request was taken. What became of the fax stands in the
    // DISCONNECT_B3_IND after it, whose NCPI now counts one page where the one at the start had
    // none.
    p.Expect("0E 00 01 00 84 81 04 00  01 01 01 00  00 00", "DISCONNECT_B3_CONF");
    // NCPI: 9600, fine resolution, SFF, one page, the far station's id.
    p.Expect("23 00 01 00 84 82 02 00  01 01 01 00  00 00"
             "  14 80 25 01 00 00 00 01 00 0B 46 41 52 20 53 54 41 54 49 4F 4E",
             "DISCONNECT_B3_IND with the fax NCPI");
    std::string show = Cmd(core, "show call 1");
    // Both values come from the B3 configuration in the CONNECT_REQ, where each is a struct: 0B
    // and 11 characters for the station id, 04 and 4 characters for the head line.
    EXPECT_EQ(Field(show, "systemstation"), "+49 30 1234");
    EXPECT_EQ(Field(show, "systemheadline"), "Test");
    EXPECT_EQ(Field(Cmd(core, "show recorded 1"), "pages"), "1");
    Cmd(core, "save recorded 1 sent.sff");
    std::ifstream f("sent.sff", std::ios::binary);
    std::vector<uint8_t> saved((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, sff);
}

TEST(LineSimCore, FaxReceivedBySystem) {
    std::vector<uint8_t> sff = HexBytes(
        "53 66 66 66 01 00 00 00 00 00 14 00 00 00 00 00 00 00 00 00"
        "FE 10 00 00 00 00 C0 06 00 00 00 00 00 00 00 00 00 00"
        "03 B2 59 01  D9"
        "FE 10 00 00 00 00 C0 06 00 00 00 00 00 00 00 00 00 00"
        "02 4D 80  FE 00");
    {
        // The inner block closes the stream and so writes the file out before the core opens it by
        // name.
        std::ofstream f("incoming.sff", std::ios::binary);
        f.write(reinterpret_cast<const char *>(sff.data()), static_cast<std::streamsize>(sff.size()));
    }
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register(7, 1024);
    // The CIP mask 12 00 03 00 is 0x30012: the voice bits and bit 17 for fax. The call below is
    // announced with CIP value 17 (11 00).
    ASSERT_EQ(p.Put("1A 00 01 00 05 80 01 00  01 00 00 00  00 00 00 00  12 00 03 00  00 00 00 00  00 00"), 0);
    p.Get();
    Cmd(core, "call in from 0301 to 5552 faxfile incoming.sff station \"REMOTE FAX\" rate 14400");
    p.Expect("21 00 01 00 02 82 00 00  01 01 00 00  11 00  05 80 35 35 35 32  06 21 80 30 33 30 31"
             "  00 00 00 00 00 00",
             "CONNECT_IND fax");
    // CONNECT_RESP with B 4/4/4 and a B3 configuration of length 6.
    ASSERT_EQ(p.Put("22 00 01 00 02 83 00 00  01 01 00 00  00 00  0F 04 00 04 00 04 00 00 00 06 01 00 00 00 00 00"
                    "  00 00 00 00"),
              0);
    p.Expect("0F 00 01 00 03 82 01 00  01 01 00 00  00 00 00", "CONNECT_ACTIVE_IND");
    ASSERT_EQ(p.Put("0C 00 01 00 03 83 01 00  01 01 00 00"), 0);
    p.Expect("0D 00 01 00 82 82 02 00  01 01 01 00  00", "CONNECT_B3_IND");
    ASSERT_EQ(p.Put("0F 00 01 00 82 83 02 00  01 01 01 00  00 00  00"), 0);
    // 40 38 is 0x3840, the 14400 given in the call, followed by the length 0A and the ten
    // characters of the station name.
    p.Expect("20 00 01 00 83 82 03 00  01 01 01 00  13 40 38 00 00 00 00 00 00 0A 52 45 4D 4F 54 45 20 46 41 58",
             "CONNECT_B3_ACTIVE_IND");
    std::vector<uint8_t> got;
    CapiMessage last;
    // At most 100 steps of 0.1 seconds of line time, so a fax that does not finish fails the
    // checks below instead of looping on.
    for (int i = 0; i < 100 && last.bytes.empty(); ++i) {
        Cmd(core, "advance 0.1");
        for (;;) {
            CapiMessage m = p.Get();
            if (m.bytes.empty()) break;
            if (m.bytes[4] == 0x86 && m.bytes[5] == 0x82) {
                got.insert(got.end(), m.data.begin(), m.data.end());
                // The answer makes room for further blocks of the file; without it the controller
                // would stop after seven.
                p.RespondData(m);
            } else {
                // The first message that is not data ends both loops and stays in last. Nothing
                // more is fetched here, because the DISCONNECT_IND behind it is read separately
                // below.
                last = m;
                break;
            }
        }
    }
    EXPECT_EQ(got, sff);
    // Guards the iterators below, which start at offset 12: the reason word followed by the NCPI.
    ASSERT_GE(last.bytes.size(), 14u);
    // DISCONNECT_B3_IND: 14400 bit/s, normal resolution, SFF, two pages, "REMOTE FAX".
    std::vector<uint8_t> tail(last.bytes.begin() + 4, last.bytes.begin() + 6);
    EXPECT_EQ(ToHex(tail), "84 82");
    std::vector<uint8_t> ncpi(last.bytes.begin() + 12, last.bytes.end());
    EXPECT_EQ(ToHex(ncpi), ToHex(HexBytes("00 00  13 40 38 00 00 00 00 02 00 0A 52 45 4D 4F 54 45 20 46 41 58")));
    CapiMessage disc = p.Get();
    ASSERT_EQ(disc.bytes.size(), 14u);
    EXPECT_EQ(disc.bytes[4], 0x04);
    EXPECT_EQ(disc.bytes[12], 0x90);
    EXPECT_EQ(disc.bytes[13], 0x34);
}

TEST(LineSimCore, SupplementaryServices) {
    Core core;
    Cmd(core, "time manual");
    Cmd(core, "msn 5551 5552");
    CapiPeer p(core);
    p.Register();
    // Get supported services on controller 1.
    ASSERT_EQ(p.Put("12 00 01 00 80 80 01 00  01 00 00 00  03 00  03 00 00 00"), 0);
    p.Expect("1A 00 01 00 80 81 01 00  01 00 00 00  00 00  03 00  09 00 00 06 00 00 17 00 00 00",
             "FACILITY_CONF supported services");
    // Interrogate numbers: the MSNs of the line.
    ASSERT_EQ(p.Put("16 00 01 00 80 80 02 00  01 00 00 00  03 00  07 0C 00 04 FF FF 00 00"), 0);
    // The answer comes in two parts: the confirmation only accepts the request, and the numbers
    // follow in a FACILITY_IND. Reading just the first would leave the second in the way of the
    // next check.
    p.Expect("16 00 01 00 80 81 02 00  01 00 00 00  00 00  03 00  05 0C 00 02 00 00", "FACILITY_CONF numbers");
    p.Expect("29 00 01 00 80 82 00 00  01 00 00 00  03 00  1A 0C 00 17 00 00 FF FF 00 00"
             "  10 07 00 00 00 35 35 35 31 07 00 00 00 35 35 35 32",
             "FACILITY_IND numbers");
    // Activate call forwarding, busy, for 5551 to 5552, basic service 1.
    ASSERT_EQ(p.Put("2B 00 01 00 80 80 03 00  01 00 00 00  03 00  1C 09 00 19 FF FF 00 00 01 00 01 00"
                    "  07 00 00 00 35 35 35 31  07 00 00 00 35 35 35 32  00"),
              0);
    p.Expect("16 00 01 00 80 81 03 00  01 00 00 00  00 00  03 00  05 09 00 02 00 00", "FACILITY_CONF activate");
    p.Expect("18 00 01 00 80 82 01 00  01 00 00 00  03 00  09 09 00 06 00 00 FF FF 00 00", "FACILITY_IND activate");
    // Interrogate parameters: the one instance.
    ASSERT_EQ(p.Put("16 00 01 00 80 80 04 00  01 00 00 00  03 00  07 0B 00 04 FF FF 00 00"), 0);
    p.Get();
    // The entry repeats the two numbers of the activation above, so the forwarding is kept by the
    // core and not just acknowledged.
    p.Expect("2F 00 01 00 80 82 02 00  01 00 00 00  03 00  20 0B 00 1D 00 00 FF FF 00 00"
             "  16 15 01 00 01 00 07 00 00 00 35 35 35 31 07 00 00 00 35 35 35 32 00",
             "FACILITY_IND parameters");
    // Hold of a call that does not exist: the supplementary service info says so.
    ASSERT_EQ(p.Put("12 00 01 00 80 80 05 00  01 07 00 00  03 00  03 02 00 00"), 0);
    // A refusal by the service leaves the outer info at 0; the 02 20 at the very end, inside the
    // innermost struct, is the real result. Looking at the outer word alone would take this for
    // success.
    p.Expect("16 00 01 00 80 81 05 00  01 07 00 00  00 00  03 00  05 02 00 02 02 20", "FACILITY_CONF hold refused");
    // Narrows the offered services, so that the number query that worked above is now refused with
    // 0x300E in the same inner place.
    Cmd(core, "profile services 0x01");
    ASSERT_EQ(p.Put("16 00 01 00 80 80 06 00  01 00 00 00  03 00  07 0C 00 04 FF FF 00 00"), 0);
    p.Expect("16 00 01 00 80 81 06 00  01 00 00 00  00 00  03 00  05 0C 00 02 0E 30", "FACILITY_CONF not supported");
}

TEST(LineSimCore, HoldAndRetrieve) {
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register();
    ConnectIncoming(core, p, "call in from 030 to 5551");
    ASSERT_EQ(p.Put("12 00 01 00 80 80 30 00  01 01 01 00  03 00  03 02 00 00"), 0);
    p.Expect("16 00 01 00 80 81 30 00  01 01 01 00  00 00  03 00  05 02 00 02 00 00", "FACILITY_CONF hold");
    p.Expect("14 00 01 00 80 82 04 00  01 01 00 00  03 00  05 02 00 02 00 00", "FACILITY_IND hold");
    // Hold takes down the B3 connection but not the call: no DISCONNECT_IND follows and the PLCI
    // stays valid.
    p.Expect("0F 00 01 00 84 82 05 00  01 01 01 00  00 00  00", "DISCONNECT_B3_IND");
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "state"), "held");
    ASSERT_EQ(p.Put("12 00 01 00 80 80 31 00  01 01 00 00  03 00  03 03 00 00"), 0);
    p.Expect("16 00 01 00 80 81 31 00  01 01 00 00  00 00  03 00  05 03 00 02 00 00", "FACILITY_CONF retrieve");
    p.Expect("14 00 01 00 80 82 06 00  01 01 00 00  03 00  05 03 00 02 00 00", "FACILITY_IND retrieve");
    // Retrieving the call does not bring B3 back. The application has to open it again, and it
    // gets the same NCCI as before.
    ASSERT_EQ(p.Put("0D 00 01 00 82 80 32 00  01 01 00 00  00"), 0);
    p.Expect("0E 00 01 00 82 81 32 00  01 01 01 00  00 00", "CONNECT_B3_CONF");
    p.Expect("0D 00 01 00 83 82 07 00  01 01 01 00  00", "CONNECT_B3_ACTIVE_IND");
}

TEST(LineSimCore, DChannelTraceOnAvmControllers) {
    Core core;
    Cmd(core, "time manual");
    // The trace request is granted under this name and refused under the other one at the end, so
    // a program that checks the maker can be tested both ways.
    Cmd(core, "manufacturer AVM GmbH");
    CapiPeer p(core);
    p.Register();
    // MANUFACTURER_REQ "AVM!", class 0, function 1, value 3200.
    ASSERT_EQ(p.Put("1D 00 01 00 FF 80 01 00  01 00 00 00  41 56 4D 21  00 00 00 00  01 00 00 00  04 80 0C 00 00"), 0);
    p.Expect("1B 00 01 00 FF 81 01 00  01 00 00 00  41 56 4D 21  00 00 00 00  01 00 00 00  02 00 00",
             "MANUFACTURER_CONF");
    // No LISTEN_REQ was put, so no CONNECT_IND is queued: the traced frame is the message that
    // follows.
    Cmd(core, "call in from 030 to 5551");
    // SETUP on the broadcast TEI, call reference 1, bearer capability, calling and called number.
    p.Expect("35 00 01 00 FF 82 00 00  01 00 00 00  41 56 4D 21  00 00 00 00  01 00 00 00"
             "  1C 00 04  02 FF 03  08 01 01 05  04 03 80 90 A3  6C 05 21 81 30 33 30  70 05 81 35 35 35 31",
             "MANUFACTURER_IND SETUP");
    // Another maker: no trace.
    Cmd(core, "manufacturer Other");
    ASSERT_EQ(p.Put("1D 00 01 00 FF 80 02 00  01 00 00 00  41 56 4D 21  00 00 00 00  01 00 00 00  04 80 0C 00 00"), 0);
    // The request keeps its form and is confirmed, but with 0x300B in the closing struct instead
    // of 0.
    p.Expect("1B 00 01 00 FF 81 02 00  01 00 00 00  41 56 4D 21  00 00 00 00  01 00 00 00  02 0B 30",
             "MANUFACTURER_CONF refused");
}

TEST(LineSimCore, ScenarioLanguageErrors) {
    Core core;
    const char *bad[] = {
        "frobnicate",
        "call in from 030 to 5551 play no-such-file.wav",
        "call in from 030 controller 9",
        "call 99 hangup",
        "hangup",
        "advance 1",
        "time real scale 0",
        "profile channels 99",
        "fault withhold NO_SUCH_MSG",
        "digits 12x",
        "outgoing to 1 cause",
        "show recorded 5",
        "call in from \"unclosed",
    };
    // Some of these are right elsewhere and wrong only here: "hangup" has no call to act on, and
    // "advance 1" needs the manual clock, which this core was not given. The blank in "ERR " makes
    // sure that a reason follows.
    for (const char *line : bad) EXPECT_EQ(core.Command(line).substr(0, 4), "ERR ") << line;
    EXPECT_EQ(core.Command("# a comment"), "OK");
    EXPECT_EQ(core.Command(""), "OK");
}

// Numbers are decimal (hex only after "0x"); every duration and the far
// end's audio in all stay within an hour, and a word beyond it answers ERR.
TEST(LineSimCore, NumbersAreDecimalAndDurationsBounded) {
    Core core;
    struct {
        const char *line;
        int controllers;
    } numbers[] = {{"profile controllers 010", 10}, {"profile controllers 08", 8}, {"profile controllers 0x0B", 11},
                   {"profile controllers 0X0c", 12}};
    // 010 has to give 10 and not the octal 8, and 08, which is no octal number at all, has to give
    // 8.
    for (const auto &n : numbers) {
        EXPECT_EQ(core.Command(n.line), "OK") << n.line;
        uint8_t profile[64] = {};
        core.Profile(0, profile);
        EXPECT_EQ(profile[0] | (profile[1] << 8), n.controllers) << n.line;
    }
    EXPECT_EQ(core.Command("profile controllers 1"), "OK");
    // The manual clock is set so that the "advance" lines below are refused for their numbers and
    // not for the clock's mode.
    EXPECT_EQ(core.Command("time manual"), "OK");
    const char *bad[] = {
        "call in from 030 to 5551 silence 9999999",
        "call in from 030 to 5551 tone 425 301234",
        "call in from 030 to 5551 silence 3600.001",
        "call in from 030 to 5551 silence 3600001ms",
        "call in from 030 to 5551 silence 1e3",
        "call in from 030 to 5551 silence -1",
        "call in from 030 to 5551 hangup after 3601",
        "advance 3601",
        "advance 0x10",
        "profile controllers 1a",
        "profile controllers +1",
        "profile controllers 99999999999999999999999",
        "fault refuse-register times 1000001",
    };
    // The limit is 3600 seconds exactly: 3600.001 and 3600001ms are one millisecond over, while
    // "advance 3600" passes. Hex is taken for counts but not for durations, hence the refusal of
    // 0x10.
    for (const char *line : bad) EXPECT_EQ(core.Command(line).substr(0, 4), "ERR ") << line;
    EXPECT_EQ(core.Command("advance 3600").substr(0, 2), "OK");

    // Digits take their tone and pause each.
    EXPECT_EQ(core.Command("dtmf tone 5000 pause 5000"), "OK");
    // With these settings a digit takes 10 seconds, so 361 digits are 3610 seconds. The refused
    // call adds nothing to the sum that the next lines build up.
    EXPECT_EQ(core.Command("call in from 030 to 5551 digits " + std::string(361, '1')).substr(0, 4), "ERR ");
    // Two digits use 20 seconds. With the 3000 of the next call that makes 3020, which leaves 580:
    // a tone of 581 is refused, one of 580 fills the hour, and then even 1 ms is too much, in this
    // call or in a new one.
    EXPECT_EQ(core.Command("call in from 030 to 5551 digits 12").substr(0, 2), "OK");
    // What the far ends say adds up: an hour in all calls together.
    EXPECT_EQ(core.Command("call in from 030 to 5551 silence 3000").substr(0, 2), "OK");
    EXPECT_EQ(core.Command("tone 425 581").substr(0, 4), "ERR ");
    EXPECT_EQ(core.Command("tone 425 580"), "OK");
    EXPECT_EQ(core.Command("silence 1ms").substr(0, 4), "ERR ");
    EXPECT_EQ(core.Command("call in from 030 to 5552 silence 1ms").substr(0, 4), "ERR ");
}

TEST(LineSimCore, TraceReadable) {
    Core core;
    Cmd(core, "trace on");
    CapiPeer p(core);
    p.Register();
    ASSERT_EQ(p.Put(kListenVoice), 0);
    p.Get();
    std::string t = core.TakeTrace();
    EXPECT_NE(t.find("LISTEN_REQ #1 len 26 ctrl=0x00000001 infomask=0x00000042 cipmask=0x00010012"), std::string::npos)
        << t;
    EXPECT_NE(t.find("LISTEN_CONF #1 len 14 ctrl=0x00000001 info=0x0"), std::string::npos) << t;
    // Taking the trace also empties it, so a second call finds nothing.
    EXPECT_EQ(core.TakeTrace(), "");
    Cmd(core, "trace off");
    ASSERT_EQ(p.Put(kListenVoice), 0);
    EXPECT_EQ(core.TakeTrace(), "");
    // This list does not depend on the trace: the trace is off and already taken, and LISTEN_CONF
    // is still found.
    std::string all = Cmd(core, "show messages 2");
    EXPECT_NE(all.find("LISTEN_CONF"), std::string::npos);
}

TEST(LineSimCore, WithheldConfirmationNeverComes) {
    Core core;
    CapiPeer p(core);
    p.Register();
    Cmd(core, "fault withhold LISTEN_CONF");
    ASSERT_EQ(p.Put(kListenVoice), 0);
    EXPECT_TRUE(p.Empty());
    // Without a count the fault is used up by one message, so the same request is confirmed this
    // time.
    ASSERT_EQ(p.Put(kListenVoice), 0);
    p.Expect(kListenConf, "second LISTEN_CONF");
}

TEST(LineSimCore, DelayedConfirmationComesLate) {
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register();
    Cmd(core, "fault delay LISTEN_CONF 2");
    ASSERT_EQ(p.Put(kListenVoice), 0);
    // 1.9 and then 0.1 seconds enclose the delay of 2. The fault works once, and the next
    // confirmation comes with no advance at all.
    Cmd(core, "advance 1.9");
    EXPECT_TRUE(p.Empty());
    Cmd(core, "advance 0.1");
    p.Expect(kListenConf, "late LISTEN_CONF");
    ASSERT_EQ(p.Put(kListenVoice), 0);
    p.Expect(kListenConf, "LISTEN_CONF on time again");
}

}  // namespace

namespace {

TEST(LineSimCore, DChannelTraceFollowsTheCall) {
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register();
    ASSERT_EQ(p.Put("1A 00 01 00 05 80 01 00  01 00 00 00  00 00 00 00  01 00 00 00  00 00 00 00  00 00"), 0);
    // No manufacturer command is given here, so the core's preset name has to be one that grants
    // the trace; a refusal would leave frames empty.
    ASSERT_EQ(p.Put("1D 00 01 00 FF 80 01 00  01 00 00 00  41 56 4D 21  00 00 00 00  01 00 00 00  04 80 0C 00 00"), 0);
    // Drops the two confirmations, so that what comes later belongs to the call.
    Drain(p);
    // (kind, TEI octet, message type) of each traced frame.
    std::vector<std::string> frames;
    // Called after each step to collect the traced frames in order. The call's own messages, such
    // as CONNECT_IND, are drained along with them and skipped by the command check.
    auto take = [&] {
        for (const CapiMessage &m : Drain(p)) {
            if (CmdOf(m) != 0xFF82) continue;
            ASSERT_GE(m.bytes.size(), 27u + 7u);
            // The frame starts at offset 27. One for the broadcast TEI (0xFF) has a single control
            // byte, so layer 3 begins 3 bytes in; others have two and begin 4 bytes in. For the
            // SETUP that gives 27 + 3 = 30, and the message type, behind discriminator, reference
            // length and reference, is at 33.
            size_t l3 = 27 + (m.bytes[28] == 0xFF ? 3 : 4);
            char buf[32];
            snprintf(buf, sizeof buf, "%d %02X %02X", m.bytes[25] | (m.bytes[26] << 8), m.bytes[28], m.bytes[l3 + 3]);
            frames.push_back(buf);
        }
    };
    Cmd(core, "call in from 030 to 5551");
    take();
    ASSERT_EQ(p.Put("0D 00 01 00 01 80 02 00  01 01 00 00  00"), 0);
    take();
    ASSERT_EQ(p.Put("1C 00 01 00 02 83 00 00  01 01 00 00  00 00  09 01 00 01 00 00 00 00 00 00  00 00 00 00"), 0);
    take();
    Cmd(core, "hangup");
    take();
    // SETUP on the broadcast TEI, the controller's ALERTING (sent), the
    // network's CONNECT ACKNOWLEDGE to the controller's TEI, DISCONNECT.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], "1024 FF 05");
    EXPECT_EQ(frames[1], "2048 81 01");
    EXPECT_EQ(frames[2], "1024 81 0F");
    EXPECT_EQ(frames[3], "1024 81 45");
}

TEST(LineSimCore, SuspendAndResume) {
    Core core;
    Cmd(core, "time manual");
    CapiPeer p(core);
    p.Register();
    ConnectIncoming(core, p, "call in from 030 to 5551");
    // Suspend with the call identity "A".
    ASSERT_EQ(p.Put("14 00 01 00 80 80 40 00  01 01 01 00  03 00  05 04 00 02 01 41"), 0);
    p.Expect("16 00 01 00 80 81 40 00  01 01 01 00  00 00  03 00  05 04 00 02 00 00", "FACILITY_CONF suspend");
    p.Expect("14 00 01 00 80 82 04 00  01 01 00 00  03 00  05 04 00 02 00 00", "FACILITY_IND suspend");
    EXPECT_EQ(CmdOf(p.Get()), 0x8482u);
    // Unlike hold, suspending ends the call for the application: after B3 the PLCI is cleared too.
    // The simulated call lives on under its identity, as its state "suspended" shows.
    p.Expect("0E 00 01 00 04 82 06 00  01 01 00 00  00 00", "DISCONNECT_IND");
    ASSERT_EQ(p.Put("0C 00 01 00 04 83 06 00  01 01 00 00"), 0);
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "state"), "suspended");
    // An unknown identity is refused; "A" comes back with a new PLCI.
    ASSERT_EQ(p.Put("14 00 01 00 80 80 41 00  01 00 00 00  03 00  05 05 00 02 01 42"), 0);
    p.Expect("16 00 01 00 80 81 41 00  01 00 00 00  00 00  03 00  05 05 00 02 02 20", "FACILITY_CONF resume refused");
    ASSERT_EQ(p.Put("14 00 01 00 80 80 42 00  01 00 00 00  03 00  05 05 00 02 01 41"), 0);
    p.Expect("16 00 01 00 80 81 42 00  01 00 00 00  00 00  03 00  05 05 00 02 00 00", "FACILITY_CONF resume");
    // The resume request is addressed to the controller (01 00), since the old PLCI is gone. This
    // indication brings the new one, 0x0201, which the application needs to open B3.
    p.Expect("14 00 01 00 80 82 07 00  01 02 00 00  03 00  05 05 00 02 00 00", "FACILITY_IND resume");
    ASSERT_EQ(p.Put("0D 00 01 00 82 80 43 00  01 02 00 00  00"), 0);
    p.Expect("0E 00 01 00 82 81 43 00  01 02 01 00  00 00", "CONNECT_B3_CONF on the new PLCI");
    // The simulator still counts this as call 1, though its PLCI has changed: call numbers of the
    // commands and PLCIs are not the same thing.
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "state"), "connected");
}

TEST(LineSimCore, ExplicitCallTransfer) {
    Core core;
    Cmd(core, "time manual");
    Cmd(core, "outgoing to 777 answer after 1");
    CapiPeer a(core), b(core);
    a.Register();
    b.Register();
    // a has to be the first peer registered, because ConnectIncoming writes application id 1 into
    // its bytes.
    ConnectIncoming(core, a, "call in from 030 to 5551");
    // Hold the first call, then place the second from another application.
    ASSERT_EQ(a.Put("12 00 01 00 80 80 50 00  01 01 01 00  03 00  03 02 00 00"), 0);
    // Discards what the hold queued, which HoldAndRetrieve checks in detail. Its two indications
    // used the numbers 4 and 5, so the transfer below goes on with 6.
    Drain(a);
    ASSERT_EQ(b.Put("24 00 02 00 02 80 01 00  01 00 00 00  10 00  04 80 37 37 37  00  00 00"
                    "  09 01 00 01 00 00 00 00 00 00  00 00 00 00"),
              0);
    b.Expect("0E 00 02 00 02 81 01 00  01 02 00 00  00 00", "CONNECT_CONF");
    Cmd(core, "advance 1");
    EXPECT_EQ(CmdOf(b.Get()), 0x0382u);
    // Transfer: the held call's PLCI as parameter.
    ASSERT_EQ(a.Put("16 00 01 00 80 80 51 00  01 01 00 00  03 00  07 06 00 04 01 01 00 00"), 0);
    a.Expect("16 00 01 00 80 81 51 00  01 01 00 00  00 00  03 00  05 06 00 02 00 00", "FACILITY_CONF transfer");
    a.Expect("14 00 01 00 80 82 06 00  01 01 00 00  03 00  05 06 00 02 00 00", "FACILITY_IND transfer");
    // The transfer joins the two far ends and takes both applications out: each gets a
    // DISCONNECT_IND with normal clearing, b without having asked for anything.
    a.Expect("0E 00 01 00 04 82 07 00  01 01 00 00  90 34", "DISCONNECT_IND of the held call");
    b.Expect("0E 00 02 00 04 82 01 00  01 02 00 00  90 34", "DISCONNECT_IND of the second call");
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "outcome"), "transferred");
    EXPECT_EQ(Field(Cmd(core, "show call 2"), "outcome"), "transferred");
}

}  // namespace

namespace {

// "wait listen": a scenario offers its call only once the program listens.
TEST(LineSimCore, WaitListenAnswersOnceAnApplicationListens) {
    Core core;
    // Nobody listens: ERR after the time given.
    EXPECT_EQ(core.Command("wait listen within 0"), "ERR no application listens on controller 1");
    const std::string usage = "ERR wait listen [controller N] [cip N] [applications N] [within S]";
    EXPECT_EQ(core.Command("wait listen controller"), usage);
    EXPECT_EQ(core.Command("wait listen cip 99"), usage);
    EXPECT_EQ(core.Command("wait listen applications 0"), usage);

    CapiPeer p(core);
    ASSERT_EQ(p.Register(), 1);
    std::string answer;
    // Command blocks while it waits, so it runs in a thread of its own. answer is read only after
    // the join, which is why it needs no lock.
    std::thread waiter([&] { answer = core.Command("wait listen controller 1 cip 16 within 20"); });
    // The wait holds no lock: the listen goes through meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(p.Put(kListenVoice), 0);   // CIP mask 0x10012: 1, 4 and 16
    waiter.join();
    EXPECT_EQ(answer, "OK");
    EXPECT_EQ(core.Command("wait listen cip 4 within 0"), "OK");
    // The mask has bits 1, 4 and 16 only, so a wait for CIP 17 finds nobody although the
    // application does listen.
    EXPECT_EQ(core.Command("wait listen cip 17 within 0"), "ERR no application listens on controller 1");
    EXPECT_EQ(core.Command("wait listen controller 2 within 0"), "ERR no application listens on controller 2");

    // A number of applications: a program whose call monitor and answering
    // machine both listen before a call is offered.
    EXPECT_EQ(core.Command("wait listen cip 16 applications 2 within 0"),
              "ERR 1 of 2 applications listen on controller 1");
    CapiPeer second(core);
    ASSERT_EQ(second.Register(), 2);
    std::thread both([&] { answer = core.Command("wait listen cip 16 applications 2 within 20"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The bytes carry id 02 for the second application. Its listen raises the count to two and
    // lets the waiting command finish.
    ASSERT_EQ(second.Put("1A 00 02 00 05 80 01 00  01 00 00 00  42 00 00 00  12 00 01 00  00 00 00 00  00 00"), 0);
    both.join();
    EXPECT_EQ(answer, "OK");
    EXPECT_EQ(core.Command("wait listen cip 16 applications 3 within 0"),
              "ERR 2 of 3 applications listen on controller 1");
    // With the clock stopped it only looks.
    EXPECT_EQ(core.Command("time manual"), "OK");
    // The answer has to come at once. Nothing can move the clock while the command runs, so it
    // must not wait out the 3600 seconds.
    EXPECT_EQ(core.Command("wait listen controller 2 within 3600"), "ERR no application listens on controller 2");
}

// "wait call N ended": a script goes on once a call is over, however long
// the program takes.
TEST(LineSimCore, WaitCallEndedAnswersOnceTheCallIsOver) {
    Core core;
    EXPECT_EQ(core.Command("wait call 1 ended within 0"), "ERR no call 1");
    EXPECT_EQ(core.Command("wait call 1"), "ERR wait call N ended [within S]");
    EXPECT_EQ(core.Command("wait call x ended"), "ERR wait call N ended [within S]");
    EXPECT_EQ(core.Command("wait call 1 ended within"), "ERR wait call N ended [within S]");
    EXPECT_EQ(core.Command("wait call 1 ended cip 16"), "ERR wait call N ended [within S]");
    EXPECT_EQ(core.Command("call in from 0301234 to 5551 voice giveup after 0.3"), "OK call 1");
    // With 0 seconds the command looks once. No application is registered here, so the call simply
    // stays offered until its caller gives up, and the refusal names that state.
    EXPECT_EQ(core.Command("wait call 1 ended within 0"), "ERR call 1 is offered");
    // The caller gives up on the simulator's timer: the wait sees it.
    EXPECT_EQ(core.Command("wait call 1 ended within 20"), "OK");
    EXPECT_EQ(core.Command("expect call 1 state ended"), "OK");
    // With the clock stopped it only looks.
    EXPECT_EQ(core.Command("time manual"), "OK");
    EXPECT_EQ(core.Command("call in from 0301234 to 5551 voice giveup after 1"), "OK call 2");
    // Returns at once in spite of the hour allowed; the call ends only when "advance" below moves
    // the clock past its 1 second.
    EXPECT_EQ(core.Command("wait call 2 ended within 3600"), "ERR call 2 is offered");
    EXPECT_EQ(core.Command("advance 1").compare(0, 2, "OK"), 0);
    EXPECT_EQ(core.Command("wait call 2 ended"), "OK");
}

} // namespace
