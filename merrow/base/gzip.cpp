// Gzip files with zlib's gz functions; the stream clean-up of GZIP.
#include "merrow/base/gzip.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"

namespace {

// The file system's form of a path: FILENAME keeps "\" as its separator, the
// host file system outside Windows wants "/".
STRING SystemPath(const char *path) {
    STRING s(path ? path : "");
    s.EnsureBuffer();
#ifndef _WIN32
    // Only the copy in s is changed; the caller's path keeps its backslashes.
    for (int i = 0; i < s.StrLen; i++)
        if (s.Buffer[i] == '\\')
            s.Buffer[i] = '/';
#endif
    return s;
}

// 1 when the path (in the file system's form) names a plain file.
bool IsPlainFile(const STRING &path) {
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(path.Buffer);
    // Reparse points are excluded along with directories and devices, so a link is never taken for
    // a plain file.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT));
#else
    struct stat st;
    // lstat does not follow a symbolic link, so a link counts as not plain even when it leads to a
    // regular file.
    return lstat(path.Buffer, &st) == 0 && S_ISREG(st.st_mode);
#endif
}

} // namespace

// Both directions share the one Stream, so at most one flag is set: each Init method ends whatever
// is running before it starts. The flags also tell the destructor which zlib state has to be
// released.
GZIP::GZIP() : Deflating(0), Inflating(0) { memset(&Stream, 0, sizeof(Stream)); }

GZIP::~GZIP() {
    if (Inflating)
        EndInflate();
    if (Deflating)
        FinishDeflate(NULL);
}

// Copies the source block by block through gzwrite. TRUE needs both a clean run and at least one
// byte: an empty source returns FALSE, yet its finished gzip file stays, since only a failed run
// removes the target.
BOOL GZIP::CompressFile(const char *source, const char *destination) {
    if (!source || !destination) {
        LogitPrint("GZIP::CompressFile without a file name\n");
        return FALSE;
    }
    FILE *in = FILENAME::fsopen(FILENAME(source), "rb", FILENAME_SHARE_DENYNO);
    if (!in) {
        LogitPrint("GZIP::CompressFile cannot open %s\n", source);
        return FALSE;
    }
    STRING target = SystemPath(destination);
    gzFile out = gzopen(target.Buffer, "wb");
    if (!out) {
        LogitPrint("GZIP::CompressFile cannot create %s\n", destination);
        fclose(in);
        return FALSE;
    }
    unsigned char block[GZIP_BLOCKSIZE];
    long long copied = 0;
    BOOL ok = TRUE;
    for (;;) {
        size_t n = fread(block, 1, sizeof(block), in);
        if (n == 0)
            break;
        // gzwrite gives 0 on an error, and n is at least 1 here, so a failure always shows as a
        // mismatch.
        if (gzwrite(out, block, (unsigned)n) != (int)n) {
            ok = FALSE;
            break;
        }
        copied += (long long)n;
    }
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    if (ferror(in))
        ok = FALSE;
    // gzclose writes out what zlib still buffers, so a full disk may show only here. It has to
    // come before the removal below, which also needs the file closed on Windows.
    if (gzclose(out) != Z_OK)
        ok = FALSE;
    fclose(in);
    // A file cut short by a failed read or write is no gzip file: removed
    // (a device such as a full disk's stand-in is never touched).
    if (!ok && IsPlainFile(target)) {
        FILENAME partial;
        partial = destination;
        if (!partial.Delete())
            LogitPrint("GZIP::CompressFile cannot remove the partial %s\n", destination);
    }
    LogitPrint("GZIP::CompressFile %s -> %s, %lld bytes%s\n", source, destination, copied, ok ? "" : " (failed)");
    return (ok && copied > 0) ? TRUE : FALSE;
}

// Unpacks a whole file into one string. A maxbytes of 0 or less sets no limit. gzread passes a
// file without a gzip header through unchanged, so plain files can be read too.
STRING GZIP::ReadFile(const char *file, long long maxbytes, int *toolarge) {
    if (toolarge)
        *toolarge = 0;
    STRING result((const char *)"", GZIP_BLOCKSIZE, STRING_DEFAULTCODEPAGE);
    result.Flags |= STRINGFLAG_DYNABLOCK;
    if (!file)
        return result;
    STRING path = SystemPath(file);
    gzFile in = gzopen(path.Buffer, "rb");
    if (!in) {
        LogitPrint("GZIP::ReadFile cannot open %s\n", file);
        return result;
    }
    unsigned char block[GZIP_BLOCKSIZE];
    for (;;) {
        int n = gzread(in, block, sizeof(block));
        if (n <= 0)
            break;
        // Tested before appending, so result never grows past the limit: with maxbytes 100 and 90
        // bytes held, a block of 10 is taken and one of 11 is refused. A refusal returns an empty
        // string, and toolarge tells it from an empty file.
        if (maxbytes > 0 && (long long)result.StrLen + n > maxbytes) {
            LogitPrint("GZIP::ReadFile %s: content exceeds %lld bytes, refused\n", file, maxbytes);
            if (toolarge)
                *toolarge = 1;
            result = STRING("");
            break;
        }
        result.AppendBytes(block, n);
    }
    gzclose(in);
    return result;
}

BOOL GZIP::EndInflate() {
    inflateEnd(&Stream);
    Inflating = 0;
    return TRUE;
}

// Runs deflate with Z_FINISH until zlib reports the end of the stream, appending the last bytes to
// output. With NULL the same loop runs and the bytes are dropped, which is how the destructor and
// the Init methods abandon a stream. The state is released and the flag cleared even on failure,
// so the object can be initialised again.
BOOL GZIP::FinishDeflate(STRING *output) {
    if (!Deflating)
        return FALSE;
    unsigned char block[GZIP_BLOCKSIZE];
    Stream.next_in = Z_NULL;
    Stream.avail_in = 0;
    int rc;
    // Z_OK: the buffer was filled and more is to come.
    do {
        // deflate advances next_out and lowers avail_out, so both are set anew for each round;
        // what is missing from avail_out is the number of bytes produced.
        Stream.next_out = block;
        Stream.avail_out = sizeof(block);
        rc = deflate(&Stream, Z_FINISH);
        int produced = (int)(sizeof(block) - Stream.avail_out);
        if (output && produced > 0)
            output->AppendBytes(block, produced);
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END)
        LogitPrint("GZIP::FinishDeflate ends with status %d\n", rc);
    deflateEnd(&Stream);
    Deflating = 0;
    return rc == Z_STREAM_END ? TRUE : FALSE;
}

// ---- in-memory compression --------------------------------------------------------------

namespace {
// Bytes handed to gzwrite at a time (its length is an unsigned int).
const int kWritePiece = 1 << 20;
} // namespace

BOOL GZIP::DeflateInit(int compresslevel) {
    if (!(compresslevel >= 1 && compresslevel <= 9)) {
        ARVASSERTINFO(compresslevel>=1 && compresslevel<=9, "%d", compresslevel);
        return FALSE;
    }
    if (Inflating)
        EndInflate();
    if (Deflating)
        FinishDeflate(NULL);
    // Zeroed allocator fields make zlib use its own default memory functions; leftovers from an
    // earlier stream would be read as function pointers.
    memset(&Stream, 0, sizeof(Stream));
    int rc = deflateInit(&Stream, compresslevel);
    if (rc != Z_OK) {
        LogitPrint("GZIP::DeflateInit level %d fails with status %d\n", compresslevel, rc);
        memset(&Stream, 0, sizeof(Stream));
        return FALSE;
    }
    Deflating = 1;
    return TRUE;
}

BOOL GZIP::InflateInit() {
    if (Inflating)
        EndInflate();
    if (Deflating)
        FinishDeflate(NULL);
    memset(&Stream, 0, sizeof(Stream));
    int rc = inflateInit(&Stream);
    if (rc != Z_OK) {
        LogitPrint("GZIP::InflateInit fails with status %d\n", rc);
        memset(&Stream, 0, sizeof(Stream));
        return FALSE;
    }
    Inflating = 1;
    return TRUE;
}

// Feeds one input through the open stream in either direction and appends the result to output.
// Z_OK means the input is used up and the stream can go on with the next one; Z_STREAM_END means
// an inflated stream is complete. Other values are failures, after which output may already hold
// earlier blocks.
int GZIP::RunStream(const STRING &input, STRING *output, int inflating, long long maxbytes) {
    unsigned char block[GZIP_BLOCKSIZE];
    Stream.next_in = (Bytef *)(input.Buffer ? input.Buffer : "");
    Stream.avail_in = (uInt)(input.Buffer ? input.StrLen : 0);
    long long produced = 0;
    int status;
    for (;;) {
        Stream.next_out = block;
        Stream.avail_out = sizeof(block);
        // The partial flush pushes out everything deflate holds for this input, so the receiver
        // can unpack each piece without waiting for the end of the stream. The loop goes on until
        // a call makes no progress: the round after the last one gets Z_BUF_ERROR, which is turned
        // into Z_OK.
        status = inflating ? inflate(&Stream, Z_PARTIAL_FLUSH) : deflate(&Stream, Z_PARTIAL_FLUSH);
        if (status == Z_BUF_ERROR) {
            // No progress: all input taken (and all output given) is success.
            if (Stream.avail_in == 0)
                status = Z_OK;
            break;
        }
        // Only Z_OK (0) and Z_STREAM_END (1) pass. Z_NEED_DICT (2) is positive but is refused as
        // well, since no dictionary is ever supplied here.
        if (status < 0 || status > 1) {
            if (inflating)
                LogitPrint("GZIP::Decompress damaged input: status= %d, avail_in= %d (%s)\n", status,
                           (int)Stream.avail_in, Stream.msg ? Stream.msg : "no message");
            else
                ARVASSERTINFO(status>=0 && status<=1, "status= %d, avail_in= %d", status, (int)Stream.avail_in);
            break;
        }
        int n = (int)(sizeof(block) - Stream.avail_out);
        produced += n;
        // Checked before the block is appended, so output gains at most maxbytes per call. The
        // count starts at 0 in each call and is not a total over the stream.
        if (maxbytes > 0 && produced > maxbytes) {
            LogitPrint("GZIP::Decompress output exceeds %lld bytes, refused\n", maxbytes);
            status = Z_MEM_ERROR;
            break;
        }
        if (output && n > 0)
            output->AppendBytes(block, n);
        if (status != Z_OK)
            break;
    }
    // The stream keeps no pointer into the caller's input.
    Stream.next_in = Z_NULL;
    Stream.avail_in = 0;
    return status;
}

// Can be called repeatedly after DeflateInit; the outputs joined in order form one stream, which
// is complete only after FinishDeflate.
BOOL GZIP::Compress(const STRING &input, STRING *output) {
    if (!Deflating) {
        ARVASSERT(this->Deflating);
        return FALSE;
    }
    return RunStream(input, output, 0, 0) == Z_OK ? TRUE : FALSE;
}

BOOL GZIP::Decompress(const STRING &input, STRING *output, long long maxbytes) {
    if (!Inflating) {
        ARVASSERT(this->Inflating);
        return FALSE;
    }
    int status = RunStream(input, output, 1, maxbytes);
    // The end of the stream is success too.
    return (status == Z_OK || status == Z_STREAM_END) ? TRUE : FALSE;
}

// The result carries the zlib header that deflateInit produces, not that of a gzip file;
// DecompressString is its counterpart. On any failure the empty string is returned instead of a
// partial result.
STRING GZIP::CompressString(const STRING &input, int compresslevel) {
    STRING none;
    GZIP gz;
    if (!gz.DeflateInit(compresslevel))
        return none;
    STRING result((const char *)"", GZIP_BLOCKSIZE, STRING_DEFAULTCODEPAGE);
    if (!gz.Compress(input, &result) || !gz.FinishDeflate(&result))
        return none;
    return result;
}

STRING GZIP::DecompressString(const STRING &input, long long maxbytes) {
    STRING none;
    GZIP gz;
    if (!gz.InflateInit())
        return none;
    STRING result((const char *)"", GZIP_BLOCKSIZE, STRING_DEFAULTCODEPAGE);
    int status = gz.RunStream(input, &result, 1, maxbytes);
    // Taken from total_in because RunStream has already cleared avail_in. For 100 bytes of input
    // whose stream ends after 90, left is 10.
    int left = input.Buffer ? input.StrLen - (int)gz.Stream.total_in : 0;
    gz.EndInflate();
    // Stricter than Decompress: the whole stream must be in this one input, so Z_OK, where more
    // would have to follow, counts as cut short.
    if (status != Z_STREAM_END) {
        if (status == Z_OK)
            LogitPrint("GZIP::DecompressString the stream is cut short after %d bytes\n", input.StrLen);
        return none;
    }
    if (left > 0)
        LogitPrint("GZIP::DecompressString %d bytes after the end of the stream ignored\n", left);
    return result;
}

// Unlike CompressFile, empty data is a success: the loop does not run and gzclose leaves a valid
// gzip file without content.
BOOL GZIP::WriteFile(const char *file, const STRING &data) {
    if (!file) {
        LogitPrint("GZIP::WriteFile without a file name\n");
        return FALSE;
    }
    STRING path = SystemPath(file);
    gzFile out = gzopen(path.Buffer, "wb");
    int length = data.Buffer ? data.StrLen : 0;
    if (!out) {
        LogitPrint("GZIP::WriteFile cannot create %s\n", file);
        return FALSE;
    }
    long long written = 0;
    while (written < length) {
        // 2500000 bytes go out as two pieces of 1048576 and one of 402848.
        int piece = length - (int)written < kWritePiece ? length - (int)written : kWritePiece;
        int n = gzwrite(out, data.Buffer + written, (unsigned)piece);
        if (n <= 0)
            break;
        written += n;
    }
    BOOL ok = written == length ? TRUE : FALSE;
    if (gzclose(out) != Z_OK)
        ok = FALSE;
    if (!ok && IsPlainFile(path)) {
        FILENAME partial;
        partial = file;
        if (!partial.Delete())
            LogitPrint("GZIP::WriteFile cannot remove the partial %s\n", file);
    }
    LogitPrint("GZIP::WriteFile %s, %lld of %d bytes%s\n", file, written, length, ok ? "" : " (failed)");
    return ok;
}

// ---- GZFILE ----------------------------------------------------------------------------------

GZFILE::GZFILE(const char *filename) : FileName(filename), hFile(NULL), Mode(0) {}

GZFILE::~GZFILE() {
    if (hFile)
        Close();
}

// Opening for writing empties an existing file. Mode is set only after success and is not reset by
// Close, so hFile alone tells whether a file is open.
BOOL GZFILE::OpenWrite() {
    if (hFile)
        Close();
    STRING path = SystemPath(FileName.Buffer);
    hFile = gzopen(path.Buffer, "wb");
    if (!hFile) {
        LogitPrint("GZFILE::OpenWrite cannot create %s\n", path.Buffer);
        return FALSE;
    }
    Mode = 'W';
    return TRUE;
}

BOOL GZFILE::OpenRead() {
    if (hFile)
        Close();
    STRING path = SystemPath(FileName.Buffer);
    hFile = gzopen(path.Buffer, "rb");
    if (!hFile) {
        LogitPrint("GZFILE::OpenRead cannot open %s\n", path.Buffer);
        return FALSE;
    }
    Mode = 'R';
    return TRUE;
}

// Returns the number of unpacked bytes, 0 at the end of the file and -1 on a read error; no open
// file or an n of 0 or less also gives 0.
int GZFILE::Read(int n, STRING &out) {
    out.Make(0);
    if (!hFile) {
        ARVASSERT(this->hFile);
        return 0;
    }
    if (n <= 0)
        return 0;
    out.Make(n);
    int got = gzread(hFile, out.Buffer, (unsigned)n);
    int errnum = Z_OK;
    const char *message = gzerror(hFile, &errnum);
    if (got < 0 || (got == 0 && errnum != Z_OK)) {
        // A cut-off file ends with Z_BUF_ERROR where gzread gives 0.
        LogitPrint("GZFILE::Read %s: %s\n", FileName.Buffer ? FileName.Buffer : "<NULL>",
                   message ? message : "read error");
        out.Make(0);
        return -1;
    }
    // gzread may deliver less than asked for near the end: with n 4096 and 1000 bytes left, out is
    // cut to 1000.
    out.Truncate(got);
    return got;
}

// Returns the count of uncompressed bytes accepted; a count below the data's length is the sign of
// an error. Accepted bytes may still sit in zlib's buffer until Close.
int GZFILE::Write(const STRING &data) {
    if (!hFile) {
        ARVASSERT(this->hFile);
        return 0;
    }
    int length = data.Buffer ? data.StrLen : 0;
    int written = 0;
    while (written < length) {
        int piece = length - written < kWritePiece ? length - written : kWritePiece;
        int n = gzwrite(hFile, data.Buffer + written, (unsigned)piece);
        if (n <= 0) {
            int errnum = Z_OK;
            const char *message = gzerror(hFile, &errnum);
            LogitPrint("GZFILE::Write %s: %s\n", FileName.Buffer ? FileName.Buffer : "<NULL>",
                       message ? message : "write error");
            break;
        }
        written += n;
    }
    return written;
}

BOOL GZFILE::Close() {
    if (!hFile)
        return FALSE;
    int rc = gzclose(hFile);
    // Cleared whatever the status, because gzclose releases the handle even when it reports an
    // error; a second Close then returns FALSE instead of using it again.
    hFile = NULL;
    if (rc != Z_OK)
        LogitPrint("GZFILE::Close %s: status %d\n", FileName.Buffer ? FileName.Buffer : "<NULL>", rc);
    return rc == Z_OK ? TRUE : FALSE;
}
