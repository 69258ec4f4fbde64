// Fax receiving: the stand-in until the call services bring it.
#include "app/services/faxmachine.h"

#include "merrow/base/arvex.h"

FAXMACHINE::FAXMACHINE(const HASH &entry, const STRING &ctrlid, APPCORE *app)
    : Entry(entry), CtrlId(ctrlid), pApp(app), HasCaller(0), NextCallId(-1) {
    LogitPrint("FAXMACHINE::FAXMACHINE %s on %s (stand-in: takes no call)\n", GetNumber().Buffer,
               CtrlId.Buffer ? CtrlId.Buffer : "");
}

FAXMACHINE::~FAXMACHINE() { LogitPrint("FAXMACHINE::~FAXMACHINE %s\n", GetNumber().Buffer); }

void FAXMACHINE::SetCallRecord(const HASH *caller) {
    SubsysHandlerMutex.Obtain();
    HasCaller = caller ? 1 : 0;
    if (caller) {
        caller->Keys.Lock();
        Caller = *caller;
        caller->Keys.Unlock();
    }
    SubsysHandlerMutex.Release();
    LogitPrint("FAXMACHINE::SetCallRecord %s\n", caller ? "caller" : "<none>");
}

void FAXMACHINE::SetCallId(unsigned long id) {
    SubsysHandlerMutex.Obtain();
    NextCallId = (long)id;
    SubsysHandlerMutex.Release();
    LogitPrint("FAXMACHINE::SetCallId %lu (stand-in: not taken)\n", id);
}

int FAXMACHINE::RejectCall() {
    LogitPrint("FAXMACHINE::RejectCall: no device (stand-in)\n");
    return 0;
}

STRING FAXMACHINE::GetNumber() {
    Entry.Keys.Lock();
    int i = Entry.Find("Number");
    STRING number = i >= 0 && Entry.GetValueAt(i)->Buffer ? *Entry.GetValueAt(i) : STRING("");
    Entry.Keys.Unlock();
    return number;
}
