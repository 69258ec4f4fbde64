// Dynamic strings of the class library.
//
// STRING is the text and byte-buffer type used everywhere: a zero-terminated
// heap buffer that grows in blocks, carries the Windows code page of its
// 8-bit text and compares without regard to the case of ASCII letters.
// A STRING without a buffer (Buffer NULL) differs from the empty text; where
// an operation needs text it reads as "<NULL>" (see CheckNullText).
//
// STRINGBASE is the byte core (buffer, lengths, block size, flags) with the
// growth rule; it is shared with the wide string, whose content is UTF-16
// (STRINGFLAG_WIDE) and whose terminator is one zero 16-bit unit.
//
// Small buffers (96 bytes, the default block) are recycled through a
// process-wide pool guarded by a CRITSECT.
//
// Platform-neutral: no system headers.
#pragma once

#include <stddef.h>

#include "merrow/base/arvextypes.h"

// Flags of STRINGBASE::Flags.
#define STRINGFLAG_BINARY    0x01   // binary content: written as Base64 in record texts
#define STRINGFLAG_DYNABLOCK 0x02   // BlockSize follows the buffer size
#define STRINGFLAG_WIDE      0x10   // UTF-16 content, terminator is a zero 16-bit unit

// Special code pages.
#ifndef UNICODE_CPSYSTEM
#define UNICODE_CPSYSTEM (-2)       // the system's ANSI code page
#endif
#ifndef UNICODE_CPFLAT
#define UNICODE_CPFLAT   (-3)       // bytes equal the Unicode values 0-255
#endif

#define STRING_DEFAULTCODEPAGE  1252
#define STRING_DEFAULTBLOCKSIZE 96

// Token flags: low 16 bits non-zero take the rest of the text from the field on.
#define STRINGTOKEN_REST       0x00001
// A field that does not exist gives the empty text instead of no buffer.
#define STRINGTOKEN_EMPTYTEXT  0x10000

class STRING;
class WSTRING;

// ---- byte core ------------------------------------------------------------

class STRINGBASE {
public:
    char *Buffer;        // content and terminator; NULL: no buffer
    int StrLen;          // content length in bytes
    int BufLen;          // bytes allocated for Buffer
    int BlockSize;       // allocation granule; 0 or less means 96
    unsigned int Flags;  // STRINGFLAG_*

    explicit STRINGBASE(int blocksize = STRING_DEFAULTBLOCKSIZE);
    STRINGBASE(const void *bytes, int len, int blocksize = STRING_DEFAULTBLOCKSIZE);
    STRINGBASE(const STRINGBASE &other);
    ~STRINGBASE();

    STRINGBASE &operator=(const STRINGBASE &other) { Assign(other); return *this; }
    // Takes BlockSize, content and Flags of other (no buffer when it has none).
    void Assign(const STRINGBASE &other);

    // The growth rule: makes the content n bytes long, copying n bytes from
    // source when given. n below 0 only settles BlockSize.
    void Make(int n, const void *source = NULL);
    // Gives the buffer back (pool or heap). BlockSize and Flags stay.
    void Free();
    // A string without a buffer becomes the empty text.
    void EnsureBuffer();
    // Appends n bytes (zero bytes included) and keeps the terminator.
    void AppendBytes(const void *bytes, int n);

    // Byte i, 0 <= i < StrLen; out of range: report and a dummy byte.
    char &At(int i);
    const char &At(int i) const;

    // count bytes from pos (count -1 or past the end: the rest).
    STRINGBASE Mid(int pos, int count = -1) const;
    STRINGBASE Left(int count) const;
    STRINGBASE Right(int count) const;
};

// ---- 8-bit string ---------------------------------------------------------

class STRING : public STRINGBASE {
public:
    int CodePage;        // Windows code page of the text; 1252 by default

    STRING();
    explicit STRING(int value);
    explicit STRING(long value);
    explicit STRING(unsigned long value);
    explicit STRING(unsigned long long value);
    STRING(const char *text, int codepage = STRING_DEFAULTCODEPAGE);
    STRING(const char *text, int blocksize, int codepage);
    STRING(const STRING &other);
    STRING(const STRINGBASE &other);
    // UTF-16 text converted to the code page one unit at a time through the
    // code-page tables (unicode.cpp). length in units, -1: up to the zero
    // unit; NULL: no buffer. On Windows a wchar_t is one UTF-16 unit, on other
    // systems each wchar_t element is taken as one unit.
    STRING(const wchar_t *units, int length, int codepage);
    STRING(const char16_t *units, int length, int codepage);
    STRING(const WSTRING &wide, int codepage);
    // Replaces the content by count converted units (-1: up to the zero unit)
    // and sets CodePage.
    void FromWide(const wchar_t *units, int count, int codepage);
    void FromWide(const char16_t *units, int count, int codepage);

    STRING &operator=(const STRING &other) { Assign(other); return *this; }
    // Takes BlockSize, content, Flags and CodePage of other.
    void Assign(const STRING &other);
    // Only when this has no buffer: takes other's zero-terminated text.
    void AssignIfNull(const STRING &other);
    // Starts over without content: BlockSize given (0 or less: 96), Flags 0, CodePage 1252.
    void InitBlockSize(int blocksize);

    BOOL IsEmpty() const { return Buffer == NULL || StrLen <= 0; }
    BOOL NotEmpty() const { return !IsEmpty(); }

    // Byte i, 0 <= i <= StrLen (the terminator may be read).
    char &At(int i);
    const char &At(int i) const;
    char &operator[](int i) { return At(i); }
    const char &operator[](int i) const { return At(i); }

    // Leading decimal number (white space and sign allowed; 0 when none).
    int ToInt() const;
    long long ToInt64() const;
    unsigned long ToULong() const;

    // Comparison, ignoring the case of ASCII letters.
    BOOL Equals(const char *text) const;
    BOOL Differs(const char *text) const { return !Equals(text); }
    BOOL EqualsString(const STRING &other) const;
    BOOL DiffersString(const STRING &other) const { return !EqualsString(other); }
    BOOL LessThan(const char *text) const;
    BOOL GreaterThan(const char *text) const;

    BOOL operator==(const char *text) const { return Equals(text); }
    BOOL operator!=(const char *text) const { return Differs(text); }
    BOOL operator==(const STRING &other) const { return EqualsString(other); }
    BOOL operator!=(const STRING &other) const { return DiffersString(other); }
    BOOL operator<(const char *text) const { return LessThan(text); }
    BOOL operator>(const char *text) const { return GreaterThan(text); }
    BOOL operator<(const STRING &other) const { return LessThan(other.Buffer); }
    BOOL operator>(const STRING &other) const { return GreaterThan(other.Buffer); }

    // Search; positions are byte indexes, -1 when not found.
    int Pos(const char *text, int start = 0) const;
    int iPos(const char *text, int start = 0) const;
    BOOL Find(const char *text, int *outpos = NULL, int start = 0) const;
    BOOL iFind(const char *text, int *outpos = NULL, int start = 0) const;
    int PosChar(char c) const;
    BOOL FindChar(char c, int *outpos = NULL) const;
    int TokenCount(const char *delims) const;
    int FindToken(const char *text, const char *delims) const;

    // Editing in place.
    void Append(const char *text, int len = -1);
    void AppendBuffer(const STRINGBASE &core);
    void AppendString(const STRING &other);
    STRING &operator+=(const STRING &other) { AppendString(other); return *this; }
    STRING &operator+=(const char *text) { Append(text, -1); return *this; }
    void Insert(const char *text, int pos);
    void InsertChars(int howmany, int pos, char c);
    void Delete(int howmany, int pos);
    void CutLeft(int howmany);
    void CutRight(int howmany);
    void Truncate(int newlength);
    void Replace(const char *from, const char *to, BOOL casesensitive);
    void RemoveChars(const char *set);
    void Trim(char how, const char *set);
    BOOL StripFirst(char c);
    BOOL StripLast(char c);
    void ToLower();
    void ToUpper();
    void SetToken(int n, const char *delim, const char *text);

    // Substrings and fields: new STRINGs with CodePage 1252.
    STRING Mid(int pos, int count = -1) const;
    STRING Left(int count) const;
    STRING Right(int count) const;
    STRING Token(int n, const char *delims, int flags = 0) const;
    STRING Word(int n, int flags = 0) const { return Token(n, " ", flags); }
    STRING Column(int n, int flags = 0) const { return Token(n, "\t", flags); }
    STRING Line(int n, int flags = 0) const { return Token(n, "\n", flags); }

    // Concatenation: new STRINGs with CodePage 1252.
    STRING Concat(const char *text) const;
    STRING ConcatStrings(const STRING &other) const;
    static STRING ConcatTextFirst(const char *text, const STRING &s);
    STRING operator+(const char *text) const { return Concat(text); }
    STRING operator+(const STRING &other) const { return ConcatStrings(other); }

    // printf formatting, at most 8,191 bytes per call; both return the
    // length of the text that was set or appended.
    int Printf(const char *format, ...) ARVEX_PRINTF(2, 3);
    int AppendPrintf(const char *format, ...) ARVEX_PRINTF(2, 3);

    // Codings of the content (StrLen bytes, zero bytes included; a STRING
    // without a buffer counts as no bytes): new STRINGs with CodePage 1252
    // (strings_codings.cpp).
    // Two lower-case hex digits per byte.
    STRING ToHex() const;
    // Base64; with linebreaks CR LF after every 76 characters and after the last line.
    STRING ToBase64(int linebreaks = 0) const;
    // The bytes of Base64 text: other bytes are skipped, "=" ends the decoding.
    STRING FromBase64() const;
    // The backslash escape form; the bytes of extra (a zero-terminated text,
    // NULL for none) are written as "\x" escapes as well.
    STRING Escape(const char *extra = NULL) const;
    // Decodes the escape form; an unknown escape is kept as it stands with
    // keepunknown, else reported and replaced by its second byte.
    STRING Unescape(int keepunknown = 0) const;
    // CRC-32 of the content with a fresh accumulator (see CRC32).
    unsigned int Crc32() const;

    // ---- further operations (stringops.cpp) --------------------------------------

    // The byte n places before the end (n 1: the last byte), as 0-255; -1
    // when n is below 1 or exceeds the length.
    int CharFromEnd(int n) const;
    // The byte at pos as 0-255; -1 when pos is negative or past the end.
    int CharAtOrNone(int pos) const;
    // Exchanges buffer, length, buffer size and block size with other
    // (flags and code pages stay with their strings).
    void SwapCore(STRING &other);
    // Copies the content into buffer, cut to size - 1 bytes, and ends it with
    // a zero byte; returns the number of bytes copied (0 when size < 1).
    int CopyTo(char *buffer, int size) const;
    // The text from start up to (not including) the first byte that is one
    // of stopbytes, else to the end. A start outside 0 to the length is
    // reported and gives the empty text.
    STRING SpanUntil(int start, const char *stopbytes) const;
    // text n times; once for n below 2.
    static STRING Repeat(const char *text, int n);
    // Appends one byte (a zero byte too).
    void AppendChar(char c);
    // Replaces the content by the 8-bit text of len bytes of UTF-8 (-1: up to
    // the zero byte): single bytes are copied, two- and three-byte sequences
    // give the low 8 bits of their value. Malformed input (a continuation
    // byte without a lead byte, a lead byte of four or more bytes, a missing
    // continuation byte or a sequence cut off at the end) is logged and
    // gives FALSE; the content then stays as it was. The text may come from
    // outside: it never raises a report.
    BOOL FromUtf8(const char *text, int len = -1);
    // The content with every byte from 0x80 up written as the two UTF-8
    // bytes of the same value (Latin-1 to UTF-8).
    STRING ToUtf8FromLatin1() const;
    // The bytes of the hexadecimal text, two digits per byte, either case
    // ("0a0B" gives 0x0A 0x0B). A pair that is not two hexadecimal digits
    // ends the conversion (the bytes before it are the result); an odd last
    // digit is ignored.
    STRING FromHex() const;
    // Decodes quoted-printable text: "=" and two hexadecimal digits give that
    // byte, "=" at a line end (LF or CR LF) is a soft line break and goes
    // with the line end; any other "=" stays as it is.
    STRING FromQuotedPrintable() const;
    // value with "%1.*lf" and the precision; precision -1: four decimals
    // with the trailing zeros removed, and a "." left at the end as well
    // (2.5 gives "2.5", 3.0 gives "3").
    static STRING FromDouble(double value, int precision);

    // Scrambling for storing text in a file or the registry where it should
    // not be read at a glance. This is obfuscation, not encryption: anyone
    // with this code (or a little patience) reverses it, with or without the
    // pass text. It protects no secret. Scramble gives lower-case hex text
    // (two digits per byte); Unscramble reverses it with the same pass text
    // (NULL and "" are the same). Text that is not such hex gives a STRING
    // without a buffer (logged).
    STRING Scramble(const char *pass = NULL) const;
    STRING Unscramble(const char *pass = NULL) const;
};

inline STRING operator+(const char *text, const STRING &s) { return STRING::ConcatTextFirst(text, s); }
inline BOOL operator==(const char *text, const STRING &s) { return s.Equals(text); }
inline BOOL operator!=(const char *text, const STRING &s) { return s.Differs(text); }

// ---- whole files and CRC-32 (strings_codings.cpp) -----------------------------

class FILENAME;

// A STRING used as the byte buffer of a whole file. Load and Save work on any
// STRING through their static forms; include "merrow/base/osysfile.h" for FILENAME.
// Modes: "r" and "w" are text modes (CR LF read as LF, a byte 0x1A ends the
// file; LF written as CR LF), "rb" and "wb" copy bytes unchanged; "a" and "ab"
// append.
class BINARY : public STRING {
public:
    BINARY() {}
    BINARY(const STRING &other) : STRING(other) {}
    BINARY &operator=(const STRING &other) { Assign(other); return *this; }

    // Replaces the content by the whole file; FALSE (content unchanged) when
    // the file cannot be opened or read.
    static BOOL Load(STRING &s, const FILENAME &path, const char *mode);
    // Writes the content as the whole file, through a temporary file in the
    // same folder that replaces the file only when completely written; FALSE
    // (the file unchanged) when any step fails.
    static BOOL Save(const STRING &s, const FILENAME &path, const char *mode);
    BOOL Load(const FILENAME &path, const char *mode) { return Load(*this, path, mode); }
    BOOL Save(const FILENAME &path, const char *mode) const { return Save(*this, path, mode); }

    // A new string of the bytes of a followed by those of b (zero bytes
    // included; a string without a buffer adds none).
    static STRING Concat(const STRINGBASE &a, const STRINGBASE &b);

private:
    // The system's side (strings_codings_win32.cpp, strings_codings_posix.cpp).
    // Commits a flushed stream (a FILE) to the disk; 1 on success.
    static int CommitToDisk(void *stream);
    // Replaces target by temp in one step; a read-only target or a folder is
    // refused. 1 on success, else 0 with the system's error code set.
    static int ReplaceTarget(const char *temp, const char *target);
    // The error code of the last failed system call of this thread.
    static unsigned long LastSystemError();
    // 1 when a process of that id runs (or cannot be told apart from one
    // that does), 0 when none does.
    static int ProcessRuns(unsigned long pid);
    // Removes the temporary files that saves of path by processes that no
    // longer run left behind.
    static void RemoveLeftovers(const FILENAME &path);
};

// CRC-32 accumulator: the reflected polynomial 0xEDB88320 (the table of zlib
// and Ethernet), starting at 0 and without the final inversion, so that
// '123456789' gives 0x2DFD2D88. (The common CRC-32 of bytes is the
// complement of the value an accumulator started at 0xFFFFFFFF gives.)
class CRC32 {
public:
    unsigned int Crc;

    CRC32() : Crc(0) {}
    void Update(unsigned char byte);
    // Adds length bytes (-1: up to the zero byte; NULL adds none); returns the accumulator.
    unsigned int Update(const void *bytes, int length);
    // Adds the StrLen bytes of the content (none without a buffer); returns the accumulator.
    unsigned int Add(const STRINGBASE &s);
    // Adds up to length bytes of the file (-1: all of it), read in pieces of
    // 1024 bytes with the mode of BINARY ("r": CR LF counts as LF and 0x1A
    // ends the file; "rb": the bytes as they are). TRUE when length was -1 or
    // that many bytes were read; FALSE when the file cannot be read.
    BOOL UpdateFromFile(const FILENAME &path, int length, const char *mode);
};

// ---- free functions ---------------------------------------------------------

// Compares two zero-terminated texts, folding 'A'-'Z' to 'a'-'z', bytes
// unsigned. nullsafe 1: two NULLs are equal, one NULL differs (1);
// nullsafe 0: NULLs pass through the null policy first.
int StringICompare(const char *a, const char *b, int nullsafe);

// Null policy: a non-NULL pointer comes back unchanged. For NULL the
// environment variable ARVEXFAILONNULL (when present) sets the policy word;
// bit 0 clear gives "<NULL>", bit 0 set gives NULL (no substitute) and with
// bit 1 also set the assertion "p!=NULL" is reported with the tag as info.
const char *CheckNullText(const char *p, const char *tag = NULL);
const wchar_t *CheckNullWide(const wchar_t *p, const char *tag = NULL);

// Copies text into a fixed buffer of size bytes, cut to fit and always ended
// by 0; NULL copies the empty text. Nothing happens when size is 0 or less.
void CopyText(char *target, int size, const char *text);

// Buffer pool of 96-byte buffers (at most 127 kept, last in first out).
void *StringPoolAlloc(int size);
void StringPoolFree(void *buffer, int size);
// Releases the pooled buffers and switches pooling off for good (program exit).
void StringPoolShutdown();
// Number of buffers the pool holds now (diagnostics and tests).
int StringPoolCount();
