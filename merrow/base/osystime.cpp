// Time, ids and process-wide objects: the elapsed-time clock, time values and
// local calendar records, the ISO time texts, the unique ids, the bounded
// formatter, the colour blend, AddExistingFile, and the library's
// process-wide objects; also the platform-neutral part of the threads (the
// thread start-up call and the parameter block).
//
// The current time, the high-resolution counter, the time zone and the store
// of the unique-id counter come from the system's side (OSYS::SystemClock in
// osys_win32.cpp and osys_posix.cpp) unless OSYS::SetClock replaced them.
// The calendar arithmetic is done here, so that local time follows the
// daylight-saving state of the date in question, not that of today.
//
// Platform-neutral: no system headers.
#include "merrow/base/osys.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"

// ---- Windows version override -----------------------------------------------------

namespace {
std::atomic<int> gWindowsVersionOverride(OSYS_WINDOWSVERSION_SYSTEM);
}

int OSYS::SetWindowsVersion(int code) { return gWindowsVersionOverride.exchange(code); }

// The override of OSYS::SetWindowsVersion, OSYS_WINDOWSVERSION_SYSTEM when none.
int OsysWindowsVersionOverride() { return gWindowsVersionOverride.load(); }

// ---- process-wide objects -------------------------------------------------------
//
// Created in this order before the main function runs and destroyed in the
// reverse order after it returned: the definitions stay together in this one
// translation unit and in this order.

MUTEXSEM CapiMessageLock;
HASH gToolbarMenuTexts;
STRING sFritzBoxIp("<unknown>");
HASH FunctionAnswers;
STRINGARRAY ReceivedMessages(64);
MUTEXSEM mutexReceived;
EVENTSEM semReceived;
HASH HeldMessages;
HASH RegisteredApplIds;
MUTEXSEM mutexApplIds;
MUTEXSEM mutexFunctionCall;
MUTEXSEM mutexInstalled;
HASH HostCredentials;
MUTEXSEM InSocketsLock;

// ---- the clock -------------------------------------------------------------------

namespace {

std::atomic<const OSYSCLOCK *> gClock(nullptr);

const OSYSCLOCK *Chosen() { return gClock.load(std::memory_order_acquire); }

long long ClockNow() {
    const OSYSCLOCK *c = Chosen();
    if (c && c->Now)
        return c->Now();
    return OSYS::SystemClock()->Now();
}

long ZoneOffset(long long utc) {
    const OSYSCLOCK *c = Chosen();
    if (c && c->ZoneOffset)
        return c->ZoneOffset(utc);
    return OSYS::SystemClock()->ZoneOffset(utc);
}

unsigned long LoadIdCounter() {
    const OSYSCLOCK *c = Chosen();
    if (c && c->LoadIdCounter)
        return c->LoadIdCounter();
    return OSYS::SystemClock()->LoadIdCounter();
}

void StoreIdCounter(unsigned long counter) {
    const OSYSCLOCK *c = Chosen();
    if (c && c->StoreIdCounter)
        c->StoreIdCounter(counter);
    else
        OSYS::SystemClock()->StoreIdCounter(counter);
}

// ---- calendar arithmetic (proleptic Gregorian calendar) ---------------------------

const long long kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date; month 1..12, any day (it carries over).
long long DaysFromCivil(long long y, int m, long long d) {
    y -= m <= 2 ? 1 : 0;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;                                   // 0..399
    long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1; // day of the year from March
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, long long *y, int *m, int *d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;                                      // 0..146096
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // 0..399
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

// The range of the system's calendar record: 1601-01-01 to 30827-12-31.
const long long kFirstSecond = -11644473600LL;
const long long kLastSecond = 910670515199LL; // 30828-01-01 00:00:00 minus one second

// Seconds of a calendar record read as if it were UTC; fields carry over.
long long NaiveSeconds(const OSYSTIME &t) {
    long long month0 = (long long)t.Month - 1;
    long long years = month0 >= 0 ? month0 / 12 : -((11 - month0) / 12); // rounded down
    int month = (int)(month0 - years * 12) + 1;
    long long days = DaysFromCivil((long long)t.Year + years, month, t.Day);
    return days * kSecondsPerDay + (long long)t.Hour * 3600 + (long long)t.Minute * 60 + t.Second;
}

// The record of seconds read as UTC; 0 when out of the calendar's range (record zeroed).
int RecordOf(long long seconds, OSYSTIME *out) {
    memset(out, 0, sizeof(*out));
    if (seconds < kFirstSecond || seconds > kLastSecond)
        return 0;
    long long days = seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    long long rest = seconds - days * kSecondsPerDay;
    long long year;
    CivilFromDays(days, &year, &out->Month, &out->Day);
    out->Year = (int)year;
    out->Hour = (int)(rest / 3600);
    out->Minute = (int)(rest % 3600 / 60);
    out->Second = (int)(rest % 60);
    out->DayOfWeek = (int)(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
    return 1;
}

STRING Formatted(const char *format, ...) ARVEX_PRINTF(1, 2);
STRING Formatted(const char *format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    SafeVsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return STRING(buffer);
}

} // namespace

const OSYSCLOCK *OSYS::SetClock(const OSYSCLOCK *clock) {
    return gClock.exchange(clock, std::memory_order_acq_rel);
}

int OSYS::QueryPerformance(long long *counter, long long *frequency) {
    long long c = 0, f = 0;
    const OSYSCLOCK *chosen = Chosen();
    int ok = (chosen && chosen->Performance) ? chosen->Performance(&c, &f) : SystemClock()->Performance(&c, &f);
    if (counter)
        *counter = ok ? c : 0;
    if (frequency)
        *frequency = ok ? f : 0;
    return ok ? 1 : 0;
}

// ---- elapsed milliseconds ---------------------------------------------------------

namespace {
std::atomic<long long> gClockStart(-1); // all bits set: not started
}

long long GetElapsedMilliseconds(int restart) {
    long long counter = 0, frequency = 0;
    long long now = 0;
    if (OSYS::QueryPerformance(&counter, &frequency) && frequency > 0) {
        long long perms = frequency / 1000;
        // A counter slower than 1 kHz has no whole counts per millisecond.
        now = perms > 0 ? counter / perms : counter * 1000 / frequency;
    }
    long long start = gClockStart.load(std::memory_order_acquire);
    if (restart || start == -1) {
        gClockStart.store(now, std::memory_order_release);
        return 0;
    }
    return now - start;
}

// ---- time values and calendar records ---------------------------------------------

long long GetTime() { return ClockNow(); }

OSYSTIME TimeToSystemTime(long long time) {
    if (time == 0)
        time = ClockNow();
    OSYSTIME record;
    memset(&record, 0, sizeof(record));
    // Far outside the calendar no zone is asked (and nothing overflows).
    if (time < kFirstSecond - kSecondsPerDay || time > kLastSecond + kSecondsPerDay)
        return record;
    long long local = time + ZoneOffset(time);
    if (RecordOf(local, &record)) {
        OSYSTIME now;
        OSYS::GetLocalTime(&now);
        record.Milliseconds = now.Milliseconds;
    }
    return record;
}

long long SystemTimeToTime(const OSYSTIME &local) {
    if (local.Year < 1970)
        return -1;
    long long naive = NaiveSeconds(local);
    // Every zone offset lies within 14 hours, so the moment looked for lies
    // within a day of the naive value; take the offsets on both sides.
    long before = ZoneOffset(naive - kSecondsPerDay);
    long after = ZoneOffset(naive + kSecondsPerDay);
    long long early = naive - before;
    if (before == after)
        return early;
    long long late = naive - after;
    int earlyok = ZoneOffset(early) == before;
    int lateok = ZoneOffset(late) == after;
    if (earlyok && lateok)
        return early < late ? early : late; // twice: the first, still daylight saving
    if (earlyok)
        return early;
    if (lateok)
        return late;
    return early; // skipped: read with the offset before the change, so one hour later
}

STRING GetIsoTime() {
    OSYSTIME t = TimeToSystemTime(0);
    return Formatted("%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
}

STRING GetIsoDate() {
    OSYSTIME t = TimeToSystemTime(0);
    return Formatted("%04d-%02d-%02d", t.Year, t.Month, t.Day);
}

STRING FormatIsoDateTime(long long time) {
    OSYSTIME t = TimeToSystemTime(time);
    return Formatted("%04d-%02d-%02d  %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
}

// ---- unique ids ---------------------------------------------------------------------

namespace {
CRITSECT &IdLock() {
    // Kept for the life of the process: ids may be asked for until the end.
    static CRITSECT *lock = new CRITSECT;
    return *lock;
}
long long gLastId = 0;
} // namespace

// The ids reserved by this thread's UNIQUEIDBLOCK: the next one and how many are left.
thread_local unsigned long tBlockNext = 0;
thread_local int tBlockLeft = 0;

namespace {

// Gives out count ids in a row (count >= 1) and returns the first: the
// counter is read and written once.
unsigned long TakeIds(int count) {
    CRITSECT &lock = IdLock();
    lock.Enter();
    long long now = ClockNow();
    unsigned long stored = LoadIdCounter();
    // The stored counter comes from the registry: one that would carry the
    // id beyond 32 bits cannot be ours and is not used.
    long long counter = (long long)stored;
    if (counter < 0 || counter > 0xFFFFFFFFLL - now) {
        LogitPrint("GetUniqueId stored counter %lu refused\n", stored);
        counter = 0;
    }
    long long id;
    if (now > gLastId) {
        counter = 0;
        id = now;
    } else {
        long long distance = gLastId - now;
        counter = (counter > distance ? counter : distance) + 1;
        id = now + counter;
    }
    // Each further id of the same moment is the one before plus 1, and so
    // is the counter.
    gLastId = id + (count - 1);
    counter += count - 1;
    StoreIdCounter((unsigned long)counter);
    lock.Leave();
    return (unsigned long)(id & 0xFFFFFFFFLL);
}

} // namespace

unsigned long GetUniqueId() {
    if (tBlockLeft > 0) {
        tBlockLeft--;
        return tBlockNext++;
    }
    return TakeIds(1);
}

UNIQUEIDBLOCK::UNIQUEIDBLOCK(int count) {
    tBlockLeft = 0;
    if (count > 0) {
        tBlockNext = TakeIds(count);
        tBlockLeft = count;
    }
}

UNIQUEIDBLOCK::~UNIQUEIDBLOCK() { tBlockLeft = 0; }

// ---- text and colour ------------------------------------------------------------------

int SafeVsnprintf(char *buffer, size_t size, const char *format, va_list args) {
    if (!buffer || size == 0)
        return 0;
    format = CheckNullText(format, "SafeVsnprintf");
    if (!format) {
        buffer[0] = 0;
        return 0;
    }
    int n = vsnprintf(buffer, size, format, args);
    buffer[size - 1] = 0;
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return (size_t)n < size ? n : (int)strlen(buffer);
}

int SafeSnprintf(char *buffer, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = SafeVsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

unsigned long BlendColor(unsigned long a, unsigned long b, double percent) {
    unsigned long result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int ca = (int)((a >> shift) & 0xFF);
        int cb = (int)((b >> shift) & 0xFF);
        double step = (double)(cb - ca) * percent / 100.0;
        long long value = ca;
        if (step == step) { // not NaN
            if (step > 1000.0)
                step = 1000.0;
            else if (step < -1000.0)
                step = -1000.0;
            value += (long long)step; // toward zero
        }
        if (value < 0)
            value = 0;
        else if (value > 255)
            value = 255;
        result |= (unsigned long)value << shift;
    }
    return result;
}

// ---- files -----------------------------------------------------------------------------

int AddExistingFile(STRINGARRAY &list, const FILENAME &file) {
    if (file.IsEmpty() || !file.Exists())
        return 0;
    int added = 0;
    list.Lock();
    if (list.Find(file.Text(), STRINGARRAY_FIND_EQUAL) < 0)
        added = list.AddItem(file.Path) >= 0 ? 1 : 0;
    list.Unlock();
    return added;
}

// ---- threads: start-up call and parameter block ----------------------------------------

void OSYS::ThreadInit() { ARVEXAPP::SetCrashDumpLevel(0); }

int OSYS::TakeThreadParm(void *block, void **window, void **parm) {
    if (window)
        *window = NULL;
    if (parm)
        *parm = NULL;
    OSYSTHREADPARM *pparm = (OSYSTHREADPARM *)block;
    int ok = pparm != NULL && pparm->Marker == OSYS_THREADPARM_MARKER;
    ARVASSERTINFO(ok, "block= %p", block);
    if (!ok)
        return 0;
    if (window)
        *window = pparm->pWindow;
    if (parm)
        *parm = pparm->Parm;
    pparm->Marker = 0;
    free(pparm);
    return 1;
}
