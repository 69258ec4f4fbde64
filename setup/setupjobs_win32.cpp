// The install and the uninstall jobs of the setup program (setup.h). Their
// wizards are not part of this build yet: the jobs say so in the log and
// end without changing anything.
#include "setup/setup.h"

#include "merrow/base/arvex.h"

namespace SETUP {

int Install() {
    LogitPrint("SETUP::Install: the install wizard is not in this build\n");
    return 0;
}

int Uninstall(const char *programpath) {
    LogitPrint("SETUP::Uninstall (%s): the uninstall is not in this build\n", programpath ? programpath : "");
    return 0;
}

} // namespace SETUP
