// The application core: construction, the start sequence and the text table.
#include "app/core/appcore.h"

#include "app/services/callservice.h"
#include "app/services/sms.h"
#include "merrow/base/arvex.h"
#include "merrow/devices/isdnio.h"

STRING gVersion("6.42");
STRING gSubVersion("c");
STRING gFilesDir(".");
FILENAME gMessagesDir(".");
FILENAME gAnnouncementsDir(".");
FILENAME gSoundsDir(".");
FILENAME gDocumentsDir(".");
int gLineUp = 0;
int gSecondLineUp = 0;
int gFaxCapable = 0;
int gFaxPollCapable = 0;

// ---- the real devices -------------------------------------------------------------------

namespace {

// Stateless adapter from the factory seam to ISDNIO. The casts below are unchecked, so a device
// made by another factory must not be passed in; a NULL device answers 0, the same as a refusal.
class ISDNIOFACTORY : public DEVICEFACTORY {
public:
    BASEIO *MakeDevice(const char *ourid, const char *calltype, const char *parm) override {
        return new ISDNIO(ourid, calltype, parm);
    }
    // Every device comes from MakeDevice: an ISDNIO.
    int ActivateS0Info(BASEIO *device, int on) override {
        return device ? static_cast<ISDNIO *>(device)->ActivateS0Info(on) : 0;
    }
    int CapabilityCheck(BASEIO *device, const char *calltype) override {
        return device ? static_cast<ISDNIO *>(device)->CapabilityCheck(calltype) : 0;
    }
    int RejectCall(BASEIO *device, unsigned long id, int hard) override {
        return device ? static_cast<ISDNIO *>(device)->RejectCall(id, hard) : 0;
    }
};

} // namespace

DEVICEFACTORY *DefaultDeviceFactory() {
    // Built on the first call and shared by every caller from then on, so nobody may delete the
    // returned pointer.
    static ISDNIOFACTORY factory;
    return &factory;
}

// ---- TEXTTABLE ------------------------------------------------------------------------

void TEXTTABLE::Set(int id, const char *text) {
    // The decimal text of the id is the key, so 2942 is stored under "2942". Get must format the
    // id in the same way or it would not find the entry.
    STRING key;
    key.Printf("%d", id);
    // A NULL text is stored as an empty one, which callers of Get cannot tell from a missing id.
    Table[key] = STRING(text ? text : "");
}

STRING TEXTTABLE::Get(int id) {
    STRING key;
    key.Printf("%d", id);
    // Looked up without inserting: a missing text stays missing.
    Table.Keys.Lock();
    // The index holds only while the keys are locked, so the text is copied out before the unlock.
    int i = Table.Find(key.Buffer);
    STRING text("");
    if (i >= 0) {
        const STRING *value = Table.GetValueAt(i);
        if (value && value->Buffer)
            text = *value;
    }
    Table.Keys.Unlock();
    return text;
}

// ---- APPCORE ----------------------------------------------------------------------------

APPCORE::APPCORE(APPUI *ui, APPTEXTS *texts, APPSYSTEM *system)
    : pState(new HASH()),
      AreaCodes(64), AreaCodeFileItems(0), NotificationsOff(0), pSms(NULL), pSmsDevice(NULL),
      SecondaryProgramWaitMs(APP_SECONDARYPROGRAM_WAIT_MS), pUi(ui), pTexts(texts ? texts : DefaultAppTexts()),
      pSystem(system ? system : DefaultAppSystem()), pContacts(NULL), pDevices(DefaultDeviceFactory()),
      WriterWork(0), WriterIdle(1), hWriterThread(NULL), WriterPending(0), WriterFailed(0), WriterEnd(0) {
    EventsStopped = 0;
    KeepUnwritten = 0;
    CallListSaveDue = 0;
    pNetondel = NULL;
    pNetworkFactory = NULL;
    pOwnNetwork = NULL;
    pServiceFactory = NULL;
    pMonitor[0] = pMonitor[1] = NULL;
    NoDss1 = 0;
    ForceFaxCapability = 0;
    for (int i = 0; i < APP_MAXSERVICES; i++) {
        pAnswerphones[i] = NULL;
        pFaxmachines[i] = NULL;
    }
    TrayIconId = APP_ICON_TRAY;
    ScrollLockOffDelayMs = 1000;
    ScrollLockIsBlinking = 0;
    CallList.SetName("CALLLIST");
    SecondaryCallers.SetName("SECONDARYCALLERS");
    WabCallers.SetName("WABCALLERS");
    Targets.SetName("TARGETS");
    // Taken once here; a later change of the current directory does not move the program folder.
    ProgramFolder = OSYS::GetCurrentDirectory();
}

APPCORE::~APPCORE() {
    // A write handed over is done before anything goes.
    StopWriter();
    // The services are ended by their owner before (MakeAnswerphones(FALSE),
    // MakeFaxmachines(FALSE)); the monitors and the network object here.
    DeleteMonitor(0);
    DeleteMonitor(1);
    // This borrowed pointer may name the object deleted next, so it is cleared first and never
    // dangles.
    pNetondel = NULL;
    delete pOwnNetwork;
    pOwnNetwork = NULL;
    // The engine first (its destructor ends its send thread), then its device.
    delete pSms;
    pSms = NULL;
    delete pSmsDevice;
    pSmsDevice = NULL;
    // The settings go last: Setting and SetSetting dereference pState without a check, so whatever
    // still runs during the steps above can use them.
    delete pState;
    pState = NULL;
}

void APPCORE::BindLocksToThread(unsigned long threadid) {
    MUTEXSEM *locks[] = {&OwnerLock,   &PopupLock, &LogLock,  &ServicesLock,         &SaveLock,
                         &TextLock,    &SmsLock,   &SecondaryCallersLock, &WabCallersLock,
                         CallList.pLock, Callers.pLock, Targets.pLock, SecondaryCallers.pLock,
                         WabCallers.pLock, &SortLock};
    // The lists hold their locks by pointer, and a list without one is skipped.
    for (MUTEXSEM *lock : locks)
        if (lock)
            lock->GuiThreadId = threadid;
    LogitPrint("APPCORE::BindLocksToThread %lu\n", threadid);
}

BOOL APPCORE::Start() {
    LogitPrint("APPCORE::Start work folder %s\n", gFilesDir.Buffer ? gFilesDir.Buffer : "<NULL>");
    // Migration comes first because it can move the data set into the work folder that the loads
    // below read from.
    Migrate();
    LoadSettings();
    SetDataFolders();
    LoadCallList();
    LoadCallers();
    LoadTargets();
    // The upgrade runs once settings and lists are in memory, and its result tells the caller
    // whether the first run is due.
    return UpgradeSettings();
}

// Returns a copy made under the record's lock, so the result stays valid when another thread
// changes the record afterwards. A missing key and an empty value both give "".
STRING APPCORE::ValueOf(const HASH &record, const char *key) {
    STRING value("");
    record.Keys.Lock();
    int i = record.Find(key);
    const STRING *v = i >= 0 ? record.GetValueAt(i) : NULL;
    if (v && v->Buffer)
        value = *v;
    record.Keys.Unlock();
    return value;
}

STRING APPCORE::Setting(const char *key) { return ValueOf(*pState, key); }

void APPCORE::SetSetting(const char *key, const STRING &value) {
    // The lock spans the lookup, which adds a missing key, and the assignment, so ValueOf cannot
    // read a half-written value.
    pState->Keys.Lock();
    (*pState)[key] = value;
    pState->Keys.Unlock();
}

// Without a window only the title reaches the log; the text is dropped.
void APPCORE::InfoBox(const STRING &title, const STRING &text) {
    if (pUi)
        pUi->InfoBox(title, text);
    else
        LogitPrint("APPCORE::InfoBox without a window: %s\n", title.Buffer ? title.Buffer : "");
}
