// Drawing: DRAW wraps a device context with the rectangle to paint and
// cleans up after itself; MEMORYBITMAP is an off-screen bitmap for painting
// without flicker (windraw_win32.cpp). Only the thread that owns the window
// draws.
//
// Colours are COLORREF values; DRAW_NOCOLOR (-1) means no colour, or the
// default, where stated.
//
// Windows only. TextOut is the system's macro name: the member becomes
// TextOutA wherever windows.h is included, as the system's function does.
#pragma once

#include <windows.h>

#include "merrow/window/window.h"

#define DRAW_NOCOLOR ((COLORREF)-1)

class DRAW {
public:
    HDC hDC;                  // the DC drawn on
    HFONT hFontSave;          // the font before DRAW::SelectFont, NULL when none is saved
    HWND hwndAutoRelease;     // the window whose DC this context obtained
    RECT Rect;                // the area to paint
    HGDIOBJ hObject;          // owned by the context, deleted by the destructor

    // The DC; the rectangle is the window's client rectangle.
    DRAW(HDC hdc, const WINDOW &window);
    DRAW(const PAINTSTRUCT *paint, const WINDOW &window);
    // An explicit rectangle.
    DRAW(HDC hdc, int left, int top, int right, int bottom);
    // The window's own DC (GetDC), released by the context.
    explicit DRAW(const WINDOW &window);
    // Restores a saved font, releases a DC obtained by the context, deletes
    // the owned object.
    virtual ~DRAW();

    void ReleaseDC();
    BOOL SelectFont(HFONT font);
    // The font taken out must be the given one (unless NULL).
    BOOL RestoreFont(HFONT font);
    // length -1: up to the terminating zero. With TA_UPDATECP the current
    // position moves to (x, y) first; pos receives the current position after.
    BOOL TextOut(int x, int y, const char *text, int length = -1, POINT *pos = NULL);
    BOOL TextOutWide(int x, int y, const wchar_t *text, int length = -1, POINT *pos = NULL);
    SIZE GetTextExtentWide(const wchar_t *text, int length = -1);
    SIZE GetTextExtent(const char *text, int length = -1);
    BOOL FillRect(const RECT *rect, COLORREF colour);
    // colour DRAW_NOCOLOR: the current pen. The current position stays.
    BOOL DrawLine(int x1, int y1, int x2, int y2, COLORREF colour);
    // Outline along left, top, right - 1 and bottom - 1; fill (unless
    // DRAW_NOCOLOR) inside it.
    BOOL DrawRectangle(const RECT *rect, COLORREF line, COLORREF fill);
    // mode 2 strongly raised, 1 raised, 0 flat (colour, else the button
    // face), -1 sunken, -2 strongly sunken; edges on left, top, right and
    // bottom; fill: the inside with colour (else the button face).
    BOOL Draw3DFrame(const RECT *rect, int mode, BOOL fill, COLORREF colour);
    BOOL Draw3DFrame(int x, int y, int width, int height, int mode, BOOL fill, COLORREF colour);
    // From a to b, top to bottom (vertical) or left to right; clipped to clip when given.
    BOOL GradientFill(const RECT *rect, COLORREF a, COLORREF b, BOOL vertical, const RECT *clip = NULL);

    // Average character width, height and descent of the selected font; 0
    // when they can't be read.
    BOOL GetTextMetrics(int *width, int *height, int *descent);
    int GetTextFace(char *face, int size);
    BOOL DrawState(HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM datasize, int x, int y, int cx, int cy,
                   UINT flags);
    BOOL InvertRect(const RECT *rect);
    // A one-pixel curve from the current position to (x, y), drawn towards
    // the control point: its inner points lie half-way between the control
    // point and each end. The current position moves to (x, y).
    BOOL CurveTo(int x, int y, int controlx, int controly, COLORREF colour);
    // Outline in pen, filled with fill or hollow for DRAW_NOCOLOR.
    BOOL Ellipse(const RECT *rect, COLORREF pen, COLORREF fill);
    BOOL Polygon(const POINT *points, int count, COLORREF pen, COLORREF fill);
    // Four lines and four corner curves of the radius; with fill, the inside
    // is filled first.
    BOOL RoundFrame(const RECT *rect, int radius, COLORREF colour, COLORREF fill);
    // Clips drawing to the rectangle; NULL removes the clipping.
    BOOL SetClipRect(const RECT *rect);
    // A fixed-pitch font of the modern family: weight 700 (bold) or 400,
    // the character set of the code page; quality -1 non-antialiased, 1
    // ClearType (antialiased before Windows XP), else the default. A face
    // ending in "*" is made bold without it, its width left to the system.
    // The caller deletes the font.
    static HFONT CreateFont(const char *face, int width, int height, BOOL bold, int quality, int codepage);
    // A drop shadow of colour around rect, offset by (dx, dy), from the
    // framework's shadow image (48 x 48, image 10903 of the resource module):
    // the four corners (20 x 20), then the edges in strips of 20 pixels, each
    // cut to its edge; the whole repeated count times, every pass darkening
    // further. The shadow reaches 10 pixels beyond the offset rectangle.
    // Before Windows 2000, or without the image, a plain one-pixel frame of
    // colour around the offset rectangle is drawn instead.
    BOOL Shadow(const RECT *rect, COLORREF colour, int count, int dx, int dy);

private:
    void Init(HDC hdc);
    DRAW(const DRAW &);
    DRAW &operator=(const DRAW &);
};

class MEMORYBITMAP {
public:
    HDC hdcMem;         // memory DC
    HBITMAP hbmMem;     // the bitmap selected into it
    HBITMAP hbmOld;     // the memory DC's bitmap before
    HWND hWnd;          // the window the bitmap belongs to
    int Width, Height;

    // height 0 or less: the window's client size.
    MEMORYBITMAP(const WINDOW &window, int width, int height);
    ~MEMORYBITMAP();

    // Compatible with the DC, else a DIB section of the display's bit count;
    // sizes of 0 become 1.
    static HBITMAP CreateMemoryBitmap(HDC hdc, int width, int height);
    // TRUE when the bitmap was replaced (its content is then undefined).
    BOOL Resize(int width, int height);
    // NULL: the own window.
    BOOL ResizeToWindow(HWND window = NULL);
    BOOL CopyToDC(int x, int y, HDC hdc);
    BOOL CopyToWindow(int x, int y, HWND window = NULL);

private:
    MEMORYBITMAP(const MEMORYBITMAP &);
    MEMORYBITMAP &operator=(const MEMORYBITMAP &);
};
