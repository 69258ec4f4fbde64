// The caller popup: a small topmost window at a corner of the desktop that
// shows a formatted text for an incoming call, can blink until the call is
// answered and reports clicks to its owner with user message 1056.
//
// What is here is what the application core calls. On Windows it is a plain
// topmost window at its corner that draws the lines of the text in its
// colours (the inline formatting marks are not drawn: separator lines are
// drawn as lines, other marks left out), blinks, and reports clicks; its
// window text is the whole text as given. Elsewhere a stand-in that only
// logs.
//
// Platform-neutral: no system headers.
#pragma once

class WINDOW;

// The popup's options: transparency (0 opaque to 255), two values not used
// here, the show/hide animation code.
struct SEMITOOLTIPOPTIONS {
    int Transparency;
    int Unused1;
    int Unused2;
    int Animation;
};

class SEMITOOLTIP {
public:
    // The text (with the popup's inline formatting), text and background
    // colours (Windows colour values), the font description, the position
    // code, blink, the owner window, the button id a click without a button
    // reports, and the options.
    SEMITOOLTIP(const char *text, unsigned long textcolor, unsigned long backcolor, const char *fontdescription,
                int position, int blink, WINDOW *owner, int defaultbutton, const SEMITOOLTIPOPTIONS &options);
    // Hides the popup with its animation and destroys it.
    virtual ~SEMITOOLTIP();
    // Ends the blinking (the call stopped ringing).
    virtual void StopBlinking();

private:
    void *pWindow;   // the window (Windows), NULL elsewhere

    SEMITOOLTIP(const SEMITOOLTIP &);
    SEMITOOLTIP &operator=(const SEMITOOLTIP &);
};
