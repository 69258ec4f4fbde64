// The SMS engine: a queue of text messages sent through a provider's gateway
// over an ISDN data call, on a thread of its own, with status lines through
// a callback; the provider table ("smsprovider.ini", else the delivered
// "smsprovider.inf") and the mobile-number check.
//
// The gateways TAP and UCP (operation 01) are spoken here (smsgateway.cpp),
// fixed-line SMS over a voice call with the software V.23 modem in
// smsv23.cpp (the modem and message builder in v23modem.h). The send dialog
// that runs an engine of its own is app/window/smsdialog_win32.h.
//
// Everything the gateway sends is outside input: replies are read into
// buffers of a known size, and every wait for an answer ends after
// SMSTIMINGS::AnswerTotalMs in all, however many lines arrive.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/smsqueue.h"
#include "merrow/base/dynarray.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"

class BASEIO;

// Device modes: the provider's "IsdnProtocol" or its "ModemProtocol" is the call type.
#define SMS_DEVICE_ISDN  16
#define SMS_DEVICE_MODEM 17

// The language-module text of the status lines' display texts.
#define IDS_SMSSTATUS 2940

// Characters of one SMS part.
#define SMS_PARTSIZE 160
// Parts of one message that a gateway takes.
#define SMS_MAXPARTS 8

// Status callback: (user value, status line, job id or -1, job ident).
typedef void (*SMSSTATUSCALLBACK)(void *user, const char *line, int jobid, const char *ident);

// The waits of the engine in milliseconds. SMS::SetTimings replaces them
// (tests); the defaults are what the gateways expect.
struct SMSTIMINGS {
    int TapSettleMs;      // from the connection to the first CR (1000)
    int UcpSettleMs;      // from the connection to the first frame (1500)
    int WakeByteMs;       // per byte while waiting for "ID=" (1500)
    int LineByteMs;       // per byte of the logon and the end lines (3000)
    int ReplyByteMs;      // per byte of the answer to a message (25000)
    int AnswerTotalMs;    // the longest wait for one answer, however many lines come (60000)
    int RetryNoticeMs;    // before "STATUS WAITING" between attempts (2000)
    int PauseUnitMs;      // one second of the pause between attempts (1000)
    int V23SettleMs;      // fixed-line SMS: from the connection to listening (200)
    int V23GapMs;         // before each packet written, and before hanging up (150)
    int V23EstMs;         // the longest wait for the centre's DLL_SMS_EST (8000)
};

class SMS : public DYNARRAY<_SMSQUEUE> {
public:
    // ---- the provider table and the settings, one copy per process ----------------

    // Index of the chosen provider in the table; -1 until Setup ran and
    // while the table is empty.
    static int SendServiceIdx;
    // Loads the table from the folder (first load wins), stores the number of
    // attempts, the pause in seconds and the mobile check, and chooses the
    // first provider whose "ServiceNumber" is the gateway number (else the
    // first one; none when the table is empty). Returns the index found, -1
    // when none matched.
    static int Setup(int attempts, int pause, int checkmobile, const char *gateway, const char *folder);
    // The provider table (loaded from the folder when not yet loaded).
    static HASHLIST &GetProviderList(const char *folder);
    // 1 when the number counts as mobile: every number without the mobile
    // check, else a number that begins with one of the chosen provider's
    // "Prefix" fields; never an empty number. The mode is not used.
    static int IsMobileNumber(const char *number, int mode, const char *folder);
    // The chosen provider's "ServiceProtocol"; "" when none is chosen.
    static STRING GetServiceProtocol();
    // The display text of a status line, from text 2940 of the language
    // module; the line itself when that text is missing.
    static STRING StatusToText(const char *line);
    // The same with the "|" separated texts given.
    static STRING StatusToText(const char *line, const char *texts);

    // The timings of every engine; NULL brings back the defaults.
    static void SetTimings(const SMSTIMINGS *timings);
    static SMSTIMINGS DefaultTimings();

    // ---- the gateways' bytes ------------------------------------------------------------

    // Converts the text in place for a gateway: mode 0 TAP, mode 1 UCP
    // (German 7-bit variant for the umlauts, blanks and brackets for the
    // bytes that variant takes).
    static void ToTapCharset(char *buffer, int length, int mode);
    // Converts a Windows-1252 text in place to the GSM 7-bit default
    // alphabet; a character of the extension table becomes ESC and its code,
    // and *length grows by one for each. The buffer must hold twice the
    // length given (every character may grow).
    static void ToGsmCharset(char *buffer, int *length);
    // A TAP block of one part: STX, destination, CR, text, CR, ETX, the
    // three checksum characters and CR. The text is cut to 160 bytes and
    // converted (mode 0).
    static STRING MakeTapBlock(const char *destination, const char *text);
    // A UCP frame of operation 01: STX, header, body, checksum, ETX. The
    // text is cut to 160 bytes, converted (mode 1) and written in hex.
    static STRING MakeUcpFrame(const char *destination, const char *sender, const char *text);
    // Reads one line with BASEIO::Read, one byte at a time, until the end
    // byte has been stored (1) or a read fails, the buffer of size bytes is
    // full without it, or the deadline (OSYS::GetPerformanceSeconds; 0: none)
    // has passed (0). The per-byte wait is timeout ms. The buffer is always
    // zero-terminated; *length (may be NULL) gets the bytes stored.
    static int ReadLine(BASEIO *device, char *buffer, int size, char endbyte, int timeout, double deadline = 0,
                        int *length = NULL);

    // ---- one engine -------------------------------------------------------------------------

    // An empty queue on the device (not owned; a "DATA" device), the
    // outside-line prefix put before every gateway number, the user value and
    // ident passed back with every status line.
    SMS(SMSSTATUSCALLBACK callback, int mode, BASEIO *device, const char *outsideline, void *user,
        const char *ident);
    // Drops a call in progress and ends the send thread.
    ~SMS() override;
    // Queues a message from the sender (name or number) to the destination,
    // called from the own number originmsn; jobid and ident come back with
    // its result; deleteafter reports success as "JOB RESULT DELETE".
    virtual void AddJob(const char *sender, const char *destination, const char *text, const char *originmsn,
                        int jobid, const char *ident, int deleteafter);
    // Starts sending the queue; with wait returns when it has been sent.
    virtual void SendJobs(int wait);
    // Drops the call and stops sending; with wait waits up to 5 s for the
    // send thread. 1 when no send thread remains.
    int AbortSending(int wait);

protected:
    SMSSTATUSCALLBACK pStatusCallback;
    int DeviceMode;
    BASEIO *pDevice;
    STRING OutsideLine;
    void *pUser;
    STRING Ident;
    volatile int JobsPending;
    volatile int Abort;
    void *hSendThread;
    // Set with Abort: ends the pauses between attempts at once.
    EVENTSEM AbortEvent;
    // 1 from the start of the send thread until it has said, under the
    // queue's lock, that it takes no more parts.
    int ThreadActive;

    // One status line through the callback (none when no callback is set).
    void Report(const char *line, int jobid, const char *ident);

    // One send pass of a protocol over the copy: handles and removes the
    // parts of the first part's provider.
    void SendTAP(BASEIO *device, const char *number, SMSQUEUEARRAY &copy);
    void SendUCP(BASEIO *device, const char *number, SMSQUEUEARRAY &copy);
    void SendV23(BASEIO *device, const char *number, SMSQUEUEARRAY &copy);

private:
    static unsigned int SendThreadEntry(void *parm);
    void SendThread();
    // The dial attempts; 1 when a connection stands. logretries: a failed
    // attempt logs the attempts left.
    // used (may be NULL): the attempts already spent on this pass, counted
    // on by the attempts made here.
    int Dial(BASEIO *device, const char *number, int provider, int logretries, int *used = NULL);
    // Fixed-line SMS: one link-layer message into the call as A-law audio.
    void SendV23Packet(BASEIO *device, class V23MODEM &modem, const STRING &packet, const char *what);
    // A provider's value, a copy taken under the table's lock ("" for a bad index).
    static STRING ProviderText(int provider, const char *key);
    static SMSTIMINGS CurrentTimings();
    // The end of every send pass: drops the call, reports "STATUS ABORTED"
    // after an abort while parts are left, the parts of the provider that
    // are left and "JOB COMPLETED".
    void ClosePass(BASEIO *device, SMSQUEUEARRAY &copy, int provider);
    // The result of a part (nothing for a part with more parts behind it).
    void ReportPart(const _SMSQUEUE &part, int ok);
    // The pause of ms, ended early by an abort.
    void Pause(int ms);

    // A part of the message being sent was refused: its last part reports
    // the failure.
    int MessageFailed;

    SMS(const SMS &);
    SMS &operator=(const SMS &);
};
