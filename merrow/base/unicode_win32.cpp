// The system's conversions of the code-page tables on Windows: the ANSI and
// OEM code pages of the running system, MultiByteToWideChar and
// WideCharToMultiByte with the system's default character.
#include <windows.h>

#include "merrow/base/unicode.h"

int UNICODESYSTEM::AnsiCodePage() { return (int)GetACP(); }

int UNICODESYSTEM::OemCodePage() { return (int)GetOEMCP(); }

BOOL UNICODESYSTEM::ByteToUnit(const UNICODE &, unsigned char byte, int codepage, UNICHAR *out) {
    if (codepage < 0)
        return FALSE;
    char c = (char)byte;
    WCHAR unit = 0;
    if (MultiByteToWideChar((UINT)codepage, MB_PRECOMPOSED, &c, 1, &unit, 1) != 1)
        return FALSE;
    *out = (UNICHAR)unit;
    return TRUE;
}

BOOL UNICODESYSTEM::UnitToByte(const UNICODE &, UNICHAR unit, int codepage, unsigned char *out) {
    if (codepage < 0)
        return FALSE;
    WCHAR w = (WCHAR)unit;
    char bytes[8];
    int rc = WideCharToMultiByte((UINT)codepage, 0, &w, 1, bytes, (int)sizeof(bytes), NULL, NULL);
    if (rc == 1) {
        *out = (unsigned char)bytes[0];
        return TRUE;
    }
    if (rc > 1) {
        // More than one byte (a multi-byte code page): one byte can only be
        // the code page's default character.
        CPINFO info;
        if (GetCPInfo((UINT)codepage, &info)) {
            *out = info.DefaultChar[0];
            return TRUE;
        }
    }
    return FALSE;
}
