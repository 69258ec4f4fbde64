// Fax receiving of one own number.
#include "app/services/faxmachine.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"
#include "merrow/devices/isdnio.h"
#include "merrow/media/images.h"

namespace {

// Bytes of one read and its time-out.
const int READPIECE = 400;
const int READTIMEOUT = 200;

// These limits are shared by all fax machines of the process and are atomic because workers read
// them while SetLimits may write.
std::atomic<long long> gMaxBytes{FAXMACHINE_MAXBYTES};
std::atomic<int> gMaxSeconds{FAXMACHINE_MAXSECONDS};

const char *Text(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

}  // namespace

FAXMACHINE::FAXMACHINE(HASH *target, const char *controller, CALLSERVICEAPP *app)
    : CALLMACHINE(target, controller, app, "IMAGE", "FaxPickupTime", "FAXMACHINE", "faxmachine.cpp") {
    ImageFormat = "";
    // The worker may enter HandleCall at once, so ImageFormat has to be set before this.
    StartWorkThread();
}

// Stopping must happen here: once the base destructor runs, the HandleCall override the worker
// needs is gone.
FAXMACHINE::~FAXMACHINE() { StopMachine(); }

// A value of 0 or less leaves that limit as it is, so either can be changed alone. A running call
// keeps the limits it read at its start.
void FAXMACHINE::SetLimits(long long maxbytes, int maxseconds) {
    if (maxbytes > 0)
        gMaxBytes = maxbytes;
    if (maxseconds > 0)
        gMaxSeconds = maxseconds;
}

STRING FAXMACHINE::StateText(int word) {
    return pApp->GetText(IDS_FAXMACHINESTATES).Token(word, "|", STRINGTOKEN_EMPTYTEXT);
}

void FAXMACHINE::HandleCall(ISDNIO *dev, HASH *) {
    LogitPrint("FAXMACHINE::HandleCall id=%lu\n", CurrentCallId);
    // Without a record there is nothing to finish, so only the line is dropped.
    if (!ClaimCall("FAX", NULL)) {
        dev->DropCall();
        return;
    }

    // The call's data.
    STRING info;
    // The result is copied at once because info is reused for the next query.
    STRING ownid = *dev->GetInfo(&info, "OWNID");
    if (ownid.IsEmpty())
        ownid = Value("Number");
    STRING callerid = *dev->GetInfo(&info, "CALLERID");
    callerid = callerid.IsEmpty() ? STRING("<unknown>") : pApp->CapiToNational(callerid.Buffer);
    // The conversion can also return an empty text, so the placeholder is checked for a second
    // time.
    if (callerid.IsEmpty())
        callerid = "<unknown>";
    STRING dataformat = *dev->GetInfo(&info, "DATAFORMAT");
    STRING calltype = dataformat.Word(0, STRINGTOKEN_EMPTYTEXT);
    if (calltype.IsEmpty())
        calltype = "IMAGE";
    Check(calltype == "IMAGE", "calltype==\"IMAGE\"", __LINE__);
    STRING imagekind = dataformat.Word(1, STRINGTOKEN_EMPTYTEXT);
    if (imagekind.IsEmpty())
        imagekind = "SFF";
    ImageFormat = calltype + " " + imagekind;

    // The file and the image the data goes into.
    STRING name = pApp->MakeFileName(Text(ownid), Text(callerid), ".sff", NULL);
    FILENAME file(pApp->GetMessagesDir(), name);
    BASEIMAGE *image = CreateImage(Text("IMAGE " + imagekind));
    // An image kind that CreateImage does not know is received as SFF, so the loop below has an
    // image to append to.
    if (!image)
        image = new SFFIMAGE("IMAGE SFF:", 4096);
    SetStatus(Text(StateText(FAXMACHINE_STATE_RECEIVING)));

    // Receiving, while the line is up, within the limits.
    long long maxbytes = gMaxBytes;
    int maxseconds = gMaxSeconds;
    long long started = GetTime();
    unsigned char buffer[READPIECE];
    for (;;) {
        if (StopWorker)
            break;
        if (!dev->DevIsConnected()) {
            // The far end has cleared. What the line brought before that and
            // this loop has not read yet belongs to the fax.
            int length = READPIECE;
            // The time-out of 0 takes only what is already buffered. Read changes length to the
            // bytes delivered, so it is set back to the full piece before each read.
            while (dev->GetNumAvail() > 0 && image->Length() < maxbytes && dev->Read(buffer, &length, 0, NULL) &&
                   length > 0) {
                image->DataBuffer().AppendBytes(buffer, length);
                length = READPIECE;
            }
            break;
        }
        int length = READPIECE;
        // The time-out bounds the wait on a silent line, so that StopWorker, the connection and
        // the time limit are looked at again.
        if (dev->Read(buffer, &length, READTIMEOUT, NULL) && length > 0)
            image->DataBuffer().AppendBytes(buffer, length);
        // The test follows the append, so the image can pass the byte limit by up to 399 bytes.
        // What has arrived by then is still stored below.
        if (image->Length() >= maxbytes || GetTime() - started >= maxseconds) {
            LogitPrint("FAXMACHINE::HandleCall: %d bytes in %lld seconds reach the limit, the call is dropped\n",
                       image->Length(), GetTime() - started);
            break;
        }
    }
    // Left set, the flag would end the receive loop of a following call on its first pass.
    StopWorker = 0;
    // The line is given up before saving and printing, which may take long and no longer need it.
    dev->DropCall();

    // What arrived.
    const char *kind = "OTHER";
    if (image->Length() == 0) {
        SetStatus(Text(StateText(FAXMACHINE_STATE_NOTHING)));
    } else {
        // Save may fail without setting errno. Clearing it keeps an older error out of the log and
        // selects the system's error text instead.
        errno = 0;
        if (!image->Save(file)) {
            // A fax that is not stored is not reported as one.
            STRING error = errno ? STRING(strerror(errno)) : OSYS::GetLastErrorString();
            LogitPrint("FAXMACHINE: the fax %s cannot be written: %s\n", file.Text(), Text(error));
            SetStatus(Text(StateText(FAXMACHINE_STATE_NOTHING)));
        } else {
            SetStatus(Text(StateText(FAXMACHINE_STATE_RECEIVED)));
            BASEIMAGE *base = image->ToBase();
            // ToBase may give NULL; the fax then counts as 0 pages, is still reported as received
            // and is not printed.
            int pages = base ? base->GetPageCount() : 0;
            char line[64];
            SafeSnprintf(line, sizeof(line), "FAX ITEMID %lu PAGES %d FILE ", CurrentCallId, pages);
            STRING report(line);
            // The path is appended to the STRING because its length has no bound that the 64 bytes
            // of line could hold.
            report += file.Text();
            pApp->DeviceInfoFunction(report.Buffer);
            kind = "FAX";
            if (Flag("FaxAutoprint")) {
                // A fax without a page has nothing to print.
                int printed = base && pages > 0 && PrintFax(*base);
                LogitPrint("FAXMACHINE::HandleCall %d pages %s\n", pages, printed ? "printed" : "not printed");
                // The fax is marked as seen only after it was really printed, so a failed printout
                // stays visible as new.
                if (printed && Flag("FaxMarkAsSeen")) {
                    SafeSnprintf(line, sizeof(line), "SEEN ITEMID %lu 1", CurrentCallId);
                    pApp->DeviceInfoFunction(line);
                }
            }
            delete base;
        }
    }
    delete image;

    // Finish the call; the record is released there.
    FinishCall(NULL, kind);
    LogitPrint("FAXMACHINE::~HandleCall\n");
}
