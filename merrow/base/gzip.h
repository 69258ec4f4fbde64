// Gzip files through zlib: a file compressed into a gzip file (crash dumps),
// a gzip file read back into memory (HTTP bodies), a zlib stream for
// in-memory compression and decompression of STRINGs, data written as a
// gzip file, and GZFILE, a gzip file read or written piece by piece.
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
    // Ends a compression stream: the rest of the compressed data is appended
    // to output (NULL: discarded), in pieces of 4096 bytes until the stream
    // reports its end. TRUE when the stream ended cleanly; FALSE when no
    // compression stream was open.
    BOOL FinishDeflate(STRING *output);

    // ---- in-memory compression (zlib format) -------------------------------

    // Opens a compression stream at level 1 to 9 (another level is reported
    // and opens none: FALSE). A stream still open is ended first.
    BOOL DeflateInit(int compresslevel);
    // Opens a decompression stream; a stream still open is ended first.
    BOOL InflateInit();
    // Feeds the whole input to the open compression stream with partial
    // flushes and appends all output, 4096 bytes at a time. TRUE when the
    // stream took everything; a stream error is reported (a fault of the
    // program: the input cannot cause one) and gives FALSE.
    BOOL Compress(const STRING &input, STRING *output);
    // Feeds the whole input to the open decompression stream the same way;
    // the input may be one piece of a stream, the next piece following in
    // the next call. TRUE when all of it was taken or the stream ended in
    // it; damaged input is logged (never reported: it comes from outside)
    // and gives FALSE. With maxbytes above 0 it stops with FALSE (logged)
    // once output would grow by more than that.
    BOOL Decompress(const STRING &input, STRING *output, long long maxbytes = 0);
    // The compressed form of input at the level (DeflateInit, Compress,
    // FinishDeflate); no buffer when it fails.
    static STRING CompressString(const STRING &input, int compresslevel);
    // The data of a whole compressed stream (InflateInit, Decompress,
    // EndInflate); no buffer when the stream is damaged, cut short or, with
    // maxbytes above 0, would give more than that many bytes (logged).
    static STRING DecompressString(const STRING &input, long long maxbytes = 0);
    // Writes data into a new gzip file (mode "wb"), replacing the file. TRUE
    // when all bytes were written and the file was closed cleanly; FALSE when
    // the file cannot be made or written (a partial file is removed).
    static BOOL WriteFile(const char *file, const STRING &data);

private:
    // One run of the stream over the input with partial flushes (see
    // Compress); the last zlib result (Z_BUF_ERROR without input left counts
    // as Z_OK). maxbytes as in Decompress.
    int RunStream(const STRING &input, STRING *output, int inflating, long long maxbytes);

    GZIP(const GZIP &);
    GZIP &operator=(const GZIP &);
};

// A gzip file read or written piece by piece through zlib's gz functions.
class GZFILE {
public:
    STRING FileName;   // as given
    gzFile hFile;      // the open file; NULL when none
    char Mode;         // 'W' after OpenWrite, 'R' after OpenRead, 0 before

    explicit GZFILE(const char *filename);
    // Closes an open file.
    ~GZFILE();

    // Opens the file for writing (mode "wb", replacing it) / for reading
    // (mode "rb"; a file that is no gzip reads as it is). A file still open
    // is closed first. TRUE when the file opened.
    BOOL OpenWrite();
    BOOL OpenRead();
    // Reads up to n decompressed bytes; out holds them afterwards. Returns
    // the number read, 0 at the end of the file, -1 for a damaged or cut-off
    // file (logged). With no open file it is reported ("this->hFile") and
    // gives 0.
    int Read(int n, STRING &out);
    // Writes the bytes of data; returns the number written (0 on failure).
    // With no open file it is reported ("this->hFile") and gives 0.
    int Write(const STRING &data);
    // Closes the file; TRUE when closing succeeded (for a written file: all
    // data reached it), FALSE when it failed or no file was open.
    BOOL Close();

private:
    GZFILE(const GZFILE &);
    GZFILE &operator=(const GZFILE &);
};
