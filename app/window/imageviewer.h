// The fax viewer: a top-level window with a menu, a toolbar and a status
// bar that pages through a fax, zooms it in four modes, rotates it, prints
// a range of pages, copies the page to the clipboard, saves the fax as an
// SFF file and deletes its call record. The client area is the child
// IMAGEVIEWERCHILD, which draws the current page zoomed, scrolled and
// rotated and carries out the commands.
//
// Opening one is a single call:
//
//     new IMAGEVIEWER(image, caption, ownerwindow, recordid);
//
// The viewer takes the image over (any kind: SFF, BMP, TEXT or BASE; NULL
// shows an empty viewer), shows itself and deletes itself, with the image,
// when it is closed; the caller keeps no pointer. Several viewers may be
// open at once; each is independent of the others and of the window that
// opened it.
//
// The layout arithmetic is in imageviewlayout.h. GUI thread only. Windows
// only.
#pragma once

#include <windows.h>

#include "merrow/base/strings.h"
#include "merrow/window/window.h"

class BASEIMAGE;
class MENU;
class NEWTOOLBAR;
class PRINTDEVICE;
class STATUSBAR;
class STRINGARRAY;
class IMAGEVIEWER;

// Window classes and ids.
#define IMAGEVIEWER_CLASS      "ArvexOndelWinClassImageViewer"
#define IMAGEVIEWERCHILD_CLASS "ArvexOndelWinClassImageViewerChild"
#define IMAGEVIEWER_MENUID     3000   // menu and accelerators of the language module
#define IMAGEVIEWER_CHILDID    3001
#define IMAGEVIEWER_TOOLBARID  3002
#define IMAGEVIEWER_STATUSID   3003

// Commands of the menu, the toolbar and the keys.
#define IMAGEVIEWER_CMD_ACTUALSIZE 1101   // view modes 1 to 4: 1100 + mode
#define IMAGEVIEWER_CMD_HALFSIZE   1102
#define IMAGEVIEWER_CMD_WHOLEPAGE  1103
#define IMAGEVIEWER_CMD_FITWIDTH   1104
#define IMAGEVIEWER_CMD_PREVPAGE   1105
#define IMAGEVIEWER_CMD_NEXTPAGE   1106
#define IMAGEVIEWER_CMD_ROTATEHALF 1107
#define IMAGEVIEWER_CMD_ROTATE     1108   // a quarter turn
#define IMAGEVIEWER_CMD_PRINT      1109
#define IMAGEVIEWER_CMD_COPY       1110
#define IMAGEVIEWER_CMD_DELETE     1111
#define IMAGEVIEWER_CMD_SAVEAS     1112
#define IMAGEVIEWER_CMD_CLOSE      1299

// The main window's message that deletes a call record (wParam: its id).
#define IMAGEVIEWER_MSG_DELETECALL 1057

// Status bar parts.
#define IMAGEVIEWER_PART_ACTION  0   // what the viewer is busy with
#define IMAGEVIEWER_PART_CAPTION 1
#define IMAGEVIEWER_PART_ZOOM    2
#define IMAGEVIEWER_PART_PAGE    3

// Registry values under Software\Arvex\<product name>.
#define IMAGEVIEWER_VALUE_MODE     "ImageViewmode"
#define IMAGEVIEWER_VALUE_POSITION "ImageWin"

// The print document's name.
#define IMAGEVIEWER_DOCUMENT "OndelFax Document"

class IMAGEVIEWERCHILD : public CHILDWINDOW {
public:
    MENU *pMenu;                // the frame's menu, for enabling and checking commands
    BASEIMAGE *pImage;          // the fax, BASE kind, owned
    int RecordId;               // the fax's call record; -1: none
    int HPos, VPos;             // scroll positions
    int PageWidth, PageHeight;  // the current page as shown (after rotation)
    int DisplayWidth, DisplayHeight;
    HDC hPageDC;                // holds the page's bitmap
    HBITMAP hPageBitmap;        // NULL when there is no page to show
    HGDIOBJ hPageDCOld;
    HDC hMonoDC;                // holds the 1-bit copy that is drawn on the screen
    HBITMAP hMonoBitmap;
    HGDIOBJ hMonoDCOld;
    RECT PageRect;              // where the page stands in the window
    int InSize;                 // the size handler runs
    int Mode;                   // IMAGEVIEW_MODE_*; 0 before the first mode command
    int Rotation;               // quarter turns, 0 to 3
    int Page;                   // the current page, from 0
    IMAGEVIEWER *pFrame;
    STATUSBAR *pStatusBar;

    // The child of the frame showing page 0 of the image (taken over).
    IMAGEVIEWERCHILD(IMAGEVIEWER &frame, BASEIMAGE *image, int recordid);
    ~IMAGEVIEWERCHILD() override;

    LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
    int OnCommand(int id) override;
    int OnPaint() override;
    int OnSized() override;
    int OnMouse(UINT msg, int x, int y, int keys) override;
    int OnDropFiles(int count, STRINGARRAY *names) override;

    // Carries out a command; 0 for an unknown one.
    int Command(int id);
    // Whole pages of the fax.
    int PageCount();
    // Draws the client area into the device context as it appears on the
    // screen.
    void Paint(HDC dc);
    // Sizes for the view mode, the scroll bars and the page's rectangle.
    void Recompute();
    // Enables the commands that the fax and the page allow (menu and buttons).
    void UpdateCommands();
    // Replaces the fax by the SFF file; 0 (the fax shown stays) when it
    // cannot be read or has no page that decodes.
    int LoadFile(const char *path);

private:
    void ShowPage(int page);
    void TakeBitmaps();
    void FreeBitmaps();
    void SetMode(int mode);
    void Rotate(int quarters);
    void Print();
    void CopyPage();
    void DeleteFax();
    void SaveAs();
    void ScrollTo(int bar, int position);
    void UpdatePageRect();
    void SetStatus(int part, const char *text);
};

class IMAGEVIEWER : public WINDOW {
public:
    NEWTOOLBAR *pToolbar;
    STATUSBAR *pStatusBar;
    IMAGEVIEWERCHILD *pChild;
    MENU *pMenu;                // the window's menu bar (not owned by the object)
    HACCEL hAccel;              // accelerators 3000

    // The fax image (taken over, any kind; NULL: none), the caption shown in
    // the status bar (NULL or empty: "Unknown"), the window that opens the
    // viewer (not kept) and the fax's call record id (-1: none). Shows the
    // viewer.
    IMAGEVIEWER(BASEIMAGE *image, const char *caption, WINDOW *owner, int recordid);
    ~IMAGEVIEWER() override;

    LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
    int OnCommand(int id) override;
    int OnSized() override;

    // Stores the position, hides the window and deletes the viewer.
    void Close();
    // Runs the accelerators on a key message of the viewer's windows; 1
    // when one took it.
    int TranslateKeys(UINT msg, WPARAM wparam, LPARAM lparam);
    // The product's registry key under Software\Arvex (text 10002).
    static STRING RegistryApp();

    // Viewers open in this process.
    static int OpenCount;
    // The device the print command prints on; NULL: the system's printers.
    // Returns the one set before.
    static PRINTDEVICE *SetPrintDevice(PRINTDEVICE *device);

private:
    void Arrange();
    void Place();
};
