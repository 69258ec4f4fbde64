// The address book and the completion of caller entries.
#include "app/core/callers.h"

#include "merrow/base/osys.h"

namespace {

const char *const kCallerKeys[] = {
    "Number",     "Name",           "Comment",         "Blink",
    "Sound",      "RunProg",        "NoPopup",         "AutoReject",
    "Vip",        "CustomIcon",     "FonDoAnnouncement", "FonAnnouncement",
    "FonDoImmediateHookup", "FonNoRecordingAllowed",
};
const char *const kOldCallerKeys[] = {"Group", "NameShort", "PhoneButton"};

} // namespace

CALLERS::CALLERS() { SetName("CALLERS"); }

CALLERS::~CALLERS() {}

int CALLERS::CompleteEntry(HASH &entry) {
    // An entry completed before may be completed again (the loaders of the
    // secondary list do): it is opened for the keys and locked again.
    int before = entry.AllowNewKeys(1);
    const STRING empty("");
    for (const char *key : kCallerKeys)
        entry[key].AssignIfNull(empty);
    for (const char *key : kOldCallerKeys)
        entry.Delete(key);
    if (entry.Handle == 0)
        entry.Handle = (int)GetUniqueId();
    entry.AllowNewKeys(0);
    return before;
}
