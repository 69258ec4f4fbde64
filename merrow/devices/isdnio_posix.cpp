// The ISDN device on the host: there is no adapter library to load, so a
// device binds only a transport registered with ISDNIO::SetTransportFunctions.
#include "merrow/devices/isdnio.h"

int ISDNIO::LoadCapiLibrary(int *missing) {
    *missing = -1;
    return 0;
}

void ISDNIO::UnloadCapiLibrary() { pDll = NULL; }

int ISDNIO::BindRouterTransport() { return 0; }
