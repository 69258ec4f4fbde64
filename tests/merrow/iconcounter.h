// Counts the icons that the list controls load and destroy (CONTROLICONS):
// the handles alive, what was destroyed, and a failure for every handle
// destroyed that is not alive (destroyed twice, or never loaded here).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "merrow/controlicons_win32.h"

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
