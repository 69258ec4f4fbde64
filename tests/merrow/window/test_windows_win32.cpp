// The window class tree on real windows: the handler map (direct WinProc
// calls and messages of real controls), deferred creation, registration and
// wrapping, destruction, the hook, and the window operations. Dialog runs
// are in test_dialogs_win32.cpp.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "frameworkres.h"
#include "guitest.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/winapp.h"
#include "merrow/window/window.h"
#include "merrow/base/winseams.h"
#include "testclock.h"

namespace {

// Shared by the probe windows, the hand-made WINDOW objects and COUNTER. A test that needs a class
// name nobody has registered before, such as the one about instances, brings its own.
const char *kClass = "OndelTestWindow";

// The probe writes the handlers that run into a SEQUENCE as text like "OnTimer(77)". Results maps
// a handler's name to the value it returns; with no entry the handler gives 0, which leaves the
// message to the default procedure.
typedef PROBE<WINDOW> PROBEWINDOW;

// A hidden top-level probe window.
std::unique_ptr<PROBEWINDOW> MakeWindow(SEQUENCE *log, int id = 0, DWORD style = WS_OVERLAPPEDWINDOW,
                                        HWND parent = NULL, const char *classname = kClass) {
    // The constructor leaves a WMU_CREATED in the queue, so a test that compares whole logs has to
    // call DrainMessages and clear the log first, or OnCreate turns up among its entries.
    return std::unique_ptr<PROBEWINDOW>(
        new PROBEWINDOW(log, style, "probe", 100, 100, 300, 200, parent, id, 0, classname, (HCURSOR)NULL));
}

// 1 when a message for the window waits in the queue (it stays there).
bool Queued(HWND hwnd, UINT msg) {
    // The same value as lower and upper bound lets through exactly this message. Zero must not be
    // passed, because a pair of zero bounds means no filter to PeekMessageA.
    MSG m;
    return PeekMessageA(&m, hwnd, msg, msg, PM_NOREMOVE) != 0;
}

// Counts by taking the messages out, since peeking without removal would find the first one again
// and again. It suits posted messages; a pending WM_PAINT is not removed by PeekMessageA and would
// keep the loop running.
int CountQueued(HWND hwnd, UINT msg) {
    int n = 0;
    MSG m;
    std::vector<MSG> taken;
    while (PeekMessageA(&m, hwnd, msg, msg, PM_REMOVE)) {
        taken.push_back(m);
        n++;
    }
    // Posted back after the counting loop and not inside it, where the loop would fetch its own
    // messages again. They keep their order among themselves but now stand behind whatever else
    // was queued.
    for (const MSG &t : taken)
        PostMessageA(t.hwnd, t.message, t.wParam, t.lParam);
    return n;
}

class Windows : public GUITEST {};

// A hidden parent for controls made by hand.
HWND MainTestParent() {
    // Made on the first call and not deleted here, so later callers get the same handle. A caller
    // destroys its own control, because the parent does not go away at the end of the test.
    static WINDOW *parent = NULL;
    if (!parent)
        parent = new WINDOW(WS_OVERLAPPEDWINDOW, "controls", 0, 0, 200, 100, NULL, 0, 0, kClass, NULL);
    return parent->hWnd;
}

} // namespace

// ---- the handler map ------------------------------------------------------------------------

TEST_F(Windows, HandlerMapByDirectCalls) {
    // Declared ahead of the probe here and in the other tests: locals die in reverse order, so the
    // log that the probe points to outlives it.
    SEQUENCE log;
    auto w = MakeWindow(&log, 5);
    // Serves the WMU_CREATED of the constructor now. Otherwise the check after the table, that a
    // direct WM_CREATE posts nothing, would find this older message.
    DrainMessages();
    RECT client;
    GetClientRect(w->hWnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(w->hWnd, &origin);
    // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages. The point is
    // computed from the client origin because the frame's thickness varies; the handler must then
    // see (5, 6) in client coordinates.
    LPARAM wheelat = MAKELPARAM(origin.x + 5, origin.y + 6);

    // One message and the handler calls it must cause, in order; an empty list means that no
    // handler is logged. Wheel steps are the delta divided by 120 and cut towards zero: -240 gives
    // -2, and -100 gives 0 but still a call. The sizing edge is recoded: WMSZ_BOTTOMLEFT (7)
    // arrives as 9 and WMSZ_TOPRIGHT (5) as 6.
    struct ROW {
        const char *What;
        UINT Msg;
        WPARAM WParam;
        LPARAM LParam;
        std::vector<std::string> Calls;
    } rows[] = {
        {"direct WM_CREATE", WM_CREATE, 0, 0, {"OnCreate"}},
        {"maximised", WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(10, 10), {"OnSized"}},
        {"restored", WM_SIZE, SIZE_RESTORED, MAKELPARAM(10, 10), {"OnRestored", "OnSized"}},
        {"minimised", WM_SIZE, SIZE_MINIMIZED, 0, {"OnMinimized"}},
        {"wheel two notches back", WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-240), wheelat, {"OnMouse(522,5,6,-2)"}},
        {"wheel below a notch", WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-100), wheelat, {"OnMouse(522,5,6,0)"}},
        {"mouse move", WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM((WORD)(short)-3, 7), {"OnMouse(512,-3,7,4)"}},
        {"button", WM_RBUTTONDBLCLK, 0, MAKELPARAM(1, 2), {"OnMouse(518,1,2,0)"}},
        {"sizing bottom left", WM_SIZING, WMSZ_BOTTOMLEFT, (LPARAM)&client, {"OnSizing(9)"}},
        {"sizing top right", WM_SIZING, WMSZ_TOPRIGHT, (LPARAM)&client, {"OnSizing(6)"}},
        {"end session without wParam", WM_ENDSESSION, 0, 0, {}},
        {"deactivated", WM_ACTIVATE, WA_INACTIVE, 0, {"OnDeactivated"}},
        {"activated by click (handled)", WM_ACTIVATE, WA_CLICKACTIVE, 0, {"OnActivated"}},
        {"shown", WM_SHOWWINDOW, 1, 0, {"OnShown"}},
        {"hidden", WM_SHOWWINDOW, 0, 0, {"OnHidden"}},
        {"timer", WM_TIMER, 77, 0, {"OnTimer(77)"}},
        {"moved", WM_MOVE, 0, 0, {"OnMoved"}},
        {"focus", WM_SETFOCUS, 0, 0, {"OnFocusAcquired"}},
        {"focus lost", WM_KILLFOCUS, 0, 0, {"OnFocusLost"}},
        {"non-client paint", WM_NCPAINT, 1, 0, {"OnNcPaint"}},
        {"query end session", WM_QUERYENDSESSION, 0, 0, {}},
        {"erase", WM_ERASEBKGND, 0, 0, {}},
        {"first user message", WM_USER + 1, 2, 3, {"OnUserMessage(1025,2,3)"}},
        {"last user message", WM_USER + 256, 0, 0, {"OnUserMessage(1280,0,0)"}},
        {"end dialog is a user message", WMU_ENDDIALOG, 4, 0, {"OnUserMessage(1265,4,0)"}},
        {"get-id is not", WMU_GETID, 0, 0, {}},
        {"deferred creation", WMU_CREATED, 0, 0, {"OnCreate"}},
        {"menu command", WM_COMMAND, MAKEWPARAM(40001, 0), 0, {"OnCommand(40001)"}},
        {"accelerator", WM_COMMAND, MAKEWPARAM(40002, 1), 0, {"OnCommand(40002)"}},
        {"key", WM_KEYDOWN, VK_F2, 0x003C0001, {"OnKey(256,113)"}},
        {"dead char", WM_DEADCHAR, 'a', 0, {}},
        {"input language", WM_INPUTLANGCHANGE, 0, 0x0407, {"OnInputLanguage(81)"}},
        {"notify without header", WM_NOTIFY, 0, 0, {}},
    };
    // Activation handled: DefWindowProcA would really activate the window.
    w->Results["OnActivated"] = 1;
    for (const ROW &row : rows) {
        log.Clear();
        // Called as a plain function, so the message goes straight to the handler map without the
        // queue or the system in between. That allows made-up parameters, such as a WM_NOTIFY
        // whose lParam is 0 and must not be read.
        w->WinProc(row.Msg, row.WParam, row.LParam);
        EXPECT_EQ(row.Calls, log.Get()) << row.What;
    }
    EXPECT_FALSE(Queued(w->hWnd, WMU_CREATED)) << "a direct WM_CREATE posts nothing";

    // Results: a handler's non-zero result is the message result; the
    // messages answered at once give 1 without a handler.
    w->Results["OnUserMessage"] = (LRESULT)0x123456789LL;
    EXPECT_EQ((LRESULT)0x123456789LL, w->WinProc(WM_USER + 5, 0, 0)) << "a user message's result keeps 64 bits";
    EXPECT_EQ(1, w->WinProc(WM_QUERYENDSESSION, 0, 0));
    EXPECT_EQ(1, w->WinProc(WM_ERASEBKGND, 0, 0));

    // The end of a session posts WM_CLOSE to the window.
    log.Clear();
    // With wParam 1 the session really ends. The row with wParam 0 in the table above is the
    // cancelled case, which calls nothing.
    EXPECT_EQ(0, w->WinProc(WM_ENDSESSION, 1, 0));
    EXPECT_EQ(std::vector<std::string>{"OnEndSession"}, log.Get());
    EXPECT_TRUE(Queued(w->hWnd, WM_CLOSE));
    // Serves the posted WM_CLOSE. OnClose has no result set, so the default procedure destroys the
    // window here, before the probe itself goes.
    DrainMessages();
}

TEST_F(Windows, ZeroLeavesTheMessageToTheDefaultProcedure) {
    SEQUENCE log;
    auto w = MakeWindow(&log);
    DrainMessages();
    // A handled close keeps the window; a close left to DefWindowProcA
    // destroys it, and the destruction reaches the object once.
    w->Results["OnClose"] = 1;
    // With OnClose giving 1 the message counts as handled and the default procedure, which would
    // destroy the window, is not reached.
    SendMessageA(w->hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(w->hWnd));
    w->Results.erase("OnClose");
    log.Clear();
    // The handle is copied because the check after the close needs it, whatever the object does
    // with hWnd when its window is destroyed.
    HWND hwnd = w->hWnd;
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ((std::vector<std::string>{"OnClose", "OnDestroy"}), log.Get());
}

TEST_F(Windows, HookFirstAndOredDestroyOnceAndTheHookCleared) {
    // The hook is a plain function without access to the test's locals, so it reaches the log
    // through this static pointer.
    static SEQUENCE *gLog;
    SEQUENCE log;
    gLog = &log;
    auto w = MakeWindow(&log);
    DrainMessages();
    struct H {
        static LRESULT CALLBACK Hook(HWND, UINT msg, WPARAM, LPARAM) {
            // Other messages are neither logged nor given a result: the hook's value is ORed into
            // the answer, and 0 leaves that answer as it is.
            if (msg == WM_USER + 9 || msg == WM_DESTROY) {
                gLog->Add(MessageText(msg, 0, 0) + " hook");
                return msg == WM_DESTROY ? 0 : 0x100;
            }
            return 0;
        }
    };
    w->Hook = &H::Hook;
    w->Results["OnUserMessage"] = 0x001;
    log.Clear();
    // Hook and handler use different bits: 0x100 | 0x001 = 0x101. If one result replaced the
    // other, the sum would be 0x100 or 0x001. The log shows WM_USER + 9 as 0x0409 from the hook
    // and as 1033 from the handler.
    EXPECT_EQ(0x101, SendMessageA(w->hWnd, WM_USER + 9, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"0x0409 hook", "OnUserMessage(1033,0,0)"}), log.Get());

    log.Clear();
    HWND hwnd = w->hWnd;
    DestroyWindow(hwnd);
    EXPECT_EQ((std::vector<std::string>{"WM_DESTROY hook", "OnDestroy"}), log.Get());
    EXPECT_EQ(nullptr, w->Hook) << "the dispatcher clears the hook at WM_DESTROY";
}

namespace {

// A parent with real controls; their notifications reach the probe.
struct CONTROLS {
    // Stands before Parent so that it is constructed first and destroyed last; the probe keeps a
    // pointer to it.
    SEQUENCE Log;
    std::unique_ptr<PROBEWINDOW> Parent;
    HWND Push7, Help9, HelpFFFC, Check, Edit, Scroll, Static, List, Tab, Tree, UpDown;

    CONTROLS() {
        // Registers the list view, tab, tree view and up-down classes. Without this, creating
        // those controls by class name could fail and leave NULL handles.
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES |
                                                     ICC_UPDOWN_CLASS};
        InitCommonControlsEx(&icc);
        Parent = MakeWindow(&Log);
        HINSTANCE inst = GetModuleHandleA(NULL);
        HWND p = Parent->hWnd;
        // For a WS_CHILD window the menu argument of CreateWindowExA is the control's id; the step
        // through INT_PTR widens the int to pointer size. WS_VISIBLE shows nothing as long as the
        // parent is hidden.
        auto make = [&](const char *cls, DWORD style, int id) {
            return CreateWindowExA(0, cls, "x", WS_CHILD | WS_VISIBLE | style, 0, 0, 60, 20, p,
                                   (HMENU)(INT_PTR)id, inst, NULL);
        };
        Push7 = make("Button", BS_PUSHBUTTON, 7);
        Help9 = make("Button", BS_DEFPUSHBUTTON, IDHELP);
        // A second id, besides IDHELP (9), that the framework treats as a help button.
        HelpFFFC = make("Button", BS_PUSHBUTTON, 0xFFFC);
        Check = make("Button", BS_AUTOCHECKBOX, 20);
        Edit = make("Edit", 0, 21);
        Scroll = make("ScrollBar", SBS_HORZ, 30);
        Static = make("Static", 0, 31);
        List = make(WC_LISTVIEWA, LVS_REPORT, 40);
        Tab = make(WC_TABCONTROLA, 0, 41);
        Tree = make(WC_TREEVIEWA, 0, 42);
        UpDown = make(UPDOWN_CLASSA, 0, 43);
        SetScrollRange(Scroll, SB_CTL, 0, 50, FALSE);
        // Controls may notify their parent while they are made. Draining first and clearing the
        // log afterwards lets a test start from an empty log.
        DrainMessages();
        Log.Clear();
    }

    // Sends a WM_NOTIFY as if the control had raised it and returns the parent's answer. The
    // caller's header is filled in place, so for a larger structure pass the address of its
    // leading hdr member; the handler can then read the fields behind it.
    LRESULT Notify(HWND from, int code, NMHDR *hdr) {
        hdr->hwndFrom = from;
        hdr->idFrom = (UINT_PTR)GetDlgCtrlID(from);
        hdr->code = (UINT)code;
        return SendMessageA(Parent->hWnd, WM_NOTIFY, hdr->idFrom, (LPARAM)hdr);
    }
};

} // namespace

TEST_F(Windows, CommandsOfRealControls) {
    CONTROLS c;
    // An unhandled push button is reported twice, first as OnPushbutton and then as OnControlEvent
    // with code 0 (BN_CLICKED), the id and no data. A help button calls OnHelp and nothing else,
    // and a check box goes straight to OnControlEvent.
    struct ROW {
        const char *What;
        HWND Control;
        std::vector<std::string> Calls;
    } clicks[] = {
        {"push button 7", c.Push7, {"OnPushbutton(7)", "OnControlEvent(0,7,0)"}},
        {"help button 9", c.Help9, {"OnHelp"}},
        {"help button 0xFFFC", c.HelpFFFC, {"OnHelp"}},
        {"check box", c.Check, {"OnControlEvent(0,20,0)"}},
    };
    for (const ROW &row : clicks) {
        c.Log.Clear();
        // The button itself sends the WM_COMMAND to its parent. A click can also move activation
        // and focus, depending on the desktop's state, so those entries are left out of the
        // comparison.
        SendMessageA(row.Control, BM_CLICK, 0, 0);
        EXPECT_EQ(row.Calls, c.Log.Except({"OnActivated", "OnDeactivated", "OnFocus"})) << row.What;
    }
    // A handled push button gets no control event.
    c.Parent->Results["OnPushbutton"] = 1;
    c.Log.Clear();
    SendMessageA(c.Push7, BM_CLICK, 0, 0);
    EXPECT_EQ(std::vector<std::string>{"OnPushbutton(7)"}, c.Log.Except({"OnActivated", "OnDeactivated", "OnFocus"}));

    // Other notification codes of controls.
    c.Log.Clear();
    SetWindowTextA(c.Edit, "changed");   // EN_UPDATE (0x400: none), EN_CHANGE (0x300)
    EXPECT_EQ(std::vector<std::string>{"OnControlEvent(768,21,0)"}, c.Log.Only("OnControlEvent"));
    c.Log.Clear();
    SendMessageA(c.Parent->hWnd, WM_COMMAND, MAKEWPARAM(21, 0x100), (LPARAM)c.Edit);   // EN_SETFOCUS: none
    // 5 is no notification code of an edit control; it shows that an unlisted code is passed on
    // unchanged.
    SendMessageA(c.Parent->hWnd, WM_COMMAND, MAKEWPARAM(21, 5), (LPARAM)c.Edit);
    // EN_KILLFOCUS (0x200 = 512) does reach the handler, although its counterpart EN_SETFOCUS does
    // not.
    SendMessageA(c.Parent->hWnd, WM_COMMAND, MAKEWPARAM(21, 0x200), (LPARAM)c.Edit);
    EXPECT_EQ((std::vector<std::string>{"OnControlEvent(5,21,0)", "OnControlEvent(512,21,0)"}), c.Log.Get());
}

TEST_F(Windows, ScrollMessagesOfRealControls) {
    CONTROLS c;
    // SB_TOP and SB_BOTTOM reach the handler as code 4 (SB_THUMBPOSITION) with the matching end of
    // the range as position, so a handler needs no case of its own for them. A thumb message keeps
    // its code 5 and takes the position from the high word, here 33.
    struct ROW {
        const char *What;
        HWND Control;
        WPARAM WParam;
        std::vector<std::string> Calls;
    } rows[] = {
        {"bottom of 0..50", c.Scroll, SB_BOTTOM, {"OnScroll(4,30,50)"}},
        {"top", c.Scroll, SB_TOP, {"OnScroll(4,30,0)"}},
        {"thumb", c.Scroll, MAKEWPARAM(SB_THUMBTRACK, 33), {"OnScroll(5,30,33)"}},
        {"end of scrolling", c.Scroll, SB_ENDSCROLL, {}},
        {"a control without a range: 0..100", c.Static, SB_BOTTOM, {"OnScroll(4,31,100)"}},
    };
    for (const ROW &row : rows) {
        c.Log.Clear();
        // Sent by hand with the control's handle in lParam, as a scroll bar control does it. The
        // handle is what leads the framework to the id and the range.
        SendMessageA(c.Parent->hWnd, WM_HSCROLL, row.WParam, (LPARAM)row.Control);
        EXPECT_EQ(row.Calls, c.Log.Get()) << row.What;
    }
    // A range that does not start at 0: the top is its low end.
    SetScrollRange(c.Scroll, SB_CTL, 10, 50, FALSE);
    for (const ROW &row : {ROW{"top of 10..50", c.Scroll, SB_TOP, {"OnScroll(4,30,10)"}},
                           ROW{"bottom of 10..50", c.Scroll, SB_BOTTOM, {"OnScroll(4,30,50)"}}}) {
        c.Log.Clear();
        SendMessageA(c.Parent->hWnd, WM_HSCROLL, row.WParam, (LPARAM)row.Control);
        EXPECT_EQ(row.Calls, c.Log.Get()) << row.What;
    }
    SetScrollRange(c.Scroll, SB_CTL, 0, 50, FALSE);
}

TEST_F(Windows, NotificationsByControlClass) {
    CONTROLS c;
    NMHDR hdr = {};
    // Which codes are passed on depends on the class of the sending control: NM_DBLCLK reaches the
    // handler from the list view but not from the tab control. The codes are unsigned in the
    // headers and negative as int, which is how the handler logs them, for instance -101 for
    // LVN_ITEMCHANGED.
    struct ROW {
        const char *What;
        HWND From;
        UINT Code;
        LRESULT Result;
        std::vector<std::string> Calls;
    } rows[] = {
        {"list double click", c.List, NM_DBLCLK, 0, {"OnControlEvent(-3,40,0)"}},
        {"list return", c.List, NM_RETURN, 0, {"OnControlEvent(-4,40,0)"}},
        {"list right click", c.List, NM_RCLICK, 0, {"OnControlEvent(-5,40,0)"}},
        {"list item changed", c.List, LVN_ITEMCHANGED, 0, {"OnControlEvent(-101,40,0)"}},
        {"list other code", c.List, LVN_ITEMCHANGING, 0, {}},
        {"tab changed", c.Tab, TCN_SELCHANGE, 0, {"OnControlEvent(-551,41,0)"}},
        {"tab changing: answered", c.Tab, TCN_SELCHANGING, 1, {}},
        {"tree changed", c.Tree, TVN_SELCHANGEDA, 0, {"OnControlEvent(-402,42,0)"}},
        {"double click of a tab: no handler", c.Tab, NM_DBLCLK, 0, {}},
    };
    for (const ROW &row : rows) {
        c.Log.Clear();
        EXPECT_EQ(row.Result, c.Notify(row.From, (int)row.Code, &hdr)) << row.What;
        EXPECT_EQ(row.Calls, c.Log.Get()) << row.What;
    }

    // The data of column clicks, key downs, up-down steps and tooltips.
    NMLISTVIEW column = {};
    // A genuine LVN_COLUMNCLICK has -1 as its item and the column in iSubItem; the column is what
    // the handler gets as data.
    column.iItem = -1;
    column.iSubItem = 3;
    c.Log.Clear();
    c.Notify(c.List, LVN_COLUMNCLICK, &column.hdr);
    EXPECT_EQ(std::vector<std::string>{"OnControlEvent(-108,40,3)"}, c.Log.Get());
    {
        // The recorder notes failed assertions so that they can be counted. An item other than -1
        // is reported once, and the event is delivered all the same with column 3.
        AssertRecorder rec;
        column.iItem = 2;
        c.Log.Clear();
        c.Notify(c.List, LVN_COLUMNCLICK, &column.hdr);
        EXPECT_EQ(1u, rec.CountOf("pnm->iItem==-1"));
        EXPECT_EQ(std::vector<std::string>{"OnControlEvent(-108,40,3)"}, c.Log.Get()) << "still called";
    }
    // For a key press the handler gets the address of the whole structure as data, so the expected
    // text is built from the address of this local.
    NMLVKEYDOWN key = {};
    key.wVKey = VK_DELETE;
    c.Log.Clear();
    c.Notify(c.List, LVN_KEYDOWN, &key.hdr);
    EXPECT_EQ(std::vector<std::string>{"OnControlEvent(-155,40," + std::to_string((long long)(LPARAM)&key) + ")"},
              c.Log.Get())
        << "the whole lParam";
    NMUPDOWN ud = {};
    // The handler gets the position after the step, 5 + (-2) = 3, and not the two numbers.
    ud.iPos = 5;
    ud.iDelta = -2;
    c.Log.Clear();
    c.Notify(c.UpDown, UDN_DELTAPOS, &ud.hdr);
    EXPECT_EQ(std::vector<std::string>{"OnControlEvent(-722,43,3)"}, c.Log.Get());
    NMTTDISPINFOA tip = {};
    c.Log.Clear();
    // The static control serves as sender because the notification code alone decides here; no
    // tooltip window is needed.
    c.Notify(c.Static, TTN_NEEDTEXTA, &tip.hdr);
    EXPECT_EQ(std::vector<std::string>{"OnControlEvent(-520,31," + std::to_string((long long)(LPARAM)&tip) + ")"},
              c.Log.Get());
}

TEST_F(Windows, DroppedFilesInTheSystemCodePage) {
    SEQUENCE log;
    auto w = MakeWindow(&log);
    DrainMessages();
    // A drop list ends with an empty name. The written \0 closes the second name and the literal's
    // own terminator supplies the empty one; sizeof counts both, in bytes.
    const wchar_t names[] = L"C:\\a\\one.txt\0C:\\b\\t\u00e4st.wav\0";
    // Built as the shell hands it over: one movable global block with a DROPFILES header and the
    // names behind it. pFiles is the offset of the names from the start of the block, and fWide
    // marks them as UTF-16.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + sizeof(names));
    DROPFILES *df = (DROPFILES *)GlobalLock(mem);
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    memcpy((char *)df + sizeof(DROPFILES), names, sizeof(names));
    GlobalUnlock(mem);
    log.Clear();
    SendMessageA(w->hWnd, WM_DROPFILES, (WPARAM)mem, 0);   // DragFinish frees it
    EXPECT_EQ(std::vector<std::string>{"OnDropFiles(2)"}, log.Get());
    ASSERT_EQ(2u, w->LastDropped.size());
    EXPECT_EQ("C:\\a\\one.txt", w->LastDropped[0]);
    // U+00E4 becomes the single byte E4 in code page 1252, so this expectation needs a system
    // whose ANSI code page is 1252.
    EXPECT_EQ(std::string("C:\\b\\t\xe4st.wav"), w->LastDropped[1]) << "code page 1252";
}

// ---- creation and wrapping -----------------------------------------------------------------

TEST_F(Windows, OnCreateRunsOneLoopTurnAfterTheConstructor) {
    SEQUENCE log;
    auto w = MakeWindow(&log);
    EXPECT_EQ(0, log.Count("OnCreate")) << "not inside the constructor";
    // CountQueued puts the message back, so the DrainMessages below still delivers it and OnCreate
    // runs then.
    EXPECT_EQ(1, CountQueued(w->hWnd, WMU_CREATED));
    EXPECT_EQ((BASEWINDOW *)w.get(), BASEWINDOW::FromHandle(w->hWnd)) << "bound at WM_CREATE";
    DrainMessages();
    EXPECT_EQ(1, log.Count("OnCreate"));

    // An override of slot 0 sees the deferred creation as WM_CREATE (0, 0).
    struct SLOT0 : WINDOW {
        // One entry for each WM_CREATE that gets here. The parameters tell the deferred one, with
        // two zeros, from a genuine one, whose lParam points to a CREATESTRUCT.
        std::vector<std::pair<WPARAM, LPARAM>> Creates;
        SLOT0() : WINDOW(WS_OVERLAPPED, "slot 0", 0, 0, 50, 50, NULL, 0, 0, kClass, NULL) {}
        LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) override {
            if (msg == WM_CREATE)
                Creates.push_back({wparam, lparam});
            return WINDOW::WinProc(msg, wparam, lparam);
        }
    };
    SLOT0 s;
    // The real WM_CREATE came through the base's slot 0 during construction.
    DrainMessages();
    ASSERT_EQ(1u, s.Creates.size());
    EXPECT_EQ(0u, s.Creates[0].first);
    EXPECT_EQ(0, s.Creates[0].second);
}

TEST_F(Windows, ClassNamesRegistrationAndDefaultSizes) {
    SEQUENCE log;
    // Without a class name the framework makes one up: "AppWindow" and a number that grows by one
    // with each such window.
    auto a = std::unique_ptr<PROBEWINDOW>(
        new PROBEWINDOW(&log, WS_OVERLAPPED, "a", 0, 0, 50, 50, (HWND)NULL, 0, 0, (const char *)NULL, (HCURSOR)NULL));
    auto b = std::unique_ptr<PROBEWINDOW>(
        new PROBEWINDOW(&log, WS_OVERLAPPED, "b", 0, 0, 50, 50, (HWND)NULL, 0, 0, (const char *)NULL, (HCURSOR)NULL));
    // Copied into strings at once, because the object that GetClassName returns, and Buffer with
    // it, lasts until the end of this statement.
    std::string na = a->GetClassName().Buffer, nb = b->GetClassName().Buffer;
    // A search from the back limited to position 0 is a test for the prefix. The 9 in the next
    // check is the length of "AppWindow", behind which the number starts.
    ASSERT_EQ(0u, na.rfind("AppWindow", 0)) << na;
    EXPECT_EQ(atoi(na.c_str() + 9) + 1, atoi(nb.c_str() + 9)) << na << " then " << nb;

    // A child with the default width lands at (32, 32), 600 by 400.
    auto parent = MakeWindow(&log);
    // CW_USEDEFAULT as the width replaces the other three values too: neither the position (0, 0)
    // nor the height 100 survives.
    WINDOW child(WS_CHILD, "", 0, 0, CW_USEDEFAULT, 100, parent->hWnd, 12, 0, kClass, NULL);
    RECT r;
    // For a child the framework's rectangle is relative to the parent. The parent stands at (100,
    // 100) on the screen, so screen coordinates could not give 32 here.
    child.GetWindowRect(&r);
    EXPECT_EQ(32, r.left);
    EXPECT_EQ(32, r.top);
    EXPECT_EQ(600, r.right - r.left);
    EXPECT_EQ(400, r.bottom - r.top);
    EXPECT_EQ(12, GetDlgCtrlID(child.hWnd)) << "a child's id goes in place of the menu";

    // Two child windows of the default class: the second registration fails
    // harmlessly.
    CHILDWINDOW c1(*parent, 13, 0, 0, 10, 10, 0);
    CHILDWINDOW c2(*parent, 14, 0, 0, 10, 10, 0);
    EXPECT_TRUE(c1.IsValid());
    EXPECT_TRUE(c2.IsValid());
    EXPECT_STREQ(CHILDWINDOW_CLASS, c2.GetClassName().Buffer);
    EXPECT_TRUE(c2.IsChildWindow());
    EXPECT_EQ(parent->hWnd, c2.GetParent().hWnd);
    EXPECT_EQ(parent->hWnd, c2.GetOwner().hWnd) << "a child's owner is its top-level window";
    EXPECT_EQ(parent->hWnd, c2.FindTopLevelHwnd());
}

// The class name as a whole, case ignored, and the class's own procedure:
// the framework's for its windows, the system's for a control's class.
TEST_F(Windows, ClassNameAndClassWindowProcedure) {
    SEQUENCE log;
    auto w = MakeWindow(&log);
    EXPECT_TRUE(w->HasClassName(kClass));
    EXPECT_TRUE(w->HasClassName("ondeltestwindow"));
    EXPECT_FALSE(w->HasClassName("OndelTest")) << "a prefix is not the name";
    EXPECT_FALSE(w->HasClassName("OndelTestWindowX"));
    EXPECT_FALSE(w->HasClassName(NULL));
    // The framework registers its classes with this one static procedure, which then finds the
    // object that belongs to the window.
    EXPECT_EQ((WNDPROC)&BASEWINDOW::StaticWinProc, w->ClassWindowProc());

    HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD, 0, 0, 50, 20, w->hWnd, (HMENU)7, GetModuleHandleA(NULL), NULL);
    ASSERT_NE((HWND)NULL, edit);
    WINDOW e(edit);
    EXPECT_TRUE(e.HasClassName("EDIT"));
    WNDCLASSA wc;
    // Asks the system for the Edit class directly. The procedure found here is the reference for
    // both comparisons below, before and after subclassing.
    ASSERT_TRUE(GetClassInfoA(NULL, "Edit", &wc));
    EXPECT_EQ(wc.lpfnWndProc, e.ClassWindowProc());
    // Subclassing changes the window's procedure, not the class's.
    SetWindowLongPtrA(edit, GWLP_WNDPROC, (LONG_PTR)&DefWindowProcA);
    EXPECT_EQ(wc.lpfnWndProc, e.ClassWindowProc());
    // The WINDOW around the control is a wrapper and does not destroy it.
    DestroyWindow(edit);

    // An object without a window answers false and NULL.
    WINDOW none((HWND)NULL);
    EXPECT_FALSE(none.HasClassName(kClass));
    EXPECT_EQ((WNDPROC)NULL, none.ClassWindowProc());
}

TEST_F(Windows, ClassesAreRegisteredAndCreatedWithTheSameInstance) {
    // The class name was first registered while another module was the
    // resource module: the system finds a class only under the instance it
    // was registered with, so creation must use the one it registers with.
    SEQUENCE log;
    ARVEXAPP::SetResourceModule(NULL);
    // A class name of its own makes sure that this is the first registration under that name, with
    // no resource module set.
    auto first = MakeWindow(&log, 0, WS_OVERLAPPED, NULL, "OndelTestInstanceClass");
    // Changes the module between the two windows and leaves the language module in place for
    // whatever follows.
    ARVEXAPP::SetResourceModule(GuiLanguageModule());
    auto second = MakeWindow(&log, 0, WS_OVERLAPPED, NULL, "OndelTestInstanceClass");
    EXPECT_TRUE(first->IsValid());
    EXPECT_TRUE(second->IsValid());
    // The second window carries the new module as its instance, so the class was registered again
    // under that module and the earlier registration was not simply reused.
    EXPECT_EQ((HINSTANCE)GuiLanguageModule(), (HINSTANCE)GetWindowLongPtrA(second->hWnd, GWLP_HINSTANCE));
}

TEST_F(Windows, WrappingAndTheIdQuestion) {
    // Wrapping NULL gives the id -1. A default-constructed WINDOW has the id 0 instead, as
    // BaseDestroyWithoutAWindow checks.
    WINDOW none((HWND)NULL);
    EXPECT_EQ(-1, none.Id);
    EXPECT_EQ(0, none.AutoDestroy);

    // A plain window with id 0 does not answer: 0.
    WNDCLASSA wc = {};
    // With DefWindowProcA as its procedure the window does not know WMU_GETID and leaves the
    // question unanswered.
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "OndelPlainWindow";
    // The result is not checked: when the test is repeated in one process the class already
    // exists, and the window can be created from it as well.
    RegisterClassA(&wc);
    HWND plain = CreateWindowExA(0, "OndelPlainWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                                 GetModuleHandleA(NULL), NULL);
    EXPECT_EQ(0, WINDOW(plain).Id);
    DestroyWindow(plain);

    // A framework window of this thread answers with its object's id.
    SEQUENCE log;
    auto w = MakeWindow(&log, 4711);
    EXPECT_EQ(0, (int)GetWindowLongPtrA(w->hWnd, GWLP_ID)) << "a top-level window has no id of its own";
    WINDOW wrap(w->hWnd);
    // The id cannot come from the window itself, whose GWLP_ID is 0. The wrapper asks with
    // WMU_GETID, and the window's object answers.
    EXPECT_EQ(4711, wrap.Id);
    EXPECT_EQ(nullptr, wrap.Hook);

    // Only the key of this process makes a window write through wParam.
    int id = -5;
    SendMessageA(w->hWnd, WMU_GETID, (WPARAM)&id, 0);
    EXPECT_EQ(-5, id) << "without the key";
    SendMessageA(w->hWnd, WMU_GETID, (WPARAM)&id, BASEWINDOW::GetIdKey());
    EXPECT_EQ(4711, id);

    // Copies and assignments wrap without owning.
    WINDOW copy(*w);
    EXPECT_EQ(w->hWnd, copy.hWnd);
    EXPECT_EQ(4711, copy.Id);
    // The original stays the single owner. If the copy destroyed the window as well, w would be
    // left with a dead handle.
    EXPECT_EQ(0, copy.AutoDestroy);
}

TEST_F(Windows, IdOfAWindowOfAnotherThread) {
    HWND hwnd = NULL;
    // Both events are manual-reset. "done" has to stay signalled once set, because the other
    // thread polls it in its loop.
    HANDLE ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::atomic<bool> pump(true);
    // Messages to a window are served by the thread that created it, so the window is made, pumped
    // and destroyed inside this thread. hwnd is written before "ready" is set and read after the
    // wait for it, which keeps the two threads apart.
    std::thread t([&] {
        WINDOW w(WS_OVERLAPPED, "other thread", 0, 0, 10, 10, NULL, 77, 0, kClass, NULL);
        hwnd = w.hWnd;
        SetEvent(ready);
        MSG msg;
        while (WaitForSingleObject(done, 0) != WAIT_OBJECT_0) {
            // While pump is false the thread lives on without looking at its queue. Messages sent
            // to its window then stay unanswered, which is the state the second half of the test
            // needs.
            if (pump) {
                while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
                    DispatchMessageA(&msg);
            }
            Sleep(5);
        }
        // One last round, so that messages which arrived during the pause are served before the
        // window goes.
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    });
    WaitForSingleObject(ready, 10000);
    EXPECT_EQ(77, WINDOW(hwnd).Id) << "asked across threads";

    // A thread that does not answer does not block this one for long.
    pump = false;
    // Ten times the thread's pause of 5 ms, enough for it to leave its message loop and see the
    // changed flag.
    Sleep(50);
    CLOCK::time_point t0 = CLOCK::now();
    // The constructor asks the silent window for its id. What it settles on is not checked, just
    // the time it takes.
    int id = WINDOW(hwnd).Id;
    long long ms = MsSince(t0);
    EXPECT_LT(ms, 8000) << "bounded by the time-out";
    (void)id;
    pump = true;
    SetEvent(done);
    t.join();
    CloseHandle(ready);
    CloseHandle(done);
}

TEST_F(Windows, DestructionOwnershipAndTheFreedObject) {
    SEQUENCE log;
    // Opened before the window is destroyed, because the log line to be found is written by the
    // destructor.
    LOGCAPTURE capture("windows_destroy.log");
    HWND owned;
    {
        auto w = std::unique_ptr<PROBEWINDOW>(new PROBEWINDOW(&log, WS_OVERLAPPED, "Owned window", 0, 0, 50, 50,
                                                              (HWND)NULL, 31, 0, kClass, (HCURSOR)NULL));
        owned = w->hWnd;
        { WINDOW wrapper(owned); }
        EXPECT_TRUE(IsWindow(owned)) << "a wrapper leaves the window alone";
    }
    EXPECT_FALSE(IsWindow(owned)) << "the owning object destroyed it";
    std::string text = capture.Text();
    // The line names the window by its text and its id, 31.
    EXPECT_NE(std::string::npos, text.find("WINDOW::~WINDOW auto-destroying Owned window 31\r\n")) << text;

    // An object freed while its window lives unbinds itself: later messages
    // reach the default procedure, not the freed object.
    auto w = MakeWindow(&log);
    HWND hwnd = w->hWnd;
    // Takes the ownership away, so the destructor leaves the window standing without its object.
    w->AutoDestroy = 0;
    w.reset();
    ASSERT_TRUE(IsWindow(hwnd));
    // The window's user data links it to its object. Once it is 0 the static procedure has no
    // object to call and hands messages to the default procedure.
    EXPECT_EQ(0, GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    log.Clear();
    // On a bound window this message would log OnUserMessage; the empty log at the end shows that
    // nobody was called.
    SendMessageA(hwnd, WM_USER + 1, 0, 0);
    SendMessageA(hwnd, WM_CLOSE, 0, 0);   // DefWindowProcA destroys it
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(log.Get().empty());
}

TEST_F(Windows, BaseDestroyWithoutAWindow) {
    WINDOW empty;
    EXPECT_FALSE(empty.Destroy());
    EXPECT_EQ(0, empty.Id);
}

TEST_F(Windows, PostAndSendCheckTheApplicationRange) {
    SEQUENCE log;
    auto w = MakeWindow(&log);
    DrainMessages();
    AssertRecorder rec;
    log.Clear();
    // The allowed range for applications runs from WM_USER + 1 to WM_USER + 0xEF, both included.
    // These two calls sit on its ends and must not be reported.
    w->SendMessage(WM_USER + 1, 1, 2);
    w->SendMessage(WM_USER + 0xEF, 0, 0);
    EXPECT_EQ(0u, rec.Count());
    // One step above the range, and the next call one step below it. Each is reported once and
    // still goes out.
    w->SendMessage(WM_USER + 0xF0, 0, 0);
    w->PostMessage(WM_USER, 0, 0);
    EXPECT_EQ(2u, rec.CountOf("msg>=WM_USER+0x0001 && msg<WM_USER+0x00f0"));
    // The posted message needs the queue to be served; the sent ones have already run.
    DrainMessages();
    EXPECT_EQ(3u, log.Only("OnUserMessage").size()) << "sent and posted anyway (WM_USER itself is no user message)";
}

// ---- operations -------------------------------------------------------------------------------

TEST_F(Windows, ShowRestoresAMinimisedWindowAndKeepsAMaximisedOne) {
    SEQUENCE log;
    auto w = MakeWindow(&log);
    w->Show(SW_SHOWNORMAL);
    w->Minimize();
    EXPECT_TRUE(w->IsMinimized());
    w->Show(SW_SHOWNORMAL);
    EXPECT_FALSE(w->IsMinimized());
    w->Maximize();
    EXPECT_TRUE(w->IsMaximized());
    // By itself SW_SHOWNORMAL would bring a maximised window back to its normal size, so Show has
    // to treat this state separately.
    w->Show(SW_SHOWNORMAL);
    EXPECT_TRUE(w->IsMaximized()) << "shown maximised again";
    w->Show(SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(w->hWnd));
}

TEST_F(Windows, DesktopRectCenterAndGeometry) {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT d;
    WINDOW::GetDesktopRect(&d);
    // The comparison with the primary work area is made for a single monitor; with several, the
    // desktop rectangle may cover more than that.
    if (GetSystemMetrics(SM_CMONITORS) == 1) {
        EXPECT_EQ(work.left, d.left);
        EXPECT_EQ(work.bottom, d.bottom);
    }
    // A wrapper of NULL stands for the desktop.
    WINDOW desktop((HWND)NULL);
    RECT r;
    desktop.GetWindowRect(&r);
    EXPECT_EQ(work.right, r.right) << "the desktop wrapper's rectangle is the work area";

    // Centred on a hidden window: on the work area.
    SEQUENCE log;
    auto other = MakeWindow(&log);
    auto w = MakeWindow(&log);
    // Odd sizes bring the rounding into play: on a work area 1920 wide, the window 201 wide starts
    // at (1920 - 201) / 2 = 859 from its left edge.
    w->Move(10, 10, 201, 101);
    EXPECT_TRUE(w->CenterOn(other->hWnd));
    w->GetWindowRect(&r);
    EXPECT_EQ(work.left + ((work.right - work.left) - 201) / 2, r.left);
    EXPECT_EQ(work.top + ((work.bottom - work.top) - 101) / 2, r.top);

    // Centred on a visible window near the corner: clipped from 0.
    other->Move(-50, -40, 60, 50);
    other->Show(SW_SHOWNOACTIVATE);
    w->CenterOn(other->hWnd);
    w->GetWindowRect(&r);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(201, r.right - r.left);

    // Centred on a window at the desktop's right and bottom edges: clipped
    // so that it ends there.
    RECT desk;
    WINDOW::GetDesktopRect(&desk);
    other->Move(desk.right - 30, desk.bottom - 20, 60, 50);
    w->CenterOn(other->hWnd);
    w->GetWindowRect(&r);
    // On a desktop from 0 to 1920 the window 201 wide starts at 1719. The position moves and the
    // size stays, as the width check shows.
    EXPECT_EQ((desk.right - desk.left) - 201, r.left);
    EXPECT_EQ((desk.bottom - desk.top) - 101, r.top);
    EXPECT_EQ(201, r.right - r.left);

    // Move and resize keep what is given as -1.
    w->Move(20, 30, -1, 77);
    w->GetWindowRect(&r);
    EXPECT_EQ(20, r.left);
    EXPECT_EQ(201, r.right - r.left);
    EXPECT_EQ(77, r.bottom - r.top);
    w->Resize(190, 140);
    w->GetWindowRect(&r);
    EXPECT_EQ(20, r.left);
    EXPECT_EQ(30, r.top);
    EXPECT_EQ(190, r.right - r.left);
    SIZE s = w->GetWindowSize();
    EXPECT_EQ(140, s.cy);

    // A wrapper of NULL asks for a client rectangle: reported, zero.
    AssertRecorder rec;
    // A wrapper of NULL has no client area of its own. The call records a failed assertion and
    // still fills the rectangle, so a caller does not read garbage.
    desktop.GetClientRect(&r);
    EXPECT_EQ(1u, rec.CountOf("this->hWnd!=HWND_DESKTOP"));
    EXPECT_EQ(0, r.right);
    other->Show(SW_HIDE);
}

TEST_F(Windows, VisibleOnScreenZOrderTransparencyAndText) {
    SEQUENCE log;
    auto w = MakeWindow(&log);
    EXPECT_FALSE(w->IsVisibleOnScreen()) << "hidden";
    w->Move(100, 100, 50, 50);
    w->Show(SW_SHOWNOACTIVATE);
    EXPECT_TRUE(w->IsVisibleOnScreen());
    RECT d;
    WINDOW::GetDesktopRect(&d);
    // Ten pixels past the right edge: the window still counts as shown for Windows, so the answer
    // must come from its position.
    w->Move(d.right + 10, 100, 50, 50);
    EXPECT_FALSE(w->IsVisibleOnScreen()) << "off the desktop";

    auto a = MakeWindow(&log);
    a->Show(SW_SHOWNOACTIVATE);
    w->Move(100, 100, 50, 50);
    // Whether x is above y among the top-level windows.
    auto above = [](HWND x, HWND y) {
        for (HWND h = GetWindow(x, GW_HWNDNEXT); h; h = GetWindow(h, GW_HWNDNEXT))
            if (h == y)
                return true;
        return false;
    };
    w->Show(SW_SHOWNOACTIVATE);
    EXPECT_TRUE(w->SetZOrder(-1, NULL));
    EXPECT_TRUE(above(a->hWnd, w->hWnd)) << "-1: at the bottom";
    EXPECT_TRUE(w->SetZOrder(0, NULL));
    EXPECT_TRUE(above(w->hWnd, a->hWnd)) << "0: at the top";
    {
        AssertRecorder rec;
        // The other window has a meaning with +1, "behind this one". Together with -1 it is a
        // contradiction and is reported.
        w->SetZOrder(-1, a->hWnd);
        EXPECT_EQ(1u, rec.CountOf("topbottom==+1"));
    }
    EXPECT_TRUE(w->SetZOrder(+1, a->hWnd));
    EXPECT_EQ(a->hWnd, GetWindow(w->hWnd, GW_HWNDPREV)) << "right behind the other window";

    // The alpha and the colour key as the window keeps them.
    struct {
        // The alpha asked for, cut at 0 from below. A key of -1 means no colour key; with a key
        // the window is keyed by colour instead of blended, so the alpha of 200 is not compared
        // for that row.
        int Alpha;
        long Key;
        BYTE KeptAlpha;
        DWORD Flags;
    } const layered[] = {{-5, -1, 0, LWA_ALPHA}, {128, -1, 128, LWA_ALPHA}, {200, 0x00FF00, 200, LWA_COLORKEY}};
    for (const auto &l : layered) {
        EXPECT_EQ(1, w->SetTransparency(l.Alpha, l.Key)) << l.Alpha;
        COLORREF key = 0;
        BYTE alpha = 0;
        DWORD flags = 0;
        ASSERT_TRUE(GetLayeredWindowAttributes(w->hWnd, &key, &alpha, &flags)) << l.Alpha;
        EXPECT_EQ(l.Flags, flags) << l.Alpha;
        if (l.Flags == LWA_ALPHA)
            EXPECT_EQ(l.KeptAlpha, alpha) << l.Alpha;
        else
            EXPECT_EQ((COLORREF)l.Key, key) << l.Alpha;
    }
    EXPECT_EQ(1, w->SetTransparency(-5, -1));
    // Checked before the next call, so that the missing style afterwards is known to have been
    // removed.
    EXPECT_TRUE(GetWindowLongPtrA(w->hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    // 300 lies beyond what a byte can hold. It is taken as fully opaque and removes the layered
    // style, where -5 above was cut to 0 and kept it.
    EXPECT_EQ(1, w->SetTransparency(300, -1));
    EXPECT_FALSE(GetWindowLongPtrA(w->hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);

    EXPECT_EQ(1, w->AnimateShow(0, 0, FALSE));
    EXPECT_FALSE(IsWindowVisible(w->hWnd));
    EXPECT_EQ(1, w->AnimateShow(0, 0, TRUE));
    EXPECT_TRUE(IsWindowVisible(w->hWnd));

    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // "\xdfe" would be read as one character.
    w->SetText("Gr\xf6\xdf" "e");
    EXPECT_STREQ("Gr\xf6\xdf" "e", w->GetText().Buffer);
    WSTRING wide = w->GetTextWide();
    // Five UTF-16 units for the five ANSI bytes; unit 2 is U+00F6, made from the byte F6.
    ASSERT_EQ(5, wide.Length());
    EXPECT_EQ(0x00F6, wide.Units()[2]);

    w->SetStyle(WS_BORDER);
    EXPECT_TRUE(GetWindowLongPtrA(w->hWnd, GWL_STYLE) & WS_BORDER);
    w->ClearStyle(WS_BORDER);
    EXPECT_FALSE(GetWindowLongPtrA(w->hWnd, GWL_STYLE) & WS_BORDER);
    w->SetClientEdge(TRUE);
    EXPECT_TRUE(GetWindowLongPtrA(w->hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    w->SetClientEdge(FALSE);
    EXPECT_FALSE(GetWindowLongPtrA(w->hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    w->Show(SW_HIDE);
    a->Show(SW_HIDE);
}

TEST_F(Windows, FocusFirstControlSkipsStaticsDisabledAndRadios) {
    SEQUENCE log;
    auto w = MakeWindow(&log);
    HINSTANCE inst = GetModuleHandleA(NULL);
    auto make = [&](const char *cls, DWORD style, int id) {
        return CreateWindowExA(0, cls, "x", WS_CHILD | WS_VISIBLE | style, 0, 0, 60, 20, w->hWnd,
                               (HMENU)(INT_PTR)id, inst, NULL);
    };
    // The controls ahead of number 5 each miss one condition: 1 is a static although it has a tab
    // stop, 2 is disabled, 3 is an unchecked radio button, and 4 has no tab stop.
    make("Static", WS_TABSTOP, 1);
    HWND disabled = make("Button", WS_TABSTOP | BS_PUSHBUTTON, 2);
    EnableWindow(disabled, FALSE);
    make("Button", WS_TABSTOP | BS_AUTORADIOBUTTON, 3);
    make("Edit", 0, 4);                      // no tab stop
    HWND ok = make("Button", WS_TABSTOP | BS_PUSHBUTTON, 5);
    // The focus can go to a control of a window that is visible and enabled, so the window is
    // shown first.
    w->Show(SW_SHOWNORMAL);
    EXPECT_EQ(5, w->FocusFirstControl());
    EXPECT_EQ(ok, GetFocus());
    // A checked radio button is chosen although it is a radio button.
    HWND radio = GetDlgItem(w->hWnd, 3);
    SendMessageA(radio, BM_SETCHECK, BST_CHECKED, 0);
    // The checked button stands before number 5 in the order and now wins over it.
    EXPECT_EQ(3, w->FocusFirstControl());
    w->Show(SW_HIDE);
}

TEST_F(Windows, ScreenDepthAndVersionOverride) {
    int bits = GetScreenBitsPerPixel();
    EXPECT_TRUE(bits == 8 || bits == 16 || bits == 24 || bits == 32) << bits;

    // Taken before the override, to show at the end that the system's own answer is back.
    int system = OSYS::GetWindowsVersion();
    // Returns the override that was in force before, here the marker for "none". The next call
    // returns the 0 set by this one.
    EXPECT_EQ(OSYS_WINDOWSVERSION_SYSTEM, OSYS::SetWindowsVersion(0));
    EXPECT_EQ(0, OSYS::GetWindowsVersion()) << "the 9x branch";
    EXPECT_EQ(0, OSYS::SetWindowsVersion(3));
    EXPECT_EQ(3, OSYS::GetWindowsVersion());
    // The override holds for the whole process, so it has to be lifted before other tests ask for
    // the version.
    OSYS::SetWindowsVersion(OSYS_WINDOWSVERSION_SYSTEM);
    EXPECT_EQ(system, OSYS::GetWindowsVersion());
}

TEST_F(Windows, CommonControlsSixAreLoaded) {
    // The program's manifest (merrow/window/res) redirects the standard control
    // classes to the common controls of version 6 ...
    ACTCTX_SECTION_KEYED_DATA data = {};
    // The size must be set before the call, which uses it to recognise the structure.
    data.cbSize = sizeof(data);
    EXPECT_TRUE(FindActCtxSectionStringW(0, NULL, ACTIVATION_CONTEXT_SECTION_WINDOW_CLASS_REDIRECTION, L"Button",
                                         &data))
        << "no class redirection: the manifest is not in effect";
    // ... so a button made by the program is one of version 6, which knows
    // its ideal size (BCM_GETIDEALSIZE).
    HWND button = CreateWindowExA(0, "Button", "Ideal size", WS_CHILD | BS_PUSHBUTTON, 0, 0, 10, 10,
                                  MainTestParent(), NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE((HWND)NULL, button);
    SIZE ideal = {0, 0};
    // The older button class does not know this message and answers 0, so a non-zero result shows
    // which class the button came from.
    EXPECT_NE(0, SendMessageA(button, BCM_GETIDEALSIZE, 0, (LPARAM)&ideal));
    EXPECT_GT(ideal.cx, 0);
    DestroyWindow(button);
}

// ---- the window position record ---------------------------------------------------------------

namespace {

// A key of the test's own under HKEY_CURRENT_USER\Software\Arvex, read and
// written here with the registry functions themselves; removed before and
// after.
class POSKEY {
public:
    // App is the path below Software\Arvex, in the form that StoreWindowPos and RestoreWindowPos
    // take it. Removing the key here as well clears what an interrupted run left behind.
    explicit POSKEY(const char *test) : App(std::string("OndelTest\\WinPos\\") + test) { Remove(); }
    ~POSKEY() { Remove(); }
    std::string App;

    // The result is ignored: a key that does not exist is an ordinary case, as on the first run.
    void Remove() { RegDeleteTreeA(HKEY_CURRENT_USER, Path().c_str()); }
    void Put(const char *name, DWORD type, const void *data, DWORD size) {
        HKEY k;
        // Opens the key or creates it. A failed assertion leaves Put and not the test that called
        // it, so the test goes on without the value.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, Path().c_str(), 0, NULL, 0, KEY_ALL_ACCESS,
                                                 NULL, &k, NULL));
        RegSetValueExA(k, name, 0, type, (const BYTE *)data, size);
        RegCloseKey(k);
    }
    void PutRect(const char *name, const RECT &r) {
        // The record is four signed 32-bit numbers in the order left, top, right, bottom, 16 bytes
        // in all.
        int32_t v[4] = {(int32_t)r.left, (int32_t)r.top, (int32_t)r.right, (int32_t)r.bottom};
        Put(name, REG_BINARY, v, sizeof(v));
    }
    // The value's bytes and type; false when it is missing.
    bool Get(const char *name, std::vector<uint8_t> &data, DWORD *type) {
        // Large enough for the records and flags used here. A value above 256 bytes would fail to
        // read and count as missing.
        data.assign(256, 0);
        DWORD size = (DWORD)data.size();
        LONG rc = RegGetValueA(HKEY_CURRENT_USER, Path().c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, type,
                               data.data(), &size);
        data.resize(rc == ERROR_SUCCESS ? size : 0);
        return rc == ERROR_SUCCESS;
    }
    std::string Text(const char *name) {
        std::vector<uint8_t> data;
        DWORD type = 0;
        if (!Get(name, data, &type) || type != REG_SZ)
            return "<none>";
        std::string s(data.begin(), data.end());
        // The stored size includes the terminating zero, which would make the comparison with a
        // plain text fail.
        while (!s.empty() && s.back() == 0)
            s.pop_back();
        return s;
    }

private:
    std::string Path() const { return "Software\\Arvex\\" + App; }
};

// Builds the expected bytes by shifting, independent of how the framework lays out its record: -5
// becomes FB FF FF FF.
std::vector<uint8_t> LittleEndian(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int i = 0; i < 4; i++)
            out.push_back((uint8_t)((uint32_t)v >> (8 * i)));
    return out;
}

RECT Rect(int l, int t, int r, int b) {
    RECT x = {l, t, r, b};
    return x;
}

} // namespace

TEST_F(Windows, StoredPositionRecord) {
    POSKEY key("Store");
    SEQUENCE log;
    auto w = MakeWindow(&log);
    EXPECT_EQ(0, w->StoreWindowPos(key.App.c_str(), "Main")) << "hidden: nothing stored";
    std::vector<uint8_t> data;
    DWORD type = 0;
    EXPECT_FALSE(key.Get("Main", data, &type));

    // Left -5 and width 300 give right 295, top 120 and height 200 give bottom 320. The negative
    // edge tests the sign.
    w->Move(-5, 120, 300, 200);
    w->Show(SW_SHOWNOACTIVATE);
    EXPECT_NE(0, w->StoreWindowPos(key.App.c_str(), "Main"));
    ASSERT_TRUE(key.Get("Main", data, &type));
    EXPECT_EQ((DWORD)REG_BINARY, type);
    EXPECT_EQ(LittleEndian({-5, 120, 295, 320}), data) << "16 bytes, signed little-endian";
    // The state is kept beside the rectangle, under the same name with "Maximized" added, as the
    // text "0" or "1".
    EXPECT_EQ("0", key.Text("MainMaximized"));

    w->Maximize();
    EXPECT_NE(0, w->StoreWindowPos(key.App.c_str(), "Main"));
    ASSERT_TRUE(key.Get("Main", data, &type));
    EXPECT_EQ(LittleEndian({-5, 120, 295, 320}), data) << "the restored rectangle of a maximised window";
    EXPECT_EQ("1", key.Text("MainMaximized"));

    // Restored on another window: the same place, maximised.
    auto other = MakeWindow(&log);
    other->Show(SW_SHOWNOACTIVATE);
    other->RestoreWindowPos(key.App.c_str(), "Main", 0);
    EXPECT_TRUE(other->IsMaximized());
    w->Show(SW_HIDE);
    other->Show(SW_HIDE);
}

TEST_F(Windows, RestoredPositionRecordAndItsTenPixelRule) {
    POSKEY key("Restore");
    RECT d;
    WINDOW::GetDesktopRect(&d);
    SEQUENCE log;
    auto w = MakeWindow(&log);
    // A known place of 200 by 150 that the window returns to before each row, so that a refused
    // record is recognised by the window not having moved.
    const RECT start = Rect(50, 60, 250, 210);
    // The stored top left corner decides. It may lie up to 10 pixels outside the left and top
    // edges, and must lie more than 10 pixels inside the right and bottom ones: bottom - 11 is
    // taken, bottom - 10 is refused. The far corner may hang over.
    struct ROW {
        const char *What;
        RECT Stored;
        bool Applied;
    } rows[] = {
        {"inside", Rect(d.left + 30, d.top + 40, d.left + 230, d.top + 190), true},
        {"top 5 above", Rect(d.left + 30, d.top - 5, d.left + 230, d.top + 145), true},
        {"top 10 above", Rect(d.left + 30, d.top - 10, d.left + 230, d.top + 140), true},
        {"top 11 above", Rect(d.left + 30, d.top - 11, d.left + 230, d.top + 139), false},
        {"left 10 left", Rect(d.left - 10, d.top + 40, d.left + 190, d.top + 190), true},
        {"left 11 left", Rect(d.left - 11, d.top + 40, d.left + 189, d.top + 190), false},
        {"top 11 above the bottom", Rect(d.left + 30, d.bottom - 11, d.left + 230, d.bottom + 139), true},
        {"top 10 above the bottom", Rect(d.left + 30, d.bottom - 10, d.left + 230, d.bottom + 140), false},
        {"left 10 left of the right", Rect(d.right - 10, d.top + 40, d.right + 190, d.top + 190), false},
    };
    for (const ROW &row : rows) {
        w->SetWindowRect(&start);
        key.PutRect("P", row.Stored);
        int rc = w->RestoreWindowPos(key.App.c_str(), "P", 0);
        RECT r;
        w->GetWindowRect(&r);
        const RECT &want = row.Applied ? row.Stored : start;
        EXPECT_EQ(row.Applied, rc != 0) << row.What;
        EXPECT_TRUE(EqualRect(&want, &r)) << row.What << ": at " << r.left << "," << r.top << " " << r.right
                                          << "," << r.bottom;
    }

    // Values of another size are not records.
    for (DWORD size : {12u, 20u}) {
        // A record has 16 bytes, so one size is too short and one too long. The bytes themselves
        // start with an acceptable rectangle, which leaves the size as the reason for the refusal.
        w->SetWindowRect(&start);
        std::vector<uint8_t> bytes = LittleEndian({d.left + 30, d.top + 40, d.left + 230, d.top + 190, 0});
        key.Put("P", REG_BINARY, bytes.data(), size);
        EXPECT_EQ(0, w->RestoreWindowPos(key.App.c_str(), "P", 0)) << size << " bytes";
        RECT r;
        w->GetWindowRect(&r);
        EXPECT_TRUE(EqualRect(&start, &r)) << size << " bytes";
    }

    // Position only: the size stays.
    w->SetWindowRect(&start);
    // Stored as 300 by 360. With 1 as the last argument the window moves to the stored corner and
    // keeps its 200 by 150.
    key.PutRect("P", Rect(d.left + 30, d.top + 40, d.left + 330, d.top + 400));
    EXPECT_NE(0, w->RestoreWindowPos(key.App.c_str(), "P", 1));
    RECT r;
    w->GetWindowRect(&r);
    EXPECT_EQ(d.left + 30, r.left);
    EXPECT_EQ(200, r.right - r.left);
    EXPECT_EQ(150, r.bottom - r.top);

    // "Maximized" applies even when the rectangle is refused.
    w->Show(SW_SHOWNOACTIVATE);
    // A left edge 50 pixels outside breaks the rule of 10.
    key.PutRect("P", Rect(d.left - 50, d.top, d.left + 150, d.top + 150));
    key.Put("PMaximized", REG_SZ, "1", 2);
    // The result speaks of the rectangle alone: it is 0 here although the window does get
    // maximised.
    EXPECT_EQ(0, w->RestoreWindowPos(key.App.c_str(), "P", 0));
    EXPECT_TRUE(w->IsMaximized());
    w->Show(SW_HIDE);
}

// ---- dispatching waits ---------------------------------------------------------------------------

namespace {

// Counts the timer ticks and user messages that a wait dispatches, and can end that wait itself by
// setting Event at the message numbered SetAt.
class COUNTER : public WINDOW {
public:
    COUNTER() : WINDOW(WS_OVERLAPPED, "counter", 0, 0, 50, 50, NULL, 0, 0, kClass, NULL) {}
    // SetAt 0 means never, since Users is already 1 at the first comparison.
    int Timers = 0, Users = 0, SetAt = 0;
    HANDLE Event = NULL;
    int OnTimer(UINT_PTR) override { return ++Timers; }
    LRESULT OnUserMessage(UINT, WPARAM, LPARAM) override {
        if (++Users == SetAt && Event)
            SetEvent(Event);
        return 1;
    }
};

// Global because the seam takes a plain function pointer, which has no room for a counter of the
// test's own.
int gBatches = 0;
int CountingBatches(int n) {
    // Counts the call and passes it on, so the wait behaves as it does without the seam.
    gBatches++;
    return WINSEAMS::DefaultProcessMessages(n);
}

} // namespace

TEST_F(Windows, AOneSecondWaitWithATimerRunningEnds) {
    COUNTER w;
    DrainMessages();
    HANDLE never = CreateEventA(NULL, TRUE, FALSE, NULL);
    // A wait that restarted its time-out would never end: after 8 s the
    // event is set, which shows as a signalled wait.
    std::thread rescue([never] { Sleep(8000); SetEvent(never); });
    // A tick every 100 ms interrupts the wait about ten times within its second, each time a
    // chance to start the time-out afresh.
    w.StartTimer(1, 100);
    CLOCK::time_point t0 = CLOCK::now();
    // The wait returns 0 for a time-out and 1 for a signalled object.
    EXPECT_EQ(0, WINDOW::WinWaitForSingleObject(never, 1000));
    long long ms = MsSince(t0);
    w.StopTimer(1);
    // The thread still has to set the event, so it is joined before the handle is closed. That
    // makes the test last about 8 seconds.
    rescue.join();
    // Leaves 50 ms for the coarseness of the system's clocks.
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 7000) << "one deadline for the whole wait";
    EXPECT_GE(w.Timers, 3) << "the window was served while waiting";
    CloseHandle(never);
}

TEST_F(Windows, AWaitTakesWhatAFullBatchLeftAtOnce) {
    COUNTER w;
    DrainMessages();
    w.Event = CreateEventA(NULL, TRUE, FALSE, NULL);
    // The event is set by the very last message. If the wait slept after a partly served queue,
    // the remaining messages would not wake it, because they are not new, and it would run into
    // its time-out.
    w.SetAt = 25;
    for (int i = 0; i < 25; i++)
        PostMessageA(w.hWnd, WM_USER + 5, 0, 0);
    CLOCK::time_point t0 = CLOCK::now();
    EXPECT_EQ(1, WINDOW::WinWaitForSingleObject(w.Event, 8000)) << "messages after the first batch were slept over";
    EXPECT_LT(MsSince(t0), 10000);
    EXPECT_EQ(25, w.Users);

    // Signalled from another thread.
    ResetEvent(w.Event);
    std::thread t([&] {
        Sleep(100);
        SetEvent(w.Event);
    });
    // -1 waits without a limit, so the signal of the other thread is what ends it.
    EXPECT_EQ(1, WINDOW::WinWaitForSingleObject(w.Event, -1));
    t.join();
    CloseHandle(w.Event);
}

TEST_F(Windows, WaitsLeaveTheApplicationsMessagesAndDoNotSpinOnThem) {
    COUNTER w;
    DrainMessages();
    HANDLE never = CreateEventA(NULL, TRUE, FALSE, NULL);
    gBatches = 0;
    WINSEAMS::PROCESSMESSAGESFN before = WINSEAMS::SetProcessMessages(&CountingBatches);
    // Posted to the thread and not to a window. The wait has to leave it queued, yet must not be
    // woken by it over and over.
    PostThreadMessageA(GetCurrentThreadId(), APPLICATION_EVENTMESSAGE, 2, 0);
    EXPECT_EQ(0, WINDOW::WinWaitForSingleObject(never, 300));
    EXPECT_LT(gBatches, 20) << "an event kept for the application's loop made the wait spin";
    MSG msg;
    // Shows that the message survived the wait and removes it, so the second half starts without
    // it.
    EXPECT_TRUE(PeekMessageA(&msg, NULL, APPLICATION_EVENTMESSAGE, APPLICATION_EVENTMESSAGE, PM_REMOVE));

    // A WM_QUIT ends the dispatching, not the wait; it stays queued.
    PostMessageA(w.hWnd, WM_USER + 5, 0, 0);
    PostQuitMessage(9);
    CLOCK::time_point t0 = CLOCK::now();
    EXPECT_EQ(0, WINDOW::WinWaitForSingleObject(never, 300));
    EXPECT_GE(MsSince(t0), 250);
    // The user message queued ahead of the quit was still dispatched.
    EXPECT_EQ(1, w.Users);
    // Restores the previous function and shows that the counting one was in place until now. It
    // stands before the ASSERT below, which would leave the test on failure.
    EXPECT_EQ(&CountingBatches, WINSEAMS::SetProcessMessages(before));
    // Takes the WM_QUIT out as well, since a message loop in a later test would otherwise end on
    // it.
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ((UINT)WM_QUIT, msg.message);
    EXPECT_EQ(9u, msg.wParam);
    CloseHandle(never);
}

TEST_F(Windows, ProcessMessagesDispatchesUpToNAndKeepsQuitAndEvents) {
    COUNTER w;
    DrainMessages();
    for (int i = 0; i < 5; i++)
        PostMessageA(w.hWnd, WM_USER + 5, 0, 0);
    // The result is the unused part of n: three of three dispatched gives 0, which tells the
    // caller that more may be waiting. Two of three gives 1, and one of three gives 2.
    EXPECT_EQ(0, WINDOW::WinProcessMessages(3));
    EXPECT_EQ(3, w.Users);
    EXPECT_EQ(1, WINDOW::WinProcessMessages(3)) << "two were left";
    PostMessageA(w.hWnd, WM_USER + 5, 0, 0);
    EXPECT_EQ(2, WINDOW::WinProcessMessages(3)) << "one queued";

    PostThreadMessageA(GetCurrentThreadId(), APPLICATION_EVENTMESSAGE, 1, 0);
    PostMessageA(w.hWnd, WM_USER + 5, 0, 0);
    PostQuitMessage(4);
    // 10 - 1 = 9: neither the event message nor the quit counts as dispatched.
    EXPECT_EQ(9, WINDOW::WinProcessMessages(10)) << "one dispatched, then the quit";
    MSG msg;
    // The application's message was passed over and is still there, and so is the quit behind it
    // with its exit code 4.
    EXPECT_TRUE(PeekMessageA(&msg, NULL, APPLICATION_EVENTMESSAGE, APPLICATION_EVENTMESSAGE, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ((UINT)WM_QUIT, msg.message);
    EXPECT_EQ(4u, msg.wParam);
}

// ---- the framework's own resources ------------------------------------------------------------

TEST_F(Windows, FrameworkResourcesInEnglishAndGerman) {
    HMODULE english = GuiLanguageModule(), german = GuiGermanFrameworkModule();
    ASSERT_NE((HMODULE)NULL, german);
    // The same resource ids are looked up in both modules. The five tip styles are one string with
    // bars between the choices, so a translation has to keep their number and order.
    struct ROW {
        HMODULE Module;
        const wchar_t *Styles, *Large;
    } rows[] = {
        {english, L"Never|At every start|Once a day|Every other day|Once a week", L"&Large symbols"},
        {german, L"Nie|Bei jedem Start|Einmal am Tag|Jeden zweiten Tag|Einmal in der Woche", L"&Gro\u00dfe Symbole"},
    };
    for (const ROW &row : rows) {
        wchar_t text[256] = L"";
        LoadStringW(row.Module, IDS_FRAMEWORK_TIP_STYLES, text, 256);
        EXPECT_STREQ(row.Styles, text);
        HMENU menu = LoadMenuA(row.Module, MAKEINTRESOURCEA(IDM_FRAMEWORK_TOOLBAR));
        ASSERT_NE((HMENU)NULL, menu);
        GetMenuStringW(menu, IDM_FRAMEWORK_TOOLBAR_LARGE, text, 256, MF_BYCOMMAND);
        EXPECT_STREQ(row.Large, text) << "the fragment's code page";
        // For the small symbols it is enough that the item exists and has a text.
        EXPECT_TRUE(GetMenuStringW(menu, IDM_FRAMEWORK_TOOLBAR_SMALL, text, 256, MF_BYCOMMAND) > 0);
        DestroyMenu(menu);
        for (int icon : {IDI_FRAMEWORK_CHECKED, IDI_FRAMEWORK_UNCHECKED}) {
            // Loaded without LR_SHARED, so the icon belongs to the caller and is destroyed below.
            HICON h = (HICON)LoadImageA(row.Module, MAKEINTRESOURCEA(icon), IMAGE_ICON, 16, 16, 0);
            EXPECT_NE((HICON)NULL, h) << icon;
            DestroyIcon(h);
        }
        // The dialog is created from the module's template but not run. Both language versions
        // must contain the controls that the code addresses by id; their texts are not compared.
        DIALOG message(IDD_FRAMEWORK_MESSAGE, NULL, row.Module);
        for (int item : {IDOK, IDYES, IDNO, IDC_FRAMEWORK_MESSAGE_TEXT, IDC_FRAMEWORK_MESSAGE_ICON,
                         IDC_FRAMEWORK_MESSAGE_CHECK})
            EXPECT_NE((HWND)NULL, GetDlgItem(message.hWnd, item)) << "message dialog item " << item;
        DIALOG tip(IDD_FRAMEWORK_TIP, NULL, row.Module);
        for (int item : {IDOK, IDCANCEL, IDC_FRAMEWORK_TIP_HEADING, IDC_FRAMEWORK_TIP_TEXT, IDC_FRAMEWORK_TIP_STYLE,
                         IDC_FRAMEWORK_TIP_PANEL})
            EXPECT_NE((HWND)NULL, GetDlgItem(tip.hWnd, item)) << "tip dialog item " << item;
    }
}
