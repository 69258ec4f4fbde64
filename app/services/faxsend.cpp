// The fax send queue: stand-ins until the call services bring it.
#include "app/services/faxsend.h"

#include "merrow/base/arvex.h"

FAXSEND::FAXSEND(FAXSENDCALLBACK callback, APPCORE *app) : pCallback(callback), pApp(app) {
    LogitPrint("FAXSEND::FAXSEND (stand-in: nothing is sent)\n");
}

FAXSEND::~FAXSEND() { LogitPrint("FAXSEND::~FAXSEND\n"); }

void FAXSEND::AddJob(int mode, const char *destination, const char *file, const char *originmsn,
                     const char *headline, const char *stationid, int attempts, int pause, int service, int jobid) {
    (void)file;
    (void)originmsn;
    (void)headline;
    (void)stationid;
    (void)attempts;
    (void)pause;
    (void)service;
    LogitPrint("FAXSEND::AddJob mode %d job %d to %s not queued (stand-in)\n", mode, jobid,
               destination ? destination : "");
}

void FAXSEND::SendJobs(int wait, const char *dialprefix) {
    (void)dialprefix;
    LogitPrint("FAXSEND::SendJobs wait %d: nothing to send (stand-in)\n", wait);
}

int FAXSEND::CancelJob(int jobid) {
    LogitPrint("FAXSEND::CancelJob %d: no such job (stand-in)\n", jobid);
    return 0;
}

int FAXSEND::SendFaxDialog(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers, const char *file) {
    (void)app;
    (void)config;
    (void)targets;
    (void)callers;
    LogitPrint("FAXSEND::SendFaxDialog %s: no dialog (stand-in)\n", file ? file : "");
    return 0;
}

int FAXSEND::PollFaxDialog(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers) {
    (void)app;
    (void)config;
    (void)targets;
    (void)callers;
    LogitPrint("FAXSEND::PollFaxDialog: no dialog (stand-in)\n");
    return 0;
}

STRING FAXSEND::StatusToText(const char *line) {
    // Stand-in: the line itself (the display texts come with the queue).
    return STRING(line ? line : "");
}
