// Code-page tables, UTF-8 and the wide string.
//
// UNICODE converts single characters between nine 8-bit code pages (Windows,
// DOS and Mac) and UTF-16 with its own tables; only characters outside the
// tables go to the running system's conversion (unicode_win32.cpp, or the
// stand-in of unicode_posix.cpp on the host). One process-wide instance holds
// the tables: it is built on the first conversion, once, even when several
// threads meet that first conversion together, and is only read afterwards.
//
// WSTRING holds UTF-16 text on the byte core STRINGBASE (STRINGFLAG_WIDE) and
// converts to and from STRING through the tables, one byte or unit at a time.
//
// A UTF-16 unit is a UNICHAR (char16_t) on every platform. The wchar_t
// overloads take Windows wide text; on Windows wchar_t is one UTF-16 unit, on
// other systems each wchar_t element is taken as one unit (its low 16 bits).
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/strings.h"

// The library uses the ANSI forms of the system interface; the system's
// UNICODE switch would also clash with the class name below.
#ifdef UNICODE
#error "UNICODE must not be defined: the library uses the ANSI system interface"
#endif

typedef char16_t UNICHAR;              // one UTF-16 unit

#define UNICODE_TABLECOUNT   9         // tables filled
#define UNICODE_MAXTABLES    10        // room in the cell array
#define UNICODE_INDEXLIMIT   9728      // the Unicode index covers U+0000-U+25FF at most
#define UNICODE_CPMACROMAN   999       // this library's number for Mac OS Roman

// One cell per byte of a table; CodePage 0 marks an empty cell.
struct CODEPAGECELL {
    unsigned char Byte;
    unsigned short CodePage;
    unsigned short Unicode;
};

// The header of one table.
struct CODEPAGEINFO {
    char Name[64];
    int CodePage;
    char IsoName[16];
    int Charset;       // Windows GDI character set
    int MacEncoding;   // Mac OS text-encoding number
};

// Pending UTF-8 sequence of a decoding that goes on across calls. A new
// state is all zero.
struct UTFSTATE {
    unsigned short Value;         // value collected so far
    unsigned char Bytes[4];       // the bytes of the pending sequence (up to 3 used)
    int CharCount;                // number of those bytes
    int Expected;                 // continuation bytes still expected, 0 to 2
};

class WSTRING;

class UNICODE {
public:
    CODEPAGEINFO Info[UNICODE_TABLECOUNT];
    int TableCount;                // 9 once built
    int IndexSize;                 // entries of Index
    int *Index;                    // cell number per Unicode value, -1: no entry

    // The process-wide instance, built with its tables on first use.
    static UNICODE *Instance();
    // Destroys the process-wide instance (program exit); a later Instance
    // builds it again. Must not overlap conversions on other threads.
    static void Release();

    // Table index of a code page: 0 for 1252 and 850, -1 when none.
    int FindCodePage(int codepage) const;
    // The header of a code page's table; NULL when there is none.
    const CODEPAGEINFO *GetCodePageInfo(int codepage) const;
    // The UTF-16 unit of a byte. A code page without a table is reported
    // ("idx!=-1") and gives U+0040.
    UNICHAR ToUnicode(unsigned char byte, int codepage) const;
    // The byte of a UTF-16 unit; never fails (see ConvertChar).
    unsigned char FromUnicode(UNICHAR unit, int codepage) const;
    // TRUE and the ASCII stand-in for a box-drawing character.
    static BOOL LookupSpecialChar(UNICHAR unit, unsigned char *out);
    // The fallback byte of FromUnicode: the special table, the low byte up
    // to U+0020, else the system's conversion (its default character for
    // unconvertible units; the low byte when it has no such code page).
    unsigned char ConvertChar(UNICHAR unit, int codepage) const;

    // Construction: fill the cells and headers.
    void SetCell(int table, unsigned char byte, UNICHAR unicode, int codepage);
    void InitTables();

    // The process-wide cell array: table t, byte b is cell t * 256 + b.
    static const CODEPAGECELL *Cells();

    // Appends the decoding of len bytes of UTF-8 (-1: up to the zero byte)
    // to target, going on from state (NULL: a fresh state whose pending
    // sequence is dropped); returns the number of units appended.
    static int Utf8ToWide(const char *bytes, int len, WSTRING &target, UTFSTATE *state);
    // The 1 to 3 UTF-8 bytes of one unit.
    static STRING EncodeUtf8(UNICHAR unit);

    // How often the tables were built in this process (diagnostics, tests).
    static int BuildCount();

    // A WSTRING of length bytes (-1: up to the zero byte) converted with
    // ToUnicode in the code page; NULL gives one without a buffer.
    WSTRING ToWide(const char *bytes, int length, int codepage) const;
    // The byte for a Unicode value and, in *codepage, the code page it
    // belongs to: the special table's stand-in when it has the value, else
    // the byte FromUnicode gives in code page 1252; *codepage is 1252 both
    // ways (the stand-ins are ASCII).
    unsigned char CharForUnicode(UNICHAR value, int *codepage) const;

    virtual ~UNICODE();

private:
    UNICODE();
    UNICODE(const UNICODE &);
    UNICODE &operator=(const UNICODE &);

    // ToUnicode without the report for a code page without a table.
    UNICHAR Lookup(unsigned char byte, int codepage, int *tableout) const;
    friend class WSTRING;
};

// Windows-1252 to code page 437, for the keyboard and the fax head line.
extern const unsigned char AnsiToOemTable[256];

// ---- inside the module ----------------------------------------------------------

// Bytes 0x80-0xFF of each table in table order (codepagetables.cpp, generated
// by scripts/gen_codepages.py).
struct CODEPAGEDATA {
    int CodePage;
    unsigned short High[128];
};
extern const CODEPAGEDATA gCodePageData[UNICODE_TABLECOUNT];

// The running system's conversions: unicode_win32.cpp on Windows,
// unicode_posix.cpp on other systems (ANSI 1252 and OEM 437 through the
// tables, '?' as the default character).
class UNICODESYSTEM {
public:
    static int AnsiCodePage();
    static int OemCodePage();
    // The system's unit for a byte of the code page; FALSE when it cannot convert.
    static BOOL ByteToUnit(const UNICODE &tables, unsigned char byte, int codepage, UNICHAR *out);
    // The system's byte for a unit (its default character when the unit has
    // none); FALSE when the system has no such single-byte code page.
    static BOOL UnitToByte(const UNICODE &tables, UNICHAR unit, int codepage, unsigned char *out);
};

// ---- wide string ------------------------------------------------------------

// UTF-16 text in the machine's byte order; StrLen counts bytes (two per
// unit), the terminator is one zero unit. Positions and counts are units.
class WSTRING : public STRINGBASE {
public:
    WSTRING();
    // len units (-1: up to the zero unit); NULL: no buffer.
    WSTRING(const wchar_t *text, int len = -1);
    WSTRING(const UNICHAR *text, int len = -1);
    // 8-bit text converted from the code page (len -1: up to the zero byte).
    WSTRING(const char *text, int codepage);
    WSTRING(const char *text, int len, int codepage);
    // The STRING's bytes converted from its CodePage; no buffer when it has none.
    explicit WSTRING(const STRING &s);
    WSTRING(const WSTRING &other);
    virtual ~WSTRING();

    WSTRING &operator=(const WSTRING &other) { Assign(other); return *this; }
    void Assign(const WSTRING &other);
    void Assign(const wchar_t *text);
    void Assign(const UNICHAR *text);
    void Assign(const STRING &s);
    // count bytes (-1: up to the zero byte) converted with UNICODE::ToUnicode.
    void SetText(const char *text, int count, int codepage);

    int Length() const { return Buffer ? StrLen / 2 : 0; }
    BOOL IsEmpty() const { return Buffer == NULL || StrLen <= 0; }
    BOOL NotEmpty() const { return !IsEmpty(); }
    const UNICHAR *Units() const { return reinterpret_cast<const UNICHAR *>(Buffer); }
    UNICHAR *Units() { return reinterpret_cast<UNICHAR *>(Buffer); }
#ifdef _WIN32
    const wchar_t *WStr() const { return reinterpret_cast<const wchar_t *>(Buffer); }
    wchar_t *WStr() { return reinterpret_cast<wchar_t *>(Buffer); }
#endif

    void AppendChar(UNICHAR unit);
    void Append(const wchar_t *text, int len = -1);
    void Append(const UNICHAR *text, int len = -1);
    // Every occurrence, case-sensitive; the inserted text is not searched again.
    void Replace(const wchar_t *from, const wchar_t *to);
    void Replace(const UNICHAR *from, const UNICHAR *to);
    void Truncate(int newlength);
    void CutLeft(int howmany);
    void CutRight(int howmany);
    // how 'L', 'R' or 'B' (upper-cased); a zero unit at the end counts as part of every set.
    void Trim(char how, const wchar_t *set);
    void Trim(char how, const UNICHAR *set);

    // First occurrence at or after start; -1 when none or start >= length.
    int Pos(const wchar_t *text, int start = 0) const;
    int Pos(const UNICHAR *text, int start = 0) const;
    BOOL Find(const wchar_t *text, int *outpos = NULL, int start = 0) const;
    BOOL Find(const UNICHAR *text, int *outpos = NULL, int start = 0) const;

    // count units from pos (-1 or past the end: the rest).
    WSTRING Mid(int pos, int count = -1) const;
    // Field n of the text split at any unit of delims (see STRING::Token).
    WSTRING Token(int n, const wchar_t *delims, int flags = 0) const;
    WSTRING Token(int n, const UNICHAR *delims, int flags = 0) const;
    // Leading decimal number (white space and a sign allowed).
    int ToInt() const;

    // UTF-8: a new STRING (no buffer when this has none) / replaces the
    // content by the decoding of len bytes (-1: up to the zero byte).
    STRING ToUtf8() const;
    void FromUtf8(const char *text, int len = -1);

    // 8-bit text in the code page: units below 128 as they are, the others
    // through the process-wide UNICODE object; no buffer when this has none.
    STRING ToString(int codepage = STRING_DEFAULTCODEPAGE) const;
    // Formatted wide text (vswprintf rules: "%ls" for wide text on every
    // system) through a bounded formatter into a buffer of 8192 units; a
    // result of 8191 units or more is reported and cut. Printf replaces the
    // content, AppendPrintf appends; both return the number of units set or
    // appended. On other systems than Windows each wchar_t of the result is
    // taken as one unit.
    int Printf(const wchar_t *format, ...);
    int AppendPrintf(const wchar_t *format, ...);
    // Inserts text at the unit position pos (0 to the length; the length
    // appends). The string's own buffer cannot be inserted ("wtext!=wbuf");
    // a position outside the text is reported; both leave it unchanged.
    void Insert(const UNICHAR *text, int pos);
    void Insert(const wchar_t *text, int pos);
};
