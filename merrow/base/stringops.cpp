// Further STRING operations: bytes from the end, slices, repetition, UTF-8 to
// 8-bit text and Latin-1 to UTF-8, hex and quoted-printable decoding, numbers
// as text and the scramble pair. Platform-neutral.
#include "merrow/base/strings.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"

namespace {

// The -1 for a byte that is no hexadecimal digit lets callers test the sign, since real values run
// from 0 to 15. Both letter cases count: 'c' and 'C' give 12.
inline int HexDigitValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A fresh result: the empty text, code page 1252.
STRING EmptyText() {
    STRING s;
    // Gives the result a real buffer, so callers can return an empty text rather than one whose
    // Buffer is NULL.
    s.EnsureBuffer();
    return s;
}

// Output gathered in a small local buffer and appended in runs (worker
// threads run on 32 KB stacks: kept small).
class BYTESINK {
public:
    explicit BYTESINK(STRING &out) : Out(out), Used(0) {}
    ~BYTESINK() { Flush(); }
    // A full run is emptied before the new byte is stored, so the write at Run[Used] stays inside
    // the 256 bytes.
    void Put(unsigned char c) {
        if (Used == (int)sizeof(Run))
            Flush();
        Run[Used++] = (char)c;
    }
    // Resetting Used makes a second call add nothing, which matters because the decoders flush by
    // hand and the destructor flushes again.
    void Flush() {
        if (Used > 0)
            Out.AppendBytes(Run, Used);
        Used = 0;
    }

private:
    // Held by reference: the target has to outlive the sink, and it lacks the pending bytes until
    // a flush.
    STRING &Out;
    int Used;
    char Run[256];
    // Declared without a body to forbid copies, since two sinks holding the same pending run would
    // append it twice.
    BYTESINK(const BYTESINK &);
    BYTESINK &operator=(const BYTESINK &);
};

// ---- the scramble pair ----------------------------------------------------------

// The bit permutation: bit j of a mixed byte is bit kBitOrder[j] of the byte
// before it.
const int kBitOrder[8] = {5, 2, 7, 0, 3, 6, 1, 4};

// Example: 0x01 has bit 0 set, kBitOrder[3] is 0, so bit 3 of the result is set and 0x08 comes
// out. The table must name each of the bits 0 to 7 once, or two inputs would share one output.
unsigned char PermuteBits(unsigned char b) {
    unsigned char out = 0;
    for (int j = 0; j < 8; j++)
        if (b & (1u << kBitOrder[j]))
            out |= (unsigned char)(1u << j);
    return out;
}

// Inverts PermuteBits by swapping the roles of the two bit numbers: 0x08 has bit 3 set,
// kBitOrder[3] is 0, and 0x01 comes back.
unsigned char UnpermuteBits(unsigned char b) {
    unsigned char out = 0;
    for (int j = 0; j < 8; j++)
        if (b & (1u << j))
            out |= (unsigned char)(1u << kBitOrder[j]);
    return out;
}

// The key stream of one text: seeded from a key text made of a fixed
// format, the data length and the pass text.
class SCRAMBLEKEY {
public:
    // Both directions must give the same unscrambled byte count and pass text, or their streams
    // differ; a NULL pass counts as the empty one. Any change to the key format changes the
    // streams, so texts scrambled before it would no longer decode.
    SCRAMBLEKEY(int length, const char *pass) {
        STRING keytext;
        keytext.Printf("mrw.scr/%d/%s/%x", length, pass ? pass : "", 0x6A09E667u ^ (unsigned int)length);
        // FNV-1a over the key text; never 0 (the generator would stick).
        unsigned int h = 2166136261u;
        for (int i = 0; i < keytext.StrLen; i++) {
            h ^= (unsigned char)keytext.Buffer[i];
            h *= 16777619u;
        }
        State = h ? h : 0x9E3779B9u;
    }
    // Each call advances State, so Scramble and Unscramble have to draw one byte per position, in
    // the same order.
    unsigned char Next() {
        // xorshift32
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return (unsigned char)(State >> 24);
    }

private:
    unsigned int State;
};

} // namespace

// ---- single bytes and slices ---------------------------------------------------------

int STRING::CharFromEnd(int n) const {
    if (!Buffer || n < 1 || n > StrLen)
        return -1;
    return (unsigned char)Buffer[StrLen - n];
}

int STRING::CharAtOrNone(int pos) const {
    if (!Buffer || pos < 0 || pos >= StrLen)
        return -1;
    return (unsigned char)Buffer[pos];
}

// Exchanges ownership of the two buffers without copying bytes, so each is still released once.
// Flags and CodePage stay with their objects.
void STRING::SwapCore(STRING &other) {
    if (&other == this)
        return;
    char *buffer = Buffer;
    int strlen_ = StrLen, buflen = BufLen, blocksize = BlockSize;
    Buffer = other.Buffer;
    StrLen = other.StrLen;
    BufLen = other.BufLen;
    BlockSize = other.BlockSize;
    other.Buffer = buffer;
    other.StrLen = strlen_;
    other.BufLen = buflen;
    other.BlockSize = blocksize;
}

// Cuts the content to size - 1 bytes so that the terminator fits: "abcdef" into 4 bytes leaves
// "abc" and returns 3. A missing Buffer gives the empty text and 0.
int STRING::CopyTo(char *buffer, int size) const {
    if (!buffer || size < 1)
        return 0;
    int n = Buffer ? StrLen : 0;
    if (n > size - 1)
        n = size - 1;
    if (n > 0)
        memcpy(buffer, Buffer, (size_t)n);
    buffer[n] = 0;
    return n;
}

// Collects the bytes from start up to the first stop byte, which is left out: "key=value" from 0
// with "=" gives "key". A start equal to the length is valid and gives the empty text; NULL
// stopbytes takes all the rest.
STRING STRING::SpanUntil(int start, const char *stopbytes) const {
    STRING result = EmptyText();
    int len = Buffer ? StrLen : 0;
    if (start < 0 || start > len) {
        ARVASSERTINFO(start>=0 && start<=this->StrLen, "start= %d, len= %d", start, len);
        return result;
    }
    int end = start;
    while (end < len) {
        char c = Buffer[end];
        // The zero byte that ends stopbytes is no stop byte.
        if (stopbytes && c != 0 && strchr(stopbytes, c))
            break;
        end++;
    }
    result.Make(end - start, Buffer ? Buffer + start : "");
    return result;
}

STRING STRING::Repeat(const char *text, int n) {
    text = CheckNullText(text, "STRING::Repeat");
    STRING result = EmptyText();
    if (!text)
        return result;
    // Zero and negative counts are raised to 1, so the text appears at least once.
    if (n < 2)
        n = 1;
    long long len = (long long)strlen(text);
    // Computed in 64 bits so the product can be compared with the limit before it is narrowed for
    // Make.
    long long total = len * n;
    if (total > INT_MAX - 64) {
        ARVASSERTINFO(total<=INT_MAX-64, "len= %lld, n= %d", len, n);
        return result;
    }
    result.Make((int)total);
    for (int i = 0; i < n; i++)
        memcpy(result.Buffer + (long long)i * len, text, (size_t)len);
    return result;
}

// Goes by length, not by terminator, so a zero byte is appended like any other.
void STRING::AppendChar(char c) { AppendBytes(&c, 1); }

// ---- UTF-8 and Latin-1 -------------------------------------------------------------------

BOOL STRING::FromUtf8(const char *text, int len) {
    if (!text) {
        LogitPrint("STRING::FromUtf8 without text\n");
        return FALSE;
    }
    if (len < 0)
        len = (int)strlen(text);
    const unsigned char *in = (const unsigned char *)text;
    STRING out = EmptyText();
    // Assign at the end copies the code page of out, so the present one is put there first to
    // survive.
    out.CodePage = CodePage;
    const char *fault = NULL;
    int at = 0;
    {
        // The inner block ends the sink's life, and so flushes it, before out is assigned below.
        BYTESINK sink(out);
        int i = 0;
        while (i < len) {
            unsigned char c = in[i];
            int follow = 0;
            unsigned int value = 0;
            if (c < 0x80) {
                sink.Put(c);
                i++;
                continue;
            } else if (c < 0xC0) {
                fault = "a continuation byte without a lead byte";
            } else if (c < 0xE0) {
                follow = 1;
                value = c & 0x1Fu;
            } else if (c < 0xF0) {
                follow = 2;
                value = c & 0x0Fu;
            } else {
                fault = "a lead byte of four or more bytes";
            }
            if (!fault) {
                for (int k = 1; k <= follow; k++) {
                    // Checked before the byte is read, so a sequence cut off at the end does not
                    // read past len.
                    if (i + k >= len) {
                        // The sequence runs past the end.
                        fault = "a sequence cut off at the end";
                        break;
                    }
                    unsigned char f = in[i + k];
                    if (f < 0x80 || f > 0xBF) {
                        fault = "a missing continuation byte";
                        break;
                    }
                    value = (value << 6) | (f & 0x3Fu);
                }
            }
            if (fault) {
                // The offset logged is that of the lead byte, because i moves on after a whole
                // sequence.
                at = i;
                break;
            }
            // Keeps the low eight bits of the value. C3 A9 gives (3 << 6) | 0x29 = 0xE9, while E2
            // 82 AC gives 0x20AC and is stored as 0xAC.
            sink.Put((unsigned char)(value & 0xFFu));
            i += 1 + follow;
        }
    }
    if (fault) {
        LogitPrint("STRING::FromUtf8 refused: %s at byte %d of %d\n", fault, at, len);
        return FALSE;
    }
    // The object changes here and not earlier, so a refused text leaves it as it was, and text may
    // point into its own buffer.
    Assign(out);
    return TRUE;
}

STRING STRING::ToUtf8FromLatin1() const {
    STRING result = EmptyText();
    int n = Buffer ? StrLen : 0;
    BYTESINK sink(result);
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)Buffer[i];
        if (c < 0x80) {
            sink.Put(c);
        } else {
            // Two bytes carry the upper two and the lower six bits: 0xE9 becomes 0xC0 | 3 = 0xC3
            // and 0x80 | 0x29 = 0xA9.
            sink.Put((unsigned char)(0xC0 | (c >> 6)));
            sink.Put((unsigned char)(0x80 | (c & 0x3F)));
        }
    }
    // Needed before the return: the sink's destructor runs after the return value is formed, so a
    // copied result would lack the last run.
    sink.Flush();
    return result;
}

// ---- hex, quoted-printable, numbers ----------------------------------------------------------

STRING STRING::FromHex() const {
    STRING result = EmptyText();
    int n = Buffer ? StrLen : 0;
    const unsigned char *in = (const unsigned char *)Buffer;
    BYTESINK sink(result);
    // Works in whole pairs, so a single digit left at the end is ignored: "4a4" gives the one byte
    // 0x4A.
    for (int i = 0; i + 1 < n; i += 2) {
        int hi = HexDigitValue(in[i]);
        int lo = HexDigitValue(in[i + 1]);
        if (hi < 0 || lo < 0) {
            LogitPrint("STRING::FromHex stops at byte %d of %d: no hexadecimal pair\n", i, n);
            break;
        }
        sink.Put((unsigned char)((hi << 4) | lo));
    }
    sink.Flush();
    return result;
}

STRING STRING::FromQuotedPrintable() const {
    STRING result = EmptyText();
    int n = Buffer ? StrLen : 0;
    const unsigned char *in = (const unsigned char *)Buffer;
    BYTESINK sink(result);
    int i = 0;
    while (i < n) {
        unsigned char c = in[i];
        if (c != '=') {
            sink.Put(c);
            i++;
            continue;
        }
        // A soft line break: "=" LF or "=" CR LF.
        if (i + 1 < n && in[i + 1] == '\n') {
            i += 2;
            continue;
        }
        if (i + 2 < n && in[i + 1] == '\r' && in[i + 2] == '\n') {
            i += 3;
            continue;
        }
        // A position past the end counts as no digit, so a "=" among the last two bytes falls
        // through and is kept as text.
        int hi = i + 1 < n ? HexDigitValue(in[i + 1]) : -1;
        int lo = i + 2 < n ? HexDigitValue(in[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            sink.Put((unsigned char)((hi << 4) | lo));
            i += 3;
            continue;
        }
        // Any other "=" stays.
        sink.Put(c);
        i++;
    }
    sink.Flush();
    return result;
}

STRING STRING::FromDouble(double value, int precision) {
    // Precision -1 asks for up to four decimals with trailing zeros removed; other values go to
    // the format as they are.
    int digits = precision == -1 ? 4 : precision;
    char small[64];
    int n = snprintf(small, sizeof(small), "%1.*lf", digits, value);
    STRING result = EmptyText();
    if (n < 0)
        return result;
    if (n < (int)sizeof(small)) {
        result.Make(n, small);
    } else {
        // The first snprintf returned the full length even though its output was cut, so n is the
        // exact size for the second pass.
        result.Make(n);
        snprintf(result.Buffer, (size_t)n + 1, "%1.*lf", digits, value);
    }
    // Without a decimal point the zeros belong to the integer part and must stay. With one,
    // "2.5000" becomes "2.5" and "100.0000" becomes "100", the point itself stopping the loop.
    if (precision == -1 && memchr(result.Buffer, '.', (size_t)result.StrLen)) {
        while (result.StrLen > 0 && result.Buffer[result.StrLen - 1] == '0')
            result.Buffer[--result.StrLen] = 0;
        if (result.StrLen > 0 && result.Buffer[result.StrLen - 1] == '.')
            result.Buffer[--result.StrLen] = 0;
    }
    return result;
}

// ---- the scramble pair -------------------------------------------------------------------

// Each byte is mixed with the key stream, its position and the byte before
// it, then its bits are permuted; the result is written as hex text.
STRING STRING::Scramble(const char *pass) const {
    int n = Buffer ? StrLen : 0;
    SCRAMBLEKEY key(n, pass);
    STRING mixed;
    mixed.Make(n);
    unsigned char previous = 0xA5;
    for (int i = 0; i < n; i++) {
        unsigned char b = (unsigned char)Buffer[i];
        b ^= key.Next();
        // Wraps modulo 256 in the cast, so Unscramble can subtract the same amount and get the
        // byte back.
        b = (unsigned char)(b + (unsigned)i * 29u + 101u);
        b ^= previous;
        b = PermuteBits(b);
        mixed.Buffer[i] = (char)b;
        // Chains on the mixed byte, not the plain one; Unscramble reads that same byte from its
        // input.
        previous = b;
    }
    return mixed.ToHex();
}

STRING STRING::Unscramble(const char *pass) const {
    STRING none;
    int len = Buffer ? StrLen : 0;
    bool hex = (len % 2) == 0;
    // The whole text is checked first because FromHex would stop at a bad pair and return a
    // shorter result.
    for (int i = 0; hex && i < len; i++)
        hex = HexDigitValue((unsigned char)Buffer[i]) >= 0;
    // Refusal returns a STRING without a buffer, which differs from the empty text that an empty
    // input yields.
    if (!Buffer || !hex) {
        LogitPrint("STRING::Unscramble refused: no scrambled text (%d bytes)\n", len);
        return none;
    }
    STRING mixed = FromHex();
    // Half the hex length is the byte count that Scramble seeded its key with.
    int n = mixed.StrLen;
    SCRAMBLEKEY key(n, pass);
    STRING result = EmptyText();
    result.Make(n);
    unsigned char previous = 0xA5;
    for (int i = 0; i < n; i++) {
        unsigned char m = (unsigned char)mixed.Buffer[i];
        // The steps undo those of Scramble in reverse order: bits, previous byte, position, key
        // stream.
        unsigned char b = UnpermuteBits(m);
        b ^= previous;
        b = (unsigned char)(b - (unsigned)i * 29u - 101u);
        b ^= key.Next();
        result.Buffer[i] = (char)b;
        previous = m;
    }
    return result;
}

// ---- BINARY ------------------------------------------------------------------------------

STRING BINARY::Concat(const STRINGBASE &a, const STRINGBASE &b) {
    STRING result = EmptyText();
    int la = a.Buffer ? a.StrLen : 0;
    int lb = b.Buffer ? b.StrLen : 0;
    // Added in 64 bits so that two large lengths cannot wrap; above the limit the result is the
    // empty text.
    if ((long long)la + lb > INT_MAX - 64) {
        ARVASSERTINFO((long long)la+lb<=INT_MAX-64, "%d + %d bytes", la, lb);
        return result;
    }
    result.Make(la + lb);
    if (la > 0)
        memcpy(result.Buffer, a.Buffer, (size_t)la);
    if (lb > 0)
        memcpy(result.Buffer + la, b.Buffer, (size_t)lb);
    return result;
}
