// The backslash escapes and Base64 on arbitrary text. Unescape reports a
// malformed escape quietly and never reads past its text; what it gives is
// escaped and unescaped again unchanged. FromBase64 skips every byte outside
// its alphabet, so the text reduced to the alphabet decodes alike, and what
// it gives is encoded and decoded again unchanged.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzhooks.h"
#include "merrow/base/strings.h"

namespace {

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

STRING Make(const std::string &bytes) {
    STRING s;
    s.Make((int)bytes.size(), bytes.data());
    return s;
}

bool InAlphabet(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > (1 << 20))
        return 0;
    std::string in((const char *)data, size);
    STRING input = Make(in);

    for (int keep = 0; keep < 2; keep++) {
        std::string plain = Text(input.Unescape(keep));
        // An escape never gives more bytes than it takes.
        FUZZ_CHECK(plain.size() <= in.size() + 1, "%zu bytes from %zu", plain.size(), in.size());
        STRING escaped = Make(plain).Escape("={}");
        for (int i = 0; i < escaped.StrLen; i++) {
            unsigned char c = (unsigned char)escaped.Buffer[i];
            FUZZ_CHECK(c >= 0x20 && c < 0x80 && c != '=' && c != '{' && c != '}', "raw byte %02x in the escape form",
                       c);
        }
        FUZZ_CHECK(Text(escaped.Unescape(0)) == plain, "escape and unescape differ (keep %d)", keep);
        // Without a backslash there is nothing to decode.
        if (in.find('\\') == std::string::npos)
            FUZZ_CHECK(plain == in, "text without escapes changed");
    }

    std::string bytes = Text(input.FromBase64());
    std::string reduced;
    for (unsigned char c : in)
        if (InAlphabet(c))
            reduced += (char)c;
    FUZZ_CHECK(Text(Make(reduced).FromBase64()) == bytes, "foreign bytes change the decoding");
    FUZZ_CHECK(bytes.size() <= reduced.size() * 3 / 4 + 3, "%zu bytes from %zu characters", bytes.size(),
               reduced.size());
    for (int breaks = 0; breaks < 2; breaks++) {
        STRING encoded = Make(bytes).ToBase64(breaks);
        FUZZ_CHECK(Text(encoded.FromBase64()) == bytes, "Base64 round trip differs (line breaks %d)", breaks);
    }
    return 0;
}
