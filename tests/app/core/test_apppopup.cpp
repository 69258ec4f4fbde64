// The caller popup's text and look and the agent character's announcement,
// built from a request as the call event engine posts it, natively and
// under Wine: texts from a table, the time from an injected clock in which
// local time is UTC.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/core/appcore.h"
#include "corefakes.h"
#include "merrow/base/osys.h"

namespace {

// 2010-10-04 (a Monday) 00:01:00 UTC.
const long long kMidnight = 1286150400LL;
// One minute after midnight, so that a call two minutes old already belongs to yesterday.
const long long kNow = kMidnight + 60;

long long FixedNow() { return kNow; }
long NoZone(long long) { return 0; }
// Kept in memory through LoadId and StoreId, so the tests neither read nor change a stored
// counter.
unsigned long gIdCounter = 0;
unsigned long LoadId() { return gIdCounter; }
void StoreId(unsigned long counter) { gIdCounter = counter; }
// SetClock gets the address of this object, so it has to exist for as long as the clock is in use;
// as a constant at namespace scope it does.
const OSYSCLOCK kClock = {FixedNow, NULL, NoZone, LoadId, StoreId};

// Today and Yesterday come first, then the weekdays from Sunday. With Sunday as 0 a weekday stands
// at its number plus 2: Monday at 3, Saturday at 8.
const char kLabels[] = "Today|Yesterday|Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday";

typedef std::vector<std::pair<std::string, std::string>> VALUES;

HASH Make(const VALUES &values) {
    HASH h;
    for (const auto &v : values)
        h[v.first.c_str()] = STRING(v.second.c_str());
    return h;
}

// "DD.MM.YYYY  HH:mm:ss" of a time value, as the engine writes "DateTime".
std::string DateTimeOf(long long t) {
    // kNow gives "04.10.2010  00:01:00". The first ten characters are the date that the day label
    // falls back to for older calls.
    OSYSTIME s = TimeToSystemTime(t);
    char text[40];
    snprintf(text, sizeof(text), "%02d.%02d.%04d  %02d:%02d:%02d", s.Day, s.Month, s.Year, s.Hour, s.Minute,
             s.Second);
    return text;
}

class PopupTest : public ::testing::Test {
public:
    TEXTTABLE Texts;
    FAKESYSTEM System;
    std::unique_ptr<APPCORE> Core;
    // The clock is global to the process, so the one found in SetUp is kept and put back in
    // TearDown for the tests that follow.
    const OSYSCLOCK *PreviousClock = NULL;
    // Starts above 0, so handle 0 never belongs to a record.
    unsigned long NextHandle = 100;

    void SetUp() override {
        PreviousClock = OSYS::SetClock(&kClock);
        Texts.Set(IDS_POPUPTEXT, "Call from $from\r\nto $to\r\n$comment\r\n$history");
        Texts.Set(IDS_NONUMBER, "Unknown");
        Texts.Set(IDS_NONUMBERTEXT, "A call\r\nwithout a number.\r\n");
        Texts.Set(IDS_DAYLABELS, kLabels);
        Texts.Set(IDS_AGENTTEXTUNKNOWN, "Somebody calls.");
        Texts.Set(IDS_AGENTTEXTNOENTRY, "A call from $from.");
        Texts.Set(IDS_AGENTTEXTKNOWN, "$name is calling.");
        // Comes last, so that the text table is filled before a core loads its settings.
        Fresh();
    }
    // A new core with the settings' defaults and the popup's settings.
    void Fresh() {
        // The new core is built before reset deletes the old one, so both exist for a moment and
        // share the text table and the system object.
        Core.reset(new APPCORE(NULL, &Texts, &System));
        Core->LoadSettings();
        Set("PopupTextColor", "255");
        Set("PopupBackgroundColor", "65535");
        Set("PopupPosition", "4");
        Set("PopupBlink", "0");
        Set("PopupAnimation", "3");
        Set("PopupFontnamesize", "12.Tahoma");
    }
    void TearDown() override {
        // The core goes first, so that it runs under the fixed clock until its end.
        Core.reset();
        OSYS::SetClock(PreviousClock);
    }
    void Set(const char *key, const char *value) { (*Core->pState)[key] = STRING(value); }

    // A completed call record with the values; its handle.
    unsigned long AddRecord(const VALUES &values) {
        HASH h;
        // Completed first and then overwritten, so the test's values win over the defaults.
        APPCORE::CompleteCallRecord(h);
        for (const auto &v : values)
            h[v.first.c_str()] = STRING(v.second.c_str());
        unsigned long handle = NextHandle++;
        // Set after the values, so that a test cannot replace the handle by accident.
        h["@Handle"] = STRING(std::to_string(handle).c_str());
        Core->CallList.AddItem(h);
        return handle;
    }
    // An earlier call of the number at the time.
    unsigned long AddEarlier(const char *canonical, long long when, const char *status) {
        // The time is written twice, as seconds and as text, and both must agree. The place in the
        // list comes from the order of the calls, not from the time.
        return AddRecord({{"Canonical", canonical},
                          {"CallerDescription", "Smith"},
                          {"LTime", std::to_string(when)},
                          {"DateTime", DateTimeOf(when)},
                          {"Status", status}});
    }
    // HasTarget and HasCaller are set only together with their entry. The index of the own number
    // is passed on by itself and is -1 unless a test gives one.
    POPUPREQUEST Request(unsigned long handle, const HASH *caller = NULL, int target = -1,
                         const HASH *targetentry = NULL) {
        POPUPREQUEST r;
        r.Handle = handle;
        r.TargetIndex = target;
        if (targetentry) {
            r.Target = *targetentry;
            r.HasTarget = 1;
        }
        if (caller) {
            r.Caller = *caller;
            r.HasCaller = 1;
        }
        return r;
    }
    // Uses EXPECT because a gtest ASSERT returns without a value and does not compile in a
    // function that returns a string. After a failure the text is still compared.
    std::string PopupText(const POPUPREQUEST &r) {
        POPUPVIEW view;
        EXPECT_EQ(1, Core->MakePopupView(r, kNow, view));
        return Str(view.Text);
    }
};

// A completed address-book entry (its keys locked) with the values.
HASH CallerEntry(const VALUES &values) {
    // The values go in before the entry is completed, since its keys are locked afterwards; call
    // records are filled the other way round.
    HASH h = Make(values);
    CALLERS::CompleteEntry(h);
    return h;
}

// $from becomes a block of name, address, city and number between two separator lines only if name
// and address are both filled; otherwise it is the record's description. The comment comes from
// the entry in both cases. A description equal to the "Unknown" text, whatever its case, replaces
// the whole template, and that text keeps its last line feed.
TEST_F(PopupTest, PopupTextsFromTheTemplateAndTheCallerEntry) {
    struct CASE {
        const char *Name;
        const char *Template;   // NULL: the default of the settings
        const char *Caller;     // the record's CallerDescription
        VALUES Entry;           // empty: no entry
        const char *Expected;
    } cases[] = {
        {"plain caller, empty lines at the end cut", NULL, "0301234", {}, "Call from 0301234\nto Office"},
        {"address block with the comment", NULL, "Smith [0301234]",
         {{"Name", "Smith"}, {"Address", "Main St 1"}, {"City", "Berlin"}, {"Number", "0301234"},
          {"Comment", "Plumber"}},
         "Call from \n\033[-]\nSmith\nMain St 1\nBerlin\n0301234\n\033[-]\nto Office\nPlumber"},
        {"address but a blank name: the description", NULL, "Smith [0301234]",
         {{"Name", " \t"}, {"Address", "Main St 1"}, {"City", "Berlin"}, {"Number", "0301234"}},
         "Call from Smith [0301234]\nto Office"},
        {"name but no address: the description", NULL, "Smith [0301234]",
         {{"Name", "Smith"}, {"Number", "0301234"}, {"Comment", "Plumber"}},
         "Call from Smith [0301234]\nto Office\nPlumber"},
        {"address without a city: empty city, no fault", NULL, "Smith",
         {{"Name", "Smith"}, {"Address", "Main St 1"}, {"Number", "0301234"}},
         "Call from \n\033[-]\nSmith\nMain St 1\n\n0301234\n\033[-]\nto Office"},
        {"German placeholders", "Anruf von $von an $an ($bemerkung)$historie\r\n\r\n", "Meier",
         {{"Name", "Meier"}, {"Comment", "Nachbar"}}, "Anruf von Meier an Office (Nachbar)"},
        {"no number: text 2919 as it is, with line feeds", NULL, "unknown", {}, "A call\nwithout a number.\n"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one canonical number, so records left from earlier cases would turn up
        // as $history in the later ones.
        Core->CallList.Clear();
        if (c.Template)
            Set("PopupText", c.Template);
        else
            Set("PopupText", "Call from $from\r\nto $to\r\n$comment\r\n$history\r\n");
        unsigned long h = AddRecord({{"Canonical", "+49301234"},
                                     {"CallerDescription", c.Caller},
                                     {"TargetDescription", "Office"}});
        // Made for an empty case as well, but the request below then gets NULL, which means no
        // entry at all and not an entry with blank fields.
        HASH entry = CallerEntry(c.Entry);
        POPUPREQUEST r = Request(h, c.Entry.empty() ? NULL : &entry);
        EXPECT_EQ(std::string(c.Expected), PopupText(r));
    }
}

TEST_F(PopupTest, HistoryHoldsSixEarlierCallsOfTheNumberNewestFirst) {
    Set("PopupText", "$from\r\n$history");
    // Seven earlier calls of the number, other numbers between them, one
    // later call that is not history.
    for (int i = 7; i >= 1; i--) {
        // Counts down from 7, so the oldest call is added first and the list runs in order of
        // time, with "Status 1" the newest.
        AddEarlier("+49301234", kNow - i * 3600, ("Status " + std::to_string(i)).c_str());
        // One minute after each call of the number, so the history has to pick by number and
        // cannot just take the last six records.
        AddEarlier("+49309999", kNow - i * 3600 + 60, "other");
    }
    unsigned long h = AddRecord({{"Canonical", "+49301234"}, {"CallerDescription", "Smith"}});
    // Added after the record the popup is for, so it must stay out although the number is the
    // same.
    AddEarlier("+49301234", kNow, "later");
    // Hours before 00:01 today: 23:01 yesterday back to 18:01 yesterday.
    std::string expected = "Smith\n\033[-]\n";
    // Stops at 6: the seventh call, 17:01 with "Status 7", must be missing.
    for (int i = 1; i <= 6; i++) {
        char line[64];
        // The blank after \x0F also ends the escape, which would otherwise take in any hex digits
        // that follow. For i = 1 the line reads "Yesterday 23:01 - Status 1".
        snprintf(line, sizeof(line), "\x0F  Yesterday %02d:01 - Status %d\n", 24 - i, i);
        expected += line;
    }
    expected.pop_back();   // the last line feed is cut
    EXPECT_EQ(expected, PopupText(Request(h)));

    // Without a number there is no history.
    unsigned long suppressed = AddRecord({{"Canonical", "+49301234"}, {"CallerDescription", "<suppressed>"}});
    EXPECT_EQ("<suppressed>", PopupText(Request(suppressed)));
    // The only call of a number: no separator either.
    unsigned long first = AddRecord({{"Canonical", "+49407777"}, {"CallerDescription", "0407777"}});
    EXPECT_EQ("0407777", PopupText(Request(first)));
}

// The label counts calendar days and not spans of 24 hours: 23:59 is two minutes before 00:01 and
// still "Yesterday", while 00:01 and 20:00 of one day are both "Today". Weekday names end at six
// days back, because seven days back would be Monday again, the same name as today.
TEST_F(PopupTest, DayLabelsByTheClockOfNow) {
    struct CASE {
        const char *Name;
        long long Now;
        long long When;
        const char *Expected;
    } cases[] = {
        {"23:59 yesterday at 00:01", kNow, kMidnight - 60, "Yesterday"},
        {"00:00 today at 00:01", kNow, kMidnight, "Today"},
        {"earlier on the same clock day", kMidnight + 20 * 3600, kMidnight + 60, "Today"},
        {"two days back: the weekday (Saturday)", kNow, kMidnight - 86400 - 60, "Saturday"},
        {"five days back: the weekday (Wednesday)", kNow, kMidnight - 5 * 86400 + 3600, "Wednesday"},
        {"six days back: the weekday (Tuesday)", kNow, kMidnight - 6 * 86400 + 3600, "Tuesday"},
        {"seven days back: the date", kNow, kMidnight - 7 * 86400 + 3600, "27.09.2010"},
        {"eight days back: the date", kNow, kMidnight - 8 * 86400 + 3600, "26.09.2010"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(std::string(c.Expected),
                  Str(APPCORE::HistoryDayLabel(c.When, c.Now, STRING(DateTimeOf(c.When).c_str()), STRING(kLabels))));
    }
}

TEST_F(PopupTest, ColoursBlinkAndLookOfThePopup) {
    unsigned long h = AddRecord({{"Canonical", "+49301234"}, {"CallerDescription", "Smith"}});
    // The blink of the caller's entry counts only while the PopupBlink setting is 0; a setting of
    // 2 stays 2.
    HASH blinking = CallerEntry({{"Name", "Smith"}, {"Blink", "1"}});
    HASH coloured = Make({{"Number", "5551"}, {"DoColor", "1"}, {"BackColor", "1000"}, {"TextColor", "2000"}});
    // Carries the same colours as the entry above, so only DoColor can make the difference.
    HASH plain = Make({{"Number", "5552"}, {"DoColor", "0"}, {"BackColor", "1000"}, {"TextColor", "2000"}});
    struct CASE {
        const char *Name;
        const char *PopupBlink;
        const HASH *Caller;
        int TargetIndex;
        const HASH *Target;
        unsigned long Text, Back;
        int Blink;
    } cases[] = {
        {"the settings", "0", NULL, -1, NULL, 255, 65535, 0},
        {"the caller's blink", "0", &blinking, -1, NULL, 255, 65535, 1},
        {"the setting's blink wins", "2", &blinking, -1, NULL, 255, 65535, 2},
        {"the own number's colours", "0", NULL, 0, &coloured, 2000, 1000, 0},
        {"an own number without its colours", "0", NULL, 1, &plain, 255, 65535, 0},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // Set in each case, because the core is shared and the value 2 of one case would last into
        // the next.
        Set("PopupBlink", c.PopupBlink);
        POPUPVIEW view;
        ASSERT_EQ(1, Core->MakePopupView(Request(h, c.Caller, c.TargetIndex, c.Target), kNow, view));
        EXPECT_EQ(c.Text, view.TextColor);
        EXPECT_EQ(c.Back, view.BackColor);
        EXPECT_EQ(c.Blink, view.Blink);
        // Position, animation and font are the same in each case: neither the caller nor the own
        // number changes them.
        EXPECT_EQ(4, view.Position);
        EXPECT_EQ(3, view.Animation);
        EXPECT_EQ("12.Tahoma", Str(view.Font));
    }
}

TEST_F(PopupTest, ARecordGoneFromTheListShowsAndSaysNothing) {
    unsigned long h = AddRecord({{"Canonical", "+49301234"}, {"CallerDescription", "Smith"}});
    // A second record of the same number stays in the list, so the request has to be matched by
    // handle; a search by number or position would wrongly find this one.
    AddRecord({{"Canonical", "+49301234"}, {"CallerDescription", "Smith"}});
    // The list trimmed before the window handles the request.
    Core->CallList.DeleteItem(0);
    POPUPVIEW view;
    EXPECT_EQ(0, Core->MakePopupView(Request(h), kNow, view));
    AGENTSPEECH speech;
    EXPECT_EQ(0, Core->MakeAgentSpeech(Request(h), speech));
    // A failed call must also leave Say at 0, so that a caller who looks only at the speech stays
    // silent.
    EXPECT_EQ(0, speech.Say);
    EXPECT_EQ(0, Core->MakePopupView(Request(0), kNow, view)) << "no record was added";
}

// The set is chosen in this order: without a caller number the unknown set, even if there is an
// entry; with an entry the known set; otherwise the one for no entry. In the unknown set $name
// stays empty. $location needs a filled CallerNumber, so a blank one gives no place although the
// canonical number has one.
TEST_F(PopupTest, AgentTextsBySetAndPlaceholders) {
    struct CASE {
        const char *Name;
        VALUES Settings;
        const char *Caller, *Number;
        VALUES Entry;   // empty: none
        int Say, Mute;
        const char *Expected;
    } cases[] = {
        {"known: the name without the number", {}, "  Smith [+49-301234] ", "0301234", {{"Name", "Smith"}}, 1, 0,
         "Smith is calling."},
        {"no entry: the description", {}, "0301234", "0301234", {}, 1, 0, "A call from 0301234."},
        {"no number uses the unknown set even with an entry",
         {{"AgentTextUnknown", "Unknown: [$name] $from"}}, "<suppressed>", "", {{"Name", "Anonymous"}}, 1, 0,
         "Unknown: [] <suppressed>"},
        {"every placeholder",
         {{"AgentTextKnown", "$von to $an, $to: $name from $location/$ort ($comment|$bemerkung)"}},
         "Smith [0301234]", "0301234", {{"Name", "Smith"}, {"Comment", "Plumber"}}, 1, 0,
         "Smith [0301234] to Office, Office: Smith from Berlin/Berlin (Plumber|Plumber)"},
        {"no place without a caller number", {{"AgentTextNoentry", "$from from $location."}}, "Smith", " \t", {}, 1,
         0, "Smith from ."},
        {"mute: a thought balloon", {{"AgentMuteTextKnown", "1"}}, "Smith", "0301234", {{"Name", "Smith"}}, 1, 1,
         "Smith is calling."},
        {"the do setting off: nothing said", {{"AgentDoTextNoentry", "0"}}, "0301234", "0301234", {}, 0, 0,
         "A call from 0301234."},
        {"no number text: 2919 on one line", {}, "Unknown", "", {}, 1, 0, "A call without a number. "},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // The settings of a case stay in the core, so each case starts with a new one.
        Fresh();
        // Country code, area code and place, separated by tabs; +49301234 matches it and gives
        // "Berlin". It has to be added again for each new core.
        Core->AreaCodes.AddItem(STRING("49\t30\tBerlin"));
        for (const auto &s : c.Settings)
            Set(s.first.c_str(), s.second.c_str());
        unsigned long h = AddRecord({{"Canonical", "+49301234"},
                                     {"CallerDescription", c.Caller},
                                     {"CallerNumber", c.Number},
                                     {"TargetDescription", "Office"}});
        HASH entry = CallerEntry(c.Entry);
        AGENTSPEECH speech;
        // The result is 1 even when nothing is to be said: with the do setting off, the text is
        // still built and only Say is 0. Mute likewise leaves Say at 1.
        ASSERT_EQ(1, Core->MakeAgentSpeech(Request(h, c.Entry.empty() ? NULL : &entry), speech));
        EXPECT_EQ(c.Say, speech.Say);
        EXPECT_EQ(c.Mute, speech.Mute);
        // Each line break of the text for a missing number becomes one blank, the last one too,
        // which is why that expected text ends with a blank.
        EXPECT_EQ(std::string(c.Expected), Str(speech.Text));
    }
}

} // namespace
