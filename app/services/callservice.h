// What a call service (the answering machine; the fax machine reuses the same
// worker and hand-over) needs of the main window object APP, and what APP's
// call event engine needs of a call service (CALLSERVICE).
//
// APP implements this interface; the services hold it as their APP and call
// it on their own threads. Tests drive a service with a recording stand-in.
// The operations keep the names APP gives them.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/hash.h"
#include "merrow/base/osys.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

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
    // The controller id text of a device slot ("1", "1F", "<n/a>"); the fax
    // send queue dials on slot 0.
    virtual STRING GetDeviceCtrlId(int slot) = 0;
    // Tells the user something the service could not do (a message that
    // could not be stored): a notice over the main window that the service
    // does not wait for.
    virtual void NoticeToUser(const char *text) { (void)text; }

    // ---- what the answering machine's remote control uses ---------------------------

    // The work folder (gFilesDir): a "MsgFile" beginning with "." lies below it.
    virtual STRING GetFilesDir() = 0;
    // The "@Handle" of every call record, in list order, whose "Type" equals
    // type (case ignored) and whose "TargetNumber" is the own number ("*":
    // any own number).
    virtual STRINGARRAY ListItemHandles(const char *number, const char *type) = 0;
    // APP's notification pause (NotificationsOff, switched by command 1119).
    virtual int GetNotificationsOff() = 0;
    // Posts one of the main window's user messages (WINDOW::PostMessage),
    // for example 1028 with a command id for APP::DoCommand; non-zero when
    // posted. (Not called PostMessage: the system's headers make that name
    // a macro.)
    virtual int PostUserMessage(unsigned int msg, unsigned long long wparam, long long lparam) = 0;
    // Starts a timer of the main window (WINDOW::StartTimer): 2 shuts the PC
    // down, 3 restarts it when it expires. Non-zero when started. Called on
    // the service's thread: the system starts timers only for windows of the
    // calling thread, so APP hands the start to its own thread.
    virtual int StartTimer(int id, int milliseconds) = 0;
    // The main window (owner of what the shell opens); NULL when none.
    virtual void *GetWindowHandle() = 0;

    // ---- what the soft phone uses ---------------------------------------------------

    // Changes a value of the settings (written with the next SaveLists).
    virtual void StoreSetting(const char *key, const char *value) {
        (void)key;
        (void)value;
    }
    // Non-zero once the program has begun to shut down.
    virtual int IsShuttingDown() { return 0; }
    // The stored-call line of an outgoing call ("ISDN CALL LIST ..."); empty
    // when there is no call list.
    virtual STRING MakeListEvent(const char *caller, const char *called, int id, const char *type,
                                 const char *msgfile, int seen, int count, unsigned long long time,
                                 const char *status) {
        (void)caller, (void)called, (void)id, (void)type, (void)msgfile, (void)seen, (void)count, (void)time,
            (void)status;
        return STRING();
    }
    // The stored-call line from its "CALL LIST" on into the call list.
    virtual void DeviceInfoCallOutHandler(const char *line) { (void)line; }
};

// The user message that carries a command id to APP::DoCommand, the command
// that switches the notification pause, and the main window's timers that
// the remote control starts.
#ifndef APP_MSG_DOCOMMAND
#define APP_MSG_DOCOMMAND    1028
#endif
#ifndef ID_CMDNOTIFICATIONS
#define ID_CMDNOTIFICATIONS  1119
#endif
#ifndef APP_TIMER_SHUTDOWN
#define APP_TIMER_SHUTDOWN   2
#endif
#ifndef APP_TIMER_RESTART
#define APP_TIMER_RESTART    3
#endif

// A call service of one own number (the answering machine, the fax machine)
// as the engine hands calls over to it. The service owns itself; the slots of
// APPCORE only point to it.
class CALLSERVICE {
public:
    virtual ~CALLSERVICE() {}
    // The own number it serves (its entry's "Number").
    virtual STRING GetNumber() = 0;
    // The caller of the next call (NULL: unknown), copied by the service;
    // given before SetCallId.
    virtual void SetCallRecord(const HASH *caller) = 0;
    // The id of a call offered to its number.
    virtual void SetCallId(unsigned long id) = 0;
    // Rejects the offered call softly; the device's result.
    virtual int RejectCall() = 0;
    // Whether the call handed over with the id is being answered by the
    // service's own device (it has accepted it, and its claim of the record
    // may still be under way). A monitor that sees the call go to another
    // application then leaves the record to the service.
    virtual int TakesCall(unsigned long id) {
        (void)id;
        return 0;
    }
};
