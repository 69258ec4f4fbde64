// setup.exe: the frame's process entry runs SETUP::AppMain.
#include "merrow/base/arvex.h"
#include "setup/setup.h"

ARVEXAPP_MAIN(SETUP::AppMain);
