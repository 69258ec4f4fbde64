// The fax send queue: one FAXSEND for the program sends SFF files and polls
// faxes, one job after the other on a sender thread, each job with its own
// "IMAGE" device, and reports progress and results as status lines through a
// callback; the send-fax and poll-fax dialogs.
//
// What is here is what the application core calls. The bodies are stand-ins
// until the call services bring them: they log each call, queue nothing and
// show no dialog.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/strings.h"

class APPCORE;
class CALLERS;

#define FAXSEND_NORMAL_MODE   1   // send a file
#define FAXSEND_POLLING_MODE  2   // poll a fax into a file
#define FAXSEND_SERVICE_IMAGE 0   // fax G3 over the ISDN fax service
#define FAXSEND_SERVICE_SOUND 1   // fax over the voice (analog) service

// Status callback: (the APP, status line, job id).
typedef void (*FAXSENDCALLBACK)(APPCORE *app, const char *line, int jobid);

class FAXSEND {
public:
    FAXSEND(FAXSENDCALLBACK callback, APPCORE *app);
    // Cancels the job in progress and ends the sender thread.
    virtual ~FAXSEND();
    // Queues a job; jobid is its call record's "@Handle".
    virtual void AddJob(int mode, const char *destination, const char *file, const char *originmsn,
                        const char *headline, const char *stationid, int attempts, int pause, int service,
                        int jobid);
    // Starts the sender with the dial prefix; with wait returns when it has ended.
    virtual void SendJobs(int wait, const char *dialprefix);
    // Cancels a waiting or running job: 1 when it was found.
    virtual int CancelJob(int jobid);
    // The send-fax dialog (file to send) and the poll-fax dialog on a copy of
    // the settings, with the own numbers and the address book; non-zero when
    // the user confirmed.
    static int SendFaxDialog(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers, const char *file);
    static int PollFaxDialog(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers);
    // The display text of a status line.
    static STRING StatusToText(const char *line);

protected:
    FAXSENDCALLBACK pCallback;
    APPCORE *pApp;

private:
    FAXSEND(const FAXSEND &);
    FAXSEND &operator=(const FAXSEND &);
};
