// What the answering machine and the fax machine of an own number share: the
// own ISDN device that listens for calls to the number, the worker thread
// that waits in the device's accept, the hand-over of each connected call
// from APP (the caller entry by SetCallRecord, then the call id by
// SetCallId), the claim and the finish of the call record, and the end of
// the machine (the accept aborted, a running call ended, the worker joined).
//
// A machine derives from CALLMACHINE, makes its own members in its
// constructor and calls StartWorkThread last; HandleCall carries one
// connected, handed-over call from the claim to the finish. Its destructor
// calls StopMachine first, so the worker never runs into a machine that is
// half destroyed.
//
// Threads: the worker; the callers of SetCallRecord/SetCallId (APP's device
// thread), RejectCall (GUI) and TakesCall (APP's device thread, on a
// monitor's cancel). The hand-over goes through SubsysHandlerMutex and the
// manual-reset SubsysHandlerLock; NextCallId and CurrentCallId are written
// under the mutex (only by the worker, apart from SetCallId).
//
// Platform-neutral: no system headers.
#pragma once

#include <atomic>

#include "app/services/callservice.h"
#include "merrow/base/hash.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"

class ISDNIO;

// The call id of no call.
#define CALLMACHINE_NOCALL 0xFFFFFFFFul

class CALLMACHINE : public CALLSERVICE {
public:
    HASH *Target;                       // the own-number entry (APP's)
    std::atomic<ISDNIO *> pDevice;      // owned; NULL once destruction has begun
    void *hWorkThread;
    CALLSERVICEAPP *pApp;
    std::atomic<int> StopWorker;
    EVENTSEM SubsysHandlerLock;
    MUTEXSEM SubsysHandlerMutex;
    unsigned long CurrentCallId;        // written by the worker under SubsysHandlerMutex
    unsigned long NextCallId;
    HASH Caller;                        // the next call's caller entry (a copy)
    int HasCaller;                      //   when set

    ~CALLMACHINE() override;

    // The hand-over from APP's ring handling: the caller's address-book
    // entry (NULL: unknown; copied, so a later change of the address book
    // does not reach the call) first, then the call id.
    void SetCallRecord(const HASH *caller) override;
    void SetCallId(unsigned long callid) override;
    // The entry's "Number".
    STRING GetNumber() override;
    // Rejects the offered call softly; the device's result (0 without one).
    int RejectCall() override;
    // The call of the id was handed over (or is being handled) and the
    // device has answered it.
    int TakesCall(unsigned long id) override;
    // The status of the current call record.
    void SetStatus(const char *text);

protected:
    // The own-number entry, the controller id text ("1", "2F"), APP, the
    // device's call type, the entry's key of the pickup delay, the machine's
    // name in the log and its source file in consistency reports.
    CALLMACHINE(HASH *target, const char *controller, CALLSERVICEAPP *app, const char *calltype,
                const char *pickupkey, const char *name, const char *sourcefile);
    void StartWorkThread();
    // The end of the machine: the accept aborted until the worker has seen
    // it, a running call ended (StopWorker), the worker joined, the device
    // deleted. Twice is harmless.
    void StopMachine();
    // One connected call from the hand-over on; CurrentCallId is its id.
    virtual void HandleCall(ISDNIO *dev, HASH *caller) = 0;
    // Called by StopMachine once the worker has ended, before the device
    // goes: what else uses the device stops here.
    virtual void AfterWorker() {}

    // Claims the current call record for the owner; its "CallerNumber"
    // into callernumber (when given). 0 when there is no such record.
    int ClaimCall(const char *owner, STRING *callernumber);
    // Finishes the current call record (status and kind NULL: none).
    void FinishCall(const char *status, const char *kind);
    // A consistency check reported with the machine's source file.
    void Check(int condition, const char *text, int line);
    int Flag(const char *key);
    STRING Value(const char *key);

    const char *Name;
    const char *SourceFile;

private:
    static unsigned int WorkThreadEntry(void *self);
    void WorkThread();

    CALLMACHINE(const CALLMACHINE &);
    CALLMACHINE &operator=(const CALLMACHINE &);
};
