// The fax printer's files: the set by platform, the check and the copy with
// an injected platform that records what the routine asks, and the check in
// the test prefix's real printer driver and system folders.
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "portmonitor/driverfiles_win32.h"

namespace fs = std::filesystem;

namespace {

std::string Joined(const DRIVERFILES &set) {
    std::string out;
    for (int i = 0; i < set.DriverFileCount; i++)
        out += std::string(set.DriverFiles[i]) + " ";
    return out + "| " + set.MonitorFile;
}

TEST(DriverFileSets, ThePlatformChoosesTheSet) {
    // Each line gives the version, the WOW64 flag, the 64-bit flag and the joined set expected for
    // them. Versions 1, 2 and 4 without WOW64 share one set; 3 is tried here with WOW64 set.
    struct CASE {
        int Version, Wow64, Process64;
        const char *Files;
    } cases[] = {
        {5, 1, 0, "ONDELX64.DLL ONDELX64.GPD | ONDELPORTX64.DLL"},   // WOW64 whatever the version
        {3, 1, 0, "ONDELX64.DLL ONDELX64.GPD | ONDELPORTX64.DLL"},
        {5, 0, 1, "ONDELX64.DLL ONDELX64.GPD | ONDELPORTX64.DLL"},   // a 64-bit process as WOW64
        {5, 0, 0, "ONDELWDM.DLL ONDELWDM.GPD | ONDELPORTNT.DLL"},
        {2, 0, 0, "ONDELPRN.DLL RASDD.DLL RASDDUI.DLL RASDDUI.HLP | ONDELPORTNT.DLL"},
        {1, 0, 0, "ONDELPRN.DLL RASDD.DLL RASDDUI.DLL RASDDUI.HLP | ONDELPORTNT.DLL"},
        {4, 0, 0, "ONDELPRN.DLL RASDD.DLL RASDDUI.DLL RASDDUI.HLP | ONDELPORTNT.DLL"},
        {0, 0, 0, "ONDELPRN.DRV UNIDRV.DLL UNIDRV.HLP ICONLIB.DLL | ONDELPORT9x.DLL"},
        {-1, 0, 0, "ONDELWDM.DLL ONDELWDM.GPD | ONDELPORTNT.DLL"},   // unknown: the newest
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Files, Joined(DriverFilesFor(c.Version, c.Wow64, c.Process64)))
            << c.Version << " wow64 " << c.Wow64 << " 64-bit " << c.Process64;
}

// An injected platform: everything the routine asks is recorded in order.
struct FAKE {
    // The defaults describe a 32-bit process without WOW64 on version 5 that does have the
    // redirection functions; a test changes just the answers it is about.
    int Version = 5, Wow64 = 0, Process64 = 0, HasRedirection = 1;
    std::string Driver = "C:\\drv", System = "C:\\sys";
    std::vector<std::string> Present;
    std::vector<std::string> Log;
    // Follows FakeDisable and FakeRevert, so that lookups and copies can log whether they ran
    // while redirection was off.
    bool Redirected = true;
};
// The platform table holds plain function pointers without a context argument, so the fakes reach
// their test's state through this global. It is set from SetUp to TearDown; a fake called outside
// that span would dereference a null pointer.
FAKE *gFake = nullptr;

int FakeVersion() { return gFake->Version; }
BOOL FakeWow64() { return gFake->Wow64; }
int Fake64() { return gFake->Process64; }
// With HasRedirection 0 this fails without a log line and leaves *old alone. Otherwise it hands
// out the cookie 0x1234, which FakeRevert expects to get back.
BOOL FakeDisable(PVOID *old) {
    if (!gFake->HasRedirection)
        return FALSE;
    *old = (PVOID)0x1234;
    gFake->Redirected = false;
    gFake->Log.push_back("redirection off");
    return TRUE;
}
BOOL FakeRevert(PVOID old) {
    if (!gFake->HasRedirection)
        return FALSE;
    gFake->Redirected = true;
    // A caller that passes back another value than the cookie gets a different log line, and the
    // comparison with the expected log then fails.
    gFake->Log.push_back(old == (PVOID)0x1234 ? "redirection restored" : "redirection restored wrongly");
    return TRUE;
}
int FakeDriverFolder(char *folder, int size) {
    lstrcpynA(folder, gFake->Driver.c_str(), size);
    return 1;
}
int FakeSystemFolder(char *folder, int size) {
    lstrcpynA(folder, gFake->System.c_str(), size);
    return 1;
}
// Logs before it looks, so a lookup that finds nothing is recorded too. The path must equal an
// entry of Present character for character, which also checks how folder and name were joined.
int FakeExists(const char *path) {
    gFake->Log.push_back(std::string("exists ") + path + (gFake->Redirected ? "" : " (off)"));
    for (const std::string &p : gFake->Present)
        if (p == path)
            return 1;
    return 0;
}
// Copies nothing and reports success. The log line carries both paths and "keep" for a nonzero
// failifexists, so a test can check the order and the overwrite mode.
BOOL FakeCopy(const char *from, const char *to, BOOL failifexists) {
    gFake->Log.push_back(std::string("copy ") + from + " " + to + (failifexists ? " keep" : " replace") +
                         (gFake->Redirected ? "" : " (off)"));
    return TRUE;
}
// Filled by position: the order must stay that of the members of DRIVERFILESPLATFORM.
const DRIVERFILESPLATFORM kFake = {&FakeVersion, &FakeWow64,        &Fake64,     &FakeDisable, &FakeRevert,
                                   &FakeDriverFolder, &FakeSystemFolder, &FakeExists, &FakeCopy};

class DriverFiles : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so answers, present files and log start
    // from the defaults again.
    FAKE Fake;
    const DRIVERFILESPLATFORM *Previous = nullptr;
    void SetUp() override {
        gFake = &Fake;
        Previous = DriverFilesUsePlatform(&kFake);
    }
    void TearDown() override {
        // The previous table goes back first and gFake is cleared after it, so the fakes are out
        // of use before their state is gone.
        DriverFilesUsePlatform(Previous);
        gFake = nullptr;
    }
};

TEST_F(DriverFiles, TheCheckStopsAtTheFirstMissingFileAndRestoresRedirection) {
    Fake.Version = 5;
    Fake.Wow64 = 1;
    // The monitor is present and the GPD is not. A check that went on after the missing GPD would
    // therefore show up as a third "exists" line.
    Fake.Present = {"C:\\drv\\ONDELX64.DLL", "C:\\sys\\ONDELPORTX64.DLL"};
    EXPECT_EQ(0, CheckDriverFiles());
    std::vector<std::string> expected = {"redirection off", "exists C:\\drv\\ONDELX64.DLL (off)",
                                         "exists C:\\drv\\ONDELX64.GPD (off)", "redirection restored"};
    EXPECT_EQ(expected, Fake.Log) << "the monitor is not looked at after the missing GPD";

    // The log is compared as a whole, so the lines of the first check have to go before the second
    // one.
    Fake.Log.clear();
    Fake.Present.push_back("C:\\drv\\ONDELX64.GPD");
    EXPECT_EQ(1, CheckDriverFiles());
    expected = {"redirection off", "exists C:\\drv\\ONDELX64.DLL (off)", "exists C:\\drv\\ONDELX64.GPD (off)",
                "exists C:\\sys\\ONDELPORTX64.DLL (off)", "redirection restored"};
    EXPECT_EQ(expected, Fake.Log);
}

TEST_F(DriverFiles, WithoutWow64NothingIsSwitched) {
    // The cases are no WOW64, WOW64 on a system without the redirection functions, and a 64-bit
    // process. No file is present and the result of the check is ignored; what counts is the log.
    struct CASE {
        int Wow64, HasRedirection, Process64;
    } cases[] = {{0, 1, 0}, {1, 0, 0}, {0, 1, 1}};
    for (const CASE &c : cases) {
        Fake.Log.clear();
        Fake.Wow64 = c.Wow64;
        Fake.HasRedirection = c.HasRedirection;
        Fake.Process64 = c.Process64;
        Fake.Version = 5;
        CheckDriverFiles();
        for (const std::string &line : Fake.Log)
            EXPECT_EQ(std::string::npos, line.find("redirection")) << line;
    }
}

TEST_F(DriverFiles, TheVistaCheckAndThe2000Copy) {
    Fake.Version = 5;
    Fake.Present = {"C:\\drv\\ONDELWDM.DLL", "C:\\drv\\ONDELWDM.GPD", "C:\\sys\\ONDELPORTNT.DLL"};
    EXPECT_EQ(1, CheckDriverFiles());
    // Takes out the GPD, the second entry. The log then has two lines, the lookups of the DLL and
    // the GPD; a redirection line would raise that count.
    Fake.Present.erase(Fake.Present.begin() + 1);
    Fake.Log.clear();
    EXPECT_EQ(0, CheckDriverFiles());
    EXPECT_EQ(2u, Fake.Log.size()) << "stops at ONDELWDM.GPD";

    // Version 2 without WOW64 selects four driver files and the NT monitor, hence five copies,
    // with the monitor going to the system folder.
    Fake.Version = 2;
    Fake.Driver = "C:\\drv\\";   // a folder given with its "\" keeps one
    Fake.Log.clear();
    EXPECT_EQ(1, CopyDriverFiles("D:\\install", 0)) << "copy errors are not reported";
    std::vector<std::string> expected = {
        "copy D:\\install\\ONDELPRN.DLL C:\\drv\\ONDELPRN.DLL keep",
        "copy D:\\install\\RASDD.DLL C:\\drv\\RASDD.DLL keep",
        "copy D:\\install\\RASDDUI.DLL C:\\drv\\RASDDUI.DLL keep",
        "copy D:\\install\\RASDDUI.HLP C:\\drv\\RASDDUI.HLP keep",
        "copy D:\\install\\ONDELPORTNT.DLL C:\\sys\\ONDELPORTNT.DLL keep",
    };
    EXPECT_EQ(expected, Fake.Log);
    Fake.Log.clear();
    Fake.Version = 0;
    CopyDriverFiles(NULL, 0);
    ASSERT_FALSE(Fake.Log.empty());
    EXPECT_EQ("copy ONDELPRN.DRV C:\\drv\\ONDELPRN.DRV keep", Fake.Log[0]) << "no folder: the bare names";
}

// Reads in binary, so line ends stay as they are. A file that cannot be opened gives an empty
// string, which matches none of the contents the tests expect.
std::string ReadFile(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on. An existing file is truncated.
void WriteFile(const fs::path &p, const std::string &data) { std::ofstream(p, std::ios::binary) << data; }

// The real file functions on folders of the test's own.
fs::path gTarget;
int TargetDriverFolder(char *folder, int size) {
    lstrcpynA(folder, (gTarget / "drivers").string().c_str(), size);
    return 1;
}
int TargetSystemFolder(char *folder, int size) {
    lstrcpynA(folder, (gTarget / "system").string().c_str(), size);
    return 1;
}

TEST(DriverFilesCopy, ACopyNeverReplacesAFile) {
    fs::path root = fs::current_path() / "driverfiles.copy";
    fs::remove_all(root);
    fs::create_directories(root / "source");
    fs::create_directories(root / "drivers");
    fs::create_directories(root / "system");
    gTarget = root;
    for (const char *name : {"ONDELX64.DLL", "ONDELX64.GPD", "ONDELPORTX64.DLL"})
        WriteFile(root / "source" / name, std::string("new ") + name);
    // The old content differs from "new ONDELX64.DLL", so the text read back tells whether the
    // copy replaced the file.
    WriteFile(root / "drivers" / "ONDELX64.DLL", "old driver");
    // The members not set below stay NULL. The table is a local variable, so the previous one must
    // be put back before the test returns; the checks in between are EXPECTs, which do not leave
    // the test early.
    DRIVERFILESPLATFORM platform = {};
    platform.Is64BitProcess = [] { return 1; };
    platform.DriverFolder = &TargetDriverFolder;
    platform.SystemFolder = &TargetSystemFolder;
    const DRIVERFILESPLATFORM *previous = DriverFilesUsePlatform(&platform);
    EXPECT_EQ(0, CheckDriverFiles());
    EXPECT_EQ(1, CopyDriverFiles((root / "source").string().c_str(), 0));
    EXPECT_EQ("old driver", ReadFile(root / "drivers" / "ONDELX64.DLL"));
    EXPECT_EQ("new ONDELX64.GPD", ReadFile(root / "drivers" / "ONDELX64.GPD"));
    EXPECT_EQ("new ONDELPORTX64.DLL", ReadFile(root / "system" / "ONDELPORTX64.DLL"));
    EXPECT_EQ(1, CheckDriverFiles());
    // Again into folders that hold every file: nothing changes.
    WriteFile(root / "source" / "ONDELX64.GPD", "newer");
    EXPECT_EQ(1, CopyDriverFiles((root / "source").string().c_str(), 0));
    EXPECT_EQ("new ONDELX64.GPD", ReadFile(root / "drivers" / "ONDELX64.GPD"));
    // A source without the files: still 1, the caller checks afterwards.
    fs::remove_all(root / "drivers");
    // The system folder still holds the monitor, so the final check fails on the driver files
    // alone.
    fs::create_directories(root / "drivers");
    EXPECT_EQ(1, CopyDriverFiles((root / "empty").string().c_str(), 0));
    EXPECT_EQ(0, CheckDriverFiles());
    DriverFilesUsePlatform(previous);
    fs::remove_all(root);
}

TEST(DriverFilesReal, TheCheckInThePrefixsDriverFolders) {
    char driver[600] = "", system[600] = "";
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)driver, sizeof(driver), &needed));
    ASSERT_GT(GetSystemDirectoryA(system, sizeof(system)), 0u);
    const DRIVERFILES &set = DriverFilesFor(-1, IsWow64(), sizeof(void *) == 8);
    std::vector<fs::path> files;
    for (int i = 0; i < set.DriverFileCount; i++)
        files.push_back(fs::path(driver) / set.DriverFiles[i]);
    files.push_back(fs::path(system) / set.MonitorFile);
    // Stops before anything is written: the test overwrites and deletes these names, so a file
    // that was already there must not be touched.
    for (const fs::path &f : files)
        ASSERT_FALSE(fs::exists(f)) << f << " left from elsewhere";
    fs::create_directories(driver);
    for (const fs::path &f : files)
        WriteFile(f, "test");
    EXPECT_EQ(1, CheckDriverFiles());
    // Index 1 exists because the sets listed in the first test have at least two driver files.
    fs::remove(files[1]);   // the GPD (or the first further file)
    EXPECT_EQ(0, CheckDriverFiles());
    // files[1] is already gone; fs::remove just returns false for a missing file, so the loop
    // carries on.
    for (const fs::path &f : files)
        fs::remove(f);
    EXPECT_EQ(0, CheckDriverFiles());
}

} // namespace
