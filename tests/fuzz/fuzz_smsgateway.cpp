// The SMS engine's TAP and UCP dialogues with arbitrary gateway bytes,
// through a device stand-in whose calls always connect. The first byte
// chooses the gateway (bit 0: UCP) and the number of messages (bits 1-2,
// one to four, some of them of two parts); the rest, cut at each byte 0xFF,
// are the far end's answers, one released by each write of the engine. Once
// they are through, the far end hangs up. Whatever comes: no read or write
// outside a buffer, no assertion, nothing written to the gateway that is not
// one of the protocol's own, every message reported exactly once, then
// "JOB COMPLETED" once, last.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/services/sms.h"
#include "fuzzhooks.h"
#include "smsfakegateway.h"

namespace {

struct RESULTS {
    std::vector<std::string> Lines;
    std::vector<int> Jobs;
    static void Callback(void *self, const char *line, int jobid, const char *) {
        RESULTS *r = (RESULTS *)self;
        r->Lines.push_back(line);
        r->Jobs.push_back(jobid);
    }
};

void Prepare() {
    static bool done = false;
    if (done)
        return;
    static const char table[] = "[#0]\nServiceName=Tap\nServiceNumber=1\nServiceProtocol=TAP\nIsdnProtocol=DATA\n\n"
                                "[#1]\nServiceName=Ucp\nServiceNumber=2\nServiceProtocol=UCP\nIsdnProtocol=DATA\n\n";
    FuzzWriteFile("smsprovider.ini", table, strlen(table));
    SMSTIMINGS t = SMS::DefaultTimings();
    t.TapSettleMs = t.UcpSettleMs = 0;
    t.WakeByteMs = t.LineByteMs = t.ReplyByteMs = 1;
    t.AnswerTotalMs = 50;
    t.RetryNoticeMs = t.PauseUnitMs = 0;
    SMS::SetTimings(&t);
    done = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    Prepare();
    if (size < 1 || size > 1 << 16)
        return 0;
    int ucp = data[0] & 1;
    int messages = 1 + ((data[0] >> 1) & 3);
    FUZZ_CHECK(SMS::Setup(1, 0, 0, ucp ? "2" : "1", ".") == ucp, "provider %d", ucp);
    // One device for every run: its receive buffer is large.
    static SMSFAKEGATEWAY dev;
    dev.Reset();
    // What an earlier run left unread.
    for (char sink[256]; dev.RxBuffer.GetNumAvail() > 0;) {
        int n = sizeof(sink);
        dev.RxBuffer.Read(sink, &n, 0, NULL);
    }
    dev.HangUpWhenDone = 1;
    std::string answer;
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 0xFF) {
            dev.AnswerNext(answer);
            answer.clear();
        } else {
            answer += (char)data[i];
        }
    }
    dev.AnswerNext(answer);
    RESULTS results;
    {
        SMS engine(&RESULTS::Callback, SMS_DEVICE_ISDN, &dev, "", &results, "");
        for (int m = 0; m < messages; m++)
            engine.AddJob("0301234", "0171234", std::string(m == 1 ? 200 : 20, (char)('a' + m)).c_str(), "5551",
                          100 + m, "", 0);
        engine.SendJobs(1);
    }
    std::vector<int> reported;
    for (size_t i = 0; i < results.Lines.size(); i++) {
        const std::string &l = results.Lines[i];
        if (l.compare(0, 11, "JOB RESULT ") == 0) {
            FUZZ_CHECK(l == "JOB RESULT OK" || l == "JOB RESULT FAILED", "%s", l.c_str());
            reported.push_back(results.Jobs[i]);
        } else {
            FUZZ_CHECK(l.compare(0, 8, "CALLING ") == 0 || l == "JOB COMPLETED", "%s", l.c_str());
        }
    }
    FUZZ_CHECK(!results.Lines.empty() && results.Lines.back() == "JOB COMPLETED", "no end");
    int completed = 0;
    for (const std::string &l : results.Lines)
        completed += l == "JOB COMPLETED";
    FUZZ_CHECK(completed == 1, "%d ends", completed);
    FUZZ_CHECK((int)reported.size() == messages, "%d of %d reported", (int)reported.size(), messages);
    for (int m = 0; m < messages; m++)
        FUZZ_CHECK(reported[(size_t)m] == 100 + m, "message %d reported as %d", m, reported[(size_t)m]);
    // The engine only ever writes the protocol's own pieces.
    for (const std::string &w : dev.Written()) {
        bool known = w == "\r" || w == "\x1bPG1\r" || w == "\x04\r" || (!w.empty() && w[0] == 0x02);
        FUZZ_CHECK(known, "wrote %zu bytes", w.size());
        if (w[0] == 0x02)
            FUZZ_CHECK(w.size() <= 400, "a frame of %zu bytes", w.size());
    }
    return 0;
}
