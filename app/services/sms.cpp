// The SMS engine's provider table and mobile check, and the stand-ins of the
// sending and of the send dialog.
#include "app/services/sms.h"

#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"

namespace {

// The table and the settings shared by every engine of the process, under one lock.
struct SMSSHARED {
    MUTEXSEM Lock;
    HASHLIST Serv;
    int Loaded = 0;
    int Attempts = 5;
    int Pause = 10;
    int CheckMobile = 1;
};

SMSSHARED &Shared() {
    static SMSSHARED shared;
    return shared;
}

const char *const kProviderKeys[] = {"Prefix", "ServiceNumber", "ServiceName", "ServiceProtocol", "IsdnProtocol",
                                     "ModemProtocol"};

bool OneOf(const STRING &value, const char *const *set, int n) {
    for (int i = 0; i < n; i++)
        if (StringICompare(value.Buffer ? value.Buffer : "", set[i], 1) == 0)
            return true;
    return false;
}

// Loads the table once: "smsprovider.ini" of the folder, else "smsprovider.inf".
// The caller holds the lock.
void LoadTable(const char *folder) {
    SMSSHARED &s = Shared();
    if (s.Loaded)
        return;
    const char *dir = folder && folder[0] ? folder : ".";
    FILENAME file(dir, "smsprovider.ini");
    if (!file.Exists() && FILENAME(dir, "smsprovider.inf").Exists())
        file = FILENAME(dir, "smsprovider.inf");
    if (!file.Exists()) {
        LogitPrint("SMS: no provider table in %s\n", dir);
        return;
    }
    s.Serv.Clear();
    s.Serv.Load(file);
    s.Loaded = 1;
    static const char *const kServiceProtocols[] = {"TAP", "UCP", "V23"};
    static const char *const kIsdnProtocols[] = {"", "DATA", "DATA_T90", "DATA_V120", "SOUND"};
    static const char *const kModemProtocols[] = {"", "DATA", "SOUND"};
    s.Serv.Lock();
    for (int i = 0; i < s.Serv.GetItemCount(); i++) {
        HASH &provider = *s.Serv.GetItem(i);
        provider.AllowNewKeys(1);
        for (const char *key : kProviderKeys)
            provider[key].AssignIfNull(STRING(""));
        provider.AllowNewKeys(0);
        provider["ServiceName"].Replace(" ", "-", TRUE);
        // The file is outside data: a value out of its set is logged.
        if (!OneOf(provider["ServiceProtocol"], kServiceProtocols, 3) ||
            !OneOf(provider["IsdnProtocol"], kIsdnProtocols, 5) || !OneOf(provider["ModemProtocol"], kModemProtocols, 3))
            LogitPrint("SMS: provider %d of %s has a protocol outside the known ones\n", i, file.Text());
    }
    s.Serv.Unlock();
    LogitPrint("SMS: %d providers from %s\n", s.Serv.GetItemCount(), file.Text());
}

} // namespace

int SMS::SendServiceIdx = -1;

int SMS::Setup(int attempts, int pause, int checkmobile, const char *gateway, const char *folder) {
    SMSSHARED &s = Shared();
    s.Lock.Obtain();
    LoadTable(folder);
    s.Attempts = attempts;
    s.Pause = pause;
    s.CheckMobile = checkmobile;
    int found = s.Serv.Find("ServiceNumber", gateway ? gateway : "", 1);
    SendServiceIdx = found >= 0 ? found : 0;
    s.Lock.Release();
    LogitPrint("SMS::Setup attempts %d, pause %d, check %d: provider %d\n", attempts, pause, checkmobile,
               SendServiceIdx);
    return found;
}

HASHLIST &SMS::GetProviderList(const char *folder) {
    SMSSHARED &s = Shared();
    s.Lock.Obtain();
    LoadTable(folder);
    s.Lock.Release();
    return s.Serv;
}

int SMS::IsMobileNumber(const char *number, int mode, const char *folder) {
    (void)mode;
    SMSSHARED &s = Shared();
    s.Lock.Obtain();
    LoadTable(folder);
    int mobile = 0;
    if (!s.CheckMobile) {
        mobile = 1;
    } else if (number && number[0] && SendServiceIdx >= 0 && SendServiceIdx < s.Serv.GetItemCount()) {
        const HASH *provider = s.Serv.GetItem(SendServiceIdx);
        int i = provider->Find("Prefix");
        STRING prefixes = i >= 0 ? *provider->GetValueAt(i) : STRING("");
        for (int n = 0; !mobile; n++) {
            STRING prefix = prefixes.Token(n, "|", 0);
            if (!prefix.Buffer)
                break;
            if (prefix.StrLen > 0 && strncmp(number, prefix.Buffer, (size_t)prefix.StrLen) == 0)
                mobile = 1;
        }
    }
    s.Lock.Release();
    return mobile;
}

STRING SMS::StatusToText(const char *line) {
    // Stand-in: the line itself (the display texts come with the engine).
    return STRING(line ? line : "");
}

SMS::SMS(SMSSTATUSCALLBACK callback, int mode, BASEIO *device, const char *outsideline, void *user,
         const char *ident)
    : pStatusCallback(callback), DeviceMode(mode), pDevice(device), OutsideLine(outsideline ? outsideline : ""),
      pUser(user), Ident(ident ? ident : "") {
    LogitPrint("SMS::SMS mode %d (stand-in: nothing is sent)\n", mode);
}

SMS::~SMS() { LogitPrint("SMS::~SMS\n"); }

void SMS::AddJob(const char *sender, const char *destination, const char *text, const char *originmsn, int jobid,
                 const char *ident, int deleteafter) {
    (void)sender;
    (void)text;
    (void)originmsn;
    (void)ident;
    (void)deleteafter;
    LogitPrint("SMS::AddJob job %d to %s not queued (stand-in)\n", jobid, destination ? destination : "");
}

void SMS::SendJobs(int wait) { LogitPrint("SMS::SendJobs wait %d: nothing to send (stand-in)\n", wait); }

SMSCONTROL::SMSCONTROL(WINDOW *parent, const char *outsideline, APPCORE *app) {
    (void)parent;
    (void)app;
    LogitPrint("SMSCONTROL::SMSCONTROL %s (stand-in)\n", outsideline ? outsideline : "");
}

SMSCONTROL::~SMSCONTROL() {}

int SMSCONTROL::Run(HASH &config, HASHLIST &targets, CALLERS &callers, const char *destination) {
    (void)config;
    (void)targets;
    (void)callers;
    LogitPrint("SMSCONTROL::Run %s: no dialog (stand-in)\n", destination ? destination : "");
    return 0;
}
