// The three lists (call list, address book, own numbers), their completion
// and the conversion of the files of older versions; the secondary caller
// file and the Windows Address Book's callers.
#include "app/core/appcore.h"

#include <string.h>

#include "app/core/listfiles.h"
#include "merrow/base/arvex.h"

namespace {

const char *const kCallRecordKeys[] = {
    "Canonical", "CallerDescription", "TargetDescription", "CallerNumber", "TargetNumber",
    "DateTime",  "Status",            "HowMany",           "Type",         "LTime",
    "CustomIcon", "MsgFile",          "MsgSeen",           "@Handle",      "@Owner",
};

// Own-number keys: a default, or NULL for a key kept (the empty value when missing).
struct TARGETKEY {
    const char *Key;
    const char *Default;
};
// CustomIcon, FonDoRecord and FonAltSoundPickupTime depend on other keys
// (CompleteTargetEntry); their entries here carry the plain default.
const TARGETKEY kTargetKeys[] = {
    {"Number", NULL},
    {"Name", NULL},
    {"IsVoIP", "0"},
    {"DoColor", "0"},
    {"BackColor", "8388608"},   // blue 128, red and green 0
    {"TextColor", "0"},
    {"FaxIcon", NULL},
    {"CustomIcon", "400"},
    {"Sound", NULL},
    {"RunProg", NULL},
    {"Program", NULL},
    {"ProgParm", NULL},
    {"Ignore", NULL},
    {"ProgClick", "0"},
    {"DoAnswerphone", "0"},
    {"FonPickupTime", "10"},
    {"FonSound", NULL},
    {"FonDoRecord", "2"},
    {"FonDoAltSound", "0"},
    {"FonAltSound", ""},
    {"FonAltSchedule", ""},
    {"FonAltSoundPickupTime", NULL},
    {"FonPlayDuringRecord", "1"},
    {"FonNextCallAsSound", NULL},
    {"FonUseRandomAnnouncement", NULL},
    {"FonDoExtended", "0"},
    {"FonExtendedDir", NULL},
    {"FonDoRemoteCode", "0"},
    {"FonRemoteCode", NULL},
    {"FonDoRemoteNumber", "0"},
    {"FonRemoteNumber", NULL},
    {"FonPlaybackAllNumbers", NULL},
    {"FonRemoteEvents", NULL},
    {"DoFaxmachine", NULL},
    {"FaxAutoprint", "0"},
    {"FaxMarkAsSeen", "1"},
    {"FaxPickupTime", "5"},
    {"FaxIgnoreSuppressed", "0"},
    {"DoNotify", NULL},
    {"NotifyDestination", NULL},
    {"NotifyMissed", "0"},
    {"NotifyMissedKnownOnly", "0"},
    {"NotifyMissedVipOnly", "0"},
    {"NotifyMessages", "0"},
    {"NotifyMsgVipOnly", "0"},
    {"NotifyAllCalls", "0"},
    {"FonDoNotPlayBeep", "0"},
    {"FonExecuteAfterHookup", NULL},
    {"FonExecuteAfterHangup", NULL},
    {"FonLoopSound", NULL},
};
const char *const kOldTargetKeys[] = {"FonIdx", "FaxIdx", "FonDoRecordAll", "FonDoRecordVipOnly",
                                      "FonAltSoundImmediately"};

// The value of a key that may be missing, read as a number (0 when missing).
int NumberOf(const HASH &h, const char *key) {
    int i = h.Find(key);
    const STRING *v = i >= 0 ? h.GetValueAt(i) : NULL;
    return v ? v->ToInt() : 0;
}

void CompleteCaller(HASH &entry) { CALLERS::CompleteEntry(entry); }

// Completes every record of a list. The records without a handle get new
// ids, reserved together: the stored id counter is read and written once for
// the list, not once per record.
void CompleteAll(HASHLIST &list, void (*complete)(HASH &)) {
    list.Lock();
    int withoutid = 0;
    for (int i = 0; i < list.GetItemCount(); i++) {
        const HASH &h = *list.GetItem(i);
        if (complete == &APPCORE::CompleteCallRecord ? NumberOf(h, "@Handle") == 0 : h.Handle == 0)
            withoutid++;
    }
    UNIQUEIDBLOCK ids(withoutid);
    for (int i = 0; i < list.GetItemCount(); i++)
        complete(*list.GetItem(i));
    list.Unlock();
}

} // namespace

// ---- completion ---------------------------------------------------------------------------

void APPCORE::CompleteCallRecord(HASH &record) {
    record.AllowNewKeys(1);
    for (const char *key : kCallRecordKeys)
        record[key].AssignIfNull(STRING(""));
    // No call service owns a record that is loaded or made here.
    record["@Owner"] = STRING("<NULL>");
    STRING &handle = record["@Handle"];
    if (handle.ToInt() == 0)
        handle.Printf("%lu", GetUniqueId());
    record.Delete("Handle");
    record.AllowNewKeys(0);
}

void APPCORE::CompleteTargetEntry(HASH &entry) {
    entry.AllowNewKeys(1);
    for (const TARGETKEY &k : kTargetKeys) {
        STRING &value = entry[k.Key];
        if (value.Buffer)
            continue;
        if (!strcmp(k.Key, "CustomIcon")) {
            value = STRING(NumberOf(entry, "FaxIcon") != 0 ? "401" : "400");
        } else if (!strcmp(k.Key, "FonDoRecord")) {
            const char *mode = "2";
            if (entry.Exists("FonDoRecordAll") && entry.Exists("FonDoRecordVipOnly"))
                mode = NumberOf(entry, "FonDoRecordAll") ? "2" : NumberOf(entry, "FonDoRecordVipOnly") ? "1" : "0";
            value = STRING(mode);
        } else if (!strcmp(k.Key, "FonAltSoundPickupTime")) {
            if (NumberOf(entry, "FonAltSoundImmediately"))
                value = STRING("0");
            else
                value = entry["FonPickupTime"];
        } else {
            value = STRING(k.Default ? k.Default : "");
        }
    }
    for (const char *key : kOldTargetKeys)
        entry.Delete(key);
    if (entry.Handle == 0)
        entry.Handle = (int)GetUniqueId();
    entry.AllowNewKeys(0);
}

// ---- the three lists -----------------------------------------------------------------------

void APPCORE::LoadList(HASHLIST &list, const char *file, const char *oldfile, const char *const *oldfields,
                       int oldfieldcount, void (*complete)(HASH &)) {
    FILENAME path(gFilesDir, file);
    FILENAME oldpath(gFilesDir, oldfile);
    int converted = 0;
    if (path.Exists()) {
        int n = list.Load(path);
        LogitPrint("APPCORE::LoadList %s: %d records\n", file, n);
    } else if (oldpath.Exists()) {
        int n = ReadDatFile(oldpath, oldfields, oldfieldcount, list);
        LogitPrint("APPCORE::LoadList %s: %d lines to convert\n", oldfile, n);
        converted = n >= 0;
    }
    CompleteAll(list, complete);
    if (!converted)
        return;
    // The converted list is written at once and only then the old file
    // moved aside: a start that ends before any other write keeps the list.
    STRING bak(oldfile);
    bak.Append(".bak");
    if (!list.Save(path)) {
        LogitPrint("APPCORE::LoadList %s not written: %s stays for the next start\n", file, oldfile);
    } else if (!oldpath.Move(FILENAME(gFilesDir, bak), 1)) {
        LogitPrint("APPCORE::LoadList %s not moved to %s\n", oldfile, bak.Buffer);
    }
}

void APPCORE::LoadCallList() {
    // Only a plain "0" leaves the list out: whatever else stands there, the
    // list is loaded (a list left out is replaced by the next write).
    const STRING &remember = (*pState)["RememberMsglist"];
    if (remember.Equals("0")) {
        LogitPrint("APPCORE::LoadCallList RememberMsglist is 0: the call list starts empty\n");
        return;
    }
    OwnerLock.Obtain();
    LoadList(CallList, APP_CALLLISTFILE, "recentcalls.Dat", kCallListDatFields, kCallListDatFieldCount,
             &APPCORE::CompleteCallRecord);
    OwnerLock.Release();
}

void APPCORE::LoadCallers() {
    LoadList(Callers, APP_CALLERSFILE, "callers.dat", kCallersDatFields, kCallersDatFieldCount, &CompleteCaller);
}

void APPCORE::LoadTargets() {
    LoadList(Targets, APP_TARGETSFILE, "targets.dat", kTargetsDatFields, kTargetsDatFieldCount,
             &APPCORE::CompleteTargetEntry);
}

// ---- the two further caller lists ------------------------------------------------------------

void APPCORE::LoadSecondaryCallers() {
    SecondaryCallersLock.Obtain();
    STRING name = (*pState)["SecondaryCallerFile"];
    name.EnsureBuffer();
    ARVASSERT(name.StrLen > 0);
    if (name.StrLen > 0) {
        FILENAME file(name);
        int n;
        if ((*pState)["SecondaryCallerFileCsv"].ToInt() != 0)
            n = ReadSecondaryCsvFile(file, SecondaryCallers);
        else
            n = SecondaryCallers.Load(file);
        LogitPrint("APPCORE::LoadSecondaryCallers %d entries\n", n);
        CompleteAll(SecondaryCallers, &CompleteCaller);
    }
    SecondaryCallersLock.Release();
}

void APPCORE::LoadWabCallers() {
    WabCallersLock.Obtain();
    if (pContacts && pContacts->Load()) {
        HASH entry;
        CALLERS::CompleteEntry(entry);
        struct {
            const STRING CONTACT::*Number;
            const char *Suffix;
        } const kNumbers[] = {{&CONTACT::HomePhone, ""},
                              {&CONTACT::Fax, " Fax"},
                              {&CONTACT::CellPhone, " Mobile"},
                              {&CONTACT::BusinessPhone, ""},
                              {&CONTACT::BusinessFax, " Fax"}};
        int count = pContacts->GetContactCount();
        for (int i = 0; i < count; i++) {
            const CONTACT *contact = pContacts->GetContact(i);
            if (!contact)
                continue;
            for (const auto &number : kNumbers) {
                const STRING &value = contact->*number.Number;
                if (value.IsEmpty())
                    continue;
                entry["Number"] = value;
                STRING name(contact->DisplayName);
                name.EnsureBuffer();
                name.Append(number.Suffix);
                entry["Name"] = name;
                WabCallers.AddItem(entry);
            }
        }
        LogitPrint("APPCORE::LoadWabCallers %d callers\n", WabCallers.GetItemCount());
    } else {
        LogitPrint("APP::LoadWabCallers failed... turning off WAB option\n");
        (*pState)["WabCallerSearch"] = STRING("0");
    }
    CompleteAll(WabCallers, &CompleteCaller);
    WabCallersLock.Release();
}
