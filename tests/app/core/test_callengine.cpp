// The call event engine in process, natively and under Wine: call event
// lines in, call records, results, window effects, hand-overs and network
// commands out. The window side, the system, the network objects and the call
// services are recording doubles writing into one journal, so the order of
// effects can be compared; the texts come from a table, the time from an
// injected clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/appcore.h"
#include "assertrecorder.h"
#include "merrow/devices/ios.h"

namespace fs = std::filesystem;

namespace {

// ---- files and values ------------------------------------------------------------------------

std::string ReadFile(const fs::path &path) {
    // Binary mode keeps the bytes as they are on the disk. The log and the list are compared with
    // "\r\n" in the expected text, and a text mode read under Wine would turn that into "\n" and
    // break the comparison.
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives a word of its own and not "", so a test can tell a log
    // that was never created from one that is empty. Several tests compare Log() with this word.
    if (!f)
        return "<missing>";
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces whatever the file held. The folder must be there already, as an ofstream creates none,
// so tests that write into a subfolder create it first.
void WriteFile(const fs::path &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// The length comes from StrLen and not from a closing zero. A STRING without a buffer gives "<no
// buffer>", so an expected "" matches only a string that really has a buffer of length 0.
std::string Str(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<no buffer>"; }

// A key that is not there gives "<missing>", so a check like EXPECT_EQ("", Value(r, "MsgFile"))
// proves two things: the key exists, and its value is empty. Find returns a negative index for an
// absent key, which must not reach GetValueAt.
std::string Value(const HASH &h, const char *key) {
    int i = h.Find(key);
    if (i < 0)
        return "<missing>";
    return Str(*h.GetValueAt(i));
}

// The separator and a closing zero, so that the pair can be added to a std::string like a literal.
// The cast is needed because the separator is a wide character on Windows.
const char kSep[] = {(char)fs::path::preferred_separator, 0};

// ---- the journal ------------------------------------------------------------------------------

class JOURNAL {
public:
    // The engine has threads of its own, so events and the reading of them are kept apart by the
    // lock. No method here calls another one of the class while it holds the lock, because a
    // std::mutex taken twice by one thread would hang.
    void Add(const std::string &event) {
        std::lock_guard<std::mutex> hold(Lock);
        Events.push_back(event);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> hold(Lock);
        std::vector<std::string> all;
        // The swap empties the journal in the same locked step that hands the events out. With a
        // copy followed by a clear in two steps, an event added in between would be lost; here it
        // lands either in this batch or in the next.
        all.swap(Events);
        return all;
    }
    std::vector<std::string> All() {
        std::lock_guard<std::mutex> hold(Lock);
        // A copy, made while the lock is held, so the caller can walk through it while other
        // threads go on adding.
        return Events;
    }
    // The events that begin with the prefix.
    std::vector<std::string> With(const std::string &prefix) {
        std::vector<std::string> found;
        // Works on the copy that All() returns and takes no lock itself. The order of the events
        // is kept, so a caller may compare the result as a sequence. An event shorter than the
        // prefix compares as different and is skipped.
        for (const std::string &e : All())
            if (e.compare(0, prefix.size(), prefix) == 0)
                found.push_back(e);
        return found;
    }
    bool Has(const std::string &prefix) { return !With(prefix).empty(); }
    void Clear() { Take(); }

private:
    std::mutex Lock;
    std::vector<std::string> Events;
};

// One event per line lets gtest show a line by line difference when two journals do not match,
// which is far easier to read than two printed vectors. An empty list gives "", so two empty
// journals compare as equal.
std::string Joined(const std::vector<std::string> &events) {
    std::string text;
    for (const std::string &e : events)
        text += e + "\n";
    return text;
}

// ---- doubles ------------------------------------------------------------------------------------

class ENGINEUI : public APPUI {
public:
    explicit ENGINEUI(JOURNAL &journal) : J(journal) {}
    // This value and the two below are the window's answers to the engine, set by a test before it
    // sends a line. SetUp puts the same starting values back, as the fixture object lives on
    // through the cases of a table.
    int Visible = 0;
    int Tray = 1;
    int PopupOpen = 0;
    std::vector<std::unique_ptr<POPUPREQUEST>> Requests;
    std::function<void(int)> OnSend;   // runs inside SendUserMessage

    void InfoBox(const STRING &title, const STRING &text) override { J.Add("box|" + Str(title) + "|" + Str(text)); }
    void ShowHelpTopic(int topic) override { J.Add("help|" + std::to_string(topic)); }
    void RunIntroWizard() override { J.Add("wizard"); }
    void ErrorBox(const STRING &title, const STRING &text) override {
        J.Add("error|" + Str(title) + "|" + Str(text));
    }
    void SetStatusText(int part, const STRING &text) override {
        J.Add("status|" + std::to_string(part) + "|" + Str(text));
    }
    void UpdateTitle() override { J.Add("title"); }
    // Questions of the engine about the window leave no trace in the journal, here and in
    // HasTrayIcon. How often the engine asks is therefore free to change without breaking a
    // comparison of the whole journal.
    int IsVisibleOnScreen() override { return Visible; }
    // The event holds the handle, the sort flag and the caller text, as in "row+|2001|1|Jones
    // [0305555]". With the prefix "row+|2001|1|" a test can look for the row without knowing the
    // text.
    void InsertCallRow(const HASH &record, int sort) override {
        J.Add("row+|" + Value(record, "@Handle") + "|" + std::to_string(sort) + "|" +
              Value(record, "CallerDescription"));
    }
    void RemoveCallRow(unsigned long handle) override { J.Add("row-|" + std::to_string(handle)); }
    void UpdateCallRowImage(const HASH &record) override {
        J.Add("image|" + Value(record, "@Handle") + "|" + Value(record, "Type") + "|" + Value(record, "MsgSeen"));
    }
    void SetCallRowStatus(unsigned long handle, const STRING &status) override {
        J.Add("rowstatus|" + std::to_string(handle) + "|" + Str(status));
    }
    void FitCallColumns(int fit, int hide) override {
        J.Add("fit|" + std::to_string(fit) + "|" + std::to_string(hide));
    }
    int HasTrayIcon() override { return Tray; }
    void SetTrayIcon(int id) override { J.Add("trayicon|" + std::to_string(id)); }
    void SetTrayTooltip(const STRING &text) override { J.Add("tooltip|" + Str(text)); }
    void PostPopupRequest(int message, POPUPREQUEST *request) override {
        J.Add("post|" + std::to_string(message) + "|" + std::to_string(request->Handle) + "|" +
              std::to_string(request->TargetIndex) + "|" +
              (request->HasCaller ? Value(request->Caller, "Name") : std::string("<none>")));
        // Ownership passes to the double here. The request lives until SetUp clears the vector or
        // the fixture ends, so a test can look into it long after the ring line has returned;
        // nobody else may delete it.
        Requests.emplace_back(request);
    }
    void SendUserMessage(int message) override {
        J.Add("send|" + std::to_string(message));
        // Calling an empty std::function throws, hence the check. The hook runs on the sender's
        // thread before the send returns, so a test can read the record and the log exactly as
        // they are at that step.
        if (OnSend)
            OnSend(message);
    }
    void RestoreWindow() override { J.Add("restore"); }
    void SetTimer(int id, int ms) override { J.Add("timer|" + std::to_string(id) + "|" + std::to_string(ms)); }
    void KillTimer(int id) override { J.Add("kill|" + std::to_string(id)); }
    // The answer tells the engine whether a popup is open. The cancel tests depend on it: with 0
    // the engine sets no timer 1, with 1 it sets one for most of the reasons in their table.
    int StopPopupBlinking() override {
        J.Add("stopblink");
        return PopupOpen;
    }
    void SetSoftPhoneDisplay(const STRING &text) override { J.Add("phone|" + Str(text)); }

private:
    JOURNAL &J;
};

class ENGINESYSTEM : public APPSYSTEM {
public:
    explicit ENGINESYSTEM(JOURNAL &journal) : J(journal) {}
    std::string Separator;   // empty: the system cannot give one
    std::mutex SoundLock;
    std::condition_variable SoundPlayed;
    // Kept out of the journal on purpose of order: sounds are played on another thread, so their
    // place among the other events would differ from run to run and no whole journal could be
    // compared.
    std::vector<std::string> Sounds;

    // Fixed answers, here and in the next methods, so that no result depends on the machine the
    // tests run on.
    int GetWindowsVersion() override { return 5; }
    unsigned long GetSysColor(int) override { return 0; }
    int GetScreenDpiY() override { return 96; }
    int GetLocation(STRING &, STRING &) override { return 0; }
    // Sealing reports success and hands back the clear text, while unsealing returns 0 and leaves
    // its output alone. A test that needs a secret to survive a save and a load would have to give
    // this double a working pair first.
    int ProtectSecret(const STRING &clear, STRING &sealed) override {
        sealed = clear;
        return 1;
    }
    int UnprotectSecret(const STRING &, STRING &) override { return 0; }
    // Nothing is started; the command line is written down and success is reported. Missing or
    // empty arguments add no blank, and a null pointer becomes "" because a std::string must not
    // be made from null. Example: "run|notify.exe +49305555 SOUND|Ondel Test|0".
    int StartProgram(const char *program, const char *arguments, const char *title, int, int waitms) override {
        std::string line = program ? program : "";
        if (arguments && *arguments)
            line += std::string(" ") + arguments;
        J.Add("run|" + line + "|" + (title ? title : "") + "|" + std::to_string(waitms));
        return APP_PROGRAM_STARTED;
    }
    int PlaySound(const char *file) override {
        // Takes the sounds' own lock, the one WaitForSounds sleeps on. Adding and waking under the
        // same lock means a waiting test cannot miss a sound that arrives between its check and
        // its sleep.
        std::lock_guard<std::mutex> hold(SoundLock);
        Sounds.push_back(file ? file : "");
        SoundPlayed.notify_all();
        return 1;
    }
    int GetListSeparator(STRING &separator) override {
        // With no separator the output stays untouched and 0 is returned. The log then falls back
        // to ";", which the second row of LogLinesPlainAndCsv expects.
        if (Separator.empty())
            return 0;
        separator = STRING(Separator.c_str());
        return 1;
    }
    void WakeupHarddisk(const char *) override { J.Add("wakeupdisk"); }
    void WakeupScreensaver() override { J.Add("wakeupscreen"); }
    void SetScrollLock(int state) override { J.Add("scrolllock|" + std::to_string(state)); }

    // The sounds played once n of them were, waiting at most 10 s.
    std::vector<std::string> WaitForSounds(size_t n) {
        std::unique_lock<std::mutex> hold(SoundLock);
        // The condition is checked before sleeping and again after each wake-up, so sounds that
        // were played before the call count too, and n = 0 returns at once. After a timeout the
        // list is returned as it stands, and the caller's comparison then shows what is lacking.
        SoundPlayed.wait_for(hold, std::chrono::seconds(10), [&] { return Sounds.size() >= n; });
        return Sounds;
    }

private:
    JOURNAL &J;
};

class FAKELINK : public NETWORKLINK {
public:
    // The name begins each event of the link. It tells the shared network object ("net|...") from
    // a link opened to a single computer ("to PC 7|..."), and so shows whether a line went to
    // everybody or to one client.
    FAKELINK(JOURNAL &journal, const std::string &name) : J(journal), Name(name) {}
    int SendCommand(const char *command) override {
        J.Add(Name + "|" + (command ? command : ""));
        return 1;
    }

private:
    JOURNAL &J;
    std::string Name;
};

class FAKEFACTORY : public NETWORKFACTORY {
public:
    explicit FAKEFACTORY(JOURNAL &journal) : J(journal) {}
    // Makes a new link for each call and keeps no pointer to it, so it is up to the caller to
    // release it. The "open|" event comes first, which lets a test check that the link was opened
    // before anything was sent.
    NETWORKLINK *OpenTo(const char *computer) override {
        J.Add(std::string("open|") + computer);
        return new FAKELINK(J, std::string("to ") + computer);
    }

private:
    JOURNAL &J;
};

class FAKESERVICE : public CALLSERVICE {
public:
    FAKESERVICE(JOURNAL &journal, const char *kind, const char *number) : J(journal), Kind(kind), Number(number) {}
    STRING GetNumber() override { return STRING(Number.c_str()); }
    void SetCallRecord(const HASH *caller) override {
        J.Add("svc-record|" + Kind + "|" + Number + "|" + (caller ? Value(*caller, "Name") : std::string("<none>")));
    }
    void SetCallId(unsigned long id) override { J.Add("svc-id|" + Kind + "|" + Number + "|" + std::to_string(id)); }
    int RejectCall() override { return 0; }
    // Zero in Answering means that the device has answered nothing. The first half of the test
    // keeps a call with id 0 from matching that state.
    int TakesCall(unsigned long id) override { return Answering && id == Answering; }
    unsigned long Answering = 0;   // the call id whose call its device has answered

private:
    JOURNAL &J;
    std::string Kind, Number;
};

// The core with the two hooks the main window fills.
class TESTCORE : public APPCORE {
public:
    // The base class gets plain pointers to the doubles and the journal is held by reference, so
    // the doubles have to outlive the core. The fixture sees to this in TearDown.
    TESTCORE(JOURNAL &journal, APPUI *ui, APPTEXTS *texts, APPSYSTEM *system)
        : APPCORE(ui, texts, system), J(journal) {}
    void SetChannelStatus(const STRING &status) override { J.Add("channel|" + Str(status)); }
    void CancelFaxJob(unsigned long id) override { J.Add("canceljob|" + std::to_string(id)); }
    // The lock every write of the files takes.
    MUTEXSEM &Saves() { return SaveLock; }
    // The list writer's failed writes in a row.
    int FailedWrites() {
        // The counter belongs to the list writer, which changes it on its own thread, so it is
        // read under the writer's lock and returned as a copy.
        WriterLock.Obtain();
        int n = WriterFailed;
        WriterLock.Release();
        return n;
    }

private:
    JOURNAL &J;
};

// ---- the clock ------------------------------------------------------------------------------------

// 2010-10-04 12:30:45 UTC, and no zone offset: local time is UTC.
const long long kNow = 1286195445LL;
// Atomic because the engine's threads may ask for the time while a test or SetUp sets it. A test
// can move the time by storing another value; SetUp goes back to kNow.
std::atomic<long long> gNow{kNow};
// Takes the place of a stored id counter and lives in memory. SetUp does not reset it, so it
// carries on from one test to the next in the same process; no expectation here may rest on its
// value.
std::atomic<unsigned long> gIdCounter{0};
long long TestNow() { return gNow; }
long TestZone(long long) { return 0; }
unsigned long TestLoadId() { return gIdCounter; }
void TestStoreId(unsigned long counter) { gIdCounter = counter; }
// With an offset of 0 the expected times hold in any time zone. kNow is 45045 s into its day,
// which is 12 h, 30 min and 45 s, so a ring shows "12:30" in the tray tooltip.
const OSYSCLOCK kClock = {TestNow, NULL, TestZone, TestLoadId, TestStoreId};

// ---- the fixture ------------------------------------------------------------------------------------

class EngineTest : public ::testing::Test {
public:
    fs::path Work;
    // Members are built in the order of their declaration, and the doubles below take a reference
    // to the journal, so it has to stand before them. Core comes after the doubles for the
    // opposite reason: it is destroyed before them.
    JOURNAL J;
    ENGINEUI Ui{J};
    TEXTTABLE Texts;
    ENGINESYSTEM System{J};
    FAKELINK Net{J, "net"};
    FAKEFACTORY Factory{J};
    std::vector<std::unique_ptr<FAKESERVICE>> Services;
    std::unique_ptr<TESTCORE> Core;
    const OSYSCLOCK *PreviousClock = NULL;

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder bears the name of the suite and the test, so tests running side by side in
        // several processes do not meet in the same files. TearDown leaves it in place, and a
        // failed test's files can be looked at afterwards.
        Work = fs::current_path() / (std::string(info->test_suite_name()) + "." + info->name());
        // Clears what an earlier run or an earlier case of a table has left. Without this, checks
        // such as "the list file does not exist yet" would see an old file.
        fs::remove_all(Work);
        fs::create_directories(Work);
        // Set before the core is made, so that the list, the settings and the message files are
        // looked for in this test's folder and not in the current one.
        gFilesDir = STRING(Work.string().c_str());
        gNow = kNow;
        // Keeps the clock that was in force, for TearDown. SetUp and TearDown must come in pairs:
        // two SetUps in a row would save the test clock as the previous one, and it would then
        // stay installed after the test.
        PreviousClock = OSYS::SetClock(&kClock);
        // The doubles start over (tables run SetUp again for each case).
        J.Clear();
        Ui.Visible = 0;
        Ui.Tray = 1;
        Ui.PopupOpen = 0;
        Ui.Requests.clear();
        Ui.OnSend = nullptr;
        System.Separator.clear();
        {
            // The same lock PlaySound takes, since ring sounds come in from another thread.
            std::lock_guard<std::mutex> hold(System.SoundLock);
            System.Sounds.clear();
        }
        // The states are one text, parted by bars, and the engine picks by position: a new ring
        // gets "Ringing", a call dropped after 12 s "Hung up after 12 s", a call still ringing at
        // the end "Busy". The tests compare these words, so a change here has to be followed in
        // their expectations.
        Texts.Set(IDS_ITEMSTATES, "Ringing|Hung up after $SEC s|Answered elsewhere|Busy|Rejected|Ignored");
        Texts.Set(IDS_UNKNOWNNUMBER, "Unknown");
        Texts.Set(IDS_SUPPRESSEDNUMBER, "Suppressed");
        Texts.Set(IDS_ANSWERPHONESTATES, "Announcing|Hung up|Recording|Message of $HOWMANY s");
        // The first six fields are mere fillers. A ring uses the seventh, and with $NUMBER
        // replaced it becomes "Call from Jones [0305555]" on the soft phone's display.
        Texts.Set(IDS_SOFTPHONESTATES, "0|1|2|3|4|5|Call from $NUMBER");
        Texts.Set(IDS_FAXRECEIVESTATES, "Waiting|Receiving|Fax of $HOWMANY pages");
        Texts.Set(IDS_SERVERTOOOLD, "The server is too old");
        Texts.Set(IDS_TOOLTIPPREFIX, "Ondel");
        Texts.Set(IDS_APPTITLE, "Ondel Test");
        Core.reset(new TESTCORE(J, &Ui, &Texts, &System));
        Core->ProgramFolder = STRING(Work.string().c_str());
        // The folder was emptied above, so this starts the core without settings from an earlier
        // run. The calls of Set follow afterwards, because loading could otherwise replace their
        // values.
        Core->LoadSettings();
        // Without a delay the light goes off in the same step that stops the blinking, and no
        // timer 8 is needed. The test of the light's own timing sets 1000 again.
        Core->ScrollLockOffDelayMs = 0;
        // These four values decide how numbers are turned: N301234 on the line becomes 0301234 for
        // the address book and +49301234 as the canonical form, while 0407777 gives +49407777.
        Set("LocalCountry", "49");
        Set("LocalAreaCode", "30");
        Set("LocalLongDistance", "0");
        Set("LocalInternational", "00");
        Set("Logfile", (Work / "calls.log").string().c_str());
    }
    void TearDown() override {
        // The core goes first, while the services, the folder and the clock it works with are
        // still there. It finishes a write that was handed to the list writer before it goes, and
        // with gFilesDir already back at "." that write would miss the test's folder.
        Core.reset();
        Services.clear();
        OSYS::SetClock(PreviousClock);
        gFilesDir = STRING(".");
    }

    // Changes the settings in memory. Nothing is written to the disk by it, which is why a test
    // can still demand afterwards that "ondel.cfg" does not exist.
    void Set(const char *key, const char *value) { (*Core->pState)[key] = STRING(value); }
    std::string Setting(const char *key) { return Value(*Core->pState, key); }

    // An own number, an address-book entry or a call record from key/value pairs.
    typedef std::vector<std::pair<std::string, std::string>> VALUES;
    static HASH Make(const VALUES &values) {
        HASH h;
        for (const auto &v : values)
            h[v.first.c_str()] = STRING(v.second.c_str());
        return h;
    }
    void AddTarget(const VALUES &values) {
        // The given values are set first and the entry is completed afterwards, the same way as in
        // AddCaller. AddRecord does it the other way round.
        HASH h = Make(values);
        APPCORE::CompleteTargetEntry(h);
        Core->Targets.AddItem(h);
    }
    void AddCaller(const VALUES &values) {
        HASH h = Make(values);
        CALLERS::CompleteEntry(h);
        Core->Callers.AddItem(h);
    }
    void AddRecord(const VALUES &values) {
        HASH h;
        // Completed before the test's values are written, so that these win over the defaults. A
        // record made with nothing but a handle has "<NULL>" as its owner, and tests that need
        // another owner call SetOwner afterwards.
        APPCORE::CompleteCallRecord(h);
        for (const auto &v : values)
            h[v.first.c_str()] = STRING(v.second.c_str());
        Core->CallList.AddItem(h);
    }
    // Points into the list, or is null when no record has this handle. The pointer is good only
    // while the record stays there: a ring that trims the list or a DELETE line ends it, so fetch
    // it again after such a line.
    HASH *Record(const char *handle) { return Core->FindCallRecord(STRING(handle).ToULong(), 0); }
    std::string RecordValue(const char *handle, const char *key) {
        HASH *r = Record(handle);
        return r ? Value(*r, key) : "<no record>";
    }
    int Count() { return Core->CallList.GetItemCount(); }
    // Needs at least one record, as the index would be -1 in an empty list. Tests therefore check
    // Count() with an ASSERT before they look at the newest record.
    HASH &Last() { return *Core->CallList.GetItem(Count() - 1); }

    void AddService(int answerphone, int slot, const char *number) {
        // The vector owns the service, and the core's array only points to it. The slot is
        // independent of the position of the own number in Targets; the engine finds the service
        // by the number that GetNumber returns.
        Services.emplace_back(new FAKESERVICE(J, answerphone ? "fon" : "fax", number));
        (answerphone ? Core->pAnswerphones : Core->pFaxmachines)[slot] = Services.back().get();
    }
    // The usual own numbers, services and address book (no ring sounds: a
    // test that has them waits for them, as they play on their own thread).
    void Standard() {
        // The three own numbers get the indexes 0, 1 and 2. A number that a test adds after this
        // call has index 3, and this is the 3 in "post|1025|2001|3|Jones".
        AddTarget({{"Number", "5551"}, {"Name", "Office"}});
        AddTarget({{"Number", "5552"}, {"Name", "Fax line"}, {"DoFaxmachine", "1"}, {"FaxIgnoreSuppressed", "1"}});
        AddTarget({{"Number", "5553"}, {"Name", "Home"}, {"Ignore", "1"}});
        AddService(1, 0, "5551");
        // Slot 3, with 1 and 2 left empty: the search for the machine of 5553 has to get across
        // the gap.
        AddService(1, 3, "5553");
        AddService(0, 0, "5552");
        AddCaller({{"Number", "0301234"}, {"Name", "Smith"}, {"Comment", "Plumber"}});
        // Callers who suppress their number can have an entry too, under this fixed word. Its name
        // and its icon 205 then appear in the record, where callers without an icon of their own
        // show 400 for a known own number.
        AddCaller({{"Number", "<suppressed>"}, {"Name", "Anonymous"}, {"CustomIcon", "205"}});
        AddCaller({{"Number", "0407000"}, {"Name", "Pest"}, {"AutoReject", "1"}});
        AddCaller({{"Number", "0409000"}, {"Name", "Quiet"}, {"NoPopup", "1"}});
    }
    fs::path CallListFile() { return Work / "recentcalls.inf"; }
    std::string Log() { return ReadFile(Work / "calls.log"); }
};

// ---- incoming calls: lines to records, results and effects --------------------------------------

struct RINGCASE {
    const char *Name;
    // Runs after Standard() and before the line is sent, so a case can change a setting or add
    // files on top of the usual data.
    std::function<void(EngineTest &)> Setup;
    const char *Line;
    int Result;
    // The record added (Caller NULL: none).
    const char *Caller, *Canonical, *CallerNumber, *Target, *TargetNumber, *Icon;
    bool Popup;           // popup and agent requests posted
    const char *Handed;   // the service that got the call id, NULL: none
};

TEST_F(EngineTest, RingLinesGiveTheirRecordsResultsAndEffects) {
    auto none = [](EngineTest &) {};
    const RINGCASE cases[] = {
        {"known caller with the number", none, "RING FROM N301234 TO 5551 ID 1001 TYPE SOUND", 0,
         "Smith [0301234]", "+49301234", "0301234", "Office", "5551", "400", true, "fon|5551"},
        {"known caller without the number", [](EngineTest &t) { t.Set("ShowNumberForKnownCallers", "0"); },
         "RING FROM N301234 TO 5551 ID 1002 TYPE SOUND", 0, "Smith", "+49301234", "0301234", "Office", "5551", "400",
         true, "fon|5551"},
        {"caller not in the book", none, "RING FROM N407777 TO 5551 ID 1003 TYPE SOUND", 0, "0407777", "+49407777",
         "0407777", "Office", "5551", "400", true, "fon|5551"},
        {"caller not in the book, with the place of the area code",
         [](EngineTest &t) {
             // Both files get the same lines, so the case does not depend on which of the two
             // LoadLocations reads.
             for (const char *file : {"areacodesenglish.dat", "areacodesgerman.dat"})
                 WriteFile(t.Work / file, "; test areas\n49 40 Hamburg\n49 * Germany\n");
             // Has to follow the writing of the files. The line "49 40 Hamburg" then splits
             // +49407777 after the area code, which gives "040-7777 [Hamburg]" in place of
             // "0407777".
             t.Core->LoadLocations();
         },
         "RING FROM N407777 TO 5551 ID 1003 TYPE SOUND", 0, "040-7777 [Hamburg]", "+49407777", "0407777", "Office",
         "5551", "400", true, "fon|5551"},
        {"international caller", none, "RING FROM I4171234 TO 5551 ID 1003 TYPE SOUND", 0, "+4171234",
         "+4171234", "+4171234", "Office", "5551", "400", true, "fon|5551"},
        {"suppressed with a book entry", none, "RING FROM <suppressed> TO 5551 ID 1004 TYPE SOUND", 0, "Anonymous",
         "+<suppressed>", "<suppressed>", "Office", "5551", "205", true, "fon|5551"},
        {"lone type letter", none, "RING FROM N TO 5551 ID 1005 TYPE SOUND", 0, "Unknown", "+<unknown>", "",
         "Office", "5551", "400", true, "fon|5551"},
        {"lone type letter with IgnoreUnknown", [](EngineTest &t) { t.Set("IgnoreUnknown", "1"); },
         "RING FROM N TO 5551 ID 1006 TYPE SOUND", 1, NULL, NULL, NULL, NULL, NULL, NULL, false, NULL},
        {"no own number with IgnoreUnlistedTargets", [](EngineTest &t) { t.Set("IgnoreUnlistedTargets", "1"); },
         "RING FROM N301234 TO 9999 ID 1007 TYPE SOUND", 1, NULL, NULL, NULL, NULL, NULL, NULL, false, NULL},
        {"no own number", none, "RING FROM N301234 TO 9999 ID 1008 TYPE SOUND", 0, "Smith [0301234]", "+49301234",
         "0301234", "9999", "9999", "0", true, NULL},
        {"own number set to Ignore", none, "RING FROM N301234 TO 5553 ID 1009 TYPE SOUND", 1, "Smith [0301234]",
         "+49301234", "0301234", "Home", "5553", "400", true, "fon|5553"},
        {"caller with AutoReject", none, "RING FROM N407000 TO 5551 ID 1010 TYPE SOUND", 3, "Pest [0407000]",
         "+49407000", "0407000", "Office", "5551", "400", true, "fon|5551"},
        {"caller with NoPopup", none, "RING FROM N409000 TO 5551 ID 1011 TYPE SOUND", 0, "Quiet [0409000]",
         "+49409000", "0409000", "Office", "5551", "400", false, "fon|5551"},
        {"fax number refusing a suppressed caller", none, "RING FROM <suppressed> TO 5552 ID 1012 TYPE IMAGE", 1,
         "Anonymous", "+<suppressed>", "<suppressed>", "Fax line", "5552", "205", true, "fax|5552"},
        {"unknown called number", none, "RING FROM N301234 TO <unknown> ID 1013 TYPE SOUND", 0, "Smith [0301234]",
         "+49301234", "0301234", "Unknown", "Unknown", "0", true, NULL},
        {"fax calls ignored", [](EngineTest &t) { t.Set("IgnoreCalltypeFax", "1"); },
         "RING FROM N301234 TO 5552 ID 1014 TYPE IMAGE", 1, NULL, NULL, NULL, NULL, NULL, NULL, false, NULL},
        {"unlisted callers ignored", [](EngineTest &t) { t.Set("IgnoreUnlistedCallers", "1"); },
         "RING FROM N407777 TO 5551 ID 1015 TYPE SOUND", 1, NULL, NULL, NULL, NULL, NULL, NULL, false, NULL},
        {"caller text that is no number", none, "RING FROM I49301234;calc TO 5551 ID 1016 TYPE SOUND", 0, "Unknown",
         "+<unknown>", "", "Office", "5551", "400", true, "fon|5551"},
        {"called text that is no number", none, "RING FROM N301234 TO 5551&x ID 1017 TYPE SOUND", 0,
         "Smith [0301234]", "+49301234", "0301234", "Unknown", "Unknown", "0", true, NULL},
    };
    for (const RINGCASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // Ends the SetUp of the test framework in the first round and that of the case before in
        // later ones; the framework's own TearDown ends the last. In this way the cases begin with
        // a new core, an empty list and an empty folder.
        TearDown();
        SetUp();
        Standard();
        c.Setup(*this);
        // Drops what the preparation of the case has put into the journal, so the checks below see
        // effects of the ring line and nothing else.
        J.Clear();
        int before = Count();
        EXPECT_EQ(c.Result, Core->DeviceInfoFunction(c.Line));
        // Words are counted from 0: in "RING FROM N301234 TO 5551 ID 1001" the word 6 is 1001. The
        // temporary STRING lives to the end of this statement, long enough for its buffer to be
        // copied.
        std::string id = STRING(c.Line).Word(6).Buffer;
        if (c.Caller) {
            // An ASSERT and not an EXPECT: without a new record, Last() would read the wrong one
            // or none at all.
            ASSERT_EQ(before + 1, Count());
            const HASH &r = Last();
            EXPECT_EQ(c.Caller, Value(r, "CallerDescription"));
            EXPECT_EQ(c.Canonical, Value(r, "Canonical"));
            EXPECT_EQ(c.CallerNumber, Value(r, "CallerNumber"));
            EXPECT_EQ(c.Target, Value(r, "TargetDescription"));
            EXPECT_EQ(c.TargetNumber, Value(r, "TargetNumber"));
            EXPECT_EQ(c.Icon, Value(r, "CustomIcon"));
            EXPECT_EQ(id, Value(r, "@Handle"));
            // "ONDEL" as the owner means that the call is ringing and no call service has claimed
            // it yet. A cancel may finish a record in this state, and trimming passes over it.
            EXPECT_EQ("ONDEL", Value(r, "@Owner"));
            EXPECT_EQ("Ringing", Value(r, "Status"));
            EXPECT_EQ(std::to_string(kNow), Value(r, "LTime"));
            EXPECT_EQ(Str(OSYS::GetDateTimeString(kNow)), Value(r, "DateTime"));
            EXPECT_EQ("0", Value(r, "HowMany"));
            EXPECT_EQ("", Value(r, "MsgFile"));
            EXPECT_EQ(1u, J.With("row+|" + id + "|1|").size());
        } else {
            // An ignored call must leave neither a record nor a row; either of them alone would
            // put the list and the window out of step.
            EXPECT_EQ(before, Count());
            EXPECT_FALSE(J.Has("row+"));
        }
        // A caller with NoPopup suppresses both requests, 1025 and 1026. This differs from
        // PopupOpenMode, which holds back 1025 alone, as PopupModesAndTheClickProgram shows.
        EXPECT_EQ(c.Popup, J.Has("post|1025|" + id));
        EXPECT_EQ(c.Popup, J.Has("post|1026|" + id));
        std::vector<std::string> handed = J.With("svc-id|");
        // Exactly one service gets the id. This holds for calls to be ignored or rejected as well:
        // the rows for 5553 (result 1) and for the caller with AutoReject (result 3) expect the
        // hand-over too.
        if (c.Handed) {
            EXPECT_EQ(std::vector<std::string>{std::string("svc-id|") + c.Handed + "|" + id}, handed);
        } else {
            EXPECT_TRUE(handed.empty()) << Joined(handed);
        }
        // Every ring line, ignored ones too: the list is written (by the
        // list writer) and the id kept.
        Core->WaitForSaves();
        EXPECT_TRUE(fs::exists(CallListFile()));
        EXPECT_EQ(id, Setting("NetworkClientLastId"));
    }
}

TEST_F(EngineTest, ALiveRingLeavesItsWriteToTheListWriter) {
    Standard();
    // While the files cannot be written, rings still return at once: their
    // write is handed over (this thread holds the lock every write takes, so
    // a write done in the ring itself would go through here and be seen).
    Core->Saves().Obtain(-1);
    EXPECT_EQ(0, Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 3001 TYPE SOUND"));
    EXPECT_EQ(0, Core->DeviceInfoFunction("RING FROM N407777 TO 5551 ID 3002 TYPE SOUND"));
    // Looks while the lock is still held. After the release the writer may write at any moment,
    // and the file's absence would prove nothing.
    EXPECT_FALSE(fs::exists(CallListFile())) << "written on the ring's thread";
    Core->Saves().Release();
    // Must come after the release. The writer needs the lock to get its work done, so waiting for
    // it while this thread holds the lock would not end.
    Core->WaitForSaves();
    std::string saved = ReadFile(CallListFile());
    EXPECT_NE(std::string::npos, saved.find("@Handle=3001")) << saved;
    EXPECT_NE(std::string::npos, saved.find("@Handle=3002")) << saved;
    // The settings are saved with the list: the last id 3002 is in the file, so a client knows
    // after a restart from which call on to ask the server.
    EXPECT_NE(std::string::npos, ReadFile(Work / "ondel.cfg").find("NetworkClientLastId=3002"));

    // A write handed over just before the end is done before the core goes.
    Core->Saves().Obtain(-1);
    EXPECT_EQ(0, Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 3003 TYPE SOUND"));
    Core->Saves().Release();
    // No WaitForSaves here on purpose of the check: the core's destructor alone has to see that
    // the write is done. TearDown resets the empty pointer once more, which does nothing.
    Core.reset();
    EXPECT_NE(std::string::npos, ReadFile(CallListFile()).find("@Handle=3003"));
}

TEST_F(EngineTest, AListWriteThatFailedIsTriedAgain) {
    Standard();
    // Something holds the call list's name (here a folder in its place; a
    // reader or a virus scanner holding the file does the same): the
    // ring's write fails.
    fs::create_directories(CallListFile() / "held");
    // The ring itself still succeeds. The failure happens later on the writer's thread and shows
    // in nothing but the counter read below.
    EXPECT_EQ(0, Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 3001 TYPE SOUND"));
    // Looks every 10 ms for at most 6000 rounds, about a minute, and goes on as soon as the
    // counter has risen. A fixed sleep would be either too short on a slow machine or a waste on a
    // fast one.
    for (int i = 0; i < 6000 && Core->FailedWrites() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_LT(0, Core->FailedWrites()) << "the write did not fail";
    // The name comes free between two tries (no try runs while the test
    // holds the writes' lock): the writer's next try writes the list.
    Core->Saves().Obtain(-1);
    fs::remove_all(CallListFile());
    Core->Saves().Release();
    Core->WaitForSaves();
    // The counter holds failures in a row, so one write that succeeds brings it back to 0.
    EXPECT_EQ(0, Core->FailedWrites());
    EXPECT_NE(std::string::npos, ReadFile(CallListFile()).find("@Handle=3001"));
}

TEST_F(EngineTest, LiveCallTakesItsStepsInOrder) {
    Standard();
    AddTarget({{"Number", "5554"},
               {"Name", "Shop"},
               {"Sound", "shop.wav"},
               {"RunProg", "1"},
               {"Program", "notify.exe"},
               {"ProgParm", "$fromcanonical $calltype"}});
    // An answering machine and a fax machine share the number 5554, in slots of different
    // positions. Both are handed the call, the answering machine first.
    AddService(1, 5, "5554");
    AddService(0, 7, "5554");
    // A caller has the program and its arguments in one text, an own number has them in two,
    // Program and ProgParm. Both texts get their $ words replaced before the start.
    AddCaller({{"Number", "0305555"}, {"Name", "Jones"}, {"Sound", "jones.wav"}, {"RunProg", "log.exe $tonumber $fromcanonical"}});
    Set("RestoreOnCall", "1");
    Set("WakeupScreensaver", "1");
    Ui.Visible = 0;
    J.Clear();
    EXPECT_EQ(0, Core->DeviceInfoFunction("RING FROM N305555 TO 5554 ID 2001 TYPE SOUND"));
    // The whole path of a live ring. The services get the record and the id before the popup, the
    // programs and the row are dealt with, so a machine need not wait for the window. The 3 in the
    // requests is the index of the own number "Shop" after the three from Standard().
    const std::vector<std::string> expected = {
        "wakeupdisk",
        "wakeupscreen",
        "svc-record|fon|5554|Jones",
        "svc-id|fon|5554|2001",
        "svc-record|fax|5554|Jones",
        "svc-id|fax|5554|2001",
        "tooltip|Ondel - Jones [0305555]  12:30",
        "phone|Call from Jones [0305555]",
        "post|1025|2001|3|Jones",
        "send|1029",
        "post|1026|2001|3|Jones",
        "restore",
        "run|notify.exe +49305555 SOUND|Ondel Test|0",
        "run|log.exe 5554 +49305555|Ondel Test|0",
        "row+|2001|1|Jones [0305555]",
        "fit|1|0",
    };
    // Compares the complete journal, so an additional effect fails the test just as a lacking or
    // misplaced one does. A new effect of a ring has to be entered in the list above at its place.
    EXPECT_EQ(Joined(expected), Joined(J.All()));
    // The ring sounds play on their own thread: the own number's, then the caller's.
    EXPECT_EQ((std::vector<std::string>{"shop.wav", "jones.wav"}), System.WaitForSounds(2));
    EXPECT_EQ("Ondel - Jones [0305555]  12:30", Str(Core->GetLastCallText()));
    // Empty because "Shop" has no ProgClick: its program was started at once, and nothing is left
    // for a click on the popup.
    EXPECT_EQ("", Str(Core->GetClickProgram()));
    // Saved at once, by the list writer.
    Core->WaitForSaves();
    EXPECT_NE(std::string::npos, ReadFile(CallListFile()).find("@Handle=2001"));
}

TEST_F(EngineTest, RingSoundsOfTheOwnNumberAndTheCaller) {
    struct {
        const char *Own, *Caller;
        std::vector<std::string> Played;
    } const cases[] = {
        {"own.wav", "caller.wav", {"own.wav", "caller.wav"}},
        {"", "caller.wav", {"caller.wav"}},   // the caller's sound also without the own number's
        {"own.wav", "", {"own.wav"}},
        {"", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Own) + "/" + c.Caller);
        TearDown();
        SetUp();
        AddTarget({{"Number", "5551"}, {"Sound", c.Own}});
        AddCaller({{"Number", "0301234"}, {"Name", "Smith"}, {"Sound", c.Caller}});
        Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 7 TYPE SOUND");
        if (c.Played.empty()) {
            // That something does not happen cannot be waited for. The pause gives a sound started
            // by mistake the time to arrive; the call with 0 below then returns the list at once,
            // read under its lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(System.WaitForSounds(0).empty());
        } else {
            EXPECT_EQ(c.Played, System.WaitForSounds(c.Played.size()));
        }
    }
}

TEST_F(EngineTest, PopupModesAndTheClickProgram) {
    struct {
        // Mode 2 opens the popup even while the window is visible, mode 1 only while it is hidden,
        // and mode 0 does not open it.
        const char *OpenMode;
        int Visible;
        bool Popup;
    } const cases[] = {{"2", 1, true}, {"1", 0, true}, {"1", 1, false}, {"0", 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.OpenMode) + " visible " + std::to_string(c.Visible));
        TearDown();
        SetUp();
        AddTarget({{"Number", "5551"},
                   {"Name", "Office"},
                   {"RunProg", "1"},
                   {"ProgClick", "1"},
                   {"Program", "show.exe"},
                   {"ProgParm", "$tonumber"}});
        Set("PopupOpenMode", c.OpenMode);
        Ui.Visible = c.Visible;
        Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 77 TYPE SOUND");
        EXPECT_EQ(c.Popup, J.Has("post|1025|77|0|<none>"));
        // The agent and the mark of the newest call do not depend on the popup mode.
        EXPECT_TRUE(J.Has("post|1026|77|0|<none>"));
        EXPECT_TRUE(J.Has("send|1029"));
        // Kept for a click on the popup, not started.
        EXPECT_EQ("show.exe 5551", Str(Core->GetClickProgram()));
        // ProgClick turns the start into an offer: the finished command line, with $tonumber
        // already replaced by 5551, waits in GetClickProgram and no program runs.
        EXPECT_FALSE(J.Has("run|"));
    }
}

TEST_F(EngineTest, LiveCallsEmptyTheCachesOfTheFurtherCallerLists) {
    struct {
        // The secondary list survives a live call only with Keep at 1 and DoExecute at 0. The last
        // list follows WabKeep alone, so the rows change one switch at a time.
        const char *Keep, *DoExecute, *WabKeep;
        int Secondary, Wab;   // entries left in each list after a live call
    } const cases[] = {
        {"0", "0", "1", 0, 1},
        {"1", "0", "1", 1, 1},
        {"1", "1", "1", 0, 1},
        {"1", "0", "0", 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Keep) + c.DoExecute + c.WabKeep);
        TearDown();
        SetUp();
        Set("SecondaryCallerFileKeep", c.Keep);
        Set("SecondaryCallerFileDoExecute", c.DoExecute);
        Set("WabCallerKeep", c.WabKeep);
        HASH entry = Make({{"Number", "0111"}, {"Name", "Far"}});
        CALLERS::CompleteEntry(entry);
        Core->SecondaryCallers.AddItem(entry);
        Core->WabCallers.AddItem(entry);
        // A stored call keeps them.
        Core->DeviceInfoFunction("RING LIST L0301234 TO 5551 ID 8 TYPE SOUND MSGFILE <NONE> MSGSEEN 0 HOWMANY 0 "
                                 "LTIME 5 STATUS x");
        // One entry in each list is still there after the RING LIST line, whatever the switches
        // say. The counts below thus show the effect of the live ring alone.
        EXPECT_EQ(1, Core->SecondaryCallers.GetItemCount());
        EXPECT_EQ(1, Core->WabCallers.GetItemCount());
        Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 9 TYPE SOUND");
        EXPECT_EQ(c.Secondary, Core->SecondaryCallers.GetItemCount());
        EXPECT_EQ(c.Wab, Core->WabCallers.GetItemCount());
    }
}

TEST_F(EngineTest, PopupRequestsCarryTheHandleAndCopies) {
    Standard();
    EXPECT_EQ(0, Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 3001 TYPE SOUND"));
    // One request for 1025 and one for 1026. The ASSERT matters because the loop below would pass
    // without a single check if the vector were empty.
    ASSERT_EQ(2u, Ui.Requests.size());
    // The list and the address book change before the window handles the requests.
    Core->CallList.Clear();
    Core->Callers.Clear();
    Core->Targets.Clear();
    for (const auto &request : Ui.Requests) {
        EXPECT_EQ(3001ul, request->Handle);
        EXPECT_EQ(0, request->TargetIndex);
        // The flag is checked before the entry is read, since the copy means something only when
        // the flag is set. These values can no longer come from the lists, which were cleared
        // above: a request that held a pointer into them would fail here.
        ASSERT_TRUE(request->HasTarget);
        EXPECT_EQ("Office", Value(request->Target, "Name"));
        ASSERT_TRUE(request->HasCaller);
        EXPECT_EQ("Smith", Value(request->Caller, "Name"));
        EXPECT_EQ("Plumber", Value(request->Caller, "Comment"));
    }
}

TEST_F(EngineTest, TrimmingDeletesTheOldestRecordAndItsFile) {
    fs::create_directories(Work / "msg");
    WriteFile(Work / "msg" / "old.wav", "RIFF");
    // Fills the list exactly to its length of 128. Record 1, the oldest, is the only one with a
    // file. The ring then makes 129, so exactly one record must go.
    for (int i = 1; i <= 128; i++)
        AddRecord({{"@Handle", std::to_string(i)},
                   {"Type", "MESSAGE"},
                   {"MsgSeen", "1"},
                   {"MsgFile", i == 1 ? std::string(".") + kSep + "msg" + kSep + "old.wav" : std::string("")}});
    Set("NumberOfEntries", "128");
    J.Clear();
    EXPECT_EQ(0, Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 5000 TYPE SOUND"));
    EXPECT_EQ(128, Count());
    EXPECT_EQ("2", Value(*Core->CallList.GetItem(0), "@Handle"));
    EXPECT_EQ("5000", Value(Last(), "@Handle"));
    EXPECT_FALSE(fs::exists(Work / "msg" / "old.wav"));
    // "row" is also the beginning of "rowstatus", so a count of 2 says that no status was written
    // to a row either. The removal comes before the insertion.
    std::vector<std::string> rows = J.With("row");
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("row-|1", rows[0]);
    EXPECT_EQ("row+|5000|1|0301234", rows[1]);
}

TEST_F(EngineTest, ADeletedRecordsFileOutsideTheWorkFolderStays) {
    // The name comes from the list file or a network peer: a path that
    // climbs out of the work folder, or names another folder, is not ours.
    fs::path outside = Work.parent_path() / (Work.filename().string() + "-outside");
    fs::create_directories(outside);
    WriteFile(outside / "keep.wav", "RIFF");
    // Starts with "." like a path of ours and leaves the folder with its second part. A check of
    // the beginning alone would take it for a file inside the work folder.
    const std::string climbing = std::string(".") + kSep + ".." + kSep + outside.filename().string() + kSep + "keep.wav";
    for (const std::string &msgfile : {climbing, outside.string() + kSep + "keep.wav"}) {
        SCOPED_TRACE(msgfile);
        // Handle 700 can be used in both rounds because the DELETE line of the first has taken its
        // record out of the list.
        AddRecord({{"@Handle", "700"}, {"Type", "MESSAGE"}, {"MsgSeen", "1"}, {"MsgFile", msgfile}});
        Set("NetworkMode", "0");
        EXPECT_EQ(0, Core->DeviceInfoFunction("DELETE ITEMID 700"));
        EXPECT_EQ(nullptr, Core->FindCallRecord(700, 0));
        EXPECT_TRUE(fs::exists(outside / "keep.wav"));
    }
    // This folder lies beside the test's own, where the clearing in SetUp does not reach, so it is
    // removed here.
    fs::remove_all(outside);
}

// A list length out of the settings dialog's range (2 to 999) reads as the
// default 128: no value, however it reads, makes a ring delete the earlier
// calls. The shortest list keeps the new call and the one before.
TEST_F(EngineTest, ALimitOutOfItsRangeKeepsTheEarlierCalls) {
    // The large values are chosen for how they would be cut: 4294967298 is 2^32 + 2 and would read
    // as 2 in 32 bits, 2147483648 is 2^31 and would turn negative. Either could make a ring delete
    // calls; both must read as 128 and keep all three.
    const struct {
        const char *Limit;
        int Kept;
    } cases[] = {{"0", 3}, {"-5", 3}, {"1", 3}, {"2147483648", 3}, {"4294967298", 3}, {"1000", 3}, {"x", 3},
                 {"", 3},  {"2", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Limit);
        TearDown();
        SetUp();
        AddRecord({{"@Handle", "1"}});
        AddRecord({{"@Handle", "2"}});
        Set("NumberOfEntries", c.Limit);
        EXPECT_EQ(0, Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 9 TYPE SOUND"));
        ASSERT_EQ(c.Kept, Count());
        EXPECT_EQ("9", Value(Last(), "@Handle"));
        // With the limit 2 the oldest record, 1, is the one that goes; with the others it has to
        // be there still.
        EXPECT_EQ(c.Kept == 3, Core->FindCallRecord(1, 0) != nullptr);
    }
}

// ---- the list's length and the records the call services use ---------------------------------------

// With the shortest list, two calls during a recording must not trim away
// the record the answering machine is using: the trim passes over records
// whose owner is a call service (or a call still ringing) and deletes the
// next older one. The machine's message for its record then lands without
// a report, and once the call is finished the record is trimmed as any.
TEST_F(EngineTest, TrimmingPassesOverRecordsACallServiceUses) {
    Standard();
    Set("NumberOfEntries", "2");
    AssertRecorder faults;
    Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 101 TYPE SOUND");
    // Claims the record as the answering machine does when it takes the call. From here on 101 is
    // the oldest record but not one that may be deleted.
    ASSERT_EQ(1, Core->SetOwner(Record("101"), "ANSWERPHONE"));
    // A second call rings (unclaimed, "ONDEL") and ends.
    Core->DeviceInfoFunction("RING FROM N407777 TO 5551 ID 102 TYPE SOUND");
    // The list is now full. Both records are in use at this moment; the cancel below frees 102 but
    // not 101.
    ASSERT_EQ(2, Count());
    Core->DeviceInfoFunction("RING CANCEL DROPPED ID 102");
    // A third and a fourth call: each trims the oldest record nobody uses.
    Core->DeviceInfoFunction("RING FROM N407778 TO 5551 ID 103 TYPE SOUND");
    // The ring of 103 made three records for a length of 2. The oldest, 101, is in use, so the
    // next older one, 102, went in its place.
    EXPECT_NE(nullptr, Record("101")) << "in use by the answering machine";
    EXPECT_EQ(nullptr, Record("102"));
    Core->DeviceInfoFunction("RING FROM N407779 TO 5551 ID 104 TYPE SOUND");
    EXPECT_NE(nullptr, Record("101"));
    EXPECT_NE(nullptr, Record("103")) << "still ringing: the list grows past its length for now";
    // 101 belongs to the machine and 103 is still ringing, so the ring of 104 found nothing to
    // delete. A record in use weighs more than the length of the list.
    EXPECT_EQ(3, Count());
    // The machine's message at hang-up.
    std::string file = Work.string() + kSep + "m.wav";
    EXPECT_EQ(0, Core->DeviceInfoFunction(("MESSAGE ITEMID 101 DURATION 9 FILE " + file).c_str()));
    EXPECT_EQ("MESSAGE", RecordValue("101", "Type"));
    // Finishing gives the record free: its owner becomes "<NULL>", and the next trimming treats it
    // like any other.
    Core->FinishCall(Record("101"), NULL, "MESSAGE");
    EXPECT_EQ("<NULL>", RecordValue("101", "@Owner"));
    EXPECT_EQ(0u, faults.Count()) << (faults.Count() ? faults.Reports()[0].Condition : "");
    // Finished, it is the oldest record nobody uses.
    Core->DeviceInfoFunction("RING CANCEL DROPPED ID 103");
    Core->DeviceInfoFunction("RING CANCEL DROPPED ID 104");
    // Makes four records: 101, 103, 104 and 105. The first three are finished, and to get back to
    // 2 the trim deletes the two oldest. So one ring can remove more than one record and brings an
    // overgrown list back to its length.
    Core->DeviceInfoFunction("RING FROM N407780 TO 5551 ID 105 TYPE SOUND");
    EXPECT_EQ(nullptr, Record("101"));
    EXPECT_EQ(nullptr, Record("103"));
    EXPECT_EQ(2, Count());
    EXPECT_EQ("104", Value(*Core->CallList.GetItem(0), "@Handle"));
}

// ---- lines from the network that change nothing, and the saves they cause -----------------------------

// A flood of SEEN and STATUS lines from a client for a record that does not
// exist, or that already is so, writes nothing and relays nothing. Lines
// that change a record are relayed; the list is written once a second at
// most (timer 6 armed by the first of them; the window writes when it
// runs), and at the end when a save is still due.
TEST_F(EngineTest, NetworkLinesThatChangeNothingAreNeitherSavedNorRelayed) {
    Set("NetworkMode", "2");
    Core->SetNetwork(&Net, &Factory);
    AddRecord({{"@Handle", "500"}, {"Type", "MESSAGE"}, {"MsgSeen", "1"}, {"Status", "Old"}});
    J.Clear();
    AssertRecorder faults;
    for (int i = 0; i < 10000; i++)
        Core->NetondelCallback(i, "PC-7", i % 2 ? "SERVER SEEN ITEMID 999 1" : "SERVER STATUS ITEMID 999 x");
    for (int i = 0; i < 100; i++) {
        // Record 500 exists, but it is seen already and has the status "Old" already. Both lines
        // repeat what is there, and that must count as no change.
        Core->NetondelCallback(i, "PC-7", "SERVER SEEN ITEMID 500 1");
        Core->NetondelCallback(i, "PC-7", "SERVER STATUS ITEMID 500 Old");
    }
    EXPECT_EQ(0u, faults.Count());
    EXPECT_TRUE(J.All().empty()) << Joined(J.All());
    EXPECT_FALSE(fs::exists(CallListFile()));
    EXPECT_FALSE(fs::exists(Work / "ondel.cfg"));
    EXPECT_EQ(0, Core->SavePendingCallList()) << "no save is due";

    // Changes: each one relayed, the saves coalesced.
    for (int i = 0; i < 1000; i++)
        Core->NetondelCallback(i, "PC-7", i % 2 ? "SERVER SEEN ITEMID 500 1" : "SERVER SEEN ITEMID 500 0");
    // The values alternate and the record starts as seen, so the first line (0) and each later one
    // is a real change: 1000 lines, 1000 relayed. The last has i = 999 and sets 1, which is the
    // value found in the file below.
    EXPECT_EQ(1000u, J.With("net|CLIENT SEEN ITEMID 500 ").size());
    // A single timer for 1000 changes: once it is armed, further changes do not arm it again.
    // Arming it anew with each line would let a steady flood put off the save for as long as it
    // lasts.
    EXPECT_EQ((std::vector<std::string>{"timer|6|1000"}), J.With("timer|"));
    EXPECT_FALSE(fs::exists(CallListFile())) << "written when the timer runs";
    // Does what the window does when timer 6 runs. It returns 1 when something was due and
    // written, and 0 when nothing was, as the second call shows.
    EXPECT_EQ(1, Core->SavePendingCallList());
    EXPECT_NE(std::string::npos, ReadFile(CallListFile()).find("MsgSeen=1\r\n"));
    EXPECT_EQ(0, Core->SavePendingCallList());
    // The next change arms the timer again; a save of the list made for
    // another reason meanwhile takes the due one with it.
    Core->NetondelCallback(1, "PC-7", "SERVER STATUS ITEMID 500 Called back");
    // Two in total, since the journal was not cleared after the first. The save above has
    // therefore freed the timer to be armed again.
    EXPECT_EQ(2u, J.With("timer|6|").size());
    Core->SaveLists(1, 0, 0);
    // Nothing is due any more: saving the list by the direct way also settles the pending save,
    // and the timer's run will find no work.
    EXPECT_EQ(0, Core->SavePendingCallList());
    EXPECT_NE(std::string::npos, ReadFile(CallListFile()).find("Status=Called back\r\n"));

    // The same for a client: the server's line for a record it does not have.
    Set("NetworkMode", "1");
    J.Clear();
    // Removes the file written above, so that its existence at the end could only come from a new
    // write.
    fs::remove(CallListFile());
    for (int i = 0; i < 100; i++)
        Core->NetondelCallback(i, "SERVER1", "CLIENT SEEN ITEMID 998 1");
    EXPECT_TRUE(J.All().empty()) << Joined(J.All());
    EXPECT_FALSE(fs::exists(CallListFile()));
}

TEST_F(EngineTest, StoredCallLinesAreSavedOnceAfterTheLast) {
    Standard();
    Set("ScrollLockBlinking", "1");
    J.Clear();
    for (int i = 0; i < 20; i++) {
        // Twenty stored calls, from Smith at odd and from 0407777 at even i. Only i = 7 is a
        // message: its file name has a blank and the status has two blanks in a row, and both must
        // come through the line unchanged.
        STRING line = Core->MakeListEvent(i % 2 ? "+49301234" : "0407777", "5551", 100 + i, i == 7 ? "MESSAGE" : "SOUND",
                                          i == 7 ? ".\\my msg.wav" : "", 0, i == 7 ? 12 : 0,
                                          (unsigned long long)(kNow - 1000 + i), "Called  back later");
        // The handlers get the line without its first word.
        EXPECT_EQ(0, Core->DeviceInfoFunction(line.Buffer + 5)) << line.Buffer;
    }
    ASSERT_EQ(20, Count());
    for (int i = 0; i < 20; i++) {
        const HASH &r = *Core->CallList.GetItem(i);
        // A stored call is over, so it gets no "ONDEL" as a live ring does. It can be trimmed at
        // once, and a cancel has no business with it.
        EXPECT_EQ("<NULL>", Value(r, "@Owner"));
        EXPECT_EQ("Called  back later", Value(r, "Status"));
        EXPECT_EQ(std::to_string(kNow - 1000 + i), Value(r, "LTime"));
        // The date is made from the LTIME of the line and not from the present time, so calls
        // fetched later from a server show when they really came in.
        EXPECT_EQ(Str(OSYS::GetDateTimeString(kNow - 1000 + i)), Value(r, "DateTime"));
    }
    const HASH &message = *Core->CallList.GetItem(7);
    EXPECT_EQ(".\\my msg.wav", Value(message, "MsgFile"));
    EXPECT_EQ("12", Value(message, "HowMany"));
    EXPECT_EQ("MESSAGE", Value(message, "Type"));
    EXPECT_EQ("Smith [0301234]", Value(message, "CallerDescription"));
    EXPECT_EQ("", Value(*Core->CallList.GetItem(0), "MsgFile"));
    // No popup, no sound, no hand-over; the list is written by timer 6, a second after the last line.
    EXPECT_FALSE(J.Has("post|"));
    EXPECT_FALSE(J.Has("send|"));
    EXPECT_FALSE(J.Has("svc-"));
    EXPECT_FALSE(J.Has("tooltip|"));
    EXPECT_FALSE(J.Has("wakeupdisk"));
    // Unlike SEEN and STATUS lines, each stored call sets the timer again. While a list is coming
    // in, the save moves along behind it and happens once, after the last line.
    EXPECT_EQ(20u, J.With("timer|6|1000").size());
    EXPECT_FALSE(fs::exists(CallListFile()));
    // The unseen message starts the Scroll-Lock light.
    EXPECT_EQ(1u, J.With("timer|4|1000").size());
    // The ids run from 100 to 100 + 19, and the last one is kept.
    EXPECT_EQ("119", Setting("NetworkClientLastId"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(System.Sounds.empty());
}

// ---- dispatch --------------------------------------------------------------------------------

TEST_F(EngineTest, DispatchByTheFirstWords) {
    // The rows run on the same core one after the other and build on each other: the first makes
    // record 7, which the CANCEL and the STATUS rows use later. The lines in small letters show
    // that the leading words are compared without regard to case.
    struct {
        const char *Line;
        int Result;
        size_t Faults;
        const char *Effect;   // an event of the journal, NULL: none expected
    } const cases[] = {
        {"ring from n301234 to 5551 id 7 type sound", 0, 0, "row+|7|1|"},
        {"RING LIST L0301234 TO 5551 ID 8 TYPE SOUND MSGFILE <NONE> MSGSEEN 0 HOWMANY 0 LTIME 5 STATUS x", 0, 0,
         "row+|8|1|"},
        {"RING CANCEL DROPPED ID 7", 1, 0, NULL},
        {"RING BOGUS 1", -1, 2, NULL},
        {"HELLO WORLD", -1, 2, NULL},
        {"", -1, 2, NULL},
        {"DSS1 INFO 01", 1, 0, "channel|01"},
        {"dss1 info", 1, 0, "channel|"},
        {"STATUS ITEMID 7 Done", 0, 0, "rowstatus|7|Done"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Line);
        J.Clear();
        AssertRecorder faults;
        EXPECT_EQ(c.Result, Core->DeviceInfoFunction(c.Line));
        EXPECT_EQ(c.Faults, faults.Count());
        // An unknown local line is a fault of the program and is reported twice: where the words
        // are not recognised ("FALSE") and where the result -1 is checked. Lines from the network
        // are dropped silently instead, see BadLinesFromTheNetworkAreDroppedWithoutAFault.
        if (c.Faults == 2) {
            EXPECT_EQ(1u, faults.CountOf("FALSE"));
            EXPECT_EQ(1u, faults.CountOf("call_action!=-1"));
        }
        if (c.Effect) {
            EXPECT_TRUE(J.Has(c.Effect)) << Joined(J.All());
        }
    }
}

TEST_F(EngineTest, MonitorDevicesReachTheEngineThroughTheInfoCallback) {
    Standard();
    // The devices know a plain function with a context pointer. The core is passed as that
    // context, and the callback must return the result of the member function unchanged: 3 for the
    // caller with AutoReject, 1 for a cancel.
    BASEIO_INFOCALLBACK callback = &APPCORE::DeviceInfoCallback;
    EXPECT_EQ(3, callback(Core.get(), "RING FROM N407000 TO 5551 ID 7 TYPE SOUND"));
    EXPECT_EQ(1, callback(Core.get(), "RING CANCEL REJECTED_SOFT ID 7"));
    EXPECT_EQ("Rejected", RecordValue("7", "Status"));
}

TEST_F(EngineTest, AfterTheStopEveryLineIsAnsweredWithOne) {
    Standard();
    // Set directly, as at the end of the program. From then on the three entry points tried below
    // must touch neither the list nor the window.
    Core->EventsStopped = 1;
    EXPECT_EQ(1, Core->DeviceInfoFunction("RING FROM N301234 TO 5551 ID 7 TYPE SOUND"));
    EXPECT_EQ(1, Core->DeviceInfoSubsysFunction("RING FROM N301234 TO 5551 ID 7 TYPE SOUND"));
    Core->DeviceInfoCallOutHandler("CALL LIST L5551 TO L0301234 ID 8 TYPE FAXCALL MSGFILE <NONE> MSGSEEN 0 "
                                   "HOWMANY 0 LTIME 5 STATUS x");
    EXPECT_EQ(0, Count());
    EXPECT_TRUE(J.All().empty()) << Joined(J.All());
}

TEST_F(EngineTest, ServerRelaysEveryRingLineAfterItsHandler) {
    Standard();
    Set("NetworkMode", "2");
    Set("IgnoreUnlistedTargets", "1");
    Core->SetNetwork(&Net, &Factory);
    // All four go through one core in this order: the cancel in the last line belongs to the call
    // 7 of the first, and record 9 from the third is used by the SEEN line at the end.
    const char *const lines[] = {
        "RING FROM N301234 TO 5551 ID 7 TYPE SOUND",
        "RING FROM N301234 TO 9999 ID 8 TYPE SOUND",   // ignored: no record, still relayed
        "RING LIST L0301234 TO 5551 ID 9 TYPE SOUND MSGFILE <NONE> MSGSEEN 0 HOWMANY 0 LTIME 5 STATUS x",
        "RING CANCEL OTHER ID 7",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        J.Clear();
        Core->DeviceInfoFunction(line);
        std::vector<std::string> all = J.All();
        ASSERT_FALSE(all.empty());
        // The relay is the last event of each line, and it carries the line as it came with "ISDN
        // " in front. Clients therefore hear of a call when the server has already dealt with it.
        EXPECT_EQ(std::string("net|ISDN ") + line, all.back());
    }
    // Record commands are relayed by their handler, "DSS1 INFO" not at all.
    J.Clear();
    Core->DeviceInfoFunction("DSS1 INFO 01");
    EXPECT_FALSE(J.Has("net|"));
    // A record command goes out under the word CLIENT and not as "ISDN", and once only: the
    // general relay for ring lines must not send it a second time.
    Core->DeviceInfoFunction("SEEN ITEMID 9 1");
    EXPECT_EQ((std::vector<std::string>{"net|CLIENT SEEN ITEMID 9 1"}), J.With("net|"));
}

// ---- cancels -------------------------------------------------------------------------------------

TEST_F(EngineTest, CancelsFinishOnlyUnclaimedRecords) {
    struct {
        const char *Name;
        const char *Line;
        const char *Owner;   // of record 40 before the cancel
        int PopupOpen;
        const char *Status;   // afterwards
        const char *OwnerAfter;
        const char *Timer;   // NULL: none set
        size_t Faults;
        bool Logged;
    } const cases[] = {
        {"dropped 12 s after the ring", "RING CANCEL DROPPED ID 40", "ONDEL", 1, "Hung up after 12 s", "<NULL>",
         "timer|1|5100", 0, true},
        {"dropped, no popup open", "RING CANCEL DROPPED ID 40", "ONDEL", 0, "Hung up after 12 s", "<NULL>", NULL, 0,
         true},
        {"answered elsewhere, claimed by the answering machine", "RING CANCEL OTHER ID 40", "ANSWERPHONE", 1,
         "Ringing", "ANSWERPHONE", "timer|1|10100", 0, false},
        {"answered elsewhere", "RING CANCEL OTHER ID 40", "ONDEL", 1, "Answered elsewhere", "<NULL>",
         "timer|1|10100", 0, true},
        {"ignored", "RING CANCEL IGNORED ID 40", "ONDEL", 1, "Ignored", "<NULL>", "timer|1|5100", 0, true},
        {"rejected", "RING CANCEL REJECTED_SOFT ID 40", "ONDEL", 1, "Rejected", "<NULL>", "timer|1|5100", 0, true},
        {"unknown reason", "RING CANCEL BUSY ID 40", "ONDEL", 1, "", "<NULL>", NULL, 1, true},
        {"another id", "RING CANCEL DROPPED ID 41", "ONDEL", 1, "Ringing", "ONDEL", NULL, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        // A setting of 5 appears as timer 1 with 5100 ms for a dropped, ignored or rejected call,
        // and with 10100 ms for one answered elsewhere. The column Timer holds these values.
        Set("PopupHangupTimeToShow", "5");
        AddRecord({{"@Handle", "40"},
                   {"CallerDescription", "Smith"},
                   {"TargetDescription", "Office"},
                   {"DateTime", "2010-10-04  12:30:33"},
                   {"Status", "Ringing"},
                   {"LTime", std::to_string(kNow - 12)}});
        // The owner is set after the record was added. It decides the case: "ONDEL" lets the
        // cancel finish the record, while with "ANSWERPHONE" its status, its owner and the log
        // stay as they are and only the popup's timer is set.
        Core->SetOwner(Record("40"), c.Owner);
        Ui.PopupOpen = c.PopupOpen;
        J.Clear();
        AssertRecorder faults;
        EXPECT_EQ(1, Core->DeviceInfoFunction(c.Line));
        EXPECT_EQ(c.Faults, faults.CountOf("FALSE"));
        // The same number for "FALSE" and in total, so no other check has failed on the way. An
        // unknown reason reports one fault but still finishes the record, with an empty status.
        EXPECT_EQ(c.Faults, faults.Count());
        EXPECT_EQ(c.Status, RecordValue("40", "Status"));
        EXPECT_EQ(c.OwnerAfter, RecordValue("40", "@Owner"));
        std::vector<std::string> timers = J.With("timer|1|");
        if (c.Timer) {
            EXPECT_EQ(std::vector<std::string>{c.Timer}, timers);
        } else {
            EXPECT_TRUE(timers.empty()) << Joined(timers);
        }
        if (c.Logged) {
            // The log has one line for a finished record, made from the caller, the own number,
            // the date and the final status. Seconds are counted from LTime: kNow less 12 gives
            // "Hung up after 12 s".
            EXPECT_EQ(std::string("Smith -> Office (2010-10-04  12:30:33 ") + c.Status + ")\r\n", Log());
        } else {
            EXPECT_EQ("<missing>", Log());
        }
    }
}

// The answering machine's device answers; the network tells the monitor
// that another application took the call, and the monitor's cancel comes
// before the machine has claimed the record: the record is left to the
// machine, which finishes it once. A machine that was handed the call but
// did not answer it (another phone did) leaves it to the cancel.
TEST_F(EngineTest, ACancelForACallTheOwnMachineAnswersLeavesItsRecordToTheMachine) {
    for (int answered = 1; answered >= 0; answered--) {
        SCOPED_TRACE(answered ? "the machine answered" : "another phone answered");
        TearDown();
        SetUp();
        AddService(1, 0, "5551");
        AddRecord({{"@Handle", "40"},
                   {"CallerDescription", "Smith"},
                   {"TargetDescription", "Office"},
                   {"DateTime", "2010-10-04  12:30:33"},
                   {"Status", "Ringing"},
                   {"LTime", std::to_string(kNow - 12)}});
        Core->SetOwner(Record("40"), "ONDEL");
        // This is what TakesCall is asked about: 40 says that the machine's device has answered
        // this very call, 0 that it has not. The owner is "ONDEL" in both rounds, so the owner
        // alone could not tell the two apart.
        Services.back()->Answering = answered ? 40 : 0;
        EXPECT_EQ(1, Core->DeviceInfoFunction("RING CANCEL OTHER ID 40"));
        if (!answered) {
            EXPECT_EQ("Answered elsewhere", RecordValue("40", "Status"));
            EXPECT_EQ("<NULL>", RecordValue("40", "@Owner"));
            EXPECT_EQ("Smith -> Office (2010-10-04  12:30:33 Answered elsewhere)\r\n", Log());
            continue;
        }
        EXPECT_EQ("Ringing", RecordValue("40", "Status"));
        EXPECT_EQ("ONDEL", RecordValue("40", "@Owner"));
        EXPECT_EQ("<missing>", Log());
        // The machine claims and finishes it: one line in the log.
        Core->SetOwner(Record("40"), "ANSWERPHONE");
        // Finishes the call while this thread holds the owner lock, so FinishCall has to cope with
        // a caller that already has it. The lock must be given back before the next round destroys
        // the core.
        Core->OwnerLock.Obtain(-1);
        Core->FinishCall(Record("40"), "Message (5 s)", "MESSAGE");
        Core->OwnerLock.Release();
        // One line in all: had the cancel finished the record as well, "Answered elsewhere" would
        // stand in front of it.
        EXPECT_EQ("Smith -> Office (2010-10-04  12:30:33 Message (5 s))\r\n", Log());
    }
}

// ---- the call services' devices ----------------------------------------------------------------

TEST_F(EngineTest, ServiceDevicesGetTheirCallAction) {
    struct {
        const char *Name;
        VALUES Target;
        VALUES Caller;   // empty: none
        const char *Line;
        // What the device of a call service is told to do. The clock stands at 12:30, so the
        // schedule 00:00-23:59 applies (261) and 13:00-14:00 does not (0). Where several rules
        // meet, the refusing ones win: AutoReject and the ignore rules give 3 even where the
        // number alone would give 128.
        int Action;
    } const cases[] = {
        {"plain", {{"Number", "5551"}, {"DoAnswerphone", "1"}}, {}, "RING FROM N301234 TO 5551 ID 1 TYPE SOUND", 0},
        {"alternative announcement in its schedule",
         {{"Number", "5551"}, {"DoAnswerphone", "1"}, {"FonDoAltSound", "1"},
          {"FonAltSchedule", "YYYYYYY;1;00:00-23:59"}, {"FonAltSoundPickupTime", "5"}},
         {}, "RING FROM N301234 TO 5551 ID 1 TYPE SOUND", 261},
        {"alternative announcement out of its schedule",
         {{"Number", "5551"}, {"DoAnswerphone", "1"}, {"FonDoAltSound", "1"},
          {"FonAltSchedule", "YYYYYYY;1;13:00-14:00"}, {"FonAltSoundPickupTime", "5"}},
         {}, "RING FROM N301234 TO 5551 ID 1 TYPE SOUND", 0},
        {"next call as announcement wins",
         {{"Number", "5551"}, {"DoAnswerphone", "1"}, {"FonDoAltSound", "1"},
          {"FonAltSchedule", "YYYYYYY;1;00:00-23:59"}, {"FonAltSoundPickupTime", "5"}, {"FonNextCallAsSound", "1"}},
         {}, "RING FROM N301234 TO 5551 ID 1 TYPE SOUND", 128},
        {"remote number, second field",
         {{"Number", "5551"}, {"DoAnswerphone", "1"}, {"FonDoRemoteNumber", "1"}, {"FonRemoteNumber", "0407777|0301234"}},
         {}, "RING FROM N301234 TO 5551 ID 1 TYPE SOUND", 128},
        {"remote number not listed",
         {{"Number", "5551"}, {"DoAnswerphone", "1"}, {"FonDoRemoteNumber", "1"}, {"FonRemoteNumber", "0407777"}},
         {}, "RING FROM N301234 TO 5551 ID 1 TYPE SOUND", 0},
        {"AutoReject over an immediate answer",
         {{"Number", "5551"}, {"DoAnswerphone", "1"}, {"FonNextCallAsSound", "1"}},
         {{"Number", "0301234"}, {"Name", "Pest"}, {"AutoReject", "1"}}, "RING FROM N301234 TO 5551 ID 1 TYPE SOUND", 3},
        {"caller with immediate hook-up",
         {{"Number", "5551"}, {"DoAnswerphone", "1"}},
         {{"Number", "0301234"}, {"Name", "Boss"}, {"FonDoAnnouncement", "1"}, {"FonDoImmediateHookup", "1"}},
         "RING FROM N301234 TO 5551 ID 1 TYPE SOUND", 128},
        {"fax without caller number",
         {{"Number", "5552"}, {"DoFaxmachine", "1"}, {"FaxIgnoreSuppressed", "1"}}, {},
         "RING FROM <suppressed> TO 5552 ID 1 TYPE IMAGE", 3},
        {"ignore rules last",
         {{"Number", "5551"}, {"DoAnswerphone", "1"}, {"FonNextCallAsSound", "1"}}, {},
         "RING FROM N TO 5551 ID 1 TYPE SOUND", 3},
        {"not a live ring line", {{"Number", "5551"}}, {}, "RING CANCEL DROPPED ID 1", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        // On for the whole table, but it matters only to the row with a lone N as the caller. That
        // row expects 3, where the same setting makes DeviceInfoFunction return 1: the two
        // functions have answers of their own for the same rule.
        Set("IgnoreUnknown", "1");
        AddTarget(c.Target);
        if (!c.Caller.empty())
            AddCaller(c.Caller);
        EXPECT_EQ(c.Action, Core->DeviceInfoSubsysFunction(c.Line));
        // This function only decides. The record is made by DeviceInfoFunction, and one made here
        // too would put the call into the list twice.
        EXPECT_EQ(0, Count());
    }
}

TEST_F(EngineTest, HandOverToBothMachinesOfTheNumber) {
    AddTarget({{"Number", "5551"}});
    AddTarget({{"Number", "5559"}});
    AddService(1, 2, "5551");
    AddService(1, 4, "5551");   // a second one of the same number gets nothing
    AddService(0, 9, "5551");
    HASH caller = Make({{"Name", "Smith"}});
    // The first argument is an index into Targets: 0 is the number 5551, with services of both
    // kinds, and the result 1 says that someone got the call. Below, index 1 is a number without a
    // service and -1 is no number at all; both give 0.
    EXPECT_EQ(1, Core->CallIdToSubsystem(0, 42, &caller));
    EXPECT_EQ((std::vector<std::string>{"svc-record|fon|5551|Smith", "svc-id|fon|5551|42", "svc-record|fax|5551|Smith",
                                        "svc-id|fax|5551|42"}),
              J.All());
    J.Clear();
    EXPECT_EQ(0, Core->CallIdToSubsystem(1, 43, NULL));
    EXPECT_EQ(0, Core->CallIdToSubsystem(-1, 44, NULL));
    EXPECT_TRUE(J.All().empty());
}

// ---- outgoing calls -------------------------------------------------------------------------------

TEST_F(EngineTest, OutgoingCallRecords) {
    Standard();
    Set("NetworkMode", "2");
    Core->SetNetwork(&Net, &Factory);
    // The file name's blanks are written as \x20, because the line is split at blanks and a name
    // with two of them would shift the words behind it. The status stands last and keeps its
    // blanks as they are.
    STRING line = Core->MakeListEvent("05551", "L0301234", 700, "faxcall", ".\\sent fax 1.sff", 1, 3,
                                      (unsigned long long)(kNow - 60), "Sent  ok");
    ASSERT_EQ("ISDN CALL LIST L05551 TO L0301234 ID 700 TYPE faxcall MSGFILE .\\sent\\x20fax\\x201.sff MSGSEEN 1 "
              "HOWMANY 3 LTIME " + std::to_string(kNow - 60) + " STATUS Sent  ok",
              Str(line));
    J.Clear();
    // The own number's national form is looked up in the own numbers.
    Set("LocalLongDistance", "0");
    (*Core->Targets.GetItem(0))["Number"] = STRING("05551");
    // Skips "ISDN ", as with stored incoming calls.
    Core->DeviceInfoCallOutHandler(line.Buffer + 5);
    ASSERT_EQ(1, Count());
    const HASH &r = Last();
    // The roles are turned round for an outgoing call: the caller is the own number and the target
    // comes from the address book. The canonical number further below is that of the person
    // called, +49301234.
    EXPECT_EQ("Office [05551]", Value(r, "CallerDescription"));
    EXPECT_EQ("05551", Value(r, "CallerNumber"));
    EXPECT_EQ("Smith", Value(r, "TargetDescription"));
    EXPECT_EQ("0301234", Value(r, "TargetNumber"));
    EXPECT_EQ("+49301234", Value(r, "Canonical"));
    EXPECT_EQ(".\\sent fax 1.sff", Value(r, "MsgFile"));
    EXPECT_EQ("Sent  ok", Value(r, "Status"));
    EXPECT_EQ("faxcall", Value(r, "Type"));
    EXPECT_EQ("3", Value(r, "HowMany"));
    EXPECT_EQ("1", Value(r, "MsgSeen"));
    EXPECT_EQ("700", Value(r, "@Handle"));
    EXPECT_EQ("<NULL>", Value(r, "@Owner"));
    EXPECT_EQ(std::to_string(kNow - 60), Value(r, "LTime"));
    // A row, the list written; no popup, no hand-over, nothing to the clients.
    EXPECT_EQ((std::vector<std::string>{"row+|700|1|Office [05551]", "fit|1|0"}), J.All());
    // Looked for without WaitForSaves: outgoing records are written on the calling thread, unlike
    // those of a live ring.
    EXPECT_TRUE(fs::exists(CallListFile()));

    // A number not in the book and not an own number.
    J.Clear();
    Core->DeviceInfoCallOutHandler("CALL LIST L0777 TO L0407777 ID 701 TYPE VOICECALL MSGFILE <NONE> MSGSEEN 0 "
                                   "HOWMANY 0 LTIME 5 STATUS ");
    EXPECT_EQ("0777", Value(Last(), "CallerDescription"));
    EXPECT_EQ("0777", Value(Last(), "CallerNumber"));
    EXPECT_EQ("0407777", Value(Last(), "TargetDescription"));
    EXPECT_EQ("", Value(Last(), "MsgFile"));
    EXPECT_EQ("", Value(Last(), "Status"));
    // Malformed local lines are program faults; the record is made with what there is.
    AssertRecorder faults;
    Core->DeviceInfoCallOutHandler("CALL LIST 0777 TO 0407777 ID 702");
    // The L in front is missing from both numbers, and each is reported once. These lines are made
    // by the program itself, so a wrong one is a fault, but the call is still kept under its id.
    EXPECT_EQ(1u, faults.CountOf("from[0]=='L'"));
    EXPECT_EQ(1u, faults.CountOf("to[0]=='L'"));
    EXPECT_EQ("702", Value(Last(), "@Handle"));
}

TEST_F(EngineTest, ListEventLines) {
    struct {
        // With Cut at "1", CutWhat is put in front of a number without a country: "0301234" goes
        // out as L00301234, while +49301234 stays I49301234. Blanks around a number are dropped,
        // and an empty number leaves the letter L alone.
        const char *Caller, *Called, *Type, *File, *Cut, *CutWhat;
        const char *Expected;
    } const cases[] = {
        {"+49301234", "5551", "SOUND", "", "0", "0",
         "ISDN RING LIST I49301234 TO 5551 ID 12 TYPE SOUND MSGFILE <NONE> MSGSEEN 0 HOWMANY 4 LTIME 99 STATUS a b"},
        {" 0301234 ", " 5551 ", "MESSAGE", "x y.wav", "0", "0",
         "ISDN RING LIST L0301234 TO 5551 ID 12 TYPE MESSAGE MSGFILE x\\x20y.wav MSGSEEN 0 HOWMANY 4 LTIME 99 STATUS a b"},
        {"0301234", "5551", "SOUND", "", "1", "0",
         "ISDN RING LIST L00301234 TO 5551 ID 12 TYPE SOUND MSGFILE <NONE> MSGSEEN 0 HOWMANY 4 LTIME 99 STATUS a b"},
        {"+49301234", "5551", "SOUND", "", "1", "0",
         "ISDN RING LIST I49301234 TO 5551 ID 12 TYPE SOUND MSGFILE <NONE> MSGSEEN 0 HOWMANY 4 LTIME 99 STATUS a b"},
        {"", "5551", "faxcall", "", "0", "0",
         "ISDN CALL LIST L TO 5551 ID 12 TYPE faxcall MSGFILE <NONE> MSGSEEN 0 HOWMANY 4 LTIME 99 STATUS a b"},
        {"1", "2", "FaxPoll", "", "0", "0",
         "ISDN CALL LIST L1 TO 2 ID 12 TYPE FaxPoll MSGFILE <NONE> MSGSEEN 0 HOWMANY 4 LTIME 99 STATUS a b"},
        {"1", "2", "VOICECALL", "", "0", "0",
         "ISDN CALL LIST L1 TO 2 ID 12 TYPE VOICECALL MSGFILE <NONE> MSGSEEN 0 HOWMANY 4 LTIME 99 STATUS a b"},
        {"1", "2", "FAX", "", "0", "0",
         "ISDN RING LIST L1 TO 2 ID 12 TYPE FAX MSGFILE <NONE> MSGSEEN 0 HOWMANY 4 LTIME 99 STATUS a b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Expected);
        Set("LocalNationalCut", c.Cut);
        Set("LocalNationalCutWhat", c.CutWhat);
        // The type chooses the second word of the line: faxcall, FaxPoll and VOICECALL make a
        // "CALL LIST" line, the other types here a "RING LIST" one. The case of the letters does
        // not matter for the choice and is kept in the line.
        EXPECT_EQ(c.Expected, Str(Core->MakeListEvent(c.Caller, c.Called, 12, c.Type, c.File, 0, 4, 99, "a b")));
    }
    // The edges of the number types: a negative id is written with its sign, and
    // 18446744073709551615, the largest 64-bit value, must not turn into -1. A null file name
    // gives <NONE>, and with an empty status the line ends in a blank.
    EXPECT_EQ("ISDN RING LIST L1 TO 2 ID -3 TYPE SOUND MSGFILE <NONE> MSGSEEN 1 HOWMANY 0 LTIME 18446744073709551615 "
              "STATUS ",
              Str(Core->MakeListEvent("1", "2", -3, "SOUND", NULL, 1, 0, 18446744073709551615ull, "")));
}

// ---- record commands across the network modes -----------------------------------------------------

struct COMMANDCASE {
    const char *Name;
    const char *Mode;
    bool FromNetwork;      // through the network callback (prefixed), else a local line
    std::string Line;
    const char *Key;       // the record's value afterwards ("@Handle": "<no record>" when deleted)
    std::string Value;
    // Speaks of old.wav, the file the record had before the command. The files named in the
    // MESSAGE and FAX lines are never created, as only their names count.
    bool FileStays;
    std::vector<std::string> Sent;
};

// At the end the network object is gone before the calls still ringing are
// marked: each mode marks its own list (a client its copy, which a status
// command would only have forwarded to the server) and writes it.
TEST_F(EngineTest, CallsStillRingingAtTheEndAreMarkedInEveryMode) {
    for (const char *mode : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string("NetworkMode ") + mode);
        TearDown();
        SetUp();
        Set("NetworkMode", mode);
        // The state at the end of the program: the network is gone, so what is still to be marked
        // must be changed in the own list and cannot be left to a server.
        Core->SetNetwork(NULL, NULL);
        AddRecord({{"@Handle", "500"}, {"Status", "Ringing"}});
        AddRecord({{"@Handle", "501"}, {"Status", "Hung up after 3 s"}});
        AddRecord({{"@Handle", "502"}, {"Status", "Ringing"}});
        J.Clear();
        // Returns how many records were marked, here 500 and 502. Record 501 already has a final
        // status and keeps it.
        EXPECT_EQ(2, Core->EndRingingCallsAtExit());
        EXPECT_EQ("Busy", RecordValue("500", "Status"));
        EXPECT_EQ("Hung up after 3 s", RecordValue("501", "Status"));
        EXPECT_EQ("Busy", RecordValue("502", "Status"));
        EXPECT_TRUE(J.Has("rowstatus|500|Busy")) << Joined(J.All());
        EXPECT_FALSE(J.Has("net|")) << Joined(J.All());
        std::string saved = ReadFile(CallListFile());
        EXPECT_EQ(std::string::npos, saved.find("Status=Ringing")) << saved;
        EXPECT_EQ(0, Core->EndRingingCallsAtExit()) << "nothing rings any more";
    }
}

TEST_F(EngineTest, RecordCommandsFollowTheDirectionTable) {
    std::string wd = Work.string();
    // A file inside the work folder, once as a full path and once as it is stored. Standalone and
    // server shorten it to the relative form; a client keeps the path as it came.
    std::string abs = wd + kSep + "Messages" + kSep + "m.wav";
    std::string rel = std::string(".") + kSep + "Messages" + kSep + "m.wav";
    // The table follows one rule: the list's owner, standalone or server, changes the record, and
    // a server then tells its clients. A client passes local SEEN, STATUS and DELETE lines to the
    // server and changes nothing until the server's line comes back; only a DELETE with a closing
    // 1 acts on its own copy.
    const COMMANDCASE cases[] = {
        {"message, standalone", "0", false, "MESSAGE ITEMID 500 DURATION 7 FILE " + abs, "MsgFile", rel, true, {}},
        {"message, server", "2", false, "MESSAGE ITEMID 500 DURATION 7 FILE " + abs, "MsgFile", rel, true,
         {"net|CLIENT MESSAGE ITEMID 500 DURATION 7 FILE " + abs}},
        {"message, client local", "1", false, "MESSAGE ITEMID 500 DURATION 7 FILE " + abs, "MsgFile", abs, true, {}},
        {"message, client from the server", "1", true, "CLIENT MESSAGE ITEMID 500 DURATION 7 FILE .\\m.wav", "MsgFile",
         ".\\m.wav", true, {}},
        {"fax, client from the server", "1", true, "CLIENT FAX ITEMID 500 PAGES 3 FILE .\\f.sff", "Status",
         "Fax of 3 pages", true, {}},
        {"seen, standalone", "0", false, "SEEN ITEMID 500 0", "MsgSeen", "0", true, {}},
        {"seen, server", "2", false, "SEEN ITEMID 500 0", "MsgSeen", "0", true, {"net|CLIENT SEEN ITEMID 500 0"}},
        {"seen, server from a client", "2", true, "SERVER SEEN ITEMID 500 0", "MsgSeen", "0", true,
         {"net|CLIENT SEEN ITEMID 500 0"}},
        {"seen, client local", "1", false, "SEEN ITEMID 500 0", "MsgSeen", "1", true, {"net|SERVER SEEN ITEMID 500 0"}},
        {"seen, client from the server", "1", true, "CLIENT SEEN ITEMID 500 0", "MsgSeen", "0", true, {}},
        {"status, standalone", "0", false, "STATUS ITEMID 500 Called  back", "Status", "Called  back", true, {}},
        {"status, server", "2", false, "STATUS ITEMID 500 Called back", "Status", "Called back", true,
         {"net|CLIENT STATUS ITEMID 500 Called back"}},
        {"status, client local", "1", false, "STATUS ITEMID 500 Called back", "Status", "Old", true,
         {"net|SERVER STATUS ITEMID 500 Called back"}},
        {"status, client from the server", "1", true, "CLIENT STATUS ITEMID 500 Called back", "Status", "Called back",
         true, {}},
        {"delete, standalone", "0", false, "DELETE ITEMID 500", "@Handle", "<no record>", false, {}},
        {"delete, server", "2", false, "DELETE ITEMID 500", "@Handle", "<no record>", false,
         {"net|CLIENT DELETE ITEMID 500"}},
        {"delete, server from a client", "2", true, "SERVER DELETE ITEMID 500", "@Handle", "<no record>", false,
         {"net|CLIENT DELETE ITEMID 500"}},
        {"delete, server from a client, unknown id", "2", true, "SERVER DELETE ITEMID 999", "@Handle", "500", true,
         {"net|CLIENT DELETE ITEMID 999"}},
        {"delete, client local", "1", false, "DELETE ITEMID 500", "@Handle", "500", true,
         {"net|SERVER DELETE ITEMID 500"}},
        {"delete, client local forced", "1", false, "DELETE ITEMID 500 1", "@Handle", "<no record>", true, {}},
        {"delete, client from the server", "1", true, "CLIENT DELETE ITEMID 500", "@Handle", "<no record>", true, {}},
    };
    for (const COMMANDCASE &c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        fs::create_directories(Work / "Messages");
        WriteFile(Work / "Messages" / "old.wav", "RIFF");
        Set("NetworkMode", c.Mode);
        Core->SetNetwork(&Net, &Factory);
        AddRecord({{"@Handle", "500"},
                   {"Type", "MESSAGE"},
                   {"MsgSeen", "1"},
                   {"Status", "Old"},
                   {"MsgFile", std::string(".") + kSep + "Messages" + kSep + "old.wav"}});
        J.Clear();
        AssertRecorder faults;
        if (c.FromNetwork) {
            // Lines from the network carry CLIENT or SERVER in front, and the callback gives no
            // result to compare. Local lines have no such word and must return 0.
            Core->NetondelCallback(0x1a2b, "PC-7", c.Line.c_str());
        } else {
            EXPECT_EQ(0, Core->DeviceInfoFunction(c.Line.c_str()));
        }
        EXPECT_EQ(0u, faults.Count());
        EXPECT_EQ(c.Value, RecordValue("500", c.Key));
        // Deleting a record deletes its file on a standalone computer and on the server. A client
        // drops its record but leaves the file, which is not its own to remove.
        EXPECT_EQ(c.FileStays, fs::exists(Work / "Messages" / "old.wav"));
        // The complete list of what was sent, so an empty Sent also proves that a line from the
        // server is not sent back, which would let it go round between the two.
        EXPECT_EQ(Joined(c.Sent), Joined(J.With("net|")));
    }
}

// The light's end runs on the window's timer 8, never as a wait of the
// caller (command 1116 stops it on the window's thread): each row drives the
// core's blinking and its window timers in an order and reads what reached
// the light and the timers.
TEST_F(EngineTest, TheScrollLockLightGoesOffOnTheWindowsTimer) {
    struct ROW {
        const char *What;
        const char *Option;
        std::vector<std::function<void()>> Steps;
        std::vector<std::string> Journal;   // timers and the light, in order
        int Blinking;                        // at the end
    };
    auto start = [&] { Core->DoScrollLockBlinking(1); };
    auto stop = [&] { Core->DoScrollLockBlinking(0); };
    auto stopnow = [&] { Core->DoScrollLockBlinking(2); };
    auto tick = [&] { Core->OnScrollLockTimer(APP_TIMER_SCROLLLOCK); };
    auto off = [&] { Core->OnScrollLockTimer(APP_TIMER_SCROLLLOCKOFF); };
    // After a stop the toggle timer 4 is gone, but a tick of it may still be in the window's
    // queue; the first row shows that such a tick does not touch the light. In the third row
    // blinking starts again while timer 8 is pending: its run ends the timer and leaves the light
    // alone.
    const ROW rows[] = {
        {"blinks, stops, a queued toggle, then off", "1", {start, tick, stop, tick, off},
         {"timer|4|1000", "scrolllock|2", "kill|4", "timer|8|1000", "kill|8", "scrolllock|0"}, 0},
        {"the end of the program: off at once", "1", {start, stopnow, tick},
         {"timer|4|1000", "kill|4", "scrolllock|0"}, 0},
        {"started again before the light went off", "1", {start, stop, start, off, tick},
         {"timer|4|1000", "kill|4", "timer|8|1000", "timer|4|1000", "kill|8", "scrolllock|2"}, 1},
        {"the option off: nothing starts", "0", {start, stop, tick}, {}, 0},
    };
    for (const ROW &row : rows) {
        Set("ScrollLockBlinking", row.Option);
        // The value 2 stops at once and without a timer, which brings the core to the same state
        // before each row. It stands before the Clear, so that its own events are not counted.
        Core->DoScrollLockBlinking(2);
        Core->ScrollLockOffDelayMs = 1000;
        J.Clear();
        for (const auto &step : row.Steps)
            step();
        // Keeps the events of the timers and the light and drops the others, whose order is not
        // the subject here.
        std::vector<std::string> seen;
        for (const std::string &e : J.All())
            if (e.rfind("timer|", 0) == 0 || e.rfind("kill|", 0) == 0 || e.rfind("scrolllock|", 0) == 0)
                seen.push_back(e);
        EXPECT_EQ(Joined(row.Journal), Joined(seen)) << row.What;
        EXPECT_EQ(row.Blinking, Core->IsScrollLockBlinking()) << row.What;
    }
}

TEST_F(EngineTest, MessageCommandSetsTypeCountStatusTrayAndLight) {
    Set("ScrollLockBlinking", "1");
    AddRecord({{"@Handle", "500"}, {"Type", "SOUND"}, {"MsgSeen", "0"}});
    AddRecord({{"@Handle", "501"}, {"Type", "FAX"}, {"MsgSeen", "0"}});
    Ui.Visible = 0;
    std::string file = Work.string() + kSep + "m 1.wav";
    EXPECT_EQ(0, Core->DeviceInfoFunction(("MESSAGE ITEMID 500 DURATION 17 FILE " + file).c_str()));
    EXPECT_EQ("MESSAGE", RecordValue("500", "Type"));
    EXPECT_EQ("17", RecordValue("500", "HowMany"));
    // The blank in the name needs no \x20 here: in this command the file is the last part and
    // reaches to the end of the line. The path is shortened because the file lies in the work
    // folder.
    EXPECT_EQ(std::string(".") + kSep + "m 1.wav", RecordValue("500", "MsgFile"));
    EXPECT_EQ("Message of 17 s", RecordValue("500", "Status"));
    EXPECT_EQ(APP_ICON_TRAYMESSAGE, Core->TrayIconId);
    const std::vector<std::string> expected = {
        "image|500|MESSAGE|0", "rowstatus|500|Message of 17 s", "fit|1|0", "status|0|Message of 17 s",
        "trayicon|2042",        "timer|4|1000",
    };
    // The record is changed first, then the row, the status bar, the tray and at last the light.
    // The tray icon and the blinking depend on the window being hidden and on an unseen message.
    EXPECT_EQ(Joined(expected), Joined(J.All()));

    // Seen one after the other: the last one stops the light.
    J.Clear();
    Core->DeviceInfoFunction("SEEN ITEMID 500 1");
    // Record 501, a fax, is still unseen, so the light has to go on blinking. Seen is decided over
    // the whole list and not by the one record just changed.
    EXPECT_FALSE(J.Has("kill|4"));
    Core->DeviceInfoFunction("SEEN ITEMID 501 1");
    EXPECT_EQ((std::vector<std::string>{"kill|4"}), J.With("kill|"));
    // Off in the same step, since SetUp has set the delay to 0; with a delay timer 8 would do this
    // later.
    EXPECT_EQ((std::vector<std::string>{"scrolllock|0"}), J.With("scrolllock|"));
    // Unknown ids from this computer: the record left the list while a call
    // service still reported on it (the user deleted it during the call).
    // Call timing reaches this, so it is logged, not reported, and changes
    // nothing.
    AssertRecorder faults;
    J.Clear();
    Core->DeviceInfoFunction("SEEN ITEMID 999 1");
    Core->DeviceInfoFunction("STATUS ITEMID 999 x");
    Core->DeviceInfoFunction("MESSAGE ITEMID 999 DURATION 1 FILE x");
    EXPECT_EQ(0u, faults.Count());
    EXPECT_FALSE(J.Has("image|") || J.Has("rowstatus|") || J.Has("trayicon|")) << Joined(J.All());
    EXPECT_EQ(2, Count());
}

TEST_F(EngineTest, MessagePathsOutsideTheWorkFolderStayWhole) {
    AddRecord({{"@Handle", "500"}});
    std::string wd = Work.string();
    // The files do not exist; the path alone decides. The second row is the one to watch: a folder
    // whose name merely begins like the work folder must not be cut, so the comparison has to
    // include the separator behind the name. The folder itself stays whole too.
    struct {
        std::string File, Stored;
    } const cases[] = {
        {wd + kSep + "Messages" + kSep + "a.wav", std::string(".") + kSep + "Messages" + kSep + "a.wav"},
        {wd + "base" + kSep + "b.wav", wd + "base" + kSep + "b.wav"},   // a folder beside, same beginning
        {std::string("Q:") + kSep + "elsewhere" + kSep + "c.wav", std::string("Q:") + kSep + "elsewhere" + kSep + "c.wav"},
        {wd, wd},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.File);
        AssertRecorder faults;
        Core->DeviceInfoFunction(("FAX ITEMID 500 PAGES 2 FILE " + c.File).c_str());
        EXPECT_EQ(c.Stored, RecordValue("500", "MsgFile"));
        EXPECT_EQ(0u, faults.Count());
    }
}

TEST_F(EngineTest, ListReplySendsNewerIncomingCallsToTheClient) {
    Set("NetworkMode", "2");
    Core->SetNetwork(&Net, &Factory);
    // Three records for the request "after 1000": this one has a smaller id and is left out, 1001
    // is sent, and 1002 is newer but an outgoing call and is left out as well.
    AddRecord({{"@Handle", "999"}, {"CallerNumber", "0301"}, {"TargetNumber", "5551"}, {"Type", "SOUND"}});
    AddRecord({{"@Handle", "1001"},
               {"CallerNumber", "0302"},
               {"TargetNumber", "5551"},
               {"Type", "MESSAGE"},
               {"MsgFile", ".\\a b.wav"},
               {"MsgSeen", "1"},
               {"HowMany", "9"},
               {"LTime", "77"},
               {"Status", "Message of 9 s"}});
    AddRecord({{"@Handle", "1002"}, {"CallerNumber", "05551"}, {"TargetNumber", "0303"}, {"Type", "FAXCALL"}});
    AssertRecorder faults;
    // Blanks in a computer's name travel as {space}. The reply goes over a link opened to that one
    // computer, so the other clients do not get the calls a second time.
    Core->NetondelCallback(0x1a2b, "PC 7", "SERVER LIST AFTER 1000 TO PC{space}7");
    EXPECT_EQ(0u, faults.Count());
    std::vector<std::string> all = J.All();
    const std::vector<std::string> expected = {
        "open|PC 7",
        "to PC 7|ISDN RING LIST L0302 TO 5551 ID 1001 TYPE MESSAGE MSGFILE .\\a\\x20b.wav MSGSEEN 1 HOWMANY 9 "
        "LTIME 77 STATUS Message of 9 s",
    };
    ASSERT_EQ(Joined(expected), Joined(all));
    // The client takes the reply as stored calls.
    TearDown();
    SetUp();
    Set("NetworkMode", "1");
    // The journal puts "to PC 7|" in front of the line, 8 characters, and the rest is the line as
    // a client receives it. The events were copied before TearDown, so they are still valid with
    // the new core.
    Core->NetondelCallback(1, "SERVER1", all[1].substr(8).c_str());
    ASSERT_EQ(1, Count());
    EXPECT_EQ(".\\a b.wav", Value(Last(), "MsgFile"));
    EXPECT_EQ("1001", Setting("NetworkClientLastId"));
}

TEST_F(EngineTest, PongWarnsOfOldServersAndAsksForTheList) {
    // The border lies between 4.47, which is warned of, and 4.48, which is not. The list is asked
    // for in either case, as the last check of the loop shows.
    struct {
        const char *Version;
        bool Warned;
    } const cases[] = {{"4.47", true}, {"6.42", false}, {"4.48", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Version);
        TearDown();
        SetUp();
        Set("NetworkMode", "1");
        Set("NetworkClientLastId", "1234");
        Core->SetNetwork(&Net, &Factory);
        AssertRecorder faults;
        Core->NetondelCallback(1, "ALPHA", (std::string("CLIENT PONG Alpha{space}Server ") + c.Version +
                                            " \\\\alpha\\Ondel{space}Data").c_str());
        EXPECT_EQ(0u, faults.Count());
        EXPECT_EQ(c.Warned, J.Has("error|Ondel Test|The server is too old"));
        EXPECT_EQ("Alpha Server", Str(Core->GetServerName()));
        EXPECT_EQ("\\\\alpha\\Ondel Data", Str(Core->GetServerUNC()));
        EXPECT_TRUE(J.Has("title"));
        std::string me = Str(OSYS::GetComputerName());
        std::string wire;
        // Codes the name of this computer as the engine does, so that the test also holds on a
        // machine whose name has blanks in it.
        for (char ch : me)
            wire += ch == ' ' ? std::string("{space}") : std::string(1, ch);
        // The request starts after the last id this client has seen, 1234, and names the client,
        // so that the server knows where to open its link.
        EXPECT_EQ((std::vector<std::string>{"net|SERVER LIST AFTER 1234 TO " + wire}), J.With("net|"));
    }
}

TEST_F(EngineTest, PingIsAnsweredWithPong) {
    Set("NetworkMode", "2");
    Set("NetworkServerUNC", "\\\\srv\\Ondel Data");
    Core->SetNetwork(&Net, &Factory);
    Core->NetondelCallback(1, "PC-7", "SERVER PING");
    std::string me = Str(OSYS::GetComputerName());
    std::string wire;
    for (char ch : me)
        wire += ch == ' ' ? std::string("{space}") : std::string(1, ch);
    // The whole journal is this one line: no link is opened to the asking client. Name and folder
    // are coded with {space}, so the client can still split the answer at its blanks.
    EXPECT_EQ((std::vector<std::string>{"net|CLIENT PONG " + wire + " 6.42 \\\\srv\\Ondel{space}Data"}), J.All());
}

// ---- lines from other computers --------------------------------------------------------------------

TEST_F(EngineTest, BadLinesFromTheNetworkAreDroppedWithoutAFault) {
    // Three kinds of lines: words in the wrong place or number, values out of range, and commands
    // for the wrong side. A client takes ISDN and CLIENT lines, a server SERVER lines, and a
    // standalone computer none. Of the values, 4294967796 is 2^32 + 500 and would hit record 500
    // if it were cut to 32 bits; it has to be refused instead.
    struct {
        const char *Mode;
        const char *Command;
    } const cases[] = {
        {"1", "ISDN HELLO"},
        {"1", "ISDN RING BOGUS 1"},
        {"1", "ISDN RING"},
        {"1", "ISDN"},
        {"1", "ISDN DELETE ITEMID 500 1"},
        {"1", "ISDN SEEN ITEMID 500 0"},
        {"1", "ISDN DSS1 INFO 01"},
        {"1", "ISDN RING FROM N301234 TO 5551 ID 12a TYPE SOUND"},
        {"1", "ISDN RING FROM N301234 TO 5551 ID 12 TYPE SOUND extra"},
        {"1", "ISDN RING FROM N301234 TO 5551 ID 12 TYPE $calltype"},
        {"1", "ISDN RING FROM N301234 FOR 5551 ID 12 TYPE SOUND"},
        {"1", "ISDN RING FROM N301234 TO 5551 ID 99999999999 TYPE SOUND"},
        {"1", "ISDN RING FROM N301234 TO 5551 ID 4294967296 TYPE SOUND"},
        {"1", "ISDN RING LIST L0301 TO 5551 ID 12 TYPE SOUND MSGFILE x MSGSEEN 0 HOWMANY 4294967296 LTIME 5 STATUS s"},
        {"1", "ISDN RING LIST L0301 TO 5551 ID 12 TYPE SOUND MSGFILE x MSGSEEN 0 HOWMANY 0 LTIME 9223372036854775808 "
              "STATUS s"},
        {"1", "CLIENT SEEN ITEMID 4294967796 0"},
        {"1", "ISDN RING LIST L0301 TO 5551 ID 12 TYPE SOUND MSGFILE x MSGSEEN y HOWMANY 0 LTIME 5 STATUS s"},
        {"1", "ISDN RING LIST L0301 TO 5551 ID 12 TYPE SOUND"},
        {"1", "ISDN RING CANCEL DROPPED ID 500 x"},
        {"1", "ISDN RING CANCEL BUSY ID 500"},
        {"1", "ISDN RING CANCEL DROPPED ID abc"},
        {"1", "CLIENT"},
        {"1", "CLIENT "},
        {"1", "CLIENT HELLO"},
        {"1", "CLIENT PING"},
        {"1", "CLIENT LIST AFTER 1 TO me"},
        {"1", "CLIENT PONG"},
        {"1", "CLIENT MESSAGE ITEMID 500 DURATION x FILE a"},
        {"1", "CLIENT MESSAGE ITEMID 500 PAGES 1 FILE a"},
        {"1", "CLIENT MESSAGE ITEMID 500 DURATION 1 FILE"},
        {"1", "CLIENT FAX ITEMID 500"},
        {"1", "CLIENT SEEN ITEMID 500"},
        {"1", "CLIENT SEEN ITEM 500 1"},
        {"1", "CLIENT STATUS ITEMID -5 x"},
        {"1", "CLIENT DELETE ITEMID 500 1 2"},
        {"1", "CLIENT DELETE ITEMID"},
        {"1", "SERVER SEEN ITEMID 500 0"},
        {"2", "SERVER HELLO"},
        {"2", "SERVER PONG a 1 b"},
        {"2", "SERVER MESSAGE ITEMID 500 DURATION 1 FILE a"},
        {"2", "SERVER LIST AFTER x TO me"},
        {"2", "SERVER LIST AFTER 1 TO"},
        {"2", "SERVER LIST BEFORE 1 TO me"},
        {"2", "SERVER PING now"},
        {"2", "CLIENT SEEN ITEMID 500 0"},
        {"2", "ISDN RING FROM N301234 TO 5551 ID 12 TYPE SOUND"},
        {"0", "CLIENT DELETE ITEMID 500"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Mode) + ": " + c.Command);
        TearDown();
        SetUp();
        Set("NetworkMode", c.Mode);
        Core->SetNetwork(&Net, &Factory);
        // A record in the state most open to change: ringing, unclaimed, and with the id that many
        // of the lines name. A line taken by mistake would show in its status, its seen mark or
        // its owner.
        AddRecord({{"@Handle", "500"}, {"Status", "Ringing"}, {"MsgSeen", "1"}, {"@Owner", "ONDEL"}});
        Core->SetOwner(Record("500"), "ONDEL");
        J.Clear();
        AssertRecorder faults;
        Core->NetondelCallback(1, "EVE", c.Command);
        // Other computers can send anything at any time, so a bad line from there must not raise
        // the report of a program fault that the same text would raise locally.
        EXPECT_EQ(0u, faults.Count()) << (faults.Count() ? faults.Reports()[0].Condition : "");
        ASSERT_EQ(1, Count());
        EXPECT_EQ("Ringing", RecordValue("500", "Status"));
        EXPECT_EQ("1", RecordValue("500", "MsgSeen"));
        EXPECT_EQ("ONDEL", RecordValue("500", "@Owner"));
        // Still the starting value. A refused ring with id 12 must not move it, or the client
        // would later ask the server for calls after a number that no real call had.
        EXPECT_EQ("0", Setting("NetworkClientLastId"));
        EXPECT_TRUE(J.All().empty()) << Joined(J.All());
    }
}

TEST_F(EngineTest, NumbersFromTheNetworkNeverReachACommandLine) {
    Set("NetworkMode", "1");
    AddTarget({{"Number", "5551"},
               {"Name", "Office"},
               {"RunProg", "1"},
               {"Program", "notify.exe"},
               {"ProgParm", "$fromcanonical $tonumber"}});
    // An entry for the word <unknown> gives even a caller without a usable number a program to
    // run, so the command lines of both programs can be checked.
    AddCaller({{"Number", "<unknown>"}, {"Name", "Nobody"}, {"RunProg", "log.exe $fromcanonical $tonumber"}});
    AssertRecorder faults;
    // The text after FROM is no number, in this line and in the next, where a quote stands within
    // the digits. Both are turned into <unknown> before anything is built from them.
    Core->NetondelCallback(1, "EVE", "ISDN RING FROM <x>&calc.exe TO 5551 ID 12 TYPE SOUND");
    Core->NetondelCallback(1, "EVE", "ISDN RING FROM N3012\"34 TO 5551 ID 13 TYPE SOUND");
    EXPECT_EQ(0u, faults.Count());
    ASSERT_EQ(2, Count());
    EXPECT_EQ("Nobody", Value(Last(), "CallerDescription"));
    EXPECT_EQ("+<unknown>", Value(Last(), "Canonical"));
    // Two calls with two programs each, first that of the own number, then that of the caller. The
    // called number 5551 is valid and appears as it is; of the caller's text nothing is left.
    EXPECT_EQ((std::vector<std::string>{"run|notify.exe +<unknown> 5551|Ondel Test|0",
                                        "run|log.exe +<unknown> 5551|Ondel Test|0",
                                        "run|notify.exe +<unknown> 5551|Ondel Test|0",
                                        "run|log.exe +<unknown> 5551|Ondel Test|0"}),
              J.With("run|"));
}

// ---- finishing and the log ------------------------------------------------------------------------

TEST_F(EngineTest, LogLinesPlainAndCsv) {
    // The first column selects plain text (0) or separated fields. A system without a list
    // separator gives ";", and one with several characters, like "; ", is used in full.
    struct {
        const char *Csv;
        const char *Separator;   // the system's list separator ("" it has none)
        const char *Expected;
    } const cases[] = {
        {"0", ",", "Sm\"ith -> Office (2010-10-04  12:30:33 Done)\r\n"},
        {"1", "", "\"Sm\"ith\";\"Office\";\"2010-10-04  12:30:33\";\"Done\"\r\n"},
        {"1", ",", "\"Sm\"ith\",\"Office\",\"2010-10-04  12:30:33\",\"Done\"\r\n"},
        {"2", "; ", "\"Sm\"ith\"; \"Office\"; \"2010-10-04  12:30:33\"; \"Done\"\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Csv) + "/" + c.Separator);
        TearDown();
        SetUp();
        Set("LogfileCsv", c.Csv);
        System.Separator = c.Separator;
        AddRecord({{"@Handle", "40"},
                   {"CallerDescription", "Sm\"ith"},
                   {"TargetDescription", "Office"},
                   {"DateTime", "2010-10-04  12:30:33"}});
        // A line that is there already must stay: the log is added to and not written anew.
        WriteFile(Work / "calls.log", "earlier line\r\n");
        Core->FinishCall(Record("40"), "Done", "DROPPED");
        EXPECT_EQ(std::string("earlier line\r\n") + c.Expected, Log());
    }
}

TEST_F(EngineTest, FinishCallTakesItsStepsInOrder) {
    AddRecord({{"@Handle", "40"},
               {"CallerDescription", "Smith"},
               {"TargetDescription", "Office"},
               {"DateTime", "D"},
               {"Status", "Ringing"}});
    Core->SetOwner(Record("40"), "ANSWERPHONE");
    std::string statusatupdate, logatupdate;
    // Runs in the middle of FinishCall, when the tray update is sent, and notes what can be seen
    // at that moment. The order of steps cannot be read from the state at the end.
    Ui.OnSend = [&](int message) {
        if (message == APP_MSG_TRAYUPDATE) {
            statusatupdate = RecordValue("40", "Status");
            logatupdate = Log();
        }
    };
    J.Clear();
    Core->FinishCall(Record("40"), "Message of 3 s", "MESSAGE");
    // The status goes through the dispatcher to the record, its row and the status bar.
    EXPECT_EQ((std::vector<std::string>{"rowstatus|40|Message of 3 s", "fit|1|0", "status|0|Message of 3 s",
                                        "send|1033"}),
              J.All());
    EXPECT_EQ("Message of 3 s", statusatupdate);
    // At the tray update the record has its final status, but the log line is not written yet. The
    // order is thus: status, tray update, log, list, and the release of the owner last.
    EXPECT_EQ("<missing>", logatupdate);
    EXPECT_EQ(APP_ICON_TRAYNEWCALLS, Core->TrayIconId);
    EXPECT_EQ("Smith -> Office (D Message of 3 s)\r\n", Log());
    // The list was written with the final status before the record was released.
    std::string saved = ReadFile(CallListFile());
    EXPECT_NE(std::string::npos, saved.find("Status=Message of 3 s")) << saved;
    EXPECT_NE(std::string::npos, saved.find("@Owner=ANSWERPHONE")) << saved;
    // Free in memory while the saved file still names ANSWERPHONE. Releasing before the save would
    // let another thread trim the record while it is being written.
    EXPECT_EQ("<NULL>", RecordValue("40", "@Owner"));
}

TEST_F(EngineTest, FinishCallVariants) {
    AddRecord({{"@Handle", "40"}, {"Status", "Ringing"}});
    Core->SetOwner(Record("40"), "FAXMACHINE");
    // An empty Logfile writes no line, but the list is written and the record released.
    Set("Logfile", "");
    // An icon that already tells of a message. Finishing another call must not replace it with the
    // weaker sign for new calls; only the normal icon is changed, as the second call below shows.
    Core->TrayIconId = APP_ICON_TRAYMESSAGE;
    J.Clear();
    Core->FinishCall(Record("40"), NULL, "OTHER");
    EXPECT_EQ("<missing>", Log());
    EXPECT_TRUE(fs::exists(CallListFile()));
    EXPECT_EQ("<NULL>", RecordValue("40", "@Owner"));
    // A null status leaves the old text in the record; the same holds for finishing the record
    // again further below, when it has no owner any more.
    EXPECT_EQ("Ringing", RecordValue("40", "Status"));
    // "OTHER" sends no tray update; a tray icon other than the normal one stays.
    EXPECT_TRUE(J.All().empty()) << Joined(J.All());
    EXPECT_EQ(APP_ICON_TRAYMESSAGE, Core->TrayIconId);
    Core->TrayIconId = APP_ICON_TRAY;
    Core->FinishCall(Record("40"), NULL, "OTHER");
    EXPECT_EQ(APP_ICON_TRAYNEWCALLS, Core->TrayIconId);
    // Without a tray icon nothing is sent.
    Ui.Tray = 0;
    Core->FinishCall(Record("40"), NULL, "DROPPED");
    EXPECT_FALSE(J.Has("send|"));
    // A record no longer in the list is left alone.
    HASH gone;
    // The pointer is looked up in the list before anything is read or written through it. A call
    // service may still hold a record that was deleted during the call, and the check below shows
    // that not even a key was added to it.
    Core->FinishCall(&gone, "x", "DROPPED");
    EXPECT_EQ(0, gone.Keys.GetItemCount());
    EXPECT_EQ("<missing>", Log());
}

TEST_F(EngineTest, OwnershipUnderTheOwnerLock) {
    AddRecord({{"@Handle", "40"}});
    HASH *record = Record("40");
    EXPECT_EQ("<NULL>", RecordValue("40", "@Owner"));
    EXPECT_EQ(1, Core->SetOwner(record, "ANSWERPHONE"));
    // The owner's name is compared without regard to case.
    EXPECT_TRUE(Core->IsItemOwned(record, "answerphone"));
    EXPECT_FALSE(Core->IsItemOwned(record, "ONDEL"));
    // Two threads claiming and releasing at once leave one whole value.
    std::thread a([&] {
        for (int i = 0; i < 200; i++)
            Core->SetOwner(record, "FAXMACHINE");
    });
    std::thread b([&] {
        for (int i = 0; i < 200; i++)
            Core->SetOwner(record, "<NULL>");
    });
    // Both threads have to be done before the value is read, and a std::thread destroyed without a
    // join would end the program.
    a.join();
    b.join();
    std::string owner = RecordValue("40", "@Owner");
    // Which thread wrote last is open, so either value is right. A mixture of the two, or a broken
    // text, would show that a write was not kept whole by the lock.
    EXPECT_TRUE(owner == "FAXMACHINE" || owner == "<NULL>") << owner;
}

} // namespace
