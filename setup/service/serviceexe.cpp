// service.exe: the frame's process entry runs ServiceAppMain.
#include "merrow/base/arvex.h"
#include "setup/service/service_win32.h"

ARVEXAPP_MAIN(ServiceAppMain);
