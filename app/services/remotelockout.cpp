// The guard of the remote control's code over all calls (see remotelockout.h).
#include "app/services/remotelockout.h"

#include "merrow/base/osys.h"

// Keeps one list of recent wrong codes for the whole process and one time until which code entry
// stays off; each method below holds the same mutex, since the threads share both.
REMOTELOCKOUT &REMOTELOCKOUT::Instance() {
    static REMOTELOCKOUT guard;
    return guard;
}

bool REMOTELOCKOUT::IsLocked(long long now) {
    std::lock_guard<std::mutex> hold(Lock);
    return Until && now < Until;
}

long long REMOTELOCKOUT::LockedUntil() {
    std::lock_guard<std::mutex> hold(Lock);
    return Until;
}

bool REMOTELOCKOUT::Wrong(long long now, const char *caller, const char *ownnumber, std::string &calls) {
    std::lock_guard<std::mutex> hold(Lock);
    if (Until && now < Until)
        return false;   // already off; nothing more to count
    // A null caller or number is stored as empty text.
    Recent.push_back(WRONGCODE{now, caller ? caller : "", ownnumber ? ownnumber : ""});
    // An entry exactly 3600 seconds old goes: at 5000, one from 1400 is dropped and one from 1401
    // stays.
    while (!Recent.empty() && now - Recent.front().Time >= REMOTELOCKOUT_WINDOW)
        Recent.pop_front();
    if ((int)Recent.size() < REMOTELOCKOUT_MAXWRONG)
        return false;
    Until = now + REMOTELOCKOUT_DURATION;
    calls.clear();
    for (const WRONGCODE &w : Recent) {
        if (!calls.empty())
            calls += ", ";
        STRING when = FormatIsoDateTime(w.Time);
        calls += std::string(when.Buffer ? when.Buffer : "") + " " + (w.Caller.empty() ? "?" : w.Caller) + " to " +
                 w.Own;
    }
    // Starts the count again, so the next lock needs nine new wrong codes.
    Recent.clear();
    return true;
}

void REMOTELOCKOUT::Right() {
    std::lock_guard<std::mutex> hold(Lock);
    Recent.clear();
}

void REMOTELOCKOUT::Reset() {
    std::lock_guard<std::mutex> hold(Lock);
    Recent.clear();
    Until = 0;
}
