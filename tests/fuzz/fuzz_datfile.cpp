// The readers of the tab-separated ".dat" files of older versions on
// arbitrary files: every line becomes one record whose keys are only the
// named fields, whatever the bytes (escapes, zero bytes, long lines), and the
// completions of the three record kinds accept every result. Nothing may
// assert.
#include <cstdint>
#include <cstdlib>

#include "app/core/appcore.h"
#include "app/core/listfiles.h"
#include "fuzz_listfiles.h"
#include "fuzzhooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > 1 << 16)
        return 0;
    if (!WriteInputFile("input.dat", data, size))
        abort();
    struct {
        const char *const *Fields;
        int Count;
        void (*Complete)(HASH &);
        int Keys;   // keys of a completed record
    } const kinds[] = {
        {kCallListDatFields, kCallListDatFieldCount, &APPCORE::CompleteCallRecord, 15},
        {kCallersDatFields, kCallersDatFieldCount, [](HASH &h) { CALLERS::CompleteEntry(h); }, 14},
        {kTargetsDatFields, kTargetsDatFieldCount, &APPCORE::CompleteTargetEntry, 50},
    };
    const auto &kind = kinds[size % 3];
    HASHLIST list;
    int n = ReadDatFile(FILENAME("input.dat"), kind.Fields, kind.Count, list);
    // -1: bytes but no line (a file opening with the text end mark 0x1A);
    // the converter then keeps the old file, and the list stays untouched.
    if (n == -1 && size > 0 && list.GetItemCount() == 0)
        return 0;
    if (n < 0 || n != list.GetItemCount())
        abort();
    for (int i = 0; i < n; i++) {
        HASH *record = list.GetItem(i);
        if (record->Keys.GetItemCount() > kind.Count)
            abort();
        kind.Complete(*record);
        if (record->Keys.GetItemCount() != kind.Keys || !record->LockTable)
            abort();
    }
    return 0;
}
