// The soft phone: a telephone window on the PC's sound devices for the ISDN
// line and the router's internet telephony, with short dials and call-list
// entries for its calls.
//
// What is here is what the application core calls. The bodies are stand-ins
// until the call services bring the phone: no window, no device; each call is
// logged.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/hashlist.h"
#include "merrow/base/strings.h"

class APPCORE;
class CALLERS;

class ISDNPHONE {
public:
    // The APP, the address book, the own numbers (none owned), the
    // outside-line prefix, the own number calls go out from and the own
    // numbers it rings for ("|" list, "*" all).
    ISDNPHONE(APPCORE *app, CALLERS *callers, HASHLIST *targets, const char *outsideline, const char *ownnumber,
              const char *targetlist);
    virtual ~ISDNPHONE();
    // The wave input and output device names (empty: the default device).
    virtual void SetSoundDevices(const char *recorddevice, const char *playdevice);
    // Shows the window (out of the tray) with the number in its field; with
    // a number it dials.
    virtual void ShowWithNumber(const char *number);
    // The tray icon again after the taskbar was re-created (only while hidden).
    virtual void AddTrayIcon();
    // Takes the tray icon away (end of a session in service mode).
    virtual void RemoveTrayIcon();
    // The info line's text (any thread).
    virtual void SetDisplayText(const char *text);
    // The short-dial buttons again after the address book changed.
    virtual void UpdateShortDials();
    // Non-zero while a call is being set up or connected.
    virtual int IsCallOpen();

private:
    ISDNPHONE(const ISDNPHONE &);
    ISDNPHONE &operator=(const ISDNPHONE &);
};
