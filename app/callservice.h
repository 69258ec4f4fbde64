// What a call service (the answering machine; the fax machine reuses the same
// worker and hand-over) needs of the main window object APP.
//
// APP implements this interface; the services hold it as their APP and call
// it on their own threads. Tests drive a service with a recording stand-in.
// The operations keep the names APP gives them.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/hash.h"
#include "merrow/osys.h"
#include "merrow/strings.h"

class CALLSERVICEAPP {
public:
    virtual ~CALLSERVICEAPP() {}

    // A value of the settings ("ondel.cfg"); empty when the key is missing.
    virtual STRING GetSetting(const char *key) = 0;
    // A text of the language module by number; empty when there is none.
    virtual STRING GetText(int id) = 0;
    // The messages folder of the work folder (gMessagesDir).
    virtual STRING GetMessagesDir() = 0;

    // The owner lock: the growth of the call list and every record's "@Owner".
    // Recursive per thread.
    virtual MUTEXSEM &GetOwnerLock() = 0;
    // The call record whose "@Handle" is the call id, or NULL.
    virtual HASH *FindCallRecord(unsigned long handle, int mustfind) = 0;
    // Writes "@Owner" under the owner lock; returns 1.
    virtual int SetOwner(HASH *record, const char *owner) = 0;
    // Sets the record's "Status" the way every status change goes.
    virtual void SetCallStatus(HASH *record, const char *status) = 0;
    // The common end of a call: status (NULL: none), notification kind (NULL:
    // none), log line, call list written, owner "<NULL>".
    virtual void FinishCall(HASH *record, const char *status, const char *kind) = 0;

    // A call event line of a service ("MESSAGE ITEMID ..."), on the service's thread.
    virtual int DeviceInfoFunction(const char *line) = 0;
    // The info callback of a service's own device: the call action for a ring
    // line (0, 128, 256 + seconds, 3), 1 for other lines.
    virtual int DeviceInfoSubsysFunction(const char *line) = 0;

    // Starts a program (command line, arguments or NULL, window title); with
    // wait it returns when the program has ended. Non-zero when started.
    virtual int RunProgram(const char *cmdline, const char *args, const char *title, int wait) = 0;
    // 1 when the present local time falls into an active entry of the schedule.
    virtual int IsInSchedule(const char *schedule) = 0;
    // A file name without folder from prefix, number and extension, not yet
    // used in the folder (NULL: none given).
    virtual STRING MakeFileName(const char *prefix, const char *number, const char *extension,
                                const char *folder) = 0;
    // A number of the CAPI form in the national form.
    virtual STRING CapiToNational(const char *capinumber) = 0;
    // Writes the flagged lists and the settings; 1 when every write worked.
    virtual int SaveLists(int calllist, int callers, int targets) = 0;
};
