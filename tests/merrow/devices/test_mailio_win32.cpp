// The mailslot device on real local mailslots: messages from a MAILIO writer,
// from plain system writes and from another process; the cut into 400-byte
// messages; the 1400-byte limit and refused messages; repeated messages; the
// write retries on a reopened slot; the data callback on the reader thread;
// closing and reopening the own slot; status keys, misuse and log lines.
//
// Every test uses slot names of its own (process id and a counter), so runs
// of the test program side by side do not meet.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/devices/mailio.h"
#include "logcapture.h"

namespace {

using std::string;
using std::vector;

// Long enough for anything that is on its way to arrive; only a fault makes
// a test wait this long.
const int ARRIVAL_MS = 10000;

string SlotName(const char *tag) {
    static std::atomic<int> counter{0};
    char name[200];
    snprintf(name, sizeof(name), "\\\\.\\mailslot\\ondeltest\\%lu_%d_%s", (unsigned long)GetCurrentProcessId(),
             ++counter, tag);
    return name;
}

// A message of the given size whose bytes, zero bytes among them, depend on
// the position and on seed.
string Pattern(size_t size, int seed) {
    string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = (char)((i * 7 + (size_t)seed * 31 + i / 97) % 251);
    return s;
}

// One message through the system's calls alone. False when the slot cannot
// be opened or the write fails.
bool PlainWrite(const string &slot, const string &message) {
    HANDLE h = CreateFileA(slot.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, message.data(), (DWORD)message.size(), &written, NULL);
    CloseHandle(h);
    return ok && written == message.size();
}

bool SlotExists(const string &slot) {
    HANDLE h = CreateFileA(slot.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

string Info(MAILIO &dev, const char *key) {
    STRING s;
    dev.GetInfo(&s, key);
    return s.Buffer ? string(s.Buffer, (size_t)s.StrLen) : string();
}

// The writer program's path as the build knows it; a Linux path is drive Z:
// under Wine.
string WriterProgram() {
    string path = ONDEL_MAILSLOT_WRITER;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    if (!path.empty() && path[0] == '\\')
        path = "Z:" + path;
    return path;
}

// Collects what a device's data callback receives.
class COLLECTOR {
public:
    static void Callback(void *userdata, const unsigned char *bytes, int length) {
        COLLECTOR *c = (COLLECTOR *)userdata;
        if (c->Before)
            c->Before(string((const char *)bytes, (size_t)length));
        std::lock_guard<std::mutex> hold(c->Lock);
        c->Messages.push_back(string((const char *)bytes, (size_t)length));
        c->Threads.push_back(GetCurrentThreadId());
        c->Changed.notify_all();
    }
    // True when at least n messages came within ARRIVAL_MS.
    bool WaitCount(size_t n) {
        std::unique_lock<std::mutex> hold(Lock);
        return Changed.wait_for(hold, std::chrono::milliseconds(ARRIVAL_MS), [&] { return Messages.size() >= n; });
    }
    // True when the message came within ARRIVAL_MS.
    bool WaitFor(const string &message) {
        std::unique_lock<std::mutex> hold(Lock);
        return Changed.wait_for(hold, std::chrono::milliseconds(ARRIVAL_MS), [&] {
            for (const string &m : Messages)
                if (m == message)
                    return true;
            return false;
        });
    }
    vector<string> Received() {
        std::lock_guard<std::mutex> hold(Lock);
        return Messages;
    }
    vector<DWORD> ThreadIds() {
        std::lock_guard<std::mutex> hold(Lock);
        return Threads;
    }
    // Runs on the reader thread before a message is recorded.
    std::function<void(const string &)> Before;

private:
    std::mutex Lock;
    std::condition_variable Changed;
    vector<string> Messages;
    vector<DWORD> Threads;
};

// A device that receives in its own slot.
struct RECEIVER {
    string Name;
    COLLECTOR Got;
    MAILIO Dev;

    explicit RECEIVER(const char *tag) : Name(SlotName(tag)), Dev(Name.c_str(), "DATA", "0") {}
    // Sets the data callback and creates the slot.
    bool Open() {
        Dev.SetDataCallback(&COLLECTOR::Callback, &Got);
        return Dev.AcceptCall() != 0;
    }
    // Writes a closing message and waits for it: whatever was written before
    // it has been taken from the slot by then. Returns what came before it.
    vector<string> ReceivedBefore(const string &sentinel) {
        EXPECT_TRUE(PlainWrite(Name, sentinel));
        EXPECT_TRUE(Got.WaitFor(sentinel)) << "the closing message did not arrive";
        vector<string> all = Got.Received();
        vector<string> before;
        for (const string &m : all) {
            if (m == sentinel)
                break;
            before.push_back(m);
        }
        return before;
    }
};

// A device that writes to another slot.
struct WRITER {
    MAILIO Dev;
    explicit WRITER(const char *ourid = "\\\\.\\mailslot\\ondeltest\\unused") : Dev(ourid, "DATA", "0") {}
};

size_t CountOf(const string &text, const string &what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != string::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

// Runs fn on a thread of its own; false when it has not ended within the
// time (the thread is then left to the end of the process).
bool EndsWithin(std::function<void()> fn, int ms) {
    std::shared_ptr<std::promise<void>> done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([fn, done] {
        fn();
        done->set_value();
    }).detach();
    return ended.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

// A file handle that the test owns: for handles on which the system refuses
// the device's reads or writes.
HANDLE OpenTempFile(const char *tag, DWORD access) {
    std::string path = (std::filesystem::current_path() / (string("mailio_") + tag + ".tmp")).string();
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

} // namespace

// ---- construction and status keys ---------------------------------------------------

TEST(MailIo, ConstructionAndStatusKeys) {
    string own = SlotName("keys");
    COLLECTOR got;
    MAILIO dev(own.c_str(), "DATA", "0");
    EXPECT_EQ(BASEIO_DEVICE_IS_PACKETBASED, dev.DeviceFlags);
    EXPECT_TRUE(dev.GetThreadHandle() == NULL);   // no reader thread before the data callback
    EXPECT_EQ(TRUE, dev.IsUpAndRunning());
    EXPECT_EQ(MAILIO_NOMESSAGEMARKERSIZE, dev.LastMessageLength);
    EXPECT_EQ(0, memcmp(dev.LastMessage, "\x7E\x7E\x2B\x2B\x23\x23\x27\x27\x40\x40\xA7\xA7", 12));

    struct ROW {
        const char *Key;
        string Expected;
    } rows[] = {
        {"ONLINE", "0"},        {"online", "0"},        {"DEVICENAME", "MAIL"},        {"DeviceName", "MAIL"},
        {"BANDWIDTH", "10000000"}, {"LASTERROR", "0"},  {"LASTERRORSTRING", "<unknown>"}, {"OWNID", own},
        {"ownid", own},         {"CALLERID", "<unknown>"},
    };
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.Key);
        EXPECT_EQ(row.Expected, Info(dev, row.Key));
    }

    // ONLINE follows the two sides.
    RECEIVER other("keysother");
    ASSERT_TRUE(other.Open());
    dev.SetDataCallback(&COLLECTOR::Callback, &got);
    ASSERT_TRUE(dev.AcceptCall());
    EXPECT_EQ("1", Info(dev, "ONLINE"));
    ASSERT_TRUE(dev.MakeCall(other.Name.c_str()));
    EXPECT_EQ("1", Info(dev, "ONLINE"));
    dev.DropAccept();
    EXPECT_EQ("1", Info(dev, "ONLINE"));
    dev.DropCall();
    EXPECT_EQ("0", Info(dev, "ONLINE"));

    // Keys outside the table are an assertion and give no text.
    {
        AssertRecorder rec;
        STRING s("before");
        dev.GetInfo(&s, "SPEED");
        EXPECT_TRUE(s.IsEmpty());
        ASSERT_EQ(1u, rec.Count());
        EXPECT_EQ("FALSE", rec.Reports()[0].Condition);
    }
    // SetInfo keeps the value; GetInfo does not read it back.
    dev.SetInfo("Remark", "server");
    ASSERT_TRUE(dev.Properties.Get("Remark") != NULL);
    EXPECT_STREQ("server", dev.Properties.Get("Remark")->Buffer);
}

// ---- receiving -------------------------------------------------------------------------

TEST(MailIo, MessagesFromAMailioWriterArriveInOrder) {
    RECEIVER rx("frommailio");
    ASSERT_TRUE(rx.Open());
    WRITER tx;
    ASSERT_TRUE(tx.Dev.MakeCall(rx.Name.c_str()));
    const vector<string> lines = {"[0001.PC1]ISDN RING FROM 0301234 TO 4711 ID 1 TYPE MONITOR\n",
                                  "[0002.PC1]ISDN RING CANCEL ID 1\n", "x"};
    for (const string &line : lines)
        EXPECT_EQ(TRUE, tx.Dev.Write(line.c_str(), -1));
    ASSERT_TRUE(rx.Got.WaitCount(lines.size()));
    EXPECT_EQ(lines, rx.Got.Received());
}

TEST(MailIo, MessagesOfUpTo1400BytesFromPlainWritesArriveWholeAndUnchanged) {
    RECEIVER rx("plain");
    ASSERT_TRUE(rx.Open());
    vector<string> sent;
    for (size_t size : {1, 2, 12, 399, 400, 401, 1000, 1399, 1400}) {
        sent.push_back(Pattern(size, (int)size));
        ASSERT_TRUE(PlainWrite(rx.Name, sent.back())) << size;
    }
    ASSERT_TRUE(rx.Got.WaitCount(sent.size()));
    vector<string> got = rx.Got.Received();
    ASSERT_EQ(sent.size(), got.size());
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_EQ(sent[i].size(), got[i].size());
        EXPECT_TRUE(sent[i] == got[i]) << "message " << i << " of " << sent[i].size() << " bytes changed";
    }
    EXPECT_EQ("0", Info(rx.Dev, "LASTERROR"));
}

TEST(MailIo, LongerAndEmptyMessagesAreRefusedAndTheSlotGoesOn) {
    // Windows holds writers to the slot's 1400 bytes; where the system does
    // not, the device refuses the message. Either way it never arrives, and
    // the slot keeps working.
    struct ROW {
        size_t Size;
    } rows[] = {{0}, {1401}, {2000}, {5000}, {0}};
    RECEIVER rx("refused");
    ASSERT_TRUE(rx.Open());
    int n = 0;
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.Size);
        LOGCAPTURE log("refused.log", "/D:0");
        bool written = PlainWrite(rx.Name, Pattern(row.Size, n));
        string sentinel = "after " + std::to_string(n++);
        vector<string> before = rx.ReceivedBefore(sentinel);
        // Only the closing messages of the rows before came.
        EXPECT_EQ((size_t)(n - 1), before.size());
        for (const string &m : before)
            EXPECT_EQ(0u, m.find("after ")) << m.size() << " bytes delivered";
        if (written) {
            EXPECT_EQ(1u, CountOf(log.Text(), row.Size == 0
                                                  ? "MAILIO::DevRead refused an empty message"
                                                  : "MAILIO::DevRead refused a message of more than 1400 bytes"));
        }
    }
    EXPECT_EQ("0", Info(rx.Dev, "LASTERROR"));
}

TEST(MailIo, MessagesFromAnotherProcess) {
    RECEIVER rx("process");
    ASSERT_TRUE(rx.Open());
    string cmd = string("\"") + WriterProgram() + "\" \"" + rx.Name + "\" one one two";
    vector<char> cmdline(cmd.begin(), cmd.end());
    cmdline.push_back('\0');
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof(pi));
    ASSERT_TRUE(CreateProcessA(NULL, cmdline.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) << GetLastError();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, ARRIVAL_MS));
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(0u, code);
    // The repeated message arrives once.
    EXPECT_EQ((vector<string>{"one", "two"}), rx.ReceivedBefore("end"));
}

// ---- writing ----------------------------------------------------------------------------

TEST(MailIo, WritesAreCutIntoMessagesOfAtMost400Bytes) {
    struct ROW {
        int Length;
        vector<size_t> Pieces;
    } rows[] = {
        {1, {1}},
        {399, {399}},
        {400, {400}},
        {401, {400, 1}},
        {800, {400, 400}},
        {1000, {400, 400, 200}},
        {1400, {400, 400, 400, 200}},
        {4000, {400, 400, 400, 400, 400, 400, 400, 400, 400, 400}},
    };
    RECEIVER rx("pieces");
    ASSERT_TRUE(rx.Open());
    WRITER tx;
    ASSERT_TRUE(tx.Dev.MakeCall(rx.Name.c_str()));
    int n = 0;
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.Length);
        size_t already = rx.Got.Received().size();
        string data = Pattern((size_t)row.Length, 1000 + row.Length);
        EXPECT_EQ(TRUE, tx.Dev.Write(data.data(), row.Length));
        vector<string> got = rx.ReceivedBefore("end of " + std::to_string(n++));
        got.erase(got.begin(), got.begin() + (ptrdiff_t)already);
        ASSERT_EQ(row.Pieces.size(), got.size());
        string joined;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(row.Pieces[i], got[i].size()) << "piece " << i;
            joined += got[i];
        }
        EXPECT_TRUE(joined == data) << "the pieces do not make up the data";
    }
}

TEST(MailIo, RepeatedMessagesAreDeliveredOnce) {
    const string marker("\x7E\x7E\x2B\x2B\x23\x23\x27\x27\x40\x40\xA7\xA7", 12);
    const string zeroa("abc\0x", 5), zerob("abc\0y", 5);
    enum { MAILIOWRITE, PLAINWRITE };
    struct STEP {
        int How;
        string Message;
    };
    struct ROW {
        const char *Name;
        vector<STEP> Steps;
        vector<string> Delivered;
    } rows[] = {
        {"twice in a row", {{MAILIOWRITE, "A"}, {MAILIOWRITE, "A"}}, {"A"}},
        {"again after another", {{MAILIOWRITE, "A"}, {MAILIOWRITE, "B"}, {MAILIOWRITE, "A"}}, {"A", "B", "A"}},
        {"runs", {{PLAINWRITE, "A"}, {PLAINWRITE, "A"}, {PLAINWRITE, "A"}, {PLAINWRITE, "B"}, {PLAINWRITE, "B"},
                  {PLAINWRITE, "A"}},
         {"A", "B", "A"}},
        {"from two writers", {{PLAINWRITE, "A"}, {MAILIOWRITE, "A"}}, {"A"}},
        {"a prefix is another message", {{PLAINWRITE, "ab"}, {PLAINWRITE, "abc"}, {PLAINWRITE, "ab"}},
         {"ab", "abc", "ab"}},
        {"differs behind a zero byte", {{PLAINWRITE, zeroa}, {PLAINWRITE, zerob}, {PLAINWRITE, zerob}},
         {zeroa, zerob}},
        // The marker stands for "nothing delivered yet".
        {"the marker first", {{PLAINWRITE, marker}, {PLAINWRITE, "A"}, {PLAINWRITE, marker}}, {"A", marker}},
    };
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.Name);
        RECEIVER rx("repeat");
        ASSERT_TRUE(rx.Open());
        WRITER tx;
        ASSERT_TRUE(tx.Dev.MakeCall(rx.Name.c_str()));
        for (const STEP &step : row.Steps) {
            if (step.How == MAILIOWRITE)
                EXPECT_EQ(TRUE, tx.Dev.Write(step.Message.data(), (int)step.Message.size()));
            else
                EXPECT_TRUE(PlainWrite(rx.Name, step.Message));
        }
        EXPECT_EQ(row.Delivered, rx.ReceivedBefore("end"));
    }
}

TEST(MailIo, AFailedWriteGoesOutOnAReopenedSlot) {
    RECEIVER rx("reopen");
    ASSERT_TRUE(rx.Open());
    WRITER tx;
    ASSERT_TRUE(tx.Dev.MakeCall(rx.Name.c_str()));
    // The slot handle goes bad: one on which the system refuses writes.
    HANDLE slot = (HANDLE)tx.Dev.hMailSlotClient;
    HANDLE readonly = OpenTempFile("readonly", GENERIC_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, readonly);
    tx.Dev.hMailSlotClient = readonly;
    CloseHandle(slot);

    LOGCAPTURE log("reopen.log", "/D:0");
    // The data need not end with a zero byte: the log shows the five bytes only.
    const char data[] = {'h', 'e', 'l', 'l', 'o', 'X', 'Y', 'Z'};
    EXPECT_EQ(TRUE, tx.Dev.Write(data, 5));
    EXPECT_TRUE(rx.Got.WaitFor("hello"));
    EXPECT_TRUE(tx.Dev.hMailSlotClient != NULL);
    string text = log.Text();
    EXPECT_EQ(1u, CountOf(text, "MAILIO::DevWrite connection will be reestablished!!!")) << text;
    EXPECT_EQ(1u, CountOf(text, "MAILIO::DevWrite s= hello, len= 5 returned: len 0, ok= 0, lasterror= ")) << text;
    EXPECT_EQ(TRUE, tx.Dev.Write("again", -1));
    EXPECT_TRUE(rx.Got.WaitFor("again"));
}

namespace {

// Fails the write calls whose numbers (from 1) are in Failing, with the
// given system error; the others go to the system.
struct FAULTYWRITES {
    static std::set<int> Failing;
    static int Calls;
    static int Write(void *handle, const void *data, int length, unsigned long *written) {
        Calls++;
        if (Failing.count(Calls)) {
            *written = 0;
            SetLastError(ERROR_NETNAME_DELETED);
            return 0;
        }
        DWORD n = 0;
        BOOL ok = WriteFile((HANDLE)handle, data, (DWORD)length, &n, NULL);
        *written = n;
        return ok ? 1 : 0;
    }
};
std::set<int> FAULTYWRITES::Failing;
int FAULTYWRITES::Calls = 0;

} // namespace

TEST(MailIo, EachMessageIsWrittenAtMostThreeTimes) {
    struct ROW {
        int Length;
        std::set<int> Failing;   // numbers of the failing write calls
        int Result;
        int Calls;
        vector<size_t> Delivered;
    } rows[] = {
        {5, {}, TRUE, 1, {5}},
        {5, {1}, TRUE, 2, {5}},
        {5, {1, 2}, TRUE, 3, {5}},
        {5, {1, 2, 3}, FALSE, 3, {}},
        {600, {2}, TRUE, 3, {400, 200}},
        // A lost message fails the write, even when the last one went out.
        {600, {1, 2, 3}, FALSE, 4, {200}},
        {1000, {2, 3, 4}, FALSE, 5, {400, 200}},
        {1000, {1, 2, 4, 5}, TRUE, 7, {400, 400, 200}},
    };
    int n = 0;
    for (const ROW &row : rows) {
        SCOPED_TRACE(n);
        RECEIVER rx("retries");
        ASSERT_TRUE(rx.Open());
        WRITER tx;
        ASSERT_TRUE(tx.Dev.MakeCall(rx.Name.c_str()));
        FAULTYWRITES::Failing = row.Failing;
        FAULTYWRITES::Calls = 0;
        LOGCAPTURE log("retries.log", "/D:0");
        MAILIOWRITEFN before = MAILIO::SetWriteFunction(&FAULTYWRITES::Write);
        string data = Pattern((size_t)row.Length, n++);
        int result = tx.Dev.Write(data.data(), row.Length);
        MAILIO::SetWriteFunction(before);
        EXPECT_EQ(row.Result, result);
        EXPECT_EQ(row.Calls, FAULTYWRITES::Calls);
        // Every failure opened the slot anew.
        EXPECT_EQ(row.Failing.size(), CountOf(log.Text(), "MAILIO::DevWrite connection will be reestablished!!!"));
        EXPECT_TRUE(tx.Dev.hMailSlotClient != NULL);
        vector<string> got = rx.ReceivedBefore("end");
        ASSERT_EQ(row.Delivered.size(), got.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(row.Delivered[i], got[i].size());
    }
}

TEST(MailIo, WritingWithoutAnOpenSlot) {
    // A slot that does not exist cannot be opened; nothing is written.
    string missing = SlotName("missing");
    WRITER tx;
    EXPECT_EQ(FALSE, tx.Dev.MakeCall(missing.c_str()));
    EXPECT_EQ("0", Info(tx.Dev, "ONLINE"));
    {
        LOGCAPTURE log("noslot.log", "/D:0");
        EXPECT_EQ(FALSE, tx.Dev.Write("lost", -1));
        EXPECT_EQ(0u, CountOf(log.Text(), "reestablished"));
    }

    // A slot that went away: every write fails and the reopen finds nothing.
    string gone;
    {
        RECEIVER rx("gone");
        ASSERT_TRUE(rx.Open());
        gone = rx.Name;
        WRITER w2;
        ASSERT_TRUE(w2.Dev.MakeCall(gone.c_str()));
        HANDLE slot = (HANDLE)w2.Dev.hMailSlotClient;
        HANDLE readonly = OpenTempFile("gone", GENERIC_READ);
        ASSERT_NE(INVALID_HANDLE_VALUE, readonly);
        w2.Dev.hMailSlotClient = readonly;
        CloseHandle(slot);
        rx.Dev.DropAccept();
        ASSERT_FALSE(SlotExists(gone));

        LOGCAPTURE log("gone.log", "/D:0");
        EXPECT_EQ(FALSE, w2.Dev.Write("lost", -1));
        EXPECT_EQ(3u, CountOf(log.Text(), "MAILIO::DevWrite connection will be reestablished!!!"));
        EXPECT_TRUE(w2.Dev.hMailSlotClient == NULL);
        EXPECT_EQ(FALSE, w2.Dev.Write("lost too", -1));

        // Once the slot is back, MakeCall opens it again.
        ASSERT_TRUE(rx.Dev.AcceptCall());
        EXPECT_EQ(TRUE, w2.Dev.MakeCall(gone.c_str()));
        EXPECT_EQ(TRUE, w2.Dev.Write("back", -1));
        EXPECT_EQ((vector<string>{"back"}), rx.ReceivedBefore("end"));
    }
}

TEST(MailIo, WritesFromSeveralThreadsDoNotInterleave) {
    RECEIVER rx("threads");
    ASSERT_TRUE(rx.Open());
    WRITER tx;
    ASSERT_TRUE(tx.Dev.MakeCall(rx.Name.c_str()));
    const int threads = 3, each = 6;
    // Every byte of a write names the write; the first byte of each message
    // its place, so that no two messages in a row are equal.
    auto message = [](int t, int i) {
        string s(1000, (char)('A' + t * each + i));
        for (int p = 0; p < 3; p++)
            s[(size_t)p * 400] = (char)('0' + p);
        return s;
    };
    std::atomic<int> failures{0};
    vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            for (int i = 0; i < each; i++) {
                string s = message(t, i);
                if (!tx.Dev.Write(s.data(), (int)s.size()))
                    failures++;
            }
        });
    for (std::thread &th : pool)
        th.join();
    EXPECT_EQ(0, failures.load());
    vector<string> got = rx.ReceivedBefore("end");
    ASSERT_EQ((size_t)(threads * each * 3), got.size());
    for (size_t i = 0; i < got.size(); i += 3) {
        string joined = got[i] + got[i + 1] + got[i + 2];
        char name = joined[1];
        int index = name - 'A';
        ASSERT_TRUE(index >= 0 && index < threads * each) << "message " << i / 3;
        EXPECT_TRUE(joined == message(index / each, index % each)) << "message " << i / 3 << " is mixed";
    }
}

// ---- the data callback and the reader thread ------------------------------------------

TEST(MailIo, DataCallbackRunsOnTheReaderThread) {
    std::promise<void> secondWritten;
    std::shared_future<void> second = secondWritten.get_future().share();
    std::atomic<int> availInCallback{-2};
    RECEIVER rx("callback");
    rx.Got.Before = [&](const string &m) {
        if (m == "first") {
            second.wait_for(std::chrono::milliseconds(ARRIVAL_MS));
            availInCallback = rx.Dev.DevGetNumAvail();
        }
    };
    ASSERT_TRUE(rx.Open());
    ASSERT_TRUE(rx.Dev.GetThreadHandle() != NULL);
    EXPECT_EQ(0, rx.Dev.DevGetNumAvail());
    ASSERT_TRUE(PlainWrite(rx.Name, "first"));
    ASSERT_TRUE(PlainWrite(rx.Name, "second message"));
    secondWritten.set_value();
    ASSERT_TRUE(rx.Got.WaitCount(2));
    EXPECT_EQ((vector<string>{"first", "second message"}), rx.Got.Received());
    // While the callback runs, the size of the next message shows.
    EXPECT_EQ(14, availInCallback.load());
    DWORD reader = GetThreadId((HANDLE)rx.Dev.GetThreadHandle());
    for (DWORD id : rx.Got.ThreadIds())
        EXPECT_EQ(reader, id);
    EXPECT_NE(GetCurrentThreadId(), reader);
}

TEST(MailIo, TheCallbackMayCloseItsOwnSlot) {
    RECEIVER rx("selfclose");
    rx.Got.Before = [&](const string &m) {
        if (m == "close")
            rx.Dev.DropAccept();
    };
    ASSERT_TRUE(rx.Open());
    ASSERT_TRUE(PlainWrite(rx.Name, "close"));
    ASSERT_TRUE(rx.Got.WaitFor("close"));
    // Gone without waiting for the reader thread, which ran the callback.
    for (int i = 0; i < 100 && SlotExists(rx.Name); i++)
        Sleep(20);
    EXPECT_FALSE(SlotExists(rx.Name));
    EXPECT_EQ("0", Info(rx.Dev, "ONLINE"));
    // And it opens again on the same reader thread.
    ASSERT_TRUE(rx.Dev.AcceptCall());
    EXPECT_EQ((vector<string>{"close"}), rx.ReceivedBefore("open again"));
}

TEST(MailIo, ClosingTheSlotEndsTheWaitingRead) {
    // The reader waits in the slot read (nothing comes); closing the slot,
    // and destroying the device, must not wait for a message.
    string name;
    {
        RECEIVER rx("wake");
        ASSERT_TRUE(rx.Open());
        name = rx.Name;
        ASSERT_TRUE(PlainWrite(rx.Name, "one"));
        ASSERT_TRUE(rx.Got.WaitFor("one"));
        Sleep(50);   // the reader is back in the slot read
        EXPECT_TRUE(EndsWithin([&] { rx.Dev.DropAccept(); }, ARRIVAL_MS));
        EXPECT_FALSE(SlotExists(name));
        // The message that woke the reader is not delivered.
        EXPECT_EQ((vector<string>{"one"}), rx.Got.Received());

        // Open again: messages flow as before.
        ASSERT_TRUE(rx.Dev.AcceptCall());
        EXPECT_EQ((vector<string>{"one"}), rx.ReceivedBefore("two"));
    }
    EXPECT_FALSE(SlotExists(name));

    // A writer that shares the slot for reading only keeps the device's own
    // wake-up message out where the system checks the sharing of mailslots;
    // the reader still lets go (its read times out).
    {
        RECEIVER rx("wakeshared");
        ASSERT_TRUE(rx.Open());
        HANDLE jealous = CreateFileA(rx.Name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, jealous);
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(jealous, "three", 5, &n, NULL));
        ASSERT_TRUE(rx.Got.WaitFor("three"));
        EXPECT_TRUE(EndsWithin([&] { rx.Dev.DropAccept(); }, ARRIVAL_MS));
        CloseHandle(jealous);
        EXPECT_EQ((vector<string>{"three"}), rx.Got.Received());
    }

    // Stopping the reader thread alone ends it as well; the slot stays.
    {
        RECEIVER rx("killdaemon");
        ASSERT_TRUE(rx.Open());
        Sleep(50);
        EXPECT_TRUE(EndsWithin([&] { rx.Dev.KillDaemon(0); }, ARRIVAL_MS));
        EXPECT_TRUE(rx.Dev.GetThreadHandle() == NULL);
        EXPECT_TRUE(SlotExists(rx.Name));
    }

    // A device destroyed while its reader waits ends, and its name is free.
    RECEIVER *rx = new RECEIVER("wakedestroy");
    ASSERT_TRUE(rx->Open());
    name = rx->Name;
    Sleep(50);
    EXPECT_TRUE(EndsWithin([rx] { delete rx; }, ARRIVAL_MS));
    COLLECTOR got;
    MAILIO again(name.c_str(), "DATA", "0");
    again.SetDataCallback(&COLLECTOR::Callback, &got);
    EXPECT_EQ(TRUE, again.AcceptCall());
}

TEST(MailIo, LastErrorAfterAFailedRead) {
    // A handle on which the system refuses reads stands in for the own slot.
    HANDLE writeonly = OpenTempFile("writeonly", GENERIC_WRITE);
    ASSERT_NE(INVALID_HANDLE_VALUE, writeonly);
    char byte;
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(writeonly, &byte, 0, &n, NULL));
    DWORD expected = GetLastError();

    string own = SlotName("readerror");
    COLLECTOR got;
    MAILIO dev(own.c_str(), "DATA", "0");
    dev.SetDataCallback(&COLLECTOR::Callback, &got);
    dev.hMailSlotServer = writeonly;   // the device closes it with DropAccept
    string lasterror;
    for (int i = 0; i < 500 && (lasterror = Info(dev, "LASTERROR")) == "0"; i++)
        Sleep(10);
    EXPECT_EQ(std::to_string(expected), lasterror);
    EXPECT_EQ("<unknown>", Info(dev, "LASTERRORSTRING"));
    dev.DropAccept();
    EXPECT_TRUE(got.Received().empty());
}

// ---- misuse -------------------------------------------------------------------------------

TEST(MailIo, MisuseIsReportedAndChangesNothing) {
    typedef std::function<void(MAILIO &dev, COLLECTOR &got, const string &own, const string &other)> RUN;
    struct ROW {
        const char *Name;
        RUN Run;
        const char *Condition;   // NULL: no report expected
    } rows[] = {
        {"AcceptCall without data callback",
         [](MAILIO &dev, COLLECTOR &, const string &own, const string &) {
             EXPECT_EQ(FALSE, dev.AcceptCall());
             EXPECT_FALSE(SlotExists(own));
             EXPECT_EQ("0", Info(dev, "ONLINE"));
         },
         "this->pfnDataCallback"},
        {"AcceptCall twice",
         [](MAILIO &dev, COLLECTOR &got, const string &own, const string &) {
             dev.SetDataCallback(&COLLECTOR::Callback, &got);
             EXPECT_EQ(TRUE, dev.AcceptCall());
             void *slot = dev.hMailSlotServer;
             EXPECT_EQ(FALSE, dev.AcceptCall());
             EXPECT_EQ(slot, dev.hMailSlotServer);
             EXPECT_TRUE(PlainWrite(own, "still"));
             EXPECT_TRUE(got.WaitFor("still"));
         },
         "this->hMailSlotServer==NULL"},
        {"MakeCall twice",
         [](MAILIO &dev, COLLECTOR &, const string &, const string &other) {
             EXPECT_EQ(TRUE, dev.MakeCall(other.c_str()));
             void *slot = dev.hMailSlotClient;
             EXPECT_EQ(FALSE, dev.MakeCall("\\\\.\\mailslot\\ondeltest\\elsewhere"));
             EXPECT_EQ(slot, dev.hMailSlotClient);
             EXPECT_STREQ(other.c_str(), dev.Target.Buffer);
         },
         "this->hMailSlotClient==NULL"},
        {"Read on the packet device",
         [](MAILIO &dev, COLLECTOR &, const string &, const string &) {
             char buffer[8];
             int length = sizeof(buffer);
             EXPECT_FALSE(dev.Read(buffer, &length, 10, NULL));
             EXPECT_EQ(0, length);
         },
         "(this->DeviceFlags & BASEIO_DEVICE_IS_PACKETBASED)==0"},
        {"DevRead with a time-out",
         [](MAILIO &dev, COLLECTOR &, const string &, const string &) {
             unsigned char buffer[8];
             int length = sizeof(buffer);
             EXPECT_EQ(FALSE, dev.DevRead(buffer, &length, 100));
             EXPECT_EQ(0, length);
         },
         "timeout==-1"},
        {"AcceptCall on a name in use",
         [](MAILIO &, COLLECTOR &got, const string &, const string &other) {
             MAILIO second(other.c_str(), "DATA", "0");
             second.SetDataCallback(&COLLECTOR::Callback, &got);
             EXPECT_EQ(FALSE, second.AcceptCall());
             EXPECT_EQ("0", Info(second, "ONLINE"));
         },
         NULL},
    };
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.Name);
        RECEIVER other("misuseother");
        ASSERT_TRUE(other.Open());
        string own = SlotName("misuse");
        COLLECTOR got;
        MAILIO dev(own.c_str(), "DATA", "0");
        AssertRecorder rec;
        row.Run(dev, got, own, other.Name);
        if (row.Condition) {
            EXPECT_EQ(1u, rec.Count());
            EXPECT_EQ(1u, rec.CountOf(row.Condition));
        } else {
            EXPECT_EQ(0u, rec.Count());
        }
    }
}

// ---- log lines -----------------------------------------------------------------------------

TEST(MailIo, LogLines) {
    const vector<string> always = {
        "MAILIO::MAILIO\r\n",       "MAILIO::MAILIO done\r\n",    "MAILSLOT::AcceptCall hp= ",
        "MAILSLOT::MakeCall hp= ",  "MAILIO::DropCall\r\n",       "MAILIO::DropCall done\r\n",
        "MAILIO::DropAccept\r\n",   "MAILIO::DropAccept done\r\n", "MAILIO::~MAILIO done\r\n",
    };
    // The transport category's lines: 512 and 519 (the slot state before a read).
    const vector<string> at512 = {"MAILIO::DevWrite\r\n", "MAILIO::DevWrite done ok= 1\r\n"};
    const vector<string> at519 = {"MAILIO::DevRead GetMailslotInfo returns 1 "};
    struct ROW {
        const char *Mask;
        bool With512, With519;
    } rows[] = {{"/D:0", false, false}, {"/D:512", true, false}, {"/D:519", true, true}};
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.Mask);
        string text;
        {
            LOGCAPTURE log("lines.log", row.Mask);
            {
                RECEIVER rx("log");
                ASSERT_TRUE(rx.Open());
                MAILIO tx(SlotName("logwriter").c_str(), "DATA", "0");
                ASSERT_TRUE(tx.MakeCall(rx.Name.c_str()));
                ASSERT_EQ(TRUE, tx.Write("logged", -1));
                ASSERT_TRUE(rx.Got.WaitFor("logged"));
            }
            text = log.Text();
        }
        for (const string &line : always)
            EXPECT_NE(string::npos, text.find(line)) << line;
        for (const string &line : at512)
            EXPECT_EQ(row.With512, text.find(line) != string::npos) << line;
        for (const string &line : at519)
            EXPECT_EQ(row.With519, text.find(line) != string::npos) << line;
    }
}
