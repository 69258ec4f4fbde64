// The simulated far end of fax calls: what it sends on a call the system
// makes (its document only when polled), the fax result it reports, the end
// of a fax it received, and a transfer cut short either way. Every message
// the test sends is spelled out by hand from the CAPI 2.0 standard.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "capipeer.h"
#include "linesimcore.h"

namespace {

using linesim::CapiMessage;
using linesim::Core;

// Two pages, normal resolution: document header, page, page, end.
const char *kTwoPages =
    "53 66 66 66 01 00 00 00 00 00 14 00 00 00 00 00 00 00 00 00"
    "FE 10 00 00 00 00 C0 06 00 00 00 00 00 00 00 00 00 00"
    "03 B2 59 01  D9"
    "FE 10 00 00 00 00 C0 06 00 00 00 00 00 00 00 00 00 00"
    "02 4D 80  FE 00";

// One page, fine resolution, 48 bytes.
const char *kOnePage =
    "53 66 66 66 01 00 00 00 00 00 14 00 00 00 00 00 00 00 00 00"
    "FE 10 01 00 00 00 C0 06 00 00 00 00 00 00 00 00 00 00"
    "03 B2 59 01  02 4D 80  D9  FE 00";

void WriteBytes(const char *name, const std::vector<uint8_t> &bytes) {
    std::ofstream f(name, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// CONNECT_REQ to 555x, CIP 17, B protocols 4/4/b3 with a B3 configuration
// (fine, SFF, station id "+49 30 1234", head line "Test").
std::string ConnectReq(char last, int b3) {
    char b3hex[3];
    snprintf(b3hex, sizeof b3hex, "%02X", b3);
    return std::string("3A 00 01 00 02 80 01 00  01 00 00 00  11 00  05 80 35 35 35 ") + (last == '7' ? "37" : last == '8' ? "38" : "39") +
           "  00  00 00  1E 04 00 04 00 " + b3hex +
           " 00 00 00 15 01 00 00 00 0B 2B 34 39 20 33 30 20 31 32 33 34 04 54 65 73 74  00 00 00 00";
}

// Dials, answers CONNECT_ACTIVE_IND and brings B3 up with the NCPI given
// (hex of the whole struct, length byte first).
void OutgoingFaxUp(Core &core, CapiPeer &p, char last, int b3, const std::string &ncpi) {
    ASSERT_EQ(p.Put(ConnectReq(last, b3)), 0);
    ASSERT_EQ(CmdOf(p.Get()), 0x0281u);   // CONNECT_CONF
    Cmd(core, "advance 0.2");
    ASSERT_EQ(CmdOf(p.Get()), 0x0382u);   // CONNECT_ACTIVE_IND
    ASSERT_EQ(p.Put("0C 00 01 00 03 83 00 00  01 01 00 00"), 0);
    std::vector<uint8_t> n = HexBytes(ncpi);
    char len[3];
    snprintf(len, sizeof len, "%02X", static_cast<unsigned>(12 + n.size()));
    ASSERT_EQ(p.Put(std::string(len) + " 00 01 00 82 80 02 00  01 01 00 00  " + ncpi), 0);
    ASSERT_EQ(CmdOf(p.Get()), 0x8281u);   // CONNECT_B3_CONF
    ASSERT_EQ(CmdOf(p.Get()), 0x8382u);   // CONNECT_B3_ACTIVE_IND
    ASSERT_EQ(p.Put("0C 00 01 00 83 83 01 00  01 01 01 00"), 0);
}

// The fax data the far end sends until the B3 connection goes; the last
// message (DISCONNECT_B3_IND, or nothing) in *last.
std::vector<uint8_t> Collect(Core &core, CapiPeer &p, CapiMessage *last, int ticks = 100) {
    std::vector<uint8_t> got;
    for (int i = 0; i < ticks && last->bytes.empty(); ++i) {
        Cmd(core, "advance 0.1");
        for (;;) {
            CapiMessage m = p.Get();
            if (m.bytes.empty()) break;
            if (CmdOf(m) == 0x8682u) {
                got.insert(got.end(), m.data.begin(), m.data.end());
                p.RespondData(m);
            } else {
                *last = m;
                break;
            }
        }
    }
    return got;
}

// The NCPI of a CONNECT_B3_REQ: rate, options, format, pages, receive id.
const char *kPollNcpi = "09 00 00 02 00 00 00 00 00 00";
const char *kPlainNcpi = "09 00 00 00 00 00 00 00 00 00";

// A poll (T.30 extended, options bit 1) gets the far end's document; the
// same far end on a plain fax call sends nothing; a polled far end without
// a document clears at once.
TEST(LineSimFax, TheFarEndSendsItsDocumentOnlyWhenPolled) {
    std::vector<uint8_t> doc = HexBytes(kTwoPages);
    WriteBytes("polled.sff", doc);
    {
        Core core;
        Cmd(core, "time manual");
        Cmd(core, "outgoing to 5557 answer after 0.1 faxfile polled.sff station \"POLLED\"");
        CapiPeer p(core);
        p.Register(7, 1024);
        OutgoingFaxUp(core, p, '7', 5, kPollNcpi);
        CapiMessage last;
        EXPECT_EQ(Collect(core, p, &last), doc);
        EXPECT_EQ(CmdOf(last), 0x8482u);   // DISCONNECT_B3_IND: the far end is through
        ASSERT_GE(last.bytes.size(), 23u);
        EXPECT_EQ(last.bytes[12], 0x00);
        EXPECT_EQ(last.bytes[21], 0x02) << "pages in the NCPI";
        std::string show = Cmd(core, "show call 1");
        EXPECT_EQ(Field(show, "polling"), "1");
        EXPECT_EQ(Field(show, "faxpages"), "2");
    }
    {
        Core core;
        Cmd(core, "time manual");
        Cmd(core, "outgoing to 5557 answer after 0.1 faxfile polled.sff");
        CapiPeer p(core);
        p.Register(7, 1024);
        OutgoingFaxUp(core, p, '7', 5, kPlainNcpi);
        Cmd(core, "advance 3");
        EXPECT_TRUE(p.Empty()) << "a far end that is not polled sends nothing and keeps the line";
        EXPECT_EQ(Field(Cmd(core, "show call 1"), "polling"), "0");
        EXPECT_EQ(Field(Cmd(core, "show call 1"), "state"), "connected");
    }
    {
        // Bit 1 means polling only with T.30 extended (B3 protocol 5).
        Core core;
        Cmd(core, "time manual");
        Cmd(core, "outgoing to 5557 answer after 0.1 faxfile polled.sff");
        CapiPeer p(core);
        p.Register(7, 1024);
        OutgoingFaxUp(core, p, '7', 4, kPollNcpi);
        Cmd(core, "advance 3");
        EXPECT_TRUE(p.Empty());
    }
    {
        Core core;
        Cmd(core, "time manual");
        Cmd(core, "outgoing to 5557 answer after 0.1");
        CapiPeer p(core);
        p.Register(7, 1024);
        OutgoingFaxUp(core, p, '7', 5, kPollNcpi);
        CapiMessage last;
        EXPECT_TRUE(Collect(core, p, &last, 10).empty());
        EXPECT_EQ(CmdOf(last), 0x8482u);
        EXPECT_EQ(CmdOf(p.NextNonData()), 0x0482u);   // DISCONNECT_IND
    }
}

// The far end that received the whole document clears a second after the
// last block was confirmed, with the fax result of the scenario as the B3
// reason; the system that ends first ends it with its own request.
TEST(LineSimFax, AReceivedDocumentEndsTheCallWithTheFaxResult) {
    std::vector<uint8_t> doc = HexBytes(kOnePage);
    Core core;
    Cmd(core, "time manual");
    Cmd(core, "outgoing to 5558 answer after 0.1 faxresult 0x3311");
    CapiPeer p(core);
    p.Register(7, 1024);
    OutgoingFaxUp(core, p, '8', 4, "00");
    ASSERT_EQ(p.Put("16 00 01 00 86 80 03 00  01 01 01 00  00 00 00 00  30 00  01 00  00 00", doc), 0);
    Cmd(core, "advance 0.1");
    EXPECT_EQ(CmdOf(p.Get()), 0x8681u);   // DATA_B3_CONF
    Cmd(core, "advance 0.8");
    EXPECT_TRUE(p.Empty()) << "the far end confirms the last page first";
    Cmd(core, "advance 0.3");
    CapiMessage b3 = p.Get();
    ASSERT_EQ(CmdOf(b3), 0x8482u);
    ASSERT_GE(b3.bytes.size(), 14u);
    EXPECT_EQ(b3.bytes[12], 0x11);
    EXPECT_EQ(b3.bytes[13], 0x33);
    CapiMessage disc = p.NextNonData();
    ASSERT_EQ(CmdOf(disc), 0x0482u);
    EXPECT_EQ(disc.bytes[12], 0x90);
    EXPECT_EQ(disc.bytes[13], 0x34);
    EXPECT_EQ(Field(Cmd(core, "show call 1"), "recorded"), std::to_string(doc.size()));
}

// "fax cut after BYTES": an incoming fax stops after so many bytes (the
// pages counted are those that came), a fax the system sends is taken up
// to the cut and the far end clears without confirming the block that
// reached it.
TEST(LineSimFax, ACutTransferEitherWay) {
    std::vector<uint8_t> doc = HexBytes(kTwoPages);
    WriteBytes("cut.sff", doc);
    {
        Core core;
        Cmd(core, "time manual");
        CapiPeer p(core);
        p.Register(7, 1024);
        ASSERT_EQ(p.Put("1A 00 01 00 05 80 01 00  01 00 00 00  00 00 00 00  12 00 03 00  00 00 00 00  00 00"), 0);
        p.Get();
        Cmd(core, "call in from 0301 to 5552 faxfile cut.sff fax cut after 45");
        ASSERT_EQ(CmdOf(p.Get()), 0x0282u);
        ASSERT_EQ(p.Put("22 00 01 00 02 83 00 00  01 01 00 00  00 00  0F 04 00 04 00 04 00 00 00 06 01 00 00 00 00 00"
                        "  00 00 00 00"),
                  0);
        ASSERT_EQ(CmdOf(p.Get()), 0x0382u);
        ASSERT_EQ(p.Put("0C 00 01 00 03 83 01 00  01 01 00 00"), 0);
        ASSERT_EQ(CmdOf(p.Get()), 0x8282u);
        ASSERT_EQ(p.Put("0F 00 01 00 82 83 02 00  01 01 01 00  00 00  00"), 0);
        ASSERT_EQ(CmdOf(p.Get()), 0x8382u);
        CapiMessage last;
        std::vector<uint8_t> got = Collect(core, p, &last);
        EXPECT_EQ(got, std::vector<uint8_t>(doc.begin(), doc.begin() + 45));
        ASSERT_EQ(CmdOf(last), 0x8482u);
        ASSERT_GE(last.bytes.size(), 23u);
        EXPECT_EQ(last.bytes[21], 0x01) << "one page header came before the cut";
    }
    {
        std::vector<uint8_t> one = HexBytes(kOnePage);
        Core core;
        Cmd(core, "time manual");
        Cmd(core, "outgoing to 5559 answer after 0.1 fax cut after 40");
        CapiPeer p(core);
        p.Register(7, 1024);
        OutgoingFaxUp(core, p, '9', 4, "00");
        ASSERT_EQ(p.Put("16 00 01 00 86 80 03 00  01 01 01 00  00 00 00 00  30 00  01 00  00 00", one), 0);
        Cmd(core, "advance 0.5");
        EXPECT_EQ(CmdOf(p.Get()), 0x8482u) << "no DATA_B3_CONF for the block that was cut";
        EXPECT_EQ(Field(Cmd(core, "show call 1"), "recorded"), "40");
        EXPECT_EQ(core.Command("outgoing to 1 fax cut after").substr(0, 3), "ERR");
    }
}

}  // namespace
