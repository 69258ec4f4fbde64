// Host counterpart of osys_win32.cpp: the locks, threads and system services
// on POSIX, so that the platform-neutral modules build and run natively
// (sanitizers, fuzzers). Behaviour follows the Windows layer where tests can
// see it. Date and time texts use the ISO forms (the host has no user locale
// formats).
#include "merrow/base/osys.h"
#include "merrow/base/arvex.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// Obtain and Wait keep their outcome in these codes, where 0 means success, so the log shows why a
// wait ended. Callers see only 1 for success or 0 for failure or timeout.
#define WAIT_FAILED 0xFFFFFFFFUL
#define WAIT_TIMEOUT 258UL

namespace {

// A recursive mutex with a timed wait, built from a plain mutex and a condition. m guards the
// other fields only briefly; the semaphore itself is held while count is above 0. owner has a
// meaning only then, so test count before owner.
struct POSIXMUTEX {
    pthread_mutex_t m;
    pthread_cond_t c;
    pthread_t owner;
    int count;
};

// The state stays set until Reset clears it: Wait does not consume it, so one Set lets all present
// waiters and later ones through.
struct POSIXEVENT {
    pthread_mutex_t m;
    pthread_cond_t c;
    int set;
};

// Turns a timeout into an absolute time, so a wait loop can reuse it after a spurious wake-up
// without waiting longer in total. ms must not be negative. Example: 2500 ms from 10.7 s gives 12
// s and 1200000000 ns, which the carry turns into 13.2 s. One carry is enough, since both
// nanosecond parts are below one second.
void DeadlineIn(int ms, struct timespec *ts) {
    clock_gettime(CLOCK_MONOTONIC, ts);
    ts->tv_sec += ms / 1000;
    ts->tv_nsec += (long)(ms % 1000) * 1000000L;
    if (ts->tv_nsec >= 1000000000L) {
        ts->tv_sec++;
        ts->tv_nsec -= 1000000000L;
    }
}

// The condition must use the same clock as DeadlineIn. By default pthread_cond_timedwait measures
// against the realtime clock, and a monotonic deadline would then lie far in the past and end the
// wait at once. It also keeps changes of the wall clock from stretching or cutting a wait.
void InitMonotonicCond(pthread_cond_t *c) {
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(c, &a);
    pthread_condattr_destroy(&a);
}

} // namespace

// ---- MUTEXSEM ---------------------------------------------------------------

MUTEXSEM::MUTEXSEM(int initiallyowned, const char *name, int silent)
    : hmux(NULL), GuiThreadId(0), Silent(silent) {
    POSIXMUTEX *pm = new POSIXMUTEX;
    pthread_mutex_init(&pm->m, NULL);
    InitMonotonicCond(&pm->c);
    // owner stays unset here, which is harmless because it is read only when count is above 0.
    pm->count = 0;
    if (initiallyowned) {
        pm->owner = pthread_self();
        pm->count = 1;
    }
    hmux = pm;
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::MUTEXSEM created %p, name= %s\n", hmux, name ? name : "<NULL>");
    ARVASSERT(this->hmux);
}

MUTEXSEM::~MUTEXSEM() {
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::MUTEXSEM delete %p\n", hmux);
    POSIXMUTEX *pm = (POSIXMUTEX *)hmux;
    hmux = NULL;
    if (pm) {
        pthread_cond_destroy(&pm->c);
        pthread_mutex_destroy(&pm->m);
        delete pm;
    }
}

// A negative timeout waits without limit, 0 tries once, and a positive value limits the wait. A
// thread that already owns the semaphore gets it again at once and must call Release once for each
// successful Obtain. A call on the thread named by GuiThreadId goes through WinObtain first.
int MUTEXSEM::Obtain(int milliseconds) {
    if (GuiThreadId != 0 && GuiThreadId == OSYS::GetCurrentThreadId())
        return WinObtain(milliseconds);
    POSIXMUTEX *pm = (POSIXMUTEX *)hmux;
    unsigned long rc;
    if (!pm) {
        rc = WAIT_FAILED;
        ARVASSERT(rc!=WAIT_FAILED);
        return 0;
    }
    struct timespec ts;
    if (milliseconds >= 0)
        DeadlineIn(milliseconds, &ts);
    pthread_mutex_lock(&pm->m);
    pthread_t self = pthread_self();
    rc = 0;
    // The condition is tested again after each wake-up: Release wakes all waiters, but only the
    // first to get m finds count at 0, and the others go back to waiting.
    while (pm->count > 0 && !pthread_equal(pm->owner, self)) {
        if (milliseconds < 0) {
            pthread_cond_wait(&pm->c, &pm->m);
        } else if (pthread_cond_timedwait(&pm->c, &pm->m, &ts) == ETIMEDOUT) {
            // The semaphore may have been released just as the time ran out. It counts as a
            // timeout only if another thread still holds it; otherwise rc stays 0 and the
            // semaphore is taken below.
            if (pm->count > 0 && !pthread_equal(pm->owner, self))
                rc = WAIT_TIMEOUT;
            break;
        }
    }
    if (rc == 0) {
        // Still under m, so no other thread can slip in between the test of count and the change
        // of owner. For a nested Obtain this rewrites the same owner and raises count, for example
        // from 1 to 2.
        pm->owner = self;
        pm->count++;
    }
    pthread_mutex_unlock(&pm->m);
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::Obtain %p rc= %d\n", hmux, (int)rc);
    return rc == 0 ? 1 : 0;
}

int MUTEXSEM::WinObtain(int milliseconds) {
    // No window messages to dispatch on the host: a plain wait.
    if (!hmux)
        return 0;
    unsigned long gui = GuiThreadId;
    // With GuiThreadId cleared, Obtain takes its ordinary path. Otherwise it would see the same
    // thread id and call back here without end. The old value is put back whether or not the wait
    // succeeded.
    GuiThreadId = 0;
    int rc = Obtain(milliseconds);
    GuiThreadId = gui;
    return rc;
}

// Only the owning thread can release. A call from another thread, or on a free semaphore, leaves
// the state unchanged and raises the assertion.
void MUTEXSEM::Release() {
    POSIXMUTEX *pm = (POSIXMUTEX *)hmux;
    int ok = 0;
    if (pm) {
        pthread_mutex_lock(&pm->m);
        if (pm->count > 0 && pthread_equal(pm->owner, pthread_self())) {
            ok = 1;
            // Waiters are woken only when the outermost Obtain is undone. After two Obtains the
            // first Release lowers count to 1 and the semaphore stays held.
            if (--pm->count == 0)
                pthread_cond_broadcast(&pm->c);
        }
        pthread_mutex_unlock(&pm->m);
    }
    if (!Silent)
        LogitLevel(11, "MUTEXSEM::Release %p rc= %d\n", hmux, ok);
    ARVASSERTINFO(ok, "handle= %p", hmux);
}

// ---- EVENTSEM ---------------------------------------------------------------

EVENTSEM::EVENTSEM(int initiallyset) : hev(NULL) {
    POSIXEVENT *pe = new POSIXEVENT;
    pthread_mutex_init(&pe->m, NULL);
    InitMonotonicCond(&pe->c);
    pe->set = initiallyset ? 1 : 0;
    hev = pe;
    LogitLevel(7, "EVENTSEM::EVENTSEM created %p\n", hev);
    ARVASSERT(this->hev);
}

EVENTSEM::~EVENTSEM() {
    POSIXEVENT *pe = (POSIXEVENT *)hev;
    hev = NULL;
    int ok = pe != NULL;
    if (pe) {
        pthread_cond_destroy(&pe->c);
        pthread_mutex_destroy(&pe->m);
        delete pe;
    }
    LogitLevel(12, "EVENTSEM::~EVENTSEM deleted %p, ok= %d\n", (void *)pe, ok);
    ARVASSERTINFO(ok, "handle= %p", (void *)pe);
}

void EVENTSEM::Set() {
    // Nothing of the object is touched once it is set: a waiter may delete
    // it (and the object it belongs to) as soon as it wakes.
    POSIXEVENT *pe = (POSIXEVENT *)hev;
    LogitLevel(12, "EVENTSEM::Set %p\n", (void *)pe);
    // The result is kept in a local, as is the handle, so that the assertion after the unlock
    // reads no member of the object.
    int ok = pe != NULL;
    if (pe) {
        pthread_mutex_lock(&pe->m);
        pe->set = 1;
        pthread_cond_broadcast(&pe->c);
        pthread_mutex_unlock(&pe->m);
    }
    ARVASSERTINFO(ok, "handle= %p", (void *)pe);
}

void EVENTSEM::Reset() {
    POSIXEVENT *pe = (POSIXEVENT *)hev;
    LogitLevel(12, "EVENTSEM::Reset %p\n", hev);
    int ok = pe != NULL;
    if (pe) {
        pthread_mutex_lock(&pe->m);
        pe->set = 0;
        pthread_mutex_unlock(&pe->m);
    }
    ARVASSERTINFO(ok, "handle= %p", hev);
}

// Timeouts work as in MUTEXSEM::Obtain: negative waits without limit, 0 only tests the state,
// positive waits up to that many milliseconds.
int EVENTSEM::Wait(int milliseconds) {
    POSIXEVENT *pe = (POSIXEVENT *)hev;
    unsigned long rc;
    if (!pe) {
        rc = WAIT_FAILED;
        ARVASSERTINFO(rc!=WAIT_FAILED, "handle= %p", hev);
        return 0;
    }
    struct timespec ts;
    if (milliseconds >= 0)
        DeadlineIn(milliseconds, &ts);
    pthread_mutex_lock(&pe->m);
    while (!pe->set) {
        if (milliseconds < 0)
            pthread_cond_wait(&pe->c, &pe->m);
        else if (pthread_cond_timedwait(&pe->c, &pe->m, &ts) == ETIMEDOUT)
            break;
    }
    // The state decides, not the way the loop ended, so a Set that arrives together with the
    // timeout still counts as success. It is read before m is given up, because a Reset could
    // follow at once.
    rc = pe->set ? 0 : WAIT_TIMEOUT;
    pthread_mutex_unlock(&pe->m);
    LogitLevel(12, "EVENTSEM::Wait %p rc=%d\n", hev, (int)rc);
    return rc == 0 ? 1 : 0;
}

int EVENTSEM::WinWait(int milliseconds) { return Wait(milliseconds); }

// ---- CRITSECT ---------------------------------------------------------------

CRITSECT::CRITSECT() : pCritSect(NULL) {
    pthread_mutex_t *m = new pthread_mutex_t;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // The recursive type lets a thread enter again while it is inside; a default mutex could block
    // that thread on itself. Each Enter needs its own Leave on the same thread.
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
    pCritSect = m;
    ARVASSERT(this->pCritSect);
}

CRITSECT::~CRITSECT() {
    pthread_mutex_t *m = (pthread_mutex_t *)pCritSect;
    pCritSect = NULL;
    if (m) {
        pthread_mutex_destroy(m);
        delete m;
    }
}

void CRITSECT::Enter() { pthread_mutex_lock((pthread_mutex_t *)pCritSect); }
void CRITSECT::Leave() { pthread_mutex_unlock((pthread_mutex_t *)pCritSect); }

// ---- RAISETHREADPRIORITY ----------------------------------------------------

RAISETHREADPRIORITY::RAISETHREADPRIORITY(int newpriority, int restorepriority)
    : thread(OSYS::GetCurrentThreadHandle()), origclass(restorepriority), RaiseOk(0) {
    // -1 stands for the current priority, which must be read before SetPriority overwrites it. Any
    // other value is what the destructor sets, whatever the priority was before.
    if (origclass == -1)
        origclass = OSYS::GetThreadPriority();
    LogitLevel(1, "RAISETHREADPRIORITY::RAISETHREADPRIORITY prio= %d\n", newpriority);
    RaiseOk = SetPriority(newpriority);
    LogitPrint("RAISETHREADPRIORITY::RAISETHREADPRIORITY done, ok= %d, origclass= %d\n", RaiseOk, origclass);
}

RAISETHREADPRIORITY::~RAISETHREADPRIORITY() {
    LogitLevel(1, "RAISETHREADPRIORITY::~RAISETHREADPRIORITY (RaiseOk=%d)\n", RaiseOk);
    int rc = 0;
    // If the raise was refused, the priority was not changed and there is nothing to restore.
    if (RaiseOk)
        rc = OSYS::SetThreadPriority(thread, origclass);
    LogitLevel(1, "RAISETHREADPRIORITY::~RAISETHREADPRIORITY done (rc= %d)\n", rc);
}

int RAISETHREADPRIORITY::SetPriority(int priority) {
    LogitLevel(1, "RAISETHREADPRIORITY::SetPriority called, prio= %d\n", priority);
    return OSYS::SetThreadPriority(thread, priority);
}

// ---- OSYS -------------------------------------------------------------------

namespace {
// Each thread has its own copy. Its address serves as the thread handle for the priority calls, so
// such a handle is valid only as long as its thread lives.
thread_local int tlsPriority = OSYS_PRIORITY_NORMAL;
thread_local unsigned long tlsLastError = 0;
}

// This is the kernel's thread id, which is not the tid printed by CreateThread; that one is cut
// from the pthread_t. It is not 0 for a running thread, so 0 in GuiThreadId can mean that no
// thread is named.
unsigned long OSYS::GetCurrentThreadId() { return (unsigned long)syscall(SYS_gettid); }
unsigned long OSYS::GetCurrentProcessId() { return (unsigned long)getpid(); }

// Counts from an arbitrary start, so only the difference between two results has a meaning.
double OSYS::GetPerformanceSeconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// A nonzero code stored by SetLastError hides errno on this thread until SetLastError(0) clears
// it. With no stored code the result is the errno of the last failed system call.
unsigned long OSYS::GetLastError() { return tlsLastError ? tlsLastError : (unsigned long)errno; }
void OSYS::SetLastError(unsigned long code) {
    tlsLastError = code;
    errno = (int)code;
}

// Returns the length of the text as stored, after any cut to size. Code 0 gives an empty text and
// 0, not the system's wording for success.
int OSYS::GetErrorText(unsigned long code, char *buffer, int size) {
    if (size <= 0)
        return 0;
    buffer[0] = 0;
    if (code == 0)
        return 0;
    snprintf(buffer, (size_t)size, "%s", strerror((int)code));
    return (int)strlen(buffer);
}

void OSYS::GetLocalTime(OSYSTIME *t) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmv;
    localtime_r(&ts.tv_sec, &tmv);
    // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. The
    // weekday is taken over as it is, with 0 for Sunday.
    t->Year = tmv.tm_year + 1900;
    t->Month = tmv.tm_mon + 1;
    t->Day = tmv.tm_mday;
    t->Hour = tmv.tm_hour;
    t->Minute = tmv.tm_min;
    t->Second = tmv.tm_sec;
    t->Milliseconds = (int)(ts.tv_nsec / 1000000L);
    t->DayOfWeek = tmv.tm_wday;
}

void OSYS::GetTimeString(char *buffer, int size) {
    if (!buffer || size <= 0)
        return;
    STRING text = GetTimeString();
    SafeSnprintf(buffer, (size_t)size, "%s", text.Buffer ? text.Buffer : "");
}

void OSYS::Sleep(int milliseconds) {
    struct timespec ts = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

void *OSYS::GetCurrentThreadHandle() { return (void *)&tlsPriority; }
int OSYS::GetThreadPriority() { return tlsPriority; }
int OSYS::SetThreadPriority(void *thread, int priority) {
    // The host layer keeps the priority per thread without asking the scheduler.
    if (!thread || priority < -15 || priority > 15)
        return 0;
    *(int *)thread = priority;
    return 1;
}

// readlink writes no terminating zero, so one byte of size is held back for it. size must be at
// least 1. If the link cannot be read, the buffer holds an empty text and the result is 0.
int OSYS::GetProgramPath(char *buffer, int size) {
    ssize_t n = readlink("/proc/self/exe", buffer, (size_t)size - 1);
    if (n < 0)
        n = 0;
    buffer[n] = 0;
    return (int)n;
}

// Returns 0 and leaves both outputs untouched if the file cannot be examined. The time is local,
// in whole seconds.
int OSYS::GetFileSizeTime(const char *path, unsigned long *size, OSYSTIME *modified) {
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    *size = (unsigned long)st.st_size;
    struct tm tmv;
    localtime_r(&st.st_mtime, &tmv);
    modified->Year = tmv.tm_year + 1900;
    modified->Month = tmv.tm_mon + 1;
    modified->Day = tmv.tm_mday;
    modified->Hour = tmv.tm_hour;
    modified->Minute = tmv.tm_min;
    modified->Second = tmv.tm_sec;
    modified->Milliseconds = 0;
    modified->DayOfWeek = tmv.tm_wday;
    return 1;
}

// ---- system information ---------------------------

int OSYS::GetWindowsVersion() {
    int code = OsysWindowsVersionOverride();
    // Without an override the host reports 5, which GetWindowsVersionName turns into "Windows
    // Vista".
    return code != OSYS_WINDOWSVERSION_SYSTEM ? code : 5;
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

// No resource modules on the host.
STRING &OSYS::GetStringFromResource(STRING &out, int id, void *) {
    out.Make(9, "<STR-ERR>");
    LogitLevel(12, "OSYS::GetStringFromResource %d returns %s\n", id, out.Buffer);
    return out;
}

STRING OSYS::GetComputerName() {
    char buffer[256];
    if (gethostname(buffer, sizeof(buffer)) != 0)
        return STRING("<N/A>");
    // gethostname need not terminate a name that it had to cut, so the last byte is forced to
    // zero.
    buffer[sizeof(buffer) - 1] = 0;
    return STRING(buffer);
}

STRING OSYS::GetUserName() {
    const char *user = getenv("USER");
    return STRING(user ? user : "");
}

// The documents types are $HOME, the desktop $HOME/Desktop, with a trailing "/".
STRING &GetSystemPath(STRING &out, int type) {
    out.Make(0, "");
    const char *sub;
    switch (type) {
    case 6: case 14: case 18: case 19: sub = ""; break;
    case 8: sub = "Desktop"; break;
    // These types are known but have no folder on the host. They give an empty text without an
    // assertion, unlike the unlisted types below.
    case 0: case 1: case 2: case 5: case 7: case 9: case 10: case 11: case 12: case 13: return out;
    default: ARVASSERT(FALSE); return out;
    }
    const char *home = getenv("HOME");
    int rc = home && home[0] ? 0 : 2;
    if (rc != 0) {
        ARVASSERTINFO(rc==0, "GetSystemPath %d", type);
        return out;
    }
    out.Append(home);
    // The index is valid because home was found not to be empty. The test avoids a double slash
    // when HOME already ends in one, as with "/".
    if (out.Buffer[out.StrLen - 1] != '/')
        out.Append("/");
    if (sub[0]) {
        out.Append(sub);
        out.Append("/");
    }
    return out;
}

// An absolute name wins over the folder, and a null or empty folder leaves the name alone.
// Otherwise exactly one slash is added where it is lacking: "/a" and "/a/" with "b" both give
// "/a/b". A result that is too long is cut to size.
void OSYS::JoinPath(const char *folder, const char *name, char *buffer, int size) {
    if (name[0] == '/' || !folder || !folder[0])
        snprintf(buffer, (size_t)size, "%s", name);
    else
        snprintf(buffer, (size_t)size, "%s%s%s", folder, folder[strlen(folder) - 1] == '/' ? "" : "/", name);
}

LOGHANDLE OSYS::LogOpenFile(const char *name, int keep, int hard) {
    FILE *f = fopen(name, keep ? "ab" : "wb");
    // Unbuffered output has to be chosen before anything else is done with the stream. keep
    // appends to an old log; without it the log starts empty.
    if (f && hard)
        setvbuf(f, NULL, _IONBF, 0);
    return f;
}

LOGHANDLE OSYS::LogOpenStdErr() { return stderr; }
LOGHANDLE OSYS::LogOpenConsole() { return stdout; }

void OSYS::LogWriteBytes(LOGHANDLE h, const char *bytes, int len) {
    if (!h)
        return;
    fwrite(bytes, 1, (size_t)len, (FILE *)h);
    // Each write is flushed, so log text is not left in a stdio buffer when ExitProcess ends the
    // program through _exit, which flushes nothing.
    fflush((FILE *)h);
}

void OSYS::LogClose(LOGHANDLE h) {
    // The standard streams belong to the process and stay open for its other users.
    if (h && h != stderr && h != stdout)
        fclose((FILE *)h);
}

void OSYS::DebugOutput(const char *) {}

// The file is opened in binary mode and each "\n" becomes "\r\n" here, so text should come with
// plain "\n" ends; a "\r" in it is written as it stands. Returns 0 if the file cannot be opened.
int OSYS::AppendToFile(const char *name, const char *text) {
    FILE *f = fopen(name, "ab");
    if (!f)
        return 0;
    // Text files of the system use CR LF line ends.
    for (const char *p = text; *p; p++) {
        if (*p == '\n')
            fputc('\r', f);
        fputc(*p, f);
    }
    fclose(f);
    return 1;
}

int OSYS::AssertBox(const char *text, const char *title) {
    // No desktop on the host: the question goes to standard error and is answered Yes.
    fprintf(stderr, "%s\n%s\n", title, text);
    return 1;
}

void OSYS::Beep(int, int) {}
void OSYS::ExitProcess(int code) { _exit(code); }

// A missing variable gives NULL and leaves the buffer alone, while one that is set but empty gives
// the buffer with an empty text.
const char *OSYS::GetEnv(const char *name, char *buffer, int size) {
    const char *v = getenv(name);
    if (!v)
        return NULL;
    snprintf(buffer, (size_t)size, "%s", v);
    return buffer;
}

// ---- threads -------------------------------------------------------------------------
//
// Windows commits OSYS_THREADSTACKSIZE at a thread's start and lets the stack
// grow up to the program's reserve. A host thread's stack is mapped whole at
// its start, so the host keeps its default size rather than a hard 32 KB.

namespace {

// The shared record of a thread, which must outlive both its users. The handle and the running
// thread hold one reference each, and whoever gives up the last one frees it. m guards Done,
// ExitCode and Refs.
struct POSIXTHREAD {
    pthread_t Thread;
    pthread_mutex_t m;
    pthread_cond_t c;
    int Done;
    unsigned long ExitCode;
    int Refs;   // the creator's handle and the running thread
    OSYSTHREADFUNCTION Fn;
    void *Parm;
};

void ReleaseThread(POSIXTHREAD *t) {
    pthread_mutex_lock(&t->m);
    // The count is copied under the lock, because after the unlock the other holder may free the
    // record. Only the caller that brought it to 0 may touch t again.
    int left = --t->Refs;
    pthread_mutex_unlock(&t->m);
    if (left == 0) {
        pthread_cond_destroy(&t->c);
        pthread_mutex_destroy(&t->m);
        delete t;
    }
}

// Runs when the function returns and when the thread is cancelled.
void FinishThread(void *p) {
    POSIXTHREAD *t = (POSIXTHREAD *)p;
    pthread_mutex_lock(&t->m);
    t->Done = 1;
    pthread_cond_broadcast(&t->c);
    pthread_mutex_unlock(&t->m);
    // Must come last: Done has to be set and announced while this thread's reference still keeps
    // the record alive.
    ReleaseThread(t);
}

// Not instrumented by the address sanitizer: a cancelled thread unwinds
// through the clean-up handler, which the sanitizer's no-return hook cannot follow.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize_address))
#endif
void *ThreadTrampoline(void *p) {
    POSIXTHREAD *t = (POSIXTHREAD *)p;
    // The handler makes sure that waiters see Done and the reference is dropped even if the thread
    // is cancelled inside Fn. The push and the pop expand to one block and must stay paired in
    // this function.
    pthread_cleanup_push(FinishThread, t);
    OSYS::ThreadInit();
    unsigned long code = t->Fn(t->Parm);
    pthread_mutex_lock(&t->m);
    // Stored before the pop runs FinishThread, so whoever sees Done also sees the final code. A
    // cancelled thread does not get here and keeps OSYS_THREAD_KILLED from StartThread.
    t->ExitCode = code;
    pthread_mutex_unlock(&t->m);
    pthread_cleanup_pop(1);
    return NULL;
}

POSIXTHREAD *StartThread(OSYSTHREADFUNCTION fn, void *parm) {
    ARVASSERT(fn!=NULL);
    if (!fn)
        return NULL;
    POSIXTHREAD *t = new POSIXTHREAD;
    pthread_mutex_init(&t->m, NULL);
    InitMonotonicCond(&t->c);
    t->Done = 0;
    t->ExitCode = OSYS_THREAD_KILLED;
    // One reference for the returned handle and one for the thread. All fields the thread uses
    // must be set before pthread_create, since it may run, and even finish, before that call
    // returns.
    t->Refs = 2;
    t->Fn = fn;
    t->Parm = parm;
    int rc = pthread_create(&t->Thread, NULL, ThreadTrampoline, t);
    if (rc != 0) {
        LogitPrint("OSYS::CreateThread failed %s\n", strerror(rc));
        // No thread exists to drop the second reference, so the record is taken down directly and
        // not through ReleaseThread.
        pthread_cond_destroy(&t->c);
        pthread_mutex_destroy(&t->m);
        delete t;
        return NULL;
    }
    return t;
}

// Only for the log: the low 16 bits fit the four hex digits of "%04x". Two threads can show the
// same value.
unsigned int ShortId(POSIXTHREAD *t) { return t ? (unsigned int)((uintptr_t)t->Thread & 0xFFFF) : 0; }

} // namespace

// The caller owns the handle and gives it up once: by a WaitThread that returns 1, by
// CloseThreadHandle or by KillThread. NULL means that no thread was started.
void *OSYS::CreateThread(OSYSTHREADFUNCTION fn, void *parm) {
    POSIXTHREAD *t = StartThread(fn, parm);
    LogitPrint("OSYS::CreateThread returned hthread= %p, tid= %04x\n", (void *)t, ShortId(t));
    return t;
}

// On success the parameter block belongs to the thread function. It comes from malloc, so it must
// be released with free.
void *OSYS::CreateThreadWithParm(OSYSTHREADFUNCTION fn, void *window, void *parm) {
    OSYSTHREADPARM *pparm = (OSYSTHREADPARM *)malloc(sizeof(OSYSTHREADPARM));
    ARVASSERT(pparm);
    if (!pparm)
        return NULL;
    pparm->Marker = OSYS_THREADPARM_MARKER;
    pparm->pWindow = window;
    pparm->Parm = parm;
    POSIXTHREAD *t = StartThread(fn, pparm);
    if (!t)
        free(pparm); // no thread takes it over
    LogitPrint("OSYS::CreateThreadWithParm returned %p, tid= %04x\n", (void *)t, ShortId(t));
    return t;
}

// A result of 1 uses up the handle: the thread is joined and the reference dropped, so read the
// exit code beforehand. After 0 the handle stays valid and can be waited on again. A timeout of 0
// only polls, and does so without log lines; a negative one waits without limit.
int OSYS::WaitThread(void *hthread, int milliseconds) {
    if (milliseconds != 0)
        LogitPrint("OSYS::WaitThread hthread=%p, timeout=%d\n", hthread, milliseconds);
    ARVASSERT(hthread!=NULL);
    if (!hthread)
        return 0;
    POSIXTHREAD *t = (POSIXTHREAD *)hthread;
    struct timespec ts;
    if (milliseconds > 0)
        DeadlineIn(milliseconds, &ts);
    pthread_mutex_lock(&t->m);
    while (!t->Done && milliseconds != 0) {
        if (milliseconds < 0)
            pthread_cond_wait(&t->c, &t->m);
        else if (pthread_cond_timedwait(&t->c, &t->m, &ts) == ETIMEDOUT)
            break;
    }
    int done = t->Done;
    pthread_mutex_unlock(&t->m);
    if (done) {
        // Done is set shortly before the thread really ends. The join waits for that last stretch
        // and frees the system's thread resources.
        pthread_join(t->Thread, NULL);
        ReleaseThread(t);
        return 1;
    }
    if (milliseconds != 0)
        LogitPrint("OSYS::WaitThread hthread=%p timeout=%d failed %s\n", hthread, milliseconds, "timed out");
    return 0;
}

// Does not use up the handle. While the thread runs it returns 0 and leaves code unset, and code
// may be NULL if only the state matters.
int OSYS::GetThreadExitCode(void *hthread, unsigned long *code) {
    POSIXTHREAD *t = (POSIXTHREAD *)hthread;
    if (!t)
        return 0;
    pthread_mutex_lock(&t->m);
    int done = t->Done;
    if (done && code)
        *code = t->ExitCode;
    pthread_mutex_unlock(&t->m);
    return done;
}

void OSYS::CloseThreadHandle(void *hthread) {
    POSIXTHREAD *t = (POSIXTHREAD *)hthread;
    if (!t)
        return;
    // Nobody will join the thread now, so the system reclaims it by itself when it ends. A thread
    // that is still running goes on, and its own reference keeps the record until FinishThread.
    pthread_detach(t->Thread);
    ReleaseThread(t);
}

void OSYS::KillThread(void *hthread) {
    ARVASSERT(hthread!=NULL);
    POSIXTHREAD *t = (POSIXTHREAD *)hthread;
    if (!t)
        return;
    LogitPrint("OSYS::KillThread hthread=%p\n", hthread);
    // Ends at the thread's next cancellation point (a sleep or a wait).
    pthread_cancel(t->Thread);
    // The call does not wait for the end. The handle is used up here, and the record goes away
    // when the thread has run its clean-up handler, or at once if it already has.
    pthread_detach(t->Thread);
    ReleaseThread(t);
}

// ---- program path, current folder, error texts ----------------------------------------

STRING OSYS::GetProgramPath() {
    char buffer[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n < 0)
        n = 0;
    buffer[n] = 0;
    return STRING(buffer);
}

int OSYS::SetCurrentDirectory(const char *folder) {
    if (!folder)
        return 0;
    return chdir(folder) == 0 ? 1 : 0;
}

STRING OSYS::GetCurrentDirectory() {
    // With a null buffer getcwd allocates one of fitting size, which is freed once the text is in
    // result. On failure it is NULL, which free accepts.
    char *folder = getcwd(NULL, 0);
    STRING result(folder ? folder : "");
    free(folder);
    return result;
}

STRING OSYS::GetLastErrorString(long code) {
    int c = code == OSYS_LASTERROR ? (int)GetLastError() : (int)code;
    char buffer[256];
    snprintf(buffer, sizeof(buffer), "%s", strerror(c));
    // Recognises codes without a text by the 13 characters with which the C library begins its
    // answer for them.
    if (strncmp(buffer, "Unknown error", 13) == 0)
        return STRING("<no error>");
    return STRING(buffer);
}

// ---- the system's clock, time zone and unique-id store --------------------------------

namespace {

long long SystemNow() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec;
}

// The counter is in nanoseconds, so the frequency is fixed at one billion: a difference of
// 1500000000 stands for 1.5 seconds.
int SystemPerformance(long long *counter, long long *frequency) {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    *counter = (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
    *frequency = 1000000000LL;
    return 1;
}

long SystemZoneOffset(long long utc) {
    time_t t = (time_t)utc;
    struct tm tmv;
    // The comparison catches a value that does not fit time_t, which would otherwise give the
    // offset of some other moment. Such a value yields 0, the same as UTC.
    if ((long long)t != utc || !localtime_r(&t, &tmv))
        return 0;
    // Seconds east of UTC at the given moment, with daylight saving time included: 3600 for a zone
    // one hour ahead.
    return tmv.tm_gmtoff;
}

// The host keeps the counter for the life of the process.
unsigned long gIdCounter = 0;
unsigned long SystemLoadIdCounter() { return gIdCounter; }
void SystemStoreIdCounter(unsigned long counter) { gIdCounter = counter; }

// The entries are matched by position, so they must keep the order of the fields in OSYSCLOCK.
const OSYSCLOCK gSystemClock = {SystemNow, SystemPerformance, SystemZoneOffset, SystemLoadIdCounter,
                                SystemStoreIdCounter};

STRING DatePart(const OSYSTIME &t) {
    // Year 0 marks a time that could not be converted; TimePart uses the same test.
    if (t.Year == 0)
        return STRING("<error>");
    char buffer[32];
    SafeSnprintf(buffer, sizeof(buffer), "%04d-%02d-%02d", t.Year, t.Month, t.Day);
    return STRING(buffer);
}

STRING TimePart(const OSYSTIME &t) {
    if (t.Year == 0)
        return STRING("<error>");
    char buffer[32];
    SafeSnprintf(buffer, sizeof(buffer), "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
    return STRING(buffer);
}

} // namespace

const OSYSCLOCK *OSYS::SystemClock() { return &gSystemClock; }

STRING OSYS::GetDateString() { return DatePart(TimeToSystemTime(0)); }

STRING OSYS::GetTimeString() { return TimePart(TimeToSystemTime(0)); }

STRING OSYS::GetDateTimeString(long long time) {
    // Converted once for both parts, so date and time belong to the same moment. A failed
    // conversion shows "<error>" twice, with the two blanks between.
    OSYSTIME t = TimeToSystemTime(time);
    STRING text = DatePart(t);
    text.Append("  ");
    text.AppendString(TimePart(t));
    return text;
}
