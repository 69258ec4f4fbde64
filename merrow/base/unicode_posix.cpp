// The system's conversions of the code-page tables on systems without the
// Windows conversion functions: the ANSI code page is 1252 and the OEM code
// page 437, converted through the library's own tables; the system knows the
// Windows and DOS code pages of the tables (not the library's Mac number),
// and its default character is '?'.
#include "merrow/base/unicode.h"

namespace {

const unsigned char kDefaultChar = '?';

// The table of a code page this stand-in system knows; -1 when none.
int SystemTable(const UNICODE &tables, int codepage) {
    if (codepage == UNICODE_CPMACROMAN)
        return -1;
    for (int t = 0; t < tables.TableCount && t < UNICODE_TABLECOUNT; t++)
        if (tables.Info[t].CodePage == codepage)
            return t;
    return -1;
}

} // namespace

int UNICODESYSTEM::AnsiCodePage() { return 1252; }

int UNICODESYSTEM::OemCodePage() { return 437; }

BOOL UNICODESYSTEM::ByteToUnit(const UNICODE &tables, unsigned char byte, int codepage, UNICHAR *out) {
    int t = SystemTable(tables, codepage);
    if (t < 0)
        return FALSE;
    const CODEPAGECELL &cell = UNICODE::Cells()[t * 256 + byte];
    *out = cell.CodePage ? (UNICHAR)cell.Unicode : (UNICHAR)0x007F;
    return TRUE;
}

BOOL UNICODESYSTEM::UnitToByte(const UNICODE &tables, UNICHAR unit, int codepage, unsigned char *out) {
    int t = SystemTable(tables, codepage);
    if (t < 0)
        return FALSE;
    const CODEPAGECELL *cells = UNICODE::Cells() + t * 256;
    for (int b = 0; b < 256; b++) {
        if (cells[b].CodePage != 0 && cells[b].Unicode == unit) {
            *out = cells[b].Byte;
            return TRUE;
        }
    }
    *out = kDefaultChar;
    return TRUE;
}
