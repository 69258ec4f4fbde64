// CAPI 2.0 message builders and readers of the ISDN device (see isdnmsg.h).
#include "merrow/devices/isdnmsg.h"

#include <string.h>

#include "merrow/base/unicode.h"

namespace {

// Writes a message into a zeroed buffer; any write past the buffer marks it
// failed, and Finish then gives 0.
class WRITER {
public:
    // The whole ISDNMSG_BUFSIZE bytes are cleared, not just the part used, so a caller must pass a
    // buffer of that full size even for a 12-byte message.
    WRITER(unsigned char *buf) : Buf(buf), Pos(0), Failed(0) { memset(Buf, 0, ISDNMSG_BUFSIZE); }
    // Pos advances only here, so the wider Put methods inherit this bounds check. A refused byte
    // leaves Pos where it was and sets Failed, which is never cleared; a later smaller write
    // cannot turn a truncated message back into a valid one.
    void Put8(uint32_t v) {
        if (Pos + 1 > ISDNMSG_BUFSIZE) {
            Failed = 1;
            return;
        }
        Buf[Pos++] = (unsigned char)v;
    }
    // Low byte first, written one byte at a time, so the result does not depend on the host's byte
    // order or alignment: 0x1234 becomes 34 12. Put32 and Put64 build on the same order.
    void Put16(uint32_t v) {
        Put8(v & 0xFF);
        Put8((v >> 8) & 0xFF);
    }
    void Put32(uint32_t v) {
        Put16(v & 0xFFFF);
        Put16(v >> 16);
    }
    void Put64(uint64_t v) {
        Put32((uint32_t)(v & 0xFFFFFFFFu));
        Put32((uint32_t)(v >> 32));
    }
    void PutBytes(const void *p, int n) {
        for (int i = 0; i < n; i++)
            Put8(((const unsigned char *)p)[i]);
    }
    // A struct of the bytes; longer than 254 bytes cannot be written as a short struct.
    void PutStruct(const void *p, int n) {
        // The length must fit the single length byte, and 0xFF there announces the long form,
        // which GetStruct refuses as well. That leaves 254 as the largest short struct.
        if (n < 0 || n > 254) {
            Failed = 1;
            return;
        }
        Put8((uint32_t)n);
        PutBytes(p, n);
    }
    // A NULL text is written as an empty struct, the same single 0 byte that Empty gives.
    void PutText(const char *text) { PutStruct(text ? text : "", text ? (int)strlen(text) : 0); }
    void Empty() { Put8(0); }
    void Header(uint16_t applid, uint8_t cmd, uint8_t sub, uint16_t msgnum, uint32_t address) {
        // Holds the place of the total length, which is known only at the end; Finish fills it in.
        // After the header Pos is 12, so the command's own fields start at offset 12, where the
        // readers look for them too.
        Put16(0);
        Put16(applid);
        Put8(cmd);
        Put8(sub);
        Put16(msgnum);
        Put32(address);
    }
    int Finish() {
        // The length word in the header has 16 bits, so a longer message could not state its own
        // size. A failed writer gives 0, and callers must treat 0 as "nothing to send".
        if (Failed || Pos > 0xFFFF)
            return 0;
        Buf[0] = (unsigned char)(Pos & 0xFF);
        Buf[1] = (unsigned char)(Pos >> 8);
        return Pos;
    }
    // Patches a length byte written earlier.
    void SetByte(int at, int value) {
        // Overwrites in place without moving Pos, so it can be called at any time after the byte
        // was reserved with Put8(0).
        if (at >= 0 && at < ISDNMSG_BUFSIZE)
            Buf[at] = (unsigned char)value;
    }
    int Position() const { return Pos; }

private:
    unsigned char *Buf;
    // Offset of the next byte to write, and at the same time the length of the message so far.
    int Pos;
    int Failed;
};

int TextLength(const char *text) { return text ? (int)strlen(text) : 0; }

// The B protocol struct: the three protocols and the three configurations.
void PutBProtocol(WRITER &w, uint16_t b1, uint16_t b2, uint16_t b3, int kind, const char *stationid,
                  const char *headline) {
    // The length byte is reserved first and patched once the contents are written, since the last
    // configuration varies in size. With an empty B3 configuration the contents are three words
    // and three empty structs, so the byte becomes 9.
    int start = w.Position();
    w.Put8(0);
    w.Put16(b1);
    w.Put16(b2);
    w.Put16(b3);
    w.Empty();   // B1 configuration
    w.Empty();   // B2 configuration
    if (kind == ISDNMSG_KIND_FAX || kind == ISDNMSG_KIND_POLLING) {
        int cfg = w.Position();
        w.Put8(0);
        w.Put16(1);   // resolution: high
        w.Put16(0);   // format: SFF
        w.PutText(stationid);
        w.PutText(headline);
        // The struct's own length byte is not counted, hence the - 1. A station id of 4 characters
        // and a head line of 10 give 4 + 5 + 11 = 20.
        w.SetByte(cfg, w.Position() - cfg - 1);
    } else if (kind == ISDNMSG_KIND_EUROFILE) {
        // Eight words of two bytes follow. This length is fixed by hand and must change together
        // with the list below.
        w.Put8(16);
        w.Put16(0);   // LIC
        w.Put16(0);   // HIC
        w.Put16(1);   // LTC
        w.Put16(1);   // HTC
        w.Put16(0);   // LOC
        w.Put16(0);   // HOC
        w.Put16(8);   // modulo mode
        w.Put16(2);   // window size
    } else {
        w.Empty();
    }
    w.SetByte(start, w.Position() - start - 1);
}

}  // namespace

// ---- building ---------------------------------------------------------------

int IsdnBuildAlertReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t plci) {
    WRITER w(buf);
    w.Header(applid, CAPI_ALERT, CAPI_REQ, msgnum, plci);
    w.Empty();   // additional info
    return w.Finish();
}

// Fields have no tags: the receiver finds each struct by stepping over the one before it. Structs
// that are not used must therefore still be written as an empty byte, and their order must not
// change.
int IsdnBuildConnectReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, const ISDNCONNECTREQ &req) {
    WRITER w(buf);
    w.Header(applid, CAPI_CONNECT, CAPI_REQ, msgnum, req.Controller);
    w.Put16(req.Cip);
    int called = TextLength(req.Called);
    // One type octet precedes the digits, so 253 digits make the largest short struct of 254. The
    // number "123" is written as length 4, 0x80 and the three digits.
    if (called > 253)
        return 0;
    w.Put8((uint32_t)called + 1);
    w.Put8(0x80);
    w.PutBytes(req.Called, called);
    int calling = TextLength(req.Calling);
    if (calling == 0) {
        w.Empty();
    } else {
        // Two octets precede the digits here, number type and presentation, so the limit is one
        // digit lower than for the called number.
        if (calling > 252)
            return 0;
        w.Put8((uint32_t)calling + 2);
        w.Put8(0x00);
        // Bit 0x20 marks the presentation as restricted. IsdnFormatCaller tests the same bit on
        // incoming calls to show "<suppressed>".
        w.Put8(req.SuppressOwnNumber ? 0xA0 : 0x80);
        w.PutBytes(req.Calling, calling);
    }
    w.Empty();   // called party subaddress
    w.Empty();   // calling party subaddress
    PutBProtocol(w, req.B1, req.B2, req.B3, req.Kind, req.StationId, req.Headline);
    w.Empty();   // BC
    w.Empty();   // LLC
    w.Empty();   // HLC
    w.Empty();   // additional info
    return w.Finish();
}

int IsdnBuildConnectResp(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t plci, uint16_t reject,
                         uint16_t b1, uint16_t b2, uint16_t b3, int kind) {
    WRITER w(buf);
    w.Header(applid, CAPI_CONNECT, CAPI_RESP, msgnum, plci);
    w.Put16(reject);
    // Polling is answered with the ordinary fax configuration, and all other kinds, EUROFILE
    // included, with an empty B3 configuration.
    int k = (kind == ISDNMSG_KIND_FAX || kind == ISDNMSG_KIND_POLLING) ? ISDNMSG_KIND_FAX : ISDNMSG_KIND_PLAIN;
    PutBProtocol(w, b1, b2, b3, k, "", "");
    w.Empty();   // connected number
    w.Empty();   // connected subaddress
    w.Empty();   // LLC
    w.Empty();   // additional info
    return w.Finish();
}

int IsdnBuildPlainResp(unsigned char *buf, uint8_t command, uint16_t applid, uint16_t msgnum, uint32_t address) {
    WRITER w(buf);
    w.Header(applid, command, CAPI_RESP, msgnum, address);
    return w.Finish();
}

int IsdnBuildDisconnectReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t plci) {
    WRITER w(buf);
    w.Header(applid, CAPI_DISCONNECT, CAPI_REQ, msgnum, plci);
    w.Empty();   // additional info
    return w.Finish();
}

int IsdnBuildDisconnectB3Req(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t ncci) {
    WRITER w(buf);
    w.Header(applid, CAPI_DISCONNECT_B3, CAPI_REQ, msgnum, ncci);
    w.Empty();   // NCPI
    return w.Finish();
}

int IsdnBuildListenReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t controller,
                       uint32_t infomask, uint32_t cipmask) {
    WRITER w(buf);
    w.Header(applid, CAPI_LISTEN, CAPI_REQ, msgnum, controller);
    w.Put32(infomask);
    w.Put32(cipmask);
    w.Put32(0);   // CIP mask 2
    w.Empty();    // calling party number
    w.Empty();    // calling party subaddress
    return w.Finish();
}

int IsdnBuildFacilityReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t address,
                         uint16_t function, const unsigned char *ssparm, int sslen) {
    // Two nested length bytes are written, sslen and sslen + 3; the limit of 250 keeps both within
    // a short struct.
    if (sslen < 0 || sslen > 250 || (sslen > 0 && !ssparm))
        return 0;
    WRITER w(buf);
    w.Header(applid, CAPI_FACILITY, CAPI_REQ, msgnum, address);
    w.Put16(3);                       // selector: supplementary services
    // The 3 covers the function word and the inner length byte. Five parameter bytes give an outer
    // length of 8 and an inner one of 5.
    w.Put8((uint32_t)sslen + 3);      // facility request parameter
    w.Put16(function);
    w.Put8((uint32_t)sslen);
    w.PutBytes(ssparm, sslen);
    return w.Finish();
}

int IsdnBuildFacilityResp(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t plci) {
    WRITER w(buf);
    w.Header(applid, CAPI_FACILITY, CAPI_RESP, msgnum, plci);
    w.Put16(3);
    w.Empty();   // facility response parameters
    return w.Finish();
}

int IsdnBuildConnectB3Req(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t plci, int kind) {
    static const unsigned char eurofile[21] = {0x00, 0x06, 0x42, 0x0A, 0x0A, 0x43, 0x07, 0x07, 0x00, 0x00, 0x00,
                                               0x00, 0x45, 0x55, 0x52, 0x4F, 0x53, 0x46, 0x54, 0x39, 0x32};
    WRITER w(buf);
    w.Header(applid, CAPI_CONNECT_B3, CAPI_REQ, msgnum, plci);
    if (kind == ISDNMSG_KIND_EUROFILE) {
        // Flags, group and channel take 3 bytes and the table 21. The length is a literal, so a
        // change to the table's size must be carried over here.
        w.Put8(24);
        w.Put8(1);   // flags
        w.Put8(0);   // group
        w.Put8(0);   // channel
        w.PutBytes(eurofile, (int)sizeof(eurofile));
    } else if (kind == ISDNMSG_KIND_POLLING) {
        // Four words and the single byte of the empty receive id.
        w.Put8(9);
        w.Put16(0);   // rate
        w.Put16(2);   // options: polling
        w.Put16(0);   // format
        w.Put16(0);   // pages
        w.Empty();    // receive id
    } else {
        w.Empty();
    }
    return w.Finish();
}

int IsdnBuildConnectB3Resp(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t ncci, uint16_t reject) {
    WRITER w(buf);
    w.Header(applid, CAPI_CONNECT_B3, CAPI_RESP, msgnum, ncci);
    w.Put16(reject);
    w.Empty();   // NCPI
    return w.Finish();
}

int IsdnBuildDataB3Req(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t ncci, const void *data,
                       uint16_t length, uint16_t handle, uint16_t flags, int wide) {
    WRITER w(buf);
    w.Header(applid, CAPI_DATA_B3, CAPI_REQ, msgnum, ncci);
    // Only the address of the block goes into the message, not its bytes, so the caller must keep
    // the block alive and unchanged after this returns.
    uintptr_t p = (uintptr_t)data;
    w.Put32(wide ? 0u : (uint32_t)p);
    w.Put16(length);
    w.Put16(handle);
    w.Put16(flags);
    // The fields before this point end at 12 + 4 + 2 + 2 + 2 = 22, which is the offset where
    // IsdnParseDataB3Ind expects the wide pointer in the opposite direction.
    if (wide)
        w.Put64((uint64_t)p);
    return w.Finish();
}

int IsdnBuildDataB3Resp(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t ncci, uint16_t handle) {
    WRITER w(buf);
    w.Header(applid, CAPI_DATA_B3, CAPI_RESP, msgnum, ncci);
    w.Put16(handle);
    return w.Finish();
}

int IsdnBuildManufacturerReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t controller,
                             uint32_t manufacturer, uint16_t value) {
    WRITER w(buf);
    w.Header(applid, CAPI_MANUFACTURER, CAPI_REQ, msgnum, controller);
    w.Put32(manufacturer);
    if (manufacturer == CAPI_MANUFACTURER_AVM) {
        w.Put32(0);   // class
        w.Put32(1);   // function
        // The struct holds two words, the value and a zero word.
        w.Put8(4);
        w.Put16(value);
        w.Put16(0);
    }
    return w.Finish();
}

uint16_t IsdnDataB3Flags(int kind, const unsigned char *data, int length) {
    // A block is recognised by its exact four bytes; any other data, even of the same length, goes
    // out with flags 0. The result 5 is the qualifier bit 1 plus the delivery confirmation bit 4.
    if (kind != ISDNMSG_KIND_EUROFILE || length != 4 || !data)
        return 0;
    if (data[0] == 0x40 && data[1] == 0x9E && data[2] == 0x08 && data[3] == 0x00)
        return 1;
    if (data[0] == 0x40 && data[1] == 0x9E && data[2] == 0x09 && data[3] == 0x00)
        return 5;
    return 0;
}

// ---- reading ----------------------------------------------------------------

int ISDNMSGVIEW::Length() const {
    // The getters measure against this result, so a 0 here makes all of them fail and a malformed
    // message has no readable field. With 40 bytes copied, a claim of 30 gives 30 and a claim of
    // 50 gives 40.
    if (!Bytes || Size < 12)
        return 0;
    int claimed = Bytes[0] | (Bytes[1] << 8);
    if (claimed < 12)
        return 0;
    return claimed < Size ? claimed : Size;
}

BOOL ISDNMSGVIEW::Get8(int offset, uint8_t *out) const {
    // On failure *out stays untouched. Callers rely on this: they preset a value or clear the
    // structure and may then ignore the result.
    if (offset < 0 || offset + 1 > Length())
        return FALSE;
    *out = Bytes[offset];
    return TRUE;
}

BOOL ISDNMSGVIEW::Get16(int offset, uint16_t *out) const {
    if (offset < 0 || offset + 2 > Length())
        return FALSE;
    *out = (uint16_t)(Bytes[offset] | (Bytes[offset + 1] << 8));
    return TRUE;
}

BOOL ISDNMSGVIEW::Get32(int offset, uint32_t *out) const {
    if (offset < 0 || offset + 4 > Length())
        return FALSE;
    *out = (uint32_t)Bytes[offset] | ((uint32_t)Bytes[offset + 1] << 8) | ((uint32_t)Bytes[offset + 2] << 16) |
           ((uint32_t)Bytes[offset + 3] << 24);
    return TRUE;
}

BOOL ISDNMSGVIEW::Get64(int offset, uint64_t *out) const {
    uint32_t lo = 0, hi = 0;
    // Both halves are read into locals first, so *out is not left half written when only the low
    // one is inside the message.
    if (!Get32(offset, &lo) || !Get32(offset + 4, &hi))
        return FALSE;
    *out = ((uint64_t)hi << 32) | lo;
    return TRUE;
}

BOOL ISDNMSGVIEW::GetStruct(int offset, const unsigned char **contents, int *length) const {
    uint8_t n = 0;
    if (!Get8(offset, &n))
        return FALSE;
    if (n == 0xFF)   // the long form is not used by any message the device reads
        return FALSE;
    // The contents are not copied: the pointer handed out leads into Bytes and is valid only as
    // long as the message buffer is.
    if (offset + 1 + n > Length())
        return FALSE;
    *contents = Bytes + offset + 1;
    *length = n;
    return TRUE;
}

// Checked against Size rather than Length(), so the number can be had from a message whose length
// word is unusable. A message too short for the field gives 0.
uint16_t ISDNMSGVIEW::MessageNumber() const { return Size >= 8 ? (uint16_t)(Bytes[6] | (Bytes[7] << 8)) : 0; }

uint16_t ISDNMSGVIEW::ApplId() const { return Size >= 4 ? (uint16_t)(Bytes[2] | (Bytes[3] << 8)) : 0; }

uint32_t ISDNMSGVIEW::Address() const {
    uint32_t a = 0;
    // The result can be ignored because a keeps its 0 when the address is not inside.
    Get32(8, &a);
    return a;
}

// The number pointers in *out lead into the message itself, carry no terminator and must be used
// with their lengths before the receive buffer is reused.
BOOL IsdnParseConnectInd(const ISDNMSGVIEW &msg, ISDNCONNECTIND *out) {
    memset(out, 0, sizeof(*out));
    const unsigned char *called = NULL, *calling = NULL;
    int calledlen = 0, callinglen = 0;
    if (!msg.Get32(8, &out->Plci) || !msg.Get16(12, &out->Cip) || !msg.GetStruct(14, &called, &calledlen))
        return FALSE;
    out->MessageNumber = msg.MessageNumber();
    // An empty struct has no type octet either; Called then stays NULL with length 0, and the
    // subtraction below cannot go negative.
    if (calledlen > 0) {
        out->Called = called + 1;   // behind the type octet
        out->CalledLength = calledlen - 1;
    }
    // The calling number follows the called one directly: offset 14, its length byte, then its
    // contents. A called struct of 4 bytes puts it at 19.
    if (!msg.GetStruct(15 + calledlen, &calling, &callinglen))
        return FALSE;
    if (callinglen >= 1)
        out->CallingType = calling[0];
    // A struct of exactly two octets counts as present with no digits. That is how a withheld
    // number arrives, and it lets IsdnFormatCaller tell "<suppressed>" from "<unknown>".
    if (callinglen >= 2) {
        out->CallingPresent = 1;
        out->CallingPresentation = calling[1];
        out->Calling = calling + 2;
        out->CallingLength = callinglen - 2;
    }
    return TRUE;
}

BOOL IsdnParseDataB3Ind(const ISDNMSGVIEW &msg, int wide, ISDNDATAIND *out) {
    memset(out, 0, sizeof(*out));
    uint32_t p32 = 0;
    if (!msg.Get32(8, &out->Ncci) || !msg.Get32(12, &p32) || !msg.Get16(16, &out->Length) ||
        !msg.Get16(18, &out->Handle))
        return FALSE;
    out->MessageNumber = msg.MessageNumber();
    uintptr_t p = 0;
    if (wide) {
        uint64_t p64 = 0;
        if (!msg.Get64(22, &p64))
            return FALSE;
        p = (uintptr_t)p64;
    } else {
        p = (uintptr_t)p32;
    }
    out->Data = (const unsigned char *)p;
    // An empty block may come without an address, but a length without one is refused, so a caller
    // can read Length bytes without testing Data itself.
    if (out->Length > 0 && !out->Data)
        return FALSE;
    return TRUE;
}

BOOL IsdnParseFacilityConf(const ISDNMSGVIEW &msg, ISDNFACILITYCONF *out) {
    memset(out, 0, sizeof(*out));
    if (!msg.Get16(12, &out->Info) || !msg.Get16(14, &out->Selector))
        return FALSE;
    // The rest is present only when the controller answered with a parameter.
    if (msg.Get16(17, &out->Function) && msg.Get16(20, &out->ServiceInfo) && msg.Get32(22, &out->Services))
        out->HasServices = 1;
    // A confirmation without the service fields is still a valid one. Callers must test
    // HasServices before using Function, ServiceInfo or Services, which may be filled only in
    // part.
    return TRUE;
}

BOOL IsdnParseFacilityInd(const ISDNMSGVIEW &msg, ISDNFACILITYIND *out) {
    memset(out, 0, sizeof(*out));
    if (msg.Length() < 12 || !msg.Get16(12, &out->Selector))
        return FALSE;
    out->Plci = msg.Address() & 0xFFFF;
    out->MessageNumber = msg.MessageNumber();
    uint8_t parmlen = 0;
    // These fields depend on the selector, so their absence is no error; they keep the 0 from the
    // memset.
    msg.Get16(15, &out->Function);
    if (msg.Get8(17, &parmlen))
        out->ParmLength = parmlen;
    msg.Get16(18, &out->Reason);
    return TRUE;
}

namespace {

// The list struct of a query answer (length byte at 24), bounded by the
// message and by the supplementary-service parameter (from 18, its length
// at 17). FALSE when it does not fit; an absent list is an empty one.
BOOL QueryList(const ISDNMSGVIEW &msg, const unsigned char **list, int *listlen) {
    *list = NULL;
    *listlen = 0;
    // Two lengths limit the list, the parameter's and the message's, and the smaller end wins.
    uint8_t parmlen = 0;
    if (!msg.Get8(17, &parmlen))
        return FALSE;
    int end = 18 + parmlen;
    if (end > msg.Length())
        end = msg.Length();
    // No room for the list's length byte at 24. A parameter of 6 bytes ends exactly there and
    // counts as an empty list; one of 7 bytes can hold a list of length 0.
    if (end <= 24)
        return TRUE;
    const unsigned char *contents = NULL;
    int n = 0;
    // GetStruct checks only against the message; the second test also keeps the list inside its
    // parameter.
    if (!msg.GetStruct(24, &contents, &n) || 25 + n > end)
        return FALSE;
    *list = contents;
    *listlen = n;
    return TRUE;
}

// A number struct at p (within len bytes): its digits (after the three
// leading octets) appended to out. Returns the struct's whole size, 0 when it
// does not fit.
int AppendNumber(const unsigned char *p, int len, char *out, int room, int *used) {
    // The length byte and its contents must lie within len. For a length of 6 the digits are p[4]
    // to p[6], behind the three leading octets.
    if (len < 1 || 1 + p[0] > len)
        return 0;
    int n = p[0];
    for (int k = 3; k < n; k++) {
        unsigned char c = p[1 + k];
        // When out is full, further digits are dropped but the walk goes on, so the returned size
        // stays right and the caller still finds the next struct. A struct shorter than three
        // octets adds nothing and is stepped over.
        if (c && *used < room - 1)
            out[(*used)++] = (char)c;
    }
    out[*used] = 0;
    return 1 + n;
}

}  // namespace

void IsdnInterrogateParamsResult(const ISDNMSGVIEW &msg, char *out, int room) {
    if (room <= 0)
        return;
    out[0] = 0;
    uint16_t reason = 1;
    const unsigned char *list = NULL;
    int listlen = 0;
    if (!msg.Get16(18, &reason) || reason != 0 || !QueryList(msg, &list, &listlen)) {
        CopyText(out, room, "<ERROR>");
        return;
    }
    // No forwarding is set: the answer is the empty text, not an error.
    if (listlen == 0)
        return;
    // The first instance: its length, type of forwarding and basic service,
    // then the served-user and the forwarded-to number.
    int instlen = list[0];
    // The instance must lie inside the list, and its first four bytes are the two words for type
    // and basic service.
    if (1 + instlen > listlen || instlen < 4) {
        CopyText(out, room, "<ERROR>");
        return;
    }
    // Skips the length byte and those two words. For served user "12" and target "345" the numbers
    // take 6 and 7 bytes, so the instance length is 17, left is 13, the second number starts at p
    // + 6 and the text is "12|345".
    const unsigned char *p = list + 5;
    int left = instlen - 4;
    int used = 0;
    int n = AppendNumber(p, left, out, room, &used);
    if (!n) {
        CopyText(out, room, "<ERROR>");
        return;
    }
    if (used < room - 1) {
        out[used++] = '|';
        out[used] = 0;
    }
    // An error here replaces the served-user digits already written, so a caller never sees half a
    // result.
    if (!AppendNumber(p + n, left - n, out, room, &used))
        CopyText(out, room, "<ERROR>");
}

void IsdnInterrogateNumbersResult(const ISDNMSGVIEW &msg, char *out, int room) {
    if (room <= 0)
        return;
    out[0] = 0;
    uint16_t reason = 1;
    uint8_t parmlen = 0;
    const unsigned char *list = NULL;
    int listlen = 0;
    // Seven bytes are the least that contain the list's length byte (18 + 7 = 25). Unlike the
    // parameters query, an answer without that byte is an error here and not an empty list.
    if (!msg.Get16(18, &reason) || reason != 0 || !msg.Get8(17, &parmlen) || parmlen < 7 ||
        !QueryList(msg, &list, &listlen)) {
        CopyText(out, room, "<ERROR>|<ERROR>");
        return;
    }
    int used = 0;
    // Each step moves on by at least 1, the length byte of an empty struct, so the loop ends for
    // any contents.
    for (int at = 0; at < listlen;) {
        int n = AppendNumber(list + at, listlen - at, out, room, &used);
        if (!n) {
            CopyText(out, room, "<ERROR>|<ERROR>");
            return;
        }
        if (used < room - 1) {
            out[used++] = '|';
            out[used] = 0;
        }
        at += n;
    }
    // "|" trimmed from both ends.
    int start = 0;
    // Separators at the ends come from the last number and from entries without digits. "12", an
    // empty entry and "34" build "12||34|" and leave "12||34": inner separators are kept. The scan
    // stops at the terminator at the latest.
    while (out[start] == '|')
        start++;
    while (used > start && out[used - 1] == '|')
        used--;
    // Source and target overlap when leading separators are removed, so memcpy would not do.
    memmove(out, out + start, (size_t)(used - start));
    out[used - start] = 0;
}

BOOL IsdnParseAvmTrace(const ISDNMSGVIEW &msg, uint16_t *kind, const unsigned char **frame, int *framelen) {
    uint32_t id = 0;
    const unsigned char *contents = NULL;
    int n = 0;
    // The id at 12 is followed by two double words, which puts the struct at 24. Its first two
    // bytes are the kind, hence the minimum of 2; the frame itself may be empty and points into
    // the message.
    if (!msg.Get32(12, &id) || id != CAPI_MANUFACTURER_AVM || !msg.GetStruct(24, &contents, &n) || n < 2)
        return FALSE;
    *kind = (uint16_t)(contents[0] | (contents[1] << 8));
    *frame = contents + 2;
    *framelen = n - 2;
    return TRUE;
}

int IsdnBuildCallIdentity(unsigned int identity, unsigned char *out) {
    // Identity 300 (0x12C) does not fit one byte and becomes 2, 0x2C, 0x01.
    if (identity < 256) {
        out[0] = 1;
        out[1] = (unsigned char)identity;
        return 2;
    }
    out[0] = 2;
    out[1] = (unsigned char)(identity & 0xFF);
    out[2] = (unsigned char)((identity >> 8) & 0xFF);
    return 3;
}

int IsdnBuildForwardParm(uint16_t function, uint16_t type, uint16_t basic, const char *served, const char *to,
                         unsigned char *out, int room) {
    if (function != 9 && function != 10 && function != 11 && function != 12)
        return 0;
    unsigned char buf[ISDNMSG_BUFSIZE];
    int pos = 0;
    // Counts past the end of buf without writing there, so the single test at the end detects an
    // overflow from any of the steps.
    auto put8 = [&](unsigned v) {
        if (pos < (int)sizeof(buf))
            buf[pos] = (unsigned char)v;
        pos++;
    };
    auto put16 = [&](unsigned v) {
        put8(v & 0xFF);
        put8((v >> 8) & 0xFF);
    };
    auto number = [&](const char *digits) -> int {
        int n = TextLength(digits);
        // The three zero octets count towards the struct, which leaves at most 251 digits. A NULL
        // number is written as a struct of length 3.
        if (n + 3 > 254)
            return 0;
        put8((unsigned)(n + 3));
        put8(0);
        put8(0);
        put8(0);
        for (int i = 0; i < n; i++)
            put8((unsigned char)digits[i]);
        return 1;
    };
    // The two words give the bytes FF FF 00 00. Function 12 needs nothing more, so its parameter
    // is 4 bytes long.
    put16(0xFFFF);
    put16(0);
    if (function != 12) {
        put16(type);
        put16(basic);
        if (!number(served))
            return 0;
        if (function == 9) {
            if (!number(to))
                return 0;
            put8(0);   // forwarded-to subaddress
        }
    }
    // The parameter is assembled in buf and copied only when it is complete, so out is unchanged
    // whenever 0 is returned. Function 9 with "12" and "345" takes 4 + 4 + 6 + 7 + 1 = 22 bytes.
    if (pos > room || pos > (int)sizeof(buf))
        return 0;
    memcpy(out, buf, (size_t)pos);
    return pos;
}

// ---- texts --------------------------------------------------------------------

char IsdnNumberTypeLetter(uint8_t octet) {
    // Only the three type bits count; the top bit and the numbering plan in the low half are
    // masked out. Both 0x21 and 0xA1 give 'N'.
    switch (octet & 0x70) {
    case 0x10:
        return 'I';
    case 0x20:
        return 'N';
    default:
        return 'L';
    }
}

int IsdnFormatCaller(const ISDNCONNECTIND &ind, char *out, int room) {
    if (room <= 0)
        return 0;
    // Only a number struct that carried its presentation octet can be called suppressed; without
    // it the number is unknown.
    if (ind.CallingLength <= 0) {
        CopyText(out, room, (ind.CallingPresent && (ind.CallingPresentation & 0x20)) ? "<suppressed>" : "<unknown>");
        return (int)strlen(out);
    }
    // The type letter takes the first place and counts towards room. Type 0x21 with the digits
    // 4930 gives "N4930"; a room of 1 gives the empty text.
    int n = 0;
    if (n < room - 1)
        out[n++] = IsdnNumberTypeLetter(ind.CallingType);
    for (int i = 0; i < ind.CallingLength && n < room - 1; i++) {
        unsigned char c = ind.Calling[i];
        if ((c >= '0' && c <= '9') || c == '*')
            out[n++] = (char)c;
    }
    out[n] = 0;
    return n;
}

int IsdnFormatCalled(const ISDNCONNECTIND &ind, int internettelephony, char *out, int room) {
    if (room <= 0)
        return 0;
    const unsigned char *p = ind.Called;
    int len = ind.CalledLength;
    // "1#555" becomes "555". The test looks at the second character only, whatever the first one
    // is.
    if (internettelephony && len >= 2 && p[1] == '#') {
        p += 2;
        len -= 2;
    }
    if (len <= 0) {
        // A number made of the two removed characters only stays empty.
        CopyText(out, room, ind.CalledLength <= 0 ? "<unknown>" : "");
        return (int)strlen(out);
    }
    int n = 0;
    for (int i = 0; i < len && n < room - 1; i++) {
        // A zero byte would end the text early: it cannot be part of a number.
        if (p[i] != 0)
            out[n++] = (char)p[i];
    }
    out[n] = 0;
    // Reached when the number consisted of zero bytes alone, or when room is 1 and nothing could
    // be stored.
    if (n == 0)
        CopyText(out, room, "<unknown>");
    return (int)strlen(out);
}

const char *IsdnCipToType(uint16_t cip) {
    // Fax counts as IMAGE only when the caller signals it as such (17, 18). A call announced as
    // plain audio (4) is SOUND, even if a fax machine is placing it.
    switch (cip) {
    case 1:
    case 4:
    case 16:
        return "SOUND";
    case 17:
    case 18:
        return "IMAGE";
    case 2:
        return "DATA";
    default:
        return "UNKNOWN";
    }
}

int IsdnHeadlineToOem(const char *text, char *out, int room) {
    if (room <= 0)
        return 0;
    int n = 0;
    if (text) {
        // The cast keeps characters from 0x80 up from becoming a negative table index. One byte
        // gives one byte, so n serves both texts.
        for (; text[n] && n < room - 1; n++)
            out[n] = (char)AnsiToOemTable[(unsigned char)text[n]];
    }
    out[n] = 0;
    return n;
}

BOOL IsdnParseFaxResult(const ISDNMSGVIEW &msg, ISDNFAXRESULT *out) {
    memset(out, 0, sizeof(*out));
    CopyText(out->Csid, sizeof(out->Csid), "<unknown>");
    // The station id is preset to "<unknown>" before the first read, so it is a proper text even
    // when FALSE is returned.
    if (!msg.Get16(12, &out->Reason))
        return FALSE;
    const unsigned char *ncpi = NULL;
    int ncpilen = 0;
    if (!msg.GetStruct(14, &ncpi, &ncpilen))
        return FALSE;
    out->NcpiLength = ncpilen;
    if (ncpilen == 0)
        return TRUE;
    // The four words need 8 bytes. A shorter NCPI is still accepted, but HasFields stays 0 and the
    // numbers must not be taken as results.
    if (ncpilen >= 8) {
        out->Rate = (uint16_t)(ncpi[0] | (ncpi[1] << 8));
        out->Options = (uint16_t)(ncpi[2] | (ncpi[3] << 8));
        out->Format = (uint16_t)(ncpi[4] | (ncpi[5] << 8));
        out->Pages = (uint16_t)(ncpi[6] | (ncpi[7] << 8));
        out->HasFields = 1;
    }
    if (ncpilen < 10) {
        // Nine bytes are the four words and the id's length byte with nothing behind it; anything
        // shorter does not reach the id.
        CopyText(out->Csid, sizeof(out->Csid), ncpilen == 9 ? "<empty>" : "<unknown>");
    } else {
        int idlen = ncpi[8];
        // The id must fill the rest of the NCPI exactly: 12 characters need 8 + 1 + 12 = 21 bytes.
        // With any other length the text stays "<unknown>".
        if (ncpilen == idlen + 9) {
            // Longer ids are cut to 32 characters, and Csid has one more place for the terminator.
            // A zero byte ends the id early.
            int n = idlen < ISDNMSG_CSIDROOM ? idlen : ISDNMSG_CSIDROOM;
            int k = 0;
            for (int i = 0; i < n; i++) {
                if (ncpi[9 + i] == 0)
                    break;
                out->Csid[k++] = (char)ncpi[9 + i];
            }
            out->Csid[k] = 0;
        }
    }
    return TRUE;
}

void IsdnFaxTransMode(uint16_t options, char *out, int room) {
    // The longest text, "NOECM MR MMR", has 12 characters, so the unchecked string calls stay
    // inside the buffer; room is applied only by the final copy.
    char buf[32];
    // This bit works in reverse: set, it means that error correction was off. Options 0x4000 give
    // "ECM MMR" and 0xC000 give "NOECM MMR".
    strcpy(buf, (options & 0x8000) ? "NOECM" : "ECM");
    if (options & 0x2000)
        strcat(buf, " MR");
    if (options & 0x4000)
        strcat(buf, " MMR");
    CopyText(out, room, buf);
}
