// The blocking byte queue of the devices.
#include "merrow/devices/ringbuffers.h"

#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"

// Trace levels: the BASEIO category with its verbosity.
#define RINGBUFFER_LOG_OP   (LOGIT_CAT_BASEIO | 1)   // read and write entry and exit
#define RINGBUFFER_LOG_WAIT (LOGIT_CAT_BASEIO | 0)   // a writer waiting for room

// A writer that waited this many 100 ms steps is reported in the developer layout.
#define RINGBUFFER_REPORTWAITS 20

RINGBUFFER::RINGBUFFER(int initsize)
    : Lock(0, NULL), DataEvent(0), Data(NULL), WrittenCount(0), ReadCount(0), Size(initsize) {
    LogitPrint("RINGBUFFER::RINGBUFFER this= %p\n", (void *)this);
    if (initsize > 0)
        Data = (unsigned char *)malloc((size_t)initsize);
    if (!Data)
        Size = 0;   // no storage: every write and read fails at once
    ARVASSERTINFO(this->Data, "initsize= %d", initsize);
    LogitPrint("RINGBUFFER::RINGBUFFER done initsize=%d\n", initsize);
}

RINGBUFFER::~RINGBUFFER() {
    LogitPrint("RINGBUFFER::~RINGBUFFER this= %p\n", (void *)this);
    Lock.Obtain(-1);
    free(Data);
    Data = NULL;
    Size = 0;
    WrittenCount = ReadCount = 0;
    Lock.Release();
    LogitPrint("RINGBUFFER::~RINGBUFFER done\n");
    // The event and the lock close with the members.
}

int RINGBUFFER::GetNumAvail() {
    Lock.Obtain(-1);
    int avail = (int)(WrittenCount - ReadCount);
    Lock.Release();
    return avail;
}

void RINGBUFFER::Normalize() {
    unsigned int size = (unsigned int)Size;
    if (size == 0 || ReadCount < size)
        return;
    unsigned int base = ReadCount - ReadCount % size;
    ReadCount -= base;
    WrittenCount -= base;   // unsigned: the difference and both positions stay
}

void RINGBUFFER::CopyOut(char *destination, unsigned int pos, int count) const {
    unsigned int size = (unsigned int)Size;
    unsigned int start = pos % size;
    unsigned int first = size - start;
    if ((unsigned int)count <= first) {
        memcpy(destination, Data + start, (size_t)count);
    } else {
        // The block crosses the end of the storage.
        memcpy(destination, Data + start, first);
        memcpy(destination + first, Data, (size_t)count - first);
    }
}

void RINGBUFFER::CopyIn(const unsigned char *source, unsigned int pos, int count) {
    unsigned int size = (unsigned int)Size;
    unsigned int start = pos % size;
    unsigned int first = size - start;
    if ((unsigned int)count <= first) {
        memcpy(Data + start, source, (size_t)count);
    } else {
        memcpy(Data + start, source, first);
        memcpy(Data, source + first, (size_t)count - first);
    }
}

BOOL RINGBUFFER::Read(char *destination, int *length, int timeout, const char *readuntil) {
    if (!length) {
        ARVASSERT(length!=NULL);
        return FALSE;
    }
    int wanted = *length;
    *length = 0;
    if (wanted > 0 && !destination) {
        ARVASSERT(destination!=NULL);
        return FALSE;
    }

    Lock.Obtain(-1);
    int avail = Data ? (int)(WrittenCount - ReadCount) : 0;
    Lock.Release();
    LogitLevel(RINGBUFFER_LOG_OP, "RINGBUFFER::Read %d (avail=%d)\n", wanted, avail);

    if (wanted <= 0)
        return FALSE;
    if (avail == 0) {
        if (timeout <= 0 || !DataEvent.Wait(timeout))
            return FALSE;
    }

    Lock.Obtain(-1);
    int count = 0;
    if (Data) {
        unsigned int waiting = WrittenCount - ReadCount;
        count = (unsigned int)wanted < waiting ? wanted : (int)waiting;
        if (readuntil && readuntil[0] && count > 0) {
            // The first byte of the set ends the block. The set is a text: its
            // terminating zero is no member, so zero bytes never end a block.
            size_t setlen = strlen(readuntil);
            unsigned int size = (unsigned int)Size;
            unsigned int p = ReadCount % size;
            for (int i = 0; i < count; i++) {
                if (memchr(readuntil, Data[p], setlen)) {
                    count = i + 1;
                    break;
                }
                if (++p == size)
                    p = 0;
            }
        }
        if (count > 0) {
            CopyOut(destination, ReadCount, count);
            ReadCount += (unsigned int)count;
        }
        if (WrittenCount == ReadCount) {
            WrittenCount = ReadCount = 0;
            DataEvent.Reset();
        } else {
            Normalize();
        }
    }
    *length = count;
    Lock.Release();
    LogitLevel(RINGBUFFER_LOG_OP, "RINGBUFFER::~Read %d\n", count);
    return count > 0 ? TRUE : FALSE;
}

BOOL RINGBUFFER::Write(const unsigned char *source, int length, EVENTSEM *abort) {
    LogitLevel(RINGBUFFER_LOG_OP, "RINGBUFFER::Write %d\n", length);
    if (!Data)
        return FALSE;
    if (length < 0 || (length > 0 && !source)) {
        LogitPrint("RINGBUFFER::Write refused: bad block (%p, %d)\n", (const void *)source, length);
        return FALSE;
    }
    if (length == 0)
        return TRUE;   // nothing to add: a waiting reader is not woken for nothing

    Lock.Obtain(-1);
    if (length > Size) {
        // Could never fit: waiting for room would never end.
        int size = Size;
        Lock.Release();
        LogitPrint("RINGBUFFER::Write refused: block of %d bytes exceeds the size %d\n", length, size);
        return FALSE;
    }
    int waits = 0;
    while ((unsigned int)Size - (WrittenCount - ReadCount) < (unsigned int)length) {
        LogitLevel(RINGBUFFER_LOG_WAIT, "RINGBUFFER::Write Buffer full -- waiting ...\n");
        if (++waits > RINGBUFFER_REPORTWAITS && FILENAME("main.cpp").Exists()) {
            // Developer layout (the sources in the current folder): a reader
            // that falls this far behind is worth a look.
            AssertFailedInfo(0, "!FILENAME(\"main\").Exists()", __FILE__, __LINE__, 0,
                             "Ringbuffer Write waits more than 2 Sec");
        }
        Lock.Release();
        if (abort && abort->Wait(100)) {
            LogitPrint("RINGBUFFER::Write gives up waiting: stopped\n");
            return FALSE;
        }
        if (!abort)
            OSYS::Sleep(100);
        Lock.Obtain(-1);
        if (!Data) {
            Lock.Release();
            return FALSE;
        }
    }
    Normalize();
    CopyIn(source, WrittenCount, length);
    WrittenCount += (unsigned int)length;
    DataEvent.Set();
    unsigned int written = WrittenCount, read = ReadCount;
    Lock.Release();
    LogitLevel(RINGBUFFER_LOG_OP, "RINGBUFFER::~Write %d (%d, %d)\n", TRUE, (int)written, (int)read);
    return TRUE;
}
