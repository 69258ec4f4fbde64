// TASKBARICON: the icon of the program in the notification area.
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include "merrow/window/taskbaricon.h"
#include "merrow/base/arvex.h"
#include "merrow/window/controlicons_win32.h"
#include "merrow/window/controllogic.h"
#include "merrow/window/window.h"

namespace {

// Shared by all TASKBARICON objects. While it is NULL, Notify goes to the shell through
// DefaultNotify.
TASKBARICON::NOTIFYFN pfnNotify = NULL;

// Change and delete requests carry the second version of the 8-bit record.
const DWORD kChangeSize = NOTIFYICONDATAA_V2_SIZE;

// The tooltip into the record: at most 126 characters and the terminator.
void CopyTip(NOTIFYICONDATAA *nof, const STRING &tip) {
    // The smaller of the field less its terminator and 126, so that szTip[n] below stays inside
    // the field whatever record size the headers declare.
    const size_t room = sizeof(nof->szTip) - 1 < 126 ? sizeof(nof->szTip) - 1 : 126;
    size_t n = tip.Buffer ? strlen(tip.Buffer) : 0;
    if (n > room)
        n = room;
    if (n)
        memcpy(nof->szTip, tip.Buffer, n);
    // Written on every path: a tooltip without a buffer or with no characters gives an empty
    // string.
    nof->szTip[n] = 0;
}

} // namespace

BOOL TASKBARICON::DefaultNotify(DWORD message, NOTIFYICONDATAA *data) { return Shell_NotifyIconA(message, data); }

TASKBARICON::NOTIFYFN TASKBARICON::SetNotifyFunction(NOTIFYFN fn) {
    NOTIFYFN old = pfnNotify;
    pfnNotify = fn;
    return old;
}

BOOL TASKBARICON::Notify(DWORD message, NOTIFYICONDATAA *data) {
    return pfnNotify ? pfnNotify(message, data) : DefaultNotify(message, data);
}

// Add reads the owner, the ids and the prepared tooltip, so it runs in the body, after all fields
// are set. The resource id starts equal to the icon id; SetIcon changes only the resource id, and
// the shell goes on knowing the icon by IconId.
TASKBARICON::TASKBARICON(HWND owner, UINT iconid, const char *tooltip)
    : UpAndRunning(0), Owner(owner), IconId(iconid), ResourceId((int)iconid),
      Tooltip(PrepareTrayTooltip(tooltip)), Readding(0) {
    Add();
}

TASKBARICON::~TASKBARICON() { Remove(0); }

int TASKBARICON::Add() {
    NOTIFYICONDATAA nof;
    memset(&nof, 0, sizeof(nof));
    nof.cbSize = sizeof(nof);
    nof.hWnd = Owner;
    nof.uID = IconId;
    // The message flag is set in every case, so clicks reach the owner even for an icon without
    // image or tooltip; the other two flags are added only when their field is filled.
    nof.uFlags = NIF_MESSAGE;
    nof.uCallbackMessage = WMU_TRAYICON;
    if (ResourceId != 0) {
        nof.hIcon = CONTROLICONS::Load(ResourceId, 16, 16);
        ARVASSERT(nof.hIcon);
        nof.uFlags |= NIF_ICON;
    }
    if (Tooltip.NotEmpty()) {
        CopyTip(&nof, Tooltip);
        nof.uFlags |= NIF_TIP;
    }
    LogitPrint("TASKBARICON::TASKBARICON about to Shell_NotifyIcon(NIM_ADD, &nof)\n");
    LogitPrint("TASKBARICON::TASKBARICON                (%p, %d, %s)\n", (void *)Owner, ResourceId,
               Tooltip.Buffer ? Tooltip.Buffer : "");
    UpAndRunning = Notify(NIM_ADD, &nof) ? 1 : 0;
    // One immediate second try. After two refusals UpAndRunning stays 0 and nothing here tries
    // again.
    if (!UpAndRunning)
        UpAndRunning = Notify(NIM_ADD, &nof) ? 1 : 0;
    if (!UpAndRunning)
        LogitPrint("TASKBARICON::TASKBARICON UpAndRunning= %d %dL\n", UpAndRunning, (int)GetLastError());
    // The shell keeps its own copy of the image, so the loaded one is freed here, but only after
    // the second try, which uses the same record.
    if (nof.hIcon)
        CONTROLICONS::Destroy(nof.hIcon);
    return UpAndRunning;
}

// Owner and IconId identify the icon to the shell, so they are cleared only after the delete
// request. Recreate passes keep = 1 because the Add that follows needs all the stored fields.
int TASKBARICON::Remove(int keep) {
    NOTIFYICONDATAA nof;
    memset(&nof, 0, sizeof(nof));
    nof.cbSize = kChangeSize;
    nof.hWnd = Owner;
    nof.uID = IconId;
    int ok = Notify(NIM_DELETE, &nof) ? 1 : 0;
    // Cleared whatever the shell answered.
    UpAndRunning = 0;
    if (!keep) {
        Owner = NULL;
        IconId = 0;
        ResourceId = 0;
        Tooltip = STRING("");
    }
    return ok;
}

int TASKBARICON::SetTooltip(const char *text) {
    // Stored before it is sent: if the shell refuses, Recreate adds the icon with the new text.
    Tooltip = PrepareTrayTooltip(text);
    return ShowTooltip();
}

int TASKBARICON::ShowTooltip() {
    NOTIFYICONDATAA nof;
    memset(&nof, 0, sizeof(nof));
    nof.cbSize = kChangeSize;
    nof.hWnd = Owner;
    nof.uID = IconId;
    nof.uFlags = NIF_TIP;
    CopyTip(&nof, Tooltip);
    LogitLevel(5, "TASKBARICON::SetTooltip about to Shell_NotifyIcon(NIM_MODIFY, &nof)\n");
    int ok = Notify(NIM_MODIFY, &nof) ? 1 : 0;
    if (ok)
        LogitLevel(5, "TASKBARICON::SetTooltip returned ok= %d\n", ok);
    else
        LogitPrint("TASKBARICON::SetTooltip returned ok= %d\n", ok);
    // With Readding clear, a refusal leads to Recreate, which calls this method again with
    // Readding set, so the chain ends there. The value returned is that of the first request, 0
    // even when the re-creation worked.
    if (!ok && !Readding)
        Recreate(1);
    return ok;
}

int TASKBARICON::SetIcon(int resid) {
    // Set before the request, so that the Add inside Recreate loads the new image and not the
    // previous one.
    ResourceId = resid;
    NOTIFYICONDATAA nof;
    memset(&nof, 0, sizeof(nof));
    nof.cbSize = kChangeSize;
    nof.hWnd = Owner;
    nof.uID = IconId;
    nof.uFlags = NIF_ICON;
    nof.hIcon = CONTROLICONS::Load(resid, 16, 16);
    ARVASSERTINFO(nof.hIcon, "idicon=%d", resid);
    LogitLevel(5, "TASKBARICON::SetIcon about to Shell_NotifyIcon(NIM_MODIFY, &nof)\n");
    int ok = Notify(NIM_MODIFY, &nof) ? 1 : 0;
    if (ok)
        LogitLevel(5, "TASKBARICON::SetIcon returned ok= %d\n", ok);
    else
        LogitPrint("TASKBARICON::SetIcon returned ok= %d\n", ok);
    // Freed before a possible Recreate, whose Add loads an image of its own.
    if (nof.hIcon)
        CONTROLICONS::Destroy(nof.hIcon);
    if (!ok && !Readding)
        Recreate(1);
    return ok;
}

int TASKBARICON::SetBalloon(int iconkind, const char *title, const char *text, int timeout) {
    NOTIFYICONDATAA nof;
    memset(&nof, 0, sizeof(nof));
    nof.cbSize = kChangeSize;
    nof.hWnd = Owner;
    nof.uID = IconId;
    nof.uFlags = NIF_INFO;
    nof.dwInfoFlags = (DWORD)iconkind;
    nof.uTimeout = timeout == -1 ? 10 : (UINT)timeout;
    // At most 63 and 255 characters: the record's fields less the terminator.
    snprintf(nof.szInfoTitle, sizeof(nof.szInfoTitle), "%s", title ? title : "");
    snprintf(nof.szInfo, sizeof(nof.szInfo), "%s", text ? text : "");
    LogitPrint("TASKBARICON::SetBalloon about to Shell_NotifyIcon(NIM_MODIFY, &nof)\n");
    int ok = Notify(NIM_MODIFY, &nof) ? 1 : 0;
    LogitPrint("TASKBARICON::SetBalloon returned ok= %d\n", ok);
    // The re-creation brings back icon and tooltip only; the balloon is not sent again, and the
    // caller sees 0.
    if (!ok && !Readding)
        Recreate(1);
    return ok;
}

// Without force, ShowTooltip serves as the probe: if the shell accepts it the icon is still there
// and Remove and Add are skipped. The last ShowTooltip gives the result in both cases.
int TASKBARICON::Recreate(int force) {
    // A failure inside the re-creation must not start another one.
    int outer = Readding;
    Readding = 1;
    // The stored tooltip is prepared already: it goes to the shell as it is.
    if (force || !ShowTooltip()) {
        Remove(1);
        Add();
    }
    int ok = ShowTooltip();
    // Puts back the value found on entry, so that later failures can start a re-creation again.
    Readding = outer;
    return ok;
}
