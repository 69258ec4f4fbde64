// The router transport's receive path on arbitrary byte streams from the
// box: frames are split, every body is checked, answers and messages are
// read only after their check, and the held copy of every message (the
// DATA_B3_IND pointer included) stays inside its own buffer. Messages are
// also framed for sending again, with any DATA_B3_REQ pointer bent to a
// buffer of the harness. Nothing may read outside its input or assert.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzhooks.h"
#include "merrow/devices/isdnfribo.h"

namespace {

void CheckHeld(const unsigned char *body, int len) {
    STRING held;
    FriboMakeHeld(body, len, held);
    const unsigned char *start = (const unsigned char *)held.Buffer;
    const unsigned char *end = start + held.StrLen;
    int length = (int)FriboWord(start);
    if (length > held.StrLen)
        abort();
    if (!FriboIsDataB3Ind(body))
        return;
    const unsigned char *data;
    if (sizeof(void *) == 8) {
        uint64_t wide;
        memcpy(&wide, start + FRIBO_DATAB3_PTR64, sizeof(wide));
        data = (const unsigned char *)(uintptr_t)wide;
    } else {
        uint32_t narrow;
        memcpy(&narrow, start + FRIBO_DATAB3_PTR, sizeof(narrow));
        data = (const unsigned char *)(uintptr_t)narrow;
    }
    unsigned int datalen = FriboWord(start + FRIBO_DATAB3_LEN);
    if (data < start + length || data + datalen > end)
        abort();
    if (datalen > 0 && memcmp(data, body + FriboWord(body), datalen) != 0)
        abort();
}

void Reframe(const unsigned char *body, int len) {
    static unsigned char data[FRIBO_MAXBODY];
    std::vector<unsigned char> message(body, body + len);
    if (message.size() < FRIBO_DATAB3SIZE64)
        message.resize(FRIBO_DATAB3SIZE64, 0);
    if (message[4] == 0x86 && message[5] == 0x80) {
        uintptr_t address = (uintptr_t)data;
        if (sizeof(void *) == 8) {
            uint64_t wide = (uint64_t)address;
            memset(&message[FRIBO_DATAB3_PTR], 0, 4);
            memcpy(&message[FRIBO_DATAB3_PTR64], &wide, sizeof(wide));
            if (FriboWord(&message[0]) >= FRIBO_DATAB3SIZE && FriboWord(&message[0]) < FRIBO_DATAB3SIZE64) {
                message[0] = FRIBO_DATAB3SIZE64;
                message[1] = 0;
            }
        } else {
            uint32_t narrow = (uint32_t)address;
            memcpy(&message[FRIBO_DATAB3_PTR], &narrow, sizeof(narrow));
        }
    }
    // The length word must lie inside the copy for the framing to read it.
    if ((int)FriboWord(&message[0]) > (int)message.size())
        return;
    STRING frame, why;
    unsigned int rc = FriboFrameMessage(&message[0], frame, &why);
    if (rc == 0) {
        int offset = 0, bodylen = 0;
        if (FriboSplitFrame((const unsigned char *)frame.Buffer, frame.StrLen, &offset, &bodylen) != frame.StrLen)
            abort();
    } else if (frame.StrLen != 0) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > (1 << 20))
        return 0;
    int at = 0;
    int total = (int)size;
    while (at < total) {
        int offset = 0, bodylen = 0;
        int frame = FriboSplitFrame(data + at, total - at, &offset, &bodylen);
        if (frame == 0)
            break;
        if (frame != offset + bodylen || at + frame > total)
            abort();
        // The body in a buffer of its own size, so any read past it is caught.
        std::vector<unsigned char> body(data + at + offset, data + at + offset + bodylen);
        const unsigned char *b = body.empty() ? NULL : body.data();
        STRING why;
        int kind = FriboCheckBody(b, bodylen, &why);
        if (kind == FRIBO_BODY_ANSWER) {
            (void)FriboNumber(b);
            (void)FriboApplId(b);
            unsigned char profile[FRIBO_PROFILESIZE];
            (void)FriboProfileFromAnswer(b, bodylen, profile, &why);
        } else if (kind == FRIBO_BODY_MESSAGE) {
            (void)FriboApplId(b);
            CheckHeld(b, bodylen);
            Reframe(b, (int)FriboWord(b));
        } else if (kind != FRIBO_BODY_BAD || why.StrLen == 0) {
            abort();
        }
        at += frame;
    }
    return 0;
}
