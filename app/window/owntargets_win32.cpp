// The own-number editor on the main window: what it asks of APP (the mobile
// check of the notification receivers, the sound recorder, the folders and
// the device flags).
#include <windows.h>

#include "app/window/approot.h"
#include "app/window/edittargets_win32.h"
#include "app/services/sms.h"

namespace {

class APPTARGETSHOST : public EDITTARGETSHOST {
public:
    explicit APPTARGETSHOST(APP *app) : pApp(app) {}
    int IsMobileNumber(const char *number) override {
        // As the notifications check their receivers before sending.
        return SMS::IsMobileNumber(number, SMS_DEVICE_ISDN, pApp && pApp->ProgramFolder.Buffer ? pApp->ProgramFolder.Buffer : "")
                   ? 1
                   : 0;
    }
    STRING RecordSound(WINDOW *parent, const char *name, int ask, const char *filter) override {
        return RecordSoundFile(parent, name, ask, filter);
    }
    STRING SoundsFolder() override { return gSoundsDir.Path; }
    STRING AnnouncementsFolder() override { return gAnnouncementsDir.Path; }
    int FaxCapable() override { return gFaxCapable; }
    int DeviceUp() override { return gLineUp; }

private:
    APP *pApp;
};

} // namespace

int APP::EditTargets() {
    LogitPrint("APP::EditTargets\n");
    APPTARGETSHOST host(this);
    static HASH noconfig;
    return ::EditTargets(Targets, this, pState ? *pState : noconfig, &host);
}
