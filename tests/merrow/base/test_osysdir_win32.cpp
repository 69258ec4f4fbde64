// Folders on Windows, against the real file system: drive and UNC paths,
// the system's attributes, read-only files in a tree, and links out of a
// tree (junctions, symbolic links).
//
// Links: the test makes a symbolic link with CreateSymbolicLinkA (no
// privilege needed in developer mode), a folder link also as a junction.
// Under Wine, which can make neither, the links are host symbolic links laid
// out before the program runs and removed after it by a CTest fixture
// (hostlinks.sh): the program starts no host program, as Wine hands back no
// usable handles for one. Wine shows a link to a folder as a reparse point,
// a link to a file not at all (and deleting it through the system deletes
// its target), so that case exercises the walk's check of where an entry
// really lies.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysdir.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"

namespace {

// ---- helpers ----------------------------------------------------------------------------

bool IsWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != NULL; }

void Put(const std::string &path, const std::string &content) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

std::string Get(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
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

DWORD Attributes(const std::string &path) { return GetFileAttributesA(path.c_str()); }
bool Exists(const std::string &path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

std::string FullPath(const std::string &path) {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof(full), full, NULL);
    return n && n < sizeof(full) ? std::string(full) : path;
}

// Whether the host links of the tests with links were laid out before the
// program ran (set by CTest for the fixture that does it).
bool HostLinksLaidOut() { return getenv("ONDEL_HOSTLINKS") != NULL; }

// Removes a tree without following links.
void RemoveTree(const std::string &path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string full = path + "\\" + name;
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryA(full.c_str());
                else
                    DeleteFileA(full.c_str());
            } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

// A junction at link (an existing empty folder) to the folder target.
bool MakeJunction(const std::string &link, const std::string &target) {
    if (!CreateDirectoryA(link.c_str(), NULL))
        return false;
    HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    bool ok = false;
    if (h != INVALID_HANDLE_VALUE) {
        std::string full = "\\??\\" + FullPath(target);
        std::vector<WCHAR> wide(full.begin(), full.end());
        const WORD bytes = (WORD)(wide.size() * sizeof(WCHAR));
        // The mount-point reparse record: tag, length, then the names.
        std::vector<BYTE> buffer(8 + 8 + bytes + 2 + 2, 0);
        DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
        WORD datalength = (WORD)(8 + bytes + 2 + 2);
        WORD offsets[4] = {0, bytes, (WORD)(bytes + 2), 0};
        memcpy(&buffer[0], &tag, 4);
        memcpy(&buffer[4], &datalength, 2);
        memcpy(&buffer[8], offsets, 8);
        memcpy(&buffer[16], wide.data(), bytes);
        DWORD got = 0;
        ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), (DWORD)buffer.size(), NULL, 0, &got, NULL) !=
             FALSE;
        CloseHandle(h);
    }
    if (!ok)
        RemoveDirectoryA(link.c_str());
    return ok;
}

// A link at link to target (relative to the link's folder); the way it was
// made, or empty when none worked.
std::string MakeLink(const std::string &link, const std::string &target, bool folder) {
    typedef BOOLEAN(WINAPI * CREATELINKFN)(LPCSTR, LPCSTR, DWORD);
    CREATELINKFN createlink =
        (CREATELINKFN)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA");
    // 1: a folder link; 2: allowed without the privilege (developer mode).
    if (createlink && createlink(link.c_str(), target.c_str(), (folder ? 1 : 0) | 2) &&
        (Attributes(link) & FILE_ATTRIBUTE_REPARSE_POINT) && Attributes(link) != INVALID_FILE_ATTRIBUTES)
        return "symbolic link";
    if (folder) {
        std::string absolute = link.substr(0, link.rfind('\\') + 1) + target;
        if (MakeJunction(link, absolute))
            return "junction";
    }
    // Laid out before the program ran; it leads where it should once the
    // target exists.
    if (IsWine() && Exists(link))
        return "host symbolic link";
    return std::string();
}

std::set<std::string> Items(const STRINGARRAY &list) {
    std::set<std::string> out;
    for (int i = 0; i < list.GetItemCount(); i++)
        out.insert(list.GetItem(i)->Buffer);
    return out;
}

class DirWin32 : public ::testing::Test {
protected:
    std::string Base;

    static std::string TestBase() {
        return std::string("w_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void SetUp() override {
        Base = TestBase();
        RemoveTree(Base);
        ASSERT_TRUE(CreateDirectoryA(Base.c_str(), NULL)) << Base;
    }
    void TearDown() override { RemoveTree(Base); }

    std::string P(const std::string &rel) const { return Base + "\\" + rel; }

    std::string LogFile() const { return FullPath(Base + ".log"); }
    void StartLog() {
        DeleteFileA(LogFile().c_str());
        LogitReset();
        ASSERT_EQ(1, LogitOption(("/LOGIT:" + LogFile()).c_str()));
    }
    std::string StopLog() {
        LogitOption("/LOGITCLOSE");
        LogitReset();
        std::string text = Get(LogFile());
        DeleteFileA(LogFile().c_str());
        return text;
    }
};

} // namespace

// ---- folder paths ---------------------------------------------------------------------------

TEST_F(DirWin32, CreateDirectoryPathWithDriveAndUncNames) {
    CreateDirectoryA(P("a").c_str(), NULL);
    const std::string full = FullPath(P("a"));
    ASSERT_EQ(':', full[1]);
    StartLog();
    // The drive and every existing folder are taken as they are.
    EXPECT_EQ(1, OSYS::CreateDirectoryPath(FILENAME((full + "\\b\\c").c_str())));
    EXPECT_EQ(1, OSYS::CreateDirectoryPath(FILENAME(full.substr(0, 2).c_str())));
    // The server of a UNC name is never made; a missing share cannot be.
    EXPECT_EQ(0, OSYS::CreateDirectoryPath(FILENAME("\\\\nosuchserver\\share\\dir")));
    std::string log = StopLog();

    EXPECT_NE(INVALID_FILE_ATTRIBUTES, Attributes(full + "\\b\\c"));
    EXPECT_NE(std::string::npos, log.find("] OSYS::CreateDirectoryPath mkdir " + full + "\\b returns ok= 1\r\n"));
    EXPECT_NE(std::string::npos, log.find("] OSYS::CreateDirectoryPath mkdir " + full + "\\b\\c returns ok= 1\r\n"));
    EXPECT_NE(std::string::npos, log.find("] OSYS::CreateDirectoryPath mkdir \\\\nosuchserver\\share returns ok= 0\r\n"));
    EXPECT_EQ(std::string::npos, log.find("mkdir " + full.substr(0, 2) + " "));
    EXPECT_EQ(std::string::npos, log.find("mkdir \\\\nosuchserver returns"));
    EXPECT_EQ(std::string::npos, log.find("mkdir \\\\nosuchserver\\share\\dir"));
}

// ---- attributes ------------------------------------------------------------------------------

TEST_F(DirWin32, FinderGivesTheSystemsAttributes) {
    Put(P("plain.txt"), "p");
    Put(P("ro.txt"), "r");
    Put(P("hidden.txt"), "h");
    SetFileAttributesA(P("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(P("hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    CreateDirectoryA(P("sub").c_str(), NULL);
    std::set<std::string> seen;
    for (FILEFINDER find((Base + "\\*.*").c_str()); find.Found; find.Next()) {
        std::string name = find.CurrentName.Text();
        seen.insert(name);
        EXPECT_EQ(Attributes(P(name)), find.GetAttributes()) << name;
        EXPECT_EQ(name == "ro.txt" ? 1 : 0, find.HasAttribute(FILEFINDER_ATTR_READONLY)) << name;
        EXPECT_EQ(name == "hidden.txt" ? 1 : 0, find.HasAttribute(FILEFINDER_ATTR_HIDDEN)) << name;
        EXPECT_EQ(name == "sub" || name == "." || name == ".." ? 1 : 0, find.HasAttribute(FILEFINDER_ATTR_DIRECTORY))
            << name;
        EXPECT_EQ(0, find.HasAttribute(FILEFINDER_ATTR_REPARSEPOINT)) << name;
    }
    EXPECT_EQ((std::set<std::string>{".", "..", "plain.txt", "ro.txt", "hidden.txt", "sub"}), seen);
    SetFileAttributesA(P("ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---- read-only files ------------------------------------------------------------------------------

TEST_F(DirWin32, DeleteDirectoryLeavesAReadOnlyFileAndItsFolders) {
    CreateDirectoryA(P("t").c_str(), NULL);
    CreateDirectoryA(P("t\\sub").c_str(), NULL);
    CreateDirectoryA(P("t\\sub\\deep").c_str(), NULL);
    CreateDirectoryA(P("t\\empty").c_str(), NULL);
    Put(P("t\\a.txt"), "a");
    Put(P("t\\sub\\other.txt"), "o");
    Put(P("t\\sub\\deep\\ro.txt"), "r");
    ASSERT_TRUE(SetFileAttributesA(P("t\\sub\\deep\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));

    // deep, sub, empty and the folder itself were tried.
    EXPECT_EQ(4, OSYS::DeleteDirectory(FILENAME(P("t").c_str()), "*.*", 1));
    EXPECT_EQ("r", Get(P("t\\sub\\deep\\ro.txt")));
    EXPECT_FALSE(Exists(P("t\\a.txt")));
    EXPECT_FALSE(Exists(P("t\\sub\\other.txt")));
    EXPECT_FALSE(Exists(P("t\\empty")));
    SetFileAttributesA(P("t\\sub\\deep\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---- links out of a tree ----------------------------------------------------------------------------

class DirWin32Links : public DirWin32 {
protected:
    std::string FolderLinkKind, FileLinkKind;

    // Under Wine the tree holds the host links laid out for this test and
    // is removed after the program: the system can remove neither link.
    void SetUp() override {
        if (!IsWine())
            return DirWin32::SetUp();
        Base = TestBase();
        CreateDirectoryA(Base.c_str(), NULL);
        ASSERT_TRUE(Attributes(Base) & FILE_ATTRIBUTE_DIRECTORY) << Base;
    }
    void TearDown() override {
        if (!IsWine())
            DirWin32::TearDown();
    }

    // t: a.txt, sub\c.txt, dlink -> outside (a folder), sub\flink -> outside\keep.txt
    void MakeLinkedTree() {
        CreateDirectoryA(P("outside").c_str(), NULL);
        CreateDirectoryA(P("outside\\deep").c_str(), NULL);
        Put(P("outside\\keep.txt"), "keep");
        Put(P("outside\\deep\\keep2.txt"), "keep2");
        CreateDirectoryA(P("t").c_str(), NULL);
        CreateDirectoryA(P("t\\sub").c_str(), NULL);
        Put(P("t\\a.txt"), "A");
        Put(P("t\\sub\\c.txt"), "C");
        FolderLinkKind = MakeLink(P("t\\dlink"), "..\\outside", true);
        FileLinkKind = MakeLink(P("t\\sub\\flink"), "..\\..\\outside\\keep.txt", false);
        RecordProperty("FolderLink", FolderLinkKind);
        RecordProperty("FileLink", FileLinkKind);
        if (IsWine() && HostLinksLaidOut()) {
            EXPECT_FALSE(FolderLinkKind.empty()) << "no host link laid out at " << P("t\\dlink");
            EXPECT_FALSE(FileLinkKind.empty()) << "no host link laid out at " << P("t\\sub\\flink");
        }
    }
    void ExpectOutsideUntouched() {
        EXPECT_EQ("keep", Get(P("outside\\keep.txt")));
        EXPECT_EQ("keep2", Get(P("outside\\deep\\keep2.txt")));
    }
    // Wine shows no host link to a file as a link.
    bool FileLinkShows() { return FILEFINDER::IsLink(FILENAME(P("t\\sub\\flink").c_str())) != 0; }
};

TEST_F(DirWin32Links, TheFolderLinkIsAReparsePoint) {
    MakeLinkedTree();
    if (FolderLinkKind.empty())
        GTEST_SKIP() << "no folder link can be made here";
    EXPECT_EQ(1, FILEFINDER::IsLink(FILENAME(P("t\\dlink").c_str())));
    EXPECT_EQ(0, FILEFINDER::IsLink(FILENAME(P("t\\sub").c_str())));
    unsigned int attributes = 0;
    for (FILEFINDER find((P("t") + "\\d*").c_str()); find.Found; find.Next())
        attributes = find.GetAttributes();
    EXPECT_EQ((unsigned)(FILEFINDER_ATTR_DIRECTORY | FILEFINDER_ATTR_REPARSEPOINT),
              attributes & (FILEFINDER_ATTR_DIRECTORY | FILEFINDER_ATTR_REPARSEPOINT));
    // Where it really leads.
    STRING place, outside;
    ASSERT_EQ(1, FILEFINDER::ResolvePath(FILENAME(P("t\\dlink").c_str()), place));
    ASSERT_EQ(1, FILEFINDER::ResolvePath(FILENAME(P("outside").c_str()), outside));
    EXPECT_STREQ(outside.Buffer, place.Buffer);
}

TEST_F(DirWin32Links, ListFilesDoesNotEnterLinksNorListWhatLiesOutside) {
    MakeLinkedTree();
    if (FolderLinkKind.empty() || FileLinkKind.empty())
        GTEST_SKIP() << "no links can be made here";
    StartLog();
    STRINGARRAY list;
    int count = OSYS::ListFiles(FILENAME(P("t").c_str()), "*.*", &list, 1);
    std::string log = StopLog();
    const std::string t = P("t");
    std::set<std::string> want = {t + "\\a.txt", t + "\\sub\\c.txt", t + "\\sub", t + "\\dlink"};
    if (FileLinkShows())
        want.insert(t + "\\sub\\flink");   // a link: listed, as a link
    else
        EXPECT_NE(std::string::npos, log.find("skips 'flink': it lies outside the folder")) << log;
    EXPECT_EQ(want, Items(list));
    EXPECT_EQ((int)want.size(), count);
    EXPECT_NE(std::string::npos, log.find("does not enter the link 'dlink'")) << log;
}

TEST_F(DirWin32Links, DeleteDirectoryLeavesTheTargetsOfLinks) {
    MakeLinkedTree();
    if (FolderLinkKind.empty() || FileLinkKind.empty())
        GTEST_SKIP() << "no links can be made here";
    bool fileshows = FileLinkShows();
    // sub and the folder itself: links go with the files.
    EXPECT_EQ(2, OSYS::DeleteDirectory(FILENAME(P("t").c_str()), "*.*", 1));
    ExpectOutsideUntouched();
    EXPECT_TRUE(Exists(P("outside\\deep")));
    EXPECT_FALSE(Exists(P("t\\a.txt")));
    EXPECT_FALSE(Exists(P("t\\sub\\c.txt")));
    if (fileshows) {
        // Removed as a link.
        EXPECT_FALSE(Exists(P("t\\sub\\flink")));
    } else {
        // Invisible as a link: skipped, so it and its folders stay.
        EXPECT_EQ("keep", Get(P("t\\sub\\flink")));
    }
    if (!IsWine()) {
        // Wine cannot remove a host link to a folder through the system;
        // Windows removes it like an empty folder.
        EXPECT_FALSE(Exists(P("t\\dlink")));
        EXPECT_FALSE(Exists(P("t")));
    }
}

TEST_F(DirWin32Links, CopyDirectoryDoesNotFollowLinks) {
    MakeLinkedTree();
    if (FolderLinkKind.empty() || FileLinkKind.empty())
        GTEST_SKIP() << "no links can be made here";
    // A link in the list is not copied and the copy says so; one the walk
    // skipped is not in the list at all.
    EXPECT_EQ(0, OSYS::CopyDirectory(FILENAME(P("t").c_str()), FILENAME(P("dst").c_str()), "*.*", 1, 0));
    EXPECT_EQ("A", Get(P("dst\\a.txt")));
    EXPECT_EQ("C", Get(P("dst\\sub\\c.txt")));
    EXPECT_FALSE(Exists(P("dst\\dlink")));
    EXPECT_FALSE(Exists(P("dst\\sub\\flink")));
    ExpectOutsideUntouched();
}
