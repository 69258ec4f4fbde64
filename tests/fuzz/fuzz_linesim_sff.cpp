// The line simulator's look into SFF documents on arbitrary bytes: the walk
// over the records ends and stays inside the bytes; bytes that do not start
// with a document header are no document; the pages of a document cut short
// are never more than those of the whole; and the first page's resolution
// is known exactly when there is a page.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzhooks.h"
#include "media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > (1 << 20))
        return 0;
    std::vector<uint8_t> doc(data, data + size);
    int pages = linesim::CountSffPages(doc);
    bool header = size >= 20 && memcmp(data, "Sfff", 4) == 0;
    FUZZ_CHECK(header ? pages >= 0 : pages == -1, "%d pages, header %d", pages, header);
    // Every page has a header of at least three bytes.
    FUZZ_CHECK(pages <= (int)(size / 3), "%d pages in %zu bytes", pages, size);
    int resolution = linesim::SffFirstPageResolution(doc);
    FUZZ_CHECK(pages > 0 ? (resolution == 0 || resolution == 1) : resolution == -1, "resolution %d with %d pages",
               resolution, pages);
    for (size_t cut = 20; cut < size; cut += 1 + size / 16) {
        std::vector<uint8_t> part(data, data + cut);
        int partial = linesim::CountSffPages(part);
        FUZZ_CHECK(partial <= pages, "%d pages in the first %zu bytes, %d in all", partial, cut, pages);
    }
    return 0;
}
