// The file and folder dialogs on the system's real dialogs, driven from
// inside their own loops (STEPDRIVER): where they start, what the user
// types and chooses, and what comes back.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/window/filenamedialog_win32.h"
#include "merrow/base/osys.h"
#include "merrow/window/winmisc_win32.h"

namespace {

// The explorer-style file dialog's items: the file name box and the types.
const int kNameBox = 0x47C;   // cmb13
const int kTypeBox = 0x470;   // cmb1

// The window is made on the first call and kept in a function static, so the tests share one owner
// and nothing here destroys it. Calling this again is cheap and gives back the same object.
WINDOW &MainWindow() {
    static WINDOW *main = NULL;
    if (!main) {
        main = new WINDOW(WS_OVERLAPPEDWINDOW, "Ondel file dialog tests", 40, 40, 500, 400, NULL, 1, 0,
                          "OndelFileDialogTestMain", NULL);
        // For a WS_CHILD window the menu argument carries the control id, so 77 is the number
        // Child() looks up later.
        CreateWindowExA(0, "Button", "child", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, main->hWnd, (HMENU)77,
                        GetModuleHandleA(NULL), NULL);
        main->Show(SW_SHOWNORMAL);
        main->SetForeground(0);
    }
    return *main;
}

// Gives the tests a parent that is not a top-level window. The dialogs are still expected to be
// owned by MainWindow(), so this shows that the parent is taken up to its top-level window.
HWND Child() { return GetDlgItem(MainWindow().hWnd, 77); }

std::string WindowText(HWND hwnd) {
    // Starting empty means a window without a title, or a failed call, gives an empty string. Text
    // longer than 1023 characters is cut.
    char text[1024] = "";
    GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

// Posting returns at once and leaves the Cancel to the dialog's own loop. When the thread has no
// dialog, nothing happens.
void EndAnyDialog() {
    HWND d = FindDialogOfThread();
    if (d)
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
}

// The steps are built and started before call() because call() stays inside the dialog's loop
// until the dialog closes; steps started afterwards would come too late. The trailing decltype
// keeps a reference result a reference, which FolderDialog needs to compare addresses.
template <class CALL>
auto Driven(const std::function<void(STEPDRIVER &)> &build, CALL call) -> decltype(call()) {
    STEPDRIVER steps(&EndAnyDialog, 30000);
    build(steps);
    steps.Start();
    return call();
}

// Builds the message a clicked button sends its parent: id and BN_CLICKED in wParam, the button's
// handle in lParam. It is posted, so the step that presses returns before the dialog starts to
// close.
void Press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// What the file dialog showed when it came up.
struct SEEN {
    HWND Dialog = NULL;
    std::string Title, Name;
    HWND Owner = NULL;
    std::vector<std::string> Types;
};

// Carries the handle from the waiting condition to the later steps. Being a global, it can be set
// by a lambda without captures.
HWND gDialog = NULL;

// Waits for the dialog, records it, types the name and presses OK.
void TypeAndOk(STEPDRIVER &s, SEEN *seen, const std::string &typed) {
    gDialog = NULL;
    // The condition also asks for the name box, because the dialog window can be found before its
    // controls exist, and the next steps read and write that box.
    s.Until("the dialog is up", [] { return (gDialog = FindDialogOfThread()) != NULL && GetDlgItem(gDialog, kNameBox); })
        .Then("read it", [seen] {
            *seen = SEEN();
            // The record was reset just before, so Types does not pile up when one test runs
            // several dialogs into the same SEEN.
            seen->Dialog = gDialog;
            seen->Title = WindowText(gDialog);
            seen->Owner = GetWindow(gDialog, GW_OWNER);
            char name[1024] = "";
            GetDlgItemTextA(gDialog, kNameBox, name, sizeof(name));
            seen->Name = name;
            HWND types = GetDlgItem(gDialog, kTypeBox);
            int n = (int)SendMessageA(types, CB_GETCOUNT, 0, 0);
            for (int i = 0; i < n; i++) {
                char item[512] = "";
                // CB_GETLBTEXT takes no buffer size, so the length is asked first: 511 characters
                // and the final NUL just fit. A longer item is recorded as an empty string, which
                // keeps the positions in Types equal to those in the box.
                if (SendMessageA(types, CB_GETLBTEXTLEN, i, 0) < (LRESULT)sizeof(item))
                    SendMessageA(types, CB_GETLBTEXT, i, (LPARAM)item);
                seen->Types.push_back(item);
            }
        })
        .Then("type", [typed] {
            // An empty name stands for cancelling. The list and title have been read by then, so a
            // cancelled dialog still fills SEEN.
            if (typed.empty())
                Press(gDialog, IDCANCEL);
            else {
                // The text is set at once while the press is only posted, so the name is in the
                // box before OK is handled.
                SetDlgItemTextA(gDialog, kNameBox, typed.c_str());
                Press(gDialog, IDOK);
            }
        });
}

// A folder of the test's own (full path), emptied before.
std::string Sandbox(const char *name) {
    char full[MAX_PATH];
    // A relative name is resolved against the working folder; a full path, as FolderDialog passes,
    // keeps its place.
    GetFullPathNameA(name, sizeof(full), full, NULL);
    std::string path = full;
    std::string pattern = path + "\\*";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            // DeleteFileA fails on folders, which also covers the "." and ".." entries, so files
            // go and subfolders stay.
            DeleteFileA((path + "\\" + fd.cFileName).c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    // For a folder that is already there this fails and changes nothing; the path is returned
    // either way.
    CreateDirectoryA(path.c_str(), NULL);
    return path;
}

void Touch(const std::string &path) {
    // CREATE_ALWAYS empties a file left by an earlier run. The handle shares nothing, so it has to
    // be closed before others can open the file.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    CloseHandle(h);
}

class FileDialogs : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        // The shared window is made before the drain, so messages posted by its creation are in
        // the queue by then and not left for the dialog's loop.
        MainWindow();
        DrainMessages();
    }
};

} // namespace

TEST_F(FileDialogs, OpenStartsFromTheInitialPathAndTakesATypedName) {
    std::string folder = Sandbox("open");
    SEEN seen;
    char *result = Driven([&](STEPDRIVER &s) { TypeAndOk(s, &seen, "typed.txt"); },
                          [&] {
                              return OpenFileNameDialog(Child(), "Open a fax", (folder + "\\page.sff").c_str(),
                                                        ".sff\nFax files|*.sff\nText files|*.txt");
                          });
    ASSERT_NE(nullptr, result);
    // The name already has an extension, so the default ".sff" is not added. The text is checked
    // here because the next dialog writes into the same buffer.
    EXPECT_EQ(folder + "\\typed.txt", result) << "typed in the initial folder";
    EXPECT_EQ("Open a fax", seen.Title);
    EXPECT_EQ("page.sff", seen.Name) << "the initial path's name";
    EXPECT_EQ(MainWindow().hWnd, seen.Owner) << "owned by the parent's top-level window";
    // The first line of the type list, ".sff", is the default extension and gives no entry. The
    // two "label|pattern" lines become "label (pattern)", and the entry for all files is added at
    // the end.
    EXPECT_EQ((std::vector<std::string>{"Fax files (*.sff)", "Text files (*.txt)", "All Files (*.*)"}), seen.Types);

    // The result is one process-wide buffer; a final dot is dropped.
    char *again = Driven([&](STEPDRIVER &s) { TypeAndOk(s, &seen, "plain."); },
                         [&] { return OpenFileNameDialog(NULL, "Open", folder.c_str(), NULL); });
    EXPECT_EQ(result, again);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(folder + "\\plain", again);
    EXPECT_EQ("", seen.Name) << "an existing folder starts with no name";
    EXPECT_EQ((std::vector<std::string>{"All Files (*.*)"}), seen.Types);

    // Cancelled.
    EXPECT_EQ(nullptr, Driven([&](STEPDRIVER &s) { TypeAndOk(s, &seen, ""); },
                              [&] { return OpenFileNameDialog(NULL, "Open", folder.c_str(), NULL); }));
}

TEST_F(FileDialogs, SaveAddsTheDefaultExtension) {
    std::string folder = Sandbox("save");
    SEEN seen;
    // "report" has no extension, so the first line of the type list supplies one: "report" and
    // ".txt" give "report.txt". The initial path ends in a backslash here and names only the
    // folder.
    char *result = Driven([&](STEPDRIVER &s) { TypeAndOk(s, &seen, "report"); },
                          [&] {
                              return WINARVEX::SaveFileNameDialog(MainWindow().hWnd, "Save the list",
                                                                  (folder + "\\").c_str(), ".txt\nText files|*.txt");
                          });
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(folder + "\\report.txt", result);
    EXPECT_EQ("Save the list", seen.Title);

    // Before Windows XP the dialog gets the record of the old size.
    int saved = OSYS::SetWindowsVersion(2);
    result = Driven([&](STEPDRIVER &s) { TypeAndOk(s, &seen, "old.txt"); },
                    [&] { return SaveFileNameDialog(NULL, "Save", folder.c_str(), NULL); });
    // The version is put back before the assertions, so a failing ASSERT cannot leave it changed
    // for later tests.
    OSYS::SetWindowsVersion(saved);
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(folder + "\\old.txt", result);
}

TEST_F(FileDialogs, ManyTypesAndTheGermanAllFiles) {
    std::string folder = Sandbox("types");
    std::string types;
    for (int i = 0; i < 120; i++)
        types += "Type number " + std::to_string(i) + "|*.t" + std::to_string(i) + "\n";
    // A line has 17 characters plus its number twice: 10 lines of 19, 90 of 21 and 20 of 23 make
    // 2540. The check keeps the list above 2048 if the texts are ever shortened.
    ASSERT_GT(types.size(), 2048u);
    int saved = gLocale;
    gLocale = 7;
    SEEN seen;
    Driven([&](STEPDRIVER &s) { TypeAndOk(s, &seen, ""); },
           [&] { return OpenFileNameDialog(NULL, "Viele Typen", folder.c_str(), types.c_str()); });
    gLocale = saved;
    // 120 types and the added one for all files make 121. This has to be an ASSERT, because the
    // next lines index entries 119 and 120.
    ASSERT_EQ(121u, seen.Types.size()) << "every type is offered";
    EXPECT_EQ("Type number 119 (*.t119)", seen.Types[119]);
    EXPECT_EQ("Alle Dateien (*.*)", seen.Types[120]);
}

TEST_F(FileDialogs, MultipleSelection) {
    std::string folder = Sandbox("multi");
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        Touch(folder + "\\" + name);
    SEEN seen;
    char **list = NULL;
    int count = -1;
    // Quoted names separated by spaces are how the name box takes several files at once.
    char *result = Driven([&](STEPDRIVER &s) { TypeAndOk(s, &seen, "\"a.txt\" \"b.txt\" \"c.txt\""); },
                          [&] { return FileNameDialog(Child(), "Pick", folder.c_str(), 1, &list, &count, NULL); });
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(folder, result) << "the buffer holds the folder of several names";
    ASSERT_EQ(3, count);
    ASSERT_NE(nullptr, list);
    std::vector<std::string> paths;
    // The list ends with a null pointer, so it is walked without count, which is checked
    // separately.
    for (int i = 0; list[i]; i++)
        paths.push_back(list[i]);
    EXPECT_EQ((std::vector<std::string>{folder + "\\a.txt", folder + "\\b.txt", folder + "\\c.txt"}), paths);
    // The caller owns both the strings and the array. The strings go first, as the array holds the
    // only pointers to them; result is the shared buffer and is not freed.
    for (int i = 0; list[i]; i++)
        free(list[i]);
    free(list);

    // One name: its path, count 1.
    list = NULL;
    count = -1;
    result = Driven([&](STEPDRIVER &s) { TypeAndOk(s, &seen, "b.txt"); },
                    [&] { return FileNameDialog(NULL, "Pick", folder.c_str(), 1, &list, &count, NULL); });
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(folder + "\\b.txt", result);
    ASSERT_EQ(1, count);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(folder + "\\b.txt", std::string(list[0]));
    EXPECT_EQ(nullptr, list[1]);
    free(list[0]);
    free(list);

    // Cancelled: nothing.
    list = (char **)1;
    count = -1;
    EXPECT_EQ(nullptr, Driven([&](STEPDRIVER &s) { TypeAndOk(s, &seen, ""); },
                              [&] { return FileNameDialog(NULL, "Pick", folder.c_str(), 1, &list, &count, NULL); }));
    // list was set to a non-null value and count to -1 before the call, so these checks show that
    // cancelling writes both and does not merely leave them alone.
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(0, count);
}

TEST_F(FileDialogs, FolderDialog) {
    // The folder lies where no other program of the test run makes or
    // removes folders: Wine's folder tree refreshes a shown folder when a
    // folder appears in it and loses the selection (other test programs
    // starting beside make their folders in testwork, and OK then gave
    // testwork or one of its parents).
    std::string folder = Sandbox("C:\\ondel-folderdialog");
    struct ROW {
        const char *What;
        std::string Initial;
        bool Ok;
        std::string Expected;
    } rows[] = {
        {"a folder", folder, true, folder},
        {"a folder with its backslash", folder + "\\", true, folder},
        {"a drive's root", "C:\\", true, "C:"},
        {"cancelled", folder, false, ""},
    };
    for (const ROW &row : rows) {
        // The old text shows that a cancelled dialog empties the result: the "cancelled" row
        // expects "", not "old".
        STRING result("old");
        HWND owner = NULL;
        std::string title;
        // The step lambdas use row, owner and title by reference. That works because Driven
        // returns only after the dialog has closed, within the same pass of the loop.
        STRING &returned = Driven(
            [&](STEPDRIVER &s) {
                gDialog = NULL;
                s.Until("the folder dialog is up", [] { return (gDialog = FindDialogOfThread()) != NULL; })
                    .Then("answer", [&] {
                        owner = GetWindow(gDialog, GW_OWNER);
                        Press(gDialog, row.Ok ? IDOK : IDCANCEL);
                    });
            },
            [&]() -> STRING & { return WINARVEX::BrowseForFolder(&result, Child(), "Choose a folder", row.Initial.c_str()); });
        EXPECT_EQ(&result, &returned) << row.What;
        EXPECT_EQ(row.Expected, std::string(result.Buffer ? result.Buffer : "<none>")) << row.What;
        EXPECT_EQ(MainWindow().hWnd, owner) << row.What;
    }
}
