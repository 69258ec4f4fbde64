// Reads records of many names in shuffled order (16,000 and 32,000 names by
// default; the larger one is a file of about 416 KB) and prints the time of
// each read, best of three, from text and from a file. In the same run, as
// the reference, it sorts the same names by the adjacent swaps the record
// used before (a swap whenever a name orders before the one in front of it,
// repeated until a pass swaps nothing) and checks that the record's order is
// exactly that order.
//
//   hash_bench [names ...] [-noref]
//
// The file is written to the current folder and removed at the end.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "merrow/base/hash.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"

namespace {

const int kRuns = 3;

// The text of a record of count names in shuffled order, some of them equal
// but for the case of their letters, with short values; and its names and
// values in text order.
std::string MakeText(int count, std::vector<std::string> &names, std::vector<std::string> &values) {
    std::vector<int> order((size_t)count);
    for (int i = 0; i < count; i++)
        order[(size_t)i] = i;
    unsigned int x = 2463534242u;
    for (int i = count - 1; i > 0; i--) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::swap(order[(size_t)i], order[(size_t)(x % (unsigned)(i + 1))]);
    }
    std::string text;
    names.clear();
    values.clear();
    for (int i = 0; i < count; i++) {
        int n = order[(size_t)i];
        char name[32], value[32];
        // Every tenth name repeats an earlier one in other letter case.
        if (n % 10 == 9)
            snprintf(name, sizeof(name), "k%05d", n - 1);
        else
            snprintf(name, sizeof(name), "K%05d", n);
        snprintf(value, sizeof(value), "v%d", n % 1000);
        names.push_back(name);
        values.push_back(value);
        text += name;
        text += '=';
        text += value;
        text += '\n';
    }
    return text;
}

// The order of the adjacent swaps, on the names' texts.
std::vector<int> SwapOrder(const std::vector<std::string> &names) {
    int n = (int)names.size();
    std::vector<const char *> p((size_t)n);
    std::vector<int> order((size_t)n);
    for (int i = 0; i < n; i++) {
        p[(size_t)i] = names[(size_t)i].c_str();
        order[(size_t)i] = i;
    }
    bool swapped;
    do {
        swapped = false;
        for (int i = n - 1; i >= 1; i--) {
            if (StringICompare(p[(size_t)i], p[(size_t)i - 1], 0) < 0) {
                std::swap(p[(size_t)i], p[(size_t)i - 1]);
                std::swap(order[(size_t)i], order[(size_t)i - 1]);
                swapped = true;
            }
        }
    } while (swapped);
    return order;
}

bool SameOrder(const HASH &h, const std::vector<int> &order, const std::vector<std::string> &names,
               const std::vector<std::string> &values) {
    if (h.Keys.GetItemCount() != (int)order.size())
        return false;
    for (size_t i = 0; i < order.size(); i++) {
        const STRING *name = h.Keys.ppItems[i], *value = h.Values.ppItems[i];
        if (strcmp(name->Buffer, names[(size_t)order[i]].c_str()) != 0 ||
            strcmp(value->Buffer, values[(size_t)order[i]].c_str()) != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    std::vector<int> counts;
    bool reference = true;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-noref") == 0)
            reference = false;
        else if (atoi(argv[i]) > 0)
            counts.push_back(atoi(argv[i]));
    }
    if (counts.empty())
        counts = {16000, 32000};

    int failures = 0;
    FILENAME path("hash_bench.cfg");
    for (int count : counts) {
        std::vector<std::string> names, values;
        std::string text = MakeText(count, names, values);
        STRING file;
        file.Make((int)text.size(), text.data());
        if (!BINARY::Save(file, path, "w")) {
            printf("hash_bench: the file cannot be written\n");
            return 1;
        }
        double besttext = 0, bestfile = 0;
        for (int run = 0; run < kRuns; run++) {
            double t0 = OSYS::GetPerformanceSeconds();
            HASH fromtext(text.data(), (int)text.size());
            double t1 = OSYS::GetPerformanceSeconds();
            HASH fromfile;
            BOOL loaded = fromfile.Load(path);
            double t2 = OSYS::GetPerformanceSeconds();
            if (!loaded || fromtext.Keys.GetItemCount() != count || fromfile.Keys.GetItemCount() != count) {
                printf("hash_bench: %d names read as %d and %d\n", count, fromtext.Keys.GetItemCount(),
                       fromfile.Keys.GetItemCount());
                failures++;
            }
            if (run == 0 || t1 - t0 < besttext)
                besttext = t1 - t0;
            if (run == 0 || t2 - t1 < bestfile)
                bestfile = t2 - t1;
        }
        printf("%d names (%llu bytes): read from text %.4f s, from the file %.4f s (best of %d)\n", count,
               path.GetSize(), besttext, bestfile, kRuns);
        if (reference) {
            double r0 = OSYS::GetPerformanceSeconds();
            std::vector<int> order = SwapOrder(names);
            double r1 = OSYS::GetPerformanceSeconds();
            HASH check(text.data(), (int)text.size());
            bool same = SameOrder(check, order, names, values);
            printf("%d names: adjacent swaps alone %.3f s; the record's order is %s\n", count, r1 - r0,
                   same ? "the same" : "DIFFERENT");
            if (!same)
                failures++;
        }
    }
    path.Delete();
    return failures ? 1 : 0;
}
