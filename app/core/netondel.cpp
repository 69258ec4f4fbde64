// The message format of the network mode (see netondel.h).
#include "app/core/netondel.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

std::atomic<unsigned> gMessageCounter((unsigned)(((unsigned long long)time(NULL) & 0xFFF) + 0x1000));

std::string Upper(const std::string &s) {
    std::string out(s);
    for (char &c : out)
        c = (char)toupper((unsigned char)c);
    return out;
}

bool SameNoCase(const std::string &a, const std::string &b) { return Upper(a) == Upper(b); }

// The slot map: read from the environment once, unless a test set it.
std::mutex gMapLock;
bool gMapRead = false;
std::map<std::string, std::string> gMap;   // upper-cased key -> value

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
        start = end + 1;
    }
}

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
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), "FILE .");
        pos += 6;
    }
}

} // namespace

unsigned NetondelNextId() { return gMessageCounter.fetch_add(1); }

void NetondelSeedCounter(unsigned long long seconds) { gMessageCounter = (unsigned)((seconds & 0xFFF) + 0x1000); }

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
      User(user) {}

void NETFRAMES::SetAcceptedSender(const char *name) {
    std::lock_guard<std::mutex> hold(Lock);
    AcceptedSender = STRING(name ? name : "");
}

STRING NETFRAMES::GetAcceptedSender() {
    std::lock_guard<std::mutex> hold(Lock);
    return AcceptedSender;
}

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

STRING NETFRAMES::MakeMessageWithId(unsigned id, const char *command, const char *filesdir) {
    char head[NETONDEL_MAXHEAD + 1];
    SafeSnprintf(head, sizeof head, "%04x.%s", id, ComputerName.Buffer ? ComputerName.Buffer : "");
    {
        std::lock_guard<std::mutex> hold(Lock);
        LastIds[Upper(ComputerName.Buffer ? ComputerName.Buffer : "")] = head;
        // Before the message leaves: the reader may take it back at once.
        std::string key = Upper(head);
        if (Sent.insert(key).second) {
            SentOrder.push_back(key);
            if (SentOrder.size() > NETONDEL_MAXOWNIDS) {
                Sent.erase(SentOrder.front());
                SentOrder.pop_front();
            }
        }
    }
    std::string text = std::string("[") + head + "]" + (command ? command : "") + "\n";
    std::string folder(filesdir ? filesdir : "");
    RewriteFolder(text, folder);
    // A folder with blanks travels as one word, its blanks as "{space}".
    std::string wire;
    for (char c : folder)
        wire += c == ' ' ? std::string("{space}") : std::string(1, c);
    if (wire != folder)
        RewriteFolder(text, wire);
    return STRING(text.c_str());
}

void NETFRAMES::Feed(const unsigned char *bytes, int count) {
    LogitPrint("NETONDEL::DataCallback %d bytes\n", count);
    if (bytes && count > 0)
        Pending.append((const char *)bytes, (size_t)count);
    size_t nl;
    while ((nl = Pending.find('\n')) != std::string::npos) {
        std::string line = Pending.substr(0, nl);
        Pending.erase(0, nl + 1);
        HandleLine(line);
    }
    if (Pending.size() > NETONDEL_MAXPENDING) {
        LogitPrint("NETONDEL::DataCallback %u bytes without a line feed dropped\n", (unsigned)Pending.size());
        Pending.clear();
    }
    LogitPrint("NETONDEL::DataCallback done\n");
}

void NETFRAMES::HandleLine(std::string line) {
    // A zero byte ends the text of a line.
    size_t zero = line.find('\0');
    if (zero != std::string::npos)
        line.erase(zero);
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
    size_t close1 = line.find(']');
    if (close1 == std::string::npos) {
        LogitPrint("NETONDEL::DataCallback no head: %.200s dropped\n", line.c_str());
        return;
    }
    std::string head = line.substr(0, close1);
    size_t close2 = line.find(']', close1 + 1);
    std::string command =
        line.substr(close1 + 1, close2 == std::string::npos ? std::string::npos : close2 - close1 - 1);
    size_t dot = head.find('.');
    std::string id = dot == std::string::npos ? head : head.substr(0, dot);
    std::string computer = dot == std::string::npos ? std::string() : head.substr(dot + 1);
    if (id.empty() || computer.empty() || command.empty()) {
        LogitPrint("NETONDEL::DataCallback malformed line dropped: %.200s\n", line.c_str());
        return;
    }
    {
        std::lock_guard<std::mutex> hold(Lock);
        if (Sent.count(Upper(head))) {
            LogitPrint("NETONDEL::DataCallback %s sent here: dropped\n", head.c_str());
            return;
        }
        auto it = LastIds.find(Upper(computer));
        if (it != LastIds.end() && SameNoCase(it->second, head)) {
            LogitPrint("NETONDEL::DataCallback %s seen before: dropped\n", head.c_str());
            return;
        }
        std::string accepted(AcceptedSender.Buffer ? AcceptedSender.Buffer : "");
        if (!accepted.empty() && accepted != "*" && !SameNoCase(accepted, computer)) {
            LogitPrint("NETONDEL::DataCallback %s is not the accepted sender %s: dropped\n", computer.c_str(),
                       accepted.c_str());
            return;
        }
        // Names are the senders' word: their number is bounded, the own one kept.
        if (LastIds.size() >= NETONDEL_MAXSENDERS && LastIds.find(Upper(computer)) == LastIds.end()) {
            std::string own = Upper(ComputerName.Buffer ? ComputerName.Buffer : "");
            auto mine = LastIds.find(own);
            std::string ownhead = mine != LastIds.end() ? mine->second : std::string();
            LastIds.clear();
            if (!ownhead.empty())
                LastIds[own] = ownhead;
            LogitPrint("NETONDEL::DataCallback more than %d senders: their last ids forgotten\n", NETONDEL_MAXSENDERS);
        }
        LastIds[Upper(computer)] = head;
    }
    // The leading decimal digits of the id.
    int number = 0;
    for (size_t i = 0; i < id.size() && id[i] >= '0' && id[i] <= '9' && number < 100000000; i++)
        number = number * 10 + (id[i] - '0');
    LogitPrint("NETONDEL::DataCallback about to call pDataCallback(%d, '%s', '%.200s')\n", number, computer.c_str(),
               command.c_str());
    if (Callback)
        Callback(User, number, computer.c_str(), command.c_str());
    LogitPrint("NETONDEL::DataCallback returned from pDataCallback\n");
}
