// The service program: a generic Windows service (SERVICEWRAPPER), the
// service that runs the configured program as its child (SERVICELAUNCHER),
// the commands that install, remove, start, stop and query it (dispatcher),
// the controller dialog (SERVICEDLG) and the program's main function.
//
// Two roles share the program file. Run with a command switch it controls
// the service through the service manager and ends with the command's
// result as its exit code. Started by the service manager (no switch) it
// registers as the service, starts the program of AppExe with "/service"
// and reports stopped when that program has ended. A stop or shutdown
// control posts WM_QUIT to the program's window (class AppWinClass); a
// program that has not ended 20 s after the control is ended by the service.
//
// Threads in the service role: the service manager's dispatcher thread runs
// the control handler, ServiceMain runs on a thread of its own and waits in
// Run; every status report goes through StatusLock.
//
// Windows only.
#pragma once

#include <windows.h>

#include "merrow/base/hash.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"
#include "merrow/window/window.h"
#include "setup/service/servicelogic.h"

// The system's side of the status reports. Tests put a recorder in its place
// (SERVICEWRAPPER::UseSystem).
struct SERVICESYSTEM {
    SERVICE_STATUS_HANDLE (*RegisterHandler)(const char *name, LPHANDLER_FUNCTION handler);
    BOOL (*SetStatus)(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS *status);
};

class SERVICEWRAPPER {
public:
    STRING ServiceName;              // AppName
    SERVICE_STATUS_HANDLE hStatus;   // from the handler registration
    SERVICE_STATUS Status;           // what was reported last (and is reported next)
    CRITSECT StatusLock;             // guards every status report
    HINSTANCE hInstance;
    int StoppedReported;             // stopped was reported: nothing is reported any more

    // Registers the object as the process-wide instance. Status: own
    // process, stopped, the controls accepted, the rest 0.
    SERVICEWRAPPER(HINSTANCE instance, const char *name, DWORD controlsaccepted);

    // ---- virtual slots, in their order -------------------------------------------------
    virtual ~SERVICEWRAPPER();                   // 1
    // The dependencies for the installation (a double-zero-terminated list), NULL: none.
    virtual const char *GetDependencies();       // 2
    // The service's work; returns when it is over.
    virtual void Run() = 0;                      // 3
    virtual BOOL OnInit();                       // 4: TRUE
    virtual void OnStop();                       // 5
    virtual void OnInterrogate();                // 6
    virtual void OnPause();                      // 7
    virtual void OnContinue();                   // 8
    virtual void OnShutdown();                   // 9
    virtual int OnUserControl(DWORD code);       // 10: 0

    // TRUE when the service manager and the service (name, NULL: ServiceName)
    // open with the right to read its configuration.
    BOOL IsInstalled(const char *name = NULL);
    // Creates the service: own and interactive process, the start type,
    // normal error control, the program's own path in double quotes, the
    // dependencies, LocalSystem. TRUE when it was created.
    BOOL Install(DWORD starttype);
    // Deletes the service; FALSE when it cannot be opened or deleted.
    BOOL Uninstall();
    // Runs the service control dispatcher with this service; TRUE when it
    // ran (it returns when the service has stopped), FALSE when the program
    // was not started by the service manager.
    BOOL StartDispatcher();

    // Reports the state (under StatusLock). The first stopped sets
    // StoppedReported and the service-specific exit code 1 when it was 0;
    // after it nothing more is reported.
    void SetStatus(DWORD state);
    // Reports the state that was reported last once more.
    void ReportStatus();
    // Start pending, OnInit, the thread's last error as the Win32 exit code;
    // running and TRUE when OnInit succeeded, else stopped and FALSE.
    BOOL Initialize();
    // The control handler's work for one control.
    void HandleControl(DWORD code);

    // The process-wide instance (the last one built and not yet deleted).
    static SERVICEWRAPPER *Instance();
    // The service's main function and the control handler for the service manager.
    static void WINAPI ServiceMain(DWORD argc, LPSTR *argv);
    static void WINAPI ControlHandler(DWORD code);
    // Replaces the system's side (NULL: the system's own); the one used before.
    static const SERVICESYSTEM *UseSystem(const SERVICESYSTEM *system);

private:
    SERVICEWRAPPER(const SERVICEWRAPPER &);
    SERVICEWRAPPER &operator=(const SERVICEWRAPPER &);
};

// How long the program may take to end after a stop or shutdown control.
#define SERVICELAUNCHER_STOPGRACE_MS 20000
// The exit code of a program that the service ended.
#define SERVICELAUNCHER_ENDEDCODE 1

class SERVICELAUNCHER : public SERVICEWRAPPER {
public:
    char ProgramFile[260];           // AppExe, relative to the service program's folder
    STRING ProgramWindowClass;       // AppWinClass
    int StopGraceMs;                 // SERVICELAUNCHER_STOPGRACE_MS (tests shorten it)

    // Accepts the stop and the shutdown controls. An AppExe that does not
    // fit ProgramFile leaves it empty: Run then starts nothing.
    SERVICELAUNCHER(HINSTANCE instance, const char *name, const char *winclass, const char *exe);
    ~SERVICELAUNCHER() override;

    // Starts the program with "/service" in its working folder and waits
    // for its end; after a stop or shutdown control at most StopGraceMs,
    // then it ends the program.
    void Run() override;
    BOOL OnInit() override;
    // Posts WM_QUIT to the program's window and marks the stop.
    void OnStop() override;
    void OnShutdown() override;

    // Posts WM_QUIT to the top-level window of ProgramWindowClass; 1 when
    // there was one.
    int PostQuit();

private:
    HANDLE hStopRequest;             // manual-reset: a stop or shutdown control came
    ULONGLONG StopTick;              // when it came (GetTickCount64)
    volatile LONG QuitPosted;        // WM_QUIT reached a window of the class
};

// The process-wide configuration (service.cfg), from static initialisation
// to the process end.
HASH &ServiceConfig();

// Runs one command (SERVICE_CMD_*) with the service of AppName and returns
// its result (servicelogic.h); any other command does nothing and gives 0.
int dispatcher(const char *command);

// The controller dialog (template 100).
class SERVICEDLG : public DIALOG {
public:
    HWND hNotice;            // the notice window, NULL when none is shown
    int German;              // the German texts
    int AdvancedGui;         // ADVGUI: Install and Start on every Windows
    SERVICEBUTTONS Buttons;  // the buttons' enabling as last set

    SERVICEDLG(HINSTANCE instance, HWND notice, int german, int advancedgui);
    int OnPushbutton(int id) override;
    int OnTimer(UINT_PTR id) override;
    // The framework hands the Help button (and F1) to OnHelp: both are
    // button 9 here.
    int OnHelp() override;
};

// The dialog from start to end (notice window, help, timers).
void ServiceRunDialog(HINSTANCE instance, int advancedgui);

// The program's main function: the exit code.
int ServiceAppMain(int argc, char **argv, char **envp);
