// The message boxes, the message dialog, the information window and the tip
// of the day on real windows, driven from inside their own loops
// (STEPDRIVER): what the user sees, what each answer returns, what is
// stored, and the layout by rectangles.
#include <windows.h>

#include <gtest/gtest.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "frameworkres.h"
#include "guilang.h"
#include "guitest.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/window/msgtext.h"
#include "merrow/base/osys.h"
#include "merrow/window/winmisc_win32.h"
#include "merrow/base/winseams.h"

namespace {

// The message box's text item and icon (the system's message box).
const int kBoxTextId = 0xFFFF;

// The tests expect this as string 10001, both as the title of a box opened with a NULL title and
// when the string is read through GetResourceStrings.
const char kProduct[] = "Ondel GUI test product";

// A visible main window with a child: boxes of the child belong to the main
// window. One for the whole program.
WINDOW &MainWindow() {
    // Made at the first call and kept until the program ends, so its handle stays the same from
    // test to test and can be compared with a box's owner.
    static WINDOW *main = NULL;
    if (!main) {
        // The first word of the title matters: the tip tests expect it in front of the tip
        // dialog's caption, as in "Ondel Tip of the day".
        main = new WINDOW(WS_OVERLAPPEDWINDOW, "Ondel main window", 40, 40, 500, 400, NULL, 1, 0,
                          "OndelWinmiscTestMain", NULL);
        // For a child window the menu argument is its id; Child() finds the button again by this
        // 77.
        CreateWindowExA(0, "Button", "child", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, main->hWnd, (HMENU)77,
                        GetModuleHandleA(NULL), NULL);
        main->Show(SW_SHOWNORMAL);
        main->SetForeground(0);
    }
    return *main;
}

// The tests pass this button, not the main window, where they check that a box finds its way up to
// the top-level window as its owner.
HWND Child() { return GetDlgItem(MainWindow().hWnd, 77); }

// Text past 4095 characters is cut, and a window without text or a bad handle gives an empty
// string.
std::string WindowText(HWND hwnd) {
    char text[4096] = "";
    GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

// An item missing from the dialog gives an empty string too, so a test that must tell the two
// apart has to look up the item itself.
std::string ItemText(HWND hwnd, int id) {
    char text[4096] = "";
    GetDlgItemTextA(hwnd, id, text, sizeof(text));
    return text;
}

// The window that has the focus in the dialog, else the dialog.
HWND FocusIn(HWND dialog) {
    // GetFocus sees only the windows of the calling thread. This works because the steps run on
    // the thread that runs the dialog's loop.
    HWND f = GetFocus();
    return (f && (f == dialog || IsChild(dialog, f))) ? f : dialog;
}

// Posted, not sent, because the dialog's own loop turns the key into a cancel command when it
// takes the message from the queue. The last argument is what a keyboard would deliver: repeat
// count 1 and scan code 1, the Escape key.
void PressEscape(HWND dialog) { PostMessageA(FocusIn(dialog), WM_KEYDOWN, VK_ESCAPE, 0x00010001); }

// Sends what a click would send, without moving the mouse or the focus. Posting lets the running
// step return before the dialog acts on the command and goes away.
void Press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// Ends whatever dialog of the thread is up (the watchdog's way out).
void EndAnyDialog() {
    // Dialogs can be nested, so ending one may bring up the one beneath it. The bound of four
    // keeps the way out from becoming a loop of its own.
    for (int i = 0; i < 4; i++) {
        HWND d = FindDialogOfThread();
        if (!d)
            return;
        // A window that has a framework object is ended through the framework's own message, with
        // -99 as a result that the tests do not expect; a plain system dialog, such as a message
        // box, has no object and takes EndDialog.
        if (BASEWINDOW::FromHandle(d))
            PostMessageA(d, WMU_ENDDIALOG, (WPARAM)-99, 0);
        else
            EndDialog(d, IDCANCEL);
        // A posted end takes effect only when the dialog's loop runs again, which it cannot do
        // while this function holds the thread. Finding the same window again means there is
        // nothing more to do here.
        if (FindDialogOfThread() == d)
            return;
    }
}

// Runs call (which opens a dialog and returns when it ends) with the steps
// driving it.
template <class CALL>
auto Driven(const std::function<void(STEPDRIVER &)> &build, CALL call) -> decltype(call()) {
    // Lives until call has returned, so the steps can run inside the loop that call starts. The
    // steps capture the caller's locals by reference or pointer; these outlive the driver because
    // Driven does not return before the dialog has ended.
    STEPDRIVER steps(&EndAnyDialog);
    build(steps);
    steps.Start();
    // Blocks here while a dialog is up. When call opens no dialog it simply returns and the
    // waiting steps never run, which is how the tests show that nothing appeared.
    return call();
}

// What a box showed.
struct SEEN {
    // Kept after the box has closed, so that a test can check with IsWindow that the handle is
    // dead.
    HWND Box = NULL;
    std::string Title, Text;
    HWND Owner = NULL;
    // True when the button exists and is visible; a hidden button counts as absent.
    bool Yes = false, No = false, Cancel = false, Ok = false;
};

// Waits for the dialog of the thread, records it, then answers.
void SeeAndAnswer(STEPDRIVER &s, SEEN *seen, const std::function<void(HWND)> &answer) {
    // The three steps must keep this order: once answered, the box and its items are gone and
    // nothing could be read. The steps run after this function has returned, so answer is captured
    // by value, and seen must point to something that lives until the dialog ends.
    s.Until("a dialog is up", [seen] { return (seen->Box = FindDialogOfThread()) != NULL; })
        .Then("read it", [seen] {
            seen->Title = WindowText(seen->Box);
            seen->Text = ItemText(seen->Box, kBoxTextId);
            // For a top-level window GW_OWNER gives the owner, not a parent. It is NULL when the
            // box has none.
            seen->Owner = GetWindow(seen->Box, GW_OWNER);
            seen->Yes = GetDlgItem(seen->Box, IDYES) && IsWindowVisible(GetDlgItem(seen->Box, IDYES));
            seen->No = GetDlgItem(seen->Box, IDNO) && IsWindowVisible(GetDlgItem(seen->Box, IDNO));
            seen->Cancel = GetDlgItem(seen->Box, IDCANCEL) && IsWindowVisible(GetDlgItem(seen->Box, IDCANCEL));
            seen->Ok = GetDlgItem(seen->Box, IDOK) && IsWindowVisible(GetDlgItem(seen->Box, IDOK));
        })
        .Then("answer", [seen, answer] { answer(seen->Box); });
}

// The system's version code for the scope.
class WINDOWSVERSION {
public:
    // SetWindowsVersion hands back the code it replaces. Keeping that instead of a fixed default
    // lets scopes nest, and the destructor puts it back even when a test leaves early through a
    // failed ASSERT.
    explicit WINDOWSVERSION(int code) : Saved(OSYS::SetWindowsVersion(code)) {}
    ~WINDOWSVERSION() { OSYS::SetWindowsVersion(Saved); }

private:
    int Saved;
};

// The user interface's language for the scope.
class LANGUAGE {
public:
    // The member is initialised before the body runs, so the old language is saved before gLocale
    // is overwritten.
    explicit LANGUAGE(int locale) : Saved(gLocale) { gLocale = locale; }
    ~LANGUAGE() { gLocale = Saved; }

private:
    int Saved;
};

// A key of the test's own under HKEY_CURRENT_USER\Software\Arvex, removed
// before and after; read and written with the system's functions.
class TESTKEY {
public:
    // App has to be set before Remove, which builds the path from it. Starting without the key
    // makes a test independent of what an interrupted run left behind. Two objects for the same
    // app at one time would delete each other's values.
    explicit TESTKEY(const std::string &app) : App(app) { Remove(); }
    ~TESTKEY() { Remove(); }
    const std::string App;

    std::string Path() const { return "Software\\Arvex\\" + App; }
    // Takes the key with its values and subkeys, but not the parent keys that were created on the
    // way. An absent key is an error that is ignored on purpose, as the result is the same.
    void Remove() { RegDeleteTreeA(HKEY_CURRENT_USER, Path().c_str()); }
    // Opens the key for reading and closes it at once. It does not create the key, so asking
    // leaves the registry as it was.
    bool Exists() const {
        HKEY k;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Path().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
    void Put(const char *name, DWORD type, const void *data, DWORD size) {
        HKEY k;
        // Creates the key with its missing parents, or opens it if it is there. ASSERT macros need
        // a function returning void; a failure leaves Put but not the test that called it.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, Path().c_str(), 0, NULL, 0, KEY_ALL_ACCESS,
                                                 NULL, &k, NULL));
        RegSetValueExA(k, name, 0, type, (const BYTE *)data, size);
        RegCloseKey(k);
    }
    void PutText(const char *name, const std::string &text) { Put(name, REG_SZ, text.c_str(), (DWORD)text.size()); }
    // The value's bytes and type; false when it is missing.
    bool Get(const char *name, std::vector<uint8_t> &data, DWORD *type) const {
        // Room for 256 bytes. A longer value makes the call fail and is reported as missing, which
        // is ample for the short values used here.
        data.assign(256, 0);
        DWORD size = (DWORD)data.size();
        LONG rc =
            RegGetValueA(HKEY_CURRENT_USER, Path().c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, type, data.data(), &size);
        // On success size holds the number of bytes read, so the vector shrinks to the value
        // itself; after a failure it is emptied so that no zero bytes are mistaken for data.
        data.resize(rc == ERROR_SUCCESS ? size : 0);
        return rc == ERROR_SUCCESS;
    }
    std::string Text(const char *name) const {
        std::vector<uint8_t> data;
        DWORD type = 0;
        // A marker instead of an empty string, so that a comparison can tell an absent value from
        // one that was stored empty.
        if (!Get(name, data, &type))
            return "<missing>";
        std::string text(data.begin(), data.end());
        // RegGetValueA delivers text with its closing zero, which would make the comparison with a
        // plain string fail.
        while (!text.empty() && text.back() == 0)
            text.pop_back();
        return text;
    }
};

RECT ClientRectOf(HWND child) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(child, &r);
    // From screen coordinates (NULL) to those of the parent's client area. A RECT is laid out as
    // two points, so the count of 2 converts both corners in one call.
    MapWindowPoints(NULL, GetParent(child), (POINT *)&r, 2);
    return r;
}

int Width(const RECT &r) { return r.right - r.left; }
int Height(const RECT &r) { return r.bottom - r.top; }

// The screen without the task bar. Just the size is returned, and the layout tests work out a
// centred position from it: an area 1000 wide and a window 400 wide give a left edge of 300.
SIZE WorkArea() {
    RECT area;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    SIZE s = {area.right - area.left, area.bottom - area.top};
    return s;
}

// Width of the widest line and the sum of the line heights of text ("\n"
// lines; an empty one measured as a blank) in the font.
SIZE MeasureText(HFONT font, const std::string &text) {
    HDC dc = GetDC(NULL);
    // The previous font is kept and selected again before the DC is released, because the font
    // belongs to the caller, who may delete it, and a font still selected into a DC cannot be
    // deleted.
    HGDIOBJ old = SelectObject(dc, font);
    SIZE total = {0, 0};
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // With the carriage return taken off, the same function measures text with "\n" and with
        // "\r\n" lines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // An empty string has no height, yet an empty line takes up room in the window. Measured
        // as a blank, "a\n\nb" adds up to three line heights, not two.
        if (line.empty())
            line = " ";
        SIZE e;
        GetTextExtentPoint32A(dc, line.c_str(), (int)line.size(), &e);
        total.cx = std::max(total.cx, e.cx);
        total.cy += e.cy;
        // The end is tested after measuring, so the last line counts although no line break
        // follows it; a text that ends in a line break counts one more, empty line.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);
    return total;
}

// Fixture for the tests here. The main window is made before the first dialog, and its pending
// messages are drained so that they are not handled later inside a dialog's loop.
class Winmisc : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        MainWindow();
        DrainMessages();
    }
};

} // namespace

// ---- the five boxes ------------------------------------------------------------------------

TEST_F(Winmisc, TheFiveBoxesAnswerAndLog) {
    // One row per call and answer. The information, warning and error boxes return nothing, so
    // their lambdas return a fixed 5, which shows just that the call came back.
    struct ROW {
        const char *What;
        std::function<int()> Call;
        std::function<void(HWND)> Answer;
        // The framework's own result, not the system's button id: Yes is 1, No is 0, and Escape in
        // the box with a Cancel button is -1.
        int Result;
        bool Yes, No, Cancel, Ok;
        // Text expected somewhere in the log; NULL leaves the log unchecked for that row.
        const char *Log;
    } rows[] = {
        {"YesNoCancel, Escape", [] { return WINARVEX::YesNoCancelMsgBox(Child(), "Title", "Save the list?"); },
         PressEscape, -1, true, true, true, false, "WINARVEX::YesNoCancelMsgBox title=Title text=Save the list?"},
        {"YesNoCancel, Yes", [] { return WINARVEX::YesNoCancelMsgBox(Child(), "Title", "Save the list?"); },
         [](HWND b) { Press(b, IDYES); }, 1, true, true, true, false, NULL},
        {"YesNoCancel, No", [] { return WINARVEX::YesNoCancelMsgBox(Child(), "Title", "Save the list?"); },
         [](HWND b) { Press(b, IDNO); }, 0, true, true, true, false, NULL},
        {"YesNo, Yes", [] { return WINARVEX::YesNoMsgBox(Child(), "Title", "Delete the call?"); },
         [](HWND b) { Press(b, IDYES); }, 1, true, true, false, false,
         "WINARVEX::YesNoMsgBox title=Title text=Delete the call?"},
        {"YesNo, No", [] { return WINARVEX::YesNoMsgBox(Child(), "Title", "Delete the call?"); },
         [](HWND b) { Press(b, IDNO); }, 0, true, true, false, false, NULL},
        {"Info", [] { WINARVEX::InfoMsgBox(Child(), "Title", "Done."); return 5; }, [](HWND b) { Press(b, IDOK); },
         5, false, false, false, true, "WINARVEX::InfoMsgBox title=Title text=Done."},
        {"Warning", [] { WINARVEX::WarningMsgBox(Child(), "Title", "Careful."); return 5; },
         [](HWND b) { Press(b, IDOK); }, 5, false, false, false, true,
         "WINARVEX::WarningMsgBox title=Title text=Careful."},
        {"Error", [] { WINARVEX::ErrorMsgBox(Child(), "Title", "Failed."); return 5; }, PressEscape, 5, false,
         false, false, true, "WINARVEX::ErrorMsgBox title=Title text=Failed."},
    };
    for (const ROW &row : rows) {
        LOGCAPTURE log("boxes.log");
        SEEN seen;
        // The box runs its loop inside row.Call, and the steps read and answer it from there. When
        // Driven returns, seen is complete and the box should be gone.
        int result = Driven([&](STEPDRIVER &s) { SeeAndAnswer(s, &seen, row.Answer); }, row.Call);
        EXPECT_EQ(row.Result, result) << row.What;
        EXPECT_EQ("Title", seen.Title) << row.What;
        EXPECT_EQ(MainWindow().hWnd, seen.Owner) << row.What << ": owned by the child's top-level window";
        EXPECT_EQ(row.Yes, seen.Yes) << row.What;
        EXPECT_EQ(row.No, seen.No) << row.What;
        EXPECT_EQ(row.Cancel, seen.Cancel) << row.What;
        EXPECT_EQ(row.Ok, seen.Ok) << row.What;
        if (row.Log) {
            EXPECT_NE(std::string::npos, log.Text().find(row.Log)) << row.What << "\n" << log.Text();
        }
        EXPECT_FALSE(IsWindow(seen.Box)) << row.What;
    }
}

TEST_F(Winmisc, BoxesTakeTheProductNameAndReflowTheText) {
    // A single line break inside a paragraph is expected to become a blank, and an empty line
    // between paragraphs to stay, as two "\r".
    const char *text = "First line\nsecond line of the same paragraph.\n\nA second paragraph with a long sentence "
                       "that certainly goes on well past the fifty-fifth column.";
    const std::string joined = "First line second line of the same paragraph.\r\rA second paragraph with a long "
                               "sentence that certainly goes on well past the fifty-fifth column.";
    // With version 3 long lines are broken as well. The second paragraph has 54 characters up to
    // "certainly", and the blank in column 55 becomes the break; the first paragraph, with 45
    // characters, stays whole.
    const std::string wrapped = "First line second line of the same paragraph.\r\rA second paragraph with a long "
                                "sentence that certainly\rgoes on well past the fifty-fifth column.";
    struct ROW {
        int Version;
        // A reference, so joined and wrapped must be declared before the rows and live as long as
        // they do.
        const std::string &Expected;
    } rows[] = {{5, joined}, {3, wrapped}};
    for (const ROW &row : rows) {
        // Set anew for each row and put back at the end of the row, so neither the next row nor a
        // later test sees this version.
        WINDOWSVERSION version(row.Version);
        SEEN seen;
        Driven([&](STEPDRIVER &s) { SeeAndAnswer(s, &seen, [](HWND b) { Press(b, IDOK); }); },
               [&] {
                   WINARVEX::InfoMsgBox(NULL, NULL, text);
                   return 0;
               });
        EXPECT_EQ(kProduct, seen.Title) << "a NULL title is string 10001";
        EXPECT_EQ(row.Expected, seen.Text) << "version " << row.Version;
    }
}

TEST_F(Winmisc, TheLibrarysBoxesGoTheSameWay) {
    // RegisterMessageBox puts the framework's box into the library's seam and returns the function
    // that was there, needed below to put it back.
    WINSEAMS::MESSAGEBOXFN before = WINARVEX::RegisterMessageBox();
    SEEN seen;
    int id = Driven([&](STEPDRIVER &s) { SeeAndAnswer(s, &seen, [](HWND b) { Press(b, IDYES); }); },
                    [] {
                        return WINSEAMS::ShowMessageBox(Child(), "Move the files\nto the new folder?", NULL,
                                                        MB_YESNO | MB_ICONQUESTION);
                    });
    // Does two things: it restores the earlier function, so later tests are not affected, and it
    // checks that the function being replaced was ShowBox, which means the registration took
    // effect.
    EXPECT_EQ(&WINARVEX::ShowBox, WINSEAMS::SetMessageBox(before));
    // Here the caller gets IDYES itself and not the 1 of YesNoMsgBox, since code calling through
    // the seam expects what the system's message box returns.
    EXPECT_EQ(IDYES, id) << "the system's button id";
    EXPECT_EQ(kProduct, seen.Title);
    EXPECT_EQ("Move the files to the new folder?", seen.Text);
    EXPECT_EQ(MainWindow().hWnd, seen.Owner);
    EXPECT_TRUE(seen.Yes && seen.No && !seen.Cancel);
}

TEST_F(Winmisc, FileErrorBoxNamesTheFileAndTheError) {
    // With version 5 long lines are not broken, so the line with the file's name can be searched
    // for in one piece, however long the name is.
    WINDOWSVERSION version(5);
    const std::string missing = "Z:\\no such folder\\calls.dat";
    struct ROW {
        const char *What;
        // The third name contains $ERROR and $FILENAME, the marks used in the message's template.
        // It must appear unchanged, so text that has been filled in may not be searched for marks
        // again.
        std::string Name;
        int Error;            // errno before the call; -1: from the failed fopen
        std::string Reason;   // the text after the file's line
    } rows[] = {
        {"a failed open", missing, -1, strerror(ENOENT)},
        {"no C library error", "list.txt", 0, "-"},
        {"a name holding the marks", "$ERROR $FILENAME.txt", EACCES, strerror(EACCES)},
    };
    for (const ROW &row : rows) {
        SCOPED_TRACE(row.What);
        SEEN seen;
        LOGCAPTURE log("fileerror.log");
        FILE *result = Driven([&](STEPDRIVER &s) { SeeAndAnswer(s, &seen, [](HWND b) { Press(b, IDOK); }); },
                              [&] {
                                  FILE *f = NULL;
                                  // The open fails, or errno is set, directly before the call
                                  // under test. Done any earlier, the log capture or the driver
                                  // could change errno in between.
                                  if (row.Error < 0)
                                      f = fopen(row.Name.c_str(), "rb");
                                  else
                                      errno = row.Error;
                                  return WINARVEX::FileErrorMsgBox(f, row.Name.c_str());
                              });
        EXPECT_EQ(nullptr, result);
        EXPECT_EQ(kProduct, seen.Title) << "string 10001";
        std::string want = "The file " + row.Name + " could not be opened.";
        EXPECT_EQ(0u, seen.Text.find(want)) << seen.Text;
        // Guards the next line: with a text shorter than the reason the unsigned subtraction would
        // wrap to a huge position.
        ASSERT_GE(seen.Text.size(), row.Reason.size());
        EXPECT_EQ(row.Reason, seen.Text.substr(seen.Text.size() - row.Reason.size())) << seen.Text;
        EXPECT_TRUE(seen.Ok);
        EXPECT_NE(std::string::npos, log.Text().find("WINARVEX::ErrorMsgBox")) << "an error box";
    }
    // An open file: no box, the pointer comes back.
    char self[MAX_PATH] = "";
    // The running program is a file that certainly exists and can be read.
    GetModuleFileNameA(NULL, self, sizeof(self));
    FILE *f = fopen(self, "rb");
    ASSERT_NE(nullptr, f);
    LOGCAPTURE log("fileopen.log");
    // Called without a driver, because an open file should start no loop. The pointer is passed
    // through and the file stays open, so closing it remains the caller's job.
    EXPECT_EQ(f, WINARVEX::FileErrorMsgBox(f, self));
    EXPECT_EQ(std::string::npos, log.Text().find("WINARVEX::ErrorMsgBox"));
    fclose(f);
}

namespace {

struct STRINGSSEEN {
    std::vector<std::string> Strings;
};

// Called back by WithResourceStrings with the loaded strings; args is the STRINGSSEEN the test
// passed in. The texts are copied for checking after the call, with a NULL buffer taken as empty.
// The 42 has to come back as the result of WithResourceStrings.
int CollectStrings(const STRINGARRAY &strings, void *args) {
    STRINGSSEEN *seen = (STRINGSSEEN *)args;
    for (int i = 0; i < strings.GetItemCount(); i++)
        seen->Strings.push_back(strings.GetItem(i)->Buffer ? strings.GetItem(i)->Buffer : "");
    return 42;
}

} // namespace

TEST_F(Winmisc, ResourceStringListOfARange) {
    STRINGSSEEN seen;
    // 10110 and 10111 are the framework's; 10112 is in no module.
    EXPECT_EQ(42, WINARVEX::WithResourceStrings(10110, 10112, &CollectStrings, &seen));
    // Both ends belong to the range, so 10110 to 10112 makes three entries, even though the last
    // id has no string. The check is fatal because the lines below index the vector.
    ASSERT_EQ(3u, seen.Strings.size());
    EXPECT_EQ(0u, seen.Strings[0].find("The file $FILENAME could not be opened.")) << seen.Strings[0];
    EXPECT_EQ("Never|At every start|Once a day|Every other day|Once a week", seen.Strings[1]);
    EXPECT_EQ("", seen.Strings[2]) << "a missing string is empty";

    STRINGARRAY one;
    // The smallest valid range, with both ends equal, gives exactly one string.
    EXPECT_TRUE(WINARVEX::GetResourceStrings(one, 10001, 10001));
    ASSERT_EQ(1, one.GetItemCount());
    EXPECT_STREQ(kProduct, one.GetItem(0)->Buffer);

    // Collects the asserts that the two refused ranges below set off, so that they can be counted
    // at the end.
    AssertRecorder rec;
    STRINGSSEEN none;
    // The result is 0 and not the 42 of CollectStrings, another sign that the function was not
    // called.
    EXPECT_EQ(0, WINARVEX::WithResourceStrings(10112, 10110, &CollectStrings, &none));
    EXPECT_TRUE(none.Strings.empty()) << "a refused range reaches no function";
    STRINGARRAY out;
    // A leftover entry, to show that a refused range empties the array instead of leaving old
    // strings that could be taken for the result.
    out.AddItem(STRING("stale"));
    EXPECT_FALSE(WINARVEX::GetResourceStrings(out, 5, 4));
    EXPECT_EQ(0, out.GetItemCount());
    // One assert for each refused call: 10112 to 10110, and 5 to 4.
    EXPECT_EQ(2u, rec.CountOf("idfrom <= idto"));
}

// ---- the message dialog --------------------------------------------------------------------

namespace {

const char kKey[] = "DontShowAgainTest";

// The message dialog's items.
struct MSGDIALOG {
    // Handles are good just while the dialog is up, so the object is made inside a step and not
    // kept between steps.
    HWND Dialog, Text, Icon, Check, Ok, Yes, No;
    explicit MSGDIALOG(HWND d)
        : Dialog(d), Text(GetDlgItem(d, IDC_FRAMEWORK_MESSAGE_TEXT)), Icon(GetDlgItem(d, IDC_FRAMEWORK_MESSAGE_ICON)),
          Check(GetDlgItem(d, IDC_FRAMEWORK_MESSAGE_CHECK)), Ok(GetDlgItem(d, IDOK)), Yes(GetDlgItem(d, IDYES)),
          No(GetDlgItem(d, IDNO)) {}
};

// Set by the wait in UntilMessageDialog and used by the steps that follow it. A test must not use
// it after the dialog has ended.
HWND gMessageDialog = NULL;

STEPDRIVER &UntilMessageDialog(STEPDRIVER &s) {
    // Forgets the handle from an earlier row or test before a new wait begins.
    gMessageDialog = NULL;
    return s.Until("the message dialog is up", [] {
        gMessageDialog = FindDialogOfThread();
        // The check box tells this dialog from another one of the thread, such as a system message
        // box, so the steps do not start on the wrong window.
        return gMessageDialog && GetDlgItem(gMessageDialog, IDC_FRAMEWORK_MESSAGE_CHECK);
    });
}

} // namespace

TEST_F(Winmisc, MessageDialogSwitchedOffShowsNothing) {
    // A number other than 0 switches the dialog off, a negative one included.
    for (const char *value : {"1", "2", "-1"}) {
        HASH config;
        config[kKey] = STRING(value);
        bool shown = false;
        // The result -1 stands for "not shown". Should the dialog appear after all, the step notes
        // it and presses OK, so the test fails with a clear message instead of hanging.
        int result = Driven(
            [&](STEPDRIVER &s) {
                UntilMessageDialog(s).Then("shown", [&] {
                    shown = true;
                    Press(gMessageDialog, IDOK);
                });
            },
            [&] { return WINARVEX::DontShowAgainMsgBox(MB_OK | MB_ICONINFORMATION, Child(), NULL, "Hello", &config, kKey); });
        EXPECT_EQ(-1, result) << value;
        EXPECT_FALSE(shown) << value;
        EXPECT_EQ(value, std::string(config[kKey].Buffer)) << "left as it was";
    }
}

TEST_F(Winmisc, MessageDialogShowsAndStoresTheCheckBox) {
    struct ROW {
        const char *What;
        // 0, an empty text, a text without a number and a missing key all mean that the dialog is
        // shown.
        const char *Value;   // NULL: no key
        UINT Flags;
        bool Tick;
        int Answer;          // a button, or 0 for Escape
        // No is the one answer tried here that gives 0; OK, Yes and Escape give 1. Escape also
        // stores the check box like a button does, and is not treated as a refusal.
        int Result;
        const char *Stored;
    } rows[] = {
        {"0, ticked, OK", "0", MB_OK | MB_ICONINFORMATION, true, IDOK, 1, "1"},
        {"empty, not ticked, OK", "", MB_OK | MB_ICONEXCLAMATION, false, IDOK, 1, "0"},
        {"no key, ticked, Yes", NULL, MB_YESNO | MB_ICONQUESTION, true, IDYES, 1, "1"},
        {"no key, not ticked, No", NULL, MB_YESNO | MB_ICONHAND, false, IDNO, 0, "0"},
        {"text, ticked, Escape", "no number", MB_YESNO | MB_ICONQUESTION, true, 0, 1, "1"},
    };
    for (const ROW &row : rows) {
        // Each row runs twice, first with a table that accepts new keys and then with a locked
        // one. The answer must be stored in both, also where the key did not exist before.
        for (int locked = 0; locked <= 1; locked++) {
            AssertRecorder asserts;
            HASH config;
            config["Other"] = STRING("x");
            if (row.Value)
                config[kKey] = STRING(row.Value);
            // Locked after the entries above have been made, as adding them needs the permission.
            config.AllowNewKeys(!locked);
            std::string title;
            int result = Driven(
                [&](STEPDRIVER &s) {
                    UntilMessageDialog(s)
                        .Then("tick", [&] {
                            title = WindowText(gMessageDialog);
                            if (row.Tick)
                                CheckDlgButton(gMessageDialog, IDC_FRAMEWORK_MESSAGE_CHECK, BST_CHECKED);
                        })
                        .Then("answer", [&] {
                            if (row.Answer)
                                Press(gMessageDialog, row.Answer);
                            else
                                PressEscape(gMessageDialog);
                        });
                },
                [&] { return WINARVEX::DontShowAgainMsgBox(row.Flags, MainWindow().hWnd, "Notice", "Hello", &config, kKey); });
            EXPECT_EQ(row.Result, result) << row.What;
            EXPECT_EQ("Notice", title) << row.What;
            // Checked before config[kKey] is used, because that operator can itself add a missing
            // key and would hide that nothing was stored.
            ASSERT_TRUE(config.Exists(kKey)) << row.What;
            EXPECT_EQ(row.Stored, std::string(config[kKey].Buffer ? config[kKey].Buffer : "<none>")) << row.What;
            EXPECT_EQ(locked, config.LockTable) << row.What << ": the permission to add keys is put back";
            EXPECT_EQ(0u, asserts.Count()) << row.What;
        }
    }
}

TEST_F(Winmisc, MessageDialogLayout) {
    NONCLIENTMETRICSA metrics;
    memset(&metrics, 0, sizeof(metrics));
    // The system call needs the structure's size filled in beforehand and fails without it.
    metrics.cbSize = sizeof(metrics);
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    // The system's message font, used here to measure the texts independently of the dialog. The
    // expected sizes come out right only if the dialog uses the same font.
    HFONT font = CreateFontIndirectA(&metrics.lfMessageFont);
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    struct ROW {
        const char *What;
        UINT Flags;
        const char *Text;
        // Line breaks as the dialog should make them. In the long paragraph the blanks stand in
        // columns 53 and 57, and the break takes the second, leaving a first line of 56
        // characters.
        const char *Shown;   // the text as the item shows it
    } rows[] = {
        {"one short line, OK", MB_OK | MB_ICONINFORMATION, "Hi.", "Hi."},
        {"paragraphs, Yes and No", MB_YESNO | MB_ICONQUESTION,
         "The list holds calls\nthat are not saved yet.\n\nDo you want to save them before the program ends and "
         "the calls are gone?",
         "The list holds calls that are not saved yet.\n\nDo you want to save them before the program ends and the\n"
         "calls are gone?"},
    };
    for (const ROW &row : rows) {
        HASH config;
        bool checked = false;
        Driven(
            [&](STEPDRIVER &s) {
                UntilMessageDialog(s)
                    .Then("measure", [&] {
                        checked = true;
                        MSGDIALOG d(gMessageDialog);
                        EXPECT_EQ(row.Shown, WindowText(d.Text)) << row.What << ": wrapping forced";
                        RECT check = ClientRectOf(d.Check);
                        SIZE text = MeasureText(font, row.Shown);
                        // The wider of text and check box sets the width, so a short text such as
                        // "Hi." does not make the dialog narrower than its check box.
                        int w = std::max((int)text.cx, Width(check)), h = text.cy;
                        RECT item = ClientRectOf(d.Text);
                        EXPECT_EQ(cx + 30, item.left) << row.What;
                        EXPECT_EQ(20, item.top) << row.What;
                        EXPECT_EQ(w, Width(item)) << row.What;
                        EXPECT_EQ(h, Height(item)) << row.What;
                        // The icon and 30 pixels lie to the left of the text, and 30 more to its
                        // right. With an icon 32 wide and w = 200 the text starts at 62 and the
                        // dialog is 292 wide. This is the outer width, frame included, and the
                        // controls are centred by it too.
                        int dw = w + cx + 60;
                        // Top of the check box. A text whose height plus 20 is less than the
                        // icon's gets the icon's height added. With cy = 32, h = 16 gives 36,
                        // which is not less, so n = 56; h = 10 gives 30, so n = 10 + 20 + 32 + 20
                        // = 82.
                        int n = h + 20 + (h + 20 < cy ? cy : 0) + 20;
                        EXPECT_EQ((dw - Width(check)) / 2, check.left) << row.What;
                        EXPECT_EQ(n, check.top) << row.What;
                        // Top of the button row, 20 below the check box: with n = 56 and a check
                        // box 16 high it is 92.
                        int b = n + Height(check) + 20;
                        RECT ok = ClientRectOf(d.Ok), yes = ClientRectOf(d.Yes), no = ClientRectOf(d.No);
                        int buttonheight;
                        // The low four bits of the flags choose the buttons; the icon is in the
                        // next four, which are compared with the icon item's user data further
                        // down.
                        if ((row.Flags & 0x0F) == MB_OK) {
                            EXPECT_TRUE(IsWindowVisible(d.Ok) && !IsWindowVisible(d.Yes) && !IsWindowVisible(d.No));
                            EXPECT_EQ((dw - Width(ok)) / 2, ok.left) << row.What;
                            EXPECT_EQ(b, ok.top) << row.What;
                            buttonheight = Height(ok);
                        } else {
                            EXPECT_TRUE(!IsWindowVisible(d.Ok) && IsWindowVisible(d.Yes) && IsWindowVisible(d.No));
                            // The two buttons are centred as a pair with a gap of 10. With dw =
                            // 292 and buttons 75 wide, Yes starts at (292 - 160) / 2 = 66 and No
                            // at 66 + 75 + 10 = 151.
                            EXPECT_EQ((dw - Width(yes) - Width(no) - 10) / 2, yes.left) << row.What;
                            EXPECT_EQ(yes.right + 10, no.left) << row.What;
                            EXPECT_EQ(b, yes.top) << row.What;
                            EXPECT_EQ(b, no.top) << row.What;
                            buttonheight = Height(yes);
                        }
                        RECT dialog;
                        GetWindowRect(d.Dialog, &dialog);
                        // Outer height: the button row plus 40. With b = 92 and buttons 23 high it
                        // is 155.
                        int dh = b + buttonheight + 40;
                        EXPECT_EQ(dw, Width(dialog)) << row.What;
                        EXPECT_EQ(dh, Height(dialog)) << row.What;
                        SIZE area = WorkArea();
                        EXPECT_EQ((area.cx - dw) / 2, dialog.left) << row.What;
                        EXPECT_EQ((area.cy - dh) / 2, dialog.top) << row.What;
                        EXPECT_EQ((LONG_PTR)(row.Flags & 0xF0), GetWindowLongPtrA(d.Icon, GWLP_USERDATA)) << row.What;
                        SaveScreenshot(d.Dialog, (row.Flags & 0x0F) == MB_OK ? "message-dialog-ok" : "message-dialog-yesno");
                    })
                    .Then("close", [&] { PressEscape(gMessageDialog); });
            },
            [&] { return WINARVEX::DontShowAgainMsgBox(row.Flags, NULL, "Layout", row.Text, &config, kKey); });
        // The expectations above sit inside a step. If that step never ran, none would fail, so
        // this shows that the measuring took place.
        EXPECT_TRUE(checked) << row.What;
    }
    DeleteObject(font);
}

TEST_F(Winmisc, MessageDialogPaintsOnceAndTheQueueEmpties) {
    // An item that never validates its area keeps WM_PAINT in the queue for
    // good, and the timers that drive the steps never come: a guard thread
    // ends the dialog then.
    DWORD thread = GetCurrentThreadId();
    // Manual reset and not yet signalled; the test signals it when the dialog has ended, which
    // lets the guard thread leave before its time is up.
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
    // Written by the guard thread and read by the test, hence atomic.
    std::atomic<bool> rescued(false);
    std::thread guard([&] {
        if (WaitForSingleObject(done, 15000) == WAIT_TIMEOUT) {
            rescued = true;
            // The test's thread id has to be given, since the guard runs on a thread of its own
            // that has no dialog. The end is posted: a posted message is taken before WM_PAINT, so
            // it gets through where a timer would not.
            HWND d = FindDialogOfThread(thread);
            if (d)
                PostMessageA(d, WMU_ENDDIALOG, (WPARAM)-98, 0);
        }
    });
    HASH config;
    // Held by pointer because it is made in one step and removed in a later one, while the icon
    // item still exists.
    std::unique_ptr<WINDOWRECORDER> recorder;
    SEQUENCE paints;
    // The starting values are failing ones: if the pumping step never runs, -1 and TRUE make the
    // checks at the end fail.
    int pumped = -1;
    BOOL stillinvalid = TRUE;
    Driven(
        [&](STEPDRIVER &s) {
            UntilMessageDialog(s)
                .Then("record", [&] {
                    MSGDIALOG d(gMessageDialog);
                    recorder.reset(new WINDOWRECORDER(d.Icon, &paints, {WM_PAINT}));
                    // Asks for at least one paint, so the lower bound of the count has something
                    // to see.
                    InvalidateRect(d.Icon, NULL, TRUE);
                })
                .Then("pump", [&] {
                    // Everything but the timers (the steps' own ticks).
                    MSG msg;
                    int n = 0;
                    // The bound ends the loop when messages keep coming. An emptied queue leaves n
                    // below 2000, and that difference is what the test checks.
                    for (; n < 2000; n++) {
                        // Two filters, one on each side of WM_TIMER, leave the timers in the
                        // queue; taking them out here would run the next steps inside this one.
                        // WM_PAINT falls into the first range.
                        if (!PeekMessageA(&msg, NULL, 0, WM_TIMER - 1, PM_REMOVE) &&
                            !PeekMessageA(&msg, NULL, WM_TIMER + 1, 0xFFFF, PM_REMOVE))
                            break;
                        TranslateMessage(&msg);
                        DispatchMessageA(&msg);
                    }
                    pumped = n;
                    // Tells whether a part of the item still waits to be painted, without erasing
                    // or validating it.
                    stillinvalid = GetUpdateRect(GetDlgItem(gMessageDialog, IDC_FRAMEWORK_MESSAGE_ICON), NULL, FALSE);
                })
                .Then("unrecord", [&] { recorder.reset(); })
                .Then("close", [&] { Press(gMessageDialog, IDOK); });
        },
        [&] {
            return WINARVEX::DontShowAgainMsgBox(MB_OK | MB_ICONEXCLAMATION, NULL, NULL, "Painted once.", &config, kKey);
        });
    // The order matters: the signal wakes the guard, join waits until it has left, and then the
    // handle it was waiting on can be closed.
    SetEvent(done);
    guard.join();
    CloseHandle(done);
    EXPECT_FALSE(rescued) << "the steps never ran: WM_PAINT repeats and starves the timers";
    EXPECT_GE(pumped, 0);
    EXPECT_LT(pumped, 2000) << "the queue never emptied: WM_PAINT repeats";
    EXPECT_FALSE(stillinvalid) << "painting validates the icon item";
    EXPECT_GE(paints.Get().size(), 1u);
    EXPECT_LE(paints.Get().size(), 3u) << "the icon item is painted again and again";
}

// ---- the information window ------------------------------------------------------------------

namespace {

const char kInfoApp[] = "OndelTest\\InfoWindow";
const char kInfoValue[] = "DontShowAgainNotice";
// Leading blanks, a line holding one blank and an empty line, so that both the measuring and the
// unchanged display of the text are put to the test.
const char kInfoText[] = " I M P O R T A N T !\r\n \r\n This notice has lines\r\n of different length.\r\n\r\nLast.";

// Looks among top-level windows by class alone, so a window left open by one test would be found
// by the next; each test therefore closes its own.
HWND FindInfoWindow() { return FindWindowA(INFOWINDOW_CLASS, NULL); }

// Closes the window as the user does, with the check box ticked or not.
void CloseInfoWindow(HWND hwnd, bool tick) {
    // The state is set directly, without a click, which also works when the check box is hidden.
    HWND check = GetDlgItem(hwnd, INFOWINDOW_CHECKID);
    SendMessageA(check, BM_SETCHECK, tick ? BST_CHECKED : BST_UNCHECKED, 0);
    // Sent and not posted, so the window has handled the closing when this returns and the caller
    // can check the result at once.
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
}

} // namespace

TEST_F(Winmisc, InfoWindowTickedIsSwitchedOff) {
    TESTKEY key(kInfoApp);
    // Returns as soon as the window is up, unlike the dialogs, so the test can examine it directly
    // and needs no driver.
    HWND hwnd = WINARVEX::ShowInfoWindow(Child(), "Service notice", kInfoText, kInfoApp, kInfoValue);
    ASSERT_NE((HWND)NULL, hwnd);
    EXPECT_EQ(hwnd, FindInfoWindow()) << "class " INFOWINDOW_CLASS;
    EXPECT_EQ("Service notice", WindowText(hwnd));
    EXPECT_EQ(MainWindow().hWnd, GetWindow(hwnd, GW_OWNER));
    BASEWINDOW *object = BASEWINDOW::FromHandle(hwnd);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(INFOWINDOW_ID, object->Id);
    HWND text = GetDlgItem(hwnd, INFOWINDOW_TEXTID), check = GetDlgItem(hwnd, INFOWINDOW_CHECKID);
    EXPECT_EQ(kInfoText, WindowText(text));
    EXPECT_TRUE(GetWindowLongA(text, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(GetWindowLongA(text, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_TRUE(IsWindowVisible(text) && IsWindowVisible(check));
    EXPECT_EQ("Do not show this window again", WindowText(check));
    EXPECT_TRUE(IsWindowVisible(hwnd));

    // Its size from the text in its font, centred; the controls follow the size.
    HFONT font = (HFONT)SendMessageA(text, WM_GETFONT, 0, 0);
    ASSERT_NE((HFONT)NULL, font);
    LOGFONTA lf;
    GetObjectA(font, sizeof(lf), &lf);
    EXPECT_STREQ("MS Shell Dlg", lf.lfFaceName);
    SIZE measured = MeasureText(font, kInfoText);
    RECT r;
    GetWindowRect(hwnd, &r);
    // At least 50 for the text, plus 30: a widest line of 200 gives 230, one of 20 gives 80. For
    // the height, the six lines of this text at 13 pixels each would give 50 + 78 + 85 = 213.
    EXPECT_EQ(std::max(50, (int)measured.cx) + 30, Width(r));
    EXPECT_EQ(50 + measured.cy + 85, Height(r));
    SIZE area = WorkArea();
    EXPECT_EQ((area.cx - Width(r)) / 2, r.left);
    EXPECT_EQ((area.cy - Height(r)) / 2, r.top);
    // Resized by hand to see the controls follow; SWP_NOMOVE makes the zero position meaningless.
    // For a client area 260 high, the text would run from 10 to 225 and the check box from 240 to
    // 256.
    SetWindowPos(hwnd, NULL, 0, 0, 420, 300, SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    GetClientRect(hwnd, &client);
    RECT t = ClientRectOf(text), c = ClientRectOf(check);
    EXPECT_EQ(client.right - 10, t.right);
    EXPECT_EQ(10, t.left);
    EXPECT_EQ(10, t.top);
    EXPECT_EQ(client.bottom - 35, t.bottom);
    EXPECT_EQ(10, c.left);
    EXPECT_EQ(client.bottom - 20, c.top);
    EXPECT_EQ(client.right - 20, Width(c));
    EXPECT_EQ(16, Height(c));
    SaveScreenshot(hwnd, "info-window");

    CloseInfoWindow(hwnd, true);
    EXPECT_FALSE(IsWindow(hwnd)) << "closing deletes the object, which destroys the window";
    std::vector<uint8_t> data;
    DWORD type = 0;
    ASSERT_TRUE(key.Get(kInfoValue, data, &type));
    EXPECT_EQ((DWORD)REG_BINARY, type);
    // The number 1 as four bytes, lowest first.
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0}), data);

    EXPECT_EQ((HWND)NULL, WINARVEX::ShowInfoWindow(Child(), "Service notice", kInfoText, kInfoApp, kInfoValue));
    EXPECT_EQ((HWND)NULL, FindInfoWindow()) << "switched off: nothing shown";
    DrainMessages();
}

TEST_F(Winmisc, InfoWindowClearedOrWithoutSwitchStoresNothing) {
    TESTKEY key(kInfoApp);
    struct ROW {
        const char *What;
        // Without one of the two names there is no place to store the answer, so the check box is
        // hidden. These rows tick it all the same, to show that closing then writes nothing.
        const char *App, *Value;
        bool CheckShown, Tick;
    } rows[] = {
        {"cleared", kInfoApp, kInfoValue, true, false},
        {"no value name", kInfoApp, NULL, false, true},
        {"no key", NULL, kInfoValue, false, true},
    };
    for (const ROW &row : rows) {
        HWND hwnd = WINARVEX::ShowInfoWindow(NULL, "Notice", "Text.", row.App, row.Value);
        ASSERT_NE((HWND)NULL, hwnd) << row.What;
        EXPECT_EQ(row.CheckShown, IsWindowVisible(GetDlgItem(hwnd, INFOWINDOW_CHECKID)) != FALSE) << row.What;
        CloseInfoWindow(hwnd, row.Tick);
        EXPECT_FALSE(IsWindow(hwnd)) << row.What;
        // Even the key must be absent: an unticked box does not store a 0, it leaves the registry
        // alone.
        EXPECT_FALSE(key.Exists()) << row.What << ": nothing written";
        DrainMessages();
    }
}

TEST_F(Winmisc, InfoWindowSwitchValues) {
    TESTKEY key(kInfoApp);
    struct ROW {
        const char *What;
        // Four bytes that are not all zero switch the window off. Data of another length is
        // ignored, even if it begins with a 1.
        std::vector<uint8_t> Bytes;
        DWORD Type;
        bool Shown;
    } rows[] = {
        {"4 bytes 1", {1, 0, 0, 0}, REG_BINARY, false},
        {"4 bytes 2", {2, 0, 0, 0}, REG_BINARY, false},
        {"4 bytes 0", {0, 0, 0, 0}, REG_BINARY, true},
        {"8 bytes", {1, 0, 0, 0, 1, 0, 0, 0}, REG_BINARY, true},
        {"2 bytes", {1, 0}, REG_BINARY, true},
    };
    for (const ROW &row : rows) {
        key.Put(kInfoValue, row.Type, row.Bytes.data(), (DWORD)row.Bytes.size());
        HWND hwnd = WINARVEX::ShowInfoWindow(NULL, "Notice", "Text.", kInfoApp, kInfoValue);
        EXPECT_EQ(row.Shown, hwnd != NULL) << row.What;
        if (hwnd)
            CloseInfoWindow(hwnd, false);
        EXPECT_EQ((HWND)NULL, FindInfoWindow()) << row.What;
        DrainMessages();
    }

    // Made directly while switched off: the object stays, without a window.
    key.Put(kInfoValue, REG_BINARY, "\x01\0\0\0", 4);
    // In the other tests closing the window deletes the object. Here no window is made, so nothing
    // would do that, and the test has to delete the object itself.
    INFOWINDOW *direct = new INFOWINDOW("Notice", "Text.", kInfoApp, kInfoValue, NULL);
    EXPECT_EQ((HWND)NULL, direct->hWnd);
    EXPECT_EQ(1, direct->DontShow);
    delete direct;
    EXPECT_EQ((HWND)NULL, FindInfoWindow());
}

TEST_F(Winmisc, InfoWindowInGerman) {
    TESTKEY key(kInfoApp);
    // In force before the window is made and until it has been closed, then put back for the tests
    // that expect English.
    LANGUAGE german(7);
    HWND hwnd = WINARVEX::ShowInfoWindow(NULL, "Hinweis", "Text.", kInfoApp, kInfoValue);
    ASSERT_NE((HWND)NULL, hwnd);
    EXPECT_EQ("Dieses Fenster nicht mehr anzeigen", WindowText(GetDlgItem(hwnd, INFOWINDOW_CHECKID)));
    CloseInfoWindow(hwnd, false);
    DrainMessages();
}

// ---- tip of the day --------------------------------------------------------------------------

namespace {

const char kTipApp[] = "OndelTest\\Tips";
const long long kToday = 20000;

// One hour into day 20000: 20000 * 86400 + 3600 = 1728003600, which divided by 86400 gives 20000
// again. The stored last day is compared with that number.
long long gNow = kToday * 86400 + 3600;
long long TestNow() { return gNow; }
const OSYSCLOCK kTestClock = {&TestNow, NULL, NULL, NULL, NULL};

// An entry is a heading and a text separated by a bar, or a text alone, which then appears under
// the template's heading.
STRINGARRAY TipList(std::initializer_list<const char *> items) {
    STRINGARRAY tips(64);
    for (const char *t : items)
        tips.AddItem(STRING(t));
    return tips;
}

// What a tip dialog showed, one entry per run of its loop.
struct TIPSEEN {
    std::string Caption, Heading, Text;
    // Index of the selected entry in the list, which is also the stored style: 0 is "Never", 4 is
    // "Once a week".
    int Style;
};

HWND gTipDialog = NULL;

STEPDRIVER &UntilTipDialog(STEPDRIVER &s) {
    gTipDialog = NULL;
    return s.Until("the tip dialog is up", [] {
        // Looked up again at each try; the panel item is what tells the tip dialog from another
        // dialog of the thread.
        gTipDialog = FindDialogOfThread();
        return gTipDialog && GetDlgItem(gTipDialog, IDC_FRAMEWORK_TIP_PANEL);
    });
}

TIPSEEN SeeTip() {
    TIPSEEN seen;
    seen.Caption = WindowText(gTipDialog);
    seen.Heading = ItemText(gTipDialog, IDC_FRAMEWORK_TIP_HEADING);
    seen.Text = ItemText(gTipDialog, IDC_FRAMEWORK_TIP_TEXT);
    seen.Style = (int)SendDlgItemMessageA(gTipDialog, IDC_FRAMEWORK_TIP_STYLE, CB_GETCURSEL, 0, 0);
    return seen;
}

class TipOfDay : public Winmisc {
protected:
    void SetUp() override {
        Winmisc::SetUp();
        // The earlier clock is kept for TearDown. The date then stands still, so what is stored
        // does not depend on the day the tests run.
        Saved = OSYS::SetClock(&kTestClock);
    }
    void TearDown() override {
        OSYS::SetClock(Saved);
        Winmisc::TearDown();
    }
    const OSYSCLOCK *Saved = NULL;
};

} // namespace

TEST_F(TipOfDay, StylesAgainstTheLastDay) {
    struct ROW {
        // Among the styles tried, 1 shows at each start, 2 needs a new day, 3 two days and 4
        // seven; 0 and the unknown 9 show nothing.
        const char *Style;   // NULL: absent (daily)
        // Added to kToday to form the stored day: -7 becomes 19993. A real offset of 1 is not
        // used, so it can stand for "no value".
        long long Last;      // relative to today; 1: absent
        // A 1 shows the tip regardless of style and day, even for style 0 or a tip already shown
        // today.
        int Force;
        bool Shown;
    } rows[] = {
        {"4", -7, 0, true},  {"4", -6, 0, false}, {"2", 0, 0, false}, {"2", -1, 0, true},
        {"3", -1, 0, false}, {"3", -2, 0, true},  {"1", 0, 0, true},  {"0", -100, 0, false},
        {"9", -100, 0, false}, {NULL, 1, 0, true}, {"", 0, 0, false},  {"2", 0, 1, true},
        {"0", 0, 1, true},
    };
    STRINGARRAY tips = TipList({"Heading|A tip."});
    for (const ROW &row : rows) {
        std::string what = std::string("style ") + (row.Style ? row.Style : "absent") + " last " +
                           std::to_string(row.Last) + " force " + std::to_string(row.Force);
        // Made inside the loop, so each row starts without the values that the row before it
        // stored.
        TESTKEY key(kTipApp);
        if (row.Style)
            key.PutText("TipOfDayStyle", row.Style);
        if (row.Last != 1)
            key.PutText("TipOfDayLast", std::to_string(kToday + row.Last));
        bool shown = false;
        Driven(
            [&](STEPDRIVER &s) {
                UntilTipDialog(s).Then("close", [&] {
                    shown = true;
                    Press(gTipDialog, IDCANCEL);
                });
            },
            [&] {
                TipOfTheDayDialog(MainWindow().hWnd, tips, STRING(kTipApp), row.Force);
                return 0;
            });
        EXPECT_EQ(row.Shown, shown) << what;
        if (row.Shown) {
            EXPECT_EQ(std::to_string(kToday), key.Text("TipOfDayLast")) << what;
        } else {
            EXPECT_EQ(row.Last != 1 ? std::to_string(kToday + row.Last) : "<missing>", key.Text("TipOfDayLast"))
                << what << ": nothing written";
            // When no tip is due, the position in the list must not move on either.
            EXPECT_EQ("<missing>", key.Text("TipOfDayCount")) << what;
        }
    }
}

TEST_F(TipOfDay, NextTipWrapsAndCancelEnds) {
    TESTKEY key(kTipApp);
    key.PutText("TipOfDayStyle", "1");
    // The position counts from 0, so the dialog begins with the third tip. OK wraps to position 0
    // and then goes to 1; cancelling there leaves 2 as the next one, the value checked at the end.
    key.PutText("TipOfDayCount", "2");
    STRINGARRAY tips = TipList({"Calls|Every call is listed.", "  Faxes arrive in the fax list.\t", "Sound|Up to|here"});
    std::vector<TIPSEEN> seen;
    Driven(
        [&](STEPDRIVER &s) {
            UntilTipDialog(s)
                .Then("third tip", [&] {
                    seen.push_back(SeeTip());
                    // OK asks for the next tip in the same window, so gTipDialog stays good. The
                    // command is posted, and the waits on the heading keep the next step from
                    // reading the old tip.
                    Press(gTipDialog, IDOK);
                })
                .Until("the next tip", [&] { return ItemText(gTipDialog, IDC_FRAMEWORK_TIP_HEADING) == "Calls"; })
                .Then("first tip", [&] {
                    seen.push_back(SeeTip());
                    Press(gTipDialog, IDOK);
                })
                .Until("the next tip", [&] { return ItemText(gTipDialog, IDC_FRAMEWORK_TIP_HEADING) != "Calls"; })
                .Then("second tip", [&] {
                    seen.push_back(SeeTip());
                    // CB_SETCURSEL sends no notification to the dialog, so the new style can be
                    // stored only if the dialog reads the list itself. Done after the last SeeTip,
                    // so the three recorded styles still show the stored 1.
                    SendDlgItemMessageA(gTipDialog, IDC_FRAMEWORK_TIP_STYLE, CB_SETCURSEL, 4, 0);
                    Press(gTipDialog, IDCANCEL);
                });
        },
        [&] {
            TipOfTheDayDialog(MainWindow().hWnd, tips, STRING(kTipApp), 0);
            return 0;
        });
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ("Sound", seen[0].Heading);
    EXPECT_EQ("Up to", seen[0].Text) << "the text ends at a next bar";
    EXPECT_EQ("Calls", seen[1].Heading) << "wrapped to the first tip";
    EXPECT_EQ("Every call is listed.", seen[1].Text);
    EXPECT_EQ("Did you know...", seen[2].Heading) << "no heading: the template's";
    EXPECT_EQ("Faxes arrive in the fax list.", seen[2].Text);
    for (const TIPSEEN &t : seen) {
        EXPECT_EQ("Ondel Tip of the day", t.Caption) << "the parent's first word";
        EXPECT_EQ(1, t.Style) << "the stored style is selected";
    }
    EXPECT_EQ("2", key.Text("TipOfDayCount")) << "the tip after the last one shown";
    EXPECT_EQ("4", key.Text("TipOfDayStyle")) << "the style chosen in the list";
    EXPECT_EQ((HWND)NULL, FindDialogOfThread()) << "the dialog is gone";
}

TEST_F(TipOfDay, FontsBrushesAndCaption) {
    TESTKEY key(kTipApp);
    WINDOW parent(WS_OVERLAPPEDWINDOW, "<Debug> Ondel", 60, 60, 300, 200, NULL, 2, 0, "OndelWinmiscTipParent", NULL);
    parent.Show(SW_SHOWNORMAL);
    STRINGARRAY tips = TipList({"Brushes|The panel is blue, the text white."});
    HBRUSH panel = NULL, white = NULL, other = NULL;
    COLORREF panelcolour = 0, whitecolour = 0;
    LOGFONTA heading = {}, body = {};
    std::string caption;
    std::vector<std::string> styles;
    Driven(
        [&](STEPDRIVER &s) {
            UntilTipDialog(s)
                .Then("look", [&] {
                    caption = WindowText(gTipDialog);
                    HDC dc = GetDC(gTipDialog);
                    // Sent by hand, the message returns the brush the dialog would use for that
                    // item. The handler may set colours in the DC, so a real one is passed.
                    panel = (HBRUSH)SendMessageA(gTipDialog, WM_CTLCOLORSTATIC, (WPARAM)dc,
                                                 (LPARAM)GetDlgItem(gTipDialog, IDC_FRAMEWORK_TIP_PANEL));
                    white = (HBRUSH)SendMessageA(gTipDialog, WM_CTLCOLORSTATIC, (WPARAM)dc,
                                                 (LPARAM)GetDlgItem(gTipDialog, IDC_FRAMEWORK_TIP_TEXT));
                    // An item that is neither panel nor white area, to show that the two brushes
                    // are not handed out for everything.
                    other = (HBRUSH)SendMessageA(gTipDialog, WM_CTLCOLORSTATIC, (WPARAM)dc,
                                                 (LPARAM)GetDlgItem(gTipDialog, IDOK));
                    ReleaseDC(gTipDialog, dc);
                    LOGBRUSH lb;
                    // Read while the dialog is up, because the brushes are gone afterwards. If it
                    // fails, the colour stays 0 and the comparison below fails.
                    if (GetObjectA(panel, sizeof(lb), &lb))
                        panelcolour = lb.lbColor;
                    if (GetObjectA(white, sizeof(lb), &lb))
                        whitecolour = lb.lbColor;
                    GetObjectA((HFONT)SendDlgItemMessageA(gTipDialog, IDC_FRAMEWORK_TIP_HEADING, WM_GETFONT, 0, 0),
                               sizeof(heading), &heading);
                    GetObjectA((HFONT)SendDlgItemMessageA(gTipDialog, IDC_FRAMEWORK_TIP_TEXT, WM_GETFONT, 0, 0),
                               sizeof(body), &body);
                    int n = (int)SendDlgItemMessageA(gTipDialog, IDC_FRAMEWORK_TIP_STYLE, CB_GETCOUNT, 0, 0);
                    for (int i = 0; i < n; i++) {
                        char item[128] = "";
                        SendDlgItemMessageA(gTipDialog, IDC_FRAMEWORK_TIP_STYLE, CB_GETLBTEXT, i, (LPARAM)item);
                        styles.push_back(item);
                    }
                    SaveScreenshot(gTipDialog, "tip-of-the-day");
                })
                .Then("close", [&] { Press(gTipDialog, IDCANCEL); });
        },
        [&] {
            // Forced, so the dialog comes up whatever the style and the last day say.
            TipOfTheDayDialog(parent.hWnd, tips, STRING(kTipApp), 1);
            return 0;
        });
    EXPECT_EQ("Tip of the day", caption) << "a first word beginning with < is not taken";
    EXPECT_EQ(RGB(70, 100, 150), panelcolour);
    EXPECT_EQ(RGB(255, 255, 255), whitecolour);
    EXPECT_NE(panel, other);
    EXPECT_NE(white, other);
    // GetObjectType gives 0 for a handle that is no longer valid.
    EXPECT_EQ(0u, GetObjectType(panel)) << "deleted with the dialog";
    EXPECT_EQ(0u, GetObjectType(white)) << "deleted with the dialog";
    HDC screen = GetDC(NULL);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(NULL, screen);
    EXPECT_STREQ("MS Shell Dlg", heading.lfFaceName);
    // A negative height means the character height without the leading, worked out from points: at
    // 96 dpi, 14 points give -19 and 10 points give -13.
    EXPECT_EQ(-MulDiv(14, dpi, 72), heading.lfHeight);
    EXPECT_EQ(FW_BOLD, heading.lfWeight);
    EXPECT_STREQ("MS Shell Dlg", body.lfFaceName);
    EXPECT_EQ(-MulDiv(10, dpi, 72), body.lfHeight);
    EXPECT_LT(body.lfWeight, FW_BOLD);   // no "B": the weight is left to the system
    EXPECT_EQ((std::vector<std::string>{"Never", "At every start", "Once a day", "Every other day", "Once a week"}),
              styles);
}

TEST_F(TipOfDay, BlankTipsEndTheDialog) {
    // None of these leaves any text after trimming. A dialog that simply moved on to the next tip
    // would wrap round such a list for ever.
    STRINGARRAY blank = TipList({"  ", "\t", ""});
    for (int force = 0; force <= 1; force++) {
        TESTKEY key(kTipApp);
        key.PutText("TipOfDayStyle", "1");
        bool shown = false;
        Driven(
            [&](STEPDRIVER &s) {
                UntilTipDialog(s).Then("close", [&] {
                    shown = true;
                    Press(gTipDialog, IDCANCEL);
                });
            },
            [&] {
                TipOfTheDayDialog(MainWindow().hWnd, blank, STRING(kTipApp), force);
                return 0;
            });
        EXPECT_FALSE(shown) << "force " << force;
        // The day is stored although nothing was shown, so the attempt counts as today's.
        EXPECT_EQ(std::to_string(kToday), key.Text("TipOfDayLast")) << "force " << force;
        EXPECT_NE("<missing>", key.Text("TipOfDayCount")) << "force " << force << ": the loop ended";
    }
}

TEST_F(TipOfDay, ShowTipOfTheDayReadsTheFile) {
    TESTKEY key(kTipApp);
    const char *file = "tips_test.txt";
    DeleteFileA(file);
    // Without steps, as nothing should come up even with the force argument set; the driver can
    // still end a dialog that appears by mistake.
    Driven([](STEPDRIVER &) {}, [&] {
        ShowTipOfTheDay(MainWindow().hWnd, STRING(file), STRING(kTipApp), 1);
        return 0;
    });
    EXPECT_FALSE(key.Exists()) << "no file: nothing happens";

    FILE *f = fopen(file, "w");
    ASSERT_NE(nullptr, f);
    // The tip for another platform must be skipped and the lines of the second joined by a blank,
    // with its title as the heading.
    fputs("[TIP]\ntitle=Not here\nplatform=linux\nNo.\n[TIP]\ntitle=From the file\nFirst line\nsecond line.\n", f);
    fclose(f);
    TIPSEEN seen;
    Driven(
        [&](STEPDRIVER &s) {
            UntilTipDialog(s).Then("close", [&] {
                seen = SeeTip();
                Press(gTipDialog, IDCANCEL);
            });
        },
        [&] {
            // Not forced: the key is still empty, and a missing style and last day count as daily
            // and due.
            ShowTipOfTheDay(MainWindow().hWnd, STRING(file), STRING(kTipApp), 0);
            return 0;
        });
    EXPECT_EQ("From the file", seen.Heading);
    EXPECT_EQ("First line second line.", seen.Text);
    // The next position is stored as it is, 0 + 1, although the list holds one tip; it is not
    // wrapped when it is written.
    EXPECT_EQ("1", key.Text("TipOfDayCount"));
    DeleteFileA(file);
}
