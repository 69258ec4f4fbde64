// The fax machine's printing on the host: there is no printer.
#include "app/services/faxmachine.h"

#include "merrow/base/arvex.h"

PRINTDEVICE *FAXMACHINE::SetPrintDevice(PRINTDEVICE *) { return NULL; }

int FAXMACHINE::PrintFax(BASEIMAGE &) {
    LogitPrint("FAXMACHINE::PrintFax: no printer on this system\n");
    return 0;
}
