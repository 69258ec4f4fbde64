// STATUSBAR: the system's status bar with a dynamic part and owned icons.
#include <windows.h>
#include <commctrl.h>

#include <string.h>

#include "merrow/window/statusbar.h"
#include "merrow/base/arvex.h"
#include "merrow/window/controlicons_win32.h"
#include "merrow/window/controllogic.h"

#define ARRAYMAX(a) ((int)(sizeof(a) / sizeof((a)[0])))

// The icon table must start zeroed, because DestroyIcon and the destructor take every non-null
// slot for an icon this object owns. PartCount 0 means no parts are set, and Resize then only
// moves the control.
STATUSBAR::STATUSBAR(HWND parent, int id) : WINDOW(), PartCount(0) {
    memset(Parts, 0, sizeof(Parts));
    memset(Icons, 0, sizeof(Icons));
    hWnd = CreateStatusWindowA(WS_CHILD, "", parent, (UINT)id);
    Id = id;
    AutoDestroy = 1;
}

STATUSBAR::~STATUSBAR() {
    for (int i = 0; i < ARRAYMAX(Icons); i++)
        DestroyIcon(i);
}

void STATUSBAR::DestroyIcon(int part) {
    if (Icons[part]) {
        CONTROLICONS::Destroy(Icons[part]);
        // A destroyed handle must not stay: the system may give it to the
        // next icon, which a later SetIcon or the destructor would destroy.
        Icons[part] = NULL;
    }
}

int STATUSBAR::SetParts(int count, const int *widths) {
    int nparts = count;
    ARVASSERT(nparts<ARRAYMAX(this->Parts));
    ARVASSERT(nparts>1);
    // Accepts 2 up to one less than the array size. A refused call returns before PartCount or
    // Parts change, so the current layout stays.
    if (nparts >= ARRAYMAX(this->Parts) || nparts <= 1 || !widths)
        return 0;
    int old = PartCount;
    PartCount = nparts;
    memset(Parts, 0, sizeof(Parts));
    memcpy(Parts, widths, sizeof(int) * (size_t)nparts);
    Resize();
    // Going from 4 parts to 2 frees icons 2 and 3. This comes after Resize, when the control no
    // longer has those parts to draw.
    for (int i = nparts; i < old; i++)
        DestroyIcon(i);
    return 1;
}

void STATUSBAR::Resize() {
    int width = (int)GetParent().GetClientSize().cx;
    RECT r;
    GetWindowRect(&r);
    // The control docks itself at the bottom with the parent's width.
    Move(r.left, r.top, r.left + width, r.bottom);
    if (PartCount < 2)
        return;
    int edges[STATUSBAR_MAXPARTS + 1];
    int dyna = StatusBarEdges(Parts, PartCount, width, edges);
    ARVASSERT(dyna!=-1);
    ::SendMessageA(hWnd, SB_SETPARTS, (WPARAM)PartCount, (LPARAM)edges);
}

void STATUSBAR::SetSinglePart() {
    // A right edge of -1 lets the part run to the end of the bar. Icon 0 is kept, since part 0
    // remains.
    int edge = -1;
    ::SendMessageA(hWnd, SB_SETPARTS, 1, (LPARAM)&edge);
    PartCount = 0;
    for (int i = 1; i < ARRAYMAX(Icons); i++)
        DestroyIcon(i);
}

// Asks the control, so a single-part bar gives 1 while PartCount is 0.
int STATUSBAR::GetPartCount() { return (int)::SendMessageA(hWnd, SB_GETPARTS, 0, 0); }

BOOL STATUSBAR::SetText(const char *text, int part) {
    return (BOOL)::SendMessageA(hWnd, SB_SETTEXTA, (WPARAM)part, (LPARAM)(text ? text : ""));
}

BOOL STATUSBAR::SetIcon(int resid, int part) {
    ARVASSERT(part>=0 && part<ARRAYMAX(this->Icons));
    if (part < 0 || part >= ARRAYMAX(Icons))
        return FALSE;
    // The old icon is destroyed only after SB_SETICON has replaced it, so the control never holds
    // a dead handle. A resid of -1 sends NULL, which removes the icon.
    HICON old = Icons[part];
    Icons[part] = resid != -1 ? CONTROLICONS::Load(resid, 16, 16) : NULL;
    BOOL ok = (BOOL)::SendMessageA(hWnd, SB_SETICON, (WPARAM)part, (LPARAM)Icons[part]);
    if (old)
        CONTROLICONS::Destroy(old);
    return ok;
}
