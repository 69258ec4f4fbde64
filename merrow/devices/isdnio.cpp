// The ISDN device (see isdnio.h): construction, the CAPI messages it sends,
// the message loop with the call events, call control and the status keys.
#include "merrow/devices/isdnio.h"

#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/devices/isdndss1.h"
#include "merrow/devices/isdnmsg.h"

// A consistency check that is reported and then refused: the report goes
// on, the operation does not. Gives 1 when the condition holds.
#define ISDNCHECK(cond) (AssertFailed((cond) ? 1 : 0, #cond, __FILE__, __LINE__, NULL, 0), (cond) ? 1 : 0)

namespace {

// Stands for "no call" in dPLCI and in a table entry's dPLCI, and for "no B3 connection" in dNCCI.
// DevIsConnected tests against nothing else, so a field that is to mean "none" must be set to this
// value and not to 0.
const uint32_t NONE = 0xFFFFFFFFu;

// A pickup delay in seconds (the parameter text, a ring result less 256) as
// the milliseconds the alert loop counts down, without overflow: below 0
// counts as 0, and more than a day as a day (the call is not answered).
const long long MAXPICKUPSECONDS = 86400;
// A ring result of 266, for example, arrives as 266 - 256 = 10 seconds and leaves as 10000 ms,
// which AlertLoop counts down in a hundred steps of 100 ms.
int DelayMilliseconds(long long seconds) {
    if (seconds < 0)
        seconds = 0;
    if (seconds > MAXPICKUPSECONDS)
        seconds = MAXPICKUPSECONDS;
    // The limits come before the multiplication, so the greatest product is 86400 * 1000 =
    // 86,400,000 and fits a 32-bit int.
    return (int)(seconds * 1000);
}

// The protocol choices of a call type.
struct CALLTYPEINFO {
    const char *Name;
    uint16_t Cip;          // CIP value of CONNECT_REQ
    uint32_t CipMask;      // CIP mask of the AcceptCall listen (the monitor's listen)
    uint16_t B1, B2, B3;   // B3 of IMAGE and IMAGE_ANALOG depends on fax extended
    // Bounds what is written, where WriteBlockSize may still take protocol bytes off. It can be
    // far below RegisterLen: DATA_T90 writes from 130 but accepts received blocks of up to 2048
    // bytes.
    uint16_t MaxBDataLen;  // after SelectBProtocol
    // Also the limit for received data: HandleDataB3Ind drops a longer block and copies the others
    // into a stack buffer of 2048 bytes. A row with a greater value here needs a greater buffer
    // there.
    uint32_t RegisterLen;  // maxBDataLen at CAPI_REGISTER
};

// The first row doubles as the fallback for an unknown call type, so SOUND has to stay in front.
// MONITOR can do with a Cip of 0 because MakeCall refuses that type before a CONNECT_REQ is built.
const CALLTYPEINFO CallTypes[] = {
    {"SOUND", 16, 0x10012, 1, 1, 0, 512, 512},
    {"VOICE", 16, 0x10012, 1, 1, 0, 256, 256},
    {"MONITOR", 0, 0x30016, 1, 1, 0, 512, 2048},
    {"IMAGE", 17, 0x30012, 4, 4, 4, 1024, 1024},
    {"IMAGE_ANALOG", 16, 0x10012, 4, 4, 4, 1024, 1024},
    {"IMAGE_POLLING", 17, 0x30012, 4, 4, 5, 1024, 1024},
    {"DATA", 2, 0x4, 0, 0, 0, 2048, 2048},
    {"DATA_T90", 2, 0x4, 0, 0, 1, 130, 2048},
    {"DATA_V120", 2, 0x4, 0, 11, 0, 259, 2048},
    {"EUROFILE", 2, 0x4, 0, 0, 2, 1024, 2048},
};

// Gives a row for any text: an unknown type is reported and then handled as the first row. Callers
// therefore use the pointer without testing it for NULL.
const CALLTYPEINFO *FindCallType(const STRING &calltype) {
    for (size_t i = 0; i < sizeof(CallTypes) / sizeof(CallTypes[0]); i++) {
        if (calltype.Equals(CallTypes[i].Name))
            return &CallTypes[i];
    }
    ARVASSERTINFO(FALSE, "unknown call type %s", calltype.Buffer ? calltype.Buffer : "<NULL>");
    return &CallTypes[0];
}

// The registered transports: the router's and a stand-in for the adapter library.
CRITSECT &TransportLock() {
    // Built on first use, so a transport can be registered from a static initialiser in another
    // source file without depending on the order in which globals are constructed.
    static CRITSECT lock;
    return lock;
}
CAPIFUNCTIONS gRouterFunctions;
// Tells whether the table beside it is filled; the constructor looks at this flag and not at the
// pointers. Flag and table change together under TransportLock, so a reader never finds one
// without the other.
int gRouterSet = 0;
CAPIFUNCTIONS gLibraryFunctions;
int gLibrarySet = 0;

const char *Disp(const AHENTRY &e) { return e.sDisposition; }

void SetDisp(AHENTRY &e, const char *text) {
    // strncpy writes no terminator when the text fills the field, hence the zero in the last byte.
    strncpy(e.sDisposition, text, sizeof(e.sDisposition) - 1);
    e.sDisposition[sizeof(e.sDisposition) - 1] = 0;
}

int IsFinalDisposition(const char *d) {
    // Decides whether DeleteAHEntryFromId reports a RING CANCEL line. An entry with RINGING,
    // CONNECTED or no text is cleared without one, so whoever ends a reported call must set one of
    // these words before deleting its entry.
    return !strcmp(d, "DROPPED") || !strcmp(d, "OTHER") || !strcmp(d, "REJECTED_HARD") ||
           !strcmp(d, "REJECTED_SOFT") || !strcmp(d, "IGNORED");
}

// The ring line keeps each number word short enough that the whole line,
// type word included, stays within its 119 characters.
const int RINGWORDROOM = 40;

// Lock for the text members written by the loop and read by the owner.
CRITSECT &TextLock() {
    static CRITSECT lock;
    return lock;
}

void SetText(STRING &member, const char *text) {
    // The lock is needed because the assignment replaces the string's contents while another
    // thread may be copying them. It covers one member at a time: a reader that asks for two texts
    // can get a new one and an old one.
    TextLock().Enter();
    member = STRING(text);
    TextLock().Leave();
}

STRING GetText(const STRING &member) {
    // Hands out a copy made under the lock, so the caller can use the text after the loop has
    // changed the member. The lock is shared by all devices, so nothing slow belongs between Enter
    // and Leave.
    TextLock().Enter();
    STRING copy(member);
    TextLock().Leave();
    return copy;
}

// Admits supplementary-service calls and counts them (iServiceCalls), so
// the destructor can wait for every admitted one. Process-wide, so a call
// leaving it never touches a device that may be gone the moment it has left.
CRITSECT &ServiceGate() {
    static CRITSECT lock;
    return lock;
}

// Guards the data-handle table between the writing thread and the loop.
CRITSECT &HandleLock() {
    static CRITSECT lock;
    return lock;
}

}  // namespace

// ---- transports ---------------------------------------------------------------

void (*ISDNIO::pServiceAdmittedHook)(ISDNIO *device) = NULL;

// Stores a copy of the table, or empties the slot when functions is NULL. A device takes its own
// copy at construction, so a change here reaches devices built later and leaves existing ones
// alone. Any name but FRIBO, NULL included, means the slot of the adapter library.
void ISDNIO::SetTransportFunctions(const char *transport, const CAPIFUNCTIONS *functions) {
    TransportLock().Enter();
    int fribo = transport && STRING(transport).Equals("FRIBO");
    CAPIFUNCTIONS *slot = fribo ? &gRouterFunctions : &gLibraryFunctions;
    int *set = fribo ? &gRouterSet : &gLibrarySet;
    if (functions) {
        *slot = *functions;
        *set = 1;
    } else {
        memset(slot, 0, sizeof(*slot));
        *set = 0;
    }
    TransportLock().Leave();
}

STRING ISDNIO::CodeToText(unsigned long code, int language, int *classout) {
    char buf[160];
    IsdnCodeToText(code, language, buf, (int)sizeof(buf), classout);
    return STRING(buf);
}

// ---- construction and destruction ---------------------------------------------

ISDNIO::ISDNIO(const char *ourid, const char *calltype, const char *parm)
    : BASEIO(ourid, calltype, parm, BASEIO_DEVICE_WAITS_CONSTRUCTOR | BASEIO_DEVICE_FEEDS_ITSELF),
      pDll(NULL),
      sTransport("CAPI"),
      boolUpAndRunning(0),
      boolDeviceInUse(0),
      mutexAH(0, NULL),
      SupplServiceBits(0),
      mutexFacility(0, NULL),
      boolKeepCallAfterB3(0),
      iUnits(-1),
      boolCallIsRedirected(0),
      sOriginalDestination(""),
      hCapiThread(NULL),
      boolDialCancelled(0),
      iDataHandleCounter(0),
      boolStop(0),
      boolB3Connected(0),
      boolTrashIncomingData(0),
      boolEarlyB3Seen(0),
      boolSuppressOwnNumber(0),
      dLastError(0),
      sCallingProgress(""),
      szInterrogateNumbersResult(""),
      sInterrogateParamsResult(""),
      dTotalBytesSent(0),
      dTotalBytesReceived(0),
      dReceivedWhenSent(-1),
      tLastActivity(-1),
      tB3Start(-1),
      tCallStart(-1),
      sFaxHeadline(""),
      sFaxStationId(""),
      boolFaxG3(0),
      boolFaxExtended(0),
      bController(1),
      wApplId(0),
      wMessageNumber(0),
      dPLCI(NONE),
      dNCCI(NONE),
      iPickupDelay(360),
      wB1Protocol(0),
      wB2Protocol(0),
      wB3Protocol(0),
      wMaxBDataLen(0),
      boolS0InfoActive(0),
      boolOfferedCall(0),
      boolAccepting(0),
      boolAnswering(0),
      sCallerId("<unknown>"),
      sFaxCsid("<unset>"),
      sFaxBitrate("<unknown>"),
      sFaxResolution("<unknown>"),
      sFaxTransMode("<unknown>"),
      sFaxPages("<unknown>"),
      sFaxDuration("<unknown>"),
      sFaxStartLTime("<unknown>"),
      sFaxB3ResultCode("<unknown>"),
      boolBound(0),
      boolServiceAbort(0),
      pTransferDevice(NULL),
      iFacilityIndFunction(-1),
      iFacilityIndReason(0),
      iFacilityPending(0),
      iServiceCalls(0),
      semServicesIdle(1) {
    // Puts the function pointers to null, so that Put and GetInfo can test a pointer even when no
    // transport gets bound.
    memset(&Capi, 0, sizeof(Capi));
    memset(Profile, 0, sizeof(Profile));
    memset(bChannel, 0, sizeof(bChannel));
    for (int i = 0; i < ISDNIO_AHENTRIES; i++)
        ClearAHEntry(i);
    for (int i = 0; i < ISDNIO_DATAHANDLES; i++) {
        // The pointers must be NULL before the first ResetDataHandles(0), which passes them to
        // free.
        DataHandles[i].pData = NULL;
        DataHandles[i].iLength = 0;
        DataHandles[i].wHandle = -1;
    }
    ResetDataHandles(1);
    {
        // An id such as "101|102" lets one device answer for several numbers: HandleConnectInd
        // looks the called number up in this list. Dialling out with such an id is refused by
        // MakeCall.
        STRINGARRAY numbers(OurId.Buffer ? OurId : STRING(""), "|");
        OwnNumbers = numbers;
    }
    LogitPrint("ISDNIO::Constructor calltype=%s, ourid=%s\n", CallType.Buffer ? CallType.Buffer : "<NULL>",
               OurId.Buffer ? OurId.Buffer : "<NULL>");

    STRING words(parm ? parm : "");
    STRING word0 = words.Word(0);
    if (word0.NotEmpty()) {
        // The first word holds controller and transport, for example "1F": the trailing F picks
        // the router, the number in front gives controller 1. ServiceTransfer writes the same form
        // for its second device. Without a first word the defaults stay, controller 1 on the
        // adapter library.
        char last = word0.Buffer[word0.StrLen - 1];
        if (last == 'F' || last == 'f')
            sTransport = STRING("FRIBO");
        int c = word0.ToInt();
        bController = (uint8_t)(c & 0x7F);
    }
    STRING word1 = words.Word(1);
    if (word1.NotEmpty()) {
        // Read whole: a text beyond 32 bits must not wrap to a negative delay.
        long long delay = word1.ToInt64();
        // Kept in seconds here; HandleConnectInd turns it into milliseconds anew for each ring.
        // The limits are applied to the 64-bit value, before it is narrowed to int.
        iPickupDelay = (int)(delay < 0 ? 0 : delay > MAXPICKUPSECONDS ? MAXPICKUPSECONDS : delay);
    }

    // Bind the ten functions.
    int bound = 0;
    if (sTransport.Equals("FRIBO")) {
        TransportLock().Enter();
        // A registered table goes before the real transport, which is only bound when the slot is
        // empty. The copy is made under the lock so that SetTransportFunctions cannot change the
        // table halfway.
        if (gRouterSet) {
            Capi = gRouterFunctions;
            bound = 1;
        }
        TransportLock().Leave();
        if (!bound)
            bound = BindRouterTransport();
        if (!bound)
            LogitPrint("ISDNIO::LoadLibrary failed (no router transport)\n");
    } else {
        TransportLock().Enter();
        if (gLibrarySet) {
            Capi = gLibraryFunctions;
            bound = 1;
        }
        TransportLock().Leave();
        if (!bound) {
            int missing = 0;
            bound = LoadCapiLibrary(&missing);
            if (!bound && missing < 0)
                LogitPrint("ISDNIO::LoadLibrary failed\n");
            else if (!bound)
                LogitPrint("ISDNIO::GetProcAdress failed rc=%d\n", missing);
        }
    }
    // Each early way out of the constructor sets ConstructorDone, or a thread waiting for it would
    // go on waiting. The object stays usable as a refusing one: boolUpAndRunning is 0, dLastError
    // says why, and the destructor copes with the parts that were not reached.
    if (!bound) {
        dLastError = ISDNIO_ERR_CAPIINIT;
        ConstructorDone.Set();
        LogitPrint("ISDNIO::~Constructor\n");
        return;
    }
    // Kept apart from boolUpAndRunning because it promises less: the functions may be called. Put
    // and GetInfo ask for this flag, so the destructor can still send its last listen for a device
    // whose monitor listen failed and which is no longer up.
    boolBound = 1;
    boolUpAndRunning = 1;

    uint32_t installed = Capi.Installed();
    if ((int32_t)installed >= 0x1100) {
        LogitPrint("ISDNIO::CAPI_INSTALLED() failed\n");
        dLastError = ISDNIO_ERR_CAPIINIT;
        boolUpAndRunning = 0;
        ConstructorDone.Set();
        LogitPrint("ISDNIO::~Constructor\n");
        return;
    }
    STRING manufacturer;
    // Asked before the registration because the text decides the size of the message buffer passed
    // there. The query works this early since it needs boolBound and no application id.
    GetInfo(&manufacturer, "CARDMANUFACTURER");
    LogitPrint("ISDNIO::CAPI_GET_MANUFACTURER says: %s\n", manufacturer.Buffer ? manufacturer.Buffer : "");

    const CALLTYPEINFO *ct = FindCallType(CallType);
    uint32_t bufsize = manufacturer.Find("AVM") ? 16384 : 2048;
    CAPIDWORD applid = 0;
    // Asks for one connection and seven data blocks of RegisterLen bytes. DataB3Req keeps fewer
    // blocks of its own unconfirmed than the seven asked for here.
    uint32_t rc = Capi.Register(bufsize, 1, 7, ct->RegisterLen, &applid);
    // The id must fit the 16 bits of wApplId, and 0 is taken: it marks a device without an
    // application, for which DataB3Req sends nothing and the destructor releases nothing.
    if (rc != 0 || applid == 0 || applid > 0xFFFF) {
        LogitPrint("ISDNIO::CAPI_REGISTER() failed rc=%d\n", (int)rc);
        dLastError = ISDNIO_ERR_REGISTER;
        boolUpAndRunning = 0;
        ConstructorDone.Set();
        LogitPrint("ISDNIO::~Constructor\n");
        return;
    }
    wApplId = (uint16_t)applid;

    // These are reset before the thread exists, since the loop sets them and a later reset could
    // wipe out an event already reported. semWaitForMakeOrAcceptCall works the other way round: it
    // is set while no MakeCall or AcceptCall is running.
    semDataConf.Reset();
    semDisconnectInd.Reset();
    semDisconnectB3Ind.Reset();
    semConnectThere.Reset();
    semFacilityIndThere.Reset();
    semLoopStarted.Reset();
    semWaitForMakeOrAcceptCall.Set();
    LogitPrint("ISDNIO::Try to start CAPI-Thread for %s with id=%x\n", OurId.Buffer ? OurId.Buffer : "",
               (unsigned)wApplId);
    hCapiThread = OSYS::CreateThread(&ISDNIO::LoopThread, this);
    if (!hCapiThread) {
        LogitPrint("ISDNIO::CAPI-Thread could not be started\n");
        Capi.Release(wApplId);
        // Back to 0 so that the destructor does not release the application a second time.
        wApplId = 0;
        dLastError = ISDNIO_ERR_REGISTER;
        boolUpAndRunning = 0;
        ConstructorDone.Set();
        LogitPrint("ISDNIO::~Constructor\n");
        return;
    }
    semLoopStarted.Wait(-1);

    ListenReq(bController, 0);
    // A monitor goes through neither MakeCall nor AcceptCall, so this is where it gets its
    // protocols. For the other types the choice is made again per call in ResetCallState, by which
    // time the profile below has told whether extended fax is there.
    SelectBProtocol();

    int monitorok = 1;
    if (IsMonitor()) {
        // A monitor listens from construction on and has no AcceptCall. Only a listen that could
        // not be sent is caught here; a refusal by the controller arrives later as LISTEN_CONF and
        // shows in dLastError.
        rc = ListenReq(bController, 0x30016);
        if (rc != 0) {
            boolUpAndRunning = 0;
            dLastError = rc;
            monitorok = 0;
        } else {
            LogitPrint("ISDNIO::Monitoring established\n");
        }
    }
    if (monitorok) {
        // A profile that cannot be read is zeroed and so means no fax, no supplementary services
        // and no channels to show, rather than leftovers of a failed call.
        if (Capi.GetProfile(Profile, bController) != 0)
            memset(Profile, 0, sizeof(Profile));
        uint32_t globaloptions = Profile[4] | (Profile[5] << 8) | (Profile[6] << 16) | ((uint32_t)Profile[7] << 24);
        uint32_t b1 = Profile[8] | (Profile[9] << 8) | (Profile[10] << 16) | ((uint32_t)Profile[11] << 24);
        uint32_t b2 = Profile[12] | (Profile[13] << 8) | (Profile[14] << 16) | ((uint32_t)Profile[15] << 24);
        uint32_t b3 = Profile[16] | (Profile[17] << 8) | (Profile[18] << 16) | ((uint32_t)Profile[19] << 24);
        // The bit number is the protocol number of the CallTypes table: the fax rows use B1 4 and
        // B2 4, and 1 << 4 is 0x10. In the B3 mask bit 4 stands for protocol 4 and bit 5 for
        // protocol 5, which SelectBProtocol and the polling type use.
        if ((b1 & 0x10) && (b2 & 0x10)) {
            boolFaxG3 = (b3 >> 4) & 1;
            boolFaxExtended = (b3 >> 5) & 1;
        }
        if (globaloptions & 0x10) {
            SupplServiceBits = 0;
            // Reset before the request, or an answer handled quickly by the loop would be erased.
            // HandleFacility stores the service bits and sets the event; when nothing comes within
            // two seconds the bits stay 0 and SupplServiceCheck says no to everything.
            semFacilityConfThere.Reset();
            FacilityReq(bController, 0, NULL, 0);
            semFacilityConfThere.Wait(2000);
        }
    }
    ConstructorDone.Set();
    LogitPrint("ISDNIO::~Constructor\n");
}

// Ends things in the order in which they depend on each other: service calls, the call of the
// device, the alert threads, the message loop, the application, the data blocks and last the
// library. DropCall needs the running loop for its event, and the alert threads send through the
// application, so the steps cannot be swapped.
ISDNIO::~ISDNIO() {
    LogitPrint("ISDNIO::Destructor\n");
    // No service call is admitted from now on; those admitted before end
    // their waits and return before anything is torn down, waiting for
    // their turn or not yet. A transfer's second call stops waiting too.
    ServiceGate().Enter();
    boolServiceAbort = 1;
    ServiceGate().Leave();
    semConnectThere.Set();
    semFacilityIndThere.Set();
    TextLock().Enter();
    // ServiceTransfer clears this pointer under the same lock before it deletes the second device,
    // so a pointer found here refers to a device that still exists until the lock is left.
    if (pTransferDevice) {
        pTransferDevice->boolServiceAbort = 1;
        pTransferDevice->semConnectThere.Set();
    }
    TextLock().Leave();
    semServicesIdle.Wait(-1);
    // The last call has set the event inside the gate: once through it, no
    // call touches this device any more.
    ServiceGate().Enter();
    ServiceGate().Leave();
    if (boolUpAndRunning) {
        LogitPrint("ISDNIO::Inside UpAndRunning\n");
        if (boolS0InfoActive)
            ActivateS0Info(0);
        if (dPLCI != NONE)
            DropCall();
    }
    KillDaemon(1);
    // Wakes a MakeCall or AcceptCall that waits without a time limit in another thread. It then
    // runs through Finish, which sets the event awaited further down.
    semConnectThere.Set();
    semFacilityIndThere.Set();
    for (int i = 0; i < ISDNIO_AHENTRIES; i++) {
        if (AHTable[i].pOwner)
            DeleteAHEntryFromId(i);
    }
    // A device whose monitor listen failed still has its loop and its
    // application: both are ended here too, not only for a device that is up.
    int released = 0;
    if (hCapiThread) {
        // The flag goes before the listen. The other way round the loop could handle the
        // confirmation, see no stop and go back to waiting for a message that does not come.
        boolStop = 1;
        // The loop ends after the next message: the confirmation of this
        // listen wakes it. It never is killed: a thread ended by force could
        // hold the process-wide message lock or the library's own.
        ListenReq(bController, 0);
        int done = OSYS::WaitThread(hCapiThread, 4000);
        if (!done) {
            // Releasing the application ends a wait of the library for it.
            LogitPrint("ISDNIO::CAPI-Thread still running, releasing the application\n");
            Capi.Release(wApplId);
            released = 1;
            OSYS::WaitThread(hCapiThread, -1);
        }
        hCapiThread = NULL;
        LogitPrint("ISDNIO::CAPI-Thread ended (done=%d)\n", done);
    }
    if (wApplId != 0) {
        if (!released)
            Capi.Release(wApplId);
        wApplId = 0;
        LogitPrint("ISDNIO::After CAPI_RELEASE\n");
        // A MakeCall or AcceptCall of another thread still works on the members of this object
        // until Finish has set this event.
        semWaitForMakeOrAcceptCall.Wait(-1);
        LogitPrint("ISDNIO::After semWaitForMakeOrAcceptCall.Wait()\n");
    }
    // With the loop gone no confirmation can free the remaining blocks any more, so they are freed
    // together here.
    ResetDataHandles(0);
    ARVASSERT(this->GetUsedDataHandles()==0);
    // Last of all, because the messages and the release above go through functions of that
    // library.
    UnloadCapiLibrary();
    LogitPrint("ISDNIO::~Destructor\n");
}

unsigned int ISDNIO::LoopThread(void *self) {
    ((ISDNIO *)self)->CapiLoop();
    return 0;
}

// ---- small helpers ----------------------------------------------------------------

int ISDNIO::IsMonitor() const { return CallType.Equals("MONITOR"); }

int ISDNIO::IsFaxType() const {
    return CallType.Equals("IMAGE") || CallType.Equals("IMAGE_ANALOG") || CallType.Equals("IMAGE_POLLING");
}

int ISDNIO::CallKind() const {
    // Polling counts as a fax in IsFaxType but has a kind of its own here: ConnectB3Req passes it
    // to the message builder, while an ordinary fax is turned into the plain kind there.
    if (CallType.Equals("IMAGE_POLLING"))
        return ISDNMSG_KIND_POLLING;
    if (CallType.Equals("IMAGE") || CallType.Equals("IMAGE_ANALOG"))
        return ISDNMSG_KIND_FAX;
    if (CallType.Equals("EUROFILE"))
        return ISDNMSG_KIND_EUROFILE;
    return ISDNMSG_KIND_PLAIN;
}

int ISDNIO::WriteBlockSize() const {
    // The data bytes that fit one block after the protocol's own bytes are taken off. DATA_T90
    // gives 130 - 2 = 128, EUROFILE 1024 - 7 = 1017, and SOUND keeps its 512. Before
    // SelectBProtocol has run the result is 0, which DevWrite refuses.
    int size = wMaxBDataLen;
    if (wB2Protocol == 9)
        size -= 3;
    if (wB3Protocol == 1)
        size -= 2;
    else if (wB3Protocol == 2)
        size -= 7;
    return size;
}

uint16_t ISDNIO::NextMessageNumber() {
    // Numbers our requests from 0 to 0x7FFF and then from 0 again. Responses do not come here:
    // they carry the number of the indication they answer.
    uint16_t n = (uint16_t)(wMessageNumber & 0x7FFF);
    wMessageNumber++;
    return n;
}

// Every message of the device leaves through here. A 0 says that the transport took the message,
// not that the request succeeded; that comes later as a confirmation or indication through the
// loop. For a message that is not handed over the codes are made here, 0x1109 without a transport
// and 0x2007 for one that does not fit.
uint32_t ISDNIO::Put(unsigned char *msg, int length, const char *name) {
    if (!boolBound || !Capi.PutMessage) {
        LogitPrint("ISDNIO::%s refused: no CAPI bound\n", name);
        return 0x1109;
    }
    if (length <= 0) {
        // A text too long for its struct: refused here, nothing is sent.
        LogitPrint("ISDNIO::%s refused: message does not fit\n", name);
        return 0x2007;
    }
    uint32_t rc = Capi.PutMessage(wApplId, msg);
    LogitLevel(LOGIT_CAT_TRANSPORT | 1, "ISDNIO::%s sent rc=%x\n", name, (unsigned)rc);
    return rc;
}

// Notes the error and starts the end of the call. dPLCI stays until DISCONNECT_IND comes back, and
// that handler stores its own reason, so the error noted here may be replaced shortly after.
void ISDNIO::FailWith(uint32_t rc) {
    dLastError = rc;
    if (dPLCI != NONE)
        DisconnectReq(dPLCI);
}

// ---- the messages -----------------------------------------------------------------

uint32_t ISDNIO::AlertReq(uint32_t plci) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildAlertReq(m, wApplId, NextMessageNumber(), plci);
    LogitPrint("ISDNIO::AlertReq\n");
    return Put(m, n, "AlertReq");
}

uint32_t ISDNIO::ConnectReq(uint32_t controller, const char *called, const char *calling) {
    unsigned char m[ISDNMSG_BUFSIZE];
    const CALLTYPEINFO *ct = FindCallType(CallType);
    // The request structure holds bare pointers into these two copies, so they have to live until
    // the message is built. They are copies because another thread may call SetFaxSendStrings
    // meanwhile.
    STRING station = GetText(sFaxStationId), head = GetText(sFaxHeadline);
    ISDNCONNECTREQ req;
    req.Controller = controller;
    req.Cip = ct->Cip;
    req.Called = called;
    req.Calling = calling;
    req.SuppressOwnNumber = boolSuppressOwnNumber;
    req.B1 = wB1Protocol;
    req.B2 = wB2Protocol;
    req.B3 = wB3Protocol;
    req.Kind = CallKind();
    req.StationId = station.Buffer ? station.Buffer : "";
    req.Headline = head.Buffer ? head.Buffer : "";
    int n = IsdnBuildConnectReq(m, wApplId, NextMessageNumber(), req);
    LogitPrint("ISDNIO::ConnectReq\n");
    return Put(m, n, "ConnectReq");
}

// A reject of 0 accepts the call with the protocols chosen by SelectBProtocol, 1 leaves it to
// others and 3 refuses it. The message number must be the one of the CONNECT_IND, which is why the
// table entry keeps it for the alert thread.
uint32_t ISDNIO::ConnectResp(uint32_t plci, uint16_t msgnum, uint16_t reject) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildConnectResp(m, wApplId, msgnum, plci, reject, wB1Protocol, wB2Protocol, wB3Protocol, CallKind());
    LogitPrint("ISDNIO::ConnectResp sent %d\n", (int)reject);
    return Put(m, n, "ConnectResp");
}

uint32_t ISDNIO::ConnectActiveResp(uint16_t applid, uint32_t plci, uint16_t msgnum) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildPlainResp(m, CAPI_CONNECT_ACTIVE, applid, msgnum, plci);
    LogitPrint("ISDNIO::ConnectActiveResp\n");
    return Put(m, n, "ConnectActiveResp");
}

uint32_t ISDNIO::ConnectB3ActiveResp(uint16_t applid, uint32_t ncci, uint16_t msgnum) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildPlainResp(m, CAPI_CONNECT_B3_ACTIVE, applid, msgnum, ncci);
    LogitPrint("ISDNIO::ConnectB3ActiveResp\n");
    return Put(m, n, "ConnectB3ActiveResp");
}

uint32_t ISDNIO::DisconnectResp(uint16_t applid, uint32_t plci, uint16_t msgnum) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildPlainResp(m, CAPI_DISCONNECT, applid, msgnum, plci);
    LogitPrint("ISDNIO::DisconnectResp\n");
    return Put(m, n, "DisconnectResp");
}

uint32_t ISDNIO::DisconnectB3Resp(uint16_t applid, uint32_t ncci, uint16_t msgnum) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildPlainResp(m, CAPI_DISCONNECT_B3, applid, msgnum, ncci);
    LogitPrint("ISDNIO::DisconnectB3Resp\n");
    return Put(m, n, "DisconnectB3Resp");
}

uint32_t ISDNIO::InfoResp(uint16_t applid, uint32_t plci, uint16_t msgnum) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildPlainResp(m, CAPI_INFO, applid, msgnum, plci);
    LogitLevel(LOGIT_CAT_TRANSPORT | 1, "ISDNIO::InfoResp\n");
    return Put(m, n, "InfoResp");
}

uint32_t ISDNIO::DataB3Resp(uint16_t applid, uint32_t ncci, uint16_t handle, uint16_t msgnum) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildDataB3Resp(m, applid, msgnum, ncci, handle);
    LogitLevel(LOGIT_CAT_TRANSPORT | 1, "ISDNIO::DataB3Resp\n");
    return Put(m, n, "DataB3Resp");
}

uint32_t ISDNIO::ConnectB3Req(uint32_t plci) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int kind = CallKind();
    // Only polling and EUROFILE hand their own kind to the builder. An ordinary fax has given its
    // station id and headline with the CONNECT_REQ already.
    int n = IsdnBuildConnectB3Req(m, wApplId, NextMessageNumber(), plci,
                                  kind == ISDNMSG_KIND_FAX ? ISDNMSG_KIND_PLAIN : kind);
    LogitPrint("ISDNIO::ConnectB3Req\n");
    return Put(m, n, "ConnectB3Req");
}

uint32_t ISDNIO::ConnectB3Resp(uint32_t ncci, uint16_t msgnum) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildConnectB3Resp(m, wApplId, msgnum, ncci, IsMonitor() ? 2 : 0);
    LogitPrint("ISDNIO::ConnectB3Resp\n");
    return Put(m, n, "ConnectB3Resp");
}

uint32_t ISDNIO::DataB3Req(uint32_t ncci, const unsigned char *data, int length, uint16_t handle) {
    // The handle passes into the care of this method: it is freed here when the block is not sent,
    // otherwise by DATA_B3_CONF or a reset of the table. The caller must not free it. A block for
    // a connection that is gone is dropped with 0, so DevWrite counts it as written.
    if (wApplId == 0 || ncci == NONE) {
        FreeDataHandle(handle);
        return 0;
    }
    uint16_t flags = IsdnDataB3Flags(CallKind(), data, length);
    // At most five blocks stay unconfirmed.
    while (GetUsedDataHandles() > ISDNIO_MAXUNCONFIRMED) {
        // The handle of this block is in the table already and counts, so with a limit of five the
        // block goes out when at most four others are open. The connection is checked in each
        // round because no confirmation comes for a connection that has ended.
        if (!boolB3Connected) {
            FreeDataHandle(handle);
            return 0;
        }
        // The number of handles decides, and the event only shortens the wait. After 200 ms the
        // loop looks again in any case, so a confirmation whose event was reset by another pass
        // costs a short delay and no hang.
        if (semDataConf.Wait(200))
            semDataConf.Reset();
    }
    if (!boolB3Connected) {
        FreeDataHandle(handle);
        return 0;
    }
    // Room for the data behind the message: a CAPI library may build its
    // frame in the message buffer (libcapi20's router module copies the
    // block behind the message there).
    unsigned char m[ISDNMSG_BUFSIZE + ISDNIO_MAXBLOCK];
    // The message refers to the block by its address, in the wider form on 64-bit builds. The
    // library may read the block until it confirms it, which is why AllocDataHandle makes a copy
    // instead of using the caller's buffer.
    int n = IsdnBuildDataB3Req(m, wApplId, NextMessageNumber(), ncci, data, (uint16_t)length, handle, flags,
                               sizeof(void *) > 4 ? 1 : 0);
    LogitLevel(LOGIT_CAT_TRANSPORT | 1, "ISDNIO::DataB3Req len=%d handle=%d\n", length, (int)handle);
    uint32_t rc = Put(m, n, "DataB3Req");
    // A message that was not accepted gets no confirmation, so nobody else would free its handle.
    if (rc != 0)
        FreeDataHandle(handle);
    return rc;
}

uint32_t ISDNIO::DisconnectB3Req(uint32_t ncci) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildDisconnectB3Req(m, wApplId, NextMessageNumber(), ncci);
    LogitPrint("ISDNIO::DisconnectB3Req\n");
    return Put(m, n, "DisconnectB3Req");
}

uint32_t ISDNIO::DisconnectReq(uint32_t plci) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildDisconnectReq(m, wApplId, NextMessageNumber(), plci);
    LogitPrint("ISDNIO::DisconnectReq\n");
    return Put(m, n, "DisconnectReq");
}

uint32_t ISDNIO::ListenReq(uint32_t controller, uint32_t cipmask) {
    unsigned char m[ISDNMSG_BUFSIZE];
    // HandleInfoInd keeps the calling progress for VOICE alone, so only that type asks for the
    // additional information: 0x252 is 0x42 plus 0x210.
    uint32_t infomask = CallType.Equals("VOICE") ? 0x252 : 0x42;
    int n = IsdnBuildListenReq(m, wApplId, NextMessageNumber(), controller, infomask, cipmask);
    LogitPrint("ISDNIO::ListenReq\n");
    return Put(m, n, "ListenReq");
}

uint32_t ISDNIO::FacilityReq(uint32_t address, uint16_t function, const unsigned char *ssparm, int sslen) {
    unsigned char m[ISDNMSG_BUFSIZE];
    // What address names depends on the function: RunService passes the NCCI to hold or suspend,
    // the PLCI to retrieve, and the controller to resume or to set call forwarding.
    int n = IsdnBuildFacilityReq(m, wApplId, NextMessageNumber(), address, function, ssparm, sslen);
    LogitPrint("ISDNIO::FacilityReq\n");
    return Put(m, n, "FacilityReq");
}

void ISDNIO::FacilityResp(uint32_t plci, uint16_t msgnum) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildFacilityResp(m, wApplId, msgnum, plci);
    LogitPrint("ISDNIO::FacilityResp\n");
    Put(m, n, "FacilityResp");
}

uint32_t ISDNIO::ManufacturerReq(uint32_t controller, uint32_t manufacturer, uint16_t value) {
    unsigned char m[ISDNMSG_BUFSIZE];
    int n = IsdnBuildManufacturerReq(m, wApplId, NextMessageNumber(), controller, manufacturer, value);
    LogitPrint("ISDNIO::ManufacturerReq\n");
    return Put(m, n, "ManufacturerReq");
}

// ---- the call-handle table and the data handles --------------------------------------

void ISDNIO::ClearAHEntry(int i) {
    AHENTRY &e = AHTable[i];
    // An entry without an owner is free; GetAHFreeEntry looks at nothing else. Because of this an
    // entry must not be cleared while its alert thread still runs, as HandleConnectInd would give
    // it to the next call.
    e.pOwner = NULL;
    e.hAlertThread = NULL;
    e.boolStop = 0;
    e.wMessageNumber = 0xFFFF;
    e.dPLCI = NONE;
    e.dUniqueId = (unsigned long)-1;
    e.sDisposition[0] = 0;
    e.iRemainingDelay = 0;
    e.sUnreportedRing[0] = 0;
}

int ISDNIO::GetAHFreeEntry() {
    int rc = -1;
    for (int i = 0; i < ISDNIO_AHENTRIES && rc == -1; i++) {
        if (AHTable[i].pOwner == NULL)
            rc = i;
    }
    LogitPrint("ISDNIO::GetAHFreeEntry rc=%d\n", rc);
    return rc;
}

int ISDNIO::GetAHIdFromPLCI(uint32_t plci) {
    int rc = -1;
    for (int i = 0; i < ISDNIO_AHENTRIES && rc == -1; i++) {
        // Free entries hold NONE as well, so a search for NONE would hit the first free one
        // without this test. PickupCall does ask with NONE when the device has no call.
        if (AHTable[i].dPLCI == plci && plci != NONE)
            rc = i;
    }
    LogitPrint("ISDNIO::GetAHIdFromPLCI rc=%d\n", rc);
    return rc;
}

// Ends the alert thread, reports the end of the ring and frees the entry. The disposition has to
// be set beforehand: the ending alert thread reads it to choose its response, and the RING CANCEL
// line prints it. The thread is awaited with mutexAH held, so nothing in AlertLoop may ask for
// that lock.
int ISDNIO::DeleteAHEntryFromId(int index) {
    LogitPrint("ISDNIO::DeleteAHEntryFromId called with id=%d\n", index);
    if (index < 0 || index >= ISDNIO_AHENTRIES)
        return 0;
    mutexAH.Obtain(-1);
    AHENTRY &e = AHTable[index];
    if (e.hAlertThread) {
        e.boolStop = 1;
        // The alert loop looks at its stop flag every 100 ms; it is waited
        // for, never ended by force.
        if (!OSYS::WaitThread(e.hAlertThread, 4000)) {
            LogitPrint("ISDNIO::DeleteAHEntryFromId alert loop slow to end, id=%d\n", index);
            OSYS::WaitThread(e.hAlertThread, -1);
        }
        e.hAlertThread = NULL;
        LogitPrint("ISDNIO::DeleteAHEntryFromId after WaitThread with id=%d\n", index);
    }
    // A RejectCall without hard gives, for example, "RING CANCEL REJECTED_SOFT ID 17", where 17 is
    // the id of the RING FROM line. The line is made before ClearAHEntry, which wipes the word and
    // the id.
    if (IsFinalDisposition(Disp(e))) {
        char line[120];
        SafeSnprintf(line, sizeof(line), "RING CANCEL %s ID %lu", Disp(e), e.dUniqueId);
        if (pfnInfoCallback)
            pfnInfoCallback(pInfoCallbackData, line);
        LogitPrint("ISDNIO::DeleteAHEntryFromId callback=%s\n", line);
    }
    ClearAHEntry(index);
    mutexAH.Release();
    LogitPrint("ISDNIO::DeleteAHEntryFromId finished with id=%d\n", index);
    return 1;
}

// Gives the index of the table entry and not the handle number; the number stands in wHandle. The
// result is -1 for no data, no memory or a full table. The copy is made before the lock is taken,
// so the loop can free confirmed blocks meanwhile.
int ISDNIO::AllocDataHandle(const unsigned char *data, int length) {
    if (!data || length <= 0)
        return -1;
    unsigned char *copy = (unsigned char *)malloc((size_t)length);
    if (!copy)
        return -1;
    memcpy(copy, data, (size_t)length);
    HandleLock().Enter();
    int found = -1;
    for (int i = 0; i < ISDNIO_DATAHANDLES && found == -1; i++) {
        if (DataHandles[i].wHandle == -1)
            found = i;
    }
    if (found != -1) {
        DataHandles[found].pData = copy;
        DataHandles[found].iLength = length;
        // The mask keeps the number from 0 to 0x7FFF, so it fits the 16-bit field of the message
        // and cannot be mistaken for the -1 of a free entry.
        DataHandles[found].wHandle = iDataHandleCounter & 0x7FFF;
        iDataHandleCounter++;
    }
    HandleLock().Leave();
    if (found == -1)
        free(copy);
    return found;
}

// Searches by handle number and gives the length of the block, 0 when the number is not in the
// table. DATA_B3_CONF adds that length to the bytes sent, so a confirmation that comes after a
// reset of the table counts nothing.
int ISDNIO::FreeDataHandle(int handle) {
    if (handle == -1)
        return 0;
    int length = 0;
    unsigned char *data = NULL;
    HandleLock().Enter();
    for (int i = 0; i < ISDNIO_DATAHANDLES; i++) {
        if (DataHandles[i].wHandle == handle) {
            length = DataHandles[i].iLength;
            data = DataHandles[i].pData;
            DataHandles[i].pData = NULL;
            DataHandles[i].iLength = 0;
            DataHandles[i].wHandle = -1;
            break;
        }
    }
    HandleLock().Leave();
    // Freed outside the lock; for a handle that was not found the pointer is NULL and free does
    // nothing.
    free(data);
    return length;
}

int ISDNIO::GetUsedDataHandles() {
    int n = 0;
    HandleLock().Enter();
    for (int i = 0; i < ISDNIO_DATAHANDLES; i++) {
        if (DataHandles[i].wHandle != -1)
            n++;
    }
    HandleLock().Leave();
    return n;
}

// With keep the buffers are not freed, which suits the constructor, where no pointer is set yet.
// Later calls must pass 0: an entry marked free with its pointer left in place is overwritten by
// AllocDataHandle, and the buffer would be lost.
void ISDNIO::ResetDataHandles(int keep) {
    HandleLock().Enter();
    for (int i = 0; i < ISDNIO_DATAHANDLES; i++) {
        if (!keep) {
            free(DataHandles[i].pData);
            DataHandles[i].pData = NULL;
            DataHandles[i].iLength = 0;
        }
        DataHandles[i].wHandle = -1;
    }
    HandleLock().Leave();
}

// ---- the message loop ------------------------------------------------------------------

void ISDNIO::CapiLoop() {
    LogitPrint("ISDNIO::CapiLoop entry for id=%x\n", (unsigned)wApplId);
    // Audio has to be fetched and confirmed in time, so the two sound types run this thread at the
    // highest priority. The object is deleted at the end of the same thread.
    RAISETHREADPRIORITY *raise = NULL;
    if (CallType.Equals("SOUND") || CallType.Equals("VOICE"))
        raise = new RAISETHREADPRIORITY(OSYS_PRIORITY_HIGHEST);
    semLoopStarted.Set();
    unsigned char *copy = NULL;
    for (;;) {
        // The loop waits for a message of its application before it fetches
        // one: a library whose fetch blocks on an empty queue (libcapi20's
        // router module does) would otherwise hold the process-wide fetch
        // lock, and with it the loops of all other devices, until a message
        // of this application came. The wait returns at once while messages
        // are queued; a wake-up that finds nothing is followed by a pause of
        // 40 ms unless a B3 connection is up, so a library whose wait
        // returns early never makes the loop spin.
        uint32_t w = Capi.WaitForSignal(wApplId);
        LogitLevel(LOGIT_CAT_TRANSPORT | 2, "ISDNIO::After WAIT_FOR_SIGNAL for id=%x (stop=%d)\n",
                   (unsigned)wApplId, (int)boolStop);
        if (w != 0) {
            // The application is gone or the link is dead: nothing more
            // can come for it.
            LogitPrint("ISDNIO::CapiLoop link gone (rc=%x), good bye\n", (unsigned)w);
            break;
        }
        CapiMessageLock.Obtain(-1);
        // The copy of the last message is freed here, so no handler may keep a pointer into its
        // message after HandleMessage has returned.
        free(copy);
        copy = NULL;
        int length = 0;
        void *msg = NULL;
        uint32_t rc = Capi.GetMessage(wApplId, &msg);
        if (rc == 0 && msg) {
            const unsigned char *p = (const unsigned char *)msg;
            // The first two bytes of a message are its total length, low byte first. The message
            // is copied before the lock is released because its memory belongs to the library,
            // which may use it again for the next fetch.
            length = p[0] | (p[1] << 8);
            if (length > 0) {
                copy = (unsigned char *)malloc((size_t)length);
                if (copy)
                    memcpy(copy, p, (size_t)length);
                else
                    length = 0;
            }
        }
        CapiMessageLock.Release();
        if (rc == 0x1104 || rc == 0x1109 || (rc == 0 && length == 0)) {
            if (boolStop)
                break;
            if (!boolB3Connected)
                OSYS::Sleep(40);
            continue;
        }
        if (rc != 0) {
            // The library's own fault: logged, the loop ends, the device stays up.
            LogitPrint("ISDNIO::CapiLoop emergency good bye (rc=%u)\n", (unsigned)rc);
            dLastError = rc;
            break;
        }
        // Handled after the fetch lock is released: a handler may call the owner's callback or
        // wait for an alert thread, and the loops of other devices go on meanwhile.
        HandleMessage(copy, length);
        if (boolStop)
            break;
    }
    free(copy);
    LogitPrint("ISDNIO::CapiLoop good bye\n");
    delete raise;
}

// A handled case leaves with return; a break leads to the log line for a malformed message at the
// end. All of this runs in the loop thread, so no handler may wait for an event that the loop
// itself sets. FailWith, for example, only sends the disconnect and goes on.
void ISDNIO::HandleMessage(const unsigned char *message, int size) {
    ISDNMSGVIEW v(message, size);
    int length = v.Length();
    if (length < 12) {
        LogitPrint("ISDNIO::CapiLoop malformed message dropped (length %d)\n", size);
        return;
    }
    uint8_t cmd = v.Command(), sub = v.SubCommand();
    uint16_t msgnum = v.MessageNumber();
    uint32_t address = v.Address();
    uint16_t info = 0;
    int i;
    switch ((cmd << 8) | sub) {
    case (CAPI_ALERT << 8) | CAPI_CONF:
        // Parameters begin at offset 12, behind 8 bytes of header and the 4 bytes of address. In
        // most confirmations handled here the first one is the info word, with 0 for success.
        if (!v.Get16(12, &info))
            break;
        i = GetAHIdFromPLCI(address);
        if (i == -1) {
            // A well-formed confirmation of a call this device no longer
            // tracks (answered, ended or handed on meanwhile).
            LogitPrint("ISDNIO::ALERT_CONF for PLCI %x of no tracked call (info %04x): ignored\n",
                       (unsigned)address, (unsigned)info);
            return;
        }
        // An info of 3 is treated like success. The alert thread is started once per entry and
        // gets a pointer to the entry, which stays valid because DeleteAHEntryFromId waits for the
        // thread before it clears anything.
        if (info == 0 || info == 3) {
            if (!AHTable[i].hAlertThread)
                AHTable[i].hAlertThread = OSYS::CreateThread(&ISDNIO::AlertLoop, &AHTable[i]);
        } else {
            SetDisp(AHTable[i], "OTHER");
            dLastError = info;
            DisconnectReq(AHTable[i].dPLCI);
        }
        return;
    case (CAPI_CONNECT << 8) | CAPI_CONF:
        if (!v.Get16(12, &info))
            break;
        if (info == 0) {
            dPLCI = address;
            // A dial cancelled before the network gave it its PLCI: the
            // canceller found nothing to drop, so it ends here. (The PLCI is
            // stored before the flag is read, and CancelDialling sets the flag
            // before it reads the PLCI: one of the two sees the other.)
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (boolDialCancelled) {
                LogitPrint("ISDNIO::CONNECT_CONF of a cancelled dial, disconnecting\n");
                DisconnectReq(address);
            }
        } else {
            // Wakes MakeCall, which finds no PLCI and returns 0. After a good confirmation
            // MakeCall goes on waiting for the B3 connection, for the alerting of a VOICE call or
            // for the disconnect.
            dLastError = info;
            semConnectThere.Set();
        }
        return;
    case (CAPI_CONNECT << 8) | CAPI_IND:
        HandleConnectInd(message, size);
        return;
    case (CAPI_CONNECT_ACTIVE << 8) | CAPI_IND: {
        uint32_t rc = ConnectActiveResp(v.ApplId(), address, msgnum);
        if (rc)
            FailWith(rc);
        // Only the calling side opens the B3 connection here; for an offered call it comes in as
        // CONNECT_B3_IND. When an early one was opened while the other side was still ringing, a
        // second request would be one too many, so just the progress text moves on.
        if (!boolOfferedCall) {
            if (boolEarlyB3Seen) {
                SetText(sCallingProgress, "CONNECTED");
            } else {
                rc = ConnectB3Req(dPLCI);
                if (rc)
                    FailWith(rc);
            }
        } else {
            SetText(sCallingProgress, "CONNECTED");
        }
        return;
    }
    case (CAPI_DISCONNECT << 8) | CAPI_CONF:
        i = GetAHIdFromPLCI(address);
        if (i != -1) {
            // A ring not yet answered gets a closing word, so that deleting the entry reports RING
            // CANCEL DROPPED. dPLCI stays set until the DISCONNECT_IND.
            if (!strcmp(Disp(AHTable[i]), "RINGING"))
                SetDisp(AHTable[i], "DROPPED");
            DeleteAHEntryFromId(i);
        }
        boolB3Connected = 0;
        return;
    case (CAPI_DISCONNECT << 8) | CAPI_IND: {
        uint16_t reason = 0;
        v.Get16(12, &reason);
        uint32_t rc = DisconnectResp(v.ApplId(), address, msgnum);
        i = GetAHIdFromPLCI(address);
        if (i != -1) {
            const char *d = Disp(AHTable[i]);
            // An empty word means that no ring line was given to the owner, so none is taken back.
            // IGNORED and REJECTED_SOFT stay as our own decision; any other word gives way to what
            // the network reports.
            if (d[0] && strcmp(d, "IGNORED") && strcmp(d, "REJECTED_SOFT")) {
                int other = reason == 0x3304 || reason == 0x341A || reason == 0x3495 || reason == 0x349A ||
                            reason == 0x34D1;
                SetDisp(AHTable[i], other ? "OTHER" : "DROPPED");
            }
            DeleteAHEntryFromId(i);
        }
        // A monitor sees the end of calls other than the one in dPLCI, and those must not disturb
        // its state. The fields are cleared before the events are set, so a woken MakeCall,
        // DropCall or service call finds no call any more. dLastError takes the failed response
        // first, then the reason, then a general code.
        if (address == dPLCI) {
            dLastError = rc ? rc : (reason ? reason : ISDNIO_INFO_DISCONNECT);
            boolAnswering = 0;
            dPLCI = NONE;
            dNCCI = NONE;   // no B3 connection outlives its call
            boolB3Connected = 0;
            boolOfferedCall = 0;
            SetText(sCallerId, "<unknown>");
            boolDeviceInUse = 0;
            semConnectThere.Set();
            semFacilityIndThere.Set();
            semDisconnectInd.Set();
        }
        return;
    }
    case (CAPI_LISTEN << 8) | CAPI_CONF:
        if (!v.Get16(12, &info))
            break;
        dLastError = info ? info : (boolAccepting ? ISDNIO_INFO_ACCEPTING : ISDNIO_INFO_NOTACCEPTING);
        return;
    case (CAPI_INFO << 8) | CAPI_IND:
        HandleInfoInd(message, size);
        return;
    case (CAPI_FACILITY << 8) | CAPI_CONF:
        HandleFacility(message, size, 0);
        return;
    case (CAPI_FACILITY << 8) | CAPI_IND:
        HandleFacility(message, size, 1);
        return;
    case (CAPI_CONNECT_B3 << 8) | CAPI_CONF:
        if (!v.Get16(12, &info))
            break;
        dNCCI = address;
        if (info) {
            // The early connection was refused but the call itself goes on. With the flag cleared,
            // CONNECT_ACTIVE_IND opens the B3 connection in the normal way; without an early
            // attempt the refusal ends the call.
            if (boolEarlyB3Seen) {
                boolEarlyB3Seen = 0;
                LogitPrint("ISDNIO::CONNECT_B3_CONF resets boolEarlyB3Seen flag back to FALSE\n");
            } else {
                FailWith(info);
            }
        }
        return;
    case (CAPI_CONNECT_B3 << 8) | CAPI_IND: {
        dNCCI = address;
        uint32_t rc = ConnectB3Resp(address, msgnum);
        if (rc)
            FailWith(rc);
        return;
    }
    case (CAPI_CONNECT_B3_ACTIVE << 8) | CAPI_IND: {
        dLastError = ISDNIO_INFO_CONNECTED;
        uint32_t rc = ConnectB3ActiveResp(v.ApplId(), address, msgnum);
        if (rc)
            FailWith(rc);
        boolB3Connected = 1;
        // An early connection is up before the other side has answered, so the text stays at
        // EARLY_B3_CONNECTED until CONNECT_ACTIVE_IND changes it.
        if (!boolEarlyB3Seen)
            SetText(sCallingProgress, "CONNECTED");
        i = GetAHIdFromPLCI(dPLCI);
        if (i != -1)
            SetDisp(AHTable[i], "CONNECTED");
        // The waiter wakes to the state it waited for.
        semConnectThere.Set();
        return;
    }
    case (CAPI_DISCONNECT_B3 << 8) | CAPI_CONF:
        if (!v.Get16(12, &info))
            break;
        boolB3Connected = 0;
        dNCCI = NONE;
        SetText(sCallerId, "<unknown>");
        if (info)
            FailWith(info);
        return;
    case (CAPI_DISCONNECT_B3 << 8) | CAPI_IND:
        HandleDisconnectB3Ind(message, size);
        return;
    case (CAPI_DATA_B3 << 8) | CAPI_CONF: {
        uint16_t handle = 0;
        if (!v.Get16(12, &handle))
            break;
        uint32_t n = (uint32_t)FreeDataHandle(handle);
        dTotalBytesSent += n;
        // The indications of received data before this confirmation came
        // through this loop before it: their count marks where the other
        // side's audio stands when the last block written has been played.
        if (GetUsedDataHandles() == 0)
            dReceivedWhenSent = (long long)dTotalBytesReceived;
        tLastActivity = GetTime();
        // Set after the handle is freed, so a writer woken in DataB3Req counts one block less.
        semDataConf.Set();
        return;
    }
    case (CAPI_DATA_B3 << 8) | CAPI_IND:
        HandleDataB3Ind(message, size);
        return;
    case (CAPI_MANUFACTURER << 8) | CAPI_CONF: {
        uint32_t id = 0;
        if (v.Get32(12, &id) && id == CAPI_MANUFACTURER_AVM) {
            // All slots free: no identifier may point to one any more.
            memset(bChannel, 0, sizeof(bChannel));
            S0Ids = HASH();
        }
        return;
    }
    case (CAPI_MANUFACTURER << 8) | CAPI_IND: {
        uint32_t id = 0;
        v.Get32(12, &id);
        LogitPrint("ISDNIO::MANUFACTURER_IND received MANUID=%x\n", (unsigned)id);
        if (id == CAPI_MANUFACTURER_AVM)
            HandleTrace(message, size);
        return;
    }
    default:
        LogitPrint("ISDNIO::DEFAULT received\n");
        dLastError = ISDNIO_ERR_UNKNOWNCMD;
        return;
    }
    LogitPrint("ISDNIO::CapiLoop malformed message %02x/%02x dropped (length %d)\n", cmd, sub, size);
}

// Enters the call in the table, reports the ring and decides. The callback's answer is 0 to let it
// ring for the set delay, 128 to answer at once, 256 and more to answer after that many seconds
// less 256, 1 to ignore it and 3 to refuse it. With 0 the caller is alerted and AlertLoop answers
// later; otherwise the response goes out from here.
void ISDNIO::HandleConnectInd(const unsigned char *message, int size) {
    ISDNMSGVIEW v(message, size);
    ISDNCONNECTIND ind;
    if (!IsdnParseConnectInd(v, &ind)) {
        LogitPrint("ISDNIO::CapiLoop malformed CONNECT_IND dropped (length %d)\n", size);
        return;
    }
    uint32_t p = ind.Plci;
    uint16_t m = ind.MessageNumber;
    char from[ISDNMSG_NUMBERROOM + 1], to[ISDNMSG_NUMBERROOM + 1];
    int fribo = sTransport.Equals("FRIBO");
    IsdnFormatCaller(ind, from, (int)sizeof(from));
    IsdnFormatCalled(ind, fribo && bController == 5, to, (int)sizeof(to));
    const char *type = IsdnCipToType(ind.Cip);
    if (!strcmp(type, "UNKNOWN"))
        LogitPrint("ISDNIO::Unknown CipValue! %x\n", (unsigned)ind.Cip);
    dLastError = ISDNIO_INFO_INCOMING;

    // A PLCI can be used again for a new call. An old entry with the same number goes first, or
    // the search by PLCI could find that one instead of the new one.
    int i = GetAHIdFromPLCI(p);
    if (i != -1)
        DeleteAHEntryFromId(i);
    i = GetAHFreeEntry();
    if (i == -1) {
        // More offered calls than the table holds come from the line, not
        // from a fault of the program: the call is left to the others.
        LogitPrint("ISDNIO::CapiLoop no free call entry, call %x ignored\n", (unsigned)p);
        uint32_t rc = ConnectResp(p, m, 1);
        if (rc)
            dLastError = rc;
        return;
    }
    AHENTRY &e = AHTable[i];
    e.boolStop = 0;
    e.dPLCI = p;
    e.wMessageNumber = m;
    e.dUniqueId = GetUniqueId();
    e.iRemainingDelay = DelayMilliseconds(iPickupDelay);
    e.sDisposition[0] = 0;
    e.sUnreportedRing[0] = 0;
    e.hAlertThread = NULL;
    // Set after the other fields, since a set owner makes the entry count as taken for RejectCall
    // and SetInfoCallback.
    e.pOwner = this;

    // An empty id or "*" takes calls for any number; otherwise the called number must be one of
    // the list made from the id in the constructor.
    int match = OurId.IsEmpty() || OurId.Equals("*") || OwnNumbers.Find(to) != -1;
    int r = 0;
    // On the router a called number that begins with two asterisks, such as "**21", is left alone
    // without a ring line: r of 1 passes by the alert below.
    if (fribo && strlen(to) >= 2 && to[0] == '*' && to[1] == '*') {
        r = 1;
    } else if (match && (pfnInfoCallback || IsMonitor())) {
        char fromword[RINGWORDROOM], toword[RINGWORDROOM];
        // Each word is cut to 39 characters. With a ten-digit id the line then needs 10 + 39 + 4 +
        // 39 + 4 + 10 + 6 = 112 characters before the type, which leaves seven for the type word
        // within the 119.
        SafeSnprintf(fromword, sizeof(fromword), "%s", from);
        SafeSnprintf(toword, sizeof(toword), "%s", to);
        char line[120];
        SafeSnprintf(line, sizeof(line), "RING FROM %s TO %s ID %lu TYPE %s", fromword, toword, e.dUniqueId, type);
        LogitPrint("ISDNIO::CapiLoop %s\n", line);
        // The callback is read under the table's lock: a monitor whose
        // owner has not given it yet keeps the line for SetInfoCallback.
        mutexAH.Obtain(-1);
        BASEIO_INFOCALLBACK fn = pfnInfoCallback;
        void *userdata = pInfoCallbackData;
        if (!fn)
            SafeSnprintf(e.sUnreportedRing, sizeof(e.sUnreportedRing), "%s", line);
        mutexAH.Release();
        // Called with the copies and without the lock, so an owner who takes his time over the
        // answer does not hold up other users of the table.
        if (fn) {
            r = fn(userdata, line);
            if (r == 128) {
                e.iRemainingDelay = 0;
                r = 0;
            } else if (r >= 256) {
                e.iRemainingDelay = DelayMilliseconds((long long)r - 256);
                r = 0;
            }
            // From here on the ring counts as reported, and the end of the call will be reported
            // too. Without a callback the word stays empty until SetInfoCallback hands the kept
            // line over.
            SetDisp(e, "RINGING");
        }
    }
    // A monitor alerts each call it does not turn down, while any other device needs to be free
    // and to be the one called. The ALERT_REQ does not answer the call: its confirmation starts
    // AlertLoop, which sends the response when the delay has run out.
    if (r == 0 && (IsMonitor() || (!boolB3Connected && dPLCI == NONE && match))) {
        uint32_t rc = AlertReq(p);
        if (rc == 0) {
            SetText(sCallerId, from);
            dPLCI = p;
            boolOfferedCall = 1;
        } else {
            dLastError = rc;
            DisconnectReq(p);
        }
        return;
    }
    uint32_t rc;
    if (IsMonitor()) {
        rc = ConnectResp(p, m, (uint16_t)r);
        if (r == 1)
            SetDisp(e, "IGNORED");
        else if (r == 3)
            SetDisp(e, "REJECTED_SOFT");
    } else {
        if (r == 3)
            dPLCI = p;
        // A device that is not a monitor passes 1 here whatever the callback said, so the call can
        // still be taken by others.
        rc = ConnectResp(p, m, 1);
    }
    if (rc) {
        dLastError = rc;
        DisconnectReq(p);
    }
}

void ISDNIO::HandleInfoInd(const unsigned char *message, int size) {
    ISDNMSGVIEW v(message, size);
    uint16_t infonum = 0;
    const unsigned char *el = NULL;
    int ellen = 0;
    uint32_t plci = v.Address();
    uint16_t msgnum = v.MessageNumber();
    if (!v.Get16(12, &infonum) || !v.GetStruct(14, &el, &ellen)) {
        LogitPrint("ISDNIO::CapiLoop malformed INFO_IND (length %d)\n", size);
        // Still answered: the controller waits for it.
        if (v.Length() >= 12) {
            uint32_t rc = InfoResp(v.ApplId(), plci, msgnum);
            if (rc)
                dLastError = rc;
        }
        return;
    }
    int voice = CallType.Equals("VOICE");
    switch (infonum) {
    case 0x001E:
        // For an outgoing VOICE call the B3 connection is opened before the other side answers.
        // The second byte must have the bit 0x08: 0x88 passes, 0x81 does not. The flag is set
        // before the request, so that CONNECT_ACTIVE_IND and a repeated element do not ask for
        // another connection.
        if (!boolOfferedCall && dPLCI != NONE && ellen > 1 && (el[1] & 0x08)) {
            if (voice && !boolB3Connected && !boolEarlyB3Seen) {
                boolEarlyB3Seen = 1;
                SetText(sCallingProgress, "EARLY_B3_CONNECTED");
                uint32_t rc = ConnectB3Req(dPLCI);
                if (rc)
                    FailWith(rc);
            }
        }
        break;
    case 0x0029:
        if (ellen >= 5)
            LogitPrint("ISDNIO::Date/Time %02d.%02d.%02d-%02d:%02d\n", el[2], el[1], el[0], el[3], el[4]);
        break;
    case 0x0074:
        boolCallIsRedirected = 1;
        // The first byte gives the letter for the type of number, and the digits begin at the
        // fourth byte; zero bytes among them are skipped. The call counts as redirected even when
        // the element is too short to hold a number.
        if (ellen > 3) {
            STRING dest;
            char letter[2] = {IsdnNumberTypeLetter(el[0]), 0};
            dest = STRING(letter);
            for (int k = 3; k < ellen; k++) {
                char c[2] = {(char)el[k], 0};
                if (c[0])
                    dest.Append(c, 1);
            }
            SetText(sOriginalDestination, dest.Buffer);
        }
        break;
    case 0x4000:
        // The count comes as 16 bits, low byte first: the bytes 05 00 give 5. The -1 set by
        // ResetCallState remains when the network sends no charges.
        if (ellen >= 2)
            iUnits = (int16_t)(el[0] | (el[1] << 8));
        break;
    case 0x8001:
        // Waking MakeCall here lets a VOICE call return as soon as the other side rings. At that
        // point there is a PLCI but no B3 connection yet, so the owner has to follow
        // CALLING_PROGRESS until it says CONNECTED.
        if (voice && dPLCI == plci && !boolOfferedCall && !boolEarlyB3Seen) {
            SetText(sCallingProgress, "ALERTING");
            semConnectThere.Set();
        }
        break;
    case 0x800D:
        if (voice && !boolOfferedCall && !boolEarlyB3Seen)
            SetText(sCallingProgress, "ESTABLISHING");
        break;
    case 0x8045:
        // Only the text changes: the call and its early connection stay, and the owner or a later
        // DISCONNECT_IND ends them.
        if (voice && !boolOfferedCall && boolEarlyB3Seen)
            SetText(sCallingProgress, "DISCONNECTED");
        break;
    default:
        break;
    }
    uint32_t rc = InfoResp(v.ApplId(), plci, msgnum);
    if (rc)
        dLastError = rc;
}

void ISDNIO::HandleFacility(const unsigned char *message, int size, int indication) {
    ISDNMSGVIEW v(message, size);
    // A confirmation tells whether the request was taken, and its indication brings the outcome a
    // service call waits for. A malformed message sets its event as well, so that nobody hangs;
    // after a malformed indication the function number is still -1 and FacilityDone says no.
    if (!indication) {
        ISDNFACILITYCONF conf;
        if (!IsdnParseFacilityConf(v, &conf)) {
            LogitPrint("ISDNIO::CapiLoop malformed FACILITY_CONF (length %d)\n", size);
            semFacilityConfThere.Set();
            return;
        }
        LogitPrint("ISDNIO::FACILITY_CONF received INFO=%x SEL=%x FUNC=%x SERV_INFO=%x\n", conf.Info, conf.Selector,
                   conf.Function, conf.ServiceInfo);
        if (conf.Selector == 3 && conf.HasServices && conf.Function == 0 && conf.ServiceInfo == 0) {
            SupplServiceBits = conf.Services;
            LogitPrint("ISDNIO::SupplServiceBits received bits=%x\n", (unsigned)conf.Services);
        }
        // A request refused in its confirmation gets no indication: the
        // service waiting for it is told at once.
        int pending = iFacilityPending;
        uint16_t function = 0, serviceinfo = 0;
        if (conf.Selector == 3 && pending > 0) {
            // The offsets follow from the layout: info at 12, selector at 14, a length byte at 16,
            // the function at 17, another length byte at 19 and the service's own result at 20. A
            // function that cannot be read is taken to be the pending one.
            if (!v.Get16(17, &function))
                function = (uint16_t)pending;
            v.Get16(20, &serviceinfo);
            if (function == pending && (conf.Info != 0 || serviceinfo != 0)) {
                // The reason is stored before the function number and both before the event, so a
                // waiter that sees its function also sees the matching reason. Either result being
                // nonzero counts as a refusal.
                iFacilityIndReason = conf.Info ? conf.Info : serviceinfo;
                iFacilityIndFunction = function;
                LogitPrint("ISDNIO::FACILITY_CONF request %x refused (%x)\n", (unsigned)function,
                           (unsigned)iFacilityIndReason);
                semFacilityIndThere.Set();
            }
        }
        semFacilityConfThere.Set();
        return;
    }
    ISDNFACILITYIND ind;
    if (!IsdnParseFacilityInd(v, &ind)) {
        LogitPrint("ISDNIO::CapiLoop malformed FACILITY_IND (length %d)\n", size);
        semFacilityIndThere.Set();
        return;
    }
    LogitPrint("ISDNIO::FACILITY_IND received SELECT=%x FUNC=%x CAUSE=%x\n", ind.Selector, ind.Function, ind.Reason);
    FacilityResp(ind.Plci, ind.MessageNumber);
    if (ind.Selector == 3) {
        iFacilityIndReason = ind.Reason;
        iFacilityIndFunction = ind.Function;
        char result[600];
        switch (ind.Function) {
        case 5:
        case 3: {
            // A resumed call comes with its new PLCI; both get a new B3
            // connection. A refusal (reason not 0) leaves the call as it is.
            if (ind.Reason != 0)
                break;
            if (ind.Function == 5) {
                dPLCI = ind.Plci;
                LogitPrint("ISDNIO::New PLCI received %x\n", (unsigned)ind.Plci);
            }
            // Retrieve and resume wait a second time after the facility event, for
            // semConnectThere, which the resulting CONNECT_B3_ACTIVE_IND sets.
            uint32_t rc = ConnectB3Req(dPLCI);
            if (rc)
                dLastError = rc;
            break;
        }
        case 11:
            IsdnInterrogateParamsResult(v, result, (int)sizeof(result));
            SetText(sInterrogateParamsResult, result);
            LogitPrint("ISDNIO::FACILITY_IND sInterrogateParamsResult=%s\n", result);
            break;
        case 12:
            IsdnInterrogateNumbersResult(v, result, (int)sizeof(result));
            SetText(szInterrogateNumbersResult, result);
            LogitPrint("ISDNIO::FACILITY_IND szInterrogateNumbersResult=%s\n", result);
            break;
        case 0x8008:
            boolCallIsRedirected = 1;
            LogitPrint("ISDNIO::Diverted Call detected by FACILITY_IND\n");
            break;
        default:
            break;
        }
    }
    // Set last, when a new PLCI and the result texts are in place, because the waiting service
    // reads them directly after waking. It is also set for functions nobody asked for, so a waiter
    // must compare the function number.
    semFacilityIndThere.Set();
}

void ISDNIO::HandleDisconnectB3Ind(const unsigned char *message, int size) {
    ISDNMSGVIEW v(message, size);
    uint32_t ncci = v.Address();
    // Answered first, before the results are evaluated; an error of this response is kept and
    // stored at the end.
    uint32_t rc = DisconnectB3Resp(v.ApplId(), ncci, v.MessageNumber());
    SetText(sCallingProgress, "DISCONNECTED");
    // Polling is not included, so for that type the result texts keep the values given by
    // ResetCallState.
    if (CallType.Equals("IMAGE") || CallType.Equals("IMAGE_ANALOG")) {
        ISDNFAXRESULT fax;
        if (IsdnParseFaxResult(v, &fax)) {
            char buf[64];
            if (fax.NcpiLength != 0 && fax.HasFields) {
                // tB3Start is -1 until the waiting MakeCall or AcceptCall has woken up and set it.
                // A connection that ends before that leaves duration and start time unknown
                // instead of giving a false number.
                if (tB3Start != -1) {
                    long long start = tB3Start;
                    SafeSnprintf(buf, sizeof(buf), "%lld", GetTime() - start);
                    SetText(sFaxDuration, buf);
                    SafeSnprintf(buf, sizeof(buf), "%lld", start);
                    SetText(sFaxStartLTime, buf);
                }
                SafeSnprintf(buf, sizeof(buf), "%u", (unsigned)fax.Rate);
                SetText(sFaxBitrate, buf);
                SafeSnprintf(buf, sizeof(buf), "%u", (unsigned)fax.Pages);
                SetText(sFaxPages, buf);
                SetText(sFaxResolution, (fax.Options & 1) ? "HIGH" : "NORMAL");
                if (boolFaxExtended) {
                    IsdnFaxTransMode(fax.Options, buf, (int)sizeof(buf));
                    SetText(sFaxTransMode, buf);
                }
                SafeSnprintf(buf, sizeof(buf), "%04x", (unsigned)fax.Reason);
                SetText(sFaxB3ResultCode, buf);
            }
            SetText(sFaxCsid, fax.Csid);
        } else {
            LogitPrint("ISDNIO::CapiLoop malformed fax NCPI (length %d)\n", size);
        }
    }
    dNCCI = NONE;
    SetText(sCallerId, "<unknown>");
    boolB3Connected = 0;
    semDisconnectB3Ind.Set();
    if (rc)
        dLastError = rc;
    // The end of the B3 connection normally ends the whole call, and DropCall relies on this: it
    // disconnects B3 and then waits for the end of the call. Hold, suspend and transfer set the
    // flag to keep the call. It works for one disconnect and is cleared here.
    if (boolKeepCallAfterB3)
        boolKeepCallAfterB3 = 0;
    else if (dPLCI != NONE)
        DisconnectReq(dPLCI);
}

void ISDNIO::HandleDataB3Ind(const unsigned char *message, int size) {
    ISDNMSGVIEW v(message, size);
    uint32_t ncci = 0;
    uint16_t length = 0, handle = 0;
    // NCCI and handle are what the response needs, so they are read apart from the data. Data
    // dropped further down is still answered; a block without a response would go on occupying one
    // of the buffers agreed on at registration.
    if (!v.Get32(8, &ncci) || !v.Get16(16, &length) || !v.Get16(18, &handle)) {
        LogitPrint("ISDNIO::CapiLoop malformed DATA_B3_IND dropped (length %d)\n", size);
        return;
    }
    ISDNDATAIND ind;
    const CALLTYPEINFO *ct = FindCallType(CallType);
    if (!IsdnParseDataB3Ind(v, sizeof(void *) > 4 ? 1 : 0, &ind)) {
        LogitPrint("ISDNIO::CapiLoop DATA_B3_IND without data pointer, data dropped (length %d)\n", size);
    } else if (ind.Length > ct->RegisterLen) {
        LogitPrint("ISDNIO::CapiLoop DATA_B3_IND of %d bytes exceeds the block size %u, data dropped\n",
                   (int)ind.Length, (unsigned)ct->RegisterLen);
    } else if (ind.Length > 0) {
        // The length has been checked against RegisterLen, which is at most 2048 in the CallTypes
        // table, so each accepted block fits.
        unsigned char block[2048];
        memcpy(block, ind.Data, ind.Length);
        if (boolTrashIncomingData || IsDead) {
            // A device being destroyed takes no more data.
            LogitLevel(LOGIT_CAT_TRANSPORT | 2, "ISDNIO::DataFeed %d trashed\n", (int)ind.Length);
        } else {
            LogitLevel(LOGIT_CAT_TRANSPORT | 2, "ISDNIO::DataFeed %d\n", (int)ind.Length);
            Feed(block, ind.Length);
        }
        // Data that is thrown away counts as received and as activity too, so IDLE_TIME and the
        // totals describe the line and not what the owner has read.
        dTotalBytesReceived += ind.Length;
        tLastActivity = GetTime();
    }
    // Sent after the block was copied and fed, because the response gives the buffer back to the
    // library.
    uint32_t rc = DataB3Resp(v.ApplId(), ncci, handle, v.MessageNumber());
    if (rc)
        dLastError = rc;
}

unsigned int ISDNIO::AlertLoop(void *entry) {
    AHENTRY *e = (AHENTRY *)entry;
    ISDNIO *dev = e->pOwner;
    LogitPrint("ISDNIO::AlertLoop\n");
    if (!dev)
        return 0;
    // Both values are read anew every 100 ms, since other threads change them: PickupCall and
    // SetInfoCallback set a new delay, and DeleteAHEntryFromId asks for the end. A change takes
    // effect within one step.
    while (!e->boolStop && e->iRemainingDelay > 0) {
        OSYS::Sleep(100);
        e->iRemainingDelay -= 100;
    }
    uint32_t rc = 0;
    // An undisturbed end of the delay answers the call. After a stop a response goes out for the
    // two rejected words alone; for the others this thread sends nothing.
    if (!e->boolStop) {
        // Known before the acceptance goes out: the network tells the other
        // applications only after it.
        if (!dev->IsMonitor())
            dev->boolAnswering = 1;
        rc = dev->ConnectResp(e->dPLCI, e->wMessageNumber, 0);
        if (rc)
            dev->boolAnswering = 0;
    }
    else if (!strcmp(e->sDisposition, "REJECTED_SOFT"))
        rc = dev->ConnectResp(e->dPLCI, e->wMessageNumber, 3);
    else if (!strcmp(e->sDisposition, "REJECTED_HARD"))
        rc = dev->ConnectResp(e->dPLCI, e->wMessageNumber, 0);
    if (rc) {
        dev->dLastError = rc;
        dev->DisconnectReq(e->dPLCI);
    }
    LogitPrint("ISDNIO::~AlertLoop\n");
    return 0;
}

// ---- call control ------------------------------------------------------------------------

int ISDNIO::DevRead(unsigned char *buffer, int *length, int timeout) {
    (void)buffer;
    (void)timeout;
    // Received data goes to the owner through Feed and not through this call, which therefore has
    // no bytes to give. The pause keeps a caller that reads in a loop from using up the processor.
    OSYS::Sleep(100);
    if (length)
        *length = 0;
    return DevIsConnected();
}

// True as soon as there is a call, which includes an offered one that is still ringing and a
// dialled one that is not answered. Whether data can flow is told by boolB3Connected.
int ISDNIO::DevIsConnected() { return dPLCI != NONE ? TRUE : FALSE; }

int ISDNIO::IsUpAndRunning() {
    LogitPrint("ISDNIO::IsUpAndRunning is %ld\n", (long)boolUpAndRunning);
    return boolUpAndRunning;
}

void ISDNIO::SelectBProtocol() {
    const CALLTYPEINFO *ct = FindCallType(CallType);
    wB1Protocol = ct->B1;
    wB2Protocol = ct->B2;
    wB3Protocol = ct->B3;
    // The 4 in the table is the plain fax protocol; 5 is used when the profile has shown that the
    // controller offers it. Polling has its 5 fixed in the table.
    if (CallType.Equals("IMAGE") || CallType.Equals("IMAGE_ANALOG"))
        wB3Protocol = boolFaxExtended ? 5 : 4;
    wMaxBDataLen = ct->MaxBDataLen;
}

// Called by MakeCall and AcceptCall before they send anything, as an event reset after the request
// could be the answer to it. The last reset marks a call function as running, so every way out
// after this point must go through Finish, or the destructor would wait without end.
void ISDNIO::ResetCallState() {
    boolAnswering = 0;
    iUnits = -1;
    iDataHandleCounter = 0;
    boolCallIsRedirected = 0;
    boolEarlyB3Seen = 0;
    SetText(sCallingProgress, "");
    SetText(sOriginalDestination, "");
    boolKeepCallAfterB3 = 0;
    dTotalBytesSent = 0;
    dTotalBytesReceived = 0;
    dReceivedWhenSent = -1;
    dLastError = 0;
    SetText(sFaxCsid, "<unset>");
    SetText(sFaxBitrate, "<unknown>");
    SetText(sFaxResolution, "<unknown>");
    SetText(sFaxTransMode, "<unknown>");
    SetText(sFaxPages, "<unknown>");
    SetText(sFaxDuration, "<unknown>");
    SetText(sFaxStartLTime, "<unknown>");
    SetText(sFaxB3ResultCode, "<unknown>");
    ResetDataHandles(0);
    SelectBProtocol();
    semDataConf.Reset();
    semDisconnectInd.Reset();
    semDisconnectB3Ind.Reset();
    semConnectThere.Reset();
    semFacilityIndThere.Reset();
    semWaitForMakeOrAcceptCall.Reset();
}

int ISDNIO::Finish(int result, const char *name) {
    // After a success the device stays in use until DISCONNECT_IND clears the flag. After a
    // failure without a call there will be no such message, so it is cleared here.
    if (!result && dPLCI == NONE)
        boolDeviceInUse = 0;
    semWaitForMakeOrAcceptCall.Set();
    LogitPrint("ISDNIO::%s done, ok= %d\n", name, result);
    return result;
}

// Sends the CONNECT_REQ and waits without a time limit for the loop to set semConnectThere: on the
// B3 connection, on alerting with VOICE, on a refusal or on a disconnect. Whether a PLCI exists
// afterwards tells success from failure, and dLastError gives the reason.
int ISDNIO::MakeCall(const char *destination) {
    LogitPrint("ISDNIO::MakeCall\n");
    if (!boolUpAndRunning) {
        // Nothing is bound or registered: refused with the device's last error.
        LogitPrint("ISDNIO::MakeCall refused, device not up (last error %04x)\n", (unsigned)dLastError);
        return 0;
    }
    // An id with "|" holds several numbers, but here it is sent as the one calling number. A
    // failed condition is reported and the call refused before any state of the device is touched.
    if (!ISDNCHECK(!this->IsDead) || !ISDNCHECK(!this->DevIsConnected()) ||
        !ISDNCHECK(this->CallType!="MONITOR") || !ISDNCHECK(this->OurId.Find("|")==FALSE) ||
        !ISDNCHECK(!this->boolDeviceInUse))
        return 0;
    ResetCallState();
    char number[128];
    int n = 0;
    for (const char *p = destination ? destination : ""; *p && n < (int)sizeof(number) - 1; p++) {
        char c = *p;
        // Leaves the characters that can be dialled: "030/12 34-5" becomes "03012345". The loop
        // ends at the terminator, which strchr would otherwise find in any string. Beyond 127
        // characters the rest is cut off.
        if ((c >= '0' && c <= '9') || strchr("*#ABCDabcd", c))
            number[n++] = c;
    }
    number[n] = 0;
    int result = 0;
    if (n == 0) {
        dLastError = ISDNIO_ERR_EMPTYNUMBER;
        return Finish(0, "MakeCall");
    }
    // Neither ResetCallState nor this method clears the flag, so a cancel that came before the
    // dial still counts, and so do dials after it on the same device.
    if (boolDialCancelled) {
        LogitPrint("ISDNIO::MakeCall refused, dialling was cancelled\n");
        dLastError = ISDNIO_INFO_DISCONNECT;
        return Finish(0, "MakeCall");
    }
    boolDeviceInUse = 1;
    tCallStart = GetTime();
    tB3Start = -1;
    tLastActivity = -1;
    uint32_t rc = ConnectReq(bController, number, OurId.Buffer ? OurId.Buffer : "");
    if (rc != 0) {
        LogitPrint("ISDNIO::MakeCall ConnectReq failed, rc= %04x\n", (unsigned)rc);
        dLastError = rc;
        return Finish(0, "MakeCall");
    }
    LogitPrint("ISDNIO::MakeCall ConnectReq success\n");
    semConnectThere.Wait(-1);
    semConnectThere.Reset();
    // Headline and station id hold for one fax and have gone out with the CONNECT_REQ.
    // SetFaxSendStrings has to be called again before the next MakeCall that should carry them.
    SetText(sFaxHeadline, "");
    SetText(sFaxStationId, "");
    tB3Start = GetTime();
    tLastActivity = tB3Start;
    result = DevIsConnected();
    return Finish(result, "MakeCall");
}

int ISDNIO::AcceptCall() {
    LogitPrint("ISDNIO::AcceptCall\n");
    if (!boolUpAndRunning) {
        LogitPrint("ISDNIO::AcceptCall refused, device not up (last error %04x)\n", (unsigned)dLastError);
        return 0;
    }
    if (!ISDNCHECK(!this->IsDead) || !ISDNCHECK(!this->DevIsConnected()) ||
        !ISDNCHECK(this->CallType!="MONITOR") || !ISDNCHECK(!this->boolDeviceInUse))
        return 0;
    ResetCallState();
    // Set before the listen so that its confirmation, handled in the loop, reports accepting.
    boolAccepting = 1;
    const CALLTYPEINFO *ct = FindCallType(CallType);
    boolDeviceInUse = 1;
    tB3Start = -1;
    tLastActivity = -1;
    uint32_t rc = ListenReq(bController, ct->CipMask);
    if (rc != 0) {
        LogitPrint("ISDNIO::AcceptCall ListenReq failed rc= %04x\n", (unsigned)rc);
        boolAccepting = 0;
        dLastError = rc;
        return Finish(0, "AcceptCall");
    }
    LogitPrint("ISDNIO::AcceptCall is waiting for call\n");
    // The loop does the work meanwhile: it reports the ring, alerts and answers. This wait ends
    // when the B3 connection is up, when the call has ended or when DropAccept sets the event.
    semConnectThere.Wait(-1);
    semConnectThere.Reset();
    tB3Start = GetTime();
    tLastActivity = tB3Start;
    // A listen with mask 0 stops further calls from being offered, whether this one succeeded or
    // not.
    ListenReq(bController, 0);
    return Finish(DevIsConnected(), "AcceptCall");
}

int ISDNIO::DropCall() {
    LogitPrint("ISDNIO::DropCall\n");
    uint32_t rc = 0;
    // With a B3 connection only that is disconnected here: HandleDisconnectB3Ind then ends the
    // call itself, and both ways meet in the DISCONNECT_IND that sets the event. The event is
    // reset before the request so that an old one does not count. Not to be called from the loop
    // thread, which would be waiting for itself.
    if (dNCCI != NONE && boolBound) {
        semDisconnectInd.Reset();
        rc = DisconnectB3Req(dNCCI);
        if (rc == 0)
            semDisconnectInd.Wait(4000);
    } else if (dPLCI != NONE && boolBound) {
        semDisconnectInd.Reset();
        rc = DisconnectReq(dPLCI);
        if (rc == 0)
            semDisconnectInd.Wait(4000);
    }
    if (rc != 0) {
        dLastError = rc;
        return 0;
    }
    wMessageNumber = 0;
    boolOfferedCall = 0;
    ResetDataHandles(0);
    LogitPrint("ISDNIO::~DropCall\n");
    // The wait ends after four seconds at the latest. When the network has not reported the end by
    // then, the call is still there and the result is 0.
    return !DevIsConnected();
}

void ISDNIO::CancelDialling() {
    LogitPrint("ISDNIO::CancelDialling\n");
    boolDialCancelled = 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // A dial the network has confirmed is dropped as any call; one it has not
    // confirmed yet is ended by the confirmation (see CONNECT_CONF).
    if (dPLCI != NONE)
        DropCall();
}

int ISDNIO::DropAccept() {
    LogitPrint("ISDNIO::DropAccept\n");
    DropCall();
    // Without a call DropCall does nothing, so AcceptCall would go on waiting. The event wakes it,
    // it finds no PLCI and returns 0.
    semConnectThere.Set();
    LogitPrint("ISDNIO::~DropAccept\n");
    return !DevIsConnected();
}

int ISDNIO::RejectCall(unsigned long uniqueid, int hard) {
    LogitPrint("ISDNIO::RejectCall UniqueId=%lu\n", uniqueid);
    if (boolB3Connected)
        return 0;
    int i = -1;
    // "No particular call" may come as -1 in the width of unsigned long or as a 32-bit -1; where
    // the type has 64 bits the two differ, so both are tested. The first table entry is meant
    // then.
    if (uniqueid == (unsigned long)-1 || uniqueid == 0xFFFFFFFFul) {
        if (AHTable[0].dPLCI == NONE)
            return 0;
        i = 0;
    } else {
        for (int k = 0; k < ISDNIO_AHENTRIES && i == -1; k++) {
            if (AHTable[k].pOwner && AHTable[k].dUniqueId == uniqueid)
                i = k;
        }
        if (i == -1)
            return 0;
    }
    // The word comes before the deletion: the ending alert thread picks its response by it, and
    // the RING CANCEL line names it.
    SetDisp(AHTable[i], hard ? "REJECTED_HARD" : "REJECTED_SOFT");
    DeleteAHEntryFromId(i);
    LogitPrint("ISDNIO::~RejectCall\n");
    return 1;
}

void ISDNIO::SetInfoCallback(BASEIO_INFOCALLBACK fn, void *userdata) {
    // Under the table's lock: a ring kept by the device thread is reported
    // once, and before the end of its call (RING CANCEL, reported under the
    // same lock).
    mutexAH.Obtain(-1);
    BASEIO::SetInfoCallback(fn, userdata);
    for (int i = 0; fn && i < ISDNIO_AHENTRIES; i++) {
        AHENTRY &e = AHTable[i];
        if (!e.pOwner || !e.sUnreportedRing[0])
            continue;
        char line[sizeof(e.sUnreportedRing)];
        SafeSnprintf(line, sizeof(line), "%s", e.sUnreportedRing);
        // Emptied before the callback runs, so the line is handed over once. This callback runs
        // with mutexAH held, unlike the one in HandleConnectInd, so it must not wait for a thread
        // that needs the table.
        e.sUnreportedRing[0] = 0;
        LogitPrint("ISDNIO::SetInfoCallback rang before the callback: %s\n", line);
        int r = fn(userdata, line);
        SetDisp(e, "RINGING");
        // The call is alerted already: the answer of the ring line goes to
        // its alert loop.
        if (r == 128) {
            e.iRemainingDelay = 0;
        } else if (r >= 256) {
            e.iRemainingDelay = DelayMilliseconds((long long)r - 256);
        } else if (r == 1 || r == 3) {
            SetDisp(e, r == 1 ? "IGNORED" : "REJECTED_SOFT");
            e.iRemainingDelay = 0;
            e.boolStop = 1;
        }
    }
    mutexAH.Release();
}

int ISDNIO::PickupCall(int answer, int delay) {
    LogitPrint("ISDNIO::PickupCall\n");
    if (!ISDNCHECK(this->CallType!="MONITOR"))
        return 0;
    int i = GetAHIdFromPLCI(dPLCI);
    if (!ISDNCHECK(i!=-1))
        return 0;
    AHENTRY &e = AHTable[i];
    if (answer) {
        // In milliseconds, as AlertLoop counts it, whereas the device parameter and the callback's
        // answers are in seconds. With 0 the call is answered at the alert thread's next look,
        // within about 100 ms.
        e.iRemainingDelay = delay;
    } else {
        // The alert thread sends the refusal when it sees the stop. The entry stays in the table
        // until the disconnect arrives and reports the end of the ring.
        SetDisp(e, "REJECTED_SOFT");
        e.iRemainingDelay = 0;
        e.boolStop = 1;
    }
    LogitPrint("ISDNIO::~PickupCall\n");
    return 1;
}

int ISDNIO::DevWrite(const void *data, int length) {
    LogitLevel(LOGIT_CAT_TRANSPORT | 2, "ISDNIO::DevWrite len=%ld\n", (long)length);
    const unsigned char *p = (const unsigned char *)data;
    if (p && length > 3)
        LogitLevel(LOGIT_CAT_TRANSPORT | 2, "ISDNIO::DevWrite len=%d, first 5 bytes: %02x %02x %02x %02x %02x\n",
                   length, p[0], p[1], p[2], p[3], length > 4 ? p[4] : 0);
    if (!p || length <= 0)
        return 0;
    int bs = WriteBlockSize();
    if (bs <= 0)
        return 0;
    int pos = 0;
    // Cuts the data into blocks and keeps the last one, full or not, for the code after the loop.
    // With SOUND 1200 bytes go as 512, 512 and 176, and 1024 bytes as 512 and 512, so the rest is
    // never empty. DataB3Req slows the writer down when too many blocks are open.
    while (length - pos > bs) {
        if (!boolB3Connected) {
            LogitPrint("ISDNIO::~DevWrite len=%ld\n", (long)length);
            return 1;
        }
        if (dNCCI == NONE)
            break;
        int idx = AllocDataHandle(p + pos, bs);
        if (idx < 0) {
            dLastError = ISDNIO_ERR_DATAHANDLE;
            return 0;
        }
        uint32_t rc = DataB3Req(dNCCI, DataHandles[idx].pData, bs, (uint16_t)DataHandles[idx].wHandle);
        if (rc) {
            dLastError = rc;
            return 0;
        }
        pos += bs;
    }
    // Data for a connection that is not up is dropped and reported as written. A 0 is kept for
    // real errors: nothing to write, no block size, no free handle or a message that was refused.
    if (!boolB3Connected || dNCCI == NONE)
        return 1;
    int rest = length - pos;
    int idx = AllocDataHandle(p + pos, rest);
    if (idx < 0) {
        dLastError = ISDNIO_ERR_DATAHANDLE;
        return 0;
    }
    uint32_t rc = DataB3Req(dNCCI, DataHandles[idx].pData, rest, (uint16_t)DataHandles[idx].wHandle);
    if (rc) {
        dLastError = rc;
        return 0;
    }
    return 1;
}

// ---- fax, services and options ------------------------------------------------------------

int ISDNIO::CapabilityCheck(const char *calltype) {
    STRING t(calltype ? calltype : "");
    LogitPrint("ISDNIO::CapabilityCheck serv=%s requested\n", t.Buffer);
    int rc = 0;
    // Answers for the fax types alone, from the bits found in the profile; for any other type,
    // such as SOUND or DATA, the result is 0 and says nothing about whether it works.
    if (t.Equals("IMAGE") || t.Equals("IMAGE_ANALOG"))
        rc = boolFaxG3 == 1;
    else if (t.Equals("IMAGE_POLLING"))
        rc = boolFaxExtended == 1;
    LogitPrint("ISDNIO::~CapabilityCheck rc=%d\n", rc);
    return rc;
}

int ISDNIO::SupplServiceCheck(int service) {
    LogitPrint("ISDNIO::SupplServiceCheck serv=%x requested\n", (unsigned)service);
    int rc = 0;
    // Translates service numbers into bits of the mask read at construction: 2 is bit 0, 4 is bit
    // 1, 6 is bit 2 and 9 is bit 4. A mask of 0x11 thus offers services 2 and 9. The counterparts
    // 3, 5 and 10 to 12 have no case and give 0.
    switch (service) {
    case 2:
        rc = (SupplServiceBits >> 0) & 1;
        break;
    case 4:
        rc = (SupplServiceBits >> 1) & 1;
        break;
    case 6:
        rc = (SupplServiceBits >> 2) & 1;
        break;
    case 9:
        rc = (SupplServiceBits >> 4) & 1;
        break;
    default:
        break;
    }
    LogitPrint("ISDNIO::~SupplServiceCheck\n");
    return rc;
}

int ISDNIO::SupplServiceCall(int service, const char *text) {
    LogitPrint("ISDNIO::SupplServiceCall serv=%x requested\n", (unsigned)service);
    int rc = 0;
    // Admitted (and counted) only while the device is up and not being
    // destroyed: the destructor waits for every admitted call.
    ServiceGate().Enter();
    int admitted = boolUpAndRunning && !boolServiceAbort;
    if (admitted && iServiceCalls++ == 0)
        semServicesIdle.Reset();
    ServiceGate().Leave();
    if (!admitted) {
        LogitPrint("ISDNIO::SupplServiceCall refused, device not up\n");
    } else {
        if (pServiceAdmittedHook)
            pServiceAdmittedHook(this);
        // One service at a time: all of them share iFacilityPending, the last function and reason,
        // and the events. The call was counted before this wait, so the destructor also waits for
        // those still queued here.
        mutexFacility.Obtain(-1);
        // A call whose turn comes after the destruction began does nothing.
        if (boolServiceAbort)
            LogitPrint("ISDNIO::SupplServiceCall dropped, device going\n");
        else
            rc = RunService(service, text);
        iFacilityPending = 0;
        mutexFacility.Release();
        ServiceGate().Enter();
        if (--iServiceCalls == 0)
            semServicesIdle.Set();
        ServiceGate().Leave();   // the last touch of this device
    }
    LogitPrint("ISDNIO::~SupplServiceCall\n");
    return rc;
}

int ISDNIO::ServiceWait(EVENTSEM &event, int ms, ISDNIO *calldevice, uint32_t plci) {
    int waited = 0;
    // Waits in slices of at most 100 ms, so the end of the device or of the call is noticed soon;
    // 250 ms become 100, 100 and 50. A negative ms has no limit. A NULL device or NONE as plci
    // leaves out the check of the call. On an early end the event is asked once more, in case it
    // was set just before.
    for (;;) {
        if (boolServiceAbort)
            return event.Wait(0) ? 1 : 0;
        if (calldevice && plci != NONE && calldevice->dPLCI != plci)
            return event.Wait(0) ? 1 : 0;
        int slice = 100;
        if (ms >= 0 && ms - waited < slice)
            slice = ms - waited;
        if (event.Wait(slice))
            return 1;
        waited += slice;
        if (ms >= 0 && waited >= ms)
            return 0;
    }
}

namespace {

// The type of forwarding of a word (any case); another word is a program
// error and counts as unconditional.
uint16_t ForwardingType(const STRING &word) {
    if (word.Equals("UNCONDITIONAL"))
        return ISDNMSG_CF_UNCONDITIONAL;
    if (word.Equals("BUSY"))
        return ISDNMSG_CF_BUSY;
    if (word.Equals("NOREPLY"))
        return ISDNMSG_CF_NOREPLY;
    ARVASSERTINFO(FALSE, "%s", word.Buffer ? word.Buffer : "");
    return ISDNMSG_CF_UNCONDITIONAL;
}

const char *Text(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

}  // namespace

int ISDNIO::ServiceHold() {
    uint32_t plci = dPLCI, ncci = dNCCI;
    if (plci == NONE || ncci == NONE) {
        LogitPrint("ISDNIO::Hold refused: no connected call\n");
        return 0;
    }
    semDisconnectB3Ind.Reset();
    semFacilityIndThere.Reset();
    // Set before the request, since the B3 connection may end as soon as the network agrees, and
    // the loop would then disconnect the call that is to be held.
    boolKeepCallAfterB3 = 1;
    uint32_t rc = ServiceRequest(ncci, 2, NULL, 0);
    if (rc) {
        boolKeepCallAfterB3 = 0;
        dLastError = rc;
        return 0;
    }
    ServiceWait(semFacilityIndThere, -1, this, plci);
    LogitPrint("ISDNIO::Hold after semFacility wait\n");
    if (!FacilityDone(2)) {
        // Refused, disconnected or destroyed: the B3 connection stays as it is.
        boolKeepCallAfterB3 = 0;
        LogitPrint("ISDNIO::Hold not done\n");
        return 0;
    }
    ServiceWait(semDisconnectB3Ind, -1, this, plci);
    // Blocks not confirmed when the B3 connection ended will not be confirmed any more. They are
    // freed, and the event wakes a writer waiting in DataB3Req, which then sees that the
    // connection is down.
    ResetDataHandles(0);
    semDataConf.Set();
    // The PLCI is compared with the one at the start, since the call may have ended during the
    // waits.
    return dPLCI == plci && !boolServiceAbort;
}

int ISDNIO::FacilityDone(int function) const {
    // ServiceRequest puts the function to -1, so this is false until an answer to this very
    // function has arrived with reason 0.
    return iFacilityIndFunction == function && iFacilityIndReason == 0 && !boolServiceAbort;
}

int ISDNIO::FacilityRefused(int function) const {
    // Not the opposite of FacilityDone: while no answer has come both are false. Call forwarding
    // relies on the difference and reports failure only for a real refusal.
    return iFacilityIndFunction == function && iFacilityIndReason != 0;
}

uint32_t ISDNIO::ServiceRequest(uint32_t address, uint16_t function, const unsigned char *ssparm, int sslen) {
    // The old answer is erased and the pending function noted before the message goes out, because
    // the loop may handle a refusing confirmation before FacilityReq returns. The caller resets
    // semFacilityIndThere before calling this for the same reason.
    iFacilityIndFunction = -1;
    iFacilityPending = function;
    uint32_t rc = FacilityReq(address, function, ssparm, sslen);
    if (rc) {
        iFacilityPending = 0;
        dLastError = rc;
    }
    return rc;
}

int ISDNIO::ServiceTransfer(const char *text) {
    STRING number(text ? text : "");
    if (number.IsEmpty()) {
        ARVASSERT(number!="");
        return 0;
    }
    if (dPLCI == NONE) {
        LogitPrint("ISDNIO::Forward refused: no call\n");
        return 0;
    }
    if (!ServiceHold())
        return 0;
    uint32_t plci = dPLCI;
    // The second call goes out on the same controller and transport as the
    // held one: only calls of one line can be joined.
    char parm[32];
    // On the router with controller 1 this gives "1F 5": same controller, same transport, and a
    // pickup delay that plays no part in an outgoing call.
    SafeSnprintf(parm, sizeof(parm), "%d%s 5", (int)bController, sTransport.Equals("FRIBO") ? "F" : "");
    ISDNIO *second = new ISDNIO("", Text(CallType), parm);
    TextLock().Enter();
    pTransferDevice = second;
    TextLock().Leave();
    int result = 0;
    // boolB3Connected is asked for too, because MakeCall of a VOICE device returns when the other
    // side only rings. The held call must still be the same one after the time the dialling took.
    if (second->IsUpAndRunning() && !boolServiceAbort && second->MakeCall(Text(number)) && second->boolB3Connected &&
        dPLCI == plci && !boolServiceAbort) {
        second->semDisconnectInd.Reset();
        semDisconnectInd.Reset();
        second->semDisconnectB3Ind.Reset();
        // The second call has to outlive its B3 connection, which is taken down before the two
        // calls are joined.
        second->boolKeepCallAfterB3 = 1;
        if (second->DisconnectB3Req(second->dNCCI) == 0)
            ServiceWait(second->semDisconnectB3Ind, -1, second, second->dPLCI);
        semFacilityIndThere.Reset();
        // The PLCI of the held call, low byte first: 0x00010205 becomes 05 02 01 00.
        unsigned char held[4] = {(unsigned char)(plci & 0xFF), (unsigned char)((plci >> 8) & 0xFF),
                                 (unsigned char)((plci >> 16) & 0xFF), (unsigned char)(plci >> 24)};
        uint32_t rc = ServiceRequest(plci, 6, held, 4);
        if (rc) {
            dLastError = rc;
        } else {
            ServiceWait(semFacilityIndThere, -1, this, plci);
            LogitPrint("ISDNIO::Forward after semFacility wait\n");
            // Both calls should end once they are joined, and each gets up to two seconds for it.
            // The result does not depend on these waits but on the network's answer to the
            // transfer.
            ServiceWait(semDisconnectInd, 2000, NULL, NONE);
            ServiceWait(second->semDisconnectInd, 2000, NULL, NONE);
            LogitPrint("ISDNIO::Forward after semConnect wait\n");
            result = FacilityDone(6);
        }
    } else {
        LogitPrint("ISDNIO::Forward second call not connected or first call gone\n");
    }
    // Cleared under the lock before the deletion, because the destructor of this device uses the
    // pointer under the same lock. Deleting the second device also drops its call if there still
    // is one.
    TextLock().Enter();
    pTransferDevice = NULL;
    TextLock().Leave();
    delete second;
    return result;
}

int ISDNIO::RunService(int service, const char *text) {
    STRING t(text ? text : "");
    unsigned char parm[ISDNMSG_BUFSIZE];
    switch (service) {
    case 2:
        return ServiceHold();
    case 3: {
        uint32_t plci = dPLCI;
        if (plci == NONE) {
            LogitPrint("ISDNIO::Retrieve refused: no call\n");
            return 0;
        }
        // Both events are reset before the request: the facility indication makes the loop open a
        // new B3 connection, and that sets semConnectThere, possibly before the first wait below
        // is over.
        semConnectThere.Reset();
        semFacilityIndThere.Reset();
        uint32_t rc = ServiceRequest(plci, 3, NULL, 0);
        if (rc) {
            dLastError = rc;
            return 0;
        }
        ServiceWait(semFacilityIndThere, -1, this, plci);
        LogitPrint("ISDNIO::Retrieve after semFacility wait\n");
        if (!FacilityDone(3))
            return 0;
        ServiceWait(semConnectThere, -1, this, plci);
        LogitPrint("ISDNIO::Retrieve after semConnect wait\n");
        return dPLCI == plci && boolB3Connected && !boolServiceAbort;
    }
    case 4:
    case 5: {
        // One or two characters make the identity, the first in the low byte: "AB" gives 0x41 |
        // 0x42 << 8 = 0x4241. An empty or longer text gives 0. Resuming needs the same text as
        // suspending.
        unsigned int identity = 0;
        if (t.StrLen == 1)
            identity = (unsigned char)t.Buffer[0];
        else if (t.StrLen == 2)
            identity = (unsigned char)t.Buffer[0] | ((unsigned int)(unsigned char)t.Buffer[1] << 8);
        int n = IsdnBuildCallIdentity(identity, parm);
        if (service == 4) {
            uint32_t plci = dPLCI, ncci = dNCCI;
            if (plci == NONE || ncci == NONE) {
                LogitPrint("ISDNIO::Suspend refused: no connected call\n");
                return 0;
            }
            semDisconnectInd.Reset();
            semFacilityIndThere.Reset();
            // The network clears the suspended call itself: the end of its
            // B3 connection must not be answered with a disconnect of ours.
            boolKeepCallAfterB3 = 1;
            uint32_t rc = ServiceRequest(ncci, 4, parm, n);
            if (rc) {
                boolKeepCallAfterB3 = 0;
                dLastError = rc;
                return 0;
            }
            ServiceWait(semFacilityIndThere, -1, this, plci);
            LogitPrint("ISDNIO::Suspend after semFacility wait\n");
            if (!FacilityDone(4)) {
                boolKeepCallAfterB3 = 0;
                return 0;
            }
            // The network has agreed already, so the result is 1 whether or not the disconnect
            // comes within the four seconds.
            ServiceWait(semDisconnectInd, 4000, NULL, NONE);
            LogitPrint("ISDNIO::Suspend after semConnect wait\n");
            return 1;
        }
        // The device must have no call of its own.
        int nocall = dPLCI == NONE, nob3 = dNCCI == NONE;
        AssertFailed(nocall, "this->dPLCI==-1", __FILE__, __LINE__, NULL, 0);
        AssertFailed(nob3, "this->dNCCI==-1", __FILE__, __LINE__, NULL, 0);
        if (!nocall || !nob3)
            return 0;
        ResetDataHandles(0);
        semDataConf.Set();
        semConnectThere.Reset();
        semFacilityIndThere.Reset();
        uint32_t rc = ServiceRequest(bController, 5, parm, n);
        if (rc) {
            dLastError = rc;
            return 0;
        }
        // There is no call yet whose end could be watched, so only the answer or the destruction
        // of the device ends this wait.
        ServiceWait(semFacilityIndThere, -1, NULL, NONE);
        LogitPrint("ISDNIO::Resume after semFacility wait\n");
        if (!FacilityDone(5))
            return 0;
        // By now the loop has stored the PLCI of the resumed call, so from here on its loss ends
        // the wait.
        ServiceWait(semConnectThere, -1, this, dPLCI);
        LogitPrint("ISDNIO::Resume after semConnect wait\n");
        return dPLCI != NONE && boolB3Connected && !boolServiceAbort;
    }
    case 6:
        return ServiceTransfer(text);
    case 9:
    case 10:
    case 11:
    case 12: {
        uint16_t type = 0, basic = 0;
        STRING served, to;
        // The text is split at "|": for service 9 type, served number, destination and basic
        // service, as in "BUSY|101|202|1"; for 10 and 11 the same without the destination, as in
        // "BUSY|101|1". Service 12 takes no text.
        if (service != 12) {
            type = ForwardingType(t.Token(0, "|"));
            served = t.Token(1, "|");
            if (service == 9) {
                to = t.Token(2, "|");
                basic = (uint16_t)t.Token(3, "|").ToInt();
            } else {
                basic = (uint16_t)t.Token(2, "|").ToInt();
            }
        }
        int n = IsdnBuildForwardParm((uint16_t)service, type, basic, Text(served), Text(to), parm, 250);
        if (n == 0) {
            LogitPrint("ISDNIO::SupplServiceCall numbers too long, nothing sent\n");
            return 0;
        }
        if (service == 11)
            SetText(sInterrogateParamsResult, "<ERROR>");
        else if (service == 12)
            SetText(szInterrogateNumbersResult, "<ERROR>|<ERROR>");
        semFacilityIndThere.Reset();
        uint32_t rc = ServiceRequest(bController, (uint16_t)service, parm, n);
        if (rc) {
            dLastError = rc;
            return 0;
        }
        // Limited to 30 seconds, as no call exists whose end could break off the wait. The pending
        // function is cleared afterwards, so a refusal that arrives late is not taken for the
        // answer to this request.
        ServiceWait(semFacilityIndThere, 30000, NULL, NONE);
        iFacilityPending = 0;
        if (service == 9)
            LogitPrint("ISDNIO::CFActivate after semFacility wait\n");
        else if (service == 10)
            LogitPrint("ISDNIO::CFDeactivate after semFacility wait\n");
        else
            LogitPrint("ISDNIO::CFInterrogateNumbers after semFacility wait\n");
        // A query that got no answer keeps its error text; one the line
        // refused, and a refused (de)activation, report failure.
        return FacilityRefused(service) ? 0 : 1;
    }
    default:
        return 0;
    }
}

void ISDNIO::SetFaxSendStrings(const char *headline, const char *stationid) {
    char head[ISDNMSG_HEADLINEROOM + 1];
    // Converted and cut to the room of the buffer now, so GetText later hands ConnectReq a text
    // that is ready to send. The strings serve the next MakeCall.
    IsdnHeadlineToOem(headline ? headline : "", head, (int)sizeof(head));
    SetText(sFaxHeadline, head);
    SetText(sFaxStationId, stationid ? stationid : "");
    LogitPrint("ISDNIO::SetFaxSendStrings head=%s id=%s\n", head, stationid ? stationid : "");
}

void ISDNIO::TrashIncomingData(int on) {
    boolTrashIncomingData = on;
    LogitPrint("ISDNIO::TrashIncomingData set to %d\n", on);
}

int ISDNIO::ActivateS0Info(int on) {
    LogitPrint("ISDNIO::ActivateS0Info\n");
    if (!boolUpAndRunning)
        return 0;
    STRING manufacturer;
    GetInfo(&manufacturer, "CARDMANUFACTURER");
    if (!manufacturer.Buffer || !strstr(manufacturer.Buffer, "AVM")) {
        LogitPrint("ISDNIO::ActivateS0Info not available on this controller\n");
        return 0;
    }
    // Sends the request without waiting for the confirmation, which is why HandleTrace may call
    // this from the loop thread. The confirmation empties the channel table.
    uint32_t rc = ManufacturerReq(bController, CAPI_MANUFACTURER_AVM, on ? 3200 : 0);
    if (rc) {
        LogitPrint("ISDNIO::ActivateS0Info request failed rc=%x\n", (unsigned)rc);
        dLastError = rc;
        // Switching off counts even when the request could not be sent: NotifyS0Status then stays
        // quiet about traces that still arrive.
        if (!on)
            boolS0InfoActive = 0;
        return 0;
    }
    boolS0InfoActive = on ? 1 : 0;
    return 1;
}

// ---- the D-channel trace ------------------------------------------------------------------

int ISDNIO::S0Slot(unsigned int identifier) {
    // S0Ids maps the identifier, written as a decimal number, to the index of its place in
    // bChannel. The result is -1 for an unknown identifier and for a value outside the array, so
    // callers can use any other result as an index.
    char key[16];
    SafeSnprintf(key, sizeof(key), "%u", identifier);
    int at = S0Ids.Find(key);
    const STRING *v = at >= 0 ? S0Ids.GetValueAt(at) : NULL;
    if (!v || !v->Buffer)
        return -1;
    int slot = v->ToInt();
    return slot >= 0 && slot < (int)sizeof(bChannel) ? slot : -1;
}

unsigned int ISDNIO::CompleteS0Id(unsigned int identifier, int callreference) {
    // A call set up by broadcast is entered under 0xFF00 plus its call reference, and the terminal
    // that takes it answers under its own address. With reference 5 the entry 0xFF05 moves to
    // 0x4105 when terminal 0x41 connects, and keeps its slot. Nothing moves if the terminal has an
    // entry of its own.
    unsigned int broadcast = 0xFF00u + (unsigned int)callreference;
    if (S0Slot(identifier) == -1 && S0Slot(broadcast) != -1) {
        char from[16], to[16];
        SafeSnprintf(from, sizeof(from), "%u", broadcast);
        SafeSnprintf(to, sizeof(to), "%u", identifier);
        // Copied before the old entry is deleted, so that the slot number is still there for the
        // new one.
        STRING slot = S0Ids[from];
        S0Ids.Delete(from);
        S0Ids[to] = slot;
        LogitPrint("ISDNIO::MANU_IND internal id completed from %04x to %04x\n", broadcast, identifier);
    }
    return identifier;
}

void ISDNIO::NotifyS0Status() {
    if (!pfnInfoCallback || !boolS0InfoActive)
        return;
    // The status has one digit per channel, so a controller with two channels, the first connected
    // and the second free, gives "DSS1 INFO 20".
    STRING status;
    GetInfo(&status, "STATUS_BCHANNEL");
    char line[80];
    SafeSnprintf(line, sizeof(line), "DSS1 INFO %s", Text(status));
    pfnInfoCallback(pInfoCallbackData, line);
    LogitPrint("ISDNIO::MANU_IND sent notification string '%s'\n", line);
}

void ISDNIO::HandleTrace(const unsigned char *message, int size) {
    ISDNMSGVIEW v(message, size);
    uint16_t kind = 0;
    const unsigned char *frame = NULL;
    int len = 0;
    if (!IsdnParseAvmTrace(v, &kind, &frame, &len)) {
        LogitPrint("ISDNIO::MANU_IND malformed trace dropped (length %d)\n", size);
        return;
    }
    // Frames sent are only logged, from 2048 up; those from 1024 to 2047 were received and are
    // evaluated. Anything lower is passed over without a word.
    if (kind >= 2048) {
        LogitPrint("ISDNIO::MANU_IND d2-trace sent data detected\n");
        return;
    }
    if (kind < 1024)
        return;
    LogitPrint("ISDNIO::MANU_IND d2-trace received data detected\n");
    char hex[3 * 256 + 1];
    int h = 0;
    // Three characters per byte plus the terminator, so at most 256 bytes are shown. A longer
    // frame is cut in the log only; the evaluation below uses all of it.
    for (int i = 0; i < len && h + 3 < (int)sizeof(hex); i++)
        h += SafeSnprintf(hex + h, sizeof(hex) - (size_t)h, "%02x ", frame[i]);
    hex[h] = 0;
    LogitPrint("ISDNIO::DSS1 %s\n", hex);
    int j = 0;
    // Looks for the bytes 08 01, with which the DSS1 packet begins behind the header of the frame.
    // A frame without them, or with fewer than four bytes from there on, carries nothing to
    // evaluate.
    while (j < len - 1 && !(frame[j] == 0x08 && frame[j + 1] == 0x01))
        j++;
    if (j >= len - 1 || len - j < 4)
        return;
    DSS1 *packet = new DSS1(frame + j, len - j);
    int callreference = packet->GetCallReference();
    int type = packet->GetMessageType();
    int cause = packet->GetCause();
    // The second byte of the frame becomes the high byte and the call reference the low one: 0x41
    // and 5 give 0x4105. The same reference used by two terminals therefore gives two identifiers.
    unsigned int identifier = (unsigned int)frame[1] * 256u + (unsigned int)callreference;
    LogitPrint("ISDNIO::MANU_IND tei=%02x, lineid=%02x, uniqueid=%04x, fcode=%02x, cause=%04x\n", frame[1],
               callreference, identifier, type, cause);
    char key[16];
    SafeSnprintf(key, sizeof(key), "%u", identifier);
    switch (type) {
    case DSS1_SETUP:
    case DSS1_SETUP_ACKNOWLEDGE: {
        // A repeated SETUP of a call keeps its slot.
        int slot = S0Slot(identifier);
        // Takes the first slot with 0. The values are 0 for free, 1 for a call being set up and 2
        // for a connected one.
        for (int i = 0; slot == -1 && i < (int)sizeof(bChannel); i++) {
            if (bChannel[i] == 0)
                slot = i;
        }
        // More calls than slots mean that the table no longer matches the line. The trace is
        // switched off, and the owner gets a line with an empty status instead of a wrong one.
        if (slot == -1) {
            LogitPrint("ISDNIO::MANU_IND finally failed with invalid data -> deactivated DSS1\n");
            ActivateS0Info(0);
            boolS0InfoActive = 0;
            if (pfnInfoCallback)
                pfnInfoCallback(pInfoCallbackData, "DSS1 INFO ");
            break;
        }
        char number[16];
        SafeSnprintf(number, sizeof(number), "%d", slot);
        S0Ids[key] = STRING(number);
        bChannel[slot] = 1;
        LogitPrint("ISDNIO::MANU_IND uniqueid=%04x set to 1\n", identifier);
        NotifyS0Status();
        break;
    }
    case DSS1_CONNECT:
    case DSS1_CONNECT_ACKNOWLEDGE: {
        // Has to come before the search for the slot, since the entry may still stand under the
        // broadcast identifier.
        CompleteS0Id(identifier, callreference);
        int slot = S0Slot(identifier);
        if (slot != -1) {
            bChannel[slot] = 2;
            LogitPrint("ISDNIO::MANU_IND uniqueid=%04x set to 2\n", identifier);
            NotifyS0Status();
        }
        break;
    }
    case DSS1_DISCONNECT:
    case DSS1_RELEASE_COMPLETE:
    case DSS1_RELEASE: {
        if (type == DSS1_RELEASE && S0Slot(identifier) == -1 && cause == DSS1_CAUSE_NONSELECTED) {
            // Another terminal got the call: its broadcast entry stays.
            LogitPrint("ISDNIO::MANU_IND unhandled cmd, fcode=%02x\n", type);
            break;
        }
        CompleteS0Id(identifier, callreference);
        int slot = S0Slot(identifier);
        if (slot != -1) {
            // Slot and identifier are given up together: a leftover identifier would point to a
            // slot that the next SETUP hands to another call.
            bChannel[slot] = 0;
            S0Ids.Delete(key);
            LogitPrint("ISDNIO::MANU_IND uniqueid=%04x set to 0 and deleted\n", identifier);
            NotifyS0Status();
        }
        break;
    }
    default:
        LogitPrint("ISDNIO::MANU_IND unhandled cmd, fcode=%02x\n", type);
        break;
    }
    // The packet is freed at this one place, so the cases above must leave with break and not with
    // return.
    delete packet;
}

void ISDNIO::SuppressOwnNumber(int on) {
    boolSuppressOwnNumber = on;
    LogitPrint("ISDNIO::SuppressOwnNumber switched to %d\n", on);
}

void ISDNIO::StoreFaxResults(HASH &hash) {
    static const char *const keys[][2] = {
        {"FaxCSID", "FAXCSID"},         {"FaxBitrate", "FAXBITRATE"},   {"FaxResolution", "FAXRESOLUTION"},
        {"FaxTransMode", "FAXTRANSMODE"}, {"FaxPages", "FAXPAGES"},     {"FaxDuration", "FAXDURATION"},
        {"FaxStartLTime", "FAXSTARTLTIME"},
    };
    for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); i++) {
        STRING value;
        GetInfo(&value, keys[i][1]);
        hash[keys[i][0]] = value;
    }
    char buf[16];
    // Written as four hexadecimal digits, such as 3490, while the LASTERROR key gives the same
    // value in decimal, 13456.
    SafeSnprintf(buf, sizeof(buf), "%04x", (unsigned)dLastError);
    hash["FaxLastError"] = STRING(buf);
}

// ---- status keys ----------------------------------------------------------------------------

STRING *ISDNIO::GetInfo(STRING *result, const char *keytext) {
    STRING key(keytext ? keytext : "");
    key.ToUpper();
    char buf[600];
    // A key leaves its answer in one of three places: a constant in text, a copied string in s or
    // a number in buf. buf starts empty, so a key that fills none of them gives an empty text.
    buf[0] = 0;
    const char *text = NULL;
    STRING s;
    if (key == "ONLINE") {
        text = DevIsConnected() ? "1" : "0";
    } else if (key == "CTRLID") {
        SafeSnprintf(buf, sizeof(buf), "%d%s", (int)bController, sTransport.Equals("FRIBO") ? "F" : "");
    } else if (key == "BANDWIDTH") {
        text = "8000";
    } else if (key == "OWNID") {
        s = OurId;
    } else if (key == "CALLERID") {
        s = GetText(sCallerId);
    } else if (key == "DEVICENAME") {
        text = "ISDN";
    } else if (key == "DATAFORMAT") {
        if (CallType.Equals("SOUND") || CallType.Equals("VOICE"))
            text = "SOUND ALAW:8000";
        else if (IsFaxType())
            s = CallType + " SFF";
        else if (CallType.Equals("MONITOR"))
            text = "MONITOR";
        else
            s = CallType + " TRANSPARENT";
    } else if (key == "LASTERROR") {
        SafeSnprintf(buf, sizeof(buf), "%lu", (unsigned long)dLastError);
    } else if (key == "LASTERRORSTRING") {
        s = CodeToText(dLastError, IsLanguageGerman() ? 0 : 1);
    } else if (key == "LASTERRORCLASS") {
        int cls = 0;
        CodeToText(dLastError, 0, &cls);
        SafeSnprintf(buf, sizeof(buf), "%d", cls);
    } else if (key == "UNITS") {
        SafeSnprintf(buf, sizeof(buf), "%d", (int)iUnits);
    } else if (key == "CALL_IS_REDIRECTED") {
        SafeSnprintf(buf, sizeof(buf), "%d", (int)boolCallIsRedirected);
    } else if (key == "ORIGINAL_DESTINATION_NUMBER") {
        s = GetText(sOriginalDestination);
    } else if (key == "CALLING_PROGRESS") {
        s = GetText(sCallingProgress);
    } else if (key == "CARDMANUFACTURER") {
        // The function gets no size and writes as much as it likes up to its terminator, so the
        // buffer is roomy, zeroed beforehand and closed at its last byte.
        char m[512];
        memset(m, 0, sizeof(m));
        if (boolBound && Capi.GetManufacturer)
            Capi.GetManufacturer(m);
        m[sizeof(m) - 1] = 0;
        s = STRING(m);
    } else if (key == "CARDMAXBCHANNELS") {
        SafeSnprintf(buf, sizeof(buf), "%d", Profile[2] | (Profile[3] << 8));
    } else if (key == "CARDSNUMAVAILABLE") {
        SafeSnprintf(buf, sizeof(buf), "%d", Profile[0] | (Profile[1] << 8));
    } else if (key == "PACKETS_PENDING") {
        SafeSnprintf(buf, sizeof(buf), "%d", GetUsedDataHandles());
    } else if (key == "TOTAL_BYTES_RECEIVED") {
        SafeSnprintf(buf, sizeof(buf), "%lu", (unsigned long)dTotalBytesReceived);
    } else if (key == "TOTAL_BYTES_SENT") {
        SafeSnprintf(buf, sizeof(buf), "%lu", (unsigned long)dTotalBytesSent);
    } else if (key == "IDLE_TIME") {
        // Read once into a local variable, because the loop may change the time between the test
        // for -1 and the subtraction.
        long long last = tLastActivity;
        if (last == -1)
            text = "-1";
        else
            SafeSnprintf(buf, sizeof(buf), "%lld", GetTime() - last);
    } else if (key == "STATUS_BCHANNEL") {
        // Without an active trace the answer is empty and not a row of zeros, so free channels can
        // be told from unknown ones. The number of channels comes from the profile, low byte
        // first.
        if (boolS0InfoActive) {
            int channels = Profile[2] | (Profile[3] << 8);
            int n = 0;
            for (int i = 0; i < channels && i < (int)sizeof(bChannel) && n < (int)sizeof(buf) - 1; i++)
                buf[n++] = (char)('0' + bChannel[i]);
            buf[n] = 0;
        }
    } else if (key == "INTERROGATE_NUMBERS") {
        s = GetText(szInterrogateNumbersResult);
    } else if (key == "INTERROGATE_PARAMS") {
        s = GetText(sInterrogateParamsResult);
    } else if (key == "FAXCSID") {
        s = GetText(sFaxCsid);
    } else if (key == "FAXBITRATE") {
        s = GetText(sFaxBitrate);
    } else if (key == "FAXRESOLUTION") {
        s = GetText(sFaxResolution);
    } else if (key == "FAXTRANSMODE") {
        s = GetText(sFaxTransMode);
    } else if (key == "FAXPAGES") {
        s = GetText(sFaxPages);
    } else if (key == "FAXDURATION") {
        s = GetText(sFaxDuration);
    } else if (key == "FAXSTARTLTIME") {
        s = GetText(sFaxStartLTime);
        // Until a fax result has arrived, the time at which dialling began stands in for the
        // start. A device that has not dialled keeps "<unknown>".
        if (s.Equals("<unknown>") && tCallStart != -1) {
            SafeSnprintf(buf, sizeof(buf), "%lld", (long long)tCallStart);
            s = STRING(buf);
        }
    } else if (key == "FAXB3RESULTCODE") {
        s = GetText(sFaxB3ResultCode);
    } else {
        ARVASSERTINFO(FALSE, "%s", key.Buffer ? key.Buffer : "");
    }
    // A constant goes before a string and a string before buf, so a branch needs to fill just one
    // of them.
    if (text)
        *result = STRING(text);
    else if (s.Buffer)
        *result = s;
    else
        *result = STRING(buf);
    return result;
}
