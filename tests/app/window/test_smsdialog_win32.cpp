// The SMS send dialog as a real dialog under Xvfb on the program's English
// language module, driven through its controls from inside its own loop
// (STEPDRIVER). Its sends go out on the line simulator: the engine's ISDN
// device through the simulator's CAPI2032 next to this program and the real
// linesim process, whose TAP gateway is the far end (its readers share
// nothing with the engine). What the gateway received and delivered is read
// back from the simulator.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/callers.h"
#include "app/services/sms.h"
#include "app/window/adrdialog_win32.h"
#include "app/window/smsdialog_win32.h"
#include "guitest.h"
#include "merrow/base/arvex.h"
#include "simpeer.h"

namespace {

namespace fs = std::filesystem;

HMODULE EnglishModule() {
    static HMODULE module = LoadLibraryA(ONDEL_APP_DIR "\\ondelenglish.dll");
    return module;
}

// Mobile numbers begin with 015, 016 or 017 (when the check is on).
const char kProviders[] =
    "[#0]\nServiceName=Tap Gate\nServiceNumber=5561\nServiceProtocol=TAP\nIsdnProtocol=DATA\nPrefix=015|016|017\n\n"
    "[#1]\nServiceName=Ucp Gate\nServiceNumber=5562\nServiceProtocol=UCP\nIsdnProtocol=DATA\nPrefix=015|016|017\n\n"
    "[#2]\nServiceName=Fixed Line\nServiceNumber=5563\nServiceProtocol=V23\nIsdnProtocol=SOUND\n"
    "Prefix=015|016|017\n\n";

std::string Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

std::string TextOf(HWND hwnd) {
    int n = GetWindowTextLengthA(hwnd);
    std::string s((size_t)n + 1, '\0');
    GetWindowTextA(hwnd, &s[0], n + 1);
    s.resize((size_t)n);
    return s;
}

std::string ItemText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }

// Replaces a field's whole text as pasting over a selection of all of it does.
void Paste(HWND dialog, int id, const std::string &text) {
    HWND field = GetDlgItem(dialog, id);
    SendMessageA(field, EM_SETSEL, 0, -1);
    SendMessageA(field, EM_REPLACESEL, TRUE, (LPARAM)text.c_str());
}

void Press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

HWND ComboEdit(HWND combo) { return FindWindowExA(combo, NULL, "Edit", NULL); }

// Types into the destination as the keyboard does (the edit checks and
// inserts each character, the combo box tells the dialog).
void Type(HWND dialog, const std::string &keys) {
    HWND edit = ComboEdit(GetDlgItem(dialog, 201));
    for (char c : keys)
        SendMessageA(edit, WM_CHAR, (WPARAM)(unsigned char)c, 1);
}

// Puts a text into the destination as the picker does, and tells the
// dialog as the combo box does for typing.
void SetDestination(HWND dialog, const char *text) {
    HWND combo = GetDlgItem(dialog, 201);
    SetWindowTextA(combo, text);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(201, CBN_EDITCHANGE), (LPARAM)combo);
}

std::vector<std::string> ListLines(HWND list) {
    std::vector<std::string> out;
    int n = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++) {
        int len = (int)SendMessageA(list, LB_GETTEXTLEN, (WPARAM)i, 0);
        std::string s((size_t)(len > 0 ? len : 0) + 1, '\0');
        SendMessageA(list, LB_GETTEXT, (WPARAM)i, (LPARAM)&s[0]);
        s.resize((size_t)(len > 0 ? len : 0));
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> ComboList(HWND combo) {
    std::vector<std::string> out;
    int n = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; i++) {
        char buf[256] = "";
        SendMessageA(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)buf);
        out.push_back(buf);
    }
    return out;
}

// Ends the process when a run of the dialog does not return at all: a hang
// cannot fail a test from inside. Generous: it only catches a GUI thread
// that waits for good.
class HANGGUARD {
public:
    HANGGUARD(const char *what, int seconds) : What(what) {
        Guard = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(Mu);
            if (!Cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return Done; })) {
                fprintf(stderr, "HANG: %s did not return within %d s\n", What.c_str(), seconds);
                fflush(stderr);
                TerminateProcess(GetCurrentProcess(), 3);
            }
        });
    }
    ~HANGGUARD() {
        {
            std::lock_guard<std::mutex> lock(Mu);
            Done = true;
        }
        Cv.notify_all();
        Guard.join();
    }

private:
    std::string What;
    std::mutex Mu;
    std::condition_variable Cv;
    bool Done = false;
    std::thread Guard;
};

class SmsDialog : public GUITEST {
protected:
    simpeer::Simulator Sim;
    HASH Config;
    HASHLIST Targets;
    CALLERS Book;

    static void SetUpTestSuite() {
        GUITEST::SetUpTestSuite();
        fs::create_directories("smstable");
        std::ofstream("smstable/smsprovider.ini", std::ios::binary) << kProviders;
    }
    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, EnglishModule()) << ONDEL_APP_DIR;
        ARVEXAPP::SetResourceModule(EnglishModule());
        ASSERT_TRUE(Sim.Start({"--no-router"}));
        std::string where = "127.0.0.1:" + std::to_string(Sim.adapter);
        SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
        UseGateway("5561", 0);
        Config["SmsSendOriginNumber"] = "0301234";
        Config["SmsSendOriginMsn"] = "";
        Config["SmsSendDestinationHistory"] = "";
        for (const char *n : {"5551", "5552"}) {
            HASH t;
            t["Number"] = STRING(n);
            Targets.AddItem(t);
        }
    }
    void TearDown() override {
        int code = 0;
        Sim.Quit(&code);
        GUITEST::TearDown();
    }
    // The provider by its gateway number; checkmobile 1: only its prefixes
    // are mobile numbers.
    void UseGateway(const char *gateway, int checkmobile) {
        ASSERT_GE(SMS::Setup(1, 0, checkmobile, gateway, "smstable"), 0);
    }
    void AddCaller(const char *number, const char *name) {
        HASH h;
        CALLERS::CompleteEntry(h);
        h["Number"] = STRING(number);
        h["Name"] = STRING(name);
        Book.AddItem(h);
    }
    std::string Cmd(const std::string &line) { return Sim.Command(line); }
    bool Ok(const std::string &line) {
        std::string a = Cmd(line);
        if (a.compare(0, 2, "OK") == 0)
            return true;
        ADD_FAILURE() << line << ": " << a;
        return false;
    }
    // The gateway has a block of call 1 and, stalled, answers nothing more.
    bool GatewayHasABlock() { return Cmd("show sms 1").find("block") != std::string::npos; }
};

// The counter: characters left in the current part, and the parts above
// 160; a fixed-line SMS counts down from 1280.
TEST_F(SmsDialog, TheCounterFollowsTheText) {
    struct ROW {
        const char *Gateway;
        int Length;
        const char *Counter;
    } rows[] = {
        {"5562", 161, "159 characters left, 2 messages"},
        {"5562", 160, "0 characters left"},
        {"5562", 320, "0 characters left, 2 messages"},
        {"5562", 321, "159 characters left, 3 messages"},
        {"5561", 1, "159 characters left"},
        {"5561", 0, ""},
        {"5563", 1000, "280 characters left"},
        {"5563", 1280, "0 characters left"},
        {"5563", 1300, "0 characters left"},   // the field takes no more
        {"5563", 0, ""},
    };
    for (const char *gateway : {"5562", "5561", "5563"}) {
        SCOPED_TRACE(gateway);
        UseGateway(gateway, 0);
        SMSCONTROL dialog(nullptr, "", nullptr);
        STEPDRIVER steps([&] { dialog.EndDialog(0); });
        steps.Then("type the texts", [&] {
            HWND d = dialog.hWnd;
            EXPECT_EQ(ItemText(d, 204), "") << "nothing typed yet";
            for (const ROW &row : rows) {
                if (strcmp(row.Gateway, gateway) != 0)
                    continue;
                // As a paste over the whole text.
                Paste(d, 202, std::string((size_t)row.Length, 'x'));
                EXPECT_EQ(ItemText(d, 204), row.Counter) << row.Length;
                if (row.Length == 161 || row.Length == 1000)
                    SaveScreenshot(d, (std::string("sms_counter_") + std::to_string(row.Length)).c_str());
            }
            Press(d, IDCANCEL);
        });
        steps.Start();
        dialog.Run(Config, Targets, Book, "");
        ASSERT_FALSE(steps.TimedOut());
    }
}

// The fields as the dialog sets them up: limits, digits only, Enter makes
// lines in the text, the own number preset to the first one, focus in the
// destination, the history in its list.
TEST_F(SmsDialog, TheFieldsAndTheirLimits) {
    Config["SmsSendDestinationHistory"] = "0171111\n\n0302222";
    SMSCONTROL dialog(nullptr, "", nullptr);
    STEPDRIVER steps([&] { dialog.EndDialog(0); });
    steps.Until("shown", [&] { return IsWindowVisible(dialog.hWnd) != 0; })
        .Then("look at it", [&] {
            HWND d = dialog.hWnd;
            HWND combo = GetDlgItem(d, 201);
            ASSERT_NE(ComboEdit(combo), (HWND)NULL);
            EXPECT_EQ(SendMessageA(ComboEdit(combo), EM_GETLIMITTEXT, 0, 0), 160);
            EXPECT_TRUE(GetWindowLongA(ComboEdit(combo), GWL_STYLE) & ES_NUMBER);
            EXPECT_FALSE(GetWindowLongA(ComboEdit(combo), GWL_STYLE) & ES_READONLY);
            EXPECT_EQ(ComboList(combo), (std::vector<std::string>{"0171111", "0302222"}));
            EXPECT_EQ(SendMessageA(GetDlgItem(d, 202), EM_GETLIMITTEXT, 0, 0), 1280);
            EXPECT_TRUE(GetWindowLongA(GetDlgItem(d, 202), GWL_STYLE) & ES_WANTRETURN);
            EXPECT_EQ(SendMessageA(GetDlgItem(d, 203), EM_GETLIMITTEXT, 0, 0), 64);
            EXPECT_TRUE(GetWindowLongA(GetDlgItem(d, 203), GWL_STYLE) & ES_NUMBER);
            EXPECT_EQ(ItemText(d, 203), "0301234");
            EXPECT_EQ(ItemText(d, 501), "5551") << "the first own number";
            EXPECT_EQ(ItemText(d, 101), "&Send");
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 101))) << "no destination yet";
            char cls[32] = "";
            GetClassNameA(GetDlgItem(d, 502), cls, sizeof(cls));
            EXPECT_STREQ(cls, "ListBox") << "the status list in place of its control";
            EXPECT_EQ(GetFocus(), ComboEdit(combo)) << "no destination passed: the focus in it";
            // Letters are not taken by the destination.
            Type(d, "01a7x1");
            EXPECT_EQ(ItemText(d, 201), "0171");
            SaveScreenshot(d, "sms_dialog");
            Press(d, IDCANCEL);
        });
    steps.Start();
    dialog.Run(Config, Targets, Book, "");
    ASSERT_FALSE(steps.TimedOut());
}

// The history after the dialog, by how it ended and what the destination
// held: a destination moves to the top (blanks at the ends and case
// ignored), ten entries at most, empty ones dropped; a "|" list and Cancel
// leave it as it was.
TEST_F(SmsDialog, TheHistoryAfterTheDialog) {
    std::string ten;
    for (int i = 0; i < 10; i++)
        ten += (i ? "\n" : "") + std::string("01700") + std::to_string(i);
    struct ROW {
        const char *What;
        std::string Old;
        const char *Destination;
        int Button;
        std::string New;
    } rows[] = {
        {"an entry moves to the top", "0171111\n0172222\n0173333", "0172222", IDOK, "0172222\n0171111\n0173333"},
        {"ten are kept", ten, "0179999", IDOK,
         "0179999\n017000\n017001\n017002\n017003\n017004\n017005\n017006\n017007\n017008"},
        {"the last of ten to the top", ten, "017009", IDOK,
         "017009\n017000\n017001\n017002\n017003\n017004\n017005\n017006\n017007\n017008"},
        {"blanks and empty entries", " 0171111 \n\n0172222\n", " 0173333 ", IDOK, "0173333\n0171111\n0172222"},
        {"into an empty history", "", "0171111", IDOK, "0171111"},
        {"a list of several", "0171111", "0172222|0173333", IDOK, "0171111"},
        {"an empty destination", "0171111", "  ", IDOK, "0171111"},
        {"cancel", "0171111", "0172222", IDCANCEL, "0171111"},
    };
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.What);
        Config["SmsSendDestinationHistory"] = STRING(row.Old.c_str());
        SMSCONTROL dialog(nullptr, "", nullptr);
        STEPDRIVER steps([&] { dialog.EndDialog(0); });
        steps.Then("enter the destination and end", [&] {
            SetDestination(dialog.hWnd, row.Destination);
            Press(dialog.hWnd, row.Button);
        });
        steps.Start();
        dialog.Run(Config, Targets, Book, "");
        ASSERT_FALSE(steps.TimedOut());
        EXPECT_EQ(Str(Config["SmsSendDestinationHistory"]), row.New);
    }
}

// The send button follows the mobile check of what is typed or chosen.
TEST_F(SmsDialog, TheSendButtonFollowsTheMobileCheck) {
    UseGateway("5561", 1);
    Config["SmsSendDestinationHistory"] = "0301111\n0171111";
    SMSCONTROL dialog(nullptr, "", nullptr);
    STEPDRIVER steps([&] { dialog.EndDialog(0); });
    steps.Then("type and choose", [&] {
        HWND d = dialog.hWnd;
        HWND send = GetDlgItem(d, 101);
        HWND combo = GetDlgItem(d, 201);
        struct ROW {
            const char *Keys;   // typed after the field was emptied
            bool Enabled;
        } rows[] = {{"0171234", true}, {"0151", true}, {"0301234", false}, {"", false}, {"7", false}};
        for (const ROW &row : rows) {
            SetDestination(d, "");
            Type(d, row.Keys);
            EXPECT_EQ(IsWindowEnabled(send) != 0, row.Enabled) << row.Keys;
        }
        // Chosen from the history: the entry counts, not the old text.
        SetDestination(d, "0301");
        SendMessageA(combo, CB_SETCURSEL, 1, 0);
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(201, CBN_SELCHANGE), (LPARAM)combo);
        EXPECT_TRUE(IsWindowEnabled(send)) << "0171111 chosen";
        SendMessageA(combo, CB_SETCURSEL, 0, 0);
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(201, CBN_SELCHANGE), (LPARAM)combo);
        EXPECT_FALSE(IsWindowEnabled(send)) << "0301111 chosen";
        Press(d, IDCANCEL);
    });
    steps.Start();
    dialog.Run(Config, Targets, Book, "");
    ASSERT_FALSE(steps.TimedOut());
}

// A number passed in: the destination cannot be changed, the cursor is in
// the text.
TEST_F(SmsDialog, AGivenNumberIsReadOnlyAndTheTextHasTheFocus) {
    Config["SmsSendDestinationHistory"] = "0172222";
    SMSCONTROL dialog(nullptr, "", nullptr);
    STEPDRIVER steps([&] { dialog.EndDialog(0); });
    steps.Until("shown", [&] { return IsWindowVisible(dialog.hWnd) != 0; })
        .Until("the focus settled", [&] { return GetFocus() == GetDlgItem(dialog.hWnd, 202); })
        .Then("look, try to type", [&] {
            HWND d = dialog.hWnd;
            HWND combo = GetDlgItem(d, 201);
            EXPECT_EQ(ItemText(d, 201), "0171234");
            EXPECT_TRUE(GetWindowLongA(ComboEdit(combo), GWL_STYLE) & ES_READONLY);
            EXPECT_EQ(ComboList(combo), std::vector<std::string>{}) << "nothing to choose instead";
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 101)));
            Type(d, "5");
            EXPECT_EQ(ItemText(d, 201), "0171234");
            SaveScreenshot(d, "sms_given_number");
            Press(d, IDOK);
        });
    steps.Start();
    dialog.Run(Config, Targets, Book, "0171234");
    EXPECT_FALSE(steps.TimedOut()) << "the focus never went to the text";
    EXPECT_EQ(Str(Config["SmsSendDestinationHistory"]), "0171234\n0172222");
}

// Three entries picked: the destination is their numbers joined by "|", and
// three messages reach the gateway, sent with the sender and the own number
// changed in the dialog; afterwards those two are as they were.
TEST_F(SmsDialog, ThreePickedEntriesGiveThreeMessagesAtTheGateway) {
    UseGateway("5561", 1);
    ASSERT_TRUE(Ok("outgoing to 5561 answer data gateway tap"));
    AddCaller("0171111", "Anna");
    AddCaller("0301234", "Office");
    AddCaller("0172222", "Bert");
    AddCaller("0163333", "Carl");
    SMSCONTROL dialog(nullptr, "", nullptr);
    STEPDRIVER steps([&] { dialog.EndDialog(0); }, 60000);
    HWND picker = NULL;
    steps.Then("open the picker", [&] { Press(dialog.hWnd, 102); })
        .Until("the picker", [&] { return (picker = FindDialogOfThread(0, "Address book")) != NULL; })
        .Then("choose all it shows", [&] {
            ADRDIALOG *p = static_cast<ADRDIALOG *>(WINDOW::FromHandle(picker));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->Count, 3) << "only the mobile entries";
            for (int row = 0; row < p->Count; row++)
                p->pList->SetItemState(row + 1, 1);
            SaveScreenshot(picker, "sms_picker");
            Press(picker, IDOK);
        })
        .Until("back in the dialog", [&] { return !IsWindowVisible(picker); })
        .Until("the focus in the text", [&] { return GetFocus() == GetDlgItem(dialog.hWnd, 202); })
        .Then("write and send", [&] {
            HWND d = dialog.hWnd;
            EXPECT_EQ(ItemText(d, 201), "0171111|0172222|0163333");
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 101)));
            SetWindowTextA(GetDlgItem(d, 202), "HelloDialog");
            SetWindowTextA(GetDlgItem(d, 203), "0309999");
            SendMessageA(GetDlgItem(d, 501), CB_SETCURSEL, 1, 0);
            Press(d, 101);
        })
        .Until("sending", [&] { return ItemText(dialog.hWnd, 101) == "&Stop"; })
        .Then("OK is locked while sending", [&] { EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.hWnd, IDOK))); })
        .Until("completed", [&] { return ItemText(dialog.hWnd, 101) == "&Send"; })
        .Then("the lines", [&] {
            HWND d = dialog.hWnd;
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDOK)));
            std::vector<std::string> lines = {"Sending to Tap-Gate (1 of 1)...", "", "SMS sent", "", "",
                                              "SMS sent", "", "", "SMS sent", ""};
            EXPECT_EQ(ListLines(GetDlgItem(d, 502)), lines);
            SaveScreenshot(d, "sms_sent");
            Press(d, IDOK);
        });
    steps.Start();
    EXPECT_EQ(1, dialog.Run(Config, Targets, Book, ""));
    ASSERT_FALSE(steps.TimedOut());
    EXPECT_TRUE(Ok("expect call 1 received cr logon block block block eot")) << Cmd("show sms 1");
    EXPECT_TRUE(Ok("expect call 1 delivered count 3")) << Cmd("show sms 1");
    // Sent from the own number chosen, signed by the sender typed.
    for (const char *to : {"0171111", "0172222", "0163333"})
        EXPECT_TRUE(Ok(std::string("expect call 1 delivered to ") + to + " from 5552 text HelloDialog\\n<0309999>"))
            << Cmd("show sms 1");
    EXPECT_EQ(Str(Config["SmsSendOriginNumber"]), "0301234") << "the sender is not stored";
    EXPECT_EQ(Str(Config["SmsSendOriginMsn"]), "") << "nor the own number";
    EXPECT_EQ(Str(Config["SmsSendDestinationHistory"]), "") << "a list of several stays out of the history";
}

// The stop button while the gateway holds the first message: the abort
// text and a failure for every message, then the dialog is ready again.
TEST_F(SmsDialog, StopWhileSendingFailsEveryUnsentMessage) {
    ASSERT_TRUE(Ok("outgoing to 5561 answer data gateway tap stall"));
    SMSCONTROL dialog(nullptr, "", nullptr);
    STEPDRIVER steps([&] { dialog.EndDialog(0); }, 60000);
    steps.Then("send to three", [&] {
             SetDestination(dialog.hWnd, "0171111|0172222|0173333");
             SetWindowTextA(GetDlgItem(dialog.hWnd, 202), "wait for it");
             Press(dialog.hWnd, 101);
         })
        .Until("the gateway holds the first", [&] { return GatewayHasABlock(); })
        .Then("stop", [&] { Press(dialog.hWnd, 101); })
        .Until("completed", [&] { return ItemText(dialog.hWnd, 101) == "&Send"; })
        .Then("the lines", [&] {
            HWND d = dialog.hWnd;
            std::vector<std::string> lines = {"Sending to Tap-Gate (1 of 1)...", "SMS cancelled", "", "SMS failed", "",
                                              "", "SMS failed", "", "", "SMS failed", ""};
            EXPECT_EQ(ListLines(GetDlgItem(d, 502)), lines);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDOK)));
            SaveScreenshot(d, "sms_stopped");
            Press(d, IDCANCEL);
        });
    steps.Start();
    EXPECT_EQ(1, dialog.Run(Config, Targets, Book, ""));
    ASSERT_FALSE(steps.TimedOut());
    EXPECT_TRUE(Ok("wait call 1 ended within 30"));
    EXPECT_TRUE(Ok("expect call 1 received cr logon block")) << Cmd("show sms 1");
    EXPECT_TRUE(Ok("expect call 1 delivered none")) << Cmd("show sms 1");
}

// Closing the dialog while the gateway holds a message: the run returns
// (its send thread reports to a dialog that has gone, and the GUI thread
// waits for that thread), and the call is cleared.
TEST_F(SmsDialog, ClosingWhileTheGatewayStallsReturnsAndClearsTheCall) {
    ASSERT_TRUE(Ok("outgoing to 5561 answer data gateway tap stall"));
    int result = -1;
    {
        SMSCONTROL dialog(nullptr, "", nullptr);
        STEPDRIVER steps([&] { dialog.EndDialog(0); }, 60000);
        steps.Then("send", [&] {
                 SetDestination(dialog.hWnd, "0171111|0172222");
                 SetWindowTextA(GetDlgItem(dialog.hWnd, 202), "never answered");
                 Press(dialog.hWnd, 101);
             })
            .Until("the gateway holds the first", [&] { return GatewayHasABlock(); })
            .Then("close while it stalls", [&] { Press(dialog.hWnd, IDCANCEL); });
        steps.Start();
        HANGGUARD guard("SMSCONTROL::Run closed while sending", 120);
        result = dialog.Run(Config, Targets, Book, "");
        ASSERT_FALSE(steps.TimedOut());
        // Lines the send thread reported on its way out find no dialog.
        DrainMessages();
    }
    EXPECT_EQ(1, result);
    EXPECT_TRUE(Ok("wait call 1 ended within 30"));
    EXPECT_TRUE(Ok("expect call 1 received cr logon block")) << "cleared in the middle, no EOT\n"
                                                              << Cmd("show sms 1");
    EXPECT_TRUE(Ok("expect call 1 delivered none")) << Cmd("show sms 1");
}

// In the status callback on the send thread, at "STATUS ABORTED": closes
// the dialog as its Cancel button does and holds the thread there until the
// dialog has left its loop (30 s at most); notes whether it had.
std::atomic<HWND> gClosingDialog{nullptr};
std::atomic<bool> gHeldUntilClosed{false};
void CloseAndHoldOnAborted(const char *line) {
    HWND dialog = gClosingDialog.load();
    if (strcmp(line, "STATUS ABORTED") != 0 || !dialog)
        return;
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(dialog, IDCANCEL));
    for (int i = 0; i < 3000 && IsWindowVisible(dialog); i++)
        Sleep(10);
    gHeldUntilClosed = !IsWindowVisible(dialog);
}

// The stop's first line is on its way from the send thread when the dialog
// closes: the GUI thread then goes on to delete the engine and wait for the
// send thread, which is still in the callback handing the line over. The
// run returns, and the call is cleared.
TEST_F(SmsDialog, ALineOnItsWayWhileTheDialogClosesDoesNotHoldItUp) {
    ASSERT_TRUE(Ok("outgoing to 5561 answer data gateway tap stall"));
    struct HOOK {
        SMSCONTROL::STATUSHOOK Before = SMSCONTROL::SetStatusHook(&CloseAndHoldOnAborted);
        ~HOOK() { SMSCONTROL::SetStatusHook(Before); }
    } hook;
    gHeldUntilClosed = false;
    int result = -1;
    {
        SMSCONTROL dialog(nullptr, "", nullptr);
        STEPDRIVER steps([&] { dialog.EndDialog(0); }, 60000);
        steps.Then("send", [&] {
                 SetDestination(dialog.hWnd, "0171111|0172222");
                 SetWindowTextA(GetDlgItem(dialog.hWnd, 202), "never answered");
                 Press(dialog.hWnd, 101);
             })
            .Until("the gateway holds the first", [&] { return GatewayHasABlock(); })
            .Then("stop", [&] {
                gClosingDialog = dialog.hWnd;
                Press(dialog.hWnd, 101);
            });
        steps.Start();
        HANGGUARD guard("SMSCONTROL::Run with a line on its way", 120);
        result = dialog.Run(Config, Targets, Book, "");
        ASSERT_FALSE(steps.TimedOut());
        gClosingDialog = nullptr;
        DrainMessages();
    }
    EXPECT_TRUE(gHeldUntilClosed) << "the line was not held until the dialog had closed";
    EXPECT_EQ(1, result);
    EXPECT_TRUE(Ok("wait call 1 ended within 30"));
    EXPECT_TRUE(Ok("expect call 1 delivered none")) << Cmd("show sms 1");
}

} // namespace
