// The main program's start: AppMain on the application frame and the
// application object ONDEL that makes the main window APP.
#include "app/window/approot.h"

#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/window/helpfile.h"
#include "merrow/devices/isdnfribo.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/window/winmisc_win32.h"

int gServiceMode = 0;
int gNoDss1 = 0;
int gForceFaxCapability = 0;
STRING gMainWindowClass("ArvexOndelWinClass");

namespace {

STRING ResourceText(int id) {
    STRING text;
    OSYS::GetStringFromResource(text, id);
    text.EnsureBuffer();
    return text;
}

void ErrorBox(int textid) {
    STRING title = ResourceText(IDS_APPTITLE), text = ResourceText(textid);
    WINARVEX::ErrorMsgBox(NULL, title.Buffer, text.Buffer);
}

} // namespace

// ---- ONDEL -----------------------------------------------------------------------------------------

ONDEL::ONDEL(int *pargc, char **argv) : APPLICATION(pargc, argv), pAppWindow(NULL) {
    HELPFILE *help = HELPFILE::Instance();
    STRING file = ResourceText(IDS_HELPFILE);
    help->SetFilename(file.Buffer, 1);
    help->SetDefaultTopic(2000);
}

WINDOW *ONDEL::NewMainWindow(int startminimised) { return new APP(startminimised); }

int ONDEL::OnApplicationEvent(int event, unsigned int reserved, intptr_t argument, void *reservedptr) {
    (void)reserved;
    (void)argument;
    (void)reservedptr;
    switch (event) {
    case APPLICATION_REOPEN:
        if (pAppWindow == ONDEL_CREATING) {
            LogitPrint("ONDEL::OnApplicationEvent re-open while the window is made\n");
            return TRUE;
        }
        if (pAppWindow) {
            pAppWindow->Show(SW_SHOWNORMAL);
            return TRUE;
        }
        // No window yet: as at the opening.
        /* fall through */
    case APPLICATION_OPEN: {
        ARVASSERTINFO(!pAppWindow, "!this->pAppWindow");
        int minimised = TestArg("MIN");
        pAppWindow = ONDEL_CREATING;
        WINDOW *window = NewMainWindow(minimised);
        pAppWindow = window;
        HELPFILE::Instance()->SetOwner(window ? window->hWnd : NULL);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

ONDEL::~ONDEL() {
    if (pAppWindow && pAppWindow != ONDEL_CREATING)
        delete pAppWindow;
    pAppWindow = NULL;
}

// ---- AppMain ----------------------------------------------------------------------------------------

int AppMain(int argc, char **argv, char **envp) {
    (void)envp;
    STRING version(gVersion);
    version.AppendString(gSubVersion);
    // 1. The language module (its absence ends the process with 99).
    ARVEXAPP::LoadLanguageDll(argv[0], "ondel", version.Buffer, NULL);
    // 2. The start banner.
    ARVEXAPP::StartBanner(ResourceText(IDS_BANNERNAME).Buffer, version.Buffer, __DATE__ " " __TIME__);
    // 3. The program's switches.
    gServiceMode = TestArg("SERVICE");
    gNoDss1 = TestArg("NODSS1");
    gForceFaxCapability = TestArg("FORCEFAXCAPABILITY");
    // 4. A router address given on the command line.
    if (TestArgValue("FRITZBOXIP", 0))
        ISDNFRIBO::SetFritzBoxIp(GetArgValue("FRITZBOXIP", 0).Buffer);
    // 5. The work folder of the command line: a path from a root that names a folder.
    STRING workdir = GetArgValue("WORKDIR", 0);
    if (IsUsableWorkdirSwitch(workdir, workdir.NotEmpty() && FILENAME(workdir).IsDirectory()))
        gFilesDir = workdir;
    else if (workdir.NotEmpty())
        LogitPrint("AppMain WORKDIR %s is not used here\n", workdir.Buffer);
    // 6. One main program per desktop: the normal or the service window.
    HWND running = FindWindowA(gMainWindowClass.Buffer, NULL);
    if (!running) {
        STRING service(gMainWindowClass);
        service.Append("Service");
        running = FindWindowA(service.Buffer, NULL);
    }
    // 7. The service's own class; never a service in client mode.
    if (gServiceMode) {
        gMainWindowClass.Append("Service");
        HASH settings;
        FILENAME file(gFilesDir + "/" + APP_SETTINGSFILE);
        settings.Load(file);
        settings["NetworkMode"].AssignIfNull(STRING("0"));
        if (settings["NetworkMode"].Equals("1")) {
            LogitPrint("AppMain a service in client mode is refused\n");
            ErrorBox(IDS_SERVICECLIENT);
            return 0;
        }
    }
    if (!running) {
        // 8. The message loop with the application object.
        ONDEL *application = new ONDEL(&argc, argv);
        application->SetAccelerator(2000, gMainWindowClass.Buffer);
        application->Run();
        delete application;
    } else if (gServiceMode) {
        // 9. A service start while the program runs.
        LogitPrint("AppMain the program runs already: no service start\n");
        ErrorBox(IDS_SERVICETWICE);
    } else {
        // 10. The running program comes to the front.
        LogitPrint("AppMain the program runs already: its window comes up\n");
        WINDOW window(running);
        window.Show(SW_SHOWNORMAL);
        window.SetForeground(0);
    }
    LogitPrint("main::~main\n");
    return 0;
}
