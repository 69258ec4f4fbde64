// The control kinds on the CONTROL wrapper of window.h (buttons, edit
// fields, up-down controls, trackbars, list and combo boxes), menus and the
// icons of windows and buttons (wincontrols_win32.cpp).
//
// Setters that a user's click would have made notify the parent the same
// way: CHECKBOX::SetCheck sends BN_CLICKED, LISTCONTROL::Select sends code 1
// (selection changed, also when clearing) and PUSHBUTTON::Click a click, so
// the parent's WINDOW::OnControlEvent and WINDOW::OnPushbutton see them.
//
// Windows only.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"
#include "merrow/window/window.h"

// ---- controls ---------------------------------------------------------------------------

class PUSHBUTTON : public CONTROL {
public:
    // Creates a "Button" with the style plus WS_CHILD, WS_VISIBLE and WS_TABSTOP, no text.
    PUSHBUTTON(HWND parent, int id, DWORD style, int x, int y, int width, int height);
    PUSHBUTTON(HWND parent, int id);
    ~PUSHBUTTON() override;   // destroys the image list of PUSHBUTTON::SetIcon

    // Sends the parent WM_COMMAND (Id, code 0, the button) as a click would.
    void Click();
    // Makes the button the default push button (posting DM_SETDEFID with Id
    // to the parent) or a plain one; 1.
    int SetDefault(BOOL on);
    // The shield mark (room for it: one blank before the caption); BCM_SETSHIELD's result.
    LRESULT SetShield(BOOL on);
    // A 16 x 16 image of the icon left of the caption (BCM_SETIMAGELIST); 0
    // when no image list could be made. The list lives as long as the object.
    int SetIcon(HICON icon);

    HIMAGELIST ImageList;   // NULL until PUSHBUTTON::SetIcon
};

class CHECKBOX : public CONTROL {
public:
    CHECKBOX(HWND parent, int id);
    ~CHECKBOX() override;
    // BM_SETCHECK, then the parent gets BN_CLICKED as if the box was clicked.
    void SetCheck(int state);
    void SetCheckInverted(BOOL flag) { SetCheck(!flag); }
};

class RADIOBUTTON : public CONTROL {
public:
    RADIOBUTTON(HWND parent, int id);
    ~RADIOBUTTON() override;
    // As CHECKBOX::SetCheck.
    void SetCheck(int state);
};

class ENTRYFIELD : public CONTROL {
public:
    ENTRYFIELD(HWND parent, int id);
    ~ENTRYFIELD() override;
    void SetLimit(int characters);            // EM_LIMITTEXT
    void SetSelection(int start, int end);    // EM_SETSEL
    void SetNumeric(BOOL on);                 // ES_NUMBER
    BOOL SetReadOnly(BOOL on);                // EM_SETREADONLY
    void SetWantReturn(BOOL on);              // ES_WANTRETURN
};

class SPINBUTTON : public CONTROL {
public:
    // Creates an up-down control (style plus WS_VISIBLE, UDS_SETBUDDYINT,
    // UDS_ALIGNRIGHT, UDS_ARROWKEYS, UDS_NOTHOUSANDS) bound to the parent's
    // item buddyid, which also places it.
    SPINBUTTON(HWND parent, int id, int buddyid, DWORD style, DWORD exstyle);
    ~SPINBUTTON() override;
    // The range (swapped when high < low); limits the buddy's text to the
    // digits of high (one more with a negative low). Beyond 16 bits it needs
    // the 32-bit messages of common controls 4.71.
    void SetRange(int low, int high);
    int GetPos();
    void SetPos(int value);
};

class SLIDER : public CONTROL {
public:
    SLIDER(HWND parent, int id);
    ~SLIDER() override;
    void SetRange(int minimum, int maximum, BOOL redraw);   // TBM_SETRANGE
    void SetTicFreq(int frequency);                         // TBM_SETTICFREQ
    void SetPos(int position, BOOL redraw);                 // TBM_SETPOS
    void ClearSel(BOOL redraw);                             // TBM_CLEARSEL
};

// A list box or combo box; IsListBox chooses the messages.
class LISTCONTROL : public CONTROL {
public:
    // Creates the control in place of the placeholder item (CONTROL's replace form).
    LISTCONTROL(HWND parent, int id, const char *classname, DWORD style, int placeholderid, const char *text,
                DWORD exstyle);
    LISTCONTROL(HWND parent, int id);
    ~LISTCONTROL() override;

    LRESULT Clear();
    LRESULT DeleteString(int index);
    // index -1 appends.
    LRESULT InsertStringWide(const wchar_t *text, int index);
    LRESULT AddStringWide(const wchar_t *text);
    // The text in the system code page.
    LRESULT InsertString(const char *text, int index);
    // An owner-drawn control (fixed or variable: style bits 0x30) gets the
    // 8-bit pointer itself.
    LRESULT AddString(const char *text);
    // The fields of text split at any of delims; field i at start + i, or
    // appended with start -1; stops at the first missing field.
    void AddStrings(const char *text, const char *delims, int start);
    // The n-th selected index, -1 when none.
    int GetSelection(int n);
    LRESULT FindString(const char *text);
    // Selects (or clears) the index, then notifies the parent with code 1.
    void Select(int index, BOOL on);
    LRESULT SetTopIndex(int index);
    // The item's text; -1: the selected item's; empty when there is none.
    STRING GetItemText(int index);

    int IsListBox;

protected:
    void SetKind();
};

class LISTBOX : public LISTCONTROL {
public:
    // "ListBox" in place of the placeholder: the style plus WS_CHILD,
    // WS_VISIBLE, WS_VSCROLL, WS_TABSTOP, LBS_NOTIFY, WS_EX_CLIENTEDGE.
    LISTBOX(HWND parent, int id, DWORD style, int placeholderid);
    LISTBOX(HWND parent, int id);
    ~LISTBOX() override;

    // Replaces the item's text; its item data stays. FALSE when there is no
    // such item.
    BOOL ReplaceItemText(int index, const char *text);
    // The text of the first item whose item data is data; empty when none.
    STRING TextForData(LPARAM data);
};

// A progress bar ("msctls_progress32") with the range 0 to 100.
class PROGRESSBAR : public CONTROL {
public:
    // Created at the position: the style plus WS_CHILD and WS_VISIBLE.
    PROGRESSBAR(HWND parent, int id, DWORD style, int x, int y, int width, int height);
    // Created in the place of the parent's item placeholderid, which is destroyed.
    PROGRESSBAR(HWND parent, int id, DWORD style, int placeholderid);
    // Attached to the parent's existing item.
    PROGRESSBAR(HWND parent, int id);
    ~PROGRESSBAR() override;

    // PBM_SETPOS; the previous position.
    int SetPosition(int position);
    int GetPosition();

private:
    void SetRange();
};

// Owner-drawn combo-box items with icons: an item of an owner-drawn combo
// box without CBS_HASSTRINGS whose item data is a text "##ICON=<id>##" (the
// 8-bit pointer LISTCONTROL::AddString hands on) is measured 16 x 16 and
// drawn as the icon <id> at 16 x 16 over the highlight colour when selected,
// the window colour otherwise. Windows and dialogs of the framework pass
// their WM_MEASUREITEM and WM_DRAWITEM through it. TRUE when the message was
// such an item's and has been answered.
BOOL HandleIconComboItem(HWND parent, UINT msg, LPARAM lparam);
// The icon id of an item text "##ICON=<id>##"; 0 when the text is none.
int IconComboItemId(const char *text);

class DROPDOWNLIST : public LISTCONTROL {
public:
    DROPDOWNLIST(HWND parent, int id);
    ~DROPDOWNLIST() override;
};

class DROPDOWNCOMBO : public LISTCONTROL {
public:
    DROPDOWNCOMBO(HWND parent, int id);
    ~DROPDOWNCOMBO() override;
};

// ---- menus ------------------------------------------------------------------------------

// MENU::TrackPopup option bits.
#define MENU_RETURNCMD  1   // return the chosen command instead of sending WM_COMMAND
#define MENU_RIGHTALIGN 8   // the menu's right edge at the point

class MENU {
public:
    int Owns;       // 1: loaded by the object, destroyed by it
    HMENU hMenu;    // NULL when none
    HWND hWnd;      // the window whose menu bar this is, NULL otherwise

    // The window's menu bar (not owned).
    explicit MENU(const WINDOW &window);
    // An existing menu (not owned).
    explicit MENU(HMENU menu);
    // Loads the menu (instance -1: the resource module).
    MENU(int menuid, HINSTANCE instance);
    ~MENU();

    int Load(int menuid, HINSTANCE instance);
    int Destroy();
    BOOL EnableItem(int id, BOOL on);
    DWORD CheckItem(int id, BOOL on);
    BOOL HasItemState(int id, UINT state);
    BOOL IsItemEnabled(int id);
    // DeleteMenu by position or command; redraws the window's menu bar.
    BOOL DeleteItem(int idorpos, BOOL byposition);
    // The item's text, empty when none; by command it falls back to the
    // position whose item has the id.
    WSTRING GetMenuItemText(int idorpos, BOOL byposition);
    // The same in the system code page, into text.
    STRING &GetMenuItemText(int idorpos, BOOL byposition, STRING &text);
    // Shows the menu as a pop-up at the point (NULL: the cursor), owned by
    // the window (NULL: none); the system's result (MENU_RETURNCMD: the
    // chosen command, 0 for none). The object's menu stays.
    int TrackPopup(HWND owner, const POINT *point, int options);
    // The position of the item with the command id, -1 when none.
    int FindPosition(int id);
    // Inserts a text item (text NULL: a separator) before the position
    // (-1: at the end).
    BOOL InsertItem(const char *text, int id, int position);
    // Inserts a pop-up item with the sub-menu before the position.
    BOOL InsertSubmenu(const char *text, HMENU submenu, int position);
    BOOL SetItemText(int idorpos, const char *text, BOOL byposition);
    // Removes the item at the position when it is a separator; anything
    // else is reported unless quiet. Redraws the window's menu bar.
    BOOL DeleteMenuItemSeparator(int position, BOOL quiet);
    // The last pop-up when its text without "&" is "Help" or "Hilfe"
    // (either case); NULL otherwise.
    HMENU GetHelpMenu();

private:
    MENU(const MENU &);
    MENU &operator=(const MENU &);
};

// ---- icons --------------------------------------------------------------------------------

// ICON::Attach bits.
#define ICON_SMALL_BIT 1
#define ICON_BIG_BIT   2

class ICON {
public:
    // Empty; an id other than 0 and -1 is loaded; with a window it goes on
    // it as small and big icon.
    ICON(int resourceid = 0, HWND window = NULL);

    virtual ~ICON();                                                        // 0
    // The button's image (BS_ICON or BS_BITMAP); the previous image.
    virtual HANDLE SetButtonImage(HWND parent, int id);                    // 1
    virtual void ClearButtonImage(HWND parent, int id);                    // 2
    virtual void Attach(HWND window, int bits);                            // 3
    virtual void Detach(int bits);                                         // 4
    // Without an instance: the resource module, then the program module;
    // with one: only that module.
    virtual int Load(int resourceid, HINSTANCE instance = NULL);           // 5
    virtual int LoadSized(int resourceid, int width, int height, HINSTANCE instance = NULL);    // 6
    virtual int LoadBitmap(int resourceid, int width, int height, HINSTANCE instance = NULL);   // 7
    virtual int Free();                                                    // 8
    virtual BOOL IsAttached() const { return hwndAttach && AttachFlags; }  // 9
    virtual int GetId() const { return ResourceId; }                       // 10
    virtual HANDLE GetHandle() const { return hIcon; }                     // 11
    virtual BOOL IsLoaded() const { return hIcon != NULL; }                // 12

    HANDLE hIcon;        // HICON when IsIcon, else HBITMAP; NULL when empty
    HWND hwndAttach;     // the window that shows the icon
    HICON hSmallPrev;    // the window's icons before ICON::Attach
    HICON hBigPrev;
    int ResourceId;
    int AttachFlags;     // ICON_SMALL_BIT, ICON_BIG_BIT
    int IsIcon;

private:
    ICON(const ICON &);
    ICON &operator=(const ICON &);
};
