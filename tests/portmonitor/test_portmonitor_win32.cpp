// The 64-bit port monitor library under Wine. The library file itself,
// loaded as the spooler loads it: its entry, its monitor table, EnumPorts
// and the port functions' handling of handles. Its code linked into this
// program: jobs converted into job files in a folder of the test (read back
// by the decoder and by the main program's name parser), the names never
// taken twice, the texts of the boxes through their seam, and where the boxes
// go from session 0.
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/appcore.h"
#include "faxfixtures.h"
#include "logcapture.h"
#include "merrow/media/images.h"
#include "portmonitor/faxport_win32.h"
#include "winprobe.h"

namespace {

using namespace faxfixtures;

// ---- the library file ---------------------------------------------------------------------

typedef FAXMONITOREX *(WINAPI *INITFN)(LPWSTR);

// Owns one load of the library. The functions in the table lie in the module, so neither Monitor
// nor a port opened through it may be used after Free.
struct LIBRARY {
    HMODULE Module = NULL;
    FAXMONITOREX *Monitor = NULL;
    // False means that the file did not load, the entry is not exported, or the entry returned
    // NULL. In the last two cases the module stays loaded until Free or the destructor. Load
    // overwrites Module, so call Free before loading again.
    bool Load() {
        Module = LoadLibraryA(ONDELPORT_DLL);
        if (!Module)
            return false;
        INITFN init = (INITFN)(void *)GetProcAddress(Module, "InitializePrintMonitor");
        Monitor = init ? init((LPWSTR)L"System\\CurrentControlSet\\Control\\Print\\Monitors\\OndelFax Port Monitor")
                       : NULL;
        return Monitor != NULL;
    }
    // Can be called repeatedly: Module is reset to NULL, so the destructor does nothing more after
    // an explicit Free.
    void Free() {
        if (Module)
            FreeLibrary(Module);
        Module = NULL;
        Monitor = NULL;
    }
    ~LIBRARY() { Free(); }
};

TEST(PortMonitorLibrary, EntryAndMonitorTable) {
    LIBRARY lib;
    ASSERT_TRUE(lib.Load()) << GetLastError();
    EXPECT_EQ(NULL, (void *)GetProcAddress(lib.Module, "InitializeMonitorEx"));
    // 14 pointers of 8 bytes are 112; the size word itself is not counted.
    EXPECT_EQ(112u, lib.Monitor->dwMonitorSize);
    // The table as the spooler reads it: 14 pointers behind the size word,
    // then three more that must be NULL.
    void *const *slots = (void *const *)((const char *)lib.Monitor + 8);
    // One flag for each name below it, in table order. The four absent functions are OpenPortEx,
    // AddPortEx, GetPrinterDataFromPort and SetPortTimeOuts; a caller tells from the NULL that
    // they are not offered.
    const int present[14] = {1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0};
    const char *names[14] = {"EnumPorts",    "OpenPort",     "OpenPortEx", "StartDocPort",
                             "WritePort",    "ReadPort",     "EndDocPort", "ClosePort",
                             "AddPort",      "AddPortEx",    "ConfigurePort", "DeletePort",
                             "GetPrinterDataFromPort", "SetPortTimeOuts"};
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(present[i] != 0, slots[i] != NULL) << names[i];
    for (int i = 14; i < 17; i++)
        EXPECT_EQ(NULL, slots[i]) << "slot " << i;
    // Every function lies in the library.
    MEMORY_BASIC_INFORMATION info;
    for (int i = 0; i < 14; i++)
        if (slots[i]) {
            ASSERT_NE(0u, VirtualQuery(slots[i], &info, sizeof(info)));
            // For code in a loaded module the allocation base is the module's load address, which
            // is also the value of its HMODULE.
            EXPECT_EQ((void *)lib.Module, info.AllocationBase) << names[i];
        }
}

// Needed is the byte count the call must report, for successful calls too. For an invalid level it
// holds 7777, the value the test puts in beforehand, which means that the call must leave it
// alone.
struct ENUMCASE {
    DWORD Level;
    DWORD Size;
    BOOL Ok;
    DWORD Error;
    DWORD Needed;
};

TEST(PortMonitorLibrary, EnumPortsSizesAndErrors) {
    LIBRARY lib;
    ASSERT_TRUE(lib.Load());
    // Level 1 needs 28 bytes: a structure of one pointer (8) and "OndelFax:" with its terminator,
    // 10 characters of 2 bytes (20). Level 2 needs 124: a structure of 32 bytes, the port name
    // (20), the monitor name (22 characters, 44) and the description (14 characters, 28). The
    // sizes 27 and 123 are one byte short.
    const ENUMCASE cases[] = {
        {1, 0, FALSE, ERROR_INSUFFICIENT_BUFFER, 28}, {1, 27, FALSE, ERROR_INSUFFICIENT_BUFFER, 28},
        {1, 28, TRUE, 0, 28},                         {1, 200, TRUE, 0, 28},
        {2, 0, FALSE, ERROR_INSUFFICIENT_BUFFER, 124}, {2, 100, FALSE, ERROR_INSUFFICIENT_BUFFER, 124},
        {2, 123, FALSE, ERROR_INSUFFICIENT_BUFFER, 124}, {2, 124, TRUE, 0, 124},
        {2, 300, TRUE, 0, 124},                       {0, 300, FALSE, ERROR_INVALID_LEVEL, 7777},
        {3, 300, FALSE, ERROR_INVALID_LEVEL, 7777},
    };
    for (const ENUMCASE &c : cases) {
        // 16 bytes more than the call is told about, filled with 0xCD, so that a write past the
        // given size can be seen.
        std::vector<BYTE> buffer(c.Size + 16, 0xCD);
        DWORD needed = 7777, returned = 4242;
        // Clears what an earlier call left, so the error compared below can only come from this
        // one.
        SetLastError(0);
        BOOL ok = lib.Monitor->Monitor.pfnEnumPorts(NULL, c.Level, c.Size ? buffer.data() : NULL, c.Size, &needed,
                                                    &returned);
        std::string name = "level " + std::to_string(c.Level) + " size " + std::to_string(c.Size);
        EXPECT_EQ(c.Ok, ok) << name;
        EXPECT_EQ(c.Needed, needed) << name;
        if (!c.Ok) {
            EXPECT_EQ(c.Error, GetLastError()) << name;
            EXPECT_EQ(4242u, returned) << name << ": left alone";
            continue;
        }
        EXPECT_EQ(1u, returned) << name;
        // Nothing written beyond the size given.
        for (size_t i = c.Size; i < buffer.size(); i++)
            ASSERT_EQ(0xCD, buffer[i]) << name << " byte " << i;
        // The strings are packed against the end of the size given, not right behind the
        // structure. With 200 bytes at level 1 the name starts at offset 180; with 28 it starts at
        // 8, directly after the pointer.
        BYTE *end = buffer.data() + c.Size;
        if (c.Level == 1) {
            PORT_INFO_1W *info = (PORT_INFO_1W *)buffer.data();
            EXPECT_EQ((void *)(end - 20), (void *)info->pName) << name;
            EXPECT_STREQ(L"OndelFax:", info->pName);
        } else {
            PORT_INFO_2W *info = (PORT_INFO_2W *)buffer.data();
            EXPECT_EQ((void *)(end - 20), (void *)info->pPortName) << name;
            // From the end backwards come the port name (20 bytes), the monitor name (44) and the
            // description (28). With exactly 124 bytes the description starts at 32, where the
            // structure ends.
            EXPECT_EQ((void *)(end - 20 - 44), (void *)info->pMonitorName) << name;
            EXPECT_EQ((void *)(end - 20 - 44 - 28), (void *)info->pDescription) << name;
            EXPECT_STREQ(L"OndelFax:", info->pPortName);
            EXPECT_STREQ(L"OndelFax Port Monitor", info->pMonitorName);
            EXPECT_STREQ(L"OndelFax Port", info->pDescription);
            // 3 is PORT_TYPE_WRITE (1) and PORT_TYPE_READ (2) together.
            EXPECT_EQ(3u, info->fPortType);
            EXPECT_EQ(0u, info->Reserved);
        }
    }
}

TEST(PortMonitorLibrary, PortFunctionsAndHandles) {
    LIBRARY lib;
    ASSERT_TRUE(lib.Load());
    const FAXMONITORTABLE &m = lib.Monitor->Monitor;
    // No handle.
    BYTE bytes[4] = {1, 2, 3, 4};
    // 99 is a value the calls would not produce, so the zeros below show that the count is written
    // even when the call fails.
    DWORD count = 99;
    EXPECT_FALSE(m.pfnClosePort(NULL));
    EXPECT_FALSE(m.pfnStartDocPort(NULL, NULL, 1, 1, NULL));
    EXPECT_FALSE(m.pfnWritePort(NULL, bytes, 4, &count));
    EXPECT_EQ(0u, count);
    EXPECT_FALSE(m.pfnEndDocPort(NULL));
    count = 99;
    // Reading succeeds with zero bytes, even without a handle.
    EXPECT_TRUE(m.pfnReadPort(NULL, bytes, 4, &count));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(m.pfnDeletePort(NULL, NULL, (LPWSTR)L"OndelFax:"));
    // A port through two starts: whatever the name given.
    HANDLE port = NULL;
    ASSERT_TRUE(m.pfnOpenPort((LPWSTR)L"anything", &port));
    ASSERT_NE((HANDLE)NULL, port);
    HANDLE second = NULL;
    // A second open while the first port is still open must give a handle of its own, as the two
    // would otherwise share one job.
    ASSERT_TRUE(m.pfnOpenPort(NULL, &second));
    EXPECT_NE(port, second);
    // The second round starts a document on a port whose first one was not ended; StartDocPort has
    // to accept that.
    for (int job = 0; job < 2; job++) {
        // The printer name Wine's spooler gives: none, and job id 0.
        EXPECT_TRUE(m.pfnStartDocPort(port, NULL, 0, 1, NULL));
        count = 0;
        EXPECT_TRUE(m.pfnWritePort(port, bytes, 4, &count));
        EXPECT_EQ(4u, count);
        EXPECT_TRUE(m.pfnWritePort(port, bytes, 0, &count));
        EXPECT_EQ(0u, count);
    }
    EXPECT_TRUE(m.pfnClosePort(port));
    EXPECT_TRUE(m.pfnClosePort(second));
}

TEST(PortMonitorLibrary, FreedAndLoadedAgainInOneProcess) {
    // Wine's spooler loads, frees and loads the library again: the lock is
    // made anew each time.
    for (int round = 0; round < 3; round++) {
        // Declared inside the loop, so its destructor frees the library at the end of each round
        // and the next Load starts over.
        LIBRARY lib;
        ASSERT_TRUE(lib.Load()) << round;
        HANDLE port = NULL;
        ASSERT_TRUE(lib.Monitor->Monitor.pfnOpenPort(NULL, &port)) << round;
        DWORD needed = 0, returned = 0;
        // 64 bytes are enough for the 28 that level 1 needs.
        BYTE buffer[64];
        EXPECT_TRUE(lib.Monitor->Monitor.pfnEnumPorts(NULL, 1, buffer, sizeof(buffer), &needed, &returned)) << round;
        EXPECT_TRUE(lib.Monitor->Monitor.pfnClosePort(port)) << round;
    }
}

// ---- the library's code in this program ----------------------------------------------------

// Boxes through the seam, recorded.
struct BOXCALL {
    HWND Owner;
    std::wstring Text;
    std::wstring Title;
    UINT Style;
};
std::vector<BOXCALL> gBoxes;
// Returns at once as if OK had been pressed, so no test waits for a user. Text and title must not
// be NULL, since strings are built from them.
int RecordBox(HWND owner, const WCHAR *text, const WCHAR *title, UINT style) {
    gBoxes.push_back({owner, text, title, style});
    return IDOK;
}
// Replaces the box function alone. The four entries before it are the version, session, console
// and send functions, in the order in which the route test at the end fills them.
const FAXPORTBOXPLATFORM kRecordBoxes = {NULL, NULL, NULL, NULL, RecordBox};

std::string UserName() {
    char user[257] = "";
    DWORD size = 256;
    GetUserNameA(user, &size);
    return user;
}

// Drops the fraction of a second, as the seconds in a job file's name do. Tests can therefore
// bracket a job between two calls with >= and <=.
long long NowSeconds() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    unsigned long long t = ((unsigned long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    return (long long)((t - 116444736000000000ULL) / 10000000ULL);
}

// Lists plain files by name, without folders and so without "." and "..". A folder that does not
// exist gives an empty set.
std::set<std::string> FilesIn(const std::string &folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.insert(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

// The pages of an SFF file as the decoder gives them.
Bytes Decoded(const std::string &path) {
    std::string bytes = ReadText(path);
    SFFIMAGE sff("IMAGE SFF:", 4096);
    sff.DataBuffer().Make((int)bytes.size(), bytes.data());
    std::unique_ptr<BASEIMAGE> base(sff.ToBase());
    // A file that does not decode gives no bytes. That equals the Document of a job without pages,
    // so for such a job the page count in the name is the stronger check.
    return base ? Bytes(base->Bytes(), base->Bytes() + base->Length()) : Bytes();
}

// Gives each test an empty job folder, an open port and recorded boxes. Tests feed jobs through
// Print, then compare the folder with an earlier listing and look into gBoxes.
class PortCode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // gtest may set a suite up more than once in one process, for example when tests are
        // repeated; the flag keeps the attach to a single call.
        static bool attached = false;
        if (!attached)
            FaxPortProcessAttach(GetModuleHandleA(NULL));
        attached = true;
    }
    void SetUp() override {
        Folder = FullPath("jobs");
        // Clears what an aborted run may have left, because the tests count the files in this
        // folder.
        RemoveTree(Folder);
        CreateDirectoryA(Folder.c_str(), NULL);
        gBoxes.clear();
        // The recorder goes in before the port is opened, so no call of the test can put up a real
        // box and block.
        Before = FaxPortUseBoxPlatform(&kRecordBoxes);
        ASSERT_TRUE(FaxPortOpenPort(NULL, &Port));
    }
    // gtest calls this even after a failed ASSERT in SetUp or in the test, so the box platform is
    // put back then too.
    void TearDown() override {
        FaxPortClosePort(Port);
        FaxPortUseBoxPlatform(Before);
        RemoveTree(Folder);
    }
    // One job on the port; EndDocPort's result.
    BOOL Print(const std::string &job, const WCHAR *printer = NULL) {
        EXPECT_TRUE(FaxPortStartDocPort(Port, (WCHAR *)printer, 17, 1, NULL));
        // In pieces, as the spooler writes.
        for (size_t at = 0; at < job.size(); at += 1000) {
            // The pieces take no account of tokens. A row token has 11 + 216 = 227 bytes, so cuts
            // at 1000, 2000 and so on fall inside rows, and the port has to join the pieces again.
            // An empty job makes no write at all.
            DWORD n = (DWORD)std::min<size_t>(1000, job.size() - at), written = 0;
            EXPECT_TRUE(FaxPortWritePort(Port, (LPBYTE)job.data() + at, n, &written));
            EXPECT_EQ(n, written);
        }
        // Ends the job through the function that takes a folder, so the file lands in the test's
        // own folder. The port handle is a pointer to the FAXPORT.
        return FaxPortEndDoc((FAXPORT *)Port, Folder.c_str());
    }
    // Returns the names that are there now and were not in the earlier listing; files that
    // vanished are not reported.
    std::set<std::string> NewFiles(const std::set<std::string> &before) {
        std::set<std::string> now = FilesIn(Folder), added;
        for (const std::string &n : now)
            if (!before.count(n))
                added.insert(n);
        return added;
    }
    std::string Folder;
    HANDLE Port = NULL;
    const FAXPORTBOXPLATFORM *Before = NULL;
};

TEST_F(PortCode, ValidJobsBecomeJobFiles) {
    // The jobs have 2, 1 and 0 pages. The count is part of the name, so they cannot collide within
    // one second and push a name's time past the end measured below.
    const std::vector<std::vector<PAGE>> jobs = {
        {{0, Rows({1, 2, -1, 3})}, {0, Rows({4})}},
        {{1, Rows({5, 6})}},
        {},
    };
    for (const std::vector<PAGE> &pages : jobs) {
        std::set<std::string> before = FilesIn(Folder);
        long long start = NowSeconds();
        EXPECT_TRUE(Print(Job(pages)));
        long long end = NowSeconds();
        std::set<std::string> added = NewFiles(before);
        ASSERT_EQ(1u, added.size());
        std::string name = *added.begin();
        STRING user;
        int count = -1;
        ASSERT_EQ(1, ParseFaxJobName((Folder + "\\" + name).c_str(), user, count)) << name;
        EXPECT_EQ(UserName(), user.Buffer) << name;
        EXPECT_EQ((int)pages.size(), count) << name;
        // Skips "ondfax_" (7 characters), the user and the '_' after it, hence 8. atoll stops at
        // the '_' before the page count.
        long long seconds = atoll(name.substr(8 + UserName().size()).c_str());
        EXPECT_GE(seconds, start) << name;
        EXPECT_LE(seconds, end) << name;
        EXPECT_TRUE(Decoded(Folder + "\\" + name) == Document(pages)) << name;
    }
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(PortCode, InvalidJobsShowTheirTextAndWriteNoFile) {
    LOGCAPTURE log("invalid.log");
    // No bytes, bytes without a token, and an unknown token after the begin. EndDoc still returns
    // TRUE for them: the user learns of the bad job from the box.
    const std::string jobs[] = {"", "no tokens at all", "[BEGINDOC][BEGINPAGE][FOO][ENDPAGE]"};
    for (const std::string &job : jobs) {
        gBoxes.clear();
        EXPECT_TRUE(Print(job)) << job;
        ASSERT_EQ(1u, gBoxes.size()) << job;
        EXPECT_EQ(L"No valid OndelFax printer data!", gBoxes[0].Text);
        EXPECT_EQ(L"OndelFax Port Monitor", gBoxes[0].Title);
        EXPECT_EQ((UINT)(MB_OK | MB_ICONERROR | MB_SYSTEMMODAL), gBoxes[0].Style);
        EXPECT_EQ(NULL, gBoxes[0].Owner);
    }
    EXPECT_TRUE(FilesIn(Folder).empty());
    EXPECT_NE(std::string::npos, log.Text().find("FAXPORT: message \"No valid OndelFax printer data!\""));
}

TEST_F(PortCode, InvalidJobTextInTheThreadsGermanLocale) {
    LCID before = GetThreadLocale();
    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT)));
    EXPECT_TRUE(Print("[ENDDOC]"));
    // Put back before the first ASSERT that can leave the test, otherwise later tests in this
    // thread would get German texts.
    SetThreadLocale(before);
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(L"Keine g\u00fcltigen OndelFax Druckerdaten!", gBoxes[0].Text);
    EXPECT_EQ(L"OndelFax Port Monitor", gBoxes[0].Title);
}

TEST_F(PortCode, AFileThatCannotBeWrittenShowsItsText) {
    // Several levels are missing, so creating the file must fail. The job is written by hand here
    // because Print would use the fixture's folder.
    std::string missing = Folder + "\\no\\such\\folder";
    ASSERT_TRUE(FaxPortStartDocPort(Port, NULL, 3, 1, NULL));
    std::string job = Job({{1, Rows({1})}});
    DWORD written = 0;
    ASSERT_TRUE(FaxPortWritePort(Port, (LPBYTE)job.data(), (DWORD)job.size(), &written));
    EXPECT_TRUE(FaxPortEndDoc((FAXPORT *)Port, missing.c_str()));
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(L"File Write Error", gBoxes[0].Text);
    EXPECT_EQ(L"OndelFax Port Monitor", gBoxes[0].Title);
    EXPECT_EQ((UINT)(MB_OK | MB_ICONERROR | MB_SYSTEMMODAL), gBoxes[0].Style);
    EXPECT_TRUE(FilesIn(Folder).empty()) << "no file left behind";
}

TEST_F(PortCode, ANameInUseIsNeverTaken) {
    // Job files of this user with one page for the seconds around now: the
    // next job of one page must find a free second after them, and leave
    // them as they are.
    std::string user = UserName();
    long long now = NowSeconds();
    // Takes seven names. With now at 1000 they are 999 to 1005, so the job's name must carry 1006
    // or later. The names end in _1, so only a job of exactly one page competes for them.
    for (long long s = now - 1; s <= now + 5; s++)
        WriteText(Folder + "\\ondfax_" + user + "_" + std::to_string(s) + "_1.sff", "earlier job " + std::to_string(s));
    std::set<std::string> before = FilesIn(Folder);
    EXPECT_TRUE(Print(Job({{1, Rows({7})}})));
    std::set<std::string> added = NewFiles(before);
    ASSERT_EQ(1u, added.size());
    std::string name = *added.begin();
    long long seconds = atoll(name.substr(8 + user.size()).c_str());
    EXPECT_GE(seconds, now + 6) << name;
    EXPECT_TRUE(Decoded(Folder + "\\" + name) == Document({{1, Rows({7})}}));
    // The earlier files must keep their content: a name in use is passed over, not opened and
    // overwritten.
    for (long long s = now - 1; s <= now + 5; s++)
        EXPECT_EQ("earlier job " + std::to_string(s),
                  ReadText(Folder + "\\ondfax_" + user + "_" + std::to_string(s) + "_1.sff"));
    // Two jobs at once on one port after the other: two files.
    before = FilesIn(Folder);
    // Both jobs have one page and will usually fall into the same second, so the second one has to
    // move on to another name.
    EXPECT_TRUE(Print(Job({{0, Rows({1})}})));
    EXPECT_TRUE(Print(Job({{0, Rows({2})}})));
    added = NewFiles(before);
    ASSERT_EQ(2u, added.size());
    // A set, because the listing does not tell which job got which name.
    std::set<Bytes> pages;
    for (const std::string &n : added)
        pages.insert(Decoded(Folder + "\\" + n));
    EXPECT_EQ((std::set<Bytes>{Document({{0, Rows({1})}}), Document({{0, Rows({2})}})}), pages);
}

TEST_F(PortCode, JobsOnFourPortsAtOnce) {
    // Four jobs of one user with one page each, converted and named at the
    // same time: four files, each with its own page.
    std::set<std::string> before = FilesIn(Folder);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    // The threads count their failures here, and the test thread checks the sum after joining
    // them.
    std::atomic<int> failures{0};
    // t is captured by value because the loop goes on counting while the threads run; the rest is
    // captured by reference and outlives them thanks to the join.
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            HANDLE port = NULL;
            if (!FaxPortOpenPort(NULL, &port)) {
                failures++;
                return;
            }
            std::string job = Job({{1, Rows({10 + t, 20 + t})}});
            DWORD written = 0;
            bool ok = FaxPortStartDocPort(port, NULL, (DWORD)t, 1, NULL) &&
                      FaxPortWritePort(port, (LPBYTE)job.data(), (DWORD)job.size(), &written);
            ready++;
            // The threads wait for each other here so that the four conversions begin together.
            // Without it one could be finished before the next starts, and nothing would compete
            // for a name.
            while (ready < 4)
                Sleep(0);
            ok = ok && FaxPortEndDoc((FAXPORT *)port, Folder.c_str());
            // The close stands first in the expression, so the port is closed even when a step
            // before it failed.
            ok = FaxPortClosePort(port) && ok;
            if (!ok)
                failures++;
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
    std::set<std::string> added = NewFiles(before);
    ASSERT_EQ(4u, added.size());
    // Each job has rows of its own (10 and 20, 11 and 21, and so on), so bytes mixed up between
    // ports would give a page that is not in the expected set.
    std::set<Bytes> pages, expected;
    for (const std::string &n : added)
        pages.insert(Decoded(Folder + "\\" + n));
    for (int t = 0; t < 4; t++)
        expected.insert(Document({{1, Rows({10 + t, 20 + t})}}));
    EXPECT_EQ(expected, pages);
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(PortCode, AStartDropsThePreviousJobsBytes) {
    ASSERT_TRUE(FaxPortStartDocPort(Port, NULL, 1, 1, NULL));
    DWORD written = 0;
    // 15 is the length of the text without its terminator. This document is not ended; Print
    // starts the next one on the same port.
    ASSERT_TRUE(FaxPortWritePort(Port, (LPBYTE) "[BEGINDOC][FOO]", 15, &written));
    // A printer that does not exist: the job is converted all the same.
    std::set<std::string> before = FilesIn(Folder);
    EXPECT_TRUE(Print(Job({{1, Rows({3})}}), L"No Such Printer"));
    std::set<std::string> added = NewFiles(before);
    ASSERT_EQ(1u, added.size());
    EXPECT_TRUE(Decoded(Folder + "\\" + *added.begin()) == Document({{1, Rows({3})}}));
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(PortCode, AddPortAndConfigurePortBoxes) {
    // Not a real window. The recorder just stores the value, so the test can check that the owner
    // is passed through to the box.
    HWND owner = (HWND)(intptr_t)0x12340;
    EXPECT_TRUE(FaxPortAddPort(NULL, owner, (LPWSTR)L"OndelFax Port Monitor"));
    EXPECT_TRUE(FaxPortConfigurePort(NULL, owner, (LPWSTR)L"OndelFax:"));
    ASSERT_EQ(2u, gBoxes.size());
    EXPECT_EQ(L"Thanks for adding the OndelFax port.", gBoxes[0].Text);
    EXPECT_EQ(L"There is nothing to configure for this port.", gBoxes[1].Text);
    for (const BOXCALL &b : gBoxes) {
        EXPECT_EQ(owner, b.Owner);
        EXPECT_EQ(L"OndelFax Port Monitor", b.Title);
        // Unlike the boxes for failed jobs these are plain information boxes, without the system
        // modal flag and with an owner.
        EXPECT_EQ((UINT)(MB_OK | MB_ICONINFORMATION), b.Style);
    }
}

TEST_F(PortCode, SpoolFolder) {
    char common[MAX_PATH] = "";
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                           "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                           0, KEY_READ, &key));
    DWORD size = sizeof(common);
    RegQueryValueExA(key, "Common AppData", NULL, NULL, (BYTE *)common, &size);
    RegCloseKey(key);
    // The result of the query is not looked at; since the buffer starts empty, this check stops
    // the test if no value was read.
    ASSERT_NE(0, common[0]);
    std::string expected = std::string(common) + "\\Arvex\\Ondel";
    STRING folder = FaxSpoolFolder();
    EXPECT_TRUE(SamePath(expected, folder.Buffer)) << folder.Buffer;
    DWORD attributes = GetFileAttributesA(folder.Buffer);
    // The first half is needed because INVALID_FILE_ATTRIBUTES has all bits set, so a missing
    // folder would pass the test of the directory bit.
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

// ---- where the boxes go ------------------------------------------------------------------

struct ROUTE {
    // The answers for one case: the major version, whether the session is known and which it is,
    // the console session, and whether sending succeeds.
    DWORD Major;
    BOOL HaveSession;
    DWORD Session;
    DWORD Console;
    BOOL SendWorks;
    // What happens: 'b' a box here, 's' the text sent to the console
    // session, '-' only logged.
    char Result;
};
ROUTE gRoute;
std::vector<std::string> gRouteCalls;
DWORD RouteMajor() { return gRoute.Major; }
// Leaves *session alone when the session is not known, so the caller has to go by the return
// value.
BOOL RouteSession(DWORD *session) {
    if (gRoute.HaveSession)
        *session = gRoute.Session;
    return gRoute.HaveSession;
}
DWORD RouteConsole() { return gRoute.Console; }
BOOL RouteSend(DWORD session, const WCHAR *title, const WCHAR *text, DWORD style, DWORD seconds, DWORD *response) {
    // Narrows the texts character by character, which is right for plain ASCII texts such as those
    // used here.
    std::wstring t(title), x(text);
    gRouteCalls.push_back("send " + std::to_string(session) + " " + std::string(t.begin(), t.end()) + " | " +
                          std::string(x.begin(), x.end()) + " style " + std::to_string(style) + " seconds " +
                          std::to_string(seconds));
    if (response)
        *response = IDOK;
    return gRoute.SendWorks;
}
// Records the text alone, which is enough to tell a local box from a "send" entry.
int RouteBox(HWND, const WCHAR *text, const WCHAR *, UINT) {
    std::wstring x(text);
    gRouteCalls.push_back("box " + std::string(x.begin(), x.end()));
    return IDOK;
}

TEST(PortBoxes, FromSessionZeroTheTextGoesToTheConsoleSession) {
    const FAXPORTBOXPLATFORM route = {RouteMajor, RouteSession, RouteConsole, RouteSend, RouteBox};
    const FAXPORTBOXPLATFORM *before = FaxPortUseBoxPlatform(&route);
    const UINT style = MB_OK | MB_ICONERROR | MB_SYSTEMMODAL;
    const std::string sent = "send 1 OndelFax Port Monitor | File Write Error style " + std::to_string(style) +
                             " seconds 60";
    // The box stays local unless the version is 6 or later and the session is known to be 0. From
    // there the text goes to the console session if there is one other than 0. 0xFFFFFFFF is what
    // Windows reports when no session is attached to the console.
    const ROUTE cases[] = {
        {5, TRUE, 0, 0, TRUE, 'b'},            // XP: session 0 is the console's
        {6, TRUE, 1, 1, TRUE, 'b'},            // a user's session
        {10, FALSE, 0, 1, TRUE, 'b'},          // the session is not known
        {6, TRUE, 0, 1, TRUE, 's'},            // Vista's spooler
        {10, TRUE, 0, 1, TRUE, 's'},
        {6, TRUE, 0, 1, FALSE, '-'},           // sending failed
        {6, TRUE, 0, 0xFFFFFFFF, TRUE, '-'},   // no console session
        {6, TRUE, 0, 0, TRUE, '-'},            // the console is session 0 itself
    };
    for (const ROUTE &c : cases) {
        gRoute = c;
        gRouteCalls.clear();
        // Made anew for each case, so the text found below was logged by this case.
        LOGCAPTURE log("route.log");
        FaxPortBox(NULL, "File Write Error", style);
        std::string text = log.Text();
        std::string name = "major " + std::to_string(c.Major) + " session " + std::to_string(c.Session) +
                           " console " + std::to_string(c.Console) + " send " + std::to_string(c.SendWorks);
        EXPECT_NE(std::string::npos, text.find("FAXPORT: message \"File Write Error\"")) << name;
        switch (c.Result) {
        case 'b':
            EXPECT_EQ(std::vector<std::string>{"box File Write Error"}, gRouteCalls) << name;
            break;
        case 's':
            EXPECT_EQ(std::vector<std::string>{sent}, gRouteCalls) << name;
            break;
        default:
            // Sending may have been tried once, as in the case where it fails, but a box must not
            // appear. rfind with position 0 tests whether the entry starts with "send ".
            EXPECT_TRUE(gRouteCalls.empty() || (gRouteCalls.size() == 1 && gRouteCalls[0].rfind("send ", 0) == 0))
                << name;
            EXPECT_NE(std::string::npos, text.find("not shown in session")) << name << "\n" << text;
        }
    }
    // route is a local variable, so the earlier platform has to be back before the test returns.
    FaxPortUseBoxPlatform(before);
}

} // namespace
