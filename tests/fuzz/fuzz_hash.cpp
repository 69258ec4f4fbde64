// The key/value record's text form on arbitrary text: every line is read or
// refused without a question, and what is read is a fixed point of the text
// form: written and read again it gives the same record and the same text.
#include <cstdint>
#include <cstring>

#include "fuzzhooks.h"
#include "merrow/base/hash.h"

namespace {

void CheckSame(const HASH &a, const HASH &b) {
    FUZZ_CHECK(a.Handle == b.Handle, "handle %d, read back %d", a.Handle, b.Handle);
    FUZZ_CHECK((a.Key.Buffer != NULL) == (b.Key.Buffer != NULL), "key present %d, read back %d",
               a.Key.Buffer != NULL, b.Key.Buffer != NULL);
    if (a.Key.Buffer)
        FUZZ_CHECK(a.Key.StrLen == b.Key.StrLen && memcmp(a.Key.Buffer, b.Key.Buffer, a.Key.StrLen) == 0,
                   "key differs");
    int n = a.Keys.GetItemCount();
    FUZZ_CHECK(n == b.Keys.GetItemCount(), "%d names, read back %d", n, b.Keys.GetItemCount());
    FUZZ_CHECK(a.Values.GetItemCount() == n && b.Values.GetItemCount() == n, "names and values differ in number");
    for (int i = 0; i < n; i++) {
        const STRING *na = a.Keys.ppItems[i], *nb = b.Keys.ppItems[i];
        FUZZ_CHECK(na->StrLen == nb->StrLen && memcmp(na->Buffer, nb->Buffer, na->StrLen) == 0, "name %d differs", i);
        // The order: never a name before a smaller one.
        if (i > 0)
            FUZZ_CHECK(StringICompare(a.Keys.ppItems[i - 1]->Buffer, na->Buffer, 0) <= 0, "names %d, %d out of order",
                       i - 1, i);
        const STRING *va = a.Values.ppItems[i], *vb = b.Values.ppItems[i];
        int la = va->Buffer ? va->StrLen : 0, lb = vb->Buffer ? vb->StrLen : 0;
        FUZZ_CHECK(la == lb && (la == 0 || memcmp(va->Buffer, vb->Buffer, la) == 0), "value %d differs", i);
        FUZZ_CHECK((va->Flags & STRINGFLAG_BINARY) == (vb->Flags & STRINGFLAG_BINARY), "value %d binary mark", i);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > (1 << 20))
        return 0;
    HASH read((const char *)data, (int)size);
    STRING text;
    read.SaveToString(text);
    // No line of the written form is one the reader skips or refuses.
    FUZZ_CHECK(text.Buffer != NULL, "no text");
    HASH again(text);
    CheckSame(read, again);
    STRING text2;
    again.SaveToString(text2);
    FUZZ_CHECK(text.StrLen == text2.StrLen && memcmp(text.Buffer, text2.Buffer, text.StrLen) == 0,
               "the text form is no fixed point");
    // Every name is found by its own lookup.
    for (int i = 0; i < read.Keys.GetItemCount(); i++) {
        int at = read.Find(read.Keys.ppItems[i]->Buffer);
        FUZZ_CHECK(at >= 0 && StringICompare(read.Keys.ppItems[at]->Buffer, read.Keys.ppItems[i]->Buffer, 0) == 0,
                   "name %d not found", i);
    }
    return 0;
}
