// On Windows: programs started with their exit codes, the shell's "open"
// with a wait, shell links and Internet shortcuts read back through the
// system, registry DWORD values and key deletion checked with reg.exe, shared
// memory between two processes, the process priority class, privileges,
// unshared file opening, OEM text on the clipboard and the rotating resource
// texts.
//
// The programs started are argv_helper.exe (tests/merrow/base/argv_helper.cpp),
// which reports how it ran into a file and exits with the code it is given.
// Registry keys are made below HKEY_CURRENT_USER\Software\OndelTestKeys66;
// files in the test's own working folder.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "winprobe.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"

namespace {

// GetCurrentDirectoryA returns the length without the closing zero, so exactly n characters make
// up the result.
std::string CurrentFolder() {
    char path[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(sizeof(path), path);
    return std::string(path, n);
}

// Turns the path given by the build into one that Windows calls accept. "/build/argv_helper.exe"
// first becomes "\build\argv_helper.exe" and then "Z:\build\argv_helper.exe", Z: being the drive
// where Wine shows the Unix root by default. A path that already has a drive letter only gets its
// slashes changed.
std::string BuiltHelper() {
    std::string path = ONDEL_ARGV_HELPER;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    if (!path.empty() && path[0] == '\\')
        path = "Z:" + path;
    return path;
}

// The helper's report: key=value lines; argv lines in order.
struct REPORT {
    std::map<std::string, std::string> Values;
    std::vector<std::string> Argv;
    // A key that was not reported gives an empty text, so a comparison in a test fails with a
    // message instead of throwing.
    std::string Get(const std::string &key) const {
        auto it = Values.find(key);
        return it == Values.end() ? std::string() : it->second;
    }
};

// Tries to open the report until it succeeds or timeoutms has passed. The first try comes before
// the clock is looked at, so a time-out of 0 still finds a file that is already there; the tests
// use that to prove that a call waited for the program. Entries are added to *report, so each call
// needs a fresh REPORT.
bool ReadReport(const std::string &path, int timeoutms, REPORT *report) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
    for (;;) {
        std::ifstream f(path, std::ios::binary);
        if (f) {
            std::string line;
            while (std::getline(f, line)) {
                size_t eq = line.find('=');
                if (eq == std::string::npos)
                    continue;
                // Splits at the first "=" only, so a value may hold more of them: "argv=a=b" gives
                // the key "argv" and the value "a=b".
                std::string key = line.substr(0, eq), value = line.substr(eq + 1);
                if (key == "argv")
                    report->Argv.push_back(value);
                else
                    report->Values[key] = value;
            }
            return true;
        }
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(20);
    }
}

// Runs a copy of the helper program from the working folder. The orders for a run travel in
// environment variables, which the started program inherits, so Next has to be called before the
// program is started; ReadReport on Out then tells what happened.
class Helper : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = CurrentFolder();
        Program = Folder + "\\argv_helper.exe";
        // FALSE lets the copy replace one left by an earlier run.
        ASSERT_TRUE(CopyFileA(BuiltHelper().c_str(), Program.c_str(), FALSE)) << BuiltHelper();
    }
    // A fresh report file; the helper exits with code after sleepms.
    void Next(int code, int sleepms = 0) {
        // The counter is shared by all tests of the fixture, so each run has its own report file.
        // A helper that is still running after a time-out cannot write into the report of the next
        // one.
        static int run = 0;
        Out = Folder + "\\extra_report" + std::to_string(++run) + ".txt";
        // A report left by an earlier run of the tests would otherwise be read as proof that the
        // program had run.
        DeleteFileA(Out.c_str());
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_OUT", Out.c_str());
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_EXIT", std::to_string(code).c_str());
        // NULL removes the variable, so the sleep asked for by one test does not carry over to the
        // next.
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_SLEEP", sleepms ? std::to_string(sleepms).c_str() : NULL);
        // These are cleared as well, since the environment belongs to the whole process. A test
        // that needs one of them has to set it after calling Next.
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_SHARED", NULL);
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_MARKER", NULL);
        SetEnvironmentVariableA("ONDEL_ARGV_HELPER_LOG", NULL);
    }
    static std::string Folder, Program;
    std::string Out;
};
std::string Helper::Folder, Helper::Program;

} // namespace

// ---- programs ---------------------------------------------------------------------------------

TEST_F(Helper, StartProgramExitCodeGivesTheCodeOrOneWhenNotStarted) {
    // 300 does not fit into a byte: cut to eight bits it would come back as 44, so it shows that
    // the whole exit code is passed on.
    const int codes[] = {0, 7, 300};
    for (int code : codes) {
        Next(code);
        // The quoted argument line must reach the program as two arguments, "a" and "b c", with
        // the program's path in front of them.
        EXPECT_EQ(code, OSYS::StartProgramExitCode(Program.c_str(), "a \"b c\"", Folder.c_str(), OSYS_START_HIDDEN));
        REPORT r;
        ASSERT_TRUE(ReadReport(Out, 0, &r)) << "the call returned before the program ended";
        EXPECT_EQ(std::vector<std::string>({Program, "a", "b c"}), r.Argv);
        EXPECT_EQ("0", r.Get("show")) << "hidden";
    }
    // A helper that did run would now give 0, so the 1 expected below can only stand for a program
    // that was not started.
    Next(0);
    std::string missing = Folder + "\\no such program.exe";
    EXPECT_EQ(1, OSYS::StartProgramExitCode(missing.c_str(), NULL, NULL, 0));
}

TEST_F(Helper, ShellExecuteRunSyncEndsInTimeOrTimesOut) {
    Next(5);
    int code = -1;
    // The 30 seconds are an upper limit. The return value says whether the program ended in time;
    // its exit code comes back separately through the pointer.
    EXPECT_EQ(1, OSYS::ShellExecuteRunSync(NULL, Program.c_str(), "x y", Folder.c_str(), 30000, &code));
    EXPECT_EQ(5, code);
    REPORT r;
    ASSERT_TRUE(ReadReport(Out, 0, &r)) << "the call returned before the program ended";
    // Only the arguments are compared. The first entry is the program's own name, and begin() + 1
    // relies on the report having it.
    EXPECT_EQ(std::vector<std::string>({"x", "y"}), std::vector<std::string>(r.Argv.begin() + 1, r.Argv.end()));
    EXPECT_TRUE(SamePath(Folder, r.Get("cwd"))) << r.Get("cwd");

    // An exit code of 0 is given too.
    Next(0);
    // Set back to -1 so that the 0 expected below must have been written by the call.
    code = -1;
    EXPECT_EQ(1, OSYS::ShellExecuteRunSync(NULL, Program.c_str(), NULL, NULL, -1, &code));
    EXPECT_EQ(0, code);

    // Still running at the time-out: FALSE, the code untouched, the program left running.
    Next(9, 1500);
    code = -1;
    // The helper sleeps for 1500 ms and the call may wait for 50. Returning in less than 1400 ms
    // shows that the call gave up at its time-out and did not sit out the program's sleep.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, OSYS::ShellExecuteRunSync(NULL, Program.c_str(), NULL, NULL, 50, &code));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    EXPECT_EQ(-1, code);
    REPORT late;
    EXPECT_TRUE(ReadReport(Out, 20000, &late)) << "the program was ended, not left running";

    std::string missing = Folder + "\\no such program.exe";
    // A missing program and a NULL name give 0, the same answer as a time-out, so the return value
    // alone does not tell these cases apart.
    EXPECT_EQ(0, OSYS::ShellExecuteRunSync(NULL, missing.c_str(), NULL, NULL, 1000, &code));
    EXPECT_EQ(0, OSYS::ShellExecuteRunSync(NULL, NULL, NULL, NULL, 1000, &code));
}

// ---- registry ------------------------------------------------------------------------------------

namespace {

const char kTestKey[] = "Software\\OndelTestKeys66";

// reg.exe's answer: 0 when the key exists.
int RegQuery(const std::string &key) {
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof(system));
    // Both the program and the key are quoted, so blanks in either do not split them into several
    // arguments.
    std::string cmd = "\"" + std::string(system) + "\\reg.exe\" query \"HKCU\\" + key + "\"";
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    // The child can only write to this handle if the handle is inheritable and CreateProcessA is
    // called with inheritance on, as it is below. Together they keep the output of reg.exe out of
    // the test log.
    SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    si.hStdOutput = nul;
    si.hStdError = nul;
    si.hStdInput = NULL;
    PROCESS_INFORMATION pi;
    // CreateProcessA takes the command line as a writable buffer, hence &cmd[0] and not c_str().
    if (!CreateProcessA(NULL, &cmd[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        CloseHandle(nul);
        return -1;
    }
    WaitForSingleObject(pi.hProcess, 60000);
    // 99 remains if the exit code cannot be read, so such a failure is not mistaken for 0, which
    // means that the key exists.
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(nul);
    return (int)code;
}

// Creates the key with all missing keys above it, or opens it if it is there, and puts one value
// into it. An ASSERT in here leaves only this function, not the test that called it.
void MakeKey(const std::string &path) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                                             NULL));
    // The size of a REG_SZ value includes the closing zero: "x" takes 2 bytes.
    RegSetValueExA(key, "v", 0, REG_SZ, (const BYTE *)"x", 2);
    RegCloseKey(key);
}

} // namespace

TEST(Registry, DeleteKeyWithAndWithoutSubkeys) {
    std::string base = kTestKey;
    // Clears what an aborted run may have left. The result is ignored, as normally there is
    // nothing to delete.
    RegDeleteTreeA(HKEY_CURRENT_USER, base.c_str());
    MakeKey(base + "\\Plain");
    // Tree gets two branches, one of them two levels deep, so deleting it has to cope with
    // siblings as well as with nested keys.
    MakeKey(base + "\\Tree\\Sub\\Deeper");
    MakeKey(base + "\\Tree\\Other");
    // If reg.exe could not see the keys at all, every later check that a key is gone would pass
    // for the wrong reason.
    ASSERT_EQ(0, RegQuery(base + "\\Tree\\Sub\\Deeper")) << "reg.exe cannot see the keys";

    REGISTRY reg(HKEY_CURRENT_USER, kTestKey, NULL, REGISTRY_CREATE);
    ASSERT_TRUE(reg.hKey != NULL);
    EXPECT_EQ(0, reg.DeleteKey("Tree", 0)) << "a key with subkeys stays without the flag";
    // The refused deletion must not have removed part of the tree either, so the deepest key is
    // looked up.
    EXPECT_EQ(0, RegQuery(base + "\\Tree\\Sub\\Deeper"));
    EXPECT_EQ(1, reg.DeleteKey("Tree", 1));
    EXPECT_NE(0, RegQuery(base + "\\Tree"));
    EXPECT_EQ(1, reg.DeleteKey("Plain", 0));
    EXPECT_NE(0, RegQuery(base + "\\Plain"));
    EXPECT_EQ(0, reg.DeleteKey("Plain", 1)) << "gone already";
    MakeKey(base + "\\Deep\\Down");
    EXPECT_EQ(1, reg.DeleteKey("Deep\\Down", 0)) << "a path below the key";
    // Only the last part of the path is deleted; the key above it stays.
    EXPECT_EQ(0, RegQuery(base + "\\Deep"));
    EXPECT_NE(0, RegQuery(base + "\\Deep\\Down"));
    // Never the key itself.
    EXPECT_EQ(0, reg.DeleteKey("", 1));
    EXPECT_EQ(0, reg.DeleteKey(NULL, 1));
    // RegDeleteTree takes a NULL name to mean everything below the open key, so empty and NULL
    // names are cases of their own for DeleteKey.
    EXPECT_EQ(0, RegQuery(base));
    // Opening for reading does not create the missing key, so this object has no open key and
    // DeleteKey has to answer 0.
    REGISTRY none(HKEY_CURRENT_USER, "Software\\OndelTestKeys66\\Missing", NULL, REGISTRY_READ);
    EXPECT_EQ(0, none.DeleteKey("x", 1));
    reg.Close();
    RegDeleteTreeA(HKEY_CURRENT_USER, base.c_str());
}

TEST(Registry, WriteDwordStoresARegDword) {
    REGISTRY reg(HKEY_CURRENT_USER, kTestKey, "Dwords", REGISTRY_CREATE);
    ASSERT_TRUE(reg.hKey != NULL);
    // The four bytes of 0x12345678 all differ, so a wrong byte order would show, and 0xFFFFFFFF
    // covers the upper end of the range.
    const unsigned long values[] = {0, 1, 0x12345678UL, 0xFFFFFFFFUL};
    for (unsigned long v : values) {
        EXPECT_EQ(1, reg.WriteDword("Count", v));
        // size goes in as the room in data and comes back as the stored length. The value is read
        // with the plain system call, so type and length are checked apart from the class.
        DWORD type = 0, data = 0, size = sizeof(data);
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA((HKEY)reg.hKey, "Count", NULL, &type, (BYTE *)&data, &size));
        EXPECT_EQ((DWORD)REG_DWORD, type);
        EXPECT_EQ(4u, size);
        EXPECT_EQ((DWORD)v, data);
    }
    reg.Close();
    EXPECT_EQ(0, reg.WriteDword("Count", 1)) << "no key";
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
}

// ---- shortcuts -----------------------------------------------------------------------------------

namespace {

// IconIndex starts with a number that no case uses, so an index that was never read cannot match
// by accident.
struct LINKREAD {
    std::string Path, Arguments, Folder, Description, IconFile;
    int IconIndex = -99;
};

// Loads the link file through the shell's own COM object, so the check does not depend on the code
// that wrote it. Returns false if the object cannot be made or the file cannot be loaded;
// otherwise the fields hold what the getters delivered.
bool ReadLink(const std::string &file, LINKREAD *out) {
    CoInitialize(NULL);
    bool ok = false;
    IShellLinkA *link = NULL;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void **)&link))) {
        IPersistFile *pf = NULL;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void **)&pf))) {
            // IPersistFile takes wide names only, although the link itself is used through its
            // ANSI interface. The length of -1 converts the closing zero too.
            WCHAR wide[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
            if (SUCCEEDED(pf->Load(wide, STGM_READ))) {
                char buffer[MAX_PATH * 2];
                // The buffer is emptied before each getter. One that writes nothing then leaves an
                // empty text and not the text of the field before it.
                buffer[0] = 0;
                link->GetPath(buffer, sizeof(buffer), NULL, SLGP_RAWPATH);
                out->Path = buffer;
                buffer[0] = 0;
                link->GetArguments(buffer, sizeof(buffer));
                out->Arguments = buffer;
                buffer[0] = 0;
                link->GetWorkingDirectory(buffer, sizeof(buffer));
                out->Folder = buffer;
                buffer[0] = 0;
                link->GetDescription(buffer, sizeof(buffer));
                out->Description = buffer;
                buffer[0] = 0;
                int index = -99;
                link->GetIconLocation(buffer, sizeof(buffer), &index);
                out->IconFile = buffer;
                out->IconIndex = index;
                ok = true;
            }
            // Each interface pointer holds its own reference, so both are released, and that must
            // happen before CoUninitialize.
            pf->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return ok;
}

} // namespace

TEST(Shortcuts, LinksAreSavedAndReadBackThroughTheShell) {
    std::string folder = CurrentFolder() + "\\links";
    CreateDirectoryA(folder.c_str(), NULL);
    std::string target = folder + "\\target.exe";
    WriteText(target, "MZ");
    std::string icon = folder + "\\icons.dll";
    WriteText(icon, "MZ");
    struct CASE {
        std::string Name;        // as given
        std::string File;        // as saved
        const char *Arguments;
        const char *WorkFolder;  // NULL: the target's folder
        const char *Description;
        const char *Icon;
        int Index;
    };
    // The cases keep plain pointers into work and icon, so these strings have to live as long as
    // the table.
    std::string work = CurrentFolder();
    // The table covers the ending: a name without one gets ".LNK", a trailing dot is not doubled
    // ("Setup." becomes "Setup.LNK"), and an existing ".lnk" stays as written.
    const CASE cases[] = {
        {folder + "\\Ondel", folder + "\\Ondel.LNK", "/service -x", work.c_str(), "The program", icon.c_str(), 3},
        {folder + "\\Setup.", folder + "\\Setup.LNK", NULL, NULL, "Trailing dot", icon.c_str(), 0},
        {folder + "\\Kept.lnk", folder + "\\Kept.lnk", "", NULL, NULL, icon.c_str(), -1},
        {folder + "\\NoIcon", folder + "\\NoIcon.LNK", "a", NULL, "", "", 2},
    };
    for (const CASE &c : cases) {
        // With the old file gone, the file found after the call must come from this call.
        DeleteFileA(c.File.c_str());
        ASSERT_EQ(1, OSYS::CreateShortcut(c.Name.c_str(), target.c_str(), c.Arguments, c.WorkFolder, c.Description,
                                          c.Icon, c.Index))
            << c.Name;
        ASSERT_EQ(INVALID_FILE_ATTRIBUTES == GetFileAttributesA(c.File.c_str()), false) << c.File;
        LINKREAD r;
        ASSERT_TRUE(ReadLink(c.File, &r)) << c.File;
        EXPECT_TRUE(SamePath(target, r.Path)) << r.Path;
        EXPECT_EQ(c.Arguments ? c.Arguments : "", r.Arguments);
        EXPECT_TRUE(SamePath(c.WorkFolder ? c.WorkFolder : folder, r.Folder)) << r.Folder;
        EXPECT_EQ(c.Description ? c.Description : "", r.Description);
        // An icon is stored only with a file name and an index of 0 or more. Index -1 in
        // "Kept.lnk" and the empty name in "NoIcon" therefore both read back as no icon.
        if (c.Icon && c.Icon[0] && c.Index >= 0) {
            EXPECT_TRUE(SamePath(c.Icon, r.IconFile)) << r.IconFile;
            EXPECT_EQ(c.Index, r.IconIndex);
        } else {
            EXPECT_EQ("", r.IconFile) << c.Name;
        }
    }
    // The name only ever gets one ending.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\Kept.lnk.LNK").c_str()));
}

TEST(Shortcuts, UrlShortcutsAreIniFilesWithTheAddress) {
    std::string folder = CurrentFolder() + "\\links";
    CreateDirectoryA(folder.c_str(), NULL);
    struct CASE {
        const char *Name;
        const char *Address;
        const char *Url;
    };
    const CASE cases[] = {
        {"Home.URL", "http://www.example.com/ondel/", "http://www.example.com/ondel/"},
        {"lower.url", "https://example.org/a?b=c", "https://example.org/a?b=c"},
        {"Guess.URL", "www.example.com", "http://www.example.com"},
        {"Ftp.URL", "ftp.example.com/pub", "ftp://ftp.example.com/pub"},
    };
    for (const CASE &c : cases) {
        std::string file = folder + "\\" + c.Name;
        DeleteFileA(file.c_str());
        EXPECT_EQ(1, OSYS::CreateUrlShortcut(file.c_str(), c.Address)) << c.Name;
        std::string text = ReadText(file);
        EXPECT_NE(std::string::npos, text.find("[InternetShortcut]")) << text;
        char url[512];
        // The full path matters here, because a bare file name would be looked for in the Windows
        // folder.
        GetPrivateProfileStringA("InternetShortcut", "URL", "", url, sizeof(url), file.c_str());
        // The shell may end a bare host with "/".
        std::string got = url;
        if (got.size() == strlen(c.Url) + 1 && got.back() == '/')
            got.pop_back();
        EXPECT_EQ(std::string(c.Url), got) << c.Name;
    }
    // Created after the loop, so it counts only what the wrong ending reports.
    AssertRecorder recorder;
    std::string wrong = folder + "\\Home.lnk";
    DeleteFileA(wrong.c_str());
    EXPECT_EQ(0, OSYS::CreateUrlShortcut(wrong.c_str(), "http://example.com/"));
    EXPECT_EQ(1u, recorder.CountOf("STRING(lnkfile).Right(4)==\".URL\""));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(wrong.c_str()));
}

// ---- shared memory -----------------------------------------------------------------------------

TEST_F(Helper, SharedMemoryIsSharedAndGuardedBetweenTwoProcesses) {
    // The order of steps is the test: this process takes the lock, starts the child, waits for its
    // marker, writes the final text and only then unlocks. A child that ignored the lock could
    // read "parent" instead of "parent done".
    SHAREDMEMORY memory("OT66A", 64);
    ASSERT_TRUE(memory.pMutex != NULL);
    void *p = NULL;
    ASSERT_EQ(1, memory.Lock(&p, 1000));
    ASSERT_TRUE(p != NULL);
    strcpy((char *)p, "parent");

    // Next clears the shared-memory variables, so it has to come before they are set.
    Next(0);
    std::string marker = Folder + "\\shared_marker";
    DeleteFileA(marker.c_str());
    // Both processes meet through this name, so it must be the one given to memory above.
    SetEnvironmentVariableA("ONDEL_ARGV_HELPER_SHARED", "OT66A");
    SetEnvironmentVariableA("ONDEL_ARGV_HELPER_MARKER", marker.c_str());
    OSYSPROCESSINFO pi;
    ASSERT_EQ(1, OSYS::StartProgram(Program.c_str(), NULL, NULL, NULL, 0, &pi, NULL));
    // The child has its mapping and goes for the lock, which this process holds.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES && std::chrono::steady_clock::now() < end)
        Sleep(10);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(marker.c_str()));
    strcpy((char *)p, "parent done");
    EXPECT_EQ(1, memory.Unlock(p));

    // This wait must follow the Unlock. The child needs the lock to finish, so waiting for it
    // while still holding the lock would block both.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject((HANDLE)pi.hProcess, 30000));
    CloseHandle((HANDLE)pi.hProcess);
    CloseHandle((HANDLE)pi.hThread);
    REPORT r;
    ASSERT_TRUE(ReadReport(Out, 0, &r));
    EXPECT_EQ("1", r.Get("sharedlock"));
    EXPECT_EQ("parent done", r.Get("shared")) << "the child read while this process held the lock";

    // Getting the lock again shows that the child let go of it, and the text shows that the
    // child's write arrived in this process.
    ASSERT_EQ(1, memory.Lock(&p, 1000));
    EXPECT_STREQ("child", (const char *)p);
    EXPECT_EQ(1, memory.Unlock(p));
}

TEST(SharedMemory, LockTimesOutWhileAnotherThreadHoldsIt) {
    SHAREDMEMORY memory("OT66B", 16);
    void *p = NULL;
    // A time-out of 0 only tries and does not wait.
    ASSERT_EQ(1, memory.Lock(&p, 0));
    // The guard is recursive for its owner.
    void *again = NULL;
    EXPECT_EQ(1, memory.Lock(&again, 0));
    EXPECT_EQ(p, again);
    // Undoes the second Lock only. This thread still owns the guard, which the attempt from the
    // other thread below depends on.
    memory.Unlock(again);
    int result = -1;
    // Starts as a pointer that is not NULL, to show that a failed Lock clears it.
    void *other = (void *)1;
    // A second thread is needed because the owner would get the guard again at once. Joining
    // before the checks makes result and other readable without a lock.
    std::thread t([&] { result = memory.Lock(&other, 50); });
    t.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(nullptr, other);
    memory.Unlock(p);
    // Lock and Unlock sit in the same thread, as a mutex can only be released by the thread that
    // owns it.
    std::thread u([&] {
        result = memory.Lock(&other, 1000);
        if (result)
            memory.Unlock(other);
    });
    u.join();
    EXPECT_EQ(1, result);
    EXPECT_EQ(p, other);
}

TEST(SharedMemory, LongNamesAndForeignPointersAreReported) {
    AssertRecorder recorder;
    {
        // Seven characters are one too many. The name is reported, yet the object goes on working.
        SHAREDMEMORY memory("TOOLONG", 16);
        EXPECT_EQ(1u, recorder.CountOf("strlen(name)<=6"));
        void *p = NULL;
        ASSERT_EQ(1, memory.Lock(&p, 0));
        // A pointer that did not come from Lock is reported, raising the count from 1 to 2; Unlock
        // with the right pointer adds nothing.
        char foreign[4];
        EXPECT_EQ(1, memory.Unlock(foreign));
        EXPECT_EQ(2u, recorder.Count());
        EXPECT_EQ(1, memory.Unlock(p));
        EXPECT_EQ(2u, recorder.Count());
    }
}

// ---- priority and privileges -------------------------------------------------------------------

TEST(Process, PriorityClassIsRaisedAndRestored) {
    HANDLE self = GetCurrentProcess();
    // The later checks compare with this class, so the test stops if it cannot be set.
    ASSERT_TRUE(SetPriorityClass(self, NORMAL_PRIORITY_CLASS));
    {
        // The inner blocks matter: the class is put back when the object goes out of scope, before
        // the check that follows each block.
        RAISEPROCESSPRIORITY raise(HIGH_PRIORITY_CLASS);
        EXPECT_EQ(1, raise.RaiseOk);
        EXPECT_EQ((int)NORMAL_PRIORITY_CLASS, raise.origclass);
        EXPECT_EQ((DWORD)HIGH_PRIORITY_CLASS, GetPriorityClass(self));
    }
    EXPECT_EQ((DWORD)NORMAL_PRIORITY_CLASS, GetPriorityClass(self));
    {
        // The second argument names the class to set at the end, so the process finishes at
        // BELOW_NORMAL and not at the NORMAL it came from.
        RAISEPROCESSPRIORITY raise(ABOVE_NORMAL_PRIORITY_CLASS, BELOW_NORMAL_PRIORITY_CLASS);
        EXPECT_EQ((DWORD)ABOVE_NORMAL_PRIORITY_CLASS, GetPriorityClass(self));
    }
    EXPECT_EQ((DWORD)BELOW_NORMAL_PRIORITY_CLASS, GetPriorityClass(self));
    {
        // A class the system refuses: nothing to restore.
        RAISEPROCESSPRIORITY raise(0x12345);
        EXPECT_EQ(0, raise.RaiseOk);
        // The class is changed while the object still lives. If it restored anything after its
        // failed raise, IDLE would not survive the block.
        SetPriorityClass(self, IDLE_PRIORITY_CLASS);
    }
    EXPECT_EQ((DWORD)IDLE_PRIORITY_CLASS, GetPriorityClass(self));
    SetPriorityClass(self, NORMAL_PRIORITY_CLASS);
}

namespace {
// 1 when the privilege is enabled in the process token.
int PrivilegeEnabled(const char *name) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return -1;
    LUID luid;
    LookupPrivilegeValueA(NULL, name, &luid);
    char buffer[4096];
    DWORD size = 0;
    int enabled = -1;
    // The list is a 4-byte count followed by entries of 12 bytes, so the buffer has room for 341
    // privileges.
    if (GetTokenInformation(token, TokenPrivileges, buffer, sizeof(buffer), &size)) {
        TOKEN_PRIVILEGES *tp = (TOKEN_PRIVILEGES *)buffer;
        for (DWORD i = 0; i < tp->PrivilegeCount; i++)
            if (tp->Privileges[i].Luid.LowPart == luid.LowPart && tp->Privileges[i].Luid.HighPart == luid.HighPart)
                enabled = (tp->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) ? 1 : 0;
    }
    CloseHandle(token);
    return enabled;
}
} // namespace

TEST(Process, PrivilegeIsEnabledAndGivenBack) {
    const char *name = "SeShutdownPrivilege";
    // Windows can only enable a privilege that the token already holds, so without it there is
    // nothing to test.
    int before = PrivilegeEnabled(name);
    ASSERT_NE(-1, before) << "the token has no such privilege";
    {
        GETPRIVILEGE privilege(name);
        EXPECT_EQ(1, privilege.Ok);
        EXPECT_EQ(1, PrivilegeEnabled(name));
    }
    EXPECT_EQ(0, PrivilegeEnabled(name)) << "given back";
    AssertRecorder recorder;
    GETPRIVILEGE unknown("SeNoSuchThingPrivilege");
    EXPECT_EQ(0, unknown.Ok);
    EXPECT_EQ(1u, recorder.CountOf("ok"));
}

// ---- unshared opening -------------------------------------------------------------------------------

TEST(Files, CreateFileModesOpenWithoutSharing) {
    // Reads and Writes say what the opened handle has to allow; for a mode that does not open they
    // are not looked at.
    struct CASE {
        const char *Mode;
        bool Exists;          // the file exists before
        bool Opens;
        bool Reads, Writes;
        const char *Assertion; // reported condition, or NULL
    };
    // The modes differ from those of fopen: "w" does not empty an existing file, and "r+" creates
    // a missing one.
    const CASE cases[] = {
        {"r", false, false, false, false, NULL},
        {"r", true, true, true, false, NULL},
        {"rb", true, true, true, false, NULL},
        {"w", false, true, false, true, NULL},
        {"w", true, true, false, true, NULL},
        {"wb+", true, true, true, true, NULL},
        {"r+", true, true, true, true, NULL},
        {"r+", false, true, true, true, NULL},
        {"a", true, false, false, false, "m[0]=='r' || m[0]=='w'"},
        {"x", true, false, false, false, "m[0]=='r' || m[0]=='w'"},
    };
    std::string path = CurrentFolder() + "\\unshared.bin";
    FILENAME f;
    f = path.c_str();
    for (const CASE &c : cases) {
        DeleteFileA(path.c_str());
        if (c.Exists)
            WriteText(path, "abc");
        // A new recorder for each case keeps the counts from adding up over the table.
        AssertRecorder recorder;
        void *h = f.CreateFile(c.Mode);
        EXPECT_EQ(c.Opens, h != NULL) << c.Mode;
        if (c.Assertion) {
            EXPECT_EQ(1u, recorder.CountOf(c.Assertion)) << c.Mode;
            if (std::string(c.Mode) == "a") {
                EXPECT_EQ(1u, recorder.CountOf("m[0]!='a'"));
            }
        } else {
            EXPECT_EQ(0u, recorder.Count()) << c.Mode;
        }
        if (!h) {
            // A refused open must neither create the file nor remove it.
            EXPECT_EQ(c.Exists, GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) << c.Mode;
            continue;
        }
        // Nobody else opens it, for reading or writing.
        HANDLE second = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    NULL, OPEN_EXISTING, 0, NULL);
        EXPECT_EQ(INVALID_HANDLE_VALUE, second) << c.Mode;
        EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError()) << c.Mode;
        if (second != INVALID_HANDLE_VALUE)
            CloseHandle(second);
        char byte = 0;
        DWORD n = 0;
        BOOL read = ReadFile((HANDLE)h, &byte, 1, &n, NULL);
        // Reading a newly created file succeeds with 0 bytes, so n == 1 is asked only where the
        // file had content.
        EXPECT_EQ(c.Reads, read && (n == 1 || !c.Exists)) << c.Mode;
        // The read may have moved the position by one. Without going back, "abc" would end as
        // "aZc" and not as "Zbc".
        SetFilePointer((HANDLE)h, 0, NULL, FILE_BEGIN);
        BOOL wrote = WriteFile((HANDLE)h, "Z", 1, &n, NULL);
        EXPECT_EQ(c.Writes, wrote && n == 1) << c.Mode;
        // Must come before ReadText, which could not open the file while this handle keeps it
        // unshared.
        FILENAME::CloseFile(h);
        // Opening keeps what the file held.
        std::string content = ReadText(path);
        if (c.Exists)
            EXPECT_EQ(c.Writes ? "Zbc" : "abc", content) << c.Mode;
        else
            EXPECT_EQ(c.Writes ? "Z" : "", content) << c.Mode;
    }
    DeleteFileA(path.c_str());
}

TEST(Files, ReadOnlyFilesAreNotWritable) {
    std::string path = CurrentFolder() + "\\readonly.txt";
    // A read-only file left by an aborted run could not be written again. If there is no file the
    // call just fails.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteText(path, "x");
    FILENAME f;
    f = path.c_str();
    EXPECT_EQ(1, f.IsWritable());
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(0, f.IsWritable());
    // DeleteFileA refuses read-only files, so the attribute goes first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// ---- clipboard ----------------------------------------------------------------------------------------

TEST(Clipboard, OemTextIsReadBackAsOemText) {
    // "Größe" in the OEM code pages 437 and 850.
    const char text[] = "Gr\x94\xe1" "e 1";
    ASSERT_EQ(1, OSYS::SetClipboardOemText(text));
    ASSERT_TRUE(OpenClipboard(NULL));
    // The handle belongs to the clipboard: it is locked for reading and unlocked, but never freed
    // here.
    HANDLE data = GetClipboardData(CF_OEMTEXT);
    ASSERT_TRUE(data != NULL);
    const char *p = (const char *)GlobalLock(data);
    ASSERT_TRUE(p != NULL);
    EXPECT_EQ(std::string(text), std::string(p));
    GlobalUnlock(data);
    // An open clipboard is closed to everyone else, so it is given up before the next texts are
    // set.
    CloseClipboard();
    EXPECT_EQ(1, OSYS::SetClipboardOemText(""));
    EXPECT_EQ(1, OSYS::SetClipboardOemText(NULL));
}

// ---- rotating resource texts ---------------------------------------------------------------------------

TEST(ResourceTexts, FormattedIntoRotatingBuffersCutToSize) {
    // The texts come from this DLL, so it has to stay loaded until the last one has been fetched.
    DLLINTERFACE dll((ExeFolder() + "\\ondel_testlang.dll").c_str());
    ASSERT_NE(nullptr, dll.hdll);
    ARVEXAPP::SetResourceModule(dll.hdll);
    const char *first = OSYS::ResourceText(10010, 3, "7");
    EXPECT_STREQ("Seite 3 von 7", first);
    const char *digits = OSYS::ResourceText(10004);
    // The text is cut to 511 characters, which with the closing zero makes 512 bytes.
    EXPECT_EQ(511u, strlen(digits));
    EXPECT_EQ(std::string(digits, 20), "01234567890123456789");
    std::vector<const char *> texts;
    // With the two texts above, these 14 make 16 that are compared while all are still in use, so
    // no buffer may have been used twice so far.
    for (int i = 0; i < 14; i++)
        texts.push_back(OSYS::ResourceText(10010, i, "x"));
    // The texts of the 15 calls before are still there.
    EXPECT_STREQ("Seite 3 von 7", first);
    EXPECT_EQ(511u, strlen(digits));
    for (int i = 0; i < 14; i++)
        EXPECT_EQ("Seite " + std::to_string(i) + " von x", std::string(texts[i]));
    // The seventeenth text may take over the oldest buffer, so this line has to follow the checks
    // of first.
    EXPECT_STREQ("OndelTest", OSYS::ResourceText(10002));
    // Taken back before dll goes out of scope, so that later tests do not look for texts in this
    // module.
    ARVEXAPP::SetResourceModule(NULL);
}
