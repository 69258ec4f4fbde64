// Counts the icons that the list controls load and destroy (CONTROLICONS):
// the handles alive, what was destroyed, and a failure for every handle
// destroyed that is not alive (destroyed twice, or never loaded here); and
// the pixels of an icon, to tell icons apart.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "merrow/window/controlicons_win32.h"

class ICONCOUNTER {
public:
    ICONCOUNTER() {
        Current = this;
        OldLoad = CONTROLICONS::SetLoad(&Load);
        OldDestroy = CONTROLICONS::SetDestroy(&Destroy);
    }
    ~ICONCOUNTER() {
        CONTROLICONS::SetLoad(OldLoad);
        CONTROLICONS::SetDestroy(OldDestroy);
        Current = NULL;
    }

    std::set<HICON> Live;
    std::vector<HICON> Destroyed;
    int Loads = 0;

private:
    static HICON Load(int resid, int cx, int cy) {
        HICON icon = CONTROLICONS::DefaultLoad(resid, cx, cy);
        if (Current && icon) {
            Current->Loads++;
            Current->Live.insert(icon);
        }
        return icon;
    }
    static BOOL Destroy(HICON icon) {
        if (Current) {
            if (!Current->Live.erase(icon))
                ADD_FAILURE() << "icon " << (void *)icon << " destroyed but not alive";
            else
                Current->Destroyed.push_back(icon);
        }
        return CONTROLICONS::DefaultDestroy(icon);
    }
    static ICONCOUNTER *Current;
    CONTROLICONS::LOADFN OldLoad;
    CONTROLICONS::DESTROYFN OldDestroy;
};

inline ICONCOUNTER *ICONCOUNTER::Current = NULL;

// The pixels of an icon, to tell which icon a request carried.
inline std::vector<BYTE> IconBits(HICON icon) {
    std::vector<BYTE> bits;
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info))
        return bits;
    HDC dc = GetDC(NULL);
    for (HBITMAP bitmap : {info.hbmColor, info.hbmMask}) {
        if (!bitmap)
            continue;
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
        bmi.bmiHeader.biWidth = 16;
        bmi.bmiHeader.biHeight = 16;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        std::vector<BYTE> part(16 * 16 * 4);
        GetDIBits(dc, bitmap, 0, 16, part.data(), &bmi, DIB_RGB_COLORS);
        bits.insert(bits.end(), part.begin(), part.end());
    }
    ReleaseDC(NULL, dc);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return bits;
}
