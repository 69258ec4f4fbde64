// Tests of the dynamic string module: STRINGBASE and STRING, the growth rule,
// the buffer pool, the null policy and the assertion reports.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "merrow/base/arvex.h"
#include "assertrecorder.h"
#include "merrow/base/strings.h"

namespace {

// ---- helpers ----------------------------------------------------------------

// The content as bytes; "<no buffer>" marks a STRING without a buffer.
std::string Bytes(const STRINGBASE &s) {
    // A missing buffer gets its own marker, since an empty STRING gives "" and the two states
    // behave differently in many of the tests below.
    if (!s.Buffer)
        return "<no buffer>";
    // Uses StrLen, so zero bytes in the content are kept.
    return std::string(s.Buffer, (size_t)s.StrLen);
}

// The invariants every STRING keeps between operations.
void ExpectValid(const STRINGBASE &s) {
    if (!s.Buffer) {
        // Without a buffer both lengths must be 0, or later code would take them for usable
        // memory.
        EXPECT_EQ(s.StrLen, 0);
        EXPECT_EQ(s.BufLen, 0);
        return;
    }
    // Wide text ends with a two-byte zero unit, and the buffer has to hold it in addition to the
    // content.
    int term = (s.Flags & STRINGFLAG_WIDE) ? 2 : 1;
    EXPECT_GE(s.StrLen, 0);
    // BufLen counts the terminator and StrLen does not: 95 bytes of content just fit a 96-byte
    // buffer, or 94 when the text is wide.
    EXPECT_LE(s.StrLen + term, s.BufLen);
    EXPECT_EQ(s.Buffer[s.StrLen], 0);
}

// A STRING from bytes that may hold zero bytes.
STRING Binary(const std::string &bytes) {
    // AppendBytes takes the length from the caller, where a text constructor would stop at the
    // first zero byte.
    STRING s;
    s.AppendBytes(bytes.data(), (int)bytes.size());
    return s;
}

// A NULL value removes the variable, which is not the same as setting it to an empty text; the
// null policy tests depend on the difference.
void SetEnvVar(const char *name, const char *value) {
#ifdef _WIN32
    // This Windows call deletes the variable when the value is NULL, so no second branch is
    // needed.
    SetEnvironmentVariableA(name, value);
#else
    // setenv needs a real string, so removal goes through unsetenv.
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// A text of n bytes cycling through the digits, so that cuts are visible.
std::string DigitText(size_t n) {
    std::string t(n, '0');
    // The byte at position i is the digit i % 10, so a shifted or wrongly cut copy differs from
    // the expected text. A run of one letter would hide a shift.
    for (size_t i = 0; i < n; i++)
        t[i] = (char)('0' + i % 10);
    return t;
}

// ---- construction -----------------------------------------------------------

TEST(StringConstruct, NumbersAndTexts) {
    // The constructor call sits in a function, so it runs in the loop under the trace with the
    // case name and not while the table is built.
    struct Case {
        const char *name;
        std::function<STRING()> make;
        const char *content;   // NULL: no buffer
        int blocksize;
        int codepage;
        int buflen;            // -1: not checked
    };
    // Number constructors use small blocks: "-2147483648" needs 12 bytes with its terminator and
    // fits 16, while the 20 digits of the largest 64-bit value need 32. With two arguments the
    // second is the code page; with three it is the block size, and 0 or less becomes 96. A NULL
    // text leaves BufLen at 0 but keeps block size and code page.
    const Case cases[] = {
        {"default", [] { return STRING(); }, NULL, 96, 1252, 0},
        {"int", [] { return STRING(-5); }, "-5", 16, 1252, 16},
        {"int zero", [] { return STRING(0); }, "0", 16, 1252, 16},
        {"int min", [] { return STRING(INT_MIN); }, "-2147483648", 16, 1252, 16},
        {"int max", [] { return STRING(INT_MAX); }, "2147483647", 16, 1252, 16},
        {"long", [] { return STRING(-7L); }, "-7", 16, 1252, 16},
        {"unsigned long", [] { return STRING(4294967295UL); }, "4294967295", 16, 1252, 16},
        {"unsigned 64", [] { return STRING(18446744073709551615ULL); }, "18446744073709551615", 32, 1252, 32},
        {"unsigned 64 zero", [] { return STRING(0ULL); }, "0", 32, 1252, 32},
        {"text", [] { return STRING("abc"); }, "abc", 96, 1252, 96},
        {"text code page", [] { return STRING("abc", 437); }, "abc", 96, 437, 96},
        {"text NULL", [] { return STRING((const char *)NULL, 437); }, NULL, 96, 437, 0},
        {"empty text", [] { return STRING(""); }, "", 96, 1252, 96},
        {"block size", [] { return STRING("abc", 16, 1250); }, "abc", 16, 1250, 16},
        {"block size 0", [] { return STRING("abc", 0, 850); }, "abc", 96, 850, 96},
        {"block size negative", [] { return STRING("abc", -4, 850); }, "abc", 96, 850, 96},
        {"block size, NULL", [] { return STRING((const char *)NULL, 48, UNICODE_CPFLAT); }, NULL, 48, -3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        STRING s = c.make();
        ExpectValid(s);
        EXPECT_EQ(Bytes(s), c.content ? std::string(c.content) : std::string("<no buffer>"));
        EXPECT_EQ(s.BlockSize, c.blocksize);
        EXPECT_EQ(s.CodePage, c.codepage);
        // A new STRING starts without flags, whichever constructor made it.
        EXPECT_EQ(s.Flags, 0u);
        if (c.buflen >= 0) {
            EXPECT_EQ(s.BufLen, c.buflen);
        }
    }
}

TEST(StringConstruct, CoreConstructors) {
    // The form with one number sets the block size alone and allocates nothing; -5 is replaced by
    // 96.
    STRINGBASE none(-5);
    EXPECT_EQ(none.Buffer, nullptr);
    EXPECT_EQ(none.BlockSize, 96);
    EXPECT_EQ(none.Flags, 0u);

    // The arguments are bytes, length and block size. The zero byte in the middle is content
    // because the length says so.
    STRINGBASE bytes("a\0b", 3, 0);
    ExpectValid(bytes);
    EXPECT_EQ(Bytes(bytes), std::string("a\0b", 3));
    EXPECT_EQ(bytes.BlockSize, 96);

    // With a NULL source the length 5 is ignored, so StrLen does not claim bytes that are not
    // there.
    STRINGBASE nobytes(NULL, 5, 32);
    EXPECT_EQ(nobytes.Buffer, nullptr);
    EXPECT_EQ(nobytes.StrLen, 0);
    EXPECT_EQ(nobytes.BlockSize, 32);

    bytes.Flags |= STRINGFLAG_BINARY;
    STRINGBASE copy(bytes);
    ExpectValid(copy);
    EXPECT_EQ(Bytes(copy), Bytes(bytes));
    // The copy must own a separate buffer, otherwise both destructors would release the same
    // memory.
    EXPECT_NE(copy.Buffer, bytes.Buffer);
    EXPECT_EQ(copy.Flags, (unsigned)STRINGFLAG_BINARY);
}

TEST(StringConstruct, CopiesAreDeepAndCarryFlags) {
    STRING src("hello", 64, 437);
    src.Flags |= STRINGFLAG_BINARY;

    STRING copy(src);
    ExpectValid(copy);
    EXPECT_EQ(Bytes(copy), "hello");
    EXPECT_NE(copy.Buffer, src.Buffer);
    EXPECT_EQ(copy.BlockSize, 64);
    EXPECT_EQ(copy.CodePage, 437);
    EXPECT_EQ(copy.Flags, (unsigned)STRINGFLAG_BINARY);
    // Writing through the copy must leave the source text unchanged, which shows that no buffer is
    // shared.
    copy.At(0) = 'J';
    EXPECT_EQ(Bytes(src), "hello");

    // From the core: content and flags, but the default code page.
    STRING fromcore(static_cast<const STRINGBASE &>(src));
    EXPECT_EQ(Bytes(fromcore), "hello");
    // The core type carries no code page, so a STRING built from it starts with 1252 although the
    // source object had 437.
    EXPECT_EQ(fromcore.CodePage, 1252);
    EXPECT_EQ(fromcore.Flags, (unsigned)STRINGFLAG_BINARY);
    EXPECT_EQ(fromcore.BlockSize, 64);

    STRING nobuf(STRING((const char *)NULL, 437));
    EXPECT_EQ(nobuf.Buffer, nullptr);
    EXPECT_EQ(nobuf.CodePage, 437);
}

// ---- assignment and state ---------------------------------------------------

TEST(StringAssign, TakesEverythingFromTheSource) {
    STRING src("value", 64, 437);
    src.Flags = STRINGFLAG_BINARY;
    STRING dst("old content that is longer", 16, 1250);
    // The target differs from the source in content, block size, code page and flags, so anything
    // the assignment leaves out shows up.
    dst = src;
    ExpectValid(dst);
    EXPECT_EQ(Bytes(dst), "value");
    EXPECT_NE(dst.Buffer, src.Buffer);
    EXPECT_EQ(dst.BlockSize, 64);
    EXPECT_EQ(dst.CodePage, 437);
    EXPECT_EQ(dst.Flags, (unsigned)STRINGFLAG_BINARY);

    // A source without a buffer frees the target's.
    STRING empty((const char *)NULL, 850);
    // The missing buffer is copied as a state of its own: the old buffer goes, both lengths drop
    // to 0, and the code page still comes from the source.
    dst = empty;
    EXPECT_EQ(dst.Buffer, nullptr);
    EXPECT_EQ(dst.StrLen, 0);
    EXPECT_EQ(dst.BufLen, 0);
    EXPECT_EQ(dst.CodePage, 850);
    EXPECT_EQ(dst.Flags, 0u);

    // Self-assignment changes nothing.
    STRING self("same", 437);
    // The pointer is kept to show that assigning to itself does not reallocate. Freeing the target
    // first would destroy the source as well.
    char *buffer = self.Buffer;
    STRING &alias = self;
    self = alias;
    EXPECT_EQ(self.Buffer, buffer);
    EXPECT_EQ(Bytes(self), "same");

    // The core form leaves the code page alone.
    STRINGBASE core("xy", 2, 32);
    STRING target("t", 437);
    // The qualified call selects the core's Assign. It takes content and block size, and 437 stays
    // because the core knows no code page.
    target.STRINGBASE::Assign(core);
    EXPECT_EQ(Bytes(target), "xy");
    EXPECT_EQ(target.BlockSize, 32);
    EXPECT_EQ(target.CodePage, 437);
}

// Null here means that there is no buffer. An empty text counts as a value and is kept, as the
// second block shows.
TEST(StringAssign, AssignIfNull) {
    STRING nobuf;
    nobuf.AssignIfNull(STRING("abc"));
    EXPECT_EQ(Bytes(nobuf), "abc");

    STRING empty("");
    empty.AssignIfNull(STRING("abc"));
    EXPECT_EQ(Bytes(empty), "");

    STRING text("keep");
    text.AssignIfNull(STRING("abc"));
    EXPECT_EQ(Bytes(text), "keep");

    STRING still;
    still.AssignIfNull(STRING());
    EXPECT_EQ(still.Buffer, nullptr);

    // Only the zero-terminated text is taken.
    STRING part;
    part.AssignIfNull(Binary(std::string("ab\0cd", 5)));
    // The source has five bytes with a zero at index 2, so two arrive.
    EXPECT_EQ(Bytes(part), "ab");
}

TEST(StringAssign, FreeEnsureBufferInitBlockSize) {
    STRING s("abc", 64, 437);
    s.Flags = STRINGFLAG_BINARY;
    // Free gives up the memory but keeps block size, code page and flags, so the STRING can be
    // filled again with the same settings.
    s.Free();
    EXPECT_EQ(s.Buffer, nullptr);
    EXPECT_EQ(s.StrLen, 0);
    EXPECT_EQ(s.BufLen, 0);
    EXPECT_EQ(s.BlockSize, 64);
    EXPECT_EQ(s.CodePage, 437);
    EXPECT_EQ(s.Flags, (unsigned)STRINGFLAG_BINARY);
    EXPECT_TRUE(s.IsEmpty());

    // Turns the state without a buffer into an empty text. The difference can be observed, as a
    // STRING without a buffer does not equal "".
    s.EnsureBuffer();
    ASSERT_NE(s.Buffer, nullptr);
    EXPECT_EQ(s.StrLen, 0);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s == "");

    STRING t("abc");
    char *buffer = t.Buffer;
    // Where a buffer exists, EnsureBuffer must leave pointer and content alone.
    t.EnsureBuffer();
    EXPECT_EQ(t.Buffer, buffer);
    EXPECT_EQ(Bytes(t), "abc");

    STRING r("abc", 64, 437);
    r.Flags = STRINGFLAG_BINARY | STRINGFLAG_DYNABLOCK;
    // Goes further than Free: flags are cleared and the code page returns to 1252. Block size 0
    // becomes 96.
    r.InitBlockSize(0);
    EXPECT_EQ(r.Buffer, nullptr);
    EXPECT_EQ(r.BlockSize, 96);
    EXPECT_EQ(r.Flags, 0u);
    EXPECT_EQ(r.CodePage, 1252);
    r.InitBlockSize(4096);
    EXPECT_EQ(r.BlockSize, 4096);
    // InitBlockSize only sets the size; the first write allocates, and one byte takes a whole
    // block of 4096.
    r.Append("x");
    EXPECT_EQ(r.BufLen, 4096);
}

TEST(StringAssign, IsEmptyNotEmpty) {
    EXPECT_TRUE(STRING().IsEmpty());
    EXPECT_FALSE(STRING().NotEmpty());
    EXPECT_TRUE(STRING("").IsEmpty());
    EXPECT_FALSE(STRING("x").IsEmpty());
    EXPECT_TRUE(STRING("x").NotEmpty());
    // The length decides and not the first byte, so a single zero byte counts as content.
    EXPECT_TRUE(Binary(std::string("\0", 1)).NotEmpty());
}

// ---- growth rule --------------------------------------------------------------

TEST(StringGrowth, BufferAndBlockSizes) {
    // The case sets block size and flags, optionally makes a text of length before, then calls
    // Make(n) and compares the resulting buffer, block size and flags.
    struct Case {
        const char *name;
        int blocksize;
        unsigned flags;
        int before;     // Make(before) first; -1: none
        int n;
        int buflen;
        int newblocksize;
        unsigned newflags;
    };
    // Shortens the table; the flag can be given at the start or be set by Make itself.
    const unsigned DB = STRINGFLAG_DYNABLOCK;
    // BufLen follows ((n + terminator) / block + 1) * block in whole numbers. For n 94 that is 95
    // / 96 = 0, so one block; for n 95 it is 96 / 96 = 1, so two blocks or 192. An exact multiple
    // therefore gets an extra block. The buffer is computed with the old block size: 1000 bytes
    // take 11 blocks of 96, 1056, and the new size 1024 serves the next growth. Under DYNABLOCK
    // the size 65536 is half of the 131072-byte buffer.
    const Case cases[] = {
        {"94 bytes fit one block", 96, 0, -1, 94, 96, 96, 0},
        {"95 bytes need two", 96, 0, -1, 95, 192, 96, 0},
        {"exact multiple gets one more block", 16, 0, -1, 15, 32, 16, 0},
        {"exact multiple, two blocks", 16, 0, -1, 31, 48, 16, 0},
        {"block size 0 becomes 96", 0, 0, -1, 10, 96, 96, 0},
        {"negative block size becomes 96", -7, 0, -1, 10, 96, 96, 0},
        {"1000 in one step", 96, 0, -1, 1000, 1056, 1024, 0},
        {"4096 and more", 96, 0, -1, 5000, 5088, 2048, 0},
        {"8192 and more", 96, 0, -1, 9000, 9024, 4096, 0},
        {"large block stays", 8000, 0, -1, 100, 8000, 8000, 0},
        {"32768 is not above the limit", 1024, 0, -1, 32766, 32768, 4096, 0},
        {"above 32768 turns to DYNABLOCK", 1024, 0, -1, 32767, 33792, 32768, DB},
        {"40000 in one step", 96, 0, -1, 40000, 40032, 32768, DB},
        {"DYNABLOCK keeps a larger block", 65536, 0, -1, 40000, 65536, 65536, DB},
        {"DYNABLOCK follows the buffer", 32768, DB, -1, 99999, 131072, 65536, DB},
        {"DYNABLOCK rounds to 1024", 5000, DB, -1, 0, 5000, 5120, DB},
        {"DYNABLOCK below 4096 not rounded", 3000, DB, -1, 0, 3000, 3000, DB},
        {"DYNABLOCK capped at 2 MiB", 1500000, DB, -1, 4000000, 4500000, 2097152, DB},
        {"DYNABLOCK at the cap", 2097152, DB, -1, 5000000, 6291456, 2097152, DB},
        {"no shrinking", 96, 0, 50, 10, 96, 96, 0},
        {"growth from a filled buffer", 96, 0, 90, 200, 288, 96, 0},
        {"wide terminator needs two bytes", 96, STRINGFLAG_WIDE, -1, 94, 192, 96, STRINGFLAG_WIDE},
        {"wide, 93 bytes", 96, STRINGFLAG_WIDE, -1, 93, 96, 96, STRINGFLAG_WIDE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        STRING s;
        // Written directly to the field, past the correction in the constructors, so that Make
        // itself meets sizes such as 0 and -7.
        s.BlockSize = c.blocksize;
        s.Flags = c.flags;
        // Gives the cases about growth and shrinking an existing buffer to start from.
        if (c.before >= 0)
            s.Make(c.before);
        s.Make(c.n);
        ExpectValid(s);
        EXPECT_EQ(s.StrLen, c.n);
        EXPECT_EQ(s.BufLen, c.buflen);
        EXPECT_EQ(s.BlockSize, c.newblocksize);
        EXPECT_EQ(s.Flags, c.newflags);
    }
}

// A negative length is no request for content. Make corrects a bad block size and returns with
// buffer and text as they were.
TEST(StringGrowth, NegativeLengthOnlySettlesBlockSize) {
    STRING s("abc");
    s.BlockSize = 0;
    s.Make(-1);
    EXPECT_EQ(s.BlockSize, 96);
    EXPECT_EQ(Bytes(s), "abc");

    STRING none;
    none.BlockSize = -3;
    none.Make(-5);
    EXPECT_EQ(none.BlockSize, 96);
    EXPECT_EQ(none.Buffer, nullptr);
}

TEST(StringGrowth, ContentWithoutSource) {
    STRING s("abcdef");
    char *buffer = s.Buffer;
    // Shrinking keeps the buffer and writes a terminator at index 2, over the 'c'. The 'd' behind
    // it is still there.
    s.Make(2);
    EXPECT_EQ(s.Buffer, buffer);
    EXPECT_EQ(Bytes(s), "ab");
    EXPECT_EQ(s.Buffer[3], 'd');   // untouched beyond the terminator
    s.Make(5);                     // no growth: the bytes hold what they held
    // Index 2 is still zero from the earlier terminator, and the new one at index 5 has replaced
    // the 'f'. A longer length without growth thus brings old bytes back into the text.
    EXPECT_EQ(Bytes(s), std::string("ab\0de", 5));
    s.Make(200);                   // growth: old content kept, the rest zero
    ExpectValid(s);
    EXPECT_EQ(std::string(s.Buffer, 5), std::string("ab\0de", 5));
    // Growth copies the five bytes of content; the rest of the new text must be zero and not
    // leftover memory.
    for (int i = 5; i < 200; i++)
        ASSERT_EQ(s.Buffer[i], 0) << i;
}

TEST(StringGrowth, ContentWithSource) {
    STRING s("abcdef");
    // Given a source, Make clears what the old text left behind the new one, unlike the call
    // without a source.
    s.Make(2, "xy");
    EXPECT_EQ(Bytes(s), "xy");
    for (int i = 2; i < 6; i++)
        EXPECT_EQ(s.Buffer[i], 0) << i;

    STRING big;
    std::string text = DigitText(500);
    // 500 bytes exceed the first block, so the copy goes into a new and larger buffer.
    big.Make(500, text.data());
    ExpectValid(big);
    EXPECT_EQ(Bytes(big), text);

    // A source inside the string's own buffer.
    STRING own("0123456789");
    // Source bytes 3 to 6 overlap the target bytes 0 to 3, so the copy has to cope with overlap
    // and must not clear the buffer first.
    own.Make(4, own.Buffer + 3);
    EXPECT_EQ(Bytes(own), "3456");
    // Source and target are the same address here, and the text must survive.
    own.Make(4, own.Buffer);
    EXPECT_EQ(Bytes(own), "3456");
}

TEST(StringGrowth, WideTerminator) {
    STRINGBASE w;
    w.Flags = STRINGFLAG_WIDE;
    // The letters a and b as 16-bit units, low byte first. Lengths stay in bytes, so two units are
    // length 4.
    const char units[] = {'a', 0, 'b', 0};
    w.Make(4, units);
    ExpectValid(w);
    EXPECT_EQ(w.Buffer[4], 0);
    // ExpectValid looks at the first terminator byte only, so the second is checked here.
    EXPECT_EQ(w.Buffer[5], 0);
    // The literal has a zero byte of its own, and the length 2 makes it a whole unit. Both
    // terminator bytes must move along to 6 and 7.
    w.AppendBytes("c\0", 2);
    EXPECT_EQ(w.StrLen, 6);
    EXPECT_EQ(w.Buffer[6], 0);
    EXPECT_EQ(w.Buffer[7], 0);
}

TEST(StringGrowth, AppendingShortTextStaysInOneBlock) {
    STRING s;
    // Grows the text a byte at a time, so the buffer must remain the one block that was taken
    // first.
    for (int i = 0; i < 94; i++)
        s.Append("x");
    EXPECT_EQ(s.StrLen, 94);
    EXPECT_EQ(s.BufLen, 96);
    ExpectValid(s);
    // The growth rule only runs when the buffer is too small: 95 bytes and
    // the terminator still fit.
    s.Append("x");
    // Make(95) on a new STRING gives 192 bytes by the formula, yet here the existing 96 bytes
    // suffice and are kept.
    EXPECT_EQ(s.BufLen, 96);
    ExpectValid(s);
    // With 96 bytes and the terminator the block is too small. The rule gives 97 / 96 + 1 = 2
    // blocks.
    s.Append("x");
    EXPECT_EQ(s.BufLen, 192);
    ExpectValid(s);
    EXPECT_EQ(Bytes(s), std::string(96, 'x'));
}

TEST(StringGrowth, LongAppendsReallocateRarely) {
    STRING s;
    std::string chunk = DigitText(1000);
    // Counts changes of the buffer address, so growth in place would not be counted.
    int reallocations = 0;
    char *last = NULL;
    for (int i = 0; i < 1000; i++) {
        s.AppendBytes(chunk.data(), (int)chunk.size());
        if (s.Buffer != last) {
            reallocations++;
            last = s.Buffer;
        }
    }
    ExpectValid(s);
    ASSERT_EQ(s.StrLen, 1000000);
    EXPECT_TRUE(s.Flags & STRINGFLAG_DYNABLOCK);
    // Checks the last 1000 bytes, which have been in the text for the shortest time, after the
    // total of 1000000 has been confirmed.
    EXPECT_EQ(std::string(s.Buffer + 999000, 1000), chunk);
    // A fixed 4 KiB block would take about 240 reallocations.
    EXPECT_LT(reallocations, 40);
}

TEST(StringGrowth, LogLines) {
    std::filesystem::path path = std::filesystem::current_path() / "test_strings_growth.log";
    std::string option = "/LOGIT:" + path.string();
    // Turns logging on for this file; the texts written by Make can be read back from it.
    ASSERT_TRUE(LogitOption(option.c_str()));
    // The name is copied from the log state while the log is open, because closing and resetting
    // come before it is used.
    std::string logname = LogitGetState()->FileName;

    STRING upgrade;
    // Passes 32768 with ordinary blocks, which sets DYNABLOCK and writes the upgrade line.
    upgrade.Make(40000);
    STRING follow;
    follow.BlockSize = 32768;
    follow.Flags = STRINGFLAG_DYNABLOCK;
    // Already a DYNABLOCK text. Its buffer becomes 131072 bytes, so the block size rises to 65536,
    // the number expected in the log.
    follow.Make(99999);
    STRING big;                   // DYNABLOCK with a large block already: no line
    big.BlockSize = 65536;
    big.Make(40000);

    // Closing comes before the file is read, and the reset keeps later tests from logging into it.
    LogitOption("/LOGITCLOSE");
    LogitReset();
    std::ifstream in(logname, std::ios::binary);
    ASSERT_TRUE(in.good()) << logname;
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::remove(logname.c_str());
    std::string log = text.str();

    size_t first = log.find("STRING::Make Upgrade String to STRINGFLAG_DYNABLOCK");
    EXPECT_NE(first, std::string::npos) << log;
    // Searching again behind the first hit must fail: of the three texts, one alone may report the
    // upgrade.
    EXPECT_EQ(log.find("STRING::Make Upgrade String to STRINGFLAG_DYNABLOCK", first + 1), std::string::npos)
        << log;
    EXPECT_NE(log.find("STRING::Make STRINGFLAG_DYNABLOCK new blocksize 65536"), std::string::npos) << log;
}

// ---- comparison -----------------------------------------------------------------

TEST(StringCompare, StringICompare) {
    // The expected value is the exact difference and not merely its sign, so the table also fixes
    // which bytes are compared.
    struct Case {
        const char *a;
        const char *b;
        int nullsafe;
        int expected;   // exact result
    };
    // Both bytes are folded to lower case, then subtracted as unsigned values; the end of a text
    // counts as 0, so "abc" against "ab" gives 'c'. Folding downwards matters for '_' (0x5F),
    // which lies between the upper and lower case letters: '_' minus 'a' is -2. With nullsafe 1 a
    // single NULL gives 1 on either side, which tells a difference but no order. With nullsafe 0
    // NULL is compared as "<NULL>".
    const Case cases[] = {
        {"abc", "ABC", 1, 0},
        {"abc", "abd", 1, 'c' - 'd'},
        {"abc", "ab", 1, 'c'},
        {"", "a", 1, -'a'},
        {"", "", 1, 0},
        {"\xE4", "\xC4", 1, 0xE4 - 0xC4},      // no folding above 0x7F
        {"\xE4", "a", 1, 0xE4 - 'a'},          // bytes compare unsigned
        {"_x", "ax", 1, '_' - 'a'},            // '_' orders before every letter
        {"[", "A", 1, '[' - 'a'},
        {"Zebra", "apple", 1, 'z' - 'a'},
        {NULL, NULL, 1, 0},
        {NULL, "a", 1, 1},
        {"a", NULL, 1, 1},
        {NULL, "", 1, 1},
        {NULL, "a", 0, '<' - 'a'},             // "<NULL>" by the null policy
        {NULL, "<null>", 0, 0},
        {"a", NULL, 0, 'a' - '<'},
        {NULL, NULL, 0, 0},
    };
    for (const Case &c : cases) {
        // std::string must not be built from a null pointer, so NULL is written out for the trace.
        SCOPED_TRACE(std::string(c.a ? c.a : "NULL") + " / " + (c.b ? c.b : "NULL"));
        EXPECT_EQ(StringICompare(c.a, c.b, c.nullsafe), c.expected);
    }
}

TEST(StringCompare, EqualsDiffersAndOrder) {
    STRING none;
    STRING empty("");
    // A missing buffer is not equal to an empty text, although IsEmpty is true for both.
    EXPECT_FALSE(none.Equals(""));
    EXPECT_TRUE(none.Differs(""));
    EXPECT_FALSE(none == "");
    EXPECT_TRUE(none != "");
    EXPECT_TRUE(empty == "");
    // Two STRINGs without a buffer are equal to each other.
    EXPECT_TRUE(none == STRING());
    EXPECT_TRUE(none.EqualsString(STRING()));
    EXPECT_FALSE(none == empty);
    EXPECT_TRUE(none.DiffersString(empty));
    EXPECT_FALSE(STRING("abc") == (const char *)NULL);

    // Order, unlike equality, goes through the null policy: '<' is 0x3C and 'a' is 0x61, so the
    // substitute sorts first.
    EXPECT_TRUE(none.LessThan("a"));          // "<NULL>" against "a"
    EXPECT_FALSE(none.GreaterThan("a"));
    EXPECT_TRUE(none < "a");

    EXPECT_TRUE(STRING("abc") == "ABC");
    EXPECT_TRUE(STRING("abc") == STRING("ABC"));
    // The text on the left needs operators of its own, which these two lines call.
    EXPECT_TRUE("ABC" == STRING("abc"));
    EXPECT_TRUE("ABD" != STRING("abc"));
    EXPECT_TRUE(STRING("\xE4") != "\xC4");
    EXPECT_TRUE(STRING("_x") < "ax");
    EXPECT_FALSE(STRING("Zebra") < "apple");
    EXPECT_TRUE(STRING("Zebra") > "apple");
    EXPECT_TRUE(STRING("a") < STRING("AB"));
    EXPECT_TRUE(STRING("ab") > STRING("A"));
    // Texts that differ in letter case alone are neither smaller nor greater, in line with their
    // being equal.
    EXPECT_FALSE(STRING("ab") < "AB");
    EXPECT_FALSE(STRING("ab") > "AB");

    // Comparison reads the zero-terminated text.
    EXPECT_TRUE(Binary(std::string("ab\0cd", 5)) == "ab");
}

// ---- numbers ----------------------------------------------------------------------

TEST(StringNumbers, LeadingNumber) {
    // One text is read by three methods. They share the rule of leading white space, an optional
    // sign and then digits up to the first other character, and differ in the width of the result.
    struct Case {
        const char *text;
        int i;
        long long i64;
        unsigned long ul;
    };
    // ToInt and ToULong give the low 32 bits of the 64-bit value. 12345678901 minus 2 * 4294967296
    // is 3755744309, which as an int is -539222987. In the same way -17 becomes 4294967279 for
    // ToULong, also where unsigned long has 64 bits.
    const Case cases[] = {
        {"42", 42, 42, 42UL},
        {"  -17abc", -17, -17, 4294967279UL},
        {"+5", 5, 5, 5UL},
        {"\t\n\r\v\f 8", 8, 8, 8UL},
        {"abc", 0, 0, 0UL},
        {"", 0, 0, 0UL},
        {"-", 0, 0, 0UL},
        {"12 34", 12, 12, 12UL},
        {"2147483647", 2147483647, 2147483647LL, 2147483647UL},
        {"-2147483648", INT_MIN, -2147483648LL, 2147483648UL},
        {"4294967295", -1, 4294967295LL, 4294967295UL},
        {"-1", -1, -1, 4294967295UL},
        {"12345678901", (int)(12345678901LL & 0xFFFFFFFF), 12345678901LL, (unsigned long)(12345678901ULL & 0xFFFFFFFF)},
        {"9223372036854775807", -1, LLONG_MAX, 4294967295UL},
        {"-9223372036854775808", 0, LLONG_MIN, 0UL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        STRING s(c.text);
        EXPECT_EQ(s.ToInt(), c.i);
        EXPECT_EQ(s.ToInt64(), c.i64);
        EXPECT_EQ(s.ToULong(), c.ul);
    }
    // Without a buffer the result is 0, as for a text without digits.
    STRING none;
    EXPECT_EQ(none.ToInt(), 0);
    EXPECT_EQ(none.ToInt64(), 0);
    EXPECT_EQ(none.ToULong(), 0UL);
}

TEST(StringNumbers, RoundTrip) {
    const int values[] = {0, 1, -1, 99, -100, INT_MAX, INT_MIN};
    for (int v : values) {
        SCOPED_TRACE(v);
        // INT_MIN is the hard value: its digits without the sign do not fit an int.
        EXPECT_EQ(STRING(v).ToInt(), v);
        EXPECT_EQ(STRING((long)v).ToInt64(), (long long)v);
    }
    EXPECT_EQ(STRING(4000000000UL).ToULong(), 4000000000UL);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so a conversion by way of
    // floating point would fail here.
    EXPECT_EQ(STRING(9007199254740993ULL).ToInt64(), 9007199254740993LL);
}

// ---- byte access ------------------------------------------------------------------

TEST(StringAt, InRange) {
    STRING s("abc");
    EXPECT_EQ(s.At(0), 'a');
    // At returns a reference into the buffer, so an assignment changes the text itself.
    s.At(1) = 'X';
    EXPECT_EQ(Bytes(s), "aXc");
    s[2] = 'Y';
    EXPECT_EQ(Bytes(s), "aXY");
    EXPECT_EQ(s.At(3), 0);                 // the terminator may be read
    // A const STRING goes through the const overloads, which must accept the same range including
    // the terminator.
    const STRING &c = s;
    EXPECT_EQ(c.At(2), 'Y');
    EXPECT_EQ(c[3], 0);
    const STRINGBASE &core = s;
    EXPECT_EQ(core.At(0), 'a');
    // The address shows that the core's At refers to the buffer and not to a copy.
    EXPECT_EQ(&core.At(1), s.Buffer + 1);
}

TEST(StringAt, OutOfRangeGivesDummyByte) {
    AssertRecorder rec;
    STRING s("abc");

    // The index 4 is one beyond the terminator, the last place that STRING lets a caller read.
    char &d1 = s.At(4);
    EXPECT_EQ(d1, 0);
    d1 = 'Z';                              // writes go to the dummy byte only
    EXPECT_EQ(Bytes(s), "abc");
    // The 'Z' written before must not be seen here, so the dummy byte is set to zero at each
    // failed access.
    EXPECT_EQ(s.At(-1), 0);                // reset for the next failed access
    const STRING &cs = s;
    EXPECT_EQ(cs.At(9), 0);
    // The three failed accesses were 4, -1 and 9. Using the reference d1 again adds no report,
    // since the check sits in At.
    ASSERT_EQ(rec.Count(), 3u);
    for (const RECORDEDASSERT &r : rec.Reports()) {
        EXPECT_EQ(r.Condition, "i>=0 && i<=this->StrLen");
        EXPECT_EQ(r.File, "strings.cpp");
    }
    EXPECT_EQ(rec.Reports()[0].Info, "i= 4, len= 3, buf= abc");

    rec.Clear();
    STRINGBASE &core = s;
    // Index 3 is accepted by STRING and refused by the core, whose condition has < where STRING
    // has <=. Through a core reference the stricter rule applies.
    EXPECT_EQ(core.At(3), 0);              // the core excludes the terminator
    const STRINGBASE &ccore = s;
    EXPECT_EQ(ccore.At(-2), 0);
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_EQ(rec.Reports()[0].Condition, "i>=0 && i<this->StrLen");
    EXPECT_EQ(rec.Reports()[0].Info, "i= 3, len= 3, buf= abc");
    EXPECT_EQ(rec.Reports()[1].Condition, "i>=0 && i<this->StrLen");

    rec.Clear();
    STRING none;
    EXPECT_EQ(none.At(0), 0);              // no buffer: the dummy byte
    // The write must neither create a buffer nor be visible in the next read.
    none.At(0) = 'q';
    EXPECT_EQ(none.Buffer, nullptr);
    EXPECT_EQ(none.At(0), 0);
}

// ---- search -----------------------------------------------------------------------

TEST(StringSearch, PosAndIPos) {
    struct Case {
        const char *text;
        const char *find;
        int start;
        int pos;
        int ipos;
    };
    // An empty search text is found at the start position as long as that lies inside the text:
    // start 2 of six gives 2, start 6 gives -1. Folding covers the letters A to Z alone. '[' and
    // '{' differ by 0x20 just like 'A' and 'a', as do 0xC4 and 0xE4, so folding by that bit would
    // wrongly match them.
    const Case cases[] = {
        {"abcabc", "bc", 0, 1, 1},
        {"abcabc", "bc", 2, 4, 4},
        {"abcabc", "bc", 5, -1, -1},
        {"abcabc", "bc", 6, -1, -1},
        {"abcabc", "bc", 99, -1, -1},
        {"abcabc", "BC", 0, -1, 1},
        {"ABCabc", "abc", 1, 3, 3},
        {"abcabc", "", 2, 2, 2},
        {"abcabc", "", 6, -1, -1},
        {"abc", "abcd", 0, -1, -1},
        {"abc", "x", 0, -1, -1},
        {"", "", 0, -1, -1},
        {"x\xE4y", "\xC4", 0, -1, -1},     // no folding above 0x7F
        {"a[b", "{", 0, -1, -1},
        {"path\\File.TXT", ".txt", 0, -1, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.find + " / " + std::to_string(c.start));
        STRING s(c.text);
        EXPECT_EQ(s.Pos(c.find, c.start), c.pos);
        EXPECT_EQ(s.iPos(c.find, c.start), c.ipos);
        // The value -7 cannot be a position, so it shows that Find leaves the output alone when
        // nothing is found.
        int out = -7;
        EXPECT_EQ(s.Find(c.find, &out, c.start), c.pos >= 0);
        EXPECT_EQ(out, c.pos >= 0 ? c.pos : -7);
        out = -7;
        EXPECT_EQ(s.iFind(c.find, &out, c.start), c.ipos >= 0);
        EXPECT_EQ(out, c.ipos >= 0 ? c.ipos : -7);
        // The output pointer is optional; the answer must be the same without it.
        EXPECT_EQ(s.Find(c.find, NULL, c.start), c.pos >= 0);
    }
    // 'N' occurs in the substitute "<NULL>", so -1 shows that a missing buffer is not searched as
    // if it held that text.
    EXPECT_EQ(STRING().Pos("N"), -1);
    EXPECT_EQ(STRING().iPos("N"), -1);
    // A missing text is looked for as "<NULL>".
    EXPECT_EQ(STRING("x<NULL>").Pos(NULL), 1);
    EXPECT_EQ(STRING("x<null>").iPos(NULL), 1);
}

TEST(StringSearch, PosCharSeesZeroBytes) {
    STRING s = Binary(std::string("a\0bc", 4));
    EXPECT_EQ(s.PosChar('b'), 2);
    // PosChar goes by StrLen, so a zero byte can be looked for and bytes after it are still
    // reached.
    EXPECT_EQ(s.PosChar('\0'), 1);
    EXPECT_EQ(s.PosChar('x'), -1);
    int out = -1;
    EXPECT_TRUE(s.FindChar('c', &out));
    EXPECT_EQ(out, 3);
    EXPECT_FALSE(s.FindChar('x', &out));
    // The position of the earlier hit stays, as a failed search does not write to the output.
    EXPECT_EQ(out, 3);
    EXPECT_TRUE(s.FindChar('a'));
    EXPECT_EQ(STRING().PosChar('a'), -1);
    EXPECT_EQ(STRING("").PosChar('\0'), -1);   // the terminator is not content
}

// ---- fields -------------------------------------------------------------------------

TEST(StringTokens, Token) {
    // A missing field is expected without a buffer, while an empty field has one; the field column
    // keeps the two apart.
    struct Case {
        const char *text;   // NULL: no buffer
        int n;
        const char *delims;
        int flags;
        const char *field;  // NULL: no buffer
    };
    // The delimiters form a set, so ",;" splits at either character, and two in a row enclose an
    // empty field. Flag 1 returns the rest of the text from the field on: field 1 of "a,,b" is
    // then ",b". Flag 0x10000 gives an empty text instead of no buffer when the field is missing,
    // and 0x10001 combines both.
    const Case cases[] = {
        {"a,,b", 0, ",", 0, "a"},
        {"a,,b", 1, ",", 0, ""},
        {"a,,b", 2, ",", 0, "b"},
        {"a,,b", 3, ",", 0, NULL},
        {"a,,b", 3, ",", 0x10000, ""},
        {"a,,b", 1, ",", 1, ",b"},
        {"a,,b", 0, ",", 0x10001, "a,,b"},
        {"a;b,c", 1, ",;", 0, "b"},
        {"a;b,c", 2, ",;", 0, "c"},
        {"a;b,c", 1, ",;", 1, "b,c"},
        {"", 0, ",", 0, ""},
        {"", 1, ",", 0, NULL},
        {",", 1, ",", 0, ""},
        {"abc", 0, "", 0, "abc"},
        {"abc", 1, "", 0, NULL},
        {NULL, 0, ",", 0, NULL},
        {NULL, 0, ",", 0x10000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text ? c.text : "NULL") + " n=" + std::to_string(c.n) + " flags=" +
                     std::to_string(c.flags));
        // Code page 437 is given so that the last check can show a field does not inherit it.
        STRING s(c.text, 437);
        STRING field = s.Token(c.n, c.delims, c.flags);
        ExpectValid(field);
        EXPECT_EQ(Bytes(field), c.field ? std::string(c.field) : std::string("<no buffer>"));
        EXPECT_EQ(field.CodePage, 1252);
    }
    // Fields end at the first zero byte of the content.
    EXPECT_EQ(Bytes(Binary(std::string("a,b\0,c", 6)).Token(2, ",")), "<no buffer>");
}

TEST(StringTokens, WordColumnLine) {
    // Two blanks in a row enclose an empty word, so "world" has index 3 and not 2.
    STRING words("hello big  world");
    EXPECT_EQ(Bytes(words.Word(0)), "hello");
    EXPECT_EQ(Bytes(words.Word(1)), "big");
    EXPECT_EQ(Bytes(words.Word(2)), "");
    EXPECT_EQ(Bytes(words.Word(3)), "world");
    // The second argument asks for the rest, and the double blank inside it stays.
    EXPECT_EQ(Bytes(words.Word(1, 1)), "big  world");
    EXPECT_EQ(words.Word(4).Buffer, nullptr);
    EXPECT_TRUE(STRING("SOUND WAV:8000").Word(0) == "SOUND");

    // Columns are split at tabs alone, so the blank remains part of the first one.
    STRING cols("a b\tc");
    EXPECT_EQ(Bytes(cols.Column(0)), "a b");
    EXPECT_EQ(Bytes(cols.Column(1)), "c");

    STRING lines("l1\r\nl2\n");
    // Lines are split at the line feed, so the carriage return of a CR LF end stays on the line.
    EXPECT_EQ(Bytes(lines.Line(0)), "l1\r");
    EXPECT_EQ(Bytes(lines.Line(1)), "l2");
    // The line feed at the end opens one more line, which is empty; the line after that does not
    // exist.
    EXPECT_EQ(Bytes(lines.Line(2)), "");
    EXPECT_EQ(lines.Line(3).Buffer, nullptr);
}

TEST(StringTokens, TokenCountAndFindToken) {
    EXPECT_EQ(STRING("a,,b").TokenCount(","), 3);
    EXPECT_EQ(STRING("").TokenCount(","), 1);
    // The count is the number of separators plus one, even without a buffer, although Token(0)
    // then returns nothing.
    EXPECT_EQ(STRING().TokenCount(","), 1);
    EXPECT_EQ(STRING("a;b,c").TokenCount(",;"), 3);
    EXPECT_EQ(STRING("abc").TokenCount(""), 1);
    EXPECT_EQ(Binary(std::string("a,b\0,c", 6)).TokenCount(","), 2);

    STRING list("Alpha,beta,,Gamma");
    EXPECT_EQ(list.FindToken("alpha", ","), 0);
    EXPECT_EQ(list.FindToken("BETA", ","), 1);
    EXPECT_EQ(list.FindToken("", ","), 2);
    EXPECT_EQ(list.FindToken("gamma", ","), 3);
    // The whole field has to match; a beginning such as "gam" is no hit. Letter case is ignored.
    EXPECT_EQ(list.FindToken("gam", ","), -1);
    EXPECT_EQ(list.FindToken("delta", ","), -1);
    // Without a buffer there is no field to find, not even an empty one.
    EXPECT_EQ(STRING().FindToken("", ","), -1);
}

// ---- substrings ----------------------------------------------------------------------

TEST(StringSubstrings, MidLeftRight) {
    // The operation is stored as a function, so that one loop can check the rules common to these
    // methods.
    struct Case {
        const char *name;
        std::function<STRING(const STRING &)> op;
        std::string expected;
    };
    // Mid takes start and count. A count of -1, or none, runs to the end, and a count that is too
    // large is cut: Mid(0, 10) of "abc" is "abc". A start at or past the end gives an empty text.
    const Case cases[] = {
        {"Mid(5, 2)", [](const STRING &s) { return s.Mid(5, 2); }, ""},
        {"Mid(3, 1)", [](const STRING &s) { return s.Mid(3, 1); }, ""},
        {"Mid(1, -1)", [](const STRING &s) { return s.Mid(1, -1); }, "bc"},
        {"Mid(1)", [](const STRING &s) { return s.Mid(1); }, "bc"},
        {"Mid(1, 1)", [](const STRING &s) { return s.Mid(1, 1); }, "b"},
        {"Mid(0, 10)", [](const STRING &s) { return s.Mid(0, 10); }, "abc"},
        {"Mid(1, 0)", [](const STRING &s) { return s.Mid(1, 0); }, ""},
        {"Left(2)", [](const STRING &s) { return s.Left(2); }, "ab"},
        {"Left(0)", [](const STRING &s) { return s.Left(0); }, ""},
        {"Left(5)", [](const STRING &s) { return s.Left(5); }, "abc"},
        {"Right(10)", [](const STRING &s) { return s.Right(10); }, "abc"},
        {"Right(2)", [](const STRING &s) { return s.Right(2); }, "bc"},
        {"Right(0)", [](const STRING &s) { return s.Right(0); }, ""},
    };
    STRING src("abc", 16, 437);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        STRING r = c.op(src);
        ExpectValid(r);
        // These methods return a text with a buffer even when the result is empty, unlike Token
        // for a missing field.
        ASSERT_NE(r.Buffer, nullptr);
        EXPECT_EQ(Bytes(r), c.expected);
        EXPECT_EQ(r.CodePage, 1252);
    }
    STRING none;
    // The same holds for a source without a buffer: the result is an empty text.
    EXPECT_EQ(Bytes(none.Mid(0, 1)), "");
    EXPECT_EQ(Bytes(none.Right(3)), "");

    // Binary content is copied by length.
    STRING bin = Binary(std::string("a\0bc", 4));
    EXPECT_EQ(Bytes(bin.Mid(1, 2)), std::string("\0b", 2));
    // Right counts from StrLen, so the zero byte inside does not shorten the source.
    EXPECT_EQ(Bytes(bin.Right(3)), std::string("\0bc", 3));

    const STRINGBASE &core = src;
    // Called through the core the result is a STRINGBASE, and the count 5 is cut to the two bytes
    // left.
    STRINGBASE m = core.Mid(1, 5);
    ExpectValid(m);
    EXPECT_EQ(Bytes(m), "bc");
    EXPECT_EQ(Bytes(core.Left(1)), "a");
    EXPECT_EQ(Bytes(core.Right(1)), "c");
    EXPECT_EQ(Bytes(core.Mid(3, 1)), "");
}

// ---- editing ---------------------------------------------------------------------------

struct EditCase {
    const char *name;
    const char *initial;                 // NULL: no buffer
    // Edits the STRING in place. Some cases also check a return value inside the function.
    std::function<void(STRING &)> op;
    std::string expected;                // "<no buffer>" for none
};

// Shared loop of the editing tests: builds the text, runs the edit, then checks the invariants,
// the content and the code page, so a new case needs nothing but a table line.
void RunEditCases(const std::vector<EditCase> &cases) {
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A NULL initial text gives a STRING without a buffer, a state the editing methods must
        // accept.
        STRING s(c.initial, 437);
        c.op(s);
        ExpectValid(s);
        EXPECT_EQ(Bytes(s), c.expected);
        // Editing in place keeps the code page, in contrast to methods that return a new STRING
        // and give 1252.
        EXPECT_EQ(s.CodePage, 437);
    }
}

TEST(StringEdit, AppendForms) {
    // 70 bytes fit a 96-byte buffer and 140 do not, so appending the text to itself has to
    // reallocate while the old buffer is still the source.
    const std::string seventy = DigitText(70);
    STRING other("XY");
    STRINGBASE core("pq", 2, 96);
    // Append("") creates a buffer where there was none, while appending a STRING without a buffer
    // leaves the target without one. Append(NULL) adds "<NULL>" by the null policy. A source
    // within the own buffer must be read at its old length: "abc" plus its tail from index 1 gives
    // "abcbc".
    RunEditCases({
        {"Append", "ab", [](STRING &s) { s.Append("cd"); }, "abcd"},
        {"Append with length", "ab", [](STRING &s) { s.Append("cdef", 2); }, "abcd"},
        {"Append to no buffer", NULL, [](STRING &s) { s.Append("x"); }, "x"},
        {"Append empty to no buffer", NULL, [](STRING &s) { s.Append(""); }, ""},
        {"Append NULL", "ab", [](STRING &s) { s.Append(NULL); }, "ab<NULL>"},
        {"AppendBytes zero bytes", "ab", [](STRING &s) { s.AppendBytes("\0c\0", 3); }, std::string("ab\0c\0", 5)},
        {"AppendBuffer", "ab", [&](STRING &s) { s.AppendBuffer(core); }, "abpq"},
        {"AppendString", "ab", [&](STRING &s) { s.AppendString(other); }, "abXY"},
        {"AppendString no buffer", "ab", [](STRING &s) { s.AppendString(STRING()); }, "ab"},
        {"AppendString no buffer to none", NULL, [](STRING &s) { s.AppendString(STRING()); }, "<no buffer>"},
        {"operator+= STRING", "ab", [&](STRING &s) { s += other; }, "abXY"},
        {"operator+= text", "ab", [](STRING &s) { s += "!"; }, "ab!"},
        {"append itself", "abc", [](STRING &s) { s += s; }, "abcabc"},
        {"append a part of itself", "abc", [](STRING &s) { s.Append(s.Buffer + 1); }, "abcbc"},
        {"append itself across growth", seventy.c_str(), [](STRING &s) { s.AppendString(s); }, seventy + seventy},
    });
}

TEST(StringEdit, InsertDeleteCut) {
    // Delete and InsertChars take the count first and the position second. Insert at the end
    // appends, while InsertChars at the end does nothing. A position outside the text changes
    // nothing, and a count that is too large is cut at the end: Delete(5, 1) of "abcd" leaves "a".
    // For "Insert part of itself" the source "cd" lies in the tail being shifted, so it has to be
    // saved first.
    RunEditCases({
        {"Insert inside", "abc", [](STRING &s) { s.Insert("XY", 1); }, "aXYbc"},
        {"Insert at 0", "abc", [](STRING &s) { s.Insert("XY", 0); }, "XYabc"},
        {"Insert at end appends", "abc", [](STRING &s) { s.Insert("XY", 3); }, "abcXY"},
        {"Insert past end", "abc", [](STRING &s) { s.Insert("XY", 4); }, "abc"},
        {"Insert negative", "abc", [](STRING &s) { s.Insert("XY", -1); }, "abc"},
        {"Insert empty", "abc", [](STRING &s) { s.Insert("", 1); }, "abc"},
        {"Insert into no buffer", NULL, [](STRING &s) { s.Insert("XY", 0); }, "XY"},
        {"Insert part of itself", "abcd", [](STRING &s) { s.Insert(s.Buffer + 2, 1); }, "acdbcd"},
        {"Insert with growth", "abc", [](STRING &s) { s.Insert(DigitText(200).c_str(), 1); },
         "a" + DigitText(200) + "bc"},
        {"InsertChars", "abc", [](STRING &s) { s.InsertChars(2, 1, '-'); }, "a--bc"},
        {"InsertChars none", "abc", [](STRING &s) { s.InsertChars(0, 1, '-'); }, "abc"},
        {"InsertChars at end", "abc", [](STRING &s) { s.InsertChars(2, 3, '-'); }, "abc"},
        {"InsertChars with growth", "ab", [](STRING &s) { s.InsertChars(100, 1, '*'); },
         "a" + std::string(100, '*') + "b"},
        {"Delete", "abcd", [](STRING &s) { s.Delete(2, 1); }, "ad"},
        {"Delete to the end", "abcd", [](STRING &s) { s.Delete(5, 1); }, "a"},
        {"Delete exactly to the end", "abcd", [](STRING &s) { s.Delete(3, 1); }, "a"},
        {"Delete past end", "abcd", [](STRING &s) { s.Delete(1, 4); }, "abcd"},
        {"Delete nothing", "abcd", [](STRING &s) { s.Delete(0, 0); }, "abcd"},
        {"Delete on no buffer", NULL, [](STRING &s) { s.Delete(1, 0); }, "<no buffer>"},
        {"CutLeft", "abc", [](STRING &s) { s.CutLeft(1); }, "bc"},
        {"CutLeft all", "abc", [](STRING &s) { s.CutLeft(5); }, ""},
        {"CutRight", "abc", [](STRING &s) { s.CutRight(1); }, "ab"},
        {"CutRight all", "abc", [](STRING &s) { s.CutRight(3); }, ""},
        {"CutRight on no buffer", NULL, [](STRING &s) { s.CutRight(3); }, "<no buffer>"},
        {"Truncate", "abc", [](STRING &s) { s.Truncate(1); }, "a"},
        {"Truncate longer", "abc", [](STRING &s) { s.Truncate(5); }, "abc"},
        {"Truncate to 0", "abc", [](STRING &s) { s.Truncate(0); }, ""},
    });
}

TEST(StringEdit, TruncateClearsDroppedBytes) {
    STRING s("abcdef");
    s.Truncate(2);
    EXPECT_EQ(s.StrLen, 2);
    // The loop runs to 6, the place of the old terminator, so none of the dropped letters is left
    // behind.
    for (int i = 2; i <= 6; i++)
        EXPECT_EQ(s.Buffer[i], 0) << i;
}

TEST(StringEdit, Replace) {
    std::string hundred = DigitText(100);
    // The search goes on behind the inserted text: "aaa" with "a" to "aa" ends at six letters
    // instead of running on. An empty or NULL search text changes nothing, but a NULL replacement
    // is inserted as "<NULL>". Either argument may point into the own buffer: in "abcabc" Buffer +
    // 4 is "bc", which must be saved before the first replacement alters it.
    RunEditCases({
        {"growing replacement ends", "aaa", [](STRING &s) { s.Replace("a", "aa", TRUE); }, "aaaaaa"},
        {"without case", "aAa", [](STRING &s) { s.Replace("A", "b", FALSE); }, "bbb"},
        {"with case", "aAa", [](STRING &s) { s.Replace("A", "b", TRUE); }, "aba"},
        {"shrinking", "xabcyabc", [](STRING &s) { s.Replace("abc", "", TRUE); }, "xy"},
        {"inserted text not searched again", "abab", [](STRING &s) { s.Replace("ab", "ba", TRUE); }, "baba"},
        {"to NULL", "abc", [](STRING &s) { s.Replace("b", NULL, TRUE); }, "a<NULL>c"},
        {"from NULL", "abc", [](STRING &s) { s.Replace(NULL, "x", TRUE); }, "abc"},
        {"from empty", "abc", [](STRING &s) { s.Replace("", "x", TRUE); }, "abc"},
        {"from equals to", "abc", [](STRING &s) { s.Replace("b", "b", TRUE); }, "abc"},
        {"not found", "abc", [](STRING &s) { s.Replace("x", "y", TRUE); }, "abc"},
        {"no buffer", NULL, [](STRING &s) { s.Replace("x", "y", TRUE); }, "<no buffer>"},
        {"with growth", "x-x-x", [&](STRING &s) { s.Replace("x", hundred.c_str(), TRUE); },
         hundred + "-" + hundred + "-" + hundred},
        {"from own buffer", "abcabc", [](STRING &s) { s.Replace(s.Buffer + 4, "X", TRUE); }, "aXaX"},
        {"to from own buffer", "ab-", [](STRING &s) { s.Replace("-", s.Buffer, TRUE); }, "abab-"},
    });
}

TEST(StringEdit, RemoveTrimStrip) {
    // Trim takes L, R or B in either letter case, and an empty set leaves blanks in place.
    // StripFirst and StripLast remove one byte, and only if it is the given one; their result
    // tells whether they did.
    RunEditCases({
        {"RemoveChars", "a -b- c", [](STRING &s) { s.RemoveChars(" -"); }, "abc"},
        {"RemoveChars none", "abc", [](STRING &s) { s.RemoveChars("xyz"); }, "abc"},
        {"RemoveChars all", "aaa", [](STRING &s) { s.RemoveChars("a"); }, ""},
        {"Trim both", "  x  ", [](STRING &s) { s.Trim('B', " "); }, "x"},
        {"Trim left", "  x  ", [](STRING &s) { s.Trim('L', " "); }, "x  "},
        {"Trim right", "  x  ", [](STRING &s) { s.Trim('R', " "); }, "  x"},
        {"Trim lower-case mode", "  x  ", [](STRING &s) { s.Trim('r', " "); }, "  x"},
        {"Trim lower-case b", "  x  ", [](STRING &s) { s.Trim('b', " "); }, "x"},
        {"Trim a set", "\t x \r\n", [](STRING &s) { s.Trim('B', " \t\r\n"); }, "x"},
        {"Trim all", "   ", [](STRING &s) { s.Trim('B', " "); }, ""},
        {"Trim empty set", " x ", [](STRING &s) { s.Trim('B', ""); }, " x "},
        {"Trim zero bytes at the end",
         NULL,
         [](STRING &s) {
             s.AppendBytes("ab\0\0", 4);
             // The set names only 'z', yet the zero bytes at the right end go as well.
             s.Trim('R', "z");
         },
         "ab"},
        {"Trim no buffer", NULL, [](STRING &s) { s.Trim('B', " "); }, "<no buffer>"},
        {"StripFirst", "abc", [](STRING &s) { EXPECT_TRUE(s.StripFirst('a')); }, "bc"},
        {"StripFirst other", "abc", [](STRING &s) { EXPECT_FALSE(s.StripFirst('b')); }, "abc"},
        {"StripLast", "abc", [](STRING &s) { EXPECT_TRUE(s.StripLast('c')); }, "ab"},
        {"StripLast other", "abc", [](STRING &s) { EXPECT_FALSE(s.StripLast('b')); }, "abc"},
        {"StripLast empty", "", [](STRING &s) { EXPECT_FALSE(s.StripLast('\0')); }, ""},
        {"StripLast no buffer", NULL, [](STRING &s) { EXPECT_FALSE(s.StripLast('x')); }, "<no buffer>"},
        {"StripFirst no buffer", NULL, [](STRING &s) { EXPECT_FALSE(s.StripFirst('x')); }, "<no buffer>"},
    });
}

TEST(StringEdit, CaseChange) {
    // Only ASCII letters change; 0xC4 and 0xE4 stay as they are, whatever the code page of the
    // text.
    RunEditCases({
        {"ToLower", "AbC_\xC4z", [](STRING &s) { s.ToLower(); }, "abc_\xC4z"},
        {"ToUpper", "aBc_\xE4Z", [](STRING &s) { s.ToUpper(); }, "ABC_\xE4Z"},
        {"ToLower stops at a zero byte",
         NULL,
         [](STRING &s) {
             s.AppendBytes("AB\0CD", 5);
             // The conversion ends at the first zero byte, so "CD" behind it keeps its upper case
             // although StrLen includes it.
             s.ToLower();
         },
         std::string("ab\0CD", 5)},
        {"ToLower no buffer", NULL, [](STRING &s) { s.ToLower(); }, "<no buffer>"},
        {"ToUpper no buffer", NULL, [](STRING &s) { s.ToUpper(); }, "<no buffer>"},
    });
}

TEST(StringEdit, SetToken) {
    // Missing fields are made by adding separators: field 3 of "a" needs three of them, giving
    // "a,,,x". Without a buffer, field 1 gives ",x". Otherwise the field is replaced and what
    // follows stays.
    RunEditCases({
        {"beyond the fields", "a", [](STRING &s) { s.SetToken(3, ",", "x"); }, "a,,,x"},
        {"middle field", "a,b,c", [](STRING &s) { s.SetToken(1, ",", "x"); }, "a,x,c"},
        {"first field", "a,b", [](STRING &s) { s.SetToken(0, ",", "x"); }, "x,b"},
        {"last field", "a,b", [](STRING &s) { s.SetToken(1, ",", "x"); }, "a,x"},
        {"keeps the rest", "a,b,c,d", [](STRING &s) { s.SetToken(1, ",", "x"); }, "a,x,c,d"},
        {"empty fields", "a,,c", [](STRING &s) { s.SetToken(1, ",", "b"); }, "a,b,c"},
        {"no buffer", NULL, [](STRING &s) { s.SetToken(1, ",", "x"); }, ",x"},
        {"empty text", "a,b", [](STRING &s) { s.SetToken(1, ",", ""); }, "a,"},
    });
}

// ---- concatenation ----------------------------------------------------------------------

TEST(StringConcat, Forms) {
    struct Case {
        const char *name;
        std::function<STRING()> op;
        std::string expected;
    };
    // The left operand is taken by its length and the right one up to its zero byte, so "a\0b"
    // keeps its bytes on the left while "c\0d" adds just "c" on the right. A missing operand
    // appears as "<NULL>", unlike with AppendString, which adds nothing for it.
    const Case cases[] = {
        {"STRING + text", [] { return STRING("ab", 437) + "cd"; }, "abcd"},
        {"STRING + STRING", [] { return STRING("ab", 437) + STRING("cd", 850); }, "abcd"},
        {"text + STRING", [] { return "ab" + STRING("cd", 437); }, "abcd"},
        {"Concat", [] { return STRING("ab").Concat("cd"); }, "abcd"},
        {"ConcatStrings", [] { return STRING("ab").ConcatStrings(STRING("cd")); }, "abcd"},
        {"ConcatTextFirst", [] { return STRING::ConcatTextFirst("ab", STRING("cd")); }, "abcd"},
        {"binary left keeps its bytes", [] { return Binary(std::string("a\0b", 3)) + "c"; }, std::string("a\0bc", 4)},
        {"right STRING up to its zero byte", [] { return STRING("x") + Binary(std::string("c\0d", 3)); }, "xc"},
        {"empty + empty", [] { return STRING("") + ""; }, ""},
        {"no buffer + text", [] { return STRING() + "x"; }, "<NULL>x"},
        {"text + no buffer", [] { return "x" + STRING(); }, "x<NULL>"},
        {"NULL text + STRING", [] { return (const char *)NULL + STRING("y"); }, "<NULL>y"},
        {"STRING + NULL text", [] { return STRING("a") + (const char *)NULL; }, "a<NULL>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        STRING r = c.op();
        ExpectValid(r);
        EXPECT_EQ(Bytes(r), c.expected);
        EXPECT_EQ(r.CodePage, 1252);
        // The result is a new text: it takes neither the flags nor the code page of the operands.
        EXPECT_EQ(r.Flags, 0u);
    }
}

// ---- formatting ---------------------------------------------------------------------------

TEST(StringFormat, PrintfReplacesEverything) {
    STRING s("old", 16, 437);
    s.Flags = STRINGFLAG_BINARY;
    // The field %05.1f pads 2.5 to "002.5", so the result is "5-x-002.5" with nine characters, the
    // number returned.
    EXPECT_EQ(s.Printf("%d-%s-%05.1f", 5, "x", 2.5), 9);
    ExpectValid(s);
    EXPECT_EQ(Bytes(s), "5-x-002.5");
    // Printf starts afresh: code page, flags and block size return to their defaults, not just the
    // content.
    EXPECT_EQ(s.CodePage, 1252);
    EXPECT_EQ(s.Flags, 0u);
    EXPECT_EQ(s.BlockSize, 96);

    EXPECT_EQ(s.Printf("%s", ""), 0);
    // An empty result still has a buffer, so it equals "" and is not a missing text.
    ASSERT_NE(s.Buffer, nullptr);
    EXPECT_EQ(Bytes(s), "");

    // The arguments may come from the STRING itself.
    s.Printf("abc");
    // The argument is the buffer about to be replaced, so the formatting has to be finished before
    // the old content is released.
    s.Printf("[%s]", s.Buffer);
    EXPECT_EQ(Bytes(s), "[abc]");
}

TEST(StringFormat, AppendPrintfKeepsTheRest) {
    STRING s("ab", 16, 437);
    // The result counts the added characters "007!", not the new length.
    EXPECT_EQ(s.AppendPrintf("%03d%c", 7, '!'), 4);
    EXPECT_EQ(Bytes(s), "ab007!");
    // Code page and block size survive here, in contrast to Printf on the same kind of STRING.
    EXPECT_EQ(s.CodePage, 437);
    EXPECT_EQ(s.BlockSize, 16);

    STRING none;
    // Appending to a STRING without a buffer creates one.
    none.AppendPrintf("%s", "x");
    EXPECT_EQ(Bytes(none), "x");
}

TEST(StringFormat, LongTextsAreCut) {
    struct Case {
        size_t length;
        bool reported;
        size_t kept;
    };
    // The condition rc<sizeof(buf)-1 accepts 8190 and refuses 8191, so the buffer has 8192 bytes.
    // A text of 8191 is reported although it still fits with its terminator, and longer ones are
    // cut to 8191.
    const Case cases[] = {
        {8190, false, 8190},
        {8191, true, 8191},
        {9000, true, 8191},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        // The cycling digits show that the beginning is what is kept.
        std::string text = DigitText(c.length);
        AssertRecorder rec;

        STRING s;
        s.Printf("%s", text.c_str());
        ExpectValid(s);
        EXPECT_EQ(s.StrLen, (int)c.kept);
        EXPECT_EQ(Bytes(s), text.substr(0, c.kept));

        STRING a("head:");
        a.AppendPrintf("%s", text.c_str());
        // The limit applies to the formatted part, so the five bytes of "head:" come on top of it.
        EXPECT_EQ(Bytes(a), "head:" + text.substr(0, c.kept));

        // One report comes from Printf and one from AppendPrintf; the next line makes sure that no
        // other condition was reported.
        EXPECT_EQ(rec.Count(), c.reported ? 2u : 0u);
        EXPECT_EQ(rec.CountOf("rc>=0 && rc<sizeof(buf)-1"), rec.Count());
    }
}

// ---- assertion reports ------------------------------------------------------------------

TEST(StringAssertions, ReportsAndNoChange) {
    // Both the text of the condition and the content after the call are compared, so rewording a
    // condition in strings.cpp means changing this table too.
    struct Case {
        const char *name;
        const char *initial;
        std::function<void(STRING &)> op;
        const char *condition;
        std::string expected;
    };
    // A refused argument leaves the text alone, except in SetToken, which reports and goes on.
    // There ",;" splits as a set but is written back whole as the separator, so "a;b,c" becomes
    // "a,;x,;c". With an empty delimiter the whole text is a single field and is replaced.
    const Case cases[] = {
        {"Delete", "abc", [](STRING &s) { s.Delete(-1, 0); }, "howmany>=0", "abc"},
        {"CutLeft", "abc", [](STRING &s) { s.CutLeft(-1); }, "howmany>=0", "abc"},
        {"CutRight", "abc", [](STRING &s) { s.CutRight(-2); }, "howmany>=0", "abc"},
        {"InsertChars", "abc", [](STRING &s) { s.InsertChars(-1, 0, 'x'); }, "howmany>=0", "abc"},
        {"Truncate", "abc", [](STRING &s) { s.Truncate(-1); }, "newlength>=0", "abc"},
        {"Insert own buffer", "abc", [](STRING &s) { s.Insert(s.Buffer, 1); }, "text!=this->Buffer", "abc"},
        {"Trim mode", " x ", [](STRING &s) { s.Trim('Q', " "); }, "how=='L' || how=='R' || how=='B'", " x "},
        {"SetToken delimiter set", "a;b,c", [](STRING &s) { s.SetToken(1, ",;", "x"); }, "strlen(delim)==1",
         "a,;x,;c"},
        {"SetToken empty delimiter", "a,b", [](STRING &s) { s.SetToken(0, "", "x"); }, "strlen(delim)==1", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssertRecorder rec;
        // Created after the recorder, so that reports from the constructor would be counted as
        // well.
        STRING s(c.initial);
        c.op(s);
        ExpectValid(s);
        EXPECT_EQ(Bytes(s), c.expected);
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Reports()[0].Condition, c.condition);
        EXPECT_EQ(rec.Reports()[0].File, "strings.cpp");
    }
}

// ---- null policy -------------------------------------------------------------------------

class StringNullPolicy : public ::testing::Test {
protected:
    // The policy is kept across tests in the process, so it is put back before and after each one;
    // a test that stops halfway then cannot affect the next.
    void SetUp() override { ResetPolicy(); }
    void TearDown() override { ResetPolicy(); }

    static void SetPolicy(const char *value) { SetEnvVar("ARVEXFAILONNULL", value); }

    // The policy word changes only when a NULL meets the variable.
    static void ResetPolicy() {
        // The order matters. The zero has to be in the variable when the NULL arrives, as that is
        // when it is read. Removing the variable first would leave the old policy in force.
        SetPolicy("0");
        CheckNullText(NULL, "reset");
        SetPolicy(NULL);
    }
};

TEST_F(StringNullPolicy, DefaultSubstitutesText) {
    EXPECT_STREQ(CheckNullText(NULL, "x"), "<NULL>");
    EXPECT_STREQ(CheckNullText(NULL), "<NULL>");
    const char *text = "abc";
    // A text that is not NULL comes back as the same pointer, without a copy.
    EXPECT_EQ(CheckNullText(text, "x"), text);
    // The wide form has its own substitute text but follows the same policy.
    const wchar_t *wide = CheckNullWide(NULL, "wtoi");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wstring(wide), std::wstring(L"<NULL>"));
    const wchar_t *wtext = L"w";
    EXPECT_EQ(CheckNullWide(wtext), wtext);
}

TEST_F(StringNullPolicy, BitOneAloneStillSubstitutes) {
    // The value 2 sets bit 1 alone. Without bit 0 it has no effect here, so the results are those
    // of the default policy.
    SetPolicy("2");
    EXPECT_STREQ(CheckNullText(NULL, "x"), "<NULL>");
    EXPECT_TRUE(STRING().LessThan("a"));
    EXPECT_EQ(Bytes(STRING() + "x"), "<NULL>x");
    EXPECT_EQ(STRING("x<NULL>").Pos(NULL), 1);
    EXPECT_EQ(STRING().ToInt(), 0);
}

TEST_F(StringNullPolicy, BitZeroGivesNoSubstitute) {
    // Bit 0 turns the substitute off, and callers then get NULL and must cope with it.
    SetPolicy("1");
    EXPECT_EQ(CheckNullText(NULL, "x"), nullptr);
    EXPECT_EQ(CheckNullWide(NULL, "x"), nullptr);
    // Operations stop in order without the text.
    EXPECT_EQ(STRING().ToInt(), 0);
    EXPECT_EQ(STRING("abc").Pos(NULL), -1);
    EXPECT_EQ(STRING("abc").iPos(NULL), -1);
    STRING s("ab");
    s.Append(NULL);
    // Append adds nothing instead of "<NULL>", and concatenation likewise leaves the missing
    // operand out.
    EXPECT_EQ(Bytes(s), "ab");
    EXPECT_EQ(Bytes(STRING() + "x"), "x");
    EXPECT_EQ(Bytes(STRING("x") + (const char *)NULL), "x");
    // Without the substitute a missing text still sorts before a real one, and two missing ones
    // compare as equal.
    EXPECT_TRUE(STRING().LessThan("a"));
    EXPECT_TRUE(STRING("a").GreaterThan(NULL));
    EXPECT_EQ(StringICompare(NULL, NULL, 0), 0);
}

TEST_F(StringNullPolicy, BitsZeroAndOneReportWithTheTag) {
    // The tag names the place where the NULL was met and must appear as the report's Info.
    struct Case {
        const char *tag;
        std::function<void()> op;
    };
    // The operations are stored as functions because the table is built before the policy is set;
    // they have to run under policy 3 with a recorder of their own. The expected results are those
    // of bit 0, with no substitute text.
    const Case cases[] = {
        {"atoi", [] { EXPECT_EQ(STRING().ToInt(), 0); }},
        {"atoi64", [] { EXPECT_EQ(STRING().ToInt64(), 0); }},
        {"atol", [] { EXPECT_EQ(STRING().ToULong(), 0UL); }},
        {"ToLower", [] { STRING s; s.ToLower(); EXPECT_EQ(s.Buffer, nullptr); }},
        {"ToUpper", [] { STRING s; s.ToUpper(); EXPECT_EQ(s.Buffer, nullptr); }},
        {"Pos Buffer", [] { EXPECT_EQ(STRING().Pos("a"), -1); }},
        {"Pos str", [] { EXPECT_EQ(STRING("abc").Pos(NULL), -1); }},
        {"iPos Buffer", [] { EXPECT_EQ(STRING().iPos("a"), -1); }},
        {"iPos str", [] { EXPECT_EQ(STRING("abc").iPos(NULL), -1); }},
        {"stricmp p1", [] { EXPECT_TRUE(STRING().LessThan("a")); }},
        {"stricmp p2", [] { EXPECT_FALSE(STRING("a").LessThan(NULL)); }},
        {"STRING::Append op1", [] { STRING s("a"); s.Append(NULL); EXPECT_EQ(Bytes(s), "a"); }},
        {"STR::op1||", [] { EXPECT_EQ(Bytes(STRING() + "x"), "x"); }},
        {"STR::op2||", [] { EXPECT_EQ(Bytes(STRING("x") + STRING()), "x"); }},
        {"wtoi", [] { EXPECT_EQ(CheckNullWide(NULL, "wtoi"), nullptr); }},
        {"<none>", [] { EXPECT_EQ(CheckNullText(NULL), nullptr); }},
    };
    SetPolicy("3");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        AssertRecorder rec;
        c.op();
        // Exactly one report per operation: a second check of the same NULL further down would
        // show up here.
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Reports()[0].Condition, "p!=NULL");
        EXPECT_EQ(rec.Reports()[0].Info, c.tag);
        EXPECT_EQ(rec.Reports()[0].File, "strings.cpp");
    }
}

TEST_F(StringNullPolicy, VariableIsReadAtEveryNull) {
    AssertRecorder rec;
    // The value is read as a leading number, so blanks before the 3 and text after it do no harm.
    SetPolicy(" 3 and more");              // read like ToInt
    CheckNullText(NULL, "first");
    EXPECT_EQ(rec.Count(), 1u);

    // Removing the variable is no way back to the default; the second report proves that 3 still
    // applies.
    SetPolicy(NULL);                       // gone: the word keeps its value
    CheckNullText(NULL, "second");
    EXPECT_EQ(rec.Count(), 2u);

    // Bit 0 is off again, so the substitute returns and the count stays at 2.
    SetPolicy("2");
    EXPECT_STREQ(CheckNullText(NULL, "third"), "<NULL>");
    EXPECT_EQ(rec.Count(), 2u);

    SetPolicy("3");
    CheckNullText("not null", "fourth");   // no NULL: nothing read, nothing reported
    EXPECT_EQ(rec.Count(), 2u);
    // The 3 set before was not taken up, as no NULL came by in the meantime. The zero now applies
    // and the count does not move.
    SetPolicy("0");
    EXPECT_STREQ(CheckNullText(NULL, "fifth"), "<NULL>");
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_EQ(rec.Reports()[0].Info, "first");
    EXPECT_EQ(rec.Reports()[1].Info, "second");
}

// ---- buffer pool ---------------------------------------------------------------------------

// Takes every buffer the pool holds, so that a test starts from an empty pool;
// gives them back at the end.
class StringPool : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop asks for a buffer only while the pool has one, so each call lowers the count
        // and the loop ends.
        while (StringPoolCount() > 0)
            Held.push_back(StringPoolAlloc(96));
    }
    void TearDown() override {
        // Gives back what SetUp took. If the test left buffers of its own, the pool may fill up,
        // and the rest is then simply released.
        for (void *p : Held)
            StringPoolFree(p, 96);
    }
    // Owns the drained buffers for the length of the test.
    std::vector<void *> Held;
};

TEST_F(StringPool, LastInFirstOut) {
    void *a = StringPoolAlloc(96);
    void *b = StringPoolAlloc(96);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Returning a and then b makes b the next one handed out, since the pool works as a stack.
    StringPoolFree(a, 96);
    StringPoolFree(b, 96);
    EXPECT_EQ(StringPoolCount(), 2);
    EXPECT_EQ(StringPoolAlloc(96), b);
    EXPECT_EQ(StringPoolAlloc(96), a);
    EXPECT_EQ(StringPoolCount(), 0);
    // Both buffers belong to the test again after the two allocations and have to be returned, or
    // they would leak.
    StringPoolFree(a, 96);
    StringPoolFree(b, 96);
}

TEST_F(StringPool, OnlyNinetySixByteBuffers) {
    void *big = StringPoolAlloc(192);
    // The size given by the caller decides: 192 bytes do not go into the pool, so the count stays
    // at 0.
    StringPoolFree(big, 192);
    EXPECT_EQ(StringPoolCount(), 0);
    // Freeing NULL is allowed and must not put an empty entry into the pool.
    StringPoolFree(NULL, 96);
    EXPECT_EQ(StringPoolCount(), 0);

    void *small = StringPoolAlloc(96);
    StringPoolFree(small, 96);
    ASSERT_EQ(StringPoolCount(), 1);
    // A request of another size does not take the pooled buffer.
    void *other = StringPoolAlloc(48);
    // The request for 48 bytes is served from elsewhere, so the pooled buffer is still there.
    EXPECT_EQ(StringPoolCount(), 1);
    StringPoolFree(other, 48);
    EXPECT_EQ(StringPoolCount(), 1);
}

TEST_F(StringPool, HoldsAtMost127) {
    std::vector<void *> buffers;
    // With the pool empty at the start, 140 buffers are 13 more than it can hold.
    for (int i = 0; i < 140; i++)
        buffers.push_back(StringPoolAlloc(96));
    for (int i = 0; i < 140; i++) {
        StringPoolFree(buffers[(size_t)i], 96);
        // The count rises to 127 and then stands still: buffers from index 127 on are released
        // instead of kept.
        EXPECT_EQ(StringPoolCount(), i < 127 ? i + 1 : 127);
    }
    // The pooled ones are the first 127 returned, last in first out.
    EXPECT_EQ(StringPoolAlloc(96), buffers[126]);
    // The last buffer kept goes back, so the pool and not the test owns it at the end.
    StringPoolFree(buffers[126], 96);
}

TEST_F(StringPool, ShortStringsRecycleTheirBuffer) {
    STRING a("short");
    ASSERT_EQ(a.BufLen, 96);
    // The address is remembered as a plain value for comparison; it is not read after Free.
    char *buffer = a.Buffer;
    a.Free();
    EXPECT_EQ(StringPoolCount(), 1);
    STRING b("other");
    // A 96-byte buffer freed by one STRING is the next one another STRING gets, because the pool
    // was empty before.
    EXPECT_EQ(b.Buffer, buffer);
    EXPECT_EQ(StringPoolCount(), 0);
    EXPECT_EQ(Bytes(b), "other");

    // A pooled buffer comes back cleared beyond the new content.
    b.Free();
    STRING c;
    c.Make(90);
    EXPECT_EQ(c.Buffer, buffer);
    // The buffer last held "other". All 96 bytes must read zero, including those beyond the 90
    // that were asked for.
    for (int i = 0; i < 96; i++)
        ASSERT_EQ(c.Buffer[i], 0) << i;
}

TEST(StringPoolThreads, ConcurrentShortAndLongStrings) {
    const int threads = 8;
    const int rounds = 3000;
    // The workers count failures in an atomic and the main thread alone makes the assertion, so a
    // bad run gives one message instead of thousands.
    std::atomic<int> failures(0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([t, &failures] {
            // Each thread has its own seed and generator state, so the lengths can be repeated and
            // the threads share nothing but the pool and the counter.
            unsigned int seed = 12345u + (unsigned int)t * 7919u;
            auto next = [&seed] {
                // Unsigned arithmetic wraps around by definition, which this generator relies on.
                // The higher bits are the ones returned.
                seed = seed * 1103515245u + 12345u;
                return (seed >> 16) & 0x7fff;
            };
            // Each thread writes its own letter, A to H, so a buffer handed to two threads at once
            // shows a foreign letter.
            const char mark = (char)('A' + t);
            for (int r = 0; r < rounds; r++) {
                // At most 94 bytes, and with the terminator that is still one 96-byte block from
                // the pool. The long text is meant to outgrow the block and use the heap.
                int shortlen = (int)(next() % 95);           // fits one 96-byte block
                int longlen = 96 + (int)(next() % 3000);
                STRING s;
                s.Make(shortlen);
                memset(s.Buffer, mark, (size_t)shortlen);
                STRING l;
                for (int i = 0; i < longlen; i += 50)
                    l.AppendBytes(s.Buffer, shortlen < 50 ? shortlen : 50);
                // The copy takes a second pooled buffer at the same time, which gives the threads
                // more chances to collide.
                STRING copy(s);
                void *raw = StringPoolAlloc(96);
                memset(raw, mark, 96);
                // Lets other threads run between filling and checking, so that a shared buffer
                // would be overwritten by the time it is read.
                std::this_thread::yield();
                const char *bytes = (const char *)raw;
                for (int i = 0; i < 96; i++)
                    if (bytes[i] != mark) {
                        failures++;
                        break;
                    }
                // Returned after the check, as from this point another thread may own the buffer.
                StringPoolFree(raw, 96);
                for (int i = 0; i < shortlen; i++)
                    if (s.Buffer[i] != mark || copy.Buffer[i] != mark) {
                        failures++;
                        break;
                    }
                // The long text went through growth while other threads were allocating, and its
                // bytes must still carry the thread's letter.
                for (int i = 0; i < l.StrLen; i++)
                    if (l.Buffer[i] != mark) {
                        failures++;
                        break;
                    }
                // Terminators and the block length are checked as well, as a stray write could hit
                // them without touching the content.
                if (s.Buffer[shortlen] != 0 || s.BufLen != 96 || l.Buffer[l.StrLen] != 0)
                    failures++;
            }
        });
    }
    // Joining comes first, so the counter and the pool are at rest when they are checked.
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
    // The limit of 127 must hold even when threads return buffers at the same moment; a lost
    // update of the count could break it.
    EXPECT_LE(StringPoolCount(), 127);
    EXPECT_GT(StringPoolCount(), 0);
}

// The child ends with a code that names the failed check, and 0 means that all passed. The text
// created before the shutdown is freed after it, which shows that buffers from both times can be
// released, and new texts must still work although nothing is pooled any more. GoogleTest runs
// suites with names ending in DeathTest before the others, so keep that ending.
TEST(StringPoolShutdownDeathTest, SwitchesPoolingOffForGood) {
    // Runs in a child process: the switch cannot be undone.
    EXPECT_EXIT(
        {
            int code = 0;
            STRING keep("allocated before the shutdown");
            void *p = StringPoolAlloc(96);
            StringPoolFree(p, 96);
            if (StringPoolCount() < 1)
                code = 1;
            StringPoolShutdown();
            if (StringPoolCount() != 0)
                code = 2;
            keep.Free();                       // goes straight to the heap
            void *q = StringPoolAlloc(96);
            if (!q)
                code = 3;
            StringPoolFree(q, 96);
            if (StringPoolCount() != 0)
                code = 4;
            STRING after("still works");
            after += " after the shutdown";
            if (!(after == "still works after the shutdown"))
                code = 5;
            after.Free();
            if (StringPoolCount() != 0)
                code = 6;
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
