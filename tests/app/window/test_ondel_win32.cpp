// Ondel.exe as a whole program under Wine: each test lays out a program
// folder of its own (the program, its language modules, the line simulator's
// CAPI2032.dll and the shipped data) and a work folder from fixtures, starts
// the program with /WORKDIR, /NOASSERT and /LOGIT, and watches it from
// outside: its window, its log marks, the boxes it shows (recorded and
// closed by the box watcher, a program of its own), its files, its registry
// values and its exit code. The window ends through WM_CLOSE, as a user's
// click on the close box.
#include <windows.h>
#include <shlobj.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guitest.h"
#include "netsign.h"
#include "testfiles.h"
#include "testprogram.h"
#include "simpeer.h"

namespace fs = std::filesystem;

namespace {

const char kClass[] = "ArvexOndelWinClass";

// The top-level window of the class in the process (the UI driver's).
using uidriver::WindowOf;

std::string RegistryText(const char *value) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Arvex\\Ondel", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char data[256] = "";
    DWORD size = sizeof(data) - 1, type = 0;
    LONG rc = RegQueryValueExA(key, value, NULL, &type, (BYTE *)data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return "<missing>";
    return std::string(data, size);
}

void DeleteRegistryValue(const char *value) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Arvex\\Ondel", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, value);
        RegCloseKey(key);
    }
}

void SetRegistryText(const char *value, const char *text) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Arvex\\Ondel", 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) ==
        ERROR_SUCCESS) {
        RegSetValueExA(key, value, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1);
        RegCloseKey(key);
    }
}

const char kSettings[] = "Version=6.42\nLastSortColumn=2\nLastSortOrder=1\nDeviceType=0\nDeviceCtrlId=1\n"
                         "NetworkMode=0\nMinimizeForX=0\nStartMinimized=0\n";

// Three earlier calls and one that rang when the program ended abruptly.
const char kCalls[] = "[#0]\nCanonical=+49301111\nCallerDescription=Anna\nTargetDescription=5551\n"
                      "DateTime=01.10.2010 10:00\nStatus=Hung up after 3 s\nType=SOUND\nLTime=1285927200\n"
                      "CallerNumber=0301111\nTargetNumber=5551\n\n"
                      "[#1]\nCanonical=+49302222\nCallerDescription=bert\nTargetDescription=5551\n"
                      "DateTime=03.10.2010 10:00\nStatus=Ringing...\nType=SOUND\nLTime=1286100000\n"
                      "CallerNumber=0302222\nTargetNumber=5551\n\n"
                      "[#2]\nCanonical=+49303333\nCallerDescription=Carla\nTargetDescription=5551\n"
                      "DateTime=02.10.2010 10:00\nStatus=Message\nType=MESSAGE\nLTime=1286013600\n"
                      "MsgFile=.\\\\Messages\\\\m.wav\nMsgSeen=0\nCallerNumber=0303333\nTargetNumber=5551\n\n";

class OndelTest : public ::testing::Test {
protected:
    fs::path Root, Program, Work, Log, Boxes, Stop;
    PROGRAM Watcher;

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Root = fs::current_path() / info->name();
        fs::remove_all(Root);
        Program = Root / "program";
        Work = Root / "work";
        fs::create_directories(Program);
        fs::create_directories(Work);
        Log = Root / "ondel.log";
        Boxes = Root / "boxes.txt";
        Stop = Root / "stop-watcher";
        fs::path app(ONDEL_APP_DIR);
        for (const auto &entry : fs::directory_iterator(app)) {
            std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() &&
                (ext == ".exe" || ext == ".dll" || ext == ".dat" || ext == ".txt" || ext == ".wav" || ext == ".ind" || ext == ".chm" || ext == ".chmids"))
                fs::copy_file(entry.path(), Program / entry.path().filename());
        }
        WriteFile(Work / "ondel.cfg", kSettings);
        WriteFile(Boxes, "");
        // No tip of the day at start (style "never"), unless a test asks for it.
        SetRegistryText("TipOfDayStyle", "0");
        ASSERT_TRUE(Watcher.Start(ONDEL_BOXWATCHER, "watch \"" + Boxes.string() + "\" \"" + Stop.string() + "\"",
                                  Root));
    }
    void TearDown() override {
        WriteFile(Stop, "");
        if (Watcher.Wait(10000) == -1)
            Watcher.Kill();
        EXPECT_FALSE(fs::exists(Program / "assert.log")) << ReadFile(Program / "assert.log");
        EXPECT_FALSE(fs::exists(Work / "assert.log")) << ReadFile(Work / "assert.log");
    }

    std::string Arguments(const std::string &more, const fs::path &log) {
        return "/WORKDIR:" + Work.string() + " /NOASSERT /LOGIT:" + log.string() + (more.empty() ? "" : " " + more);
    }
    // Each process writes a log of its own (logname beside the main log).
    bool Start(PROGRAM &p, const std::string &more = "", const char *logname = NULL) {
        fs::path log = logname ? Root / logname : Log;
        return p.Start((Program / "Ondel.exe").string(), Arguments(more, log), Program);
    }
    std::string LogText(const char *logname = NULL) { return ReadFile(logname ? Root / logname : Log); }
    bool WaitForLog(const std::string &text, int ms = 60000) {
        return WaitFor([&] { return LogText().find(text) != std::string::npos; }, ms);
    }
    std::string BoxesText() { return ReadFile(Boxes); }
    // Closes the window as the close box does; the exit code.
    int CloseWindow(PROGRAM &p, const char *cls = kClass) {
        HWND hwnd = WindowOf(p.Info.dwProcessId, cls);
        EXPECT_TRUE(hwnd != NULL);
        if (hwnd)
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        int code = p.Wait(60000);
        if (code == -1)
            p.Kill();
        return code;
    }
};

// Positions of the marks in the log, in the order given; fails on one missing or out of order.
void ExpectMarksInOrder(const std::string &log, const std::vector<std::string> &marks) {
    size_t at = 0;
    for (const std::string &mark : marks) {
        size_t found = log.find(mark, at);
        ASSERT_NE(std::string::npos, found) << mark << " missing or out of order";
        at = found + mark.size();
    }
}

TEST_F(OndelTest, StartsShowsTheListAndEndsOnClose) {
    DeleteRegistryValue("WindowPos");
    DeleteRegistryValue("ListviewColWidths");
    SetRegistryText("TipOfDayStyle", "1");   // a tip at every start
    WriteFile(Work / "recentcalls.inf", kCalls);
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    char title[256] = "";
    GetWindowTextA(hwnd, title, sizeof(title));
    EXPECT_STREQ("Ondel V6.42c [ISDN: 1]", title);
    // 750 x 550 at the bottom right of the 1280 x 1024 screen's work area.
    RECT r;
    GetWindowRect(hwnd, &r);
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(work.right - work.left - 751, r.left);
    EXPECT_EQ(work.bottom - work.top - 551, r.top);
    EXPECT_EQ(750, r.right - r.left);
    EXPECT_EQ(550, r.bottom - r.top);
    // The toolbar at the top (16-pixel icons), the list view below it down
    // to the status bar at the bottom.
    HWND toolbar = FindWindowExA(hwnd, NULL, "ArvexWinClassNewToolbar", NULL);
    HWND list = FindWindowExA(hwnd, NULL, "SysListView32", NULL);
    HWND status = FindWindowExA(hwnd, NULL, "msctls_statusbar32", NULL);
    ASSERT_TRUE(toolbar && list && status);
    EXPECT_TRUE(IsWindowVisible(toolbar) && IsWindowVisible(list) && IsWindowVisible(status));
    RECT client, bar, rows, foot;
    GetClientRect(hwnd, &client);
    GetWindowRect(toolbar, &bar);
    GetWindowRect(list, &rows);
    GetWindowRect(status, &foot);
    EXPECT_LE(24, bar.bottom - bar.top);
    EXPECT_EQ(client.right, bar.right - bar.left);
    EXPECT_EQ(bar.bottom, rows.top);
    EXPECT_EQ(rows.bottom, foot.top);
    EXPECT_EQ(3, (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    SaveScreenshot(hwnd, "main-window");

    EXPECT_EQ(0, CloseWindow(ondel));
    std::string log = LogText();
    std::vector<std::string> marks;
    for (int i = 0; i <= 15; i++)
        marks.push_back("APP::APP." + std::to_string(i));
    for (int i = 1; i <= 12; i++)
        marks.push_back("APP::Cleanup." + std::to_string(i));
    marks.push_back("main::~main");
    ExpectMarksInOrder(log, marks);
    // The list in LastSortColumn order: the date column, newest first.
    EXPECT_NE(std::string::npos, log.find("APP::LogRowOrder 3 rows: bert|Carla|Anna")) << log;
    // Registry values written at the end.
    std::string widths = RegistryText("ListviewColWidths");
    EXPECT_EQ(3, (int)std::count(widths.begin(), widths.end(), '|')) << widths;
    EXPECT_NE("<missing>", RegistryText("WindowPos"));
    // The call that rang at the end ended with "ended at exit" (field 3), written at once.
    std::string calls = ReadFile(Work / "recentcalls.inf");
    EXPECT_NE(std::string::npos, calls.find("Status=Ended at exit")) << calls;
    EXPECT_EQ(std::string::npos, calls.find("Status=Ringing...")) << calls;
    // No adapter on this computer: the line's controller (the one slot of
    // DeviceType 0) does not answer, one box, and the program runs on.
    // Then the tip of the day, the last step of the start.
    std::string boxes = BoxesText();
    const std::string device = "box|Ondel|OK|The telephony device does not answer. Please check the ISDN adapter "
                               "or the router and the device settings.\n";
    EXPECT_EQ(device, boxes.substr(0, device.size())) << boxes;
    EXPECT_EQ(0u, boxes.find("box|Ondel Tip of the day|", device.size()) - device.size()) << boxes;
    EXPECT_EQ(2, (int)std::count(boxes.begin(), boxes.end(), '\n')) << boxes;
    EXPECT_NE(std::string::npos, log.find("APP::MakeNetworkAndDevices slot 0: the controller does not answer"));
}

TEST_F(OndelTest, FirstStartRunsTheWizardAndKeepsWhatItHasAfterCancelAndNo) {
    // No settings: the first-run wizard comes up. The watcher closes it
    // (Cancel) and then the cancel question (not Yes).
    fs::remove(Work / "ondel.cfg");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    const std::string done = "box|Ondel|OK|Ondel is set up. The help shows how to go on.";
    EXPECT_TRUE(WaitFor([&] { return BoxesText().find(done) != std::string::npos; }, 20000)) << BoxesText();
    EXPECT_EQ(0, CloseWindow(ondel));
    std::string boxes = BoxesText();
    size_t frame = boxes.find("box|Ondel set-up|Telephone line|How does this PC reach your telephone line?|");
    size_t question = boxes.find("box|Ondel set-up|&Yes|&No|Do you really want to cancel the set-up?");
    EXPECT_NE(std::string::npos, frame) << boxes;
    EXPECT_NE(std::string::npos, question) << boxes;
    EXPECT_LT(frame, question);
    EXPECT_LT(question, boxes.find(done));
    std::string log = LogText();
    ExpectMarksInOrder(log, {"APPCORE::FirstRun", "RunFirstRunWizard cancelled", "APP::ShowHelpTopic 2803",
                             "APP::APP.11"});
    // The settings and the (empty) own-number list were written.
    EXPECT_NE(std::string::npos, ReadFile(Work / "ondel.cfg").find("Version=6.42")) << ReadFile(Work / "ondel.cfg");
    EXPECT_TRUE(fs::exists(Work / "targets.inf"));
}

TEST_F(OndelTest, SecondStartBringsTheFirstUpAndServiceStartsAreRefused) {
    // The first without its toolbar: the list begins at the top.
    WriteFile(Work / "ondel.cfg", std::string(kSettings) + "HideToolbar=1\n");
    PROGRAM first;
    ASSERT_TRUE(Start(first));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND hwnd = WindowOf(first.Info.dwProcessId, kClass);
    HWND toolbar = hwnd ? FindWindowExA(hwnd, NULL, "ArvexWinClassNewToolbar", NULL) : NULL;
    HWND list = hwnd ? FindWindowExA(hwnd, NULL, "SysListView32", NULL) : NULL;
    EXPECT_TRUE(toolbar && list && !IsWindowVisible(toolbar));
    if (list) {
        POINT origin = {0, 0};
        ClientToScreen(hwnd, &origin);
        RECT rows;
        GetWindowRect(list, &rows);
        EXPECT_EQ(origin.y, rows.top);
    }
    // A second normal start ends at once with 0 and starts no window.
    PROGRAM second;
    ASSERT_TRUE(Start(second, "", "second.log"));
    EXPECT_EQ(0, second.Wait(60000));
    // A service start while the program runs: box 2922, exit 0.
    PROGRAM service;
    ASSERT_TRUE(Start(service, "/SERVICE", "service.log"));
    EXPECT_EQ(0, service.Wait(60000));
    EXPECT_TRUE(WaitFor([&] { return BoxesText().find("box|Ondel|") != std::string::npos; }, 10000)) << BoxesText();
    EXPECT_NE(std::string::npos, BoxesText().find("already")) << BoxesText();
    EXPECT_EQ(0, CloseWindow(first));
    EXPECT_NE(std::string::npos, LogText("second.log").find("AppMain the program runs already: its window comes up"))
        << LogText("second.log");
    EXPECT_EQ(std::string::npos, LogText("second.log").find("APP::APP.0"));
    EXPECT_NE(std::string::npos, LogText("service.log").find("AppMain the program runs already: no service start"))
        << LogText("service.log");
}

TEST_F(OndelTest, ServiceStartInClientModeShowsItsBoxAndEnds) {
    WriteFile(Work / "ondel.cfg", "Version=6.42\nNetworkMode=1\n");
    PROGRAM service;
    ASSERT_TRUE(Start(service, "/SERVICE"));
    EXPECT_EQ(0, service.Wait(60000));
    EXPECT_TRUE(WaitFor([&] { return !BoxesText().empty(); }, 10000));
    EXPECT_NE(std::string::npos, BoxesText().find("client")) << BoxesText();
    EXPECT_EQ(std::string::npos, LogText().find("APP::APP.0")) << "nothing was created";
}

TEST_F(OndelTest, WithoutALanguageModuleTheProgramEndsWith99) {
    fs::remove(Program / "ondelenglish.dll");
    fs::remove(Program / "ondelgerman.dll");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    EXPECT_EQ(99, ondel.Wait(60000));
    EXPECT_TRUE(WaitFor([&] { return BoxesText().find("DLL not found") != std::string::npos; }, 10000))
        << BoxesText();
}

TEST_F(OndelTest, MinimisedStartHidesTheWindowInTheTray) {
    // With a list font of its own.
    WriteFile(Work / "ondel.cfg", std::string(kSettings) + "DoListFont=1\nListFontnamesize=14B.Arial\n");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel, "/MIN"));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // (The font handle belongs to the program's process: its log tells.)
    EXPECT_NE(std::string::npos, LogText().find("APP::APP list font 14B.Arial: Arial 700")) << LogText();
    // The tray icon's double click brings it up.
    SendMessageA(hwnd, 0x4F0, 2040, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(hwnd) != 0; }, 10000));
    EXPECT_EQ(0, CloseWindow(ondel));
}

TEST_F(OndelTest, ServiceModeCloseOnlyHides) {
    PROGRAM service;
    ASSERT_TRUE(Start(service, "/SERVICE"));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    std::string cls = std::string(kClass) + "Service";
    HWND hwnd = WindowOf(service.Info.dwProcessId, cls.c_str());
    ASSERT_TRUE(hwnd != NULL);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    char title[256] = "";
    GetWindowTextA(hwnd, title, sizeof(title));
    EXPECT_STREQ("Ondel V6.42c [ISDN: 1]", title);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(-1, service.Wait(1500)) << "still running";
    EXPECT_TRUE(service.Running());
    // The service program's stop: WM_QUIT to the service class.
    PostMessageA(hwnd, WM_QUIT, 0, 0);
    EXPECT_EQ(0, service.Wait(60000));
}

// Files dropped on the window as the shell drops them: a WM_DROPFILES whose
// file list lies in the program's own memory.
bool DropFiles(PROGRAM &p, HWND hwnd, const std::vector<std::wstring> &files) {
    std::vector<char> block(sizeof(DROPFILES));
    DROPFILES header = {};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    memcpy(block.data(), &header, sizeof(header));
    for (const std::wstring &file : files) {
        const char *bytes = (const char *)file.c_str();
        block.insert(block.end(), bytes, bytes + (file.size() + 1) * sizeof(wchar_t));
    }
    block.insert(block.end(), sizeof(wchar_t), 0);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, p.Info.dwProcessId);
    if (!process)
        return false;
    void *remote = VirtualAllocEx(process, NULL, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    bool ok = remote && WriteProcessMemory(process, remote, block.data(), block.size(), NULL);
    CloseHandle(process);
    return ok && PostMessageA(hwnd, WM_DROPFILES, (WPARAM)remote, 0);
}

TEST_F(OndelTest, ADroppedSoundStartsThePlayerOtherFilesNothing) {
    fs::path marker = Root / "player-started.txt";
    std::string watcher = fs::path(ONDEL_BOXWATCHER).generic_string();
    WriteFile(Work / "ondel.cfg", std::string(kSettings) + "PlaybackDoSpecial=1\nPlaybackSpecialCmdline=\"" + watcher +
                                      "\" mark \"" + marker.generic_string() + "\"\n");
    WriteFile(Root / "notes.txt", "text");
    WriteFile(Root / "message.wav", "RIFF");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    ASSERT_TRUE(DropFiles(ondel, hwnd, {(Root / "notes.txt").wstring()}));
    ASSERT_TRUE(WaitForLog("notes.txt ignored")) << LogText();
    EXPECT_FALSE(fs::exists(marker)) << "a text file starts nothing";
    ASSERT_TRUE(DropFiles(ondel, hwnd, {(Root / "message.wav").wstring()}));
    EXPECT_TRUE(WaitFor([&] { return fs::exists(marker) && !ReadFile(marker).empty(); }, 30000)) << LogText();
    // The player got the file's name as its argument.
    EXPECT_NE(std::string::npos, ReadFile(marker).find("message.wav")) << ReadFile(marker);
    EXPECT_EQ(0, CloseWindow(ondel));
}

// Selects one row of the program's call list as a click does: the other
// rows lose their selection.
bool SelectRow(PROGRAM &p, HWND list, int row) {
    LVITEMA items[2] = {};
    items[0].stateMask = LVIS_SELECTED;
    items[0].state = 0;
    items[1].stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    items[1].state = LVIS_SELECTED | LVIS_FOCUSED;
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, p.Info.dwProcessId);
    if (!process)
        return false;
    LVITEMA *remote = (LVITEMA *)VirtualAllocEx(process, NULL, sizeof(items), MEM_COMMIT | MEM_RESERVE,
                                                PAGE_READWRITE);
    bool ok = remote && WriteProcessMemory(process, remote, items, sizeof(items), NULL);
    CloseHandle(process);
    return ok && SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&remote[0]) &&
           SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)&remote[1]);
}

TEST_F(OndelTest, OpeningAMissingMessageShowsTheErrorAndExitEnds) {
    WriteFile(Work / "recentcalls.inf", kCalls);
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    HWND list = GetDlgItem(hwnd, 2001);
    ASSERT_TRUE(list != NULL);
    // Carla's message (the middle row in either order of the date) has no file.
    ASSERT_TRUE(SelectRow(ondel, list, 1));
    PostMessageA(hwnd, WM_COMMAND, 1116, 0);
    EXPECT_TRUE(WaitFor([&] { return BoxesText().find("The message file cannot be found or copied.") !=
                                     std::string::npos; }, 30000))
        << BoxesText() << LogText();
    // The about box: the version, and the copyright line with this year.
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::string copyright = "Copyright (c) " + std::to_string(now.wYear) + " Arvex";
    PostMessageA(hwnd, WM_COMMAND, 1199, 0);
    EXPECT_TRUE(WaitFor([&] { return BoxesText().find(copyright) != std::string::npos; }, 30000)) << BoxesText();
    EXPECT_NE(std::string::npos, BoxesText().find("|Ondel Version 6.42c|")) << BoxesText();
    // An id of no command does nothing; the exit command ends the program.
    PostMessageA(hwnd, WM_COMMAND, 4242, 0);
    PostMessageA(hwnd, WM_COMMAND, 1299, 0);
    int code = ondel.Wait(60000);
    if (code == -1)
        ondel.Kill();
    EXPECT_EQ(0, code);
    std::string log = LogText();
    ExpectMarksInOrder(log, {"APP::DoCommand 1116", "APP::ErrorBox The message file cannot be found",
                             "APP::DoCommand 1199", "APP::DoCommand 4242: no such command", "APP::DoCommand 1299",
                             "ID_CMDEXIT entered"});
}

TEST_F(OndelTest, ServiceModeExitCommandOnlyMinimises) {
    PROGRAM service;
    ASSERT_TRUE(Start(service, "/SERVICE"));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    std::string cls = std::string(kClass) + "Service";
    HWND hwnd = WindowOf(service.Info.dwProcessId, cls.c_str());
    ASSERT_TRUE(hwnd != NULL);
    PostMessageA(hwnd, WM_COMMAND, 1299, 0);
    ASSERT_TRUE(WaitForLog("ID_CMDEXIT entered")) << LogText();
    EXPECT_TRUE(WaitFor([&] { return IsIconic(hwnd) != 0; }, 10000));
    EXPECT_EQ(-1, service.Wait(1500)) << "still running";
    PostMessageA(hwnd, WM_QUIT, 0, 0);
    EXPECT_EQ(0, service.Wait(60000));
}

TEST_F(OndelTest, SpoolJobsOfThisUserAndOfSystemAreTaken) {
    char common[MAX_PATH] = "";
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                           "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                           0, KEY_READ, &key));
    DWORD size = sizeof(common);
    RegQueryValueExA(key, "Common AppData", NULL, NULL, (BYTE *)common, &size);
    RegCloseKey(key);
    fs::path spool = fs::path(common) / "Arvex" / "Ondel";
    fs::create_directories(spool);
    for (const auto &entry : fs::directory_iterator(spool))
        fs::remove(entry.path());
    char user[256] = "";
    DWORD usize = sizeof(user);
    GetUserNameA(user, &usize);
    std::string mine = std::string("ondfax_") + user + "_1286200000_2.sff";
    WriteFile(spool / mine, "sff");
    WriteFile(spool / "ondfax_SYSTEM_1286200001_1.sff", "sff");
    WriteFile(spool / "ondfax_some_one_else_1286200002_3.sff", "sff");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(spool / mine) && !fs::exists(spool / "ondfax_SYSTEM_1286200001_1.sff"); },
                        30000));
    EXPECT_EQ(0, CloseWindow(ondel));
    EXPECT_TRUE(fs::exists(spool / "ondfax_some_one_else_1286200002_3.sff")) << "another user's job stays";
    std::string log = LogText();
    EXPECT_NE(std::string::npos, log.find(mine + " pages 2")) << log;
    EXPECT_NE(std::string::npos, log.find("ondfax_SYSTEM_1286200001_1.sff pages 1")) << log;
    EXPECT_NE(std::string::npos, log.find("belongs to some_one_else: kept")) << log;
    fs::remove(spool / "ondfax_some_one_else_1286200002_3.sff");
}

} // namespace

namespace {

// Ondel.exe on the simulated line, through either front end: the adapter
// library (the simulator's CAPI2032.dll beside the program, found through
// ONDEL_LINESIM; DeviceType 0) or the router (its CAPI-over-TCP service on
// port 5031 of a loopback address of the test's own, given by /FRITZBOXIP;
// DeviceType 1). Scenario lines go through the simulator's control
// connection; what the monitor answered is read back from the simulator.
enum FRONTEND { ADAPTER, ROUTER };

std::string FrontEndName(const ::testing::TestParamInfo<FRONTEND> &info) {
    return info.param == ADAPTER ? "Adapter" : "Router";
}

// A loopback address per test and test program: tests of other programs
// may run beside these.
std::string NextRouterAddress() {
    static int next = 0;
    int block = 40 + (int)((GetCurrentProcessId() / 4) % 150);
    return "127.0." + std::to_string(block) + "." + std::to_string(10 + (next++ % 200));
}

class OndelOnTheLine : public OndelTest, public ::testing::WithParamInterface<FRONTEND> {
protected:
    simpeer::Simulator Sim;
    std::string RouterAddress;
    // Settings beyond the fixture's, own numbers and callers (".inf" text).
    std::string MoreSettings, OwnNumbers = "[#0]\nNumber=5551\nName=Office\n\n",
                              Callers = "[#0]\nNumber=0301234\nName=Anna Known\n\n";

    static void SetOverride(const char *value) {
        HKEY key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\Ondel.exe\\DllOverrides", 0, NULL, 0,
                            KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
            return;
        if (value)
            RegSetValueExA(key, "capi2032", 0, REG_SZ, (const BYTE *)value, (DWORD)strlen(value) + 1);
        else
            RegDeleteValueA(key, "capi2032");
        RegCloseKey(key);
    }
    void SetUp() override {
        OndelTest::SetUp();
        if (GetParam() == ADAPTER) {
            ASSERT_TRUE(Sim.Start({"--no-router"}));
            std::string where = "127.0.0.1:" + std::to_string(Sim.adapter);
            SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
            // The program's own CAPI2032.dll instead of the system's, for
            // Ondel.exe only (a child does not take WINEDLLOVERRIDES from here).
            SetOverride("native");
        } else {
            RouterAddress = NextRouterAddress();
            ASSERT_TRUE(Sim.Start({"--router-address", RouterAddress, "--router-port", "5031", "--probe-port", "0"}))
                << ReadFile(Sim.log);
            ASSERT_EQ("OK", Sim.Command("profile controllers 5"));
        }
        ASSERT_EQ("OK", Sim.Command("msn 5551"));
    }
    void TearDown() override {
        SetEnvironmentVariableA("ONDEL_LINESIM", NULL);
        SetOverride(NULL);
        OndelTest::TearDown();
    }
    // The settings of the front end (the router's line, and its internet
    // telephony with voip), the lists, and the program started.
    bool StartOnTheLine(PROGRAM &p, int voip = 0, const std::string &more = "") {
        std::string device = GetParam() == ADAPTER
                                 ? "DeviceType=0\nDeviceCtrlId=1\n"
                                 : std::string("DeviceType=1\nDeviceFritzDoLine=1\nDeviceFritzLine=0\n"
                                               "DeviceFritzDoVoIP=") + (voip ? "1" : "0") + "\n";
        std::string settings = kSettings;
        const std::string adapter = "DeviceType=0\nDeviceCtrlId=1\n";
        settings.replace(settings.find(adapter), adapter.size(), device);
        WriteFile(Work / "ondel.cfg", settings + "LocalCountry=49\nLocalAreaCode=30\n" + MoreSettings);
        WriteFile(Work / "targets.inf", OwnNumbers);
        WriteFile(Work / "callers.inf", Callers);
        std::string arguments = more;
        if (GetParam() == ROUTER)
            arguments += (arguments.empty() ? "" : " ") + std::string("/FRITZBOXIP:") + RouterAddress;
        return Start(p, arguments);
    }
    // Waits until the program listens on the controller (the simulator's
    // answer wait is short: it is asked in steps).
    bool WaitListen(int controller = 1) {
        std::string listens;
        for (int i = 0; i < 20 && listens != "OK"; i++)
            listens = Sim.Command("wait listen controller " + std::to_string(controller) + " within 3");
        return listens == "OK";
    }
    std::string Calls() { return ReadFile(Work / "recentcalls.inf"); }
    static int CountOf(const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            n++;
        return n;
    }
    // The number of the call list's records.
    int CallCount() { return CountOf(Calls(), "[#"); }
};


TEST_P(OndelOnTheLine, KnownCallerHangingUpBeforeAnAnswerIsRecordedAndLogged) {
    PROGRAM ondel;
    ASSERT_TRUE(StartOnTheLine(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    ASSERT_TRUE(WaitListen()) << LogText();
    ASSERT_EQ("OK call 1", Sim.Command("call in from 301234 to 5551 national voice giveup after 3"));
    // The monitor alerts, the engine records the call; the caller's
    // hang-up finishes it with status field 1 and its seconds.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Work / "calls.log").find("Anna Known") != std::string::npos; },
                        30000))
        << LogText() << Sim.Command("show call 1");
    std::string calls = Calls();
    EXPECT_NE(std::string::npos, calls.find("CallerDescription=Anna Known")) << calls;
    // Its seconds as the line's timing gave them (about three).
    EXPECT_NE(std::string::npos, calls.find("Status=Hung up after ")) << calls;
    std::string log = ReadFile(Work / "calls.log");
    EXPECT_EQ(1, (int)std::count(log.begin(), log.end(), '\n')) << log;
    std::string call = Sim.Command("show call 1");
    EXPECT_NE(std::string::npos, call.find("alerted by appl")) << call;
    EXPECT_NE(std::string::npos, call.find("caller gave up")) << call;
    EXPECT_EQ("", BoxesText());
    EXPECT_EQ(0, CloseWindow(ondel));
}

TEST_P(OndelOnTheLine, RestoreOnCallBringsTheWindowOutOfTheTrayOnARing) {
    MoreSettings = "RestoreOnCall=1\n";
    PROGRAM ondel;
    ASSERT_TRUE(StartOnTheLine(ondel, 0, "/MIN"));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ASSERT_TRUE(WaitListen()) << LogText();
    ASSERT_EQ("OK call 1", Sim.Command("call in from 301234 to 5551 national voice giveup after 3"));
    // The ring is handled on the device's thread; the window comes up on
    // its own thread.
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(hwnd) != 0; }, 30000)) << LogText();
    EXPECT_TRUE(WaitFor([&] { return ReadFile(Work / "calls.log").find("Anna Known") != std::string::npos; },
                        30000))
        << LogText();
    EXPECT_EQ(0, CloseWindow(ondel));
}

// The tray icon is the core's: a missed call while the window is hidden
// shows the "new calls" icon the call's end set, and the double click that
// brings the window up sets the normal one again.
TEST_P(OndelOnTheLine, AMissedCallInTheTrayShowsTheNewCallsIconUntilADoubleClick) {
    PROGRAM ondel;
    ASSERT_TRUE(StartOnTheLine(ondel, 0, "/MIN"));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ASSERT_TRUE(WaitListen()) << LogText();
    ASSERT_EQ("OK call 1", Sim.Command("call in from 301234 to 5551 national voice giveup after 3"));
    EXPECT_TRUE(WaitForLog("APP::OnUserMessage tray icon 2041")) << LogText();
    SendMessageA(hwnd, 0x4F0, 2040, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(hwnd) != 0; }, 10000));
    EXPECT_TRUE(WaitForLog("APP::SetTrayIcon 2040")) << LogText();
    EXPECT_EQ(std::string::npos, LogText().find("APP::OnUserMessage tray icon 2040")) << LogText();
    EXPECT_EQ(0, CloseWindow(ondel));
}

TEST_P(OndelOnTheLine, IgnoreRulesAnswerTheNetworkAndRecordAsTheyShould) {
    MoreSettings = "IgnoreUnlistedTargets=1\n";
    OwnNumbers += "[#1]\nNumber=5553\nName=Quiet line\nIgnore=1\n\n";
    Callers += "[#1]\nNumber=0407000\nName=Pest\nAutoReject=1\n\n";
    PROGRAM ondel;
    ASSERT_TRUE(StartOnTheLine(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    ASSERT_TRUE(WaitListen()) << LogText();
    EXPECT_FALSE(fs::exists(Work / "recentcalls.inf"));
    // A number that is no own number: ignored (reject 1), no record, but the
    // list and the settings are still written.
    ASSERT_EQ("OK call 1", Sim.Command("call in from 301234 to 5559 national voice giveup after 2"));
    ASSERT_TRUE(WaitFor([&] { return Sim.Command("show call 1").find("ignored by appl") != std::string::npos; },
                        30000))
        << Sim.Command("show call 1") << LogText();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Work / "recentcalls.inf"); }, 30000));
    EXPECT_EQ(0, CallCount()) << Calls();
    EXPECT_EQ(std::string::npos, ReadFile(Work / "ondel.cfg").find("NetworkClientLastId=0\n"))
        << ReadFile(Work / "ondel.cfg");
    // A caller of the book with AutoReject: rejected (3) and recorded.
    ASSERT_EQ("OK call 2", Sim.Command("call in from 407000 to 5551 national voice giveup after 2"));
    ASSERT_TRUE(WaitFor([&] { return Sim.Command("show call 2").find("rejected by appl") != std::string::npos; },
                        30000))
        << Sim.Command("show call 2") << LogText();
    EXPECT_NE(std::string::npos, Sim.Command("show call 2").find("(3)")) << Sim.Command("show call 2");
    // An own number set to Ignore: ignored (1), but recorded.
    ASSERT_EQ("OK call 3", Sim.Command("call in from 301234 to 5553 national voice giveup after 2"));
    ASSERT_TRUE(WaitFor([&] { return Sim.Command("show call 3").find("ignored by appl") != std::string::npos; },
                        30000))
        << Sim.Command("show call 3") << LogText();
    ASSERT_TRUE(WaitFor([&] { return CallCount() == 2; }, 30000)) << Calls();
    std::string calls = Calls();
    EXPECT_NE(std::string::npos, calls.find("CallerDescription=Pest")) << calls;
    EXPECT_NE(std::string::npos, calls.find("TargetDescription=Quiet line")) << calls;
    EXPECT_EQ(std::string::npos, calls.find("TargetNumber=5559")) << calls;
    // Nobody was alerted by the program.
    for (int id = 1; id <= 3; id++)
        EXPECT_EQ(std::string::npos, Sim.Command("show call " + std::to_string(id)).find("alerted by appl"))
            << Sim.Command("show call " + std::to_string(id));
    EXPECT_EQ("", BoxesText());
    EXPECT_EQ(0, CloseWindow(ondel));
}

TEST_P(OndelOnTheLine, ClosingWhileCallsRingEndsAndMarksThemEndedAtExit) {
    ASSERT_EQ("OK", Sim.Command("profile channels 30"));
    PROGRAM ondel;
    ASSERT_TRUE(StartOnTheLine(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    ASSERT_TRUE(WaitListen()) << LogText();
    // Eight at once: as many offered calls as the monitor device keeps.
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(0u, Sim.Command("call in from 30100" + std::to_string(i) + " to 5551 national voice giveup after 120")
                          .find("OK call"));
    ASSERT_TRUE(WaitFor([&] { return CountOf(Calls(), "Status=Ringing...") == 8; }, 60000)) << Calls() << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    // More calls while the program ends.
    for (int i = 0; i < 5; i++)
        Sim.Command("call in from 30200" + std::to_string(i) + " to 5551 national voice giveup after 120");
    // A generous bound: a hang is the fault, not slowness.
    int code = ondel.Wait(120000);
    EXPECT_EQ(0, code) << LogText();
    std::string calls = Calls();
    EXPECT_EQ(0, CountOf(calls, "Status=Ringing...")) << calls;
    EXPECT_LE(8, CountOf(calls, "Status=Ended at exit")) << calls;
    EXPECT_EQ(CallCount(), CountOf(calls, "Status=Ended at exit")) << calls;
    ExpectMarksInOrder(LogText(), {"APP::Cleanup.1", "APP::Cleanup.9", "APP::Cleanup.12", "main::~main"});
}

TEST_P(OndelOnTheLine, AControllerThatDoesNotAnswerGivesOneBoxPerSlotAndTheProgramRunsOn) {
    if (GetParam() == ADAPTER) {
        ASSERT_EQ("OK", Sim.Command("fault not-installed"));
    } else {
        // No router at that address: line and internet telephony both fail.
        Sim.Command("quit");
        RouterAddress = NextRouterAddress();
    }
    PROGRAM ondel;
    ASSERT_TRUE(StartOnTheLine(ondel, 1));
    ASSERT_TRUE(WaitForLog("APP::APP.15", 120000)) << LogText();
    int slots = GetParam() == ADAPTER ? 1 : 2;
    EXPECT_EQ(slots, CountOf(BoxesText(), "box|Ondel|OK|The telephony device does not answer.")) << BoxesText();
    EXPECT_EQ(slots, CountOf(LogText(), "the controller does not answer")) << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(0, CloseWindow(ondel));
}

TEST_P(OndelOnTheLine, RouterLineAndInternetTelephonyAreTwoMonitors) {
    if (GetParam() == ADAPTER)
        GTEST_SKIP() << "the adapter has one line";
    OwnNumbers += "[#1]\nNumber=5552\nName=Internet\nIsVoIP=1\n\n";
    PROGRAM ondel;
    ASSERT_TRUE(StartOnTheLine(ondel, 1));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    ASSERT_TRUE(WaitListen(1)) << LogText();
    ASSERT_TRUE(WaitListen(5)) << LogText();
    std::string log = LogText();
    EXPECT_NE(std::string::npos, log.find("slot 0: monitor on 1F made")) << log;
    EXPECT_NE(std::string::npos, log.find("slot 1: monitor on 5F made")) << log;
    // One call on each controller, each alerted and recorded.
    ASSERT_EQ("OK call 1", Sim.Command("call in from 301234 to 5551 national voice controller 1 giveup after 2"));
    ASSERT_EQ("OK call 2", Sim.Command("call in from 407777 to 5552 national voice controller 5 giveup after 2"));
    ASSERT_TRUE(WaitFor([&] { return CountOf(ReadFile(Work / "calls.log"), "\n") == 2; }, 30000))
        << ReadFile(Work / "calls.log") << LogText();
    for (int id = 1; id <= 2; id++)
        EXPECT_NE(std::string::npos, Sim.Command("show call " + std::to_string(id)).find("alerted by appl"))
            << Sim.Command("show call " + std::to_string(id));
    std::string calls = Calls();
    EXPECT_NE(std::string::npos, calls.find("TargetDescription=Office")) << calls;
    EXPECT_NE(std::string::npos, calls.find("TargetDescription=Internet")) << calls;
    EXPECT_EQ("", BoxesText());
    EXPECT_EQ(0, CloseWindow(ondel));
}

// The status bar's parts of the program's main window (read across the
// process: SB_GETPARTS without a buffer gives the count).
int StatusParts(HWND main) {
    HWND status = FindWindowExA(main, NULL, "msctls_statusbar32", NULL);
    return status ? (int)SendMessageA(status, SB_GETPARTS, 0, 0) : -1;
}

TEST_P(OndelOnTheLine, ChannelPanesFollowTheDChannelInformation) {
    if (GetParam() == ROUTER)
        GTEST_SKIP() << "the adapter's maker decides on the D-channel information";
    const struct {
        const char *Manufacturer;
        const char *Switches;
        int Parts;
    } cases[] = {
        {"AVM Berlin Line Simulator", "", 3},   // two B channels: the rest, Ch1, Ch2
        {"AVM Berlin Line Simulator", "/NODSS1", 1},
        {"Other maker", "", 1},                 // no D-channel information
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Manufacturer) + " " + c.Switches);
        ASSERT_EQ("OK", Sim.Command(std::string("manufacturer \"") + c.Manufacturer + "\""));
        fs::remove(Log);
        DeleteRegistryValue("WindowPos");   // shown at its default place, not as another test left it
        PROGRAM ondel;
        ASSERT_TRUE(StartOnTheLine(ondel, 0, c.Switches));
        ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
        HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
        ASSERT_TRUE(hwnd != NULL);
        if (c.Parts > 1)
            EXPECT_TRUE(WaitFor([&] { return StatusParts(hwnd) == c.Parts; }, 20000)) << StatusParts(hwnd);
        else
            EXPECT_EQ(c.Parts, StatusParts(hwnd));
        if (c.Parts > 1) {
            SaveScreenshot(hwnd, "channel-panes");
            // Another telephone takes a call: its channel shows busy, then
            // free again ("DSS1 INFO" lines of the monitor's thread).
            ASSERT_TRUE(WaitListen()) << LogText();
            ASSERT_EQ("OK call 1",
                      Sim.Command("call in from 301234 to 5551 national voice phone answers after 1 hangup after 2"));
            auto busy = [&] {
                std::string log = LogText();
                return log.find("APP::SetChannelStatus 10") != std::string::npos ||
                       log.find("APP::SetChannelStatus 01") != std::string::npos;
            };
            EXPECT_TRUE(WaitFor(busy, 30000)) << LogText() << Sim.Command("show call 1");
            SaveScreenshot(hwnd, "channel-busy");
            std::string log = LogText();
            size_t at = std::min(log.find("APP::SetChannelStatus 10"), log.find("APP::SetChannelStatus 01"));
            EXPECT_TRUE(WaitFor([&] { return LogText().find("APP::SetChannelStatus 00", at) != std::string::npos; },
                                30000))
                << LogText();
            EXPECT_EQ(c.Parts, StatusParts(hwnd)) << "the parts stay";
        }
        EXPECT_EQ(0, CloseWindow(ondel));
    }
    EXPECT_EQ("", BoxesText());
}

TEST_P(OndelOnTheLine, SeventeenAnsweringMachineNumbersGiveSixteenAndOneReport) {
    if (GetParam() == ROUTER)
        GTEST_SKIP() << "the limit does not depend on the front end";
    OwnNumbers.clear();
    for (int i = 0; i < 17; i++)
        OwnNumbers += "[#" + std::to_string(i) + "]\nNumber=" + std::to_string(7000 + i) +
                      "\nName=Box " + std::to_string(i) + "\nDoAnswerphone=1\n\n";
    PROGRAM ondel;
    ASSERT_TRUE(StartOnTheLine(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    std::string log = LogText();
    EXPECT_EQ(16, CountOf(log, "APP::MakeServices DoAnswerphone 70")) << log;
    EXPECT_EQ(16, CountOf(log, ": made")) << log;
    EXPECT_EQ(std::string::npos, log.find("APP::MakeServices DoAnswerphone 7016")) << log;
    EXPECT_EQ(0, CloseWindow(ondel));
    // The seventeenth is reported once (quietly, /NOASSERT).
    std::string asserts = ReadFile(Program / "assert.log");
    EXPECT_EQ(1, CountOf(asserts, "apcnt<=ARRAYMAX(this->pAnswerphones)")) << asserts;
    EXPECT_NE(std::string::npos, asserts.find("7016")) << asserts;
    fs::remove(Program / "assert.log");
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, OndelOnTheLine, ::testing::Values(ADAPTER, ROUTER), FrontEndName);

// ---- long and damaged call lists at start ------------------------------------------------------

// A call list of the program's form with n records, the newest last, each
// with every key of a record (about 310 bytes: 161,507 make 50 MB).
std::string LongCallList(int n) {
    std::string text;
    text.reserve((size_t)n * 320);
    char record[512];
    for (int i = 0; i < n; i++) {
        long long ltime = 1286195445LL - (long long)(n - i) * 60;
        snprintf(record, sizeof(record),
                 "[#%d]\r\n#Handle=0\r\n@Handle=%d\r\n@Owner=<NULL>\r\nCallerDescription=Caller number %d [Berlin]\r\n"
                 "CallerNumber=030%07d\r\nCanonical=+4930%07d\r\nCustomIcon=0\r\nDateTime=04.10.2010  12:30:45\r\n"
                 "HowMany=0\r\nLTime=%lld\r\nMsgFile=\r\nMsgSeen=0\r\nStatus=Hung up after 3 s\r\n"
                 "TargetDescription=Office\r\nTargetNumber=5551\r\nType=SOUND\r\n\r\n",
                 i, 100000 + i, i, i, i, ltime);
        text += record;
    }
    return text;
}

// The files of the work folder whose names begin with the prefix.
std::vector<fs::path> FilesBeginning(const fs::path &folder, const std::string &prefix) {
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().compare(0, prefix.size(), prefix) == 0)
            found.push_back(entry.path());
    return found;
}

class OndelLongList : public OndelOnTheLine {};

// A call list of 50 MB (161,507 records) kept the program from listening
// for calls for a quarter of an hour. Now the list is cut at load to its
// newest NumberOfEntries records after the whole file is kept as a copy,
// the monitor listens before the records are completed and the view is
// filled, and a call rings through as usual. (How long the start takes is
// measured by benchmarks/ondellisten_bench, not here.)
TEST_P(OndelLongList, ListensBeforeTheRecordsAreCompletedAndTrimsTheListWithItsCopyKept) {
    const int records = 161507;
    std::string whole = LongCallList(records);
    ASSERT_GT(whole.size(), 50u * 1000 * 1000);
    WriteFile(Work / "recentcalls.inf", whole);
    PROGRAM ondel;
    ASSERT_TRUE(StartOnTheLine(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15", 120000)) << LogText();
    ASSERT_TRUE(WaitListen()) << LogText();
    std::string log = LogText();
    ExpectMarksInOrder(log, {"APPCORE::LoadList recentcalls.inf holds 161507 records, more than 128: kept as "
                             "recentcalls.inf.untrimmed-",
                             "APPCORE::LoadList recentcalls.inf trimmed to the newest 128 records",
                             "ISDNIO::Monitoring established", "APP::APP.12",
                             "APPCORE::CompleteCallList 128 of 128 records completed", "APP::LogRowOrder 128 rows",
                             "APP::APP.15"});
    // The copy holds the whole file; the file holds the newest 128 records.
    std::vector<fs::path> copies = FilesBeginning(Work, "recentcalls.inf.untrimmed-");
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ(whole.size(), fs::file_size(copies[0]));
    EXPECT_TRUE(ReadFile(copies[0]) == whole);
    EXPECT_EQ(128, CallCount());
    EXPECT_NE(std::string::npos, Calls().find("@Handle=" + std::to_string(100000 + records - 1) + "\r\n"));
    EXPECT_EQ(std::string::npos, Calls().find("@Handle=" + std::to_string(100000 + records - 129) + "\r\n"));
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    HWND list = FindWindowExA(hwnd, NULL, "SysListView32", NULL);
    EXPECT_EQ(128, (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    // A call rings through: the list keeps its length.
    ASSERT_EQ("OK call 1", Sim.Command("call in from 301234 to 5551 national voice giveup after 2"));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Work / "calls.log").find("Anna Known") != std::string::npos; },
                        30000))
        << LogText();
    EXPECT_EQ(128, CallCount());
    EXPECT_NE(std::string::npos, Calls().find("CallerDescription=Anna Known")) << Calls().substr(0, 2000);
    SaveScreenshot(hwnd, "long-list-trimmed");
    EXPECT_EQ("", BoxesText());
    EXPECT_EQ(0, CloseWindow(ondel));
}

INSTANTIATE_TEST_SUITE_P(Adapter, OndelLongList, ::testing::Values(ADAPTER), FrontEndName);

// A call list with a 0x1A byte inside its second record: the reader of
// earlier versions stopped there and the next save lost the rest. The file
// is kept aside as "recentcalls.inf.damaged-<date>" before anything writes
// it, every record is read, and a box names the copy once the window is up.
TEST_F(OndelTest, ADamagedCallListIsKeptAsideAndTheUserToldWhere) {
    std::string calls = kCalls;
    calls.insert(calls.find("[#1]\n") + 5, "\x1a");
    WriteFile(Work / "recentcalls.inf", calls);
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    ASSERT_TRUE(WaitFor([&] { return BoxesText().find("could not be read completely") != std::string::npos; },
                        30000))
        << BoxesText() << LogText();
    std::vector<fs::path> copies = FilesBeginning(Work, "recentcalls.inf.damaged-");
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ(calls, ReadFile(copies[0]));
    std::string name = copies[0].filename().string();
    std::string boxes = BoxesText();
    EXPECT_NE(std::string::npos,
              boxes.find("box|Ondel|OK|The file recentcalls.inf could not be read completely. What could be read is "
                         "used; the file as it was is kept as " +
                         name + ".\n"))
        << boxes;
    // The box comes after the start: the devices were made before it.
    ExpectMarksInOrder(LogText(), {"APP::MakeNetworkAndDevices", "APP::APP.15", "APP::Notice shown"});
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    HWND list = FindWindowExA(hwnd, NULL, "SysListView32", NULL);
    EXPECT_EQ(3, (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    // Once the watcher has closed the box, the window is the user's again.
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(hwnd) && IsWindowVisible(hwnd); }, 20000));
    Sleep(300);
    SaveScreenshot(hwnd, "damaged-list-read-whole");
    EXPECT_EQ(0, CloseWindow(ondel));
    // Written at the end (the ringing call ended): all three records, the copy unchanged.
    std::string after = ReadFile(Work / "recentcalls.inf");
    EXPECT_EQ(3, (int)std::count(after.begin(), after.end(), '[')) << after;
    EXPECT_EQ(calls, ReadFile(copies[0]));
}

TEST_F(OndelTest, OwnNumberCommandOpensTheOwnNumberEditor) {
    WriteFile(Work / "targets.inf", "[#0]\nNumber=5551\nName=Office\nDoAnswerphone=1\n\n");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    PostMessageA(hwnd, WM_COMMAND, 1106, 0);
    // The watcher records the editor and closes it: a Cancel.
    EXPECT_TRUE(WaitFor([&] { return BoxesText().find("box|Own numbers|") != std::string::npos; }, 30000))
        << BoxesText() << LogText();
    EXPECT_TRUE(WaitForLog("APP::EditTargets")) << LogText();
    // The watcher records the editor before its close arrives: the window is
    // closed once the editor's run has ended (hidden, the window enabled
    // again), so this test always takes the same way. A close that comes
    // while the editor is open has a test of its own below.
    EXPECT_TRUE(WaitFor(
        [&] { return !uidriver::FindDialogOfProcess(ondel.Info.dwProcessId, "Own numbers") && IsWindowEnabled(hwnd); },
        30000))
        << BoxesText() << LogText();
    EXPECT_EQ(0, CloseWindow(ondel));
    ExpectMarksInOrder(LogText(), {"APP::DoCommand 1106", "APP::EditTargets", "APP::OnClose the program ends"});
    EXPECT_EQ(std::string::npos, LogText().find("DIALOG::ModalLoop WM_QUIT ends dialog")) << LogText();
}

// The texts of a row's columns in the program's call list, each followed by "|".
std::string RowText(PROGRAM &p, HWND list, int row) {
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ, FALSE, p.Info.dwProcessId);
    if (!process)
        return "";
    struct REMOTE {
        LVITEMA Item;
        char Text[256];
    };
    REMOTE *remote = (REMOTE *)VirtualAllocEx(process, NULL, sizeof(REMOTE), MEM_COMMIT | MEM_RESERVE,
                                              PAGE_READWRITE);
    std::string text;
    if (remote) {
        for (int column = 0; column < 8; column++) {
            REMOTE local = {};
            local.Item.iSubItem = column;
            local.Item.pszText = remote->Text;
            local.Item.cchTextMax = sizeof(local.Text);
            if (WriteProcessMemory(process, remote, &local, sizeof(local), NULL) &&
                SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)&remote->Item) > 0 &&
                ReadProcessMemory(process, remote, &local, sizeof(local), NULL)) {
                local.Text[sizeof(local.Text) - 1] = 0;
                text += std::string(local.Text) + "|";
            }
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

// The SMS commands: 1126 opens the send dialog with no destination, 1131
// with the selected caller's number in national form when it is a mobile
// number (the provider's prefixes, the check switched on); a landline
// caller opens nothing.
TEST_F(OndelTest, SmsCommandsOpenTheSendDialog) {
    WriteFile(Program / "smsprovider.ini", "[#0]\nServiceName=Tap Gate\nServiceNumber=5561\nServiceProtocol=TAP\n"
                                           "IsdnProtocol=DATA\nPrefix=015|016|017\n\n");
    WriteFile(Work / "ondel.cfg", std::string(kSettings) + "SmsSendCheckMobile=1\nSmsSendGatewayNumber=5561\n");
    WriteFile(Work / "recentcalls.inf",
              "[#0]\nCanonical=+491711234567\nCallerDescription=Mobile\nTargetDescription=5551\n"
              "DateTime=02.10.2010 10:00\nStatus=Hung up after 3 s\nType=SOUND\nLTime=1286013600\n"
              "CallerNumber=01711234567\nTargetNumber=5551\n\n"
              "[#1]\nCanonical=+49301111\nCallerDescription=Landline\nTargetDescription=5551\n"
              "DateTime=01.10.2010 10:00\nStatus=Hung up after 3 s\nType=SOUND\nLTime=1285927200\n"
              "CallerNumber=0301111\nTargetNumber=5551\n\n");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    HWND list = GetDlgItem(hwnd, 2001);
    ASSERT_TRUE(list != NULL);
    // The watcher records each dialog with its texts and closes it.
    PostMessageA(hwnd, WM_COMMAND, 1126, 0);
    ASSERT_TRUE(WaitFor([&] { return BoxesText().find("box|Send SMS|") != std::string::npos; }, 30000))
        << BoxesText() << LogText();
    ASSERT_TRUE(WaitForLog("SMSCONTROL::Run ended")) << LogText();
    // The list shows the newest call first in either sort order of the
    // settings: find the rows by their caller.
    int mobile = -1, landline = -1;
    for (int row = 0; row < 2; row++) {
        std::string line = RowText(ondel, list, row);
        if (line.find("Mobile") != std::string::npos)
            mobile = row;
        if (line.find("Landline") != std::string::npos)
            landline = row;
    }
    ASSERT_TRUE(mobile >= 0 && landline >= 0);
    // Each command is taken before the next selection changes the list.
    ASSERT_TRUE(SelectRow(ondel, list, landline));
    PostMessageA(hwnd, WM_COMMAND, 1131, 0);
    ASSERT_TRUE(WaitForLog("APP::DoCommand 1131")) << LogText();
    ASSERT_TRUE(SelectRow(ondel, list, mobile));
    PostMessageA(hwnd, WM_COMMAND, 1131, 0);
    EXPECT_TRUE(WaitForLog("SMSCONTROL::Run ended with 0, destination 01711234567")) << BoxesText() << LogText();
    EXPECT_EQ(0, CloseWindow(ondel));
    std::string boxes = BoxesText();
    int dialogs = 0;
    for (size_t at = boxes.find("box|Send SMS|"); at != std::string::npos; at = boxes.find("box|Send SMS|", at + 1))
        dialogs++;
    EXPECT_EQ(dialogs, 2) << "the landline caller opens none\n" << boxes;
    EXPECT_EQ(boxes.find("Please select exactly one entry."), std::string::npos) << boxes;
    ExpectMarksInOrder(LogText(), {"APP::DoCommand 1126", "APP::OpenSmsDialog \r\n", "APP::DoCommand 1131",
                                   "APP::DoCommand 1131", "APP::OpenSmsDialog 01711234567"});
}

// The close comes while the editor is open: both are posted at once, so the
// close is taken by the editor's own message loop. The program ends once
// the editor is closed (by the watcher), not before and not never.
TEST_F(OndelTest, CloseWhileTheOwnNumberEditorIsOpenEndsTheProgramAfterIt) {
    WriteFile(Work / "targets.inf", "[#0]\nNumber=5551\nName=Office\nDoAnswerphone=1\n\n");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    PostMessageA(hwnd, WM_COMMAND, 1106, 0);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    int code = ondel.Wait(60000);
    if (code == -1)
        ondel.Kill();
    // The quit of the close ends the editor's run at once (the box watcher
    // may or may not have seen it by then) and then the program. Which loop
    // takes the quit depends on whether the close comes before the editor's
    // own loop has begun; either way the program ends.
    EXPECT_EQ(0, code) << LogText();
    ExpectMarksInOrder(LogText(), {"APP::DoCommand 1106", "APP::EditTargets", "APP::OnClose the program ends",
                                   "main::~main"});
}

} // namespace

namespace {

// ---- the caller popup, the user messages and the agent character ----------------------------

const char kPopupClass[] = "ArvexWinClassSemitooltip";

std::string WindowText(HWND hwnd) {
    char text[2048] = "";
    GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

// The popup window of the process when it is visible, else NULL.
HWND VisiblePopup(PROGRAM &p) {
    HWND popup = WindowOf(p.Info.dwProcessId, kPopupClass);
    return popup && IsWindowVisible(popup) ? popup : NULL;
}

// The handle (item data) of a row of the program's list view, read through
// the program's own memory; -1 when it cannot be read.
long long RowHandle(PROGRAM &p, HWND list, int row) {
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, p.Info.dwProcessId);
    if (!process)
        return -1;
    long long handle = -1;
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    void *remote = VirtualAllocEx(process, NULL, sizeof(item), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote && WriteProcessMemory(process, remote, &item, sizeof(item), NULL) &&
        SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)remote) &&
        ReadProcessMemory(process, remote, &item, sizeof(item), NULL))
        handle = (long long)item.lParam;
    if (remote)
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return handle;
}

// Asks the line simulator until the program listens (the helper's wait is short).
bool WaitForListen(simpeer::Simulator &sim) {
    for (int i = 0; i < 20; i++)
        if (sim.Command("wait listen within 3") == "OK")
            return true;
    return false;
}

// A key's value in a settings file ("<missing>" when absent).
std::string SettingIn(const fs::path &file, const std::string &key) {
    std::istringstream in(ReadFile(file));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    }
    return "<missing>";
}

int Occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

// An earlier call of Anna's number (more than a week ago: its date is shown).
const char kAnnaEarlier[] = "[#0]\nCanonical=+49301234\nCallerDescription=Anna Known\nTargetDescription=Office\n"
                            "DateTime=01.10.2010  10:00:00\nStatus=Hung up after 3 s\nType=SOUND\n"
                            "LTime=1285927200\nCallerNumber=0301234\nTargetNumber=5551\n\n";

class OndelPopup : public OndelOnTheLine {
protected:
    void SetUp() override {
        OndelOnTheLine::SetUp();
        // The popup stays after the hang-up until it is clicked (a minute
        // at most: the settings dialog's longest time).
        WriteFile(Work / "ondel.cfg", std::string(kSettings) +
                                          "LocalCountry=49\nLocalAreaCode=30\nPopupHangupTimeToShow=60\n"
                                          "PopupPosition=4\nPopupOpenMode=2\n");
        WriteFile(Work / "callers.inf", "[#0]\nNumber=0301234\nName=Anna Known\nAddress=Main St 1\nCity=Berlin\n"
                                        "Comment=Plumber\n\n");
        WriteFile(Work / "recentcalls.inf", kAnnaEarlier);
        WriteFile(Work / "targets.inf", OwnNumbers);
    }
    // One call that gives up after two seconds; waits for its log line.
    bool Call(const std::string &from, int nth) {
        std::string answer = Sim.Command("call in from " + from + " to 5551 national voice giveup after 2");
        if (answer.compare(0, 7, "OK call") != 0)
            return false;
        return WaitFor([&] {
            std::string log = ReadFile(Work / "calls.log");
            return (int)std::count(log.begin(), log.end(), '\n') >= nth;
        }, 30000);
    }
};
// The popup on the adapter's line.
INSTANTIATE_TEST_SUITE_P(Adapter, OndelPopup, ::testing::Values(ADAPTER), FrontEndName);

TEST_P(OndelPopup, KnownCallersPopupShowsItsAddressAndHistoryAndClicksWork) {
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND main = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(main != NULL);
    ASSERT_TRUE(WaitForListen(Sim)) << LogText();
    ASSERT_TRUE(Call("301234", 1)) << LogText();
    HWND popup = NULL;
    ASSERT_TRUE(WaitFor([&] { return (popup = VisiblePopup(ondel)) != NULL; }, 20000)) << LogText();
    // The default text of the language module: the address block between
    // separators, the own number, the comment, the earlier call by its date.
    EXPECT_EQ("Call from \n\033[-]\nAnna Known\nMain St 1\nBerlin\n0301234\n\033[-]\nto Office\nPlumber\n"
              "\033[-]\n\x0F  01.10.2010 10:00 - Hung up after 3 s",
              WindowText(popup));
    RECT r, work;
    GetWindowRect(popup, &r);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(work.right, r.right);
    EXPECT_EQ(work.bottom, r.bottom);
    SaveScreenshot(popup, "caller-popup");

    // Action 1 without a click program: nothing starts, the popup stays.
    PostMessageA(main, 1056, 1, 0);
    ASSERT_TRUE(WaitForLog("popup click, program \"\"")) << LogText();
    EXPECT_TRUE(VisiblePopup(ondel) != NULL);
    // A value the popup never sends is refused.
    PostMessageA(main, 1056, 2, 0);
    ASSERT_TRUE(WaitForLog("popup action 2 refused")) << LogText();
    // A left click on the popup's inlay (no button there): the window
    // deletes it.
    HWND inlay = GetDlgItem(popup, 901);
    ASSERT_TRUE(inlay != NULL);
    PostMessageA(inlay, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(popup); }, 10000));

    // 1029 marks the newest call (the top row, newest first) with the
    // focus, and no row stays selected.
    HWND list = FindWindowExA(main, NULL, "SysListView32", NULL);
    ASSERT_TRUE(SelectRow(ondel, list, 1));
    ASSERT_EQ(1, (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED));
    SendMessageA(main, 1029, 0, 0);
    EXPECT_EQ(0, (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED));
    EXPECT_EQ(0, (int)SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0));

    // 1057 with a handle that is not in the view deletes nothing.
    int rows = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    EXPECT_EQ(2, rows);
    SendMessageA(main, 1057, 4242, 0);
    ASSERT_TRUE(WaitForLog("APP::DeleteSelectedCalls 0 rows")) << LogText();
    EXPECT_EQ(rows, (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    std::string calls = ReadFile(Work / "recentcalls.inf");
    EXPECT_EQ(2, Occurrences(calls, "CallerDescription=Anna Known")) << calls;
    // With the earlier call's handle (the bottom row) that call goes.
    long long earlier = RowHandle(ondel, list, 1);
    ASSERT_GT(earlier, 0);
    SendMessageA(main, 1057, (WPARAM)earlier, 0);
    ASSERT_TRUE(WaitForLog("APP::DeleteSelectedCalls 1 rows")) << LogText();
    EXPECT_TRUE(WaitFor([&] { return SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 1; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return ReadFile(Work / "recentcalls.inf").find("01.10.2010") == std::string::npos; },
                        10000))
        << ReadFile(Work / "recentcalls.inf");
    EXPECT_EQ("", BoxesText());
    EXPECT_EQ(0, CloseWindow(ondel));
}

TEST_P(OndelPopup, ANewCallReplacesThePopupAndPopupsOffShowsNone) {
    // The own number's program waits for a click on the popup.
    fs::path marker = Root / "clicked.txt";
    // (A list file's values double their backslashes.)
    auto escaped = [](std::string text) {
        for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2))
            text.insert(at, 1, '\\');
        return text;
    };
    WriteFile(Work / "targets.inf", "[#0]\nNumber=5551\nName=Office\nRunProg=1\nProgClick=1\nProgram=" +
                                        escaped(ONDEL_BOXWATCHER) + "\nProgParm=mark \"" +
                                        escaped(marker.string()) + "\" \"$fromname\"\n\n");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND main = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(WaitForListen(Sim)) << LogText();
    ASSERT_TRUE(Call("301234", 1)) << LogText();
    HWND first = NULL;
    ASSERT_TRUE(WaitFor([&] { return (first = VisiblePopup(ondel)) != NULL; }, 20000)) << LogText();
    EXPECT_FALSE(fs::exists(marker)) << "not before the click";
    PostMessageA(main, 1056, 1, 0);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(marker) == "Anna Known\n"; }, 20000)) << ReadFile(marker) << LogText();
    EXPECT_TRUE(IsWindow(first)) << "the popup stays";

    // A caller not in the book: the old popup goes, the new one follows a
    // second later while the window keeps answering.
    ASSERT_TRUE(Call("407777", 2)) << LogText();
    HWND second = NULL;
    ASSERT_TRUE(WaitFor([&] {
        second = VisiblePopup(ondel);
        return second && second != first && WindowText(second).find("7777") != std::string::npos;
    }, 20000)) << LogText();
    EXPECT_FALSE(IsWindow(first));
    std::string text = WindowText(second);
    EXPECT_EQ(0u, text.find("Call from ")) << text;
    EXPECT_EQ(text.size() - 10, text.find("\nto Office")) << text;
    // The window goes on with its work while the screen stays empty for a
    // moment.
    std::string log = LogText();
    size_t replaced = log.find("old popup 1");
    ASSERT_NE(std::string::npos, replaced) << log;
    // (Which of the two requests of one ring the window takes first is the
    // device thread's timing; both are handled.)
    ExpectMarksInOrder(log.substr(replaced), {"APP::ShowPendingPopup"});
    EXPECT_TRUE(WaitFor([&] { return Occurrences(LogText(), "APP::AnnounceCall") >= 2; }, 20000)) << LogText();
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));

    // Popups off (the command forwarded by 1028; 0 is no command): the
    // next call closes the old popup and shows none.
    PostMessageA(main, 1028, 0, 0);
    PostMessageA(main, 1028, 1117, 0);
    ASSERT_TRUE(Call("301234", 3)) << LogText();
    ASSERT_TRUE(WaitForLog("popups off 1 old popup 1")) << LogText();
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(second); }, 10000));
    // The agent's request, posted after the popup's, has been handled too.
    ASSERT_TRUE(WaitFor([&] { return Occurrences(LogText(), "APP::AnnounceCall") >= 3; }, 20000)) << LogText();
    EXPECT_EQ(NULL, WindowOf(ondel.Info.dwProcessId, kPopupClass));
    EXPECT_EQ("", BoxesText());
    EXPECT_EQ(0, CloseWindow(ondel));
}

// The stand-in agent server of tests/peers/agentstub, registered as the
// agent server class of the current user while the object lives; its
// journal goes to a file that the test reads.
class AGENTSERVER {
public:
    explicit AGENTSERVER(const fs::path &journal) {
        SetEnvironmentVariableA("ONDEL_AGENTSTUB_JOURNAL", journal.string().c_str());
        const bool existed = Registered(kMerged);
        Ok = Write(HKEY_CURRENT_USER, kUserKey);
        if (Ok && !existed && !Registered(kMerged)) {
            InRoot = true;
            Ok = Write(HKEY_CLASSES_ROOT, kMerged);
        }
        Ok = Ok && Registered(kMerged);
    }
    ~AGENTSERVER() {
        RegDeleteTreeA(HKEY_CURRENT_USER, kUserKey);
        if (InRoot)
            RegDeleteTreeA(HKEY_CLASSES_ROOT, kMerged);
        SetEnvironmentVariableA("ONDEL_AGENTSTUB_JOURNAL", NULL);
    }
    bool Ok = false;

private:
    static constexpr const char *kUserKey = "Software\\Classes\\CLSID\\{D45FD2FC-5C6E-11D1-9EC1-00C04FD7081F}";
    static constexpr const char *kMerged = "CLSID\\{D45FD2FC-5C6E-11D1-9EC1-00C04FD7081F}";
    bool InRoot = false;
    static bool Registered(const char *key) {
        HKEY k;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
    static bool Write(HKEY root, const char *classkey) {
        std::string path = ONDEL_AGENTSTUB_DLL;
        std::replace(path.begin(), path.end(), '/', '\\');
        if (!path.empty() && path[0] == '\\')
            path = "Z:" + path;
        HKEY key;
        std::string server = std::string(classkey) + "\\InprocServer32";
        if (RegCreateKeyExA(root, server.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS)
            return false;
        bool ok = RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)path.c_str(), (DWORD)path.size() + 1) ==
                      ERROR_SUCCESS &&
                  RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, (const BYTE *)"Apartment", 10) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }
};

// The lines of the journal from the first one that begins with from on.
std::vector<std::string> JournalFrom(const std::string &journal, const std::string &from) {
    std::vector<std::string> lines;
    std::istringstream in(journal);
    std::string line;
    bool on = false;
    while (std::getline(in, line)) {
        if (!on && line.compare(0, from.size(), from) == 0)
            on = true;
        if (on)
            lines.push_back(line);
    }
    return lines;
}

// The stand-in server's notify window in the program (a message-only window).
HWND AgentWindow(DWORD pid) {
    HWND w = NULL;
    while ((w = FindWindowExA(HWND_MESSAGE, w, "OndelAgentStubNotify", NULL)) != NULL) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid)
            return w;
    }
    return NULL;
}

TEST_P(OndelPopup, TheAgentAnnouncesCallsAndKeepsWhereItWasDragged) {
    fs::path journal = Root / "agent.txt";
    AGENTSERVER server(journal);
    ASSERT_TRUE(server.Ok);
    // Known callers only in a thought balloon.
    WriteFile(Work / "ondel.cfg", ReadFile(Work / "ondel.cfg") +
                                      "AgentSupportActive=1\nAgentPosX=150\nAgentPosY=160\nAgentMuteTextKnown=1\n");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND main = WindowOf(ondel.Info.dwProcessId, kClass);
    // Loaded and moved to its place; hidden until a call (AgentAlwaysVisible 0).
    std::vector<std::string> start = JournalFrom(ReadFile(journal), "Load");
    ASSERT_LE(4u, start.size()) << ReadFile(journal);
    EXPECT_EQ("GetCharacterEx 42", start[1]);
    EXPECT_EQ("MoveTo 150,160 speed=500", start.back());

    ASSERT_TRUE(WaitForListen(Sim)) << LogText();
    ASSERT_TRUE(Call("301234", 1)) << LogText();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(journal).find("Hide") != std::string::npos; }, 20000))
        << ReadFile(journal) << LogText();
    std::vector<std::string> known = JournalFrom(ReadFile(journal), "Show");
    std::vector<std::string> expected = {"Show fast=1",
                                         "Play GetAttention",
                                         "Play GetAttentionReturn",
                                         "Think Anna Known is calling.",
                                         "Hide fast=0"};
    EXPECT_EQ(expected, known) << ReadFile(journal);
    // Shown at its place at once.
    std::vector<std::string> all = JournalFrom(ReadFile(journal), "");
    auto show = std::find(all.begin(), all.end(), std::string("Show fast=1"));
    ASSERT_TRUE(show != all.end() && show != all.begin()) << ReadFile(journal);
    EXPECT_EQ("MoveTo 150,160 speed=500", *(show - 1));

    // A caller without an entry is spoken aloud.
    WriteFile(journal, "");
    ASSERT_TRUE(Call("407777", 2)) << LogText();
    ASSERT_TRUE(WaitFor([&] { return ReadFile(journal).find("Hide") != std::string::npos; }, 20000))
        << ReadFile(journal) << LogText();
    std::vector<std::string> spoken = JournalFrom(ReadFile(journal), "MoveTo");
    ASSERT_EQ(6u, spoken.size()) << ReadFile(journal);
    EXPECT_EQ("MoveTo 150,160 speed=500", spoken[0]);
    EXPECT_EQ(0u, spoken[4].find("Speak A call from ")) << spoken[4];
    EXPECT_NE(std::string::npos, spoken[4].find("7777")) << spoken[4];

    // Dragged: the place is kept in the settings file at once.
    HWND agent = AgentWindow(ondel.Info.dwProcessId);
    ASSERT_TRUE(agent != NULL);
    PostMessageA(agent, RegisterWindowMessageA("OndelAgentStubDrag"), 300, 200);
    ASSERT_TRUE(WaitFor([&] {
        return SettingIn(Work / "ondel.cfg", "AgentPosX") == "300" && SettingIn(Work / "ondel.cfg", "AgentPosY") == "200";
    }, 10000)) << ReadFile(Work / "ondel.cfg");
    // A click brings the hidden window up, and the character is pleased.
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(main); }, 10000));
    PostMessageA(agent, RegisterWindowMessageA("OndelAgentStubClick"), 0, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(main) && !IsIconic(main); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return ReadFile(journal).find("Play Pleased") != std::string::npos; }, 10000))
        << ReadFile(journal);
    EXPECT_EQ(0, CloseWindow(ondel));
    EXPECT_NE(std::string::npos, ReadFile(journal).find("Unregister 7")) << ReadFile(journal);

    // The next start puts the character where it was dragged.
    WriteFile(journal, "");
    PROGRAM again;
    ASSERT_TRUE(Start(again, "", "again.log"));
    ASSERT_TRUE(WaitFor([&] { return LogText("again.log").find("APP::APP.15") != std::string::npos; }, 60000));
    EXPECT_NE(std::string::npos, ReadFile(journal).find("MoveTo 300,200 speed=500")) << ReadFile(journal);
    EXPECT_EQ("", BoxesText());
    EXPECT_EQ(0, CloseWindow(again));
}

TEST_F(OndelTest, WithoutAnAgentServerOneBoxAndTheAgentSwitchedOff) {
    WriteFile(Work / "ondel.cfg", std::string(kSettings) + "AgentSupportActive=1\n");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    HWND main = WindowOf(ondel.Info.dwProcessId, kClass);
    const std::string box = "box|Ondel|OK|The agent character cannot be started: the agent server or its default "
                            "character is missing.\n";
    ASSERT_TRUE(WaitFor([&] { return BoxesText().find(box) != std::string::npos; }, 10000)) << BoxesText();
    // The switch is off and written with the next write of the settings
    // (here the delete command that 1057 starts, which finds nothing).
    SendMessageA(main, 1057, 4242, 0);
    ASSERT_TRUE(WaitForLog("APP::DeleteSelectedCalls 0 rows")) << LogText();
    EXPECT_TRUE(WaitFor([&] { return SettingIn(Work / "ondel.cfg", "AgentSupportActive") == "0"; }, 10000))
        << ReadFile(Work / "ondel.cfg");
    EXPECT_EQ(0, CloseWindow(ondel));
    EXPECT_EQ(1, Occurrences(BoxesText(), box)) << BoxesText();
}

} // namespace

namespace {

// The call-list page of the settings dialog: the page with the font button
// and without the popup's text field.
struct FINDPAGE {
    HWND Found;
};
BOOL CALLBACK FindListPage(HWND hwnd, LPARAM lparam) {
    char cls[64] = "";
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (strcmp(cls, "#32770") == 0 && GetDlgItem(hwnd, 103) && GetDlgItem(hwnd, 202) && !GetDlgItem(hwnd, 203)) {
        ((FINDPAGE *)lparam)->Found = hwnd;
        return FALSE;
    }
    return TRUE;
}

TEST_F(OndelTest, SettingsCommandOkShortensTheListAtOnceCancelChangesNothing) {
    WriteFile(Work / "recentcalls.inf", kCalls);
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    // The watcher would close the dialog: this test answers it itself.
    WriteFile(Stop, "");
    ASSERT_NE(-1, Watcher.Wait(10000));
    HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    HWND list = GetDlgItem(hwnd, 2001);
    ASSERT_EQ(3, (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));

    for (int button : {IDCANCEL, IDOK}) {
        PostMessageA(hwnd, WM_COMMAND, 1104, 0);
        HWND box = NULL;
        ASSERT_TRUE(WaitFor([&] { return (box = FindDialogOfProcess(ondel.Info.dwProcessId, "Settings")) != NULL; },
                            30000))
            << LogText();
        FINDPAGE page = {NULL};
        EnumChildWindows(box, FindListPage, (LPARAM)&page);
        ASSERT_TRUE(page.Found != NULL);
        SendMessageA(GetDlgItem(box, 901), TCM_SETCURFOCUS, 1, 0);
        SetDlgItemTextA(page.Found, 201, "2");
        if (button == IDOK)
            SaveScreenshot(box, "settings-calllist");
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(box, button));
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 30000));
        if (button == IDCANCEL) {
            ASSERT_TRUE(WaitForLog("SETTINGSDIALOG::Run page 0: 0")) << LogText();
            EXPECT_EQ(3, (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
            EXPECT_EQ(std::string::npos, ReadFile(Work / "ondel.cfg").find("NumberOfEntries=2"));
        }
    }
    // The devices are made again: the controller that does not answer gives
    // its box again, answered here.
    bool errorbox = false;
    ASSERT_TRUE(WaitFor([&] {
        HWND error = FindDialogOfProcess(ondel.Info.dwProcessId, "Ondel");
        if (error) {
            errorbox = true;
            PostMessageA(error, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(error, IDOK));
        }
        return LogText().find("APP::~ApplySettings") != std::string::npos;
    }, 60000)) << LogText();
    EXPECT_TRUE(errorbox);
    EXPECT_EQ(2, (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) << "the oldest call is gone at once";
    EXPECT_NE(std::string::npos, ReadFile(Work / "ondel.cfg").find("NumberOfEntries=2"));
    ExpectMarksInOrder(LogText(), {"APP::DoCommand 1104", "SETTINGSDIALOG::Run page 0: 0", "APP::DoCommand 1104",
                                   "APP::ApplySettings", "APP::DeleteCallRecord 0", "APP::MakeNetworkAndDevices",
                                   "APP::~ApplySettings"});
    EXPECT_EQ(0, CloseWindow(ondel));
}

} // namespace

namespace {

// ---- network mode: Ondel.exe and a peer of the system's mailslot calls --------------------------

std::string NetSlotName(const char *tag) {
    char name[200];
    snprintf(name, sizeof(name), "\\\\.\\mailslot\\ondelwhole\\%lu_%s", (unsigned long)GetCurrentProcessId(), tag);
    return name;
}

// The peer: a slot of its own, read with ReadFile, and plain writes.
struct NETPEER {
    std::string Name;
    HANDLE Slot;
    std::string Pending;   // bytes after the last complete line
    explicit NETPEER(const char *tag) : Name(NetSlotName(tag)) { Slot = CreateMailslotA(Name.c_str(), 0, 100, NULL); }
    ~NETPEER() {
        if (Slot != INVALID_HANDLE_VALUE)
            CloseHandle(Slot);
    }
    // The next line (without its line feed) that holds the text, waiting at
    // most ms; lines before it are dropped. Empty when none came.
    std::string LineWith(const std::string &text, int ms = 60000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t nl;
            while ((nl = Pending.find('\n')) != std::string::npos) {
                std::string line = Pending.substr(0, nl);
                Pending.erase(0, nl + 1);
                if (line.find(text) != std::string::npos)
                    return line;
            }
            if (std::chrono::steady_clock::now() > end)
                return "";
            char buffer[2000];
            DWORD got = 0;
            if (::ReadFile(Slot, buffer, sizeof buffer, &got, NULL))
                Pending.append(buffer, got);
        }
    }
    // Whether a line read (without its line feed) carries the key's tag.
    static bool Signed(const std::string &line) {
        return line.size() > 65 && NetSigned(line.substr(0, line.size() - 65) + "\n") == line + "\n";
    }
    static bool Write(const std::string &slot, const std::string &message) {
        HANDLE h = CreateFileA(slot.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        BOOL ok = ::WriteFile(h, message.data(), (DWORD)message.size(), &written, NULL);
        CloseHandle(h);
        return ok && written == message.size();
    }
};

// The server on the simulated line; the peer plays the client BETA.
class OndelServer : public OndelOnTheLine {
protected:
    NETPEER Client{"client"};
    std::string ServerSlot = NetSlotName("server");
    void SetUp() override {
        OndelOnTheLine::SetUp();
        WriteFile(Work / "targets.inf", OwnNumbers);
        WriteFile(Work / "callers.inf", Callers);
        WriteFile(Work / "ondel.cfg", std::string(kSettings) +
                                          "LocalCountry=49\nLocalAreaCode=30\n"
                                          "NetworkServerUNC=\\\\\\\\ALPHA\\\\Ondel\n"   // escaped in the file
                                          "NetworkKey=" NETSIGN_KEY "\n");   // as typed: sealed at the first save
        std::string cfg = ReadFile(Work / "ondel.cfg");
        cfg.replace(cfg.find("NetworkMode=0"), 13, "NetworkMode=2");
        WriteFile(Work / "ondel.cfg", cfg);
        std::string map = ".=" + ServerSlot + ";*=" + Client.Name + ";BETA=" + Client.Name + ";@=ALPHA";
        SetEnvironmentVariableA("ONDEL_NETONDEL_SLOTS", map.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableA("ONDEL_NETONDEL_SLOTS", NULL);
        OndelOnTheLine::TearDown();
    }
};

TEST_P(OndelServer, ARingReachesTheClientAndItsSeenComesBack) {
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    // The client's start: PING, the server's PONG.
    ASSERT_TRUE(NETPEER::Write(ServerSlot, NetSigned("[2001.BETA]SERVER PING\n")));
    std::string pong = Client.LineWith("]CLIENT PONG ");
    EXPECT_NE(std::string::npos, pong.find(".ALPHA]CLIENT PONG ALPHA 6.42 \\\\ALPHA\\Ondel]")) << pong << LogText();
    EXPECT_TRUE(NETPEER::Signed(pong)) << pong;

    std::string listens;
    for (int i = 0; i < 20 && listens != "OK"; i++)
        listens = Sim.Command("wait listen within 3");
    ASSERT_EQ("OK", listens) << LogText();
    ASSERT_EQ("OK call 1", Sim.Command("call in from 301234 to 5551 national voice giveup after 3"));
    std::string ring = Client.LineWith("]ISDN RING FROM ");
    ASSERT_NE("", ring) << LogText();
    EXPECT_NE(std::string::npos, ring.find(".ALPHA]ISDN RING FROM ")) << ring;
    EXPECT_NE(std::string::npos, ring.find(" TO 5551 ")) << ring;
    // The call's id, as the client answers with it.
    size_t at = ring.find(" ID ");
    ASSERT_NE(std::string::npos, at) << ring;
    std::string id = ring.substr(at + 4, ring.find(' ', at + 4) - at - 4);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(Work / "recentcalls.inf").find("Anna Known") != std::string::npos; },
                        30000))
        << LogText();

    std::string seenline = NetSigned("[2002.BETA]SERVER SEEN ITEMID " + id + " 1\n");
    ASSERT_TRUE(NETPEER::Write(ServerSlot, seenline));
    std::string seen = Client.LineWith("]CLIENT SEEN ITEMID " + id);
    EXPECT_NE(std::string::npos, seen.find(".ALPHA]CLIENT SEEN ITEMID " + id + " 1")) << seen << LogText();
    EXPECT_TRUE(WaitFor([&] { return ReadFile(Work / "recentcalls.inf").find("MsgSeen=1") != std::string::npos; },
                        10000))
        << ReadFile(Work / "recentcalls.inf");
    // Something no client sends is logged and dropped.
    ASSERT_TRUE(NETPEER::Write(ServerSlot, NetSigned("[2003.BETA]SERVER REBOOT NOW\n") + "[2004.BETA\nno head at all\n"));
    ASSERT_TRUE(NETPEER::Write(ServerSlot, NetSigned("[2005.BETA]SERVER PING\n")));
    EXPECT_NE("", Client.LineWith("]CLIENT PONG "));
    EXPECT_TRUE(WaitForLog("unknown command REBOOT from BETA: dropped")) << LogText();

    // An impostor without the key: a delete and a list request without a
    // tag, a delete with a guessed key's tag, the client's SEEN replayed and
    // a signed delete with an id older than the client's last. Nothing of
    // it is done; the PING after them is answered.
    ASSERT_TRUE(NETPEER::Write(ServerSlot, "[2006.BETA]SERVER DELETE ITEMID " + id + "\n"));
    ASSERT_TRUE(NETPEER::Write(ServerSlot, "[2007.BETA]SERVER LIST AFTER 0 TO BETA\n"));
    ASSERT_TRUE(NETPEER::Write(ServerSlot, NetSigned("[2008.BETA]SERVER DELETE ITEMID " + id + "\n", "guessed")));
    ASSERT_TRUE(NETPEER::Write(ServerSlot, seenline));
    ASSERT_TRUE(NETPEER::Write(ServerSlot, NetSigned("[2004.BETA]SERVER DELETE ITEMID " + id + "\n")));
    ASSERT_TRUE(NETPEER::Write(ServerSlot, NetSigned("[2009.BETA]SERVER PING\n")));
    std::string last = Client.LineWith("]CLIENT ");
    EXPECT_NE(std::string::npos, last.find("]CLIENT PONG ")) << last << LogText();
    EXPECT_TRUE(WaitForLog("2006.BETA from BETA refused: no authentication tag")) << LogText();
    EXPECT_EQ(std::string::npos, LogText().find("command=SERVER DELETE")) << LogText();
    std::string calls = ReadFile(Work / "recentcalls.inf");
    EXPECT_NE(std::string::npos, calls.find("Anna Known")) << calls;
    // The key as typed was sealed when the settings were written.
    std::string cfg = ReadFile(Work / "ondel.cfg");
    EXPECT_EQ(std::string::npos, cfg.find(NETSIGN_KEY)) << cfg;
    EXPECT_NE(std::string::npos, cfg.find("NetworkKey=={{")) << cfg;
    EXPECT_EQ("", BoxesText());
    EXPECT_EQ(0, CloseWindow(ondel));
}
// The server on the adapter's line (the router's front end is the line tests' own matter).
INSTANTIATE_TEST_SUITE_P(Adapter, OndelServer, ::testing::Values(ADAPTER), FrontEndName);

// A client Ondel.exe; the peer plays the server ALPHA.
class OndelClient : public OndelTest {
protected:
    NETPEER Server{"server"};
    std::string ClientSlot = NetSlotName("client");
    void SetUp() override {
        OndelTest::SetUp();
        std::string cfg = std::string(kSettings) +
                          "LocalCountry=49\nLocalAreaCode=30\nNetworkDoSpecificServer=1\nNetworkSpecificServerName=ALPHA\n"
                          "NetworkKey=" NETSIGN_KEY "\n";
        cfg.replace(cfg.find("NetworkMode=0"), 13, "NetworkMode=1");
        WriteFile(Work / "ondel.cfg", cfg);
        WriteFile(Work / "targets.inf", "[#0]\nNumber=5551\nName=Office\n\n");
        std::string map = ".=" + ClientSlot + ";*=" + Server.Name + ";@=BETA";
        SetEnvironmentVariableA("ONDEL_NETONDEL_SLOTS", map.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableA("ONDEL_NETONDEL_SLOTS", NULL);
        OndelTest::TearDown();
    }
    std::string Title(PROGRAM &p) {
        char text[256] = "";
        HWND hwnd = WindowOf(p.Info.dwProcessId, kClass);
        if (hwnd)
            GetWindowTextA(hwnd, text, sizeof text);
        return text;
    }
};

TEST_F(OndelClient, TheServersListReplyAndRingsLandAndARestartAsksOnlyForNewerCalls) {
    DeleteRegistryValue("WindowPos");   // the default size, for the screenshot
    {
        PROGRAM ondel;
        ASSERT_TRUE(Start(ondel));
        std::string ping = Server.LineWith("]SERVER PING");
        EXPECT_NE(std::string::npos, ping.find(".BETA]SERVER PING]")) << ping << LogText();
        EXPECT_TRUE(NETPEER::Signed(ping)) << ping;
        // Another server's answer is not taken; ALPHA's is.
        ASSERT_TRUE(NETPEER::Write(ClientSlot, NetSigned("[3001.GAMMA]CLIENT PONG GAMMA 6.42 \\\\GAMMA\\Ondel\n")));
        ASSERT_TRUE(NETPEER::Write(ClientSlot, NetSigned("[3002.ALPHA]CLIENT PONG ALPHA 6.42 \\\\ALPHA\\Ondel\n")));
        std::string list = Server.LineWith("]SERVER LIST AFTER ");
        EXPECT_NE(std::string::npos, list.find(".BETA]SERVER LIST AFTER 0 TO BETA")) << list << LogText();
        EXPECT_TRUE(WaitFor([&] { return Title(ondel).find("ALPHA") != std::string::npos; }, 10000)) << Title(ondel);
        EXPECT_EQ(std::string::npos, Title(ondel).find("GAMMA"));
        // The reply: a stored call; then a live ring.
        ASSERT_TRUE(NETPEER::Write(ClientSlot,
                                   NetSigned("[3003.ALPHA]ISDN RING LIST N301234 TO 5551 ID 1286100500 TYPE SOUND "
                                             "MSGFILE <NONE> MSGSEEN 0 HOWMANY 0 LTIME 1286100500 STATUS Hung up\n")));
        ASSERT_TRUE(NETPEER::Write(ClientSlot,
                                   NetSigned("[3004.ALPHA]ISDN RING FROM N407777 TO 5551 ID 1286100600 TYPE SOUND\n")));
        EXPECT_TRUE(WaitFor(
            [&] {
                std::string calls = ReadFile(Work / "recentcalls.inf");
                return calls.find("CallerNumber=0301234") != std::string::npos &&
                       calls.find("CallerNumber=0407777") != std::string::npos;
            },
            30000))
            << ReadFile(Work / "recentcalls.inf") << LogText();
        // Both rows in the list, the server in the title.
        HWND hwnd = WindowOf(ondel.Info.dwProcessId, kClass);
        HWND rows = hwnd ? FindWindowExA(hwnd, NULL, "SysListView32", NULL) : NULL;
        EXPECT_TRUE(WaitFor([&] { return rows && SendMessageA(rows, LVM_GETITEMCOUNT, 0, 0) == 2; }, 10000));
        if (hwnd)
            SaveScreenshot(hwnd, "network-client");

        // A ring from ALPHA with another key: not taken, and the status bar
        // says why.
        ASSERT_TRUE(NETPEER::Write(ClientSlot, NetSigned("[3005.ALPHA]ISDN RING FROM N409999 TO 5551 ID 1286100700 "
                                                         "TYPE SOUND\n",
                                                         "ffeeddccbbaa99887766554433221100")));
        HWND status = hwnd ? FindWindowExA(hwnd, NULL, STATUSCLASSNAMEA, NULL) : NULL;
        ASSERT_TRUE(status != NULL);
        auto statustext = [&] {
            char text[256] = "";
            SendMessageA(status, WM_GETTEXT, sizeof text, (LPARAM)text);
            return std::string(text);
        };
        EXPECT_TRUE(WaitFor([&] { return statustext() == "network key does not match the server's"; }, 10000))
            << statustext() << LogText();
        SaveScreenshot(hwnd, "network-client-other-key");
        EXPECT_EQ(std::string::npos, ReadFile(Work / "recentcalls.inf").find("0409999"));
        EXPECT_EQ(2, (int)SendMessageA(rows, LVM_GETITEMCOUNT, 0, 0));
        EXPECT_EQ(0, CloseWindow(ondel));
    }
    EXPECT_NE(std::string::npos, ReadFile(Work / "ondel.cfg").find("NetworkClientLastId=1286100600"))
        << ReadFile(Work / "ondel.cfg");

    // Started again: it asks only for calls after the newest it has.
    PROGRAM again;
    ASSERT_TRUE(Start(again, "", "again.log"));
    ASSERT_NE("", Server.LineWith("]SERVER PING"));
    ASSERT_TRUE(NETPEER::Write(ClientSlot, NetSigned("[3010.ALPHA]CLIENT PONG ALPHA 6.42 \\\\ALPHA\\Ondel\n")));
    std::string list = Server.LineWith("]SERVER LIST AFTER ");
    EXPECT_NE(std::string::npos, list.find(".BETA]SERVER LIST AFTER 1286100600 TO BETA")) << list;
    // Back from standby, the client greets the server again.
    HWND hwnd = WindowOf(again.Info.dwProcessId, kClass);
    ASSERT_TRUE(hwnd != NULL);
    PostMessageA(hwnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    std::string ping = Server.LineWith("]SERVER PING");
    EXPECT_NE(std::string::npos, ping.find(".BETA]SERVER PING")) << ping << LogText("again.log");
    EXPECT_EQ("", BoxesText());
    EXPECT_EQ(0, CloseWindow(again));
}

} // namespace

namespace {

// ---- the router call-list import: the test HTTP server of tests/peers on
// port 80 of a loopback address of its own (started by CTest before this
// test) stands for the router's web interface -------------------------------------------------------

// The router's address for the program's switch: where the test server
// listens, as it wrote it into its folder.
std::string RouterAddress() {
    std::string address = ReadFile(fs::current_path() / "routerpeer" / "httppeer.address");
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
        address.pop_back();
    return address;
}

TEST_F(OndelTest, TheRoutersCallListIsImportedAtStart) {
    fs::path peer = fs::current_path() / "routerpeer";
    ASSERT_TRUE(fs::exists(peer / "httppeer.port")) << "the router's test server is not running";
    std::string router = RouterAddress();
    ASSERT_FALSE(router.empty());
    fs::remove(peer / "webcm.requests");
    WriteFile(peer / "webcm.csv", "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\r\n"
                                  "3;05.10.10 09:15;Smith;030 1234;Fon 1;Internet: 4711;1:05\r\n"
                                  "1;04.10.10 18:00;;0407000;;5551;0:02\r\n");
    std::string cfg = std::string(kSettings) + "LocalCountry=49\nLocalAreaCode=30\nDeviceFritzDoCsvImport=1\n";
    cfg.replace(cfg.find("DeviceType=0"), 12, "DeviceType=1");
    WriteFile(Work / "ondel.cfg", cfg);
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel, "/FRITZBOXIP:" + router));
    ASSERT_TRUE(WaitForLog("APP::~QueryFriboCalllist")) << LogText();
    // Both stored calls, saved one second after the last.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::string calls = ReadFile(Work / "recentcalls.inf");
            return calls.find("CallerNumber=0301234") != std::string::npos &&
                   calls.find("CallerNumber=0407000") != std::string::npos;
        },
        20000))
        << ReadFile(Work / "recentcalls.inf") << LogText();
    std::string calls = ReadFile(Work / "recentcalls.inf");
    EXPECT_NE(std::string::npos, calls.find("Type=OFFLINE")) << calls;
    EXPECT_NE(std::string::npos, calls.find("TargetNumber=4711")) << calls;
    EXPECT_NE(std::string::npos, calls.find("Status=Offline: ")) << calls;
    EXPECT_NE(std::string::npos,
              ReadFile(Work / "ondel.cfg").find("DeviceFritzLastCsvImport=3;05.10.10 09:15;Smith;030 1234;Fon 1;"
                                                "Internet: 4711;1:05"))
        << ReadFile(Work / "ondel.cfg");
    std::string requests = ReadFile(peer / "webcm.requests");
    EXPECT_NE(std::string::npos, requests.find("var:pagename=foncalls")) << requests;
    EXPECT_NE(std::string::npos, requests.find("FRITZ!Box_Anrufliste.csv")) << requests;
    // No router's telephony answers there: its box, and no other.
    std::istringstream boxes(BoxesText());
    for (std::string box; std::getline(boxes, box);)
        EXPECT_NE(std::string::npos, box.find("does not answer")) << box;
    EXPECT_EQ(0, CloseWindow(ondel));
}

TEST_F(OndelTest, TheRoutersCallListIsNotImportedWhenSwitchedOff) {
    std::string cfg = std::string(kSettings) + "DeviceFritzDoCsvImport=0\n";
    cfg.replace(cfg.find("DeviceType=0"), 12, "DeviceType=1");
    WriteFile(Work / "ondel.cfg", cfg);
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel, "/FRITZBOXIP:" + RouterAddress()));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    EXPECT_EQ(0, CloseWindow(ondel));
    EXPECT_NE(std::string::npos, LogText().find("APP::StartCallListImport")) << LogText();
    EXPECT_EQ(std::string::npos, LogText().find("APP::QueryFriboCalllist")) << LogText();
}

} // namespace

namespace {

// ---- two programs: a server on the line and a client Ondel.exe on a Wine
// desktop of its own (the single-instance rule looks at one desktop) -----------------------------

struct DESKTOPFIND {
    const char *Class;
    HWND Found;
};
BOOL CALLBACK FindOnDesktop(HWND hwnd, LPARAM lparam) {
    DESKTOPFIND *find = (DESKTOPFIND *)lparam;
    char cls[128] = "";
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (strcmp(cls, find->Class) == 0) {
        find->Found = hwnd;
        return FALSE;
    }
    return TRUE;
}
HWND WindowOnDesktop(const char *desktop, const char *cls) {
    HDESK d = OpenDesktopA(desktop, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
    if (!d)
        return NULL;
    DESKTOPFIND find = {cls, NULL};
    EnumDesktopWindows(d, FindOnDesktop, (LPARAM)&find);
    CloseDesktop(d);
    return find.Found;
}

// Ends the process that draws a desktop of its own (Wine's explorer): while
// it lingers, programs started later see its smaller screen.
void EndDesktop(const char *desktop) {
    HDESK d = OpenDesktopA(desktop, 0, FALSE, GENERIC_ALL);
    if (!d)
        return;
    DWORD pid = 0;
    // A fresh thread has no windows, so it may switch to that desktop.
    std::thread([&] {
        if (SetThreadDesktop(d))
            GetWindowThreadProcessId(GetDesktopWindow(), &pid);
    }).join();
    CloseDesktop(d);
    if (!pid || pid == GetCurrentProcessId())
        return;
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!h)
        return;
    if (WaitForSingleObject(h, 5000) == WAIT_TIMEOUT) {
        TerminateProcess(h, 0);
        WaitForSingleObject(h, 10000);
    }
    CloseHandle(h);
}

class TwoPrograms : public OndelOnTheLine {
protected:
    std::string ServerSlot = NetSlotName("server2"), ClientSlot = NetSlotName("client2");
    fs::path ClientWork;
    void SetUp() override {
        OndelOnTheLine::SetUp();
        WriteFile(Work / "targets.inf", OwnNumbers);
        WriteFile(Work / "callers.inf", Callers);
        // The key the user copied from the server to the client.
        std::string cfg = std::string(kSettings) + "LocalCountry=49\nLocalAreaCode=30\nNetworkKey=" NETSIGN_KEY "\n";
        cfg.replace(cfg.find("NetworkMode=0"), 13, "NetworkMode=2");
        WriteFile(Work / "ondel.cfg", cfg);
        ClientWork = Root / "clientwork";
        fs::create_directories(ClientWork);
        std::string client =
            std::string(kSettings) + "LocalCountry=49\nLocalAreaCode=30\nNetworkKey=0011 2233 4455 6677 8899 AABB CCDD EEFF\n";
        client.replace(client.find("NetworkMode=0"), 13, "NetworkMode=1");
        WriteFile(ClientWork / "ondel.cfg", client);
        WriteFile(ClientWork / "targets.inf", "[#0]\nNumber=5551\nName=Office\n\n");
    }
    void TearDown() override {
        SetEnvironmentVariableA("ONDEL_NETONDEL_SLOTS", NULL);
        OndelOnTheLine::TearDown();
    }
};

TEST_P(TwoPrograms, ARingAtTheServerLandsAtTheClientOnItsOwnDesktop) {
    PROGRAM server, desktop;
    HWND clientwindow = NULL;
    struct ENDER {
        PROGRAM &P;
        HWND &Client;
        ~ENDER() {
            if (Client) {
                DWORD pid = 0;
                GetWindowThreadProcessId(Client, &pid);
                HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
                if (h && WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
                    TerminateProcess(h, 9);
                    WaitForSingleObject(h, 10000);
                }
                if (h)
                    CloseHandle(h);
            }
            P.Kill();
            EndDesktop("ondelclient");
        }
    } ender{server, clientwindow};
    SetEnvironmentVariableA("ONDEL_NETONDEL_SLOTS",
                            (".=" + ServerSlot + ";*=" + ClientSlot + ";BETA=" + ClientSlot + ";@=ALPHA").c_str());
    ASSERT_TRUE(Start(server));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();

    SetEnvironmentVariableA("ONDEL_NETONDEL_SLOTS", (".=" + ClientSlot + ";*=" + ServerSlot + ";@=BETA").c_str());
    fs::path clientlog = Root / "client.log";
    // The client's desktop as large as the screen (Xvfb of scripts/wine-env.sh):
    // Wine's display settings are the server's for every program, and a
    // smaller desktop would leave later programs a smaller screen.
    std::string args = "/desktop=ondelclient,1280x1024 \"" + (Program / "Ondel.exe").string() + "\" /WORKDIR:" +
                       ClientWork.string() + " /NOASSERT /LOGIT:" + clientlog.string();
    ASSERT_TRUE(desktop.Start("C:\\windows\\explorer.exe", args, Program));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(clientlog).find("APP::APP.15") != std::string::npos; }, 60000))
        << ReadFile(clientlog);
    clientwindow = WindowOnDesktop("ondelclient", kClass);
    // PING, PONG and the list request went between them.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(clientlog).find("SERVER LIST AFTER 0 TO BETA") != std::string::npos; },
                        30000))
        << ReadFile(clientlog) << LogText();

    std::string listens;
    for (int i = 0; i < 20 && listens != "OK"; i++)
        listens = Sim.Command("wait listen within 3");
    ASSERT_EQ("OK", listens) << LogText();
    ASSERT_EQ("OK call 1", Sim.Command("call in from 301234 to 5551 national voice giveup after 3"));
    // The client's list gets the call, as the server's does.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(ClientWork / "recentcalls.inf").find("CallerNumber=0301234") !=
                                     std::string::npos; },
                        30000))
        << ReadFile(ClientWork / "recentcalls.inf") << ReadFile(clientlog);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(Work / "recentcalls.inf").find("Anna Known") != std::string::npos; },
                        30000));
    std::string relayed = ReadFile(clientlog);
    EXPECT_NE(std::string::npos, relayed.find("computer=ALPHA command=ISDN RING FROM N301234 TO 5551")) << relayed;

    if (clientwindow)
        PostMessageA(clientwindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(clientlog).find("APP::Cleanup.12") != std::string::npos; }, 60000));
    EXPECT_EQ(0, CloseWindow(server));
}

INSTANTIATE_TEST_SUITE_P(Adapter, TwoPrograms, ::testing::Values(ADAPTER), FrontEndName);

} // namespace
