// The soft phone's window as a real dialog under Xvfb on the program's
// English language module, with its calls on the line simulator (the real
// linesim process; the phone's ISDN devices through the simulator's
// CAPI2032 next to this program) and the test's sound card. The test thread
// is the window's thread: it drives the controls by their messages and
// serves the window while it waits. APP is the call services' recording
// stand-in; the tray icon's requests to the shell are recorded.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/window/adrdialog_win32.h"
#include "app/window/isdnphonewindow_win32.h"
#include "fakecallserviceapp.h"
#include "fakesoundcard.h"
#include "guitest.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/winseams.h"
#include "merrow/devices/isdnfribo.h"
#include "merrow/window/taskbaricon.h"
#include "simpeer.h"

namespace {

HMODULE EnglishModule() {
    static HMODULE module = LoadLibraryA(ONDEL_APP_DIR "\\ondelenglish.dll");
    return module;
}

// What the tray icon asked of the shell: "add 2043", "delete 2043".
std::vector<std::string> gTray;
BOOL RecordTray(DWORD message, NOTIFYICONDATAA *data) {
    if (message == NIM_ADD)
        gTray.push_back("add " + std::to_string(data->uID));
    else if (message == NIM_DELETE)
        gTray.push_back("delete " + std::to_string(data->uID));
    return TRUE;
}

std::vector<std::string> gBoxes;
int RecordBox(void *, const char *text, const char *, unsigned int) {
    gBoxes.push_back(text ? text : "");
    return IDOK;
}

std::string Text(HWND window, int id) {
    char buf[256] = "";
    GetDlgItemTextA(window, id, buf, sizeof(buf));
    return buf;
}

void Click(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// Serves the thread's windows until the condition holds (false after ms).
bool Serve(const std::function<bool()> &condition, int ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
}

RECT Rect(HWND dialog, int id) {
    RECT r = {0, 0, 0, 0};
    HWND c = GetDlgItem(dialog, id);
    if (c) {
        GetWindowRect(c, &r);
        MapWindowPoints(NULL, dialog, (POINT *)&r, 2);
    }
    return r;
}

class PhoneWindow : public GUITEST {
protected:
    simpeer::Simulator Sim;
    FAKESOUNDCARD Card;
    FAKECALLSERVICEAPP App;
    HASHLIST Callers, Targets;
    TASKBARICON::NOTIFYFN PreviousNotify = NULL;
    WINSEAMS::MESSAGEBOXFN PreviousBox = NULL;

    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, EnglishModule()) << ONDEL_APP_DIR;
        ARVEXAPP::SetResourceModule(EnglishModule());
        ASSERT_TRUE(Sim.Start(SimArguments())) << Sim.log;
        std::string where = "127.0.0.1:" + std::to_string(Sim.adapter);
        SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
        gTray.clear();
        gBoxes.clear();
        PreviousNotify = TASKBARICON::SetNotifyFunction(&RecordTray);
        PreviousBox = WINSEAMS::SetMessageBox(&RecordBox);
        App.Texts["2931"] = "Calling|Call set up|Call failed|Duration $MIN:$SEC|Call ended|$UNITS units|"
                            "Call from $NUMBER|No connection";
        App.Texts["2932"] = "Dial|Hang up|Accept";
        App.Texts["2933"] = "Ondel soft phone";
        App.Texts["2991"] = "<empty>";
        App.Texts["10002"] = "OndelTest";
        App.Settings["IsdnPhoneCancelEcho"] = "0";
        App.CtrlId = "1";
        App.CtrlId2 = "<n/a>";
        AddTarget("5560", "0");
        AddTarget("5570", "1");
        Card.RealTime(true);
    }
    // The simulator's front ends: the adapter only; the router fixture adds
    // the router's CAPI service.
    virtual std::vector<std::string> SimArguments() { return {"--no-router"}; }
    void TearDown() override {
        TASKBARICON::SetNotifyFunction(PreviousNotify);
        WINSEAMS::SetMessageBox(PreviousBox);
        GUITEST::TearDown();
    }
    void AddTarget(const char *number, const char *voip) {
        HASH h;
        h["Number"] = number;
        h["IsVoIP"] = voip;
        Targets.AddItem(h);
    }
    void AddCaller(int handle, const char *name, const char *number) {
        HASH h;
        h.Handle = handle;
        h["Name"] = name;
        h["Number"] = number;
        h["CustomIcon"] = "0";
        Callers.AddItem(h);
    }
    // The phone; a test that stops early still deletes it, so that no
    // thread of it outlives the test.
    typedef std::unique_ptr<ISDNPHONEWINDOW> PHONE;
    PHONE Make(const char *targetlist, int lineup = 1, int secondlineup = 0) {
        return PHONE(
            new ISDNPHONEWINDOW(nullptr, &App, &Callers, &Targets, "0", "5560", targetlist, lineup, secondlineup));
    }
    std::string Cmd(const std::string &line) { return Sim.Command(line); }
    bool Ok(const std::string &line) { return Cmd(line).compare(0, 2, "OK") == 0; }
    // Serves the window until the simulator answers the command with OK.
    bool ServeUntilSim(const std::string &line, int ms = 20000) {
        return Serve([&] { return Ok(line); }, ms);
    }
    // The listen requests the adapter has seen so far.
    int Listens() {
        std::string m = Cmd("show messages 1000");
        int n = 0;
        for (size_t at = m.find("LISTEN_REQ"); at != std::string::npos; at = m.find("LISTEN_REQ", at + 1))
            n++;
        return n;
    }
    // Presses the button that opens the address picker, chooses the row
    // whose name is given in the picker's list view and presses OK in it
    // (the picker runs its own loop: the steps run inside it). The rows the
    // picker showed are kept in PickerRows.
    std::vector<std::string> PickerRows;
    bool Pick(HWND phone, int button, const std::string &name) {
        HWND picker = NULL;
        bool chosen = false;
        PickerRows.clear();
        STEPDRIVER steps([&] {
            if (picker)
                PostMessageA(picker, WM_COMMAND, IDCANCEL, 0);
        });
        steps.Then("open the picker", [&] { Click(phone, button); })
            .Until("the picker", [&] { return (picker = FindDialogOfThread(0, "Address book")) != NULL; })
            .Then("choose the row", [&] {
                ADRDIALOG *p = static_cast<ADRDIALOG *>(WINDOW::FromHandle(picker));
                ASSERT_NE(p, nullptr);
                HWND list = p->pList->hWnd;
                int rows = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
                for (int row = 0; row < rows; row++) {
                    char text[128] = "";
                    LVITEMA item = {};
                    item.iSubItem = 0;
                    item.pszText = text;
                    item.cchTextMax = sizeof(text);
                    SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
                    PickerRows.push_back(text);
                    LVITEMA state = {};
                    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                    state.state = name == text ? (LVIS_SELECTED | LVIS_FOCUSED) : 0;
                    SendMessageA(list, LVM_SETITEMSTATE, row, (LPARAM)&state);
                    chosen = chosen || name == text;
                }
                SaveScreenshot(picker, ("picker-" + std::to_string(button)).c_str());
                PostMessageA(picker, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(picker, IDOK));
            })
            .Until("the picker closed", [&] { return !IsWindow(picker) || !IsWindowVisible(picker); });
        steps.Start();
        Serve([&] { return steps.Finished() || steps.TimedOut(); }, 30000);
        return chosen && steps.Finished() && !steps.TimedOut();
    }
    static std::string Join(const std::vector<std::string> &lines) {
        std::string out;
        for (const std::string &l : lines)
            out += "  " + l + "\n";
        return out;
    }
};

// "+49 30 1234-5" typed and Enter: the simulator is dialled "0" (the outside
// line) + "00493012345", the call list gets a "VOICECALL" record to
// "L00493012345". A second press of the dial button queued before the
// make-call thread has changed the button gives no second call. A key
// during the call goes to the far end as a tone and leaves the number
// alone; the dial button hangs up.
TEST_F(PhoneWindow, DialsTheTypedNumberOnceAndSendsKeysDuringTheCall) {
    ASSERT_TRUE(Ok("outgoing to 000493012345 answer after 1"));
    PHONE phone = Make("");
    HWND w = phone->hWnd;
    ASSERT_NE((HWND)NULL, w);
    phone->ShowWithNumber(NULL);
    HWND field = GetDlgItem(w, ISDNPHONE_NUMBER);
    for (const char *c = "+49 30 1234-5"; *c; c++)
        SendMessageA(field, WM_CHAR, (WPARAM)(unsigned char)*c, 0);
    SendMessageA(field, WM_KEYDOWN, VK_RETURN, 0);
    Click(w, ISDNPHONE_DIALBUTTON);   // queued behind Enter's press
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Hang up"; })) << Text(w, ISDNPHONE_DIALBUTTON);
    ASSERT_TRUE(ServeUntilSim("expect call 1 state connected")) << Cmd("show calls");
    SaveScreenshot(w, "in-call");

    std::string event = App.WaitFor("MakeListEvent", 0);
    EXPECT_NE(std::string::npos, event.find(" 5560 L00493012345 ")) << event;
    EXPECT_NE(std::string::npos, event.find(" VOICECALL ")) << event;
    EXPECT_EQ(0u, App.WaitFor("DeviceInfoCallOutHandler", 0).find("DeviceInfoCallOutHandler CALL LIST 5560 L00493012345"))
        << Join(App.Calls());
    EXPECT_EQ(1, App.Count("MakeListEvent")) << Join(App.Calls());
    std::string call = Cmd("show call 1");
    EXPECT_NE(std::string::npos, call.find("000493012345")) << call;
    EXPECT_EQ(0u, Cmd("show call 2").find("ERR")) << "one call only";

    // A key during the call: heard by the far end, the number stays.
    Click(w, 105);
    ASSERT_TRUE(Serve([&] { return Cmd("show heard 1").find("dtmf 5") != std::string::npos; }))
        << Cmd("show heard 1");
    EXPECT_EQ("+49 30 1234-5", Text(w, ISDNPHONE_NUMBER));

    Click(w, ISDNPHONE_DIALBUTTON);
    ASSERT_TRUE(ServeUntilSim("expect call 1 state ended")) << Cmd("show call 1");
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Dial"; }));
    EXPECT_NE("", App.WaitFor("DeviceInfoFunction STATUS ITEMID", 0)) << Join(App.Calls());
    phone.reset();
    EXPECT_TRUE(gBoxes.empty()) << Join(gBoxes);
}

// While idle the keypad edits the number; "*" and "#" do nothing. Redial
// dials the last number again.
TEST_F(PhoneWindow, KeysEditTheNumberWhenIdle) {
    PHONE phone = Make("");
    HWND w = phone->hWnd;
    phone->ShowWithNumber("03");
    // "03" alone is dialled: no rule, the far end answers; hang up at once.
    ASSERT_TRUE(ServeUntilSim("expect call 1 state connected")) << Cmd("show calls");
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Hang up"; }));
    Click(w, ISDNPHONE_DIALBUTTON);
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Dial"; }));
    SetDlgItemTextA(w, ISDNPHONE_NUMBER, "");
    for (int id : {101, 110, 102, 111, 100})
        Click(w, id);
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_NUMBER) == "120"; })) << Text(w, ISDNPHONE_NUMBER);
    Click(w, ISDNPHONE_REDIAL);
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_NUMBER) == "03"; })) << Text(w, ISDNPHONE_NUMBER);
    ASSERT_TRUE(ServeUntilSim("expect call 2 state connected")) << Cmd("show calls");
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Hang up"; }));
    Click(w, ISDNPHONE_DIALBUTTON);
    ASSERT_TRUE(ServeUntilSim("expect call 2 state ended"));
    phone.reset();
}

// A call that rings and gives up: the hidden phone comes up with the
// caller and "Accept", and goes back into the tray with "Dial" when the
// caller gives up. The next call is taken with the button.
TEST_F(PhoneWindow, ARingShowsThePhoneAndAcceptPicksTheCallUp) {
    PHONE phone = Make("5560");
    HWND w = phone->hWnd;
    ASSERT_TRUE(ServeUntilSim("wait listen within 0")) << Cmd("show applications");
    EXPECT_FALSE(IsWindowVisible(w));
    ASSERT_EQ(std::vector<std::string>{"add 2043"}, gTray);

    int listens = Listens();
    ASSERT_TRUE(Ok("call in from 0301234 to 5560 voice giveup after 4"));
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Accept"; })) << Text(w, ISDNPHONE_DIALBUTTON);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ("Call from 0301234", Text(w, ISDNPHONE_INFO));
    SaveScreenshot(w, "ringing");
    ASSERT_TRUE(Serve([&] { return !IsWindowVisible(w); })) << "hidden again once the caller gave up";
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Dial"; }));
    EXPECT_EQ("", Text(w, ISDNPHONE_INFO));
    EXPECT_EQ((std::vector<std::string>{"add 2043", "delete 2043", "add 2043"}), gTray);

    // The listener ends its listen with the offered call and listens anew.
    ASSERT_TRUE(Serve([&] { return Listens() >= listens + 2; })) << Cmd("show messages 40");
    ASSERT_TRUE(ServeUntilSim("wait listen within 0")) << Cmd("show applications");
    ASSERT_TRUE(Ok("call in from 0301234 to 5560 voice"));
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Accept"; }));
    Click(w, ISDNPHONE_DIALBUTTON);
    ASSERT_TRUE(ServeUntilSim("expect call 2 state connected")) << Cmd("show call 2") << Cmd("show messages 30");
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Hang up"; }));
    Click(w, ISDNPHONE_DIALBUTTON);
    ASSERT_TRUE(ServeUntilSim("expect call 2 state ended")) << Cmd("show call 2");
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Dial"; }));
    phone.reset();
}

// An empty target list: no listener registers, no call reaches the phone.
TEST_F(PhoneWindow, AnEmptyTargetListRegistersNoListener) {
    PHONE phone = Make("");
    Serve([] { return false; }, 300);
    std::string apps = Cmd("show applications");
    EXPECT_EQ(0u, Cmd("wait listen within 0").find("ERR")) << apps;
    phone.reset();
    // The same phone with a target list does listen.
    phone = Make("5560");
    EXPECT_TRUE(ServeUntilSim("wait listen within 0")) << Cmd("show applications");
    phone.reset();
}

// Short dials: the names on the buttons; a caller deleted from the address
// book leaves his button empty and his entry is removed and saved. The
// assignment mode makes each button 20 pixels narrower with a "..." button
// of 20 pixels at its right; assigning through it stores the caller and
// ends the mode.
TEST_F(PhoneWindow, ShortDialsAndTheirAssignmentMode) {
    AddCaller(11, "Anna", "0301111");
    AddCaller(12, "Bartholomew Longname-Smithers", "0302222");
    HASH table;
    table["0"] = "11";
    table["1"] = "99";   // deleted from the address book
    table["2"] = "12";
    STRING text;
    table.SaveToString(text);
    App.Settings["IsdnPhoneShortDials"] = text;
    PHONE phone = Make("");
    HWND w = phone->hWnd;
    phone->ShowWithNumber(NULL);
    EXPECT_EQ("Anna", Text(w, 120));
    EXPECT_EQ("", Text(w, 121));
    std::string cut = Text(w, 122);
    EXPECT_LT(cut.size(), strlen("Bartholomew Longname-Smithers")) << cut;
    EXPECT_EQ("...", cut.substr(cut.size() - 3)) << cut;
    EXPECT_FALSE(HASH(App.GetSetting("IsdnPhoneShortDials")).Exists("1"));

    RECT before[10];
    for (int i = 0; i < 10; i++)
        before[i] = Rect(w, 120 + i);
    SendMessageA(GetDlgItem(w, ISDNPHONE_ASSIGNCHECK), BM_CLICK, 0, 0);
    Serve([] { return false; }, 100);
    for (int i = 0; i < 10; i++) {
        RECT b = Rect(w, 120 + i), a = Rect(w, 130 + i);
        EXPECT_EQ(before[i].right - before[i].left - 20, b.right - b.left) << i;
        ASSERT_NE((HWND)NULL, GetDlgItem(w, 130 + i)) << i;
        EXPECT_EQ("...", Text(w, 130 + i));
        EXPECT_EQ(20, a.right - a.left) << i;
        EXPECT_EQ(b.right, a.left) << i;
        EXPECT_EQ(b.top, a.top) << i;
    }
    SaveScreenshot(w, "assigning");

    // "..." of the second button: the address picker lists the empty entry
    // and the address book; Anna is chosen in its list view.
    ASSERT_TRUE(Pick(w, 131, "Anna")) << "the picker";
    EXPECT_EQ((std::vector<std::string>{"<empty>", "Anna", "Bartholomew Longname-Smithers"}), PickerRows);
    Serve([&] { return GetDlgItem(w, 131) == NULL; }, 5000);
    EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(w, ISDNPHONE_ASSIGNCHECK));
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ((HWND)NULL, GetDlgItem(w, 130 + i)) << i;
        RECT b = Rect(w, 120 + i);
        EXPECT_EQ(before[i].right - before[i].left, b.right - b.left) << i;
    }
    EXPECT_EQ("Anna", Text(w, 121));
    EXPECT_EQ("11", std::string(HASH(App.GetSetting("IsdnPhoneShortDials")).Get("1")->Buffer));
    // The second page is empty.
    Click(w, ISDNPHONE_PAGE + 1);
    Serve([&] { return Text(w, 120).empty(); }, 5000);
    EXPECT_EQ("", Text(w, 120));
    SaveScreenshot(w, "page-2");
    phone.reset();
}

// The sliders set the volumes upside down (top: 100) and the volumes are
// stored at the end; the tray icon is there exactly while the window is
// hidden, and its double click shows the window.
TEST_F(PhoneWindow, SlidersSetTheVolumesAndTheTrayIconFollowsTheWindow) {
    PHONE phone = Make("");
    HWND w = phone->hWnd;
    EXPECT_EQ(std::vector<std::string>{"add 2043"}, gTray);
    EXPECT_EQ((LONG_PTR)WS_EX_TOPMOST, GetWindowLongPtrA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    struct {
        int Slider, Position, Play, Rec;
    } moves[] = {{ISDNPHONE_PLAYSLIDER, 30, 70, 100}, {ISDNPHONE_RECSLIDER, 95, 70, 5}, {ISDNPHONE_PLAYSLIDER, 0, 100, 5}};
    for (const auto &m : moves) {
        HWND s = GetDlgItem(w, m.Slider);
        SendMessageA(s, TBM_SETPOS, TRUE, m.Position);
        SendMessageA(w, WM_VSCROLL, MAKEWPARAM(TB_THUMBPOSITION, m.Position), (LPARAM)s);
        EXPECT_EQ(m.Play, phone->PlayLevel.load()) << m.Slider << " at " << m.Position;
        EXPECT_EQ(m.Rec, phone->RecLevel.load()) << m.Slider << " at " << m.Position;
    }
    SendMessageA(w, WMU_TRAYICON, ISDNPHONE_TRAYICON, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(IsWindowVisible(w));
    SaveScreenshot(w, "shown");
    SendMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_EQ((std::vector<std::string>{"add 2043", "delete 2043", "add 2043"}), gTray);
    phone.reset();
    EXPECT_EQ((std::vector<std::string>{"add 2043", "delete 2043", "add 2043", "delete 2043"}), gTray);
    EXPECT_EQ("100", std::string(App.GetSetting("IsdnPhonePlayLevel").Buffer));
    EXPECT_EQ("5", std::string(App.GetSetting("IsdnPhoneRecLevel").Buffer));
}

// The network never confirms the dial (the adapter withholds CONNECT_CONF),
// so MakeCall would wait without end: closing the phone gives the dial up
// and returns; the call record learns that it failed.
TEST_F(PhoneWindow, ClosingDuringADialReturns) {
    ASSERT_TRUE(Ok("fault withhold CONNECT_CONF times all"));
    PHONE phone = Make("5560");
    HWND w = phone->hWnd;
    ASSERT_TRUE(ServeUntilSim("wait listen within 0"));
    phone->ShowWithNumber("0301234");
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Hang up"; }));
    ASSERT_TRUE(Serve([&] { return Cmd("show messages 20").find("CONNECT_REQ") != std::string::npos; }))
        << Cmd("show messages 20");
    phone.reset();   // returns: nothing left waiting
    EXPECT_NE("", App.WaitFor("DeviceInfoFunction STATUS ITEMID", 0)) << Join(App.Calls());
    EXPECT_NE(std::string::npos, App.WaitFor("DeviceInfoFunction STATUS ITEMID", 0).find("Call failed"));
    EXPECT_TRUE(gBoxes.empty()) << Join(gBoxes);
}

// ---- internet telephony through the router -------------------------------------------

// A loopback address of this test program's own for the router's CAPI
// service (the program always reaches the router on port 5031): test
// programs that run beside this one take others.
std::string RouterAddress() {
    static std::string address =
        "127.0." + std::to_string(40 + (int)((GetCurrentProcessId() / 4) % 150)) + "." + std::to_string(230);
    return address;
}

// The simulator with its router side on the program's port: the soft
// phone's slot 1 (internet telephony, controller "5F") goes through the
// router's CAPI over TCP, slot 0 through the adapter library as before.
class PhoneWindowOnTheRouter : public PhoneWindow {
protected:
    std::vector<std::string> SimArguments() override {
        return {"--router-address", RouterAddress(), "--router-port", "5031", "--probe-port", "0"};
    }
    void SetUp() override {
        PhoneWindow::SetUp();
        if (HasFatalFailure())
            return;
        ISDNFRIBO::SetFritzBoxIp(RouterAddress().c_str());
        ASSERT_TRUE(Ok("profile controllers 5"));
        App.CtrlId2 = "5F";
    }
};

// Slot 1 for real: the own number 5570 ("IsVoIP") dials the number picked
// from the address book over the router on controller 5; the caller's tone
// reaches the speaker, the microphone's tone reaches the far end, and both
// level meters show it. Then a call to 5570 on controller 5 rings the phone
// through its internet telephony listener and is taken with the button.
TEST_F(PhoneWindowOnTheRouter, InternetTelephonyCallsGoThroughTheRouter) {
    // The phone's log stays in the test's folder for a failure's reasons.
    LOGCAPTURE log("phone_router.log");
    AddCaller(21, "Carla", "0301234");
    ASSERT_TRUE(Ok("outgoing to 00301234 answer after 0.5 tone 1000 4s"));
    std::vector<short> mic;
    for (int i = 0; i < 8000 * 6; i++)
        mic.push_back((short)(12000 * sin(2 * 3.14159265358979 * 600 * i / 8000.0)));
    Card.Microphone(mic);
    PHONE phone = Make("5570", 0, 1);
    HWND w = phone->hWnd;
    ASSERT_TRUE(ServeUntilSim("wait listen controller 5 within 0")) << Cmd("show applications") << Cmd("router status");
    phone->ShowWithNumber(NULL);
    HWND own = GetDlgItem(w, ISDNPHONE_OWNNUMBERS);
    int voip = (int)SendMessageA(own, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM) "5570");
    ASSERT_GE(voip, 0);
    SendMessageA(own, CB_SETCURSEL, voip, 0);
    ASSERT_TRUE(Pick(w, ISDNPHONE_PICK, "Carla"));
    EXPECT_EQ("0301234", Text(w, ISDNPHONE_NUMBER));
    Click(w, ISDNPHONE_DIALBUTTON);
    ASSERT_TRUE(ServeUntilSim("expect call 1 state connected")) << Cmd("show calls") << Cmd("router status");
    std::string call = Cmd("show call 1");
    EXPECT_NE(std::string::npos, call.find("\ncontroller=5\n")) << call;
    EXPECT_NE(std::string::npos, call.find("\nto=00301234\n")) << call;
    EXPECT_NE(std::string::npos, Cmd("router status").find("appl")) << Cmd("router status");
    // Sound both ways: the meters show the far end's tone and the microphone.
    ASSERT_TRUE(Serve([&] { return phone->SpeakerPeak.load() > 10 && phone->MicPeak.load() > 10; }))
        << phone->SpeakerPeak.load() << " " << phone->MicPeak.load();
    ASSERT_TRUE(Serve([&] { return Ok("expect call 1 heard tone 600"); })) << Cmd("show heard 1");
    Serve([] { return false; }, 200);
    SaveScreenshot(w, "voip-call-meters");
    std::vector<short> played = Card.Played();
    short loudest = 0;
    for (short v : played)
        loudest = std::max<short>(loudest, v);
    EXPECT_GT(loudest, 1000) << "the far end's tone on the speaker";
    Click(w, ISDNPHONE_DIALBUTTON);
    ASSERT_TRUE(ServeUntilSim("expect call 1 state ended")) << Cmd("show call 1");
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Dial"; }));
    std::string event = App.WaitFor("MakeListEvent", 0);
    EXPECT_NE(std::string::npos, event.find(" 5570 L0301234 ")) << event;

    // A call in on controller 5 to 5570: the internet telephony listener.
    // No ring is shown while the make-call thread lasts (it clears up after
    // the button went back to "Dial"): the call comes once it has ended.
    ASSERT_TRUE(Serve([&] { return !phone->MakeCallRunning.load(); }));
    ASSERT_TRUE(ServeUntilSim("wait listen controller 5 within 0")) << Cmd("show applications");
    ASSERT_TRUE(Ok("call in from 0309876 to 5570 voice controller 5"));
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Accept"; })) << Text(w, ISDNPHONE_DIALBUTTON);
    EXPECT_EQ("Call from 0309876", Text(w, ISDNPHONE_INFO));
    Click(w, ISDNPHONE_DIALBUTTON);
    ASSERT_TRUE(ServeUntilSim("expect call 2 state connected")) << Cmd("show call 2") << Cmd("show messages 30");
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Hang up"; }));
    Click(w, ISDNPHONE_DIALBUTTON);
    ASSERT_TRUE(ServeUntilSim("expect call 2 state ended")) << Cmd("show call 2");
    ASSERT_TRUE(Serve([&] { return Text(w, ISDNPHONE_DIALBUTTON) == "Dial"; }));
    phone.reset();
    EXPECT_TRUE(gBoxes.empty()) << Join(gBoxes);
}

}  // namespace
