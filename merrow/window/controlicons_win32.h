// The small icons of the list view, the status bar and the tray icon: loaded
// at a given size from the resource module, else from the program module,
// and destroyed by their owner. Both go through replaceable functions, so
// tests can count the handles that live (register and call on the GUI thread).
#pragma once

#include <windows.h>

class CONTROLICONS {
public:
    typedef HICON (*LOADFN)(int resid, int cx, int cy);
    typedef BOOL (*DESTROYFN)(HICON icon);

    // The icon (low 16 bits of resid) at cx by cy; NULL when neither module has it.
    static HICON Load(int resid, int cx, int cy);
    static BOOL Destroy(HICON icon);

    // NULL brings the default back; each returns the function set before
    // (NULL for the default).
    static LOADFN SetLoad(LOADFN fn);
    static DESTROYFN SetDestroy(DESTROYFN fn);

    static HICON DefaultLoad(int resid, int cx, int cy);
    static BOOL DefaultDestroy(HICON icon);
};
