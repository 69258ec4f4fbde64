// The mailslot device: a BASEIO over Windows mailslots, the transport of the
// network mode between main programs.
//
// A mailslot is a one-way message channel. The device writes messages into
// another computer's slot, or into the slots of a whole domain ("\\*\..."),
// after MakeCall has opened it; it receives messages in a slot of its own,
// named by OurId, after AcceptCall has created it. The network class of the
// application uses the own slot "\\.\MAILSLOT\NETONDEL" and writes to the same
// name with "." replaced by a server's computer name or by "*".
//
// The device is packet based: received messages never go through the receive
// buffer, and BASEIO::Read is refused. Each message goes whole to the data
// callback, on the reader thread. The data callback must therefore be set
// (which starts the reader thread) before AcceptCall.
//
// Receiving: a message has at most MAILIO_MAXMESSAGE bytes. A longer or an
// empty message is logged and refused; the slot goes on working. A message
// equal to the one delivered last is dropped, so a message that reaches the
// slot twice in a row (a domain broadcast arrives once per network transport)
// is delivered once.
//
// Writing: DevWrite cuts the data into messages of at most MAILIO_PIECESIZE
// bytes. A failed message is written again on a freshly opened slot, at most
// twice; after a third failure the slot is opened once more and the next
// message follows. The result is non-zero only when every message went out.
//
// Threads: the reader thread owns the own slot and the last message. It waits
// in the slot read for the next message, at most one second at a time, so
// that a stop request (KillDaemon) is seen even when no message comes;
// DropAccept (and so the destructor) wakes it at once. The writing side may
// be used from several threads: one write goes out whole before the next one
// starts, so the messages of two writes never interleave.
//
// Windows only.
#pragma once

#include "merrow/devices/ios.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"

// The longest message the own slot takes.
#define MAILIO_MAXMESSAGE 1400
// A write goes out in messages of at most this many bytes.
#define MAILIO_PIECESIZE 400
// Bytes of the "no message yet" marker in LastMessage.
#define MAILIO_NOMESSAGEMARKERSIZE 12

// Writes one message through a slot handle: the system's WriteFile unless
// replaced (MAILIO::SetWriteFunction). Non-zero when written; on failure the
// calling thread's last error tells why.
typedef int (*MAILIOWRITEFN)(void *handle, const void *data, int length, unsigned long *written);

class MAILIO : public BASEIO {
public:
    void *hMailSlotClient;      // the other slot, open for writing; NULL when none
    void *hMailSlotServer;      // the own slot, open for reading; NULL when none
    volatile int MailLastError; // system error code of the last failed read (key LASTERROR)
    unsigned char LastMessage[MAILIO_MAXMESSAGE];  // the last message delivered
    int LastMessageLength;      // its length; at first the "no message yet" marker
    STRING Target;              // the name given to the last MakeCall, to reopen the slot

    // The BASEIO part with BASEIO_DEVICE_IS_PACKETBASED; ourid is the full
    // name of the own slot.
    MAILIO(const char *ourid, const char *calltype, const char *parm);
    // DropCall, DropAccept, KillDaemon(1).
    ~MAILIO() override;

    // For the reader thread only (time-out -1): waits for the next message
    // of the own slot and feeds it; *length stays 0. FALSE when the read
    // failed (the reader thread then pauses) or there is no own slot.
    int DevRead(unsigned char *buffer, int *length, int timeout) override;
    // Writes the data as messages of at most MAILIO_PIECESIZE bytes to the
    // slot opened by MakeCall; FALSE without one.
    int DevWrite(const void *data, int length) override;
    // Size of the next message waiting in the own slot; 0 when none waits,
    // when there is no own slot or while the reader thread is taking one;
    // -1 when the system cannot tell.
    int DevGetNumAvail() override;
    // TRUE when either slot is open.
    int DevIsConnected() override;
    // Always TRUE.
    int IsUpAndRunning() override;
    // Opens the slot name (local, "\\server\..." or "\\*\...") for writing;
    // TRUE when it is open.
    int MakeCall(const char *name) override;
    // Creates the own slot OurId; TRUE when it exists.
    int AcceptCall() override;
    // Closes the slot opened by MakeCall; TRUE.
    int DropCall() override;
    // "ONLINE", "DEVICENAME", "BANDWIDTH", "LASTERROR", "LASTERRORSTRING",
    // "OWNID", "CALLERID" (upper-cased first); any other key is an assertion
    // and gives an empty text.
    STRING *GetInfo(STRING *result, const char *key) override;

    // Closes the own slot, waking the reader thread first; TRUE.
    int DropAccept();

    // Replaces the function that writes one message (NULL: the system's);
    // returns the one set before (NULL for the system's). For tests.
    static MAILIOWRITEFN SetWriteFunction(MAILIOWRITEFN fn);

private:
    enum READOUTCOME { READ_MESSAGE, READ_REFUSED, READ_NOTHING, READ_EMPTYFAILED, READ_FAILED, READ_CLOSING };

    READOUTCOME ReadOne(void *slot, int *got);
    READOUTCOME ReadFailed(unsigned long code);
    void WakeReader();

    NULLDACL Dacl;              // security attributes that let every user write to the slots
    MUTEXSEM ReadLock;          // held by the reader thread through a read; guards hMailSlotServer
    CRITSECT WriteLock;         // one write (and one open or close of the writing side) at a time
    EVENTSEM Accepted;          // set while the own slot is open
    volatile long Closing;      // DropAccept is closing the own slot: the reader keeps off it
    STRING AcceptedName;        // the name the own slot was created with
    unsigned char ReadBuffer[MAILIO_MAXMESSAGE + 1];  // one more than a message may have

    MAILIO(const MAILIO &);
    MAILIO &operator=(const MAILIO &);
};
