// On Windows: registry, loadable modules, resource strings, special
// folders, Windows version, computer and user names, NULLDACL.
//
// The registry tests work for real in the test prefix, under
// HKEY_CURRENT_USER\Software\Arvex\<a key unique to the run>, removed again.
// The resource strings come from the test language module ondel_testlang.dll
// (tests/merrow/testlang/testlang.rc), built next to this program.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"
#include "merrow/base/stringarray.h"
#include "winprobe.h"

namespace {

// The trailing backslash matters: the fixture joins this text and the key name directly to get the
// full path. MakeKeyPath copes with or without it, as its table test shows.
const char kBase[] = "Software\\Arvex\\";
// Used below HKEY_CURRENT_USER for the user's own folders and below HKEY_LOCAL_MACHINE for the
// common ones; the path is the same under both roots.
const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Copies StrLen bytes rather than stopping at the first zero, so binary data and embedded zeros
// take part in comparisons. A NULL Buffer also gives an empty text, which is why some tests check
// Buffer separately.
std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// The full path makes the load independent of the current folder and the module search order, and
// the same text can be handed to GetModuleHandleA later.
std::string TestLangPath() { return ExeFolder() + "\\ondel_testlang.dll"; }

// Switches the log on into a file of the test's folder, verbosity 12.
class LogCapture {
public:
    // A file left by an earlier run is deleted first, so that old lines cannot satisfy a test. The
    // options are reset before the file and the verbosity are set, so each capture starts from the
    // same state.
    LogCapture() {
        Path = (std::filesystem::current_path() / "osys_win32.log").string();
        std::filesystem::remove(Path);
        LogitReset();
        EXPECT_EQ(1, LogitOption(("/LOGIT:" + Path).c_str()));
        LogitOption("/D:12");
    }
    // The reset has to come before the removal, because Windows normally refuses to delete a file
    // that is still open.
    ~LogCapture() {
        LogitReset();
        std::filesystem::remove(Path);
    }
    // The log so far; the log is closed by this.
    std::string Close() {
        // Closing comes before reading, so that the stream below sees the complete file. A test
        // that wants more lines afterwards has to switch the log on again.
        LogitOption("/LOGITCLOSE");
        // Binary mode keeps the "\r\n" line ends, which HasLine needs for its match.
        std::ifstream f(Path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Public because a test may reopen the same file with other log options, as
    // LogLineAtVerbosity12 does.
    std::string Path;
};

// Matches a message from the "] " that ends the line's prefix up to the line end. A message that
// merely starts with the wanted text therefore does not count: "DLLINTERFACE::~DLLINTERFACE" is
// not found in the line that goes on with "this->DllName=".
bool HasLine(const std::string &log, const std::string &line) {
    return log.find("] " + line + "\r\n") != std::string::npos;
}

// Gives each test a key name of its own and deletes the key afterwards. SetUp only builds the
// names and creates nothing, so tests can check that a key is missing before they open it.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        char name[96];
        // Process id and tick count keep programs running side by side apart, for example
        // OndelTest_1234_5678900. Two quick tests of one process could get the same tick, but
        // TearDown has removed the first key by then.
        snprintf(name, sizeof(name), "OndelTest_%lu_%llu", GetCurrentProcessId(), (unsigned long long)GetTickCount64());
        App = name;
        Full = std::string(kBase) + App;
    }
    void TearDown() override {
        // The results of both calls are ignored, since several tests leave no key behind and there
        // is nothing to delete then. The parent Software\Arvex is left in place.
        RegDeleteTreeA(HKEY_CURRENT_USER, Full.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, Full.c_str());
    }
    // Asks the system directly instead of using REGISTRY::KeyExists, so the answer does not depend
    // on the class under test.
    bool KeyThere() {
        HKEY h;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Full.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            return false;
        RegCloseKey(h);
        return true;
    }
    // App is the key name below kBase as the constructors take it; Full is the whole path below
    // the root key, as the direct system calls and KeyPath have it.
    std::string App;
    std::string Full;
};

} // namespace

// ---- REGISTRY -------------------------------------------------------------------

TEST(RegistryKeyPath, MakeKeyPathTable) {
    // The rules in the table: backslashes at both ends of app go, those inside stay, and one
    // backslash joins the two parts. A NULL app returns the base untouched, while an empty app or
    // a lone "\" also takes the base's trailing backslash away.
    struct {
        const char *base;
        const char *app;
        const char *expected;
    } cases[] = {
        {"Software\\Arvex\\", "\\Ondel\\", "Software\\Arvex\\Ondel"},
        {"Software\\Arvex\\", "Ondel", "Software\\Arvex\\Ondel"},
        {"Software\\Arvex", "Ondel", "Software\\Arvex\\Ondel"},
        {"Software\\Arvex", "\\\\Ondel\\Windows\\\\", "Software\\Arvex\\Ondel\\Windows"},
        {"Software\\Arvex\\", NULL, "Software\\Arvex\\"},
        {"Software\\Arvex", NULL, "Software\\Arvex"},
        {"Software\\Arvex\\", "", "Software\\Arvex"},
        {"Software\\Arvex\\", "\\", "Software\\Arvex"},
        {"", "Ondel", "Ondel"},
    };
    for (const auto &c : cases) {
        STRING p = REGISTRY::MakeKeyPath(c.base, c.app);
        // The message replaces a NULL app by a word, because a null char pointer must not be
        // streamed.
        EXPECT_EQ(c.expected, Text(p)) << c.base << " + " << (c.app ? c.app : "NULL");
    }
}

TEST_F(Registry, MainConstructorCreatesTheKeyUnderTheCurrentUser) {
    // Makes sure the key is new, so that its presence further down can come only from the
    // constructor.
    EXPECT_EQ(0, REGISTRY::KeyExists(HKEY_CURRENT_USER, kBase, App.c_str(), REGISTRY_READ));
    {
        // The object lives in a block of its own, so the checks behind it show that the key
        // outlasts the object that created it.
        REGISTRY reg(App.c_str(), kBase, REGISTRY_CURRENTUSER);
        ASSERT_NE(nullptr, reg.hKey);
        EXPECT_EQ((void *)HKEY_CURRENT_USER, reg.hRoot);
        EXPECT_EQ(Full, Text(reg.KeyPath));
    }
    EXPECT_TRUE(KeyThere());
    EXPECT_EQ(1, REGISTRY::KeyExists(HKEY_CURRENT_USER, kBase, App.c_str(), REGISTRY_READ));
    EXPECT_EQ(1, REGISTRY::KeyExists(HKEY_CURRENT_USER, kBase, App.c_str(), REGISTRY_WRITE));
    // Backslashes around the name are accepted here as in MakeKeyPath, and the access argument may
    // be left out.
    EXPECT_EQ(1, REGISTRY::KeyExists(HKEY_CURRENT_USER, kBase, ("\\" + App + "\\").c_str()));

    // A root key handle as the user selector; the default base key is Software\Arvex\.
    REGISTRY byhandle(App.c_str(), kBase, (int)(LONG_PTR)HKEY_CURRENT_USER);
    EXPECT_NE(nullptr, byhandle.hKey);
    REGISTRY bydefault(App.c_str());
    EXPECT_NE(nullptr, bydefault.hKey);
    EXPECT_EQ(Full, Text(bydefault.KeyPath));
}

TEST_F(Registry, TextRoundTripIsStoredWithoutTerminator) {
    REGISTRY reg(App.c_str(), kBase, 1);
    ASSERT_NE(nullptr, reg.hKey);
    // The last characters lie above 0x7f, so a conversion or a sign error on the way would show.
    // The text has 17 bytes.
    const char *text = "Hallo Welt, \xe4\xf6\xfc \xdf"; // code page 1252
    EXPECT_EQ(1, reg.Write("Text", text));

    DWORD type;
    std::string raw;
    // Reads the value past the class, so that a mistake made alike in Write and Read cannot cancel
    // itself out.
    ASSERT_TRUE(RawValue(HKEY_CURRENT_USER, Full, "Text", &type, &raw));
    EXPECT_EQ((DWORD)REG_SZ, type);
    // Write hands the system the text's bytes without the terminating zero;
    // the NT registry adds it for the ANSI call (Wine does the same).
    EXPECT_EQ(std::string(text), raw.substr(0, strlen(text)));
    // Either 17 bytes are stored, or 18 with the terminator; anything else is an error.
    EXPECT_TRUE(raw.size() == strlen(text) || raw == std::string(text, strlen(text) + 1)) << raw.size();

    STRING out;
    EXPECT_EQ(1, reg.Read("Text", out));
    EXPECT_EQ(std::string(text), Text(out));
    // Even when the system stored 18 bytes, Read gives back 17: the terminator does not count as
    // text.
    EXPECT_EQ((int)strlen(text), out.StrLen);
    STRING out2;
    EXPECT_EQ(1, reg.ReadString("Text", out2));
    EXPECT_EQ(std::string(text), Text(out2));

    // The empty text.
    EXPECT_EQ(1, reg.Write("Empty", ""));
    // The old content shows that a successful read of an empty value really replaces the text. The
    // result must still have a buffer, not a NULL pointer.
    STRING empty("before");
    EXPECT_EQ(1, reg.Read("Empty", empty));
    EXPECT_EQ(0, empty.StrLen);
    EXPECT_NE(nullptr, empty.Buffer);

    // Overwriting a value.
    EXPECT_EQ(1, reg.Write("Text", "second"));
    EXPECT_EQ(1, reg.Read("Text", out));
    EXPECT_EQ("second", Text(out));
}

TEST_F(Registry, BinaryRoundTrip) {
    REGISTRY reg(App.c_str(), kBase, 1);
    ASSERT_NE(nullptr, reg.hKey);
    // The zero at index 1 would stop any code that treats the data as text, and the five zeros at
    // the end would be lost if Read trimmed them as it does for REG_SZ.
    const unsigned char data[16] = {1, 0, 2, 0, 0xff, 0x80, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0};
    EXPECT_EQ(1, reg.WriteBinary("Bin", data, sizeof(data)));
    DWORD type;
    std::string raw;
    ASSERT_TRUE(RawValue(HKEY_CURRENT_USER, Full, "Bin", &type, &raw));
    EXPECT_EQ((DWORD)REG_BINARY, type);
    EXPECT_EQ(std::string((const char *)data, sizeof(data)), raw);

    // Read keeps every byte, trailing zeros included (not REG_SZ).
    STRING out;
    EXPECT_EQ(1, reg.Read("Bin", out));
    ASSERT_EQ(16, out.StrLen);
    EXPECT_EQ(0, memcmp(out.Buffer, data, 16));

    // ReadBinary: a larger buffer gets a zero byte behind the data.
    unsigned char buffer[32];
    // The pattern 0xAA makes every byte that ReadBinary writes beyond the data visible.
    memset(buffer, 0xAA, sizeof(buffer));
    // size goes in as the room in the buffer and comes back as the number of data bytes, here 32
    // in and 16 out. The extra zero at index 16 is not counted, and index 17 keeps its pattern.
    int size = 32;
    EXPECT_EQ(1, reg.ReadBinary("Bin", buffer, &size));
    EXPECT_EQ(16, size);
    EXPECT_EQ(0, memcmp(buffer, data, 16));
    EXPECT_EQ(0, buffer[16]);
    EXPECT_EQ(0xAA, buffer[17]);

    // A buffer of exactly the data's size: nothing written behind it.
    memset(buffer, 0xAA, sizeof(buffer));
    // With 16 bytes of room and 16 bytes of data there is no place for the extra zero, so index 16
    // must keep its pattern.
    size = 16;
    EXPECT_EQ(1, reg.ReadBinary("Bin", buffer, &size));
    EXPECT_EQ(16, size);
    EXPECT_EQ(0xAA, buffer[16]);

    // Too small: fails with size 0.
    size = 8;
    // There is no partial result for the caller to use: 8 bytes of room for 16 bytes of data give
    // 0 and a size of 0.
    EXPECT_EQ(0, reg.ReadBinary("Bin", buffer, &size));
    EXPECT_EQ(0, size);

    // A text value through ReadBinary reads as text (the 4-byte switches and
    // column widths of the windowing framework are read this way).
    EXPECT_EQ(1, reg.Write("Widths", "120|80|200"));
    char widths[64];
    // One byte less than the array, so there is room for a closing zero whatever the read returns.
    // The text has 10 characters, and 11 bytes come back if the terminator was stored.
    size = 63;
    EXPECT_EQ(1, reg.ReadBinary("Widths", widths, &size));
    EXPECT_TRUE(size == 10 || size == 11) << size << " (the system may store the terminator)";
    EXPECT_STREQ("120|80|200", widths);

    // An empty binary value.
    EXPECT_EQ(1, reg.WriteBinary("Nothing", NULL, 0));
    EXPECT_EQ(1, reg.Read("Nothing", out));
    EXPECT_EQ(0, out.StrLen);
}

// Covers the path where the first read finds its buffer too small and the value has to be fetched
// with a larger one.
TEST_F(Registry, ValuesLargerThanTheFirstReadBuffer) {
    REGISTRY reg(App.c_str(), kBase, 1);
    ASSERT_NE(nullptr, reg.hKey);
    std::string big;
    for (int i = 0; i < 5000; i++)
        big += (char)('a' + i % 26);
    EXPECT_EQ(1, reg.Write("BigText", big.c_str()));
    STRING out;
    EXPECT_EQ(1, reg.Read("BigText", out));
    EXPECT_EQ(big, Text(out));

    std::string bin;
    // Puts a zero at every seventh position, and five more go on the end. All 3005 bytes must come
    // back, which shows that the second read keeps binary data whole as well.
    for (int i = 0; i < 3000; i++)
        bin += (char)(i % 7 == 0 ? 0 : i & 0xff);
    bin += std::string(5, '\0');
    EXPECT_EQ(1, reg.WriteBinary("BigBin", bin.data(), (int)bin.size()));
    EXPECT_EQ(1, reg.Read("BigBin", out));
    EXPECT_EQ(bin, Text(out));

    // Exactly the first buffer's size, and one more.
    std::string edge(2048, 'x');
    EXPECT_EQ(1, reg.Write("Edge", edge.c_str()));
    EXPECT_EQ(1, reg.Read("Edge", out));
    EXPECT_EQ(edge, Text(out));
    edge += "y";
    EXPECT_EQ(1, reg.Write("Edge", edge.c_str()));
    EXPECT_EQ(1, reg.Read("Edge", out));
    EXPECT_EQ(edge, Text(out));
}

// Trimming depends on the stored type: REG_SZ loses its trailing zeros, while the other types
// tested here come back byte for byte. The values are written past the class because Write and
// WriteBinary would not produce these forms.
TEST_F(Registry, PlainTextLosesTrailingZerosOtherTypesReadAsBytes) {
    REGISTRY reg(App.c_str(), kBase, 1);
    ASSERT_NE(nullptr, reg.hKey);
    // The explicit lengths are needed, because a std::string built from the literal alone would
    // end at the first zero.
    SetRawValue(HKEY_CURRENT_USER, Full, "Sz", REG_SZ, std::string("abc\0\0\0", 6));
    SetRawValue(HKEY_CURRENT_USER, Full, "SzTerm", REG_SZ, std::string("abc\0", 4));
    // Trimming stops at one byte, so three zeros come back as a single zero byte and not as an
    // empty text.
    SetRawValue(HKEY_CURRENT_USER, Full, "SzZeros", REG_SZ, std::string("\0\0\0", 3));
    SetRawValue(HKEY_CURRENT_USER, Full, "SzInner", REG_SZ, std::string("a\0b\0", 4));
    SetRawValue(HKEY_CURRENT_USER, Full, "Expand", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9));
    SetRawValue(HKEY_CURRENT_USER, Full, "Dword", REG_DWORD, std::string("\x44\x33\x22\x11", 4));
    // A number 0 consists of four zero bytes; trimmed like text it would come back one byte long
    // and no longer be a DWORD.
    SetRawValue(HKEY_CURRENT_USER, Full, "DwordZero", REG_DWORD, std::string("\0\0\0\0", 4));
    SetRawValue(HKEY_CURRENT_USER, Full, "Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));

    STRING out;
    EXPECT_EQ(1, reg.Read("Sz", out));
    EXPECT_EQ(std::string("abc"), Text(out));
    EXPECT_EQ(1, reg.Read("SzTerm", out));
    EXPECT_EQ(std::string("abc"), Text(out));
    EXPECT_EQ(1, reg.Read("SzZeros", out));
    EXPECT_EQ(std::string("\0", 1), Text(out)) << "at least one byte stays";
    EXPECT_EQ(1, reg.Read("SzInner", out));
    EXPECT_EQ(std::string("a\0b", 3), Text(out)) << "only trailing zeros go";

    EXPECT_EQ(1, reg.Read("Expand", out));
    EXPECT_EQ(std::string("%TEMP%\\x\0", 9), Text(out)) << "not expanded, terminator kept";
    EXPECT_EQ(1, reg.Read("Dword", out));
    EXPECT_EQ(std::string("\x44\x33\x22\x11", 4), Text(out));
    EXPECT_EQ(1, reg.Read("DwordZero", out));
    EXPECT_EQ(std::string("\0\0\0\0", 4), Text(out));
    EXPECT_EQ(1, reg.Read("Multi", out));
    EXPECT_EQ(std::string("a\0b\0\0", 5), Text(out));
}

TEST_F(Registry, MissingValuesAndDelete) {
    REGISTRY reg(App.c_str(), kBase, 1);
    ASSERT_NE(nullptr, reg.hKey);
    // A failed read must leave the caller's text alone, so a default put in beforehand survives.
    STRING out("unchanged");
    EXPECT_EQ(0, reg.Read("Missing", out));
    EXPECT_EQ("unchanged", Text(out));
    char buffer[8];
    int size = 8;
    EXPECT_EQ(0, reg.ReadBinary("Missing", buffer, &size));
    // Unlike Read, ReadBinary reports a missing value through the size too: 8 goes in, 0 comes
    // out.
    EXPECT_EQ(0, size);

    EXPECT_EQ(1, reg.Write("Gone", "x"));
    EXPECT_EQ(1, reg.DeleteValue("Gone"));
    EXPECT_EQ(0, reg.Read("Gone", out));
    // Deleting a value that is no longer there counts as a failure, not as success.
    EXPECT_EQ(0, reg.DeleteValue("Gone"));
}

TEST_F(Registry, EnumValuesListsEveryNameAndEmptiesTheArray) {
    REGISTRY reg(App.c_str(), kBase, 1);
    ASSERT_NE(nullptr, reg.hKey);
    STRINGARRAY names;
    // The stale entry shows that the array is emptied even when there is nothing to list.
    names.AddItem(STRING("stale"));
    EXPECT_EQ(0, reg.EnumValues(names)) << "a new key has no values";
    EXPECT_EQ(0, names.GetItemCount());

    // 300 characters is more than a MAX_PATH buffer of 260 holds, while the registry allows value
    // names far longer than that.
    const std::string longname(300, 'n');
    const char *written[] = {"Alpha", "Beta", "with blank", longname.c_str()};
    for (const char *n : written)
        ASSERT_EQ(1, reg.Write(n, "x"));
    ASSERT_EQ(1, reg.WriteBinary("Bin", "\x01\x02", 2));
    // Four texts and one binary value: the return value is the number of names, whatever the type.
    ASSERT_EQ(5, reg.EnumValues(names));
    std::vector<std::string> got;
    for (int i = 0; i < names.GetItemCount(); i++)
        got.push_back(Text(*names.GetItem(i)));
    // The registry promises no order for its values, so each name is searched for instead of
    // compared by position.
    for (const char *n : written)
        EXPECT_NE(got.end(), std::find(got.begin(), got.end(), std::string(n))) << n;
    EXPECT_NE(got.end(), std::find(got.begin(), got.end(), std::string("Bin")));

    // Opening for reading does not create the key, so this object has none. The array still holds
    // the five names, and the call must empty it before it returns 0.
    REGISTRY nokey(HKEY_CURRENT_USER, kBase, "OndelNoSuchKeyAnywhere", REGISTRY_READ);
    EXPECT_EQ(0, nokey.EnumValues(names));
    EXPECT_EQ(0, names.GetItemCount());
}

TEST_F(Registry, OpenModes) {
    // Reading and writing need an existing key; 258 creates it.
    EXPECT_EQ(0, REGISTRY::KeyExists(HKEY_CURRENT_USER, kBase, App.c_str()));
    {
        // Neither mode may create the key as a side effect, which KeyThere confirms after the
        // block.
        REGISTRY r(HKEY_CURRENT_USER, kBase, App.c_str(), REGISTRY_READ);
        EXPECT_EQ(nullptr, r.hKey);
        REGISTRY w(HKEY_CURRENT_USER, kBase, App.c_str(), REGISTRY_WRITE);
        EXPECT_EQ(nullptr, w.hKey);
    }
    EXPECT_FALSE(KeyThere());
    {
        // The create mode gives a key that can be both written and read, unlike the two modes
        // tested after it.
        REGISTRY c(HKEY_CURRENT_USER, kBase, App.c_str(), REGISTRY_CREATE);
        ASSERT_NE(nullptr, c.hKey);
        EXPECT_EQ(1, c.Write("Value", "created"));
        STRING out;
        EXPECT_EQ(1, c.Read("Value", out));
    }
    {
        // Each mode is tested in its own block, so its key is closed before the next one is opened
        // and the value passes through the registry itself.
        REGISTRY r(HKEY_CURRENT_USER, kBase, App.c_str(), REGISTRY_READ);
        ASSERT_NE(nullptr, r.hKey);
        STRING out;
        EXPECT_EQ(1, r.Read("Value", out));
        EXPECT_EQ("created", Text(out));
        EXPECT_EQ(0, r.Write("Value", "denied")) << "opened for reading";
    }
    {
        REGISTRY w(HKEY_CURRENT_USER, kBase, App.c_str(), REGISTRY_WRITE);
        ASSERT_NE(nullptr, w.hKey);
        EXPECT_EQ(1, w.Write("Value", "written"));
        STRING out;
        EXPECT_EQ(0, w.Read("Value", out)) << "opened for writing";
    }
    // Open on an object closes its key first and stores path and root.
    REGISTRY reg(HKEY_CURRENT_USER, kBase, App.c_str(), REGISTRY_READ);
    ASSERT_NE(nullptr, reg.hKey);
    // The object was open for reading, so the Write that succeeds below must be using the new key.
    // The base comes without its backslash this time, yet KeyPath ends up the same.
    EXPECT_EQ(1, reg.Open(HKEY_CURRENT_USER, "Software\\Arvex", App.c_str(), REGISTRY_CREATE));
    EXPECT_EQ(Full, Text(reg.KeyPath));
    EXPECT_EQ(1, reg.Write("Value", "again"));
    // Close sets hKey to null, and that is what makes the later Write fail and the second Close do
    // nothing.
    reg.Close();
    EXPECT_EQ(nullptr, reg.hKey);
    EXPECT_EQ(0, reg.Write("Value", "closed"));
    reg.Close(); // twice is harmless
}

TEST_F(Registry, BadOpenModeIsAnAssertion) {
    AssertRecorder rec;
    // The bad mode comes in through the constructor first and through Open afterwards. Each raises
    // one assertion, the total of 2 rules out others, and no key is created.
    REGISTRY reg(HKEY_CURRENT_USER, kBase, App.c_str(), 300);
    EXPECT_EQ(nullptr, reg.hKey);
    EXPECT_EQ(1u, rec.CountOf("FALSE"));
    EXPECT_EQ(0, reg.Open(HKEY_CURRENT_USER, kBase, App.c_str(), 255));
    EXPECT_EQ(2u, rec.CountOf("FALSE"));
    EXPECT_EQ(2u, rec.Count());
    EXPECT_FALSE(KeyThere());
}

TEST_F(Registry, ObjectWithoutKeyFailsEverything) {
    // The object can be used without a key: each method returns 0, the text passed in stays as it
    // was, and ReadBinary sets the size to 0.
    REGISTRY reg(HKEY_CURRENT_USER, kBase, App.c_str(), REGISTRY_READ); // the key does not exist
    ASSERT_EQ(nullptr, reg.hKey);
    STRING out("x");
    char buffer[4];
    int size = 4;
    EXPECT_EQ(0, reg.Write("a", "b"));
    EXPECT_EQ(0, reg.WriteBinary("a", "b", 1));
    EXPECT_EQ(0, reg.Read("a", out));
    EXPECT_EQ(0, reg.ReadString("a", out));
    EXPECT_EQ(0, reg.ReadBinary("a", buffer, &size));
    EXPECT_EQ(0, size);
    EXPECT_EQ(0, reg.DeleteValue("a"));
    EXPECT_EQ("x", Text(out));
}

TEST_F(Registry, MissingResourceStringAsApplicationKeyIsAnAssertion) {
    LogCapture log;
    AssertRecorder rec;
    {
        // "<STR-ERR>" is what GetStringFromResource returns for a missing string, so a program
        // with a faulty language module could pass it as its key name. The base lies inside the
        // test's own key, so TearDown would remove anything created by mistake.
        REGISTRY reg("<STR-ERR>", (Full + "\\").c_str(), 1);
        EXPECT_EQ(nullptr, reg.hKey);
    }
    EXPECT_EQ(1u, rec.CountOf("app[0]!='<'"));
    EXPECT_EQ(0, REGISTRY::KeyExists(HKEY_CURRENT_USER, Full.c_str(), "<STR-ERR>"));
    std::string text = log.Close();
    // The base key is logged as it was passed, with its trailing backslash.
    EXPECT_TRUE(HasLine(text, "REGISTRY::Constructor failed for app=<STR-ERR>, basekey=" + Full + "\\, user=1"))
        << text;
}

TEST_F(Registry, LogLines) {
    LogCapture log;
    {
        // The object is gone before the log is closed, so every line it writes is in the file. The
        // calls are paired so that reading and deleting each occur once with success and once with
        // failure.
        REGISTRY reg(App.c_str(), kBase, 1);
        reg.Write("Text", "Hello");
        const char bin[3] = {1, 2, 3};
        reg.WriteBinary("Bin", bin, 3);
        STRING out;
        reg.Read("Text", out);
        reg.Read("Missing", out);
        char buffer[8];
        int size = 8;
        reg.ReadBinary("Bin", buffer, &size);
        reg.DeleteValue("Text");
        reg.DeleteValue("Text");
    }
    std::string text = log.Close();
    EXPECT_TRUE(HasLine(text, "REGISTRY::Write String value= Text; data=Hello, error=00000000")) << text;
    EXPECT_TRUE(HasLine(text, "REGISTRY::Write binary value= Bin, error=00000000")) << text;
    EXPECT_TRUE(HasLine(text, "REGISTRY::Read key=Text, ok=1, error=0")) << text;
    // Error 2 is ERROR_FILE_NOT_FOUND, which the registry reports for a missing value. The second
    // DeleteValue gives the same code.
    EXPECT_TRUE(HasLine(text, "REGISTRY::Read key=Missing, ok=0, error=2")) << text;
    // ReadBinary logs under the same words as Read, so this line comes from the ReadBinary call
    // above.
    EXPECT_TRUE(HasLine(text, "REGISTRY::Read key=Bin, ok=1, error=0")) << text;
    EXPECT_TRUE(HasLine(text, "REGISTRY::delete value= Text, error=0")) << text;
    EXPECT_TRUE(HasLine(text, "REGISTRY::delete value= Text, error=2")) << text;
}

// ---- GetSystemPath -----------------------------------------------------------------

TEST(SystemPath, DocumentsWithAnEnvironmentReference) {
    // The guard is created before the value is changed, and its Data supplies the starting text
    // for the test.
    ValueGuard guard(HKEY_CURRENT_USER, kShellFolders, "Personal");
    ASSERT_TRUE(guard.Existed) << "the prefix has a documents folder";
    std::string original(guard.Data.c_str()); // without terminator
    char profile[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("USERPROFILE", profile, sizeof(profile));
    ASSERT_GT(n, 0u);
    // Compares without regard to case, as Windows paths do. The prefix must match because the next
    // step cuts exactly n characters off the path.
    ASSERT_EQ(0, _strnicmp(original.c_str(), profile, n)) << original << " lies in " << profile;
    // The same folder written with a reference that every process expands alike
    // (test programs running beside this one keep their documents folder).
    std::string referenced = "%USERPROFILE%" + original.substr(n);
    // The type is REG_SZ, not REG_EXPAND_SZ, so GetSystemPath has to expand the reference whatever
    // the type says.
    SetRawValue(HKEY_CURRENT_USER, kShellFolders, "Personal", REG_SZ, referenced + std::string(1, '\0'));

    // All four numbers lead to the same value "Personal". The result carries a closing backslash,
    // and the function returns the very object it was given.
    for (int type : {6, 14, 18, 19}) {
        STRING out("old");
        STRING &r = GetSystemPath(out, type);
        EXPECT_EQ(&out, &r);
        EXPECT_EQ(original + "\\", Text(out)) << "type " << type;
    }

    // A value that already ends with "\" gets no second one.
    SetRawValue(HKEY_CURRENT_USER, kShellFolders, "Personal", REG_SZ, referenced + "\\" + std::string(1, '\0'));
    STRING out;
    GetSystemPath(out, 6);
    EXPECT_EQ(original + "\\", Text(out));
}

TEST(SystemPath, EveryValidTypeReadsItsValue) {
    // The expected path is worked out from the raw value by the rules of GetSystemPath: expand the
    // references, then close with a backslash. That way the test needs no knowledge of where the
    // folders lie.
    struct {
        int type;
        HKEY root;
        const char *key;
        const char *value;
    } cases[] = {
        {0, HKEY_CURRENT_USER, kShellFolders, "Programs"},
        {1, HKEY_CURRENT_USER, kShellFolders, "Startup"},
        {2, HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"},
        {5, HKEY_CURRENT_USER, kShellFolders, "AppData"},
        {7, HKEY_CURRENT_USER, kShellFolders, "My Pictures"},
        {8, HKEY_CURRENT_USER, kShellFolders, "Desktop"},
        {9, HKEY_CURRENT_USER, kShellFolders, "SendTo"},
        {10, HKEY_LOCAL_MACHINE, kShellFolders, "Common Programs"},
        {11, HKEY_LOCAL_MACHINE, kShellFolders, "Common Startup"},
        {12, HKEY_LOCAL_MACHINE, kShellFolders, "Common Documents"}, // NT platform
        {13, HKEY_LOCAL_MACHINE, kShellFolders, "Common AppData"},
    };
    for (const auto &c : cases) {
        DWORD type;
        std::string data;
        ASSERT_TRUE(RawValue(c.root, c.key, c.value, &type, &data)) << c.value;
        char expanded[1024];
        // c_str() ends the data at its first zero, so a stored terminator does not get into the
        // expected path.
        ExpandEnvironmentStringsA(data.c_str(), expanded, sizeof(expanded));
        std::string expected = expanded;
        if (expected.empty() || expected.back() != '\\')
            expected += "\\";
        STRING out;
        GetSystemPath(out, c.type);
        EXPECT_EQ(expected, Text(out)) << "type " << c.type;
    }
}

TEST(SystemPath, InvalidTypesAreAssertionsAndEmpty) {
    for (int type : {3, 4, 15, 16, 17, 20, 100, -1}) {
        // A new recorder for each number, so the count of exactly one assertion applies to that
        // number alone.
        AssertRecorder rec;
        STRING out("something");
        GetSystemPath(out, type);
        EXPECT_TRUE(out.IsEmpty()) << type;
        // Empty means a buffer with no characters here, not a NULL pointer, so callers can go on
        // using the text.
        EXPECT_NE(nullptr, out.Buffer);
        EXPECT_EQ(1u, rec.CountOf("FALSE")) << type;
        EXPECT_EQ(1u, rec.Count()) << type;
    }
}

TEST(SystemPath, FailedReadIsAnAssertionAndEmpty) {
    ValueGuard guard(HKEY_CURRENT_USER, kShellFolders, "SendTo");
    // Type 9 is valid, so the call gets past the check of the number and fails only at reading the
    // value. This leads to another assertion than an invalid type does.
    DeleteRawValue(HKEY_CURRENT_USER, kShellFolders, "SendTo");
    AssertRecorder rec;
    STRING out("something");
    GetSystemPath(out, 9);
    EXPECT_TRUE(out.IsEmpty());
    // ASSERT rather than EXPECT, because the next line takes the first report and needs one to
    // exist.
    ASSERT_EQ(1u, rec.CountOf("rc==ERROR_SUCCESS"));
    EXPECT_EQ("GetSystemPath 9", rec.Reports()[0].Info);
}

// ---- Windows version, computer and user names ------------------------------------------

TEST(SystemInfo, WindowsVersion) {
    OSVERSIONINFOA vi = {};
    // GetVersionExA fails unless the structure's size is filled in beforehand.
    vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExA(&vi));
#pragma GCC diagnostic pop
    ASSERT_EQ((DWORD)VER_PLATFORM_WIN32_NT, vi.dwPlatformId);
    ASSERT_GE(vi.dwMajorVersion, 6u) << "Wine reports a current Windows";
    // Version 6 and everything later shares code 5, so a current Windows is also reported as
    // "Windows Vista".
    EXPECT_EQ(5, OSYS::GetWindowsVersion());
    EXPECT_STREQ("Windows Vista", OSYS::GetWindowsVersionName());

    // The position in the array is the version code. The numbers just outside it, 6 and -1, must
    // give "<unknown>" instead of reading past a table.
    const char *names[] = {"Windows 95/98", "Windows NT4", "Windows 2000", "Windows XP", "Windows 2003 family",
                           "Windows Vista"};
    for (int code = 0; code <= 5; code++)
        EXPECT_STREQ(names[code], OSYS::GetWindowsVersionName(code));
    EXPECT_STREQ("<unknown>", OSYS::GetWindowsVersionName(6));
    EXPECT_STREQ("<unknown>", OSYS::GetWindowsVersionName(-1));
}

TEST(SystemInfo, ComputerAndUserName) {
    STRING computer = OSYS::GetComputerName();
    EXPECT_TRUE(computer.NotEmpty());
    EXPECT_NE("<N/A>", Text(computer));
    char name[256];
    DWORD n = sizeof(name);
    ASSERT_TRUE(GetComputerNameA(name, &n));
    EXPECT_EQ(std::string(name), Text(computer));

    STRING user = OSYS::GetUserName();
    // The call above has overwritten n with the length of the computer name, so the buffer size
    // must be set again.
    n = sizeof(name);
    ASSERT_TRUE(GetUserNameA(name, &n));
    EXPECT_EQ(std::string(name), Text(user));
    EXPECT_TRUE(user.NotEmpty());
}

// ---- NULLDACL ---------------------------------------------------------------------------

TEST(NullDacl, EveryoneMayWriteButNobodyElseMayTakeOver) {
    LogCapture log;
    {
        NULLDACL nd;
        ASSERT_EQ(1, nd.Success);
        SECURITY_ATTRIBUTES *sa = (SECURITY_ATTRIBUTES *)nd.GetAttributes();
        // The attributes are part of the object itself, so the pointer is valid only as long as nd
        // lives.
        ASSERT_EQ((void *)&nd.Attributes, (void *)sa);
        EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), sa->nLength);
        EXPECT_EQ(FALSE, sa->bInheritHandle) << "started programs must not inherit the handles";
        EXPECT_EQ(nd.Descriptor, sa->lpSecurityDescriptor);
        ASSERT_TRUE(IsValidSecurityDescriptor(sa->lpSecurityDescriptor));
        // Both flags start with the value opposite to the usual answer, so that the call has to
        // set them.
        BOOL present = FALSE, defaulted = TRUE;
        PACL acl = NULL;
        ASSERT_TRUE(GetSecurityDescriptorDacl(sa->lpSecurityDescriptor, &present, &acl, &defaulted));
        EXPECT_TRUE(present);
        // A descriptor can have an access list marked present whose pointer is NULL, and Windows
        // then grants everyone full access. Checking the present flag alone is not enough.
        ASSERT_NE(nullptr, acl) << "a NULL access list would hand everyone full control";

        // Everyone: write only, never the right to change permissions or owner.
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = NULL;
        // Builds the SID of the group Everyone for the comparison in the loop; it has to be
        // released with FreeSid.
        ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
        ACCESS_MASK everyoneMask = 0;
        int everyoneAces = 0;
        for (DWORD i = 0; i < acl->AceCount; i++) {
            ACCESS_ALLOWED_ACE *ace = NULL;
            ASSERT_TRUE(GetAce(acl, i, (void **)&ace));
            // The type is checked first, because only then does the entry have the layout the cast
            // assumes. SidStart is the first part of the SID, which lies inside the entry, so its
            // address serves as the SID pointer.
            if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&ace->SidStart, everyone)) {
                // The masks are joined, so a forbidden right would be found even if it were spread
                // over several entries; the count then requires exactly one entry.
                everyoneMask |= ace->Mask;
                everyoneAces++;
            }
        }
        FreeSid(everyone);
        EXPECT_EQ(1, everyoneAces);
        EXPECT_NE(0u, everyoneMask & FILE_WRITE_DATA);
        EXPECT_NE(0u, everyoneMask & FILE_READ_ATTRIBUTES) << "CreateFile always asks for it";
        EXPECT_EQ(0u, everyoneMask & FILE_READ_DATA) << "write only";
        // WRITE_DAC and WRITE_OWNER would let a writer change who has access, and GENERIC_ALL
        // would include both.
        EXPECT_EQ(0u, everyoneMask & (WRITE_DAC | WRITE_OWNER | GENERIC_ALL | DELETE));

        // The mailslot device creates its slot with these attributes.
        char slot[96];
        // The process id keeps test programs running side by side from using the same slot.
        snprintf(slot, sizeof(slot), "\\\\.\\mailslot\\ondeltest_%lu", GetCurrentProcessId());
        // The first 0 allows messages of any size, the second makes a read return at once when no
        // message is waiting.
        HANDLE h = CreateMailslotA(slot, 0, 0, sa);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        // A writer opens the slot and delivers a message.
        HANDLE w = CreateFileA(slot, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, w);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(w, "ping", 4, &written, NULL));
        CloseHandle(w);
        DWORD next = 0, count = 0;
        // next is the size of the waiting message, 4 bytes for "ping", and count is the number of
        // messages. This proves delivery without reading the slot.
        ASSERT_TRUE(GetMailslotInfo(h, NULL, &next, &count, NULL));
        EXPECT_EQ(4u, next);
        EXPECT_EQ(1u, count);
        CloseHandle(h);
    }
    std::string text = log.Close();
    EXPECT_TRUE(HasLine(text, "NULLDACL::NULLDACL")) << text;
    EXPECT_TRUE(HasLine(text, "NULLDACL::NULLDACL created, success==1")) << text;
}

// ---- DLLINTERFACE ------------------------------------------------------------------------

TEST(DllInterface, ModuleWithoutTheNamedFunctionStaysLoaded) {
    // kernel32.dll is loaded in every Windows process, so its handle is known before the test
    // begins, and GetModuleHandleA adds no reference that would have to be freed.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    DLLINTERFACE dll("kernel32.dll", "OndelNoSuchFunction");
    EXPECT_EQ((void *)kernel, dll.hdll);
    EXPECT_EQ(nullptr, dll.DefaultFunction);
    EXPECT_STREQ("kernel32.dll", dll.DllName);
    EXPECT_STREQ("OndelNoSuchFunction", dll.FunctionName);
    // NULL asks for the default function, which was not found here. Other functions of the module
    // can still be fetched by name.
    EXPECT_EQ(nullptr, dll.GetFunction(NULL));
    EXPECT_EQ((void *)GetProcAddress(kernel, "GetTickCount"), dll.GetFunction("GetTickCount"));
    EXPECT_EQ(nullptr, dll.GetFunction("OndelNoSuchFunction"));

    // With a function name given, the result 0 means that the function is missing, not the module;
    // hdll tells whether the module is there.
    EXPECT_EQ(0, dll.Load("kernel32.dll", "OndelNoSuchFunction"));
    EXPECT_EQ((void *)kernel, dll.hdll);
}

TEST(DllInterface, DefaultFunction) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    DLLINTERFACE dll;
    EXPECT_EQ(nullptr, dll.hdll);
    EXPECT_EQ(nullptr, dll.GetFunction("GetTickCount")) << "no module";
    EXPECT_EQ(1, dll.Load("kernel32.dll", "GetTickCount"));
    void *fn = dll.GetFunction(NULL);
    EXPECT_EQ((void *)GetProcAddress(kernel, "GetTickCount"), fn);
    EXPECT_EQ(fn, dll.DefaultFunction);
    ASSERT_NE(nullptr, fn);
    // The call through the pointer shows that it is a usable address. The cast must carry WINAPI,
    // the calling convention of GetTickCount.
    EXPECT_GT(((DWORD(WINAPI *)())fn)(), 0u);
    EXPECT_EQ(1, dll.Load("kernel32.dll", NULL)) << "without a function name the module is enough";
    // Loading again without a function name drops the earlier default function, even though the
    // module is the same.
    EXPECT_EQ(nullptr, dll.GetFunction(NULL));

    dll.Unload();
    EXPECT_EQ(nullptr, dll.hdll);
    EXPECT_EQ(nullptr, dll.DefaultFunction);
    // Unload clears the handle, the default function and the function's name but keeps DllName, so
    // the object still tells which module it had.
    EXPECT_STREQ("", dll.FunctionName);
    EXPECT_STREQ("kernel32.dll", dll.DllName);
    dll.Unload(); // twice is harmless
}

TEST(DllInterface, MissingModule) {
    DLLINTERFACE dll("ondel_no_such_module.dll", "Anything");
    EXPECT_EQ(nullptr, dll.hdll);
    EXPECT_EQ(nullptr, dll.GetFunction(NULL));
    EXPECT_EQ(nullptr, dll.GetFunction("Anything"));
    EXPECT_EQ(0, dll.Load("ondel_no_such_module.dll", NULL));
}

// Uses the language module because kernel32.dll stays in the process whatever happens and could
// not show that a module was freed.
TEST(DllInterface, LoadUnloadsTheModuleBefore) {
    std::string path = TestLangPath();
    DLLINTERFACE dll(path.c_str());
    ASSERT_NE(nullptr, dll.hdll);
    EXPECT_EQ((HMODULE)dll.hdll, GetModuleHandleA(path.c_str()));
    EXPECT_EQ(1, dll.Load("kernel32.dll", "GetTickCount"));
    // Holds only while no other reference to the language module is open in this process, so
    // anything that loads it must free it again.
    EXPECT_EQ(nullptr, GetModuleHandleA(path.c_str())) << "the language module was freed";
}

TEST(DllInterface, LongNamesAreCutInDllNameOnly) {
    std::string folder = ExeFolder();
    ASSERT_LT(folder.size(), 170u) << "the build folder is too deep for this test";
    std::string path = folder;
    // Each "\." adds two characters and names the same folder, so the path grows to 200 or 201
    // characters and still leads there. With the 19 characters of the file name it stays below the
    // limit of 260.
    while (path.size() < 200)
        path += "\\.";
    path += "\\ondel_testlang.dll";
    DLLINTERFACE dll(path.c_str());
    EXPECT_NE(nullptr, dll.hdll) << path;
    // The load succeeded although DllName holds only the first 127 characters, so the module is
    // loaded from the full path and DllName serves as a record, not as the path to load.
    EXPECT_EQ(127u, strlen(dll.DllName));
    EXPECT_EQ(path.substr(0, 127), std::string(dll.DllName));

    std::string longfn(300, 'F');
    // No function has this name, so the result is 0; what matters is that the stored copy is cut
    // to 127 characters like the module name.
    EXPECT_EQ(0, dll.Load("kernel32.dll", longfn.c_str()));
    EXPECT_EQ(127u, strlen(dll.FunctionName));
}

TEST(DllInterface, LogLinesAndQuiet) {
    LogCapture log;
    {
        DLLINTERFACE dll("kernel32.dll", "GetTickCount");
        dll.GetFunction(NULL);
        dll.GetFunction("GetVersion");
        // Quiet can also be set after construction. From here on the lookups leave no lines, while
        // those logged before remain.
        dll.Quiet = 1;
        dll.GetFunction("QuietFunction");
    }
    {
        DLLINTERFACE quiet("kernel32.dll", NULL, 1);
        quiet.GetFunction("AlsoQuiet");
    }
    std::string text = log.Close();
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    char hdll[64], fn[64];
    // The handles differ from run to run, so the expected text is built at run time in the same
    // "%p" form as the log.
    snprintf(hdll, sizeof(hdll), "%p", (void *)kernel);
    snprintf(fn, sizeof(fn), "%p", (void *)GetProcAddress(kernel, "GetVersion"));
    EXPECT_TRUE(HasLine(text, "DLLINTERFACE::DLLINTERFACE dllname= kernel32.dll")) << text;
    EXPECT_TRUE(HasLine(text, "DLLINTERFACE::Load kernel32.dll GetTickCount")) << text;
    EXPECT_TRUE(HasLine(text, "DLLINTERFACE::Load returns 1")) << text;
    EXPECT_TRUE(HasLine(text, std::string("DLLINTERFACE::DLLINTERFACE done, hdll= ") + hdll)) << text;
    EXPECT_TRUE(HasLine(text, "DLLINTERFACE::GetFunction GetVersion from kernel32.dll")) << text;
    EXPECT_TRUE(HasLine(text, std::string("DLLINTERFACE::GetFunction GetVersion for ") + hdll + " returns " + fn))
        << text;
    // A lookup with NULL is logged under the stored name of the default function.
    EXPECT_TRUE(HasLine(text, "DLLINTERFACE::GetFunction GetTickCount from kernel32.dll")) << text;
    EXPECT_EQ(std::string::npos, text.find("QuietFunction")) << text;
    EXPECT_EQ(std::string::npos, text.find("AlsoQuiet")) << text;
    // Both objects are quiet by the time they are destroyed, and yet these lines are expected:
    // Quiet does not silence the destructor and Unload.
    EXPECT_TRUE(HasLine(text, "DLLINTERFACE::~DLLINTERFACE this->DllName= kernel32.dll")) << text;
    EXPECT_TRUE(HasLine(text, "DLLINTERFACE::Unload this->DllName= kernel32.dll")) << text;
    EXPECT_TRUE(HasLine(text, std::string("DLLINTERFACE::Unload free library ") + hdll + " (kernel32.dll)")) << text;
    EXPECT_TRUE(HasLine(text, "DLLINTERFACE::Unload done")) << text;
    EXPECT_TRUE(HasLine(text, "DLLINTERFACE::~DLLINTERFACE")) << text;
    // The destructor's lines come in order: name, unload, end.
    size_t a = text.find("DLLINTERFACE::~DLLINTERFACE this->DllName= kernel32.dll");
    size_t b = text.find("DLLINTERFACE::Unload done", a);
    // The prefix and the line end are part of the search text because the destructor's first line
    // begins with the same words.
    size_t c = text.find("] DLLINTERFACE::~DLLINTERFACE\r\n", b);
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos) << text;
}

// ---- GetStringFromResource ------------------------------------------------------------------

namespace {

// Builds 1500 characters. Only the first 1023 are compared with the resource, which is 102 full
// groups of ten and then "012".
std::string LongString() {
    std::string s;
    for (int i = 0; i < 150; i++)
        s += "0123456789";
    return s;
}

// The umlaut string in the system's ANSI code page (as LoadStringA gives it).
std::string UmlautText() {
    // The escapes make the text independent of the encoding in which this source file is saved.
    const wchar_t *w = L"Gr\u00f6\u00dfe \u00e4ndern: \u00dcbertragung f\u00fcr \u00c4pfel, \u00d6l und S\u00fc\u00dfes";
    char buf[256];
    // With -1 as the length the terminator is converted and counted too, so one is taken off
    // below. A failed conversion returns 0 and gives an empty text.
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, buf, sizeof(buf), NULL, NULL);
    return std::string(buf, n > 0 ? (size_t)n - 1 : 0);
}

// Shared by the tests that load the module normally and as data, since both kinds of handle must
// give the same strings. The same object is used throughout, so each call also has to replace the
// result before it.
void ExpectLanguageStrings(void *module) {
    STRING out;
    STRING &r = OSYS::GetStringFromResource(out, 10001, module);
    EXPECT_EQ(&out, &r);
    EXPECT_EQ("Ondel Testsprache", Text(out));
    EXPECT_EQ(UNICODE_CPSYSTEM, out.CodePage);
    EXPECT_EQ("OndelTest", Text(OSYS::GetStringFromResource(out, 10002, module)));
    EXPECT_EQ(UmlautText(), Text(OSYS::GetStringFromResource(out, 10003, module)));
    // The exact bytes can be spelled out only for this code page. For others the comparison with
    // the converted text above has to do.
    if (GetACP() == 1252) {
        // The literals are split because a hex escape takes in every hex digit that follows:
        // "\xdfe" would be read as one number. The text compared is still the result for 10003.
        EXPECT_EQ("Gr\xf6\xdf" "e \xe4ndern: \xdc" "bertragung f\xfcr \xc4pfel, \xd6l und S\xfc\xdf" "es", Text(out));
    }
    // Over 1023 characters: cut to 1023.
    OSYS::GetStringFromResource(out, 10004, module);
    EXPECT_EQ(1023, out.StrLen);
    EXPECT_EQ(LongString().substr(0, 1023), Text(out));
    // Ids the module lacks.
    EXPECT_EQ("<STR-ERR>", Text(OSYS::GetStringFromResource(out, 10005, module)));
    EXPECT_EQ("<STR-ERR>", Text(OSYS::GetStringFromResource(out, 9999, module)));
    EXPECT_EQ("<STR-ERR>", Text(OSYS::GetStringFromResource(out, 0, module)));
}

} // namespace

TEST(ResourceStrings, FromTheTestLanguageModuleLoadedAsModule) {
    DLLINTERFACE dll(TestLangPath().c_str());
    ASSERT_NE(nullptr, dll.hdll) << TestLangPath();
    // The handle is passed on without a reference of its own, so dll must stay in scope until the
    // strings have been read.
    ExpectLanguageStrings(dll.hdll);
}

TEST(ResourceStrings, FromTheTestLanguageModuleLoadedAsData) {
    // A module loaded as data runs no code of its own, but its resources can be read. The handle
    // is held directly here, so the test frees it itself.
    HMODULE h = LoadLibraryExA(TestLangPath().c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, h) << TestLangPath();
    ExpectLanguageStrings(h);
    FreeLibrary(h);
}

TEST(ResourceStrings, MinusOneIsTheFramesResourceModule) {
    // The resource module is state shared by the whole program, so this line relies on earlier
    // tests having put it back.
    EXPECT_EQ((void *)GetModuleHandleA(NULL), ARVEXAPP::GetResourceModule()) << "the program's own module first";
    STRING out;
    // The test program carries no string table.
    EXPECT_EQ("<STR-ERR>", Text(OSYS::GetStringFromResource(out, 10001)));

    DLLINTERFACE dll(TestLangPath().c_str());
    ASSERT_NE(nullptr, dll.hdll);
    // From here on calls without a module argument, and those with OSYS_RESOURCEMODULE, read from
    // the language module.
    ARVEXAPP::SetResourceModule(dll.hdll);
    EXPECT_EQ(dll.hdll, ARVEXAPP::GetResourceModule());
    EXPECT_EQ("Ondel Testsprache", Text(OSYS::GetStringFromResource(out, 10001)));
    EXPECT_EQ("OndelTest", Text(OSYS::GetStringFromResource(out, 10002, OSYS_RESOURCEMODULE)));
    EXPECT_EQ("<STR-ERR>", Text(OSYS::GetStringFromResource(out, 9999)));
    // NULL brings back the program's own module. This must happen before dll goes out of scope, or
    // the program would keep a handle to a module already freed.
    ARVEXAPP::SetResourceModule(NULL);
    EXPECT_EQ((void *)GetModuleHandleA(NULL), ARVEXAPP::GetResourceModule());
}

TEST(ResourceStrings, LogLineAtVerbosity12) {
    // Loaded before the log is switched on, so the file does not contain the lines of the load.
    DLLINTERFACE dll(TestLangPath().c_str());
    ASSERT_NE(nullptr, dll.hdll);
    LogCapture log;
    STRING out;
    OSYS::GetStringFromResource(out, 10002, dll.hdll);
    OSYS::GetStringFromResource(out, 9999, dll.hdll);
    LogitReset(); // verbosity 11: no line
    // /LOGITKEEP continues the existing file, so the lines written at verbosity 12 are still there
    // when the text is checked at the end.
    LogitOption(("/LOGITKEEP:" + log.Path).c_str());
    LogitOption("/D:11");
    OSYS::GetStringFromResource(out, 10001, dll.hdll);
    std::string text = log.Close();
    EXPECT_TRUE(HasLine(text, "OSYS::GetStringFromResource 10002 returns OndelTest")) << text;
    EXPECT_TRUE(HasLine(text, "OSYS::GetStringFromResource 9999 returns <STR-ERR>")) << text;
    // The call for 10001 was made while the log was open, so the missing line is due to the
    // verbosity and not to a closed file.
    EXPECT_EQ(std::string::npos, text.find("GetStringFromResource 10001")) << text;
}
