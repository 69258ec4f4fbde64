// UNZIPPER under Wine on archives that the test's fixture made with
// Debian's zip and python's zipfile (make_archives.py), next to what
// Debian's own unzip lists for each: the member table, extraction of every
// member and its folders, the ProtectedFiles and AskOverwrite lists (the
// question answered through the library's message box seam), the parent
// folders of a new destination, and archives that must fail: a damaged
// CRC, an encrypted member, a truncated file, overlapping members and
// member names that would leave the destination, none of which may change
// a file outside it or an installed file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/base/winseams.h"
#include "setup/unzipper.h"
#include "testfiles.h"

namespace fs = std::filesystem;

namespace {

const fs::path kArchives = fs::path(ONDEL_UNZIP_ARCHIVES);

std::string Archive(const std::string &name) { return (kArchives / name).string(); }

// Debian's listing of an archive: (size, name) per member.
std::vector<std::pair<uint64_t, std::string>> DebianListing(const std::string &name) {
    std::vector<std::pair<uint64_t, std::string>> rows;
    std::ifstream f(kArchives / (name.substr(0, name.size() - 4) + ".list"), std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
        size_t tab = line.find('\t');
        rows.push_back({std::stoull(line.substr(0, tab)), line.substr(tab + 1)});
    }
    return rows;
}

// Every file and folder below root with its content ("<dir>" for folders).
std::map<std::string, std::string> Snapshot(const fs::path &root) {
    std::map<std::string, std::string> tree;
    for (const auto &e : fs::recursive_directory_iterator(root))
        tree[fs::relative(e.path(), root).generic_string()] = e.is_directory() ? "<dir>" : ReadFile(e.path());
    return tree;
}

// The questions asked through the message box seam, answered from Answers.
struct BOXES {
    std::vector<std::string> Titles, Texts;
    std::vector<int> Answers;   // IDYES / IDNO in order; IDNO when they run out
};
BOXES *gBoxes = nullptr;

int RecordBox(void *, const char *text, const char *title, unsigned int style) {
    gBoxes->Titles.push_back(title ? title : "");
    gBoxes->Texts.push_back(text ? text : "");
    EXPECT_EQ((unsigned)(MB_YESNO | MB_ICONQUESTION), style & (MB_TYPEMASK | MB_ICONMASK));
    size_t n = gBoxes->Texts.size() - 1;
    return n < gBoxes->Answers.size() ? gBoxes->Answers[n] : IDNO;
}

std::string ModuleText(HMODULE module, int id) {
    char text[512] = {0};
    LoadStringA(module, (UINT)id, text, sizeof(text));
    return text;
}

class Unzipper : public ::testing::Test {
protected:
    fs::path Root, Dest;
    HMODULE English = NULL;
    BOXES Boxes;
    WINSEAMS::MESSAGEBOXFN Previous = nullptr;

    void SetUp() override {
        Root = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(Root);
        Dest = Root / "install";
        fs::create_directories(Dest);
        WriteFile(Root / "beside.txt", "next to the install folder");
        English = LoadLibraryExA(SETUP_ENGLISH, NULL, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE((HMODULE)NULL, English);
        ARVEXAPP::SetResourceModule(English);
        gBoxes = &Boxes;
        Previous = WINSEAMS::SetMessageBox(&RecordBox);
    }
    void TearDown() override {
        WINSEAMS::SetMessageBox(Previous);
        gBoxes = nullptr;
        ARVEXAPP::SetResourceModule(NULL);
        if (English)
            FreeLibrary(English);
    }

    // Walks the archive with First/Next and extracts every member into
    // Dest; the flags in member order.
    std::vector<int> ExtractAll(UNZIPPER &unzip, std::vector<int> *results = nullptr) {
        std::vector<int> flags;
        char name[UNZIP_NAMESIZE];
        unzip.First(name);
        while (name[0]) {
            int written = -1;
            int result = unzip.Extract(name, Dest.string().c_str(), &written);
            EXPECT_EQ(1, result) << name << ": " << unzip.LastMessages;
            if (results)
                results->push_back(result);
            flags.push_back(written);
            unzip.Next(name);
        }
        return flags;
    }
};

// The member table equals Debian's unzip -Z1 / -v for archives of Debian's
// zip (deflated and stored), python's zipfile, 300 members and only empty
// files (a total of 0 is no error); First/Next hand the same out in order.
TEST_F(Unzipper, ListsWhatDebiansUnzipLists) {
    for (const char *name : {"zipmain.zip", "zipstored.zip", "pystored.zip", "many.zip", "emptyfiles.zip"}) {
        SCOPED_TRACE(name);
        auto expected = DebianListing(name);
        ASSERT_FALSE(expected.empty());
        UNZIPPER unzip(Archive(name).c_str(), "", "");
        ASSERT_EQ(1, unzip.Listed) << unzip.Error;
        std::vector<std::pair<uint64_t, std::string>> walked;
        int64_t total = 0;
        char member[UNZIP_NAMESIZE];
        int64_t size = unzip.First(member);
        while (member[0]) {
            walked.push_back({(uint64_t)size, member});
            total += size;
            size = unzip.Next(member);
        }
        EXPECT_EQ(expected, walked);
        EXPECT_EQ(total, gUnzipTotal);
        EXPECT_EQ(0, unzip.Next(member));
        EXPECT_STREQ("", member);
    }
}

// Every member of Debian's zip comes out with its bytes and folders, a
// 0-byte file and "empty/dummy.tmp" included; a name with "[" is extracted
// as itself. Extracting again overwrites.
TEST_F(Unzipper, ExtractsEveryMemberWithItsFolders) {
    for (const char *name : {"zipmain.zip", "pystored.zip"}) {
        SCOPED_TRACE(name);
        fs::remove_all(Dest);
        UNZIPPER unzip(Archive(name).c_str(), "", "");
        ASSERT_EQ(1, unzip.Listed) << unzip.Error;
        for (int round = 0; round < 2; round++) {
            std::vector<int> flags = ExtractAll(unzip);
            EXPECT_EQ(std::vector<int>(flags.size(), 1), flags);
        }
        std::map<std::string, std::string> expected = Snapshot(kArchives / "src");
        EXPECT_EQ(expected, Snapshot(Dest));
    }
}

// ProtectedFiles: "*.cfg" keeps every existing .cfg in any folder and
// extracts the missing ones; "data\list.txt" matches data/list.txt; an
// existing file the list does not name is replaced.
TEST_F(Unzipper, ProtectedFilesKeepExistingCopies) {
    WriteFile(Dest / "ondel.cfg", "the user's settings");
    fs::create_directories(Dest / "data");
    WriteFile(Dest / "data" / "list.txt", "the user's list");
    WriteFile(Dest / "calls.log", "the user's log");
    UNZIPPER unzip(Archive("zipmain.zip").c_str(), "", "*.CFG;settings|data\\list.txt");
    ASSERT_EQ(1, unzip.Listed) << unzip.Error;
    struct CASE {
        const char *member;
        int written;
        std::string content;
    } cases[] = {
        {"ondel.cfg", 0, "the user's settings"},
        {"data/list.txt", 0, "the user's list"},
        {"sub/deep/other.cfg", 1, "[other]\r\n"},   // missing: extracted
        {"calls.log", 1, "new call log\r\n"},       // not protected
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.member);
        int written = -1;
        EXPECT_EQ(1, unzip.Extract(c.member, Dest.string().c_str(), &written));
        EXPECT_EQ(c.written, written);
        EXPECT_EQ(c.content, ReadFile(Dest / c.member));
    }
    EXPECT_TRUE(Boxes.Texts.empty());
}

// AskOverwrite: an existing file asks with text 2992 (the entry's second
// field, else the member) under title 2993; No keeps it (result 1, flag
// 0), Yes replaces it; a missing file is extracted without a question; a
// protected file is never asked about.
TEST_F(Unzipper, AskOverwriteAsksBeforeReplacing) {
    std::string format = ModuleText(English, IDS_UNZIP_ASKTEXT), title = ModuleText(English, IDS_UNZIP_ASKTITLE);
    ASSERT_NE(std::string::npos, format.find("%s"));
    auto asked = [&](const std::string &name) {
        std::string text = format;
        text.replace(text.find("%s"), 2, name);
        return text;
    };
    struct CASE {
        const char *member;
        bool exists;
        int answer;
        std::vector<std::string> questions;
        int written;
    } cases[] = {
        {"calls.log", true, IDNO, {asked("your call log")}, 0},
        {"calls.log", true, IDYES, {asked("your call log")}, 1},
        {"calls.log", false, IDNO, {}, 1},
        {"empty.txt", true, IDNO, {asked("empty.txt")}, 0},   // no second field: the member
        {"ondel.cfg", true, IDYES, {}, 0},                     // protected first
    };
    const char *asklist = "calls.log;your call log|EMPTY.TXT|ondel.cfg;settings";
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.member) + (c.exists ? " exists" : " missing") + (c.answer == IDYES ? " yes" : " no"));
        fs::remove_all(Dest);
        fs::create_directories(Dest);
        if (c.exists)
            WriteFile(Dest / c.member, "kept by the user");
        Boxes = BOXES();
        Boxes.Answers = {c.answer};
        UNZIPPER unzip(Archive("zipmain.zip").c_str(), asklist, "ondel.cfg");
        int written = -1;
        EXPECT_EQ(1, unzip.Extract(c.member, Dest.string().c_str(), &written));
        EXPECT_EQ(c.written, written);
        EXPECT_EQ(c.questions, Boxes.Texts);
        for (const std::string &t : Boxes.Titles)
            EXPECT_EQ(title, t);
        if (c.exists && !c.written)
            EXPECT_EQ("kept by the user", ReadFile(Dest / c.member));
        else
            EXPECT_EQ(ReadFile(kArchives / "src" / c.member), ReadFile(Dest / c.member));
    }
}

// A destination whose folders are all missing gets its parents, the
// destination itself and the member's folders.
TEST_F(Unzipper, NewDestinationGetsItsParents) {
    fs::path dest = Root / "Programs" / "New" / "Sub";
    UNZIPPER unzip(Archive("zipmain.zip").c_str(), "", "");
    int written = -1;
    EXPECT_EQ(1, unzip.Extract("sub/deep/other.cfg", dest.string().c_str(), &written));
    EXPECT_EQ(1, written);
    EXPECT_EQ("[other]\r\n", ReadFile(dest / "sub" / "deep" / "other.cfg"));
    EXPECT_FALSE(fs::exists(dest / UNZIP_STAGING));
}

// Archives that must fail: the installed file of the same name stays as it
// was and nothing appears beside the install folder or in it.
TEST_F(Unzipper, BrokenArchivesFailAndKeepInstalledFiles) {
    struct CASE {
        const char *archive;
        const char *member;   // extracted when the archive lists
    } cases[] = {
        {"badcrc.zip", "payload.txt"},
        {"encrypted.zip", "calls.log"},
        {"truncated.zip", "calls.log"},
        {"overlap.zip", "second.txt"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.archive);
        fs::remove_all(Dest);
        fs::create_directories(Dest);
        WriteFile(Dest / c.member, "installed before");
        auto before = Snapshot(Root);
        UNZIPPER unzip(Archive(c.archive).c_str(), "", "");
        int written = -1;
        EXPECT_EQ(0, unzip.Extract(c.member, Dest.string().c_str(), &written));
        EXPECT_EQ(0, written);
        if (!unzip.Listed) {
            EXPECT_FALSE(unzip.Error.empty());
            EXPECT_TRUE(gUnzipNames.empty());
            EXPECT_EQ(0, gUnzipTotal);
        }
        EXPECT_EQ(before, Snapshot(Root));
    }
}

// Member names that would leave the destination (or name no plain file)
// refuse the whole archive at listing: its harmless member is not
// extracted either, and no file changes anywhere.
TEST_F(Unzipper, HostileNamesRefuseTheArchive) {
    struct CASE {
        const char *key, *reason;
    } cases[] = {
        {"dotdot", "\"..\""},   {"dotdotinner", "\"..\""}, {"backslashdotdot", "\"..\""},
        {"absolute", "absolute"}, {"drive", "drive"},          {"stream", "stream"},
        // The library stops at a name longer than its path buffer before
        // the member reaches the table: its error refuses the archive.
        {"longname", "could not be listed"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.key);
        auto before = Snapshot(Root);
        UNZIPPER unzip(Archive(std::string("hostile_") + c.key + ".zip").c_str(), "", "");
        EXPECT_EQ(0, unzip.Listed);
        EXPECT_NE(std::string::npos, unzip.Error.find(c.reason)) << unzip.Error;
        EXPECT_TRUE(gUnzipNames.empty());
        char name[UNZIP_NAMESIZE] = "x";
        EXPECT_EQ(0, unzip.First(name));
        EXPECT_STREQ("", name);
        int written = -1;
        EXPECT_EQ(0, unzip.Extract("ok.txt", Dest.string().c_str(), &written));
        EXPECT_EQ(0, written);
        EXPECT_EQ(before, Snapshot(Root));
    }
}

// A name that is not a member of the listed archive is not handed to the
// library.
TEST_F(Unzipper, OnlyListedMembersAreExtracted) {
    UNZIPPER unzip(Archive("zipmain.zip").c_str(), "", "");
    auto before = Snapshot(Root);
    for (const char *name : {"../beside.txt", "*.cfg", "missing.txt"}) {
        int written = -1;
        EXPECT_EQ(0, unzip.Extract(name, Dest.string().c_str(), &written)) << name;
    }
    EXPECT_EQ(before, Snapshot(Root));
}

} // namespace
