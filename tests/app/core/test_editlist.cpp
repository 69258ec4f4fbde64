// The list editors' working copy and the address-book editor's rules, and
// what the Windows Address Book reader makes of property values: natively
// under the sanitizers and under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/core/appcore.h"
#include "app/core/callers.h"
#include "app/core/editlist.h"
#include "app/core/wabprops.h"
#include "assertrecorder.h"
#include "corefakes.h"

namespace fs = std::filesystem;

namespace {

// CompleteEntry runs first, so the three fields assigned after it hold the caller's values
// whatever it put there.
HASH Caller(const char *number, const char *name, const char *comment = "") {
    HASH h;
    CALLERS::CompleteEntry(h);
    h["Number"] = STRING(number);
    h["Name"] = STRING(name);
    h["Comment"] = STRING(comment);
    return h;
}

// Keeps the order of the list, so a comparison with a literal vector checks the sequence of the
// rows as well as their content.
std::vector<std::string> Numbers(const HASHLIST &list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetItemCount(); i++)
        out.push_back(Value(*list.GetItem(i), "Number"));
    return out;
}

// ---- the working copy -----------------------------------------------------------------------------------

TEST(EditListModel, RowHandlesComeFromOneCounterOfTheProcess) {
    CALLERS book;
    book.AddItem(Caller("030", "A"));
    book.AddItem(Caller("040", "B"));
    HASH config;
    EDITLISTMODEL first(book, config, "Caller");
    EDITLISTMODEL second(book, config, "Target");
    std::vector<int> all;
    // The handles are gathered in the order the models were built: both rows of first, then both
    // of second. Strictly rising values across that border show that the second model goes on
    // counting instead of starting over.
    for (EDITLISTMODEL *m : {&first, &second})
        for (int i = 0; i < m->GetCount(); i++)
            all.push_back(m->GetHandle(i));
    ASSERT_EQ(4u, all.size());
    for (size_t i = 0; i < all.size(); i++) {
        EXPECT_GE(all[i], EDITLIST_FIRSTHANDLE);
        if (i > 0) {
            EXPECT_GT(all[i], all[i - 1]) << "every row ever made has a handle of its own";
        }
    }
    EXPECT_EQ(1, first.IndexOf(first.GetHandle(1)));
    // A handle of another model must give -1 and not a row index, although both models hold copies
    // of the same two callers.
    EXPECT_EQ(-1, first.IndexOf(second.GetHandle(0)));
}

TEST(EditListModel, SortSettingsAreCreatedAtOnceAndKeptWhenPresent) {
    CALLERS book;
    HASH config;
    config["TargetLastSortColumn"] = STRING("2");
    config["TargetLastSortOrder"] = STRING("1");
    // The constructor itself writes the missing keys, under the prefix it is given. "Caller" has
    // no settings yet and gets "0" for both, while the "Target" keys set above survive as column 2
    // and order 1.
    EDITLISTMODEL callers(book, config, "Caller");
    EDITLISTMODEL targets(book, config, "Target");
    EXPECT_EQ("0", Value(config, "CallerLastSortColumn"));
    EXPECT_EQ("0", Value(config, "CallerLastSortOrder"));
    EXPECT_EQ(2, targets.SortColumn());
    EXPECT_EQ(1, targets.SortOrder());
}

TEST(EditListModel, ColumnClicksFlipTheSameColumnAndKeepTheOrderForAnother) {
    CALLERS book;
    HASH config;
    EDITLISTMODEL m(book, config, "Caller");
    // The model starts at column 0, order 0. The first click on 0 hits the current column and
    // flips the order to 1; the later click on 2 changes the column and keeps 1, and only the
    // second click on 2 flips it to 0. Column 3 then takes over that 0.
    struct {
        int Click;
        const char *Column, *Order;
    } const steps[] = {{0, "0", "1"}, {0, "0", "0"}, {0, "0", "1"}, {2, "2", "1"}, {2, "2", "0"}, {3, "3", "0"}};
    for (const auto &s : steps) {
        m.ColumnClicked(s.Click);
        EXPECT_EQ(s.Column, Value(config, "CallerLastSortColumn")) << "click " << s.Click;
        EXPECT_EQ(s.Order, Value(config, "CallerLastSortOrder")) << "click " << s.Click;
    }
}

TEST(EditListModel, NothingReachesTheListBeforeCommitThenTheCopyInItsOrder) {
    CALLERS book;
    book.AddItem(Caller("030", "A"));
    book.AddItem(Caller("040", "B"));
    book.AddItem(Caller("089", "C"));
    HASH config;
    {
        // Add, edit and delete, then Cancel: no commit.
        EDITLISTMODEL m(book, config, "Caller");
        // All three kinds of change go to the model alone. It leaves its scope without Commit, so
        // the book must still read 030, 040, 089 afterwards.
        m.Append(Caller("0171", "D"));
        (*m.RecordOf(m.GetHandle(0)))["Number"] = STRING("031");
        // Remove returns how many rows went: 1 for a known handle, 0 for a number that belongs to
        // no row.
        EXPECT_EQ(1, m.Remove(m.GetHandle(1)));
        EXPECT_EQ(0, m.Remove(12345));
    }
    EXPECT_EQ((std::vector<std::string>{"030", "040", "089"}), Numbers(book));
    EXPECT_EQ("0", Value(config, "CallerLastSortColumn")) << "the sort settings are written anyway";

    EDITLISTMODEL m(book, config, "Caller");
    m.Append(Caller("0171", "D"));
    (*m.RecordOf(m.GetHandle(0)))["Number"] = STRING("031");
    // The index is turned into a handle at the time of the call, so index 1 is the row 040. What
    // remains is the edited 031, then 089, then the appended 0171, and Commit must write them in
    // this order.
    m.Remove(m.GetHandle(1));
    m.Commit();
    EXPECT_EQ((std::vector<std::string>{"031", "089", "0171"}), Numbers(book));
}

// A ring on a device thread looks the caller up while the user's OK writes
// the address book back: the lookup waits for the whole new book and never
// finds the caller missing.
TEST(EditListModel, ALookupDuringCommitAlwaysFindsTheCaller) {
    fs::path work = fs::current_path() / "EditListModel.lookup";
    fs::remove_all(work);
    fs::create_directories(work);
    gFilesDir = STRING(work.string().c_str());
    APPCORE core(NULL, NULL, NULL);
    core.ProgramFolder = STRING(work.string().c_str());
    core.LoadSettings();
    // The filler numbers run from 03011000 to 03011059, so none of them equals the number looked
    // up. The known caller is added after them, as the 61st entry.
    for (int i = 0; i < 60; i++) {
        std::string number = "0301" + std::to_string(1000 + i);
        core.Callers.AddItem(Caller(number.c_str(), "Someone"));
    }
    core.Callers.AddItem(Caller("0309999", "Known"));
    HASH config;
    std::atomic<bool> stop(false);
    std::atomic<int> lookups(0), missing(0);
    std::thread ring([&] {
        while (!stop) {
            // A fresh HASH for each pass, so a name left from an earlier hit can't hide a failed
            // lookup.
            HASH found;
            if (!core.FindCaller(STRING("0309999"), 0, found))
                missing++;
            else if (Value(found, "Name") != "Known")
                missing++;
            lookups++;
        }
    });
    // Runs at least ten commits and goes on until the thread has done five lookups, since it may
    // start late. The break after 5000 rounds keeps the test from hanging if the thread gets no
    // time.
    for (int round = 0; round < 10 || lookups < 5; round++) {
        EDITLISTMODEL m(core.Callers, config, "Caller");
        m.Commit();
        if (round > 5000)
            break;
    }
    // The thread uses core and the counters by reference, so it has to be joined before they are
    // read for the result and before they go out of scope. Destroying a std::thread that is still
    // joinable would end the process.
    stop = true;
    ring.join();
    EXPECT_EQ(0, missing.load()) << "of " << lookups.load() << " lookups";
    // Still 61 after many commits: each one replaces the content of the book and does not add to
    // it.
    EXPECT_EQ(61, core.Callers.GetItemCount());
    // gFilesDir is global, so it is set back for the tests that run after this one.
    gFilesDir = STRING(".");
}

// ---- the address-book editor's rules --------------------------------------------------------------

TEST(CallerRules, NumbersKeepTheirDigitsAndALeadingPlus) {
    // A plus counts only as the very first character: " +49" loses it because a blank comes before
    // it, and "++49" keeps the first and drops the second. Text in angle brackets passes
    // unchanged, inner blank included.
    struct {
        const char *Typed, *Stored;
    } const cases[] = {
        {"+49 (30) 12-34", "+49301234"},
        {"0+1", "01"},
        {"<suppressed>", "<suppressed>"},
        {"<1 2>", "<1 2>"},
        {"030 / 12 34", "0301234"},
        {" +49", "49"},
        {"++49", "+49"},
        {"abc", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Stored, Str(CleanCallerNumber(STRING(c.Typed)))) << c.Typed;
}

TEST(CallerRules, TheFlagColumnByMode) {
    // One label for each flag, separated by bars, in the order in which the column shows them. A
    // client of 1 leaves out the announcement, even when it is the only flag set.
    const STRING texts("VIP|Blink|No popup|Sound|Reject|Announcement");
    struct {
        const char *Flags;   // key=value;...
        int Client;
        const char *Column;
    } const cases[] = {
        {"", 0, ""},
        {"Vip=1", 0, "VIP"},
        {"Vip=1;Blink=1;NoPopup=1;Sound=ring.wav;AutoReject=1;FonDoAnnouncement=1", 0,
         "VIP/Blink/No popup/Sound/Reject/Announcement"},
        {"Vip=1;FonDoAnnouncement=1", 1, "VIP"},
        {"FonDoAnnouncement=1", 1, ""},
        {"Sound=x.wav;AutoReject=1", 1, "Sound/Reject"},
        {"Vip=0;Blink=0;Sound=", 0, ""},
    };
    for (const auto &c : cases) {
        HASH entry = Caller("030", "Anna", "note");
        std::string flags = c.Flags;
        size_t at = 0;
        // Cuts the flags at semicolons and each pair at its equals sign. For "Vip=1;Blink=1" the
        // first end is 5, the pair is "Vip=1" and the next starts at 6. "Sound=" stores an empty
        // value, which must count as not set; an empty string skips the loop. Every pair in the
        // table needs its equals sign.
        while (at < flags.size()) {
            size_t end = flags.find(';', at);
            std::string pair = flags.substr(at, end == std::string::npos ? std::string::npos : end - at);
            size_t eq = pair.find('=');
            entry[pair.substr(0, eq).c_str()] = STRING(pair.substr(eq + 1).c_str());
            at = end == std::string::npos ? flags.size() : end + 1;
        }
        EXPECT_EQ(c.Column, Str(CallerFlagText(entry, texts, c.Client))) << c.Flags << " client " << c.Client;
        // An empty flag column keeps its tab, so the comment stays in the fourth column: "Anna",
        // "030", nothing, "note".
        EXPECT_EQ(std::string("Anna\t030\t") + c.Column + "\tnote", Str(CallerRowText(entry, texts, c.Client)));
    }
}

TEST(CallerRules, ColumnsCompareTheirKeysWithoutCase) {
    // The values are chosen so that a comparison by character code would give the opposite sign:
    // "B" (66) sorts before "a" (97), and "Z" (90) does too.
    HASH a = Caller("040", "anna", "Zeta"), b = Caller("030", "Bert", "alpha");
    int valid = 0;
    EXPECT_LT(CompareCallerEntries(a, b, 0, &valid), 0);
    EXPECT_EQ(1, valid);
    EXPECT_LT(CompareCallerEntries(a, b, 2, &valid), 0);
    EXPECT_GT(CompareCallerEntries(a, b, 1, &valid), 0);
    EXPECT_GT(CompareCallerEntries(a, b, 3, &valid), 0);
    EXPECT_EQ(0, CompareCallerEntries(a, Caller("1", "ANNA"), 0, &valid));
    // Column 4 is out of range. Only the valid flag tells this, so the returned value is not
    // looked at.
    CompareCallerEntries(a, b, 4, &valid);
    EXPECT_EQ(0, valid);
}

TEST(CallerRules, TheDialledNumberHasTheOutsideLineAndNoPlus) {
    // The outside line "0" comes first, then the plus turns into "00", then 4930123 follows. With
    // an empty outside line and no plus the number stays as it is.
    EXPECT_EQ("0004930123", Str(CallerDialNumber(STRING("0"), STRING("+4930123"))));
    EXPECT_EQ("030123", Str(CallerDialNumber(STRING(""), STRING("030123"))));
}

TEST(CallerRules, FieldsKeepEmptyOnes) {
    // Three separators make four fields: the doubled bar gives an empty one in the middle and the
    // last bar an empty one at the end.
    std::vector<STRING> f = SplitFields(STRING("a||b|"));
    ASSERT_EQ(4u, f.size());
    EXPECT_EQ("", Str(f[1]));
    EXPECT_EQ("b", Str(f[2]));
    EXPECT_EQ("", Str(f[3]));
}

// ---- property values of the Windows Address Book ---------------------------------------------------

TEST(WabProperties, TheTextOfEachType) {
    char home[] = "030 / 12-34";
    char one[] = "one", two[] = "two";
    // The NULL in the middle counts as an empty text. Each entry is followed by a line break, so
    // the result has an empty line between "one" and "two".
    char *values[] = {one, NULL, two};
    uint8_t bytes[] = {1, 2, 3};
    WABPROPVALUE p[8];
    memset(p, 0, sizeof(p));
    // The upper 16 bits of a tag name the property and the lower 16 its type. The type decides
    // which member of Value is read, so each element below must fill the member that fits its tag.
    p[0].ulPropTag = 0x3A09001E;   // HomePhone
    p[0].Value.lpszA = home;
    p[1].ulPropTag = 0x3A1C0003;   // CellPhone as a number
    p[1].Value.l = -42;
    p[2].ulPropTag = 0x3A250002;   // Fax as a 16-bit number
    p[2].Value.i = 7;
    p[3].ulPropTag = 0x3004101E;   // Comment, multi-valued
    p[3].Value.MVszA.cValues = 3;
    p[3].Value.MVszA.lppszA = values;
    p[4].ulPropTag = 0x3A080102;   // BusinessPhone, binary
    p[4].Value.bin.cb = 3;
    p[4].Value.bin.lpb = bytes;
    p[5].ulPropTag = 0x3A24000B;   // BusinessFax, boolean
    p[5].Value.b = 1;
    p[6].ulPropTag = 0x3A17000A;   // Title, an error value
    p[6].Value.l = (int32_t)0x8004010F;
    p[7].ulPropTag = 0x3003001E;   // HomeEmail without text
    p[7].Value.lpszA = NULL;
    struct {
        const char *Name, *Text;
    } const cases[] = {
        {"HomePhone", "030 / 12-34"}, {"CellPhone", "-42"}, {"Fax", "7"}, {"Comment", "one\r\n\r\ntwo\r\n"},
        {"BusinessPhone", "Binary data"}, {"BusinessFax", "1"}, {"Title", ""}, {"HomeEmail", ""},
        {"Surname", ""},  {"NoSuchName", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Text, Str(WabNamedText(p, 8, c.Name))) << c.Name;
    // A count of 3 without an array must give empty text and not be followed into the NULL
    // pointer.
    EXPECT_EQ("", Str(WabNamedText(NULL, 3, "HomePhone")));
    // The name maps to a tag of the string type 001E, yet the CellPhone stored above with type
    // 0003 is found by the same name: the search goes by the property part and leaves the type
    // aside.
    EXPECT_EQ(0x3A1C001Eu, WabPropertyTag("CellPhone"));
    EXPECT_EQ(0u, WabPropertyTag(NULL));
}

TEST(WabProperties, AContactKeepsItsNumbersWithoutBlanksSlashesDashesAndBrackets) {
    char home[] = "030 / 12-34", mobile[] = "(0171) 555", mail[] = "anna@example.org";
    WABPROPVALUE p[3];
    memset(p, 0, sizeof(p));
    p[0].ulPropTag = 0x3A09001E;
    p[0].Value.lpszA = home;
    p[1].ulPropTag = 0x3A1C001E;
    p[1].Value.lpszA = mobile;
    p[2].ulPropTag = 0x3003001E;
    p[2].Value.lpszA = mail;
    // The name comes from the argument, not from a property. The phone numbers lose their
    // separators while the mail address stays as it is, and numbers without a property, such as
    // the faxes, end up empty.
    WABITEM item = WabItemOf(STRING("Anna"), p, 3);
    EXPECT_EQ("Anna", Str(item.Name));
    EXPECT_EQ("anna@example.org", Str(item.Email));
    EXPECT_EQ("0301234", Str(item.HomePhone));
    EXPECT_EQ("0171555", Str(item.CellPhone));
    EXPECT_EQ("", Str(item.HomeFax));
    EXPECT_EQ("", Str(item.BusinessPhone));
    EXPECT_EQ("", Str(item.BusinessFax));
}

} // namespace
