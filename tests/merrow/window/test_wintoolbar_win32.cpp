// The self-drawn toolbar and the owner-drawn menus on real windows: the
// layout while the owner narrows and widens, clicks, radio groups, the
// drop-down notification and its guard, tooltips, the icon size in the
// registry, the pixels of the button looks in the toolbar's memory bitmap,
// the menu conversion, measuring and drawing, and the owner's subclass
// chain. The arithmetic alone is in test_toolbarlayout.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "guitest.h"
#include "iconcounter.h"
#include "logcapture.h"
#include "merrow/base/hash.h"
#include "merrow/base/osys.h"
#include "merrow/window/wincontrols.h"
#include "merrow/window/window.h"
#include "merrow/window/wintoolbar.h"
#include "toolbarres.h"

namespace {

// The bar's child window id. It comes back as idFrom in the drop-down notification and ends the
// name of the registry key, so KeyPath builds "...\Toolbar2003" from it.
const int kBarId = 2003;

typedef PROBE<WINDOW> PROBEWINDOW;

// The tolerance is inclusive and holds per channel, so 0 asks for an exact match of red, green and
// blue while the top byte of the COLORREF is ignored. With the default of 3, 0xEED2C1 and 0xEED3C1
// count as the same colour, since only green differs and by 1. The result is an int so that
// CANVAS::Count can add it up.
int Near(COLORREF a, COLORREF b, int tolerance = 3) {
    return abs((int)GetRValue(a) - (int)GetRValue(b)) <= tolerance &&
           abs((int)GetGValue(a) - (int)GetGValue(b)) <= tolerance &&
           abs((int)GetBValue(a) - (int)GetBValue(b)) <= tolerance;
}

// A COLORREF keeps red in its lowest byte, so the digits read blue, green, red: RGB(0xE0, 0x20,
// 0x20) comes out as "2020E0".
std::string Hex(COLORREF c) {
    char b[16];
    snprintf(b, sizeof(b), "%06lX", (unsigned long)c);
    return b;
}

// Each unit outside ASCII becomes one '?', so the result keeps the length of the source but cannot
// tell two such letters apart. Tests that care about those letters compare the wide text or the
// UTF-8 bytes instead.
std::string Narrow(const WSTRING &w) {
    std::string s;
    for (int i = 0; i < w.Length(); i++)
        s += w.Units()[i] < 128 ? (char)w.Units()[i] : '?';
    return s;
}

// What a probe owner saw: drop-down notifications and the tooltip questions
// it answered.
struct OWNERPROBE {
    // Copies of the structures, because the one behind lparam is only valid while the notification
    // is being sent. The pointers inside a copy must not be followed later.
    std::vector<NMTOOLBARA> DropDowns;
    int TooltipQuestions = 0;
    const char *TooltipAnswer = NULL;   // NULL: answers 0
    WNDPROC Original = NULL;
    HWND Hwnd = NULL;

    // A window procedure gets no pointer to the probe, so it finds it here. That allows one
    // attached probe at a time, and Current has to stay set for as long as Proc is installed,
    // because Proc reads Original through it.
    static OWNERPROBE *Current;
    // Answers the two notification codes itself and hands the rest to the procedure that was there
    // before. An answered notification does not reach the owner's own handlers, so it leaves no
    // trace in the fixture's log.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        OWNERPROBE *p = Current;
        if (msg == WM_NOTIFY && p) {
            NMHDR *h = (NMHDR *)lparam;
            if (h->code == TBN_DROPDOWN) {
                p->DropDowns.push_back(*(NMTOOLBARA *)lparam);
                return TBDDRET_DEFAULT;
            }
            if (h->code == TTN_GETDISPINFOA) {
                p->TooltipQuestions++;
                if (!p->TooltipAnswer)
                    return 0;
                // szText holds 80 characters. lstrcpynA counts the terminator in its limit, so at
                // most 79 characters of the answer arrive and the text is always closed.
                lstrcpynA(((NMTTDISPINFOA *)lparam)->szText, p->TooltipAnswer, 80);
                return 1;
            }
        }
        return CallWindowProcA(p->Original, hwnd, msg, wparam, lparam);
    }
    // Current is set before the procedure is exchanged, so the first message that reaches Proc
    // already finds its probe.
    void Attach(HWND hwnd) {
        Current = this;
        Hwnd = hwnd;
        Original = (WNDPROC)SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)&Proc);
    }
    // Does nothing to a window when no probe was attached, which lets TearDown call it after every
    // test. The old procedure goes back before Current is cleared, because Proc needs Current to
    // pass messages on. It writes Original back without looking at what is installed now, so the
    // probe must be the topmost subclass at that moment.
    void Detach() {
        if (Hwnd && Original)
            SetWindowLongPtrA(Hwnd, GWLP_WNDPROC, (LONG_PTR)Original);
        Hwnd = NULL;
        Current = NULL;
    }
};
OWNERPROBE *OWNERPROBE::Current = NULL;

// Gives a test a real, shown owner window with a menu bar and leaves the toolbar to MakeBar, so
// that a test can first choose the Windows version or the stored icon size. Input is mostly sent
// straight to the bar's window procedure, while posted results wait in the queue until a drain.
class Toolbar : public GUITEST {
protected:
    // The order matters at the end: the stored icon size is deleted so that the first bar falls
    // back on its preferSmall argument, and the log is cleared last so that the messages of
    // creating and showing the owner are not taken for the test's own.
    void SetUp() override {
        GUITEST::SetUp();
        Owner.reset(new PROBEWINDOW(&Log, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, "Ondel toolbar tests", 40, 40, 600,
                                    320, (HWND)NULL, 0, 0, "OndelToolbarTestOwner", (HCURSOR)NULL));
        ASSERT_TRUE(Owner->hWnd);
        Bar = LoadMenuA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDM_TB_BAR));
        ASSERT_TRUE(Bar);
        // A menu assigned to a window is destroyed together with it, which is why the fixture has
        // no DestroyMenu for Bar. A test that takes the menu off the owner has to put it back.
        SetMenu(Owner->hWnd, Bar);
        Owner->Show(SW_SHOWNORMAL);
        Owner->SetForeground(0);
        DrainMessages();
        ClearSmallSymbols();
        Log.Clear();
    }
    // The bar goes first, while the owner's window still exists, because its destruction puts back
    // the window procedure it replaced there. The probe follows, then the owner. The Windows
    // version is set through a static call, so the 2 or 3 that a painting test chose is taken back
    // here rather than left for later tests.
    void TearDown() override {
        Tb.reset();
        Probe.Detach();
        Owner.reset();
        OSYS::SetWindowsVersion(OSYS_WINDOWSVERSION_SYSTEM);
        GUITEST::TearDown();
    }

    // The product name comes from string resource 10002 of the test program, so the key follows
    // that resource. The string has to exist, since its buffer goes into a std::string without a
    // check.
    static std::string KeyPath() {
        STRING product;
        OSYS::GetStringFromResource(product, 10002);
        return std::string(product.Buffer) + "\\Toolbar" + std::to_string(kBarId);
    }
    static void ClearSmallSymbols() {
        REGISTRY reg(KeyPath().c_str());
        reg.DeleteValue("SmallSymbols");
    }
    static std::string SmallSymbols() {
        REGISTRY reg(KeyPath().c_str());
        STRING v;
        if (!reg.ReadString("SmallSymbols", v) || !v.Buffer)
            return "<none>";
        return std::string(v.Buffer);
    }

    // The new bar is built before reset destroys the old one. Tests that make a second bar
    // therefore call Tb.reset() first; otherwise two bars with the same id would share the owner
    // and the registry value for a moment. The bar gets only a raw pointer to the menu wrapper,
    // which the fixture keeps alive.
    void MakeBar(int smallsize = 16, int largesize = 24, int prefersmall = 1) {
        Tb.reset(new NEWTOOLBAR(Owner->hWnd, kBarId, smallsize, largesize, prefersmall));
        ASSERT_TRUE(Tb->hWnd);
        Menu.reset(new MENU(Bar));
        Tb->pMenu = Menu.get();
        Tb->Resize(0);
    }
    // Client width of the owner.
    void OwnerWidth(int width) {
        RECT w, c;
        GetWindowRect(Owner->hWnd, &w);
        GetClientRect(Owner->hWnd, &c);
        // A client rectangle starts at 0, so c.right is the client width and the difference is
        // what the two side borders take. For example, a window 600 wide with a client width of
        // 584 gives 16, and asking for 560 then sets the window to 576. The bar is laid out again
        // right after, so callers can read positions at once.
        int frame = (w.right - w.left) - c.right;
        SetWindowPos(Owner->hWnd, NULL, 0, 0, width + frame, w.bottom - w.top, SWP_NOMOVE | SWP_NOZORDER);
        Tb->Resize(0);
    }
    // FindButton gives -1 for an unknown id, so only ids already added to the bar may be passed.
    // The reference points into the bar's own records: it shows later changes of state and
    // position, but is dead once the bar is reset.
    const TOOLBARBUTTON &B(int id) { return Tb->Buttons[Tb->FindButton(id)]; }
    // The point is in client coordinates of the bar and uses the icon's height, not the bar's.
    // With 16 pixel icons and a button at Y 8 the click lands at y 16. A hidden button at Y -100
    // gives -92, which is outside the client area.
    LPARAM Centre(int id) {
        const TOOLBARBUTTON &b = B(id);
        return MAKELPARAM(b.X + b.Width / 2, b.Y + Tb->ImageSize / 2);
    }
    // Both messages are sent, not posted, so the bar has handled the whole click when this
    // returns, and the real mouse pointer is not involved. The WM_COMMAND that follows from a
    // click is posted, so it shows up only after a drain.
    void Click(LPARAM at) {
        SendMessageA(Tb->hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(Tb->hWnd, WM_LBUTTONUP, 0, at);
    }
    // Commands are posted, so the queue is served first. The log is emptied afterwards, so a call
    // returns what came in since the previous one, and a call whose result is dropped just
    // discards what the setup caused.
    std::vector<std::string> Commands() {
        DrainMessages();
        std::vector<std::string> c = Log.Only("OnCommand");
        Log.Clear();
        return c;
    }

    // Declared before Owner, which holds a pointer to it: members are destroyed in reverse order,
    // so the log outlives a window that is still there when the fixture ends.
    SEQUENCE Log;
    std::unique_ptr<PROBEWINDOW> Owner;
    std::unique_ptr<NEWTOOLBAR> Tb;
    // Lent to the bar as a raw pointer through pMenu and AttachMenu, so it must live as long as
    // the bar uses it. TearDown resets the bar while this is still alive.
    std::unique_ptr<MENU> Menu;
    HMENU Bar = NULL;
    OWNERPROBE Probe;
};

} // namespace

// ---- layout --------------------------------------------------------------------------------

TEST_F(Toolbar, LayoutDropsTextsFromTheRightWhileTheOwnerNarrows) {
    MakeBar();
    OwnerWidth(560);
    ASSERT_EQ(0, Tb->AddButton(IDM_TB_OPEN, TBB_SHOWTEXT, IDI_TB_RED, NULL));
    ASSERT_EQ(1, Tb->AddButton(IDM_TB_SAVE, TBB_SHOWTEXT | TBB_SEPARATOR, IDI_TB_GREEN, NULL));
    ASSERT_EQ(2, Tb->AddButton(IDM_TB_DIAL, TBB_SHOWTEXT | TBB_DROPDOWN, IDI_TB_BLUE, NULL));
    // Style 0x2000 makes a button without a place on the bar. It keeps its record and its tool, as
    // the count of four tools below shows, and its icon can still be used for the menu item with
    // the same command.
    ASSERT_EQ(3, Tb->AddButton(IDM_TB_PLAIN, 0x2000, IDI_TB_RED, NULL));
    // The label is made from the menu text: the ampersand, the dots and the shortcut after the tab
    // go, and one space is added. "&Open\tCtrl+O" becomes "Open " and "&Save..." becomes "Save ".
    EXPECT_EQ("Open ", Narrow(B(IDM_TB_OPEN).Text));
    EXPECT_EQ("Save ", Narrow(B(IDM_TB_SAVE).Text));
    EXPECT_EQ("Dial ", Narrow(B(IDM_TB_DIAL).Text));
    // The first button always has the separator before it.
    EXPECT_TRUE(B(IDM_TB_OPEN).Style & TBB_SEPARATOR);
    EXPECT_EQ(8, B(IDM_TB_OPEN).X);
    EXPECT_EQ(-100, B(IDM_TB_PLAIN).Y) << "hidden";
    EXPECT_EQ(16 + 18, Tb->GetWindowSize().cy);

    // The widths come from the toolbar font's extents.
    HDC dc = GetDC(Tb->hWnd);
    // Extents depend on the font selected in the DC, and a fresh DC holds the system font. Without
    // this line the expected widths would be those of another font.
    HGDIOBJ old = SelectObject(dc, Tb->Font);
    auto extent = [&](const wchar_t *t) {
        SIZE s;
        GetTextExtentPoint32W(dc, t, (int)wcslen(t), &s);
        return (int)s.cx;
    };
    // A button with text is as wide as its icon, its text and 6 more pixels, and a drop-down
    // button takes 4 more for the arrow. With a text extent of 30 that is 52 for Open, and 56 for
    // a drop-down button.
    int open = 16 + extent(L"Open ") + 6, save = 16 + extent(L"Save ") + 6, dial = 16 + extent(L"Dial ") + 6 + 4;
    SelectObject(dc, old);
    ReleaseDC(Tb->hWnd, dc);
    EXPECT_EQ(open, B(IDM_TB_OPEN).Width);
    // After the first button come 8 pixels of ordinary gap and 8 more for the separator that Save
    // asks for. If Open is 52 wide, Save starts at 8 + 52 + 8 + 8 = 76.
    EXPECT_EQ(8 + open + 8 + 8, B(IDM_TB_SAVE).X);
    EXPECT_EQ(dial, B(IDM_TB_DIAL).Width);
    // The smallest client width at which all three texts still fit, with 9 pixels kept free after
    // the last button. The checks below rely on this being exact: at this width all texts show,
    // and one pixel less costs the last one.
    int end = B(IDM_TB_DIAL).X + dial + 9;

    // The tool rectangles follow the layout.
    TOOLINFOA tool = {};
    // The size without the last member of the structure. Common controls before version 6 refuse
    // the full size, and the call would then fail for a reason that has nothing to do with the
    // layout.
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = Tb->hWnd;
    tool.uId = IDM_TB_SAVE;
    ASSERT_TRUE(SendMessageA(Tb->Tooltip, TTM_GETTOOLINFOA, 0, (LPARAM)&tool));
    // A tool covers its button and 2 pixels around it. With the icon at y 8 and 16 pixels high,
    // that is from 6 to 26, and sideways from X - 2 to X + width + 2.
    EXPECT_EQ(B(IDM_TB_SAVE).X - 2, tool.rect.left);
    EXPECT_EQ(6, tool.rect.top);
    EXPECT_EQ(B(IDM_TB_SAVE).X + save + 2, tool.rect.right);
    EXPECT_EQ(8 + 16 + 2, tool.rect.bottom);
    EXPECT_EQ(4, (int)SendMessageA(Tb->Tooltip, TTM_GETTOOLCOUNT, 0, 0));

    auto extentafter = [&](const wchar_t *t) {
        HDC d = GetDC(Tb->hWnd);
        HGDIOBJ o = SelectObject(d, Tb->Font);
        SIZE sz;
        GetTextExtentPoint32W(d, t, (int)wcslen(t), &sz);
        SelectObject(d, o);
        ReleaseDC(Tb->hWnd, d);
        return (int)sz.cx;
    };
    // One letter per button from left to right, so "TT-" says that only the rightmost text is
    // gone.
    auto shown = [&] {
        std::string s;
        for (int id : {IDM_TB_OPEN, IDM_TB_SAVE, IDM_TB_DIAL})
            s += B(id).ShowsText() ? 'T' : '-';
        return s;
    };
    OwnerWidth(end);
    EXPECT_EQ("TTT", shown());
    OwnerWidth(end - 1);
    EXPECT_EQ("TT-", shown());
    // Dropping the Dial text frees just the width of that text. Ten pixels less than that is too
    // narrow even for the row with Open and Save in full, so the text of Save goes next.
    OwnerWidth(end - extentafter(L"Dial ") - 10);
    EXPECT_EQ("T--", shown());
    // Narrower than the owner can be made: the toolbar alone.
    SetWindowPos(Tb->hWnd, NULL, 0, 0, 60, 16 + 18, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ("---", shown());
    // Even without texts the row does not fit into 60 pixels, so the last button is clipped.
    // Unlike a hidden button it keeps its X, which is why only the state flag and not the position
    // tells the two apart.
    EXPECT_TRUE(B(IDM_TB_DIAL).State & TBB_CLIPPED);
    EXPECT_FALSE(B(IDM_TB_OPEN).State & TBB_CLIPPED);
    int clippedx = B(IDM_TB_DIAL).X;
    EXPECT_GT(clippedx, B(IDM_TB_SAVE).X) << "a clipped button keeps its place";
    // A clipped button cannot be clicked.
    Click(Centre(IDM_TB_DIAL));
    EXPECT_TRUE(Commands().empty());
    // Widening brings every text back.
    OwnerWidth(560);
    EXPECT_EQ("TTT", shown());
    SaveScreenshot(Owner->hWnd, "toolbar_texts");

    // Labels set later: 8-bit in the system code page, UTF-16, from another menu.
    EXPECT_EQ(1, Tb->SetButtonText8(IDM_TB_SAVE, STRING("Sa&ve as...\tF12")));
    EXPECT_EQ("Save as ", Narrow(B(IDM_TB_SAVE).Text));
    EXPECT_EQ(1, Tb->SetButtonText(IDM_TB_SAVE, L"&Keep"));
    EXPECT_EQ("Keep ", Narrow(B(IDM_TB_SAVE).Text));
    MENU context(IDM_TB_CONTEXT, GetModuleHandleA(NULL));
    MENU popup(GetSubMenu(context.hMenu, 0));
    EXPECT_EQ(1, Tb->SetButtonTextFromMenu(IDM_TB_OPEN, &popup));
    EXPECT_EQ("Open here ", Narrow(B(IDM_TB_OPEN).Text));
    EXPECT_EQ(0, Tb->SetButtonText(9999, L"x"));
    EXPECT_EQ(0, Tb->SetButtonText8(9999, STRING("x")));
    EXPECT_EQ(0, Tb->SetButtonTextFromMenu(9999, NULL));
    // The first button is now 16 + the new text + 6 pixels wide, and the 8 + 8 pixels of gap and
    // separator after it stay. The position of the second button thus proves that a new label
    // moves its neighbours.
    EXPECT_EQ(8 + 16 + extentafter(L"Open here ") + 6 + 8 + 8, B(IDM_TB_SAVE).X) << "laid out again";
}

// Takes a full snapshot of a bar filled by AddButton in a loop and compares it with one of a bar
// filled by a single AddButtons call. The snapshot is a list of strings, so a difference shows up
// in the failure text as the button, tool or image it concerns.
TEST_F(Toolbar, ButtonsAddedTogetherAreTheButtonsAddedOneByOne) {
    // Styles of every kind, the menu's texts, and an icon that is missing.
    const NEWTOOLBAR::BUTTONSPEC specs[] = {
        {IDM_TB_OPEN, TBB_SHOWTEXT, IDI_TB_RED},
        {IDM_TB_SAVE, TBB_SHOWTEXT | TBB_SEPARATOR | TBB_CHECK, IDI_TB_GREEN},
        {IDM_TB_DIAL, TBB_SHOWTEXT | TBB_DROPDOWN, IDI_TB_BLUE},
        {IDM_TB_PLAIN, TBB_SPLIT, 12345},
        {IDM_TB_GREY, 0x2000, IDI_TB_RED},
    };
    const int n = (int)(sizeof(specs) / sizeof(specs[0]));
    // What a bar shows: every button's record, its tool, and the images.
    auto state = [&] {
        std::vector<std::string> all;
        for (int i = 0; i < Tb->ButtonCount; i++) {
            const TOOLBARBUTTON &b = Tb->Buttons[i];
            TOOLINFOA tool = {};
            tool.cbSize = TTTOOLINFOA_V2_SIZE;
            tool.hwnd = Tb->hWnd;
            tool.uId = (UINT_PTR)b.CommandId;
            // Also asked for the hidden button, so a tool that only one of the two ways registers
            // is noticed as "none" against a pair of numbers.
            BOOL hastool = (BOOL)SendMessageA(Tb->Tooltip, TTM_GETTOOLINFOA, 0, (LPARAM)&tool);
            all.push_back(std::to_string(b.CommandId) + " state " + std::to_string(b.State) + " style " +
                          std::to_string(b.Style) + " text flags " + std::to_string(b.TextFlags) + " at " +
                          std::to_string(b.X) + "," + std::to_string(b.Y) + " width " + std::to_string(b.Width) +
                          " icon " + std::to_string(b.IconId) + " \"" + Narrow(b.Text) + "\" tool " +
                          (hastool ? std::to_string(tool.rect.left) + "-" + std::to_string(tool.rect.right) : "none"));
        }
        all.push_back("tools " + std::to_string((int)SendMessageA(Tb->Tooltip, TTM_GETTOOLCOUNT, 0, 0)));
        // -1 for a bar without an image list, which differs from an empty list with 0 and keeps
        // the loop below from running.
        int images = Tb->ImageList ? ImageList_GetImageCount(Tb->ImageList) : -1;
        all.push_back("images " + std::to_string(images));
        for (int i = 0; i < images; i++) {
            // The image list hands out a new icon that belongs to the caller, so it is destroyed
            // once its pixels have been copied.
            HICON icon = ImageList_GetIcon(Tb->ImageList, i, ILD_NORMAL);
            std::vector<BYTE> pixels = IconBits(icon);
            if (icon)
                DestroyIcon(icon);
            // Only a hash of the pixels goes into the snapshot, to keep the failure text readable.
            // std::hash need only be stable within one run of the program, which is enough here
            // because both snapshots are taken in the same run.
            std::string bits(pixels.begin(), pixels.end());
            all.push_back("image " + std::to_string(i) + " " + std::to_string(std::hash<std::string>()(bits)));
        }
        return all;
    };

    MakeBar();
    OwnerWidth(560);
    {
        AssertRecorder recorder; // the missing icon is reported
        for (const auto &b : specs)
            Tb->AddButton(b.CommandId, b.Style, b.IconId, Menu.get());
    }
    std::vector<std::string> each = state();
    Tb.reset();
    // The first bar has stored its icon size under the key that the second one will read. Without
    // this the two bars would not start from the same state.
    ClearSmallSymbols();

    MakeBar();
    OwnerWidth(560);
    {
        AssertRecorder recorder;
        // The count returned includes the button whose icon is missing: it is added and reported,
        // not refused.
        EXPECT_EQ(n, Tb->AddButtons(specs, n, Menu.get()));
    }
    EXPECT_EQ(each, state());
    ASSERT_EQ(n, Tb->ButtonCount);
    SaveScreenshot(Owner->hWnd, "toolbar_added_together");
}

// The records sit in an array of fixed size, so a button beyond the limit must be refused before
// anything is written. The test fills the array with hidden buttons, tries one more and then
// checks the count, the lookup and a field of the bar itself.
TEST_F(Toolbar, AHundredAndTwentyNinthButtonIsRefused) {
    MakeBar();
    for (int i = 0; i < TOOLBAR_MAXBUTTONS; i++)
        ASSERT_EQ(i, Tb->AddButton(1000 + i, 0x2000, IDI_TB_RED, NULL));
    // Created only now, so that the count of 1 belongs to the refused button alone.
    AssertRecorder asserts;
    EXPECT_EQ(-1, Tb->AddButton(2000, 0, IDI_TB_RED, NULL));
    EXPECT_EQ(1u, asserts.Count());
    EXPECT_EQ(TOOLBAR_MAXBUTTONS, Tb->ButtonCount);
    EXPECT_EQ(-1, Tb->FindButton(2000));
    EXPECT_EQ(16, Tb->ImageSize) << "the fields behind the records are intact";
}

// ---- clicks ---------------------------------------------------------------------------------

TEST_F(Toolbar, ClicksPostCommandsAndARadioGroupKeepsOneChecked) {
    MakeBar();
    OwnerWidth(560);
    Tb->AddButton(IDM_TB_OPEN, 0, IDI_TB_RED, NULL);
    Tb->AddButton(801, TBB_CHECK | TBB_GROUP | TBB_SEPARATOR, IDI_TB_RED, NULL);
    Tb->AddButton(802, TBB_CHECK | TBB_GROUP, IDI_TB_GREEN, NULL);
    Tb->AddButton(803, TBB_CHECK | TBB_GROUP, IDI_TB_BLUE, NULL);
    Tb->AddButton(804, TBB_CHECK, IDI_TB_BLUE, NULL);
    // Throws away whatever the setup left in the queue and the log, so the first comparison sees
    // only its own click.
    Commands();

    Click(Centre(IDM_TB_OPEN));
    EXPECT_EQ(std::vector<std::string>{"OnCommand(701)"}, Commands());
    EXPECT_FALSE(B(IDM_TB_OPEN).State & (TBB_HOT | TBB_PRESSED));

    // One character for each of the buttons 801 to 804. The first three form the radio group and
    // the fourth is on its own, so the group is right when exactly one X stands in the first three
    // places.
    auto checks = [&] {
        return std::string() + (Tb->IsButtonChecked(801) ? 'X' : '-') + (Tb->IsButtonChecked(802) ? 'X' : '-') +
               (Tb->IsButtonChecked(803) ? 'X' : '-') + (Tb->IsButtonChecked(804) ? 'X' : '-');
    };
    Click(Centre(801));
    EXPECT_EQ("X---", checks());
    Click(Centre(802));
    EXPECT_EQ("-X--", checks());
    // Checking from code moves the mark within the group just as a click does, but posts nothing:
    // the list of commands at the end has five entries, one for each click.
    Tb->CheckButton(803, 1);
    EXPECT_EQ("--X-", checks());
    // A click on the checked member leaves it checked (and still posts).
    Click(Centre(803));
    EXPECT_EQ("--X-", checks());
    // Unchecking the checked member of a group is ignored, because the group would otherwise be
    // left without a choice.
    Tb->CheckButton(803, 0);
    EXPECT_EQ("--X-", checks());
    // A plain check button toggles.
    Click(Centre(804));
    EXPECT_EQ("--XX", checks());
    Click(Centre(804));
    EXPECT_EQ("--X-", checks());
    EXPECT_EQ((std::vector<std::string>{"OnCommand(801)", "OnCommand(802)", "OnCommand(803)", "OnCommand(804)",
                                        "OnCommand(804)"}),
              Commands());

    // Disabled: no command; enabled again: one.
    Tb->EnableButton(IDM_TB_OPEN, 0);
    Click(Centre(IDM_TB_OPEN));
    EXPECT_TRUE(Commands().empty());
    Tb->EnableButton(IDM_TB_OPEN, 1);
    Click(Centre(IDM_TB_OPEN));
    EXPECT_EQ(std::vector<std::string>{"OnCommand(701)"}, Commands());
    // Unknown ids are ignored; a button without the check style is reported.
    Tb->EnableButton(9999, 0);
    Tb->CheckButton(9999, 1);
    EXPECT_EQ(0, Tb->IsButtonChecked(9999));
    AssertRecorder asserts;
    Tb->CheckButton(IDM_TB_OPEN, 1);
    // CountOf looks for the text of the asserted expression, so this string has to be changed
    // together with the assertion in the toolbar.
    EXPECT_EQ(1u, asserts.CountOf("button.Style & TBSTYLE_CHECK"));
    EXPECT_EQ(0, Tb->IsButtonChecked(IDM_TB_OPEN));
}

TEST_F(Toolbar, DropDownNotifiesOnceWithinItsGuardTime) {
    MakeBar();
    OwnerWidth(560);
    Probe.Attach(Owner->hWnd);
    Tb->AddButton(IDM_TB_DIAL, TBB_DROPDOWN, IDI_TB_BLUE, NULL);
    Tb->AddButton(IDM_TB_SAVE, TBB_SPLIT, IDI_TB_GREEN, NULL);
    Commands();

    EXPECT_EQ(250, NEWTOOLBAR_DROPDOWN_MS);
    Click(Centre(IDM_TB_DIAL));
    // Taken after the first click, when the guard is already running. The time measured from here
    // can therefore come out slightly shorter than the guard, never longer because of the click
    // itself.
    DWORD notified = GetTickCount();
    Click(Centre(IDM_TB_DIAL));
    ASSERT_EQ(1u, Probe.DropDowns.size()) << "the second click came within 250 ms";
    // The guard outlasts a turn of the message loop: a click after the
    // queue was served is still held back.
    DrainMessages();
    // On a slow machine the timer may already have fired during the drain. A click would then
    // rightly notify again, so the check is made only while the guard is still on.
    if (Tb->DropDownActive) {
        Click(Centre(IDM_TB_DIAL));
        EXPECT_EQ(1u, Probe.DropDowns.size()) << "a click after the queue was served, within the guard";
    }
    // A reference into the vector, good only until the next notification is stored, because
    // push_back may move the elements. All its uses stand before the next click.
    const NMTOOLBARA &n = Probe.DropDowns[0];
    EXPECT_EQ(Tb->hWnd, n.hdr.hwndFrom);
    EXPECT_EQ((UINT_PTR)kBarId, n.hdr.idFrom);
    EXPECT_EQ((UINT)TBN_DROPDOWN, n.hdr.code);
    EXPECT_EQ(IDM_TB_DIAL, n.iItem);
    EXPECT_EQ(IDM_TB_DIAL, n.tbButton.idCommand);
    EXPECT_TRUE(Commands().empty()) << "a drop-down click posts no command";

    // Timer 2 ends the guard; the next click notifies again.
    DWORD start = GetTickCount();
    // Sleeps until input arrives or 20 ms pass, then serves the queue so that the timer message
    // can be delivered. The limit of 10 seconds keeps a timer that does not fire from hanging the
    // test; the assertion after the loop reports it instead. The unsigned subtraction also works
    // when the tick count wraps around.
    while (Tb->DropDownActive && GetTickCount() - start < 10000) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
        WINDOW::WinProcessMessages(100);
    }
    ASSERT_EQ(0, Tb->DropDownActive);
    // A lower bound only (a busy machine makes the timer later, never
    // sooner): the guard is the window's real timer of 250 ms, not one that
    // ends at the next turn of the loop.
    EXPECT_GE(GetTickCount() - notified, 240u);
    Click(Centre(IDM_TB_DIAL));
    EXPECT_EQ(2u, Probe.DropDowns.size());

    // A split button: its body posts the command, its arrow part notifies.
    const TOOLBARBUTTON &split = B(IDM_TB_SAVE);
    // This click follows directly on a drop-down, while the guard has just been started again. The
    // command is still expected, so the guard holds back notifications and not the commands of
    // other buttons.
    Click(MAKELPARAM(split.X + 2, split.Y + 4));
    EXPECT_EQ(std::vector<std::string>{"OnCommand(702)"}, Commands());
    // The guard belongs to the bar and not to one button, so the notification of Dial would hold
    // back the arrow of the split button too. Hence the wait before the arrow is clicked.
    start = GetTickCount();
    while (Tb->DropDownActive && GetTickCount() - start < 10000) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
        WINDOW::WinProcessMessages(100);
    }
    // Three pixels in from the right edge, which is inside the arrow part. The same button clicked
    // two pixels from its left edge posts its command.
    Click(MAKELPARAM(split.X + split.Width - 3, split.Y + 4));
    ASSERT_EQ(3u, Probe.DropDowns.size());
    EXPECT_EQ(IDM_TB_SAVE, Probe.DropDowns[2].iItem);
    EXPECT_TRUE(Commands().empty());
}

// What the owner receives, and how: commands posted, drop-downs sent, the
// size request posted after the icon size changed.
TEST_F(Toolbar, OwnerMessageSequence) {
    MakeBar();
    OwnerWidth(560);
    Tb->AddButton(IDM_TB_OPEN, 0, IDI_TB_RED, NULL);
    Tb->AddButton(IDM_TB_DIAL, TBB_DROPDOWN, IDI_TB_BLUE, NULL);
    Tb->AddButton(IDM_TB_SAVE, TBB_CHECK, IDI_TB_GREEN, NULL);
    DrainMessages();
    SEQUENCE seq;
    // Starts to record only after the buttons were added and the queue was drained, so that no
    // message of the setup gets into the sequence. It is declared after seq and thus destroyed
    // before it.
    WINDOWRECORDER rec(Owner->hWnd, &seq, {WM_COMMAND, WM_NOTIFY, WM_SIZE});
    // Dial is clicked twice on purpose: the second click falls into the guard time, so the
    // expected sequence has only one WM_NOTIFY.
    for (int id : {IDM_TB_OPEN, IDM_TB_DIAL, IDM_TB_DIAL, IDM_TB_SAVE}) {
        Click(Centre(id));
        DrainMessages();
    }
    // 10651 is the command for the small icons. The bar already shows 16 pixel icons here, and the
    // size request is posted to the owner all the same.
    SendMessageA(Tb->hWnd, WM_COMMAND, 10651, 0);
    DrainMessages();
    ExpectSequence(seq,
                   {"posted WM_COMMAND(701,0)", "sent WM_NOTIFY", "posted WM_COMMAND(702,0)", "posted WM_SIZE"},
                   "clicks, drop-downs and the icon size");
    EXPECT_EQ(1, Tb->IsButtonChecked(IDM_TB_SAVE));
}

TEST_F(Toolbar, HotTrackingHoldsTheCaptureOnlyInAnActiveWindow) {
    MakeBar();
    OwnerWidth(560);
    Tb->AddButton(IDM_TB_OPEN, 0, IDI_TB_RED, NULL);
    Tb->AddButton(IDM_TB_SAVE, 0, IDI_TB_GREEN, NULL);
    SetActiveWindow(Owner->hWnd);
    DrainMessages();
    // Windows does not always let a program activate its window, and without an active owner the
    // bar does not hot-track. The test is then skipped rather than failed.
    if (GetActiveWindow() != Owner->hWnd)
        GTEST_SKIP() << "the owner could not be made the active window";
    SendMessageA(Tb->hWnd, WM_MOUSEMOVE, 0, Centre(IDM_TB_SAVE));
    EXPECT_TRUE(B(IDM_TB_SAVE).State & TBB_HOT);
    EXPECT_FALSE(B(IDM_TB_OPEN).State & TBB_HOT);
    // The capture is what brings the mouse messages to the bar when the pointer has left its
    // window, so the bar can notice that and remove the highlight.
    EXPECT_EQ(Tb->hWnd, GetCapture());
    SendMessageA(Tb->hWnd, WM_MOUSEMOVE, 0, Centre(IDM_TB_OPEN));
    EXPECT_TRUE(B(IDM_TB_OPEN).State & TBB_HOT);
    EXPECT_FALSE(B(IDM_TB_SAVE).State & TBB_HOT);
    // Outside the client area the capture goes.
    SendMessageA(Tb->hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 500));
    EXPECT_FALSE(B(IDM_TB_OPEN).State & TBB_HOT);
    EXPECT_NE(Tb->hWnd, GetCapture());

    // Another active window: the mouse counts as outside.
    WINDOW other(WS_OVERLAPPEDWINDOW, "Ondel other", 700, 40, 200, 100, NULL, 0, 0, "OndelToolbarOther", NULL);
    other.Show(SW_SHOWNORMAL);
    SetActiveWindow(other.hWnd);
    DrainMessages();
    // If the other window did not become active, this last part proves nothing and is left out,
    // while the checks above still count.
    if (GetActiveWindow() == other.hWnd) {
        SendMessageA(Tb->hWnd, WM_MOUSEMOVE, 0, Centre(IDM_TB_OPEN));
        EXPECT_FALSE(B(IDM_TB_OPEN).State & TBB_HOT);
        EXPECT_NE(Tb->hWnd, GetCapture());
    }
    // Nothing of the capture may remain for the next test, even if the branch above was not taken.
    ReleaseCapture();
}

// ---- tooltips -------------------------------------------------------------------------------

TEST_F(Toolbar, TooltipsFromTheMenuTheButtonOrTheOwner) {
    MakeBar();
    OwnerWidth(560);
    Probe.Attach(Owner->hWnd);
    Tb->AddButton(IDM_TB_OPEN, 0, IDI_TB_RED, NULL);
    // The ids 901 to 903 do not occur in the menu, so no menu text can answer for them. 901 and
    // 903 have a label of their own, while 902 has none and leaves only the owner.
    Tb->AddButton(901, TBB_SHOWTEXT, IDI_TB_GREEN, NULL, L"&Redial...");
    Tb->AddButton(902, 0, IDI_TB_BLUE, NULL);
    Tb->AddButton(903, TBB_SHOWTEXT, IDI_TB_BLUE, NULL,
                  L"A very long label of a button that goes on and on, longer than any tooltip buffer allows \u0150");

    // Plays the part of the tooltip control: it sends the question for one tool and returns the
    // answer. The buffer is filled with 0x55 first, so a byte that the handler does not write
    // stays visible. Byte 79 must be 0 even after a short answer, which means the handler has to
    // close the buffer at its very end as well.
    auto ask = [&](int id, UINT flags = 0) {
        NMTTDISPINFOA info;
        memset(&info, 0x55, sizeof(info));
        info.hdr.hwndFrom = Tb->Tooltip;
        info.hdr.idFrom = (UINT_PTR)id;
        info.hdr.code = TTN_GETDISPINFOA;
        info.uFlags = flags;
        info.lpszText = LPSTR_TEXTCALLBACKA;
        info.szText[0] = 0;
        LRESULT r = SendMessageA(Tb->hWnd, WM_NOTIFY, (WPARAM)id, (LPARAM)&info);
        EXPECT_EQ(1, r) << id;
        EXPECT_EQ(info.szText, info.lpszText);
        EXPECT_EQ(0, info.szText[79]) << "zero-terminated within 80 bytes";
        return std::string(info.szText, strnlen(info.szText, 80));
    };
    // For a tooltip the menu text keeps its ampersand, and the tab turns into two spaces with the
    // shortcut in brackets. The label of a button, in contrast, loses both.
    EXPECT_EQ("&Open  (Ctrl+O)", ask(IDM_TB_OPEN));
    EXPECT_EQ("Redial ", ask(901));
    EXPECT_EQ(0, Probe.TooltipQuestions);
    // Neither menu text nor button text: the owner is asked.
    Probe.TooltipAnswer = "From the owner";
    EXPECT_EQ("From the owner", ask(902));
    EXPECT_EQ(1, Probe.TooltipQuestions);
    Probe.TooltipAnswer = NULL;
    EXPECT_EQ("", ask(902));
    EXPECT_EQ(2, Probe.TooltipQuestions);
    std::string longtext = ask(903);
    // The label is longer than the buffer, so it is cut to 79 characters and the terminator takes
    // the last byte.
    EXPECT_EQ(79u, longtext.size());
    EXPECT_EQ("A very long label", longtext.substr(0, 17));
    // With TTF_IDISHWND the id is a window handle and not a command, so neither the menu nor the
    // buttons may be searched for it.
    EXPECT_EQ("Toolbar tool tip for HWND", ask((int)(INT_PTR)Tb->hWnd, TTF_IDISHWND));

    // Without any menu the default handling answers.
    Tb->pMenu = NULL;
    SetMenu(Owner->hWnd, NULL);
    NMTTDISPINFOA info = {};
    info.hdr.hwndFrom = Tb->Tooltip;
    info.hdr.idFrom = IDM_TB_OPEN;
    info.hdr.code = TTN_GETDISPINFOA;
    EXPECT_EQ(0, SendMessageA(Tb->hWnd, WM_NOTIFY, IDM_TB_OPEN, (LPARAM)&info));
    // Gives the menu back to the window, which destroys it with itself at the end.
    SetMenu(Owner->hWnd, Bar);
}

// ---- icon size --------------------------------------------------------------------------------

TEST_F(Toolbar, SmallSymbolsWrittenAndReadOnlyWhenTheSizesDiffer) {
    MakeBar(16, 24, 1);
    EXPECT_EQ(16, Tb->ImageSize);
    EXPECT_EQ("1", SmallSymbols()) << "written from preferSmall";
    Tb.reset();
    MakeBar(16, 24, 0);
    EXPECT_EQ(16, Tb->ImageSize) << "the stored value wins over preferSmall";
    Tb->AddButton(IDM_TB_OPEN, 0, IDI_TB_RED, NULL);

    SEQUENCE sizes;
    WINDOWRECORDER rec(Owner->hWnd, &sizes, {WM_SIZE});
    // Command 10652 chooses the large icons and 10651 the small ones. The new size is stored at
    // once, so the next bar starts with it whatever its preferSmall says.
    SendMessageA(Tb->hWnd, WM_COMMAND, 10652, 0);
    EXPECT_EQ(24, Tb->ImageSize);
    EXPECT_EQ(24 + 18, Tb->GetWindowSize().cy);
    EXPECT_EQ("0", SmallSymbols());
    MSG posted;
    // The message is only looked at and stays in the queue, because the recorder is to count it
    // when the drain below delivers it.
    ASSERT_TRUE(PeekMessageA(&posted, Owner->hWnd, WM_SIZE, WM_SIZE, PM_NOREMOVE));
    EXPECT_EQ(0u, posted.wParam);
    EXPECT_EQ(0, posted.lParam);
    DrainMessages();
    EXPECT_EQ(1u, sizes.Count("posted WM_SIZE")) << ::testing::PrintToString(sizes.Get());
    IMAGEINFO image;
    // The image list was rebuilt at the new size, not just the layout. Image 0 exists because a
    // button was added before the change.
    ASSERT_TRUE(ImageList_GetImageInfo(Tb->ImageList, 0, &image));
    EXPECT_EQ(24, image.rcImage.right - image.rcImage.left);
    Tb.reset();
    MakeBar(16, 24, 1);
    EXPECT_EQ(24, Tb->ImageSize);
    SendMessageA(Tb->hWnd, WM_COMMAND, 10651, 0);
    EXPECT_EQ(16, Tb->ImageSize);
    EXPECT_EQ("1", SmallSymbols());
    Tb.reset();

    // Equal sizes: the value is neither read nor written.
    REGISTRY(KeyPath().c_str()).Write("SmallSymbols", "0");
    MakeBar(20, 20, 1);
    EXPECT_EQ(20, Tb->ImageSize);
    // The bar was made with preferSmall 1, so a "1" here would mean that the value had been
    // written.
    EXPECT_EQ("0", SmallSymbols());
    // No size menu on a right click then (it would open modally).
    SendMessageA(Tb->hWnd, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(20, Tb->ImageSize);
}

namespace {
// "#32768" is the window class of popup menus. Other programs may have one open too, so only a
// menu of the calling thread counts. Each search goes on after the window found last, and NULL
// means that none fits.
HWND VisibleMenuWindow() {
    HWND w = NULL;
    while ((w = FindWindowExA(NULL, w, "#32768", NULL)) != NULL)
        if (IsWindowVisible(w) && GetWindowThreadProcessId(w, NULL) == GetCurrentThreadId())
            return w;
    return NULL;
}
} // namespace

TEST_F(Toolbar, RightClickMenuSwitchesTheIconSize) {
    MakeBar(16, 24, 1);
    OwnerWidth(560);
    Tb->AddButton(IDM_TB_OPEN, 0, IDI_TB_RED, NULL);
    UINT smallstate = 0, largestate = 0;
    // The menu runs its own message loop, and sending the right click does not return before it
    // closes. The steps have to be set up and started beforehand and do their work from inside
    // that loop.
    STEPDRIVER steps([] { EndMenu(); });
    steps.Until("the menu is up", [] { return VisibleMenuWindow() != NULL; })
        .Then("read the checks and choose the large symbols", [&] {
            HWND w = VisibleMenuWindow();
            HMENU m = (HMENU)SendMessageA(w, MN_GETHMENU, 0, 0);
            smallstate = GetMenuState(m, 10651, MF_BYCOMMAND);
            largestate = GetMenuState(m, 10652, MF_BYCOMMAND);
            // The first key down selects the small symbols, the second the large ones, and Return
            // chooses. The keys are posted because the menu takes its input from the message
            // queue. 0xC0000001 is the usual form of a key release: repeat count 1, key was down,
            // key goes up.
            for (int vk : {VK_DOWN, VK_DOWN, VK_RETURN}) {
                PostMessageA(w, WM_KEYDOWN, vk, 1);
                PostMessageA(w, WM_KEYUP, vk, 0xC0000001);
            }
        });
    steps.Start();
    SendMessageA(Tb->hWnd, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_TRUE(steps.Finished());
    DrainMessages();
    EXPECT_TRUE(smallstate & MF_CHECKED);
    EXPECT_FALSE(largestate & MF_CHECKED);
    EXPECT_EQ(24, Tb->ImageSize);
    EXPECT_EQ("0", SmallSymbols());
}

// Covers the reverse of the usual order: the owner's window is destroyed while the bar's procedure
// is still installed on it, and the bar object is deleted only afterwards.
TEST_F(Toolbar, OwnerDestroyedWhileSubclassed) {
    // A recorder under the toolbar's procedure: it sees what the chain passes on.
    SEQUENCE seq;
    WINDOWRECORDER rec(Owner->hWnd, &seq, {WM_DESTROY, WM_NCDESTROY});
    MakeBar();
    Tb->AttachMenu(Menu.get(), 1, 0);
    Log.Clear();
    // The owner goes first, its children with it: its last message comes
    // after the toolbar window is gone and still reaches the procedures below.
    DestroyWindow(Owner->hWnd);
    EXPECT_EQ(1, Log.Count("OnDestroy"));
    // WM_DESTROY and WM_NCDESTROY, one of each. Fewer would mean that the bar's procedure stopped
    // passing messages on when its own window was gone.
    EXPECT_EQ(2u, seq.Only("sent").size()) << ::testing::PrintToString(seq.Get());
    AssertRecorder asserts;
    // The object is deleted when both its own window and the owner's are gone, and that has to
    // pass without an assertion.
    Tb.reset();
    EXPECT_EQ(0u, asserts.Count());
}

// ---- painting ---------------------------------------------------------------------------------

namespace {
// Eight levels in even steps, 128 + 97 * i / 7 rounded down: i = 0 gives 128, i = 2 gives 155 and
// i = 7 gives 225. A pixel of a disabled icon must match one of them exactly.
const COLORREF kGreys[] = {RGB(128, 128, 128), RGB(141, 141, 141), RGB(155, 155, 155), RGB(169, 169, 169),
                           RGB(183, 183, 183), RGB(197, 197, 197), RGB(211, 211, 211), RGB(225, 225, 225)};
BOOL IsGreyLevel(COLORREF c) {
    for (COLORREF g : kGreys)
        if (Near(c, g, 0))
            return TRUE;
    return FALSE;
}
} // namespace

TEST_F(Toolbar, GradientStylePixelsOfHotCheckedAndDisabledButtons) {
    // Set before MakeBar, so that the bar is created under this version. 3 gives the gradient
    // style, and the 2 used in the next test gives the plain frames.
    OSYS::SetWindowsVersion(3);
    MakeBar();
    OwnerWidth(560);
    EXPECT_EQ(1, Tb->GradientStyle);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), Tb->BackColour) << "Wine has no active theme";
    Tb->AddButton(IDM_TB_OPEN, 0, IDI_TB_RED, NULL);
    Tb->AddButton(IDM_TB_SAVE, TBB_CHECK, IDI_TB_GREEN, NULL);
    Tb->AddButton(IDM_TB_DIAL, TBB_CHECK, IDI_TB_BLUE, NULL);
    Tb->AddButton(IDM_TB_PLAIN, TBB_DROPDOWN, IDI_TB_BLUE, NULL);
    Tb->AddButton(IDM_TB_GREY, 0, IDI_TB_RED, NULL);
    // The flag is set in the record directly, because a real hover depends on the active window
    // and the capture. The painting reads only the state.
    Tb->Buttons[0].State |= TBB_HOT;                                  // hover
    Tb->CheckButton(IDM_TB_SAVE, 1);                                   // checked
    Tb->CheckButton(IDM_TB_DIAL, 1);
    Tb->Buttons[2].State |= TBB_HOT;                                  // checked under the mouse
    Tb->EnableButton(IDM_TB_GREY, 0);
    // The pixels are read from the bar's memory bitmap and not from the screen, so the result does
    // not depend on what covers the window.
    Tb->PaintAll(FALSE);
    HDC dc = Tb->Bitmap.hdcMem;
    struct CASE {
        int Id;
        COLORREF Fill, Frame;
    } cases[] = {{IDM_TB_OPEN, 0xEED2C1, 0xC56A31}, {IDM_TB_SAVE, 0xEED3C1, 0xDCA683}, {IDM_TB_DIAL, 0xE2B598, 0xC56A31}};
    for (const CASE &c : cases) {
        const TOOLBARBUTTON &b = B(c.Id);
        // The look of a button reaches beyond its record: the frame runs 4 pixels left of X and 3
        // pixels past the right edge. X - 2 and Y - 1 is therefore a point between the frame and
        // the icon, where only the fill shows.
        EXPECT_TRUE(Near(c.Fill, GetPixel(dc, b.X - 2, b.Y - 1))) << c.Id << " fill " << Hex(GetPixel(dc, b.X - 2, b.Y - 1));
        EXPECT_TRUE(Near(c.Frame, GetPixel(dc, b.X - 4, b.Y + 4))) << c.Id << " frame";
        EXPECT_TRUE(Near(c.Frame, GetPixel(dc, b.X + b.Width + 3, b.Y + 4))) << c.Id << " right frame";
    }
    // The darkened icon of the hot button: its red becomes 255 * (224 / 255) ^ (4 / 3).
    const TOOLBARBUTTON &hot = B(IDM_TB_OPEN);
    EXPECT_TRUE(Near(RGB(ToolbarDarkPixel(0xE0) & 0xFF, ToolbarDarkPixel(0x20) & 0xFF, ToolbarDarkPixel(0x20) & 0xFF),
                     GetPixel(dc, hot.X + 8, hot.Y + 8), 1))
        << Hex(GetPixel(dc, hot.X + 8, hot.Y + 8));
    // The plain icon keeps its colour.
    const TOOLBARBUTTON &plain = B(IDM_TB_PLAIN);
    EXPECT_TRUE(Near(RGB(0x20, 0x50, 0xE0), GetPixel(dc, plain.X + 8, plain.Y + 12), 1));
    // The disabled icon: only grey levels where the icon is, the gradient elsewhere.
    const TOOLBARBUTTON &grey = B(IDM_TB_GREY);
    int greys = 0;
    for (int y = grey.Y; y < grey.Y + 16; y++) {
        // The background changes from row to row with the gradient, so the colour to compare with
        // is taken anew in each row, just left of the icon.
        COLORREF around = GetPixel(dc, grey.X - 2, y);
        for (int x = grey.X; x < grey.X + 16; x++) {
            COLORREF p = GetPixel(dc, x, y);
            if (IsGreyLevel(p))
                greys++;
            else
                EXPECT_TRUE(Near(p, around)) << x << "," << y << " " << Hex(p);
        }
    }
    // Of 256 pixels more than 100 must be grey. Without this the loop would also pass for an icon
    // that was not drawn at all, since all pixels would then equal the background.
    EXPECT_GT(greys, 100);
    EXPECT_TRUE(Near(RGB(155, 155, 155), GetPixel(dc, grey.X + 8, grey.Y + 8), 0)) << "red 0xE02020 is level 155";
    // The drop-down arrow in the text colour.
    int m = plain.X + plain.Width, t = plain.Y + (16 + 5) / 2 - 2;
    EXPECT_TRUE(Near(GetSysColor(COLOR_BTNTEXT), GetPixel(dc, m - 3, t - 1)));
    EXPECT_TRUE(Near(GetSysColor(COLOR_BTNTEXT), GetPixel(dc, m - 1, t + 1)));
    // Etched lines and the separator before the first button.
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    EXPECT_TRUE(Near(shadow, GetPixel(dc, 300, 1)));
    EXPECT_TRUE(Near(light, GetPixel(dc, 300, 2)));
    EXPECT_TRUE(Near(shadow, GetPixel(dc, 300, 16 + 13)));
    EXPECT_TRUE(Near(light, GetPixel(dc, 300, 16 + 14)));
    EXPECT_TRUE(Near(shadow, GetPixel(dc, 1, 10)));
    EXPECT_TRUE(Near(light, GetPixel(dc, 2, 10)));
    // The gradient: lighter at the top than at the bottom.
    EXPECT_TRUE(Near(Tb->LightColour, GetPixel(dc, 400, 3), 12));
    Tb->Invalidate(NULL, FALSE);
    SaveScreenshot(Owner->hWnd, "toolbar_gradient");
}

TEST_F(Toolbar, ThreeDFramesWithoutTheGradientStyle) {
    OSYS::SetWindowsVersion(2);
    MakeBar();
    OwnerWidth(560);
    EXPECT_EQ(0, Tb->GradientStyle);
    // With both ends of the gradient the same colour the background is flat, which the last check
    // of this test confirms in the pixels.
    EXPECT_EQ(Tb->BackColour, Tb->LightColour);
    Tb->AddButton(IDM_TB_OPEN, 0, IDI_TB_RED, NULL);
    Tb->AddButton(IDM_TB_SAVE, TBB_CHECK, IDI_TB_GREEN, NULL);
    Tb->AddButton(IDM_TB_DIAL, 0, IDI_TB_BLUE, NULL);
    Tb->Buttons[0].State |= TBB_HOT;
    Tb->CheckButton(IDM_TB_SAVE, 1);
    Tb->Buttons[2].State |= TBB_HOT | TBB_PRESSED;
    Tb->PaintAll(FALSE);
    HDC dc = Tb->Bitmap.hdcMem;
    COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_3DHILIGHT),
             shadow = GetSysColor(COLOR_BTNSHADOW);
    const TOOLBARBUTTON &hover = B(IDM_TB_OPEN), &checked = B(IDM_TB_SAVE), &pressed = B(IDM_TB_DIAL);
    // Raised: light left and top, shadow right and bottom.
    EXPECT_TRUE(Near(light, GetPixel(dc, hover.X - 4, hover.Y + 4)));
    EXPECT_TRUE(Near(shadow, GetPixel(dc, hover.X + hover.Width + 3, hover.Y + 4)));
    EXPECT_TRUE(Near(face, GetPixel(dc, hover.X - 2, hover.Y - 1)));
    // Sunken.
    EXPECT_TRUE(Near(shadow, GetPixel(dc, pressed.X - 4, pressed.Y + 4)));
    EXPECT_TRUE(Near(light, GetPixel(dc, pressed.X + pressed.Width + 3, pressed.Y + 4)));
    // Checked, not hot: no frame, the face blended towards white by 2/5.
    int r = GetRValue(face), g = GetGValue(face), b = GetBValue(face);
    // Two fifths of the way to 256, rounded down: a face of 212 gives 212 + 44 * 2 / 5 = 229. A
    // channel of 255 stays at 255, because 2 / 5 is 0, so the sum cannot overflow.
    COLORREF blend = RGB(r + (256 - r) * 2 / 5, g + (256 - g) * 2 / 5, b + (256 - b) * 2 / 5);
    EXPECT_TRUE(Near(blend, GetPixel(dc, checked.X - 2, checked.Y - 1))) << Hex(GetPixel(dc, checked.X - 2, checked.Y - 1));
    EXPECT_TRUE(Near(face, GetPixel(dc, 400, 10))) << "no gradient";
}

// ---- owner-drawn menus -----------------------------------------------------------------------

namespace {

// The item is found by position, not by command, so that separators and items with the same id can
// be asked for too. The item's data goes out only when the caller passes a pointer.
UINT ItemType(HMENU menu, int pos, ULONG_PTR *data = NULL) {
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_DATA;
    EXPECT_TRUE(GetMenuItemInfoW(menu, pos, TRUE, &info));
    if (data)
        *data = info.dwItemData;
    return info.fType;
}

// The table is keyed by the item's data written as a decimal number. Menu number 1 with command
// 701 gives 65536 + 701, so the key is "66237".
std::string TableText(ULONG_PTR data) {
    std::string key = std::to_string((unsigned long)data);
    if (!gToolbarMenuTexts.Exists(key.c_str()))
        return "<none>";
    const STRING *v = gToolbarMenuTexts.Get(key.c_str());
    return v && v->Buffer ? std::string(v->Buffer) : "<none>";
}

// A 32-bit DIB section in a memory DC.
class CANVAS {
public:
    CANVAS(int width, int height) {
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = width;
        // A negative height makes the rows run from the top down.
        bmi.bmiHeader.biHeight = -height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        void *bits = NULL;
        Dc = CreateCompatibleDC(NULL);
        Bitmap = CreateDIBSection(Dc, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
        // The bitmap that was in the DC is kept, because the canvas's own bitmap cannot be deleted
        // while it is still selected.
        Old = SelectObject(Dc, Bitmap);
        // Starts black, so a test can tell an untouched canvas from one that was painted.
        PatBlt(Dc, 0, 0, width, height, BLACKNESS);
    }
    // The order is fixed: first the old bitmap goes back into the DC, then the own bitmap can be
    // deleted, then the DC.
    ~CANVAS() {
        SelectObject(Dc, Old);
        DeleteObject(Bitmap);
        DeleteDC(Dc);
    }
    COLORREF At(int x, int y) const { return GetPixel(Dc, x, y); }
    // The right and bottom limits are not included, and the match is exact.
    int Count(int x0, int y0, int x1, int y1, COLORREF c) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += Near(At(x, y), c, 0);
        return n;
    }
    HDC Dc;
    HBITMAP Bitmap;
    HGDIOBJ Old;
};

} // namespace

TEST_F(Toolbar, MenusConvertedWithTheirNumbersAndTexts) {
    MakeBar();
    HMENU file = GetSubMenu(Bar, 0);
    // A letter outside code page 1252.
    ASSERT_TRUE(InsertMenuW(file, 1, MF_BYPOSITION | MF_STRING, 706, L"Gr\u0150\u00DFe"));
    // The number 1 passed here becomes the high word of each item's data. The extra item had to be
    // inserted before, because the conversion runs over the menu as it is now.
    Tb->AttachMenu(Menu.get(), 1, 0);
    EXPECT_EQ((WNDPROC)&NEWTOOLBAR::OwnerSubProc, (WNDPROC)GetWindowLongPtrA(Owner->hWnd, GWLP_WNDPROC));

    // The bar's popup item stays plain; the items are owner-drawn with their data.
    EXPECT_FALSE(ItemType(Bar, 0) & MFT_OWNERDRAW);
    // Position 1 is the inserted item, so the others have moved down by one, and 3 and 4 are the
    // separator and the sub-menu. The table holds UTF-8: U+0150 is C5 90 and U+00DF is C3 9F. The
    // literal is split before the last letter because "e" is a hex digit and would be read as part
    // of the escape.
    struct CASE {
        int Pos;
        int Id;
        const char *Text;
    } cases[] = {{0, IDM_TB_OPEN, "&Open\tCtrl+O"},
                 {1, 706, "Gr\xC5\x90\xC3\x9F" "e"},
                 {2, IDM_TB_SAVE, "&Save..."},
                 {5, IDM_TB_PLAIN, "&Plain"},
                 {6, IDM_TB_GREY, "&Grey"}};
    for (const CASE &c : cases) {
        ULONG_PTR data = 0;
        EXPECT_TRUE(ItemType(file, c.Pos, &data) & MFT_OWNERDRAW) << c.Id;
        EXPECT_EQ((ULONG_PTR)((1 << 16) | c.Id), data) << c.Id;
        EXPECT_EQ(c.Text, TableText(data)) << c.Id;
    }
    EXPECT_TRUE(ItemType(file, 3) & MFT_SEPARATOR);
    EXPECT_FALSE(ItemType(file, 3) & MFT_OWNERDRAW);
    EXPECT_FALSE(ItemType(file, 4) & MFT_OWNERDRAW) << "the sub-menu's item stays plain";
    HMENU more = GetSubMenu(file, 4);
    ULONG_PTR data = 0;
    EXPECT_TRUE(ItemType(more, 0, &data) & MFT_OWNERDRAW);
    EXPECT_EQ("&Dial", TableText(data));
    // The system still has the exact text.
    wchar_t text[64] = {};
    GetMenuStringW(file, 706, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(L"Gr\u0150\u00DFe", text);

    // A context menu with another number keeps its own texts for the same ids.
    MENU context(IDM_TB_CONTEXT, GetModuleHandleA(NULL));
    HMENU popup = GetSubMenu(context.hMenu, 0);
    EXPECT_EQ(1, Tb->MenuImages(popup, 2001));
    ItemType(popup, 0, &data);
    // The high word is the menu's number and the low word the command, so a command has to fit
    // into 16 bits. 2001 << 16 is 131137536, and with 701 added the key differs from the 66237 of
    // the same command in the bar's menu.
    EXPECT_EQ((ULONG_PTR)((2001 << 16) | IDM_TB_OPEN), data);
    EXPECT_EQ("Open &here", TableText(data));
    EXPECT_EQ("&Open\tCtrl+O", TableText((1 << 16) | IDM_TB_OPEN));
}

// An item whose text the system does not give back by its command (here a
// second item with the same id) goes back to plain and ends the conversion.
TEST_F(Toolbar, ConversionUndoneWhenTheTextDoesNotComeBack) {
    MakeBar();
    // MenuImages expects the owner to be subclassed and reports an assertion otherwise, so the
    // menu is attached first.
    Tb->AttachMenu(Menu.get(), 0, 0);
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 811, L"First");
    AppendMenuW(popup, MF_STRING, 811, L"Same id");
    AppendMenuW(popup, MF_STRING, 812, L"Never reached");
    EXPECT_EQ(0, Tb->MenuImages(popup, 7));
    ULONG_PTR data = 1;
    EXPECT_TRUE(ItemType(popup, 0, &data) & MFT_OWNERDRAW);
    // Asking by command 811 finds the first item, whose text is "First" and not "Same id". The
    // second item is therefore made plain again and its data cleared, while the first one stays
    // converted.
    EXPECT_FALSE(ItemType(popup, 1, &data) & MFT_OWNERDRAW);
    EXPECT_EQ(0u, data);
    wchar_t text[32] = {};
    // Read by position, since the command would lead to the first item again.
    GetMenuStringW(popup, 1, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(L"Same id", text);
    EXPECT_FALSE(ItemType(popup, 2) & MFT_OWNERDRAW);
    EXPECT_EQ("<none>", TableText((7 << 16) | 812));
    // The popup was not assigned to a window, so nobody else destroys it.
    DestroyMenu(popup);
}

TEST_F(Toolbar, MeasuringAMenuItem) {
    MakeBar();
    Tb->AddButton(IDM_TB_OPEN, 0x2000, IDI_TB_RED, NULL);
    Tb->AttachMenu(Menu.get(), 1, 0);

    // The expected size is worked out from the font Windows uses for menus, so the test holds for
    // whatever font and scaling the machine has.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
    HDC dc = GetDC(NULL);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE label, shortcut;
    GetTextExtentPoint32W(dc, L"Open", 4, &label);
    GetTextExtentPoint32W(dc, L"Ctrl+O", 6, &shortcut);
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);
    DeleteObject(font);

    MEASUREITEMSTRUCT m = {};
    m.CtlType = ODT_MENU;
    m.itemID = IDM_TB_OPEN;
    m.itemData = (1 << 16) | IDM_TB_OPEN;
    EXPECT_EQ(1, SendMessageA(Owner->hWnd, WM_MEASUREITEM, 0, (LPARAM)&m));
    // The label counts without its ampersand and the shortcut without the tab. There are 16 pixels
    // between the two and 39 for the icon column and the margins: a label of 30 and a shortcut of
    // 40 give 125.
    EXPECT_EQ((UINT)(label.cx + 16 + shortcut.cx + 39), m.itemWidth);
    // Never lower than 19 pixels. A text 15 high would need 18 and gets 19, while one of 18 gets
    // 21.
    EXPECT_EQ((UINT)(label.cy + 3 > 19 ? label.cy + 3 : 19), m.itemHeight);

    // An item not in the table goes to the owner's own handling.
    MEASUREITEMSTRUCT unknown = {};
    unknown.CtlType = ODT_MENU;
    unknown.itemData = (77 << 16) | 5;
    // A mark to see that the structure comes back untouched when the item is not in the table.
    unknown.itemWidth = 1234;
    EXPECT_EQ(0, SendMessageA(Owner->hWnd, WM_MEASUREITEM, 0, (LPARAM)&unknown));
    EXPECT_EQ(1234u, unknown.itemWidth);
    // WM_MENUCHAR is left to the owner.
    Log.Clear();
    // The high word of the answer says what the menu should do with the key. 0 means that it is
    // ignored, which is the default, so the bar did not choose an item itself.
    EXPECT_EQ(0, SendMessageA(Owner->hWnd, WM_MENUCHAR, 'o', (LPARAM)GetSubMenu(Bar, 0)) & 0xFFFF0000);
}

TEST_F(Toolbar, DrawingMenuItems) {
    MakeBar();
    Tb->AddButton(IDM_TB_OPEN, 0x2000, IDI_TB_RED, NULL);
    Tb->AddButton(IDM_TB_GREY, 0x2000, IDI_TB_GREEN, NULL);
    Tb->AttachMenu(Menu.get(), 1, 0);
    COLORREF menu = GetSysColor(COLOR_MENU), highlight = GetSysColor(COLOR_HIGHLIGHT),
             hightext = GetSysColor(COLOR_HIGHLIGHTTEXT);
    // The middle between the highlight colour and the highlight text, channel by channel and
    // rounded down. It fills the box behind the icon of a selected item.
    COLORREF mix = RGB((GetRValue(highlight) + GetRValue(hightext)) / 2,
                       (GetGValue(highlight) + GetGValue(hightext)) / 2,
                       (GetBValue(highlight) + GetBValue(hightext)) / 2);
    // Sends the same message Windows would send for an item 200 by 24 pixels. The number 1 in the
    // data has to match the one given to AttachMenu, or the item would not be found in the table.
    auto draw = [&](CANVAS &canvas, int id, UINT state) {
        DRAWITEMSTRUCT d = {};
        d.CtlType = ODT_MENU;
        d.itemID = id;
        d.itemData = (1 << 16) | id;
        d.itemState = state;
        d.hDC = canvas.Dc;
        SetRect(&d.rcItem, 0, 0, 200, 24);
        return SendMessageA(Owner->hWnd, WM_DRAWITEM, 0, (LPARAM)&d);
    };
    // Selected with an icon: the box in the highlight mix, the highlight from x 19.
    {
        CANVAS c(200, 24);
        EXPECT_EQ(1, draw(c, IDM_TB_OPEN, ODS_SELECTED));
        // The icon is centred in the height of the item: (24 - 16) / 2 = 4. The icon then starts
        // at (2, 4), and the box around it is checked at its corners (1, 3) and (18, 21).
        int a = (24 - 16) / 2;
        EXPECT_TRUE(Near(menu, c.At(0, 10)));
        EXPECT_TRUE(Near(mix, c.At(1, a - 1))) << Hex(c.At(1, a - 1));
        EXPECT_TRUE(Near(mix, c.At(18, a + 17)));
        EXPECT_TRUE(Near(highlight, c.At(19, 1)));
        EXPECT_TRUE(Near(highlight, c.At(199, 23)));
        // The icon, darkened.
        EXPECT_TRUE(Near(RGB(ToolbarDarkPixel(0xE0) & 0xFF, ToolbarDarkPixel(0x20) & 0xFF, ToolbarDarkPixel(0x20) & 0xFF),
                         c.At(2 + 8, a + 8), 1))
            << Hex(c.At(10, a + 8));
        EXPECT_GT(c.Count(23, 0, 180, 24, hightext), 10) << "the label in the highlight text colour";
    }
    // Disabled, not selected: the text twice (embossed), the icon grey.
    {
        CANVAS c(200, 24);
        EXPECT_EQ(1, draw(c, IDM_TB_GREY, ODS_GRAYED));
        int grey = c.Count(22, 0, 200, 24, GetSysColor(COLOR_GRAYTEXT));
        EXPECT_GT(grey, 10);
        // If both colours are the same, the light copy of the text cannot be told from the
        // background.
        if (GetSysColor(COLOR_BTNHIGHLIGHT) != menu) {
            // The first pass one pixel right and down of the second.
            int embossed = 0;
            // Starts at row 1 and column 23, because each pixel is compared with the one up and to
            // the left of it.
            for (int y = 1; y < 24; y++)
                for (int x = 23; x < 200; x++)
                    if (Near(c.At(x - 1, y - 1), GetSysColor(COLOR_GRAYTEXT), 0) &&
                        Near(c.At(x, y), GetSysColor(COLOR_BTNHIGHLIGHT), 0))
                        embossed++;
            EXPECT_GT(embossed, 5);
        }
        int a = (24 - 16) / 2;
        EXPECT_TRUE(Near(RGB(169, 169, 169), c.At(2 + 8, a + 8), 0)) << "green 0x20B030 is level 169: "
                                                                       << Hex(c.At(10, a + 8));
        EXPECT_TRUE(Near(menu, c.At(1, a - 1)));
    }
    // Checked without a toolbar icon: the system check mark in the box.
    {
        CANVAS c(200, 24);
        EXPECT_EQ(1, draw(c, IDM_TB_PLAIN, ODS_CHECKED));
        int a = (24 - 16) / 2;
        // When the menu has the bar's background colour, the box gets a sunken frame one pixel
        // wide, and the search starts inside it: from (2, 4) instead of (1, 3). The frame's own
        // pixels are thus not counted as the check mark.
        int box = 1 + (menu == Tb->BackColour ? 1 : 0);
        EXPECT_GT(c.Count(box, a - 1 + box - 1, 19, a + 18, GetSysColor(COLOR_MENUTEXT)), 5) << "the check mark";
        if (menu == Tb->BackColour) {
            EXPECT_TRUE(Near(GetSysColor(COLOR_BTNSHADOW), c.At(1, a - 1))) << "sunken frame";
        }
    }
    // Checked with an icon, the menu colour not the toolbar's: the highlight mix.
    {
        CANVAS c(200, 24);
        EXPECT_EQ(1, draw(c, IDM_TB_OPEN, ODS_CHECKED));
        int a = (24 - 16) / 2;
        if (menu == Tb->BackColour) {
            COLORREF hl = GetSysColor(COLOR_BTNHIGHLIGHT);
            // One third menu colour and two thirds button highlight: 240 and 255 give (240 + 510)
            // / 3 = 250. It is sampled at (2, 4), inside the frame.
            COLORREF third = RGB((GetRValue(menu) + 2 * GetRValue(hl)) / 3, (GetGValue(menu) + 2 * GetGValue(hl)) / 3,
                                 (GetBValue(menu) + 2 * GetBValue(hl)) / 3);
            EXPECT_TRUE(Near(third, c.At(2, a)));
        } else {
            EXPECT_TRUE(Near(mix, c.At(1, a - 1)));
        }
        EXPECT_TRUE(Near(RGB(0xE0, 0x20, 0x20), c.At(10, a + 8), 1)) << "the icon plain";
    }
    // Not in the table: left alone.
    {
        CANVAS c(200, 24);
        DRAWITEMSTRUCT d = {};
        d.CtlType = ODT_MENU;
        d.itemID = 5;
        d.itemData = (77 << 16) | 5;
        d.hDC = c.Dc;
        SetRect(&d.rcItem, 0, 0, 200, 24);
        EXPECT_EQ(0, SendMessageA(Owner->hWnd, WM_DRAWITEM, 0, (LPARAM)&d));
        // Still the black the canvas was created with, so nothing was drawn.
        EXPECT_EQ(0u, (unsigned)c.At(5, 5));
    }
}

// Follows the owner's window procedure through the life of a bar: replaced once, given back at the
// end, left alone with a warning when another subclass lies on top, and not needed at all with
// NoSubclass.
TEST_F(Toolbar, OwnerSubclassChainAndItsRemoval) {
    WNDPROC original = (WNDPROC)GetWindowLongPtrA(Owner->hWnd, GWLP_WNDPROC);
    MakeBar();
    Tb->AttachMenu(Menu.get(), 1, 0);
    EXPECT_EQ(original, Tb->OwnerPrevWinProc);
    // Subclassing twice keeps the first previous procedure.
    Tb->SubclassOwner(Owner->hWnd, 1);
    EXPECT_EQ(original, Tb->OwnerPrevWinProc);
    // Other messages reach the owner's handlers through the chain.
    SendMessageA(Owner->hWnd, WM_COMMAND, IDM_TB_SAVE, 0);
    EXPECT_EQ(std::vector<std::string>{"OnCommand(702)"}, Commands());
    Tb.reset();
    EXPECT_EQ(original, (WNDPROC)GetWindowLongPtrA(Owner->hWnd, GWLP_WNDPROC)) << "given back";

    // Someone subclassed the owner later: the warning.
    MakeBar();
    Tb->AttachMenu(Menu.get(), 1, 0);
    // The probe now lies on top of the bar's procedure, so at its end the bar finds a procedure
    // that is not its own.
    Probe.Attach(Owner->hWnd);
    {
        LOGCAPTURE log("toolbar_subclass.log");
        Tb.reset();
        std::string text = log.Text();
        EXPECT_NE(std::string::npos, text.find("NEWTOOLBAR::SubclassOwner WARNING! prevproc!=oursubproc"));
    }
    // With Hwnd cleared, Detach leaves the window alone. What it would write back is the procedure
    // of the bar that was just destroyed, so the original is installed directly in the next step.
    Probe.Hwnd = NULL;
    Probe.Detach();
    SetWindowLongPtrA(Owner->hWnd, GWLP_WNDPROC, (LONG_PTR)original);

    // Not subclassed: MenuImages without NoSubclass is reported.
    MakeBar();
    AssertRecorder asserts;
    Tb->MenuImages(GetSubMenu(Bar, 0), 3);
    EXPECT_EQ(1u, asserts.CountOf("this->OwnerPrevWinProc || this->NoSubclass"));
    Tb->NoSubclass = 1;
    asserts.Clear();
    // Loaded by the test and not assigned to a window, so the test destroys it as well.
    HMENU context = LoadMenuA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDM_TB_CONTEXT));
    EXPECT_EQ(1, Tb->MenuImages(GetSubMenu(context, 0), 4));
    EXPECT_EQ(0u, asserts.Count());
    DestroyMenu(context);
}

// ---- screenshot ------------------------------------------------------------------------------

TEST_F(Toolbar, ScreenshotWithAnOpenOwnerDrawnMenu) {
    MakeBar(16, 24, 0);
    OwnerWidth(560);
    Tb->AddButton(IDM_TB_OPEN, TBB_SHOWTEXT, IDI_TB_RED, NULL);
    Tb->AddButton(IDM_TB_SAVE, TBB_CHECK | TBB_SEPARATOR, IDI_TB_GREEN, NULL);
    Tb->AddButton(IDM_TB_DIAL, TBB_DROPDOWN | TBB_SHOWTEXT, IDI_TB_BLUE, NULL);
    Tb->AddButton(IDM_TB_GREY, 0, IDI_TB_GREEN, NULL);
    Tb->AttachMenu(Menu.get(), 1, 0);
    Tb->CheckButton(IDM_TB_SAVE, 1);
    Tb->EnableButton(IDM_TB_GREY, 0);
    Tb->Buttons[0].State |= TBB_HOT;
    Tb->Invalidate(NULL, FALSE);
    DrainMessages();
    // A point in the owner's client area. TrackPopupMenu wants screen coordinates, hence the
    // conversion.
    POINT at = {40, 60};
    ClientToScreen(Owner->hWnd, &at);
    std::string shot;
    STEPDRIVER steps([] { EndMenu(); });
    // TrackPopupMenu does not return while the menu is open, so the selection, the picture and the
    // closing happen as steps inside its message loop.
    steps.Until("the menu is up",
                [] {
                    HWND w = NULL;
                    while ((w = FindWindowExA(NULL, w, "#32768", NULL)) != NULL)
                        if (IsWindowVisible(w))
                            return true;
                    return false;
                })
        .Then("select the first item", [] {
            HWND w = NULL;
            while ((w = FindWindowExA(NULL, w, "#32768", NULL)) != NULL)
                if (IsWindowVisible(w))
                    break;
            // Posted, because the menu reads its keys from the queue. Selecting an item makes the
            // picture show the highlighted look as well.
            PostMessageA(w, WM_KEYDOWN, VK_DOWN, 1);
        })
        .Then("shoot", [&] { shot = SaveScreenshot(Owner->hWnd, "toolbar_with_menu"); })
        .Then("close", [] { EndMenu(); });
    steps.Start();
    // The owner is named as the menu's window, so it receives the requests to measure and draw the
    // items, and the bar's procedure on it answers them.
    TrackPopupMenu(GetSubMenu(Bar, 0), TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, Owner->hWnd, NULL);
    EXPECT_TRUE(steps.Finished());
    EXPECT_FALSE(shot.empty());
}
