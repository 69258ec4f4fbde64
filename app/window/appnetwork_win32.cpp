// The main window's network object, the list reply objects, and the router
// call-list import's thread.
#include "app/window/approot.h"

#include "app/core/netondel_win32.h"
#include "merrow/base/arvex.h"
#include "merrow/devices/isdnfribo.h"
#include "merrow/base/osys.h"

namespace {

// Send-only objects addressed to one computer, for the list replies.
class REPLYOBJECTS : public NETWORKFACTORY {
public:
    NETWORKLINK *OpenTo(const char *computer) override {
        // A reply needs one named computer, so NULL or an empty name gives no object, and the
        // caller has to test the result.
        if (!computer || !computer[0])
            return NULL;
        return new NETONDEL(computer, NULL, NULL);
    }
};

REPLYOBJECTS gReplyObjects;

} // namespace

NETWORKLINK *APP::NewNetworkObject() {
    pNetworkFactory = &gReplyObjects;
    // The thunks cast the context back to APPCORE, so the cast has to stand here, before the
    // pointer turns into a void pointer; APP has several base classes, and a plain this could hold
    // another address.
    return new NETONDEL("*", &APP::NetondelThunk, (APPCORE *)this, &APP::NetondelRefusedThunk);
}

void APP::NetondelRefusedThunk(void *app, const char *computer, int reason) {
    if (app)
        ((APPCORE *)app)->NetworkRefused(computer, reason);
}

void APP::NetondelThunk(void *app, int id, const char *computer, const char *command) {
    if (app)
        ((APPCORE *)app)->NetondelCallback(id, computer, command);
}

void APP::SendNetworkCommand(const char *command) {
    LogitPrint("APP::SendNetworkCommand %s\n", command ? command : "");
    if (pNetondel)
        pNetondel->SendCommand(command);
}

// Made on the heap, because StartCallListImport returns while the thread still reads it.
// CallListImportThread deletes it after the query; StartCallListImport deletes it only when no
// thread could be made.
struct IMPORTSTART {
    APP *App;
    STRING Host;
};

unsigned long __stdcall APP::CallListImportThread(void *parameter) {
    IMPORTSTART *start = (IMPORTSTART *)parameter;
    OSYS::ThreadInit();
    // The query gets the address of ImportStop, not its value, so that Cleanup can set the flag to
    // 1 while the query runs and then wait for this thread.
    start->App->QueryFriboCalllist(start->Host.Buffer, &start->App->ImportStop);
    delete start;
    return 0;
}

void APP::StartCallListImport() {
    LogitPrint("APP::StartCallListImport\n");
    if (!Setting("DeviceType").Equals("1") || !SettingInt("DeviceFritzDoCsvImport"))
        return;
    if (hImportThread) {
        // One import at a time; a finished one's handle is closed here.
        if (WaitForSingleObject(hImportThread, 0) != WAIT_OBJECT_0) {
            LogitPrint("APP::StartCallListImport an import runs\n");
            return;
        }
        CloseHandle(hImportThread);
        hImportThread = NULL;
    }
    STRING address;
    if (!ISDNFRIBO::GetFritzBoxIp(address) || address.IsEmpty()) {
        LogitPrint("APP::StartCallListImport no router address yet\n");
        return;
    }
    if (ImportStop)
        return;
    IMPORTSTART *start = new IMPORTSTART;
    start->App = this;
    start->Host = address;
    DWORD tid = 0;
    hImportThread = CreateThread(NULL, 0, (LPTHREAD_START_ROUTINE)&APP::CallListImportThread, start, 0, &tid);
    if (!hImportThread) {
        LogitPrint("APP::StartCallListImport no thread\n");
        delete start;
    }
}
