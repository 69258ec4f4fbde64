// Gzip files read back on arbitrary files: zlib's gzip reader under GZIP,
// with the size limit the HTTP client reads with. A file that is not gzip
// comes back unchanged; a whole gzip stream comes back as zlib's own
// in-memory inflater gives it; and whatever is read compresses into a file
// that reads back the same. The same bytes as an in-memory stream for
// GZIP::DecompressString with an output bound: it gives what zlib's own
// inflater gives for a whole stream within the bound, and no buffer for
// anything else.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzhooks.h"
#include "merrow/base/gzip.h"

namespace {

const long long kLimit = 4 << 20;

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// One whole gzip member decoded in memory: true with its bytes, false when
// the stream is damaged, cut short or larger than the limit.
bool InflateMember(const uint8_t *data, size_t size, std::string *out, size_t *used) {
    z_stream z;
    memset(&z, 0, sizeof(z));
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return false;
    z.next_in = (Bytef *)data;
    z.avail_in = (uInt)size;
    unsigned char block[16384];
    int rc;
    do {
        z.next_out = block;
        z.avail_out = sizeof(block);
        rc = inflate(&z, Z_NO_FLUSH);
        out->append((const char *)block, sizeof(block) - z.avail_out);
        if ((long long)out->size() > kLimit)
            rc = Z_MEM_ERROR;
    } while (rc == Z_OK);
    *used = size - z.avail_in;
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// One whole zlib stream decoded in memory, as InflateMember does for gzip.
bool InflateStream(const uint8_t *data, size_t size, long long limit, std::string *out) {
    z_stream z;
    memset(&z, 0, sizeof(z));
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = (Bytef *)data;
    z.avail_in = (uInt)size;
    unsigned char block[16384];
    int rc;
    do {
        z.next_out = block;
        z.avail_out = sizeof(block);
        rc = inflate(&z, Z_NO_FLUSH);
        out->append((const char *)block, sizeof(block) - z.avail_out);
        if ((long long)out->size() > limit)
            rc = Z_MEM_ERROR;
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

void CheckDecompressString(const uint8_t *data, size_t size) {
    const long long bound = 1 << 20;
    STRING input;
    input.Make((int)size, data);
    STRING got = GZIP::DecompressString(input, bound);
    std::string expected;
    bool whole = InflateStream(data, size, bound, &expected);
    if (whole)
        FUZZ_CHECK(Text(got) == expected && got.Buffer, "%d bytes decompressed, zlib gives %zu",
                   got.Buffer ? got.StrLen : -1, expected.size());
    else
        FUZZ_CHECK(!got.Buffer, "a stream zlib refuses gave %d bytes", got.StrLen);
    FUZZ_CHECK(!got.Buffer || got.StrLen <= bound, "%d bytes beyond the bound", got.StrLen);
    if (got.Buffer && got.StrLen > 0) {
        STRING packed = GZIP::CompressString(got, 1 + (int)(size % 9));
        FUZZ_CHECK(Text(GZIP::DecompressString(packed)) == Text(got), "compressed again, the bytes differ");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > (1 << 20))
        return 0;
    const char *name = FuzzWriteFile("input.gz", data, size);
    GZIP gz;
    int toolarge = 0;
    std::string read = Text(gz.ReadFile(name, kLimit, &toolarge));
    FUZZ_CHECK(!toolarge || read.empty(), "a refused file gave %zu bytes", read.size());
    FUZZ_CHECK((long long)read.size() <= kLimit, "%zu bytes beyond the limit", read.size());

    bool gzip = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    if (!gzip)
        FUZZ_CHECK(read == std::string((const char *)data, size), "a file that is no gzip changed");
    std::string member;
    size_t used = 0;
    if (gzip && InflateMember(data, size, &member, &used) && used == size)
        FUZZ_CHECK(toolarge || read == member, "%zu bytes read, the inflater gives %zu", read.size(), member.size());

    CheckDecompressString(data, size);

    if (!read.empty()) {
        FuzzWriteFile("read.bin", read.data(), read.size());
        FUZZ_CHECK(gz.CompressFile("read.bin", "again.gz"), "compression failed");
        FUZZ_CHECK(Text(gz.ReadFile("again.gz")) == read, "compressed and read again, the bytes differ");
    }
    return 0;
}
