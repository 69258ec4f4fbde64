// setup.exe as a whole program under Wine: each test lays out a program
// folder of its own (setup.exe, the language modules, a hook library when
// the test wants one) and runs the program there with a command line, as
// the main program's settings dialog and an administrator do. Its boxes are
// read and answered from outside as a user does (uidriver.h); the texts are
// compared with those of the language module in the folder. The stand-in
// hook (tests/peers/hookstub) writes every call to hookstub.log beside
// itself and answers with hookstub.result; the real hook installs the fax
// printer through Wine's spooler.
//
// In this process: the hook's binding (a library without "Spoolprep" is an
// assertion and sends no event; one without "NewSpoolprep" leaves that
// pointer NULL; the library is freed at the end).
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "pngwriter.h"
#include "setup/setup.h"
#include "setup/setupwizard_win32.h"
#include "testfiles.h"
#include "testprogram.h"
#include "uidriver.h"

namespace fs = std::filesystem;

namespace {

// A path of the build with the separators the loader wants.
std::string Win(const char *path) {
    std::string p(path);
    for (char &c : p)
        if (c == '/')
            c = '\\';
    return p;
}

const char kRegKey[] = "Software\\Arvex\\OndelSetupTest";

std::string Utf8(const wchar_t *text, int len) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, len, NULL, 0, NULL, NULL);
    std::string out((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, len, out.data(), n, NULL, NULL);
    return out;
}

// A text of a language module, as the box shows it (UTF-8).
std::string ModuleText(const fs::path &module, int id) {
    HMODULE h = LoadLibraryExW(module.wstring().c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!h)
        return "<no module " + module.string() + ">";
    const wchar_t *text = NULL;
    int len = LoadStringW(h, (UINT)id, (LPWSTR)&text, 0);
    std::string out = len > 0 ? Utf8(text, len) : "<no text " + std::to_string(id) + ">";
    FreeLibrary(h);
    return out;
}

// The screen under the window as a PNG in the screenshots folder, for
// review by hand.
void Shot(HWND hwnd, const std::string &name) {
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
        std::string folder = std::string(ONDEL_SCREENSHOTS) + "/test_setupexe_win32";
        CreateDirectoryA(ONDEL_SCREENSHOTS, NULL);
        CreateDirectoryA(folder.c_str(), NULL);
        WritePng(folder + "/" + name + ".png", rgb.data(), width, height, width * 3);
        SelectObject(memory, old);
        DeleteObject(dib);
    }
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
}

struct SEEN {
    std::string Title, Text;
};

// The registry value under HKLM\Software\Arvex\OndelSetupTest: its type and bytes.
bool ReadValue(const char *name, DWORD *type, std::string *bytes) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    BYTE data[256];
    DWORD size = sizeof(data);
    LONG rc = RegQueryValueExA(key, name, NULL, type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return false;
    bytes->assign((const char *)data, size);
    return true;
}

class SetupExe : public ::testing::Test {
protected:
    fs::path Folder;
    std::string ShotName;   // the next box is captured under this name

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Folder = fs::absolute(fs::path("prog_") += info->name());
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        fs::copy_file(SETUP_EXE, Folder / "setup.exe");
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRegKey);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRegKey); }

    void WithLanguages() {
        fs::copy_file(SETUP_ENGLISH, Folder / "setupenglish.dll");
        fs::copy_file(SETUP_GERMAN, Folder / "setupgerman.dll");
    }
    // The stand-in hook in folder (the program folder unless given),
    // answering result.
    void WithStub(int result, fs::path folder = fs::path()) {
        if (folder.empty())
            folder = Folder;
        fs::create_directories(folder);
        CopyFileW(fs::path(HOOKSTUB_DLL).wstring().c_str(), (folder / "spoolprep.dll").wstring().c_str(), FALSE);
        WriteFile(folder / "hookstub.result", std::to_string(result));
    }
    std::string StubLog(fs::path folder = fs::path()) { return ReadFile((folder.empty() ? Folder : folder) / "hookstub.log"); }
    std::string Text(int id, const char *module = "setupenglish.dll") { return ModuleText(Folder / module, id); }

    // Runs setup.exe with the arguments, answers every box with its first
    // button and records it; the exit code (-1 when it did not end).
    int Run(const std::string &arguments, std::vector<SEEN> *boxes) {
        PROGRAM program;
        if (!program.Start((Folder / "setup.exe").string(), arguments, Folder))
            return -2;
        auto end = GetTickCount64() + 30000;
        while (GetTickCount64() < end) {
            uidriver::BOX box;
            if (uidriver::WaitForBox(program.Info.dwProcessId, &box, 100)) {
                boxes->push_back({box.Title, box.Text});
                if (!ShotName.empty()) {
                    Sleep(200);
                    Shot(box.Hwnd, ShotName);
                    ShotName.clear();
                }
                EXPECT_FALSE(box.Buttons.empty());
                if (!box.Buttons.empty()) {
                    EXPECT_TRUE(uidriver::AnswerBox(box, box.Buttons[0])) << box.Text;
                }
                continue;
            }
            int code = program.Wait(0);
            if (code != -1)
                return code;
        }
        return -1;
    }
};

std::string Describe(const std::vector<SEEN> &boxes) {
    std::string out;
    for (const SEEN &b : boxes)
        out += "[" + b.Title + ": " + b.Text + "]";
    return out;
}

TEST_F(SetupExe, RegistrySwitches) {
    WithLanguages();
    const std::string caption = Text(IDS_SETUP_CAPTION), written = Text(IDS_SETUP_REGWRITTEN),
                      failed = Text(IDS_SETUP_REGFAILED);
    std::string longname(300, 'k');
    const struct {
        std::string Arguments;
        int Exit;
        std::string Box;        // "" for none
        const char *Value;      // checked afterwards; NULL: not at all
        bool Present;
        std::string Bytes;
    } cases[] = {
        {"/WRITEHEXREG:OndelSetupTest|Flags|0a0B|1", 1, "", "Flags", true, std::string("\x0a\x0b", 2)},
        {"/WRITEHEXREG:OndelSetupTest|Quiet|ff|0", 1, written, "Quiet", true, "\xff"},
        {"/WRITEHEXREG:OndelSetupTest|Quiet|0102", 1, written, "Quiet", true, std::string("\x01\x02", 2)},
        {"/WRITEREG:OndelSetupTest|Name|abc", 1, written, "Name", true, std::string("abc\0", 4)},
        {"-WRITEREG OndelSetupTest|Empty", 1, written, "Empty", true, std::string("\0", 1)},
        {"/DELETEREG:OndelSetupTest|Name", 0, "", "Name", false, ""},
        {"/DELETEREG:OndelSetupTest|Absent", 0, "", "Empty", true, std::string("\0", 1)},
        {"/WRITEREG:OndelSetupTest\\" + longname + "|Name|abc", 0, failed, NULL, false, ""},
        {"/WRITEHEXREG:OndelSetupTest\\" + longname + "|Name|ab|1", 0, "", NULL, false, ""},
    };
    for (const auto &c : cases) {
        std::vector<SEEN> boxes;
        EXPECT_EQ(c.Exit, Run("/LANG:ENGL " + c.Arguments, &boxes)) << c.Arguments;
        if (c.Box.empty()) {
            EXPECT_EQ("", Describe(boxes)) << c.Arguments;
        } else {
            ASSERT_EQ(1u, boxes.size()) << c.Arguments << Describe(boxes);
            EXPECT_EQ(caption, boxes[0].Title);
            EXPECT_EQ(c.Box, boxes[0].Text) << c.Arguments;
        }
        if (!c.Value)
            continue;
        DWORD type = 0;
        std::string bytes;
        ASSERT_EQ(c.Present, ReadValue(c.Value, &type, &bytes)) << c.Arguments;
        if (c.Present) {
            EXPECT_EQ((DWORD)REG_BINARY, type) << c.Arguments;
            EXPECT_EQ(c.Bytes, bytes) << c.Arguments;
        }
    }
}

TEST_F(SetupExe, FileSwitches) {
    WithLanguages();
    WriteFile(Folder / "a.txt", "source");
    WriteFile(Folder / "b.txt", "kept");
    const struct {
        const char *Arguments;
        int Exit;
        const char *File;
        const char *Content;   // NULL: the file is gone
    } cases[] = {
        {"/COPYFILE:a.txt|b.txt", 0, "b.txt", "kept"},
        {"/COPYFILE:a.txt|b.txt|0", 0, "b.txt", "kept"},
        {"/COPYFILE:a.txt|b.txt|1", 1, "b.txt", "source"},
        {"/COPYFILE:a.txt|c.txt", 1, "c.txt", "source"},
        {"/COPYFILE:missing.txt|d.txt|1", 0, "d.txt", NULL},
        {"/DELETEFILE:c.txt", 1, "c.txt", NULL},
        {"/DELETEFILE:c.txt", 0, "c.txt", NULL},
    };
    for (const auto &c : cases) {
        std::vector<SEEN> boxes;
        EXPECT_EQ(c.Exit, Run(std::string("/LANG:ENGL ") + c.Arguments, &boxes)) << c.Arguments;
        EXPECT_EQ("", Describe(boxes)) << c.Arguments;
        if (c.Content) {
            EXPECT_EQ(c.Content, ReadFile(Folder / c.File)) << c.Arguments;
        } else {
            EXPECT_FALSE(fs::exists(Folder / c.File)) << c.Arguments;
        }
    }
}

TEST_F(SetupExe, AdminWithTheStandInHook) {
    WithLanguages();
    const std::string caption = Text(IDS_SETUP_CAPTION);
    const struct {
        const char *Arguments;
        int Result;              // the hook's answer
        int Box;                 // 0 for none
        const char *Call;        // the hook's log after "loaded"
    } cases[] = {
        {"/ADMIN:ADDPRINTER", 1, IDS_SETUP_PRINTERADDED, "Spoolprep 256 ADDPRINTER\n"},
        {"/admin:addprinter", 1, IDS_SETUP_PRINTERADDED, "Spoolprep 256 addprinter\n"},
        {"/ADMIN:REMOVEPRINTER", 1, IDS_SETUP_PRINTERREMOVED, "Spoolprep 256 REMOVEPRINTER\n"},
        {"/ADMIN:ADDPRINTER", 0, IDS_SETUP_PRINTERFAILED, "Spoolprep 256 ADDPRINTER\n"},
        {"/ADMIN:REMOVEPRINTER", 0, IDS_SETUP_PRINTERFAILED, "Spoolprep 256 REMOVEPRINTER\n"},
        {"/ADMIN:reboot", 1, 0, "Spoolprep 256 reboot\n"},
        {"/ADMIN:reboot", 0, 0, "Spoolprep 256 reboot\n"},
        // Only the first job runs: ADMIN before REMOVE and before the others.
        {"/REMOVE:Ondel /ADMIN:ADDPRINTER", 1, IDS_SETUP_PRINTERADDED, "Spoolprep 256 ADDPRINTER\n"},
        {"/DELETEFILE:setup.exe /ADMIN:ADDPRINTER", 1, IDS_SETUP_PRINTERADDED, "Spoolprep 256 ADDPRINTER\n"},
    };
    for (const auto &c : cases) {
        fs::remove(Folder / "hookstub.log");
        WithStub(c.Result);
        std::vector<SEEN> boxes;
        EXPECT_EQ(0, Run(std::string("/LANG:ENGL ") + c.Arguments, &boxes)) << c.Arguments;
        EXPECT_EQ(std::string("loaded\n") + c.Call, StubLog()) << c.Arguments;
        if (!c.Box) {
            EXPECT_EQ("", Describe(boxes)) << c.Arguments;
            continue;
        }
        ASSERT_EQ(1u, boxes.size()) << c.Arguments << Describe(boxes);
        EXPECT_EQ(caption, boxes[0].Title) << c.Arguments;
        EXPECT_EQ(Text(c.Box), boxes[0].Text) << c.Arguments;
    }
    EXPECT_TRUE(fs::exists(Folder / "setup.exe"));
}

TEST_F(SetupExe, AdminWithoutAHookSaysThePrinterWasNotChanged) {
    WithLanguages();
    for (const char *command : {"ADDPRINTER", "REMOVEPRINTER"}) {
        std::vector<SEEN> boxes;
        EXPECT_EQ(0, Run(std::string("/LANG:ENGL /ADMIN:") + command, &boxes));
        ASSERT_EQ(1u, boxes.size()) << Describe(boxes);
        EXPECT_EQ(Text(IDS_SETUP_PRINTERFAILED), boxes[0].Text);
    }
    // The German module, umlaut included.
    std::vector<SEEN> boxes;
    ShotName = "printer-not-changed-german";
    EXPECT_EQ(0, Run("/LANG:GER /ADMIN:ADDPRINTER", &boxes));
    ASSERT_EQ(1u, boxes.size()) << Describe(boxes);
    EXPECT_EQ(Text(IDS_SETUP_CAPTION, "setupgerman.dll"), boxes[0].Title);
    EXPECT_EQ(Text(IDS_SETUP_PRINTERFAILED, "setupgerman.dll"), boxes[0].Text);
    EXPECT_NE(std::string::npos, boxes[0].Text.find("\xc3\xa4")) << boxes[0].Text;
    EXPECT_NE(Text(IDS_SETUP_PRINTERFAILED), boxes[0].Text);
}

// The installation's checks before any window: each ends the program with
// its one box, the installer hook hears nothing and no wizard frame opens
// (every window setup.exe shows is answered here, so a frame would be a
// second box).
TEST_F(SetupExe, InstallChecksEndBeforeTheWizard) {
    WithLanguages();
    WithStub(1);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe");
    struct CASE {
        const char *Cfg;   // NULL: no setup.cfg
        int Box;
    } cases[] = {
        {NULL, IDS_SETUP_NOSETUPCFG},
        {"AppName=Ondel\nAppVersion=6.42\nActiveSyncInstall=1\n", IDS_SETUP_NOCEAPPMGR},
    };
    for (const CASE &c : cases) {
        fs::remove(Folder / "setup.cfg");
        fs::remove(Folder / "hookstub.log");
        if (c.Cfg)
            WriteFile(Folder / "setup.cfg", c.Cfg);
        std::vector<SEEN> boxes;
        EXPECT_EQ(0, Run("/LANG:ENGL", &boxes)) << c.Box;
        ASSERT_EQ(1u, boxes.size()) << Describe(boxes);
        EXPECT_EQ(Text(IDS_SETUP_CAPTION), boxes[0].Title);
        EXPECT_EQ(Text(c.Box), boxes[0].Text);
        EXPECT_EQ(std::string::npos, StubLog().find("prep")) << c.Box << ": " << StubLog();
    }
}

TEST_F(SetupExe, AHookOnTheSearchPathIsNeverLoaded) {
    WithLanguages();
    fs::path planted = Folder.parent_path() / (Folder.filename().string() + "_path");
    fs::remove_all(planted);
    WithStub(1, planted);
    char old[32767] = "";
    DWORD had = GetEnvironmentVariableA("PATH", old, sizeof(old));
    std::string path = planted.string() + ";" + (had ? old : "");
    SetEnvironmentVariableA("PATH", path.c_str());
    std::vector<SEEN> boxes;
    int code = Run("/LANG:ENGL /ADMIN:ADDPRINTER", &boxes);
    SetEnvironmentVariableA("PATH", had ? old : NULL);
    EXPECT_EQ(0, code);
    EXPECT_EQ("", StubLog(planted));
    ASSERT_EQ(1u, boxes.size()) << Describe(boxes);
    EXPECT_EQ(Text(IDS_SETUP_PRINTERFAILED), boxes[0].Text);
    fs::remove_all(planted);
}

TEST_F(SetupExe, WithoutALanguageModuleTheProgramEndsWith99) {
    WithStub(1);
    std::vector<SEEN> boxes;
    EXPECT_EQ(99, Run("/ADMIN:ADDPRINTER", &boxes));
    ASSERT_EQ(1u, boxes.size()) << Describe(boxes);
    EXPECT_NE(std::string::npos, boxes[0].Text.find("DLL not found")) << boxes[0].Text;
    EXPECT_NE(std::string::npos, boxes[0].Text.find("setupenglish.dll")) << boxes[0].Text;
    // The job never ran.
    EXPECT_EQ("", StubLog());
}

// ---- the real hook and Wine's spooler ---------------------------------------------------------

std::string DriverFolder() {
    char folder[MAX_PATH * 2] = "";
    DWORD needed = 0;
    GetPrinterDriverDirectoryA(NULL, NULL, 1, (LPBYTE)folder, sizeof(folder), &needed);
    return folder;
}

std::string SystemFolder() {
    char folder[MAX_PATH] = "";
    GetSystemDirectoryA(folder, sizeof(folder));
    return folder;
}

// The fax printers' names (those on the port "OndelFax:").
std::string FaxPrinters() {
    DWORD needed = 0, count = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, NULL, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    std::string names;
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, NULL, 2, buffer.data(), needed, &needed, &count))
        return names;
    PRINTER_INFO_2A *info = (PRINTER_INFO_2A *)buffer.data();
    for (DWORD i = 0; i < count; i++)
        if (info[i].pPortName && std::string(info[i].pPortName) == "OndelFax:")
            names += std::string(info[i].pPrinterName) + ";";
    return names;
}

const char *const kUnidrv[] = {"UNIDRV.DLL", "UNIDRVUI.DLL", "UNIDRV.HLP", "UNIRES.DLL", "STDNAMES.GPD"};

void RemoveFaxPrinting() {
    HANDLE h = NULL;
    PRINTER_DEFAULTSA defaults = {NULL, NULL, PRINTER_ALL_ACCESS};
    if (OpenPrinterA((LPSTR) "OndelFax", &h, &defaults)) {
        DeletePrinter(h);
        ClosePrinter(h);
    }
    DeleteMonitorA(NULL, NULL, (LPSTR) "OndelFax Port Monitor");
    DeletePrinterDriverA(NULL, NULL, (LPSTR) "OndelFax");
    for (const char *name : {"ONDELX64.DLL", "ONDELX64.GPD"}) {
        DeleteFileA((DriverFolder() + "\\" + name).c_str());
        DeleteFileA((DriverFolder() + "\\3\\" + name).c_str());
    }
    DeleteFileA((SystemFolder() + "\\ONDELPORTX64.DLL").c_str());
}

TEST_F(SetupExe, AdminAddsAndRemovesTheFaxPrinterWithTheRealHook) {
    WithLanguages();
    RemoveFaxPrinting();
    ASSERT_EQ("", FaxPrinters());
    // The installation's files: the real hook, the port monitor and
    // stand-in driver files in the program folder; the system's Unidrv
    // files where Windows keeps them (those the prefix lacks made here).
    fs::copy_file(SPOOLPREP_DLL, Folder / "spoolprep.dll");
    fs::copy_file(ONDELPORT_DLL, Folder / "ONDELPORTX64.DLL");
    WriteFile(Folder / "ONDELX64.DLL", "stand-in printer driver");
    WriteFile(Folder / "ONDELX64.GPD", "*GPDSpecVersion: \"1.0\"\r\n*ModelName: \"OndelFax\"\r\n");
    std::vector<std::string> made;
    std::string three = DriverFolder() + "\\3";
    CreateDirectoryA(DriverFolder().c_str(), NULL);
    CreateDirectoryA(three.c_str(), NULL);
    for (const char *name : kUnidrv) {
        std::string file = three + "\\" + name;
        if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
            WriteFile(file, std::string("system ") + name);
            made.push_back(file);
        }
    }
    // What the copy step does once the files are in the install folder.
    HMODULE hook = LoadLibraryExW((Folder / "spoolprep.dll").wstring().c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_TRUE(hook != NULL);
    SPOOLPREPFN spoolprep = (SPOOLPREPFN)(void *)GetProcAddress(hook, "Spoolprep");
    ASSERT_TRUE(spoolprep != NULL);
    EXPECT_EQ(1, spoolprep(8, Folder.string().c_str()));
    FreeLibrary(hook);
    EXPECT_EQ("", FaxPrinters());

    // The settings dialog's path: setup.exe in the program folder.
    std::vector<SEEN> boxes;
    ShotName = "printer-added";
    EXPECT_EQ(0, Run("/LANG:ENGL /ADMIN:ADDPRINTER", &boxes));
    EXPECT_EQ("OndelFax;", FaxPrinters());
    ASSERT_EQ(1u, boxes.size()) << Describe(boxes);
    EXPECT_EQ(Text(IDS_SETUP_PRINTERADDED), boxes[0].Text);

    boxes.clear();
    EXPECT_EQ(0, Run("/LANG:ENGL /ADMIN:REMOVEPRINTER", &boxes));
    EXPECT_EQ("", FaxPrinters());
    ASSERT_EQ(1u, boxes.size()) << Describe(boxes);
    EXPECT_EQ(Text(IDS_SETUP_PRINTERREMOVED), boxes[0].Text);

    RemoveFaxPrinting();
    for (const std::string &file : made)
        DeleteFileA(file.c_str());
}

// ---- the hook's binding, in this process --------------------------------------------------------

class HookBinding : public ::testing::Test {
protected:
    void TearDown() override {
        SETUP::ReleaseHook();
        SETUP::ResetState();
    }
};

TEST_F(HookBinding, BothExportsThenFreedAtTheEnd) {
    AssertRecorder asserts;
    ASSERT_EQ(1, SETUP::BindHook(Win(HOOKSTUB_DLL).c_str()));
    EXPECT_EQ(1, SETUP::HookBound());
    ASSERT_TRUE(gpSpoolprep != NULL);
    EXPECT_NE(&SETUP::SpoolprepDummy, gpSpoolprep);
    ASSERT_TRUE(gpNewSpoolprep != NULL);
    EXPECT_NE(&SETUP::NewSpoolprepDummy, gpNewSpoolprep);
    EXPECT_TRUE(GetModuleHandleA(Win(HOOKSTUB_DLL).c_str()) != NULL);
    SETUP::ReleaseHook();
    EXPECT_EQ(0, SETUP::HookBound());
    EXPECT_TRUE(gpSpoolprep == NULL);
    EXPECT_TRUE(GetModuleHandleA(Win(HOOKSTUB_DLL).c_str()) == NULL);
    EXPECT_EQ(0u, asserts.Count());
}

TEST_F(HookBinding, WithoutSpoolprepTheAssertionAndNoPointer) {
    AssertRecorder asserts;
    ASSERT_EQ(1, SETUP::BindHook(Win(HOOKSTUB_NOSPOOLPREP_DLL).c_str()));
    EXPECT_TRUE(gpSpoolprep == NULL);
    EXPECT_TRUE(gpNewSpoolprep != NULL);
    EXPECT_EQ(1u, asserts.Count());
}

TEST_F(HookBinding, TheShippedHookHasNoNewSpoolprep) {
    AssertRecorder asserts;
    ASSERT_EQ(1, SETUP::BindHook(Win(SPOOLPREP_DLL).c_str()));
    EXPECT_TRUE(gpSpoolprep != NULL);
    EXPECT_TRUE(gpNewSpoolprep == NULL);
    EXPECT_EQ(0u, asserts.Count());
}

TEST_F(HookBinding, NoLibraryKeepsTheFallbacks) {
    AssertRecorder asserts;
    EXPECT_EQ(0, SETUP::BindHook("Z:\\nowhere\\spoolprep.dll"));
    EXPECT_EQ(0, SETUP::HookBound());
    EXPECT_EQ(&SETUP::SpoolprepDummy, gpSpoolprep);
    EXPECT_EQ(&SETUP::NewSpoolprepDummy, gpNewSpoolprep);
    // The path is beside the program file.
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof(self));
    std::string expected = fs::path(self).parent_path().string() + "\\spoolprep.dll";
    EXPECT_EQ(0, _stricmp(expected.c_str(), SETUP::HookPath().Buffer)) << SETUP::HookPath().Buffer;
    EXPECT_EQ(0u, asserts.Count());
}

} // namespace
