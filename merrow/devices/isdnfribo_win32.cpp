// The router CAPI transport over TCP: the ten CAPI functions, the discovery
// of the box and the reader thread of the one connection.
//
// Locks, always taken in this order: mutexFunctionCall (one function call,
// and the opening and closing of the connection), mutexApplIds (the
// registered applications, the answer awaited, the connection pointer),
// mutexReceived (the queue of received messages and the held copies).
// mutexInstalled serialises searches only; the address itself has a small
// lock of its own, so asking for it never waits for a search.
//
// The reader enters the id of a register answer itself, under mutexApplIds,
// so that messages that follow the answer at once are never taken for
// messages of an unknown application. Messages of applications that are not
// registered are dropped; a released application's messages are purged.
//
// Windows only: the connection is a TCPIPIO, the probe goes through a UDPIO.
#include "merrow/devices/isdnfribo.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <map>
#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/base/osys.h"
#include "merrow/base/stringarray.h"
#include "merrow/devices/tcpio.h"
#include "merrow/devices/udpio.h"

namespace {

// The most bytes of received messages that wait for their applications; a
// box that sends beyond it while nobody fetches loses the newest messages.
const int FRIBO_MAXQUEUED = 8 * 1024 * 1024;
// A wait for signal on a dead link returns after this pause, so that a
// caller that treats the result like an empty queue does not spin.
const int FRIBO_DEADLINKPAUSE = 50;
// Slices of the wait for signal: a released application is noticed within one.
const int FRIBO_WAITSLICE = 100;
// The connect of the fallback address is given up after this time.
const int FRIBO_FALLBACKCONNECT = 5000;

const char *const kUnknown = "<unknown>";
const char *const kFailed = "<failed>";

TCPIPIO *pFritzBox = NULL;                 // under mutexApplIds
void *hReadIpThread = NULL;                // under mutexApplIds
std::atomic<int> boolStopReader(0);
std::atomic<int> boolLinkDead(0);
unsigned int wFunctionNumber = 1;          // under mutexFunctionCall
std::atomic<int> LinkUsers(0);             // puts writing on pFritzBox right now

// The function call awaiting its answer (under mutexApplIds): its number, -1
// for none; for a register call the block size it asked for.
int AwaitedNumber = -1;
int AwaitedRegister = 0;
unsigned int AwaitedBlockSize = 0;
// The block size of each registered application (under mutexApplIds).
std::map<unsigned int, unsigned int> &BlockSizes() {
    static std::map<unsigned int, unsigned int> sizes;
    return sizes;
}
// Bytes in ReceivedMessages (under mutexReceived).
long long QueuedBytes = 0;

CRITSECT &IpLock() {
    static CRITSECT lock;
    return lock;
}

CRITSECT &SettingsLock() {
    static CRITSECT lock;
    return lock;
}

FRIBOSETTINGS &Settings() {
    static FRIBOSETTINGS settings = ISDNFRIBO::DefaultSettings();
    return settings;
}

const char *Text(const STRING &s) { return s.Buffer ? s.Buffer : "<NULL>"; }

STRING Decimal(unsigned long value) {
    STRING text;
    text.Printf("%lu", value);
    return text;
}

STRING CurrentIp() {
    IpLock().Enter();
    STRING ip(sFritzBoxIp);
    IpLock().Leave();
    return ip;
}

void SetIp(const char *address) {
    IpLock().Enter();
    sFritzBoxIp = STRING(address);
    IpLock().Leave();
}

int IsRegistered(unsigned long applid) {
    mutexApplIds.Obtain();
    int found = RegisteredApplIds.Exists(Text(Decimal(applid))) ? 1 : 0;
    mutexApplIds.Release();
    return found;
}

// ---- the reader ----------------------------------------------------------------

// Sorts one received body: an awaited answer into FunctionAnswers, a message
// of a registered application into the queue; everything else is dropped.
void Dispatch(const unsigned char *body, int len) {
    STRING why;
    int kind = FriboCheckBody(body, len, &why);
    if (kind == FRIBO_BODY_BAD) {
        LogitPrint("ISDNFRIBO::ReadIpThread frame of %d bytes dropped: %s\n", len, Text(why));
        return;
    }
    unsigned int applid = FriboApplId(body);
    if (kind == FRIBO_BODY_ANSWER) {
        unsigned int number = FriboNumber(body);
        mutexApplIds.Obtain();
        if ((int)number == AwaitedNumber) {
            FunctionAnswers[Text(Decimal(number))].Make(len, body);
            // A refused registration names no application of ours, whatever
            // id it carries.
            if (AwaitedRegister && applid != 0 && FriboAnswerInfo(body, len) == 0) {
                RegisteredApplIds[Text(Decimal(applid))] = STRING("1");
                BlockSizes()[applid] = AwaitedBlockSize;
            }
        } else {
            LogitPrint("ISDNFRIBO::ReadIpThread answer %u not awaited, dropped\n", number);
        }
        mutexApplIds.Release();
        return;
    }
    mutexApplIds.Obtain();
    std::map<unsigned int, unsigned int>::const_iterator it = BlockSizes().find(applid);
    int registered = RegisteredApplIds.Exists(Text(Decimal(applid))) ? 1 : 0;
    unsigned int blocksize = it != BlockSizes().end() ? it->second : 0;
    mutexApplIds.Release();
    if (!registered) {
        LogitPrint("ISDNFRIBO::ReadIpThread message for application %u, which is not registered, dropped\n",
                   applid);
        return;
    }
    if (FriboIsDataB3Ind(body) && FriboWord(body + FRIBO_DATAB3_LEN) > blocksize) {
        LogitPrint("ISDNFRIBO::ReadIpThread DATA_B3_IND of %u bytes beyond the block size %u, dropped\n",
                   FriboWord(body + FRIBO_DATAB3_LEN), blocksize);
        return;
    }
    mutexReceived.Obtain();
    if (QueuedBytes + len > FRIBO_MAXQUEUED) {
        LogitPrint("ISDNFRIBO::ReadIpThread queue full (%lld bytes), message for application %u dropped\n",
                   QueuedBytes, applid);
    } else {
        STRING message;
        message.Make(len, body);
        if (ReceivedMessages.AddItem(message) >= 0)
            QueuedBytes += len;
        semReceived.Set();
    }
    mutexReceived.Release();
}

unsigned int ReadIpThread(void *parm) {
    OSYS::ThreadInit();
    TCPIPIO *link = (TCPIPIO *)parm;
    LogitPrint("ISDNFRIBO::ReadIpThread started\n");
    std::vector<unsigned char> body(FRIBO_MAXBODY + 1);
    int failed = 0;
    while (!boolStopReader.load() && !boolLinkDead.load()) {
        unsigned char type = 0;
        int n = 1;
        if (!link->Read(&type, &n, 250, NULL) || n != 1) {
            // Nothing within the time is normal; a connection that is gone
            // is not: reads on it would return at once, for ever.
            if (!link->DevIsConnected()) {
                LogitPrint("ISDNFRIBO::ReadIpThread connection lost, quit loop\n");
                failed = 1;
                break;
            }
            continue;
        }
        unsigned char lengthbytes[2] = {0, 0};
        int size = FriboLengthSize(type);
        n = size;
        if (!link->Read(lengthbytes, &n, 1000, NULL) || n != size) {
            LogitPrint("ISDNFRIBO::ReadIpThread Read1 failed, quit loop\n");
            failed = 1;
            break;
        }
        int bodylen = size == 1 ? lengthbytes[0] : (int)FriboWord(lengthbytes);
        if (bodylen > 0) {
            n = bodylen;
            if (!link->Read(&body[0], &n, 1000, NULL) || n != bodylen) {
                LogitPrint("ISDNFRIBO::ReadIpThread Read2 failed, quit loop\n");
                failed = 1;
                break;
            }
        }
        Dispatch(&body[0], bodylen);
    }
    if (failed) {
        boolLinkDead.store(1);
        semReceived.Set();
    }
    LogitPrint("ISDNFRIBO::ReadIpThread ended\n");
    return 0;
}

// ---- the connection ------------------------------------------------------------

// Opens the connection and starts the reader; the caller holds
// mutexFunctionCall and mutexApplIds. 1 on success.
int OpenLink() {
    STRING ip = CurrentIp();
    TCPIPIO *link = new TCPIPIO("5031", "", "");
    link->LookupPeerName = 0;
    STRING destination = ip + ":" + Text(Decimal(ISDNFRIBO::GetSettings().ServicePort));
    if (!link->MakeCall(Text(destination))) {
        LogitPrint("ISDNFRIBO::FRIBO_REGISTER no connection to %s\n", Text(destination));
        delete link;
        return 0;
    }
    mutexReceived.Obtain();
    ReceivedMessages.Clear();
    QueuedBytes = 0;
    semReceived.Reset();
    mutexReceived.Release();
    boolStopReader.store(0);
    boolLinkDead.store(0);
    void *thread = OSYS::CreateThread(ReadIpThread, link);
    if (!thread) {
        LogitPrint("ISDNFRIBO::FRIBO_REGISTER the reader could not be started\n");
        link->DropCall();
        delete link;
        return 0;
    }
    pFritzBox = link;
    hReadIpThread = thread;
    LogitPrint("ISDNFRIBO::FRIBO_REGISTER connected to %s\n", Text(destination));
    return 1;
}

// Closes the connection when no application is left; the caller holds
// mutexFunctionCall (not mutexApplIds: the reader may need it to end).
void CloseLinkIfUnused() {
    mutexApplIds.Obtain();
    if (RegisteredApplIds.Keys.GetItemCount() > 0 || (!pFritzBox && !hReadIpThread)) {
        mutexApplIds.Release();
        return;
    }
    TCPIPIO *link = pFritzBox;
    void *thread = hReadIpThread;
    pFritzBox = NULL;
    hReadIpThread = NULL;
    mutexApplIds.Release();
    if (thread) {
        boolStopReader.store(1);
        OSYS::WaitThread(thread, -1);
    }
    // Puts that took the connection before it was cleared finish first.
    while (LinkUsers.load() > 0)
        OSYS::Sleep(1);
    if (link) {
        link->DropCall();
        delete link;
    }
    wFunctionNumber = 1;
    mutexReceived.Obtain();
    ReceivedMessages.Clear();
    QueuedBytes = 0;
    semReceived.Reset();
    mutexReceived.Release();
    LogitPrint("ISDNFRIBO::FRIBO_RELEASE connection closed\n");
}

// Removes the queued messages and the held copy of an application.
void PurgeMessages(unsigned long applid) {
    mutexReceived.Obtain();
    int purged = 0;
    for (int i = ReceivedMessages.GetItemCount() - 1; i >= 0; i--) {
        STRING *item = ReceivedMessages.GetItem(i);
        if (item && FriboApplId((const unsigned char *)item->Buffer) == applid) {
            QueuedBytes -= item->StrLen;
            ReceivedMessages.DeleteItem(i);
            purged++;
        }
    }
    if (ReceivedMessages.GetItemCount() == 0)
        semReceived.Reset();
    HeldMessages.Delete(Text(Decimal(applid)));
    mutexReceived.Release();
    if (purged)
        LogitPrint("ISDNFRIBO::FRIBO_RELEASE %d messages of application %lu purged\n", purged, applid);
}

// Sends a function call and waits for its answer; the caller holds
// mutexFunctionCall. 1 with the answer's body in *answer; 0 when the call
// could not be sent (*sent 0), or no answer came in time or the link died.
int FunctionCall(const STRING &frame, unsigned int number, int isregister, unsigned int blocksize,
                 STRING *answer, int *sent) {
    *sent = 0;
    STRING key = Decimal(number);
    mutexApplIds.Obtain();
    TCPIPIO *link = pFritzBox;
    // Answers still there are late ones of calls that gave up.
    while (FunctionAnswers.Keys.GetItemCount() > 0) {
        STRING old(*FunctionAnswers.Keys.GetItem(0));
        FunctionAnswers.Delete(Text(old));
    }
    AwaitedNumber = (int)number;
    AwaitedRegister = isregister;
    AwaitedBlockSize = blocksize;
    mutexApplIds.Release();

    if (link && !boolLinkDead.load())
        *sent = link->Write(frame.Buffer, frame.StrLen) ? 1 : 0;
    int timeout;
    SettingsLock().Enter();
    timeout = Settings().FunctionTimeout;
    SettingsLock().Leave();
    long long start = (long long)(OSYS::GetPerformanceSeconds() * 1000.0);
    int result = 0;
    for (;;) {
        mutexApplIds.Obtain();
        if (*sent && FunctionAnswers.Exists(Text(key))) {
            *answer = *FunctionAnswers.Get(Text(key));
            FunctionAnswers.Delete(Text(key));
            result = 1;
        }
        long long now = (long long)(OSYS::GetPerformanceSeconds() * 1000.0);
        if (result || !*sent || boolLinkDead.load() || now - start >= timeout) {
            AwaitedNumber = -1;
            AwaitedRegister = 0;
            mutexApplIds.Release();
            break;
        }
        mutexApplIds.Release();
        OSYS::Sleep(25);
    }
    if (!*sent)
        LogitPrint("ISDNFRIBO::FunctionCall %u not sent\n", number);
    else if (!result)
        LogitPrint("ISDNFRIBO::FunctionCall %u: no answer%s\n", number,
                   boolLinkDead.load() ? ", the link is dead" : " in time");
    return result;
}

unsigned int NextNumber() {
    unsigned int number = wFunctionNumber;
    wFunctionNumber = (wFunctionNumber + 1) & 0xFFFF;
    return number;
}

// The search: the probe by UDP, else the fallback address. The caller holds
// mutexInstalled.
unsigned long Search() {
    FRIBOSETTINGS settings = ISDNFRIBO::GetSettings();
    unsigned long rc = FRIBO_INFO_NOTINSTALLED;
    int broadcast = settings.ProbeDestination[0] == '*';
    UDPIO *udp = new UDPIO(settings.ProbeOwnId, broadcast ? "{broadcast}" : "", "0");
    int found = 0;
    if (udp->IsUpAndRunning() && udp->AcceptCall() && udp->MakeCall(settings.ProbeDestination) &&
        udp->Write(FriboProbe, (int)sizeof(FriboProbe))) {
        long long start = (long long)(OSYS::GetPerformanceSeconds() * 1000.0);
        for (;;) {
            long long left = settings.ProbeTimeout - ((long long)(OSYS::GetPerformanceSeconds() * 1000.0) - start);
            if (left <= 0)
                break;
            unsigned char answer[UDPIO_MAXDATAGRAM];
            int len = (int)sizeof(answer);
            int ok = udp->DevRead(answer, &len, (int)left);
            LogitPrint("ISDNFRIBO::FRIBO_INSTALLED Read returned ok=%d, len=%d\n", ok, len);
            if (!ok) {
                if (!udp->DevIsConnected())
                    break;
                OSYS::Sleep(10);
                continue;
            }
            if (len == 0)
                break;
            if (len != (int)sizeof(FriboProbe)) {
                LogitPrint("ISDNFRIBO::FRIBO_INSTALLED answer of %d bytes skipped\n", len);
                continue;
            }
            if (memcmp(answer, FriboProbe, sizeof(FriboProbe)) == 0)
                continue;   // our own broadcast
            STRING sender;
            udp->GetInfo(&sender, "PEERID");
            SetIp(Text(sender));
            LogitPrint("ISDNFRIBO::FRIBO_INSTALLED box found at %s\n", Text(sender));
            found = 1;
            rc = FRIBO_INFO_OK;
            break;
        }
    } else {
        LogitPrint("ISDNFRIBO::FRIBO_INSTALLED the probe could not be sent\n");
    }
    if (!found) {
        SetIp(kFailed);
        LogitPrint("ISDNFRIBO::FRIBO_INSTALLED trying backup access through %s\n", settings.FallbackAddress);
        TCPIPIO *tcp = new TCPIPIO("5031", "", "");
        tcp->LookupPeerName = 0;
        tcp->ConnectTimeout = FRIBO_FALLBACKCONNECT;
        STRING destination = STRING(settings.FallbackAddress) + ":" + Text(Decimal(settings.ServicePort));
        if (tcp->MakeCall(Text(destination))) {
            tcp->DropCall();
            SetIp(settings.FallbackAddress);
            rc = FRIBO_INFO_OK;
            LogitPrint("ISDNFRIBO::FRIBO_INSTALLED backup access successed\n");
        } else {
            LogitPrint("ISDNFRIBO::FRIBO_INSTALLED backup access failed\n");
        }
        delete tcp;
    }
    udp->DropCall();
    delete udp;
    return rc;
}

} // namespace

// ---- settings and the address ------------------------------------------------------

FRIBOSETTINGS ISDNFRIBO::DefaultSettings() {
    FRIBOSETTINGS s;
    memset(&s, 0, sizeof(s));
    CopyText(s.ProbeOwnId, sizeof(s.ProbeOwnId), "5031");
    CopyText(s.ProbeDestination, sizeof(s.ProbeDestination), "*:5031");
    s.ProbeTimeout = 20000;
    CopyText(s.FallbackAddress, sizeof(s.FallbackAddress), "169.254.1.1");
    s.FunctionTimeout = 10000;
    s.ServicePort = FRIBO_PORT;
    return s;
}

FRIBOSETTINGS ISDNFRIBO::GetSettings() {
    SettingsLock().Enter();
    FRIBOSETTINGS s = Settings();
    SettingsLock().Leave();
    return s;
}

void ISDNFRIBO::SetSettings(const FRIBOSETTINGS &settings) {
    SettingsLock().Enter();
    Settings() = settings;
    Settings().ProbeOwnId[sizeof(settings.ProbeOwnId) - 1] = 0;
    Settings().ProbeDestination[sizeof(settings.ProbeDestination) - 1] = 0;
    Settings().FallbackAddress[sizeof(settings.FallbackAddress) - 1] = 0;
    if (settings.ServicePort < 1 || settings.ServicePort > 65535)
        Settings().ServicePort = FRIBO_PORT;
    SettingsLock().Leave();
}

void ISDNFRIBO::SetFritzBoxIp(const char *address) {
    if (!address || !address[0]) {
        LogitPrint("ISDNFRIBO::SetFritzBoxIp without an address ignored\n");
        return;
    }
    SetIp(address);
    LogitPrint("ISDNFRIBO::SetFritzBoxIp %s\n", address);
}

int ISDNFRIBO::GetFritzBoxIp(STRING &address) {
    STRING ip = CurrentIp();
    if (ip.Equals(kUnknown) || ip.Equals(kFailed))
        return 0;
    address = ip;
    return 1;
}

// ---- the ten functions -----------------------------------------------------------------

unsigned long FRIBO_API ISDNFRIBO::FRIBO_INSTALLED() {
    LogitPrint("ISDNFRIBO::FRIBO_INSTALLED entered\n");
    mutexInstalled.Obtain();
    unsigned long rc = FRIBO_INFO_NOTINSTALLED;
    STRING ip = CurrentIp();
    if (ip.Equals(kFailed))
        rc = FRIBO_INFO_NOTINSTALLED;
    else if (!ip.Equals(kUnknown))
        rc = FRIBO_INFO_OK;
    else
        rc = Search();
    mutexInstalled.Release();
    if (rc == FRIBO_INFO_OK) {
        // A dead link stays dead while its applications are registered:
        // only a new connection brings a reader again.
        mutexApplIds.Obtain();
        if (!pFritzBox)
            boolLinkDead.store(0);
        mutexApplIds.Release();
    }
    LogitPrint("ISDNFRIBO::FRIBO_INSTALLED finished, capirc=%d, sFritzBoxIp=%s\n", (int)rc, Text(CurrentIp()));
    return rc;
}

unsigned long FRIBO_API ISDNFRIBO::FRIBO_REGISTER(unsigned long buffersize, unsigned long connections,
                                                  unsigned long blocks, unsigned long blocksize,
                                                  unsigned long *applid) {
    (void)buffersize;   // not sent: the box keeps its own buffers
    LogitPrint("ISDNFRIBO::FRIBO_REGISTER entered\n");
    if (!applid) {
        LogitPrint("ISDNFRIBO::FRIBO_REGISTER without a place for the id\n");
        return FRIBO_INFO_REGISTERERROR;
    }
    STRING ip = CurrentIp();
    if (ip.Equals(kFailed) || (ip.Equals(kUnknown) && FRIBO_INSTALLED() != FRIBO_INFO_OK)) {
        LogitPrint("ISDNFRIBO::FRIBO_INSTALLED finished\n");
        return FRIBO_INFO_REGISTERERROR;
    }
    unsigned long rc = FRIBO_INFO_REGISTERERROR;
    mutexFunctionCall.Obtain();
    mutexApplIds.Obtain();
    int linked = pFritzBox != NULL ? 1 : OpenLink();
    mutexApplIds.Release();
    if (linked) {
        unsigned int number = NextNumber();
        STRING answer;
        int sent = 0;
        if (FunctionCall(FriboRegisterFrame(number, connections, blocks, blocksize), number, 1,
                         (unsigned int)blocksize, &answer, &sent)) {
            unsigned int id = FriboApplId((const unsigned char *)answer.Buffer);
            unsigned int info = FriboAnswerInfo((const unsigned char *)answer.Buffer, answer.StrLen);
            if (info != FRIBO_INFO_OK) {
                LogitPrint("ISDNFRIBO::FRIBO_REGISTER refused by the box, info %04x\n", info);
                rc = info;
            } else if (id == 0) {
                LogitPrint("ISDNFRIBO::FRIBO_REGISTER the box gave no application id\n");
            } else {
                mutexApplIds.Obtain();
                RegisteredApplIds[Text(Decimal(id))] = STRING("1");
                BlockSizes()[id] = (unsigned int)blocksize;
                mutexApplIds.Release();
                *applid = id;
                rc = FRIBO_INFO_OK;
            }
        }
        if (rc != FRIBO_INFO_OK)
            CloseLinkIfUnused();
    }
    mutexFunctionCall.Release();
    LogitPrint("ISDNFRIBO::FRIBO_INSTALLED finished\n");
    return rc;
}

unsigned long FRIBO_API ISDNFRIBO::FRIBO_RELEASE(unsigned long applid) {
    LogitPrint("ISDNFRIBO::FRIBO_RELEASE entered\n");
    mutexFunctionCall.Obtain();
    mutexApplIds.Obtain();
    int registered = RegisteredApplIds.Exists(Text(Decimal(applid))) ? 1 : 0;
    TCPIPIO *link = pFritzBox;
    mutexApplIds.Release();
    if (!registered) {
        mutexFunctionCall.Release();
        LogitPrint("ISDNFRIBO::FRIBO_RELEASE application %lu is not registered\n", applid);
        return FRIBO_INFO_ILLEGALAPPL;
    }
    if (link && !boolLinkDead.load()) {
        unsigned int number = NextNumber();
        STRING answer;
        int sent = 0;
        if (FunctionCall(FriboReleaseFrame(number, (unsigned int)applid), number, 0, 0, &answer, &sent)) {
            unsigned int answered = FriboApplId((const unsigned char *)answer.Buffer);
            if (answered != applid)
                LogitPrint("ISDNFRIBO::FRIBO_RELEASE the answer names application %u, not %lu\n", answered,
                           applid);
        }
    }
    // The application is gone here whatever the box answered.
    mutexApplIds.Obtain();
    RegisteredApplIds.Delete(Text(Decimal(applid)));
    BlockSizes().erase((unsigned int)applid);
    mutexApplIds.Release();
    PurgeMessages(applid);
    CloseLinkIfUnused();
    mutexFunctionCall.Release();
    LogitPrint("ISDNFRIBO::FRIBO_RELEASE finished, rc=%d\n", 0);
    return FRIBO_INFO_OK;
}

unsigned long FRIBO_API ISDNFRIBO::FRIBO_PUT_MESSAGE(unsigned long applid, void *message) {
    STRING frame;
    STRING why;
    unsigned long rc = FriboFrameMessage((const unsigned char *)message, frame, &why);
    if (rc != FRIBO_INFO_OK) {
        LogitPrint("ISDNFRIBO::FRIBO_PUT_MESSAGE refused: %s\n", Text(why));
        return rc;
    }
    mutexApplIds.Obtain();
    TCPIPIO *link = pFritzBox;
    int registered = RegisteredApplIds.Exists(Text(Decimal(applid))) ? 1 : 0;
    if (link && registered)
        LinkUsers++;
    mutexApplIds.Release();
    if (!registered) {
        LogitPrint("ISDNFRIBO::FRIBO_PUT_MESSAGE application %lu is not registered\n", applid);
        return link ? FRIBO_INFO_ILLEGALAPPL : FRIBO_INFO_NOTINSTALLED;
    }
    if (!link)
        return FRIBO_INFO_NOTINSTALLED;
    rc = FRIBO_INFO_NOTINSTALLED;
    if (!boolLinkDead.load() && link->Write(frame.Buffer, frame.StrLen))
        rc = FRIBO_INFO_OK;
    LinkUsers--;
    if (rc != FRIBO_INFO_OK)
        LogitPrint("ISDNFRIBO::FRIBO_PUT_MESSAGE send failed\n");
    return rc;
}

unsigned long FRIBO_API ISDNFRIBO::FRIBO_GET_MESSAGE(unsigned long applid, void **message) {
    if (!message) {
        LogitPrint("ISDNFRIBO::FRIBO_GET_MESSAGE without a place for the message\n");
        return FRIBO_INFO_ILLEGALMSG;
    }
    unsigned long rc = FRIBO_INFO_QUEUEEMPTY;
    mutexReceived.Obtain();
    int count = ReceivedMessages.GetItemCount();
    int i;
    for (i = 0; i < count; i++) {
        STRING *item = ReceivedMessages.GetItem(i);
        if (item && FriboApplId((const unsigned char *)item->Buffer) == applid)
            break;
    }
    if (i < count) {
        STRING *item = ReceivedMessages.GetItem(i);
        STRING &held = HeldMessages[Text(Decimal(applid))];
        FriboMakeHeld((const unsigned char *)item->Buffer, item->StrLen, held);
        *message = held.Buffer;
        QueuedBytes -= item->StrLen;
        ReceivedMessages.DeleteItem(i);
        if (ReceivedMessages.GetItemCount() == 0)
            semReceived.Reset();
        rc = FRIBO_INFO_OK;
    } else if (boolLinkDead.load()) {
        rc = FRIBO_INFO_NOTINSTALLED;
    }
    mutexReceived.Release();
    return rc;
}

unsigned long FRIBO_API ISDNFRIBO::FRIBO_WAIT_FOR_SIGNAL(unsigned long applid) {
    if (boolLinkDead.load()) {
        OSYS::Sleep(FRIBO_DEADLINKPAUSE);
        return FRIBO_INFO_NOTINSTALLED;
    }
    for (;;) {
        int signalled = semReceived.Wait(FRIBO_WAITSLICE);
        int found = 0;
        mutexReceived.Obtain();
        int count = ReceivedMessages.GetItemCount();
        for (int i = 0; i < count && !found; i++) {
            STRING *item = ReceivedMessages.GetItem(i);
            if (item && FriboApplId((const unsigned char *)item->Buffer) == applid)
                found = 1;
        }
        mutexReceived.Release();
        if (boolLinkDead.load())
            return FRIBO_INFO_NOTINSTALLED;
        if (found)
            return FRIBO_INFO_OK;
        if (!IsRegistered(applid))
            return FRIBO_INFO_ILLEGALAPPL;
        if (signalled)
            OSYS::Sleep(2);   // messages of other applications wait
    }
}

unsigned long FRIBO_API ISDNFRIBO::FRIBO_GET_MANUFACTURER(char *text) {
    if (text)
        strcpy(text, "AVM FritzBox over Arvex Connector");
    return FRIBO_INFO_OK;
}

unsigned long FRIBO_API ISDNFRIBO::FRIBO_GET_VERSION(unsigned long *capimajor, unsigned long *capiminor,
                                                     unsigned long *manumajor, unsigned long *manuminor) {
    (void)capimajor;
    (void)capiminor;
    (void)manumajor;
    (void)manuminor;
    ARVASSERT(FALSE);
    return FRIBO_INFO_NOTINSTALLED;
}

unsigned long FRIBO_API ISDNFRIBO::FRIBO_GET_SERIAL_NUMBER(char *text) {
    (void)text;
    ARVASSERT(FALSE);
    return FRIBO_INFO_NOTINSTALLED;
}

unsigned long FRIBO_API ISDNFRIBO::FRIBO_GET_PROFILE(void *profile, unsigned long controller) {
    LogitPrint("ISDNFRIBO::FRIBO_GET_PROFILE entered\n");
    if (!profile) {
        LogitPrint("ISDNFRIBO::FRIBO_GET_PROFILE without a place for the profile\n");
        return FRIBO_INFO_ILLEGALMSG;
    }
    unsigned long rc = FRIBO_INFO_NOTINSTALLED;
    mutexFunctionCall.Obtain();
    mutexApplIds.Obtain();
    TCPIPIO *link = pFritzBox;
    mutexApplIds.Release();
    if (link && !boolLinkDead.load()) {
        unsigned int number = NextNumber();
        STRING answer;
        int sent = 0;
        if (FunctionCall(FriboProfileFrame(number, (unsigned int)controller), number, 0, 0, &answer, &sent)) {
            STRING why;
            if (FriboProfileFromAnswer((const unsigned char *)answer.Buffer, answer.StrLen,
                                       (unsigned char *)profile, &why))
                rc = FRIBO_INFO_OK;
            else
                LogitPrint("ISDNFRIBO::FRIBO_GET_PROFILE answer refused: %s\n", Text(why));
        }
    }
    mutexFunctionCall.Release();
    LogitPrint("ISDNFRIBO::FRIBO_INSTALLED finished, rc=%d\n", (int)rc);
    return rc;
}
