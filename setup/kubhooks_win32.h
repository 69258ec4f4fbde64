// Kub's built-in installer hooks (generations 4, 5 and 6) and the steps
// they add to the install wizard; the rules they follow are in kubhooks.h.
//
// Windows only.
#pragma once

#include <windows.h>

#include "portmonitor/spoolprep.h"
#include "setup/kubhooks.h"
#include "setup/setupwizard_win32.h"

// The registry places the hooks use.
#define KUB_USERKEY      "Software\\Arvex\\"
#define KUB_UNINSTALLKEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
#define KUB_EXECKEY      "Software\\ScriptVendor\\ScriptEngine\\"
// The third generation kept its settings under its long name and a blank.
#define KUB_V3KEY        "Kub Classic "

namespace SETUP {

// The hooks: every event returns 1 (the events are listed in setup.h's
// neighbours: 0 step table, 1 language and setup.cfg, 5/6 around a step,
// 8 files copied, 9/10 around the shortcuts, 11 removal start, 13 end).
int SPOOLPREPAPI NewSpoolprepKUB4(int event, int value, void *pointer1, void *pointer2, void *pointer3,
                                  intptr_t last);
int SPOOLPREPAPI NewSpoolprepKUB5(int event, int value, void *pointer1, void *pointer2, void *pointer3,
                                  intptr_t last);
int SPOOLPREPAPI NewSpoolprepKUB6(int event, int value, void *pointer1, void *pointer2, void *pointer3,
                                  intptr_t last);

// The two steps in an installation's table (SETUP_INSTALLSTEPS entries),
// directly before the advertisement.
void KubInsertSteps(SETUPSTEP *steps);
// Reads the earlier installation of the bound generation (event 1).
void KubReadEarlier();
// The folder page left (event 6 of STEPDIR): generation 4 asks whether to
// take the earlier data over; 5 and 6 back up "site.ini" and tell whether
// the chosen folder holds an installation.
void KubCheckFolderV4(HWND page);
int KubCheckFolder(HWND page);
// The added steps.
int KubUsageStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
int KubDataFolderStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
// Carries the earlier installation's data into the user-files folder
// (copy: the user agreed); sets the script engine's GlobalState always.
void KubMigrate(const STRING &datafolder, int copy);
// Generation 4 (event 8).
void KubMigrateV4();
// Uninstall entries of earlier generations in the same folder (event 9:
// their program group is noted; event 10: the entries and that group go).
void KubOldEntries(int event);
// The offer to delete the user files at an uninstall (event 11).
void KubOfferDeleteFiles(HWND frame, int removechoice);
// Starts the installed product (event 13).
void RunKubProgram();

} // namespace SETUP
