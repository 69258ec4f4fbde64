// The blocking byte queue: reads with and without read-until sets, time-outs,
// writers waiting for room, wrap-around at the end of the storage, wake-ups
// across threads, a producer/consumer stream, refused blocks and log lines.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/devices/ringbuffers.h"
#include "testclock.h"

namespace {

// The length comes from the string and not from a terminator, so zero bytes inside it are queued
// too. Without an abort event passed to Write, a call that finds too little room waits for a
// reader.
BOOL Put(RINGBUFFER &rb, const std::string &bytes) {
    return rb.Write((const unsigned char *)bytes.data(), (int)bytes.size());
}

// Reads up to max bytes; the bytes read come back, the result in *ok.
std::string Take(RINGBUFFER &rb, int max, int timeout = 0, const char *readuntil = NULL, BOOL *ok = NULL) {
    // At least one byte is allocated, so Read gets a valid pointer even when a test asks for zero
    // or fewer bytes.
    std::vector<char> buf(max > 0 ? (size_t)max : 1, '?');
    // Goes in as the room in buf and comes back as the number of bytes taken.
    int len = max;
    BOOL rc = rb.Read(buf.data(), &len, timeout, readuntil);
    if (ok)
        *ok = rc;
    EXPECT_GE(len, 0);
    EXPECT_LE(len, max > 0 ? max : 0);
    // Checked on every read made through this helper: TRUE goes with at least one byte, FALSE with
    // none.
    EXPECT_EQ(rc, len > 0 ? TRUE : FALSE) << "the result tells whether bytes came";
    return std::string(buf.data(), len > 0 ? (size_t)len : 0);
}

// Drains everything that waits now.
std::string TakeAll(RINGBUFFER &rb) {
    // Reads with time-out 0 until one comes back empty, so it never waits for a writer; bytes
    // written while it runs may still be included.
    std::string all;
    for (;;) {
        std::string piece = Take(rb, 4096);
        if (piece.empty())
            return all;
        all += piece;
    }
}

// Deterministic test bytes: position i of a stream.
unsigned char StreamByte(size_t i) { return (unsigned char)((i * 131 + (i >> 8) * 7 + 3) & 0xFF); }

// Stretches join up: StreamBytes(0, 100) followed by StreamBytes(100, 600) equals StreamBytes(0,
// 700), which lets tests compare across many writes. Each block of 256 positions is shifted by 7
// against the one before (byte 0 is 3, byte 256 is 10), so a slip of 256 bytes shows as well.
std::string StreamBytes(size_t from, size_t count) {
    std::string s(count, '\0');
    for (size_t i = 0; i < count; i++)
        s[i] = (char)StreamByte(from + i);
    return s;
}

// Runs fn on another thread; the thread is joined by Join or the destructor.
class BACKGROUND {
public:
    // Done is set only after fn has returned, so whoever sees it true also sees everything fn
    // wrote.
    template <class F> explicit BACKGROUND(F fn) : Done(false), Thread([this, fn] { fn(); Done = true; }) {}
    ~BACKGROUND() { Join(); }
    // May be called again after the thread has ended, as the destructor does after an explicit
    // Join.
    void Join() {
        if (Thread.joinable())
            Thread.join();
    }
    // Waits up to ms for the work to end.
    bool WaitDone(int ms) {
        // Serves both ways: a short limit shows that the work is still blocked, a long one gives a
        // slow machine time to finish. The result is Done itself, not whether time was left.
        CLOCK::time_point t0 = CLOCK::now();
        while (!Done && MsSince(t0) < ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Done;
    }
    // Must stay declared before Thread: members are initialised in declaration order, and the
    // thread may set Done as soon as it starts.
    std::atomic<bool> Done;

private:
    std::thread Thread;
};

std::string ReadAll(const std::string &path) {
    // Binary mode keeps the "\r\n" line ends that the log checks search for.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

// ---- reads without waiting -----------------------------------------------------------

TEST(RingBuffer, ReadTakesUpToLengthAndStopsAfterReadUntilByte) {
    struct {
        const char *what;
        // A std::string, so that a row can queue a zero byte; that row passes its length of 5
        // because a plain literal would end at the zero.
        std::string queued;
        int length;
        // A zero-terminated set, so a zero byte can never be a member of it.
        const char *readuntil;
        std::string expected;
    } cases[] = {
        {"line feed ends the block", std::string("x\ny"), 10, "\n", std::string("x\n")},
        {"no set: all that waits", std::string("ab\ncd"), 10, NULL, std::string("ab\ncd")},
        {"length limits", std::string("ab\ncd"), 3, NULL, std::string("ab\n")},
        {"length comes before the set", std::string("abc\n"), 2, "\n", std::string("ab")},
        {"stop byte as the last byte taken", std::string("abc\nd"), 4, "\n", std::string("abc\n")},
        {"stop byte first", std::string("\nabc"), 10, "\n", std::string("\n")},
        {"any byte of the set", std::string("a;b,c"), 10, ",;", std::string("a;")},
        {"empty set: no stop byte", std::string("abc"), 10, "", std::string("abc")},
        {"no member present", std::string("abc"), 10, "xyz", std::string("abc")},
        {"zero byte is never a stop byte", std::string("a\0b\nc", 5), 10, "\n", std::string("a\0b\n", 4)},
        {"high bytes compare as bytes", std::string("a\xff" "b"), 10, "\xff", std::string("a\xff")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        RINGBUFFER rb(64);
        ASSERT_TRUE(Put(rb, c.queued));
        EXPECT_EQ(c.expected, Take(rb, c.length, 0, c.readuntil));
        // Only the bytes handed out may leave the queue: of "x\ny" two are taken and one still
        // waits.
        EXPECT_EQ((int)(c.queued.size() - c.expected.size()), rb.GetNumAvail());
        EXPECT_EQ(c.queued.substr(c.expected.size()), TakeAll(rb)) << "the rest stays in order";
    }
}

TEST(RingBuffer, ReadWithNothingToTakeReturnsFalseAtOnce) {
    struct {
        const char *what;
        std::string queued;
        int length;
        int timeout;
    } cases[] = {
        {"empty, no time-out", "", 10, 0},
        {"empty, negative time-out", "", 10, -1},
        {"zero length asked", "abc", 0, 1000},
        {"negative length asked", "abc", -5, 1000},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        RINGBUFFER rb(16);
        ASSERT_TRUE(Put(rb, c.queued));
        char buf[16];
        // Read must replace this even when it refuses the request: -5 goes in and 0 comes out.
        int len = c.length;
        CLOCK::time_point t0 = CLOCK::now();
        EXPECT_FALSE(rb.Read(buf, &len, c.timeout, NULL));
        EXPECT_EQ(0, len);
        // The bound lies below the 1000 ms time-out of the zero and negative length rows, so a
        // read that waited it out would fail here.
        EXPECT_LT(MsSince(t0), 900) << "returns without waiting for the time-out";
        EXPECT_EQ((int)c.queued.size(), rb.GetNumAvail()) << "nothing taken";
    }
}

TEST(RingBuffer, ReadThatEmptiesResetsCountersAndEvent) {
    RINGBUFFER rb(16);
    ASSERT_TRUE(Put(rb, "abcde"));
    EXPECT_EQ(1, rb.DataEvent.Wait(0)) << "a write sets the data event";
    EXPECT_EQ("abc", Take(rb, 3));
    EXPECT_EQ(5u, rb.WrittenCount);
    EXPECT_EQ(3u, rb.ReadCount);
    // After a partial read the event has to stay set, or the next reader would sleep although "de"
    // is waiting.
    EXPECT_EQ(1, rb.DataEvent.Wait(0)) << "bytes still wait";
    EXPECT_EQ("de", Take(rb, 10));
    // Taking the last byte puts both counters back to 0 together, which keeps their difference,
    // the number of waiting bytes, correct.
    EXPECT_EQ(0u, rb.WrittenCount);
    EXPECT_EQ(0u, rb.ReadCount);
    EXPECT_EQ(0, rb.DataEvent.Wait(0)) << "emptied: the event is reset";
    ASSERT_TRUE(Put(rb, "Z"));
    // Without the reset, the byte would land at position 5, behind the five written before.
    EXPECT_EQ('Z', (char)rb.Data[0]) << "the next write lands at the start of the storage";
}

// ---- wrap-around ---------------------------------------------------------------------

TEST(RingBuffer, BlocksStraddlingTheEndOfTheStorage) {
    // One byte is kept waiting at position `offset`, so the counters are not
    // reset; then a block of `block` bytes goes in behind it and everything is
    // read back, in reads of `readsize` bytes (and with a stop byte for the
    // read-until rows).
    struct {
        const char *what;
        int size;
        int offset;
        int block;
        int readsize;
        const char *readuntil;
    } cases[] = {
        {"block ends exactly at the end", 10, 3, 6, 100, NULL},
        {"block crosses the end by one byte", 10, 3, 7, 100, NULL},
        {"block fills the storage whole", 10, 5, 9, 100, NULL},
        {"block starts at the last byte", 10, 8, 5, 100, NULL},
        {"block starts at the start after wrap", 10, 9, 9, 100, NULL},
        {"small reads across the end", 10, 6, 8, 3, NULL},
        {"read-until scan crosses the end", 10, 6, 8, 100, "\x05"},
        {"odd size, large block", 1021, 1000, 1020, 333, NULL},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        RINGBUFFER rb(c.size);
        // One byte more than is taken below, so the block starts at position (offset + 1) % size.
        // With size 10 and offset 3 that is position 4: six bytes end at position 9, and a seventh
        // goes to position 0.
        std::string lead = StreamBytes(1000, (size_t)c.offset + 1);
        ASSERT_TRUE(Put(rb, lead));
        ASSERT_EQ(lead.substr(0, (size_t)c.offset), Take(rb, c.offset));
        std::string block;
        for (int i = 0; i < c.block; i++)
            block += (char)(i + 1);   // 1, 2, 3 ... so "\x05" is the fifth byte
        ASSERT_TRUE(Put(rb, block));
        ASSERT_EQ(c.block + 1, rb.GetNumAvail());

        // The byte left waiting comes out ahead of the block.
        std::string expected = lead.substr((size_t)c.offset) + block;
        std::string got;
        std::vector<std::string> pieces;
        while (rb.GetNumAvail() > 0) {
            std::string piece = Take(rb, c.readsize, 0, c.readuntil);
            // Has to end the test: an empty piece takes nothing from the queue, so the loop would
            // never finish.
            ASSERT_FALSE(piece.empty());
            pieces.push_back(piece);
            got += piece;
        }
        EXPECT_EQ(expected, got);
        if (c.readuntil) {
            // One read of 100 could take all nine bytes, so a second piece proves the stop. The
            // block starts at position 7, which puts 1, 2, 3 at the end of the storage and the
            // stop byte 5 at position 1, past the wrap.
            ASSERT_GE(pieces.size(), 2u);
            EXPECT_EQ(expected.substr(0, expected.find('\x05') + 1), pieces[0]) << "stopped after the stop byte";
        }
    }
}

TEST(RingBuffer, CountersOfALongHistoryNeverWrapIntoWrongPositions) {
    // A queue that never ran empty while 4 GiB passed: its counters stand just
    // below the 32-bit limit. The size is no power of two, so positions taken
    // from counters that wrapped would jump.
    RINGBUFFER rb(1000);
    const unsigned int base = 4294967000u;   // a multiple of 1000
    std::string waiting = StreamBytes(0, 100);
    // The read position is base % 1000 = 0, so the waiting bytes belong at the start of the
    // storage.
    memcpy(rb.Data, waiting.data(), waiting.size());
    rb.ReadCount = base;
    rb.WrittenCount = base + 100;
    ASSERT_EQ(100, rb.GetNumAvail());

    // Two writes in a row: the written counter passes the limit with the first.
    ASSERT_TRUE(Put(rb, StreamBytes(100, 600)));
    // Must land at position 700. A counter left to wrap would stand at 4294967100 + 600 -
    // 4294967296 = 404, and this block would overwrite waiting bytes.
    ASSERT_TRUE(Put(rb, StreamBytes(700, 200)));
    EXPECT_EQ(StreamBytes(0, 50), Take(rb, 50));
    // 900 bytes waited and 50 were taken, so these 150 fill the queue exactly: 100 go to the end
    // of the storage and 50 into the room just freed at its start.
    ASSERT_TRUE(Put(rb, StreamBytes(900, 150)));
    EXPECT_EQ(StreamBytes(50, 1000), TakeAll(rb));
    EXPECT_EQ(0, rb.GetNumAvail());
}

// ---- refused blocks ----------------------------------------------------------------------

TEST(RingBuffer, WritesThatCanNeverSucceedAreRefusedAtOnce) {
    struct {
        const char *what;
        int length;
        bool nullsource;
    } cases[] = {
        {"block larger than the storage", 17, false},
        {"negative length", -1, false},
        {"no source", 4, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        RINGBUFFER rb(16);
        ASSERT_TRUE(Put(rb, "ab"));
        std::string block(c.length > 0 ? (size_t)c.length : 1, 'q');
        CLOCK::time_point t0 = CLOCK::now();
        // Only one thing is wrong in each row: the null source comes with a length of 4, which
        // would fit beside the two bytes waiting.
        EXPECT_FALSE(rb.Write(c.nullsource ? NULL : (const unsigned char *)block.data(), c.length));
        // No reader could ever make room for 17 bytes in 16, so waiting here would never end.
        EXPECT_LT(MsSince(t0), 900) << "refused without waiting for room";
        EXPECT_EQ("ab", TakeAll(rb)) << "nothing added";
    }
    RINGBUFFER rb(16);
    EXPECT_TRUE(rb.Write((const unsigned char *)"", 0)) << "an empty block is written";
    EXPECT_EQ(0, rb.DataEvent.Wait(0)) << "and wakes no reader for nothing";
    // When full, the write position 16 % 16 equals the read position 0, so positions alone cannot
    // tell this queue from an empty one; the counts must.
    std::string whole(16, 'w');
    EXPECT_TRUE(Put(rb, whole)) << "a block of the whole size fits an empty queue";
    EXPECT_EQ(whole, TakeAll(rb));
}

TEST(RingBuffer, WithoutStorageEveryOperationFailsAtOnce) {
    // Has to exist before the queue, because the report comes from the constructor.
    AssertRecorder rec;
    RINGBUFFER rb(0);
    EXPECT_EQ(1u, rec.CountOf("this->Data"));
    EXPECT_EQ(0, rb.Size);
    CLOCK::time_point t0 = CLOCK::now();
    EXPECT_FALSE(Put(rb, "a")) << "a write after the storage is gone returns FALSE without waiting";
    EXPECT_EQ("", Take(rb, 4, 0));
    EXPECT_EQ(0, rb.GetNumAvail());
    EXPECT_LT(MsSince(t0), 900);
}

// ---- waiting across threads --------------------------------------------------------------

TEST(RingBuffer, ReadOnEmptyQueueTimesOut) {
    RINGBUFFER rb(16);
    CLOCK::time_point t0 = CLOCK::now();
    // Starts as the opposite of the expected result, so that only Read can make the check pass.
    BOOL ok = TRUE;
    EXPECT_EQ("", Take(rb, 10, 100, NULL, &ok));
    EXPECT_FALSE(ok);
    // Slightly less than the 100 ms asked for, which leaves room for coarse timers.
    EXPECT_GE(MsSince(t0), 90) << "waited for the time-out";
}

TEST(RingBuffer, WriteFromAnotherThreadWakesWaitingReader) {
    RINGBUFFER rb(16);
    EVENTSEM reading;
    BACKGROUND writer([&] {
        reading.Wait(-1);
        // Gives the reader time to get into its wait; bytes already queued by then would be read
        // without any wake-up.
        OSYS::Sleep(50);
        Put(rb, "hi\nthere");
    });
    reading.Set();
    CLOCK::time_point t0 = CLOCK::now();
    BOOL ok = FALSE;
    // Both parts arrive in one write, but the stop set ends this read after the line feed and
    // leaves "there" queued.
    EXPECT_EQ("hi\n", Take(rb, 10, 20000, "\n", &ok));
    EXPECT_TRUE(ok);
    EXPECT_LT(MsSince(t0), 10000) << "woken by the write, not by the time-out";
    writer.Join();
    EXPECT_EQ("there", TakeAll(rb));
}

TEST(RingBuffer, WriterWaitingForRoomIsWokenByReader) {
    RINGBUFFER rb(16);
    ASSERT_TRUE(Put(rb, "0123456789"));
    BACKGROUND writer([&] { EXPECT_TRUE(Put(rb, "abcdefghij")); });
    EXPECT_FALSE(writer.WaitDone(350)) << "10 of 16 bytes taken: no room for 10 more";
    EXPECT_EQ(10, rb.GetNumAvail()) << "a block goes in whole or not at all";
    // Six bytes were free and this makes nine, still one short of the waiting block.
    EXPECT_EQ("012", Take(rb, 3));
    EXPECT_FALSE(writer.WaitDone(350)) << "room for 9, not 10";
    EXPECT_EQ("3", Take(rb, 1));
    EXPECT_TRUE(writer.WaitDone(20000)) << "room for the whole block";
    // The queue never ran empty, so its counters were not reset: the block went in at positions 10
    // to 15 and on to 0 to 3.
    EXPECT_EQ("456789abcdefghij", TakeAll(rb));
}

TEST(RingBuffer, LargeWriteWaitsUntilEnoughRoomThenWrapsWhole) {
    // 600 KB into a 1 MiB queue holding 500 KB: 76 KB must be taken first.
    const int size = 0x100000, held = 500 * 1024, block = 600 * 1024;
    const int mustTake = held + block - size;   // 77824 bytes
    ASSERT_EQ(76 * 1024, mustTake);
    RINGBUFFER rb(size);
    ASSERT_TRUE(Put(rb, StreamBytes(0, (size_t)held)));
    BACKGROUND writer([&] { EXPECT_TRUE(Put(rb, StreamBytes((size_t)held, (size_t)block))); });

    std::string got;
    got += Take(rb, mustTake - 1);
    ASSERT_EQ((size_t)mustTake - 1, got.size());
    EXPECT_FALSE(writer.WaitDone(400)) << "one byte short of the room";
    EXPECT_EQ(held - (mustTake - 1), rb.GetNumAvail());
    got += Take(rb, 1);
    EXPECT_TRUE(writer.WaitDone(20000));
    EXPECT_EQ(size, rb.GetNumAvail()) << "the queue is full to the byte";
    // 512000 + 614400 bytes written, modulo 1048576, gives 77824. That is also the number of bytes
    // taken, so the write position has caught up with the read position, as it must in a full
    // queue.
    EXPECT_GT(rb.WrittenCount % (unsigned)size, 0u);
    EXPECT_LT(rb.WrittenCount % (unsigned)size, (unsigned)(held)) << "the block wrapped at the end";
    for (;;) {
        std::string piece = Take(rb, 65536);
        if (piece.empty())
            break;
        got += piece;
    }
    ASSERT_EQ((size_t)(held + block), got.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print more than a megabyte of bytes.
    EXPECT_TRUE(got == StreamBytes(0, (size_t)(held + block))) << "every byte in order";
}

TEST(RingBuffer, AbortEventEndsTheWaitForRoom) {
    RINGBUFFER rb(8);
    ASSERT_TRUE(Put(rb, "12345678"));
    // Declared before the writer, as is rc, so both outlive the thread that uses them.
    EVENTSEM stop;
    BOOL rc = TRUE;
    BACKGROUND writer([&] { rc = rb.Write((const unsigned char *)"x", 1, &stop); });
    EXPECT_FALSE(writer.WaitDone(250));
    stop.Set();
    ASSERT_TRUE(writer.WaitDone(20000)) << "the writer gives up when told to stop";
    // Can be read without a lock because WaitDone has seen Done, which is set after rc was
    // assigned.
    EXPECT_FALSE(rc);
    EXPECT_EQ("12345678", TakeAll(rb)) << "nothing written";
    EXPECT_TRUE(rb.Write((const unsigned char *)"y", 1, &stop)) << "with room, a set event does not matter";
}

TEST(RingBuffer, LongWaitForRoomIsReportedOnlyInTheDeveloperLayout) {
    std::filesystem::path source = std::filesystem::current_path() / "main.cpp";
    // A file left by an earlier run would bring the report too soon and fail the check for
    // silence.
    std::filesystem::remove(source);
    AssertRecorder rec;
    RINGBUFFER rb(4);
    ASSERT_TRUE(Put(rb, "full"));
    BACKGROUND writer([&] { EXPECT_TRUE(Put(rb, "z")); });
    OSYS::Sleep(2300);   // more than 20 waits of 100 ms
    EXPECT_FALSE(writer.Done);
    EXPECT_EQ(0u, rec.Count()) << "no source file: nothing to report";
    { std::ofstream(source.string()) << "// sources\n"; }
    // The writer is still in the same wait, so the report must come from a check made after the
    // file appeared; the loop allows it up to 20 seconds.
    CLOCK::time_point t0 = CLOCK::now();
    while (rec.Count() == 0 && MsSince(t0) < 20000)
        OSYS::Sleep(20);
    // Removed before the checks below, so a failing one does not leave the file behind for other
    // tests.
    std::filesystem::remove(source);
    ASSERT_GE(rec.Count(), 1u);
    RECORDEDASSERT r = rec.Reports()[0];
    // The condition is negated: it fails, and so is reported, just when the file exists.
    EXPECT_EQ("!FILENAME(\"main\").Exists()", r.Condition);
    EXPECT_EQ("Ringbuffer Write waits more than 2 Sec", r.Info);
    EXPECT_EQ("f", Take(rb, 1));
    EXPECT_TRUE(writer.WaitDone(20000));
    EXPECT_EQ("ullz", TakeAll(rb));
}

// ---- a stream between two threads ----------------------------------------------------------

TEST(RingBuffer, ProducerConsumerStreamArrivesWholeAndInOrder) {
    // Odd storage size, blocks and reads of changing sizes, short time-outs
    // and stop-byte sets: every byte must arrive once and in order.
    const size_t total = 3 * 1024 * 1024;
    // The stream is about 48 times as long as the storage, so the producer depends on the reader
    // making room.
    RINGBUFFER rb(65521);
    BACKGROUND producer([&] {
        // Fixed seeds repeat the same block and read sizes in every run; only the timing between
        // the threads varies.
        std::mt19937 rng(4711);
        size_t pos = 0;
        while (pos < total) {
            size_t n = 1 + rng() % 2500;
            if (n > total - pos)
                n = total - pos;
            std::string block = StreamBytes(pos, n);
            if (!rb.Write((const unsigned char *)block.data(), (int)n)) {
                // Reports and leaves by hand, since this runs inside the producer's function; the
                // missing bytes then show up in the final count too.
                ADD_FAILURE() << "write failed at " << pos;
                return;
            }
            pos += n;
        }
    });
    static const char *sets[] = {NULL, "\x10", "\x80\x81", ""};
    std::mt19937 rng(815);
    std::vector<char> buf(6000);
    size_t pos = 0;
    size_t mismatchAt = (size_t)-1;
    CLOCK::time_point t0 = CLOCK::now();
    // The time limit ends the loop if the producer stops early; the check of pos against total
    // then fails.
    while (pos < total && MsSince(t0) < 240000) {
        int want = 1 + (int)(rng() % 6000);
        const char *set = sets[rng() % 4];
        int len = want;
        // A read that times out returns no bytes and leaves pos alone, so the loop simply tries
        // again.
        BOOL ok = rb.Read(buf.data(), &len, 1 + (int)(rng() % 50), set);
        ASSERT_EQ(ok, len > 0);
        ASSERT_LE(len, want);
        // Stops looking at the first wrong byte. A stop byte may only be the last byte taken,
        // hence the test against len - 1. The strlen keeps the terminating zero out of the search,
        // so zero bytes in the stream do not count as stop bytes.
        for (int i = 0; i < len && mismatchAt == (size_t)-1; i++) {
            if ((unsigned char)buf[(size_t)i] != StreamByte(pos + (size_t)i))
                mismatchAt = pos + (size_t)i;
            else if (set && i < len - 1 && memchr(set, buf[(size_t)i], strlen(set)))
                ADD_FAILURE() << "read went past a stop byte at " << pos + (size_t)i;
        }
        ASSERT_EQ((size_t)-1, mismatchAt) << "stream byte out of order";
        pos += (size_t)len;
    }
    producer.Join();
    EXPECT_EQ(total, pos);
    EXPECT_EQ(0, rb.GetNumAvail());
}

// ---- log lines -----------------------------------------------------------------------------

TEST(RingBuffer, TraceLinesBelongToTheDeviceCategory) {
    struct {
        const char *mask;
        bool traced;
    } cases[] = {
        {"/D:15", false},    // verbosity alone
        {"/D:257", true},    // device category, verbosity 1
        {"/D:512", false},   // transport category only
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.mask);
        std::string path = (std::filesystem::current_path() / "ring.log").string();
        LogitReset();
        remove(path.c_str());
        ASSERT_EQ(1, LogitOption(("/LOGIT:" + path).c_str()));
        LogitOption(c.mask);
        {
            // The inner block destroys the queue before the log is reset and read.
            RINGBUFFER rb(16);
            Put(rb, "abc");
            // Asks for one byte more than waits, so the log must show the 4 asked for, the 3
            // available and the 3 taken.
            Take(rb, 4);
        }
        LogitReset();
        std::string text = ReadAll(path);
        EXPECT_NE(std::string::npos, text.find("RINGBUFFER::RINGBUFFER done initsize=16\r\n")) << "always logged";
        EXPECT_EQ(c.traced, text.find("RINGBUFFER::Write 3\r\n") != std::string::npos) << text;
        EXPECT_EQ(c.traced, text.find("RINGBUFFER::~Write 1 (3, 0)\r\n") != std::string::npos);
        EXPECT_EQ(c.traced, text.find("RINGBUFFER::Read 4 (avail=3)\r\n") != std::string::npos);
        EXPECT_EQ(c.traced, text.find("RINGBUFFER::~Read 3\r\n") != std::string::npos);
    }
}
