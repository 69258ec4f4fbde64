// Fax receiving: one FAXMACHINE per own number with "DoFaxmachine", on its
// own "IMAGE" device (the adapter connects it with the fax G3 B-channel
// protocols) and worker thread. The worker, the hand-over of each call from
// APP and the end of the machine are CALLMACHINE's, shared with the
// answering machine.
//
// Each connected call: the record claimed with the owner "FAX", the SFF data
// read in pieces of 400 bytes while the line is up, then the call dropped.
// Nothing received: status word 3 of text 2951, the kind "OTHER", no file.
// Else the data is saved as "<own id>_<caller>_....sff" in the messages
// folder, its pages counted by decoding it, "FAX ITEMID <id> PAGES <n> FILE
// <path>" reported and the kind is "FAX". With "FaxAutoprint" the fax goes
// to the default printer ("ONDEL-FAX", one printer page per fax page, the
// whole printable area), and with "FaxMarkAsSeen" it is then marked seen
// ("SEEN ITEMID <id> 1"), but only when the printer opened.
//
// Limits: a far end may not grow the machine's memory without end. A call
// stops at FAXMACHINE_MAXBYTES received or FAXMACHINE_MAXSECONDS of
// receiving: the call is dropped and what arrived is kept and reported. A
// file that cannot be written is not reported as a fax: kind "OTHER", a
// log line with the path and the reason.
//
// Platform-neutral; the printing is faxmachine_win32.cpp (the host build
// has no printer).
#pragma once

#include "app/services/callmachine.h"
#include "merrow/base/hash.h"
#include "merrow/base/strings.h"

class BASEIMAGE;
class PRINTDEVICE;

// Texts of the language module.
#define IDS_FAXMACHINESTATES 2951   // status words, "|" separated

// Status words of text 2951.
#define FAXMACHINE_STATE_RECEIVING 0
#define FAXMACHINE_STATE_RECEIVED  1
#define FAXMACHINE_STATE_NOTHING   3

// One call's limits: 64 MB or two hours.
#define FAXMACHINE_MAXBYTES   (64LL * 1024 * 1024)
#define FAXMACHINE_MAXSECONDS (2 * 60 * 60)

// The name of the document of a fax printed on arrival.
#define FAXMACHINE_DOCUMENT "ONDEL-FAX"

class FAXMACHINE : public CALLMACHINE {
public:
    STRING ImageFormat;   // the image kind of the current call ("IMAGE SFF")

    // The own-number entry (APP's), the controller id text of its device
    // slot ("1", "2F") and APP.
    FAXMACHINE(HASH *target, const char *controller, CALLSERVICEAPP *app);
    // Aborts the accept, ends a running call and waits for the worker.
    ~FAXMACHINE() override;

    // Prints the pages of a fax (BASE kind) on the default printer without a
    // dialog; 0 when no printer could be opened (nothing printed).
    static int PrintFax(BASEIMAGE &base);

    // ---- for tests ---------------------------------------------------------------------
    // The limits of one call (bytes, seconds); returns nothing, 0 keeps one.
    static void SetLimits(long long maxbytes, int maxseconds);
    // The print device of PrintFax (NULL: the system's printers); returns
    // the one set before.
    static PRINTDEVICE *SetPrintDevice(PRINTDEVICE *device);

protected:
    void HandleCall(ISDNIO *dev, HASH *caller) override;

private:
    // A word of text 2951.
    STRING StateText(int word);

    FAXMACHINE(const FAXMACHINE &);
    FAXMACHINE &operator=(const FAXMACHINE &);
};
