// Dialogs from the GUI test language module's templates, run modally and
// driven from inside their own loop (STEPDRIVER): how each way of ending a
// run ends it, and what a run leaves behind for the next run, the owner and
// the application's loop.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "guilang.h"
#include "guitest.h"
#include "merrow/base/winapp.h"
#include "merrow/window/window.h"

namespace {

// Each handler call of the dialog is written to the SEQUENCE given to the constructor, with its
// arguments, as in OnUserMessage(1265,5,0). The tests count those entries. An entry in Results
// presets what a handler returns.
typedef PROBE<DIALOG> PROBEDIALOG;

const std::set<UINT> kEndMessages = {WM_CLOSE, WMU_ENDDIALOG, WM_SYSCOMMAND};

// A visible main window that owns the dialogs; one for the whole program
// (under Wine without a window manager the active window should not vanish).
WINDOW &MainWindow() {
    // Made at the first call and kept until the process ends, so all tests share one window and
    // its state. A test that left it disabled would change what later tests see.
    static WINDOW *main = NULL;
    if (!main) {
        main = new WINDOW(WS_OVERLAPPEDWINDOW, "Ondel dialog tests", 40, 40, 500, 400, NULL, 1, 0,
                          "OndelDialogTestMain", NULL);
        main->Show(SW_SHOWNORMAL);
        main->SetForeground(0);
    }
    return *main;
}

// The window exists from the constructor on, so a window handle alone does not tell that a run has
// begun. Visibility does, because a normal run shows the dialog and hides it again at its end.
bool Up(const DIALOG &d) { return d.hWnd && IsWindowVisible(d.hWnd); }

// The click is sent, not posted: the dialog has handled the button's WM_COMMAND when this returns.
// The run itself goes on until its loop takes the posted end.
void Click(const DIALOG &d, int id) { SendMessageA(GetDlgItem(d.hWnd, id), BM_CLICK, 0, 0); }

// The window that has the focus in the dialog, else the dialog.
HWND FocusIn(const DIALOG &d) {
    // GetFocus may name a window outside the dialog, or none at all. A key posted there would miss
    // the dialog, so the dialog itself stands in.
    HWND f = GetFocus();
    return (f && (f == d.hWnd || IsChild(d.hWnd, f))) ? f : d.hWnd;
}

// lParam of a key with the Alt key down (context code).
const LPARAM kAltF4 = 0x20000001 | (0x3E << 16);

// Runs the dialog modally with the steps, a watchdog ending it with -99.
int RunModal(DIALOG &d, const std::function<void(STEPDRIVER &)> &build, int noshow = 0) {
    // No test expects -99, so a run whose steps get stuck fails on its result instead of hanging
    // the program. The steps hold references to the dialog and to the caller's locals, which
    // outlive the run because DoModal blocks here.
    STEPDRIVER steps([&d] { d.EndDialog(-99); });
    build(steps);
    // The driver must be started first: DoModal returns only after the run has ended, and the
    // steps do their work from inside its loop.
    steps.Start();
    return d.DoModal(noshow);
}

class Dialogs : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        // Made here and not at first use in a test, so that the messages of creating and showing
        // it are drained before a test starts to record.
        MainWindow();
        DrainMessages();
    }
};

} // namespace

// Every row gets a fresh dialog and two runs. The first checks the result and the messages of one
// way of ending, the second that nothing of that end is left in the queue.
TEST_F(Dialogs, EndsOfAModalRun) {
    struct ROW {
        const char *What;
        std::function<void(DIALOG &)> End;
        // What DoModal must return. The ends that cancel give 0, the Cancel button too, although
        // IDCANCEL is 2. OK gives 1 and button 7 its own number.
        int Code;
    } rows[] = {
        {"Escape", [](DIALOG &d) { PostMessageA(FocusIn(d), WM_KEYDOWN, VK_ESCAPE, 0x00010001); }, 0},
        {"OK", [](DIALOG &d) { Click(d, IDOK); }, 1},
        {"Cancel", [](DIALOG &d) { Click(d, IDCANCEL); }, 0},
        {"button 7", [](DIALOG &d) { Click(d, IDC_GUITEST_SEVEN); }, 7},
        {"close box", [](DIALOG &d) { PostMessageA(d.hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
        {"Alt+F4 on a control", [](DIALOG &d) { PostMessageA(GetDlgItem(d.hWnd, IDC_GUITEST_EDIT), WM_SYSKEYDOWN, VK_F4, kAltF4); }, 0},
        {"Alt+F4 on the dialog", [](DIALOG &d) { PostMessageA(d.hWnd, WM_SYSKEYDOWN, VK_F4, kAltF4); }, 0},
    };
    for (const ROW &row : rows) {
        SEQUENCE log;
        PROBEDIALOG d(&log, IDD_GUITEST, MainWindow().hWnd);
        SEQUENCE ends;
        // The recorder can be attached before the run because the constructor has already made the
        // window.
        WINDOWRECORDER rec(d.hWnd, &ends, {WM_CLOSE, WMU_ENDDIALOG});
        int code = RunModal(d, [&](STEPDRIVER &s) {
            s.Until("the dialog is up", [&] { return Up(d); }).Then(row.What, [&] { row.End(d); });
        });
        EXPECT_EQ(row.Code, code) << row.What;
        EXPECT_EQ(1, log.Count("OnCreate")) << row.What;
        // At most one, not exactly one, so a way of ending that sends no WM_CLOSE passes too.
        EXPECT_LE(ends.Count("sent WM_CLOSE"), 1) << row.What << ": closed once";
        // The recorded text goes on with the result in brackets, which differs from row to row, so
        // the entry is matched by its beginning.
        EXPECT_EQ(1u, ends.Only("posted WMU_ENDDIALOG").size()) << row.What << ": ended once";
        EXPECT_FALSE(IsWindowVisible(d.hWnd)) << row.What << ": hidden after the run";
        EXPECT_TRUE(IsWindow(d.hWnd)) << row.What << ": not destroyed";

        // The next run of the same dialog starts clean.
        bool waited = false;
        code = RunModal(d, [&](STEPDRIVER &s) {
            // A local of the building function, which has returned before the steps run. The
            // waiting step therefore captures it by value, while the other captures refer to
            // locals that last through the run.
            DWORD t0 = GetTickCount();
            s.Until("the dialog is up again", [&] { return Up(d); })
                .Until("a while", [&, t0] { return GetTickCount() - t0 > 150; })
                .Then("OK", [&] {
                    waited = true;
                    Click(d, IDOK);
                });
        });
        EXPECT_EQ(1, code) << row.What << ": a stale end ended the next run";
        EXPECT_TRUE(waited) << row.What;
    }
}

// Follows one key press through all its messages. The table above checks only that the run ends
// with 0 and that its end is posted once.
TEST_F(Dialogs, AltF4OnTheDialogClosesItOnce) {
    // The dialog's own keys go through the window dispatcher, whose zero
    // leaves them to the system's dialog handling: the default procedure
    // must not run a second time for them.
    SEQUENCE log;
    PROBEDIALOG d(&log, IDD_GUITEST, MainWindow().hWnd);
    SEQUENCE seq;
    WINDOWRECORDER rec(d.hWnd, &seq, kEndMessages);
    int code = RunModal(d, [&](STEPDRIVER &s) {
        s.Until("up", [&] { return Up(d); }).Then("Alt+F4", [&] { PostMessageA(d.hWnd, WM_SYSKEYDOWN, VK_F4, kAltF4); });
    });
    EXPECT_EQ(0, code);
    // F060 is SC_CLOSE. The key makes the default procedure post the system command, handling that
    // sends WM_CLOSE, and the close posts the end with result 0. Handling the key twice would add
    // a second command to the list.
    ExpectSequence(seq, {"posted WM_SYSCOMMAND(F060)", "sent WM_CLOSE", "posted WMU_ENDDIALOG(0)"}, "Alt+F4");
    EXPECT_EQ(1, log.Count("OnClose"));
}

// The run must outlive the click on 7 and end with OK. A result of 7 would mean that the base
// class ended it although the override had claimed the button.
TEST_F(Dialogs, AHandledButtonKeepsTheDialogOpen) {
    struct SEVEN : DIALOG {
        int Sevens = 0;
        SEVEN() : DIALOG(IDD_GUITEST, MainWindow().hWnd) {}
        int OnPushbutton(int id) override {
            if (id == IDC_GUITEST_SEVEN) {
                Sevens++;
                // Nonzero means handled, so the dialog does not go on to end the run with the
                // button's id.
                return 1;
            }
            // The other buttons keep their usual meaning. The test needs this itself, as its last
            // step ends the run with OK.
            return DIALOG::OnPushbutton(id);
        }
    } d;
    int code = RunModal(d, [&](STEPDRIVER &s) {
        s.Until("up", [&] { return Up(d); })
            .Then("7", [&] { Click(d, IDC_GUITEST_SEVEN); })
            .Then("OK", [&] { Click(d, IDOK); });
    });
    EXPECT_EQ(1, code);
    EXPECT_EQ(1, d.Sevens);
}

TEST_F(Dialogs, AnEndForAnotherDialogDoesNotEndThisRun) {
    SEQUENCE la, lb;
    PROBEDIALOG a(&la, IDD_GUITEST, MainWindow().hWnd);
    // This dialog is never run. Its window exists from the constructor on, and the loop of the
    // first dialog delivers the messages posted to it.
    PROBEDIALOG b(&lb, IDD_GUITEST_NOCANCEL, MainWindow().hWnd);
    // The end with 5 is a queued message like the run's own, and the loop must tell them apart by
    // their window. 1265 is WMU_ENDDIALOG as the log writes it. Waiting for that entry makes sure
    // the foreign end has been through the loop before OK is clicked, so a result of 5 would show
    // the mix-up.
    int code = RunModal(a, [&](STEPDRIVER &s) {
        s.Until("up", [&] { return Up(a); })
            .Then("end the other", [&] { PostMessageA(b.hWnd, WMU_ENDDIALOG, 5, 0); })
            .Until("the other saw it", [&] { return lb.Count("OnUserMessage(1265,5,0)") == 1; })
            .Then("OK", [&] { Click(a, IDOK); });
    });
    EXPECT_EQ(1, code);
    EXPECT_EQ(1, la.Count("OnUserMessage(1265,1,0)")) << "its own end reaches its user-message handler";
}

// A WM_QUIT (the program's window closed while the dialog is open, a
// service stop, the system shutting down), posted to the thread or to a
// window, ends the run as a cancel; it and
// the application's events reach the loop below. The second row makes the
// quit arrive right behind the run's own end, both queued before the loop
// looks: the end is taken first, and the quit must not be dropped with the
// run's leftover ends.
TEST_F(Dialogs, AQuitEndsTheRunAndReachesTheLoopBelow) {
    struct ROW {
        const char *What;
        std::function<void(DIALOG &)> Act;
        int Code;
        // The exit code, carried in the wParam of WM_QUIT. It differs from the run's result in
        // each row, so neither can be taken for the other.
        WPARAM QuitCode;
    } rows[] = {
        {"quit while open",
         [](DIALOG &) {
             // A thread message has no window, so dispatching it would do nothing and the event
             // would be lost. The run has to hand it on to the application's loop.
             PostThreadMessageA(GetCurrentThreadId(), APPLICATION_EVENTMESSAGE, 77, 5);
             PostQuitMessage(33);
         },
         0, 33},
        {"end and quit at once",
         [](DIALOG &d) {
             PostThreadMessageA(GetCurrentThreadId(), APPLICATION_EVENTMESSAGE, 77, 5);
             // EndDialog only queues the end and returns, so the quit is posted before the loop
             // sees either. The run must give 5, and the 21 must still arrive below.
             d.EndDialog(5);
             PostQuitMessage(21);
         },
         5, 21},
        // The service program's stop posts WM_QUIT to the program's window.
        {"quit posted to a window",
         [](DIALOG &d) {
             PostThreadMessageA(GetCurrentThreadId(), APPLICATION_EVENTMESSAGE, 77, 5);
             PostMessageA(d.hWnd, WM_QUIT, 44, 0);
         },
         0, 44},
    };
    for (const ROW &row : rows) {
        SEQUENCE log;
        PROBEDIALOG d(&log, IDD_GUITEST, MainWindow().hWnd);
        int code = RunModal(d, [&](STEPDRIVER &s) {
            s.Until("up", [&] { return Up(d); }).Then(row.What, [&] { row.Act(d); });
        });
        EXPECT_EQ(row.Code, code) << row.What;
        EXPECT_FALSE(IsWindowVisible(d.hWnd)) << row.What << ": hidden after the run";
        MSG msg;
        // Fetched by itself before the loop below, which would take it from the queue and dispatch
        // it to no window. The checks after it read msg, hence the ASSERT.
        ASSERT_TRUE(PeekMessageA(&msg, NULL, APPLICATION_EVENTMESSAGE, APPLICATION_EVENTMESSAGE, PM_REMOVE))
            << row.What << ": the application event was posted again";
        EXPECT_EQ(77u, msg.wParam) << row.What;
        EXPECT_EQ(5, msg.lParam) << row.What;
        bool quit = false;
        // This plays the part of the application's loop. It also takes the WM_QUIT out of the
        // queue, which would otherwise end the run of the next row or test.
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                EXPECT_EQ(row.QuitCode, msg.wParam) << row.What;
                break;
            }
            DispatchMessageA(&msg);
        }
        EXPECT_TRUE(quit) << row.What << ": the WM_QUIT reaches the loop below";
    }
}

// Ctrl+Alt+Tab comes as a system key (Alt is down): it too goes to the
// dialog from whichever control has the focus, as a real key press does.
TEST_F(Dialogs, CtrlAltTabOnAControlGoesToTheDialog) {
    SEQUENCE log;
    PROBEDIALOG d(&log, IDD_GUITEST, MainWindow().hWnd);
    // Declared outside the steps because one step presses the keys and a later one releases them.
    // They have to stay down until the loop has handled the posted Tab.
    std::unique_ptr<SCOPEDKEYS> keys;
    int code = RunModal(d, [&](STEPDRIVER &s) {
        s.Until("up", [&] { return Up(d); })
            .Then("Ctrl+Alt+Tab", [&] {
                HWND check = GetDlgItem(d.hWnd, IDC_GUITEST_CHECK);
                SetFocus(check);
                // Cleared after the focus change, so that what is logged from here on comes from
                // the key.
                log.Clear();
                keys.reset(new SCOPEDKEYS({VK_CONTROL, VK_MENU}));
                // Bit 29 of the lParam says that Alt is down, 0F is the scan code of Tab and the
                // low word is a repeat count of 1. The handler logs the message as 260, which is
                // WM_SYSKEYDOWN.
                PostMessageA(check, WM_SYSKEYDOWN, VK_TAB, 0x200F0001);
            })
            .Until("the dialog's key handler ran", [&] { return !log.Only("OnKey(260").empty(); })
            .Then("OK", [&] {
                keys.reset();
                Click(d, IDOK);
            });
    });
    EXPECT_EQ(1, code) << "the steps ran to the end";
}

// Sends the same key message twice, with and without Ctrl held. The first must reach the dialog's
// OnKey, logged as 256 for WM_KEYDOWN, and leave the focus alone. The second must move the focus
// without reaching OnKey.
TEST_F(Dialogs, CtrlTabGoesToTheDialogAndTabMovesTheFocus) {
    SEQUENCE log;
    PROBEDIALOG d(&log, IDD_GUITEST, MainWindow().hWnd);
    std::unique_ptr<SCOPEDKEYS> ctrl;
    HWND first = NULL;
    int code = RunModal(d, [&](STEPDRIVER &s) {
        s.Until("up", [&] { return Up(d); })
            .Then("Ctrl+Tab", [&] {
                SetFocus(GetDlgItem(d.hWnd, IDC_GUITEST_CHECK));
                first = GetFocus();
                log.Clear();
                ctrl.reset(new SCOPEDKEYS({VK_CONTROL}));
                PostMessageA(first, WM_KEYDOWN, VK_TAB, 0x000F0001);
            })
            .Until("the dialog's key handler ran", [&] { return !log.Only("OnKey(256").empty(); })
            .Then("Tab", [&] {
                // Ctrl has to be up before the second Tab is posted, or it would count as Ctrl+Tab
                // again. Clearing the log then drops the OnKey entry of the first key.
                ctrl.reset();
                EXPECT_EQ(first, GetFocus()) << "Ctrl+Tab moved no focus";
                log.Clear();
                PostMessageA(first, WM_KEYDOWN, VK_TAB, 0x000F0001);
            })
            .Until("the focus moved", [&] { return GetFocus() != first; })
            .Then("OK", [&] {
                EXPECT_TRUE(log.Only("OnKey").empty()) << "Tab alone went through IsDialogMessage";
                Click(d, IDOK);
            });
    });
    EXPECT_EQ(1, code);
}

// Runs c and then b from inside the run of a. A run may enable its owner at the end only if it had
// disabled it itself: c finds the main window already disabled by a and must leave it so, while b
// disables a and must enable it again.
TEST_F(Dialogs, NestedRunsEnableOnlyWhatTheyDisabled) {
    WINDOW &main = MainWindow();
    SEQUENCE la, lb, lc;
    PROBEDIALOG a(&la, IDD_GUITEST, main.hWnd);
    PROBEDIALOG b(&lb, IDD_GUITEST, a.hWnd);      // owned by a
    PROBEDIALOG c(&lc, IDD_GUITEST, main.hWnd);   // owned by the main window too
    // -1 stands for a run that has not returned yet. The steps wait for it to change, so the
    // nested call is really over before the next one starts.
    int codeb = -1, codec = -1;
    int code = RunModal(a, [&](STEPDRIVER &s) {
        s.Until("a up", [&] { return Up(a); })
            .Then("c over the disabled main window", [&] {
                EXPECT_FALSE(IsWindowEnabled(main.hWnd));
                // This step does not return until c has ended. The steps after it, up to the click
                // that ends c, run from the nested loop while this call is still open.
                codec = c.DoModal();
            })
            .Until("c up", [&] { return Up(c); })
            .Then("end c", [&] { Click(c, IDOK); })
            .Until("c ended", [&] { return codec != -1; })
            .Then("b over a", [&] {
                EXPECT_FALSE(IsWindowEnabled(main.hWnd)) << "c left the main window disabled for a";
                EXPECT_TRUE(IsWindowEnabled(a.hWnd));
                codeb = b.DoModal();
            })
            .Until("b up", [&] { return Up(b); })
            .Then("end b", [&] {
                EXPECT_FALSE(IsWindowEnabled(a.hWnd)) << "b disabled its owner a";
                Click(b, IDC_GUITEST_SEVEN);
            })
            .Until("b ended", [&] { return codeb != -1; })
            .Then("end a", [&] {
                EXPECT_TRUE(IsWindowEnabled(a.hWnd)) << "b enabled a again";
                EXPECT_FALSE(IsWindowEnabled(main.hWnd));
                Click(a, IDOK);
            });
    });
    EXPECT_EQ(1, code);
    EXPECT_EQ(1, codec);
    EXPECT_EQ(7, codeb);
    EXPECT_TRUE(IsWindowEnabled(main.hWnd)) << "a enabled the main window again";
}

// Windows gives no input to the children of a disabled window, so a run that disabled this parent
// would lock its own dialog.
TEST_F(Dialogs, AChildDialogOwnedByItsParentLeavesItEnabled) {
    WINDOW &main = MainWindow();
    SEQUENCE log;
    PROBEDIALOG d(&log, IDD_GUITEST_CHILD, main.hWnd);
    ASSERT_TRUE(d.IsChildWindow());
    bool enabled = false;
    int code = RunModal(d, [&](STEPDRIVER &s) {
        s.Until("up", [&] { return Up(d); }).Then("OK", [&] {
            // Read during the run, since a parent that was disabled and enabled again would look
            // the same afterwards. The flag starts as false, so a step that never runs fails the
            // test too.
            enabled = IsWindowEnabled(main.hWnd) != 0;
            Click(d, IDOK);
        });
    });
    EXPECT_EQ(1, code);
    EXPECT_TRUE(enabled);
}

// With noshow a run changes the visibility neither at its start nor at its end: a hidden dialog
// stays hidden, a shown one stays shown.
TEST_F(Dialogs, NoShowKeepsTheVisibility) {
    SEQUENCE log;
    PROBEDIALOG hidden(&log, IDD_GUITEST, MainWindow().hWnd);
    // Starts as true, the wrong answer, so the check fails if the step never gets to read the
    // window.
    bool visible = true;
    int code = RunModal(
        hidden,
        [&](STEPDRIVER &s) {
            // Up would never come true for a hidden dialog, so the step waits for OnCreate, which
            // is delivered once the loop runs.
            s.Until("created", [&] { return log.Count("OnCreate") == 1; }).Then("OK", [&] {
                visible = IsWindowVisible(hidden.hWnd) != 0;
                Click(hidden, IDOK);
            });
        },
        1);
    EXPECT_EQ(1, code);
    EXPECT_FALSE(visible);
    EXPECT_FALSE(IsWindowVisible(hidden.hWnd));

    PROBEDIALOG shown(&log, IDD_GUITEST, MainWindow().hWnd);
    shown.Show(SW_SHOWNORMAL);
    code = RunModal(
        shown, [&](STEPDRIVER &s) { s.Until("up", [&] { return Up(shown); }).Then("OK", [&] { Click(shown, IDOK); }); },
        1);
    EXPECT_EQ(1, code);
    EXPECT_TRUE(IsWindowVisible(shown.hWnd));
    shown.Show(SW_HIDE);
}

// Here no end is posted at all. The loop has to notice that its window is gone, or it would wait
// until the watchdog.
TEST_F(Dialogs, ARunWhoseDialogIsDestroyedEndsWithZero) {
    SEQUENCE log;
    PROBEDIALOG d(&log, IDD_GUITEST, MainWindow().hWnd);
    d.Results["OnClose"] = 1;   // the close box alone would not end it
    int code = RunModal(d, [&](STEPDRIVER &s) {
        s.Until("up", [&] { return Up(d); }).Then("destroy", [&] { DestroyWindow(d.hWnd); });
    });
    EXPECT_EQ(0, code);
    EXPECT_EQ(1, log.Count("OnDestroy"));
}

// The first end decides the result, so 3 and not 4. The second is still queued at that moment and
// has to be removed, or it would end the next run with 4. The wait of 150 ms gives such a leftover
// time to show up before OK is clicked.
TEST_F(Dialogs, TwoEndsInOneRunLeaveNoneForTheNext) {
    SEQUENCE log;
    PROBEDIALOG d(&log, IDD_GUITEST, MainWindow().hWnd);
    int code = RunModal(d, [&](STEPDRIVER &s) {
        s.Until("up", [&] { return Up(d); }).Then("two ends", [&] {
            d.EndDialog(3);
            d.EndDialog(4);
        });
    });
    EXPECT_EQ(3, code);
    DWORD t0 = GetTickCount();
    code = RunModal(d, [&](STEPDRIVER &s) {
        s.Until("up", [&] { return Up(d); })
            .Until("a while", [&] { return GetTickCount() - t0 > 150; })
            .Then("OK", [&] { Click(d, IDOK); });
    });
    EXPECT_EQ(1, code);
}

TEST_F(Dialogs, HookClaimsMessagesButDestroyReachesTheWindowOnce) {
    // The hook is a plain function without a context pointer, so it counts in a static that the
    // local class can reach.
    static int gHookDestroys = 0;
    SEQUENCE log;
    // The object must outlive its window, because the log and Hook are checked after
    // DestroyWindow.
    auto d = std::unique_ptr<PROBEDIALOG>(new PROBEDIALOG(&log, IDD_GUITEST, MainWindow().hWnd));
    struct H {
        static LRESULT CALLBACK Hook(HWND, UINT msg, WPARAM, LPARAM) {
            if (msg == WM_DESTROY) {
                gHookDestroys++;
                // Claims the destroy like any other message. The window must still do its own
                // clean-up, which the single OnDestroy and the cleared Hook show.
                return 1;
            }
            return msg == WM_COMMAND ? 1 : 0;
        }
    };
    d->Hook = &H::Hook;
    // OnCreate is delivered by the message loop and not by the constructor. Without the drain and
    // the clearing its entry could spoil the check for an empty log.
    DrainMessages();
    log.Clear();
    Click(*d, IDC_GUITEST_SEVEN);
    EXPECT_TRUE(log.Get().empty()) << "a claimed message skips the dialog procedure";
    DestroyWindow(d->hWnd);
    EXPECT_EQ(1, gHookDestroys);
    EXPECT_EQ(1, log.Count("OnDestroy"));
    EXPECT_EQ(nullptr, d->Hook) << "cleared by the window's own handling";
}

TEST_F(Dialogs, ItemEightHundredAsksForNoFirstFocus) {
    struct ROW {
        int Template;
        // The answer to WM_INITDIALOG. Nonzero lets the system put the focus on the first control,
        // 0 leaves the focus as it is.
        INT_PTR Result;
    } rows[] = {{IDD_GUITEST_NOFOCUS, 0}, {IDD_GUITEST, 1}, {IDD_GUITEST_LOWERCASE, 1}};
    for (const ROW &row : rows) {
        DIALOG d(row.Template, MainWindow().hWnd);
        // The procedure is called directly with the object in lParam, so its answer can be read
        // without a run.
        EXPECT_EQ(row.Result, d.DlgProc(WM_INITDIALOG, 0, (LPARAM)&d)) << row.Template;
    }
}

TEST_F(Dialogs, ConstructionCentresAndNamesTheDialog) {
    SEQUENCE log;
    PROBEDIALOG d(&log, IDD_GUITEST, MainWindow().hWnd);
    EXPECT_EQ(IDD_GUITEST, (int)GetWindowLongPtrA(d.hWnd, GWLP_ID)) << "the template id is its id";
    EXPECT_EQ(IDD_GUITEST, d.Id);
    EXPECT_EQ(1, d.AutoDestroy);
    RECT m, r;
    GetWindowRect(MainWindow().hWnd, &m);
    GetWindowRect(d.hWnd, &r);
    // The tolerance covers halving in whole numbers. With an owner from 40 to 540 the middle is
    // 290, and a dialog 101 wide from 239 to 340 gives 579 / 2 = 289.
    EXPECT_NEAR((m.left + m.right) / 2, (r.left + r.right) / 2, 1);
    EXPECT_NEAR((m.top + m.bottom) / 2, (r.top + r.bottom) / 2, 1);
    // The constructor does not call OnCreate, it comes through the queue. Code that relies on what
    // OnCreate sets up has to let the loop turn first.
    EXPECT_EQ(0, log.Count("OnCreate"));
    DrainMessages();
    EXPECT_EQ(1, log.Count("OnCreate")) << "one loop turn after the constructor";

    AssertRecorder rec;
    // A template that does not exist leaves an object without a window and one report, which names
    // the failed condition and the template id. Template 0 makes no window either, but is accepted
    // silently.
    DIALOG missing(999, MainWindow().hWnd);
    EXPECT_EQ(nullptr, missing.hWnd);
    ASSERT_EQ(1u, rec.CountOf("this->hWnd"));
    EXPECT_EQ("999", rec.Reports()[0].Info);
    DIALOG none(0, MainWindow().hWnd);
    EXPECT_EQ(nullptr, none.hWnd);
    EXPECT_EQ(1u, rec.Count()) << "template 0 makes no window and no report";
}

TEST_F(Dialogs, ScreenshotOfTheTestDialog) {
    SEQUENCE log;
    PROBEDIALOG d(&log, IDD_GUITEST, MainWindow().hWnd);
    std::string path;
    int code = RunModal(d, [&](STEPDRIVER &s) {
        s.Until("up", [&] { return Up(d); })
            .Then("text", [&] {
                // The literal is split because a hex escape takes in all hex digits that follow
                // it: unsplit, the e would become part of the escape after xdf.
                SetDlgItemTextA(d.hWnd, IDC_GUITEST_EDIT, "Gr\xfc\xdf" "e aus dem Test");
                CheckDlgButton(d.hWnd, IDC_GUITEST_CHECK, BST_CHECKED);
            })
            .Then("capture", [&] {
                EXPECT_EQ(d.hWnd, FindDialogOfThread(0, "Ondel test dialog"));
                EXPECT_EQ(d.hWnd, FindDialogOfProcess(GetCurrentProcessId(), "Ondel test dialog"));
                // Taken inside the run, as the dialog is hidden once the run is over.
                path = SaveScreenshot(d.hWnd, "test-dialog");
            })
            .Then("OK", [&] { Click(d, IDOK); });
    });
    EXPECT_EQ(1, code);
    ASSERT_FALSE(path.empty());
    WIN32_FILE_ATTRIBUTE_DATA fa;
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fa)) << path;
    EXPECT_GT(fa.nFileSizeLow, 100u);
}

// With the parent first, the constructor makes a child window and takes the id from its last
// argument, 321 here, instead of using the template's number.
TEST_F(Dialogs, TheChildFormTakesItsIdAndRefusesAPopupTemplate) {
    WINDOW &main = MainWindow();
    {
        DIALOG child(main.hWnd, IDD_GUITEST_CHILD, 321);
        ASSERT_NE(nullptr, child.hWnd);
        EXPECT_TRUE(child.IsChildWindow());
        EXPECT_EQ(main.hWnd, GetParent(child.hWnd));
        EXPECT_EQ(321, GetDlgCtrlID(child.hWnd));
        EXPECT_EQ(child.hWnd, GetDlgItem(main.hWnd, 321)) << "found by its id among the parent's items";
        EXPECT_EQ(321, child.Id);
    }
    AssertRecorder rec;
    // A popup template in the child form is reported, yet the window is made all the same, so the
    // caller still gets a dialog, though not a child.
    DIALOG popup(main.hWnd, IDD_GUITEST, 322);
    ASSERT_NE(nullptr, popup.hWnd);
    EXPECT_EQ(1u, rec.CountOf("this->IsChild()"));
}

// Works on the hidden dialog without a run, since its items exist after the constructor. Each
// operation is tried on a real item and on id 999, which must fail through its return value.
TEST_F(Dialogs, ItemOperationsAndTheMissingItem) {
    DIALOG d(IDD_GUITEST, MainWindow().hWnd);
    ASSERT_NE(nullptr, d.hWnd);
    const int missing = 999;
    char buffer[16];

    EXPECT_TRUE(d.SetItemText(IDC_GUITEST_EDIT, "call list"));
    EXPECT_EQ(9, d.GetItemText(IDC_GUITEST_EDIT, buffer, sizeof(buffer)));
    EXPECT_STREQ("call list", buffer);
    // The size counts the closing zero: of the 9 characters 5 - 1 = 4 fit, and the return value is
    // the number copied, not the full length.
    EXPECT_EQ(4, d.GetItemText(IDC_GUITEST_EDIT, buffer, 5)) << "cut to the buffer";
    EXPECT_STREQ("call", buffer);
    EXPECT_FALSE(d.SetItemText(missing, "x"));
    // Old text is put in first, to show that a failed read empties the buffer and does not leave
    // the previous item's text behind.
    strcpy(buffer, "stale");
    EXPECT_EQ(0, d.GetItemText(missing, buffer, sizeof(buffer)));
    EXPECT_STREQ("", buffer);

    struct ROW {
        int State;
    } rows[] = {{BST_CHECKED}, {BST_UNCHECKED}};
    for (const ROW &row : rows) {
        EXPECT_TRUE(d.SetItemCheck(IDC_GUITEST_CHECK, row.State));
        EXPECT_EQ(row.State, d.GetItemCheck(IDC_GUITEST_CHECK));
        EXPECT_EQ(row.State, (int)IsDlgButtonChecked(d.hWnd, IDC_GUITEST_CHECK));
    }
    // -1 keeps a missing item apart from an unchecked one, which is 0.
    EXPECT_EQ(-1, d.GetItemCheck(missing));
    EXPECT_FALSE(d.SetItemCheck(missing, BST_CHECKED));

    HWND edit = GetDlgItem(d.hWnd, IDC_GUITEST_EDIT);
    // IsWindowVisible also looks at the parents, so an item of a hidden dialog would count as
    // hidden even after ShowItem has shown it.
    d.Show(SW_SHOWNA);
    EXPECT_TRUE(d.ShowItem(IDC_GUITEST_EDIT, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_TRUE(d.ShowItem(IDC_GUITEST_EDIT, SW_SHOWNA));
    EXPECT_TRUE(IsWindowVisible(edit));
    EXPECT_FALSE(d.ShowItem(missing, SW_HIDE));
    EXPECT_TRUE(d.EnableItem(IDC_GUITEST_EDIT, FALSE));
    EXPECT_FALSE(IsWindowEnabled(edit));
    EXPECT_TRUE(d.EnableItem(IDC_GUITEST_EDIT, TRUE));
    EXPECT_TRUE(IsWindowEnabled(edit));
    EXPECT_FALSE(d.EnableItem(missing, FALSE));
}
