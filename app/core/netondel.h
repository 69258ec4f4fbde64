// The message format of the network mode, without the transport: the
// framing of one command into a line, the joining of received pieces into
// lines, the duplicate and sender filters, and the names of the mailslots.
// NETONDEL (netondel_win32.h) puts it on the mailslot device.
//
// A message is one line: "[", the message id as at least four lower-case hex
// digits, ".", the sender's computer name, "]", the command, a line feed.
// The id comes from one counter of the process, started at
// (seconds since 1970 AND 0xFFF) + 0x1000 and taken atomically, so that two
// threads never send the same id (a receiver would drop the second as a
// duplicate of the first).
//
// Receiving: the bytes of the mailslot messages are joined; each complete
// line is parsed. A line whose head (id "." computer) is one this object
// sent is its own broadcast coming back and is dropped, however many other
// messages it sent before the reader got to it: the heads of the last
// NETONDEL_MAXOWNIDS messages sent are kept. Of other lines, one whose head
// equals the last head stored for its computer is a duplicate (a broadcast
// arrives once per network transport) and dropped. Lines of other senders
// than the accepted one are dropped. A line that cannot be parsed is logged
// and dropped: it comes from the network.
//
// Platform-neutral.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "merrow/base/strings.h"

// The longest head ("%04x.%s"): 31 characters.
#define NETONDEL_MAXHEAD 31
// Bytes the receive buffer may hold without a line feed; beyond, the
// unfinished line is thrown away.
#define NETONDEL_MAXPENDING (256 * 1024)

// Senders whose last id is kept; beyond, the others' are forgotten.
#define NETONDEL_MAXSENDERS 1024
// Heads of the own messages sent last that are known when they come back.
// A broadcast comes back within moments; this many sent before the reader
// takes the first one back is far beyond any burst the program makes.
#define NETONDEL_MAXOWNIDS 256

// Receives every accepted command: user value, the leading decimal digits
// of the id, the sender's computer name, the command.
typedef void (*NETONDELCALLBACK)(void *user, int id, const char *computer, const char *command);

// The next message id of the process (atomic).
unsigned NetondelNextId();
// Sets the counter (the program start does it with the time; tests too).
void NetondelSeedCounter(unsigned long long seconds);

// The mailslot names and the own computer name of the network mode, through
// one map. Without entries: the own slot "\\.\MAILSLOT\NETONDEL", the slot of
// a target (a computer name or "*") "\\<target>\MAILSLOT\NETONDEL", the
// computer name of the system. The map has entries "key=value" separated by
// ";": key "." the own slot, "@" the own computer name, any other key a
// target. The environment variable ONDEL_NETONDEL_SLOTS gives the map when
// it is set (so that two programs on one machine can each own a slot);
// tests set it with NetondelSetSlotMap.
void NetondelSetSlotMap(const char *map);
// The own slot.
STRING NetondelOwnSlot();
// The slot that messages to target go to; *mapped (when given) tells
// whether the map named it.
STRING NetondelTargetSlot(const char *target, int *mapped = NULL);
// The computer name from the map; empty when the map has none.
STRING NetondelMappedComputerName();
// The name this computer goes by in the network mode: the map's, else the
// system's.
STRING NetworkComputerName();

class NETFRAMES {
public:
    // computer: this computer's name; accepted: the sender whose messages
    // are taken ("*" or empty: any); callback NULL: the object only sends.
    NETFRAMES(const char *computer, const char *accepted, NETONDELCALLBACK callback, void *user);

    void SetAcceptedSender(const char *name);
    STRING GetAcceptedSender();
    const STRING &GetComputerName() const { return ComputerName; }

    // The line for a command: takes the next id, stores the head as the own
    // computer's last id and among the heads sent, rewrites
    // "FILE <filesdir>" to "FILE ." (filesdir "." or empty: nothing to
    // rewrite).
    STRING MakeMessage(const char *command, const char *filesdir);
    // The same with a given id (the id is not taken from the counter).
    STRING MakeMessageWithId(unsigned id, const char *command, const char *filesdir);

    // Received bytes: every complete line goes through the filters to the
    // callback, on the caller's thread.
    void Feed(const unsigned char *bytes, int count);

    // The last head stored for a computer (empty: none).
    STRING LastIdOf(const char *computer);
    // Whether the head is one of the own messages sent last.
    bool SentHere(const char *head);

private:
    void HandleLine(std::string line);

    std::string Pending;           // bytes without a line feed yet
    STRING ComputerName;
    STRING AcceptedSender;
    std::map<std::string, std::string> LastIds;   // upper-cased computer name -> head
    std::set<std::string> Sent;    // upper-cased heads of the own messages sent last
    std::deque<std::string> SentOrder;   // the same, oldest first
    std::mutex Lock;               // AcceptedSender, LastIds and the heads sent (SendCommand writes from any thread)
    NETONDELCALLBACK Callback;
    void *User;
};
