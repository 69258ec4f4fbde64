// Data dialogs on the host: there are no windows, so the rules find no control.
#include "merrow/window/datadialogs.h"

namespace {

int NoId(CONTROL *) { return 0; }
void NoControl(HWND__ *, int, DATARULECONTROL *out) { out->Class = DATARULE_MISSING; }
int NotParent(HWND__ *, int) { return 0; }
void NoApply(HWND__ *, int, int, int) {}

const DATARULESYSTEM HostRules = {&NoId, &NoControl, &NotParent, &NoApply};

} // namespace

const DATARULESYSTEM *DataRulePlatformSystem() { return &HostRules; }
