// The setup program's wizard frame (setupwizard_win32.h).
#include "setup/setupwizard_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/base/winseams.h"
#include "setup/setup.h"

namespace {

// Runs the wizard in one frame window whose page area is refilled for each step. Run takes an
// entry of the step table, lets ShowPage and SetButtons prepare the frame, and calls the step's
// callback or RunPage for an end code. It then closes the page and has SETUP::Navigate choose the
// next index. pSubDlg holds the current page throughout, and the spoolprep hook, if set, is told
// before and after each step. The header's white brush is shared at file level because the colour
// hook is a static function.
#define HLINE3D_CLASS "ArvexWinClassHline3D"

// The header's white brush: made at the first colour request, deleted with
// the frame's window.
HBRUSH gWhiteBrush = NULL;

// The rectangle of a child in its parent's client coordinates.
RECT ChildRect(HWND parent, int id) {
    // A missing child yields an empty rectangle at the origin, so callers need no error path.
    RECT r = {0, 0, 0, 0};
    HWND child = GetDlgItem(parent, id);
    if (child) {
        GetWindowRect(child, &r);
        MapWindowPoints(NULL, parent, (POINT *)&r, 2);
    }
    return r;
}

// This changes only how the button looks. Which button Enter presses is set by DM_SETDEFID, so
// SetButtons has to do both to keep the two in step.
void SetDefault(HWND button, int on) {
    if (!button)
        return;
    SendMessageA(button, BM_SETSTYLE, on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    InvalidateRect(button, NULL, TRUE);
}

STRING ResourceText(int id) { return SETUP::Text(id); }

} // namespace

// ---- HLINE3D ------------------------------------------------------------------------------------

HLINE3D::HLINE3D(const WINDOW &parent, int id) : CHILDWINDOW(parent, id, 0, 0, 100, 2, 0, HLINE3D_CLASS) {}

HLINE3D::~HLINE3D() {}

int HLINE3D::OnPaint() {
    PAINTSTRUCT ps;
    if (!TryBeginPaint(&ps))
        return 0;
    SIZE size = GetClientSize();
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old = SelectObject(ps.hdc, shadow);
    MoveToEx(ps.hdc, 0, 0, NULL);
    // LineTo leaves out its end point, so drawing to size.cx fills the row up to the last pixel.
    LineTo(ps.hdc, size.cx, 0);
    SelectObject(ps.hdc, light);
    MoveToEx(ps.hdc, 0, 1, NULL);
    LineTo(ps.hdc, size.cx, 1);
    // The old pen goes back before the two are deleted, since a pen still selected into a device
    // context must not be deleted.
    SelectObject(ps.hdc, old);
    DeleteObject(shadow);
    DeleteObject(light);
    EndPaint(&ps);
    return 1;
}

// ---- SETUPDIALOGBOX ---------------------------------------------------------------------------

SETUPDIALOGBOX::SETUPDIALOGBOX(const char *caption, const char *question, int bitmapid, int subtitlepoints)
    : DATADIALOGBOX(SETUP_IDD_FRAME, NULL), pTitleFont(NULL), pSubtitleFont(NULL), SubtitlePoints(subtitlepoints),
      pSubDlg(NULL), Question(question ? question : ""), pLine1(NULL), pLine2(NULL), pNewSpoolprep(NULL) {
    (void)bitmapid;
    // Without a window the pointers keep their NULL from the initialiser list, which the
    // destructor's deletes accept, and Run returns 0 at once.
    if (!hWnd)
        return;
    SetText(caption ? caption : "");
    Hook = &SETUPDIALOGBOX::ColorHook;
    RECT sub = ChildRect(hWnd, SETUP_IDC_SUBTITLE);
    HWND subtitle = GetDlgItem(hWnd, SETUP_IDC_SUBTITLE);
    if (subtitle)
        SetWindowPos(subtitle, NULL, sub.left, sub.top + 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND hidden = GetDlgItem(hWnd, SETUP_IDC_HIDDEN);
    if (hidden)
        ShowWindow(hidden, SW_HIDE);

    // The lines take their places from the template's controls. The lower one lies a quarter of
    // the way from the page area to the buttons: with page.bottom 300 and back.top 320 it is at
    // 305.
    RECT header = ChildRect(hWnd, SETUP_IDC_HEADER);
    RECT page = ChildRect(hWnd, SETUP_IDC_PAGEAREA);
    RECT back = ChildRect(hWnd, SETUP_IDC_BACK);
    pLine1 = new HLINE3D(*this, SETUP_IDC_LINE1);
    pLine2 = new HLINE3D(*this, SETUP_IDC_LINE2);
    pLine1->Move(0, header.bottom - 1, header.right, 2);
    pLine2->Move(0, page.bottom + (back.top - page.bottom) / 4, header.right, 2);
    pLine1->Show(SW_SHOW);
    pLine2->Show(SW_SHOW);
}

SETUPDIALOGBOX::~SETUPDIALOGBOX() {
    // Run closes each page itself, so a page still open here is reported; ClosePage then deletes
    // it all the same.
    ARVASSERTINFO(!this->pSubDlg, "%d", Id);
    ClosePage();
    delete pTitleFont;
    delete pSubtitleFont;
    delete pLine1;
    delete pLine2;
}

LRESULT CALLBACK SETUPDIALOGBOX::ColorHook(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    (void)hwnd;
    if (msg == WM_CTLCOLORSTATIC) {
        int id = GetDlgCtrlID((HWND)lparam);
        if (id == SETUP_IDC_TITLE || id == SETUP_IDC_SUBTITLE || id == SETUP_IDC_ICON) {
            if (!gWhiteBrush)
                gWhiteBrush = CreateSolidBrush(RGB(255, 255, 255));
            SetBkColor((HDC)wparam, RGB(255, 255, 255));
            // Windows paints the control's background with the returned brush but does not take
            // ownership of it. That is why it is kept and deleted at WM_DESTROY; the NULL set
            // there lets a later frame make a new one.
            return (LRESULT)gWhiteBrush;
        }
    } else if (msg == WM_DESTROY && gWhiteBrush) {
        DeleteObject(gWhiteBrush);
        gWhiteBrush = NULL;
    }
    return 0;
}

void SETUPDIALOGBOX::ShowPage(int templateid, int param, const char *title, const char *subtitle) {
    (void)param;   // the pages take no creation parameter
    HWND titlewindow = GetDlgItem(hWnd, SETUP_IDC_TITLE);
    HWND subtitlewindow = GetDlgItem(hWnd, SETUP_IDC_SUBTITLE);
    SetWindowTextA(titlewindow, title ? title : "");
    SetWindowTextA(subtitlewindow, subtitle ? subtitle : "");
    // The fonts are made once and serve all later pages. A SubtitlePoints of 8 gives the
    // description "8B.Arial"; with -1 pSubtitleFont stays NULL.
    if (!pTitleFont) {
        pTitleFont = new CONTROLFONT(WINDOW(titlewindow), "9B.Arial", 0);
        if (SubtitlePoints != -1) {
            STRING description(SubtitlePoints);
            description.Append("B.Arial");
            pSubtitleFont = new CONTROLFONT(WINDOW(subtitlewindow), description.Buffer, 0);
        }
    }
    // The placeholder only lends its rectangle to the page and is hidden again so that it does not
    // lie in the same place.
    HWND area = GetDlgItem(hWnd, SETUP_IDC_PAGEAREA);
    ShowWindow(area, SW_SHOW);
    RECT r = ChildRect(hWnd, SETUP_IDC_PAGEAREA);
    ShowWindow(area, SW_HIDE);

    // The old page goes before the new one is created, so the frame never holds two.
    ClosePage();
    pSubDlg = new DATADIALOGPAGE(templateid, hWnd);
    // After a failure pSubDlg is NULL: callbacks receive a NULL page, and RunPage answers with
    // SETUPSTEP_CANCEL.
    if (!pSubDlg->hWnd) {
        ARVASSERTINFO(!"this->pSubDlg", "%d", templateid);
        delete pSubDlg;
        pSubDlg = NULL;
        return;
    }
    pSubDlg->ClearStyle(WS_BORDER);
    pSubDlg->Move(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // With this style Tab moves into the page's controls as if they belonged to the frame itself.
    pSubDlg->SetExStyle(WS_EX_CONTROLPARENT);
    pSubDlg->Show(SW_SHOW);
}

// Resetting the pointer makes repeated calls harmless. They do happen: Run closes the page after a
// step, and ShowPage and the destructor call this again.
void SETUPDIALOGBOX::ClosePage() {
    delete pSubDlg;
    pSubDlg = NULL;
}

void SETUPDIALOGBOX::SetButtons(int first, int last) {
    HWND back = GetDlgItem(hWnd, SETUP_IDC_BACK);
    HWND next = GetDlgItem(hWnd, SETUP_IDC_NEXT);
    HWND cancel = GetDlgItem(hWnd, IDCANCEL);
    // Only Cancel remains on the last step, under the finishing text. Its end code 0 is what
    // Navigate turns into SETUPNAV_FINISH there.
    if (last) {
        ShowWindow(next, SW_HIDE);
        ShowWindow(back, SW_HIDE);
        SetDefault(next, 0);
        SetDefault(back, 0);
        STRING text = ResourceText(IDS_SETUP_FINISHBUTTON);
        SetWindowTextA(cancel, text.Buffer);
        // Enter presses the default button: Cancel, which finishes here.
        ::SendMessageA(hWnd, DM_SETDEFID, IDCANCEL, 0);
        SetDefault(cancel, 1);
        ::SetFocus(cancel);
        return;
    }
    if (first) {
        ShowWindow(back, SW_HIDE);
    } else {
        ShowWindow(back, SW_SHOW);
    }
    SetDefault(back, 0);
    ShowWindow(next, SW_SHOW);
    ::SendMessageA(hWnd, DM_SETDEFID, SETUP_IDC_NEXT, 0);
    SetDefault(next, 1);
    ::SetFocus(next);
}

// Yes means go on with the setup, so 1 makes Run show the same step again and 0 ends it.
int SETUPDIALOGBOX::AskCancel() {
    STRING caption = GetText();
    caption.EnsureBuffer();
    return WINSEAMS::ShowMessageBox(hWnd, Question.Buffer ? Question.Buffer : "", caption.Buffer,
                                    MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The table must hold an entry with lastid, since only that step can end the run with 1.
// Navigate's Next adds one to the index without knowing the table's size.
int SETUPDIALOGBOX::Run(SETUPSTEP *steps, int lastid) {
    int index = 0, previous = SETUPSTEP_CANCEL;
    for (;;) {
        // Tested on every round because the window may have gone while a step ran.
        if (!hWnd || !IsWindow(hWnd))
            return 0;
        SETUPSTEP &step = steps[index];
        // Reaching an unused entry ends the run with 0, the same result as a cancelled setup.
        if (step.idstep == 0) {
            ARVASSERTINFO(!"steps[i].idstep!=0", "%d", index);
            return 0;
        }
        int last = step.idstep == lastid;
        STRING title = ResourceText(step.IdTitle), subtitle = ResourceText(step.IdSubtitle);
        ShowPage(step.IdDialog, step.Param, title.Buffer, subtitle.Buffer);
        SetButtons(index == 0, last);
        // The handle is taken once so that both hook events name the same page, whatever the
        // callback does to pSubDlg.
        HWND page = pSubDlg ? pSubDlg->hWnd : NULL;
        // The page and buttons are ready by now, so the hook can reach them. The last argument
        // differs between the events: UserValue at the start, the end code at the end.
        if (pNewSpoolprep)
            pNewSpoolprep(5, step.idstep, hWnd, page, (void *)step.Callback, step.UserValue);
        int code = step.Callback ? step.Callback(this, pSubDlg) : RunPage();
        if (pNewSpoolprep)
            pNewSpoolprep(6, step.idstep, hWnd, page, (void *)step.Callback, code);
        // The page is closed before the cancel question appears. After Yes, ShowPage builds it
        // anew from its template.
        ClosePage();
        SETUPNAV nav = SETUP::Navigate(index, last, code, previous);
        previous = nav.Taken;
        switch (nav.Action) {
        case SETUPNAV_FINISH:
            return 1;
        case SETUPNAV_ASKCANCEL:
            if (!AskCancel())
                return 0;
            break;
        case SETUPNAV_BACKONFIRST:
            ARVASSERTINFO(!"i>0", "step %d", step.idstep);
            break;
        case SETUPNAV_PASTEND:
            ARVASSERTINFO(!"not the last step", "step %d", step.idstep);
            break;
        case SETUPNAV_SHOW:
            break;
        }
        index = nav.Index;
    }
}

int SETUPDIALOGBOX::RunPage() {
    if (!pSubDlg)
        return SETUPSTEP_CANCEL;
    pSubDlg->ToControls();
    Show(SW_SHOWNORMAL);
    ::SetFocus(pSubDlg->hWnd);
    // The frame stays shown between the pages: the run neither shows nor hides it.
    int code = DATADIALOGBOX::DoModal(1);
    // Tested again because the page may have been closed while the modal loop ran.
    if (pSubDlg)
        pSubDlg->FromControls();
    return code;
}

INT_PTR SETUPDIALOGBOX::DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COMMAND && LOWORD(wparam) == IDOK) {
        // Enter: Next, but only while Next can be pressed (the licence page
        // disables it until the agreement is checked; the last step hides it).
        HWND next = GetDlgItem(hWnd, SETUP_IDC_NEXT);
        // The style bit is read instead of calling IsWindowVisible, which would also depend on the
        // frame being visible.
        if (!next || !IsWindowEnabled(next) || !(GetWindowLongPtrA(next, GWL_STYLE) & WS_VISIBLE))
            return TRUE;
        // Enter is passed on as a press of Next. The id is no longer IDOK, so this calls itself
        // only once and the base class handles the rest.
        return DlgProc(WM_COMMAND, MAKEWPARAM(SETUP_IDC_NEXT, HIWORD(wparam)),
                       (LPARAM)GetDlgItem(hWnd, SETUP_IDC_NEXT));
    }
    if (msg == WMU_SETUPFOCUS) {
        HWND control = GetDlgItem(hWnd, (int)wparam);
        if (control)
            ::SetFocus(control);
        return TRUE;
    }
    return DATADIALOGBOX::DlgProc(msg, wparam, lparam);
}
