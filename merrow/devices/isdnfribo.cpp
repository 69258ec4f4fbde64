// The router CAPI transport: frames, body checks and the function call
// bodies. Everything received passes FriboSplitFrame and FriboCheckBody
// before any field of it is read.
//
// Platform-neutral: no system headers.
#include "merrow/devices/isdnfribo.h"

#include <stdint.h>
#include <string.h>

// Converts between the byte stream of the connection and CAPI messages in memory, with no state
// beyond constant data. On the way in, FriboSplitFrame finds a whole frame, FriboCheckBody sorts
// its body, and then either the answer readers take it or FriboMakeHeld builds the copy an
// application reads. On the way out, the call builders and FriboFrameMessage put a body behind a
// type byte and a length. The field accessors and FriboMakeHeld test no lengths themselves, so
// they rely on FriboCheckBody having passed the body.
const unsigned char FriboProbe[12] = {0x01, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

namespace {

// Keeps the low 16 bits and drops the rest: a call number of 0x12345 travels as 0x2345, so an
// answer can be matched on those 16 bits alone.
void PutWord(unsigned char *p, unsigned int value) {
    p[0] = (unsigned char)(value & 0xFF);
    p[1] = (unsigned char)((value >> 8) & 0xFF);
}

void PutDword(unsigned char *p, unsigned int value) {
    PutWord(p, value & 0xFFFF);
    PutWord(p + 2, (value >> 16) & 0xFFFF);
}

void SetWhy(STRING *why, const char *text) {
    if (why)
        *why = STRING(text);
}

// A frame of type 0x80 around body bytes.
STRING Frame(const unsigned char *body, int len) {
    unsigned char head[3];
    head[0] = FRIBO_FRAME_TYPE;
    PutWord(head + 1, (unsigned int)len);
    STRING frame("");
    frame.AppendBytes(head, 3);
    frame.AppendBytes(body, len);
    return frame;
}

// The first eight bytes of a function call: its length, the application
// id, the command 0x20, the subcommand 0x80 and the call's number.
void CallHeader(unsigned char *body, unsigned int length, unsigned int applid, unsigned int number) {
    PutWord(body, length);
    PutWord(body + 2, applid);
    body[4] = FRIBO_CALL_COMMAND;
    body[5] = FRIBO_CALL_REQUEST;
    PutWord(body + 6, number);
}

int IsDataB3Req(const unsigned char *message) { return message[4] == 0x86 && message[5] == 0x80; }

} // namespace

int FriboLengthSize(unsigned char type) { return type == FRIBO_FRAME_SHORT ? 1 : 2; }

// Works on a buffer that may end in mid-frame: 0 leaves both outputs untouched. 80 14 00 and 20
// body bytes give offset 3, body length 20 and result 23. An empty body still counts as a frame,
// so the result is then 3, or 2 for the short type.
int FriboSplitFrame(const unsigned char *data, int len, int *bodyoffset, int *bodylen) {
    if (!data || len < 1)
        return 0;
    int size = FriboLengthSize(data[0]);
    if (len < 1 + size)
        return 0;
    int body = size == 1 ? data[1] : (int)FriboWord(data + 1);
    if (len - 1 - size < body)
        return 0;
    if (bodyoffset)
        *bodyoffset = 1 + size;
    if (bodylen)
        *bodylen = body;
    return 1 + size + body;
}

unsigned int FriboWord(const unsigned char *p) { return (unsigned int)p[0] | ((unsigned int)p[1] << 8); }

unsigned int FriboDword(const unsigned char *p) { return FriboWord(p) | (FriboWord(p + 2) << 16); }

int FriboIsDataB3Ind(const unsigned char *body) { return body[4] == 0x86 && body[5] == 0x82; }

unsigned int FriboApplId(const unsigned char *body) { return FriboWord(body + 2); }

unsigned int FriboNumber(const unsigned char *body) { return FriboWord(body + 6); }

int FriboCheckBody(const unsigned char *body, int len, STRING *why) {
    if (!body || len < FRIBO_HEADERSIZE) {
        SetWhy(why, "body shorter than a message header");
        return FRIBO_BODY_BAD;
    }
    // Answers leave before the length word is looked at, so it is unverified for them;
    // FriboAnswerInfo and FriboProfileFromAnswer go by the len they are given instead.
    if (body[4] == FRIBO_CALL_COMMAND && body[5] == FRIBO_CALL_ANSWER)
        return FRIBO_BODY_ANSWER;
    int length = (int)FriboWord(body);
    if (length < FRIBO_HEADERSIZE) {
        SetWhy(why, "length word below the message header");
        return FRIBO_BODY_BAD;
    }
    if (length > len) {
        SetWhy(why, "length word beyond the frame");
        return FRIBO_BODY_BAD;
    }
    if (FriboIsDataB3Ind(body)) {
        if (length < FRIBO_DATAB3SIZE) {
            SetWhy(why, "DATA_B3_IND shorter than 22 bytes");
            return FRIBO_BODY_BAD;
        }
        // The data block begins right behind the message, so what is left of the body after length
        // bounds it. With len 122 and length 22, up to 100 data bytes pass.
        int data = (int)FriboWord(body + FRIBO_DATAB3_LEN);
        if (data > len - length) {
            SetWhy(why, "DATA_B3_IND data beyond the frame");
            return FRIBO_BODY_BAD;
        }
    }
    return FRIBO_BODY_MESSAGE;
}

void FriboMakeHeld(const unsigned char *body, int len, STRING &held) {
    (void)len;
    int length = (int)FriboWord(body);
    if (!FriboIsDataB3Ind(body)) {
        held.Make(length, body);
        return;
    }
    int data = (int)FriboWord(body + FRIBO_DATAB3_LEN);
    if (sizeof(void *) == 8) {
        // The 64-bit form: the 22 bytes, the 64-bit pointer, then the data.
        held.Make(FRIBO_DATAB3SIZE64 + data, NULL);
        unsigned char *p = (unsigned char *)held.Buffer;
        memcpy(p, body, FRIBO_DATAB3SIZE);
        PutWord(p, FRIBO_DATAB3SIZE64);
        PutDword(p + FRIBO_DATAB3_PTR, 0);
        // The source offset is the received length word, not 22, since a longer message has its
        // data further back. For 22 message bytes and 100 of data, held is 130 bytes and the data
        // start at 30.
        memcpy(p + FRIBO_DATAB3SIZE64, body + length, (size_t)data);
        // The address lies in held's own buffer, so it can be worked out only after Make. memcpy
        // stores it because offset 22 is no multiple of 8.
        uint64_t address = (uint64_t)(uintptr_t)(p + FRIBO_DATAB3SIZE64);
        memcpy(p + FRIBO_DATAB3_PTR64, &address, sizeof(address));
    } else {
        // The pointer field points behind the message, where the data follow.
        held.Make(length + data, body);
        unsigned char *p = (unsigned char *)held.Buffer;
        uint32_t address = (uint32_t)(uintptr_t)(p + length);
        memcpy(p + FRIBO_DATAB3_PTR, &address, sizeof(address));
    }
}

STRING FriboRegisterFrame(unsigned int number, unsigned int connections, unsigned int blocks,
                          unsigned int blocksize) {
    static const unsigned char fixed[6] = {0x02, 0x00, 0x09, 0x00, 0x00, 0x06};
    unsigned char body[20];
    // The application id is 0 here because the box assigns one in its answer.
    CallHeader(body, 20, 0, number);
    memcpy(body + 8, fixed, 6);
    PutWord(body + 14, connections);
    PutWord(body + 16, blocks);
    PutWord(body + 18, blocksize);
    return Frame(body, 20);
}

STRING FriboReleaseFrame(unsigned int number, unsigned int applid) {
    static const unsigned char fixed[6] = {0x02, 0x00, 0x03, 0x01, 0x00, 0x00};
    unsigned char body[14];
    CallHeader(body, 14, applid, number);
    memcpy(body + 8, fixed, 6);
    return Frame(body, 14);
}

STRING FriboProfileFrame(unsigned int number, unsigned int controller) {
    static const unsigned char fixed[6] = {0x02, 0x00, 0x05, 0x02, 0x00, 0x02};
    unsigned char body[18];
    CallHeader(body, 18, 0, number);
    memcpy(body + 8, fixed, 6);
    PutDword(body + 14, controller);
    return Frame(body, 18);
}

unsigned int FriboAnswerInfo(const unsigned char *body, int len) {
    if (!body || len < FRIBO_ANSWER_INFOAT + 2)
        return 0;
    return FriboWord(body + FRIBO_ANSWER_INFOAT);
}

// profile must have room for 64 bytes and is written only on success; len must be at least 18 + 64
// = 82.
int FriboProfileFromAnswer(const unsigned char *body, int len, unsigned char *profile, STRING *why) {
    if (!body || len < FRIBO_PROFILE_AT + FRIBO_PROFILESIZE) {
        SetWhy(why, "profile answer too short");
        return 0;
    }
    if (body[FRIBO_PROFILE_MARKAT] != FRIBO_PROFILE_MARK) {
        SetWhy(why, "profile answer without its marker");
        return 0;
    }
    memcpy(profile, body + FRIBO_PROFILE_AT, FRIBO_PROFILESIZE);
    return 1;
}

unsigned int FriboFrameMessage(const unsigned char *message, STRING &frame, STRING *why) {
    frame = STRING("");
    if (!message) {
        SetWhy(why, "no message");
        return FRIBO_INFO_ILLEGALMSG;
    }
    int length = (int)FriboWord(message);
    if (length < FRIBO_HEADERSIZE) {
        SetWhy(why, "length word below the message header");
        return FRIBO_INFO_ILLEGALMSG;
    }
    // Other messages go out as they stand. No upper limit is tested, since a 16-bit length word
    // can't exceed the 65535 bytes a frame holds.
    if (!IsDataB3Req(message)) {
        frame = Frame(message, length);
        return FRIBO_INFO_OK;
    }
    if (length < FRIBO_DATAB3SIZE) {
        SetWhy(why, "DATA_B3_REQ shorter than 22 bytes");
        return FRIBO_INFO_ILLEGALMSG;
    }
    int data = (int)FriboWord(message + FRIBO_DATAB3_LEN);
    // The data pointer: the 32-bit field in 32-bit builds, the 64-bit one
    // (when the message has it) where the 32-bit field is 0 or cannot hold it.
    uintptr_t address = 0;
    if (sizeof(void *) == 4)
        address = (uintptr_t)FriboDword(message + FRIBO_DATAB3_PTR);
    if (address == 0 && length >= FRIBO_DATAB3SIZE64) {
        uint64_t wide;
        memcpy(&wide, message + FRIBO_DATAB3_PTR64, sizeof(wide));
        address = (uintptr_t)wide;
    }
    // A null pointer is accepted when there are no data: the message then goes out as its 22 bytes
    // alone.
    if (data > 0 && address == 0) {
        SetWhy(why, "DATA_B3_REQ without a data pointer");
        return FRIBO_INFO_ILLEGALMSG;
    }
    // At most 65535 - 22 = 65513 data bytes fit.
    if (FRIBO_DATAB3SIZE + data > FRIBO_MAXBODY) {
        SetWhy(why, "DATA_B3_REQ too long for a frame");
        return FRIBO_INFO_ILLEGALMSG;
    }
    // The application's message may be 30 bytes long, but its pointer at offset 22 is not sent:
    // the length word is reset to 22 and the 32-bit pointer zeroed, as an address means nothing
    // outside this process. With 2048 data bytes the body is 2070 and the frame 2073 bytes.
    unsigned char head[FRIBO_DATAB3SIZE];
    memcpy(head, message, FRIBO_DATAB3SIZE);
    PutWord(head, FRIBO_DATAB3SIZE);
    PutDword(head + FRIBO_DATAB3_PTR, 0);
    unsigned char type[3];
    type[0] = FRIBO_FRAME_TYPE;
    PutWord(type + 1, (unsigned int)(FRIBO_DATAB3SIZE + data));
    frame.AppendBytes(type, 3);
    frame.AppendBytes(head, FRIBO_DATAB3SIZE);
    if (data > 0)
        frame.AppendBytes((const void *)address, data);
    return FRIBO_INFO_OK;
}
