// The small icons of the list view, the status bar and the tray icon.
#include "merrow/window/controlicons_win32.h"

#include "merrow/base/arvex.h"

namespace {
CONTROLICONS::LOADFN pfnLoad = NULL;
CONTROLICONS::DESTROYFN pfnDestroy = NULL;
} // namespace

HICON CONTROLICONS::DefaultLoad(int resid, int cx, int cy) {
    LPCSTR name = MAKEINTRESOURCEA((WORD)(resid & 0xFFFF));
    HICON icon = (HICON)LoadImageA((HINSTANCE)ARVEXAPP::GetResourceModule(), name, IMAGE_ICON, cx, cy, 0);
    if (!icon)
        icon = (HICON)LoadImageA((HINSTANCE)ARVEXAPP::GetProgramInstance(), name, IMAGE_ICON, cx, cy, 0);
    return icon;
}

BOOL CONTROLICONS::DefaultDestroy(HICON icon) { return icon ? DestroyIcon(icon) : FALSE; }

HICON CONTROLICONS::Load(int resid, int cx, int cy) {
    return pfnLoad ? pfnLoad(resid, cx, cy) : DefaultLoad(resid, cx, cy);
}

BOOL CONTROLICONS::Destroy(HICON icon) { return pfnDestroy ? pfnDestroy(icon) : DefaultDestroy(icon); }

CONTROLICONS::LOADFN CONTROLICONS::SetLoad(LOADFN fn) {
    LOADFN old = pfnLoad;
    pfnLoad = fn;
    return old;
}

CONTROLICONS::DESTROYFN CONTROLICONS::SetDestroy(DESTROYFN fn) {
    DESTROYFN old = pfnDestroy;
    pfnDestroy = fn;
    return old;
}
