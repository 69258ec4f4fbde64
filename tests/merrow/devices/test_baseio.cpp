// The byte device interface over a small in-memory device: construction by
// device flags, the receive path (Feed, the receive buffer, the data callback
// on the reader thread), reads with time-outs and read-until sets, stopping
// the reader thread, status keys, the info callback and refused operations.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/devices/ios.h"
#include "merrow/base/osys.h"
#include "logcapture.h"
#include "testclock.h"

namespace {

// A device over memory: the "peer" pushes bytes with Send, the device hands
// them out through DevRead and counts what it is asked.
class MEMDEVICE : public BASEIO {
public:
    // Guards Incoming, Sent, Connected and ReadRequests, which a test thread and the reader thread
    // can touch at the same time. Tests set the plain settings such as WriteResult and FakeAvail
    // without it, before they start the operation that uses them.
    std::mutex Lock;
    // Notified by Send and DropCall, the two events that can end the wait in DevRead.
    std::condition_variable Changed;
    std::string Incoming;             // bytes the peer sent, not yet read
    std::string Sent;                 // bytes written to the peer
    // True from the start, so a test can read and write without first making a call.
    bool Connected = true;
    int WriteResult = 1;              // DevWrite's answer
    bool FakeAvail = false;           // DevGetNumAvail answers ReportAvail instead of the real count
    int ReportAvail = 0;
    int Oversupply = 0;               // DevRead claims this many bytes more than it was asked for
    // Atomic, so a test can watch the count without taking Lock while a reader thread is still
    // running.
    std::atomic<int> DevReads{0};
    std::atomic<int> ConnectedChecks{0};
    std::vector<std::pair<int, int>> ReadRequests;   // (length asked, time-out) of each DevRead
    bool DoneAtConstruction;          // ConstructorDone as the device class found it

    // Samples ConstructorDone before setting it, so DoneAtConstruction tells what the base
    // constructor left behind. With BASEIO_DEVICE_WAITS_CONSTRUCTOR the event must be set last: a
    // reader thread may call DevRead from then on, and that needs the members above fully built.
    MEMDEVICE(int flags, const char *ourid = "4711", const char *calltype = "DATA", const char *parm = "0")
        : BASEIO(ourid, calltype, parm, flags) {
        DoneAtConstruction = ConstructorDone.Wait(0) != 0;
        if (flags & BASEIO_DEVICE_WAITS_CONSTRUCTOR)
            ConstructorDone.Set();   // the device class's last step
    }
    // The reader thread calls DevRead on this class and uses Lock and Changed, so it has to be
    // stopped here, before those members are destroyed. Dropping the call first wakes a DevRead
    // that is waiting for bytes, and the final KillDaemon then ends the thread.
    ~MEMDEVICE() override {
        DropCall();
        KillDaemon(1);
    }

    void Send(const std::string &bytes) {
        std::lock_guard<std::mutex> hold(Lock);
        Incoming += bytes;
        Changed.notify_all();
    }
    std::string Pending() {
        std::lock_guard<std::mutex> hold(Lock);
        return Incoming;
    }
    std::string Written() {
        std::lock_guard<std::mutex> hold(Lock);
        return Sent;
    }
    std::vector<std::pair<int, int>> Requests() {
        std::lock_guard<std::mutex> hold(Lock);
        return ReadRequests;
    }

    // Hands out at most *length bytes and leaves the rest in Incoming for the next call. With
    // "hello" pending and a length of 2, the caller gets "he" and "llo" stays. The request is
    // logged before the wait, with the time-out as it was passed in.
    int DevRead(unsigned char *buffer, int *length, int timeout) override {
        DevReads++;
        std::unique_lock<std::mutex> hold(Lock);
        ReadRequests.push_back(std::make_pair(*length, timeout));
        // -1: this device's longest wait is 50 ms.
        int wait = timeout < 0 ? 50 : timeout;
        // Gives up Lock while waiting, so Send and DropCall can get in. A time-out of 0 tests the
        // condition and goes on at once, and bytes already pending or a dropped connection also
        // end the wait without delay.
        Changed.wait_for(hold, std::chrono::milliseconds(wait), [this] { return !Incoming.empty() || !Connected; });
        int n = (int)Incoming.size() < *length ? (int)Incoming.size() : *length;
        memcpy(buffer, Incoming.data(), (size_t)n);
        Incoming.erase(0, (size_t)n);
        *length = n + (n > 0 ? Oversupply : 0);
        // Pending bytes count for more than a lost connection: the answer is 0 only when the
        // device is dropped and this call delivered nothing. That lets a reader empty a dropped
        // device before it sees the failure.
        return (Connected || n > 0) ? 1 : 0;
    }
    // Records the bytes before answering, so a test that sets WriteResult to 0 still finds in Sent
    // what reached the device.
    int DevWrite(const void *data, int length) override {
        std::lock_guard<std::mutex> hold(Lock);
        Sent.append((const char *)data, (size_t)length);
        return WriteResult;
    }
    int DevGetNumAvail() override {
        std::lock_guard<std::mutex> hold(Lock);
        return FakeAvail ? ReportAvail : (int)Incoming.size();
    }
    int DevIsConnected() override {
        ConnectedChecks++;
        std::lock_guard<std::mutex> hold(Lock);
        return Connected ? 1 : 0;
    }
    int IsUpAndRunning() override { return 1; }
    // Lock stays held while the info callback runs, so a callback must not call back into an
    // operation that takes Lock, such as DropCall or Send. The callback's answer is turned round:
    // 0 becomes 1 for success, and any other value becomes 0.
    int MakeCall(const char *destination) override {
        std::lock_guard<std::mutex> hold(Lock);
        Connected = true;
        if (pfnInfoCallback) {
            // Events are reported on the thread that notices them.
            std::string line = std::string("CONNECTED TO ") + destination;
            return pfnInfoCallback(pInfoCallbackData, line.c_str()) == 0 ? 1 : 0;
        }
        return 1;
    }
    int AcceptCall() override { return MakeCall("caller"); }
    // Leaves Incoming alone, so what the peer sent before the drop can still be read. Waking
    // Changed ends a DevRead in progress without waiting for its time-out.
    int DropCall() override {
        std::lock_guard<std::mutex> hold(Lock);
        Connected = false;
        Changed.notify_all();
        return 1;
    }
};

const int POLLED = BASEIO_DEVICE_WAITS_CONSTRUCTOR | BASEIO_DEVICE_IS_POLLED;         // TCP, UDP
const int FEEDS = BASEIO_DEVICE_WAITS_CONSTRUCTOR | BASEIO_DEVICE_FEEDS_ITSELF;       // ISDN
const int PACKETS = BASEIO_DEVICE_IS_PACKETBASED;                                     // mailslot

// Reads once and checks on every call that Read's result agrees with the length: TRUE exactly when
// at least one byte came, even if the time-out cut the read short. The text is built from the
// length, so zero bytes inside it survive.
std::string ReadText(BASEIO &dev, int max, int timeout, const char *readuntil = NULL, BOOL *ok = NULL) {
    std::vector<char> buf((size_t)max + 1, '?');
    int len = max;
    BOOL rc = dev.Read(buf.data(), &len, timeout, readuntil);
    if (ok)
        *ok = rc;
    EXPECT_EQ(rc, len > 0 ? TRUE : FALSE);
    EXPECT_LE(len, max);
    return std::string(buf.data(), len > 0 ? (size_t)len : 0);
}

// Passes the size explicitly, so zero bytes are fed too and an empty string becomes a block of
// length 0.
BOOL FeedText(BASEIO &dev, const std::string &bytes) {
    return dev.Feed((const unsigned char *)bytes.data(), (int)bytes.size());
}

// What the data callback saw.
struct RECEIVED {
    // OnData fills the fields on whichever thread feeds the device, so a test takes this lock
    // before it looks at Threads or Lengths directly.
    std::mutex Lock;
    std::string Bytes;
    std::vector<unsigned long> Threads;
    std::vector<int> Lengths;
    // Returns a copy and clears nothing, so the text keeps growing over a test. After "one" and
    // "two" it is "onetwo".
    std::string Take() {
        std::lock_guard<std::mutex> hold(Lock);
        return Bytes;
    }
    // The count is the total since the start, not the number of new bytes: after "one" has
    // arrived, waiting for "two" means asking for 6. The lock is released before each sleep, or
    // OnData could not add anything.
    bool WaitFor(size_t count, int ms) {
        CLOCK::time_point t0 = CLOCK::now();
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(Lock);
                if (Bytes.size() >= count)
                    return true;
            }
            if (MsSince(t0) > ms)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Runs on the thread that feeds the device and notes that thread's id. Lengths gets one entry per
// call, so a block of length 0 leaves a trace although Bytes does not change.
void OnData(void *userdata, const unsigned char *bytes, int length) {
    RECEIVED *r = (RECEIVED *)userdata;
    std::lock_guard<std::mutex> hold(r->Lock);
    r->Bytes.append((const char *)bytes, (size_t)length);
    r->Threads.push_back(OSYS::GetCurrentThreadId());
    r->Lengths.push_back(length);
}

// Runs fn on another thread, joined by the destructor.
class BACKGROUND {
public:
    template <class F> explicit BACKGROUND(F fn) : Done(false), Thread([this, fn] { fn(); Done = true; }) {}
    // Joins, so whatever the function captured by reference must outlive this object. The tests
    // declare the device first and the BACKGROUND after it, which destroys them in the right
    // order.
    ~BACKGROUND() {
        if (Thread.joinable())
            Thread.join();
    }
    // Returns whether the function has finished, and does not join. Once it returns true, the
    // caller may read what the function wrote, because Done is set after fn returns.
    bool WaitDone(int ms) {
        CLOCK::time_point t0 = CLOCK::now();
        while (!Done && MsSince(t0) < ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Done;
    }
    // Must stay declared before Thread. Members are initialised in this order, and the new thread
    // writes Done when fn returns, possibly before the constructor has ended.
    std::atomic<bool> Done;

private:
    std::thread Thread;
};

} // namespace

// ---- construction ------------------------------------------------------------------

TEST(BaseIo, ConstructionSetsFieldsByDeviceFlags) {
    // Each row gives the flags and what construction must leave behind. A reader thread is
    // expected only in the last row, where the device is neither polled, self-feeding nor packet
    // based.
    struct {
        int flags;
        bool constructorDoneAtStart;   // as the device class's constructor finds it
        bool readerThread;
    } cases[] = {
        {POLLED, false, false},
        {FEEDS, false, false},
        {PACKETS, true, false},
        {BASEIO_DEVICE_WAITS_CONSTRUCTOR, false, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.flags);
        MEMDEVICE dev(c.flags, "0815", "SOUND", "1 30");
        EXPECT_EQ(BASEIO_MAGIC, dev.Magic1);
        EXPECT_EQ(BASEIO_MAGIC, dev.Magic2);
        // Pins the marker's number itself, since the two checks above would still pass if the
        // constant were changed.
        EXPECT_EQ(0x22cc8833u, dev.Magic1);
        EXPECT_EQ(0, dev.IsDead);
        EXPECT_EQ(c.flags, dev.DeviceFlags);
        EXPECT_STREQ("0815", dev.OurId.Buffer);
        EXPECT_STREQ("SOUND", dev.CallType.Buffer);
        EXPECT_STREQ("1 30", dev.Parm.Buffer);
        EXPECT_EQ(1252, dev.OurId.CodePage);
        EXPECT_EQ(0, dev.LastError);
        EXPECT_STREQ("<unknown>", dev.LastErrorString.Buffer);
        EXPECT_EQ(0x100000, dev.RxBuffer.Size);
        EXPECT_EQ(0, dev.RxBuffer.GetNumAvail());
        EXPECT_TRUE(dev.pfnInfoCallback == NULL && dev.pInfoCallbackData == NULL);
        EXPECT_TRUE(dev.pfnDataCallback == NULL && dev.pDataCallbackData == NULL);
        EXPECT_EQ(0, dev.semKillThread.Wait(0));
        EXPECT_EQ(c.constructorDoneAtStart, dev.DoneAtConstruction);
        EXPECT_EQ(c.readerThread, dev.GetThreadHandle() != NULL);
    }
}

TEST(BaseIo, ReaderThreadStartedAtConstructionWaitsForTheDeviceClass) {
    // Flags 1 start the reader at once; it reads only after the device class
    // has set ConstructorDone (here: the last step of MEMDEVICE's constructor).
    MEMDEVICE dev(BASEIO_DEVICE_WAITS_CONSTRUCTOR);
    ASSERT_TRUE(dev.GetThreadHandle() != NULL);
    dev.Send("early");
    char buf[8];
    // The length equals the five letters of "early", so the read ends when they are in and does
    // not wait out its 20 seconds. The buffer gets no terminating zero from the test, so the text
    // is compared by length.
    int len = 5;
    EXPECT_TRUE(dev.Read(buf, &len, 20000, NULL)) << "the reader thread fills the receive buffer";
    EXPECT_EQ("early", std::string(buf, (size_t)len));
}

TEST(BaseIo, ReaderThreadAtConstructionWithoutWaitingForTheDeviceClassIsRefused) {
    // Without BASEIO_DEVICE_WAITS_CONSTRUCTOR the thread would call the
    // device's operations before the device class is built.
    AssertRecorder rec;
    // The recorder and the receiver come before the device: the refusal is reported from within
    // the constructor, and the reader started later may call OnData until the device's destructor
    // has stopped it.
    RECEIVED r;
    MEMDEVICE dev(0);
    EXPECT_EQ(1u, rec.CountOf("deviceflags & BASEIO_DEVICE_WAITS_CONSTRUCTOR"));
    EXPECT_TRUE(dev.GetThreadHandle() == NULL);
    dev.SetDataCallback(&OnData, &r);   // the ordinary way still starts one
    ASSERT_TRUE(dev.GetThreadHandle() != NULL);
    dev.Send("late");
    EXPECT_TRUE(r.WaitFor(4, 20000));
    EXPECT_EQ("late", r.Take());
}

// ---- Feed and Read -------------------------------------------------------------------

TEST(BaseIo, FedBytesAreReadWithReadUntilSets) {
    struct {
        const char *what;
        std::string fed;
        int length;
        const char *readuntil;
        std::string expected;
    } cases[] = {
        {"line feed ends the read", "ab\ncd", 10, "\n", "ab\n"},
        {"no set: up to the length", "ab\ncd", 4, NULL, "ab\nc"},
        {"set member not present: all", "abcd", 10, "\n", "abcd"},
        {"first of several members", "ab\rcd\n", 10, "\n\r", "ab\r"},
        {"zero byte is no member", std::string("a\0\nb", 4), 10, "\n", std::string("a\0\n", 3)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        MEMDEVICE dev(FEEDS);
        ASSERT_TRUE(FeedText(dev, c.fed));
        // Where no member of the set is found, as with "abcd" and a line feed, the read runs into
        // its 100 ms limit and still succeeds with what it has.
        EXPECT_EQ(c.expected, ReadText(dev, c.length, 100, c.readuntil));
        // In the first row five bytes are fed and "ab\n" takes three, so two must remain. The next
        // line reads them back; where nothing is left, ReadText expects FALSE and a length of 0.
        EXPECT_EQ((int)(c.fed.size() - c.expected.size()), dev.RxBuffer.GetNumAvail()) << "the rest stays";
        EXPECT_EQ(c.fed.substr(c.expected.size()), ReadText(dev, 100, 0));
    }
}

TEST(BaseIo, ReadUntilByteThatArrivesInALaterPiece) {
    MEMDEVICE dev(POLLED);
    dev.Send("hel");
    // The line feed and "rest" arrive in one piece, 150 ms after the first half. The read has to
    // keep "hel", go on waiting, and stop inside the second piece.
    BACKGROUND peer([&] {
        OSYS::Sleep(150);
        dev.Send("lo\nrest");
    });
    BOOL ok = FALSE;
    EXPECT_EQ("hello\n", ReadText(dev, 100, 20000, "\n", &ok));
    EXPECT_TRUE(ok);
    peer.WaitDone(20000);
    EXPECT_EQ("rest", ReadText(dev, 100, 0)) << "the rest of the device read waits in the receive buffer";
}

TEST(BaseIo, ReadOnSilentConnectedDeviceTimesOut) {
    for (int flags : {POLLED, FEEDS}) {
        SCOPED_TRACE(flags);
        MEMDEVICE dev(flags);
        CLOCK::time_point t0 = CLOCK::now();
        BOOL ok = TRUE;
        EXPECT_EQ("", ReadText(dev, 10, 1000, NULL, &ok));
        EXPECT_FALSE(ok);
        // The limit lies 50 ms below the time-out, so a wait that ends slightly early by this
        // clock still passes.
        EXPECT_GE(MsSince(t0), 950) << "waited for the time-out";
    }
}

TEST(BaseIo, ReadOnDroppedDeviceWithEmptyBufferReturnsAtOnce) {
    for (int flags : {POLLED, FEEDS}) {
        SCOPED_TRACE(flags);
        MEMDEVICE dev(flags);
        dev.DropCall();
        CLOCK::time_point t0 = CLOCK::now();
        EXPECT_EQ("", ReadText(dev, 10, 30000));
        // A tenth of the 30000 ms time-out would be 3000 ms, so a limit of 2000 also catches a
        // read that notices the drop only after such a step.
        EXPECT_LT(MsSince(t0), 2000) << "not waiting for the time-out, nor a tenth of it";
    }
}

TEST(BaseIo, ReadDrainsBufferOfDroppedDeviceFirst) {
    MEMDEVICE dev(FEEDS);
    FeedText(dev, "last words");
    dev.DropCall();
    EXPECT_EQ("last words", ReadText(dev, 100, 30000)) << "what came before the drop is still read";
}

TEST(BaseIo, ReadWaitsForBytesFedFromAnotherThread) {
    MEMDEVICE dev(FEEDS);
    BACKGROUND feeder([&] {
        OSYS::Sleep(100);
        FeedText(dev, "abc");
        OSYS::Sleep(100);
        FeedText(dev, "def");
    });
    CLOCK::time_point t0 = CLOCK::now();
    // Neither feed alone fills the length of 6, so the read must carry on after "abc". Finishing
    // well below the 20 second limit shows that the length ended it and not the time-out.
    EXPECT_EQ("abcdef", ReadText(dev, 6, 20000));
    EXPECT_LT(MsSince(t0), 15000);
}

TEST(BaseIo, ReadWithoutTimeLimitEndsOnLengthOrDropAndDoesNotSpin) {
    // Time-out -1: no time limit; the read ends when the length is in or the
    // connection is gone.
    {
        MEMDEVICE dev(POLLED);
        BACKGROUND peer([&] {
            OSYS::Sleep(100);
            dev.Send("12");
            OSYS::Sleep(100);
            dev.Send("345");
        });
        // Five bytes come in two pieces and only four are asked for, so the read crosses from "12"
        // into "345" and ends on the length while the device is still connected.
        EXPECT_EQ("1234", ReadText(dev, 4, -1));
        peer.WaitDone(20000);
    }
    for (int flags : {POLLED, FEEDS}) {
        SCOPED_TRACE(flags);
        MEMDEVICE dev(flags);
        // Each kind of device gets its bytes by its own route: a self-feeding one through Feed, a
        // polled one through the peer's Send and DevRead.
        if (flags == FEEDS)
            FeedText(dev, "xy");
        else
            dev.Send("xy");
        BACKGROUND peer([&] {
            OSYS::Sleep(500);
            dev.DropCall();
        });
        CLOCK::time_point t0 = CLOCK::now();
        EXPECT_EQ("xy", ReadText(dev, 10, -1)) << "what came, once the connection is gone";
        EXPECT_GE(MsSince(t0), 400);
        peer.WaitDone(20000);
        // Waiting half a second asks the device a few times, not thousands.
        EXPECT_LT(dev.DevReads.load(), 100);
        // DevRead waits up to 50 ms when the time-out is -1, so half a second of silence takes
        // about ten such reads. The limit of 100 leaves room for slow machines yet fails on a loop
        // that does not wait.
        EXPECT_LT(dev.ConnectedChecks.load(), 100);
    }
}

TEST(BaseIo, ReadByteTakesOneByte) {
    MEMDEVICE dev(FEEDS);
    FeedText(dev, "\nz");
    unsigned char b = 0;
    // A line feed comes first to show that ReadByte treats it as an ordinary byte. The last call
    // finds the buffer empty and, with a time-out of 0, fails.
    EXPECT_TRUE(dev.ReadByte(&b, 1000));
    EXPECT_EQ('\n', b);
    EXPECT_TRUE(dev.ReadByte(&b, 1000));
    EXPECT_EQ('z', b);
    EXPECT_FALSE(dev.ReadByte(&b, 0));
}

TEST(BaseIo, DeviceReadSizes) {
    // One device read asks for what the device has, 1 byte (no time limit) or
    // 128 bytes when it has nothing, and never more than 32 KB.
    struct {
        int reported;
        int timeout;
        int asked;
    } cases[] = {
        {0, -1, 1},
        {0, 0, 128},
        {0, 250, 128},
        {-3, 250, 128},
        {50, -1, 50},
        {0x8000, 10, 0x8000},
        {100000, 10, 0x8000},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.reported);
        SCOPED_TRACE(c.timeout);
        MEMDEVICE dev(POLLED);
        // Separates the reported count from the four bytes really pending, so each row can claim
        // nothing, a negative number or more than 32 KB. A negative count must be handled like an
        // empty device.
        dev.FakeAvail = true;
        dev.ReportAvail = c.reported;
        dev.Send("data");
        EXPECT_EQ(1, dev.ReadDeviceToRingbuffer(c.timeout));
        std::vector<std::pair<int, int>> req = dev.Requests();
        // One call of ReadDeviceToRingbuffer must make exactly one device read, whatever size it
        // chose.
        ASSERT_EQ(1u, req.size());
        EXPECT_EQ(c.asked, req[0].first);
        EXPECT_EQ(c.timeout, req[0].second);
        // The device holds "data", so four bytes arrive unless fewer were asked for. In the first
        // row a single byte is asked for and the other three stay at the device.
        int expected = c.asked < 4 ? c.asked : 4;
        EXPECT_EQ(expected, dev.RxBuffer.GetNumAvail());
    }
}

TEST(BaseIo, DeviceClaimingMoreThanAskedFeedsOnlyWhatFits) {
    MEMDEVICE dev(POLLED);
    // DevRead copies the three bytes it was asked for but reports 1003. Only the three may reach
    // the receive buffer; taking the claimed length would feed bytes that the device never wrote.
    dev.Oversupply = 1000;
    dev.Send("abc");
    dev.FakeAvail = true;
    dev.ReportAvail = 3;
    EXPECT_EQ(1, dev.ReadDeviceToRingbuffer(10));
    EXPECT_EQ("abc", ReadText(dev, 100, 0));
}

TEST(BaseIo, GetNumAvailAndIsAlive) {
    struct {
        const char *what;
        std::string buffered;
        int deviceAvail;
        bool connected;
        int numAvail;
        int alive;
    } cases[] = {
        {"idle and connected", "", 0, true, 0, TRUE},
        {"dropped, nothing left", "", 0, false, 0, FALSE},
        {"dropped, bytes buffered", "abc", 0, false, 3, TRUE},
        {"dropped, bytes at the device", "", 7, false, 7, TRUE},
        {"both", "ab", 5, true, 7, TRUE},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        MEMDEVICE dev(FEEDS);
        FeedText(dev, c.buffered);
        dev.FakeAvail = true;
        dev.ReportAvail = c.deviceAvail;
        if (!c.connected)
            dev.DropCall();
        // The count adds the receive buffer and the device: 2 buffered and 5 at the device give 7.
        // The device counts as alive while it is connected or while bytes remain in either place.
        EXPECT_EQ(c.numAvail, dev.GetNumAvail());
        EXPECT_EQ(c.alive, dev.IsAlive());
    }
}

TEST(BaseIo, FeedLargerThanTheReceiveBufferArrivesWholeAndInOrder) {
    MEMDEVICE dev(FEEDS);
    // One and a half times the receive buffer's 0x100000 bytes, so Feed cannot finish until
    // somebody reads. That is why it runs on a second thread while this one empties the buffer.
    std::string block(0x100000 + 0x80000, '\0');
    // The first term repeats every 256 bytes and the second shifts the pattern by one every 4096.
    // Byte 0 is 0 and byte 4096 is 1, so neighbouring blocks that change places are noticed.
    for (size_t i = 0; i < block.size(); i++)
        block[i] = (char)((i * 7 + i / 4096) & 0xFF);
    BOOL fed = FALSE;
    BACKGROUND feeder([&] { fed = FeedText(dev, block); });
    std::string got;
    std::vector<char> buf(0x10000);
    CLOCK::time_point t0 = CLOCK::now();
    while (got.size() < block.size() && MsSince(t0) < 60000) {
        // Sampled before the read on purpose. If Done were looked at after an empty read, the
        // feeder could have added its last bytes and ended in between, and the loop would stop
        // without them.
        bool fedAll = feeder.Done;
        int len = (int)buf.size();
        if (dev.Read(buf.data(), &len, 200, NULL))
            got.append(buf.data(), (size_t)len);
        else if (fedAll)
            break;   // the feeder has ended and nothing more came
    }
    ASSERT_TRUE(feeder.WaitDone(20000));
    EXPECT_TRUE(fed);
    // The sizes are compared first, and the contents with a plain truth check, so a failure does
    // not print more than a megabyte of bytes.
    ASSERT_EQ(block.size(), got.size());
    EXPECT_TRUE(block == got);
}

// ---- Write ------------------------------------------------------------------------------

TEST(BaseIo, WriteHandsBytesToTheDevice) {
    struct {
        const char *what;
        std::string data;
        int length;
        int deviceResult;
        std::string sent;
    } cases[] = {
        {"-1: the text's length", std::string("hello\0tail", 10), -1, 1, "hello"},
        {"explicit length with zero bytes", std::string("a\0b", 3), 3, 1, std::string("a\0b", 3)},
        {"part of the data", "abcdef", 2, 1, "ab"},
        {"device fails", "abc", 3, 0, "abc"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        MEMDEVICE dev(POLLED);
        dev.WriteResult = c.deviceResult;
        // Write must pass on the device's own answer. In the last row that is 0, although the
        // device has recorded the bytes it was given.
        EXPECT_EQ(c.deviceResult, dev.Write(c.data.data(), c.length));
        EXPECT_EQ(c.sent, dev.Written());
    }
}

// ---- the data callback and the reader thread -----------------------------------------------

TEST(BaseIo, DataCallbackGetsBytesOnTheReaderThread) {
    RECEIVED r, second;   // outlive the device and its reader thread
    MEMDEVICE dev(POLLED);
    ASSERT_TRUE(dev.GetThreadHandle() == NULL);
    dev.SetDataCallback(&OnData, &r);
    void *thread = dev.GetThreadHandle();
    ASSERT_TRUE(thread != NULL) << "the callback starts the reader thread";
    dev.Send("hello ");
    dev.Send("world");
    // The two sends may reach the callback as one block or as several, so the test waits for the
    // total of 11 bytes and not for a number of calls.
    ASSERT_TRUE(r.WaitFor(11, 20000));
    EXPECT_EQ("hello world", r.Take());
    EXPECT_EQ(0, dev.RxBuffer.GetNumAvail()) << "with a callback nothing goes to the receive buffer";
    {
        std::lock_guard<std::mutex> hold(r.Lock);
        ASSERT_FALSE(r.Threads.empty());
        for (unsigned long t : r.Threads) {
            EXPECT_NE(OSYS::GetCurrentThreadId(), t);
            EXPECT_EQ(r.Threads[0], t) << "always the one reader thread";
        }
    }

    // A new callback while the reader runs: no second thread, the new one gets the bytes.
    dev.SetDataCallback(&OnData, &second);
    EXPECT_EQ(thread, dev.GetThreadHandle());
    dev.Send("again");
    ASSERT_TRUE(second.WaitFor(5, 20000));
    EXPECT_EQ("again", second.Take());
    // The first receiver must not have grown, which shows that the second callback replaced it and
    // was not added beside it.
    EXPECT_EQ("hello world", r.Take());
}

TEST(BaseIo, FeedWithCallbackCallsItOnTheFeedingThread) {
    MEMDEVICE dev(FEEDS);
    RECEIVED r;
    dev.pfnDataCallback = &OnData;   // set directly: no reader thread
    dev.pDataCallbackData = &r;
    EXPECT_TRUE(FeedText(dev, "abc"));
    EXPECT_TRUE(FeedText(dev, ""));
    std::lock_guard<std::mutex> hold(r.Lock);
    EXPECT_EQ("abc", r.Bytes);
    // The empty block adds nothing to Bytes, so only the number of recorded calls shows that it
    // reached the callback.
    ASSERT_EQ(2u, r.Lengths.size());
    EXPECT_EQ(3, r.Lengths[0]);
    EXPECT_EQ(0, r.Lengths[1]) << "an empty block is passed on as well";
    EXPECT_EQ(OSYS::GetCurrentThreadId(), r.Threads[0]);
    EXPECT_EQ(0, dev.RxBuffer.GetNumAvail());
}

TEST(BaseIo, KillDaemonStopsTheReaderThread) {
    LOGCAPTURE log("kill.log", "/D:1");
    RECEIVED r;
    MEMDEVICE dev(POLLED);
    dev.SetDataCallback(&OnData, &r);
    dev.Send("one");
    ASSERT_TRUE(r.WaitFor(3, 20000));
    dev.KillDaemon(0);
    EXPECT_TRUE(dev.GetThreadHandle() == NULL);
    EXPECT_EQ(0, dev.IsDead) << "not final: the device lives on";
    // Taken after KillDaemon has returned, so any later increase would mean that a reader is still
    // at work. "two" is then sent and must stay at the device.
    int reads = dev.DevReads.load();
    dev.Send("two");
    OSYS::Sleep(300);
    EXPECT_EQ(reads, dev.DevReads.load()) << "no reads after the stop";
    EXPECT_EQ("one", r.Take());
    EXPECT_EQ("two", dev.Pending());

    // A new callback starts a new reader that keeps running.
    dev.SetDataCallback(&OnData, &r);
    ASSERT_TRUE(dev.GetThreadHandle() != NULL);
    // Six is the total of "one" and "two". The second part was sent while no reader ran, and the
    // new reader must fetch it without another send.
    ASSERT_TRUE(r.WaitFor(6, 20000));
    dev.Send("three");
    ASSERT_TRUE(r.WaitFor(11, 20000)) << "the restarted reader reads more than once";
    EXPECT_EQ("onetwothree", r.Take());
    dev.KillDaemon(1);
    EXPECT_EQ(1, dev.IsDead);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("BASEIO::Daemon (this= "));
    EXPECT_NE(std::string::npos, text.find("BASEIO::~Daemon\r\n"));
}

TEST(BaseIo, KillDaemonWithoutReaderThread) {
    // Both kinds of stop are tried on a device that never had a reader. The only lasting
    // difference is IsDead: after the plain stop, Feed and Read must still work.
    for (int final : {0, 1}) {
        SCOPED_TRACE(final);
        LOGCAPTURE log("nothread.log", "/D:1");
        MEMDEVICE dev(FEEDS);
        dev.KillDaemon(final);
        EXPECT_EQ(final, dev.IsDead);
        EXPECT_NE(std::string::npos,
                  log.Text().find("BASEIO::KillDaemon nothing to do (deamonless device or already killed)\r\n"));
        if (!final) {
            EXPECT_TRUE(FeedText(dev, "still fine"));
            EXPECT_EQ("still fine", ReadText(dev, 20, 0));
        }
    }
}

TEST(BaseIo, KillDaemonEndsReaderBlockedOnFullReceiveBuffer) {
    // Reader thread without a callback: it fills the receive buffer, which
    // nobody reads, and then waits for room. Stopping it must not hang.
    MEMDEVICE dev(POLLED);
    // 0x20000 bytes more than the receive buffer holds, so the reader is left with data it cannot
    // store.
    dev.Send(std::string(0x100000 + 0x20000, 'f'));
    // Even a NULL callback starts the reader thread; with no callback to take them, the bytes go
    // to the receive buffer.
    dev.SetDataCallback(NULL, NULL);
    ASSERT_TRUE(dev.GetThreadHandle() != NULL);
    CLOCK::time_point t0 = CLOCK::now();
    // Waits until there is no more room than one largest device read of 0x8000 bytes. The further
    // 200 ms give the reader time to run into the full buffer before it is stopped.
    while (dev.RxBuffer.GetNumAvail() < 0x100000 - 0x8000 && MsSince(t0) < 20000)
        OSYS::Sleep(10);
    OSYS::Sleep(200);
    BACKGROUND killer([&] { dev.KillDaemon(1); });
    ASSERT_TRUE(killer.WaitDone(20000)) << "KillDaemon returned";
    EXPECT_TRUE(dev.GetThreadHandle() == NULL);
}

TEST(BaseIo, BrokenMarkerIsReportedOnceAndStopsTheReader) {
    AssertRecorder rec;
    RECEIVED r;
    MEMDEVICE dev(POLLED);
    // Broken before the reader is started, so the thread meets the wrong marker from its first
    // check.
    dev.Magic2 = 0;
    dev.SetDataCallback(&OnData, &r);
    CLOCK::time_point t0 = CLOCK::now();
    while (rec.Count() == 0 && MsSince(t0) < 20000)
        OSYS::Sleep(10);
    // The first report ended the loop above. This extra wait gives a reader that reports over and
    // over the time to do it again, which the count of 1 would reveal.
    OSYS::Sleep(300);
    ASSERT_EQ(1u, rec.Count());
    EXPECT_EQ("FALSE", rec.Reports()[0].Condition);
    EXPECT_EQ("magic1= 22cc8833, magic2= 00000000", rec.Reports()[0].Info);
    dev.Send("ignored");
    OSYS::Sleep(200);
    EXPECT_EQ("", r.Take()) << "a broken device is not read";
    // Restored before the final stop, so that this call and the one in the destructor work on an
    // intact device.
    dev.Magic2 = BASEIO_MAGIC;
    dev.KillDaemon(1);
}

// ---- refused operations ---------------------------------------------------------------------

TEST(BaseIo, OperationsRefusedByStateReportAndDoNothing) {
    RECEIVED r;
    struct {
        const char *what;
        int flags;
        bool dead;
        bool callback;
        const char *condition;
    } cases[] = {
        {"dead", FEEDS, true, false, "!this->IsDead"},
        {"packet device", PACKETS, false, false, "(this->DeviceFlags & BASEIO_DEVICE_IS_PACKETBASED)==0"},
        {"data callback set", FEEDS, false, true, "this->pfnDataCallback==NULL"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        MEMDEVICE dev(c.flags);
        if (c.callback) {
            dev.pfnDataCallback = &OnData;
            dev.pDataCallbackData = &r;
        }
        // Written straight into the receive buffer, because Feed would hand the bytes to the
        // callback in the third row. The device is killed only afterwards, so the buffer holds
        // three bytes in every row.
        dev.RxBuffer.Write((const unsigned char *)"abc", 3);
        if (c.dead)
            dev.KillDaemon(1);
        // Created after the set-up, so it counts only what Read itself reports. Read must also set
        // the length to 0, not leave the 8 that was asked for.
        AssertRecorder rec;
        char buf[8];
        int len = 8;
        EXPECT_FALSE(dev.Read(buf, &len, 1000, NULL));
        EXPECT_EQ(0, len);
        EXPECT_EQ(1u, rec.CountOf(c.condition));
        EXPECT_EQ(3, dev.RxBuffer.GetNumAvail()) << "nothing taken";
    }

    MEMDEVICE dead(FEEDS);
    dead.KillDaemon(1);
    AssertRecorder rec;
    EXPECT_EQ(0, dead.Write("abc", -1));
    EXPECT_EQ("", dead.Written()) << "nothing reaches a dead device";
    EXPECT_FALSE(FeedText(dead, "abc"));
    EXPECT_EQ(0, dead.RxBuffer.GetNumAvail());
    RECEIVED never;
    dead.SetDataCallback(&OnData, &never);
    EXPECT_TRUE(dead.GetThreadHandle() == NULL) << "a dead device gets no reader thread";
    // One report each from Write, Feed and SetDataCallback, the three calls made on the dead
    // device since this recorder was created.
    EXPECT_EQ(3u, rec.CountOf("!this->IsDead"));
}

// ---- status keys, identity and callbacks ----------------------------------------------------

TEST(BaseIo, GetInfoKeysIgnoreCase) {
    MEMDEVICE dev(POLLED, "4711", "DATA", "0");
    dev.LastError = 4099;
    dev.LastErrorString = STRING("peer closed");
    struct {
        const char *key;
        const char *expected;
    } cases[] = {
        {"ONLINE", "0"},            // the base part knows no connection
        {"online", "0"},
        {"LastError", "4099"},
        {"LASTERRORSTRING", "peer closed"},
        {"lastErrorString", "peer closed"},
        {"OWNID", "4711"},
        {"ownid", "4711"},
        {"CALLERID", "<unknown>"},
        {"devicename", "BASEIO"},
        {"DeviceName", "BASEIO"},
        {"DEVICE", "BASEIO::BAD-REQUEST"},
        {"ONLINE ", "BASEIO::BAD-REQUEST"},
        {"", "BASEIO::BAD-REQUEST"},
        {NULL, "BASEIO::BAD-REQUEST"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.key ? c.key : "NULL");
        // Starts with other text to show that GetInfo replaces the content and does not append. It
        // returns the string it was given, which allows its result to be used directly, as at the
        // end of this test.
        STRING result("old content");
        EXPECT_EQ(&result, dev.GetInfo(&result, c.key));
        EXPECT_STREQ(c.expected, result.Buffer);
    }
    dev.LastError = -5;
    STRING result;
    EXPECT_STREQ("-5", dev.GetInfo(&result, "lasterror")->Buffer);
}

TEST(BaseIo, SetInfoStoresPropertiesAndRefusesBadKeys) {
    MEMDEVICE dev(POLLED);
    dev.SetInfo("Speed", "64000");
    dev.SetInfo("speed", "9600");       // names compare without regard to case
    dev.SetInfo("Mode", NULL);
    STRING *speed = dev.Properties.Get("SPEED");
    ASSERT_TRUE(speed != NULL);
    EXPECT_STREQ("9600", speed->Buffer);
    EXPECT_TRUE(dev.Properties.Exists("Mode"));
    // Keys that cannot stand in a record are refused quietly (no report).
    for (const char *bad : {"a=b", "#Handle", "line\nbreak", "[section", "//x"}) {
        SCOPED_TRACE(bad);
        dev.SetInfo(bad, "v");
        EXPECT_FALSE(dev.Properties.Exists(bad));
    }
    dev.SetInfo(NULL, "v");
    // Two keys remain: "Speed" and "speed" are one entry holding the later value, and "Mode"
    // exists although its value was NULL. The count is checked before "ONLINE" is set, which could
    // add another.
    EXPECT_EQ(2, dev.Properties.Keys.ItemCount);
    STRING online;
    dev.SetInfo("ONLINE", "1");
    EXPECT_STREQ("0", dev.GetInfo(&online, "ONLINE")->Buffer) << "status keys are not read from the properties";
}

TEST(BaseIo, IdentityTextsAreReplacedAndLogged) {
    // Has to be in place before the device is built, because the first line looked for is written
    // by the constructor.
    LOGCAPTURE log("identity.log", "/D:256");
    MEMDEVICE dev(FEEDS, "4711", "SOUND", NULL);
    // Accepts either form of an empty text for a NULL parm. The log line below is stricter and
    // must show it as <NULL>.
    EXPECT_TRUE(dev.Parm.Buffer == NULL || dev.Parm.StrLen == 0);
    dev.SetOurId("0815");
    dev.SetCallType("IMAGE");
    EXPECT_STREQ("0815", dev.GetOurId().Buffer);
    EXPECT_STREQ("0815", dev.OurId.Buffer);
    EXPECT_STREQ("IMAGE", dev.CallType.Buffer);
    STRING own;
    EXPECT_STREQ("0815", dev.GetInfo(&own, "OWNID")->Buffer);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("BASEIO::BASEIO this= ")) << text;
    EXPECT_NE(std::string::npos, text.find(", ourid= 4711, calltype= SOUND, parm= <NULL>\r\n"));
    // These two lines begin with ISDNIO although the calls go to BASEIO. The test fixes the text
    // as it is logged, so changing the prefix means changing it here too.
    EXPECT_NE(std::string::npos, text.find("ISDNIO::SetOurId old=4711, new=0815\r\n"));
    EXPECT_NE(std::string::npos, text.find("ISDNIO::SetCallType old=SOUND, new=IMAGE\r\n"));
}

namespace {
// Has no lock, unlike RECEIVED: its callback runs on one thread at a time, and the test joins the
// second thread before it reads the lines.
struct INFOLINES {
    std::vector<std::string> Lines;
    std::vector<unsigned long> Threads;
    int Answer = 0;
};
int OnInfo(void *userdata, const char *text) {
    INFOLINES *l = (INFOLINES *)userdata;
    l->Lines.push_back(text);
    l->Threads.push_back(OSYS::GetCurrentThreadId());
    return l->Answer;
}
} // namespace

TEST(BaseIo, InfoCallbackGetsTheDevicesEventLines) {
    MEMDEVICE dev(FEEDS);
    INFOLINES lines;
    dev.SetInfoCallback(&OnInfo, &lines);
    EXPECT_TRUE(dev.pfnInfoCallback == &OnInfo);
    EXPECT_EQ(&lines, dev.pInfoCallbackData);

    EXPECT_EQ(1, dev.MakeCall("0301234")) << "answer 0 lets the device go on";
    // Any answer other than 0 makes MEMDEVICE's MakeCall return 0, and AcceptCall passes that on.
    // The line is still recorded, because OnInfo stores it before answering.
    lines.Answer = 3;
    unsigned long other = 0;
    std::thread t([&] {
        other = OSYS::GetCurrentThreadId();
        EXPECT_EQ(0, dev.AcceptCall()) << "the callback's result reaches the device";
    });
    // Must come before the checks: the other thread writes both its id and the second line, and
    // neither may be read while it runs.
    t.join();
    ASSERT_EQ(2u, lines.Lines.size());
    EXPECT_EQ("CONNECTED TO 0301234", lines.Lines[0]);
    EXPECT_EQ("CONNECTED TO caller", lines.Lines[1]);
    EXPECT_EQ(OSYS::GetCurrentThreadId(), lines.Threads[0]);
    EXPECT_EQ(other, lines.Threads[1]) << "called on the thread that noticed the event";

    dev.SetInfoCallback(NULL, NULL);
    EXPECT_EQ(1, dev.MakeCall("x"));
    EXPECT_EQ(2u, lines.Lines.size());
}

// ---- log lines ------------------------------------------------------------------------------

TEST(BaseIo, FedBytesAreDumpedAsHexAtLevel264) {
    // Seventeen bytes are one more than a row of the dump holds, so the last one must start a
    // second row. Its value 0xAB shows that the digits are in lower case, which 0 to 15 in the
    // first row show as well.
    std::string bytes;
    for (int i = 0; i < 17; i++)
        bytes += (char)(i == 16 ? 0xAB : i);
    // The heading line, then one text of "\n     " and " %02x" per byte (a
    // new line before every sixteenth byte), ended by a line end.
    const std::string heading = "BASEIO::Feed data=\r\n";
    const std::string dump = "] \n      00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n      ab\r\n";
    // 264 is 256 + 8. The other two masks, 263 (256 + 7) and 8 alone, must not produce the dump,
    // so neither part is enough by itself.
    for (const char *mask : {"/D:264", "/D:263", "/D:8"}) {
        SCOPED_TRACE(mask);
        LOGCAPTURE log("feed.log", mask);
        MEMDEVICE dev(FEEDS);
        FeedText(dev, bytes);
        std::string text = log.Text();
        bool dumped = std::string(mask) == "/D:264";
        EXPECT_EQ(dumped, text.find(heading) != std::string::npos) << text;
        EXPECT_EQ(dumped, text.find(dump) != std::string::npos) << text;
        // Checked for every mask, since logging must not change what Feed stores.
        EXPECT_EQ(17, dev.RxBuffer.GetNumAvail());
    }
}
