// The three lists (call list, address book, own numbers), their completion
// and the conversion of the files of older versions; the secondary caller
// file and the Windows Address Book's callers.
#include "app/core/appcore.h"

#include <string.h>

#include "app/core/listfiles.h"
#include "app/core/storedfiles.h"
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
    const STRING empty("");
    for (const char *key : kCallRecordKeys)
        record[key].AssignIfNull(empty);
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
    // Pickup times out of the editor's range (0 to 60 seconds) read as their
    // defaults: a huge or negative one would never answer, or at once.
    static const struct {
        const char *Key;
        const char *Default;   // NULL: the entry's FonPickupTime
    } kPickupTimes[] = {{"FonPickupTime", "10"}, {"FonAltSoundPickupTime", NULL}, {"FaxPickupTime", "5"}};
    for (const auto &p : kPickupTimes) {
        STRING &value = entry[p.Key];
        if (!NumberInRange(value, 0, 60, NULL)) {
            LogitPrint("APPCORE::CompleteTargetEntry %s is out of its range 0-60: its default\n", p.Key);
            value = p.Default ? STRING(p.Default) : entry["FonPickupTime"];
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
                       int oldfieldcount, void (*complete)(HASH &), int fileindex, int limit) {
    FILENAME path(gFilesDir, file);
    FILENAME oldpath(gFilesDir, oldfile);
    int converted = 0;
    STOREDFILE stored;
    if (path.Exists()) {
        // A file there that cannot be read (a folder of that name) gives an
        // empty list; the older file is not converted over it.
        if (!ReadStoredFile(path, 1, stored))
            LogitPrint("APPCORE::LoadList %s cannot be read\n", file);
    }
    if (stored.Exists) {
        if (stored.Damaged)
            KeepDamagedFile(path, fileindex, stored.Reason);
        int trimmed = 0;
        if (limit > 0 && stored.Records > limit) {
            // The whole file is kept before the list is cut to its newest
            // records; a damaged file has its copy already.
            STRING copy;
            if (stored.Damaged || KeepCopyOf(path, "untrimmed", GetTime(), copy)) {
                if (!stored.Damaged)
                    LogitPrint("APPCORE::LoadList %s holds %d records, more than %d: kept as %s\n", file,
                               stored.Records, limit, copy.Buffer);
            } else if (fileindex >= 0) {
                KeepUnwritten |= 1 << fileindex;
                LogitPrint("APPCORE::LoadList %s holds %d records, more than %d, and cannot be copied: it is "
                           "not written in this run\n",
                           file, stored.Records, limit);
            }
            KeepNewestRecords(stored.Text, limit);
            trimmed = 1;
        }
        int n = list.ReadText(stored.Text.Buffer, stored.Text.StrLen);
        LogitPrint("APPCORE::LoadList %s: %d records\n", file, n);
        if (trimmed && !(fileindex >= 0 && (KeepUnwritten & (1 << fileindex)))) {
            // Written trimmed at once: the next start reads the short file.
            int rc = list.Save(path);
            LogitPrint("APPCORE::LoadList %s trimmed to the newest %d records, written %d\n", file, n, rc);
        }
    } else if (!path.Exists() && oldpath.Exists()) {
        int n = ReadDatFile(oldpath, oldfields, oldfieldcount, list);
        LogitPrint("APPCORE::LoadList %s: %d lines to convert\n", oldfile, n);
        converted = n >= 0;
    }
    if (complete || converted)
        CompleteAll(list, complete ? complete : &APPCORE::CompleteCallRecord);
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

void APPCORE::KeepDamagedFile(const FILENAME &path, int fileindex, const STRING &reason) {
    STRING copy;
    STRING name = path.GetFileName().Path;
    if (KeepCopyOf(path, "damaged", GetTime(), copy)) {
        LogitPrint("APPCORE: %s did not read cleanly (%s): kept as %s\n", path.Text(),
                   reason.Buffer ? reason.Buffer : "", copy.Buffer);
        STRING text = Text(IDS_FILEKEPTASIDE);
        text.EnsureBuffer();
        text.Replace("$FILE", name.Buffer ? name.Buffer : "", TRUE);
        text.Replace("$COPY", copy.Buffer, TRUE);
        TellUser(text);
    } else {
        if (fileindex >= 0)
            KeepUnwritten |= 1 << fileindex;
        LogitPrint("APPCORE: %s did not read cleanly (%s) and cannot be copied aside: it is not written in this "
                   "run\n",
                   path.Text(), reason.Buffer ? reason.Buffer : "");
    }
}

void APPCORE::LoadCallList() {
    ReadCallList();
    CompleteCallList();
}

void APPCORE::ReadCallList() {
    // Only a plain "0" leaves the list out: whatever else stands there, the
    // list is loaded (a list left out is replaced by the next write).
    const STRING &remember = (*pState)["RememberMsglist"];
    if (remember.Equals("0")) {
        LogitPrint("APPCORE::LoadCallList RememberMsglist is 0: the call list starts empty\n");
        return;
    }
    OwnerLock.Obtain();
    LoadList(CallList, APP_CALLLISTFILE, "recentcalls.Dat", kCallListDatFields, kCallListDatFieldCount, NULL,
             APP_FILE_CALLLIST, CallListLimit());
    OwnerLock.Release();
}

void APPCORE::CompleteCallList() {
    // Under the owner lock: a ring that comes meanwhile waits, and the
    // records it adds are complete already (locked against new keys).
    OwnerLock.Obtain();
    CallList.Lock();
    // The records without a handle get their ids from one block: the stored
    // id counter is read and written once, not once per record.
    int withoutid = 0;
    for (int i = 0; i < CallList.GetItemCount(); i++) {
        const HASH *record = CallList.GetItem(i);
        if (record && !record->LockTable && NumberOf(*record, "@Handle") == 0)
            withoutid++;
    }
    UNIQUEIDBLOCK ids(withoutid);
    int completed = 0;
    for (int i = 0; i < CallList.GetItemCount(); i++) {
        HASH *record = CallList.GetItem(i);
        if (record && !record->LockTable) {
            CompleteCallRecord(*record);
            completed++;
        }
    }
    int count = CallList.GetItemCount();
    CallList.Unlock();
    OwnerLock.Release();
    LogitPrint("APPCORE::CompleteCallList %d of %d records completed\n", completed, count);
}

void APPCORE::LoadCallers() {
    LoadList(Callers, APP_CALLERSFILE, "callers.dat", kCallersDatFields, kCallersDatFieldCount, &CompleteCaller,
             APP_FILE_CALLERS);
}

void APPCORE::LoadTargets() {
    LoadList(Targets, APP_TARGETSFILE, "targets.dat", kTargetsDatFields, kTargetsDatFieldCount,
             &APPCORE::CompleteTargetEntry, APP_FILE_TARGETS);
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
