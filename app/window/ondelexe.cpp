// Ondel.exe: the frame's process entry runs AppMain (main.cpp).
#include "app/window/approot.h"
#include "merrow/base/arvex.h"

ARVEXAPP_MAIN(AppMain);
