// The OS layer's date texts and records, colour conversions, rotating
// resource texts, and the file name additions (status and times, listings,
// writable test, moving into a folder, relative paths, invalid characters,
// environment references, shell-string form). Built for Windows and natively.
//
// The clock is replaced through OSYS::SetClock with a fixed zone of UTC+1, so
// results do not depend on the machine's clock or zone. Files are made in the
// test's own working folder.
#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/strings.h"

namespace {

// Drives the OS layer mostly by tables: a row holds input and expected result, and the loop over
// the rows names the failing one. The time tests share a fixture whose clock reads a global, so a
// test sets "now" by writing gNow and builds its times with Local. Results of type STRING go
// through Text, which copies StrLen bytes and turns a null buffer into an empty std::string. File
// tests name their files through FILENAME but write and read them with the runtime's fopen, on the
// path Host gives. Folders made here stay on disk, so those tests must cope with what an earlier
// run left.
std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// ---- the test clock: UTC+1 all year ---------------------------------------------------------

long long gNow = 0;
long long TestNow() { return gNow; }
// The offset is in seconds to add to UTC. It ignores its argument, so no daylight saving change
// can shift a result.
long PlusOneHour(long long) { return 3600; }
// Only the time source and the zone offset are supplied. The object is static because SetClock
// takes its address and the fixture leaves it installed for the whole test.
const OSYSCLOCK kClock = {TestNow, NULL, PlusOneHour, NULL, NULL};

const long long kMarch10 = 1773100800LL; // 2026-03-10 00:00 UTC, a Tuesday

// The time value of a local time (UTC+1) on a day relative to 2026-03-10.
long long Local(int dayoffset, int hour, int minute, int second) {
    // The closing 3600 turns local into universal time: Local(0, 12, 0, 0) is kMarch10 + 43200 -
    // 3600 = 1773140400, which is 11:00 UTC. Day offsets may be negative or cross a month end, as
    // plain seconds are added.
    return kMarch10 + (long long)dayoffset * 86400 + hour * 3600 + minute * 60 + second - 3600;
}

// On Windows this switches the calling thread only, so texts must be made on the same thread. The
// native values 7 and 9 are the primary language parts of the Windows locale identifiers 0x0407
// and 0x0409.
void SetLanguage(int german) {
#ifdef _WIN32
    SetThreadLocale(MAKELCID(german ? 0x0407 : 0x0409, SORT_DEFAULT));
#else
    gLocale = german ? 7 : 9;
#endif
}

// The short date of a local day as this build writes it.
std::string ShortDate(int year, int month, int day) {
#ifdef _WIN32
    SYSTEMTIME st;
    memset(&st, 0, sizeof(st));
    st.wYear = (WORD)year;
    st.wMonth = (WORD)month;
    st.wDay = (WORD)day;
    char buffer[128];
    // The user's default locale decides the layout, not the thread locale that SetLanguage
    // changes. The expected date is therefore the same in both language passes, but differs
    // between machines and can't be written into a table.
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, NULL, buffer, sizeof(buffer));
    return buffer;
#else
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d", year, month, day);
    return buffer;
#endif
}

// Installs the test clock around each test that uses it and puts the former one back. TearDown
// also runs after a failed ASSERT, so neither the fixed time nor German texts carry over into the
// next test.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        Previous = OSYS::SetClock(&kClock);
        // Noon leaves room on both sides, so a test can go some hours back or forth without
        // leaving the day. Tests that need another time overwrite gNow.
        gNow = Local(0, 12, 0, 0);
    }
    void TearDown() override {
        OSYS::SetClock(Previous);
        SetLanguage(0);
    }
    const OSYSCLOCK *Previous = nullptr;
};

} // namespace

// ---- date texts ------------------------------------------------------------------------------

TEST_F(ClockTest, RelativeTimeTextByLocalDaysInBothLanguages) {
    struct CASE {
        long long Time;
        const char *English;
        const char *German;
        int DateDay;   // the date part's day in March, 0: none
    };
    // Days two to six back are named by weekday alone. At seven days back the weekday would equal
    // today's, so from there on a two-letter weekday and the date are expected. March 10 is a
    // Tuesday, hence -3 is Saturday the 7th and -7 is Tuesday the 3rd.
    const CASE cases[] = {
        {Local(0, 8, 15, 30), "Today  08:15:30", "Heute  08:15:30", 0},
        {Local(0, 0, 0, 0), "Today  00:00:00", "Heute  00:00:00", 0},
        {Local(-1, 23, 59, 59), "Yesterday  23:59:59", "Gestern  23:59:59", 0},
        {Local(-3, 10, 0, 0), "Saturday  10:00:00", "Samstag  10:00:00", 0},
        {Local(-6, 7, 5, 0), "Wednesday  07:05:00", "Mittwoch  07:05:00", 0},
        {Local(-7, 7, 5, 0), "Tu ", "Di ", 3},
        {Local(-8, 18, 30, 0), "Mo ", "Mo ", 2},
        // A later day is no "Yesterday": it gets the date.
        {Local(1, 9, 0, 0), "We ", "Mi ", 11},
        {Local(20, 9, 0, 0), "Mo ", "Mo ", 30},
    };
    for (int german = 0; german < 2; german++) {
        SetLanguage(german);
        for (const CASE &c : cases) {
            std::string expected = german ? c.German : c.English;
            if (c.DateDay) {
                // Rows with a date hold just the weekday prefix; the rest is built here, as the
                // date layout depends on the build. Natively the row for -7 becomes "Tu
                // 2026-03-03", two blanks and the clock time.
                OSYSTIME t = TimeToSystemTime(c.Time);
                char clock[16];
                snprintf(clock, sizeof(clock), "  %02d:%02d:%02d", t.Hour, t.Minute, t.Second);
                expected += ShortDate(2026, 3, c.DateDay) + clock;
            }
            EXPECT_EQ(expected, Text(OSYS::RelativeTimeText(c.Time))) << "german= " << german;
        }
    }
}

TEST_F(ClockTest, RelativeTimeTextCountsLocalNotUniversalDays) {
    // 00:30 local is still the day before in UTC: the time 20 minutes
    // earlier is yesterday here, though both share their UTC day.
    gNow = Local(0, 0, 30, 0);
    // In numbers: now is 23:30 UTC on March 9, and 23:50 local is 22:50 UTC on that same March 9.
    // Counting UTC days would give "Today" here.
    EXPECT_EQ("Yesterday  23:50:00", Text(OSYS::RelativeTimeText(Local(-1, 23, 50, 0))));
    EXPECT_EQ("Today  00:10:00", Text(OSYS::RelativeTimeText(Local(0, 0, 10, 0))));
}

TEST_F(ClockTest, AddToDateTextAcrossTheYearEndBothWays) {
    struct CASE {
        const char *Text;
        unsigned short Day, Hour, Minute, Second;
        int Factor;
        const char *Expected;
    };
    // The span is multiplied by the factor and added. In the third row 1 day 01:30:30 taken twice
    // is 2 days 03:01:00; February 2010 has 28 days, so the 27th at 22:00 becomes March 2 at
    // 01:01:00. Output has one blank between date and time even where the input has two. The
    // largest row comes to about 1.2e19 seconds, more than a signed 64-bit value holds, so the
    // range has to be tested before multiplying. A zero span is harmless with even the smallest
    // factor.
    const CASE cases[] = {
        {"2009-12-31  23:30:15", 0, 1, 0, 0, 1, "2010-01-01 00:30:15"},
        {"2010-01-01  00:10:00", 1, 0, 0, 0, -1, "2009-12-31 00:10:00"},
        {"2010-02-27  22:00:00", 1, 1, 30, 30, 2, "2010-03-02 01:01:00"},
        {"2012-02-28  12:00:00", 1, 0, 0, 0, 1, "2012-02-29 12:00:00"},
        {"2026-03-10  12:00:00", 0, 0, 0, 0, 5, "2026-03-10 12:00:00"},
        // One blank between date and time reads as well.
        {"2026-03-10 12:00:00", 0, 0, 1, 0, 1, "2026-03-10 12:01:00"},
        // Not a date: nothing.
        {"", 0, 1, 0, 0, 1, ""},
        {"31.12.2009 23:30", 0, 1, 0, 0, 1, ""},
        {"1960-01-01  00:00:00", 0, 1, 0, 0, 1, ""},
        // Beyond the calendar: nothing.
        {"2026-03-10  12:00:00", 65535, 65535, 65535, 65535, 2147483647, ""},
        {"2026-03-10  12:00:00", 65535, 0, 0, 0, -2147483647 - 1, ""},
        {"2026-03-10  12:00:00", 0, 0, 0, 0, -2147483647 - 1, "2026-03-10 12:00:00"},
    };
    for (const CASE &c : cases) {
        OSYSDATETIME span;
        memset(&span, 0, sizeof(span));
        span.Year = 1999; // only days, hours, minutes and seconds count
        span.Month = 7;
        span.Day = c.Day;
        span.Hour = c.Hour;
        span.Minute = c.Minute;
        span.Second = c.Second;
        EXPECT_EQ(c.Expected, Text(OSYS::AddToDateText(c.Text, span, c.Factor))) << c.Text;
    }
    OSYSDATETIME none;
    memset(&none, 0, sizeof(none));
    // A null text is treated like an unreadable one and gives an empty result.
    EXPECT_EQ("", Text(OSYS::AddToDateText(NULL, none, 1)));
}

TEST_F(ClockTest, RecordsOfTimesAndBack) {
    OSYSDATETIME r = OSYS::TimeToRecord(Local(0, 13, 14, 15));
    EXPECT_EQ(2026, r.Year);
    EXPECT_EQ(3, r.Month);
    EXPECT_EQ(2, r.DayOfWeek); // Tuesday
    EXPECT_EQ(10, r.Day);
    EXPECT_EQ(13, r.Hour);
    EXPECT_EQ(14, r.Minute);
    EXPECT_EQ(15, r.Second);
    EXPECT_EQ(Local(0, 13, 14, 15), OSYS::RecordToTime(r));
    // 0 is now.
    OSYSDATETIME now = OSYS::TimeToRecord(0);
    // Noon is the time SetUp gave the clock, so this shows that 0 is replaced by the installed
    // clock's time and not by the machine's.
    EXPECT_EQ(12, now.Hour);
    EXPECT_EQ(10, now.Day);
    // Before 1970 there is no time value.
    OSYSDATETIME old = r;
    old.Year = 1969;
    EXPECT_EQ(-1, OSYS::RecordToTime(old));
    // 1970 itself (local midnight is 23:00 UTC the day before).
    OSYSDATETIME first;
    memset(&first, 0, sizeof(first));
    first.Year = 1970;
    first.Month = 1;
    first.Day = 2;
    // January 2 at local midnight is 82800. January 1 at local midnight would be -3600, below the
    // first time value, so the later day is used. DayOfWeek is left at 0, though that day was a
    // Friday: the conversion goes by the date fields.
    EXPECT_EQ(86400 - 3600, OSYS::RecordToTime(first));
}

TEST_F(ClockTest, DateTextIsTodaysDate) {
    // No layout is fixed here. The text must be non-empty, free of the error marker, and contain
    // the year of the test clock.
    STRING text = OSYS::GetDateText();
    EXPECT_TRUE(text.NotEmpty());
    EXPECT_EQ(std::string::npos, Text(text).find("<error>"));
    EXPECT_NE(std::string::npos, Text(text).find("2026")) << Text(text);
}

// ---- colours -------------------------------------------------------------------------------------

TEST(Colours, HsbGivesTheColoursAtTheRangeEnds) {
    struct CASE {
        float H, S, B;
        int A;
        unsigned long Rgb;
    };
    // Brightness runs from 0 to 2: 0 is black, 1 the full colour, 2 white. Red at 1.5 is thus
    // halfway to white, 0xFF8080. Halves round up, as 0.5 * 255 = 127.5 gives 0x80. Hues of 360
    // and more wrap, so 420 equals 60. Alpha goes unchanged into the top byte.
    const CASE cases[] = {
        {0, 1, 1, 0, 0x00FF0000UL},     {120, 1, 1, 0, 0x0000FF00UL},   {240, 1, 1, 255, 0xFF0000FFUL},
        {60, 1, 1, 0, 0x00FFFF00UL},    {420, 1, 1, 0, 0x00FFFF00UL},   {360, 1, 1, 0, 0x00FF0000UL},
        {0, 0, 0, 0, 0x00000000UL},     {200, 1, 0, 0, 0x00000000UL},   {0, 0, 2, 0, 0x00FFFFFFUL},
        {300, 1, 2, 0, 0x00FFFFFFUL},   {0, 0, 1, 0, 0x00FFFFFFUL},     {0, 0, 0.5f, 0, 0x00808080UL},
        {0, 1, 0.5f, 0x80, 0x80800000UL}, {0, 1, 1.5f, 0, 0x00FF8080UL}, {180, 0.5f, 1, 0, 0x0080FFFFUL},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Rgb, OSYS::HsbToRgb(c.H, c.S, c.B, c.A)) << c.H << " " << c.S << " " << c.B;
}

TEST(Colours, EveryColourComesBackThroughHsb) {
    // Levels crowd around both ends and the middle, where rounding is most likely to slip. All
    // three channels take each level, which makes 13 * 13 * 13 = 2197 colours.
    const int levels[] = {0, 1, 2, 17, 63, 64, 127, 128, 129, 200, 253, 254, 255};
    for (int r : levels)
        for (int g : levels)
            for (int b : levels) {
                unsigned long colour = (0x7FUL << 24) | ((unsigned long)r << 16) | ((unsigned long)g << 8) |
                                       (unsigned long)b;
                OSYSHSB hsb = OSYS::RgbToHsb(colour);
                ASSERT_GE(hsb.Hue, 0.f);
                // Hue is half open: red comes back as 0, not as 360, so each hue has a single
                // form.
                ASSERT_LT(hsb.Hue, 360.f);
                ASSERT_GE(hsb.Saturation, 0.f);
                ASSERT_LE(hsb.Saturation, 1.f);
                ASSERT_GE(hsb.Brightness, 0.f);
                ASSERT_LE(hsb.Brightness, 2.f);
                ASSERT_EQ(0x7F, hsb.Alpha);
                // The way through floats must restore each byte exactly, alpha included. ASSERT
                // ends the test at the first wrong colour instead of reporting up to 2197 of them.
                ASSERT_EQ(colour, OSYS::HsbToRgb(hsb.Hue, hsb.Saturation, hsb.Brightness, hsb.Alpha))
                    << r << "," << g << "," << b;
            }
    // The ends of the brightness range.
    OSYSHSB white = OSYS::RgbToHsb(0xFFFFFFFFUL);
    // HsbToRgb makes white from brightness 2 at any hue as well as from saturation 0 at brightness
    // 1. The way back must settle on one form, and this fixes it as the second.
    EXPECT_EQ(0.f, white.Saturation);
    EXPECT_EQ(1.f, white.Brightness);
    EXPECT_EQ(255, white.Alpha);
    OSYSHSB pink = OSYS::RgbToHsb(0x00FF8080UL);
    EXPECT_EQ(1.f, pink.Saturation);
    // The tolerance is needed because 0x80 is 128 of 255, slightly above half: 1 + 128 / 255 is
    // about 1.502.
    EXPECT_NEAR(1.5, pink.Brightness, 0.003);
    EXPECT_EQ(0.f, pink.Hue);
}

TEST(Colours, OutOfRangeInputsAreReportedAndHeld) {
    struct CASE {
        float H, S, B;
        int A;
        const char *Condition;
        unsigned long Rgb;
    };
    // Each bad value is held at the nearest end of its range: alpha 256 becomes 255, brightness -1
    // becomes 0. A negative hue does not wrap as one above 360 does; -10 counts as 0 and gives
    // pure red. Condition is the text of the failed assertion, so rewording or respacing that
    // expression in the conversion breaks these rows.
    const CASE cases[] = {
        {-10, 1, 1, 0, "h>=0", 0x00FF0000UL},
        {0, 1.5f, 1, 0, "s>=0.f && s<=1.f", 0x00FF0000UL},
        {0, -0.5f, 1, 0, "s>=0.f && s<=1.f", 0x00FFFFFFUL},
        {0, 1, 2.5f, 0, "b>=0.f && b<=2.f", 0x00FFFFFFUL},
        {0, 1, -1, 0, "b>=0.f && b<=2.f", 0x00000000UL},
        {0, 1, 1, 256, "a>=0 && a<256", 0xFFFF0000UL},
        {0, 1, 1, -1, "a>=0 && a<256", 0x00FF0000UL},
    };
    for (const CASE &c : cases) {
        // A new recorder for each row, created before the call, starts the count at zero. The two
        // checks below then prove one report, and that it is the expected one.
        AssertRecorder recorder;
        EXPECT_EQ(c.Rgb, OSYS::HsbToRgb(c.H, c.S, c.B, c.A)) << c.Condition;
        EXPECT_EQ(1u, recorder.Count()) << c.Condition;
        EXPECT_EQ(1u, recorder.CountOf(c.Condition)) << c.Condition;
    }
}

// ---- rotating resource texts ---------------------------------------------------------------------

TEST(ResourceTexts, SixteenBuffersRotate) {
    std::vector<const char *> texts;
    // The pointers are kept without copying the texts, since the test is about the buffers
    // themselves. It makes no assumption about which buffer comes first, so earlier calls
    // elsewhere do no harm.
    for (int i = 0; i < 17; i++)
        texts.push_back(OSYS::ResourceText(1));
    std::set<const char *> distinct(texts.begin(), texts.begin() + 16);
    EXPECT_EQ(16u, distinct.size());
    // The 17th call gets the first buffer again. A caller may therefore hold a returned text
    // across 15 further calls; the 16th overwrites it.
    EXPECT_EQ(texts[0], texts[16]);
    STRING expected;
    OSYS::GetStringFromResource(expected, 1);
    for (const char *t : texts)
        EXPECT_EQ(Text(expected), std::string(t));
}

// ---- file names: name forms ----------------------------------------------------------------------

TEST(FileNames, ReplaceInvalidChars) {
    struct CASE {
        const char *Path;
        int Keep;
        char With;
        const char *Expected;
        int Result;
    };
    // Keep leaves folder separators in place; without it they are replaced too. The colon goes in
    // both modes, even in second place where a drive letter would have it, so a full path loses
    // its drive form. The result is a flag, not a count: six characters replaced in the third row
    // still give 1. Turning "/" into "\\" is no replacement and gives 0.
    const CASE cases[] = {
        {"a:b\\c", 1, '_', "a_b\\c", 1},
        {"a:b\\c", 0, '_', "a_b_c", 1},
        {"x*y?z\"<>|", 1, '-', "x-y-z----", 1},
        {"plain name.txt", 0, '_', "plain name.txt", 0},
        {"dir/sub\\f", 1, '_', "dir\\sub\\f", 0},
        {"dir/sub\\f", 0, '#', "dir#sub#f", 1},
    };
    for (const CASE &c : cases) {
        FILENAME f;
        f = c.Path;
        EXPECT_EQ(c.Result, f.ReplaceInvalidChars(c.Keep, c.With)) << c.Path;
        EXPECT_EQ(c.Expected, std::string(f.Text())) << c.Path;
    }
}

TEST(FileNames, MakeRelative) {
    struct CASE {
        const char *Path, *Base, *Expected;
        int Result;
    };
    // Letter case and a closing backslash on the base don't matter, but the base must end at a
    // folder boundary: "C:\\Data" is no parent of "C:\\Database". A path equal to its base has
    // nothing left to be relative, so it counts as no match. Whenever the result is 0 the name
    // stays as it was.
    const CASE cases[] = {
        {"C:\\Data\\Sub\\f.txt", "c:\\data", "Sub\\f.txt", 1},
        {"C:\\Data\\Sub\\f.txt", "C:\\Data\\", "Sub\\f.txt", 1},
        {"C:\\Database\\f.txt", "C:\\Data", "C:\\Database\\f.txt", 0},
        {"C:\\Data", "C:\\Data", "C:\\Data", 0},
        {"D:\\Data\\f.txt", "C:\\Data", "D:\\Data\\f.txt", 0},
        {"C:\\Data\\f.txt", "", "C:\\Data\\f.txt", 0},
    };
    for (const CASE &c : cases) {
        FILENAME f, base;
        f = c.Path;
        base = c.Base;
        EXPECT_EQ(c.Result, f.MakeRelative(base)) << c.Path << " " << c.Base;
        EXPECT_EQ(c.Expected, std::string(f.Text())) << c.Path << " " << c.Base;
    }
}

namespace {
// A null value removes the variable. On Windows this changes the process environment but not the
// copy that the runtime's getenv reads, so a lookup through getenv would not see these values.
void SetEnv(const char *name, const char *value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value);
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}
} // namespace

TEST(FileNames, FromEnvironmentExpandsKnownNamesUpTo256Characters) {
    SetEnv("ONDEL_T66_DIR", "C:\\Some Folder");
    // Removed explicitly, in case the machine happens to define it; the unknown-name check below
    // depends on it.
    SetEnv("ONDEL_T66_NOPE", NULL);
    EXPECT_EQ("C:\\Some Folder\\file.txt", std::string(FILENAME::FromEnvironment("%ONDEL_T66_DIR%\\file.txt").Text()));
    EXPECT_EQ("%ONDEL_T66_NOPE%\\x", std::string(FILENAME::FromEnvironment("%ONDEL_T66_NOPE%\\x").Text()));
    // The expanded text goes through the usual name clean-up: slashes become backslashes and the
    // closing one is dropped.
    EXPECT_EQ("a\\C:\\Some Folder\\b", std::string(FILENAME::FromEnvironment("a/%ONDEL_T66_DIR%/b/").Text()));
    EXPECT_EQ("100%", std::string(FILENAME::FromEnvironment("100%").Text()));
    std::string longvalue(300, 'x');
    SetEnv("ONDEL_T66_LONG", longvalue.c_str());
    // The limit covers the whole result. The value alone fills the 256 characters, so the rest of
    // it and "\\tail" are cut off without an error.
    EXPECT_EQ(std::string(256, 'x'), std::string(FILENAME::FromEnvironment("%ONDEL_T66_LONG%\\tail").Text()));
    SetEnv("ONDEL_T66_DIR", NULL);
    SetEnv("ONDEL_T66_LONG", NULL);
}

namespace {
// Stands in for the system's folder lookup, so that the results don't depend on the user running
// the test. Types 6 and 14 share one folder, and a type not listed yields an empty text. The
// folders end in a backslash, yet a path without one must still match, as the second row of the
// test below shows.
void TestFolder(STRING &out, int type) {
    const char *value = "";
    switch (type) {
    case 5: value = "C:\\Users\\ann\\AppData\\Roaming\\"; break;
    case 6: case 14: value = "C:\\Users\\ann\\Documents\\"; break;
    case 7: value = "C:\\Users\\ann\\Pictures\\"; break;
    case 8: value = "C:\\Users\\ann\\Desktop\\"; break;
    case 12: value = "C:\\Users\\Public\\Documents\\"; break;
    case 13: value = "C:\\ProgramData\\"; break;
    }
    out = STRING(value);
}
void TestUser(STRING &out) { out = STRING("ann"); }
void TestComputer(STRING &out) { out = STRING("PC"); }
const SHELLSTRINGSOURCE kTestSource = {TestFolder, TestUser, TestComputer};
} // namespace

TEST(FileNames, AsShellStringsInBothForms) {
    // The source applies to FILENAME as a whole, so it has to be set before the first conversion
    // and taken out at the end. The loop uses EXPECT, not ASSERT, so that a failed row can't skip
    // that last step.
    FILENAME::ShellStringsUseSource(&kTestSource);
    struct CASE {
        const char *Path;
        int Unix;
        const char *Expected;
    };
    // A known folder wins over the user name: the Roaming path becomes %APPDATA%, not a path with
    // %USERNAME%. Both match whole path parts only, so "Documents2" and "anna" stay. The Unix form
    // writes the documents folder as "~", uses forward slashes and adds a closing one, except
    // after a bare "~".
    const CASE cases[] = {
        {"C:\\Users\\ann\\AppData\\Roaming\\Ondel\\x.cfg", 0, "%APPDATA%\\Ondel\\x.cfg"},
        {"c:\\users\\ann\\appdata\\roaming", 0, "%APPDATA%"},
        {"C:\\ProgramData\\Arvex", 0, "%ALLUSERAPPDATA%\\Arvex"},
        {"C:\\Users\\ann\\Documents\\Faxes", 1, "~/Faxes/"},
        {"C:\\Users\\ann\\Documents", 1, "~"},
        {"C:\\Users\\ann\\Documents\\Faxes", 0, "%USERHOME%\\Faxes"},
        {"C:\\Users\\ann\\Music\\a.wav", 0, "C:\\Users\\%USERNAME%\\Music\\a.wav"},
        {"C:\\Users\\ann\\Documents2\\x", 0, "C:\\Users\\%USERNAME%\\Documents2\\x"},
        {"C:\\Users\\anna\\x", 0, "C:\\Users\\anna\\x"},
        {"C:\\Users\\ann\\Desktop\\y", 1, "%USERDESKTOP%/y/"},
        {"D:\\Other", 1, "D:/Other/"},
        {"D:/Other/", 0, "D:\\Other"},
    };
    for (const CASE &c : cases) {
        FILENAME f;
        f = c.Path;
        EXPECT_EQ(c.Expected, Text(f.AsShellStrings(c.Unix))) << c.Path;
    }
    FILENAME::ShellStringsUseSource(NULL);
}

// ---- file names: status, times, listings, writing and moving --------------------------------------

namespace {
// Binary mode keeps the size on disk equal to the text's length, which the status test relies on,
// and opening with "w" clears old content. A failed ASSERT leaves only this helper; the calling
// test goes on.
void WriteFile(const std::string &path, const std::string &content) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f != NULL) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}
std::string ReadFile(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    // The marker tells a missing file from an empty one, which reads as "".
    if (!f)
        return "<none>";
    std::string s;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        s.append(buffer, n);
    fclose(f);
    return s;
}
void MakeFolder(const FILENAME &f) {
    // The result is ignored because the folder may exist from an earlier run. What counts is that
    // it is there afterwards.
    f.MakeDirectory();
    ASSERT_TRUE(f.IsDirectory()) << f.Text();
}
// The host's path for the runtime's fopen.
std::string Host(const FILENAME &f) {
    std::string s = f.Text();
#ifndef _WIN32
    for (char &c : s)
        if (c == '\\')
            c = '/';
#endif
    return s;
}
} // namespace

TEST_F(ClockTest, StatusTimesAndChanges) {
    FILENAME f;
    f = "times.txt";
    f.Delete();
    // Besides checking the result for a missing file, this sets the state that the first
    // HasChanged below compares with.
    EXPECT_EQ(0, f.Stat());
    STRING text("untouched");
    EXPECT_EQ(0, f.GetModifiedTimeText(text));
    EXPECT_EQ("untouched", Text(text));
    EXPECT_EQ(0, f.SetTimes(Local(0, 0, 0, 0), Local(0, 0, 0, 0)));

    WriteFile(Host(f), "12345");
    // HasChanged also takes over the new status, so a second call without a change in between
    // gives 0. The pairs of calls in this test rest on that.
    EXPECT_EQ(1, f.HasChanged()) << "a file that appeared";
    EXPECT_EQ(1, f.Status.Valid);
    EXPECT_EQ(5u, f.Status.Size);
    EXPECT_EQ(0, f.HasChanged());

    // The size stays at 5 here, so the change has to be noticed by the time alone. The second
    // argument is the modified time, as the check of Status.Modified shows.
    ASSERT_EQ(1, f.SetTimes(Local(-2, 6, 0, 0), Local(-1, 22, 33, 44)));
    EXPECT_EQ(1, f.HasChanged());
    EXPECT_EQ(Local(-1, 22, 33, 44), f.Status.Modified);
    EXPECT_EQ(0, f.HasChanged());
    ASSERT_EQ(1, f.GetModifiedTimeText(text));
    EXPECT_EQ("2026-03-09 22:33:44", Text(text)); // local time
    OSYSDATETIME r;
    ASSERT_EQ(1, f.GetModifiedTime(&r));
    EXPECT_EQ(2026, r.Year);
    EXPECT_EQ(9, r.Day);
    EXPECT_EQ(22, r.Hour);

    // DayOfWeek still holds the value for March 9, which does not fit January 1, 2011. The date
    // written must come from year, month and day.
    OSYSDATETIME newtime = r;
    newtime.Year = 2011;
    newtime.Month = 1;
    newtime.Day = 1;
    newtime.Hour = 0;
    newtime.Minute = 0;
    newtime.Second = 2;
    ASSERT_EQ(1, f.SetModifiedTime(newtime));
    ASSERT_EQ(1, f.GetModifiedTimeText(text));
    EXPECT_EQ("2011-01-01 00:00:02", Text(text));
    EXPECT_EQ(1, f.HasChanged());

    f.Delete();
    EXPECT_EQ(1, f.HasChanged()) << "a file that vanished";
    EXPECT_EQ(0, f.Status.Valid);
}

TEST_F(ClockTest, DirectoryListingGivesEntriesTimesAndErrno) {
    FILENAME folder;
    folder = "listing";
    MakeFolder(folder);
    FILENAME a(folder, "a.txt"), sub(folder, "sub");
    WriteFile(Host(a), "a");
    MakeFolder(sub);
    ASSERT_EQ(1, a.SetTimes(Local(-5, 1, 2, 3), Local(-5, 1, 2, 3)));

    // A value no call here should produce, so the 0 afterwards proves that a successful open
    // clears errno.
    errno = 99;
    FILENAMEDIR *dir = FILENAME::OpenDirectory(folder);
    ASSERT_TRUE(dir != NULL);
    EXPECT_EQ(0, errno);
    // A set, because the order of the entries is not fixed. The names are the same in each run, so
    // a folder left from before still gives this exact set.
    std::set<std::string> names;
    FILENAMEDIRENTRY *e;
    while ((e = FILENAME::ReadDirectory(dir)) != NULL) {
        names.insert(e->Name);
        if (std::string(e->Name) == "a.txt") {
            EXPECT_EQ(Local(-5, 1, 2, 3), e->Modified);
            EXPECT_EQ(0u, e->Attributes & FILENAME_ATTR_DIRECTORY);
        }
        if (std::string(e->Name) == "sub") {
            EXPECT_NE(0u, e->Attributes & FILENAME_ATTR_DIRECTORY);
        }
        // Spoiled after each entry, so that only the last read, the one returning NULL, can bring
        // it back to 0. That is how a caller tells the end of the listing from an error.
        errno = 99;
    }
    EXPECT_EQ(0, errno) << "the normal end";
    EXPECT_EQ(std::set<std::string>({".", "..", "a.txt", "sub"}), names);
    EXPECT_EQ(1, FILENAME::CloseDirectory(dir));

    // An empty folder still lists itself and its parent.
    dir = FILENAME::OpenDirectory(sub);
    ASSERT_TRUE(dir != NULL);
    int count = 0;
    while (FILENAME::ReadDirectory(dir))
        count++;
    EXPECT_EQ(2, count);
    FILENAME::CloseDirectory(dir);

    struct CASE {
        const char *Path;
        int Errno;
    };
    // 2 is ENOENT and 20 is ENOTDIR. Opening a file as a folder is thus told apart from a missing
    // path, and an empty name counts as missing.
    const CASE errors[] = {{"listing\\missing", 2}, {"no-such-folder\\x", 2}, {"listing\\a.txt", 20}, {"", 2}};
    for (const CASE &c : errors) {
        FILENAME p;
        p = c.Path;
        // Cleared for each row; otherwise the 2 left by the row before could make the next one
        // pass.
        errno = 0;
        EXPECT_TRUE(FILENAME::OpenDirectory(p) == NULL) << c.Path;
        EXPECT_EQ(c.Errno, errno) << c.Path;
    }
    EXPECT_EQ(0, FILENAME::CloseDirectory(NULL));
}

TEST(FileOps, IsWritableForFilesAndNewNames) {
    FILENAME folder;
    folder = "writable";
    MakeFolder(folder);
    FILENAME existing(folder, "here.txt"), fresh(folder, "new.txt"), nofolder(folder, "missing\\new.txt");
    WriteFile(Host(existing), "keep");
    EXPECT_EQ(1, existing.IsWritable());
    EXPECT_EQ("keep", ReadFile(Host(existing))) << "the test leaves the file as it was";
    EXPECT_EQ(1, fresh.IsWritable());
    EXPECT_FALSE(fresh.Exists()) << "the test leaves no file behind";
    EXPECT_EQ(0, nofolder.IsWritable());
    // The probe leaves the folder as it was.
    FILENAMEDIR *dir = FILENAME::OpenDirectory(folder);
    ASSERT_TRUE(dir != NULL);
    int count = 0;
    while (FILENAME::ReadDirectory(dir))
        count++;
    FILENAME::CloseDirectory(dir);
    // The three are ".", ".." and "here.txt". A probe file left behind under any name would raise
    // the count, which the check on new.txt alone would not notice.
    EXPECT_EQ(3, count);
}

TEST(FileOps, MoveToFolderWithAndWithoutReplace) {
    FILENAME from, to;
    from = "movefrom";
    to = "moveto";
    MakeFolder(from);
    MakeFolder(to);
    FILENAME src(from, "m.txt"), dest(to, "m.txt");
    // Both folders outlive the run. An old n.txt in the target would make the later move without
    // replace fail, so the names are cleared on both sides first.
    const char *leftovers[] = {"m.txt", "n.txt", "o.txt"};
    for (const char *name : leftovers) {
        FILENAME(from, name).Delete();
        FILENAME(to, name).Delete();
    }
    WriteFile(Host(src), "new content");
    WriteFile(Host(dest), "old");

    // Without replace an existing target stops the move, and both files must keep their content.
    EXPECT_EQ(0, src.MoveToFolder(to, 0));
    EXPECT_EQ("new content", ReadFile(Host(src)));
    EXPECT_EQ("old", ReadFile(Host(dest)));

    EXPECT_EQ(1, src.MoveToFolder(to, 1));
    // src goes on naming the old place after the move; if it followed the file, Exists would be
    // true here.
    EXPECT_FALSE(src.Exists());
    EXPECT_EQ("new content", ReadFile(Host(dest)));

    // Into a folder without such a file, replace or not.
    FILENAME other(from, "n.txt");
    WriteFile(Host(other), "n");
    EXPECT_EQ(1, other.MoveToFolder(to, 0));
    EXPECT_EQ("n", ReadFile(Host(FILENAME(to, "n.txt"))));
    // A missing folder: nothing moves.
    FILENAME third(from, "o.txt");
    WriteFile(Host(third), "o");
    FILENAME nowhere;
    nowhere = "no-such-folder";
    // Replace does not create the target folder. The move fails and the source must survive with
    // its content.
    EXPECT_EQ(0, third.MoveToFolder(nowhere, 1));
    EXPECT_EQ("o", ReadFile(Host(third)));
}
