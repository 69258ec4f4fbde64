// The monitor devices, the network object and the call services of the own
// numbers as the settings ask, and the capability flags the rest of the
// program reads.
#include "app/core/appcore.h"
#include "app/core/netkey.h"
#include "app/core/netondel.h"

#include "app/services/callservice.h"
#include "merrow/base/arvex.h"
#include "merrow/devices/ios.h"

#include <utility>
#include <vector>

// MakeNetworkAndDevices brings the network object and the two monitor slots in line with the
// settings, then derives the global line and fax flags from the slots still filled after its
// check. MakeServices empties one array of call services and refills it from the own numbers in
// Targets. Both take objects out of the shared pointers before deleting them, so other code does
// not find one that is being destroyed. Mode "0" runs monitors without a network object, "1" is
// the client mode with neither monitors nor services, and "2" has monitors and needs a network
// key.
#define IDS_NOCONTROLLER 2914   // the controller does not answer

namespace {

// A null pointer must not reach a %s of LogitPrint. The result points into the string itself, so
// it is good only while that string lives.
const char *Text0(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

} // namespace

// The 0 makes MakeNetworkAndDevices skip the STATUS_BCHANNEL query and set an empty channel
// status.
int DEVICEFACTORY::ActivateS0Info(BASEIO *device, int on) {
    (void)device;
    (void)on;
    return 0;
}

// With 0 for every call type, the fax flags depend on ForceFaxCapability alone.
int DEVICEFACTORY::CapabilityCheck(BASEIO *device, const char *calltype) {
    (void)device;
    (void)calltype;
    return 0;
}

// Callers must cope with NULL: pNetondel then stays empty, and MakeNetworkAndDevices tries again
// on its next run in any mode but "0".
NETWORKLINK *APPCORE::NewNetworkObject() {
    LogitPrint("APP::NewNetworkObject: no network object on this computer\n");
    return NULL;
}

// The slot is cleared first because the window is served during the delete, and code run from
// there must see an empty slot. An empty slot is left as it is.
void APPCORE::DeleteMonitor(int slot) {
    BASEIO *device = pMonitor[slot];
    pMonitor[slot] = NULL;
    if (device)
        ServeWindowWhile("monitor", [device] { delete device; });
}

void APPCORE::PrepareNetworkKey(const STRING &mode) {
    // Only mode "2" makes a key, and a stored one is never replaced here.
    if (mode.Equals("2") && Setting(APP_NETWORKKEY).IsEmpty()) {
        STRING key = NetMakeKey();
        if (key.IsEmpty()) {
            LogitPrint("APP::PrepareNetworkKey no random bytes: the server has no network key\n");
        } else {
            SetSetting(APP_NETWORKKEY, key);
            SaveLists(0, 0, 0);
            LogitPrint("APP::PrepareNetworkKey a new network key made\n");
        }
    }
    // Read back from the settings, so a stored, a new and a missing key take the same path; a
    // missing one is passed on as an empty string.
    STRING key = Setting(APP_NETWORKKEY);
    NetondelSetKey(key.Buffer ? key.Buffer : "");
    if (pNetondel)
        pNetondel->SetKey(key.Buffer ? key.Buffer : "");
}

void APPCORE::MakeNetworkAndDevices(int rebuild) {
    STRING mode = Setting("NetworkMode");
    LogitPrint("APP::MakeNetworkAndDevices rebuild %d mode %s\n", rebuild, Text0(mode));
    // 1. The network object.
    PrepareNetworkKey(mode);
    // An existing object is kept even when rebuild is set; only mode "0" removes it.
    if (!mode.Equals("0") && !pNetondel) {
        pOwnNetwork = NewNetworkObject();
        pNetondel = pOwnNetwork;
        if (pNetondel && mode.Equals("1")) {
            STRING server = Setting("NetworkSpecificServerName");
            // The named server counts only when the option is "1" and the name is not empty; "1"
            // with an empty name still gives "*".
            pNetondel->SetDestination(Setting("NetworkDoSpecificServer").Equals("1") && server.NotEmpty()
                                          ? server.Buffer
                                          : "*");
            pNetondel->SendCommand("SERVER PING");
        }
    } else if (mode.Equals("0") && pNetondel) {
        NETWORKLINK *own = pOwnNetwork;
        pNetondel = NULL;
        pOwnNetwork = NULL;
        delete own;
        TextLock.Obtain();
        ServerName = STRING("");
        ServerUNC = STRING("");
        TextLock.Release();
    }
    int monitors = mode.Equals("0") || mode.Equals("2");

    // 2. - 4. The two slots: replaced on rebuild, a changed controller id or
    // client mode; made when empty and a controller is set.
    for (int slot = 0; slot < 2; slot++) {
        STRING ctrlid = GetDeviceCtrlId(slot);
        if (pMonitor[slot]) {
            STRING running;
            pMonitor[slot]->GetInfo(&running, "CTRLID");
            // In mode "1" a running device always goes and, as monitors is 0, none follows. A slot
            // now set to "<n/a>" also differs from the running id, so it ends up empty.
            if (rebuild || !running.EqualsString(ctrlid) || mode.Equals("1")) {
                LogitPrint("APP::MakeNetworkAndDevices slot %d: %s replaced (%s)\n", slot, Text0(running),
                           Text0(ctrlid));
                DeleteMonitor(slot);
            }
        }
        if (monitors && !pMonitor[slot] && !ctrlid.Equals("<n/a>")) {
            pMonitor[slot] = pDevices->MakeDevice("", "MONITOR", ctrlid.Buffer);
            LogitPrint("APP::MakeNetworkAndDevices slot %d: monitor on %s %s\n", slot, Text0(ctrlid),
                       pMonitor[slot] ? "made" : "not made");
        }
    }

    // 5. - 6. Up devices report to the engine; the others go with a box.
    for (int slot = 0; slot < 2; slot++) {
        BASEIO *device = pMonitor[slot];
        if (!device) {
            if (slot == 0)
                SetChannelStatus(STRING(""));
            continue;
        }
        if (device->IsUpAndRunning()) {
            // The device keeps a pointer to this object, which must therefore outlive it.
            device->SetInfoCallback(&APPCORE::DeviceInfoCallback, this);
            if (slot == 0) {
                STRING channels("");
                if (!NoDss1 && pDevices->ActivateS0Info(device, 1))
                    device->GetInfo(&channels, "STATUS_BCHANNEL");
                SetChannelStatus(channels);
            }
            continue;
        }
        LogitPrint("APP::MakeNetworkAndDevices slot %d: the controller does not answer\n", slot);
        // Emptying the slot here is what makes the flags below report the line as down.
        DeleteMonitor(slot);
        if (slot == 0)
            SetChannelStatus(STRING(""));
        if (monitors && pUi)
            pUi->ErrorBox(Text(IDS_APPTITLE), Text(IDS_NOCONTROLLER));
    }

    // 7. The capability flags.
    gLineUp = pMonitor[0] != NULL;
    gSecondLineUp = pMonitor[1] != NULL;
    gFaxCapable = gLineUp && (ForceFaxCapability || pDevices->CapabilityCheck(pMonitor[0], "IMAGE"));
    gFaxPollCapable = gLineUp && (ForceFaxCapability || pDevices->CapabilityCheck(pMonitor[0], "IMAGE_POLLING"));
    LogitPrint("APP::~MakeNetworkAndDevices line %d second %d fax %d poll %d\n", gLineUp, gSecondLineUp,
               gFaxCapable, gFaxPollCapable);
}

void APPCORE::MakeAnswerphones(int create) { MakeServices(0, create); }

void APPCORE::MakeFaxmachines(int create) { MakeServices(1, create); }

void APPCORE::MakeServices(int fax, int create) {
    CALLSERVICE **slots = fax ? pFaxmachines : pAnswerphones;
    const char *flag = fax ? "DoFaxmachine" : "DoAnswerphone";
    // 1. Out of the slots under their lock, deleted outside it: a machine's
    // end waits for its thread, which may need the engine.
    CALLSERVICE *old[APP_MAXSERVICES];
    ServicesLock.Obtain();
    for (int i = 0; i < APP_MAXSERVICES; i++) {
        old[i] = slots[i];
        slots[i] = NULL;
    }
    ServicesLock.Release();
    ServeWindowWhile(fax ? "fax machines" : "answering machines", [&old] {
        for (int i = 0; i < APP_MAXSERVICES; i++)
            delete old[i];
    });
    // 2. None in client mode.
    if (!create || Setting("NetworkMode").Equals("1") || !pServiceFactory) {
        LogitPrint("APP::MakeServices %s: none made\n", flag);
        return;
    }
    // 3. One per own number with the flag, on the slot of its IsVoIP (the
    // entries chosen under the list's lock, the machines made outside it).
    std::vector<std::pair<HASH *, STRING> > chosen;
    std::vector<STRING> beyond;
    Targets.Lock();
    for (int t = 0; t < Targets.GetItemCount(); t++) {
        HASH *target = Targets.GetItem(t);
        if (!target || !ValueOf(*target, flag).ToInt())
            continue;
        STRING ctrlid = GetDeviceCtrlId(ValueOf(*target, "IsVoIP").ToInt() ? 1 : 0);
        if (ctrlid.Equals("<n/a>"))
            continue;
        if ((int)chosen.size() < APP_MAXSERVICES)
            chosen.push_back(std::make_pair(target, ctrlid));
        else
            beyond.push_back(ValueOf(*target, "Number"));
    }
    Targets.Unlock();
    // Starts as all NULL, since only the first chosen.size() entries are set and the last loop
    // reads the whole array.
    CALLSERVICE *made[APP_MAXSERVICES] = {};
    for (size_t i = 0; i < chosen.size(); i++) {
        made[i] = fax ? pServiceFactory->MakeFaxmachine(chosen[i].first, chosen[i].second)
                      : pServiceFactory->MakeAnswerphone(chosen[i].first, chosen[i].second);
        LogitPrint("APP::MakeServices %s %s on %s: %s\n", flag, Text0(ValueOf(*chosen[i].first, "Number")),
                   Text0(chosen[i].second), made[i] ? "made" : "not made");
    }
    // 4. Sixteen at most: each one beyond is reported.
    for (size_t i = 0; i < beyond.size(); i++)
        AssertFailedInfo(0, fax ? "fxcnt<=ARRAYMAX(this->pFaxmachines)" : "apcnt<=ARRAYMAX(this->pAnswerphones)",
                         __FILE__, __LINE__, 0, "own number %s", Text0(beyond[i]));
    ServicesLock.Obtain();
    int next = 0;
    // Closes the gaps left by services that were not made: if entries 0 and 2 exist and 1 is NULL,
    // they land in slots 0 and 1.
    for (int i = 0; i < APP_MAXSERVICES; i++)
        if (made[i])
            slots[next++] = made[i];
    ServicesLock.Release();
}
