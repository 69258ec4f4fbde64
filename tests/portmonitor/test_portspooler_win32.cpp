// The 64-bit port monitor library in Wine's print spooler, which runs inside
// the printing process: the library goes into the system folder and is
// registered as the monitor "OndelFax Port Monitor", a printer "OndelFax" on
// the port "OndelFax:" with a driver of stand-in files; jobs printed in RAW
// mode become job files in the fax spool folder, which the main program's
// name parser and the decoder read back. An invalid job shows its text in a
// box of the library (the library has its own copy of everything, seams
// included): a watcher thread of the test answers it by its caption.
// Teardown deletes printer, monitor and driver, their files and the test's
// job files.
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/appcore.h"
#include "faxfixtures.h"
#include "merrow/media/images.h"
#include "pngwriter.h"
#include "winprobe.h"

namespace {

using namespace faxfixtures;

const WCHAR kMonitor[] = L"OndelFax Port Monitor";
const WCHAR kPrinter[] = L"OndelFax";
const WCHAR kPort[] = L"OndelFax:";
const char kPortsKey[] = "System\\CurrentControlSet\\Control\\Print\\Monitors\\OndelFax Port Monitor\\Ports\\OndelFax:";

std::string SystemFolder() {
    char folder[MAX_PATH] = "";
    GetSystemDirectoryA(folder, sizeof(folder));
    return folder;
}

std::string DriverFolder() {
    char folder[MAX_PATH * 2] = "";
    DWORD needed = 0;
    GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)folder, sizeof(folder), &needed);
    return folder;
}

std::string SpoolFolder() {
    char common[MAX_PATH] = "";
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD size = sizeof(common);
        RegQueryValueExA(key, "Common AppData", NULL, NULL, (BYTE *)common, &size);
        RegCloseKey(key);
    }
    return std::string(common) + "\\Arvex\\Ondel";
}

std::string UserName() {
    char user[257] = "";
    DWORD size = 256;
    GetUserNameA(user, &size);
    return user;
}

std::set<std::string> JobFiles() {
    std::set<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((SpoolFolder() + "\\ondfax_*.sff").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.insert(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

Bytes Decoded(const std::string &path) {
    std::string bytes = ReadText(path);
    SFFIMAGE sff("IMAGE SFF:", 4096);
    sff.DataBuffer().Make((int)bytes.size(), bytes.data());
    std::unique_ptr<BASEIMAGE> base(sff.ToBase());
    return base ? Bytes(base->Bytes(), base->Bytes() + base->Length()) : Bytes();
}

// The stand-in printer driver's files, in the printer driver folder as the
// installer puts them there (the spooler takes them into its version folder).
const char *const kDriverFiles[] = {"ONDELX64.DLL", "ONDELX64.GPD"};

void RemoveInstallation() {
    HANDLE printer = NULL;
    if (OpenPrinterW((LPWSTR)kPrinter, &printer, NULL)) {
        DeletePrinter(printer);
        ClosePrinter(printer);
    }
    DeleteMonitorW(NULL, NULL, (LPWSTR)kMonitor);
    DeletePrinterDriverW(NULL, NULL, (LPWSTR)kPrinter);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Monitors\\OndelFax Port Monitor");
    std::string driver = DriverFolder();
    for (const char *name : kDriverFiles) {
        DeleteFileA((driver + "\\" + name).c_str());
        DeleteFileA((driver + "\\3\\" + name).c_str());
    }
    DeleteFileA((SystemFolder() + "\\ONDELPORTX64.DLL").c_str());
}

// What the watcher saw of the library's boxes.
struct WATCHER {
    std::thread Thread;
    std::atomic<bool> Stop{false};
    std::mutex Lock;
    std::vector<std::string> Seen;   // "caption|text", once per box
    std::set<HWND> Answered;

    static BOOL CALLBACK Find(HWND hwnd, LPARAM lparam) {
        WATCHER *w = (WATCHER *)lparam;
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        char caption[128] = "", cls[32] = "";
        GetWindowTextA(hwnd, caption, sizeof(caption));
        GetClassNameA(hwnd, cls, sizeof(cls));
        if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd) || strcmp(cls, "#32770") != 0 ||
            strcmp(caption, "OndelFax Port Monitor") != 0)
            return TRUE;
        // The message box's text is its static control 0xFFFF.
        char text[256] = "";
        GetDlgItemTextA(hwnd, 0xFFFF, text, sizeof(text));
        {
            std::lock_guard<std::mutex> guard(w->Lock);
            if (!w->Answered.insert(hwnd).second)
                return TRUE;
            w->Seen.push_back(std::string(caption) + "|" + text);
            if (w->Seen.size() == 1)
                w->Shot(hwnd);
        }
        PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    void Start() {
        Thread = std::thread([this] {
            while (!Stop) {
                EnumWindows(Find, (LPARAM)this);
                Sleep(50);
            }
        });
    }
    void Finish() {
        Stop = true;
        if (Thread.joinable())
            Thread.join();
    }
    ~WATCHER() { Finish(); }
    // The screen under the box as a PNG, for review by hand.
    void Shot(HWND hwnd) {
        Sleep(200);
        RECT r;
        GetWindowRect(hwnd, &r);
        int width = r.right - r.left, height = r.bottom - r.top;
        if (width <= 0 || height <= 0)
            return;
        HDC screen = GetDC(NULL);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void *bits = NULL;
        HBITMAP dib = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
        if (dib && bits) {
            HGDIOBJ old = SelectObject(memory, dib);
            BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
            GdiFlush();
            std::vector<uint8_t> rgb((size_t)width * height * 3);
            const uint8_t *src = (const uint8_t *)bits;
            for (size_t i = 0; i < (size_t)width * height; i++) {
                rgb[i * 3] = src[i * 4 + 2];
                rgb[i * 3 + 1] = src[i * 4 + 1];
                rgb[i * 3 + 2] = src[i * 4];
            }
            std::string folder = std::string(ONDEL_SCREENSHOTS) + "/test_portspooler_win32";
            CreateDirectoryA(ONDEL_SCREENSHOTS, NULL);
            CreateDirectoryA(folder.c_str(), NULL);
            WritePng(folder + "/invalid-job-box.png", rgb.data(), width, height, width * 3);
            SelectObject(memory, old);
            DeleteObject(dib);
        }
        DeleteDC(memory);
        ReleaseDC(NULL, screen);
    }
};

class Spooler : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RemoveInstallation();
        Installed = Install();
    }
    static void TearDownTestSuite() { RemoveInstallation(); }

    static std::string Install() {
        // The library into the system folder, registered as the monitor.
        if (!CopyFileA(ONDELPORT_DLL, (SystemFolder() + "\\ONDELPORTX64.DLL").c_str(), FALSE))
            return "library not copied: " + std::to_string(GetLastError());
        MONITOR_INFO_2W monitor = {(LPWSTR)kMonitor, NULL, (LPWSTR)L"ONDELPORTX64.DLL"};
        if (!AddMonitorW(NULL, 2, (LPBYTE)&monitor))
            return "AddMonitor: " + std::to_string(GetLastError());
        // Wine's spooler finds the monitor of a port by its key in the
        // monitor's "Ports".
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPortsKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) !=
            ERROR_SUCCESS)
            return "port key not written";
        RegCloseKey(key);
        // The stand-in driver files, then the driver.
        std::string driver = DriverFolder();
        CreateDirectoryA(driver.c_str(), NULL);
        WriteText(driver + "\\ONDELX64.DLL", "stand-in printer driver");
        WriteText(driver + "\\ONDELX64.GPD", "*GPDSpecVersion: \"1.0\"\r\n*ModelName: \"OndelFax\"\r\n");
        DRIVER_INFO_3W info = {};
        info.cVersion = 3;
        info.pName = (LPWSTR)kPrinter;
        info.pDriverPath = (LPWSTR)L"ONDELX64.DLL";
        info.pDataFile = (LPWSTR)L"ONDELX64.GPD";
        info.pConfigFile = (LPWSTR)L"ONDELX64.DLL";
        info.pDefaultDataType = (LPWSTR)L"RAW";
        if (!AddPrinterDriverW(NULL, 3, (LPBYTE)&info))
            return "AddPrinterDriver: " + std::to_string(GetLastError());
        // The printer, with RAW data: Wine's spooler passes RAW jobs to the
        // port unchanged.
        PRINTER_INFO_2W printer = {};
        printer.pPrinterName = (LPWSTR)kPrinter;
        printer.pPortName = (LPWSTR)kPort;
        printer.pDriverName = (LPWSTR)kPrinter;
        printer.pPrintProcessor = (LPWSTR)L"WINPRINT";
        printer.pDatatype = (LPWSTR)L"RAW";
        printer.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        HANDLE h = AddPrinterW(NULL, 2, (LPBYTE)&printer);
        if (!h)
            return "AddPrinter: " + std::to_string(GetLastError());
        ClosePrinter(h);
        return "";
    }

    void SetUp() override {
        ASSERT_EQ("", Installed);
        Before = JobFiles();
    }
    void TearDown() override {
        // Only the files this test made.
        for (const std::string &name : JobFiles())
            if (!Before.count(name))
                DeleteFileA((SpoolFolder() + "\\" + name).c_str());
    }

    // A RAW job through the printer; EndDocPrinter's result.
    static bool Print(const std::string &job) {
        HANDLE printer = NULL;
        if (!OpenPrinterW((LPWSTR)kPrinter, &printer, NULL))
            return false;
        DOC_INFO_1W doc = {(LPWSTR)L"fax test", NULL, (LPWSTR)L"RAW"};
        bool ok = StartDocPrinterW(printer, 1, (LPBYTE)&doc) != 0;
        for (size_t at = 0; ok && at < job.size(); at += 4096) {
            DWORD n = (DWORD)(job.size() - at < 4096 ? job.size() - at : 4096), written = 0;
            ok = WritePrinter(printer, (void *)(job.data() + at), n, &written) && written == n;
        }
        ok = EndDocPrinter(printer) && ok;
        ClosePrinter(printer);
        return ok;
    }

    std::vector<std::string> NewFiles() {
        std::vector<std::string> added;
        for (const std::string &name : JobFiles())
            if (!Before.count(name))
                added.push_back(name);
        return added;
    }

    static std::string Installed;
    std::set<std::string> Before;
};
std::string Spooler::Installed;

TEST_F(Spooler, TheMonitorsPortIsListed) {
    DWORD needed = 0, returned = 0;
    EnumPortsW(NULL, 2, NULL, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EnumPortsW(NULL, 2, buffer.data(), needed, &needed, &returned));
    const PORT_INFO_2W *ports = (const PORT_INFO_2W *)buffer.data();
    int found = 0;
    for (DWORD i = 0; i < returned; i++)
        if (lstrcmpW(ports[i].pPortName, kPort) == 0) {
            found++;
            EXPECT_STREQ(kMonitor, ports[i].pMonitorName);
            EXPECT_STREQ(L"OndelFax Port", ports[i].pDescription);
            EXPECT_EQ(3u, ports[i].fPortType);
        }
    EXPECT_EQ(1, found);
}

TEST_F(Spooler, PrintedJobsBecomeJobFiles) {
    const std::vector<std::vector<PAGE>> jobs = {
        {{0, Rows({1, 2, -1, 3})}, {0, Rows({4, 5})}},
        {{1, Rows({6, -1, 7})}},
    };
    for (const std::vector<PAGE> &pages : jobs) {
        std::set<std::string> before = JobFiles();
        ASSERT_TRUE(Print(Job(pages)));
        std::vector<std::string> added;
        for (const std::string &name : JobFiles())
            if (!before.count(name))
                added.push_back(name);
        ASSERT_EQ(1u, added.size());
        std::string path = SpoolFolder() + "\\" + added[0];
        STRING user;
        int count = -1;
        ASSERT_EQ(1, ParseFaxJobName(path.c_str(), user, count)) << path;
        EXPECT_EQ(UserName(), user.Buffer);
        EXPECT_EQ((int)pages.size(), count);
        EXPECT_TRUE(Decoded(path) == Document(pages)) << path;
    }
}

TEST_F(Spooler, TwoJobsInOneSecondGiveTwoFiles) {
    // The same job twice at once, and names of this second taken already.
    std::string user = UserName();
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    long long now =
        (long long)(((((unsigned long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime) - 116444736000000000ULL) /
                    10000000ULL);
    std::vector<std::string> taken;
    for (long long s = now; s <= now + 2; s++) {
        taken.push_back(SpoolFolder() + "\\ondfax_" + user + "_" + std::to_string(s) + "_1.sff");
        WriteText(taken.back(), "taken");
    }
    std::string job = Job({{0, Rows({8})}});
    ASSERT_TRUE(Print(job));
    ASSERT_TRUE(Print(job));
    std::vector<std::string> added;
    for (const std::string &name : NewFiles())
        if (ReadText(SpoolFolder() + "\\" + name) != "taken")
            added.push_back(name);
    ASSERT_EQ(2u, added.size());
    for (const std::string &name : added)
        EXPECT_TRUE(Decoded(SpoolFolder() + "\\" + name) == Document({{0, Rows({8})}})) << name;
    for (const std::string &path : taken)
        EXPECT_EQ("taken", ReadText(path));
}

TEST_F(Spooler, AnInvalidJobShowsItsTextAndWritesNoFile) {
    WATCHER watcher;
    watcher.Start();
    EXPECT_TRUE(Print("%!PS-Adobe-3.0 not for this printer\n"));
    // The box was answered before EndDocPrinter came back.
    watcher.Finish();
    EXPECT_TRUE(NewFiles().empty());
    std::lock_guard<std::mutex> guard(watcher.Lock);
    EXPECT_EQ(std::vector<std::string>{"OndelFax Port Monitor|No valid OndelFax printer data!"}, watcher.Seen);
}

} // namespace
