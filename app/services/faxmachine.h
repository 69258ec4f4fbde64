// Fax receiving: one FAXMACHINE per own number with "DoFaxmachine", on its
// own "IMAGE" device and worker thread. The call event engine hands it each
// call of its number (the caller entry, then the call id); the user's reject
// command rejects its offered call.
//
// What is here is what the application core calls. The bodies are stand-ins
// until the call services bring the machine: it has no device and no worker,
// logs each call and takes no call.
//
// Platform-neutral: no system headers.
#pragma once

#include "app/services/callservice.h"
#include "merrow/base/hash.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"

class APPCORE;

class FAXMACHINE : public CALLSERVICE {
public:
    // The own-number entry (copied), the controller id text of its device
    // slot and the APP.
    FAXMACHINE(const HASH &entry, const STRING &ctrlid, APPCORE *app);
    // Ends the worker thread and deletes the device.
    ~FAXMACHINE() override;
    // The caller of the next call (NULL: unknown), copied; set before SetCallId.
    void SetCallRecord(const HASH *caller) override;
    // The id of an offered call of this own number.
    void SetCallId(unsigned long id) override;
    // Rejects the offered call softly; the device's result, 0 without a device.
    int RejectCall() override;
    // The own number ("Number" of the entry).
    STRING GetNumber() override;

protected:
    HASH Entry;
    STRING CtrlId;
    APPCORE *pApp;
    MUTEXSEM SubsysHandlerMutex;   // the hand-over of the call
    HASH Caller;                   // its caller entry; HasCaller 0: none
    int HasCaller;
    long NextCallId;               // -1: none

private:
    FAXMACHINE(const FAXMACHINE &);
    FAXMACHINE &operator=(const FAXMACHINE &);
};
