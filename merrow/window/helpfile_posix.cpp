// The help file's system side on systems without HTML Help and WinHelp (the
// native build of the platform-neutral modules): nothing is ever shown.
#include "merrow/window/helpfile.h"

namespace {

void *NoHtmlHelp(void *, const char *, unsigned int, uintptr_t) { return 0; }
int NoWinHelp(void *, const char *, unsigned int, uintptr_t) { return 0; }
int NoWindowId(void *) { return 0; }
void *NoParentWindow(void *) { return 0; }

const HELPFILESYSTEM kSystem = {NoHtmlHelp, NoWinHelp, NoWindowId, NoParentWindow};

} // namespace

const HELPFILESYSTEM *HELPFILE::SystemFunctions() { return &kSystem; }

void HELPFILE::PlatformStarted() {}

void HELPFILE::PlatformEnded() {}
