// The application core's Windows side under Wine: the telephony location
// through the real tapiGetLocationInfoA (a location written into the test
// prefix's registry), the router password through the system's data
// protection, the texts of a real language module, and the user's list
// separator in the call log.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/core/appcore.h"
#include "merrow/base/arvex.h"

namespace fs = std::filesystem;

namespace {

const char kLocations[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";

// Copies by StrLen and not up to the first zero byte, so binary content such as a sealed password
// comes through whole. A string without a buffer reads "<no buffer>" and so differs from an empty
// one in an expectation.
std::string Str(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<no buffer>"; }

// An absent key gives "<missing>", so a test that expects "" also proves that the key exists.
std::string Value(const HASH &h, const char *key) {
    int i = h.Find(key);
    return i < 0 ? "<missing>" : Str(*h.GetValueAt(i));
}

// Binary mode keeps the \r\n line ends for exact comparison. A file that can't be opened gives an
// empty string, not an error.
std::string ReadBytes(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The current telephony location of the machine: its country number and
// area code, in the registry as the telephony service keeps it. Removed
// again at the end.
class TELEPHONYLOCATION {
public:
    // Needs write access to HKEY_LOCAL_MACHINE. Ok is true only when both the Locations key and
    // the location's own key could be opened or created, so tests assert it before relying on the
    // location.
    TELEPHONYLOCATION(DWORD country, const char *area) {
        HKEY key;
        Ok = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kLocations, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) ==
             ERROR_SUCCESS;
        if (!Ok)
            return;
        // The id must match the number in the subkey name "Location7", as CurrentID selects the
        // current location by it.
        DWORD id = 7;
        RegSetValueExA(key, "CurrentID", 0, REG_DWORD, (const BYTE *)&id, sizeof(id));
        HKEY location;
        if (RegCreateKeyExA(key, "Location7", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &location, NULL) == ERROR_SUCCESS) {
            RegSetValueExA(location, "Name", 0, REG_SZ, (const BYTE *)"Test", 5);
            // The size of a REG_SZ value counts the terminating zero: "044" is written with 4
            // bytes.
            RegSetValueExA(location, "AreaCode", 0, REG_SZ, (const BYTE *)area, (DWORD)strlen(area) + 1);
            RegSetValueExA(location, "Country", 0, REG_DWORD, (const BYTE *)&country, sizeof(country));
            RegCloseKey(location);
        } else {
            Ok = false;
        }
        RegCloseKey(key);
    }
    // The subkey goes first because RegDeleteKeyA refuses a key that still has subkeys. CurrentID
    // is a value of the parent key and disappears with it.
    ~TELEPHONYLOCATION() {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kLocations) + "\\Location7").c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kLocations);
    }
    bool Ok;
};

class CoreWin32Test : public ::testing::Test {
protected:
    fs::path Work;
    // Each test gets an empty folder named after itself, so no settings file or log from an
    // earlier run is picked up. gFilesDir is global and must be set before a test creates its
    // APPCORE.
    void SetUp() override {
        Work = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(Work);
        fs::create_directories(Work);
        gFilesDir = STRING(Work.string().c_str());
    }
    void TearDown() override { gFilesDir = STRING("."); }
};

TEST_F(CoreWin32Test, LocationKeysFromTheSystemsTelephonyLocation) {
    TELEPHONYLOCATION location(41, "044");
    ASSERT_TRUE(location.Ok);
    STRING country, area;
    ASSERT_EQ(1, DefaultAppSystem()->GetLocation(country, area));
    EXPECT_EQ("41", Str(country));
    EXPECT_EQ("044", Str(area));

    TEXTTABLE texts;
    APPCORE core(NULL, &texts, NULL);
    // The folder holds no ondel.cfg yet, so the two values come from the location and not from
    // saved settings. The area code "044" is stored as "44".
    core.LoadSettings();
    EXPECT_EQ("41", Value(*core.pState, "LocalCountry"));
    EXPECT_EQ("44", Value(*core.pState, "LocalAreaCode")) << "one leading zero goes";
}

// The temporary object creates the keys and deletes them again at its closing brace, before
// GetLocation is asked. The result 0 then leaves country "49" and an area code that is present but
// empty.
TEST_F(CoreWin32Test, NoTelephonyLocationGivesTheFixedDefaults) {
    { TELEPHONYLOCATION gone(1, ""); }   // makes sure none is left
    STRING country, area;
    EXPECT_EQ(0, DefaultAppSystem()->GetLocation(country, area));
    TEXTTABLE texts;
    APPCORE core(NULL, &texts, NULL);
    core.LoadSettings();
    EXPECT_EQ("49", Value(*core.pState, "LocalCountry"));
    EXPECT_EQ("", Value(*core.pState, "LocalAreaCode"));
}

TEST_F(CoreWin32Test, PasswordThroughTheSystemsDataProtection) {
    APPSYSTEM *system = DefaultAppSystem();
    STRING clear("S3cret-of-the-box"), sealed, opened;
    ASSERT_EQ(1, system->ProtectSecret(clear, sealed));
    std::string bytes = Str(sealed);
    // The clear text has 17 bytes; the sealed form must be clearly longer, which a plain copy
    // would not be.
    EXPECT_GT(bytes.size(), 40u);
    EXPECT_EQ(std::string::npos, bytes.find("S3cret-of-the-box"));
    ASSERT_EQ(1, system->UnprotectSecret(sealed, opened));
    EXPECT_EQ("S3cret-of-the-box", Str(opened));
    // A changed byte does not open; neither do the legacy encoded bytes.
    sealed.Buffer[sealed.StrLen - 3] ^= 0x55;
    EXPECT_EQ(0, system->UnprotectSecret(sealed, opened));
    EXPECT_EQ(0, system->UnprotectSecret(STRING("S3cret-of-the-box"), opened));

    // Through the settings file: sealed there, opened at the next load; a
    // legacy value loads as it was stored.
    TEXTTABLE texts;
    {
        // This core is gone before the file is read, and the next block loads with a new one, so
        // the password can only come from the file.
        APPCORE core(NULL, &texts, NULL);
        core.LoadSettings();
        (*core.pState)["DeviceFritzCsvPassword"] = STRING("S3cret-of-the-box");
        core.SaveLists(0, 0, 0);
    }
    std::string file = ReadBytes(Work / "ondel.cfg");
    EXPECT_EQ(std::string::npos, file.find("S3cret-of-the-box"));
    EXPECT_EQ(std::string::npos, file.find(Str(STRING("S3cret-of-the-box").ToBase64(0))));
    // The two checks above would also pass on a missing or empty file; this one proves that the
    // entry was written.
    EXPECT_NE(std::string::npos, file.find("DeviceFritzCsvPassword=={{"));
    {
        APPCORE core(NULL, &texts, NULL);
        core.LoadSettings();
        EXPECT_EQ("S3cret-of-the-box", Value(*core.pState, "DeviceFritzCsvPassword"));
    }
    // Replaces the sealed file with one holding the password merely in Base64. The temporary
    // stream closes at the end of the statement, so the file is complete before the load.
    std::ofstream(Work / "ondel.cfg", std::ios::binary | std::ios::trunc)
        << "Version=6.42\r\nDeviceFritzCsvPassword=={{" << Str(STRING("old-pw").ToBase64(0)) << "}}\r\n";
    APPCORE legacy(NULL, &texts, NULL);
    legacy.LoadSettings();
    EXPECT_EQ("old-pw", Value(*legacy.pState, "DeviceFritzCsvPassword"));
}

// The call log's CSV lines separate their values by the user's list
// separator as the system gives it.
TEST_F(CoreWin32Test, CsvLogLinesUseTheUsersListSeparator) {
    char previous[32] = "";
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, previous, sizeof(previous)), 0);
    // If the change is refused, nothing has to be restored and the test can leave here. After it
    // succeeds, no fatal assertion may come before the restore below, or the user would keep "|"
    // as separator.
    if (!SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, "|"))
        GTEST_SKIP() << "the system keeps its list separator";
    {
        TEXTTABLE texts;
        APPCORE core(NULL, &texts, NULL);
        core.ProgramFolder = gFilesDir;
        core.LoadSettings();
        (*core.pState)["Logfile"] = STRING((Work / "calls.log").string().c_str());
        (*core.pState)["LogfileCsv"] = STRING("1");
        HASH record;
        APPCORE::CompleteCallRecord(record);
        record["@Handle"] = STRING("40");
        record["CallerDescription"] = STRING("Smith");
        record["TargetDescription"] = STRING("Office");
        record["DateTime"] = STRING("2010-10-04  12:30:33");
        core.CallList.AddItem(record);
        // FinishCall gets the item held in the list, not the local record. "Done" ends up as the
        // last value of the line, while "DROPPED" does not appear in it.
        core.FinishCall(core.CallList.GetItem(0), "Done", "DROPPED");
    }
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, previous);
    EXPECT_EQ("\"Smith\"|\"Office\"|\"2010-10-04  12:30:33\"|\"Done\"\r\n", ReadBytes(Work / "calls.log"));
}

// A program reading the call log (a viewer, a scanner) while a call ends
// costs no line.
TEST_F(CoreWin32Test, ALineIsLoggedWhileAnotherProgramReadsTheLog) {
    std::ofstream(Work / "calls.log", std::ios::binary) << "earlier\r\n";
    // The reader shares reading and writing but not deletion, so while it is open the log can be
    // appended to but not deleted or renamed. A writer must in turn share reading, or its own open
    // fails against this handle.
    HANDLE reader = CreateFileW((Work / "calls.log").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    {
        TEXTTABLE texts;
        APPCORE core(NULL, &texts, NULL);
        core.ProgramFolder = gFilesDir;
        core.LoadSettings();
        (*core.pState)["Logfile"] = STRING((Work / "calls.log").string().c_str());
        (*core.pState)["LogfileCsv"] = STRING("0");
        HASH record;
        APPCORE::CompleteCallRecord(record);
        record["@Handle"] = STRING("41");
        record["CallerDescription"] = STRING("Smith");
        record["TargetDescription"] = STRING("Office");
        record["DateTime"] = STRING("2010-10-04  12:30:33");
        core.CallList.AddItem(record);
        core.FinishCall(core.CallList.GetItem(0), "Done", "DROPPED");
    }
    // Closed only after the call has finished, so the line was written while the reader held the
    // file.
    CloseHandle(reader);
    std::string log = ReadBytes(Work / "calls.log");
    // Finding the old line at position 0 shows that the log was appended to and not rewritten.
    EXPECT_EQ(0u, log.find("earlier\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Smith")) << log;
}

TEST_F(CoreWin32Test, TextsComeFromTheLanguageModule) {
    // Loaded as a data file, the module gives access to its resources without running any of its
    // code.
    HMODULE module = LoadLibraryExA(ONDEL_CORETESTLANG_WIN, NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, module);
    ARVEXAPP::SetResourceModule(module);
    {
        APPCORE core;
        core.ProgramFolder = gFilesDir;
        core.Start();
        EXPECT_EQ("$caller for $target", Value(*core.pState, "PopupText"));
        EXPECT_EQ("$name ruft an", Value(*core.pState, "AgentTextKnown"));
        for (const char *name : {"Nachrichten", "Ansagen", "Klaenge", "Dokumente"})
            EXPECT_TRUE(fs::is_directory(Work / name)) << name;
        // Str would return "<no buffer>" for a string without a buffer, so the lookup must give a
        // real empty string.
        EXPECT_EQ("", Str(DefaultAppTexts()->Get(2906))) << "a text the module lacks is empty";
    }
    // The order matters: the core is destroyed first, then the module is deregistered, and only
    // then freed, so no text lookup can use a dead handle.
    ARVEXAPP::SetResourceModule(NULL);
    FreeLibrary(module);
    // TearDown resets only gFilesDir, so these four global folders are put back here for the tests
    // that follow.
    gMessagesDir = FILENAME(".");
    gAnnouncementsDir = FILENAME(".");
    gSoundsDir = FILENAME(".");
    gDocumentsDir = FILENAME(".");
}

} // namespace
