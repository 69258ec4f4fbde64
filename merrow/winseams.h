// Seams between the message loop (winapp_win32.cpp) and the windowing
// framework. The loop and the library call these; the window modules register
// their own functions when they start (WINDOW::WinProcessMessages,
// WINDOW::WinWaitForSingleObject, HELPFILE::PreTranslateMessage, the message
// boxes of the framework). Until then plain defaults serve:
//   PreTranslateMessage   takes no message;
//   ProcessMessages       dispatches the pending messages of the thread; a
//                         WM_QUIT is posted again and ends it (result 0);
//                         application events (APPLICATION_EVENTMESSAGE) stay
//                         queued for the application's loop;
//   WaitForSingleObject   waits for the handle while ProcessMessages keeps the
//                         thread's windows served; the system's wait result;
//   ShowMessageBox        the system's message box.
// Every setter takes NULL to bring the default back and returns the function
// registered before (NULL for the default). Register and call on the GUI
// thread.
#pragma once

struct tagMSG;

class WINSEAMS {
public:
    // 1 when the function took the message (it is then not dispatched).
    typedef int (*PRETRANSLATEFN)(struct tagMSG *msg);
    // 1, or 0 when a WM_QUIT was met (it stays queued).
    typedef int (*PROCESSMESSAGESFN)();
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
    static int ProcessMessages();
    static unsigned long WaitForSingleObject(void *handle, int milliseconds);
    static int ShowMessageBox(void *owner, const char *text, const char *title, unsigned int style);
};
