// The SMS engine: a queue of text messages sent through a provider's gateway
// over an ISDN data call, on a thread of its own, with status lines through
// a callback; the provider table ("smsprovider.ini", else the delivered
// "smsprovider.inf") and the mobile-number check; the SMS send dialog.
//
// What is here is what the application core calls. The sending itself (the
// gateway protocols, the send thread, the status lines) and the dialog are
// stand-ins until the call services bring them: they log each call and send
// nothing. The provider table, the chosen provider and the mobile check are
// real.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/strings.h"

class APPCORE;
class BASEIO;
class CALLERS;
class WINDOW;

// Device modes: the provider's "IsdnProtocol" or its "ModemProtocol" is the call type.
#define SMS_DEVICE_ISDN  16
#define SMS_DEVICE_MODEM 17

// Status callback: (user value, status line, job id or -1, job ident).
typedef void (*SMSSTATUSCALLBACK)(void *user, const char *line, int jobid, const char *ident);

class SMS {
public:
    // ---- the provider table and the settings, one copy per process ----------------

    // Index of the chosen provider in the table; -1 until Setup ran.
    static int SendServiceIdx;
    // Loads the table from the folder (first load wins), stores the number of
    // attempts, the pause in seconds and the mobile check, and chooses the
    // first provider whose "ServiceNumber" is the gateway number (else the
    // first one). Returns the index found, -1 when none matched.
    static int Setup(int attempts, int pause, int checkmobile, const char *gateway, const char *folder);
    // The provider table (loaded from the folder when not yet loaded).
    static HASHLIST &GetProviderList(const char *folder);
    // 1 when the number counts as mobile: every number without the mobile
    // check, else a number that begins with one of the chosen provider's
    // "Prefix" fields; never an empty number. The mode is not used.
    static int IsMobileNumber(const char *number, int mode, const char *folder);
    // The display text of a status line.
    static STRING StatusToText(const char *line);

    // ---- one engine -------------------------------------------------------------------------

    // An empty queue on the device (not owned; a "DATA" device), the
    // outside-line prefix put before every gateway number, the user value and
    // ident passed back with every status line.
    SMS(SMSSTATUSCALLBACK callback, int mode, BASEIO *device, const char *outsideline, void *user,
        const char *ident);
    // Ends the send thread.
    virtual ~SMS();
    // Queues a message from the sender (name or number) to the destination,
    // called from the own number originmsn; jobid and ident come back with
    // its result; deleteafter reports success as "JOB RESULT DELETE".
    virtual void AddJob(const char *sender, const char *destination, const char *text, const char *originmsn,
                        int jobid, const char *ident, int deleteafter);
    // Starts sending the queue; with wait returns when it has been sent.
    virtual void SendJobs(int wait);

protected:
    SMSSTATUSCALLBACK pStatusCallback;
    int DeviceMode;
    BASEIO *pDevice;
    STRING OutsideLine;
    void *pUser;
    STRING Ident;

private:
    SMS(const SMS &);
    SMS &operator=(const SMS &);
};

// The SMS send dialog (template 2041).
class SMSCONTROL {
public:
    SMSCONTROL(WINDOW *parent, const char *outsideline, APPCORE *app);
    virtual ~SMSCONTROL();
    // Fills, runs and closes the dialog on the configuration's SMS keys, with
    // the own numbers, the address book and a first destination; non-zero
    // when a message was sent. The opener saves the configuration.
    virtual int Run(HASH &config, HASHLIST &targets, CALLERS &callers, const char *destination);

private:
    SMSCONTROL(const SMSCONTROL &);
    SMSCONTROL &operator=(const SMSCONTROL &);
};
