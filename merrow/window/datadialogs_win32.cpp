// Data dialogs, the window side (see datadialogs_win32.h).
#include "merrow/window/datadialogs_win32.h"

#include <commdlg.h>
#include <string.h>

#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/window/filenamedialog_win32.h"
#include "merrow/base/hashlist.h"
#include "merrow/window/helpfile.h"
#include "merrow/base/osys.h"
#include "merrow/base/stringarray.h"
#include "merrow/window/winfont.h"
#include "merrow/base/workdir.h"

namespace {

// A STRING may have no buffer, and callers hand the result to functions that need a real C string,
// so a NULL buffer reads as "".
const char *TextOf(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// A consistency check that reports its text (with the id) and yields whether it held.
int CheckedId(int held, const char *condition, int id, const char *file, int line) {
    // The held value goes back to the caller, so one expression can both report a failure and
    // decide whether to stop, as in "if (!CHECKEDID(...)) return;".
    if (!held)
        AssertFailedInfo(0, condition, file, line, 0, "%d", id);
    return held;
}
// A macro rather than a direct call, so that __FILE__ and __LINE__ name the checking place. The
// condition is evaluated once, and its text is passed separately because some callers report a
// different wording.
#define CHECKEDID(cond, text, id) CheckedId((cond) ? 1 : 0, text, id, __FILE__, __LINE__)

DWORD StyleOf(HWND hwnd) { return (DWORD)GetWindowLongPtrA(hwnd, GWL_STYLE); }

} // namespace

// ---- DATADIALOG ------------------------------------------------------------------------------

DATADIALOG::DATADIALOG(int templateid, WINDOW *parent, LPARAM param)
    : DATADIALOGBASE(), DIALOG(templateid, parent ? parent->hWnd : NULL) {
    (void)param;
}

// The rules go into the caller's table and count instead of the dialog's own, so both must outlive
// this dialog. DATADIALOGPAGES uses this to let its template pages share one rule set.
DATADIALOG::DATADIALOG(int templateid, WINDOW *parent, DISABLEITEM *table, int *count)
    : DATADIALOGBASE(table, count), DIALOG(templateid, parent ? parent->hWnd : NULL) {}

DATADIALOG::DATADIALOG(int templateid, HWND parent, DISABLEITEM *table, int *count)
    : DATADIALOGBASE(table, count), DIALOG(templateid, parent) {}

DATADIALOG::~DATADIALOG() {}

// Items get the click first. An item whose id matches therefore takes the button away from DIALOG,
// and ids that no item claims, normally OK and Cancel, go on to the standard handling.
int DATADIALOG::OnPushbutton(int id) {
    if (OnButton(id))
        return 1;
    return DIALOG::OnPushbutton(id);
}

// OnNotify runs the change callback and the enable rules before the window's own handling. The
// base version answers 0, so the event goes on to WINDOW unless an override returns non-zero.
int DATADIALOG::OnControlEvent(int code, CONTROL *control, LPARAM data) {
    if (OnNotify(code, control, (intptr_t)data))
        return 1;
    return WINDOW::OnControlEvent(code, control, data);
}

DATADIALOGPAGE::DATADIALOGPAGE(int templateid, HWND parent) : DATADIALOG(templateid, parent) {}

DATADIALOGPAGE::DATADIALOGPAGE(int templateid, HWND parent, DISABLEITEM *table, int *count)
    : DATADIALOG(templateid, parent, table, count) {}

// Gives a page the themed tab background and makes it a control parent. Returns 1 when the theme
// function was found and called, without looking at its HRESULT, and 0 for a NULL page, a program
// without the manifest or a system without the function.
int DATADIALOG::EnableThemeTexture(HWND page) {
    int done = 0;
    if (!page)
        return 0;
    // Only a program with the common controls manifest draws themed tabs.
    if (FindResourceA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        // Loaded at run time, so the program has no link-time dependency on uxtheme and still
        // starts where the library or the function is absent.
        HMODULE uxtheme = LoadLibraryA("uxtheme");
        if (uxtheme) {
            typedef HRESULT(WINAPI * ENABLETEXTURE)(HWND, DWORD);
            ENABLETEXTURE enable = (ENABLETEXTURE)(void *)GetProcAddress(uxtheme, "EnableThemeDialogTexture");
            if (enable) {
                enable(page, 6 /* ETDT_ENABLETAB */);
                // Check boxes, radio buttons and group boxes let the texture through.
                for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                    // Sixteen bytes are enough here: a longer class name is cut off, and a cut
                    // name cannot equal "Button".
                    char name[16] = "";
                    ::GetClassNameA(child, name, sizeof(name));
                    // The low three bits of a button's style are part of its type. Zero is the
                    // plain push button, which paints its own face and is left alone; a group box,
                    // for example, has 7 and is made transparent.
                    if (lstrcmpiA(name, "Button") == 0 && (StyleOf(child) & 7))
                        SetWindowLongPtrA(child, GWL_EXSTYLE,
                                          GetWindowLongPtrA(child, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
                }
                done = 1;
            }
            FreeLibrary(uxtheme);
        }
    }
    // Done whether or not the theme call worked. WS_EX_CONTROLPARENT lets the dialog manager step
    // into the page's children with Tab, and RuleIsControlParent tests the same bit.
    SetWindowLongPtrA(page, GWL_EXSTYLE, GetWindowLongPtrA(page, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    return done;
}

// ---- the rules' window side ---------------------------------------------------------------------

namespace {

int ClassIs(HWND hwnd, const char *classname) {
    char name[64] = "";
    ::GetClassNameA(hwnd, name, sizeof(name));
    return lstrcmpiA(name, classname) == 0;
}

// 0 stands for "no control", both for a NULL object and for one without a window.
int RuleControlId(CONTROL *control) { return control && control->hWnd ? GetDlgCtrlID(control->hWnd) : 0; }

// Fetches one entry's text from a list box or a combo box, whose messages differ but work alike. A
// negative index or an error from the length query gives "".
STRING ListText(HWND list, int index, int listbox) {
    if (index < 0)
        return STRING("");
    LRESULT len = ::SendMessageA(list, listbox ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, (WPARAM)index, 0);
    if (len < 0)
        return STRING("");
    // The length message does not count the terminator, hence the extra byte: a 5-character entry
    // needs 6.
    std::vector<char> text((size_t)len + 1, 0);
    ::SendMessageA(list, listbox ? LB_GETTEXT : CB_GETLBTEXT, (WPARAM)index, (LPARAM)text.data());
    return STRING(text.data());
}

// Every field of out is reset before the control is looked up, so a structure used for an earlier
// rule carries nothing over when the control is missing or of another class.
void RuleReadControl(HWND dialog, int id, DATARULECONTROL *out) {
    HWND h = dialog && IsWindow(dialog) ? GetDlgItem(dialog, id) : NULL;
    out->Class = DATARULE_MISSING;
    out->Checked = 0;
    out->Index = -1;
    out->Text = "";
    if (!h)
        return;
    out->Class = DATARULE_OTHER;
    DWORD style = StyleOf(h);
    if (ClassIs(h, "Button")) {
        // The low four bits hold the button type. Push buttons, group boxes and the like match
        // neither test, stay DATARULE_OTHER and are not asked for a check state.
        DWORD type = style & 0xF;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE)
            out->Class = DATARULE_CHECK;
        else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
            out->Class = DATARULE_RADIO;
        if (out->Class != DATARULE_OTHER)
            out->Checked = (int)::SendMessageA(h, BM_GETCHECK, 0, 0);
    } else if (ClassIs(h, "ListBox")) {
        out->Class = DATARULE_LIST;
        // In a multiple-selection list box LB_GETCURSEL reports the entry with the focus, selected
        // or not. Asking LB_GETSELITEMS for at most one index gives the first entry that is really
        // selected; any answer but 1 means there is none.
        if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
            int first = -1;
            if (::SendMessageA(h, LB_GETSELITEMS, 1, (LPARAM)&first) != 1)
                first = -1;
            out->Index = first;
        } else {
            out->Index = (int)::SendMessageA(h, LB_GETCURSEL, 0, 0);
        }
        out->Text = ListText(h, out->Index, 1);
    } else if (ClassIs(h, "ComboBox")) {
        // The two low style bits tell the combo kinds apart: 1 is the simple combo, 2 the
        // drop-down combo, 3 the drop-down list. The simple kind stays DATARULE_OTHER, so its
        // selection is not read.
        DWORD type = style & 3;
        if (type == CBS_DROPDOWN || type == CBS_DROPDOWNLIST) {
            out->Class = DATARULE_LIST;
            out->Index = (int)::SendMessageA(h, CB_GETCURSEL, 0, 0);
            out->Text = ListText(h, out->Index, 0);
        }
    } else if (ClassIs(h, "Edit")) {
        out->Class = DATARULE_EDIT;
        out->Text = CONTROL(h).GetText();
    }
    // Other negative error results are folded into -1, so the rules see a single value for "no
    // selection".
    if (out->Index < -1)
        out->Index = -1;
}

int RuleIsControlParent(HWND dialog, int id) {
    HWND h = dialog ? GetDlgItem(dialog, id) : NULL;
    return h && (GetWindowLongPtrA(h, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) ? 1 : 0;
}

// Applies a rule's outcome: disable non-zero disables or hides the target, zero enables or shows
// it again. A target that does not exist is logged and skipped.
void RuleApply(HWND dialog, int id, int disable, int hide) {
    HWND h = dialog ? GetDlgItem(dialog, id) : NULL;
    if (!h) {
        LogitPrint("DATADIALOGBASE::ApplyDisable no control %d\n", id);
        return;
    }
    if (!hide) {
        EnableWindow(h, !disable);
        return;
    }
    ShowWindow(h, disable ? SW_HIDE : SW_SHOW);
    // The up-down control of a spin item is a separate window and would stay visible without its
    // edit. Its id is derived from the edit's: edit 100 has its up-down at 55100. A plain edit has
    // no such control, and GetDlgItem then gives NULL.
    HWND spin = ClassIs(h, "Edit") ? GetDlgItem(dialog, id + DATADIALOG_SPINIDOFFSET) : NULL;
    if (spin)
        ShowWindow(spin, disable ? SW_HIDE : SW_SHOW);
}

const DATARULESYSTEM WindowRules = {&RuleControlId, &RuleReadControl, &RuleIsControlParent, &RuleApply};

} // namespace

const DATARULESYSTEM *DataRulePlatformSystem() { return &WindowRules; }

// ---- TABCONTROL -------------------------------------------------------------------------------

TABCONTROL::TABCONTROL(HWND parent, int id) : CONTROL(parent, id) {}

TABCONTROL::~TABCONTROL() {}

int TABCONTROL::GetItemCount() { return hWnd ? (int)::SendMessageA(hWnd, TCM_GETITEMCOUNT, 0, 0) : 0; }

// Appends a tab and ties the page window to it through the tab's lParam, which is where
// GetPageWindow finds it again. The page is left hidden until ShowPage places it. Returns the new
// tab's index, or -1 on failure.
int TABCONTROL::InsertPage(const wchar_t *title, HWND page) {
    if (!hWnd)
        return -1;
    wchar_t text[TABCONTROL_MAXTITLE + 1];
    // lstrcpynW counts the terminator in its limit, so a longer title is cut to
    // TABCONTROL_MAXTITLE characters and still ends properly.
    lstrcpynW(text, title ? title : L"", TABCONTROL_MAXTITLE + 1);
    TCITEMW item;
    memset(&item, 0, sizeof(item));
    item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
    item.pszText = text;
    item.iImage = -1;
    item.lParam = (LPARAM)page;
    // The present count is used as the insert position, which puts the tab last: with two tabs
    // present the new one gets index 2.
    int index = (int)::SendMessageW(hWnd, TCM_INSERTITEMW, (WPARAM)GetItemCount(), (LPARAM)&item);
    if (page && IsWindow(page)) {
        SetWindowLongPtrA(page, GWL_STYLE, GetWindowLongPtrA(page, GWL_STYLE) | WS_TABSTOP);
        SetWindowLongPtrA(page, GWL_EXSTYLE, GetWindowLongPtrA(page, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
        ShowWindow(page, SW_HIDE);
    }
    return index;
}

// The title is in the ANSI code page and is widened here, so that both forms insert through the
// same wide message.
int TABCONTROL::InsertPage8(const char *title, HWND page) {
    WSTRING wide(title ? title : "", UNICODESYSTEM::AnsiCodePage());
    return InsertPage(wide.WStr() ? wide.WStr() : L"", page);
}

HWND TABCONTROL::GetPageWindow(int index) {
    if (!hWnd || index < 0)
        return NULL;
    TCITEMA item;
    memset(&item, 0, sizeof(item));
    // With TCIF_PARAM alone the control returns just the page handle, so no text buffer has to be
    // supplied.
    item.mask = TCIF_PARAM;
    if (!::SendMessageA(hWnd, TCM_GETITEMA, (WPARAM)index, (LPARAM)&item))
        return NULL;
    return (HWND)item.lParam;
}

int TABCONTROL::GetCurrentTab() { return hWnd ? (int)::SendMessageA(hWnd, TCM_GETCURSEL, 0, 0) : -1; }

// TCM_SETCURSEL changes the tab without notifying the parent. The two notifications a mouse click
// would cause are therefore sent by hand around it; the second one is what makes DATADIALOGTABS
// show the page. Without it the tab would change and the old page would stay.
void TABCONTROL::SelectTab(int index) {
    if (!hWnd)
        return;
    HWND parent = ::GetParent(hWnd);
    NMHDR header;
    header.hwndFrom = hWnd;
    header.idFrom = (UINT_PTR)GetDlgCtrlID(hWnd);
    header.code = TCN_SELCHANGING;
    ::SendMessageA(parent, WM_NOTIFY, header.idFrom, (LPARAM)&header);
    ::SendMessageA(hWnd, TCM_SETCURSEL, (WPARAM)index, 0);
    header.code = TCN_SELCHANGE;
    ::SendMessageA(parent, WM_NOTIFY, header.idFrom, (LPARAM)&header);
}

// Fits the page into the tab control's display area, shows it and hides the others. A tab without
// a live page window changes nothing.
void TABCONTROL::ShowPage(int index) {
    HWND page = GetPageWindow(index);
    if (!page || !IsWindow(page))
        return;
    RECT area;
    ::GetWindowRect(hWnd, &area);
    ::MapWindowPoints(NULL, ::GetParent(hWnd), (POINT *)&area, 2);
    ::SendMessageA(hWnd, TCM_ADJUSTRECT, FALSE, (LPARAM)&area);
    area.top += 2;
    SetWindowPos(page, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    int count = GetItemCount();
    for (int i = 0; i < count; i++) {
        HWND other = GetPageWindow(i);
        // The test against page as well as the index keeps the shown window visible if two tabs
        // carry the same one.
        if (i != index && other && other != page && IsWindow(other))
            ShowWindow(other, SW_HIDE);
    }
    // While the user moves along the tabs with the arrow keys, the tab control keeps the focus so
    // the next key still reaches it. In other cases the focus goes into the page just shown.
    if (::GetFocus() != hWnd)
        WINDOW(page).FocusFirstControl();
}

// Returns 1 when the key was Ctrl+Tab or Ctrl+Shift+Tab and a tab was selected, else 0. The high
// bit of GetKeyState tells that the key is down.
int TABCONTROL::HandleCtrlTab(UINT message, WPARAM key) {
    if ((message != WM_KEYDOWN && message != WM_SYSKEYDOWN) || key != VK_TAB || !(GetKeyState(VK_CONTROL) & 0x8000))
        return 0;
    int n = GetItemCount();
    if (n <= 0)
        return 0;
    int current = GetCurrentTab();
    int next;
    // Both directions wrap. With three tabs, going forward from 2 gives (2+1)%3 = 0 and going back
    // from 0 gives 2. With no current tab (-1), forward gives 0 and back gives the last.
    if (GetKeyState(VK_SHIFT) & 0x8000)
        next = current <= 0 ? n - 1 : current - 1;
    else
        next = (current + 1) % n;
    SelectTab(next);
    return 1;
}

// ---- DATADIALOGPAGES -------------------------------------------------------------------------------

DATADIALOGPAGES::DATADIALOGPAGES(int templateid, WINDOW *parent, LPARAM param)
    : DATADIALOG(templateid, parent, param), PageCount(0), PageMax(DATADIALOGPAGES_MAXPAGES), Pages(NULL),
      CloseSaves(0), SharedDisableItemCount(0) {
    // The container owns this array and the pages put into it. Tab -1 marks a record that has no
    // tab yet.
    Pages = new DATADIALOGPAGERECORD[PageMax];
    for (int i = 0; i < PageMax; i++) {
        Pages[i].pPage = NULL;
        Pages[i].Title = "";
        Pages[i].Tab = -1;
    }
}

// The pages are deleted in the body, while the container's members still exist: template pages
// hold pointers to SharedDisableItems and SharedDisableItemCount.
DATADIALOGPAGES::~DATADIALOGPAGES() {
    for (int i = 0; i < PageMax; i++) {
        delete Pages[i].pPage;
        Pages[i].pPage = NULL;
        Pages[i].Tab = -1;
    }
    delete[] Pages;
    Pages = NULL;
    PageCount = 0;
}

// Takes ownership of page in every case. On a full table the page is deleted and NULL comes back,
// so the caller must go by the return value and not use its own pointer afterwards.
DATADIALOGPAGE *DATADIALOGPAGES::AddPage(DATADIALOGPAGE *page, const char *title) {
    if (!page)
        return NULL;
    if (PageCount >= PageMax) {
        AssertFailedInfo(0, "this->Howmany < this->Max", __FILE__, __LINE__, 0, "%s", title ? title : "");
        // Handed over and not kept: it goes now.
        delete page;
        return NULL;
    }
    DATADIALOGPAGERECORD &record = Pages[PageCount];
    record.pPage = page;
    record.Title = title ? title : "";
    // The page's position serves as its tab number until a derived class stores another, as
    // DATADIALOGTABS::AddPage does.
    record.Tab = PageCount;
    PageCount++;
    page->ClearStyle(WS_BORDER);
    EnableThemeTexture(page->hWnd);
    return page;
}

// The page becomes a child of this container's window and writes its rules into the shared table,
// so a rule added on one page can name a control on another.
DATADIALOGPAGE *DATADIALOGPAGES::AddPageFromTemplate(int templateid, const char *title) {
    return AddPage(new DATADIALOGPAGE(templateid, hWnd, SharedDisableItems, &SharedDisableItemCount), title);
}

// Returns the index unchanged when a page exists there, else reports it and returns -1. Callers
// test for a negative result before they index Pages.
int DATADIALOGPAGES::CheckedPage(int index) {
    if (index < 0 || index >= PageCount) {
        AssertFailedInfo(0, "index>=0 && index<this->Howmany", __FILE__, __LINE__, 0, "%d of %d", index,
                         PageCount);
        return -1;
    }
    return index;
}

DATADIALOGPAGE *DATADIALOGPAGES::GetPage(int index) {
    index = CheckedPage(index);
    return index < 0 ? NULL : Pages[index].pPage;
}

// Non-zero makes closing the window count as OK, so the pages are saved; zero makes it count as
// Cancel.
void DATADIALOGPAGES::SetCloseSaves(int on) { CloseSaves = on; }

void DATADIALOGPAGES::ToControls() {
    DATADIALOG::ToControls();
    for (int i = 0; i < PageCount; i++)
        if (Pages[i].pPage)
            Pages[i].pPage->ToControls();
}

// The reverse order of ToControls: the pages write first, the container's own items last. If both
// are bound to one variable, the container's value is the one that remains.
void DATADIALOGPAGES::FromControls() {
    for (int i = 0; i < PageCount; i++)
        if (Pages[i].pPage)
            Pages[i].pPage->FromControls();
    DATADIALOG::FromControls();
}

int DATADIALOGPAGES::OnPushbutton(int id) {
    if (id == IDCANCEL) {
        // The container's own items still save (they rarely exist).
        for (int i = 0; i < PageCount; i++)
            if (Pages[i].pPage)
                Pages[i].pPage->CancelSave();
    } else if (id == IDHELP) {
        // Help is tried here before the items see the id, because OnButton reports id 9 as an
        // error. It gets that far only when no help could be shown.
        int shown = OnHelp();
        if (shown)
            return shown;
    }
    return DATADIALOG::OnPushbutton(id);
}

// Ending with 0 is not what prevents the save, since OnModalEnd ignores the code. The pages'
// CancelSave calls must therefore come before EndDialog.
int DATADIALOGPAGES::OnClose() {
    if (CloseSaves) {
        EndDialog(1);
        return 1;
    }
    for (int i = 0; i < PageCount; i++)
        if (Pages[i].pPage)
            Pages[i].pPage->CancelSave();
    EndDialog(0);
    return 1;
}

// Prefers the help topic of the page in front, then falls back to the container's window and
// finally to the base handler. The current index is tested here and not through CheckedPage,
// because having no current page (-1) is normal and not worth a report.
int DATADIALOGPAGES::OnHelp() {
    HWND window = hWnd;
    int current = GetCurrentPage();
    if (current >= 0 && current < PageCount && Pages[current].pPage && Pages[current].pPage->hWnd)
        window = Pages[current].pPage->hWnd;
    if (HELPFILE::Instance()->ShowTopicForWindow(window))
        return 1;
    return DATADIALOG::OnHelp();
}

// Runs the save for every end code. Whether a page really writes depends on its SaveEnabled flag,
// which Cancel has cleared by then.
int DATADIALOGPAGES::OnModalEnd(int code) {
    (void)code;
    FromControls();
    return 1;
}

// The controls are filled before the start page is selected, so the page that comes up already
// shows its values.
int DATADIALOGPAGES::DoModal(int startpage) {
    ToControls();
    SelectPage(startpage);
    return DIALOG::DoModal(0);
}

// ---- DATADIALOGTABS ---------------------------------------------------------------------------------

DATADIALOGTABS::DATADIALOGTABS(int templateid, WINDOW *parent, int tabcontrolid, LPARAM param)
    : DATADIALOGPAGES(templateid, parent, param), Tabs(hWnd, tabcontrolid) {
    // The tab control can only be expected when the dialog window itself was created, so a failed
    // creation does not lead to a second report here.
    if (hWnd)
        CHECKEDID(Tabs.IsValid(), "this->Tabs.IsValid()", tabcontrolid);
}

DATADIALOGTABS::~DATADIALOGTABS() {}

// The base class goes first because it may refuse and delete the page; after a NULL result page
// must not be touched.
DATADIALOGPAGE *DATADIALOGTABS::AddPage(DATADIALOGPAGE *page, const char *title) {
    if (!DATADIALOGPAGES::AddPage(page, title))
        return NULL;
    int tab = Tabs.InsertPage8(title, page->hWnd);
    Pages[PageCount - 1].Tab = tab;
    // InsertPage leaves the page hidden. Selecting the first tab sends the notifications that
    // bring its page up; later pages wait until their tab is chosen.
    if (PageCount == 1)
        Tabs.SelectTab(tab);
    page->ClearStyle(WS_BORDER);
    return page;
}

void DATADIALOGTABS::SelectPage(int index) {
    index = CheckedPage(index);
    if (index >= 0)
        Tabs.SelectTab(Pages[index].Tab);
}

// The tab index is returned as the page index. The two agree because AddPage appends a record and
// a tab together; tabs inserted or reordered in another way would break this.
int DATADIALOGTABS::GetCurrentPage() { return Tabs.GetCurrentTab(); }

int DATADIALOGTABS::OnControlEvent(int code, CONTROL *control, LPARAM data) {
    // TCN_SELCHANGE is an unsigned constant near the top of its range, so it is cast to match the
    // signed code. The id check leaves notifications of other tab controls to the base.
    if (code == (int)TCN_SELCHANGE && control && control->hWnd && GetDlgCtrlID(control->hWnd) == Tabs.Id) {
        Tabs.ShowPage(Tabs.GetCurrentTab());
        return 1;
    }
    return DATADIALOG::OnControlEvent(code, control, data);
}

INT_PTR DATADIALOGTABS::DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN)
        Tabs.HandleCtrlTab(msg, wparam);
    return DATADIALOG::DlgProc(msg, wparam, lparam);
}

DATADIALOGPAGE::~DATADIALOGPAGE() {}

// ---- DATADIALOGBOX -----------------------------------------------------------------------------

DATADIALOGBOX::DATADIALOGBOX(int templateid, WINDOW *parent, LPARAM param)
    : DATADIALOG(templateid, parent, param), PageCount(0), MaxPages(DATADIALOGBOX_MAXPAGES) {
    // All slots are cleared, not just those in use, because the destructor deletes the whole array
    // and relies on unused entries being NULL.
    for (int i = 0; i < DATADIALOGBOX_MAXPAGES; i++) {
        Pages[i].Page = NULL;
        Pages[i].Data = -1;
    }
}

DATADIALOGBOX::~DATADIALOGBOX() {
    for (int i = 0; i < DATADIALOGBOX_MAXPAGES; i++) {
        delete Pages[i].Page;
        Pages[i].Page = NULL;
        Pages[i].Data = -1;
    }
}

// Bounds PageCount before it is used to index the fixed array: a count above
// DATADIALOGBOX_MAXPAGES is reported and cut to it, a negative one becomes 0.
int DATADIALOGBOX::UsedPages() {
    if (PageCount > DATADIALOGBOX_MAXPAGES) {
        AssertFailedInfo(0, "this->PageCount<=this->MaxPages", __FILE__, __LINE__, 0, "%d", PageCount);
        return DATADIALOGBOX_MAXPAGES;
    }
    return PageCount < 0 ? 0 : PageCount;
}

// Clears the save flag of the box and of its pages. It has to run before the dialog ends, since
// OnModalEnd calls FromControls for any end code.
void DATADIALOGBOX::CancelAll() {
    CancelSave();
    int used = UsedPages();
    for (int i = 0; i < used; i++)
        if (Pages[i].Page)
            Pages[i].Page->CancelSave();
}

int DATADIALOGBOX::OnPushbutton(int id) {
    if (id == IDCANCEL)
        CancelAll();
    return DATADIALOG::OnPushbutton(id);
}

int DATADIALOGBOX::OnClose() {
    CancelAll();
    return DATADIALOG::OnClose();
}

int DATADIALOGBOX::OnModalEnd(int code) {
    (void)code;
    FromControls();
    int used = UsedPages();
    for (int i = 0; i < used; i++)
        if (Pages[i].Page)
            Pages[i].Page->FromControls();
    return 1;
}

// The save flags are switched on again because a box can be run more than once: SUBDIALOGITEM
// opens the same one on every click. Without this, one Cancel would stop all later runs from
// saving. The variables are then read anew into the controls.
int DATADIALOGBOX::DoModal(int noshow) {
    int used = UsedPages();
    SaveEnabled = 1;
    for (int i = 0; i < used; i++)
        if (Pages[i].Page)
            Pages[i].Page->SaveEnabled = 1;
    ToControls();
    for (int i = 0; i < used; i++)
        if (Pages[i].Page)
            Pages[i].Page->ToControls();
    return DIALOG::DoModal(noshow);
}

// ---- DATADIALOGENTRY ---------------------------------------------------------------------------

DATADIALOGENTRY::DATADIALOGENTRY(int id, STRING *variable, int maxlength)
    : DATADIALOGITEM(id, variable), MaxLength(maxlength), pEntry(NULL), Wide(0) {}

DATADIALOGENTRY::~DATADIALOGENTRY() { delete pEntry; }

// Switches between the two bindings: with a WSTRING the item reads and writes that and leaves
// pVariable alone; NULL returns it to the STRING.
void DATADIALOGENTRY::SetWide(WSTRING *wide) {
    pWide = wide;
    Wide = wide != NULL;
}

void DATADIALOGENTRY::ToControl(HWND dialog) {
    // ToControl may run again for the same dialog, so the wrapper from the previous run is
    // replaced and not leaked.
    delete pEntry;
    pEntry = new ENTRYFIELD(dialog, Id);
    if (!CHECKEDID(pEntry->IsValid(), "this->pEntry->IsValid()", Id))
        return;
    if (StyleOf(pEntry->hWnd) & ES_MULTILINE)
        pEntry->SetStyle(ES_AUTOHSCROLL);
    pEntry->SetLimit(MaxLength);
    if (Wide && pWide)
        pEntry->SetTextWide(pWide->WStr() ? pWide->WStr() : L"");
    else
        pEntry->SetText(pVariable ? TextOf(*pVariable) : "");
    ::SendMessageA(::GetParent(pEntry->hWnd), WM_COMMAND, MAKEWPARAM(Id, EN_CHANGE), (LPARAM)pEntry->hWnd);
    pEntry->SetSelection(0, -1);
}

void DATADIALOGENTRY::FromControl() {
    if (!pEntry || !pEntry->IsValid())
        return;
    if (Wide && pWide) {
        WSTRING text = pEntry->GetTextWide();
        *pWide = text;
        if (pData && pDataLength > 0) {
            // In wide mode pDataLength counts characters, so the byte count is multiplied out. The
            // buffer is zeroed and at most pDataLength - 1 characters are copied, which keeps the
            // end terminated: with length 4, "abcdef" becomes "abc".
            wchar_t *out = (wchar_t *)pData;
            memset(out, 0, (size_t)pDataLength * sizeof(wchar_t));
            int n = text.Length();
            if (n > pDataLength - 1)
                n = pDataLength - 1;
            if (n > 0)
                memcpy(out, text.WStr(), (size_t)n * sizeof(wchar_t));
        }
        return;
    }
    STRING text = pEntry->GetText();
    if (pVariable)
        *pVariable = text;
    if (pData)
        DataWriteTextMirror(pData, pDataLength, TextOf(text));
}

// ---- DATADIALOGSPIN ----------------------------------------------------------------------------

DATADIALOGSPIN::DATADIALOGSPIN(int id, STRING *variable, int minimum, int maximum)
    : DATADIALOGITEM(id, variable), Min(minimum), Max(maximum), pEntry(NULL), pSpin(NULL) {}

DATADIALOGSPIN::~DATADIALOGSPIN() {
    if (pSpin) {
        // The up-down control is released from its edit first, while its window still exists, so
        // that it does not keep a buddy that is about to go.
        if (pSpin->hWnd && IsWindow(pSpin->hWnd))
            ::SendMessageA(pSpin->hWnd, UDM_SETBUDDY, 0, 0);
        delete pSpin;
    }
    delete pEntry;
}

void DATADIALOGSPIN::ToControl(HWND dialog) {
    delete pEntry;
    pEntry = new ENTRYFIELD(dialog, Id);
    if (!CHECKEDID(pEntry->IsValid(), "pEntry->IsValid()", Id))
        return;
    // The up-down control is created on the first fill and kept for later ones. That is why the
    // check for a control already using its id sits inside this branch: on a second fill it would
    // find the item's own.
    if (!pSpin) {
        int idspin = SpinControlId(Id);
        if (!CHECKEDID(!CONTROL(dialog, idspin).IsValid(), "!CONTROL(parent, idspin).IsValid()", Id))
            return;
        pSpin = new SPINBUTTON(dialog, idspin, Id, 0, 0);
        // Numeric input accepts digits only and would block a minus sign, so it is set just for
        // ranges without negative values.
        if (Min >= 0 && Max >= 0)
            pEntry->SetNumeric(TRUE);
    }
    // The range has to come before the position, because the control limits a position to the
    // range it has at that moment.
    pSpin->SetRange(Min, Max);
    pSpin->SetPos(pVariable ? pVariable->ToInt() : 0);
}

// The value is taken from the up-down control, not from the edit's text. Without one, because the
// edit was missing or the id was taken, the variable keeps its old value.
void DATADIALOGSPIN::FromControl() {
    if (!pSpin)
        return;
    int pos = pSpin->GetPos();
    if (pVariable)
        *pVariable = STRING(pos);
    if (pData && CHECKEDID(pDataLength == 4, "this->pDataLength==4", Id))
        DataWriteMirror(pData, 4, (uint32_t)pos, 0);
}

// ---- DATADIALOGCHECK ---------------------------------------------------------------------------

DATADIALOGCHECK::DATADIALOGCHECK(int id, STRING *variable, int bit)
    : DATADIALOGITEM(id, variable), Bit(bit), pCheck(NULL) {}

DATADIALOGCHECK::~DATADIALOGCHECK() { delete pCheck; }

void DATADIALOGCHECK::ToControl(HWND dialog) {
    delete pCheck;
    pCheck = new CHECKBOX(dialog, Id);
    if (!CHECKEDID(pCheck->IsValid(), "this->pCheck->IsValid()", Id))
        return;
    pCheck->SetCheck(DataCheckState(pVariable ? *pVariable : STRING(""), Bit));
}

void DATADIALOGCHECK::FromControl() {
    if (!pCheck || !pCheck->IsValid())
        return;
    int state = pCheck->GetCheck();
    // The old text is kept because several check items may share one variable, each with its own
    // bit, and the others' bits must survive. With variable "5", Bit 1 and the box checked, the
    // result is 5 | 2, written as "7". The mirror gets the same number, worked out before the
    // variable changes.
    STRING old = pVariable ? *pVariable : STRING("");
    uint32_t number = DataCheckNumber(old, Bit, state);
    if (pVariable)
        *pVariable = DataCheckText(old, Bit, state);
    if (pData && !DataWriteMirror(pData, pDataLength, number, 1))
        AssertFailedInfo(0, "this->pDataLength==4", __FILE__, __LINE__, 0, "%d", Id);
}

// ---- DATADIALOGRADIO ---------------------------------------------------------------------------

DATADIALOGRADIO::DATADIALOGRADIO(int id, STRING *variable, int value)
    : DATADIALOGITEM(id, variable), Value(value), pRadio(NULL) {}

DATADIALOGRADIO::~DATADIALOGRADIO() { delete pRadio; }

void DATADIALOGRADIO::ToControl(HWND dialog) {
    delete pRadio;
    pRadio = new RADIOBUTTON(dialog, Id);
    if (!CHECKEDID(pRadio->IsValid(), "this->pRadio->IsValid()", Id))
        return;
    pRadio->SetCheck((pVariable && pVariable->ToInt() == Value) ? 1 : 0);
}

// A group of radio buttons has one item per button, all bound to the same variable. Only the
// checked one writes; if the others wrote too, the last item would win. With none checked the
// variable stays as it was.
void DATADIALOGRADIO::FromControl() {
    if (!pRadio || !pRadio->IsValid() || pRadio->GetCheck() != BST_CHECKED)
        return;
    if (pVariable)
        *pVariable = STRING(Value);
    if (pData && CHECKEDID(pDataLength == 4, "this->pDataLength==4", Id))
        DataWriteMirror(pData, 4, (uint32_t)Value, 0);
}

// ---- lists ----------------------------------------------------------------------------------------

DATADIALOGLIST::DATADIALOGLIST(int id, STRING *variable) : DATADIALOGITEM(id, variable), pList(NULL) {}

DATADIALOGLIST::~DATADIALOGLIST() { delete pList; }

// Finds out what the template has under the id and makes the matching wrapper, once; later calls
// reuse it. A static black or grey rectangle is accepted as a placeholder for a list box. Any
// other control leaves pList NULL, which is reported, and callers stop on 0.
int DATADIALOGLIST::CreateList(HWND dialog) {
    if (!pList) {
        CONTROL probe(dialog, Id);
        DWORD type = StyleOf(probe.hWnd) & SS_TYPEMASK;
        if (probe.IsValid() && probe.IsClass("Static") && (type == SS_BLACKRECT || type == SS_GRAYRECT))
            pList = new LISTBOX(dialog, Id, 0, Id);
        else if (probe.IsValid() && probe.IsClass("ListBox"))
            pList = new LISTBOX(dialog, Id);
        else if (probe.IsValid() && probe.IsDropdownList())
            pList = new DROPDOWNLIST(dialog, Id);
        else if (probe.IsValid() && probe.IsDropdownCombo())
            pList = new DROPDOWNCOMBO(dialog, Id);
    }
    return CHECKEDID(pList && pList->IsValid(), "this->pList->IsValid()", Id);
}

int DATADIALOGLIST::ItemCount() {
    if (!pList)
        return 0;
    return (int)::SendMessageA(pList->hWnd, pList->IsListBox ? LB_GETCOUNT : CB_GETCOUNT, 0, 0);
}

DATADIALOGCHOICE::DATADIALOGCHOICE(int id, STRING *variable, STRINGARRAY *choices)
    : DATADIALOGLIST(id, variable), pChoices(choices) {}

DATADIALOGCHOICE::~DATADIALOGCHOICE() {}

void DATADIALOGCHOICE::ToControl(HWND dialog) {
    if (!CreateList(dialog))
        return;
    // Given choices replace the list's contents, and clearing first keeps a repeated fill from
    // doubling them. Without choices the entries already in the control are used as they are.
    if (pChoices) {
        pList->Clear();
        for (int i = 0; i < pChoices->GetItemCount(); i++)
            pList->AddString(TextOf(*pChoices->GetItem(i)));
    }
    // The index is checked against the real entry count, so it must be taken after filling. With
    // three entries "2" selects the last, while "3" gives -1 and no selection.
    int index = DataChoiceIndex(pVariable ? *pVariable : STRING(""), ItemCount());
    pList->Select(index, index >= 0);
}

void DATADIALOGCHOICE::FromControl() {
    if (!pList || !pList->IsValid())
        return;
    // With nothing selected the index is -1 and is stored as "-1", which DataChoiceIndex reads
    // back as no selection. In the 4-byte mirror it is the bit pattern of a signed -1.
    int index = pList->GetSelection(0);
    if (pVariable)
        *pVariable = STRING(index);
    if (pData && CHECKEDID(pDataLength == 4, "this->pDataLength==4", Id))
        DataWriteMirror(pData, 4, (uint32_t)index, 0);
}

DATADIALOGHASHLIST::DATADIALOGHASHLIST(int id, STRING *variable, HASHLIST *list, const char *displaykey,
                                       const char *valuekey)
    : DATADIALOGLIST(id, variable), pInitHash(list), pInitHashKey(displaykey), pValueKey(valuekey),
      FirstRecordEntry(0) {}

DATADIALOGHASHLIST::~DATADIALOGHASHLIST() {}

void DATADIALOGHASHLIST::ToControl(HWND dialog) {
    if (!CreateList(dialog))
        return;
    // Entries already in the list come before the records. With two of them and three records,
    // entries 2 to 4 stand for records 0 to 2. This mapping needs AddString to append, so a list
    // that sorts its entries would match the wrong records.
    FirstRecordEntry = ItemCount();
    int records = 0;
    if (pInitHash && pInitHashKey) {
        records = pInitHash->GetItemCount();
        for (int i = 0; i < records; i++)
            pList->AddString(TextOf(DataHashListValue(*pInitHash->GetItem(i), pInitHashKey, NULL)));
    }
    STRING variable = pVariable ? *pVariable : STRING("");
    int count = ItemCount();
    for (int i = 0; i < count; i++) {
        int record = i - FirstRecordEntry;
        // An entry that stands for a record is matched by the record's value, or by its display
        // text when there is no value key. An entry outside the records is matched by the text it
        // shows.
        STRING value = (record >= 0 && record < records)
                           ? DataHashListValue(*pInitHash->GetItem(record), pInitHashKey, pValueKey)
                           : pList->GetItemText(i);
        if (DataHashListMatches(variable, TextOf(value)))
            pList->Select(i, TRUE);
    }
}

void DATADIALOGHASHLIST::FromControl() {
    if (!pList || !pList->IsValid())
        return;
    std::vector<STRING> selected;
    // GetSelection(n) is asked for the n-th selected entry until it returns a negative index. An
    // empty selection gives an empty vector.
    for (int n = 0;; n++) {
        int index = pList->GetSelection(n);
        if (index < 0)
            break;
        selected.push_back(pList->GetItemText(index));
    }
    if (pVariable)
        *pVariable = DataHashListText(pInitHash, pInitHashKey, pValueKey, selected);
}

// ---- SUBDIALOGITEM ----------------------------------------------------------------------------

SUBDIALOGITEM::SUBDIALOGITEM(int buttonid, int templateid, WINDOW *parent)
    : DATADIALOGPUSH(buttonid, NULL, &SUBDIALOGITEM::Open, 0, 0), pBox(NULL), RedirectCount(0) {
    // The base constructor receives NULL because OwnParameter, a member of this class, does not
    // exist yet at that point. UserData is set here so that the static Open can find its object.
    pVariable = &OwnParameter;
    UserData = (intptr_t)this;
    for (int i = 0; i < SUBDIALOG_MAXREDIRECT; i++)
        Redirected[i] = NULL;
    pBox = new DATADIALOGBOX(templateid, parent);
}

SUBDIALOGITEM::~SUBDIALOGITEM() { delete pBox; }

// Puts an item into the sub-dialog's box but binds it to a private copy of its variable. The item
// is taken over in any case: beyond the limit it is reported and deleted.
int SUBDIALOGITEM::AddItem(DATADIALOGITEM *item) {
    if (!item)
        return 0;
    if (RedirectCount >= SUBDIALOG_MAXREDIRECT) {
        // Added anyway it would bind the real variable directly.
        AssertFailedInfo(0, "this->RedirectCount<32", __FILE__, __LINE__, 0, "%d", item->Id);
        delete item;
        return 0;
    }
    STRING *real = item->pVariable;
    Redirected[RedirectCount++] = real;
    // Copies are keyed by the real variable's address, so two items on one variable share one copy
    // and stay in step. The item keeps a pointer into Copies, which therefore must not move its
    // values when further keys are added.
    item->pVariable = &Copies[SubDialogKey(real)];
    return pBox->AddItem(item);
}

int SUBDIALOGITEM::AddOwnDisableItem(int targetid, int sourceid, int condition, const char *value) {
    return pBox->AddOwnDisableItem(targetid, sourceid, condition, value);
}

DIALOG *SUBDIALOGITEM::GetDialog(SUBDIALOGITEM *item) { return item ? item->pBox : NULL; }

// The copies are refreshed when the outer dialog is filled, not when the sub-dialog opens. What
// was accepted in the sub-dialog is therefore still there when the button is pressed again.
void SUBDIALOGITEM::ToControl(HWND dialog) {
    DATADIALOGPUSH::ToControl(dialog);
    for (int i = 0; i < RedirectCount; i++)
        if (Redirected[i])
            Copies[SubDialogKey(Redirected[i])] = *Redirected[i];
}

// Runs when the outer dialog saves and is the step that changes the real variables. OK in the
// sub-dialog alone only updates the copies, so Cancel in the outer dialog still discards them.
void SUBDIALOGITEM::FromControl() {
    DATADIALOGPUSH::FromControl();
    for (int i = 0; i < RedirectCount; i++)
        if (Redirected[i])
            *Redirected[i] = Copies[SubDialogKey(Redirected[i])];
}

void SUBDIALOGITEM::Open(intptr_t userdata, int, HWND__ *, STRING *) {
    SUBDIALOGITEM *item = (SUBDIALOGITEM *)userdata;
    if (!item || !item->pBox || !item->pBox->hWnd)
        return;
    WINDOW owner = item->pBox->GetOwner();
    item->pBox->CenterOn(owner.hWnd);
    item->pBox->DoModal(0);
}

// ---- ready-made actions --------------------------------------------------------------------------

namespace {

DATADIALOGSYSTEM LibrarySystem = {&OSYS::ShellExecuteRun, &OSYS::ShellOpen, &OSYS::PlaySound};
const DATADIALOGSYSTEM *System = NULL;

// Each function of the registered set replaces the library's, and a NULL member keeps it, so a
// caller may override just one. The result refers to one static object rebuilt on every call; use
// it at once and do not hold it.
const DATADIALOGSYSTEM &Sys() {
    static DATADIALOGSYSTEM merged;
    merged = LibrarySystem;
    if (System) {
        if (System->ShellExecuteRun)
            merged.ShellExecuteRun = System->ShellExecuteRun;
        if (System->ShellOpen)
            merged.ShellOpen = System->ShellOpen;
        if (System->PlaySound)
            merged.PlaySound = System->PlaySound;
    }
    return merged;
}

// The field can be named in either way: a non-zero targetid wins, otherwise userdata is taken as
// the control id.
HWND TargetField(HWND dialog, intptr_t userdata, int targetid) {
    return GetDlgItem(dialog, targetid ? targetid : (int)userdata);
}

STRING FieldText(HWND field) {
    CONTROL control(field);
    return field ? control.GetText() : STRING("");
}

} // namespace

// The pointer is kept, not the contents, so the set must live as long as it is registered. The
// previous one is returned so that a caller can put it back; NULL restores the library's
// functions.
const DATADIALOGSYSTEM *DataDialogSetSystem(const DATADIALOGSYSTEM *system) {
    const DATADIALOGSYSTEM *old = System;
    System = system;
    return old;
}

void DataActionShellOpen(intptr_t, int, HWND dialog, STRING *parameter) {
    Sys().ShellOpen(TextOf(*parameter), dialog);
}

void DataActionOpenField(intptr_t userdata, int targetid, HWND dialog, STRING *) {
    STRING text = FieldText(TargetField(dialog, userdata, targetid));
    if (!text.IsEmpty())
        Sys().ShellExecuteRun(dialog, TextOf(text), NULL, TextOf(text));
}

void DataActionBrowseFolder(intptr_t userdata, int targetid, HWND dialog, STRING *parameter) {
    HWND field = TargetField(dialog, userdata, targetid);
    STRING start = FieldText(field);
    // The action's parameter supplies the dialog's title and the field's present text the starting
    // folder. An empty result leaves the field as it was.
    STRING title = DataFirstField(*parameter);
    STRING result;
    BrowseForFolder(&result, dialog, TextOf(title), TextOf(start));
    if (!result.IsEmpty() && field)
        CONTROL(field).SetText(TextOf(result));
}

void DataActionBrowseFolderForField(intptr_t userdata, int targetid, HWND dialog, STRING *parameter) {
    DataActionBrowseFolder(userdata, targetid, dialog, parameter);
}

void DataActionPlayField(intptr_t userdata, int targetid, HWND dialog, STRING *) {
    STRING text = FieldText(TargetField(dialog, userdata, targetid));
    if (!text.IsEmpty())
        Sys().PlaySound(TextOf(text), 0);
}

void DataActionHelpTopic(intptr_t userdata, int, HWND, STRING *) {
    HELPFILE::Instance()->ShowTopic((unsigned int)userdata);
}

void DataActionSaveFileName(intptr_t userdata, int targetid, HWND dialog, STRING *parameter) {
    HWND field = TargetField(dialog, userdata, targetid);
    SAVEFILEPARAMETER p = SplitSaveFileParameter(*parameter);
    STRING initial = FieldText(field);
    // A name already in the field takes precedence over the parameter's default name.
    if (initial.IsEmpty())
        initial = p.DefaultName;
    char *chosen = SaveFileNameDialog(dialog, NULL, TextOf(initial), TextOf(p.Types));
    if (!chosen || !*chosen || !field)
        return;
    // A name typed without an extension gets the default one.
    STRING name(chosen);
    // The dot is looked for after the last backslash, because a folder name may contain one. With
    // extension "txt", "C:\v1.2\notes" has the base "notes" and becomes "C:\v1.2\notes.txt". The
    // extension may be given with or without its leading dot.
    const char *base = strrchr(chosen, '\\');
    base = base ? base + 1 : chosen;
    if (!strchr(base, '.') && !p.Extension.IsEmpty()) {
        if (p.Extension.Buffer[0] != '.')
            name += ".";
        name += TextOf(p.Extension);
    }
    CONTROL(field).SetText(TextOf(name));
}

void DataActionChooseColor(intptr_t, int, HWND dialog, STRING *parameter) {
    static COLORREF custom[16];
    // The custom colour slots are set back to white on each call, so colours mixed in one run do
    // not show up in the next.
    for (int i = 0; i < 16; i++)
        custom[i] = 0xFFFFFF;
    CHOOSECOLORA cc;
    memset(&cc, 0, sizeof(cc));
    cc.lStructSize = sizeof(cc);
    cc.hwndOwner = dialog;
    cc.rgbResult = (COLORREF)DataColourFromText(*parameter);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_SOLIDCOLOR | CC_ANYCOLOR;
    // The chosen colour goes into the push item's private parameter; the bound variable gets it
    // when the dialog is saved. Cancel leaves the parameter untouched.
    if (ChooseColorA(&cc))
        *parameter = DataColourText((uint32_t)cc.rgbResult);
}

void DataActionChooseFont(intptr_t userdata, int, HWND dialog, STRING *parameter) {
    LOGFONTA lf;
    memset(&lf, 0, sizeof(lf));
    CHOOSEFONTA cf;
    memset(&cf, 0, sizeof(cf));
    cf.lStructSize = sizeof(cf);
    cf.hwndOwner = dialog;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_FORCEFONTEXIST;
    // Bit 0 of userdata limits the choice to fixed-pitch fonts.
    if (userdata & 1)
        cf.Flags |= CF_FIXEDPITCHONLY;
    // The dialog starts from lf only when there is a description to fill it. Otherwise the flag
    // stays off and the zeroed structure is not taken as a preselected font.
    if (!parameter->IsEmpty()) {
        LogfontFromFontDescription(TextOf(*parameter), CP_ACP, &lf);
        cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
    if (ChooseFontA(&cf)) {
        char description[128];
        FontDescriptionFromLogfont(&lf, description, sizeof(description));
        *parameter = description;
    }
}

// ---- the work-folder dialog ----------------------------------------------------------------------

namespace {

void *WorkDirWindowHandle(WINDOW *window) { return window ? (void *)window->hWnd : NULL; }

void WorkDirGreyMenuCommand(WINDOW *window, int commandid) {
    if (!window || !window->hWnd)
        return;
    MENU menu(*window);
    menu.EnableItem(commandid, FALSE);
}

int WorkDirRunChangeDialog(WORKDIR *workdir, WINDOW *parent) {
    if (!workdir)
        return 0;
    // The variables bound to the box are declared before it, so they outlive the items that point
    // to them. folder is what the user edits; old keeps the stored value so that StoreChoice
    // receives both.
    STRING folder("");
    STRING old("");
    STRING basekey("Software\\");
    basekey.AppendString(workdir->CompanyKey);
    basekey.Append("\\");
    {
        // The inner block closes the registry object before the modal dialog runs. If the value is
        // absent, folder and old both stay empty.
        REGISTRY reg(TextOf(workdir->AppRegKey), TextOf(basekey), REGISTRY_CURRENTUSER);
        STRING stored;
        if (reg.Read(WORKDIR_VALUE_DATADIR, stored) && stored.Buffer) {
            folder = stored;
            old = stored;
        }
    }
    DATADIALOGBOX box(WORKDIR_IDD_CHANGE, parent);
    if (!box.hWnd)
        return 0;
    STRING browsetitle;
    OSYS::GetStringFromResource(browsetitle, WORKDIR_IDS_BROWSETITLE);
    STRING dot(".");
    // The box takes over the items. Both buttons name the folder field as their target, so
    // browsing fills the edit and opening uses the text shown in it, even before it is saved.
    box.AddItem(new DATADIALOGENTRY(WORKDIR_IDC_FOLDER, &folder, WORKDIR_FOLDER_MAX));
    box.AddItem(new DATADIALOGPUSH(WORKDIR_IDC_BROWSE, &browsetitle, DataActionBrowseFolder, 0,
                                   WORKDIR_IDC_FOLDER));
    box.AddItem(new DATADIALOGPUSH(WORKDIR_IDC_OPEN, &dot, DataActionOpenField, 0, WORKDIR_IDC_FOLDER));
    int code = box.DoModal(0);
    LogitPrint("WORKDIR change dialog ended with %d\n", code);
    // folder already holds the edit's text here, since OnModalEnd has run the save by the time
    // DoModal returns. End code 0 stores nothing.
    if (code != 0)
        workdir->StoreChoice(parent, TextOf(folder), TextOf(old));
    return code;
}

const WORKDIRWINDOWING WorkDirWindowing = {&WorkDirWindowHandle, &WorkDirGreyMenuCommand, &WorkDirRunChangeDialog};

} // namespace

// Hands WORKDIR the window functions it needs, so that it can use dialogs and menus without
// depending on this code. It has to be called before WORKDIR is asked to show its change dialog.
void DataDialogsRegisterWorkDir() { WORKDIR::SetWindowing(&WorkDirWindowing); }
