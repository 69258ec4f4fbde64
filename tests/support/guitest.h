// The GUI test harness: real windows on the Xvfb display of
// scripts/wine-env.sh, driven from inside their own message loops.
//
//   GUITEST        gtest fixture: the GUI test language module (framework
//                  resources plus the test templates) is the resource module;
//                  each test starts and ends with an empty message queue.
//   STEPDRIVER     runs steps one per timer tick inside whatever loop
//                  dispatches the thread's messages (DIALOG::DoModal, a
//                  dispatching wait); a watchdog fails the test and ends the
//                  loop through the test's stop function. A step that opens a
//                  nested modal loop is left running: the next ticks drive
//                  the inner loop.
//   FindDialog...  the visible "#32770" window of a thread or process (the
//                  UI driver of uidriver.h, which this header includes).
//   SCOPEDKEYS     key states of the thread set through SetKeyboardState for a
//                  scope (posted keys leave GetKeyState alone).
//   SEQUENCE       a message-sequence record: what windows received and which
//                  handlers ran, in order, compared with an expected table
//                  (ExpectSequence) with a readable difference on failure.
//   WINDOWRECORDER records chosen messages of a window (sent or posted) into a
//                  SEQUENCE by subclassing it.
//   PROBE<BASE>    a subclass of a framework class that records every handler
//                  call into a SEQUENCE and can force handler results.
//   SaveScreenshot the screen under a window (GetDC(NULL) + BitBlt; Wine's
//                  PrintWindow drops child controls) as a PNG under
//                  build/screenshots/<test program>/, for review by hand;
//                  never asserted.
//
// Test programs are made with ondel_gui_test (tests/CMakeLists.txt): the
// Common Controls 6 manifest of the library (merrow/window/res), this support and
// the language module. Keys and the active window are shared by all programs
// on the display: tests that depend on them hold the "keyboard" lock
// (ondel_gui_test KEYBOARD).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "merrow/base/stringarray.h"
#include "merrow/window/window.h"
#include "uidriver.h"

// ---- fixture ------------------------------------------------------------------------

// The GUI test language module, loaded once; NULL when it can't be loaded.
HMODULE GuiLanguageModule();
// The framework's German resources alone (merrow/window/res/framework_german.rc).
HMODULE GuiGermanFrameworkModule();
// Removes (and dispatches) every message left in this thread's queue.
void DrainMessages();

class GUITEST : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
};

// ---- steps inside a loop ---------------------------------------------------------------

class STEPDRIVER {
public:
    // stop ends the loop the steps run in (for example a dialog's EndDialog);
    // the watchdog calls it when the steps did not finish in time.
    explicit STEPDRIVER(std::function<void()> stop, int watchdogms = 20000, int tickms = 15);
    ~STEPDRIVER();

    // An action (runs once).
    STEPDRIVER &Then(const char *what, std::function<void()> action);
    // A wait: the condition is tried on each tick until it holds.
    STEPDRIVER &Until(const char *what, std::function<bool()> condition);
    // Starts the ticks and the watchdog; the loop that runs next does the work.
    void Start();
    bool Finished() const { return Next >= Steps.size(); }
    bool TimedOut() const { return Expired; }

private:
    struct STEP {
        std::string What;
        std::function<void()> Action;
        std::function<bool()> Condition;
    };
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD);
    static void CALLBACK Watchdog(HWND, UINT, UINT_PTR id, DWORD);
    void Stop();

    std::function<void()> StopLoop;
    std::vector<STEP> Steps;
    size_t Next = 0;
    int WatchdogMs, TickMs;
    UINT_PTR TickTimer = 0, WatchdogTimer = 0;
    bool Expired = false;
    static std::map<UINT_PTR, STEPDRIVER *> Drivers;
};

// ---- finding windows ---------------------------------------------------------------------

// FindDialogOfThread, FindDialogOfProcess, FindWindowOfProcess, ChildTexts
// and the rest of the cross-process UI driver: uidriver.h.

// ---- key states -----------------------------------------------------------------------------

class SCOPEDKEYS {
public:
    // The keys (virtual-key codes) read as held by this thread until the end
    // of the scope; Ctrl, Shift and Alt also set their left-hand keys.
    SCOPEDKEYS(std::initializer_list<int> keys);
    ~SCOPEDKEYS();

private:
    BYTE Saved[256];
};

// ---- message sequences -----------------------------------------------------------------------

class SEQUENCE {
public:
    void Add(const std::string &entry) { Entries.push_back(entry); }
    void Clear() { Entries.clear(); }
    const std::vector<std::string> &Get() const { return Entries; }
    // The entries starting with prefix, in order.
    std::vector<std::string> Only(const std::string &prefix) const;
    // The entries that start with none of the prefixes, in order.
    std::vector<std::string> Except(const std::vector<std::string> &prefixes) const;
    int Count(const std::string &entry) const;

private:
    std::vector<std::string> Entries;
};

// Compares the record with the expected table. An expected entry beginning
// with "?" is optional. On a difference the test fails with both sequences
// side by side, named by what.
void ExpectSequence(const SEQUENCE &recorded, const std::vector<std::string> &expected, const char *what);

// A message's name ("WM_CLOSE", "WMU_ENDDIALOG", or hex), with the argument
// that matters for it: "WM_COMMAND(7,0)", "WM_SYSCOMMAND(F060)",
// "WMU_ENDDIALOG(7)", "WM_KEYDOWN(09)".
std::string MessageText(UINT msg, WPARAM wparam, LPARAM lparam);

class WINDOWRECORDER {
public:
    // Records the messages of the set that reach the window as
    // "<name>sent <message>" or "<name>posted <message>".
    WINDOWRECORDER(HWND hwnd, SEQUENCE *sequence, std::set<UINT> messages, const std::string &name = "");
    ~WINDOWRECORDER();

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK GetMessageHook(int code, WPARAM wparam, LPARAM lparam);
    HWND Hwnd;
    SEQUENCE *Sequence;
    std::set<UINT> Messages;
    std::string Name;
    WNDPROC Original;
    HHOOK Hook;
};

// A framework class whose handlers are recorded: "OnCreate",
// "OnPushbutton(7)", "OnControlEvent(0,20,0)" (code, control id, data) ...
// Results["OnClose"] = 5 makes the handler return 5 without the base class;
// otherwise the base class handles it.
template <class BASE>
class PROBE : public BASE {
public:
    template <class... ARGS>
    explicit PROBE(SEQUENCE *sequence, ARGS &&...args) : BASE(std::forward<ARGS>(args)...), Log(sequence) {}

    SEQUENCE *Log;
    std::map<std::string, LRESULT> Results;
    KEYINFO LastKey = {};
    std::vector<std::string> LastDropped;

#define PROBE_CALL(name, text, call)               \
    {                                              \
        Log->Add(text);                            \
        auto found = Results.find(name);           \
        if (found != Results.end())                \
            return (decltype(call))found->second;  \
        return call;                               \
    }
    int OnCreate() override PROBE_CALL("OnCreate", "OnCreate", BASE::OnCreate())
    int OnActivated() override PROBE_CALL("OnActivated", "OnActivated", BASE::OnActivated())
    int OnDeactivated() override PROBE_CALL("OnDeactivated", "OnDeactivated", BASE::OnDeactivated())
    int OnCommand(int id) override PROBE_CALL("OnCommand", Text("OnCommand", id), BASE::OnCommand(id))
    int OnPushbutton(int id) override PROBE_CALL("OnPushbutton", Text("OnPushbutton", id), BASE::OnPushbutton(id))
    int OnControlEvent(int code, CONTROL *control, LPARAM data) override PROBE_CALL(
        "OnControlEvent", Text("OnControlEvent", code, control ? control->Id : -1, (long long)data),
        BASE::OnControlEvent(code, control, data))
    int OnScroll(int code, CONTROL *control, int position) override PROBE_CALL(
        "OnScroll", Text("OnScroll", code, control ? control->Id : -1, position),
        BASE::OnScroll(code, control, position))
    int OnKey(KEYINFO *key) override {
        LastKey = *key;
        PROBE_CALL("OnKey", Text("OnKey", key->Message, key->Key), BASE::OnKey(key))
    }
    int OnInputLanguage(UINT msg, WPARAM wparam, LPARAM lparam) override PROBE_CALL(
        "OnInputLanguage", Text("OnInputLanguage", (long long)msg), BASE::OnInputLanguage(msg, wparam, lparam))
    int OnTimer(UINT_PTR id) override PROBE_CALL("OnTimer", Text("OnTimer", (long long)id), BASE::OnTimer(id))
    int OnMoved() override PROBE_CALL("OnMoved", "OnMoved", BASE::OnMoved())
    int OnSized() override PROBE_CALL("OnSized", "OnSized", BASE::OnSized())
    int OnSizing(RECT *rect, int edges) override PROBE_CALL("OnSizing", Text("OnSizing", edges),
                                                            BASE::OnSizing(rect, edges))
    int OnShown() override PROBE_CALL("OnShown", "OnShown", BASE::OnShown())
    int OnHidden() override PROBE_CALL("OnHidden", "OnHidden", BASE::OnHidden())
    int OnFocusAcquired() override PROBE_CALL("OnFocusAcquired", "OnFocusAcquired", BASE::OnFocusAcquired())
    int OnFocusLost() override PROBE_CALL("OnFocusLost", "OnFocusLost", BASE::OnFocusLost())
    int OnMinimized() override PROBE_CALL("OnMinimized", "OnMinimized", BASE::OnMinimized())
    int OnRestored() override PROBE_CALL("OnRestored", "OnRestored", BASE::OnRestored())
    int OnMouse(UINT msg, int x, int y, int keys) override PROBE_CALL(
        "OnMouse", Text("OnMouse", (long long)msg, x, y, keys), BASE::OnMouse(msg, x, y, keys))
    int OnDropFiles(int count, STRINGARRAY *names) override {
        LastDropped.clear();
        for (int i = 0; names && i < names->GetItemCount(); i++)
            LastDropped.push_back(names->GetItem(i)->Buffer ? names->GetItem(i)->Buffer : "");
        PROBE_CALL("OnDropFiles", Text("OnDropFiles", count), BASE::OnDropFiles(count, names))
    }
    int OnNcPaint() override PROBE_CALL("OnNcPaint", "OnNcPaint", BASE::OnNcPaint())
    int OnClose() override PROBE_CALL("OnClose", "OnClose", BASE::OnClose())
    int OnDestroy() override PROBE_CALL("OnDestroy", "OnDestroy", BASE::OnDestroy())
    LRESULT OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) override PROBE_CALL(
        "OnUserMessage", Text("OnUserMessage", (long long)msg, (long long)wparam, (long long)lparam),
        BASE::OnUserMessage(msg, wparam, lparam))
    int OnPaint() override PROBE_CALL("OnPaint", "OnPaint", BASE::OnPaint())
    int OnHelp() override PROBE_CALL("OnHelp", "OnHelp", BASE::OnHelp())
    int OnEndSession() override PROBE_CALL("OnEndSession", "OnEndSession", BASE::OnEndSession())
#undef PROBE_CALL

private:
    static std::string Text(const char *name, long long a) { return std::string(name) + "(" + Num(a) + ")"; }
    static std::string Text(const char *name, long long a, long long b, long long c) {
        return std::string(name) + "(" + Num(a) + "," + Num(b) + "," + Num(c) + ")";
    }
    static std::string Text(const char *name, long long a, long long b) {
        return std::string(name) + "(" + Num(a) + "," + Num(b) + ")";
    }
    static std::string Text(const char *name, long long a, long long b, long long c, long long d) {
        return std::string(name) + "(" + Num(a) + "," + Num(b) + "," + Num(c) + "," + Num(d) + ")";
    }
    static std::string Num(long long v) { return std::to_string(v); }
};

// ---- screenshots --------------------------------------------------------------------------------

// Lets the window paint, then captures its rectangle on the screen (NULL:
// the whole screen) to build/screenshots/<test program>/<name>.png. Returns
// the file's path, empty when nothing could be written.
std::string SaveScreenshot(HWND hwnd, const char *name);
// An image drawn by a test (rows of R, G, B, top first, no padding) to the
// same folder; the file's path, empty when it could not be written.
std::string SaveImage(const uint8_t *rgb, int width, int height, const char *name);
