// The wizard (see wizard_win32.h).
#include "app/window/wizard_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/window/helpfile.h"
#include "merrow/window/windraw.h"
#include "merrow/base/winseams.h"

namespace {

// The rectangle of a child in its parent's client coordinates.
RECT ChildRect(HWND parent, int id) {
    // A missing child leaves this all-zero rectangle, so callers compute with zeros instead of
    // failing.
    RECT r = {0, 0, 0, 0};
    HWND child = GetDlgItem(parent, id);
    if (child) {
        GetWindowRect(child, &r);
        // GetWindowRect gives screen coordinates; the RECT is mapped as two points, its top left
        // and bottom right corners.
        MapWindowPoints(NULL, parent, (POINT *)&r, 2);
    }
    return r;
}

STRING TextOfItem(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? WINDOW(item).GetText() : STRING("");
}

void SetButtonStyle(HWND button, DWORD style) {
    if (button)
        ::SendMessageA(button, BM_SETSTYLE, style, TRUE);
}

} // namespace

// ---- WIZLINE3D -------------------------------------------------------------------------------

WIZLINE3D::WIZLINE3D(const WINDOW &parent, int id) : CHILDWINDOW(parent, id, 0, 0, 100, 2, 0) {}

WIZLINE3D::~WIZLINE3D() {}

int WIZLINE3D::OnPaint() {
    PAINTSTRUCT ps;
    if (!TryBeginPaint(&ps))
        return 0;
    {
        // The inner block destroys draw before EndPaint releases the device context it paints on.
        DRAW draw(&ps, *this);
        SIZE size = GetClientSize();
        // Sunken, one pixel high, its side edges outside: an etched line.
        draw.Draw3DFrame(-1, 0, size.cx + 1, 1, -1, FALSE, DRAW_NOCOLOR);
    }
    EndPaint(&ps);
    return 1;
}

// ---- WIZARD ------------------------------------------------------------------------------------

WIZARD::WIZARD(int templateid, const char *caption, const char *question, int subtitlepoints)
    : DATADIALOGBOX(templateid, NULL), pTitleFont(NULL), pSubtitleFont(NULL), StepCount(0), pSubDlg(NULL),
      Question(question ? question : ""), pLine1(NULL), pLine2(NULL), hWhiteBrush(NULL) {
    // Cleared before the early return below, so the table is defined even without a window; an
    // IdStep of 0 marks an unused entry, which Run refuses.
    for (int i = 0; i < WIZARD_MAXSTEPS; i++)
        Steps[i] = WIZARDSTEP{0, 0, 0, NULL, NULL};
    if (!hWnd)
        return;
    Title.Attach(GetDlgItem(hWnd, WIZARD_IDC_TITLE));
    Subtitle.Attach(GetDlgItem(hWnd, WIZARD_IDC_SUBTITLE));
    pTitleFont = new CONTROLFONT(Title, "8B.MS Shell Dlg", 0);
    if (caption)
        SetText(caption);
    if (subtitlepoints != -1) {
        // The size is put in front of the face name in the form used for the title font: 10 gives
        // "10B.MS Shell Dlg".
        STRING description(subtitlepoints);
        description.Append("B.MS Shell Dlg");
        pSubtitleFont = new CONTROLFONT(Subtitle, description.Buffer, 0);
    }

    pLine1 = new WIZLINE3D(*this, WIZARD_IDC_LINE1);
    pLine2 = new WIZLINE3D(*this, WIZARD_IDC_LINE2);
    // The placeholder is only hidden, not destroyed, because its rectangle still places the second
    // line here and every page in CreateStepPage.
    HWND pageframe = GetDlgItem(hWnd, WIZARD_IDC_PAGEFRAME);
    if (pageframe)
        ShowWindow(pageframe, SW_HIDE);
    HWND header = GetDlgItem(hWnd, WIZARD_IDC_HEADER);
    // Clipping siblings keeps the header panel from painting over the title and subtitle that lie
    // on it.
    if (header)
        SetWindowLongPtrA(header, GWL_STYLE, GetWindowLongPtrA(header, GWL_STYLE) | WS_CLIPSIBLINGS);
    hWhiteBrush = CreateSolidBrush(RGB(255, 255, 255));

    RECT head = ChildRect(hWnd, WIZARD_IDC_HEADER);
    RECT page = ChildRect(hWnd, WIZARD_IDC_PAGEFRAME);
    RECT back = ChildRect(hWnd, WIZARD_IDC_BACK);
    int width = head.right - head.left;
    pLine1->Move(0, head.bottom, width, 2);
    // A third of the way down the gap between page area and buttons: with the page ending at 300
    // and Back starting at 330, the line is at 310.
    pLine2->Move(0, page.bottom + (back.top - page.bottom) / 3, width, 2);
    pLine1->Show(SW_SHOW);
    pLine2->Show(SW_SHOW);
}

WIZARD::~WIZARD() {
    // Run deletes each page before it moves on, so one still present here is reported, then freed
    // all the same.
    if (pSubDlg)
        AssertFailedInfo(0, "!this->pSubDlg", __FILE__, __LINE__, 0, "%d", Id);
    DeleteStepPage();
    if (hWhiteBrush)
        DeleteObject(hWhiteBrush);
    delete pLine1;
    delete pLine2;
    delete pTitleFont;
    delete pSubtitleFont;
}

void WIZARD::AddStep(int idstep, int templateid, LPARAM param, WIZARDSTEPFN callback, void *user) {
    // A step beyond the table is reported and dropped; the steps already added stay usable.
    if (StepCount >= WIZARD_MAXSTEPS) {
        AssertFailedInfo(0, "this->StepCount<32", __FILE__, __LINE__, 0, "step %d", idstep);
        return;
    }
    Steps[StepCount++] = WIZARDSTEP{idstep, templateid, param, callback, user};
}

void WIZARD::CreateStepPage(int index) {
    // At most one page exists at a time, so the old one goes before the new one is made.
    DeleteStepPage();
    RECT frame = ChildRect(hWnd, WIZARD_IDC_PAGEFRAME);
    // The page's creation parameter is the step's; the page itself takes none.
    pSubDlg = new DATADIALOGPAGE(Steps[index].Template, hWnd);
    // On failure pSubDlg is left NULL: a step callback then receives a NULL page, and RunPage
    // answers WIZARD_CANCEL.
    if (!pSubDlg->hWnd) {
        AssertFailedInfo(0, "this->pSubDlg", __FILE__, __LINE__, 0, "%d", Steps[index].Template);
        delete pSubDlg;
        pSubDlg = NULL;
        return;
    }
    pSubDlg->ClearStyle(WS_BORDER);
    pSubDlg->Move(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    // The page is a child window of the frame; this style lets Tab and the other dialog keys reach
    // the controls inside it.
    pSubDlg->SetExStyle(WS_EX_CONTROLPARENT);
    pSubDlg->Show(SW_SHOW);
    // A page template carries its header texts in controls with the frame's own ids 666 and 667. A
    // page without them empties the header.
    Title.SetText(TextOfItem(pSubDlg->hWnd, WIZARD_IDC_TITLE).Buffer);
    Subtitle.SetText(TextOfItem(pSubDlg->hWnd, WIZARD_IDC_SUBTITLE).Buffer);
}

void WIZARD::DeleteStepPage() {
    delete pSubDlg;
    pSubDlg = NULL;
}

void WIZARD::SetButtons(int first, int last, const STRING &backtext, const STRING &nexttext) {
    HWND back = GetDlgItem(hWnd, WIZARD_IDC_BACK);
    HWND next = GetDlgItem(hWnd, WIZARD_IDC_NEXT);
    if (first) {
        SetButtonStyle(back, BS_PUSHBUTTON);
        ShowWindow(back, SW_HIDE);
    } else {
        SetWindowTextA(back, backtext.Buffer ? backtext.Buffer : "");
        ShowWindow(back, SW_SHOW);
        SetButtonStyle(back, BS_PUSHBUTTON);
        InvalidateRect(back, NULL, TRUE);
    }
    if (!last || first) {
        if (!first)
            SetWindowTextA(next, nexttext.Buffer ? nexttext.Buffer : "");
        ShowWindow(next, SW_SHOW);
        ::SendMessageA(hWnd, DM_SETDEFID, WIZARD_IDC_NEXT, 0);
        // DM_SETDEFID decides which button Enter presses, while the button style only draws the
        // default border, so both are set.
        SetButtonStyle(next, BS_DEFPUSHBUTTON);
        InvalidateRect(next, NULL, TRUE);
    }
    if (last && !first) {
        SetWindowTextA(next, IsLanguageGerman() ? "Fertig" : "Done");
        ShowWindow(next, SW_SHOW);
        ::SendMessageA(hWnd, DM_SETDEFID, WIZARD_IDC_NEXT, 0);
        SetButtonStyle(next, BS_DEFPUSHBUTTON);
        InvalidateRect(next, NULL, TRUE);
        ::SetFocus(next);
    }
}

int WIZARD::AskCancel() {
    STRING title = GetText();
    return WINSEAMS::ShowMessageBox(hWnd, Question.Buffer ? Question.Buffer : "", title.Buffer ? title.Buffer : "",
                                    MB_YESNO | MB_ICONQUESTION) == IDYES;
}

int WIZARD::Run() {
    int index = 0;
    int previous = WIZARD_NOPREVIOUS;
    // Read once before the loop, because SetButtons overwrites the Next text with the finish text
    // on the last step and needs the template's wording again for a middle step.
    const STRING backtext = TextOfItem(hWnd, WIZARD_IDC_BACK);
    const STRING nexttext = TextOfItem(hWnd, WIZARD_IDC_NEXT);
    int finished = 0;
    for (;;) {
        // This also catches a wizard without steps: index 0 is not below a StepCount of 0, so Run
        // reports it and returns 0.
        if (index < 0 || index >= StepCount || Steps[index].IdStep == 0) {
            AssertFailedInfo(0, "steps[step].idstep!=0", __FILE__, __LINE__, 0, "%d", index);
            break;
        }
        // The reference stays valid through the callback, even if that adds steps, because Steps
        // is a fixed array inside the wizard.
        const WIZARDSTEP &step = Steps[index];
        CreateStepPage(index);
        SetButtons(index == 0, index == StepCount - 1, backtext, nexttext);
        int result = step.Callback ? step.Callback(this, pSubDlg, step.IdStep, step.User) : RunPage();
        // The page dies here, so a callback must take what it needs from it before returning and
        // must not keep the pointer.
        DeleteStepPage();
        WIZARDNAV nav = WizardNavigate(index, StepCount, result, previous);
        // WizardNavigate gets the value taken on the round before; it is replaced only after the
        // call, ready for the next round.
        previous = nav.Taken;
        if (nav.Action == WIZARD_FINISH) {
            finished = 1;
            break;
        }
        if (nav.Action == WIZARD_ASKCANCEL && !AskCancel())
            break;
        // Going back from the first step is reported but does not end the run; the loop goes on at
        // nav.Index.
        if (nav.Action == WIZARD_BACKONFIRST)
            AssertFailedInfo(0, "FALSE", __FILE__, __LINE__, 0, "step %d", Steps[index].IdStep);
        index = nav.Index;
    }
    Show(SW_HIDE);
    return finished;
}

int WIZARD::RunPage() {
    if (!pSubDlg)
        return WIZARD_CANCEL;
    // The controls are filled before the frame is first shown, so the page does not appear with
    // empty fields.
    pSubDlg->ToControls();
    if (!IsWindowVisible(hWnd))
        Show(SW_SHOWNORMAL);
    SetForeground(0);
    pSubDlg->FocusFirstControl();
    // The frame is shown for the whole run: the modal run neither shows nor
    // hides it.
    int code = DATADIALOGBOX::DoModal(1);
    // This must happen before Run deletes the page, since the values are read from its live
    // controls.
    pSubDlg->FromControls();
    return code;
}

int WIZARD::OnHelp() {
    // The current page's own topic comes first; the base class handles help when there is no page
    // or no topic was shown for it.
    if (pSubDlg && HELPFILE::Instance()->ShowTopicForWindow(pSubDlg->hWnd))
        return 1;
    return DATADIALOGBOX::OnHelp();
}

INT_PTR WIZARD::DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    // The message is sent through this procedure again as a press of Next, keeping the
    // notification code. Its id is then 149 rather than IDOK, so the call nests only once.
    if (msg == WM_COMMAND && LOWORD(wparam) == IDOK) {
        // Enter: Next.
        return DlgProc(WM_COMMAND, MAKEWPARAM(WIZARD_IDC_NEXT, HIWORD(wparam)),
                       (LPARAM)GetDlgItem(hWnd, WIZARD_IDC_NEXT));
    }
    if (msg == WM_CTLCOLORSTATIC) {
        int id = GetDlgCtrlID((HWND)lparam);
        if (id == WIZARD_IDC_TITLE || id == WIZARD_IDC_SUBTITLE || id == WIZARD_IDC_HEADER2) {
            // The returned brush fills the control's background, while the background colour
            // covers the area behind the letters; both must be white or the text would stand in
            // differently coloured boxes. The wizard keeps ownership of the brush and deletes it
            // in its destructor.
            SetBkColor((HDC)wparam, RGB(255, 255, 255));
            return (INT_PTR)hWhiteBrush;
        }
    }
    return DATADIALOGBOX::DlgProc(msg, wparam, lparam);
}
