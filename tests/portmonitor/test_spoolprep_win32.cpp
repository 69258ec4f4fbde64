// The installer hook.
//
// Records: what each platform column registers, the platform injected
// through the driver-file routine's seam (64-bit process, WOW64, version
// codes 0 to 5), so the records always follow the set DriverFilesFor gives.
//
// Columns that cannot run here (32-bit Vista, NT 4 to Server 2003,
// Windows 9x) and the spooler's failures: the hook's calls against a
// recording spooler and file system, its boxes through their seam.
//
// Wine's real spooler (in this process): the built ONDELPORTX64.DLL and
// stand-in driver files in an install folder of the test, put in place by
// event 8; the system's Unidrv files stand in the driver folder's "3\".
// Printer, monitor and driver are read back through the spooler
// (EnumPrinters, EnumMonitors, EnumPrinterDrivers), the files from the
// folders, the events that do nothing against a snapshot of the spooler's
// registry keys, and one print ends as a job file. The hook's code is
// linked in (its waits recorded, not slept); spoolprep.dll itself is loaded
// by its path as the setup program loads it.
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "faxfixtures.h"
#include "merrow/base/winseams.h"
#include "merrow/media/images.h"
#include "pngwriter.h"
#include "portmonitor/spoolprep_win32.h"
#include "winprobe.h"

namespace {

// A null pointer comes out as "<NULL>" and not as "", so a log line such as "env <NULL>" tells a
// missing environment from an empty one. Building a std::string straight from a null pointer would
// be undefined.
std::string Text(const char *s) { return s ? s : "<NULL>"; }

// The names of a multi-string: each ended by a zero, one more after the last.
std::vector<std::string> MultiString(const char *s) {
    std::vector<std::string> names;
    if (!s)
        return names;
    // Each step jumps over one name and its zero. In "UNIRES.DLL", "STDNAMES.GPD" the pointer
    // moves 11 bytes, then 13, and lands on the extra zero that ends the loop. An empty list is a
    // single zero and gives no names. Without the extra zero the walk would run past the end of
    // the record.
    while (*s) {
        names.push_back(s);
        s += strlen(s) + 1;
    }
    return names;
}

// ---- boxes --------------------------------------------------------------------

struct BOX {
    void *Owner;
    std::string Text, Title;
    unsigned Style;
};
// The message box seam takes a plain function without a context pointer, so RecordBox reaches the
// list of the running test through this global. It is set only while a BOXES object lives, which
// means one such object at a time.
std::vector<BOX> *gBoxes = nullptr;
// Answers IDOK at once, so code under test that shows a box goes on without anyone at the screen.
// Null texts are stored as "", since the strings of BOX cannot hold a null.
int RecordBox(void *owner, const char *text, const char *title, unsigned style) {
    gBoxes->push_back({owner, text ? text : "", title ? title : "", style});
    return IDOK;
}

// The boxes' texts, one line each ("" for none).
std::string Texts(const std::vector<BOX> &boxes) {
    // Comparing the result with "" checks that no box came up and, when one did, prints its title
    // and text in the failure message.
    std::string all;
    for (const BOX &b : boxes)
        all += b.Title + ": " + b.Text + "\n";
    return all;
}

// The seams of one test: boxes recorded, the previous functions back after.
struct BOXES {
    std::vector<BOX> Seen;
    WINSEAMS::MESSAGEBOXFN Previous;
    // The list is put in place before the recorder is installed, because RecordBox uses the
    // pointer without testing it. The destructor goes the other way round for the same reason:
    // first the previous function back, then the pointer cleared.
    BOXES() {
        gBoxes = &Seen;
        Previous = WINSEAMS::SetMessageBox(&RecordBox);
    }
    ~BOXES() {
        WINSEAMS::SetMessageBox(Previous);
        gBoxes = nullptr;
    }
};

// ---- an injected platform --------------------------------------------------------

// What the driver-file routine and the hook ask, recorded in order. File
// operations made while redirection is off carry " (off)".
struct FAKE {
    // The version codes as the tables below use them: 0 is Windows 9x, 1 NT 4, 2 Windows 2000, 3
    // XP, 4 Server 2003 and 5 Vista or later. The defaults describe a 32-bit process on 5.
    int Version = 5, Wow64 = 0, Process64 = 0;
    std::vector<std::string> Log;
    // Switched by FakeDisable and FakeRevert, read by Off(). Use() does not set it back, so a hook
    // that forgot to restore redirection in one case of a table would show " (off)" in the file
    // operations of the cases after it.
    bool Redirected = true;
    // Results of the spooler's installation calls, in order of the calls;
    // 0 is success, any other value a failure with that last error.
    std::vector<DWORD> DriverErrors;
    // Unlike DriverErrors, which loses one entry per call, these two apply to each call until the
    // test changes them.
    DWORD MonitorError = 0, PrinterError = 0;
    bool PrinterOpens = true;
    std::set<std::string> Present;   // files that exist (for the check)

    std::string Off() const { return Redirected ? "" : " (off)"; }
};
// The seams call plain functions, so the running test's FAKE is found through this pointer. The
// fakes use it without a check. It must be set before the platforms are installed and cleared only
// after they are taken out.
FAKE *gFake = nullptr;

int FakeVersion() { return gFake->Version; }
BOOL FakeWow64() { return gFake->Wow64; }
int Fake64() { return gFake->Process64; }
BOOL FakeDisable(PVOID *old) {
    *old = (PVOID)0x1234;
    gFake->Redirected = false;
    gFake->Log.push_back("redirection off");
    return TRUE;
}
// The value FakeDisable handed out must come back here. Any other one is logged as "redirection
// restored wrongly", which no expected log contains, so a caller that loses the old value fails
// its comparison.
BOOL FakeRevert(PVOID old) {
    gFake->Redirected = true;
    gFake->Log.push_back(old == (PVOID)0x1234 ? "redirection restored" : "redirection restored wrongly");
    return TRUE;
}
int FakeDriverFolder(char *folder, int size) {
    lstrcpynA(folder, "C:\\drv", size);
    return 1;
}
int FakeSystemFolder(char *folder, int size) {
    lstrcpynA(folder, "C:\\sys", size);
    return 1;
}
int FakeExists(const char *path) {
    gFake->Log.push_back(std::string("exists ") + path + gFake->Off());
    return gFake->Present.count(path) ? 1 : 0;
}
// The flag is the third argument of CopyFile: non-zero means an existing target is left alone,
// logged as "keep", and zero means it is overwritten, logged as "replace". Nothing is copied, and
// the call succeeds whatever the paths.
BOOL FakeCopy(const char *from, const char *to, BOOL failifexists) {
    gFake->Log.push_back(std::string("copy ") + from + " " + to + (failifexists ? " keep" : " replace") + gFake->Off());
    return TRUE;
}
BOOL FakeDelete(const char *path) {
    gFake->Log.push_back(std::string("delete ") + path + gFake->Off());
    return TRUE;
}
BOOL FakeAddPrinterDriver(DRIVER_INFO_3A *info) {
    gFake->Log.push_back("AddPrinterDriver " + Text(info->pName) + " env " + Text(info->pEnvironment));
    DWORD error = 0;
    // One result is used up per call and an empty list means success. With {1804, 2} the first
    // call fails with 1804, the second with 2, and a third would succeed. With {1804} the second
    // call already succeeds, which is how the tests play a retry.
    if (!gFake->DriverErrors.empty()) {
        error = gFake->DriverErrors.front();
        gFake->DriverErrors.erase(gFake->DriverErrors.begin());
    }
    SetLastError(error);
    return error == 0;
}
BOOL FakeAddMonitor(MONITOR_INFO_2A *info) {
    gFake->Log.push_back("AddMonitor " + Text(info->pName) + " " + Text(info->pDLLName) + " env " +
                         Text(info->pEnvironment));
    SetLastError(gFake->MonitorError);
    return gFake->MonitorError == 0;
}
// The handle of an added printer differs from the one FakeOpenPrinter gives. FakeClosePrinter can
// therefore log which of the two was closed, and a handle that came from neither shows up as
// "another handle".
HANDLE FakeAddPrinter(PRINTER_INFO_2A *info) {
    gFake->Log.push_back("AddPrinter " + Text(info->pPrinterName) + " on " + Text(info->pPortName));
    SetLastError(gFake->PrinterError);
    return gFake->PrinterError == 0 ? (HANDLE)0x5678 : NULL;
}
BOOL FakeOpenPrinter(const char *name, HANDLE *printer) {
    gFake->Log.push_back("OpenPrinter " + Text(name));
    *printer = gFake->PrinterOpens ? (HANDLE)0x9abc : NULL;
    return gFake->PrinterOpens;
}
BOOL FakeDeletePrinter(HANDLE printer) {
    gFake->Log.push_back(printer == (HANDLE)0x9abc ? "DeletePrinter" : "DeletePrinter of another handle");
    return TRUE;
}
BOOL FakeClosePrinter(HANDLE printer) {
    gFake->Log.push_back(printer == (HANDLE)0x9abc   ? "ClosePrinter opened"
                         : printer == (HANDLE)0x5678 ? "ClosePrinter added"
                                                     : "ClosePrinter of another handle");
    return TRUE;
}
// The arguments come as environment, then name, as in the spooler's own call, but the log line
// puts the name first. FakeDeletePrinterDriver does the same.
BOOL FakeDeleteMonitor(const char *environment, const char *name) {
    gFake->Log.push_back("DeleteMonitor " + Text(name) + " env " + Text(environment));
    return TRUE;
}
BOOL FakeDeletePrinterDriver(const char *environment, const char *name) {
    gFake->Log.push_back("DeletePrinterDriver " + Text(name) + " env " + Text(environment));
    return TRUE;
}
// Returns immediately. The length of each wait and its place between the spooler calls stay
// visible in the log, without the test taking that time.
void FakeWait(DWORD ms) { gFake->Log.push_back("wait " + std::to_string(ms)); }

// The order must match the members of DRIVERFILESPLATFORM. Several entries share a signature, such
// as the two folder functions or FakeVersion and Fake64, so the compiler would accept them
// swapped.
const DRIVERFILESPLATFORM kFakeFiles = {&FakeVersion,      &FakeWow64,        &Fake64,     &FakeDisable, &FakeRevert,
                                        &FakeDriverFolder, &FakeSystemFolder, &FakeExists, &FakeCopy};
// Filled by position as well: FakeDeletePrinter and FakeClosePrinter have the same signature, and
// so do FakeDeleteMonitor and FakeDeletePrinterDriver. FakeCopy serves both platforms, so copies
// made by the hook and by the driver-file routine end in one log.
const SPOOLPREPPLATFORM kFakeSpooler = {
    &FakeAddPrinterDriver, &FakeAddMonitor,    &FakeAddPrinter,          &FakeOpenPrinter,
    &FakeDeletePrinter,    &FakeClosePrinter,  &FakeDeleteMonitor,       &FakeDeletePrinterDriver,
    &FakeWait,             &FakeDelete,        &FakeCopy};

// A platform: the version code, WOW64 and whether the process is 64-bit.
struct PLATFORM {
    // Used only to name the case in a failure message. The platform is decided by the three
    // numbers below.
    const char *Name;
    int Version, Wow64, Process64;
};
const PLATFORM k64BitProcess = {"64-bit process", 5, 0, 1};
const PLATFORM kWow64 = {"WOW64 on XP x64", 3, 1, 0};
const PLATFORM kVista32 = {"32-bit Vista", 5, 0, 0};
const PLATFORM kXp = {"XP", 3, 0, 0};
const PLATFORM kServer2003 = {"Server 2003", 4, 0, 0};
const PLATFORM kWindows98 = {"Windows 98", 0, 0, 0};

class Injected : public ::testing::Test {
protected:
    FAKE Fake;
    BOXES Boxes;
    const DRIVERFILESPLATFORM *PreviousFiles = nullptr;
    const SPOOLPREPPLATFORM *PreviousSpooler = nullptr;
    void SetUp() override {
        // Comes first because an installed fake may be called at any time and reads gFake.
        // TearDown puts the two platforms back in reverse order and clears the pointer last.
        gFake = &Fake;
        PreviousFiles = DriverFilesUsePlatform(&kFakeFiles);
        PreviousSpooler = SpoolprepUsePlatform(&kFakeSpooler);
    }
    void TearDown() override {
        SpoolprepUsePlatform(PreviousSpooler);
        DriverFilesUsePlatform(PreviousFiles);
        gFake = nullptr;
    }
    // Resets the platform and the log only. Errors set for the spooler, PrinterOpens and the
    // redirection state carry over from the case before, so a table that varies them has to set
    // them again in each round.
    void Use(const PLATFORM &p) {
        Fake.Version = p.Version;
        Fake.Wow64 = p.Wow64;
        Fake.Process64 = p.Process64;
        Fake.Log.clear();
    }
};

// ---- the records ------------------------------------------------------------------

TEST_F(Injected, TheRecordsFollowTheDriverFileSet) {
    // The expected values are written out and not taken from the records, so a wrong entry in the
    // records cannot confirm itself. CallEnvironment is separate from Environment: the NT columns
    // name an environment in the driver record but pass none to the monitor call, while Windows 9x
    // passes "Windows 4.0" in both places.
    struct COLUMN {
        DWORD Version;
        const char *Environment, *DriverPath, *DataFile, *ConfigFile, *HelpFile;
        std::vector<std::string> Dependent;
        const char *CallEnvironment, *MonitorLibrary;
        int Unidrv, Retry;
    };
    const COLUMN x64 = {3, "Windows x64", "UNIDRV.DLL", "ONDELX64.GPD", "UNIDRVUI.DLL", "UNIDRV.HLP",
                        {"ONDELX64.DLL", "UNIRES.DLL", "STDNAMES.GPD"}, NULL, "ONDELPORTX64.DLL", 1, 1};
    const COLUMN vista = {3, "Windows NT x86", "UNIDRV.DLL", "ONDELWDM.GPD", "UNIDRVUI.DLL", "UNIDRV.HLP",
                          {"ONDELWDM.DLL", "UNIRES.DLL", "STDNAMES.GPD"}, NULL, "ONDELPORTNT.DLL", 1, 0};
    // The older NT driver model: record version 2 and a DLL as data file, not a GPD. It neither
    // copies Unidrv files nor tries again without an environment, hence the two zeros at the end.
    const COLUMN nt = {2, "Windows NT x86", "RASDD.DLL", "ONDELPRN.DLL", "RASDDUI.DLL", "RASDDUI.HLP",
                       {"ONDELPRN.DLL", "RASDD.DLL", "RASDDUI.DLL", "RASDDUI.HLP"}, NULL, "ONDELPORTNT.DLL", 0, 0};
    const COLUMN w9x = {0, "Windows 4.0", "ONDELPRN.DRV", "ONDELPRN.DRV", "ONDELPRN.DRV", "UNIDRV.HLP",
                        {"ONDELPRN.DRV", "UNIDRV.DLL", "UNIDRV.HLP"}, "Windows 4.0", "ONDELPORT9x.DLL", 0, 0};
    struct CASE {
        PLATFORM Platform;
        const COLUMN *Column;
    } cases[] = {
        // A 64-bit process never runs under WOW64: it takes the 64-bit
        // column as a 32-bit process under WOW64 does, whatever the version.
        {{"64-bit process, Vista or later", 5, 0, 1}, &x64},
        {{"64-bit process, Server 2003 x64", 4, 0, 1}, &x64},
        {{"WOW64, Vista or later", 5, 1, 0}, &x64},
        {{"WOW64, XP x64", 3, 1, 0}, &x64},
        {{"32-bit, Vista or later", 5, 0, 0}, &vista},
        {{"32-bit, Server 2003", 4, 0, 0}, &nt},
        {{"32-bit, XP", 3, 0, 0}, &nt},
        {{"32-bit, 2000", 2, 0, 0}, &nt},
        {{"32-bit, NT 4", 1, 0, 0}, &nt},
        {{"Windows 9x", 0, 0, 0}, &w9x},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Platform.Name);
        Use(c.Platform);
        DRIVERFILESSYSTEM system;
        // Asks the fakes for version, WOW64 and bitness and picks the file set from them. The
        // records are then looked up from that set and not from the platform, so files and records
        // cannot follow different decisions. The set is dereferenced next, which is why its check
        // is an ASSERT.
        DriverFilesSystem(&system);
        ASSERT_TRUE(system.Files);
        const FAXPRINTERRECORDS &records = FaxPrinterRecordsFor(*system.Files);
        const COLUMN &col = *c.Column;

        DRIVER_INFO_3A driver;
        // Fills the record with a pattern first. A field that FillDriverRecord leaves alone then
        // holds 0xEE bytes instead of a zero that might pass for a value that was set.
        memset(&driver, 0xEE, sizeof(driver));
        FillDriverRecord(records, "OndelFax", &driver);
        EXPECT_EQ(col.Version, driver.cVersion);
        EXPECT_STREQ("OndelFax", driver.pName);
        EXPECT_STREQ(col.Environment, driver.pEnvironment);
        EXPECT_STREQ(col.DriverPath, driver.pDriverPath);
        EXPECT_STREQ(col.DataFile, driver.pDataFile);
        EXPECT_STREQ(col.ConfigFile, driver.pConfigFile);
        EXPECT_STREQ(col.HelpFile, driver.pHelpFile);
        // The spooler takes this field as one multi-string, so it is split before the comparison.
        // The order of the names counts too: the driver's own file comes first, and the check
        // against DriverFiles[0] below relies on that.
        EXPECT_EQ(col.Dependent, MultiString(driver.pDependentFiles));
        // EXPECT_STREQ tells "" from a null pointer, so the record must carry an empty monitor
        // name and not a missing one.
        EXPECT_STREQ("", driver.pMonitorName);
        EXPECT_STREQ("RAW", driver.pDefaultDataType);

        MONITOR_INFO_2A monitor;
        memset(&monitor, 0xEE, sizeof(monitor));
        FillMonitorRecord(records, "OndelFax Port Monitor", &monitor);
        EXPECT_STREQ("OndelFax Port Monitor", monitor.pName);
        EXPECT_EQ(Text(col.CallEnvironment), Text(monitor.pEnvironment));
        EXPECT_STREQ(col.MonitorLibrary, monitor.pDLLName);
        // The library registered is the one the routine puts in place.
        EXPECT_STREQ(system.Files->MonitorFile, monitor.pDLLName);
        // The driver's own files are those the routine puts in place.
        EXPECT_STREQ(system.Files->DriverFiles[0], col.Dependent[0].c_str());

        EXPECT_EQ(Text(col.CallEnvironment), Text(records.CallEnvironment));
        EXPECT_EQ(col.Unidrv, records.UnidrvCopies);
        EXPECT_EQ(col.Retry, records.RetryWithoutEnvironment);
    }
}

TEST(Records, ThePrinterRecordSetsFiveFields) {
    PRINTER_INFO_2A p;
    // With the 0xEE pattern a field that was not cleared shows as a wild pointer or as 0xEEEEEEEE.
    // The two loops below can therefore prove that everything apart from the five named fields was
    // set to zero.
    memset(&p, 0xEE, sizeof(p));
    FillPrinterRecord("Fax im Buero", "OndelFax", "OndelFax:", &p);
    EXPECT_STREQ("Fax im Buero", p.pPrinterName);
    EXPECT_STREQ("OndelFax:", p.pPortName);
    EXPECT_STREQ("OndelFax", p.pDriverName);
    EXPECT_STREQ("WINPRINT", p.pPrintProcessor);
    EXPECT_EQ(0x4000u, p.Attributes);
    // pDatatype is among the fields that must be null. Wine refuses such a record, and the tests
    // against its spooler work around that in WineAddPrinter instead of changing the record.
    const void *pointers[] = {p.pServerName, p.pShareName,  p.pComment,    p.pLocation,
                              p.pDevMode,    p.pSepFile,    p.pDatatype,   p.pParameters,
                              p.pSecurityDescriptor};
    for (const void *ptr : pointers)
        EXPECT_EQ(nullptr, ptr);
    const DWORD numbers[] = {p.Priority, p.DefaultPriority, p.StartTime, p.UntilTime,
                             p.Status,   p.cJobs,           p.AveragePPM};
    for (DWORD n : numbers)
        EXPECT_EQ(0u, n);
}

// ---- the columns against a recording spooler ---------------------------------

std::vector<std::string> UnidrvCopies() {
    // Gives the log lines of the copies from "3\" up into the driver folder, in the order the hook
    // makes them. The first is "copy C:\drv\3\UNIDRV.DLL C:\drv\UNIDRV.DLL keep". The "keep" is
    // part of the rule: a file already in the driver folder must not be overwritten.
    std::vector<std::string> lines;
    for (const char *name : {"UNIDRV.DLL", "UNIDRVUI.DLL", "UNIDRV.HLP", "UNIRES.DLL", "STDNAMES.GPD"})
        lines.push_back(std::string("copy C:\\drv\\3\\") + name + " C:\\drv\\" + name + " keep");
    return lines;
}
std::vector<std::string> UnidrvDeletes() {
    // Names the targets of UnidrvCopies in the same order. The files in "3\" do not appear,
    // because the hook takes away only its copies and leaves the sources.
    std::vector<std::string> lines;
    for (const char *name : {"UNIDRV.DLL", "UNIDRVUI.DLL", "UNIDRV.HLP", "UNIRES.DLL", "STDNAMES.GPD"})
        lines.push_back(std::string("delete C:\\drv\\") + name);
    return lines;
}
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const std::vector<std::string> &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(Injected, EachColumnInstallsItsRecords) {
    // The whole log is compared, so the order is checked along with the calls: Unidrv copies,
    // driver, monitor, printer, close, and the copies deleted last. The WOW64 row also shows that
    // an installation never switches redirection. XP and Windows 98 have no copies and therefore
    // no deletions.
    struct CASE {
        PLATFORM Platform;
        std::vector<std::string> Log;
    } cases[] = {
        {k64BitProcess,
         Joined({UnidrvCopies(),
                 {"AddPrinterDriver OndelFax env Windows x64",
                  "AddMonitor OndelFax Port Monitor ONDELPORTX64.DLL env <NULL>", "AddPrinter OndelFax on OndelFax:",
                  "ClosePrinter added"},
                 UnidrvDeletes()})},
        {kWow64,
         Joined({UnidrvCopies(),
                 {"AddPrinterDriver OndelFax env Windows x64",
                  "AddMonitor OndelFax Port Monitor ONDELPORTX64.DLL env <NULL>", "AddPrinter OndelFax on OndelFax:",
                  "ClosePrinter added"},
                 UnidrvDeletes()})},
        {kVista32,
         Joined({UnidrvCopies(),
                 {"AddPrinterDriver OndelFax env Windows NT x86",
                  "AddMonitor OndelFax Port Monitor ONDELPORTNT.DLL env <NULL>", "AddPrinter OndelFax on OndelFax:",
                  "ClosePrinter added"},
                 UnidrvDeletes()})},
        {kXp,
         {"AddPrinterDriver OndelFax env Windows NT x86", "AddMonitor OndelFax Port Monitor ONDELPORTNT.DLL env <NULL>",
          "AddPrinter OndelFax on OndelFax:", "ClosePrinter added"}},
        {kWindows98,
         {"AddPrinterDriver OndelFax env Windows 4.0",
          "AddMonitor OndelFax Port Monitor ONDELPORT9x.DLL env Windows 4.0", "AddPrinter OndelFax on OndelFax:",
          "ClosePrinter added"}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Platform.Name);
        Use(c.Platform);
        EXPECT_EQ(1, InstallFaxPrinter("OndelFax", "OndelFax Port Monitor", "OndelFax", "OndelFax:"));
        EXPECT_EQ(c.Log, Fake.Log);
    }
    EXPECT_EQ("", Texts(Boxes.Seen));
}

TEST_F(Injected, AFailingSpoolerCallStopsTheInstallationWithItsBox) {
    // The literal is broken after \xFC because a hex escape takes in all hex digits that follow:
    // "\xFCber" would be read as \xFCbe and then "r". The bytes are ANSI characters, as the box is
    // shown through the ANSI function.
    const char *server2003 =
        "\nPrinter Installation failed - Please read more information about\n"
        "installing printer drivers under Windows 2003 or higher in the\n"
        "online help (Tips/Questions/Problems).\n\n\n"
        "Drucker Installation fehlgeschlagen - Bitte lesen Sie weitere\n"
        "Informationen \xFC"
        "ber die Installation von Druckertreibern unter\n"
        "Windows 2003 oder h\xF6"
        "her in der Onlinehilfe\n"
        "(Tipps/Fragen/Probleme).\n";
    // One failure per row, except where the second try succeeds. Calls shows where the
    // installation stops: a refused monitor leaves no AddPrinter, a refused driver leaves neither.
    // For the printer step the text depends on the version, with Server 2003 getting the long one,
    // under WOW64 too, and other versions the code in "Printer Installation rc=".
    struct CASE {
        const char *Name;
        PLATFORM Platform;
        std::vector<DWORD> DriverErrors;
        DWORD MonitorError, PrinterError;
        int Result;
        std::string Box;                 // "" none
        std::vector<std::string> Calls;  // the spooler's installation calls, in order
        bool CopiesDeleted;
    } cases[] = {
        {"64-bit: a refused environment is tried once more without one", k64BitProcess, {1804}, 0, 0, 1, "",
         {"AddPrinterDriver OndelFax env Windows x64", "AddPrinterDriver OndelFax env <NULL>", "AddMonitor",
          "AddPrinter"},
         true},
        {"WOW64: the same", kWow64, {1804}, 0, 0, 1, "",
         {"AddPrinterDriver OndelFax env Windows x64", "AddPrinterDriver OndelFax env <NULL>", "AddMonitor",
          "AddPrinter"},
         true},
        {"64-bit: the second refusal is reported with its own code", k64BitProcess, {1804, 2}, 0, 0, 0,
         "PrinterDriver Installation rc=2\n",
         {"AddPrinterDriver OndelFax env Windows x64", "AddPrinterDriver OndelFax env <NULL>"}, false},
        {"32-bit Vista: no second try", kVista32, {1797}, 0, 0, 0, "PrinterDriver Installation rc=1797\n",
         {"AddPrinterDriver OndelFax env Windows NT x86"}, false},
        {"XP: the monitor is refused", kXp, {}, 126, 0, 0, "PortMonitor Installation rc=126\n",
         {"AddPrinterDriver OndelFax env Windows NT x86", "AddMonitor"}, false},
        {"64-bit: the printer is refused, the Unidrv copies stay", k64BitProcess, {}, 0, 1801, 0,
         "Printer Installation rc=1801\n",
         {"AddPrinterDriver OndelFax env Windows x64", "AddMonitor", "AddPrinter"}, false},
        {"Server 2003: the printer is refused", kServer2003, {}, 0, 5, 0, server2003,
         {"AddPrinterDriver OndelFax env Windows NT x86", "AddMonitor", "AddPrinter"}, false},
        {"Server 2003 x64 under WOW64: the same text", {"WOW64 on Server 2003 x64", 4, 1, 0}, {}, 0, 5, 0,
         server2003, {"AddPrinterDriver OndelFax env Windows x64", "AddMonitor", "AddPrinter"}, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        Use(c.Platform);
        // Use() leaves these alone, and DriverErrors may still hold entries that a case did not
        // use up, so each round sets all three.
        Fake.DriverErrors = c.DriverErrors;
        Fake.MonitorError = c.MonitorError;
        Fake.PrinterError = c.PrinterError;
        Boxes.Seen.clear();
        EXPECT_EQ(c.Result, InstallFaxPrinter("OndelFax", "OndelFax Port Monitor", "OndelFax", "OndelFax:"));
        std::vector<std::string> calls;
        bool deleted = false;
        for (const std::string &line : Fake.Log) {
            // "AddPrinter" is a prefix of "AddPrinterDriver", so the longer name has to be tested
            // first. In the other order each driver call would be counted as a printer call.
            // Driver lines are kept whole because the environment tells the first try from the
            // second.
            if (line.rfind("AddPrinterDriver", 0) == 0)
                calls.push_back(line);
            else if (line.rfind("AddMonitor", 0) == 0)
                calls.push_back("AddMonitor");
            else if (line.rfind("AddPrinter", 0) == 0)
                calls.push_back("AddPrinter");
            else if (line.rfind("delete", 0) == 0)
                deleted = true;
        }
        EXPECT_EQ(c.Calls, calls);
        // The Unidrv copies are deleted only after a complete installation. After a failure they
        // stay, in the 64-bit rows as on Vista. In the XP and Server 2003 rows there are none to
        // delete.
        EXPECT_EQ(c.CopiesDeleted, deleted);
        if (c.Box.empty()) {
            EXPECT_EQ("", Texts(Boxes.Seen));
            continue;
        }
        // An ASSERT, since the checks below read the first box. It also makes sure that one
        // failure gives one box and not a further one for the steps that were skipped.
        ASSERT_EQ(1u, Boxes.Seen.size());
        EXPECT_EQ(c.Box, Boxes.Seen[0].Text);
        EXPECT_EQ(nullptr, Boxes.Seen[0].Owner);
        EXPECT_EQ("Installation", Boxes.Seen[0].Title);
        EXPECT_EQ((unsigned)(MB_OK | MB_ICONERROR | MB_SETFOREGROUND), Boxes.Seen[0].Style);
    }
}

TEST_F(Injected, RemovalWaitsAfterEachStepWithTheColumnsEnvironment) {
    // With a printer that opens there are four waits: after deleting it, after closing it, after
    // the monitor and after the driver. When it does not open, as in the XP row, the first two
    // steps are left out with their waits, the rest goes on and the result is still 1. The 64-bit
    // row passes a null environment although its driver record says "Windows x64".
    struct CASE {
        PLATFORM Platform;
        bool Opens;
        std::vector<std::string> Log;
    } cases[] = {
        {k64BitProcess, true,
         {"OpenPrinter Fax im Buero", "DeletePrinter", "wait 500", "ClosePrinter opened", "wait 500",
          "DeleteMonitor OndelFax Port Monitor env <NULL>", "wait 500", "DeletePrinterDriver OndelFax env <NULL>",
          "wait 500"}},
        {kXp, false,
         {"OpenPrinter Fax im Buero", "DeleteMonitor OndelFax Port Monitor env <NULL>", "wait 500",
          "DeletePrinterDriver OndelFax env <NULL>", "wait 500"}},
        {kWindows98, true,
         {"OpenPrinter Fax im Buero", "DeletePrinter", "wait 500", "ClosePrinter opened", "wait 500",
          "DeleteMonitor OndelFax Port Monitor env Windows 4.0", "wait 500",
          "DeletePrinterDriver OndelFax env Windows 4.0", "wait 500"}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Platform.Name);
        Use(c.Platform);
        Fake.PrinterOpens = c.Opens;
        EXPECT_EQ(1, RemoveFaxPrinter("Fax im Buero", "OndelFax Port Monitor", "OndelFax"));
        EXPECT_EQ(c.Log, Fake.Log);
    }
}

TEST_F(Injected, OnlyTheOwnFilesAreDeleted) {
    // Only the driver's own files and the monitor library may appear. The Unidrv and RASDD files,
    // though listed as dependent files in the records, belong to the system. The subfolder follows
    // the record version, "3\" or "2\", and Windows 98 has none. The 64-bit row right after WOW64
    // would also show a redirection that was not restored.
    struct CASE {
        PLATFORM Platform;
        std::vector<std::string> Log;
    } cases[] = {
        // Redirection is off for every deletion under WOW64 (the system
        // folder would be the 32-bit one), and never switched for a 64-bit
        // process, which has none.
        {kWow64,
         {"redirection off", "delete C:\\sys\\ONDELPORTX64.DLL (off)", "delete C:\\drv\\3\\ONDELX64.DLL (off)",
          "delete C:\\drv\\3\\ONDELX64.GPD (off)", "delete C:\\drv\\ONDELX64.DLL (off)",
          "delete C:\\drv\\ONDELX64.GPD (off)", "redirection restored"}},
        {k64BitProcess,
         {"delete C:\\sys\\ONDELPORTX64.DLL", "delete C:\\drv\\3\\ONDELX64.DLL", "delete C:\\drv\\3\\ONDELX64.GPD",
          "delete C:\\drv\\ONDELX64.DLL", "delete C:\\drv\\ONDELX64.GPD"}},
        {kVista32,
         {"delete C:\\sys\\ONDELPORTNT.DLL", "delete C:\\drv\\3\\ONDELWDM.DLL", "delete C:\\drv\\3\\ONDELWDM.GPD",
          "delete C:\\drv\\ONDELWDM.DLL", "delete C:\\drv\\ONDELWDM.GPD"}},
        {kServer2003,
         {"delete C:\\sys\\ONDELPORTNT.DLL", "delete C:\\drv\\2\\ONDELPRN.DLL", "delete C:\\drv\\ONDELPRN.DLL"}},
        {kWindows98, {"delete C:\\sys\\ONDELPORT9x.DLL", "delete C:\\drv\\ONDELPRN.DRV"}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Platform.Name);
        Use(c.Platform);
        EXPECT_EQ(1, RemoveDriverFiles());
        EXPECT_EQ(c.Log, Fake.Log);
    }
}

TEST_F(Injected, EventsWithoutWorkAskNothing) {
    Use(k64BitProcess);
    // Covers the neighbours of the real event numbers and arguments that almost match: "ADDPRINTER
    // " with a space at its end and "ADD" are not the command, and 255 and 257 ignore it. The log
    // holds file and spooler operations but not the questions for version or bitness, so the test
    // proves that nothing was touched.
    struct CASE {
        int Event;
        const char *Argument;
    } cases[] = {{1, NULL}, {2, "C:\\Ondel"}, {4, NULL}, {0, NULL},     {-1, "ADDPRINTER"}, {999, NULL},
                 {255, "ADDPRINTER"},        {257, "REMOVEPRINTER"},   {256, NULL},        {256, ""},
                 {256, "REBOOT"},            {256, "ADDPRINTER "},     {256, "ADD"}};
    for (const CASE &c : cases) {
        EXPECT_EQ(1, Spoolprep(c.Event, c.Argument)) << c.Event << " " << Text(c.Argument);
        // The text after the check is built only when it fails, so reading Fake.Log[0] does not
        // happen on an empty log.
        EXPECT_TRUE(Fake.Log.empty()) << c.Event << " " << Text(c.Argument) << ": " << Fake.Log[0];
        Fake.Log.clear();
    }
    EXPECT_EQ("", Texts(Boxes.Seen));
}

// ---- Wine's spooler -----------------------------------------------------------------

const char kPrinter[] = "OndelFax";
// The tests delete this key as a tree, and the print test adds a port below it.
const char kMonitorKey[] = "System\\CurrentControlSet\\Control\\Print\\Monitors\\OndelFax Port Monitor";

std::string SystemFolder() {
    char folder[MAX_PATH] = "";
    GetSystemDirectoryA(folder, sizeof(folder));
    return folder;
}

std::string DriverFolder() {
    char folder[MAX_PATH * 2] = "";
    DWORD needed = 0;
    // A null environment means that of this process. The path comes without a closing backslash,
    // which the callers add before "3" or a file name.
    GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)folder, sizeof(folder), &needed);
    return folder;
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct PRINTER {
    std::string Name, Port, Driver;
    DWORD Attributes;
};
std::vector<PRINTER> Printers() {
    std::vector<PRINTER> list;
    DWORD needed = 0, returned = 0;
    // The first call only asks for the size, the second fills the buffer. With no printers the
    // size stays 0 and the empty list is returned. The records point into the buffer, so each
    // string is copied into a PRINTER before the buffer goes.
    EnumPrintersW(PRINTER_ENUM_LOCAL, NULL, 2, NULL, 0, &needed, &returned);
    if (!needed)
        return list;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, NULL, 2, buffer.data(), needed, &needed, &returned))
        return list;
    auto narrow = [](const WCHAR *w) {
        char s[512] = "";
        if (w)
            WideCharToMultiByte(CP_ACP, 0, w, -1, s, sizeof(s), NULL, NULL);
        return std::string(s);
    };
    const PRINTER_INFO_2W *p = (const PRINTER_INFO_2W *)buffer.data();
    for (DWORD i = 0; i < returned; i++)
        list.push_back({narrow(p[i].pPrinterName), narrow(p[i].pPortName), narrow(p[i].pDriverName), p[i].Attributes});
    return list;
}
std::string Names(const std::vector<PRINTER> &printers) {
    std::string all;
    for (const PRINTER &p : printers)
        all += "\"" + p.Name + "\" on " + p.Port + ", ";
    return all;
}

// The printers of the fax driver.
std::vector<PRINTER> FaxPrinters() {
    // Printers are matched by driver and not by name, so one the user renamed is still found. Case
    // is ignored: ARenamedFaxPrinterIsFoundRenewedAndRemoved registers its printer with
    // "ONDELFAX".
    std::vector<PRINTER> fax;
    for (const PRINTER &p : Printers())
        if (lstrcmpiA(p.Driver.c_str(), "OndelFax") == 0)
            fax.push_back(p);
    return fax;
}

// The monitor's library, "" when the monitor is not listed.
std::string MonitorLibrary() {
    DWORD needed = 0, returned = 0;
    EnumMonitorsA(NULL, 2, NULL, 0, &needed, &returned);
    // At least one byte, so that data() has a buffer to give when no monitor is installed. The
    // same is done for the drivers in FaxDriver.
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (!EnumMonitorsA(NULL, 2, buffer.data(), needed, &needed, &returned))
        return "";
    const MONITOR_INFO_2A *m = (const MONITOR_INFO_2A *)buffer.data();
    for (DWORD i = 0; i < returned; i++)
        if (strcmp(m[i].pName, "OndelFax Port Monitor") == 0)
            return m[i].pDLLName ? m[i].pDLLName : "<NULL>";
    return "";
}

// Listed tells whether the driver was found at all. The other fields keep their defaults when it
// was not, so a test checks Listed before it relies on them.
struct DRIVER {
    bool Listed = false;
    DWORD Version = 0;
    std::string Environment, DataFile, DriverPath;
    std::vector<std::string> Dependent;
};
DRIVER FaxDriver() {
    DRIVER d;
    DWORD needed = 0, returned = 0;
    EnumPrinterDriversA(NULL, NULL, 3, NULL, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (!EnumPrinterDriversA(NULL, NULL, 3, buffer.data(), needed, &needed, &returned))
        return d;
    const DRIVER_INFO_3A *info = (const DRIVER_INFO_3A *)buffer.data();
    for (DWORD i = 0; i < returned; i++)
        if (strcmp(info[i].pName, "OndelFax") == 0) {
            d.Listed = true;
            d.Version = info[i].cVersion;
            d.Environment = Text(info[i].pEnvironment);
            d.DataFile = Text(info[i].pDataFile);
            d.DriverPath = Text(info[i].pDriverPath);
            d.Dependent = MultiString(info[i].pDependentFiles);
        }
    return d;
}

std::string Hex(const BYTE *data, DWORD size) {
    std::string s;
    char two[3];
    for (DWORD i = 0; i < size; i++) {
        snprintf(two, sizeof(two), "%02x", data[i]);
        s += two;
    }
    return s;
}

// Every key and value below the key, one line each.
void Snapshot(HKEY root, const std::string &path, std::vector<std::string> &lines) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    lines.push_back("[" + path + "]");
    for (DWORD i = 0;; i++) {
        char name[512];
        // The sizes go in as buffer lengths and come back as the lengths used. The first call,
        // without a data buffer, gives the size of the data. After it namesize holds the length of
        // this name, so it has to be set back to the full buffer before the second call, which
        // would otherwise find the buffer too short.
        DWORD namesize = sizeof(name), type = 0, size = 0;
        if (RegEnumValueA(key, i, name, &namesize, NULL, &type, NULL, &size) != ERROR_SUCCESS)
            break;
        std::vector<BYTE> data(size + 2);
        namesize = sizeof(name);
        size = (DWORD)data.size();
        RegEnumValueA(key, i, name, &namesize, NULL, &type, data.data(), &size);
        lines.push_back(std::string(name) + " " + std::to_string(type) + " " + Hex(data.data(), size));
    }
    // The names of the subkeys are collected first and the key is closed before going deeper. The
    // recursion therefore holds one open key at a time, however deep the tree is.
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; i++) {
        char name[512];
        DWORD namesize = sizeof(name);
        if (RegEnumKeyExA(key, i, name, &namesize, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        subkeys.push_back(name);
    }
    RegCloseKey(key);
    for (const std::string &sub : subkeys)
        Snapshot(root, path + "\\" + sub, lines);
}

// The spooler's registry keys and the files of the folders the hook writes.
std::vector<std::string> State() {
    std::vector<std::string> lines;
    Snapshot(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print", lines);
    for (const std::string &folder : {DriverFolder(), DriverFolder() + "\\3"})
        for (const std::string &name : FilesIn(folder))
            lines.push_back(folder + "\\" + name + " " + ReadText(folder + "\\" + name).substr(0, 40));
    // Adds only 1 or 0 for whether the library is there, so a change of its contents would not
    // show in this line.
    lines.push_back("monitor library " + std::to_string(Exists(SystemFolder() + "\\ONDELPORTX64.DLL")));
    return lines;
}

std::string UserName() {
    // The buffer is one byte longer than the size passed on and starts zeroed, so the text always
    // ends in a zero. If the call fails the result is "".
    char user[257] = "";
    DWORD size = 256;
    GetUserNameA(user, &size);
    return user;
}

std::string SpoolFolder() {
    char common[MAX_PATH] = "";
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD size = sizeof(common);
        RegQueryValueExA(key, "Common AppData", NULL, NULL, (BYTE *)common, &size);
        RegCloseKey(key);
    }
    return std::string(common) + "\\Arvex\\Ondel";
}

std::set<std::string> JobFiles() {
    // A set, so that the print test can take the names from before the print away from those after
    // it. Job files left by earlier prints then do no harm.
    std::set<std::string> names;
    for (const std::string &name : FilesIn(SpoolFolder()))
        if (name.rfind("ondfax_", 0) == 0)
            names.insert(name);
    return names;
}

const char *const kUnidrv[] = {"UNIDRV.DLL", "UNIDRVUI.DLL", "UNIDRV.HLP", "UNIRES.DLL", "STDNAMES.GPD"};

// Wine's spooler in this process; the hook's waits are recorded instead of
// slept (the spooler here is synchronous).
class Spooler : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Clears away what a run that ended early may have left, since the spooler's registry keys
        // and the system folders outlive the process. The install folder is then built once and
        // shared by all tests of the class, so a test that changes it has to put it back.
        RemoveInstallation();
        Install = FullPath("install");
        RemoveTree(Install);
        CreateDirectoryA(Install.c_str(), NULL);
        WriteText(Install + "\\ONDELX64.DLL", "stand-in printer driver, install folder");
        WriteText(Install + "\\ONDELX64.GPD", "*GPDSpecVersion: \"1.0\"\r\n*ModelName: \"OndelFax\"\r\n");
        CopyFileA(ONDELPORT_DLL, (Install + "\\ONDELPORTX64.DLL").c_str(), FALSE);
        // The system's Unidrv files where Windows keeps them; those the
        // prefix has already are left as they are.
        std::string three = DriverFolder() + "\\3";
        CreateDirectoryA(DriverFolder().c_str(), NULL);
        CreateDirectoryA(three.c_str(), NULL);
        for (const char *name : kUnidrv) {
            std::string path = three + "\\" + name;
            // Only files written here go into Made, and TearDownTestSuite deletes just those. The
            // text begins with "system ", by which RemoveTakesPrinterMonitorDriverAndTheOwnFiles
            // later sees that they were not overwritten.
            if (!Exists(path)) {
                WriteText(path, std::string("system ") + name);
                Made.push_back(path);
            }
        }
    }
    static void TearDownTestSuite() {
        RemoveInstallation();
        for (const std::string &path : Made)
            DeleteFileA(path.c_str());
        Made.clear();
        RemoveTree(Install);
    }
    // Everything the hook could have left, through the system's calls.
    static void RemoveInstallation() {
        // Printers go first, then monitor and driver, because the spooler does not delete a driver
        // that a printer still uses. FaxPrinters returns a copy, so deleting inside the loop does
        // not disturb it. Results are ignored here, as most tests leave only some of these things
        // behind.
        for (const PRINTER &p : FaxPrinters()) {
            HANDLE h = NULL;
            // DeletePrinter needs a handle opened with administrative access, which opening
            // without defaults does not ask for.
            PRINTER_DEFAULTSA defaults = {NULL, NULL, PRINTER_ALL_ACCESS};
            if (OpenPrinterA((LPSTR)p.Name.c_str(), &h, &defaults)) {
                DeletePrinter(h);
                ClosePrinter(h);
            }
        }
        DeleteMonitorA(NULL, NULL, (LPSTR) "OndelFax Port Monitor");
        DeletePrinterDriverA(NULL, NULL, (LPSTR) "OndelFax");
        // Takes away what DeleteMonitor may leave of the key, including the "Ports" subkey that
        // the print test creates itself.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kMonitorKey);
        std::string driver = DriverFolder();
        for (const char *name : {"ONDELX64.DLL", "ONDELX64.GPD"}) {
            DeleteFileA((driver + "\\" + name).c_str());
            DeleteFileA((driver + "\\3\\" + name).c_str());
        }
        for (const char *name : kUnidrv)
            DeleteFileA((driver + "\\" + name).c_str());
        DeleteFileA((SystemFolder() + "\\ONDELPORTX64.DLL").c_str());
    }

    void SetUp() override {
        Waits.clear();
        gWaits = &Waits;
        gDatatypes = &Datatypes;
        // Members left null stand for the system's own functions. Only the waits and AddPrinter
        // are replaced here, and everything else reaches Wine's spooler and the real folders.
        SPOOLPREPPLATFORM platform = {};
        platform.Wait = &RecordWait;
        platform.AddPrinter = &WineAddPrinter;
        // The seam is given a pointer, so the platform has to outlive SetUp. The local variable
        // would be gone once this function returns, while the member lives until the test is over.
        Platform = platform;
        Previous = SpoolprepUsePlatform(&Platform);
    }
    void TearDown() override {
        // The previous platform is put back before gWaits and gDatatypes are cleared, since
        // RecordWait and WineAddPrinter use those pointers without a check.
        SpoolprepUsePlatform(Previous);
        gWaits = nullptr;
        // Makes up for the "RAW" that WineAddPrinter fills in: whatever Wine was given, the hook
        // itself must have passed no data type. A test that adds no printer through the shim has
        // an empty list and passes.
        for (const std::string &datatype : Datatypes)
            EXPECT_EQ("<NULL>", datatype) << "the printer's data type is the driver's";
        gDatatypes = nullptr;
        RemoveInstallation();
    }

    static void RecordWait(DWORD ms) { gWaits->push_back(ms); }
    // Wine's AddPrinter refuses a printer without a data type (Windows takes
    // the driver's default, "RAW"): the record goes to Wine with "RAW" put
    // in, and what the hook passed is checked at the end of the test.
    static HANDLE WineAddPrinter(PRINTER_INFO_2A *info) {
        gDatatypes->push_back(Text(info->pDatatype));
        // Works on a copy, so the hook's own record stays as it was. The strings are shared with
        // it, and only the pointer to the data type is changed.
        PRINTER_INFO_2A wine = *info;
        if (!wine.pDatatype)
            wine.pDatatype = (LPSTR) "RAW";
        return AddPrinterA(NULL, 2, (LPBYTE)&wine);
    }

    // The fax printer as "ADDPRINTER" leaves it, and nothing else.
    static void ExpectInstalled(const std::string &name) {
        std::vector<PRINTER> fax = FaxPrinters();
        // An ASSERT in a helper ends the helper and not the test that called it. The test goes on
        // to its later checks even when this one fails.
        ASSERT_EQ(1u, fax.size()) << Names(fax);
        EXPECT_EQ(name, fax[0].Name);
        EXPECT_EQ("OndelFax:", fax[0].Port);
        EXPECT_EQ(0x4000u, fax[0].Attributes);
        EXPECT_EQ("ONDELPORTX64.DLL", MonitorLibrary());
        DRIVER driver = FaxDriver();
        EXPECT_TRUE(driver.Listed);
        EXPECT_EQ(3u, driver.Version);
        EXPECT_EQ("Windows x64", driver.Environment);
        // The spooler gives back full paths where the hook passed plain names, so the name is
        // looked for inside the path.
        EXPECT_NE(std::string::npos, driver.DataFile.find("ONDELX64.GPD")) << driver.DataFile;
        EXPECT_NE(std::string::npos, driver.DriverPath.find("UNIDRV.DLL")) << driver.DriverPath;
        ASSERT_FALSE(driver.Dependent.empty());
        EXPECT_NE(std::string::npos, driver.Dependent[0].find("ONDELX64.DLL")) << driver.Dependent[0];
    }
    // Looks at printer, monitor and driver only. Whether the files are in place is a separate
    // question, since after "REMOVEPRINTER" they have to stay.
    static void ExpectNothingInstalled() {
        EXPECT_EQ("", Names(FaxPrinters()));
        EXPECT_EQ("", MonitorLibrary());
        EXPECT_FALSE(FaxDriver().Listed);
    }
    // The Unidrv files: the copies in the driver folder gone, the
    // system's in "3\" as they were.
    static void ExpectUnidrvAsTheSystemHasThem() {
        for (const char *name : kUnidrv) {
            EXPECT_FALSE(Exists(DriverFolder() + "\\" + name)) << name;
            EXPECT_TRUE(Exists(DriverFolder() + "\\3\\" + name)) << name;
        }
    }

    static std::string Install;
    static std::vector<std::string> Made;
    // Static, because RecordWait and WineAddPrinter are passed as plain functions. Both pointers
    // lead to the vectors of the running test, which SetUp connects and TearDown releases.
    static std::vector<DWORD> *gWaits;
    static std::vector<std::string> *gDatatypes;
    std::vector<DWORD> Waits;
    std::vector<std::string> Datatypes;
    SPOOLPREPPLATFORM Platform;
    const SPOOLPREPPLATFORM *Previous = nullptr;
    BOXES Boxes;
};
std::string Spooler::Install;
std::vector<std::string> Spooler::Made;
std::vector<DWORD> *Spooler::gWaits = nullptr;
std::vector<std::string> *Spooler::gDatatypes = nullptr;

TEST_F(Spooler, AddPrinterInstallsOnceAndRemovePrinterLeavesTheFiles) {
    // Event 8 without a fax printer: the files, no printer.
    ASSERT_EQ(1, Spoolprep(8, Install.c_str()));
    EXPECT_EQ("stand-in printer driver, install folder", ReadText(DriverFolder() + "\\ONDELX64.DLL"));
    EXPECT_TRUE(Exists(DriverFolder() + "\\ONDELX64.GPD"));
    EXPECT_TRUE(Exists(SystemFolder() + "\\ONDELPORTX64.DLL"));
    ExpectNothingInstalled();

    // Event 8 put the files in place, and only this call creates printer, monitor and driver. The
    // Unidrv copies it needs for that must be gone again afterwards.
    EXPECT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    ExpectInstalled("OndelFax");
    ExpectUnidrvAsTheSystemHasThem();
    EXPECT_EQ("", Texts(Boxes.Seen));

    // A fax printer is there: nothing changes, whatever the case.
    std::vector<std::string> before = State();
    Waits.clear();
    EXPECT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    EXPECT_EQ(1, Spoolprep(256, "addprinter"));
    EXPECT_EQ(before, State());
    // The first "ADDPRINTER" may have recorded waits, hence the clear above. An empty list now
    // shows that the printer was not taken away and added again, which an equal state before and
    // after would not reveal.
    EXPECT_TRUE(Waits.empty());

    // "REMOVEPRINTER" takes printer, monitor and driver away; the files
    // stay for a later "ADDPRINTER".
    EXPECT_EQ(1, Spoolprep(256, "RemovePrinter"));
    ExpectNothingInstalled();
    // All files are still in place, so the next "ADDPRINTER" works without another event 8.
    EXPECT_EQ(1, CheckDriverFiles());
    EXPECT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    ExpectInstalled("OndelFax");
    EXPECT_EQ("", Texts(Boxes.Seen));
}

TEST_F(Spooler, APrinterRefusedWithoutADataTypeIsAddedWithTheDriversOwn) {
    // Wine's own AddPrinter, which refuses the record without a data type.
    Platform.AddPrinter = NULL;
    // Replaces the platform of SetUp. The pointer returned is dropped on purpose, as Previous
    // already holds the one TearDown has to restore. The shim is out of use here, so Datatypes
    // stays empty.
    SpoolprepUsePlatform(&Platform);
    ASSERT_EQ(1, Spoolprep(8, Install.c_str()));
    EXPECT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    ExpectInstalled("OndelFax");
    EXPECT_EQ("", Texts(Boxes.Seen));
}

TEST_F(Spooler, APrintAfterAddPrinterEndsAsAJobFile) {
    ASSERT_EQ(1, Spoolprep(8, Install.c_str()));
    ASSERT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    ExpectInstalled("OndelFax");
    // Wine's spooler finds the monitor of a port by its key in the
    // monitor's "Ports" (test-only).
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kMonitorKey) + "\\Ports\\OndelFax:").c_str(),
                                             0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL));
    RegCloseKey(key);

    using namespace faxfixtures;
    std::vector<PAGE> pages = {{0, Rows({1, 2, -1, 3})}};
    // Taken before printing, so the new job file can be told from others already in the folder.
    std::set<std::string> before = JobFiles();
    HANDLE printer = NULL;
    ASSERT_TRUE(OpenPrinterA((LPSTR)kPrinter, &printer, NULL));
    // With the data type "RAW" the bytes go to the port unchanged, so the job file can be compared
    // with the pages that were sent.
    DOC_INFO_1A doc = {(LPSTR) "fax test", NULL, (LPSTR) "RAW"};
    ASSERT_NE(0u, StartDocPrinterA(printer, 1, (LPBYTE)&doc));
    std::string job = Job(pages);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(printer, (void *)job.data(), (DWORD)job.size(), &written));
    EXPECT_EQ(job.size(), written);
    EXPECT_TRUE(EndDocPrinter(printer));
    ClosePrinter(printer);

    std::vector<std::string> added;
    for (const std::string &name : JobFiles())
        if (!before.count(name))
            added.push_back(name);
    ASSERT_EQ(1u, added.size());
    std::string path = SpoolFolder() + "\\" + added[0];
    STRING user;
    int count = -1;
    // The name of the job file carries the user and a count. The count starts at -1 so that a
    // parser that leaves it alone does not pass for the expected 1.
    EXPECT_EQ(1, ParseFaxJobName(path.c_str(), user, count)) << path;
    EXPECT_EQ(UserName(), user.Buffer);
    EXPECT_EQ(1, count);
    std::string bytes = ReadText(path);
    SFFIMAGE sff("IMAGE SFF:", 4096);
    // Loads the file as an SFF image and decodes it. The decoded image must have the same bytes as
    // the document built from the pages, which covers the way from WritePrinter through the port
    // monitor to the file.
    sff.DataBuffer().Make((int)bytes.size(), bytes.data());
    std::unique_ptr<BASEIMAGE> base(sff.ToBase());
    ASSERT_TRUE(base);
    EXPECT_TRUE(Bytes(base->Bytes(), base->Bytes() + base->Length()) == Document(pages));
    // RemoveInstallation does not look into the spool folder, so the test deletes its own job
    // file.
    DeleteFileA(path.c_str());
}

TEST_F(Spooler, AddPrinterWithAFileMissingGivesZeroAndInstallsNothing) {
    ASSERT_EQ(1, Spoolprep(8, Install.c_str()));
    ASSERT_TRUE(DeleteFileA((DriverFolder() + "\\ONDELX64.GPD").c_str()));
    Waits.clear();
    // One missing file is enough for the result 0. The check comes before the removal that an
    // installation starts with, as the empty list of waits shows, and no box appears: the caller
    // learns of it from the result alone.
    EXPECT_EQ(0, Spoolprep(256, "ADDPRINTER"));
    ExpectNothingInstalled();
    EXPECT_TRUE(Waits.empty()) << "nothing was even removed";
    for (const char *name : kUnidrv)
        EXPECT_FALSE(Exists(DriverFolder() + "\\" + name)) << name;
    EXPECT_EQ("", Texts(Boxes.Seen));
}

TEST_F(Spooler, RemoveTakesPrinterMonitorDriverAndTheOwnFiles) {
    ASSERT_EQ(1, Spoolprep(8, Install.c_str()));
    ASSERT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    ExpectInstalled("OndelFax");
    Waits.clear();
    // The spooler's copies of the driver's own files, which event 3 deletes.
    EXPECT_TRUE(Exists(DriverFolder() + "\\3\\ONDELX64.DLL"));
    // Proves that the spooler did make its own copies. Without this the later checks that they are
    // gone would pass even if they had never been there.
    EXPECT_TRUE(Exists(DriverFolder() + "\\3\\ONDELX64.GPD"));
    EXPECT_EQ(1, Spoolprep(3, Install.c_str()));
    ExpectNothingInstalled();
    // One wait each after deleting the printer, closing it, deleting the monitor and deleting the
    // driver, the same sequence the removal test sees against the recording spooler.
    EXPECT_EQ((std::vector<DWORD>{500, 500, 500, 500}), Waits);
    for (const char *name : {"ONDELX64.DLL", "ONDELX64.GPD"}) {
        EXPECT_FALSE(Exists(DriverFolder() + "\\" + name)) << name;
        EXPECT_FALSE(Exists(DriverFolder() + "\\3\\" + name)) << name;
    }
    EXPECT_FALSE(Exists(SystemFolder() + "\\ONDELPORTX64.DLL"));
    EXPECT_EQ(0, CheckDriverFiles());
    ExpectUnidrvAsTheSystemHasThem();
    // Looks only at the files the tests wrote. When the prefix already had all five, Made is empty
    // and this loop checks nothing.
    for (const std::string &path : Made)
        EXPECT_EQ(0u, ReadText(path).rfind("system ", 0)) << path;
    // The install folder is the source, never touched.
    EXPECT_EQ((std::vector<std::string>{"ONDELPORTX64.DLL", "ONDELX64.DLL", "ONDELX64.GPD"}), FilesIn(Install));
    // Nothing there: event 3 again skips it all.
    EXPECT_EQ(1, Spoolprep(3, NULL));
    ExpectNothingInstalled();
    EXPECT_EQ("", Texts(Boxes.Seen));
}

TEST_F(Spooler, ARenamedFaxPrinterIsFoundRenewedAndRemoved) {
    ASSERT_EQ(1, Spoolprep(8, Install.c_str()));
    ASSERT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    // The user's rename: the printer of the fax driver under another name.
    HANDLE h = NULL;
    PRINTER_DEFAULTSA defaults = {NULL, NULL, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA((LPSTR)kPrinter, &h, &defaults));
    // The handle stays open after the deletion and still has to be closed.
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
    PRINTER_INFO_2A renamed = {};
    renamed.pPrinterName = (LPSTR) "Fax im Buero";
    renamed.pPortName = (LPSTR) "OndelFax:";
    renamed.pDriverName = (LPSTR) "ONDELFAX";   // the driver's name in any case
    renamed.pPrintProcessor = (LPSTR) "WINPRINT";
    renamed.pDatatype = (LPSTR) "RAW";   // Wine takes no printer without one
    renamed.Attributes = 0x4000;
    h = AddPrinterA(NULL, 2, (LPBYTE)&renamed);
    ASSERT_TRUE(h) << GetLastError();
    ClosePrinter(h);
    ASSERT_EQ(1u, FaxPrinters().size());

    // "ADDPRINTER" finds it and adds no second one.
    EXPECT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    // A search by the name "OndelFax" would find nothing here and add a second printer. The count
    // stays at one because the driver is what identifies it.
    ASSERT_EQ(1u, FaxPrinters().size());

    // Event 8 with a newer driver: the files renewed, the printer re-created
    // under the user's name.
    WriteText(Install + "\\ONDELX64.DLL", "stand-in printer driver, newer");
    EXPECT_EQ(1, Spoolprep(8, Install.c_str()));
    // Event 8 took the printer away and installed it anew, with the name it had before and not the
    // default one. ExpectInstalled also checks port, attributes, monitor and driver of the new
    // printer.
    ExpectInstalled("Fax im Buero");
    EXPECT_EQ("stand-in printer driver, newer", ReadText(DriverFolder() + "\\ONDELX64.DLL"));
    ExpectUnidrvAsTheSystemHasThem();

    EXPECT_EQ(1, Spoolprep(3, Install.c_str()));
    ExpectNothingInstalled();
    EXPECT_EQ("", Texts(Boxes.Seen));
    // The install folder is written once for the whole class, so the first driver text goes back
    // for the tests that compare with it.
    WriteText(Install + "\\ONDELX64.DLL", "stand-in printer driver, install folder");
}

TEST_F(Spooler, FilesInPlaceWithoutAPrinterRenewsTheFilesOnly) {
    CreateDirectoryA(DriverFolder().c_str(), NULL);
    // Puts older files in both target folders, so the test shows that event 8 overwrites files it
    // finds. No printer uses the driver, and none may appear.
    WriteText(DriverFolder() + "\\ONDELX64.DLL", "older driver");
    WriteText(SystemFolder() + "\\ONDELPORTX64.DLL", "older monitor");
    EXPECT_EQ(1, Spoolprep(8, Install.c_str()));
    EXPECT_EQ("stand-in printer driver, install folder", ReadText(DriverFolder() + "\\ONDELX64.DLL"));
    EXPECT_EQ(ReadText(Install + "\\ONDELPORTX64.DLL"), ReadText(SystemFolder() + "\\ONDELPORTX64.DLL"));
    EXPECT_EQ(1, CheckDriverFiles());
    ExpectNothingInstalled();
    EXPECT_EQ("", Texts(Boxes.Seen));
}

TEST_F(Spooler, RenewingShowsAFailedInstallationButGivesOne) {
    ASSERT_EQ(1, Spoolprep(8, Install.c_str()));
    ASSERT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    // An install folder without the monitor library: the printer cannot
    // come back, which the box says; setup goes on.
    std::string monitor = Install + "\\ONDELPORTX64.DLL";
    ASSERT_TRUE(MoveFileA(monitor.c_str(), (monitor + ".away").c_str()));
    EXPECT_EQ(1, Spoolprep(8, Install.c_str()));
    // Put back before any ASSERT can end the test, since the tests after it need the library in
    // the shared install folder.
    MoveFileA((monitor + ".away").c_str(), monitor.c_str());
    ASSERT_EQ(1u, Boxes.Seen.size()) << Texts(Boxes.Seen);
    // The code itself depends on how the spooler reports a library it cannot load, so only the
    // text before it is compared. The next check rules out 0, which would mean that the error was
    // lost before the box was built.
    EXPECT_EQ(0u, Boxes.Seen[0].Text.rfind("PortMonitor Installation rc=", 0)) << Boxes.Seen[0].Text;
    EXPECT_NE("PortMonitor Installation rc=0\n", Boxes.Seen[0].Text);
    EXPECT_EQ("Installation", Boxes.Seen[0].Title);
    // The old printer was removed before the files were renewed, and as the monitor step failed it
    // was not added again. The event still gives 1.
    EXPECT_EQ("", Names(FaxPrinters()));
    EXPECT_EQ("", MonitorLibrary());
}

TEST_F(Spooler, EventsWithoutWorkLeaveTheSpoolerAsItWas) {
    ASSERT_EQ(1, Spoolprep(8, Install.c_str()));
    ASSERT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    ExpectInstalled("OndelFax");
    struct CASE {
        int Event;
        const char *Argument;
    } cases[] = {{1, NULL}, {2, Install.c_str()}, {4, NULL}, {999, NULL}, {256, NULL}, {256, "REBOOT"}};
    std::vector<std::string> before = State();
    // Forgets the waits of the installation above, so the check at the end covers only the events
    // in the table.
    Waits.clear();
    for (const CASE &c : cases) {
        EXPECT_EQ(1, Spoolprep(c.Event, c.Argument)) << c.Event;
        EXPECT_EQ(before, State()) << c.Event << " " << Text(c.Argument);
    }
    EXPECT_TRUE(Waits.empty());
}

// ---- the library as the setup program loads it ----------------------------------

// The library's boxes are the system's: a thread of the test reads and
// answers those with the caption "Installation", so that an unexpected one
// shows as a failure instead of a wait.
struct BOXANSWERER {
    // Declared first but started only in the body of the constructor, when the other members
    // exist. The thread uses Stop, Lock and the two containers from its first round on.
    std::thread Thread;
    std::atomic<bool> Stop{false};
    std::mutex Lock;
    std::vector<std::string> Seen;
    // The windows are listed again every 50 ms, and an answered box may still be there in the next
    // round. Remembering its handle keeps it from being recorded and answered twice.
    std::set<HWND> Answered;

    static BOOL CALLBACK Find(HWND hwnd, LPARAM lparam) {
        BOXANSWERER *a = (BOXANSWERER *)lparam;
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        char caption[64] = "", cls[32] = "";
        GetWindowTextA(hwnd, caption, sizeof(caption));
        GetClassNameA(hwnd, cls, sizeof(cls));
        // Three conditions pick out the hook's box: it belongs to this process, has the class of
        // the system's dialogs and carries the caption "Installation". Returning TRUE lets the
        // enumeration go on to the next window.
        if (pid != GetCurrentProcessId() || strcmp(cls, "#32770") != 0 || strcmp(caption, "Installation") != 0)
            return TRUE;
        char text[512] = "";
        GetDlgItemTextA(hwnd, 0xFFFF, text, sizeof(text));
        std::lock_guard<std::mutex> guard(a->Lock);
        if (a->Answered.insert(hwnd).second) {
            a->Seen.push_back(text);
            if (a->Seen.size() == 1)
                Shot(hwnd);
            // Posted and not sent, so this thread does not wait for the box to close while it
            // holds the lock. The text is stored before the answer goes out, so once the hook's
            // call has returned it is in Seen.
            PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
    }
    // The screen under the box as a PNG, for review by hand.
    static void Shot(HWND hwnd) {
        // Gives the box time to paint. The picture is copied from the screen and not from the
        // window, so anything not yet drawn would be missing.
        Sleep(200);
        RECT r;
        GetWindowRect(hwnd, &r);
        int width = r.right - r.left, height = r.bottom - r.top;
        if (width <= 0 || height <= 0)
            return;
        HDC screen = GetDC(NULL);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = width;
        // A negative height makes the bitmap top-down, so its first row is the top of the picture.
        // With 32 bits per pixel the rows have no padding, and one index can run over the whole
        // image.
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void *bits = NULL;
        HBITMAP dib = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
        if (dib && bits) {
            HGDIOBJ old = SelectObject(memory, dib);
            BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
            // GDI may hold drawing calls back, so they are carried out before the pixels are read
            // straight from memory.
            GdiFlush();
            std::vector<uint8_t> rgb((size_t)width * height * 3);
            const uint8_t *src = (const uint8_t *)bits;
            for (size_t i = 0; i < (size_t)width * height; i++) {
                // The bitmap stores blue, green, red and an unused byte, the PNG takes red, green,
                // blue. For pixel 2, bytes 10, 9 and 8 of the source become bytes 6, 7 and 8 of
                // the result.
                rgb[i * 3] = src[i * 4 + 2];
                rgb[i * 3 + 1] = src[i * 4 + 1];
                rgb[i * 3 + 2] = src[i * 4];
            }
            std::string folder = std::string(ONDEL_SCREENSHOTS) + "/test_spoolprep_win32";
            CreateDirectoryA(ONDEL_SCREENSHOTS, NULL);
            CreateDirectoryA(folder.c_str(), NULL);
            WritePng(folder + "/renew-failed-box.png", rgb.data(), width, height, width * 3);
            // A bitmap cannot be deleted while it is selected into a device context, so the old
            // one goes back in first.
            SelectObject(memory, old);
            DeleteObject(dib);
        }
        DeleteDC(memory);
        ReleaseDC(NULL, screen);
    }
    BOXANSWERER() {
        Thread = std::thread([this] {
            while (!Stop) {
                EnumWindows(Find, (LPARAM)this);
                Sleep(50);
            }
        });
    }
    ~BOXANSWERER() {
        // The thread leaves its loop after the current round, and join waits for that. Destroying
        // a std::thread that is still joinable would end the program.
        Stop = true;
        Thread.join();
    }
    std::vector<std::string> Texts() {
        // Returns a copy made under the lock, as the thread may add to the list meanwhile.
        std::lock_guard<std::mutex> guard(Lock);
        return Seen;
    }
};

TEST_F(Spooler, TheLibraryExportsItsEntryAndDoesTheWork) {
    BOXANSWERER answerer;
    HMODULE library = LoadLibraryA(SPOOLPREP_DLL);
    ASSERT_TRUE(library) << GetLastError();
    // One export, by its plain name.
    const BYTE *base = (const BYTE *)library;
    // The handle of a loaded library is the address of its image in memory, and the offsets in its
    // headers count from there. The path is DOS header, NT headers, export directory, and then a
    // table of offsets to the names.
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(0u, dir.VirtualAddress);
    const IMAGE_EXPORT_DIRECTORY *exports = (const IMAGE_EXPORT_DIRECTORY *)(base + dir.VirtualAddress);
    ASSERT_EQ(1u, exports->NumberOfNames);
    EXPECT_STREQ("Spoolprep", (const char *)(base + ((const DWORD *)(base + exports->AddressOfNames))[0]));

    SPOOLPREPFN spoolprep = (SPOOLPREPFN)(void *)GetProcAddress(library, "Spoolprep");
    ASSERT_TRUE(spoolprep);
    // The hook's code exists twice in this process. Different addresses show that the calls below
    // go to the library, whose copy has neither the recorded waits nor the message box seam of the
    // test.
    EXPECT_NE((void *)spoolprep, (void *)&Spoolprep) << "the library's own copy";
    EXPECT_EQ(1, spoolprep(1, NULL));
    EXPECT_EQ(1, spoolprep(8, Install.c_str()));
    // The linked routine checks what the library did. Both work on the same system folders, so
    // this needs no shared state.
    EXPECT_EQ(1, CheckDriverFiles());
    // Wine's spooler takes no printer without a data type, which only the
    // linked code's test shim gives: the printer is added through it.
    ASSERT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    EXPECT_EQ(1, spoolprep(256, "ADDPRINTER")) << "there already";
    ExpectInstalled("OndelFax");
    EXPECT_EQ(1, spoolprep(256, "REMOVEPRINTER"));
    ExpectNothingInstalled();
    EXPECT_EQ(1, CheckDriverFiles());
    ASSERT_EQ(1, Spoolprep(256, "ADDPRINTER"));
    // A renewal from an install folder without the monitor library: the
    // library's own box, the system's message box.
    std::string monitor = Install + "\\ONDELPORTX64.DLL";
    ASSERT_TRUE(MoveFileA(monitor.c_str(), (monitor + ".away").c_str()));
    // The box blocks this call, and the answering thread is what lets it return.
    EXPECT_EQ(1, spoolprep(8, Install.c_str()));
    MoveFileA((monitor + ".away").c_str(), monitor.c_str());
    std::vector<std::string> boxes = answerer.Texts();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(0u, boxes[0].rfind("PortMonitor Installation rc=", 0)) << boxes[0];
    EXPECT_EQ("", Names(FaxPrinters()));
    EXPECT_EQ(1, spoolprep(3, Install.c_str()));
    ExpectNothingInstalled();
    EXPECT_EQ(0, CheckDriverFiles());
    // The files were deleted by event 3 just before, so the library reports 0 like the linked code
    // does and shows no further box.
    EXPECT_EQ(0, spoolprep(256, "ADDPRINTER")) << "without its files";
    ExpectNothingInstalled();
    EXPECT_EQ(1, spoolprep(4, NULL));
    // The four come from the two linked "ADDPRINTER" calls. Each starts with a removal, and with
    // no printer to open that waits twice, after the monitor and after the driver, as in the XP
    // row of the removal test. The waits of the library's own removals are real and do not appear
    // here.
    EXPECT_EQ(4u, Waits.size()) << "the library waits itself, the linked code's are recorded";
    FreeLibrary(library);
}

} // namespace
