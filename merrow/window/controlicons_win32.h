// The small icons of the list view, the status bar and the tray icon: loaded
// at a given size from the resource module, else from the program module,
// and destroyed by their owner. Both go through replaceable functions, so
// tests can count the handles that live (register and call on the GUI thread).
#pragma once

#include <windows.h>
#include <commctrl.h>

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

    // Adds the icons (cx by cy, none NULL) to the image list in their order,
    // as one ImageList_AddIcon each would: their colour and mask bitmaps are
    // copied side by side into one strip, which the list takes in one step
    // (far cheaper than an icon at a time, under Wine above all). Icons
    // without colour bitmap or of another size go in one at a time. Returns
    // the number added.
    static int AddToImageList(HIMAGELIST list, const HICON *icons, int count, int cx, int cy);
    // Reads the icons (low 16 bits of each id) straight from the resources
    // of the resource module, else the program module, into the list in one
    // step: the image that LoadImage would pick at cx by cy, with its own
    // colour and mask bits, as loading and adding each icon would give. No
    // icon handle is made. Returns -1, with nothing added, when one of them
    // is missing or is not a plain 32-bit image of that size; the caller
    // then adds them one by one. Not for loads that go through a registered
    // function (SetLoad).
    static int AddResourceIcons(HIMAGELIST list, const int *ids, int count, int cx, int cy);
    // 1 when icons are loaded and destroyed by the default functions.
    static BOOL IsDefault();
};
