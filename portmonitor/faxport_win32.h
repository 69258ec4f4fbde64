// The fax printer's port monitor: the monitor table the spooler calls, the
// port "OndelFax:" and its jobs, which become fax job files (SFF) in the fax
// spool folder, where the main program picks them up.
//
// One source, three libraries: ONDELPORTX64 (64-bit) and ONDELPORTNT (32-bit)
// take UTF-16 strings at the spooler interface and in their message boxes and
// enter through InitializePrintMonitor; ONDELPORT9X (ONDELPORT_9X defined)
// takes 8-bit strings and enters through InitializeMonitorEx.
//
// Windows only.
#pragma once

#include <windows.h>

#include "merrow/base/strings.h"

#ifdef ONDELPORT_9X
typedef char PORTCHAR;
#else
typedef WCHAR PORTCHAR;
#endif

// The monitor table, in the spooler's order. The entries without a function
// stay NULL. The 9x table has no AddPortEx entry (13 entries).
struct FAXMONITORTABLE {
    BOOL(WINAPI *pfnEnumPorts)(PORTCHAR *server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                               LPDWORD returned);
    BOOL(WINAPI *pfnOpenPort)(PORTCHAR *name, PHANDLE handle);
    BOOL(WINAPI *pfnOpenPortEx)(PORTCHAR *name, PORTCHAR *printer, PHANDLE handle, void *monitor);
    BOOL(WINAPI *pfnStartDocPort)(HANDLE port, PORTCHAR *printer, DWORD jobid, DWORD level, LPBYTE docinfo);
    BOOL(WINAPI *pfnWritePort)(HANDLE port, LPBYTE bytes, DWORD count, LPDWORD written);
    BOOL(WINAPI *pfnReadPort)(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);
    BOOL(WINAPI *pfnEndDocPort)(HANDLE port);
    BOOL(WINAPI *pfnClosePort)(HANDLE port);
    BOOL(WINAPI *pfnAddPort)(PORTCHAR *server, HWND window, PORTCHAR *monitor);
#ifndef ONDELPORT_9X
    BOOL(WINAPI *pfnAddPortEx)(PORTCHAR *server, DWORD level, LPBYTE buffer, PORTCHAR *monitor);
#endif
    BOOL(WINAPI *pfnConfigurePort)(PORTCHAR *server, HWND window, PORTCHAR *port);
    BOOL(WINAPI *pfnDeletePort)(PORTCHAR *server, HWND window, PORTCHAR *port);
    BOOL(WINAPI *pfnGetPrinterDataFromPort)(HANDLE port, DWORD control, PORTCHAR *valuename, PORTCHAR *in,
                                            DWORD insize, PORTCHAR *out, DWORD outsize, LPDWORD returned);
    BOOL(WINAPI *pfnSetPortTimeOuts)(HANDLE port, void *timeouts, DWORD reserved);
};

#ifndef ONDELPORT_9X
// What InitializePrintMonitor returns: the table's size, the table, and
// three NULL pointers, which spoolers that copy a longer table take as the
// monitor's missing Xcv functions.
struct FAXMONITOREX {
    DWORD dwMonitorSize;
    FAXMONITORTABLE Monitor;
    void *XcvNone[3];
};
#endif

extern "C" {
#ifndef ONDELPORT_9X
FAXMONITOREX *WINAPI InitializePrintMonitor(LPWSTR registryroot);
#else
BOOL WINAPI InitializeMonitorEx(LPSTR registryroot, FAXMONITORTABLE *table);
#endif
}

// The port object behind a port handle: one per OpenPort, through any
// number of jobs until ClosePort.
struct FAXPORT {
    DWORD JobId;        // the spooler's job id of the running job
    HANDLE hPrinter;    // the job's printer; NULL when none was opened
    STRING JobData;     // every byte written since StartDocPort
};

// The monitor's functions (the table's entries).
BOOL WINAPI FaxPortEnumPorts(PORTCHAR *server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                             LPDWORD returned);
BOOL WINAPI FaxPortOpenPort(PORTCHAR *name, PHANDLE handle);
BOOL WINAPI FaxPortStartDocPort(HANDLE port, PORTCHAR *printer, DWORD jobid, DWORD level, LPBYTE docinfo);
BOOL WINAPI FaxPortWritePort(HANDLE port, LPBYTE bytes, DWORD count, LPDWORD written);
BOOL WINAPI FaxPortReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);
BOOL WINAPI FaxPortEndDocPort(HANDLE port);
BOOL WINAPI FaxPortClosePort(HANDLE port);
BOOL WINAPI FaxPortAddPort(PORTCHAR *server, HWND window, PORTCHAR *monitor);
BOOL WINAPI FaxPortConfigurePort(PORTCHAR *server, HWND window, PORTCHAR *port);
BOOL WINAPI FaxPortDeletePort(PORTCHAR *server, HWND window, PORTCHAR *port);

// EndDocPort's work with the job file going into folder (NULL: the spool
// folder). TRUE, or FALSE for a NULL port.
BOOL FaxPortEndDoc(FAXPORT *port, const char *folder);

// The library's start and end in a process (its entry point). The lock of
// OpenPort, ClosePort and EnumPorts is made at every start: a spooler may
// load, free and load the library again in one process. unloading: 1 when
// the library is freed while the process goes on.
void FaxPortProcessAttach(HINSTANCE module);
void FaxPortProcessDetach(int unloading);

// The fax spool folder: the common application-data folder, "Arvex" and
// "Ondel" (both created when missing), else "%windir%\temp".
STRING FaxSpoolFolder();

// Writes the fax job file of the SFF bytes into folder for the user and page
// count: never over an existing file. The file is written under a temporary
// name and then given its name; while that name is taken, the seconds in it
// count up. TRUE with the path in path.
BOOL WriteFaxJobFile(const char *folder, const char *user, int pages, const unsigned char *bytes, int length,
                     STRING *path);

// ---- message boxes ------------------------------------------------------------------------

// Shows text (code page 1252) with the caption "OndelFax Port Monitor" and
// style, owned by owner, and logs it. From Vista on, in session 0 (where the
// spooler runs and nobody can close a box) the text goes to the active console
// session's desktop with a time-out of FAXPORT_SESSIONSECONDS instead; when
// that fails it is only logged.
#define FAXPORT_SESSIONSECONDS 60
int FaxPortBox(HWND owner, const char *text, UINT style);

// What the boxes ask of the system. A NULL member is the system's own.
struct FAXPORTBOXPLATFORM {
    DWORD (*WindowsMajor)();                                 // GetVersionEx's major version
    BOOL (*ProcessSession)(DWORD *session);                  // ProcessIdToSessionId of this process
    DWORD (*ConsoleSession)();                               // WTSGetActiveConsoleSessionId
    BOOL (*SendSessionMessage)(DWORD session, const PORTCHAR *title, const PORTCHAR *text, DWORD style,
                               DWORD seconds, DWORD *response);   // WTSSendMessage, not waiting
    int (*ShowBox)(HWND owner, const PORTCHAR *text, const PORTCHAR *title, UINT style);   // MessageBox
};
// Registers (NULL: the system's); returns the set before.
const FAXPORTBOXPLATFORM *FaxPortUseBoxPlatform(const FAXPORTBOXPLATFORM *platform);
