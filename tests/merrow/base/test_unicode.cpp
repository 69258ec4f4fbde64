// Tests of the code-page tables, the UTF-8 coder, the wide string and the
// wide conversions of STRING. The expected table contents come from
// fixtures/codepages.txt, written by scripts/gen_codepages.py independently
// of the compiled tables.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"

#ifndef ONDEL_FIXTURES
#error "ONDEL_FIXTURES must name the folder of the test fixtures"
#endif

namespace {

// ---- helpers ----------------------------------------------------------------

const int kTableOrder[UNICODE_TABLECOUNT] = {1252, 437, 1250, 1251, 1253, 737, 866, 852, 999};

// Unit starts at -1, a value no unit can have, so a cell that no fixture line filled stands out.
// LoadFixture fails the test for each such cell.
struct FIXTURECELL {
    int Unit = -1;
    // Goes by the fourth field of the fixture line: any mark but "undefined", a missing one
    // included, makes the cell defined.
    bool Defined = false;
};

// The fixture: per code page, 256 cells, in table order.
struct CODEPAGEFIXTURE {
    // Code pages in the order in which the file first names them. The map below sorts by number,
    // so without this list the table order could not be compared with kTableOrder.
    std::vector<int> Order;
    std::map<int, std::array<FIXTURECELL, 256>> Tables;
    // Stays empty on success. A file that cannot be opened is told here rather than by a test
    // macro, so that LoadFixture can report it in each test that asks for the fixture.
    std::string Error;
};

// Reads the file at the first call and keeps the result for the whole run, a failure to open it
// included. Callers share one constant object, so no test can change the expected values for the
// next.
const CODEPAGEFIXTURE &Fixture() {
    static const CODEPAGEFIXTURE fixture = [] {
        CODEPAGEFIXTURE f;
        std::string path = std::string(ONDEL_FIXTURES) + "/codepages.txt";
        std::ifstream in(path);
#ifdef _WIN32
        // Under Wine the build machine's folders are reached through drive Z:.
        if (!in && !path.empty() && path[0] == '/')
            in.open("Z:" + path);
#endif
        if (!in) {
            f.Error = "cannot open " + path;
            return f;
        }
        std::string line;
        while (std::getline(in, line)) {
            // getline removes only the line feed. A file with CR LF ends would leave the CR on the
            // last field, and "undefined" would then no longer match.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            int codepage = 0;
            std::string byte, unit, mark;
            // Four fields separated by blanks: the code page in decimal, the byte and the unit in
            // hexadecimal, then the mark. A line without a byte or unit makes stoul throw, as it
            // gets an empty text.
            fields >> codepage >> byte >> unit >> mark;
            int b = (int)std::stoul(byte, nullptr, 16);
            int u = (int)std::stoul(unit, nullptr, 16);
            // This test must come before f.Tables[codepage] below, which creates a missing entry.
            // Asked afterwards, the code page would always be found and Order would stay empty.
            if (!f.Tables.count(codepage))
                f.Order.push_back(codepage);
            FIXTURECELL &cell = f.Tables[codepage][(size_t)b];
            cell.Unit = u;
            cell.Defined = mark != "undefined";
        }
        return f;
    }();
    return fixture;
}

// Fails the test when the fixture is missing or incomplete.
const CODEPAGEFIXTURE *LoadFixture() {
    // Uses EXPECT checks because the ASSERT macros return without a value and so need a void
    // function. A null result stands for an unreadable file or a wrong number of tables, and
    // callers stop there with ASSERT_NE. A wrong order or an unfilled cell fails the test too, but
    // the fixture is still returned.
    const CODEPAGEFIXTURE &f = Fixture();
    EXPECT_EQ("", f.Error);
    EXPECT_EQ(std::vector<int>(kTableOrder, kTableOrder + UNICODE_TABLECOUNT), f.Order);
    for (auto &table : f.Tables)
        for (int b = 0; b < 256; b++)
            EXPECT_GE(table.second[(size_t)b].Unit, 0) << table.first << " byte " << b;
    return f.Error.empty() && f.Order.size() == UNICODE_TABLECOUNT ? &f : nullptr;
}

// Asks for the instance at each call instead of keeping it, since some tests release the tables
// and have them built again. A reference taken here must not be used after UNICODE::Release.
UNICODE &Tables() { return *UNICODE::Instance(); }

// Turns the content into a comparable value. A missing buffer gets a text of its own, so a test
// can tell it from an empty string. The length is passed on, so zero units inside the content are
// kept.
std::u16string Units(const WSTRING &w) {
    if (!w.Buffer)
        return u"<no buffer>";
    return std::u16string(w.Units(), (size_t)w.Length());
}

// The same for byte strings: StrLen bytes are taken, zero bytes included, and a null Buffer shows
// as "<no buffer>".
std::string Bytes(const STRINGBASE &s) {
    if (!s.Buffer)
        return "<no buffer>";
    return std::string(s.Buffer, (size_t)s.StrLen);
}

// Writes each unit as four digits and a blank, so U+00E4 U+20AC becomes "00E4 20AC ". Failures
// with control characters or lone surrogates stay readable that way. One unit takes five
// characters and the end zero, which fits the eight of buf.
std::string Hex(const std::u16string &units) {
    std::string out;
    char buf[8];
    for (char16_t u : units) {
        snprintf(buf, sizeof(buf), "%04X ", (unsigned)u);
        out += buf;
    }
    return out;
}

// Every wide content ends with a zero unit and has an even length.
void ExpectWideValid(const WSTRING &w) {
    EXPECT_TRUE(w.Flags & STRINGFLAG_WIDE);
    if (!w.Buffer) {
        // Without a buffer both lengths must be zero; the checks below would read through a null
        // pointer, hence the return.
        EXPECT_EQ(0, w.StrLen);
        EXPECT_EQ(0, w.BufLen);
        return;
    }
    EXPECT_EQ(0, w.StrLen % 2);
    // StrLen counts bytes, not units, and leaves out the closing zero unit. For "abc" StrLen is 6,
    // so BufLen must be at least 8, and bytes 6 and 7 must be zero.
    EXPECT_LE(w.StrLen + 2, w.BufLen);
    EXPECT_EQ(0, w.Buffer[w.StrLen]);
    EXPECT_EQ(0, w.Buffer[w.StrLen + 1]);
}

// Passes the length along, so a zero byte inside the text is decoded like the others instead of
// ending it.
WSTRING Decode(const std::string &bytes) {
    WSTRING w;
    w.FromUtf8(bytes.data(), (int)bytes.size());
    return w;
}

// ---- headers -------------------------------------------------------------------

TEST(CodePageTables, HeadersAndTableLookup) {
    struct HEADER {
        int CodePage;
        const char *Name;
        const char *IsoName;
        int Charset;
        int MacEncoding;
    };
    // The rows stand in the order of kTableOrder, so the row number t is also the table number
    // that FindCodePage must answer, and the place in u.Info.
    const HEADER headers[] = {
        {1252, "Latin I", "8859-1", 0, 513},
        {437, "DOS/OEM", "0", 255, 1024},
        {1250, "Latin Central Europe", "8859-2", 238, 514},
        {1251, "Latin Cyrillic", "8859-5", 204, 517},
        {1253, "Latin Greek", "8859-7", 161, 519},
        {737, "DOS Greek", "0", 255, 1029},
        {866, "DOS Russian", "0", 255, 1051},
        {852, "DOS Central European (Slavic)", "0", 255, 1042},
        {999, "MAC Roman", "0", 0, 0},
    };
    UNICODE &u = Tables();
    EXPECT_EQ(UNICODE_TABLECOUNT, u.TableCount);
    for (int t = 0; t < UNICODE_TABLECOUNT; t++) {
        const HEADER &h = headers[t];
        SCOPED_TRACE(h.CodePage);
        EXPECT_EQ(t, u.FindCodePage(h.CodePage));
        const CODEPAGEINFO *info = u.GetCodePageInfo(h.CodePage);
        ASSERT_NE(nullptr, info);
        // Compares addresses, not contents: the lookup must hand out the entry inside the instance
        // itself, so the pointer lives no longer than the tables do.
        EXPECT_EQ(&u.Info[t], info);
        EXPECT_STREQ(h.Name, info->Name);
        EXPECT_EQ(h.CodePage, info->CodePage);
        EXPECT_STREQ(h.IsoName, info->IsoName);
        EXPECT_EQ(h.Charset, info->Charset);
        EXPECT_EQ(h.MacEncoding, info->MacEncoding);
    }
    // 850 is Windows-1252 everywhere; 1000 only when converting to Unicode.
    EXPECT_EQ(0, u.FindCodePage(850));
    EXPECT_EQ(&u.Info[0], u.GetCodePageInfo(850));
    // None of these has a table of its own, the special constants included. Both lookups must say
    // so, with -1 and with a null pointer.
    for (int cp : {1000, 1257, 0, UNICODE_CPSYSTEM, UNICODE_CPFLAT, 65001}) {
        EXPECT_EQ(-1, u.FindCodePage(cp)) << cp;
        EXPECT_EQ(nullptr, u.GetCodePageInfo(cp)) << cp;
    }
}

// ---- the tables against the fixture -------------------------------------------------

TEST(CodePageTables, EveryCellAgreesWithTheFixture) {
    const CODEPAGEFIXTURE *f = LoadFixture();
    ASSERT_NE(nullptr, f);
    UNICODE &u = Tables();
    const CODEPAGECELL *cells = UNICODE::Cells();
    for (int t = 0; t < UNICODE_TABLECOUNT; t++) {
        int cp = kTableOrder[t];
        const auto &table = f->Tables.at(cp);
        for (int b = 0; b < 256; b++) {
            SCOPED_TRACE(testing::Message() << cp << " byte " << b);
            const FIXTURECELL &expected = table[(size_t)b];
            if (b < 0x80) {
                // The ASCII half is checked on the fixture itself, so a bad fixture is noticed
                // even if the compiled tables have the same mistake.
                EXPECT_EQ(b, expected.Unit);   // identity in every table
            }
            if (!expected.Defined) {
                // Bytes without a character still have a value, U+007F. This is why a conversion
                // back from such a byte gives 0x7F and not the byte.
                EXPECT_EQ(0x7F, expected.Unit);
            }
            // The cells form one flat array with 256 per table. Byte 0xC4 of code page 437, which
            // is table 1, is cell 256 + 196 = 452.
            const CODEPAGECELL &cell = cells[t * 256 + b];
            EXPECT_EQ(b, cell.Byte);
            EXPECT_EQ(cp, cell.CodePage);
            EXPECT_EQ(expected.Unit, cell.Unicode);
            EXPECT_EQ(expected.Unit, (int)u.ToUnicode((unsigned char)b, cp));
        }
    }
    // The tenth table stays empty.
    for (int b = 0; b < 256; b++)
        EXPECT_EQ(0, cells[9 * 256 + b].CodePage);
    // 850 and 1000 read as Windows-1252.
    for (int b = 0; b < 256; b++) {
        EXPECT_EQ(f->Tables.at(1252)[(size_t)b].Unit, (int)u.ToUnicode((unsigned char)b, 850));
        EXPECT_EQ(f->Tables.at(1252)[(size_t)b].Unit, (int)u.ToUnicode((unsigned char)b, 1000));
    }
}

// Works out the whole reverse index a second time from the fixture and compares it entry by entry.
// An index entry is a cell number, t * 256 + b, and -1 means that no cell holds the value.
TEST(CodePageTables, UnicodeIndexFollowsFirstCellWins) {
    const CODEPAGEFIXTURE *f = LoadFixture();
    ASSERT_NE(nullptr, f);
    // The index as the rule builds it from the fixture: the first cell in
    // cell order holding a value, then Windows-1252 cells for 1-254.
    std::vector<int> expected(UNICODE_INDEXLIMIT, -1);
    for (int t = 0; t < UNICODE_TABLECOUNT; t++)
        for (int b = 0; b < 256; b++) {
            int unit = f->Tables.at(kTableOrder[t])[(size_t)b].Unit;
            // The -1 test lets the first cell win: a value held by several tables keeps the cell
            // of the earliest one. Values at or above the limit, such as U+F8FF, have no entry and
            // would lie outside the vector.
            if (unit < UNICODE_INDEXLIMIT && expected[(size_t)unit] == -1)
                expected[(size_t)unit] = t * 256 + b;
        }
    // Values still free after the tables get the cell with their own number, which lies in table
    // 0. U+0085 is held by no table, so its entry is 0x85, byte 0x85 of Windows-1252.
    for (int v = 1; v <= 254; v++)
        if (expected[(size_t)v] == -1)
            expected[(size_t)v] = v;

    UNICODE &u = Tables();
    // Must stop the test on a mismatch, since the loop below reads IndexSize entries from u.Index.
    ASSERT_EQ(UNICODE_INDEXLIMIT, u.IndexSize);
    for (int v = 0; v < UNICODE_INDEXLIMIT; v++)
        ASSERT_EQ(expected[(size_t)v], u.Index[v]) << "U+" << std::hex << v;

    // A few entries by hand.
    EXPECT_EQ(0x80, u.Index[0x20AC]);            // Windows-1252 first
    // Table 0 lacks U+2500, so the search goes on to table 1: 256 + 0xC4 = 452.
    EXPECT_EQ(256 + 0xC4, u.Index[0x2500]);      // first held by code page 437
    EXPECT_EQ(0x85, u.Index[0x0085]);            // held by no table
    // Byte 0x7F comes before the undefined bytes from 0x80 up that share its value, so it keeps
    // the entry.
    EXPECT_EQ(0x7F, u.Index[0x007F]);            // the undefined bytes' value
    EXPECT_EQ(0, u.Index[0]);
}

// Every byte converted to Unicode and back. A defined byte comes back
// unless its value lies beyond the index (Mac OS Roman's U+F8FF and the
// ligatures U+FB01, U+FB02), which then fall to the system conversion, and
// the system has no code page 999: the low byte.
TEST(CodePageTables, EveryByteRoundTrips) {
    const CODEPAGEFIXTURE *f = LoadFixture();
    ASSERT_NE(nullptr, f);
    UNICODE &u = Tables();
    // Collects the defined bytes that do not come back. Comparing the whole set at the end also
    // proves that no table holds the value of a defined byte at an earlier place.
    std::set<std::pair<int, int>> notback;
    for (int t = 0; t < UNICODE_TABLECOUNT; t++) {
        int cp = kTableOrder[t];
        const auto &table = f->Tables.at(cp);
        for (int b = 0; b < 256; b++) {
            SCOPED_TRACE(testing::Message() << cp << " byte " << b);
            int unit = table[(size_t)b].Unit;
            int expected;
            if (unit < UNICODE_INDEXLIMIT) {
                // The first byte of the table holding the value.
                expected = 0;
                // Ends at b at the latest, because that cell holds the value. For an undefined
                // byte such as 0x81 in Windows-1252 the value is U+007F, and the search stops at
                // 0x7F.
                while (table[(size_t)expected].Unit != unit)
                    expected++;
            } else {
                // For Mac OS Roman 0xF0 the value is U+F8FF, so 0xFF is expected instead of 0xF0.
                expected = unit & 0xFF;
            }
            UNICHAR got = u.ToUnicode((unsigned char)b, cp);
            EXPECT_EQ(expected, (int)u.FromUnicode(got, cp));
            if (table[(size_t)b].Defined && expected != b)
                notback.insert({cp, b});
        }
    }
    std::set<std::pair<int, int>> beyond = {{999, 0xDE}, {999, 0xDF}, {999, 0xF0}};
    EXPECT_EQ(beyond, notback);
}

// ---- conversions by hand -------------------------------------------------------------

TEST(CodePageTables, ToUnicodeCases) {
    struct CASE {
        int Byte;
        int CodePage;
        int Unit;
    };
    // The rows with -3 expect the byte itself as the unit, without a table: 0xE4 gives U+00E4.
    // Code page 1257 has no table either, yet the control bytes 0x0A and 0x1F still convert to
    // themselves; higher bytes are the subject of the next test.
    const CASE cases[] = {
        {0x80, 1252, 0x20AC}, {0x80, 437, 0x00C7}, {0x81, 1252, 0x007F}, {0xDB, 999, 0x20AC},
        {0xF0, 999, 0xF8FF},  {0x41, -3, 0x0041},  {0xE4, -3, 0x00E4},   {0x41, 850, 0x0041},
        {0x80, 850, 0x20AC},  {0x80, 1000, 0x20AC}, {0x0A, 1257, 0x000A}, {0x1F, 1257, 0x001F},
        {0x00, 437, 0x0000},  {0x01, 437, 0x0001}, {0x7F, 437, 0x007F},  {0xC4, 437, 0x2500},
        {0xC0, 1251, 0x0410}, {0xC1, 1253, 0x0391}, {0x98, 1251, 0x007F}, {0xFF, 1253, 0x007F},
        {0x80, 866, 0x0410},  {0x80, 737, 0x0391}, {0x80, 852, 0x00C7},   {0x8A, 1250, 0x0160},
    };
    UNICODE &u = Tables();
    for (const CASE &c : cases)
        EXPECT_EQ(c.Unit, (int)u.ToUnicode((unsigned char)c.Byte, c.CodePage))
            << std::hex << c.Byte << " in " << std::dec << c.CodePage;
}

// The result is U+0040 whatever the byte was, and each call makes one report that names the code
// page.
TEST(CodePageTables, CodePageWithoutTableIsReported) {
    UNICODE &u = Tables();
    AssertRecorder rec;
    EXPECT_EQ(0x0040, (int)u.ToUnicode(0x41, 1257));
    EXPECT_EQ(0x0040, (int)u.ToUnicode(0xE4, 12345));
    // An ASSERT, because the two lines below index into the reports and need both to be there.
    ASSERT_EQ(2u, rec.CountOf("idx!=-1"));
    EXPECT_EQ("codepage :1257", rec.Reports()[0].Info);
    EXPECT_EQ("codepage :12345", rec.Reports()[1].Info);
}

TEST(CodePageTables, FromUnicodeCases) {
    struct CASE {
        int Unit;
        int CodePage;
        int Byte;
    };
    const CASE cases[] = {
        {0x20AC, 1252, 0x80}, {0x00C7, 437, 0x80},   {0x00E4, 1252, 0xE4}, {0x2500, 1252, '-'},
        {0x2500, 437, 0xC4},  {0x0041, 866, 0x41},   {0x00E9, -3, 0xE9},   {0x20AC, -3, 0xAC},
        {0x0085, 1252, 0x85}, {0x0081, 1252, 0x81},  {0xFB01, 999, 0x01},  {0xF8FF, 999, 0xFF},
        {0x20AC, 999, 0xDB},  {0x00E4, 850, 0xE4},   {0x20AC, 850, 0x80},  {0x0000, 437, 0x00},
        {0x007F, 1253, 0x7F}, {0x0391, 1253, 0xC1},  {0x0391, 737, 0x80},  {0x0410, 866, 0x80},
        {0x0410, 1251, 0xC0}, {0x0160, 1250, 0x8A},  {0x00C4, 852, 0x8E},  {0x2551, 1252, '"'},
        {0x250C, 1252, '+'},  {0x2569, 1250, '+'},   {0x250C, 437, 0xDA},  {0x2550, 866, 0xCD},
        {0x0005, 1252, 0x05}, {0x0020, 999, 0x20},
    };
    UNICODE &u = Tables();
    for (const CASE &c : cases)
        EXPECT_EQ(c.Byte, (int)u.FromUnicode((UNICHAR)c.Unit, c.CodePage))
            << "U+" << std::hex << c.Unit << " to " << std::dec << c.CodePage;
}

TEST(CodePageTables, SpecialCharacters) {
    struct CASE {
        int Unit;
        char Byte;
    };
    const CASE table[] = {
        {0x2500, '-'}, {0x2502, '|'}, {0x2550, '='}, {0x2551, '"'}, {0x250C, '+'}, {0x2514, '+'},
        {0x2510, '+'}, {0x2518, '+'}, {0x253C, '+'}, {0x252C, '+'}, {0x251C, '+'}, {0x2524, '+'},
        {0x2534, '+'}, {0x2554, '+'}, {0x255A, '+'}, {0x2557, '+'}, {0x255D, '+'}, {0x2566, '+'},
        {0x2560, '+'}, {0x2563, '+'}, {0x2569, '+'},
    };
    UNICODE &u = Tables();
    for (const CASE &c : table) {
        unsigned char byte = 0;
        EXPECT_TRUE(UNICODE::LookupSpecialChar((UNICHAR)c.Unit, &byte)) << std::hex << c.Unit;
        // char may be signed, so both sides are compared as unsigned char.
        EXPECT_EQ((unsigned char)c.Byte, byte) << std::hex << c.Unit;
        // Code pages without box drawing get the stand-in; 1253 has none.
        EXPECT_EQ((unsigned char)c.Byte, u.FromUnicode((UNICHAR)c.Unit, 1253)) << std::hex << c.Unit;
    }
    // Outside the range, inside the range but not in the table, and U+0000
    // (the table's end mark) are not special.
    for (int unit : {0x0000, 0x0041, 0x24FF, 0x2501, 0x2503, 0x2568, 0x256A, 0x2600, 0xFFFF}) {
        // Any value but zero will do as a marker: if it is still there afterwards, a failed lookup
        // has left the caller's variable alone.
        unsigned char byte = 0x55;
        EXPECT_FALSE(UNICODE::LookupSpecialChar((UNICHAR)unit, &byte)) << std::hex << unit;
        EXPECT_EQ(0x55, byte);
    }
}

// Values outside all tables reach the system conversion; the host stand-in
// and Windows agree on these.
TEST(CodePageTables, FallbackConversion) {
    UNICODE &u = Tables();
    // Up to U+0020 the low byte; a code page the system lacks gives the low byte.
    EXPECT_EQ(0x09, u.ConvertChar(0x0009, 1252));
    // The code page plays no part here: 999 is unknown to the system, but units up to U+0020 come
    // back as their low byte anyway.
    EXPECT_EQ(0x20, u.ConvertChar(0x0020, 999));
    EXPECT_EQ(0x02, u.ConvertChar(0xFB02, 999));
    EXPECT_EQ(0x34, u.ConvertChar(0x1234, UNICODE_CPFLAT));
    EXPECT_EQ('-', u.ConvertChar(0x2500, 437));
    // Characters of no code page become the system's default character.
    for (int cp : {1252, 437, 1250, 1251, 1253, 737, 866, 852, 850, 1000, UNICODE_CPSYSTEM})
        EXPECT_EQ('?', u.FromUnicode(0x4E00, cp)) << cp;
}

#ifndef _WIN32
// The host's system: ANSI 1252 and OEM 437 through the tables, '?' for
// units those code pages lack, the low byte for code pages it does not know.
TEST(CodePageTables, HostSystemConversion) {
    UNICODE &u = Tables();
    EXPECT_EQ(1252, UNICODESYSTEM::AnsiCodePage());
    EXPECT_EQ(437, UNICODESYSTEM::OemCodePage());
    EXPECT_EQ(0x20AC, (int)u.ToUnicode(0x80, UNICODE_CPSYSTEM));
    EXPECT_EQ(0x80, u.FromUnicode(0x20AC, UNICODE_CPSYSTEM));
    EXPECT_EQ('?', u.FromUnicode(0x0100, 1252));           // not in 1252
    // U+00C4 is asked for in 852, but the answer comes through the OEM page 437. Both pages have
    // this letter at 0x8E, so the result is right for either.
    EXPECT_EQ(0x8E, u.ConvertChar(0x00C4, 852));            // OEM: code page 437
    EXPECT_EQ(0x00, u.FromUnicode(0x4E00, 1257));           // unknown: low byte
    EXPECT_EQ(0xAC, u.FromUnicode(0x20AC, 12345));
    UNICHAR unit = 0;
    // 999 has a table in this class but is no code page of the host system, so the call must fail,
    // while 1251 is known and byte 0x80 gives U+0402.
    EXPECT_FALSE(UNICODESYSTEM::ByteToUnit(u, 0x41, 999, &unit));
    EXPECT_TRUE(UNICODESYSTEM::ByteToUnit(u, 0x80, 1251, &unit));
    EXPECT_EQ(0x0402, (int)unit);
}
#endif

// Checks a direct byte-to-byte table from Windows-1252 to code page 437. It is tested in two ways:
// single entries by hand, then all characters both code pages share, worked out from the fixture.
TEST(CodePageTables, AnsiToOemTable) {
    const CODEPAGEFIXTURE *f = LoadFixture();
    ASSERT_NE(nullptr, f);
    for (int b = 0; b < 0x80; b++)
        EXPECT_EQ(b, AnsiToOemTable[b]);
    // The letter U+00E4 is 0xE4 in Windows-1252 and 0x84 in code page 437. The next entry is the
    // euro sign, which 437 lacks, so it becomes an underscore.
    EXPECT_EQ(0x84, AnsiToOemTable[0xE4]);
    EXPECT_EQ(0x5F, AnsiToOemTable[0x80]);
    // Stand-ins for characters that code page 437 lacks.
    EXPECT_EQ('A', AnsiToOemTable[0xC0]);
    EXPECT_EQ('S', AnsiToOemTable[0x8A]);
    EXPECT_EQ(0xFF, AnsiToOemTable[0xA0]);
    EXPECT_EQ(0x98, AnsiToOemTable[0xFF]);
    // Every Windows-1252 character that code page 437 holds maps to its byte.
    const auto &ansi = f->Tables.at(1252);
    const auto &oem = f->Tables.at(437);
    // Counts the matches, so the test cannot pass by comparing nothing: if the fixture held no
    // common characters, the loop would check no entry at all.
    int held = 0;
    for (int b = 0x80; b < 256; b++) {
        if (!ansi[(size_t)b].Defined)
            continue;
        for (int o = 0x80; o < 256; o++) {
            if (oem[(size_t)o].Unit == ansi[(size_t)b].Unit) {
                EXPECT_EQ(o, AnsiToOemTable[b]) << std::hex << b;
                held++;
            }
        }
    }
    EXPECT_EQ(54, held);
}

// ---- first use and release ---------------------------------------------------------

TEST(CodePageTables, FirstUseBuildsOnceAcrossThreads) {
    const int kThreads = 8;
    // A race shows up only with some timings, so the first use is staged again and again, each
    // round starting from released tables.
    for (int round = 0; round < 20; round++) {
        // Allowed only while no other thread uses the tables. The threads of the round before have
        // been joined by then.
        UNICODE::Release();
        // The counter runs on over the whole process, so only the difference is checked. It is
        // read after the release and before any thread can start a build.
        int before = UNICODE::BuildCount();
        std::atomic<int> ready(0);
        std::atomic<bool> go(false);
        // The vectors get their full size before the threads start, and each thread writes only
        // its own element. So no lock is needed and no element moves while a thread holds a
        // reference.
        std::vector<UNICODE *> seen(kThreads, nullptr);
        std::vector<int> euro(kThreads, 0), back(kThreads, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; i++) {
            threads.emplace_back([&, i] {
                ready++;
                // Holds every thread until all have started. Without this gate the first thread
                // could finish the build before the last one exists, and the first use would not
                // be contested.
                while (!go.load())
                    std::this_thread::yield();
                UNICODE *u = UNICODE::Instance();
                seen[(size_t)i] = u;
                euro[(size_t)i] = u->ToUnicode(0x80, 1252);
                back[(size_t)i] = u->FromUnicode(0x2500, 437);
            });
        }
        while (ready.load() < kThreads)
            std::this_thread::yield();
        go = true;
        // After the joins the results of all threads are visible here, and the vectors may go out
        // of scope.
        for (auto &t : threads)
            t.join();
        // One build in all, however many threads asked at the same time. The loop below then
        // checks that each got the same instance, and that it was complete when they used it.
        ASSERT_EQ(before + 1, UNICODE::BuildCount()) << "round " << round;
        for (int i = 0; i < kThreads; i++) {
            EXPECT_EQ(seen[0], seen[(size_t)i]);
            EXPECT_EQ(0x20AC, euro[(size_t)i]);
            EXPECT_EQ(0xC4, back[(size_t)i]);
        }
        EXPECT_EQ(seen[0], UNICODE::Instance());
    }
}

TEST(CodePageTables, ReleaseAndBuildAgain) {
    // Makes sure that there is something to release, whatever ran before. The second Release then
    // meets the empty state and must do nothing.
    UNICODE::Instance();
    UNICODE::Release();
    UNICODE::Release();   // nothing left to release
    int before = UNICODE::BuildCount();
    // Conversions through the strings build the tables again.
    WSTRING w(STRING("\x80", 1252));
    EXPECT_EQ(u"\u20AC", Units(w));
    // The conversion of the string above was the only use since the release, so exactly one build
    // is expected.
    EXPECT_EQ(before + 1, UNICODE::BuildCount());
    EXPECT_EQ(UNICODE_INDEXLIMIT, UNICODE::Instance()->IndexSize);
    EXPECT_EQ(0x80, UNICODE::Instance()->FromUnicode(0x20AC, 1252));
}

// ---- UTF-8 ----------------------------------------------------------------------

TEST(Utf8, DecodeCases) {
    struct CASE {
        const char *Name;
        std::string Bytes;
        std::u16string Units;
    };
    // A broken sequence gives each of its bytes as one unit: E2 82 41 becomes U+00E2, U+0082,
    // U+0041. The byte that breaks it does not open a new sequence, so C3 C3 A4 gives three units
    // and not U+00C3 U+00E4. Surrogates are decoded like other units: ED A0 BD is 0xD000 + 0x800 +
    // 0x3D = U+D83D. Bytes of a four-byte form pass through singly.
    const CASE cases[] = {
        {"two bytes", "\xC3\xA4", u"\u00E4"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"ascii", "abc", u"abc"},
        {"lead then ascii", "\xC3\x41", u"\u00C3\u0041"},
        {"lead then lead", "\xC3\xC3\xA4", u"\u00C3\u00C3\u00A4"},
        {"three cut by ascii", "\xE2\x82\x41", u"\u00E2\u0082\u0041"},
        {"three cut by lead", "\xE2\xC3\xA4x", u"\u00E2\u00C3\u00A4x"},
        {"four bytes pass", "\xF0\x9F\x98\x80", u"\u00F0\u009F\u0098\u0080"},
        {"lone continuation", "\x80", u"\u0080"},
        {"high bytes", "\xFE\xFF", u"\u00FE\u00FF"},
        {"surrogate halves", "\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00"},
        {"overlong kept", "\xC0\x80", std::u16string(1, u'\0')},
        {"largest three", "\xEF\xBF\xBF", u"\uFFFF"},
        {"cut at end dropped", "a\xE2\x82", u"a"},
        {"lead at end dropped", "a\xC3", u"a"},
        {"zero byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"empty", "", u""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        WSTRING w = Decode(c.Bytes);
        // Compared as hexadecimal text, since many of the units here cannot be printed.
        EXPECT_EQ(Hex(c.Units), Hex(Units(w)));
        ExpectWideValid(w);
    }
}

TEST(Utf8, EncodeCases) {
    struct CASE {
        int Unit;
        std::string Bytes;
    };
    // The pairs 0x7F/0x80 and 0x7FF/0x800 stand on either side of the steps from one to two and
    // from two to three bytes. U+20AC splits into 2, 0x02 and 0x2C, which gives E2 82 AC. The zero
    // unit needs a string with an explicit count, as a literal would end before it.
    const CASE cases[] = {
        {0x0000, std::string(1, '\0')}, {0x0041, "A"}, {0x007F, "\x7F"}, {0x0080, "\xC2\x80"},
        {0x00E4, "\xC3\xA4"}, {0x07FF, "\xDF\xBF"}, {0x0800, "\xE0\xA0\x80"}, {0x20AC, "\xE2\x82\xAC"},
        {0xD83D, "\xED\xA0\xBD"}, {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const CASE &c : cases) {
        STRING s = UNICODE::EncodeUtf8((UNICHAR)c.Unit);
        EXPECT_EQ(c.Bytes, Bytes(s)) << std::hex << c.Unit;
        EXPECT_EQ(1252, s.CodePage);
    }
    EXPECT_EQ("\xC3\xA4", Bytes(WSTRING(u"\u00E4").ToUtf8()));
    EXPECT_EQ("\xE2\x82\xAC", Bytes(WSTRING(u"\u20AC").ToUtf8()));
    // The halves of a pair are encoded one by one.
    EXPECT_EQ("\xED\xA0\xBD\xED\xB8\x80", Bytes(WSTRING(u"\U0001F600").ToUtf8()));
    EXPECT_EQ("<no buffer>", Bytes(WSTRING().ToUtf8()));
    // An empty string with a buffer must give an empty result with a buffer, unlike the string
    // without one above.
    WSTRING empty;
    empty.EnsureBuffer();
    STRING e = empty.ToUtf8();
    EXPECT_NE(nullptr, e.Buffer);
    EXPECT_EQ(0, e.StrLen);
}

// Every unit, the surrogates and zero included, survives ToUtf8 and FromUtf8.
TEST(Utf8, EveryUnitRoundTrips) {
    WSTRING all;
    // The counter is an int on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (int u = 0; u <= 0xFFFF; u++)
        all.AppendChar((UNICHAR)u);
    ASSERT_EQ(0x10000, all.Length());
    STRING utf8 = all.ToUtf8();
    // 128 units take one byte, 1920 take two and 63488 take three: 128 + 3840 + 190464 = 194432
    // bytes.
    EXPECT_EQ(0x80 * 1 + (0x800 - 0x80) * 2 + (0x10000 - 0x800) * 3, utf8.StrLen);
    WSTRING back;
    // The length is needed, because the first unit is zero and so is the first byte of the text.
    back.FromUtf8(utf8.Buffer, utf8.StrLen);
    ASSERT_EQ(all.StrLen, back.StrLen);
    EXPECT_EQ(0, memcmp(all.Buffer, back.Buffer, (size_t)all.StrLen));
}

// A text split anywhere decodes as the whole does, when the pieces share a state.
TEST(Utf8, SplitSequencesContinueWithTheState) {
    const std::string texts[] = {
        "a\xC3\xA4" "b\xE2\x82\xAC" "c\xED\xA0\xBD\xED\xB8\x80",
        "\xC3\x41\xE2\x82\x41\xC3\xC3\xA4\xF0\x9F\x98\x80\x80",
        "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
    };
    for (const std::string &text : texts) {
        std::u16string whole = Units(Decode(text));
        // The two loops cover all ways to cut the text into three pieces, empty ones included,
        // since cut2 may equal cut1 and either may lie at an end.
        for (size_t cut1 = 0; cut1 <= text.size(); cut1++) {
            for (size_t cut2 = cut1; cut2 <= text.size(); cut2++) {
                WSTRING w;
                w.EnsureBuffer();
                UTFSTATE state;
                // All zero means that no sequence is open. The same state then goes through the
                // three calls, and carries a begun sequence from one piece to the next.
                memset(&state, 0, sizeof(state));
                int n = UNICODE::Utf8ToWide(text.data(), (int)cut1, w, &state);
                n += UNICODE::Utf8ToWide(text.data() + cut1, (int)(cut2 - cut1), w, &state);
                n += UNICODE::Utf8ToWide(text.data() + cut2, (int)(text.size() - cut2), w, &state);
                EXPECT_EQ(Hex(whole), Hex(Units(w))) << "cuts " << cut1 << "," << cut2;
                // The result of each call is the number of units it appended, so the three add up
                // to the length of the whole text.
                EXPECT_EQ((int)whole.size(), n);
                EXPECT_EQ(0, state.Expected);
            }
        }
    }
    // The first piece of a split sequence appends nothing.
    WSTRING w;
    UTFSTATE state;
    memset(&state, 0, sizeof(state));
    EXPECT_EQ(0, UNICODE::Utf8ToWide("\xC3", 1, w, &state));
    // After the lead byte C3 one byte is collected and one more is expected. The A4 of the next
    // call completes the unit.
    EXPECT_EQ(1, state.CharCount);
    EXPECT_EQ(1, state.Expected);
    EXPECT_EQ(1, UNICODE::Utf8ToWide("\xA4", 1, w, &state));
    EXPECT_EQ(u"\u00E4", Units(w));
    // Without a state a cut sequence is dropped.
    WSTRING d;
    // Returns 1 for the "x"; the two bytes of the unfinished sequence leave no unit behind.
    EXPECT_EQ(1, UNICODE::Utf8ToWide("x\xE2\x82", 3, d, nullptr));
    EXPECT_EQ(u"x", Units(d));
}

TEST(Utf8, BrokenStates) {
    // An expected count outside 0 to 2 is cleared before use.
    for (int expected : {-1, 3, 1000}) {
        WSTRING w;
        UTFSTATE state;
        memset(&state, 0, sizeof(state));
        state.Expected = expected;
        // Together with the bad count this looks like a half-read sequence. The text must still
        // decode as from a fresh state, so the collected bytes must not leak into the result.
        state.CharCount = 2;
        EXPECT_EQ(1, UNICODE::Utf8ToWide("\xC3\xA4", 2, w, &state));
        EXPECT_EQ(u"\u00E4", Units(w));
    }
    // A fourth byte of a sequence is reported; the byte then starts afresh.
    AssertRecorder rec;
    WSTRING w;
    UTFSTATE state;
    memset(&state, 0, sizeof(state));
    // Three bytes are already collected and one more is said to be expected, although no sequence
    // here is longer than three.
    state.CharCount = 3;
    state.Expected = 1;
    UNICODE::Utf8ToWide("A", 1, w, &state);
    EXPECT_EQ(1u, rec.CountOf("pstateutf->CharCount<3"));
    EXPECT_EQ(u"A", Units(w));
    EXPECT_EQ(0, state.Expected);
}

TEST(Utf8, FromUtf8Forms) {
    WSTRING w(u"old");
    // A null text leaves an empty string that still has a buffer. Assign with a null pointer,
    // tested further down, drops the buffer instead.
    w.FromUtf8(nullptr);
    EXPECT_EQ(u"", Units(w));
    // The length 2 ends the reading before "xyz"; without a length, as below, the text runs to its
    // zero byte.
    w.FromUtf8("\xC3\xA4xyz", 2);
    EXPECT_EQ(u"\u00E4", Units(w));
    w.FromUtf8("\xC3\xA4z");
    EXPECT_EQ(u"\u00E4z", Units(w));
    ExpectWideValid(w);
}

// ---- wide string -------------------------------------------------------------------

TEST(WideString, Construction) {
    WSTRING none;
    EXPECT_EQ(nullptr, none.Buffer);
    EXPECT_EQ(0, none.Length());
    EXPECT_EQ((unsigned)STRINGFLAG_WIDE, none.Flags);
    EXPECT_EQ(96, none.BlockSize);

    WSTRING abc("abc", 1252);
    EXPECT_EQ(6, abc.StrLen);
    EXPECT_EQ(u"abc", Units(abc));
    ExpectWideValid(abc);

    EXPECT_EQ(u"\u00C7\u00FC", Units(WSTRING("\x80\x81", 437)));
    EXPECT_EQ(u"\u20AC\u00E4", Units(WSTRING("\x80\xE4zz", 2, 1252)));
    EXPECT_EQ(u"\u0410", Units(WSTRING(STRING("\xC0", 1251))));
    EXPECT_EQ(u"<no buffer>", Units(WSTRING(STRING())));
    EXPECT_EQ(u"<no buffer>", Units(WSTRING((const char *)nullptr, 1252)));
    EXPECT_EQ(u"ab", Units(WSTRING(u"abc", 2)));
    EXPECT_EQ(u"abc", Units(WSTRING(L"abc")));
    EXPECT_EQ(u"\u00E4\u20AC", Units(WSTRING(L"\u00E4\u20AC", -1)));
    EXPECT_EQ(u"<no buffer>", Units(WSTRING((const UNICHAR *)nullptr, 3)));
    // Length 0 gives an empty string with a buffer, while the null pointer above gives none, even
    // with a length of 3.
    EXPECT_EQ(u"", Units(WSTRING(u"abc", 0)));

    WSTRING copy(abc);
    EXPECT_EQ(u"abc", Units(copy));
    // The copy has its own buffer, so changing or freeing one string leaves the other intact.
    EXPECT_NE(abc.Buffer, copy.Buffer);

    // Lengths that are really code-page constants are refused.
    AssertRecorder rec;
    for (int len : {UNICODE_CPSYSTEM, UNICODE_CPFLAT}) {
        EXPECT_EQ(nullptr, WSTRING(u"abc", len).Buffer);
        EXPECT_EQ(nullptr, WSTRING(L"abc", len).Buffer);
    }
    // Two constants, each tried with two constructors, make four reports.
    EXPECT_EQ(4u, rec.CountOf("len!=UNICODE_CPSYSTEM && len!=UNICODE_CPFLAT"));
}

TEST(WideString, UnknownCodePageIsReportedOncePerText) {
    AssertRecorder rec;
    // Five of the six bytes cannot be converted, but the whole text makes a single report.
    // ToUnicode, called byte by byte, reports each time.
    WSTRING w("a\x05\xE4xyz", 1257);
    EXPECT_EQ(1u, rec.CountOf("idx!=-1"));
    EXPECT_EQ("codepage :1257", rec.Reports()[0].Info);
    // Control bytes read as Windows-1252, the others as U+0040.
    EXPECT_EQ(u"@\u0005@@@@", Units(w));
}

TEST(WideString, Assignment) {
    WSTRING w(u"abc");
    w.Assign(w.Units());            // its own buffer: nothing happens
    EXPECT_EQ(u"abc", Units(w));
    // The source lies inside the buffer that is being replaced. Its units must be read before that
    // buffer is overwritten or freed.
    w.Assign(w.Units() + 1);        // a part of its own buffer
    EXPECT_EQ(u"bc", Units(w));
    w.Assign(L"xyz");
    EXPECT_EQ(u"xyz", Units(w));
    w.Assign(STRING("\x80", 1252));
    EXPECT_EQ(u"\u20AC", Units(w));
    w.Assign(STRING());
    EXPECT_EQ(nullptr, w.Buffer);
    w.Assign((const UNICHAR *)nullptr);
    EXPECT_EQ(nullptr, w.Buffer);
    WSTRING other(u"q");
    w = other;
    EXPECT_EQ(u"q", Units(w));
    w = w;
    EXPECT_EQ(u"q", Units(w));
    // 850 is read through the Windows-1252 table, where 0xC4 and 0xE4 stand for the units with the
    // same numbers.
    w.SetText("\xC4\xE4", -1, 850);
    EXPECT_EQ(u"\u00C4\u00E4", Units(w));
    w.SetText(nullptr, 3, 1252);
    EXPECT_EQ(nullptr, w.Buffer);
    ExpectWideValid(w);
}

TEST(WideString, AppendAcrossBlocks) {
    WSTRING w;
    std::u16string expected;
    // 300 units are 600 bytes, far beyond the block size of 96, so the buffer has to grow several
    // times. The string is checked after each step, as an error in the closing zero would show
    // only at certain lengths. The units from U+03B1 on have no zero byte in either half, so a
    // lost byte is noticed.
    for (int i = 0; i < 300; i++) {
        UNICHAR u = (UNICHAR)(0x3B1 + i % 20);
        w.AppendChar(u);
        expected += u;
        ExpectWideValid(w);
    }
    w.Append(u"xyz", 2);
    w.Append(L"!");
    w.Append((const UNICHAR *)nullptr);
    expected += u"xy!";
    EXPECT_EQ(expected, Units(w));
    ExpectWideValid(w);
    // Appending a part of itself.
    WSTRING s(u"abc");
    // The source is the string's own buffer, which may move when it grows, and its old end zero is
    // overwritten by the copy. The length must be fixed first, or the text would have no end.
    s.Append(s.Units(), -1);
    EXPECT_EQ(u"abcabc", Units(s));
}

TEST(WideString, CutTruncateAndTrim) {
    WSTRING w(u" \u03A9");
    w.CutLeft(1);
    EXPECT_EQ(u"\u03A9", Units(w));
    // The closing zero must move along with the text: U+03A9 is now unit 0, so unit 1, where it
    // stood before, has to be zero.
    EXPECT_EQ(0, w.Units()[1]);
    ExpectWideValid(w);

    struct CASE {
        const char *Name;
        const char16_t *Text;
        int Op;         // 0 CutLeft, 1 CutRight, 2 Truncate
        int N;
        const char16_t *Result;
    };
    // Counts beyond the length are cut down to it: cutting 9 of 4 units leaves an empty string,
    // and truncating to 9 changes nothing.
    const CASE cases[] = {
        {"cut left 2", u"abcd", 0, 2, u"cd"},   {"cut left all", u"abcd", 0, 9, u""},
        {"cut right 1", u"abcd", 1, 1, u"abc"}, {"cut right all", u"abcd", 1, 4, u""},
        {"truncate 2", u"abcd", 2, 2, u"ab"},   {"truncate longer", u"abcd", 2, 9, u"abcd"},
        {"cut left 0", u"abcd", 0, 0, u"abcd"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        WSTRING s(c.Text);
        // The length in bytes before the cut. "abcd" has 8, and Truncate(2) leaves 4, so bytes 4
        // to 7 must read as zero afterwards.
        int oldbytes = s.StrLen;
        if (c.Op == 0)
            s.CutLeft(c.N);
        else if (c.Op == 1)
            s.CutRight(c.N);
        else
            s.Truncate(c.N);
        EXPECT_EQ(std::u16string(c.Result), Units(s));
        ExpectWideValid(s);
        for (int i = s.StrLen; i < oldbytes; i++)
            EXPECT_EQ(0, s.Buffer[i]) << i;   // dropped units are cleared
    }

    struct TRIM {
        char How;
        const char16_t *Text;
        const char16_t *Set;
        const char16_t *Result;
    };
    // The letter names the side, L, R or B for both, and small letters work too. An empty set
    // removes nothing from a text without zero units at its ends.
    const TRIM trims[] = {
        {'B', u"  x  ", u" ", u"x"}, {'L', u"  x  ", u" ", u"x  "}, {'R', u"  x  ", u" ", u"  x"},
        {'r', u"x\t \t", u" \t", u"x"}, {'b', u"..", u".", u""}, {'B', u"abc", u"", u"abc"},
    };
    for (const TRIM &t : trims) {
        WSTRING s(t.Text);
        s.Trim(t.How, t.Set);
        EXPECT_EQ(std::u16string(t.Result), Units(s)) << t.How;
        ExpectWideValid(s);
    }
    // A zero unit at the end counts as part of every set.
    WSTRING z(u"ab\0\0", 4);
    z.Trim('R', u"x");
    EXPECT_EQ(u"ab", Units(z));
    WSTRING wide(L"  w ");
    wide.Trim('B', L" ");
    EXPECT_EQ(u"w", Units(wide));

    AssertRecorder rec;
    WSTRING s(u"abc");
    // Wrong arguments are reported and leave the text as it was. CutLeft and CutRight share the
    // same condition text, hence its count of two below.
    s.CutLeft(-1);
    s.CutRight(-1);
    s.Truncate(-1);
    s.Trim('Q', u"a");
    EXPECT_EQ(u"abc", Units(s));
    EXPECT_EQ(2u, rec.CountOf("howmany>=0"));
    EXPECT_EQ(1u, rec.CountOf("newlength>=0"));
    EXPECT_EQ(1u, rec.CountOf("how=='L' || how=='R' || how=='B'"));

    // Without a buffer nothing changes.
    WSTRING none;
    none.CutLeft(1);
    none.CutRight(1);
    none.Truncate(0);
    none.Trim('B', u" ");
    EXPECT_EQ(nullptr, none.Buffer);
}

TEST(WideString, SearchMidAndToken) {
    WSTRING w(u"abcabc");
    struct POS {
        const char16_t *Text;
        int Start;
        int Result;
    };
    // A negative start counts as 0, a start at the end finds nothing, and an empty text is found
    // at the start itself. The search minds the case of letters.
    const POS cases[] = {
        {u"bc", 0, 1}, {u"bc", 2, 4}, {u"bc", 5, -1}, {u"x", 0, -1}, {u"", 3, 3},
        {u"abc", -4, 0}, {u"c", 6, -1}, {u"abcabcd", 0, -1}, {u"ABC", 0, -1},
    };
    for (const POS &c : cases) {
        EXPECT_EQ(c.Result, w.Pos(c.Text, c.Start)) << c.Start;
        // -7 is no possible position. It must still be there after a failed Find, which may not
        // touch the caller's variable.
        int at = -7;
        EXPECT_EQ(c.Result >= 0, (bool)w.Find(c.Text, &at, c.Start));
        EXPECT_EQ(c.Result >= 0 ? c.Result : -7, at);
    }
    EXPECT_EQ(2, w.Pos(L"ca"));
    // The content ends at its first zero unit for searching.
    WSTRING z(u"ab\0cd", 5);
    EXPECT_EQ(-1, z.Pos(u"cd"));
    // Without a buffer Pos answers -1; a NULL text is searched as "<NULL>".
    EXPECT_EQ(-1, WSTRING().Pos(u"a"));
    EXPECT_EQ(3, WSTRING(u"ab <NULL>").Pos((const UNICHAR *)nullptr));

    EXPECT_EQ(u"bc", Units(WSTRING(u"abcd").Mid(1, 2)));
    EXPECT_EQ(u"bcd", Units(WSTRING(u"abcd").Mid(1)));
    // A start beyond the end gives an empty string with a buffer, and a count that is too large
    // stops at the end of the text.
    EXPECT_EQ(u"", Units(WSTRING(u"abcd").Mid(5, 2)));
    EXPECT_EQ(u"cd", Units(WSTRING(u"abcd").Mid(2, 10)));
    ExpectWideValid(WSTRING(u"abcd").Mid(1, 2));

    WSTRING list(u"a,b,c");
    EXPECT_EQ(u"a", Units(list.Token(0, u",")));
    EXPECT_EQ(u"b", Units(list.Token(1, u",", 0)));
    EXPECT_EQ(u"c", Units(list.Token(2, L",")));
    // The list has tokens 0 to 2. Asking for token 3 gives a string without a buffer, unless
    // STRINGTOKEN_EMPTYTEXT asks for an empty one.
    EXPECT_EQ(u"<no buffer>", Units(list.Token(3, u",", 0)));
    EXPECT_EQ(u"", Units(list.Token(3, u",", STRINGTOKEN_EMPTYTEXT)));
    // With 1 as the last argument the token runs on to the end of the text, past further
    // separators.
    EXPECT_EQ(u"b,c", Units(list.Token(1, u",", 1)));
    WSTRING gaps(u"a,,b");
    // Two separators in a row enclose an empty token. It has a buffer, so it can be told from a
    // token that does not exist.
    EXPECT_EQ(u"", Units(gaps.Token(1, u",")));
    EXPECT_NE(nullptr, gaps.Token(1, u",").Buffer);
    EXPECT_EQ(u"<no buffer>", Units(WSTRING().Token(0, u",")));
}

TEST(WideString, Replace) {
    struct CASE {
        const char16_t *Text;
        const char16_t *From;
        const char16_t *To;
        const char16_t *Result;
    };
    // Text that was put in is not searched again, or replacing "a" by "aa" would never end: three
    // hits in "aaa" give exactly six letters. An empty search text changes nothing.
    const CASE cases[] = {
        {u"aaa", u"a", u"aa", u"aaaaaa"}, {u"aAa", u"A", u"b", u"aba"},  {u"abcabc", u"bc", u"", u"aa"},
        {u"abc", u"x", u"y", u"abc"},     {u"abc", u"", u"y", u"abc"},   {u"abab", u"ab", u"ab", u"abab"},
        {u"\u20AC1", u"\u20AC", u"EUR", u"EUR1"},
    };
    for (const CASE &c : cases) {
        WSTRING w(c.Text);
        w.Replace(c.From, c.To);
        EXPECT_EQ(std::u16string(c.Result), Units(w));
        ExpectWideValid(w);
    }
    WSTRING w(u"abc");
    w.Replace((const UNICHAR *)nullptr, u"x");
    w.Replace(u"a", (const UNICHAR *)nullptr);
    EXPECT_EQ(u"abc", Units(w));
    w.Replace(L"b", L"BB");
    EXPECT_EQ(u"aBBc", Units(w));
    // Texts from its own content: "yx" replaced by "xyx".
    WSTRING self(u"xyx");
    // Both arguments point into the text being changed, so they must be copied before the first
    // change. The leading "x" stays and "yx" becomes "xyx", which makes "xxyx".
    self.Replace(self.Units() + 1, self.Units());
    EXPECT_EQ(u"xxyx", Units(self));
    WSTRING none;
    none.Replace(u"a", u"b");
    EXPECT_EQ(nullptr, none.Buffer);
}

TEST(WideString, ToInt) {
    struct CASE {
        const char16_t *Text;
        int Value;
    };
    // Leading blanks, tabs and line feeds are skipped, and the number ends at the first other
    // character. Large values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
    const CASE cases[] = {
        {u"42", 42}, {u"  -17x", -17}, {u"+5", 5}, {u"\t\n9", 9}, {u"x1", 0}, {u"", 0},
        {u"4294967297", 1}, {u"-2147483648", INT_MIN},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Value, WSTRING(c.Text).ToInt()) << Hex(c.Text);
    // A string without a buffer is read as the text "<NULL>", which does not begin with a number,
    // so the value is 0.
    EXPECT_EQ(0, WSTRING().ToInt());   // "<NULL>"
}

// ---- STRING from wide text ---------------------------------------------------------

TEST(WideToString, Conversions) {
    STRING a(u"\u00C4\u20AC", -1, 1252);
    EXPECT_EQ("\xC4\x80", Bytes(a));
    EXPECT_EQ(1252, a.CodePage);
    EXPECT_EQ(96, a.BlockSize);

    STRING b(WSTRING(u"\u00C4\u2500x"), 437);
    // U+00C4 is byte 0x8E in code page 437, while the byte 0xC4 there is the line U+2500.
    EXPECT_EQ("\x8E\xC4x", Bytes(b));
    EXPECT_EQ(437, b.CodePage);

    EXPECT_EQ("ab", Bytes(STRING(u"abc", 2, 1252)));
    EXPECT_EQ("", Bytes(STRING(u"abc", 0, 1252)));
    EXPECT_EQ("\xE4", Bytes(STRING(L"\u00E4", -1, 1252)));
    EXPECT_EQ("\xC0\xC1", Bytes(STRING(L"\u0410\u0411", 2, 1251)));
    // With UNICODE_CPFLAT each unit gives its low byte, so U+20AC becomes 0xAC and not the 0x80 of
    // Windows-1252.
    EXPECT_EQ("\xE9\xAC", Bytes(STRING(u"\u00E9\u20AC", -1, UNICODE_CPFLAT)));
    EXPECT_EQ("<no buffer>", Bytes(STRING((const UNICHAR *)nullptr, -1, 1252)));
    EXPECT_EQ("<no buffer>", Bytes(STRING((const wchar_t *)nullptr, 4, 1252)));
    STRING none(WSTRING(), 866);
    EXPECT_EQ(nullptr, none.Buffer);
    // The code page is kept even when there is no text to convert.
    EXPECT_EQ(866, none.CodePage);

    STRING s("old", 1252);
    s.FromWide(u"\u0391", -1, 1253);
    EXPECT_EQ("\xC1", Bytes(s));
    EXPECT_EQ(1253, s.CodePage);
    s.FromWide(L"z", 1, 737);
    EXPECT_EQ("z", Bytes(s));
    EXPECT_EQ(737, s.CodePage);
    // A null text drops the old content, but the string still takes over the new code page.
    s.FromWide((const UNICHAR *)nullptr, 1, 852);
    EXPECT_EQ(nullptr, s.Buffer);
    EXPECT_EQ(852, s.CodePage);

    AssertRecorder rec;
    for (int len : {UNICODE_CPSYSTEM, UNICODE_CPFLAT}) {
        STRING bad(u"abc", len, 1252);
        EXPECT_EQ(nullptr, bad.Buffer);
        STRING badw(L"abc", len, 1252);
        EXPECT_EQ(nullptr, badw.Buffer);
    }
    EXPECT_EQ(4u, rec.CountOf("length!=UNICODE_CPSYSTEM && length!=UNICODE_CPFLAT"));
}

// Every table's bytes through WSTRING and back give the same bytes, but for
// the three Mac OS Roman characters beyond the index.
TEST(WideToString, EveryCodePageThroughWideText) {
    const CODEPAGEFIXTURE *f = LoadFixture();
    ASSERT_NE(nullptr, f);
    for (int cp : kTableOrder) {
        SCOPED_TRACE(cp);
        const auto &table = f->Tables.at(cp);
        std::string bytes, expected;
        // Starts at 1 because the STRING below is made from c_str() and would end at a zero byte.
        // Undefined bytes are left out, since they all read as U+007F and could not come back.
        for (int b = 1; b < 256; b++) {
            if (!table[(size_t)b].Defined)
                continue;
            bytes += (char)b;
            // For the three bytes named above the low byte of the unit is expected: 0xF0 reads as
            // U+F8FF and returns as 0xFF.
            expected += cp == 999 && (b == 0xDE || b == 0xDF || b == 0xF0) ? (char)(table[(size_t)b].Unit & 0xFF)
                                                                           : (char)b;
        }
        STRING s(bytes.c_str(), cp);
        WSTRING w(s);
        // The loop below indexes w.Units() by the byte count, so a wrong length must end the test
        // here.
        ASSERT_EQ((int)bytes.size(), w.Length());
        for (size_t i = 0; i < bytes.size(); i++)
            EXPECT_EQ(table[(unsigned char)bytes[i]].Unit, (int)w.Units()[i]);
        EXPECT_EQ(expected, Bytes(STRING(w, cp)));
    }
}

#ifndef _WIN32
// On this system wchar_t is wider than a UTF-16 unit: each element is one unit.
TEST(WideToString, HostWideElementsAreUnits) {
    // The two large values do not fit into 16 bits and lose their upper part: 0x1F600 becomes
    // 0xF600 and 0x10041 becomes 0x0041, the letter A. No surrogate pair is made, so three
    // elements give three units.
    const wchar_t text[] = {0x41, 0x1F600, 0x10041, 0};
    WSTRING w(text);
    EXPECT_EQ(u"A\uF600A", Units(w));
    // Text + 2 is the element 0x10041, and it converts to the same byte as the plain 0x41 at the
    // start.
    EXPECT_EQ("AA", Bytes(STRING(text + 2, 1, 1252)) + Bytes(STRING(text, 1, 1252)));
    // 500 elements are far more than one block of 96 bytes, so the conversion of long texts is
    // covered in both directions.
    std::wstring longtext(500, L'\u00E4');
    WSTRING l(longtext.c_str());
    EXPECT_EQ(500, l.Length());
    EXPECT_EQ(std::string(500, '\xE4'), Bytes(STRING(longtext.c_str(), -1, 1252)));
}
#endif

} // namespace
