// The help file with its system side recorded: the topic list beside the
// file, the topic addresses and commands handed to HTML Help and WinHelp,
// the parent chain of ShowTopicForWindow (on made-up windows), the
// process-wide object. The files are written into the test's working folder.
#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/window/helpfile.h"

namespace {

struct CALL {
    std::string Kind;   // "html" or "winhelp"
    void *Owner;
    std::string File;
    unsigned int Command;
    uintptr_t Data;
    // Comparing all the fields lets one EXPECT_EQ check a whole call, including the owner and the
    // data.
    bool operator==(const CALL &o) const {
        return Kind == o.Kind && Owner == o.Owner && File == o.File && Command == o.Command && Data == o.Data;
    }
};

// Lets the test library print a call when a comparison fails. It stands in the namespace of CALL
// so that it is found from there.
std::ostream &operator<<(std::ostream &os, const CALL &c) {
    return os << c.Kind << "(" << c.Owner << ", \"" << c.File << "\", " << c.Command << ", " << c.Data << ")";
}

std::vector<CALL> gCalls;
// A recognisable value that is only compared, not used as a real window.
void *const kHelpWindow = (void *)0x4711;
const uint32_t kCookie = 0xC00C1E;

// A null file name is recorded as "<NULL>", because a std::string cannot be made from a null
// pointer and "" would hide the difference.
void *RecordHtml(void *owner, const char *file, unsigned int command, uintptr_t data) {
    gCalls.push_back({"html", owner, file ? file : "<NULL>", command, data});
    // For this command data is the address where the caller wants its cookie, so the recorder has
    // to write there as HTML Help would.
    if (command == HELPFILE_HH_INITIALIZE)
        *(uint32_t *)data = kCookie;
    // The "message" is a bare number here: 42 counts as handled and any other value does not, so
    // both answers can be tested without a real MSG.
    if (command == HELPFILE_HH_PRETRANSLATEMESSAGE)
        return data == 42 ? (void *)1 : (void *)0;
    return kHelpWindow;
}

int RecordWinHelp(void *owner, const char *file, unsigned int command, uintptr_t data) {
    gCalls.push_back({"winhelp", owner, file ? file : "<NULL>", command, data});
    return 1;
}

// Made-up windows: the window is its own number; ids and parents from tables.
int FakeId(void *window) {
    // The window's number is the index, so only 0 to 5 may be passed. Window 0 stands for no
    // window.
    static const int ids[] = {0, 20, 100, 5, 21, 22};
    return ids[(uintptr_t)window];
}
void *FakeParent(void *window) {
    // A parent of 0 ends the chain: 1 leads to 2, then 3, then stops; 4 leads to 5 and stops.
    static const uintptr_t parents[] = {0, 2, 3, 0, 5, 0};
    return (void *)parents[(uintptr_t)window];
}

const HELPFILESYSTEM kRecorder = {RecordHtml, RecordWinHelp, FakeId, FakeParent};

void Write(const std::string &name, const std::string &bytes) {
    // Binary mode keeps the "\r\n" of the test lists as written, so the parser meets the bytes of
    // the literal.
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::vector<std::string> Topics(const HELPFILE &h) {
    std::vector<std::string> out;
    for (int i = 0; i < h.Topics.GetItemCount(); i++)
        out.push_back(h.Topics.GetItem(i)->Buffer);
    return out;
}

class HelpFile : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        // UseSystem gives back the table in use before, which TearDown puts back so that other
        // tests do not run on the recorder.
        Before = HELPFILE::UseSystem(&kRecorder);
        // Lists are looked for beside the help file, so one left by another test could be read in
        // place of the intended one. Removing a file that is not there does no harm.
        for (const char *f : {"X.chm", "X.chmids", "X.chmcnt", "Y.chm", "Y.chmids", "Y.chmcnt", "Z.hlp", "Z.hlpids"})
            remove(f);
    }
    void TearDown() override { HELPFILE::UseSystem(Before); }
    const HELPFILESYSTEM *Before = nullptr;
};

} // namespace

TEST_F(HelpFile, TopicsFromTheIdsListAndTheirAddresses) {
    Write("X.chm", "not really a help file");
    Write("X.chmids", "IDH_MAIN=10700\r\n10704\r\n");
    // The number 999 is in neither line of the ids list, so it would show up in Topics if this
    // list were read as well.
    Write("X.chmcnt", "999\r\n");
    {
        HELPFILE h;
        EXPECT_FALSE(h.HasFile());
        // The owner is set before the file and is expected later in the calls that show something,
        // but not in the one that ends HTML Help.
        h.SetOwner((void *)0x55);
        h.SetFilename("X.chm", 1);
        EXPECT_TRUE(h.HasFile());
        EXPECT_EQ((std::vector<std::string>{"10700", "10704"}), Topics(h)) << "the ids list, not the cnt list";
        ASSERT_EQ(1u, gCalls.size());
        EXPECT_EQ(HELPFILE_HH_INITIALIZE, gCalls[0].Command);
        EXPECT_EQ(kCookie, h.Cookie);

        gCalls.clear();
        EXPECT_EQ(1, h.ShowTopic(10700));
        ASSERT_EQ(1u, gCalls.size());
        // The address is the file name, "::html/topic-", the topic number and ".html", so 10700
        // gives "X.chm::html/topic-10700.html".
        EXPECT_EQ((CALL{"html", (void *)0x55, "X.chm::html/topic-10700.html", HELPFILE_HH_DISPLAY_TOPIC, 0}),
                  gCalls[0]);
        EXPECT_EQ(kHelpWindow, h.hHelpWindow);
        EXPECT_EQ(0, h.ShowTopic(12)) << "no such topic";
        EXPECT_EQ(1u, gCalls.size()) << "nothing shown";

        EXPECT_EQ(1, h.ShowContents(0));
        EXPECT_EQ((CALL{"html", (void *)0x55, "X.chm", HELPFILE_HH_DISPLAY_TOC, 0}), gCalls.back());
        // Cleared just before the object goes out of scope, so what is recorded next comes from
        // its destructor alone.
        gCalls.clear();
    }
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ((CALL{"html", nullptr, "<NULL>", HELPFILE_HH_UNINITIALIZE, kCookie}), gCalls[0])
        << "the cookie goes back at the end";
}

TEST_F(HelpFile, TheCntListWhenThereIsNoIdsListAndAReportWithNeither) {
    Write("X.chmcnt", ":Base X.chm\r\nContents=300 Topic text\r\n");
    HELPFILE h;
    h.SetFilename("X.chm", 1);
    // Both lines go through the usual line rules: without "=" the first word is taken, giving
    // ":Base"; after "=" the word is "300" and the rest of the line is ignored.
    EXPECT_EQ((std::vector<std::string>{":Base", "300"}), Topics(h));

    AssertRecorder rec;
    HELPFILE none;
    none.SetFilename("Y.chm", 1);
    ASSERT_EQ(1u, rec.CountOf("fhelpcnt!=NULL"));
    // The report names the cnt list, the last one tried after the ids list was not found.
    EXPECT_EQ("Y.chmcnt", rec.Reports()[0].Info);
    EXPECT_EQ(0, none.Topics.GetItemCount());
    EXPECT_TRUE(none.HasFile());
    gCalls.clear();
    // The file name is kept without a topic list, but a topic has to be in the list to be shown,
    // so no help program is called.
    EXPECT_EQ(0, none.ShowTopic(300));
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(HelpFile, LinesOfATopicList) {
    struct ROW {
        const char *Line;
        const char *Topic;   // NULL: none
    } rows[] = {
        {"IDH_MAIN=10700", "10700"}, {"10704", "10704"},       {"a = 10700 extra words", "10700"},
        {"x=y=3", "y=3"},            {"\t5\t6", "5"},          {"name=", NULL},
        {"", NULL},                  {"   ", NULL},            {"=42\r", "42"},
    };
    // The first "=" divides the line, so "x=y=3" gives "y=3". Blanks before the topic are skipped
    // and the next blank ends it, a tab or carriage return included: "\t5\t6" gives "5" and
    // "=42\r" gives "42". With nothing left after "=", there is no topic.
    for (const ROW &row : rows) {
        STRING topic;
        int found = HELPFILE::ParseTopicLine(row.Line, topic);
        EXPECT_EQ(row.Topic != NULL, found != 0) << "[" << row.Line << "]";
        if (row.Topic) {
            EXPECT_STREQ(row.Topic, topic.Buffer) << "[" << row.Line << "]";
        }
    }

    // A line longer than 511 characters is cut, not read as two lines; a
    // list without a line break at its end has its last line.
    std::string longline = "1=" + std::string(520, ' ') + "77";
    // The long line has 2 + 520 + 2 = 524 characters. Its first 511 are "1=" and 509 spaces, which
    // hold no topic; if the remainder were read as a line of its own, "77" would turn up as a
    // fourth topic.
    Write("X.chmids", "11\n" + longline + "\n12\n13");
    STRINGARRAY topics(64);
    EXPECT_EQ(3, HELPFILE::ReadTopicList("X.chm", topics));
    ASSERT_EQ(3, topics.GetItemCount());
    EXPECT_STREQ("11", topics.GetItem(0)->Buffer);
    EXPECT_STREQ("12", topics.GetItem(1)->Buffer);
    EXPECT_STREQ("13", topics.GetItem(2)->Buffer);
}

TEST_F(HelpFile, WinHelpCommands) {
    Write("Z.hlp", "x");
    Write("Z.hlpids", "100\n200\n");
    {
        HELPFILE h;
        h.SetOwner((void *)0x66);
        h.SetFilename("Z.hlp", 0);
        EXPECT_TRUE(gCalls.empty()) << "no HTML Help for a WinHelp file";
        EXPECT_EQ(1, h.ShowTopic(200));
        EXPECT_EQ((CALL{"winhelp", (void *)0x66, "Z.hlp", HELPFILE_HELP_CONTEXT, 200}), gCalls.back());
        // The argument chooses between the finder (1) and the contents (0) for a WinHelp file.
        h.ShowContents(1);
        EXPECT_EQ(HELPFILE_HELP_FINDER, gCalls.back().Command);
        h.ShowContents(0);
        EXPECT_EQ(HELPFILE_HELP_CONTENTS, gCalls.back().Command);
        int dummy = 42;
        EXPECT_EQ(0, h.PreTranslateMessage(&dummy)) << "HTML Help was never started";
        gCalls.clear();
    }
    // Quitting WinHelp names the owner and the file, whereas ending HTML Help passes only the
    // cookie.
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ((CALL{"winhelp", (void *)0x66, "Z.hlp", HELPFILE_HELP_QUIT, 0}), gCalls[0]);

    // An object that never had a file tells no help program anything.
    gCalls.clear();
    { HELPFILE unused; }
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(HelpFile, SecondFileAddsTopicsAndNullChangesNothing) {
    Write("X.chmids", "1\n");
    Write("Y.chmids", "2\n");
    HELPFILE h;
    h.SetFilename("X.chm", 1);
    h.SetFilename("Y.chm", 1);
    // Topics are added to those of the first file, while File holds just the latest name. Starting
    // over with a fresh list takes a new object.
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), Topics(h));
    EXPECT_STREQ("Y.chm", h.File.Buffer);
    // A null name leaves the kind alone too: Html stays 1 although 0 is passed here.
    h.SetFilename(NULL, 0);
    EXPECT_STREQ("Y.chm", h.File.Buffer);
    EXPECT_EQ(1, h.Html);
}

TEST_F(HelpFile, PreTranslateOnlyOnceHtmlHelpIsStarted) {
    Write("X.chmids", "1\n");
    HELPFILE h;
    uintptr_t msg = 42;
    EXPECT_EQ(0, h.PreTranslateMessage((void *)msg));
    EXPECT_TRUE(gCalls.empty());
    h.SetFilename("X.chm", 1);
    // Drops the initialising call that SetFilename made, so that exactly the two message calls are
    // counted below.
    gCalls.clear();
    EXPECT_EQ(1, h.PreTranslateMessage((void *)msg));
    EXPECT_EQ(0, h.PreTranslateMessage((void *)43));
    ASSERT_EQ(2u, gCalls.size());
    EXPECT_EQ((CALL{"html", nullptr, "<NULL>", HELPFILE_HH_PRETRANSLATEMESSAGE, 42}), gCalls[0]);
}

TEST_F(HelpFile, TopicOfAWindowOrItsNearestParent) {
    // Window 1 (id 20) in 2 (id 100) in 3 (id 5); window 4 (id 21) in 5 (id 22).
    Write("X.chmids", "100\n5\n");
    HELPFILE h;
    h.SetFilename("X.chm", 1);
    gCalls.clear();
    // Id 20 is not in the list, so the search goes up to window 2, whose id 100 is. Window 3 also
    // has a listed id, 5, but the nearest match ends the search.
    EXPECT_EQ(1, h.ShowTopicForWindow((void *)1));
    ASSERT_EQ(1u, gCalls.size());
    EXPECT_EQ("X.chm::html/topic-100.html", gCalls[0].File) << "the control has none: its dialog's";
    // Neither 21 nor 22 is listed, so the chain runs out and nothing is shown. A null window gives
    // 0 in the same way.
    EXPECT_EQ(0, h.ShowTopicForWindow((void *)4));
    EXPECT_EQ(0, h.ShowTopicForWindow(NULL));
    EXPECT_EQ(1u, gCalls.size());
    EXPECT_STREQ("-1", h.DefaultTopic.Buffer);
    h.SetDefaultTopic(5);
    EXPECT_STREQ("5", h.DefaultTopic.Buffer);
}

TEST_F(HelpFile, OneObjectForTheProcessReleasedAtExit) {
    // Existing() only looks and does not create, so it is null until Instance() is first called,
    // and null again after the release.
    EXPECT_EQ(nullptr, HELPFILE::Existing());
    HELPFILE *h = HELPFILE::Instance();
    EXPECT_EQ(h, HELPFILE::Instance());
    EXPECT_EQ(h, HELPFILE::Existing());
    ARVEXAPP::RunExitReleases(ARVEXAPP_RELEASE_HELPFILE, ARVEXAPP_RELEASE_HELPFILE);
    EXPECT_EQ(nullptr, HELPFILE::Existing());
}

TEST_F(HelpFile, MappedTopicsReplacedAndAtMost128) {
    Write("Z.hlp", "x");
    Write("Z.hlpids", "100\n200\n300\n");
    HELPFILE h;
    h.SetFilename("Z.hlp", 0);
    AssertRecorder rec;
    // Id 5 is not a topic of the file; the mapping alone makes ShowTopic(5) succeed, with 200
    // handed to WinHelp in its place.
    EXPECT_EQ(1, h.AddMapping(5, 200));
    EXPECT_EQ(1, h.ShowTopic(5));
    EXPECT_EQ(200u, gCalls.back().Data) << "the mapped topic is shown";
    EXPECT_EQ(1, h.AddMapping(5, 300));
    EXPECT_EQ(1, h.ShowTopic(5));
    EXPECT_EQ(300u, gCalls.back().Data) << "the mapping was replaced";
    EXPECT_EQ(1, h.ShowTopic(100)) << "other ids stay as they are";
    EXPECT_EQ(100u, gCalls.back().Data);

    // These 127 ids, 1001 to 1127, and the mapping of 5 above fill all 128 places.
    for (unsigned int i = 1; i < 128; i++)
        EXPECT_EQ(1, h.AddMapping(1000 + i, 100));
    EXPECT_EQ(0u, rec.Count()) << "128 mappings fit";
    EXPECT_EQ(0, h.AddMapping(9999, 100));
    EXPECT_EQ(1u, rec.CountOf("this->NumMappings<ARRAYMAX(this->Mappings)"));
    EXPECT_EQ(0, h.ShowTopic(9999)) << "the 129th was not taken";
    // 1127 is the last id added by the loop, so its entry is changed in place and needs no free
    // one. The report count therefore stays at the one from 9999.
    EXPECT_EQ(1, h.AddMapping(1127, 200)) << "replacing still works when full";
    EXPECT_EQ(0u + 1, rec.Count());
}
