// The SFF decoder on arbitrary files: it must never read outside the file,
// never allocate beyond its limits and never assert; every page it returns
// must be a well-formed page BMP.
#include <cstdint>
#include <cstring>

#include "fuzzhooks.h"
#include "merrow/media/images.h"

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
            // A page holds at most SFF_MAXLINES lines; lines of normal
            // resolution come out twice.
            int fine = page[6] | (page[7] << 8);
            int width = base->GetWidth(), height = base->GetHeight();
            if (width <= 0 || width > SFF_MAXWIDTH || height < 0 || (fine != 0 && fine != 1) ||
                height > (fine ? SFF_MAXLINES : 2 * SFF_MAXLINES) || (!fine && height % 2 != 0))
                abort();
            if ((long long)length != PAGEBMP_HEADERSIZE + (long long)height * ((width + 7) / 8))
                abort();
        }
        delete base;
    }
    return 0;
}
