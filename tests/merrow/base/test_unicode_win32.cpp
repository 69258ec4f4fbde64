// The code-page tables against the system's own conversions (Windows only):
// every defined byte of the Windows and DOS code pages converts as
// MultiByteToWideChar and WideCharToMultiByte convert it, and the fallback
// paths reach the system with the code page the tables name.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"

namespace {

const int kSystemCodePages[] = {1252, 1250, 1251, 1253, 437, 737, 866, 852};

// A byte the code page leaves undefined reads as U+007F in the tables.
bool Defined(int table, int byte) {
    const CODEPAGECELL &cell = UNICODE::Cells()[table * 256 + byte];
    return byte == 0x7F || cell.Unicode != 0x7F;
}

int SystemToUnicode(int codepage, int byte) {
    char c = (char)byte;
    WCHAR w = 0;
    if (MultiByteToWideChar((UINT)codepage, 0, &c, 1, &w, 1) != 1)
        return -1;
    return w;
}

int SystemFromUnicode(int codepage, int unit) {
    WCHAR w = (WCHAR)unit;
    char bytes[8];
    if (WideCharToMultiByte((UINT)codepage, 0, &w, 1, bytes, (int)sizeof(bytes), NULL, NULL) != 1)
        return -1;
    return (unsigned char)bytes[0];
}

TEST(CodePageTablesWin32, EveryDefinedByteAgreesWithTheSystem) {
    UNICODE &u = *UNICODE::Instance();
    for (int cp : kSystemCodePages) {
        SCOPED_TRACE(cp);
        CPINFO info;
        ASSERT_TRUE(GetCPInfo((UINT)cp, &info)) << "the system lacks code page " << cp;
        int table = u.FindCodePage(cp);
        ASSERT_GE(table, 0);
        std::string differences;
        for (int b = 0; b < 256; b++) {
            if (!Defined(table, b))
                continue;
            int ours = u.ToUnicode((unsigned char)b, cp);
            int system = SystemToUnicode(cp, b);
            if (ours != system) {
                char line[64];
                snprintf(line, sizeof(line), "%02X: U+%04X, system U+%04X; ", b, ours, system);
                differences += line;
            }
            EXPECT_EQ(SystemFromUnicode(cp, ours), (int)u.FromUnicode((UNICHAR)ours, cp)) << "byte " << b;
        }
        EXPECT_EQ("", differences);
    }
}

// Bytes a code page leaves undefined read as U+007F here; the system gives
// them C1 control or private-use values instead, so they are not compared.
TEST(CodePageTablesWin32, UndefinedBytesAreDelRegardlessOfTheSystem) {
    UNICODE &u = *UNICODE::Instance();
    const int undefined1253[] = {0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98,
                                 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAA, 0xD2, 0xFF};
    for (int b : undefined1253) {
        EXPECT_EQ(0x7F, (int)u.ToUnicode((unsigned char)b, 1253)) << b;
        EXPECT_NE(0x7F, SystemToUnicode(1253, b)) << b;
    }
}

// The system's Mac OS Roman (its number 10000) against this library's 999,
// which is the current form: 0xBD is U+03A9, where older tables (Wine's
// among them) still have U+2126.
TEST(CodePageTablesWin32, MacRomanAgreesWithTheSystem) {
    CPINFO info;
    if (!GetCPInfo(10000, &info))
        GTEST_SKIP() << "the system lacks code page 10000";
    UNICODE &u = *UNICODE::Instance();
    for (int b = 0; b < 256; b++) {
        int ours = u.ToUnicode((unsigned char)b, UNICODE_CPMACROMAN);
        int system = SystemToUnicode(10000, b);
        if (b == 0xBD) {
            EXPECT_EQ(0x03A9, ours);
            EXPECT_TRUE(system == 0x03A9 || system == 0x2126) << system;
        } else {
            EXPECT_EQ(system, ours) << b;
        }
    }
}

// The system ANSI code page: bytes convert as the system converts them.
TEST(CodePageTablesWin32, SystemCodePageFollowsTheSystem) {
    UNICODE &u = *UNICODE::Instance();
    EXPECT_EQ((int)GetACP(), UNICODESYSTEM::AnsiCodePage());
    EXPECT_EQ((int)GetOEMCP(), UNICODESYSTEM::OemCodePage());
    for (int b = 0; b < 256; b++) {
        char c = (char)b;
        WCHAR w = 0;
        int expected = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, &c, 1, &w, 1) == 1 ? w : 0x40;
        EXPECT_EQ(expected, (int)u.ToUnicode((unsigned char)b, UNICODE_CPSYSTEM)) << b;
    }
}

// Units outside the tables go to the system: the ANSI code page for 1252,
// the OEM code page for the DOS tables, the code page itself otherwise.
TEST(CodePageTablesWin32, FallbackUsesTheSystemCodePage) {
    UNICODE &u = *UNICODE::Instance();
    struct CASE {
        int Unit;
        int CodePage;
        int SystemCodePage;
    };
    const CASE cases[] = {
        {0x0100, 1252, (int)GetACP()},  {0x0100, 1000, (int)GetACP()},
        {0x0100, UNICODE_CPSYSTEM, (int)GetACP()}, {0x0100, 437, (int)GetOEMCP()},
        {0x0101, 866, (int)GetOEMCP()}, {0x4E00, 1252, (int)GetACP()},
        {0x0100, 1257, 1257},           {0x0101, 1257, 1257},
        {0x0451, 1254, 1254},
    };
    for (const CASE &c : cases) {
        int expected = SystemFromUnicode(c.SystemCodePage, c.Unit);
        ASSERT_GE(expected, 0) << c.SystemCodePage;
        EXPECT_EQ(expected, (int)u.FromUnicode((UNICHAR)c.Unit, c.CodePage))
            << "U+" << std::hex << c.Unit << " to " << std::dec << c.CodePage;
    }
    // The system has no code page 999: the low byte.
    EXPECT_EQ(-1, SystemFromUnicode(999, 0xFB01));
    EXPECT_EQ(0x01, u.FromUnicode(0xFB01, 999));
}

// On Windows wchar_t text is UTF-16: a pair stays two units.
TEST(CodePageTablesWin32, WideCharIsUtf16) {
    WSTRING w(L"\U0001F600x");
    EXPECT_EQ(3, w.Length());
    EXPECT_EQ(0xD83D, (int)w.Units()[0]);
    EXPECT_EQ(0xDE00, (int)w.Units()[1]);
    EXPECT_EQ(w.Units(), reinterpret_cast<const UNICHAR *>(w.WStr()));
    EXPECT_EQ(0, lstrcmpW(L"\U0001F600x", w.WStr()));
}

} // namespace
