// The setup program (setup.exe): its start, the binding of the installer
// hook library, the administrative switches and the process-wide state that
// every setup step shares.
//
// One program, three jobs: without a job switch it installs the suite, with
// REMOVE it uninstalls an installation, with one of the administrative
// switches (ADMIN, WRITEREG, WRITEHEXREG, DELETEREG, COPYFILE, DELETEFILE)
// it does that one thing and ends. Exactly one job runs per process.
//
// The declarations are platform-neutral (the state and the hook's fallback
// functions build natively too); the start, the hook binding and the
// administrative switches are Windows only (setup_win32.cpp,
// admin_win32.cpp).
#pragma once

#include <stdint.h>

#include "merrow/base/hash.h"
#include "merrow/base/strings.h"
#include "portmonitor/spoolprep.h"

// The hook library beside setup.exe, the only place it is loaded from.
#define SETUP_HOOKLIBRARY "spoolprep.dll"
// The language modules: "setup" + language + ".dll" in the program folder.
#define SETUP_LANGUAGEMODULE "setup"
#define SETUP_LANGUAGEVERSION "1.00"

// Resource ids of the language modules used by the start and the
// administrative switches.
#define IDS_SETUP_CAPTION        2900   // caption of every box and of the wizard frame
#define IDS_SETUP_LANGUAGETAG    2980   // the language tag of setup.cfg's key variants (".en")
#define IDS_SETUP_PRINTERADDED   3300   // ADMIN ADDPRINTER done
#define IDS_SETUP_PRINTERREMOVED 3301   // ADMIN REMOVEPRINTER done
#define IDS_SETUP_REGFAILED      3302   // WRITEREG, WRITEHEXREG failed
#define IDS_SETUP_REGWRITTEN     3303   // WRITEREG, WRITEHEXREG done
#define IDS_SETUP_PRINTERFAILED  3304   // ADMIN: the fax printer was not changed

// ---- process-wide state ---------------------------------------------------------------

// The hook pointers: the library's exports once it is bound, else the
// fallback functions below. gpSpoolprep is NULL when a loaded library lacks
// "Spoolprep" and again after the library was freed; gpNewSpoolprep is
// NULL when a loaded library lacks "NewSpoolprep". Every caller checks.
extern SPOOLPREPFN gpSpoolprep;
extern NEWSPOOLPREPFN gpNewSpoolprep;

// Texts in code page 1252; all live for the whole process.
extern HASH gSetupCfg;           // setup.cfg (setupcfg.h)
extern STRING gInstallDir;       // the install folder ("")
extern STRING gInstallType;      // the install type radio ("0")
extern STRING gProgramGroup;     // the program group's folder ("")
extern STRING gAllUsers;         // "1" for the all-users program group ("0")
extern STRING gCeAppMgr;         // the ActiveSync application manager ("")
extern STRING gProductTitle;     // AppName, a blank, AppVersion ("")
extern STRING gUninstallKey;     // the uninstall entry's name ("")
extern STRING gUninstallPath;    // the installation's folder ("")
extern STRING gUninstallAppName; // its AppName ("")
extern STRING gRemoveChoice;     // the removal option ("0")

namespace SETUP {

// Sets every item of the state to its initial value (the program's start
// has them so; tests that run jobs one after the other).
void ResetState();

// The fallbacks while no hook library is bound. SpoolprepDummy returns 1
// and does nothing else; NewSpoolprepDummy writes one log line with the
// event, the value and the last argument and returns 1.
int SPOOLPREPAPI SpoolprepDummy(int event, const char *argument);
int SPOOLPREPAPI NewSpoolprepDummy(int event, int value, void *pointer1, void *pointer2, void *pointer3,
                                   intptr_t last);

// ---- Windows only --------------------------------------------------------------------------

// The program's main function (the frame's, ARVEXAPP_MAIN): language
// module, AUTODIR, hook binding, then one job; the exit code (0 but for
// WRITEREG, WRITEHEXREG, COPYFILE and DELETEFILE).
int AppMain(int argc, char **argv, char **envp);

// The hook library's path: the folder of the program file and
// SETUP_HOOKLIBRARY.
STRING HookPath();
// Loads the library of that full path and sets the hook pointers from its
// exports (a library without "Spoolprep" is an assertion failure and leaves
// gpSpoolprep NULL). A library that does not load leaves the fallbacks.
// 1 when it loaded.
int BindHook(const char *path);
// 1 while a library is bound.
int HookBound();
// Frees a bound library and sets gpSpoolprep to NULL; nothing without one.
void ReleaseHook();

// Runs the first administrative switch of the command line (ADMIN,
// WRITEREG, WRITEHEXREG, DELETEREG, COPYFILE, DELETEFILE in this order) and
// returns 1, writing *exitcode where the switch has one; 0 without any.
// ADMIN ADDPRINTER and REMOVEPRINTER show their success box only when the
// bound hook said so; without a hook, or when it answers 0, the box says
// that the fax printer was not changed (the exit code stays 0).
int AdminCommand(int *exitcode);

// A language-module text (resource id) of the setup program.
STRING Text(int id);

// The install and the uninstall (the wizards); their results are not used.
// The install is setupinstall_win32.cpp, the uninstall setupremove_win32.cpp.
int Install();
int Uninstall(const char *programpath);

} // namespace SETUP
