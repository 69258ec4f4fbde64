// The own-number editor's rules: row texts by mode, the order of the rows,
// the remote-control event lines, the schedule text, the extended
// announcement files and the checks of OK; natively under the sanitizers
// and under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "app/core/edittargets.h"
#include "assertrecorder.h"
#include "corefakes.h"

namespace {

// These tests hold the rules of the own-number editor as plain functions over an entry's HASH and
// over stored strings, so no window is opened. Most of them walk a table of cases, build the entry
// with Target or pass the stored text, and compare the result with text written out by hand.
// CheckTargetEntry gets its outside answers through the callbacks in TARGETCHECKS, which the last
// test fills with fakes. The two label lists are found by position, so reordering their parts
// changes the expected texts.
const STRING kFeatures("Sound|Colours|Program|Answering machine|Notify|Fax");
// The position in this list is the kind number, counted from 0: "none" is 0, "-" holds the place
// of 3 and "Restart the PC" is 10. "Play " and "Run " end in a space because the argument is put
// directly behind them.
const STRING kKinds("none|Play |Delete the message|-|Notifications on|Notifications off|End the notification "
                    "pause|Start the notification pause|Run |Shut the PC down|Restart the PC");

// The defaults are filled in first and the number and name set over them, so a case has to name
// just the keys in which it differs.
HASH Target(const char *number, const char *name) {
    HASH h;
    APPCORE::CompleteTargetEntry(h);
    h["Number"] = STRING(number);
    h["Name"] = STRING(name);
    return h;
}

// ---- the list -------------------------------------------------------------------------------------------

TEST(EditTargetsRules, TheTemplateStartsWithColour128WhileALoadedEntryHasBlue128) {
    HASH added;
    MakeTargetTemplate(added);
    EXPECT_EQ("128", Value(added, "BackColor"));
    EXPECT_EQ("0", Value(added, "TextColor"));
    EXPECT_EQ("", Value(added, "Name"));
    EXPECT_EQ("400", Value(added, "CustomIcon"));
    EXPECT_EQ("10", Value(added, "FonPickupTime")) << "the rest of the key set is the loaded defaults";
    HASH loaded;
    APPCORE::CompleteTargetEntry(loaded);
    // 8388608 is 0x800000. In the 0x00BBGGRR order of Windows colours that is blue at 128, while
    // the template's 128 has the red byte at 128.
    EXPECT_EQ("8388608", Value(loaded, "BackColor"));
}

// The last argument of TargetRowText is 1 for client mode, which drops the answering machine,
// notify and fax labels but keeps sound, colours and program.
TEST(EditTargetsRules, RowTextListsTheFeaturesAndLeavesTheCallServicesOutInClientMode) {
    struct CASE {
        std::vector<std::pair<const char *, const char *>> set;
        const char *standalone;
        const char *client;
    };
    // A switch counts as on for values other than 1 too: DoNotify "2" is listed, while "0" and an
    // empty value are not.
    const CASE cases[] = {
        {{}, "", ""},
        {{{"Sound", "ring.wav"}}, "Sound", "Sound"},
        {{{"DoColor", "1"}, {"RunProg", "1"}}, "Colours/Program", "Colours/Program"},
        {{{"DoAnswerphone", "1"}, {"DoNotify", "1"}, {"DoFaxmachine", "1"}}, "Answering machine/Notify/Fax", ""},
        {{{"Sound", "x"}, {"DoFaxmachine", "1"}}, "Sound/Fax", "Sound"},
        {{{"DoColor", "0"}, {"RunProg", ""}, {"DoNotify", "2"}}, "Notify", ""},
    };
    for (const CASE &c : cases) {
        HASH entry = Target("030123", "Office");
        std::string what;
        for (auto &kv : c.set) {
            entry[kv.first] = STRING(kv.second);
            what += std::string(kv.first) + "=" + kv.second + " ";
        }
        // The tab behind the name stays even if no feature follows, so an entry without features
        // still gives three columns.
        EXPECT_EQ(std::string("030123\tOffice\t") + c.standalone, Str(TargetRowText(entry, kFeatures, 0))) << what;
        EXPECT_EQ(std::string("030123\tOffice\t") + c.client, Str(TargetRowText(entry, kFeatures, 1))) << what;
    }
}

TEST(EditTargetsRules, RowsCompareByTheirColumnWithTheNameBehindEqualNumbers) {
    // Number and name are set in opposite order, so columns 0 and 1 must give opposite signs for
    // the same pair.
    HASH a = Target("0301", "beta"), b = Target("0302", "Alpha");
    a["Sound"] = STRING("7");
    b["Sound"] = STRING("7");
    a["DoColor"] = STRING("1");
    b["DoColor"] = STRING("0");
    // The start value -1 is neither answer, so the 1 expected below must have been written by the
    // call.
    int valid = -1;
    EXPECT_LT(CompareTargetEntries(a, b, 0, &valid), 0);
    EXPECT_EQ(1, valid);
    EXPECT_GT(CompareTargetEntries(a, b, 1, &valid), 0) << "case ignored: Alpha before beta";
    EXPECT_GT(CompareTargetEntries(a, b, 2, &valid), 0) << "equal sounds fall back to the name";
    EXPECT_GT(CompareTargetEntries(a, b, 3, &valid), 0);
    b["DoColor"] = STRING("1");
    EXPECT_GT(CompareTargetEntries(a, b, 3, &valid), 0) << "equal flags fall back to the name";
    HASH c = Target("0301", "BETA");
    EXPECT_EQ(0, CompareTargetEntries(a, c, 1, &valid));
    // A column without a rule also returns 0, like equal rows. The valid flag tells the two apart:
    // 1 for a real comparison, 0 here.
    EXPECT_EQ(0, CompareTargetEntries(a, b, 4, &valid));
    EXPECT_EQ(0, valid);
}

TEST(EditTargetsRules, TheInternetTelephonyBoxShowsOnARouterWithItOrWhileSet) {
    struct CASE {
        const char *mode, *device, *voip, *entry;
        int visible;
    };
    // Mode 1 hides the box even when the entry has the flag set. In the other modes it shows if
    // the entry is set, or if device and VoIP are both 1; an empty value counts as not set.
    const CASE cases[] = {
        {"0", "1", "1", "0", 1}, {"2", "1", "1", "0", 1}, {"0", "0", "1", "0", 0}, {"0", "1", "0", "0", 0},
        {"0", "0", "0", "1", 1}, {"1", "1", "1", "1", 0}, {"1", "0", "0", "1", 0}, {"0", "1", "", "", 0},
    };
    for (const CASE &c : cases) {
        HASH config;
        config["NetworkMode"] = STRING(c.mode);
        config["DeviceType"] = STRING(c.device);
        config["DeviceFritzDoVoIP"] = STRING(c.voip);
        HASH entry = Target("1", "x");
        entry["IsVoIP"] = STRING(c.entry);
        EXPECT_EQ(c.visible, TargetVoipVisible(config, entry))
            << c.mode << " " << c.device << " " << c.voip << " " << c.entry;
    }
}

// ---- remote-control events --------------------------------------------------------------------------------

TEST(EditTargetsRules, RemoteEventsBecomeTenLinesOfTheCodes90To99) {
    // Empty stored text still gives all ten codes, each with its tab and no action, so the
    // position in the list is the code minus 90.
    std::string empty = JoinRemoteEventLines(RemoteEventLines(""));
    EXPECT_EQ("90\t\n91\t\n92\t\n93\t\n94\t\n95\t\n96\t\n97\t\n98\t\n99\t", empty);
    EXPECT_EQ(empty, JoinRemoteEventLines(RemoteEventLines(empty))) << "the ten-line form stays as it is";

    // Stray codes, a line without an action field, a line past the tenth
    // and a second line of one code.
    std::string stored = "93\t8|C:\\tools\\lights.exe on\n"
                         "89\t2\n"
                         "100\t9\n"
                         "91\n"
                         "95\t1|C:\\hello.wav\n"
                         "95\t9\n"
                         "x\t4\n"
                         "\n"
                         "\n"
                         "\n"
                         "97\t10";
    // The blank lines count towards the limit of ten as well. Three of them stand before the line
    // of code 97, which makes it the eleventh, so its kind 10 is lost and lines[7] stays empty.
    std::vector<std::string> lines = RemoteEventLines(stored);
    // An assertion that ends the test, because the lines below are read by fixed index.
    ASSERT_EQ(10u, lines.size());
    EXPECT_EQ("90\t", lines[0]);
    EXPECT_EQ("91\t", lines[1]) << "a line without its action field is no action";
    EXPECT_EQ("93\t8|C:\\tools\\lights.exe on", lines[3]);
    EXPECT_EQ("95\t1|C:\\hello.wav", lines[5]) << "the first line of a code counts";
    EXPECT_EQ("97\t", lines[7]) << "the eleventh line is dropped";
    EXPECT_EQ(std::string::npos, JoinRemoteEventLines(lines).find("89")) << "codes outside 90 to 99 are dropped";
    EXPECT_EQ("99\t", JoinRemoteEventLines(lines).substr(JoinRemoteEventLines(lines).size() - 3))
        << "no break after the last line";
}

TEST(EditTargetsRules, TheListTextOfAnEventNamesItsKind) {
    struct CASE {
        const char *line, *text;
        int known;
    };
    // An empty kind is known and shows nothing, which differs from kind 0 with its label "none".
    // Kind 11 and letters show the same empty text but report known as 0. An argument behind a
    // kind that takes none, as in "2|ignored", is not shown.
    const CASE cases[] = {
        {"90\t", "90\t", 1},
        {"91\t1|C:\\a b.wav", "91\tPlay C:\\a b.wav", 1},
        {"92\t2", "92\tDelete the message", 1},
        {"93\t8|notepad.exe x", "93\tRun notepad.exe x", 1},
        {"94\t4", "94\tNotifications on", 1},
        {"95\t5", "95\tNotifications off", 1},
        {"96\t6", "96\tEnd the notification pause", 1},
        {"97\t7", "97\tStart the notification pause", 1},
        {"98\t9", "98\tShut the PC down", 1},
        {"99\t10", "99\tRestart the PC", 1},
        {"90\t0", "90\tnone", 1},
        {"91\t3", "91\t-", 1},
        {"92\t2|ignored", "92\tDelete the message", 1},
        {"93\t11", "93\t", 0},
        {"94\tabc|x", "94\t", 0},
    };
    for (const CASE &c : cases) {
        int known = -1;
        EXPECT_EQ(c.text, RemoteEventListText(c.line, kKinds, &known)) << c.line;
        EXPECT_EQ(c.known, known) << c.line;
    }
}

TEST(EditTargetsRules, AnEventLineCarriesTheArgumentOfSoundAndProgramOnly) {
    // Both the sound and the program are passed each time, and the kind picks one: 1 takes the
    // sound, 8 the program. Kind 9 writes neither, nor the bar.
    EXPECT_EQ("93\t8|C:\\prog.exe /x", RemoteEventLine("93", "8", "C:\\s.wav", "C:\\prog.exe /x"));
    EXPECT_EQ("91\t1|C:\\s.wav", RemoteEventLine("91", "1", "C:\\s.wav", "C:\\prog.exe"));
    EXPECT_EQ("92\t9", RemoteEventLine("92", "9", "C:\\s.wav", "C:\\prog.exe"));
    EXPECT_EQ("92\t", RemoteEventLine("92", "", "", ""));
    REMOTEEVENT e = SplitRemoteEvent("93\t8|run.exe a|b");
    EXPECT_EQ("93", e.Code);
    EXPECT_EQ("8", e.Kind);
    EXPECT_EQ("run.exe a|b", e.Argument) << "only the first bar splits";
    EXPECT_TRUE(RemoteEventKindKnown(""));
    EXPECT_TRUE(RemoteEventKindKnown("10"));
    EXPECT_FALSE(RemoteEventKindKnown("11"));
    EXPECT_FALSE(RemoteEventKindKnown("-1"));
}

// ---- the schedule -------------------------------------------------------------------------------------

TEST(EditTargetsRules, AScheduleIsReadIntoTheThreeGroupsAndWrittenWithTheirDays) {
    struct CASE {
        const char *stored, *written;
    };
    // The three groups cover each of the seven day letters once: letters 2 to 5, letter 6, and
    // letters 1 and 7.
    const char *defaults = "NYYYYNN;1;08:00-17:00|NNNNNYN;1;08:00-15:00|YNNNNNY;0;08:00-12:00|";
    // Groups are matched by position, not by their day letters. A part that can't be read, such as
    // "broken" or "a;b;c;d", takes the default of its place without shifting the others. If the
    // part is readable but a time is missing, 09:00 or 17:00 fills the gap instead of the group's
    // default: "10:00" becomes 10:00-17:00.
    const CASE cases[] = {
        {"", defaults},
        {defaults, defaults},
        {"YYYYYYY;1;00:00-23:59|", "NYYYYNN;1;00:00-23:59|NNNNNYN;1;08:00-15:00|YNNNNNY;0;08:00-12:00|"},
        {"broken|NNNNNYN;0;10:00-11:00|a;b;c;d", "NYYYYNN;1;08:00-17:00|NNNNNYN;0;10:00-11:00|YNNNNNY;0;08:00-12:00|"},
        {"NYYYYNN;1;-|NNNNNYN;1;10:00|YNNNNNY;1;", "NYYYYNN;1;09:00-17:00|NNNNNYN;1;10:00-17:00|YNNNNNY;1;09:00-17:00|"},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.written, BuildSchedule(ParseSchedule(c.stored))) << c.stored;
    // Reading keeps the stored letters. BuildSchedule puts the group's fixed days in their place,
    // so reading and writing a schedule back can change its days.
    std::vector<SCHEDULEENTRY> read = ParseSchedule("YYYYYYY;1;00:00-23:59|");
    EXPECT_EQ("YYYYYYY", read[0].Days) << "the days read are given, only the writing drops them";
}

// ---- extended announcements ---------------------------------------------------------------------------

TEST(EditTargetsRules, ExtendedAnnouncementFilesByChoice) {
    EXPECT_EQ("C:\\ext\\dtmf1.wav", ExtendedAnnouncementFile("C:\\ext", 1));
    EXPECT_EQ("C:\\ext\\dtmf8.wav", ExtendedAnnouncementFile("C:\\ext", 8));
    EXPECT_EQ("C:\\ext\\recording.wav", ExtendedAnnouncementFile("C:\\ext", 10));
    EXPECT_EQ("C:\\ext\\vipcaller.wav", ExtendedAnnouncementFile("C:\\ext", 11));
    // 9 lies between two valid choices and still has no file; the empty result stands for no
    // extended announcement.
    for (int none : {0, 9, 12, 99, -1})
        EXPECT_EQ("", ExtendedAnnouncementFile("C:\\ext", none)) << none;
}

// ---- OK -----------------------------------------------------------------------------------------------

TEST(EditTargetsRules, TheChecksOfOk) {
    // The set values go into the entry before the check and the expected ones are read from it
    // afterwards. The boxes are text ids compared as a list, so their order counts too.
    struct CASE {
        const char *what;
        std::vector<std::pair<const char *, const char *>> set;
        int icon;
        std::vector<std::pair<const char *, const char *>> expected;
        std::vector<int> boxes;
    };
    // Box 2937 comes with DoNotify switched off and 2953 with the fax switched off while the
    // answering machine stays on. Box 2946 leaves the entry as it was. A bar at the end of the
    // receivers makes an empty last receiver, which fails like a number that is not mobile.
    const CASE cases[] = {
        {"all receivers mobile", {{"DoNotify", "1"}, {"NotifyDestination", "0171|0172"}}, 0,
         {{"DoNotify", "1"}, {"CustomIcon", "403"}}, {}},
        {"the second receiver is no mobile number",
         {{"DoNotify", "1"}, {"NotifyDestination", "0171|030|040"}}, 0, {{"DoNotify", "0"}}, {2937}},
        {"an empty receiver field", {{"DoNotify", "1"}, {"NotifyDestination", "0171|"}}, 0, {{"DoNotify", "0"}},
         {2937}},
        {"notifications off: receivers not checked", {{"DoNotify", "0"}, {"NotifyDestination", "030"}}, 0,
         {{"DoNotify", "0"}}, {}},
        {"an icon row chosen", {}, 407, {{"CustomIcon", "407"}}, {}},
        {"both machines on", {{"DoAnswerphone", "1"}, {"DoFaxmachine", "1"}}, 0,
         {{"DoAnswerphone", "1"}, {"DoFaxmachine", "0"}}, {2953}},
        {"the next call over an existing announcement",
         {{"FonNextCallAsSound", "1"}, {"FonSound", "exists.wav"}}, 0, {{"FonNextCallAsSound", "1"}}, {2946}},
        {"the next call without an announcement file", {{"FonNextCallAsSound", "1"}, {"FonSound", "new.wav"}}, 0,
         {{"FonNextCallAsSound", "1"}}, {}},
        {"every check at once",
         {{"DoNotify", "1"},
          {"NotifyDestination", "030"},
          {"FonNextCallAsSound", "1"},
          {"FonSound", "exists.wav"},
          {"DoAnswerphone", "1"},
          {"DoFaxmachine", "1"}},
         401, {{"DoNotify", "0"}, {"DoFaxmachine", "0"}, {"CustomIcon", "401"}}, {2937, 2946, 2953}},
    };
    TARGETCHECKS checks;
    int mobilechecks = 0;
    // The fake takes numbers starting with 017 as mobile and counts its calls. It holds the
    // counter by reference, so the last check of this test can reset and read it.
    checks.IsMobileNumber = [&](const char *n) {
        mobilechecks++;
        return strncmp(n, "017", 3) == 0;
    };
    checks.FileExists = [](const char *f) { return strcmp(f, "exists.wav") == 0; };
    // The text of 2946 has the placeholder twice, to show that both places are filled. Other ids
    // give their own number as text.
    checks.Text = [](int id) {
        return id == 2946 ? STRING("The next call to $NUMBER replaces $NUMBER's announcement.")
                          : STRING(std::to_string(id).c_str());
    };
    for (const CASE &c : cases) {
        HASH entry = Target("0301234", "Office");
        // The icon is preset to 403 so that a chosen row of 0 can be seen to leave it alone, while
        // 407 or 401 replaces it.
        entry["CustomIcon"] = STRING("403");
        for (auto &kv : c.set)
            entry[kv.first] = STRING(kv.second);
        // The entry is changed in place and the boxes are returned as data.
        std::vector<TARGETBOX> boxes = CheckTargetEntry(entry, c.icon, checks);
        std::vector<int> ids;
        for (const TARGETBOX &b : boxes)
            ids.push_back(b.TextId);
        EXPECT_EQ(c.boxes, ids) << c.what;
        for (auto &kv : c.expected)
            EXPECT_EQ(kv.second, Value(entry, kv.first)) << c.what << ": " << kv.first;
        for (const TARGETBOX &b : boxes) {
            if (b.TextId == 2946) {
                EXPECT_EQ("The next call to 0301234 replaces 0301234's announcement.", b.Text) << c.what;
            }
        }
    }
    HASH entry = Target("1", "x");
    entry["DoNotify"] = STRING("1");
    entry["NotifyDestination"] = STRING("030|0171|040");
    // The table's cases have already raised the shared counter, so it starts again from 0.
    mobilechecks = 0;
    // 030 and 040 would both fail, yet one box is expected, since the check stops at 030 and never
    // asks about 0171 or 040.
    EXPECT_EQ(1u, CheckTargetEntry(entry, 0, checks).size());
    EXPECT_EQ(1, mobilechecks) << "the checking ends at the first receiver that fails";
}

} // namespace
