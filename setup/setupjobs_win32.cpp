// The parts of the setup program's jobs that are not in this build yet: the
// uninstall and the other product's built-in hooks. Each says so in the log
// and changes nothing.
#include "setup/setup.h"
#include "setup/setupwizard_win32.h"

#include "merrow/base/arvex.h"

namespace SETUP {

int Uninstall(const char *programpath) {
    LogitPrint("SETUP::Uninstall (%s): the uninstall is not in this build\n", programpath ? programpath : "");
    return 0;
}

NEWSPOOLPREPFN OtherProductHook(double appversion) {
    LogitPrint("SETUP::OtherProductHook %.2f: the other product's hooks are not in this build\n", appversion);
    return NULL;
}

NEWSPOOLPREPFN OtherProductUninstallHook(const char *key) {
    LogitPrint("SETUP::OtherProductUninstallHook %s: the other product's hooks are not in this build\n", key ? key : "");
    return NULL;
}

} // namespace SETUP
