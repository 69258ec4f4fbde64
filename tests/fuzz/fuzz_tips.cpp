// The tips file on arbitrary files, and the message text reflow on the same
// bytes: every tip kept is non-empty, a plain list's tip is one line, no
// more tips than lines; the reflow never makes a text longer and leaves no
// "\n"; taking tips, forced or not, always ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzzhooks.h"
#include "merrow/window/msgtext.h"
#include "merrow/base/osys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    STRING text;
    text.Make((int)size, data);

    STRINGARRAY tips(64);
    int n = ParseTips(text, tips);
    FUZZ_CHECK(n == tips.GetItemCount(), "%d tips counted, %d held", n, tips.GetItemCount());
    size_t textlen = strnlen((const char *)data, size);
    size_t lines = 1;
    for (size_t i = 0; i < textlen; i++)
        if (data[i] == '\n')
            lines++;
    FUZZ_CHECK((size_t)n <= lines, "%d tips from %zu lines", n, lines);
    int plain = text.Buffer && STRING(text.Buffer).iPos("[TIP]") < 0;
    for (int i = 0; i < n; i++) {
        const STRING *tip = tips.GetItem(i);
        FUZZ_CHECK(tip && tip->NotEmpty(), "tip %d empty", i);
        if (plain)
            FUZZ_CHECK(!memchr(tip->Buffer, '\n', (size_t)tip->StrLen), "plain tip %d holds a line break", i);
    }
    for (int force = 0; force <= 1; force++) {
        int index = size > 0 ? (int)data[0] - 8 : 0;
        STRING tip, heading, body;
        for (int taken = 0; taken <= n && TakeNextTip(tips, &index, force, &tip); taken++) {
            FUZZ_CHECK(tip.NotEmpty(), "an empty tip was taken");
            SplitTip(tip, &heading, &body);
        }
    }

    // The reflow: at most as long as the text without its zero bytes' rest.
    STRING message(text.Buffer ? text.Buffer : "");
    for (int column : {-1, 0, 5, 55}) {
        for (int force = 0; force <= 1; force++) {
            STRING result;
            FormatMessageText(&result, message, column, force);
            FUZZ_CHECK(result.Buffer != NULL, "no result");
            FUZZ_CHECK(result.StrLen <= message.StrLen, "reflow grew %d to %d", message.StrLen, result.StrLen);
            FUZZ_CHECK(!memchr(result.Buffer, '\n', (size_t)result.StrLen), "a \\n left");
        }
    }
    return 0;
}
