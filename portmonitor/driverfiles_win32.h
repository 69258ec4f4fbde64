// The fax printer's files: its printer driver in the printer driver folder
// and its port monitor library in the system folder, copied into place from
// a source folder or checked, in the set that fits the Windows the process
// runs on; and the three functions of the 32-bit-on-64-bit layer (WOW64)
// that go with them. The main program only checks; the installer hook
// copies and then checks.
//
// Windows only.
#pragma once

#include <windows.h>

// The file sets.
enum DRIVERFILESET {
    DRIVERFILES_X64 = 0,     // a process on 64-bit Windows (WOW64 or 64-bit)
    DRIVERFILES_WDM,         // 32-bit Vista and later
    DRIVERFILES_RASDD,       // NT 4 to Server 2003
    DRIVERFILES_9X,          // Windows 9x
};

// A set: the driver file and the further files of the driver folder, in
// order, and the port monitor library of the system folder.
struct DRIVERFILES {
    int Set;                       // DRIVERFILESET
    const char *DriverFiles[4];    // the driver file first; NULL after the last
    int DriverFileCount;
    const char *MonitorFile;
};

// The set for a version code of OSYS::GetWindowsVersion, whether the
// process runs under WOW64 and whether it is a 64-bit process. WOW64 and a
// 64-bit process both take the 64-bit set; a code the table does not know
// is taken as the newest.
const DRIVERFILES &DriverFilesFor(int versioncode, int wow64, int process64);

// The system as the routine sees it (through the registered platform, see
// DriverFilesUsePlatform): its version code, WOW64, the set DriverFilesFor
// gives for them, and the two target folders, each with its final ""
// (empty when the system gives none). For the installer hook, which
// registers and removes what the routine puts in place.
struct DRIVERFILESSYSTEM {
    int VersionCode;
    int Wow64;
    const DRIVERFILES *Files;
    char DriverFolder[514];
    char SystemFolder[514];
};
void DriverFilesSystem(DRIVERFILESSYSTEM *system);
// The registered platform's redirection switch (the system's by default).
BOOL DriverFilesRedirectionOff(PVOID *oldvalue);
BOOL DriverFilesRedirectionRestore(PVOID oldvalue);

// TRUE when the process runs under WOW64 (IsWow64Process of "kernel32",
// looked up at each call); FALSE when the function is missing.
BOOL IsWow64();
// Switches the thread's file-system redirection off and keeps the old value;
// TRUE when the system has the function (its own result is ignored).
BOOL DisableWow64FsRedirection(PVOID *oldvalue);
// Restores it; TRUE when the system has the function.
BOOL RevertWow64FsRedirection(PVOID oldvalue);

// Copies the set from the source folder (NULL or empty: the current folder)
// into place, never overwriting a file (check 0), or checks that every file
// of it is in place (check non-zero), stopping at the first one missing.
// 1 when done, 0 when the check found a file missing. Copy errors are not
// reported: the caller checks afterwards.
int CopyDriverFiles(const char *sourcefolder, int check);
// The check alone.
int CheckDriverFiles();

// What the routine asks of the system, for tests. A NULL member is the
// system's own.
struct DRIVERFILESPLATFORM {
    int (*WindowsVersion)();                     // OSYS::GetWindowsVersion
    BOOL (*IsWow64)();
    int (*Is64BitProcess)();
    BOOL (*DisableRedirection)(PVOID *oldvalue);
    BOOL (*RevertRedirection)(PVOID oldvalue);
    // The printer driver folder and the system folder, without a final "\";
    // 0 when the system gives none.
    int (*DriverFolder)(char *folder, int size);
    int (*SystemFolder)(char *folder, int size);
    int (*FileExists)(const char *path);
    BOOL (*CopyOne)(const char *from, const char *to, BOOL failifexists);
};
// Registers (NULL: the system's); returns the set before.
const DRIVERFILESPLATFORM *DriverFilesUsePlatform(const DRIVERFILESPLATFORM *platform);
