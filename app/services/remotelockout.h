// The guard of the remote control's code over all calls: three wrong codes
// end code entry for one call, but a caller who calls again starts afresh,
// and the code has only 1,000 values. So the wrong codes of every call of
// every own number are counted together: REMOTELOCKOUT_MAXWRONG of them
// within REMOTELOCKOUT_WINDOW seconds switch code entry off for every caller
// for the next REMOTELOCKOUT_DURATION seconds (keys then count as wrong
// without a check). A right code before that clears the count. Remote access
// by the caller's number alone is not touched.
//
// One guard per process, shared by the answering machines' threads.
// Platform-neutral.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#define REMOTELOCKOUT_MAXWRONG 9
#define REMOTELOCKOUT_WINDOW   3600
#define REMOTELOCKOUT_DURATION 3600

class REMOTELOCKOUT {
public:
    static REMOTELOCKOUT &Instance();

    // Whether code entry is off at the time (seconds since 1970).
    bool IsLocked(long long now);
    // The end of the lock (0: none set yet).
    long long LockedUntil();
    // A wrong code at the time, typed by the caller (number as shown) to the
    // own number. True when it switches code entry off; calls then gets the
    // wrong codes that led to it, "<time> <caller> to <own number>" joined
    // by ", ", oldest first.
    bool Wrong(long long now, const char *caller, const char *ownnumber, std::string &calls);
    // A right code: the count starts again.
    void Right();
    // Everything forgotten (tests).
    void Reset();

private:
    struct WRONGCODE {
        long long Time;
        std::string Caller, Own;
    };
    std::mutex Lock;
    std::deque<WRONGCODE> Recent;   // the wrong codes of the last window, oldest first
    long long Until = 0;
};
