// The window class tree: message dispatch to the handlers of WINDOW, window
// creation and registration, and the dialogs with the framework's modal loop.
#define _CRT_RAND_S
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "merrow/window/window.h"
#include "merrow/window/wincontrols.h"
#include "merrow/base/arvex.h"
#include "merrow/window/helpfile.h"
#include "merrow/base/osys.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"

namespace {

// The counter of generated class names ("AppWindow%d"); GUI thread only.
int gClassCounter = 0;

// How long a window of another thread of this process may take to answer WMU_GETID.
const UINT kGetIdTimeout = 1000;

// 1 when the window belongs to this process.
BOOL IsOwnProcessWindow(HWND hwnd) {
    // GetWindowThreadProcessId leaves pid at 0 for a handle that is no longer a window, and no
    // program runs as process 0, so a dead handle gives FALSE.
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid == GetCurrentProcessId();
}

// Compares without case, as the system does with class names. A null or dead handle has no class
// name and gives FALSE. A control registered under a class name of its own does not match the
// class it was derived from.
BOOL ClassIs(HWND hwnd, const char *name) {
    char buffer[128];
    if (!::GetClassNameA(hwnd, buffer, sizeof(buffer)))
        return FALSE;
    return lstrcmpiA(buffer, name) == 0;
}

// The edge bits of a WM_SIZING side.
int SizingEdges(WPARAM side) {
    // A corner sets two bits, so a handler can test each edge on its own: WMSZ_TOPLEFT gives TOP
    // and LEFT together.
    switch (side) {
    case WMSZ_LEFT: return WINDOW_EDGE_LEFT;
    case WMSZ_RIGHT: return WINDOW_EDGE_RIGHT;
    case WMSZ_TOP: return WINDOW_EDGE_TOP;
    case WMSZ_TOPLEFT: return WINDOW_EDGE_TOP | WINDOW_EDGE_LEFT;
    case WMSZ_TOPRIGHT: return WINDOW_EDGE_TOP | WINDOW_EDGE_RIGHT;
    case WMSZ_BOTTOM: return WINDOW_EDGE_BOTTOM;
    case WMSZ_BOTTOMLEFT: return WINDOW_EDGE_BOTTOM | WINDOW_EDGE_LEFT;
    case WMSZ_BOTTOMRIGHT: return WINDOW_EDGE_BOTTOM | WINDOW_EDGE_RIGHT;
    default: return 0;
    }
}

// The messages that a dialog hands to the window dispatcher.
BOOL IsRoutedFromDialog(UINT msg) {
    // WM_USER itself stays outside the range: in a dialog it is DM_GETDEFID, which the system's
    // dialog procedure answers.
    if (msg >= WM_USER + 1 && msg <= WM_USER + 256)
        return TRUE;   // also WMU_TRAYICON, WMU_ENDDIALOG and WMU_GETID
    switch (msg) {
    case WM_DESTROY:
    case WM_MOVE:
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_CLOSE:
    case WM_ENDSESSION:
    case WM_SHOWWINDOW:
    case WM_NOTIFY:
    case WM_HELP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_COMMAND:
    case WM_TIMER:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_SIZING:
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

// ---- BASEWINDOW -----------------------------------------------------------------------

LPARAM BASEWINDOW::GetIdKey() {
    // Made once from the system's random numbers; other programs can't know
    // it, so only this process gets its windows to write through wParam.
    static LPARAM key = 0;
    // Zero marks the key as not made yet, so the finished key is never zero and a WMU_GETID with
    // an lParam of 0 can't match it.
    while (key == 0) {
        unsigned int a = 0, b = 0;
        rand_s(&a);
        rand_s(&b);
        key = (LPARAM)(((unsigned long long)a << 32) | b);
        // When both random halves are zero, the tick count with its lowest bit set is used: 5000
        // becomes 5001. That is never zero, so the loop ends.
        if (key == 0)
            key = (LPARAM)GetTickCount() | 1;
    }
    return key;
}

BASEWINDOW::BASEWINDOW() : hWnd(NULL), Id(0), Hook(NULL) {}

// Only forgets the handle. Destroying the window or clearing its pointer to this object has to
// happen earlier, as ~WINDOW does.
BASEWINDOW::~BASEWINDOW() { hWnd = NULL; }

// DestroyWindow sends WM_DESTROY before it returns, so hWnd is cleared only afterwards: OnDestroy
// can still use it. A second call finds NULL and returns FALSE.
BOOL BASEWINDOW::Destroy() {
    if (!hWnd)
        return FALSE;
    BOOL ok = DestroyWindow(hWnd);
    hWnd = NULL;
    return ok;
}

// Makes this object a view of an existing window. It does not call Bind, so the window's messages
// keep going where they went before. Id ends as -1 for a null handle, and as 0 when the window has
// no ID or gives no answer.
void BASEWINDOW::Attach(HWND hwnd) {
    hWnd = hwnd;
    Hook = NULL;
    Id = -1;
    if (!hwnd)
        return;
    Id = (int)GetWindowLongPtrA(hwnd, GWLP_ID);
    // A zero word may belong to a framework window that keeps its number only in its object's Id
    // field, so that object is asked with WMU_GETID below.
    if (Id != 0)
        return;
    // Only windows of this process are asked: another program's window
    // might not answer, and a pointer means nothing to it.
    if (!IsOwnProcessWindow(hwnd))
        return;
    // On the same thread SendMessage calls the window procedure directly and returns when it is
    // done, so a local variable can take the answer. A window that doesn't know the message leaves
    // it at 0.
    if (GetWindowThreadProcessId(hwnd, NULL) == GetCurrentThreadId()) {
        int id = 0;
        ::SendMessageA(hwnd, WMU_GETID, (WPARAM)&id, GetIdKey());
        Id = id;
        return;
    }
    // A window of another thread of this process: a hung thread must not
    // block this one. The answer goes to memory that outlives a time-out,
    // since the message may still be handled after it.
    int *answer = new int(0);
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(hwnd, WMU_GETID, (WPARAM)answer, GetIdKey(), SMTO_ABORTIFHUNG, kGetIdTimeout, &result)) {
        Id = *answer;
        delete answer;
    } else {
        // Id stays 0 here, and answer is not freed: the other thread may still write to it.
        LogitPrint("BASEWINDOW::Attach %p did not answer WMU_GETID\n", (void *)hwnd);
    }
}

// The copy shares the handle but not the Hook, and the window's pointer stays on the object it was
// bound to. Messages therefore never reach the copy.
void BASEWINDOW::CopyFrom(const BASEWINDOW &other) {
    hWnd = other.hWnd;
    Id = other.Id;
    Hook = NULL;
}

// The way from a handle back to its object. The result is also NULL for a framework window whose
// object is not bound yet or has been unbound, so callers must check it.
BASEWINDOW *BASEWINDOW::FromHandle(HWND hwnd) {
    if (!hwnd || !IsOwnProcessWindow(hwnd))
        return NULL;
    // Only the framework's windows keep an object in the word: windows of
    // its classes and dialogs with its dialog procedure.
    BOOL framework = (WNDPROC)GetClassLongPtrA(hwnd, GCLP_WNDPROC) == &BASEWINDOW::StaticWinProc ||
                     (ClassIs(hwnd, "#32770") &&
                      (DLGPROC)GetWindowLongPtrA(hwnd, DWLP_DLGPROC) == &DIALOG::StaticDlgProc);
    return framework ? (BASEWINDOW *)GetWindowLongPtrA(hwnd, GWLP_USERDATA) : NULL;
}

// The stored pointer has the type BASEWINDOW, and the readers cast it back to exactly that type
// before going on to DIALOG. Storing a pointer of a derived type without that conversion could
// give a wrong address.
void BASEWINDOW::Bind(HWND hwnd) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)this);
    hWnd = hwnd;
}

// Several objects can hold the same handle, such as the results of GetParent and GetOwner. Only
// the object that the window points to may clear the pointer; without the comparison, the end of a
// temporary copy would cut the real object off from its messages.
void BASEWINDOW::Unbind() {
    if (hWnd && IsWindow(hWnd) && FromHandle(hWnd) == this)
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
}

// Window procedure of the framework's window classes. The object arrives in lpCreateParams of
// WM_CREATE and is found through the window's user data from then on. Messages sent before
// WM_CREATE, such as WM_NCCREATE, find no object and get the default handling.
LRESULT CALLBACK BASEWINDOW::StaticWinProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_CREATE && lparam) {
        BASEWINDOW *created = (BASEWINDOW *)((CREATESTRUCTA *)lparam)->lpCreateParams;
        if (created)
            created->Bind(hwnd);
    }
    BASEWINDOW *object = (BASEWINDOW *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    if (!object)
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    LRESULT hook = 0;
    // The hook runs first but can't hold the message back: WinProc runs in any case, and the two
    // results are combined bit by bit. A hook result of 1 and a WinProc result of 0 return 1.
    // Dialogs treat a hook result differently, see StaticDlgProc.
    if (object->Hook)
        hook = object->Hook(hwnd, msg, wparam, lparam);
    ARVEXAPP::HandleLogHotkey(msg, (unsigned long long)wparam, (long long)lparam);
    return object->WinProc(msg, wparam, lparam) | hook;
}

// ---- WINDOW: construction ---------------------------------------------------------

WINDOW::WINDOW() : BASEWINDOW(), AutoDestroy(0) {}

// Creates the window inside the constructor, and AutoDestroy makes the destructor destroy it.
// Messages that arrive during the creation, such as WM_SIZE, reach only WINDOW's own handlers,
// because a derived part is not constructed yet. OnCreate comes by a posted message and so can be
// the derived one. After a failed creation hWnd is NULL.
WINDOW::WINDOW(DWORD style, const char *title, int x, int y, int width, int height, HWND parent, int id, int menuid,
               const char *classname, HCURSOR cursor)
    : BASEWINDOW(), AutoDestroy(1) {
    Create(style, title, x, y, width, height, parent, id, menuid, classname, cursor);
}

// A copy never owns the window: with AutoDestroy 0 its destructor leaves the window open. WINDOW
// objects can therefore be returned by value.
WINDOW::WINDOW(const WINDOW &other) : BASEWINDOW(), AutoDestroy(0) { CopyFrom(other); }

WINDOW::WINDOW(HWND hwnd) : BASEWINDOW(), AutoDestroy(0) { Attach(hwnd); }

// Unlike the copy constructor this takes the Hook over too. The target does not own the assigned
// window, so its destructor won't destroy it.
WINDOW &WINDOW::operator=(const WINDOW &other) {
    if (this != &other) {
        hWnd = other.hWnd;
        Id = other.Id;
        Hook = other.Hook;
        AutoDestroy = 0;
    }
    return *this;
}

// Derived destructors have already run here, so the WM_DESTROY sent by Destroy reaches
// WINDOW::OnDestroy and not an override. A class that needs its own OnDestroy has to destroy the
// window in its own destructor, as DIALOG does.
WINDOW::~WINDOW() {
    if (AutoDestroy && hWnd) {
        STRING text = GetText();
        LogitPrint("WINDOW::~WINDOW auto-destroying %s %d\n", text.Buffer ? text.Buffer : "", Id);
        Destroy();
    }
    // A window that outlives its object must not reach the freed object.
    Unbind();
    Detach();
}

BOOL WINDOW::Destroy() { return BASEWINDOW::Destroy(); }

// ---- WINDOW: dispatch ------------------------------------------------------------------

LRESULT WINDOW::WinProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    // The default window procedure is called here and not in Dispatch, so that DIALOG can use the
    // same Dispatch and leave the default handling to the system.
    BOOL usedefault = FALSE;
    LRESULT result = Dispatch(msg, wparam, lparam, &usedefault);
    if (usedefault)
        result = DefWindowProcA(hWnd, msg, wparam, lparam);
    return result;
}

// Picks the handler for a message. A handler that returns nonzero has dealt with the message, and
// that value is the reply; zero sets usedefault, and the caller arranges the default handling. The
// few cases that return early set usedefault themselves.
LRESULT WINDOW::Dispatch(UINT msg, WPARAM wparam, LPARAM lparam, BOOL *usedefault) {
    LRESULT result = 0;
    // This test comes before the switch, so a message number in this range never reaches a case
    // below. WMU_GETID is excepted because it has its own case, and WMU_CREATED must lie outside
    // the range for its case to run.
    if (msg >= WM_USER + 1 && msg <= WM_USER + 256 && msg != WMU_GETID) {
        result = OnUserMessage(msg, wparam, lparam);
        *usedefault = result == 0;
        return result;
    }
    switch (msg) {
    case WM_CREATE:
        // WM_CREATE passes here twice: first from the system with a CREATESTRUCT in lParam, then
        // from WMU_CREATED with lParam 0. Only the second pass calls OnCreate, when
        // CreateWindowExA has returned and the constructors are normally done.
        if (lparam) {
            // The real creation: the handler runs one loop turn later.
            ::PostMessageA(hWnd, WMU_CREATED, 0, 0);
            *usedefault = TRUE;
            return 0;
        }
        result = OnCreate();
        break;
    case WMU_CREATED:
        // Through slot 0, which may be overridden; its result is dropped.
        WinProc(WM_CREATE, 0, 0);
        *usedefault = TRUE;
        return 0;
    case WM_DESTROY:
        result = OnDestroy();
        // StaticWinProc has already shown WM_DESTROY to the hook. Clearing it here keeps later
        // messages, such as WM_NCDESTROY, away from it.
        Hook = NULL;
        break;
    case WM_MOVE:
        result = OnMoved();
        break;
    case WM_SIZE:
        if (wparam == SIZE_MINIMIZED) {
            result = OnMinimized();
        } else if (wparam == SIZE_RESTORED) {
            // SIZE_RESTORED also comes with an ordinary resize, so OnRestored can run without a
            // minimize or maximize before it. Its result is dropped; that of OnSized counts.
            // Maximizing calls OnSized alone.
            OnRestored();
            result = OnSized();
        } else {
            result = OnSized();
        }
        break;
    case WM_ACTIVATE:
        result = LOWORD(wparam) == WA_INACTIVE ? OnDeactivated() : OnActivated();
        break;
    case WM_SETFOCUS:
        result = OnFocusAcquired();
        break;
    case WM_KILLFOCUS:
        result = OnFocusLost();
        break;
    case WM_PAINT:
        result = OnPaint();
        break;
    case WM_NCPAINT:
        result = OnNcPaint();
        break;
    case WM_CLOSE:
        result = OnClose();
        break;
    case WM_HELP:
        result = OnHelp();
        break;
    // The 1 agrees to the end of the session, and for WM_ERASEBKGND it reports the background as
    // erased. The class brush is therefore not painted, and OnPaint has to fill the whole client
    // area.
    case WM_QUERYENDSESSION:
    case WM_ERASEBKGND:
        *usedefault = FALSE;
        return 1;
    case WM_ENDSESSION:
        // wParam is zero when the session does not end after all, for example because another
        // program refused.
        result = wparam ? OnEndSession() : 0;
        break;
    case WM_SHOWWINDOW:
        result = wparam ? OnShown() : OnHidden();
        break;
    case WM_TIMER:
        result = OnTimer((UINT_PTR)wparam);
        break;
    case WM_NOTIFY:
        return DispatchNotify(lparam, usedefault);
    case WM_COMMAND:
        return DispatchCommand(wparam, lparam, usedefault);
    case WM_HSCROLL:
    case WM_VSCROLL:
        return DispatchScroll(wparam, lparam, usedefault);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_IME_CHAR: {
        KEYINFO key;
        memset(&key, 0, sizeof(key));
        // When no key results, result stays 0 and the message goes to the default handling. The
        // same happens when OnKey returns 0; a nonzero return for WM_SYSKEYDOWN also suppresses
        // system keys such as Alt+F4.
        if (KEYBOARD::Instance()->HandleKeyboardMsg(msg, (unsigned long long)wparam, (long long)lparam, &key))
            result = OnKey(&key);
        break;
    }
    case WM_INPUTLANGCHANGE:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
        result = OnInputLanguage(msg, wparam, lparam);
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        // The casts to short keep the sign: with the mouse captured, a point left of or above the
        // client area is negative, and 0xFFFB must arrive as -5, not 65531.
        result = OnMouse(msg, (short)LOWORD(lparam), (short)HIWORD(lparam), (int)wparam);
        break;
    case WM_MOUSEWHEEL: {
        // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates. They are
        // mapped to the client area so that OnMouse gets the same kind of point for every message.
        POINT pt = {(short)LOWORD(lparam), (short)HIWORD(lparam)};
        ::MapWindowPoints(NULL, hWnd, &pt, 1);
        // With a WHEEL_DELTA of 120, a turn of 240 gives 2, -120 gives -1 and 60 gives 0. For the
        // wheel, OnMouse gets this count in place of the key flags.
        int steps = (short)HIWORD(wparam) / WHEEL_DELTA;   // truncated towards 0
        result = OnMouse(msg, (short)pt.x, (short)pt.y, steps);
        break;
    }
    case WM_SIZING:
        // The rectangle belongs to the system and is the proposed window position; a handler can
        // change it in place to limit the size.
        result = OnSizing((RECT *)lparam, SizingEdges(wparam));
        break;
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
        if (HandleIconComboItem(hWnd, msg, lparam)) {
            *usedefault = FALSE;
            return TRUE;
        }
        *usedefault = TRUE;
        return 0;
    case WM_DROPFILES: {
        HDROP drop = (HDROP)wparam;
        STRINGARRAY names(64);
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        UINT count = DragQueryFileW(drop, 0xFFFFFFFF, NULL, 0);
        for (UINT i = 0; i < count; i++) {
            wchar_t name[MAX_PATH + 1];
            UINT n = DragQueryFileW(drop, i, name, MAX_PATH + 1);
            // Keeps the terminator below inside the buffer: n is at most MAX_PATH, the last index
            // of name. A longer path is cut.
            if (n > MAX_PATH)
                n = MAX_PATH;
            name[n] = 0;
            names.AddItem(STRING(name, (int)n, UNICODE_CPSYSTEM));
        }
        // The array is local to this case, so a handler must copy the names that it wants to keep.
        result = OnDropFiles((int)count, &names);
        DragFinish(drop);
        break;
    }
    case WMU_GETID:
        // wParam is a pointer of the asking thread: written only when the
        // message carries this process's key, never for another program.
        if (wparam && lparam == GetIdKey())
            *(int *)wparam = Id;
        else
            LogitPrint("WINDOW::WinProc WMU_GETID without the key ignored\n");
        *usedefault = TRUE;
        return 0;
    default:
        *usedefault = TRUE;
        return 0;
    }
    *usedefault = result == 0;
    return result;
}

LRESULT WINDOW::DispatchNotify(LPARAM lparam, BOOL *usedefault) {
    *usedefault = TRUE;
    if (!lparam)
        return 0;
    const NMHDR *hdr = (const NMHDR *)lparam;
    // This object lives only for the call, so a handler must not keep the pointer it gets.
    CONTROL control(hdr->hwndFrom);
    // The codes are unsigned in NMHDR but negative as int: NM_DBLCLK becomes -3. The case labels
    // are cast in the same way so that the two match.
    int code = (int)hdr->code;
    LRESULT result = 0;
    if (ClassIs(hdr->hwndFrom, WC_LISTVIEWA)) {
        switch (code) {
        case (int)NM_DBLCLK:
        case (int)NM_RETURN:
        case (int)NM_RCLICK:
        case (int)LVN_ITEMCHANGED:
            result = OnControlEvent(code, &control, 0);
            break;
        case (int)LVN_COLUMNCLICK: {
            const NMLISTVIEW *pnm = (const NMLISTVIEW *)lparam;
            // A column click belongs to no row, so iItem is -1; the handler gets the column index
            // from iSubItem.
            ARVASSERT(pnm->iItem==-1);
            result = OnControlEvent(code, &control, pnm->iSubItem);
            break;
        }
        case (int)LVN_KEYDOWN:
            // Passes the notification itself, because the key is inside its structure. The pointer
            // is valid only during this call.
            result = OnControlEvent(code, &control, lparam);
            break;
        default:
            break;
        }
    } else if (ClassIs(hdr->hwndFrom, WC_TABCONTROLA)) {
        if (code == (int)TCN_SELCHANGE) {
            result = OnControlEvent(code, &control, 0);
        } else if (code == (int)TCN_SELCHANGING) {
            *usedefault = FALSE;
            return 1;
        }
    } else if (ClassIs(hdr->hwndFrom, WC_TREEVIEWA)) {
        if (code == (int)TVN_SELCHANGEDA)
            result = OnControlEvent(code, &control, 0);
    } else if (code == (int)UDN_DELTAPOS) {
        // The notification comes before the change, so the new position is worked out: position 10
        // with a delta of -1 passes 9. The sum is not limited to the control's range.
        const NMUPDOWN *ud = (const NMUPDOWN *)lparam;
        result = OnControlEvent(code, &control, (LPARAM)(ud->iPos + ud->iDelta));
    } else if (code == (int)TTN_NEEDTEXTA) {
        result = OnControlEvent(code, &control, lparam);
    }
    *usedefault = result == 0;
    return result;
}

BOOL WINDOW::IsPushButton(HWND hwnd) {
    if (!hwnd || !ClassIs(hwnd, "Button"))
        return FALSE;
    // The low four bits of the style hold the button type. Check boxes, radio buttons, group boxes
    // and owner-drawn buttons are not push buttons here; their clicks go to OnControlEvent with
    // code 0.
    LONG_PTR type = GetWindowLongPtrA(hwnd, GWL_STYLE) & 0xF;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_USERBUTTON;
}

LRESULT WINDOW::DispatchCommand(WPARAM wparam, LPARAM lparam, BOOL *usedefault) {
    int code = HIWORD(wparam);
    int id = LOWORD(wparam);
    LRESULT result = 0;
    // Menus send code 0 and accelerators code 1, both with lParam 0. A control sends its handle in
    // lParam, which tells a button click, also code 0, from a menu command.
    if ((code == 0 || code == 1) && lparam == 0) {
        // A menu command or an accelerator.
        result = OnCommand(id);
    } else {
        HWND hwnd = (HWND)lparam;
        CONTROL control(hwnd);
        if (code == BN_CLICKED && IsPushButton(hwnd)) {
            if (id == IDHELP || id == 0xFFFC) {
                result = OnHelp();
            } else {
                // A push button gets two chances: when OnPushbutton returns 0, the click is
                // offered to OnControlEvent. In a dialog that does not override OnPushbutton this
                // never happens, since DIALOG's version returns 1.
                result = OnPushbutton(id);
                if (result == 0)
                    result = OnControlEvent(0, &control, 0);
            }
        } else if (code == 0 || code == 1 || code == 2 || code == 4 || code == 5 || code == 0x200 || code == 0x300) {
            // Different control classes use the same code for different events, so a handler must
            // look at the control as well as the code. Codes not listed here get the default
            // handling.
            result = OnControlEvent(code, &control, 0);
        }
    }
    *usedefault = result == 0;
    return result;
}

LRESULT WINDOW::DispatchScroll(WPARAM wparam, LPARAM lparam, BOOL *usedefault) {
    HWND hwnd = (HWND)lparam;
    SCROLLBAR control(hwnd);
    int low = 0, high = 100;
    // A null handle means the window's own scroll bar and not a control. It gets the range 0 to
    // 100, as does a control whose range can't be read.
    if (!hwnd || !GetScrollRange(hwnd, SB_CTL, &low, &high)) {
        low = 0;
        high = 100;
    }
    int code = LOWORD(wparam);
    int position = HIWORD(wparam);
    LRESULT result = 0;
    // The jumps to either end become a thumb position, so handlers need no cases of their own for
    // them. With a range of 0 to 500, SB_BOTTOM arrives as SB_THUMBPOSITION with position 500.
    if (code == SB_TOP) {
        code = SB_THUMBPOSITION;
        position = low;
    } else if (code == SB_BOTTOM) {
        code = SB_THUMBPOSITION;
        position = high;
    }
    // SB_ENDSCROLL only reports that the scrolling has stopped, so OnScroll is not called for it.
    // For line and page codes, position carries no useful value.
    if (code != SB_ENDSCROLL)
        result = OnScroll(code, &control, position);
    *usedefault = result == 0;
    return result;
}

// ---- WINDOW: handler defaults ------------------------------------------------------------

int WINDOW::OnCreate() { return 0; }
int WINDOW::OnActivated() { return 0; }
int WINDOW::OnDeactivated() { return 0; }
int WINDOW::OnCommand(int) { return 0; }
int WINDOW::OnPushbutton(int) { return 0; }
int WINDOW::OnControlEvent(int, CONTROL *, LPARAM) { return 0; }
int WINDOW::OnScroll(int, CONTROL *, int) { return 0; }
int WINDOW::OnKey(KEYINFO *) { return 0; }
int WINDOW::OnInputLanguage(UINT, WPARAM, LPARAM) { return 0; }
int WINDOW::OnTimer(UINT_PTR) { return 0; }
int WINDOW::OnMoved() { return 0; }
int WINDOW::OnSized() { return 0; }
int WINDOW::OnSizing(RECT *, int) { return 0; }
int WINDOW::OnShown() { return 0; }
int WINDOW::OnHidden() { return 0; }
int WINDOW::OnFocusAcquired() { return 0; }
int WINDOW::OnFocusLost() { return 0; }
int WINDOW::OnMinimized() { return 0; }
int WINDOW::OnRestored() { return 0; }
int WINDOW::OnMouse(UINT, int, int, int) { return 0; }
int WINDOW::OnDropFiles(int, STRINGARRAY *) { return 0; }
// Zero lets DefWindowProcA draw the frame and the title bar. An override that returns nonzero has
// to draw them itself.
int WINDOW::OnNcPaint() { return 0; }
// In a plain window the zero leads to DefWindowProcA, which destroys the window on WM_CLOSE. An
// override that wants to keep the window open must return nonzero.
int WINDOW::OnClose() { return 0; }
int WINDOW::OnDestroy() { return 0; }
LRESULT WINDOW::OnUserMessage(UINT, WPARAM, LPARAM) { return 0; }
int WINDOW::OnReservedMessage(int, int, int) { return 0; }

// Fills the client area with one system colour. It returns 1 even when BeginPaint fails, so the
// default procedure does not paint after it.
int WINDOW::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hWnd, &ps);
    if (!dc)
        return 1;
    RECT rect;
    ::GetClientRect(hWnd, &rect);
    HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    ::EndPaint(hWnd, &ps);
    return 1;
}

// Looks for a topic from the most specific to the most general: the control with the focus, this
// window's Id, then the window itself and the default topic, where -1 means none is set. Without a
// help file it returns 0, and DefWindowProcA passes WM_HELP on to the parent window.
int WINDOW::OnHelp() {
    HELPFILE *help = HELPFILE::Instance();
    if (!help->HasFile())
        return 0;
    HWND focus = ::GetFocus();
    if (focus && IsWindow(focus) && help->ShowTopicForWindow(focus))
        return 1;
    if (help->ShowTopic((unsigned int)Id))
        return 1;
    help->ShowTopicForWindow(hWnd);
    if (help->DefaultTopic.ToInt() != -1)
        help->ShowTopic((unsigned int)help->DefaultTopic.ToInt());
    return 1;
}

int WINDOW::OnEndSession() {
    ::PostMessageA(hWnd, WM_CLOSE, 0, 0);
    return 0;
}

// ---- WINDOW: creation and lookups -----------------------------------------------------

ATOM RegisterWindowClass(const char *classname, WNDPROC proc, UINT style, int iconid, HINSTANCE instance,
                         HCURSOR cursor) {
    HINSTANCE resources = (HINSTANCE)ARVEXAPP::GetResourceModule();
    if (!instance)
        instance = resources;
    // Tries the icon with the window's number first, then icon 1 of the program, icon 1 of the
    // resource module, and last the system's application icon. A window without an icon of its own
    // thus still gets one.
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA((WORD)iconid));
    if (!icon)
        icon = LoadIconA((HINSTANCE)ARVEXAPP::GetProgramInstance(), MAKEINTRESOURCEA(1));
    if (!icon)
        icon = LoadIconA(resources, MAKEINTRESOURCEA(1));
    if (!icon)
        icon = LoadIconA(NULL, IDI_APPLICATION);
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = cursor ? cursor : LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    wc.lpszMenuName = NULL;
    wc.lpszClassName = classname;
    return RegisterClassA(&wc);
}

// Registers a class and creates the window. The fields are set first because messages reach this
// object while CreateWindowExA is still running.
BOOL WINDOW::Create(DWORD style, const char *title, int x, int y, int width, int height, HWND parent, int id,
                    int menuid, const char *classname, HCURSOR cursor) {
    hWnd = NULL;
    Hook = NULL;
    Id = id;
    char generated[32];
    if (!classname) {
        // Each window created without a class name gets a class of its own, AppWindow0, AppWindow1
        // and so on, and with it its own icon and cursor.
        snprintf(generated, sizeof(generated), "AppWindow%d", gClassCounter++);
        classname = generated;
    }
    // Registered and created with the same instance: the system finds a
    // class only under the instance it was registered with.
    HINSTANCE instance = (HINSTANCE)ARVEXAPP::GetResourceModule();
    // The result is not checked. For a class name that is already registered the call fails, the
    // window uses the existing class, and the icon and cursor given now have no effect. If there
    // is no class at all, CreateWindowExA fails below.
    RegisterWindowClass(classname, &BASEWINDOW::StaticWinProc, CS_OWNDC, Id, instance, cursor);
    HMENU menu = NULL;
    BOOL ownmenu = FALSE;
    if (style & WS_CHILD) {
        // For a child window the menu parameter carries the control ID, so menuid is ignored.
        menu = (HMENU)(INT_PTR)Id;
    } else if (menuid != 0) {
        menu = LoadMenuA(instance, MAKEINTRESOURCEA((WORD)menuid));
        ownmenu = menu != NULL;
    }
    HWND created = CreateWindowExA(0, classname, title, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y, width,
                                   height, parent, menu, instance, static_cast<BASEWINDOW *>(this));
    // Bind has normally set hWnd during WM_CREATE. The assignment matters when the creation fails
    // after that point: it puts NULL back.
    hWnd = created;
    if (!created) {
        // A window destroys its menu together with itself; without a window the loaded menu has to
        // be freed here.
        if (ownmenu)
            DestroyMenu(menu);
        return FALSE;
    }
    RECT client;
    ::GetClientRect(hWnd, &client);
    // CW_USEDEFAULT works only for overlapped windows; a popup or child window gets a size of zero
    // from it. Such a window is given 600 by 400, while a size the caller chose is left alone.
    if ((width == (int)CW_USEDEFAULT && client.right - client.left == 0) ||
        (height == (int)CW_USEDEFAULT && client.bottom - client.top == 0))
        MoveWindow(hWnd, 32, 32, 600, 400, TRUE);
    return TRUE;
}

STRING WINDOW::GetClassName() const {
    char buffer[128] = "";
    if (hWnd)
        ::GetClassNameA(hWnd, buffer, sizeof(buffer));
    return STRING(buffer, 1252);
}

// For a top-level window the system's GetParent gives the owner, so the result is not always a
// containing window. It does not own the handle, and it holds NULL when there is none.
WINDOW WINDOW::GetParent() const { return WINDOW(hWnd ? ::GetParent(hWnd) : NULL); }

// A child window has no owner of its own, so the top-level window around it stands in.
WINDOW WINDOW::GetOwner() const {
    if (IsChildWindow())
        return WINDOW(FindTopLevelHwnd());
    return WINDOW(hWnd ? GetWindow(hWnd, GW_OWNER) : NULL);
}

// Climbs until a window lacks WS_CHILD. A top-level window returns itself, and a null handle
// returns NULL.
HWND WINDOW::FindTopLevelHwnd(HWND hwnd) {
    while (hwnd && (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD))
        hwnd = ::GetParent(hwnd);
    return hwnd;
}

HWND WINDOW::FindTopLevelHwnd() const { return FindTopLevelHwnd(hWnd); }

int GetScreenBitsPerPixel() {
    HDC dc = ::GetDC(NULL);
    if (!dc)
        return 0;
    int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ::ReleaseDC(NULL, dc);
    // Depths other than 16, 24 and 32 are reported as 8, including 15. A result of 0 means that
    // there was no screen device context.
    return (bits == 16 || bits == 24 || bits == 32) ? bits : 8;
}

// ---- CHILDWINDOW ------------------------------------------------------------------------

CHILDWINDOW::CHILDWINDOW(const WINDOW &parent, int id, int x, int y, int width, int height, DWORD style,
                         const char *classname)
    : WINDOW(style | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, "", x, y, width, height, parent.hWnd, id, 0,
             classname ? classname : CHILDWINDOW_CLASS, NULL) {}

CHILDWINDOW::~CHILDWINDOW() {}

// ---- DIALOG -------------------------------------------------------------------------------

DIALOG::DIALOG(int templateid, HWND parent, HINSTANCE instance) : WINDOW() { Create(templateid, parent, instance); }

DIALOG::DIALOG(HWND parent, int templateid, int childid, HINSTANCE instance) : WINDOW() {
    Create(templateid, parent, instance);
    if (!hWnd)
        return;
    AssertFailed(IsChildWindow() ? 1 : 0, "this->IsChild()", __FILE__, __LINE__, NULL, 0);
    // Create has given the window the template number as its ID. The child ID replaces it, so that
    // the parent finds this dialog with GetDlgItem under childid.
    SetWindowLongPtrA(hWnd, GWLP_ID, (LONG_PTR)childid);
    int n = (int)GetWindowLongPtrA(hWnd, GWLP_ID);
    int idctrlchild = childid;
    ARVASSERT(n==idctrlchild);
    Id = n;
}

// Once buffer and size are valid the buffer ends with a zero, even when the item is missing.
// Longer text is cut: "hello" with size 4 gives "hel" and returns 3. A return of 0 can mean empty
// text or no item.
int DIALOG::GetItemText(int id, char *buffer, int size) const {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    HWND item = hWnd ? ::GetDlgItem(hWnd, id) : NULL;
    if (!item)
        return 0;
    int n = ::GetWindowTextA(item, buffer, size);
    buffer[size - 1] = 0;
    return n;
}

BOOL DIALOG::SetItemText(int id, const char *text) {
    HWND item = hWnd ? ::GetDlgItem(hWnd, id) : NULL;
    return item ? ::SetWindowTextA(item, text ? text : "") : FALSE;
}

// Returns -1 for a missing item, which differs from the button states 0, 1 and 2.
int DIALOG::GetItemCheck(int id) const {
    HWND item = hWnd ? ::GetDlgItem(hWnd, id) : NULL;
    return item ? (int)::SendMessageA(item, BM_GETCHECK, 0, 0) : -1;
}

BOOL DIALOG::SetItemCheck(int id, int state) {
    HWND item = hWnd ? ::GetDlgItem(hWnd, id) : NULL;
    if (!item)
        return FALSE;
    ::SendMessageA(item, BM_SETCHECK, (WPARAM)state, 0);
    return TRUE;
}

BOOL DIALOG::ShowItem(int id, int command) {
    HWND item = hWnd ? ::GetDlgItem(hWnd, id) : NULL;
    if (!item)
        return FALSE;
    ::ShowWindow(item, command);
    return TRUE;
}

// TRUE means that the item exists. The system's EnableWindow returns the earlier state instead, so
// its result is not passed on.
BOOL DIALOG::EnableItem(int id, BOOL enable) {
    HWND item = hWnd ? ::GetDlgItem(hWnd, id) : NULL;
    if (!item)
        return FALSE;
    ::EnableWindow(item, enable);
    return TRUE;
}

// Creates the dialog without a modal loop; DoModal can run one later. Template 0 leaves the object
// without a window. WM_INITDIALOG arrives inside CreateDialogParamA, so the object is already
// bound when the call returns.
void DIALOG::Create(int templateid, HWND parent, HINSTANCE instance) {
    if (templateid == 0)
        return;
    Id = templateid;
    if (!instance)
        instance = (HINSTANCE)ARVEXAPP::GetResourceModule();
    HWND created = CreateDialogParamA(instance, MAKEINTRESOURCEA((WORD)templateid), parent, &DIALOG::StaticDlgProc,
                                      (LPARAM) static_cast<BASEWINDOW *>(this));
    hWnd = created;
    AutoDestroy = 1;
    if (!hWnd) {
        ARVASSERTINFO(this->hWnd, "%d", templateid);
        return;
    }
    if (!IsChildWindow())
        CenterOn(FindTopLevelHwnd(parent));
    // A top-level dialog usually has no ID. Storing the template number lets Attach read it from
    // the window without sending WMU_GETID. An ID that is already there is kept.
    if (GetWindowLongPtrA(hWnd, GWLP_ID) == 0)
        SetWindowLongPtrA(hWnd, GWLP_ID, templateid);
}

// The window must go while the DIALOG part still exists, because StaticDlgProc casts the stored
// pointer to DIALOG and calls its DlgProc. Destroy clears hWnd, so ~WINDOW does not destroy the
// window again.
DIALOG::~DIALOG() {
    if (hWnd)
        Destroy();
}

INT_PTR CALLBACK DIALOG::StaticDlgProc(HWND hdlg, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG && lparam) {
        DIALOG *created = static_cast<DIALOG *>((BASEWINDOW *)lparam);
        // From here on messages find the object. The message posted next brings OnCreate on a
        // later loop turn, for a modal dialog usually inside ModalLoop.
        created->Bind(hdlg);
        ::PostMessageA(hdlg, WMU_CREATED, 0, 0);
    }
    DIALOG *dialog = static_cast<DIALOG *>((BASEWINDOW *)GetWindowLongPtrA(hdlg, GWLP_USERDATA));
    if (!dialog)
        return 0;
    LRESULT hook = 0;
    if (dialog->Hook)
        hook = dialog->Hook(hdlg, msg, wparam, lparam);
    ARVEXAPP::HandleLogHotkey(msg, (unsigned long long)wparam, (long long)lparam);
    if (hook) {
        // The window's own handlers still see its end, exactly once.
        if (msg == WM_DESTROY)
            dialog->DIALOG::DlgProc(msg, wparam, lparam);
        // A nonzero hook result ends the handling, so here, unlike in StaticWinProc, a hook can
        // keep a message from the dialog.
        return (INT_PTR)hook;
    }
    return dialog->DlgProc(msg, wparam, lparam);
}

// Sends window messages through the Dispatch shared with WINDOW and handles the dialog's own ones
// here. Returning 0 leaves the message to the system's dialog handling.
INT_PTR DIALOG::DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if ((msg == WM_MEASUREITEM || msg == WM_DRAWITEM) && HandleIconComboItem(hWnd, msg, lparam)) {
        // The return value of a dialog procedure only says that the message was handled; the reply
        // to the sender has to be stored in DWLP_MSGRESULT.
        SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    if (IsRoutedFromDialog(msg)) {
        // A handler's zero leaves the message to the system's dialog
        // handling, which runs the default window procedure itself: it must
        // not run twice (Alt+F4 would close the dialog twice).
        BOOL usedefault = FALSE;
        LRESULT result = Dispatch(msg, wparam, lparam, &usedefault);
        return usedefault ? 0 : (INT_PTR)result;
    }
    switch (msg) {
    case WM_INITDIALOG:
        // As with WM_CREATE there are two passes. The system's call has the object in lParam and
        // only decides on the focus; the call from WMU_CREATED has lParam 0 and runs OnCreate.
        if (lparam) {
            // A hidden item 800 reading exactly "WM_INITDIALOG:RC=0" keeps the
            // system from setting the first focus.
            char text[127] = "";
            HWND item = GetDlgItem(hWnd, 800);
            if (item && GetWindowTextA(item, text, sizeof(text)) && strcmp(text, "WM_INITDIALOG:RC=0") == 0)
                return 0;
            return 1;
        }
        OnCreate();
        return 1;
    case WMU_CREATED:
        DlgProc(WM_INITDIALOG, 0, 0);
        return 0;
    default:
        return 0;
    }
}

// By default any push button ends the dialog with its ID as the result: OK gives 1, while Cancel
// gives 0, the same as closing the window. A button that should keep the dialog open needs an
// override.
int DIALOG::OnPushbutton(int id) {
    EndDialog(id == IDCANCEL ? 0 : id);
    return 1;
}

// The 1 keeps the system's own handling of WM_CLOSE from running as well.
int DIALOG::OnClose() {
    EndDialog(0);
    return 1;
}

// ModalLoop offers each message here before the dialog keys are handled; a nonzero result means
// that the message is used up.
int DIALOG::PreTranslateMessage(MSG *) { return 0; }

int DIALOG::IsDialogMessage(HWND hdlg, MSG *msg) { return ::IsDialogMessageA(hdlg, msg); }

int DIALOG::OnModalEnd(int) { return 0; }

// Only posts the request; ModalLoop acts on it and returns the code. Without a running ModalLoop
// the message just goes to OnUserMessage, and the dialog stays as it is.
BOOL DIALOG::EndDialog(int code) { return ::PostMessageA(hWnd, WMU_ENDDIALOG, (WPARAM)(INT_PTR)code, 0); }

int DIALOG::DoModal(int noshow) {
    WINDOW owner = GetOwner();
    WINDOW parent = GetParent();
    // Only an owner that this run disabled is enabled again: an owner
    // disabled before (by an outer modal run) stays disabled.
    BOOL reenable = FALSE;
    // EnableWindow returns nonzero when the window was already disabled, so the negation is TRUE
    // only for an owner that was enabled until now.
    if (owner.IsValid() && (!IsChildWindow() || owner.hWnd != parent.hWnd))
        reenable = !::EnableWindow(owner.hWnd, FALSE);
    if (!noshow) {
        Show(SW_SHOWNORMAL);
        SetForeground(0);
    }
    int code = ModalLoop();
    // The owner is enabled before the dialog is hidden. In the other order the system could not
    // activate the disabled owner and might bring another program's window to the front.
    if (reenable)
        ::EnableWindow(owner.hWnd, TRUE);
    // The dialog is hidden, not destroyed, so the caller can still read its items after the run
    // and can call DoModal again.
    if (!noshow)
        Show(SW_HIDE);
    return code;
}

int DIALOG::ModalLoop() {
    // Thread messages that belong to the application's loop (its stop and
    // its events) are kept and posted again when the run ends.
    std::vector<MSG> kept;
    int code = 0;
    MSG msg;
    for (;;) {
        // A handler may have destroyed the dialog during the last turn. Without this check the
        // loop would wait for an end that can no longer come.
        if (!hWnd || !IsWindow(hWnd)) {
            LogitPrint("DIALOG::ModalLoop dialog %d is gone\n", Id);
            code = 0;
            break;
        }
        // Only -1 is an error. The 0 that GetMessageA returns for WM_QUIT is not tested, because
        // the message itself is checked next.
        if (GetMessageA(&msg, NULL, 0, 0) == -1) {
            LogitPrint("DIALOG::ModalLoop GetMessage failed, error %lu\n", (unsigned long)GetLastError());
            code = 0;
            break;
        }
        if (msg.message == WM_QUIT) {
            // The program is asked to end (its window closed, a service
            // stop, the system shutting down): the run ends as a cancel and
            // the quit goes on to the loop below this one.
            LogitPrint("DIALOG::ModalLoop WM_QUIT ends dialog %d\n", Id);
            kept.push_back(msg);
            code = 0;
            break;
        }
        if (msg.hwnd == NULL && msg.message == APPLICATION_EVENTMESSAGE) {
            // The message has no window, so DispatchMessageA would drop it. Posting it again at
            // once would only bring it back to this loop, so it waits for the end of the run.
            kept.push_back(msg);
            continue;
        }
        if (PreTranslateMessage(&msg))
            continue;
        // Ctrl+Tab and Ctrl+Alt+Tab (a system key: Alt is down) go to the
        // dialog, whichever control has the focus.
        if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == VK_TAB &&
            (GetKeyState(VK_CONTROL) & 0x8000)) {
            msg.hwnd = hWnd;
        } else if (msg.message != WMU_ENDDIALOG && IsDialogMessage(hWnd, &msg)) {
            // IsDialogMessage has already dispatched the message, so it must not be dispatched
            // again. WMU_ENDDIALOG is kept from it because it would be used up there, and the loop
            // would never see the end.
            continue;
        }
        if (WINSEAMS::PreTranslateMessage(&msg))
            continue;
        MSG copy = msg;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        // The end is dispatched first, so OnUserMessage sees it too. Only an end posted to this
        // dialog's own window stops the run.
        if (copy.message == WMU_ENDDIALOG && copy.hwnd == hWnd) {
            // Reverses the casts of EndDialog, so negative codes survive: -1 goes in and comes out
            // as -1.
            code = (int)(INT_PTR)copy.wParam;
            break;
        }
    }
    // A second end of this run (two closes before the loop saw the first)
    // must not end the next run at once.
    // A WM_QUIT is handed out by any peek, whatever its filter: one that
    // comes here is kept for the loop below, never taken for an end.
    if (hWnd) {
        while (PeekMessageA(&msg, hWnd, WMU_ENDDIALOG, WMU_ENDDIALOG, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                kept.push_back(msg);
                break;
            }
            LogitPrint("DIALOG::ModalLoop dropped a second end (%d) of dialog %d\n", (int)(INT_PTR)msg.wParam, Id);
        }
    }
    // The application's messages go back in the order in which they came. WM_QUIT is left out,
    // since it has to be set with PostQuitMessage.
    for (size_t i = 0; i < kept.size(); i++) {
        if (kept[i].message == WM_QUIT)
            continue;
        PostThreadMessageA(GetCurrentThreadId(), kept[i].message, kept[i].wParam, kept[i].lParam);
    }
    // Searches from the end, so that the last quit decides the exit code, and posts just one.
    for (size_t i = kept.size(); i-- > 0;) {
        if (kept[i].message == WM_QUIT) {
            PostQuitMessage((int)kept[i].wParam);
            break;
        }
    }
    // Runs before DoModal enables the owner again and hides the dialog, so an override still finds
    // the dialog visible and the owner disabled.
    OnModalEnd(code);
    return code;
}
