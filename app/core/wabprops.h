// The Windows Address Book's property values and what the reader makes of
// them: the contact record WABITEM, the property-name table and the text of
// a property.
//
// The property value is laid out as the address book's library hands it
// over (a 32-bit tag, 32 bits of padding, a value union of 8 bytes on 32-bit
// and 16 bytes on 64-bit builds); the values come from the library and from
// the book file behind it, so every text here copes with NULL pointers and
// any tag or type.
//
// Platform-neutral: no system headers.
#pragma once

#include <stdint.h>

#include "merrow/base/strings.h"

// Property types of the tags' low 16 bits.
#define WABPT_I2       0x0002
#define WABPT_LONG     0x0003
#define WABPT_R4       0x0004
#define WABPT_DOUBLE   0x0005
#define WABPT_BOOLEAN  0x000B
#define WABPT_STRING8  0x001E
#define WABPT_BINARY   0x0102
#define WABPT_MVSTRING8 0x101E

// The columns of the contents table the reader asks for.
#define WABTAG_DISPLAYNAME 0x3001001Eu
#define WABTAG_ENTRYID     0x0FFF0102u
#define WABTAG_OBJECTTYPE  0x0FFE0003u
// The object type of a contact (a distribution list is 8).
#define WABOBJ_MAILUSER 6

struct WABBINARY {
    uint32_t cb;
    uint8_t *lpb;
};
struct WABSTRINGARRAY {
    uint32_t cValues;
    char **lppszA;
};
union WABVALUE {
    int16_t i;
    uint16_t b;
    int32_t l;
    uint32_t ul;
    float flt;
    double dbl;
    int64_t li;
    char *lpszA;
    WABBINARY bin;
    WABSTRINGARRAY MVszA;
};
struct WABPROPVALUE {
    uint32_t ulPropTag;
    uint32_t dwAlignPad;
    WABVALUE Value;
};

// One contact: the display name, the e-mail address and five numbers
// (stored without blanks, "/", "-", "(" and ")").
struct WABITEM {
    STRING Name;
    STRING Email;
    STRING HomePhone;
    STRING HomeFax;
    STRING CellPhone;
    STRING BusinessPhone;
    STRING BusinessFax;
};

// The tag of a property name of the table (Name, HomePhone, CellPhone, ...);
// 0 for a name the table does not hold.
uint32_t WabPropertyTag(const char *name);
// The names of the table, NULL-terminated.
extern const char *const kWabPropertyNames[];

// The text of the property with the tag's id among count values: numbers
// (types 2 to 5 and 11) in decimal, the low 32 bits as an integer; 8-bit
// strings as they are; "Binary data" for binary values; every value of a
// multi-valued string followed by "\r\n"; empty for any other type and when
// no value has the id.
STRING WabPropertyText(const WABPROPVALUE *values, uint32_t count, uint32_t tag);
// The same by the name of the table.
STRING WabNamedText(const WABPROPVALUE *values, uint32_t count, const char *name);

// A number of the book as the reader keeps it: blanks, "/", "-", "(" and
// ")" removed.
STRING WabCleanNumber(const STRING &number);

// The contact of a contents row's display name and the contact's properties.
WABITEM WabItemOf(const STRING &name, const WABPROPVALUE *values, uint32_t count);
