// The network object of the network mode: the message format of NETFRAMES
// on the mailslot device. It reads the own slot (with the device's reader
// thread) and writes to the slot of its target: "*" for the main object
// (every computer of the domain), a computer name for a list reply.
//
// Windows only.
#pragma once

#include "app/appcore.h"
#include "app/netondel.h"
#include "merrow/mailio.h"

class NETONDEL : public MAILIO, public NETWORKLINK {
public:
    // Opens the write side to the target's slot; when that succeeds and a
    // callback is given, also creates and reads the own slot. Without a
    // write side the object neither sends nor receives.
    NETONDEL(const char *target, NETONDELCALLBACK callback, void *user);
    ~NETONDEL() override;

    // The one computer whose messages are taken ("*": any).
    void SetAcceptedSender(const char *name);
    // NETWORKLINK: the client binds its receiving side to one server.
    void SetDestination(const char *computer) override { SetAcceptedSender(computer); }
    // Non-zero when the message was written.
    int SendCommand(const char *command) override;

    // The received bytes of the device's reader thread.
    static void DataCallback(void *self, const unsigned char *bytes, int count);

    NETFRAMES Frames;
    int WriteSideOpen;      // MakeCall succeeded
    int Reading;            // the own slot is read
};
