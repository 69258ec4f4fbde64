// The caller popup's text without a window: its format, its fonts, the one
// routine that measures and draws a line, the painting of the whole picture,
// the window's size and place and its animation. The popup's windows
// (semitooltip_win32.cpp) hand these a canvas on their device context.
//
// The text format. Lines end at line feeds. A line is a row of segments: a
// segment begins at an escape character (27) and reads ESC "[" flags "]"
// text; the text before the first escape is a segment without flags. Before
// anything else, every character 14 becomes ESC "[n]" and every character 15
// ESC "[s]". The flags are single characters in any order:
//
//   n          normal size (the default when neither n nor s is given)
//   s          small size: 9/10 of the normal point size
//   b          bold
//   F=number   text colour (a decimal Windows colour value); "F" alone: none
//   B=number   background colour of the segment's box; "B" alone: none
//   * *=number a button with the number as its id; without one its index in
//              the button table
//   -          a separator line
//
// The text reaches the popup from outside (address-book names, a network
// server): nothing here reads past it. A segment that begins with ESC "["
// but has no "]" is text, escape included; a number after "=" is read as far
// as it goes (an optional sign, then digits; none reads 0) and kept within
// the int range; a colour outside 0 to 0xFFFFFF counts as none. With both n
// and s the size is normal. Characters the flags don't know are left alone.
//
// Colours are Windows colour values: red in the low byte, then green, blue.
//
// Platform-neutral: no system headers.
#pragma once

#include <string>
#include <vector>

#include "merrow/base/strings.h"

// The inlay's four fonts.
#define SEMITOOLTIP_FONT_NORMAL    0
#define SEMITOOLTIP_FONT_BOLD      1
#define SEMITOOLTIP_FONT_SMALL     2
#define SEMITOOLTIP_FONT_SMALLBOLD 3
#define SEMITOOLTIP_FONTS          4

// Room in the button table. Buttons beyond it are drawn but never enter the
// table: a click on them is a click outside any button.
#define SEMITOOLTIP_MAXBUTTONS 32

// No colour given.
#define SEMITOOLTIP_NOCOLOR (-1L)

// The escape character that opens a segment.
#define SEMITOOLTIP_ESC '\033'

// The flags of one segment.
struct SEMITOOLTIPFLAGS {
    int Normal;         // n (also when neither n nor s is given)
    int Small;          // s
    int Bold;           // b
    int Button;         // * or *=number
    int HasButtonId;    // the button has a number
    int ButtonId;       // its number
    int Separator;      // -
    long TextColor;     // F=number, else SEMITOOLTIP_NOCOLOR
    long BackColor;     // B=number, else SEMITOOLTIP_NOCOLOR
};

// One segment: its flags and its text.
struct SEMITOOLTIPSEGMENT {
    int HasFlags;           // it began with ESC "[" and held "]"
    SEMITOOLTIPFLAGS Flags; // with "n" added where neither size is given
    std::string Text;
};

// One box of the button table: the button's rectangle and its id.
struct SEMITOOLTIPBUTTON {
    int Left, Top, Right, Bottom;
    int Id;
};

// ---- the text -------------------------------------------------------------------------------

// The text with every character 14 replaced by ESC "[n]" and every 15 by
// ESC "[s]" (NULL reads as empty).
std::string SemitooltipReplaceSizeCharacters(const char *text);
// The lines of the text, split at line feeds (an empty text is one empty
// line; a text ending in a line feed ends with an empty line).
std::vector<std::string> SemitooltipSplitLines(const std::string &text);
// The segments of a line, split at escape characters: each segment after the
// first gets its escape back; an empty first segment is dropped when others
// follow.
std::vector<std::string> SemitooltipSplitSegments(const std::string &line);
// One segment's flags and text.
SEMITOOLTIPSEGMENT SemitooltipParseSegment(const std::string &segment);
// The font of a segment: small for s without n, bold for b.
int SemitooltipSegmentFont(const SEMITOOLTIPFLAGS &flags);

// ---- fonts and colours ---------------------------------------------------------------------

// The description with "B" inserted after the point size, unless the part
// before "." already says bold.
STRING SemitooltipBoldDescription(const char *description);
// The description with its leading point size replaced by size x 9 / 10;
// one without a leading size stays as it is.
STRING SemitooltipSmallDescription(const char *description);
// Each of red, green and blue of a moved towards b by percent:
// a + (b - a) x percent / 100.
unsigned long SemitooltipMixColour(unsigned long a, unsigned long b, int percent);
// The nine colours of a separator's gradient (k = 0 to 8): the background
// mixed 20 % with black (dark) towards it mixed 70 % with white (light) at
// sin(k x pi / 8) x 100 %, dark at both ends, light in the middle.
void SemitooltipSeparatorColours(unsigned long background, unsigned long colours[9]);

// ---- measuring and drawing ------------------------------------------------------------------

// What the routine needs of a device context.
class SEMITOOLTIPCANVAS {
public:
    virtual ~SEMITOOLTIPCANVAS() {}
    // Selects one of the four fonts (SEMITOOLTIP_FONT_...).
    virtual void SelectFont(int font) = 0;
    // The extent of the text in the selected font.
    virtual void MeasureText(const char *text, int length, int *width, int *height) = 0;
    // The text with a transparent background.
    virtual void DrawText(int x, int y, const char *text, int length, unsigned long colour) = 0;
    // Fills left, top to right, bottom (exclusive).
    virtual void FillBox(int left, int top, int right, int bottom, unsigned long colour) = 0;
    // The outline along left, top, right - 1, bottom - 1, filled inside it
    // unless fill is SEMITOOLTIP_NOCOLOR.
    virtual void OutlineBox(int left, int top, int right, int bottom, unsigned long line, long fill) = 0;
    // Whether the system's gradient fill is there.
    virtual int CanGradient() = 0;
    // A line one pixel high from x1 to x2 at y in eight equal steps, step k
    // going from colours[k] to colours[k + 1].
    virtual void GradientLine(int x1, int x2, int y, const unsigned long colours[9]) = 0;
    // One triangle shaded between the colours of its corners.
    virtual void GradientTriangle(int x0, int y0, unsigned long c0, int x1, int y1, unsigned long c1, int x2, int y2,
                                  unsigned long c2) = 0;
    // A plain line from x1 to x2 at y.
    virtual void PlainLine(int x1, int x2, int y, unsigned long colour) = 0;
};

// What the routine reads and writes of the inlay.
struct SEMITOOLTIPSTATE {
    unsigned long TextColor;
    unsigned long BackColor;
    int HorizontalMargin;
    int VerticalMargin;
    int BlinkCount;         // texts and separators are not drawn while it is odd
    int MouseX, MouseY;     // where the mouse was last seen (-1: not yet)
    int Pressed;            // a mouse button was pressed since the popup appeared
    int Width;              // the inlay's width (separators end near it)
    SEMITOOLTIPBUTTON Buttons[SEMITOOLTIP_MAXBUTTONS];
    int ButtonCount;
    int FillTable;          // this paint enters the buttons into the table
};

// Sets the state to the colours and margins given, nothing seen, no buttons.
void SemitooltipInitState(SEMITOOLTIPSTATE *state, unsigned long textcolor, unsigned long backcolor, int hmargin,
                          int vmargin);

// What the routine did with one segment (for tests and the log).
struct SEMITOOLTIPPIECE {
    int Font;
    std::string Text;
    int X, Y;               // where the segment starts
    int Width, Height;      // w (0 for an empty text) and h
    int ExtraWidth;         // e
    int ExtraHeight;        // p
    int Button, ButtonId;   // a button and the id it has (or would have) in the table
    int Separator;
    unsigned long TextColor;
    long BackColor;
};

// The one routine: measures a line that starts at x, y and, when draw is
// set, draws it; the line's width and height come back. Drawing on a paint
// that fills the table enters each button into it. pieces (may be NULL)
// receives one entry per segment.
void SemitooltipLine(SEMITOOLTIPCANVAS &canvas, SEMITOOLTIPSTATE &state, const std::string &line, int x, int y,
                     int draw, int *width, int *height, std::vector<SEMITOOLTIPPIECE> *pieces = NULL);

// The text's size: a text without a line feed is measured as it is drawn,
// literally in the normal font; any other is the widest line by the sum of
// the lines' heights. The text is the one with 14 and 15 replaced.
void SemitooltipMeasure(SEMITOOLTIPCANVAS &canvas, SEMITOOLTIPSTATE &state, const std::string &text, int *width,
                        int *height);

// The whole picture on a client area of width x height: the background, the
// shaded triangle (where the gradient is there), then the text: a text
// without a line feed literally and centred, any other line by line from
// the margins (less 2 at the top). A paint that starts with an empty button
// table fills it.
void SemitooltipPaint(SEMITOOLTIPCANVAS &canvas, SEMITOOLTIPSTATE &state, const std::string &text, int width,
                      int height);

// The button of the table under x, y: its index, -1 when none.
int SemitooltipButtonAt(const SEMITOOLTIPSTATE &state, int x, int y);

// ---- the window -----------------------------------------------------------------------------

// Where the window of width x height goes in the work area: 1 top left,
// 3 bottom left, 4 bottom right, 5 centred, any other (2) top right.
void SemitooltipPlace(int position, int workleft, int worktop, int workright, int workbottom, int width, int height,
                      int *x, int *y);

// The system's animation flags for showing and hiding and the time in ms by
// the animation code and the position: 0 none; 2 from and to the centre,
// 250 ms; 3 slide and 4 roll, upwards in and downwards out at the bottom
// positions 3 and 4, the other way round elsewhere, 500 ms; any other (1)
// blend, 250 ms.
void SemitooltipAnimation(int animation, int position, unsigned long *showflags, unsigned long *hideflags,
                          int *milliseconds);
