// CAPI 2.0 messages of the ISDN device: the builders of every message the
// device sends and the bounds-checked readers of the messages it receives.
//
// Layout: little-endian words and double words; a struct is a length byte
// and its contents, an empty struct a single 0 byte. Every message starts
// with the 8-byte header (total length, application id, command,
// subcommand, message number) and the 32-bit address (controller, PLCI or
// NCCI).
//
// Builders write into a caller's buffer of ISDNMSG_BUFSIZE bytes (zeroed
// first) and return the message length, 0 when the message would not fit.
// Readers never look past the length the message claims, nor past the bytes
// that were actually copied: a field that is not inside gives FALSE and the
// caller drops the message.
//
// The number words of the ring line, the fax head line's code page and the
// fax results of a B3 disconnect are here too, so they can be tested and
// fuzzed without a device.
//
// Platform-neutral: no system headers.
#pragma once

#include <stdint.h>

#include "merrow/base/arvextypes.h"

#define ISDNMSG_BUFSIZE 2048

// Commands and subcommands of CAPI 2.0.
#define CAPI_ALERT            0x01
#define CAPI_CONNECT          0x02
#define CAPI_CONNECT_ACTIVE   0x03
#define CAPI_DISCONNECT       0x04
#define CAPI_LISTEN           0x05
#define CAPI_INFO             0x08
#define CAPI_FACILITY         0x80
#define CAPI_CONNECT_B3       0x82
#define CAPI_CONNECT_B3_ACTIVE 0x83
#define CAPI_DISCONNECT_B3    0x84
#define CAPI_DATA_B3          0x86
#define CAPI_MANUFACTURER     0xFF

#define CAPI_REQ  0x80
#define CAPI_CONF 0x81
#define CAPI_IND  0x82
#define CAPI_RESP 0x83

// The manufacturer id "AVM!".
#define CAPI_MANUFACTURER_AVM 0x214D5641u

// Kinds of B3 configuration and NCPI a call type needs.
#define ISDNMSG_KIND_PLAIN    0
#define ISDNMSG_KIND_FAX      1   // IMAGE, IMAGE_ANALOG, IMAGE_POLLING
#define ISDNMSG_KIND_EUROFILE 2
#define ISDNMSG_KIND_POLLING  3   // IMAGE_POLLING where it differs from the other fax types

// Longest number text of the ring line's words (without terminator).
#define ISDNMSG_NUMBERROOM 99
// Room of the fax head line and of the remote station id.
#define ISDNMSG_HEADLINEROOM 127
#define ISDNMSG_CSIDROOM 32

// ---- building ---------------------------------------------------------------

// What CONNECT_REQ carries.
struct ISDNCONNECTREQ {
    uint32_t Controller;
    uint16_t Cip;
    const char *Called;        // digits as dialled (already filtered)
    const char *Calling;       // own number; NULL or empty: none
    int SuppressOwnNumber;     // presentation restricted
    uint16_t B1, B2, B3;
    int Kind;                  // ISDNMSG_KIND_*: fax types use FAX (or POLLING)
    const char *StationId;     // fax only
    const char *Headline;      // fax only, already in code page 437
};

int IsdnBuildAlertReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t plci);
int IsdnBuildConnectReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, const ISDNCONNECTREQ &req);
// CONNECT_RESP: the device's protocols; fax kinds carry the B3 configuration
// of resolution 1, format 0, empty station id and head line.
int IsdnBuildConnectResp(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t plci, uint16_t reject,
                         uint16_t b1, uint16_t b2, uint16_t b3, int kind);
// A response of only header and address (12 bytes): CONNECT_ACTIVE_RESP,
// DISCONNECT_RESP, INFO_RESP, CONNECT_B3_ACTIVE_RESP, DISCONNECT_B3_RESP.
int IsdnBuildPlainResp(unsigned char *buf, uint8_t command, uint16_t applid, uint16_t msgnum, uint32_t address);
// DISCONNECT_REQ and DISCONNECT_B3_REQ: address and one empty struct (13 bytes).
int IsdnBuildDisconnectReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t plci);
int IsdnBuildDisconnectB3Req(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t ncci);
int IsdnBuildListenReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t controller,
                       uint32_t infomask, uint32_t cipmask);
// FACILITY_REQ with selector 3 and the supplementary-service parameter bytes
// as given (ssparm may be NULL when sslen is 0).
int IsdnBuildFacilityReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t address,
                         uint16_t function, const unsigned char *ssparm, int sslen);
int IsdnBuildFacilityResp(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t plci);
// CONNECT_B3_REQ: kind EUROFILE or POLLING carry their NCPI, all others an empty one.
int IsdnBuildConnectB3Req(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t plci, int kind);
int IsdnBuildConnectB3Resp(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t ncci, uint16_t reject);
// DATA_B3_REQ: the 22-byte form with the 32-bit data pointer, or with wide set
// the CAPI 2.0 64-bit form (30 bytes, the 32-bit field 0, the pointer at 22).
int IsdnBuildDataB3Req(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t ncci, const void *data,
                       uint16_t length, uint16_t handle, uint16_t flags, int wide);
int IsdnBuildDataB3Resp(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t ncci, uint16_t handle);
// MANUFACTURER_REQ: 16 bytes; for "AVM!" the trace request of 29 bytes with the value.
int IsdnBuildManufacturerReq(unsigned char *buf, uint16_t applid, uint16_t msgnum, uint32_t controller,
                             uint32_t manufacturer, uint16_t value);

// The flags of a DATA_B3_REQ for the block: EUROFILE's two 4-byte control
// blocks carry the qualifier bit (and delivery confirmation), all else 0.
uint16_t IsdnDataB3Flags(int kind, const unsigned char *data, int length);

// ---- reading ----------------------------------------------------------------

// A received message: its bytes as copied and the length it claims. Size is
// the number of bytes really available; readers use the smaller of both.
struct ISDNMSGVIEW {
    const unsigned char *Bytes;
    int Size;

    ISDNMSGVIEW(const unsigned char *bytes, int size) : Bytes(bytes), Size(size) {}
    // The usable length: the header's length word, bounded by Size; 0 when
    // the header itself is incomplete or claims fewer than 12 bytes.
    int Length() const;
    BOOL Get8(int offset, uint8_t *out) const;
    BOOL Get16(int offset, uint16_t *out) const;
    BOOL Get32(int offset, uint32_t *out) const;
    BOOL Get64(int offset, uint64_t *out) const;
    // A struct at offset: its contents and length (FALSE when the length
    // byte or the contents lie outside the message).
    BOOL GetStruct(int offset, const unsigned char **contents, int *length) const;
    uint8_t Command() const { return Size > 4 ? Bytes[4] : 0; }
    uint8_t SubCommand() const { return Size > 5 ? Bytes[5] : 0; }
    uint16_t MessageNumber() const;
    uint16_t ApplId() const;
    uint32_t Address() const;
};

// The fields of a CONNECT_IND the device uses.
struct ISDNCONNECTIND {
    uint32_t Plci;
    uint16_t MessageNumber;
    uint16_t Cip;
    const unsigned char *Called;   // digits of the called number (after its type octet)
    int CalledLength;
    int CallingPresent;            // the calling party number struct has its two octets
    uint8_t CallingType;           // octet 3
    uint8_t CallingPresentation;   // octet 3a
    const unsigned char *Calling;  // digits
    int CallingLength;
};
BOOL IsdnParseConnectInd(const ISDNMSGVIEW &msg, ISDNCONNECTIND *out);

// DATA_B3_IND: where the block is and its handle; with wide the 64-bit
// pointer at offset 22 is used (a message shorter than 30 bytes is refused).
struct ISDNDATAIND {
    uint32_t Ncci;
    uint16_t MessageNumber;
    const unsigned char *Data;
    uint16_t Length;
    uint16_t Handle;
};
BOOL IsdnParseDataB3Ind(const ISDNMSGVIEW &msg, int wide, ISDNDATAIND *out);

// FACILITY_CONF (selector, function, service info, supported services).
struct ISDNFACILITYCONF {
    uint16_t Info;
    uint16_t Selector;
    uint16_t Function;
    uint16_t ServiceInfo;
    uint32_t Services;
    int HasServices;
};
BOOL IsdnParseFacilityConf(const ISDNMSGVIEW &msg, ISDNFACILITYCONF *out);

// FACILITY_IND: selector, and for supplementary services the function, the
// length of the supplementary-service parameter (offset 17) and its reason
// (offset 18); fields outside the message read 0.
struct ISDNFACILITYIND {
    uint32_t Plci;          // the low 16 bits of the address
    uint16_t MessageNumber;
    uint16_t Selector;
    uint16_t Function;
    int ParmLength;
    uint16_t Reason;
};
BOOL IsdnParseFacilityInd(const ISDNMSGVIEW &msg, ISDNFACILITYIND *out);
// The call forwarding query results of a FACILITY_IND, at most room - 1
// characters: function 11 gives the served-user and the forwarded-to digits
// of the first instance separated by "|" (empty for an empty list), function
// 12 the numbers of its list separated by "|". A reason other than 0, a
// parameter too short or a list that does not fit its message gives
// "<ERROR>" (11) or "<ERROR>|<ERROR>" (12).
void IsdnInterrogateParamsResult(const ISDNMSGVIEW &msg, char *out, int room);
void IsdnInterrogateNumbersResult(const ISDNMSGVIEW &msg, char *out, int room);

// The D-channel trace of a MANUFACTURER_IND with the id "AVM!": the kind
// (offset 25) and the frame bytes from 27 on (the struct length at 24 less
// 2). FALSE when it is not such a message or the struct does not fit.
BOOL IsdnParseAvmTrace(const ISDNMSGVIEW &msg, uint16_t *kind, const unsigned char **frame, int *framelen);

// ---- supplementary-service parameters -------------------------------------------

// Types of forwarding.
#define ISDNMSG_CF_UNCONDITIONAL 0
#define ISDNMSG_CF_BUSY          1
#define ISDNMSG_CF_NOREPLY       2

// The call identity struct of suspend and resume: length 1 and the byte for
// an identity below 256, else length 2 with its low and high byte. Returns
// the bytes written (2 or 3); out needs room for 3.
int IsdnBuildCallIdentity(unsigned int identity, unsigned char *out);
// The parameter of call forwarding activate (9: handle 0xFFFF, type, basic
// service, served-user number, forwarded-to number, empty subaddress),
// deactivate and interrogate parameters (10, 11: handle, type, basic
// service, served-user number) and interrogate numbers (12: handle). A
// number struct is the digit count + 3, three bytes 0 and the digits.
// Returns the length, 0 for another function or when it does not fit room
// or a struct.
int IsdnBuildForwardParm(uint16_t function, uint16_t type, uint16_t basic, const char *served, const char *to,
                         unsigned char *out, int room);

// ---- texts --------------------------------------------------------------------

// The FROM word of the ring line: "<suppressed>", "<unknown>", or I/N/L and
// the digits ("0"-"9" and "*" kept, all else dropped), at most room - 1
// characters. Returns the length.
int IsdnFormatCaller(const ISDNCONNECTIND &ind, char *out, int room);
// The TO word: the called number as it comes ("<unknown>" when empty); with
// internettelephony (router controller 5) a number whose second character is
// "#" loses its first two characters. Returns the length.
int IsdnFormatCalled(const ISDNCONNECTIND &ind, int internettelephony, char *out, int room);
// The TYPE word of a CIP value ("SOUND", "IMAGE", "DATA", "UNKNOWN").
const char *IsdnCipToType(uint16_t cip);
// The type letter of a type-of-number octet: "I", "N" or "L".
char IsdnNumberTypeLetter(uint8_t octet);

// Code page 1252 to 437 for the fax head line, at most room - 1 bytes out.
int IsdnHeadlineToOem(const char *text, char *out, int room);

// Fax results of a DISCONNECT_B3_IND (B3 protocols 4 and 5).
struct ISDNFAXRESULT {
    uint16_t Reason;
    int NcpiLength;        // 0 when the NCPI is empty
    int HasFields;         // rate, options, format and pages were inside the message
    uint16_t Rate, Options, Format, Pages;
    char Csid[ISDNMSG_CSIDROOM + 1];   // "<empty>", "<unknown>" or the receive id
};
BOOL IsdnParseFaxResult(const ISDNMSGVIEW &msg, ISDNFAXRESULT *out);
// The transmission mode words of the options: "ECM"/"NOECM", then " MR", " MMR".
void IsdnFaxTransMode(uint16_t options, char *out, int room);

// ---- the code-to-text table ------------------------------------------------------

// The text of a code: language 0 German, 1 English; the class prefixes are
// removed; the class number goes to *classout when given. Never NULL.
void IsdnCodeToText(unsigned long code, int language, char *out, int room, int *classout);
// Number of records of the table (the end record included).
int IsdnCodeTableSize();
