// The network object on the mailslot device (see netondel_win32.h).
#include "app/core/netondel_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

// Joins NETFRAMES to the mailslot transport of MAILIO: SendCommand frames a command and writes it,
// and bytes from the own slot go through DataCallback into Feed. The constructor sets the key and
// callbacks first and starts the reader last. SendLock is shared by all objects because they draw
// on one id counter, and a message written after one with a higher id would be refused as old.
std::mutex NETONDEL::SendLock;

NETONDEL::NETONDEL(const char *target, NETONDELCALLBACK callback, void *user, NETONDELREFUSED refused)
    : MAILIO(NetondelOwnSlot().Buffer, "DATA", "0"),
      Frames(NetworkComputerName().Buffer, target ? target : "*", callback, user), TargetMapped(0), WriteSideOpen(0),
      Reading(0) {
    LogitPrint("NETONDEL::NETONDEL\n");
    Frames.SetKey(NetondelKey().c_str());
    Frames.SetRefusedCallback(refused);
    TargetSlot = NetondelTargetSlot(target, &TargetMapped);
    WriteSideOpen = MakeCall(TargetSlot.Buffer) ? 1 : 0;
    if (!WriteSideOpen)
        LogitPrint("NETONDEL::NETONDEL cannot open %s%s\n", TargetSlot.Buffer,
                   TargetMapped ? " yet" : ": no network");
    // A mapped target may open later, so its reader starts even if the write side failed.
    if ((WriteSideOpen || TargetMapped) && callback) {
        // Set before AcceptCall, since bytes may come as soon as the reader runs.
        SetDataCallback(&NETONDEL::DataCallback, this);
        Reading = AcceptCall() ? 1 : 0;
        if (!Reading)
            LogitPrint("NETONDEL::NETONDEL cannot create %s\n", OurId.Buffer);
    }
    LogitPrint("NETONDEL::NETONDEL done\n");
}

// Frames is destroyed after this body but before the MAILIO base, so stopping the reader cannot be
// left to the base.
NETONDEL::~NETONDEL() {
    LogitPrint("NETONDEL::~NETONDEL\n");
    // The reader must be gone before the frames it feeds.
    DropAccept();
    KillDaemon(1);
    LogitPrint("NETONDEL::~NETONDEL done\n");
}

void NETONDEL::SetAcceptedSender(const char *name) { Frames.SetAcceptedSender(name); }

int NETONDEL::SendCommand(const char *command) {
    LogitPrint("NETONDEL::SendCommand %s\n", command ? command : "");
    std::lock_guard<std::mutex> inorder(SendLock);
    if (TargetMapped) {
        // Whoever holds the name now: the slot is opened for this message.
        DropCall();
        WriteSideOpen = MakeCall(TargetSlot.Buffer) ? 1 : 0;
    }
    if (!WriteSideOpen) {
        LogitPrint("NETONDEL::SendCommand no network: not sent\n");
        return 0;
    }
    STRING message = Frames.MakeMessage(command, gFilesDir.Buffer);
    int rc = Write(message.Buffer, message.StrLen);
    if (!rc)
        LogitPrint("NETONDEL::SendCommand write failed\n");
    LogitPrint("NETONDEL::SendCommand done\n");
    return rc;
}

void NETONDEL::DataCallback(void *self, const unsigned char *bytes, int count) {
    ((NETONDEL *)self)->Frames.Feed(bytes, count);
}
