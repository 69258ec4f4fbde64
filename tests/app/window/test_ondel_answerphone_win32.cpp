// The answering machine and the fax machine inside Ondel.exe on the
// simulated line: the whole program under Wine in a program folder and a
// work folder of the test's own,
// the line simulator's CAPI2032.dll beside it (found through ONDEL_LINESIM),
// the real linesim process as the exchange and the caller. The own number has
// the answering machine on; the caller's call goes through the call monitor,
// the hand-over and the machine's own device as on a real line. The test
// watches from outside: the simulator's view of the call, the work folder's
// files, the program's log and its window.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guitest.h"
#include "sffdocs.h"
#include "testfiles.h"
#include "testprogram.h"
#include "simpeer.h"

namespace fs = std::filesystem;

namespace {

const char kClass[] = "ArvexOndelWinClass";
const double kPi = 3.14159265358979323846;

// ---- sounds ---------------------------------------------------------------------------

void WriteWav(const fs::path &path, const std::vector<short> &samples) {
    std::string f = "RIFF";
    auto u32 = [&](unsigned v) {
        for (int i = 0; i < 4; i++)
            f.push_back((char)(v >> (8 * i)));
    };
    auto u16 = [&](unsigned v) {
        f.push_back((char)v);
        f.push_back((char)(v >> 8));
    };
    u32(36 + (unsigned)samples.size() * 2);
    f += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    f += "data";
    u32((unsigned)samples.size() * 2);
    for (short s : samples)
        u16((unsigned short)s);
    WriteFile(path, f);
}

// Syllables of shaped noise over a 140 Hz voice (200 ms each, 50 ms apart).
std::vector<short> Speech(int ms, double peak, unsigned seed) {
    std::vector<short> out;
    for (int i = 0; i < ms * 8; i++) {
        int in = i % 2000;
        double v = 0;
        if (in < 1600) {
            seed = seed * 1103515245u + 12345u;
            double noise = (double)((seed >> 16) & 0x7FFF) / 16384.0 - 1.0;
            v = peak * std::sin(kPi * in / 1600.0) * (0.6 * noise + 0.4 * std::sin(2 * kPi * 140 * i / 8000.0));
        }
        out.push_back((short)v);
    }
    return out;
}

// A WAV file's format fields and 16-bit samples, read by the test itself.
struct WAVINFO {
    int tag = 0, channels = 0, rate = 0, bits = 0;
    std::vector<short> samples;
};

bool ReadWav(const fs::path &path, WAVINFO *w) {
    std::string f = ReadFile(path);
    const unsigned char *b = (const unsigned char *)f.data();
    if (f.size() < 12 || f.compare(0, 4, "RIFF") || f.compare(8, 4, "WAVE"))
        return false;
    auto le32 = [&](size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((unsigned)b[at + 3] << 24); };
    auto le16 = [&](size_t at) { return (unsigned)(b[at] | (b[at + 1] << 8)); };
    for (size_t at = 12; at + 8 <= f.size();) {
        size_t size = le32(at + 4);
        if (!f.compare(at, 4, "fmt ")) {
            w->tag = (int)le16(at + 8);
            w->channels = (int)le16(at + 10);
            w->rate = (int)le32(at + 12);
            w->bits = (int)le16(at + 22);
        } else if (!f.compare(at, 4, "data")) {
            for (size_t i = 0; i + 1 < size && at + 9 + i < f.size(); i += 2)
                w->samples.push_back((short)le16(at + 8 + i));
        }
        at += 8 + size + (size & 1);
    }
    return w->tag != 0;
}

// ---- the program from outside ---------------------------------------------------------

struct FINDWINDOW {
    DWORD Pid;
    HWND Found;
};
BOOL CALLBACK FindMain(HWND hwnd, LPARAM lparam) {
    FINDWINDOW *find = (FINDWINDOW *)lparam;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[128] = "";
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (pid == find->Pid && strcmp(cls, kClass) == 0) {
        find->Found = hwnd;
        return FALSE;
    }
    return TRUE;
}
HWND MainWindowOf(DWORD pid) {
    FINDWINDOW find = {pid, NULL};
    EnumWindows(FindMain, (LPARAM)&find);
    return find.Found;
}

// The text of a cell of the program's list view, read through its own memory.
std::string CellText(const PROGRAM &p, HWND list, int row, int column) {
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                                 p.Info.dwProcessId);
    if (!process)
        return "<no process>";
    const size_t room = 512;
    char *remote = (char *)VirtualAllocEx(process, NULL, sizeof(LVITEMA) + room, MEM_COMMIT | MEM_RESERVE,
                                          PAGE_READWRITE);
    std::string text = "<no memory>";
    if (remote) {
        LVITEMA item = {};
        item.iSubItem = column;
        item.pszText = remote + sizeof(LVITEMA);
        item.cchTextMax = (int)room;
        char buffer[512] = "";
        if (WriteProcessMemory(process, remote, &item, sizeof(item), NULL) &&
            SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)remote) >= 0 &&
            ReadProcessMemory(process, remote + sizeof(LVITEMA), buffer, room - 1, NULL))
            text = buffer;
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

// A path as a value of an .inf list (a backslash is written twice).
std::string InfPath(const fs::path &path) {
    std::string out;
    for (char c : path.string()) {
        out += c;
        if (c == '\\')
            out += c;
    }
    return out;
}

// A value of the record in an .inf list text that holds the key/value pair,
// its escapes undone.
std::string RecordValue(const std::string &list, const std::string &with, const std::string &key) {
    size_t at = list.find(with);
    if (at == std::string::npos)
        return "<no record>";
    size_t begin = list.rfind("\n[#", at);
    begin = begin == std::string::npos ? 0 : begin;
    size_t end = list.find("\n[#", at);
    std::string record = list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    size_t k = record.find("\n" + key + "=");
    if (k == std::string::npos)
        return "<no " + key + ">";
    k += key.size() + 2;
    size_t e = record.find_first_of("\r\n", k);
    std::string value = record.substr(k, e == std::string::npos ? std::string::npos : e - k);
    std::string out;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] == '\\' && i + 1 < value.size())
            i++;
        out += value[i];
    }
    return out;
}

void SetOverride(const char *value) {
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

void SetRegistryText(const char *value, const char *text) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Arvex\\Ondel", 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) ==
        ERROR_SUCCESS) {
        RegSetValueExA(key, value, 0, REG_SZ, (const BYTE *)text, (DWORD)strlen(text) + 1);
        RegCloseKey(key);
    }
}

const char kSettings[] = "Version=6.42\nLastSortColumn=2\nLastSortOrder=1\nDeviceType=0\nDeviceCtrlId=1\n"
                         "NetworkMode=0\nMinimizeForX=0\nStartMinimized=0\nLocalCountry=49\nLocalAreaCode=30\n";

class OndelAnswerphone : public ::testing::Test {
protected:
    fs::path Root, Program, Work, Log, Boxes, Stop;
    PROGRAM Watcher;
    simpeer::Simulator Sim;

    void SetUp() override {
        Root = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(Root);
        Program = Root / "program";
        Work = Root / "work";
        fs::create_directories(Program);
        fs::create_directories(Work);
        Log = Root / "ondel.log";
        Boxes = Root / "boxes.txt";
        Stop = Root / "stop-watcher";
        for (const auto &entry : fs::directory_iterator(fs::path(ONDEL_APP_DIR))) {
            std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".exe" || ext == ".dll" || ext == ".dat" || ext == ".txt" ||
                                            ext == ".wav" || ext == ".ind" || ext == ".chm" || ext == ".chmids"))
                fs::copy_file(entry.path(), Program / entry.path().filename());
        }
        WriteFile(Boxes, "");
        SetRegistryText("TipOfDayStyle", "0");
        ASSERT_TRUE(Watcher.Start(ONDEL_BOXWATCHER, "watch \"" + Boxes.string() + "\" \"" + Stop.string() + "\"",
                                  Root));
        ASSERT_TRUE(Sim.Start({"--no-router"}));
        ASSERT_EQ("OK", Sim.Command("msn 5551"));
        std::string where = "127.0.0.1:" + std::to_string(Sim.adapter);
        SetEnvironmentVariableA("ONDEL_LINESIM", where.c_str());
        // The program's own CAPI2032.dll (the simulator's), for Ondel.exe only.
        SetOverride("native");
    }
    void TearDown() override {
        SetEnvironmentVariableA("ONDEL_LINESIM", NULL);
        SetOverride(NULL);
        WriteFile(Stop, "");
        if (Watcher.Wait(10000) == -1)
            Watcher.Kill();
        int code = 0;
        Sim.Quit(&code);
        EXPECT_FALSE(fs::exists(Program / "assert.log")) << ReadFile(Program / "assert.log");
        EXPECT_FALSE(fs::exists(Work / "assert.log")) << ReadFile(Work / "assert.log");
    }

    bool Start(PROGRAM &p) {
        return p.Start((Program / "Ondel.exe").string(),
                       "/WORKDIR:" + Work.string() + " /NOASSERT /LOGIT:" + Log.string(), Program);
    }
    std::string LogText() { return ReadFile(Log); }
    bool WaitForLog(const std::string &text, int ms = 60000) {
        return WaitFor([&] { return LogText().find(text) != std::string::npos; }, ms);
    }
    // A wait of the simulator, asked in steps (each answer comes within the
    // control connection's time-out).
    std::string SimWait(const std::string &command, int steps) {
        std::string answer;
        for (int i = 0; i < steps; i++) {
            answer = Sim.Command(command + " within 10");
            if (answer == "OK")
                break;
        }
        return answer;
    }
    // A number of "show call 1" ("sent", "voiceblocks").
    long CallValue(const std::string &key) {
        std::string show = Sim.Command("show call 1");
        size_t at = show.find("\n" + key + "=");
        return at == std::string::npos ? -1 : atol(show.c_str() + at + key.size() + 2);
    }
    int CloseWindow(PROGRAM &p) {
        HWND hwnd = MainWindowOf(p.Info.dwProcessId);
        EXPECT_TRUE(hwnd != NULL);
        if (hwnd)
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return p.Wait(60000);
    }
};

// A known caller reaches the own number whose answering machine is on: the
// program answers after the pickup time, the caller hears the announcement,
// half a second and the beep, speaks and hangs up (after the beep, however
// late a busy machine plays it). The message is kept in the
// messages folder as 16-bit 8 kHz WAV normalised to 28000, the call becomes a
// "MESSAGE" record of the list (shown in the window, saved, logged in
// calls.log) that points to it.
TEST_F(OndelAnswerphone, ACallIsAnsweredAndTheCallersMessageListed) {
    WriteWav(Work / "greeting.wav", Speech(1200, 9000, 4711));
    WriteWav(Root / "caller.wav", Speech(3000, 30000, 815));
    WriteFile(Work / "ondel.cfg", kSettings);
    WriteFile(Work / "targets.inf", "[#0]\nNumber=5551\nName=Office\nDoAnswerphone=1\nFonPickupTime=1\n"
                                    "FonSound=" + InfPath(Work / "greeting.wav") +
                                    "\nFonDoRecord=2\nFonPlayDuringRecord=0\n\n");
    WriteFile(Work / "callers.inf", "[#0]\nNumber=0301234\nName=Anna Known\n\n");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    EXPECT_NE(std::string::npos, LogText().find("APP::MakeServices DoAnswerphone 5551 on 1: made")) << LogText();
    // The call monitor and the machine's device both listen for voice calls.
    ASSERT_EQ("OK", SimWait("wait listen cip 16 applications 2", 6)) << Sim.Command("show applications");

    ASSERT_EQ("OK call 1", Sim.Command("call in from 301234 to 5551 national voice giveup after 30"));
    // The caller speaks after the beep and hangs up a second after the speech.
    ASSERT_TRUE(WaitFor([&] { return Sim.Command("expect call 1 heard ... tone 880 333ms") == "OK"; }, 90000))
        << Sim.Command("show heard 1") << LogText();
    // Four seconds of the line's audio from the speech on reach the program
    // (a busy machine may take them late), then the caller hangs up. The
    // speech begins where the line's audio stands when the simulator takes
    // the command: the count of blocks read after it lies at or behind that.
    ASSERT_EQ("OK", Sim.Command("call 1 play " + (Root / "caller.wav").string()));
    long until = (CallValue("voiceblocks") + 200) * 160;
    EXPECT_TRUE(WaitFor([&] { return CallValue("sent") >= until; }, 90000)) << Sim.Command("show call 1");
    ASSERT_EQ("OK", Sim.Command("call 1 hangup"));
    ASSERT_EQ("OK", SimWait("wait call 1 ended", 9)) << Sim.Command("show call 1") << LogText();
    std::string call = Sim.Command("show call 1");
    // Answered by the machine's application, not the monitor's, and the
    // caller hung up.
    EXPECT_NE(std::string::npos, call.find("state=ended")) << call;
    // What the caller heard: the greeting, the pause, the beep at 8192.
    EXPECT_EQ("OK", Sim.Command("expect call 1 heard ... sound silence >450ms tone 880 333ms level 8192"))
        << Sim.Command("show heard 1");

    // The record becomes a message once the machine has finished the call.
    fs::path calls = Work / "recentcalls.inf";
    ASSERT_TRUE(WaitFor([&] { return ReadFile(calls).find("Type=MESSAGE") != std::string::npos; }, 30000))
        << ReadFile(calls) << LogText();
    std::string list = ReadFile(calls);
    EXPECT_EQ(0u, RecordValue(list, "Type=MESSAGE", "CallerDescription").find("Anna Known")) << list;
    EXPECT_EQ("0", RecordValue(list, "Type=MESSAGE", "MsgSeen")) << list;
    std::string status = RecordValue(list, "Type=MESSAGE", "Status");
    EXPECT_EQ(0u, status.find("Message (")) << status;
    // The file is kept relative to the work folder.
    std::string msgfile = RecordValue(list, "Type=MESSAGE", "MsgFile");
    ASSERT_EQ(0u, msgfile.find(".\\")) << msgfile;
    fs::path message = Work / msgfile.substr(2);
    EXPECT_EQ(0u, message.filename().string().find("5551_0301234_")) << message;
    WAVINFO wav;
    ASSERT_TRUE(ReadWav(message, &wav)) << message;
    EXPECT_EQ(1, wav.tag);
    EXPECT_EQ(1, wav.channels);
    EXPECT_EQ(8000, wav.rate);
    EXPECT_EQ(16, wav.bits);
    int peak = 0;
    for (short s : wav.samples)
        peak = std::max(peak, std::abs((int)s));
    EXPECT_EQ(28000, peak);
    // At least the caller's three seconds, less the half second of the hang-up.
    EXPECT_GT(wav.samples.size(), 3u * 8000) << wav.samples.size();
    // The call log has the call once, with its status. The machine writes
    // the message's record first and finishes the call after it.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(Work / "calls.log").find("Message (") != std::string::npos; }, 30000))
        << ReadFile(Work / "calls.log");
    std::string log = ReadFile(Work / "calls.log");
    EXPECT_EQ(1, (int)std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_NE(std::string::npos, log.find("Anna Known")) << log;
    EXPECT_NE(std::string::npos, log.find("Message (")) << log;

    // The window lists it.
    HWND hwnd = MainWindowOf(ondel.Info.dwProcessId);
    ASSERT_TRUE(hwnd != NULL);
    HWND rows = FindWindowExA(hwnd, NULL, "SysListView32", NULL);
    ASSERT_TRUE(rows != NULL);
    ASSERT_TRUE(WaitFor([&] { return SendMessageA(rows, LVM_GETITEMCOUNT, 0, 0) == 1; }, 10000));
    std::string cells;
    for (int column = 0; column < 6; column++)
        cells += CellText(ondel, rows, 0, column) + "|";
    EXPECT_NE(std::string::npos, cells.find("Anna Known")) << cells;
    EXPECT_NE(std::string::npos, cells.find("Message (")) << cells;
    SaveScreenshot(hwnd, "message-listed");

    std::string program = LogText();
    size_t handed = program.find("ANSWERPHONE::SetCallId ");
    EXPECT_NE(std::string::npos, handed) << program;
    EXPECT_NE(std::string::npos, program.find("ANSWERPHONE::HandleCall id=", handed)) << program;
    EXPECT_EQ("", ReadFile(Boxes));
    EXPECT_EQ(0, CloseWindow(ondel));
}

// A fax reaches the own number whose fax machine is on: the program answers
// after the pickup time, the fax machine stores the document in the
// messages folder, and the call becomes a "FAX" record of the list with its
// pages and the file.
TEST_F(OndelAnswerphone, AFaxIsReceivedAndListed) {
    sffdocs::Bytes fax = sffdocs::Fax(3);
    WriteFile(Root / "fax.sff", sffdocs::Str(fax));
    WriteFile(Work / "ondel.cfg", kSettings);
    WriteFile(Work / "targets.inf", "[#0]\nNumber=5552\nName=Fax line\nDoFaxmachine=1\nFaxPickupTime=1\n\n");
    WriteFile(Work / "callers.inf", "[#0]\nNumber=0301234\nName=Anna Known\n\n");
    PROGRAM ondel;
    ASSERT_TRUE(Start(ondel));
    ASSERT_TRUE(WaitForLog("APP::APP.15")) << LogText();
    EXPECT_NE(std::string::npos, LogText().find("APP::MakeServices DoFaxmachine 5552 on 1: made")) << LogText();
    // The call monitor and the fax machine's device both listen for faxes.
    ASSERT_EQ("OK", SimWait("wait listen cip 17 applications 2", 6)) << Sim.Command("show applications");
    ASSERT_EQ("OK call 1", Sim.Command("call in from 301234 to 5552 national fax faxfile " + (Root / "fax.sff").string() +
                                       " station \"FAR FAX\" giveup after 30"));
    ASSERT_EQ("OK", SimWait("wait call 1 ended", 9)) << Sim.Command("show call 1") << LogText();

    fs::path calls = Work / "recentcalls.inf";
    ASSERT_TRUE(WaitFor([&] { return ReadFile(calls).find("Type=FAX\r") != std::string::npos ||
                                     ReadFile(calls).find("Type=FAX\n") != std::string::npos; }, 30000))
        << ReadFile(calls) << LogText();
    std::string list = ReadFile(calls);
    EXPECT_EQ(0u, RecordValue(list, "Type=FAX", "CallerDescription").find("Anna Known")) << list;
    EXPECT_EQ("3", RecordValue(list, "Type=FAX", "HowMany")) << list;
    EXPECT_EQ("0", RecordValue(list, "Type=FAX", "MsgSeen")) << list;
    std::string msgfile = RecordValue(list, "Type=FAX", "MsgFile");
    ASSERT_EQ(0u, msgfile.find(".\\")) << msgfile;
    fs::path stored = Work / msgfile.substr(2);
    EXPECT_EQ(0u, stored.filename().string().find("5552_0301234_")) << stored;
    EXPECT_EQ(sffdocs::Str(fax), ReadFile(stored));

    HWND hwnd = MainWindowOf(ondel.Info.dwProcessId);
    ASSERT_TRUE(hwnd != NULL);
    HWND rows = FindWindowExA(hwnd, NULL, "SysListView32", NULL);
    ASSERT_TRUE(rows != NULL);
    ASSERT_TRUE(WaitFor([&] { return SendMessageA(rows, LVM_GETITEMCOUNT, 0, 0) == 1; }, 10000));
    std::string cells;
    for (int column = 0; column < 6; column++)
        cells += CellText(ondel, rows, 0, column) + "|";
    EXPECT_NE(std::string::npos, cells.find("Anna Known")) << cells;
    SaveScreenshot(hwnd, "fax-listed");
    std::string program = LogText();
    size_t handed = program.find("FAXMACHINE::SetCallId ");
    EXPECT_NE(std::string::npos, handed) << program;
    EXPECT_NE(std::string::npos, program.find("FAXMACHINE::HandleCall id=", handed)) << program;
    EXPECT_EQ("", ReadFile(Boxes));
    EXPECT_EQ(0, CloseWindow(ondel));
}

}  // namespace
