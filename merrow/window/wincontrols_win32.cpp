// The control kinds on CONTROL, menus and the icons of windows and buttons.
#include <windows.h>
#include <commctrl.h>

#include <stdlib.h>
#include <string.h>

#include "merrow/window/wincontrols.h"
#include "merrow/base/arvex.h"
#include "merrow/window/controlicons_win32.h"
#include "merrow/base/osys.h"

namespace {

// Keeps a NULL class name or caption out of the %s fields of the log calls, where a null pointer
// is undefined behaviour.
const char *Text(const char *s) { return s ? s : "<NULL>"; }

// The parent's font (WM_GETFONT) goes to the control, without redrawing.
void TakeParentFont(HWND parent, HWND control) {
    // The parent keeps ownership of the font. A parent that answers NULL draws in the system font,
    // and the control then stays with its own default.
    HFONT font = (HFONT)::SendMessageA(parent, WM_GETFONT, 0, 0);
    if (font && control)
        ::SendMessageA(control, WM_SETFONT, (WPARAM)font, FALSE);
}

// The up-down, trackbar and button image classes of the common controls.
void InitControlClasses() {
    static int done = 0;
    if (done)
        return;
    // Set before the call and whatever its result, so a failed registration is not tried again.
    done = 1;
    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_UPDOWN_CLASS | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&icc);
}

// WM_COMMAND to the control's parent as the control itself would send it.
void NotifyParent(HWND control, int id, int code) {
    // The message is sent, not posted: the parent's handler has finished before the calling setter
    // returns, and a handler that calls the same setter runs into itself. Id 100 with code 1
    // arrives as WPARAM 0x00010064, the code in the high word.
    if (!control)
        return;
    ::SendMessageA(::GetParent(control), WM_COMMAND, MAKEWPARAM(LOWORD(id), code), (LPARAM)control);
}

// A NULL or dead window gives 0, so style tests built on this simply find no bit set.
LONG_PTR Style(HWND hwnd) { return GetWindowLongPtrA(hwnd, GWL_STYLE); }

// Number of decimal digits of the value's magnitude.
int DecimalDigits(long long v) {
    // With 64 bits even the smallest int, -2147483648, can be negated here without overflow.
    if (v < 0)
        v = -v;
    // Starts at 1 so that 0 counts as one digit. For -250 the loop goes 250, 25, 2 and n ends at
    // 3.
    int n = 1;
    while (v >= 10) {
        v /= 10;
        n++;
    }
    return n;
}

} // namespace

// ---- class tests of WINDOW ------------------------------------------------------------------

BOOL WINDOW::IsClass(const char *classname, int a, int b, int c) const {
    char name[64];
    if (!hWnd || !classname || !::GetClassNameA(hWnd, name, sizeof(name)))
        return FALSE;
    if (lstrcmpiA(name, classname) != 0)
        return FALSE;
    // With a at -1 the class name alone decides. Otherwise the low four style bits, which hold the
    // kind of a button, must equal one of the three values; an unused b or c of -1 can't match, as
    // the bits give 0 to 15.
    if (a == -1)
        return TRUE;
    int low = (int)(Style(hWnd) & 0xF);
    return low == a || low == b || low == c;
}

BOOL WINDOW::HasClassName(const char *name) const {
    // Class names have at most 256 characters.
    char classname[260];
    if (!hWnd || !name || !::GetClassNameA(hWnd, classname, sizeof(classname)))
        return FALSE;
    return lstrcmpiA(classname, name) == 0 ? TRUE : FALSE;
}

WNDPROC WINDOW::ClassWindowProc() const {
    // Asks the class, not the window, so a window whose own procedure was replaced by subclassing
    // still yields the procedure it was registered with.
    return hWnd ? (WNDPROC)GetClassLongPtrA(hWnd, GCLP_WNDPROC) : NULL;
}

// The two low bits hold the combo box kind as a number: 1 simple, 2 drop-down, 3 drop-down list.
// They must be compared as a whole, since testing for the bit of 2 alone would also accept a 3.
// IsClass comes first and turns down a NULL window.
BOOL WINDOW::IsDropdownList() const { return IsClass("ComboBox") && (Style(hWnd) & 3) == CBS_DROPDOWNLIST; }

BOOL WINDOW::IsDropdownCombo() const { return IsClass("ComboBox") && (Style(hWnd) & 3) == CBS_DROPDOWN; }

// ---- CONTROL -----------------------------------------------------------------------------------

CONTROL::CONTROL(HWND parent, int id) : WINDOW() { Attach(id == -1 ? parent : GetDlgItem(parent, id)); }

CONTROL::CONTROL(HWND parent, int id, const char *classname, DWORD style, int x, int y, int width, int height,
                 const char *text, DWORD exstyle)
    : WINDOW() {
    LogitPrint("CONTROL::CONTROL %p, %d, %s, %s, %x, %x\n", (void *)parent, id, Text(classname), Text(text),
               (unsigned)style, (unsigned)exstyle);
    LogitPrint("CONTROL::CONTROL %d\n", IsWindow(parent) ? 1 : 0);
    InitControlClasses();
    // For a child window the menu argument carries the control id, which is what GetDlgItem and
    // WM_COMMAND work with later.
    hWnd = CreateWindowExA(exstyle, classname, text, style | WS_CHILD, x, y, width, height, parent,
                           (HMENU)(INT_PTR)id, NULL, NULL);
    ARVASSERT(this->hWnd);
    Id = id;
    AutoDestroy = 1;
    TakeParentFont(parent, hWnd);
}

CONTROL::CONTROL(HWND hwndparent, int id, const char *classname, DWORD style, int placeholderid, const char *text,
                 DWORD exstyle)
    : WINDOW() {
    LogitPrint("CONTROL::CONTROL %p, %d, %s, %s, %x, %x\n", (void *)hwndparent, id, Text(classname), Text(text),
               (unsigned)style, (unsigned)exstyle);
    InitControlClasses();
    // Only a means to find the old item: its rectangle gives the new control its place and size,
    // and its handle the place in the z-order. The new window is created while the placeholder
    // still exists, because both are needed until then.
    CONTROL placeholder(hwndparent, placeholderid);
    RECT r;
    placeholder.GetWindowRect(&r);
    hWnd = CreateWindowExA(exstyle, classname, text, style | WS_CHILD, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, hwndparent, (HMENU)(INT_PTR)id, NULL, NULL);
    ARVASSERT(this->hWnd);
    // When the creation failed the placeholder is left alone, so the dialog keeps its old item.
    if (hWnd && placeholder.hWnd) {
        // Right behind the placeholder in the z-order, so in the tab order too.
        SetZOrder(+1, placeholder.hWnd);
        placeholder.Destroy();
    }
    // The placeholder may carry the id itself: it is gone now, so only
    // another item with the id fails this.
    ARVASSERT(CONTROL(hwndparent, id).Hwnd()==this->hWnd);
    Id = id;
    AutoDestroy = 1;
    TakeParentFont(hwndparent, hWnd);
}

CONTROL::~CONTROL() {}

// 0 is unchecked, 1 checked and 2 the indeterminate state of a three-state box.
int CONTROL::GetCheck() { return (int)::SendMessageA(hWnd, BM_GETCHECK, 0, 0); }

SCROLLBAR::SCROLLBAR(HWND parent, DWORD style, int id, int x, int y, int width, int height)
    : CONTROL(parent, id, "ScrollBar", style | WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, width, height, NULL, 0) {}

// Position and page are set on each call, the range only when neither bound is -1; a -1 in either
// one keeps the range the bar has. With the range 0 to 99 and a page of 10 the system limits the
// position to 90 (maximum - page + 1). The result tells only whether there is a window, not
// whether the bar took the values.
BOOL SCROLLBAR::SetScroll(int position, int page, int minimum, int maximum) {
    SCROLLINFO si;
    memset(&si, 0, sizeof(si));
    si.cbSize = sizeof(si);
    si.fMask = SIF_POS | SIF_PAGE;
    si.nPos = position;
    si.nPage = (UINT)page;
    if (minimum != -1 && maximum != -1) {
        si.fMask |= SIF_RANGE;
        si.nMin = minimum;
        si.nMax = maximum;
    }
    ::SetScrollInfo(hWnd, SB_CTL, &si, TRUE);
    return hWnd != NULL;
}

SCROLLBAR::~SCROLLBAR() {}

// ---- PUSHBUTTON ----------------------------------------------------------------------------------

PUSHBUTTON::PUSHBUTTON(HWND parent, int id, DWORD style, int x, int y, int width, int height)
    : CONTROL(parent, id, "Button", style | WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, width, height, NULL, 0),
      ImageList(NULL) {}

PUSHBUTTON::PUSHBUTTON(HWND parent, int id) : CONTROL(parent, id), ImageList(NULL) {}

// Takes the image list away from a living button before destroying it. The button is asked first
// which list it uses, so a list that someone else has set in the meantime stays in place.
PUSHBUTTON::~PUSHBUTTON() {
    if (!ImageList)
        return;
    // A button that outlives the object must not draw from a destroyed list.
    if (hWnd && IsWindow(hWnd)) {
        BUTTON_IMAGELIST current;
        memset(&current, 0, sizeof(current));
        if (::SendMessageA(hWnd, BCM_GETIMAGELIST, 0, (LPARAM)&current) && current.himl == ImageList) {
            BUTTON_IMAGELIST none;
            memset(&none, 0, sizeof(none));
            none.himl = NULL;
            ::SendMessageA(hWnd, BCM_SETIMAGELIST, 0, (LPARAM)&none);
        }
    }
    ImageList_Destroy(ImageList);
    ImageList = NULL;
}

// Code 0 is BN_CLICKED. The message goes straight to the parent, so it arrives even when the
// button is disabled, and the button does not show itself pressed.
void PUSHBUTTON::Click() { NotifyParent(hWnd, Id, 0); }

int PUSHBUTTON::SetDefault(BOOL on) {
    LONG_PTR style = Style(hWnd);
    LONG_PTR newstyle;
    if (on) {
        // Already the default button: neither the style nor the dialog's default id is touched.
        if ((style & 0xF) == BS_DEFPUSHBUTTON)
            return 1;
        // The low four bits are the button kind and become 1, BS_DEFPUSHBUTTON, whatever they
        // were; clearing 0xE is enough as bit 0 is set anyway. The other branch clears all four,
        // which gives 0, BS_PUSHBUTTON.
        newstyle = (style & ~(LONG_PTR)0xE) | 1;
    } else {
        if ((style & 0xF) != BS_DEFPUSHBUTTON)
            return 1;
        newstyle = style & ~(LONG_PTR)0xF;
    }
    ::SendMessageA(hWnd, BM_SETSTYLE, (WPARAM)newstyle, TRUE);
    // Only switching on tells the dialog its new default id. Switching off changes the look of
    // this button and leaves it to the caller to name another default.
    if (on)
        ::PostMessageA(::GetParent(hWnd), DM_SETDEFID, (WPARAM)Id, 0);
    return 1;
}

LRESULT PUSHBUTTON::SetShield(BOOL on) {
    WSTRING caption = GetTextWide();
    // The leading blanks go first, so repeated calls don't pile them up: "Save" becomes " Save"
    // with the shield on, stays " Save" when it is switched on again, and is "Save" once more when
    // it is off.
    caption.Trim('L', L" \t");
    WSTRING text(on ? L" " : L"");
    if (caption.WStr())
        text.Append(caption.WStr());
    SetTextWide(text.WStr() ? text.WStr() : L"");
    return ::SendMessageA(hWnd, BCM_SETSHIELD, 0, on ? TRUE : FALSE);
}

int PUSHBUTTON::SetIcon(HICON icon) {
    InitControlClasses();
    // The ILC_COLOR flags have the value of their colour depth, so the number of bits per pixel
    // can be passed as the flag: 32 is ILC_COLOR32. The mask keeps the transparent parts of the
    // icon.
    HIMAGELIST list = ImageList_Create(16, 16, (UINT)GetScreenBitsPerPixel() | ILC_MASK, 1, 1);
    if (!list)
        return 0;
    ImageList_RemoveAll(list);
    // The list takes a copy of the image, so the icon remains the caller's, who may destroy it
    // after the call.
    ImageList_AddIcon(list, icon);
    BUTTON_IMAGELIST bil;
    memset(&bil, 0, sizeof(bil));
    bil.himl = list;
    bil.margin.left = 2;
    bil.margin.top = 1;
    bil.margin.right = 4;
    bil.margin.bottom = 0;
    bil.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    ::SendMessageA(hWnd, BCM_SETIMAGELIST, 0, (LPARAM)&bil);
    // A second icon replaces the list: the first one is not needed any more.
    if (ImageList)
        ImageList_Destroy(ImageList);
    // Stored only after the button has the new list and the old one is destroyed. From here on the
    // object owns it: the destructor or the next SetIcon destroys it.
    ImageList = list;
    return 1;
}

// ---- CHECKBOX, RADIOBUTTON ----------------------------------------------------------------------

CHECKBOX::CHECKBOX(HWND parent, int id) : CONTROL(parent, id) {}
CHECKBOX::~CHECKBOX() {}

// BM_SETCHECK by itself does not notify the parent, hence the explicit message. The state is set
// first, so a handler that calls GetCheck already reads the new value.
void CHECKBOX::SetCheck(int state) {
    ::SendMessageA(hWnd, BM_SETCHECK, (WPARAM)state, 0);
    NotifyParent(hWnd, Id, BN_CLICKED);
}

RADIOBUTTON::RADIOBUTTON(HWND parent, int id) : CONTROL(parent, id) {}
RADIOBUTTON::~RADIOBUTTON() {}

// Changes this button only. The others of its group are not cleared by BM_SETCHECK, so the caller
// has to clear them, and each of those calls notifies the parent as well.
void RADIOBUTTON::SetCheck(int state) {
    ::SendMessageA(hWnd, BM_SETCHECK, (WPARAM)state, 0);
    NotifyParent(hWnd, Id, BN_CLICKED);
}

// ---- ENTRYFIELD -------------------------------------------------------------------------------------

ENTRYFIELD::ENTRYFIELD(HWND parent, int id) : CONTROL(parent, id) {}
ENTRYFIELD::~ENTRYFIELD() {}

// Limits what the user can enter. Text set by the program may be longer, and 0 stands for the
// largest limit the control has, not for no input.
void ENTRYFIELD::SetLimit(int characters) { ::SendMessageA(hWnd, EM_LIMITTEXT, (WPARAM)characters, 0); }
// 0 and -1 select the whole text; a start of -1 removes the selection.
void ENTRYFIELD::SetSelection(int start, int end) { ::SendMessageA(hWnd, EM_SETSEL, (WPARAM)start, (LPARAM)end); }

// The style makes the field refuse other characters as they are typed. It does not check text set
// by the program, so the content still needs a check when it is read.
void ENTRYFIELD::SetNumeric(BOOL on) {
    if (on)
        SetStyle(ES_NUMBER);
    else
        ClearStyle(ES_NUMBER);
}

// Needs the message, since an edit control does not take a change of its ES_READONLY style bit
// after creation. The result is nonzero on success, not the previous state.
BOOL ENTRYFIELD::SetReadOnly(BOOL on) { return (BOOL)::SendMessageA(hWnd, EM_SETREADONLY, on ? TRUE : FALSE, 0); }

void ENTRYFIELD::SetWantReturn(BOOL on) {
    if (on)
        SetStyle(ES_WANTRETURN);
    else
        ClearStyle(ES_WANTRETURN);
}

// ---- SPINBUTTON --------------------------------------------------------------------------------------

SPINBUTTON::SPINBUTTON(HWND parent, int id, int buddyid, DWORD style, DWORD exstyle)
    : CONTROL(parent, id, UPDOWN_CLASSA,
              style | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 0, 0, 0,
              NULL, exstyle) {
    ::SendMessageA(hWnd, UDM_SETBUDDY, (WPARAM)GetDlgItem(parent, buddyid), 0);
}

SPINBUTTON::~SPINBUTTON() {}

// Sets the buddy's text limit first and then the range, with the 16-bit message where both bounds
// fit and the 32-bit one otherwise. The range -5 to 100 has the larger magnitude 100, so the limit
// is 3 digits and 1 for the sign, 4 in all.
void SPINBUTTON::SetRange(int low, int high) {
    if (high < low) {
        int t = low;
        low = high;
        high = t;
    }
    // Room for every value of the range: the digits of the larger
    // magnitude, and the sign of a negative low.
    HWND buddy = (HWND)::SendMessageA(hWnd, UDM_GETBUDDY, 0, 0);
    if (buddy) {
        // Widened to 64 bits before llabs, as the magnitude of the smallest int does not fit an
        // int.
        long long magnitude = llabs((long long)high) > llabs((long long)low) ? high : low;
        // The id -1 makes CONTROL attach to the handle itself instead of looking for a child of
        // it.
        ENTRYFIELD entry(buddy, -1);
        entry.SetLimit(DecimalDigits(magnitude) + (low < 0 ? 1 : 0));
    }
    // The older message packs both bounds into one LPARAM as signed 16-bit values, the upper bound
    // in the low word. Larger values would be cut, so they take the way below.
    if (low >= -32767 && low <= 32767 && high >= -32767 && high <= 32767) {
        ::SendMessageA(hWnd, UDM_SETRANGE, 0, MAKELPARAM((short)high, (short)low));
        return;
    }
    // The 32-bit messages came with common controls 4.71.
    int lo = -1, hi = -2;
    ::SendMessageA(hWnd, UDM_GETRANGE32, (WPARAM)&lo, (LPARAM)&hi);
    ARVASSERTINFO(lo!=-1 && hi!=-2, "COMCTL32 V4.71 or higher required");
    ::SendMessageA(hWnd, UDM_SETRANGE32, (WPARAM)low, (LPARAM)high);
}

// Tries the 32-bit message first. A control that knows it writes 0 or a nonzero error to the BOOL;
// if the start value -2 is still there, the message was ignored and the 16-bit position is read
// instead.
int SPINBUTTON::GetPos() {
    BOOL error = -2;
    LRESULT pos = ::SendMessageA(hWnd, UDM_GETPOS32, 0, (LPARAM)&error);
    // The cast to short restores the sign: a low word of 0xFFFB is -5, not 65531. The high word of
    // this answer is an error flag and is dropped.
    if (error == -2)
        return (short)LOWORD(::SendMessageA(hWnd, UDM_GETPOS, 0, 0));
    return (int)pos;
}

void SPINBUTTON::SetPos(int val) {
    if (val >= -32768 && val <= 32767) {
        ::SendMessageA(hWnd, UDM_SETPOS, 0, MAKELPARAM((short)val, 0));
        return;
    }
    ::SendMessageA(hWnd, UDM_SETPOS32, 0, (LPARAM)val);
    // Read back to notice a control that ignored the message. The control also moves a value
    // outside its range to the nearest bound, so the range has to be set before the position, or
    // the assertion fails.
    int val2 = GetPos();
    ARVASSERT(val==val2);
}

// ---- SLIDER ----------------------------------------------------------------------------------------------

SLIDER::SLIDER(HWND parent, int id) : CONTROL(parent, id) {}
SLIDER::~SLIDER() {}

// Both bounds travel in one LPARAM, 16 bits each, so they have to fit a 16-bit value.
void SLIDER::SetRange(int minimum, int maximum, BOOL redraw) {
    ::SendMessageA(hWnd, TBM_SETRANGE, (WPARAM)redraw, MAKELPARAM(minimum, maximum));
}
void SLIDER::SetTicFreq(int frequency) { ::SendMessageA(hWnd, TBM_SETTICFREQ, (WPARAM)frequency, 0); }
void SLIDER::SetPos(int position, BOOL redraw) { ::SendMessageA(hWnd, TBM_SETPOS, (WPARAM)redraw, (LPARAM)position); }
void SLIDER::ClearSel(BOOL redraw) { ::SendMessageA(hWnd, TBM_CLEARSEL, (WPARAM)redraw, 0); }

// ---- LISTCONTROL and its kinds ------------------------------------------------------------------------

LISTCONTROL::LISTCONTROL(HWND parent, int id, const char *classname, DWORD style, int placeholderid,
                         const char *text, DWORD exstyle)
    : CONTROL(parent, id, classname, style, placeholderid, text, exstyle), IsListBox(0) {
    IsListBox = classname && lstrcmpiA(classname, "ListBox") == 0;
}

LISTCONTROL::LISTCONTROL(HWND parent, int id) : CONTROL(parent, id), IsListBox(0) { SetKind(); }

LISTCONTROL::~LISTCONTROL() {}

// Needed when attaching to an existing item, where no class name is given. Whatever is not a
// "ListBox" gets the combo box messages.
void LISTCONTROL::SetKind() { IsListBox = IsClass("ListBox"); }

LRESULT LISTCONTROL::Clear() { return ::SendMessageA(hWnd, IsListBox ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0); }

// The control's answer is the number of items left, or a negative error for an index that does not
// exist. Later items move up by one, so deleting several goes from the highest index down.
LRESULT LISTCONTROL::DeleteString(int index) {
    return ::SendMessageA(hWnd, IsListBox ? LB_DELETESTRING : CB_DELETESTRING, (WPARAM)index, 0);
}

// Puts the item at the index even in a control with the sort style. AddStringWide lets such a
// control choose the place, so there the returned index is the only way to know where the item
// went.
LRESULT LISTCONTROL::InsertStringWide(const wchar_t *text, int index) {
    return ::SendMessageW(hWnd, IsListBox ? LB_INSERTSTRING : CB_INSERTSTRING, (WPARAM)index,
                          (LPARAM)(text ? text : L""));
}

LRESULT LISTCONTROL::AddStringWide(const wchar_t *text) {
    return ::SendMessageW(hWnd, IsListBox ? LB_ADDSTRING : CB_ADDSTRING, 0, (LPARAM)(text ? text : L""));
}

LRESULT LISTCONTROL::InsertString(const char *text, int index) {
    WSTRING wide(text ? text : "", UNICODE_CPSYSTEM);
    return InsertStringWide(wide.WStr() ? wide.WStr() : L"", index);
}

LRESULT LISTCONTROL::AddString(const char *text) {
    // Both kinds of control use 0x10 for fixed and 0x20 for variable owner drawing, so one mask
    // serves list and combo boxes. Without the has-strings style the control stores the pointer
    // and no copy, and the caller's text must then live as long as the item.
    if (Style(hWnd) & 0x30) {
        // Owner-drawn (LBS_/CBS_OWNERDRAWFIXED or LBS_/CBS_OWNERDRAWVARIABLE):
        // the item data is the caller's 8-bit text pointer, which its drawing
        // reads.
        return ::SendMessageA(hWnd, IsListBox ? LB_ADDSTRING : CB_ADDSTRING, 0, (LPARAM)text);
    }
    WSTRING wide(text ? text : "", UNICODE_CPSYSTEM);
    return AddStringWide(wide.WStr() ? wide.WStr() : L"");
}

void LISTCONTROL::AddStrings(const char *text, const char *delims, int start) {
    STRING all(text ? text : "", UNICODE_CPSYSTEM);
    for (int i = 0;; i++) {
        STRING field = all.Token(i, delims);
        if (!field.Buffer)
            break;
        // With a start of 3 the fields of "a;b" split at ";" go to the indexes 3 and 4. Appending
        // with -1 leaves the place to the control, which matters when it sorts.
        if (start == -1)
            AddString(field.Buffer);
        else
            InsertString(field.Buffer, start + i);
    }
}

// Only a list box with multiple or extended selection can have more than one selected item; its
// indexes are fetched, at most 256 of them, and an n beyond that number gives -1. Elsewhere only n
// = 0 makes sense, and the control's own "no selection" answer is -1 too.
int LISTCONTROL::GetSelection(int n) {
    if (IsListBox && (Style(hWnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) {
        int items[256];
        int count = (int)::SendMessageA(hWnd, LB_GETSELITEMS, 256, (LPARAM)items);
        return (n >= 0 && n < count) ? items[n] : -1;
    }
    if (n != 0)
        return -1;
    return (int)::SendMessageA(hWnd, IsListBox ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
}

// Finds the first item that begins with the text, ignoring case, not only an equal one: "Ab" finds
// "About". The start index -1 searches from the top, and a negative result means there is none.
LRESULT LISTCONTROL::FindString(const char *text) {
    return ::SendMessageA(hWnd, IsListBox ? LB_FINDSTRING : CB_FINDSTRING, (WPARAM)-1, (LPARAM)(text ? text : ""));
}

// The two kinds of selection need different messages. With multiple selection one item is switched
// and the others stay, and the index -1 switches all of them. With single selection clearing
// ignores the index and removes the selection altogether.
void LISTCONTROL::Select(int index, BOOL on) {
    if (IsListBox && (Style(hWnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        ::SendMessageA(hWnd, LB_SETSEL, on ? TRUE : FALSE, (LPARAM)index);
    else
        ::SendMessageA(hWnd, IsListBox ? LB_SETCURSEL : CB_SETCURSEL, on ? (WPARAM)index : (WPARAM)-1, 0);
    NotifyParent(hWnd, Id, 1);
}

LRESULT LISTCONTROL::SetTopIndex(int index) {
    return ::SendMessageA(hWnd, IsListBox ? LB_SETTOPINDEX : CB_SETTOPINDEX, (WPARAM)index, 0);
}

STRING LISTCONTROL::GetItemText(int index) {
    STRING text("", UNICODE_CPSYSTEM);
    if (index == -1)
        index = GetSelection(0);
    // Reached with -1 when the selected item was asked for and nothing is selected.
    if (index < 0)
        return text;
    LRESULT length = ::SendMessageA(hWnd, IsListBox ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, (WPARAM)index, 0);
    if (length < 0)
        return text;
    // Room for an item without text as well, whose "text" is its data.
    size_t size = (size_t)length + 1 < 16 ? 16 : (size_t)length + 1;
    char *buffer = (char *)calloc(size, 1);
    if (!buffer)
        return text;
    LRESULT got = ::SendMessageA(hWnd, IsListBox ? LB_GETTEXT : CB_GETLBTEXT, (WPARAM)index, (LPARAM)buffer);
    if (got >= 0) {
        // Keeps the buffer terminated even when all of it was written, as with an item whose data
        // was copied in place of text.
        buffer[size - 1] = 0;
        text = STRING(buffer, UNICODE_CPSYSTEM);
    }
    free(buffer);
    return text;
}

LISTBOX::LISTBOX(HWND parent, int id, DWORD style, int placeholderid)
    : LISTCONTROL(parent, id, "ListBox", style | WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY,
                  placeholderid, "LISTBOX", WS_EX_CLIENTEDGE) {}

LISTBOX::LISTBOX(HWND parent, int id) : LISTCONTROL(parent, id) {}
LISTBOX::~LISTBOX() {}

// A list box has no message to change a text, so the item is deleted and inserted again at the
// same index. Its data and selection would be lost with it; they are read before the deletion and
// put back after it. The insertion does not sort, so the item keeps its place even in a sorted
// list. The parent is not notified.
BOOL LISTBOX::ReplaceItemText(int index, const char *text) {
    LRESULT count = ::SendMessageA(hWnd, LB_GETCOUNT, 0, 0);
    if (index < 0 || index >= count)
        return FALSE;
    LRESULT data = ::SendMessageA(hWnd, LB_GETITEMDATA, (WPARAM)index, 0);
    int selected = ::SendMessageA(hWnd, LB_GETSEL, (WPARAM)index, 0) > 0;
    ::SendMessageA(hWnd, LB_DELETESTRING, (WPARAM)index, 0);
    LRESULT at = ::SendMessageA(hWnd, LB_INSERTSTRING, (WPARAM)index, (LPARAM)(text ? text : ""));
    if (at < 0)
        return FALSE;
    ::SendMessageA(hWnd, LB_SETITEMDATA, (WPARAM)at, (LPARAM)data);
    if (selected) {
        if (GetWindowLongA(hWnd, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
            ::SendMessageA(hWnd, LB_SETSEL, TRUE, (LPARAM)at);
        else
            ::SendMessageA(hWnd, LB_SETCURSEL, (WPARAM)at, 0);
    }
    return TRUE;
}

STRING LISTBOX::TextForData(LPARAM data) {
    LRESULT count = ::SendMessageA(hWnd, LB_GETCOUNT, 0, 0);
    // A search from the top, so with the same data in several items the lowest index wins. A
    // missing window answers the count with 0 and the loop does not run.
    for (LRESULT i = 0; i < count; i++) {
        if (::SendMessageA(hWnd, LB_GETITEMDATA, (WPARAM)i, 0) == data)
            return GetItemText((int)i);
    }
    return STRING("", UNICODE_CPSYSTEM);
}

// ---- PROGRESSBAR ----------------------------------------------------------------------------------

PROGRESSBAR::PROGRESSBAR(HWND parent, int id, DWORD style, int x, int y, int width, int height)
    : CONTROL(parent, id, PROGRESS_CLASSA, style | WS_CHILD | WS_VISIBLE, x, y, width, height, NULL, 0) {
    SetRange();
}

PROGRESSBAR::PROGRESSBAR(HWND parent, int id, DWORD style, int placeholderid)
    : CONTROL(parent, id, PROGRESS_CLASSA, style | WS_CHILD | WS_VISIBLE, placeholderid, NULL, 0) {
    SetRange();
}

PROGRESSBAR::PROGRESSBAR(HWND parent, int id) : CONTROL(parent, id) { SetRange(); }

PROGRESSBAR::~PROGRESSBAR() {}

// Run by all three constructors, so a bar taken from a dialog gets the range as well, and
// positions can be given as percentages.
void PROGRESSBAR::SetRange() {
    if (hWnd)
        ::SendMessageA(hWnd, PBM_SETRANGE32, 0, 100);
}

int PROGRESSBAR::SetPosition(int position) { return (int)::SendMessageA(hWnd, PBM_SETPOS, (WPARAM)position, 0); }

int PROGRESSBAR::GetPosition() { return (int)::SendMessageA(hWnd, PBM_GETPOS, 0, 0); }

DROPDOWNLIST::DROPDOWNLIST(HWND parent, int id) : LISTCONTROL(parent, id) {
    // Reports an existing control of another kind, while an item that isn't valid passes.
    // DROPDOWNCOMBO makes the same check for its kind.
    ARVASSERT(this->IsDropdownList() || !this->IsValid());
}
DROPDOWNLIST::~DROPDOWNLIST() {}

DROPDOWNCOMBO::DROPDOWNCOMBO(HWND parent, int id) : LISTCONTROL(parent, id) {
    ARVASSERT(this->IsDropdownCombo() || !this->IsValid());
}
DROPDOWNCOMBO::~DROPDOWNCOMBO() {}

// ---- MENU ------------------------------------------------------------------------------------------------

MENU::MENU(const WINDOW &window) : Owns(0), hMenu(NULL), hWnd(window.hWnd) {
    hMenu = window.hWnd ? GetMenu(window.hWnd) : NULL;
}

MENU::MENU(HMENU menu) : Owns(0), hMenu(menu), hWnd(NULL) {}

MENU::MENU(int menuid, HINSTANCE instance) : Owns(0), hMenu(NULL), hWnd(NULL) { Load(menuid, instance); }

// Only a menu that the object loaded goes with it. A window's menu bar or a handle passed in stays
// with its owner.
MENU::~MENU() {
    if (Owns)
        Destroy();
}

// An owned menu is destroyed first, so handles to its sub-menus taken earlier are no longer valid,
// even when the new load fails.
int MENU::Load(int menuid, HINSTANCE instance) {
    if (Owns)
        Destroy();
    if (instance == (HINSTANCE)(INT_PTR)-1)
        instance = (HINSTANCE)ARVEXAPP::GetResourceModule();
    hMenu = LoadMenuA(instance, MAKEINTRESOURCEA((WORD)menuid));
    Owns = hMenu != NULL;
    return hMenu != NULL;
}

// Doesn't look at Owns: called directly it destroys a borrowed menu too, so that is up to the
// caller. Clearing the handle makes a second call return 0.
int MENU::Destroy() {
    if (!hMenu)
        return 0;
    DestroyMenu(hMenu);
    hMenu = NULL;
    Owns = 0;
    return 1;
}

// The result is the item's previous state, not success: 0 means it was enabled before, and -1 that
// there is no such item. CheckItem answers in the same way.
BOOL MENU::EnableItem(int id, BOOL on) {
    return EnableMenuItem(hMenu, (UINT)id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

DWORD MENU::CheckItem(int id, BOOL on) {
    return CheckMenuItem(hMenu, (UINT)id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

// True when at least one bit of state is set. MF_ENABLED and MF_UNCHECKED are 0 and can't be asked
// for; test for MF_GRAYED or MF_CHECKED and negate.
BOOL MENU::HasItemState(int id, UINT state) {
    UINT current = GetMenuState(hMenu, (UINT)id, MF_BYCOMMAND);
    if (current == (UINT)-1)
        return FALSE;
    return (current & state) != 0;
}

// An id that is not in the menu has no state bits and so counts as enabled here.
BOOL MENU::IsItemEnabled(int id) { return !HasItemState(id, MF_GRAYED | MF_DISABLED); }

// Deleting a pop-up item also destroys its sub-menu. The system does not repaint a changed menu
// bar on its own, hence the redraw here and in the other methods that change items.
BOOL MENU::DeleteItem(int idorpos, BOOL byposition) {
    BOOL ok = DeleteMenu(hMenu, (UINT)idorpos, byposition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (hWnd)
        DrawMenuBar(hWnd);
    return ok;
}

WSTRING MENU::GetMenuItemText(int idorpos, BOOL byposition) {
    LogitLevel(4, "MENU::GetMenuItemText %d (ispos=%d)\n", idorpos, byposition ? 1 : 0);
    // Room for 255 characters and the terminator; a longer text is cut.
    wchar_t buffer[256];
    buffer[0] = 0;
    int n = GetMenuStringW(hMenu, (UINT)idorpos, buffer, 256, byposition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (n <= 0) {
        // By command the system may find another item with the id first (in
        // a sub-menu): the top-level item with the id gives the text.
        n = 0;
        // An invalid menu has the count -1, so the loop is skipped and the result is empty.
        int count = GetMenuItemCount(hMenu);
        for (int i = 0; i < count; i++) {
            if (GetMenuItemID(hMenu, i) == (UINT)idorpos) {
                n = GetMenuStringW(hMenu, (UINT)i, buffer, 256, MF_BYPOSITION);
                break;
            }
        }
    }
    if (n < 0)
        n = 0;
    if (n > 255)
        n = 255;
    buffer[n] = 0;
    WSTRING text(buffer, n);
    LogitLevel(4, "MENU::GetMenuItemText %d returns %s\n", idorpos, STRING(text, UNICODE_CPSYSTEM).Buffer);
    return text;
}

STRING &MENU::GetMenuItemText(int idorpos, BOOL byposition, STRING &text) {
    WSTRING wide = GetMenuItemText(idorpos, byposition);
    text = STRING(wide, UNICODE_CPSYSTEM);
    return text;
}

// Hangs the menu under a temporary one and shows it as that one's sub-menu, because TrackPopupMenu
// wants a pop-up, while a loaded menu is made as a menu bar. The call returns only when the menu
// is closed.
int MENU::TrackPopup(HWND owner, const POINT *point, int options) {
    POINT pt = {0, 0};
    if (point)
        pt = *point;
    else
        GetCursorPos(&pt);
    HMENU hmenu = CreateMenu();
    ARVASSERT(hmenu);
    if (!hmenu)
        return 0;
    AppendMenuA(hmenu, MF_POPUP | MF_STRING, (UINT_PTR)hMenu, "BLUB");
    HMENU hmenuShow = GetSubMenu(hmenu, 0);
    ARVASSERT(hmenuShow);
    // Without the owner in the foreground the menu would not close when the user clicks outside
    // it. The empty message posted afterwards belongs to the same Windows rule: it makes the
    // owner's thread switch tasks, so that the next menu doesn't vanish at once.
    if (owner)
        SetForegroundWindow(owner);
    UINT flags = 0;
    if (options & MENU_RETURNCMD)
        flags |= TPM_RETURNCMD;
    if (options & MENU_RIGHTALIGN)
        flags |= TPM_RIGHTALIGN;
    // TrackPopupMenu ignores this rectangle, so its values have no effect on the place of the
    // menu.
    RECT excluded = {0, 0, 10, 10};
    int result = hmenuShow ? (int)TrackPopupMenu(hmenuShow, flags, pt.x, pt.y, 0, owner, &excluded) : 0;
    if (owner)
        ::PostMessageA(owner, WM_NULL, 0, 0);
    // Out of the temporary menu without destroying the object's menu.
    RemoveMenu(hmenu, 0, MF_BYPOSITION);
    DestroyMenu(hmenu);
    return result;
}

// ---- ICON ----------------------------------------------------------------------------------------------------

ICON::ICON(int resourceid, HWND window)
    : hIcon(NULL), hwndAttach(NULL), hSmallPrev(NULL), hBigPrev(NULL), ResourceId(0), AttachFlags(0), IsIcon(0) {
    if (resourceid != 0 && resourceid != -1)
        Load(resourceid, NULL);
    // Without a loaded icon Attach returns at once, so passing a window with the id 0 has no
    // effect on it.
    if (window)
        Attach(window, ICON_SMALL_BIT | ICON_BIG_BIT);
}

ICON::~ICON() {
    if (hwndAttach && IsWindow(hwndAttach))
        Detach(ICON_SMALL_BIT | ICON_BIG_BIT);
    Free();
}

int ICON::Free() {
    if (!hIcon)
        return 0;
    // The window gets its previous icons back before the handle is destroyed, as it would
    // otherwise go on drawing with a dead one. Detach also needs IsIcon, so the fields are reset
    // only after it.
    Detach(ICON_SMALL_BIT | ICON_BIG_BIT);
    if (IsIcon)
        DestroyIcon((HICON)hIcon);
    else
        DeleteObject((HBITMAP)hIcon);
    hIcon = NULL;
    ResourceId = 0;
    IsIcon = 0;
    return 1;
}

// Frees the old icon first, so after a failed load the object is empty. The window it was attached
// to has its previous icons back; a new icon has to be attached again by the caller.
int ICON::Load(int resourceid, HINSTANCE instance) {
    Free();
    if (resourceid == 0)
        return 0;
    HICON icon;
    if (instance) {
        icon = LoadIconA(instance, MAKEINTRESOURCEA((WORD)resourceid));
    } else {
        icon = LoadIconA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA((WORD)resourceid));
        if (!icon)
            icon = LoadIconA((HINSTANCE)ARVEXAPP::GetProgramInstance(), MAKEINTRESOURCEA((WORD)resourceid));
    }
    if (!icon)
        return 0;
    hIcon = icon;
    ResourceId = resourceid;
    IsIcon = 1;
    return 1;
}

// Unlike Load, which takes the system's standard icon size, this picks or scales the image to the
// given size. A width or height of 0 takes the size stored in the resource.
int ICON::LoadSized(int resourceid, int width, int height, HINSTANCE instance) {
    Free();
    if (resourceid == 0)
        return 0;
    HANDLE icon;
    if (instance) {
        icon = LoadImageA(instance, MAKEINTRESOURCEA((WORD)resourceid), IMAGE_ICON, width, height, LR_DEFAULTCOLOR);
    } else {
        icon = LoadImageA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA((WORD)resourceid), IMAGE_ICON,
                          width, height, LR_DEFAULTCOLOR);
        if (!icon)
            icon = LoadImageA((HINSTANCE)ARVEXAPP::GetProgramInstance(), MAKEINTRESOURCEA((WORD)resourceid),
                              IMAGE_ICON, width, height, LR_DEFAULTCOLOR);
    }
    if (!icon)
        return 0;
    hIcon = icon;
    ResourceId = resourceid;
    IsIcon = 1;
    return 1;
}

int ICON::LoadBitmap(int resourceid, int width, int height, HINSTANCE instance) {
    Free();
    // Together the flags turn the colour of the first pixel into the button face colour and map
    // the standard greys to the system's 3-D colours, so the background merges with a button. This
    // works only for bitmaps with a colour table.
    const UINT flags = LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT;
    HANDLE bitmap;
    if (instance) {
        bitmap = LoadImageA(instance, MAKEINTRESOURCEA((WORD)resourceid), IMAGE_BITMAP, width, height, flags);
    } else {
        bitmap = LoadImageA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA((WORD)resourceid),
                            IMAGE_BITMAP, width, height, flags);
        if (!bitmap)
            bitmap = LoadImageA((HINSTANCE)ARVEXAPP::GetProgramInstance(), MAKEINTRESOURCEA((WORD)resourceid),
                                IMAGE_BITMAP, width, height, flags);
    }
    // IsIcon stays 0 after Free, and that marks the handle as a bitmap: Free then uses
    // DeleteObject and the button methods BS_BITMAP. Attach is not meant for it and asserts.
    hIcon = bitmap;
    return hIcon != NULL;
}

// Puts the icon on the window and keeps the icons it had, which still belong to whoever set them.
// One object serves one window at a time, so an earlier one is restored first. The window only
// borrows the handle: this object has to live as long as it is shown. At least one bit must be
// given, as Detach asserts that a window comes with flags.
void ICON::Attach(HWND window, int bits) {
    if (!hIcon)
        return;
    ARVASSERT(this->IsIcon);
    Detach(ICON_SMALL_BIT | ICON_BIG_BIT);
    ARVASSERT(!this->hwndAttach);
    ARVASSERT(!this->AttachFlags);
    hwndAttach = window;
    if (bits & ICON_SMALL_BIT) {
        hSmallPrev = (HICON)::SendMessageA(window, WM_SETICON, ICON_SMALL, (LPARAM)hIcon);
        AttachFlags |= ICON_SMALL_BIT;
    }
    if (bits & ICON_BIG_BIT) {
        hBigPrev = (HICON)::SendMessageA(window, WM_SETICON, ICON_BIG, (LPARAM)hIcon);
        AttachFlags |= ICON_BIG_BIT;
    }
    ::SendMessageA(window, WM_NCPAINT, 1, 0);
}

// Restores only the icons that are both asked for and attached. After attaching with 3, Detach(1)
// leaves the flags at 2 and the window remembered; a following Detach(2) brings them to 0 and only
// then forgets the window. Calling it with nothing attached does nothing, so Free and Attach can
// call it without a test.
void ICON::Detach(int bits) {
    if (!hwndAttach) {
        ARVASSERT(!this->AttachFlags);
        return;
    }
    ARVASSERT(this->IsIcon);
    ARVASSERT(this->AttachFlags);
    if ((bits & ICON_SMALL_BIT) && (AttachFlags & ICON_SMALL_BIT)) {
        ::SendMessageA(hwndAttach, WM_SETICON, ICON_SMALL, (LPARAM)hSmallPrev);
        hSmallPrev = NULL;
        AttachFlags &= ~ICON_SMALL_BIT;
    }
    if ((bits & ICON_BIG_BIT) && (AttachFlags & ICON_BIG_BIT)) {
        ::SendMessageA(hwndAttach, WM_SETICON, ICON_BIG, (LPARAM)hBigPrev);
        hBigPrev = NULL;
        AttachFlags &= ~ICON_BIG_BIT;
    }
    if (!AttachFlags)
        hwndAttach = NULL;
}

// The style is set before the image, since it tells the button which kind of image it shows. The
// button does not copy an icon or bitmap for itself, so this object must outlive its use there.
// The result is the previous image, which the caller may have to destroy.
HANDLE ICON::SetButtonImage(HWND parent, int id) {
    CONTROL button(parent, id);
    button.SetStyle(IsIcon ? BS_ICON : BS_BITMAP);
    return (HANDLE)::SendMessageA(button.hWnd, BM_SETIMAGE, IsIcon ? IMAGE_ICON : IMAGE_BITMAP, (LPARAM)hIcon);
}

// Call it while the image is still loaded: Free sets IsIcon to 0 and the handle to NULL, after
// which an icon would be cleared as a bitmap. The assertion checks that the button really showed
// this object's image.
void ICON::ClearButtonImage(HWND parent, int id) {
    CONTROL button(parent, id);
    HANDLE hiconlast = (HANDLE)::SendMessageA(button.hWnd, BM_SETIMAGE, IsIcon ? IMAGE_ICON : IMAGE_BITMAP, 0);
    button.ClearStyle(IsIcon ? BS_ICON : BS_BITMAP);
    ARVASSERT(hiconlast==this->hIcon);
}

// ---- MENU additions --------------------------------------------------------------------------------------

int MENU::FindPosition(int id) {
    int count = GetMenuItemCount(hMenu);
    for (int i = 0; i < count; i++) {
        if (GetMenuItemID(hMenu, i) == (UINT)id)
            return i;
    }
    return -1;
}

BOOL MENU::InsertItem(const char *text, int id, int position) {
    UINT flags = MF_BYPOSITION | (text ? MF_STRING : MF_SEPARATOR);
    // As an unsigned value -1 is the largest position, which InsertMenu takes as "at the end".
    BOOL ok = InsertMenuA(hMenu, (UINT)position, flags, (UINT_PTR)id, text);
    if (hWnd)
        DrawMenuBar(hWnd);
    return ok;
}

BOOL MENU::InsertSubmenu(const char *text, HMENU submenu, int position) {
    // The sub-menu's handle takes the place of the command id. It belongs to this menu from now on
    // and is destroyed along with it, so the caller must not destroy it after success.
    BOOL ok = InsertMenuA(hMenu, (UINT)position, MF_BYPOSITION | MF_POPUP | MF_STRING, (UINT_PTR)submenu, text);
    if (hWnd)
        DrawMenuBar(hWnd);
    return ok;
}

BOOL MENU::SetItemText(int idorpos, const char *text, BOOL byposition) {
    MENUITEMINFOA mii;
    memset(&mii, 0, sizeof(mii));
    mii.cbSize = sizeof(mii);
    // Only the text is named in the mask, so the item's id, state and sub-menu stay as they are.
    mii.fMask = MIIM_STRING;
    mii.dwTypeData = (LPSTR)(text ? text : "");
    BOOL ok = SetMenuItemInfoA(hMenu, (UINT)idorpos, byposition, &mii);
    if (hWnd)
        DrawMenuBar(hWnd);
    return ok;
}

BOOL MENU::DeleteMenuItemSeparator(int position, BOOL quiet) {
    LogitPrint("MENU::DeleteMenuItemSeparator at pos=%d\n", position);
    MENUITEMINFOA mii;
    memset(&mii, 0, sizeof(mii));
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_FTYPE;
    BOOL ok = FALSE;
    // The type is checked before the deletion, so a position that has shifted does not cost a real
    // command. A position that does not exist takes the same way as an item that is no separator.
    if (GetMenuItemInfoA(hMenu, (UINT)position, TRUE, &mii) && (mii.fType & MFT_SEPARATOR))
        ok = DeleteMenu(hMenu, (UINT)position, MF_BYPOSITION);
    else if (!quiet)
        ARVASSERTINFO(quiet, "pos= %d\n", position);
    if (hWnd)
        DrawMenuBar(hWnd);
    LogitPrint("MENU::DeleteMenuItemSeparator at pos=%d done\n", position);
    return ok;
}

HMENU MENU::GetHelpMenu() {
    int count = GetMenuItemCount(hMenu);
    // From the end backwards, passing over plain commands behind the last pop-up.
    for (int i = count - 1; i >= 0; i--) {
        HMENU sub = GetSubMenu(hMenu, i);
        if (!sub)
            continue;
        // The last pop-up decides.
        char buffer[128] = "";
        GetMenuStringA(hMenu, (UINT)i, buffer, sizeof(buffer), MF_BYPOSITION);
        char plain[128];
        int n = 0;
        // Drops the marks of the access keys, so "&Help" and "Hel&p" both compare as "Help".
        for (const char *p = buffer; *p && n < (int)sizeof(plain) - 1; p++) {
            if (*p != '&')
                plain[n++] = *p;
        }
        plain[n] = 0;
        if (lstrcmpiA(plain, "Help") == 0 || lstrcmpiA(plain, "Hilfe") == 0)
            return sub;
        return NULL;
    }
    return NULL;
}

// ---- owner-drawn combo-box items with icons ---------------------------------------------------

namespace {

const char kIconItemPrefix[] = "##ICON=";

// The item data of the combo box as an icon item's text, NULL when the
// control is no owner-drawn combo box that keeps its callers' texts.
const char *IconItemText(HWND combo, ULONG_PTR data) {
    if (!combo || !data)
        return NULL;
    LONG style = GetWindowLongA(combo, GWL_STYLE);
    // The style has to be checked before the data is read as a pointer. With CBS_HASSTRINGS the
    // control keeps the text itself and the item data is a free number. In a combo box that passes
    // this test each item data must be 0 or point to a terminated text.
    if (!(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (style & CBS_HASSTRINGS))
        return NULL;
    const char *text = (const char *)data;
    return IconComboItemId(text) ? text : NULL;
}

} // namespace

int IconComboItemId(const char *text) {
    if (!text || strncmp(text, kIconItemPrefix, sizeof(kIconItemPrefix) - 1) != 0)
        return 0;
    // The prefix has 7 characters, so for "##ICON=120##" atoi starts at "120##" and stops at the
    // "#", giving 120. The closing "##" is not checked. Without digits the result is 0, which
    // counts as no icon item.
    return atoi(text + sizeof(kIconItemPrefix) - 1);
}

BOOL HandleIconComboItem(HWND parent, UINT msg, LPARAM lparam) {
    if (!lparam)
        return FALSE;
    if (msg == WM_MEASUREITEM) {
        MEASUREITEMSTRUCT *item = (MEASUREITEMSTRUCT *)lparam;
        // The item id -1 stands for the selection field or an empty box, where there is no item
        // data to read.
        if (item->CtlType != ODT_COMBOBOX || item->itemID == (UINT)-1)
            return FALSE;
        // WM_MEASUREITEM names the control only by its id, so the window has to be looked up in
        // the parent. WM_DRAWITEM below carries the handle itself.
        if (!IconItemText(GetDlgItem(parent, (int)item->CtlID), item->itemData))
            return FALSE;
        item->itemWidth = 16;
        item->itemHeight = 16;
        return TRUE;
    }
    if (msg == WM_DRAWITEM) {
        DRAWITEMSTRUCT *item = (DRAWITEMSTRUCT *)lparam;
        if (item->CtlType != ODT_COMBOBOX || item->itemID == (UINT)-1)
            return FALSE;
        const char *text = IconItemText(item->hwndItem, item->itemData);
        if (!text)
            return FALSE;
        // The background is painted first, as the transparent parts of the icon leave it visible
        // and the previous highlight would otherwise remain.
        FillRect(item->hDC, &item->rcItem,
                 GetSysColorBrush((item->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        HICON icon = CONTROLICONS::Load(IconComboItemId(text), 16, 16);
        // An icon that can't be loaded leaves an empty coloured item, and the message still counts
        // as answered. The icon is loaded for each drawing and released right after it, so nothing
        // is kept between messages.
        if (icon) {
            DrawIconEx(item->hDC, item->rcItem.left, item->rcItem.top, icon, 16, 16, 0, NULL, DI_NORMAL);
            CONTROLICONS::Destroy(icon);
        }
        return TRUE;
    }
    return FALSE;
}
