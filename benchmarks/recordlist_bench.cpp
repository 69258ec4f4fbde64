// Loads and saves a call list of 50,000 records (by default) and prints the
// records per second of each.
//
//   recordlist_bench [records] [file]
//
// The records look like the call list's: a handle, the caller's and the own
// number with their descriptions, times, status, type and message file. The
// file is written to the current folder unless another is given, and removed
// at the end.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"

namespace {

const int kRuns = 3;

void FillCallList(HASHLIST &list, int count) {
    static const char *const kStatus[] = {"ANSWERED", "MISSED", "REJECTED_SOFT", "IGNORED", "RECORDED"};
    static const char *const kType[] = {"VOICE", "FAX", "DATA", "MONITOR"};
    static const char *const kCallers[] = {"M\xfcller, Hans", "Office Berlin", "", "Dr. Sch\xe4" "fer {Praxis}",
                                           "Stadtwerke = Service"};
    HASH record;
    for (int i = 0; i < count; i++) {
        record.Handle = i + 1;
        record.Key.Printf("%d", 1000000 + i);
        STRING number;
        number.Printf("030%07d", (i * 7919) % 10000000);
        record["Canonical"].Printf("+4930%07d", (i * 7919) % 10000000);
        record["CallerDescription"] = STRING(kCallers[i % 5]);
        record["CallerNumber"] = number;
        record["TargetDescription"] = STRING(i % 3 ? "Office" : "Home\tline 2");
        record["TargetNumber"].Printf("555%04d", i % 16);
        record["LTime"].Printf("%d", 1700000000 + i * 37);
        record["DateTime"].Printf("2024-%02d-%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                                  (i * 13) % 60);
        record["Status"] = STRING(kStatus[i % 5]);
        record["Type"] = STRING(kType[i % 4]);
        if (i % 4 == 0)
            record["MsgFile"].Printf("C:\\Ondel\\messages\\msg%06d.wav", i);
        else
            record["MsgFile"] = STRING("");
        record["MsgSeen"] = STRING(i % 2 ? "1" : "0");
        record["HowMany"].Printf("%d", 1 + i % 3);
        list.AddItem(record);
    }
}

} // namespace

int main(int argc, char **argv) {
    // Figures appear as they come, also when the output goes to a file.
    setvbuf(stdout, NULL, _IONBF, 0);
    int count = argc > 1 ? atoi(argv[1]) : 50000;
    if (count <= 0)
        count = 50000;
    FILENAME path(argc > 2 ? argv[2] : "recordlist_bench.inf");

    HASHLIST calls;
    double t0 = OSYS::GetPerformanceSeconds();
    FillCallList(calls, count);
    double built = OSYS::GetPerformanceSeconds() - t0;
    printf("recordlist_bench: %d records built in %.3f s\n", calls.GetItemCount(), built);

    double bestsave = 0, bestload = 0;
    int failures = 0;
    for (int run = 0; run < kRuns; run++) {
        double s0 = OSYS::GetPerformanceSeconds();
        int saved = calls.Save(path);
        double save = OSYS::GetPerformanceSeconds() - s0;

        HASHLIST loaded;
        double l0 = OSYS::GetPerformanceSeconds();
        int read = loaded.Load(path);
        double load = OSYS::GetPerformanceSeconds() - l0;

        // The loaded list must write the same file again.
        STRING a, b;
        calls.AppendText(a);
        loaded.AppendText(b);
        bool same = saved == count && read == count && a.StrLen == b.StrLen &&
                    (a.StrLen == 0 || memcmp(a.Buffer, b.Buffer, (size_t)a.StrLen) == 0);
        if (!same) {
            printf("recordlist_bench: run %d: saved %d, read %d records, texts %s\n", run + 1, saved, read,
                   a.StrLen == b.StrLen ? "differ" : "differ in length");
            failures++;
        }
        printf("run %d: save %.3f s (%.0f records/s), load %.3f s (%.0f records/s), file %llu bytes\n", run + 1,
               save, count / save, load, count / load, path.GetSize());
        if (run == 0 || save < bestsave)
            bestsave = save;
        if (run == 0 || load < bestload)
            bestload = load;
    }
    printf("best of %d: save %.0f records/s, load %.0f records/s\n", kRuns, count / bestsave, count / bestload);
    path.Delete();
    return failures ? 1 : 0;
}
