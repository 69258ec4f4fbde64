// The fax viewer's arithmetic without a window: the page's size on the
// screen in each view mode, the scroll bars, where the page stands in the
// window, the shadow beside it, scrolling by lines, pages and the mouse
// wheel, the status texts and the stored view mode. The viewer's windows
// (imageviewer_win32.cpp) carry their messages to these.
//
// Sizes are pixels; every division is an integer division.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/strings.h"

// View modes: the page at its own size, at half its size, the whole page
// (its height fitted to the window) and its width fitted to the window. 0
// is the mode of a viewer before its first mode command.
#define IMAGEVIEW_MODE_ACTUAL 1
#define IMAGEVIEW_MODE_HALF   2
#define IMAGEVIEW_MODE_PAGE   3
#define IMAGEVIEW_MODE_WIDTH  4
// The mode of a viewer when none (or no valid one) is stored.
#define IMAGEVIEW_MODE_DEFAULT IMAGEVIEW_MODE_PAGE

// The space around the page, half of it on each side.
#define IMAGEVIEW_MARGIN 60

struct IMAGEVIEWSIZE {
    int Width;
    int Height;
};

struct IMAGEVIEWRECT {
    int Left;
    int Top;
    int Right;
    int Bottom;
};

// One scroll bar: the range 0 to Max, the page and the position.
struct IMAGEVIEWAXIS {
    int Max;
    int Page;
    int Position;
};

// The page's size on the screen: mode 1 the page, mode 2 half of it, mode 3
// the client height less the margin with the page's proportions, mode 4 the
// client width less the margin with the page's proportions. A page of width
// or height 0 leaves the proportional size 0; a window smaller than the
// margin gives 0, never a negative size. Any other mode gives 0 by 0.
IMAGEVIEWSIZE ImageViewDisplaySize(int mode, int pagewidth, int pageheight, int clientwidth, int clientheight);

// The largest scroll position of an axis: display + margin - client, at
// least 0.
int ImageViewMaxPosition(int display, int client);
// The position kept within 0 and ImageViewMaxPosition.
int ImageViewClampPosition(int position, int display, int client);
// A scroll bar: range 0 to display + margin - 1, the client size as its
// page, the position clamped.
IMAGEVIEWAXIS ImageViewAxis(int display, int client, int position);

// Whether the page with its margin fits the client on an axis: it is
// centred then and its scroll bar has nothing to move.
int ImageViewFits(int display, int client);
// Where the page stands in the client area: on each axis centred when it
// fits, else at half the margin less the scroll position. Mode 3 centres it
// vertically and mode 4 horizontally whatever the sizes.
IMAGEVIEWRECT ImageViewPageRect(int mode, IMAGEVIEWSIZE display, int clientwidth, int clientheight, int hposition,
                                int vposition);

// The offset of the page's shadow: display width x 16 / page width, at
// least 3.
int ImageViewShadow(int displaywidth, int pagewidth);
// The zoom in percent: display width x 100 / page width; 0 for a page of
// width 0.
int ImageViewPercent(int displaywidth, int pagewidth);

// Scrolling one axis, as the scroll bar asks.
enum IMAGEVIEWSCROLL {
    IMAGEVIEW_LINEBACK,      // a quarter of the client size back
    IMAGEVIEW_LINEFORWARD,   // a quarter of the client size on
    IMAGEVIEW_PAGEBACK,      // the client size back
    IMAGEVIEW_PAGEFORWARD,   // the client size on
    IMAGEVIEW_TOP,
    IMAGEVIEW_BOTTOM,
    IMAGEVIEW_THUMB          // to the thumb's position
};
// The new position, clamped.
int ImageViewScroll(IMAGEVIEWSCROLL how, int position, int display, int client, int thumb);
// The vertical position after the wheel turned by steps (wheel delta / 120,
// positive away from the user, which moves towards the top): steps x a
// quarter of the client height, clamped.
int ImageViewWheel(int position, int steps, int display, int clientheight);

// The page indicator: "$CURRENT" replaced by the page + 1 and "$TOTAL" by
// the page count. A fax without pages shows page 0 of 0.
STRING ImageViewPageText(const STRING &pattern, int page, int count);
// The zoom indicator: "$PERCENT" replaced by the percentage.
STRING ImageViewZoomText(const STRING &pattern, int percent);

// The view mode of a stored value: 4 bytes, little-endian, 1 to 4; any
// other value (another size, another number, none) gives the default mode.
int ImageViewStoredMode(const unsigned char *value, int size);
// The 4 bytes that store a mode.
void ImageViewModeBytes(int mode, unsigned char value[4]);
