// The caller popup: a small topmost window at a corner of the desktop that
// shows a formatted text for an incoming call, can blink until the call is
// answered and reports clicks to its owner with user message 1056.
//
// On Windows the popup is a real window (semitooltip_win32.h); the text
// format, its measuring and drawing are in semitooltiplayout.h. Elsewhere
// there are no windows: a stand-in that only logs.
#pragma once

// The popup's options: transparency (0 opaque to 255), two values not used
// here, the show/hide animation code.
struct SEMITOOLTIPOPTIONS {
    int Transparency;
    int Unused1;
    int Unused2;
    int Animation;
};

#ifdef _WIN32
#include "app/window/semitooltip_win32.h"
#else

class WINDOW;

class SEMITOOLTIP {
public:
    // The text (with the popup's inline formatting), text and background
    // colours (Windows colour values), the font description, the position
    // code, blink, the owner window, the button id a click without a button
    // reports, and the options.
    SEMITOOLTIP(const char *text, unsigned long textcolor, unsigned long backcolor, const char *fontdescription,
                int position, int blink, WINDOW *owner, int defaultbutton, const SEMITOOLTIPOPTIONS &options);
    virtual ~SEMITOOLTIP();
    // Ends the blinking (the call stopped ringing).
    void StopBlinking();

private:
    SEMITOOLTIP(const SEMITOOLTIP &);
    SEMITOOLTIP &operator=(const SEMITOOLTIP &);
};

#endif
