// The small icons of the list view, the status bar and the tray icon.
#include "merrow/window/controlicons_win32.h"

#include "merrow/base/arvex.h"

#include <stdlib.h>
#include <string.h>

namespace {
// NULL stands for the default function. Load and Destroy test their pointer on each call, so a
// replacement takes effect at once, and one can be replaced without the other.
CONTROLICONS::LOADFN pfnLoad = NULL;
CONTROLICONS::DESTROYFN pfnDestroy = NULL;
} // namespace

// The resource module is asked first, so its icon wins when both modules have the id. LR_SHARED is
// not given, so each handle belongs to the caller, who has to destroy it.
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

namespace {

// 1 when the icon has a colour bitmap of cx by cy; its bitmaps in info.
int StripFits(HICON icon, int cx, int cy, ICONINFO *info) {
    memset(info, 0, sizeof(*info));
    if (!GetIconInfo(icon, info))
        return 0;
    BITMAP colour, mask;
    // Both bitmaps must have the exact cell size, since BitBlt copies without scaling: a smaller
    // one would leave part of its cell unfilled, a larger one would be cropped. A monochrome icon
    // fails here because it has no colour bitmap.
    int ok = info->hbmColor && info->hbmMask && GetObjectA(info->hbmColor, sizeof(colour), &colour) &&
             GetObjectA(info->hbmMask, sizeof(mask), &mask) && colour.bmWidth == cx && colour.bmHeight == cy &&
             mask.bmWidth == cx && mask.bmHeight == cy;
    return ok;
}

void FreeIconInfo(ICONINFO *info) {
    if (info->hbmColor)
        DeleteObject(info->hbmColor);
    if (info->hbmMask)
        DeleteObject(info->hbmMask);
    memset(info, 0, sizeof(*info));
}

// Adds the n icons of infos through one strip; 0 when the strip could not
// be made (nothing added then).
int AddStrip(HIMAGELIST list, const ICONINFO *infos, int n, int cx, int cy) {
    HDC screen = GetDC(NULL);
    HDC target = CreateCompatibleDC(screen);
    HDC source = CreateCompatibleDC(screen);
    BITMAPINFO bi;
    memset(&bi, 0, sizeof(bi));
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = cx * n;
    bi.bmiHeader.biHeight = cy;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HBITMAP colour = target && source ? CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0) : NULL;
    HBITMAP mask = colour ? CreateBitmap(cx * n, cy, 1, 1, NULL) : NULL;
    ReleaseDC(NULL, screen);
    int added = 0;
    if (colour && mask) {
        // The bits as they are, alpha included: the list reads them as it
        // reads an icon's own bitmaps.
        HGDIOBJ oldtarget = SelectObject(target, colour);
        HGDIOBJ oldsource = SelectObject(source, infos[0].hbmColor);
        for (int i = 0; i < n; i++) {
            SelectObject(source, infos[i].hbmColor);
            BitBlt(target, i * cx, 0, cx, cy, source, 0, 0, SRCCOPY);
        }
        SelectObject(target, mask);
        for (int i = 0; i < n; i++) {
            SelectObject(source, infos[i].hbmMask);
            BitBlt(target, i * cx, 0, cx, cy, source, 0, 0, SRCCOPY);
        }
        // The icons' bitmaps and the strips must be out of both DCs before ImageList_Add reads the
        // strips and before anything is deleted: a bitmap still selected into a DC cannot be used
        // freely.
        SelectObject(source, oldsource);
        SelectObject(target, oldtarget);
        // ImageList_Add returns the index of the first new image, not how many it cut from the
        // strip, so the number is taken from the growth of the list.
        int before = ImageList_GetImageCount(list);
        if (ImageList_Add(list, colour, mask) != -1)
            added = ImageList_GetImageCount(list) - before;
    }
    if (colour)
        DeleteObject(colour);
    if (mask)
        DeleteObject(mask);
    if (source)
        DeleteDC(source);
    if (target)
        DeleteDC(target);
    return added;
}

} // namespace

// Runs of fitting icons go through AddStrip and the others through ImageList_AddIcon, from front
// to back, which keeps the order. For fit, fit, misfit, fit the list gets a strip of two, a single
// icon and a strip of one.
int CONTROLICONS::AddToImageList(HIMAGELIST list, const HICON *icons, int count, int cx, int cy) {
    if (!list || !icons || count <= 0)
        return 0;
    ICONINFO *infos = (ICONINFO *)calloc((size_t)count, sizeof(ICONINFO));
    int added = 0;
    int i = 0;
    while (i < count) {
        // The longest run of icons that fit the strip from i on.
        int n = 0;
        while (infos && i + n < count && StripFits(icons[i + n], cx, cy, &infos[i + n]))
            n++;
        if (n > 0) {
            int got = AddStrip(list, infos + i, n, cx, cy);
            // When the strip added nothing, its icons are added one by one here in the same order.
            // After a strip that worked, the loop just frees their bitmaps.
            for (int k = i; k < i + n; k++) {
                if (!got && ImageList_AddIcon(list, icons[k]) != -1)
                    added++;
                FreeIconInfo(&infos[k]);
            }
            added += got;
            i += n;
            continue;
        }
        if (infos)
            FreeIconInfo(&infos[i]);
        if (ImageList_AddIcon(list, icons[i]) != -1)
            added++;
        i++;
    }
    free(infos);
    return added;
}

// Registering DefaultLoad itself still counts as replaced, because the pointer is then not NULL.
// AddResourceIcons calls neither function, so a caller can ask here first whether it may be used.
BOOL CONTROLICONS::IsDefault() { return pfnLoad == NULL && pfnDestroy == NULL; }

namespace {

// The RT_ICON image of group resid that LoadImage picks at cx by cy, from
// the first module that has the group; NULL when none has it.
const BITMAPINFOHEADER *ResourceIcon(int resid, int cx, int cy, DWORD *size) {
    HMODULE modules[2] = {(HMODULE)ARVEXAPP::GetResourceModule(), (HMODULE)ARVEXAPP::GetProgramInstance()};
    // The search ends at the first module that has the group. If the directory or the image cannot
    // be read there, the result is NULL and the next module is not tried.
    for (HMODULE module : modules) {
        if (!module)
            continue;
        HRSRC group = FindResourceA(module, MAKEINTRESOURCEA((WORD)(resid & 0xFFFF)), MAKEINTRESOURCEA(14));
        if (!group)
            continue;
        HGLOBAL groupdata = LoadResource(module, group);
        PBYTE directory = groupdata ? (PBYTE)LockResource(groupdata) : NULL;
        if (!directory)
            return NULL;
        // Picks the best match in the group for cx by cy, which need not have exactly that size;
        // AddResourceIcons therefore checks the header it gets.
        int iconid = LookupIconIdFromDirectoryEx(directory, TRUE, cx, cy, LR_DEFAULTCOLOR);
        HRSRC icon = iconid ? FindResourceA(module, MAKEINTRESOURCEA((WORD)iconid), MAKEINTRESOURCEA(3)) : NULL;
        HGLOBAL icondata = icon ? LoadResource(module, icon) : NULL;
        const BITMAPINFOHEADER *header = icondata ? (const BITMAPINFOHEADER *)LockResource(icondata) : NULL;
        *size = icon ? SizeofResource(module, icon) : 0;
        return header;
    }
    return NULL;
}

} // namespace

int CONTROLICONS::AddResourceIcons(HIMAGELIST list, const int *ids, int count, int cx, int cy) {
    if (!list || !ids || count <= 0 || cx <= 0 || cy <= 0)
        return -1;
    // Rows of the strip: 32-bit colour, and the 1-bit mask padded to whole
    // 32-bit words; both bottom-up, as in the resources.
    const int colourrow = cx * count * 4;
    // With cx = 16 and count = 3 a colour row takes 48 * 4 = 192 bytes, a mask row (48 + 31) / 32
    // = 2 words or 8 bytes, and the mask row of one icon 1 word or 4 bytes.
    const int maskrow = ((cx * count + 31) / 32) * 4;
    const int iconmaskrow = ((cx + 31) / 32) * 4;
    BYTE *colour = (BYTE *)calloc((size_t)colourrow, (size_t)cy);
    BYTE *mask = (BYTE *)calloc((size_t)maskrow, (size_t)cy);
    int ok = colour && mask;
    for (int i = 0; ok && i < count; i++) {
        DWORD size = 0;
        const BITMAPINFOHEADER *h = ResourceIcon(ids[i], cx, cy, &size);
        // The height in an icon's header counts colour rows and mask rows together, hence 2 * cy.
        // The size test ensures that both blocks lie within the resource before they are read. One
        // icon that fails makes the whole call return -1.
        ok = h && size >= sizeof(BITMAPINFOHEADER) && h->biSize == sizeof(BITMAPINFOHEADER) && h->biWidth == cx &&
             h->biHeight == 2 * cy && h->biPlanes == 1 && h->biBitCount == 32 && h->biCompression == BI_RGB &&
             size >= sizeof(BITMAPINFOHEADER) + (DWORD)(cx * 4 * cy) + (DWORD)(iconmaskrow * cy);
        if (!ok)
            break;
        const BYTE *xorbits = (const BYTE *)(h + 1);
        const BYTE *andbits = xorbits + cx * 4 * cy;
        for (int y = 0; y < cy; y++) {
            memcpy(colour + (size_t)y * colourrow + (size_t)i * cx * 4, xorbits + (size_t)y * cx * 4, (size_t)cx * 4);
            for (int x = 0; x < cx; x++) {
                // The leftmost pixel is the top bit of a byte. With cx = 16, pixel x = 3 of icon i
                // = 1 comes from byte 0 of its row, shifted by 4, and goes to bit 19 of the strip:
                // byte 2, value 0x80 >> 3 = 0x10.
                int bit = (andbits[(size_t)y * iconmaskrow + x / 8] >> (7 - x % 8)) & 1;
                int to = i * cx + x;
                if (bit)
                    mask[(size_t)y * maskrow + to / 8] |= (BYTE)(0x80 >> (to % 8));
            }
        }
    }
    int added = -1;
    if (ok) {
        // BITMAPINFO has room for one colour entry, but the 1-bit mask needs two.
        struct {
            BITMAPINFOHEADER Header;
            RGBQUAD Colours[2];
        } bi;
        memset(&bi, 0, sizeof(bi));
        bi.Header.biSize = sizeof(bi.Header);
        bi.Header.biWidth = cx * count;
        bi.Header.biHeight = cy;
        bi.Header.biPlanes = 1;
        bi.Header.biBitCount = 32;
        bi.Header.biCompression = BI_RGB;
        HDC screen = GetDC(NULL);
        void *bits = NULL;
        HBITMAP colourbitmap = CreateDIBSection(screen, (BITMAPINFO *)&bi, DIB_RGB_COLORS, &bits, NULL, 0);
        if (colourbitmap && bits)
            memcpy(bits, colour, (size_t)colourrow * cy);
        HBITMAP maskbitmap = CreateBitmap(cx * count, cy, 1, 1, NULL);
        // The header is reused for the mask. Colour 0 is still black from the memset and colour 1
        // becomes white, so a set bit arrives as a set bit in the monochrome bitmap.
        bi.Header.biBitCount = 1;
        bi.Colours[1].rgbRed = bi.Colours[1].rgbGreen = bi.Colours[1].rgbBlue = 255;
        int masked = maskbitmap && SetDIBits(screen, maskbitmap, 0, (UINT)cy, mask, (BITMAPINFO *)&bi, DIB_RGB_COLORS) == cy;
        ReleaseDC(NULL, screen);
        if (colourbitmap && bits && masked) {
            int before = ImageList_GetImageCount(list);
            if (ImageList_Add(list, colourbitmap, maskbitmap) != -1)
                added = ImageList_GetImageCount(list) - before;
        }
        if (colourbitmap)
            DeleteObject(colourbitmap);
        if (maskbitmap)
            DeleteObject(maskbitmap);
    }
    free(colour);
    free(mask);
    return added;
}
