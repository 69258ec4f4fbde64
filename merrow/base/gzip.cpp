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
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT));
#else
    struct stat st;
    return lstat(path.Buffer, &st) == 0 && S_ISREG(st.st_mode);
#endif
}

} // namespace

GZIP::GZIP() : Deflating(0), Inflating(0) { memset(&Stream, 0, sizeof(Stream)); }

GZIP::~GZIP() {
    if (Inflating)
        EndInflate();
    if (Deflating) {
        STRING discarded;
        FinishDeflate(&discarded);
    }
}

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
        if (gzwrite(out, block, (unsigned)n) != (int)n) {
            ok = FALSE;
            break;
        }
        copied += (long long)n;
    }
    if (ferror(in))
        ok = FALSE;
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

BOOL GZIP::FinishDeflate(STRING *output) {
    unsigned char block[GZIP_BLOCKSIZE];
    Stream.next_in = Z_NULL;
    Stream.avail_in = 0;
    Stream.next_out = block;
    Stream.avail_out = sizeof(block);
    int rc = deflate(&Stream, Z_FINISH);
    int produced = (int)(sizeof(block) - Stream.avail_out);
    if (output && produced > 0)
        output->AppendBytes(block, produced);
    deflateEnd(&Stream);
    Deflating = 0;
    return rc == Z_STREAM_END ? TRUE : FALSE;
}
