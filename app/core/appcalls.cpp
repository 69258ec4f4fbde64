// Call records in the call list: ownership by the call services, the status
// change, the common end of a call with its log line, and the list services
// the call event engine uses (finding, deleting, row updates, unread
// messages, the Scroll-Lock light).
//
// The call list's own lock guards every record in it: values of records in
// the list are read and written here only while it is held, and a record
// handed in by pointer is first looked for in the list, so a record deleted
// meanwhile is never touched. Window effects are called after the list's
// lock is released.
#include "app/core/appcore.h"

#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"

namespace {

// A value of a record whose list lock the caller holds (missing: empty).
STRING Peek(const HASH &record, const char *key) {
    // A missing key, an empty slot and a value without a buffer all give the same empty string, so
    // callers cannot tell them apart. No lock is taken here: the record must be a private copy or
    // its list must be locked.
    int i = record.Find(key);
    const STRING *v = i >= 0 ? record.GetValueAt(i) : NULL;
    return v && v->Buffer ? *v : STRING("");
}

// Gives printf-style calls and Append a pointer that is never NULL.
const char *Text0(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

} // namespace

// ---- records by pointer --------------------------------------------------------------------------

int APPCORE::IndexOfRecord(const HASH *record) {
    // Only addresses are compared and the record itself is not read, so a pointer to a deleted
    // record can be passed. The caller must hold the list's lock, and the answer holds only as
    // long as that lock does.
    if (!record)
        return -1;
    for (int i = 0; i < CallList.GetItemCount(); i++)
        if (CallList.GetItem(i) == record)
            return i;
    return -1;
}

// The search and the copy happen under one hold of the lock, so the record cannot go away between
// them. When the result is 0, out is left as it was.
int APPCORE::CopyCallRecord(const HASH *record, HASH &out) {
    CallList.Lock();
    int found = IndexOfRecord(record) >= 0;
    if (found)
        out = *record;
    CallList.Unlock();
    return found;
}

// Both outputs are optional. The result tells whether the record is in the list, not whether it
// has the key: a missing key gives an empty text and still returns 1.
int APPCORE::CopyCallValue(const HASH *record, const char *key, STRING *text, long long *number) {
    CallList.Lock();
    int found = IndexOfRecord(record) >= 0;
    STRING value = found ? Peek(*record, key) : STRING("");
    CallList.Unlock();
    if (text)
        *text = value;
    if (number)
        *number = value.ToInt64();
    return found;
}

// Only a key the record already has is overwritten; none is added. The result tells whether the
// record was found, and a missing key shows up in the log alone.
int APPCORE::SetCallValue(HASH *record, const char *key, const STRING &value) {
    CallList.Lock();
    int found = IndexOfRecord(record) >= 0;
    if (found) {
        // The lock on the record's keys is taken inside the list's lock. Code that needs both must
        // keep this order, or two threads could block each other.
        record->Keys.Lock();
        int i = record->Find(key);
        STRING *v = i >= 0 ? record->GetValueAt(i) : NULL;
        if (v)
            *v = value;
        else
            LogitPrint("APP::SetCallValue record %s has no %s\n", Text0(Peek(*record, "@Handle")), key);
        record->Keys.Unlock();
    } else {
        LogitPrint("APP::SetCallValue the record is no longer in the list: %s not set\n", key);
    }
    CallList.Unlock();
    return found;
}

// ---- ownership, status, finishing ---------------------------------------------------------------

int APPCORE::SetOwner(HASH *record, const char *owner) {
    // OwnerLock is taken before the list's lock, which SetCallValue takes inside it. IsItemOwned
    // uses the same order, and the two must stay alike to avoid a deadlock.
    OwnerLock.Obtain(-1);
    // A NULL owner is stored as the text "<NULL>", which TrimCallList reads as a record free to be
    // deleted.
    int found = SetCallValue(record, "@Owner", STRING(owner ? owner : "<NULL>"));
    OwnerLock.Release();
    return found;
}

int APPCORE::IsItemOwned(HASH *record, const char *owner) {
    OwnerLock.Obtain(-1);
    STRING current;
    int found = CopyCallValue(record, "@Owner", &current, NULL);
    OwnerLock.Release();
    // A record gone from the list is owned by nobody, so the answer is 0 whatever owner is asked
    // for.
    return found && current.Equals(owner ? owner : "");
}

// The record is not written here: the change goes as a text command to DeviceInfoFunction. For
// handle 17 and status "Ended" the command is "STATUS ITEMID 17 Ended". The list's lock is already
// free by then, since CopyCallValue gives it up before it returns.
void APPCORE::SetCallStatus(HASH *record, const STRING &status) {
    STRING handle;
    if (!CopyCallValue(record, "@Handle", &handle, NULL)) {
        LogitPrint("APP::SetCallStatus the record is no longer in the list\n");
        return;
    }
    STRING line("STATUS ITEMID ");
    line.AppendString(handle);
    line.Append(" ");
    line.Append(Text0(status));
    DeviceInfoFunction(line.Buffer);
}

// The record is read without a lock, so the caller passes a copy. With csv set and ";" as
// separator, a call from A to B gives "A";"B";"time";"status", otherwise A -> B (time status).
// Both forms end in CR LF.
STRING APPCORE::MakeLogLine(const HASH &record, int csv, const STRING &separator) {
    STRING caller = Peek(record, "CallerDescription"), target = Peek(record, "TargetDescription");
    STRING when = Peek(record, "DateTime"), status = Peek(record, "Status");
    STRING line;
    if (csv) {
        const char *sep = Text0(separator);
        line.Printf("\"%s\"%s\"%s\"%s\"%s\"%s\"%s\"\r\n", caller.Buffer, sep, target.Buffer, sep, when.Buffer, sep,
                    status.Buffer);
    } else {
        line.Printf("%s -> %s (%s %s)\r\n", caller.Buffer, target.Buffer, when.Buffer, status.Buffer);
    }
    return line;
}

void APPCORE::FinishCall(HASH *record, const char *status, const char *kind) {
    FinishCallSaving(record, status, kind, 0);
}

// With outside set the save is only requested; otherwise the lists are saved before this returns.
void APPCORE::SaveCallList(int outside) {
    if (outside)
        RequestCallListSave();
    else
        SaveLists(1, 0, 0);
}

// The order of steps counts: the status goes out before the copy is taken from which the
// notification and the log line are made, and the owner is cleared last, so TrimCallList leaves an
// owned record alone until its call is finished.
void APPCORE::FinishCallSaving(HASH *record, const char *status, const char *kind, int outside) {
    LogitPrint("APP::FinishCall status=%s kind=%s\n", status ? status : "<none>", kind ? kind : "<none>");
    if (status)
        SetCallStatus(record, STRING(status));
    // The later steps use this copy and need no list lock. If the record was deleted meanwhile,
    // the notification and the log line are skipped, while the tray update and the save still run.
    HASH copy;
    int present = CopyCallRecord(record, copy);
    if (SettingInt("NetworkMode") != 1 && kind && present)
        SendNotification(kind, copy);
    int normal = APP_ICON_TRAY;
    // The exchange succeeds only while the normal tray icon is set, so any other icon already
    // showing is not replaced. On failure it writes the current icon into the local variable,
    // which is not used again.
    TrayIconId.compare_exchange_strong(normal, APP_ICON_TRAYNEWCALLS);
    // A kind of "OTHER" sends no tray message; a NULL kind does.
    if (pUi && pUi->HasTrayIcon() && !(kind && STRING(kind).Equals("OTHER")))
        pUi->SendUserMessage(APP_MSG_TRAYUPDATE);

    // Held from reading the settings until the file is closed, so lines of calls that end at the
    // same time on different threads are written one after the other.
    LogLock.Obtain(-1);
    STRING logfile = Setting("Logfile");
    if (logfile.NotEmpty() && present) {
        int csv = Setting("LogfileCsv").Differs("0");
        // The semicolon stays if the system gives no list separator or an empty one. A system
        // separator is cut to 16 characters.
        STRING separator(";");
        if (csv) {
            STRING listseparator;
            if (pSystem->GetListSeparator(listseparator) && listseparator.NotEmpty())
                separator = listseparator.Left(16);
        }
        STRING line = MakeLogLine(copy, csv, separator);
        // Other programs may read the log meanwhile (a viewer, a scanner):
        // only a second writer is kept out, so no line is lost to a reader.
        FILE *f = FILENAME::fsopen(FILENAME(logfile), "ab", FILENAME_SHARE_DENYWR);
        // A log file that cannot be opened costs only this line: the save and the release of the
        // owner below still follow.
        if (f) {
            fwrite(line.Buffer, 1, (size_t)line.StrLen, f);
            fclose(f);
        } else {
            LogitPrint("APP::FinishCall log file %s not opened\n", logfile.Buffer);
        }
    }
    LogLock.Release();

    SaveCallList(outside);
    SetOwner(record, "<NULL>");
}

// ---- the call list -------------------------------------------------------------------------------

int APPCORE::FindCallIndex(unsigned long handle, int mustfind) {
    // Handles are kept as decimal text in the records, so the number is turned into text once and
    // compared as such. The largest 64-bit value has 20 digits and fits with its end mark.
    char text[24];
    SafeSnprintf(text, sizeof(text), "%lu", handle);
    CallList.Lock();
    int index = -1;
    for (int i = 0; i < CallList.GetItemCount() && index < 0; i++) {
        const HASH *record = CallList.GetItem(i);
        if (record && Peek(*record, "@Handle").Equals(text))
            index = i;
    }
    CallList.Unlock();
    // mustfind only adds a report: the function still returns -1 and callers have to check for it.
    if (mustfind && index == -1)
        AssertFailedInfo(0, "!mustfind || idx!=-1", __FILE__, __LINE__, 0, "%s", text);
    // The lock is already released, so the index may be out of date as soon as another thread adds
    // or deletes a record.
    return index;
}

// The pointer is returned without the lock. Use it as a key for CopyCallValue, CopyCallRecord or
// SetCallValue, which look it up in the list first, rather than reading through it.
HASH *APPCORE::FindCallRecord(unsigned long handle, int mustfind) {
    int index = FindCallIndex(handle, mustfind);
    if (index < 0)
        return NULL;
    CallList.Lock();
    HASH *record = CallList.GetItem(index);
    CallList.Unlock();
    return record;
}

void APPCORE::DeleteCallRecord(int index, int force) {
    CallList.Lock();
    HASH *record = index >= 0 && index < CallList.GetItemCount() ? CallList.GetItem(index) : NULL;
    // These values are copied under the lock because the steps below run without it, and the
    // record may be deleted by then.
    STRING file, handle, type;
    if (record) {
        file = Peek(*record, "MsgFile");
        handle = Peek(*record, "@Handle");
        type = Peek(*record, "Type");
    }
    CallList.Unlock();
    if (!record) {
        AssertFailedInfo(0, "idx>=0 && idx<this->Items.NumItems()", __FILE__, __LINE__, 0, "%d", index);
        return;
    }
    int mode = SettingInt("NetworkMode");
    int hasfile = file.NotEmpty();
    LogitPrint("APP::DeleteCallRecord %d handle %s file %s force %d\n", index, handle.Buffer, file.Buffer, force);
    // In mode 2 the clients are told of the deletion before the file and the record go. A call
    // without a file sends no command.
    if (mode == 2 && pNetondel && hasfile) {
        STRING line("CLIENT DELETE ITEMID ");
        line.AppendString(handle);
        pNetondel->SendCommand(line.Buffer);
    }
    if ((mode == 2 || mode == 0) && hasfile) {
        // The name comes from the list file or from a network peer: only a
        // file inside the work folder is deleted.
        STRING path;
        if (MessageFilePath(file, path) && !FILENAME(path).Delete())
            LogitPrint("APP::DeleteCallRecord %s not deleted\n", path.Buffer);
    }
    if (mode == 1 && hasfile && !force) {
        // The server deletes it and tells every client.
        if (pNetondel) {
            STRING line("SERVER DELETE ITEMID ");
            line.AppendString(handle);
            pNetondel->SendCommand(line.Buffer);
        }
        // The record stays in this client's list for now. TrimCallList depends on seeing an
        // unchanged count in this case; with force set, the code goes on and removes the record
        // here.
        return;
    }
    // The handle of an outgoing fax call also serves as the id of its queue job, so no table is
    // needed to find the job.
    if (type.Equals("FAXCALL") || type.Equals("FAXPOLL"))
        CancelFaxJob(handle.ToULong());
    if (pUi)
        pUi->RemoveCallRow(handle.ToULong());
    CallList.Lock();
    // The index passed in may have shifted while the lock was free, so the record is looked up
    // again by its address and deleted only if it is still there.
    int now = IndexOfRecord(record);
    if (now >= 0)
        CallList.DeleteItem(now);
    CallList.Unlock();
}

int APPCORE::TrimCallList(int keep, int force) {
    if (keep < 0)
        keep = 0;
    // Counts the records really removed. With 103 free records and keep at 100, three rounds each
    // delete the record at index 0 and the result is 3.
    int deleted = 0;
    for (;;) {
        // The oldest record no call service uses: a record still ringing
        // ("ONDEL") or claimed by a service stays, the next older one goes.
        CallList.Lock();
        int count = CallList.GetItemCount();
        int victim = -1;
        // The search runs from index 0 and stops at the first record without an owner. It does not
        // start at all when the list is already short enough.
        for (int i = 0; count > keep && i < count && victim < 0; i++) {
            const HASH *record = CallList.GetItem(i);
            STRING owner = record ? Peek(*record, "@Owner") : STRING("");
            if (owner.IsEmpty() || owner.Equals("<NULL>"))
                victim = i;
        }
        CallList.Unlock();
        if (count <= keep)
            break;
        if (victim < 0) {
            LogitPrint("APP::TrimCallList every older record is in use: %d kept\n", count);
            // Without this exit the loop would run on for as long as the services hold their
            // records.
            break;
        }
        DeleteCallRecord(victim, force);
        CallList.Lock();
        int now = CallList.GetItemCount();
        CallList.Unlock();
        // A count that did not drop means the record was kept, and the next round would choose it
        // again without end.
        if (now >= count) {
            // A client leaves a call with a file to its server (force 0).
            LogitPrint("APP::TrimCallList the oldest call stays: %d calls kept\n", now);
            break;
        }
        deleted++;
    }
    return deleted;
}

// Unlike SetCallStatus, this writes the Status value into the record itself and then brings the
// window in line. If the record is gone, the window is left alone.
void APPCORE::SetCallStatusText(HASH *record, const STRING &text) {
    STRING handle;
    if (!CopyCallValue(record, "@Handle", &handle, NULL) || !SetCallValue(record, "Status", text))
        return;
    // Once events are stopped the record still gets its new text, but no window call is made.
    if (EventsStopped || !pUi)
        return;
    pUi->SetCallRowStatus(handle.ToULong(), text);
    AutoWidthListview();
    pUi->SetStatusText(0, text);
}

void APPCORE::UpdateRowImage(HASH *record) {
    // The window gets a copy, so it can draw the row without the list's lock.
    HASH copy;
    if (pUi && CopyCallRecord(record, copy))
        pUi->UpdateCallRowImage(copy);
}

void APPCORE::InsertCallRow(const HASH &record, int sort) {
    if (pUi)
        pUi->InsertCallRow(record, sort);
}

void APPCORE::InsertItemIntoListview(int index, int sort) {
    HASH copy;
    CallList.Lock();
    int found = index >= 0 && index < CallList.GetItemCount() && CallList.GetItem(index);
    if (found)
        copy = *CallList.GetItem(index);
    CallList.Unlock();
    if (found)
        InsertCallRow(copy, sort);
}

void APPCORE::AutoWidthListview() {
    if (!pUi)
        return;
    // Fitting to the contents needs at least one row. Hiding the status column does not, so it is
    // passed on for an empty list too.
    int fit = SettingInt("AutoWidthListview") && CallList.GetItemCount() > 0;
    int hide = SettingInt("HideStatusColumn");
    if (fit || hide)
        pUi->FitCallColumns(fit, hide);
}

int APPCORE::GetNumberOfUnreadMsgs() {
    int count = 0;
    CallList.Lock();
    for (int i = 0; i < CallList.GetItemCount(); i++) {
        const HASH *record = CallList.GetItem(i);
        if (!record)
            continue;
        STRING type = Peek(*record, "Type");
        // Only the types "MESSAGE" and "FAX" can be unread; other calls are not counted, whatever
        // their MsgSeen value.
        if ((type.Equals("MESSAGE") || type.Equals("FAX")) && Peek(*record, "MsgSeen").ToInt() == 0) {
            LogitPrint("APP::GetNumberOfUnreadMsgs unread entry ltime=%s type=%s msgseen=%s\n",
                       Peek(*record, "LTime").Buffer, type.Buffer, Peek(*record, "MsgSeen").Buffer);
            count++;
        }
    }
    CallList.Unlock();
    LogitPrint("APP::GetNumberOfUnreadMsgs rc=%d\n", count);
    return count;
}

// Mode 1 starts the blinking if the setting allows it, and any other mode stops it. Starting twice
// or stopping twice does nothing, because only a real change of the flag sets start or stop.
void APPCORE::DoScrollLockBlinking(int mode) {
    LogitPrint("APP::DoScrollLockBlinking %d\n", mode);
    // The change is decided under TextLock and carried out after its release, so no timer or light
    // call is made while the lock is held.
    int start = 0, stop = 0;
    TextLock.Obtain();
    if (mode == 1 && !ScrollLockIsBlinking && SettingInt("ScrollLockBlinking")) {
        ScrollLockIsBlinking = 1;
        start = 1;
    } else if (mode != 1 && ScrollLockIsBlinking) {
        ScrollLockIsBlinking = 0;
        stop = 1;
    }
    TextLock.Release();
    if (start) {
        LogitPrint("APP::DoScrollLockBlinking: blinking starts...\n");
        // A timer 8 still pending finds the light blinking and leaves it.
        if (pUi)
            pUi->SetTimer(APP_TIMER_SCROLLLOCK, 1000);
    }
    if (stop) {
        LogitPrint("APP::DoScrollLockBlinking: blinking stops...\n");
        if (pUi)
            pUi->KillTimer(APP_TIMER_SCROLLLOCK);
        // A toggle of timer 4 may still be queued: the light goes off on
        // the window's thread after it, and nothing waits meanwhile.
        if (pUi && mode == 0 && ScrollLockOffDelayMs > 0)
            pUi->SetTimer(APP_TIMER_SCROLLLOCKOFF, ScrollLockOffDelayMs);
        else
            SetScrollLockLight(0);
    }
}

void APPCORE::OnScrollLockTimer(int id) {
    int blinking = IsScrollLockBlinking();
    if (id == APP_TIMER_SCROLLLOCK) {
        // A toggle queued before the blinking stopped does nothing.
        if (blinking)
            SetScrollLockLight(2);
    } else if (id == APP_TIMER_SCROLLLOCKOFF) {
        // Ending the timer first makes the switching off happen once instead of on every tick.
        if (pUi)
            pUi->KillTimer(APP_TIMER_SCROLLLOCKOFF);
        // If blinking started again during the delay, the light belongs to the new blinking and is
        // left alone.
        if (!blinking)
            SetScrollLockLight(0);
    }
}

int APPCORE::IsScrollLockBlinking() {
    TextLock.Obtain();
    int blinking = ScrollLockIsBlinking;
    TextLock.Release();
    return blinking;
}

void APPCORE::SetScrollLockLight(int state) { pSystem->SetScrollLock(state); }

// The text is copied under TextLock, so the caller keeps a whole value even if another thread
// changes the member afterwards. The three functions below work in the same way.
STRING APPCORE::GetClickProgram() {
    TextLock.Obtain();
    STRING program = ClickProgram.Buffer ? ClickProgram : STRING("");
    TextLock.Release();
    return program;
}

STRING APPCORE::GetLastCallText() {
    TextLock.Obtain();
    STRING text = LastCallText.Buffer ? LastCallText : STRING("");
    TextLock.Release();
    return text;
}

STRING APPCORE::GetServerName() {
    TextLock.Obtain();
    STRING text = ServerName.Buffer ? ServerName : STRING("");
    TextLock.Release();
    return text;
}

STRING APPCORE::GetServerUNC() {
    TextLock.Obtain();
    STRING text = ServerUNC.Buffer ? ServerUNC : STRING("");
    TextLock.Release();
    return text;
}

// Works in two passes: handles of ringing calls are collected under the list's lock, then each
// call is changed without it, since SetCallStatusText calls the window. With the states "A|B|C|D",
// a call with status "A" gets "D".
int APPCORE::EndRingingCallsAtExit() {
    STRING states = Text(IDS_ITEMSTATES);
    STRING ringing = states.Token(0, "|", 0), ended = states.Token(3, "|", 0);
    // An empty ringing text would match every record that has no status, so nothing is changed
    // then.
    if (ringing.IsEmpty())
        return 0;
    std::vector<unsigned long> handles;
    CallList.Lock();
    for (int i = 0; i < CallList.GetItemCount(); i++) {
        HASH *record = CallList.GetItem(i);
        if (record && ValueOf(*record, "Status").EqualsString(ringing))
            handles.push_back(ValueOf(*record, "@Handle").ToULong());
    }
    CallList.Unlock();
    int count = 0;
    for (unsigned long handle : handles) {
        // The call may have been deleted since the first pass, so not finding it is normal here
        // and raises no report.
        HASH *record = FindCallRecord(handle, 0);
        if (record) {
            SetCallStatusText(record, ended);
            count++;
        }
    }
    if (count)
        SaveLists(1, 0, 0);
    return count;
}
