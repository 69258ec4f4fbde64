// The SMS send dialog (template 2041): the user writes a text, chooses the
// destinations (typed, from the history or picked from the address book),
// the sender and the own number, sends, watches the progress lines and can
// stop the sending. The dialog owns its engine (SMS) and device (ISDNIO),
// made at the first send and deleted when the dialog has closed.
//
// Items: 201 the destination, a drop-down combo box over
// "SmsSendDestinationHistory" (lines), at most 160 characters, digits only
// (a "|" list comes from the picker), read-only when a destination was
// passed in; 202 the text (1280 characters, Enter makes lines); 203 the
// sender "SmsSendOriginNumber" (64 digits); 501 the own number
// "SmsSendOriginMsn" by "Number"; 101 send, or stop while sending; 102 the
// address picker (mobile entries, several at once); 204 the character
// counter; 502 the status lines, a list box made in place of the control.
//
// The status lines come from the engine's send thread. They are handed to
// the dialog without waiting: the callback posts an owned copy that the
// dialog frees, and lines for a dialog that has closed are dropped. So the
// GUI thread, which waits for the send thread when the dialog closes, never
// waits on a thread that waits on it.
//
// Windows only.
#pragma once

#include <windows.h>

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/strings.h"
#include "merrow/window/datadialogs_win32.h"

class APPCORE;
class CALLERS;
class ISDNIO;
class LISTBOX;
class SMS;

#define SMSCONTROL_TEMPLATE 2041
// The texts of button 101: "send|stop".
#define IDS_SMSSENDBUTTON 2941
// A status line for the dialog: lParam an owned SMSSTATUSLINE.
#define SMSCONTROL_STATUSMESSAGE (WM_USER + 1)

// Lengths of the fields.
#define SMSCONTROL_DESTINATION 160
#define SMSCONTROL_TEXT        1280
#define SMSCONTROL_SENDER      64
// Old destinations kept behind the new one in the history.
#define SMSCONTROL_HISTORY     9

class SMSCONTROL : public DATADIALOGBOX {
public:
    // Under the parent, with the outside-line prefix for the gateway's
    // number; the application gives the controller of device slot 0 (none:
    // controller 1).
    SMSCONTROL(WINDOW *parent, const char *outsideline, APPCORE *app);
    ~SMSCONTROL() override;

    // Fills, runs and closes the dialog on the configuration's SMS keys, with
    // the own numbers, the address book and a first destination (empty or
    // NULL: none). 1 when a send was started. The opener saves the
    // configuration.
    virtual int Run(HASH &config, HASHLIST &targets, CALLERS &callers, const char *destination);

    // The history after OK with the destination: the destination without
    // blanks at its ends, then up to nine old entries that are not empty and
    // differ from it (case ignored), each without blanks at its ends; one per
    // line.
    static STRING NewHistory(const char *history, const char *destination);
    // The counter's text for a message text of n characters, from the
    // "|"-separated status texts (field 7 "$CHAR", field 8 "$MSGS").
    static STRING CounterText(const char *protocol, int n, const char *texts);

    void ToControls() override;
    int OnShown() override;
    LRESULT OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

    // The engine's status callback (on its send thread): the line and its
    // display text go to the dialog that is open, without waiting.
    static void StatusCallback(void *user, const char *line, int jobid, const char *ident);
    // A function the callback runs first with each line, on the send thread
    // (tests: to hold that thread at a chosen moment); NULL: none. Returns
    // the one set before.
    typedef void (*STATUSHOOK)(const char *line);
    static STATUSHOOK SetStatusHook(STATUSHOOK hook);

    SMS *pSms;              // owned; NULL until the first send
    ISDNIO *pSmsDevice;     // owned; NULL until the first send
    APPCORE *pApp;
    WINDOW *Parent;
    int Sending;            // 1 from a send until "JOB COMPLETED"
    char OutsideLine[64];
    STRING Protocol;        // the provider's protocol at construction
    LISTBOX *pStatusList;   // over control 502

private:
    HASH *pConfig;
    HASHLIST *pTargets;
    CALLERS *pCallers;
    STRING Destination;     // 201 as edited
    STRING PassedDestination;
    int Started;

    // Button 101.
    static void OnSend(intptr_t self, int targetid, HWND__ *dialog, STRING *parameter);
    // Button 102.
    static void OnPickAddresses(intptr_t self, int targetid, HWND__ *dialog, STRING *parameter);
    // The change callback: the counter (202) and the send button (201).
    static void OnUpdate(void *data, HWND__ *dialog, int code, CONTROL *control);
    void UpdateCounter();
    void UpdateSendButton(const STRING &destination);
    void ShowStatus(const STRING &line, const STRING &text);
    void SetSendButtonText(int field);
    // Makes the lines of this dialog be posted to it (1) or dropped (0).
    void Register(int on);

    SMSCONTROL(const SMSCONTROL &);
    SMSCONTROL &operator=(const SMSCONTROL &);
};
