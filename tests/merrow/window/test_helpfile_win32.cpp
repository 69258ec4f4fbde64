// The help file on real windows, with HTML Help and WinHelp recorded (Wine's
// HTML Help needs Gecko, which the test prefix leaves out): the topic of a
// control found through its dialog, the windows' help handler through the
// Help button of a modal dialog, HTML Help seeing the modal loop's messages,
// and the copy of a help file that lies on a network drive (a drive of the
// test's own, typed "network" in the Wine prefix).
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "guilang.h"
#include "guitest.h"
#include "merrow/window/helpfile.h"
#include "merrow/window/window.h"

namespace {

// Owner and data are left out because these tests check only which command came and for which
// file.
struct CALL {
    unsigned int Command;
    std::string File;
};
std::vector<CALL> gCalls;

void *RecordHtml(void *, const char *file, unsigned int command, uintptr_t data) {
    gCalls.push_back({command, file ? file : ""});
    // The caller passes the address of its cookie as data and reads it after the call, so
    // something has to be stored there.
    if (command == HELPFILE_HH_INITIALIZE)
        *(uint32_t *)data = 1;
    // NULL says the message was not handled, so the modal loop goes on to process it. A non-null
    // answer would claim the clicks that the dialog needs.
    return command == HELPFILE_HH_PRETRANSLATEMESSAGE ? NULL : (void *)1;
}

int RecordWinHelp(void *, const char *file, unsigned int command, uintptr_t) {
    gCalls.push_back({command, file ? file : ""});
    return 1;
}

// The system's window lookups with the help programs recorded.
HELPFILESYSTEM Recorder() {
    // A copy is changed, not the system's own table, so the window lookups stay real and only the
    // two help programs are replaced.
    HELPFILESYSTEM s = *HELPFILE::SystemFunctions();
    s.HtmlHelp = RecordHtml;
    s.WinHelp = RecordWinHelp;
    return s;
}

// Picks out the topics shown, because a modal loop mixes many message calls into the record.
std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (const CALL &c : gCalls)
        if (c.Command == HELPFILE_HH_DISPLAY_TOPIC)
            out.push_back(c.File);
    return out;
}

void Write(const std::string &name, const std::string &bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string Read(const std::string &name) {
    // A file that cannot be opened gives an empty string, so a missing copy fails the comparison
    // of contents.
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string FullPath(const char *name) {
    char full[MAX_PATH];
    // On success the returned length leaves out the final NUL, so it is the length of the string.
    DWORD n = GetFullPathNameA(name, sizeof(full), full, NULL);
    return std::string(full, n);
}

class HelpWindows : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        gCalls.clear();
        System = Recorder();
        // The address of the member is handed over, so the table has to live as long as it is in
        // use; a local variable in SetUp would be gone when the test runs.
        Before = HELPFILE::UseSystem(&System);
        Write("T.chm", "help");
        // The only topic, 100, is the number of IDD_GUITEST, so the dialog has a topic and its
        // controls have none.
        Write("T.chmids", "IDH_DIALOG=100\n");
    }
    void TearDown() override {
        // The process-wide object goes while the recorder is still in place, so its closing call
        // to HTML Help is recorded and does not reach the real one.
        HELPFILE::Release();
        HELPFILE::UseSystem(Before);
        GUITEST::TearDown();
    }
    HELPFILESYSTEM System;
    const HELPFILESYSTEM *Before = nullptr;
};

} // namespace

TEST_F(HelpWindows, AControlWithoutATopicShowsItsDialogs) {
    HELPFILE h;
    h.SetFilename("T.chm", 1);
    DIALOG d(IDD_GUITEST, NULL);
    gCalls.clear();
    // The check box's own id is not in the list, so the search moves to its parent, the dialog.
    // Asking for the check box by number, as below, makes no such climb and gives 0.
    EXPECT_EQ(1, h.ShowTopicForWindow(GetDlgItem(d.hWnd, IDC_GUITEST_CHECK)));
    EXPECT_EQ(std::vector<std::string>{"T.chm::html/topic-100.html"}, Shown());
    EXPECT_EQ(1, h.ShowTopic(IDD_GUITEST));
    EXPECT_EQ(0, h.ShowTopic(IDC_GUITEST_CHECK));
}

TEST_F(HelpWindows, TheHelpButtonOfAModalDialog) {
    // The windows' help handler is given no object, so the test has to load the file into the
    // process-wide one.
    HELPFILE *help = HELPFILE::Instance();
    help->SetFilename("T.chm", 1);
    WINDOW main(WS_OVERLAPPEDWINDOW, "help owner", 50, 50, 300, 200, NULL, 1, 0, "OndelHelpTestMain", NULL);
    main.Show(SW_SHOWNORMAL);
    DIALOG d(IDD_GUITEST, main.hWnd);
    // The driver's way out ends the dialog with -99, which cannot be mistaken for the 1 expected
    // from OK.
    STEPDRIVER steps([&] { d.EndDialog(-99); });
    size_t before = 0;
    steps.Until("up", [&] { return IsWindowVisible(d.hWnd) != 0; })
        .Then("Help", [&] {
            before = gCalls.size();
            // BM_CLICK is sent, not posted, so the button has notified the dialog before this step
            // ends and the OK step follows.
            SendMessageA(GetDlgItem(d.hWnd, IDHELP), BM_CLICK, 0, 0);
        })
        .Then("OK", [&] { SendMessageA(GetDlgItem(d.hWnd, IDOK), BM_CLICK, 0, 0); });
    steps.Start();
    // 1 is IDOK, so the dialog was still running after Help and was ended by the OK step.
    EXPECT_EQ(1, d.DoModal()) << "the Help button does not end the dialog";
    ASSERT_GT(gCalls.size(), before);
    EXPECT_EQ(std::vector<std::string>{"T.chm::html/topic-100.html"}, Shown())
        << "the focus (the Help button) has no topic: its dialog's";
    int pretranslated = 0;
    for (const CALL &c : gCalls)
        pretranslated += c.Command == HELPFILE_HH_PRETRANSLATEMESSAGE;
    EXPECT_GT(pretranslated, 0) << "HTML Help sees the modal loop's messages";

    // Without any topic of the windows: the default topic.
    Write("U.chmids", "5\n");
    Write("U.chm", "help");
    // A second SetFilename on the same object would keep topic 100 from T.chm, and the dialog
    // would still find it. Releasing first gives an object that knows topic 5 alone.
    HELPFILE::Release();
    help = HELPFILE::Instance();
    help->SetFilename("U.chm", 1);
    help->SetDefaultTopic(5);
    gCalls.clear();
    HELPINFO hi = {};
    hi.cbSize = sizeof(hi);
    // The message goes straight to the window procedure, with no loop running. The dialog's 100 is
    // not in the list now, so the default topic 5 is shown.
    EXPECT_EQ(1, d.WinProc(WM_HELP, 0, (LPARAM)&hi));
    EXPECT_EQ(std::vector<std::string>{"U.chm::html/topic-5.html"}, Shown());
    main.Show(SW_HIDE);
}

namespace {

// A drive of the test's own in the Wine prefix, typed "network", defined
// through Wine's mount manager as the prefix's configuration does.
struct UNIXDRIVE {
    // The layout has to match what the mount manager reads, so the order and widths of the fields
    // must stay. Size covers the whole buffer, with the string behind the structure.
    ULONG Size;
    ULONG Type;
    ULONG FsType;
    DWORD Serial;
    ULONGLONG UnixDev;
    WCHAR Letter;
    USHORT MountPointOffset;
    USHORT DeviceOffset;
    USHORT LabelOffset;
};
const DWORD kDefineUnixDrive = CTL_CODE((ULONG)'m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

bool DefineDrive(char letter, const std::string &unixpath, ULONG type) {
    // Opened for reading and writing, because the control code asks for both kinds of access.
    HANDLE mgr = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (mgr == INVALID_HANDLE_VALUE)
        return false;
    // Room for the structure, the path and its NUL, all zero at first. Fields not set below, such
    // as the other two offsets, therefore stay 0.
    std::vector<char> buffer(sizeof(UNIXDRIVE) + unixpath.size() + 1, 0);
    UNIXDRIVE *drive = (UNIXDRIVE *)buffer.data();
    drive->Size = (ULONG)buffer.size();
    // Turns the capital letter into the small one, so 'M' becomes 'm'.
    drive->Letter = (WCHAR)(letter - 'A' + 'a');
    drive->Type = type;
    // Without a path the offset stays 0 and no string is passed, which is how the destructor below
    // takes the drive away.
    if (!unixpath.empty()) {
        memcpy(buffer.data() + sizeof(UNIXDRIVE), unixpath.c_str(), unixpath.size() + 1);
        drive->MountPointOffset = (USHORT)sizeof(UNIXDRIVE);
    }
    DWORD got = 0;
    BOOL ok = DeviceIoControl(mgr, kDefineUnixDrive, buffer.data(), (DWORD)buffer.size(), NULL, 0, &got, NULL);
    CloseHandle(mgr);
    return ok != FALSE;
}

// Holds the drive for as long as the object lives. Letter is 0 when there is no drive to remove,
// and UnderWine tells a system without Wine from a drive that could not be made.
class NETWORKDRIVE {
public:
    explicit NETWORKDRIVE(const std::string &folder) {
        typedef char *(CDECL * UNIXNAMEFN)(const WCHAR *);
        // Looked up at run time because only Wine's kernel32 has this function; linking to it
        // would keep the program from starting on Windows.
        UNIXNAMEFN unixname =
            (UNIXNAMEFN)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
        if (!unixname)
            return;   // not under Wine
        UnderWine = true;
        std::wstring wide(folder.begin(), folder.end());
        char *path = unixname(wide.c_str());
        if (!path)
            return;
        std::string unixpath = path;
        // The name is allocated on the process heap and belongs to the caller, so it is copied
        // first and then freed.
        HeapFree(GetProcessHeap(), 0, path);
        DWORD used = GetLogicalDrives();
        // Bit 0 of the mask is A, so M is bit 12. The loop stops at the first letter whose bit is
        // clear; if M to W are all in use, Letter stays 0.
        for (char c = 'M'; c <= 'W' && !Letter; c++)
            if (!(used & (1u << (c - 'A'))))
                Letter = c;
        // A failed definition clears the letter, so the destructor does not try to remove a drive
        // that was not made.
        if (Letter && !DefineDrive(Letter, unixpath, DRIVE_REMOTE))
            Letter = 0;
    }
    ~NETWORKDRIVE() {
        if (Letter)
            DefineDrive(Letter, "", DRIVE_NO_ROOT_DIR);
    }
    bool UnderWine = false;
    char Letter = 0;
};

} // namespace

TEST_F(HelpWindows, AnHtmlHelpFileOnANetworkDriveIsShownFromItsCopy) {
    CreateDirectoryA("share", NULL);
    CreateDirectoryA("temp", NULL);
    Write("share\\N.chm", "the help file's bytes");
    Write("share\\N.chmids", "100\n");
    // Declared outside the blocks that follow, so the drive outlives the help objects that read
    // from it.
    NETWORKDRIVE drive(FullPath("share"));
    if (!drive.UnderWine)
        GTEST_SKIP() << "the network drive is made through Wine's mount manager";
    ASSERT_NE(0, drive.Letter) << "no drive of the test's own could be defined";
    std::string root = std::string(1, drive.Letter) + ":\\";
    ASSERT_EQ((UINT)DRIVE_REMOTE, GetDriveTypeA(root.c_str()));

    std::string temp = FullPath("temp");
    char saved[MAX_PATH] = "";
    GetEnvironmentVariableA("TEMP", saved, sizeof(saved));
    SetEnvironmentVariableA("TEMP", temp.c_str());
    // A copy left by an earlier run would satisfy the check of the contents below, so it is
    // removed first.
    DeleteFileA((temp + "\\N.chm").c_str());
    {
        HELPFILE h;
        h.SetFilename((root + "N.chm").c_str(), 1);
        // Compared without regard to case, because Windows paths that differ only in case name the
        // same file.
        EXPECT_TRUE(lstrcmpiA((temp + "\\N.chm").c_str(), h.File.Buffer) == 0) << h.File.Buffer;
        EXPECT_EQ("the help file's bytes", Read(temp + "\\N.chm"));
        // N.chmids is written only to the share, so the list has to be read from the original
        // path, not from beside the copy.
        EXPECT_EQ(1, h.Topics.GetItemCount()) << "the topics come from beside the network file";
        gCalls.clear();
        EXPECT_EQ(1, h.ShowTopic(100));
        ASSERT_EQ(1u, Shown().size());
        EXPECT_EQ(0, lstrcmpiA((temp + "\\N.chm::html/topic-100.html").c_str(), Shown()[0].c_str()));
    }
    {
        // Without a TEMP folder to copy to, the network path stays.
        SetEnvironmentVariableA("TEMP", (temp + "\\missing").c_str());
        HELPFILE h;
        h.SetFilename((root + "N.chm").c_str(), 1);
        EXPECT_EQ(0, lstrcmpiA((root + "N.chm").c_str(), h.File.Buffer)) << h.File.Buffer;
        // A WinHelp file is not copied.
        SetEnvironmentVariableA("TEMP", temp.c_str());
        HELPFILE w;
        // TEMP names a usable folder again, so it is the 0 for WinHelp that keeps the network path
        // here, not a failed copy.
        w.SetFilename((root + "N.chm").c_str(), 0);
        EXPECT_EQ(0, lstrcmpiA((root + "N.chm").c_str(), w.File.Buffer)) << w.File.Buffer;
    }
    // An empty saved value means TEMP was unset or empty before, and passing NULL removes the
    // variable.
    SetEnvironmentVariableA("TEMP", saved[0] ? saved : NULL);
}
