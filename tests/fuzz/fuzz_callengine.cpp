// The call event engine in client mode fed what any computer of the network
// can send: lines of arbitrary bytes behind "ISDN" and "CLIENT", through the
// network callback. A line from outside is handled or dropped; nothing may
// assert, the call list keeps its limit and every record keeps its keys.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/core/appcore.h"
#include "fuzzhooks.h"

namespace {

// No window: every effect is a no-op.
class NOWINDOW : public APPUI {
public:
    void InfoBox(const STRING &, const STRING &) override {}
    void ShowHelpTopic(int) override {}
    void RunIntroWizard() override {}
};

// The server's side of the network: sent commands are dropped.
class NOLINK : public NETWORKLINK {
public:
    int SendCommand(const char *) override { return 1; }
};

class NOSYSTEM : public APPSYSTEM {
public:
    int GetWindowsVersion() override { return 5; }
    unsigned long GetSysColor(int) override { return 0; }
    int GetScreenDpiY() override { return 96; }
    int GetLocation(STRING &, STRING &) override { return 0; }
    int ProtectSecret(const STRING &clear, STRING &sealed) override {
        sealed = clear;
        return 1;
    }
    int UnprotectSecret(const STRING &, STRING &) override { return 0; }
    // Nothing is started or played from a fuzzed line.
    int StartProgram(const char *, const char *, const char *, int, int) override { return APP_PROGRAM_STARTED; }
    int PlaySound(const char *) override { return 1; }
    void WakeupHarddisk(const char *) override {}
};

const int kLimit = 16;

struct ENGINE {
    NOWINDOW Ui;
    TEXTTABLE Texts;
    NOSYSTEM System;
    NOLINK Link;
    APPCORE *Core;

    ENGINE() {
        OSYS::CreateDirectoryPath(FILENAME("work"));
        gFilesDir = STRING("work");
        Texts.Set(IDS_ITEMSTATES, "Ringing|Hung up $SEC|Elsewhere|Busy|Rejected|Ignored");
        Texts.Set(IDS_ANSWERPHONESTATES, "a|b|c|Message $HOWMANY");
        Texts.Set(IDS_FAXRECEIVESTATES, "a|b|Fax $HOWMANY");
        Core = new APPCORE(&Ui, &Texts, &System);
        Core->LoadSettings();
        Core->ScrollLockOffDelayMs = 0;
        (*Core->pState)["NetworkMode"] = STRING("1");
        (*Core->pState)["NumberOfEntries"] = STRING("16");
        (*Core->pState)["Logfile"] = STRING("work/calls.log");
        (*Core->pState)["ScrollLockBlinking"] = STRING("1");
        Core->SetNetwork(&Link, NULL);
        HASH target;
        target["Number"] = STRING("5551");
        target["Name"] = STRING("Office");
        target["RunProg"] = STRING("1");
        target["Program"] = STRING("notify");
        target["ProgParm"] = STRING("$fromcanonical $tonumber $calltype");
        APPCORE::CompleteTargetEntry(target);
        Core->Targets.AddItem(target);
        HASH caller;
        caller["Number"] = STRING("0301234");
        caller["Name"] = STRING("Smith");
        caller["RunProg"] = STRING("log $fromcanonical $tonumber");
        CALLERS::CompleteEntry(caller);
        Core->Callers.AddItem(caller);
    }

    // The list as every input starts: three records, 500 ringing.
    void Reset() {
        Core->CallList.Clear();
        const char *const handles[] = {"500", "501", "502"};
        for (const char *handle : handles) {
            HASH record;
            APPCORE::CompleteCallRecord(record);
            record["@Handle"] = STRING(handle);
            record["Status"] = STRING("Ringing");
            record["Type"] = STRING(handle[2] == '1' ? "MESSAGE" : "SOUND");
            record["MsgSeen"] = STRING("0");
            Core->CallList.AddItem(record);
        }
        Core->SetOwner(Core->CallList.GetItem(0), "ONDEL");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    static ENGINE engine;
    if (size > 4096)
        return 0;
    engine.Reset();
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    int n = 0;
    while (start <= input.size() && n < 32) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        // Lines without their word get one, by their length.
        if (line.compare(0, 4, "ISDN") != 0 && line.compare(0, 6, "CLIENT") != 0)
            line = (line.size() % 2 ? "ISDN " : "CLIENT ") + line;
        // The network object hands the command on as text: up to a zero byte.
        engine.Core->NetondelCallback(0x1234, "FUZZ", line.c_str());
        n++;
    }
    APPCORE &core = *engine.Core;
    FUZZ_CHECK(core.CallList.GetItemCount() <= kLimit, "%d records", core.CallList.GetItemCount());
    for (int i = 0; i < core.CallList.GetItemCount(); i++) {
        const HASH *record = core.CallList.GetItem(i);
        FUZZ_CHECK(record && record->Keys.GetItemCount() == 15 && record->LockTable, "record %d", i);
    }
    return 0;
}
