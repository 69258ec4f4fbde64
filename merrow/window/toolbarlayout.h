// The toolbar's arithmetic without a window: button records, label texts,
// the layout that drops texts from the right until the buttons fit, radio
// groups, hit tests, the colours derived from the background and the icon
// looks (grey, darkened), and the menu item sizes of the owner-drawn menus.
// NEWTOOLBAR (wintoolbar.h) carries the window messages to these.
//
// Platform-neutral: no system headers.
#pragma once

#include <functional>

#include "merrow/base/unicode.h"

// At most this many buttons per toolbar.
#define TOOLBAR_MAXBUTTONS 128

// TOOLBARBUTTON::State bits.
#define TBB_CHECKED  0x1
#define TBB_ENABLED  0x4
#define TBB_HIDDEN   0x8
#define TBB_HOT      0x40
#define TBB_PRESSED  0x80
#define TBB_CLIPPED  0x200

// TOOLBARBUTTON::Style bits (the system toolbar's values where it has them).
#define TBB_SEPARATOR 0x1
#define TBB_CHECK     0x2
#define TBB_GROUP     0x4
#define TBB_DROPDOWN  0x8
#define TBB_SPLIT     0x800
#define TBB_SHOWTEXT  0x8000
// Any of these makes a button start hidden.
#define TBB_HIDDENSTYLES (0x200 | 0x2000 | 0x10000)

// TOOLBARBUTTON::TextFlags bits.
#define TBB_HASTEXT     0x4
#define TBB_TEXTDROPPED 0x100

// Where the buttons stand (Y of a visible button) and where hidden ones go.
#define TOOLBAR_BUTTONY 8
#define TOOLBAR_HIDDENY (-100)

struct TOOLBARBUTTON {
    int CommandId;            // sent to the owner; the tooltip id
    unsigned int State;       // TBB_CHECKED ...
    unsigned int Style;       // TBB_SEPARATOR ...
    unsigned int TextFlags;   // TBB_HASTEXT, TBB_TEXTDROPPED
    int X, Y, Width;          // from the last layout
    int IconId;
    WSTRING Text;             // the label as shown (ToolbarButtonText)

    // An empty record.
    void Clear();
    BOOL IsVisible() const { return (State & TBB_HIDDEN) == 0; }
    BOOL HasArrow() const { return (Style & (TBB_DROPDOWN | TBB_SPLIT)) != 0; }
    BOOL ShowsText() const { return (TextFlags & TBB_HASTEXT) && !(TextFlags & TBB_TEXTDROPPED); }
};

// The label of a button: every "&" and every "..." removed, everything from
// the first tab on cut off, trailing blanks and tabs trimmed, one blank
// appended.
WSTRING ToolbarButtonText(const WSTRING &text);

// The width of a text in the toolbar font.
typedef std::function<int(const WSTRING &text)> TOOLBARTEXTWIDTH;

// One pass of arranging at the window width: widths, clipped marks, X and
// Y. Buttons that are visible move x on. TRUE when the buttons fit.
BOOL ToolbarArrange(TOOLBARBUTTON *buttons, int count, int windowwidth, int imagesize,
                    const TOOLBARTEXTWIDTH &textwidth);
// The whole layout: every text shown again, then the text of the rightmost
// button still showing one dropped until the buttons fit or no text is left.
// TRUE when they fit.
BOOL ToolbarLayout(TOOLBARBUTTON *buttons, int count, int windowwidth, int imagesize,
                   const TOOLBARTEXTWIDTH &textwidth);

// Checking or unchecking button index (a check button): a group member is
// unchecked only by checking another member of its run of adjacent
// check-group buttons. Returns FALSE for a button without the check style
// (nothing changes then).
BOOL ToolbarCheck(TOOLBARBUTTON *buttons, int count, int index, BOOL check);

// The first button whose area holds the point: an enabled button with the
// point strictly between x - 2 and x + width + 2 and between y - 2 and
// y + imagesize + 2; -1 when none.
int ToolbarButtonAt(const TOOLBARBUTTON *buttons, int count, int x, int y, int imagesize);
// A click at x on a drop-down button, or on the arrow part of a split button.
BOOL ToolbarIsDropDownClick(const TOOLBARBUTTON &button, int x);

// Colours as 0x00BBGGRR.
// Each channel c moved to c + (255 - c) / 2 with the gradient style, else the colour.
unsigned long ToolbarLightColour(unsigned long back, int gradientstyle);
// A checked button without the gradient style: each channel c + (256 - c) * 2 / 5.
unsigned long ToolbarCheckedColour(unsigned long back);
// The grey look of a pixel: one of eight levels 128, 141, ... 225 on all channels.
unsigned long ToolbarGreyPixel(unsigned long colour);
// The darkened look: each channel 255 * (c / 255) ^ (4 / 3).
unsigned long ToolbarDarkPixel(unsigned long colour);
// Per channel (a + b) / 2.
unsigned long ToolbarAverageColour(unsigned long a, unsigned long b);
// Per channel (a + 2 * b) / 3.
unsigned long ToolbarThirdColour(unsigned long a, unsigned long b);

// Owner-drawn menu items: the label (up to the first tab, "&" removed) and
// the shortcut (after the tab, "&" removed; empty when there is no tab).
void MenuItemParts(const WSTRING &text, WSTRING &label, WSTRING &shortcut);
// The item width: label + 16 + shortcut (when there is one) + 39.
int MenuItemWidth(int labelwidth, BOOL hasshortcut, int shortcutwidth);
// The item height: label height + 3, at least 19.
int MenuItemHeight(int labelheight);
// The tooltip form of a text: a tab becomes "  (" and ")" is appended.
WSTRING ToolbarTooltipText(const WSTRING &text);
