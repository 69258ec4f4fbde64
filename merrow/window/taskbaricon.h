// TASKBARICON: one icon with a tooltip in the notification area of the task
// bar, kept there: it changes the icon and the tooltip and adds the icon
// again when the shell has lost it. After a shell restart ("TaskbarCreated",
// which the owner watches) the owner calls Recreate; a failed change does it
// by itself, once.
//
// Clicks on the icon reach the owner window as WMU_TRAYICON (wParam: the
// icon id, lParam: the mouse message). GUI thread of the owner only.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "merrow/base/strings.h"

class TASKBARICON {
public:
    int UpAndRunning;   // the result of the last add; non-zero while the icon is shown
    HWND Owner;         // receives WMU_TRAYICON
    UINT IconId;        // the notification's identifier
    int ResourceId;     // the icon's resource id (0: no image)
    STRING Tooltip;     // prepared: every "&" as "&&&", at most 63 characters
    int Readding;       // set while a failed change re-creates the icon

    // Adds the icon (resource id = icon id) with the tooltip.
    TASKBARICON(HWND owner, UINT iconid, const char *tooltip);
    // Removes the icon.
    ~TASKBARICON();

    // Adds the icon with the stored resource id and tooltip; UpAndRunning.
    int Add();
    // Deletes the icon; without keep it also forgets owner, id, resource id
    // and tooltip. The shell's result.
    int Remove(int keep);
    // The shell's result; a failure re-creates the icon once.
    int SetTooltip(const char *text);
    int SetIcon(int resid);
    // A balloon tip over the icon: iconkind the shell's NIIF_ value, title
    // at most 63 and text at most 255 characters (longer ones are cut),
    // timeout the shell's time-out value, 10 for -1. The shell's result; when
    // it refuses, the icon is added again (once, as for the other changes).
    int SetBalloon(int iconkind, const char *title, const char *text, int timeout);
    // Puts the icon back with its tooltip (force: even when the shell still
    // has it); the result of setting the tooltip.
    int Recreate(int force);

    // The function that carries the requests to the shell; tests put one of
    // their own in front of the shell's. NULL brings Shell_NotifyIconA back.
    // Returns the function set before (NULL for the shell's).
    typedef BOOL (*NOTIFYFN)(DWORD message, NOTIFYICONDATAA *data);
    static NOTIFYFN SetNotifyFunction(NOTIFYFN fn);
    static BOOL DefaultNotify(DWORD message, NOTIFYICONDATAA *data);

private:
    // The stored tooltip to the shell, with the re-creation on failure.
    int ShowTooltip();
    static BOOL Notify(DWORD message, NOTIFYICONDATAA *data);

    TASKBARICON(const TASKBARICON &);
    TASKBARICON &operator=(const TASKBARICON &);
};
