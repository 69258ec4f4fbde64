// The application object and the GUI thread's message loop.
//
// A program's main function makes one object of its subclass of APPLICATION,
// names its accelerator table and main window class with SetAccelerator and
// calls Run. Run first hands APPLICATION_OPEN to the object, then dispatches
// the thread's messages until WM_QUIT. The main window's accelerators apply
// only while a window of the main window class is the active window, and the
// thread message APPLICATION_EVENTMESSAGE (wParam: event code, lParam: its
// argument) reaches OnApplicationEvent without being dispatched.
#pragma once

#include <stdint.h>

#include "merrow/base/unicode.h"

// Event codes of APPLICATION::OnApplicationEvent.
#define APPLICATION_OPEN   1   // create the main window
#define APPLICATION_REOPEN 2   // show the existing main window

// The private thread message of the application object (WM_USER + 249).
#define APPLICATION_EVENTMESSAGE 0x4F9

class APPLICATION {
public:
    int *pArgc;                 // the main function's argument count, as given
    char **Argv;                // the main function's argument array
    WSTRING MainWindowClass;    // empty until SetAccelerator
    int IdAccelerator;          // resource id of the accelerator table; 0: none
    int QuitCode;               // the exit code that the WM_QUIT ending Run carried

    // The one live application object; NULL when none.
    static APPLICATION *pCurrentInstance;

    APPLICATION(int *pargc, char **argv);

    // Slot 0: handles an event (APPLICATION_OPEN, APPLICATION_REOPEN or a code
    // that came with APPLICATION_EVENTMESSAGE). reserved and reservedptr are
    // always 0. Every program overrides it; this default reports and returns 0.
    virtual int OnApplicationEvent(int event, unsigned int reserved, intptr_t argument, void *reservedptr);
    // Slot 1. The subclass deletes its main window before.
    virtual ~APPLICATION();

    // The accelerator table (resource id in the resource module) and the
    // class name of the main window (code page 1252 text).
    void SetAccelerator(int idaccel, const char *mainclass);

    // The message loop; returns 0 when WM_QUIT arrived.
    int Run();

private:
    APPLICATION(const APPLICATION &);
    APPLICATION &operator=(const APPLICATION &);
};
