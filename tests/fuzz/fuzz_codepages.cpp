// The code-page conversions on arbitrary text: bytes of each code page to
// UTF-16 and back, and UTF-16 units (the text read as units) to each code
// page and back. Nothing is reported for any byte or unit, and the bytes a
// conversion gives are a fixed point: converted to UTF-16 and back they stay.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzhooks.h"
#include "merrow/base/unicode.h"

namespace {

const int kCodePages[] = {1252, 437, 1250, 1251, 1253, 737, 866, 852, UNICODE_CPMACROMAN, 850, 1000,
                          UNICODE_CPFLAT, UNICODE_CPSYSTEM};

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

std::string Narrow(const WSTRING &w, int codepage) {
    STRING s;
    s.FromWide(w.Buffer ? w.Units() : (const UNICHAR *)u"", w.Length(), codepage);
    return Text(s);
}

// Bytes of the code page, converted to units and back, give bytes that stay
// as they are through a further round. (One round may change bytes: those
// the table leaves undefined, and the few whose unit lies beyond the tables'
// index, such as the ligatures of Mac OS Roman.)
void CheckBytes(const std::string &bytes, int codepage, const char *what) {
    WSTRING wide;
    wide.SetText(bytes.data(), (int)bytes.size(), codepage);
    FUZZ_CHECK(wide.Length() == (int)bytes.size(), "%s: %d units from %zu bytes", what, wide.Length(), bytes.size());
    std::string once = Narrow(wide, codepage);
    FUZZ_CHECK(once.size() == bytes.size(), "%s: %zu bytes from %zu units", what, once.size(), bytes.size());
    WSTRING again;
    again.SetText(once.data(), (int)once.size(), codepage);
    FUZZ_CHECK(Narrow(again, codepage) == once, "%s: bytes of code page %d are no fixed point", what, codepage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size < 1 || size > (1 << 16))
        return 0;
    int codepage = kCodePages[data[0] % (sizeof(kCodePages) / sizeof(kCodePages[0]))];
    const char *text = (const char *)data + 1;
    int len = (int)size - 1;
    CheckBytes(std::string(text, (size_t)len), codepage, "bytes");

    // The text as units (pairs of bytes) to bytes: one byte per unit, and
    // those bytes behave as any bytes of the code page.
    std::vector<UNICHAR> units((size_t)len / 2);
    for (size_t i = 0; i < units.size(); i++)
        units[i] = (UNICHAR)((unsigned char)text[2 * i] | ((unsigned char)text[2 * i + 1] << 8));
    WSTRING fromunits(units.empty() ? u"" : units.data(), (int)units.size());
    std::string narrowed = Narrow(fromunits, codepage);
    FUZZ_CHECK(narrowed.size() == units.size(), "%zu bytes from %zu units", narrowed.size(), units.size());
    CheckBytes(narrowed, codepage, "units");
    // A unit the code page's table holds comes back.
    UNICODE *tables = UNICODE::Instance();
    for (size_t i = 0; i < units.size(); i++) {
        UNICHAR u = units[i];
        if (codepage == UNICODE_CPSYSTEM || codepage == UNICODE_CPFLAT || u >= UNICODE_INDEXLIMIT || u < 0x20)
            continue;
        int table = tables->FindCodePage(codepage == 1000 ? 1252 : codepage);
        for (int b = 0; table >= 0 && b < 256; b++)
            if (UNICODE::Cells()[table * 256 + b].Unicode == u) {
                FUZZ_CHECK(tables->ToUnicode((unsigned char)narrowed[i], codepage) == u,
                           "U+%04X of code page %d does not come back", (unsigned)u, codepage);
                break;
            }
    }
    return 0;
}
