// The SMS engine on a line: an ISDN "DATA" device through the program's
// "CAPI2032" (the line simulator's adapter library next to this program)
// and the real linesim process, whose TAP and UCP gateways at the far end
// are the test's peer: their readers are written from the protocols and
// share nothing with the engine. What the far end received, answered and
// delivered is read back from the simulator.
//
// The line runs in real time; the engine's waits are shortened through its
// timings, and the waits of the test end on what was reported, with limits
// far above what an idle machine needs.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services/sms.h"
#include "merrow/devices/isdnio.h"
#include "simpeer.h"

namespace {

namespace fs = std::filesystem;

const char kProviders[] =
    "[#0]\nServiceName=Tap Gate\nServiceNumber=5561\nServiceProtocol=TAP\nIsdnProtocol=DATA\n\n"
    "[#1]\nServiceName=Ucp Gate\nServiceNumber=5562\nServiceProtocol=UCP\nIsdnProtocol=DATA\n\n"
    "[#2]\nServiceName=Busy Gate\nServiceNumber=5564\nServiceProtocol=TAP\nIsdnProtocol=DATA\n\n"
    "[#3]\nServiceName=Fixed Line\nServiceNumber=5563\nServiceProtocol=V23\nIsdnProtocol=SOUND\n\n";

struct STATUSLOG {
    std::mutex Mu;
    std::vector<std::string> Lines;
    static void Callback(void *self, const char *line, int jobid, const char *) {
        STATUSLOG *log = (STATUSLOG *)self;
        std::lock_guard<std::mutex> g(log->Mu);
        log->Lines.push_back(std::string(line) + " |" + std::to_string(jobid));
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> g(Mu);
        return Lines;
    }
};

class SmsLine : public ::testing::Test {
protected:
    simpeer::Simulator Sim;
    std::unique_ptr<ISDNIO> Device;
    STATUSLOG Status;
    std::unique_ptr<SMS> Engine;

    static void SetUpTestSuite() {
        fs::create_directories("smstable");
        std::ofstream("smstable/smsprovider.ini", std::ios::binary) << kProviders;
    }
    void SetUp() override {
        ASSERT_TRUE(Sim.Start({"--no-router"}));
        std::string where = "127.0.0.1:" + std::to_string(Sim.adapter);
        SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
        SMSTIMINGS t = SMS::DefaultTimings();
        t.TapSettleMs = 300;
        t.UcpSettleMs = 300;
        t.WakeByteMs = 600;
        t.ReplyByteMs = 1500;   // the gateway answers within 0.1 s
        t.AnswerTotalMs = 20000;
        t.RetryNoticeMs = 0;
        t.PauseUnitMs = 0;
        t.V23EstMs = 3000;   // the centre's DLL_SMS_EST comes after 0.5 s
        SMS::SetTimings(&t);
        Device.reset(new ISDNIO("", "DATA", "1"));
        ASSERT_TRUE(Device->IsUpAndRunning());
    }
    void TearDown() override {
        Engine.reset();
        Device.reset();
        SMS::SetTimings(nullptr);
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
    void Use(const char *gateway, int attempts = 2) {
        ASSERT_GE(SMS::Setup(attempts, 0, 0, gateway, "smstable"), 0);
        Engine.reset(new SMS(&STATUSLOG::Callback, SMS_DEVICE_ISDN, Device.get(), "", &Status, ""));
    }
    // What the far end of call 1 did, and the texts it delivered.
    std::string Far(int call = 1) { return Cmd("show sms " + std::to_string(call)); }
    std::vector<std::string> Delivered(int call = 1) {
        std::vector<std::string> out;
        std::string record = Far(call);
        for (size_t at = 0; (at = record.find("delivered ", at)) != std::string::npos; at++) {
            size_t text = record.find("text=\"", at);
            size_t end = record.find('\n', text);
            if (end == std::string::npos)
                end = record.size();
            out.push_back(record.substr(text + 6, end - text - 7));
        }
        return out;
    }
};

std::string Letters(int n, int from) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += (char)('a' + (from + i) % 26);
    return s;
}

// Three parts of one message go out as three blocks on one call, and the
// message reports once.
TEST_F(SmsLine, ThreePartsToTapReportOnce) {
    ASSERT_TRUE(Ok("outgoing to 5561 answer data gateway tap"));
    Use("5561");
    std::string text = Letters(400, 0);
    Engine->AddJob("", "+49 171 234", text.c_str(), "5551", 11, "", 0);
    Engine->SendJobs(1);
    std::vector<std::string> lines = {"CALLING Tap-Gate 1 2 |-1", "JOB RESULT OK |11", "JOB COMPLETED |-1"};
    EXPECT_EQ(lines, Status.Get());
    EXPECT_TRUE(Ok("expect call 1 received cr logon block block block eot")) << Far();
    std::vector<std::string> texts = {text.substr(0, 160), text.substr(160, 160), text.substr(320)};
    EXPECT_EQ(texts, Delivered());
    EXPECT_NE(std::string::npos, Far().find("to=0049171234")) << Far();
    EXPECT_EQ(0u, Cmd("expect call 2 state ended").rfind("ERR", 0));
}

// A refused message, and the next one still sent on the same call.
TEST_F(SmsLine, TapRefusalThenTheNextMessage) {
    ASSERT_TRUE(Ok("outgoing to 5561 answer data gateway tap nak 1"));
    Use("5561");
    Engine->AddJob("", "0171", "first", "5551", 1, "", 0);
    Engine->AddJob("", "0172", "second", "5551", 2, "", 1);
    Engine->SendJobs(1);
    std::vector<std::string> lines = {"CALLING Tap-Gate 1 2 |-1", "JOB RESULT FAILED |1", "JOB RESULT DELETE |2",
                                      "JOB COMPLETED |-1"};
    EXPECT_EQ(lines, Status.Get());
    EXPECT_TRUE(Ok("expect call 1 answered id logon ... nak ack eot")) << Far();
    EXPECT_TRUE(Ok("expect call 1 received cr logon block block eot")) << Far();
}

// Lines that are no answer are read over; then the gateway says nothing,
// and the pass ends with the time-out.
TEST_F(SmsLine, TapLinesThenSilence) {
    ASSERT_TRUE(Ok("outgoing to 5561 answer data gateway tap text \"PLEASE WAIT\" rs 1 stall"));
    Use("5561");
    Engine->AddJob("", "0171", "first", "5551", 1, "", 0);
    Engine->AddJob("", "0172", "second", "5551", 2, "", 0);
    Engine->SendJobs(1);
    std::vector<std::string> lines = {"CALLING Tap-Gate 1 2 |-1", "JOB RESULT FAILED |1", "JOB RESULT FAILED |2",
                                      "JOB COMPLETED |-1"};
    EXPECT_EQ(lines, Status.Get());
    EXPECT_TRUE(Ok("expect call 1 received cr logon block")) << Far();
    EXPECT_TRUE(Ok("expect call 1 answered id logon ... text rs")) << Far();
}

TEST_F(SmsLine, TapGatewayThatNeverWakes) {
    ASSERT_TRUE(Ok("outgoing to 5561 answer data gateway tap wake never"));
    Use("5561");
    Engine->AddJob("", "0171", "x", "5551", 1, "", 0);
    Engine->SendJobs(1);
    std::vector<std::string> lines = {"CALLING Tap-Gate 1 2 |-1", "JOB RESULT FAILED |1", "JOB COMPLETED |-1"};
    EXPECT_EQ(lines, Status.Get());
    EXPECT_TRUE(Ok("expect call 1 received cr cr cr")) << Far();
}

TEST_F(SmsLine, UcpNegativeThenPositive) {
    ASSERT_TRUE(Ok("outgoing to 5562 answer data gateway ucp nack 1 code 04"));
    Use("5562");
    Engine->AddJob("0301234", "0171", "first", "5551", 1, "", 0);
    Engine->AddJob("0301234", "0172", "second", "5551", 2, "", 0);
    Engine->SendJobs(1);
    std::vector<std::string> lines = {"CALLING Ucp-Gate 1 2 |-1", "JOB RESULT FAILED |1", "JOB RESULT OK |2",
                                      "JOB COMPLETED |-1"};
    EXPECT_EQ(lines, Status.Get());
    EXPECT_TRUE(Ok("expect call 1 received o01 o01")) << Far();
    EXPECT_TRUE(Ok("expect call 1 answered nack ack")) << Far();
    EXPECT_TRUE(Ok("expect call 1 delivered count 1 to 0172 from 0301234 text second")) << Far();
}

TEST_F(SmsLine, EveryAttemptBusy) {
    ASSERT_TRUE(Ok("outgoing to 5564 busy"));
    Use("5564", 2);
    Engine->AddJob("", "0171", "x", "5551", 3, "", 0);
    Engine->SendJobs(1);
    std::vector<std::string> lines = {"CALLING Busy-Gate 1 2 |-1", "STATUS ERROR User busy |-1",
                                      "STATUS WAITING 0 |-1",      "CALLING Busy-Gate 2 2 |-1",
                                      "STATUS ERROR User busy |-1", "JOB RESULT FAILED |3",
                                      "JOB COMPLETED |-1"};
    EXPECT_EQ(lines, Status.Get());
}

// An abort while the gateway keeps the engine waiting for its answer.
TEST_F(SmsLine, AbortMidPass) {
    ASSERT_TRUE(Ok("outgoing to 5561 answer data gateway tap stall"));
    SMSTIMINGS t = SMS::DefaultTimings();   // 25 s for the answer: only the abort ends it
    t.TapSettleMs = 300;
    SMS::SetTimings(&t);
    Use("5561");
    Engine->AddJob("", "0171", "first", "5551", 1, "", 0);
    Engine->AddJob("", "0172", "second", "5551", 2, "", 0);
    Engine->SendJobs(0);
    bool block = false;
    for (int i = 0; i < 600 && !block; i++) {
        block = Far().find("got ") != std::string::npos && Far().find(" block ") != std::string::npos;
        if (!block)
            Sleep(50);
    }
    ASSERT_TRUE(block) << Far();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1, Engine->AbortSending(1));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    std::vector<std::string> lines = {"CALLING Tap-Gate 1 2 |-1", "STATUS ABORTED |-1", "JOB RESULT FAILED |1",
                                      "JOB RESULT FAILED |2", "JOB COMPLETED |-1"};
    EXPECT_EQ(lines, Status.Get());
    EXPECT_TRUE(Ok("wait call 1 ended within 10")) << Far();
}

// What the far ends deliver is what was queued, through the German 7-bit
// variant for the umlauts and the replacements of the conversion (UCP: in
// hex on the line).
TEST_F(SmsLine, DeliveredTextsAreTheQueuedOnesConverted) {
    const char text[] = "\xC4pfel \xDF [x] a_b \xFC";
    ASSERT_TRUE(Ok("outgoing to 5561 answer data gateway tap"));
    ASSERT_TRUE(Ok("outgoing to 5562 answer data gateway ucp"));
    Use("5561");
    Engine->AddJob("0301234", "0171", text, "5551", 1, "", 0);
    Engine->SendJobs(1);
    Use("5562");
    Engine->AddJob("0301234", "0171", text, "5551", 2, "", 0);
    Engine->SendJobs(1);
    std::vector<std::string> tap = {"[pfel \\x1e (x) a-b }\\n<0301234>"};
    std::vector<std::string> ucp = {"[pfel ~ (x) a-b }"};
    EXPECT_EQ(tap, Delivered(1)) << Far(1);
    EXPECT_EQ(ucp, Delivered(2)) << Far(2);
    EXPECT_TRUE(Ok("expect call 2 delivered from 0301234")) << Far(2);
}

// ---- fixed-line SMS: the software modem in a voice call to the simulator's
// centre, whose receiver, unpacker and GSM decoding are its own. The engine
// dials the centre's number with the digit 0 behind it.

std::vector<std::string> V23Ok(const std::vector<int> &jobs) {
    std::vector<std::string> lines;
    for (int job : jobs) {
        lines.push_back("CALLING Fixed-Line 1 2 |-1");
        lines.push_back("JOB RESULT OK |" + std::to_string(job));
    }
    lines.push_back("JOB COMPLETED |-1");
    return lines;
}

// One message of one packet and one of two (with escape pairs and umlauts),
// each in a call of its own, delivered with their texts intact.
TEST_F(SmsLine, V23OneAndTwoPartMessagesDelivered) {
    ASSERT_TRUE(Ok("outgoing to 55630 answer voice smsc v23"));
    Use("5563");
    std::string longer = Letters(150, 0) + " {\xE4} \x80 end";
    Engine->AddJob("0301234", "0171234567", "abc", "5551", 1, "", 0);
    Engine->AddJob("", "+49 171 234", longer.c_str(), "5551", 2, "", 1);
    Engine->SendJobs(1);
    std::vector<std::string> lines = V23Ok({1, 2});
    lines[3] = "JOB RESULT DELETE |2";
    EXPECT_EQ(lines, Status.Get());
    EXPECT_TRUE(Ok("expect call 1 delivered to 0171234567 parts 1 text \"abc\\n<0301234>\"")) << Far(1);
    EXPECT_TRUE(Ok("expect call 1 received data rel")) << Far(1);
    EXPECT_TRUE(Ok("expect call 2 delivered to 0049171234 parts 2")) << Far(2);
    std::vector<std::string> texts = {Letters(150, 0) + " {\xC3\xA4} \xE2\x82\xAC end"};
    EXPECT_EQ(texts, Delivered(2)) << Far(2);
    EXPECT_TRUE(Ok("expect call 2 received data data rel")) << Far(2);
}

// The centre's faults, one scenario each: the status lines and what the
// centre heard and answered.
TEST_F(SmsLine, V23CentreFaults) {
    struct Case {
        const char *words;
        bool ok;
        int calls;
        const char *received;   // of the last call
        const char *answered;
    } cases[] = {
        {"badest", true, 1, "error data rel", "badest est ack"},
        {"error 2", true, 1, "data data data rel", "est error error ack"},
        {"leadin 150 snr 12", true, 1, "data rel", "est ack"},
        {"noest", false, 2, "", "none"},
        {"clear 1", false, 1, "data", "est"},
        {"noack", false, 1, "data data data data data data data data data data data",
         "est nack nack nack nack nack nack nack nack nack nack nack"},
    };
    int call = 0;
    for (const Case &c : cases) {
        ASSERT_TRUE(Ok("outgoing clear"));
        ASSERT_TRUE(Ok(std::string("outgoing to 55630 answer voice smsc v23 ") + c.words));
        Use("5563");
        {
            std::lock_guard<std::mutex> g(Status.Mu);
            Status.Lines.clear();
        }
        Engine->AddJob("", "0171234567", "abc", "5551", 7, "", 0);
        Engine->SendJobs(1);
        std::vector<std::string> lines;
        for (int k = 1; k <= c.calls; k++)
            lines.push_back("CALLING Fixed-Line " + std::to_string(k) + " 2 |-1");
        lines.push_back(c.ok ? "JOB RESULT OK |7" : "JOB RESULT FAILED |7");
        lines.push_back("JOB COMPLETED |-1");
        EXPECT_EQ(lines, Status.Get()) << c.words;
        call += c.calls;
        std::string n = std::to_string(call);
        if (c.received[0]) {
            EXPECT_TRUE(Ok("expect call " + n + " received " + c.received)) << c.words << Far(call);
        }
        EXPECT_TRUE(Ok("expect call " + n + " answered " + c.answered)) << c.words << Far(call);
        EXPECT_TRUE(Ok("expect call " + n + " delivered count " + (c.ok ? "1" : "0"))) << c.words << Far(call);
        EXPECT_TRUE(Ok("wait call " + n + " ended within 10")) << c.words;
    }
}

// An empty text makes no call; a text whose escape pairs need more
// packets than a message may have, and a destination that is no number of
// up to 20 digits, are refused before dialling.
TEST_F(SmsLine, V23RefusedWithoutACall) {
    ASSERT_TRUE(Ok("outgoing to 55630 answer voice smsc v23"));
    Use("5563");
    std::string many(2400, '~');
    Engine->AddJob("", "0171", "", "5551", 1, "", 0);
    Engine->AddJob("", "0171", many.c_str(), "5551", 2, "", 0);
    Engine->AddJob("", "0171*21#", "x", "5551", 3, "", 0);
    Engine->AddJob("", "012345678901234567890", "x", "5551", 4, "", 0);
    Engine->SendJobs(1);
    std::vector<std::string> lines = {"JOB RESULT FAILED |1", "JOB RESULT FAILED |2", "JOB RESULT FAILED |3",
                                      "JOB RESULT FAILED |4", "JOB COMPLETED |-1"};
    EXPECT_EQ(lines, Status.Get());
    EXPECT_EQ(0u, Cmd("show sms 1").rfind("ERR", 0)) << Cmd("show sms 1");
}

} // namespace
