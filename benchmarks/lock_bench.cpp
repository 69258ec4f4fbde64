// Obtain and release of one lock, by one thread alone and by 2 and 8 threads
// at once, each pair around one increment of a plain counter that only the
// lock guards. MUTEXSEM (unnamed, as the program makes them) beside the
// system's own locks, all in the same run: on Windows a critical section, a
// slim reader/writer lock (exclusive) and a kernel mutex; on the host a
// recursive pthread mutex, std::mutex and a System V semaphore (a system call
// for every obtain and release, as the kernel mutex is under Wine).
//
//   lock_bench [milliseconds per measurement]
//
// Each measurement runs its threads for the given time (default 300 ms),
// three times; the best run gives nanoseconds per obtain+release pair
// (wall time over all pairs of all threads). Exits with 1 when a counter
// does not come out exact.
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#endif
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "merrow/base/osys.h"

namespace {

// One kind of lock: obtain and release on any thread.
struct LOCKKIND {
    const char *Name;
    void (*Obtain)(void *);
    void (*Release)(void *);
    void *Lock;
};

void MutexSemObtain(void *p) { ((MUTEXSEM *)p)->Obtain(-1); }
void MutexSemRelease(void *p) { ((MUTEXSEM *)p)->Release(); }

#ifdef _WIN32
void CritObtain(void *p) { EnterCriticalSection((CRITICAL_SECTION *)p); }
void CritRelease(void *p) { LeaveCriticalSection((CRITICAL_SECTION *)p); }
void SrwObtain(void *p) { AcquireSRWLockExclusive((SRWLOCK *)p); }
void SrwRelease(void *p) { ReleaseSRWLockExclusive((SRWLOCK *)p); }
void KernelObtain(void *p) { WaitForSingleObject((HANDLE)p, INFINITE); }
void KernelRelease(void *p) { ReleaseMutex((HANDLE)p); }
#else
void PthreadObtain(void *p) { pthread_mutex_lock((pthread_mutex_t *)p); }
void PthreadRelease(void *p) { pthread_mutex_unlock((pthread_mutex_t *)p); }
void StdObtain(void *p) { ((std::mutex *)p)->lock(); }
void StdRelease(void *p) { ((std::mutex *)p)->unlock(); }
void SemOp(void *p, short op) {
    struct sembuf b;
    b.sem_num = 0;
    b.sem_op = op;
    b.sem_flg = 0;
    while (semop((int)(intptr_t)p, &b, 1) != 0) {
    }
}
void SysvObtain(void *p) { SemOp(p, -1); }
void SysvRelease(void *p) { SemOp(p, 1); }
#endif

struct RESULT {
    double NsPerPair;
    bool Exact;
};

// threads threads obtain and release the lock for about ms milliseconds.
RESULT Measure(const LOCKKIND &kind, int threads, int ms) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, stop{false};
    long long counter = 0; // guarded by the lock alone
    std::vector<long long> pairs(threads, 0);
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; t++)
        ts.emplace_back([&, t] {
            ready++;
            while (!go.load())
                std::this_thread::yield();
            long long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 256; i++) {
                    kind.Obtain(kind.Lock);
                    counter = counter + 1;
                    kind.Release(kind.Lock);
                }
                n += 256;
            }
            pairs[t] = n;
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    auto t0 = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    stop = true;
    for (auto &t : ts)
        t.join();
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    long long total = 0;
    for (long long n : pairs)
        total += n;
    RESULT r;
    r.NsPerPair = total ? ns / (double)total : 0;
    r.Exact = counter == total;
    return r;
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    int ms = argc > 1 ? atoi(argv[1]) : 300;
    if (ms <= 0)
        ms = 300;

    MUTEXSEM mutexsem;
    std::vector<LOCKKIND> kinds;
    kinds.push_back({"MUTEXSEM", MutexSemObtain, MutexSemRelease, &mutexsem});
#ifdef _WIN32
    CRITICAL_SECTION crit;
    InitializeCriticalSection(&crit);
    SRWLOCK srw = SRWLOCK_INIT;
    HANDLE kernel = CreateMutexA(NULL, FALSE, NULL);
    kinds.push_back({"critical section", CritObtain, CritRelease, &crit});
    kinds.push_back({"SRW lock (exclusive)", SrwObtain, SrwRelease, &srw});
    kinds.push_back({"kernel mutex", KernelObtain, KernelRelease, kernel});
#else
    pthread_mutex_t recursive;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&recursive, &attr);
    std::mutex plain;
    int sem = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (sem >= 0)
        SemOp((void *)(intptr_t)sem, 1);
    kinds.push_back({"pthread mutex (recursive)", PthreadObtain, PthreadRelease, &recursive});
    kinds.push_back({"std::mutex", StdObtain, StdRelease, &plain});
    if (sem >= 0)
        kinds.push_back({"System V semaphore", SysvObtain, SysvRelease, (void *)(intptr_t)sem});
#endif

    const int threadcounts[] = {1, 2, 8};
    printf("lock_bench: ns per obtain+release, best of 3 runs of %d ms, %u processors\n", ms,
           std::thread::hardware_concurrency());
    printf("%-28s %12s %12s %12s\n", "lock", "1 thread", "2 threads", "8 threads");
    int wrong = 0;
    std::vector<std::vector<double>> best(kinds.size(), std::vector<double>(3, 0));
    for (size_t k = 0; k < kinds.size(); k++) {
        printf("%-28s", kinds[k].Name);
        for (int c = 0; c < 3; c++) {
            for (int run = 0; run < 3; run++) {
                RESULT r = Measure(kinds[k], threadcounts[c], ms);
                if (!r.Exact)
                    wrong++;
                if (run == 0 || r.NsPerPair < best[k][c])
                    best[k][c] = r.NsPerPair;
            }
            printf(" %12.1f", best[k][c]);
        }
        printf("\n");
    }
    printf("%-28s", "MUTEXSEM / next lock");
    for (int c = 0; c < 3; c++)
        printf(" %12.2f", best[0][c] / best[1][c]);
    printf("\n");
#ifdef _WIN32
    DeleteCriticalSection(&crit);
    CloseHandle(kernel);
#else
    pthread_mutex_destroy(&recursive);
    if (sem >= 0)
        semctl(sem, 0, IPC_RMID);
#endif
    if (wrong) {
        printf("lock_bench: %d counts were not exact\n", wrong);
        return 1;
    }
    return 0;
}
