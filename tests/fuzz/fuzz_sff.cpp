// The SFF decoder on arbitrary files: it must never read outside the file,
// never allocate beyond its limits and never assert; every page it returns
// must be a well-formed page BMP.
#include <cstdint>
#include <cstring>

#include "fuzzhooks.h"
#include "merrow/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > 1 << 20)
        return 0;
    SFFIMAGE sff("IMAGE SFF:", 4096);
    sff.DataBuffer().Make((int)size, data);
    BASEIMAGE *base = sff.ToBase();
    if (base != NULL) {
        int pages = base->GetPageCount();
        for (int i = 0; i < pages; i++) {
            if (!base->SelectPage(i))
                abort();
            int length = 0;
            const unsigned char *page = base->CurrentPageBytes(&length);
            if (page == NULL || length < PAGEBMP_HEADERSIZE || memcmp(page, "BM", 2) != 0)
                abort();
            if (base->GetWidth() <= 0 || base->GetWidth() > SFF_MAXWIDTH || base->GetHeight() < 0 ||
                base->GetHeight() > SFF_MAXLINES)
                abort();
        }
        delete base;
    }
    return 0;
}
