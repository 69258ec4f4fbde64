// The installer hook's work (spoolprep.h gives its export): through the print
// spooler's installation functions it installs and removes the fax printer
// "OndelFax", its printer driver "OndelFax" and the port monitor "OndelFax
// Port Monitor" with its port "OndelFax:"; it deletes the driver and monitor
// files itself and has them copied and checked by the driver-file routine
// (driverfiles_win32.h). Everything here is 8-bit.
//
// What the records hold follows the file set that the driver-file routine
// chooses for the system (DriverFilesFor), so the hook and the routine never
// disagree about the platform: a 64-bit process takes the 64-bit records as a
// 32-bit one under WOW64 does.
//
// Windows only. A static library: the hook library and its tests link it.
#pragma once

#include <windows.h>
#include <winspool.h>

#include "portmonitor/driverfiles_win32.h"
#include "portmonitor/spoolprep.h"

// The fixed names.
extern const char kFaxDriverName[];     // "OndelFax", also the default printer name
extern const char kFaxMonitorName[];    // "OndelFax Port Monitor"
extern const char kFaxPortName[];       // "OndelFax:"

// The size of the printer name buffer of FindFaxPrinter.
const int kFaxPrinterNameSize = 256;

// What one platform column registers: the driver record (AddPrinterDriver,
// level 3), the monitor library (AddMonitor, level 2), the environment of
// the monitor and driver calls and whether the system's Unidrv files are
// taken from the driver folder's "3\" for the driver's installation.
struct FAXPRINTERRECORDS {
    DWORD Version;                  // cVersion
    const char *Environment;        // pEnvironment of the driver record
    const char *DriverPath;
    const char *DataFile;
    const char *ConfigFile;
    const char *HelpFile;
    const char *DependentFiles;     // each name ended by a zero byte, one more zero after the last
    const char *CallEnvironment;    // of AddMonitor, DeleteMonitor, DeletePrinterDriver: NULL or "Windows 4.0"
    const char *MonitorLibrary;     // pDLLName
    int UnidrvCopies;               // 1: the Unidrv files are copied from "3\" and deleted again
    int RetryWithoutEnvironment;    // 1: a failed AddPrinterDriver is tried once more with no environment
};

// The records of a file set of the driver-file routine. Pure.
const FAXPRINTERRECORDS &FaxPrinterRecordsFor(const DRIVERFILES &files);
// The records filled into the spooler's structures, which then point into
// records and the names given. Pure.
void FillDriverRecord(const FAXPRINTERRECORDS &records, const char *driver, DRIVER_INFO_3A *info);
void FillMonitorRecord(const FAXPRINTERRECORDS &records, const char *monitor, MONITOR_INFO_2A *info);
void FillPrinterRecord(const char *printer, const char *driver, const char *port, PRINTER_INFO_2A *info);

// The Unidrv files that the 64-bit and Vista columns take from the system,
// in order; NULL after the last.
extern const char *const kUnidrvFiles[];

// The operations. FindFaxPrinter: 1 and the first local printer's name
// (into the kFaxPrinterNameSize-byte buffer, when given) whose driver is the
// given one, ignoring case; 0 when none. RemoveFaxPrinter, RemoveDriverFiles:
// 1 always; what is not there is skipped. InstallFaxPrinter: 1, or 0 after
// its box at the first failing spooler call.
int FindFaxPrinter(const char *driver, char *printer);
int RemoveFaxPrinter(const char *printer, const char *monitor, const char *driver);
int RemoveDriverFiles();
int InstallFaxPrinter(const char *printer, const char *monitor, const char *driver, const char *port);

// What the hook asks of the spooler and the file system, for tests. A NULL
// member is the system's own. The version code, WOW64, the folders and the
// redirection switch come from the driver-file routine's platform
// (DriverFilesUsePlatform).
struct SPOOLPREPPLATFORM {
    BOOL (*AddPrinterDriver)(DRIVER_INFO_3A *info);                  // local machine, level 3
    BOOL (*AddMonitor)(MONITOR_INFO_2A *info);                       // local machine, level 2
    HANDLE (*AddPrinter)(PRINTER_INFO_2A *info);                     // local machine, level 2
    BOOL (*OpenPrinter)(const char *name, HANDLE *printer);          // PRINTER_ALL_ACCESS
    BOOL (*DeletePrinter)(HANDLE printer);
    BOOL (*ClosePrinter)(HANDLE printer);
    BOOL (*DeleteMonitor)(const char *environment, const char *name);        // local machine
    BOOL (*DeletePrinterDriver)(const char *environment, const char *name);  // local machine
    void (*Wait)(DWORD milliseconds);
    BOOL (*DeleteOne)(const char *path);
    BOOL (*CopyOne)(const char *from, const char *to, BOOL failifexists);
};
// Registers (NULL: the system's); returns the one before.
const SPOOLPREPPLATFORM *SpoolprepUsePlatform(const SPOOLPREPPLATFORM *platform);
