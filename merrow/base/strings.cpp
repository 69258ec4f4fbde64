// Dynamic strings: the byte core with its growth rule, STRING, the buffer
// pool and the null policy. Platform-neutral.
#include "merrow/base/strings.h"

#include <atomic>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

// ---- helpers ----------------------------------------------------------------

namespace {

const char kNullText[] = "<NULL>";
const wchar_t kNullWide[] = L"<NULL>";

inline unsigned char FoldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c; }
inline unsigned char FoldUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? (unsigned char)(c - ('a' - 'A')) : c; }

inline BOOL IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The leading decimal number of a text: white space, an optional sign and
// digits up to the first other byte. The digits are collected modulo 2^64;
// the caller narrows the value to its type (modulo its width).
unsigned long long ParseLeadingNumber(const char *p) {
    while (IsBlank(*p))
        p++;
    int negative = 0;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    unsigned long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + (unsigned long long)(*p - '0');
        p++;
    }
    // Negates by unsigned wraparound: "-12abc" gives 2^64 - 12, which becomes -12 once the caller
    // narrows it to a signed type. A text without digits gives 0.
    return negative ? (0ull - value) : value;
}

// Decimal text of an unsigned magnitude, optionally with a minus sign.
// Returns the length; buffer must hold at least 22 bytes.
int FormatDecimal(char *buffer, unsigned long long magnitude, int negative) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are reversed below: 305 is gathered as 5, 0, 3. The body
    // runs at least once, so 0 prints as "0".
    do {
        digits[n++] = (char)('0' + (int)(magnitude % 10u));
        magnitude /= 10u;
    } while (magnitude);
    int len = 0;
    if (negative)
        buffer[len++] = '-';
    while (n > 0)
        buffer[len++] = digits[--n];
    buffer[len] = 0;
    return len;
}

// Negating as unsigned avoids signed overflow for the smallest long long, whose magnitude has no
// signed form.
unsigned long long Magnitude(long long value) {
    return value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
}

// True when p points into the block [base, base + size).
inline bool PointsInto(const void *p, const char *base, int size) {
    // With no block or an empty one nothing can lie inside, so callers may ask before a buffer
    // exists.
    if (!p || !base || size <= 0)
        return false;
    const char *c = (const char *)p;
    return c >= base && c < base + size;
}

// The null-policy word; changes only when a NULL meets ARVEXFAILONNULL.
std::atomic<int> gNullPolicy(0);

// Returns the policy word in force for a NULL just met.
int ReadNullPolicy() {
    // The variable is read again at each NULL, so a change takes effect at once; while it is unset
    // the last stored policy stays in force.
    char value[64];
    const char *env = OSYS::GetEnv("ARVEXFAILONNULL", value, sizeof(value));
    if (env)
        gNullPolicy.store((int)ParseLeadingNumber(env), std::memory_order_relaxed);
    return gNullPolicy.load(std::memory_order_relaxed);
}

// Reports a NULL under policy bits 0 and 1; returns TRUE when a substitute
// text is to be used.
BOOL NullPolicyAllowsSubstitute(const void *p, const char *tag) {
    int policy = ReadNullPolicy();
    // Bit 0 decides alone about the substitute. Policy 0 or 2 allows it without a report, 1
    // refuses it silently, and 3 refuses it and raises the assertion.
    if (!(policy & 1))
        return TRUE;
    if (policy & 2)
        ARVASSERTINFO(p!=NULL, "%s", tag ? tag : "<none>");
    return FALSE;
}

// ---- buffer pool ------------------------------------------------------------

const int kPoolBufferSize = 96;
// Upper bound on idle buffers; further ones go back to the heap.
const int kPoolMax = 127;

// The lock guards gPool and gPoolCount. Slots below gPoolCount hold free buffers, the others NULL.
std::atomic<CRITSECT *> gPoolLock(nullptr);
std::atomic<bool> gPoolOff(false);
void *gPool[kPoolMax];
int gPoolCount = 0;

// The pool's lock, created on first use.
CRITSECT *PoolLock() {
    CRITSECT *lock = gPoolLock.load(std::memory_order_acquire);
    if (lock)
        return lock;
    CRITSECT *fresh = new CRITSECT();
    CRITSECT *expected = nullptr;
    // If two threads create a lock at once, one exchange succeeds. The loser deletes its own and
    // uses the winner's, which the failed exchange has written to expected.
    if (gPoolLock.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return fresh;
    delete fresh;   // another thread was first
    return expected;
}

} // namespace

// Hands out the buffer returned last when the size is exactly that of the pool, and falls back to
// malloc. Contents are not cleared, so Make does that. May return NULL when memory runs out.
void *StringPoolAlloc(int size) {
    if (size <= 0)
        size = 1;
    if (gPoolOff.load(std::memory_order_acquire))
        return malloc((size_t)size);
    CRITSECT *lock = PoolLock();
    void *ptr = NULL;
    bool fromPool = false;
    lock->Enter();
    if (size == kPoolBufferSize && gPoolCount > 0) {
        ptr = gPool[--gPoolCount];
        gPool[gPoolCount] = NULL;
        fromPool = true;
    }
    lock->Leave();
    if (fromPool)
        ARVASSERT(ptr);
    if (!ptr)
        ptr = malloc((size_t)size);
    return ptr;
}

// The size has to be the one the buffer was allocated with, since it alone decides whether the
// block may serve later pool requests.
void StringPoolFree(void *buffer, int size) {
    if (gPoolOff.load(std::memory_order_acquire)) {
        free(buffer);
        return;
    }
    if (!buffer)
        return;
    CRITSECT *lock = PoolLock();
    bool pooled = false;
    lock->Enter();
    // The off flag is tested again under the lock, because shutdown may have drained the pool
    // since the first test and a buffer stored now would stay there.
    if (size == kPoolBufferSize && gPoolCount < kPoolMax && !gPoolOff.load(std::memory_order_relaxed)) {
        gPool[gPoolCount++] = buffer;
        pooled = true;
    }
    lock->Leave();
    if (!pooled)
        free(buffer);
}

// Buffers still in use stay valid: pooled blocks come from malloc too, so StringPoolFree can
// release them directly later.
void StringPoolShutdown() {
    CRITSECT *lock = PoolLock();
    lock->Enter();
    while (gPoolCount > 0) {
        free(gPool[--gPoolCount]);
        gPool[gPoolCount] = NULL;
    }
    // Set while the lock is held, so a thread waiting in StringPoolFree sees it before it could
    // refill the drained pool.
    gPoolOff.store(true, std::memory_order_release);
    lock->Leave();
    CRITSECT *current = gPoolLock.exchange(nullptr, std::memory_order_acq_rel);
    delete current;
}

int StringPoolCount() {
    if (gPoolOff.load(std::memory_order_acquire))
        return 0;
    CRITSECT *lock = PoolLock();
    lock->Enter();
    int n = gPoolCount;
    lock->Leave();
    return n;
}

// ---- null policy and comparison ----------------------------------------------

const char *CheckNullText(const char *p, const char *tag) {
    if (p)
        return p;
    return NullPolicyAllowsSubstitute(p, tag) ? kNullText : NULL;
}

const wchar_t *CheckNullWide(const wchar_t *p, const char *tag) {
    if (p)
        return p;
    return NullPolicyAllowsSubstitute(p, tag) ? kNullWide : NULL;
}

// Cuts the text to size - 1 bytes and terminates it; a NULL text becomes the empty one, without
// the substitute of CheckNullText.
void CopyText(char *target, int size, const char *text) {
    if (!target || size <= 0)
        return;
    size_t n = text ? strlen(text) : 0;
    if (n > (size_t)size - 1)
        n = (size_t)size - 1;
    if (n)
        memcpy(target, text, n);
    target[n] = 0;
}

// Folds ASCII letters to lower case, which also sets the order: "_" (95) sorts before "A",
// compared as "a" (97).
int StringICompare(const char *a, const char *b, int nullsafe) {
    if (nullsafe) {
        if (!a && !b)
            return 0;
        // This 1 means "different" and gives no order, since it is the same whichever side is
        // missing. Equals and EqualsString use this mode; the ordering methods do not.
        if (!a || !b)
            return 1;
    } else {
        a = CheckNullText(a, "stricmp p1");
        b = CheckNullText(b, "stricmp p2");
        // No substitute text: a missing text orders first.
        if (!a || !b)
            return (a ? 1 : 0) - (b ? 1 : 0);
    }
    const unsigned char *pa = (const unsigned char *)a;
    const unsigned char *pb = (const unsigned char *)b;
    for (;;) {
        unsigned char ca = FoldLower(*pa++);
        unsigned char cb = FoldLower(*pb++);
        if (ca != cb || ca == 0)
            return (int)ca - (int)cb;
    }
}

// ---- STRINGBASE -----------------------------------------------------------

STRINGBASE::STRINGBASE(int blocksize)
    : Buffer(NULL), StrLen(0), BufLen(0), BlockSize(blocksize), Flags(0) {
    // A negative length makes Make settle the block size and return, so the object starts without
    // a buffer.
    Make(-1);
}

STRINGBASE::STRINGBASE(const void *bytes, int len, int blocksize)
    : Buffer(NULL), StrLen(0), BufLen(0), BlockSize(blocksize), Flags(0) {
    Make(-1);
    // A NULL source leaves Buffer NULL, while a length of 0 with a source makes an empty but
    // present buffer.
    if (bytes && len >= 0)
        Make(len, bytes);
}

STRINGBASE::STRINGBASE(const STRINGBASE &other)
    : Buffer(NULL), StrLen(0), BufLen(0), BlockSize(other.BlockSize), Flags(other.Flags) {
    Make(-1);
    if (other.Buffer)
        Make(other.StrLen, other.Buffer);
    // Set once more because Make may have turned on STRINGFLAG_DYNABLOCK for a large content.
    Flags = other.Flags;
}

STRINGBASE::~STRINGBASE() { Free(); }

void STRINGBASE::Assign(const STRINGBASE &other) {
    if (&other == this)
        return;
    // Flags come before Make, which reads STRINGFLAG_WIDE to size the terminator; they are
    // repeated after it because Make may add to them.
    Flags = other.Flags;
    BlockSize = other.BlockSize;
    if (other.Buffer)
        Make(other.StrLen, other.Buffer);
    else
        Free();
    Flags = other.Flags;
}

// Returns the buffer under its allocated size, which the pool needs. BlockSize and Flags stay, so
// the object can be filled again.
void STRINGBASE::Free() {
    if (Buffer)
        StringPoolFree(Buffer, BufLen);
    Buffer = NULL;
    StrLen = 0;
    BufLen = 0;
}

// Sets the length to n and makes room for it and the terminator. Without a source the old bytes
// are kept and callers fill in the rest; with one the content is replaced. A buffer that is large
// enough is reused, so capacity does not shrink here.
void STRINGBASE::Make(int n, const void *source) {
    if (BlockSize <= 0)
        BlockSize = STRING_DEFAULTBLOCKSIZE;
    if (n < 0)
        return;

    // A source inside our own buffer would be overwritten or released below.
    char *sourcecopy = NULL;
    // Tested against BufLen rather than StrLen, so a pointer anywhere in the allocated block gets
    // the private copy.
    if (source && PointsInto(source, Buffer, BufLen)) {
        sourcecopy = (char *)malloc((size_t)n + 1);
        if (!sourcecopy) {
            ARVASSERT(sourcecopy);
            ARVEXAPP::CrashStop();
            abort();
        }
        memcpy(sourcecopy, source, (size_t)n);
        source = sourcecopy;
    }

    int term = (Flags & STRINGFLAG_WIDE) ? 2 : 1;
    long long need = (long long)n + term;
    if (BufLen < need) {
        // Rounds up to whole blocks with at least one byte to spare. With BlockSize 16, n = 14
        // needs 15 bytes and gets 16, while n = 15 needs 16 and gets 32.
        long long wanted = (long long)BlockSize * (need / BlockSize + 1);
        // A size beyond the int range becomes 0 and ends in the same stop as failed memory.
        int newBufLen = wanted > 0x7fffffffLL ? 0 : (int)wanted;
        char *buffer = newBufLen > 0 ? (char *)StringPoolAlloc(newBufLen) : NULL;
        if (!buffer) {
            ARVASSERT(buffer);
            ARVEXAPP::CrashStop();
            abort();
        }
        memset(buffer, 0, (size_t)newBufLen);
        // Free resets StrLen, so the old length is saved here and put back for the clearing step
        // below.
        int oldlen = StrLen;
        if (Buffer) {
            // With a source the old bytes are cleared below anyway.
            if (!source)
                memcpy(buffer, Buffer, (size_t)(oldlen < newBufLen ? oldlen : newBufLen));
            Free();
        }
        StrLen = oldlen;
        BufLen = newBufLen;
        Buffer = buffer;

        // In this mode the block size follows the buffer, so repeated appends reallocate ever more
        // rarely. A new buffer of 131072 bytes raises a block size of 32768 to 65536; growth ends
        // at 2097152.
        if (Flags & STRINGFLAG_DYNABLOCK) {
            int old = BlockSize;
            if (BlockSize < newBufLen / 2)
                BlockSize = newBufLen / 2;
            if (BlockSize >= 2097152)
                BlockSize = 2097152;
            else if (BlockSize >= 4096)
                BlockSize = (BlockSize + 1023) / 1024 * 1024;
            if (BlockSize != old)
                LogitPrint("STRING::Make STRINGFLAG_DYNABLOCK new blocksize %d\n", BlockSize);
        } else if (newBufLen > 32768) {
            // From here on the block size grows with the buffer; the fixed steps below serve the
            // smaller sizes.
            Flags |= STRINGFLAG_DYNABLOCK;
            if (BlockSize < 32768) {
                BlockSize = 32768;
                LogitPrint("STRING::Make Upgrade String to STRINGFLAG_DYNABLOCK\n");
            }
        } else if (newBufLen >= 8192) {
            if (BlockSize < 4096)
                BlockSize = 4096;
        } else if (newBufLen >= 4096) {
            if (BlockSize < 2048)
                BlockSize = 2048;
        } else if (newBufLen >= 1024) {
            if (BlockSize < 1024)
                BlockSize = 1024;
        }
    }

    if (source) {
        int len = n;
        int extra = term;
        // Clears the old content first, so no remains of a longer text stay behind a shorter one.
        memset(Buffer, 0, (size_t)(StrLen < BufLen ? StrLen : BufLen));
        if (this->BufLen>=(len+extra)) {
            memcpy(Buffer, source, (size_t)len);
            memset(Buffer + len, 0, (size_t)extra);
        } else {
            ARVASSERT(this->BufLen>=(len+extra));
        }
    }
    free(sourcecopy);

    StrLen = n;
    if (Flags & STRINGFLAG_WIDE) {
        // Rounds an odd length down so that the two-byte terminator starts on a unit boundary: n =
        // 5 puts it at bytes 4 and 5.
        int at = n & ~1;
        Buffer[at] = 0;
        Buffer[at + 1] = 0;
    } else {
        Buffer[n] = 0;
    }
}

// Turns a missing buffer into an empty text and leaves an existing one untouched.
void STRINGBASE::EnsureBuffer() {
    if (!Buffer)
        Make(0);
}

void STRINGBASE::AppendBytes(const void *bytes, int n) {
    if (n < 0 || (!bytes && n > 0))
        return;
    // Bytes of our own buffer must survive a reallocation.
    int selfoffset = -1;
    // Kept as an offset because Make may move the buffer and leave the caller's pointer dangling.
    if (PointsInto(bytes, Buffer, BufLen))
        selfoffset = (int)((const char *)bytes - Buffer);
    int oldlen = StrLen;
    int newlen = StrLen + n;
    // The margin of 8 covers either terminator. With BufLen 32, lengths up to 23 skip Make; longer
    // ones go through it, though it reallocates only when the bytes do not fit.
    if (newlen < BufLen - 8)
        StrLen = newlen;
    else
        Make(newlen);
    if (selfoffset >= 0)
        bytes = Buffer + selfoffset;
    // Source and target may share this buffer, hence memmove and not memcpy.
    if (n > 0)
        memmove(Buffer + oldlen, bytes, (size_t)n);
    Buffer[newlen] = 0;
    if (Flags & STRINGFLAG_WIDE)
        Buffer[newlen + 1] = 0;
}

// An index outside the content yields a shared static byte in place of a bad reference. The
// terminator counts as outside here, unlike in STRING::At.
char &STRINGBASE::At(int i) {
    static char dummy = 0;
    if (i>=0 && i<this->StrLen)
        return Buffer[i];
    ARVASSERTINFO(i>=0 && i<this->StrLen, "i= %d, len= %d, buf= %s", i, StrLen, Buffer ? Buffer : kNullText);
    // Cleared at each use, so a value written through an earlier bad index does not show up.
    dummy = 0;
    return dummy;
}

const char &STRINGBASE::At(int i) const {
    static char dummy = 0;
    if (i>=0 && i<this->StrLen)
        return Buffer[i];
    ARVASSERTINFO(i>=0 && i<this->StrLen, "i= %d, len= %d, buf= %s", i, StrLen, Buffer ? Buffer : kNullText);
    dummy = 0;
    return dummy;
}

namespace {
// The range of Mid(pos, count) within a content of len bytes; count < 0 when empty.
void MidRange(int len, int &pos, int &count) {
    // A negative pos moves to 0 without shortening count, so (-2, 5) covers bytes 0 to 4. An empty
    // range ends with count 0.
    if (pos < 0)
        pos = 0;
    if (pos >= len) {
        count = 0;
        return;
    }
    // A negative count means "to the end". Comparing with len - pos avoids adding pos and count,
    // which could overflow.
    if (count < 0 || count > len - pos)
        count = len - pos;
}
} // namespace

STRINGBASE STRINGBASE::Mid(int pos, int count) const {
    MidRange(StrLen, pos, count);
    STRINGBASE result;
    // Set before Make so that a wide slice gets its two-byte terminator. Position and count are in
    // bytes.
    result.Flags = Flags & STRINGFLAG_WIDE;
    result.Make(count, count > 0 ? Buffer + pos : "");
    return result;
}

STRINGBASE STRINGBASE::Left(int count) const { return Mid(0, count); }

// A count above the length gives the whole content. A negative one puts pos past the end and gives
// nothing, whereas Left with a negative count returns everything.
STRINGBASE STRINGBASE::Right(int count) const {
    int pos = StrLen - count;
    return Mid(pos > 0 ? pos : 0, count);
}

// ---- STRING: construction and assignment -------------------------------------

STRING::STRING() : STRINGBASE(STRING_DEFAULTBLOCKSIZE), CodePage(STRING_DEFAULTCODEPAGE) {}

// A 32-bit value takes at most 11 characters, which with the terminator fit into one block of 16.
STRING::STRING(int value) : STRINGBASE(16), CodePage(STRING_DEFAULTCODEPAGE) {
    char text[24];
    int len = FormatDecimal(text, Magnitude(value), value < 0);
    Make(len, text);
}

STRING::STRING(long value) : STRINGBASE(16), CodePage(STRING_DEFAULTCODEPAGE) {
    char text[24];
    int len = FormatDecimal(text, Magnitude(value), value < 0);
    Make(len, text);
}

STRING::STRING(unsigned long value) : STRINGBASE(16), CodePage(STRING_DEFAULTCODEPAGE) {
    char text[24];
    int len = FormatDecimal(text, value, 0);
    Make(len, text);
}

// Up to 20 digits and the terminator fit into one block of 32.
STRING::STRING(unsigned long long value) : STRINGBASE(32), CodePage(STRING_DEFAULTCODEPAGE) {
    char text[24];
    int len = FormatDecimal(text, value, 0);
    Make(len, text);
}

STRING::STRING(const char *text, int codepage) : STRINGBASE(STRING_DEFAULTBLOCKSIZE), CodePage(codepage) {
    // A NULL text leaves Buffer NULL, which Equals and Token treat differently from the empty
    // text.
    if (text)
        Make((int)strlen(text), text);
}

STRING::STRING(const char *text, int blocksize, int codepage) : STRINGBASE(blocksize), CodePage(codepage) {
    if (text)
        Make((int)strlen(text), text);
}

STRING::STRING(const STRING &other) : STRINGBASE(other), CodePage(other.CodePage) {}

// A plain core has no code page, so the default is taken.
STRING::STRING(const STRINGBASE &other) : STRINGBASE(other), CodePage(STRING_DEFAULTCODEPAGE) {}

void STRING::Assign(const STRING &other) {
    if (&other == this)
        return;
    STRINGBASE::Assign(other);
    CodePage = other.CodePage;
}

// An empty text counts as a value and is kept. The copy is measured with strlen, so it ends at the
// first zero byte, and the code page does not change.
void STRING::AssignIfNull(const STRING &other) {
    if (Buffer || !other.Buffer)
        return;
    Make((int)strlen(other.Buffer), other.Buffer);
}

// Drops the content and all flags, so the object is back in its initial state without a buffer.
// Make(-1) replaces a block size of 0 or less by the default.
void STRING::InitBlockSize(int blocksize) {
    Free();
    BlockSize = blocksize;
    Flags = 0;
    CodePage = STRING_DEFAULTCODEPAGE;
    Make(-1);
}

char &STRING::At(int i) {
    static char dummy = 0;
    // Index StrLen is allowed and reaches the terminator. Buffer needs its own test because index
    // 0 would pass with a length of 0 and no buffer.
    if (i>=0 && i<=this->StrLen && Buffer)
        return Buffer[i];
    ARVASSERTINFO(i>=0 && i<=this->StrLen, "i= %d, len= %d, buf= %s", i, StrLen, Buffer ? Buffer : kNullText);
    dummy = 0;
    return dummy;
}

const char &STRING::At(int i) const {
    static char dummy = 0;
    if (i>=0 && i<=this->StrLen && Buffer)
        return Buffer[i];
    ARVASSERTINFO(i>=0 && i<=this->StrLen, "i= %d, len= %d, buf= %s", i, StrLen, Buffer ? Buffer : kNullText);
    dummy = 0;
    return dummy;
}

// ---- numbers ------------------------------------------------------------------

int STRING::ToInt() const {
    const char *p = CheckNullText(Buffer, "atoi");
    // Numbers too large for int wrap modulo 2^32, so "4294967297" gives 1. The substitute "<NULL>"
    // has no leading digits and gives 0.
    return p ? (int)(unsigned int)ParseLeadingNumber(p) : 0;
}

long long STRING::ToInt64() const {
    const char *p = CheckNullText(Buffer, "atoi64");
    return p ? (long long)ParseLeadingNumber(p) : 0;
}

unsigned long STRING::ToULong() const {
    const char *p = CheckNullText(Buffer, "atol");
    // Narrowed through 32 bits first, so the result is the same whether long has 32 or 64 bits:
    // "-1" gives 4294967295.
    return p ? (unsigned long)(unsigned int)ParseLeadingNumber(p) : 0;
}

// ---- comparison ---------------------------------------------------------------

BOOL STRING::Equals(const char *text) const { return StringICompare(Buffer, text, 1) == 0; }

BOOL STRING::EqualsString(const STRING &other) const { return StringICompare(Buffer, other.Buffer, 1) == 0; }

// Without nullsafe a missing side takes part as "<NULL>" where the policy allows it, and otherwise
// sorts first.
BOOL STRING::LessThan(const char *text) const { return StringICompare(Buffer, text, 0) < 0; }

BOOL STRING::GreaterThan(const char *text) const { return StringICompare(Buffer, text, 0) > 0; }

// ---- search ---------------------------------------------------------------------

int STRING::Pos(const char *text, int start) const {
    const char *buf = CheckNullText(Buffer, "Pos Buffer");
    const char *str = CheckNullText(text, "Pos str");
    // Buffer is tested as well because buf may be the substitute, and positions in that text would
    // mean nothing to the caller.
    if (!buf || !str || !Buffer)
        return -1;
    if (start < 0)
        start = 0;
    // A start at or behind the end finds nothing, even for an empty search text.
    if (start >= StrLen)
        return -1;
    // The search ends at the first zero byte of the content, whereas iPos runs through the full
    // StrLen.
    const char *hit = strstr(Buffer + start, str);
    return hit ? (int)(hit - Buffer) : -1;
}

int STRING::iPos(const char *text, int start) const {
    const char *buf = CheckNullText(Buffer, "iPos Buffer");
    const char *str = CheckNullText(text, "iPos str");
    if (!buf || !str || !Buffer)
        return -1;
    if (start < 0)
        start = 0;
    if (start >= StrLen)
        return -1;
    int len = (int)strlen(str);
    const unsigned char *b = (const unsigned char *)Buffer;
    const unsigned char *t = (const unsigned char *)str;
    // The bound keeps b[i + k] inside the content and skips the loop when the text is longer than
    // what is left. An empty text matches at start.
    for (int i = start; i <= StrLen - len; i++) {
        int k = 0;
        while (k < len && FoldUpper(b[i + k]) == FoldUpper(t[k]))
            k++;
        if (k == len)
            return i;
    }
    return -1;
}

BOOL STRING::Find(const char *text, int *outpos, int start) const {
    int pos = Pos(text, start);
    if (pos < 0)
        return FALSE;
    if (outpos)
        *outpos = pos;
    return TRUE;
}

BOOL STRING::iFind(const char *text, int *outpos, int start) const {
    int pos = iPos(text, start);
    if (pos < 0)
        return FALSE;
    if (outpos)
        *outpos = pos;
    return TRUE;
}

// Searches by length, so a zero byte within the content can be found; the terminator lies outside
// the range.
int STRING::PosChar(char c) const {
    if (!Buffer || StrLen <= 0)
        return -1;
    const void *hit = memchr(Buffer, (unsigned char)c, (size_t)StrLen);
    return hit ? (int)((const char *)hit - Buffer) : -1;
}

BOOL STRING::FindChar(char c, int *outpos) const {
    int pos = PosChar(c);
    if (pos < 0)
        return FALSE;
    if (outpos)
        *outpos = pos;
    return TRUE;
}

// Fields are one more than delimiters, so "a,,b" counts 3. The empty text and a missing buffer
// both count 1.
int STRING::TokenCount(const char *delims) const {
    int count = 1;
    if (!Buffer || !delims)
        return count;
    for (const char *p = Buffer; *p; p++)
        if (strchr(delims, *p))
            count++;
    return count;
}

int STRING::FindToken(const char *text, const char *delims) const {
    for (int n = 0;; n++) {
        STRING field = Token(n, delims, 0);
        // Token returns no buffer past the last field, which ends the loop; an empty field still
        // has one and is compared.
        if (!field.Buffer)
            return -1;
        if (field.Equals(text))
            return n;
    }
}

// ---- editing ----------------------------------------------------------------------

void STRING::Append(const char *text, int len) {
    text = CheckNullText(text, "STRING::Append op1");
    if (!text)
        return;
    if (len < 0)
        len = (int)strlen(text);
    AppendBytes(text, len);
}

void STRING::AppendBuffer(const STRINGBASE &core) {
    if (core.Buffer)
        AppendBytes(core.Buffer, core.StrLen);
}

void STRING::AppendString(const STRING &other) { AppendBuffer(other); }

void STRING::Insert(const char *text, int pos) {
    if (text == this->Buffer) {
        ARVASSERT(text!=this->Buffer);
        return;
    }
    if (!text || pos < 0 || pos > StrLen)
        return;
    // The end position goes through Append because InsertChars rejects it. This also covers
    // inserting at 0 into a STRING without a buffer.
    if (pos == StrLen) {
        Append(text, -1);
        return;
    }
    // A text from inside our buffer is copied before the buffer changes.
    STRING copy;
    if (PointsInto(text, Buffer, BufLen)) {
        copy = STRING(text);
        text = copy.Buffer;
    }
    int len = (int)strlen(text);
    if (len == 0)
        return;
    // Opens a gap of blanks that the copy then overwrites; it may move Buffer, so the target
    // address is formed afterwards.
    InsertChars(len, pos, ' ');
    memcpy(Buffer + pos, text, (size_t)len);
}

void STRING::InsertChars(int howmany, int pos, char c) {
    if (howmany < 0) {
        ARVASSERT(howmany>=0);
        return;
    }
    if (howmany == 0 || pos < 0 || pos >= StrLen)
        return;
    int oldlen = StrLen;
    // Extends first, then shifts. For "abcd" with 2 bytes at 1 the length becomes 6, "bcd" moves
    // to position 3, and bytes 1 and 2 are filled.
    Make(oldlen + howmany);
    memmove(Buffer + pos + howmany, Buffer + pos, (size_t)(oldlen - pos));
    memset(Buffer + pos, (unsigned char)c, (size_t)howmany);
}

namespace {
// Removes howmany bytes at pos (both within the content) and clears the
// bytes that fall out at the end.
void RemoveBytes(STRINGBASE &s, int howmany, int pos) {
    // Example: 2 bytes at 1 out of "abcdef" leave a tail of 3. "def" moves to position 1, the last
    // two bytes are cleared and "adef" remains. The buffer keeps its size.
    int tail = s.StrLen - pos - howmany;
    if (tail > 0)
        memmove(s.Buffer + pos, s.Buffer + pos + howmany, (size_t)tail);
    memset(s.Buffer + s.StrLen - howmany, 0, (size_t)howmany);
    s.StrLen -= howmany;
}
} // namespace

void STRING::Delete(int howmany, int pos) {
    if (howmany < 0) {
        ARVASSERT(howmany>=0);
        return;
    }
    if (!Buffer || pos < 0 || pos >= StrLen || howmany == 0)
        return;
    // Clipped as a difference, so a huge howmany cannot overflow; RemoveBytes depends on this
    // bound.
    if (howmany > StrLen - pos)
        howmany = StrLen - pos;
    RemoveBytes(*this, howmany, pos);
}

void STRING::CutLeft(int howmany) {
    if (howmany < 0) {
        ARVASSERT(howmany>=0);
        return;
    }
    if (!Buffer || howmany == 0)
        return;
    if (howmany > StrLen)
        howmany = StrLen;
    RemoveBytes(*this, howmany, 0);
}

void STRING::CutRight(int howmany) {
    if (howmany < 0) {
        ARVASSERT(howmany>=0);
        return;
    }
    if (!Buffer || howmany == 0)
        return;
    if (howmany > StrLen)
        howmany = StrLen;
    // Starts where the cut bytes begin, so there is no tail to move and they are just cleared.
    RemoveBytes(*this, howmany, StrLen - howmany);
}

// Can only shorten: a length at or above the present one changes nothing. The bytes cut off are
// zeroed, which also places the terminator.
void STRING::Truncate(int newlength) {
    if (newlength < 0) {
        ARVASSERT(newlength>=0);
        return;
    }
    if (!Buffer || newlength >= StrLen)
        return;
    memset(Buffer + newlength, 0, (size_t)(StrLen - newlength));
    StrLen = newlength;
}

// Works in place from left to right. "a.b.c" with "." to "--" becomes "a--b.c" after the hit at 1,
// and the search goes on at 3. A NULL for to inserts "<NULL>".
void STRING::Replace(const char *from, const char *to, BOOL casesensitive) {
    if (!from)
        return;
    if (!to)
        to = kNullText;
    // An empty search text would match at every position, so it is turned away here.
    if (!*from || strcmp(from, to) == 0 || !Buffer)
        return;
    // Texts from inside our buffer are copied before the buffer changes.
    STRING fromcopy, tocopy;
    if (PointsInto(from, Buffer, BufLen)) {
        fromcopy = STRING(from);
        from = fromcopy.Buffer;
    }
    if (PointsInto(to, Buffer, BufLen)) {
        tocopy = STRING(to);
        to = tocopy.Buffer;
    }
    int lenfrom = (int)strlen(from);
    int lento = (int)strlen(to);
    int diff = lento - lenfrom;
    int start = 0;
    for (;;) {
        int hit = casesensitive ? Pos(from, start) : iPos(from, start);
        if (hit < 0)
            break;
        if (StrLen + diff >= BufLen) {
            int keep = StrLen;
            Make(StrLen + diff);
            // Make has set the new length, but the move below counts with the old one.
            StrLen = keep;
        }
        if (diff != 0) {
            // The extra byte carries the terminator along with the tail.
            memmove(Buffer + hit + lento, Buffer + hit + lenfrom, (size_t)(StrLen - hit - lenfrom + 1));
            StrLen += diff;
        }
        memcpy(Buffer + hit, to, (size_t)lento);
        // Continues behind the inserted text, so a replacement that contains the search text, such
        // as "a" to "aa", is not replaced again.
        start = hit + lento;
    }
}

void STRING::RemoveChars(const char *set) {
    if (!Buffer || !set || !*set)
        return;
    int out = 0;
    for (int in = 0; in < StrLen; in++) {
        char c = Buffer[in];
        // The zero test is needed because strchr would find the terminator of set, and zero bytes
        // in the content would be dropped.
        if (c != 0 && strchr(set, c))
            continue;
        Buffer[out++] = c;
    }
    memset(Buffer + out, 0, (size_t)(StrLen - out));
    StrLen = out;
}

void STRING::Trim(char how, const char *set) {
    how = (char)FoldUpper((unsigned char)how);
    if (!(how == 'L' || how == 'R' || how == 'B')) {
        ARVASSERT(how=='L' || how=='R' || how=='B');
        return;
    }
    if (!Buffer)
        return;
    if (!set)
        set = "";
    if (how == 'L' || how == 'B') {
        // The left side goes first; if the whole text consists of set bytes, StrLen reaches 0 and
        // the loop for the right side does not run.
        int lead = (int)strspn(Buffer, set);
        if (lead > StrLen)
            lead = StrLen;
        if (lead > 0)
            RemoveBytes(*this, lead, 0);
    }
    if (how == 'R' || how == 'B') {
        // strchr finds the terminator of set: a zero byte counts as part of every set.
        while (StrLen > 0 && strchr(set, Buffer[StrLen - 1])) {
            Buffer[StrLen - 1] = 0;
            StrLen--;
        }
    }
}

BOOL STRING::StripFirst(char c) {
    if (!Buffer || StrLen <= 0 || Buffer[0] != c)
        return FALSE;
    RemoveBytes(*this, 1, 0);
    return TRUE;
}

BOOL STRING::StripLast(char c) {
    if (!Buffer || StrLen <= 0 || Buffer[StrLen - 1] != c)
        return FALSE;
    Buffer[--StrLen] = 0;
    return TRUE;
}

void STRING::ToLower() {
    // The call reports a missing buffer under the null policy, but the substitute is a constant
    // and cannot be changed, hence the second test.
    if (!CheckNullText(Buffer, "ToLower") || !Buffer)
        return;
    for (char *p = Buffer; *p; p++)
        *p = (char)FoldLower((unsigned char)*p);
}

void STRING::ToUpper() {
    if (!CheckNullText(Buffer, "ToUpper") || !Buffer)
        return;
    for (char *p = Buffer; *p; p++)
        *p = (char)FoldUpper((unsigned char)*p);
}

// Rebuilds the text around field n: "a;b;c" with n = 1 and "X" becomes "a;X;c". Missing fields
// before n are filled in as empty, so "a" with n = 2 and "X" becomes "a;;X".
void STRING::SetToken(int n, const char *delim, const char *text) {
    if (!delim)
        delim = "";
    // The delimiter is appended as a whole between fields, so a set of several bytes would be
    // written out in full.
    ARVASSERT(strlen(delim)==1);
    // The fields are read from this copy, since the next line empties the object.
    STRING old(*this);
    Make(0, "");
    for (int i = 0; i < n; i++) {
        AppendString(old.Token(i, delim, 0));
        Append(delim, -1);
    }
    Append(text, -1);
    // A field has a buffer even when it is empty, so a delimiter at the end of the old text is
    // kept.
    if (old.Token(n + 1, delim, 0).Buffer) {
        Append(delim, -1);
        AppendString(old.Token(n + 1, delim, STRINGTOKEN_REST));
    }
}

// ---- substrings and fields ------------------------------------------------------

STRING STRING::Mid(int pos, int count) const {
    MidRange(StrLen, pos, count);
    STRING result;
    // An empty range still gives a buffer, so the result is the empty text and not a missing one.
    result.Make(count, count > 0 ? Buffer + pos : "");
    return result;
}

STRING STRING::Left(int count) const { return Mid(0, count); }

STRING STRING::Right(int count) const {
    int pos = StrLen - count;
    return Mid(pos > 0 ? pos : 0, count);
}

// Fields are counted from 0. A field that does not exist returns without a buffer, unless
// STRINGTOKEN_EMPTYTEXT asks for the empty text.
STRING STRING::Token(int n, const char *delims, int flags) const {
    STRING result;
    const char *start = NULL;
    if (Buffer && n >= 0) {
        if (!delims)
            delims = "";
        start = Buffer;
        // Each step moves behind one delimiter, and running out of them sets start to NULL. In
        // "a,,b" field 1 starts at the second comma and so has length 0.
        for (int i = 0; i < n && start; i++) {
            const char *d = strpbrk(start, delims);
            start = d ? d + 1 : NULL;
        }
    }
    if (!start) {
        if (flags & STRINGTOKEN_EMPTYTEXT)
            result.EnsureBuffer();
        return result;
    }
    const char *end = NULL;
    // Any flag in the low 16 bits skips this search, so the field runs to the end of the text with
    // later delimiters included.
    if (!(flags & 0xFFFF))
        end = strpbrk(start, delims);
    if (!end)
        end = start + strlen(start);
    result.Make((int)(end - start), start);
    return result;
}

// ---- concatenation ------------------------------------------------------------------

STRING STRING::Concat(const char *text) const {
    const char *left = CheckNullText(Buffer, "STR::op1||");
    const char *right = CheckNullText(text, "STR::op2||");
    // The left side uses its stored length and keeps zero bytes; a missing one counts as its
    // substitute, if the policy gives one.
    int leftlen = Buffer ? StrLen : (left ? (int)strlen(left) : 0);
    int rightlen = right ? (int)strlen(right) : 0;
    STRING result;
    result.Make(leftlen + rightlen);
    if (leftlen > 0)
        memcpy(result.Buffer, left, (size_t)leftlen);
    if (rightlen > 0)
        memcpy(result.Buffer + leftlen, right, (size_t)rightlen);
    return result;
}

// The right side passes as plain text and ends at its first zero byte, unlike in BINARY::Concat,
// which goes by both lengths.
STRING STRING::ConcatStrings(const STRING &other) const { return Concat(other.Buffer); }

STRING STRING::ConcatTextFirst(const char *text, const STRING &s) {
    // A NULL text becomes a STRING without a buffer, and Concat then applies the null policy to
    // it.
    return STRING(text, STRING_DEFAULTCODEPAGE).Concat(s.Buffer);
}

// ---- formatting ------------------------------------------------------------------------

namespace {
// Formats into buf (8,192 bytes); a text longer than 8,190 bytes is
// reported and cut to its first 8,191 bytes. Returns the kept length.
int FormatInto(char (&buf)[8192], const char *format, va_list args) {
    int rc = vsnprintf(buf, sizeof(buf), format ? format : kNullText, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    if (!(rc>=0 && rc<sizeof(buf)-1))
        ARVASSERT(rc>=0 && rc<sizeof(buf)-1);
#pragma GCC diagnostic pop
    buf[sizeof(buf) - 1] = 0;
    if (rc < 0)
        return (int)strlen(buf);
    // vsnprintf returns the length the full text would have had: 10000 is reported as 8191, the
    // number of bytes that are in buf.
    return rc < (int)sizeof(buf) - 1 ? rc : (int)sizeof(buf) - 1;
}
} // namespace

int STRING::Printf(const char *format, ...) {
    char buf[8192];
    va_list args;
    va_start(args, format);
    int len = FormatInto(buf, format, args);
    va_end(args);
    // The text is complete in buf before the object changes, so arguments may point into its own
    // Buffer. Assigning a fresh STRING also resets block size, flags and code page.
    Assign(STRING(buf, STRING_DEFAULTCODEPAGE));
    return len;
}

// Returns the length of the added part, not of the whole text. Unlike Printf it keeps the code
// page, and it too formats before the buffer can move.
int STRING::AppendPrintf(const char *format, ...) {
    char buf[8192];
    va_list args;
    va_start(args, format);
    int len = FormatInto(buf, format, args);
    va_end(args);
    Append(buf, -1);
    return len;
}
