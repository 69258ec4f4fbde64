// The router call-list import's body: the call list from the router's web
// interface into the call list as stored calls.
#include "app/core/appcore.h"

#include <cstdlib>
#include <vector>

#include "app/core/routercalls.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

#define IDS_IMPORTINGCALLS 2995   // status while the import runs
#define IDS_ITEMSTATES_    2906   // the call states
#define IDS_OUTGOINGTEXTS  2931   // the outgoing call's texts

int APPCORE::QueryFriboCalllist(const char *host, const volatile int *stop) {
    STRING address(host ? host : "");
    LogitPrint("APP::QueryFriboCalllist host=%s\n", address.Buffer ? address.Buffer : "");
    if (!EventsStopped && pUi)
        pUi->SetStatusText(0, Text(IDS_IMPORTINGCALLS));

    STRING password = SettingInt("DeviceFritzCsvDoPassword") ? Setting("DeviceFritzCsvPassword") : STRING("");
    STRING page, csv;
    // The call-list page makes the router prepare the list; its content is not used.
    if (!RouterPostForm(address, RouterCallListForm(1, password), &page) || page.IsEmpty())
        LogitPrint("APP::QueryFriboCalllist no answer to the call-list page\n");
    if (!RouterPostForm(address, RouterCallListForm(2, password), &csv))
        LogitPrint("APP::QueryFriboCalllist no answer to the export\n");

    std::vector<ROUTERCALL> calls;
    if (!ReadRouterCallList(csv, Setting("DeviceFritzLastCsvImport"), Text(IDS_ITEMSTATES_), Text(IDS_OUTGOINGTEXTS),
                            calls)) {
        LogitPrint("APP::QueryFriboCalllist no call list in the answer (%d bytes)\n", csv.StrLen);
    } else {
        // Read once: each imported line raises NetworkClientLastId.
        STRING lastid = Setting("NetworkClientLastId");
        unsigned long long limit = strtoull(lastid.Buffer ? lastid.Buffer : "0", NULL, 10);
        STRING newest;
        for (size_t i = 0; i < calls.size() && !(stop && *stop); i++) {
            const ROUTERCALL &call = calls[i];
            if (call.Time <= 0 || (unsigned long long)call.Time <= limit)
                continue;
            STRING line = MakeListEvent(call.Caller.Buffer, call.Own.Buffer, (int)GetUniqueId(), "OFFLINE", "", 0, 0,
                                        (unsigned long long)call.Time, call.Status.Buffer);
            DeviceInfoFunction(line.Word(1, STRINGTOKEN_REST | STRINGTOKEN_EMPTYTEXT).Buffer);
            newest = call.Line;
        }
        if (newest.NotEmpty()) {
            pState->Keys.Lock();
            (*pState)["DeviceFritzLastCsvImport"] = newest;
            pState->Keys.Unlock();
        }
        LogitPrint("APP::QueryFriboCalllist %d entries read\n", (int)calls.size());
    }
    SaveLists(1, 0, 0);
    if (!EventsStopped && pUi)
        pUi->SetStatusText(0, STRING(""));
    LogitPrint("APP::~QueryFriboCalllist\n");
    return 0;
}
