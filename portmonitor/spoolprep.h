// The installer hook library spoolprep: its one export, which the setup
// program calls at fixed points of installation and uninstallation and for
// the administrative commands that add or remove the fax printer. The setup
// program's hook pointers take their types from here, so both sides agree
// on the calling convention.
//
// No system headers: the setup program's platform-neutral state includes
// it in the native build too.
#pragma once

#include <stdint.h>

// The calling convention of the exports: the system's own for library
// entries (64-bit Windows has only one); elsewhere the compiler's.
#ifdef _WIN32
#define SPOOLPREPAPI __stdcall
#else
#define SPOOLPREPAPI
#endif

// The events and their arguments.
enum {
    SPOOLPREP_INSTALLSTART = 1,   // installation starts (NULL): nothing
    SPOOLPREP_INSTALLDONE = 2,    // the install wizard finished (the install folder): nothing
    SPOOLPREP_REMOVE = 3,         // removal starts: printer, monitor, driver and their files go
    SPOOLPREP_REMOVEDONE = 4,     // removal is done (NULL): nothing
    SPOOLPREP_FILESINPLACE = 8,   // the install folder holds the new files: renew the driver files,
                                  // re-create a fax printer that existed
    SPOOLPREP_ADMIN = 256,        // "ADDPRINTER" or "REMOVEPRINTER" (any case)
};

// 1, or 0 when "ADDPRINTER" did not install the printer.
typedef int(SPOOLPREPAPI *SPOOLPREPFN)(int event, const char *argument);

// The optional second export "NewSpoolprep", which the shipped library does
// not have: an event, a value, three pointers and one pointer-sized value,
// whose meaning each event gives; the setup program's own hooks have this
// type too. The result is the event's answer (1 when it has none).
typedef int(SPOOLPREPAPI *NEWSPOOLPREPFN)(int event, int value, void *pointer1, void *pointer2, void *pointer3,
                                          intptr_t last);

#ifdef __cplusplus
extern "C" {
#endif
int SPOOLPREPAPI Spoolprep(int event, const char *argument);
#ifdef __cplusplus
}
#endif
