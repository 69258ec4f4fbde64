// The fax send queue.
#include "app/services/faxsend.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/services/callservice.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/devices/isdnio.h"

namespace {

// The pause after a failed attempt, and the step of every wait.
const int AFTERFAILURE = 2000;
const int WAITSTEP = 1000;
// Read time-outs of a poll.
const int POLLFIRSTREAD = 250;
const int POLLSECONDREAD = 1000;
// The longest number dialled: prefix and destination.
const int MAXDIALLED = FAXSEND_DESTINATION - 1;

const FAXSENDDIALOGS *gDialogs = NULL;

void SystemSleep(int milliseconds) { OSYS::Sleep(milliseconds); }
FAXSEND::SLEEPFN gSleep = &SystemSleep;

void Pause(int milliseconds) { gSleep(milliseconds); }

// Copies the text into the field, cut to its width.
void CopyField(char *field, size_t width, const char *text) {
    SafeSnprintf(field, width, "%s", text ? text : "");
}

const char *Z(const char *text) { return text ? text : ""; }

// A consistency check reported with this module.
// A consistency report; the condition itself is returned (the report's own
// result only says whether the user chose to go on).
int Check(int condition, const char *text, int line) {
    AssertFailed(condition ? 1 : 0, text, "faxsend.cpp", line, NULL, 0);
    return condition ? 1 : 0;
}

STRING InfoOf(ISDNIO *dev, const char *key) {
    STRING s;
    dev->GetInfo(&s, key);
    return s;
}

int Online(ISDNIO *dev) { return InfoOf(dev, "ONLINE").ToInt() != 0; }
int Units(ISDNIO *dev) { return InfoOf(dev, "UNITS").ToInt(); }

// The words of a line, split at single blanks (an empty word between two
// blanks stays a word).
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t blank = line.find(' ', at);
        out.push_back(line.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
        if (blank == std::string::npos)
            break;
        at = blank + 1;
    }
    return out;
}

std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

int EqualsNoCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (char)(y - 'A' + 'a');
        if (x != y)
            return 0;
    }
    return 1;
}

STRING ValueOf(HASH &h, const char *key) {
    const STRING *v = h.Exists(key) ? h.Get(key) : NULL;
    return v && v->Buffer ? *v : STRING("");
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------

FAXSEND::FAXSEND(FAXSENDCALLBACK callback, CALLSERVICEAPP *app)
    : DYNARRAY<_FAXQUEUE>(64, 64), ActiveJobs(64, 64), DialPrefixTooLong(0), pDevice(NULL), pApp(app),
      StatusCallback(callback), JobsAdded(0), CancelCurrent(0), StopSender(0), hSendThread(NULL),
      SenderRunning(0), Transfers(0) {
    memset(DialPrefix, 0, sizeof(DialPrefix));
    SetName("_FAXQUEUE");
    ActiveJobs.SetName("_FAXQUEUE");
    LogitPrint("FAXSEND::FAXSEND\n");
}

FAXSEND::~FAXSEND() {
    LogitPrint("FAXSEND::~FAXSEND\n");
    ThreadLock.Obtain();
    StopSender = 1;
    CancelCurrent = 1;
    void *thread = hSendThread;
    hSendThread = NULL;
    ThreadLock.Release();
    if (thread) {
        // The running call is dropped until the sender has ended: a dial
        // never keeps the program from leaving until the line gives up.
        for (;;) {
            DropRunningCall();
            if (OSYS::WaitThread(thread, 500))
                break;
        }
    }
    // Jobs that were queued and never taken.
    std::vector<int> left;
    Lock();
    for (int i = 0; i < GetItemCount(); i++)
        left.push_back(GetItem(i)->JobId);
    Clear();
    Unlock();
    for (int id : left)
        Report("STATUS ABORTED", id);
    ActiveJobs.Destroy();
    Destroy();
}

// ---- queueing ----------------------------------------------------------------------------------

void FAXSEND::AddJob(int mode, const char *destination, const char *file, const char *originmsn,
                     const char *headline, const char *stationid, int attempts, int pause, int service, int jobid) {
    _FAXQUEUE job;
    memset(&job, 0, sizeof(job));
    CopyField(job.Destination, sizeof(job.Destination), destination);
    CopyField(job.FileName, sizeof(job.FileName), file);
    CopyField(job.OriginMsn, sizeof(job.OriginMsn), originmsn);
    CopyField(job.HeadLine, sizeof(job.HeadLine), headline);
    CopyField(job.StationId, sizeof(job.StationId), stationid);
    job.Attempts = attempts;
    job.PauseBetween = pause;
    job.IsdnService = service;
    job.Mode = mode;
    job.JobId = jobid;
    // What would be cut and then dialled or written is refused instead.
    if (!Check(mode == FAXSEND_NORMAL_MODE || mode == FAXSEND_POLLING_MODE,
               "mode==FAXSEND_NORMAL_MODE || mode==FAXSEND_POLLING_MODE", __LINE__))
        SafeSnprintf(job.Refusal, sizeof(job.Refusal), "unknown job mode %d", mode);
    else if (!Check(service == FAXSEND_SERVICE_IMAGE || service == FAXSEND_SERVICE_SOUND,
                    "isdn_service==FAXSEND_SERVICE_IMAGE || isdn_service==FAXSEND_SERVICE_SOUND", __LINE__))
        SafeSnprintf(job.Refusal, sizeof(job.Refusal), "unknown fax service %d", service);
    else if (strlen(Z(destination)) > (size_t)MAXDIALLED)
        SafeSnprintf(job.Refusal, sizeof(job.Refusal), "the number to dial is longer than %d characters",
                     MAXDIALLED);
    else if (strlen(Z(file)) > (size_t)FAXSEND_FILENAME - 1)
        SafeSnprintf(job.Refusal, sizeof(job.Refusal), "the file name is longer than %d characters",
                     FAXSEND_FILENAME - 1);
    Lock();
    AddItem(job);
    Unlock();
    LogitPrint("FAXSEND::AddJob mode %d job %d to %s file %s attempts %d pause %d service %d%s%s\n", mode, jobid,
               job.Destination, job.FileName, attempts, pause, service, job.Refusal[0] ? ": refused, " : "",
               job.Refusal);
}

void FAXSEND::SendJobs(int wait, const char *dialprefix) {
    ThreadLock.Obtain();
    CopyField(DialPrefix, sizeof(DialPrefix), dialprefix);
    DialPrefixTooLong = strlen(Z(dialprefix)) > sizeof(DialPrefix) - 1;
    CancelCurrent = 0;
    StopSender = 0;
    JobsAdded = 1;
    if (!SenderRunning) {
        // A thread that has decided to end has ended or is about to: its
        // handle goes before the next one starts.
        if (hSendThread)
            OSYS::WaitThread(hSendThread, -1);
        SenderRunning = 1;
        hSendThread = OSYS::CreateThread(SendThreadEntry, this);
        if (!hSendThread)
            SenderRunning = 0;
    }
    void *thread = hSendThread;
    ThreadLock.Release();
    LogitPrint("FAXSEND::SendJobs wait %d prefix %s\n", wait, DialPrefix);
    if (wait && thread) {
        // The sender ends once both lists are empty; the handle stays this
        // object's until the next start or the end.
        for (;;) {
            ThreadLock.Obtain();
            int running = SenderRunning;
            ThreadLock.Release();
            if (!running)
                break;
            OSYS::Sleep(50);
        }
    }
}

// ---- cancelling --------------------------------------------------------------------------------

int FAXSEND::CancelJob(int jobid) {
    LogitPrint("FAXSEND::CancelJob %d\n", jobid);
    // A job the sender moves from one list to the other is in neither for a
    // moment: the search is repeated while a move was under way.
    for (;;) {
        int before = Transfers;
        Lock();
        for (int i = 0; i < GetItemCount(); i++) {
            if (GetItem(i)->JobId == jobid) {
                DeleteItem(i);
                Unlock();
                Report("STATUS ABORTED", jobid);
                return 1;
            }
        }
        Unlock();
        ActiveJobs.Lock();
        for (int i = 0; i < ActiveJobs.GetItemCount(); i++) {
            if (ActiveJobs.GetItem(i)->JobId != jobid)
                continue;
            if (i > 0) {
                ActiveJobs.DeleteItem(i);
                ActiveJobs.Unlock();
                Report("STATUS ABORTED", jobid);
                return 1;
            }
            // The job in progress: the cancel is reported before the sender
            // can see it, so its "STATUS ABORTED" line comes after.
            Report("STATUS CANCEL", jobid);
            CancelCurrent = 1;
            ActiveJobs.Unlock();
            DropRunningCall();
            return 1;
        }
        ActiveJobs.Unlock();
        int after = Transfers;
        if (before == after && (after & 1) == 0)
            return 0;
        OSYS::Sleep(1);
    }
}

void FAXSEND::SetDevice(ISDNIO *device) {
    DeviceLock.Obtain();
    pDevice = device;
    DeviceLock.Release();
}

void FAXSEND::DropRunningCall() {
    DeviceLock.Obtain();
    // The job's device makes no further call: a dial that has not reached the
    // network yet is ended as well as one that rings or is connected.
    if (pDevice)
        pDevice->CancelDialling();
    DeviceLock.Release();
}

// ---- the sender ----------------------------------------------------------------------------------

unsigned int FAXSEND::SendThreadEntry(void *self) {
    ((FAXSEND *)self)->SendThread();
    return 0;
}

void FAXSEND::SendThread() {
    LogitPrint("FAXSEND::SendThread\n");
    RAISETHREADPRIORITY raise(OSYS_PRIORITY_HIGHEST);
    for (;;) {
        while (JobsAdded && !StopSender) {
            // The pending jobs are taken as one step; the flag goes first, so
            // that a job added meanwhile starts another pass.
            Transfers++;
            std::vector<_FAXQUEUE> taken;
            Lock();
            JobsAdded = 0;
            for (int i = 0; i < GetItemCount(); i++)
                taken.push_back(*GetItem(i));
            Clear();
            Unlock();
            ActiveJobs.Lock();
            for (const _FAXQUEUE &job : taken)
                ActiveJobs.AddItem(job);
            ActiveJobs.Unlock();
            Transfers++;

            for (;;) {
                ActiveJobs.Lock();
                if (ActiveJobs.GetItemCount() == 0) {
                    ActiveJobs.Unlock();
                    break;
                }
                if (StopSender) {
                    std::vector<int> left;
                    for (int i = 0; i < ActiveJobs.GetItemCount(); i++)
                        left.push_back(ActiveJobs.GetItem(i)->JobId);
                    ActiveJobs.Clear();
                    ActiveJobs.Unlock();
                    for (int id : left)
                        Report("STATUS ABORTED", id);
                    break;
                }
                _FAXQUEUE job = *ActiveJobs.GetItem(0);
                ActiveJobs.Unlock();
                std::string destination = std::string(DialPrefix) + job.Destination;
                SendOrPollFax(job, destination.c_str());
                // The job goes and the cancel flag with it, as one step for
                // CancelJob, which looks at the list under the same lock.
                ActiveJobs.Lock();
                ActiveJobs.DeleteItem(0);
                CancelCurrent = 0;
                ActiveJobs.Unlock();
            }
        }
        // The end, unless jobs came meanwhile (SendJobs sees the decision
        // under the same lock and starts a new thread after it).
        ThreadLock.Obtain();
        if (JobsAdded && !StopSender) {
            ThreadLock.Release();
            continue;
        }
        SenderRunning = 0;
        CancelCurrent = 0;
        StopSender = 0;
        ThreadLock.Release();
        break;
    }
    LogitPrint("FAXSEND::~SendThread\n");
}

STRING FAXSEND::CheckJob(const _FAXQUEUE &job, const char *destination) {
    if (job.Refusal[0])
        return STRING(job.Refusal);
    if (DialPrefixTooLong || strlen(Z(destination)) > (size_t)MAXDIALLED) {
        char text[FAXSEND_REFUSAL];
        SafeSnprintf(text, sizeof(text), "the number to dial is longer than %d characters", MAXDIALLED);
        return STRING(text);
    }
    return STRING("");
}

int FAXSEND::SendOrPollFax(const _FAXQUEUE &job, const char *destination) {
    int poll = job.Mode == FAXSEND_POLLING_MODE;
    const char *what = poll ? "POLL" : "SEND";
    LogitPrint("FAXSEND::SendOrPollFax job %d %s to %s file %s\n", job.JobId, what, Z(destination), job.FileName);
    Check(job.Mode == FAXSEND_NORMAL_MODE || job.Mode == FAXSEND_POLLING_MODE,
          "mode==FAXSEND_NORMAL_MODE || mode==FAXSEND_POLLING_MODE", __LINE__);
    Check(job.IsdnService == FAXSEND_SERVICE_IMAGE || job.IsdnService == FAXSEND_SERVICE_SOUND,
          "isdn_service==FAXSEND_SERVICE_IMAGE || isdn_service==FAXSEND_SERVICE_SOUND", __LINE__);

    // What cannot be done is refused before anything is dialled: the file
    // to send is opened, the file a polled fax goes to is made.
    STRING refusal = CheckJob(job, destination);
    FILENAME file;
    file = job.FileName;
    FILE *f = NULL;
    long long size = 0;
    if (refusal.IsEmpty()) {
        errno = 0;
        f = FILENAME::fsopen(file, poll ? "wb" : "rb");
        if (!f) {
            STRING reason = errno ? STRING(strerror(errno)) : OSYS::GetLastErrorString();
            refusal = STRING(poll ? "cannot create " : "cannot open ") + job.FileName + ": " + reason;
        } else if (!poll) {
            unsigned long long s = file.GetSize();
            size = s == FILENAME_NOSIZE ? 0 : (long long)s;
        }
    }
    if (refusal.NotEmpty()) {
        LogitPrint("FAXSEND::SendOrPollFax job %d refused: %s\n", job.JobId, refusal.Buffer);
        Report((STRING("STATUS ERROR ") + refusal).Buffer, job.JobId);
        Reportf(job.JobId, "JOB RESULT %s FAILED -1", what);
        return 0;
    }

    // 1. The device.
    const char *calltype = poll ? "IMAGE_POLLING" : "IMAGE";
    // Polling exists on the fax service only: the analog service sends.
    if (job.IsdnService == FAXSEND_SERVICE_SOUND && !poll)
        calltype = "IMAGE_ANALOG";
    STRING controller = pApp ? pApp->GetDeviceCtrlId(0) : STRING("1");
    ISDNIO *dev = new ISDNIO(job.OriginMsn, calltype, controller.Buffer);
    Check(dev->IsUpAndRunning(), "this->pDevice->IsUpAndRunning()", __LINE__);
    SetDevice(dev);

    // 2. Dialling.
    int connected = 0, lastfailed = 0;
    for (int attempt = 1; attempt <= job.Attempts; attempt++) {
        // The decision to dial and its line are one step against CancelJob,
        // which reports the cancel under the same lock: a cancel either comes
        // before it (no further attempt) or after the calling line (and then
        // drops the call it finds).
        ActiveJobs.Lock();
        if (CancelCurrent) {
            ActiveJobs.Unlock();
            break;
        }
        Reportf(job.JobId, "CALLING %d %d", attempt, job.Attempts);
        ActiveJobs.Unlock();
        dev->SetFaxSendStrings(job.HeadLine, job.StationId);
        dev->MakeCall(destination);
        if (Online(dev)) {
            connected = 1;
            break;
        }
        dev->DropCall();
        if (CancelCurrent)
            break;
        Report((STRING("STATUS ERROR ") + InfoOf(dev, "LASTERRORSTRING")).Buffer, job.JobId);
        if (attempt >= job.Attempts) {
            lastfailed = 1;
            break;
        }
        Pause(AFTERFAILURE);
        if (CancelCurrent)
            break;
        Reportf(job.JobId, "STATUS WAITING %d", job.PauseBetween);
        for (int s = 0; s < job.PauseBetween && !CancelCurrent; s++)
            Pause(WAITSTEP);
    }
    (void)connected;

    // 3. The transfer (with 0 attempts there is no line, and it fails).
    int ok = 0;
    if (!lastfailed && !CancelCurrent) {
        unsigned char buffer[FAXSEND_CHUNK];
        if (!poll) {
            int failed = 0;
            auto progress = [&]() {
                long long sent = InfoOf(dev, "TOTAL_BYTES_SENT").ToInt64();
                int percent = size > 0 ? (int)(sent * 100 / size) : 100;
                Reportf(job.JobId, "STATUS PROGRESS_PERC %d %d", percent, Units(dev));
            };
            while (!CancelCurrent) {
                if (!Online(dev)) {
                    failed = 1;
                    break;
                }
                size_t n = fread(buffer, 1, sizeof(buffer), f);
                if (n == 0)
                    break;
                dev->Write(buffer, (int)n);
                progress();
            }
            if (ferror(f))
                failed = 1;
            while (Online(dev) && !CancelCurrent) {
                Pause(WAITSTEP);
                if (Online(dev) && !CancelCurrent)
                    progress();
            }
            STRING result = InfoOf(dev, "FAXB3RESULTCODE");
            long long sent = InfoOf(dev, "TOTAL_BYTES_SENT").ToInt64();
            LogitPrint("FAXSEND::SendOrPollFax job %d sent %lld of %lld bytes, result %s\n", job.JobId, sent, size,
                       result.Buffer ? result.Buffer : "");
            ok = !failed && !CancelCurrent && sent >= size && result.Equals("0000");
        } else {
            int failed = 0;
            auto append = [&](int length) {
                if (length > 0 && fwrite(buffer, 1, (size_t)length, f) != (size_t)length)
                    failed = 1;
            };
            while (Online(dev) && !CancelCurrent) {
                int length = sizeof(buffer);
                if (dev->Read(buffer, &length, POLLFIRSTREAD, NULL))
                    append(length);
                Reportf(job.JobId, "STATUS PROGRESS_KB %d %d",
                        (int)(InfoOf(dev, "TOTAL_BYTES_RECEIVED").ToInt64() / 1024), Units(dev));
                if (CancelCurrent)
                    break;
                length = sizeof(buffer);
                if (dev->Read(buffer, &length, POLLSECONDREAD, NULL))
                    append(length);
            }
            // What the line brought before it went down belongs to the fax.
            while (!CancelCurrent && dev->GetNumAvail() > 0) {
                int length = sizeof(buffer);
                if (!dev->Read(buffer, &length, 0, NULL) || length <= 0)
                    break;
                append(length);
            }
            if (fflush(f) != 0)
                failed = 1;
            ok = !failed && !CancelCurrent && InfoOf(dev, "TOTAL_BYTES_RECEIVED").ToInt64() >= 1;
        }
    }
    if (fclose(f) != 0 && poll)
        ok = 0;

    // 4. The result, 5. the end.
    int units = Units(dev);
    if (ok)
        Reportf(job.JobId, "JOB RESULT %s OK %d", what, units);
    else if (!CancelCurrent && !lastfailed)
        Reportf(job.JobId, "JOB RESULT %s FAILED %d", what, units);
    if (CancelCurrent)
        Reportf(job.JobId, "STATUS ABORTED %d", units);
    dev->DropCall();
    SetDevice(NULL);
    delete dev;
    if (poll && !ok)
        file.Delete();
    LogitPrint("FAXSEND::~SendOrPollFax job %d %s\n", job.JobId, ok ? "done" : "not done");
    return ok;
}

// ---- status lines ----------------------------------------------------------------------------------

void FAXSEND::Report(const char *line, int jobid) {
    LogitPrint("FAXSEND job %d: %s\n", jobid, Z(line));
    if (StatusCallback)
        StatusCallback(pApp, Z(line), jobid);
}

void FAXSEND::Reportf(int jobid, const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    Report(line, jobid);
}

STRING FAXSEND::StatusToText(const char *line) {
    STRING phrases;
    OSYS::GetStringFromResource(phrases, IDS_FAXSENDSTATES);
    return StatusToText(line, phrases);
}

STRING FAXSEND::StatusToText(const char *line, const STRING &phrasetext) {
    std::string l = Z(line);
    std::vector<std::string> w = Words(l);
    while (w.size() < 5)
        w.push_back("");
    // The phrases: the text split at "|".
    std::vector<std::string> phrase;
    {
        std::string all = phrasetext.Buffer ? phrasetext.Buffer : "";
        size_t at = 0;
        for (;;) {
            size_t bar = all.find('|', at);
            phrase.push_back(all.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos)
                break;
            at = bar + 1;
        }
    }
    auto P = [&](size_t n) { return n < phrase.size() ? phrase[n] : std::string(); };
    auto units = [&](const std::string &u) {
        if (u.empty() || u == "-1")
            return std::string();
        return ReplaceAll(P(9), "$UNITS", u);
    };
    std::string out;
    if (w[0] == "CALLING") {
        out = ReplaceAll(ReplaceAll(P(0), "$CURRENT", w[1]), "$TOTAL", w[2]);
    } else if (w[0] == "JOB" && w[1] == "RESULT") {
        out = P(3) + (w[3] == "OK" ? P(4) : (w[3] == "FAILED" ? P(5) : std::string())) + units(w[4]);
    } else if (w[0] == "STATUS" && w[1] == "ERROR") {
        // The line from its third word on.
        size_t at = l.find(' ');
        at = at == std::string::npos ? std::string::npos : l.find(' ', at + 1);
        out = P(1) + (at == std::string::npos ? std::string() : l.substr(at + 1));
    } else if (w[0] == "STATUS" && w[1] == "WAITING") {
        out = ReplaceAll(P(2), "$SECONDS", w[2]);
    } else if (w[0] == "STATUS" && w[1] == "CANCEL") {
        out = P(10);
    } else if (w[0] == "STATUS" && w[1] == "ABORTED") {
        out = P(3) + P(6) + units(w[2]);
    } else if (w[0] == "STATUS" && w[1] == "PROGRESS_PERC") {
        out = P(3) + ReplaceAll(P(7), "$PERCENT", w[2]) + units(w[3]);
    } else if (w[0] == "STATUS" && w[1] == "PROGRESS_KB") {
        out = P(3) + ReplaceAll(P(11), "$BYTES", w[2]) + units(w[3]);
    } else {
        out = l;
    }
    return STRING(out.c_str());
}

FAXSEND::SLEEPFN FAXSEND::SetSleep(SLEEPFN fn) {
    SLEEPFN before = gSleep == &SystemSleep ? NULL : gSleep;
    gSleep = fn ? fn : &SystemSleep;
    return before;
}

// ---- the dialogs -------------------------------------------------------------------------------------

const FAXSENDDIALOGS *FAXSEND::SetDialogs(const FAXSENDDIALOGS *dialogs) {
    const FAXSENDDIALOGS *before = gDialogs;
    gDialogs = dialogs;
    return before;
}

int FAXSEND::SendFaxDialog(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers, const char *file) {
    if (!gDialogs || !gDialogs->SendFaxDialog) {
        LogitPrint("FAXSEND::SendFaxDialog %s: no dialog on this system\n", Z(file));
        return 0;
    }
    return gDialogs->SendFaxDialog(app, config, targets, callers, file);
}

int FAXSEND::PollFaxDialog(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers) {
    if (!gDialogs || !gDialogs->PollFaxDialog) {
        LogitPrint("FAXSEND::PollFaxDialog: no dialog on this system\n");
        return 0;
    }
    return gDialogs->PollFaxDialog(app, config, targets, callers);
}

void FAXSEND::PresetOrigin(HASH &config, HASHLIST &targets) {
    if (ValueOf(config, "FaxSendOriginMsn").NotEmpty())
        return;
    targets.Lock();
    HASH *first = targets.GetItemCount() > 0 ? targets.GetItem(0) : NULL;
    STRING number = first ? ValueOf(*first, "Number") : STRING("");
    int have = first != NULL;
    targets.Unlock();
    if (have)
        config["FaxSendOriginMsn"] = number;
}

void FAXSEND::UpdateHistory(HASH &config) {
    std::string destination = Z(ValueOf(config, "FaxSendDestination").Buffer);
    if (destination.empty() || destination.find('|') != std::string::npos)
        return;
    std::string old = Z(ValueOf(config, "FaxSendDestinationHistory").Buffer);
    std::string history = destination;
    size_t at = 0;
    for (int n = 0; n < 9 && at <= old.size(); n++) {
        size_t end = old.find('\n', at);
        std::string entry = old.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!entry.empty() && !EqualsNoCase(entry, destination))
            history += "\n" + entry;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    config["FaxSendDestinationHistory"] = STRING(history.c_str());
}

STRING FAXSEND::JoinNumbers(const STRINGARRAY &numbers) {
    STRING out("");
    for (int i = 0; i < numbers.GetItemCount(); i++) {
        if (i > 0)
            out += "|";
        const STRING *n = numbers.GetItem(i);
        if (n && n->Buffer)
            out += *n;
    }
    return out;
}
