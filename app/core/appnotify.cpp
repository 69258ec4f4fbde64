// Beyond the call list: SMS notifications of calls and messages, the
// notification engine and its status lines, configured programs with their
// command lines, the weekly schedules of the alternative announcement, the
// ring sounds, and the device slots' controller ids.
#include "app/core/appcore.h"

#include <string.h>

#include "app/services/sms.h"
#include "merrow/base/arvex.h"
#include "merrow/devices/ios.h"

namespace {

// Field n of a "|" list; empty when it has none.
STRING Field(const STRING &list, int n) { return list.Token(n, "|", STRINGTOKEN_EMPTYTEXT); }

// A missing word has a NULL Buffer and matches nothing, so the comparison is reached with real
// text only.
bool IsWord(const STRING &word, const char *text) { return word.Buffer && StringICompare(word.Buffer, text, 1) == 0; }

// One process-wide lock: two calls ringing at once play one after the other.
MUTEXSEM &RingSoundLock() {
    // Built on first use and then shared by every caller, which is what makes it one lock for all
    // ring sound threads.
    static MUTEXSEM lock;
    return lock;
}

// Runs on the thread StartRingSounds creates. The two casts must match the order in which pSystem
// and the names copy are packed there. PlaySound takes over the names and deletes them.
unsigned int RingSoundThread(void *block) {
    void *system = NULL, *names = NULL;
    if (!OSYS::TakeThreadParm(block, &system, &names))
        return 0;
    return (unsigned int)APPCORE::PlaySound(static_cast<APPSYSTEM *>(system), static_cast<STRING *>(names));
}

// Reads an integer as "%d" does: blanks, a sign, digits. Values beyond the
// int range are held at its ends.
bool ReadInt(const char *&p, int &value) {
    // These are the six characters isspace accepts in the C locale. Blanks are skipped before a
    // number only, so "8 :00" fails at the colon.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        p++;
    int sign = 1;
    // One sign at most: in "+-5" the minus is left standing and the digit test below fails.
    if (*p == '+' || *p == '-')
        sign = *p++ == '-' ? -1 : 1;
    // On failure value keeps what it had, but p has already moved past blanks and sign, so the
    // caller must give up the whole text.
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        // Once v has reached 10000000000, further digits are read over but no longer added. So v
        // has at most 11 digits and cannot overflow, while it is still large enough to be held at
        // the int limit below.
        if (v < 10000000000LL)
            v = v * 10 + (*p - '0');
        p++;
    }
    v *= sign;
    // The lower end is -2147483647, not the smallest int. For example "99999999999999" stops
    // growing at 99999999999 and comes out as 2147483647.
    value = v > 2147483647LL ? 2147483647 : v < -2147483647LL ? -2147483647 : (int)v;
    return true;
}

// Moves p on a match only. At the end of the text *p is 0, which equals none of the separators
// asked for, so p never passes the terminator.
bool ReadChar(const char *&p, char c) {
    if (*p != c)
        return false;
    p++;
    return true;
}

// One schedule entry, "%7c;%d;%d:%d-%d:%d": seven day flags, active, start, end.
bool ParseScheduleEntry(const char *p, char days[7], int &active, int &h1, int &m1, int &h2, int &m2) {
    for (int i = 0; i < 7; i++) {
        // A text shorter than seven characters must fail here, otherwise the step of seven below
        // would pass its end.
        if (!p[i])
            return false;
        days[i] = p[i];
    }
    p += 7;
    // The chain stops at the first part that does not fit and leaves the later outputs unset, so
    // they may be used only after a true result. "NYYYYYN;1;8:00-17:30" gives active 1, 8, 0, 17
    // and 30. Text after the last number is ignored.
    return ReadChar(p, ';') && ReadInt(p, active) && ReadChar(p, ';') && ReadInt(p, h1) && ReadChar(p, ':') &&
           ReadInt(p, m1) && ReadChar(p, '-') && ReadInt(p, h2) && ReadChar(p, ':') && ReadInt(p, m2);
}

} // namespace

// ---- notifications ----------------------------------------------------------------------------

int APPCORE::SendNotification(const char *reason, const HASH &record) {
    // Returns 1 when at least one SMS job was queued for some own number, otherwise 0. A NULL
    // reason becomes an empty one, which can then pass through NotifyAllCalls only.
    const char *why = reason ? reason : "";
    LogitPrint("APP::SendNotification %s, notify= %d\n", why, NotificationsOff);
    if (NotificationsOff)
        return 0;
    LogitPrint("APP::SendNotification.2\n");
    STRING target = ValueOf(record, "TargetNumber");
    STRING callernumber = ValueOf(record, "CallerNumber");
    STRING canonical = ValueOf(record, "Canonical");
    // The record's handle serves as the job id, because SmsStatusCallback uses the job id it
    // receives to look up "@Handle" in the call list.
    int jobid = ValueOf(record, "@Handle").ToInt();
    bool missed = StringICompare(why, "DROPPED", 1) == 0 || StringICompare(why, "IGNORED", 1) == 0;
    bool message = StringICompare(why, "MESSAGE", 1) == 0 || StringICompare(why, "FAX", 1) == 0;
    // A canonical form starting with "+<" counts as an unknown caller. This matters only for
    // NotifyMissedKnownOnly.
    bool known = strncmp(canonical.Buffer ? canonical.Buffer : "", "+<", 2) != 0;

    int vip = 0;
    if (callernumber.NotEmpty()) {
        // The index is good only while the list stays locked, so the search and the read share one
        // lock. Without a number or an entry vip stays 0.
        Callers.Lock();
        int i = Callers.Find("Number", callernumber.Buffer, 1);
        if (i >= 0)
            vip = ValueOf(*Callers.GetItem(i), "Vip").ToInt();
        Callers.Unlock();
    }

    // The own numbers as they are now: an editor may replace the list meanwhile.
    Targets.Lock();
    // The lock covers just the copy, so Targets is not held while SmsLock is taken and jobs are
    // queued below.
    HASHLIST targets(Targets);
    Targets.Unlock();

    int result = 0;
    for (int t = 0; t < targets.GetItemCount(); t++) {
        const HASH &own = *targets.GetItem(t);
        STRING number = ValueOf(own, "Number");
        LogitPrint("APP::SendNotification trying target %s==%s\n", number.Buffer, target.Buffer);
        // More than one own number can match, and each match is judged by its own settings.
        if (StringICompare(number.Buffer, target.Buffer, 1) != 0 || ValueOf(own, "DoNotify").ToInt() == 0)
            continue;
        STRING destinations = ValueOf(own, "NotifyDestination");
        // Calls from the notified phone itself are not reported.
        if (destinations.IsEmpty() || callernumber.EqualsString(destinations))
            continue;
        LogitPrint("APP::SendNotification target %s matched notification\n", number.Buffer);
        bool notify = false;
        // NotifyAllCalls beats every other setting. Otherwise a missed call or a message needs its
        // own switch and must pass that switch's restrictions. With NotifyMissed and
        // NotifyMissedVipOnly both on, an "IGNORED" call from an entry with Vip 0 sends nothing,
        // and with Vip 1 it is reported.
        if (ValueOf(own, "NotifyAllCalls").ToInt())
            notify = true;
        else if (missed && ValueOf(own, "NotifyMissed").ToInt() &&
                 (known || !ValueOf(own, "NotifyMissedKnownOnly").ToInt()) &&
                 (vip || !ValueOf(own, "NotifyMissedVipOnly").ToInt()))
            notify = true;
        else if (message && ValueOf(own, "NotifyMessages").ToInt() && (vip || !ValueOf(own, "NotifyMsgVipOnly").ToInt()))
            notify = true;
        if (!notify)
            continue;

        STRING text("ONDEL: ");
        text.AppendString(ValueOf(record, "CallerDescription"));
        text.Append(" -> ");
        text.AppendString(ValueOf(record, "TargetDescription"));
        text.Append(" (");
        text.AppendString(ValueOf(record, "Status"));
        text.Append(")");

        // Held from the test of pSms until SendJobs has returned. MakeSmsEngine clears pSms under
        // this lock before it deletes the engine, so the engine cannot go away in between. Each
        // way out of this block must release it.
        SmsLock.Obtain();
        if (!pSms) {
            LogitPrint("APP::SendNotification no notification engine (no line): nothing queued for %s\n",
                       number.Buffer);
            SmsLock.Release();
            continue;
        }
        int queued = 0;
        for (int f = 0;; f++) {
            // The list ends at the first missing or blank entry, so in "a| |b" only a is looked
            // at.
            STRING destination = destinations.Token(f, "|", 0);
            if (!destination.Buffer)
                break;
            destination.Trim('B', " \t");
            if (destination.IsEmpty())
                break;
            // A destination that is not a mobile number is passed over, and the ones after it
            // still get their turn.
            if (!SMS::IsMobileNumber(destination.Buffer, SMS_DEVICE_ISDN, ProgramFolder.Buffer))
                continue;
            pSms->AddJob(number.Buffer, destination.Buffer, text.Buffer, number.Buffer, jobid, "", 0);
            queued++;
        }
        // Sending is started once, after all destinations of this own number are queued, and not
        // at all when none qualified.
        if (queued) {
            pSms->SendJobs(0);
            result = 1;
        }
        SmsLock.Release();
    }
    LogitPrint("APP::SendNotification done\n");
    return result;
}

// Leads from the engine's plain function callback back to the object. user is the "this" that
// NewSmsEngine hands to the engine, so the cast here and that argument must stay the same type.
void APPCORE::SmsStatusThunk(void *user, const char *line, int jobid, const char *ident) {
    (void)ident;
    if (user)
        static_cast<APPCORE *>(user)->SmsStatusCallback(line, jobid);
}

SMS *APPCORE::NewSmsEngine(BASEIO *device, const STRING &outsideline) {
    return new SMS(&SmsStatusThunk, SMS_DEVICE_ISDN, device, outsideline.Buffer, this, "");
}

void APPCORE::MakeSmsEngine() {
    // The old engine leaves first (its destructor ends its send thread), then its device.
    SmsLock.Obtain();
    // Both pointers are taken out under the lock but deleted outside it. A SendNotification
    // arriving meanwhile finds pSms NULL and queues nothing, instead of waiting for the old engine
    // to end.
    SMS *oldengine = pSms;
    BASEIO *olddevice = pSmsDevice;
    pSms = NULL;
    pSmsDevice = NULL;
    SmsLock.Release();
    delete oldengine;
    delete olddevice;

    // Done before the early returns, so changed settings are passed on even when no engine can be
    // made.
    SMS::Setup(SettingInt("SmsSendAttempts"), SettingInt("SmsSendPauseBetween"), SettingInt("SmsSendCheckMobile"),
               Setting("SmsSendGatewayNumber").Buffer, ProgramFolder.Buffer);
    if (!gLineUp) {
        LogitPrint("APP::MakeSmsEngine no line up: no notification engine\n");
        return;
    }
    STRING controller = GetDeviceCtrlId(0);
    BASEIO *device = pDevices->MakeDevice("", "DATA", controller.Buffer);
    if (!device) {
        LogitPrint("APP::MakeSmsEngine no DATA device on %s: no notification engine\n", controller.Buffer);
        return;
    }
    SMS *engine = NewSmsEngine(device, Setting("LocalOutsideLineIsdn"));
    // Until the members are set, the device belongs to this function and must be deleted here.
    // Afterwards engine and device stay in the members until the next call takes them out.
    if (!engine) {
        delete device;
        LogitPrint("APP::MakeSmsEngine no engine\n");
        return;
    }
    SmsLock.Obtain();
    pSms = engine;
    pSmsDevice = device;
    SmsLock.Release();
    LogitPrint("APP::MakeSmsEngine engine on %s\n", controller.Buffer);
}

// Each status line goes to the user interface, but only a "JOB RESULT" line with a real job id
// goes on to change a call record.
void APPCORE::SmsStatusCallback(const char *line, int jobid) {
    STRING text(line ? line : "");
    if (pUi)
        pUi->SetStatusText(0, SMS::StatusToText(text.Buffer));
    if (!IsWord(text.Word(0), "JOB") || !IsWord(text.Word(1), "RESULT") || jobid == -1)
        return;
    // A "|" list of three marks: field 0 is added in any case, then field 1 for "OK" or field 2
    // for any other result.
    STRING marks = Text(IDS_SMSNOTIFYSTATUS);
    CallList.Lock();
    int i = CallList.FindInt("@Handle", jobid, 1);
    HASH *record = i >= 0 ? CallList.GetItem(i) : NULL;
    // Copied while the list is locked, since the record may be changed or removed once the lock is
    // gone.
    STRING status = record ? ValueOf(*record, "Status") : STRING("");
    CallList.Unlock();
    if (record) {
        // The marks are added behind the old status. With status "S" and marks "a|b|c", OK gives
        // "Sab" and anything else gives "Sac".
        status.AppendString(Field(marks, 0));
        status.AppendString(Field(marks, IsWord(text.Word(2), "OK") ? 1 : 2));
        // The status change goes through the call event engine, which takes
        // the list's lock itself and finds the record again.
        SetCallStatus(record, status);
    } else {
        LogitPrint("APP::SmsStatusCallback no record %d\n", jobid);
    }
}

// ---- programs ---------------------------------------------------------------------------------

int APPCORE::StartCommandLine(const char *commandline, const char *arguments, const char *title, int waitms) {
    const char *p = commandline ? commandline : "";
    int flags = 0;
    // Just one leading marker is read and removed, '*' for minimized or '#' for hidden. A second
    // one would stay part of the program name.
    if (*p == '*') {
        flags = OSYS_START_MINIMIZED;
        p++;
    } else if (*p == '#') {
        flags = OSYS_START_HIDDEN;
        p++;
    }
    STRING program(p);
    STRING rest("");
    // A command line without separate arguments holds them itself: the
    // program is its first word, unless it is quoted (the platform keeps a
    // quoted line as it stands) or the whole line names a file.
    if (!arguments && program.StrLen > 0 && program.Buffer[0] != '"' && !FILENAME(program).Exists()) {
        int blank = program.PosChar(' ');
        if (blank > 0) {
            // The rest has to be copied before Truncate cuts it off. arguments then points into
            // rest, which therefore lives at function level and not inside this block.
            rest = program.Mid(blank + 1);
            rest.Trim('L', " ");
            program.Truncate(blank);
            arguments = rest.Buffer;
        }
    }
    // Also reached by a line that holds nothing but a marker.
    if (program.IsEmpty()) {
        LogitPrint("APP::RunProgram without a program\n");
        return APP_PROGRAM_NOTSTARTED;
    }
    LogitPrint("APP::RunProgram %s %s (flags %d, wait %d)\n", program.Buffer, arguments ? arguments : "", flags,
               waitms);
    return pSystem->StartProgram(program.Buffer, arguments, title, flags, waitms);
}

int APPCORE::RunProgram(void *window, const char *commandline, const char *arguments, const char *title, int wait) {
    (void)window;
    // Any nonzero wait is passed as -1 and zero as 0. The start result is reduced to 1 for started
    // and 0 for not started.
    return StartCommandLine(commandline, arguments, title, wait ? -1 : 0) != APP_PROGRAM_NOTSTARTED;
}

STRING APPCORE::MakeTargetCommandLine(int index, const HASH *caller, const STRING &canonical, const char *calltype) {
    Targets.Lock();
    HASH own;
    bool found = index >= 0 && index < Targets.GetItemCount();
    if (found) {
        const HASH *entry = Targets.GetItem(index);
        // The entry's own lock is taken inside the list's lock and released first. All later reads
        // use the copy and need neither lock.
        entry->Keys.Lock();
        own = *entry;
        entry->Keys.Unlock();
    }
    Targets.Unlock();
    if (!found) {
        LogitPrint("APP::MakeTargetCommandLine no own number %d\n", index);
        return STRING("");
    }
    STRING toname = ValueOf(own, "Name");
    STRING tonumber = ValueOf(own, "Number");
    STRING fromname = caller ? ValueOf(*caller, "Name") : STRING("<unknown>");
    STRING fromnumber = CanonicalToDialable(canonical);
    STRING fromcanonical = canonical.Buffer ? canonical : STRING("");
    STRING type(calltype ? calltype : "");
    // English and German placeholders share their values. The table holds pointers to the strings
    // above, so these must exist before it and stay unchanged until the loop is done.
    const struct {
        const char *Placeholder;
        const STRING *Value;
    } replacements[] = {
        {"$toname", &toname},           {"$tonumber", &tonumber},       {"$fromname", &fromname},
        {"$fromnumber", &fromnumber},   {"$fromcanonical", &fromcanonical}, {"$calltype", &type},
        {"$anname", &toname},           {"$annummer", &tonumber},       {"$vonname", &fromname},
        {"$vonnummer", &fromnumber},    {"$vonkanonisch", &fromcanonical}, {"$anruftyp", &type},
    };
    // Placeholders are replaced in the parameters only; the program text is taken as it stands.
    // With country 49 and long-distance prefix 0, "$fromnumber" for "+49301234" becomes "0301234".
    STRING parameters = ValueOf(own, "ProgParm");
    for (const auto &r : replacements)
        parameters.Replace(r.Placeholder, r.Value->Buffer ? r.Value->Buffer : "", TRUE);
    STRING line = ValueOf(own, "Program");
    line.Append(" ");
    line.AppendString(parameters);
    return line;
}

// ---- schedules --------------------------------------------------------------------------------

int APPCORE::IsInSchedule(const STRING &schedule) {
    OSYSTIME local = TimeToSystemTime(0);
    char now[16];
    // Two digits with leading zeros make text order the same as time order, as "08:05" sorts
    // before "17:30".
    SafeSnprintf(now, sizeof(now), "%02d:%02d", local.Hour, local.Minute);
    int day = local.DayOfWeek;
    for (int n = 0;; n++) {
        STRING entry = schedule.Token(n, "|", 0);
        if (!entry.Buffer)
            break;
        char days[7];
        int active, h1, m1, h2, m2;
        // An entry that cannot be read is skipped, and its half-filled values are not used. The
        // entries after it still count.
        if (!ParseScheduleEntry(entry.Buffer, days, active, h1, m1, h2, m2))
            continue;
        // Two ints of up to 11 characters, the colon and the terminator need 24 bytes, so even
        // absurd hours fit.
        char start[32], end[32];
        SafeSnprintf(start, sizeof(start), "%02d:%02d", h1, m1);
        SafeSnprintf(end, sizeof(end), "%02d:%02d", h2, m2);
        // Text comparison: a window across midnight never matches.
        if (day >= 0 && day < 7 && days[day] == 'Y' && active != 0 && strcmp(start, now) <= 0 && strcmp(now, end) < 0)
            return 1;
    }
    return 0;
}

// ---- ring sounds ------------------------------------------------------------------------------

int APPCORE::PlaySound(APPSYSTEM *system, STRING *names) {
    // Held until the last file of the list has been handed over, so the sounds of two calls do not
    // mix.
    MUTEXSEM &lock = RingSoundLock();
    lock.Obtain();
    LogitPrint("APP::PlaySound %s\n", names && names->Buffer ? names->Buffer : "");
    for (int n = 0; names && system; n++) {
        STRING file = names->Token(n, "\t", 0);
        // The first empty name ends the list, whether it lies past the end or between two tabs.
        if (file.IsEmpty())
            break;
        LogitPrint("APP::PlaySound playing %s\n", file.Buffer);
        system->PlaySound(file.Buffer);
    }
    // The names belong to this method from the call on, also when there is no system to play them.
    delete names;
    lock.Release();
    return 0;
}

void APPCORE::StartRingSounds(const STRING &names) {
    // The thread may outlive the caller's string, so it gets its own copy on the heap. Once the
    // thread runs, PlaySound deletes the copy; if no thread could be created, it is deleted here.
    STRING *copy = new STRING(names.Buffer ? names : STRING(""));
    void *thread = OSYS::CreateThreadWithParm(&RingSoundThread, pSystem, copy);
    // Closing the handle does not stop the thread. Nothing waits for it, so pSystem has to stay
    // valid until the sounds are done.
    if (thread)
        OSYS::CloseThreadHandle(thread);
    else
        delete copy;
}

// ---- device slots -----------------------------------------------------------------------------

STRING APPCORE::GetDeviceCtrlId(int slot) {
    STRING type = Setting("DeviceType");
    // Type "0" has one device, in slot 0. Type "1" uses slot 0 for the line and treats every other
    // slot as VoIP, each with its own switch. Whatever is switched off or not covered answers
    // "<n/a>".
    if (type.Equals("0"))
        return slot == 0 ? Setting("DeviceCtrlId") : STRING("<n/a>");
    if (type.Equals("1")) {
        if (slot == 0) {
            if (SettingInt("DeviceFritzDoLine") == 0)
                return STRING("<n/a>");
            // Only the setting "1" selects "4F"; any other value, also an empty one, gives "1F".
            return STRING(Setting("DeviceFritzLine").Equals("1") ? "4F" : "1F");
        }
        return STRING(SettingInt("DeviceFritzDoVoIP") ? "5F" : "<n/a>");
    }
    return STRING("<n/a>");
}
