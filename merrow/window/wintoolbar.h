// NEWTOOLBAR: the main window's toolbar, drawn entirely by the program
// through its MEMORYBITMAP (not the system's toolbar control): icon buttons
// with optional texts, separators, check and radio-group buttons, drop-down
// and split buttons, tooltips taken from the menu, hot-tracking and a
// small/large icon switch remembered in the registry. Clicks reach the owner
// as WM_COMMAND (command id, 0), like menu commands.
//
// The same toolbar makes its owner's menus owner-drawn: text items get the
// icon of the toolbar button with their command id (hidden buttons serve as
// icon sources only). Their texts live in the process-wide gToolbarMenuTexts
// (UTF-8, keyed by the decimal item data: menu number << 16 | command id);
// the owner is subclassed to answer WM_MEASUREITEM and WM_DRAWITEM.
//
// The arithmetic is in toolbarlayout.h. GUI thread only. Windows only.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "merrow/base/osys.h"
#include "merrow/window/toolbarlayout.h"
#include "merrow/window/window.h"
#include "merrow/window/windraw.h"

class MENU;

// The toolbar's window class.
#define NEWTOOLBAR_CLASS "ArvexWinClassNewToolbar"
// The drop-down notification (TBN_DROPDOWN) and the timer that guards it.
#define NEWTOOLBAR_DROPDOWN_TIMER 2
#define NEWTOOLBAR_DROPDOWN_MS    250

// Icon looks (also of the owner-drawn menus).
#define TOOLBAR_LOOK_PLAIN 0
#define TOOLBAR_LOOK_GREY  1
#define TOOLBAR_LOOK_DARK  2

class NEWTOOLBAR : public WINDOW {
public:
    HIMAGELIST ImageList;       // one icon per button, in button order
    HWND Tooltip;
    HFONT Font;                 // the icon-title font, owned
    STRING RegistryPath;        // "<product>\Toolbar<id>" under Software\Arvex
    MENU *pMenu;                // the bound menu, not owned
    WNDPROC OwnerPrevWinProc;   // the owner's procedure before subclassing; NULL when not subclassed
    int NoSubclass;
    MEMORYBITMAP Bitmap;        // all painting goes here first
    TOOLBARBUTTON Buttons[TOOLBAR_MAXBUTTONS];
    MUTEXSEM ExtraIconLock;     // guards the (empty) extra icon list
    int ButtonCount;
    int ImageSize, SmallSize, LargeSize;
    int SizeMenuId;             // 10650
    int DropDownActive;         // a drop-down notification is pending
    int GradientStyle;          // Windows XP or later
    int Painted;
    COLORREF BackColour, LightColour;

    // A child of parent with the id; icons of smallsize or largesize pixels
    // (the registry's "SmallSymbols" decides when they differ, else preferSmall).
    NEWTOOLBAR(HWND parent, int id, int smallsize, int largesize, int prefersmall);
    ~NEWTOOLBAR() override;

    LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) override;

    // Binds the menu; subclasses the owner unless nosubclass; converts the
    // menu to owner-drawn items under the menu number idmenu (not 0 or -1).
    void AttachMenu(MENU *menu, int idmenu, int nosubclass);
    // The button's index; -1 when the toolbar is full (128 buttons).
    int AddButton(int commandid, int style, int iconid, MENU *menu);
    // The same with a label instead of the menu's text.
    int AddButton(int commandid, int style, int iconid, MENU *menu, const wchar_t *wtext);
    // Adds count buttons (command, style and icon of each, texts from the
    // menu) as AddButton one after the other would, with their icons added
    // to the image list in one step and the buttons laid out once. Returns
    // the number added.
    struct BUTTONSPEC {
        int CommandId;
        int Style;
        int IconId;
    };
    int AddButtons(const BUTTONSPEC *buttons, int count, MENU *menu);
    void EnableButton(int commandid, int enable);
    int IsButtonChecked(int commandid);
    void CheckButton(int commandid, int check);
    int SetButtonText(int commandid, const wchar_t *text);
    int SetButtonText8(int commandid, const STRING &text);
    int SetButtonTextFromMenu(int commandid, MENU *menu);
    int FindButton(int commandid);
    // At (0, y), the owner's client width wide and ImageSize + 18 high.
    void Resize(int y);
    int SetImageSize(int size);
    void Layout();

    // Owner-drawn menus.
    int MenuImages(HMENU menu, int idmenu);
    int SubclassOwner(HWND owner, int yes);
    static LRESULT CALLBACK OwnerSubProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    LRESULT OnMenuMessage(HWND owner, UINT msg, WPARAM wparam, LPARAM lparam);
    int MenuItemDrawing(HWND owner, HDC dc, const RECT *rect, int id, ULONG_PTR data, UINT state);

    // Draws w x h pixels at (x, y) in the look on the background colour:
    // draw paints the plain image at (0, 0) of the DC it is given.
    static void DrawInLook(HDC target, int x, int y, int w, int h, int look, COLORREF background,
                           const std::function<void(HDC dc, int x, int y)> &draw);

    // Paints everything into Bitmap (and copies it to the window when copy).
    void PaintAll(BOOL copy);

private:
    void RecomputeColours();
    void RebuildImageList();
    HICON LoadButtonIcon(int iconid, int size);
    // The record, its tool and its text of a new button; its icon (NULL when
    // missing) through icon unless that is NULL. -1 when the toolbar is full.
    int NewButton(int commandid, int style, int iconid, MENU *menu, const wchar_t *wtext, HICON *icon);
    void DrawButton(DRAW &draw, int index);
    void RedrawButton(int index);
    void UpdateToolRects();
    int TextWidth(const WSTRING &text);
    LRESULT OnTooltip(NMTTDISPINFOA *info);
    void OnMouseMove(int x, int y);
    void OnLButton(UINT msg, int x, int y);
    void OnRightClick(int x, int y);
    void WriteSmallSymbols();
    WSTRING LookupMenuText(ULONG_PTR data, BOOL *found);
    int ConvertMenu(HMENU menu, int idmenu);
};
