// The send-fax (template 2042) and poll-fax (template 2043) dialogs of the
// fax send queue: data dialogs on a copy of the settings, registered with
// FAXSEND so that FAXSEND::SendFaxDialog and FAXSEND::PollFaxDialog run
// them.
//
// Send: 201 "FaxSendHeadline" (28 characters), 202 "FaxSendStationId"
// (20), 203 "FaxSendAttempts" and 204 "FaxSendPauseBetween" (8 digits
// each), 501 "FaxSendOriginMsn" from the own numbers, 205
// "FaxSendDestination" as a combo box whose list is
// "FaxSendDestinationHistory" (at most 32768 characters); 101 the address
// picker (the chosen numbers joined by "|", the caret at the end), 102 the
// fax to send in the fax viewer. Focus starts in 205. On OK the history
// takes the destination (FAXSEND::UpdateHistory).
//
// Poll: 203, 204, 205 "FaxPollDestination" (32), 501 "FaxSendOriginMsn",
// 101 the address picker (one number).
//
// An empty "FaxSendOriginMsn" is preset to the first own number.
//
// Windows only.
#pragma once

#include <windows.h>

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/window/datadialogs_win32.h"

class APPCORE;
class CALLERS;

#define FAXDIALOG_SEND_TEMPLATE 2042
#define FAXDIALOG_POLL_TEMPLATE 2043

// Lengths of the fields.
#define FAXDIALOG_HEADLINE    28
#define FAXDIALOG_STATIONID   20
#define FAXDIALOG_NUMBER      8
#define FAXDIALOG_DESTINATION 32768
#define FAXDIALOG_POLLNUMBER  32

class FAXSENDDIALOG : public DATADIALOGBOX {
public:
    // poll 0: the send dialog for the file; 1: the poll dialog (file NULL).
    FAXSENDDIALOG(WINDOW *parent, HASH &config, HASHLIST &targets, CALLERS &callers, const char *file, int poll);
    ~FAXSENDDIALOG() override;

    // Shows the dialog; non-zero when the user confirmed (the values and,
    // for a send, the history are then in the configuration).
    int Run();

    int OnShown() override;
    int OnModalEnd(int code) override;

    // The window layer's dialogs for FAXSEND (FAXSEND::SetDialogs), and
    // what it calls: the dialogs over the main window (APP).
    static void Register();
    static int RunSendEntry(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers, const char *file);
    static int RunPollEntry(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers);

private:
    HASH &Config;
    CALLERS &Callers;
    STRING File;
    int Poll;
    WINDOW *Parent;

    static void PickNumbers(intptr_t self, int targetid, HWND__ *dialog, STRING *parameter);
    static void ShowFax(intptr_t self, int targetid, HWND__ *dialog, STRING *parameter);
};
