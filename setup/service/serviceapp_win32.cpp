// The service program's main function and its controller dialog
// (service_win32.h).
#include "setup/service/service_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/base/osys.h"
#include "merrow/window/helpfile.h"
#include "merrow/window/winmisc_win32.h"

#include <initializer_list>

namespace {

// Runs the service program from start to exit code: ServiceAppMain loads the configuration, turns
// away Windows 95/98/ME and then carries out the one action that ServiceChooseAction picked.
// Commands go as text to dispatcher, whose return value is the exit code or, for QUERY_STATUS, the
// service's state. The dialog action goes to ServiceRunDialog, which puts up the notice, the help
// file and a SERVICEDLG; a timer then refreshes the state line and the buttons, and the buttons
// send the same commands. The configuration must be loaded first, because titles, texts and the
// help topic are read from the shared ServiceConfig().
#define SERVICEDLG_TIMER_STATE  1
#define SERVICEDLG_TIMER_NOTICE 2

// The program's texts are in code page 1252 (the configuration's too).
#define SERVICE_CODEPAGE 1252

// The program's own boxes: no owner, the text exactly as it stands.
void Box(const char *title, const char *text, UINT icon) {
    WSTRING wtitle(title, SERVICE_CODEPAGE), wtext(text, SERVICE_CODEPAGE);
    // A NULL title would make MessageBoxW show its default "Error", so a missing wide text is
    // replaced by L"".
    MessageBoxW(NULL, wtext.WStr() ? wtext.WStr() : L"", wtitle.WStr() ? wtitle.WStr() : L"", MB_OK | icon);
}

// The item's text from the service's code page (the dialogs' own SetItemText takes the system's).
void SetServiceItemText(HWND dialog, int id, const char *text) {
    WSTRING wide(text ? text : "", SERVICE_CODEPAGE);
    CONTROL(dialog, id).SetTextWide(wide.WStr() ? wide.WStr() : L"");
}

// Reads the shared record at each call, so it gives "" until ServiceLoadConfig has filled it.
STRING AppName() { return ServiceConfigValue(ServiceConfig(), "AppName"); }

// The help file and its topic list ("ids" or "cnt" appended) exist.
int HelpFileUsable(const STRING &file) {
    // The suffix goes behind the full name: "german.chm" needs "german.chmids" or "german.chmcnt"
    // beside it, and one of the two is enough.
    if (!ServiceFileExists(file.Buffer))
        return 0;
    STRING ids = file + "ids", cnt = file + "cnt";
    return ServiceFileExists(ids.Buffer) || ServiceFileExists(cnt.Buffer);
}

} // namespace

// ---- SERVICEDLG ----------------------------------------------------------------------------

SERVICEDLG::SERVICEDLG(HINSTANCE instance, HWND notice, int german, int advancedgui)
    : DIALOG(SERVICEDLG_TEMPLATE, NULL, instance), hNotice(notice), German(german), AdvancedGui(advancedgui) {
    // All four on, so that a first state that is pending, which keeps the previous enabling, still
    // leaves the buttons usable.
    Buttons = SERVICEBUTTONS{1, 1, 1, 1};
}

int SERVICEDLG::OnTimer(UINT_PTR id) {
    if (id == SERVICEDLG_TIMER_STATE) {
        // The state is asked anew at each tick, so changes made outside this dialog show up too.
        int state = dispatcher(SERVICE_CMD_QUERYSTATUS);
        SetServiceItemText(hWnd, SERVICEDLG_STATE, ServiceStateText(state, German).Buffer);
        // The old value goes in and the new one is kept, since a pending state returns what was
        // there before.
        Buttons = ServiceButtonsForState(state, Buttons);
        CONTROL(hWnd, SERVICEDLG_INSTALL).Enable(Buttons.Install);
        CONTROL(hWnd, SERVICEDLG_UNINSTALL).Enable(Buttons.Uninstall);
        CONTROL(hWnd, SERVICEDLG_START).Enable(Buttons.Start);
        CONTROL(hWnd, SERVICEDLG_STOP).Enable(Buttons.Stop);
        return 1;
    }
    if (id == SERVICEDLG_TIMER_NOTICE) {
        // Makes this timer fire once; otherwise the notice would be pulled to the front every 200
        // ms.
        StopTimer(SERVICEDLG_TIMER_NOTICE);
        // The user may have closed the notice before the timer ran, so the handle is tested again
        // here.
        if (hNotice && IsWindow(hNotice))
            WINDOW(hNotice).SetForeground(0);
        return 1;
    }
    return 0;
}

int SERVICEDLG::OnPushbutton(int id) {
    // Stays NULL for buttons that send nothing to the dispatcher: Done, Help, and Install or Start
    // when they only show the box.
    const char *command = NULL;
    switch (id) {
    case SERVICEDLG_DONE:
        EndDialog(0);
        break;
    case SERVICEDLG_HELP: {
        unsigned int topic = ServiceHelpTopic(ServiceConfigValue(ServiceConfig(), "AppHelp"));
        int shown = HELPFILE::Instance()->ShowTopic(topic);
        LogitPrint("SERVICEDLG::OnPushbutton help topic %u (shown= %d)\n", topic, shown);
        break;
    }
    case SERVICEDLG_INSTALL:
    case SERVICEDLG_START:
        // From version 5 on, Install and Start only explain themselves in a box, unless ADVGUI was
        // given. Uninstall and Stop have no such test, so an existing service can still be stopped
        // and removed.
        if (OSYS::GetWindowsVersion() < 5 || AdvancedGui) {
            command = id == SERVICEDLG_INSTALL ? SERVICE_CMD_INSTALL : SERVICE_CMD_START;
        } else {
            STRING name = AppName();
            Box(ServiceBoxTitle(name).Buffer, ServiceVistaText(name, id == SERVICEDLG_START, German).Buffer,
                MB_ICONINFORMATION);
        }
        break;
    case SERVICEDLG_UNINSTALL:
        command = SERVICE_CMD_UNINSTALL;
        break;
    case SERVICEDLG_STOP:
        command = SERVICE_CMD_STOP;
        break;
    default:
        return DIALOG::OnPushbutton(id);
    }
    // An empty result is written as well, which clears the sentence of the previous command.
    STRING result("");
    if (command)
        result = ServiceResultText(command, dispatcher(command) == 0, German);
    SetServiceItemText(hWnd, SERVICEDLG_RESULT, result.Buffer);
    return 1;
}

int SERVICEDLG::OnHelp() { return OnPushbutton(SERVICEDLG_HELP); }

void ServiceRunDialog(HINSTANCE instance, int advancedgui) {
    int german = IsLanguageGerman();
    STRING name = AppName();
    HASH &config = ServiceConfig();
    // 1. The notice, unless ADVGUI or the user switched it off.
    HWND notice = NULL;
    if (!advancedgui) {
        STRING regkey = ServiceConfigValue(config, "AppRegKey");
        notice = WINARVEX::ShowInfoWindow(NULL, SERVICE_CONTROLLER_TITLE, ServiceNoticeText(name, german).Buffer,
                                          regkey.Buffer, SERVICE_NOTICESWITCH);
    }
    // 2. The help file of AppHelp, when it is there with its topic list (a
    //    missing one is the configuration's fault, not the program's: no help).
    STRING helpfile;
    int html = 0;
    if (ServiceHelpFile(ServiceConfigValue(config, "AppHelp"), german, &helpfile, &html)) {
        if (HelpFileUsable(helpfile))
            HELPFILE::Instance()->SetFilename(helpfile.Buffer, html);
        else
            LogitPrint("ServiceRunDialog no help: %s or its topic list is missing\n", helpfile.Buffer);
    }
    // 3. The dialog, in German with German buttons.
    SERVICEDLG dialog(instance, notice, german, advancedgui);
    // Without a window there is nothing to run; the help owner and the timers are not set yet, so
    // nothing has to be undone.
    if (!dialog.hWnd)
        return;
    if (german) {
        // These are the six ids that ServiceGermanButtonText has a text for; a new button needs an
        // entry in both places.
        for (int id : {SERVICEDLG_INSTALL, SERVICEDLG_UNINSTALL, SERVICEDLG_START, SERVICEDLG_STOP, SERVICEDLG_DONE,
                       SERVICEDLG_HELP})
            SetServiceItemText(dialog.hWnd, id, ServiceGermanButtonText(id));
    }
    HELPFILE::Instance()->SetOwner(dialog.hWnd);
    // 4. The state every 2 s and at once; the notice to the front shortly after.
    dialog.StartTimer(SERVICEDLG_TIMER_STATE, 2000);
    // Called directly because the first tick comes only after 2 s; until then the state line and
    // the buttons would not match the service.
    dialog.OnTimer(SERVICEDLG_TIMER_STATE);
    if (notice)
        dialog.StartTimer(SERVICEDLG_TIMER_NOTICE, 200);
    // 5. Modal without owner until it ends.
    dialog.DoModal();
    // Taken back before Destroy, so that the help does not keep the handle of a destroyed window
    // as its owner.
    HELPFILE::Instance()->SetOwner(NULL);
    dialog.Destroy();
}

// ---- ServiceAppMain -----------------------------------------------------------------------

int ServiceAppMain(int argc, char **argv, char **envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    int german = IsLanguageGerman();
    HASH &config = ServiceConfig();
    // 1. The configuration.
    if (!ServiceLoadConfig(config)) {
        // The fixed title is used because AppName comes from the very file that failed.
        Box(SERVICE_CONTROLLER_TITLE, ServiceConfigErrorText(german), MB_ICONERROR);
        return SERVICE_EXIT_BADCONFIG;
    }
    STRING name = AppName();
    // 2. No service on Windows 95/98/ME.
    if (OSYS::GetWindowsVersion() == 0) {
        Box(ServiceBoxTitle(name).Buffer, ServiceOldWindowsText(name, german).Buffer, MB_ICONINFORMATION);
        return SERVICE_EXIT_SYNTAX;
    }
    // Even "?" gets here only with a valid configuration and a newer Windows, since both checks
    // above return first.
    switch (ServiceChooseAction()) {
    case SERVICEACTION_SYNTAX:
        Box(SERVICE_CONTROLLER_TITLE, ServiceSyntaxText(), MB_ICONINFORMATION);
        return SERVICE_EXIT_SYNTAX;
    case SERVICEACTION_DIALOG:
        ServiceRunDialog((HINSTANCE)GetModuleHandleA(NULL), TestArg("ADVGUI"));
        return SERVICE_EXIT_OK;
    case SERVICEACTION_START:
        return dispatcher(SERVICE_CMD_START);
    case SERVICEACTION_INSTALL:
        return dispatcher(SERVICE_CMD_INSTALL);
    case SERVICEACTION_UNINSTALL:
        return dispatcher(SERVICE_CMD_UNINSTALL);
    case SERVICEACTION_STOP: {
        int result = dispatcher(SERVICE_CMD_STOP);
        // A refused stop ends at once with its own code; only an accepted one is waited for.
        if (result != SERVICE_EXIT_OK)
            return result;
        for (int i = 0; i < SERVICE_STOPPOLLS; i++) {
            OSYS::Sleep(1000);
            int state = dispatcher(SERVICE_CMD_QUERYSTATUS);
            // RUNNING counts as still stopping, because the service may not have reported the
            // pending state yet. Any other state, such as STOPPED or NONE, ends the wait, which
            // takes about 21 s at most.
            if (state != SERVICESTATE_STOP_PENDING && state != SERVICESTATE_RUNNING)
                break;
        }
        return SERVICE_EXIT_OK;
    }
    case SERVICEACTION_LAUNCH:
    default:
        return dispatcher(SERVICE_CMD_LAUNCH);
    }
}
