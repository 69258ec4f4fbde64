// The fax machine on a line: its own ISDN device through the program's
// "CAPI2032" (the line simulator's adapter library next to this program) and
// the real linesim process as the exchange and the far fax machine. APP is
// the recording stand-in that hands each call over as APP's ring handling
// does. The faxes are SFF documents written by the test (sffdocs.h); the
// printer is the test's recording device or the system's (Wine has none).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/services/faxmachine.h"
#include "fakecallserviceapp.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "printrecorder.h"
#include "sffdocs.h"
#include "simpeer.h"

namespace {

namespace fs = std::filesystem;

const int kLimitMs = 60000;

void WriteBytes(const std::string &path, const sffdocs::Bytes &b) {
    std::ofstream(path, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
}

sffdocs::Bytes ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return sffdocs::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Join(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines)
        out += "  " + l + "\n";
    return out;
}

std::string Word(const std::string &line, int n) {
    size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; i++) {
        at = line.find(' ', at);
        if (at != std::string::npos)
            at++;
    }
    if (at == std::string::npos)
        return "";
    return line.substr(at, line.find(' ', at) - at);
}

// The lines of the calls that begin with one of the prefixes, in order.
std::vector<std::string> Only(const std::vector<std::string> &calls, const std::vector<std::string> &prefixes) {
    std::vector<std::string> out;
    for (const std::string &l : calls)
        for (const std::string &p : prefixes)
            if (l.compare(0, p.size(), p) == 0) {
                out.push_back(l);
                break;
            }
    return out;
}

// A clock the test moves on (a static: the machine reads it until TearDown).
std::atomic<long long> gClockOffset{0};
long long MovedNow() { return OSYS::SystemClock()->Now() + gClockOffset.load(); }
OSYSCLOCK gMovedClock = {&MovedNow, NULL, NULL, NULL, NULL};

class FaxmachineLine : public ::testing::Test {
protected:
    simpeer::Simulator Sim;
    FAKECALLSERVICEAPP App;
    HASH Target;
    std::unique_ptr<FAXMACHINE> Machine;
    std::string Messages;
    RECORDINGPRINTDEVICE Printer;

    static void SetUpTestSuite() {
        WriteBytes("three.sff", sffdocs::Fax(3));
        WriteBytes("long.sff", sffdocs::Fax(3, 60));
        WriteBytes("toowide.sff", sffdocs::TooWide());
    }

    void SetUp() override {
        ASSERT_TRUE(Sim.Start({"--no-router"}));
        std::string where = "127.0.0.1:" + std::to_string(Sim.adapter);
        SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
        Messages = std::string("faxes_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(Messages);
        fs::create_directories(Messages);
        App.MessagesDir = Messages;
        // An own-number entry as the list loader completes it.
        const char *keys[][2] = {{"Number", "5552"},     {"FaxPickupTime", "0"}, {"DoFaxmachine", "1"},
                                 {"FaxAutoprint", "0"}, {"FaxMarkAsSeen", "0"}};
        for (auto &kv : keys)
            Target[kv[0]] = kv[1];
        FAXMACHINE::SetPrintDevice(&Printer);
    }

    void TearDown() override {
        Machine.reset();
        FAXMACHINE::SetPrintDevice(NULL);
        FAXMACHINE::SetLimits(FAXMACHINE_MAXBYTES, FAXMACHINE_MAXSECONDS);
        int code = 0;
        Sim.Quit(&code);
        OSYS::SetClock(NULL);
        gClockOffset = 0;
    }

    std::string Cmd(const std::string &line) { return Sim.Command(line); }

    void Start() {
        Machine.reset(new FAXMACHINE(&Target, "1", &App));
        App.Machine = Machine.get();
        for (int i = 0; i < 6; i++)
            if (Cmd("wait listen cip 17 within 10") == "OK")
                return;
        FAIL() << "the fax machine does not listen: " << Cmd("show applications");
    }
    // "call in ..." and its simulator call number.
    int Call(const std::string &words) {
        std::string a = Cmd("call in from 0301234 national to 5552 fax " + words);
        EXPECT_EQ(a.compare(0, 7, "OK call"), 0) << a;
        return atoi(a.c_str() + 8);
    }
    std::string HandedOver() { return Word(App.WaitFor("HandOver ", kLimitMs), 1); }
    std::string Finished() {
        std::string f = App.WaitFor("FinishCall ", kLimitMs);
        EXPECT_NE(f, "") << "no FinishCall\n" << Join(App.Calls());
        return f;
    }
    std::vector<std::string> Files() {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(Messages))
            out.push_back(e.path().string());
        return out;
    }
    long long CallValue(int call, const char *key) {
        std::string show = Cmd("show call " + std::to_string(call));
        size_t at = show.find(std::string(key) + "=");
        return at == std::string::npos ? -1 : atoll(show.c_str() + at + strlen(key) + 1);
    }
};

// A three-page fax arrives whole: the stored file is the far end's document
// byte for byte, the report names its three pages and the file, and the
// call ends as a fax.
TEST_F(FaxmachineLine, AFaxIsStoredAndReported) {
    Start();
    int call = Call("faxfile three.sff station \"FAR FAX\" rate 14400");
    std::string id = HandedOver();
    ASSERT_NE(id, "");
    std::string finish = Finished();
    EXPECT_EQ(finish, "FinishCall " + id + " <none> FAX");
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadBytes(files[0]), sffdocs::Fax(3));
    EXPECT_NE(files[0].find("5552-0301234-"), std::string::npos) << files[0];
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".sff");
    std::vector<std::string> calls = App.Calls();
    EXPECT_EQ(Only(calls, {"SetOwner", "SetCallStatus", "DeviceInfoFunction", "FinishCall"}),
              (std::vector<std::string>{"SetOwner " + id + " FAX", "SetCallStatus " + id + " Receiving",
                                        "SetCallStatus " + id + " Received",
                                        "DeviceInfoFunction FAX ITEMID " + id + " PAGES 3 FILE " + files[0],
                                        "FinishCall " + id + " <none> FAX", "SetOwner " + id + " <NULL>"}))
        << Join(calls);
    EXPECT_EQ(Cmd("expect call " + std::to_string(call) + " state ended"), "OK");
    EXPECT_TRUE(Printer.Records.empty()) << "no autoprint";
}

// A far end that clears before any data: nothing is stored, the call ends
// as "OTHER" with status word 3.
TEST_F(FaxmachineLine, NothingReceivedLeavesNoFile) {
    Start();
    Call("hangup after 0.3");
    std::string id = HandedOver();
    EXPECT_EQ(Finished(), "FinishCall " + id + " <none> OTHER");
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(App.Count("SetCallStatus " + id + " Nothing"), 1) << Join(App.Calls());
    EXPECT_EQ(App.Count("DeviceInfoFunction FAX"), 0) << Join(App.Calls());
}

// A document no decoder takes is outside input like any other: it is stored
// as it came and reported with no pages.
TEST_F(FaxmachineLine, AnUndecodableFaxIsStoredWithNoPages) {
    Start();
    Call("faxfile toowide.sff");
    std::string id = HandedOver();
    EXPECT_EQ(Finished(), "FinishCall " + id + " <none> FAX");
    std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadBytes(files[0]), sffdocs::TooWide());
    EXPECT_NE(App.WaitFor("DeviceInfoFunction FAX ITEMID " + id + " PAGES 0 FILE "), "") << Join(App.Calls());
}

// A fax whose file cannot be written is not reported as one: no fax line,
// the kind "OTHER", and the log names the file and the reason.
TEST_F(FaxmachineLine, AFaxThatCannotBeWrittenIsNotReported) {
    LOGCAPTURE log("faxmachine_nofolder.log");
    App.MessagesDir = Messages + "\\missing";
    Start();
    Call("faxfile three.sff");
    std::string id = HandedOver();
    EXPECT_EQ(Finished(), "FinishCall " + id + " <none> OTHER");
    EXPECT_EQ(App.Count("DeviceInfoFunction FAX"), 0) << Join(App.Calls());
    EXPECT_EQ(App.Count("SetCallStatus " + id + " Nothing"), 1) << Join(App.Calls());
    std::string text = log.Text();
    size_t at = text.find("FAXMACHINE: the fax " + Messages + "\\missing\\5552-0301234-");
    ASSERT_NE(at, std::string::npos) << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find(".sff cannot be written: "), std::string::npos) << line;
    EXPECT_GT(line.size(), line.find("written: ") + 10) << line;
}

// The limits of one call: past the bytes or the time the machine drops the
// call and keeps what came (a part of the document), reported as a fax.
TEST_F(FaxmachineLine, TheLimitsEndTheCallAndKeepWhatCame) {
    sffdocs::Bytes whole = sffdocs::Fax(3, 60);
    struct Case {
        const char *what;
        long long bytes;
        bool clock;
    } cases[] = {{"bytes", 1500, false}, {"time", 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on its own: no machine, no file, no call of the one before.
        Machine.reset();
        App.ClearLog();
        fs::remove_all(Messages);
        fs::create_directories(Messages);
        FAXMACHINE::SetLimits(c.bytes ? c.bytes : FAXMACHINE_MAXBYTES, FAXMACHINE_MAXSECONDS);
        if (c.clock)
            OSYS::SetClock(&gMovedClock);
        Start();
        int call = Call("faxfile long.sff rate 2400");
        std::string id = HandedOver();
        if (c.clock) {
            // Two hours pass once the first bytes are through.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
            while (CallValue(call, "sent") < 400 && std::chrono::steady_clock::now() < until)
                Sleep(50);
            gClockOffset = FAXMACHINE_MAXSECONDS;
        }
        EXPECT_EQ(Finished(), "FinishCall " + id + " <none> FAX");
        std::vector<std::string> files = Files();
        ASSERT_EQ(files.size(), 1u);
        sffdocs::Bytes kept = ReadBytes(files[0]);
        EXPECT_GE(kept.size(), c.bytes ? (size_t)c.bytes : 400u);
        EXPECT_LT(kept.size(), whole.size()) << "the call ended before the document";
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), whole.begin())) << "what came, as it came";
        EXPECT_EQ(App.Count("DeviceInfoFunction FAX ITEMID " + id), 1) << Join(App.Calls());
        EXPECT_EQ(Cmd("expect call " + std::to_string(call) + " state ended"), "OK");
        // The far end did not clear: the machine did.
        EXPECT_EQ(Cmd("show call " + std::to_string(call)).find("far end hangs up"), std::string::npos);
        Machine.reset();
        fs::remove(files[0]);
        App.Machine = nullptr;
        FAXMACHINE::SetLimits(FAXMACHINE_MAXBYTES, FAXMACHINE_MAXSECONDS);
        OSYS::SetClock(NULL);
        gClockOffset = 0;
    }
}

// "FaxAutoprint": every page on the default printer at the whole printable
// area, in the document "ONDEL-FAX"; the seen line follows only with
// "FaxMarkAsSeen" and a printer that opened.
TEST_F(FaxmachineLine, AutoprintDrawsEveryPageThenMarksTheFaxSeen) {
    struct Case {
        const char *autoprint, *markseen;
        int printer;   // the default printer opens
        bool printed, seen;
    } cases[] = {
        {"1", "1", 1, true, true},
        {"1", "0", 1, true, false},
        {"1", "1", 0, false, false},
        {"0", "1", 1, false, false},
    };
    Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("autoprint ") + c.autoprint + " seen " + c.markseen + " printer " +
                     std::to_string(c.printer));
        Target["FaxAutoprint"] = c.autoprint;
        Target["FaxMarkAsSeen"] = c.markseen;
        Printer.Records.clear();
        Printer.Errors.clear();
        Printer.DialogGivesDC = c.printer;
        size_t before = App.Calls().size();
        ASSERT_EQ(Cmd("wait listen cip 17 within 10"), "OK");
        Call("faxfile three.sff");
        std::string f;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        while (f.empty() && std::chrono::steady_clock::now() < until) {
            std::vector<std::string> calls = App.Calls();
            for (size_t i = before; i < calls.size(); i++)
                if (calls[i].compare(0, 11, "FinishCall ") == 0)
                    f = calls[i];
            Sleep(20);
        }
        ASSERT_NE(f, "");
        std::string id = Word(f, 1);
        EXPECT_EQ(f, "FinishCall " + id + " <none> FAX");
        std::vector<std::string> calls = App.Calls();
        std::vector<std::string> reports = Only(std::vector<std::string>(calls.begin() + (long)before, calls.end()),
                                                {"DeviceInfoFunction", "FinishCall"});
        ASSERT_GE(reports.size(), 2u);
        std::string fax = "DeviceInfoFunction FAX ITEMID " + id + " PAGES 3 FILE ";
        EXPECT_EQ(reports[0].compare(0, fax.size(), fax), 0) << reports[0];
        if (c.seen)
            EXPECT_EQ(reports[1], "DeviceInfoFunction SEEN ITEMID " + id + " 1");
        else
            EXPECT_EQ(reports[1], f) << "no seen line";
        EXPECT_TRUE(Printer.Errors.empty()) << Printer.Errors[0];
        if (!c.printed) {
            EXPECT_TRUE(Printer.Of("BeginDoc").empty());
            continue;
        }
        ASSERT_EQ(Printer.Of("BeginDoc").size(), 1u);
        EXPECT_EQ(Printer.Of("BeginDoc")[0].Text, FAXMACHINE_DOCUMENT);
        EXPECT_EQ(Printer.Of("BeginPage").size(), 3u);
        EXPECT_EQ(Printer.Of("FinishDoc").size(), 1u);
        std::vector<PRINTRECORD> pages = Printer.Of("Stretch");
        ASSERT_EQ(pages.size(), 3u);
        for (int p = 0; p < 3; p++) {
            EXPECT_EQ(pages[(size_t)p].Page, p + 1);
            EXPECT_EQ(pages[(size_t)p].X, 0);
            EXPECT_EQ(pages[(size_t)p].Y, 0);
            EXPECT_EQ(pages[(size_t)p].SourceWidth, 1728);
            // The whole width or the whole height of the printable area (the
            // fit is a whole percentage, so up to 1 % less), never more.
            const PRINTRECORD &r = pages[(size_t)p];
            EXPECT_LE(r.Width, Printer.HorzRes);
            EXPECT_LE(r.Height, Printer.VertRes);
            EXPECT_TRUE(r.Width * 100 >= Printer.HorzRes * 99 || r.Height * 100 >= Printer.VertRes * 99)
                << r.Width << "x" << r.Height;
            // The page keeps its shape.
            EXPECT_NEAR((double)r.Width / r.Height, (double)r.SourceWidth / r.SourceHeight, 0.02)
                << r.Width << "x" << r.Height;
        }
        // Each page drew its own lines: page k has more bars than page k - 1.
        EXPECT_LT(pages[0].SourceHeight, pages[1].SourceHeight);
        EXPECT_LT(pages[1].SourceHeight, pages[2].SourceHeight);
    }
}

// Without a test device the system's default printer is asked; Wine has
// none: the fax is stored and reported, not marked seen.
TEST_F(FaxmachineLine, AutoprintWithoutAPrinterStoresAndReports) {
    FAXMACHINE::SetPrintDevice(NULL);
    Target["FaxAutoprint"] = "1";
    Target["FaxMarkAsSeen"] = "1";
    Start();
    Call("faxfile three.sff");
    std::string id = HandedOver();
    EXPECT_EQ(Finished(), "FinishCall " + id + " <none> FAX");
    EXPECT_EQ(Files().size(), 1u);
    EXPECT_EQ(App.Count("DeviceInfoFunction FAX ITEMID " + id + " PAGES 3"), 1) << Join(App.Calls());
    EXPECT_EQ(App.Count("DeviceInfoFunction SEEN"), 0) << Join(App.Calls());
}

}  // namespace
