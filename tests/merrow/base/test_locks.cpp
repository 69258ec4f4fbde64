// Locks and events across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/osys.h"

// Tests the recursive mutex, the manual-reset event, the critical section and the scoped thread
// priority. Ownership belongs to a thread, so whether a mutex is free is probed from a thread that
// does not own it; Obtain and Wait return 1 on success and 0 when the time runs out. Events put
// the threads into a known order, and plain counters expose lost updates. Threads capture locals
// by reference and so must be joined before those locals go out of scope.
TEST(MutexSem, RecursiveOwnerMustReleaseAsOftenAsObtained) {
    MUTEXSEM m;
    ASSERT_EQ(1, m.Obtain(-1));
    ASSERT_EQ(1, m.Obtain(-1)); // recursive on the owner thread

    std::atomic<int> got{-1};
    auto tryOther = [&] {
        std::thread t([&] { got = m.Obtain(0); if (got) m.Release(); });
        t.join();
    };
    tryOther();
    EXPECT_EQ(0, got.load()) << "owned twice: another thread must not get it";
    m.Release();
    tryOther();
    EXPECT_EQ(0, got.load()) << "released once of twice: still owned";
    m.Release();
    tryOther();
    EXPECT_EQ(1, got.load()) << "released twice: free for others";
}

TEST(MutexSem, ZeroTimeoutOnForeignOwnedMutexReturnsAtOnce) {
    MUTEXSEM m;
    // owned tells the main thread that the lock is really taken; done keeps the owner holding it
    // until both attempts have failed.
    EVENTSEM owned, done;
    std::thread owner([&] {
        m.Obtain(-1);
        owned.Set();
        done.Wait(-1);
        m.Release();
    });
    ASSERT_EQ(1, owned.Wait(5000));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, m.Obtain(0));
    EXPECT_EQ(0, m.Obtain(50)); // a short time-out runs out too
    auto waited = std::chrono::steady_clock::now() - t0;
    // A generous bound: the two attempts need about 50 ms, and only a wait that ignores its limit
    // would come near 5 seconds.
    EXPECT_LT(waited, std::chrono::seconds(5));
    done.Set();
    owner.join();
    EXPECT_EQ(1, m.Obtain(1000));
    m.Release();
}

TEST(MutexSem, InitiallyOwnedBelongsToCreator) {
    // The creating thread owns the mutex without calling Obtain, so the one Release below is its
    // matching call.
    MUTEXSEM m(1, nullptr);
    std::atomic<int> got{-1};
    std::thread t([&] { got = m.Obtain(0); });
    t.join();
    EXPECT_EQ(0, got.load());
    m.Release();
}

TEST(MutexSem, WaiterGetsMutexWhenOwnerReleases) {
    MUTEXSEM m;
    m.Obtain(-1);
    // -1 means that Obtain has not returned yet, which differs from both of its results.
    std::atomic<int> got{-1};
    std::thread t([&] {
        got = m.Obtain(-1);
        m.Release();
    });
    // Gives the waiter time to start and block in Obtain, so that the check below sees a wait in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(-1, got.load()) << "the waiter must still be waiting";
    m.Release();
    t.join();
    EXPECT_EQ(1, got.load());
}

TEST(MutexSem, MutualExclusionUnderContention) {
    MUTEXSEM m;
    long counter = 0; // guarded only by m
    std::vector<std::thread> ts;
    for (int i = 0; i < 6; i++)
        ts.emplace_back([&] {
            for (int k = 0; k < 2000; k++) {
                m.Obtain(-1);
                // Reading and writing in separate steps widens the gap in which a second thread
                // could slip in. If two threads both read 7, both store 8 and one count is lost.
                long v = counter;
                counter = v + 1;
                m.Release();
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(6 * 2000, counter);
}

TEST(MutexSem, EightThreadsCountExactlyUnderContention) {
    MUTEXSEM m;
    long counter = 0; // guarded only by m
    std::atomic<int> ready{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; i++)
        ts.emplace_back([&] {
            // All start together, so the lock is contended from the first pair.
            ready++;
            while (ready.load() < 8)
                std::this_thread::yield();
            for (int k = 0; k < 100000; k++) {
                m.Obtain(-1);
                counter = counter + 1;
                m.Release();
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(8L * 100000L, counter);
    // A time-out of 0 succeeds only if every Obtain was matched by a Release.
    EXPECT_EQ(1, m.Obtain(0)) << "free again after all of them";
    m.Release();
}

TEST(MutexSem, TimedWaitEndsOnTimeOrWhenTheOwnerReleases) {
    // limit: the waiter's time limit; releaseafter: when the owner releases
    // (-1: not within the test); expected result of the waiter's Obtain.
    struct CASE {
        // In milliseconds: 0 only tries, -1 waits without limit.
        int Limit;
        int ReleaseAfter;
        // {5000, 40, 1} must succeed after about 40 ms, well within its limit; {250, -1, 0} must
        // give up at 250 ms because nobody releases.
        int Expected;
    } cases[] = {{0, -1, 0}, {30, -1, 0}, {250, -1, 0}, {5000, 40, 1}, {-1, 40, 1}};
    for (const CASE &c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.Limit) + " ms, release after " + std::to_string(c.ReleaseAfter));
        MUTEXSEM m;
        // The owner passes through these in order: it sets owned once it holds the lock, waits for
        // release, and sets done after giving the lock up.
        EVENTSEM owned, release, done;
        std::thread owner([&] {
            m.Obtain(-1);
            owned.Set();
            release.Wait(-1);
            m.Release();
            done.Set();
        });
        ASSERT_EQ(1, owned.Wait(10000));
        std::thread releaser;
        // Without a planned release no thread is started; the owner is then let go after the
        // waiter has timed out.
        if (c.ReleaseAfter >= 0)
            releaser = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.ReleaseAfter));
                release.Set();
            });
        auto t0 = std::chrono::steady_clock::now();
        int got = m.Obtain(c.Limit);
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        EXPECT_EQ(c.Expected, got);
        if (!got) {
            // Not before the limit (less the system clock's tick), and not
            // long after it.
            EXPECT_GE(waited.count(), c.Limit - 20);
            EXPECT_LT(waited.count(), c.Limit + 5000);
            // Needed in the time-out cases, where the owner would otherwise wait for ever and the
            // join below would hang.
            release.Set();
        } else {
            EXPECT_EQ(1, done.Wait(10000)) << "the owner has given it up";
            m.Release();
        }
        // A default-constructed thread is not joinable, and joining it would throw.
        if (releaser.joinable())
            releaser.join();
        owner.join();
        EXPECT_EQ(1, m.Obtain(0)) << "free once the owner released it";
        m.Release();
    }
}

TEST(MutexSem, ReleaseByForeignThreadIsReportedAndChangesNothing) {
    MUTEXSEM m;
    EVENTSEM owned, tried, done;
    std::thread owner([&] {
        m.Obtain(-1);
        owned.Set();
        tried.Wait(-1);
        m.Release(); // still its own to release
        done.Set();
    });
    ASSERT_EQ(1, owned.Wait(10000));
    {
        // Recording covers just the one foreign Release, so the owner's own calls cannot add to
        // the count.
        AssertRecorder rec;
        m.Release();
        ASSERT_EQ(1u, rec.CountOf("ok"));
        // A position of 0 means that the text starts with "handle= "; the value after it varies
        // from run to run.
        EXPECT_EQ(0u, rec.Reports()[0].Info.find("handle= "));
    }
    EXPECT_EQ(0, m.Obtain(0)) << "the foreign release must not free the owner's lock";
    // Only now may the owner release; its lock had to outlast the check above.
    tried.Set();
    ASSERT_EQ(1, done.Wait(10000));
    owner.join();
    EXPECT_EQ(1, m.Obtain(0));
    m.Release();
}

TEST(MutexSem, ReleaseByNonOwnerIsReported) {
    AssertRecorder rec;
    MUTEXSEM m;
    // A mutex that nobody has obtained is reported in the same way as one owned by another thread.
    m.Release();
    ASSERT_EQ(1u, rec.CountOf("ok"));
    EXPECT_EQ(0u, rec.Reports()[0].Info.find("handle= "));
}

TEST(EventSem, SetStaysSignalledUntilReset) {
    EVENTSEM e;
    EXPECT_EQ(0, e.Wait(0));
    e.Set();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(1, e.Wait(0)) << "waiting must not reset a manual-reset event";
    e.Reset();
    // After the reset a wait runs out again instead of returning at once.
    EXPECT_EQ(0, e.Wait(10));
}

TEST(EventSem, InitiallySet) {
    EVENTSEM e(1);
    EXPECT_EQ(1, e.Wait(0));
}

TEST(EventSem, SetWakesEveryWaiterOnOtherThreads) {
    EVENTSEM go;
    std::atomic<int> woke{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; i++)
        ts.emplace_back([&] {
            // The limit keeps a lost wake-up from hanging the test: the thread then ends uncounted
            // and the total falls short of 4.
            if (go.Wait(10000))
                woke++;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, woke.load());
    go.Set();
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(4, woke.load());
}

TEST(CritSect, RecursiveAndExclusive) {
    CRITSECT cs;
    cs.Enter();
    // A second Enter on the same thread must not block. Each needs its own Leave, or the threads
    // below could never get in.
    cs.Enter();
    cs.Leave();
    cs.Leave();
    long counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; i++)
        ts.emplace_back([&] {
            for (int k = 0; k < 5000; k++) {
                cs.Enter();
                // A plain increment on a shared long, exact only if the section admits one thread
                // at a time: 4 * 5000 = 20000.
                counter++;
                cs.Leave();
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(20000, counter);
}

TEST(RaiseThreadPriority, RaisesAndRestores) {
    int before = OSYS::GetThreadPriority();
    {
        // The constructor raises the priority and keeps the previous one in origclass; the
        // destructor puts it back at the end of the block.
        RAISETHREADPRIORITY r(OSYS_PRIORITY_HIGHEST);
        EXPECT_EQ(1, r.RaiseOk);
        EXPECT_EQ(before, r.origclass);
        EXPECT_EQ(OSYS_PRIORITY_HIGHEST, OSYS::GetThreadPriority());
    }
    EXPECT_EQ(before, OSYS::GetThreadPriority());
}

TEST(RaiseThreadPriority, FailedRaiseRestoresNothing) {
    int before = OSYS::GetThreadPriority();
    {
        // An explicit priority to restore, and a raise that the system refuses.
        RAISETHREADPRIORITY r(1234, OSYS_PRIORITY_HIGHEST);
        EXPECT_EQ(0, r.RaiseOk);
        EXPECT_EQ(OSYS_PRIORITY_HIGHEST, r.origclass);
    }
    EXPECT_EQ(before, OSYS::GetThreadPriority()) << "a failed raise must not 'restore' another priority";
}
