// The byte device interface: receive path, reads, callbacks and status keys.
#include "merrow/devices/ios.h"

#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"

// Trace levels: the BASEIO category with its verbosity.
#define BASEIO_LOG_OP      (LOGIT_CAT_BASEIO | 0)   // operation entry and exit
#define BASEIO_LOG_READ    (LOGIT_CAT_BASEIO | 1)   // read progress
#define BASEIO_LOG_DEVREAD (LOGIT_CAT_BASEIO | 2)   // the device reads of the receive path
#define BASEIO_LOG_HEXDUMP (LOGIT_CAT_BASEIO | 8)   // hex dump of fed bytes (264)

// Time-out of one wait of a read without a time limit: the read waits in
// such steps for bytes or a dropped connection instead of polling without
// pause.
#define BASEIO_UNLIMITEDSLICE 100

// Bytes of fed data per hex dump log call (64 lines of 16).
#define BASEIO_HEXDUMPPIECE 1024

namespace {

const char *Text(const char *p) { return p ? p : "<NULL>"; }

long long NowMs() { return (long long)(OSYS::GetPerformanceSeconds() * 1000.0); }

// TRUE when byte is one of the zero-terminated set (its terminator is none).
BOOL InSet(const char *set, unsigned char byte) {
    return memchr(set, byte, strlen(set)) != NULL ? TRUE : FALSE;
}

void HexDump(const unsigned char *data, int length) {
    LogitLevel(BASEIO_LOG_HEXDUMP, "BASEIO::Feed data=\n");
    // One text of "\n     " and " %02x" per byte, a new line before every
    // sixteenth byte; written in pieces of whole lines, since one log line
    // holds at most 8 KB.
    STRING piece;
    for (int start = 0; start < length; start += BASEIO_HEXDUMPPIECE) {
        int end = length - start > BASEIO_HEXDUMPPIECE ? start + BASEIO_HEXDUMPPIECE : length;
        piece = STRING("");
        for (int i = start; i < end; i++) {
            if (i % 16 == 0)
                piece.Append("\n     ");
            piece.AppendPrintf(" %02x", data[i]);
        }
        LogitLevel(BASEIO_LOG_HEXDUMP, "%s", piece.Buffer ? piece.Buffer : "");
    }
    LogitLevel(BASEIO_LOG_HEXDUMP, "\n");   // ends the last line of the dump
}

} // namespace

// ---- construction and destruction ---------------------------------------------

BASEIO::BASEIO(const char *ourid, const char *calltype, const char *parm, int deviceflags)
    : RxBuffer(BASEIO_RINGBUFFERSIZE),
      semKillThread(0),
      hThread(NULL),
      Magic1(BASEIO_MAGIC),
      IsDead(0),
      DeviceFlags(deviceflags),
      OurId(ourid),
      CallType(calltype),
      Parm(parm),
      Properties(),
      LastError(0),
      LastErrorString("<unknown>"),
      ConstructorDone((deviceflags & BASEIO_DEVICE_WAITS_CONSTRUCTOR) ? 0 : 1),
      Magic2(BASEIO_MAGIC),
      pfnInfoCallback(NULL),
      pInfoCallbackData(NULL),
      pfnDataCallback(NULL),
      pDataCallbackData(NULL) {
    LogitPrint("BASEIO::BASEIO this= %p, ourid= %s, calltype= %s, parm= %s\n", (void *)this, Text(ourid),
               Text(calltype), Text(parm));
    if ((deviceflags & (BASEIO_DEVICE_IS_POLLED | BASEIO_DEVICE_FEEDS_ITSELF | BASEIO_DEVICE_IS_PACKETBASED)) == 0) {
        // A reader thread that starts here must wait until the device class is
        // built: without the flag it would call into a half-built object.
        if (deviceflags & BASEIO_DEVICE_WAITS_CONSTRUCTOR)
            StartDaemon();
        else
            ARVASSERTINFO(deviceflags & BASEIO_DEVICE_WAITS_CONSTRUCTOR,
                          "no reader thread: deviceflags= %d", deviceflags);
    }
    LogitPrint("BASEIO::BASEIO done\n");
}

BASEIO::~BASEIO() {
    LogitPrint("BASEIO::~BASEIO this= %p\n", (void *)this);
    if (hThread) {
        // The device class did not stop the reader thread: stop it now rather
        // than free the members under it.
        ARVASSERT(!this->hThread);
        KillDaemon(1);
    }
    IsDead = 1;
    LogitPrint("BASEIO::~BASEIO done\n");
}

// ---- virtual operations of the base class ---------------------------------------

int BASEIO::IsAlive() {
    return (GetNumAvail() != 0 || DevIsConnected() != 0) ? TRUE : FALSE;
}

void BASEIO::SetInfoCallback(BASEIO_INFOCALLBACK fn, void *userdata) {
    LogitLevel(BASEIO_LOG_OP, "BASEIO::SetInfoCallback fn= %p, userdata= %p\n", (void *)fn, userdata);
    pInfoCallbackData = userdata;
    pfnInfoCallback = fn;
}

void BASEIO::SetDataCallback(BASEIO_DATACALLBACK fn, void *userdata) {
    LogitLevel(BASEIO_LOG_OP, "BASEIO::SetDataCallback fn= %p, userdata= %p\n", (void *)fn, userdata);
    pDataCallbackData = userdata;
    pfnDataCallback = fn;
    if (hThread)
        return;
    if (IsDead) {
        ARVASSERT(!this->IsDead);   // a dead device gets no new reader thread
        return;
    }
    // The thread begins reading only after its handle is stored.
    ConstructorDone.Reset();
    StartDaemon();
    ConstructorDone.Set();
}

void BASEIO::SetCallType(const char *calltype) {
    LogitLevel(BASEIO_LOG_OP, "ISDNIO::SetCallType old=%s, new=%s\n", Text(CallType.Buffer), Text(calltype));
    CallType = STRING(calltype);
}

void BASEIO::SetOurId(const char *ourid) {
    LogitLevel(BASEIO_LOG_OP, "ISDNIO::SetOurId old=%s, new=%s\n", Text(OurId.Buffer), Text(ourid));
    OurId = STRING(ourid);
}

STRING BASEIO::GetOurId() { return OurId; }

STRING *BASEIO::GetInfo(STRING *result, const char *key) {
    if (!result) {
        ARVASSERT(result!=NULL);
        return NULL;
    }
    STRING k(Text(key));
    k.ToUpper();
    if (k.Equals("ONLINE"))
        *result = STRING("0");
    else if (k.Equals("LASTERROR"))
        result->Printf("%d", LastError);
    else if (k.Equals("LASTERRORSTRING"))
        *result = LastErrorString;
    else if (k.Equals("OWNID"))
        *result = OurId;
    else if (k.Equals("CALLERID"))
        *result = STRING("<unknown>");
    else if (k.Equals("DEVICENAME"))
        *result = STRING("BASEIO");
    else
        *result = STRING("BASEIO::BAD-REQUEST");
    LogitLevel(BASEIO_LOG_OP, "BASEIO::GetInfo %s= %s\n", Text(k.Buffer), Text(result->Buffer));
    return result;
}

void BASEIO::SetInfo(const char *key, const char *value) {
    LogitLevel(BASEIO_LOG_OP, "BASEIO::SetInfo %s= %s\n", Text(key), Text(value));
    if (!HASH::IsValidName(key)) {
        // Keys may come from settings or peers: log and refuse.
        LogitPrint("BASEIO::SetInfo refused key %s\n", Text(key));
        return;
    }
    Properties[key] = STRING(value);
}

// ---- the shared operations ----------------------------------------------------

int BASEIO::Write(const void *data, int length) {
    if (IsDead) {
        ARVASSERT(!this->IsDead);
        return 0;
    }
    if (!data) {
        ARVASSERT(data!=NULL);
        return 0;
    }
    if (length == -1)
        length = (int)strlen((const char *)data);
    if (length < 0) {
        LogitPrint("BASEIO::Write refused: length %d\n", length);
        return 0;
    }
    LogitLevel(BASEIO_LOG_OP, "BASEIO::Write %d\n", length);
    int rc = DevWrite(data, length);
    LogitLevel(BASEIO_LOG_OP, "BASEIO::~Write rc= %d\n", rc);
    return rc;
}

BOOL BASEIO::Read(void *buffer, int *length, int timeout, const char *readuntil) {
    if (!length) {
        ARVASSERT(length!=NULL);
        return FALSE;
    }
    int wanted = *length;
    *length = 0;
    if (IsDead) {
        ARVASSERT(!this->IsDead);
        return FALSE;
    }
    if (DeviceFlags & BASEIO_DEVICE_IS_PACKETBASED) {
        ARVASSERT((this->DeviceFlags & BASEIO_DEVICE_IS_PACKETBASED)==0);
        return FALSE;
    }
    if (pfnDataCallback) {
        ARVASSERT(this->pfnDataCallback==NULL);
        return FALSE;
    }
    if (wanted <= 0)
        return FALSE;
    if (!buffer) {
        ARVASSERT(buffer!=NULL);
        return FALSE;
    }
    LogitLevel(BASEIO_LOG_OP, "BASEIO::Read %d timeout= %d\n", wanted, timeout);

    long long start = NowMs();
    int slice = timeout >= 0 ? timeout / 10 : BASEIO_UNLIMITEDSLICE;
    int count = 0;
    for (;;) {
        int wait = slice;
        if (RxBuffer.GetNumAvail() == 0) {
            if (hThread == NULL && (DeviceFlags & BASEIO_DEVICE_FEEDS_ITSELF) == 0) {
                ReadDeviceToRingbuffer(slice);
                wait = 0;
            } else if (!DevIsConnected()) {
                wait = 0;   // nothing buffered and the connection is gone: no wait
            }
        }
        int got = wanted - count;
        RxBuffer.Read((char *)buffer + count, &got, wait, readuntil);
        if (got > 0) {
            count += got;
            LogitLevel(BASEIO_LOG_READ, "BASEIO::Read got %d (%d of %d)\n", got, count, wanted);
            if (readuntil && InSet(readuntil, ((unsigned char *)buffer)[count - 1])) {
                LogitLevel(BASEIO_LOG_READ, "BASEIO::Read got readuntil byte ... break;\n");
                break;
            }
        }
        if (count >= wanted)
            break;
        // A negative time-out turns into a huge unsigned one: no time limit.
        if ((unsigned long long)(NowMs() - start) >= (unsigned long long)(long long)timeout)
            break;
        if (GetNumAvail() > 0)
            continue;
        if (!IsAlive())
            break;
    }
    *length = count;
    LogitLevel(BASEIO_LOG_OP, "BASEIO::~Read %d\n", count);
    return count > 0 ? TRUE : FALSE;
}

BOOL BASEIO::ReadByte(void *buffer, int timeout) {
    int length = 1;
    return Read(buffer, &length, timeout, NULL);
}

int BASEIO::GetNumAvail() {
    if (IsDead) {
        ARVASSERT(!this->IsDead);
        return 0;
    }
    int device = DevGetNumAvail();
    return RxBuffer.GetNumAvail() + (device > 0 ? device : 0);
}

BOOL BASEIO::Feed(const unsigned char *data, int length) {
    if (IsDead) {
        ARVASSERT(!this->IsDead);
        return FALSE;
    }
    if (length < 0 || (length > 0 && !data)) {
        LogitPrint("BASEIO::Feed refused: bad block (%p, %d)\n", (const void *)data, length);
        return FALSE;
    }
    if (LogitLevel(BASEIO_LOG_HEXDUMP, NULL))
        HexDump(data, length);

    BASEIO_DATACALLBACK fn = pfnDataCallback;
    void *userdata = pDataCallbackData;
    if (fn) {
        fn(userdata, data, length);
        return TRUE;
    }
    // Into the receive buffer, waiting while it is full; a block larger than
    // the whole buffer goes in pieces that fit. A device that is being
    // stopped gives up instead of waiting for a reader that never comes.
    int piece = RxBuffer.Size > 0 ? RxBuffer.Size : length;
    do {
        int n = length < piece ? length : piece;
        if (!RxBuffer.Write(data, n, &semKillThread))
            return FALSE;
        data += n;
        length -= n;
    } while (length > 0);
    return TRUE;
}

int BASEIO::ReadDeviceToRingbuffer(int timeout) {
    int n = DevGetNumAvail();
    if (n <= 0)
        n = timeout == -1 ? 1 : 128;
    if (n > BASEIO_READBLOCKSIZE)
        n = BASEIO_READBLOCKSIZE;
    // On the heap: the reader thread's stack is small.
    unsigned char *buffer = (unsigned char *)malloc((size_t)n);
    if (!buffer) {
        LogitPrint("BASEIO::ReadDeviceToRingbuffer no memory for %d bytes\n", n);
        return 0;
    }
    int len = n;
    LogitLevel(BASEIO_LOG_DEVREAD, "BASEIO::ReadDeviceToRingbuffer %d timeout= %d\n", n, timeout);
    int rc = DevRead(buffer, &len, timeout);
    LogitLevel(BASEIO_LOG_DEVREAD, "BASEIO::ReadDeviceToRingbuffer rc= %d, got %d\n", rc, len);
    if (rc && len > 0) {
        if (len > n) {
            LogitPrint("BASEIO::ReadDeviceToRingbuffer device gave %d bytes for %d: cut\n", len, n);
            len = n;
        }
        Feed(buffer, len);
    }
    free(buffer);
    return rc;
}

// ---- the reader thread ------------------------------------------------------------

void BASEIO::StartDaemon() {
    semKillThread.Reset();
    hThread = OSYS::CreateThread(&BASEIO::DaemonThread, this);
    LogitPrint("BASEIO::StartDaemon this= %p, hthread= %p\n", (void *)this, hThread);
}

unsigned int BASEIO::DaemonThread(void *parm) {
    ((BASEIO *)parm)->Daemon();
    return 0;
}

void BASEIO::Daemon() {
    OSYS::ThreadInit();
    // Waits for the device class; a stop request ends the wait as well.
    while (!ConstructorDone.Wait(100)) {
        if (semKillThread.Wait(0)) {
            LogitPrint("BASEIO::~Daemon (stopped before the device was ready)\n");
            return;
        }
    }
    {
        RAISETHREADPRIORITY priority(OSYS_PRIORITY_ABOVE_NORMAL);
        LogitPrint("BASEIO::Daemon (this= %p)\n", (void *)this);
        for (;;) {
            if (Magic1 != BASEIO_MAGIC || Magic2 != BASEIO_MAGIC) {
                // The device's memory is broken: report once and read no more.
                ARVASSERTINFO(FALSE, "magic1= %08lx, magic2= %08lx", (unsigned long)Magic1, (unsigned long)Magic2);
                break;
            }
            if (!ReadDeviceToRingbuffer(-1)) {
                if (semKillThread.Wait(100))
                    break;
            }
            if (semKillThread.Wait(0))
                break;
        }
    }
    LogitPrint("BASEIO::~Daemon\n");
}

void BASEIO::KillDaemon(int final) {
    semKillThread.Set();
    if (hThread) {
        LogitPrint("BASEIO::KillDaemon this= %p, hthread= %p, final= %d\n", (void *)this, hThread, final);
        OSYS::WaitThread(hThread, -1);
        hThread = NULL;
        LogitPrint("BASEIO::KillDaemon done\n");
    } else {
        LogitPrint("BASEIO::KillDaemon nothing to do (deamonless device or already killed)\n");
    }
    if (final)
        IsDead = 1;
    else
        semKillThread.Reset();   // the device lives on: feeds wait for room again
}
