// The message format of the network mode, without the transport: the
// framing of one command into a line, the joining of received pieces into
// lines, the authentication, replay, duplicate and sender filters, and the
// names of the mailslots. NETONDEL (netondel_win32.h) puts it on the mailslot
// device.
//
// A message is one line: "[", the message id as at least four lower-case hex
// digits, ".", the sender's computer name, "]", the command, "]", the
// authentication tag, a line feed. The tag is the HMAC-SHA-256 under the
// network key of the text between the opening "[" and the "]" before the
// tag (id, ".", computer name, "]", command), as 64 lower-case hex digits;
// it always takes the last 64 characters of the line. A receiver that does
// not check tags reads the command up to its "]" as before.
//
// The id comes from one counter of the process, started at the seconds since
// 1970 times 65536 and taken atomically, so that two threads never send the
// same id and a program started again goes on above the ids of its earlier
// run (receivers take from each sender only ids above the last one they
// accepted from it).
//
// Receiving: the bytes of the mailslot messages are joined; each complete
// line is parsed. A line whose head (id "." computer) is one this object
// sent is its own broadcast coming back and is dropped, however many other
// messages it sent before the reader got to it: the heads of the last
// NETONDEL_MAXOWNIDS messages sent are kept. Lines of other senders than the
// accepted one are dropped. A line without a tag, with a tag that the
// network key does not give, or whose id is not above the last one accepted
// from its computer (a replay, or the second copy of a broadcast that came
// over two network transports) is refused: nothing of it is acted on, the
// refusal callback hears of it, and the log names it at most once a minute
// per sender. A line that cannot be parsed is logged and dropped: it comes
// from the network.
//
// Platform-neutral.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "merrow/base/strings.h"

// The longest head ("%04llx.%s"): 31 characters.
#define NETONDEL_MAXHEAD 31
// The tag: hex digits of an HMAC-SHA-256, after a "]" at the end of the line.
#define NETONDEL_TAGDIGITS 64
// Hex digits an id may have.
#define NETONDEL_MAXIDDIGITS 16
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

// Why a received line was refused.
#define NETONDEL_REFUSED_NOTAG  1   // the line carries no tag
#define NETONDEL_REFUSED_BADTAG 2   // the tag is not the network key's
#define NETONDEL_REFUSED_OLDID  3   // the id is not above the last one accepted from the sender
#define NETONDEL_REFUSED_NOKEY  4   // this computer has no network key
// Hears of every refused line of an accepted sender: user value, the
// computer name the line gives, the reason.
typedef void (*NETONDELREFUSED)(void *user, const char *computer, int reason);

// The next message id of the process (atomic).
unsigned long long NetondelNextId();
// Sets the counter to seconds * 65536 (the program start does it with the
// time; tests too).
void NetondelSeedCounter(unsigned long long seconds);

// The network key of the process, which every network object made from then
// on signs and checks with (the stored form, netkey.h; empty: none, and
// every received line is refused).
void NetondelSetKey(const char *key);
std::string NetondelKey();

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
    // The network key (netkey.h's stored form; as typed is taken too).
    void SetKey(const char *key);
    // The callback of refused lines (with the user value); NULL: none.
    void SetRefusedCallback(NETONDELREFUSED refused) { Refused = refused; }
    const STRING &GetComputerName() const { return ComputerName; }

    // The line for a command: takes the next id, stores the head as the own
    // computer's last id and among the heads sent, rewrites
    // "FILE <filesdir>" to "FILE ." (filesdir "." or empty: nothing to
    // rewrite), signs it with the network key.
    STRING MakeMessage(const char *command, const char *filesdir);
    // The same with a given id (the id is not taken from the counter).
    STRING MakeMessageWithId(unsigned long long id, const char *command, const char *filesdir);

    // Received bytes: every complete line goes through the filters to the
    // callback, on the caller's thread.
    void Feed(const unsigned char *bytes, int count);

    // The last head stored for a computer (empty: none).
    STRING LastIdOf(const char *computer);
    // Whether the head is one of the own messages sent last.
    bool SentHere(const char *head);

private:
    void HandleLine(std::string line);
    // Logs a refused line, at most once a minute per sender, and tells the
    // refusal callback.
    void Refuse(const std::string &computer, const std::string &head, int reason);

    std::string Pending;           // bytes without a line feed yet
    STRING ComputerName;
    STRING AcceptedSender;
    std::map<std::string, std::string> LastIds;   // upper-cased computer name -> head
    std::set<std::string> Sent;    // upper-cased heads of the own messages sent last
    std::deque<std::string> SentOrder;   // the same, oldest first
    std::map<std::string, unsigned long long> Accepted;   // upper-cased computer name -> last id accepted
    std::map<std::string, long long> RefusalLogged;       // upper-cased computer name -> time of its last log line
    std::string Key;               // the network key, stored form
    std::mutex Lock;               // AcceptedSender, LastIds, Accepted, RefusalLogged, Key and the heads sent
                                   //   (SendCommand writes from any thread)
    NETONDELCALLBACK Callback;
    NETONDELREFUSED Refused;
    void *User;
};
