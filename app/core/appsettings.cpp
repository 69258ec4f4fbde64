// The settings: "ondel.cfg", its defaults, the location keys, the upgrade of
// older versions, the first run, the backup and the writing of the files.
// No settings value is ever written to the log: only key names are.
#include "app/core/appcore.h"

#include "app/core/fontdesc.h"
#include "app/core/storedfiles.h"
#include "merrow/base/arvex.h"

namespace {

enum DEFAULTKIND {
    DEF_TEXT,        // the literal value
    DEF_RESOURCE,    // the language module's text of that number
    DEF_LOGFILE,     // the work folder joined with "calls.log"
    DEF_SYSCOLOR,    // the system colour of that index, in decimal
    DEF_ANIMATION,   // "1" from Windows 2000 on, else "0"
};

struct SETTINGDEFAULT {
    const char *Key;
    DEFAULTKIND Kind;
    const char *Value;   // DEF_TEXT
    int Number;          // DEF_RESOURCE: the text id; DEF_SYSCOLOR: the colour index
};

// In the order the constructor sets them. LocalCountry and LocalAreaCode
// follow from the telephony location (SetLocationDefaults).
const SETTINGDEFAULT kDefaults[] = {
    {"Version", DEF_TEXT, "0.00", 0},
    {"LastSortColumn", DEF_TEXT, "2", 0},
    {"LastSortOrder", DEF_TEXT, "1", 0},
    {"AutoRun", DEF_TEXT, "0", 0},
    {"NetworkMode", DEF_TEXT, "0", 0},
    {"NetworkDoSpecificServer", DEF_TEXT, "0", 0},
    {"NetworkSpecificServerName", DEF_TEXT, "", 0},
    {"NetworkServerUNC", DEF_TEXT, "", 0},
    {APP_NETWORKKEY, DEF_TEXT, "", 0},
    {"NetworkClientLastId", DEF_TEXT, "0", 0},
    {"NumberOfEntries", DEF_TEXT, "128", 0},
    {"RememberMsglist", DEF_TEXT, "1", 0},
    {"AutoWidthListview", DEF_TEXT, "1", 0},
    {"HideStatusColumn", DEF_TEXT, "0", 0},
    {"RestoreOnCall", DEF_TEXT, "0", 0},
    {"StartMinimized", DEF_TEXT, "0", 0},
    {"LocalNationalFull", DEF_TEXT, "0", 0},
    {"LocalLocalFull", DEF_TEXT, "1", 0},
    {"Logfile", DEF_LOGFILE, NULL, 0},
    {"LogfileCsv", DEF_TEXT, "0", 0},
    {"PlaybackDoSpecial", DEF_TEXT, "0", 0},
    {"PlaybackSpecialCmdline", DEF_TEXT, "", 0},
    {"FaxviewDoSpecial", DEF_TEXT, "0", 0},
    {"FaxviewSpecialCmdline", DEF_TEXT, "", 0},
    {"SecondaryCallerFile", DEF_TEXT, "", 0},
    {"SecondaryCallerFileCsv", DEF_TEXT, "0", 0},
    {"SecondaryCallerFileKeep", DEF_TEXT, "0", 0},
    {"SecondaryCallerFileDoExecute", DEF_TEXT, "0", 0},
    {"SecondaryCallerFileExecuteCmdline", DEF_TEXT, "", 0},
    {"WabCallerSearch", DEF_TEXT, "0", 0},
    {"WabCallerKeep", DEF_TEXT, "1", 0},
    {"MinimizeForX", DEF_TEXT, "0", 0},
    {"WakeupScreensaver", DEF_TEXT, "0", 0},
    {"DoListFont", DEF_TEXT, "0", 0},
    {"ListFontnamesize", DEF_TEXT, "", 0},
    {"HideToolbar", DEF_TEXT, "0", 0},
    {"DoubleClickCallback", DEF_TEXT, "0", 0},
    {"ScrollLockBlinking", DEF_TEXT, "0", 0},
    {"ShowNumberForKnownCallers", DEF_TEXT, "1", 0},
    {"IgnoreUnknown", DEF_TEXT, "0", 0},
    {"IgnoreUnlistedCallers", DEF_TEXT, "0", 0},
    {"IgnoreUnlistedTargets", DEF_TEXT, "0", 0},
    {"IgnoreCalltypeVoice", DEF_TEXT, "0", 0},
    {"IgnoreCalltypeFax", DEF_TEXT, "0", 0},
    {"IgnoreCalltypeData", DEF_TEXT, "0", 0},
    {"PopupTextColor", DEF_SYSCOLOR, NULL, APP_COLOR_INFOTEXT},
    {"PopupBackgroundColor", DEF_SYSCOLOR, NULL, APP_COLOR_INFOBK},
    {"PopupFontnamesize", DEF_TEXT, "", 0},
    {"PopupHangupTimeToShow", DEF_TEXT, "0", 0},
    {"PopupAnsweredTimeToShow", DEF_TEXT, "10", 0},
    {"PopupPosition", DEF_TEXT, "2", 0},
    {"PopupBlink", DEF_TEXT, "0", 0},
    {"PopupOpenMode", DEF_TEXT, "2", 0},
    {"PopupText", DEF_RESOURCE, NULL, IDS_POPUPTEXT},
    {"PopupAnimation", DEF_ANIMATION, NULL, 0},
    {"LocalLongDistance", DEF_TEXT, "0", 0},
    {"LocalInternational", DEF_TEXT, "00", 0},
    {"LocalOutsideLine", DEF_TEXT, "", 0},
    {"LocalOutsideLineIsdn", DEF_TEXT, "", 0},
    {"LocalNationalCut", DEF_TEXT, "0", 0},
    {"LocalNationalCutWhat", DEF_TEXT, "0", 0},
    {"FaxSendActive", DEF_TEXT, "0", 0},
    {"FaxSendHeadline", DEF_TEXT, "OndelFax by Arvex", 0},
    {"FaxSendStationId", DEF_TEXT, "+49 000 0000000", 0},
    {"FaxSendAttempts", DEF_TEXT, "3", 0},
    {"FaxSendPauseBetween", DEF_TEXT, "30", 0},
    {"FaxSendOriginMsn", DEF_TEXT, "", 0},
    {"FaxSendDestination", DEF_TEXT, "", 0},
    {"FaxSendDestinationHistory", DEF_TEXT, "", 0},
    {"FaxSendIsdnService", DEF_TEXT, "0", 0},
    {"FaxPollDestination", DEF_TEXT, "", 0},
    {"SmsSendOriginMsn", DEF_TEXT, "", 0},
    {"SmsSendOriginNumber", DEF_TEXT, "", 0},
    {"SmsSendAttempts", DEF_TEXT, "5", 0},
    {"SmsSendPauseBetween", DEF_TEXT, "10", 0},
    {"SmsSendGatewayNumber", DEF_TEXT, "", 0},
    {"SmsSendDestinationHistory", DEF_TEXT, "", 0},
    {"SmsSendCheckMobile", DEF_TEXT, "0", 0},
    {"AgentSupportActive", DEF_TEXT, "0", 0},
    {"AgentTextUnknown", DEF_RESOURCE, NULL, IDS_AGENTTEXTUNKNOWN},
    {"AgentTextNoentry", DEF_RESOURCE, NULL, IDS_AGENTTEXTNOENTRY},
    {"AgentTextKnown", DEF_RESOURCE, NULL, IDS_AGENTTEXTKNOWN},
    {"AgentDoTextUnknown", DEF_TEXT, "1", 0},
    {"AgentDoTextNoentry", DEF_TEXT, "1", 0},
    {"AgentDoTextKnown", DEF_TEXT, "1", 0},
    {"AgentMuteTextUnknown", DEF_TEXT, "0", 0},
    {"AgentMuteTextNoentry", DEF_TEXT, "0", 0},
    {"AgentMuteTextKnown", DEF_TEXT, "0", 0},
    {"AgentAlwaysVisible", DEF_TEXT, "0", 0},
    {"AgentPosX", DEF_TEXT, "100", 0},
    {"AgentPosY", DEF_TEXT, "100", 0},
    {"IsdnPhoneActive", DEF_TEXT, "0", 0},
    {"IsdnPhoneOriginMsn", DEF_TEXT, "", 0},
    {"IsdnPhoneSuppressMsn", DEF_TEXT, "0", 0},
    {"IsdnPhoneRecDevice", DEF_TEXT, "", 0},
    {"IsdnPhonePlayDevice", DEF_TEXT, "", 0},
    {"IsdnPhoneRecLevel", DEF_TEXT, "100", 0},
    {"IsdnPhonePlayLevel", DEF_TEXT, "100", 0},
    {"IsdnPhoneCancelEcho", DEF_TEXT, "1", 0},
    {"IsdnPhoneTargetList", DEF_TEXT, "*", 0},
    {"IsdnPhoneShortDials", DEF_TEXT, "", 0},
    {"DeviceType", DEF_TEXT, "0", 0},
    {"DeviceCtrlId", DEF_TEXT, "1", 0},
    {"DeviceFritzDoLine", DEF_TEXT, "1", 0},
    {"DeviceFritzLine", DEF_TEXT, "0", 0},
    {"DeviceFritzDoVoIP", DEF_TEXT, "1", 0},
    {"DeviceFritzDoCsvImport", DEF_TEXT, "0", 0},
    {"DeviceFritzCsvDoPassword", DEF_TEXT, "0", 0},
    {APP_PASSWORDKEY, DEF_TEXT, "", 0},
    {"DeviceFritzLastCsvImport", DEF_TEXT, "", 0},
};

// Number settings and the ranges the settings dialog allows; a value out of
// its range reads as the key's default.
struct SETTINGRANGE {
    const char *Key;
    int Minimum, Maximum;
};
const SETTINGRANGE kRanges[] = {
    {"NumberOfEntries", 2, 999},
    {"PopupHangupTimeToShow", -1, 60},
    {"PopupAnsweredTimeToShow", -1, 60},
    {"DeviceCtrlId", 1, 32},
};

const char *DefaultText(const char *key) {
    for (const SETTINGDEFAULT &d : kDefaults)
        if (d.Kind == DEF_TEXT && STRING(d.Key).Equals(key))
            return d.Value;
    return "";
}

// The size of a binary LOGFONT with an 8-bit face (LOGFONTA).
const int kLogfontSize = 60;

// The value of a key that may be missing, without adding it.
const STRING *Value(const HASH &h, const char *key) {
    int i = h.Find(key);
    return i >= 0 ? h.GetValueAt(i) : NULL;
}

} // namespace

// ---- loading ------------------------------------------------------------------------------

int APPCORE::NumberInRange(const STRING &value, int minimum, int maximum, int *number) {
    const char *p = value.Buffer ? value.Buffer : "";
    int len = value.Buffer ? value.StrLen : 0;
    int i = 0;
    while (i < len && (p[i] == ' ' || p[i] == '\t'))
        i++;
    while (len > i && (p[len - 1] == ' ' || p[len - 1] == '\t'))
        len--;
    int negative = 0;
    if (i < len && (p[i] == '-' || p[i] == '+'))
        negative = p[i++] == '-';
    if (i >= len || len - i > 12)
        return 0;
    long long n = 0;
    for (; i < len; i++) {
        if (p[i] < '0' || p[i] > '9')
            return 0;
        n = n * 10 + (p[i] - '0');
    }
    if (negative)
        n = -n;
    if (n < minimum || n > maximum)
        return 0;
    if (number)
        *number = (int)n;
    return 1;
}

int APPCORE::CallListLimit() {
    int limit = 128;
    if (!NumberInRange(Setting("NumberOfEntries"), 2, 999, &limit))
        limit = 128;
    return limit;
}

void APPCORE::TellUser(const STRING &text) {
    LogitPrint("APPCORE::TellUser %s\n", text.Buffer ? text.Buffer : "");
    if (pUi)
        pUi->ShowNotice(Text(IDS_APPTITLE), text);
}

void APPCORE::LoadSettings() {
    FILENAME file(gFilesDir, APP_SETTINGSFILE);
    STOREDFILE stored;
    if (!ReadStoredFile(file, 0, stored)) {
        LogitPrint("APPCORE::LoadSettings %s not read: every key gets its default\n", file.Text());
    } else {
        if (stored.Damaged)
            KeepDamagedFile(file, APP_FILE_SETTINGS, stored.Reason);
        // As a load of the file: the record replaced, its key kept when the
        // file has none.
        HASH loaded;
        loaded.ParseText(stored.Text.Buffer ? stored.Text.Buffer : "", stored.Text.StrLen);
        if (!loaded.Key.Buffer && pState->Key.Buffer)
            loaded.Key = pState->Key;
        *pState = loaded;
    }
    OpenStoredPassword();
    for (const SETTINGDEFAULT &d : kDefaults) {
        STRING &value = (*pState)[d.Key];
        if (value.Buffer)
            continue;   // present in the file, an empty value included
        switch (d.Kind) {
        case DEF_TEXT:
            value = STRING(d.Value);
            break;
        case DEF_RESOURCE:
            value = Text(d.Number);
            break;
        case DEF_LOGFILE:
            value = FILENAME(gFilesDir, "calls.log").Path;
            break;
        case DEF_SYSCOLOR:
            value.Printf("%lu", pSystem->GetSysColor(d.Number));
            break;
        case DEF_ANIMATION:
            value = STRING(pSystem->GetWindowsVersion() > 1 ? "1" : "0");
            break;
        }
    }
    // Numbers out of their ranges: the default (the value itself is not
    // logged, as no settings value is).
    for (const SETTINGRANGE &r : kRanges) {
        STRING &value = (*pState)[r.Key];
        if (!NumberInRange(value, r.Minimum, r.Maximum, NULL)) {
            LogitPrint("APPCORE::LoadSettings %s is out of its range %d to %d: it reads as its default\n", r.Key,
                       r.Minimum, r.Maximum);
            value = STRING(DefaultText(r.Key));
        }
    }
    SetLocationDefaults();
}

void APPCORE::SetLocationDefaults() {
    STRING country, area;
    if (pSystem->GetLocation(country, area)) {
        country.EnsureBuffer();
        area.EnsureBuffer();
        if (country.StrLen > 0 && country.Buffer[0] == '+')
            country.CutLeft(1);
        if (area.StrLen > 0 && area.Buffer[0] == '0')
            area.CutLeft(1);
        (*pState)["LocalCountry"].AssignIfNull(country);
        (*pState)["LocalAreaCode"].AssignIfNull(area);
        LogitPrint("APPCORE::SetLocationDefaults the telephony location was read\n");
    } else {
        LogitPrint("APPCORE::SetLocationDefaults no telephony location\n");
    }
    (*pState)["LocalCountry"].AssignIfNull(STRING("49"));
    (*pState)["LocalAreaCode"].AssignIfNull(STRING(""));
}

// ---- the stored secrets: the router password and the network key ------------------------

namespace {
const char *const kSealedKeys[] = {APP_PASSWORDKEY, APP_NETWORKKEY};
}

void APPCORE::OpenStoredPassword() {
    for (const char *key : kSealedKeys) {
        int i = pState->Find(key);
        if (i < 0)
            continue;
        STRING *value = pState->GetValueAt(i);
        if (!value || value->IsEmpty())
            continue;
        STRING clear;
        if (pSystem->UnprotectSecret(*value, clear)) {
            clear.EnsureBuffer();
            *value = clear;
            LogitPrint("APPCORE::OpenStoredPassword %s opened\n", key);
        } else {
            // An earlier version stored it only encoded (or the user wrote
            // it in by hand): taken as it is, sealed at the next write.
            LogitPrint("APPCORE::OpenStoredPassword %s not sealed: taken as stored\n", key);
        }
        value->Flags &= ~STRINGFLAG_BINARY;
    }
}

void APPCORE::SealedSettings(HASH &out) {
    out = *pState;
    for (const char *key : kSealedKeys) {
        int i = out.Find(key);
        if (i < 0)
            continue;
        STRING *value = out.GetValueAt(i);
        if (!value)
            continue;
        STRING sealed("");
        if (value->NotEmpty() && !pSystem->ProtectSecret(*value, sealed)) {
            // Never in the clear: without protection it is not stored at all.
            LogitPrint("APPCORE::SealedSettings %s cannot be protected: not stored\n", key);
            sealed = STRING("");
        }
        *value = sealed;
        value->Flags |= STRINGFLAG_BINARY;
    }
}

// ---- writing ---------------------------------------------------------------------------------

int APPCORE::SaveLists(int calllist, int callers, int targets) {
    LogitPrint("APPCORE::SaveLists(%d, %d, %d)\n", calllist, callers, targets);
    SaveLock.Obtain();
    // A file whose damaged form could not be copied aside stays as it is.
    int keep = KeepUnwritten;
    if (keep)
        LogitPrint("APPCORE::SaveLists files not written in this run: %d\n", keep);
    if (calllist && (keep & (1 << APP_FILE_CALLLIST)))
        calllist = 0;
    if (callers && (keep & (1 << APP_FILE_CALLERS)))
        callers = 0;
    if (targets && (keep & (1 << APP_FILE_TARGETS)))
        targets = 0;
    // A save of the call list is the one a network line asked for, too.
    if (calllist)
        CallListSaveDue = 0;
    int ok = 1;
    if (calllist && !CallList.Save(FILENAME(gFilesDir, APP_CALLLISTFILE)))
        ok = 0;
    if (callers && !Callers.Save(FILENAME(gFilesDir, APP_CALLERSFILE)))
        ok = 0;
    if (targets && !Targets.Save(FILENAME(gFilesDir, APP_TARGETSFILE)))
        ok = 0;
    // The copy is made under the settings' lock (SetSetting's).
    if (!(keep & (1 << APP_FILE_SETTINGS))) {
        HASH settings;
        SealedSettings(settings);
        if (!settings.Save(FILENAME(gFilesDir, APP_SETTINGSFILE)))
            ok = 0;
    }
    SaveLock.Release();
    // A failed write is not reported: the values stay in memory.
    if (!ok)
        LogitPrint("APPCORE::SaveLists a file was not written\n");
    return ok;
}

void APPCORE::RequestCallListSave() {
    // The first request of a second arms the timer; the ones after it only
    // find the save due.
    int due = 0;
    if (!CallListSaveDue.compare_exchange_strong(due, 1))
        return;
    if (pUi)
        pUi->SetTimer(APP_TIMER_SAVECALLLIST, 1000);
    else
        SavePendingCallList();
}

int APPCORE::SavePendingCallList() {
    if (!CallListSaveDue)
        return 0;
    SaveLists(1, 0, 0);
    return 1;
}

// ---- the list writer -------------------------------------------------------------------------

void APPCORE::SaveCallListSoon() {
    WriterLock.Obtain();
    if (!hWriterThread && !WriterEnd)
        hWriterThread = OSYS::CreateThread(&APPCORE::WriterThread, this);
    // Once the writer is told to end, what comes after is written here.
    if (!hWriterThread || WriterEnd) {
        WriterLock.Release();
        LogitPrint("APPCORE::SaveCallListSoon no writer thread: written now\n");
        SaveLists(1, 0, 0);
        return;
    }
    WriterPending = 1;
    WriterIdle.Reset();
    WriterWork.Set();
    WriterLock.Release();
}

void APPCORE::WaitForSaves() {
    WriterLock.Obtain();
    int running = hWriterThread != NULL;
    WriterLock.Release();
    if (running)
        WriterIdle.Wait(-1);
}

unsigned int APPCORE::WriterThread(void *parm) {
    APPCORE *core = (APPCORE *)parm;
    LogitPrint("APPCORE::WriterThread\n");
    // A write that failed (another program held the file: a reader, a virus
    // scanner, a backup) is tried again after a pause that grows up to 5 s,
    // until it goes through, a new write is asked for, or the writer ends;
    // the values stay in memory meanwhile.
    int retryms = 0;
    for (;;) {
        int asked = core->WriterWork.Wait(retryms ? retryms : -1);
        core->WriterLock.Obtain();
        core->WriterWork.Reset();
        if (!asked && core->WriterFailed && !core->WriterEnd)
            core->WriterPending = 1;
        // Writes asked for meanwhile are done before the writer is idle.
        // The core's own write: the thread may outlive the object's outer
        // layers while it is taken down.
        while (core->WriterPending) {
            core->WriterPending = 0;
            core->WriterLock.Release();
            int ok = core->APPCORE::SaveLists(1, 0, 0);
            core->WriterLock.Obtain();
            core->WriterFailed = ok ? 0 : core->WriterFailed + 1;
        }
        int end = core->WriterEnd;
        if (core->WriterFailed && !end) {
            // Still owed: not idle.
            retryms = retryms ? (retryms < 2500 ? retryms * 2 : 5000) : 100;
            LogitPrint("APPCORE::WriterThread write failed %d times, again in %d ms\n", core->WriterFailed, retryms);
        } else {
            // Nothing more asked for: idle, or the end (the last writes
            // follow in the core's cleanup).
            retryms = 0;
            core->WriterIdle.Set();
        }
        core->WriterLock.Release();
        if (end)
            break;
    }
    LogitPrint("APPCORE::WriterThread ends\n");
    return 0;
}

void APPCORE::StopWriter() {
    WriterLock.Obtain();
    WriterEnd = 1;
    void *thread = hWriterThread;
    WriterWork.Set();
    WriterLock.Release();
    // What was asked for is written first.
    if (thread)
        OSYS::WaitThread(thread, -1);
    WriterLock.Obtain();
    hWriterThread = NULL;
    WriterIdle.Set();
    WriterLock.Release();
}

void APPCORE::BackupFiles() {
    static const char *const kFiles[] = {APP_SETTINGSFILE, APP_CALLERSFILE, APP_TARGETSFILE, APP_CALLLISTFILE};
    for (const char *name : kFiles) {
        FILENAME file(gFilesDir, name);
        if (!file.Exists())
            continue;
        STRING bak(name);
        bak.Append(".bak");
        int ok = file.Copy(FILENAME(gFilesDir, bak), 1);
        LogitPrint("APPCORE::BackupFiles %s ok= %d\n", name, ok);
    }
}

// ---- upgrade and first run ----------------------------------------------------------------

BOOL APPCORE::UpgradeSettings() {
    HASH &state = *pState;
    STRING version = state["Version"];
    version.EnsureBuffer();
    LogitPrint("APPCORE::UpgradeSettings from version %s\n", version.Buffer);
    if (version.GreaterThan("0.00")) {
        if (version.LessThan("4.30")) {
            STRING &text = state["PopupText"];
            text.EnsureBuffer();
            if (text.Pos("$history") < 0)
                text.Append("\r\n$history");
        }
        if (version.LessThan("4.32")) {
            Targets.Lock();
            for (int i = 0; i < Targets.GetItemCount(); i++) {
                HASH *entry = Targets.GetItem(i);
                int k = entry->Find("NotifyVipOnly");
                if (k < 0)
                    continue;
                STRING old = *entry->GetValueAt(k);
                entry->AllowNewKeys(1);
                (*entry)["NotifyMissedVipOnly"] = old;
                (*entry)["NotifyMsgVipOnly"] = old;
                entry->Delete("NotifyVipOnly");
                entry->AllowNewKeys(0);
            }
            Targets.Unlock();
        }
        if (version.LessThan("5.58"))
            SaveLists(0, 1, 1);
        if (version.LessThan("6.30")) {
            STRING &action = state["DoubleClickCallback"];
            if (action.Equals("1"))
                action = STRING("3");
            else if (action.Equals("3"))
                action = STRING("1");
        }
    }
    // Fonts stored as binary LOGFONTs by older versions become descriptions.
    static const char *const kFonts[][2] = {{"PopupFont", "PopupFontnamesize"}, {"ListFont", "ListFontnamesize"}};
    for (const auto &font : kFonts) {
        const STRING *image = Value(state, font[0]);
        if (!image || !image->Buffer || image->StrLen != kLogfontSize || state[font[1]].NotEmpty())
            continue;
        state[font[1]] = FontDescriptionFromLogfontImage(*image, pSystem->GetScreenDpiY());
        LogitPrint("APPCORE::UpgradeSettings %s converted\n", font[0]);
        SaveLists(0, 0, 0);
    }
    BOOL firstrun = version.Equals("0.00") ? TRUE : FALSE;
    if (version.DiffersString(gVersion)) {
        state["Version"] = gVersion;
        SaveLists(0, 0, 0);
    }
    return firstrun;
}

void APPCORE::FirstRun() {
    LogitPrint("APPCORE::FirstRun\n");
    if (pUi)
        pUi->RunIntroWizard();
    SaveLists(0, 0, 1);
    InfoBox(Text(IDS_APPTITLE), Text(IDS_FIRSTRUNDONE));
    if (pUi)
        pUi->ShowHelpTopic(HELP_TOPIC_FIRSTRUN);
}
