// A recording stand-in for APP as the call services see it: settings, texts,
// call records (one per ring line it is shown), and a log of every call a
// service makes. Like APP's ring handling it hands the call over to the
// machine (the answering or the fax machine) when it sees the ring line of
// the machine's device, at once or after a delay. Like APP's record commands it applies "SEEN ITEMID" and
// "DELETE ITEMID" to its records.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services/answerphone.h"
#include "app/services/callservice.h"
#include "merrow/base/hash.h"
#include "merrow/base/osys.h"

// Gives a service under test settings, texts and call records, and logs its calls as text lines
// that a test reads back. Many overrides pass a line to Note, and WaitFor and Count search that
// log by prefix, usually from the test's thread while the service runs on its own. A ring line
// goes through DeviceInfoSubsysFunction, which makes the record and then calls Machine, on the
// same thread or on one kept in HandOvers. Mu guards log, records and hand-over threads and is not
// recursive, so code that holds it must not call Note, Record, AddRecord or Value. Set Machine,
// CallerEntry and the plain fields before the first ring line.
class FAKECALLSERVICEAPP : public CALLSERVICEAPP {
public:
    // GetSetting and StoreSetting reach this under Mu, but a test that fills it directly does not,
    // so fill it before the service's threads start.
    HASH Settings;
    HASH Texts;
    std::string MessagesDir = ".";
    std::string FilesDir = ".";
    // IsInSchedule returns this for whatever schedule it is asked about; the schedule text itself
    // is only logged.
    int InSchedule = 0;
    std::atomic<int> NotificationsOff{0};
    // The ring line's answer, and the hand-over.
    std::atomic<int> Action{0};
    // Milliseconds between the ring line and the hand-over. With 0 or less the hand-over runs
    // inside DeviceInfoSubsysFunction, before that returns; above 0 it runs on a thread of its
    // own.
    std::atomic<int> HandOverDelayMs{0};
    // Not owned. It must outlive the delayed hand-overs, which the destructor waits for. With
    // nullptr a ring line still makes its record but nothing is handed over.
    CALLSERVICE *Machine = nullptr;
    // The controller of device slot 0 (the fax send queue's).
    std::string CtrlId = "1";
    // The controller of slot 1 (internet telephony).
    std::string CtrlId2 = "<n/a>";
    std::atomic<int> ShuttingDown{0};
    // Handed to Machine->SetCallRecord at a hand-over, nullptr included. Not owned here.
    HASH *CallerEntry = nullptr;

    FAKECALLSERVICEAPP() {
        // The keys are the text ids in decimal, as GetText builds them with to_string. One text
        // holds several phrases parted by "|", so their order within the string matters.
        Texts["2928"] = "Announcing|Hung up|Recording|Message|New announcement|Remote control|"
                        "Not saved: disk full|Not saved: write error|Cut short: disk full ($HOWMANY s)";
        Texts["2998"] = "Full disk: $CALLER|Write error: $CALLER|Cut short: $CALLER, $SECONDS s kept";
        Texts["10004"] = "Ondel";
        Texts["2951"] = "Receiving|Received|Pages|Nothing";
    }
    ~FAKECALLSERVICEAPP() override {
        // The hand-over threads use this object and Machine, so they must end before the members
        // go; destroying a thread that is still joinable would also terminate the program. A
        // pending delay is waited out here.
        for (std::thread &t : HandOvers)
            t.join();
    }

    // ---- the record of calls -------------------------------------------------------
    std::vector<std::string> Calls() {
        // Returns a copy, so the caller can walk it without the lock while services go on logging.
        std::lock_guard<std::mutex> g(Mu);
        return Log;
    }
    // Forgets the calls logged so far.
    void ClearLog() {
        // WaitFor and Count search from the start of the log, so clear it before waiting for a
        // second occurrence of the same line.
        std::lock_guard<std::mutex> g(Mu);
        Log.clear();
    }
    // The first logged call that starts with the prefix, waiting up to ms.
    std::string WaitFor(const std::string &prefix, int ms = 20000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // The log is searched before the clock is looked at, so a line already there is found
            // even with ms 0. A time-out gives "".
            for (const std::string &l : Calls())
                if (l.compare(0, prefix.size(), prefix) == 0)
                    return l;
            if (std::chrono::steady_clock::now() > until)
                return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The prefix is compared as plain text: "SetOwner 7" also counts a line "SetOwner 70 ONDEL",
    // so end the prefix with a blank after an id.
    int Count(const std::string &prefix) {
        int n = 0;
        for (const std::string &l : Calls())
            if (l.compare(0, prefix.size(), prefix) == 0)
                n++;
        return n;
    }
    // The record of a call id (NULL when none was made).
    HASH *Record(unsigned long id) {
        // The lock covers the lookup, not later use of the pointer. The record belongs to Records
        // and is gone after "DELETE ITEMID" or another AddRecord with the same id.
        std::lock_guard<std::mutex> g(Mu);
        auto it = Records.find(id);
        return it == Records.end() ? nullptr : it->second.get();
    }
    // A record made by hand (for tests without a line).
    HASH *AddRecord(unsigned long id, const char *callernumber) {
        // An id that is already there gets a fresh HASH and the old one is freed, so pointers to
        // the earlier record become invalid.
        std::lock_guard<std::mutex> g(Mu);
        std::unique_ptr<HASH> &r = Records[id];
        r.reset(new HASH);
        (*r)["@Handle"] = STRING((unsigned long)id);
        (*r)["CallerNumber"] = callernumber;
        (*r)["@Owner"] = "ONDEL";
        return r.get();
    }

    // A message record as the call list keeps it ("MESSAGE" of an own number).
    HASH *AddMessage(unsigned long id, const char *target, long long ltime, int seconds, const char *msgfile,
                     int seen) {
        // AddRecord takes Mu itself, so it has to return before the lock below is taken. The
        // fields set after it replace its owner "ONDEL" by "<NULL>", the value FinishCall leaves
        // as well.
        HASH *r = AddRecord(id, "0301234");
        std::lock_guard<std::mutex> g(Mu);
        (*r)["@Owner"] = "<NULL>";
        (*r)["Type"] = "MESSAGE";
        (*r)["TargetNumber"] = target;
        (*r)["LTime"] = STRING((unsigned long long)ltime);
        (*r)["HowMany"] = STRING(seconds);
        (*r)["MsgFile"] = msgfile;
        (*r)["MsgSeen"] = seen ? "1" : "0";
        return r;
    }
    // A value of a record ("" when there is no such record or key).
    std::string Value(unsigned long id, const char *key) {
        // Looks up and copies under one lock, so a test can poll a value while the service's
        // "SEEN" or "DELETE" lines come in. An empty value looks the same as a missing one.
        std::lock_guard<std::mutex> g(Mu);
        auto it = Records.find(id);
        if (it == Records.end() || !it->second->Exists(key))
            return "";
        const STRING *v = it->second->Get(key);
        return v && v->Buffer ? v->Buffer : "";
    }

    // ---- CALLSERVICEAPP ---------------------------------------------------------------
    STRING GetSetting(const char *key) override {
        // Returns a copy made under the lock, so a StoreSetting on another thread cannot change it
        // halfway. A key that is not set gives an empty STRING and leaves no trace in the log.
        std::lock_guard<std::mutex> g(Mu);
        const STRING *v = Settings.Exists(key) ? Settings.Get(key) : nullptr;
        return v ? *v : STRING("");
    }
    STRING GetText(int id) override {
        std::lock_guard<std::mutex> g(Mu);
        std::string k = std::to_string(id);
        const STRING *v = Texts.Exists(k.c_str()) ? Texts.Get(k.c_str()) : nullptr;
        return v ? *v : STRING("");
    }
    STRING GetMessagesDir() override { return STRING(MessagesDir.c_str()); }
    MUTEXSEM &GetOwnerLock() override { return OwnerLock; }
    HASH *FindCallRecord(unsigned long handle, int) override { return Record(handle); }
    int SetOwner(HASH *record, const char *owner) override {
        // The owner changes under the lock that GetOwnerLock gives the services, and the lock is
        // released before the line is logged.
        OwnerLock.Obtain();
        (*record)["@Owner"] = owner;
        OwnerLock.Release();
        Note("SetOwner " + Id(record) + " " + owner);
        return 1;
    }
    void SetCallStatus(HASH *record, const char *status) override {
        (*record)["Status"] = status;
        Note("SetCallStatus " + Id(record) + " " + status);
    }
    void FinishCall(HASH *record, const char *status, const char *kind) override {
        Note("FinishCall " + Id(record) + " " + (status ? status : "<none>") + " " + (kind ? kind : "<none>"));
        SetOwner(record, "<NULL>");
    }
    int DeviceInfoFunction(const char *line) override {
        Note(std::string("DeviceInfoFunction ") + line);
        char word[16] = "";
        unsigned long id = 0;
        int flag = 0;
        if (sscanf(line, "SEEN ITEMID %lu %d", &id, &flag) == 2) {
            // OwnerLock comes first and Mu second, here and in the branch below. Code that needs
            // both must keep this order, or two threads could block each other.
            OwnerLock.Obtain();
            std::lock_guard<std::mutex> g(Mu);
            auto it = Records.find(id);
            if (it != Records.end())
                (*it->second)["MsgSeen"] = STRING(flag);
            OwnerLock.Release();
        } else if (sscanf(line, "DELETE ITEMID %lu%15s", &id, word) >= 1) {
            // One converted field is enough, so "DELETE ITEMID 7" matches with or without a word
            // after the number. Erasing frees the HASH, and an unknown id does nothing.
            OwnerLock.Obtain();
            std::lock_guard<std::mutex> g(Mu);
            Records.erase(id);
            OwnerLock.Release();
        }
        return 0;
    }
    int DeviceInfoSubsysFunction(const char *line) override {
        Note(std::string("Subsys ") + line);
        // "RING FROM N0301234 TO 5551 ID 7 TYPE SOUND"
        char from[64] = "", to[64] = "";
        unsigned long id = 0;
        // All three fields must be read; any other line is logged, answered with 1 and makes no
        // record.
        if (sscanf(line, "RING FROM %63s TO %63s ID %lu", from, to, &id) != 3)
            return 1;
        // The record has to exist before the hand-over, so that the machine can find it by the id
        // it is given. "N0301234" is stored as caller number "0301234".
        AddRecord(id, CapiToNational(from).Buffer);
        int delay = HandOverDelayMs;
        if (Machine) {
            if (delay <= 0) {
                HandOver(id);
            } else {
                // Mu guards HandOvers here. The new thread needs Mu only later, in Note, so
                // starting it under the lock cannot block.
                std::lock_guard<std::mutex> g(Mu);
                HandOvers.emplace_back([this, id, delay] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    HandOver(id);
                });
            }
        }
        // The test's chosen answer to the ring line, returned whether or not a hand-over took
        // place or is still pending.
        return Action;
    }
    void NoticeToUser(const char *text) override { Note(std::string("Notice ") + (text ? text : "")); }
    int RunProgram(const char *cmdline, const char *args, const char *title, int wait) override {
        Note(std::string("RunProgram ") + cmdline + "|" + (args ? args : "<none>") + "|" + title + "|" +
             std::to_string(wait));
        return 1;
    }
    int IsInSchedule(const char *schedule) override {
        Note(std::string("IsInSchedule ") + schedule);
        return InSchedule;
    }
    STRING MakeFileName(const char *prefix, const char *number, const char *extension, const char *) override {
        // Drops the angle brackets, which file names on Windows may not hold, and numbers the
        // names so that two messages of one caller differ: prefix "MSG", number "<NULL>" and
        // ".wav" give "MSG-NULL-1.wav" on the first call.
        std::string n = number;
        std::string clean;
        for (char c : n)
            if (c != '<' && c != '>')
                clean += c;
        int seq = ++FileSeq;
        return STRING((std::string(prefix) + "-" + clean + "-" + std::to_string(seq) + extension).c_str());
    }
    STRING CapiToNational(const char *capi) override {
        // "I49301234" becomes "+49301234" and "N0301234" becomes "0301234". Any first character
        // but "I" and "<" is dropped unseen; empty numbers and placeholders such as "<n/a>" stay
        // as they are.
        std::string c = capi ? capi : "";
        if (c.empty() || c[0] == '<')
            return STRING(c.c_str());
        if (c[0] == 'I')
            return STRING(("+" + c.substr(1)).c_str());
        return STRING(c.substr(1).c_str());
    }
    int SaveLists(int calllist, int callers, int targets) override {
        Note("SaveLists " + std::to_string(calllist) + " " + std::to_string(callers) + " " + std::to_string(targets));
        return 1;
    }
    STRING GetDeviceCtrlId(int slot) override { return STRING(slot == 0 ? CtrlId.c_str() : CtrlId2.c_str()); }
    // The soft phone's: settings it changes, the shut-down flag, the
    // stored-call line of its outgoing calls.
    void StoreSetting(const char *key, const char *value) override {
        {
            // The inner block releases Mu before Note takes it again; without it the call would
            // lock itself out.
            std::lock_guard<std::mutex> g(Mu);
            Settings[key] = value ? value : "";
        }
        Note(std::string("StoreSetting ") + key);
    }
    int IsShuttingDown() override { return ShuttingDown; }
    STRING MakeListEvent(const char *caller, const char *called, int id, const char *type, const char *msgfile,
                         int seen, int count, unsigned long long time, const char *status) override {
        (void)time;
        // The time is left out of the line, so a test can compare the whole text without knowing
        // the clock.
        std::string line = std::string("ISDN CALL LIST ") + caller + " " + called + " " + std::to_string(id) + " " +
                           type + " " + (msgfile ? msgfile : "<NONE>") + " " + std::to_string(seen) + " " +
                           std::to_string(count) + " STATUS " + status;
        Note("MakeListEvent " + line);
        return STRING(line.c_str());
    }
    void DeviceInfoCallOutHandler(const char *line) override { Note(std::string("DeviceInfoCallOutHandler ") + line); }
    STRING GetFilesDir() override { return STRING(FilesDir.c_str()); }
    STRINGARRAY ListItemHandles(const char *number, const char *type) override {
        // Mu is held for the whole walk, so values are read with Get, which does not lock, and not
        // with Value. "*" stands for any target number, and the handles come in ascending order,
        // as the map keeps them.
        std::lock_guard<std::mutex> g(Mu);
        STRINGARRAY out;
        std::string n = number, t = type;
        for (auto &r : Records) {
            std::string rt = Get(*r.second, "Type"), rn = Get(*r.second, "TargetNumber");
            if (StringICompare(rt.c_str(), t.c_str(), 1) == 0 && (n == "*" || rn == n))
                out.AddItem(STRING((unsigned long)r.first));
        }
        return out;
    }
    int GetNotificationsOff() override { return NotificationsOff; }
    int PostUserMessage(unsigned int msg, unsigned long long wparam, long long lparam) override {
        Note("PostUserMessage " + std::to_string(msg) + " " + std::to_string(wparam) + " " + std::to_string(lparam));
        return 1;
    }
    int StartTimer(int id, int milliseconds) override {
        Note("StartTimer " + std::to_string(id) + " " + std::to_string(milliseconds));
        return 1;
    }
    void *GetWindowHandle() override { return WindowHandle; }
    void *WindowHandle = nullptr;

private:
    std::mutex Mu;
    MUTEXSEM OwnerLock;
    std::vector<std::string> Log;
    std::map<unsigned long, std::unique_ptr<HASH>> Records;
    std::vector<std::thread> HandOvers;
    std::atomic<int> FileSeq{0};

    void Note(const std::string &line) {
        std::lock_guard<std::mutex> g(Mu);
        Log.push_back(line);
    }
    // Takes no lock, so it can be used where Mu is already held. A missing key and a null Buffer
    // both give "".
    static std::string Get(HASH &h, const char *key) {
        const STRING *v = h.Exists(key) ? h.Get(key) : nullptr;
        return v && v->Buffer ? v->Buffer : "";
    }
    static std::string Id(HASH *record) {
        const STRING *h = record->Exists("@Handle") ? record->Get("@Handle") : nullptr;
        return h && h->Buffer ? h->Buffer : "?";
    }
    void HandOver(unsigned long id) {
        // Logged first, so the hand-over stands in the log before anything the machine does in
        // answer to it. The caller has checked that Machine is set.
        Note("HandOver " + std::to_string(id));
        Machine->SetCallRecord(CallerEntry);
        Machine->SetCallId(id);
    }
};
