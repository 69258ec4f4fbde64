// The soft phone's window.
#include "app/window/isdnphonewindow_win32.h"

#include <commctrl.h>

#include "app/core/callers.h"
#include "app/services/callservice.h"
#include "app/window/adrdialog_win32.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/devices/isdnio.h"
#include "merrow/window/taskbaricon.h"
#include "merrow/window/wincontrols.h"
#include "merrow/window/winfont.h"

namespace {

// Joins a dialog and the phone core in one object. Clicks and keys run through OnPushbutton to the
// core's calls such as PressDial, and what the core wants shown comes back through SetControlText,
// RingLine and the hangup timer calls. Those can come from other threads, so they post messages to
// hGuiThreadWindow, and OnUserMessage carries them out on the window's thread; a posted text is a
// heap copy that the receiver frees. The constructor starts the listeners only when the controls
// stand, and the destructor calls Shutdown before it deletes them. While the window is hidden, a
// tray icon stands in for it.
const char *kNumberFieldProc = "OndelPhoneNumberProc";

// The number field: Enter presses the dial button.
LRESULT CALLBACK NumberFieldProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The procedure this one replaced, kept as a window property by the constructor. It is read
    // before WM_NCDESTROY removes the property, so that last message can still be passed on.
    WNDPROC previous = (WNDPROC)GetPropA(hwnd, kNumberFieldProc);
    // The dialog manager asks who wants the key. Without this answer it would keep Enter for
    // itself and the WM_KEYDOWN below would not arrive.
    if (msg == WM_GETDLGCODE && wparam == VK_RETURN)
        return DLGC_WANTALLKEYS;
    if (msg == WM_KEYDOWN && wparam == VK_RETURN) {
        // Posted, not sent, so the dialling starts after the key message is finished. It takes the
        // same path as a click on the button.
        HWND parent = GetParent(hwnd);
        PostMessageA(parent, WM_COMMAND, MAKEWPARAM(ISDNPHONE_DIALBUTTON, BN_CLICKED),
                     (LPARAM)GetDlgItem(parent, ISDNPHONE_DIALBUTTON));
        return 0;
    }
    // The character that follows the key press is swallowed too, since a single-line edit field
    // beeps at it.
    if (msg == WM_CHAR && (wparam == '\r' || wparam == '\n'))
        return 0;
    // The last message of the window: the old procedure is put back, and the property has to be
    // removed before the window is gone.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)previous);
        RemovePropA(hwnd, kNumberFieldProc);
    }
    return previous ? CallWindowProcA(previous, hwnd, msg, wparam, lparam) : DefWindowProcA(hwnd, msg, wparam, lparam);
}

// Whether a caption fits its button (the button's font, less the room of
// the icon and the edges).
struct FITCONTEXT {
    HWND Button;
};
// The measuring callback that UpdateShortDials hands to PhoneFitCaption; the context is a
// FITCONTEXT with the button. Nonzero means the text fits.
int CaptionFits(void *context, const char *text) {
    HWND button = ((FITCONTEXT *)context)->Button;
    RECT r;
    GetClientRect(button, &r);
    HDC dc = GetDC(button);
    HFONT font = (HFONT)SendMessageA(button, WM_GETFONT, 0, 0);
    // A fresh device context carries the system font, so the width would be wrong without
    // selecting the button's own. The old font goes back before the context is released.
    HGDIOBJ old = font ? SelectObject(dc, font) : NULL;
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, text, (int)strlen(text), &size);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(button, dc);
    // A button 100 pixels wide leaves 100 - 16 - 12 = 72 for the text.
    int room = (r.right - r.left) - 16 - 12;   // the icon and the edges
    return size.cx <= room;
}

// A missing key and a null value both come out as an empty string, so callers need no check of
// their own.
STRING Value(const HASH &record, const char *key) {
    if (!record.Exists(key))
        return STRING("");
    const STRING *v = ((HASH &)record).Get(key);
    return v ? *v : STRING("");
}

}  // namespace

ISDNPHONEWINDOW::ISDNPHONEWINDOW(APPCORE *app, CALLSERVICEAPP *services, HASHLIST *callers, HASHLIST *targets,
                                 const char *outsideline, const char *ownnumber, const char *targetlist, int lineup,
                                 int secondlineup)
    : DIALOG(ISDNPHONE_TEMPLATE, NULL),
      ISDNPHONE(app, services, callers, targets, outsideline, ownnumber, targetlist),
      ShortDialPage(0),
      pTaskbarIcon(NULL),
      pPickButton(NULL),
      pNumberField(NULL),
      pInfoLine(NULL),
      pDialButton(NULL),
      pRedialButton(NULL),
      pOwnNumbers(NULL),
      pPlaySlider(NULL),
      pRecSlider(NULL),
      pNumberFont(NULL),
      hWindowIcon(NULL),
      hGuiThreadWindow(NULL) {
    for (int i = 0; i < ISDNPHONE_PAGEBUTTONS; i++) {
        pShortDialButtons[i] = NULL;
        pAssignButtons[i] = NULL;
    }
    // Without a window no listener starts and no icon is made. The pointers stay NULL, which the
    // other methods test for.
    if (!hWnd)
        return;
    // From here on the display calls have a target; while this is NULL they do nothing.
    hGuiThreadWindow = hWnd;
    pNumberField = new ENTRYFIELD(hWnd, ISDNPHONE_NUMBER);
    pInfoLine = new ENTRYFIELD(hWnd, ISDNPHONE_INFO);
    pDialButton = new CONTROL(hWnd, ISDNPHONE_DIALBUTTON);
    pRedialButton = new CONTROL(hWnd, ISDNPHONE_REDIAL);
    pNumberFont = new CONTROLFONT(*pNumberField, "12B.Courier New", 0);
    // WM_SETICON does not take over the handle, so the member keeps it until the destructor
    // destroys it.
    hWindowIcon = LoadSmallIcon(ISDNPHONE_ICON);
    if (hWindowIcon)
        ::SendMessageA(hWnd, WM_SETICON, ICON_SMALL, (LPARAM)hWindowIcon);
    if (pServices)
        TrayTip = pServices->GetText(IDS_PHONETRAYTIP);

    SetTopmost(TRUE);
    pPlaySlider = new SLIDER(hWnd, ISDNPHONE_PLAYSLIDER);
    pRecSlider = new SLIDER(hWnd, ISDNPHONE_RECSLIDER);
    SLIDER *sliders[2] = {pPlaySlider, pRecSlider};
    int levels[2] = {PlayLevel.load(), RecLevel.load()};
    // A slider's smallest position is at its top, so the level is turned round: level 80 stands at
    // position 20. OnScroll turns it back.
    for (int i = 0; i < 2; i++) {
        sliders[i]->SetRange(0, 100, FALSE);
        sliders[i]->SetTicFreq(5);
        sliders[i]->SetPos(100 - levels[i], TRUE);
    }
    // SetWindowLongPtrA returns the procedure it replaces, and that is what the property stores
    // for NumberFieldProc to call.
    SetPropA(pNumberField->hWnd, kNumberFieldProc,
             (HANDLE)SetWindowLongPtrA(pNumberField->hWnd, GWLP_WNDPROC, (LONG_PTR)NumberFieldProc));

    // The own numbers; the one given chosen, else the first.
    pOwnNumbers = new DROPDOWNLIST(hWnd, ISDNPHONE_OWNNUMBERS);
    // With no match the first number is chosen. The loop does not stop at a match, so of equal
    // numbers the last one wins.
    int chosen = 0;
    for (int i = 0; pTargets && i < pTargets->GetItemCount(); i++) {
        STRING number = Value(*pTargets->GetItem(i), "Number");
        pOwnNumbers->AddString(number.Buffer ? number.Buffer : "");
        if (ownnumber && number.Equals(ownnumber))
            chosen = i;
    }
    if (pTargets && pTargets->GetItemCount() > 0)
        pOwnNumbers->Select(chosen, TRUE);

    SetDialState(ISDNPHONE_DIAL);
    // A button the template lacks leaves its slot NULL, and the loops over the buttons skip it.
    for (int i = 0; i < ISDNPHONE_PAGEBUTTONS; i++)
        RecreateButton(&pShortDialButtons[i], ISDNPHONE_SHORTDIAL + i);
    RecreateButton(&pPickButton, ISDNPHONE_PICK);
    if (pPickButton) {
        HICON icon = LoadSmallIcon(ISDNPHONE_CALLERICON);
        pPickButton->SetIcon(icon);
        if (icon)
            DestroyIcon(icon);
    }
    CheckRadioButton(hWnd, ISDNPHONE_PAGE, ISDNPHONE_PAGE + 3, ISDNPHONE_PAGE);
    UpdateShortDials();
    // The text 10002 and ISDNPHONE_POSITION must be the same pair that the destructor and OnClose
    // store the position under.
    if (pServices)
        RestoreWindowPos(pServices->GetText(10002).Buffer ? pServices->GetText(10002).Buffer : "", ISDNPHONE_POSITION,
                         1);
    // From here on other threads may call in, so every control they can reach has to exist by now.
    // The tray icon follows, as AddTrayIcon first looks whether the window is visible.
    StartListeners(lineup, secondlineup);
    AddTrayIcon();
}

ISDNPHONEWINDOW::~ISDNPHONEWINDOW() {
    LogitPrint("ISDNPHONEWINDOW::~ISDNPHONEWINDOW\n");
    // The position is read from the window, so this has to come before Destroy.
    if (hWnd && pServices)
        StoreWindowPos(pServices->GetText(10002).Buffer ? pServices->GetText(10002).Buffer : "", ISDNPHONE_POSITION);
    // The threads end while this window still serves their messages.
    Shutdown();
    RemoveTrayIcon();
    // Texts and rings the threads posted last are dropped with their copies.
    MSG m;
    // With a NULL window PeekMessageA would take messages of all the thread's windows, hence the
    // test of hWnd. The marks in wParam tell which messages own a heap copy; these must be freed
    // here, as no handler will see them.
    while (hWnd && PeekMessageA(&m, hWnd, ISDNPHONE_MSG_RING, ISDNPHONE_MSG_TIMER, PM_REMOVE)) {
        if (m.message == ISDNPHONE_MSG_RING && m.wParam == 1)
            delete[] (char *)m.lParam;
        if (m.message == ISDNPHONE_MSG_SETTEXT && (m.wParam & ISDNPHONE_HEAPTEXT))
            delete[] (char *)m.lParam;
    }
    // A display call that comes after this finds no window and returns without posting.
    hGuiThreadWindow = NULL;
    for (int i = 0; i < ISDNPHONE_PAGEBUTTONS; i++) {
        delete pShortDialButtons[i];
        delete pAssignButtons[i];
    }
    delete pPickButton;
    // The font was built on the number field, so it goes first.
    delete pNumberFont;
    delete pNumberField;
    delete pInfoLine;
    delete pDialButton;
    delete pRedialButton;
    delete pOwnNumbers;
    delete pPlaySlider;
    delete pRecSlider;
    if (hWindowIcon)
        DestroyIcon(hWindowIcon);
    // Destroy still sends messages to this object, so the handlers must find NULL and not deleted
    // controls.
    for (int i = 0; i < ISDNPHONE_PAGEBUTTONS; i++)
        pShortDialButtons[i] = pAssignButtons[i] = NULL;
    pPickButton = NULL;
    pNumberFont = NULL;
    pNumberField = pInfoLine = NULL;
    pDialButton = pRedialButton = NULL;
    pOwnNumbers = NULL;
    pPlaySlider = pRecSlider = NULL;
    // The window goes before the phone's own end: no message reaches a
    // half-destroyed object.
    Destroy();
}

// Loaded without LR_SHARED, so the caller owns the icon and has to destroy it. NULL means the
// resource was not found.
HICON ISDNPHONEWINDOW::LoadSmallIcon(int id) {
    return (HICON)LoadImageA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0);
}

void ISDNPHONEWINDOW::RecreateButton(PUSHBUTTON **button, int id) {
    // The template's button, made anew by an object of ours so that it can
    // carry an icon: the same place, style and text.
    HWND old = GetDlgItem(hWnd, id);
    if (!old)
        return;
    RECT r;
    ::GetWindowRect(old, &r);
    // The rectangle comes in screen coordinates, but a child window is placed in its parent's
    // client coordinates.
    MapWindowPoints(NULL, hWnd, (POINT *)&r, 2);
    DWORD style = (DWORD)GetWindowLongPtrA(old, GWL_STYLE) & ~(WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    // A caption longer than 127 characters is cut.
    char text[128] = "";
    GetWindowTextA(old, text, sizeof(text));
    // The neighbour in the Z order is noted while the old button still exists. Tab order follows Z
    // order, so without putting the new button behind it the Tab key would reach the button at
    // another place. A button that was first goes to the top.
    HWND after = ::GetWindow(old, GW_HWNDPREV);
    DestroyWindow(old);
    *button = new PUSHBUTTON(hWnd, id, style, r.left, r.top, r.right - r.left, r.bottom - r.top);
    (*button)->SetText(text);
    ::SetWindowPos((*button)->hWnd, after ? after : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// ---- what the core calls ------------------------------------------------------------------------------

void ISDNPHONEWINDOW::ShowWithNumber(const char *number) {
    LogitPrint("ISDNPHONEWINDOW::ShowWithNumber %s\n", number ? number : "<none>");
    RemoveTrayIcon();
    Show(SW_SHOW);
    SetForeground(1);
    // The field is filled before PressDial runs. A NULL number, as from the tray icon, empties the
    // field and dials nothing.
    SetNumberText(number ? number : "");
    if (pNumberField)
        pNumberField->SetFocus();
    if (number && *number)
        PressDial();
}

void ISDNPHONEWINDOW::AddTrayIcon() {
    // A visible window needs no icon, so the method can be called without knowing the state.
    if (!hWnd || IsVisibleOnScreen())
        return;
    if (pTaskbarIcon) {
        pTaskbarIcon->Recreate(1);
        return;
    }
    pTaskbarIcon = new TASKBARICON(hWnd, ISDNPHONE_TRAYICON, TrayTip.Buffer ? TrayTip.Buffer : "");
}

void ISDNPHONEWINDOW::RemoveTrayIcon() {
    // Deleting NULL does nothing, so a second call is harmless. The pointer is cleared so that
    // AddTrayIcon and OnHidden can make a new icon.
    delete pTaskbarIcon;
    pTaskbarIcon = NULL;
}

void ISDNPHONEWINDOW::SetDisplayText(const char *text) { SetControlText(ISDNPHONE_INFO, text); }

void ISDNPHONEWINDOW::SetButtonText(const char *text) { SetControlText(ISDNPHONE_DIALBUTTON, text); }

void ISDNPHONEWINDOW::UpdateShortDials() {
    for (int i = 0; i < ISDNPHONE_PAGEBUTTONS; i++) {
        PUSHBUTTON *button = pShortDialButtons[i];
        if (!button)
            continue;
        // Entries are numbered across the pages: the first button of page 2 shows entry 2 x
        // ISDNPHONE_PAGEBUTTONS. A place without an entry gets an empty caption and the standard
        // icon.
        HASH *entry = GetShortDial(ShortDialPage * ISDNPHONE_PAGEBUTTONS + i);
        STRING name = entry ? Value(*entry, "Name") : STRING("");
        int icon = entry ? Value(*entry, "CustomIcon").ToInt() : 0;
        FITCONTEXT fit = {button->hWnd};
        button->SetText(PhoneFitCaption(name.Buffer ? name.Buffer : "", CaptionFits, &fit).Buffer);
        // The standard icon stands in twice: when the entry names none, and when the one it names
        // cannot be loaded.
        HICON image = LoadSmallIcon(icon ? icon : ISDNPHONE_CALLERICON);
        if (!image)
            image = LoadSmallIcon(ISDNPHONE_CALLERICON);
        button->SetIcon(image);
        if (image)
            DestroyIcon(image);
    }
}

// ---- display calls ---------------------------------------------------------------------------------

void ISDNPHONEWINDOW::SetControlText(int id, const char *text) {
    if (!hGuiThreadWindow)
        return;
    // On the window's own thread the text is set at once, so it is in the control when the call
    // returns.
    if (GetWindowThreadProcessId(hGuiThreadWindow, NULL) == GetCurrentThreadId()) {
        SetDlgItemTextA(hGuiThreadWindow, id, text ? text : "");
        return;
    }
    // Another thread posts a copy: it never waits for the window's thread,
    // and its texts arrive in the order it set them.
    size_t n = strlen(text ? text : "");
    char *copy = new char[n + 1];
    memcpy(copy, text ? text : "", n + 1);
    // The id travels in the low 16 bits of wParam with the heap mark beside it. Once posted, the
    // copy belongs to OnUserMessage, or to the destructor's clearing loop; only a failed post
    // leaves it to be freed here.
    if (!::PostMessageA(hGuiThreadWindow, ISDNPHONE_MSG_SETTEXT, (WPARAM)id | ISDNPHONE_HEAPTEXT, (LPARAM)copy))
        delete[] copy;
}

STRING ISDNPHONEWINDOW::GetControlText(int id) {
    STRING text("");
    // Sent, not posted: the call waits until the window's thread has filled the string, so the
    // address of a local variable stays valid. An unknown control leaves the text empty.
    if (hGuiThreadWindow)
        ::SendMessageA(hGuiThreadWindow, ISDNPHONE_MSG_GETTEXT, (WPARAM)id, (LPARAM)&text);
    return text;
}

void ISDNPHONEWINDOW::RepaintMeter(int slider) {
    HWND control = hGuiThreadWindow ? GetDlgItem(hGuiThreadWindow, slider) : NULL;
    // This only marks the slider for painting. The meter is drawn later in OnCustomDraw on the
    // window's thread, and the background is not erased first, which avoids flicker.
    if (control)
        InvalidateRect(control, NULL, FALSE);
}

void ISDNPHONEWINDOW::StartHangupTimer(int milliseconds) {
    // Timers belong to the window's thread: the call's thread asks the window.
    if (hGuiThreadWindow)
        ::PostMessageA(hGuiThreadWindow, ISDNPHONE_MSG_TIMER, (WPARAM)milliseconds, 0);
}

void ISDNPHONEWINDOW::StopHangupTimer() {
    // A wParam of 0 means stop. Posted messages keep their order, so a start followed by a stop
    // from the same thread ends with the timer off.
    if (hGuiThreadWindow)
        ::PostMessageA(hGuiThreadWindow, ISDNPHONE_MSG_TIMER, 0, 0);
}

STRING ISDNPHONEWINDOW::GetNumberText() { return GetControlText(ISDNPHONE_NUMBER); }

void ISDNPHONEWINDOW::SetNumberText(const char *text) {
    SetControlText(ISDNPHONE_NUMBER, text);
    if (pNumberField) {
        // The caret goes behind the last character, so further typing adds to the number.
        int length = (int)strlen(text ? text : "");
        pNumberField->SetSelection(length, length);
    }
}

STRING ISDNPHONEWINDOW::GetChosenOwnNumber() {
    if (!pOwnNumbers)
        return OriginMsn;
    // CB_GETCURSEL gives -1 when nothing is chosen, and then the phone's own OriginMsn is used.
    int i = (int)::SendMessageA(pOwnNumbers->hWnd, CB_GETCURSEL, 0, 0);
    if (i < 0)
        return OriginMsn;
    return pOwnNumbers->GetItemText(i);
}

int ISDNPHONEWINDOW::IsHidden() { return !IsVisibleOnScreen(); }

void ISDNPHONEWINDOW::Hide() { Show(SW_HIDE); }

int ISDNPHONEWINDOW::RingLine(const char *line) {
    // On the device's thread: the answer at once, the display on the
    // window's thread (posted, so the device never waits for the window).
    if (pServices && pServices->IsShuttingDown())
        return 1;
    if (!hGuiThreadWindow || Closing.load())
        return 0;
    // The caller's line may be gone when the message is handled, so a copy travels. The 1 in
    // wParam marks it as a heap copy to be freed after use.
    size_t n = strlen(line ? line : "");
    char *copy = new char[n + 1];
    memcpy(copy, line ? line : "", n + 1);
    if (!::PostMessageA(hGuiThreadWindow, ISDNPHONE_MSG_RING, 1, (LPARAM)copy))
        delete[] copy;
    return 0;
}

int ISDNPHONEWINDOW::WaitServing(EVENTSEM &event, int milliseconds) { return event.WinWait(milliseconds); }

// ---- the window's handlers ---------------------------------------------------------------------------

int ISDNPHONEWINDOW::OnCommand(int id) { return OnPushbutton(id); }

// Returns 1 for an id handled here, even when the press has no effect, and 0 for the ids that are
// deliberately left alone.
int ISDNPHONEWINDOW::OnPushbutton(int id) {
    if (id >= 100 && id <= 111) {
        PressKey(id);
        return 1;
    }
    if (id == ISDNPHONE_DIALBUTTON) {
        PressDial();
        return 1;
    }
    if (id == ISDNPHONE_REDIAL) {
        PressRedial();
        return 1;
    }
    if (id == ISDNPHONE_PICK) {
        PickNumber();
        return 1;
    }
    if (id >= ISDNPHONE_SHORTDIAL && id < ISDNPHONE_SHORTDIAL + ISDNPHONE_PAGEBUTTONS) {
        // A short dial counts only while the dial state is ISDNPHONE_DIAL; otherwise the number in
        // the field stays untouched.
        if (GetDialState() != ISDNPHONE_DIAL)
            return 1;
        HASH *entry = GetShortDial(ShortDialPage * ISDNPHONE_PAGEBUTTONS + id - ISDNPHONE_SHORTDIAL);
        // The entry is no longer there, so the captions are brought up to date and nothing is
        // dialled.
        if (!entry) {
            UpdateShortDials();
            return 1;
        }
        SetNumberText(Value(*entry, "Number").Buffer);
        PressDial();
        return 1;
    }
    if (id >= ISDNPHONE_ASSIGN && id < ISDNPHONE_ASSIGN + ISDNPHONE_PAGEBUTTONS) {
        AssignShortDial(id - ISDNPHONE_ASSIGN);
        return 1;
    }
    if (id >= ISDNPHONE_PAGE && id <= ISDNPHONE_PAGE + 3) {
        SetPage(id - ISDNPHONE_PAGE);
        return 1;
    }
    if (id == ISDNPHONE_ASSIGNCHECK) {
        SetAssignMode(IsDlgButtonChecked(hWnd, ISDNPHONE_ASSIGNCHECK) == BST_CHECKED);
        return 1;
    }
    if (id == IDCANCEL) {
        // Escape hides the phone as the close box does.
        OnClose();
        return 1;
    }
    // These ids are kept from DIALOG::OnPushbutton. A dialog can send IDOK for the Enter key as
    // well.
    if (id == IDOK || id == ISDNPHONE_OWNNUMBERS || id == ISDNPHONE_NUMBER || id == ISDNPHONE_INFO)
        return 0;
    return DIALOG::OnPushbutton(id);
}

int ISDNPHONEWINDOW::OnControlEvent(int code, CONTROL *control, LPARAM data) {
    // The radio buttons and the check box report their clicks here.
    int id = control && control->hWnd ? (int)GetWindowLongPtrA(control->hWnd, GWLP_ID) : 0;
    if (code == BN_CLICKED && ((id >= ISDNPHONE_PAGE && id <= ISDNPHONE_PAGE + 3) || id == ISDNPHONE_ASSIGNCHECK))
        return OnPushbutton(id);
    return DIALOG::OnControlEvent(code, control, data);
}

void ISDNPHONEWINDOW::SetPage(int page) {
    // The four pages are 0 to 3, matching the four radio button ids; a number outside goes to the
    // nearest page.
    ShortDialPage = page < 0 ? 0 : page > 3 ? 3 : page;
    CheckRadioButton(hWnd, ISDNPHONE_PAGE, ISDNPHONE_PAGE + 3, ISDNPHONE_PAGE + ShortDialPage);
    UpdateShortDials();
}

void ISDNPHONEWINDOW::SetAssignMode(int on) {
    // The check box is set here too, because AssignShortDial ends the mode without a click on it.
    CheckDlgButton(hWnd, ISDNPHONE_ASSIGNCHECK, on ? BST_CHECKED : BST_UNCHECKED);
    for (int i = 0; i < ISDNPHONE_PAGEBUTTONS; i++) {
        PUSHBUTTON *button = pShortDialButtons[i];
        if (!button)
            continue;
        RECT r;
        button->GetWindowRect(&r);
        int width = r.right - r.left, height = r.bottom - r.top;
        // Whether the small button exists tells the state of each place, so calling twice with the
        // same value does not shrink or widen a button twice. A button 120 wide becomes 100, with
        // the 20 wide assign button at its right edge.
        if (on && !pAssignButtons[i]) {
            button->Move(r.left, r.top, width - 20, height);
            pAssignButtons[i] = new PUSHBUTTON(hWnd, ISDNPHONE_ASSIGN + i, BS_PUSHBUTTON, r.left + width - 20, r.top,
                                               20, height);
            pAssignButtons[i]->SetText("...");
            ::SendMessageA(pAssignButtons[i]->hWnd, WM_SETFONT, ::SendMessageA(button->hWnd, WM_GETFONT, 0, 0), TRUE);
        } else if (!on && pAssignButtons[i]) {
            button->Move(r.left, r.top, width + 20, height);
            delete pAssignButtons[i];
            pAssignButtons[i] = NULL;
        }
    }
    // The widths have changed, so the captions have to be fitted again.
    UpdateShortDials();
}

void ISDNPHONEWINDOW::AssignShortDial(int index) {
    // The place is worked out before the dialog opens, so it stays the one that was clicked.
    int position = ShortDialPage * ISDNPHONE_PAGEBUTTONS + index;
    // The empty entry first, then the whole address book.
    HASHLIST choice;
    HASH empty;
    STRING name = pServices ? pServices->GetText(IDS_PHONENEWENTRY) : STRING("");
    empty["Name"] = name;
    CALLERS::CompleteEntry(empty);
    choice.AddItem(empty);
    if (pCallers)
        choice.AddAll(*pCallers);
    ADRDIALOG picker(ADRDIALOG_TEMPLATE, this, 0, choice);
    int picked = picker.DoModal() == IDOK ? picker.GetSelected(0) : -1;
    // The index counts in choice, where the empty entry is 0 and the address book starts at 1, so
    // it must not be used on pCallers. Picking the empty entry stores handle 0 for the place;
    // cancelling gives -1 and changes nothing.
    if (picked >= 0) {
        if (picked == 0)
            SetShortDial(position, 0);
        else if (picked < choice.GetItemCount())
            SetShortDial(position, choice.GetItem(picked)->Handle);
    }
    // Assign mode ends after one try, also when the dialog was cancelled, and this refreshes the
    // captions as well.
    SetAssignMode(0);
}

void ISDNPHONEWINDOW::PickNumber() {
    if (!pCallers)
        return;
    ADRDIALOG picker(ADRDIALOG_TEMPLATE, this, 0, *pCallers);
    if (picker.DoModal() != IDOK)
        return;
    // The index refers to the list the dialog was given. Here that is pCallers itself, without the
    // empty entry of AssignShortDial. The number is only put in the field, not dialled.
    int i = picker.GetSelected(0);
    if (i >= 0 && i < pCallers->GetItemCount())
        SetNumberText(Value(*pCallers->GetItem(i), "Number").Buffer);
}

int ISDNPHONEWINDOW::OnScroll(int code, CONTROL *control, int position) {
    (void)position;
    // TB_ENDTRACK only reports the end of a movement whose positions have already been handled.
    if (!control || code == TB_ENDTRACK)
        return 0;
    int id = (int)GetWindowLongPtrA(control->hWnd, GWLP_ID);
    if (id != ISDNPHONE_PLAYSLIDER && id != ISDNPHONE_RECSLIDER)
        return 0;
    // The slider stands upside down: the top is the loudest.
    int level = 100 - (int)::SendMessageA(control->hWnd, TBM_GETPOS, 0, 0);
    // The level comes from the slider itself, as the scroll message carries a position only while
    // the thumb is dragged. Position 25 gives level 75.
    if (id == ISDNPHONE_PLAYSLIDER)
        SetPlayVolume(level);
    else
        SetRecVolume(level);
    return 1;
}

int ISDNPHONEWINDOW::OnTimer(UINT_PTR id) {
    if (id != ISDNPHONE_TIMER_FORCEHANGUP)
        return 0;
    ::KillTimer(hWnd, id);
    // A window timer repeats until it is killed, so it was stopped first and the hangup is forced
    // once per start.
    ForceHangup();
    return 1;
}

int ISDNPHONEWINDOW::OnHidden() {
    // An icon that is already there is kept, so hiding the window twice does not make a second
    // one.
    if (!pTaskbarIcon)
        pTaskbarIcon = new TASKBARICON(hWnd, ISDNPHONE_TRAYICON, TrayTip.Buffer ? TrayTip.Buffer : "");
    return 0;
}

int ISDNPHONEWINDOW::OnClose() {
    // Closing only hides the window and the phone goes on running, so the position is stored now
    // as well as in the destructor.
    if (pServices)
        StoreWindowPos(pServices->GetText(10002).Buffer ? pServices->GetText(10002).Buffer : "", ISDNPHONE_POSITION);
    Show(SW_HIDE);
    return 1;
}

LRESULT ISDNPHONEWINDOW::OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case ISDNPHONE_MSG_RING: {
        char *line = (char *)lparam;
        // The line is read here and freed only afterwards. With any wParam other than 1 it still
        // belongs to the sender.
        LRESULT r = DeviceInfoFunction(line);
        if (wparam == 1)
            delete[] line;
        return r;
    }
    case ISDNPHONE_MSG_SETTEXT:
        SetDlgItemTextA(hWnd, (int)(wparam & 0xFFFF), lparam ? (const char *)lparam : "");
        // Only a text marked as a heap copy is freed; any other stays with its sender.
        if (wparam & ISDNPHONE_HEAPTEXT)
            delete[] (char *)lparam;
        return 1;
    case ISDNPHONE_MSG_TIMER:
        // The timer is started and stopped here because it must belong to the window's thread;
        // wParam is the time in milliseconds, or 0 to stop.
        if (wparam)
            StartTimer(ISDNPHONE_TIMER_FORCEHANGUP, (UINT)wparam);
        else
            StopTimer(ISDNPHONE_TIMER_FORCEHANGUP);
        return 1;
    case ISDNPHONE_MSG_GETTEXT: {
        STRING *out = (STRING *)lparam;
        HWND item = GetDlgItem(hWnd, (int)wparam);
        // The sender waits in GetControlText, so its string can be written directly.
        if (out && item)
            *out = WINDOW(item).GetText();
        return 1;
    }
    default:
        return DIALOG::OnUserMessage(msg, wparam, lparam);
    }
}

// Paints the level meter into the channel of the two volume sliders. Returning 1 means that result
// holds the answer for the control; 0 leaves the message to DIALOG.
int ISDNPHONEWINDOW::OnCustomDraw(NMCUSTOMDRAW *draw, LRESULT *result) {
    int id = (int)draw->hdr.idFrom;
    if (id != ISDNPHONE_PLAYSLIDER && id != ISDNPHONE_RECSLIDER)
        return 0;
    // The control reports its parts only when asked to: this answer brings the item messages, and
    // the next one brings the message after each part is painted. Without either, the meter would
    // never be drawn.
    if (draw->dwDrawStage == CDDS_PREPAINT) {
        *result = CDRF_NOTIFYITEMDRAW;
        return 1;
    }
    if (draw->dwDrawStage == CDDS_ITEMPREPAINT) {
        *result = CDRF_NOTIFYPOSTPAINT;
        return 1;
    }
    if (draw->dwDrawStage == CDDS_ITEMPOSTPAINT && draw->dwItemSpec == TBCD_CHANNEL) {
        RECT r = draw->rc;
        // One pixel is left on each side, so the channel's edge stays visible: 10 to 18 becomes 11
        // to 17.
        InflateRect(&r, -1, -1);
        int play = id == ISDNPHONE_PLAYSLIDER;
        DrawLevelMeter(draw->hdc, r.left, r.top, r.right, r.bottom, play ? SpeakerPeak.load() : MicPeak.load(),
                       play ? PlayLevel.load() : RecLevel.load());
        *result = CDRF_DODEFAULT;
        return 1;
    }
    return 0;
}

INT_PTR ISDNPHONEWINDOW::DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NOTIFY && lparam && ((NMHDR *)lparam)->code == (UINT)NM_CUSTOMDRAW) {
        LRESULT result = 0;
        if (OnCustomDraw((NMCUSTOMDRAW *)lparam, &result)) {
            // A dialog procedure's return value only says that the message was handled. The answer
            // to the control has to be stored in DWLP_MSGRESULT, or the drawing stages asked for
            // would not follow.
            SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, (LONG_PTR)result);
            return TRUE;
        }
    }
    if (msg == WMU_TRAYICON) {
        // The tray icon passes the mouse message in lparam. A double click opens the window with
        // an empty number field; the other mouse messages are taken and ignored.
        if (lparam == WM_LBUTTONDBLCLK)
            ShowWithNumber(NULL);
        return TRUE;
    }
    return DIALOG::DlgProc(msg, wparam, lparam);
}
