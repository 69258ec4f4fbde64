// The address-book editor on the main window: what it asks of APP (the line,
// the mobile check, dialling, the SMS send dialog, the sound recorder).
#include <windows.h>

#include "app/window/approot.h"
#include "app/core/callers.h"
#include "app/window/editlist_win32.h"
#include "app/services/sms.h"
#include "app/window/smsdialog_win32.h"
#include "app/window/soundrecorder_win32.h"
#include "merrow/media/sounds.h"

namespace {

// Passes the address-book editor's requests on to the running APP and to shared globals such as
// gLineUp and the sound folders. CALLERS::Edit builds one host on its stack for each EditCallers
// call, so the editor must not keep the pointer afterwards. The host borrows the APP without
// owning it. When the APP is null, dialling and SMS do nothing, while the other answers still
// work.
class APPCALLERSHOST : public EDITCALLERSHOST {
public:
    explicit APPCALLERSHOST(APP *app) : pApp(app) {}
    int IsLineUp() override { return gLineUp; }
    int IsMobileNumber(const char *number) override { return SMS::IsMobileNumber(number, 16, "") ? 1 : 0; }
    void DialNumber(const char *number, const char *name) override {
        if (pApp)
            pApp->DialNumber(number, name);
    }
    void SendSms(WINDOW *parent, const char *outsideline, const char *destination) override {
        if (!pApp)
            return;
        SMSCONTROL sms(parent, outsideline, pApp);
        sms.Run(*pApp->pState, pApp->Targets, pApp->Callers, destination);
        // Runs whatever the dialog's result was, as Run's return value is not looked at.
        pApp->SaveLists(0, 0, 0);
    }
    int RecordSound(WINDOW *parent, const char *file) override {
        SOUNDRECORDER recorder(parent);
        // A zero from DoModal or a missing recording ends here with 0, so the given file is
        // written only when there is something to save.
        if (!recorder.DoModal() || !recorder.pRecordedWav)
            return 0;
        return recorder.pRecordedWav->Save(FILENAME(file)) ? 1 : 0;
    }
    STRING SoundsFolder() override { return gSoundsDir.Path; }
    STRING AnnouncementsFolder() override { return gAnnouncementsDir.Path; }

private:
    APP *pApp;
};

} // namespace

int CALLERS::Edit(CALLERS &list, WINDOW *parent, const char *outsideline, APP *app, const HASH *record) {
    APPCALLERSHOST host(app);
    // Stands in for the settings when there is no APP or it has no state. Being static, it is one
    // object shared by every call.
    static HASH noconfig;
    return EditCallers(list, parent, app && app->pState ? *app->pState : noconfig, outsideline, &host, record);
}
