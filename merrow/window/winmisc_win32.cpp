// Message boxes, the message dialog, the information window and the tip of
// the day (see winmisc_win32.h).
#include "merrow/window/winmisc_win32.h"

#include <windows.h>

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "merrow/base/arvex.h"
#include "merrow/window/filenamedialog_win32.h"
#include "merrow/window/msgtext.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/window/res/frameworkres.h"
#include "merrow/window/winfont.h"
#include "merrow/base/winseams.h"

namespace {

// An empty STRING may have no buffer; this gives the system calls a valid string in that case.
const char *TextOf(const STRING &s) { return s.Buffer ? s.Buffer : ""; }
const char *LogText(const char *s) { return s ? s : "<NULL>"; }

STRING DefaultTitle() {
    STRING title;
    OSYS::GetStringFromResource(title, WINARVEX_IDS_TITLE);
    return title;
}

// The work area's size, measured from 0 (the windows are centred in it).
SIZE WorkAreaSize() {
    RECT area = {0, 0, 0, 0};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        area.right = GetSystemMetrics(SM_CXSCREEN);
        area.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    // Only the extent is kept: a work area from (0, 40) to (1920, 1080) gives 1920 by 1040.
    SIZE size = {area.right - area.left, area.bottom - area.top};
    return size;
}

// The rectangle of a child window in its parent's client coordinates.
RECT ChildRect(HWND child) {
    RECT r = {0, 0, 0, 0};
    if (child) {
        GetWindowRect(child, &r);
        // A RECT is laid out as two POINTs, so both corners are mapped in one call. For a null
        // child the rectangle stays zero, and callers compute a width and height of 0.
        MapWindowPoints(NULL, GetParent(child), (POINT *)&r, 2);
    }
    return r;
}

// Adds the extents of the lines of text (an empty line measured as one
// blank) to *width (the largest) and *height (the sum); carriage returns
// of "\r\n" breaks are not measured.
void MeasureLines(HDC hdc, const STRING &text, int *width, int *height) {
    int lines = text.TokenCount("\n");
    for (int i = 0; i < lines; i++) {
        STRING line = text.Line(i);
        line.StripLast('\r');
        // An empty text would measure 0 high and the blank line would be missing from the sum.
        // *width is only ever raised, so the caller's starting value acts as a minimum.
        const char *measured = line.NotEmpty() ? line.Buffer : " ";
        SIZE extent = {0, 0};
        GetTextExtentPoint32A(hdc, measured, (int)strlen(measured), &extent);
        if (extent.cx > *width)
            *width = extent.cx;
        *height += extent.cy;
    }
}

} // namespace

// ---- the five boxes --------------------------------------------------------------------------

int WINARVEX::ShowBox(void *owner, const char *text, const char *title, unsigned int style) {
    // The owner is raised to its top-level window, so a box opened for a child control disables
    // the whole window and not just that control. A null title gets the default title, while an
    // empty one stays empty.
    HWND top = WINDOW::FindTopLevelHwnd((HWND)owner);
    STRING formatted;
    FormatMessageText(&formatted, STRING(text ? text : "<NULL>"), 55, 0);
    STRING caption = title ? STRING(title) : DefaultTitle();
    return MessageBoxA(top, TextOf(formatted), TextOf(caption), style);
}

WINSEAMS::MESSAGEBOXFN WINARVEX::RegisterMessageBox() { return WINSEAMS::SetMessageBox(&WINARVEX::ShowBox); }

void WINARVEX::InfoMsgBox(HWND parent, const char *title, const char *text) {
    LogitPrint("WINARVEX::InfoMsgBox title=%s text=%s\n", LogText(title), LogText(text));
    ShowBox(parent, text, title, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void WINARVEX::WarningMsgBox(HWND parent, const char *title, const char *text) {
    LogitPrint("WINARVEX::WarningMsgBox title=%s text=%s\n", LogText(title), LogText(text));
    ShowBox(parent, text, title, MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

void WINARVEX::ErrorMsgBox(HWND parent, const char *title, const char *text) {
    LogitPrint("WINARVEX::ErrorMsgBox title=%s text=%s\n", LogText(title), LogText(text));
    ShowBox(parent, text, title, MB_OK | MB_ICONHAND | MB_SETFOREGROUND);
}

FILE *WINARVEX::FileErrorMsgBox(FILE *file, const char *filename) {
    // An open file passes straight through, so the call can be wrapped around an fopen: the caller
    // gets the same pointer back, and NULL after the box was shown.
    if (file)
        return file;
    // The C library's error first: the resource calls below may change it.
    int error = errno;
    STRING title, text;
    OSYS::GetStringFromResource(title, WINARVEX_IDS_TITLE);
    OSYS::GetStringFromResource(text, IDS_FRAMEWORK_FILEERROR);
    text.EnsureBuffer();
    // "$ERROR" goes first: a file name that holds "$ERROR" stays as it is.
    text.Replace("$ERROR", error ? strerror(error) : "-", TRUE);
    text.Replace("$FILENAME", filename ? filename : "", TRUE);
    LogitPrint("WINARVEX::FileErrorMsgBox file=%s errno=%d\n", LogText(filename), error);
    ErrorMsgBox(NULL, title.Buffer, text.Buffer);
    return file;
}

BOOL WINARVEX::GetResourceStrings(STRINGARRAY &out, int idfrom, int idto) {
    out.Clear();
    if (idfrom > idto) {
        ARVASSERTINFO(idfrom <= idto, "idfrom=%d idto=%d", idfrom, idto);
        return FALSE;
    }
    HMODULE module = (HMODULE)ARVEXAPP::GetResourceModule();
    // The counter is wider than int so that a range ending at the largest int still terminates.
    for (long long id = idfrom; id <= idto; id++) {
        // The string's own length: LoadString with no buffer points at the
        // resource's text (not terminated); 0 when the module has none.
        const wchar_t *resource = NULL;
        int length = LoadStringW(module, (UINT)id, (LPWSTR)&resource, 0);
        // A missing string still adds an empty item, which keeps the index equal to id - idfrom:
        // for 100 to 102 without 101 the list has three items and the second is empty.
        STRING item("");
        if (length > 0 && resource)
            OSYS::GetStringFromResource(item, (int)id);
        item.EnsureBuffer();
        out.AddItem(item);
    }
    return TRUE;
}

int WINARVEX::WithResourceStrings(int idfrom, int idto, RESOURCESTRINGSFN fn, void *args) {
    STRINGARRAY strings;
    // The list lives until this function returns, so fn must copy what it wants to keep. A 0 can
    // come from fn itself, from a null fn or from a reversed range.
    if (!GetResourceStrings(strings, idfrom, idto) || !fn)
        return 0;
    return fn(strings, args);
}

int WINARVEX::YesNoMsgBox(HWND parent, const char *title, const char *text) {
    LogitPrint("WINARVEX::YesNoMsgBox title=%s text=%s\n", LogText(title), LogText(text));
    return ShowBox(parent, text, title, MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES ? 1 : 0;
}

int WINARVEX::YesNoCancelMsgBox(HWND parent, const char *title, const char *text) {
    LogitPrint("WINARVEX::YesNoCancelMsgBox title=%s text=%s\n", LogText(title), LogText(text));
    // Yes is 1 and No is 0. Cancel, Escape and a box that could not be shown all come back as -1.
    switch (ShowBox(parent, text, title, MB_YESNOCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND)) {
    case IDYES:
        return 1;
    case IDNO:
        return 0;
    default:
        return -1;
    }
}

char *WINARVEX::SaveFileNameDialog(HWND parent, const char *title, const char *initialpath, const char *types) {
    // The leading :: picks the free function; without it the method would call itself.
    return ::SaveFileNameDialog(parent, title, initialpath, types);
}

STRING &WINARVEX::BrowseForFolder(STRING *result, HWND parent, const char *title, const char *initialfolder) {
    return ::BrowseForFolder(result, parent, title, initialfolder);
}

// ---- the message dialog ----------------------------------------------------------------------

namespace {

// The window property under this name keeps the icon item's original procedure from the moment of
// subclassing until WM_NCDESTROY.
const char kIconProcProperty[] = "ArvexMessageIconProc";

// The system icon of the icon bits of message box flags; NULL for others.
LPCSTR SystemIconOf(LONG_PTR bits) {
    switch (bits) {
    case MB_ICONHAND:
        return IDI_HAND;
    case MB_ICONQUESTION:
        return IDI_QUESTION;
    case MB_ICONEXCLAMATION:
        return IDI_EXCLAMATION;
    // MB_ICONINFORMATION has the same value as MB_ICONASTERISK, so information boxes get their
    // icon here.
    case MB_ICONASTERISK:
        return IDI_ASTERISK;
    default:
        return NULL;
    }
}

// The icon item's procedure: draws the system icon of the bits in its user
// data word and answers everything else with 0. Painting validates the item
// (BeginPaint/EndPaint), and the item's end goes to its own procedure.
LRESULT CALLBACK MessageIconProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        LPCSTR icon = SystemIconOf(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (dc && icon)
            DrawIcon(dc, 0, 0, LoadIconA(NULL, icon));
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_NCDESTROY: {
        // RemovePropA returns the stored procedure and takes the property off in one step, which
        // has to happen before the window is gone. The original procedure is then reinstated and
        // sees the last message, so it can release what it holds for the item.
        WNDPROC original = (WNDPROC)RemovePropA(hwnd, kIconProcProperty);
        if (original) {
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)original);
            return CallWindowProcA(original, hwnd, msg, wparam, lparam);
        }
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    default:
        return 0;
    }
}

// The message dialog: Escape ends it as closing does, although it has no
// Cancel button (the system sends IDCANCEL without a control then).
class MESSAGEDIALOG : public DIALOG {
public:
    explicit MESSAGEDIALOG(HWND owner) : DIALOG(IDD_FRAMEWORK_MESSAGE, owner) {}
    int OnCommand(int id) override {
        // Handled here because the template has no Cancel button. The 0 differs from IDNO, which
        // DontShowAgainMsgBox tests for.
        if (id == IDCANCEL) {
            EndDialog(0);
            return 1;
        }
        return DIALOG::OnCommand(id);
    }
};

void MoveChild(HWND child, int x, int y, int width, int height) {
    if (child)
        MoveWindow(child, x, y, width, height, TRUE);
}

void MoveChildTo(HWND child, int x, int y) {
    // The size is read first and passed on unchanged. With a null child the rectangle is zero and
    // MoveChild does nothing.
    RECT r = ChildRect(child);
    MoveChild(child, x, y, r.right - r.left, r.bottom - r.top);
}

} // namespace

// Returns -1 without a dialog when the hash holds a nonzero number under the key, 0 for No and 1
// for other endings. Otherwise the dialog is created, measured and laid out by hand, run, and the
// tick is stored under the same key for the next call.
int WINARVEX::DontShowAgainMsgBox(UINT flags, HWND owner, const char *title, const char *text, HASH *hash,
                                  const char *pstatekey) {
    ARVASSERT(pstatekey);
    ARVASSERT(hash);
    if (hash && pstatekey) {
        // A missing key is added (empty); the permission to add keys is put
        // back as it was.
        int locked = hash->AllowNewKeys(1);
        // Looking the key up with [] inserts it when it is absent, which is why new keys are
        // allowed around this line. An empty value or "0" lets the dialog appear.
        STRING value = (*hash)[pstatekey];
        hash->AllowNewKeys(!locked);
        if (value.NotEmpty() && value.ToInt() != 0)
            return -1;
    }

    MESSAGEDIALOG dialog(owner);
    HWND hdlg = dialog.hWnd;
    // When the dialog could not be created, each item handle is NULL and the steps below skip what
    // they would do to it.
    HWND item = hdlg ? GetDlgItem(hdlg, IDC_FRAMEWORK_MESSAGE_TEXT) : NULL;
    HWND icon = hdlg ? GetDlgItem(hdlg, IDC_FRAMEWORK_MESSAGE_ICON) : NULL;
    HWND check = hdlg ? GetDlgItem(hdlg, IDC_FRAMEWORK_MESSAGE_CHECK) : NULL;
    HWND ok = hdlg ? GetDlgItem(hdlg, IDOK) : NULL;
    HWND yes = hdlg ? GetDlgItem(hdlg, IDYES) : NULL;
    HWND no = hdlg ? GetDlgItem(hdlg, IDNO) : NULL;

    STRING message;
    FormatMessageText(&message, STRING(text ? text : "<NULL>"), 55, 1);
    // The pair has to go first: "a\r\nb" becomes "a\nb". Replacing the single "\r" first would
    // turn that one break into two and add an empty line.
    message.Replace("\r\n", "\n", TRUE);
    message.Replace("\r", "\n", TRUE);

    // The text's size in the system's message font.
    RECT checkrect = ChildRect(check);
    // The width starts at that of the check box, so short text does not make the dialog narrower
    // than its check box.
    int width = checkrect.right - checkrect.left;
    int height = 0;
    HDC hdc = item ? GetDC(item) : NULL;
    ARVASSERT(hdc);
    if (hdc) {
        NONCLIENTMETRICSA metrics;
        memset(&metrics, 0, sizeof(metrics));
        // The system checks cbSize to know which layout of the structure is meant and refuses the
        // call when it is not set.
        metrics.cbSize = sizeof(metrics);
        HFONT font = NULL;
        if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
            font = CreateFontIndirectA(&metrics.lfMessageFont);
        HGDIOBJ before = font ? SelectObject(hdc, font) : NULL;
        MeasureLines(hdc, message, &width, &height);
        // The DC gets its former font back before the message font is deleted; an object still
        // selected cannot be deleted properly.
        if (before)
            SelectObject(hdc, before);
        if (font)
            DeleteObject(font);
        ReleaseDC(item, hdc);
    }

    if (item)
        SetWindowTextA(item, TextOf(message));
    STRING caption = title ? STRING(title) : DefaultTitle();
    if (hdlg)
        SetWindowTextA(hdlg, TextOf(caption));

    // The layout.
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    MoveChild(item, cx + 30, 20, width, height);
    // With a 32 pixel icon and text of 300 by 16, the text starts at x = 62 and the dialog is 300
    // + 32 + 60 = 392 wide. The row is 16 + 20 = 36, not below the icon height, and 20 more put
    // the check box at 56. Text 10 high gives 30, which is below 32, so the row becomes 62 and
    // then 82.
    int dialogwidth = width + cx + 60;
    int row = height + 20;
    if (row < cy)
        row += cy;
    row += 20;
    int checkwidth = checkrect.right - checkrect.left, checkheight = checkrect.bottom - checkrect.top;
    MoveChildTo(check, (dialogwidth - checkwidth) / 2, row);
    int buttons = row + checkheight + 20;
    HWND shown = NULL;
    // The low four bits of the flags choose the set of buttons. Only OK and Yes/No have a layout
    // here; other sets assert and take the OK button for the height.
    switch (flags & 0x0F) {
    case MB_OK: {
        RECT r = ChildRect(ok);
        MoveChildTo(ok, (dialogwidth - (r.right - r.left)) / 2, buttons);
        if (yes)
            ShowWindow(yes, SW_HIDE);
        if (no)
            ShowWindow(no, SW_HIDE);
        shown = ok;
        break;
    }
    case MB_YESNO: {
        RECT ry = ChildRect(yes), rn = ChildRect(no);
        int yeswidth = ry.right - ry.left, nowidth = rn.right - rn.left;
        // The two buttons and the gap of 10 are centred as one block. In a dialog 392 wide with
        // buttons of 75 this is (392 - 75 - 75 - 10) / 2 = 116, and No starts at 116 + 75 + 10 =
        // 201.
        int x = (dialogwidth - yeswidth - nowidth - 10) / 2;
        MoveChildTo(yes, x, buttons);
        MoveChildTo(no, x + yeswidth + 10, buttons);
        if (ok)
            ShowWindow(ok, SW_HIDE);
        shown = yes;
        break;
    }
    default:
        ARVASSERT(FALSE);
        shown = ok;
        break;
    }
    RECT buttonrect = ChildRect(shown);
    // MoveWindow takes the outer size, so the extra 40 here and the 60 in the width must also
    // cover the title bar and the frame.
    int dialogheight = buttons + (buttonrect.bottom - buttonrect.top) + 40;
    SIZE area = WorkAreaSize();
    if (hdlg)
        MoveWindow(hdlg, (area.cx - dialogwidth) / 2, (area.cy - dialogheight) / 2, dialogwidth, dialogheight, TRUE);

    // The icon item draws the system icon of the flags.
    LONG_PTR bits = (LONG_PTR)(flags & 0xF0);
    if (!SystemIconOf(bits))
        ARVASSERT(FALSE);
    if (icon) {
        // The icon bits are stored before the procedure is exchanged, since MessageIconProc reads
        // them when it paints. The exchange returns the old procedure, which is kept as a property
        // for the item's end.
        SetWindowLongPtrA(icon, GWLP_USERDATA, bits);
        WNDPROC original = (WNDPROC)SetWindowLongPtrA(icon, GWLP_WNDPROC, (LONG_PTR)&MessageIconProc);
        SetPropA(icon, kIconProcProperty, (HANDLE)original);
        InvalidateRect(icon, NULL, TRUE);
    }
    MessageBeep(flags & 0xF0);

    int code = dialog.DoModal();
    int result = code == IDNO ? 0 : 1;
    if (hash && pstatekey) {
        // The check box is asked after DoModal, so the dialog window must still exist then. The
        // tick is stored whichever button ended the dialog.
        int ticked = check && SendMessageA(check, BM_GETCHECK, 0, 0) == BST_CHECKED;
        (*hash)[pstatekey] = STRING(ticked ? "1" : "0");
    }
    return result;
}

void WINARVEX::DontShowAgainInfoMsgBox(HWND parent, const char *title, const char *text, HASH *hash,
                                       const char *statekey) {
    DontShowAgainMsgBox(MB_OK | MB_ICONINFORMATION, WINDOW::FindTopLevelHwnd(parent), title, text, hash, statekey);
}

// ---- the information window ------------------------------------------------------------

HWND WINARVEX::ShowInfoWindow(HWND parent, const char *title, const char *text, const char *appkey,
                              const char *valuename) {
    // The stored switch is looked up before a window is made. Without both a key and a value name
    // there is no switch, and the window appears.
    if (appkey && *appkey && valuename && *valuename && INFOWINDOW::ReadSwitch(appkey, valuename))
        return NULL;
    // A successful window owns itself: WM_CLOSE deletes the object, so the pointer is not kept
    // here. When the constructor ends without a window, no such message can come, and the object
    // is deleted at once.
    INFOWINDOW *window = new INFOWINDOW(title, text, appkey, valuename, parent);
    if (!window->hWnd) {
        delete window;
        return NULL;
    }
    return window->hWnd;
}

int INFOWINDOW::ReadSwitch(const char *appkey, const char *valuename) {
    REGISTRY registry((void *)HKEY_CURRENT_USER, "Software\\Arvex\\", appkey, REGISTRY_READ);
    if (!registry.hKey)
        return 0;
    int32_t value = 0;
    int size = (int)sizeof(value);
    // The size goes in as the room available and comes back as the size found. A value that is not
    // exactly four bytes long counts as not set.
    if (!registry.ReadBinary(valuename, &value, &size) || size != (int)sizeof(value))
        return 0;
    return value != 0;
}

INFOWINDOW::INFOWINDOW(const char *title, const char *text, const char *appkey, const char *valuename, HWND parent)
    : WINDOW(WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, title, CW_USEDEFAULT, CW_USEDEFAULT,
             CW_USEDEFAULT, CW_USEDEFAULT, parent, INFOWINDOW_ID, 0, INFOWINDOW_CLASS, NULL),
      DontShow(0), hFont(NULL) {
    LogitPrint("INFOWINDOW::INFOWINDOW\n");
    if (appkey)
        AppKey = STRING(appkey);
    if (valuename)
        ValueName = STRING(valuename);
    if (!hWnd) {
        LogitPrint("INFOWINDOW::INFOWINDOW no window\n");
        return;
    }
    // The edit control breaks lines at "\r\n" only.
    STRING shown(text ? text : "");
    // Breaks are first brought to "\n" and then widened to "\r\n" for the edit control. Widening
    // the raw text directly would turn "\r\n" into "\r\r\n". The "\n" form stays in shown for
    // MeasureLines.
    shown.Replace("\r\n", "\n", TRUE);
    shown.Replace("\r", "\n", TRUE);
    STRING edittext(shown);
    edittext.Replace("\n", "\r\n", TRUE);

    HINSTANCE instance = GetModuleHandleA(NULL);
    // Position and size are provisional for both controls; the WM_SIZE branch of WinProc places
    // them once the window gets its real size.
    HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", TextOf(edittext),
                                WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL, 10, 10, 40, 40,
                                hWnd, (HMENU)(INT_PTR)INFOWINDOW_TEXTID, instance, NULL);
    HWND box = CreateWindowExA(0, "Button", "Do not show this window again", WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX,
                               10, 60, 10, 100, hWnd, (HMENU)(INT_PTR)INFOWINDOW_CHECKID, instance, NULL);
    Text.Attach(edit);
    Check.Attach(box);
    hFont = CreateFontByNameNarrow("MS Shell Dlg", 10, FALSE, FALSE, FALSE, 1252);

    if (AppKey.NotEmpty() && ValueName.NotEmpty()) {
        Check.Show(SW_SHOW);
        DontShow = ReadSwitch(AppKey.Buffer, ValueName.Buffer);
    } else {
        Check.Show(SW_HIDE);
    }
    if (DontShow) {
        // Switched off meanwhile: no window; the creator deletes the object.
        Destroy();
        return;
    }

    ::SendMessageA(edit, WM_SETFONT, (WPARAM)hFont, FALSE);
    ::SendMessageA(box, WM_SETFONT, (WPARAM)hFont, FALSE);
    Text.Show(SW_SHOW);

    // The window grows from the text: a longest line of 200 and three lines of 16 give a width of
    // 200 + 30 = 230 and a height of 50 + 48 + 85 = 183. Shorter lines leave the width at 50 + 30
    // = 80.
    int width = 50, height = 50;
    HDC hdc = edit ? ::GetDC(edit) : NULL;
    ARVASSERT(hdc);
    if (hdc) {
        HGDIOBJ before = hFont ? SelectObject(hdc, hFont) : NULL;
        int lines = 0;
        MeasureLines(hdc, shown, &width, &lines);
        height += lines;
        if (before)
            SelectObject(hdc, before);
        ::ReleaseDC(edit, hdc);
    }
    width += 30;
    height += 85;
    SIZE area = WorkAreaSize();
    // Resizing brings WM_SIZE, which lays out the text and the check box, so both must be attached
    // before this call.
    MoveWindow(hWnd, (area.cx - width) / 2, (area.cy - height) / 2, width, height, TRUE);

    if (IsLanguageGerman())
        Check.SetText("Dieses Fenster nicht mehr anzeigen");
    Show(SW_SHOWNORMAL);
    LogitPrint("INFOWINDOW::INFOWINDOW done\n");
}

LRESULT INFOWINDOW::WinProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_SIZE:
        // A minimized window reports a size of 0, which would give the children negative extents.
        // For a client height of 145 the text is 100 high and ends at 110, and the check box
        // starts at 125.
        if (wparam != SIZE_MINIMIZED) {
            int w = LOWORD(lparam), h = HIWORD(lparam);
            MoveChild(Text.hWnd, 10, 10, w - 20, h - 45);
            MoveChild(Check.hWnd, 10, h - 20, w - 20, 16);
        }
        return 1;
    case WM_CLOSE:
        // The tick is read while the check box still exists; the destructor then writes it to the
        // registry.
        DontShow = Check.hWnd && ::SendMessageA(Check.hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
        // From here on no member may be touched, so the branch returns directly and does not go on
        // to the base class.
        delete this;
        return 1;
    case WM_ERASEBKGND:
        if (wparam) {
            RECT r;
            ::GetClientRect(hWnd, &r);
            // The brush belongs to the system and is not deleted. Returning 1 tells the system
            // that the background is done.
            FillRect((HDC)wparam, &r, GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        break;
    default:
        break;
    }
    return WINDOW::WinProc(msg, wparam, lparam);
}

INFOWINDOW::~INFOWINDOW() {
    LogitPrint("INFOWINDOW::~INFOWINDOW\n");
    // Written only when switched on: closing without the tick stores nothing. The value has the
    // four bytes that ReadSwitch insists on.
    if (AppKey.NotEmpty() && ValueName.NotEmpty() && DontShow) {
        REGISTRY registry(AppKey.Buffer);
        int32_t value = DontShow;
        int ok = registry.WriteBinary(ValueName.Buffer, &value, (int)sizeof(value));
        ARVASSERT(ok);
    }
    // The window goes before its font.
    Unbind();
    Destroy();
    // Child windows end with their parent, so both members give up handles that no longer name a
    // window.
    Text.Detach();
    Check.Detach();
    if (hFont) {
        DeleteObject(hFont);
        hFont = NULL;
    }
    LogitPrint("INFOWINDOW::~INFOWINDOW done\n");
}

// ---- tip of the day -------------------------------------------------------------------------

namespace {

// The tip dialog's brushes: made on first use, deleted with the dialog.
HBRUSH gTipPanelBrush = NULL;
// Shared by all tip dialogs of the process through TipDialogHook, so one dialog's WM_DESTROY also
// deletes the brushes another would be using.
HBRUSH gTipTextBrush = NULL;

LRESULT CALLBACK TipDialogHook(HWND, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_CTLCOLORSTATIC:
        switch (GetDlgCtrlID((HWND)lparam)) {
        case IDC_FRAMEWORK_TIP_PANEL:
            // The system paints with the returned brush after this call has returned, so it must
            // outlive the message; keeping it also avoids a new brush for each repaint.
            if (!gTipPanelBrush)
                gTipPanelBrush = CreateSolidBrush(RGB(70, 100, 150));
            return (LRESULT)gTipPanelBrush;
        case IDC_FRAMEWORK_TIP_HEADING:
        case IDC_FRAMEWORK_TIP_TEXT:
            if (!gTipTextBrush)
                gTipTextBrush = CreateSolidBrush(RGB(255, 255, 255));
            // The text is drawn without a background box of its own, so the white brush shows
            // between the letters.
            SetBkMode((HDC)wparam, TRANSPARENT);
            return (LRESULT)gTipTextBrush;
        default:
            return 0;
        }
    case WM_DESTROY:
        // Each handle is set back to NULL after deletion, so the next tip dialog makes new brushes
        // instead of returning dead ones.
        for (HBRUSH *brush : {&gTipPanelBrush, &gTipTextBrush}) {
            if (*brush) {
                DeleteObject(*brush);
                *brush = NULL;
            }
        }
        return 0;
    default:
        return 0;
    }
}

// A registry value of the tips as a number, when present and not empty.
void ReadTipValue(REGISTRY &registry, const char *name, long long *value) {
    STRING text;
    // With no key, no value or an empty one, *value keeps what the caller put in, which is how the
    // defaults in TipOfTheDayDialog survive.
    if (registry.hKey && registry.ReadString(name, text) && text.NotEmpty())
        *value = text.ToInt64();
}

void WriteTipValue(REGISTRY &registry, const char *name, long long value) {
    STRING text;
    text.Printf("%lld", value);
    registry.Write(name, text.Buffer);
}

} // namespace

void ShowTipOfTheDay(HWND parent, STRING file, STRING appkey, int force) {
    FILENAME path(".", file);
    // A file that is missing or cannot be read ends the call with a log line and no message to the
    // user, even with force.
    if (!path.Exists()) {
        LogitPrint("ShowTipOfTheDay no tips file %s\n", path.Text());
        return;
    }
    STRING text;
    if (!BINARY::Load(text, path, "r")) {
        LogitPrint("ShowTipOfTheDay cannot read %s\n", path.Text());
        return;
    }
    STRINGARRAY tips(64);
    ParseTips(text, tips);
    TipOfTheDayDialog(parent, tips, appkey, force);
}

void TipOfTheDayDialog(HWND parent, const STRINGARRAY &tips, const STRING &appkey, int force) {
    long long today = TipOfDayToday();
    long long style = TIPOFDAY_DAILY, last = 0, count = 0;
    {
        // Opened for reading in a block of its own, so this object is gone before the one used for
        // writing is made.
        REGISTRY registry((void *)HKEY_CURRENT_USER, "Software\\Arvex\\", TextOf(appkey), REGISTRY_READ);
        ReadTipValue(registry, "TipOfDayStyle", &style);
        ReadTipValue(registry, "TipOfDayLast", &last);
        ReadTipValue(registry, "TipOfDayCount", &count);
    }
    // The range is checked before TipOfDayDue, so the cast to int cannot cut a large stored number
    // down to a valid style. A style outside the range is not due, and the dialog then needs
    // force.
    int due = style >= TIPOFDAY_EVERYSTART && style <= TIPOFDAY_WEEKLY && TipOfDayDue((int)style, last, today);
    if (!due && !force)
        return;
    REGISTRY registry(TextOf(appkey));
    // The day is recorded before the dialog opens, so it counts as shown however the dialog ends.
    WriteTipValue(registry, "TipOfDayLast", today);

    DIALOG dialog(IDD_FRAMEWORK_TIP, parent);
    HWND hdlg = dialog.hWnd;
    dialog.Hook = &TipDialogHook;
    if (hdlg) {
        char own[256] = "", parenttext[256] = "";
        GetWindowTextA(hdlg, own, sizeof(own));
        if (parent)
            GetWindowTextA(parent, parenttext, sizeof(parenttext));
        STRING word = STRING(parenttext).Word(0);
        // The first word of the parent's title goes in front: "Editor - notes" and "Tip" give
        // "Editor Tip". NotEmpty is tested first because Buffer[0] needs a character to read.
        if (word.NotEmpty() && word.Buffer[0] != '<')
            SetWindowTextA(hdlg, TextOf(word + " " + own));
    }
    HWND heading = hdlg ? GetDlgItem(hdlg, IDC_FRAMEWORK_TIP_HEADING) : NULL;
    HWND body = hdlg ? GetDlgItem(hdlg, IDC_FRAMEWORK_TIP_TEXT) : NULL;
    HWND list = hdlg ? GetDlgItem(hdlg, IDC_FRAMEWORK_TIP_STYLE) : NULL;
    char defaultheading[256] = "";
    if (heading)
        GetWindowTextA(heading, defaultheading, sizeof(defaultheading));
    // "14B" is 14 points bold: 14 * 96 / 72 = 18.7, so the height is -19 at 96 dots per inch and
    // the weight 700. No WINDOWFONT holds these two fonts; they are deleted by hand at the end.
    HFONT headingfont = CreateFontFromDescription("14B.MS Shell Dlg", 1252);
    HFONT bodyfont = CreateFontFromDescription("10.MS Shell Dlg", 1252);
    if (heading)
        SendMessageA(heading, WM_SETFONT, (WPARAM)headingfont, TRUE);
    if (body)
        SendMessageA(body, WM_SETFONT, (WPARAM)bodyfont, TRUE);
    int styles = 0;
    if (list) {
        STRING text;
        OSYS::GetStringFromResource(text, IDS_FRAMEWORK_TIP_STYLES);
        // The resource is one text with the names separated by "|". Their order matters, since the
        // position in the list is stored as the style number.
        STRINGARRAY names(text, "|");
        for (int i = 0; i < names.GetItemCount(); i++)
            SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)TextOf(*names.GetItem(i)));
        styles = names.GetItemCount();
    }

    // The stored number is 64 bits wide and the index an int, so a negative or too large one
    // starts again at 0.
    int index = (count >= 0 && count <= 0x7FFFFFFF) ? (int)count : 0;
    int shown = 0;
    // One dialog window serves all tips: each round replaces the texts and runs it again. With an
    // empty list the loop is skipped, no dialog is shown, and the values below are still written.
    while (tips.GetItemCount() > 0) {
        STRING tip;
        if (!TakeNextTip(tips, &index, force, &tip))
            break;
        // The title starts from the template's heading in each round, so a heading set for one tip
        // does not carry over to the next.
        STRING title(defaultheading), text;
        SplitTip(tip, &title, &text);
        if (heading)
            SetWindowTextA(heading, TextOf(title));
        if (body)
            SetWindowTextA(body, TextOf(text));
        // A style that the list does not name means never: its first item.
        if (list)
            SendMessageA(list, CB_SETCURSEL, (WPARAM)(style >= 0 && style < styles ? style : 0), 0);
        // Shown once, after the first tip has been filled in, so the window does not appear with
        // its template texts.
        if (!shown) {
            dialog.Show(SW_SHOWNORMAL);
            dialog.SetForeground(0);
            shown = 1;
        }
        int code = dialog.DoModal(1);
        LRESULT selected = list ? SendMessageA(list, CB_GETCURSEL, 0, 0) : CB_ERR;
        // The choice is taken over after each tip, so the next round selects it again and the last
        // one is saved. Without a list or a selection it becomes every start.
        style = selected == CB_ERR ? TIPOFDAY_EVERYSTART : (long long)selected;
        // Code 1 asks for another tip; any other ends the loop.
        if (code != 1)
            break;
    }
    WriteTipValue(registry, "TipOfDayStyle", style);
    WriteTipValue(registry, "TipOfDayCount", index);
    // The dialog goes before the fonts, because its heading and text controls use them until they
    // are destroyed.
    dialog.Destroy();
    if (headingfont)
        DeleteObject(headingfont);
    if (bodyfont)
        DeleteObject(bodyfont);
}
