// The setup program's process-wide state and the hook fallbacks (setup.h).
#include "setup/setup.h"

#include "merrow/base/arvex.h"

// Holds the values the setup steps share and gives both hooks a fallback that does nothing but
// report 1. The starting values here and in ResetState have to stay the same, so a new variable
// belongs in both places.
SPOOLPREPFN gpSpoolprep = &SETUP::SpoolprepDummy;
NEWSPOOLPREPFN gpNewSpoolprep = &SETUP::NewSpoolprepDummy;

HASH gSetupCfg;
STRING gInstallDir("");
STRING gInstallType("0");
STRING gProgramGroup("");
STRING gAllUsers("0");
STRING gCeAppMgr("");
STRING gProductTitle("");
STRING gUninstallKey("");
STRING gUninstallPath("");
STRING gUninstallAppName("");
STRING gRemoveChoice("0");

namespace SETUP {

// Puts the hooks back on the fallbacks as well, so no pointer to a function set earlier remains in
// use.
void ResetState() {
    gpSpoolprep = &SpoolprepDummy;
    gpNewSpoolprep = &NewSpoolprepDummy;
    gSetupCfg = HASH();
    gInstallDir = STRING("");
    gInstallType = STRING("0");
    gProgramGroup = STRING("");
    gAllUsers = STRING("0");
    gCeAppMgr = STRING("");
    gProductTitle = STRING("");
    gUninstallKey = STRING("");
    gUninstallPath = STRING("");
    gUninstallAppName = STRING("");
    gRemoveChoice = STRING("0");
}

int SPOOLPREPAPI SpoolprepDummy(int event, const char *argument) {
    (void)event;
    (void)argument;
    return 1;
}

int SPOOLPREPAPI NewSpoolprepDummy(int event, int value, void *pointer1, void *pointer2, void *pointer3,
                                   intptr_t last) {
    (void)pointer1;
    (void)pointer2;
    (void)pointer3;
    // The last argument can be a pointer or a number depending on the event, so it is logged only
    // as a number and never followed.
    LogitPrint("NewSpoolprepDummy event %d value %d last %lld\n", event, value, (long long)last);
    return 1;
}

} // namespace SETUP
