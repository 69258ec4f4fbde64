// Code pages and the character sets of GDI fonts.
#include "merrow/base/charsets.h"

// Decides by one stateless switch, in which several code pages share a set; a page without its own
// case hands back defaultcharset unchanged, whatever its value.
int CharsetFromCodePage(int codepage, int defaultcharset) {
    switch (codepage) {
    case 0:
    case 850:
    case 1000:
    case 1252:
        return CHARSETS_ANSI;
    case 437:
    case 737:
    case 852:
    case 866:
        return CHARSETS_OEM;
    case 1250:
        return CHARSETS_EASTEUROPE;
    case 1251:
        return CHARSETS_RUSSIAN;
    case 1253:
        return CHARSETS_GREEK;
    case -1:
        return CHARSETS_DEFAULT;
    default:
        return defaultcharset;
    }
}
