// The worker, hand-over and end that the machines of an own number share.
#include "app/services/callmachine.h"

#include "merrow/base/arvex.h"
#include "merrow/devices/isdnio.h"

namespace {

// Keys are read as they are; a key the entry lacks reads as empty.
STRING ValueOf(HASH &h, const char *key) {
    const STRING *v = h.Exists(key) ? h.Get(key) : NULL;
    return v && v->Buffer ? *v : STRING("");
}

const char *Text(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// The pause after a call before the next accept.
const int AFTERPAUSE = 500;

}  // namespace

CALLMACHINE::CALLMACHINE(HASH *target, const char *controller, CALLSERVICEAPP *app, const char *calltype,
                         const char *pickupkey, const char *name, const char *sourcefile)
    : Target(target), pDevice(NULL), hWorkThread(NULL), pApp(app), StopWorker(0), SubsysHandlerLock(0),
      CurrentCallId(CALLMACHINE_NOCALL), NextCallId(CALLMACHINE_NOCALL), HasCaller(0), Name(name),
      SourceFile(sourcefile) {
    STRING number = Value("Number");
    STRING parm(controller && controller[0] ? controller : "1");
    parm += " ";
    parm += Value(pickupkey);
    pDevice = new ISDNIO(Text(number), calltype, parm.Buffer);
    Check(pDevice != NULL, "this->pDevice", __LINE__);
    LogitPrint("%s::%s number=%s device %s %s\n", Name, Name, Text(number), calltype, Text(parm));
}

CALLMACHINE::~CALLMACHINE() {
    // The machine's own destructor has stopped it; a machine whose
    // constructor never started the worker ends here.
    StopMachine();
}

void CALLMACHINE::StopMachine() {
    ISDNIO *dev = pDevice.exchange(NULL);
    StopWorker = 1;
    if (hWorkThread) {
        LogitPrint("%s::Destructor\n", Name);
        // The accept is aborted until the worker has seen it: an abort that
        // comes just before the worker enters the accept would be lost.
        for (;;) {
            if (dev)
                dev->DropAccept();
            if (OSYS::WaitThread(hWorkThread, 500))
                break;
        }
        hWorkThread = NULL;
        AfterWorker();
        LogitPrint("%s::~Destructor\n", Name);
    }
    delete dev;
}

void CALLMACHINE::StartWorkThread() {
    StopWorker = 0;
    hWorkThread = OSYS::CreateThread(WorkThreadEntry, this);
}

unsigned int CALLMACHINE::WorkThreadEntry(void *self) {
    ((CALLMACHINE *)self)->WorkThread();
    return 0;
}

// ---- the hand-over ------------------------------------------------------------------------

void CALLMACHINE::SetCallRecord(const HASH *caller) {
    SubsysHandlerMutex.Obtain();
    HasCaller = caller ? 1 : 0;
    if (caller)
        Caller = *caller;
    SubsysHandlerMutex.Release();
}

void CALLMACHINE::SetCallId(unsigned long callid) {
    LogitPrint("%s::SetCallId %lu\n", Name, callid);
    SubsysHandlerMutex.Obtain();
    NextCallId = callid;
    SubsysHandlerLock.Set();
    SubsysHandlerMutex.Release();
}

STRING CALLMACHINE::GetNumber() { return Value("Number"); }

int CALLMACHINE::TakesCall(unsigned long id) {
    SubsysHandlerMutex.Obtain();
    int ours = id != CALLMACHINE_NOCALL && (NextCallId == id || CurrentCallId == id);
    SubsysHandlerMutex.Release();
    ISDNIO *dev = pDevice;
    return ours && dev && dev->AnsweredCall();
}

int CALLMACHINE::RejectCall() {
    ISDNIO *dev = pDevice;
    return dev ? dev->RejectCall(CALLMACHINE_NOCALL, 0) : 0;
}

// ---- small helpers ------------------------------------------------------------------------

int CALLMACHINE::Flag(const char *key) { return ValueOf(*Target, key).ToInt() != 0; }

STRING CALLMACHINE::Value(const char *key) { return ValueOf(*Target, key); }

void CALLMACHINE::Check(int condition, const char *text, int line) {
    AssertFailed(condition ? 1 : 0, text, SourceFile, line, NULL, 0);
}

void CALLMACHINE::SetStatus(const char *text) {
    Check(CurrentCallId != CALLMACHINE_NOCALL, "this->CurrentCallId!=-1", __LINE__);
    if (CurrentCallId == CALLMACHINE_NOCALL)
        return;
    MUTEXSEM &lock = pApp->GetOwnerLock();
    lock.Obtain();
    // The record may have left the list during the call (deleted by the user).
    HASH *pitem = pApp->FindCallRecord(CurrentCallId, 0);
    if (pitem)
        pApp->SetCallStatus(pitem, text);
    else
        LogitPrint("%s::SetStatus the record of call %lu is gone\n", Name, CurrentCallId);
    lock.Release();
}

int CALLMACHINE::ClaimCall(const char *owner, STRING *callernumber) {
    MUTEXSEM &lock = pApp->GetOwnerLock();
    lock.Obtain();
    HASH *pitem = pApp->FindCallRecord(CurrentCallId, 0);
    if (pitem) {
        pApp->SetOwner(pitem, owner);
        if (callernumber)
            *callernumber = ValueOf(*pitem, "CallerNumber");
    }
    lock.Release();
    if (!pitem) {
        // The ring's record is gone before the machine took the call
        // (deleted meanwhile): the call is not taken.
        LogitPrint("%s::HandleCall no record of call %lu: the call is dropped\n", Name, CurrentCallId);
    }
    return pitem != NULL;
}

void CALLMACHINE::FinishCall(const char *status, const char *kind) {
    MUTEXSEM &lock = pApp->GetOwnerLock();
    lock.Obtain();
    HASH *pitem = pApp->FindCallRecord(CurrentCallId, 0);
    if (pitem)
        pApp->FinishCall(pitem, status, kind);
    else
        LogitPrint("%s::HandleCall the record of call %lu is gone\n", Name, CurrentCallId);
    lock.Release();
}

// ---- the worker ----------------------------------------------------------------------------

void CALLMACHINE::WorkThread() {
    ISDNIO *dev = pDevice;
    if (!dev || !dev->IsUpAndRunning()) {
        LogitPrint("%s::WorkThread: the device is not up, the machine does not answer\n", Name);
        return;
    }
    dev->SetInfoCallback([](void *app, const char *line) {
        return ((CALLSERVICEAPP *)app)->DeviceInfoSubsysFunction(line);
    }, pApp);
    RAISETHREADPRIORITY raise(OSYS_PRIORITY_HIGHEST);
    while (pDevice) {
        long long tried = GetElapsedMilliseconds();
        int accepted = dev->AcceptCall();
        if (!accepted || StopWorker) {
            SubsysHandlerMutex.Obtain();
            NextCallId = CALLMACHINE_NOCALL;
            HasCaller = 0;
            SubsysHandlerLock.Reset();
            SubsysHandlerMutex.Release();
            // An accept that fails at once (listening refused) is tried again
            // after a second, not in a tight loop.
            if (!accepted && pDevice && GetElapsedMilliseconds() - tried < 1000)
                for (int i = 0; i < 10 && pDevice; i++)
                    OSYS::Sleep(100);
            continue;
        }
        // The hand-over: APP has set the call id from its ring handling, or
        // will. A call whose id never comes (the caller hangs up first, the
        // machine is being deleted) is not waited for without end.
        LogitPrint("%s::WorkThread connected, waiting for the call id\n", Name);
        int handed = 0;
        while (!(handed = SubsysHandlerLock.Wait(100))) {
            if (StopWorker || !dev->DevIsConnected())
                break;
        }
        // The id moves from next to current in one step: a monitor asking
        // whether this machine takes the call (TakesCall) finds it in one.
        SubsysHandlerMutex.Obtain();
        unsigned long id = NextCallId;
        HASH caller;
        int hascaller = HasCaller;
        if (hascaller)
            caller = Caller;
        NextCallId = CALLMACHINE_NOCALL;
        HasCaller = 0;
        CurrentCallId = id;
        SubsysHandlerLock.Reset();
        SubsysHandlerMutex.Release();
        if (id == CALLMACHINE_NOCALL) {
            if (handed)
                Check(FALSE, "this->NextCallId!=-1", __LINE__);
            LogitPrint("%s::WorkThread: no call id for the connected call, dropped\n", Name);
            dev->DropCall();
            continue;
        }
        HandleCall(dev, hascaller ? &caller : NULL);
        SubsysHandlerMutex.Obtain();
        CurrentCallId = CALLMACHINE_NOCALL;
        SubsysHandlerMutex.Release();
        OSYS::Sleep(AFTERPAUSE);
    }
    LogitPrint("%s::~WorkThread\n", Name);
}
