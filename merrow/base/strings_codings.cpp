// String codings (hex, Base64, backslash escapes), whole-file load and save,
// and the CRC-32 accumulator. Platform-neutral; the two file system services
// that saving needs (commit to disk, atomic replace) come from
// strings_codings_win32.cpp or strings_codings_posix.cpp.
#include "merrow/base/strings.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysdir.h"
#include "merrow/base/osysfile.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Output collected in a small local buffer and appended to the result in runs.
// Kept small: worker threads run on 32 KB stacks.
class RUNBUFFER {
public:
    explicit RUNBUFFER(STRING &out) : Out(out), Used(0) {}
    ~RUNBUFFER() { Flush(); }

    void Put(char c) {
        if (Used == (int)sizeof(Run))
            Flush();
        Run[Used++] = c;
    }
    void Put2(char a, char b) {
        if (Used > (int)sizeof(Run) - 2)
            Flush();
        Run[Used++] = a;
        Run[Used++] = b;
    }
    void PutBytes(const char *bytes, int n) {
        if (n <= 0)
            return;
        if (n > (int)sizeof(Run) - Used) {
            Flush();
            if (n >= (int)sizeof(Run)) {
                Out.AppendBytes(bytes, n);
                return;
            }
        }
        memcpy(Run + Used, bytes, (size_t)n);
        Used += n;
    }
    void Flush() {
        if (Used > 0)
            Out.AppendBytes(Run, Used);
        Used = 0;
    }

private:
    STRING &Out;
    int Used;
    char Run[256];
    RUNBUFFER(const RUNBUFFER &);
    RUNBUFFER &operator=(const RUNBUFFER &);
};

// A fresh result: the empty text, code page 1252.
STRING EmptyResult() {
    STRING result;
    result.EnsureBuffer();
    return result;
}

// ---- Base64 decoding table ---------------------------------------------------------

const unsigned char kB64Skip = 0xFF;  // a byte outside the alphabet
const unsigned char kB64Pad = 0x40;   // "="

struct BASE64DECODE {
    unsigned char Value[256];
    BASE64DECODE() {
        memset(Value, kB64Skip, sizeof(Value));
        for (int i = 0; i < 64; i++)
            Value[(unsigned char)kBase64Alphabet[i]] = (unsigned char)i;
        Value[(unsigned char)'='] = kB64Pad;
    }
};

// Built on the first decode. The initialisation of a local static is
// synchronised by the language: a second thread waits for the first build.
const BASE64DECODE &Base64Table() {
    static const BASE64DECODE table;
    return table;
}

// ---- CRC-32 table -----------------------------------------------------------------

struct CRCTABLE {
    unsigned int Entry[256];
    constexpr CRCTABLE() : Entry() {
        for (unsigned int n = 0; n < 256; n++) {
            unsigned int c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            Entry[n] = c;
        }
    }
};

// Computed by the compiler: nothing to build at run time, nothing to race on.
constexpr CRCTABLE kCrcTable;
static_assert(kCrcTable.Entry[1] == 0x77073096u, "reflected CRC-32 table");

inline unsigned int CrcStep(unsigned int crc, unsigned char byte) {
    return kCrcTable.Entry[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

// ---- whole-file load and save -----------------------------------------------------

const int kLoadPiece = 32768;
const unsigned long long kLoadBlock = 65536;
// A STRING holds at most 2 GB; larger files are refused before anything is read.
const unsigned long long kLoadMax = 0x7FFF0000ull - kLoadBlock;

// The system's message text for an error code.
void ErrorText(unsigned long code, char *buffer, int size) {
    if (OSYS::GetErrorText(code, buffer, size) <= 0)
        snprintf(buffer, (size_t)size, "error %lu", code);
}

// The value of a stream handle for log lines written after it was closed.
inline void *HandleForLog(FILE *f) { return (void *)(uintptr_t)f; }

// Text mode unless the mode asks for binary.
inline bool IsTextMode(const char *mode) { return strchr(mode, 'b') == NULL; }

// Turns CR LF into LF in place over the n new bytes at data.Buffer + data.StrLen
// and stops at a byte 0x1A. A CR at the end of the previous piece is still the
// last byte of the content, so a pair split across two reads is joined too.
// Returns TRUE when 0x1A ended the text.
BOOL TextModeAppend(STRINGBASE &data, int n) {
    char *p = data.Buffer;
    int out = data.StrLen;
    int end = data.StrLen + n;
    BOOL ended = FALSE;
    for (int in = data.StrLen; in < end; in++) {
        char c = p[in];
        if (c == 0x1A) {
            ended = TRUE;
            break;
        }
        if (c == '\n' && out > 0 && p[out - 1] == '\r') {
            p[out - 1] = '\n';
            continue;
        }
        p[out++] = c;
    }
    data.StrLen = out;
    p[out] = 0;
    return ended;
}

// Writes the content to the stream, LF as CR LF in text mode. Returns the
// number of content bytes written; stops at the first short write.
int WriteContent(FILE *f, const char *bytes, int len, bool text) {
    if (!text)
        return (int)fwrite(bytes, 1, (size_t)len, f);
    int done = 0;
    while (done < len) {
        const char *lf = (const char *)memchr(bytes + done, '\n', (size_t)(len - done));
        int run = lf ? (int)(lf - (bytes + done)) : len - done;
        if (run > 0) {
            int w = (int)fwrite(bytes + done, 1, (size_t)run, f);
            done += w;
            if (w < run)
                return done;
        }
        if (!lf)
            break;
        if (fwrite("\r\n", 1, 2, f) != 2)
            return done;
        done++;
    }
    return done;
}

// Counter that keeps the temporary names of concurrent saves apart.
std::atomic<unsigned int> gSaveSerial(0);

// The process id in a temporary name of a save of the file named name:
// name, ".~", the id and "-" in hex, a hex counter, ".tmp". 0 when entry is
// no such name.
unsigned long TempNameOwner(const char *entry, const char *name) {
    size_t n = strlen(name);
#ifdef _WIN32
    // The names of the Windows file system ignore case.
    if (_strnicmp(entry, name, n) != 0)
#else
    if (strncmp(entry, name, n) != 0)
#endif
        return 0;
    const char *p = entry + n;
    if (p[0] != '.' || p[1] != '~' || !isxdigit((unsigned char)p[2]))
        return 0;
    char *end = NULL;
    unsigned long pid = strtoul(p + 2, &end, 16);
    if (!end || *end != '-' || !isxdigit((unsigned char)end[1]))
        return 0;
    p = end + 1;
    while (isxdigit((unsigned char)*p))
        p++;
    if (strcmp(p, ".tmp") != 0)
        return 0;
    return pid;
}

} // namespace

// A save that was killed between writing its temporary file and the replace
// left that file behind: the next save of the same file removes the ones of
// processes that no longer run (those of running processes may be saves in
// progress).
void BINARY::RemoveLeftovers(const FILENAME &path) {
    FILENAME name = path.GetFileName();
    if (name.IsEmpty())
        return;
    STRING pattern;
    pattern.Printf("%s.~*.tmp", path.Text());
    FILENAME search;
    search = pattern; // as it stands: the path is expanded already
    unsigned long self = OSYS::GetCurrentProcessId();
    for (FILEFINDER finder(search); finder.Found; finder.Next()) {
        unsigned long pid = TempNameOwner(finder.CurrentName.Text(), name.Text());
        if (pid == 0 || pid == self || ProcessRuns(pid))
            continue;
        if (finder.CurrentFullName.Delete())
            LogitPrint("BINARY::Save removed the leftover %s\n", finder.CurrentFullName.Text());
    }
}

namespace {

} // namespace

// ---- hex and Base64 ------------------------------------------------------------------

STRING STRING::ToHex() const {
    STRING result = EmptyResult();
    int n = Buffer ? StrLen : 0;
    if (n <= 0)
        return result;
    result.Make(2 * n);
    const unsigned char *in = (const unsigned char *)Buffer;
    char *out = result.Buffer;
    for (int i = 0; i < n; i++) {
        *out++ = kHexDigits[in[i] >> 4];
        *out++ = kHexDigits[in[i] & 0x0F];
    }
    return result;
}

STRING STRING::ToBase64(int linebreaks) const {
    STRING result = EmptyResult();
    int n = Buffer ? StrLen : 0;
    if (n <= 0)
        return result;
    const unsigned char *in = (const unsigned char *)Buffer;
    RUNBUFFER out(result);
    int linechars = 0;
    for (int i = 0; i < n; i += 3) {
        if (linechars + 4 > 76) {
            if (linebreaks)
                out.Put2('\r', '\n');
            linechars = 0;
        }
        unsigned int group = (unsigned int)in[i] << 16;
        int have = n - i;
        if (have > 1)
            group |= (unsigned int)in[i + 1] << 8;
        if (have > 2)
            group |= in[i + 2];
        char quad[4];
        quad[0] = kBase64Alphabet[(group >> 18) & 0x3F];
        quad[1] = kBase64Alphabet[(group >> 12) & 0x3F];
        quad[2] = have > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        quad[3] = have > 2 ? kBase64Alphabet[group & 0x3F] : '=';
        out.PutBytes(quad, 4);
        linechars += 4;
    }
    if (linebreaks)
        out.Put2('\r', '\n');
    return result;
}

STRING STRING::FromBase64() const {
    STRING result = EmptyResult();
    int n = Buffer ? StrLen : 0;
    const unsigned char *table = Base64Table().Value;
    const unsigned char *in = (const unsigned char *)Buffer;
    RUNBUFFER out(result);
    unsigned int group = 0;
    int count = 0;
    for (int i = 0; i < n; i++) {
        unsigned char v = table[in[i]];
        if (v == kB64Skip)
            continue;
        if (v == kB64Pad) {
            // Padding completes the group and ends the decoding. An "=" first
            // or second in a group completes nothing.
            if (count == 2) {
                out.Put((char)((group >> 4) & 0xFF));
            } else if (count == 3) {
                out.Put((char)((group >> 10) & 0xFF));
                out.Put((char)((group >> 2) & 0xFF));
            }
            break;
        }
        group = (group << 6) | v;
        if (++count == 4) {
            char triple[3] = {(char)((group >> 16) & 0xFF), (char)((group >> 8) & 0xFF), (char)(group & 0xFF)};
            out.PutBytes(triple, 3);
            group = 0;
            count = 0;
        }
    }
    // An incomplete last group without padding is dropped.
    return result;
}

// ---- backslash escapes ---------------------------------------------------------------

STRING STRING::Escape(const char *extra) const {
    STRING result = EmptyResult();
    int n = Buffer ? StrLen : 0;
    if (n <= 0)
        return result;

    // Which bytes are copied as they are.
    unsigned char plain[256];
    for (int b = 0; b < 256; b++)
        plain[b] = (b >= 0x20 && b <= 0x7F && b != '\\') ? 1 : 0;
    if (extra)
        for (const unsigned char *e = (const unsigned char *)extra; *e; e++)
            plain[*e] = 0;

    const unsigned char *in = (const unsigned char *)Buffer;
    RUNBUFFER out(result);
    int i = 0;
    while (i < n) {
        int start = i;
        while (i < n && plain[in[i]])
            i++;
        out.PutBytes(Buffer + start, i - start);
        if (i >= n)
            break;
        unsigned char c = in[i++];
        switch (c) {
        case '\\': out.Put2('\\', '\\'); break;
        case 0x00: out.Put2('\\', '0'); break;
        case 0x09: out.Put2('\\', 't'); break;
        case 0x0A: out.Put2('\\', 'n'); break;
        case 0x0D: out.Put2('\\', 'r'); break;
        case 0x1A: out.Put2('\\', 'z'); break;
        default: {
            char hex[4] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
            out.PutBytes(hex, 4);
            break;
        }
        }
    }
    return result;
}

namespace {
inline int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

// The text comes from files on disk: a malformed escape is a fault of the
// file, not of the program. It is reported quietly (log and assert.log, no
// question) and decoding goes on. Every read stays below StrLen; the content
// may hold zero bytes and need not be followed by one.
STRING STRING::Unescape(int keepunknown) const {
    STRING result = EmptyResult();
    int n = Buffer ? StrLen : 0;
    if (n <= 0)
        return result;
    const unsigned char *in = (const unsigned char *)Buffer;
    RUNBUFFER out(result);
    int i = 0;
    while (i < n) {
        const void *bs = memchr(in + i, '\\', (size_t)(n - i));
        int stop = bs ? (int)((const unsigned char *)bs - in) : n;
        out.PutBytes(Buffer + i, stop - i);
        i = stop;
        if (i >= n)
            break;
        i++; // the backslash
        // A backslash as the last byte escapes the terminating zero byte.
        unsigned char c = i < n ? in[i] : 0;
        if (i < n)
            i++;
        switch (c) {
        case '0': out.Put(0x00); break;
        case '\\': out.Put('\\'); break;
        case 'n': out.Put(0x0A); break;
        case 'r': out.Put(0x0D); break;
        case 't': out.Put(0x09); break;
        case 'z': out.Put(0x1A); break;
        case 'x': {
            // Two hex digits; a missing byte counts as a zero byte, which is
            // no hex digit. What is there is consumed either way; a digit
            // that is not one counts as 0.
            unsigned char xdigit[2];
            int avail = n - i;
            xdigit[0] = avail > 0 ? in[i] : 0;
            xdigit[1] = avail > 1 ? in[i + 1] : 0;
            i += avail < 2 ? avail : 2;
            ARVASSERTQUIET(isxdigit(xdigit[0]), "%.*s", StrLen, Buffer);
            ARVASSERTQUIET(isxdigit(xdigit[1]), "%.*s", StrLen, Buffer);
            int hi = HexValue(xdigit[0]), lo = HexValue(xdigit[1]);
            out.Put((char)(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
            break;
        }
        default:
            if (keepunknown) {
                out.Put2('\\', (char)c);
            } else {
                ARVASSERTQUIET(FALSE, "%.*s", StrLen, Buffer);
                out.Put((char)c);
            }
            break;
        }
    }
    return result;
}

// ---- CRC-32 ---------------------------------------------------------------------------

void CRC32::Update(unsigned char byte) { Crc = CrcStep(Crc, byte); }

unsigned int CRC32::Add(const STRINGBASE &s) {
    if (s.Buffer) {
        const unsigned char *p = (const unsigned char *)s.Buffer;
        unsigned int crc = Crc;
        for (int i = 0; i < s.StrLen; i++)
            crc = CrcStep(crc, p[i]);
        Crc = crc;
    }
    return Crc;
}

unsigned int CRC32::Update(const void *bytes, int length) {
    if (!bytes)
        return Crc;
    const unsigned char *p = (const unsigned char *)bytes;
    if (length < 0)
        length = (int)strlen((const char *)bytes);
    unsigned int crc = Crc;
    for (int i = 0; i < length; i++)
        crc = CrcStep(crc, p[i]);
    Crc = crc;
    return Crc;
}

BOOL CRC32::UpdateFromFile(const FILENAME &path, int length, const char *mode) {
    FILE *f = FILENAME::fsopen(path, "rb", FILENAME_SHARE_AUTO);
    if (!f) {
        char errortext[512];
        ErrorText(OSYS::GetLastError(), errortext, sizeof(errortext));
        LogitPrint("CRC32::UpdateFromFile cannot read %s: %s\n", path.Text(), errortext);
        return FALSE;
    }
    // The text mode's translation is done here, the same on every system.
    bool text = !mode || IsTextMode(mode);
    long long want = length < 0 ? -1 : length;
    long long fed = 0;
    unsigned int crc = Crc;
    bool pendingcr = false, ended = false;
    unsigned char piece[1024];
    while ((want < 0 || fed < want) && !ended) {
        size_t got = fread(piece, 1, sizeof(piece), f);
        if (got == 0)
            break;
        for (size_t i = 0; i < got && (want < 0 || fed < want); i++) {
            unsigned char c = piece[i];
            if (text) {
                if (pendingcr) {
                    pendingcr = false;
                    if (c == '\n') {
                        crc = CrcStep(crc, '\n');
                        fed++;
                        continue;
                    }
                    crc = CrcStep(crc, '\r');
                    if (++fed == want)
                        break;
                }
                if (c == 0x1A) {
                    ended = true;
                    break;
                }
                if (c == '\r') {
                    pendingcr = true;
                    continue;
                }
            }
            crc = CrcStep(crc, c);
            fed++;
        }
    }
    if (pendingcr && (want < 0 || fed < want)) {
        crc = CrcStep(crc, '\r');
        fed++;
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    Crc = crc;
    if (failed) {
        LogitPrint("CRC32::UpdateFromFile read error in %s after %lld bytes\n", path.Text(), fed);
        return FALSE;
    }
    return (want < 0 || fed == want) ? TRUE : FALSE;
}

unsigned int STRING::Crc32() const {
    CRC32 crc;
    return crc.Add(*this);
}

// ---- whole-file load -------------------------------------------------------------------

BOOL BINARY::Load(STRING &s, const FILENAME &path, const char *mode) {
    unsigned long long rawsize = path.GetSize();
    long long size = rawsize == FILENAME_NOSIZE ? -1 : (long long)rawsize;
    LogitPrint("BINARY::Load %s (%d bytes)\n", path.Text(), (int)size);

    char errortext[512];
    if (size > 0 && (unsigned long long)size > kLoadMax) {
        LogitPrint("BINARY::Load returns %p, %d bytes, %s\n", (void *)NULL, s.StrLen, "file too large");
        return FALSE;
    }

    // The stream is always binary: the text mode's translation is done here,
    // the same on every system.
    FILE *f = mode ? FILENAME::fsopen(path, "rb", FILENAME_SHARE_AUTO) : NULL;
    if (!f) {
        ErrorText(LastSystemError(), errortext, sizeof(errortext));
        LogitPrint("BINARY::Load returns %p, %d bytes, %s\n", (void *)NULL, s.StrLen, errortext);
        return FALSE;
    }
    bool text = IsTextMode(mode);

    // The file is read into a buffer of its own, sized to the file so that it
    // is allocated once, and takes the place of the old content at the end:
    // a failed read leaves the content as it was.
    STRING data;
    if (size > 0) {
        data.BlockSize = (int)(((unsigned long long)size + kLoadBlock - 1) / kLoadBlock * kLoadBlock);
        data.Make((int)size);
    }
    data.Make(0);

    BOOL failed = FALSE, toolarge = FALSE;
    for (;;) {
        int room = data.BufLen - 1 - data.StrLen;
        if (room <= 0) {
            // The buffer is full: grow only when the file goes on.
            int c = fgetc(f);
            if (c == EOF)
                break;
            if (data.StrLen >= (int)kLoadMax) {
                failed = toolarge = TRUE;
                break;
            }
            int keep = data.StrLen;
            data.Make(keep + kLoadPiece);
            data.StrLen = keep;
            data.Buffer[keep] = (char)c;
            if (text) {
                if (TextModeAppend(data, 1))
                    break;
            } else {
                data.StrLen = keep + 1;
                data.Buffer[data.StrLen] = 0;
            }
            continue;
        }
        int want = room < kLoadPiece ? room : kLoadPiece;
        int got = (int)fread(data.Buffer + data.StrLen, 1, (size_t)want, f);
        BOOL ended = FALSE;
        if (got > 0) {
            if (text) {
                ended = TextModeAppend(data, got);
            } else {
                data.StrLen += got;
                data.Buffer[data.StrLen] = 0;
            }
        }
        if (ended)
            break;
        if (got < want) {
            failed = ferror(f) != 0;
            break;
        }
    }
    unsigned long readerror = failed ? LastSystemError() : 0;
    // The handle is only shown in the log lines after the close.
    void *handle = HandleForLog(f);
    fclose(f);

    if (failed) {
        if (toolarge)
            snprintf(errortext, sizeof(errortext), "%s", "file too large");
        else
            ErrorText(readerror, errortext, sizeof(errortext));
        LogitPrint("BINARY::Load returns %p, %d bytes, %s\n", handle, s.StrLen, errortext);
        return FALSE;
    }

    // The new content takes the place of the old; the old buffer goes with data.
    char *buffer = s.Buffer;
    int buflen = s.BufLen;
    s.Buffer = data.Buffer;
    s.StrLen = data.StrLen;
    s.BufLen = data.BufLen;
    if (size > 0)
        s.BlockSize = data.BlockSize;
    s.Flags = (s.Flags & ~(unsigned int)STRINGFLAG_DYNABLOCK) | (data.Flags & STRINGFLAG_DYNABLOCK);
    data.Buffer = buffer;
    data.StrLen = 0;
    data.BufLen = buflen;

    LogitPrint("BINARY::Load returns %p, %d bytes, %s\n", handle, s.StrLen, "OK");
    return TRUE;
}

// ---- whole-file save -------------------------------------------------------------------

// The content goes to a temporary file in the target's folder, which replaces
// the target only after it was completely written, flushed, committed to the
// disk and closed. Any failure removes the temporary file and leaves the
// target as it was.
BOOL BINARY::Save(const STRING &s, const FILENAME &path, const char *mode) {
    LogitPrint("BINARY::Save %s\n", path.Text());
    char errortext[512];

    bool append = mode && strchr(mode, 'a') != NULL;
    if (!mode || (!append && !strchr(mode, 'w'))) {
        LogitPrint("BINARY::Save returns %p, %d bytes, %s\n", (void *)NULL, -1, "not a writing mode");
        return FALSE;
    }
    bool text = IsTextMode(mode);

    RemoveLeftovers(path);
    STRING tempname;
    tempname.Printf("%s.~%lx-%x.tmp", path.Text(), OSYS::GetCurrentProcessId(), gSaveSerial.fetch_add(1) + 1);
    FILENAME temp;
    temp = tempname; // as it stands: the target's path is expanded already

    // Appending starts from a copy of the old file.
    FILE *f = NULL;
    if (!append || !path.Exists() || path.Copy(temp, 1))
        f = FILENAME::fsopen(temp, append ? "ab" : "wb", FILENAME_SHARE_AUTO);
    if (!f) {
        unsigned long code = LastSystemError();
        if (temp.Exists())
            temp.Delete();
        ErrorText(code, errortext, sizeof(errortext));
        LogitPrint("BINARY::Save returns %p, %d bytes, %s\n", (void *)NULL, -1, errortext);
        return FALSE;
    }

    int written = 0;
    bool ok = true;
    const char *bytes = CheckNullText(s.Buffer, "STRING::Save");
    if (bytes && s.StrLen > 0) {
        written = WriteContent(f, bytes, s.StrLen, text);
        ok = written == s.StrLen;
    }
    unsigned long code = 0;
    if (ok && fflush(f) != 0)
        ok = false;
    if (ok && !CommitToDisk(f))
        ok = false;
    if (!ok)
        code = LastSystemError();
    void *handle = HandleForLog(f);
    if (fclose(f) != 0 && ok) {
        ok = false;
        code = LastSystemError();
    }
    if (ok && !ReplaceTarget(temp.Text(), path.Text())) {
        ok = false;
        code = LastSystemError();
    }
    if (!ok) {
        temp.Delete();
        ErrorText(code, errortext, sizeof(errortext));
        LogitPrint("BINARY::Save returns %p, %d bytes, %s\n", handle, written, errortext);
        return FALSE;
    }
    LogitPrint("BINARY::Save returns %p, %d bytes, %s\n", handle, written, "OK");
    return TRUE;
}
