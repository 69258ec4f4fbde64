// The network object of the network mode: the message format of NETFRAMES
// on the mailslot device. It reads the own slot (with the device's reader
// thread) and writes to the slot of its target: "*" for the main object
// (every computer of the domain), a computer name for a list reply.
//
// A target that the slot map names (netondel.h) stands in for a domain
// broadcast, which always opens and reaches whoever holds the name at the
// moment: its slot is opened anew for every message, and the own slot is
// read even while the target's slot does not exist yet. Without a map entry
// a write side that cannot be opened leaves an object that neither sends nor
// receives.
//
// Windows only.
#pragma once

#include <mutex>

#include "app/core/appcore.h"
#include "app/core/netondel.h"
#include "merrow/devices/mailio.h"

class NETONDEL : public MAILIO, public NETWORKLINK {
public:
    // Opens the write side to the target's slot; when that succeeds (or the
    // target is mapped) and a callback is given, also creates and reads the
    // own slot. Signs and checks with the process's network key
    // (NetondelSetKey); refused hears of refused lines.
    NETONDEL(const char *target, NETONDELCALLBACK callback, void *user, NETONDELREFUSED refused = NULL);
    ~NETONDEL() override;

    // The one computer whose messages are taken ("*": any).
    void SetAcceptedSender(const char *name);
    // NETWORKLINK: the client binds its receiving side to one server.
    void SetDestination(const char *computer) override { SetAcceptedSender(computer); }
    void SetKey(const char *key) override { Frames.SetKey(key); }
    // Non-zero when the message was written.
    int SendCommand(const char *command) override;
    STRING GetComputerName() override { return Frames.GetComputerName(); }

    // The received bytes of the device's reader thread.
    static void DataCallback(void *self, const unsigned char *bytes, int count);

    NETFRAMES Frames;
    STRING TargetSlot;      // the slot written to
    int TargetMapped;       // the slot map named it
    int WriteSideOpen;      // the last MakeCall succeeded
    int Reading;            // the own slot is read

private:
    // A mapped target's reopening and write, one message at a time.
    // Process-wide: every object of the process takes its ids from the one
    // counter, and a receiver takes only ids above the last one it took from
    // this computer, so ids are taken and written in one order.
    static std::mutex SendLock;
};
