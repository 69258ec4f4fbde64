// The fax send queue: one FAXSEND for the program sends SFF files and polls
// faxes, one job after the other on a sender thread, each job with its own
// "IMAGE" device (dialled with retries and pauses), and reports progress and
// results as status lines through a callback; the send-fax and poll-fax
// dialogs.
//
// Status lines (the integers decimal; units: the device's "UNITS", -1 when
// the line reported none):
//   "CALLING <attempt> <attempts>"          before each dial attempt
//   "STATUS ERROR <text>"                   after a failed attempt (the
//                                           device's error), or a job refused
//   "STATUS WAITING <seconds>"              before the pause between attempts
//   "STATUS PROGRESS_PERC <percent> <units>" while sending
//   "STATUS PROGRESS_KB <kilobytes> <units>" while polling
//   "JOB RESULT SEND|POLL OK <units>"       success
//   "JOB RESULT SEND|POLL FAILED <units>"   failure after the dialling
//   "STATUS CANCEL"                          the running job is being cancelled
//   "STATUS ABORTED <units>"                 ... and has ended
//   "STATUS ABORTED"                         a waiting job removed, or the
//                                           sender stopped before reaching it
// After the last failed attempt no result line follows: the error line
// stands as the job's last status.
//
// A job is refused before anything is dialled, with "STATUS ERROR <reason>"
// and "JOB RESULT SEND|POLL FAILED -1", when what it would dial (dial prefix
// and destination) is longer than 63 characters, its file name longer than
// 1023, or the file to send cannot be opened: nothing is ever cut and then
// dialled or written. Head line and station id are cut to their fields.
//
// Threads: the GUI thread (dialogs, AddJob, SendJobs, CancelJob) and the
// sender thread. The pending and the active list each have their own lock,
// never held together. The device of the running job is guarded by its own
// lock, so that CancelJob and the destructor drop its call while the sender
// cannot delete it.
//
// The dialogs are the window layer's: FAXSEND::SendFaxDialog and
// PollFaxDialog run what it registered (FAXSEND::SetDialogs); without a
// registration they show nothing and return 0.
//
// Platform-neutral: no system headers.
#pragma once

#include <atomic>

#include "merrow/base/dynarray.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"

class APPCORE;
class CALLERS;
class CALLSERVICEAPP;
class ISDNIO;

#define FAXSEND_NORMAL_MODE   1   // send a file
#define FAXSEND_POLLING_MODE  2   // poll a fax into a file
#define FAXSEND_SERVICE_IMAGE 0   // fax G3 over the ISDN fax service
#define FAXSEND_SERVICE_SOUND 1   // fax over the voice (analog) service

// Texts of the language module.
#define IDS_FAXSENDSTATES 2939    // the phrases of the status texts, "|" separated

// Field widths of a job (each zero-terminated).
#define FAXSEND_DESTINATION 64
#define FAXSEND_FILENAME    1024
#define FAXSEND_ORIGINMSN   64
#define FAXSEND_HEADLINE    128
#define FAXSEND_STATIONID   128
#define FAXSEND_DIALPREFIX  32
// The reason a job is refused before it is dialled.
#define FAXSEND_REFUSAL     160

// Pieces of a transfer: the file is sent in pieces of this size, and a poll
// reads up to this much at a time.
#define FAXSEND_CHUNK 2048

// One send or poll job.
struct _FAXQUEUE {
    char Destination[FAXSEND_DESTINATION];   // the number to dial (without the prefix)
    char FileName[FAXSEND_FILENAME];         // the SFF to send, or the file a polled fax goes to
    char OriginMsn[FAXSEND_ORIGINMSN];       // our own number for the call
    char HeadLine[FAXSEND_HEADLINE];
    char StationId[FAXSEND_STATIONID];
    int Attempts;
    int PauseBetween;                        // seconds between attempts
    int IsdnService;                         // FAXSEND_SERVICE_*
    int Mode;                                // FAXSEND_*_MODE
    int JobId;                               // its call record's "@Handle"
    char Refusal[FAXSEND_REFUSAL];           // why it is not dialled; "" for a job that is
};

// Status callback: (the APP, status line, job id).
typedef void (*FAXSENDCALLBACK)(CALLSERVICEAPP *app, const char *line, int jobid);

// The window layer's dialogs: on a copy of the settings, with the own
// numbers, the address book and (sending) the file to send; non-zero when
// the user confirmed.
struct FAXSENDDIALOGS {
    int (*SendFaxDialog)(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers, const char *file);
    int (*PollFaxDialog)(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers);
};

class FAXSEND : public DYNARRAY<_FAXQUEUE> {
public:
    DYNARRAY<_FAXQUEUE> ActiveJobs;       // taken by the sender; the first is in progress
    char DialPrefix[FAXSEND_DIALPREFIX];
    int DialPrefixTooLong;                // the prefix given did not fit
    ISDNIO *pDevice;                      // the running job's device (DeviceLock)
    CALLSERVICEAPP *pApp;
    FAXSENDCALLBACK StatusCallback;
    std::atomic<int> JobsAdded;
    std::atomic<int> CancelCurrent;
    std::atomic<int> StopSender;
    void *hSendThread;

    // The status callback and the APP (also the controller of device slot 0).
    FAXSEND(FAXSENDCALLBACK callback, CALLSERVICEAPP *app);
    // Cancels the job in progress (its call dropped at once), ends the
    // sender thread and frees both lists.
    virtual ~FAXSEND();
    // Queues a job; jobid is its call record's "@Handle".
    virtual void AddJob(int mode, const char *destination, const char *file, const char *originmsn,
                        const char *headline, const char *stationid, int attempts, int pause, int service,
                        int jobid);
    // Starts the sender with the dial prefix; with wait returns when it has ended.
    virtual void SendJobs(int wait, const char *dialprefix);
    // Cancels a waiting or running job: 1 when it was found.
    virtual int CancelJob(int jobid);
    // Carries out one job with the number to dial; 1 on success.
    int SendOrPollFax(const _FAXQUEUE &job, const char *destination);

    // The send-fax dialog (file to send) and the poll-fax dialog on a copy of
    // the settings, with the own numbers and the address book; non-zero when
    // the user confirmed.
    static int SendFaxDialog(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers, const char *file);
    static int PollFaxDialog(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers);
    // Registers the window layer's dialogs (NULL: none); returns the ones before.
    static const FAXSENDDIALOGS *SetDialogs(const FAXSENDDIALOGS *dialogs);

    // ---- the dialogs' rules, without a window ----------------------------------------------
    // "FaxSendOriginMsn" preset to the first own number's "Number" when empty.
    static void PresetOrigin(HASH &config, HASHLIST &targets);
    // On confirmation: a destination that is not empty and holds no "|"
    // goes first in "FaxSendDestinationHistory" (entries separated by a line
    // feed), followed by those of the first nine old entries that are not
    // empty and differ from it (case ignored). Any other destination leaves
    // the history as it is.
    static void UpdateHistory(HASH &config);
    // The numbers chosen in the address picker joined by "|".
    static STRING JoinNumbers(const STRINGARRAY &numbers);

    // The display text of a status line: with the phrases of text 2939, and
    // with the phrases given ("|" separated, p0 to p11).
    static STRING StatusToText(const char *line);
    static STRING StatusToText(const char *line, const STRING &phrases);

    // For tests: the sleeps of the sender (the pause after a failed
    // attempt, the steps of the wait between attempts, the steps while the
    // line is up after the file was sent); NULL: OSYS::Sleep. Returns the
    // one set before.
    typedef void (*SLEEPFN)(int milliseconds);
    static SLEEPFN SetSleep(SLEEPFN fn);

private:
    static unsigned int SendThreadEntry(void *self);
    void SendThread();
    void Report(const char *line, int jobid);
    void Reportf(int jobid, const char *format, ...);
    // Under DeviceLock: the running job's device (NULL: none).
    void SetDevice(ISDNIO *device);
    // Under DeviceLock: drops the running call, if there is one.
    void DropRunningCall();
    // Why the job cannot be carried out ("" when it can) before a call.
    STRING CheckJob(const _FAXQUEUE &job, const char *destination);

    MUTEXSEM DeviceLock;
    // The sender's start and end: SenderRunning is 1 from the start until
    // the thread has decided to end (under ThreadLock).
    MUTEXSEM ThreadLock;
    int SenderRunning;
    // Odd while the sender moves the pending jobs to the active list.
    std::atomic<int> Transfers;

    FAXSEND(const FAXSEND &);
    FAXSEND &operator=(const FAXSEND &);
};
