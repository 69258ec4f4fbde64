// The port monitor's conversion of a print job on arbitrary bytes (any
// program can print anything to the fax printer's port): it must never read
// outside the job, never write past its row table and never assert; every
// page it writes must be a well-formed page BMP of the fax width, and the
// pages must come back from their SFF encoding (less blank rows at a page's
// foot, which the encoder leaves out).
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzzhooks.h"
#include "merrow/media/images.h"
#include "portmonitor/faxjob.h"

namespace {

unsigned int Get32(const unsigned char *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned int)p[3] << 24);
}

void Check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "fuzz_faxjob: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > 1 << 20)
        return 0;
    BASEIMAGE pages("IMAGE BASE:", 65536);
    FAXJOBREPORT report;
    // A smaller document limit than the spooler's keeps each run short.
    const long long limit = 8 << 20;
    int valid = ConvertFaxJob(data, (int)size, &pages, &report, limit);
    Check(valid == report.Valid && (valid == 0 || valid == 1), "validity");
    Check(pages.Length() <= limit, "document limit");
    Check(pages.GetPageCount() == report.Pages, "page count");

    SFFIMAGE sff("IMAGE SFF:", 20000);
    sff.FromBase(&pages);
    std::unique_ptr<BASEIMAGE> back(sff.ToBase());
    Check(back && back->GetPageCount() == report.Pages, "decoded page count");

    const unsigned char *d = pages.Bytes(), *b = back->Bytes();
    int at = 0, bat = 0;
    for (int i = 0; i < report.Pages; i++) {
        const unsigned char *p = d + at, *q = b + bat;
        unsigned int height = Get32(p + 22), fine = p[6] | (p[7] << 8);
        Check(p[0] == 'B' && p[1] == 'M' && Get32(p + 18) == 1728 && (fine == 0 || fine == 1), "page header");
        Check(height <= (fine ? 32768u : 65536u) && (fine || height % 2 == 0), "page height");
        Check(Get32(p + 2) == 62 + height * 216, "page size");
        // The foot's blank rows (first in the data) are not encoded.
        unsigned int blank = 0;
        while (blank < height) {
            const unsigned char *row = p + 62 + (size_t)blank * 216;
            bool zero = true;
            for (int k = 0; k < 216 && zero; k++)
                zero = row[k] == 0;
            if (!zero)
                break;
            blank++;
        }
        // The encoder writes blank lines in runs of 37 as they come; those
        // of the last run that is not complete are not written.
        unsigned int coded = fine ? blank : blank / 2;
        unsigned int dropped = fine ? coded % 37 : 2 * (coded % 37);
        Check(Get32(q + 22) == height - dropped && Get32(q + 18) == 1728, "decoded page size");
        Check(memcmp(q + 62, p + 62 + (size_t)dropped * 216, (size_t)(height - dropped) * 216) == 0, "decoded rows");
        at += (int)Get32(p + 2);
        bat += (int)Get32(q + 2);
    }
    Check(at == pages.Length(), "pages fill the document");
    return 0;
}
