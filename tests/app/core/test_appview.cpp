// The call list view's and the main window's window-free services, natively
// and under Wine: row images, the order of the rows and the sort clicks, the
// enabled commands by selection, devices and network mode, the title, the
// names of message files and which of them may be deleted, the dial tones of
// a number, the fax print jobs of the spool folder and the WORKDIR switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/appcore.h"
#include "app/services/dtmf.h"
#include "app/services/sms.h"
#include "assertrecorder.h"
#include "corefakes.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives a test its own empty folder and a fresh APPCORE running on fake window, text
// and system objects. SetUp points the process-wide globals at that folder before the core is
// built, and TearDown puts them back once the core is gone. Tests then write settings with Set or
// SetAll, add completed records with AddCall, and ask the core for an answer. Settings and records
// live in the core, so nothing in it carries over from one test to the next.
class ViewTest : public ::testing::Test {
protected:
    fs::path Work;
    FAKEUI Ui;
    TEXTTABLE Texts;
    FAKESYSTEM System;
    // Declared after the fakes because the core is handed their addresses: members are destroyed
    // in reverse order, so the fakes outlive it even if TearDown is not reached.
    std::unique_ptr<APPCORE> Core;

    void SetUp() override {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together form the folder name, for example
        // ViewTest.TitleByModeAndDevice, so two tests do not write into each other's files.
        // Whatever an earlier run left there is removed first.
        Work = fs::current_path() / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(Work);
        fs::create_directories(Work);
        gFilesDir = STRING(Work.string().c_str());
        // These globals outlive a test, so they are cleared here as well as in TearDown; the
        // enabled commands depend on them.
        gLineUp = gSecondLineUp = gFaxPollCapable = 0;
        Texts.Set(IDS_APPTITLE, "Ondel");
        // Text 2966 is what the title shows in network mode 1 while no server name is given.
        Texts.Set(2966, "no server yet");
        Core.reset(new APPCORE(&Ui, &Texts, &System));
        Core->ProgramFolder = STRING(Work.string().c_str());
        Core->LoadSettings();
        // Every number counts as mobile (the provider table's check is off).
        SMS::Setup(5, 10, 0, "", Work.string().c_str());
    }
    // The core goes first, while gFilesDir still names the test's folder, so its destructor does
    // not run against the restored default.
    void TearDown() override {
        Core.reset();
        gFilesDir = STRING(".");
        gLineUp = gSecondLineUp = gFaxPollCapable = 0;
    }

    // Writes straight into the core's state, always as text, even for numbers and flags.
    void Set(const char *key, const char *value) { (*Core->pState)[key] = STRING(value); }
    // Applies a text such as "NetworkMode=0;DeviceType=7". The first semicolon is at 13, so the
    // pair "NetworkMode=0" is stored and the search goes on at 14. A piece without an equals sign
    // is skipped, and a value cannot contain a semicolon. Keys that are not named keep their
    // value, so in a table of cases the settings of an earlier row still hold in a later one.
    void SetAll(const std::string &settings) {
        size_t at = 0;
        while (at < settings.size()) {
            size_t end = settings.find(';', at);
            if (end == std::string::npos)
                end = settings.size();
            std::string pair = settings.substr(at, end - at);
            size_t eq = pair.find('=');
            if (eq != std::string::npos)
                Set(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str());
            at = end + 1;
        }
    }
    // A completed record from "Key=Value" lines (their "@Owner" kept).
    static HASH Record(const std::string &text) {
        // The text is parsed twice because completing works on the record in place. The untouched
        // copy tells whether the text named an owner and supplies its value afterwards; without an
        // owner in the text, the completed record is left as it is.
        HASH given(text.c_str());
        HASH record(text.c_str());
        APPCORE::CompleteCallRecord(record);
        if (given.Find("@Owner") >= 0)
            record["@Owner"] = given["@Owner"];
        return record;
    }
    // Goes through Record, so a test names just the fields it cares about and completion supplies
    // the rest, such as the handle when none is given.
    void AddCall(const std::string &text) { Core->CallList.AddItem(Record(text)); }
};

// ---- row images ------------------------------------------------------------------------------------

TEST(ViewImages, TableHoldsSixtyIconsInTheirOrder) {
    // The position in this list is the image index, so the order matters as much as the content.
    // The count is 10 + 17 + 12 + 10 + 10 + 1 = 60; 2058 comes first and 2059 last, outside the
    // run of its neighbours.
    std::vector<int> expected = {2058, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 2060};
    for (int i = 100; i <= 116; i++)
        expected.push_back(i);
    for (int i = 200; i <= 211; i++)
        expected.push_back(i);
    for (int i = 300; i <= 309; i++)
        expected.push_back(i);
    for (int i = 400; i <= 409; i++)
        expected.push_back(i);
    expected.push_back(2059);
    // Has to stop the test on a mismatch, as the loop below indexes the expected list up to
    // APP_IMAGECOUNT.
    ASSERT_EQ((size_t)APP_IMAGECOUNT, expected.size());
    for (int i = 0; i < APP_IMAGECOUNT; i++) {
        EXPECT_EQ(expected[(size_t)i], gAppImageIcons[i]) << i;
        EXPECT_EQ(i, ImageIndexOfIcon(expected[(size_t)i]));
    }
    // Mostly the ids just beside the valid ranges. An unknown id gives 0, which is also the index
    // of 2058, so callers cannot tell the two apart and simply get the first image.
    for (int outside : {0, 1, 99, 117, 150, 212, 310, 410, 2040, 2061, -5})
        EXPECT_EQ(0, ImageIndexOfIcon(outside)) << outside;
}

// A custom icon found in the table replaces the image of the type, even of an unknown type: RADIO
// with 300 gives 300. "0" or a text that is no number leaves the type's own image, and a number
// outside the table, such as 150 or -3, gives 2058. MESSAGE and OFFLINE ignore the custom icon.
// The seen flag changes the image of MESSAGE and FAX, and the type is compared without case.
TEST(ViewImages, ImageByTypeSeenAndCustomIcon) {
    const struct {
        const char *Type;
        const char *CustomIcon;
        int Seen;
        int Icon;
    } cases[] = {
        {"SOUND", "0", 0, 2050},     {"sound", "0", 1, 2050},     {"IMAGE", "0", 0, 2051},
        {"DATA", "0", 0, 2052},      {"MESSAGE", "0", 0, 2053},   {"MESSAGE", "0", 1, 2054},
        {"MESSAGE", "205", 0, 2053}, {"MESSAGE", "205", 1, 2054}, {"FAX", "0", 0, 2055},
        {"Fax", "0", 1, 2056},       {"FAXCALL", "0", 0, 2057},   {"FAXPOLL", "0", 0, 2051},
        {"VOICECALL", "0", 0, 2060}, {"OFFLINE", "205", 0, 409},  {"SOUND", "205", 0, 205},
        {"SOUND", "150", 0, 2058},   {"SOUND", "116", 0, 116},    {"IMAGE", "409", 0, 409},
        {"DATA", "310", 0, 2058},    {"SOUND", "-3", 0, 2058},    {"SOUND", "x", 0, 2050},
        {"RADIO", "0", 0, 2058},     {"", "", 0, 2058},           {"RADIO", "300", 0, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Type) + " icon " + c.CustomIcon + " seen " + std::to_string(c.Seen));
        HASH record;
        record["Type"] = STRING(c.Type);
        record["CustomIcon"] = STRING(c.CustomIcon);
        // Both sides are image indexes, not icon ids, hence the conversion of the expected icon.
        EXPECT_EQ(ImageIndexOfIcon(c.Icon), APPCORE::ImageFromType(record, c.Seen));
    }
}

// ---- order of the rows ------------------------------------------------------------------------------

TEST_F(ViewTest, DateColumnSortsByTimeThenHandle) {
    // Rows 10 and 12 share a time so that the handle has to decide. In order 0, 10 against 11 is
    // 500 against 400 and positive, while 10 against 12 is a tie that the lower handle wins, so
    // negative. Order 1 inverts both the time and the tie-break.
    AddCall("@Handle=10\nLTime=500");
    AddCall("@Handle=11\nLTime=400");
    AddCall("@Handle=12\nLTime=500");
    const struct {
        unsigned long A, B;
        int Order, Sign;
    } cases[] = {
        {10, 11, 0, 1}, {11, 10, 0, -1}, {10, 12, 0, -1}, {12, 10, 0, 1}, {10, 10, 0, 0},
        {10, 11, 1, -1}, {10, 12, 1, 1}, {12, 10, 1, -1},
    };
    // Plain, and with the times read once for a whole sort.
    for (int prepared = 0; prepared < 2; prepared++) {
        // The snapshot taken here stays in force after the loop, until EndCallSort at the end of
        // the test.
        if (prepared)
            Core->BeginCallSort();
        for (const auto &c : cases) {
            // Column 2 has to ignore the two texts. They are chosen to mislead: compared as text,
            // the first would be the greater in each case of order 0, also where the time says
            // otherwise.
            int r = Core->CompareCallRows(c.A, c.B, 2, c.Order, STRING("zzz"), STRING("aaa"));
            // Reduces the result to -1, 0 or 1, because just the sign of a comparison is promised,
            // not its size.
            EXPECT_EQ(c.Sign, (r > 0) - (r < 0)) << c.A << " " << c.B << " order " << c.Order << " " << prepared;
        }
    }
    AssertRecorder asserts;
    // Handle 99 has no record. With the snapshot still active the comparison must report the fault
    // once and return 0, so that a sort can carry on.
    EXPECT_EQ(0, Core->CompareCallRows(10, 99, 2, 0, STRING(""), STRING("")));
    EXPECT_EQ(1u, asserts.CountOf("num1!=-1 && num2!=-1"));
    Core->EndCallSort();
}

TEST_F(ViewTest, ARecordAddedAfterTheSnapshotComparesByItsListValue) {
    AddCall("@Handle=10\nLTime=500");
    // Taken before the second record is added, so the snapshot knows handle 10 and not 20.
    Core->BeginCallSort();
    // A ring served while the sort ran: its row is compared, not a fault.
    AddCall("@Handle=20\nLTime=100");
    AssertRecorder asserts;
    // Handle 20 has time 100 from the list and handle 10 has 500 from the snapshot, so 20 sorts
    // first in order 0 and last in order 1. Mixing the two sources must give the same signs as a
    // plain comparison.
    const struct {
        unsigned long A, B;
        int Order, Sign;
    } cases[] = {{20, 10, 0, -1}, {10, 20, 0, 1}, {20, 10, 1, 1}, {20, 20, 0, 0}};
    for (const auto &c : cases) {
        int r = Core->CompareCallRows(c.A, c.B, 2, c.Order, STRING(""), STRING(""));
        EXPECT_EQ(c.Sign, (r > 0) - (r < 0)) << c.A << " " << c.B << " order " << c.Order;
    }
    EXPECT_EQ(0u, asserts.CountOf("num1!=-1 && num2!=-1"));
    // A handle in neither is still a fault.
    EXPECT_EQ(0, Core->CompareCallRows(20, 99, 2, 0, STRING(""), STRING("")));
    EXPECT_EQ(1u, asserts.CountOf("num1!=-1 && num2!=-1"));
    Core->EndCallSort();
}

// Rings on two device threads insert their rows with a sort each while the
// user clicks the date column on the window's thread: every sort reads the
// times its begin took, never another's being refilled (under the
// sanitizers a shared, unguarded table is a use after free).
TEST_F(ViewTest, SortsOnTwoDeviceThreadsAndAColumnClickAtOnce) {
    // Guards the vector of handles alone; the call list has its own lock, and the two are not held
    // together here.
    std::mutex rowslock;
    std::vector<unsigned long> rows;
    // Takes the handles by value, so each thread sorts a private copy and the core is the one
    // thing shared during the sort. Begin and end enclose the sort on the same thread, which is
    // what ties a snapshot to its own sort.
    auto sortrows = [&](std::vector<unsigned long> order) {
        Core->BeginCallSort();
        std::stable_sort(order.begin(), order.end(), [&](unsigned long a, unsigned long b) {
            return Core->CompareCallRows(a, b, 2, 0, STRING(""), STRING("")) < 0;
        });
        Core->EndCallSort();
        return order;
    };
    // Copies under the lock, as a ring may append and reallocate the vector at that moment.
    auto snapshot = [&] {
        std::lock_guard<std::mutex> hold(rowslock);
        return rows;
    };
    const unsigned long kPerThread = 120;
    // The two threads use handles 1000 to 1119 and 2000 to 2119, which do not overlap. The time
    // falls as the handle rises: 1000 gets 99000 and 1001 gets 98999.
    auto ring = [&](unsigned long first) {
        for (unsigned long h = first; h < first + kPerThread; h++) {
            // Later handles ring earlier: every insertion moves rows.
            HASH record = Record("@Handle=" + std::to_string(h) + "\nLTime=" + std::to_string(100000 - h));
            Core->CallList.Lock();
            Core->CallList.AddItem(record);
            Core->CallList.Unlock();
            {
                // The handle is published after its record is in the call list. In the other order
                // a sort on another thread could pick up a handle without a record and raise the
                // assert that this test counts.
                std::lock_guard<std::mutex> hold(rowslock);
                rows.push_back(h);
            }
            sortrows(snapshot());
        }
    };
    // Created before the threads start and read after they have ended, so faults raised during any
    // of the sorts are counted.
    AssertRecorder asserts;
    std::thread a(ring, 1000), b(ring, 2000);
    for (int click = 0; click < 100; click++) {
        // The click changes the stored column and order while the other threads sort. Their result
        // does not depend on it, since sortrows passes column 2 and order 0 itself.
        Core->ClickSortColumn(2);
        sortrows(snapshot());
    }
    a.join();
    b.join();
    // Runs after both joins, so all 240 rows are in it and nothing changes the list any more.
    std::vector<unsigned long> sorted = sortrows(snapshot());
    ASSERT_EQ(2 * kPerThread, sorted.size());
    // Ascending time means descending handles here, from 2119 down to 1000. The strict comparison
    // also catches a row that appears twice.
    for (size_t i = 1; i < sorted.size(); i++)
        EXPECT_GT(sorted[i - 1], sorted[i]) << "row " << i << " out of time order";
    EXPECT_EQ(0u, asserts.CountOf("num1!=-1 && num2!=-1"));
}

// For text columns the texts alone decide: handles 1 and 2 have no records and raise no question.
// Unlike the date column there is no tie-break by handle, so "Meier" and "MEIER" give 0 and a
// stable sort keeps their order. An empty text sorts before any other in order 0.
TEST_F(ViewTest, TextColumnsCompareWithoutCase) {
    const struct {
        const char *A, *B;
        int Order, Sign;
    } cases[] = {
        {"Meier", "MEIER", 0, 0}, {"meier", "Muller", 0, -1}, {"meier", "Muller", 1, 1},
        {"", "a", 0, -1},         {"b", "A", 0, 1},           {"b", "A", 1, -1},
    };
    for (int column : {0, 1, 3})
        for (const auto &c : cases) {
            int r = Core->CompareCallRows(1, 2, column, c.Order, STRING(c.A), STRING(c.B));
            EXPECT_EQ(c.Sign, (r > 0) - (r < 0)) << column << " " << c.A << " " << c.B;
        }
}

// The same fault as during a prepared sort, but here without BeginCallSort, so the times are
// looked up in the list directly.
TEST_F(ViewTest, DateColumnWithAMissingRecordIsAFault) {
    AddCall("@Handle=10\nLTime=500");
    AssertRecorder asserts;
    EXPECT_EQ(0, Core->CompareCallRows(10, 99, 2, 0, STRING(""), STRING("")));
    EXPECT_EQ(1u, asserts.CountOf("num1!=-1 && num2!=-1"));
}

// A click on the current column flips the order; a click on another column changes the column and
// keeps the order. From column 2, order 1, the clicks 2, 2, 0 give orders 0, 1, 1: the third
// selects column 0 with the order left by the second.
TEST_F(ViewTest, ColumnClicksInvertTheOrderOrChangeTheColumn) {
    SetAll("LastSortColumn=2;LastSortOrder=1");
    const struct {
        int Click;
        const char *Column, *Order;
    } steps[] = {{2, "2", "0"}, {2, "2", "1"}, {0, "0", "1"}, {0, "0", "0"}, {3, "3", "0"}};
    for (const auto &s : steps) {
        Core->ClickSortColumn(s.Click);
        EXPECT_EQ(s.Column, Value(*Core->pState, "LastSortColumn")) << s.Click;
        EXPECT_EQ(s.Order, Value(*Core->pState, "LastSortOrder")) << s.Click;
    }
}

// ---- enabled commands -----------------------------------------------------------------------------

// The commands enabled, as a sorted text of their ids.
std::string Enabled(const APPCOMMANDSTATE *states) {
    // The ids come out in the order of the states table, not by number, so 1131 stands before
    // 1114. Expected texts have to follow that order.
    std::string out;
    for (int i = 0; i < APP_COMMANDSTATES; i++)
        if (states[i].Enabled)
            out += (out.empty() ? "" : " ") + std::to_string(states[i].Command);
    return out;
}

TEST_F(ViewTest, CommandStatesTableOrder) {
    APPCOMMANDSTATE states[APP_COMMANDSTATES];
    // The caller supplies an array of APP_COMMANDSTATES entries. NULL is accepted as the record
    // when no single row is selected.
    Core->GetCommandStates(0, NULL, states);
    const int order[APP_COMMANDSTATES] = {1111, 1112, 1113, 1131, 1114, 1125, 1115, 1120, 1116,
                                          1121, 1122, 1118, 1119, 1126, 1132, 1127, 1128, 1129};
    for (int i = 0; i < APP_COMMANDSTATES; i++)
        EXPECT_EQ(order[i], states[i].Command) << i;
}

// Each case differs from a neighbour in few conditions, which shows what a command depends on.
// 1118 and 1119 go off in network mode 1, 1126 needs the first line, 1132 takes either line, and
// 1129 needs the first line together with poll capability. 1131 goes off for a withheld number,
// 1113 also needs DoubleClickCallback=1, and 1125 needs an owned record. With two rows selected
// the record is ignored, even when one is passed.
TEST_F(ViewTest, CommandStatesBySelectionDevicesAndNetworkMode) {
    const char *call = "Type=SOUND\nCanonical=+49301234\n@Owner=<NULL>";
    const struct {
        const char *What;
        int Selected;
        const char *Record;   // NULL: none
        int LineUp, SecondUp, PollCapable;
        const char *Settings;
        const char *Expected;
    } cases[] = {
        {"nothing selected", 0, NULL, 0, 0, 0, "NetworkMode=0", "1118 1119"},
        {"nothing selected, client", 0, NULL, 0, 0, 0, "NetworkMode=1", ""},
        {"two rows", 2, NULL, 0, 0, 0, "NetworkMode=0", "1111 1118 1119"},
        {"two rows, all devices", 2, call, 1, 1, 1, "NetworkMode=2", "1111 1118 1119 1126 1132 1129"},
        {"a plain call", 1, call, 0, 0, 0, "NetworkMode=0;DoubleClickCallback=0",
         "1111 1112 1131 1115 1120 1118 1119"},
        {"callable", 1, call, 0, 0, 0, "NetworkMode=0;DoubleClickCallback=1",
         "1111 1112 1113 1131 1115 1120 1118 1119"},
        {"withheld number", 1, "Type=SOUND\nCanonical=+<suppressed>\n@Owner=<NULL>", 0, 0, 0,
         "NetworkMode=0;DoubleClickCallback=1", "1111 1112 1115 1120 1118 1119"},
        {"ringing (owned)", 1, "Type=SOUND\nCanonical=+49301234\n@Owner=ONDEL", 0, 0, 0,
         "NetworkMode=0;DoubleClickCallback=0",
         "1111 1112 1131 1125 1115 1120 1118 1119"},
        {"message unseen", 1, "Type=MESSAGE\nCanonical=+49301234\nMsgFile=.\\\\m.wav\nMsgSeen=0", 0, 0, 0,
         "NetworkMode=1", "1111 1112 1131 1114 1115 1120 1116 1122"},
        {"message seen", 1, "Type=MESSAGE\nCanonical=+49301234\nMsgFile=.\\\\m.wav\nMsgSeen=1", 0, 0, 0,
         "NetworkMode=0", "1111 1112 1131 1114 1115 1120 1116 1121 1118 1119"},
        {"fax, line up", 1, "Type=FAX\nCanonical=+49301234\nMsgSeen=0", 1, 0, 0, "NetworkMode=0",
         "1111 1112 1131 1115 1120 1122 1118 1119 1126 1132 1127"},
        {"sent fax, line up", 1, "Type=FAXCALL\nCanonical=+49301234", 1, 0, 0, "NetworkMode=0",
         "1111 1112 1131 1115 1120 1118 1119 1126 1132 1127 1128"},
        {"poll, line up, poll capable", 1, "Type=FAXPOLL\nCanonical=+49301234", 1, 0, 1, "NetworkMode=0",
         "1111 1112 1131 1115 1120 1118 1119 1126 1132 1128 1129"},
        {"poll, second line only", 1, "Type=FAXPOLL\nCanonical=+49301234", 0, 1, 1, "NetworkMode=0",
         "1111 1112 1131 1115 1120 1118 1119 1132"},
        {"sent fax, line down", 1, "Type=FAXCALL\nCanonical=+49301234", 0, 0, 1, "NetworkMode=0",
         "1111 1112 1131 1115 1120 1118 1119"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // Settings stay from case to case. DoubleClickCallback=0, set by the ringing case, is why
        // 1113 is missing from the later rows although their numbers can be called.
        SetAll(c.Settings);
        gLineUp = c.LineUp;
        gSecondLineUp = c.SecondUp;
        gFaxPollCapable = c.PollCapable;
        HASH record = c.Record ? Record(c.Record) : HASH();
        APPCOMMANDSTATE states[APP_COMMANDSTATES];
        // The record is a local that has to live through the call; a case without a record passes
        // NULL rather than an empty one.
        Core->GetCommandStates(c.Selected, c.Record ? &record : NULL, states);
        EXPECT_EQ(c.Expected, Enabled(states));
    }
}

// ---- title -------------------------------------------------------------------------------------------

TEST_F(ViewTest, TitleByModeAndDevice) {
    const struct {
        const char *Settings;
        const char *Server;
        int Service;
        const char *Title;
    } cases[] = {
        {"NetworkMode=0;DeviceType=0;DeviceCtrlId=2", "", 0, "Ondel V6.42c [ISDN: 2]"},
        {"NetworkMode=1;DeviceType=0", "", 0, "Ondel V6.42c [no server yet]"},
        {"NetworkMode=1;DeviceType=0", "SERVERPC", 0, "Ondel V6.42c [SERVERPC]"},
        {"NetworkMode=2;DeviceType=1;DeviceFritzDoLine=1;DeviceFritzLine=0;DeviceFritzDoVoIP=1", "", 0,
         "Ondel V6.42c [FritzBox: ISDN/VoIP]"},
        {"NetworkMode=0;DeviceType=1;DeviceFritzDoLine=1;DeviceFritzLine=1;DeviceFritzDoVoIP=0", "", 0,
         "Ondel V6.42c [FritzBox: Analog]"},
        {"NetworkMode=0;DeviceType=1;DeviceFritzDoLine=0;DeviceFritzLine=1;DeviceFritzDoVoIP=1", "", 0,
         "Ondel V6.42c [FritzBox: VoIP]"},
        {"NetworkMode=0;DeviceType=1;DeviceFritzDoLine=0;DeviceFritzDoVoIP=0", "", 0, "Ondel V6.42c [FritzBox: ]"},
        {"NetworkMode=0;DeviceType=7", "", 0, "Ondel V6.42c []"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Settings);
        SetAll(c.Settings);
        EXPECT_EQ(c.Title, Str(Core->MakeTitle(STRING(c.Server), c.Service)));
    }
    // With a longer name the service word goes in before " - " and not at the end of the name.
    Texts.Set(IDS_APPTITLE, "Ondel - Call monitor");
    SetAll("NetworkMode=0;DeviceType=0;DeviceCtrlId=1");
    EXPECT_EQ("Ondel Service - Call monitor V6.42c [ISDN: 1]", Str(Core->MakeTitle(STRING(""), 1)));
    EXPECT_EQ("Ondel - Call monitor V6.42c [ISDN: 1]", Str(Core->MakeTitle(STRING(""), 0)));
}

// ---- message files -----------------------------------------------------------------------------------

// 4 October 2010, 12:30:45 local time (the zone is set to UTC).
long long FixedNow() { return 1286195445; }
// An offset of 0 makes local time equal to UTC, so the names do not depend on the zone of the
// machine running the test.
long FixedZone(long long) { return 0; }

// Adds a fixed clock to the fixture, since the names under test contain the time to the second.
// The clock is installed after the base has set up the core and removed before the base tears it
// down, while the Clock member still exists.
class FileNameTest : public ViewTest {
protected:
    OSYSCLOCK Clock = {};
    void SetUp() override {
        ViewTest::SetUp();
        Clock.Now = FixedNow;
        Clock.ZoneOffset = FixedZone;
        OSYS::SetClock(&Clock);
    }
    void TearDown() override {
        OSYS::SetClock(NULL);
        ViewTest::TearDown();
    }
};

TEST_F(FileNameTest, NamesOfNumbersAndPrefixes) {
    const struct {
        const char *Prefix, *Number, *Extension, *Name;
    } cases[] = {
        {"1234", "0301234", ".wav", "1234_0301234_2010_10_04__12_30_45.wav"},
        {"1234", "", ".wav", "1234_2010_10_04__12_30_45.wav"},
        {"FAX", "<unknown>", ".sff", "FAX_unknown_2010_10_04__12_30_45.sff"},
        {"5551", "+49-30/1234.5", ".wav", "5551_+49_30_1234_5_2010_10_04__12_30_45.wav"},
        {"5551", "a*b<c>d\\e?f\"g|h", ".wav", "5551_abcdefgh_2010_10_04__12_30_45.wav"},
        {"x:y", "1", "", "x_y_1_2010_10_04__12_30_45"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Name, Str(Core->MakeFileName(c.Prefix, c.Number, c.Extension, NULL))) << c.Number;
}

TEST_F(FileNameTest, ExistingFilesOfTheSameSecondGetANumber) {
    std::string folder = Work.string();
    EXPECT_EQ("1234_0301234_2010_10_04__12_30_45.wav",
              Str(Core->MakeFileName("1234", "0301234", ".wav", folder.c_str())));
    // The test writes the file itself, as the number in brackets depends on which files are
    // present. With the plain name taken the answer is (1), and once that exists too it is (2).
    WriteBytes(Work / "1234_0301234_2010_10_04__12_30_45.wav", "RIFF");
    EXPECT_EQ("1234_0301234_2010_10_04__12_30_45(1).wav",
              Str(Core->MakeFileName("1234", "0301234", ".wav", folder.c_str())));
    WriteBytes(Work / "1234_0301234_2010_10_04__12_30_45(1).wav", "RIFF");
    EXPECT_EQ("1234_0301234_2010_10_04__12_30_45(2).wav",
              Str(Core->MakeFileName("1234", "0301234", ".wav", folder.c_str())));
    // Another extension is another name.
    EXPECT_EQ("1234_0301234_2010_10_04__12_30_45.sff",
              Str(Core->MakeFileName("1234", "0301234", ".sff", folder.c_str())));
    // Without a folder nothing is looked at.
    EXPECT_EQ("1234_0301234_2010_10_04__12_30_45.wav", Str(Core->MakeFileName("1234", "0301234", ".wav", "")));
}

TEST_F(ViewTest, MessageFilesOnlyInsideTheWorkFolder) {
    fs::create_directories(Work / "Messages");
    WriteBytes(Work / "Messages" / "a.wav", "RIFF");
    // The outside folder really exists, so a refusal comes from where it lies and not from a
    // missing directory.
    fs::create_directories(Work.parent_path() / "Elsewhere");
    std::string sep(1, (char)fs::path::preferred_separator);
    std::string inside = (Work / "Messages" / "a.wav").string();
    std::string outside = (Work.parent_path() / "Elsewhere" / "b.wav").string();
    const struct {
        std::string MsgFile;
        int Taken;
    } cases[] = {
        {"." + sep + "Messages" + sep + "a.wav", 1},
        {"." + sep + "Messages" + sep + "new.wav", 1},
        {inside, 1},
        {"." + sep + ".." + sep + "Elsewhere" + sep + "b.wav", 0},
        {"." + sep + "Messages" + sep + ".." + sep + ".." + sep + "b.wav", 0},
        {outside, 0},
        {"", 0},
        {".", 0},
    };
    for (const auto &c : cases) {
        STRING path;
        EXPECT_EQ(c.Taken, Core->MessageFilePath(STRING(c.MsgFile.c_str()), path)) << c.MsgFile;
        if (c.Taken) {
            std::string p = Str(path);
            // The path may come back with backslashes, which std::filesystem does not treat as
            // separators outside Windows; without this, parent_path would cut at the wrong place.
            std::replace(p.begin(), p.end(), '\\', (char)fs::path::preferred_separator);
            // Compares resolved folders instead of texts, so a "./" left in the path makes no
            // difference. The weak form also works for new.wav, which does not exist.
            EXPECT_EQ(fs::weakly_canonical(Work / "Messages"), fs::weakly_canonical(fs::path(p).parent_path()))
                << c.MsgFile;
        }
    }
}

// ---- records by own number and type, custom icons, announcement files --------------------------------

TEST_F(ViewTest, ItemHandlesByOwnNumberAndType) {
    AddCall("Type=MESSAGE\nTargetNumber=5551\nCanonical=+491");
    AddCall("Type=SOUND\nTargetNumber=5551\nCanonical=+492");
    AddCall("Type=message\nTargetNumber=5552\nCanonical=+493");
    AddCall("Type=MESSAGE\nTargetNumber=5551\nCanonical=+494");
    // The records name no handle, so the ones given on completion are read back from the list, in
    // list order, to build the expectations.
    std::vector<std::string> handles;
    for (int i = 0; i < Core->CallList.GetItemCount(); i++)
        handles.push_back(Str((*Core->CallList.GetItem(i))["@Handle"]));
    // Joins the found handles with commas, so one comparison checks content, order and count. "*"
    // matches any own number, and the type is compared without case: "Message" also finds the
    // record stored as "message".
    auto list = [&](const char *target, const char *type) {
        STRINGARRAY found = Core->ListItemHandles(target, type);
        std::string text;
        for (int i = 0; i < found.GetItemCount(); i++)
            text += (i ? "," : "") + Str(*found.GetItem(i));
        return text;
    };
    EXPECT_EQ(handles[0] + "," + handles[3], list("5551", "MESSAGE"));
    EXPECT_EQ(handles[0] + "," + handles[2] + "," + handles[3], list("*", "Message"));
    EXPECT_EQ(handles[1], list("*", "SOUND"));
    EXPECT_EQ("", list("5553", "MESSAGE"));
    EXPECT_EQ("", list("*", "FAX"));
}

// A caller in the address book with an icon of its own wins. A known caller with icon 0 falls
// through to the own number's icon, even if the row had 150. For an unknown caller the row keeps
// its icon if that is not 0 and below 310; otherwise the own number's icon is used, or 0 if there
// is none.
TEST_F(ViewTest, CustomIconsFromTheAddressBookElseTheOwnNumber) {
    Core->Callers.AddItem(HASH("Number=0301111\nName=Anna\nCustomIcon=205"));
    Core->Callers.AddItem(HASH("Number=0302222\nName=Bert\nCustomIcon=0"));
    Core->Targets.AddItem(HASH("Number=5551\nName=Office\nCustomIcon=301"));
    const struct {
        const char *Name;
        const char *Record;
        const char *Icon;   // "CustomIcon" afterwards
    } cases[] = {
        {"caller's icon", "Type=SOUND\nCallerNumber=0301111\nTargetNumber=5551\nCustomIcon=150", "205"},
        {"caller without icon: own number's", "Type=SOUND\nCallerNumber=0302222\nTargetNumber=5551\nCustomIcon=150",
         "301"},
        {"unknown caller, own custom icon kept", "Type=SOUND\nCallerNumber=0309999\nTargetNumber=5551\nCustomIcon=150",
         "150"},
        {"unknown caller, no custom icon", "Type=SOUND\nCallerNumber=0309999\nTargetNumber=5551\nCustomIcon=0", "301"},
        {"unknown caller, icon from 310 up", "Type=SOUND\nCallerNumber=0309999\nTargetNumber=5551\nCustomIcon=400",
         "301"},
        {"no own number", "Type=SOUND\nCallerNumber=0309999\nTargetNumber=7777\nCustomIcon=0", "0"},
        {"no own number, caller's icon", "Type=SOUND\nCallerNumber=0301111\nTargetNumber=7777\nCustomIcon=0", "205"},
    };
    for (const auto &c : cases)
        AddCall(c.Record);
    // The result counts the rows gone through, not those changed: it is 7 although the third row
    // keeps its 150.
    EXPECT_EQ((int)(sizeof(cases) / sizeof(cases[0])), Core->RenewCallIcons());
    for (int i = 0; i < (int)(sizeof(cases) / sizeof(cases[0])); i++)
        EXPECT_EQ(cases[i].Icon, Str((*Core->CallList.GetItem(i))["CustomIcon"])) << cases[i].Name;
}

// Callers are listed before own numbers, and an entry without an announcement adds nothing. A
// random announcement makes FonSound a folder whose .wav files are listed, so notes.txt is left
// out, and the extended folder is added after it. An entry with FonNextCallAsSound=1 is left out
// despite its FonSound.
TEST_F(ViewTest, AnnouncementFilesOfBothLists) {
    fs::create_directories(Work / "Random");
    fs::create_directories(Work / "Menu");
    WriteBytes(Work / "Random" / "a.wav", "RIFF");
    WriteBytes(Work / "Random" / "b.wav", "RIFF");
    WriteBytes(Work / "Random" / "notes.txt", "x");
    WriteBytes(Work / "Menu" / "dtmf1.wav", "RIFF");
    WriteBytes(Work / "Menu" / "Recording.Wav", "RIFF");
    std::string work = Work.string();
    Core->Callers.AddItem(HASH("Number=0301111\nName=Anna\nFonAnnouncement=anna.wav"));
    Core->Callers.AddItem(HASH("Number=0302222\nName=Bert"));
    Core->Targets.AddItem(HASH("Number=5551\nName=Office\nFonSound=office.wav"));
    HASH random("Number=5552\nName=Random\nFonUseRandomAnnouncement=1\nFonDoExtended=1");
    // The paths are assigned as values and so do not pass through the parser of the record text.
    // One folder ends in a backslash and the other does not; both forms have to work.
    random["FonSound"] = STRING((work + "\\Random").c_str());
    random["FonExtendedDir"] = STRING((work + "\\Menu\\").c_str());
    Core->Targets.AddItem(random);
    Core->Targets.AddItem(HASH("Number=5553\nName=Next\nFonSound=next.wav\nFonNextCallAsSound=1"));
    std::vector<std::pair<STRING, STRING> > files;
    Core->ListAnnouncementFiles(files);
    std::vector<std::string> got;
    for (const auto &f : files) {
        std::string file = Str(f.first);
        // Cuts at the last slash of either kind, since the returned paths can mix both.
        size_t slash = file.find_last_of("\\/");
        got.push_back(Str(f.second) + ":" + (slash == std::string::npos ? file : file.substr(slash + 1)));
    }
    // The order in which a folder's files are found is not fixed, so the two random announcements
    // are sorted before the comparison. The upper bound keeps the range inside a list that came
    // out too short.
    std::sort(got.begin() + 2, got.begin() + std::min<size_t>(4, got.size()));
    EXPECT_EQ((std::vector<std::string>{"Anna:anna.wav", "Office:office.wav", "Random:a.wav", "Random:b.wav",
                                        "Random:dtmf1.wav", "Random:Recording.Wav"}),
              got);
}

// ---- command line, spool folder, dial tones -----------------------------------------------------------

TEST(ViewSwitches, WorkdirSwitchValues) {
    // A folder that does not exist is refused whatever its spelling. The other cases agree with a
    // look at fixed places: a backslash as the first or the third character. "C:\Data" has it
    // third and "\\server" first, while "D:Data" and ".\x" have it in neither place.
    const struct {
        const char *Value;
        int IsFolder, Taken;
    } cases[] = {
        {"C:\\Data\\Ondel", 1, 1}, {"C:\\Data\\Ondel", 0, 0}, {"\\Data", 1, 1},   {"\\\\server\\share", 1, 1},
        {"Data\\Ondel", 1, 0},     {"D:Data", 1, 0},          {"", 1, 0},         {"C:", 1, 0},
        {"ab\\", 1, 1},            {".\\x", 1, 0},            {"..\\x", 1, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Taken, IsUsableWorkdirSwitch(STRING(c.Value), c.IsFolder)) << c.Value << " " << c.IsFolder;
}

// A user name may contain underscores, so the fields are taken from the right: in
// "ondfax_john_doe_1286200000_12.sff" the pages are 12, the next field is 1286200000, and what
// remains after the prefix is john_doe. Underscores in folder names do not count, and prefix and
// extension are compared without case. A missing or partly numeric page count and an empty user
// are refused.
TEST(ViewSpool, JobNamesFromTheFileNameFromTheRight) {
    const struct {
        const char *Path;
        int Ok;
        const char *User;
        int Pages;
    } cases[] = {
        {"C:\\ProgramData\\Arvex\\Ondel\\ondfax_SYSTEM_1286200000_2.sff", 1, "SYSTEM", 2},
        {"C:\\Users\\john_doe\\spool_dir\\ondfax_john_doe_1286200000_12.sff", 1, "john_doe", 12},
        {"ONDFAX_Anna_1_1.SFF", 1, "Anna", 1},
        {"C:\\a_b\\ondfax_a_b_c_-5_3.sff", 1, "a_b_c", 3},
        {"ondfax_x_1_.sff", 0, "", 0},
        {"ondfax_x_1_2x.sff", 0, "", 0},
        {"ondfax_1_2.sff", 0, "", 0},
        {"ondfax__1_2.sff", 0, "", 0},
        {"ondfax_user_1_2.tif", 0, "", 0},
        {"other_user_1_2.sff", 0, "", 0},
        {"", 0, "", 0},
    };
    for (const auto &c : cases) {
        STRING user;
        // Starts at a value that no case expects, so a count that was not written shows up as a
        // failure.
        int pages = -1;
        EXPECT_EQ(c.Ok, ParseFaxJobName(c.Path, user, pages)) << c.Path;
        if (c.Ok) {
            EXPECT_EQ(c.User, Str(user)) << c.Path;
            EXPECT_EQ(c.Pages, pages) << c.Path;
        }
    }
    STRING user;
    int pages;
    EXPECT_EQ(0, ParseFaxJobName(NULL, user, pages));
}

// Names are compared without case, and jobs of SYSTEM are taken by any user. With the service flag
// set, a job of another user is taken as well. Two empty names do not count as a match.
TEST(ViewSpool, WhoseJobsAreTaken) {
    const struct {
        const char *Job, *Me;
        int Service, Taken;
    } cases[] = {
        {"anna", "Anna", 0, 1}, {"SYSTEM", "Anna", 0, 1}, {"system", "Anna", 0, 1},
        {"Bert", "Anna", 0, 0}, {"Bert", "Anna", 1, 1},   {"", "", 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Taken, IsFaxJobForUs(STRING(c.Job), STRING(c.Me), c.Service)) << c.Job << " " << c.Me;
}

TEST(ViewDial, BufferOfTwelveDialsOneTwo) {
    // Without a buffer the call returns the number of samples needed. That is 3072 of lead-in plus
    // 1536 for each key, 6144 for two keys; the second call then fills a buffer of that size.
    int count = MakeDtmfDialSamples("12", NULL, 0);
    ASSERT_EQ(3072 + 2 * 1536, count);
    std::vector<short> samples((size_t)count);
    ASSERT_EQ(count, MakeDtmfDialSamples("12", samples.data(), count));
    for (int i = 0; i < 3072; i++)
        ASSERT_EQ(0x0101, samples[(size_t)i]) << i;
    DTMF generator(8000, 65, 25);
    std::vector<short> tone(768);
    for (int k = 0; k < 2; k++) {
        // The reference tone comes from a generator with the same settings, so the samples have to
        // match exactly. Each key is 768 samples of tone and 768 of pause: the second starts at
        // 3072 + 1536 = 4608 and its pause at 5376. The pause holds 0x0101 like the lead-in, not
        // zero.
        generator.GenerateDigit("12"[k], tone.data(), 768);
        int at = 3072 + k * 1536;
        for (int i = 0; i < 768; i++)
            ASSERT_EQ(tone[(size_t)i], samples[(size_t)(at + i)]) << k << " " << i;
        for (int i = 768; i < 1536; i++)
            ASSERT_EQ(0x0101, samples[(size_t)(at + i)]) << k << " " << i;
    }
    // The detector hears the two keys.
    DTMF detector(8000, 65, 25);
    char keys[16];
    int n = detector.Analyze(samples.data(), count, keys, (int)sizeof(keys));
    // The keys are read by the returned count, so the test does not rely on a terminating zero in
    // the buffer.
    EXPECT_EQ("12", std::string(keys, (size_t)n));
}

// Skipped characters leave no pause behind: "0-30 (1)x" has the four keys 0, 3, 0, 1 and needs
// 3072 + 4 * 1536 = 9216 samples, with the same content as "0301". An empty text or NULL still
// yields the lead-in.
TEST(ViewDial, CharactersOutsideTheKeysAreSkipped) {
    int count = MakeDtmfDialSamples("0-30 (1)x", NULL, 0);
    EXPECT_EQ(MakeDtmfDialSamples("0301", NULL, 0), count);
    std::vector<short> a((size_t)count), b((size_t)count);
    MakeDtmfDialSamples("0-30 (1)x", a.data(), count);
    MakeDtmfDialSamples("0301", b.data(), count);
    EXPECT_EQ(b, a);
    EXPECT_EQ(3072 + 16 * 1536, MakeDtmfDialSamples("123A456B789C*0#D", NULL, 0));
    EXPECT_EQ(3072, MakeDtmfDialSamples("", NULL, 0));
    EXPECT_EQ(3072, MakeDtmfDialSamples(NULL, NULL, 0));
    // A short buffer takes whole keys only.
    std::vector<short> small(3072 + 1536 + 100);
    // The buffer holds 4708 samples. The first key ends at 4608, and the second would need space
    // up to 6144, so it is left out completely and the last 100 samples are not counted.
    EXPECT_EQ(3072 + 1536, MakeDtmfDialSamples("12", small.data(), (int)small.size()));
}

} // namespace

// ---- the line status display ----------------------------------------------------------------

namespace {

// Turns the panes into one text for comparison. Widths count from 0 but labels and icons from 1.
// When the widths are to stay as they are, WidthCount is 0 and the text begins with the space
// before the first label.
std::string PanesText(const CHANNELPANES &p) {
    std::string text = p.Single ? "single" : "";
    for (int i = 0; i < p.WidthCount; i++)
        text += (i ? "," : "widths ") + std::to_string(p.Widths[i]);
    for (int i = 1; i <= p.Panes; i++)
        text += " " + Str(p.Labels[i]) + ":" + std::to_string(p.Icons[i]);
    if (p.Dropped)
        text += " dropped " + std::to_string(p.Dropped);
    return text;
}

} // namespace

// Each character of the status is a channel: 0 gives icon 2090, 1 gives 2091 and anything else no
// icon. The bar has one part more than there are panes, so "01" needs three parts, and widths are
// returned only if the bar has another number now. The last pane is 70 wide and those before it
// 55. At most six channels are shown: of eight, two are reported as dropped. An empty status asks
// for the single form.
TEST(ViewChannels, PanesOfEachStatusText) {
    struct CASE {
        const char *Status;
        int Parts;   // the bar's parts now
        const char *Expected;
    } cases[] = {
        {"01", 1, "widths -1,55,70 Ch1:2090 Ch2:2091"},
        {"11", 3, " Ch1:2091 Ch2:2091"},           // same count: the widths stay
        {"", 3, "single"},
        {"1", 3, "widths -1,70 Ch1:2091"},
        {"0101010", 1, "widths -1,55,55,55,55,55,70 Ch1:2090 Ch2:2091 Ch3:2090 Ch4:2091 Ch5:2090 Ch6:2091 dropped 1"},
        {"00000000", 7, " Ch1:2090 Ch2:2090 Ch3:2090 Ch4:2090 Ch5:2090 Ch6:2090 dropped 2"},
        {"0x", 3, " Ch1:2090 Ch2:0"},              // no icon for another digit
        {"29", 1, "widths -1,55,70 Ch1:0 Ch2:0"},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Expected, PanesText(ChannelPanes(STRING(c.Status), c.Parts))) << c.Status << " " << c.Parts;
}
