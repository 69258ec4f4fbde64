// String arrays: splitting, comparison, search and line-wise loading.
#include "merrow/base/stringarray.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/unicode.h"

namespace {

const int kLineChunk = 32766;   // bytes read at most before a chunk is joined to the line

inline unsigned char FoldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c; }

// Text for log lines: a missing text is written as "<NULL>".
inline const char *LogText(const char *p) { return p ? p : "<NULL>"; }

// The sign-preserving difference of two ints (a plain subtraction overflows
// for values of opposite sign far apart).
int Difference(long long a, long long b) {
    long long d = a - b;
    if (d > INT_MAX)
        return INT_MAX;
    if (d < INT_MIN)
        return INT_MIN;
    return (int)d;
}

// Byte comparison, unsigned, first difference; a missing text reads as
// "<NULL>" (or orders first when the null policy gives no substitute).
int CompareBytes(const char *a, const char *b) {
    a = CheckNullText(a, "strcmp p1");
    b = CheckNullText(b, "strcmp p2");
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    return strcmp(a, b);
}

// 1 when text begins with prefix, ASCII case ignored.
int BeginsWithNoCase(const char *text, const char *prefix) {
    const unsigned char *t = (const unsigned char *)text;
    const unsigned char *p = (const unsigned char *)prefix;
    for (; *p; p++, t++)
        if (FoldLower(*t) != FoldLower(*p))
            return 0;
    return 1;
}

// Reads a stream opened in text mode in blocks, byte by byte. The Windows
// runtime turns CR LF into LF and ends the input at 0x1A itself; the host's
// runtime does neither, so it is done here for the same result.
class TEXTREADER {
public:
    explicit TEXTREADER(FILE *f) : File(f), Len(0), Pos(0), Ended(false) {}

    // The next byte; EOF at the end of the input.
    int Next() {
        int c = Raw();
#ifndef _WIN32
        if (c == 0x1A) {
            // Nothing behind it is read.
            Ended = true;
            Len = Pos = 0;
            return EOF;
        }
        if (c == '\r') {
            int next = Raw();
            if (next == '\n')
                return '\n';
            if (next != EOF)
                Pos--;   // the byte stays in the block: Raw read it from there
        }
#endif
        return c;
    }

    // Up to max bytes, stopping after a line feed; returns the number of
    // bytes stored (0 at the end of the input).
    int ReadChunk(char *chunk, int max) {
        int n = 0;
        while (n < max) {
            int c = Next();
            if (c == EOF)
                break;
            chunk[n++] = (char)c;
            if (c == '\n')
                break;
        }
        return n;
    }

private:
    int Raw() {
        if (Pos >= Len) {
            if (Ended)
                return EOF;
            size_t got = fread(Block, 1, sizeof(Block), File);
            Len = (int)got;
            Pos = 0;
            if (got == 0) {
                Ended = true;
                return EOF;
            }
        }
        return Block[Pos++];
    }

    FILE *File;
    unsigned char Block[16384];
    int Len, Pos;
    bool Ended;
};

inline bool IsHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 1 when every escape of the line is one that decoding knows ("\0", "\\",
// "\n", "\r", "\t", "\z" and "\x" with two hex digits).
int EscapesAreKnown(const STRING &line) {
    const unsigned char *b = (const unsigned char *)line.Buffer;
    int len = line.StrLen;
    for (int i = 0; b && i < len; i++) {
        if (b[i] != '\\')
            continue;
        unsigned char next = i + 1 < len ? b[i + 1] : 0;
        if (next == 'x') {
            if (i + 3 >= len || !IsHexDigit(b[i + 2]) || !IsHexDigit(b[i + 3]))
                return 0;
            i += 3;
        } else if (next && strchr("0\\nrtz", next)) {
            i += 1;
        } else {
            return 0;
        }
    }
    return 1;
}

} // namespace

// ---- STRINGARRAY ----------------------------------------------------------------

STRINGARRAY::STRINGARRAY(int initial) : DYNARRAY<STRING>(initial, 64) { SetName("STRINGARRAY"); }

STRINGARRAY::STRINGARRAY(const STRING &source, const char *token, int initial) : DYNARRAY<STRING>(initial, 64) {
    SetName("STRINGARRAY");
    LogitLevel(1, "STRINGARRAY::STRINGARRAY source= %s, token= %s\n", LogText(source.Buffer), LogText(token));
    if (!source.Buffer)
        return;
    const char *set = token ? token : "";
    const char *text = source.Buffer;
    int len = (int)strlen(text);
    int start = 0;
    for (int i = 0; i <= len; i++) {
        // The end of the text ends the last field; a zero byte is never a separator.
        if (i == len || (text[i] && strchr(set, text[i]))) {
            AddItem(source.Mid(start, i - start));
            start = i + 1;
        }
    }
}

STRINGARRAY::~STRINGARRAY() {}

int STRINGARRAY::Compare(const STRING *a, const STRING *b, int flags) {
    Lock();
    int result;
    const char *ta = a ? a->Buffer : NULL;
    const char *tb = b ? b->Buffer : NULL;
    if (flags & STRINGARRAY_COMPARE_NUMBER)
        result = Difference(a ? a->ToInt() : 0, b ? b->ToInt() : 0);
    else if (flags & STRINGARRAY_COMPARE_NOCASE)
        result = StringICompare(ta, tb, 0);
    else
        result = CompareBytes(ta, tb);
    Unlock();
    return result;
}

int STRINGARRAY::Find(const char *text, int mode) const {
    const char *what = CheckNullText(text, "STRINGARRAY::Find");
    if (!what)
        return -1;
    if (mode < STRINGARRAY_FIND_EQUAL || mode > STRINGARRAY_FIND_NUMBER) {
        LogitPrint("STRINGARRAY::Find unknown mode %d\n", mode);
        return -1;
    }
    STRING number(what);
    int wanted = mode == STRINGARRAY_FIND_NUMBER ? number.ToInt() : 0;
    int found = -1;
    Lock();
    for (int i = 0; i < ItemCount && found < 0; i++) {
        const STRING *item = ppItems[i];
        bool match = false;
        switch (mode) {
        case STRINGARRAY_FIND_EQUAL:
            match = item->Buffer && StringICompare(item->Buffer, what, 1) == 0;
            break;
        case STRINGARRAY_FIND_BEGINS:
            match = item->Buffer && BeginsWithNoCase(item->Buffer, what);
            break;
        case STRINGARRAY_FIND_CONTAINS:
            match = item->Buffer && item->iPos(what, 0) >= 0;
            break;
        default:
            match = item->ToInt() == wanted;
            break;
        }
        if (match)
            found = i;
    }
    Unlock();
    return found;
}

int STRINGARRAY::Load(const FILENAME &path, int unescape) {
    unsigned long long size = path.GetSize();
    LogitPrint("STRINGARRAY::Load %s (%ld bytes)\n", path.Text(),
               size == FILENAME_NOSIZE ? -1L : (long)size);
    int lines = 0;
    Lock();
    FILE *f = FILENAME::fsopen(path, "rt", FILENAME_SHARE_AUTO);
    if (f) {
        char *chunk = new char[kLineChunk];
        TEXTREADER *reader = new TEXTREADER(f);
        STRING line("");
        bool pending = false;   // the line has bytes not yet stored
        for (;;) {
            int n = reader->ReadChunk(chunk, kLineChunk);
            bool complete = n > 0 && chunk[n - 1] == '\n';
            if (n > 0) {
                line.AppendBytes(chunk, complete ? n - 1 : n);
                pending = true;
            }
            // A last line without a line feed is stored as well.
            if (complete || (n == 0 && pending)) {
                if (unescape) {
                    if (EscapesAreKnown(line)) {
                        line = line.Unescape(0);
                    } else {
                        // File content: logged and kept as read, never reported.
                        LogitPrint("STRINGARRAY::Load line %d has an unknown escape, kept as read\n", lines + 1);
                    }
                }
                InsertItem(lines, line);
                lines++;
                line = STRING("");
                pending = false;
            }
            if (n == 0)
                break;
        }
        delete reader;
        delete[] chunk;
        fclose(f);
    }
    Unlock();
    char error[512];
    OSYS::GetErrorText(OSYS::GetLastError(), error, sizeof(error));
    LogitPrint("STRINGARRAY::Load returns %d, %s\n", lines, error);
    return lines;
}

// ---- WSTRINGARRAY -------------------------------------------------------------------

namespace {

const UNICHAR kWideNull[] = {'<', 'N', 'U', 'L', 'L', '>', 0};

// The units of a wide item; a missing text reads as "<NULL>", or NULL when
// the null policy gives no substitute.
const UNICHAR *WideText(const WSTRING *s, const char *tag) {
    if (s && s->Buffer)
        return s->Units();
    return CheckNullText(NULL, tag) ? kWideNull : NULL;
}

inline unsigned int FoldUnit(UNICHAR u) { return (u >= 'A' && u <= 'Z') ? (unsigned int)(u + ('a' - 'A')) : (unsigned int)u; }

// Unit comparison up to the zero unit, first difference; nocase folds A-Z.
int CompareUnits(const UNICHAR *a, const UNICHAR *b, bool nocase) {
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    for (;; a++, b++) {
        unsigned int ca = nocase ? FoldUnit(*a) : (unsigned int)*a;
        unsigned int cb = nocase ? FoldUnit(*b) : (unsigned int)*b;
        if (ca != cb || ca == 0)
            return (int)ca - (int)cb;
    }
}

} // namespace

WSTRINGARRAY::WSTRINGARRAY(int initial) : DYNARRAY<WSTRING>(initial, 64) { SetName("WSTRINGARRAY"); }

WSTRINGARRAY::~WSTRINGARRAY() {}

int WSTRINGARRAY::Compare(const WSTRING *a, const WSTRING *b, int flags) {
    Lock();
    int result;
    if (flags & STRINGARRAY_COMPARE_NUMBER)
        result = Difference(a ? a->ToInt() : 0, b ? b->ToInt() : 0);
    else
        result = CompareUnits(WideText(a, "wcscmp p1"), WideText(b, "wcscmp p2"),
                              (flags & STRINGARRAY_COMPARE_NOCASE) != 0);
    Unlock();
    return result;
}

// ---- joining and saving ----------------------------------------------------------

STRING STRINGARRAY::Join() const {
    STRING result("");
    Lock(-1);
    for (int i = 0; i < ItemCount; i++) {
        result.AppendBuffer(*ppItems[i]);
        result.Append("\n", 1);
    }
    Unlock();
    while (result.StrLen > 0 && result.Buffer[result.StrLen - 1] == '\n')
        result.Buffer[--result.StrLen] = 0;
    return result;
}

int STRINGARRAY::Save(const FILENAME &path, int escape) const {
    LogitPrint("STRINGARRAY::Save %s\n", path.Text());
    STRING text("");
    text.Flags |= STRINGFLAG_DYNABLOCK;
    Lock(-1);
    int count = ItemCount;
    for (int i = 0; i < count; i++) {
        if (escape)
            text.AppendString(ppItems[i]->Escape());
        else
            text.AppendBuffer(*ppItems[i]);
        text.Append("\n", 1);
    }
    Unlock();
    // Text mode: every line ends with CR LF in the file.
    int rc = BINARY::Save(text, path, "w") ? (count > 0 ? count : 1) : 0;
    LogitPrint("STRINGARRAY::Save returns %d\n", rc);
    return rc;
}
