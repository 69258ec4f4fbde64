// Calls from the command line: any text is split without reading past its
// end (the input is copied to a buffer of its exact size), the count is the
// number of items, the name is an optional "!" and a run of name characters,
// and an argument that was not quoted is never empty and holds no separator
// and no ")". The first byte is the extra quote character.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzhooks.h"
#include "merrow/base/arvex.h"
#include "merrow/base/stringarray.h"

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    char quote = (char)data[0];
    std::vector<char> text(data + 1, data + size);
    text.push_back(0);
    size_t length = strlen(text.data());
    text.resize(length + 1);
    text.shrink_to_fit();

    STRINGARRAY out;
    int n = ARVEXAPP::ParseCall(text.data(), out, quote);
    if (n != out.GetItemCount() || n < 1)
        __builtin_trap();
    const char *name = out.GetItem(0)->Buffer ? out.GetItem(0)->Buffer : "";
    if (name[0] == '!')
        name++;
    for (const char *p = name; *p; p++)
        if (!IsNameChar(*p))
            __builtin_trap();
    for (int i = 1; i < n; i++) {
        const char *item = out.GetItem(i)->Buffer ? out.GetItem(i)->Buffer : "";
        if (strlen(item) > length)
            __builtin_trap();
        // A quoted argument keeps anything but its own quote; an unquoted one
        // is a run up to the next separator.
        if (!strchr(text.data(), '\'') && !strchr(text.data(), '"') && (quote == 0 || !strchr(text.data(), quote))) {
            if (!item[0] || strpbrk(item, " \t,)"))
                __builtin_trap();
        }
    }
    return 0;
}
