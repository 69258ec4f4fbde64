// Windowing framework: the window class tree with its message dispatch,
// window creation and registration, dialogs and the window operations.
//
// Every window of the programs is an object of the tree rooted in BASEWINDOW.
// The framework's window procedure (BASEWINDOW::StaticWinProc) and dialog
// procedure (DIALOG::StaticDlgProc) find the object of a window in its
// GWLP_USERDATA word and hand each message to the object's WinProc, which
// maps it onto the virtual handlers of WINDOW.
//
//   BASEWINDOW > WINDOW > CHILDWINDOW   windows of registered classes
//                       > DIALOG        dialogs from templates of the resource module
//                       > CONTROL       wrappers of controls (the controls module
//                                       adds the control kinds)
//
// Handlers return non-zero when they handled the message: that becomes the
// message result. Zero lets the default procedure run (DefWindowProcA for a
// window, the system's dialog handling for a dialog). Creation is deferred:
// WINDOW::OnCreate runs when the posted WMU_CREATED is dispatched, after the
// constructor that made the window has returned. The owner of a window object
// deletes it; the framework never does on WM_DESTROY. An object with
// AutoDestroy destroys its window in its destructor; an object freed while its
// window lives unbinds itself from the window.
//
// Applications use WM_USER+1 to WM_USER+0xEF for their own messages; the
// framework keeps WM_USER+0xF0 to WM_USER+0x101.
//
// Windows only. The system's macros for the A/W functions apply to the
// members of the same names (PostMessage, SendMessage, GetClassName,
// IsDialogMessage): call the system's functions with "::" and their A names.
#pragma once

#include <windows.h>

#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"
#include "merrow/base/winkeys.h"

class STRINGARRAY;
class CONTROL;

// Private messages of the framework.
#define WMU_TRAYICON  0x4F0   // tray icon callback: wParam icon id, lParam mouse message
#define WMU_ENDDIALOG 0x4F1   // ends the modal loop: wParam the end code (posted)
#define WMU_GETID     0x4F3   // the window writes its object's Id to the int at wParam
                              // (lParam: BASEWINDOW::GetIdKey, else ignored)
#define WMU_CREATED   0x501   // deferred creation: runs WINDOW::OnCreate

// Edge bits of WINDOW::OnSizing.
#define WINDOW_EDGE_LEFT   1
#define WINDOW_EDGE_RIGHT  2
#define WINDOW_EDGE_TOP    4
#define WINDOW_EDGE_BOTTOM 8

// The class of CHILDWINDOW windows unless another is given.
#define CHILDWINDOW_CLASS "MerrowChildWindow"

// A hook with the window procedure's signature; called ahead of the object's
// own dispatch for every message.
typedef LRESULT(CALLBACK *WINDOWHOOK)(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

class BASEWINDOW {
public:
    HWND hWnd;          // NULL when the object wraps no window
    int Id;             // window id; -1 for a wrapper of NULL
    WINDOWHOOK Hook;    // NULL or the hook; cleared when the window is destroyed

    BASEWINDOW();
    // Slot 0: the message procedure.
    virtual LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) = 0;
    // Slot 1.
    virtual ~BASEWINDOW();
    // Slot 2: destroys the window and forgets the handle; DestroyWindow's
    // result, 0 without a handle.
    virtual BOOL Destroy();

    // Wraps a handle: Id from the window's GWLP_ID; a window of this process
    // with id 0 is asked with WMU_GETID (a window of another thread of the
    // process only for a second at most), any other gives 0.
    void Attach(HWND hwnd);
    void CopyFrom(const BASEWINDOW &other);
    void Detach() { hWnd = NULL; }
    HWND Hwnd() const { return hWnd; }

    // The window procedure of every class that WINDOW::Create registers.
    static LRESULT CALLBACK StaticWinProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    // The lParam that WMU_GETID carries: a value of this process that other
    // programs can't know, so that none makes a window write through wParam.
    static LPARAM GetIdKey();
    // The object bound to a framework window of this process (a window of a
    // class that WINDOW::Create registered, or a DIALOG), NULL for any other.
    static BASEWINDOW *FromHandle(HWND hwnd);

protected:
    // Binds the object to the window (GWLP_USERDATA) and takes its handle.
    void Bind(HWND hwnd);
    // Clears the binding when the window still holds this object.
    void Unbind();

private:
    BASEWINDOW(const BASEWINDOW &);
    BASEWINDOW &operator=(const BASEWINDOW &);
};

class WINDOW : public BASEWINDOW {
public:
    int AutoDestroy;    // the destructor destroys the window

    WINDOW();
    // Sets AutoDestroy and creates the window (Create).
    WINDOW(DWORD style, const char *title, int x, int y, int width, int height, HWND parent, int id, int menuid,
           const char *classname, HCURSOR cursor);
    WINDOW(const WINDOW &other);
    explicit WINDOW(HWND hwnd);
    WINDOW &operator=(const WINDOW &other);

    // ---- virtual slots, in their order ----------------------------------------------

    LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) override;          // 0
    ~WINDOW() override;                                                       // 1
    BOOL Destroy() override;                                                  // 2
    virtual int OnCreate();                                                   // 3
    virtual int OnActivated();                                                // 4
    virtual int OnDeactivated();                                              // 5
    virtual int OnCommand(int id);                                            // 6
    virtual int OnPushbutton(int id);                                         // 7
    virtual int OnControlEvent(int code, CONTROL *control, LPARAM data);      // 8
    virtual int OnScroll(int code, CONTROL *control, int position);           // 9
    virtual int OnKey(KEYINFO *key);                                          // 10
    virtual int OnInputLanguage(UINT msg, WPARAM wparam, LPARAM lparam);      // 11
    virtual int OnTimer(UINT_PTR id);                                         // 12
    virtual int OnMoved();                                                    // 13
    virtual int OnSized();                                                    // 14
    virtual int OnSizing(RECT *rect, int edges);                              // 15
    virtual int OnShown();                                                    // 16
    virtual int OnHidden();                                                   // 17
    virtual int OnFocusAcquired();                                            // 18
    virtual int OnFocusLost();                                                // 19
    virtual int OnMinimized();                                                // 20
    virtual int OnRestored();                                                 // 21
    // msg WM_MOUSEMOVE, a button message or WM_MOUSEWHEEL; x, y in client
    // coordinates; keys: the key flags, for the wheel the steps (+ away).
    virtual int OnMouse(UINT msg, int x, int y, int keys);                    // 22
    virtual int OnDropFiles(int count, STRINGARRAY *names);                   // 23
    virtual int OnNcPaint();                                                  // 24
    virtual int OnClose();                                                    // 25
    virtual int OnDestroy();                                                  // 26
    virtual LRESULT OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam);    // 27
    virtual int OnReservedMessage(int a, int b, int c);                       // 28
    virtual int OnPaint();                                                    // 29
    virtual int OnHelp();                                                     // 30
    virtual int OnEndSession();                                               // 31

    // ---- creation (windows_win32.cpp) ----------------------------------------------

    // Registers the class (the given name or "AppWindow<n>"), loads the menu
    // of a top-level window from the resource module and creates the window
    // bound to this object. 1 when a window was made.
    BOOL Create(DWORD style, const char *title, int x, int y, int width, int height, HWND parent, int id,
                int menuid, const char *classname, HCURSOR cursor);
    // Class name (at most 127 characters, code page 1252).
    STRING GetClassName() const;
    WINDOW GetParent() const;
    // The top-level ancestor of a child window, else the owner.
    WINDOW GetOwner() const;
    HWND FindTopLevelHwnd() const;
    HWND GetTopLevelHwnd() const { return FindTopLevelHwnd(); }
    static HWND FindTopLevelHwnd(HWND hwnd);
    // Class "Button" with a push-button style (0, 1 or 8 in the low four bits).
    static BOOL IsPushButton(HWND hwnd);
    BOOL IsPushButton() const { return IsPushButton(hWnd); }
    // The class name (at most 63 characters, case ignored) is classname; with
    // a -1 the class alone decides, else the low four style bits equal a, b
    // or c (wincontrols_win32.cpp).
    BOOL IsClass(const char *classname, int a = -1, int b = -1, int c = -1) const;
    // TRUE when the whole class name equals name, case ignored (wincontrols_win32.cpp).
    BOOL HasClassName(const char *name) const;
    // The window procedure registered for the window's class; NULL without a window.
    WNDPROC ClassWindowProc() const;
    // Class "ComboBox" with CBS_DROPDOWNLIST / CBS_DROPDOWN (the low three style bits).
    BOOL IsDropdownList() const;
    BOOL IsDropdownCombo() const;

    // ---- window operations (winbase_win32.cpp) -------------------------------------

    // Application messages only (WM_USER+1 to WM_USER+0xEF; others are
    // reported and still sent).
    BOOL PostMessage(UINT msg, WPARAM wparam, LPARAM lparam);
    void SendMessage(UINT msg, WPARAM wparam, LPARAM lparam);
    BOOL Show(int command);
    BOOL Minimize();
    BOOL Maximize();
    BOOL Enable(BOOL enable);
    BOOL IsEnabled() const;
    BOOL Invalidate(const RECT *rect, BOOL erase);
    HWND SetFocus();
    BOOL SetForeground(int force);
    // -1: bottom, else top; with after: +1 puts it right behind after.
    BOOL SetZOrder(int topbottom, HWND after);
    UINT_PTR StartTimer(UINT_PTR id, UINT milliseconds);
    BOOL StopTimer(UINT_PTR id);
    // -1 as width or height keeps the current one.
    BOOL Move(int x, int y, int width, int height);
    BOOL Resize(int width, int height);
    BOOL SetWindowRect(const RECT *rect);
    // Screen coordinates; the parent's client coordinates for a window whose
    // parent is not its owner; the work area for a wrapper of NULL.
    RECT *GetWindowRect(RECT *rect) const;
    RECT *GetClientRect(RECT *rect) const;
    SIZE GetClientSize() const;
    SIZE GetWindowSize() const;
    // The virtual screen with several monitors, else the work area.
    static RECT *GetDesktopRect(RECT *rect);
    BOOL IsVisibleOnScreen() const;
    BOOL IsChildWindow() const;
    BOOL IsValid() const;
    BOOL IsMinimized() const;
    BOOL IsMaximized() const;
    BOOL CenterOn(HWND other);
    // Focus to the first child that takes it; its id, 0 when none.
    int FocusFirstControl();
    // alpha 0-255 (255: opaque, the layered style removed); colourkey -1: none.
    int SetTransparency(int alpha, long colourkey);
    int AnimateShow(DWORD flags, DWORD milliseconds, BOOL show);
    HDC GetDC();
    int ReleaseDC(HDC dc);
    HDC BeginPaint(PAINTSTRUCT *ps);
    BOOL TryBeginPaint(PAINTSTRUCT *ps);
    BOOL EndPaint(PAINTSTRUCT *ps);
    void SetStyle(DWORD bits);
    void ClearStyle(DWORD bits);
    void SetExStyle(DWORD bits);
    void ClearExStyle(DWORD bits);
    void SetClientEdge(BOOL on);
    BOOL SetTopmost(BOOL on);
    BOOL SetTextWide(const wchar_t *text);
    BOOL SetText(const char *text);
    WSTRING GetTextWide() const;
    STRING GetText() const;
    // The window text into the caller's buffer of size characters, always
    // terminated (size 0: nothing written); its length.
    int GetTextInto(char *buffer, int size) const;
    int GetTextIntoWide(wchar_t *buffer, int size) const;
    // Waits the time while the thread's windows stay responsive: sleeps in
    // steps of 100 ms and dispatches up to 42 queued messages after each.
    void Sleep(int milliseconds);
    // Shifts each edge of the client rectangle by the distance between the
    // client area and the outer frame.
    void ClientToWindowRect(const RECT *in, RECT *out) const;
    // The outer rectangle for the client rectangle (style, extended style, menu).
    BOOL AdjustRect(RECT *rect) const;
    HCURSOR SetCursor(LPCSTR cursorid);
    HCURSOR SetWaitCursor();
    void RefreshCursor();
    // The window position record under HKEY_CURRENT_USER\Software\Arvex\<app>.
    int StoreWindowPos(const char *app, const char *name);
    int RestoreWindowPos(const char *app, const char *name, int positiononly);
    // Maps points between windows (NULL: the screen).
    static int MapWindowPoints(HWND from, HWND to, POINT *points, UINT count);
    // Dispatches up to n queued messages of the thread; n minus the number dispatched.
    static int WinProcessMessages(int n);
    // Waits for the handle while the thread's windows are served; 1 when it
    // was signalled, 0 on time-out or failure. milliseconds -1: no limit.
    static int WinWaitForSingleObject(HANDLE handle, int milliseconds);

protected:
    // The handler map: the handler's result; *usedefault set when the
    // default procedure applies (a zero result or a message without handler).
    LRESULT Dispatch(UINT msg, WPARAM wparam, LPARAM lparam, BOOL *usedefault);

private:
    LRESULT DispatchNotify(LPARAM lparam, BOOL *usedefault);
    LRESULT DispatchCommand(WPARAM wparam, LPARAM lparam, BOOL *usedefault);
    LRESULT DispatchScroll(WPARAM wparam, LPARAM lparam, BOOL *usedefault);
};

class CHILDWINDOW : public WINDOW {
public:
    // A WS_CHILD window of the parent (class CHILDWINDOW_CLASS unless given).
    CHILDWINDOW(const WINDOW &parent, int id, int x, int y, int width, int height, DWORD style,
                const char *classname = NULL);
    ~CHILDWINDOW() override;
};

// The wrapper of a control. The dispatcher hands a temporary one to
// WINDOW::OnControlEvent and WINDOW::OnScroll: it lives only for the call.
// The control keeps the system's window procedure of its class: the object
// is not bound to the window, and what the control reports reaches its
// parent as notifications. A wrapper made by attaching leaves the control
// alone; one that created its control (AutoDestroy 1) destroys it with the
// object. The control kinds are in wincontrols.h (wincontrols_win32.cpp).
class CONTROL : public WINDOW {
public:
    CONTROL() {}
    // Wraps the control's own handle.
    explicit CONTROL(HWND hwnd) : WINDOW(hwnd) {}
    // The parent's dialog item with the id; id -1: parent is the control's
    // own handle.
    CONTROL(HWND parent, int id);
    // Creates the control as a child of parent (style plus WS_CHILD) with
    // the id as child id and gives it the parent's font; owns it.
    CONTROL(HWND parent, int id, const char *classname, DWORD style, int x, int y, int width, int height,
            const char *text, DWORD exstyle);
    // Creates the control in place of the parent's item placeholderid (its
    // rectangle and its place in the tab order) and destroys the
    // placeholder; owns it. The placeholder may carry the same id.
    CONTROL(HWND parent, int id, const char *classname, DWORD style, int placeholderid, const char *text,
            DWORD exstyle);
    ~CONTROL() override;

    // BM_GETCHECK.
    int GetCheck();
};

// The wrapper of a scroll bar or of another control that sends scroll messages.
class SCROLLBAR : public CONTROL {
public:
    explicit SCROLLBAR(HWND hwnd) : CONTROL(hwnd) {}
    SCROLLBAR(HWND parent, int id) : CONTROL(parent, id) {}
    // Creates a "ScrollBar" control: visible, a child and a tab stop, plus
    // the style bits (SBS_VERT and the like).
    SCROLLBAR(HWND parent, DWORD style, int id, int x, int y, int width, int height);
    // Position and page; the range too unless a bound is -1.
    BOOL SetScroll(int position, int page, int minimum, int maximum);
    ~SCROLLBAR() override;
};

class DIALOG : public WINDOW {
public:
    // Creates the modeless dialog from the template (instance NULL: the
    // resource module) and centres a top-level dialog over the parent's
    // top-level window. Template 0 makes no window.
    DIALOG(int templateid, HWND parent, HINSTANCE instance = NULL);
    // A modeless child dialog of parent from the template (instance NULL:
    // the resource module) with the child id childid. A template that does
    // not make a child window, or an id that did not take, is an assertion
    // failure.
    DIALOG(HWND parent, int templateid, int childid, HINSTANCE instance = NULL);
    ~DIALOG() override;

    // The dialog item of that id: its text into buffer (always terminated;
    // the length), its text set, its check state (-1 without the item), its
    // check set, shown (SW_ command) and enabled. A missing item gives 0
    // (FALSE), or -1 for the check state.
    int GetItemText(int id, char *buffer, int size) const;
    BOOL SetItemText(int id, const char *text);
    int GetItemCheck(int id) const;
    BOOL SetItemCheck(int id, int state);
    BOOL ShowItem(int id, int command);
    BOOL EnableItem(int id, BOOL enable);

    int OnPushbutton(int id) override;   // ends the dialog with the id (IDCANCEL: 0)
    int OnClose() override;              // ends the dialog with 0

    // ---- virtual slots 32 to 38 ---------------------------------------------------
    virtual INT_PTR DlgProc(UINT msg, WPARAM wparam, LPARAM lparam);   // 32
    virtual int PreTranslateMessage(MSG *msg);                        // 33
    virtual int IsDialogMessage(HWND hdlg, MSG *msg);                 // 34
    virtual int OnModalEnd(int code);                                 // 35
    // Runs the dialog modally; the end code. noshow: neither shown nor hidden.
    virtual int DoModal(int noshow = 0);                              // 36
    virtual int ModalLoop();                                          // 37
    // Posts WMU_ENDDIALOG with the end code to the dialog.
    virtual BOOL EndDialog(int code);                                 // 38

    static INT_PTR CALLBACK StaticDlgProc(HWND hdlg, UINT msg, WPARAM wparam, LPARAM lparam);

private:
    void Create(int templateid, HWND parent, HINSTANCE instance);
};

// Registers a window class (instance NULL: the resource module; cursor NULL:
// the arrow); its atom, 0 on failure (the class may exist already).
ATOM RegisterWindowClass(const char *classname, WNDPROC proc, UINT style, int iconid, HINSTANCE instance,
                         HCURSOR cursor);
// Colour depth of the screen: 16, 24 or 32, any other 8; 0 without a screen.
int GetScreenBitsPerPixel();
