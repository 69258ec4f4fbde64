// The soft phone: the stand-in until the call services bring it.
#include "app/services/isdnphone.h"

#include "merrow/base/arvex.h"

ISDNPHONE::ISDNPHONE(APPCORE *app, CALLERS *callers, HASHLIST *targets, const char *outsideline,
                     const char *ownnumber, const char *targetlist) {
    (void)app;
    (void)callers;
    (void)targets;
    (void)outsideline;
    LogitPrint("ISDNPHONE::ISDNPHONE %s for %s (stand-in: no window)\n", ownnumber ? ownnumber : "",
               targetlist ? targetlist : "");
}

ISDNPHONE::~ISDNPHONE() { LogitPrint("ISDNPHONE::~ISDNPHONE\n"); }

void ISDNPHONE::SetSoundDevices(const char *recorddevice, const char *playdevice) {
    LogitPrint("ISDNPHONE::SetSoundDevices %s, %s\n", recorddevice ? recorddevice : "<NULL>",
               playdevice ? playdevice : "<NULL>");
}

void ISDNPHONE::ShowWithNumber(const char *number) {
    LogitPrint("ISDNPHONE::ShowWithNumber %s (stand-in)\n", number ? number : "<none>");
}

void ISDNPHONE::AddTrayIcon() { LogitPrint("ISDNPHONE::AddTrayIcon (stand-in)\n"); }

void ISDNPHONE::RemoveTrayIcon() { LogitPrint("ISDNPHONE::RemoveTrayIcon (stand-in)\n"); }

void ISDNPHONE::SetDisplayText(const char *text) {
    LogitPrint("ISDNPHONE::SetDisplayText %s\n", text ? text : "");
}

void ISDNPHONE::UpdateShortDials() { LogitPrint("ISDNPHONE::UpdateShortDials (stand-in)\n"); }

int ISDNPHONE::IsCallOpen() { return 0; }
