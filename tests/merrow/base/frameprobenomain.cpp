// A windowed program on the application frame that binds no main function:
// the frame reports "pfnAppMain" and ends without calling one.
#include "merrow/base/arvex.h"

ARVEXAPP_MAIN(nullptr);
