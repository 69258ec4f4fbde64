// The generic service, the launcher service and the service manager
// commands (service_win32.h).
#include "setup/service/service_win32.h"

#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"

namespace {

// Gives the Windows call a plain function whose type fits the table in SERVICESYSTEM. The export
// itself has another calling convention on 32-bit Windows, so its address cannot go in directly.
SERVICE_STATUS_HANDLE SystemRegisterHandler(const char *name, LPHANDLER_FUNCTION handler) {
    return RegisterServiceCtrlHandlerA(name, handler);
}

BOOL SystemSetStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS *status) { return SetServiceStatus(handle, status); }

const SERVICESYSTEM kSystem = {SystemRegisterHandler, SystemSetStatus};
// Status reports and the handler registration go through this pointer without a lock, so it should
// change only while no service thread runs.
const SERVICESYSTEM *gSystem = &kSystem;

// The service manager calls ServiceMain and ControlHandler as plain functions without an object;
// this pointer is how both find theirs.
SERVICEWRAPPER *gInstance = NULL;

// Owns one handle of the service manager (the manager's or a service's) and
// closes it when it goes, also when an exception passes.
class SCMHANDLE {
public:
    // Takes the handle over; NULL is allowed and stands for a failed open, which the callers test
    // through the conversion below.
    explicit SCMHANDLE(SC_HANDLE handle) : Handle(handle) {}
    ~SCMHANDLE() {
        if (Handle)
            CloseServiceHandle(Handle);
    }
    operator SC_HANDLE() const { return Handle; }

private:
    SC_HANDLE Handle;
    // Declared without a body so that no copy can exist: two owners would close the same handle
    // twice.
    SCMHANDLE(const SCMHANDLE &);
    SCMHANDLE &operator=(const SCMHANDLE &);
};

// The manager of this machine with the access the command needs: connecting
// is enough to open a service; only the installation creates one.
SC_HANDLE OpenManager(DWORD access) {
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, access);
    if (!manager)
        LogitPrint("service: the service manager does not open (error %lu)\n", (unsigned long)GetLastError());
    return manager;
}

// A NULL manager passes straight through as a NULL service. Callers can therefore nest both opens
// and test the service alone; the manager's failure has been logged by then.
SC_HANDLE OpenNamedService(SC_HANDLE manager, const char *name, DWORD access) {
    if (!manager)
        return NULL;
    SC_HANDLE service = OpenServiceA(manager, name, access);
    if (!service)
        LogitPrint("service: %s does not open (access %lx, error %lu)\n", name, (unsigned long)access,
                   (unsigned long)GetLastError());
    return service;
}

} // namespace

// ---- SERVICEWRAPPER ---------------------------------------------------------------------

SERVICEWRAPPER::SERVICEWRAPPER(HINSTANCE instance, const char *name, DWORD controlsaccepted)
    : ServiceName(name ? name : ""), hStatus(NULL), hInstance(instance), StoppedReported(0) {
    // The structure starts as stopped because nothing runs yet. This is a stored value and not a
    // report: StoppedReported stays 0 until SetStatus sends a stopped state.
    memset(&Status, 0, sizeof(Status));
    Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    Status.dwCurrentState = SERVICE_STOPPED;
    Status.dwControlsAccepted = controlsaccepted;
    // The newest object takes the place of an earlier one. The controls then go to this object, so
    // it has to live as long as the dispatcher runs.
    gInstance = this;
}

SERVICEWRAPPER::~SERVICEWRAPPER() {
    // With A built before B, deleting A leaves B in place. Deleting B leaves NULL; A does not come
    // back.
    if (gInstance == this)
        gInstance = NULL;
}

// The defaults for a service without dependencies or special controls. A derived class overrides
// what it needs; HandleControl reports the status after each hook, so a hook need not do it.
const char *SERVICEWRAPPER::GetDependencies() { return NULL; }
BOOL SERVICEWRAPPER::OnInit() { return TRUE; }
void SERVICEWRAPPER::OnStop() {}
void SERVICEWRAPPER::OnInterrogate() {}
void SERVICEWRAPPER::OnPause() {}
void SERVICEWRAPPER::OnContinue() {}
void SERVICEWRAPPER::OnShutdown() {}
int SERVICEWRAPPER::OnUserControl(DWORD) { return 0; }

SERVICEWRAPPER *SERVICEWRAPPER::Instance() { return gInstance; }

// Hands back the table used before, so that a caller can restore it with a second call.
const SERVICESYSTEM *SERVICEWRAPPER::UseSystem(const SERVICESYSTEM *system) {
    const SERVICESYSTEM *before = gSystem;
    gSystem = system ? system : &kSystem;
    return before;
}

BOOL SERVICEWRAPPER::IsInstalled(const char *name) {
    SCMHANDLE manager(OpenManager(SC_MANAGER_CONNECT));
    SCMHANDLE service(OpenNamedService(manager, name ? name : ServiceName.Buffer, SERVICE_QUERY_CONFIG));
    // The comparison is made before the two handles close, the service first and then the manager.
    return service != NULL;
}

BOOL SERVICEWRAPPER::Install(DWORD starttype) {
    SCMHANDLE manager(OpenManager(SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        return FALSE;
    // The service manager stores this text as a command line. Without the quotes a folder such as
    // C:\Program Files would be split at its blank.
    STRING path("\"");
    path.Append(FILENAME("<self>").Text());
    path.Append("\"");
    // The handle is only closed again: it asks for no more than the state.
    SCMHANDLE service(CreateServiceA(manager, ServiceName.Buffer, ServiceName.Buffer, SERVICE_QUERY_STATUS,
                                     SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, starttype,
                                     SERVICE_ERROR_NORMAL, path.Buffer, NULL, NULL, GetDependencies(), NULL, NULL));
    if (!service) {
        LogitPrint("SERVICEWRAPPER::Install %s failed (error %lu)\n", ServiceName.Buffer,
                   (unsigned long)GetLastError());
        return FALSE;
    }
    LogitPrint("SERVICEWRAPPER::Install %s: %s\n", ServiceName.Buffer, path.Buffer);
    return TRUE;
}

BOOL SERVICEWRAPPER::Uninstall() {
    SCMHANDLE manager(OpenManager(SC_MANAGER_CONNECT));
    SCMHANDLE service(OpenNamedService(manager, ServiceName.Buffer, DELETE));
    if (!service)
        return FALSE;
    // Windows marks the service for deletion. A service that still runs, or that another program
    // holds open, stays in the list until it has stopped and the handles are closed.
    BOOL deleted = DeleteService(service);
    if (!deleted)
        LogitPrint("SERVICEWRAPPER::Uninstall %s failed (error %lu)\n", ServiceName.Buffer,
                   (unsigned long)GetLastError());
    return deleted;
}

// Blocks the calling thread until the service has stopped. Meanwhile Windows runs ServiceMain on a
// thread of its own and delivers the controls on this one.
BOOL SERVICEWRAPPER::StartDispatcher() {
    SERVICE_TABLE_ENTRYA table[2];
    table[0].lpServiceName = ServiceName.Buffer;
    table[0].lpServiceProc = &SERVICEWRAPPER::ServiceMain;
    // The table has no count: the entry of two NULLs marks its end.
    table[1].lpServiceName = NULL;
    table[1].lpServiceProc = NULL;
    if (!StartServiceCtrlDispatcherA(table)) {
        LogitPrint("SERVICEWRAPPER::StartDispatcher failed (error %lu)\n", (unsigned long)GetLastError());
        return FALSE;
    }
    return TRUE;
}

void SERVICEWRAPPER::SetStatus(DWORD state) {
    StatusLock.Enter();
    // Once stopped is reported the service is over for the service manager:
    // a control handled at the same moment must not report it alive again.
    if (!StoppedReported) {
        Status.dwCurrentState = state;
        if (state == SERVICE_STOPPED) {
            // Set before the report goes out, so a stopped report that fails is not repeated
            // either. It also lets ServiceMain report stopped at its end without asking whether
            // Initialize already did.
            StoppedReported = 1;
            if (Status.dwServiceSpecificExitCode == 0)
                Status.dwServiceSpecificExitCode = 1;
        }
        if (!gSystem->SetStatus(hStatus, &Status))
            LogitPrint("SERVICEWRAPPER::SetStatus %lu failed (error %lu)\n", (unsigned long)state,
                       (unsigned long)GetLastError());
    }
    StatusLock.Leave();
}

void SERVICEWRAPPER::ReportStatus() {
    // The lock covers reading the state as well as sending it. Otherwise an interrogate during the
    // start could read start pending, Initialize could report running, and the old start pending
    // would go out last. SetStatus enters the same lock again, so StatusLock must allow nested
    // entry by one thread.
    StatusLock.Enter();
    SetStatus(Status.dwCurrentState);
    StatusLock.Leave();
}

BOOL SERVICEWRAPPER::Initialize() {
    SetStatus(SERVICE_START_PENDING);
    // Clears what earlier calls left behind, so that the code read after OnInit comes from OnInit.
    // An override that fails should leave its reason in the last error.
    SetLastError(0);
    BOOL ok = OnInit();
    // Read at once, before the lock or another call can change the thread's last error.
    DWORD error = GetLastError();
    StatusLock.Enter();
    Status.dwWin32ExitCode = error;
    Status.dwCheckPoint = 0;
    Status.dwWaitHint = 0;
    StatusLock.Leave();
    SetStatus(ok ? SERVICE_RUNNING : SERVICE_STOPPED);
    return ok ? TRUE : FALSE;
}

void WINAPI SERVICEWRAPPER::ServiceMain(DWORD, LPSTR *) {
    SERVICEWRAPPER *self = gInstance;
    if (!self)
        return;
    self->StatusLock.Enter();
    // Written directly because there is no status handle to report with yet. The constructor left
    // the state at stopped; a control handled right after the registration would repeat that
    // state, and SetStatus would then block all later reports.
    self->Status.dwCurrentState = SERVICE_START_PENDING;
    self->StatusLock.Leave();
    self->hStatus = gSystem->RegisterHandler(self->ServiceName.Buffer, &SERVICEWRAPPER::ControlHandler);
    if (!self->hStatus) {
        LogitPrint("SERVICEWRAPPER::ServiceMain the handler of %s cannot be registered (error %lu)\n",
                   self->ServiceName.Buffer, (unsigned long)GetLastError());
        // Without a handle no state can be reported, so not even stopped goes out here.
        return;
    }
    if (self->Initialize()) {
        self->StatusLock.Enter();
        // OnInit may succeed and still leave an error code from some inner call. It is cleared so
        // that the stopped report after Run does not carry it as the exit code.
        self->Status.dwWin32ExitCode = 0;
        self->Status.dwCheckPoint = 0;
        self->Status.dwWaitHint = 0;
        self->StatusLock.Leave();
        self->Run();
    }
    // Reached after Run has returned or Initialize has failed. In the second case stopped is
    // already out and this call does nothing.
    self->SetStatus(SERVICE_STOPPED);
}

void WINAPI SERVICEWRAPPER::ControlHandler(DWORD code) {
    if (gInstance)
        gInstance->HandleControl(code);
}

void SERVICEWRAPPER::HandleControl(DWORD code) {
    LogitPrint("SERVICEWRAPPER::HandleControl %lu\n", (unsigned long)code);
    switch (code) {
    case SERVICE_CONTROL_STOP:
        // Stop pending goes out before OnStop, so the service manager hears of the stop even if
        // the hook takes a while. ReportStatus below then repeats stop pending, unless Run's
        // thread has reported stopped in between.
        SetStatus(SERVICE_STOP_PENDING);
        OnStop();
        break;
    case SERVICE_CONTROL_PAUSE: OnPause(); break;
    case SERVICE_CONTROL_CONTINUE: OnContinue(); break;
    case SERVICE_CONTROL_INTERROGATE: OnInterrogate(); break;
    case SERVICE_CONTROL_SHUTDOWN: OnShutdown(); break;
    default: OnUserControl(code); break;
    }
    ReportStatus();
}

// ---- SERVICELAUNCHER -------------------------------------------------------------------

SERVICELAUNCHER::SERVICELAUNCHER(HINSTANCE instance, const char *name, const char *winclass, const char *exe)
    : SERVICEWRAPPER(instance, name, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN),
      ProgramWindowClass(winclass ? winclass : ""), StopGraceMs(SERVICELAUNCHER_STOPGRACE_MS), StopTick(0),
      QuitPosted(0) {
    // Stays empty when exe is NULL or has 260 characters or more; 259 is the longest name that
    // fits with its closing zero.
    ProgramFile[0] = 0;
    // A cut name would start another program.
    if (exe && strlen(exe) < sizeof(ProgramFile))
        strcpy(ProgramFile, exe);
    else
        LogitPrint("SERVICELAUNCHER::SERVICELAUNCHER the program name does not fit\n");
    // Manual reset, because the event is tested several times: OnStop and the start of Run look at
    // it with a wait of 0, which must not use the signal up.
    hStopRequest = CreateEventA(NULL, TRUE, FALSE, NULL);
}

SERVICELAUNCHER::~SERVICELAUNCHER() {
    if (hStopRequest)
        CloseHandle(hStopRequest);
}

BOOL SERVICELAUNCHER::OnInit() { return TRUE; }

int SERVICELAUNCHER::PostQuit() {
    // Searches by class alone; the title may be anything.
    HWND window = FindWindowA(ProgramWindowClass.Buffer, NULL);
    if (!window) {
        LogitPrint("SERVICELAUNCHER::PostQuit no window of %s\n", ProgramWindowClass.Buffer);
        return 0;
    }
    PostMessageA(window, WM_QUIT, 0, 0);
    // Tells Run's loop to stop looking for the window. Both the control handler's thread and Run's
    // thread can get here, hence the interlocked write.
    InterlockedExchange(&QuitPosted, 1);
    LogitPrint("SERVICELAUNCHER::PostQuit posted to %s\n", ProgramWindowClass.Buffer);
    return 1;
}

void SERVICELAUNCHER::OnStop() {
    PostQuit();
    // Only the first control sets the time. A shutdown 5 s after a stop posts WM_QUIT again but
    // does not lengthen the grace time. StopTick is written before the event is set because Run
    // reads it as soon as the event wakes it.
    if (WaitForSingleObject(hStopRequest, 0) != WAIT_OBJECT_0) {
        StopTick = GetTickCount64();
        SetEvent(hStopRequest);
    }
}

void SERVICELAUNCHER::OnShutdown() { OnStop(); }

void SERVICELAUNCHER::Run() {
    if (!ProgramFile[0])
        return;
    // A stop can arrive between the running report and this point. Starting the program then would
    // only mean ending it again.
    if (WaitForSingleObject(hStopRequest, 0) == WAIT_OBJECT_0) {
        LogitPrint("SERVICELAUNCHER::Run stopped before the program started\n");
        return;
    }
    FILENAME self("<self>");
    STRING folder = self.GetDirectory().Path;
    FILENAME program(folder, ProgramFile);
    STRING workdir = ServiceWorkFolder(folder);
    OSYSPROCESSINFO process;
    if (!OSYS::StartProgram(program.Text(), SERVICE_PROGRAMARGUMENT, workdir.Buffer, NULL, 0, &process, NULL)) {
        LogitPrint("SERVICELAUNCHER::Run %s cannot be started\n", program.Text());
        return;
    }
    // Closing the thread handle does not touch the thread; only the process handle is needed from
    // here on.
    CloseHandle((HANDLE)process.hThread);
    HANDLE child = (HANDLE)process.hProcess;
    HANDLE waits[2] = {child, hStopRequest};
    // If both are signalled the lower index wins, so a program that has already ended counts as
    // ended and the grace loop is skipped.
    DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) {
        // A program that is still starting has no window yet, and one that
        // sits in a box may not see the WM_QUIT: it gets the grace time from
        // the control on, and WM_QUIT as soon as its window is there.
        int ended = 0;
        for (;;) {
            ULONGLONG passed = GetTickCount64() - StopTick;
            if (passed >= (ULONGLONG)StopGraceMs)
                break;
            DWORD left = (DWORD)((ULONGLONG)StopGraceMs - passed);
            // Waits in slices of at most 1 s so that a missing window is looked for again. With
            // 20000 ms of grace and 500 passed it waits 1000; with 19400 passed, the remaining
            // 600.
            if (WaitForSingleObject(child, left < 1000 ? left : 1000) == WAIT_OBJECT_0) {
                ended = 1;
                break;
            }
            if (!QuitPosted)
                PostQuit();
        }
        // Looks once more without waiting: the program may have ended just before the deadline,
        // and with a grace time of 0 the loop has not waited at all.
        if (!ended && WaitForSingleObject(child, 0) != WAIT_OBJECT_0) {
            LogitPrint("SERVICELAUNCHER::Run the program has not ended %d ms after the stop: it is ended\n",
                       StopGraceMs);
            TerminateProcess(child, SERVICELAUNCHER_ENDEDCODE);
            // TerminateProcess returns before the process is gone. The wait lets it disappear
            // before stopped is reported, but is limited to 10 s so that the service still ends.
            WaitForSingleObject(child, 10000);
        }
    }
    CloseHandle(child);
    LogitPrint("SERVICELAUNCHER::Run the program has ended\n");
}

// ---- configuration and commands ---------------------------------------------------------

HASH &ServiceConfig() {
    // Built at the first call, so code that runs during static initialisation can use it whatever
    // the order of the source files.
    static HASH config;
    return config;
}

int dispatcher(const char *command) {
    STRING cmd(command ? command : "");
    HASH &config = ServiceConfig();
    STRING name = ServiceConfigValue(config, "AppName");
    LogitPrint("dispatcher %s %s\n", cmd.Buffer, name.Buffer);

    if (cmd.Equals(SERVICE_CMD_START)) {
        SCMHANDLE manager(OpenManager(SC_MANAGER_CONNECT));
        SCMHANDLE service(OpenNamedService(manager, name.Buffer, SERVICE_START));
        // Success means that the start was accepted, not that the service is running yet; the
        // query command shows how far it has come.
        if (!service || !StartServiceA(service, 0, NULL)) {
            LogitPrint("dispatcher START failed (error %lu)\n", (unsigned long)GetLastError());
            return SERVICE_EXIT_STARTFAILED;
        }
        return SERVICE_EXIT_OK;
    }
    if (cmd.Equals(SERVICE_CMD_STOP)) {
        SCMHANDLE manager(OpenManager(SC_MANAGER_CONNECT));
        SCMHANDLE service(OpenNamedService(manager, name.Buffer, SERVICE_STOP));
        SERVICE_STATUS status;
        // Returns once the control is delivered. The program may still be using its grace time
        // then, so the service can be in stop pending for a while.
        if (!service || !ControlService(service, SERVICE_CONTROL_STOP, &status)) {
            LogitPrint("dispatcher STOP failed (error %lu)\n", (unsigned long)GetLastError());
            return SERVICE_EXIT_STOPFAILED;
        }
        return SERVICE_EXIT_OK;
    }
    if (cmd.Equals(SERVICE_CMD_QUERYSTATUS)) {
        SCMHANDLE manager(OpenManager(SC_MANAGER_CONNECT));
        SCMHANDLE service(OpenNamedService(manager, name.Buffer, SERVICE_QUERY_STATUS));
        SERVICE_STATUS status;
        if (!service || !QueryServiceStatus(service, &status))
            return SERVICESTATE_NONE;
        // Here the result is the state itself and not a success code: a running service gives 4
        // (SERVICE_RUNNING), a stopped one 1.
        return (int)status.dwCurrentState;
    }
    if (cmd.Equals(SERVICE_CMD_INSTALL) || cmd.Equals(SERVICE_CMD_UNINSTALL) || cmd.Equals(SERVICE_CMD_LAUNCH)) {
        STRING winclass = ServiceConfigValue(config, "AppWinClass");
        STRING exe = ServiceConfigValue(config, "AppExe");
        // These three commands need the object, and building it makes it the instance that
        // ServiceMain works on. It may live on the stack because StartDispatcher does not return
        // before the service has stopped.
        SERVICELAUNCHER launcher((HINSTANCE)GetModuleHandleA(NULL), name.Buffer, winclass.Buffer, exe.Buffer);
        if (cmd.Equals(SERVICE_CMD_INSTALL))
            return launcher.Install(SERVICE_AUTO_START) ? SERVICE_EXIT_OK : SERVICE_EXIT_INSTALLFAILED;
        if (cmd.Equals(SERVICE_CMD_UNINSTALL))
            return launcher.Uninstall() ? SERVICE_EXIT_OK : SERVICE_EXIT_REMOVEFAILED;
        // Tested first so that a missing service gets its own result instead of the one for a
        // failed dispatcher.
        if (!launcher.IsInstalled())
            return SERVICE_EXIT_NOTINSTALLED;
        return launcher.StartDispatcher() ? SERVICE_EXIT_OK : SERVICE_EXIT_NODISPATCHER;
    }
    return SERVICE_EXIT_OK;
}
