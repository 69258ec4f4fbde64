// File names and files on Windows, against the real file system and the
// real folders of the system: share modes, copies onto the same file by other
// names, the special names, the long form, attributes and the shell strings.
#include <windows.h>
#include <shlobj.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"

namespace {

// Copies the text, so EXPECT_EQ compares characters and not pointers, and the result does not
// depend on how long a temporary FILENAME lives.
std::string Str(const FILENAME &f) { return f.Text(); }

// Binary mode keeps the bytes as given, and "wb" empties a file left by an earlier run. The ASSERT
// leaves only this helper when the open fails; the calling test goes on.
void PutFile(const char *path, const std::string &content) {
    FILE *f = fopen(path, "wb");
    ASSERT_NE(nullptr, f) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

std::string GetFile(const char *path) {
    FILE *f = fopen(path, "rb");
    // The marker keeps a file that cannot be opened apart from an empty one, which gives "".
    if (!f)
        return "<cannot open>";
    std::string s;
    char buffer[512];
    size_t n;
    // The last block is usually short, so only the n bytes really read are appended; the following
    // fread returns 0 and ends the loop.
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        s.append(buffer, n);
    fclose(f);
    return s;
}

std::string ShellFolder(int csidl) {
    char path[MAX_PATH];
    // The call needs a buffer of MAX_PATH characters. Any result but S_OK gives an empty string.
    if (SHGetFolderPathA(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, path) != S_OK)
        return std::string();
    return path;
}

// Case-insensitive equality in the manner of the file system.
::testing::AssertionResult SamePath(const std::string &want, const std::string &got) {
    if (lstrcmpiA(want.c_str(), got.c_str()) == 0)
        return ::testing::AssertionSuccess();
    // EXPECT_TRUE on a plain bool would print only "false"; this message carries both paths.
    return ::testing::AssertionFailure() << "want '" << want << "', got '" << got << "'";
}

} // namespace

// ---- share modes ---------------------------------------------------------------------

TEST(FileNameWin32, ShareModesDecideWhetherASecondOpenIsAdmitted) {
    // In each row the first stream stays open while the second is tried. Admitted tells whether
    // the second fsopen must return a stream or NULL.
    struct {
        const char *FirstMode;
        int FirstShare;
        const char *SecondMode;
        int SecondShare;
        bool Admitted;
    } cases[] = {
        // Share -1: writing modes are exclusive ...
        {"wb", -1, "rb", FILENAME_SHARE_DENYNO, false},
        {"ab", -1, "rb", FILENAME_SHARE_DENYNO, false},
        {"r+b", -1, "rb", FILENAME_SHARE_DENYNO, false},
        {"w+b", -1, "rb", FILENAME_SHARE_DENYNO, false},
        // ... and reading modes deny other writers only.
        {"rb", -1, "rb", FILENAME_SHARE_DENYNO, true},
        {"rb", -1, "rb", -1, true},
        {"rt", -1, "r", -1, true},
        {"rb", -1, "r+b", FILENAME_SHARE_DENYNO, false},
        {"rb", -1, "ab", FILENAME_SHARE_DENYNO, false},
        {"rb", -1, "wb", -1, false},
        // A writer that denies writing admits a reader but no second writer.
        {"wb", FILENAME_SHARE_DENYWR, "rb", FILENAME_SHARE_DENYNO, true},
        {"wb", FILENAME_SHARE_DENYWR, "ab", FILENAME_SHARE_DENYNO, false},
        {"wb", FILENAME_SHARE_DENYWR, "r+b", FILENAME_SHARE_DENYNO, false},
        {"wb", FILENAME_SHARE_DENYWR, "rb", -1, false}, // the reader itself denies the writer
        // Explicit codes are passed as they are.
        {"rb", FILENAME_SHARE_DENYNO, "r+b", FILENAME_SHARE_DENYNO, true},
        {"rb", FILENAME_SHARE_DENYRW, "rb", FILENAME_SHARE_DENYNO, false},
        {"rb", FILENAME_SHARE_DENYRD, "rb", FILENAME_SHARE_DENYNO, false},
        {"wb", FILENAME_SHARE_DENYRD, "ab", FILENAME_SHARE_DENYNO, true},
    };
    for (const auto &c : cases) {
        // The file has to exist before the "rb" and "r+b" rows, and rows with "wb" empty it, so it
        // is written anew each round.
        PutFile("share.bin", "data");
        FILE *first = FILENAME::fsopen("share.bin", c.FirstMode, c.FirstShare);
        ASSERT_NE(nullptr, first) << c.FirstMode << " " << c.FirstShare;
        // Windows checks both ways: the access asked for now against what the first open shares,
        // and the sharing offered now against the access the first already holds. So "wb" with
        // DENYWR admits "rb" with DENYNO, but not "rb" with -1, which refuses to share with the
        // writer.
        FILE *second = FILENAME::fsopen("share.bin", c.SecondMode, c.SecondShare);
        EXPECT_EQ(c.Admitted, second != nullptr)
            << c.FirstMode << "/" << c.FirstShare << " then " << c.SecondMode << "/" << c.SecondShare;
        if (second)
            fclose(second);
        // Must happen before the next round, where PutFile opens the same file for writing and an
        // open first stream could refuse it.
        fclose(first);
    }
    // Once closed, the file is free again.
    FILE *f = FILENAME::fsopen("share.bin", "wb", -1);
    ASSERT_NE(nullptr, f);
    fclose(f);
}

TEST(FileNameWin32, AppendIsExclusiveAndAtTheEnd) {
    PutFile("append.bin", "0123456789");
    FILE *f = FILENAME::fsopen("append.bin", "a", -1);
    ASSERT_NE(nullptr, f);
    // Nothing has been written yet. C leaves the starting position of an append stream to the
    // implementation; here it must already be the end, 10 for the ten bytes put in.
    EXPECT_EQ(10L, ftell(f));
    EXPECT_EQ(nullptr, FILENAME::fsopen("append.bin", "rb", FILENAME_SHARE_DENYNO));
    fclose(f);
    // Read only after the fclose, since the exclusive stream would turn GetFile away. The
    // unchanged content shows that "a" did not truncate.
    EXPECT_EQ("0123456789", GetFile("append.bin"));
}

// ---- copy ------------------------------------------------------------------------------

TEST(FileNameWin32, CopyOntoItselfByAnyNameIsRefused) {
    CreateDirectoryA("selfsub", NULL);
    PutFile("Self Source File.TXT", "precious content");
    FILENAME source("Self Source File.TXT");
    FILENAME full = source.GetFullName();

    std::string upper = Str(full);
    // Converts in place, up to the terminating null of the string's own buffer.
    CharUpperA(&upper[0]);
    char shortname[MAX_PATH];
    // Works only for an existing file, so it follows PutFile.
    DWORD n = GetShortPathNameA("Self Source File.TXT", shortname, sizeof(shortname));
    ASSERT_GT(n, 0u);

    std::vector<std::string> names = {
        "self source file.txt", ".\\Self Source File.TXT", "selfsub\\..\\Self Source File.TXT",
        "selfsub/../self source file.txt", Str(full), upper, shortname,
    };
    // CreateHardLinkA fails if the name exists, so the link of an earlier run goes first.
    DeleteFileA("self-link.txt");
    // A hard link is a second directory entry for the same file. Its full path differs from the
    // source's, so comparing path texts cannot reveal it; the files themselves have to be
    // compared.
    if (CreateHardLinkA("self-link.txt", "Self Source File.TXT", NULL))
        names.push_back("self-link.txt");
    else
        ADD_FAILURE() << "no hard link: " << GetLastError();

    for (const std::string &dest : names) {
        // The alias is tried as destination and then as source. The content is checked after both,
        // because a copy could return 0 and still have emptied the file by opening it for writing.
        EXPECT_EQ(0, source.Copy(dest.c_str(), 1)) << dest;
        EXPECT_EQ(0, FILENAME(dest.c_str()).Copy(source, 1)) << dest;
        EXPECT_EQ("precious content", GetFile("Self Source File.TXT")) << dest;
    }
    // A real copy still works.
    DeleteFileA("self-copy.txt");
    EXPECT_EQ(1, source.Copy("self-copy.txt", 1));
    EXPECT_EQ("precious content", GetFile("self-copy.txt"));
}

// ---- special names ------------------------------------------------------------------------

TEST(FileNameWin32, SelfIsTheTestProgram) {
    char module[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(NULL, module, sizeof(module)), 0u);
    for (const char *text : {"<self>", "<SELF>"}) {
        FILENAME self(text);
        EXPECT_TRUE(SamePath(module, Str(self))) << text;
        // Ties the test to the name of the executable: renaming the build target means changing
        // this string.
        EXPECT_TRUE(SamePath("test_osysfile_win32.exe", Str(self.GetFileName())));
        EXPECT_EQ(1, self.IsFile());
    }
}

// The constructor turns the special names into a path at once, and that path then stays fixed: the
// same object is checked, opened and deleted under one name.
TEST(FileNameWin32, TempNamesLieInTempAndAreNotCreated) {
    char temp[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("TEMP", temp, sizeof(temp));
    ASSERT_GT(n, 0u);
    FILENAME tempdir;
    // Assignment takes the text literally, as the end of this test shows, so the folder is used
    // just as the environment gives it.
    tempdir = temp;
    ASSERT_EQ(1, tempdir.IsDirectory());

    // All three names are chosen before any of the files exists, so they cannot differ merely
    // because an earlier file was found on disk.
    FILENAME a("<tmp>"), b("<temp>"), c("<TEMP>");
    for (const FILENAME *t : {&a, &b, &c}) {
        EXPECT_TRUE(SamePath(Str(tempdir), Str(t->GetDirectory())));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(t->Text())) << Str(*t);
        // The name can be used: created and removed.
        FILE *f = FILENAME::fsopen(*t, "wb", -1);
        ASSERT_NE(nullptr, f) << Str(*t);
        // The stream is exclusive, so it must be closed before Delete can succeed.
        fclose(f);
        EXPECT_EQ(1, t->Delete());
    }
    EXPECT_NE(Str(a), Str(b));
    EXPECT_NE(Str(b), Str(c));
    EXPECT_NE(Str(a), Str(c));

    FILENAME literal;
    literal = "<temp>";
    EXPECT_EQ("<temp>", Str(literal));
}

// ---- long form ------------------------------------------------------------------------------

TEST(FileNameWin32, FullNameIsTheLongForm) {
    CreateDirectoryA("Long Folder Name", NULL);
    PutFile("Long Folder Name\\A Long File Name.text", "x");
    char full[MAX_PATH];
    ASSERT_GT(GetFullPathNameA("Long Folder Name\\A Long File Name.text", sizeof(full), full, NULL), 0u);
    char shortname[MAX_PATH];
    ASSERT_GT(GetShortPathNameA(full, shortname, sizeof(shortname)), 0u);
    // If both names were equal, the next check would pass without any conversion from short to
    // long.
    EXPECT_STRNE(full, shortname) << "the system made no short name";

    EXPECT_TRUE(SamePath(full, Str(FILENAME(shortname).GetFullName())));
    EXPECT_TRUE(SamePath(full, Str(FILENAME("Long Folder Name/A Long File Name.text").GetFullName())));
    EXPECT_TRUE(SamePath(full, Str(FILENAME("Long Folder Name\\..\\Long Folder Name\\A Long File Name.text").GetFullName())));
    // A missing file has no long form: the path as given.
    EXPECT_EQ("Long Folder Name\\missing.text", Str(FILENAME("Long Folder Name/missing.text").GetFullName()));
}

// ---- folders and attributes -------------------------------------------------------------

TEST(FileNameWin32, FolderCreateAndRemove) {
    FILENAME dir("made-folder");
    // Clears what a broken run left behind, the inner folder first, because RemoveDirectoryA
    // removes only empty folders.
    RemoveDirectoryA("made-folder\\inner");
    RemoveDirectoryA("made-folder");
    ASSERT_EQ(1, dir.MakeDirectory());
    DWORD attributes = GetFileAttributesA("made-folder");
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(1, dir.IsDirectory());
    EXPECT_EQ(attributes, dir.GetAttributes());

    FILENAME inner(dir, "inner");
    ASSERT_EQ(1, inner.MakeDirectory());
    EXPECT_EQ(0, dir.RemoveDirectory()) << "not empty";
    EXPECT_EQ(1, inner.RemoveDirectory());
    EXPECT_EQ(1, dir.RemoveDirectory());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("made-folder"));
    // MakeDirectory creates one level only; a missing parent makes it return 0.
    EXPECT_EQ(0, FILENAME("no-parent\\child").MakeDirectory());
}

TEST(FileNameWin32, HiddenBitKeepsTheOtherBits) {
    PutFile("hidden.txt", "x");
    FILENAME f("hidden.txt");
    // Sets a second bit beforehand: a SetHidden that wrote only its own bit, or cleared them all,
    // would lose READONLY and fail below.
    ASSERT_EQ(1, f.SetAttributes(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(1, f.SetHidden(1));
    DWORD a = GetFileAttributesA("hidden.txt");
    EXPECT_TRUE(a & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(a & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(1, f.SetHidden(0));
    a = GetFileAttributesA("hidden.txt");
    EXPECT_FALSE(a & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(a & FILE_ATTRIBUTE_READONLY);
    // Windows does not delete a read-only file, so the bit has to go before Delete.
    EXPECT_EQ(1, f.SetAttributes(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(1, f.Delete());
}

TEST(FileNameWin32, SizeBeyondFourGigabytes) {
    HANDLE h = CreateFileA("big.bin", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD ignored;
    // Asks for a sparse file, so that the size need not take up real disk space. The result is not
    // checked: without sparse support the file is just extended the ordinary way.
    DeviceIoControl(h, FSCTL_SET_SPARSE, NULL, 0, NULL, 0, &ignored, NULL);
    LARGE_INTEGER size;
    // The value is 5 GiB plus 291 bytes, with 1 in the high 32 bits. A GetSize that dropped the
    // high half would return 0x40000123.
    size.QuadPart = 0x140000123LL;
    ASSERT_TRUE(SetFilePointerEx(h, size, NULL, FILE_BEGIN));
    // Moving the pointer past the end does not change the size; this call does.
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
    EXPECT_EQ(0x140000123ULL, FILENAME("big.bin").GetSize());
    EXPECT_EQ(1, FILENAME("big.bin").Delete());
}

// ---- network ---------------------------------------------------------------------------------

TEST(FileNameWin32, NetworkTest) {
    PutFile("local.txt", "x");
    EXPECT_EQ(0, FILENAME("local.txt").IsOnNetwork());
    EXPECT_EQ(0, FILENAME("\\\\server\\share\\x.txt").IsOnNetwork());
    // A drive letter that names no drive is no fault of the program: no report.
    DWORD drives = GetLogicalDrives();
    int letter = -1;
    // Bit i of the mask stands for the letter 'A' + i. The search runs from Z (25) down to D (3)
    // and stops at the first clear bit: with Z unused, letter is 25 and the path "Z:\x.txt".
    for (int i = 25; i >= 3 && letter < 0; i--)
        if (!(drives & (1u << i)))
            letter = i;
    ASSERT_GE(letter, 0);
    char path[16];
    snprintf(path, sizeof(path), "%c:\\x.txt", 'A' + letter);
    EXPECT_EQ(0, FILENAME(path).IsOnNetwork());
}

// ---- shell strings against the system's folders ------------------------------------------

TEST(FileNameWin32, ShellStringsAreTheSystemsFolders) {
    // Has to come before the FILENAMEs below, which expand their strings on construction; the
    // expected values are the system's own folders.
    FILENAME::ShellStringsUseSource(NULL);
    const std::string documents = ShellFolder(CSIDL_PERSONAL);
    const std::string desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    const std::string appdata = ShellFolder(CSIDL_APPDATA);
    const std::string common = ShellFolder(CSIDL_COMMON_APPDATA);
    const std::string publicdocs = ShellFolder(CSIDL_COMMON_DOCUMENTS);
    const std::string pictures = ShellFolder(CSIDL_MYPICTURES);
    ASSERT_FALSE(documents.empty());
    char user[256];
    // Goes in as the buffer size and is overwritten with a length, so it must be a variable.
    DWORD un = sizeof(user);
    ASSERT_TRUE(GetUserNameA(user, &un));
    char computer[256];
    DWORD cn = sizeof(computer);
    ASSERT_TRUE(GetComputerNameA(computer, &cn));

    // %USERPROFILE% gives the documents folder here, not the profile folder that the Windows
    // variable of that name holds. Folder strings count only at the start, so "C:\%APPDATA%\x"
    // stays as it is, while %USERNAME% and %COMPUTERNAME% are replaced further in.
    struct {
        const char *In;
        std::string Out;
    } cases[] = {
        {"%USERPROFILE%\\x.txt", documents + "\\x.txt"},
        {"%USERHOME%", documents},
        {"%userdocuments%/a", documents + "\\a"},
        {"~\\notes.txt", documents + "\\notes.txt"},
        {"~/notes.txt", documents + "\\notes.txt"},
        {"$(USERDESKTOP)\\list.txt", desktop + "\\list.txt"},
        {"%APPDATA%\\Voice\\x.wav", appdata + "\\Voice\\x.wav"},
        {"%ALLUSERAPPDATA%\\Arvex", common + "\\Arvex"},
        {"$(ALLUSERAPPDATA)", common},
        {"%ALLUSERPROFILE%\\f", publicdocs + "\\f"},
        {"%USERPICTURES%\\p.bmp", pictures + "\\p.bmp"},
        {"C:\\Users\\%USERNAME%\\x", std::string("C:\\Users\\") + user + "\\x"},
        {"\\\\%COMPUTERNAME%\\share", std::string("\\\\") + computer + "\\share"},
        {"C:\\%APPDATA%\\x", "C:\\%APPDATA%\\x"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(SamePath(c.Out, Str(FILENAME(c.In)))) << c.In;
    // The name expands to a full path of its own, which displaces the folder given as the first
    // argument.
    EXPECT_TRUE(SamePath(documents + "\\n.txt", Str(FILENAME("C:\\elsewhere", "~\\n.txt"))));
}
