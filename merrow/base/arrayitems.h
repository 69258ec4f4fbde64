// Records that the application core and the call services keep in dynamic
// arrays: the address-book entry WABITEM and the queued SMS part _SMSQUEUE.
// Here they carry what DYNARRAY needs of them (construction, copy and
// destruction); their modules take them over.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/dynarray.h"
#include "merrow/base/smsqueue.h"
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

typedef DYNARRAY<WABITEM> WABITEMARRAY;
