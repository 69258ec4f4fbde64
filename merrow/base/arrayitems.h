// Records that the application core and the call services keep in dynamic
// arrays: the address-book entry WABITEM and the queued SMS part _SMSQUEUE.
// Here they carry what DYNARRAY needs of them (construction, copy and
// destruction); their modules take them over.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/dynarray.h"
#include "merrow/base/strings.h"

// ---- address-book entry -------------------------------------------------------

class WABITEM {
public:
    STRING DisplayName;
    STRING Company;
    STRING BusinessPhone;
    STRING HomePhone;
    STRING MobilePhone;
    STRING FaxNumber;
    STRING EmailAddress;

    WABITEM();
    // An independent record: every string copied, code page kept.
    WABITEM(const WABITEM &source);
    WABITEM &operator=(const WABITEM &source);
    ~WABITEM();
};

// ---- queued SMS part ----------------------------------------------------------

#define SMSQUEUE_NUMBERSIZE 64
#define SMSQUEUE_TEXTSIZE   168
#define SMSQUEUE_STRINGS    16

// The fixed part of a queued SMS part: copied byte for byte.
struct SMSQUEUEFIXED {
    char Number[SMSQUEUE_NUMBERSIZE];   // destination number, zero-terminated
    char Text[SMSQUEUE_TEXTSIZE];       // text of this part, zero-terminated
    int Reference;                      // message reference shared by the parts
    int PartNo;                         // 1-based number of this part
    int PartCount;                      // number of parts of the message
    int State;                          // queue state
    int Tries;                          // send attempts so far
};

struct _SMSQUEUE : SMSQUEUEFIXED {
    STRING Strings[SMSQUEUE_STRINGS];

    // Fixed fields zero, strings without a buffer.
    _SMSQUEUE();
    // Through Copy.
    _SMSQUEUE(const _SMSQUEUE &source);
    _SMSQUEUE &operator=(const _SMSQUEUE &source);
    // Frees the sixteen strings.
    ~_SMSQUEUE();

    // The record's copy operation: the fixed fields byte for byte, the
    // strings deep (code page kept). target is a constructed record.
    static void Copy(_SMSQUEUE *target, const _SMSQUEUE *source);
};

typedef DYNARRAY<WABITEM> WABITEMARRAY;
typedef DYNARRAY<_SMSQUEUE> SMSQUEUEARRAY;
