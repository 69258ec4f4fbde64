// The further string operations: bytes from the end and slices, repetition,
// UTF-8 to 8-bit text, Latin-1 to UTF-8, hex and quoted-printable decoding,
// numbers as text, the scramble pair, byte concatenation, and the wide
// string's formatting, insertion and 8-bit conversion.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"

namespace {

// Reads by StrLen and not up to a zero byte, so results such as "x\0y" are compared in full. The
// marker keeps a missing buffer apart from an empty text.
std::string B(const STRINGBASE &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string("<no buffer>"); }

// For inputs with zero bytes, which a plain text constructor would cut; the length goes to Make
// separately.
STRING Str(const std::string &bytes) {
    STRING s;
    s.Make((int)bytes.size(), bytes.data());
    return s;
}

// Takes Length() units, so a zero unit in the middle counts as content, as in the ToWide case with
// "a\0b".
std::u16string U(const WSTRING &w) { return w.Buffer ? std::u16string(w.Units(), (size_t)w.Length()) : u"<no buffer>"; }

} // namespace

// The cases a quick version gets wrong, one table.
TEST(StringOps, EdgeCases) {
    // Has to be declared before the table: the calls under test run while the table is being
    // built, and a later recorder would miss their reports.
    AssertRecorder none;
    // Got is computed in place and Want is written by hand. With -1 decimals FromDouble rounds to
    // four and drops trailing zeros after the point (1.23456 gives 1.2346, 3.0 gives 3), while a
    // fixed count keeps them (2.00). SpanUntil(4, ";,") on "key=value;x" starts at the v and stops
    // before the semicolon, giving "value".
    struct {
        const char *What;
        std::string Got;
        std::string Want;
    } cases[] = {
        {"FromDouble 2.5, -1", B(STRING::FromDouble(2.5, -1)), "2.5"},
        {"FromDouble 3.0, -1", B(STRING::FromDouble(3.0, -1)), "3"},
        {"FromDouble 100, -1 keeps the zeros before the point", B(STRING::FromDouble(100.0, -1)), "100"},
        {"FromDouble four decimals at most", B(STRING::FromDouble(1.23456, -1)), "1.2346"},
        {"FromDouble 0.00001, -1", B(STRING::FromDouble(0.00001, -1)), "0"},
        {"FromDouble -1.25, -1", B(STRING::FromDouble(-1.25, -1)), "-1.25"},
        {"FromDouble 2.0, 2 keeps its zeros", B(STRING::FromDouble(2.0, 2)), "2.00"},
        {"FromDouble 1e20, 0", B(STRING::FromDouble(1e20, 0)), "100000000000000000000"},
        {"FromQuotedPrintable =3D", B(Str("a=3Db").FromQuotedPrintable()), "a=b"},
        {"FromQuotedPrintable soft break after LF", B(Str("soft=\nbreak").FromQuotedPrintable()), "softbreak"},
        {"FromQuotedPrintable soft break after CR LF", B(Str("soft=\r\nbreak").FromQuotedPrintable()), "softbreak"},
        {"FromQuotedPrintable digits of both cases", B(Str("=41=4a=4A").FromQuotedPrintable()), "AJJ"},
        {"FromQuotedPrintable a zero byte", B(Str("x=00y").FromQuotedPrintable()), std::string("x\0y", 3)},
        {"FromQuotedPrintable = at the end stays", B(Str("50%=").FromQuotedPrintable()), "50%="},
        {"FromQuotedPrintable = before no hex stays", B(Str("=G1 =3").FromQuotedPrintable()), "=G1 =3"},
        {"FromQuotedPrintable = CR without LF stays", B(Str("x=\ry").FromQuotedPrintable()), "x=\ry"},
        {"Repeat ab, 0", B(STRING::Repeat("ab", 0)), "ab"},
        {"Repeat ab, 1", B(STRING::Repeat("ab", 1)), "ab"},
        {"Repeat ab, -4", B(STRING::Repeat("ab", -4)), "ab"},
        {"Repeat ab, 3", B(STRING::Repeat("ab", 3)), "ababab"},
        {"Repeat of the empty text", B(STRING::Repeat("", 5)), ""},
        {"FromHex 0a0B", B(Str("0a0B").FromHex()), "\x0a\x0b"},
        {"FromHex FF00 keeps the zero byte", B(Str("FF00").FromHex()), std::string("\xff\0", 2)},
        {"FromHex an odd last digit is ignored", B(Str("0a0").FromHex()), "\x0a"},
        {"FromHex a pair that is no hex ends it", B(Str("0aZZ0b").FromHex()), "\x0a"},
        {"FromHex a blank is no digit", B(Str(" 0a").FromHex()), ""},
        {"FromHex half a pair", B(Str("0g0a").FromHex()), ""},
        {"FromHex of no buffer", B(STRING().FromHex()), ""},
        {"ToUtf8FromLatin1", B(Str("\xe4" "A\xff\x80").ToUtf8FromLatin1()), "\xc3\xa4" "A\xc3\xbf\xc2\x80"},
        {"ToUtf8FromLatin1 of no buffer", B(STRING().ToUtf8FromLatin1()), ""},
        {"SpanUntil from 4 to ; or ,", B(Str("key=value;x").SpanUntil(4, ";,")), "value"},
        {"SpanUntil from 0 to =", B(Str("key=value").SpanUntil(0, "=")), "key"},
        {"SpanUntil without a stop byte", B(Str("key=value").SpanUntil(4, "#")), "value"},
        {"SpanUntil stop at the start", B(Str("=x").SpanUntil(0, "=")), ""},
        {"SpanUntil at the end", B(Str("abc").SpanUntil(3, ";")), ""},
        {"SpanUntil without stop bytes", B(Str("a;b").SpanUntil(1, NULL)), ";b"},
        {"BINARY::Concat with zero bytes", B(BINARY::Concat(Str(std::string("a\0", 2)), Str(std::string("\0b", 2)))),
         std::string("a\0\0b", 4)},
        {"BINARY::Concat of no buffers", B(BINARY::Concat(STRING(), STRING())), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Want, c.Got) << c.What;
    // Odd input in the table, such as broken hex or a repeat count of -4, is an ordinary case and
    // must not raise a report.
    EXPECT_EQ(0u, none.Count());
}

TEST(StringOps, BytesAtPositions) {
    // The last byte is above 0x7F. Read as a signed char it would come out negative, and 0xFF
    // would then equal the -1 that means no byte.
    STRING s = Str("ab\xe4");
    struct {
        // CharFromEnd counts from 1, so 1 to 3 are valid for this text. CharAtOrNone counts from 0
        // and refuses index 3, the terminator.
        int Got, Want;
        const char *What;
    } cases[] = {
        {s.CharFromEnd(1), 0xE4, "the last byte, unsigned"},
        {s.CharFromEnd(3), 'a', "the first byte"},
        {s.CharFromEnd(4), -1, "past the start"},
        {s.CharFromEnd(0), -1, "n 0"},
        {s.CharFromEnd(-1), -1, "n -1"},
        {STRING().CharFromEnd(1), -1, "no buffer"},
        {s.CharAtOrNone(0), 'a', "the first byte"},
        {s.CharAtOrNone(2), 0xE4, "the last byte, unsigned"},
        {s.CharAtOrNone(3), -1, "the terminator is past the end"},
        {s.CharAtOrNone(-1), -1, "a negative position"},
        {STRING("").CharAtOrNone(0), -1, "the empty text"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Want, c.Got) << c.What;
}

TEST(StringOps, CopyToCutsToSizeLessOne) {
    char buffer[8];
    STRING s("abcdefghij");
    // The fill makes writes past the given size visible.
    memset(buffer, 'X', sizeof(buffer));
    // Size 4 leaves room for three characters and the terminator. The result counts the characters
    // without the terminator.
    EXPECT_EQ(3, s.CopyTo(buffer, 4));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ('X', buffer[4]) << "nothing written past size";
    // Size 1 has room for the terminator alone, so the target becomes an empty text.
    EXPECT_EQ(0, s.CopyTo(buffer, 1));
    EXPECT_STREQ("", buffer);
    memset(buffer, 'X', sizeof(buffer));
    // With size 0 not even a terminator may be written, so the caller's buffer stays as it was.
    EXPECT_EQ(0, s.CopyTo(buffer, 0));
    EXPECT_EQ('X', buffer[0]) << "size 0 writes nothing";
    EXPECT_EQ(2, STRING("hi").CopyTo(buffer, sizeof(buffer)));
    EXPECT_STREQ("hi", buffer);
    // A STRING without a buffer still ends the target properly, as an empty text.
    EXPECT_EQ(0, STRING().CopyTo(buffer, sizeof(buffer)));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(0, s.CopyTo(NULL, 5));
}

TEST(StringOps, SwapCoreAppendCharAndBadStart) {
    STRING a("first, a longer text than the other one");
    // The code page must stay with its object through the swap, so it is set to a value that b
    // does not have.
    a.CodePage = 437;
    STRING b("second");
    b.Flags |= STRINGFLAG_BINARY;
    b.BlockSize = 16;
    // Kept before the swap, to check that buffer length and block size travel together with the
    // buffer they describe.
    int abuf = a.BufLen, ablock = a.BlockSize;
    // Buffer, lengths and block size change sides; flags and code page do not. Afterwards a holds
    // "second" with block size 16, and b still has its binary flag.
    a.SwapCore(b);
    EXPECT_EQ("second", B(a));
    EXPECT_EQ("first, a longer text than the other one", B(b));
    EXPECT_EQ(abuf, b.BufLen);
    EXPECT_EQ(ablock, b.BlockSize);
    EXPECT_EQ(16, a.BlockSize);
    EXPECT_EQ(437, a.CodePage) << "the code page stays";
    EXPECT_TRUE(b.Flags & STRINGFLAG_BINARY) << "the flags stay";
    STRING none;
    // Swapping with a STRING without a buffer hands the buffer over: a is left with none and the
    // other one owns "second".
    a.SwapCore(none);
    EXPECT_EQ(nullptr, a.Buffer);
    EXPECT_EQ("second", B(none));

    STRING c("x");
    // AppendChar adds one byte of whatever value, so the zero byte and 0xFF must both count in
    // StrLen and a terminator must follow them.
    c.AppendChar('y');
    c.AppendChar('\0');
    c.AppendChar('\xff');
    EXPECT_EQ(std::string("xy\0\xff", 4), B(c));
    EXPECT_EQ(0, c.Buffer[c.StrLen]);

    AssertRecorder rec;
    // Start 4 lies beyond a text of length 3 and is reported, as is -1. Start 3, the end itself,
    // is allowed and gives an empty text without a report.
    EXPECT_EQ("", B(Str("abc").SpanUntil(4, ";")));
    EXPECT_EQ("", B(Str("abc").SpanUntil(-1, ";")));
    EXPECT_EQ(2u, rec.CountOf("start>=0 && start<=this->StrLen"));
}

TEST(StringOps, Utf8ToEightBitText) {
    AssertRecorder none;
    // A character becomes the low 8 bits of its code: C3 A4 is U+00E4 and gives E4, E2 82 AC is
    // U+20AC and gives AC, and C4 80 is U+0100 and gives 00.
    struct {
        const char *What;
        std::string In;
        std::string Out;
    } good[] = {
        {"ASCII", "Hello", "Hello"},
        {"two bytes", "A\xc3\xa4", "A\xe4"},
        {"three bytes: the low 8 bits of U+20AC", "\xe2\x82\xac", "\xac"},
        {"U+0100 gives a zero byte", "\xc4\x80", std::string("\0", 1)},
        {"a zero byte inside", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const auto &c : good) {
        // The old content shows whether the result replaces it, which matters for the empty input.
        STRING s("old");
        EXPECT_TRUE(s.FromUtf8(c.In.data(), (int)c.In.size())) << c.What;
        EXPECT_EQ(c.Out, B(s)) << c.What;
    }
    STRING z("old");
    EXPECT_TRUE(z.FromUtf8("\xc3\xbc" "ber"));
    EXPECT_EQ("\xfc" "ber", B(z)) << "len -1: up to the zero byte";

    // Input that FromUtf8 must refuse as a whole: stray or missing continuation bytes, sequences
    // cut off at the end, and lead bytes for more than three bytes.
    struct {
        const char *What;
        std::string In;
    } bad[] = {
        {"a continuation byte without a lead byte", "\x80"},
        {"a continuation byte after ASCII", "ab\xbf"},
        {"a lead byte of four bytes", "\xf0\x9f\x98\x80"},
        {"a lead byte 0xFF", "\xff"},
        {"two bytes cut off at the end", "ok\xc3"},
        {"three bytes cut off after two", "\xe2\x82"},
        {"three bytes cut off after one", "\xe2"},
        {"a missing continuation byte", "\xc3" "A"},
        {"the third byte missing", "\xe2\x82" "A"},
        {"a lead byte instead of a continuation", "\xc3\xc3\xa4"},
    };
    for (const auto &c : bad) {
        LOGCAPTURE log("utf8.log");
        // A refused text must leave the target as it was, even when good bytes come first, as in
        // "ok" followed by a lone lead byte.
        STRING s("unchanged");
        EXPECT_FALSE(s.FromUtf8(c.In.data(), (int)c.In.size())) << c.What;
        EXPECT_EQ("unchanged", B(s)) << c.What;
        EXPECT_NE(std::string::npos, log.Text().find("STRING::FromUtf8 refused")) << c.What;
    }
    STRING n("kept");
    // NULL is refused like broken input, and the content is kept.
    EXPECT_FALSE(n.FromUtf8(NULL));
    EXPECT_EQ("kept", B(n));
    EXPECT_EQ(0u, none.Count()) << "outside data never raises a report";
}

// Latin-1 to UTF-8 and back gives every byte value.
TEST(StringOps, Latin1ThroughUtf8AndBack) {
    std::string all;
    // The counter is an int because a byte could not reach 256 to end the loop. Starting at 1 puts
    // the value i + 1 at index i, which the last loop relies on.
    for (int b = 1; b < 256; b++)
        all += (char)b;
    STRING utf8 = Str(all).ToUtf8FromLatin1();
    // The 127 values below 0x80 take one byte and the 128 others take two, 383 in total.
    EXPECT_EQ(127 + 2 * 128, utf8.StrLen);
    STRING back;
    ASSERT_TRUE(back.FromUtf8(utf8.Buffer, utf8.StrLen));
    EXPECT_EQ(all, B(back));
    // The wide string's own decoder reads the same characters.
    WSTRING wide;
    wide.FromUtf8(utf8.Buffer, utf8.StrLen);
    ASSERT_EQ(255, wide.Length());
    for (int i = 0; i < 255; i++)
        EXPECT_EQ((UNICHAR)(i + 1), wide.Units()[i]);
}

TEST(StringOps, ScramblePair) {
    AssertRecorder none;
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 gen(5);
    for (int len : {0, 1, 2, 7, 64, 300}) {
        std::string data(len, '\0');
        for (auto &c : data)
            c = (char)(gen() & 0xFF);
        // NULL and the empty text both mean no pass text; the check after the loops expects the
        // same result for them.
        for (const char *pass : {(const char *)NULL, "", "secret", "other"}) {
            STRING text = Str(data).Scramble(pass);
            // Two hex digits stand for one byte, so length 0 gives an empty text and 300 gives 600
            // digits.
            ASSERT_EQ(2 * len, text.StrLen);
            EXPECT_EQ(std::string::npos, B(text).find_first_not_of("0123456789abcdef")) << "lower-case hex";
            EXPECT_EQ(data, B(text.Unscramble(pass))) << len;
        }
        // Very short data is left out, as a byte or two could come out equal by chance and empty
        // data is equal in any case.
        if (len >= 7) {
            EXPECT_NE(B(Str(data).ToHex()), B(Str(data).Scramble())) << "not just hex";
            EXPECT_NE(data, B(Str(data).Scramble("secret").Unscramble("other"))) << "the pass text counts";
            EXPECT_NE(B(Str(data).Scramble("secret")), B(Str(data).Scramble("other")));
        }
    }
    EXPECT_EQ(B(Str("abc").Scramble(NULL)), B(Str("abc").Scramble("")));
    // Equal bytes do not give equal scrambled bytes.
    std::string same = B(Str(std::string(16, 'a')).Scramble());
    // Sixteen equal bytes give 32 digits, and the loop compares 15 neighbouring pairs. A fixed
    // mask would make all 15 equal; up to two chance hits are accepted.
    int equalpairs = 0;
    for (size_t i = 2; i < same.size(); i += 2)
        equalpairs += same.compare(i, 2, same, i - 2, 2) == 0;
    EXPECT_LT(equalpairs, 3);
    EXPECT_EQ(0u, none.Count());

    LOGCAPTURE log("scramble.log");
    // Refused input gives a STRING without a buffer, so a caller can tell it from the empty text
    // that comes from scrambled empty data.
    EXPECT_EQ(nullptr, Str("abc").Unscramble().Buffer) << "odd length";
    EXPECT_EQ(nullptr, Str("zz").Unscramble().Buffer) << "no hex";
    EXPECT_EQ(nullptr, STRING().Unscramble().Buffer);
    EXPECT_NE(std::string::npos, log.Text().find("STRING::Unscramble refused"));
}

TEST(WideOps, ToStringAndCodePageOperations) {
    // The four characters need different treatment: ASCII, a Latin-1 letter, the euro sign (0x80
    // in code page 1252), and a box line that 1252 does not have and that becomes '-'.
    const UNICHAR text[] = {'A', 0x00E4, 0x20AC, 0x2500, 0};
    WSTRING w(text);
    EXPECT_EQ("A\xe4\x80-", B(w.ToString()));
    EXPECT_EQ(1252, w.ToString().CodePage);
    STRING oem = w.ToString(437);
    EXPECT_EQ(437, oem.CodePage);
    EXPECT_EQ('A', oem.Buffer[0]);
    // The cast is needed because Buffer holds char, which may be signed. Index 2 is not checked,
    // since code page 437 has no euro sign.
    EXPECT_EQ((char)0x84, oem.Buffer[1]) << "a-umlaut in code page 437";
    EXPECT_EQ((char)0xC4, oem.Buffer[3]) << "the box line of code page 437";
    EXPECT_EQ(nullptr, WSTRING().ToString().Buffer);

    const UNICODE *u = UNICODE::Instance();
    // The same byte 0x80 is the euro sign in 1252 and a capital C with cedilla in 437, so the code
    // page argument decides. Length -1 reads up to the zero byte.
    EXPECT_EQ(u"A\u20AC\u00E4", U(u->ToWide("A\x80\xe4", -1, 1252)));
    EXPECT_EQ(u"\u00C7", U(u->ToWide("\x80", 1, 437)));
    EXPECT_EQ(std::u16string(u"a\0b", 3), U(u->ToWide("a\0b", 3, 1252)));
    EXPECT_EQ(nullptr, u->ToWide(NULL, 3, 1252).Buffer);
    struct {
        UNICHAR Value;
        unsigned char Byte;
    } chars[] = {{0x2500, '-'}, {0x2551, '"'}, {0x20AC, 0x80}, {'A', 'A'}, {0x00E4, 0xE4}};
    for (const auto &c : chars) {
        // Starts at 0, so that a call which does not write the code page is noticed.
        int codepage = 0;
        EXPECT_EQ(c.Byte, u->CharForUnicode(c.Value, &codepage)) << std::hex << c.Value;
        EXPECT_EQ(1252, codepage);
    }
}

TEST(WideOps, PrintfAndAppendPrintf) {
    AssertRecorder rec;
    WSTRING w;
    EXPECT_EQ(6, w.Printf(L"%d-%ls", 4711, L"x"));
    EXPECT_EQ(u"4711-x", U(w));
    // The result counts the four units that were added, not the new total of ten.
    EXPECT_EQ(4, w.AppendPrintf(L"/%03d", 7));
    EXPECT_EQ(u"4711-x/007", U(w));
    EXPECT_EQ(2, w.Printf(L"%ls", L"\u00e4\u20ac"));
    EXPECT_EQ(u"\u00e4\u20ac", U(w));
    EXPECT_EQ(0u, rec.Count());

    // 8190 units fit; 8191 and more are reported and cut.
    std::wstring fits(8190, L'a');
    // The reported condition is rc<nwbufmax-1. Since 8190 passes and 8191 does not, nwbufmax is
    // 8192.
    EXPECT_EQ(8190, w.Printf(L"%ls", fits.c_str()));
    EXPECT_EQ(8190, w.Length());
    EXPECT_EQ(0u, rec.Count());
    for (size_t n : {8191, 8192, 20000}) {
        // Cleared for each length, so that the counts of 1 and then 2 belong to this round's
        // Printf and AppendPrintf.
        rec.Clear();
        std::wstring longer(n, L'b');
        WSTRING v;
        v.Printf(L"%ls", longer.c_str());
        EXPECT_EQ(1u, rec.CountOf("rc>=0 && rc<nwbufmax-1")) << n;
        // The exact length after a cut is left open; it may not exceed 8191, and what is kept must
        // consist of the formatted letters alone.
        EXPECT_LE(v.Length(), 8191) << n;
        EXPECT_EQ(std::u16string((size_t)v.Length(), u'b'), U(v)) << n;
        WSTRING a(u"x");
        a.AppendPrintf(L"%ls", longer.c_str());
        EXPECT_EQ(2u, rec.CountOf("rc>=0 && rc<nwbufmax-1")) << n;
        // The cut affects the formatted part; the text already in the string stays in front.
        EXPECT_EQ(u'x', a.Units()[0]);
    }
}

TEST(WideOps, Insert) {
    AssertRecorder rec;
    WSTRING w(u"ac");
    // The position is the index at which the new text will start, so 0 puts it in front and the
    // current length puts it at the end.
    w.Insert(u"b", 1);
    EXPECT_EQ(u"abc", U(w));
    w.Insert(u">", 0);
    EXPECT_EQ(u">abc", U(w));
    w.Insert(u"<", 4);
    EXPECT_EQ(u">abc<", U(w)) << "the end position appends";
    w.Insert(L"\u00e4\u00f6", 2);
    EXPECT_EQ(u">a\u00e4\u00f6bc<", U(w));
    w.Insert(u"", 1);
    EXPECT_EQ(u">a\u00e4\u00f6bc<", U(w));
    WSTRING empty;
    empty.Insert(u"new", 0);
    EXPECT_EQ(u"new", U(empty));
    // A text from the middle of the string's own buffer is copied first.
    WSTRING self(u"abcdef");
    // Units() + 4 is "ef". Making room at index 1 shifts the tail over that source, so without a
    // copy the wrong units would be inserted. The result is a, ef, bcdef.
    self.Insert(self.Units() + 4, 1);
    EXPECT_EQ(u"aefbcdef", U(self));
    EXPECT_EQ(0u, rec.Count());

    // The start of the own buffer is treated differently from a place inside it: the call is
    // reported and changes nothing.
    self.Insert(self.Units(), 2);
    EXPECT_EQ(1u, rec.CountOf("wtext!=wbuf"));
    EXPECT_EQ(u"aefbcdef", U(self));
    // The text has eight units, so 9 is one past the last allowed position.
    self.Insert(u"x", 9);
    self.Insert(u"x", -1);
    EXPECT_EQ(2u, rec.CountOf("pos>=0 && pos<=length"));
    EXPECT_EQ(u"aefbcdef", U(self));
}
