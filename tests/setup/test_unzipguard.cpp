// The setup program's side of archive extraction, natively as well: member
// name vetting, the member table's limits and 64-bit total, the library's
// wildcard matcher as the ProtectedFiles lists use it, the exact pattern
// for names with "[", the question's text and the parent folders of a new
// destination.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "setup/unzipguard.h"

namespace {

TEST(UnzipGuard, VetsMemberNames) {
    struct CASE {
        std::string name;
        bool safe;
    } cases[] = {
        {"ondel.exe", true},
        {"data/list.txt", true},
        {"empty/", true},
        {"a..b/c..", true},           // dots inside a part are names
        {"...", true},
        {std::string(259, 'n'), true},
        {"", false},
        {"../evil", false},
        {"a/../../x", false},
        {"a/..", false},
        {"..", false},
        {"/abs", false},
        {"C:/x", false},
        {"c:x", false},
        {"x:stream", false},
        {"a\tb", false},
        {"a*b", false},
        {"a?b", false},
        {std::string(260, 'n'), false},
        {std::string(300, 'n'), false},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.safe, UNZIPGUARD::VetName(c.name).empty()) << c.name;
}

// The listing's names arrive with "\" turned into "/" before vetting, so
// "..\evil" is refused too, and a refused member empties the table.
TEST(UnzipGuard, ListingFillsTheTableOrNothing) {
    {
        UNZIPGUARD::LISTING listing;
        listing.Add("dir\\file.txt", 3000000000ull);
        listing.Add("big.bin", 3000000000ull);
        EXPECT_EQ(1, listing.Finish(0));
        EXPECT_EQ(std::vector<std::string>({"dir/file.txt", "big.bin"}), gUnzipNames);
        EXPECT_EQ(std::vector<uint64_t>({3000000000ull, 3000000000ull}), gUnzipSizes);
        EXPECT_EQ(6000000000ll, gUnzipTotal);
    }
    {
        UNZIPGUARD::LISTING listing;
        listing.Add("ok.txt", 5);
        listing.Add("..\\evil", 5);
        listing.Add("later.txt", 5);
        EXPECT_EQ(0, listing.Finish(0));
        EXPECT_NE(std::string::npos, listing.Reason.find("..")) << listing.Reason;
        EXPECT_TRUE(gUnzipNames.empty());
        EXPECT_TRUE(gUnzipSizes.empty());
        EXPECT_EQ(0, gUnzipTotal);
    }
    {
        // The library's own failure with members already reported.
        UNZIPGUARD::LISTING listing;
        listing.Add("ok.txt", 5);
        EXPECT_EQ(0, listing.Finish(2));
        EXPECT_FALSE(listing.Reason.empty());
        EXPECT_TRUE(gUnzipNames.empty());
    }
    {
        // Only empty files: a total of 0 is a listing like any other.
        UNZIPGUARD::LISTING listing;
        listing.Add("a.txt", 0);
        EXPECT_EQ(1, listing.Finish(0));
        EXPECT_EQ(0, gUnzipTotal);
        EXPECT_EQ(1u, gUnzipNames.size());
    }
}

TEST(UnzipGuard, TableGrowsToItsLimit) {
    UNZIPGUARD::LISTING full;
    for (int i = 0; i < UNZIP_MAXMEMBERS; i++)
        full.Add(("f" + std::to_string(i)).c_str(), 1);
    EXPECT_EQ(1, full.Finish(0));
    EXPECT_EQ((size_t)UNZIP_MAXMEMBERS, gUnzipNames.size());
    EXPECT_EQ("f65534", gUnzipNames.back());

    UNZIPGUARD::LISTING over;
    for (int i = 0; i <= UNZIP_MAXMEMBERS; i++)
        over.Add(("f" + std::to_string(i)).c_str(), 1);
    EXPECT_EQ(0, over.Finish(0));
    EXPECT_TRUE(gUnzipNames.empty());
}

// The library's matcher: "*" also crosses "/", "?" is one character, case
// is ignored; ExactPattern makes a name with "[" match only itself.
TEST(UnzipGuard, WildcardsAndExactPatterns) {
    struct CASE {
        const char *name, *pattern;
        int match;
    } cases[] = {
        {"ondel.cfg", "*.cfg", 1},
        {"sub/deep/other.CFG", "*.cfg", 1},
        {"ondel.cfg.bak", "*.cfg", 0},
        {"data/list.txt", "data/????.txt", 1},
        {"data/lists.txt", "data/????.txt", 0},
        {"DATA/LIST.TXT", "data/*", 1},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.match, UNZIPGUARD::WildMatch(c.name, c.pattern)) << c.name << " / " << c.pattern;

    std::string exact = UNZIPGUARD::ExactPattern("readme[1].txt");
    EXPECT_EQ(1, UNZIPGUARD::WildMatch("readme[1].txt", exact.c_str()));
    EXPECT_EQ(0, UNZIPGUARD::WildMatch("readme1.txt", exact.c_str()));
    EXPECT_EQ(1, UNZIPGUARD::WildMatch("readme1.txt", "readme[1].txt"));   // the name as a pattern: a set
}

TEST(UnzipGuard, ProtectedOnlyWhenTheFileExists) {
    std::set<std::string> present = {"D:\\app\\ondel.cfg", "D:\\app\\data/list.txt", "D:\\app\\sub/x.cfg"};
    auto exists = [&](const std::string &path) { return (int)present.count(path); };
    STRING list("*.cfg;settings|data\\LIST.txt||notes.txt");
    struct CASE {
        const char *member;
        int kept;
    } cases[] = {
        {"ondel.cfg", 1},
        {"sub/x.cfg", 1},
        {"sub/y.cfg", 0},        // matches, but not there yet
        {"data/list.txt", 1},    // "\" of the list as "/", case ignored
        {"data\\list.txt", 1},
        {"data/list.txt.bak", 0},
        {"notes.txt", 0},        // not there
        {"other.txt", 0},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.kept, UNZIPGUARD::IsProtected(list, c.member, "D:\\app", exists)) << c.member;
    // A destination ending with "\" gets no second one.
    EXPECT_EQ(1, UNZIPGUARD::IsProtected(list, "ondel.cfg", "D:\\app\\", exists));
}

TEST(UnzipGuard, AskOverwriteEntries) {
    STRING list("calls.log;your call log|DATA\\Notes.txt|;nameless|sub/x.txt;");
    struct CASE {
        const char *member;
        int asks;
        std::string display;
    } cases[] = {
        {"calls.log", 1, "your call log"},
        {"CALLS.LOG", 1, "your call log"},
        {"data/notes.txt", 1, "data/notes.txt"},   // no second field: the member as named
        {"sub/x.txt", 1, "sub/x.txt"},             // an empty second field likewise
        {"calls.log.old", 0, ""},
        {"", 0, ""},
    };
    for (const CASE &c : cases) {
        std::string display;
        EXPECT_EQ(c.asks, UNZIPGUARD::AskFor(list, c.member, &display)) << c.member;
        EXPECT_EQ(c.display, display) << c.member;
    }
}

TEST(UnzipGuard, QuestionTextReplacesOnlyTheFirstName) {
    struct CASE {
        const char *format, *name, *text;
    } cases[] = {
        {"Replace %s?", "your call log", "Replace your call log?"},
        {"100% sure? %s %d %s %n", "a.txt", "100% sure? a.txt %d %s %n"},
        {"no placeholder", "a.txt", "no placeholder"},
        {"%s", "%s%n", "%s%n"},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.text, UNZIPGUARD::AskText(c.format, c.name)) << c.format;
}

TEST(UnzipGuard, ParentFoldersOfANewDestination) {
    using V = std::vector<std::string>;
    EXPECT_EQ(V({"C:\\Programs", "C:\\Programs\\New"}), UNZIPGUARD::ParentFolders("C:\\Programs\\New\\Sub"));
    EXPECT_EQ(V({"C:\\Programs", "C:\\Programs\\New", "C:\\Programs\\New\\Sub"}),
              UNZIPGUARD::ParentFolders("C:\\Programs\\New\\Sub\\"));
    EXPECT_EQ(V({"C:/a"}), UNZIPGUARD::ParentFolders("C:/a/b"));
    EXPECT_EQ(V({"\\\\server\\share"}), UNZIPGUARD::ParentFolders("\\\\server\\share\\dir"));
    EXPECT_EQ(V({"rel"}), UNZIPGUARD::ParentFolders("rel\\dir"));
    EXPECT_EQ(V(), UNZIPGUARD::ParentFolders("C:\\dir"));
}

} // namespace
