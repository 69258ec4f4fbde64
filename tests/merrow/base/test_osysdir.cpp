// Folders: the walk over a folder (FILEFINDER), listing, copying and
// deleting trees and creating folder paths, against real folders below the
// test's working folder. Built for Windows and natively; the host build also
// checks that symbolic links are never followed out of a tree.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysdir.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"

namespace fs = std::filesystem;

namespace {

// ---- helpers ----------------------------------------------------------------------------

// Test paths are written with "/"; the library answers with "\".
std::string Back(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

void Put(const std::string &path, const std::string &content) {
    if (fs::path(path).has_parent_path())
        fs::create_directories(fs::path(path).parent_path());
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

bool Exists(const std::string &path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool IsFolder(const std::string &path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

std::vector<std::string> Items(const STRINGARRAY &list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetItemCount(); i++)
        out.push_back(list.GetItem(i)->Buffer ? list.GetItem(i)->Buffer : "<no buffer>");
    return out;
}

std::set<std::string> AsSet(const std::vector<std::string> &v) { return std::set<std::string>(v.begin(), v.end()); }

// Every entry below a folder of the list comes before that folder.
::testing::AssertionResult FoldersAfterTheirContents(const std::vector<std::string> &list) {
    for (size_t i = 0; i < list.size(); i++) {
        const std::string prefix = list[i] + "\\";
        for (size_t k = i + 1; k < list.size(); k++)
            if (list[k].compare(0, prefix.size(), prefix) == 0)
                return ::testing::AssertionFailure() << list[k] << " comes after its folder " << list[i];
    }
    return ::testing::AssertionSuccess();
}

// Each test works in a fresh folder of its own name below the working folder.
class DirTest : public ::testing::Test {
protected:
    std::string Base;

    void SetUp() override {
        Base = std::string("d_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ec;
        fs::remove_all(Base, ec);
        fs::create_directories(Base);
    }
    void TearDown() override {
        FILENAME::ShellStringsUseSource(NULL);
        // Links are removed as links, not followed.
        std::error_code ec;
        fs::remove_all(Base, ec);
    }

    std::string P(const std::string &rel) const { return Base + "/" + rel; }
    std::string W(const std::string &rel) const { return Back(P(rel)); }

    // The tree most cases walk:
    //   a.txt b.wav .dotfile sub/c.txt sub/deep/d.wav x.wav/f.txt empty/ .hidden/e.txt
    void MakeTree(const std::string &root) {
        Put(P(root + "/a.txt"), "A");
        Put(P(root + "/b.wav"), "B");
        Put(P(root + "/.dotfile"), "dot");
        Put(P(root + "/sub/c.txt"), "C");
        Put(P(root + "/sub/deep/d.wav"), "D");
        Put(P(root + "/x.wav/f.txt"), "F");
        fs::create_directories(P(root + "/empty"));
        Put(P(root + "/.hidden/e.txt"), "E");
    }

    // Captures the log lines of what runs between Start and Stop.
    std::string LogPath;
    void StartLog() {
        LogPath = FILENAME(".").GetFullName().Text() + std::string("\\") + Base + ".log";
        fs::remove(Base + ".log");
        LogitReset();
#ifdef _WIN32
        ASSERT_EQ(1, LogitOption(("/LOGIT:" + LogPath).c_str()));
#else
        std::string host = LogPath;
        std::replace(host.begin(), host.end(), '\\', '/');
        ASSERT_EQ(1, LogitOption(("/LOGIT:" + host).c_str()));
#endif
    }
    std::string StopLog() {
        LogitOption("/LOGITCLOSE");
        LogitReset();
        std::string text = Get(Base + ".log");
        fs::remove(Base + ".log");
        return text;
    }
};

// ---- FILEFINDER -------------------------------------------------------------------------

TEST_F(DirTest, FinderWalksEveryEntryOfAFolder) {
    Put(P("w/a.txt"), "A");
    Put(P("w/b.wav"), "B");
    fs::create_directories(P("w/sub"));

    STRING nameout("before");
    std::set<std::string> names;
    FILEFINDER find((P("w") + "/*").c_str(), &nameout);
    EXPECT_EQ(W("w"), find.Directory.Text());
    EXPECT_EQ(W("w/*"), find.Pattern.Text());
    for (; find.Found; find.Next()) {
        std::string name = find.CurrentName.Text();
        names.insert(name);
        EXPECT_EQ(name, nameout.Buffer) << "the name out follows each step";
        EXPECT_EQ(W("w") + "\\" + name, find.CurrentFullName.Text());
        bool folder = name == "." || name == ".." || name == "sub";
        EXPECT_EQ(folder ? 1 : 0, find.HasAttribute(FILEFINDER_ATTR_DIRECTORY)) << name;
        EXPECT_EQ(folder, (find.GetAttributes() & FILEFINDER_ATTR_DIRECTORY) != 0) << name;
    }
    EXPECT_EQ((std::set<std::string>{".", "..", "a.txt", "b.wav", "sub"}), names);

    // At the end: nothing current, and it stays so.
    EXPECT_EQ(0u, find.Found);
    EXPECT_STREQ("", find.CurrentName.Text());
    EXPECT_STREQ("", find.CurrentFullName.Text());
    EXPECT_STREQ("", nameout.Buffer);
    EXPECT_EQ(0u, find.GetAttributes());
    EXPECT_EQ(0, find.Next());
    EXPECT_EQ(0, find.Next());
}

TEST_F(DirTest, FinderPatterns) {
    Put(P("p/a.txt"), "A");
    Put(P("p/b.wav"), "B");
    Put(P("p/noext"), "N");
    Put(P("p/ab.txt"), "AB");
    fs::create_directories(P("p/sub"));
    struct {
        const char *Pattern;   // below the base folder
        const char *Directory; // below the base folder
        std::set<std::string> Names;
    } cases[] = {
        {"p/*.*", "p", {".", "..", "a.txt", "b.wav", "noext", "ab.txt", "sub"}},
        {"p/*.wav", "p", {"b.wav"}},
        {"p/*.WAV", "p", {"b.wav"}},
        {"p/?.txt", "p", {"a.txt"}},
        {"p/a*", "p", {"a.txt", "ab.txt"}},
        {"p/ab.txt", "p", {"ab.txt"}},
        {"p/nomatch*", "p", {}},
        {"missing/*.*", "missing", {}},
        // A pattern that names a folder finds that folder, and the folder
        // is the directory of the walk.
        {"p/sub", "p/sub", {"sub"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Pattern);
        FILEFINDER find(P(c.Pattern).c_str());
        EXPECT_EQ(W(c.Directory), find.Directory.Text());
        std::set<std::string> names;
        for (; find.Found; find.Next()) {
            names.insert(find.CurrentName.Text());
            EXPECT_EQ(W(c.Directory) + "\\" + find.CurrentName.Text(), find.CurrentFullName.Text());
        }
        EXPECT_EQ(c.Names, names);
    }
}

TEST_F(DirTest, FinderFromATextExpandsShellStringsButNotTheNamesItFinds) {
    fs::create_directories(P("outside"));
    const std::string outside = FILENAME(P("outside").c_str()).GetFullName().Text();
    static std::string sAppData;
    sAppData = outside + "\\";
    static const SHELLSTRINGSOURCE source = {
        [](STRING &out, int type) { out = STRING(type == 5 ? sAppData.c_str() : ""); },
        [](STRING &out) { out = STRING("tester"); },
        [](STRING &out) { out = STRING("PC7"); },
    };
    FILENAME::ShellStringsUseSource(&source);
    Put(P("outside/$(APPDATA)"), "a name, no placeholder");

    FILEFINDER find("%APPDATA%\\*.*");
    EXPECT_EQ(outside, find.Directory.Text());
    std::set<std::string> full;
    for (; find.Found; find.Next())
        full.insert(find.CurrentFullName.Text());
    EXPECT_EQ(1u, full.count(outside + "\\$(APPDATA)"));
}

// ---- OSYS::ListFiles --------------------------------------------------------------------

TEST_F(DirTest, ListFilesCases) {
    MakeTree("t");
    const std::string t = W("t");
    struct {
        const char *Pattern;
        int Recurse;
        std::vector<std::string> Entries;   // below t
    } cases[] = {
        // The whole tree; dot-name folders are neither listed nor entered,
        // dot-name files are listed.
        {"*.*", 1, {"a.txt", "b.wav", ".dotfile", "sub\\c.txt", "sub\\deep\\d.wav", "sub\\deep", "sub",
                    "x.wav\\f.txt", "x.wav", "empty"}},
        {"*", 1, {"a.txt", "b.wav", ".dotfile", "sub\\c.txt", "sub\\deep\\d.wav", "sub\\deep", "sub",
                  "x.wav\\f.txt", "x.wav", "empty"}},
        // Without recursion folders are neither counted nor listed.
        {"*.*", 0, {"a.txt", "b.wav", ".dotfile"}},
        // The pattern applies to the folders as well: only "x.wav" is
        // entered, and nothing inside it matches.
        {"*.wav", 1, {"b.wav", "x.wav"}},
        {"*.wav", 0, {"b.wav"}},
        {"*.none", 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Pattern) + (c.Recurse ? " recursive" : " flat"));
        STRINGARRAY list;
        int count = OSYS::ListFiles(FILENAME(P("t").c_str()), c.Pattern, &list, c.Recurse);
        std::vector<std::string> want;
        for (const std::string &e : c.Entries)
            want.push_back(t + "\\" + e);
        std::vector<std::string> got = Items(list);
        EXPECT_EQ((int)want.size(), count);
        EXPECT_EQ(AsSet(want), AsSet(got));
        EXPECT_EQ(want.size(), got.size()) << "each entry once";
        EXPECT_TRUE(FoldersAfterTheirContents(got));
        // Without a list it only counts.
        EXPECT_EQ(count, OSYS::ListFiles(FILENAME(P("t").c_str()), c.Pattern, NULL, c.Recurse));
    }
}

TEST_F(DirTest, ListFilesAppendsToTheList) {
    Put(P("l/a.txt"), "A");
    STRINGARRAY list;
    list.AddItem(STRING("first"));
    EXPECT_EQ(1, OSYS::ListFiles(FILENAME(P("l").c_str()), "*.*", &list, 1));
    EXPECT_EQ((std::vector<std::string>{"first", W("l/a.txt")}), Items(list));
    EXPECT_EQ(0, OSYS::ListFiles(FILENAME(P("missing").c_str()), "*.*", &list, 1));
    EXPECT_EQ(2, list.GetItemCount());
}

// ---- OSYS::CreateDirectoryPath ----------------------------------------------------------

TEST_F(DirTest, CreateDirectoryPathCases) {
    fs::create_directories(P("c/a"));
    Put(P("c/file.txt"), "F");
    const std::string full = FILENAME(".").GetFullName().Text() + std::string("\\") + Back(Base);
    struct {
        std::string Path;
        int Result;
        std::vector<std::string> Folders;   // exist afterwards (below the base)
        std::vector<std::string> Absent;    // do not exist afterwards
    } cases[] = {
        // Only c/a exists: b and c are made one after the other.
        {P("c/a/b/c"), 1, {"c/a/b", "c/a/b/c"}, {}},
        {P("c/a/b/c"), 1, {"c/a/b/c"}, {}},
        {W("c/back/slashes"), 1, {"c/back/slashes"}, {}},
        // From the root of the file system down.
        {full + "\\c\\abs\\x", 1, {"c/abs/x"}, {}},
        // Below a file nothing can be made.
        {P("c/file.txt/x"), 0, {}, {"c/file.txt/x"}},
        {P("c/file.txt"), 0, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(c.Result, OSYS::CreateDirectoryPath(FILENAME(c.Path.c_str())));
        for (const std::string &f : c.Folders)
            EXPECT_TRUE(IsFolder(P(f))) << f;
        for (const std::string &f : c.Absent)
            EXPECT_FALSE(Exists(P(f))) << f;
    }
    EXPECT_EQ("F", Get(P("c/file.txt")));
}

// ---- OSYS::CopyDirectory and OSYS::CopyFileList -----------------------------------------

TEST_F(DirTest, CopyDirectoryCopiesTheTreeAndCreatesEveryFolder) {
    MakeTree("src");
    EXPECT_EQ(1, OSYS::CopyDirectory(FILENAME(P("src").c_str()), FILENAME(P("dst/new").c_str()), "*.*", 1, 0));
    const char *files[] = {"a.txt", "b.wav", ".dotfile", "sub/c.txt", "sub/deep/d.wav", "x.wav/f.txt"};
    for (const char *f : files)
        EXPECT_EQ(Get(P(std::string("src/") + f)), Get(P(std::string("dst/new/") + f))) << f;
    EXPECT_TRUE(IsFolder(P("dst/new/empty")));
    EXPECT_FALSE(Exists(P("dst/new/.hidden")));
    // The source stays.
    EXPECT_EQ("A", Get(P("src/a.txt")));
}

TEST_F(DirTest, CopyDirectoryKeepExisting) {
    MakeTree("src");
    struct {
        int Keep;
        int Result;
        const char *Existing;   // content of dst/sub/c.txt afterwards
    } cases[] = {
        // The existing file stays, everything else is copied, and the copy reports 0.
        {1, 0, "mine"},
        {0, 1, "C"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Keep);
        std::error_code ec;
        fs::remove_all(P("dst"), ec);
        Put(P("dst/sub/c.txt"), "mine");
        EXPECT_EQ(c.Result, OSYS::CopyDirectory(FILENAME(P("src").c_str()), FILENAME(P("dst").c_str()), "*.*", 1,
                                                c.Keep));
        EXPECT_EQ(c.Existing, Get(P("dst/sub/c.txt")));
        EXPECT_EQ("A", Get(P("dst/a.txt")));
        EXPECT_EQ("D", Get(P("dst/sub/deep/d.wav")));
        EXPECT_EQ("F", Get(P("dst/x.wav/f.txt")));
    }
}

TEST_F(DirTest, CopyDirectoryWithAPatternAndNoRecursion) {
    MakeTree("src");
    EXPECT_EQ(1, OSYS::CopyDirectory(FILENAME(P("src").c_str()), FILENAME(P("dst").c_str()), "*.wav", 0, 0));
    EXPECT_EQ("B", Get(P("dst/b.wav")));
    EXPECT_FALSE(Exists(P("dst/a.txt")));
    EXPECT_FALSE(Exists(P("dst/x.wav")));
    EXPECT_FALSE(Exists(P("dst/sub")));
}

TEST_F(DirTest, CopyFileListSkipsEntriesOutsideItsSource) {
    Put(P("src/in.txt"), "in");
    Put(P("srcX/y.txt"), "y");
    Put(P("x.txt"), "x");
    Put(P("other/o.txt"), "o");
    struct {
        std::string Entry;
        bool Asserts;             // not even below the root's text: a program error
        std::vector<std::string> MustNotExist;
    } cases[] = {
        {W("other/o.txt"), true, {"dst/o.txt", "dst/other/o.txt"}},
        // Begins with the root's text but is no entry of it.
        {W("srcX/y.txt"), false, {"dst/innerX/y.txt"}},
        // Climbs out of the root and would land outside the destination.
        {W("src/../x.txt"), false, {"dst/x.txt"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Entry);
        std::error_code ec;
        fs::remove_all(P("dst"), ec);
        fs::create_directories(P("dst/inner"));
        fs::create_directories(P("dst/innerX"));
        STRINGARRAY list;
        list.AddItem(STRING(W("src/in.txt").c_str()));
        list.AddItem(STRING(c.Entry.c_str()));
        AssertRecorder rec;
        // Into dst/inner: an entry climbing out by one step would land in dst.
        EXPECT_EQ(0, OSYS::CopyFileList(FILENAME(P("src").c_str()), FILENAME(P("dst/inner").c_str()), list, 0));
        EXPECT_EQ("in", Get(P("dst/inner/in.txt"))) << "the other entries are copied";
        for (const std::string &f : c.MustNotExist)
            EXPECT_FALSE(Exists(P(f))) << f;
        EXPECT_FALSE(Exists(P("dst/x.txt")));
        EXPECT_FALSE(Exists(P("dst/inner/x.txt")));
        if (c.Asserts) {
            ASSERT_EQ(1u, rec.Count());
            EXPECT_EQ("source.Left((STRING_SIZE_T)fromlen)==from", rec.Reports()[0].Condition);
            EXPECT_EQ(c.Entry + "::" + W("src"), rec.Reports()[0].Info);
        } else {
            EXPECT_EQ(0u, rec.Count());
        }
    }
    EXPECT_EQ("x", Get(P("x.txt")));
}

TEST_F(DirTest, CopyFileListWalksBackwardsSoFoldersComeFirst) {
    // The list as ListFiles gives it, the root last: walked backwards, each
    // folder is made before what lies in it.
    Put(P("src/f/g/h.txt"), "H");
    STRINGARRAY list;
    list.AddItem(STRING(W("src/f/g/h.txt").c_str()));
    list.AddItem(STRING(W("src/f/g").c_str()));
    list.AddItem(STRING(W("src/f").c_str()));
    list.AddItem(STRING(W("src").c_str()));
    EXPECT_EQ(1, OSYS::CopyFileList(FILENAME(P("src").c_str()), FILENAME(P("dst").c_str()), list, 1));
    EXPECT_EQ("H", Get(P("dst/f/g/h.txt")));
}

// ---- OSYS::DeleteDirectory --------------------------------------------------------------

TEST_F(DirTest, DeleteDirectoryRemovesTheWholeTree) {
    Put(P("t/a.txt"), "A");
    Put(P("t/sub/c.txt"), "C");
    Put(P("t/sub/deep/d.wav"), "D");
    fs::create_directories(P("t/empty"));
    // sub, sub\deep, empty and the folder itself.
    EXPECT_EQ(4, OSYS::DeleteDirectory(FILENAME(P("t").c_str()), "*.*", 1));
    EXPECT_FALSE(Exists(P("t")));
    EXPECT_TRUE(IsFolder(Base));
}

TEST_F(DirTest, DeleteDirectoryLeavesWhatItDoesNotList) {
    MakeTree("t");
    // The dot-name folder is not listed: it and so the folder itself stay.
    EXPECT_EQ(5, OSYS::DeleteDirectory(FILENAME(P("t").c_str()), "*.*", 1));
    EXPECT_EQ("E", Get(P("t/.hidden/e.txt")));
    std::set<std::string> left;
    for (const auto &e : fs::directory_iterator(P("t")))
        left.insert(e.path().filename().string());
    EXPECT_EQ((std::set<std::string>{".hidden"}), left);
}

TEST_F(DirTest, DeleteDirectoryWithAPattern) {
    Put(P("logs/a.log"), "a");
    Put(P("logs/b.LOG"), "b");
    Put(P("logs/keep.txt"), "k");
    Put(P("logs/sub/c.log"), "c");
    // Only the folder itself is tried as a folder; it stays, being not empty.
    EXPECT_EQ(1, OSYS::DeleteDirectory(FILENAME(P("logs").c_str()), "*.log", 0));
    EXPECT_FALSE(Exists(P("logs/a.log")));
    EXPECT_FALSE(Exists(P("logs/b.LOG")));
    EXPECT_EQ("k", Get(P("logs/keep.txt")));
    EXPECT_EQ("c", Get(P("logs/sub/c.log")));

    // A folder holding nothing else goes with its files.
    Put(P("only/a.log"), "a");
    EXPECT_EQ(1, OSYS::DeleteDirectory(FILENAME(P("only").c_str()), "*.log", 0));
    EXPECT_FALSE(Exists(P("only")));
    // A missing folder: only itself, tried in vain.
    EXPECT_EQ(1, OSYS::DeleteDirectory(FILENAME(P("missing").c_str()), "*.*", 1));
}

// ---- names that look like placeholders ----------------------------------------------------

// Names found in a folder are taken as they stand: "$(APPDATA)", "%APPDATA%"
// and "~x" inside a tree are entries of that tree, never the folders they
// would name as shell strings.
TEST_F(DirTest, NamesThatLookLikeShellStringsStayInsideTheTree) {
    Put(P("appdata/keep.txt"), "keep");
    Put(P("appdata/deep/keep2.txt"), "keep2");
    static std::string sAppData;
    sAppData = FILENAME(P("appdata").c_str()).GetFullName().Text() + std::string("\\");
    static const SHELLSTRINGSOURCE source = {
        [](STRING &out, int type) { out = STRING(type == 5 ? sAppData.c_str() : ""); },
        [](STRING &out) { out = STRING("victim"); },
        [](STRING &out) { out = STRING("PC7"); },
    };
    FILENAME::ShellStringsUseSource(&source);
    Put(P("t/victim/v.txt"), "v");
    Put(P("t/$(APPDATA)/f.txt"), "f");
    Put(P("t/%APPDATA%/g.txt"), "g");
    Put(P("t/%USERNAME%/h.txt"), "h");
    Put(P("t/~x.txt"), "tilde");
    // What the name "~x.txt" would mean on its own: the working folder's file.
    Put("~x.txt", "decoy");

    STRINGARRAY list;
    EXPECT_EQ(9, OSYS::ListFiles(FILENAME(P("t").c_str()), "*.*", &list, 1));
    const std::string t = W("t");
    EXPECT_EQ((std::set<std::string>{t + "\\victim\\v.txt", t + "\\victim", t + "\\$(APPDATA)\\f.txt",
                                     t + "\\$(APPDATA)", t + "\\%APPDATA%\\g.txt", t + "\\%APPDATA%",
                                     t + "\\%USERNAME%\\h.txt", t + "\\%USERNAME%", t + "\\~x.txt"}),
              AsSet(Items(list)));

    EXPECT_EQ(1, OSYS::CopyDirectory(FILENAME(P("t").c_str()), FILENAME(P("copy").c_str()), "*.*", 1, 0));
    EXPECT_EQ("f", Get(P("copy/$(APPDATA)/f.txt")));
    EXPECT_EQ("g", Get(P("copy/%APPDATA%/g.txt")));
    EXPECT_EQ("h", Get(P("copy/%USERNAME%/h.txt")));
    EXPECT_EQ("tilde", Get(P("copy/~x.txt")));

    // victim, $(APPDATA), %APPDATA%, %USERNAME% and the folder itself.
    EXPECT_EQ(5, OSYS::DeleteDirectory(FILENAME(P("t").c_str()), "*.*", 1));
    EXPECT_FALSE(Exists(P("t")));
    EXPECT_EQ("keep", Get(P("appdata/keep.txt")));
    EXPECT_EQ("keep2", Get(P("appdata/deep/keep2.txt")));
    EXPECT_EQ("decoy", Get("~x.txt"));
    fs::remove("~x.txt");
}

// ---- log lines -----------------------------------------------------------------------------

TEST_F(DirTest, LogLines) {
    Put(P("lg/a.txt"), "A");
    Put(P("lg/f.txt"), "F");
    fs::create_directories(P("lg/sub"));
    StartLog();
    STRINGARRAY list;
    OSYS::ListFiles(FILENAME(P("lg").c_str()), "*.txt", &list, 1);
    OSYS::ListFiles(FILENAME(P("lg").c_str()), "*.*", NULL, 0);
    OSYS::CreateDirectoryPath(FILENAME(P("lg/n1/n2").c_str()));
    OSYS::CreateDirectoryPath(FILENAME(P("lg/f.txt/x").c_str()));
    std::string text = StopLog();

    const std::string lg = W("lg");
    const std::string lines[] = {
        "] OSYS::ListFiles " + lg + "/*.txt\r\n",
        "] OSYS::ListFiles " + lg + "/*.txt found 'a.txt'\r\n",
        "] OSYS::ListFiles " + lg + "/*.txt found 'f.txt'\r\n",
        "] OSYS::ListFiles " + lg + "/*.txt done, howmany= 2\r\n",
        "] OSYS::ListFiles " + lg + "/*.*\r\n",
        "] OSYS::ListFiles " + lg + "/*.* done, howmany= 2\r\n",
        "] OSYS::CreateDirectoryPath mkdir " + lg + "\\n1 returns ok= 1\r\n",
        "] OSYS::CreateDirectoryPath mkdir " + lg + "\\n1\\n2 returns ok= 1\r\n",
        "] OSYS::CreateDirectoryPath mkdir " + lg + "\\f.txt returns ok= 0\r\n",
    };
    for (const std::string &line : lines)
        EXPECT_NE(std::string::npos, text.find(line)) << line;
    // Without a list nothing is reported as found; existing folders are not made.
    EXPECT_EQ(std::string::npos, text.find("/*.* found"));
    EXPECT_EQ(std::string::npos, text.find("mkdir " + lg + " returns"));
}

// ---- links (host) ------------------------------------------------------------------------------

#ifndef _WIN32

// A tree holding links out of it: to a folder, to a file, and one whose
// target is missing. The folders and files they point to must survive.
class DirLinkTest : public DirTest {
protected:
    void MakeLinkedTree() {
        Put(P("outside/keep.txt"), "keep");
        Put(P("outside/deep/keep2.txt"), "keep2");
        Put(P("t/a.txt"), "A");
        Put(P("t/sub/c.txt"), "C");
        ASSERT_EQ(0, symlink("../outside", P("t/dlink").c_str()));
        ASSERT_EQ(0, symlink("../../outside/keep.txt", P("t/sub/flink").c_str()));
        ASSERT_EQ(0, symlink("../nowhere", P("t/dangling").c_str()));
    }
    void ExpectOutsideUntouched() {
        EXPECT_EQ("keep", Get(P("outside/keep.txt")));
        EXPECT_EQ("keep2", Get(P("outside/deep/keep2.txt")));
    }
};

TEST_F(DirLinkTest, FinderMarksLinks) {
    MakeLinkedTree();
    std::map<std::string, unsigned int> attributes;
    for (FILEFINDER find(P("t/*").c_str()); find.Found; find.Next())
        attributes[find.CurrentName.Text()] = find.GetAttributes();
    EXPECT_EQ((unsigned)(FILEFINDER_ATTR_REPARSEPOINT | FILEFINDER_ATTR_DIRECTORY), attributes["dlink"]);
    EXPECT_EQ((unsigned)FILEFINDER_ATTR_REPARSEPOINT, attributes["dangling"]);
    EXPECT_EQ(0u, attributes["sub"] & FILEFINDER_ATTR_REPARSEPOINT);
    EXPECT_EQ(1, FILEFINDER::IsLink(FILENAME(P("t/dlink").c_str())));
    EXPECT_EQ(1, FILEFINDER::IsLink(FILENAME(P("t/dangling").c_str())));
    EXPECT_EQ(0, FILEFINDER::IsLink(FILENAME(P("t/sub").c_str())));
    EXPECT_EQ(0, FILEFINDER::IsLink(FILENAME(P("outside").c_str())));
}

TEST_F(DirLinkTest, ListFilesListsLinksButDoesNotEnterThem) {
    MakeLinkedTree();
    STRINGARRAY list;
    EXPECT_EQ(6, OSYS::ListFiles(FILENAME(P("t").c_str()), "*.*", &list, 1));
    const std::string t = W("t");
    EXPECT_EQ((std::set<std::string>{t + "\\a.txt", t + "\\sub\\c.txt", t + "\\sub\\flink", t + "\\sub",
                                     t + "\\dlink", t + "\\dangling"}),
              AsSet(Items(list)));
}

TEST_F(DirLinkTest, DeleteDirectoryRemovesLinksNotTheirTargets) {
    MakeLinkedTree();
    // sub and the folder itself; the links go with the files.
    EXPECT_EQ(2, OSYS::DeleteDirectory(FILENAME(P("t").c_str()), "*.*", 1));
    EXPECT_FALSE(Exists(P("t")));
    ExpectOutsideUntouched();
}

TEST_F(DirLinkTest, CopyDirectoryDoesNotFollowLinks) {
    MakeLinkedTree();
    // The links are not copied, and the copy says so.
    EXPECT_EQ(0, OSYS::CopyDirectory(FILENAME(P("t").c_str()), FILENAME(P("dst").c_str()), "*.*", 1, 0));
    EXPECT_EQ("A", Get(P("dst/a.txt")));
    EXPECT_EQ("C", Get(P("dst/sub/c.txt")));
    EXPECT_FALSE(Exists(P("dst/dlink")));
    EXPECT_FALSE(Exists(P("dst/sub/flink")));
    EXPECT_FALSE(Exists(P("dst/dangling")));
    ExpectOutsideUntouched();
}

TEST_F(DirLinkTest, TheFolderItselfMayBeALink) {
    // The folder named by the caller is walked wherever it lies.
    Put(P("real/a.txt"), "A");
    ASSERT_EQ(0, symlink("real", P("named").c_str()));
    STRINGARRAY list;
    EXPECT_EQ(1, OSYS::ListFiles(FILENAME(P("named").c_str()), "*.*", &list, 1));
    EXPECT_EQ((std::vector<std::string>{W("named/a.txt")}), Items(list));
}

#endif

} // namespace
