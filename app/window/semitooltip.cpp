// The caller popup where there are no windows: a stand-in that logs.
#include "app/window/semitooltip.h"

#include "merrow/base/arvex.h"

// Each call writes one log line and does nothing more: no argument is kept and no state is held,
// so StopBlinking may come at any time and any number of times; the casts to void only mark
// arguments as deliberately unread.
SEMITOOLTIP::SEMITOOLTIP(const char *text, unsigned long textcolor, unsigned long backcolor,
                         const char *fontdescription, int position, int blink, WINDOW *owner, int defaultbutton,
                         const SEMITOOLTIPOPTIONS &options) {
    (void)text;
    (void)textcolor;
    (void)backcolor;
    (void)fontdescription;
    (void)owner;
    (void)defaultbutton;
    (void)options;
    LogitPrint("SEMITOOLTIP::SEMITOOLTIP position %d blink %d (stand-in: no window)\n", position, blink);
}

SEMITOOLTIP::~SEMITOOLTIP() { LogitPrint("SEMITOOLTIP::~SEMITOOLTIP\n"); }

void SEMITOOLTIP::StopBlinking() { LogitPrint("SEMITOOLTIP::StopBlinking (stand-in)\n"); }
