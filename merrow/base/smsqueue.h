// The queued SMS part _SMSQUEUE that the call services' SMS engine keeps
// in its dynamic array, with what DYNARRAY needs of it (construction, copy
// and destruction; arrayitems.cpp). A header of its own, so that the engine
// takes it without the other records of arrayitems.h.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/dynarray.h"
#include "merrow/base/strings.h"

// ---- queued SMS part ----------------------------------------------------------

#define SMSQUEUE_NUMBERSIZE 64     // sender, destination and own number, with the zero byte
#define SMSQUEUE_TEXTSIZE   2560   // text of a part, with the zero byte
#define SMSQUEUE_IDENTSIZE  128    // the caller's ident, with the zero byte
#define SMSQUEUE_PACKETS    16     // prepared packets of a fixed-line message

// The fixed part of a queued SMS part (one part of one message to one
// destination): copied byte for byte.
struct SMSQUEUEFIXED {
    char Sender[SMSQUEUE_NUMBERSIZE];        // sender's number or name, zero-terminated
    char Destination[SMSQUEUE_NUMBERSIZE];   // destination number after clean-up
    char Text[SMSQUEUE_TEXTSIZE];            // text of this part
    char OriginMsn[SMSQUEUE_NUMBERSIZE];     // own number the call goes out from
    int idx;                                 // provider index
    int JobId;                               // the caller's id, passed back with the result
    char Ident[SMSQUEUE_IDENTSIZE];          // the caller's text, passed back with the result
    int MoreParts;                           // 1: further parts of the same message follow
    int DeleteAfter;                         // 1: success is reported as a deletion
    int PacketCount;                         // prepared packets of a fixed-line message
    int Refused;                             // 1: the part cannot be sent and only reports its failure
};

struct _SMSQUEUE : SMSQUEUEFIXED {
    STRING Packets[SMSQUEUE_PACKETS];        // the prepared packets (byte strings)

    // Fixed fields zero, packets without a buffer.
    _SMSQUEUE();
    // Through Copy.
    _SMSQUEUE(const _SMSQUEUE &source);
    _SMSQUEUE &operator=(const _SMSQUEUE &source);
    // Frees the packets.
    ~_SMSQUEUE();

    // The record's copy operation: the fixed fields byte for byte, the
    // packets deep (code page kept). target is a constructed record.
    static void Copy(_SMSQUEUE *target, const _SMSQUEUE *source);
};

typedef DYNARRAY<_SMSQUEUE> SMSQUEUEARRAY;
