// The router call-list export as a router (or whatever answers on its
// address) may send it: arbitrary text, the last imported line taken from the
// text itself. Every entry read has a time after 1970, a caller without
// blanks, and the CSV line it came from; nothing may assert.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/routercalls.h"
#include "fuzzhooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    std::string text(reinterpret_cast<const char *>(data), size);
    // A line of the text as the one imported last, chosen by the first byte.
    std::string last;
    if (size) {
        size_t start = text.find('\n', data[0] % (size ? size : 1));
        if (start != std::string::npos) {
            size_t end = text.find('\n', start + 1);
            last = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        }
    }
    std::vector<ROUTERCALL> calls;
    ReadRouterCallList(STRING(text.c_str()), STRING(last.c_str()), STRING("a|b $SEC|c|d|e|f"),
                       STRING("a|b|c|Duration $MIN min $SEC s|e"), calls);
    for (const ROUTERCALL &c : calls) {
        FUZZ_CHECK(c.Time >= 0, "time %lld", c.Time);
        FUZZ_CHECK(!c.Caller.Buffer || !strchr(c.Caller.Buffer, ' '), "caller %s", c.Caller.Buffer);
        FUZZ_CHECK(c.Line.NotEmpty(), "an entry without its line");
    }
    // The password cannot add a field or a line to the form body.
    STRING form = RouterCallListForm(2, STRING(text.c_str()));
    const int fixed = (int)strlen("getpage=../html/de/FRITZ!Box_Anrufliste.csv&login:command/password=");
    for (int i = fixed; i < form.StrLen; i++)
        FUZZ_CHECK(form.Buffer[i] != ' ' && form.Buffer[i] != '\n' && form.Buffer[i] != '&' && form.Buffer[i] != '=',
                   "form %s", form.Buffer);
    return 0;
}
