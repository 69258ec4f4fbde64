// The area-code file reader on arbitrary bytes: every item it makes is a
// digit code, a tab, an area of digits and "*" that does not begin with "*"
// (or nothing), a tab and a name that is neither empty nor holds a tab, a
// line feed or a zero byte; every line gives at most one item. Nothing may
// assert.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/core/areacodes.h"
#include "fuzzhooks.h"

namespace {

bool Digits(const char *p, size_t n, bool star) {
    for (size_t i = 0; i < n; i++)
        if ((p[i] < '0' || p[i] > '9') && !(star && i > 0 && p[i] == '*'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > 1 << 16)
        return 0;
    STRINGARRAY table;
    int n = ParseAreaCodeText((const char *)data, (int)size, table);
    if (n != table.GetItemCount())
        abort();
    size_t lines = 1;
    for (size_t i = 0; i < size; i++)
        lines += data[i] == '\n';
    if ((size_t)n > lines)
        abort();
    for (int i = 0; i < n; i++) {
        const STRING *item = table.GetItem(i);
        if (!item || !item->Buffer || (int)strlen(item->Buffer) != item->StrLen)
            abort();
        const char *text = item->Buffer;
        const char *tab1 = strchr(text, '\t');
        const char *tab2 = tab1 ? strchr(tab1 + 1, '\t') : NULL;
        if (!tab1 || !tab2 || tab1 == text || !Digits(text, (size_t)(tab1 - text), false) ||
            !Digits(tab1 + 1, (size_t)(tab2 - tab1 - 1), true))
            abort();
        const char *name = tab2 + 1;
        if (!name[0] || strpbrk(name, "\t\n"))
            abort();
    }
    return 0;
}
