// Records kept in dynamic arrays: construction, copy and destruction.
#include "merrow/base/arrayitems.h"

#include <string.h>

// ---- WABITEM ------------------------------------------------------------------

WABITEM::WABITEM() {}

// Member by member: a field added to WABITEM must also be added here, in the assignment and in the
// destructor, or it is missing from copies.
WABITEM::WABITEM(const WABITEM &source)
    : DisplayName(source.DisplayName), Company(source.Company), BusinessPhone(source.BusinessPhone),
      HomePhone(source.HomePhone), MobilePhone(source.MobilePhone), FaxNumber(source.FaxNumber),
      EmailAddress(source.EmailAddress) {}

WABITEM &WABITEM::operator=(const WABITEM &source) {
    // STRING::Assign leaves a string assigned to itself alone.
    DisplayName.Assign(source.DisplayName);
    Company.Assign(source.Company);
    BusinessPhone.Assign(source.BusinessPhone);
    HomePhone.Assign(source.HomePhone);
    MobilePhone.Assign(source.MobilePhone);
    FaxNumber.Assign(source.FaxNumber);
    EmailAddress.Assign(source.EmailAddress);
    return *this;
}

// The destructors of the members still run after this body, on strings that have already been
// freed.
WABITEM::~WABITEM() {
    DisplayName.Free();
    Company.Free();
    BusinessPhone.Free();
    HomePhone.Free();
    MobilePhone.Free();
    FaxNumber.Free();
    EmailAddress.Free();
}

// ---- _SMSQUEUE ----------------------------------------------------------------

_SMSQUEUE::_SMSQUEUE() {
    // Clears the plain part only; the packets are objects with constructors of their own and must
    // not be overwritten with zeros.
    memset(static_cast<SMSQUEUEFIXED *>(this), 0, sizeof(SMSQUEUEFIXED));
}

// Runs the default constructor first, so Copy assigns to constructed strings.
_SMSQUEUE::_SMSQUEUE(const _SMSQUEUE &source) : _SMSQUEUE() { Copy(this, &source); }

_SMSQUEUE &_SMSQUEUE::operator=(const _SMSQUEUE &source) {
    Copy(this, &source);
    return *this;
}

_SMSQUEUE::~_SMSQUEUE() {
    for (int i = 0; i < SMSQUEUE_PACKETS; i++)
        Packets[i].Free();
}

void _SMSQUEUE::Copy(_SMSQUEUE *target, const _SMSQUEUE *source) {
    // A copy onto itself must stop here, since memcpy does not allow overlapping ranges.
    if (!target || !source || target == source)
        return;
    memcpy(static_cast<SMSQUEUEFIXED *>(target), static_cast<const SMSQUEUEFIXED *>(source),
           sizeof(SMSQUEUEFIXED));
    // The strings go through Assign instead of the byte copy, which would leave two records
    // holding the same buffer.
    for (int i = 0; i < SMSQUEUE_PACKETS; i++)
        target->Packets[i].Assign(source->Packets[i]);
}
