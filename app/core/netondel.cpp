// The message format of the network mode (see netondel.h).
#include "app/core/netondel.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/core/netkey.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

// Frames commands into signed lines and turns received bytes back into checked commands.
// MakeMessage takes an id from this counter, remembers the head and signs the text; Feed joins the
// bytes and hands complete lines to HandleLine, which calls the callback only after the echo,
// sender, key, tag and id checks. The counter, the key and the slot map belong to the process, the
// last two behind their own mutexes. Each NETFRAMES has its own key, given by SetKey, and its own
// tables behind Lock.
std::atomic<unsigned long long> gMessageCounter((unsigned long long)time(NULL) << 16);

std::mutex gKeyLock;
std::string gKey;   // the process's network key, stored form

// A refused sender is named in the log once in this many seconds.
const long long kRefusalLogSeconds = 60;

// Takes both cases, so ids and tags may arrive in upper case although they are sent in lower case.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The id's hex digits as a number; false when it is none.
bool ParseId(const std::string &id, unsigned long long &value) {
    // Sixteen digits are 64 bits, so the shifts below cannot push a digit out of value.
    if (id.empty() || id.size() > NETONDEL_MAXIDDIGITS)
        return false;
    value = 0;
    for (char c : id) {
        int v = HexValue(c);
        if (v < 0)
            return false;
        // Each digit moves the earlier ones up four bits: "001f" goes 0, 0, 1, 31.
        value = value << 4 | (unsigned long long)v;
    }
    return true;
}

// Whether text ends in "]" and a tag; tag gets its bytes.
bool SplitTag(const std::string &line, std::string &body, unsigned char tag[NETKEY_MACLENGTH]) {
    // The length test comes first, as the subtraction would wrap around on a shorter line.
    if (line.size() < NETONDEL_TAGDIGITS + 1 || line[line.size() - NETONDEL_TAGDIGITS - 1] != ']')
        return false;
    const char *hex = line.c_str() + line.size() - NETONDEL_TAGDIGITS;
    for (int i = 0; i < NETKEY_MACLENGTH; i++) {
        int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        tag[i] = (unsigned char)(hi << 4 | lo);
    }
    // Cuts off the tag and its "]", which leaves exactly the text MakeMessageWithId signed. Both
    // sides must agree on these bytes or no tag matches.
    body = line.substr(0, line.size() - NETONDEL_TAGDIGITS - 1);
    return true;
}

// Compares in the same time whatever the first differing byte.
bool SameTag(const unsigned char *a, const unsigned char *b) {
    // Collects the differing bits of all bytes and does not leave the loop early; only equal tags
    // leave it at 0.
    unsigned char diff = 0;
    for (int i = 0; i < NETKEY_MACLENGTH; i++)
        diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

const char *ReasonText(int reason) {
    switch (reason) {
    case NETONDEL_REFUSED_NOTAG:
        return "no authentication tag";
    case NETONDEL_REFUSED_BADTAG:
        return "the tag is not the network key's";
    case NETONDEL_REFUSED_OLDID:
        return "the id is not newer than the last one taken from that computer";
    default:
        return "no network key on this computer";
    }
}

// Gives the form in which computer names, heads and map keys are stored and looked up, so that
// their case does not matter. The cast keeps negative chars away from toupper.
std::string Upper(const std::string &s) {
    std::string out(s);
    for (char &c : out)
        c = (char)toupper((unsigned char)c);
    return out;
}

bool SameNoCase(const std::string &a, const std::string &b) { return Upper(a) == Upper(b); }

// The slot map: read from the environment once, unless a test set it.
std::mutex gMapLock;
// Also set by NetondelSetSlotMap, so that a later lookup does not replace that map with the
// environment's.
bool gMapRead = false;
std::map<std::string, std::string> gMap;   // upper-cased key -> value

// Replaces the whole map; the caller holds gMapLock. Pieces without "=" or with an empty key are
// skipped, a repeated key takes the last value, and a value may itself contain "=".
void ParseMap(const char *text) {
    gMap.clear();
    std::string s(text ? text : "");
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(';', start);
        if (end == std::string::npos)
            end = s.size();
        std::string entry = s.substr(start, end - start);
        size_t eq = entry.find('=');
        if (eq != std::string::npos && eq > 0)
            gMap[Upper(entry.substr(0, eq))] = entry.substr(eq + 1);
        // At the last piece end is the text's size, so start goes one past it and the loop stops.
        // "a=1;b=2" has size 7: start runs 0, 4, 8.
        start = end + 1;
    }
}

// Looks a key up in any case, reading the environment on the first call if no map was set. When
// the key is missing, value is left untouched.
bool Mapped(const char *key, std::string &value) {
    std::lock_guard<std::mutex> hold(gMapLock);
    if (!gMapRead) {
        gMapRead = true;
        char buffer[2048];
        const char *env = OSYS::GetEnv("ONDEL_NETONDEL_SLOTS", buffer, sizeof buffer);
        if (env && env[0]) {
            ParseMap(env);
            LogitPrint("NETONDEL slot map from the environment: %s\n", env);
        }
    }
    auto it = gMap.find(Upper(key));
    if (it == gMap.end())
        return false;
    value = it->second;
    return true;
}

// Replaces every "FILE <folder>" by "FILE .".
void RewriteFolder(std::string &text, const std::string &folder) {
    if (folder.empty() || folder == ".")
        return;
    const std::string from = "FILE " + folder;
    size_t pos = 0;
    // With the folder "C:\ondel", "FILE C:\ondel\a.wav" becomes "FILE .\a.wav".
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), "FILE .");
        // Steps over the six characters of "FILE ." so that the search goes on behind the
        // replacement.
        pos += 6;
    }
}

} // namespace

// Returns the value before the increment, so the first id after seeding is the seed itself.
unsigned long long NetondelNextId() { return gMessageCounter.fetch_add(1); }

// The shift leaves 65536 ids for each second: 1700000000 gives the id 6553f1000000 in hex.
void NetondelSeedCounter(unsigned long long seconds) { gMessageCounter = seconds << 16; }

// Reaches objects only when their SetKey is called with it; those already holding a key keep
// theirs. NULL clears the key.
void NetondelSetKey(const char *key) {
    std::lock_guard<std::mutex> hold(gKeyLock);
    gKey = NetNormaliseKey(key);
}

std::string NetondelKey() {
    std::lock_guard<std::mutex> hold(gKeyLock);
    return gKey;
}

void NetondelSetSlotMap(const char *map) {
    std::lock_guard<std::mutex> hold(gMapLock);
    gMapRead = true;
    ParseMap(map);
}

STRING NetondelOwnSlot() {
    std::string value;
    if (Mapped(".", value))
        return STRING(value.c_str());
    return STRING("\\\\.\\MAILSLOT\\NETONDEL");
}

// A missing or empty target counts as "*", the broadcast name, which the map may name as well.
// Otherwise "PC1" gives "\\PC1\MAILSLOT\NETONDEL".
STRING NetondelTargetSlot(const char *target, int *mapped) {
    std::string value;
    const char *name = target && target[0] ? target : "*";
    int found = Mapped(name, value) ? 1 : 0;
    if (mapped)
        *mapped = found;
    if (found)
        return STRING(value.c_str());
    std::string slot = std::string("\\\\") + name + "\\MAILSLOT\\NETONDEL";
    return STRING(slot.c_str());
}

STRING NetondelMappedComputerName() {
    std::string value;
    if (Mapped("@", value))
        return STRING(value.c_str());
    return STRING("");
}

STRING NetworkComputerName() {
    STRING mapped = NetondelMappedComputerName();
    return mapped.NotEmpty() ? mapped : OSYS::GetComputerName();
}

NETFRAMES::NETFRAMES(const char *computer, const char *accepted, NETONDELCALLBACK callback, void *user)
    : ComputerName(computer ? computer : ""), AcceptedSender(accepted ? accepted : ""), Callback(callback),
      Refused(NULL), User(user) {}

// Holds for messages made and lines checked from now on; a call that has already copied the old
// key finishes with it.
void NETFRAMES::SetKey(const char *key) {
    std::lock_guard<std::mutex> hold(Lock);
    Key = NetNormaliseKey(key);
}

void NETFRAMES::SetAcceptedSender(const char *name) {
    std::lock_guard<std::mutex> hold(Lock);
    AcceptedSender = STRING(name ? name : "");
}

STRING NETFRAMES::GetAcceptedSender() {
    std::lock_guard<std::mutex> hold(Lock);
    return AcceptedSender;
}

// Returns the whole head, such as "001f.PC1", not only the id. The own name is found here too once
// a message has been made.
STRING NETFRAMES::LastIdOf(const char *computer) {
    std::lock_guard<std::mutex> hold(Lock);
    auto it = LastIds.find(Upper(computer ? computer : ""));
    return STRING(it == LastIds.end() ? "" : it->second.c_str());
}

bool NETFRAMES::SentHere(const char *head) {
    std::lock_guard<std::mutex> hold(Lock);
    return Sent.count(Upper(head ? head : "")) > 0;
}

STRING NETFRAMES::MakeMessage(const char *command, const char *filesdir) {
    return MakeMessageWithId(NetondelNextId(), command, filesdir);
}

// Records the head under Lock, then builds and signs the text outside it from a copy of the key.
// The id 1f, the computer PC1 and the command SHOW give "[001f.PC1]SHOW]", the tag and a line
// feed.
STRING NETFRAMES::MakeMessageWithId(unsigned long long id, const char *command, const char *filesdir) {
    char head[NETONDEL_MAXHEAD + 1];
    SafeSnprintf(head, sizeof head, "%04llx.%s", id, ComputerName.Buffer ? ComputerName.Buffer : "");
    std::string key;
    {
        std::lock_guard<std::mutex> hold(Lock);
        LastIds[Upper(ComputerName.Buffer ? ComputerName.Buffer : "")] = head;
        // Before the message leaves: the reader may take it back at once.
        std::string sent = Upper(head);
        // A head made twice with the same given id enters the queue once, which keeps Sent and
        // SentOrder holding the same heads.
        if (Sent.insert(sent).second) {
            SentOrder.push_back(sent);
            // The 257th head pushes out the oldest, so 256 remain.
            if (SentOrder.size() > NETONDEL_MAXOWNIDS) {
                Sent.erase(SentOrder.front());
                SentOrder.pop_front();
            }
        }
        key = Key;
    }
    std::string text = std::string(head) + "]" + (command ? command : "");
    std::string folder(filesdir ? filesdir : "");
    RewriteFolder(text, folder);
    // A folder with blanks travels as one word, its blanks as "{space}".
    std::string wire;
    for (char c : folder)
        wire += c == ' ' ? std::string("{space}") : std::string(1, c);
    // The command may name the folder in either spelling. "C:\My Files" is looked for as written
    // above and as "C:\My{space}Files" here.
    if (wire != folder)
        RewriteFolder(text, wire);
    // The tag covers the text as it travels.
    unsigned char mac[NETKEY_MACLENGTH];
    // Must come after both rewrites, since the receiver checks the tag against the rewritten text.
    NetHmacSha256((const unsigned char *)key.data(), key.size(), (const unsigned char *)text.data(), text.size(), mac);
    std::string line = "[" + text + "]" + NetHex(mac, sizeof mac) + "\n";
    return STRING(line.c_str());
}

// Pieces may end anywhere: a part of a line waits in Pending for the next call, and one call may
// deliver several lines. Pending is used without Lock, so calls for one object must not overlap.
void NETFRAMES::Feed(const unsigned char *bytes, int count) {
    LogitPrint("NETONDEL::DataCallback %d bytes\n", count);
    if (bytes && count > 0)
        Pending.append((const char *)bytes, (size_t)count);
    size_t nl;
    while ((nl = Pending.find('\n')) != std::string::npos) {
        std::string line = Pending.substr(0, nl);
        // Taken out before the line is handled, so that Pending holds only what is still to be
        // read.
        Pending.erase(0, nl + 1);
        HandleLine(line);
    }
    // Checked after the loop, so only the unfinished rest counts, not the complete lines that came
    // with it.
    if (Pending.size() > NETONDEL_MAXPENDING) {
        LogitPrint("NETONDEL::DataCallback %u bytes without a line feed dropped\n", (unsigned)Pending.size());
        Pending.clear();
    }
    LogitPrint("NETONDEL::DataCallback done\n");
}

// Must be called without Lock held, because it takes the mutex itself and std::mutex cannot be
// locked twice by one thread.
void NETFRAMES::Refuse(const std::string &computer, const std::string &head, int reason) {
    long long now = GetTime();
    bool log = false;
    {
        std::lock_guard<std::mutex> hold(Lock);
        // Names of refused lines are anyone's word: their number is bounded.
        if (RefusalLogged.size() >= NETONDEL_MAXSENDERS && !RefusalLogged.count(Upper(computer)))
            RefusalLogged.clear();
        auto it = RefusalLogged.find(Upper(computer));
        // The last test covers a clock that was set back, which would otherwise keep the sender
        // out of the log until the old time is reached again.
        if (it == RefusalLogged.end() || now - it->second >= kRefusalLogSeconds || now < it->second) {
            RefusalLogged[Upper(computer)] = now;
            log = true;
        }
    }
    if (log)
        LogitPrint("NETONDEL::DataCallback %.40s from %.40s refused: %s (more from it within a minute are not "
                   "logged)\n",
                   head.c_str(), computer.c_str(), ReasonText(reason));
    // Called for each refusal, also when the log line is held back, and outside Lock so that it
    // may use this object's methods.
    if (Refused)
        Refused(User, computer.c_str(), reason);
}

// Parses first, then filters from cheap to costly: own echo, accepted sender, key present, tag
// present, tag right, id newer. The first two drop a line without telling the refusal callback;
// the later ones go through Refuse. Nothing is stored about the sender's ids until the tag has
// matched.
void NETFRAMES::HandleLine(std::string line) {
    // A zero byte ends the text of a line.
    size_t zero = line.find('\0');
    if (zero != std::string::npos)
        line.erase(zero);
    // Only logged: a line without its "[" is still parsed and has to pass the same checks.
    if (line.empty() || line[0] != '[')
        LogitPrint("NETONDEL::DataCallback a line without \"[\": %.200s\n", line.c_str());
    // "[" and line ends off both ends.
    size_t first = line.find_first_not_of("[\r\n");
    if (first == std::string::npos) {
        LogitPrint("NETONDEL::DataCallback an empty line dropped\n");
        return;
    }
    size_t last = line.find_last_not_of("[\r\n");
    line = line.substr(first, last - first + 1);
    // The tag at the end; the body is what it covers.
    std::string body;
    unsigned char tag[NETKEY_MACLENGTH];
    bool tagged = SplitTag(line, body, tag);
    // Parsed all the same, so that the refusal can name the computer and the head.
    if (!tagged)
        body = line;
    size_t close1 = body.find(']');
    if (close1 == std::string::npos) {
        LogitPrint("NETONDEL::DataCallback no head: %.200s dropped\n", line.c_str());
        return;
    }
    std::string head = body.substr(0, close1);
    size_t close2 = body.find(']', close1 + 1);
    // With the tag cut off there is normally no second "]" and the command runs to the end. If
    // there is one, the command stops before it, though the tag covers the rest too.
    std::string command =
        body.substr(close1 + 1, close2 == std::string::npos ? std::string::npos : close2 - close1 - 1);
    // Splits at the first dot, so a computer name may contain dots itself.
    size_t dot = head.find('.');
    std::string id = dot == std::string::npos ? head : head.substr(0, dot);
    std::string computer = dot == std::string::npos ? std::string() : head.substr(dot + 1);
    unsigned long long idvalue = 0;
    if (id.empty() || computer.empty() || command.empty() || !ParseId(id, idvalue)) {
        LogitPrint("NETONDEL::DataCallback malformed line dropped: %.200s\n", line.c_str());
        return;
    }
    std::string key;
    {
        std::lock_guard<std::mutex> hold(Lock);
        // Comes before the key checks, so an own broadcast coming back is not reported as a
        // refusal.
        if (Sent.count(Upper(head))) {
            LogitPrint("NETONDEL::DataCallback %s sent here: dropped\n", head.c_str());
            return;
        }
        std::string accepted(AcceptedSender.Buffer ? AcceptedSender.Buffer : "");
        if (!accepted.empty() && accepted != "*" && !SameNoCase(accepted, computer)) {
            LogitPrint("NETONDEL::DataCallback %s is not the accepted sender %s: dropped\n", computer.c_str(),
                       accepted.c_str());
            return;
        }
        key = Key;
    }
    if (key.empty()) {
        Refuse(computer, head, NETONDEL_REFUSED_NOKEY);
        return;
    }
    if (!tagged) {
        Refuse(computer, head, NETONDEL_REFUSED_NOTAG);
        return;
    }
    unsigned char expected[NETKEY_MACLENGTH];
    // A MAC that could not be made counts as a wrong tag, so the line is refused.
    if (!NetHmacSha256((const unsigned char *)key.data(), key.size(), (const unsigned char *)body.data(), body.size(),
                       expected) ||
        !SameTag(expected, tag)) {
        Refuse(computer, head, NETONDEL_REFUSED_BADTAG);
        return;
    }
    bool old = false;
    {
        // Comparison and update share one hold of the lock, so two lines with the same id cannot
        // both pass. An equal id is old as well, which stops the second copy of a broadcast.
        std::lock_guard<std::mutex> hold(Lock);
        auto it = Accepted.find(Upper(computer));
        if (it != Accepted.end() && idvalue <= it->second) {
            old = true;   // refused below, outside the lock
        } else {
            // Only key holders reach this: their number is bounded all the
            // same, the own name kept.
            if (Accepted.size() >= NETONDEL_MAXSENDERS && it == Accepted.end()) {
                std::string own = Upper(ComputerName.Buffer ? ComputerName.Buffer : "");
                auto mine = LastIds.find(own);
                std::string ownhead = mine != LastIds.end() ? mine->second : std::string();
                LastIds.clear();
                Accepted.clear();
                if (!ownhead.empty())
                    LastIds[own] = ownhead;
                LogitPrint("NETONDEL::DataCallback more than %d senders: their last ids forgotten\n",
                           NETONDEL_MAXSENDERS);
            }
            Accepted[Upper(computer)] = idvalue;
            LastIds[Upper(computer)] = head;
        }
    }
    if (old) {
        Refuse(computer, head, NETONDEL_REFUSED_OLDID);
        return;
    }
    // The leading decimal digits of the id.
    int number = 0;
    for (size_t i = 0; i < id.size() && id[i] >= '0' && id[i] <= '9' && number < 100000000; i++)
        number = number * 10 + (id[i] - '0');
    LogitPrint("NETONDEL::DataCallback about to call pDataCallback(%d, '%s', '%.200s')\n", number, computer.c_str(),
               command.c_str());
    // Runs without Lock held, so the callback may make and send messages through this object.
    if (Callback)
        Callback(User, number, computer.c_str(), command.c_str());
    LogitPrint("NETONDEL::DataCallback returned from pDataCallback\n");
}
