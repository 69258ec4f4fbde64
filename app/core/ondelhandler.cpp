// The call event engine: every call event line of the devices, the call
// services, the main window and the network peers goes through
// DeviceInfoFunction to its handler here. Rings become call records, log
// lines, popup and agent requests, hand-overs to the answering and fax
// machines and the answer the monitor device gives the network; cancels
// finish the records no service claimed; record commands change records
// across the network modes.
//
// Lines made on this computer that do not fit their form are reported as
// program faults and handled with the words they have. Lines from another
// computer (the network callback: "ISDN" ring lines and prefixed record
// commands) are checked in full before anything changes; a bad one is logged
// and dropped. Numbers are taken only in their forms, whoever sent them, so
// no text of a line reaches a started program's command line.
//
// Every handler keeps its working data on its own stack: several threads can
// be inside at once. Records are copied or changed under the call list's own
// lock; no window effect is called while that lock is held.
#include "app/core/appcore.h"
#include "app/core/netondel.h"
#include "app/services/faxsend.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"

// The status text of a client whose network key is not the server's.
#define IDS_NETWORKKEYMISMATCH 2999

namespace {

// ---- words and checks ----------------------------------------------------------------------

bool IsWord(const STRING &word, const char *text) { return word.Buffer && word.Equals(text); }

const char *Text0(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// Field n of a "|" list (empty when missing).
STRING Field(const STRING &list, int n) { return list.Token(n, "|", STRINGTOKEN_EMPTYTEXT); }

// A decimal number no greater than the maximum: by default what a call id,
// a count or a flag can hold (32 bits); a time up to the largest signed
// 64-bit value.
const unsigned long long kMax32 = 0xFFFFFFFFull;
const unsigned long long kMaxTime = 0x7FFFFFFFFFFFFFFFull;
bool IsDecimal(const STRING &word, unsigned long long max = kMax32) {
    if (!word.Buffer || word.StrLen < 1 || word.StrLen > 19)
        return false;
    unsigned long long value = 0;
    for (int i = 0; i < word.StrLen; i++) {
        if (word.Buffer[i] < '0' || word.Buffer[i] > '9')
            return false;
        value = value * 10 + (unsigned long long)(word.Buffer[i] - '0');
    }
    return value <= max;
}

// The number of blank-separated words.
int WordCount(const STRING &line) {
    if (!line.Buffer || line.StrLen == 0)
        return 0;
    return line.TokenCount(" ");
}

// A check of a line: 1 when it holds. A line made here that fails is a
// program fault (the assertion report with the condition's text); a line from
// another computer that fails is only logged, and its handler drops it.
int CheckLine(int ok, int outside, const char *condition, const char *file, int line, const char *format, ...)
    ARVEX_PRINTF(6, 7);
int CheckLine(int ok, int outside, const char *condition, const char *file, int line, const char *format, ...) {
    if (ok)
        return 1;
    char info[512];
    va_list args;
    va_start(args, format);
    SafeVsnprintf(info, sizeof(info), format, args);
    va_end(args);
    if (outside)
        LogitPrint("APP: line from the network refused (%s): %s\n", condition, info);
    else
        AssertFailedInfo(0, condition, file, line, 0, "%s", info);
    return 0;
}
#define CHECKLINE(outside, ok, condition, ...) \
    CheckLine((ok) ? 1 : 0, outside, condition, __FILE__, __LINE__, __VA_ARGS__)

// A fault of this program (never reached from outside input).
#define FAULT(condition, ...) AssertFailedInfo(0, condition, __FILE__, __LINE__, 0, __VA_ARGS__)

// ---- numbers of a ring line -----------------------------------------------------------------

bool IsDialChars(const char *p) {
    for (; *p; p++)
        if (!((*p >= '0' && *p <= '9') || *p == '*' || *p == '#'))
            return false;
    return true;
}

// The caller number of a ring line in one of its forms: a type letter ("I",
// "N", "L") with digits, "*" and "#", or "<unknown>" / "<suppressed>".
// Anything else counts as "<unknown>".
STRING CallerNumberOf(const STRING &raw, const char *handler) {
    if (IsWord(raw, "<unknown>"))
        return STRING("<unknown>");
    if (IsWord(raw, "<suppressed>"))
        return STRING("<suppressed>");
    if (raw.Buffer && raw.StrLen >= 1 && strchr("INLinl", raw.Buffer[0]) && IsDialChars(raw.Buffer + 1)) {
        STRING number(raw);
        number.Buffer[0] = (char)(number.Buffer[0] & ~0x20);
        return number;
    }
    LogitPrint("%s caller number '%s' is no number: taken as <unknown>\n", handler, Text0(raw));
    return STRING("<unknown>");
}

// The called number: digits, "*" and "#", or "<unknown>"; anything else
// counts as "<unknown>".
STRING CalledNumberOf(const STRING &raw, const char *handler) {
    if (raw.Buffer && raw.StrLen > 0 && IsDialChars(raw.Buffer))
        return raw;
    if (!IsWord(raw, "<unknown>"))
        LogitPrint("%s called number '%s' is no number: taken as <unknown>\n", handler, Text0(raw));
    return STRING("<unknown>");
}

// The display number of a caller number: "<" forms as they are, else the type
// letter and the digits, "<unknown>" when no digit follows.
STRING DisplayNumberOf(const STRING &caller) {
    if (caller.Buffer && caller.Buffer[0] == '<')
        return caller;
    STRING display = caller.Left(1);
    for (int i = 1; i < caller.StrLen; i++)
        if (caller.Buffer[i] >= '0' && caller.Buffer[i] <= '9')
            display.Append(caller.Buffer + i, 1);
    if (display.StrLen <= 1)
        return STRING("<unknown>");
    return display;
}

bool IsNoNumber(const STRING &display) { return IsWord(display, "<unknown>") || IsWord(display, "<suppressed>"); }

// Call types a ring line from another computer may carry (a live call; a
// stored call also the record types).
bool IsLiveCallType(const STRING &type) {
    return IsWord(type, "SOUND") || IsWord(type, "DATA") || IsWord(type, "IMAGE") || IsWord(type, "UNKNOWN");
}
bool IsStoredCallType(const STRING &type) {
    return IsLiveCallType(type) || IsWord(type, "MESSAGE") || IsWord(type, "FAX") || IsWord(type, "OFFLINE");
}

// A stored line's message file name: "\x20" back to blanks, "<NONE>" empty.
STRING MessageFileOf(const STRING &word) {
    if (IsWord(word, "<NONE>") || !word.Buffer)
        return STRING("");
    STRING name(word);
    name.Replace("\\x20", " ", TRUE);
    return name;
}

// "{space}" back to blanks, and blanks to "{space}".
STRING FromWire(const STRING &word) {
    STRING text = word.Buffer ? word : STRING("");
    text.Replace("{space}", " ", FALSE);
    return text;
}
STRING ToWire(const STRING &text) {
    STRING word = text.Buffer ? text : STRING("");
    word.Replace(" ", "{space}", TRUE);
    return word;
}

// The copy of an own-number entry at index (under the list's lock).
bool CopyEntryAt(HASHLIST &list, int index, HASH &out) {
    list.Lock();
    bool ok = index >= 0 && index < list.GetItemCount() && list.GetItem(index);
    if (ok) {
        HASH *entry = list.GetItem(index);
        entry->Keys.Lock();
        out = *entry;
        entry->Keys.Unlock();
    }
    list.Unlock();
    return ok;
}

// Index of the first entry whose "Number" is the number (whole, case ignored).
int FindNumber(HASHLIST &list, const STRING &number) {
    list.Lock();
    int i = list.Find("Number", Text0(number), 1);
    list.Unlock();
    return i;
}

const char *const kRecordWords[] = {"DELETE", "STATUS", "SEEN", "MESSAGE", "FAX"};

bool IsRecordWord(const STRING &word) {
    for (const char *w : kRecordWords)
        if (IsWord(word, w))
            return true;
    return false;
}

} // namespace

// ---- dispatch ----------------------------------------------------------------------------------

int APPCORE::DeviceInfoFunction(const char *line) { return DispatchLine(STRING(line ? line : ""), 0); }

int APPCORE::DispatchLine(const STRING &line, int outside) {
    if (EventsStopped)
        return 1;
    int result = -1;
    STRING w0 = line.Word(0, STRINGTOKEN_EMPTYTEXT);
    STRING w1 = line.Word(1, STRINGTOKEN_EMPTYTEXT);
    LogitPrint("APP::DeviceInfoFunction %s [%s]\n", Text0(line), w0.Buffer);
    if (IsWord(w0, "RING")) {
        if (IsWord(w1, "FROM") || IsWord(w1, "LIST"))
            result = RingFromHandler(line, outside);
        else if (IsWord(w1, "CANCEL"))
            result = RingCancelHandler(line, outside);
        else
            CHECKLINE(outside, 0, "FALSE", "*%s*", w1.Buffer);
        // Every ring line goes on to the clients, whatever its handler made of it.
        if (SettingInt("NetworkMode") == 2 && pNetondel) {
            STRING relay("ISDN ");
            relay.AppendString(line);
            pNetondel->SendCommand(relay.Buffer);
        }
    } else if (!outside && IsRecordWord(w0)) {
        result = CommandHandler(line, 0);
    } else if (!outside && IsWord(w0, "DSS1") && IsWord(w1, "INFO")) {
        SetChannelStatus(line.Word(2, STRINGTOKEN_EMPTYTEXT));
        result = 1;
    } else {
        CHECKLINE(outside, 0, "FALSE", "%s [%s]", Text0(line), w0.Buffer);
    }
    LogitPrint("APP::~DeviceInfoFunction rc=%d\n", result);
    CHECKLINE(outside, result != -1, "call_action!=-1", "%s", Text0(line));
    return result;
}

STRING APPCORE::OwnNetworkName() {
    STRING name = pNetondel ? pNetondel->GetComputerName() : STRING("");
    return name.NotEmpty() ? name : NetworkComputerName();
}

void APPCORE::NetworkRefused(const char *computer, int reason) {
    // A replay or the second copy of a broadcast says nothing about the key.
    if (reason == NETONDEL_REFUSED_OLDID || SettingInt("NetworkMode") != 1 || EventsStopped)
        return;
    LogitPrint("APP::NetworkRefused %s: the network key does not match\n", computer ? computer : "");
    if (pUi)
        pUi->SetStatusText(0, Text(IDS_NETWORKKEYMISMATCH));
}

void APPCORE::NetondelCallback(int id, const char *computer, const char *command) {
    STRING text(command ? command : "");
    STRING w0 = text.Word(0, STRINGTOKEN_EMPTYTEXT);
    STRING w1 = text.Word(1, STRINGTOKEN_EMPTYTEXT);
    STRING rest = text.Word(1, STRINGTOKEN_REST | STRINGTOKEN_EMPTYTEXT);
    rest.Trim('B', " \t\r\n");
    LogitPrint("APP::NetondelCallback id=%d computer=%s command=%s\n", id, computer ? computer : "", text.Buffer);
    if (EventsStopped) {
        LogitPrint("APP::NetondelCallback events are stopped: dropped\n");
        return;
    }
    int mode = SettingInt("NetworkMode");
    if (mode == 1) {
        if (IsWord(w0, "ISDN")) {
            // The server relays ring lines only.
            if (IsWord(rest.Word(0, STRINGTOKEN_EMPTYTEXT), "RING"))
                DispatchLine(rest, 1);
            else
                LogitPrint("APP::NetondelCallback not a ring line: dropped\n");
        } else if (IsWord(w0, "CLIENT")) {
            CommandHandler(text, 1);
        }
    } else if (mode == 2) {
        if (IsWord(w0, "SERVER")) {
            if (IsWord(w1, "DELETE") || IsWord(w1, "PING") || IsWord(w1, "STATUS") || IsWord(w1, "SEEN") ||
                IsWord(w1, "LIST"))
                CommandHandler(text, 1);
            else
                LogitPrint("APP::NetondelCallback unknown command %s from %s: dropped\n", w1.Buffer,
                           computer ? computer : "");
        }
    }
    LogitPrint("APP::NetondelCallback done\n");
}

// ---- incoming calls ---------------------------------------------------------------------------

int APPCORE::IsCallIgnored(const char *type, int target, int unknown, const HASH *caller) {
    STRING t(type ? type : "");
    if (t.Equals("SOUND") && SettingInt("IgnoreCalltypeVoice"))
        return 1;
    if (t.Equals("IMAGE") && SettingInt("IgnoreCalltypeFax"))
        return 1;
    if (t.Equals("DATA") && SettingInt("IgnoreCalltypeData"))
        return 1;
    if (target == -1 && SettingInt("IgnoreUnlistedTargets"))
        return 1;
    if (unknown && SettingInt("IgnoreUnknown"))
        return 1;
    if (SettingInt("IgnoreUnlistedCallers") && !caller)
        return 1;
    return 0;
}

int APPCORE::DeviceInfoRingFromHandler(const char *line) { return RingFromHandler(STRING(line ? line : ""), 0); }

int APPCORE::RingFromHandler(const STRING &line, int outside) {
    const char *me = "APP::DeviceInfoRingFromHandler";
    LogitPrint("APP::DeviceInfoRingFromHandler %s\n", Text0(line));
    // The list's length in its range: never below two records.
    int limit = CallListLimit();

    // Words of the line, each keyword in its place.
    STRING w[19];
    for (int i = 0; i < 18; i++)
        w[i] = line.Word(i, STRINGTOKEN_EMPTYTEXT);
    w[18] = line.Word(18, STRINGTOKEN_REST);
    int stored = IsWord(w[1], "LIST");
    int ok = 1;
    ok &= CHECKLINE(outside, IsWord(w[0], "RING"), "FALSE", "%s", Text0(line));
    ok &= CHECKLINE(outside, IsWord(w[1], "FROM") || stored, "FALSE", "%s", Text0(line));
    ok &= CHECKLINE(outside, IsWord(w[3], "TO"), "FALSE", "TO: %s", Text0(line));
    ok &= CHECKLINE(outside, IsWord(w[5], "ID"), "FALSE", "ID: %s", Text0(line));
    ok &= CHECKLINE(outside, IsWord(w[7], "TYPE"), "FALSE", "TYPE: %s", Text0(line));
    if (stored) {
        static const char *const kStoredKeys[] = {"MSGFILE", "MSGSEEN", "HOWMANY", "LTIME", "STATUS"};
        for (int k = 0; k < 5; k++)
            ok &= CHECKLINE(outside, IsWord(w[9 + 2 * k], kStoredKeys[k]), "FALSE", "%s: %s", kStoredKeys[k],
                            Text0(line));
    }
    if (outside) {
        // What this program's own server sends, and nothing else.
        ok &= CHECKLINE(1, IsDecimal(w[6]), "id", "%s", Text0(line));
        if (stored) {
            ok &= CHECKLINE(1, IsStoredCallType(w[8]), "type", "%s", Text0(line));
            ok &= CHECKLINE(1, IsDecimal(w[12]) && IsDecimal(w[14]) && IsDecimal(w[16], kMaxTime), "numbers", "%s",
                            Text0(line));
        } else {
            ok &= CHECKLINE(1, IsLiveCallType(w[8]) && WordCount(line) == 9, "form", "%s", Text0(line));
        }
        if (!ok)
            return -1;
    }
    if (!stored)
        pSystem->WakeupHarddisk(Text0(gFilesDir));

    STRING caller = CallerNumberOf(w[2], me);
    STRING called = CalledNumberOf(w[4], me);
    unsigned long id = w[6].ToULong();
    STRING type = w[8];
    STRING msgfile(""), msgseen("0"), howmany("0"), status;
    unsigned long long ltime;
    if (stored) {
        msgfile = MessageFileOf(w[10]);
        msgseen = w[12];
        howmany = w[14];
        ltime = (unsigned long long)w[16].ToInt64();
        status = w[18].Buffer ? w[18] : STRING("");
    } else {
        ltime = (unsigned long long)GetTime();
        status = Field(Text(IDS_ITEMSTATES), 0);
    }

    // Every ring line, in every mode: the newest id the next list request asks after.
    {
        STRING lastid;
        lastid.Printf("%lu", id);
        SetSetting("NetworkClientLastId", lastid);
    }

    // The caller's display number.
    STRING display = DisplayNumberOf(caller);
    if (CapiToNational(caller).IsEmpty()) {
        caller = STRING("<unknown>");
        display = caller;
    }
    LogitPrint("APP::DeviceInfoRingFromHandler from=%s\n", display.Buffer);

    // The own number called.
    int result = 0;
    STRING targetdescription = called;
    if (IsWord(called, "<unknown>")) {
        called = Text(IDS_UNKNOWNNUMBER);
        targetdescription = called;
    }
    HASH target;
    int t = FindNumber(Targets, called);
    if (t >= 0 && !CopyEntryAt(Targets, t, target))
        t = -1;
    if (t >= 0) {
        if (ValueOf(target, "Ignore").ToInt())
            result = 1;
        if (ValueOf(target, "DoFaxmachine").ToInt() && ValueOf(target, "FaxIgnoreSuppressed").ToInt() &&
            IsNoNumber(display))
            result = 1;
        targetdescription = ValueOf(target, "Name");
    }
    LogitPrint("APP::DeviceInfoRingFromHandler target %s is idx %d\n", Text0(called), t);
    Targets.Lock();
    for (int i = 0; i < Targets.GetItemCount(); i++)
        LogitPrint("  idx %d = %s [%s]\n", i, ValueOf(*Targets.GetItem(i), "Number").Buffer,
                   ValueOf(*Targets.GetItem(i), "Name").Buffer);
    Targets.Unlock();

    // The caller.
    HASH entry;
    int hasentry = 0, bookicon = 0;
    STRING canonical;
    if (!IsNoNumber(display)) {
        display = CapiToNational(display);
        canonical = NationalToCanonical(display);
        hasentry = FindCaller(display, 1, entry, &bookicon) ? 1 : 0;
        STRING place("");
        FormatNumber(canonical, display, place);
        if (hasentry) {
            STRING name = ValueOf(entry, "Name");
            if (SettingInt("ShowNumberForKnownCallers")) {
                name.Append(" [");
                name.AppendString(display);
                name.Append("]");
            }
            display = name;
        } else if (place.NotEmpty()) {
            display.Append(" [");
            display.AppendString(place);
            display.Append("]");
        }
    } else {
        STRING word = display;
        int unknown = IsWord(word, "<unknown>");
        display = Text(unknown ? IDS_UNKNOWNNUMBER : IDS_SUPPRESSEDNUMBER);
        canonical = STRING(unknown ? "+<unknown>" : "+<suppressed>");
        // The address book can name and configure these callers.
        if (FindNumber(Callers, word) >= 0) {
            hasentry = FindCaller(word, 0, entry, &bookicon) ? 1 : 0;
            if (hasentry)
                display = ValueOf(entry, "Name");
        }
    }
    const HASH *pentry = hasentry ? &entry : NULL;

    STRING customicon("0");
    if (bookicon != 0)
        customicon.Printf("%d", bookicon);
    else if (t >= 0 && ValueOf(target, "CustomIcon").ToInt() != 0)
        customicon = ValueOf(target, "CustomIcon");

    int unknown = IsWord(canonical, "+<unknown>") || IsWord(canonical, "+<suppressed>");
    int ignored = IsCallIgnored(Text0(type), t, unknown, pentry);
    int added = 0;
    HASH record;
    if (ignored) {
        result = 1;
    } else {
        if (OwnerLock.Obtain(-1)) {
            if (SettingInt("WakeupScreensaver"))
                pSystem->WakeupScreensaver();
            // Room for the new call; a record a call service still uses stays.
            TrimCallList(limit - 1, 1);
            CompleteCallRecord(record);
            record["Canonical"] = canonical;
            record["CallerDescription"] = display;
            record["TargetDescription"] = targetdescription;
            if (hasentry)
                record["CallerNumber"] = ValueOf(entry, "Number");
            else if (canonical.Left(2).Equals("+<"))
                record["CallerNumber"] = STRING("");
            else
                record["CallerNumber"] = CanonicalToNational(canonical);
            record["TargetNumber"] = t >= 0 ? ValueOf(target, "Number") : called;
            record["DateTime"] = OSYS::GetDateTimeString((long long)ltime);
            record["Status"] = status;
            record["HowMany"] = howmany;
            record["Type"] = type;
            record["LTime"].Printf("%llu", ltime);
            record["CustomIcon"] = customicon;
            record["MsgFile"] = msgfile;
            record["MsgSeen"] = msgseen;
            record["@Handle"].Printf("%lu", id);
            record["@Owner"] = STRING(stored ? "<NULL>" : "ONDEL");
            CallList.Lock();
            CallList.AddItem(record);
            CallList.Unlock();
            added = 1;
            if ((IsWord(type, "MESSAGE") || IsWord(type, "FAX")) && msgseen.ToInt() == 0)
                DoScrollLockBlinking(1);
            OwnerLock.Release();
        } else {
            LogitPrint("APP::DeviceInfoRingFromHandler owner lock not taken: no record\n");
        }

        if (!stored)
            LiveCallEffects(t, target, pentry, id, added ? id : 0, display, canonical, called, type, result);
    }

    if (added)
        InsertCallRow(record, 1);
    AutoWidthListview();
    if (stored) {
        // A burst of stored calls is written once, a second after the last
        // (and at the end, when the program ends before).
        CallListSaveDue = 1;
        if (pUi)
            pUi->SetTimer(APP_TIMER_SAVECALLLIST, 1000);
        else
            SaveLists(1, 0, 0);
    } else if (outside) {
        RequestCallListSave();
    } else {
        // Written at once by the list writer: the device waits for this
        // handler's result before it answers the call.
        SaveCallListSoon();
    }
    LogitPrint("APP::~DeviceInfoRingFromHandler returns %d\n", result);
    return result;
}

void APPCORE::LiveCallEffects(int t, const HASH &target, const HASH *entry, unsigned long id, unsigned long handle,
                              const STRING &display, const STRING &canonical, const STRING &called,
                              const STRING &type, int &result) {
    // Ring sounds: the own number's, then the caller's, on their own thread.
    // The player stops at the first empty name: a caller's sound is played
    // also when the own number has none.
    STRING sound = t >= 0 ? ValueOf(target, "Sound") : STRING("");
    STRING callersound = entry ? ValueOf(*entry, "Sound") : STRING("");
    if (callersound.NotEmpty()) {
        if (sound.NotEmpty())
            sound.Append("\t");
        sound.AppendString(callersound);
    }
    if (sound.NotEmpty())
        StartRingSounds(sound);

    CallIdToSubsystem(t, id, entry);

    // The tray tooltip: the prefix, the caller and the hour and minute.
    OSYSTIME now = TimeToSystemTime(0);
    char clock[16];
    SafeSnprintf(clock, sizeof(clock), "%02d:%02d:%02d", now.Hour, now.Minute, now.Second);
    clock[5] = 0;
    STRING tooltip = Text(IDS_TOOLTIPPREFIX);
    tooltip.Append(" - ");
    tooltip.AppendString(display);
    tooltip.Append("  ");
    tooltip.Append(clock);
    TextLock.Obtain();
    LastCallText = tooltip;
    TextLock.Release();

    APPUI *ui = pUi;
    if (ui) {
        ui->SetTrayTooltip(tooltip);
        STRING phone = Field(Text(IDS_SOFTPHONESTATES), 6);
        phone.Replace("$NUMBER", Text0(display), TRUE);
        ui->SetSoftPhoneDisplay(phone);
    }

    int popupsallowed = !entry || ValueOf(*entry, "NoPopup").ToInt() == 0;
    int openmode = SettingInt("PopupOpenMode");
    int visible = ui ? ui->IsVisibleOnScreen() : 0;
    if (ui && popupsallowed && (openmode == 2 || (openmode == 1 && !visible)))
        ui->PostPopupRequest(APP_MSG_POPUP, NewPopupRequest(handle, t, target, entry));
    if (ui)
        ui->SendUserMessage(APP_MSG_MARKNEWEST);
    if (ui && popupsallowed)
        ui->PostPopupRequest(APP_MSG_AGENT, NewPopupRequest(handle, t, target, entry));
    if (ui && SettingInt("RestoreOnCall") && !ui->IsVisibleOnScreen() && popupsallowed)
        ui->RestoreWindow();

    if (entry && ValueOf(*entry, "AutoReject").ToInt())
        result = 3;

    // Programs of the own number and of the caller.
    STRING click("");
    if (t >= 0 && ValueOf(target, "RunProg").ToInt()) {
        STRING commandline = MakeTargetCommandLine(t, entry, canonical, Text0(type));
        if (ValueOf(target, "ProgClick").ToInt())
            click = commandline;
        else
            RunProgram(NULL, commandline.Buffer, NULL, Text(IDS_APPTITLE).Buffer, 0);
    }
    TextLock.Obtain();
    ClickProgram = click;
    TextLock.Release();
    if (entry) {
        STRING program = ValueOf(*entry, "RunProg");
        STRING trimmed = program;
        trimmed.Trim('B', " \t");
        if (trimmed.NotEmpty()) {
            program.Replace("$tonumber", Text0(called), TRUE);
            program.Replace("$annummer", Text0(called), TRUE);
            program.Replace("$fromcanonical", Text0(canonical), TRUE);
            program.Replace("$vonkanonisch", Text0(canonical), TRUE);
            RunProgram(NULL, program.Buffer, NULL, Text(IDS_APPTITLE).Buffer, 0);
        }
    }

    // The caches of the further caller lists are loaded again by the next search.
    if (SecondaryCallers.GetItemCount() > 0 &&
        !(SettingInt("SecondaryCallerFileKeep") && !SettingInt("SecondaryCallerFileDoExecute"))) {
        SecondaryCallersLock.Obtain();
        SecondaryCallers.Clear();
        SecondaryCallersLock.Release();
    }
    if (WabCallers.GetItemCount() > 0 && !SettingInt("WabCallerKeep")) {
        WabCallersLock.Obtain();
        WabCallers.Clear();
        WabCallersLock.Release();
    }
}

POPUPREQUEST *APPCORE::NewPopupRequest(unsigned long handle, int t, const HASH &target, const HASH *entry) {
    POPUPREQUEST *request = new POPUPREQUEST();
    request->Handle = handle;
    request->TargetIndex = t;
    if (t >= 0) {
        request->Target = target;
        request->HasTarget = 1;
    }
    if (entry) {
        request->Caller = *entry;
        request->HasCaller = 1;
    }
    return request;
}

// ---- cancels, the services' devices, outgoing calls -------------------------------------------

int APPCORE::DeviceInfoRingCancelHandler(const char *line) {
    return RingCancelHandler(STRING(line ? line : ""), 0);
}

int APPCORE::RingCancelHandler(const STRING &line, int outside) {
    LogitPrint("APP::DeviceInfoRingCancelHandler %s\n", Text0(line));
    STRING w0 = line.Word(0, STRINGTOKEN_EMPTYTEXT), w1 = line.Word(1, STRINGTOKEN_EMPTYTEXT);
    STRING reason = line.Word(2, STRINGTOKEN_EMPTYTEXT), w3 = line.Word(3, STRINGTOKEN_EMPTYTEXT);
    STRING w4 = line.Word(4, STRINGTOKEN_EMPTYTEXT);
    int ok = 1;
    ok &= CHECKLINE(outside, IsWord(w0, "RING"), "FALSE", "%s", Text0(line));
    ok &= CHECKLINE(outside, IsWord(w1, "CANCEL"), "FALSE", "%s", Text0(line));
    ok &= CHECKLINE(outside, IsWord(w3, "ID"), "FALSE", "ID: %s", Text0(line));

    // The status field and the popup time of each reason.
    struct CANCELREASON {
        const char *Reason;
        int Field;
        const char *PopupTime;
    };
    static const CANCELREASON kReasons[] = {
        {"DROPPED", 1, "PopupHangupTimeToShow"},      {"OTHER", 2, "PopupAnsweredTimeToShow"},
        {"IGNORED", 5, "PopupHangupTimeToShow"},      {"REJECTED_HARD", 4, "PopupHangupTimeToShow"},
        {"REJECTED_SOFT", 4, "PopupHangupTimeToShow"},
    };
    const CANCELREASON *known = NULL;
    for (const CANCELREASON &r : kReasons)
        if (IsWord(reason, r.Reason))
            known = &r;
    if (outside) {
        ok &= CHECKLINE(1, known && IsDecimal(w4) && WordCount(line) == 5, "form", "%s", Text0(line));
        if (!ok)
            return 1;
    }
    unsigned long id = w4.ToULong();
    // "Another application got the call": that may be a call service of this
    // program whose device has just answered it and whose claim of the
    // record is still under way. Its record is left to it (asked before the
    // owner lock: the service's own locks come first).
    int serviced = known && known->Field == 2 && ServiceTakesCall(id);

    OwnerLock.Obtain(-1);
    HASH *record = FindCallRecord(id, 0);
    if (!record) {
        OwnerLock.Release();
        LogitPrint("APP::~DeviceInfoRingCancelHandler no record %lu\n", id);
        return 1;
    }
    STRING status("");
    int popuptime = 0;
    if (known) {
        status = Field(Text(IDS_ITEMSTATES), known->Field);
        if (known->Field == 1) {
            long long ltime = 0;
            CopyCallValue(record, "LTime", NULL, &ltime);
            STRING seconds;
            seconds.Printf("%lld", GetTime() - ltime);
            status.Replace("$SEC", seconds.Buffer, TRUE);
        }
        // In the dialog's range (-1 to 60 seconds), else the key's default.
        if (!NumberInRange(Setting(known->PopupTime), -1, 60, &popuptime))
            popuptime = known->Field == 2 ? 10 : 0;
    } else {
        FAULT("FALSE", "%s", Text0(reason));
    }

    PopupLock.Obtain();
    if (pUi && pUi->StopPopupBlinking() && known)
        pUi->SetTimer(APP_TIMER_CLOSEPOPUP, (int)((long long)popuptime * 1000 + 100));
    PopupLock.Release();

    if (serviced) {
        LogitPrint("APP::DeviceInfoRingCancelHandler %lu is answered by a call service of this program\n", id);
    } else if (IsItemOwned(record, "ONDEL")) {
        if (SettingInt("NetworkMode") != 1) {
            STRING current;
            CopyCallValue(record, "Status", &current, NULL);
            STRING ringing = Field(Text(IDS_ITEMSTATES), 0);
            if (current.DiffersString(ringing))
                FAULT("status==ringing", "%s", current.Buffer);
        }
        if (EventsStopped)
            SetCallValue(record, "Status", status);
        else
            FinishCallSaving(record, status.Buffer, Text0(reason), outside);
        SaveCallList(outside);
    }
    OwnerLock.Release();
    LogitPrint("APP::~DeviceInfoRingCancelHandler\n");
    return 1;
}

int APPCORE::DeviceInfoSubsysFunction(const char *line) {
    if (EventsStopped)
        return 1;
    STRING text(line ? line : "");
    const char *me = "APP::DeviceInfoSubsysFunction";
    LogitPrint("APP::DeviceInfoSubsysFunction %s\n", text.Buffer);
    if (!IsWord(text.Word(0), "RING") || !IsWord(text.Word(1), "FROM"))
        return 1;
    int action = 0;
    STRING display = CapiToNational(DisplayNumberOf(CallerNumberOf(text.Word(2), me)));
    STRING called = CalledNumberOf(text.Word(4), me);
    STRING type = text.Word(8, STRINGTOKEN_EMPTYTEXT);

    HASH target;
    int t = FindNumber(Targets, called);
    if (t >= 0 && !CopyEntryAt(Targets, t, target))
        t = -1;
    if (t >= 0) {
        if (ValueOf(target, "DoAnswerphone").ToInt()) {
            if (ValueOf(target, "FonDoRemoteNumber").ToInt() &&
                ValueOf(target, "FonRemoteNumber").FindToken(Text0(display), "|") >= 0)
                action = 128;
            if (ValueOf(target, "FonDoAltSound").ToInt() && IsInSchedule(ValueOf(target, "FonAltSchedule"))) {
                // In the editor's range (0 to 60 seconds): no sum beyond 32 bits.
                int seconds = 0;
                if (!NumberInRange(ValueOf(target, "FonAltSoundPickupTime"), 0, 60, &seconds))
                    NumberInRange(ValueOf(target, "FonPickupTime"), 0, 60, &seconds);
                action = seconds + 256;
            }
            if (ValueOf(target, "FonNextCallAsSound").ToInt())
                action = 128;
        }
        if (ValueOf(target, "DoFaxmachine").ToInt() && ValueOf(target, "FaxIgnoreSuppressed").ToInt() &&
            IsNoNumber(display))
            action = 3;
    }
    LogitPrint("APP::DeviceInfoSubsysFunction after target check call_action= %d\n", action);

    HASH entry;
    int hasentry = FindCaller(display, 0, entry) ? 1 : 0;
    if (hasentry) {
        if (ValueOf(entry, "AutoReject").ToInt())
            action = 3;
        else if (ValueOf(entry, "FonDoAnnouncement").ToInt() && ValueOf(entry, "FonDoImmediateHookup").ToInt())
            action = 128;
    }
    if (IsCallIgnored(Text0(type), t, IsNoNumber(display), hasentry ? &entry : NULL))
        action = 3;
    LogitPrint("APP::~DeviceInfoSubsysFunction returns %d\n", action);
    return action;
}

void APPCORE::DeviceInfoCallOutHandler(const char *line) {
    if (EventsStopped)
        return;
    STRING text(line ? line : "");
    LogitPrint("APP::DeviceInfoCallOutHandler %s\n", text.Buffer);
    int limit = CallListLimit();
    STRING w[19];
    for (int i = 0; i < 18; i++)
        w[i] = text.Word(i, STRINGTOKEN_EMPTYTEXT);
    w[18] = text.Word(18, STRINGTOKEN_REST | STRINGTOKEN_EMPTYTEXT);
    static const struct {
        int Word;
        const char *Key;
    } kKeys[] = {{0, "CALL"}, {1, "LIST"}, {3, "TO"}, {5, "ID"}, {7, "TYPE"}, {9, "MSGFILE"},
                 {11, "MSGSEEN"}, {13, "HOWMANY"}, {15, "LTIME"}, {17, "STATUS"}};
    for (const auto &k : kKeys)
        if (!IsWord(w[k.Word], k.Key))
            FAULT("FALSE", "%s: %s", k.Key, text.Buffer);
    STRING from = w[2], to = w[4];
    if (!(from.StrLen > 0 && (from.Buffer[0] == 'L' || from.Buffer[0] == 'l')))
        FAULT("from[0]=='L'", "%s", text.Buffer);
    if (!(to.StrLen > 0 && (to.Buffer[0] == 'L' || to.Buffer[0] == 'l')))
        FAULT("to[0]=='L'", "%s", text.Buffer);
    STRING msgfile = MessageFileOf(w[10]);

    // The caller side is the own number.
    from = CapiToNational(from);
    HASH target;
    int t = FindNumber(Targets, from);
    if (t >= 0 && !CopyEntryAt(Targets, t, target))
        t = -1;
    STRING callerdescription = from;
    if (t >= 0) {
        callerdescription = ValueOf(target, "Name");
        if (SettingInt("ShowNumberForKnownCallers")) {
            callerdescription.Append(" [");
            callerdescription.AppendString(ValueOf(target, "Number"));
            callerdescription.Append("]");
        }
    }

    // The target side is the party dialled.
    STRING dialled = to.StrLen > 0 ? to.Mid(1) : STRING("");
    STRING canonical = NationalToCanonical(dialled);
    HASH entry;
    int hasentry = FindCaller(dialled, 0, entry) ? 1 : 0;
    STRING place("");
    FormatNumber(canonical, dialled, place);
    STRING targetdescription;
    if (hasentry) {
        targetdescription = ValueOf(entry, "Name");
    } else {
        targetdescription = dialled;
        if (place.NotEmpty()) {
            targetdescription.Append(" [");
            targetdescription.AppendString(place);
            targetdescription.Append("]");
        }
    }
    LogitPrint("APP::DeviceInfoCallOutHandler after caller/location check\n");

    if (OwnerLock.Obtain(-1)) {
        TrimCallList(limit - 1, 1);
        HASH record;
        CompleteCallRecord(record);
        unsigned long long ltime = (unsigned long long)w[16].ToInt64();
        record["Canonical"] = canonical;
        record["CallerDescription"] = callerdescription;
        record["CallerNumber"] = t >= 0 ? ValueOf(target, "Number") : from;
        record["TargetDescription"] = targetdescription;
        if (hasentry)
            record["TargetNumber"] = ValueOf(entry, "Number");
        else if (canonical.Left(2).Equals("+<"))
            record["TargetNumber"] = STRING("");
        else
            record["TargetNumber"] = CanonicalToNational(canonical);
        record["LTime"].Printf("%llu", ltime);
        record["DateTime"] = OSYS::GetDateTimeString((long long)ltime);
        record["Status"] = w[18];
        record["Type"] = w[8];
        record["MsgFile"] = msgfile;
        record["MsgSeen"] = w[12];
        record["HowMany"] = w[14];
        record["@Handle"].Printf("%lu", w[6].ToULong());
        record["@Owner"] = STRING("<NULL>");
        CallList.Lock();
        CallList.AddItem(record);
        CallList.Unlock();
        InsertCallRow(record, 1);
        SaveLists(1, 0, 0);
        OwnerLock.Release();
    }
    AutoWidthListview();
    LogitPrint("APP::~DeviceInfoCallOutHandler finished\n");
}

int APPCORE::ServiceTakesCall(unsigned long id) {
    int taken = 0;
    ServicesLock.Obtain();
    for (int pass = 0; pass < 2 && !taken; pass++) {
        CALLSERVICE **slots = pass == 0 ? pAnswerphones : pFaxmachines;
        for (int i = 0; i < APP_MAXSERVICES && !taken; i++)
            taken = slots[i] && slots[i]->TakesCall(id);
    }
    ServicesLock.Release();
    return taken;
}

int APPCORE::CallIdToSubsystem(int target, unsigned long id, const HASH *caller) {
    LogitPrint("APP::CallidToSubsystem target-idx %d\n", target);
    if (target == -1)
        return 0;
    HASH entry;
    if (!CopyEntryAt(Targets, target, entry))
        return 0;
    STRING number = ValueOf(entry, "Number");
    LogitPrint("APP::CallIdToSubsystem num %s\n", number.Buffer);
    int handed = 0;
    // The slots are replaced on the GUI thread (MakeAnswerphones): read and
    // handed over under their lock.
    ServicesLock.Obtain();
    for (int pass = 0; pass < 2; pass++) {
        CALLSERVICE **slots = pass == 0 ? pAnswerphones : pFaxmachines;
        for (int i = 0; i < APP_MAXSERVICES; i++) {
            CALLSERVICE *service = slots[i];
            STRING own = service ? service->GetNumber() : STRING("<null>");
            LogitPrint("  %02d %08lx %s\n", i, (unsigned long)(size_t)service, Text0(own));
            if (service && own.EqualsString(number)) {
                service->SetCallRecord(caller);
                service->SetCallId(id);
                LogitPrint(pass == 0 ? "APP::CallIdToSubsystem set fon call/er-id\n"
                                     : "APP::CallIdToSubsystem set fax call/er-id\n");
                handed = 1;
                break;
            }
        }
    }
    ServicesLock.Release();
    return handed;
}

STRING APPCORE::MakeListEvent(const char *caller, const char *called, int id, const char *type, const char *msgfile,
                              int seen, int count, unsigned long long time, const char *status) {
    STRING kind(type ? type : "");
    int outgoing = kind.Equals("FAXCALL") || kind.Equals("FAXPOLL") || kind.Equals("VOICECALL");
    STRING from(caller ? caller : "");
    from.Trim('B', " ");
    if (from.StrLen > 0 && from.Buffer[0] == '+') {
        from.Buffer[0] = 'I';
    } else {
        STRING prefix("L");
        if (SettingInt("LocalNationalCut"))
            prefix.AppendString(Setting("LocalNationalCutWhat"));
        from = prefix + from;
    }
    STRING to(called ? called : "");
    to.Trim('B', " ");
    STRING file(msgfile ? msgfile : "");
    if (file.IsEmpty())
        file = STRING("<NONE>");
    else
        file.Replace(" ", "\\x20", TRUE);
    STRING line;
    line.Printf("ISDN %s LIST %s TO %s ID %d TYPE %s MSGFILE %s MSGSEEN %d HOWMANY %d LTIME %llu STATUS ",
                outgoing ? "CALL" : "RING", from.Buffer, to.Buffer, id, kind.Buffer, file.Buffer, seen, count, time);
    line.Append(status ? status : "");
    return line;
}

// ---- record commands ----------------------------------------------------------------------------

int APPCORE::DeviceInfoCallHandler(const char *line) {
    STRING text(line ? line : "");
    // A prefixed command is one of the network's.
    int prefixed = text.Left(7).Equals("CLIENT ") || text.Left(7).Equals("SERVER ");
    return CommandHandler(text, prefixed);
}

int APPCORE::CommandHandler(const STRING &line, int outside) {
    LogitPrint("APP::DeviceInfoCommandHandler %s\n", Text0(line));
    int fromserver = line.Left(7).Equals("CLIENT ");
    int fromclient = line.Left(7).Equals("SERVER ");
    STRING rest = fromserver || fromclient ? line.Mid(7) : line;
    int local = !fromserver && !fromclient;
    int mode = SettingInt("NetworkMode");
    STRING w0 = rest.Word(0, STRINGTOKEN_EMPTYTEXT), w1 = rest.Word(1), w2 = rest.Word(2), w3 = rest.Word(3);
    int words = WordCount(rest);
    int blinkcheck = 0;

    if (outside) {
        // Only the network's own directions: the server's commands in client
        // mode, the clients' in server mode.
        int ok = CHECKLINE(1, (fromserver && mode == 1) || (fromclient && mode == 2), "direction", "%s",
                           Text0(line));
        if (ok && IsRecordWord(w0)) {
            ok = CHECKLINE(1, IsWord(w1, "ITEMID") && IsDecimal(w2), "itemid", "%s", Text0(line));
            if (ok && IsWord(w0, "DELETE"))
                ok = CHECKLINE(1, words <= 4 && (!w3.Buffer || IsDecimal(w3)), "delete", "%s", Text0(line));
            if (ok && IsWord(w0, "SEEN"))
                ok = CHECKLINE(1, words == 4 && IsDecimal(w3), "seen", "%s", Text0(line));
            if (ok && (IsWord(w0, "MESSAGE") || IsWord(w0, "FAX")))
                ok = CHECKLINE(1,
                               fromserver && IsWord(w3, IsWord(w0, "FAX") ? "PAGES" : "DURATION") &&
                                   IsDecimal(rest.Word(4)) && IsWord(rest.Word(5), "FILE") &&
                                   rest.Word(6, STRINGTOKEN_REST).NotEmpty(),
                               "message", "%s", Text0(line));
        } else if (ok && IsWord(w0, "PING")) {
            ok = CHECKLINE(1, fromclient && words == 1, "ping", "%s", Text0(line));
        } else if (ok && IsWord(w0, "PONG")) {
            ok = CHECKLINE(1, fromserver && (words == 3 || words == 4) && w1.NotEmpty() && w2.NotEmpty(), "pong",
                           "%s", Text0(line));
        } else if (ok && IsWord(w0, "LIST")) {
            ok = CHECKLINE(1,
                           fromclient && words == 5 && IsWord(w1, "AFTER") && IsDecimal(w2) && IsWord(w3, "TO") &&
                               rest.Word(4).NotEmpty(),
                           "list", "%s", Text0(line));
        } else if (ok) {
            ok = CHECKLINE(1, 0, "command", "%s", Text0(line));
        }
        if (!ok) {
            LogitPrint("APP::~DeviceInfoCommandHandler\n");
            return 0;
        }
    }

    if (IsWord(w0, "DELETE")) {
        int force = fromserver ? 1 : 0;
        if (w3.Buffer)
            force = w3.ToInt();
        int index = FindCallIndex(w2.ToULong(), 0);
        if (index >= 0) {
            DeleteCallRecord(index, force);
        } else if (mode == 2 && fromclient && pNetondel) {
            STRING relay("CLIENT DELETE ITEMID ");
            relay.AppendString(w2);
            pNetondel->SendCommand(relay.Buffer);
        }
        // A line from the network that found nothing changed nothing.
        if (index >= 0 || !outside)
            SaveCallList(outside);
        AutoWidthListview();
        blinkcheck = 1;
    } else if (IsWord(w0, "MESSAGE") || IsWord(w0, "FAX")) {
        MessageCommand(rest, fromserver, mode, outside);
    } else if (IsWord(w0, "SEEN")) {
        if (mode == 1 && local) {
            ForwardToServer(rest);
        } else {
            HASH *record = FindCallRecord(w2.ToULong(), 0);
            int changed = 0;
            if (record) {
                if (!w3.Buffer)
                    FAULT("w2.NotNull()", "%s", Text0(line));
                STRING seen = w3.Buffer ? w3 : STRING("");
                STRING before;
                changed = CopyCallValue(record, "MsgSeen", &before, NULL) && before.DiffersString(seen);
                if (changed || !outside) {
                    SetCallValue(record, "MsgSeen", seen);
                    UpdateRowImage(record);
                }
            } else {
                // The record may have left the list (trimmed, deleted) while
                // a call service still reported on it: nothing to do.
                LogitPrint("APP::DeviceInfoCommandHandler no record %s: %s\n", Text0(w2), Text0(line));
            }
            // A line from the network that changes nothing is neither
            // written nor relayed.
            if (!outside || changed) {
                SaveCallList(outside);
                if (mode == 2)
                    RelayToClients(rest);
            }
        }
        blinkcheck = 1;
    } else if (IsWord(w0, "STATUS")) {
        if (mode != 1 || !local) {
            HASH *record = FindCallRecord(w2.ToULong(), 0);
            int changed = 0;
            if (record) {
                STRING status = rest.Word(3, STRINGTOKEN_REST | STRINGTOKEN_EMPTYTEXT);
                STRING before;
                changed = CopyCallValue(record, "Status", &before, NULL) && before.DiffersString(status);
                if (changed || !outside)
                    SetCallStatusText(record, status);
            } else {
                LogitPrint("APP::DeviceInfoCommandHandler no record %s: %s\n", Text0(w2), Text0(line));
            }
            if (!outside || changed) {
                SaveCallList(outside);
                if (mode == 2)
                    RelayToClients(rest);
            }
        } else {
            ForwardToServer(rest);
        }
    } else if (IsWord(w0, "PING")) {
        if (fromserver)
            FAULT("!servertoclient", "%s", Text0(line));
        else if (mode == 2 && pNetondel) {
            STRING pong("CLIENT PONG ");
            pong.AppendString(ToWire(OwnNetworkName()));
            pong.Append(" ");
            pong.AppendString(gVersion);
            pong.Append(" ");
            pong.AppendString(ToWire(Setting("NetworkServerUNC")));
            pNetondel->SendCommand(pong.Buffer);
        }
    } else if (IsWord(w0, "PONG")) {
        if (!fromserver)
            FAULT("servertoclient", "%s", Text0(line));
        STRING version = w2.Buffer ? w2 : STRING("");
        version.RemoveChars(".");
        if (version.ToInt() < 448) {
            if (pUi)
                pUi->ErrorBox(Text(IDS_APPTITLE), Text(IDS_SERVERTOOOLD));
            LogitPrint("APP::DeviceInfoCallHandler Server version too old: %s\n", Text0(w2));
            LogitPrint("APP::DeviceInfoCallHandler Whole server message is: %s\n", Text0(line));
        }
        TextLock.Obtain();
        ServerName = FromWire(w1);
        ServerUNC = FromWire(w3);
        TextLock.Release();
        if (pUi)
            pUi->UpdateTitle();
        if (!pNetondel) {
            FAULT("this->pNetondel", "%s", Text0(line));
        } else {
            STRING list("SERVER LIST AFTER ");
            list.AppendString(Setting("NetworkClientLastId"));
            list.Append(" TO ");
            list.AppendString(ToWire(OwnNetworkName()));
            pNetondel->SendCommand(list.Buffer);
        }
    } else if (IsWord(w0, "LIST")) {
        if (fromserver || !fromclient || !pNetondel)
            FAULT("!servertoclient && clienttoserver && this->pNetondel", "%s", Text0(line));
        else
            ListReply(rest);
    } else {
        FAULT("FALSE", "%s", Text0(line));
    }

    if (blinkcheck && GetNumberOfUnreadMsgs() == 0)
        DoScrollLockBlinking(0);
    LogitPrint("APP::~DeviceInfoCommandHandler\n");
    return 0;
}

void APPCORE::MessageCommand(const STRING &rest, int fromserver, int mode, int outside) {
    STRING w0 = rest.Word(0), w2 = rest.Word(2), w3 = rest.Word(3);
    int fax = IsWord(w0, "FAX");
    if (!(IsWord(w3, "DURATION") || IsWord(w3, "PAGES")))
        FAULT("FALSE", "DURATION/PAGES: %s", Text0(rest));
    if (!IsWord(rest.Word(5), "FILE"))
        FAULT("FALSE", "FILE: %s", Text0(rest));
    int count = rest.Word(4).ToInt();
    STRING path = rest.Word(6, STRINGTOKEN_REST | STRINGTOKEN_EMPTYTEXT);
    if (mode == 0 || mode == 2) {
        // Stored relative to the work folder; a file elsewhere keeps its whole path.
        STRING folder = gFilesDir.Buffer ? gFilesDir : STRING("");
        int n = folder.StrLen;
        if (n > 0 && path.StrLen > n && path.Left(n).EqualsString(folder) &&
            (path.Buffer[n] == '\\' || path.Buffer[n] == '/')) {
            path = STRING(".") + path.Mid(n);
        } else {
            LogitPrint("APP::DeviceInfoCommandHandler file %s is outside the work folder %s: kept as it is\n",
                       path.Buffer, folder.Buffer);
        }
    }
    HASH *record = FindCallRecord(w2.ToULong(), 0);
    if (!record) {
        // The server's command for a record this client does not have is
        // dropped; so is a local one whose record left the list during the
        // call (deleted by the user meanwhile).
        LogitPrint("APP::DeviceInfoCommandHandler no record %s: %s\n", Text0(w2), Text0(rest));
        return;
    }
    STRING howmany;
    howmany.Printf("%d", count);
    SetCallValue(record, "Type", STRING(fax ? "FAX" : "MESSAGE"));
    SetCallValue(record, "MsgFile", path);
    SetCallValue(record, "HowMany", howmany);
    UpdateRowImage(record);
    STRING status = fax ? Field(Text(IDS_FAXRECEIVESTATES), 2) : Field(Text(IDS_ANSWERPHONESTATES), 3);
    status.Replace("$HOWMANY", howmany.Buffer, TRUE);
    SetCallStatusText(record, status);
    SaveCallList(outside);
    TrayIconId = APP_ICON_TRAYMESSAGE;
    if (pUi && pUi->HasTrayIcon() && !pUi->IsVisibleOnScreen())
        pUi->SetTrayIcon(APP_ICON_TRAYMESSAGE);
    DoScrollLockBlinking(1);
    if (mode == 2) {
        if (fromserver)
            FAULT("!servertoclient", "%s", Text0(rest));
        RelayToClients(rest);
    }
}

void APPCORE::ListReply(const STRING &rest) {
    STRING w1 = rest.Word(1), w3 = rest.Word(3);
    if (!IsWord(w1, "AFTER") || !IsWord(w3, "TO"))
        FAULT("FALSE", "%s", Text0(rest));
    unsigned long after = rest.Word(2).ToULong();
    STRING client = FromWire(rest.Word(4, STRINGTOKEN_EMPTYTEXT));
    NETWORKLINK *link = pNetworkFactory ? pNetworkFactory->OpenTo(client.Buffer) : NULL;
    if (!link) {
        LogitPrint("APP::DeviceInfoCommandHandler no network object to %s\n", client.Buffer);
        return;
    }
    STRING key = Setting(APP_NETWORKKEY);
    link->SetKey(key.Buffer ? key.Buffer : "");
    // The lines are made under the list's lock and sent after it.
    STRINGARRAY lines;
    CallList.Lock();
    for (int i = 0; i < CallList.GetItemCount(); i++) {
        HASH *record = CallList.GetItem(i);
        if (!record || ValueOf(*record, "@Handle").ToULong() <= after)
            continue;
        STRING event = MakeListEvent(ValueOf(*record, "CallerNumber").Buffer, ValueOf(*record, "TargetNumber").Buffer,
                                     ValueOf(*record, "@Handle").ToInt(), ValueOf(*record, "Type").Buffer,
                                     ValueOf(*record, "MsgFile").Buffer, ValueOf(*record, "MsgSeen").ToInt(),
                                     ValueOf(*record, "HowMany").ToInt(),
                                     (unsigned long long)ValueOf(*record, "LTime").ToInt64(),
                                     ValueOf(*record, "Status").Buffer);
        // Incoming calls only: outgoing ones stay with the server.
        if (IsWord(event.Word(1), "RING"))
            lines.AddItem(event);
    }
    CallList.Unlock();
    for (int i = 0; i < lines.GetItemCount(); i++) {
        LogitPrint("SERVER REPLY TO LIST AFTER %lu TO %s: \n         %s\n", after, client.Buffer,
                   lines.GetItem(i)->Buffer);
        link->SendCommand(lines.GetItem(i)->Buffer);
    }
    delete link;
}

void APPCORE::RelayToClients(const STRING &command) {
    if (!pNetondel)
        return;
    STRING relay("CLIENT ");
    relay.AppendString(command);
    pNetondel->SendCommand(relay.Buffer);
}

void APPCORE::ForwardToServer(const STRING &command) {
    if (!pNetondel) {
        LogitPrint("APP::DeviceInfoCommandHandler no network object: %s not sent\n", Text0(command));
        return;
    }
    STRING forward("SERVER ");
    forward.AppendString(command);
    pNetondel->SendCommand(forward.Buffer);
}

void APPCORE::SetChannelStatus(const STRING &status) {
    LogitPrint("APP::SetChannelStatus %s\n", Text0(status));
}

void APPCORE::CancelFaxJob(unsigned long id) {
    FAXSEND *queue = GetFaxSend();
    int found = queue ? queue->CancelJob((int)id) : 0;
    LogitPrint("APP::CancelFaxJob %lu: %s\n", id, found ? "cancelled" : "no such job");
}
