// One live ring line through the call event engine to its result, with a
// call list of 999 records and an address book of 5,000 callers; beside it,
// as the reference measured in the same run, HASHLIST::Save of the same call
// list (the write every live ring hands to the list writer, which does it
// while the device goes on).
//
//   callengine_bench [rings] [callers]
//
// Each ring trims the oldest record (NumberOfEntries 999), so the list stays
// at 999. Two kinds of ring alternate: a caller found in the address book and
// one that is not (the whole book searched). The engine runs headless: its
// window effects go to a window side that does nothing. The work folder is
// "callengine_bench.work" below the current folder, removed at the end.
#include <stdio.h>
#include <stdlib.h>

#include "app/core/appcore.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"

namespace {

const int kRecords = 999;
int gCallers = 5000;
const int kRuns = 3;

class NOWINDOW : public APPUI {
public:
    void InfoBox(const STRING &, const STRING &) override {}
    void ShowHelpTopic(int) override {}
    void RunIntroWizard() override {}
};

class QUIETSYSTEM : public APPSYSTEM {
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
    int StartProgram(const char *, const char *, const char *, int, int) override { return APP_PROGRAM_STARTED; }
    int PlaySound(const char *) override { return 1; }
};

void Fill(APPCORE &core) {
    for (int i = 0; i < gCallers; i++) {
        HASH caller;
        caller["Number"].Printf("030%07d", i * 13);
        caller["Name"].Printf("Caller %d", i);
        CALLERS::CompleteEntry(caller);
        core.Callers.AddItem(caller);
    }
    HASH target;
    target["Number"] = STRING("5551");
    target["Name"] = STRING("Office");
    APPCORE::CompleteTargetEntry(target);
    core.Targets.AddItem(target);
    for (int i = 0; i < kRecords; i++) {
        HASH record;
        APPCORE::CompleteCallRecord(record);
        record["@Handle"].Printf("%d", 100000 + i);
        record["Canonical"].Printf("+4930%07d", i * 7);
        record["CallerDescription"].Printf("Caller %d [030%07d]", i, i * 7);
        record["CallerNumber"].Printf("030%07d", i * 7);
        record["TargetDescription"] = STRING("Office");
        record["TargetNumber"] = STRING("5551");
        record["LTime"].Printf("%d", 1286195445 - i * 60);
        record["DateTime"] = OSYS::GetDateTimeString(1286195445 - i * 60);
        record["Status"] = STRING("Hung up");
        record["Type"] = STRING("SOUND");
        record["HowMany"] = STRING("0");
        record["MsgSeen"] = STRING("0");
        record["CustomIcon"] = STRING("400");
        core.CallList.AddItem(record);
    }
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    int rings = argc > 1 ? atoi(argv[1]) : 20;
    if (rings <= 0)
        rings = 20;
    if (argc > 2)
        gCallers = atoi(argv[2]);
    FILENAME work(OSYS::GetCurrentDirectory(), "callengine_bench.work");
    OSYS::CreateDirectoryPath(work);
    gFilesDir = STRING(work.Text());

    NOWINDOW ui;
    TEXTTABLE texts;
    QUIETSYSTEM system;
    texts.Set(IDS_ITEMSTATES, "Ringing|Hung up|Elsewhere|Busy|Rejected|Ignored");
    APPCORE core(&ui, &texts, &system);
    core.ProgramFolder = STRING(work.Text());
    core.LoadSettings();
    (*core.pState)["NumberOfEntries"].Printf("%d", kRecords);
    (*core.pState)["LocalCountry"] = STRING("49");
    (*core.pState)["LocalLongDistance"] = STRING("0");
    (*core.pState)["LocalInternational"] = STRING("00");
    Fill(core);
    printf("callengine_bench: %d records, %d callers, %d rings per run\n", core.CallList.GetItemCount(),
           core.Callers.GetItemCount(), rings);

    double bestring = 0, bestsave = 0;
    unsigned long id = 200000;
    int wrong = 0;
    for (int run = 0; run < kRuns; run++) {
        double r0 = OSYS::GetPerformanceSeconds();
        for (int i = 0; i < rings; i++) {
            char line[128];
            // Even: the caller of entry 1234 (in the book); odd: no entry.
            SafeSnprintf(line, sizeof(line), "RING FROM N30%07d TO 5551 ID %lu TYPE SOUND", i % 2 ? 1 : 1234 * 13,
                         id++);
            int result = core.DeviceInfoFunction(line);
            if (result != 0) {
                printf("  %s: %d\n", line, result);
                wrong++;
            }
        }
        double ring = (OSYS::GetPerformanceSeconds() - r0) / rings;
        // The rings' writes, left to the list writer, end before the reference.
        double w0 = OSYS::GetPerformanceSeconds();
        core.WaitForSaves();
        double writes = OSYS::GetPerformanceSeconds() - w0;
        double s0 = OSYS::GetPerformanceSeconds();
        int saved = core.CallList.Save(FILENAME(work, "reference.inf"));
        double save = OSYS::GetPerformanceSeconds() - s0;
        if (saved != kRecords) {
            printf("  the reference wrote %d records\n", saved);
            wrong++;
        }
        printf("  run %d: one ring %.2f ms, HASHLIST::Save of the list %.2f ms (the writer still had %.2f ms of "
               "writes after the last ring)\n",
               run + 1, ring * 1000, save * 1000, writes * 1000);
        if (run == 0 || ring < bestring)
            bestring = ring;
        if (run == 0 || save < bestsave)
            bestsave = save;
    }
    printf("callengine_bench: best of %d: one live ring %.2f ms, HASHLIST::Save %.2f ms (ring/save %.2f)\n", kRuns,
           bestring * 1000, bestsave * 1000, bestring / bestsave);
    if (core.CallList.GetItemCount() != kRecords)
        wrong++;
    OSYS::DeleteDirectory(work, "*", 1);
    gFilesDir = STRING(".");
    if (wrong) {
        printf("callengine_bench: %d wrong results\n", wrong);
        return 1;
    }
    return 0;
}
