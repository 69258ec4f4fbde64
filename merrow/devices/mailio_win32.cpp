// The mailslot device: own slot, reader thread, writes in pieces.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "merrow/devices/mailio.h"
#include "merrow/base/arvex.h"

// Trace levels: the transport category with its verbosity.
#define MAILIO_LOG      (LOGIT_CAT_TRANSPORT | 0)   // 512: writes, reads without a slot
#define MAILIO_LOG_INFO (LOGIT_CAT_TRANSPORT | 7)   // 519: the slot state before each read

// Time the reader thread waits for a slot to be opened before it gives the
// pass up.
#define MAILIO_NOSLOTWAIT 250
// The own slot's read time-out: a read that waits for a message gives up
// after it, so that the reader thread always comes back to see a stop
// request, even when no message wakes it.
#define MAILIO_READTIMEOUT 1000
// Sharing of a slot opened for writing: several writers of one PC may hold
// the same slot (some systems check the sharing of mailslots).
#define MAILIO_SHARING (FILE_SHARE_READ | FILE_SHARE_WRITE)

namespace {

// The "no message yet" marker: no message delivered so far.
const unsigned char NoMessageMarker[MAILIO_NOMESSAGEMARKERSIZE] = {0x7E, 0x7E, 0x2B, 0x2B, 0x23, 0x23,
                                                                   0x27, 0x27, 0x40, 0x40, 0xA7, 0xA7};

int SystemWrite(void *handle, const void *data, int length, unsigned long *written) {
    DWORD n = 0;
    BOOL ok = WriteFile((HANDLE)handle, data, (DWORD)length, &n, NULL);
    *written = n;
    return ok ? 1 : 0;
}

MAILIOWRITEFN WriteFunction = NULL;

int WriteMessage(void *handle, const void *data, int length, unsigned long *written) {
    *written = 0;
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    MAILIOWRITEFN fn = WriteFunction ? WriteFunction : &SystemWrite;
    return fn(handle, data, length, written);
}

const char *Text(const char *p) { return p ? p : "<NULL>"; }

} // namespace

MAILIOWRITEFN MAILIO::SetWriteFunction(MAILIOWRITEFN fn) {
    MAILIOWRITEFN before = WriteFunction;
    WriteFunction = fn;
    return before;
}

// ---- construction and destruction ---------------------------------------------

MAILIO::MAILIO(const char *ourid, const char *calltype, const char *parm)
    : BASEIO(ourid, calltype, parm, BASEIO_DEVICE_IS_PACKETBASED),
      hMailSlotClient(NULL),
      hMailSlotServer(NULL),
      MailLastError(0),
      LastMessageLength(MAILIO_NOMESSAGEMARKERSIZE),
      Target(""),
      Dacl(),
      ReadLock(0, NULL, 1),
      WriteLock(),
      Accepted(0),
      Closing(0),
      AcceptedName("") {
    LogitPrint("MAILIO::MAILIO\n");
    memcpy(LastMessage, NoMessageMarker, MAILIO_NOMESSAGEMARKERSIZE);
    LogitPrint("MAILIO::MAILIO done\n");
}

MAILIO::~MAILIO() {
    LogitPrint("MAILIO::~MAILIO\n");
    DropCall();
    DropAccept();
    KillDaemon(1);
    LogitPrint("MAILIO::~MAILIO done\n");
}

// ---- the writing side ------------------------------------------------------------

int MAILIO::MakeCall(const char *name) {
    if (IsDead) {
        ARVASSERT(!this->IsDead);
        return FALSE;
    }
    WriteLock.Enter();
    if (hMailSlotClient) {
        ARVASSERT(this->hMailSlotClient==NULL);
        WriteLock.Leave();
        return FALSE;
    }
    Target = STRING(name ? name : "");
    HANDLE h = INVALID_HANDLE_VALUE;
    if (name)
        h = CreateFileA(name, GENERIC_WRITE, MAILIO_SHARING, (LPSECURITY_ATTRIBUTES)Dacl.GetAttributes(),
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = name ? GetLastError() : ERROR_INVALID_NAME;
        LogitPrint("MAILSLOT::MakeCall %s failed with %lu %s\n", Text(name), (unsigned long)code,
                   OSYS::GetLastErrorString((long)code).Buffer);
        h = NULL;
    }
    hMailSlotClient = h;
    WriteLock.Leave();
    LogitPrint("MAILSLOT::MakeCall hp= %p\n", (void *)h);
    return h != NULL ? TRUE : FALSE;
}

int MAILIO::DropCall() {
    LogitPrint("MAILIO::DropCall\n");
    WriteLock.Enter();
    HANDLE h = (HANDLE)hMailSlotClient;
    hMailSlotClient = NULL;
    if (h)
        CloseHandle(h);
    WriteLock.Leave();
    LogitPrint("MAILIO::DropCall done\n");
    return TRUE;
}

int MAILIO::DevWrite(const void *data, int length) {
    LogitLevel(MAILIO_LOG, "MAILIO::DevWrite\n");
    if (!data || length < 0) {
        LogitPrint("MAILIO::DevWrite refused: bad block (%p, %d)\n", data, length);
        return FALSE;
    }
    const unsigned char *bytes = (const unsigned char *)data;
    WriteLock.Enter();
    int ok = FALSE;
    int all = length > 0 && hMailSlotClient != NULL;
    if (hMailSlotClient) {
        for (int pos = 0; pos < length; pos += MAILIO_PIECESIZE) {
            int n = length - pos < MAILIO_PIECESIZE ? length - pos : MAILIO_PIECESIZE;
            // The first write and at most two more, each after the slot was
            // opened anew; after the third failure it is opened once more for
            // the next piece.
            for (int attempt = 1;; attempt++) {
                unsigned long written = 0;
                ok = WriteMessage(hMailSlotClient, bytes + pos, n, &written) && written == (unsigned long)n;
                if (ok)
                    break;
                DWORD code = GetLastError();
                // The data as text: a copy, since the caller's bytes need not end with a zero.
                STRING text(STRINGBASE(data, length));
                LogitPrint("MAILIO::DevWrite s= %s, len= %d returned: len %d, ok= %d, lasterror= %04x\n",
                           text.Buffer ? text.Buffer : "", length, (int)written, ok, (unsigned int)code);
                LogitPrint("MAILIO::DevWrite connection will be reestablished!!!\n");
                DropCall();
                MakeCall(Target.Buffer);
                if (attempt >= 3)
                    break;
            }
            if (!ok)
                all = FALSE;
        }
    }
    WriteLock.Leave();
    // A message that did not go out fails the whole write, even when later
    // ones did: the receiver cannot put the data together again.
    LogitLevel(MAILIO_LOG, "MAILIO::DevWrite done ok= %d\n", all);
    return all ? TRUE : FALSE;
}

// ---- the receiving side ------------------------------------------------------------

int MAILIO::AcceptCall() {
    if (IsDead) {
        ARVASSERT(!this->IsDead);
        return FALSE;
    }
    if (hMailSlotServer) {
        ARVASSERT(this->hMailSlotServer==NULL);
        return FALSE;
    }
    if (!pfnDataCallback) {
        // Without a reader thread the slot would only fill up.
        ARVASSERT(this->pfnDataCallback);
        return FALSE;
    }
    HANDLE h = CreateMailslotA(OurId.Buffer ? OurId.Buffer : "", MAILIO_MAXMESSAGE, MAILIO_READTIMEOUT,
                               (LPSECURITY_ATTRIBUTES)Dacl.GetAttributes());
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        LogitPrint("MAILSLOT::AcceptCall %s failed with %lu %s\n", Text(OurId.Buffer), (unsigned long)code,
                   OSYS::GetLastErrorString((long)code).Buffer);
        h = NULL;
    } else {
        ReadLock.Obtain();
        AcceptedName = OurId;
        hMailSlotServer = h;
        ReadLock.Release();
        Accepted.Set();
    }
    LogitPrint("MAILSLOT::AcceptCall hp= %p\n", (void *)h);
    return h != NULL ? TRUE : FALSE;
}

// A reader that waits in the slot read lets go when a message comes: one is
// written into the own slot (the reader drops it, since Closing is set).
// When that fails, the read's time-out ends the wait.
void MAILIO::WakeReader() {
    HANDLE h = CreateFileA(AcceptedName.Buffer ? AcceptedName.Buffer : "", GENERIC_WRITE, MAILIO_SHARING, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        LogitLevel(MAILIO_LOG, "MAILIO::DropAccept cannot wake the reader thread: %lu\n",
                   (unsigned long)GetLastError());
        return;
    }
    DWORD n = 0;
    WriteFile(h, "", 1, &n, NULL);
    CloseHandle(h);
}

int MAILIO::DropAccept() {
    LogitPrint("MAILIO::DropAccept\n");
    if (hMailSlotServer) {
        InterlockedExchange(&Closing, 1);
        if (!ReadLock.Obtain(0)) {
            WakeReader();
            ReadLock.Obtain();
        }
        HANDLE h = (HANDLE)hMailSlotServer;
        hMailSlotServer = NULL;
        Accepted.Reset();
        if (h)
            CloseHandle(h);
        InterlockedExchange(&Closing, 0);
        ReadLock.Release();
    }
    LogitPrint("MAILIO::DropAccept done\n");
    return TRUE;
}

MAILIO::READOUTCOME MAILIO::ReadFailed(unsigned long code) {
    MailLastError = (int)code;
    LastErrorString = OSYS::GetLastErrorString((long)code);
    LogitPrint("MAILIO::DevRead failed with %d %s\n", (int)code, LastErrorString.Buffer ? LastErrorString.Buffer : "");
    return READ_FAILED;
}

// One message from the slot into ReadBuffer; the caller holds ReadLock.
MAILIO::READOUTCOME MAILIO::ReadOne(void *slot, int *got) {
    HANDLE h = (HANDLE)slot;
    *got = 0;
    // A read of zero bytes waits until a message is there (at most the read
    // time-out); it fails then, since the message does not fit. Some systems
    // answer it at once, message or not: the size query below tells.
    DWORD n = 0;
    BOOL ok = ReadFile(h, ReadBuffer, 0, &n, NULL);
    DWORD code = ok ? 0 : GetLastError();
    if (Closing)
        return READ_CLOSING;
    if (!ok && code == ERROR_SEM_TIMEOUT)
        return READ_NOTHING;
    if (!ok && code != ERROR_INSUFFICIENT_BUFFER && code != ERROR_MORE_DATA && code != ERROR_BROKEN_PIPE)
        return ReadFailed(code);

    DWORD next = 0, count = 0;
    if (!GetMailslotInfo(h, NULL, &next, &count, NULL))
        return ReadFailed(GetLastError());
    LogitLevel(MAILIO_LOG_INFO, "MAILIO::DevRead GetMailslotInfo returns %d %d %d\n", 1, (int)next, (int)count);

    // Read one byte more than a message may have, so that a longer message
    // shows (a system that does not hold the writers to the slot's limit
    // reports at most the limit as the size). No message waiting yet: the
    // read waits for the next one.
    unsigned char *into = ReadBuffer;
    DWORD want = MAILIO_MAXMESSAGE + 1;
    unsigned char *large = NULL;
    bool toolong = next != MAILSLOT_NO_MESSAGE && next > (DWORD)MAILIO_MAXMESSAGE;
    if (toolong) {
        // Too long, but it must leave the slot, or it would block every
        // later message.
        large = (unsigned char *)malloc(next);
        if (!large)
            return ReadFailed(ERROR_NOT_ENOUGH_MEMORY);
        into = large;
        want = next;
    }
    n = 0;
    ok = ReadFile(h, into, want, &n, NULL);
    code = ok ? 0 : GetLastError();
    free(large);
    if (Closing)
        return READ_CLOSING;
    if (!ok && code == ERROR_SEM_TIMEOUT && !toolong)
        return READ_NOTHING;
    if (!ok && (next == 0 || code == ERROR_BROKEN_PIPE)) {
        // Some systems fail the read of an empty message, taking it out of
        // the slot. The reader pauses as after a failed read, so that such a
        // failure can never keep it busy.
        LogitPrint("MAILIO::DevRead refused an empty message\n");
        return READ_EMPTYFAILED;
    }
    if (!ok)
        return ReadFailed(code);
    if (toolong || n > (DWORD)MAILIO_MAXMESSAGE) {
        LogitPrint("MAILIO::DevRead refused a message of more than %d bytes\n", MAILIO_MAXMESSAGE);
        return READ_REFUSED;
    }
    if (n == 0) {
        LogitPrint("MAILIO::DevRead refused an empty message\n");
        return READ_REFUSED;
    }
    *got = (int)n;
    return READ_MESSAGE;
}

int MAILIO::DevRead(unsigned char *buffer, int *length, int timeout) {
    (void)buffer;   // the message is fed here; nothing goes back through the buffer
    if (length)
        *length = 0;
    if (timeout != -1) {
        ARVASSERT(timeout==-1);
        return FALSE;
    }
    if (!pfnDataCallback) {
        ARVASSERT(this->pfnDataCallback);
        return FALSE;
    }
    if (GetThreadHandle() == NULL) {
        ARVASSERT(this->GetThreadHandle()!=NULL);
        return FALSE;
    }

    READOUTCOME outcome = READ_CLOSING;
    int got = 0;
    for (int pass = 0;; pass++) {
        ReadLock.Obtain();
        void *slot = hMailSlotServer;
        if (slot && !Closing) {
            outcome = ReadOne(slot, &got);
            ReadLock.Release();
            break;
        }
        ReadLock.Release();
        LogitLevel(MAILIO_LOG, "MAILIO::DevRead with NULL-handle\n");
        if (pass > 0)
            return FALSE;
        // Waits for the slot to be opened; a stop request ends the wait.
        HANDLE events[2] = {(HANDLE)semKillThread.hev, (HANDLE)Accepted.hev};
        if (WaitForMultipleObjects(2, events, FALSE, MAILIO_NOSLOTWAIT) != WAIT_OBJECT_0 + 1)
            return FALSE;
    }

    switch (outcome) {
    case READ_MESSAGE:
        break;
    case READ_REFUSED:
    case READ_NOTHING:   // the read timed out: the reader thread comes again at once
        return TRUE;
    default:   // failed, refused after a failed read, or the slot is closing
        return FALSE;
    }
    // A message equal to the last one delivered is dropped: every byte counts.
    if (got == LastMessageLength && memcmp(ReadBuffer, LastMessage, (size_t)got) == 0) {
        LogitLevel(MAILIO_LOG, "MAILIO::DevRead repeated message of %d bytes dropped\n", got);
        return TRUE;
    }
    memcpy(LastMessage, ReadBuffer, (size_t)got);
    LastMessageLength = got;
    Feed(ReadBuffer, got);
    return TRUE;
}

int MAILIO::DevGetNumAvail() {
    // A reader thread that waits in the slot read keeps the slot busy; the
    // message it waits for is on its way to the data callback anyway.
    if (!ReadLock.Obtain(0))
        return 0;
    int avail = 0;
    HANDLE h = (HANDLE)hMailSlotServer;
    if (h) {
        DWORD next = 0, count = 0;
        if (!GetMailslotInfo(h, NULL, &next, &count, NULL))
            avail = -1;
        else if (next != MAILSLOT_NO_MESSAGE)
            avail = (int)next;
    }
    ReadLock.Release();
    return avail;
}

int MAILIO::DevIsConnected() { return (hMailSlotClient != NULL || hMailSlotServer != NULL) ? TRUE : FALSE; }

int MAILIO::IsUpAndRunning() { return TRUE; }

// ---- status keys -----------------------------------------------------------------

STRING *MAILIO::GetInfo(STRING *result, const char *key) {
    if (!result) {
        ARVASSERT(result!=NULL);
        return NULL;
    }
    STRING k(Text(key));
    k.ToUpper();
    if (k.Equals("ONLINE"))
        result->Printf("%d", DevIsConnected());
    else if (k.Equals("DEVICENAME"))
        *result = STRING("MAIL");
    else if (k.Equals("BANDWIDTH"))
        *result = STRING("10000000");
    else if (k.Equals("LASTERROR"))
        result->Printf("%d", (int)MailLastError);
    else if (k.Equals("LASTERRORSTRING"))
        *result = STRING("<unknown>");
    else if (k.Equals("OWNID"))
        *result = OurId;
    else if (k.Equals("CALLERID"))
        *result = STRING("<unknown>");
    else {
        ARVASSERTINFO(FALSE, "MAILIO::GetInfo key= %s", k.Buffer ? k.Buffer : "");
        *result = STRING("");
    }
    return result;
}
