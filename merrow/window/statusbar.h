// STATUSBAR: the system's status bar at the bottom of a window, in up to
// seven parts, one of which (the dynamic part) takes the width the others
// leave; each part shows a text and a small icon that the object owns.
//
// The bar starts hidden; the owner shows it and calls Resize whenever the
// parent's size changes. GUI thread only; other threads set texts and icons
// through the control's window messages.
#pragma once

#include <windows.h>

#include "merrow/window/window.h"

#define STATUSBAR_MAXPARTS 7

class STATUSBAR : public WINDOW {
public:
    // Part widths in pixels; the one negative width of a layout marks the
    // dynamic part, its absolute value the part's minimum width.
    int Parts[STATUSBAR_MAXPARTS + 1];
    int PartCount;                          // 0: the single-part layout
    HICON Icons[STATUSBAR_MAXPARTS + 1];    // owned, NULL where a part has none

    // The control as a hidden child of the parent with the id.
    STATUSBAR(HWND parent, int id);
    ~STATUSBAR() override;

    // A layout of 2 to 7 parts (other counts are reported and refused); the
    // icons of parts that the layout drops are destroyed. 1 when stored.
    int SetParts(int count, const int *widths);
    // Fits the bar and its parts to the parent's width.
    void Resize();
    // One part over the whole bar; part 0 keeps its icon, the others' icons
    // are destroyed.
    void SetSinglePart();
    int GetPartCount();
    // part: the index combined with the drawing flags (SBT_*).
    BOOL SetText(const char *text, int part);
    // The 16 by 16 icon of the resource id on the part, -1 for none; the
    // part's previous icon is destroyed.
    BOOL SetIcon(int resid, int part);

private:
    void DestroyIcon(int part);
};
