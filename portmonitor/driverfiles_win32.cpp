// The fax printer's files (see driverfiles_win32.h).
#include "portmonitor/driverfiles_win32.h"

#include <winspool.h>

#include <string>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

// Chooses one of four fixed file sets from the Windows version, the WOW64 state and the process
// width, then copies that set into the printer driver and system folders or looks for it there.
// The copying routine and the query for the installer take their system answers from Calls, which
// lays a registered platform's functions over the system's own, so both reach the same choice.
// Around the file work, redirection is switched off first and restored last. The rows below must
// keep the order of DRIVERFILESET, because DriverFilesFor uses the enumerators as indexes.
const DRIVERFILES kSets[] = {
    {DRIVERFILES_X64, {"ONDELX64.DLL", "ONDELX64.GPD", NULL, NULL}, 2, "ONDELPORTX64.DLL"},
    {DRIVERFILES_WDM, {"ONDELWDM.DLL", "ONDELWDM.GPD", NULL, NULL}, 2, "ONDELPORTNT.DLL"},
    {DRIVERFILES_RASDD, {"ONDELPRN.DLL", "RASDD.DLL", "RASDDUI.DLL", "RASDDUI.HLP"}, 4, "ONDELPORTNT.DLL"},
    {DRIVERFILES_9X, {"ONDELPRN.DRV", "UNIDRV.DLL", "UNIDRV.HLP", "ICONLIB.DLL"}, 4, "ONDELPORT9x.DLL"},
};

// Just the pointer is kept, so a registered platform must stay alive until another one, or NULL,
// replaces it.
const DRIVERFILESPLATFORM *Platform = NULL;

int SystemWindowsVersion() { return OSYS::GetWindowsVersion(); }
int SystemIs64BitProcess() { return sizeof(void *) == 8; }

int SystemDriverFolder(char *folder, int size) {
    DWORD needed = 0;
    // The default environment of the calling process: 32-bit processes see
    // the 32-bit drivers' folder, 64-bit ones the 64-bit folder.
    if (!GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)folder, (DWORD)size, &needed))
        return 0;
    // The buffer is terminated by hand, and an empty result counts as no folder.
    folder[size - 1] = 0;
    return folder[0] != 0;
}

int SystemSystemFolder(char *folder, int size) {
    // On success the result is the length without the terminator, 19 for C:\Windows\System32; for
    // a short buffer it is the size needed. A value of 512 or more with a size of 512 therefore
    // means that no path was stored.
    UINT n = GetSystemDirectoryA(folder, (UINT)size);
    return n > 0 && n < (UINT)size;
}

int SystemFileExists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

BOOL SystemCopyOne(const char *from, const char *to, BOOL failifexists) { return CopyFileA(from, to, failifexists); }

struct CALLS {
    int (*WindowsVersion)();
    BOOL (*IsWow64)();
    int (*Is64BitProcess)();
    BOOL (*DisableRedirection)(PVOID *);
    BOOL (*RevertRedirection)(PVOID);
    int (*DriverFolder)(char *, int);
    int (*SystemFolder)(char *, int);
    int (*FileExists)(const char *);
    BOOL (*CopyOne)(const char *, const char *, BOOL);
};

// Builds the table afresh at each call, so a newly registered platform applies from the next
// operation on. Members are replaced singly: a platform that sets nothing but FileExists still
// uses the system's version code and folders.
CALLS Calls() {
    CALLS c = {&SystemWindowsVersion, &IsWow64, &SystemIs64BitProcess, &DisableWow64FsRedirection,
               &RevertWow64FsRedirection, &SystemDriverFolder, &SystemSystemFolder, &SystemFileExists,
               &SystemCopyOne};
    if (Platform) {
        if (Platform->WindowsVersion) c.WindowsVersion = Platform->WindowsVersion;
        if (Platform->IsWow64) c.IsWow64 = Platform->IsWow64;
        if (Platform->Is64BitProcess) c.Is64BitProcess = Platform->Is64BitProcess;
        if (Platform->DisableRedirection) c.DisableRedirection = Platform->DisableRedirection;
        if (Platform->RevertRedirection) c.RevertRedirection = Platform->RevertRedirection;
        if (Platform->DriverFolder) c.DriverFolder = Platform->DriverFolder;
        if (Platform->SystemFolder) c.SystemFolder = Platform->SystemFolder;
        if (Platform->FileExists) c.FileExists = Platform->FileExists;
        if (Platform->CopyOne) c.CopyOne = Platform->CopyOne;
    }
    return c;
}

// An empty folder stays empty, so that a bare file name remains relative to the current folder; a
// lone backslash would point it at the root of the drive.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder;
}

// One file into place (copy) or looked for (check); 0 when the check misses it.
int OneFile(const CALLS &c, const std::string &source, const std::string &target, const char *name, int check) {
    std::string to = target + name;
    if (check)
        return c.FileExists(to.c_str()) ? 1 : 0;
    // TRUE makes the copy fail on an existing target instead of replacing it. The result is
    // dropped and 1 returned, so the caller's loop goes on to the remaining files.
    c.CopyOne((source + name).c_str(), to.c_str(), TRUE);
    return 1;
}

} // namespace

// The 64-bit test comes first and makes the version code irrelevant: code 3 gives the RASDD set in
// a plain 32-bit process but the X64 set under WOW64. Codes 5 and up, and negative ones, fall
// through to WDM.
const DRIVERFILES &DriverFilesFor(int versioncode, int wow64, int process64) {
    if (wow64 || process64)
        return kSets[DRIVERFILES_X64];
    if (versioncode == 0)
        return kSets[DRIVERFILES_9X];
    if (versioncode >= 1 && versioncode <= 4)
        return kSets[DRIVERFILES_RASDD];
    return kSets[DRIVERFILES_WDM];
}

BOOL IsWow64() {
    typedef BOOL(WINAPI * ISWOW64PROCESS)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleA("kernel32");
    // Looked up at run time, since a static import would keep the module from loading on a Windows
    // without this function. The module handle adds no reference and needs no release.
    ISWOW64PROCESS fn = kernel ? (ISWOW64PROCESS)(void *)GetProcAddress(kernel, "IsWow64Process") : NULL;
    BOOL wow64 = FALSE;
    if (!fn || !fn(GetCurrentProcess(), &wow64))
        return FALSE;
    return wow64;
}

// The value stored in oldvalue belongs to the calling thread and must go back through
// RevertWow64FsRedirection on that same thread.
BOOL DisableWow64FsRedirection(PVOID *oldvalue) {
    typedef BOOL(WINAPI * DISABLEFN)(PVOID *);
    HMODULE kernel = GetModuleHandleA("kernel32");
    DISABLEFN fn = kernel ? (DISABLEFN)(void *)GetProcAddress(kernel, "Wow64DisableWow64FsRedirection") : NULL;
    if (!fn)
        return FALSE;
    fn(oldvalue);
    return TRUE;
}

BOOL RevertWow64FsRedirection(PVOID oldvalue) {
    typedef BOOL(WINAPI * REVERTFN)(PVOID);
    HMODULE kernel = GetModuleHandleA("kernel32");
    REVERTFN fn = kernel ? (REVERTFN)(void *)GetProcAddress(kernel, "Wow64RevertWow64FsRedirection") : NULL;
    if (!fn)
        return FALSE;
    fn(oldvalue);
    return TRUE;
}

int CopyDriverFiles(const char *sourcefolder, int check) {
    CALLS c = Calls();
    int version = c.WindowsVersion();
    int wow64 = c.IsWow64() ? 1 : 0;
    const DRIVERFILES &set = DriverFilesFor(version, wow64, c.Is64BitProcess());
    PVOID old = NULL;
    int switched = 0;
    // A 32-bit process under WOW64 is given the 64-bit set, but its accesses to System32 are
    // redirected to the 32-bit folder. The switch must therefore precede the first file access.
    if (wow64)
        switched = c.DisableRedirection(&old) ? 1 : 0;

    std::string source = sourcefolder && *sourcefolder ? WithSlash(sourcefolder) : std::string();
    // The callees are told 512 of the 513 bytes, so the last byte stays zero as a terminator.
    char folder[513] = "";
    std::string driverfolder = c.DriverFolder(folder, 512) ? WithSlash(folder) : std::string();
    folder[0] = 0;
    std::string systemfolder = c.SystemFolder(folder, 512) ? WithSlash(folder) : std::string();

    int result = 1;
    // In a check the first miss ends the loop and also skips the monitor file. When copying,
    // result stays 1, so a RASDD set goes through all four driver files and then the monitor.
    for (int i = 0; i < set.DriverFileCount && result; i++)
        result = OneFile(c, source, driverfolder, set.DriverFiles[i], check);
    if (result)
        result = OneFile(c, source, systemfolder, set.MonitorFile, check);
    if (check && !result)
        LogitPrint("CopyDriverFiles: a file of the fax printer is missing\n");

    // Restored after the last file access, and just when the switch succeeded, as old holds
    // nothing to restore otherwise. Hits and misses both pass here before the single return.
    if (switched)
        c.RevertRedirection(old);
    return result;
}

int CheckDriverFiles() { return CopyDriverFiles(NULL, 1); }

// Files points into the static table, so it stays valid and must not be freed. Redirection is left
// as it is; callers that touch the folders switch it themselves.
void DriverFilesSystem(DRIVERFILESSYSTEM *system) {
    CALLS c = Calls();
    system->VersionCode = c.WindowsVersion();
    system->Wow64 = c.IsWow64() ? 1 : 0;
    system->Files = &DriverFilesFor(system->VersionCode, system->Wow64, c.Is64BitProcess());
    char folder[513] = "";
    std::string driverfolder = c.DriverFolder(folder, 512) ? WithSlash(folder) : std::string();
    folder[0] = 0;
    std::string systemfolder = c.SystemFolder(folder, 512) ? WithSlash(folder) : std::string();
    // The sizes fit: at most 512 characters from the buffer, one added backslash and the
    // terminator make 514.
    lstrcpynA(system->DriverFolder, driverfolder.c_str(), sizeof(system->DriverFolder));
    lstrcpynA(system->SystemFolder, systemfolder.c_str(), sizeof(system->SystemFolder));
}

// This call and the restoring one each consult the platform registered at that moment, so the
// platform must not change between the two.
BOOL DriverFilesRedirectionOff(PVOID *oldvalue) { return Calls().DisableRedirection(oldvalue); }

BOOL DriverFilesRedirectionRestore(PVOID oldvalue) { return Calls().RevertRedirection(oldvalue); }

// Passing the returned pointer back in later reinstates the earlier platform, which lets
// registrations nest.
const DRIVERFILESPLATFORM *DriverFilesUsePlatform(const DRIVERFILESPLATFORM *platform) {
    const DRIVERFILESPLATFORM *old = Platform;
    Platform = platform;
    return old;
}
