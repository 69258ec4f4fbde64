// Ondel.exe: the frame's process entry runs AppMain (main.cpp).
#include "app/approot.h"
#include "merrow/arvex.h"

ARVEXAPP_MAIN(AppMain);
