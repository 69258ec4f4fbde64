// NEWTOOLBAR: the self-drawn toolbar and the owner-drawn menus with its
// icons (wintoolbar.h).
#ifndef OEMRESOURCE
#define OEMRESOURCE
#endif
#include "merrow/window/wintoolbar.h"
#include "merrow/window/controlicons_win32.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/window/wincontrols.h"

#ifndef TMT_FILLCOLORHINT
// Stands in for the constant where the Windows headers in use do not define it; ThemeRebarColour
// passes it to GetThemeColor.
#define TMT_FILLCOLORHINT 3821
#endif

namespace {

// The menu resource with this id is loaded by OnRightClick; its two commands come back to the
// toolbar's own WinProc, not to the owner.
const int kSizeMenuId = 10650;
const int kSizeMenuSmall = 10651;
const int kSizeMenuLarge = 10652;
// The owner's previous procedure, also kept on the owner itself: its last
// messages come after its children (the toolbar among them) are gone.
const char kPrevProcProperty[] = "ArvexNewToolbarPrevProc";

HINSTANCE ResourceModule() { return (HINSTANCE)ARVEXAPP::GetResourceModule(); }

// The toolbar window of each subclassed owner, so that the owner's messages
// find it without asking the system for the owner's children each time.
struct OWNEDTOOLBAR {
    HWND Owner;
    HWND Toolbar;
};
// An owner that finds the table full still works: OwnedToolbar then searches the owner's children
// on each message, which costs time but gives the same window.
const int kOwnedToolbars = 16;
OWNEDTOOLBAR gOwnedToolbars[kOwnedToolbars];
SRWLOCK gOwnedToolbarsLock = SRWLOCK_INIT;

// Keeps one entry per owner. The loop remembers the first free slot but goes on looking, because
// the owner's existing entry may come after it and must win, or the owner would end up with two
// entries. With no match and no free slot nothing is stored. A NULL toolbar releases the entry.
void SetOwnedToolbar(HWND owner, HWND toolbar) {
    AcquireSRWLockExclusive(&gOwnedToolbarsLock);
    int slot = -1;
    for (int i = 0; i < kOwnedToolbars; i++) {
        if (gOwnedToolbars[i].Owner == owner) {
            slot = i;
            break;
        }
        if (slot < 0 && !gOwnedToolbars[i].Owner)
            slot = i;
    }
    if (slot >= 0) {
        // Clearing Owner along with Toolbar is what makes the slot free again for the next owner.
        gOwnedToolbars[slot].Owner = toolbar ? owner : NULL;
        gOwnedToolbars[slot].Toolbar = toolbar;
    }
    ReleaseSRWLockExclusive(&gOwnedToolbarsLock);
}

// The owner's toolbar window while it exists, else NULL; an owner not in the
// table (more owners than slots) is looked up among its children.
HWND OwnedToolbar(HWND owner) {
    HWND toolbar = NULL;
    bool known = false;
    AcquireSRWLockShared(&gOwnedToolbarsLock);
    for (int i = 0; i < kOwnedToolbars; i++)
        if (gOwnedToolbars[i].Owner == owner) {
            toolbar = gOwnedToolbars[i].Toolbar;
            known = true;
            break;
        }
    ReleaseSRWLockShared(&gOwnedToolbarsLock);
    // The search runs after the lock is released, so no window call is made while the table is
    // locked.
    if (!known)
        return FindWindowExA(owner, NULL, NEWTOOLBAR_CLASS, NULL);
    // A stored handle can outlive its window, and Windows reuses handle values. Checking the
    // parent as well keeps a new, unrelated window with the same value from being taken for the
    // toolbar.
    return toolbar && IsWindow(toolbar) && ::GetParent(toolbar) == owner ? toolbar : NULL;
}

// The window style of the toolbar.
const DWORD kToolbarStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

// Looks in the resource module first and then in the program itself; NULL when neither has the
// icon. The icon is loaded without LR_SHARED, so the caller owns it and must call DestroyIcon.
HICON LoadIconSized(int iconid, int size) {
    HICON icon = (HICON)LoadImageA(ResourceModule(), MAKEINTRESOURCEA((WORD)iconid), IMAGE_ICON, size, size,
                                   LR_DEFAULTCOLOR);
    if (!icon)
        icon = (HICON)LoadImageA(GetModuleHandleA(NULL), MAKEINTRESOURCEA((WORD)iconid), IMAGE_ICON, size, size,
                                 LR_DEFAULTCOLOR);
    return icon;
}

// 1252 bytes of a UTF-16 text, into buffer (size bytes with the zero).
void ToCodePage1252(const WSTRING &text, char *buffer, int size) {
    // WideCharToMultiByte writes no terminator when it is given an explicit length. Zeroing the
    // buffer and converting into at most size - 1 bytes leaves a zero at the end in every case.
    memset(buffer, 0, size);
    if (text.IsEmpty())
        return;
    int n = WideCharToMultiByte(1252, 0, text.WStr(), text.Length(), buffer, size - 1, NULL, NULL);
    // A buffer that is too small gives 0, not a shortened text, so the conversion is repeated into
    // a large enough vector and cut. For an 80-byte buffer and a text of 100 characters, the first
    // 79 bytes are kept.
    if (n <= 0) {
        // Too long for the buffer: as much as fits.
        std::vector<char> all(text.Length() * 2 + 1);
        n = WideCharToMultiByte(1252, 0, text.WStr(), text.Length(), all.data(), (int)all.size(), NULL, NULL);
        if (n > size - 1)
            n = size - 1;
        if (n > 0)
            memcpy(buffer, all.data(), n);
    }
}

// Asks the visual style for the rebar's fill colour. The functions are fetched at run time, so a
// system without uxtheme.dll or without an active style simply leaves *ok FALSE; the returned
// colour has a meaning only when *ok is TRUE.
COLORREF ThemeRebarColour(HWND hwnd, BOOL *ok) {
    *ok = FALSE;
    HMODULE theme = LoadLibraryA("uxtheme.dll");
    if (!theme)
        return 0;
    typedef HANDLE(WINAPI * OPENTHEME)(HWND, LPCWSTR);
    typedef HRESULT(WINAPI * GETCOLOR)(HANDLE, int, int, int, COLORREF *);
    typedef HRESULT(WINAPI * CLOSETHEME)(HANDLE);
    OPENTHEME open = (OPENTHEME)(void *)GetProcAddress(theme, "OpenThemeData");
    GETCOLOR get = (GETCOLOR)(void *)GetProcAddress(theme, "GetThemeColor");
    CLOSETHEME close = (CLOSETHEME)(void *)GetProcAddress(theme, "CloseThemeData");
    COLORREF colour = 0;
    if (open && get && close) {
        HANDLE data = open(hwnd, L"REBAR");
        if (data) {
            if (get(data, 0, 0, TMT_FILLCOLORHINT, &colour) == S_OK)
                *ok = TRUE;
            close(data);
        }
    }
    FreeLibrary(theme);
    return colour;
}

// Creates the font the system uses for menus at the time of the call. The caller must delete it,
// after selecting it out of its device context; NULL means the metrics could not be read or the
// font not created, and callers then keep the context's own font.
HFONT MenuFont() {
    NONCLIENTMETRICSW metrics;
    memset(&metrics, 0, sizeof(metrics));
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
        // Systems before Vista know the structure without its last field.
        metrics.cbSize = sizeof(metrics) - sizeof(int);
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
            return NULL;
    }
    return CreateFontIndirectW(&metrics.lfMenuFont);
}

} // namespace

// ---- construction -------------------------------------------------------------------

NEWTOOLBAR::NEWTOOLBAR(HWND parent, int id, int smallsize, int largesize, int prefersmall)
    : WINDOW(kToolbarStyle, "", 0, 0, 40, smallsize + 18, parent, id, 0, NEWTOOLBAR_CLASS, NULL),
      ImageList(NULL), Tooltip(NULL), Font(NULL), pMenu(NULL), OwnerPrevWinProc(NULL), NoSubclass(0),
      Bitmap(*this, 40, smallsize + 18), ExtraIconLock(), ButtonCount(0), ImageSize(smallsize),
      SmallSize(smallsize), LargeSize(largesize), SizeMenuId(kSizeMenuId), DropDownActive(0), GradientStyle(0),
      Painted(0), BackColour(0), LightColour(0) {
    LogitPrint("NEWTOOLBAR::NEWTOOLBAR\n");
    GradientStyle = OSYS::GetWindowsVersion() > 2 ? 1 : 0;
    // Needs GradientStyle, which goes into the light colour, and the window made by the base
    // class, which is used to open the theme.
    RecomputeColours();

    STRING product;
    OSYS::GetStringFromResource(product, 10002);
    RegistryPath = product;
    RegistryPath.AppendPrintf("\\Toolbar%d", id);
    // With two equal sizes there is nothing to choose, and ImageSize stays at smallsize without
    // the registry being touched.
    if (SmallSize != LargeSize) {
        REGISTRY reg(RegistryPath.Buffer);
        STRING value;
        // The stored text is read as a number: non-zero selects the small icons, zero or a text
        // that is no number the large ones. When the value is absent or empty the caller's
        // preference is used and written at once, so a later start follows the stored value even
        // if the program passes another preference.
        if (reg.ReadString("SmallSymbols", value) && value.Buffer && value.Buffer[0]) {
            ImageSize = atoi(value.Buffer) ? SmallSize : LargeSize;
        } else {
            ImageSize = prefersmall ? SmallSize : LargeSize;
            reg.Write("SmallSymbols", prefersmall ? "1" : "0");
        }
    }
    // The base class made the window for the small icons; now that ImageSize is known the height
    // is corrected. Should this bring a WM_SIZE, Layout finds ButtonCount 0 and Tooltip NULL from
    // the initializer list and has nothing to place.
    if (hWnd)
        SetWindowPos(hWnd, NULL, 0, 0, 40, ImageSize + 18, SWP_NOZORDER | SWP_NOACTIVATE);
    // Has to follow the choice of ImageSize, since an image list has one fixed icon size.
    RebuildImageList();

    for (int i = 0; i < TOOLBAR_MAXBUTTONS; i++)
        Buttons[i].Clear();
    ButtonCount = 0;

    // The tooltip's window class must be registered by the common controls before the window below
    // can be created.
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    Tooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, NULL, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, hWnd, NULL, ResourceModule(), NULL);

    LOGFONTW lf;
    memset(&lf, 0, sizeof(lf));
    // Font stays NULL if this fails; measuring and drawing then both use the device context's
    // default font, so the widths still fit the texts.
    if (SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0))
        Font = CreateFontIndirectW(&lf);
    LogitPrint("NEWTOOLBAR::NEWTOOLBAR done\n");
}

// The order matters: the owner gets its procedure back first, while the toolbar window still
// exists to tell who the owner is. If the window is already gone, that step is skipped and
// OwnerSubProc restores the procedure itself when the owner receives WM_NCDESTROY.
NEWTOOLBAR::~NEWTOOLBAR() {
    LogitPrint("NEWTOOLBAR::~NEWTOOLBAR\n");
    HWND owner = hWnd && IsWindow(hWnd) ? ::GetParent(hWnd) : NULL;
    if (OwnerPrevWinProc && owner)
        SubclassOwner(owner, 0);
    OwnerPrevWinProc = NULL;
    if (ImageList)
        ImageList_Destroy(ImageList);
    ImageList = NULL;
    if (Font)
        DeleteObject(Font);
    Font = NULL;
    // The tooltip is owned by the toolbar window and goes away with it, so it may already be
    // destroyed here.
    if (Tooltip && IsWindow(Tooltip))
        DestroyWindow(Tooltip);
    Tooltip = NULL;
    if (hWnd)
        KillTimer(hWnd, NEWTOOLBAR_DROPDOWN_TIMER);
    LogitPrint("NEWTOOLBAR::~NEWTOOLBAR done\n");
}

// Starts from the system's button face colour and replaces it with the theme's when the version
// test and the resource test both pass and the theme answers. WinProc calls this again on
// WM_THEMECHANGED.
void NEWTOOLBAR::RecomputeColours() {
    BackColour = GetSysColor(COLOR_BTNFACE);
    if (OSYS::GetWindowsVersion() >= 5 &&
        FindResourceA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        BOOL ok;
        COLORREF theme = ThemeRebarColour(hWnd, &ok);
        if (ok)
            BackColour = theme;
    }
    // Derived from BackColour, so it must come after the theme has had its chance to change it.
    LightColour = (COLORREF)ToolbarLightColour(BackColour, GradientStyle);
}

HICON NEWTOOLBAR::LoadButtonIcon(int iconid, int size) { return LoadIconSized(iconid, size); }

// Makes a new list for the current ImageSize and loads the icons in button order. DrawButton uses
// the button's index as the image's index, so the two orders have to agree.
void NEWTOOLBAR::RebuildImageList() {
    if (ImageList)
        ImageList_Destroy(ImageList);
    int depth = GetScreenBitsPerPixel();
    // The list gets the colour depth of the screen, rounded down to a supported one: a 32-bit
    // screen gives ILC_COLOR32, a 16-bit one ILC_COLOR16, and anything below 16 bits ILC_COLOR8.
    UINT colour = depth >= 32 ? ILC_COLOR32 : depth >= 24 ? ILC_COLOR24 : depth >= 16 ? ILC_COLOR16 : ILC_COLOR8;
    ImageList = ImageList_Create(ImageSize, ImageSize, colour | ILC_MASK, ButtonCount > 0 ? ButtonCount : 4, 4);
    // Without a background colour the images are drawn through their masks, so the button's
    // gradient or highlight shows around them.
    if (ImageList)
        ImageList_SetBkColor(ImageList, CLR_NONE);
    for (int i = 0; i < ButtonCount; i++) {
        HICON icon = LoadButtonIcon(Buttons[i].IconId, ImageSize);
        ARVASSERTINFO(icon, "icon %d", Buttons[i].IconId);
        if (ImageList)
            ImageList_AddIcon(ImageList, icon);   // an empty place when the icon is missing
        if (icon)
            DestroyIcon(icon);
    }
}

// ---- buttons ---------------------------------------------------------------------------

int NEWTOOLBAR::AddButton(int commandid, int style, int iconid, MENU *menu) {
    return AddButton(commandid, style, iconid, menu, NULL);
}

int NEWTOOLBAR::AddButton(int commandid, int style, int iconid, MENU *menu, const wchar_t *wtext) {
    HICON icon = NULL;
    // The icon is loaded by NewButton but put into the image list here, which lets AddButtons
    // share the same code and add its icons in one go.
    int index = NewButton(commandid, style, iconid, menu, wtext, &icon);
    if (index < 0)
        return -1;
    if (ImageList)
        ImageList_AddIcon(ImageList, icon);
    // The image list holds its own copy of the picture, so the icon loaded for it is released.
    if (icon)
        DestroyIcon(icon);
    Layout();
    return index;
}

// Two passes: first the records, tools and texts of the buttons, then their icons together. A full
// toolbar ends the first pass early, and the buttons made so far stay; for 5 buttons on a toolbar
// holding 126, the result is 2. A count of 0 or less, or a failed allocation, adds nothing.
int NEWTOOLBAR::AddButtons(const BUTTONSPEC *buttons, int count, MENU *menu) {
    int *ids = count > 0 ? (int *)calloc((size_t)count, sizeof(int)) : NULL;
    HICON *icons = count > 0 ? (HICON *)calloc((size_t)count, sizeof(HICON)) : NULL;
    int added = 0;
    for (int i = 0; ids && icons && i < count; i++) {
        // The last NULL tells NewButton not to load an icon, as the icons follow below for the
        // added buttons together.
        if (NewButton(buttons[i].CommandId, buttons[i].Style, buttons[i].IconId, menu, NULL, NULL) < 0)
            break;
        ids[added++] = buttons[i].IconId;
    }
    // The icons straight from the resources; else loaded one by one and
    // added in one step, a missing one taking no place, as with AddButton.
    if (ImageList && added > 0 && CONTROLICONS::AddResourceIcons(ImageList, ids, added, ImageSize, ImageSize) != added) {
        int loaded = 0;
        for (int i = 0; i < added; i++) {
            HICON icon = LoadButtonIcon(ids[i], ImageSize);
            ARVASSERTINFO(icon, "icon %d", ids[i]);
            if (icon)
                icons[loaded++] = icon;
        }
        CONTROLICONS::AddToImageList(ImageList, icons, loaded, ImageSize, ImageSize);
        for (int i = 0; i < loaded; i++)
            DestroyIcon(icons[i]);
    }
    free(icons);
    free(ids);
    if (added > 0)
        Layout();
    return added;
}

// Leaves adding the picture to the image list to the caller, who must do so in the same order as
// the buttons were made. Give either a menu or a text of its own, not both.
int NEWTOOLBAR::NewButton(int commandid, int style, int iconid, MENU *menu, const wchar_t *wtext, HICON *icon) {
    if (icon)
        *icon = NULL;
    if (ButtonCount >= TOOLBAR_MAXBUTTONS) {
        // A record past the last one would overwrite the toolbar's other fields.
        ARVASSERTINFO(ButtonCount < TOOLBAR_MAXBUTTONS, "command %d: the toolbar holds %d buttons", commandid,
                      TOOLBAR_MAXBUTTONS);
        return -1;
    }
    ARVASSERT(menu == NULL || wtext == NULL);
    // The first button is made the start of a group whatever style was asked for, so PaintAll
    // draws a separator to its left when it is visible.
    if (ButtonCount == 0)
        style |= TBB_SEPARATOR;
    // The count goes up before the text is set: SetButtonText finds the button through FindButton,
    // which looks no further than ButtonCount. For the same reason the record is cleared and its
    // CommandId filled in first.
    int index = ButtonCount++;
    TOOLBARBUTTON &b = Buttons[index];
    b.Clear();
    b.CommandId = commandid;
    b.Style = (unsigned)style;
    b.IconId = iconid;
    // A button with one of the hidden styles is still enabled and keeps its IconId, which is how
    // it can supply the icon of a menu item without appearing on the toolbar.
    b.State = TBB_ENABLED | ((style & TBB_HIDDENSTYLES) ? TBB_HIDDEN : 0);

    TOOLINFOA tool;
    memset(&tool, 0, sizeof(tool));
    // The structure's size without its newest field, which older versions of the common controls
    // also accept.
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    // Lets the tooltip watch the toolbar's mouse messages by itself, so WinProc need not relay
    // them. The rectangle stays empty here; UpdateToolRects sets it once the layout is known.
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = hWnd;
    tool.uId = (UINT_PTR)commandid;
    // No text is stored: the tooltip asks with TTN_GETDISPINFOA when it is about to show, and
    // OnTooltip looks the text up by the command id in uId.
    tool.lpszText = LPSTR_TEXTCALLBACKA;
    if (Tooltip)
        ::SendMessageA(Tooltip, TTM_ADDTOOLA, 0, (LPARAM)&tool);

    if (style & TBB_SHOWTEXT) {
        if (wtext) {
            SetButtonText(commandid, wtext);
        } else {
            // Without a menu argument the bound menu is used, so AttachMenu has to come before
            // adding such buttons or they stay without a text.
            MENU *source = menu ? menu : pMenu;
            ARVASSERT(source != NULL || wtext != NULL);
            if (source)
                SetButtonTextFromMenu(commandid, source);
        }
    }

    if (icon) {
        *icon = LoadButtonIcon(iconid, ImageSize);
        ARVASSERTINFO(*icon, "icon %d", iconid);
    }
    return index;
}

// Returns the first match. With the same command id on two buttons, enabling, checking and setting
// the text reach the one added first.
int NEWTOOLBAR::FindButton(int commandid) {
    for (int i = 0; i < ButtonCount; i++)
        if (Buttons[i].CommandId == commandid)
            return i;
    return -1;
}

// An unknown command id is ignored, so callers can switch commands that have no button.
void NEWTOOLBAR::EnableButton(int commandid, int enable) {
    int i = FindButton(commandid);
    if (i < 0)
        return;
    unsigned before = Buttons[i].State;
    if (enable) {
        Buttons[i].State |= TBB_ENABLED;
    } else {
        Buttons[i].State &= ~TBB_ENABLED;
        // A button disabled under the mouse must not stay highlighted; a checked one keeps the
        // bit.
        if (!(Buttons[i].State & TBB_CHECKED))
            Buttons[i].State &= ~TBB_HOT;
    }
    // Updating commands often sets the state a button already has; comparing first saves the
    // repaint and avoids flicker.
    if (Buttons[i].State != before)
        RedrawButton(i);
}

int NEWTOOLBAR::IsButtonChecked(int commandid) {
    int i = FindButton(commandid);
    return i >= 0 && (Buttons[i].State & TBB_CHECKED) ? 1 : 0;
}

// Hidden or unknown buttons are ignored, and a visible button without the check style is refused
// after an assertion.
void NEWTOOLBAR::CheckButton(int commandid, int check) {
    int i = FindButton(commandid);
    if (i < 0 || !Buttons[i].IsVisible())
        return;
    const TOOLBARBUTTON &button = Buttons[i];
    if (!(button.Style & TBSTYLE_CHECK)) {
        ARVASSERT(button.Style & TBSTYLE_CHECK);
        return;
    }
    // The whole array is passed because checking one button of a radio group affects its
    // neighbours. Layout then invalidates the entire window, so a change of more than one button
    // is shown.
    ToolbarCheck(Buttons, ButtonCount, i, check);
    Layout();
}

// Returns 0 when no button has the command. A NULL text empties the label. The layout is redone
// because a new text width can move the buttons that follow.
int NEWTOOLBAR::SetButtonText(int commandid, const wchar_t *text) {
    int i = FindButton(commandid);
    if (i < 0)
        return 0;
    Buttons[i].Text = ToolbarButtonText(WSTRING(text ? text : L""));
    Layout();
    return 1;
}

// 8-bit text of the code page as UTF-16.
static std::vector<wchar_t> Widen(const char *text, UINT codepage) {
    // Starts with a single zero, so data() is a valid empty string for NULL, for empty input and
    // for a failed conversion.
    std::vector<wchar_t> wide(1, 0);
    if (!text || !*text)
        return wide;
    // The length -1 makes the count include the terminator: "Open" gives 5, and the vector then
    // holds four characters and the zero.
    int n = MultiByteToWideChar(codepage, 0, text, -1, NULL, 0);
    if (n > 0) {
        wide.assign(n, 0);
        MultiByteToWideChar(codepage, 0, text, -1, wide.data(), n);
    }
    return wide;
}

int NEWTOOLBAR::SetButtonText8(int commandid, const STRING &text) {
    if (FindButton(commandid) < 0)
        return 0;
    // The temporary vector lives until the end of this statement, thus for the whole call that
    // reads its data.
    return SetButtonText(commandid, Widen(text.Buffer, CP_ACP).data());
}

// A NULL menu means the bound one. A command that the menu does not have empties the label rather
// than keeping the old one, and still returns 1.
int NEWTOOLBAR::SetButtonTextFromMenu(int commandid, MENU *menu) {
    if (!menu)
        menu = pMenu;
    if (FindButton(commandid) < 0 || !menu)
        return 0;
    WSTRING text = menu->GetMenuItemText(commandid, FALSE);
    return SetButtonText(commandid, text.IsEmpty() ? L"" : text.WStr());
}

// Measures with the same font DrawButton writes with, or the reserved room would not fit. Returns
// 0 when there is no device context.
int NEWTOOLBAR::TextWidth(const WSTRING &text) {
    HDC dc = ::GetDC(hWnd);
    ARVASSERT(dc);
    if (!dc)
        return 0;
    HGDIOBJ old = Font ? SelectObject(dc, Font) : NULL;
    SIZE size = {0, 0};
    if (text.NotEmpty())
        GetTextExtentPoint32W(dc, text.WStr(), text.Length(), &size);
    if (old)
        SelectObject(dc, old);
    ::ReleaseDC(hWnd, dc);
    return size.cx;
}

void NEWTOOLBAR::Layout() {
    if (!hWnd)
        return;
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    LogitLevel(7, "NEWTOOLBAR::ArrangeButtons\n");
    // One device context for all the texts' widths.
    HDC dc = ::GetDC(hWnd);
    HGDIOBJ old = dc && Font ? SelectObject(dc, Font) : NULL;
    // ToolbarLayout puts the positions into the records themselves and calls back for the width of
    // a text. The callback measures in the context opened above; if that could not be had, it
    // falls back on TextWidth, which tries to get one of its own.
    ToolbarLayout(Buttons, ButtonCount, rc.right - rc.left, ImageSize, [this, dc](const WSTRING &text) {
        if (!dc)
            return TextWidth(text);
        SIZE size = {0, 0};
        if (text.NotEmpty())
            GetTextExtentPoint32W(dc, text.WStr(), text.Length(), &size);
        return (int)size.cx;
    });
    if (old)
        SelectObject(dc, old);
    if (dc)
        ::ReleaseDC(hWnd, dc);
    // Must follow ToolbarLayout, as the tooltip areas are taken from the new button positions.
    UpdateToolRects();
    LogitLevel(7, "NEWTOOLBAR::ArrangeButtons done\n");
    ::InvalidateRect(hWnd, NULL, FALSE);
}

// Copies the button positions into the tooltip's tools. It reads each tool first, so that the
// fields not changed here keep their values, and passes over a button whose tool is not
// registered.
void NEWTOOLBAR::UpdateToolRects() {
    if (!Tooltip)
        return;
    for (int i = 0; i < ButtonCount; i++) {
        const TOOLBARBUTTON &b = Buttons[i];
        TOOLINFOA tool;
        memset(&tool, 0, sizeof(tool));
        tool.cbSize = TTTOOLINFOA_V2_SIZE;
        tool.hwnd = hWnd;
        tool.uId = (UINT_PTR)b.CommandId;
        if (!::SendMessageA(Tooltip, TTM_GETTOOLINFOA, 0, (LPARAM)&tool))
            continue;
        // The area is two pixels larger than the button on each side. With X 10, Y 8, Width 24 and
        // icons of 16 pixels it runs from (8, 6) to (36, 26).
        SetRect(&tool.rect, b.X - 2, b.Y - 2, b.X + b.Width + 2, b.Y + ImageSize + 2);
        // Set again before writing the tool back; otherwise the tool would lose its link to
        // OnTooltip and have no text.
        tool.lpszText = LPSTR_TEXTCALLBACKA;
        ::SendMessageA(Tooltip, TTM_SETTOOLINFOA, 0, (LPARAM)&tool);
    }
}

// Meant for the owner's own size handling: y is where the toolbar is to start, and its width is
// read from the owner's client area.
void NEWTOOLBAR::Resize(int y) {
    LogitPrint("NEWTOOLBAR::Resize\n");
    RECT owner = {0, 0, 0, 0};
    ::GetClientRect(::GetParent(hWnd), &owner);
    SetWindowPos(hWnd, NULL, 0, y, owner.right - owner.left, ImageSize + 18, SWP_NOZORDER | SWP_NOACTIVATE);
    // Needed besides the one in WM_SIZE, since that message does not come when the size stays the
    // same.
    Layout();
    LogitPrint("NEWTOOLBAR::Resize done\n");
}

void NEWTOOLBAR::WriteSmallSymbols() {
    REGISTRY reg(RegistryPath.Buffer);
    // Matches the way the constructor reads the value: "0" for the large icons, "1" otherwise.
    reg.Write("SmallSymbols", ImageSize == LargeSize ? "0" : "1");
}

// ImageSize changes first because the image list, the height and the layout are all computed from
// it. The window grows or shrinks here, for example to 50 pixels for icons of 32, but the owner's
// other children are not moved; the WM_COMMAND handler posts the owner a WM_SIZE for that.
int NEWTOOLBAR::SetImageSize(int size) {
    ImageSize = size;
    RebuildImageList();
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    SetWindowPos(hWnd, NULL, 0, 0, rc.right - rc.left, size + 18, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    WriteSmallSymbols();
    Layout();
    return size;
}

// ---- messages -----------------------------------------------------------------------------

LRESULT NEWTOOLBAR::WinProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_ERASEBKGND:
        // Before the first paint the default erasing fills the window. Later the bitmap covers the
        // whole client area, and erasing beforehand would only make it flicker.
        if (Painted)
            return 1;
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        ::BeginPaint(hWnd, &ps);
        // The complete toolbar is drawn into the bitmap, but the paint context is clipped to the
        // invalid region, so only that part of the copy reaches the screen.
        PaintAll(FALSE);
        Bitmap.CopyToDC(0, 0, ps.hdc);
        ::EndPaint(hWnd, &ps);
        // From now on the bitmap has valid contents, and RedrawButton may update single buttons in
        // it.
        Painted = 1;
        return 0;
    }
    case WM_SIZE:
        // The bitmap takes the new size before Layout asks for the repaint that draws into it.
        Bitmap.ResizeToWindow();
        Layout();
        return 0;
    case WM_MOUSEMOVE:
        // While the mouse is captured the coordinates can be negative. A position of -5 arrives as
        // 65531 in the low word, and the cast to short turns it back into -5.
        OnMouseMove((short)LOWORD(lparam), (short)HIWORD(lparam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        OnLButton(msg, (short)LOWORD(lparam), (short)HIWORD(lparam));
        return 0;
    case WM_RBUTTONUP:
        OnRightClick((short)LOWORD(lparam), (short)HIWORD(lparam));
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == kSizeMenuSmall || LOWORD(wparam) == kSizeMenuLarge) {
            SetImageSize(LOWORD(wparam) == kSizeMenuSmall ? SmallSize : LargeSize);
            ::PostMessageA(::GetParent(hWnd), WM_SIZE, 0, 0);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wparam == NEWTOOLBAR_DROPDOWN_TIMER) {
            ::KillTimer(hWnd, NEWTOOLBAR_DROPDOWN_TIMER);
            // Ends the pause after a drop-down; OnLButton accepts the next click on an arrow
            // again.
            DropDownActive = 0;
            return 0;
        }
        break;
    case WM_NOTIFY: {
        NMHDR *header = (NMHDR *)lparam;
        if (header && header->code == TTN_GETDISPINFOA) {
            LRESULT answer = OnTooltip((NMTTDISPINFOA *)lparam);
            if (answer)
                return answer;
            return DefWindowProcA(hWnd, msg, wparam, lparam);
        }
        break;
    }
    case WM_THEMECHANGED:
        RecomputeColours();
        ::InvalidateRect(hWnd, NULL, FALSE);
        break;
    default:
        break;
    }
    return WINDOW::WinProc(msg, wparam, lparam);
}

// Tries three sources for the text in turn: the menu item with the tool's command id, the button's
// own text, and the owner. Without a menu, bound or on the owner, it returns 0 and WinProc hands
// the message to the default procedure.
LRESULT NEWTOOLBAR::OnTooltip(NMTTDISPINFOA *info) {
    HWND owner = ::GetParent(hWnd);
    HMENU menu = pMenu ? pMenu->hMenu : ::GetMenu(owner);
    if (!menu)
        return 0;
    WSTRING text(u"");
    if (info->uFlags & TTF_IDISHWND) {
        text = WSTRING(u"Toolbar tool tip for HWND");
    } else {
        int id = (int)info->hdr.idFrom;
        MENU m(menu);
        text = m.GetMenuItemText(id, FALSE);
        if (text.IsEmpty()) {
            int i = FindButton(id);
            if (i >= 0)
                text = Buttons[i].Text;
        }
    }
    if (text.IsEmpty()) {
        // Cleared before asking, so that an owner which answers without giving a text leaves an
        // empty tip instead of leftover bytes.
        info->szText[0] = 0;
        if (::SendMessageA(owner, WM_NOTIFY, info->hdr.idFrom, (LPARAM)info)) {
            // The owner may answer in either of two ways, by pointing lpszText at its text or by
            // filling szText.
            const char *answer = info->lpszText && info->lpszText != LPSTR_TEXTCALLBACKA ? info->lpszText
                                                                                           : info->szText;
            char copy[sizeof(info->szText)];
            // The owner's text can be of any length; strncpy does not terminate a text that fills
            // the room, hence the zero set afterwards.
            strncpy(copy, answer, sizeof(copy) - 1);
            copy[sizeof(copy) - 1] = 0;
            text = WSTRING(Widen(copy, 1252).data());
        }
    }
    ToCodePage1252(ToolbarTooltipText(text), info->szText, sizeof(info->szText));
    // Points into the notification itself, so the text is still there when the tooltip reads it
    // after the return.
    info->lpszText = info->szText;
    return 1;
}

// Keeps at most one button highlighted. The mouse stays captured while it is over a button,
// because without that no message would come once it leaves the window and the button would stay
// highlighted.
void NEWTOOLBAR::OnMouseMove(int x, int y) {
    RECT client;
    ::GetClientRect(hWnd, &client);
    POINT p = {x, y};
    BOOL inside = PtInRect(&client, p);
    // While another top-level window is active, a dialog for example, the mouse counts as outside,
    // and buttons lose their highlight.
    if (::GetActiveWindow() != FindTopLevelHwnd())
        inside = FALSE;
    if (!inside && ::GetCapture() == hWnd)
        ::ReleaseCapture();
    BOOL any = FALSE;
    BOOL leftdown = (GetKeyState(VK_LBUTTON) & 0x8000) != 0;
    int under = inside ? ToolbarButtonAt(Buttons, ButtonCount, x, y, ImageSize) : -1;
    for (int i = 0; i < ButtonCount; i++) {
        TOOLBARBUTTON &b = Buttons[i];
        unsigned before = b.State;
        if (i != under) {
            b.State &= ~(TBB_HOT | TBB_PRESSED);
        } else {
            any = TRUE;
            // With the left button held down no button becomes hot. Pressing a button, dragging
            // off it and back again therefore leaves it without TBB_HOT, and the release in
            // OnLButton does nothing: this is how a click is cancelled.
            if (!leftdown)
                b.State |= TBB_HOT;
        }
        // The exclusive or leaves TBB_HOT set exactly when that bit changed, so buttons which stay
        // as they were are not redrawn.
        if ((before ^ b.State) & TBB_HOT)
            RedrawButton(i);
    }
    if (any && ::GetCapture() != hWnd)
        ::SetCapture(hWnd);
}

// Pressing just shows the button as pressed; the command follows on release, provided the button
// is still hot, meaning the mouse did not leave it in between.
void NEWTOOLBAR::OnLButton(UINT msg, int x, int y) {
    int i = ToolbarButtonAt(Buttons, ButtonCount, x, y, ImageSize);
    if (i < 0 || !Buttons[i].IsVisible() || (Buttons[i].State & TBB_CLIPPED))
        return;
    TOOLBARBUTTON &b = Buttons[i];
    int id = b.CommandId;
    LogitPrint("NEWTOOLBAR::WM_LBUTTON %d\n", id);
    if (msg == WM_LBUTTONDOWN) {
        b.State |= TBB_HOT | TBB_PRESSED;
        RedrawButton(i);
    } else if (b.State & TBB_HOT) {
        b.State &= ~TBB_PRESSED;
        HWND owner = ::GetParent(hWnd);
        if (ToolbarIsDropDownClick(b, x)) {
            // A release on the arrow is ignored while an earlier drop-down is being answered and
            // for 250 ms afterwards. Otherwise the click that closes the owner's menu on the same
            // arrow would open it again.
            if (!DropDownActive) {
                DropDownActive = 1;
                // Shows the button as it is now, since the notification below is sent and returns
                // only when the owner has finished with it, which may include running a menu.
                RedrawButton(i);
                NMTOOLBARA notify;
                memset(&notify, 0, sizeof(notify));
                notify.hdr.hwndFrom = hWnd;
                notify.hdr.idFrom = (UINT_PTR)Id;
                notify.hdr.code = TBN_DROPDOWN;
                notify.iItem = id;
                notify.tbButton.idCommand = id;
                ::SendMessageA(owner, WM_NOTIFY, (WPARAM)Id, (LPARAM)&notify);
                // The owner is done, so the button returns to normal; DropDownActive stays set
                // until the timer started next has run out.
                b.State &= ~(TBB_HOT | TBB_PRESSED);
                ::SetTimer(hWnd, NEWTOOLBAR_DROPDOWN_TIMER, NEWTOOLBAR_DROPDOWN_MS, NULL);
            }
        } else {
            ::PostMessageA(owner, WM_COMMAND, (WPARAM)id, 0);
            LogitPrint("NEWTOOLBAR::WM_LBUTTON %d posted message WM_COMMAND, %d, 0\n", id, id);
            // The command is posted, not sent, so the owner acts on it after this method has
            // finished with the button, even if the command changes the toolbar.
            b.State &= ~(TBB_HOT | TBB_PRESSED);
        }
        // Although the command went out first, it waits in the queue, so the owner already sees
        // the new check state when it handles it.
        if (b.Style & TBB_CHECK)
            CheckButton(id, (b.State & TBB_CHECKED) ? 0 : 1);
        RedrawButton(i);
    }
    LogitPrint("NEWTOOLBAR::WM_LBUTTON %d done\n", id);
}

void NEWTOOLBAR::OnRightClick(int x, int y) {
    (void)x;
    (void)y;
    // With a single icon size there is nothing to offer, so no menu appears.
    if (SmallSize == LargeSize)
        return;
    HMENU loaded = LoadMenuA(ResourceModule(), MAKEINTRESOURCEA(SizeMenuId));
    if (!loaded)
        return;
    // The popup belongs to the loaded menu and is destroyed together with it below.
    HMENU popup = GetSubMenu(loaded, 0);
    if (popup) {
        CheckMenuItem(popup, kSizeMenuSmall, MF_BYCOMMAND | (ImageSize == SmallSize ? MF_CHECKED : MF_UNCHECKED));
        CheckMenuItem(popup, kSizeMenuLarge, MF_BYCOMMAND | (ImageSize == LargeSize ? MF_CHECKED : MF_UNCHECKED));
        POINT cursor;
        GetCursorPos(&cursor);
        // The toolbar is given as the menu's window, so the choice arrives as WM_COMMAND in its
        // WinProc and changes the size there.
        TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, hWnd, NULL);
    }
    DestroyMenu(loaded);
}

// ---- painting -------------------------------------------------------------------------------

void NEWTOOLBAR::DrawInLook(HDC target, int x, int y, int w, int h, int look, COLORREF background,
                            const std::function<void(HDC dc, int x, int y)> &draw) {
    // Without recolouring there is no need for an intermediate image, so the picture is drawn
    // straight onto the target.
    if (look == TOOLBAR_LOOK_PLAIN) {
        draw(target, x, y);
        return;
    }
    // Pixels are later compared with the background exactly; on a screen with fewer colours the
    // comparison uses the colour the screen can really show.
    if (GetScreenBitsPerPixel() < 24) {
        HDC screen = ::GetDC(NULL);
        background = GetNearestColor(screen, background);
        ::ReleaseDC(NULL, screen);
    }
    BITMAPINFO bmi;
    memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    // A negative height makes the rows run from top to bottom, so the pixel at (col, row) is at
    // row * w + col.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HDC dc = CreateCompatibleDC(target);
    HBITMAP image = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    // Short of memory, the picture is still shown, in its plain look.
    if (!dc || !image || !bits) {
        if (image)
            DeleteObject(image);
        if (dc)
            DeleteDC(dc);
        draw(target, x, y);
        return;
    }
    HGDIOBJ oldimage = SelectObject(dc, image);
    RECT all = {0, 0, w, h};
    HBRUSH brush = CreateSolidBrush(background);
    ::FillRect(dc, &all, brush);
    DeleteObject(brush);
    draw(dc, 0, 0);
    // GDI may hold back drawing calls; the flush makes sure the pixels are complete before the
    // loop reads them directly.
    GdiFlush();

    // The mask: 1 (white) where the background stays, 0 where the image is.
    int stride = ((w + 15) / 16) * 2;
    // Mask rows are padded to whole 16-bit words, as CreateBitmap expects: 16 pixels take 2 bytes
    // per row, 24 pixels take 4.
    std::vector<BYTE> maskbits(stride * h, 0);
    DWORD *pixels = (DWORD *)bits;
    // A COLORREF has red in the low byte, a 32-bit bitmap pixel has blue there, so the outer bytes
    // change places: 0x112233 becomes 0x332211. The same swap is done on each pixel before and
    // after recolouring.
    DWORD back = ((background & 0xFF) << 16) | (background & 0xFF00) | ((background >> 16) & 0xFF);
    for (int row = 0; row < h; row++) {
        for (int col = 0; col < w; col++) {
            DWORD &p = pixels[row * w + col];
            ARVASSERT(&p <= pixels + w * h);
            // Whatever still has the background colour was not painted and is left to the target.
            // The bit for column 10 is 0x20 in the row's second byte, and the pixel becomes 0 so
            // that the OR below does not change anything there.
            if ((p & 0xFFFFFF) == back) {
                maskbits[row * stride + col / 8] |= (BYTE)(0x80 >> (col % 8));
                p = 0;
                continue;
            }
            unsigned long colour = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
            unsigned long done = look == TOOLBAR_LOOK_GREY ? ToolbarGreyPixel(colour) : ToolbarDarkPixel(colour);
            p = ((done & 0xFF) << 16) | (done & 0xFF00) | ((done >> 16) & 0xFF);
        }
    }
    HBITMAP mask = CreateBitmap(w, h, 1, 1, maskbits.data());
    HDC maskdc = CreateCompatibleDC(target);
    HGDIOBJ oldmask = SelectObject(maskdc, mask);
    // Copying a one-bit bitmap to a colour target turns 0 bits into the text colour and 1 bits
    // into the background colour. Black and white make the AND clear the target where the picture
    // goes and keep the rest; the OR then puts the picture into the cleared places.
    COLORREF oldtext = SetTextColor(target, RGB(0, 0, 0));
    COLORREF oldback = SetBkColor(target, RGB(255, 255, 255));
    BitBlt(target, x, y, w, h, maskdc, 0, 0, SRCAND);
    BitBlt(target, x, y, w, h, dc, 0, 0, SRCPAINT);
    SetTextColor(target, oldtext);
    SetBkColor(target, oldback);
    // A bitmap cannot be deleted while it is selected, so the old ones go back in first.
    SelectObject(maskdc, oldmask);
    DeleteDC(maskdc);
    DeleteObject(mask);
    SelectObject(dc, oldimage);
    DeleteObject(image);
    DeleteDC(dc);
}

// Paints the button's complete rectangle, background included. RedrawButton relies on this to
// replace an old state without repainting what surrounds it.
void NEWTOOLBAR::DrawButton(DRAW &draw, int index) {
    const TOOLBARBUTTON &b = Buttons[index];
    if (!b.IsVisible() || (b.State & TBB_CLIPPED))
        return;
    BOOL checked = (b.State & TBB_CHECKED) != 0;
    BOOL hot = (b.State & TBB_HOT) != 0;
    BOOL pressed = (b.State & TBB_PRESSED) != 0 || checked;
    BOOL enabled = (b.State & TBB_ENABLED) != 0;
    // 1 is the raised look of a highlighted button, -1 the sunken one, 0 flat. A checked button
    // under the mouse gives -1; checked without the mouse gives 0 and is told apart by the checked
    // tests below.
    int mode = hot && !pressed ? 1 : hot && pressed ? -1 : 0;
    COLORREF text = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // With X 10, Y 8, Width 24 and icons of 16 pixels this is (6, 5) to (38, 26), 32 by 21 pixels.
    // RedrawButton copies the same area to the screen, so a change here must be made there too.
    RECT r = {b.X - 4, b.Y - 3, b.X - 4 + b.Width + 8, b.Y - 3 + ImageSize + 5};
    COLORREF frame = DRAW_NOCOLOR;
    if (GradientStyle) {
        if (mode == 1) {
            frame = 0xC56A31;
            draw.DrawRectangle(&r, frame, 0xEED2C1);
        } else if (mode == -1) {
            frame = 0xC56A31;
            draw.DrawRectangle(&r, frame, 0xE2B598);
        } else if (checked) {
            frame = 0xDCA683;
            draw.DrawRectangle(&r, frame, 0xEED3C1);
        } else {
            // The gradient runs over the same span as in PaintAll and is limited to the button's
            // rectangle; a gradient over the rectangle alone would stand out from its
            // surroundings.
            RECT all = {0, 2, Bitmap.Width, Bitmap.Height};
            draw.GradientFill(&all, LightColour, BackColour, TRUE, &r);
        }
    } else {
        COLORREF fill = checked ? (COLORREF)ToolbarCheckedColour(BackColour) : BackColour;
        // The frame's right and bottom edges go on the given coordinates:
        // one less keeps it inside the button's rectangle (the next button's
        // rectangle starts right behind it).
        RECT f = {r.left, r.top, r.right - 1, r.bottom - 1};
        draw.Draw3DFrame(&f, mode, TRUE, fill);
    }
    if (b.HasArrow()) {
        // Three lines, each a pixel shorter at both ends than the one above, form the arrow
        // pointing down. With Y 8 and icons of 16 pixels t is 16, and the lines lie at 15, 16 and
        // 17.
        int m = b.X + b.Width;
        int t = b.Y + (ImageSize + 5) / 2 - 2;
        draw.DrawLine(m - 3, t - 1, m + 2, t - 1, text);
        draw.DrawLine(m - 2, t, m + 1, t, text);
        draw.DrawLine(m - 1, t + 1, m, t + 1, text);
        if (b.Style & TBB_SPLIT) {
            if (GradientStyle) {
                if (frame != DRAW_NOCOLOR)
                    draw.DrawLine(m - 6, r.top, m - 6, r.bottom, frame);
            } else if (mode != 0) {
                draw.DrawLine(m - 6, r.top + 1, m - 6, r.bottom - 2, GetSysColor(COLOR_BTNSHADOW));
                draw.DrawLine(m - 5, r.top + 1, m - 5, r.bottom - 2, GetSysColor(COLOR_BTNHIGHLIGHT));
            }
        }
    }
    // Disabled wins over the other states, so a disabled button that is checked is still drawn
    // grey.
    int look = !enabled ? TOOLBAR_LOOK_GREY : (hot || checked) ? TOOLBAR_LOOK_DARK : TOOLBAR_LOOK_PLAIN;
    HIMAGELIST list = ImageList;
    DrawInLook(draw.hDC, b.X, b.Y, ImageSize, ImageSize, look, BackColour,
               [list, index](HDC dc, int x, int y) { ImageList_Draw(list, index, dc, x, y, ILD_TRANSPARENT); });
    if (b.ShowsText()) {
        HGDIOBJ old = Font ? SelectObject(draw.hDC, Font) : NULL;
        SIZE letter = {0, 0};
        GetTextExtentPoint32W(draw.hDC, L"X", 1, &letter);
        int oldmode = SetBkMode(draw.hDC, TRANSPARENT);
        UINT oldalign = SetTextAlign(draw.hDC, TA_BOTTOM | TA_LEFT);
        COLORREF oldcolour = SetTextColor(draw.hDC, text);
        // With TA_BOTTOM the y value is the lower edge of the text, and the sum centres it on the
        // icon: letters 14 high beside an icon of 16 at Y 8 end at 23 and begin at 9, around the
        // icon's middle at 16.
        TextOutW(draw.hDC, b.X + ImageSize + ImageSize / 4 - 1, b.Y + letter.cy / 2 + ImageSize / 2, b.Text.WStr(),
                 b.Text.Length());
        SetTextColor(draw.hDC, oldcolour);
        SetTextAlign(draw.hDC, oldalign);
        SetBkMode(draw.hDC, oldmode);
        if (old)
            SelectObject(draw.hDC, old);
    }
}

// Draws from back to front: background, gradient, edge lines, separators and finally the buttons,
// whose filled rectangles would be painted over in another order.
void NEWTOOLBAR::PaintAll(BOOL copy) {
    if (!hWnd)
        return;
    RECT client;
    ::GetClientRect(hWnd, &client);
    Bitmap.Resize(client.right, client.bottom);
    DRAW draw(Bitmap.hdcMem, 0, 0, client.right, client.bottom);
    draw.FillRect(&client, BackColour);
    if (GradientStyle) {
        RECT g = {0, 2, client.right, client.bottom};
        draw.GradientFill(&g, LightColour, BackColour, TRUE);
    }
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    draw.DrawLine(0, 1, client.right, 1, shadow);
    draw.DrawLine(0, 2, client.right, 2, light);
    draw.DrawLine(0, ImageSize + 13, client.right, ImageSize + 13, shadow);
    draw.DrawLine(0, ImageSize + 14, client.right, ImageSize + 14, light);
    for (int i = 0; i < ButtonCount; i++) {
        const TOOLBARBUTTON &b = Buttons[i];
        if (b.IsVisible() && !(b.State & TBB_CLIPPED) && (b.Style & TBB_SEPARATOR)) {
            // The separator lies 7 and 6 pixels left of the button, outside the rectangle that
            // starts at X - 4, so redrawing the button alone leaves it intact.
            draw.DrawLine(b.X - 7, 6, b.X - 7, ImageSize + 11, shadow);
            draw.DrawLine(b.X - 6, 6, b.X - 6, ImageSize + 11, light);
        }
    }
    for (int i = 0; i < ButtonCount; i++)
        DrawButton(draw, i);
    // WM_PAINT passes FALSE and copies the bitmap into its paint context itself.
    if (copy)
        Bitmap.CopyToWindow(0, 0);
}

void NEWTOOLBAR::RedrawButton(int index) {
    if (!hWnd)
        return;
    // Until the first paint the bitmap holds no usable picture, so the whole window is scheduled
    // for painting instead.
    if (!Painted || Bitmap.Width <= 0) {
        ::InvalidateRect(hWnd, NULL, FALSE);
        return;
    }
    // The button paints its whole rectangle (background included), so only
    // that rectangle changes, in the bitmap and on the screen.
    const TOOLBARBUTTON &b = Buttons[index];
    {
        DRAW draw(Bitmap.hdcMem, 0, 0, Bitmap.Width, Bitmap.Height);
        DrawButton(draw, index);
    }
    HDC dc = ::GetDC(hWnd);
    if (dc) {
        BitBlt(dc, b.X - 4, b.Y - 3, b.Width + 8, ImageSize + 5, Bitmap.hdcMem, b.X - 4, b.Y - 3, SRCCOPY);
        ::ReleaseDC(hWnd, dc);
    }
}

// ---- owner-drawn menus ------------------------------------------------------------------

void NEWTOOLBAR::AttachMenu(MENU *menu, int idmenu, int nosubclass) {
    pMenu = menu;
    // Without subclassing nothing here passes the owner's menu messages on; the owner then has to
    // give WM_MEASUREITEM and WM_DRAWITEM to OnMenuMessage itself.
    if (nosubclass)
        NoSubclass = 1;
    else
        SubclassOwner(::GetParent(hWnd), 1);
    // Comes after the subclassing because converted items need someone to measure and draw them,
    // which MenuImages asserts. With a menu number of 0 or -1 the items stay plain, while the menu
    // still supplies texts for buttons and tooltips.
    if (idmenu != 0 && idmenu != -1 && menu && menu->hMenu)
        MenuImages(menu->hMenu, idmenu);
}

int NEWTOOLBAR::SubclassOwner(HWND owner, int yes) {
    LogitPrint("NEWTOOLBAR::SubclassOwner hwndowner= %p, yesno= %d\n", (void *)owner, yes);
    WNDPROC current = (WNDPROC)GetWindowLongPtrA(owner, GWLP_WNDPROC);
    LogitPrint("NEWTOOLBAR::SubclassOwner currentproc= %p, OwnerSubProc= %p\n", (void *)current,
               (void *)&NEWTOOLBAR::OwnerSubProc);
    if (yes) {
        // An owner that already has this procedure is left alone; saving it once more would make
        // OwnerPrevWinProc point to OwnerSubProc itself and the calls would never end.
        if (current != &NEWTOOLBAR::OwnerSubProc) {
            HWND hwndtoolbar = FindWindowExA(owner, NULL, NEWTOOLBAR_CLASS, NULL);
            ARVASSERT(hwndtoolbar == this->Hwnd());
            // Entered before the procedure is exchanged, so that OwnerSubProc finds the toolbar
            // from its first message on.
            SetOwnedToolbar(owner, hwndtoolbar);
            OwnerPrevWinProc = (WNDPROC)SetWindowLongPtrA(owner, GWLP_WNDPROC, (LONG_PTR)&NEWTOOLBAR::OwnerSubProc);
            SetPropA(owner, kPrevProcProperty, (HANDLE)OwnerPrevWinProc);
        }
    } else if (OwnerPrevWinProc) {
        WNDPROC prevproc = (WNDPROC)SetWindowLongPtrA(owner, GWLP_WNDPROC, (LONG_PTR)OwnerPrevWinProc);
        RemovePropA(owner, kPrevProcProperty);
        SetOwnedToolbar(owner, NULL);
        LogitPrint("NEWTOOLBAR::SubclassOwner prevproc= %p, oursubproc= %p\n", (void *)prevproc,
                   (void *)&NEWTOOLBAR::OwnerSubProc);
        if (prevproc != &NEWTOOLBAR::OwnerSubProc)
            LogitPrint("NEWTOOLBAR::SubclassOwner WARNING! prevproc!=oursubproc\n");
        // Marks the owner as no longer subclassed, so a second call with yes 0 changes nothing.
        OwnerPrevWinProc = NULL;
    }
    LogitPrint("NEWTOOLBAR::SubclassOwner returns ok= %d\n", 1);
    return 1;
}

// Runs for the owner's messages, finds the toolbar object through the table and offers it the menu
// messages first. A result of 0 means the message was not for the toolbar, and it goes on to the
// owner's previous procedure like the others.
LRESULT CALLBACK NEWTOOLBAR::OwnerSubProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    HWND hwndtoolbar = OwnedToolbar(hwnd);
    NEWTOOLBAR *This = hwndtoolbar ? static_cast<NEWTOOLBAR *>(BASEWINDOW::FromHandle(hwndtoolbar)) : NULL;
    if (!This || !This->OwnerPrevWinProc) {
        // The toolbar window is gone (the owner is being destroyed): the
        // messages go on to the owner's own procedure.
        WNDPROC prev = (WNDPROC)GetPropA(hwnd, kPrevProcProperty);
        // The last message a window gets: the table entry and the property are given up and the
        // previous procedure put back. It was read from the property beforehand, so this message
        // can still be passed to it.
        if (msg == WM_NCDESTROY) {
            SetOwnedToolbar(hwnd, NULL);
            RemovePropA(hwnd, kPrevProcProperty);
            if (prev)
                SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)prev);
        }
        return prev ? CallWindowProcA(prev, hwnd, msg, wparam, lparam) : DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    if (msg == WM_DRAWITEM || msg == WM_MEASUREITEM || msg == WM_MENUCHAR) {
        LRESULT result = This->OnMenuMessage(hwnd, msg, wparam, lparam);
        if (result)
            return result;
    }
    return CallWindowProcA(This->OwnerPrevWinProc, hwnd, msg, wparam, lparam);
}

// The key must be built exactly as in ConvertMenu. Menu number 2 and command 100 give 2 * 65536 +
// 100, thus "131172". For an unknown key *found is FALSE and the text a placeholder, and the
// callers return 0 so that the item is left to the owner.
WSTRING NEWTOOLBAR::LookupMenuText(ULONG_PTR data, BOOL *found) {
    char key[24];
    SafeSnprintf(key, sizeof(key), "%lu", (unsigned long)data);
    const STRING *value = gToolbarMenuTexts.Exists(key) ? gToolbarMenuTexts.Get(key) : NULL;
    WSTRING text;
    if (value && value->Buffer) {
        text.FromUtf8(value->Buffer, value->StrLen);
        *found = TRUE;
    } else {
        text = WSTRING(u"** menuitem not found **");
        *found = FALSE;
        LogitLevel(4, "NEWTOOLBAR::MenuItemMessage: %s, returning %ls\n",
                   (STRING("GetMenuString failed for ") + key).Buffer, text.WStr());
    }
    return text;
}

int NEWTOOLBAR::MenuImages(HMENU menu, int idmenu) {
    ARVASSERT(this->OwnerPrevWinProc || this->NoSubclass);
    return ConvertMenu(menu, idmenu);
}

// Converts the items in place and calls itself for submenus. The entry that opens a submenu keeps
// its plain text. The first failure ends the work at all levels; items converted before it stay
// converted.
int NEWTOOLBAR::ConvertMenu(HMENU menu, int idmenu) {
    LogitLevel(4, "NEWTOOLBAR::MenuImages(hmenu= %p, idmenu= %d)\n", (void *)menu, idmenu);
    int ok = 1;
    int count = GetMenuItemCount(menu);
    for (int pos = 0; pos < count && ok; pos++) {
        // The texts are read and compared in UTF-16, whatever the system's code page.
        wchar_t text[256];
        text[0] = 0;
        MENUITEMINFOW info;
        memset(&info, 0, sizeof(info));
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU | MIIM_DATA;
        info.dwTypeData = text;
        info.cch = 256;
        if (!GetMenuItemInfoW(menu, (UINT)pos, TRUE, &info))
            continue;
        text[255] = 0;
        if (info.hSubMenu) {
            ok = ConvertMenu(info.hSubMenu, idmenu);
            continue;
        }
        // Separators and bitmaps have no text to draw. Skipping owner-drawn items also means that
        // a second run over the same menu leaves the converted ones as they are.
        if (info.fType & (MFT_SEPARATOR | MFT_OWNERDRAW | MFT_BITMAP))
            continue;
        int id = (int)info.wID;
        ULONG_PTR data = ((ULONG_PTR)(unsigned)idmenu << 16) | ((unsigned)id & 0xFFFF);
        STRING utf8 = WSTRING(text).ToUtf8();
        LogitLevel(4, "NEWTOOLBAR::MenuImages convert item %d %s\n", id, utf8.Buffer ? utf8.Buffer : "");
        MENUITEMINFOW change;
        memset(&change, 0, sizeof(change));
        change.cbSize = sizeof(change);
        // The text is not part of the change; type and data are replaced, and the text is read
        // back below.
        change.fMask = MIIM_FTYPE | MIIM_DATA;
        change.fType = (info.fType & ~MFT_STRING) | MFT_OWNERDRAW;
        change.dwItemData = data;
        BOOL done = SetMenuItemInfoW(menu, (UINT)pos, TRUE, &change);
        ARVASSERTINFO(done, "id %d, menu %d, position %d, text %s", id, idmenu, pos, utf8.Buffer);
        if (!done) {
            ok = 0;
            break;
        }
        wchar_t back[256];
        back[0] = 0;
        // Buttons and tooltips go on reading their texts from the menu, so the conversion counts
        // only if the system still returns the same text for the item.
        int n = GetMenuStringW(menu, (UINT)id, back, 256, MF_BYCOMMAND);
        if (n <= 0 || wcscmp(back, text) != 0) {
            // The system keeps no text of owner-drawn items: the item goes back to plain.
            MENUITEMINFOW plain;
            memset(&plain, 0, sizeof(plain));
            plain.cbSize = sizeof(plain);
            plain.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_STRING;
            plain.fType = info.fType & ~MFT_OWNERDRAW;
            plain.dwItemData = 0;
            plain.dwTypeData = text;
            BOOL restored = SetMenuItemInfoW(menu, (UINT)pos, TRUE, &plain);
            ARVASSERTINFO(restored, "id %d, menu %d, position %d", id, idmenu, pos);
            ok = 0;
            break;
        }
        char key[24];
        SafeSnprintf(key, sizeof(key), "%lu", (unsigned long)data);
        // Stored last, after the item has passed the check; OnMenuMessage needs this entry to
        // recognise the item.
        gToolbarMenuTexts[key] = utf8;
    }
    LogitLevel(4, "NEWTOOLBAR::MenuImages(hmenu= %p, idmenu= %d) returns ok= %d\n", (void *)menu, idmenu, ok);
    return ok;
}

// Returns 0 for what is not the toolbar's: owner-drawn controls other than menus, and menu items
// whose data has no stored text. The owner can then handle those itself.
LRESULT NEWTOOLBAR::OnMenuMessage(HWND owner, UINT msg, WPARAM wparam, LPARAM lparam) {
    (void)wparam;
    if (msg == WM_DRAWITEM) {
        DRAWITEMSTRUCT *item = (DRAWITEMSTRUCT *)lparam;
        if (!item || item->CtlType != ODT_MENU)
            return 0;
        BOOL found;
        LookupMenuText(item->itemData, &found);
        if (!found)
            return 0;
        return MenuItemDrawing(owner, item->hDC, &item->rcItem, (int)item->itemID, item->itemData,
                               item->itemState);
    }
    if (msg == WM_MEASUREITEM) {
        MEASUREITEMSTRUCT *item = (MEASUREITEMSTRUCT *)lparam;
        if (!item || item->CtlType != ODT_MENU)
            return 0;
        BOOL found;
        WSTRING text = LookupMenuText(item->itemData, &found);
        if (!found)
            return 0;
        WSTRING label, shortcut;
        MenuItemParts(text, label, shortcut);
        // The same font as in MenuItemDrawing, created for this one measurement and deleted
        // afterwards.
        HFONT font = MenuFont();
        HDC dc = ::GetDC(owner);
        HGDIOBJ old = font ? SelectObject(dc, font) : NULL;
        SIZE l = {0, 0}, s = {0, 0};
        GetTextExtentPoint32W(dc, label.IsEmpty() ? L"" : label.WStr(), label.Length(), &l);
        if (label.IsEmpty()) {
            // An empty label still has the font's height.
            SIZE x = {0, 0};
            GetTextExtentPoint32W(dc, L"X", 1, &x);
            l.cy = x.cy;
        }
        // The tab decides, not the text behind it: a label ending in a tab counts as having a
        // shortcut, with width 0.
        BOOL hasshortcut = text.Pos(L"\t") >= 0;
        if (hasshortcut && shortcut.NotEmpty())
            GetTextExtentPoint32W(dc, shortcut.WStr(), shortcut.Length(), &s);
        if (old)
            SelectObject(dc, old);
        ::ReleaseDC(owner, dc);
        if (font)
            DeleteObject(font);
        item->itemWidth = (UINT)MenuItemWidth(l.cx, hasshortcut, s.cx);
        item->itemHeight = (UINT)MenuItemHeight(l.cy);
        return 1;
    }
    return 0;
}

int NEWTOOLBAR::MenuItemDrawing(HWND owner, HDC dc, const RECT *rect, int id, ULONG_PTR data, UINT state) {
    (void)owner;
    LogitLevel(4, "NEWTOOLBAR::MenuItemDrawing id= %d , state= %d\n", id, (int)state);
    BOOL disabled = (state & (ODS_GRAYED | ODS_DISABLED)) != 0;
    BOOL selected = (state & ODS_SELECTED) != 0;
    BOOL checked = (state & ODS_CHECKED) != 0;
    // Hidden buttons are found too. An icon of 0 stands for an item without a picture.
    int button = FindButton(id);
    int icon = button >= 0 ? Buttons[button].IconId : 0;

    COLORREF menucolour = GetSysColor(COLOR_MENU);
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF textcolour, background;
    if (selected) {
        textcolour = GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_HIGHLIGHTTEXT);
        background = highlight;
    } else {
        // For a disabled item this is the light colour of the first pass; the grey text goes over
        // it in the second.
        textcolour = GetSysColor(disabled ? COLOR_BTNHIGHLIGHT : COLOR_MENUTEXT);
        background = menucolour;
    }
    COLORREF highlightmix = (COLORREF)ToolbarAverageColour(highlight, GetSysColor(COLOR_HIGHLIGHTTEXT));
    // When the menu has the toolbar's colour, a checked item gets a sunken frame and a lighter
    // box; otherwise the box colour alone has to show the check.
    BOOL menuisback = menucolour == BackColour;
    COLORREF boxcolour;
    if (selected)
        boxcolour = highlightmix;
    else if (checked && menuisback)
        boxcolour = (COLORREF)ToolbarThirdColour(menucolour, GetSysColor(COLOR_BTNHIGHLIGHT));
    else if (checked && icon)
        boxcolour = highlightmix;
    else
        boxcolour = menucolour;

    BOOL found;
    WSTRING text = LookupMenuText(data, &found);
    if (!found)
        return 0;
    LogitLevel(4, "NEWTOOLBAR::MenuItemMessage: %s returning %ls\n", "", text.WStr());

    // The matching RestoreDC also takes the menu font out of the context, which has to happen
    // before the font can be deleted.
    int savedc = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    HFONT font = MenuFont();
    if (font)
        SelectObject(dc, font);
    DRAW draw(dc, rect->left, rect->top, rect->right, rect->bottom);
    draw.FillRect(rect, menucolour);

    // The label and the shortcut keep their "&" for the underline.
    WSTRING label(u""), shortcut(u"");
    int tab = text.Pos(L"\t");
    if (tab >= 0) {
        label = text.Mid(0, tab);
        shortcut = text.Mid(tab + 1);
    } else {
        label = text;
    }
    BOOL iconcolumn = icon != 0 || checked;
    // A disabled item that is not selected is written twice, for an engraved look: first light, at
    // 23 pixels from the left edge, then grey, one pixel further left and up. On the highlight a
    // single grey text is enough.
    int passes = disabled && !selected ? 2 : 1;
    for (int i = 0; i < passes; i++) {
        RECT tr = {rect->left + 23 - i, rect->top + 2 - i, rect->right - 16 - i, rect->bottom + 1 - i};
        if (i == 0 && selected) {
            RECT hr = *rect;
            // The highlight begins right of the box, which is filled separately below.
            if (iconcolumn)
                hr.left = rect->left + 19;
            draw.FillRect(&hr, background);
        }
        SetTextColor(dc, i == 1 ? GetSysColor(COLOR_GRAYTEXT) : textcolour);
        if (label.NotEmpty())
            DrawTextW(dc, label.WStr(), label.Length(), &tr, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
        if (shortcut.NotEmpty())
            DrawTextW(dc, shortcut.WStr(), shortcut.Length(), &tr, DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
    }

    if (iconcolumn) {
        int height = rect->bottom - rect->top;
        int a = rect->top + (height - 16) / 2;
        // The box surrounds a 16-pixel picture centred in the row. For a row 22 high starting at
        // 0, a is 3 and the box reaches from 2 to 21.
        RECT box = {rect->left + 1, a - 1, rect->left + 19, a + 18};
        if (checked && menuisback) {
            draw.Draw3DFrame(&box, -1, FALSE, DRAW_NOCOLOR);
            OffsetRect(&box, 1, 1);
        }
        draw.FillRect(&box, boxcolour);
        int look = disabled ? TOOLBAR_LOOK_GREY : selected ? TOOLBAR_LOOK_DARK : TOOLBAR_LOOK_PLAIN;
        if (icon) {
            // Menu icons are 16 pixels whatever size the toolbar uses, so they are loaded from the
            // resources and not taken from the image list. DrawInLook has finished with the icon
            // when it returns, so it can be destroyed right after.
            HICON hicon = LoadIconSized(icon, 16);
            if (hicon) {
                DrawInLook(dc, rect->left + 2, a, 16, 16, look, boxcolour, [hicon](HDC target, int x, int y) {
                    DrawIconEx(target, x, y, hicon, 16, 16, 0, NULL, DI_NORMAL);
                });
                DestroyIcon(hicon);
            }
        } else {
            // Checked items without an icon show the system's check mark; OBM_CHECK is available
            // because OEMRESOURCE is defined before the Windows headers.
            HBITMAP check = LoadBitmapA(NULL, MAKEINTRESOURCEA(OBM_CHECK));
            if (check) {
                BITMAP bm;
                GetObjectA(check, sizeof(bm), &bm);
                int cw = GetSystemMetrics(SM_CXMENUCHECK), ch = GetSystemMetrics(SM_CYMENUCHECK);
                if (cw > 16)
                    cw = 16;
                if (ch > 16)
                    ch = 16;
                COLORREF ink = GetSysColor(COLOR_MENUTEXT);
                COLORREF paper = boxcolour;
                DrawInLook(dc, rect->left + 2, a, 16, 16, look, boxcolour,
                           [&](HDC target, int x, int y) {
                               HDC src = CreateCompatibleDC(target);
                               HGDIOBJ old = SelectObject(src, check);
                               // The check mark has one bit per pixel, and the two colours decide
                               // how it is copied. The paper equals the background given to
                               // DrawInLook, which can therefore tell the mark from its
                               // surroundings.
                               COLORREF t = SetTextColor(target, ink), k = SetBkColor(target, paper);
                               StretchBlt(target, x + (16 - cw) / 2 + 1, y + (16 - ch) / 2, cw, ch, src, 0, 0,
                                          bm.bmWidth, bm.bmHeight, SRCCOPY);
                               SetTextColor(target, t);
                               SetBkColor(target, k);
                               SelectObject(src, old);
                               DeleteDC(src);
                           });
                DeleteObject(check);
            }
        }
    }
    RestoreDC(dc, savedc);
    if (font)
        DeleteObject(font);
    LogitLevel(4, "NEWTOOLBAR::MenuItemDrawing done\n");
    return 1;
}
