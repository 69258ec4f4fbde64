// The reader of the secondary caller file in CSV form on arbitrary files:
// every line becomes one completed, locked caller entry whose Number holds
// none of " /-()", whatever the bytes. Nothing may assert.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/core/listfiles.h"
#include "fuzz_listfiles.h"
#include "fuzzhooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > 1 << 16)
        return 0;
    if (!WriteInputFile("input.csv", data, size))
        abort();
    HASHLIST list;
    int n = ReadSecondaryCsvFile(FILENAME("input.csv"), list);
    if (n != list.GetItemCount())
        abort();
    for (int i = 0; i < n; i++) {
        HASH *entry = list.GetItem(i);
        if (entry->Keys.GetItemCount() != 14 || !entry->LockTable || entry->Handle == 0)
            abort();
        const STRING *number = entry->Get("Number");
        if (!number || !number->Buffer || strpbrk(number->Buffer, " /-()"))
            abort();
        for (const char *key : {"Name", "Blink", "Sound", "NoPopup"}) {
            const STRING *v = entry->Get(key);
            if (!v || !v->Buffer || (v->StrLen > 0 && (v->Buffer[0] == '"' || v->Buffer[v->StrLen - 1] == '"')))
                abort();
        }
    }
    return 0;
}
