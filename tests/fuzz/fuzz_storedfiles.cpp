// The check of the program's stored files ("ondel.cfg", the record-list
// files) on arbitrary bytes: what it keeps as readable is read by the
// record parsers without a single report, quiet ones included; checking
// the kept text again finds nothing more to drop; its record count is what
// the list reader reads; and the newest records cut from it are read as
// that many records.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/core/storedfiles.h"
#include "fuzzhooks.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"

namespace {

bool gStrict = false;

int StrictAssert(const ASSERTREPORT *report) {
    if (gStrict) {
        fprintf(stderr, "report from the kept text: %s at %s:%d (%s)\n", report->Condition, report->File,
                report->Line, report->Info);
        abort();
    }
    return FuzzAssertAborts(report);
}

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    SetAssertHook(&StrictAssert);
    if (size > (1 << 20))
        return 0;
    for (int recordlist = 0; recordlist < 2; recordlist++) {
        STOREDFILE stored;
        CheckStoredBytes((const char *)data, (long long)size, recordlist, stored);
        std::string kept = Text(stored.Text);
        gStrict = true;
        if (recordlist) {
            HASHLIST list;
            int n = list.ReadText(kept.data(), (int)kept.size());
            FUZZ_CHECK(n == stored.Records, "%d records read, %d counted", n, stored.Records);
            for (int keep : {1, 3}) {
                STRING cut(stored.Text);
                int left = KeepNewestRecords(cut, keep);
                FUZZ_CHECK(left == (stored.Records < keep ? stored.Records : keep), "%d records left of %d", left,
                           stored.Records);
                HASHLIST newest;
                int m = newest.ReadText(cut.Buffer ? cut.Buffer : "", cut.Buffer ? cut.StrLen : 0);
                FUZZ_CHECK(m == left, "%d records read after the cut to %d", m, left);
            }
        } else {
            HASH settings;
            settings.ParseText(kept.data(), (int)kept.size());
        }
        gStrict = false;
        STOREDFILE again;
        CheckStoredBytes(kept.data(), (long long)kept.size(), recordlist, again);
        FUZZ_CHECK(!again.Damaged, "the kept text is damaged again: %s", again.Reason.Buffer);
        FUZZ_CHECK(Text(again.Text) == kept, "the kept text changes when checked again");
    }
    return 0;
}
