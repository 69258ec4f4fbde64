// String codings (hex, Base64, backslash escapes), whole-file load and save
// and the CRC-32 accumulator. Runs natively (with the sanitizers) and under
// Wine; every file lives in a folder of its own below the test's folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#endif

#ifdef ONDEL_TEST_HAVE_ZLIB
#include <zlib.h>
#endif

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"

namespace fs = std::filesystem;

namespace {

// ---- helpers --------------------------------------------------------------------------

std::string Bytes(const STRINGBASE &s) {
    // A null Buffer gets a text of its own, so a comparison with "" holds only when the result has
    // a buffer, even an empty one.
    if (!s.Buffer)
        return "<no buffer>";
    // Length-based copy: zero bytes inside the content are kept and no terminator is relied on.
    return std::string(s.Buffer, (size_t)s.StrLen);
}

// Builds the input from pointer and count, so zero bytes in it survive; the inverse of Bytes for
// any content that is not empty.
STRING Binary(const std::string &bytes) {
    STRING s;
    s.AppendBytes(bytes.data(), (int)bytes.size());
    return s;
}

// Printable form of bytes for failure messages.
std::string Show(const std::string &bytes) {
    std::string out;
    char hex[8];
    // Unsigned, or a byte such as 0xE4 would be negative where char is signed: it would miss the
    // range test and print as ffffffe4.
    for (unsigned char c : bytes) {
        // A backslash is shown as <5c>, so a printed \n is never mistaken for a line feed.
        // Example: the bytes 61 5C 00 give a<5c><00>.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += (char)c;
        } else {
            snprintf(hex, sizeof(hex), "<%02x>", c);
            out += hex;
        }
    }
    return out;
}

// Every byte value once, in order.
std::string AllBytes() {
    // The string is created at full length and then filled by index; value 0 sits at position 0,
    // so any C-string handling on the way would lose everything.
    std::string s(256, '\0');
    for (int i = 0; i < 256; i++)
        s[(size_t)i] = (char)i;
    return s;
}

// Reproducible pseudo-random bytes.
std::string NoiseBytes(size_t n, unsigned int seed) {
    // The same n and seed give the same bytes in each run and on each platform, since unsigned
    // arithmetic wraps in a defined way. A failure can therefore be repeated from the n in its
    // message.
    std::string s(n, '\0');
    unsigned int x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very short
        // periods; the lowest one just alternates.
        s[i] = (char)(x >> 16);
    }
    return s;
}

// A STRING over a heap block that holds the content and then the bytes of
// tail, without a terminator of its own. A reader that goes past StrLen meets
// the tail, or with no tail the end of the block, which the address sanitizer
// reports.
class LOOSEBUFFER {
public:
    // Only content counts as the string: StrLen excludes the tail, BufLen includes it. With
    // content "ab" and tail "41n" StrLen is 2, BufLen is 5, and index 2 holds '4' instead of a
    // terminator.
    LOOSEBUFFER(const std::string &content, const std::string &tail) {
        size_t size = content.size() + tail.size();
        // An empty content with an empty tail still gets a block of one byte, so Buffer is not
        // left to what malloc(0) returns.
        Block = (char *)malloc(size ? size : 1);
        memcpy(Block, content.data(), content.size());
        memcpy(Block + content.size(), tail.data(), tail.size());
        S.Buffer = Block;
        S.StrLen = (int)content.size();
        S.BufLen = (int)size;
    }
    // S is a member, so its own destructor runs after this body. It must find no buffer by then,
    // because the block came from malloc here and is freed here.
    ~LOOSEBUFFER() {
        S.Buffer = NULL;
        S.StrLen = 0;
        S.BufLen = 0;
        free(Block);
    }
    // Borrows Block. Use it for reading calls only: one that grew or released the buffer would act
    // on memory this class frees itself.
    STRING S;

private:
    // The owning pointer, kept apart from S.Buffer so that the destructor can detach S first and
    // still free the block.
    char *Block;
};

// Reads the raw bytes without line end conversion. A file that cannot be opened gives the same
// empty string as an empty file, so a test that must tell them apart also checks a return value or
// the names in the folder.
std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Binary mode puts exactly these bytes on the disk, on Windows too; trunc drops any older, longer
// content. The stream closes on return, so the code under test can open the file at once.
void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// What a text-mode read makes of file bytes: CR LF becomes LF, 0x1A ends the text.
std::string TextModeRead(const std::string &file) {
    // The model that loaded text is compared with. Only a CR directly before an LF is dropped: in
    // "a\r\r\nb" the first CR is followed by another CR and stays, which gives "a\r\nb".
    std::string out;
    for (size_t i = 0; i < file.size(); i++) {
        if (file[i] == 0x1A)
            break;
        if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')
            continue;
        out += file[i];
    }
    return out;
}

// ---- Base64: the decoding table's first use ------------------------------------------
// Defined first: the tests of a file run in order, so this is the first
// decode of the process and its threads race for the table's first build.

TEST(CodingsBase64, ConcurrentFirstDecodeGivesCorrectResults) {
    // Encoding is done before any thread starts, so the threads share read-only input and decoding
    // is all they do at the same time.
    const std::string data = NoiseBytes(3000, 7);
    const STRING encoded = Binary(data).ToBase64(1);
    // The threads only count mismatches; the single check happens in the main thread after the
    // join, where a failure is reported once.
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&]() {
            // The threads wait at this gate until all eight exist. Without it the first could have
            // finished its decode before the last was created, and there would be no race to test.
            while (!go.load())
                std::this_thread::yield();
            for (int k = 0; k < 20; k++)
                if (Bytes(encoded.FromBase64()) != data)
                    wrong++;
        });
    }
    go = true;
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(0, wrong.load());
}

// ---- hex --------------------------------------------------------------------------------

TEST(CodingsHex, LowerCaseDigitPairsWithoutSeparators) {
    // Inputs that hold a zero byte are built with an explicit length; from the bare literal
    // "\x00\xab\x10" the string would be empty. The blank and the letter in "\xff\x7f A" show that
    // printable bytes are coded like the others, as 20 and 41.
    struct Case {
        std::string in, out;
    } cases[] = {
        {std::string("\x00\xab\x10", 3), "00ab10"},
        {"", ""},
        {"\xff\x7f A", "ff7f2041"},
        {std::string("\x00", 1), "00"},
        {"\x0f\xf0\x9a", "0ff09a"},
    };
    for (const auto &c : cases) {
        STRING hex = Binary(c.in).ToHex();
        EXPECT_EQ(c.out, Bytes(hex)) << Show(c.in);
        // The result is marked as code page 1252 although the input was plain bytes. The Base64
        // and escape tests expect the same mark.
        EXPECT_EQ(1252, hex.CodePage);
    }
    STRING none;
    EXPECT_EQ("", Bytes(none.ToHex())) << "no buffer: the empty text";

    std::string all = Bytes(Binary(AllBytes()).ToHex());
    // 256 bytes at two digits each. A shorter result has to stop the test here, since substr below
    // throws when its start lies beyond the end.
    ASSERT_EQ(512u, all.size());
    char pair[3];
    for (int b = 0; b < 256; b++) {
        snprintf(pair, sizeof(pair), "%02x", b);
        EXPECT_EQ(pair, all.substr((size_t)b * 2, 2)) << b;
    }
}

// ---- Base64 -------------------------------------------------------------------------------

TEST(CodingsBase64, EncodeGroupsAndPadding) {
    // Covers the three remainders: one byte left over gives two characters and "==", two give
    // three and "=", none gives no padding. FB EF BE is the six-bit group 111110 four times, which
    // is 62 or '+'; three FF bytes are four times 63, or '/'.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},          {"a", "YQ=="},         {"ab", "YWI="},          {"abc", "YWJj"},
        {"f", "Zg=="},     {"fo", "Zm8="},        {"foo", "Zm9v"},         {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\x00\x00\x00", 3), "AAAA"},
        {"\xff\xff\xff", "////"},
        {"\xfb\xef\xbe", "++++"},
    };
    for (const auto &c : cases) {
        // Argument 0 asks for one unbroken run of characters, 1 for lines that each end with CR
        // LF.
        STRING b64 = Binary(c.in).ToBase64(0);
        EXPECT_EQ(c.out, Bytes(b64)) << Show(c.in);
        EXPECT_EQ(1252, b64.CodePage);
        // One short line: with line breaks it ends with CR LF, unless empty.
        EXPECT_EQ(c.in.empty() ? "" : c.out + "\r\n", Bytes(Binary(c.in).ToBase64(1))) << Show(c.in);
    }
    STRING none;
    EXPECT_EQ("", Bytes(none.ToBase64(1)));
}

TEST(CodingsBase64, LinesOfSeventySixCharacters) {
    // 57 bytes fill one line exactly; 58 start a second one.
    std::string b57 = Bytes(Binary(std::string(57, 'x')).ToBase64(1));
    // 57 bytes are 19 groups of three, so 76 characters, plus CR LF makes 78. A full line must not
    // be followed by an empty one.
    ASSERT_EQ(78u, b57.size());
    EXPECT_EQ("\r\n", b57.substr(76));
    EXPECT_EQ(std::string::npos, b57.substr(0, 76).find('\r'));

    std::string b58 = Bytes(Binary(std::string(58, 'x')).ToBase64(1));
    // 78 for the first line, then one byte as a padded group of four and its own CR LF: 78 + 4 + 2
    // = 84. The byte is 'x', 0x78, whose bits 011110 00 give 'e' and 'A'.
    ASSERT_EQ(84u, b58.size());
    EXPECT_EQ(b57, b58.substr(0, 78));
    EXPECT_EQ("eA==\r\n", b58.substr(78));

    // Without line breaks even an exactly full line gets no CR LF.
    EXPECT_EQ(76u, Bytes(Binary(std::string(57, 'x')).ToBase64(0)).size());

    // Any length: the unbroken form cut into lines of 76, each with CR LF.
    for (size_t n : {1u, 55u, 56u, 57u, 58u, 113u, 114u, 115u, 171u, 1000u, 5701u}) {
        // The lengths lie on and beside multiples of 57 (57, 114, 171), where a line is just full
        // or just begun; 5701 is 100 full lines and one byte more.
        std::string data = NoiseBytes(n, (unsigned int)n);
        std::string flat = Bytes(Binary(data).ToBase64(0));
        // The division rounds up to whole groups of three: for n = 58, 60 / 3 * 4 gives 80
        // characters, padding included.
        EXPECT_EQ((n + 2) / 3 * 4, flat.size()) << n;
        EXPECT_EQ(std::string::npos, flat.find_first_of("\r\n")) << n;
        std::string lines;
        for (size_t pos = 0; pos < flat.size(); pos += 76)
            lines += flat.substr(pos, 76) + "\r\n";
        EXPECT_EQ(lines, Bytes(Binary(data).ToBase64(1))) << n;
    }
}

// Only alphabet characters count towards a group of four, whatever lies between them. Padding
// closes the group and ends the decoding: after two characters it yields one byte, after three it
// yields two, and after none or one it yields nothing, as six bits do not fill a byte. Input that
// ends without padding drops its open group, so "YQ" gives nothing where "YQ==" gives "a".
TEST(CodingsBase64, DecodeSkipsForeignBytesAndStopsAtPadding) {
    struct Case {
        std::string in, out;
        const char *why;
    } cases[] = {
        {"YW Jj", "abc", "a blank is skipped"},
        {"YWJj\r\nYWJj\r\n", "abcabc", "line breaks are skipped"},
        {"\xffY\x80W*J\x01j!", "abc", "bytes outside the alphabet are skipped"},
        {std::string("YW\0Jj", 5), "abc", "a zero byte is skipped, not the end"},
        {"YQ==", "a", "two characters and padding give one byte"},
        {"YWI=", "ab", "three characters and padding give two bytes"},
        {"YQ", "", "an incomplete group without padding is dropped"},
        {"YWJjYQ", "abc", "only the incomplete last group is dropped"},
        {"YQ==YWJj", "a", "decoding stops at the padding"},
        {"YWI=YWJj", "ab", "decoding stops at the padding"},
        {"YWJj====", "abc", "padding after a full group gives nothing"},
        {"=YWJj", "", "padding first in a group ends the decoding"},
        {"YWJjY=WJj", "abc", "padding second in a group ends the decoding"},
        {"", "", "empty"},
        {"Zm9vYmFy", "foobar", ""},
        {"////", "\xff\xff\xff", ""},
    };
    for (const auto &c : cases) {
        STRING out = Binary(c.in).FromBase64();
        EXPECT_EQ(c.out, Bytes(out)) << Show(c.in) << ": " << c.why;
        EXPECT_EQ(1252, out.CodePage);
    }
    // A source without a buffer still has to give a result with one, as Bytes would otherwise
    // return its marker text.
    STRING none;
    EXPECT_EQ("", Bytes(none.FromBase64()));
}

TEST(CodingsBase64, RoundTripOfEveryLength) {
    // Lengths 0 to 199 meet each remainder of three many times and run into a fourth line of 57
    // bytes.
    for (size_t n = 0; n < 200; n++) {
        std::string data = NoiseBytes(n, 100 + (unsigned int)n);
        EXPECT_EQ(data, Bytes(Binary(data).ToBase64(0).FromBase64())) << n;
        EXPECT_EQ(data, Bytes(Binary(data).ToBase64(1).FromBase64())) << n;
    }
    // 100256 bytes, which leaves two over after division by three, so the long text also ends in
    // padding. AllBytes adds each byte value to the noise.
    std::string big = NoiseBytes(100000, 3) + AllBytes();
    EXPECT_EQ(big, Bytes(Binary(big).ToBase64(1).FromBase64()));
}

// ---- escapes ---------------------------------------------------------------------------------

// The escape form of one byte with the extra set "={}".
std::string ExpectedEscape(unsigned char b) {
    // An independent model of the escape rules to compare with. The short forms come first, so
    // these six bytes never reach the hex form; the backslash is among them, or it would pass as
    // printable below.
    switch (b) {
    case '\\': return "\\\\";
    case 0x00: return "\\0";
    case 0x09: return "\\t";
    case 0x0A: return "\\n";
    case 0x0D: return "\\r";
    case 0x1A: return "\\z";
    default: break;
    }
    // 0x7F counts as printable here, unlike in Show, and stays raw. The three extra characters are
    // printable too but must be coded: '=' is 0x3D and becomes \x3d.
    if (b >= 0x20 && b <= 0x7F && b != '=' && b != '{' && b != '}')
        return std::string(1, (char)b);
    char hex[8];
    snprintf(hex, sizeof(hex), "\\x%02x", b);
    return hex;
}

TEST(CodingsEscape, BytesAndTheExtraSet) {
    // A NULL and an empty extra set both mean that no further characters are coded; the backslash
    // and the control bytes are coded in any case. The set holds single characters of any kind, so
    // with "b" the text "ab" becomes a\x62.
    struct Case {
        std::string in;
        const char *extra;
        std::string out;
    } cases[] = {
        {"a=b", "={}", "a\\x3db"},
        {"{x}", "={}", "\\x7bx\\x7d"},
        {"a=b", NULL, "a=b"},
        {"a=b", "", "a=b"},
        {"\xe4", "={}", "\\xe4"},
        {"\\", "={}", "\\\\"},
        {"\x7f", "={}", "\x7f"},
        {std::string("\x00", 1), "={}", "\\0"},
        {"\t\n\r\x1a", "={}", "\\t\\n\\r\\z"},
        {"\x01\x1f\x80\xff", "={}", "\\x01\\x1f\\x80\\xff"},
        {"plain text, 100%!", "={}", "plain text, 100%!"},
        {"ab", "b", "a\\x62"},
        {"", "={}", ""},
    };
    for (const auto &c : cases) {
        STRING out = Binary(c.in).Escape(c.extra);
        EXPECT_EQ(c.out, Bytes(out)) << Show(c.in) << " extra " << (c.extra ? c.extra : "<NULL>");
        EXPECT_EQ(1252, out.CodePage);
    }
    STRING none;
    EXPECT_EQ("", Bytes(none.Escape("={}")));
}

TEST(CodingsEscape, EveryByteValue) {
    for (int b = 0; b < 256; b++) {
        // One byte per call, so the result cannot depend on neighbours; the round trip test below
        // covers bytes in sequence.
        std::string one(1, (char)b);
        EXPECT_EQ(ExpectedEscape((unsigned char)b), Bytes(Binary(one).Escape("={}"))) << b;
    }
}

TEST(CodingsEscape, EveryByteRoundTripsAndNoRawSpecialsRemain) {
    // Noise between two full byte tables puts escaped and raw bytes side by side in many orders,
    // among them raw hex digits directly after a hex escape.
    std::string data = AllBytes() + NoiseBytes(5000, 11) + AllBytes();
    std::string escaped = Bytes(Binary(data).Escape("={}"));
    for (unsigned char c : escaped) {
        // The coded text must stay within 0x20 to 0x7F, so it holds no line break or zero byte and
        // can stand in a line of plain text.
        EXPECT_TRUE(c >= 0x20 && c <= 0x7F) << (int)c;
        EXPECT_TRUE(c != '=' && c != '{' && c != '}') << (int)c;
    }
    // No report may come: the test main fails the test on any.
    EXPECT_EQ(data, Bytes(Binary(escaped).Unescape(0)));
    // Escape produces known forms only, so the keepunknown argument must make no difference to the
    // way back.
    EXPECT_EQ(data, Bytes(Binary(escaped).Unescape(1)));
}

TEST(CodingsEscape, OutputDoesNotDependOnWhereRunsAreCut) {
    // Escape works byte by byte: the escape of a joined text is the join of
    // the escapes, whatever lengths the pieces have.
    for (size_t cut : {1u, 255u, 256u, 257u, 1000u}) {
        // A run of raw bytes of the given length, ended by two bytes that need coding. Lengths
        // 255, 256 and 257 lie around a likely chunk size, where a run cut in pieces could lose or
        // repeat a byte.
        std::string a = std::string(cut, 'p') + "\x01=", b = NoiseBytes(700, (unsigned int)cut);
        EXPECT_EQ(Bytes(Binary(a).Escape("={}")) + Bytes(Binary(b).Escape("={}")),
                  Bytes(Binary(a + b).Escape("={}")))
            << cut;
    }
}

// A hex escape takes exactly two digits, in either case: in a\x3Db the b after it is a hex digit
// too, but belongs to the text and gives "a=b". Raw zero bytes in the input are copied and do not
// end it.
TEST(CodingsUnescape, WellFormedEscapes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\\x3Db", "a=b"},
        {"a\\x3db", "a=b"},
        {"\\xE4\\xe4\\xFf", "\xe4\xe4\xff"},
        {"\\0", std::string("\x00", 1)},
        {"\\\\", "\\"},
        {"\\n\\r\\t\\z", "\n\r\t\x1a"},
        {"no escapes at all", "no escapes at all"},
        {"", ""},
        {std::string("a\0b\\n", 5), std::string("a\0b\n", 4)},
        {"\\x41\\x42tail", "ABtail"},
    };
    for (const auto &c : cases) {
        // Both settings must agree, as the argument concerns unknown escapes and these inputs have
        // none.
        for (int keep = 0; keep < 2; keep++) {
            STRING out = Binary(c.in).Unescape(keep);
            EXPECT_EQ(c.out, Bytes(out)) << Show(c.in) << " keepunknown " << keep;
            EXPECT_EQ(1252, out.CodePage);
        }
    }
    STRING none;
    EXPECT_EQ("", Bytes(none.Unescape(0)));
}

// Malformed escapes: each is reported quietly (no question) with the
// condition text, and decoding goes on. Each input is decoded from three
// buffers: a normal STRING, a heap block that ends with the content (an
// over-read is an address-sanitizer report), and a block followed by bytes
// that an over-read would decode into a different result.
TEST(CodingsUnescape, MalformedEscapesAreReportedQuietlyAndNeverReadPastTheEnd) {
    // The recorded condition is compared as text, so a change in the wording of a condition in
    // Unescape must be repeated in these three strings.
    const char *kFalse = "FALSE";
    const char *kX0 = "isxdigit(xdigit[0])";
    const char *kX1 = "isxdigit(xdigit[1])";
    // An unknown escape such as \q stays whole and unreported with keep 1; with keep 0 it loses
    // its backslash and is reported. A backslash at the very end acts like one before a zero byte.
    // After \x two characters are used up whatever they are, and a bad or absent digit counts as
    // 0: \x1g! gives 0x10 and then '!', and ab\x4 gives 0x40. Bad digits are reported with either
    // setting.
    struct Case {
        std::string in;
        int keep;
        std::string out;
        std::vector<std::string> reports;
    } cases[] = {
        {"\\q", 1, "\\q", {}},
        {"\\q", 0, "q", {kFalse}},
        {"a\\qb\\", 1, std::string("a\\qb\\\0", 6), {}},
        {"a\\", 1, std::string("a\\\0", 3), {}},
        {"a\\", 0, std::string("a\0", 2), {kFalse}},
        {"\\", 0, std::string("\0", 1), {kFalse}},
        {"\\xg1", 0, "\x01", {kX0}},
        {"\\x1g!", 0, "\x10!", {kX1}},
        {"\\xzz", 1, std::string("\0", 1), {kX0, kX1}},
        {"\\x\\n", 0, std::string("\0", 1), {kX0, kX1}},
        {"ab\\x", 0, std::string("ab\0", 3), {kX0, kX1}},
        {"ab\\x4", 0, "ab\x40", {kX1}},
        {"ab\\x4", 1, "ab\x40", {kX1}},
        {std::string("\\\0z", 3), 0, std::string("\0z", 2), {kFalse}},
    };
    // Bytes an over-read would take: hex digits and an escape letter.
    const std::string tails[] = {"", "41n", "n41"};
    for (const auto &c : cases) {
        // Layout 0 is the normal STRING; layouts 1 to 3 use tails 0 to 2, so layout 1 has the
        // empty tail. With "ab\x" and the tail "41n" a reader that ran on would find the digits 41
        // and return "abA"; with "a\" and the tail "n41" it would return a line feed.
        for (int layout = 0; layout < 4; layout++) {
            // A new recorder for each decode, so the reports counted below come from this one
            // alone.
            AssertRecorder rec;
            rec.Answer = 0; // a report that asked would now stop the program
            std::string got;
            if (layout == 0) {
                got = Bytes(Binary(c.in).Unescape(c.keep));
            } else {
                LOOSEBUFFER loose(c.in, tails[layout - 1]);
                got = Bytes(loose.S.Unescape(c.keep));
            }
            SCOPED_TRACE(Show(c.in) + " keepunknown " + std::to_string(c.keep) + " layout " +
                         std::to_string(layout));
            // Both sides go through Show, so that a zero byte or a control byte is visible when
            // they differ.
            EXPECT_EQ(Show(c.out), Show(got));
            std::vector<RECORDEDASSERT> reports = rec.Reports();
            // Stops here on a different count, because the loop below indexes the expected reports
            // with the same i.
            ASSERT_EQ(c.reports.size(), reports.size());
            for (size_t i = 0; i < reports.size(); i++) {
                EXPECT_EQ(c.reports[i], reports[i].Condition);
                EXPECT_EQ(1, reports[i].Quiet);
                // The info is the whole text (up to a zero byte).
                EXPECT_EQ(std::string(c.in.c_str()), reports[i].Info);
            }
        }
    }
}

TEST(CodingsUnescape, ReportsGoToTheAssertLog) {
    // An assert.log from an earlier test or run could already hold these words, so it is removed
    // first.
    fs::remove("assert.log");
    {
        AssertRecorder rec;
        // \w is no known escape and 0 means not to keep it, which raises the FALSE report. The
        // decoded text itself is not needed.
        STRING("bad \\w escape").Unescape(0);
        EXPECT_EQ(1u, rec.CountOf("FALSE"));
    }
    std::string log = ReadFile("assert.log");
    EXPECT_NE(std::string::npos, log.find("FALSE")) << log;
    EXPECT_NE(std::string::npos, log.find("bad \\w escape")) << log;
}

// ---- CRC-32 ------------------------------------------------------------------------------------

TEST(CodingsCrc32, KnownValues) {
    // The register starts at 0 and is not inverted at the end, so the empty input gives 0 and the
    // usual check text gives a value that differs from the common CRC-32.
    struct Case {
        std::string in;
        unsigned int crc;
    } cases[] = {
        {"", 0u},
        {"123456789", 0x2DFD2D88u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.crc, Binary(c.in).Crc32()) << c.in;
        CRC32 acc;
        // Add returns the register after the new bytes and also leaves it in Crc, from where the
        // next call goes on.
        EXPECT_EQ(c.crc, acc.Add(Binary(c.in)));
        EXPECT_EQ(c.crc, acc.Crc);
    }
    STRING none;
    EXPECT_EQ(0u, none.Crc32());
}

TEST(CodingsCrc32, RelationToTheCommonCrc) {
    // The common CRC-32 starts at and ends with 0xFFFFFFFF.
    struct Case {
        std::string in;
        unsigned int common;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {"a", 0xE8B7BE43u},
    };
    for (const auto &c : cases) {
        CRC32 acc;
        // Presetting the register and inverting the result turns the accumulator into the common
        // variant, which shows that the two differ only at their ends and not in the polynomial or
        // the bit order.
        acc.Crc = 0xFFFFFFFFu;
        EXPECT_EQ(c.common, ~acc.Add(Binary(c.in))) << c.in;
    }
}

TEST(CodingsCrc32, AccumulatesAcrossBytesAndStrings) {
    std::string data = NoiseBytes(70000, 5);
    CRC32 bytewise;
    // Unsigned, so that bytes from 0x80 up are fed as 128 to 255 and not as negative numbers.
    for (unsigned char c : data)
        bytewise.Update(c);
    EXPECT_EQ(Binary(data).Crc32(), bytewise.Crc);

    // The same 70000 bytes in two parts, 12345 and 57655. The result must equal that of the single
    // bytes, so no state may exist besides Crc.
    CRC32 parts;
    parts.Add(Binary(data.substr(0, 12345)));
    STRING none;
    EXPECT_EQ(parts.Crc, parts.Add(none)) << "no buffer adds nothing";
    parts.Add(Binary(data.substr(12345)));
    EXPECT_EQ(bytewise.Crc, parts.Crc);

    // The x comes first because a register of 0 stays 0 under zero bytes. Once it is not 0, zero
    // bytes can no longer bring it back to 0.
    std::string zeros(100, '\0');
    EXPECT_NE(0u, Binary("x" + zeros).Crc32()) << "zero bytes count";
}

#ifdef ONDEL_TEST_HAVE_ZLIB
TEST(CodingsCrc32, AgreesWithZlib) {
    for (size_t n : {0u, 1u, 3u, 64u, 1000u, 65537u}) {
        std::string data = NoiseBytes(n, 40 + (unsigned int)n);
        // The value zlib gives in normal use, starting from 0. It is compared with the preset and
        // inverted accumulator, while the raw register is compared with the second value.
        uLong common = crc32(0L, (const Bytef *)data.data(), (uInt)data.size());
        // zlib inverts at both ends: started from ~0, its register starts at 0.
        uLong plain = crc32(0xFFFFFFFFuL, (const Bytef *)data.data(), (uInt)data.size()) ^ 0xFFFFFFFFuL;
        EXPECT_EQ((unsigned int)plain, Binary(data).Crc32()) << n;
        CRC32 acc;
        acc.Crc = 0xFFFFFFFFu;
        EXPECT_EQ((unsigned int)common, ~acc.Add(Binary(data))) << n;
    }
}
#endif

TEST(CodingsCrc32, UpdateWithBytesAndLength) {
    std::string data = NoiseBytes(5000, 77);
    CRC32 a;
    EXPECT_EQ(Binary(data).Crc32(), a.Update(data.data(), (int)data.size()));
    CRC32 b;
    // "123" and then "456789" must add up to the known value of "123456789", so the terminator of
    // the first piece is not fed. A NULL pointer, even with a length, and a length of 0 both leave
    // the register as it is.
    b.Update("123", -1);
    EXPECT_EQ(0x2DFD2D88u, b.Update("456789", -1)) << "-1: up to the zero byte, accumulated";
    EXPECT_EQ(0x2DFD2D88u, b.Update(NULL, 5));
    EXPECT_EQ(0x2DFD2D88u, b.Update("abc", 0));
}

// Files read in pieces of 1024 bytes: lengths shorter and longer than the
// file, and the text mode with a CR LF pair split between two pieces.
TEST(CodingsCrc32, UpdateFromFile) {
    // Counts the reports of the whole test; the check at the end demands none, so a missing or too
    // short file is told by the return value alone.
    AssertRecorder none;
    std::string data = NoiseBytes(5000, 78);
    // Noise may hold CR and 0x1A by chance. They are replaced, so the planted CR bytes are the
    // only ones and no stray 0x1A ends the text early.
    for (char &c : data)
        if (c == '\r' || c == 0x1A)
            c = 'x';
    // Index 1023 is the last byte of the first piece and 1024 the first of the second. The reader
    // sees the CR without knowing what follows and has to decide with the next piece.
    data[1023] = '\r';
    data[1024] = '\n';
    data[2000] = '\r';   // a CR alone stays
    data[3000] = '\r';
    data[3001] = '\n';
    {
        // The block closes the stream, so all bytes are on the file before it is read back.
        std::ofstream f("crcfile.bin", std::ios::binary | std::ios::trunc);
        f.write(data.data(), (std::streamsize)data.size());
    }
    FILENAME path("crcfile.bin");
    // Fed is what must have gone into the register. Length -1 means up to the end. Asking for 6000
    // bytes of a 5000 byte file returns FALSE, yet the 5000 that exist are counted.
    struct {
        const char *Mode;
        int Length;
        BOOL Result;
        std::string Fed;
    } cases[] = {
        {"rb", -1, TRUE, data},
        {"rb", 3000, TRUE, data.substr(0, 3000)},
        {"rb", 1024, TRUE, data.substr(0, 1024)},
        {"rb", 0, TRUE, ""},
        {"rb", 6000, FALSE, data},
    };
    for (const auto &c : cases) {
        CRC32 crc;
        EXPECT_EQ(c.Result, crc.UpdateFromFile(path, c.Length, c.Mode)) << c.Mode << " " << c.Length;
        EXPECT_EQ(Binary(c.Fed).Crc32(), crc.Crc) << c.Mode << " " << c.Length;
    }
    // Text mode: CR LF counts as LF, also across two pieces.
    std::string text = data.substr(0, 1023) + "\n" + data.substr(1025, 3000 - 1025) + "\n" + data.substr(3002);
    // The expected text lacks the CR of the two pairs, so 4998 characters remain of 5000 bytes;
    // the lone CR at 2000 is still in it.
    CRC32 t;
    EXPECT_TRUE(t.UpdateFromFile(path, -1, "r"));
    EXPECT_EQ(Binary(text).Crc32(), t.Crc);
    CRC32 t2;
    // In text mode the length counts characters after conversion: 1024 of them are the first 1023
    // bytes and one LF, which takes 1025 bytes of the file.
    EXPECT_TRUE(t2.UpdateFromFile(path, 1024, "r"));
    EXPECT_EQ(Binary(text.substr(0, 1024)).Crc32(), t2.Crc);
    CRC32 t3;
    // One character more than the text has: FALSE, with the whole text counted, as in binary mode.
    EXPECT_FALSE(t3.UpdateFromFile(path, (int)text.size() + 1, "r"));
    EXPECT_EQ(Binary(text).Crc32(), t3.Crc);
    // A byte 0x1A ends the text.
    {
        std::ofstream f("crcfile.txt", std::ios::binary | std::ios::trunc);
        f << "abc\r\ndef\x1aghi";
    }
    // Seven characters count: the CR before the LF is dropped, and neither 0x1A nor the ghi after
    // it is fed.
    CRC32 e;
    EXPECT_TRUE(e.UpdateFromFile(FILENAME("crcfile.txt"), -1, "r"));
    EXPECT_EQ(Binary("abc\ndef").Crc32(), e.Crc);
    CRC32 cr;
    {
        // The CR is the last byte, so no next byte ever settles whether it belongs to a pair; it
        // has to be fed when the file ends.
        std::ofstream f("crcfile.cr", std::ios::binary | std::ios::trunc);
        f << "ab\r";
    }
    EXPECT_TRUE(cr.UpdateFromFile(FILENAME("crcfile.cr"), -1, "r"));
    EXPECT_EQ(Binary("ab\r").Crc32(), cr.Crc) << "a CR at the end stays";

    CRC32 missing;
    EXPECT_FALSE(missing.UpdateFromFile(FILENAME("no_such_file.bin"), -1, "rb"));
    EXPECT_EQ(0u, missing.Crc);
    EXPECT_EQ(0u, none.Count());
}

// ---- whole files -------------------------------------------------------------------------------

// A fresh folder per test below the test's working folder.
class CodingsFiles : public ::testing::Test {
protected:
    // The folder is named after the running test, so tests do not see each other's files. It is
    // cleared first because a run that was broken off may have left one behind.
    void SetUp() override {
        Dir = std::string("files_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ClearDir();
        fs::create_directories(Dir);
    }
    // Also runs after an ASSERT has ended a test early, so cleaning up does not depend on a test
    // reaching its last statement.
    void TearDown() override {
        ClearDir();
        LogitReset();
    }
    // Attributes are set back to normal before the removal, since Windows does not delete a
    // read-only file and one test leaves such a file.
    void ClearDir() {
        std::error_code ec;
        if (fs::exists(Dir, ec))
            for (auto &e : fs::recursive_directory_iterator(Dir, ec))
                FILENAME(e.path().string().c_str()).SetAttributes(FILENAME_ATTR_NORMAL);
        fs::remove_all(Dir, ec);
    }
    std::string Path(const std::string &name) const { return Dir + "/" + name; }
    // The names in the folder.
    std::set<std::string> Names() const {
        // Lists the top level only: a subfolder appears by its own name and its content does not.
        // A temporary file beside a target would show up here.
        std::set<std::string> names;
        for (auto &e : fs::directory_iterator(Dir))
            names.insert(e.path().filename().string());
        return names;
    }

    // Relative to the working folder, set in SetUp.
    std::string Dir;
};

TEST_F(CodingsFiles, LoadTextModeAgainstBinaryMode) {
    // The literal "ab\x1a" "cd\r\n" is split because c and d are hex digits and would be read as
    // part of the escape. In "a\r\x1a\n" the CR is followed by 0x1A and not by LF, so it stays,
    // and the text ends there.
    struct Case {
        std::string file, text;
    } cases[] = {
        {"a\r\nb", "a\nb"},
        {"a\r\r\nb", "a\r\nb"},
        {"a\rb\n\r", "a\rb\n\r"},
        {"a\r\n\nb\r\n", "a\n\nb\n"},
        {"ab\x1a" "cd\r\n", "ab"},
        {"\x1a", ""},
        {"a\r\x1a\n", "a\r"},
        {"", ""},
        {std::string("a\0b\r\n", 5), std::string("a\0b\n", 4)},
    };
    for (const auto &c : cases) {
        WriteFile(Path("in.txt"), c.file);
        FILENAME name(Path("in.txt").c_str());
        // One target has content before the load and one has no buffer; after it both must hold
        // the file's content and nothing of the old.
        STRING text("old content"), bin;
        EXPECT_TRUE(BINARY::Load(text, name, "r")) << Show(c.file);
        EXPECT_EQ(Show(c.text), Show(Bytes(text))) << Show(c.file);
        // The length alone would do for Bytes; this checks that the loaded buffer is also
        // terminated for use as a C string.
        EXPECT_EQ(0, text.Buffer[text.StrLen]);
        EXPECT_TRUE(BINARY::Load(bin, name, "rb"));
        EXPECT_EQ(Show(c.file), Show(Bytes(bin)));
        // The member form loads into the object itself and must agree with the static one.
        BINARY member;
        EXPECT_TRUE(member.Load(name, "rb"));
        EXPECT_EQ(Show(c.file), Show(Bytes(member)));
    }
}

TEST_F(CodingsFiles, LoadLargeFilesAcrossReadPieces) {
    // CR LF pairs split at the 32 KiB and 64 KiB read boundaries.
    std::string file = NoiseBytes(200000, 9);
    // A single 0x1A in the noise would end the text-mode read there and leave the later piece
    // boundaries untested.
    for (char &c : file)
        if (c == 0x1A)
            c = 'z';
    // Each position is one below a multiple of 32768, so the CR is the last byte of one piece and
    // the LF the first of the next.
    for (size_t at : {32767u, 65535u, 98303u, 131071u}) {
        file[at] = '\r';
        file[at + 1] = '\n';
    }
    WriteFile(Path("big.bin"), file);
    FILENAME name(Path("big.bin").c_str());
    STRING bin, text;
    ASSERT_TRUE(BINARY::Load(bin, name, "rb"));
    // Compared inside EXPECT_TRUE, so a failure does not print 200000 bytes.
    EXPECT_TRUE(Bytes(bin) == file);
    EXPECT_EQ(262144, bin.BlockSize) << "the file size rounded up to 64 KiB";
    ASSERT_TRUE(BINARY::Load(text, name, "r"));
    EXPECT_TRUE(Bytes(text) == TextModeRead(file));

    // Sizes at and around the block and piece sizes.
    for (size_t n : {1u, 32767u, 32768u, 32769u, 65535u, 65536u, 65537u, 131072u}) {
        std::string data = NoiseBytes(n, (unsigned int)n);
        WriteFile(Path("n.bin"), data);
        STRING s;
        ASSERT_TRUE(BINARY::Load(s, FILENAME(Path("n.bin").c_str()), "rb")) << n;
        EXPECT_TRUE(Bytes(s) == data) << n;
        // Rounds up to whole blocks: 65536 bytes stay at one block and 65537 take two, 131072.
        EXPECT_EQ((int)((n + 65535) / 65536 * 65536), s.BlockSize) << n;
        // Even when the content fills its blocks exactly, the buffer must have room left for the
        // terminator.
        EXPECT_LT(s.StrLen, s.BufLen);
    }
}

TEST_F(CodingsFiles, LoadOfAMissingFileLeavesTheContent) {
    FILENAME name(Path("missing.txt").c_str());
    STRING s("keep me");
    // Adds a zero byte and an x, nine bytes in all, so the comparison also proves that what lies
    // behind the zero byte is untouched.
    s.AppendBytes("\0x", 2);
    for (const char *mode : {"r", "rb"}) {
        EXPECT_FALSE(BINARY::Load(s, name, mode)) << mode;
        EXPECT_EQ(std::string("keep me\0x", 9), Bytes(s)) << mode;
    }
    STRING none;
    EXPECT_FALSE(BINARY::Load(none, name, "r"));
    // A failed load must not create an empty buffer either; the check after it shows that no file
    // is created.
    EXPECT_EQ(NULL, none.Buffer);
    EXPECT_FALSE(fs::exists(Path("missing.txt")));
}

TEST_F(CodingsFiles, SaveAndLoadRoundTripInBothModes) {
    std::string text = "line one\nline two\n\nlast";
    std::string data = AllBytes() + NoiseBytes(150000, 21);
    std::string datafile; // data written in text mode
    // Models the text-mode write: each LF gets a CR in front, even where one already stands there.
    for (char c : data)
        datafile += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct Case {
        // "a\r\nb" becomes "a\r\r\nb" on the disk and comes back unchanged, because reading
        // removes just one CR per LF. The byte table data is not read back in text mode: its 0x1A
        // would end the text.
        std::string content;
        const char *save, *load;
        std::string file, back;
    } cases[] = {
        {text, "wb", "rb", text, text},
        {text, "w", "rb", "line one\r\nline two\r\n\r\nlast", "line one\r\nline two\r\n\r\nlast"},
        {text, "w", "r", "line one\r\nline two\r\n\r\nlast", text},
        {"a\r\nb", "w", "r", "a\r\r\nb", "a\r\nb"},
        {"\n", "w", "r", "\r\n", "\n"},
        {"", "w", "r", "", ""},
        {data, "wb", "rb", data, data},
        {data, "w", "rb", datafile, datafile},
    };
    for (const auto &c : cases) {
        FILENAME name(Path("out.dat").c_str());
        // Longer than any content saved here, so a save that only wrote over the beginning would
        // leave a visible rest.
        WriteFile(Path("out.dat"), std::string(300000, 'o')); // a longer old file
        EXPECT_TRUE(BINARY::Save(Binary(c.content), name, c.save)) << c.save;
        EXPECT_TRUE(ReadFile(Path("out.dat")) == c.file) << c.save << " " << Show(c.content.substr(0, 40));
        STRING back;
        EXPECT_TRUE(BINARY::Load(back, name, c.load));
        EXPECT_TRUE(Bytes(back) == c.back) << c.save << "/" << c.load;
        EXPECT_EQ(std::set<std::string>{"out.dat"}, Names()) << "no temporary file stays";
    }
    // A STRING without a buffer saves an empty file; a BINARY saves itself.
    STRING none;
    EXPECT_TRUE(BINARY::Save(none, FILENAME(Path("none.dat").c_str()), "wb"));
    EXPECT_EQ("", ReadFile(Path("none.dat")));
    BINARY bin(STRING("member\n"));
    EXPECT_TRUE(bin.Save(FILENAME(Path("member.txt").c_str()), "w"));
    EXPECT_EQ("member\r\n", ReadFile(Path("member.txt")));
}

TEST_F(CodingsFiles, SaveAppendsInAppendModes) {
    // Mode "a" converts line ends like "w", while "ab" does not: the last entry ends with a bare
    // LF.
    FILENAME name(Path("log.txt").c_str());
    EXPECT_TRUE(BINARY::Save(STRING("one\n"), name, "a")) << "a missing file is created";
    EXPECT_TRUE(BINARY::Save(STRING("two\n"), name, "a"));
    EXPECT_TRUE(BINARY::Save(STRING("3\n"), name, "ab"));
    EXPECT_EQ("one\r\ntwo\r\n3\n", ReadFile(Path("log.txt")));
    EXPECT_EQ(std::set<std::string>{"log.txt"}, Names());
}

TEST_F(CodingsFiles, SaveRejectsReadingModes) {
    // The mode has to be refused before the target is touched, so the old content must still be
    // there and no temporary file beside it.
    WriteFile(Path("t.txt"), "old");
    EXPECT_FALSE(BINARY::Save(STRING("new"), FILENAME(Path("t.txt").c_str()), "r"));
    EXPECT_FALSE(BINARY::Save(STRING("new"), FILENAME(Path("t.txt").c_str()), NULL));
    EXPECT_EQ("old", ReadFile(Path("t.txt")));
    EXPECT_EQ(std::set<std::string>{"t.txt"}, Names());
}

// A failed save reports FALSE, leaves the old file as it was and leaves no
// temporary file behind.
TEST_F(CodingsFiles, SaveToAReadOnlyFileFailsAndKeepsIt) {
    WriteFile(Path("ro.txt"), "old content\r\n");
    FILENAME name(Path("ro.txt").c_str());
    // Both checks are ASSERTs because the failures expected below prove nothing unless the mark is
    // really set.
    ASSERT_TRUE(name.SetAttributes(FILENAME_ATTR_READONLY));
    ASSERT_TRUE(name.GetAttributes() & FILENAME_ATTR_READONLY);
    for (const char *mode : {"w", "wb", "a"}) {
        EXPECT_FALSE(BINARY::Save(STRING("new content\n"), name, mode)) << mode;
        EXPECT_EQ("old content\r\n", ReadFile(Path("ro.txt"))) << mode;
        EXPECT_EQ(std::set<std::string>{"ro.txt"}, Names()) << mode;
    }
    // A save must not clear the mark on its way to failing. ClearDir takes it off later.
    EXPECT_TRUE(name.GetAttributes() & FILENAME_ATTR_READONLY);
}

TEST_F(CodingsFiles, SaveIntoAMissingFolderFails) {
    // The folder of the target is not created on demand, neither by a successful path nor as a
    // leftover of the failure.
    FILENAME name(Path("nofolder/x.txt").c_str());
    EXPECT_FALSE(BINARY::Save(STRING("data"), name, "w"));
    EXPECT_FALSE(fs::exists(Path("nofolder")));
    EXPECT_TRUE(Names().empty());
}

TEST_F(CodingsFiles, SaveOntoAFolderFailsAndRemovesItsTemporaryFile) {
    // The temporary file is written completely; the replace step fails.
    fs::create_directories(Path("target/inner"));
    FILENAME name(Path("target").c_str());
    EXPECT_FALSE(BINARY::Save(STRING("data"), name, "wb"));
    EXPECT_TRUE(fs::is_directory(Path("target/inner")));
    // The names are listed beside the target, where a temporary file that was not removed would
    // appear.
    EXPECT_EQ(std::set<std::string>{"target"}, Names());
}

#ifdef _WIN32
TEST_F(CodingsFiles, SaveOfAFileHeldOpenFailsAndKeepsIt) {
    WriteFile(Path("held.txt"), "old");
    FILENAME name(Path("held.txt").c_str());
    // Opened for reading without sharing delete access: it cannot be replaced.
    HANDLE h = CreateFileA(name.Text(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                           NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_FALSE(BINARY::Save(STRING("new"), name, "wb"));
    // Closed before the test ends, since the open handle would also keep TearDown from deleting
    // the file.
    CloseHandle(h);
    EXPECT_EQ("old", ReadFile(Path("held.txt")));
    EXPECT_EQ(std::set<std::string>{"held.txt"}, Names());
}

TEST_F(CodingsFiles, SaveKeepsTheHiddenMark) {
    WriteFile(Path("hidden.txt"), "old");
    FILENAME name(Path("hidden.txt").c_str());
    // Replacing a file by a newly written one would give it the new file's attributes, so the save
    // has to carry the hidden mark over.
    ASSERT_TRUE(SetFileAttributesA(name.Text(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(BINARY::Save(STRING("new"), name, "wb"));
    EXPECT_EQ("new", ReadFile(Path("hidden.txt")));
    EXPECT_TRUE(GetFileAttributesA(name.Text()) & FILE_ATTRIBUTE_HIDDEN);
}
#endif

// The id of a process that runs beside this one, and of one that has ended.
unsigned long OtherRunningProcess() {
#ifdef _WIN32
    // Takes the first process in the list that is neither this one nor id 0. If there is none it
    // returns 0, which the caller's ASSERT catches.
    unsigned long found = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    // Process32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snap, &entry); more && !found; more = Process32Next(snap, &entry))
        if (entry.th32ProcessID != GetCurrentProcessId() && entry.th32ProcessID != 0)
            found = entry.th32ProcessID;
    CloseHandle(snap);
    return found;
#else
    // The parent is still there while it waits for the test program.
    return (unsigned long)getppid();
#endif
}
unsigned long EndedProcess() {
#ifdef _WIN32
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    // An array and not a literal, because CreateProcess takes a pointer to writable characters.
    char command[] = "cmd.exe /c exit 0";
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi))
        return 0;
    // The process must have ended before its id is used. Both handles are closed then, as an open
    // one keeps the process object, and with it the id, alive.
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return pi.dwProcessId;
#else
    pid_t child = fork();
    // _exit skips the exit handlers and does not flush the copied output buffers, which would
    // print pending test output twice.
    if (child == 0)
        _exit(0);
    int status = 0;
    // Waiting also reaps the child; until then its id would still belong to an existing process.
    waitpid(child, &status, 0);
    return (unsigned long)child;
#endif
}

// A save killed between its temporary file and the replace leaves the file
// behind; the next save of that file removes the leftovers of processes that
// no longer run, and only those.
TEST_F(CodingsFiles, SaveRemovesLeftoversOfEndedProcesses) {
    unsigned long running = OtherRunningProcess(), ended = EndedProcess();
    ASSERT_NE(running, 0u);
    ASSERT_NE(ended, 0u);
    char name[64];
    std::set<std::string> kept = {"calls.inf"};
    // Writes a file named like the temporary file of a save: target name, process id and a number,
    // both in hex, so id 0x1a4 and number 0x2a give calls.inf.~1a4-2a.tmp. The form must match the
    // one Save uses. With stays set the name joins the expected rest.
    auto leftover = [&](const char *file, unsigned long pid, unsigned int n, bool stays) {
        snprintf(name, sizeof(name), "%s.~%lx-%x.tmp", file, pid, n);
        WriteFile(Path(name), "partial");
        if (stays)
            kept.insert(name);
    };
    leftover("calls.inf", ended, 1, false);
    leftover("calls.inf", 0x7FFFFFF0ul, 0x2a, false);        // no process has such an id
    leftover("calls.inf", running, 3, true);                // perhaps a save in progress
    // This process runs as well, so a file with its id may belong to another save and has to stay.
    leftover("calls.inf", OSYS::GetCurrentProcessId(), 4, true);
    leftover("other.inf", ended, 5, true);                  // of another file
    // The two names miss the form narrowly: zz is not a hex number, and the second has the right
    // start but goes on after .tmp. The whole name has to match before a file is removed.
    WriteFile(Path("calls.inf.~zz-1.tmp"), "not ours");
    kept.insert("calls.inf.~zz-1.tmp");
    WriteFile(Path("calls.inf.~1-2.tmp.bak"), "not ours");
    kept.insert("calls.inf.~1-2.tmp.bak");

    EXPECT_TRUE(BINARY::Save(STRING("new"), FILENAME(Path("calls.inf").c_str()), "wb"));
    EXPECT_EQ("new", ReadFile(Path("calls.inf")));
    EXPECT_EQ(kept, Names());
}

TEST_F(CodingsFiles, SaveThatCannotWriteEverythingKeepsTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << "no per-process file size limit to provoke a short write on Windows";
#else
    // A file size limit makes the write fail part way, also for root.
    WriteFile(Path("limited.txt"), "old content");
    FILENAME name(Path("limited.txt").c_str());
    // Far above the limit of 4096 bytes set below, so the write starts normally and then fails.
    std::string content = NoiseBytes(200000, 77);
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that Save can see, so this must come before the limit.
    void (*oldhandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    // The results are only stored here and checked after the limit is lifted, because output of
    // the test framework to a file would fall under the limit too.
    BOOL ok = BINARY::Save(Binary(content), name, "wb");
    BOOL okText = BINARY::Save(Binary(content), name, "w");
    // Limit first, then the handler, so there is no moment with the low limit and the deadly
    // default action together.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldhandler);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(okText);
    EXPECT_EQ("old content", ReadFile(Path("limited.txt")));
    EXPECT_EQ(std::set<std::string>{"limited.txt"}, Names());
    // Within the limit the same save works.
    EXPECT_TRUE(BINARY::Save(STRING("small"), name, "wb"));
    EXPECT_EQ("small", ReadFile(Path("limited.txt")));
#endif
}

TEST_F(CodingsFiles, LogLines) {
    // A relative log name would go to the documents folder.
    std::string log = fs::absolute(Path("codings.log")).string();
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + log).c_str()));
    // Four bytes on the disk and three once loaded as text, so the two log lines for this load
    // must show different numbers.
    WriteFile(Path("a.txt"), "a\r\nb");
    STRING s;
    BINARY::Load(s, FILENAME(Path("a.txt").c_str()), "r");
    // The failed load leaves s with the three bytes from before, and that count is expected in its
    // log line.
    BINARY::Load(s, FILENAME(Path("none.txt").c_str()), "r");
    BINARY::Save(STRING("x\ny"), FILENAME(Path("b.txt").c_str()), "w");
    BINARY::Save(STRING("x"), FILENAME(Path("nofolder/b.txt").c_str()), "w");
    // The log is closed before it is read, and before TearDown removes the folder it lies in.
    LogitOption("/LOGITCLOSE");
    std::string text = ReadFile(log);
    // Taken through FILENAME to get the folder as the log spells it. The names are then joined
    // with a backslash on both platforms, although Path uses a slash.
    std::string dir = FILENAME(Dir.c_str()).Text();
    auto has = [&](const std::string &pattern) { return std::regex_search(text, std::regex(pattern)); };
    // Paths hold backslashes and dots, which mean something else in a pattern. $& stands for the
    // matched character, so each special one gets a backslash in front: a.txt becomes a\.txt.
    auto quote = [](const std::string &t) { return std::regex_replace(t, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)"); };
    std::string a = quote(dir + "\\a.txt"), none = quote(dir + "\\none.txt");
    std::string b = quote(dir + "\\b.txt"), nb = quote(dir + "\\nofolder\\b.txt");
    EXPECT_TRUE(has("BINARY::Load " + a + R"( \(4 bytes\)\r\n)")) << text;
    EXPECT_TRUE(has(R"(BINARY::Load returns [^,]+, 3 bytes, OK\r\n)")) << text;
    EXPECT_TRUE(has("BINARY::Load " + none + R"( \(-1 bytes\)\r\n)")) << text;
    // A null pointer prints as (nil) with glibc and as zeros with the Windows runtime, so both are
    // accepted. The system's error text is left open.
    EXPECT_TRUE(has(R"(BINARY::Load returns (\(nil\)|0+), 3 bytes, [^\r\n]+\r\n)")) << text;
    EXPECT_TRUE(has("BINARY::Save " + b + R"(\r\n)")) << text;
    // The 3 is the length of "x\ny" in memory; the file has four bytes after conversion.
    EXPECT_TRUE(has(R"(BINARY::Save returns [^,]+, 3 bytes, OK\r\n)")) << text;
    EXPECT_TRUE(has("BINARY::Save " + nb + R"(\r\n)")) << text;
    // A failed save logs -1 in place of the length, unlike a failed load, which logs the length
    // still held.
    EXPECT_TRUE(has(R"(BINARY::Save returns (\(nil\)|0+), -1 bytes, [^\r\n]+\r\n)")) << text;
}

} // namespace
