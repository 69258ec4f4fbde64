// Seams between the library and the windowing framework: the one place where
// the functions that every message loop and every dispatching wait of the
// library use are registered.
//
//   PreTranslateMessage   sees every message of the application's loop and of
//                         the modal dialog loop first; the help file registers
//                         HELPFILE::PreTranslateMessage here when it is made.
//                         Default: takes no message.
//   ProcessMessages(n)    dispatches up to n queued messages of the calling
//                         thread: WINDOW::WinProcessMessages, OSYS::
//                         WinProcessMessages and the dispatching wait come here.
//                         Default: a WM_QUIT ends it and is posted again (it
//                         belongs to the thread's loop); application events
//                         (APPLICATION_EVENTMESSAGE) stay queued for the
//                         application's loop. Returns n minus the number
//                         dispatched.
//   WaitForSingleObject   waits for a handle while the calling thread's
//                         windows are served: WINDOW::WinWaitForSingleObject,
//                         OSYS::WinWaitForSingleObject, EVENTSEM::WinWait, the
//                         locks bound to the GUI thread and the wave device.
//                         Default: one deadline for the whole wait; batches of
//                         at most 10 messages through ProcessMessages; messages
//                         left after a full batch are taken at once; after a
//                         WM_QUIT the rest of the wait dispatches nothing.
//                         Returns the system's wait result.
//   ShowMessageBox        the message boxes of the library. Default: the
//                         system's message box.
// Every setter takes NULL to bring the default back and returns the function
// registered before (NULL for the default). Tests register recording
// functions here. Register and call on the GUI thread.
#pragma once

struct tagMSG;

class WINSEAMS {
public:
    // 1 when the function took the message (it is then not dispatched).
    typedef int (*PRETRANSLATEFN)(struct tagMSG *msg);
    // n minus the number of messages dispatched.
    typedef int (*PROCESSMESSAGESFN)(int n);
    // milliseconds -1: no limit. Returns the system's wait result
    // (WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_FAILED ...).
    typedef unsigned long (*WAITFN)(void *handle, int milliseconds);
    // owner: a window handle or NULL; style: the system's MB_* flags.
    // Returns the button's id.
    typedef int (*MESSAGEBOXFN)(void *owner, const char *text, const char *title, unsigned int style);

    static PRETRANSLATEFN SetPreTranslateMessage(PRETRANSLATEFN fn);
    static PROCESSMESSAGESFN SetProcessMessages(PROCESSMESSAGESFN fn);
    static WAITFN SetWaitForSingleObject(WAITFN fn);
    static MESSAGEBOXFN SetMessageBox(MESSAGEBOXFN fn);

    static int PreTranslateMessage(struct tagMSG *msg);
    static int ProcessMessages(int n);
    static unsigned long WaitForSingleObject(void *handle, int milliseconds);
    static int ShowMessageBox(void *owner, const char *text, const char *title, unsigned int style);

    // The defaults, for registered functions that add to them.
    static int DefaultProcessMessages(int n);
    static unsigned long DefaultWaitForSingleObject(void *handle, int milliseconds);
};
