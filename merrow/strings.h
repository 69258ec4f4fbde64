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

#include "arvextypes.h"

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
};

inline STRING operator+(const char *text, const STRING &s) { return STRING::ConcatTextFirst(text, s); }
inline BOOL operator==(const char *text, const STRING &s) { return s.Equals(text); }
inline BOOL operator!=(const char *text, const STRING &s) { return s.Differs(text); }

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

// Buffer pool of 96-byte buffers (at most 127 kept, last in first out).
void *StringPoolAlloc(int size);
void StringPoolFree(void *buffer, int size);
// Releases the pooled buffers and switches pooling off for good (program exit).
void StringPoolShutdown();
// Number of buffers the pool holds now (diagnostics and tests).
int StringPoolCount();
