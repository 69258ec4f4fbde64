// Operating-system layer on Windows: locks and events, the system services
// used by the log writer and the assertion, the registry, loadable modules,
// resource strings and system information; threads, programs, documents and
// the other system services; the system's clock, time zone and unique-id
// store, and the locale's date and time texts.
#include <winsock2.h>
#include <windows.h>
#include <sddl.h>
#include <mmsystem.h>
#include <process.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "merrow/base/osys.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/arvex.h"
#include "merrow/base/winkeys.h"
#include "merrow/base/winseams.h"

// ---- MUTEXSEM ---------------------------------------------------------------
//
// A named MUTEXSEM is the system's mutex. An unnamed one is a lock of its own:
// LockWord is 0 when free, 1 when owned and 2 when owned and another thread
// may sleep waiting for it. Obtaining a free lock is one compare-exchange,
// obtaining it again on the owner thread a count, releasing it one exchange;
// none of them calls the system. A thread that finds the lock owned spins a
// little, then sleeps in a wait list of its own: one of kWaitBuckets lists,
// picked by the lock's address, each with a gate (a word taken by
// compare-exchange, held only for a few list steps). The waiter sets
// LockWord to 2 and queues itself under the gate, so a release that finds 2
// always finds the waiter queued and wakes the first one of its lock. The
// release touches nothing of the lock after the exchange: the lock may be
// taken and deleted by another thread at once, so the wake goes through the
// list, which lives as long as the program.
//
// A sleeping waiter waits for its thread's wake event (auto-reset, made at
// the thread's first wait and kept for the next one); a waiter that keeps
// dispatching its thread's window messages (WinObtain) waits for the same
// event through the message loop. The waker marks the waiter woken under the
// gate and sets the event after leaving it; a waiter whose wait ended the
// other way but that was marked woken takes the event's signal before it
// goes on, so no signal is left over for its next wait.
//
// Only what every 32-bit Windows has is used (interlocked operations, events
// and thread-local storage): the fax printer's port monitor and the
// installer's library load on Windows 98 with the same lock.
//
// Each thread counts the locks it owns. A thread that ends owning some
// frees them, marked abandoned, from the module's thread-detach callback (a
// list of every unnamed lock of the module tells which); the next owner
// then sees the system's WAIT_ABANDONED, which counts as obtained.

struct MUTEXSEMLIST;

namespace {

const int kWaitBuckets = 64;
const int kSpins = 128;

struct LOCKWAITER {
    volatile long *Word;
    LOCKWAITER *pNext;
    HANDLE Event; // the waiting thread's wake event
    int Woken;    // set by the waker under the gate
};

struct WAITBUCKET {
    volatile long Gate;
    LOCKWAITER *pFirst;
    LOCKWAITER *pLast;
};

// Zero is the initial state of all of them (open gates, empty lists): no
// constructor runs, so locks made during static initialisation find them
// ready.
WAITBUCKET gWaitBuckets[kWaitBuckets];

// Every unnamed lock of the module, for the owner's end.
volatile long gLocksGate = 0;
MUTEXSEM *gFirstLock = NULL;

// Per thread: the number of locks it owns, and its idle wake event.
volatile DWORD gHeldSlot = TLS_OUT_OF_INDEXES;
volatile DWORD gEventSlot = TLS_OUT_OF_INDEXES;
volatile long gSpins = -1;

// Takes a gate. Its holders do a few list steps and never call the system
// while they hold it, so a short spin finds it free; on one processor, or
// when the holder has been put aside, the caller gives up its time instead
// (Sleep(1) also lets a holder of lower priority run).
void EnterGate(volatile long *gate) {
    for (long i = 0; InterlockedCompareExchange(gate, 1, 0) != 0; i++) {
        long spins = gSpins;
        if (i < spins)
            YieldProcessor();
        else
            Sleep(i < spins + 8 ? 0 : 1);
    }
}

void LeaveGate(volatile long *gate) { InterlockedExchange(gate, 0); }

WAITBUCKET *BucketOf(volatile long *word) {
    uintptr_t a = (uintptr_t)word;
    return &gWaitBuckets[(a >> 4 ^ a >> 10) % kWaitBuckets];
}

DWORD MakeSlot(volatile DWORD *slot) {
    DWORD made = TlsAlloc();
    if (made == TLS_OUT_OF_INDEXES)
        return *slot;
    DWORD before = (DWORD)InterlockedCompareExchange((volatile LONG *)slot, (LONG)made, (LONG)TLS_OUT_OF_INDEXES);
    if (before != TLS_OUT_OF_INDEXES) {
        TlsFree(made);
        return before;
    }
    return made;
}

void MakeSlots() {
    if (gHeldSlot == TLS_OUT_OF_INDEXES)
        MakeSlot(&gHeldSlot);
    if (gEventSlot == TLS_OUT_OF_INDEXES)
        MakeSlot(&gEventSlot);
    if (gSpins < 0) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        // Spinning helps only where the owner runs at the same time.
        InterlockedExchange(&gSpins, si.dwNumberOfProcessors > 1 ? kSpins : 0);
    }
}

// Adds delta to the calling thread's count of owned locks. The system's
// thread-local store clears the last error: it is kept as it was.
void CountHeld(long delta) {
    DWORD slot = gHeldSlot;
    if (slot == TLS_OUT_OF_INDEXES)
        return;
    DWORD error = ::GetLastError();
    TlsSetValue(slot, (void *)((intptr_t)TlsGetValue(slot) + delta));
    ::SetLastError(error);
}

void Enqueue(WAITBUCKET *b, LOCKWAITER *w) {
    w->pNext = NULL;
    if (b->pLast)
        b->pLast->pNext = w;
    else
        b->pFirst = w;
    b->pLast = w;
}

void Dequeue(WAITBUCKET *b, LOCKWAITER *w) {
    LOCKWAITER *prev = NULL;
    for (LOCKWAITER *p = b->pFirst; p; prev = p, p = p->pNext) {
        if (p != w)
            continue;
        if (prev)
            prev->pNext = p->pNext;
        else
            b->pFirst = p->pNext;
        if (b->pLast == p)
            b->pLast = prev;
        return;
    }
}

// Wakes the first waiter of the lock whose LockWord is at word. word is only
// compared, never read: the lock may be gone already. The waiter's event
// stays valid until it is set: a waiter marked woken waits for the signal
// before it gives the event up.
void WakeOne(volatile long *word) {
    WAITBUCKET *b = BucketOf(word);
    HANDLE wake = NULL;
    EnterGate(&b->Gate);
    for (LOCKWAITER *w = b->pFirst; w; w = w->pNext) {
        if (w->Word != word)
            continue;
        Dequeue(b, w);
        w->Woken = 1;
        wake = w->Event;
        break;
    }
    LeaveGate(&b->Gate);
    if (wake)
        SetEvent(wake);
}

// Milliseconds left of a wait that began at start; INFINITE without limit.
DWORD Left(DWORD start, int milliseconds) {
    if (milliseconds < 0)
        return INFINITE;
    DWORD spent = GetTickCount() - start;
    return spent >= (DWORD)milliseconds ? 0 : (DWORD)milliseconds - spent;
}

// The calling thread's wake event; a wait inside a wait (a message handler
// of a dispatching wait waiting again) gets one of its own.
HANDLE TakeWakeEvent() {
    DWORD slot = gEventSlot;
    HANDLE h = slot != TLS_OUT_OF_INDEXES ? (HANDLE)TlsGetValue(slot) : NULL;
    if (h) {
        TlsSetValue(slot, NULL);
        return h;
    }
    return CreateEventA(NULL, FALSE, FALSE, NULL);
}

void PutWakeEvent(HANDLE h) {
    DWORD slot = gEventSlot;
    if (slot != TLS_OUT_OF_INDEXES && !TlsGetValue(slot) && TlsSetValue(slot, h))
        return;
    CloseHandle(h);
}

// GetThreadId where the system has it (not before Windows Vista): 0 else.
DWORD IdOfThread(HANDLE hthread) {
    typedef DWORD(WINAPI * GETTHREADIDFN)(HANDLE);
    static GETTHREADIDFN fn = NULL;
    static volatile long looked = 0;
    if (!looked) {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        fn = kernel ? (GETTHREADIDFN)(void *)GetProcAddress(kernel, "GetThreadId") : NULL;
        InterlockedExchange(&looked, 1);
    }
    return fn ? fn(hthread) : 0;
}

} // namespace

// The list of every unnamed lock, and the end of a thread that owns some.
struct MUTEXSEMLIST {
    static void Add(MUTEXSEM *m) {
        EnterGate(&gLocksGate);
        m->pPrevLock = NULL;
        m->pNextLock = gFirstLock;
        if (gFirstLock)
            gFirstLock->pPrevLock = m;
        gFirstLock = m;
        LeaveGate(&gLocksGate);
    }
    static void Remove(MUTEXSEM *m) {
        EnterGate(&gLocksGate);
        if (m->pPrevLock)
            m->pPrevLock->pNextLock = m->pNextLock;
        else if (gFirstLock == m)
            gFirstLock = m->pNextLock;
        if (m->pNextLock)
            m->pNextLock->pPrevLock = m->pPrevLock;
        m->pPrevLock = m->pNextLock = NULL;
        LeaveGate(&gLocksGate);
    }
    // Frees every lock the thread owns, marked abandoned. On the owner's own
    // way out or after its end: either way it touches none of them any more.
    // Rare: the list's gate is held across the wakes here.
    static int Abandon(DWORD threadid) {
        int n = 0;
        EnterGate(&gLocksGate);
        for (MUTEXSEM *m = gFirstLock; m; m = m->pNextLock) {
            if (m->Owner != threadid)
                continue;
            m->Depth = 0;
            m->Abandoned = 1;
            m->Owner = 0;
            m->Unlock();
            n++;
        }
        LeaveGate(&gLocksGate);
        return n;
    }
    static void ThreadEnds() {
        DWORD slot = gHeldSlot;
        if (slot != TLS_OUT_OF_INDEXES && TlsGetValue(slot)) {
            TlsSetValue(slot, NULL);
            Abandon(::GetCurrentThreadId());
        }
        slot = gEventSlot;
        HANDLE h = slot != TLS_OUT_OF_INDEXES ? (HANDLE)TlsGetValue(slot) : NULL;
        if (h) {
            TlsSetValue(slot, NULL);
            CloseHandle(h);
        }
    }
};

// Called by the system for every thread that ends, on that thread.
extern "C" void NTAPI OndelMutexSemThreadCallback(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_DETACH)
        MUTEXSEMLIST::ThreadEnds();
}

// The module's thread-local-storage callbacks are the pointers in the
// sections .CRT$XL*; the runtime's TLS directory lists them.
extern "C" __attribute__((section(".CRT$XLM"), used)) const PIMAGE_TLS_CALLBACK pOndelMutexSemThreadCallback =
    OndelMutexSemThreadCallback;

int MUTEXSEM::AbandonLocksOfThread(unsigned long threadid) { return threadid ? MUTEXSEMLIST::Abandon(threadid) : 0; }

void MUTEXSEM::ThreadEnding() { MUTEXSEMLIST::ThreadEnds(); }

MUTEXSEM::MUTEXSEM(int initiallyowned, const char *name, int silent)
    : hmux(NULL), GuiThreadId(0), Silent(silent), Named(name != NULL), LockWord(0), Owner(0), Depth(0),
      Abandoned(0), pPrevLock(NULL), pNextLock(NULL) {
    if (Named) {
        hmux = CreateMutexA(NULL, initiallyowned ? TRUE : FALSE, name);
    } else {
        MakeSlots();
        if (initiallyowned) {
            LockWord = 1;
            Owner = ::GetCurrentThreadId();
            Depth = 1;
            CountHeld(1);
        }
        MUTEXSEMLIST::Add(this);
        hmux = this;
    }
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::MUTEXSEM created %p, name= %s\n", hmux, name ? name : "<NULL>");
    ARVASSERT(this->hmux);
}

MUTEXSEM::~MUTEXSEM() {
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::MUTEXSEM delete %p\n", hmux);
    HANDLE h = (HANDLE)hmux;
    hmux = NULL;
    if (Named) {
        if (h) {
            BOOL ok = CloseHandle(h);
            ARVASSERTINFO(ok, "handle= %p", (void *)h);
        }
        return;
    }
    MUTEXSEMLIST::Remove(this);
    if (Owner == ::GetCurrentThreadId() && Depth > 0)
        CountHeld(-1);
}

// The dispatching waits go through the one registered function of the
// window seams (winseams.h).
unsigned long OSYS::WinWaitForSingleObject(void *handle, int milliseconds) {
    return WINSEAMS::WaitForSingleObject(handle, milliseconds);
}

int OSYS::WinProcessMessages(int n) { return WINSEAMS::ProcessMessages(n); }

static DWORD WaitDispatching(HANDLE h, int milliseconds) { return OSYS::WinWaitForSingleObject(h, milliseconds); }

// Makes the unnamed lock the caller's: WAIT_OBJECT_0, WAIT_ABANDONED (the
// last owner ended holding it; obtained as well), WAIT_TIMEOUT or
// WAIT_FAILED (no wake event could be made).
unsigned long MUTEXSEM::Take(unsigned long self, int milliseconds, int dispatching) {
    if (Owner == self) {
        Depth++;
        return WAIT_OBJECT_0;
    }
    if (InterlockedCompareExchange(&LockWord, 1, 0) != 0) {
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        int got = Contend(milliseconds, dispatching);
        if (got <= 0)
            return got < 0 ? WAIT_FAILED : WAIT_TIMEOUT;
    }
    Owner = self;
    Depth = 1;
    CountHeld(1);
    if (Abandoned) {
        Abandoned = 0;
        return WAIT_ABANDONED;
    }
    return WAIT_OBJECT_0;
}

// The wait for a lock that another thread owns: 1 when it is now the
// caller's (LockWord left at 2: other waiters may still sleep), 0 when the
// time ran out, -1 when no wake event could be made or the wait failed.
int MUTEXSEM::Contend(int milliseconds, int dispatching) {
    for (long i = gSpins; i > 0; i--) {
        YieldProcessor();
        if (LockWord == 0 && InterlockedCompareExchange(&LockWord, 1, 0) == 0)
            return 1;
    }
    DWORD start = GetTickCount();
    WAITBUCKET *b = BucketOf(&LockWord);
    LOCKWAITER w;
    w.Word = &LockWord;
    w.pNext = NULL;
    w.Woken = 0;
    w.Event = TakeWakeEvent();
    if (!w.Event)
        return -1;
    int got = 0;
    for (;;) {
        EnterGate(&b->Gate);
        if (InterlockedExchange(&LockWord, 2) == 0) {
            LeaveGate(&b->Gate);
            got = 1;
            break;
        }
        DWORD left = Left(start, milliseconds);
        if (left == 0) {
            LeaveGate(&b->Gate);
            break;
        }
        w.Woken = 0;
        Enqueue(b, &w);
        LeaveGate(&b->Gate);
        DWORD rc = dispatching ? WaitDispatching(w.Event, left == INFINITE ? -1 : (int)left)
                               : WaitForSingleObject(w.Event, left);
        EnterGate(&b->Gate);
        int woken = w.Woken;
        if (!woken)
            Dequeue(b, &w);
        LeaveGate(&b->Gate);
        // Woken as the wait ended some other way: the waker sets the event
        // after it leaves the gate; its signal is taken here, not left over.
        if (woken && rc != WAIT_OBJECT_0)
            WaitForSingleObject(w.Event, INFINITE);
        if (rc == WAIT_FAILED && !woken) {
            got = -1;
            break;
        }
    }
    PutWakeEvent(w.Event);
    return got;
}

// Frees the lock (the caller has given it up) and wakes a waiter when one
// may sleep. Nothing of the lock is touched after the exchange.
void MUTEXSEM::Unlock() {
    volatile long *word = &LockWord;
    if (InterlockedExchange(word, 0) == 2)
        WakeOne(word);
}

int MUTEXSEM::Obtain(int milliseconds) {
    DWORD self = ::GetCurrentThreadId();
    if (GuiThreadId != 0 && GuiThreadId == self)
        return WinObtain(milliseconds);
    DWORD rc = WAIT_FAILED;
    if (!hmux)
        rc = WAIT_FAILED;
    else if (Named)
        rc = WaitForSingleObject((HANDLE)hmux, milliseconds < 0 ? INFINITE : (DWORD)milliseconds);
    else
        rc = Take(self, milliseconds, 0);
    ARVASSERT(rc!=WAIT_FAILED);
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::Obtain %p rc= %d\n", hmux, (int)rc);
    // An abandoned mutex (its owner ended without releasing it) now belongs to
    // the caller: treated as obtained.
    return (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) ? 1 : 0;
}

int MUTEXSEM::WinObtain(int milliseconds) {
    if (!hmux)
        return 0;
    DWORD rc;
    if (Named)
        rc = WaitDispatching((HANDLE)hmux, milliseconds);
    else
        rc = Take(::GetCurrentThreadId(), milliseconds, 1);
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::WinObtain %p rc= %d\n", hmux, (int)rc);
    return (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) ? 1 : 0;
}

void MUTEXSEM::Release() {
    // What the trace needs is read first: once freed, the lock may be taken
    // and deleted by another thread.
    void *handle = hmux;
    int silent = Silent;
    BOOL ok = FALSE;
    if (handle && Named) {
        ok = ReleaseMutex((HANDLE)handle);
    } else if (handle && Owner == ::GetCurrentThreadId() && Depth > 0) {
        ok = TRUE;
        if (--Depth == 0) {
            Owner = 0;
            CountHeld(-1);
            Unlock();
        }
    }
    if (!silent)
        LogitLevel(11, "MUTEXSEM::Release %p rc= %d\n", handle, (int)ok);
    ARVASSERTINFO(ok, "handle= %p", handle);
}

// ---- EVENTSEM ---------------------------------------------------------------

EVENTSEM::EVENTSEM(int initiallyset) : hev(NULL) {
    hev = CreateEventA(NULL, TRUE, initiallyset ? TRUE : FALSE, NULL);
    LogitLevel(7, "EVENTSEM::EVENTSEM created %p\n", hev);
    ARVASSERT(this->hev);
}

EVENTSEM::~EVENTSEM() {
    HANDLE h = (HANDLE)hev;
    hev = NULL;
    BOOL ok = h ? CloseHandle(h) : FALSE;
    LogitLevel(12, "EVENTSEM::~EVENTSEM deleted %p, ok= %d\n", (void *)h, (int)ok);
    ARVASSERTINFO(ok, "handle= %p", (void *)h);
}

void EVENTSEM::Set() {
    // Nothing of the object is touched once it is set: a waiter may delete
    // it (and the object it belongs to) as soon as it wakes.
    void *handle = hev;
    LogitLevel(12, "EVENTSEM::Set %p\n", handle);
    BOOL ok = handle ? SetEvent((HANDLE)handle) : FALSE;
    ARVASSERTINFO(ok, "handle= %p", handle);
}

void EVENTSEM::Reset() {
    LogitLevel(12, "EVENTSEM::Reset %p\n", hev);
    BOOL ok = hev ? ResetEvent((HANDLE)hev) : FALSE;
    ARVASSERTINFO(ok, "handle= %p", hev);
}

int EVENTSEM::Wait(int milliseconds) {
    DWORD rc = WAIT_FAILED;
    if (hev)
        rc = WaitForSingleObject((HANDLE)hev, milliseconds < 0 ? INFINITE : (DWORD)milliseconds);
    LogitLevel(12, "EVENTSEM::Wait %p rc=%d\n", hev, (int)rc);
    ARVASSERTINFO(rc!=WAIT_FAILED, "handle= %p", hev);
    return rc == WAIT_OBJECT_0 ? 1 : 0;
}

int EVENTSEM::WinWait(int milliseconds) {
    if (!hev)
        return Wait(milliseconds);
    DWORD rc = WaitDispatching((HANDLE)hev, milliseconds);
    LogitLevel(12, "EVENTSEM::Wait %p rc=%d\n", hev, (int)rc);
    return rc == WAIT_OBJECT_0 ? 1 : 0;
}

// ---- CRITSECT ---------------------------------------------------------------

CRITSECT::CRITSECT() : pCritSect(NULL) {
    CRITICAL_SECTION *cs = (CRITICAL_SECTION *)malloc(sizeof(CRITICAL_SECTION));
    if (cs)
        InitializeCriticalSection(cs);
    pCritSect = cs;
    ARVASSERT(this->pCritSect);
}

CRITSECT::~CRITSECT() {
    CRITICAL_SECTION *cs = (CRITICAL_SECTION *)pCritSect;
    pCritSect = NULL;
    if (cs) {
        DeleteCriticalSection(cs);
        free(cs);
    }
}

void CRITSECT::Enter() {
    if (pCritSect)
        EnterCriticalSection((CRITICAL_SECTION *)pCritSect);
}

void CRITSECT::Leave() {
    if (pCritSect)
        LeaveCriticalSection((CRITICAL_SECTION *)pCritSect);
}

// ---- RAISETHREADPRIORITY ----------------------------------------------------

RAISETHREADPRIORITY::RAISETHREADPRIORITY(int newpriority, int restorepriority)
    : thread(GetCurrentThread()), origclass(restorepriority), RaiseOk(0) {
    if (origclass == -1)
        origclass = ::GetThreadPriority((HANDLE)thread);
    LogitLevel(1, "RAISETHREADPRIORITY::RAISETHREADPRIORITY prio= %d\n", newpriority);
    RaiseOk = SetPriority(newpriority);
    LogitPrint("RAISETHREADPRIORITY::RAISETHREADPRIORITY done, ok= %d, origclass= %d\n", RaiseOk, origclass);
}

RAISETHREADPRIORITY::~RAISETHREADPRIORITY() {
    LogitLevel(1, "RAISETHREADPRIORITY::~RAISETHREADPRIORITY (RaiseOk=%d)\n", RaiseOk);
    int rc = 0;
    if (RaiseOk)
        rc = ::SetThreadPriority((HANDLE)thread, origclass) ? 1 : 0;
    LogitLevel(1, "RAISETHREADPRIORITY::~RAISETHREADPRIORITY done (rc= %d)\n", rc);
}

int RAISETHREADPRIORITY::SetPriority(int priority) {
    LogitLevel(1, "RAISETHREADPRIORITY::SetPriority called, prio= %d\n", priority);
    return ::SetThreadPriority((HANDLE)thread, priority) ? 1 : 0;
}

// ---- OSYS -------------------------------------------------------------------

unsigned long OSYS::GetCurrentThreadId() { return ::GetCurrentThreadId(); }
unsigned long OSYS::GetCurrentProcessId() { return ::GetCurrentProcessId(); }

double OSYS::GetPerformanceSeconds() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return (double)c.QuadPart / (double)f.QuadPart;
}

unsigned long OSYS::GetLastError() { return ::GetLastError(); }
void OSYS::SetLastError(unsigned long code) { ::SetLastError(code); }

int OSYS::GetErrorText(unsigned long code, char *buffer, int size) {
    if (size <= 0)
        return 0;
    buffer[0] = 0;
    if (code == 0)
        return 0;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                             0, buffer, (DWORD)size, NULL);
    if (n == 0) {
        buffer[0] = 0;
        return 0;
    }
    // The system texts end with a line break.
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' '))
        buffer[--n] = 0;
    return (int)n;
}

void OSYS::GetLocalTime(OSYSTIME *t) {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    t->Year = st.wYear;
    t->Month = st.wMonth;
    t->Day = st.wDay;
    t->Hour = st.wHour;
    t->Minute = st.wMinute;
    t->Second = st.wSecond;
    t->Milliseconds = st.wMilliseconds;
    t->DayOfWeek = st.wDayOfWeek;
}

void OSYS::GetTimeString(char *buffer, int size) {
    if (!buffer || size <= 0)
        return;
    STRING text = GetTimeString();
    SafeSnprintf(buffer, (size_t)size, "%s", text.Buffer ? text.Buffer : "");
}

void OSYS::Sleep(int milliseconds) { ::Sleep((DWORD)milliseconds); }
void *OSYS::GetCurrentThreadHandle() { return GetCurrentThread(); }
int OSYS::GetThreadPriority() { return ::GetThreadPriority(GetCurrentThread()); }
int OSYS::SetThreadPriority(void *thread, int priority) {
    return ::SetThreadPriority((HANDLE)thread, priority) ? 1 : 0;
}

int OSYS::GetProgramPath(char *buffer, int size) {
    DWORD n = GetModuleFileNameA(NULL, buffer, (DWORD)size);
    if (n >= (DWORD)size)
        n = (DWORD)size - 1;
    buffer[n] = 0;
    return (int)n;
}

int OSYS::GetFileSizeTime(const char *path, unsigned long *size, OSYSTIME *modified) {
    WIN32_FILE_ATTRIBUTE_DATA fad;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &fad))
        return 0;
    *size = fad.nFileSizeLow;
    FILETIME local;
    SYSTEMTIME st;
    FileTimeToLocalFileTime(&fad.ftLastWriteTime, &local);
    FileTimeToSystemTime(&local, &st);
    modified->Year = st.wYear;
    modified->Month = st.wMonth;
    modified->Day = st.wDay;
    modified->Hour = st.wHour;
    modified->Minute = st.wMinute;
    modified->Second = st.wSecond;
    modified->Milliseconds = st.wMilliseconds;
    modified->DayOfWeek = st.wDayOfWeek;
    return 1;
}

void OSYS::JoinPath(const char *folder, const char *name, char *buffer, int size) {
    int absolute = name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
    if (absolute || !folder || !folder[0]) {
        snprintf(buffer, (size_t)size, "%s", name);
        return;
    }
    size_t fl = strlen(folder);
    const char *sep = (folder[fl - 1] == '\\' || folder[fl - 1] == '/') ? "" : "\\";
    snprintf(buffer, (size_t)size, "%s%s%s", folder, sep, name);
}

LOGHANDLE OSYS::LogOpenFile(const char *name, int keep, int hard) {
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, NULL, keep ? OPEN_ALWAYS : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | (hard ? FILE_FLAG_WRITE_THROUGH : 0), NULL);
    if (h == INVALID_HANDLE_VALUE)
        return NULL;
    if (keep)
        SetFilePointer(h, 0, NULL, FILE_END);
    return h;
}

LOGHANDLE OSYS::LogOpenStdErr() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return (h == INVALID_HANDLE_VALUE) ? NULL : h;
}

LOGHANDLE OSYS::LogOpenConsole() {
    AllocConsole();
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    return (h == INVALID_HANDLE_VALUE) ? NULL : h;
}

void OSYS::LogWriteBytes(LOGHANDLE h, const char *bytes, int len) {
    DWORD written;
    if (h)
        WriteFile((HANDLE)h, bytes, (DWORD)len, &written, NULL);
}

void OSYS::LogClose(LOGHANDLE h) {
    if (h)
        CloseHandle((HANDLE)h);
}

void OSYS::DebugOutput(const char *text) { OutputDebugStringA(text); }

int OSYS::AppendToFile(const char *name, const char *text) {
    FILE *f = fopen(name, "a"); // text mode: CR LF line ends
    if (!f)
        return 0;
    fputs(text, f);
    fclose(f);
    return 1;
}

int OSYS::AssertBox(const char *text, const char *title) {
    return MessageBoxA(NULL, text, title, MB_ICONERROR | MB_YESNO | MB_SETFOREGROUND) == IDYES ? 1 : 0;
}

void OSYS::Beep(int hz, int milliseconds) { ::Beep((DWORD)hz, (DWORD)milliseconds); }
void OSYS::ExitProcess(int code) { ::ExitProcess((UINT)code); }

const char *OSYS::GetEnv(const char *name, char *buffer, int size) {
    DWORD n = GetEnvironmentVariableA(name, buffer, (DWORD)size);
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return NULL;
    if (n >= (DWORD)size)
        buffer[size - 1] = 0;
    return buffer;
}

// ---- Windows version ---------------------------------------------

int OSYS::GetWindowsVersion() {
    int code = OsysWindowsVersionOverride();
    if (code != OSYS_WINDOWSVERSION_SYSTEM)
        return code;
    OSVERSIONINFOA vi;
    memset(&vi, 0, sizeof(vi));
    vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL ok = GetVersionExA(&vi);
#pragma GCC diagnostic pop
    if (!ok)
        return -1;
    if (vi.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 0;
    if (vi.dwMajorVersion < 5)
        return 1;
    if (vi.dwMajorVersion == 5) {
        if (vi.dwMinorVersion == 0)
            return 2;
        if (vi.dwMinorVersion == 1)
            return 3;
        return 4;
    }
    return 5;
}

const char *OSYS::GetWindowsVersionName(int code) {
    switch (code) {
    case 0: return "Windows 95/98";
    case 1: return "Windows NT4";
    case 2: return "Windows 2000";
    case 3: return "Windows XP";
    case 4: return "Windows 2003 family";
    case 5: return "Windows Vista";
    default: return "<unknown>";
    }
}

const char *OSYS::GetWindowsVersionName() { return GetWindowsVersionName(GetWindowsVersion()); }

// ---- resource strings and system names -----------------------------

STRING &OSYS::GetStringFromResource(STRING &out, int id, void *module) {
    if (module == OSYS_RESOURCEMODULE)
        module = ARVEXAPP::GetResourceModule();
    char buffer[1024];
    int n = LoadStringA((HINSTANCE)module, (UINT)id, buffer, (int)sizeof(buffer)); // at most 1023 characters
    if (n <= 0) {
        out.Make(9, "<STR-ERR>");
    } else {
        if (n > (int)sizeof(buffer) - 1)
            n = (int)sizeof(buffer) - 1;
        out.Make(n, buffer);
    }
    out.CodePage = UNICODE_CPSYSTEM;
    LogitLevel(12, "OSYS::GetStringFromResource %d returns %s\n", id, out.Buffer);
    return out;
}

STRING OSYS::GetComputerName() {
    char buffer[256];
    DWORD n = sizeof(buffer);
    if (!::GetComputerNameA(buffer, &n))
        return STRING("<N/A>");
    if (n > sizeof(buffer) - 1)
        n = sizeof(buffer) - 1;
    buffer[n] = 0;
    return STRING(buffer, UNICODE_CPSYSTEM);
}

STRING OSYS::GetUserName() {
    char buffer[257]; // UNLEN + 1
    DWORD n = sizeof(buffer);
    if (!::GetUserNameA(buffer, &n))
        return STRING("");
    buffer[sizeof(buffer) - 1] = 0;
    return STRING(buffer, UNICODE_CPSYSTEM);
}

// ---- special folders ------------------------------------------------

STRING &GetSystemPath(STRING &out, int type) {
    static const char shellfolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    HKEY root = HKEY_CURRENT_USER;
    const char *key = shellfolders;
    const char *value = NULL;
    switch (type) {
    case 0: value = "Programs"; break;
    case 1: value = "Startup"; break;
    case 2:
        root = HKEY_LOCAL_MACHINE;
        key = "Software\\Microsoft\\Windows\\CurrentVersion";
        value = "ProgramFilesDir";
        break;
    case 5: value = "AppData"; break;
    case 6: case 14: case 18: case 19: value = "Personal"; break;
    case 7: value = "My Pictures"; break;
    case 8: value = "Desktop"; break;
    case 9: value = "SendTo"; break;
    case 10: root = HKEY_LOCAL_MACHINE; value = "Common Programs"; break;
    case 11: root = HKEY_LOCAL_MACHINE; value = "Common Startup"; break;
    case 12:
        root = HKEY_LOCAL_MACHINE;
        value = OSYS::GetWindowsVersion() >= 1 ? "Common Documents" : "Common AppData";
        break;
    case 13: root = HKEY_LOCAL_MACHINE; value = "Common AppData"; break;
    default: ARVASSERT(FALSE); break;
    }
    out.Make(0, "");
    out.CodePage = UNICODE_CPSYSTEM;
    // Without a value name only the key's default value could be read: an
    // invalid type ends here with the empty text.
    if (!value)
        return out;

    char data[1024];
    int size = (int)sizeof(data) - 1; // room for a terminator behind unterminated data
    long rc = ERROR_FILE_NOT_FOUND;
    {
        REGISTRY reg(root, key, NULL, REGISTRY_READ);
        if (reg.hKey && reg.ReadBinary(value, data, &size))
            rc = ERROR_SUCCESS;
    }
    if (rc == ERROR_SUCCESS) {
        data[size] = 0;
        char expanded[1024];
        DWORD n = ExpandEnvironmentStringsA(data, expanded, sizeof(expanded));
        if (n == 0 || n > sizeof(expanded))
            rc = ERROR_INSUFFICIENT_BUFFER;
        else
            out.Append(expanded);
    }
    if (rc != ERROR_SUCCESS) {
        ARVASSERTINFO(rc==ERROR_SUCCESS, "GetSystemPath %d", type);
        return out;
    }
    if (out.StrLen > 0 && out.StrLen < 1023 && out.Buffer[out.StrLen - 1] != '\\')
        out.Append("\\");
    return out;
}

// ---- REGISTRY ---------------------------------------------------------

namespace {
// Texts in log lines: a missing one shows as "<NULL>".
const char *LogText(const char *text) { return text ? text : "<NULL>"; }
} // namespace

REGISTRY::REGISTRY(const char *app, const char *basekey, int user) : hKey(NULL), hRoot(NULL) {
    HKEY root;
    if (user == REGISTRY_LOCALMACHINE)
        root = HKEY_LOCAL_MACHINE;
    else if (user == REGISTRY_CURRENTUSER)
        root = HKEY_CURRENT_USER;
    else
        root = (HKEY)(LONG_PTR)user; // predefined keys are sign-extended 32-bit values
    int ok = 1;
    if (app) {
        ARVASSERT(app[0]!='<');
        // "<" marks a missing resource string: no key is created under that name.
        if (app[0] == '<')
            ok = 0;
    }
    if (ok)
        ok = Open(root, basekey, app, REGISTRY_CREATE);
    if (!ok)
        LogitPrint("REGISTRY::Constructor failed for app=%s, basekey=%s, user=%d\n", LogText(app), LogText(basekey),
                   user);
}

REGISTRY::REGISTRY(void *root, const char *basekey, const char *app, int mode) : hKey(NULL), hRoot(NULL) {
    Open(root, basekey, app, mode);
}

REGISTRY::~REGISTRY() {
    Close();
    KeyPath.Free();
}

STRING REGISTRY::MakeKeyPath(const char *basekey, const char *app) {
    STRING path(basekey ? basekey : "");
    if (!app)
        return path;
    if (path.StrLen > 0 && path.Buffer[path.StrLen - 1] != '\\')
        path.Append("\\");
    while (*app == '\\')
        app++;
    path.Append(app);
    while (path.StrLen > 0 && path.Buffer[path.StrLen - 1] == '\\')
        path.Truncate(path.StrLen - 1);
    return path;
}

int REGISTRY::Open(void *root, const char *basekey, const char *app, int mode) {
    Close();
    STRING path = MakeKeyPath(basekey, app);
    HKEY key = NULL;
    LONG rc;
    switch (mode) {
    case REGISTRY_READ:
        rc = RegOpenKeyExA((HKEY)root, path.Buffer, 0, KEY_READ, &key);
        break;
    case REGISTRY_WRITE:
        rc = RegOpenKeyExA((HKEY)root, path.Buffer, 0, KEY_WRITE, &key);
        break;
    case REGISTRY_CREATE: {
        DWORD disposition;
        rc = RegCreateKeyExA((HKEY)root, path.Buffer, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &key,
                             &disposition);
        break;
    }
    default:
        ARVASSERT(FALSE);
        return 0;
    }
    if (rc != ERROR_SUCCESS) {
        LogitLevel(2, "REGISTRY::Open %s mode=%d, error=%d\n", path.Buffer, mode, (int)rc);
        return 0;
    }
    hKey = key;
    hRoot = root;
    KeyPath = path;
    return 1;
}

int REGISTRY::KeyExists(void *root, const char *basekey, const char *app, int mode) {
    STRING path = MakeKeyPath(basekey, app);
    HKEY key = NULL;
    LONG rc = RegOpenKeyExA((HKEY)root, path.Buffer, 0, mode == REGISTRY_READ ? KEY_READ : KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS)
        return 0;
    RegCloseKey(key);
    return 1;
}

int REGISTRY::Write(const char *name, const char *text) {
    text = CheckNullText(text, "REGISTRY::Write");
    if (!text)
        text = "";
    LONG rc = ERROR_INVALID_HANDLE;
    if (hKey)
        rc = RegSetValueExA((HKEY)hKey, name, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text));
    LogitLevel(2, "REGISTRY::Write String value= %s; data=%s, error=%08x\n", LogText(name), text,
               (unsigned int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int REGISTRY::WriteBinary(const char *name, const void *data, int length) {
    LONG rc = ERROR_INVALID_HANDLE;
    if (length < 0 || (!data && length > 0))
        rc = ERROR_INVALID_PARAMETER;
    else if (hKey)
        rc = RegSetValueExA((HKEY)hKey, name, 0, REG_BINARY, (const BYTE *)data, (DWORD)length);
    LogitLevel(2, "REGISTRY::Write binary value= %s, error=%08x\n", LogText(name), (unsigned int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int REGISTRY::Read(const char *name, STRING &out) {
    LONG rc = ERROR_INVALID_HANDLE;
    if (hKey) {
        // First read with 2048 bytes; a larger value is read again with a
        // buffer of its size (again when it grew in between).
        DWORD size = 2048;
        DWORD type = REG_NONE;
        BYTE *data = NULL;
        for (int attempt = 0; attempt < 8; attempt++) {
            BYTE *grown = (BYTE *)realloc(data, size + 1);
            if (!grown) {
                rc = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            data = grown;
            DWORD got = size;
            rc = RegQueryValueExA((HKEY)hKey, name, NULL, &type, data, &got);
            if (rc == ERROR_MORE_DATA) {
                size = got > size ? got : size * 2;
                continue;
            }
            size = got;
            break;
        }
        if (rc == ERROR_SUCCESS) {
            int len = (int)size;
            if (type == REG_SZ)
                while (len > 1 && data[len - 1] == 0)
                    len--;
            out.Make(len, data);
        }
        free(data);
    }
    LogitLevel(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", LogText(name), rc == ERROR_SUCCESS ? 1 : 0,
               (int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int REGISTRY::ReadString(const char *name, STRING &out) { return Read(name, out); }

int REGISTRY::ReadBinary(const char *name, void *buffer, int *size) {
    LONG rc = ERROR_INVALID_HANDLE;
    int given = (size && *size > 0) ? *size : 0;
    if (!buffer || !size)
        rc = ERROR_INVALID_PARAMETER;
    else if (hKey) {
        DWORD got = (DWORD)given;
        rc = RegQueryValueExA((HKEY)hKey, name, NULL, NULL, (BYTE *)buffer, &got);
        if (rc == ERROR_SUCCESS) {
            *size = (int)got;
            if ((int)got < given)
                ((char *)buffer)[got] = 0;
        }
    }
    if (rc != ERROR_SUCCESS && size)
        *size = 0;
    LogitLevel(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", LogText(name), rc == ERROR_SUCCESS ? 1 : 0,
               (int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int REGISTRY::DeleteValue(const char *name) {
    LONG rc = ERROR_INVALID_HANDLE;
    if (hKey)
        rc = RegDeleteValueA((HKEY)hKey, name);
    LogitLevel(2, "REGISTRY::delete value= %s, error=%d\n", LogText(name), (int)rc);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int REGISTRY::EnumValues(STRINGARRAY &names) {
    names.Clear();
    if (!hKey)
        return 0;
    for (DWORD i = 0;; i++) {
        char name[512]; // value names of up to 511 characters
        DWORD len = sizeof(name);
        LONG rc = RegEnumValueA((HKEY)hKey, i, name, &len, NULL, NULL, NULL, NULL);
        if (rc == ERROR_MORE_DATA)
            continue; // a longer name is not listed
        if (rc != ERROR_SUCCESS)
            break;
        names.AddItem(STRING(name, UNICODE_CPSYSTEM));
    }
    return names.GetItemCount();
}

void REGISTRY::Close() {
    if (hKey)
        RegCloseKey((HKEY)hKey);
    hKey = NULL;
}

// ---- DLLINTERFACE --------------------------------------------------

namespace {
void CopyName(char *to, const char *from) { // to holds 128 bytes
    if (!from)
        from = "";
    size_t n = strlen(from);
    if (n > 127)
        n = 127;
    memcpy(to, from, n);
    to[n] = 0;
}
} // namespace

DLLINTERFACE::DLLINTERFACE(const char *dllname, const char *functionname, int quiet)
    : hdll(NULL), Quiet(quiet), DefaultFunction(NULL) {
    FunctionName[0] = 0;
    DllName[0] = 0;
    LogitPrint("DLLINTERFACE::DLLINTERFACE dllname= %s\n", LogText(dllname));
    if (dllname)
        Load(dllname, functionname);
    LogitPrint("DLLINTERFACE::DLLINTERFACE done, hdll= %p\n", hdll);
}

DLLINTERFACE::~DLLINTERFACE() {
    LogitPrint("DLLINTERFACE::~DLLINTERFACE this->DllName= %s\n", DllName);
    Unload();
    LogitPrint("DLLINTERFACE::~DLLINTERFACE\n");
}

int DLLINTERFACE::Load(const char *dllname, const char *functionname) {
    LogitPrint("DLLINTERFACE::Load %s %s\n", LogText(dllname), LogText(functionname));
    Unload();
    CopyName(DllName, dllname);
    CopyName(FunctionName, functionname);
    if (dllname)
        hdll = LoadLibraryA(dllname);
    int ok = hdll != NULL;
    if (hdll && functionname) {
        DefaultFunction = (void *)GetProcAddress((HMODULE)hdll, functionname);
        ok = DefaultFunction != NULL;
    }
    LogitPrint("DLLINTERFACE::Load returns %d\n", ok);
    return ok;
}

void *DLLINTERFACE::GetFunction(const char *functionname) {
    const char *shown = functionname ? functionname : FunctionName;
    if (!Quiet)
        LogitPrint("DLLINTERFACE::GetFunction %s from %s\n", shown, DllName);
    void *fn = NULL;
    if (!functionname)
        fn = DefaultFunction;
    else if (hdll)
        fn = (void *)GetProcAddress((HMODULE)hdll, functionname);
    if (!Quiet)
        LogitPrint("DLLINTERFACE::GetFunction %s for %p returns %p\n", shown, hdll, fn);
    return fn;
}

void DLLINTERFACE::Unload() {
    LogitPrint("DLLINTERFACE::Unload this->DllName= %s\n", DllName);
    FunctionName[0] = 0;
    DefaultFunction = NULL;
    if (hdll) {
        LogitPrint("DLLINTERFACE::Unload free library %p (%s)\n", hdll, DllName);
        FreeLibrary((HMODULE)hdll);
        hdll = NULL;
    }
    LogitPrint("DLLINTERFACE::Unload done\n");
}

// ---- NULLDACL ------------------------------------------------------------

static_assert(sizeof(OSYSSECURITYATTRIBUTES) == sizeof(SECURITY_ATTRIBUTES), "layout of SECURITY_ATTRIBUTES");
static_assert(offsetof(OSYSSECURITYATTRIBUTES, lpSecurityDescriptor) ==
                  offsetof(SECURITY_ATTRIBUTES, lpSecurityDescriptor),
              "layout of SECURITY_ATTRIBUTES");
static_assert(offsetof(OSYSSECURITYATTRIBUTES, bInheritHandle) == offsetof(SECURITY_ATTRIBUTES, bInheritHandle),
              "layout of SECURITY_ATTRIBUTES");

NULLDACL::NULLDACL() : Descriptor(NULL), Success(0) {
    LogitLevel(2, "NULLDACL::NULLDACL\n");
    memset(&Attributes, 0, sizeof(Attributes));
    // Objects made with these attributes (the network mode's mailslot) must
    // accept writes from every user's processes. An empty (NULL) access list
    // would also let anybody change the object's permissions and owner, so
    // the list grants everyone (and anonymous logons) write access only, and
    // the system and administrators full access. The handles are not
    // inherited by the programs this process starts.
    // 0x120196: the file write rights plus FILE_READ_ATTRIBUTES, which every
    // CreateFile asks for along with what the caller wants.
    static const char kAccess[] = "D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x120196;;;WD)(A;;0x120196;;;AN)";
    // Looked up by name: Windows before 2000 has no access-list texts (and
    // 9x no access lists at all), and the 32-bit libraries load there too.
    typedef BOOL(WINAPI * CONVERTFN)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR *, PULONG);
    typedef BOOL(WINAPI * VALIDFN)(PSECURITY_DESCRIPTOR);
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    CONVERTFN convert =
        advapi ? (CONVERTFN)(void *)GetProcAddress(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA")
               : NULL;
    VALIDFN isvalid = advapi ? (VALIDFN)(void *)GetProcAddress(advapi, "IsValidSecurityDescriptor") : NULL;
    PSECURITY_DESCRIPTOR sd = NULL;
    if (!convert || !isvalid) {
        LogitLevel(2, "NULLDACL::NULLDACL the system has no access-list texts\n");
    } else if (!convert(kAccess, SDDL_REVISION_1, &sd, NULL)) {
        if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
            ARVASSERTQUIET(FALSE, "NULLDACL::LocalAlloc() failed");
        else
            ARVASSERTQUIET(FALSE, "NULLDACL::InitializeSecurityDescriptor() failed");
    } else if (!isvalid(sd)) {
        ARVASSERTQUIET(FALSE, "NULLDACL::SetSecurityDescriptorDacl() failed");
    } else {
        Success = 1;
    }
    Descriptor = sd; // allocated from the local heap, freed with LocalFree
    Attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
    Attributes.lpSecurityDescriptor = Descriptor;
    Attributes.bInheritHandle = FALSE;
    LogitLevel(2, "NULLDACL::NULLDACL created, success==%d\n", Success);
}

NULLDACL::~NULLDACL() {
    if (Descriptor)
        LocalFree(Descriptor);
    Descriptor = NULL;
}

// ---- threads ------------------------------------------------------------------

namespace {

struct THREADSTART {
    OSYSTHREADFUNCTION Fn;
    void *Parm;
};

unsigned __stdcall ThreadTrampoline(void *p) {
    THREADSTART start = *(THREADSTART *)p;
    free(p);
    OSYS::ThreadInit();
    return start.Fn(start.Parm);
}

// The stack size handed to the runtime is the stack committed at the start;
// the reserve, up to which the stack grows, is the program's.
HANDLE StartThread(OSYSTHREADFUNCTION fn, void *parm, unsigned *tid) {
    *tid = 0;
    ARVASSERT(fn!=NULL);
    if (!fn)
        return NULL;
    THREADSTART *start = (THREADSTART *)malloc(sizeof(THREADSTART));
    if (!start)
        return NULL;
    start->Fn = fn;
    start->Parm = parm;
    HANDLE h = (HANDLE)_beginthreadex(NULL, OSYS_THREADSTACKSIZE, ThreadTrampoline, start, 0, tid);
    if (!h) {
        LogitPrint("OSYS::CreateThread failed %s\n", OSYS::GetLastErrorString().Buffer);
        free(start);
    }
    return h;
}

} // namespace

void *OSYS::CreateThread(OSYSTHREADFUNCTION fn, void *parm) {
    unsigned tid;
    HANDLE h = StartThread(fn, parm, &tid);
    LogitPrint("OSYS::CreateThread returned hthread= %p, tid= %04x\n", (void *)h, tid);
    return h;
}

void *OSYS::CreateThreadWithParm(OSYSTHREADFUNCTION fn, void *window, void *parm) {
    OSYSTHREADPARM *pparm = (OSYSTHREADPARM *)malloc(sizeof(OSYSTHREADPARM));
    ARVASSERT(pparm);
    if (!pparm)
        return NULL;
    pparm->Marker = OSYS_THREADPARM_MARKER;
    pparm->pWindow = window;
    pparm->Parm = parm;
    unsigned tid;
    HANDLE h = StartThread(fn, pparm, &tid);
    if (!h)
        free(pparm); // no thread takes it over
    LogitPrint("OSYS::CreateThreadWithParm returned %p, tid= %04x\n", (void *)h, tid);
    return h;
}

int OSYS::WaitThread(void *hthread, int milliseconds) {
    if (milliseconds != 0)
        LogitPrint("OSYS::WaitThread hthread=%p, timeout=%d\n", hthread, milliseconds);
    ARVASSERT(hthread!=NULL);
    if (!hthread)
        return 0;
    DWORD rc = WaitForSingleObject((HANDLE)hthread, milliseconds < 0 ? INFINITE : (DWORD)milliseconds);
    if (rc == WAIT_OBJECT_0) {
        CloseHandle((HANDLE)hthread);
        return 1;
    }
    if (milliseconds != 0)
        LogitPrint("OSYS::WaitThread hthread=%p timeout=%d failed %s\n", hthread, milliseconds,
                   GetLastErrorString().Buffer);
    return 0;
}

int OSYS::GetThreadExitCode(void *hthread, unsigned long *code) {
    if (!hthread || WaitForSingleObject((HANDLE)hthread, 0) != WAIT_OBJECT_0)
        return 0;
    DWORD c = 0;
    if (!GetExitCodeThread((HANDLE)hthread, &c))
        return 0;
    if (code)
        *code = c;
    return 1;
}

void OSYS::CloseThreadHandle(void *hthread) {
    if (hthread)
        CloseHandle((HANDLE)hthread);
}

void OSYS::KillThread(void *hthread) {
    ARVASSERT(hthread!=NULL);
    if (!hthread)
        return;
    LogitPrint("OSYS::KillThread hthread=%p\n", hthread);
    DWORD id = IdOfThread((HANDLE)hthread);
    TerminateThread((HANDLE)hthread, OSYS_THREAD_KILLED);
    // The locks it owned are abandoned once it has ended; the handle, still
    // open, keeps its id from going to another thread meanwhile. A system
    // that cannot tell a thread's id from its handle leaves them held.
    if (id && WaitForSingleObject((HANDLE)hthread, 5000) == WAIT_OBJECT_0)
        MUTEXSEM::AbandonLocksOfThread(id);
    CloseHandle((HANDLE)hthread);
}

// ---- programs and documents ---------------------------------------------------------

static_assert(sizeof(OSYSPROCESSINFO) == sizeof(PROCESS_INFORMATION), "layout of PROCESS_INFORMATION");
static_assert(offsetof(OSYSPROCESSINFO, ProcessId) == offsetof(PROCESS_INFORMATION, dwProcessId),
              "layout of PROCESS_INFORMATION");

namespace {
const char *Shown(const char *text) { return text ? text : "<NULL>"; }
} // namespace

int OSYS::StartProgram(const char *program, const char *arguments, const char *workdir, const char *title, int flags,
                       OSYSPROCESSINFO *process, int *exitcode) {
    int wait = (flags & OSYS_START_WAIT) ? 1 : 0;
    DWORD step = (wait && (flags & OSYS_START_DISPATCH)) ? 10 : INFINITE;
    if (exitcode)
        *exitcode = OSYS_EXITCODE_UNKNOWN;
    if (process)
        memset(process, 0, sizeof(*process));
    if (!program) {
        LogitPrint("OSYS::StartProgram without a program\n");
        return 0;
    }

    int show = SW_SHOWNORMAL;
    if (flags & OSYS_START_HIDDEN)
        show = SW_HIDE;
    else if (flags & OSYS_START_MINIMIZED)
        show = SW_SHOWMINNOACTIVE;
    else if (flags & OSYS_START_MAXIMIZED)
        show = SW_SHOWMAXIMIZED;
    if (program[0] == '*') {
        show = SW_SHOWMINNOACTIVE;
        program++;
    } else if (program[0] == '#') {
        show = SW_HIDE;
        program++;
    }
    LogitPrint("OSYS::StartProgram %s %s (sync= %d)\n", program, Shown(arguments), wait);

    // The program is always quoted: unquoted, a path with blanks would start
    // whatever program its first words name.
    char cmdline[1024];
    int quoted = program[0] == '"';
    int n;
    if (arguments && arguments[0])
        n = snprintf(cmdline, sizeof(cmdline), quoted ? "%s %s" : "\"%s\" %s", program, arguments);
    else
        n = snprintf(cmdline, sizeof(cmdline), quoted ? "%s" : "\"%s\"", program);
    // A cut command line or working folder would start something else.
    if (n < 0 || n >= (int)sizeof(cmdline)) {
        LogitPrint("OSYS::StartProgram command line too long (%d characters)\n", n);
        return 0;
    }
    if (workdir && !workdir[0])
        workdir = NULL;
    if (workdir && strlen(workdir) > 1023) {
        LogitPrint("OSYS::StartProgram working folder too long\n");
        return 0;
    }
    char titlebuffer[256];
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    if (title) {
        SafeSnprintf(titlebuffer, sizeof(titlebuffer), "%s", title);
        si.lpTitle = titlebuffer;
    }
    if (show != SW_SHOWNORMAL) {
        si.dwFlags |= STARTF_USESHOWWINDOW;
        si.wShowWindow = (WORD)show;
    }
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof(pi));
    BOOL ok = CreateProcessA(NULL, cmdline, NULL, NULL, FALSE, 0, NULL, workdir, &si, &pi);
    LogitPrint("OSYS::StartProgram rc= %d\n", (int)ok);
    if (!ok) {
        LogitPrint("OSYS::StartProgram getlasterrorstring returned %s\n", GetLastErrorString().Buffer);
        return 0;
    }

    if (wait) {
        if (step == INFINITE) {
            WaitForSingleObject(pi.hProcess, INFINITE);
        } else {
            while (WaitForSingleObject(pi.hProcess, step) == WAIT_TIMEOUT)
                WinProcessMessages(42);
        }
        if (exitcode) {
            DWORD code = 0;
            if (GetExitCodeProcess(pi.hProcess, &code)) {
                *exitcode = (int)code;
            } else {
                *exitcode = OSYS_EXITCODE_UNKNOWN;
                LogitPrint("OSYS::StartProgram GetExitCodeProcess returned %d/%s\n", 0, GetLastErrorString().Buffer);
            }
        }
    }
    int result = 1;
    if (process) {
        process->hProcess = pi.hProcess;
        process->hThread = pi.hThread;
        process->ProcessId = pi.dwProcessId;
        process->ThreadId = pi.dwThreadId;
    } else {
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    LogitPrint("StartProgram done ok= %d\n", result);
    return result;
}

int RunProgram(const char *program, const char *arguments, const char *title, int wait) {
    return OSYS::StartProgram(program, arguments, NULL, title, wait ? OSYS_START_WAIT : 0, NULL, NULL);
}

int OSYS::ShellExecuteRun(void *owner, const char *program, const char *parameters, const char *workdir) {
    LogitPrint("OSYS::ShellExecuteRun owner= %p, program= %s, parm= %s, workdir= %s\n", owner, Shown(program),
               Shown(parameters), Shown(workdir));
    // No error box: the program may run unattended (as a service).
    SHELLEXECUTEINFOA sei;
    memset(&sei, 0, sizeof(sei));
    sei.cbSize = sizeof(sei);
    sei.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    sei.hwnd = (HWND)owner;
    sei.lpVerb = "open";
    sei.lpFile = program;
    sei.lpParameters = parameters;
    sei.lpDirectory = workdir;
    sei.nShow = SW_SHOWNORMAL;
    BOOL done = program ? ShellExecuteExA(&sei) : FALSE;
    int rc = (int)(INT_PTR)sei.hInstApp;
    int ok = (done && rc > 32) ? 1 : 0;
    LogitPrint("OSYS::ShellExecuteRun rc= %d (ok= %d)\n", rc, ok);
    return ok;
}

int OSYS::ShellOpen(const char *file, void *owner) {
    STRING folder = GetCurrentDirectory();
    return ShellExecuteRun(owner, file, NULL, folder.Buffer);
}

// ---- system ----------------------------------------------------------------------------

int OSYS::EnableShutdownPrivilege() {
    HANDLE token = NULL;
    BOOL ok = OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token);
    TOKEN_PRIVILEGES tp;
    memset(&tp, 0, sizeof(tp));
    if (ok)
        ok = LookupPrivilegeValueA(NULL, "SeShutdownPrivilege", &tp.Privileges[0].Luid);
    if (ok) {
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        // Success with ERROR_NOT_ALL_ASSIGNED means the token lacks the privilege.
        ok = AdjustTokenPrivileges(token, FALSE, &tp, 0, NULL, NULL) && ::GetLastError() == ERROR_SUCCESS;
    }
    if (token)
        CloseHandle(token);
    ARVASSERT(ok);
    return ok ? 1 : 0;
}

void OSYS::ShutdownWindows(int reboot) {
    LogitPrint("OSYS::ShutdownWindows reboot= %d\n", reboot);
    EnableShutdownPrivilege();
    UINT how = reboot ? EWX_REBOOT : (EWX_SHUTDOWN | EWX_POWEROFF);
    BOOL ok = ExitWindowsEx(how, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_FLAG_PLANNED);
    LogitPrint("OSYS::ShutdownWindows requested, ok= %d\n", (int)ok);
}

int OSYS::SetAutostart(const char *name, const char *command) {
    ARVASSERT(name!=NULL);
    if (!name)
        return 0;
    HKEY key = NULL;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, NULL,
                              REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, NULL, &key, NULL);
    if (rc != ERROR_SUCCESS) {
        LogitPrint("OSYS::SetAutostart cannot open the key, error= %d\n", (int)rc);
        return 0;
    }
    if (!command) {
        rc = RegDeleteValueA(key, name);
        LogitPrint("OSYS::SetAutostart %s removed, error= %d\n", name, (int)rc);
    } else {
        STRING self = GetProgramPath();
        STRING value;
        if (command == OSYS_AUTOSTART_SELF || StringICompare(command, "<ownfile>", 1) == 0 ||
            StringICompare(command, "<self>", 1) == 0 || StringICompare(command, self.Buffer, 1) == 0) {
            value.Printf("\"%s\"", self.Buffer ? self.Buffer : "");
        } else {
            value = STRING(command);
        }
        // Stored with its terminating zero: the shell reads the value as it stands.
        rc = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)value.Buffer, (DWORD)value.StrLen + 1);
        LogitPrint("OSYS::SetAutostart %s= %s, error= %d\n", name, value.Buffer, (int)rc);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

STRING OSYS::GetProgramPath() {
    DWORD size = MAX_PATH;
    for (;;) {
        char *buffer = (char *)malloc(size);
        if (!buffer)
            return STRING("");
        DWORD n = GetModuleFileNameA(NULL, buffer, size);
        if (n < size) {
            STRING path(n > 0 ? buffer : "", UNICODE_CPSYSTEM);
            free(buffer);
            return path;
        }
        free(buffer);
        if (size >= 32768)
            return STRING("");
        size *= 2;
    }
}

int OSYS::WakeupHarddisk(const char *folder) {
    static const char name[] = "wakeup_harddisk.tmp";
    char path[1024];
    if (folder && strlen(folder) + sizeof(name) + 1 > sizeof(path))
        return 0;
    JoinPath(folder, name, path, (int)sizeof(path));
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_WRITE_THROUGH, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    BOOL ok = WriteFile(h, "Time to Wakeup", 14, &written, NULL) && written == 14;
    CloseHandle(h);
    DeleteFileA(path);
    return ok ? 1 : 0;
}

namespace {
BOOL CALLBACK CloseVisibleWindow(HWND hwnd, LPARAM) {
    if (IsWindowVisible(hwnd))
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
    return TRUE;
}
} // namespace

void OSYS::WakeupScreensaver() {
    LogitPrint("OSYS::WakeupScreensaver\n");
    if (GetWindowsVersion() == 1) {
        // Desktops are looked up by name: Windows 9x has none, and the
        // 32-bit libraries load there too.
        typedef HDESK(WINAPI * OPENFN)(LPCSTR, DWORD, BOOL, ACCESS_MASK);
        typedef BOOL(WINAPI * ENUMFN)(HDESK, WNDENUMPROC, LPARAM);
        typedef BOOL(WINAPI * CLOSEFN)(HDESK);
        HMODULE user = GetModuleHandleA("user32.dll");
        OPENFN open = user ? (OPENFN)(void *)GetProcAddress(user, "OpenDesktopA") : NULL;
        ENUMFN enumwindows = user ? (ENUMFN)(void *)GetProcAddress(user, "EnumDesktopWindows") : NULL;
        CLOSEFN close = user ? (CLOSEFN)(void *)GetProcAddress(user, "CloseDesktop") : NULL;
        HDESK desk = open && enumwindows && close
                         ? open("Screen-saver", 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_WRITEOBJECTS)
                         : NULL;
        if (desk) {
            enumwindows(desk, CloseVisibleWindow, 0);
            close(desk);
        }
        SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, NULL, SPIF_SENDWININICHANGE);
        return;
    }
    keybd_event(VK_SHIFT, 0x45, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(VK_SHIFT, 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

void OSYS::SetScrollLock(int state) { KEYBOARD::Instance()->SetLockKey(VK_SCROLL, state); }

int OSYS::PlaySound(const char *file, int flags) {
    return ::PlaySoundA(file, NULL, (DWORD)flags | SND_FILENAME | SND_NOWAIT | SND_NODEFAULT | SND_SYNC) ? 1 : 0;
}

void OSYS::PlaySystemSound() {
    ::PlaySoundA((LPCSTR)SND_ALIAS_SYSTEMDEFAULT, NULL, SND_ALIAS_ID | SND_ASYNC | SND_NOWAIT);
}

unsigned long OSYS::GetSysColor(int index) { return ::GetSysColor(index); }

int OSYS::SetCurrentDirectory(const char *folder) {
    if (!folder)
        return 0;
    return ::SetCurrentDirectoryA(folder) ? 1 : 0;
}

STRING OSYS::GetCurrentDirectory() {
    DWORD size = ::GetCurrentDirectoryA(0, NULL);
    if (size == 0)
        return STRING("");
    char *buffer = (char *)malloc(size + 1);
    if (!buffer)
        return STRING("");
    DWORD n = ::GetCurrentDirectoryA(size + 1, buffer);
    STRING folder((n > 0 && n <= size) ? buffer : "", UNICODE_CPSYSTEM);
    free(buffer);
    return folder;
}

STRING OSYS::GetLastErrorString(long code) {
    DWORD saved = ::GetLastError();
    DWORD c = code == OSYS_LASTERROR ? saved : (DWORD)code;
    char *text = NULL;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             NULL, c, 0, (LPSTR)&text, 0, NULL);
    STRING result;
    if (n == 0 || !text) {
        result = STRING("<no error>");
    } else {
        if (n > 255)
            n = 255;
        while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'))
            n--;
        result.Make((int)n, text);
        result.CodePage = UNICODE_CPSYSTEM;
    }
    if (text)
        LocalFree(text);
    ::SetLastError(saved);
    return result;
}

// ---- the system's clock, time zone and unique-id store -------------------------------------

namespace {

const long long kEpochTicks = 116444736000000000LL; // 1601 to 1970 in 100 ns ticks
const long long kTicksPerSecond = 10000000LL;

long long TicksOf(const FILETIME &ft) { return (long long)(((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime); }

long long SystemNow() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (TicksOf(ft) - kEpochTicks) / kTicksPerSecond;
}

int SystemPerformance(long long *counter, long long *frequency) {
    LARGE_INTEGER c, f;
    if (!QueryPerformanceCounter(&c) || !QueryPerformanceFrequency(&f))
        return 0;
    *counter = c.QuadPart;
    *frequency = f.QuadPart;
    return 1;
}

// The zone's offset with the daylight-saving rule of the moment's own date.
long SystemZoneOffset(long long utc) {
    if (utc < -11644473600LL || utc > 910670515199LL - 2 * 86400)
        return 0;
    long long ticks = (utc * kTicksPerSecond) + kEpochTicks;
    FILETIME fu;
    fu.dwLowDateTime = (DWORD)(ticks & 0xFFFFFFFF);
    fu.dwHighDateTime = (DWORD)((ULONGLONG)ticks >> 32);
    SYSTEMTIME su, sl;
    FILETIME fl;
    // Looked up by name: Windows 9x lacks it, and the 32-bit libraries load
    // there too; there the offset of the moment's own rule is not known and
    // the present one stands for it.
    typedef BOOL(WINAPI * TOLOCALFN)(LPTIME_ZONE_INFORMATION, LPSYSTEMTIME, LPSYSTEMTIME);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    TOLOCALFN tolocal = kernel ? (TOLOCALFN)(void *)GetProcAddress(kernel, "SystemTimeToTzSpecificLocalTime") : NULL;
    if (!tolocal) {
        if (!FileTimeToLocalFileTime(&fu, &fl))
            return 0;
        return (long)((TicksOf(fl) - ticks) / kTicksPerSecond);
    }
    if (!FileTimeToSystemTime(&fu, &su) || !tolocal(NULL, &su, &sl) || !SystemTimeToFileTime(&sl, &fl))
        return 0;
    return (long)((TicksOf(fl) - ticks) / kTicksPerSecond);
}

void *IdRoot() {
    return REGISTRY::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Arvex", NULL, REGISTRY_WRITE) ? (void *)HKEY_LOCAL_MACHINE
                                                                                           : (void *)HKEY_CURRENT_USER;
}

unsigned long SystemLoadIdCounter() {
    REGISTRY reg(IdRoot(), "Software\\Arvex", NULL, REGISTRY_CREATE);
    unsigned char data[4];
    int size = (int)sizeof(data);
    if (!reg.hKey || !reg.ReadBinary("UniqueId", data, &size) || size != 4)
        return 0;
    return (unsigned long)data[0] | ((unsigned long)data[1] << 8) | ((unsigned long)data[2] << 16) |
           ((unsigned long)data[3] << 24);
}

void SystemStoreIdCounter(unsigned long counter) {
    REGISTRY reg(IdRoot(), "Software\\Arvex", NULL, REGISTRY_CREATE);
    unsigned char data[4] = {(unsigned char)(counter & 0xFF), (unsigned char)((counter >> 8) & 0xFF),
                             (unsigned char)((counter >> 16) & 0xFF), (unsigned char)((counter >> 24) & 0xFF)};
    if (reg.hKey)
        reg.WriteBinary("UniqueId", data, 4);
}

const OSYSCLOCK gSystemClock = {SystemNow, SystemPerformance, SystemZoneOffset, SystemLoadIdCounter,
                                SystemStoreIdCounter};

void ToSystemRecord(const OSYSTIME &t, SYSTEMTIME *st) {
    st->wYear = (WORD)t.Year;
    st->wMonth = (WORD)t.Month;
    st->wDayOfWeek = (WORD)t.DayOfWeek;
    st->wDay = (WORD)t.Day;
    st->wHour = (WORD)t.Hour;
    st->wMinute = (WORD)t.Minute;
    st->wSecond = (WORD)t.Second;
    st->wMilliseconds = (WORD)t.Milliseconds;
}

} // namespace

const OSYSCLOCK *OSYS::SystemClock() { return &gSystemClock; }

void TimeToSystemTime(long long time, struct _SYSTEMTIME *out) {
    if (out)
        ToSystemRecord(TimeToSystemTime(time), out);
}

long long SystemTimeToTime(const struct _SYSTEMTIME &local) {
    OSYSTIME t;
    t.Year = local.wYear;
    t.Month = local.wMonth;
    t.Day = local.wDay;
    t.Hour = local.wHour;
    t.Minute = local.wMinute;
    t.Second = local.wSecond;
    t.Milliseconds = local.wMilliseconds;
    t.DayOfWeek = local.wDayOfWeek;
    return SystemTimeToTime(t);
}

// ---- date and time texts of the user's locale ---------------------------------------------

namespace {

STRING DatePart(const SYSTEMTIME &st) {
    char buffer[128];
    if (st.wYear == 0 || GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, NULL, buffer, sizeof(buffer)) == 0)
        return STRING("<error>");
    return STRING(buffer, UNICODE_CPSYSTEM);
}

STRING TimePart(const SYSTEMTIME &st, const char *format) {
    char buffer[128];
    if (st.wYear == 0 || GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, format, buffer, sizeof(buffer)) == 0)
        return STRING("<error>");
    return STRING(buffer, UNICODE_CPSYSTEM);
}

} // namespace

STRING OSYS::GetDateString() {
    SYSTEMTIME st;
    TimeToSystemTime(0, &st);
    return DatePart(st);
}

STRING OSYS::GetTimeString() {
    SYSTEMTIME st;
    TimeToSystemTime(0, &st);
    char format[96];
    int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, format, sizeof(format));
    return TimePart(st, (n > 1) ? format : "HH:mm:ss");
}

STRING OSYS::GetDateTimeString(long long time) {
    SYSTEMTIME st;
    TimeToSystemTime(time, &st);
    STRING text = DatePart(st);
    text.Append("  ");
    text.AppendString(TimePart(st, "HH:mm:ss"));
    return text;
}
