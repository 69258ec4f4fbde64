// The part of the setup program's jobs that is not in this build yet: the
// uninstall. It says so in the log and changes nothing.
#include "setup/setup.h"
#include "setup/setupwizard_win32.h"

#include "merrow/base/arvex.h"

namespace SETUP {

int Uninstall(const char *programpath) {
    LogitPrint("SETUP::Uninstall (%s): the uninstall is not in this build\n", programpath ? programpath : "");
    return 0;
}

} // namespace SETUP
