// Gzip files through zlib: a file compressed into a gzip file (crash dumps),
// a gzip file read back into memory (HTTP bodies), and a zlib stream for
// in-memory compression and decompression with its clean-up.
//
// Platform-neutral; zlib is linked statically into the Windows programs.
#pragma once

#include <zlib.h>

#include "merrow/base/arvextypes.h"
#include "merrow/base/strings.h"

// Bytes per read and write of the file operations.
#define GZIP_BLOCKSIZE 4096

class GZIP {
public:
    z_stream Stream;   // in-memory compression or decompression; all zero at first
    int Deflating;     // a compression stream is open
    int Inflating;     // a decompression stream is open

    GZIP();
    ~GZIP();

    // Compresses the source file into a gzip file (zlib's default level).
    // TRUE when at least one byte was copied; FALSE when the source cannot
    // be opened (no destination is made), when the destination cannot be
    // made, and for an empty source (whose gzip file is still made).
    BOOL CompressFile(const char *source, const char *destination);

    // The whole content of a gzip file, decompressed; a file that is not
    // gzip is read unchanged. An empty text when the file cannot be opened.
    // With maxbytes above 0 reading stops as soon as the content would
    // exceed that many bytes: the result is then the empty text and
    // *toolarge (when given) is set to 1, else it is set to 0.
    STRING ReadFile(const char *file, long long maxbytes = 0, int *toolarge = NULL);

    // Ends a decompression stream; TRUE.
    BOOL EndInflate();
    // Ends a compression stream: the bytes of one final deflate call (at
    // most 4096) are appended to output. TRUE when the stream ended cleanly.
    BOOL FinishDeflate(STRING *output);

private:
    GZIP(const GZIP &);
    GZIP &operator=(const GZIP &);
};
