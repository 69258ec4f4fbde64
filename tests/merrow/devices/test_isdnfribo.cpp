// The router transport's frames and bodies, without a connection: frame
// splitting (the short 0x40 form included), the checks every received body
// passes, the held copies handed to applications, the function call frames
// and the framing of CAPI messages. Expected bytes are written out by hand.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "merrow/devices/isdnfribo.h"

namespace {

// Feeds hand-built byte vectors to the Fribo functions and compares results down to single bytes,
// so no test needs a peer or shared state. Header lays down the 8 bytes that start a message;
// DataB3Ind and DataB3Req extend it to the two messages that carry data. On the receiving side the
// path is FriboSplitFrame, then FriboCheckBody, then FriboMakeHeld; on the sending side it is
// FriboFrameMessage and the three call builders. Multi-byte values are low byte first throughout,
// and lengths are often wrong on purpose, to pin where each function stops reading.
typedef std::vector<unsigned char> BYTES;

// Takes the range from StrLen and not from a terminator, because frames contain zero bytes that
// would end a C string early.
BYTES Bytes(const STRING &s) { return BYTES((const unsigned char *)s.Buffer, (const unsigned char *)s.Buffer + s.StrLen); }

// A CAPI message header of the given length, application id, command and number.
BYTES Header(int length, int applid, int command, int subcommand, int number) {
    // The vector is 8 bytes whatever length says. Callers resize it when the body should match its
    // length word, and leave it alone when a mismatch is wanted: Header(40, ...) claims 40 bytes
    // but has 8.
    BYTES m(8);
    m[0] = (unsigned char)(length & 0xFF);
    m[1] = (unsigned char)(length >> 8);
    m[2] = (unsigned char)(applid & 0xFF);
    m[3] = (unsigned char)(applid >> 8);
    m[4] = (unsigned char)command;
    m[5] = (unsigned char)subcommand;
    m[6] = (unsigned char)(number & 0xFF);
    m[7] = (unsigned char)(number >> 8);
    return m;
}

// A DATA_B3_IND as the box sends it: the 22-byte message (pointer 0) with
// the given length word and data length word, then the data bytes.
BYTES DataB3Ind(int lengthword, int datalength, const BYTES &data) {
    // The length word is written as given and may disagree with the bytes that follow; application
    // id 3 and number 9 are fixed because the checks here do not depend on them.
    BYTES m = Header(lengthword, 3, 0x86, 0x82, 9);
    const unsigned char rest[14] = {0x01, 0x01, 0x01, 0x00,   // NCCI
                                    0x00, 0x00, 0x00, 0x00,   // pointer
                                    (unsigned char)(datalength & 0xFF), (unsigned char)(datalength >> 8),
                                    0x05, 0x00,               // handle
                                    0x00, 0x00};              // flags
    m.insert(m.end(), rest, rest + 14);
    // A length word above 22 pads the message, so the data start where that word says. With 30, a
    // data length of 16 and 8 data bytes, the body has 38 bytes: data counted from 22 would just
    // fit, but counted from 30 they would need 46, so the body must be refused.
    if (lengthword > 22)
        m.resize((size_t)lengthword, 0xEE);
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

TEST(FriboFrames, SplitsLongAndShortFrames) {
    struct {
        const char *name;
        BYTES bytes;
        int frame, offset, body;
    } cases[] = {
        {"type 0x80, 2-byte length", {0x80, 0x03, 0x00, 1, 2, 3, 9}, 6, 3, 3},
        {"short type 0x40 with one length byte of 20", [] {
             // The short form has a 2-byte head, so 20 body bytes make a frame of 22.
             BYTES b = {0x40, 20};
             b.resize(22, 0x55);
             return b;
         }(), 22, 2, 20},
        {"any other type reads two length bytes", {0x13, 0x01, 0x00, 7}, 4, 3, 1},
        {"empty body", {0x80, 0x00, 0x00}, 3, 3, 0},
        {"type only", {0x80}, 0, 0, 0},
        {"half a length", {0x80, 0x05}, 0, 0, 0},
        {"body cut short", {0x80, 0x05, 0x00, 1, 2, 3, 4}, 0, 0, 0},
        {"short frame cut short", {0x40, 0x03, 1}, 0, 0, 0},
        {"nothing", {}, 0, 0, 0},
    };
    // A frame size of 0 stands for an incomplete frame. The cut cases stop after the type, inside
    // the length and inside the body, the places where a stream read can end.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int offset = -1, body = -1;
        // data() of an empty vector may or may not be null, so NULL is passed explicitly to make
        // that case the same everywhere.
        int frame = FriboSplitFrame(c.bytes.empty() ? NULL : c.bytes.data(), (int)c.bytes.size(), &offset, &body);
        EXPECT_EQ(c.frame, frame);
        // Offset and body size are compared only for a complete frame; nothing is promised about
        // them when the result is 0.
        if (c.frame > 0) {
            EXPECT_EQ(c.offset, offset);
            EXPECT_EQ(c.body, body);
        }
    }
    // The largest body a 2-byte length can give.
    BYTES big(3 + 0xFFFF, 0);
    // 0xFF in both length bytes gives 65535, and the 3-byte head brings the frame to 65538, more
    // than 16 bits can hold. The frame size therefore has to be computed in a wider type.
    big[0] = 0x80;
    big[1] = 0xFF;
    big[2] = 0xFF;
    int offset = 0, body = 0;
    EXPECT_EQ(3 + 0xFFFF, FriboSplitFrame(big.data(), (int)big.size(), &offset, &body));
    EXPECT_EQ(0xFFFF, body);
}

TEST(FriboFrames, ChecksEveryReceivedBody) {
    // The buffer has 16 data bytes, so a data length of 16 ends exactly at the body's end (22 + 16
    // = 38) and 17 is the first value that must fail.
    BYTES data(16, 0xA5);
    struct {
        const char *name;
        BYTES body;
        int kind;
    } cases[] = {
        {"function answer", Header(14, 1, 0x20, 0x81, 1), FRIBO_BODY_ANSWER},
        {"message whose length word is the body", Header(8, 1, 0x02, 0x82, 1), FRIBO_BODY_MESSAGE},
        {"message with bytes behind its length word", [] {
             BYTES b = Header(8, 1, 0x02, 0x82, 1);
             b.push_back(0);
             return b;
         }(), FRIBO_BODY_MESSAGE},
        {"seven bytes", BYTES(7, 0), FRIBO_BODY_BAD},
        {"nothing", BYTES(), FRIBO_BODY_BAD},
        {"length word beyond the body", Header(40, 1, 0x02, 0x82, 1), FRIBO_BODY_BAD},
        {"length word below the header", Header(6, 1, 0x02, 0x82, 1), FRIBO_BODY_BAD},
        {"DATA_B3_IND with its data", DataB3Ind(22, 16, data), FRIBO_BODY_MESSAGE},
        {"DATA_B3_IND without data", DataB3Ind(22, 0, BYTES()), FRIBO_BODY_MESSAGE},
        {"DATA_B3_IND whose data length runs past the frame", DataB3Ind(22, 17, data), FRIBO_BODY_BAD},
        {"DATA_B3_IND with a huge data length", DataB3Ind(22, 0xFFFF, data), FRIBO_BODY_BAD},
        {"DATA_B3_IND shorter than 22 bytes", [] {
             // Length word and body agree at 20 here, so the general length check passes and only
             // the 22-byte minimum of a DATA_B3_IND can refuse it.
             BYTES b = Header(20, 3, 0x86, 0x82, 9);
             b.resize(20, 0);
             return b;
         }(), FRIBO_BODY_BAD},
        {"DATA_B3_IND whose length word eats the data", DataB3Ind(30, 16, BYTES(8, 1)), FRIBO_BODY_BAD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        STRING why("");
        int kind = FriboCheckBody(c.body.empty() ? NULL : c.body.data(), (int)c.body.size(), &why);
        EXPECT_EQ(c.kind, kind);
        // The reason text is filled exactly when the body is bad. It starts empty for each case,
        // so text from an earlier refusal cannot satisfy the check.
        EXPECT_EQ(c.kind == FRIBO_BODY_BAD, why.StrLen > 0);
    }
}

TEST(FriboFrames, HeldDataB3IndPointsAtItsData) {
    BYTES data;
    for (int i = 0; i < 300; i++)
        data.push_back((unsigned char)(i * 7));
    BYTES body = DataB3Ind(22, 300, data);
    // The check comes before FriboMakeHeld, and a caller that does not want the reason may pass
    // NULL.
    ASSERT_EQ(FRIBO_BODY_MESSAGE, FriboCheckBody(body.data(), (int)body.size(), NULL));
    STRING held;
    FriboMakeHeld(body.data(), (int)body.size(), held);
    const unsigned char *p = (const unsigned char *)held.Buffer;
    const unsigned char *pointer = NULL;
    // With 8-byte pointers the address does not fit the 4-byte field at 12. That field stays 0,
    // the pointer goes to 22, and the length word grows from 22 to 30, with the data behind it.
    // With 4-byte pointers the message keeps its 22 bytes. Either way the pointer leads into
    // held's own buffer, so it is good only as long as that buffer is.
    if (sizeof(void *) == 8) {
        ASSERT_EQ(30 + 300, held.StrLen);
        EXPECT_EQ(30u, FriboWord(p));
        EXPECT_EQ(0u, FriboDword(p + 12));
        uint64_t wide;
        // Offset 22 is not a multiple of 8, so the pointer is copied out bytewise and not read
        // through a cast.
        memcpy(&wide, p + 22, 8);
        pointer = (const unsigned char *)(uintptr_t)wide;
        EXPECT_EQ(p + 30, pointer);
    } else {
        ASSERT_EQ(22 + 300, held.StrLen);
        EXPECT_EQ(22u, FriboWord(p));
        pointer = (const unsigned char *)(uintptr_t)FriboDword(p + 12);
        EXPECT_EQ(p + 22, pointer);
    }
    // Header, NCCI, length, handle and flags come through unchanged.
    EXPECT_EQ(0, memcmp(p + 2, body.data() + 2, 10));
    // The two comparisons cover bytes 2 to 11 and 16 to 21. They skip the length word and the
    // pointer field, which may differ from the received body.
    EXPECT_EQ(0, memcmp(p + 16, body.data() + 16, 6));
    EXPECT_EQ(0, memcmp(pointer, data.data(), data.size()));
}

TEST(FriboFrames, HeldMessageIsTheMessageUpToItsLengthWord) {
    BYTES body = Header(12, 2, 0x02, 0x82, 4);
    body.resize(12, 0x33);
    body.push_back(0x99);   // behind the length word: not part of the message
    STRING held;
    FriboMakeHeld(body.data(), (int)body.size(), held);
    ASSERT_EQ(12, held.StrLen);
    EXPECT_EQ(0, memcmp(held.Buffer, body.data(), 12));
}

TEST(FriboFrames, FunctionCallFramesByteForByte) {
    EXPECT_EQ(BYTES({0x80, 0x14, 0x00, 0x14, 0x00, 0x00, 0x00, 0x20, 0x80, 0x01, 0x00, 0x02, 0x00,
                     0x09, 0x00, 0x00, 0x06, 0x01, 0x00, 0x07, 0x00, 0x00, 0x08}),
              Bytes(FriboRegisterFrame(1, 1, 7, 2048)));
    // The number 0x0102 and the id 0x1234 have different high and low bytes, so a swapped byte
    // order or swapped arguments would show.
    EXPECT_EQ(BYTES({0x80, 0x0E, 0x00, 0x0E, 0x00, 0x34, 0x12, 0x20, 0x80, 0x02, 0x01, 0x02, 0x00, 0x03,
                     0x01, 0x00, 0x00}),
              Bytes(FriboReleaseFrame(0x0102, 0x1234)));
    EXPECT_EQ(BYTES({0x80, 0x12, 0x00, 0x12, 0x00, 0x00, 0x00, 0x20, 0x80, 0xFF, 0xFF, 0x02, 0x00, 0x05,
                     0x02, 0x00, 0x02, 0x05, 0x00, 0x00, 0x00}),
              Bytes(FriboProfileFrame(0xFFFF, 5)));
}

TEST(FriboFrames, ProfileAnswer) {
    // 82 is the smallest answer that holds a whole profile: 64 bytes starting at offset 18.
    BYTES answer = Header(82, 0, 0x20, 0x81, 3);
    answer.resize(82, 0);
    answer[12] = 0x45;
    for (int i = 0; i < 64; i++)
        answer[18 + i] = (unsigned char)(i + 1);
    unsigned char profile[64];
    memset(profile, 0, sizeof(profile));
    STRING why("");
    ASSERT_EQ(1, FriboProfileFromAnswer(answer.data(), (int)answer.size(), profile, &why));
    EXPECT_EQ(0, memcmp(profile, answer.data() + 18, 64));

    BYTES unmarked = answer;
    // Byte 12 must be 0x45; everything else in the copy is still a good answer, so the refusal can
    // only come from this byte.
    unmarked[12] = 0x44;
    EXPECT_EQ(0, FriboProfileFromAnswer(unmarked.data(), (int)unmarked.size(), profile, &why));
    EXPECT_GT(why.StrLen, 0);
    // One byte short: the last profile byte would be at index 81, just outside the given length.
    EXPECT_EQ(0, FriboProfileFromAnswer(answer.data(), 81, profile, &why));
}

TEST(FriboFrames, RegisterAnswerInfo) {
    // The 20-byte answer a box sends: the id at 2, the info word at 16.
    BYTES answer = Header(20, 0x31, 0x20, 0x81, 1);
    answer.resize(20, 0);
    answer[12] = 0x45;
    EXPECT_EQ(0u, FriboAnswerInfo(answer.data(), (int)answer.size()));
    answer[16] = 0x07;
    answer[17] = 0x10;
    struct CASE {
        int len;
        // The info word occupies bytes 16 and 17, so 18 is the shortest length that has it.
        // Anything shorter reads as 0, the same value as an answer that reports no error.
        unsigned info;
    } cases[] = {{20, 0x1007}, {18, 0x1007}, {17, 0}, {16, 0}, {8, 0}};
    for (const CASE &c : cases)
        EXPECT_EQ(c.info, FriboAnswerInfo(answer.data(), c.len)) << c.len;
    EXPECT_EQ(0u, FriboAnswerInfo(NULL, 20));
}

// A DATA_B3_REQ in the layout of this process, pointing at data.
BYTES DataB3Req(const unsigned char *data, int length) {
    // The pointer's place depends on the process: 8 bytes at 22 make the message 30 long, 4 bytes
    // at 12 leave it at 22.
    int size = sizeof(void *) == 8 ? 30 : 22;
    BYTES m = Header(size, 7, 0x86, 0x80, 0x21);
    m.resize((size_t)size, 0);
    m[8] = 0x01;
    m[9] = 0x02;
    m[10] = 0x03;
    m[11] = 0x00;
    // Only the address is stored, so the caller's data must outlive the message.
    uintptr_t address = (uintptr_t)data;
    if (sizeof(void *) == 8) {
        uint64_t wide = (uint64_t)address;
        memcpy(&m[22], &wide, 8);
    } else {
        uint32_t narrow = (uint32_t)address;
        memcpy(&m[12], &narrow, 4);
    }
    m[16] = (unsigned char)(length & 0xFF);
    m[17] = (unsigned char)(length >> 8);
    m[18] = 0x0B;   // handle
    m[20] = 0x00;   // flags
    return m;
}

TEST(FriboFrames, DataB3ReqCarriesItsDataBehindTheMessage) {
    unsigned char data[512];
    for (int i = 0; i < 512; i++)
        data[i] = (unsigned char)(255 - i);
    BYTES message = DataB3Req(data, 512);
    STRING frame, why;
    // The function gets no buffer size, only the pointer, so the message's own length word is what
    // bounds the read. Each message built here has at least that many bytes.
    ASSERT_EQ(0u, FriboFrameMessage(message.data(), frame, &why));
    BYTES f = Bytes(frame);
    ASSERT_EQ(3u + 534u, f.size());
    EXPECT_EQ(0x80, f[0]);
    EXPECT_EQ(534u, FriboWord(&f[1]));
    // On the wire the message is 22 bytes in either process layout: length word 22, pointer field
    // zeroed, and data length 512 as 0x00, 0x02.
    const unsigned char expected[22] = {22, 0, 7, 0, 0x86, 0x80, 0x21, 0, 1, 2, 3, 0, 0, 0, 0, 0,
                                        0x00, 0x02, 0x0B, 0, 0, 0};
    EXPECT_EQ(BYTES(expected, expected + 22), BYTES(f.begin() + 3, f.begin() + 25));
    EXPECT_EQ(BYTES(data, data + 512), BYTES(f.begin() + 25, f.end()));
}

TEST(FriboFrames, OtherMessagesTravelUnchanged) {
    BYTES message = Header(14, 7, 0x05, 0x80, 0x22);
    message.resize(14, 0x61);
    message.push_back(0xFF);   // behind the length word: not sent
    STRING frame;
    ASSERT_EQ(0u, FriboFrameMessage(message.data(), frame, NULL));
    BYTES expected = {0x80, 14, 0};
    expected.insert(expected.end(), message.begin(), message.begin() + 14);
    EXPECT_EQ(expected, Bytes(frame));
}

TEST(FriboFrames, MalformedMessagesAreRefused) {
    unsigned char data[8] = {0};
    BYTES nopointer = DataB3Req(NULL, 8);
    // 22 + 65514 is 65536, one more than a 2-byte frame length can express. The array behind the
    // pointer has just 8 bytes, so the refusal must come before any data are copied.
    BYTES toolong = DataB3Req(data, 0xFFFF - 21);
    BYTES shortreq = Header(20, 7, 0x86, 0x80, 1);
    shortreq.resize(20, 0);
    BYTES shortheader = Header(7, 7, 0x02, 0x80, 1);
    struct {
        const char *name;
        const unsigned char *message;
    } cases[] = {
        {"no message", NULL},
        {"length word below the header", shortheader.data()},
        {"DATA_B3_REQ shorter than 22 bytes", shortreq.data()},
        {"DATA_B3_REQ with data but no pointer", nopointer.data()},
        {"DATA_B3_REQ beyond the largest frame", toolong.data()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The frame starts non-empty so that a length of 0 afterwards proves the refusal cleared
        // it.
        STRING frame("x"), why("");
        EXPECT_EQ((unsigned)FRIBO_INFO_ILLEGALMSG, FriboFrameMessage(c.message, frame, &why));
        EXPECT_EQ(0, frame.StrLen);
        EXPECT_GT(why.StrLen, 0);
    }
    // The largest DATA_B3_REQ that fits: 22 + 65513 bytes.
    std::vector<unsigned char> big(0xFFFF - 22, 0x42);
    BYTES fits = DataB3Req(big.data(), (int)big.size());
    STRING frame;
    EXPECT_EQ(0u, FriboFrameMessage(fits.data(), frame, NULL));
    EXPECT_EQ(3 + 0xFFFF, frame.StrLen);
}

} // namespace
