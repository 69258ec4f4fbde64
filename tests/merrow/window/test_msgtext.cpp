// The logic behind the message boxes, the tip of the day and the file
// dialogs, without windows: the reflow of message texts, the tips file, the
// tip dialog's rules and the texts of the file dialogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assertrecorder.h"
#include "merrow/window/filetypes.h"
#include "merrow/window/msgtext.h"
#include "merrow/base/osys.h"

namespace {

// Runs the functions of msgtext.h and filetypes.h on tables of literals and compares the results
// as std::string. Small helpers make a STRING from the literal, call one function and convert the
// answer with Str, which copies StrLen bytes and so keeps zero bytes inside a text. A STRING
// without a buffer shows as "<no buffer>", which keeps it apart from an empty one. The Windows
// version and the clock are settings of OSYS that outlive a test, so the tests that replace them
// put the old value back.
std::string Str(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<no buffer>"; }

// With the defaults the result still depends on the version set in OSYS, so callers set a
// WINDOWSVERSION first.
std::string Format(const char *text, int column = 55, int force = 0) {
    STRING result;
    FormatMessageText(&result, STRING(text), column, force);
    return Str(result);
}

std::vector<std::string> Items(const STRINGARRAY &a) {
    std::vector<std::string> out;
    for (int i = 0; i < a.GetItemCount(); i++)
        out.push_back(Str(*a.GetItem(i)));
    return out;
}

std::vector<std::string> Tips(const std::string &file) {
    STRING text;
    // Made with an explicit length, so a zero byte in the file reaches ParseTips instead of ending
    // the text here.
    text.Make((int)file.size(), file.data());
    STRINGARRAY tips(64);
    int n = ParseTips(text, tips);
    // ParseTips returns the number of tips it added; that equals the item count only because the
    // array starts empty.
    EXPECT_EQ(n, tips.GetItemCount());
    return Items(tips);
}

// The system's version code for the scope.
class WINDOWSVERSION {
public:
    // SetWindowsVersion hands back the code it replaces; the destructor sets it again, so the
    // setting is restored even when a failed ASSERT leaves the test early.
    explicit WINDOWSVERSION(int code) : Saved(OSYS::SetWindowsVersion(code)) {}
    ~WINDOWSVERSION() { OSYS::SetWindowsVersion(Saved); }

private:
    int Saved;
};

const char kSentence[] = "The answering machine keeps every message that callers leave until you delete it, and it "
                         "can forward new ones to you by mail.";

} // namespace

TEST(FormatMessageText, JoinsKeepsAndDropsLineBreaks) {
    // Version 5 without force switches wrapping off, so the rows show the handling of line breaks
    // alone.
    WINDOWSVERSION vista(5);
    struct ROW {
        const char *Text, *Expected;
    } rows[] = {
        {"", ""},
        {"x", "x"},
        {"\n", "\r"},
        {"Two lines\nbecome one.", "Two lines become one."},
        {"CR LF\r\nand CR\ralike.", "CR LF and CR alike."},
        {"A paragraph.\n\nAnother one.", "A paragraph.\r\rAnother one."},
        {"After a blank \nno second blank.", "After a blank no second blank."},
        {"Before an indented line:\n  Filename: x\n\tFolder: y", "Before an indented line:\r  Filename: x\r\tFolder: y"},
        {"Last break stays\n", "Last break stays\r"},
        {"\nFirst break stays", "\rFirst break stays"},
        {"##NOWRAP##\r\nKept\nas\r\nit is.", "Kept\ras\rit is."},
        {"##nowrap##\nlower case\nmark", "lower case\rmark"},
        {"##NOWRAP## no break after the mark\nis no mark", "##NOWRAP## no break after the mark is no mark"},
        {"##NOWRAP##\n\n", "\r"},
    };
    // A single break between two lines of text becomes a blank, or vanishes if a blank is already
    // there. Breaks stay at the start and end of the text, around an empty line and before an
    // indented line. The mark counts only when its own line break follows, and it is removed
    // together with that break.
    for (const ROW &row : rows)
        EXPECT_EQ(row.Expected, Format(row.Text)) << "text: " << row.Text;

    STRING none;
    // Filled beforehand, so the check on Buffer proves that the old text is dropped and not just
    // left alone.
    STRING result("left over");
    EXPECT_EQ(&result, FormatMessageText(&result, none, 55, 0));
    EXPECT_EQ(nullptr, result.Buffer) << "no text gives no text";
}

TEST(FormatMessageText, WrapsWhenForcedOrBeforeVista) {
    const std::string wrapped = "The answering machine keeps every message that callers leave\runtil you delete it, "
                                "and it can forward new ones to you\rby mail.";
    const std::string joined = kSentence;
    struct ROW {
        int Version, Column, Force;
        std::string Expected;
    } rows[] = {
        {5, 55, 0, joined},   // Vista and later: the system wraps
        {6, 55, 0, joined},
        {5, 55, 1, wrapped},  // forced
        {4, 55, 0, wrapped},  // before Vista
        {3, 55, 0, wrapped},
        {0, 55, 0, wrapped},
        {3, -1, 0, joined},   // no column
        {3, -1, 1, joined},
    };
    for (const ROW &row : rows) {
        // Lives for one row only, so each row starts from the version that was set before the
        // loop.
        WINDOWSVERSION version(row.Version);
        // A blank becomes a break when it stands past the column. With 55, the blank after
        // "callers" is character 55 and stays; the next one, after "leave", is character 61 and
        // breaks. In the second line "you" ends at 55, so the blank at 56 breaks.
        EXPECT_EQ(row.Expected, Format(kSentence, row.Column, row.Force))
            << "version " << row.Version << " column " << row.Column << " force " << row.Force;
    }

    // Version 3 would wrap this sentence, so only the mark can be what keeps it in one piece.
    WINDOWSVERSION xp(3);
    EXPECT_EQ(std::string("Kept\r") + kSentence, Format((std::string("##NOWRAP##\nKept\n") + kSentence).c_str()))
        << "no wrapping in no-wrap mode";
    // After a wrapped blank the next character counts 1; a kept line break
    // counts itself, so the line after it wraps one character earlier.
    EXPECT_EQ("abcdef\rghijk\rlm", Format("abcdef ghijk lm", 5, 1));
    // The kept break counts 1 and "bcde" counts 2 to 5, so the blank is character 6 and breaks
    // after only four letters.
    EXPECT_EQ("a\r\rbcde\rfg", Format("a\n\nbcde fg", 5, 1));
    // Without a blank there is no place to break: a word longer than the column is not cut.
    EXPECT_EQ("a\r\rbcdef", Format("a\n\nbcdef", 5, 1));
    // A joined line break is a blank that can wrap.
    EXPECT_EQ("abcdef\rgh", Format("abcdef\ngh", 5, 1));
}

TEST(FormatMessageText, KeepsTheCodePage) {
    // The hex escape ends at the "r", which is no hex digit; a letter from a to f there would be
    // read as part of the character code.
    STRING text("\xe4rger\nund mehr", 1250);
    STRING result;
    FormatMessageText(&result, text, 55, 0);
    EXPECT_EQ(1250, result.CodePage);
    EXPECT_EQ("\xe4rger und mehr", Str(result));
}

TEST(ParseTips, SectionsHeadingsPlatformsAndParagraphs) {
    // A tip is heading, bar, text, and each joined line leaves one blank behind it, hence the
    // blank at the end. Keys and section names match in either case, and the platform value is
    // trimmed before it is compared.
    EXPECT_EQ((std::vector<std::string>{"Calls|Every call is listed. ", "Fax|Faxes arrive in the fax list. "}),
              Tips("[TIP]\ntitle=Calls\nEvery call\nis listed.\n"
                   "[TIP]\ntitle=Other system\nplatform=linux\nNot for us.\n"
                   "[tip]\nTitle=Fax\nPlatform= \tWindows \nFaxes arrive\nin the fax list.\n"))
        << "three sections, one for another system: two tips";

    // The two blank lines give two breaks of "\r\n\r\n" each; a line holding only blanks counts as
    // blank.
    EXPECT_EQ((std::vector<std::string>{"First line second line \r\n\r\n\r\n\r\nNew paragraph. "}),
              Tips("  [TIP]  \r\n\tFirst line  \n second line\n\n  \nNew paragraph.\n\n\n"))
        << "lines joined with blanks, each blank line a paragraph break, trailing breaks removed";

    EXPECT_EQ((std::vector<std::string>{"Before the first section. ", "Heading kept|Text of the next section. "}),
              Tips("Before the first section.\n[TIP]\ntitle=Heading kept\n[TIP]\nText of the next section.\n"))
        << "lines before the first [TIP] make a tip; a section without text leaves its heading to the next";

    // The mac platform set in the empty first section drops the second one and is then used up, so
    // "Kept." gets through.
    EXPECT_EQ((std::vector<std::string>{"Kept. "}),
              Tips("[TIP]\nplatform=mac\n[TIP]\nAlso for mac.\n[TIP]\nKept.\n[TIP]\n\n\n"))
        << "a platform without text carries on; blank lines alone are no tip";

    EXPECT_EQ((std::vector<std::string>{"Only text. "}), Tips("\n\n[TIP]\nOnly text.\n"))
        << "blank lines before the first section make no empty tip";

    // Only the first "=" ends the key, so the heading keeps its own.
    EXPECT_EQ((std::vector<std::string>{"Key= value|Text with | bar. "}),
              Tips("[TIP]\ntitle=Key= value\nText with | bar.\n"));
}

TEST(ParseTips, PlainListsAndOddFiles) {
    EXPECT_EQ((std::vector<std::string>{"One tip", "   ", "\tIndented tip\t", "Last tip"}),
              Tips("One tip\n\n   \n\tIndented tip\t\nLast tip"))
        << "a file without [TIP]: each non-empty line as it stands";
    EXPECT_TRUE(Tips("").empty());
    EXPECT_TRUE(Tips("\n\n\n").empty());
    // The length 28 is needed because a constructor without it would stop at the zero. No blank
    // follows the tip, so the file was read as a plain list: the [TIP] behind the zero was not
    // seen.
    EXPECT_EQ((std::vector<std::string>{"Before the zero"}), Tips(std::string("Before the zero\0[TIP]\nafter", 28)))
        << "a zero byte ends the text";

    STRINGARRAY tips;
    STRING none;
    EXPECT_EQ(0, ParseTips(none, tips));
    tips.AddItem(STRING("kept"));
    // The result counts the new tips only: 1, although the array now holds 2.
    EXPECT_EQ(1, ParseTips(STRING("added"), tips)) << "tips are appended";
    EXPECT_EQ((std::vector<std::string>{"kept", "added"}), Items(tips));
}

TEST(TipOfDay, StylesDecideFromTheLastDay) {
    const long long today = 20000;
    struct ROW {
        int Style;
        long long Last;
        int Due;
    } rows[] = {
        {TIPOFDAY_EVERYSTART, today, 1},
        {TIPOFDAY_DAILY, today, 0},     {TIPOFDAY_DAILY, today - 1, 1},
        {TIPOFDAY_EVERYOTHER, today - 1, 0}, {TIPOFDAY_EVERYOTHER, today - 2, 1},
        {TIPOFDAY_WEEKLY, today - 6, 0}, {TIPOFDAY_WEEKLY, today - 7, 1},
        {TIPOFDAY_DAILY, 0, 1},
        {TIPOFDAY_DAILY, today + 3, 0},   // a clock set back
        {0, 0, 0}, {5, 0, 0}, {-1, 0, 0}, // never
        {TIPOFDAY_WEEKLY, -9223372036854775807LL, 1},
        {TIPOFDAY_WEEKLY, 9223372036854775807LL, 0},
    };
    // A tip is due once 1, 2 or 7 days have passed. The extreme last days guard the arithmetic:
    // 20000 minus -9223372036854775807 does not fit into a long long.
    for (const ROW &row : rows)
        EXPECT_EQ(row.Due, TipOfDayDue(row.Style, row.Last, today)) << "style " << row.Style << " last " << row.Last;
}

TEST(TipOfDay, TodayIsWholeDaysOfTheClock) {
    // Static, because a lambda can become a plain function pointer only if it captures nothing.
    static long long now;
    static const OSYSCLOCK clock = {[]() { return now; }, NULL, NULL, NULL, NULL};
    const OSYSCLOCK *saved = OSYS::SetClock(&clock);
    // The last second of day 20000; the next check is one second later, so rounding up or to the
    // nearest day would show.
    now = 20000LL * 86400 + 86399;
    EXPECT_EQ(20000, TipOfDayToday());
    now = 20001LL * 86400;
    EXPECT_EQ(20001, TipOfDayToday());
    OSYS::SetClock(saved);
}

TEST(TipOfDay, TakesTheNextTipAndWraps) {
    STRINGARRAY tips;
    for (const char *t : {"  first\t", "second", "third"})
        tips.AddItem(STRING(t));
    STRING tip;
    int index = 1;
    std::vector<std::string> taken;
    // The index names the tip to take next, counted from 0. Starting at 1 it takes tips 1, 2, 0
    // and 1 and ends at 2. The text comes back trimmed, so "  first\t" gives "first".
    for (int i = 0; i < 4 && TakeNextTip(tips, &index, 0, &tip); i++)
        taken.push_back(Str(tip));
    EXPECT_EQ((std::vector<std::string>{"second", "third", "first", "second"}), taken) << "wraps to the first";
    EXPECT_EQ(2, index);

    // 3 is just past the end, the value nearest to a valid index; 99 and -5 stand for a stored
    // index that no longer fits the list.
    for (int start : {3, 99, -5}) {
        index = start;
        ASSERT_EQ(1, TakeNextTip(tips, &index, 0, &tip)) << start;
        EXPECT_EQ("first", Str(tip)) << "index " << start << " starts again at 0";
        EXPECT_EQ(1, index);
    }
}

TEST(TipOfDay, BlankTipsEndTheShowingUnlessForced) {
    STRINGARRAY tips;
    for (const char *t : {"one", " \t ", "three"})
        tips.AddItem(STRING(t));
    STRING tip;
    int index = 1;
    EXPECT_EQ(0, TakeNextTip(tips, &index, 0, &tip)) << "a blank tip ends the showing";
    EXPECT_EQ(2, index) << "and is passed";
    index = 1;
    ASSERT_EQ(1, TakeNextTip(tips, &index, 1, &tip));
    EXPECT_EQ("three", Str(tip)) << "forced: the next tip follows";

    // Forced over a list of blank tips: one round, then no tip.
    STRINGARRAY blank;
    for (const char *t : {" ", "\t", "   "})
        blank.AddItem(STRING(t));
    // Starting at 2 in a list of three, a full round visits 2, 0 and 1 and comes back to 2.
    index = 2;
    EXPECT_EQ(0, TakeNextTip(blank, &index, 1, &tip));
    EXPECT_EQ(2, index) << "after one full round";

    STRINGARRAY empty;
    index = 0;
    EXPECT_EQ(0, TakeNextTip(empty, &index, 1, &tip));
}

TEST(TipOfDay, SplitsHeadingAndText) {
    struct ROW {
        const char *Tip, *Heading, *Text;
        int Split;
    } rows[] = {
        {"Heading|The text", "Heading", "The text", 1},
        {"Heading|Text up to|the next bar", "Heading", "Text up to", 1},
        {"|No heading", "", "No heading", 1},
        {"Heading only|", "Heading only", "", 1},
        {"Just the text", "default", "Just the text", 0},
    };
    for (const ROW &row : rows) {
        // The preset heading shows the difference between the cases: without a bar it stays
        // "default", with a bar in front it is overwritten by an empty text.
        STRING heading("default"), text;
        EXPECT_EQ(row.Split, SplitTip(STRING(row.Tip), &heading, &text)) << row.Tip;
        EXPECT_EQ(row.Heading, Str(heading)) << row.Tip;
        EXPECT_EQ(row.Text, Str(text)) << row.Tip;
    }
}

// ---- file dialogs' texts -----------------------------------------------------------------

namespace {

std::string Filter(const char *types, int german = 0, std::string *ext = nullptr) {
    // Both start with old text, so a result that BuildFileFilter leaves untouched shows up as
    // "old".
    STRING filter("old"), defext("old");
    BuildFileFilter(types, german, &filter, &defext);
    if (ext)
        *ext = Str(defext);
    return Str(filter);
}

} // namespace

TEST(FileTypes, FilterFromTheTypes) {
    using namespace std::string_literals;
    std::string ext;
    // The s suffix keeps the zero bytes in the expected text. Each entry is a description and a
    // pattern, both ended by a zero, and one more zero ends the list, as the Windows file dialogs
    // expect it.
    EXPECT_EQ("All Files (*.*)\0*.*\0\0"s, Filter(NULL, 0, &ext));
    EXPECT_EQ("", ext);
    EXPECT_EQ("Alle Dateien (*.*)\0*.*\0\0"s, Filter(NULL, 1));
    EXPECT_EQ("Text files (*.txt)\0*.txt\0All Files (*.*)\0*.*\0\0"s, Filter(".txt\nText files|*.txt", 0, &ext));
    EXPECT_EQ("txt", ext) << "the first line names the default extension";
    EXPECT_EQ("Sounds (*.wav;*.au)\0*.wav;*.au\0Anything (*.*)\0*.*\0\0"s, Filter("Sounds|*.wav;*.au\nAnything|*.*"))
        << "no second all-files entry";
    EXPECT_EQ("Faxes (*.sff)\0*.sff\0All Files (*.*)\0*.*\0\0"s, Filter("Faxes|*.sff\n.txt\n|*.wav\nno bar"))
        << "a dot line after the first, an empty description and a line without a bar are no type";
    EXPECT_EQ("All Files (*.*)\0*.*\0\0"s, Filter("", 0, &ext));
    EXPECT_EQ("All Files (*.*)\0*.*\0\0"s, Filter(".", 0, &ext));
    EXPECT_EQ("", ext);
}

TEST(FileTypes, ALongFilterIsWhole) {
    std::string types, expected;
    for (int i = 0; i < 150; i++) {
        std::string n = std::to_string(i);
        types += "Type number " + n + "|*.t" + n + "\n";
        expected += "Type number " + n + " (*.t" + n + ")" + std::string(1, '\0') + "*.t" + n + std::string(1, '\0');
    }
    // 21 bytes: 15 for the description, 3 for the pattern and three zeros.
    expected += std::string("All Files (*.*)\0*.*\0\0", 21);
    std::string filter = Filter(types.c_str());
    // The 150 entries and the closing one come to 4491 bytes, so a filter cut at 4096 would fail
    // here.
    EXPECT_GT(filter.size(), 4096u);
    EXPECT_EQ(expected, filter);
}

TEST(FileTypes, InitialPathSplit) {
    struct ROW {
        const char *Path;
        int IsFolder;
        const char *Folder, *Name;
    } rows[] = {
        {"C:\\Faxes\\page.sff", 0, "C:\\Faxes", "page.sff"},
        {"C:\\Faxes", 1, "C:\\Faxes", ""},
        {"C:\\Faxes\\", 0, "C:\\Faxes", ""},
        {"page.sff", 0, ".", "page.sff"},
        {"", 0, ".", ""},
        {NULL, 0, ".", ""},
        {"\\\\server\\share\\a.wav", 0, "\\\\server\\share", "a.wav"},
    };
    for (const ROW &row : rows) {
        STRING folder, name;
        // The split is at the last backslash, unless the path is said to be a folder, which is
        // then taken whole. A path without a folder part gives ".".
        SplitInitialPath(row.Path, row.IsFolder, &folder, &name);
        EXPECT_EQ(row.Folder, Str(folder)) << (row.Path ? row.Path : "NULL");
        EXPECT_EQ(row.Name, Str(name)) << (row.Path ? row.Path : "NULL");
    }
}

TEST(FileTypes, MultipleSelection) {
    struct ROW {
        std::string Buffer;
        std::vector<std::string> Paths;
        int Several;
    } rows[] = {
        {std::string("C:\\Faxes\0a.sff\0b.sff\0c.\0\0", 26), {"C:\\Faxes\\a.sff", "C:\\Faxes\\b.sff", "C:\\Faxes\\c"}, 1},
        {std::string("C:\\Faxes\\one.sff\0\0", 18), {"C:\\Faxes\\one.sff"}, 0},
        {std::string("C:\\Faxes\\one.\0\0", 15), {"C:\\Faxes\\one"}, 0},
        {std::string("C:\\\0a.txt\0b.txt\0\0", 17), {"C:\\a.txt", "C:\\b.txt"}, 1},
        {std::string("\0\0", 2), {}, 0},
        {std::string("C:\\x\0a", 6), {"C:\\x\\a"}, 1},   // no final zero bytes in the buffer
    };
    for (const ROW &row : rows) {
        STRINGARRAY paths;
        // Neither 0 nor 1, so the check below fails if the function does not set it.
        int several = -1;
        // Several names follow their folder, each ended by a zero; a single file comes as one full
        // path. The root "C:\\" gets no second backslash, and a dot at the end of a name is
        // dropped. In the last row only the passed size, 6, ends the name.
        EXPECT_EQ((int)row.Paths.size(), SplitMultiSelection(row.Buffer.data(), (int)row.Buffer.size(), paths, &several));
        EXPECT_EQ(row.Paths, Items(paths));
        EXPECT_EQ(row.Several, several);
    }
}
