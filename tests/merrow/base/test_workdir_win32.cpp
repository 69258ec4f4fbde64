// The work folder against the real registry and file system: the registry
// values under a product key of the test's own (deleted afterwards), the
// WORKDIR switch through the frame's argument list, the default shell
// folders, pending choices with and without a move of the data, the checked
// copy, the protected program folder and the relocation of stored paths.
//
// The names come from the language module ondel_workdirlang.dll
// (tests/merrow/workdir/workdirlang.rc), built next to this program. Boxes go
// through the message box seam and are recorded; the windowing framework's
// part (window handle, menu, dialog) is played by the functions below.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysdir.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/winseams.h"
#include "merrow/base/workdir.h"

namespace {

// ---- helpers ------------------------------------------------------------------------------

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<no buffer>"; }

// Changes only A to Z, independent of the locale. It serves to compare paths without case and to
// write a folder in another case.
std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

// Taken from the program file, not from the current folder, and without a trailing backslash:
// C:\\t\\x.exe gives C:\\t.
std::string ExeFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\'));
}

std::string CurrentFolder() {
    char path[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(sizeof(path), path);
    return std::string(path, n);
}

// A missing path is neither folder nor file: IsDir and IsFile both return false for it, and Exists
// tells that case apart.
bool IsDir(const std::string &path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string &path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Starts at 3 to step over the drive root, so the path must be absolute with a drive. For C:\\a\\b
// it creates C:\\a at index 4 and C:\\a\\b at the end. A level that exists makes its call fail,
// which is ignored.
void MakeDirs(const std::string &path) {
    for (size_t i = 3; i <= path.size(); i++)
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), NULL);
}

void Put(const std::string &path, const std::string &content) {
    MakeDirs(path.substr(0, path.find_last_of('\\')));
    // Binary mode keeps \\r\\n, zero bytes and 0x1A as they are; Get reads the same way, so the
    // contents can be compared byte for byte.
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

std::string Get(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    // Also the answer for a file that exists but can't be opened. The text differs from the
    // contents in kTree, so HasTree reports such a file as a fault.
    if (!f)
        return "<missing>";
    std::string s;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        s.append(buffer, n);
    fclose(f);
    return s;
}

// Removes a file or a whole tree, read-only entries included.
void RemoveTree(const std::string &path) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return;
    // A read-only attribute would make the deletion below fail, and some tests leave read-only
    // files behind.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            // Without this test the recursion would follow the entry for the parent and delete
            // outside the tree.
            if (strcmp(fd.cFileName, ".") && strcmp(fd.cFileName, ".."))
                RemoveTree(path + "\\" + fd.cFileName);
        } while (FindNextFileA(h, &fd));
        // The search handle keeps the folder in use, so it is closed before RemoveDirectoryA,
        // which in turn needs the folder to be empty.
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

// The data tree of a data folder: files in sub-folders, a binary file with
// zero bytes and an empty folder.
const std::vector<std::pair<std::string, std::string>> kTree = {
    {"ondel.cfg", "Version=1\r\n"},
    {"calls\\recentcalls.inf", "[1]\r\nNumber=0301234\r\n"},
    {"calls\\old\\2019.inf", std::string("bin\0ary\x1a\xff", 10)},
    {"messages\\msg0001.wav", std::string(5000, 'w')},
};

// Put overwrites what is there, so a test can call this again for the same root to restore a tree
// that a move has deleted.
void MakeTree(const std::string &root) {
    for (const auto &f : kTree)
        Put(root + "\\" + f.first, f.second);
    MakeDirs(root + "\\empty");
}

// Whether the tree below root is complete and unchanged; the first fault.
::testing::AssertionResult HasTree(const std::string &root) {
    // The strings are compared with their length, so a copy that stopped at the zero byte in
    // 2019.inf is found. Extra files below root are not noticed.
    for (const auto &f : kTree) {
        std::string got = Get(root + "\\" + f.first);
        if (got != f.second)
            return ::testing::AssertionFailure() << root << "\\" << f.first << " holds '" << got << "'";
    }
    if (!IsDir(root + "\\empty"))
        return ::testing::AssertionFailure() << root << "\\empty is missing";
    return ::testing::AssertionSuccess();
}

// Set by one of the blocking functions in FailedOrIncompleteCopyKeepsTheSource and closed by that
// test's loop. It is global because those functions are plain function pointers and can't hand a
// handle back.
HANDLE gLocked = INVALID_HANDLE_VALUE;

// Whether the system lets this read-only file be opened for writing.
bool WritableDespiteReadOnly(const std::string &path) {
    // Opens and closes without writing, so the content stays the same for the case that follows.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// The first element takes the place of the program name, as in argv; callers put ondel.exe there
// and the switches after it.
void SetArgs(const std::vector<std::string> &args) {
    std::vector<const char *> p;
    for (const std::string &a : args)
        p.push_back(a.c_str());
    ARVEXAPP::SetArguments((int)p.size(), p.data());
}

// ---- boxes and the windowing framework's part -------------------------------------------------

struct BOX {
    // One message box as it was asked for. The texts are held as strings of their own, so they
    // outlast the caller's buffers.
    void *Owner;
    std::string Text, Title;
    unsigned int Style;
};
std::vector<BOX> gBoxes;
// Returned for every box, those with only an OK button included. IDNO, which SetUp restores, means
// the data are not to be moved.
int gAnswer = IDNO;

int RecordBox(void *owner, const char *text, const char *title, unsigned int style) {
    // A std::string can't be built from a null pointer, so a missing text or title is recorded as
    // a marker.
    gBoxes.push_back(BOX{owner, text ? text : "<NULL>", title ? title : "<NULL>", style});
    return gAnswer;
}

// Only the addresses of these two bytes matter. They pass as windows that can be told apart and
// must not be dereferenced as WINDOW objects.
char gWindowObject, gOtherWindowObject;
WINDOW *const kWindow = reinterpret_cast<WINDOW *>(&gWindowObject);
WINDOW *const kWindowWithoutHandle = reinterpret_cast<WINDOW *>(&gOtherWindowObject);
void *const kHandle = (void *)(intptr_t)0x5150;

std::vector<std::pair<WINDOW *, int>> gGreyed;
std::vector<WINDOW *> gDialogParents;
std::string gDialogChoice;

// Only kWindow has a handle. The other window lets tests check what happens when the given window
// has none.
void *WindowHandle(WINDOW *w) { return w == kWindow ? kHandle : NULL; }
void GreyMenuCommand(WINDOW *w, int id) { gGreyed.push_back(std::make_pair(w, id)); }
// Plays a user who picks gDialogChoice. The current folder is passed as an empty text, so a
// non-empty choice doesn't count as unchanged.
int RunChangeDialog(WORKDIR *workdir, WINDOW *parent) {
    gDialogParents.push_back(parent);
    return workdir->StoreChoice(parent, gDialogChoice.c_str(), "") ? 1 : 2;
}
// The entries have to stand in the order of the members of WORKDIRWINDOWING.
const WORKDIRWINDOWING kWindowing = {WindowHandle, GreyMenuCommand, RunChangeDialog};

// Title and key repeat strings of the language module; the tests compare them literally, so both
// places must change together.
const char kTitle[] = "Ondel Workdir Test";
const char kAppKey[] = "OndelWorkdirTest";
// The end of the error box. The tests put source, arrow, line break and destination in front of
// it.
const char kCopyFailed[] = ": some copy failed!\r\n(existing files, illegal destination path, etc.)\r\n\r\n"
                           "The original data folder will remain active!";

// Trailing backslashes are cut so that callers can append one and a name. An empty result stays
// empty, which FirstStartMakesAndStoresTheCommonDefaultFolder checks for.
std::string SystemPath(int type) {
    STRING out;
    GetSystemPath(out, type);
    std::string s = Text(out);
    while (!s.empty() && s.back() == '\\')
        s.pop_back();
    return s;
}

// ---- the fixture: a product key and a sandbox folder of each test's own -------------------------

class WorkDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // Process id and counter keep registry key and sandbox apart between tests and between
        // programs running at the same time, for example OndelWdTest_1234_2.
        Company = "OndelWdTest_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
        // Loaded as a data file, the module only supplies its resources and none of its code runs.
        // The full path makes this independent of the current folder.
        Lang = LoadLibraryExA((ExeFolder() + "\\ondel_workdirlang.dll").c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, Lang) << "the test language module is built next to the test";
        ARVEXAPP::SetResourceModule(Lang);
        // Clears the argument list so that no WORKDIR switch from elsewhere decides the folder;
        // tests that want one call SetArgs.
        ARVEXAPP::SetArguments(0, nullptr);
        OldBox = WINSEAMS::SetMessageBox(RecordBox);
        OldWindowing = WORKDIR::SetWindowing(&kWindowing);
        gBoxes.clear();
        gGreyed.clear();
        gDialogParents.clear();
        gAnswer = IDNO;
        Start = CurrentFolder();
        SavedProgramFolder = ARVEXAPP::ProgramFolder();
        // The sandbox lies below the current folder. NestedOrSameFoldersAreRefused relies on that
        // when it cuts Start off to get a relative path.
        Sandbox = Start + "\\sb_" + Company;
        MakeDirs(Sandbox);
    }

    void TearDown() override {
        // Has to come before the sandbox is removed: Windows doesn't delete a folder that is the
        // current folder of a process, and one test moves into its sandbox.
        SetCurrentDirectoryA(Start.c_str());
        ARVEXAPP::SetProgramFolder(SavedProgramFolder.c_str());
        ARVEXAPP::SetArguments(0, nullptr);
        WINSEAMS::SetMessageBox(OldBox);
        WORKDIR::SetWindowing(OldWindowing);
        // The module handle is withdrawn before FreeLibrary, so that no string is looked up in an
        // unloaded module.
        ARVEXAPP::SetResourceModule(NULL);
        if (Lang)
            FreeLibrary(Lang);
        std::string key = "Software\\" + Company;
        RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
        // Removes the key itself in case the call before left it; if it is already gone, this one
        // fails and the result is ignored.
        RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
        RemoveTree(Sandbox);
        // Folders and files outside the sandbox, such as those below the system's data folders.
        // Tests enter them before they are created, so they are removed after a failed ASSERT as
        // well.
        for (const std::string &extra : Cleanup)
            RemoveTree(extra);
    }

    std::string Key() const { return "Software\\" + Company + "\\" + kAppKey; }

    bool KeyExists(const std::string &key) const {
        HKEY h;
        // Opening a key doesn't create it, so asking leaves the registry as it was.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            return false;
        RegCloseKey(h);
        return true;
    }

    // A value of the product key; "<absent>" when it is missing.
    std::string Reg(const char *name) const {
        HKEY h;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, Key().c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            return "<absent>";
        char data[2048];
        DWORD size = sizeof(data), type = 0;
        LONG rc = RegQueryValueExA(h, name, NULL, &type, (BYTE *)data, &size);
        RegCloseKey(h);
        // A value longer than the buffer ends here as well and reads as absent. An existing but
        // empty value returns an empty text, so tests can tell the two apart.
        if (rc != ERROR_SUCCESS)
            return "<absent>";
        std::string s(data, size);
        // The size of a stored string normally counts its terminating zero, which would make the
        // comparison with a plain text fail.
        while (!s.empty() && s.back() == 0)
            s.pop_back();
        return s;
    }

    void SetReg(const char *name, const std::string &value) {
        HKEY h;
        // Creates the key with its parents when it is missing, so a test can prepare values before
        // a WORKDIR exists.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, Key().c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                                                 &h, NULL));
        // The terminating zero is part of the data and has to be counted in the size of a REG_SZ
        // value.
        std::string data = value + std::string(1, '\0');
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, name, 0, REG_SZ, (const BYTE *)data.data(), (DWORD)data.size()));
        RegCloseKey(h);
    }

    // The folder for WORKDIR_TYPE_COMMONAPPDATA, with company and key as two levels. The documents
    // type uses the application name as a single level instead.
    std::string DefaultFolder() const { return SystemPath(WORKDIR_TYPE_COMMONAPPDATA) + "\\" + Company + "\\" + kAppKey; }

    std::string Company, Start, Sandbox, SavedProgramFolder;
    std::vector<std::string> Cleanup;
    HMODULE Lang = NULL;
    WINSEAMS::MESSAGEBOXFN OldBox = NULL;
    const WORKDIRWINDOWING *OldWindowing = NULL;
};

} // namespace

// ---- construction --------------------------------------------------------------------------

TEST_F(WorkDirTest, NamesComeFromTheResourceModule) {
    WORKDIR wd(kWindow, Company.c_str());
    EXPECT_EQ(kWindow, wd.pOwner);
    EXPECT_EQ(kAppKey, Text(wd.AppRegKey));
    EXPECT_EQ(kAppKey, Text(wd.AppKey));
    EXPECT_EQ(kAppKey, Text(wd.AppName)) << "no name given: the key";
    EXPECT_EQ(Company, Text(wd.CompanyKey));

    WORKDIR named(NULL, Company.c_str(), "Ondel Pro");
    EXPECT_EQ("Ondel Pro", Text(named.AppName));
    EXPECT_EQ(kAppKey, Text(named.AppKey));

    // Without a company the maker's name of the application takes its place.
    WORKDIR maker(NULL, NULL);
    EXPECT_EQ(std::string(ARVEXAPP::GetMakerName()), Text(maker.CompanyKey));
}

TEST_F(WorkDirTest, MissingResourceStringIsRecordedWithoutABoxAndTouchesNothing) {
    ARVEXAPP::SetResourceModule(NULL); // the test program carries no string table
    AssertRecorder rec;
    WORKDIR wd(kWindow, Company.c_str());
    std::vector<RECORDEDASSERT> reports = rec.Reports();
    // Fatal because the entries are indexed below. The conditions are compared as text and in
    // order, so rewording or reordering these asserts in WORKDIR breaks the test.
    ASSERT_EQ(3u, reports.size());
    EXPECT_EQ("this->AppKey.NotEmpty() && this->AppKey[0]!='<'", reports[0].Condition);
    EXPECT_EQ("this->AppName.NotEmpty() && this->AppName[0]!='<'", reports[1].Condition);
    EXPECT_EQ("this->AppRegKey.NotEmpty() && this->AppRegKey[0]!='<'", reports[2].Condition);
    for (const RECORDEDASSERT &r : reports)
        EXPECT_EQ(1, r.Quiet) << r.Condition;

    // No key under the name of a missing string, no default folder, no move.
    SetReg(WORKDIR_VALUE_PENDING, "*" + Sandbox + "\\new");
    STRING out, previous("untouched");
    EXPECT_EQ(0, wd.GetWorkDir(kWindow, 0, &out, &previous, WORKDIR_TYPE_COMMONAPPDATA));
    // The dot stands for the current folder, the fallback when no folder can be settled.
    EXPECT_EQ(".", Text(out));
    EXPECT_EQ("untouched", Text(previous));
    EXPECT_FALSE(KeyExists("Software\\" + Company + "\\<STR-ERR>"));
    EXPECT_FALSE(Exists(SystemPath(WORKDIR_TYPE_COMMONAPPDATA) + "\\" + Company));
    EXPECT_EQ("*" + Sandbox + "\\new", Reg(WORKDIR_VALUE_PENDING));
    // Storing a choice is refused too, so the pending value set above stays as it was.
    EXPECT_EQ(0, wd.SetPending((Sandbox + "\\other").c_str(), 0));
    EXPECT_EQ(3u, rec.Count()) << "nothing else is reported";
}

// ---- settling the folder ---------------------------------------------------------------------

TEST_F(WorkDirTest, FirstStartMakesAndStoresTheCommonDefaultFolder) {
    // Registers the company level and not just the folder below it, so the whole new branch goes.
    Cleanup.push_back(SystemPath(WORKDIR_TYPE_COMMONAPPDATA) + "\\" + Company);
    ASSERT_FALSE(SystemPath(WORKDIR_TYPE_COMMONAPPDATA).empty());
    ASSERT_FALSE(Exists(DefaultFolder()));
    WORKDIR wd(kWindow, Company.c_str());
    // The first round finds no stored folder, makes the default and writes it to the registry; the
    // second finds that value. Both return 0, because no change of folder was pending.
    for (int start = 0; start < 2; start++) {
        STRING out, previous("untouched");
        EXPECT_EQ(0, wd.GetWorkDir(kWindow, 4711, &out, &previous, WORKDIR_TYPE_COMMONAPPDATA)) << start;
        EXPECT_EQ(DefaultFolder(), Text(out)) << start;
        EXPECT_EQ("untouched", Text(previous));
        EXPECT_TRUE(IsDir(DefaultFolder()));
        EXPECT_EQ(DefaultFolder(), Reg(WORKDIR_VALUE_DATADIR));
    }
    EXPECT_TRUE(gGreyed.empty()) << "no switch: the menu command stays";
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(WorkDirTest, DocumentsTypeUsesTheApplicationName) {
    // The company is worked into the name because the path below the documents folder has no
    // company level to keep it unique.
    std::string name = "Docs" + Company;
    std::string expected = SystemPath(WORKDIR_TYPE_DOCUMENTS) + "\\" + name;
    Cleanup.push_back(expected);
    WORKDIR wd(NULL, Company.c_str(), name.c_str());
    // Starts with a text so that the check below proves WorkDirInit empties it when no choice is
    // pending.
    STRING pending("old");
    STRING folder = wd.WorkDirInit(&pending, WORKDIR_TYPE_DOCUMENTS);
    EXPECT_EQ(expected, Text(folder));
    EXPECT_EQ("", Text(pending));
    EXPECT_TRUE(IsDir(expected));
    EXPECT_EQ(expected, Reg(WORKDIR_VALUE_DATADIR));
}

TEST_F(WorkDirTest, FilesDirIsConvertedToApplicationDataDir) {
    // An empty "ApplicationDataDir" counts as missing as well.
    for (bool emptyvalue : {false, true}) {
        // Each round gets a folder of its own, olderM or olderE, so the second can't pass thanks
        // to the folder made by the first.
        std::string old = Sandbox + "\\older" + (emptyvalue ? "E" : "M") + "\\deep";
        if (emptyvalue)
            SetReg(WORKDIR_VALUE_DATADIR, "");
        SetReg(WORKDIR_VALUE_FILESDIR, old);
        WORKDIR wd(NULL, Company.c_str());
        STRING pending;
        EXPECT_EQ(old, Text(wd.WorkDirInit(&pending, WORKDIR_TYPE_COMMONAPPDATA))) << emptyvalue;
        EXPECT_TRUE(IsDir(old)) << "created with its parents";
        EXPECT_EQ(old, Reg(WORKDIR_VALUE_DATADIR));
        EXPECT_EQ("<absent>", Reg(WORKDIR_VALUE_FILESDIR));
        // The second round must start without the value that the first one converted.
        RegDeleteKeyA(HKEY_CURRENT_USER, Key().c_str());
    }
}

TEST_F(WorkDirTest, StoredFolderIsCreatedOrDroppedForTheDefault) {
    Cleanup.push_back(SystemPath(WORKDIR_TYPE_COMMONAPPDATA) + "\\" + Company);
    Put(Sandbox + "\\blocker", "a file where a folder would go");
    // With used false the stored folder is given up: the default is made, returned and written
    // over the bad value.
    struct {
        std::string value;
        bool used;
    } cases[] = {
        {Sandbox + "\\stored", true},
        {Sandbox + "\\a\\b\\c", true},               // missing parents are created
        {Sandbox + "\\blocker\\sub", false},          // cannot be created
        {Sandbox + "\\bad|name", false},              // no folder name
        {Sandbox + "\\ctrl\x01name", false},          // a control character
        {Sandbox + "\\" + std::string(300, 'x'), false},  // longer than a path can be
        {"C:\\a:b", false},                           // a colon behind the drive
    };
    for (const auto &c : cases) {
        SetReg(WORKDIR_VALUE_DATADIR, c.value);
        WORKDIR wd(NULL, Company.c_str());
        STRING pending;
        // WorkDirInit settles the stored or default folder by itself, without acting on a pending
        // choice as GetWorkDir does.
        std::string folder = Text(wd.WorkDirInit(&pending, WORKDIR_TYPE_COMMONAPPDATA));
        std::string expected = c.used ? c.value : DefaultFolder();
        EXPECT_EQ(expected, folder) << c.value;
        EXPECT_TRUE(IsDir(expected)) << c.value;
        EXPECT_EQ(expected, Reg(WORKDIR_VALUE_DATADIR)) << c.value;
    }
    EXPECT_TRUE(IsFile(Sandbox + "\\blocker"));
}

TEST_F(WorkDirTest, SwitchSetsTheFolderForThisRunOnly) {
    std::string stored = Sandbox + "\\stored";
    MakeDirs(stored);
    // The same path with forward slashes throughout; the folder is expected back with backslashes.
    std::string forward = Sandbox + "\\fwd";
    for (char &ch : forward)
        if (ch == '\\')
            ch = '/';
    // The switch is taken with a colon or as a separate argument, with either lead character and
    // in any case shown here. A backslash at the end is dropped.
    struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"/WORKDIR:" + Sandbox + "\\s1"}, Sandbox + "\\s1"},
        {{"-WORKDIR", Sandbox + "\\s2"}, Sandbox + "\\s2"},
        {{"/workdir:" + Sandbox + "\\s3\\"}, Sandbox + "\\s3"},
        {{"/LOGIT", "/WorkDir:" + forward}, Sandbox + "\\fwd"},
    };
    for (const auto &c : cases) {
        SetReg(WORKDIR_VALUE_DATADIR, stored);
        SetReg(WORKDIR_VALUE_PENDING, "*" + Sandbox + "\\pending");
        std::vector<std::string> args = {"ondel.exe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SetArgs(args);
        gGreyed.clear();
        WORKDIR wd(kWindow, Company.c_str());
        STRING out, previous("untouched");
        // Returns 0 although the folder differs from the stored one: a switch is no change of the
        // work folder, so previous isn't filled in either.
        EXPECT_EQ(0, wd.GetWorkDir(kWindow, 4711, &out, &previous, WORKDIR_TYPE_COMMONAPPDATA)) << c.expected;
        EXPECT_EQ(c.expected, Text(out));
        EXPECT_EQ("untouched", Text(previous));
        EXPECT_TRUE(IsDir(c.expected));
        // The command to change the folder is greyed once per run while a switch decides; the list
        // is cleared for each round.
        ASSERT_EQ(1u, gGreyed.size()) << c.expected;
        EXPECT_EQ(kWindow, gGreyed[0].first);
        EXPECT_EQ(4711, gGreyed[0].second);
        // The registry is neither read nor written.
        EXPECT_EQ(stored, Reg(WORKDIR_VALUE_DATADIR));
        EXPECT_EQ("*" + Sandbox + "\\pending", Reg(WORKDIR_VALUE_PENDING));
        EXPECT_FALSE(Exists(Sandbox + "\\pending"));
    }
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(WorkDirTest, SwitchCreatesOnlyTheOneFolderAndEmptyValuesAreIgnored) {
    std::string stored = Sandbox + "\\stored";
    MakeDirs(stored);
    SetReg(WORKDIR_VALUE_DATADIR, stored);
    WORKDIR wd(kWindow, Company.c_str());

    // Its parents are not created: the folder is used as given.
    std::string child = Sandbox + "\\missing\\child";
    SetArgs({"ondel.exe", "/WORKDIR:" + child});
    STRING out;
    wd.GetWorkDir(kWindow, 0, &out, NULL, WORKDIR_TYPE_COMMONAPPDATA);
    // The folder is returned although it couldn't be made. A stored folder is treated differently:
    // its missing parents are created.
    EXPECT_EQ(child, Text(out));
    EXPECT_FALSE(Exists(Sandbox + "\\missing"));
    EXPECT_TRUE(gGreyed.empty()) << "no command id: nothing to grey";

    // A switch without a usable folder is ignored: the registry decides.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"ondel.exe", "/WORKDIR:"}, {"ondel.exe", "-WORKDIR"}, {"ondel.exe", "/WORKDIR:a|b"}}) {
        SetArgs(args);
        gGreyed.clear();
        STRING folder;
        wd.GetWorkDir(kWindow, 4711, &folder, NULL, WORKDIR_TYPE_COMMONAPPDATA);
        EXPECT_EQ(stored, Text(folder)) << args.back();
        // An ignored switch must leave the menu command usable, since the registry decides in that
        // run.
        EXPECT_TRUE(gGreyed.empty()) << args.back();
    }
}

// ---- pending choices ---------------------------------------------------------------------------

TEST_F(WorkDirTest, PendingFolderWithoutMoveIsTakenEmpty) {
    std::string cur = Sandbox + "\\cur", next = Sandbox + "\\next\\level";
    MakeTree(cur);
    SetReg(WORKDIR_VALUE_DATADIR, cur);
    WORKDIR wd(kWindow, Company.c_str());
    // The second argument says whether the data move along. With 0 the path is stored as it is,
    // with 1 a star is put in front.
    ASSERT_EQ(1, wd.SetPending(next.c_str(), 0));
    EXPECT_EQ(next, Reg(WORKDIR_VALUE_PENDING));

    STRING out, previous;
    // Returns 1 when the folder has changed, and only then is previous filled in; the tests with a
    // refused choice find their text untouched.
    EXPECT_EQ(1, wd.GetWorkDir(kWindow, 0, &out, &previous, WORKDIR_TYPE_COMMONAPPDATA));
    EXPECT_EQ(next, Text(out));
    EXPECT_EQ(cur, Text(previous));
    EXPECT_EQ(next, Reg(WORKDIR_VALUE_DATADIR));
    EXPECT_EQ("<absent>", Reg(WORKDIR_VALUE_PENDING));
    EXPECT_TRUE(IsDir(next)) << "the new folder exists for the data to come";
    EXPECT_FALSE(Exists(next + "\\ondel.cfg")) << "nothing is copied";
    EXPECT_TRUE(HasTree(cur)) << "nothing is deleted";
    EXPECT_TRUE(gBoxes.empty());

    // The next start keeps it.
    EXPECT_EQ(0, wd.GetWorkDir(kWindow, 0, &out, &previous, WORKDIR_TYPE_COMMONAPPDATA));
    EXPECT_EQ(next, Text(out));
}

TEST_F(WorkDirTest, PendingFolderThatCannotBeCreatedIsRefused) {
    std::string cur = Sandbox + "\\cur";
    MakeDirs(cur);
    Put(Sandbox + "\\blocker", "x");
    SetReg(WORKDIR_VALUE_DATADIR, cur);
    // Written to the registry directly. The folder can't be made because one of its parents is a
    // file.
    SetReg(WORKDIR_VALUE_PENDING, Sandbox + "\\blocker\\data");
    WORKDIR wd(kWindow, Company.c_str());
    STRING out, previous("untouched");
    EXPECT_EQ(0, wd.GetWorkDir(kWindow, 0, &out, &previous, WORKDIR_TYPE_COMMONAPPDATA));
    EXPECT_EQ(cur, Text(out));
    EXPECT_EQ("untouched", Text(previous));
    EXPECT_EQ(cur, Reg(WORKDIR_VALUE_DATADIR));
    // A refused choice is deleted as well, so the same error doesn't come back at each start.
    EXPECT_EQ("<absent>", Reg(WORKDIR_VALUE_PENDING));
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ((unsigned)(MB_OK | MB_ICONERROR), gBoxes[0].Style);
    EXPECT_EQ(kHandle, gBoxes[0].Owner);
}

TEST_F(WorkDirTest, PendingEqualToTheFolderIsIgnoredAndKept) {
    std::string cur = Sandbox + "\\Cur";
    MakeDirs(cur);
    // The same folder in capitals: the comparison must ignore case, otherwise a folder would be
    // taken for a new one.
    std::string upper = cur;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    SetReg(WORKDIR_VALUE_DATADIR, cur);
    SetReg(WORKDIR_VALUE_PENDING, upper);
    WORKDIR wd(kWindow, Company.c_str());
    STRING out, previous("untouched");
    EXPECT_EQ(0, wd.GetWorkDir(kWindow, 0, &out, &previous, WORKDIR_TYPE_COMMONAPPDATA));
    EXPECT_EQ(cur, Text(out));
    EXPECT_EQ("untouched", Text(previous));
    EXPECT_EQ(upper, Reg(WORKDIR_VALUE_PENDING));
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(WorkDirTest, UnusablePendingValueIsDeletedWithoutAnything) {
    std::string cur = Sandbox + "\\cur";
    MakeTree(cur);
    WORKDIR wd(kWindow, Company.c_str());
    // The three values fail for different reasons: a control character, nothing behind the star,
    // and a second star that remains as part of the name once the first is taken off.
    for (std::string bad : {std::string("*") + Sandbox + "\\a\x02z", std::string("*"), std::string("**") + Sandbox}) {
        SetReg(WORKDIR_VALUE_DATADIR, cur);
        SetReg(WORKDIR_VALUE_PENDING, bad);
        STRING out;
        EXPECT_EQ(0, wd.GetWorkDir(kWindow, 0, &out, NULL, WORKDIR_TYPE_COMMONAPPDATA)) << bad;
        EXPECT_EQ(cur, Text(out));
        EXPECT_EQ("<absent>", Reg(WORKDIR_VALUE_PENDING)) << bad;
        EXPECT_TRUE(HasTree(cur));
    }
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(WorkDirTest, MoveCopiesTheWholeTreeAndDeletesTheOldOne) {
    std::string cur = Sandbox + "\\cur", next = Sandbox + "\\moved\\here";
    MakeTree(cur);
    // An existing file in the new folder is overwritten.
    Put(next + "\\ondel.cfg", "stale");
    Put(next + "\\other.txt", "stays");
    SetReg(WORKDIR_VALUE_DATADIR, cur);
    WORKDIR wd(kWindow, Company.c_str());
    ASSERT_EQ(1, wd.SetPending(next.c_str(), 1));
    EXPECT_EQ("*" + next, Reg(WORKDIR_VALUE_PENDING));

    STRING out, previous;
    EXPECT_EQ(1, wd.GetWorkDir(kWindow, 0, &out, &previous, WORKDIR_TYPE_COMMONAPPDATA));
    EXPECT_EQ(next, Text(out));
    EXPECT_EQ(cur, Text(previous));
    EXPECT_TRUE(HasTree(next));
    EXPECT_EQ("stays", Get(next + "\\other.txt"));
    EXPECT_FALSE(Exists(cur)) << "the old tree is deleted";
    EXPECT_EQ(next, Reg(WORKDIR_VALUE_DATADIR));
    EXPECT_EQ("<absent>", Reg(WORKDIR_VALUE_PENDING));
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(WorkDirTest, SiblingWithTheSameLeadingTextIsNoSubFolder) {
    for (const char *sibling : {"\\data2", "\\dataX\\sub", "\\DATA_new"}) {
        std::string cur = Sandbox + "\\data", next = Sandbox + sibling;
        // The move in the round before has deleted this folder, so it is built again for each
        // sibling.
        MakeTree(cur);
        SetReg(WORKDIR_VALUE_DATADIR, cur);
        SetReg(WORKDIR_VALUE_PENDING, "*" + next);
        WORKDIR wd(kWindow, Company.c_str());
        STRING out;
        // Comparing leading text alone would take data2 for a folder inside data and refuse the
        // move. The match must end at a separator or at the end of the path.
        EXPECT_EQ(1, wd.GetWorkDir(kWindow, 0, &out, NULL, WORKDIR_TYPE_COMMONAPPDATA)) << sibling;
        EXPECT_EQ(next, Text(out));
        EXPECT_TRUE(HasTree(next)) << sibling;
        EXPECT_FALSE(Exists(cur)) << sibling;
    }
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(WorkDirTest, NestedOrSameFoldersAreRefused) {
    std::string cur = Sandbox + "\\data\\cur";
    MakeTree(cur);
    // For a sandbox at Start\\sb_x this is sb_x\\data\\cur\\inner. It leads into the source
    // because the current folder is still Start.
    std::string relative = cur.substr(Start.size() + 1) + "\\inner"; // below the current folder
    const std::string targets[] = {
        cur + "\\inside",           // the destination inside the source
        cur + "\\a\\b",             // deeper inside
        cur + "\\.",                // the same folder
        cur + "\\..\\cur",          // the same folder
        Lower(cur) + "\\x\\..",     // the same folder in other case
        Sandbox + "\\data",         // the source inside the destination
        Sandbox,                    // the source deeper inside the destination
        relative,                   // inside, written relative to the current folder
    };
    WORKDIR wd(kWindow, Company.c_str());
    for (const std::string &target : targets) {
        gBoxes.clear();
        // A refusal deletes the pending value, so both values are set anew for each target.
        SetReg(WORKDIR_VALUE_DATADIR, cur);
        SetReg(WORKDIR_VALUE_PENDING, "*" + target);
        STRING out, previous("untouched");
        EXPECT_EQ(0, wd.GetWorkDir(kWindow, 0, &out, &previous, WORKDIR_TYPE_COMMONAPPDATA)) << target;
        EXPECT_EQ(cur, Text(out)) << target;
        EXPECT_EQ("untouched", Text(previous));
        EXPECT_EQ(cur, Reg(WORKDIR_VALUE_DATADIR)) << target;
        EXPECT_EQ("<absent>", Reg(WORKDIR_VALUE_PENDING)) << target;
        // Deleting the source after a copy into itself would take the copy along, and with the
        // same folder on both sides nothing would be left.
        EXPECT_TRUE(HasTree(cur)) << target;
        EXPECT_FALSE(Exists(cur + "\\inside")) << target;
        EXPECT_FALSE(Exists(cur + "\\a")) << target;
        EXPECT_FALSE(Exists(cur + "\\inner")) << target;
        ASSERT_EQ(1u, gBoxes.size()) << target;
        // The box shows the target as it was written, not the resolved path.
        EXPECT_EQ(cur + " -> \r\n" + target + kCopyFailed, gBoxes[0].Text);
        EXPECT_EQ(kTitle, gBoxes[0].Title);
        EXPECT_EQ((unsigned)(MB_OK | MB_ICONERROR), gBoxes[0].Style);
        EXPECT_EQ(kHandle, gBoxes[0].Owner);
    }
}

TEST_F(WorkDirTest, FailedOrIncompleteCopyKeepsTheSource) {
    struct {
        const char *what;
        // Puts the obstacle into the destination after the source tree is made and before the move
        // begins.
        void (*block)(const std::string &next);
    } cases[] = {
        {"a read-only file in the destination",
         [](const std::string &next) {
             Put(next + "\\calls\\recentcalls.inf", "read-only");
             SetFileAttributesA((next + "\\calls\\recentcalls.inf").c_str(), FILE_ATTRIBUTE_READONLY);
         }},
        {"a destination file that another program holds open",
         [](const std::string &next) {
             Put(next + "\\messages\\msg0001.wav", "locked");
             // Share mode 0 keeps others from opening the file as long as this handle is open, so
             // the copy can't write over it.
             gLocked = CreateFileA((next + "\\messages\\msg0001.wav").c_str(), GENERIC_READ, 0, NULL,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
             ASSERT_NE(INVALID_HANDLE_VALUE, gLocked);
         }},
        {"a file where a folder with files goes",
         [](const std::string &next) { Put(next + "\\calls", "blocks the folder"); }},
        {"a file where an empty folder goes", [](const std::string &next) { Put(next + "\\empty", "blocks"); }},
        {"a file as the destination", [](const std::string &next) { Put(next, "blocks everything"); }},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Fresh folders for each case, because a copy that failed halfway may have left files in
        // the destination.
        std::string cur = Sandbox + "\\cur" + std::to_string(n), next = Sandbox + "\\next" + std::to_string(n);
        n++;
        MakeTree(cur);
        c.block(next);
        // n has already been raised, so 1 means the first case, the one with the read-only file.
        if (n == 1 && WritableDespiteReadOnly(next + "\\calls\\recentcalls.inf")) {
            // Wine run by root writes read-only files; Windows refuses.
            printf("note: read-only files are writable here, case skipped: %s\n", c.what);
            continue;
        }
        SetReg(WORKDIR_VALUE_DATADIR, cur);
        SetReg(WORKDIR_VALUE_PENDING, "*" + next);
        gBoxes.clear();
        WORKDIR wd(kWindow, Company.c_str());
        STRING out;
        EXPECT_EQ(0, wd.GetWorkDir(kWindow, 0, &out, NULL, WORKDIR_TYPE_COMMONAPPDATA)) << c.what;
        EXPECT_EQ(cur, Text(out)) << c.what;
        // The rule behind these cases: the old folder is deleted only after a complete copy, so
        // one file or even an empty folder that can't be made is enough to keep it.
        EXPECT_TRUE(HasTree(cur)) << c.what;
        EXPECT_EQ(cur, Reg(WORKDIR_VALUE_DATADIR)) << c.what;
        EXPECT_EQ("<absent>", Reg(WORKDIR_VALUE_PENDING)) << c.what;
        EXPECT_EQ(1u, gBoxes.size()) << c.what;
        // A condition and not an ASSERT, so that the locked handle below is closed even when no
        // box came.
        if (!gBoxes.empty()) {
            EXPECT_EQ(cur + " -> \r\n" + next + kCopyFailed, gBoxes[0].Text) << c.what;
        }
        if (gLocked != INVALID_HANDLE_VALUE) {
            CloseHandle(gLocked);
            gLocked = INVALID_HANDLE_VALUE;
        }
    }
}

TEST_F(WorkDirTest, MoveOfAMissingSourceFolderIsRefused) {
    std::string next = Sandbox + "\\next";
    // Calls the move directly, without registry or boxes. A missing source must be noticed before
    // the destination is made.
    EXPECT_EQ(WORKDIR_MOVE_FAILED, WORKDIR::MoveData(FILENAME((Sandbox + "\\nothing").c_str()),
                                                     FILENAME(next.c_str()), "*.*"));
    EXPECT_FALSE(Exists(next));
}

// ---- the program folder --------------------------------------------------------------------------

TEST_F(WorkDirTest, FallbackFolderHoldingTheProgramIsCopiedButNeverDeleted) {
    // The frame has made the program folder the current folder; the default
    // folder cannot be made (a file stands in its place), so the work
    // folder is "." and a move of the data is pending.
    std::string prog = Sandbox + "\\prog", next = Sandbox + "\\data";
    MakeTree(prog);
    Put(prog + "\\ondel.exe", "MZ program");
    ARVEXAPP::SetProgramFolder(prog.c_str());
    // From here on the fallback folder "." means prog.
    ASSERT_TRUE(SetCurrentDirectoryA(prog.c_str()));
    std::string name = "Docs" + Company;
    std::string blocked = SystemPath(WORKDIR_TYPE_DOCUMENTS) + "\\" + name;
    // This entry is a file, not a folder; RemoveTree handles both.
    Cleanup.push_back(blocked);
    Put(blocked, "a file where the default folder would go");
    SetReg(WORKDIR_VALUE_PENDING, "*" + next);

    AssertRecorder rec;
    WORKDIR wd(kWindow, Company.c_str(), name.c_str());
    STRING out, previous;
    // Returns 1 because the data now live in the new folder, although the old one was kept.
    EXPECT_EQ(1, wd.GetWorkDir(kWindow, 0, &out, &previous, WORKDIR_TYPE_DOCUMENTS));
    EXPECT_EQ(1u, rec.CountOf("ok")) << "the default folder failed";
    EXPECT_EQ(1u, rec.Count());
    EXPECT_EQ(".", Text(previous));
    EXPECT_EQ(next, Text(out));
    EXPECT_TRUE(HasTree(next)) << "the data were copied";
    EXPECT_TRUE(HasTree(prog)) << "the program folder stays whole";
    EXPECT_EQ("MZ program", Get(prog + "\\ondel.exe"));
    EXPECT_EQ(next, Reg(WORKDIR_VALUE_DATADIR));
    EXPECT_EQ("<absent>", Reg(WORKDIR_VALUE_PENDING));
    ASSERT_EQ(1u, gBoxes.size());
    // An information box, not an error: the move counts as done and only the deletion was left
    // out.
    EXPECT_EQ((unsigned)(MB_OK | MB_ICONINFORMATION), gBoxes[0].Style);
    EXPECT_EQ(". -> \r\n" + next + ": the data were copied.\r\nThe old folder holds the program and was not deleted.",
              gBoxes[0].Text);
}

TEST_F(WorkDirTest, FolderContainingTheProgramIsNeverMoved) {
    std::string outer = Sandbox + "\\outer", prog = outer + "\\prog", next = Sandbox + "\\data";
    MakeTree(outer);
    Put(prog + "\\ondel.exe", "MZ program");
    ARVEXAPP::SetProgramFolder(prog.c_str());
    WORKDIR wd(kWindow, Company.c_str());
    // The same folder written in two ways; the second must be resolved before it shows that the
    // program lies inside it.
    for (const std::string &source : {outer, prog + "\\.."}) {
        gBoxes.clear();
        // WorkDirNew takes the source folder and the choice in the form of the pending value, so
        // the star asks for the move.
        EXPECT_EQ(0, wd.WorkDirNew(source.c_str(), ("*" + next).c_str(), "*.*")) << source;
        EXPECT_TRUE(HasTree(outer)) << source;
        EXPECT_EQ("MZ program", Get(prog + "\\ondel.exe"));
        EXPECT_FALSE(Exists(next)) << "refused before anything is copied";
        ASSERT_EQ(1u, gBoxes.size());
        EXPECT_EQ(source + " -> \r\n" + next + kCopyFailed, gBoxes[0].Text);
    }
}

TEST_F(WorkDirTest, ProtectedFolders) {
    std::string exe = ExeFolder();
    // For C:\\t\\bin these give the parent C:\\t, the last name bin and the drive C:, from which
    // other spellings of the same folders are built.
    std::string parent = exe.substr(0, exe.find_last_of('\\'));
    std::string last = exe.substr(exe.find_last_of('\\') + 1);
    std::string drive = exe.substr(0, 2);
    // Protection reaches upwards, not down: the program folder and the folders above it are
    // covered, but the sandbox, which lies below the current folder, is free.
    struct {
        std::string folder;
        int expected;
    } cases[] = {
        {exe, WORKDIR_PROTECT_PROGRAM},
        {Lower(exe), WORKDIR_PROTECT_PROGRAM},
        {parent + "\\" + last + "\\..\\" + last, WORKDIR_PROTECT_PROGRAM},
        {parent, WORKDIR_PROTECT_ANCESTOR},
        {exe + "\\..", WORKDIR_PROTECT_ANCESTOR},
        {drive + "\\", WORKDIR_PROTECT_ANCESTOR},
        {drive, WORKDIR_PROTECT_ANCESTOR},
        {"C:\\", WORKDIR_PROTECT_ANCESTOR},
        {"\\\\server\\share", WORKDIR_PROTECT_ANCESTOR},
        {".", WORKDIR_PROTECT_PROGRAM},                     // the current folder
        {Start, WORKDIR_PROTECT_PROGRAM},
        {"..", WORKDIR_PROTECT_ANCESTOR},
        {"", WORKDIR_PROTECT_ANCESTOR},
        {Sandbox, WORKDIR_PROTECT_NONE},
        {Sandbox + "\\not\\there", WORKDIR_PROTECT_NONE},
        {exe + "x", WORKDIR_PROTECT_NONE},                 // a sibling with the same leading text
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, WORKDIR::IsProtectedFolder(c.folder.c_str())) << c.folder;

    // The frame's program folder counts as well.
    std::string prog = Sandbox + "\\prog";
    MakeDirs(prog);
    // Changes the answer for the sandbox, which was free in the cases above and now contains the
    // program folder.
    ARVEXAPP::SetProgramFolder(prog.c_str());
    EXPECT_EQ(WORKDIR_PROTECT_PROGRAM, WORKDIR::IsProtectedFolder(prog.c_str()));
    EXPECT_EQ(WORKDIR_PROTECT_ANCESTOR, WORKDIR::IsProtectedFolder(Sandbox.c_str()));
}

// ---- choosing another folder ------------------------------------------------------------------------

TEST_F(WorkDirTest, StoredChoiceAsksWhetherToMove) {
    // The object's own window has no handle, so the handle recorded with the box must come from
    // the window given to StoreChoice.
    WORKDIR wd(kWindowWithoutHandle, Company.c_str());
    std::string chosen = Sandbox + "\\chosen";
    // IDNO comes last, so the value left in the registry is the chosen folder without a star. The
    // checks after the loop compare with that.
    for (int answer : {IDYES, IDNO}) {
        gBoxes.clear();
        gAnswer = answer;
        EXPECT_EQ(1, wd.StoreChoice(kWindow, chosen.c_str(), (Sandbox + "\\old").c_str()));
        EXPECT_EQ((answer == IDYES ? "*" : "") + chosen, Reg(WORKDIR_VALUE_PENDING));
        // First the question, then the notice. The notice gets the same recorded answer, which has
        // no effect on what was stored.
        ASSERT_EQ(2u, gBoxes.size());
        EXPECT_EQ("Move the data to the new folder as well?", gBoxes[0].Text);
        EXPECT_EQ(kTitle, gBoxes[0].Title);
        EXPECT_EQ((unsigned)(MB_YESNO | MB_ICONQUESTION), gBoxes[0].Style);
        EXPECT_EQ(kHandle, gBoxes[0].Owner);
        EXPECT_EQ("The new data folder applies at the next start.", gBoxes[1].Text);
        EXPECT_EQ((unsigned)(MB_OK | MB_ICONINFORMATION), gBoxes[1].Style);
    }
    EXPECT_FALSE(Exists(chosen)) << "nothing happens before the next start";

    // Unchanged or unusable choices store nothing and ask nothing.
    gBoxes.clear();
    // The old folder, the same in other case, no text, and a name with a character not allowed.
    // The earlier choice must survive all four.
    for (const std::string &same : {Sandbox + "\\old", Lower(Sandbox) + "\\OLD", std::string(""), std::string("a|b")}) {
        EXPECT_EQ(0, wd.StoreChoice(kWindow, same.c_str(), (Sandbox + "\\old").c_str())) << same;
        EXPECT_EQ(chosen, Reg(WORKDIR_VALUE_PENDING)) << same;
    }
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_EQ(0, wd.SetPending("", 0));
    EXPECT_EQ(0, wd.SetPending("x\ty", 1));
    EXPECT_EQ(chosen, Reg(WORKDIR_VALUE_PENDING));
}

TEST_F(WorkDirTest, DialogGoesThroughTheWindowingSeam) {
    WORKDIR wd(kWindow, Company.c_str());
    gDialogChoice = Sandbox + "\\viadialog";
    gAnswer = IDYES;
    EXPECT_EQ(1, wd.ChangeWorkDirDialog(kWindow));
    // The window passed here has no handle, so the dialog is expected to get the owner given to
    // the constructor.
    EXPECT_EQ(1, wd.ChangeWorkDirDialog(kWindowWithoutHandle));
    ASSERT_EQ(2u, gDialogParents.size());
    EXPECT_EQ(kWindow, gDialogParents[0]);
    EXPECT_EQ(kWindow, gDialogParents[1]) << "a window without a handle: the owner";
    // The star comes from the recorded IDYES, since the dialog's choice goes through StoreChoice
    // and its question.
    EXPECT_EQ("*" + gDialogChoice, Reg(WORKDIR_VALUE_PENDING));

    // Without the framework's dialog nothing opens.
    WORKDIR::SetWindowing(NULL);
    EXPECT_EQ(0, wd.ChangeWorkDirDialog(kWindow));
    EXPECT_EQ(2u, gDialogParents.size());
}

// ---- path texts ------------------------------------------------------------------------------------

TEST(WorkDirPaths, RelocatePathRewritesOnlyPathsInTheOldFolder) {
    // The old prefix is replaced and the rest kept as written: C:\\old\\calls.txt keeps
    // \\calls.txt behind D:\\New. The prefix matches without regard to case, but only up to a
    // separator, so C:\\Older stays.
    struct {
        const char *oldprefix, *newprefix, *path, *expected;
        int changed;
    } cases[] = {
        {"C:\\Old", "D:\\New", "C:\\old\\calls.txt", "D:\\New\\calls.txt", 1},
        {"C:\\Old", "D:\\New", "C:\\OLD\\messages\\m1.wav", "D:\\New\\messages\\m1.wav", 1},
        {"C:\\Old", "D:\\New", "C:\\Other\\calls.txt", "C:\\Other\\calls.txt", 0},
        {"C:\\Old", "D:\\New", "C:\\Older\\calls.txt", "C:\\Older\\calls.txt", 0},
        {"C:\\Old", "D:\\New", "C:\\Old.bak\\calls.txt", "C:\\Old.bak\\calls.txt", 0},
        {"C:\\Old", "D:\\New", "C:\\Old", "C:\\Old", 0},  // the folder itself is no path in it
        {"C:\\Old\\", "D:\\New\\", "C:\\Old\\calls.txt", "D:\\New\\calls.txt", 1},
        {"C:/Old", "D:\\New", "C:\\Old\\calls.txt", "D:\\New\\calls.txt", 1},
        {"C:\\", "D:\\New", "C:\\calls.txt", "D:\\New\\calls.txt", 1},
        {"C:", "D:\\New", "C:calls.txt", "C:calls.txt", 0},
        {"C:\\Old", "D:\\New", "calls.txt", "calls.txt", 0},
        {"C:\\Old", "D:\\New", "", "", 0},
        {"", "D:\\New", "C:\\Old\\calls.txt", "C:\\Old\\calls.txt", 0},
        {"C:\\Old", "", "C:\\Old\\calls.txt", "C:\\Old\\calls.txt", 0},
        {"\\\\srv\\share\\data", "E:\\d", "\\\\SRV\\share\\data\\x.sff", "E:\\d\\x.sff", 1},
    };
    for (const auto &c : cases) {
        STRING path(c.path);
        EXPECT_EQ(c.changed, WORKDIR::RelocatePath(c.oldprefix, c.newprefix, path))
            << c.oldprefix << " " << c.path;
        // Checked for unchanged paths as well, because the text is rewritten in place and a return
        // of 0 must mean it was not touched.
        EXPECT_EQ(c.expected, Text(path)) << c.oldprefix << " " << c.path;
    }
}

TEST(WorkDirPaths, FullFolderPathResolvesMissingPartsAndDots) {
    std::string cwd = CurrentFolder();
    // A bare drive means its root, not the current folder on that drive, and parent steps above
    // the root stay at the root. The folders need not exist.
    struct {
        std::string path, expected;
    } cases[] = {
        {"C:", "C:\\"},
        {"C:\\", "C:\\"},
        {"C:\\x\\..\\y", "C:\\y"},
        {"C:\\x\\.\\y\\\\z\\", "C:\\x\\y\\z"},
        {"C:\\..\\..", "C:\\"},
        {"C:/x/y", "C:\\x\\y"},
        {".", cwd},
        {"not\\there", cwd + "\\not\\there"},
        {"not\\..\\there", cwd + "\\there"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Lower(c.expected), Lower(Text(WORKDIR::FullFolderPath(c.path.c_str())))) << c.path;
}

TEST(WorkDirPaths, SameOrInsideComparesWholeFolderNames) {
    struct {
        const char *folder, *path;
        int expected;
    } cases[] = {
        {"C:\\Data", "C:\\data", 1},
        {"C:\\Data\\", "C:\\DATA", 1},
        {"C:\\Data", "C:\\Data\\sub", 2},
        {"C:\\Data", "C:\\Data\\sub\\deeper", 2},
        {"C:\\Data", "C:\\Database", 0},
        {"C:\\Data", "C:\\Dat", 0},
        {"C:\\Data\\sub", "C:\\Data", 0},
        {"C:\\", "C:\\x", 2},
        {"", "C:\\x", 0},
        {"C:\\x", "", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, WORKDIR::IsSameOrInside(c.folder, c.path)) << c.folder << " " << c.path;
}

TEST(WorkDirPaths, UsableFolderTexts) {
    // 259 characters is the longest text that fits MAX_PATH with its terminating zero, so 260 is
    // refused. A colon is accepted only behind a drive letter.
    struct {
        std::string text;
        int expected;
    } cases[] = {
        {"C:\\Data", 1},
        {"relative\\data", 1},
        {"\\\\server\\share\\data", 1},
        {"C:\\Programme (x86)\\Ondel Daten", 1},
        {std::string(259, 'a'), 1},
        {std::string(260, 'a'), 0},
        {"", 0},
        {"C:\\a*b", 0},
        {"C:\\a?b", 0},
        {"C:\\a\"b", 0},
        {"C:\\a<b", 0},
        {"C:\\a>b", 0},
        {"C:\\a|b", 0},
        {"C:\\a\tb", 0},
        {"C:\\a\nb", 0},
        {"C:\\a:b", 0},
        {"1:\\a", 0},
        {std::string("C:\\a\0b", 6), 0},
    };
    for (const auto &c : cases) {
        STRING text;
        // Passing the length keeps the embedded zero byte of the last case. Built from a plain C
        // string, that text would end at C:\\a and be usable.
        text.Make((int)c.text.size(), c.text.data());
        EXPECT_EQ(c.expected, WORKDIR::IsUsableFolderText(text)) << c.text;
    }
    EXPECT_EQ(0, WORKDIR::IsUsableFolderText(STRING()));
}
