// The ISDN device's binding of the adapter library "CAPI2032": loaded at run
// time (the program folder comes first in the search), its ten functions
// looked up by their undecorated names; and the router transport's ten
// functions for a device whose controller word ends in "F".
#include <windows.h>

#include "merrow/base/arvex.h"
#include "merrow/devices/isdnfribo.h"
#include "merrow/devices/isdnio.h"

int ISDNIO::LoadCapiLibrary(int *missing) {
    *missing = 0;
    DLLINTERFACE *dll = new DLLINTERFACE();
    if (!dll->Load("CAPI2032")) {
        delete dll;
        *missing = -1;
        return 0;
    }
    static const char *const names[10] = {"CAPI_REGISTER",         "CAPI_RELEASE",          "CAPI_PUT_MESSAGE",
                                          "CAPI_GET_MESSAGE",      "CAPI_WAIT_FOR_SIGNAL",  "CAPI_GET_MANUFACTURER",
                                          "CAPI_GET_VERSION",      "CAPI_GET_SERIAL_NUMBER", "CAPI_GET_PROFILE",
                                          "CAPI_INSTALLED"};
    void *fn[10];
    for (int i = 0; i < 10; i++) {
        fn[i] = dll->GetFunction(names[i]);
        if (!fn[i])
            (*missing)++;
    }
    if (*missing) {
        delete dll;
        return 0;
    }
    CAPIFUNCTIONS f;
    f.Register = (decltype(f.Register))fn[0];
    f.Release = (decltype(f.Release))fn[1];
    f.PutMessage = (decltype(f.PutMessage))fn[2];
    f.GetMessage = (decltype(f.GetMessage))fn[3];
    f.WaitForSignal = (decltype(f.WaitForSignal))fn[4];
    f.GetManufacturer = (decltype(f.GetManufacturer))fn[5];
    f.GetVersion = (decltype(f.GetVersion))fn[6];
    f.GetSerialNumber = (decltype(f.GetSerialNumber))fn[7];
    f.GetProfile = (decltype(f.GetProfile))fn[8];
    f.Installed = (decltype(f.Installed))fn[9];
    Capi = f;
    pDll = dll;
    return 1;
}

void ISDNIO::UnloadCapiLibrary() {
    if (pDll) {
        delete (DLLINTERFACE *)pDll;
        pDll = NULL;
    }
}

int ISDNIO::BindRouterTransport() {
    CAPIFUNCTIONS f;
    f.Register = &ISDNFRIBO::FRIBO_REGISTER;
    f.Release = &ISDNFRIBO::FRIBO_RELEASE;
    f.PutMessage = &ISDNFRIBO::FRIBO_PUT_MESSAGE;
    f.GetMessage = &ISDNFRIBO::FRIBO_GET_MESSAGE;
    f.WaitForSignal = &ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL;
    f.GetManufacturer = &ISDNFRIBO::FRIBO_GET_MANUFACTURER;
    f.GetVersion = &ISDNFRIBO::FRIBO_GET_VERSION;
    f.GetSerialNumber = &ISDNFRIBO::FRIBO_GET_SERIAL_NUMBER;
    f.GetProfile = &ISDNFRIBO::FRIBO_GET_PROFILE;
    f.Installed = &ISDNFRIBO::FRIBO_INSTALLED;
    Capi = f;
    return 1;
}
