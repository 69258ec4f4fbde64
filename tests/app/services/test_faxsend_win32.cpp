// The fax send queue on a line: each job's own ISDN device through the
// program's "CAPI2032" (the line simulator's adapter library next to this
// program) and the real linesim process as the network and the far fax
// machines, one outgoing rule per far end. What is checked is the sequence of
// status lines each outcome gives, what the far end received or sent, and
// the calls the network saw. The sender's pauses are the test's: each is
// recorded and shortened twentyfold.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services/faxsend.h"
#include "fakecallserviceapp.h"
#include "merrow/base/arvex.h"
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

// ---- what the queue reports, and its pauses ---------------------------------------------

std::mutex gLock;
std::map<int, std::vector<std::string>> gLines;   // by job id
std::vector<int> gSleeps;

// Called with each line as it is reported, on the reporting thread, outside
// the test's lock (NULL: none).
std::function<void(const std::string &, int)> gOnLine;

void Record(CALLSERVICEAPP *, const char *line, int jobid) {
    {
        std::lock_guard<std::mutex> g(gLock);
        gLines[jobid].push_back(line);
    }
    if (gOnLine)
        gOnLine(line, jobid);
}

// A test can hold the sender in the first step of a wait between attempts
// (the step after the pause that follows a failed attempt) until it has done
// what must happen during that wait.
std::condition_variable gGateChanged;
bool gGateArmed = false;
bool gGateHeld = false;

void ShortSleep(int ms) {
    {
        std::unique_lock<std::mutex> g(gLock);
        bool firstwaitstep = ms == 1000 && !gSleeps.empty() && gSleeps.back() == 2000;
        gSleeps.push_back(ms);
        if (firstwaitstep && gGateArmed) {
            gGateHeld = true;
            gGateChanged.notify_all();
            gGateChanged.wait(g, [] { return !gGateArmed; });
            gGateHeld = false;
        }
    }
    Sleep((DWORD)(ms / 20));
}

void ArmGate() {
    std::lock_guard<std::mutex> g(gLock);
    gGateArmed = true;
}

void OpenGate() {
    std::lock_guard<std::mutex> g(gLock);
    gGateArmed = false;
    gGateChanged.notify_all();
}

bool GateHeld() {
    std::lock_guard<std::mutex> g(gLock);
    return gGateHeld;
}

std::vector<std::string> LinesOf(int jobid) {
    std::lock_guard<std::mutex> g(gLock);
    return gLines[jobid];
}

std::vector<int> Sleeps() {
    std::lock_guard<std::mutex> g(gLock);
    return gSleeps;
}

// The lines with the progress lines of a kind folded into one "<kind>*".
std::vector<std::string> Folded(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &l : lines) {
        std::string kind;
        for (const char *p : {"STATUS PROGRESS_PERC", "STATUS PROGRESS_KB"})
            if (l.compare(0, strlen(p), p) == 0)
                kind = std::string(p) + "*";
        if (kind.empty())
            out.push_back(l);
        else if (out.empty() || out.back() != kind)
            out.push_back(kind);
    }
    return out;
}

// The numbers of the progress lines of a kind: (value, units) in order.
std::vector<std::pair<int, int>> Progress(const std::vector<std::string> &lines, const char *kind) {
    std::vector<std::pair<int, int>> out;
    for (const std::string &l : lines) {
        int value = 0, units = 0;
        if (l.compare(0, strlen(kind), kind) == 0 && sscanf(l.c_str() + strlen(kind), " %d %d", &value, &units) == 2)
            out.push_back({value, units});
    }
    return out;
}

class FaxsendLine : public ::testing::Test {
protected:
    simpeer::Simulator Sim;
    FAKECALLSERVICEAPP App;
    std::unique_ptr<FAXSEND> Queue;
    sffdocs::Bytes Doc = sffdocs::Fax(3);
    sffdocs::Bytes Big = sffdocs::Fax(3, 60);

    void SetUp() override {
        ASSERT_TRUE(Sim.Start({"--no-router"}));
        std::string where = "127.0.0.1:" + std::to_string(Sim.adapter);
        SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
        {
            std::lock_guard<std::mutex> g(gLock);
            gLines.clear();
            gSleeps.clear();
        }
        FAXSEND::SetSleep(&ShortSleep);
        WriteBytes("send.sff", Doc);
        WriteBytes("big.sff", Big);
        WriteBytes("two.sff", sffdocs::Fax(2));
        for (const char *f : {"sent.sff", "polled.sff", "nothing.sff"})
            fs::remove(f);
        Queue.reset(new FAXSEND(&Record, &App));
    }
    void TearDown() override {
        gOnLine = nullptr;
        OpenGate();
        Queue.reset();
        FAXSEND::SetSleep(NULL);
        int code = 0;
        Sim.Quit(&code);
    }
    std::string Cmd(const std::string &line) { return Sim.Command(line); }
    bool Ok(const std::string &line) {
        std::string a = Cmd(line);
        if (a.compare(0, 2, "OK") == 0)
            return true;
        ADD_FAILURE() << line << ": " << a;
        return false;
    }
    // The simulator's calls, one line each ("call 1 out from ... to ...").
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        std::string all = "\n" + Cmd("show calls") + "\n";
        size_t at = 0;
        while ((at = all.find("\ncall ", at)) != std::string::npos) {
            size_t end = all.find('\n', at + 1);
            out.push_back(all.substr(at + 1, end - at - 1));
            at = end;
        }
        return out;
    }
    std::string Field(int call, const std::string &key) {
        std::string show = "\n" + Cmd("show call " + std::to_string(call));
        size_t at = show.find("\n" + key + "=");
        if (at == std::string::npos)
            return "<none>";
        at += key.size() + 2;
        return show.substr(at, show.find('\n', at) - at);
    }
    static bool WaitUntil(const std::function<bool()> &condition, int ms = kLimitMs) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (condition())
                return true;
            Sleep(20);
        }
        return condition();
    }
};

// One job to each far end, the queue run to its end: the status lines of
// every outcome, and what the network and the far end saw.
TEST_F(FaxsendLine, TheLinesOfEachOutcome) {
    ASSERT_TRUE(Ok("time real scale 4"));
    ASSERT_TRUE(Ok("outgoing to 5553 busy"));
    ASSERT_TRUE(Ok("outgoing to 5554 answer units 3 record sent.sff station \"FAR FAX\""));
    ASSERT_TRUE(Ok("outgoing to 5555 answer faxresult 0x3311"));
    ASSERT_TRUE(Ok("outgoing to 5556 answer fax cut after 700"));
    ASSERT_TRUE(Ok("outgoing to 5557 answer faxfile two.sff units 2 rate 2400"));
    ASSERT_TRUE(Ok("outgoing to 5558 answer"));
    ASSERT_TRUE(Ok("outgoing to 5559 answer"));
    struct Case {
        const char *what;
        int mode;
        const char *destination, *file;
        int attempts, service;
        std::vector<std::string> lines;   // progress lines folded; "?" in front: may be missing
        int calls;                        // the network's calls to the destination
    } cases[] = {
        {"three busy attempts", 1, "5553", "send.sff", 3, 0,
         {"CALLING 1 3", "STATUS ERROR", "STATUS WAITING 5", "CALLING 2 3", "STATUS ERROR", "STATUS WAITING 5",
          "CALLING 3 3", "STATUS ERROR"},
         3},
        {"sent, three units", 1, "5554", "send.sff", 2, 0,
         {"CALLING 1 2", "STATUS PROGRESS_PERC*", "JOB RESULT SEND OK 3"}, 1},
        {"a fax result other than 0000", 1, "5555", "send.sff", 1, 0,
         {"CALLING 1 1", "STATUS PROGRESS_PERC*", "JOB RESULT SEND FAILED -1"}, 1},
        {"a cut transfer", 1, "5556", "big.sff", 1, 0,
         {"CALLING 1 1", "STATUS PROGRESS_PERC*", "JOB RESULT SEND FAILED -1"}, 1},
        {"a poll of two pages", 2, "5557", "polled.sff", 1, 0,
         {"CALLING 1 1", "STATUS PROGRESS_KB*", "JOB RESULT POLL OK 2"}, 1},
        {"a poll of nothing", 2, "5558", "nothing.sff", 1, 0,
         {"CALLING 1 1", "?STATUS PROGRESS_KB*", "JOB RESULT POLL FAILED -1"}, 1},
        {"no attempts", 1, "5559", "send.sff", 0, 0, {"JOB RESULT SEND FAILED -1"}, 0},
        {"no attempts at a poll", 2, "5559", "nothing.sff", 0, 0, {"JOB RESULT POLL FAILED -1"}, 0},
        {"a number too long", 1, "123456789012345678901234567890123456789012345678901234567890123", "send.sff", 3,
         0, {"STATUS ERROR the number to dial is longer than 63 characters", "JOB RESULT SEND FAILED -1"}, 0},
        {"a file that cannot be read", 1, "5554", "missing.sff", 3, 0,
         {"STATUS ERROR cannot open missing.sff: ", "JOB RESULT SEND FAILED -1"}, 0},
        {"over the analog service", 1, "5559", "send.sff", 1, 1,
         {"CALLING 1 1", "STATUS PROGRESS_PERC*", "JOB RESULT SEND OK -1"}, 1},
    };
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        size_t callsBefore = Calls().size();
        {
            std::lock_guard<std::mutex> g(gLock);
            gSleeps.clear();
        }
        Queue->AddJob(c.mode, c.destination, c.file, "5551", "[Head line]", "+49 30 5551", c.attempts, 5,
                      c.service, id);
        // The prefix makes every number long enough for the case of 63.
        Queue->SendJobs(1, c.calls == 0 && c.attempts ? "9" : "");
        std::vector<std::string> lines = LinesOf(id);
        std::vector<std::string> folded = Folded(lines);
        size_t at = 0;
        for (const std::string &want : c.lines) {
            bool optional = want[0] == '?';
            std::string w = optional ? want.substr(1) : want;
            if (at < folded.size() && folded[at].compare(0, w.size(), w) == 0)
                at++;
            else if (!optional)
                ADD_FAILURE() << "missing " << w << "\n" << Join(lines);
        }
        EXPECT_EQ(at, folded.size()) << "lines beyond the expected ones\n" << Join(lines);
        std::vector<std::string> calls = Calls();
        EXPECT_EQ(calls.size() - callsBefore, (size_t)c.calls) << Join(calls);
        int call = (int)calls.size();
        if (std::string(c.what) == "three busy attempts") {
            // The error lines carry the line's text; the pauses: 2 s, then
            // the five seconds in steps of one.
            for (int i : {1, 4, 7})
                EXPECT_GT(lines[(size_t)i].size(), strlen("STATUS ERROR ")) << lines[(size_t)i];
            EXPECT_EQ(Sleeps(), (std::vector<int>{2000, 1000, 1000, 1000, 1000, 1000, 2000, 1000, 1000, 1000, 1000,
                                                  1000}));
            for (int n = call - 2; n <= call; n++)
                EXPECT_EQ(Field(n, "outcome"), "busy");
        }
        if (std::string(c.what) == "sent, three units") {
            // The far end has the file as it was sent; it had the head line and our id.
            std::vector<std::pair<int, int>> p = Progress(lines, "STATUS PROGRESS_PERC");
            ASSERT_FALSE(p.empty());
            for (size_t i = 1; i < p.size(); i++)
                EXPECT_GE(p[i].first, p[i - 1].first);
            EXPECT_EQ(p.back().first, 100);
            ASSERT_TRUE(WaitUntil([] { return fs::exists("sent.sff"); }));
            EXPECT_EQ(ReadBytes("sent.sff"), Doc);
            EXPECT_EQ(Field(call, "systemheadline"), "[Head line]");
            EXPECT_EQ(Field(call, "systemstation"), "+49 30 5551");
            EXPECT_EQ(Field(call, "from"), "5551");
            EXPECT_EQ(Field(call, "cip"), "17");
        }
        if (std::string(c.what) == "a cut transfer") {
            std::vector<std::pair<int, int>> p = Progress(lines, "STATUS PROGRESS_PERC");
            ASSERT_FALSE(p.empty());
            EXPECT_LT(p.back().first, 100);
            EXPECT_EQ(Field(call, "recorded"), "700");
        }
        if (std::string(c.what) == "a poll of two pages") {
            EXPECT_EQ(ReadBytes("polled.sff"), sffdocs::Fax(2));
            EXPECT_EQ(Field(call, "polling"), "1");
            EXPECT_EQ(Field(call, "bprotocol"), "4/4/5");
        }
        if (std::string(c.what) == "a poll of nothing" || std::string(c.what) == "no attempts at a poll") {
            EXPECT_FALSE(fs::exists("nothing.sff")) << "a poll that failed leaves no file";
        }
        if (std::string(c.what) == "over the analog service") {
            EXPECT_EQ(Field(call, "cip"), "16");
            EXPECT_EQ(Field(call, "bprotocol").substr(0, 4), "4/4/");
        }
    }
}

// Cancelling: a job that waits in the queue goes at once; the job in
// progress reports the cancel, its call is dropped, and its end is the
// aborted line with its units; no result line. Both while it transfers and
// while it waits between attempts.
TEST_F(FaxsendLine, CancelWhileWaitingAndInProgress) {
    ASSERT_TRUE(Ok("outgoing to 5554 answer rate 2400 units 1"));
    ASSERT_TRUE(Ok("outgoing to 5553 busy"));
    Queue->AddJob(1, "5554", "big.sff", "5551", "", "", 1, 5, 0, 1);
    Queue->AddJob(1, "5553", "send.sff", "5551", "", "", 3, 30, 0, 2);
    Queue->AddJob(1, "5554", "send.sff", "5551", "", "", 1, 5, 0, 3);
    // Job 2 is held in its wait between attempts until it is cancelled there.
    ArmGate();
    Queue->SendJobs(0, "");
    // Job 1 transfers slowly; job 3 waits behind: it goes at once.
    ASSERT_TRUE(WaitUntil([] { return !Progress(LinesOf(1), "STATUS PROGRESS_PERC").empty(); })) << Join(LinesOf(1));
    EXPECT_EQ(Queue->CancelJob(3), 1);
    EXPECT_EQ(LinesOf(3), (std::vector<std::string>{"STATUS ABORTED"}));
    EXPECT_EQ(Queue->CancelJob(3), 0);
    // Job 1 in progress.
    EXPECT_EQ(Queue->CancelJob(1), 1);
    ASSERT_TRUE(WaitUntil([] {
        std::vector<std::string> l = LinesOf(1);
        return !l.empty() && l.back().compare(0, 14, "STATUS ABORTED") == 0;
    })) << Join(LinesOf(1));
    std::vector<std::string> one = LinesOf(1);
    EXPECT_EQ(one.back(), "STATUS ABORTED 1");
    auto cancel = std::find(one.begin(), one.end(), "STATUS CANCEL");
    ASSERT_NE(cancel, one.end()) << Join(one);
    for (const std::string &l : one)
        EXPECT_NE(l.compare(0, 10, "JOB RESULT"), 0) << Join(one);
    EXPECT_EQ(Field(1, "state"), "ended");
    EXPECT_LT(atoi(Field(1, "recorded").c_str()), (int)Big.size()) << "dropped before the end";
    // Job 2 waits between attempts; cancelled there, it dials no more.
    bool held = WaitUntil([] { return GateHeld(); });
    std::vector<std::string> waiting = LinesOf(2);
    EXPECT_TRUE(!waiting.empty() && waiting.back() == "STATUS WAITING 30") << Join(waiting);
    EXPECT_EQ(Queue->CancelJob(2), 1);
    OpenGate();
    ASSERT_TRUE(held) << Join(LinesOf(2));
    ASSERT_TRUE(WaitUntil([] {
        std::vector<std::string> l = LinesOf(2);
        return !l.empty() && l.back().compare(0, 14, "STATUS ABORTED") == 0;
    })) << Join(LinesOf(2));
    std::vector<std::string> two = LinesOf(2);
    EXPECT_EQ(std::vector<std::string>(two.begin() + 2, two.end()),
              (std::vector<std::string>{"STATUS WAITING 30", "STATUS CANCEL", "STATUS ABORTED -1"}))
        << Join(two);
    // Of the 30 seconds only the steps before the cancel were waited.
    std::vector<int> s = Sleeps();
    EXPECT_LT(std::count(s.begin(), s.end(), 1000), 30);
    EXPECT_EQ(Calls().size(), 2u) << "one call of job 1, one attempt of job 2";
}

// A cancel that comes after an attempt's calling line and before its dial
// has reached the network (here: from the sender's own report of that line)
// ends the job without a call: the dial never goes out, no further attempt.
TEST_F(FaxsendLine, CancelBetweenTheCallingLineAndTheDial) {
    ASSERT_TRUE(Ok("outgoing to 5554 noanswer after 30"));
    Queue->AddJob(1, "5554", "send.sff", "5551", "", "", 3, 5, 0, 1);
    std::atomic<int> cancelled{-1};
    gOnLine = [&](const std::string &line, int jobid) {
        if (jobid == 1 && line == "CALLING 1 3")
            cancelled = Queue->CancelJob(1);
    };
    Queue->SendJobs(0, "");
    ASSERT_TRUE(WaitUntil([] {
        std::vector<std::string> l = LinesOf(1);
        return !l.empty() && l.back().compare(0, 14, "STATUS ABORTED") == 0;
    })) << Join(LinesOf(1));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(LinesOf(1), (std::vector<std::string>{"CALLING 1 3", "STATUS CANCEL", "STATUS ABORTED -1"}));
    EXPECT_TRUE(Calls().empty()) << Cmd("show calls");
}

// The queue that is deleted during a dial that would take half a minute ends
// at once: the call is dropped, the job reports its end.
TEST_F(FaxsendLine, DeletingTheQueueNeverWaitsForADial) {
    ASSERT_TRUE(Ok("outgoing to 5554 noanswer after 30"));
    Queue->AddJob(1, "5554", "send.sff", "5551", "", "", 1, 5, 0, 1);
    Queue->AddJob(1, "5554", "send.sff", "5551", "", "", 1, 5, 0, 2);
    Queue->SendJobs(0, "");
    ASSERT_TRUE(WaitUntil([&] { return Field(1, "state") == "dialing"; }));
    auto t0 = std::chrono::steady_clock::now();
    Queue.reset();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(LinesOf(1), (std::vector<std::string>{"CALLING 1 1", "STATUS ABORTED -1"}));
    EXPECT_EQ(LinesOf(2), (std::vector<std::string>{"STATUS ABORTED"})) << "the sender stopped before it";
    EXPECT_TRUE(WaitUntil([&] { return Field(1, "state") == "ended"; }));
}

}  // namespace
