// The own-number editor's readings of stored texts: the remote-control
// events and the alternative announcement's schedule of "targets.inf", from
// arbitrary bytes. The events always become ten lines of the codes 90 to 99,
// the schedule three entries; what the editor writes reads back the same.
// Nothing may assert.
//
// Input: the events text, a zero byte, the schedule text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/edittargets.h"
#include "fuzzhooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    std::string input((const char *)data, size);
    size_t zero = input.find('\0');
    std::string events = input.substr(0, zero);
    std::string schedule = zero == std::string::npos ? std::string() : input.substr(zero + 1);

    std::vector<std::string> lines = RemoteEventLines(events);
    if (lines.size() != REMOTEEVENT_COUNT)
        abort();
    const STRING kinds("none|Play |Delete|-|On|Off|End pause|Start pause|Run |Shut down|Restart");
    for (size_t k = 0; k < lines.size(); k++) {
        std::string code = std::to_string(REMOTEEVENT_FIRST + (int)k) + "\t";
        if (lines[k].compare(0, code.size(), code) != 0 || lines[k].find('\n') != std::string::npos)
            abort();
        // An unknown kind shows the code alone.
        int known = 0;
        std::string text = RemoteEventListText(lines[k], kinds, &known);
        if (text.compare(0, code.size(), code) != 0 || (!known && text != code))
            abort();
        if (SplitRemoteEvent(lines[k]).Code + "\t" != code)
            abort();
    }
    if (RemoteEventLines(JoinRemoteEventLines(lines)) != lines)
        abort();

    std::vector<SCHEDULEENTRY> entries = ParseSchedule(schedule);
    if (entries.size() != SCHEDULE_ENTRIES)
        abort();
    for (const SCHEDULEENTRY &e : entries)
        if (e.From.empty() || e.To.empty())
            abort();
    std::string written = BuildSchedule(entries);
    if (BuildSchedule(ParseSchedule(written)) != written)
        abort();
    return 0;
}
