// The UTF-8 decoders on arbitrary bytes: a text cut into pieces and decoded
// piece by piece with one state gives what the whole decodes to, nothing is
// ever reported, and the units it gives are encoded and decoded again
// unchanged. The 8-bit decoder (STRING::FromUtf8) refuses malformed text
// without a report and leaves its string as it was; what it takes gives the
// low bytes of the wide decoder's units and comes back through Latin-1 to
// UTF-8.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzhooks.h"
#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"

namespace {

std::vector<UNICHAR> Units(const WSTRING &w) {
    return w.Buffer ? std::vector<UNICHAR>(w.Units(), w.Units() + w.Length()) : std::vector<UNICHAR>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size < 1 || size > (1 << 16))
        return 0;
    // The first byte chooses where the pieces are cut; the rest is the text.
    unsigned int cut = data[0];
    const char *text = (const char *)data + 1;
    int len = (int)size - 1;

    WSTRING whole("", 1252);
    UTFSTATE wholestate;
    memset(&wholestate, 0, sizeof(wholestate));
    int n = UNICODE::Utf8ToWide(text, len, whole, &wholestate);
    FUZZ_CHECK(n == whole.Length() && n <= len, "%d units from %d bytes", n, len);

    WSTRING pieces("", 1252);
    UTFSTATE state;
    memset(&state, 0, sizeof(state));
    int total = 0;
    for (int at = 0, k = 0; at < len; k++) {
        int piece = 1 + (int)((cut + 7u * (unsigned)k) % 5u);
        if (piece > len - at)
            piece = len - at;
        total += UNICODE::Utf8ToWide(text + at, piece, pieces, &state);
        at += piece;
    }
    FUZZ_CHECK(total == n && Units(pieces) == Units(whole), "pieces decode to %d units, the whole to %d", total, n);
    FUZZ_CHECK(memcmp(&state, &wholestate, sizeof(state)) == 0, "the pending sequence differs");

    // FromUtf8 drops a sequence cut at the end; its units are those above.
    WSTRING fresh;
    fresh.FromUtf8(text, len);
    std::vector<UNICHAR> f = Units(fresh), w = Units(whole);
    FUZZ_CHECK(f == w, "FromUtf8 differs from the decoder");

    // Encoded again, every unit comes back.
    STRING utf8 = fresh.ToUtf8();
    WSTRING back;
    back.FromUtf8(utf8.Buffer ? utf8.Buffer : "", utf8.Buffer ? utf8.StrLen : 0);
    FUZZ_CHECK(Units(back) == f, "units change through UTF-8");

    STRING eight("unchanged");
    if (!eight.FromUtf8(text, len)) {
        FUZZ_CHECK(eight.StrLen == 9 && memcmp(eight.Buffer, "unchanged", 9) == 0, "a refused text changed the string");
    } else {
        // Well-formed text: the wide decoder reads the same characters.
        FUZZ_CHECK(eight.StrLen == (int)f.size(), "%d bytes for %zu units", eight.StrLen, f.size());
        for (size_t i = 0; i < f.size(); i++)
            FUZZ_CHECK((unsigned char)eight.Buffer[i] == (f[i] & 0xFF), "byte %zu differs from its unit", i);
        STRING latin = eight.ToUtf8FromLatin1();
        STRING again("x");
        FUZZ_CHECK(again.FromUtf8(latin.Buffer, latin.StrLen), "Latin-1 written as UTF-8 is refused");
        FUZZ_CHECK(again.StrLen == eight.StrLen && memcmp(again.Buffer, eight.Buffer, (size_t)eight.StrLen) == 0,
                   "bytes change through Latin-1 and UTF-8");
    }
    return 0;
}
