// The Windows Address Book reader against a stand-in of the book's library
// (wabstandin.dll, built next to this program), named by the machine's
// DLLPath value as the system's library is: contacts to callers, the
// parameter block's size, what the reader frees and releases, a contact
// that cannot be opened, a row query that fails, and no library at all.
//
// The library is loaded once per process and kept: the test without a
// library runs first.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/core/appcore.h"
#include "app/core/wab_win32.h"
#include "corefakes.h"
#include "logcapture.h"

namespace fs = std::filesystem;

namespace {

// A key path, not a value name: DLLPATH opens it under HKEY_LOCAL_MACHINE, both to set the library
// path and to put the old one back.
const char kKey[] = "Software\\Microsoft\\WAB\\DLLPath";

// Cuts the running program's full path at its last backslash, so the folder comes back without a
// trailing one and callers add their own separator. The string is built from the returned length,
// not from a terminator.
std::string ExeFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

// Sets the machine's DLLPath for the test and puts the old value back.
class DLLPATH {
public:
    // Writing below HKEY_LOCAL_MACHINE needs an account with the rights for it; without them the
    // expectation on the next call reports the failure.
    explicit DLLPATH(const std::string &value) {
        HKEY key;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL));
        char old[512];
        DWORD size = sizeof(old), type = 0;
        Had = RegQueryValueExA(key, "", NULL, &type, (BYTE *)old, &size) == ERROR_SUCCESS;
        if (Had) {
            Old.assign(old, size);
            OldType = type;
        }
        // Stored as REG_EXPAND_SZ because the tests pass a path holding %ONDEL_WABDIR%, which
        // stays unexpanded in the registry. The size counts the terminating null, hence the + 1.
        RegSetValueExA(key, "", 0, REG_EXPAND_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
        RegCloseKey(key);
    }
    ~DLLPATH() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        // The old data goes back with its own type and byte count, so a terminator stored with it
        // is kept and none is added.
        if (Had)
            RegSetValueExA(key, "", 0, OldType, (const BYTE *)Old.data(), (DWORD)Old.size());
        else
            RegDeleteValueA(key, "");
        RegCloseKey(key);
    }

private:
    bool Had = false;
    std::string Old;
    DWORD OldType = REG_SZ;
};

class WabReader : public ::testing::Test {
protected:
    fs::path Work;
    // Gives each test an emptied folder of its own and points the global gFilesDir there; TearDown
    // must reset that global because it outlives the fixture. ONDEL_WABDIR has to be set before a
    // reader looks for the library.
    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Work = fs::current_path() / info->name();
        fs::remove_all(Work);
        fs::create_directories(Work);
        gFilesDir = STRING(Work.string().c_str());
        SetEnvironmentVariableA("ONDEL_WABDIR", ExeFolder().c_str());
    }
    void TearDown() override { gFilesDir = STRING("."); }
    // Call this before a reader is opened, as the book is found through the environment variable.
    // Binary mode keeps the line ends as plain \n.
    void Book(const std::string &text) {
        std::string path = (Work / "book.txt").string();
        std::ofstream(path, std::ios::binary) << text;
        SetEnvironmentVariableA("ONDEL_WABBOOK", path.c_str());
    }
    // The search is switched on after LoadSettings, so that loading cannot replace the value the
    // test relies on.
    std::unique_ptr<APPCORE> Core() {
        std::unique_ptr<APPCORE> core(new APPCORE(NULL, NULL, NULL));
        core->ProgramFolder = STRING(Work.string().c_str());
        core->LoadSettings();
        (*core->pState)["WabCallerSearch"] = STRING("1");
        core->SetContactSource(WindowsAddressBook());
        return core;
    }
    template <class T> static T Counter(const char *name) {
        HMODULE standin = GetModuleHandleA("wabstandin.dll");
        typedef T (*FN)();
        FN fn = standin ? (FN)(void *)GetProcAddress(standin, name) : NULL;
        return fn ? fn() : (T)-1;
    }
};

TEST_F(WabReader, A_WithoutTheLibraryTheSearchIsSwitchedOff) {
    DLLPATH path("%ONDEL_WABDIR%\\nosuchwab.dll");
    // The book does hold 030, so the failed search below comes from the missing library and not
    // from missing data. The setting then goes from the "1" set in Core to "0".
    Book("6|Anna|3A09001E=030\n");
    std::unique_ptr<APPCORE> core = Core();
    WAB wab(NULL);
    EXPECT_FALSE(wab.IsOpen());
    EXPECT_EQ(0, wab.Load());
    HASH found;
    EXPECT_FALSE(core->FindCaller(STRING("030"), 1, found));
    EXPECT_EQ("0", Value(*core->pState, "WabCallerSearch"));
    EXPECT_EQ(0, core->WabCallers.GetItemCount());
}

TEST_F(WabReader, B_ContactsBecomeCallersAndEverythingIsFreed) {
    DLLPATH path("%ONDEL_WABDIR%\\wabstandin.dll");
    Book("6|Anna|3A09001E=030 / 12-34|3A1C001E=(0171) 555|3003001E=anna@example.org\n"
         "8|Friends|3A09001E=040 111\n"
         "6|Nobody|3004001E=no numbers\n"
         "6|Broken|!open|3A09001E=089 1\n"
         "6|Dora|3A24001E=(069) 22-33|3A08001E=069 2\n");
    {
        // The block ends the reader's life before the counters are read, since a living reader may
        // still hold interfaces.
        LOGCAPTURE log("wab_contacts.log");
        WAB wab(NULL);
        ASSERT_TRUE(wab.IsOpen());
        // With 8-byte pointers the lower bound is 4 + 16 + 4 + 16 = 40 bytes, with 4-byte pointers
        // 4 + 8 + 4 + 16 = 32.
        EXPECT_GE(Counter<ULONG>("StandinParamSize"), sizeof(ULONG) + 2 * sizeof(void *) + sizeof(ULONG) + 16)
            << "the parameter block carries the platform's whole structure";
        EXPECT_EQ(1, wab.Load());
        ASSERT_EQ(3, wab.Items.GetItemCount()) << "Anna, Nobody, Dora: no list, the broken contact skipped";
        const WABITEM &anna = *wab.Items.GetItem(0);
        EXPECT_EQ("Anna", Str(anna.Name));
        EXPECT_EQ("anna@example.org", Str(anna.Email));
        // Numbers are reduced to their digits: "030 / 12-34" becomes 0301234 and "(0171) 555"
        // becomes 0171555.
        EXPECT_EQ("0301234", Str(anna.HomePhone));
        EXPECT_EQ("0171555", Str(anna.CellPhone));
        EXPECT_EQ("Nobody", Str(wab.Items.GetItem(1)->Name));
        EXPECT_EQ("Dora", Str(wab.Items.GetItem(2)->Name));
        std::string text = log.Text();
        EXPECT_NE(std::string::npos, text.find("WAB::LoadWABContents contact \"Broken\" cannot be read"));
        EXPECT_NE(std::string::npos, text.find("WAB::LoadWABContents returns 3 items, 1"));
    }
    EXPECT_EQ(0, Counter<LONG>("StandinOutstanding")) << "every entry id, row and property array freed";
    EXPECT_EQ(0, Counter<LONG>("StandinObjects")) << "every interface released";

    std::unique_ptr<APPCORE> core = Core();
    HASH found;
    ASSERT_TRUE(core->FindCaller(STRING("0171555"), 1, found));
    EXPECT_EQ("Anna Mobile", Value(found, "Name"));
    // Callers follow the contacts' order, one per number, and Nobody adds none. Dora's plain
    // number comes before her fax although the book line lists the fax first.
    const char *const expected[][2] = {
        {"0301234", "Anna"}, {"0171555", "Anna Mobile"}, {"0692", "Dora"}, {"0692233", "Dora Fax"}};
    ASSERT_EQ(4, core->WabCallers.GetItemCount());
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(expected[i][0], Value(*core->WabCallers.GetItem(i), "Number"));
        EXPECT_EQ(expected[i][1], Value(*core->WabCallers.GetItem(i), "Name"));
    }
    EXPECT_EQ("1", Value(*core->pState, "WabCallerSearch"));
    EXPECT_EQ(0, Counter<LONG>("StandinObjects"));
}

TEST_F(WabReader, C_AFailingRowQueryKeepsTheContactsReadBefore) {
    DLLPATH path("%ONDEL_WABDIR%\\wabstandin.dll");
    Book("6|Anna|3A09001E=030\n!query\n6|Carl|3A09001E=089\n");
    {
        WAB wab(NULL);
        // Load reports failure with 0, yet Anna, read before the failing query, stays in Items.
        // Carl stands after it and is not reached.
        EXPECT_EQ(0, wab.Load());
        EXPECT_EQ(1, wab.Items.GetItemCount());
    }
    EXPECT_EQ(0, Counter<LONG>("StandinOutstanding"));
    std::unique_ptr<APPCORE> core = Core();
    HASH found;
    EXPECT_TRUE(core->FindCaller(STRING("030"), 1, found));
    EXPECT_FALSE(core->FindCaller(STRING("089"), 1, found));
    // Unlike a missing library, a query that fails partway leaves the search switched on.
    EXPECT_EQ("1", Value(*core->pState, "WabCallerSearch"));
}

} // namespace
