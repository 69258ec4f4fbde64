// The UDP device: one datagram socket of Windows Sockets behind BASEIO.
//
// It sends datagrams to one destination (MakeCall), which may be the
// broadcast address, and receives datagrams on its own port (AcceptCall binds
// it). The socket exists from construction to DropCall; a dropped device
// cannot be used again.
//
// Own id (OurId): the port in decimal, optionally followed by a local address
// in square brackets ("5031[192.168.0.2]"); it is also the default port of a
// destination without one. The call type "{broadcast}", or a destination that
// starts with "*", switches broadcasting on for good.
//
// Reads: one datagram of at most 2048 bytes per receive. What the reader did
// not take of it waits in Pending and is handed out first. A datagram over
// 2048 bytes, an empty one or a failed receive is logged and refused with the
// error 4099 ("Remote disconnected."); the device goes on. A read that waits
// long does so in short slices, so a drop from another thread or the end of
// the reader thread is noticed within a quarter of a second.
//
// The device's error code is UdpLastError (key LASTERROR); the BASEIO
// LastError stays 0, LastErrorString holds the system's text.
//
// Windows only (udpio_win32.cpp).
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/devices/ios.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"
#include "merrow/devices/tcpio.h"

// Largest datagram the device delivers.
#define UDPIO_MAXDATAGRAM 2048

class UDPIO : public BASEIO {
public:
    int UpAndRunning;             // Windows Sockets started and the socket was created
    int UdpLastError;             // the device's error code (TCPIO_ERR_*)
    char PeerName[256];           // the looked-up name of the destination (key CALLERID)
    char OwnName[256];            // the computer's name (key OWNID)
    char SenderAddress[256];      // dotted address of the last datagram's sender (key PEERID)
    STRING Pending;               // the part of the last datagram not taken yet
    TCPSOCKET Socket;             // the datagram socket; -1 after DropCall
    unsigned int DestinationAddress;   // IPv4 address in network byte order
    unsigned short DestinationPort;    // host byte order; 0: none
    int DestinationSet;           // MakeCall has set a destination
    int Broadcast;                // 1 once broadcasting was switched on

    // The device's error table.
    static const TCPERRORTEXT ErrorTable[];

    UDPIO(const char *ourid, const char *calltype, const char *parm);

    // Hands out Pending first; else waits for a datagram (TRUE with *length 0
    // on a time-out) and receives it.
    int DevRead(unsigned char *buffer, int *length, int timeout) override;
    // One datagram to the destination; a send error drops the device.
    int DevWrite(const void *data, int length) override;
    // The bytes of Pending, else the bytes the socket holds.
    int DevGetNumAvail() override;
    int DevIsConnected() override;
    ~UDPIO() override;
    int IsUpAndRunning() override;
    // Sets the destination ("host", "host:port", "*", "*:port"). TRUE while
    // the socket exists, even when the host did not resolve (4098).
    int MakeCall(const char *destination) override;
    // Binds the socket to the own port and address; FALSE with 4102 on failure.
    int AcceptCall() override;
    // Closes the socket for good.
    int DropCall() override;
    // Keys: ONLINE, LASTERROR, LASTERRORSTRING, LASTERRORCLASS, OWNID,
    // CALLERID, PEERID, DEVICENAME, BANDWIDTH. Any other key is a failed
    // consistency check (empty text).
    STRING *GetInfo(STRING *result, const char *key) override;

private:
    int WinsockStarted;
    CRITSECT PendingLock;         // Pending is emptied by DropCall, which any thread may run
    void SwitchBroadcastOn(TCPSOCKET s);
    TCPSOCKET CurrentSocket() const;

    UDPIO(const UDPIO &);
    UDPIO &operator=(const UDPIO &);
};
