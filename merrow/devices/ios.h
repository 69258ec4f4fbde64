// The byte device interface: every device of the system (TCP, UDP, mailslot,
// ISDN) is a BASEIO and is used only through it.
//
// The base class gives what all devices share: the identity texts, a receive
// path of a reader thread (the daemon), a 1 MiB RINGBUFFER and an optional
// data callback, reads with a time-out and a read-until byte set, and the info
// callback through which a device reports events as text lines. The device
// classes give the transport through the pure virtual operations.
//
// Receive path: bytes enter through Feed. With a data callback set they go to
// it, on the feeding thread; else into the receive buffer, which Read drains.
// A reader thread runs only from SetDataCallback until KillDaemon.
//
// Life of a device: constructed; open (MakeCall or AcceptCall of the device
// class); dead after KillDaemon(1), when only the destructor may be used.
// Every device class's destructor closes its connections and then calls
// KillDaemon(1) before its own members go, so the reader thread never runs
// into a half-destroyed device.
//
// BASEIO adds no lock of its own: the receive buffer carries one. Both
// callbacks run synchronously on the thread that delivers the data or the
// event and must not block for long; they must not call KillDaemon (it waits
// for the very thread that runs them).
//
// Platform-neutral: threads come from the OS layer.
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/hash.h"
#include "merrow/base/osys.h"
#include "merrow/devices/ringbuffers.h"
#include "merrow/base/strings.h"

// Bits of BASEIO::DeviceFlags.
#define BASEIO_DEVICE_WAITS_CONSTRUCTOR 0x1   // ConstructorDone starts clear; the device class sets it last
#define BASEIO_DEVICE_IS_POLLED         0x2   // Read reads the device itself on the reading thread
#define BASEIO_DEVICE_FEEDS_ITSELF      0x4   // the device's own thread calls Feed; Read never reads the device
#define BASEIO_DEVICE_IS_PACKETBASED    0x8   // whole packets to the data callback only; Read is not allowed

// The value of both markers of a live device.
#define BASEIO_MAGIC 0x22cc8833u

// Size of the receive buffer and the most that one device read takes.
#define BASEIO_RINGBUFFERSIZE 0x100000
#define BASEIO_READBLOCKSIZE  0x8000

// The info callback: one event line; the result tells an ISDN device how to
// treat an offered call.
typedef int (*BASEIO_INFOCALLBACK)(void *userdata, const char *text);
// The data callback: one block of received bytes.
typedef void (*BASEIO_DATACALLBACK)(void *userdata, const unsigned char *bytes, int length);

class BASEIO {
public:
    RINGBUFFER RxBuffer;                // receive buffer, 1 MiB
    EVENTSEM semKillThread;             // manual reset; set to stop the reader thread
    void *hThread;                      // the reader thread; NULL when none runs
    unsigned int Magic1;                // BASEIO_MAGIC
    int IsDead;                         // 1 after KillDaemon(1) and in the destructor
    int DeviceFlags;                    // BASEIO_DEVICE_*
    STRING OurId;                       // own address: ISDN number, port, mailslot name (code page 1252)
    STRING CallType;                    // the device's service ("SOUND", "DATA", "{broadcast}" ...)
    STRING Parm;                        // device parameter, meaning given by the device class
    HASH Properties;                    // filled by SetInfo; nothing reads it back
    int LastError;                      // the device's last error code; 0 at construction
    STRING LastErrorString;             // its text; "<unknown>" at construction
    EVENTSEM ConstructorDone;           // manual reset; the reader thread waits for it before reading
    unsigned int Magic2;                // BASEIO_MAGIC
    BASEIO_INFOCALLBACK pfnInfoCallback;
    void *pInfoCallbackData;
    BASEIO_DATACALLBACK pfnDataCallback;
    void *pDataCallbackData;

    // Sets the fields, writes both markers, zeroes both callbacks. Starts the
    // reader thread unless one of the bits 0x2, 0x4 and 0x8 is set.
    BASEIO(const char *ourid, const char *calltype, const char *parm, int deviceflags);

    // ---- virtual operations, in slot order ----------------------------------

    // Reads at most *length bytes, waiting at most timeout ms (-1: the
    // device's longest wait); *length gets the count. Non-zero on success.
    virtual int DevRead(unsigned char *buffer, int *length, int timeout) = 0;
    // Non-zero when written.
    virtual int DevWrite(const void *data, int length) = 0;
    // Bytes the device could deliver now.
    virtual int DevGetNumAvail() = 0;
    // Non-zero while a connection is open.
    virtual int DevIsConnected() = 0;
    // The reader thread must be gone (KillDaemon(1) of the device class).
    virtual ~BASEIO();
    // Non-zero when the device could be opened.
    virtual int IsUpAndRunning() = 0;
    // Connects or dials.
    virtual int MakeCall(const char *destination) = 0;
    // Waits for and takes an incoming connection.
    virtual int AcceptCall() = 0;
    // Ends the connection.
    virtual int DropCall() = 0;
    // TRUE when bytes wait or a connection is open.
    virtual int IsAlive();
    virtual void SetInfoCallback(BASEIO_INFOCALLBACK fn, void *userdata);
    // Stores both; starts the reader thread when none runs.
    virtual void SetDataCallback(BASEIO_DATACALLBACK fn, void *userdata);
    virtual void SetCallType(const char *calltype);
    virtual void SetOurId(const char *ourid);
    virtual STRING GetOurId();
    // Status text by key (upper-cased, compared without regard to case):
    // "ONLINE", "LASTERROR", "LASTERRORSTRING", "OWNID", "CALLERID",
    // "DEVICENAME"; any other key gives "BASEIO::BAD-REQUEST". Returns result.
    virtual STRING *GetInfo(STRING *result, const char *key);
    // Properties[key] = value.
    virtual void SetInfo(const char *key, const char *value);

    // ---- the shared operations ---------------------------------------------

    // Writes through DevWrite; length -1: the length of the zero-terminated text.
    int Write(const void *data, int length);
    // Reads up to *length bytes, waiting at most timeout ms (-1: no limit);
    // with readuntil (NULL: none) the read ends after a byte of that set.
    // *length gets the count; TRUE when at least one byte was read.
    BOOL Read(void *buffer, int *length, int timeout, const char *readuntil);
    // One byte.
    BOOL ReadByte(void *buffer, int timeout);
    // Bytes in the receive buffer plus DevGetNumAvail.
    int GetNumAvail();
    // Received bytes enter here: to the data callback when one is set, else
    // into the receive buffer (waiting while it is full). Device classes call
    // it from their own threads.
    BOOL Feed(const unsigned char *data, int length);
    // One device read (at most 32 KB) into the receive path; DevRead's result.
    int ReadDeviceToRingbuffer(int timeout);
    // Stops the reader thread, if one runs, and waits for it to end. With
    // final set the device is dead afterwards.
    void KillDaemon(int final);
    // The reader thread's handle; NULL when none runs.
    void *GetThreadHandle() const { return hThread; }

protected:
    // Starts the reader thread (none may run).
    void StartDaemon();

private:
    static unsigned int DaemonThread(void *parm);
    void Daemon();

    BASEIO(const BASEIO &);
    BASEIO &operator=(const BASEIO &);
};
