// The application core's services of a call, natively and under Wine: the
// number forms and the area-code table (with the shipped area-code files),
// the matching rule and the caller lookup through the address book and the
// two further lists, the SMS notification decision with a recording engine,
// the engine's making and status lines, the schedules under an injected
// clock, the program command lines and starts, and the ring sounds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/appcore.h"
#include "app/core/areacodes.h"
#include "app/services/sms.h"
#include "corefakes.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/devices/ios.h"
#include "testclock.h"

namespace fs = std::filesystem;

namespace {

// Wine shows the Unix root as drive Z:, so an absolute build path such as /src/data becomes
// Z:/src/data. The prefix only works on absolute paths.
std::string SourcePath(const char *path) {
#ifdef _WIN32
    // The source tree as Wine shows it.
    return std::string("Z:") + path;
#else
    return path;
#endif
}

// ---- the notification engine and its device, recorded ------------------------------------

// Everything the engines and devices of a test do, in order.
struct EVENTLOG {
    // Guards Lines, because engine and device code may log from a thread of its own. It is not
    // recursive: code that holds it must not call Add or EventsLike, or it waits for itself.
    std::mutex Lock;
    std::vector<std::string> Lines;
    void Add(const std::string &line) {
        std::lock_guard<std::mutex> hold(Lock);
        Lines.push_back(line);
    }
};

// A device that connects to nothing: reads deliver zero bytes, writes and call operations return
// 0, and it reports itself as up. What matters to the tests is when it is made and deleted, which
// goes to the shared log.
class FAKEDEVICE : public BASEIO {
public:
    FAKEDEVICE(EVENTLOG *log, const char *ourid, const char *calltype, const char *parm)
        : BASEIO(ourid, calltype, parm, BASEIO_DEVICE_IS_POLLED), Log(log) {}
    // KillDaemon is called here, while the object is still a FAKEDEVICE. Once this destructor has
    // finished, virtual calls would no longer reach the overrides below. The log line is written
    // through a plain pointer, so the EVENTLOG has to outlive every device.
    ~FAKEDEVICE() override {
        KillDaemon(1);
        Log->Add("device deleted");
    }
    int DevRead(unsigned char *, int *length, int) override {
        *length = 0;
        return 0;
    }
    int DevWrite(const void *, int) override { return 0; }
    int DevGetNumAvail() override { return 0; }
    int DevIsConnected() override { return 0; }
    int IsUpAndRunning() override { return 1; }
    int MakeCall(const char *) override { return 0; }
    int AcceptCall() override { return 0; }
    int DropCall() override { return 0; }

private:
    EVENTLOG *Log;
};

// Hands the core its devices and logs each request. Log has no useful default and must be set
// before the first MakeDevice, which SetUp does.
class FAKEDEVICES : public DEVICEFACTORY {
public:
    EVENTLOG *Log = nullptr;
    bool Fails = false;
    // The request is logged before Fails is looked at, so a refused device still leaves its
    // "device|" line. The fields are id, call type and parameter: "device||DATA|4F" is an empty
    // id, type DATA and controller 4F.
    BASEIO *MakeDevice(const char *ourid, const char *calltype, const char *parm) override {
        Log->Add(std::string("device|") + ourid + "|" + calltype + "|" + parm);
        return Fails ? nullptr : new FAKEDEVICE(Log, ourid, calltype, parm);
    }
};

// An engine that records what it is asked to queue and send, and reports a
// status line through its callback as the real engine does on its thread.
class RECORDINGSMS : public SMS {
public:
    RECORDINGSMS(EVENTLOG *log, SMSSTATUSCALLBACK callback, BASEIO *device, const char *outsideline, void *user)
        : SMS(callback, SMS_DEVICE_ISDN, device, outsideline, user, ""), Log(log) {}
    ~RECORDINGSMS() override { Log->Add("engine deleted"); }
    // One line for each job, with the fields in parameter order. In
    // "add|5551|01701111|text|5551|777||0" the sender and the origin number are both 5551, the job
    // id is 777, the ident is empty and deleteafter is 0. Tests compare whole lines, so changing
    // the order or the separator breaks their expectations.
    void AddJob(const char *sender, const char *destination, const char *text, const char *originmsn, int jobid,
                const char *ident, int deleteafter) override {
        Log->Add(std::string("add|") + sender + "|" + destination + "|" + text + "|" + originmsn + "|" +
                 std::to_string(jobid) + "|" + ident + "|" + std::to_string(deleteafter));
    }
    void SendJobs(int wait) override { Log->Add("send|" + std::to_string(wait)); }
    // Runs the callback on the calling thread, so whatever the core does with the line is finished
    // when Report returns and a test can check it without waiting.
    void Report(const char *line, int jobid) {
        if (pStatusCallback)
            pStatusCallback(pUser, line, jobid, Ident.Buffer);
    }
    BASEIO *Device() const { return pDevice; }

private:
    EVENTLOG *Log;
};

class TESTCORE : public APPCORE {
public:
    EVENTLOG *Log;
    TESTCORE(EVENTLOG *log, APPUI *ui, APPTEXTS *texts, APPSYSTEM *system)
        : APPCORE(ui, texts, system), Log(log) {}
    // The cast holds because NewSmsEngine below makes a RECORDINGSMS. A null engine stays null,
    // which the tests use to check that none was made.
    RECORDINGSMS *Engine() { return static_cast<RECORDINGSMS *>(pSms); }
    // Logs before passing the change on, so the "status|" line stands ahead of anything that the
    // real SetCallStatus or later steps add to the log. The handle is read from the record itself.
    void SetCallStatus(HASH *record, const STRING &status) override {
        Log->Add("status|" + Value(*record, "@Handle") + "|" + Str(status));
        APPCORE::SetCallStatus(record, status);
    }

protected:
    // Replaces the engine but keeps the core's own callback, with this core as its user pointer. A
    // line given to Report therefore takes the same way into the core as one from a real engine.
    SMS *NewSmsEngine(BASEIO *device, const STRING &outsideline) override {
        Log->Add("engine|" + Str(outsideline));
        return new RECORDINGSMS(Log, &APPCORE::SmsStatusThunk, device, outsideline.Buffer, this);
    }
};

// ---- the fixture ---------------------------------------------------------------------------

// The provider table of every test (the table is loaded once per process).
const char kProviders[] = "[#0]\nServiceName=Test Gateway\nServiceNumber=0193010\nServiceProtocol=TAP\n"
                          "IsdnProtocol=DATA\nPrefix=0151|0160|0170\n\n"
                          "[#1]\nServiceName=Second\nServiceNumber=0900123\nServiceProtocol=UCP\n"
                          "IsdnProtocol=DATA\nPrefix=0171\n\n";

// Gives every test a core of its own, built on fakes and an emptied folder. The settings, lists
// and files belong to one test, but gFilesDir, gLineUp, the clock, the locale and the SMS module's
// static state belong to the process, so a test that changes one of these must restore it or set
// it itself.
class CallsTest : public ::testing::Test {
protected:
    fs::path Work;
    FAKEUI Ui;
    TEXTTABLE Texts;
    FAKESYSTEM System;
    FAKECONTACTS Contacts;
    EVENTLOG Events;
    FAKEDEVICES Devices;
    // Declared after the fakes it points to, so that even plain member destruction, which runs in
    // reverse order, takes the core down first.
    std::unique_ptr<TESTCORE> Core;

    void SetUp() override {
        // The folder is named after the suite and the test, for example
        // "CallsTest.LookupLogsItsSteps", so tests do not share files. It is wiped first because
        // the area-code loader picks up files by pattern, and a leftover areacodes_*.dat from an
        // earlier run would change the table.
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Work = fs::current_path() / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(Work);
        fs::create_directories(Work);
        gFilesDir = STRING(Work.string().c_str());
        gLineUp = 0;
        // The text is a template of three parts: what is appended to the status, the word for
        // success and the word for failure. A record with status "missed" becomes "missed - SMS
        // sent" or "missed - SMS not sent".
        Texts.Set(IDS_SMSNOTIFYSTATUS, " - SMS |sent|not sent");
        // Written for every test, since any of them may be the first in the process to load the
        // provider table, or the only one run.
        WriteBytes(Work / "smsprovider.ini", kProviders);
        Devices.Log = &Events;
        Core.reset(new TESTCORE(&Events, &Ui, &Texts, &System));
        Core->ProgramFolder = STRING(Work.string().c_str());
        Core->SetContactSource(&Contacts);
        Core->SetDeviceFactory(&Devices);
        // The location settings come after LoadSettings so that loaded values cannot replace them.
        // They place the tests in country 49, area 30, with 0 before national and 00 before
        // international numbers; the expected number forms depend on this.
        Core->LoadSettings();
        Set("LocalCountry", "49");
        Set("LocalAreaCode", "30");
        Set("LocalLongDistance", "0");
        Set("LocalInternational", "00");
    }
    void TearDown() override {
        // The core goes first: destroying it may delete an engine and a device, and these still
        // write to Events. Only then are the globals put back.
        Core.reset();
        gFilesDir = STRING(".");
        gLineUp = 0;
    }

    // Changes the core's state in memory and rebuilds nothing. A test that changes a setting used
    // by the engine or the area-code table has to call MakeSmsEngine or LoadLocations afterwards.
    void Set(const char *key, const char *value) { (*Core->pState)[key] = STRING(value); }
    // "Key=Value;Key=Value".
    void SetAll(const std::string &settings) {
        // Splits at semicolons and then at the first equals sign, so a value may contain "=" but
        // not ";". "LocalInternational=" sets an empty value, while a piece without "=" is
        // skipped. An empty string changes nothing, which is how table rows without settings work.
        size_t at = 0;
        while (at < settings.size()) {
            size_t end = settings.find(';', at);
            if (end == std::string::npos)
                end = settings.size();
            std::string pair = settings.substr(at, end - at);
            size_t eq = pair.find('=');
            if (eq != std::string::npos)
                Set(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str());
            at = end + 1;
        }
    }
    void Put(const std::string &name, const std::string &data) { WriteBytes(Work / name, data); }
    std::string PathOf(const std::string &name) const { return (Work / name).string(); }

    // An entry from "Key=Value" lines; the keys of over replace those of text.
    static HASH Entry(const std::string &text, const std::string &over = "") {
        HASH entry(text.c_str());
        HASH changes(over.c_str());
        // Goes through the keys of the changes and looks up each value by the same index. A key
        // with an empty value also replaces: "NotifyDestination=" in over clears the destinations
        // given in text.
        for (int i = 0; i < changes.Keys.GetItemCount(); i++)
            entry[*changes.Keys.GetItem(i)] = *changes.GetValueAt(i);
        return entry;
    }
    void AddCaller(const std::string &text) {
        // The entry is completed before it is added, so the address book holds the form that the
        // lookup expects. AddTarget and AddCall keep the same order for their lists.
        HASH entry = Entry(text);
        CALLERS::CompleteEntry(entry);
        Core->Callers.AddItem(entry);
    }
    void AddTarget(const std::string &text, const std::string &over = "") {
        HASH entry = Entry(text, over);
        APPCORE::CompleteTargetEntry(entry);
        Core->Targets.AddItem(entry);
    }
    HASH *AddCall(const std::string &text, const std::string &over = "") {
        HASH record = Entry(text, over);
        APPCORE::CompleteCallRecord(record);
        Core->CallList.AddItem(record);
        // Returns the list's own item, found as the last one, and not the local record. Tests pass
        // it to the core, which changes its status in place. The pointer must not be used after
        // CallList.Clear().
        return Core->CallList.GetItem(Core->CallList.GetItemCount() - 1);
    }
    // Returns a copy of the lines that start with prefix, in logged order, so the caller can
    // compare them without holding the lock. It takes Events.Lock itself and must not be called
    // with that lock held.
    std::vector<std::string> EventsLike(const std::string &prefix) {
        std::lock_guard<std::mutex> hold(Events.Lock);
        std::vector<std::string> out;
        for (const std::string &e : Events.Lines)
            if (e.compare(0, prefix.size(), prefix) == 0)
                out.push_back(e);
        return out;
    }
};

// ---- number forms and area codes --------------------------------------------------------------

const char kLanguageAreas[] = "; test areas\n"
                              "49 30 Berlin\n"
                              "49 40 Hamburg\n"
                              "49 * Germany\n"
                              "43 * Austria\n"
                              "44 20 London\n"
                              "1 212 New York\n"
                              "1 * USA\n";

// One conversion and the result it should give. Settings holds only what differs from the home
// location, and Op chooses which method of the core is called.
struct NUMBERCASE {
    const char *Op;         // capi, canonical, national, dialable, format
    const char *Input;
    const char *Settings;   // "Key=Value;..." over the fixture's location
    const char *Expected;   // the result; for format the display ("given" left alone)
    const char *Place;      // format only
};

TEST_F(CallsTest, NumberFormsAndDisplayOfEveryCase) {
    Put("areacodes_at.dat", "43 1 Wien\n");
    Put("areacodesenglish.dat", kLanguageAreas);
    Core->LoadLocations();
    // Counts only the items from files named areacodes_*.dat, here the single line for Wien. These
    // items stand at the front of the table, ahead of those from the language file.
    ASSERT_EQ(1, Core->AreaCodeFileItems);
    // In the capi rows the first letter gives the kind of number. N301234 is national and gets the
    // long-distance 0, giving 0301234. I49301234 is international but in the own country, so 49 is
    // replaced by 0 with the same result, while I4412345 keeps its country as +4412345. L1234 only
    // loses its letter. With the cut set to "0", N0301234 first becomes 301234 and then 0301234;
    // the cut text is compared without regard to case, and international numbers are not cut.
    const NUMBERCASE cases[] = {
        {"capi", "N301234", "", "0301234", ""},
        {"capi", "I49301234", "", "0301234", ""},
        {"capi", "I4412345", "", "+4412345", ""},
        {"capi", "L1234", "", "1234", ""},
        {"capi", "<suppressed>", "", "<suppressed>", ""},
        {"capi", "<unknown>", "", "<unknown>", ""},
        {"capi", "N0301234", "LocalNationalCut=0", "00301234", ""},
        // The cut: LocalNationalCutWhat off the front of national and other numbers.
        {"capi", "N0301234", "LocalNationalCut=1;LocalNationalCutWhat=0", "0301234", ""},
        {"capi", "L0301234", "LocalNationalCut=1;LocalNationalCutWhat=0", "301234", ""},
        {"capi", "Nab301234", "LocalNationalCut=1;LocalNationalCutWhat=AB", "0301234", ""},
        {"capi", "I0301234", "LocalNationalCut=1;LocalNationalCutWhat=0", "+0301234", ""},
        {"canonical", "0301234", "", "+49301234", ""},
        {"canonical", "00441234", "", "+441234", ""},
        {"canonical", "1234", "", "1234", ""},
        // Plain prefix tests: an empty international prefix begins every number.
        {"canonical", "0301234", "LocalInternational=", "+0301234", ""},
        {"canonical", "1234", "LocalInternational=", "+1234", ""},
        {"national", "+49301234", "", "0301234", ""},
        {"national", "+441234", "", "+441234", ""},
        {"national", "0301234", "", "0301234", ""},
        {"dialable", "+441234", "", "00441234", ""},
        {"dialable", "+49301234", "", "0301234", ""},
        {"format", "+49301234", "", "030-1234", "Berlin"},
        {"format", "+49301234", "LocalLocalFull=0", "1234", "Berlin"},
        {"format", "+49301234", "LocalNationalFull=1", "+49 30 1234", "Berlin"},
        {"format", "+49401234", "", "040-1234", "Hamburg"},
        {"format", "+49401234", "LocalLocalFull=0", "040-1234", "Hamburg"},
        {"format", "+49401234", "LocalNationalFull=1", "+49 40 1234", "Hamburg"},
        {"format", "+44201234", "", "+44 20 1234", "London"},
        // An item of an "areacodes_*.dat" file names its country too.
        {"format", "+431234567", "", "+43 1 234567", "Wien, Austria"},
        // A country entry ("*") gives the place but leaves the display alone.
        {"format", "+4937911234", "", "given", "Germany"},
        {"format", "+43222", "", "given", "Austria"},
        {"format", "+99912345", "", "given", ""},
        {"format", "0301234", "", "given", ""},
        {"format", "+<suppressed>", "", "given", ""},
        // LocalCountry 1: the area, a dash and a seven-digit rest as 3-4.
        {"format", "+12125551234", "LocalCountry=1;LocalAreaCode=212", "212-555-1234", "New York"},
        {"format", "+12125551234", "LocalCountry=1;LocalAreaCode=415", "212-555-1234", "New York"},
        {"format", "+1212555123", "LocalCountry=1;LocalAreaCode=415", "212-555123", "New York"},
        {"format", "+121255512345", "LocalCountry=1;LocalAreaCode=415", "212-55512345", "New York"},
    };
    for (const NUMBERCASE &c : cases) {
        SCOPED_TRACE(std::string(c.Op) + " " + c.Input + " [" + c.Settings + "]");
        // Puts back every setting that any row changes, since the core is shared by all rows. A
        // new row that uses another setting needs its default added here, or the value carries
        // over into the rows after it.
        SetAll("LocalCountry=49;LocalAreaCode=30;LocalLongDistance=0;LocalInternational=00;LocalNationalCut=0;"
               "LocalNationalCutWhat=0;LocalNationalFull=0;LocalLocalFull=1");
        SetAll(c.Settings);
        STRING input(c.Input);
        std::string op = c.Op;
        if (op == "capi") {
            EXPECT_EQ(c.Expected, Str(Core->CapiToNational(input)));
        } else if (op == "canonical") {
            EXPECT_EQ(c.Expected, Str(Core->NationalToCanonical(input)));
        } else if (op == "national") {
            EXPECT_EQ(c.Expected, Str(Core->CanonicalToNational(input)));
        } else if (op == "dialable") {
            EXPECT_EQ(c.Expected, Str(Core->CanonicalToDialable(input)));
        } else {
            // Both outputs start with marks. A display still reading "given" shows that
            // FormatNumber left it alone, and a place that no longer reads "stale" shows that it
            // was written, even when the result is empty, as for +99912345.
            STRING display("given"), place("stale");
            Core->FormatNumber(input, display, place);
            EXPECT_EQ(c.Expected, Str(display));
            EXPECT_EQ(c.Place, Str(place));
        }
    }
}

// Order in the table decides, not length. With "49 3" in front of "49 30", the number +49301234 is
// split after area 3, so the display is 03-01234: the long-distance 0, the area, a dash and the
// rest.
TEST_F(CallsTest, FirstMatchingAreaWinsOverALongerOne) {
    // The "areacodes_*.dat" items come first; the first match wins even when
    // the language file has a longer one.
    Put("areacodes_first.dat", "49 3 Dreiland\n");
    Put("areacodesenglish.dat", kLanguageAreas);
    Core->LoadLocations();
    // The second argument is the index where the search starts, and the result is an index into
    // the whole table. Starting at 1 skips the Dreiland item and finds Berlin at 1, not at 0.
    EXPECT_EQ(0, Core->FindAreaCodeLine(STRING("+49301234"), 0));
    EXPECT_EQ(1, Core->FindAreaCodeLine(STRING("+49301234"), 1)) << "the language file's own";
    STRING display("given"), place;
    Core->FormatNumber(STRING("+49301234"), display, place);
    EXPECT_EQ("Dreiland", Str(place)) << "own country: no country name";
    EXPECT_EQ("03-01234", Str(display));
}

TEST_F(CallsTest, LanguageFileFollowsTheUserInterfaceLanguage) {
    Put("areacodesenglish.dat", "49 30 Berlin (en)\n");
    Put("areacodesgerman.dat", "49 30 Berlin (de)\n");
    // The interface language is global to the process. Only EXPECT checks stand between here and
    // the restore, because a failing ASSERT would leave the function and hand the changed language
    // to the next tests.
    int saved = gLocale;
    for (int language : {7, 9}) {
        gLocale = language;
        Core->LoadLocations();
        EXPECT_EQ(language == 7 ? "Berlin (de)" : "Berlin (en)", Str(Core->GetLocation(STRING("+49301234"))));
        // Each file has one line, so a second load that kept the old items would give 2, and the
        // first match could then come from the wrong language.
        EXPECT_EQ(1, Core->AreaCodes.GetItemCount()) << "rebuilt, not appended";
    }
    gLocale = saved;
    // Without any file: no place, the display as given.
    fs::remove(Work / "areacodesenglish.dat");
    fs::remove(Work / "areacodesgerman.dat");
    Core->LoadLocations();
    STRING display("given"), place("stale");
    Core->FormatNumber(STRING("+49301234"), display, place);
    EXPECT_EQ("given", Str(display));
    EXPECT_EQ("", Str(place));
}

TEST_F(CallsTest, ShippedAreaCodeFilesFormatBerlin) {
    int saved = gLocale;
    // copy_file throws if the target exists, which cannot happen here because SetUp emptied the
    // folder. Both files are copied at once, so the choice between them rests on gLocale alone.
    for (const char *file : {"areacodesenglish.dat", "areacodesgerman.dat"})
        fs::copy_file(SourcePath(ONDEL_APP_DATA) + "/" + file, Work / file);
    for (int language : {9, 7}) {
        SCOPED_TRACE(language);
        gLocale = language;
        Core->LoadLocations();
        EXPECT_EQ(0, Core->AreaCodeFileItems);
        // A loose lower limit: it shows that the real file was read, and lets entries be added or
        // removed without touching the test.
        EXPECT_GT(Core->AreaCodes.GetItemCount(), 50);
        STRING display("given"), place;
        Core->FormatNumber(STRING("+49301234"), display, place);
        EXPECT_EQ("030-1234", Str(display));
        EXPECT_EQ("Berlin", Str(place));
    }
    gLocale = saved;
}

// ---- the area-code file reader ------------------------------------------------------------------

struct AREALINECASE {
    // A std::string and not a character pointer, because some texts contain NUL bytes and their
    // length must not end there.
    std::string Text;
    // The expected table items in file order, each as code, area and name joined by tabs. A
    // country line has an empty area, so "49 * Germany" becomes two tabs in a row between 49 and
    // Germany.
    std::vector<std::string> Items;
};

TEST(AreaCodeFile, LinesOfAnyFormAndLength) {
    // Far longer than a normal line. The name has to arrive whole, and the line after it must
    // still be read as a line of its own.
    const std::string longname(5000, 'M');
    // The texts with NUL bytes give their length to the constructor, which would otherwise stop at
    // the first NUL. The first one is 28 bytes: 14 up to and including its first line feed and 14
    // for the Hamburg line. The NUL ends the name at "Ber", yet reading goes on with the next
    // line. When such a text is edited, the length must be counted again.
    const AREALINECASE cases[] = {
        {"49 30 Berlin\n", {"49\t30\tBerlin"}},
        {"  \t49\t30   Berlin Mitte\r\n", {"49\t30\tBerlin Mitte"}},
        {"; comment\n   ; indented comment\n\n  \r\n", {}},
        {"49 * Germany\n", {"49\t\tGermany"}},
        {"49 *12 Germany\n", {"49\t\tGermany"}},
        {"49 Berlin\n", {}},          // no area field
        {"49 30\n49 30   \r\n", {}},  // no name
        {"Berlin 30 x\n", {}},        // no code
        {"4930 Berlin\n", {}},        // code and area run together
        // The last line needs no line feed; a lone carriage return ends it too.
        {"49 30 Berlin\n49 40 Hamburg", {"49\t30\tBerlin", "49\t40\tHamburg"}},
        {"49 40 Hamburg\r", {"49\t40\tHamburg"}},
        {"49 89 " + longname + "\n49 40 Hamburg\n", {"49\t89\t" + longname, "49\t40\tHamburg"}},
        {"49 30 Ber\tlin\n", {"49\t30\tBer lin"}},
        {std::string("49 30 Ber\0lin\n49 40 Hamburg\n", 28), {"49\t30\tBer", "49\t40\tHamburg"}},
        {std::string("\0\0\0\n\r\r\r", 7), {}},
    };
    for (const AREALINECASE &c : cases) {
        SCOPED_TRACE(c.Text.substr(0, 40));
        STRINGARRAY table;
        // The parser gets a pointer and a byte count, and returns the number of items it added.
        // That number is checked against the table too, with an ASSERT, because the loop below
        // reads the items by index.
        EXPECT_EQ((int)c.Items.size(), ParseAreaCodeText(c.Text.data(), (int)c.Text.size(), table));
        ASSERT_EQ((int)c.Items.size(), table.GetItemCount());
        for (size_t i = 0; i < c.Items.size(); i++)
            EXPECT_EQ(c.Items[i], Str(*table.GetItem((int)i)));
    }
}

TEST_F(CallsTest, AreaCodeFileThatCannotBeReadLoadsNothing) {
    STRINGARRAY table;
    EXPECT_EQ(0, APPCORE::LoadAreacodeFile(FILENAME(PathOf("missing.dat").c_str()), table));
    Put("empty.dat", "");
    // The return value says whether the file could be read, not how many items it gave: an empty
    // file returns 1 with no items, while a file that does not exist returns 0.
    EXPECT_EQ(1, APPCORE::LoadAreacodeFile(FILENAME(PathOf("empty.dat").c_str()), table));
    EXPECT_EQ(0, table.GetItemCount());
}

// ---- the matching rule ------------------------------------------------------------------------

struct MATCHCASE {
    // Added to the list in this order. Expected is an index into it, or -1 for no match, so the
    // order is part of each case.
    std::vector<const char *> Numbers;
    const char *Searched;
    int Expected;
};

TEST_F(CallsTest, LongestPrefixLiterallyThenCanonically) {
    // A stored number matches when it begins the searched one: for 0309 the entry 030 fits and
    // 0301234 does not, which gives index 0. Where national and international forms meet, both are
    // compared with the country spelled out. An entry with an empty number matches nothing, not
    // even an empty search, although an empty string is formally a prefix of everything.
    const MATCHCASE cases[] = {
        {{"030", "0301234"}, "03012345", 1},
        {{"030", "0301234"}, "0309", 0},
        // The literal hit on 0301234 does not end the search; 030's canonical
        // form then raises the canonical length.
        {{"0301234", "030"}, "03012345", 1},
        {{"0301234", "030"}, "0309", 1},
        // Canonical forms 0049301234 on both sides.
        {{"+49301234"}, "0301234", 0},
        {{"0301234"}, "+49301234", 0},
        {{"0301234"}, "0049301234", 0},
        // An exact literal match ends the search: the later entry would raise
        // the canonical length.
        {{"0301234", "004930123"}, "0301234", 0},
        {{"004930123"}, "0301234", 0},
        {{"0301", "03012"}, "030123", 1},
        {{"", "030"}, "0301", 1},
        {{""}, "0301", -1},
        {{""}, "", -1},
        {{"040"}, "0301", -1},
        {{}, "0301", -1},
    };
    for (const MATCHCASE &c : cases) {
        std::string trace = std::string(c.Searched) + " in";
        HASHLIST list;
        for (const char *number : c.Numbers) {
            trace += std::string(" ") + number;
            // The entries go in without CompleteEntry, so the rule is tested on the numbers
            // exactly as they are written in the row.
            list.AddItem(Entry(std::string("Number=") + number + "\n"));
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(c.Expected, Core->FindNumberInList(list, STRING(c.Searched)));
    }
}

// ---- caller lookup ------------------------------------------------------------------------------

TEST_F(CallsTest, BookEntryComesAsACopyWithItsIcon) {
    AddCaller("Number=030\nName=Meier\nCustomIcon=105\n");
    Set("WabCallerSearch", "1");
    Set("SecondaryCallerFile", PathOf("secondary.csv").c_str());
    HASH caller;
    // Starts at a value that FindCaller does not return here, so the check below proves that the
    // icon was written. The same mark in the next test shows that a failed search writes 0.
    int icon = -1;
    ASSERT_TRUE(Core->FindCaller(STRING("0301234"), 1, caller, &icon));
    EXPECT_EQ("Meier", Value(caller, "Name"));
    EXPECT_EQ(105, icon);
    // The copy is the caller's: the book may change (an editor's OK).
    Core->Callers.Clear();
    EXPECT_EQ("Meier", Value(caller, "Name"));
    EXPECT_EQ(0, Contacts.Loads) << "the further lists are not reached";
    EXPECT_TRUE(System.Started.empty());
}

TEST_F(CallsTest, NoFurtherSearchWithoutTheFlag) {
    Set("WabCallerSearch", "1");
    Set("SecondaryCallerFile", PathOf("secondary.csv").c_str());
    Set("SecondaryCallerFileDoExecute", "1");
    Set("SecondaryCallerFileExecuteCmdline", "lookup.exe $number");
    HASH caller;
    int icon = -1;
    // With 0 as the second argument the search ends at the address book, even though the contact
    // source, the secondary file and its program are all switched on. Neither is the contact
    // source loaded nor the program started.
    EXPECT_FALSE(Core->FindCaller(STRING("0301234"), 0, caller, &icon));
    EXPECT_EQ(0, icon);
    EXPECT_EQ(0, Contacts.Loads);
    EXPECT_TRUE(System.Started.empty());
}

TEST_F(CallsTest, FurtherListsGiveCopiesButNoIcon) {
    CONTACT anna;
    anna.DisplayName = STRING("Anna");
    anna.HomePhone = STRING("0401234");
    Contacts.Contacts = {anna};
    // Without SecondaryCallerFileCsv the file is read as numbered sections with Key=Value lines.
    // CustomIcon is set on purpose, to show that an icon in this list is not passed on.
    Put("secondary.inf", "[#0]\nNumber=089\nName=Sepp\nCustomIcon=105\n\n");
    Set("WabCallerSearch", "1");
    Set("SecondaryCallerFile", PathOf("secondary.inf").c_str());
    HASH caller;
    int icon = -1;
    ASSERT_TRUE(Core->FindCaller(STRING("0401234"), 1, caller, &icon));
    EXPECT_EQ("Anna", Value(caller, "Name"));
    EXPECT_EQ(0, icon);
    ASSERT_TRUE(Core->FindCaller(STRING("0891234"), 1, caller, &icon));
    EXPECT_EQ("Sepp", Value(caller, "Name"));
    EXPECT_EQ(0, icon) << "the icon comes from the address book only";
    EXPECT_EQ(1, Contacts.Loads) << "loaded once and kept";
    EXPECT_EQ(1, Core->SecondaryCallers.GetItemCount());
}

TEST_F(CallsTest, FailingContactSourceSwitchesTheSearchOff) {
    // Makes the contact source fail to open. The core answers by setting WabCallerSearch to 0 in
    // its own state, so the second lookup below no longer asks the source and Loads stays at 1.
    Contacts.Opens = false;
    Put("secondary.csv", "0891234;Sepp\n");
    Set("WabCallerSearch", "1");
    Set("SecondaryCallerFile", PathOf("secondary.csv").c_str());
    Set("SecondaryCallerFileCsv", "1");
    HASH caller;
    ASSERT_TRUE(Core->FindCaller(STRING("0891234"), 1, caller));
    EXPECT_EQ("Sepp", Value(caller, "Name")) << "the secondary list is still searched";
    EXPECT_EQ("0", Str(Core->pState->operator[]("WabCallerSearch")));
    EXPECT_FALSE(Core->FindCaller(STRING("0401234"), 1, caller));
    EXPECT_EQ(1, Contacts.Loads) << "not tried again";
}

TEST_F(CallsTest, SecondaryProgramGetsTheNumberAndABoundedWait) {
    Put("secondary.csv", "0891234;Sepp\n");
    Set("SecondaryCallerFile", PathOf("secondary.csv").c_str());
    Set("SecondaryCallerFileCsv", "1");
    Set("SecondaryCallerFileDoExecute", "1");
    Set("SecondaryCallerFileExecuteCmdline", "lookup.exe -n $number -m $nummer");
    // The fake reports the program as still running after the wait. The lookup has to log that and
    // go on to search the file all the same, so Sepp is found.
    System.StartResult = APP_PROGRAM_RUNNING;
    LOGCAPTURE log("secondary_program.log");
    HASH caller;
    ASSERT_TRUE(Core->FindCaller(STRING("0891234"), 1, caller));
    EXPECT_EQ("Sepp", Value(caller, "Name"));
    ASSERT_EQ(1u, System.Started.size());
    EXPECT_EQ("lookup.exe", System.Started[0].Program);
    EXPECT_EQ("-n 0891234 -m 0891234", System.Started[0].Arguments);
    EXPECT_EQ(APP_SECONDARYPROGRAM_WAIT_MS, System.Started[0].WaitMs);
    // The lookup waits for the program before it reads the file, so the limit is also the longest
    // time that one search can be held up. It must be positive and no more than ten seconds.
    EXPECT_GT(APP_SECONDARYPROGRAM_WAIT_MS, 0);
    EXPECT_LE(APP_SECONDARYPROGRAM_WAIT_MS, 10000);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("secondary program still running after"));
    // The program runs at every search that reaches the list.
    Core->FindCaller(STRING("0891234"), 1, caller);
    EXPECT_EQ(2u, System.Started.size());
    // A number that could add arguments of its own starts nothing; the file
    // is still searched.
    for (const char *number : {"089 -x", "089\"", "089\t1"})
        EXPECT_FALSE(Core->FindCaller(STRING(number), 1, caller)) << number;
    EXPECT_EQ(2u, System.Started.size());
}

TEST_F(CallsTest, LookupLogsItsSteps) {
    Set("WabCallerSearch", "1");
    Set("SecondaryCallerFile", PathOf("secondary.csv").c_str());
    Set("SecondaryCallerFileCsv", "1");
    Set("SecondaryCallerFileDoExecute", "1");
    Set("SecondaryCallerFileExecuteCmdline", "lookup.exe $number");
    Put("secondary.csv", "0891234;Sepp\n");
    LOGCAPTURE log("lookup_steps.log");
    HASH caller;
    // No list knows this number, so the search has to pass through every stage and write each of
    // the marks below.
    EXPECT_FALSE(Core->FindCaller(STRING("0999"), 1, caller));
    std::string text = log.Text();
    // Each mark is searched from where the last one was found, so the steps must appear in this
    // order and not merely somewhere in the log. If a mark is not found, the position stays, and
    // the later ones are still checked.
    size_t at = 0;
    for (const char *mark : {"APP::FindCaller 0999", "APP::FindCaller idx= -1", "APP::FindCaller WabCallerSearch.1",
                             "APP::FindCaller WabCallerFile.2", "APP::FindCaller WabCallerFile.3",
                             "APP::FindCaller SecondaryCallerFile.1", "APP::FindCaller SecondaryCallerFile.2",
                             "APP::FindCaller SecondaryCallerFile.3", "APP::FindCaller SecondaryCallerFile.4",
                             "APP::FindCaller done pcallerfrom= 00000000, idx= -1"}) {
        size_t found = text.find(mark, at);
        EXPECT_NE(std::string::npos, found) << mark;
        if (found != std::string::npos)
            at = found;
    }
}

TEST_F(CallsTest, SecondaryProgramThatNeverEndsIsCutOff) {
    // A real program that waits for a file the test writes only afterwards.
    std::string flag = PathOf("release.flag");
    std::string probe = ONDEL_COREPROBE;
#ifdef _WIN32
    probe = "Z:" + probe;
#endif
    Put("secondary.csv", "0891234;Sepp\n");
    Set("SecondaryCallerFile", PathOf("secondary.csv").c_str());
    Set("SecondaryCallerFileCsv", "1");
    Set("SecondaryCallerFileDoExecute", "1");
    Set("SecondaryCallerFileExecuteCmdline", (probe + " --wait-for " + flag).c_str());
    System.RealPrograms = true;
    // Shortens the wait so that the test ends quickly. The log text checked below contains this
    // number, so the two must be changed together.
    Core->SecondaryProgramWaitMs = 300;
    LOGCAPTURE log("never_ends.log");
    HASH caller;
    CLOCK::time_point t0 = CLOCK::now();
    EXPECT_TRUE(Core->FindCaller(STRING("0891234"), 1, caller));
    long long ms = MsSince(t0);
    // Releases the waiting program so that it does not outlive the test by long. The lookup above
    // is checked with EXPECT and not ASSERT so that this line is reached even when it fails.
    Put("release.flag", "");
    EXPECT_EQ("Sepp", Value(caller, "Name"));
    // The limit is far above the 300 ms wait and half of the program's own two minutes. A slow
    // machine passes, while a lookup that waits for the program to end does not.
    EXPECT_LT(ms, 60000) << "the program would run two minutes";
    EXPECT_NE(std::string::npos, log.Text().find("secondary program still running after 300 ms"));
}

TEST_F(CallsTest, CopiesStayWhileOtherThreadsSearch) {
    // Writes fifty numbers from 0890010 to 0890059. They all have the same length, so none is a
    // prefix of another and each search has exactly one possible match.
    std::string lines;
    for (int i = 0; i < 50; i++)
        lines += "08900" + std::to_string(10 + i) + ";Name" + std::to_string(i) + "\n";
    Put("secondary.csv", lines);
    Set("SecondaryCallerFile", PathOf("secondary.csv").c_str());
    Set("SecondaryCallerFileCsv", "1");
    HASH mine;
    ASSERT_TRUE(Core->FindCaller(STRING("0890010"), 1, mine));
    std::atomic<int> found{0};
    std::thread other([&] {
        // Goes through the fifty numbers four times. Every search should succeed, which makes 200
        // hits, and the counter is read only after the thread has been joined.
        for (int i = 0; i < 200; i++) {
            HASH theirs;
            found += Core->FindCaller(STRING(("08900" + std::to_string(10 + i % 50)).c_str()), 1, theirs) ? 1 : 0;
        }
    });
    for (int i = 0; i < 200; i++)
        ASSERT_EQ("Name0", Value(mine, "Name"));
    other.join();
    EXPECT_EQ(200, found.load());
    EXPECT_EQ("Name0", Value(mine, "Name"));
}

// ---- notifications -------------------------------------------------------------------------------

struct NOTIFYCASE {
    const char *Name;
    const char *Reason;
    const char *Own;       // own-number keys over the base entry
    const char *Record;    // call-record keys over the base record
    const char *Vip;       // the caller's "Vip" in the address book
    // The numbers that should get a message, in the order they are queued. An empty list means
    // that nothing may be queued or sent and that SendNotification returns 0.
    std::vector<const char *> Destinations;
};

TEST_F(CallsTest, NotificationDecisionTable) {
    // The settings and the line state come before MakeSmsEngine, which hands the settings to the
    // engine's module and makes no engine while gLineUp is 0.
    Set("SmsSendCheckMobile", "1");
    gLineUp = 1;
    Core->MakeSmsEngine();
    ASSERT_NE(nullptr, Core->Engine());
    // DROPPED and IGNORED follow the NotifyMissed keys, MESSAGE and FAX the NotifyMessages keys,
    // and OTHER gets through only with NotifyAllCalls. The known-only and VIP-only keys narrow
    // these further. The destinations 0170 and 0151 are mobile prefixes of the first provider, so
    // 0301234 is dropped from a list that also holds 01701111. In the last row the own number
    // becomes 5552, so the call to 5551 finds no entry.
    const NOTIFYCASE cases[] = {
        {"missed, suppressed, known only", "DROPPED", "NotifyMissed=1\nNotifyMissedKnownOnly=1\n",
         "CallerNumber=\nCanonical=+<suppressed>\n", "0", {}},
        {"missed, known only, known", "DROPPED", "NotifyMissed=1\nNotifyMissedKnownOnly=1\n", "", "0",
         {"01701111", "01512222"}},
        {"missed, vip only, vip", "DROPPED", "NotifyMissed=1\nNotifyMissedKnownOnly=1\nNotifyMissedVipOnly=1\n", "",
         "1", {"01701111", "01512222"}},
        {"missed, vip only, no vip", "DROPPED", "NotifyMissed=1\nNotifyMissedVipOnly=1\n", "", "0", {}},
        {"ignored counts as missed", "IGNORED", "NotifyMissed=1\n", "", "0", {"01701111", "01512222"}},
        {"answered elsewhere is not missed", "OTHER", "NotifyMissed=1\n", "", "0", {}},
        {"all calls", "OTHER", "NotifyAllCalls=1\n", "", "0", {"01701111", "01512222"}},
        {"message", "MESSAGE", "NotifyMessages=1\n", "", "0", {"01701111", "01512222"}},
        {"fax, vip only, no vip", "FAX", "NotifyMessages=1\nNotifyMsgVipOnly=1\n", "", "0", {}},
        {"fax, vip only, vip", "FAX", "NotifyMessages=1\nNotifyMsgVipOnly=1\n", "", "1", {"01701111", "01512222"}},
        {"message not wanted", "MESSAGE", "NotifyMissed=1\n", "", "0", {}},
        {"from the notified phone", "MESSAGE", "NotifyMessages=1\nNotifyDestination=0301234\n", "", "0", {}},
        {"from one of two notified phones", "MESSAGE", "NotifyMessages=1\n", "CallerNumber=01701111\n", "0",
         {"01701111", "01512222"}},
        {"no mobile number skipped", "MESSAGE", "NotifyMessages=1\nNotifyDestination=0301234|01701111\n", "", "0",
         {"01701111"}},
        {"trimmed, up to the first empty field", "MESSAGE",
         "NotifyMessages=1\nNotifyDestination= 01701111\\t| \\t|01512222\n", "", "0", {"01701111"}},
        {"no destination", "MESSAGE", "NotifyMessages=1\nNotifyDestination=\n", "", "0", {}},
        {"notify off", "MESSAGE", "NotifyMessages=1\nDoNotify=0\n", "", "0", {}},
        {"another own number", "MESSAGE", "NotifyMessages=1\nNumber=5552\n", "", "0", {}},
    };
    for (const NOTIFYCASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // All three lists are rebuilt for each row, since an own number or caller left from the
        // row before could match first.
        Core->Targets.Clear();
        Core->Callers.Clear();
        Core->CallList.Clear();
        // The base entry turns on DoNotify but none of the reasons, so each row has to name the
        // key that lets it through.
        AddTarget("Number=5551\nName=Office\nDoNotify=1\nNotifyDestination=01701111|01512222\n", c.Own);
        AddCaller(std::string("Number=0301234\nName=Meier\nVip=") + c.Vip + "\n");
        HASH *record = AddCall(std::string("TargetNumber=5551\nCallerNumber=0301234\nCanonical=+49301234\n"
                                           "CallerDescription=Meier\nTargetDescription=Office\nStatus=missed\n"
                                           "@Handle=777\n"),
                               c.Record);
        {
            // Held in a block of its own: SendNotification logs through the same mutex and would
            // wait forever if it were still locked.
            std::lock_guard<std::mutex> hold(Events.Lock);
            Events.Lines.clear();
        }
        int result = Core->SendNotification(c.Reason, *record);
        std::vector<std::string> expected;
        for (const char *d : c.Destinations)
            expected.push_back(std::string("add|5551|") + d + "|ONDEL: Meier -> Office (missed)|5551|777||0");
        EXPECT_EQ(expected, EventsLike("add|"));
        // All destinations are queued first and then sent with a single SendJobs(0). If nothing
        // was queued, SendJobs is not called at all.
        EXPECT_EQ(c.Destinations.empty() ? 0u : 1u, EventsLike("send|").size());
        if (!c.Destinations.empty()) {
            EXPECT_EQ("send|0", EventsLike("send|")[0]);
        }
        // The result says whether anything was queued and is not a count: two destinations also
        // give 1.
        EXPECT_EQ(c.Destinations.empty() ? 0 : 1, result);
    }
}

// The end of a call notifies with the status it was finished with, after
// that status is set; a client leaves the notification to its server, and a
// call finished without a kind notifies nobody.
TEST_F(CallsTest, FinishedCallsNotifyWithTheirFinalStatus) {
    Set("SmsSendCheckMobile", "1");
    Set("Logfile", "");
    gLineUp = 1;
    Core->MakeSmsEngine();
    ASSERT_NE(nullptr, Core->Engine());
    AddTarget("Number=5551\nName=Office\nDoNotify=1\nNotifyDestination=01701111\nNotifyMissed=1\n");
    // The same record goes through all the cases. It starts as "Ringing", a text that must not
    // turn up in any message.
    HASH *record = AddCall("TargetNumber=5551\nCallerNumber=0301234\nCanonical=+49301234\n"
                           "CallerDescription=Meier\nTargetDescription=Office\nStatus=Ringing\n@Handle=777\n");
    struct {
        const char *Mode;
        const char *Kind;
        bool Notified;
    } const cases[] = {{"0", "DROPPED", true}, {"2", "DROPPED", true}, {"1", "DROPPED", false}, {"0", NULL, false}};
    for (const auto &c : cases) {
        // The kind may be null, and a std::string cannot be built from a null pointer, so the
        // trace uses a word in its place.
        SCOPED_TRACE(std::string(c.Mode) + "/" + (c.Kind ? c.Kind : "<none>"));
        Set("NetworkMode", c.Mode);
        {
            std::lock_guard<std::mutex> hold(Events.Lock);
            Events.Lines.clear();
        }
        Core->FinishCall(record, "Missed", c.Kind);
        std::vector<std::string> events;
        {
            std::lock_guard<std::mutex> hold(Events.Lock);
            events = Events.Lines;
        }
        // The whole log is compared, not just one kind of line, so the order is checked as well:
        // first the status, then the job, then the sending. The message contains "Missed", which
        // shows that its text was made after the new status had been set.
        std::vector<std::string> expected = {"status|777|Missed"};
        if (c.Notified) {
            expected.push_back("add|5551|01701111|ONDEL: Meier -> Office (Missed)|5551|777||0");
            expected.push_back("send|0");
        }
        EXPECT_EQ(expected, events);
    }
}

TEST_F(CallsTest, NothingIsQueuedWhenNotificationsAreOffOrNoEngineExists) {
    // NotifyAllCalls lets any reason through, so what stops the message is the switch in the first
    // half and the absent engine in the second.
    AddTarget("Number=5551\nDoNotify=1\nNotifyDestination=01701111\nNotifyAllCalls=1\n");
    HASH *record = AddCall("TargetNumber=5551\nCallerNumber=0301234\nCanonical=+49301234\n@Handle=777\n");
    gLineUp = 1;
    Core->MakeSmsEngine();
    Core->NotificationsOff = 1;
    EXPECT_EQ(0, Core->SendNotification("DROPPED", *record));
    EXPECT_TRUE(EventsLike("add|").empty());
    // Without a line there is no engine: nothing is queued, and the log says so.
    Core->NotificationsOff = 0;
    gLineUp = 0;
    // Called with the line down, this also removes the engine made above; it does not just decline
    // to make a new one.
    Core->MakeSmsEngine();
    EXPECT_EQ(nullptr, Core->Engine());
    LOGCAPTURE log("no_engine.log");
    EXPECT_EQ(0, Core->SendNotification("DROPPED", *record));
    EXPECT_TRUE(EventsLike("add|").empty());
    EXPECT_NE(std::string::npos, log.Text().find("no notification engine"));
}

TEST_F(CallsTest, EngineIsMadeOnTheLinesControllerAndReplacedInOrder) {
    SetAll("DeviceType=1;DeviceFritzDoLine=1;DeviceFritzLine=1;LocalOutsideLineIsdn=0;SmsSendGatewayNumber=0900123");
    Core->MakeSmsEngine();
    EXPECT_EQ(nullptr, Core->Engine()) << "no line up";
    EXPECT_TRUE(EventsLike("device|").empty());
    EXPECT_EQ(1, SMS::SendServiceIdx) << "the settings reach the engine's module without a line too";
    gLineUp = 1;
    Core->MakeSmsEngine();
    ASSERT_NE(nullptr, Core->Engine());
    EXPECT_EQ(Core->pSmsDevice, Core->Engine()->Device());
    // Rebuilt: the old engine goes before its device, then the new pair.
    Set("SmsSendGatewayNumber", "not in the table");
    Core->MakeSmsEngine();
    // The first two lines come from the first engine, the other four from the rebuild. The engine
    // keeps a pointer to its device and so has to be deleted before it. Only after both are gone
    // is the new device requested, so two devices are not open on the same controller at once.
    std::vector<std::string> expected = {"device||DATA|4F", "engine|0",      "engine deleted",
                                         "device deleted",  "device||DATA|4F", "engine|0"};
    {
        std::lock_guard<std::mutex> hold(Events.Lock);
        EXPECT_EQ(expected, Events.Lines);
    }
    EXPECT_EQ(0, SMS::SendServiceIdx) << "a gateway not in the table chooses the first provider";
    // A device that cannot be made: no engine.
    Devices.Fails = true;
    Core->MakeSmsEngine();
    EXPECT_EQ(nullptr, Core->Engine());
    // The old pair is already deleted when the new device fails, so both pointers must be null and
    // not keep the old addresses.
    EXPECT_EQ(nullptr, Core->pSmsDevice);
}

TEST_F(CallsTest, MobileCheckByTheChosenProvidersPrefixes) {
    // The third argument turns the mobile check on, and the number picks the provider whose
    // prefixes count. A number that is no longer than the prefix, such as 0151, already matches.
    SMS::Setup(5, 10, 1, "0193010", Work.string().c_str());
    EXPECT_EQ(1, SMS::IsMobileNumber("01701234", SMS_DEVICE_ISDN, Work.string().c_str()));
    EXPECT_EQ(1, SMS::IsMobileNumber("0151", SMS_DEVICE_ISDN, Work.string().c_str()));
    EXPECT_EQ(0, SMS::IsMobileNumber("0301234", SMS_DEVICE_ISDN, Work.string().c_str()));
    EXPECT_EQ(0, SMS::IsMobileNumber("0171", SMS_DEVICE_ISDN, Work.string().c_str())) << "another provider's";
    EXPECT_EQ(0, SMS::IsMobileNumber("", SMS_DEVICE_ISDN, Work.string().c_str()));
    SMS::Setup(5, 10, 0, "0193010", Work.string().c_str());
    // With the check off, even the fixed-line number 0301234 is accepted, so notifications are not
    // filtered by prefix.
    EXPECT_EQ(1, SMS::IsMobileNumber("0301234", SMS_DEVICE_ISDN, Work.string().c_str()));
    HASHLIST &providers = SMS::GetProviderList(Work.string().c_str());
    ASSERT_EQ(2, providers.GetItemCount());
    // The file says "Test Gateway"; the space has become a dash, so the name stays a single word
    // in status lines such as "CALLING Test-Gateway 1 5".
    EXPECT_EQ("Test-Gateway", Value(*providers.GetItem(0), "ServiceName"));
    EXPECT_EQ("", Value(*providers.GetItem(1), "ModemProtocol"));
}

TEST_F(CallsTest, EngineResultsMarkTheirRecords) {
    AddCall("@Handle=777\nStatus=missed\n");
    AddCall("@Handle=778\nStatus=message\n");
    gLineUp = 1;
    Core->MakeSmsEngine();
    ASSERT_NE(nullptr, Core->Engine());
    // A result changes a record only if its job id is the handle of a call in the list. The ids -1
    // and 999 match none and leave both records alone. The failure line is in lower case to show
    // that case does not matter.
    const struct {
        const char *Line;
        int JobId;
    } lines[] = {
        {"CALLING Test-Gateway 1 5", -1}, {"JOB RESULT OK", 777}, {"job result failed", 778},
        {"JOB RESULT OK", -1},            {"JOB RESULT OK", 999}, {"JOB COMPLETED", -1},
    };
    for (const auto &l : lines)
        Core->Engine()->Report(l.Line, l.JobId);
    EXPECT_EQ("missed - SMS sent", Value(*Core->CallList.GetItem(0), "Status"));
    EXPECT_EQ("message - SMS not sent", Value(*Core->CallList.GetItem(1), "Status"));
    std::vector<std::string> statuses = {"status|777|missed - SMS sent", "status|778|message - SMS not sent"};
    EXPECT_EQ(statuses, EventsLike("status|"));
    // The engine's lines in the status bar, and each status change of a
    // record after the line that caused it (the call event engine shows it).
    std::vector<std::string> bar;
    // Builds the expected status bar in step with the reports: every engine line appears, and the
    // two results that match a record are each followed by that record's new status.
    for (const auto &l : lines) {
        bar.push_back("status|0|" + Str(SMS::StatusToText(l.Line)));
        if (l.JobId == 777)
            bar.push_back("status|0|missed - SMS sent");
        if (l.JobId == 778)
            bar.push_back("status|0|message - SMS not sent");
    }
    EXPECT_EQ(bar, Ui.Events);
}

// ---- schedules ------------------------------------------------------------------------------------

long long gNow = 0;
// Returns whatever the test last put into gNow, in seconds since 1970, so time stands still
// between two checks.
long long TestNow() { return gNow; }
// An offset of zero makes local time equal to UTC, so the results do not depend on the time zone
// of the machine.
long TestZone(long long) { return 0; }
const OSYSCLOCK kTestClock = {&TestNow, NULL, &TestZone, NULL, NULL};

// Monday 2024-01-01 00:00 (UTC, the test's local time).
const long long kMonday = 1704067200LL;

// Day 0 is Monday. At(4, 17, 29) adds 345600, 61200 and 1740 seconds and gives Friday 17:29.
long long At(int day, int hour, int minute) { return kMonday + day * 86400LL + hour * 3600LL + minute * 60LL; }

struct SCHEDULECASE {
    const char *Schedule;
    int Day;   // 0 Monday .. 6 Sunday
    int Hour, Minute;
    int Expected;
};

TEST_F(CallsTest, ScheduleWindowsUnderTheClock) {
    // The clock is shared by the process, so the old one is kept and put back at the end. Only
    // EXPECT checks stand in between, because an early return would leave time frozen for later
    // tests.
    const OSYSCLOCK *previous = OSYS::SetClock(&kTestClock);
    // An entry is seven day flags, an on/off digit and a time range. The flags start with Sunday
    // while Day starts with Monday: NYYYYYN means Monday to Friday, and YNNNNNN matches day 6. The
    // start minute belongs to the range and the end minute does not, so 17:29 is inside
    // 08:00-17:30 and 17:30 is outside. Only a capital Y counts.
    const SCHEDULECASE cases[] = {
        {"NYYYYYN;1;08:00-17:30", 0, 8, 0, 1},
        {"NYYYYYN;1;08:00-17:30", 4, 17, 29, 1},
        {"NYYYYYN;1;08:00-17:30", 4, 17, 30, 0},
        {"NYYYYYN;1;08:00-17:30", 0, 7, 59, 0},
        {"NYYYYYN;1;08:00-17:30", 6, 10, 0, 0},
        {"NYYYYYN;1;08:00-17:30", 5, 10, 0, 0},
        {"NYYYYYN;0;08:00-17:30", 0, 9, 0, 0},
        {"NYYYYYN;1;8:0-17:30", 0, 8, 0, 1},
        {"nyyyyyn;1;08:00-17:30", 0, 9, 0, 0},
        // Nothing across midnight.
        {"YYYYYYY;1;22:00-02:00", 2, 23, 0, 0},
        {"YYYYYYY;1;22:00-02:00", 2, 1, 0, 0},
        // Entries that do not parse are skipped; any matching one counts.
        {"garbage|NYYYYYN;1;08:00-17:30", 0, 9, 0, 1},
        {"||NYYYYYN;1;08:00-17:30", 0, 9, 0, 1},
        {"NNNNNNN;1;00:00-23:59|YNNNNNN;1;10:00-11:00", 6, 10, 30, 1},
        {"NYYYYYN;1;08:00", 0, 9, 0, 0},
        {"NYYYY", 0, 9, 0, 0},
        {"", 0, 9, 0, 0},
    };
    for (const SCHEDULECASE &c : cases) {
        SCOPED_TRACE(std::string(c.Schedule) + " day " + std::to_string(c.Day) + " " + std::to_string(c.Hour) +
                     ":" + std::to_string(c.Minute));
        gNow = At(c.Day, c.Hour, c.Minute);
        EXPECT_EQ(c.Expected, Core->IsInSchedule(STRING(c.Schedule)));
    }
    OSYS::SetClock(previous);
}

// ---- programs --------------------------------------------------------------------------------------

TEST_F(CallsTest, TargetCommandLineWithItsPlaceholders) {
    // Each placeholder has an English and a German form with the same value. They are
    // case-sensitive, so $ToName and $FROMNAME stay in the line as they are.
    AddTarget("Number=5551\nName=Office\nProgram=notify.exe\n"
              "ProgParm=$toname|$tonumber|$fromname|$fromnumber|$fromcanonical|$calltype / "
              "$anname|$annummer|$vonname|$vonnummer|$vonkanonisch|$anruftyp / $ToName $FROMNAME\n");
    // The entry's own Number differs from the call on purpose. $fromnumber comes out as 00441234,
    // the dialable form of the canonical +441234, so only the name is taken from the entry.
    // Without an entry the name is <unknown>.
    HASH caller = Entry("Number=0441234\nName=Smith\n");
    EXPECT_EQ("notify.exe Office|5551|Smith|00441234|+441234|VOICE / Office|5551|Smith|00441234|+441234|VOICE / "
              "$ToName $FROMNAME",
              Str(Core->MakeTargetCommandLine(0, &caller, STRING("+441234"), "VOICE")));
    EXPECT_EQ("notify.exe Office|5551|<unknown>|0301234|+49301234|SOUND / Office|5551|<unknown>|0301234|+49301234|"
              "SOUND / $ToName $FROMNAME",
              Str(Core->MakeTargetCommandLine(0, NULL, STRING("+49301234"), "SOUND")));
    // Only target 0 exists. An index past the end or a negative one gives an empty command line,
    // and RunProgram starts nothing for that.
    EXPECT_EQ("", Str(Core->MakeTargetCommandLine(1, NULL, STRING("+49301234"), "SOUND")));
    EXPECT_EQ("", Str(Core->MakeTargetCommandLine(-1, NULL, STRING("+49301234"), "SOUND")));
}

TEST_F(CallsTest, ProgramMarksAndCommandLines) {
    // The file has to exist, because a whole line with a space in it is taken as one program only
    // if it names a file. Otherwise the line would be split after "my".
    Put("my prog.exe", "");
    std::string spaced = PathOf("my prog.exe");
    // A leading * starts the program minimized and a leading # hidden; the mark itself is removed.
    // Wait 1 becomes -1, a wait without limit, and 0 becomes no wait. The table keeps pointers
    // into spaced, which must live as long as it does.
    const struct {
        std::string CommandLine;
        const char *Arguments;
        int Wait;
        const char *Program, *ExpectedArguments;
        int Flags, WaitMs;
    } cases[] = {
        {"*C:\\tools\\a.exe", "x y", 0, "C:\\tools\\a.exe", "x y", OSYS_START_MINIMIZED, 0},
        {"#C:\\tools\\a.exe", NULL, 1, "C:\\tools\\a.exe", "<NULL>", OSYS_START_HIDDEN, -1},
        {"C:\\tools\\a.exe", NULL, 0, "C:\\tools\\a.exe", "<NULL>", 0, 0},
        // A command line holds its arguments: the program is its first word ...
        {"notify.exe 0301234 Meier", NULL, 0, "notify.exe", "0301234 Meier", 0, 0},
        {"*notify.exe   7", NULL, 0, "notify.exe", "7", OSYS_START_MINIMIZED, 0},
        // ... unless it is quoted or the whole line names a file.
        {"\"C:\\Program Files\\x.exe\" 5", NULL, 0, "\"C:\\Program Files\\x.exe\" 5", "<NULL>", 0, 0},
        {spaced, NULL, 0, spaced.c_str(), "<NULL>", 0, 0},
        {"#" + spaced, NULL, 0, spaced.c_str(), "<NULL>", OSYS_START_HIDDEN, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.CommandLine);
        System.Started.clear();
        EXPECT_EQ(1, Core->RunProgram(NULL, c.CommandLine.c_str(), c.Arguments, "Ondel", c.Wait));
        ASSERT_EQ(1u, System.Started.size());
        EXPECT_EQ(c.Program, System.Started[0].Program);
        EXPECT_EQ(c.ExpectedArguments, System.Started[0].Arguments);
        EXPECT_EQ("Ondel", System.Started[0].Title);
        EXPECT_EQ(c.Flags, System.Started[0].Flags);
        EXPECT_EQ(c.WaitMs, System.Started[0].WaitMs);
    }
    System.Started.clear();
    System.StartResult = APP_PROGRAM_NOTSTARTED;
    EXPECT_EQ(0, Core->RunProgram(NULL, "missing.exe", NULL, NULL, 0));
    EXPECT_EQ(0, Core->RunProgram(NULL, "", NULL, NULL, 0));
    EXPECT_EQ(0, Core->RunProgram(NULL, "*", NULL, NULL, 0));
    EXPECT_EQ(0, Core->RunProgram(NULL, NULL, NULL, NULL, 0));
    // Only "missing.exe" got as far as the system, which refused it. The empty string, the null
    // pointer and the lone * were turned away before that; a mark with nothing after it counts as
    // empty.
    EXPECT_EQ(1u, System.Started.size()) << "an empty command line starts nothing";
}

// ---- ring sounds -------------------------------------------------------------------------------------

TEST_F(CallsTest, RingSoundsPlayOneAfterTheOther) {
    // Each fake sound takes 30 ms, long enough for two lists playing at the same time to overlap
    // and show up in MostAtOnce.
    System.SoundMs = 30;
    Core->StartRingSounds(STRING("a.wav\tb.wav"));
    // The empty name between the two tabs ends this list, so d.wav is not played and three sounds
    // are expected in all.
    Core->StartRingSounds(STRING("c.wav\t\td.wav"));
    CLOCK::time_point t0 = CLOCK::now();
    // Playing happens on other threads, so the test polls for the third sound. The limit of 30
    // seconds lets it fail instead of hanging if a sound is never played.
    while (System.PlayedCount() < 3 && MsSince(t0) < 30000)
        OSYS::Sleep(10);
    // Through the lock once more: both threads have left it.
    APPCORE::PlaySound(&System, new STRING(""));
    std::vector<std::string> played;
    {
        std::lock_guard<std::mutex> hold(System.SoundLock);
        played = System.Played;
    }
    ASSERT_EQ(3u, played.size()) << "up to the first empty name";
    EXPECT_EQ(1, System.MostAtOnce.load());
    // Either list may get the lock first, so two orders are right. A mixed one such as a, c, b is
    // not, because a list is played to its end before the other begins.
    std::vector<std::string> first = {"a.wav", "b.wav", "c.wav"}, second = {"c.wav", "a.wav", "b.wav"};
    EXPECT_TRUE(played == first || played == second) << played[0] << " " << played[1] << " " << played[2];
}

// ---- device slots -------------------------------------------------------------------------------------

TEST_F(CallsTest, ControllerIdsOfTheDeviceSlots) {
    // Slot 0 is the line and slot 1 is VoIP. Type 0 uses the configured id for slot 0 only. Type 1
    // gives 1F or 4F depending on the line, and 5F for VoIP. The type is compared as text, so "01"
    // is not 1. Settings stay from row to row: DeviceFritzDoVoIP is still 1 in the last two rows,
    // yet both slots are <n/a> because the type is not known.
    const struct {
        const char *Settings;
        const char *Slot0, *Slot1;
    } cases[] = {
        {"DeviceType=0;DeviceCtrlId=2", "2", "<n/a>"},
        {"DeviceType=1;DeviceFritzDoLine=1;DeviceFritzLine=0;DeviceFritzDoVoIP=1", "1F", "5F"},
        {"DeviceType=1;DeviceFritzDoLine=1;DeviceFritzLine=1;DeviceFritzDoVoIP=0", "4F", "<n/a>"},
        {"DeviceType=1;DeviceFritzDoLine=0;DeviceFritzLine=1;DeviceFritzDoVoIP=1", "<n/a>", "5F"},
        {"DeviceType=2", "<n/a>", "<n/a>"},
        {"DeviceType=01", "<n/a>", "<n/a>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Settings);
        SetAll(c.Settings);
        EXPECT_EQ(c.Slot0, Str(Core->GetDeviceCtrlId(0)));
        EXPECT_EQ(c.Slot1, Str(Core->GetDeviceCtrlId(1)));
    }
}

} // namespace
