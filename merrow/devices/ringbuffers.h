// The blocking byte queue between one producer and one consumer thread.
//
// Every device holds one as its receive buffer: the thread that feeds the
// device writes, the thread in BASEIO::Read reads. A reader waits with a
// time-out while the queue is empty; a writer waits, without limit, while the
// queue lacks room for its whole block.
//
// The byte at queue position p lies at Data[p modulo Size]. Both counters go
// back to 0 whenever a read empties the queue; while the queue never runs
// empty they are brought back below Size (keeping their difference and their
// positions), so they can never wrap around.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/osys.h"

class RINGBUFFER {
public:
    MUTEXSEM Lock;                // guards every other field
    EVENTSEM DataEvent;           // manual reset: set by every write, reset when a read empties the queue
    unsigned char *Data;          // the storage; NULL when it could not be allocated and after destruction
    unsigned int WrittenCount;    // bytes written since the queue was last empty
    unsigned int ReadCount;       // bytes read since the queue was last empty
    int Size;                     // the storage size; 0 after destruction

    explicit RINGBUFFER(int initsize);
    ~RINGBUFFER();

    // The bytes waiting.
    int GetNumAvail();

    // Takes up to *length bytes, waiting at most timeout ms (0 or less: not at
    // all) while the queue is empty. With readuntil (NULL: none) the block ends
    // after the first byte found in that zero-terminated set (a zero byte is
    // never one of them). *length gets the count; TRUE when at least one byte
    // was taken.
    BOOL Read(char *destination, int *length, int timeout, const char *readuntil);

    // Appends the whole block, waiting in steps of 100 ms while the room is
    // short. FALSE when the storage is gone or the block can never fit
    // (larger than Size, or a negative length). When abort (NULL: none) is
    // set while the writer waits for room, it gives up: FALSE, nothing written
    // (a device that is being stopped must not hang on a queue nobody reads).
    BOOL Write(const unsigned char *source, int length, EVENTSEM *abort = NULL);

private:
    // Brings both counters below Size when the read counter has passed it
    // (caller holds Lock).
    void Normalize();
    // Copies count bytes out of / into the storage from queue position pos.
    void CopyOut(char *destination, unsigned int pos, int count) const;
    void CopyIn(const unsigned char *source, unsigned int pos, int count);

    RINGBUFFER(const RINGBUFFER &);
    RINGBUFFER &operator=(const RINGBUFFER &);
};
