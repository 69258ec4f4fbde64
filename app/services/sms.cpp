// The SMS engine: the provider table and the mobile check, the queue, the
// send thread with its dial attempts and closing step, the status texts;
// the stand-in of the send dialog. The gateways' dialogues are in
// smsgateway.cpp.
#include "app/services/sms.h"

#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/devices/ios.h"

namespace {

// The table and the settings shared by every engine of the process, under one lock.
struct SMSSHARED {
    // Taken before the list's own lock where both are needed, as in Setup and IsMobileNumber;
    // taking them in the reverse order could deadlock.
    MUTEXSEM Lock;
    HASHLIST Serv;
    // Set once a table file was found. While none is found it stays 0, so the next call looks
    // again, possibly in another folder.
    int Loaded = 0;
    int SetupDone = 0;
    // The number of dials in all, not of repeats after the first. These values hold until Setup
    // replaces them.
    int Attempts = 5;
    // Counted in units of Timings.PauseUnitMs: 10 units of 1000 ms are 10 seconds.
    int Pause = 10;
    int CheckMobile = 1;
    SMSTIMINGS Timings = SMS::DefaultTimings();
};

SMSSHARED &Shared() {
    static SMSSHARED shared;
    return shared;
}

// Keys a provider gets as empty text when the file leaves them out, so that later lookups find
// them.
const char *const kProviderKeys[] = {"Prefix", "ServiceNumber", "ServiceName", "ServiceProtocol", "IsdnProtocol",
                                     "ModemProtocol"};

bool OneOf(const STRING &value, const char *const *set, int n) {
    // A null value is compared as "", so a set that contains "" accepts a protocol left empty.
    for (int i = 0; i < n; i++)
        if (StringICompare(value.Buffer ? value.Buffer : "", set[i], 1) == 0)
            return true;
    return false;
}

// Loads the table once: "smsprovider.ini" of the folder, else "smsprovider.inf".
// The caller holds the lock.
void LoadTable(const char *folder) {
    SMSSHARED &s = Shared();
    if (s.Loaded)
        return;
    const char *dir = folder && folder[0] ? folder : ".";
    FILENAME file(dir, "smsprovider.ini");
    // The ".ini" file wins when both exist; the ".inf" file is the fallback.
    if (!file.Exists() && FILENAME(dir, "smsprovider.inf").Exists())
        file = FILENAME(dir, "smsprovider.inf");
    if (!file.Exists()) {
        LogitPrint("SMS: no provider table in %s\n", dir);
        return;
    }
    s.Serv.Clear();
    s.Serv.Load(file);
    s.Loaded = 1;
    static const char *const kServiceProtocols[] = {"TAP", "UCP", "V23"};
    static const char *const kIsdnProtocols[] = {"", "DATA", "DATA_T90", "DATA_V120", "SOUND"};
    static const char *const kModemProtocols[] = {"", "DATA", "SOUND"};
    s.Serv.Lock();
    for (int i = 0; i < s.Serv.GetItemCount(); i++) {
        HASH &provider = *s.Serv.GetItem(i);
        // New keys are let in just while the missing ones are filled in.
        provider.AllowNewKeys(1);
        for (const char *key : kProviderKeys)
            provider[key].AssignIfNull(STRING(""));
        provider.AllowNewKeys(0);
        // The name travels as one word of the "CALLING" status line. A space in it would shift the
        // attempt numbers that StatusToText reads from words 2 and 3.
        provider["ServiceName"].Replace(" ", "-", TRUE);
        // The file is outside data: a value out of its set is logged.
        if (!OneOf(provider["ServiceProtocol"], kServiceProtocols, 3) ||
            !OneOf(provider["IsdnProtocol"], kIsdnProtocols, 5) || !OneOf(provider["ModemProtocol"], kModemProtocols, 3))
            LogitPrint("SMS: provider %d of %s has a protocol outside the known ones\n", i, file.Text());
    }
    s.Serv.Unlock();
    LogitPrint("SMS: %d providers from %s\n", s.Serv.GetItemCount(), file.Text());
}

// A provider's value (a copy, under the table's lock); "" for a bad index.
STRING ProviderValue(int idx, const char *key) {
    SMSSHARED &s = Shared();
    STRING value("");
    s.Serv.Lock();
    // The entry is used and its value copied before the list is unlocked, so the caller holds no
    // pointer into the table. A missing key or a null value gives "" as well.
    const HASH *provider = idx >= 0 && idx < s.Serv.GetItemCount() ? s.Serv.GetItem(idx) : NULL;
    if (provider) {
        int i = provider->Find(key);
        if (i >= 0 && provider->GetValueAt(i)->Buffer)
            value = *provider->GetValueAt(i);
    }
    s.Serv.Unlock();
    return value;
}

// Copies text into a field of size bytes; 0 (nothing copied) when it does not fit.
int CopyField(char *field, int size, const char *text) {
    size_t n = strlen(text ? text : "");
    // One byte is kept for the terminator: a field of 10 bytes takes at most 9 characters.
    if (n >= (size_t)size) {
        field[0] = 0;
        return 0;
    }
    memcpy(field, text ? text : "", n + 1);
    return 1;
}

// The part count of a text of n characters.
int PartsOf(int n) { return n <= 0 ? 1 : (n - 1) / SMS_PARTSIZE + 1; }

} // namespace

// Index of the provider that new jobs use; -1 before Setup and also after it when the table is
// empty. SetupDone tells the two apart.
int SMS::SendServiceIdx = -1;

SMSTIMINGS SMS::DefaultTimings() {
    SMSTIMINGS t;
    t.TapSettleMs = 1000;
    t.UcpSettleMs = 1500;
    t.WakeByteMs = 1500;
    t.LineByteMs = 3000;
    t.ReplyByteMs = 25000;
    t.AnswerTotalMs = 60000;
    t.RetryNoticeMs = 2000;
    t.PauseUnitMs = 1000;
    t.V23SettleMs = 200;
    t.V23GapMs = 150;
    t.V23EstMs = 8000;
    return t;
}

// NULL brings the defaults back. Dial copies the timings when it starts, so a change does not
// reach a dial loop already running.
void SMS::SetTimings(const SMSTIMINGS *timings) {
    SMSSHARED &s = Shared();
    s.Lock.Obtain();
    s.Timings = timings ? *timings : DefaultTimings();
    s.Lock.Release();
}

// Returns the index of the wanted gateway or -1, even when the first provider is then used in its
// place, so the caller can tell that the gateway was not found. Once a table is loaded, a
// different folder has no effect.
int SMS::Setup(int attempts, int pause, int checkmobile, const char *gateway, const char *folder) {
    SMSSHARED &s = Shared();
    s.Lock.Obtain();
    LoadTable(folder);
    s.Attempts = attempts;
    s.Pause = pause;
    s.CheckMobile = checkmobile;
    s.SetupDone = 1;
    int found = s.Serv.Find("ServiceNumber", gateway ? gateway : "", 1);
    // An empty (or missing) table has no first provider to fall back on.
    SendServiceIdx = found >= 0 ? found : (s.Serv.GetItemCount() > 0 ? 0 : -1);
    s.Lock.Release();
    LogitPrint("SMS::Setup attempts %d, pause %d, check %d: provider %d\n", attempts, pause, checkmobile,
               SendServiceIdx);
    return found;
}

HASHLIST &SMS::GetProviderList(const char *folder) {
    SMSSHARED &s = Shared();
    s.Lock.Obtain();
    LoadTable(folder);
    s.Lock.Release();
    // This is the shared list itself, not a copy, and the settings lock is already released.
    return s.Serv;
}

int SMS::IsMobileNumber(const char *number, int mode, const char *folder) {
    (void)mode;
    SMSSHARED &s = Shared();
    s.Lock.Obtain();
    LoadTable(folder);
    int mobile = 0;
    // With the check switched off any number counts as mobile, even an empty one or one without a
    // provider.
    if (!s.CheckMobile) {
        mobile = 1;
    } else if (number && number[0] && SendServiceIdx >= 0 && SendServiceIdx < s.Serv.GetItemCount()) {
        STRING prefixes = ProviderValue(SendServiceIdx, "Prefix");
        for (int n = 0; !mobile; n++) {
            STRING prefix = prefixes.Token(n, "|", 0);
            if (!prefix.Buffer)
                break;
            // An empty prefix is skipped, since comparing zero characters would match every
            // number. With "016|017" the number "0175" matches the second prefix.
            if (prefix.StrLen > 0 && strncmp(number, prefix.Buffer, (size_t)prefix.StrLen) == 0)
                mobile = 1;
        }
    }
    s.Lock.Release();
    return mobile;
}

STRING SMS::GetServiceProtocol() {
    int idx = SendServiceIdx;
    if (idx == -1) {
        // Before Setup a caller's fault; after it an empty provider table.
        if (!Shared().SetupDone)
            ARVASSERT(SMS::SendServiceIdx!=-1);
        return STRING("");
    }
    return ProviderValue(idx, "ServiceProtocol");
}

// ---- status texts -----------------------------------------------------------------------------

STRING SMS::StatusToText(const char *line) {
    STRING texts;
    OSYS::GetStringFromResource(texts, IDS_SMSSTATUS);
    return StatusToText(line, texts.Buffer);
}

STRING SMS::StatusToText(const char *line, const char *texts) {
    STRING l(line ? line : "");
    STRING t(texts ? texts : "");
    // Without its fields the text is no help: the line itself.
    if (t.TokenCount("|") < 7)
        return l;
    // Fields by use: 0 calling, 1 error, 2 waiting, 3 the opening of a result, 4 success, 5
    // failure, 6 aborted.
    auto field = [&](int n) { return t.Token(n, "|", STRINGTOKEN_EMPTYTEXT); };
    auto is = [&](int n, const char *word) {
        STRING w = l.Word(n, STRINGTOKEN_EMPTYTEXT);
        return StringICompare(w.Buffer ? w.Buffer : "", word, 1) == 0;
    };
    // "CALLING Name 2 5" fills $NAME, $CURRENT and $TOTAL from words 1, 2 and 3.
    if (is(0, "CALLING")) {
        STRING out = field(0);
        out.Replace("$NAME", l.Word(1, STRINGTOKEN_EMPTYTEXT).Buffer, FALSE);
        out.Replace("$CURRENT", l.Word(2, STRINGTOKEN_EMPTYTEXT).Buffer, FALSE);
        out.Replace("$TOTAL", l.Word(3, STRINGTOKEN_EMPTYTEXT).Buffer, FALSE);
        return out;
    }
    if (is(0, "JOB") && is(1, "RESULT"))
        return field(3) + field(is(2, "FAILED") ? 5 : 4);
    // The end of a pass has no text to show: the results were reported one by one before.
    if (is(0, "JOB") && is(1, "COMPLETED"))
        return STRING("");
    // Takes the whole rest of the line, since the device's error text may contain spaces.
    if (is(0, "STATUS") && is(1, "ERROR"))
        return field(1) + l.Token(2, " ", STRINGTOKEN_REST | STRINGTOKEN_EMPTYTEXT);
    if (is(0, "STATUS") && is(1, "WAITING")) {
        STRING out = field(2);
        out.Replace("$SECONDS", l.Word(2, STRINGTOKEN_EMPTYTEXT).Buffer, FALSE);
        return out;
    }
    if (is(0, "STATUS") && is(1, "ABORTED"))
        return field(3) + field(6);
    // A line of no known form is passed on unchanged.
    return l;
}

// ---- the engine -------------------------------------------------------------------------------

SMS::SMS(SMSSTATUSCALLBACK callback, int mode, BASEIO *device, const char *outsideline, void *user,
         const char *ident)
    : DYNARRAY<_SMSQUEUE>(64, 64), pStatusCallback(callback), DeviceMode(mode), pDevice(device),
      OutsideLine(outsideline ? outsideline : ""), pUser(user), Ident(ident ? ident : ""), JobsPending(0), Abort(0),
      hSendThread(NULL), AbortEvent(0), ThreadActive(0), MessageFailed(0) {
    SetName("SMS");
    LogitPrint("SMS::SMS mode %d\n", mode);
}

SMS::~SMS() {
    LogitPrint("SMS::~SMS\n");
    // Cleared first, so that the ending send thread does not start new reports to an owner that is
    // going away.
    pStatusCallback = NULL;
    Abort = 1;
    // The flag alone would be seen only after a running Pause had finished; the event ends that
    // wait.
    AbortEvent.Set();
    // A read of the send thread may wait long: the dropped call ends it.
    if (hSendThread && pDevice)
        pDevice->DropCall();
    if (hSendThread) {
        // The thread works on this object's members, so it must end before they are destroyed.
        OSYS::WaitThread(hSendThread, -1);
        hSendThread = NULL;
    }
}

void SMS::Report(const char *line, int jobid, const char *ident) {
    // Tests and calls the same copy of the pointer, because the destructor may clear the member in
    // between. A jobid of -1 marks a line that belongs to no single job.
    SMSSTATUSCALLBACK callback = pStatusCallback;
    if (callback)
        callback(pUser, line, jobid, ident ? ident : "");
}

// Prepares one message and queues it as one or more parts; sending waits for SendJobs. A message
// that cannot be sent is not reported here: it is queued as one refused part, and the send thread
// reports its failure in the same way as any other.
void SMS::AddJob(const char *sender, const char *destination, const char *text, const char *originmsn, int jobid,
                 const char *ident, int deleteafter) {
    SMSSHARED &s = Shared();
    int idx = SendServiceIdx;
    if (idx == -1 && !s.SetupDone)
        ARVASSERT(SMS::SendServiceIdx!=-1);
    STRING protocol = idx == -1 ? STRING("") : ProviderValue(idx, "ServiceProtocol");
    int isv23 = StringICompare(protocol.Buffer ? protocol.Buffer : "", "V23", 1) == 0;
    int isucp = StringICompare(protocol.Buffer ? protocol.Buffer : "", "UCP", 1) == 0;
    int istap = StringICompare(protocol.Buffer ? protocol.Buffer : "", "TAP", 1) == 0;

    // The destination: separators out, "+" as the international prefix.
    STRING number(destination ? destination : "");
    // For example "+49 (171) 12-3" becomes "0049171123". The length checks below apply to this
    // cleaned number.
    number.RemoveChars(" /-()");
    number.Replace("+", "00", TRUE);

    // The signature: always for V.23, never for UCP (the sender goes as the
    // originator), for TAP only when it needs no further part.
    STRING body(text ? text : "");
    int n = body.StrLen > 0 ? body.StrLen : 0;
    if (sender && sender[0] && !isucp) {
        STRING signed_(body);
        signed_.Append("\n<");
        signed_.Append(sender);
        signed_.Append(">");
        // A TAP text of exactly SMS_PARTSIZE characters stays unsigned, since the signature would
        // open a second part.
        if (isv23 || PartsOf(signed_.StrLen) <= PartsOf(n))
            body = signed_;
    }
    // n is still the length without the signature. That is enough, because outside V.23 a
    // signature was added only where it left the number of parts unchanged.
    int needed_msgs = isv23 ? 1 : PartsOf(n);
    if (needed_msgs > SMS_MAXPARTS)
        ARVASSERTINFO(needed_msgs<=8, "%d parts, all queued", needed_msgs);
    int parts = needed_msgs;

    // What cannot be carried whole is refused, never cut: a number cut
    // short would reach another number, and a byte that frames the
    // protocol would break the frame.
    const char *refusal = NULL;
    // The bytes that separate or enclose fields in the chosen protocol; V.23 has none to check
    // here.
    const char *frame = isucp ? "/\x02\x03" : istap ? "\r\x02\x03" : "";
    if (strlen(sender ? sender : "") >= SMSQUEUE_NUMBERSIZE)
        refusal = "sender too long";
    else if ((size_t)number.StrLen >= SMSQUEUE_NUMBERSIZE || number.StrLen < 0)
        refusal = "destination too long";
    else if (strlen(originmsn ? originmsn : "") >= SMSQUEUE_NUMBERSIZE)
        refusal = "own number too long";
    else if (number.StrLen <= 0)
        refusal = "no destination";
    else if (isv23 && body.StrLen >= SMSQUEUE_TEXTSIZE)
        refusal = "text too long";
    else if (frame[0] && (strpbrk(number.Buffer, frame) || (isucp && strpbrk(sender ? sender : "", frame))))
        refusal = "a number holds a byte that frames the protocol";
    else if (idx == -1)
        refusal = "no provider";
    if (refusal) {
        // One part that reports the failure of the whole message.
        parts = 1;
        LogitPrint("[SMS]: Job %d refused: %s\n", jobid, refusal);
    }

    // Held over the whole loop, so the send thread cannot take a message with some of its parts
    // missing.
    Lock();
    for (int i = 0; i < parts; i++) {
        // A full Text or Ident gets no terminator below, so the new part has to start out filled
        // with zeros.
        _SMSQUEUE part;
        if (!refusal) {
            CopyField(part.Sender, SMSQUEUE_NUMBERSIZE, sender);
            CopyField(part.Destination, SMSQUEUE_NUMBERSIZE, number.Buffer);
            CopyField(part.OriginMsn, SMSQUEUE_NUMBERSIZE, originmsn);
            if (isv23) {
                CopyField(part.Text, SMSQUEUE_TEXTSIZE, body.Buffer);
            } else {
                // Part i starts at i * SMS_PARTSIZE, and the last part takes what is left.
                int from = i * SMS_PARTSIZE;
                int count = body.StrLen - from;
                if (count > SMS_PARTSIZE)
                    count = SMS_PARTSIZE;
                if (count > 0)
                    memcpy(part.Text, body.Buffer + from, (size_t)count);
            }
        }
        part.Refused = refusal ? 1 : 0;
        part.idx = idx;
        part.JobId = jobid;
        // The ident only comes back to its caller: cut to its field.
        strncpy(part.Ident, ident ? ident : "", SMSQUEUE_IDENTSIZE - 1);
        part.DeleteAfter = deleteafter;
        // Set on each part but the last; ReportPart holds the result back until it meets a part
        // without it.
        part.MoreParts = !isv23 && i < parts - 1 ? 1 : 0;
        AddItem(part);
    }
    Unlock();
    LogitPrint("[SMS]: Job with number %s (%d parts) added\n", destination ? destination : "", parts);
}

void SMS::SendJobs(int wait) {
    if (!pDevice || !pDevice->IsUpAndRunning())
        ARVASSERT(this->pDevice && this->pDevice->IsUpAndRunning());
    Lock();
    // Mixed providers are reported but still sent: the send thread makes a separate pass for each.
    for (int i = 1; i < GetItemCount(); i++)
        if (GetItem(i)->idx != GetItem(0)->idx) {
            int provider_idx = GetItem(0)->idx;
            ARVASSERT(GetItem(i)->idx==provider_idx);
            break;
        }
    Unlock();
    // Under the queue's lock: a running thread either takes the new parts
    // or has already said it ends (ThreadActive 0), and then a new one starts.
    Lock();
    Abort = 0;
    // An event left set by an earlier abort could end the first pause of the new run at once.
    AbortEvent.Reset();
    JobsPending = 1;
    int start = !ThreadActive;
    if (start)
        ThreadActive = 1;
    Unlock();
    if (start) {
        // The earlier thread has announced its end but may still be finishing; its handle is
        // waited for before it is overwritten.
        if (hSendThread)
            OSYS::WaitThread(hSendThread, -1);
        hSendThread = OSYS::CreateThread(&SendThreadEntry, this);
        if (!hSendThread) {
            Lock();
            // Without a thread the parts stay queued, and clearing this lets the next SendJobs try
            // to start one again.
            ThreadActive = 0;
            Unlock();
        }
    }
    if (wait && hSendThread) {
        OSYS::WaitThread(hSendThread, -1);
        hSendThread = NULL;
    }
}

// Hangs up, then signals the thread. Returns 1 when no thread is left and 0 when it is still
// running; without wait it merely looks, and with wait it gives up after the time limit, keeping
// the handle for a later call.
int SMS::AbortSending(int wait) {
    LogitPrint("[SMS]: abort\n");
    if (pDevice)
        pDevice->DropCall();
    Abort = 1;
    AbortEvent.Set();
    if (hSendThread && OSYS::WaitThread(hSendThread, wait ? 5000 : 0))
        hSendThread = NULL;
    return hSendThread == NULL ? 1 : 0;
}

unsigned int SMS::SendThreadEntry(void *parm) {
    static_cast<SMS *>(parm)->SendThread();
    return 0;
}

// Works in rounds: it moves the queue into a private copy, makes one pass per provider over it,
// then looks for jobs added meanwhile. It ends when none are pending or an abort is set.
void SMS::SendThread() {
    LogitPrint("[SMS]: send thread\n");
    for (;;) {
        SMSQUEUEARRAY copy(64, 64);
        Lock();
        // Decided under the lock that SendJobs takes to set JobsPending, so a new job is either
        // seen here or finds ThreadActive 0 and starts a new thread.
        if (!JobsPending || Abort) {
            ThreadActive = 0;
            Abort = 0;
            Unlock();
            break;
        }
        // Working on a copy leaves the queue unlocked during the calls, so AddJob need not wait
        // for them.
        copy.Copy(*this);
        Clear();
        JobsPending = 0;
        Unlock();
        int safety_count = 0;
        // Without an abort the loop ends only when the copy is empty, so each branch below has to
        // remove its provider's parts.
        while (copy.GetItemCount() > 0 && !Abort) {
            ARVASSERT(++safety_count<=3);
            int idx = copy.GetItem(0)->idx;
            STRING protocol = ProviderValue(idx, "ServiceProtocol");
            STRING number = OutsideLine + ProviderValue(idx, "ServiceNumber");
            if (pDevice) {
                // A refused part carries no own number, so the first part of this provider that
                // can be sent supplies it. If there is none, no call follows and the value does
                // not matter.
                const char *msn = copy.GetItem(0)->OriginMsn;
                for (int i = 0; i < copy.GetItemCount(); i++)
                    if (copy.GetItem(i)->idx == idx && !copy.GetItem(i)->Refused) {
                        msn = copy.GetItem(i)->OriginMsn;
                        break;
                    }
                pDevice->SetOurId(msn);
                if (DeviceMode == SMS_DEVICE_ISDN)
                    pDevice->SetCallType(ProviderValue(idx, "IsdnProtocol").Buffer);
                else if (DeviceMode == SMS_DEVICE_MODEM)
                    pDevice->SetCallType(ProviderValue(idx, "ModemProtocol").Buffer);
                else
                    ARVASSERT(this->DeviceMode==SMS_DEVICE_ISDN || this->DeviceMode==SMS_DEVICE_MODEM);
            }
            const char *p = protocol.Buffer ? protocol.Buffer : "";
            // Stays 1 when each part of this provider was refused; a call would then cost a
            // connection without anything to send.
            int refusedonly = 1;
            for (int i = 0; i < copy.GetItemCount() && refusedonly; i++)
                if (copy.GetItem(i)->idx == idx && !copy.GetItem(i)->Refused)
                    refusedonly = 0;
            if (idx < 0 || refusedonly) {
                // Nothing of this provider can be sent: no call.
                ClosePass(NULL, copy, idx);
            } else if (StringICompare(p, "TAP", 1) == 0) {
                SendTAP(pDevice, number.Buffer, copy);
            } else if (StringICompare(p, "UCP", 1) == 0) {
                SendUCP(pDevice, number.Buffer, copy);
            } else if (StringICompare(p, "V23", 1) == 0) {
                SendV23(pDevice, number.Buffer, copy);
            } else {
                // The table is outside data: logged, and the part reported.
                LogitPrint("[SMS]: unknown protocol %s\n", p);
                ClosePass(NULL, copy, idx);
            }
        }
        // Parts an abort left over report their failure.
        for (int i = 0; i < copy.GetItemCount(); i++)
            ReportPart(*copy.GetItem(i), 0);
        MessageFailed = 0;
    }
    LogitPrint("[SMS]: send thread ends\n");
}

// Returns at once after an abort, and an abort during the wait cuts it short.
void SMS::Pause(int ms) {
    if (ms > 0 && !Abort)
        AbortEvent.Wait(ms);
}

STRING SMS::ProviderText(int provider, const char *key) { return ProviderValue(provider, key); }

SMSTIMINGS SMS::CurrentTimings() {
    SMSSHARED &s = Shared();
    s.Lock.Obtain();
    SMSTIMINGS t = s.Timings;
    s.Lock.Release();
    return t;
}

// Dials until the device is online and returns 1 with the line still open, so the caller has to
// hang up. used carries the count over several calls for one pass: with 2 already used and 5
// allowed, dialling goes on with attempt 3.
int SMS::Dial(BASEIO *device, const char *number, int provider, int logretries, int *used) {
    SMSSHARED &s = Shared();
    // Copied together under the lock, so a Setup during the dialling cannot change the limits
    // halfway.
    s.Lock.Obtain();
    int attempts = s.Attempts;
    int pause = s.Pause;
    SMSTIMINGS t = s.Timings;
    s.Lock.Release();
    if (!device) {
        ARVASSERT(device!=NULL);
        return 0;
    }
    STRING name = ProviderValue(provider, "ServiceName");
    for (int k = (used ? *used : 0) + 1; k <= attempts && !Abort; k++) {
        if (used)
            *used = k;
        STRING line;
        line.Printf("CALLING %s %d %d", name.Buffer ? name.Buffer : "", k, attempts);
        Report(line.Buffer, -1, Ident.Buffer);
        device->MakeCall(number);
        STRING online;
        device->GetInfo(&online, "ONLINE");
        if (online.ToInt() != 0)
            return 1;
        device->DropCall();
        STRING error;
        device->GetInfo(&error, "LASTERRORSTRING");
        line.Printf("STATUS ERROR %s", error.Buffer ? error.Buffer : "");
        Report(line.Buffer, -1, Ident.Buffer);
        if (logretries)
            LogitPrint("[SMS]: Call failed. Retry counter is %d\n", attempts - k);
        // After the last attempt there is nothing to wait for.
        if (k == attempts || Abort)
            return 0;
        // Leaves the error text standing for a moment before the waiting text follows. With the
        // defaults the gap between attempts is 2 + 10 seconds with a callback, 10 without.
        if (pStatusCallback) {
            Pause(t.RetryNoticeMs);
            line.Printf("STATUS WAITING %d", pause);
            Report(line.Buffer, -1, Ident.Buffer);
        }
        Pause(pause * t.PauseUnitMs);
    }
    // Also reached without a call when used has already come up to attempts.
    return 0;
}

// Has to be called in the order of the parts. If the second of three fails, nothing is reported
// yet; the third, even when sent, then gives "JOB RESULT FAILED" for the whole message.
void SMS::ReportPart(const _SMSQUEUE &part, int ok) {
    if (!ok)
        MessageFailed = 1;
    if (part.MoreParts)
        return;
    // The last part reports for the whole message.
    int success = ok && !MessageFailed;
    MessageFailed = 0;
    Report(success ? (part.DeleteAfter ? "JOB RESULT DELETE" : "JOB RESULT OK") : "JOB RESULT FAILED", part.JobId,
           part.Ident);
}

// Ends a provider's pass: hangs up and reports each of its parts still in the copy as failed.
// Parts that were sent must therefore be reported and removed before this call.
void SMS::ClosePass(BASEIO *device, SMSQUEUEARRAY &copy, int provider) {
    if (device)
        device->DropCall();
    int left = 0;
    for (int i = 0; i < copy.GetItemCount(); i++)
        left += copy.GetItem(i)->idx == provider;
    // Said once and before the results, and only when the abort really left parts of this provider
    // unsent.
    if (pStatusCallback && Abort && left)
        Report("STATUS ABORTED", -1, Ident.Buffer);
    for (int i = 0; i < copy.GetItemCount();) {
        _SMSQUEUE *part = copy.GetItem(i);
        if (part->idx != provider) {
            i++;
            continue;
        }
        ReportPart(*part, 0);
        // The next part moves into slot i, so i does not advance here.
        copy.DeleteItem(i);
    }
    MessageFailed = 0;
    Report("JOB COMPLETED", -1, Ident.Buffer);
}
