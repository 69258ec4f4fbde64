// The parts of the setup program's jobs that are not in this build yet: the
// install wizard's shortcut step. It says so in the log and changes nothing;
// the wizard passes over a step that answers -1 in the direction the user
// was going.
#include "setup/setup.h"
#include "setup/setupwizard_win32.h"

#include "merrow/base/arvex.h"

namespace SETUP {

int ShortcutStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page) {
    (void)frame;
    (void)page;
    LogitPrint("SETUP::ShortcutStep: the shortcuts are not in this build\n");
    return SETUPSTEP_SKIP;
}

} // namespace SETUP
