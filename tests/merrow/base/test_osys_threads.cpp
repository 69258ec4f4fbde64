// Threads and their start records, unique ids, the clocks, time values and
// local calendar records, the time texts, the bounded formatter, the colour
// blend, AddExistingFile and the process-wide objects.
//
// Clock, time zone and the unique-id counter's store are replaced through
// OSYS::SetClock, so the results do not depend on the machine's clock or
// zone. The zone used is Central European time with its daylight saving
// rule, from a table of its changes in 2023 to 2025. The cases against the
// system's own zone run in the zone that CTest sets for this program
// (TZ=CET-1CEST,M3.5.0,M10.5.0/3).
//
// Worker threads record what they saw; the checks run on the test's thread.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

namespace {

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// ---- the test clock -------------------------------------------------------------------

std::atomic<long long> gNow{0};
std::atomic<long long> gCounter{0};
std::atomic<long long> gFrequency{1000000};
std::atomic<unsigned long> gStoredCounter{0};
std::atomic<int> gStoreCount{0};

long long TestNow() { return gNow.load(); }

int TestPerformance(long long *counter, long long *frequency) {
    *counter = gCounter.load();
    *frequency = gFrequency.load();
    return 1;
}

// Central European time: +1 hour, +2 hours from the last Sunday of March to
// the last Sunday of October, both at 01:00 UTC.
long CetOffset(long long utc) {
    static const long long changes[][2] = {
        {1679792400LL, 1698541200LL}, // 2023
        {1711846800LL, 1729990800LL}, // 2024
        {1743296400LL, 1761440400LL}, // 2025
    };
    for (const auto &c : changes)
        if (utc >= c[0] && utc < c[1])
            return 7200;
    return 3600;
}

unsigned long TestLoadIdCounter() { return gStoredCounter.load(); }
void TestStoreIdCounter(unsigned long counter) {
    gStoredCounter = counter;
    gStoreCount++;
}

const OSYSCLOCK kTestClock = {TestNow, TestPerformance, CetOffset, TestLoadIdCounter, TestStoreIdCounter};

// Installs the test clock for one test. Unique ids keep their state for the
// whole process, so every test takes times above those of the tests before.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        Previous = OSYS::SetClock(&kTestClock);
        gStoredCounter = 0;
        gStoreCount = 0;
    }
    void TearDown() override { OSYS::SetClock(Previous); }
    static long long FreshTime() {
        static long long next = 3000000000LL; // far above today: above every id given out
        next += 100000;
        return next;
    }
    const OSYSCLOCK *Previous = nullptr;
};

OSYSTIME Record(int year, int month, int day, int hour, int minute, int second) {
    OSYSTIME t;
    memset(&t, 0, sizeof(t));
    t.Year = year;
    t.Month = month;
    t.Day = day;
    t.Hour = hour;
    t.Minute = minute;
    t.Second = second;
    return t;
}

bool WaitForExit(void *h, unsigned long *code) {
    for (int i = 0; i < 1000; i++) {
        if (OSYS::GetThreadExitCode(h, code))
            return true;
        OSYS::Sleep(5);
    }
    return false;
}

std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string AbsolutePath(const char *name) {
    STRING folder = OSYS::GetCurrentDirectory();
    std::string path = Text(folder);
#ifdef _WIN32
    path += "\\";
#else
    path += "/";
#endif
    return path + name;
}

} // namespace

// ---- threads ----------------------------------------------------------------------------

namespace {
struct SEEN {
    std::atomic<int> Runs{0};
    void *Parm = nullptr;
    unsigned long ThreadId = 0;
};

unsigned int RecordParm(void *parm) {
    SEEN *seen = (SEEN *)parm;
    seen->Parm = parm;
    seen->ThreadId = OSYS::GetCurrentThreadId();
    seen->Runs++;
    return 1000 + (unsigned int)(seen->Runs.load());
}

unsigned int ReturnParm(void *parm) { return (unsigned int)(uintptr_t)parm; }
} // namespace

TEST(Threads, RunOnTheirOwnThreadWithTheParameterAndEndWithTheirResult) {
    SEEN seen;
    void *h = OSYS::CreateThread(RecordParm, &seen);
    ASSERT_NE(nullptr, h);
    unsigned long code = 0;
    ASSERT_TRUE(WaitForExit(h, &code));
    EXPECT_EQ(1001u, code);
    EXPECT_EQ(&seen, seen.Parm);
    EXPECT_EQ(1, seen.Runs.load());
    EXPECT_NE(OSYS::GetCurrentThreadId(), seen.ThreadId);
    EXPECT_EQ(1, OSYS::WaitThread(h, 0)) << "an ended thread: the silent test succeeds and closes the handle";

    // Exit codes as the functions return them, the full 32 bits included.
    const unsigned int codes[] = {0u, 7u, 255u, 0x7FFFFFFFu, 0xFFFFFFFEu};
    for (unsigned int c : codes) {
        void *t = OSYS::CreateThread(ReturnParm, (void *)(uintptr_t)c);
        ASSERT_NE(nullptr, t);
        unsigned long got = 1;
        ASSERT_TRUE(WaitForExit(t, &got)) << c;
        EXPECT_EQ((unsigned long)c, got);
        OSYS::CloseThreadHandle(t);
    }
}

namespace {
struct BLOCKSEEN {
    unsigned int Marker = 0;
    void *Window = nullptr;
    void *Parm = nullptr;
    int Taken = -1;
    void *AfterWindow = nullptr;
    void *AfterParm = nullptr;
};
BLOCKSEEN gBlockSeen;

unsigned int ReadBlock(void *block) {
    OSYSTHREADPARM *p = (OSYSTHREADPARM *)block;
    gBlockSeen.Marker = p->Marker;
    gBlockSeen.Window = p->pWindow;
    gBlockSeen.Parm = p->Parm;
    gBlockSeen.Taken = OSYS::TakeThreadParm(block, &gBlockSeen.AfterWindow, &gBlockSeen.AfterParm);
    return 0;
}
} // namespace

TEST(Threads, ParameterBlockCarriesMarkerWindowAndParameterAndIsFreedByTheThread) {
    int window = 0, parm = 0;
    void *h = OSYS::CreateThreadWithParm(ReadBlock, &window, &parm);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(1, OSYS::WaitThread(h, 10000));
    EXPECT_EQ(OSYS_THREADPARM_MARKER, gBlockSeen.Marker);
    EXPECT_EQ(&window, gBlockSeen.Window);
    EXPECT_EQ(&parm, gBlockSeen.Parm);
    EXPECT_EQ(1, gBlockSeen.Taken);
    EXPECT_EQ(&window, gBlockSeen.AfterWindow);
    EXPECT_EQ(&parm, gBlockSeen.AfterParm);
    // The sanitizers of the host build see a block that is not freed, or freed twice.
}

TEST(Threads, BlockWithoutMarkerIsReportedAndLeftAlone) {
    AssertRecorder rec;
    OSYSTHREADPARM fake = {0x12345678u, &fake, &fake};
    void *window = &fake, *parm = &fake;
    EXPECT_EQ(0, OSYS::TakeThreadParm(&fake, &window, &parm));
    EXPECT_EQ(nullptr, window);
    EXPECT_EQ(nullptr, parm);
    EXPECT_EQ(0x12345678u, fake.Marker);
    EXPECT_EQ(0, OSYS::TakeThreadParm(nullptr, &window, &parm));
    EXPECT_EQ(2u, rec.CountOf("ok"));
}

namespace {
unsigned int WaitForEvent(void *parm) {
    ((EVENTSEM *)parm)->Wait(-1);
    return 5;
}
} // namespace

TEST(Threads, WaitWithZeroTimeIsASilentTestAndATimedWaitLogsItsFailure) {
    std::string log = AbsolutePath("waitthread.log");
    std::string option = "/LOGIT:" + log;
    EVENTSEM go;
    void *h = OSYS::CreateThread(WaitForEvent, &go);
    ASSERT_NE(nullptr, h);

    LogitOption(option.c_str());
    int zero = OSYS::WaitThread(h, 0);
    LogitPrint("-- mark --\n");
    int timed = OSYS::WaitThread(h, 30);
    LogitReset();
    std::string text = ReadFile(log);

    EXPECT_EQ(0, zero);
    EXPECT_EQ(0, timed);
    size_t mark = text.find("-- mark --");
    ASSERT_NE(std::string::npos, mark) << text;
    EXPECT_EQ(std::string::npos, text.substr(0, mark).find("OSYS::WaitThread")) << text;
    EXPECT_NE(std::string::npos, text.find("timeout=30 failed", mark)) << text;
    EXPECT_NE(std::string::npos, text.find("OSYS::WaitThread hthread=", mark)) << text;

    // The handle stayed open: the thread can still be waited for.
    go.Set();
    EXPECT_EQ(1, OSYS::WaitThread(h, -1));
}

TEST(Threads, WaitForNoThreadIsReported) {
    AssertRecorder rec;
    EXPECT_EQ(0, OSYS::WaitThread(nullptr, 0));
    EXPECT_EQ(1u, rec.CountOf("hthread!=NULL"));
}

namespace {
std::atomic<int> gTicks{0};
unsigned int TickForever(void *) {
    for (;;) {
        gTicks++;
        OSYS::Sleep(2);
    }
    return 0;
}
} // namespace

TEST(Threads, KillEndsAThreadThatDoesNotEnd) {
    void *h = OSYS::CreateThread(TickForever, nullptr);
    ASSERT_NE(nullptr, h);
#ifdef _WIN32
    HANDLE copy = NULL;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), (HANDLE)h, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
#endif
    for (int i = 0; i < 1000 && gTicks.load() < 3; i++)
        OSYS::Sleep(2);
    ASSERT_GE(gTicks.load(), 3);
    OSYS::KillThread(h);
    OSYS::Sleep(50);
    int after = gTicks.load();
    OSYS::Sleep(100);
    EXPECT_EQ(after, gTicks.load()) << "the killed thread still runs";
#ifdef _WIN32
    DWORD code = 0;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(copy, 5000));
    EXPECT_TRUE(GetExitCodeThread(copy, &code));
    EXPECT_EQ((DWORD)OSYS_THREAD_KILLED, code);
    CloseHandle(copy);
#endif
}

#ifdef _WIN32
namespace {
typedef void(WINAPI *STACKLIMITSFN)(PULONG_PTR low, PULONG_PTR high);

struct STACKSEEN {
    ULONG_PTR Low = 0, High = 0;
    int Depth = 0;
    size_t Reports = 0;
};

// Uses about 4 KB of stack per level.
int Deep(int levels) {
    volatile char pad[4000];
    pad[0] = (char)levels;
    pad[sizeof(pad) - 1] = pad[0];
    if (levels <= 1)
        return pad[sizeof(pad) - 1];
    return Deep(levels - 1) + 1;
}

unsigned int MeasureStack(void *parm) {
    STACKSEEN *seen = (STACKSEEN *)parm;
    STACKLIMITSFN limits =
        (STACKLIMITSFN)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentThreadStackLimits");
    if (limits)
        limits(&seen->Low, &seen->High);
    // More than the 32 KB committed at the start: the stack grows.
    seen->Depth = Deep(32);
    // An assertion report formats more than 16 KB of text on the stack.
    AssertRecorder rec;
    ARVASSERT(seen->Depth < 0);
    seen->Reports = rec.Count();
    return 0;
}
} // namespace

TEST(Threads, StackStartsWithThirtyTwoKilobytesAndGrowsForDeeperCalls) {
    STACKSEEN seen;
    void *h = OSYS::CreateThread(MeasureStack, &seen);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(1, OSYS::WaitThread(h, 30000));
    ASSERT_NE(0u, seen.High) << "GetCurrentThreadStackLimits is missing";
    // The thread's stack is at least the 32 KB committed at its start; Wine
    // maps every thread stack whole (1 MB at least), so the size committed
    // at the start is not visible here.
    EXPECT_GE(seen.High - seen.Low, (ULONG_PTR)OSYS_THREADSTACKSIZE);
    EXPECT_EQ(32, seen.Depth);
    EXPECT_EQ(1u, seen.Reports);
}
#endif

// ---- unique ids -----------------------------------------------------------------------

TEST_F(ClockTest, UniqueIdsFollowTheTimeAndCountWithinOneSecond) {
    long long t = FreshTime();
    struct STEP {
        long long At;            // clock, relative to t
        long long Id;            // expected id, relative to t
        unsigned long Counter;   // counter stored after the call
    };
    const STEP steps[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 2, 2},  // three in one second: t, t + 1, t + 2
        {3, 3, 0},                        // later than the last id: the time again, counter reset
        {3, 4, 1},                        // the clock has not passed the last id
        {4, 6, 2},                        // nor here: the stored counter grows on
        {4, 7, 3},                        // distance 2, stored counter 2: one more
        {10, 10, 0},
        {5, 11, 6},                       // the clock went back: continues above the last id
    };
    for (const STEP &s : steps) {
        gNow = t + s.At;
        unsigned long id = GetUniqueId();
        EXPECT_EQ((unsigned long)(t + s.Id), id) << "at t+" << s.At;
        EXPECT_EQ(s.Counter, gStoredCounter.load()) << "at t+" << s.At;
    }
    EXPECT_EQ((int)(sizeof(steps) / sizeof(steps[0])), gStoreCount.load()) << "the counter is stored after every call";
}

TEST_F(ClockTest, StoredCounterTakesPartAndAnImpossibleOneIsRefused) {
    long long t = FreshTime();
    gNow = t;
    EXPECT_EQ((unsigned long)t, GetUniqueId());
    // Another run stored a larger counter: it goes on from there.
    gStoredCounter = 40;
    EXPECT_EQ((unsigned long)(t + 41), GetUniqueId());
    // A stored counter that would carry the id past 32 bits is not ours.
    gStoredCounter = 0xFFFFFFF0ul;
    unsigned long id = GetUniqueId();
    EXPECT_EQ((unsigned long)(t + 42), id);
    EXPECT_EQ(42u, gStoredCounter.load());
}

namespace {
struct IDRUN {
    std::vector<unsigned long> Ids;
};
unsigned int TakeIds(void *parm) {
    IDRUN *run = (IDRUN *)parm;
    for (int i = 0; i < 200; i++)
        run->Ids.push_back(GetUniqueId());
    return 0;
}
} // namespace

TEST_F(ClockTest, ThreadsNeverGetTheSameId) {
    gNow = FreshTime(); // the clock stands still: every id comes from the counter
    IDRUN runs[4];
    void *threads[4];
    for (int i = 0; i < 4; i++) {
        threads[i] = OSYS::CreateThread(TakeIds, &runs[i]);
        ASSERT_NE(nullptr, threads[i]);
    }
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(1, OSYS::WaitThread(threads[i], 30000));
    std::set<unsigned long> all;
    for (const IDRUN &r : runs) {
        ASSERT_EQ(200u, r.Ids.size());
        for (size_t i = 1; i < r.Ids.size(); i++)
            EXPECT_LT(r.Ids[i - 1], r.Ids[i]);
        all.insert(r.Ids.begin(), r.Ids.end());
    }
    EXPECT_EQ(800u, all.size());
}

TEST_F(ClockTest, ABlockOfIdsGivesWhatCallsInARowWouldWithOneStoreOfTheCounter) {
    // count: ids reserved at once; behind: an id was drawn at the same
    // moment before, so the block's ids come from the counter.
    struct CASE {
        int Count;
        bool Behind;
    } cases[] = {{1, false}, {5, false}, {999, false}, {5, true}};
    for (const CASE &c : cases) {
        SCOPED_TRACE("block of " + std::to_string(c.Count) + (c.Behind ? ", clock behind the last id" : ""));
        // The ids that plain calls give: the block's and two after it.
        long long t = FreshTime();
        gNow = t;
        if (c.Behind)
            GetUniqueId();
        std::vector<unsigned long> expected;
        for (int i = 0; i < c.Count + 2; i++)
            expected.push_back(GetUniqueId());
        unsigned long counterafter = gStoredCounter.load();

        // The same from a block, at a later moment.
        long long later = FreshTime();
        for (unsigned long &id : expected)
            id += (unsigned long)(later - t);
        gNow = later;
        if (c.Behind)
            GetUniqueId();
        int stores = gStoreCount.load();
        std::vector<unsigned long> got;
        {
            UNIQUEIDBLOCK block(c.Count);
            EXPECT_EQ(stores + 1, gStoreCount.load()) << "the counter is stored once for the block";
            for (int i = 0; i < c.Count; i++)
                got.push_back(GetUniqueId());
            EXPECT_EQ(stores + 1, gStoreCount.load()) << "ids of the block store nothing";
            // Past the block's ids, the calls go on as usual.
            got.push_back(GetUniqueId());
        }
        got.push_back(GetUniqueId());
        EXPECT_EQ(expected, got);
        EXPECT_EQ(counterafter, gStoredCounter.load());
    }
}

TEST_F(ClockTest, AnotherThreadDrawsAroundABlockAndIdsLeftUnusedAreSkipped) {
    gNow = FreshTime();
    IDRUN other;
    std::vector<unsigned long> mine;
    {
        UNIQUEIDBLOCK block(10);
        mine.push_back(GetUniqueId());
        // The block is this thread's: another one draws past it meanwhile.
        void *thread = OSYS::CreateThread(TakeIds, &other);
        ASSERT_NE(nullptr, thread);
        ASSERT_EQ(1, OSYS::WaitThread(thread, 30000));
        ASSERT_EQ(200u, other.Ids.size());
        mine.push_back(GetUniqueId());
    }
    // Eight left unused: the next id is past all of them.
    mine.push_back(GetUniqueId());
    std::set<unsigned long> all(other.Ids.begin(), other.Ids.end());
    all.insert(mine.begin(), mine.end());
    EXPECT_EQ(other.Ids.size() + mine.size(), all.size()) << "no id given twice";
    EXPECT_EQ(mine[0] + 1, mine[1]);
    EXPECT_GT(mine[2], mine[0] + 9);
    EXPECT_GT(mine[2], other.Ids.back());
}

#ifdef _WIN32
namespace {
long long FrozenNow() { return gNow.load(); }
const OSYSCLOCK kFrozenClock = {FrozenNow, NULL, NULL, NULL, NULL}; // the registry store of the system

// The root the counter lives under: the local machine when its key can be
// written, else the current user.
HKEY IdRoot() {
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Arvex", 0, KEY_WRITE, &h) == ERROR_SUCCESS) {
        RegCloseKey(h);
        return HKEY_LOCAL_MACHINE;
    }
    return HKEY_CURRENT_USER;
}

bool ReadCounter(HKEY root, DWORD *type, std::string *data) {
    HKEY h;
    if (RegOpenKeyExA(root, "Software\\Arvex", 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    char buf[64];
    DWORD size = sizeof(buf);
    LONG rc = RegQueryValueExA(h, "UniqueId", NULL, type, (BYTE *)buf, &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        return false;
    data->assign(buf, size);
    return true;
}

void WriteCounter(HKEY root, DWORD type, const std::string &data) {
    HKEY h;
    if (RegCreateKeyExA(root, "Software\\Arvex", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &h, NULL) != ERROR_SUCCESS)
        return;
    RegSetValueExA(h, "UniqueId", 0, type, (const BYTE *)data.data(), (DWORD)data.size());
    RegCloseKey(h);
}
} // namespace

TEST_F(ClockTest, UniqueIdCounterIsAFourByteBinaryRegistryValue) {
    OSYS::SetClock(&kFrozenClock);
    HKEY root = IdRoot();
    DWORD oldtype = 0;
    std::string olddata;
    bool existed = ReadCounter(root, &oldtype, &olddata);
    long long t = FreshTime();
    gNow = t;
    EXPECT_EQ((unsigned long)t, GetUniqueId());
    EXPECT_EQ((unsigned long)(t + 1), GetUniqueId());
    EXPECT_EQ((unsigned long)(t + 2), GetUniqueId());
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(ReadCounter(root, &type, &data));
    EXPECT_EQ((DWORD)REG_BINARY, type);
    EXPECT_EQ(std::string("\x02\x00\x00\x00", 4), data);

    // A counter stored by an earlier run takes part.
    WriteCounter(root, REG_BINARY, std::string("\x10\x00\x00\x00", 4));
    EXPECT_EQ((unsigned long)(t + 17), GetUniqueId());
    ASSERT_TRUE(ReadCounter(root, &type, &data));
    EXPECT_EQ(std::string("\x11\x00\x00\x00", 4), data);
    // A value of another size is no counter.
    WriteCounter(root, REG_BINARY, std::string("\x50\x00", 2));
    EXPECT_EQ((unsigned long)(t + 18), GetUniqueId());

    if (existed) {
        WriteCounter(root, oldtype, olddata);
    } else {
        HKEY h;
        if (RegOpenKeyExA(root, "Software\\Arvex", 0, KEY_SET_VALUE, &h) == ERROR_SUCCESS) {
            RegDeleteValueA(h, "UniqueId");
            RegCloseKey(h);
        }
    }
}
#endif

// ---- elapsed milliseconds ---------------------------------------------------------------

TEST_F(ClockTest, ElapsedMillisecondsCountFromTheStartInWholeCountsPerMillisecond) {
    struct CASE {
        long long Frequency;
        long long StartCounter;
        long long LaterCounter;
        long long Elapsed;
    };
    const CASE cases[] = {
        {1000000, 5000000, 5250000, 250},
        {3579545, 3579 * 1000, 3579 * 1250, 250},    // 3579 counts per millisecond, the rest dropped
        {3579545, 0, 3579545, 1000},                 // 3579545 / 3579 = 1000.15
        {10000000, 120000000, 120000000 + 9999, 0},  // less than one millisecond
        {500, 1000, 1500, 1000},                     // a counter slower than 1 kHz
    };
    for (const CASE &c : cases) {
        gFrequency = c.Frequency;
        gCounter = c.StartCounter;
        EXPECT_EQ(0, GetElapsedMilliseconds(1)) << c.Frequency;
        gCounter = c.LaterCounter;
        EXPECT_EQ(c.Elapsed, GetElapsedMilliseconds(0)) << c.Frequency;
        EXPECT_EQ(c.Elapsed, GetElapsedMilliseconds()) << "without restart the start stays";
    }
    long long counter = 0, frequency = 0;
    EXPECT_EQ(1, OSYS::QueryPerformance(&counter, &frequency));
    EXPECT_EQ(gCounter.load(), counter);
    EXPECT_EQ(gFrequency.load(), frequency);
    EXPECT_EQ(1, OSYS::QueryPerformance(nullptr, nullptr));
}

TEST(Clocks, ElapsedMillisecondsOfTheSystemClock) {
    EXPECT_EQ(0, GetElapsedMilliseconds(1));
    OSYS::Sleep(60);
    long long ms = GetElapsedMilliseconds(0);
    EXPECT_GE(ms, 50);
    EXPECT_LT(ms, 10000);
    EXPECT_EQ(0, GetElapsedMilliseconds(1));
    long long counter = 0, frequency = 0;
    EXPECT_EQ(1, OSYS::QueryPerformance(&counter, &frequency));
    EXPECT_GT(frequency, 0);
}

// ---- time values and calendar records -------------------------------------------------

TEST_F(ClockTest, LocalRecordsConvertWithTheDaylightSavingStateOfTheirOwnDate) {
    struct CASE {
        const char *What;
        long long Now;
        OSYSTIME Local;
        long long Time;
    };
    const long long summer = 1719835200LL; // 2024-07-01 12:00 UTC
    const long long winter = 1704888000LL; // 2024-01-10 12:00 UTC
    const CASE cases[] = {
        {"winter date in summer", summer, Record(2024, 1, 15, 12, 0, 0), 1705316400LL},
        {"summer date in winter", winter, Record(2024, 7, 15, 12, 0, 0), 1721037600LL},
        {"winter date in winter", winter, Record(2024, 1, 15, 12, 0, 0), 1705316400LL},
        {"summer date in summer", summer, Record(2024, 7, 15, 12, 0, 0), 1721037600LL},
        {"hour skipped in spring", winter, Record(2024, 3, 31, 2, 30, 0), 1711848600LL},
        {"hour twice in autumn", summer, Record(2024, 10, 27, 2, 30, 0), 1729989000LL},
        {"last summer second", winter, Record(2024, 10, 27, 2, 59, 59), 1729990799LL},
        {"first winter second", winter, Record(2024, 10, 27, 3, 0, 0), 1729994400LL},
        {"month 13 carries over", summer, Record(2023, 13, 5, 10, 0, 0), 1704445200LL},
        {"day 30 of February", summer, Record(2024, 2, 30, 10, 0, 0), 1709283600LL},
        {"start of 1970", summer, Record(1970, 1, 1, 1, 0, 0), 0},
        {"a record of 1969", summer, Record(1969, 12, 31, 23, 0, 0), -1},
    };
    for (const CASE &c : cases) {
        gNow = c.Now;
        EXPECT_EQ(c.Time, SystemTimeToTime(c.Local)) << c.What;
    }
}

TEST_F(ClockTest, TimeValuesGiveTheirLocalRecord) {
    struct CASE {
        long long Time;
        int Year, Month, Day, Hour, Minute, Second, DayOfWeek;
    };
    const CASE cases[] = {
        {1705316400LL, 2024, 1, 15, 12, 0, 0, 1},
        {1721037600LL, 2024, 7, 15, 12, 0, 0, 1},
        {1729989000LL, 2024, 10, 27, 2, 30, 0, 0},   // first 02:30 (summer time)
        {1729992600LL, 2024, 10, 27, 2, 30, 0, 0},   // second 02:30 (winter time)
        {-3600LL, 1970, 1, 1, 0, 0, 0, 4},
        {951782400LL, 2000, 2, 29, 1, 0, 0, 2},
    };
    gNow = 1719835200LL;
    for (const CASE &c : cases) {
        OSYSTIME t = TimeToSystemTime(c.Time);
        EXPECT_EQ(c.Year, t.Year) << c.Time;
        EXPECT_EQ(c.Month, t.Month) << c.Time;
        EXPECT_EQ(c.Day, t.Day) << c.Time;
        EXPECT_EQ(c.Hour, t.Hour) << c.Time;
        EXPECT_EQ(c.Minute, t.Minute) << c.Time;
        EXPECT_EQ(c.Second, t.Second) << c.Time;
        EXPECT_EQ(c.DayOfWeek, t.DayOfWeek) << c.Time;
        EXPECT_GE(t.Milliseconds, 0);
        EXPECT_LT(t.Milliseconds, 1000);
        if (c.Time != 1729992600LL) { // the second 02:30 reads back as the first
            EXPECT_EQ(c.Time, SystemTimeToTime(t)) << c.Time;
        }
    }
    // 0 is now.
    OSYSTIME now = TimeToSystemTime(0);
    EXPECT_EQ(2024, now.Year);
    EXPECT_EQ(7, now.Month);
    EXPECT_EQ(14, now.Hour);
    // Outside the calendar's years: a record of zeros.
    const long long beyond[] = {1000000000000000LL, LLONG_MAX, LLONG_MIN, -11644473601LL - 7200};
    for (long long b : beyond) {
        OSYSTIME t = TimeToSystemTime(b);
        EXPECT_EQ(0, t.Year) << b;
        EXPECT_EQ(0, t.Month) << b;
        EXPECT_EQ("<error>  <error>", Text(OSYS::GetDateTimeString(b))) << b;
    }
    // Records far outside the calendar convert without harm.
    EXPECT_GT(SystemTimeToTime(Record(2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647)), 0);
}

TEST(Clocks, SystemZoneFollowsTheDateNotToday) {
    const OSYSCLOCK *system = OSYS::SystemClock();
    long winter = system->ZoneOffset(1705316400LL);
    long summer = system->ZoneOffset(1721037600LL);
    if (winter != 3600 || summer != 7200)
        GTEST_SKIP() << "the process does not run in Central European time (TZ=CET-1CEST,M3.5.0,M10.5.0/3); "
                     << "offsets " << winter << " and " << summer;
    EXPECT_EQ(1705316400LL, SystemTimeToTime(Record(2024, 1, 15, 12, 0, 0)));
    EXPECT_EQ(1721037600LL, SystemTimeToTime(Record(2024, 7, 15, 12, 0, 0)));
    OSYSTIME t = TimeToSystemTime(1721037600LL);
    EXPECT_EQ(12, t.Hour);
    t = TimeToSystemTime(1705316400LL);
    EXPECT_EQ(12, t.Hour);
    long long now = GetTime();
    long long real = (long long)time(nullptr);
    EXPECT_LE(now > real ? now - real : real - now, 2);
}

#ifdef _WIN32
TEST_F(ClockTest, SystemRecordFormsConvertLikeTheLibraryRecord) {
    gNow = 1719835200LL;
    SYSTEMTIME st;
    memset(&st, 0, sizeof(st));
    TimeToSystemTime(1705316400LL, &st);
    EXPECT_EQ(2024, st.wYear);
    EXPECT_EQ(1, st.wMonth);
    EXPECT_EQ(15, st.wDay);
    EXPECT_EQ(12, st.wHour);
    EXPECT_EQ(1, st.wDayOfWeek);
    EXPECT_EQ(1705316400LL, SystemTimeToTime(st));
    st.wYear = 1969;
    EXPECT_EQ(-1, SystemTimeToTime(st));
}
#endif

// ---- time texts -------------------------------------------------------------------------

TEST_F(ClockTest, IsoTextsShowTheLocalTime) {
    struct CASE {
        long long Time;
        const char *Text;
    };
    const CASE cases[] = {
        {1705316400LL, "2024-01-15  12:00:00"},
        {1721037600LL + 3723, "2024-07-15  13:02:03"},
        {1729989000LL, "2024-10-27  02:30:00"},
        {1, "1970-01-01  01:00:01"},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Text, Text(FormatIsoDateTime(c.Time)));

    gNow = 1721037600LL + 3723;
    EXPECT_EQ("2024-07-15  13:02:03", Text(FormatIsoDateTime(0)));
    EXPECT_EQ(Text(FormatIsoDateTime(GetTime())), Text(FormatIsoDateTime()));
    EXPECT_EQ("13:02:03", Text(GetIsoTime()));
    EXPECT_EQ("2024-07-15", Text(GetIsoDate()));
}

TEST_F(ClockTest, LocaleTextsShowTheLocalDateAndTime) {
    gNow = 1721050000LL; // 2024-07-15 15:26:40 local
    STRING time = OSYS::GetTimeString();
    EXPECT_NE(std::string::npos, Text(time).find("26:40")) << Text(time);
    char buffer[64];
    OSYS::GetTimeString(buffer, sizeof(buffer));
    EXPECT_EQ(Text(time), buffer);
    char small[4];
    OSYS::GetTimeString(small, sizeof(small));
    EXPECT_EQ(3u, strlen(small));

    STRING date = OSYS::GetDateString();
    EXPECT_NE(std::string::npos, Text(date).find("15")) << Text(date);
    EXPECT_NE(std::string::npos, Text(date).find("7")) << Text(date);

    // Date in the short form, two blanks, time always in 24 hours.
    std::string both = Text(OSYS::GetDateTimeString(1721050000LL));
    EXPECT_EQ(Text(date) + "  15:26:40", both);
    EXPECT_EQ(both, Text(OSYS::GetDateTimeString(0)));
    std::string winter = Text(OSYS::GetDateTimeString(1705316400LL));
    EXPECT_EQ("  12:00:00", winter.substr(winter.size() - 10));
    EXPECT_EQ("<error>  <error>", Text(OSYS::GetDateTimeString(1000000000000000LL)));
#ifndef _WIN32
    EXPECT_EQ("2024-07-15", Text(date));
    EXPECT_EQ("15:26:40", Text(time));
#endif
}

// ---- formatter and colours ----------------------------------------------------------------

TEST(Texts, SafeSnprintfCutsAndAlwaysTerminates) {
    struct CASE {
        size_t Size;
        const char *Expected;
        int Result;
    };
    const CASE cases[] = {
        {4, "abc", 3}, {7, "abcdef", 6}, {6, "abcde", 5}, {64, "abcdef", 6}, {1, "", 0},
    };
    for (const CASE &c : cases) {
        char buffer[80];
        memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(c.Result, SafeSnprintf(buffer, c.Size, "%s%s", "abc", "def")) << c.Size;
        EXPECT_STREQ(c.Expected, buffer) << c.Size;
        EXPECT_EQ('x', buffer[c.Size]) << "nothing written behind the buffer, size " << c.Size;
    }
    char untouched[4] = {'q', 'q', 'q', 0};
    EXPECT_EQ(0, SafeSnprintf(untouched, 0, "%d", 12345));
    EXPECT_STREQ("qqq", untouched);
    char number[4];
    EXPECT_EQ(3, SafeSnprintf(number, sizeof(number), "%d", -12345));
    EXPECT_STREQ("-12", number);
}

TEST(Texts, BlendColorMixesEachByte) {
    struct CASE {
        unsigned long A, B;
        double Percent;
        unsigned long Result;
    };
    const CASE cases[] = {
        {0x00000000ul, 0x00FFFFFFul, 0.0, 0x00000000ul},
        {0x00000000ul, 0x00FFFFFFul, 100.0, 0x00FFFFFFul},
        {0x00000000ul, 0x00FFFFFFul, 50.0, 0x007F7F7Ful},   // 127.5 truncated
        {0x00FFFFFFul, 0x00000000ul, 50.0, 0x00808080ul},   // 255 - 127.5 truncated toward zero
        {0x11223344ul, 0x55667788ul, 25.0, 0x22334455ul},
        {0x000000FFul, 0x0000FF00ul, 10.0, 0x000019E6ul},   // rising and falling bytes
        {0xFF000000ul, 0x00000000ul, 50.0, 0x80000000ul},   // the fourth byte too
        {0x00000080ul, 0x000000FFul, 300.0, 0x000000FFul},  // beyond b: held to 255
        {0x00000080ul, 0x00000000ul, -300.0, 0x000000FFul}, // negative percent, held
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Result, BlendColor(c.A, c.B, c.Percent)) << std::hex << c.A << " " << c.B << " " << c.Percent;
}

// ---- files --------------------------------------------------------------------------------

TEST(Files, AddExistingFileListsEachExistingFileOnce) {
    {
        std::ofstream("dup.ini") << "x";
        std::ofstream("DUP.INI") << "x"; // the same file on Windows, a second one on the host
        std::ofstream("other.ini") << "y";
    }
    STRINGARRAY list;
    EXPECT_EQ(1, AddExistingFile(list, FILENAME("dup.ini")));
    EXPECT_EQ(0, AddExistingFile(list, FILENAME("DUP.INI"))) << "equal without regard to case";
    EXPECT_EQ(0, AddExistingFile(list, FILENAME("dup.ini")));
    EXPECT_EQ(0, AddExistingFile(list, FILENAME("missing.ini")));
    EXPECT_EQ(0, AddExistingFile(list, FILENAME("")));
    EXPECT_EQ(1, AddExistingFile(list, FILENAME("other.ini")));
    ASSERT_EQ(2, list.GetItemCount());
    EXPECT_EQ("dup.ini", Text(*list.GetItem(0)));
    EXPECT_EQ("other.ini", Text(*list.GetItem(1)));
}

// ---- process-wide objects ---------------------------------------------------------------------

namespace {
std::atomic<int> gOtherGot{-1};
unsigned int TryCapiLock(void *) {
    gOtherGot = CapiMessageLock.Obtain(0);
    if (gOtherGot.load())
        CapiMessageLock.Release();
    return 0;
}
} // namespace

TEST(ProcessObjects, ExistBeforeMainWithTheirInitialValues) {
    EXPECT_EQ("<unknown>", Text(sFritzBoxIp));
    EXPECT_EQ(0, semReceived.Wait(0)) << "the event starts not set";
    EXPECT_EQ(0, ReceivedMessages.GetItemCount());
    EXPECT_EQ(64, ReceivedMessages.MaxItems);
    const HASH *hashes[] = {&gToolbarMenuTexts, &FunctionAnswers, &HeldMessages, &RegisteredApplIds,
                            &HostCredentials};
    for (const HASH *h : hashes)
        EXPECT_EQ(0, h->Keys.GetItemCount());
    const MUTEXSEM *locks[] = {&CapiMessageLock, &mutexReceived, &mutexApplIds, &mutexFunctionCall,
                               &mutexInstalled, &InSocketsLock};
    for (const MUTEXSEM *m : locks)
        EXPECT_NE(nullptr, m->hmux);
    // Free: another thread gets the lock at once.
    void *h = OSYS::CreateThread(TryCapiLock, nullptr);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(1, OSYS::WaitThread(h, 10000));
    EXPECT_EQ(1, gOtherGot.load());
}
