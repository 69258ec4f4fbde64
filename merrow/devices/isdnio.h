// The ISDN device: a BASEIO that places, takes, watches and carries calls
// through the ten functions of CAPI 2.0.
//
// Each device registers its own CAPI application, runs its own message loop
// thread (CapiLoop) and serves one call type. The ten functions come from the
// adapter library "CAPI2032" (loaded at run time from the program folder
// first) or, when the first word of the parameter text ends in "F", from the
// router transport (ISDNFRIBO). ISDNIO::SetTransportFunctions puts another
// table in the place of either (tests).
//
// Call event lines go to the info callback on the loop thread: the ring line
// "RING FROM %s TO %s ID %lu TYPE " with the type word, and "RING CANCEL %s
// ID %lu" with the final disposition of an offered call. The callback's
// result for a ring line says how the device treats the call: 0 alert and
// answer after the pickup delay, 128 at once, 256 and more after (result -
// 256) seconds; any other value is not answered here (a monitor passes it as
// the reject value: 1 ignore, 3 busy).
//
// Operations return non-zero for success; the device keeps its last error or
// information code, read by GetInfo("LASTERROR") and ("LASTERRORSTRING").
// A device whose construction failed is not up: its call operations refuse
// at once with its last error, and its destructor calls no CAPI function.
//
// Every message received from the library or the router is read through
// bounds-checked readers: a malformed one is logged and dropped.
//
// Supplementary services (SupplServiceCall): 2 hold, 3 retrieve, 4 suspend,
// 5 resume, 6 explicit call transfer, 9/10 call forwarding on/off, 11/12 the
// call forwarding queries (results under "INTERROGATE_PARAMS" and
// "INTERROGATE_NUMBERS"). A service waits for the line's FACILITY_IND; its
// waits end early when the call it acts on is disconnected or the device is
// destroyed. The destructor waits for every call it admitted to return: a
// call admitted before the destruction began whose turn comes after it sends
// nothing and fails; later calls are refused. (A call made once the object
// is gone is the caller's fault: nothing can answer it.)
//
// D-channel trace (ActivateS0Info, controllers of AVM only): the device
// follows the DSS1 calls of the whole bus in 33 slots and reports each change
// as "DSS1 INFO " followed by the "STATUS_BCHANNEL" digits; when a call finds
// no free slot the trace is switched off and "DSS1 INFO " alone is reported.
//
// Platform-neutral; the library binding is isdnio_win32.cpp (isdnio_posix.cpp
// on the host, where no adapter library exists).
#pragma once

#include <stdint.h>

#include <atomic>

#include "merrow/base/arvextypes.h"
#include "merrow/base/hash.h"
#include "merrow/devices/ios.h"
#include "merrow/base/osys.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

// The calling convention of the CAPI 2.0 functions (APIENTRY).
#if defined(_WIN32) && !defined(_WIN64)
#define CAPI_CALLCONV __stdcall
#else
#define CAPI_CALLCONV
#endif

// The 32-bit DWORD of the CAPI 2.0 interface (unsigned long on Windows).
#ifdef _WIN32
typedef unsigned long CAPIDWORD;
#else
typedef uint32_t CAPIDWORD;
#endif

// The ten functions of a CAPI 2.0 transport, with the Windows interface's
// arguments.
struct CAPIFUNCTIONS {
    CAPIDWORD(CAPI_CALLCONV *Register)(CAPIDWORD messagebuffersize, CAPIDWORD maxlogicalconnection,
                                       CAPIDWORD maxbdatablocks, CAPIDWORD maxbdatalen, CAPIDWORD *applid);
    CAPIDWORD(CAPI_CALLCONV *Release)(CAPIDWORD applid);
    CAPIDWORD(CAPI_CALLCONV *PutMessage)(CAPIDWORD applid, void *message);
    CAPIDWORD(CAPI_CALLCONV *GetMessage)(CAPIDWORD applid, void **message);
    CAPIDWORD(CAPI_CALLCONV *WaitForSignal)(CAPIDWORD applid);
    CAPIDWORD(CAPI_CALLCONV *GetManufacturer)(char *buffer);
    CAPIDWORD(CAPI_CALLCONV *GetVersion)(CAPIDWORD *capimajor, CAPIDWORD *capiminor, CAPIDWORD *manufacturermajor,
                                         CAPIDWORD *manufacturerminor);
    CAPIDWORD(CAPI_CALLCONV *GetSerialNumber)(char *buffer);
    CAPIDWORD(CAPI_CALLCONV *GetProfile)(void *buffer, CAPIDWORD controller);
    CAPIDWORD(CAPI_CALLCONV *Installed)(void);
};

// Codes of the device itself (see IsdnCodeToText).
#define ISDNIO_ERR_CAPIINIT      0x9000
#define ISDNIO_ERR_REGISTER      0x9001
#define ISDNIO_ERR_DATAHANDLE    0x9002
#define ISDNIO_INFO_ACCEPTING    0x9100
#define ISDNIO_INFO_NOTACCEPTING 0x9101
#define ISDNIO_INFO_INCOMING     0x9102
#define ISDNIO_INFO_DISCONNECT   0x9103
#define ISDNIO_INFO_CONNECTED    0x9104
#define ISDNIO_ERR_UNKNOWNCMD    0x9105
#define ISDNIO_ERR_EMPTYNUMBER   0x9106

#define ISDNIO_AHENTRIES   8
#define ISDNIO_DATAHANDLES 16
#define ISDNIO_MAXUNCONFIRMED 5
// The largest B3 data block of any call type.
#define ISDNIO_MAXBLOCK 2048

class ISDNIO;

// One offered incoming call.
struct AHENTRY {
    ISDNIO *pOwner;               // NULL when free
    void *hAlertThread;           // the entry's AlertLoop thread
    volatile int boolStop;        // tells AlertLoop to stop waiting
    uint16_t wMessageNumber;      // of the CONNECT_IND, echoed in CONNECT_RESP
    uint32_t dPLCI;               // 0xFFFFFFFF when free
    unsigned long dUniqueId;      // the call id of the ring line
    char sDisposition[16];        // "", "RINGING", "CONNECTED", "DROPPED", "OTHER", ...
    volatile int iRemainingDelay; // milliseconds before AlertLoop answers
    char sUnreportedRing[120];    // a monitor's ring line that came before its info callback; "" when none
};

// One data block that CAPI has not confirmed yet.
struct DATAHANDLE {
    unsigned char *pData;         // heap copy, owned
    int iLength;
    int wHandle;                  // -1 when free
};

class ISDNIO : public BASEIO {
public:
    // ourid: own number(s) separated by "|", "*" or empty for any; calltype:
    // SOUND, VOICE, MONITOR, IMAGE, IMAGE_ANALOG, IMAGE_POLLING, DATA,
    // DATA_T90, DATA_V120, EUROFILE; parm: "controller[F] [pickupdelay]".
    ISDNIO(const char *ourid, const char *calltype, const char *parm);
    ~ISDNIO() override;

    // ---- virtual operations (slot order) -----------------------------------
    int DevRead(unsigned char *buffer, int *length, int timeout) override;
    int DevWrite(const void *data, int length) override;
    int DevGetNumAvail() override { return 0; }
    int DevIsConnected() override;
    int IsUpAndRunning() override;
    int MakeCall(const char *destination) override;
    int AcceptCall() override;
    int DropCall() override;
    STRING *GetInfo(STRING *result, const char *key) override;
    // A monitor listens from its construction on: the ring lines of calls
    // offered before the callback was given are reported to it when it is
    // given, as long as those calls are still offered.
    void SetInfoCallback(BASEIO_INFOCALLBACK fn, void *userdata) override;
    virtual int DropAccept();
    virtual void SelectBProtocol();
    virtual int RejectCall(unsigned long uniqueid, int hard);
    virtual int CapabilityCheck(const char *calltype);
    virtual int SupplServiceCheck(int service);
    virtual int SupplServiceCall(int service, const char *text);
    virtual int PickupCall(int answer, int delay);
    virtual void SetFaxSendStrings(const char *headline, const char *stationid);
    virtual void TrashIncomingData(int on);
    virtual int ActivateS0Info(int on);
    virtual void SuppressOwnNumber(int on);
    virtual void StoreFaxResults(HASH &hash);
    // 1 from the moment the device answers a call offered to it (before its
    // acceptance goes out) until that call ends or the next accept or dial
    // begins: a monitor that sees the call go to "another application" may
    // be seeing this device take it.
    int AnsweredCall() const { return boolAnswering; }
    // The bytes of the call received (as "TOTAL_BYTES_RECEIVED" counts them)
    // before the line confirmed the last block written: where the other side's audio
    // stands once everything written has been played. -1 until a
    // confirmation has left no written block unconfirmed in this call.
    long long ReceivedWhenSent() const { return dReceivedWhenSent.load(); }
    // Ends this device's dialling for good, from any thread: a dial under way
    // is dropped however far it got (before its CONNECT_REQ went out, before
    // the network confirmed it, or ringing), and a later MakeCall fails at
    // once. For a device that makes one job's calls and is then deleted.
    void CancelDialling();

    // ---- transports ----------------------------------------------------------

    // Registers the ten functions of a transport: "FRIBO" for the router
    // transport, "CAPI" to stand in for the adapter library (tests); NULL
    // removes the registration. Takes effect for devices constructed later.
    static void SetTransportFunctions(const char *transport, const CAPIFUNCTIONS *functions);

    // The text of a code: language 0 German, 1 English; class prefixes removed.
    static STRING CodeToText(unsigned long code, int language, int *classout = NULL);

    // Tests only: called on the calling thread of SupplServiceCall once the
    // call has been admitted, before it waits for its turn (NULL: none).
    static void (*pServiceAdmittedHook)(ISDNIO *device);

    // ---- the device's data ----------------------------------------------------
    void *pDll;                      // the loaded "CAPI2032" (DLLINTERFACE) on Windows
    STRING sTransport;               // "CAPI" or "FRIBO"
    volatile int boolUpAndRunning;
    volatile int boolDeviceInUse;
    MUTEXSEM mutexAH;
    EVENTSEM semDataConf;
    EVENTSEM semDisconnectInd;
    EVENTSEM semDisconnectB3Ind;
    EVENTSEM semConnectThere;
    EVENTSEM semFacilityConfThere;
    EVENTSEM semFacilityIndThere;
    EVENTSEM semLoopStarted;
    EVENTSEM semWaitForMakeOrAcceptCall;
    uint32_t SupplServiceBits;
    MUTEXSEM mutexFacility;
    volatile int boolKeepCallAfterB3;
    volatile int16_t iUnits;
    volatile int boolCallIsRedirected;
    STRING sOriginalDestination;
    void *hCapiThread;
    std::atomic<int> boolDialCancelled;   // CancelDialling was called
    uint16_t iDataHandleCounter;
    volatile int boolStop;
    volatile int boolB3Connected;
    volatile int boolTrashIncomingData;
    volatile int boolEarlyB3Seen;
    volatile int boolSuppressOwnNumber;
    volatile uint32_t dLastError;
    STRINGARRAY OwnNumbers;
    STRING sCallingProgress;
    STRING szInterrogateNumbersResult;
    STRING sInterrogateParamsResult;
    volatile uint32_t dTotalBytesSent;
    volatile uint32_t dTotalBytesReceived;
    std::atomic<long long> dReceivedWhenSent;   // see ReceivedWhenSent
    volatile long long tLastActivity;
    volatile long long tB3Start;
    volatile long long tCallStart;
    STRING sFaxHeadline;
    STRING sFaxStationId;
    int boolFaxG3;
    int boolFaxExtended;
    AHENTRY AHTable[ISDNIO_AHENTRIES];
    unsigned char Profile[64];
    uint8_t bController;
    uint16_t wApplId;
    uint16_t wMessageNumber;
    volatile uint32_t dPLCI;
    volatile uint32_t dNCCI;
    int iPickupDelay;
    uint16_t wB1Protocol, wB2Protocol, wB3Protocol;
    uint16_t wMaxBDataLen;
    int boolS0InfoActive;
    HASH S0Ids;
    unsigned char bChannel[33];
    DATAHANDLE DataHandles[ISDNIO_DATAHANDLES];
    volatile int boolOfferedCall;
    volatile int boolAccepting;
    volatile int boolAnswering;      // AnsweredCall
    STRING sCallerId;
    STRING sFaxCsid;
    STRING sFaxBitrate, sFaxResolution, sFaxTransMode, sFaxPages, sFaxDuration, sFaxStartLTime, sFaxB3ResultCode;
    CAPIFUNCTIONS Capi;              // the ten bound entry points
    int boolBound;                   // the entry points are bound
    volatile int boolServiceAbort;   // the destructor ends the waits of a running service
    ISDNIO *pTransferDevice;         // the second call of a running transfer
    volatile int iFacilityIndFunction; // function and reason of the last supplementary-service
    volatile int iFacilityIndReason;   // FACILITY_IND (-1: none since the request)
    volatile int iFacilityPending;     // the function of the request a service waits for (0: none)
    int iServiceCalls;               // service calls admitted and not yet returned (under the service gate)
    EVENTSEM semServicesIdle;        // set while no service call is admitted

    // ---- the messages the device sends (CAPI_PUT_MESSAGE results) -------------
    uint32_t AlertReq(uint32_t plci);
    uint32_t ConnectReq(uint32_t controller, const char *called, const char *calling);
    uint32_t ConnectResp(uint32_t plci, uint16_t msgnum, uint16_t reject);
    uint32_t ConnectActiveResp(uint16_t applid, uint32_t plci, uint16_t msgnum);
    uint32_t ConnectB3ActiveResp(uint16_t applid, uint32_t ncci, uint16_t msgnum);
    uint32_t DisconnectResp(uint16_t applid, uint32_t plci, uint16_t msgnum);
    uint32_t DisconnectB3Resp(uint16_t applid, uint32_t ncci, uint16_t msgnum);
    uint32_t InfoResp(uint16_t applid, uint32_t plci, uint16_t msgnum);
    uint32_t DataB3Resp(uint16_t applid, uint32_t ncci, uint16_t handle, uint16_t msgnum);
    uint32_t ConnectB3Req(uint32_t plci);
    uint32_t ConnectB3Resp(uint32_t ncci, uint16_t msgnum);
    uint32_t DataB3Req(uint32_t ncci, const unsigned char *data, int length, uint16_t handle);
    uint32_t DisconnectB3Req(uint32_t ncci);
    uint32_t DisconnectReq(uint32_t plci);
    uint32_t ListenReq(uint32_t controller, uint32_t cipmask);
    uint32_t FacilityReq(uint32_t address, uint16_t function, const unsigned char *ssparm, int sslen);
    void FacilityResp(uint32_t plci, uint16_t msgnum);
    uint32_t ManufacturerReq(uint32_t controller, uint32_t manufacturer, uint16_t value);

    // ---- the call-handle table and the data handles ---------------------------
    int GetAHFreeEntry();
    int GetAHIdFromPLCI(uint32_t plci);
    int DeleteAHEntryFromId(int index);
    int AllocDataHandle(const unsigned char *data, int length);
    int FreeDataHandle(int handle);
    int GetUsedDataHandles();
    void ResetDataHandles(int keep);

    // ---- the message loop -------------------------------------------------------
    void CapiLoop();
    static unsigned int AlertLoop(void *entry);
    // Handles one received message (the loop's dispatch).
    void HandleMessage(const unsigned char *message, int size);

    // The kind of B3 configuration and NCPI of the call type (ISDNMSG_KIND_*).
    int CallKind() const;
    // The block size of DevWrite for the call type.
    int WriteBlockSize() const;

private:
    static unsigned int LoopThread(void *self);
    uint16_t NextMessageNumber();
    uint32_t Put(unsigned char *msg, int length, const char *name);
    void FailWith(uint32_t rc);
    void HandleConnectInd(const unsigned char *message, int size);
    void HandleInfoInd(const unsigned char *message, int size);
    void HandleFacility(const unsigned char *message, int size, int indication);
    void HandleDisconnectB3Ind(const unsigned char *message, int size);
    void HandleDataB3Ind(const unsigned char *message, int size);
    void HandleTrace(const unsigned char *message, int size);
    void NotifyS0Status();
    int S0Slot(unsigned int identifier);
    unsigned int CompleteS0Id(unsigned int identifier, int callreference);
    // The services themselves, run under mutexFacility.
    int RunService(int service, const char *text);
    int ServiceHold();
    int ServiceTransfer(const char *number);
    // Waits for the event up to ms (-1 without limit); ends early when this
    // device is being destroyed or, with a call device, when its call plci is
    // gone. 1 when the event came.
    int ServiceWait(EVENTSEM &event, int ms, ISDNIO *calldevice, uint32_t plci);
    // The line answered the request of the function with a FACILITY_IND of reason 0.
    int FacilityDone(int function) const;
    // The line refused the request of the function (in its confirmation or indication).
    int FacilityRefused(int function) const;
    // Sends the request of a service and notes what it waits for.
    uint32_t ServiceRequest(uint32_t address, uint16_t function, const unsigned char *ssparm, int sslen);
    void ResetCallState();
    void ClearAHEntry(int index);
    int IsMonitor() const;
    int IsFaxType() const;
    int Finish(int result, const char *name);
    // The binding of "CAPI2032" (isdnio_win32.cpp, isdnio_posix.cpp): 1 when
    // all ten functions were found; *missing counts those not found.
    int LoadCapiLibrary(int *missing);
    void UnloadCapiLibrary();
    // The router transport's ten functions (ISDNFRIBO on Windows); 1 when bound.
    int BindRouterTransport();

    ISDNIO(const ISDNIO &);
    ISDNIO &operator=(const ISDNIO &);
};
