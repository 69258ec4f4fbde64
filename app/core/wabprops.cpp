// The Windows Address Book's property values and what the reader makes of them.
#include "app/core/wabprops.h"

#include <stdio.h>
#include <string.h>

namespace {

// Looks up property values by name and turns them into text. A name leads through kTags to a tag,
// the tag's id selects a value in the array, and the value's own type decides how it is written.
// WabItemOf combines these steps into a contact record and strips the punctuation from its
// numbers.
struct NAMEDTAG {
    const char *Name;
    uint32_t Tag;
};

// The high 16 bits of a tag are the property id, the low 16 its type: 0x3A09001E is id 0x3A09 with
// type 0x001E. Names added here belong in kWabPropertyNames too.
const NAMEDTAG kTags[] = {
    {"Name", 0x3001001E},          {"MiddleName", 0x3A44001E},    {"Surname", 0x3A11001E},
    {"HomeAddress", 0x3A5D001E},   {"HomePhone", 0x3A09001E},     {"HomeEmail", 0x3003001E},
    {"Fax", 0x3A25001E},           {"CellPhone", 0x3A1C001E},     {"PersonalPage", 0x3A50001E},
    {"Comment", 0x3004001E},       {"Title", 0x3A17001E},         {"BusinessPhone", 0x3A08001E},
    {"CompanyName", 0x3A16001E},   {"BusinessAddress", 0x3A29001E}, {"BusinessFax", 0x3A24001E},
    {"OfficeLocation", 0x3A19001E}, {"Department", 0x3A18001E},   {"City", 0x3A27001E},
    {"Province", 0x3A28001E},      {"Postal", 0x3A2A001E},        {"Country", 0x3A26001E},
    {"CompanyURL", 0x3A51001E},
};

STRING Decimal(long value) {
    char text[32];
    snprintf(text, sizeof(text), "%ld", value);
    return STRING(text);
}

} // namespace

const char *const kWabPropertyNames[] = {
    "Name",        "MiddleName",     "Surname",    "HomeAddress",     "HomePhone",     "HomeEmail",
    "Fax",         "CellPhone",      "PersonalPage", "Comment",       "Title",         "BusinessPhone",
    "CompanyName", "BusinessAddress", "BusinessFax", "OfficeLocation", "Department",   "City",
    "Province",    "Postal",         "Country",    "CompanyURL",      NULL};

uint32_t WabPropertyTag(const char *name) {
    for (const NAMEDTAG &t : kTags)
        if (name && strcmp(t.Name, name) == 0)
            return t.Tag;
    return 0;
}

STRING WabPropertyText(const WABPROPVALUE *values, uint32_t count, uint32_t tag) {
    STRING text("");
    if (!values || tag == 0)
        return text;
    for (uint32_t i = 0; i < count; i++) {
        const WABPROPVALUE &v = values[i];
        // Only ids are compared, so a value 0x3A09000A matches a request for 0x3A09001E; its type
        // then falls to the default case and gives empty text. The first match decides, even when
        // it is empty.
        if ((v.ulPropTag >> 16) != (tag >> 16))
            continue;
        switch (v.ulPropTag & 0xFFFF) {
        case WABPT_I2:
            return Decimal(v.Value.i);
        case WABPT_BOOLEAN:
            // Read as unsigned, so the bits 0xFFFF give "65535", where the I2 case gives "-1".
            return Decimal(v.Value.b);
        case WABPT_LONG:
        case WABPT_R4:
        case WABPT_DOUBLE:
            return Decimal(v.Value.l);
        case WABPT_STRING8:
            if (v.Value.lpszA)
                text.Append(v.Value.lpszA);
            return text;
        case WABPT_BINARY:
            return STRING("Binary data");
        case WABPT_MVSTRING8:
            // A NULL entry still adds its line end: "a", NULL, "b" becomes "a\r\n\r\nb\r\n".
            for (uint32_t k = 0; v.Value.MVszA.lppszA && k < v.Value.MVszA.cValues; k++) {
                if (v.Value.MVszA.lppszA[k])
                    text.Append(v.Value.MVszA.lppszA[k]);
                text.Append("\r\n");
            }
            return text;
        default:
            return text;
        }
    }
    return text;
}

STRING WabNamedText(const WABPROPVALUE *values, uint32_t count, const char *name) {
    return WabPropertyText(values, count, WabPropertyTag(name));
}

// "(030) 12-34/5" becomes "03012345"; other characters, such as a leading "+", stay.
STRING WabCleanNumber(const STRING &number) {
    STRING clean(number.Buffer ? number.Buffer : "");
    clean.RemoveChars(" /-()");
    return clean;
}

WABITEM WabItemOf(const STRING &name, const WABPROPVALUE *values, uint32_t count) {
    WABITEM item;
    // The name comes from the contents row, not from the "Name" property.
    item.Name = STRING(name.Buffer ? name.Buffer : "");
    item.Email = WabNamedText(values, count, "HomeEmail");
    item.HomePhone = WabCleanNumber(WabNamedText(values, count, "HomePhone"));
    item.HomeFax = WabCleanNumber(WabNamedText(values, count, "Fax"));
    item.CellPhone = WabCleanNumber(WabNamedText(values, count, "CellPhone"));
    item.BusinessPhone = WabCleanNumber(WabNamedText(values, count, "BusinessPhone"));
    item.BusinessFax = WabCleanNumber(WabNamedText(values, count, "BusinessFax"));
    return item;
}
