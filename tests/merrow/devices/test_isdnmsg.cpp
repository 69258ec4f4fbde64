// The CAPI message builders against hand-written bytes of the CAPI 2.0
// layout, the readers against truncated and hostile messages, the ring line's
// number words, the fax head line and results, and the code-to-text table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/devices/isdndss1.h"
#include "merrow/devices/isdnmsg.h"

namespace {

// Builds the expected byte strings of the tests. Two hex digits make one byte and every other
// character is skipped, so the blanks in the literals are only for the reader: "28 00" gives 0x28,
// 0x00. A lone digit at the end is dropped without notice, so a literal with an odd digit count
// comes out short.
std::vector<unsigned char> Hex(const char *text) {
    std::vector<unsigned char> out;
    unsigned value = 0;
    int digits = 0;
    for (const char *p = text; *p; p++) {
        int d = -1;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        // Skipping a character leaves the digit count and the half-built value alone, so a blank
        // between the two digits of a byte does not split it.
        if (d < 0)
            continue;
        value = value * 16 + (unsigned)d;
        if (++digits == 2) {
            out.push_back((unsigned char)value);
            value = 0;
            digits = 0;
        }
    }
    return out;
}

// Copies the first n bytes so that EXPECT_EQ can compare them with Hex. Since n is usually the
// length a builder returned, a wrong return value fails the comparison even when the bytes in the
// buffer are right. n must not be negative.
std::vector<unsigned char> Bytes(const unsigned char *buf, int n) { return std::vector<unsigned char>(buf, buf + n); }

// A plain speech call on controller 1, from which the tests change just the fields they are about.
// The memset puts the fields not assigned here, such as SuppressOwnNumber, at zero.
ISDNCONNECTREQ Req(const char *called, const char *calling) {
    ISDNCONNECTREQ r;
    memset(&r, 0, sizeof(r));
    r.Controller = 1;
    r.Cip = 16;
    r.Called = called;
    r.Calling = calling;
    r.B1 = 1;
    r.B2 = 1;
    r.B3 = 0;
    r.Kind = ISDNMSG_KIND_PLAIN;
    return r;
}

}  // namespace

TEST(IsdnMsgBuild, ConnectReqWithOwnNumber) {
    unsigned char buf[ISDNMSG_BUFSIZE];
    int n = IsdnBuildConnectReq(buf, 1, 0, Req("123", "45"));
    // Fields in order: total length 0x28 = 40, application 1, command 02 80, message number 0,
    // controller 1, CIP 16. Then come length-prefixed structs: called number (04 = type octet plus
    // "123"), calling number (04 = two octets plus "45"), two empty subaddresses, nine bytes of B
    // protocol and four empty structs. That is 14 + 5 + 5 + 2 + 10 + 4 = 40.
    EXPECT_EQ(Bytes(buf, n), Hex("28 00 01 00 02 80 00 00 01 00 00 00 10 00 04 80 31 32 33 04 00 80 34 35 00 00"
                                 "09 01 00 01 00 00 00 00 00 00 00 00 00 00"));
}

TEST(IsdnMsgBuild, ConnectReqWithoutOwnNumberAndSuppressed) {
    unsigned char buf[ISDNMSG_BUFSIZE];
    int n = IsdnBuildConnectReq(buf, 2, 0x1234, Req("0", ""));
    // Six bytes fewer than above: two digits less in the called number, and the calling number
    // shrinks from five bytes to a single zero length byte, without its two leading octets.
    EXPECT_EQ(n, 34);
    EXPECT_EQ(Bytes(buf, n), Hex("22 00 02 00 02 80 34 12 01 00 00 00 10 00 02 80 30 00 00 00"
                                 "09 01 00 01 00 00 00 00 00 00 00 00 00 00"));
    ISDNCONNECTREQ r = Req("7", "9");
    r.SuppressOwnNumber = 1;
    n = IsdnBuildConnectReq(buf, 2, 0, r);
    // The calling struct starts at 17, behind 14 fixed bytes and the three bytes of called number
    // "7". Suppression turns its second octet from 0x80 into 0xa0, while the digit 0x39 is still
    // sent.
    EXPECT_EQ(Bytes(buf + 17, 4), Hex("03 00 a0 39"));
}

TEST(IsdnMsgBuild, FaxConnectReqCarriesB3Configuration) {
    unsigned char buf[ISDNMSG_BUFSIZE];
    ISDNCONNECTREQ r = Req("5", "");
    r.Cip = 17;
    r.B1 = 4;
    r.B2 = 4;
    r.B3 = 5;
    r.Kind = ISDNMSG_KIND_FAX;
    r.StationId = "";
    r.Headline = "";
    int n = IsdnBuildConnectReq(buf, 1, 0, r);
    // 33 + 1 digit + 6 for the empty B3 configuration.
    ASSERT_EQ(n, 40);
    // With a one-digit called number and no own number the B protocol struct starts at 14 + 3 + 1
    // + 2 = 20. Its length 0x0f is the plain nine bytes plus the six of the B3 configuration: two
    // words and the two empty strings.
    EXPECT_EQ(Bytes(buf + 20, 16), Hex("0f 04 00 04 00 05 00 00 00 06 01 00 00 00 00 00"));
    r.StationId = "+49 1";
    r.Headline = "AB";
    n = IsdnBuildConnectReq(buf, 1, 0, r);
    ASSERT_EQ(n, 47);
    // Both enclosing lengths must grow with the texts. Five characters of station id and two of
    // head line raise the inner length from 6 to 13 (0x0d) and the outer one from 15 to 22 (0x16).
    EXPECT_EQ(Bytes(buf + 20, 23), Hex("16 04 00 04 00 05 00 00 00 0d 01 00 00 00 05 2b 34 39 20 31 02 41 42"));
}

TEST(IsdnMsgBuild, EurofileConnectReqAndB3Req) {
    unsigned char buf[ISDNMSG_BUFSIZE];
    ISDNCONNECTREQ r = Req("1", "");
    r.Cip = 2;
    r.B1 = 0;
    r.B2 = 0;
    r.B3 = 2;
    r.Kind = ISDNMSG_KIND_EUROFILE;
    int n = IsdnBuildConnectReq(buf, 1, 0, r);
    // 33 fixed bytes, one digit, and 16 bytes of B3 configuration made of eight words.
    ASSERT_EQ(n, 33 + 1 + 16);
    EXPECT_EQ(Bytes(buf + 20, 26), Hex("19 00 00 00 00 02 00 00 00 10 00 00 00 00 01 00 01 00 00 00 00 00 08 00 02 00"));
    n = IsdnBuildConnectB3Req(buf, 3, 7, 0x101, ISDNMSG_KIND_EUROFILE);
    // The kind alone selects the protocol data behind the 12-byte header. Here it is a struct of
    // 0x18 = 24 bytes, 15 binary ones followed by the nine ASCII characters "EUROSFT92", so the
    // message is 12 + 1 + 24 = 37 (0x25) long.
    EXPECT_EQ(Bytes(buf, n), Hex("25 00 03 00 82 80 07 00 01 01 00 00 18 01 00 00 00 06 42 0a 0a 43 07 07 00 00 00"
                                 "00 45 55 52 4f 53 46 54 39 32"));
    n = IsdnBuildConnectB3Req(buf, 3, 7, 0x101, ISDNMSG_KIND_POLLING);
    // Polling sends a nine-byte struct whose second word is 2 and whose other bytes are zero.
    EXPECT_EQ(Bytes(buf, n), Hex("16 00 03 00 82 80 07 00 01 01 00 00 09 00 00 02 00 00 00 00 00 00"));
    n = IsdnBuildConnectB3Req(buf, 3, 7, 0x101, ISDNMSG_KIND_PLAIN);
    // A plain call still needs the struct, as a single zero length byte: 12 + 1 = 13.
    EXPECT_EQ(Bytes(buf, n), Hex("0d 00 03 00 82 80 07 00 01 01 00 00 00"));
}

TEST(IsdnMsgBuild, ResponsesAndRequests) {
    // Lambdas without captures convert to this plain function pointer, so each row has to carry
    // its arguments as constants in the call itself.
    typedef int (*BUILD)(unsigned char *);
    // One row per builder. In the expected bytes the second command octet tells the direction, 80
    // for a request and 83 for a response, and the message number and the PLCI or NCCI follow it
    // low byte first. In CONNECT_RESP the word after the header is the reject value, 3 in the
    // plain row, and the B protocol comes next as in CONNECT_REQ.
    struct CASE {
        const char *name;
        BUILD build;
        const char *hex;
    } cases[] = {
        {"ALERT_REQ", [](unsigned char *b) { return IsdnBuildAlertReq(b, 1, 2, 0x101); },
         "0d 00 01 00 01 80 02 00 01 01 00 00 00"},
        {"CONNECT_RESP", [](unsigned char *b) { return IsdnBuildConnectResp(b, 1, 9, 0x201, 3, 1, 1, 0, ISDNMSG_KIND_PLAIN); },
         "1c 00 01 00 02 83 09 00 01 02 00 00 03 00 09 01 00 01 00 00 00 00 00 00 00 00 00 00"},
        {"CONNECT_RESP fax", [](unsigned char *b) { return IsdnBuildConnectResp(b, 1, 9, 0x201, 0, 4, 4, 4, ISDNMSG_KIND_FAX); },
         "22 00 01 00 02 83 09 00 01 02 00 00 00 00 0f 04 00 04 00 04 00 00 00 06 01 00 00 00 00 00 00 00 00 00"},
        {"CONNECT_ACTIVE_RESP", [](unsigned char *b) { return IsdnBuildPlainResp(b, CAPI_CONNECT_ACTIVE, 1, 4, 0x101); },
         "0c 00 01 00 03 83 04 00 01 01 00 00"},
        {"DISCONNECT_RESP", [](unsigned char *b) { return IsdnBuildPlainResp(b, CAPI_DISCONNECT, 1, 4, 0x101); },
         "0c 00 01 00 04 83 04 00 01 01 00 00"},
        {"INFO_RESP", [](unsigned char *b) { return IsdnBuildPlainResp(b, CAPI_INFO, 1, 4, 0x101); },
         "0c 00 01 00 08 83 04 00 01 01 00 00"},
        {"DISCONNECT_REQ", [](unsigned char *b) { return IsdnBuildDisconnectReq(b, 1, 5, 0x101); },
         "0d 00 01 00 04 80 05 00 01 01 00 00 00"},
        {"LISTEN_REQ", [](unsigned char *b) { return IsdnBuildListenReq(b, 1, 0, 1, 0x42, 0x30016); },
         "1a 00 01 00 05 80 00 00 01 00 00 00 42 00 00 00 16 00 03 00 00 00 00 00 00 00"},
        {"FACILITY_REQ", [](unsigned char *b) { return IsdnBuildFacilityReq(b, 1, 6, 1, 0, NULL, 0); },
         "12 00 01 00 80 80 06 00 01 00 00 00 03 00 03 00 00 00"},
        {"FACILITY_RESP", [](unsigned char *b) { return IsdnBuildFacilityResp(b, 1, 6, 0x101); },
         "0f 00 01 00 80 83 06 00 01 01 00 00 03 00 00"},
        {"CONNECT_B3_RESP", [](unsigned char *b) { return IsdnBuildConnectB3Resp(b, 1, 8, 0x10101, 2); },
         "0f 00 01 00 82 83 08 00 01 01 01 00 02 00 00"},
        {"CONNECT_B3_ACTIVE_RESP", [](unsigned char *b) { return IsdnBuildPlainResp(b, CAPI_CONNECT_B3_ACTIVE, 1, 8, 0x10101); },
         "0c 00 01 00 83 83 08 00 01 01 01 00"},
        {"DISCONNECT_B3_REQ", [](unsigned char *b) { return IsdnBuildDisconnectB3Req(b, 1, 8, 0x10101); },
         "0d 00 01 00 84 80 08 00 01 01 01 00 00"},
        {"DISCONNECT_B3_RESP", [](unsigned char *b) { return IsdnBuildPlainResp(b, CAPI_DISCONNECT_B3, 1, 8, 0x10101); },
         "0c 00 01 00 84 83 08 00 01 01 01 00"},
        {"DATA_B3_RESP", [](unsigned char *b) { return IsdnBuildDataB3Resp(b, 1, 8, 0x10101, 0x1234); },
         "0e 00 01 00 86 83 08 00 01 01 01 00 34 12"},
        {"MANUFACTURER_REQ", [](unsigned char *b) { return IsdnBuildManufacturerReq(b, 1, 0, 1, 0x11223344, 0); },
         "10 00 01 00 ff 80 00 00 01 00 00 00 44 33 22 11"},
        {"MANUFACTURER_REQ AVM", [](unsigned char *b) { return IsdnBuildManufacturerReq(b, 1, 0, 1, CAPI_MANUFACTURER_AVM, 3200); },
         "1d 00 01 00 ff 80 00 00 01 00 00 00 41 56 4d 21 00 00 00 00 01 00 00 00 04 80 0c 00 00"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        // Left uninitialised on purpose of the comparison: a builder has to write each byte it
        // counts, zeros included, to match reliably.
        unsigned char buf[ISDNMSG_BUFSIZE];
        int n = c.build(buf);
        EXPECT_EQ(Bytes(buf, n), Hex(c.hex));
    }
}

TEST(IsdnMsgBuild, DataB3ReqBothForms) {
    unsigned char buf[ISDNMSG_BUFSIZE];
    unsigned char data[4] = {1, 2, 3, 4};
    int n = IsdnBuildDataB3Req(buf, 1, 3, 0x10101, data, 4, 7, 0, 1);
    // An ASSERT, since the loop below reads bytes 22 to 29, which are written only in the 30-byte
    // form.
    ASSERT_EQ(n, 30);
    // With the last argument 1 the 32-bit data field at offset 12 stays zero and the pointer goes
    // behind the flags as eight extra bytes. Length 4, handle 7 and flags 0 take the three words
    // from offset 16.
    EXPECT_EQ(Bytes(buf, 22), Hex("1e 00 01 00 86 80 03 00 01 01 01 00 00 00 00 00 04 00 07 00 00 00"));
    uint64_t p = 0;
    // The pointer is stored low byte first, so it is put together from offset 29 down to 22.
    for (int i = 7; i >= 0; i--)
        p = (p << 8) | buf[22 + i];
    EXPECT_EQ(p, (uint64_t)(uintptr_t)data);
    // The 22-byte form carries the address at offset 12. The value is made up and points to no
    // data, so the builder may store it but must not read through it. Length 512 appears as 00 02
    // and flags 5 as 05 00.
    n = IsdnBuildDataB3Req(buf, 1, 3, 0x10101, (const void *)(uintptr_t)0x11223344u, 512, 7, 5, 0);
    EXPECT_EQ(Bytes(buf, n), Hex("16 00 01 00 86 80 03 00 01 01 01 00 44 33 22 11 00 02 07 00 05 00"));
}

TEST(IsdnMsgBuild, EurofileFlags) {
    // The three blocks differ only in their third octet, which decides the flags: 0x08 gives 1,
    // 0x09 gives 5 (bits 0 and 2), and 0x0A gives 0.
    const unsigned char a[4] = {0x40, 0x9E, 0x08, 0x00}, b[4] = {0x40, 0x9E, 0x09, 0x00}, c[4] = {0x40, 0x9E, 0x0A, 0};
    EXPECT_EQ(IsdnDataB3Flags(ISDNMSG_KIND_EUROFILE, a, 4), 1);
    EXPECT_EQ(IsdnDataB3Flags(ISDNMSG_KIND_EUROFILE, b, 4), 5);
    EXPECT_EQ(IsdnDataB3Flags(ISDNMSG_KIND_EUROFILE, c, 4), 0);
    // Same bytes as the first case, but a block shorter than four octets gets no flags.
    EXPECT_EQ(IsdnDataB3Flags(ISDNMSG_KIND_EUROFILE, a, 3), 0);
    // The leading octets count for the Eurofile kind only; in a plain connection the same bytes
    // are ordinary data.
    EXPECT_EQ(IsdnDataB3Flags(ISDNMSG_KIND_PLAIN, a, 4), 0);
}

TEST(IsdnMsgBuild, OversizedTextIsRefused) {
    unsigned char buf[ISDNMSG_BUFSIZE];
    // 300 characters cannot be expressed in the one-byte length of a CAPI struct. The builders
    // answer 0 in that case, so a caller has to test for 0 before sending the buffer.
    std::string longid(300, '1');
    ISDNCONNECTREQ r = Req("1", "");
    r.Kind = ISDNMSG_KIND_FAX;
    r.StationId = longid.c_str();
    r.Headline = "";
    EXPECT_EQ(IsdnBuildConnectReq(buf, 1, 0, r), 0);
    // The same limit holds for the called number, not only for the fax texts.
    EXPECT_EQ(IsdnBuildConnectReq(buf, 1, 0, Req(longid.c_str(), "")), 0);
}

// ---- readers -------------------------------------------------------------------

TEST(IsdnMsgRead, ConnectIndWords) {
    struct CASE {
        const char *hex;   // called and calling struct behind the CIP
        // The letter comes from the type of number in bits 4 to 6 of the first octet: 0x11 gives
        // I, 0x21 gives N, and others such as 0x01 and 0x41 give L. Blanks and dashes are dropped
        // ("03 0-1" becomes 0301), while '*' is kept. Without digits the second octet decides:
        // 0x20 and 0xa0 read as suppressed, 0x00 and 0x40 as unknown.
        const char *from;
        // The called struct has a single octet, 0x81, before the digits. An empty struct and one
        // holding just this octet both read as unknown.
        const char *to;
    } cases[] = {
        {"05 81 35 35 35 31  05 11 80 34 39 33", "I493", "5551"},
        {"05 81 35 35 35 31  05 21 80 34 39 33", "N493", "5551"},
        {"05 81 35 35 35 31  05 01 80 34 39 33", "L493", "5551"},
        {"05 81 35 35 35 31  05 41 80 34 39 33", "L493", "5551"},
        {"05 81 35 35 35 31  08 21 80 30 33 20 30 2d 31", "N0301", "5551"},
        {"05 81 35 35 35 31  02 01 20", "<suppressed>", "5551"},
        {"05 81 35 35 35 31  02 01 a0", "<suppressed>", "5551"},
        {"05 81 35 35 35 31  02 01 40", "<unknown>", "5551"},
        {"05 81 35 35 35 31  02 01 00", "<unknown>", "5551"},
        {"05 81 35 35 35 31  00", "<unknown>", "5551"},
        {"01 81  00", "<unknown>", "<unknown>"},
        {"00  04 21 80 2a 31", "N*1", "<unknown>"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.hex);
        // Fixed part of a CONNECT_IND: length still zero, application 1, message number 5, PLCI
        // 0x101, CIP 16. The two number structs of the row are appended to it.
        std::vector<unsigned char> m = Hex("00 00 01 00 02 82 05 00 01 01 00 00 10 00");
        std::vector<unsigned char> tail = Hex(c.hex);
        m.insert(m.end(), tail.begin(), tail.end());
        m.push_back(0);   // subaddresses and the rest left out: not read
        // The length word can be filled in only once the message is complete. Its high byte may
        // stay zero because all rows make messages below 256 bytes.
        m[0] = (unsigned char)m.size();
        ISDNCONNECTIND ind;
        // ASSERT rather than EXPECT, because the checks and formatters below use ind, which holds
        // nothing usable if the parser fails.
        ASSERT_TRUE(IsdnParseConnectInd(ISDNMSGVIEW(m.data(), (int)m.size()), &ind));
        EXPECT_EQ(ind.Plci, 0x101u);
        EXPECT_EQ(ind.MessageNumber, 5);
        char from[100], to[100];
        IsdnFormatCaller(ind, from, sizeof(from));
        IsdnFormatCalled(ind, 0, to, sizeof(to));
        EXPECT_STREQ(from, c.from);
        EXPECT_STREQ(to, c.to);
    }
}

TEST(IsdnMsgRead, InternetTelephonyCalledNumber) {
    std::vector<unsigned char> m = Hex("00 00 01 00 02 82 05 00 01 01 00 00 10 00 07 81 31 23 35 35 35 31 00");
    m[0] = (unsigned char)m.size();
    ISDNCONNECTIND ind;
    ASSERT_TRUE(IsdnParseConnectInd(ISDNMSGVIEW(m.data(), (int)m.size()), &ind));
    char to[100];
    // With the flag set, the digits up to and including '#' are cut off: "1#5551" becomes "5551".
    // The call with 0 further down shows that the parsed number itself is unchanged.
    IsdnFormatCalled(ind, 1, to, sizeof(to));
    EXPECT_STREQ(to, "5551");
    IsdnFormatCalled(ind, 0, to, sizeof(to));
    EXPECT_STREQ(to, "1#5551");
}

TEST(IsdnMsgRead, LongNumbersStayInTheirRoom) {
    std::vector<unsigned char> m = Hex("00 00 01 00 02 82 05 00 01 01 00 00 10 00");
    // A struct length counts the octets before the digits too: one plus 200 here, two plus 200 for
    // the calling number below. Both stay under 255, so the one-byte form of the length is enough.
    m.push_back(201);
    m.push_back(0x81);
    for (int i = 0; i < 200; i++)
        m.push_back('7');
    m.push_back(202);
    m.push_back(0x21);
    m.push_back(0x80);
    for (int i = 0; i < 200; i++)
        m.push_back('8');
    // This message has 14 + 202 + 203 = 419 bytes (0x1A3), so both bytes of the length word are
    // needed: A3 and 01.
    m[0] = (unsigned char)(m.size() & 0xFF);
    m[1] = (unsigned char)(m.size() >> 8);
    ISDNCONNECTIND ind;
    ASSERT_TRUE(IsdnParseConnectInd(ISDNMSGVIEW(m.data(), (int)m.size()), &ind));
    char from[100], to[100];
    // The return value is the number of characters without the terminator, so a room of 100 gives
    // 99. For the caller the leading letter is one of them, which leaves 98 digits.
    EXPECT_EQ(IsdnFormatCaller(ind, from, sizeof(from)), 99);
    EXPECT_EQ(IsdnFormatCalled(ind, 0, to, sizeof(to)), 99);
    EXPECT_EQ(from[0], 'N');
}

TEST(IsdnMsgRead, TruncatedMessagesAreRefused) {
    // 14 fixed bytes, the called struct at offset 14 (1 + 5 bytes) and the calling struct at
    // offset 20 (1 + 2 bytes), together 23 = 0x17. The offsets changed further down refer to this
    // layout.
    std::vector<unsigned char> good = Hex("17 00 01 00 02 82 05 00 01 01 00 00 10 00 05 81 35 35 35 31 02 01 20");
    ISDNCONNECTIND ind;
    ASSERT_TRUE(IsdnParseConnectInd(ISDNMSGVIEW(good.data(), (int)good.size()), &ind));
    // Every shorter copy, with its length word claiming the full size or its own.
    for (size_t n = 0; n < good.size(); n++) {
        std::vector<unsigned char> cut(good.begin(), good.begin() + n);
        // The length word still says 23 here, more than the view holds, which is reason enough to
        // refuse.
        EXPECT_FALSE(IsdnParseConnectInd(ISDNMSGVIEW(cut.data(), (int)cut.size()), &ind)) << n;
        // From two bytes on the length word is complete and can be made to agree with the cut. The
        // parser then has to notice from the fields and struct lengths that something is absent.
        // The high byte is zero already.
        if (n >= 2) {
            cut[0] = (unsigned char)n;
            EXPECT_FALSE(IsdnParseConnectInd(ISDNMSGVIEW(cut.data(), (int)cut.size()), &ind)) << n;
        }
    }
    // A struct length that points past the message.
    std::vector<unsigned char> bad = good;
    // Length of the called struct: 64 bytes claimed where eight follow.
    bad[14] = 0x40;
    EXPECT_FALSE(IsdnParseConnectInd(ISDNMSGVIEW(bad.data(), (int)bad.size()), &ind));
    bad = good;
    // Length of the calling struct. 0xFE is the largest value that is still a plain one-byte
    // length, since 0xFF announces a longer form.
    bad[20] = 0xFE;
    EXPECT_FALSE(IsdnParseConnectInd(ISDNMSGVIEW(bad.data(), (int)bad.size()), &ind));
    // A length word that claims less than the header.
    bad = good;
    bad[0] = 5;
    EXPECT_FALSE(IsdnParseConnectInd(ISDNMSGVIEW(bad.data(), (int)bad.size()), &ind));
}

TEST(IsdnMsgRead, DataB3IndForms) {
    unsigned char block[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    // The 32-bit data field at offset 12 is zero, followed by length 8, handle 0x2a and flags 0.
    // The length word already says 0x1e = 30, counting the eight pointer bytes appended below.
    std::vector<unsigned char> m = Hex("1e 00 01 00 86 82 04 00 01 01 01 00 00 00 00 00 08 00 2a 00 00 00");
    uint64_t p = (uint64_t)(uintptr_t)block;
    // Appends the address low byte first, as the message stores it. Widening to 64 bits beforehand
    // keeps the shifts valid where pointers have 32 bits.
    for (int i = 0; i < 8; i++)
        m.push_back((unsigned char)(p >> (8 * i)));
    ISDNDATAIND ind;
    ASSERT_TRUE(IsdnParseDataB3Ind(ISDNMSGVIEW(m.data(), (int)m.size()), 1, &ind));
    // The parser hands out the address found in the message and makes no copy, so the block must
    // outlive the use of ind.
    EXPECT_EQ(ind.Data, block);
    EXPECT_EQ(ind.Length, 8);
    EXPECT_EQ(ind.Handle, 0x2a);
    // The 22-byte form has no room for a 64-bit pointer.
    m.resize(22);
    // The length word has to follow the resize; otherwise the message would be refused for
    // claiming 30 bytes, not for its form.
    m[0] = 22;
    EXPECT_FALSE(IsdnParseDataB3Ind(ISDNMSGVIEW(m.data(), (int)m.size()), 1, &ind));
    // A zero pointer with data is refused.
    EXPECT_FALSE(IsdnParseDataB3Ind(ISDNMSGVIEW(m.data(), (int)m.size()), 0, &ind));
}

TEST(IsdnMsgRead, FaxResults) {
    struct CASE {
        const char *ncpi;
        const char *csid;
        // Tells whether the fixed fields were present. Five bytes are too few for them, whereas a
        // bad station id alone still leaves 1.
        int fields;
    } cases[] = {
        {"00", "<unknown>", 0},
        {"09 80 25 01 e0 00 00 03 00 00", "<empty>", 1},
        {"1d 80 25 01 00 00 00 02 00 14 2b 34 39 20 33 30 20 31 32 33 34 35 36 37 38 20 20 20 20 20", "+49 30 12345678     ", 1},
        {"0b 80 25 01 00 00 00 02 00 05 41 42", "<unknown>", 1},
        {"05 80 25 01 00 00", "<unknown>", 0},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.ncpi);
        // Fixed part of a DISCONNECT_B3_IND. The last two bytes are the reason, 11 33 for 0x3311,
        // and the protocol data of the row comes behind them.
        std::vector<unsigned char> m = Hex("00 00 01 00 84 82 04 00 01 01 01 00 11 33");
        std::vector<unsigned char> n = Hex(c.ncpi);
        m.insert(m.end(), n.begin(), n.end());
        m[0] = (unsigned char)m.size();
        ISDNFAXRESULT r;
        // Success is expected even for empty or short protocol data, because the reason stands
        // before it and is worth having without the rest.
        ASSERT_TRUE(IsdnParseFaxResult(ISDNMSGVIEW(m.data(), (int)m.size()), &r));
        EXPECT_EQ(r.Reason, 0x3311);
        // A zero length byte gives "<empty>", while an id that claims five bytes with two left
        // gives "<unknown>". The blanks that fill the id up to 20 characters are kept.
        EXPECT_STREQ(r.Csid, c.csid);
        EXPECT_EQ(r.HasFields, c.fields);
        if (c.fields) {
            // 80 25 read low byte first is 0x2580 = 9600. Checked only where the fields exist.
            EXPECT_EQ(r.Rate, 9600);
        }
    }
    char mode[32];
    // 0xE001 has bits 0, 13, 14 and 15 set. The zero case below shows that "ECM" stands for a bit
    // that is not set, so a word without bits still gives a text.
    IsdnFaxTransMode(0xE001, mode, sizeof(mode));
    EXPECT_STREQ(mode, "NOECM MR MMR");
    IsdnFaxTransMode(0, mode, sizeof(mode));
    EXPECT_STREQ(mode, "ECM");
}

TEST(IsdnMsgText, CipTypesAndHeadline) {
    EXPECT_STREQ(IsdnCipToType(1), "SOUND");
    EXPECT_STREQ(IsdnCipToType(4), "SOUND");
    EXPECT_STREQ(IsdnCipToType(16), "SOUND");
    EXPECT_STREQ(IsdnCipToType(17), "IMAGE");
    EXPECT_STREQ(IsdnCipToType(18), "IMAGE");
    EXPECT_STREQ(IsdnCipToType(2), "DATA");
    EXPECT_STREQ(IsdnCipToType(3), "UNKNOWN");
    char out[200];
    // Maps Windows-1252 bytes to the OEM code page: 0xFC becomes 0x81, 0xC4 becomes 0x8E and 0xDF
    // becomes 0xE1. The euro sign 0x80 has no counterpart there and turns into '_', so the text
    // keeps its length.
    IsdnHeadlineToOem("M\xfcller \xc4\xdf \x80", out, sizeof(out));
    EXPECT_STREQ(out, "M\x81ller \x8e\xe1 _");
    std::string longline(300, 'x');
    // The room includes the terminator, hence the + 1. As out has 200 bytes, ISDNMSG_HEADLINEROOM
    // must not exceed 199 for this call.
    EXPECT_EQ(IsdnHeadlineToOem(longline.c_str(), out, ISDNMSG_HEADLINEROOM + 1), ISDNMSG_HEADLINEROOM);
}

// ---- the code-to-text table ------------------------------------------------------

TEST(IsdnCodes, TextsAndClasses) {
    struct CASE {
        // 0x3491 and 0x3411 differ only in bit 7 of the low byte and share text and class. Code 0
        // has an empty text with class 599, and a code the table does not know gives the "Unknown
        // error code" text with class 500.
        unsigned long code;
        const char *english;
        // NULL leaves the German text unchecked; the class is compared all the same. Umlauts are
        // single Windows-1252 bytes. One literal is split after \xfc because the following 'c'
        // would otherwise be read as a further hex digit.
        const char *german;
        int cls;
    } cases[] = {
        {0x3491, "User busy", "Gegenstelle ist belegt", 400},
        {0x3411, "User busy", "Gegenstelle ist belegt", 400},
        {0x9104, "Connection established", "Verbindung aufgebaut", 201},
        {0x9000, "CAPI2032.DLL initialization failure", NULL, 599},
        {0, "", "", 599},
        {0x1234, "Unknown error code", "Unbekannter Fehlercode", 500},
        {0x9100, "Calls will be accepted", "Anrufe werden angenommen", 100},
        {0x9101, "Calls will not be accepted", "Anrufe werden nicht angenommen", 100},
        {0x9102, "Incoming call", "Eingehender Anruf", 100},
        {0x9103, "Disconnect", "Verbindung beendet", 100},
        {0x9106, "Connection failed", "Fehler beim Verbindungsaufbau", 550},
        {0x3304, "Another application or device got the call", "Eine andere Anwendung/Ger\xe4t hat Anruf angenommen", 550},
        {0x3490, "Normal call clearing", "Normales Verbindungsende", 100},
        {0x3495, "Call rejected", "Anruf zur\xfc" "ckgewiesen", 400},
        {0x3481, "Unassigned number", NULL, 500},
        {0x34AC, "Requested circuit/channel not availble", NULL, 400},
        {0x1109, "CAPI not installed", NULL, 550},
        {0xFFFF, "Unknown error code", "Unbekannter Fehlercode", 500},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.code);
        char text[200];
        // -1 is not an expected class, so the first check fails if the call leaves the class
        // unwritten.
        int cls = -1;
        IsdnCodeToText(c.code, 1, text, sizeof(text), &cls);
        EXPECT_STREQ(text, c.english);
        EXPECT_EQ(cls, c.cls);
        IsdnCodeToText(c.code, 0, text, sizeof(text), &cls);
        if (c.german) {
            EXPECT_STREQ(text, c.german);
        }
        EXPECT_EQ(cls, c.cls);
    }
    // Adding or removing a record in the table means changing this number too.
    EXPECT_EQ(IsdnCodeTableSize(), 102);
}

TEST(IsdnCodes, EveryRecordHasBothLanguagesWithTheSamePrefix) {
    // Walk a wide range of codes: each text exists in both languages and
    // the class from either agrees.
    for (unsigned long code = 0; code < 0x10000; code++) {
        char en[200], de[200];
        int c1 = 0, c2 = 0;
        IsdnCodeToText(code, 1, en, sizeof(en), &c1);
        IsdnCodeToText(code, 0, de, sizeof(de), &c2);
        // ASSERT ends the walk at the first bad code, which is printed; EXPECT could report
        // thousands of them.
        ASSERT_EQ(c1, c2) << code;
        // A text may be empty, as for code 0, but then it has to be empty in both languages.
        ASSERT_EQ(en[0] == 0, de[0] == 0) << code;
        ASSERT_EQ(strstr(en, "INFO: "), nullptr);
        ASSERT_EQ(strstr(de, "ERROR: "), nullptr);
    }
}

// ---- supplementary services and the D-channel trace ----------------------------

TEST(IsdnMsgBuild, SupplementaryServiceParameters) {
    unsigned char p[300];
    // Call identities: one byte below 256, else low and high byte.
    EXPECT_EQ(IsdnBuildCallIdentity('A', p), 2);
    EXPECT_EQ(Bytes(p, 2), Hex("01 41"));
    // Identity 0 is still sent as one byte and not as an empty struct.
    EXPECT_EQ(IsdnBuildCallIdentity(0, p), 2);
    EXPECT_EQ(Bytes(p, 2), Hex("01 00"));
    EXPECT_EQ(IsdnBuildCallIdentity(0x4241, p), 3);
    EXPECT_EQ(Bytes(p, 3), Hex("02 41 42"));

    struct CASE {
        // Expected parameters by function: 9 carries the handle FF FF 00 00, two words, both
        // numbers and an empty last struct; 10 and 11 stop after the first number; 12 is the
        // handle alone. Each number struct has three octets before its digits, so "5551" gets
        // length 7.
        uint16_t function;
        const char *bytes;
    } cases[] = {
        // Activate BUSY 5551 -> 5552, basic service 1: n + m + 17 bytes.
        {9, "ff ff 00 00 01 00 01 00 07 00 00 00 35 35 35 31 07 00 00 00 35 35 35 32 00"},
        {10, "ff ff 00 00 01 00 01 00 07 00 00 00 35 35 35 31"},
        {11, "ff ff 00 00 01 00 01 00 07 00 00 00 35 35 35 31"},
        {12, "ff ff 00 00"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.function);
        int n = IsdnBuildForwardParm(c.function, 1, 1, "5551", "5552", p, (int)sizeof(p));
        EXPECT_EQ(Bytes(p, n), Hex(c.bytes));
    }
    // With both numbers empty the fixed part remains: 4 + 2 + 2 + 4 + 4 + 1 = 17.
    EXPECT_EQ(IsdnBuildForwardParm(9, 0, 1, "", "", p, (int)sizeof(p)), 17);
    // A function without forwarding parameters gives length 0.
    EXPECT_EQ(IsdnBuildForwardParm(2, 0, 1, "1", "2", p, (int)sizeof(p)), 0);
    // A number too long for its struct, or a parameter beyond the room.
    std::string longnumber(252, '1');
    // 252 digits and the three octets make 255, one more than a one-byte struct length can
    // express, as 0xFF is the escape value.
    EXPECT_EQ(IsdnBuildForwardParm(10, 0, 1, longnumber.c_str(), "", p, (int)sizeof(p)), 0);
    // This parameter needs 25 bytes, so a room of 24 is just too small; the answer is 0 and not a
    // shortened parameter.
    EXPECT_EQ(IsdnBuildForwardParm(9, 0, 1, "5551", "5552", p, 24), 0);
    // Inside a FACILITY_REQ: request length n + m + 20, message n + m + 35.
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildForwardParm(9, 1, 1, "5551", "5552", p, (int)sizeof(p));
    EXPECT_EQ(IsdnBuildFacilityReq(m, 1, 2, 1, 9, p, n), 43);
    // Outer struct length: two bytes of function, one length byte and the 25 parameter bytes.
    // Offset 17 holds the length of the inner struct.
    EXPECT_EQ(m[14], 28);
    EXPECT_EQ(m[17], 25);
}

namespace {

// A FACILITY_IND of selector 3 with the function, the reason, the handle and
// the list struct given as bytes.
std::vector<unsigned char> FacilityInd(unsigned function, unsigned reason, const std::vector<unsigned char> &list) {
    std::vector<unsigned char> ss = {(unsigned char)(reason & 0xFF), (unsigned char)(reason >> 8), 0xFF, 0xFF, 0, 0};
    ss.push_back((unsigned char)list.size());
    ss.insert(ss.end(), list.begin(), list.end());
    std::vector<unsigned char> m = Hex("00 00 01 00 80 82 05 00 01 02 00 00 03 00");
    // The three bytes added are the function word and the inner length byte.
    m.push_back((unsigned char)(ss.size() + 3));
    m.push_back((unsigned char)(function & 0xFF));
    m.push_back((unsigned char)(function >> 8));
    m.push_back((unsigned char)ss.size());
    m.insert(m.end(), ss.begin(), ss.end());
    m[0] = (unsigned char)m.size();
    return m;
}

// Runs one of the query readers on a message and returns its text. The 'x' fill keeps an untouched
// buffer from passing for an empty answer, and the reader has to write the terminator within the
// room.
std::string Result(void (*fn)(const ISDNMSGVIEW &, char *, int), const std::vector<unsigned char> &m, int room = 200) {
    std::vector<char> out((size_t)room, 'x');
    ISDNMSGVIEW v(m.data(), (int)m.size());
    fn(v, out.data(), room);
    return std::string(out.data());
}

}  // namespace

TEST(IsdnMsgRead, FacilityIndAndQueryResults) {
    std::vector<unsigned char> numbers = Hex("07 00 00 00 35 35 35 31 07 00 00 00 35 35 35 32");
    std::vector<unsigned char> m = FacilityInd(12, 0, numbers);
    ISDNFACILITYIND ind;
    ASSERT_TRUE(IsdnParseFacilityInd(ISDNMSGVIEW(m.data(), (int)m.size()), &ind));
    EXPECT_EQ(ind.Selector, 3);
    EXPECT_EQ(ind.Function, 12);
    EXPECT_EQ(ind.Reason, 0);
    EXPECT_EQ(ind.Plci, 0x201u);
    EXPECT_EQ(ind.MessageNumber, 5);
    // The inner struct: reason 2, handle 4, list length 1 and 16 bytes of numbers.
    EXPECT_EQ(ind.ParmLength, 23);
    EXPECT_EQ(Result(IsdnInterrogateNumbersResult, m), "5551|5552");
    // A reason other than 0 outweighs the list: good numbers are in the message, yet both places
    // show the error.
    EXPECT_EQ(Result(IsdnInterrogateNumbersResult, FacilityInd(12, 0x3303, numbers)), "<ERROR>|<ERROR>");
    EXPECT_EQ(Result(IsdnInterrogateNumbersResult, FacilityInd(12, 0, {})), "");
    // A number struct shorter than its three octets adds nothing but its separator.
    EXPECT_EQ(Result(IsdnInterrogateNumbersResult, FacilityInd(12, 0, Hex("00 04 00 00 00 37"))), "7");
    // The room is kept.
    EXPECT_EQ(Result(IsdnInterrogateNumbersResult, m, 4), "555");

    // Parameters: the first instance only.
    std::vector<unsigned char> inst = Hex("15 01 00 01 00 07 00 00 00 35 35 35 31 07 00 00 00 39 39 39 39 00"
                                          "0e 00 00 01 00 04 00 00 00 31 04 00 00 00 32");
    // Each instance is a struct of its own. The first has 0x15 = 21 bytes: two words, two numbers
    // of eight bytes and an empty struct. The second, with numbers 1 and 2, must not show up.
    EXPECT_EQ(Result(IsdnInterrogateParamsResult, FacilityInd(11, 0, inst)), "5551|9999");
    EXPECT_EQ(Result(IsdnInterrogateParamsResult, FacilityInd(11, 0, {})), "");
    // This reader reports a failure as one "<ERROR>", unlike the numbers reader with its pair.
    EXPECT_EQ(Result(IsdnInterrogateParamsResult, FacilityInd(11, 0x300E, inst)), "<ERROR>");
}

TEST(IsdnMsgRead, HostileQueryAnswersGiveErrors) {
    std::vector<unsigned char> numbers = Hex("07 00 00 00 35 35 35 31 07 00 00 00 35 35 35 32");
    // A number struct claiming more than its list, a list claiming more
    // than the message, and every cut of a good message.
    EXPECT_EQ(Result(IsdnInterrogateNumbersResult, FacilityInd(12, 0, Hex("07 00 00 00 35 35 35 31 09 00 00"))),
              "<ERROR>|<ERROR>");
    std::vector<unsigned char> bad = FacilityInd(12, 0, numbers);
    // Offset 24 is the list length: 60 claimed, 16 present.
    bad[24] = 60;
    EXPECT_EQ(Result(IsdnInterrogateNumbersResult, bad), "<ERROR>|<ERROR>");
    EXPECT_EQ(Result(IsdnInterrogateParamsResult, FacilityInd(11, 0, Hex("30 01 00 01 00"))), "<ERROR>");
    // The instance length is 5, so the number struct that claims nine bytes has none left inside
    // its instance. A check against the end of the message alone would test the wrong limit.
    EXPECT_EQ(Result(IsdnInterrogateParamsResult, FacilityInd(11, 0, Hex("05 01 00 01 00 09 00"))), "<ERROR>");
    std::vector<unsigned char> good = FacilityInd(12, 0, numbers);
    for (size_t n = 12; n < good.size(); n++) {
        std::vector<unsigned char> cut(good.begin(), good.begin() + (long)n);
        // The length word agrees with the cut, so the readers must find the damage from the inner
        // lengths.
        cut[0] = (unsigned char)n;
        std::string r = Result(IsdnInterrogateNumbersResult, cut);
        // Either answer is acceptable for a cut message, but a part of the numbers is not.
        EXPECT_TRUE(r == "<ERROR>|<ERROR>" || r == "") << n << ": " << r;
        // The text does not matter here; the call is made to run the reader over each cut, as is
        // the parser call below.
        Result(IsdnInterrogateParamsResult, cut);
        ISDNFACILITYIND ind;
        IsdnParseFacilityInd(ISDNMSGVIEW(cut.data(), (int)cut.size()), &ind);
    }
}

TEST(IsdnMsgRead, AvmTraceIndication) {
    // MANUFACTURER_IND "AVM!", class 0, function 1, kind 1024 and a frame.
    std::vector<unsigned char> m = Hex("21 00 01 00 ff 82 07 00 01 00 00 00 41 56 4d 21 00 00 00 00 01 00 00 00"
                                       "08 00 04 02 ff 03 08 01 05");
    m[0] = (unsigned char)m.size();
    uint16_t kind = 0;
    const unsigned char *frame = NULL;
    int len = 0;
    // The struct length at offset 24 is 8: two bytes of kind, 00 04 for 1024, and the six bytes of
    // the frame. The frame comes back as pointer and length without the kind.
    ASSERT_TRUE(IsdnParseAvmTrace(ISDNMSGVIEW(m.data(), (int)m.size()), &kind, &frame, &len));
    EXPECT_EQ(kind, 1024);
    EXPECT_EQ(Bytes(frame, len), Hex("02 ff 03 08 01 05"));
    // Another manufacturer, a struct beyond the message, a struct without its kind.
    std::vector<unsigned char> other = m;
    other[12] = 'X';
    EXPECT_FALSE(IsdnParseAvmTrace(ISDNMSGVIEW(other.data(), (int)other.size()), &kind, &frame, &len));
    std::vector<unsigned char> cut(m.begin(), m.end() - 1);
    // The message length is corrected, but the struct still claims eight bytes with seven left.
    cut[0] = (unsigned char)cut.size();
    EXPECT_FALSE(IsdnParseAvmTrace(ISDNMSGVIEW(cut.data(), (int)cut.size()), &kind, &frame, &len));
    std::vector<unsigned char> tiny(m.begin(), m.begin() + 26);
    tiny[0] = 26;
    // The struct now fits the message exactly, but one byte cannot hold the two-byte kind.
    tiny[24] = 1;
    EXPECT_FALSE(IsdnParseAvmTrace(ISDNMSGVIEW(tiny.data(), (int)tiny.size()), &kind, &frame, &len));
}

TEST(IsdnDss1, Accessors) {
    struct CASE {
        const char *bytes;
        // The call reference is the third byte without its top bit, so 0x85 gives 5. The cause is
        // read only from an element 08 02 straight behind the message type, second byte high: 82
        // 9a gives 0x9A82. Otherwise it is 0.
        int callreference, type, cause;
    } cases[] = {
        {"08 01 05 05 04 03 80 90 a3", 5, 0x05, 0},             // SETUP, no cause behind the type
        {"08 01 85 0f", 5, 0x0F, 0},                            // flag bit removed
        {"08 01 05 4d 08 02 82 9a", 5, 0x4D, 0x9A82},           // non-selected user clearing
        {"08 01 7f 5a 08 02 80 90 00", 0x7F, 0x5A, 0x9080},
        {"08 01 05 45 08 02 82", 5, 0x45, 0},                   // cause cut short
        {"08 01 05 45 08 03 82 9a 00", 5, 0x45, 0},             // not the two-byte cause
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<unsigned char> b = Hex(c.bytes);
        DSS1 d(b.data(), (int)b.size());
        EXPECT_EQ(d.GetCallReference(), c.callreference);
        EXPECT_EQ(d.GetMessageType(), c.type);
        EXPECT_EQ(d.GetCause(), c.cause);
        // Its own copy.
        EXPECT_NE(d.D3Packet, b.data());
        EXPECT_EQ(d.D3Len, (int)b.size());
        // Overwrites the source, so the check after it passes only if the object reads its own
        // copy.
        b.assign(b.size(), 0);
        EXPECT_EQ(d.GetMessageType(), c.type);
    }
}

TEST(IsdnDss1, ShortMessageIsAProgramErrorAndReadsNothing) {
    // Has to exist before the DSS1 object, whose constructor raises the assertion counted below.
    AssertRecorder rec;
    std::vector<unsigned char> b = Hex("08 01 05");
    DSS1 d(b.data(), (int)b.size());
    EXPECT_EQ(rec.CountOf("len>=4"), 1u);
    // The type would be the fourth byte, so 0 is returned and nothing is read behind the copy. The
    // call reference is the third byte, present in this message, and still comes back as 5.
    EXPECT_EQ(d.GetMessageType(), 0);
    EXPECT_EQ(d.GetCause(), 0);
    EXPECT_EQ(d.GetCallReference(), 5);
}
