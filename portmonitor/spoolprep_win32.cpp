// The installer hook's work (see spoolprep_win32.h).
#include "portmonitor/spoolprep_win32.h"

#include <stdio.h>

#include <string>

#include "merrow/base/arvex.h"
#include "merrow/base/winseams.h"

// Turns one installer event into a sequence of spooler calls and file deletions. The file set
// reported by the driver-file routine selects one row of the record table, and that row supplies
// the environment, names and special steps for installing and removing alike. Each operation
// fetches its function table from Calls() first, so a registered platform can stand in for the
// spooler and file calls; printer enumeration goes straight to the system. Removal runs printer,
// monitor, driver, then files, and installation runs driver, monitor, printer, because a printer
// depends on the other two.
const char kFaxDriverName[] = "OndelFax";
const char kFaxMonitorName[] = "OndelFax Port Monitor";
const char kFaxPortName[] = "OndelFax:";

// The loops in InstallFaxPrinter stop at the NULL, so it has to stay the last entry.
const char *const kUnidrvFiles[] = {"UNIDRV.DLL", "UNIDRVUI.DLL", "UNIDRV.HLP", "UNIRES.DLL", "STDNAMES.GPD", NULL};

namespace {

// One column per file set, in the order of DRIVERFILESET.
const FAXPRINTERRECORDS kRecords[] = {
    // DRIVERFILES_X64
    {3, "Windows x64", "UNIDRV.DLL", "ONDELX64.GPD", "UNIDRVUI.DLL", "UNIDRV.HLP",
     "ONDELX64.DLL\0UNIRES.DLL\0STDNAMES.GPD\0", NULL, "ONDELPORTX64.DLL", 1, 1},
    // DRIVERFILES_WDM
    {3, "Windows NT x86", "UNIDRV.DLL", "ONDELWDM.GPD", "UNIDRVUI.DLL", "UNIDRV.HLP",
     "ONDELWDM.DLL\0UNIRES.DLL\0STDNAMES.GPD\0", NULL, "ONDELPORTNT.DLL", 1, 0},
    // DRIVERFILES_RASDD
    {2, "Windows NT x86", "RASDD.DLL", "ONDELPRN.DLL", "RASDDUI.DLL", "RASDDUI.HLP",
     "ONDELPRN.DLL\0RASDD.DLL\0RASDDUI.DLL\0RASDDUI.HLP\0", NULL, "ONDELPORTNT.DLL", 0, 0},
    // DRIVERFILES_9X
    {0, "Windows 4.0", "ONDELPRN.DRV", "ONDELPRN.DRV", "ONDELPRN.DRV", "UNIDRV.HLP",
     "ONDELPRN.DRV\0UNIDRV.DLL\0UNIDRV.HLP\0", "Windows 4.0", "ONDELPORT9x.DLL", 0, 0},
};

const char kInstallationCaption[] = "Installation";

// Windows Server 2003 refuses printers of drivers that are not signed the
// way it wants: the user is sent to the help.
const char kServer2003Text[] =
    "\nPrinter Installation failed - Please read more information about\n"
    "installing printer drivers under Windows 2003 or higher in the\n"
    "online help (Tips/Questions/Problems).\n\n\n"
    "Drucker Installation fehlgeschlagen - Bitte lesen Sie weitere\n"
    "Informationen \xFC"
    "ber die Installation von Druckertreibern unter\n"
    "Windows 2003 oder h\xF6"
    "her in der Onlinehilfe\n"
    "(Tipps/Fragen/Probleme).\n";

const int kVersionServer2003 = 4;
// Milliseconds. RemoveFaxPrinter waits four times when the printer opens (2 seconds in all) and
// twice when it does not (1 second).
const DWORD kSpoolerWait = 500;

// ---- the system's functions ---------------------------------------------------

BOOL SystemAddPrinterDriver(DRIVER_INFO_3A *info) { return AddPrinterDriverA(NULL, 3, (LPBYTE)info); }
BOOL SystemAddMonitor(MONITOR_INFO_2A *info) { return AddMonitorA(NULL, 2, (LPBYTE)info); }
HANDLE SystemAddPrinter(PRINTER_INFO_2A *info) { return AddPrinterA(NULL, 2, (LPBYTE)info); }
// Full access is requested because the handle is used for DeletePrinter; opening without defaults
// would give a handle with mere use rights.
BOOL SystemOpenPrinter(const char *name, HANDLE *printer) {
    PRINTER_DEFAULTSA defaults = {NULL, NULL, PRINTER_ALL_ACCESS};
    return OpenPrinterA((LPSTR)name, printer, &defaults);
}
BOOL SystemDeletePrinter(HANDLE printer) { return DeletePrinter(printer); }
BOOL SystemClosePrinter(HANDLE printer) { return ClosePrinter(printer); }
BOOL SystemDeleteMonitor(const char *environment, const char *name) {
    return DeleteMonitorA(NULL, (LPSTR)environment, (LPSTR)name);
}
BOOL SystemDeletePrinterDriver(const char *environment, const char *name) {
    return DeletePrinterDriverA(NULL, (LPSTR)environment, (LPSTR)name);
}
void SystemWait(DWORD milliseconds) { Sleep(milliseconds); }
BOOL SystemDeleteOne(const char *path) { return DeleteFileA(path); }
BOOL SystemCopyOne(const char *from, const char *to, BOOL failifexists) { return CopyFileA(from, to, failifexists); }

// The registered table is kept by pointer and read again at each operation, so it must outlive its
// registration.
const SPOOLPREPPLATFORM *Platform = NULL;

// Builds a complete table by value: the system's functions first, then the registered members that
// are not NULL. The initializer is positional and must follow the member order of
// SPOOLPREPPLATFORM. Members of the same type, such as DeletePrinter and ClosePrinter, could be
// swapped without any complaint from the compiler.
SPOOLPREPPLATFORM Calls() {
    SPOOLPREPPLATFORM c = {&SystemAddPrinterDriver, &SystemAddMonitor,    &SystemAddPrinter,
                           &SystemOpenPrinter,       &SystemDeletePrinter, &SystemClosePrinter,
                           &SystemDeleteMonitor,     &SystemDeletePrinterDriver,
                           &SystemWait,              &SystemDeleteOne,     &SystemCopyOne};
    if (Platform) {
        if (Platform->AddPrinterDriver) c.AddPrinterDriver = Platform->AddPrinterDriver;
        if (Platform->AddMonitor) c.AddMonitor = Platform->AddMonitor;
        if (Platform->AddPrinter) c.AddPrinter = Platform->AddPrinter;
        if (Platform->OpenPrinter) c.OpenPrinter = Platform->OpenPrinter;
        if (Platform->DeletePrinter) c.DeletePrinter = Platform->DeletePrinter;
        if (Platform->ClosePrinter) c.ClosePrinter = Platform->ClosePrinter;
        if (Platform->DeleteMonitor) c.DeleteMonitor = Platform->DeleteMonitor;
        if (Platform->DeletePrinterDriver) c.DeletePrinterDriver = Platform->DeletePrinterDriver;
        if (Platform->Wait) c.Wait = Platform->Wait;
        if (Platform->DeleteOne) c.DeleteOne = Platform->DeleteOne;
        if (Platform->CopyOne) c.CopyOne = Platform->CopyOne;
    }
    return c;
}

// Compares ASCII letters without regard to case, whatever the locale.
bool SameNoCase(const char *a, const char *b) {
    for (;; a++, b++) {
        char x = *a >= 'a' && *a <= 'z' ? (char)(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? (char)(*b - 32) : *b;
        // Equal characters reach the zero test below, so a zero there means that both strings
        // ended together. A mere prefix fails here: "ADD" against "ADDPRINTER" compares zero with
        // 'P'.
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

// An installation error: logged, and shown in a box without owner in the
// foreground.
void ErrorBox(const char *text) {
    LogitPrint("SPOOLPREP: %s", text);
    WINSEAMS::ShowMessageBox(NULL, text, kInstallationCaption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The format must take exactly one %d. The result is cut at 127 characters, so longer fixed texts
// go to ErrorBox directly.
void ErrorBoxCode(const char *format, DWORD code) {
    char text[128];
    snprintf(text, sizeof(text), format, (int)code);
    ErrorBox(text);
}

// The fax printer's removal and, with renew, its files renewed from the
// install folder and a printer that existed re-created under its name.
int RemoveAll(const char *installfolder, int renew) {
    char printer[kFaxPrinterNameSize];
    // FindFaxPrinter leaves the buffer alone when it finds nothing, so this default name is what
    // the removal then tries.
    lstrcpynA(printer, kFaxDriverName, sizeof(printer));
    // The search has to come before the removal: afterwards the spooler no longer lists the
    // printer, and its name, which may differ from the default, would be lost for the re-creation.
    int found = FindFaxPrinter(kFaxDriverName, printer);
    LogitPrint("SPOOLPREP: removing the fax printer (%s)\n", found ? printer : "none found");
    RemoveFaxPrinter(printer, kFaxMonitorName, kFaxDriverName);
    RemoveDriverFiles();
    if (!renew)
        return 1;
    // New files are copied only after the spooler has been told to drop the driver and the old
    // files have been deleted.
    CopyDriverFiles(installfolder, 0);
    // Without an earlier printer the files are renewed but none is created. A failed installation
    // has already shown its own box, and the result stays 1.
    if (found)
        InstallFaxPrinter(printer, kFaxMonitorName, kFaxDriverName, kFaxPortName);
    return 1;
}

// A printer that uses the fax driver counts as success under whatever name it has, and nothing is
// changed. Past that test the buffer still holds the default name, which the removal and the
// installation then use.
int AddPrinterCommand() {
    char printer[kFaxPrinterNameSize];
    lstrcpynA(printer, kFaxDriverName, sizeof(printer));
    if (FindFaxPrinter(kFaxDriverName, printer)) {
        LogitPrint("SPOOLPREP: ADDPRINTER: the fax printer is there (%s)\n", printer);
        return 1;
    }
    // Without its files nothing could be installed: the caller learns that
    // the printer was not added.
    if (CheckDriverFiles() != 1) {
        LogitPrint("SPOOLPREP: ADDPRINTER: the fax printer's files are not in place\n");
        return 0;
    }
    // A leftover monitor or driver would make the installation fail.
    RemoveFaxPrinter(printer, kFaxMonitorName, kFaxDriverName);
    return InstallFaxPrinter(printer, kFaxMonitorName, kFaxDriverName, kFaxPortName) ? 1 : 0;
}

// The search result is not needed, because the buffer holds either the found name or the default.
// Unlike RemoveAll this leaves the driver files on disk, so a later ADDPRINTER can still find
// them.
int RemovePrinterCommand() {
    char printer[kFaxPrinterNameSize];
    lstrcpynA(printer, kFaxDriverName, sizeof(printer));
    FindFaxPrinter(kFaxDriverName, printer);
    RemoveFaxPrinter(printer, kFaxMonitorName, kFaxDriverName);
    return 1;
}

} // namespace

// ---- records ----------------------------------------------------------------------

const FAXPRINTERRECORDS &FaxPrinterRecordsFor(const DRIVERFILES &files) {
    // The set is used directly as the index into kRecords, so the rows must keep the order of the
    // set values. A value outside the range takes the 64-bit row instead of reading past the
    // table.
    int set = files.Set;
    if (set < DRIVERFILES_X64 || set > DRIVERFILES_9X)
        set = DRIVERFILES_X64;
    return kRecords[set];
}

// Only pointers are stored, so the records and the driver name must stay alive until the spooler
// call returns. The environment here is the record's explicit one, not the CallEnvironment that
// the monitor and the deletions use.
void FillDriverRecord(const FAXPRINTERRECORDS &records, const char *driver, DRIVER_INFO_3A *info) {
    ZeroMemory(info, sizeof(*info));
    info->cVersion = records.Version;
    info->pName = (LPSTR)driver;
    info->pEnvironment = (LPSTR)records.Environment;
    info->pDriverPath = (LPSTR)records.DriverPath;
    info->pDataFile = (LPSTR)records.DataFile;
    info->pConfigFile = (LPSTR)records.ConfigFile;
    info->pHelpFile = (LPSTR)records.HelpFile;
    info->pDependentFiles = (LPSTR)records.DependentFiles;
    info->pMonitorName = (LPSTR) "";
    info->pDefaultDataType = (LPSTR) "RAW";
}

// Takes CallEnvironment, the same value that RemoveFaxPrinter later passes to DeleteMonitor, so
// the monitor is removed from the environment it was added to.
void FillMonitorRecord(const FAXPRINTERRECORDS &records, const char *monitor, MONITOR_INFO_2A *info) {
    ZeroMemory(info, sizeof(*info));
    info->pName = (LPSTR)monitor;
    info->pEnvironment = (LPSTR)records.CallEnvironment;
    info->pDLLName = (LPSTR)records.MonitorLibrary;
}

// The zeroing leaves pDatatype NULL; InstallFaxPrinter tests for that before it retries with
// "RAW".
void FillPrinterRecord(const char *printer, const char *driver, const char *port, PRINTER_INFO_2A *info) {
    ZeroMemory(info, sizeof(*info));
    info->pPrinterName = (LPSTR)printer;
    info->pPortName = (LPSTR)port;
    info->pDriverName = (LPSTR)driver;
    info->pPrintProcessor = (LPSTR) "WINPRINT";
    info->Attributes = PRINTER_ATTRIBUTE_FAX;
}

// ---- operations -------------------------------------------------------------------

int FindFaxPrinter(const char *driver, char *printer) {
    DWORD needed = 0, returned = 0;
    // Called with no buffer just to learn the size in bytes; its failure is expected. A size of
    // zero means there are no local printers.
    EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, NULL, 0, &needed, &returned);
    if (needed == 0)
        return 0;
    // The buffer holds the array and also the strings its members point to, so it must live until
    // the name has been copied out. If the list grows between the two calls, the second one fails
    // and the result is "none".
    std::string buffer(needed, '\0');
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, (LPBYTE)&buffer[0], needed, &needed, &returned))
        return 0;
    const PRINTER_INFO_2A *printers = (const PRINTER_INFO_2A *)buffer.data();
    for (DWORD i = 0; i < returned; i++) {
        if (!printers[i].pDriverName || !SameNoCase(printers[i].pDriverName, driver))
            continue;
        if (printer)
            lstrcpynA(printer, printers[i].pPrinterName ? printers[i].pPrinterName : "", kFaxPrinterNameSize);
        return 1;
    }
    return 0;
}

// The order matters: the spooler refuses to delete a monitor or driver that is still in use, so
// the printer goes first. No result is checked, so a part that is absent does not keep the later
// ones from being removed.
int RemoveFaxPrinter(const char *printer, const char *monitor, const char *driver) {
    SPOOLPREPPLATFORM c = Calls();
    DRIVERFILESSYSTEM system;
    DriverFilesSystem(&system);
    const char *environment = FaxPrinterRecordsFor(*system.Files).CallEnvironment;
    HANDLE handle = NULL;
    if (c.OpenPrinter(printer, &handle)) {
        c.DeletePrinter(handle);
        // The handle is still open after the deletion and must be closed as well. The pauses give
        // the spooler time to let go of one object before the next call depends on it.
        c.Wait(kSpoolerWait);
        c.ClosePrinter(handle);
        c.Wait(kSpoolerWait);
    }
    c.DeleteMonitor(environment, monitor);
    c.Wait(kSpoolerWait);
    c.DeletePrinterDriver(environment, driver);
    c.Wait(kSpoolerWait);
    return 1;
}

int RemoveDriverFiles() {
    SPOOLPREPPLATFORM c = Calls();
    DRIVERFILESSYSTEM system;
    DriverFilesSystem(&system);
    const DRIVERFILES &files = *system.Files;
    PVOID old = NULL;
    // Under WOW64 a 32-bit process asking for the system folder is redirected to another one, so
    // the deletions would miss the real files. The old state is restored only if the switch
    // succeeded, and no path between here and the restoration may return early.
    int switched = system.Wow64 && DriverFilesRedirectionOff(&old) ? 1 : 0;

    // A folder the system does not give would make the names relative to
    // the current folder, which may be the install folder: nothing there
    // is deleted.
    if (system.SystemFolder[0])
        c.DeleteOne((std::string(system.SystemFolder) + files.MonitorFile).c_str());
    if (system.DriverFolder[0]) {
        // File names are appended without a separator, so the folder must end in a backslash. The
        // subfolders "3\" and "2\" match the driver version in the records.
        std::string folder = system.DriverFolder;
        const char *driver = files.DriverFiles[0];
        switch (files.Set) {
        case DRIVERFILES_X64:
        case DRIVERFILES_WDM: {
            // The driver file and its GPD file, the spooler's copies in "3\"
            // first. The system's Unidrv files stay.
            const char *gpd = files.DriverFiles[1];
            c.DeleteOne((folder + "3\\" + driver).c_str());
            c.DeleteOne((folder + "3\\" + gpd).c_str());
            c.DeleteOne((folder + driver).c_str());
            c.DeleteOne((folder + gpd).c_str());
            break;
        }
        case DRIVERFILES_RASDD:
            // The driver alone; the RASDD files are the system's.
            c.DeleteOne((folder + "2\\" + driver).c_str());
            c.DeleteOne((folder + driver).c_str());
            break;
        default:
            c.DeleteOne((folder + driver).c_str());
            break;
        }
    }

    if (switched)
        DriverFilesRedirectionRestore(old);
    return 1;
}

// Registers driver, monitor and printer and stops at the first failure. What was registered before
// that stays, which is why both callers run RemoveFaxPrinter first.
int InstallFaxPrinter(const char *printer, const char *monitor, const char *driver, const char *port) {
    SPOOLPREPPLATFORM c = Calls();
    DRIVERFILESSYSTEM system;
    DriverFilesSystem(&system);
    const FAXPRINTERRECORDS &records = FaxPrinterRecordsFor(*system.Files);
    std::string folder = system.DriverFolder;
    // With an empty folder the copies and deletions would act on paths relative to the current
    // folder, so they are skipped.
    int unidrv = records.UnidrvCopies && !folder.empty();

    DRIVER_INFO_3A info;
    FillDriverRecord(records, driver, &info);
    // The driver's Unidrv files from the system's installed copies, where
    // the spooler looks for a new driver's files; one already there stays.
    if (unidrv)
        for (int i = 0; kUnidrvFiles[i]; i++)
            c.CopyOne((folder + "3\\" + kUnidrvFiles[i]).c_str(), (folder + kUnidrvFiles[i]).c_str(), TRUE);

    BOOL ok = c.AddPrinterDriver(&info);
    // The error code is fetched at once, before another call can overwrite it. After a retry the
    // box reports the second attempt's code.
    DWORD error = ok ? 0 : GetLastError();
    if (!ok && records.RetryWithoutEnvironment) {
        // Some spoolers take the 64-bit environment only as their own default.
        info.pEnvironment = NULL;
        ok = c.AddPrinterDriver(&info);
        error = ok ? 0 : GetLastError();
    }
    if (!ok) {
        ErrorBoxCode("PrinterDriver Installation rc=%d\n", error);
        return 0;
    }

    MONITOR_INFO_2A monitorinfo;
    FillMonitorRecord(records, monitor, &monitorinfo);
    // The monitor has to be there before AddPrinter, whose record names the monitor's port.
    if (!c.AddMonitor(&monitorinfo)) {
        ErrorBoxCode("PortMonitor Installation rc=%d\n", GetLastError());
        return 0;
    }

    PRINTER_INFO_2A printerinfo;
    FillPrinterRecord(printer, driver, port, &printerinfo);
    HANDLE handle = c.AddPrinter(&printerinfo);
    if (!handle && !printerinfo.pDatatype && GetLastError() == ERROR_INVALID_PARAMETER) {
        // A spooler that does not take the driver's data type by itself
        // refuses the record without one: the driver's own, "RAW".
        printerinfo.pDatatype = (LPSTR) "RAW";
        handle = c.AddPrinter(&printerinfo);
    }
    if (!handle) {
        // Saved before the box is shown, since logging and the box may change the last error.
        DWORD code = GetLastError();
        if (system.VersionCode == kVersionServer2003)
            ErrorBox(kServer2003Text);
        else
            ErrorBoxCode("Printer Installation rc=%d\n", code);
        return 0;
    }
    // This closes just the handle; the printer stays installed.
    c.ClosePrinter(handle);
    if (unidrv)
        for (int i = 0; kUnidrvFiles[i]; i++)
            c.DeleteOne((folder + kUnidrvFiles[i]).c_str());
    LogitPrint("SPOOLPREP: fax printer \"%s\" installed\n", printer);
    return 1;
}

// Returns the previous table so that a test can put it back when it is finished.
const SPOOLPREPPLATFORM *SpoolprepUsePlatform(const SPOOLPREPPLATFORM *platform) {
    const SPOOLPREPPLATFORM *old = Platform;
    Platform = platform;
    return old;
}

// ---- the export -------------------------------------------------------------------

extern "C" int SPOOLPREPAPI Spoolprep(int event, const char *argument) {
    LogitPrint("SPOOLPREP: event %d \"%s\"\n", event, argument ? argument : "<NULL>");
    switch (event) {
    case SPOOLPREP_REMOVE:
        // No folder is needed, because RemoveAll reads it only when renewing.
        return RemoveAll(NULL, 0);
    case SPOOLPREP_FILESINPLACE:
        return RemoveAll(argument, 1);
    case SPOOLPREP_ADMIN:
        if (argument && SameNoCase(argument, "ADDPRINTER"))
            return AddPrinterCommand();
        if (argument && SameNoCase(argument, "REMOVEPRINTER"))
            return RemovePrinterCommand();
        // An unknown or NULL command also answers 1; 0 is kept for an ADDPRINTER that did not
        // succeed.
        return 1;
    default:
        return 1;
    }
}
