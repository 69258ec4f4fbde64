// The rules of the other product's installer hooks without a system: which
// hook a run binds, the usage codes, "site.ini" byte for byte, the one
// "%s" of the take-over question, the two added steps in the step table,
// folder comparisons, the generation-5 file filter and the rewriting of
// an earlier installation's folder references.
#include <gtest/gtest.h>

#include <string>

#include "assertrecorder.h"
#include "setup/kubhooks.h"

namespace {

// Feeds literal inputs to the KUB functions and compares their results as numbers or as text, with
// no window, registry key or folder prepared. S copies a STRING by its stored length, reading a
// null buffer as empty, so text results can be compared with plain literals. The step-table test
// fills an array with Table, lets InsertSteps change it in place and reads it back as one line
// through Ids, so a wrong shift shows the whole table at once. Cases stand in local tables, and
// the streamed messages name the failing row.
std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, s.StrLen) : std::string(); }

// InsertSteps is checked by comparing the addresses of these two callbacks; the test does not call
// them. Their different results also keep a linker that merges identical functions from giving
// both one address.
int StepA(SETUPDIALOGBOX *, DATADIALOGPAGE *) { return 1; }
int StepB(SETUPDIALOGBOX *, DATADIALOGPAGE *) { return 2; }

// The two entries differ in title, dialog and callback. The table test reads 2922 back as IdTitle,
// KUB_IDD_USAGE as IdDialog and StepA as Callback, and so knows which entry landed in which slot.
const SETUPSTEP kUsage = {STEPKUBUSAGE, 2922, 2923, KUB_IDD_USAGE, 0, StepA, 0};
const SETUPSTEP kData = {STEPKUBDATAFOLDER, 2920, 2921, KUB_IDD_DATAFOLDER, 0, StepB, 0};

// ids of a table of n entries: the used ones, then zeros, the last STEPEND.
void Table(SETUPSTEP *steps, int n, std::initializer_list<int> used) {
    // The table is cleared whole before it is filled, because one array serves several cases in a
    // row and entries left from the case before would count as used.
    for (int i = 0; i < n; i++)
        steps[i] = SETUPSTEP{0, 0, 0, 0, 0, NULL, 0};
    int i = 0;
    // Title and dialog number follow from the id, so an entry that is moved only in part can be
    // noticed: id 6 carries title 2906 and dialog 2006.
    for (int id : used)
        steps[i++] = SETUPSTEP{id, 2900 + id, 0, 2000 + id, 0, NULL, 0};
    // The end overwrites whatever stands in the last entry, so a table of n entries has room for n
    // - 1 used ones: 14 of 15 here.
    steps[n - 1] = SETUPSTEP{STEPEND, 0, 0, 0, 0, NULL, 0};
}

std::string Ids(const SETUPSTEP *steps, int n) {
    // Free entries and the end are printed too, so something written behind the used part shows in
    // the comparison.
    std::string ids;
    for (int i = 0; i < n; i++)
        ids += (i ? " " : "") + std::to_string(steps[i].idstep);
    return ids;
}

} // namespace

TEST(KubSelection, InstallAndUninstall) {
    // Versions compare as decimal numbers, not part by part: 4.75 is below 4.8 and stays
    // generation 4, and 5.59 is below 5.6 and stays generation 5. The product name must match
    // whole, but in either case of letters. OwnHook turns an otherwise matching row into 0.
    struct CASE {
        const char *AppName, *Version;
        int OwnHook, Generation;
    } cases[] = {
        {"KUB", "4.75", 0, 4},
        {"KUB", "4.8", 0, 5},
        {"KUB", "5.59", 0, 5},
        {"KUB", "5.6", 0, 6},
        {"KUB", "6.42", 0, 6},
        {"KUB", "4.00", 0, 4},   // setup.cfg's stored default
        {"KUB", "abc", 0, 4},    // no number counts as 0
        {"KUB", "", 0, 4},
        {"KUB", "5.7beta", 0, 6},   // as much of a number as there is
        {"kub", "5.6", 0, 6},
        {"Kub", "4.8", 0, 5},
        {"KUB", "6.0", 1, 0},    // the hook library's own hook wins
        {"Ondel", "6.42", 0, 0},
        {"KUBX", "6.0", 0, 0},
        {NULL, "6.0", 0, 0},
    };
    // Streaming a null char pointer is undefined, so the row without a name prints "(null)"
    // instead.
    for (const CASE &c : cases)
        EXPECT_EQ(c.Generation, KUB::InstallGeneration(c.AppName, c.Version, c.OwnHook))
            << (c.AppName ? c.AppName : "(null)") << " " << c.Version << " own " << c.OwnHook;

    // The key must match as a whole: "KUB6 " with a trailing blank gives 0. So does "KUB4", since
    // that generation has no uninstall hook.
    struct KEY {
        const char *Key;
        int Generation;
    } keys[] = {{"KUB5", 5}, {"kub6", 6}, {"Kub6", 6}, {"KUB4", 0}, {"KUB", 0}, {"KUB6 ", 0}, {"Ondel", 0}, {"", 0},
                {NULL, 0}};
    for (const KEY &k : keys)
        EXPECT_EQ(k.Generation, KUB::UninstallGeneration(k.Key)) << (k.Key ? k.Key : "(null)");
}

TEST(KubUsage, CodesForEveryTypeAndChoice) {
    // In all these rows the last digit is the choice that was used, and the digits before it come
    // from the usage type. Type 4 with choice 2 gives "212" and "112"; with the unknown choice 7
    // it keeps its own 21 and 11 but takes choice 1.
    struct CASE {
        int Usage, Choice;
        const char *A, *B;
    } cases[] = {
        {1, 0, "120", "110"}, {1, 1, "121", "111"}, {1, 2, "122", "112"},
        {2, 1, "121", "111"}, {3, 2, "122", "112"},
        {4, 0, "210", "110"}, {4, 1, "211", "111"}, {4, 2, "212", "112"},
        {5, 0, "110", "110"}, {5, 1, "111", "111"}, {5, 2, "112", "112"},
        // Anything else: the fifth type's codes and the middle choice.
        {0, 2, "112", "112"}, {9, 1, "111", "111"}, {1, -1, "121", "111"}, {4, 7, "211", "111"},
    };
    for (const CASE &c : cases) {
        KUB::CODES codes = KUB::UsageCodes(c.Usage, c.Choice);
        EXPECT_EQ(c.A, S(codes.A)) << c.Usage << "/" << c.Choice;
        EXPECT_EQ(c.B, S(codes.B)) << c.Usage << "/" << c.Choice;
    }
}

TEST(KubSiteIni, ByteForByte) {
    // Generation 6, the profile folder, usage type 4 with the third modules.
    KUB::CODES codes = KUB::UsageCodes(4, 2);
    // The variable in the folder is written as it stands, not expanded. The two codes are filled
    // up with five zeros and joined by a dot, so "212" and "112" become "21200000.11200000". The
    // last line ends without a line break.
    KUB::SITEINI six;
    six.UserFilesFolder = KUB::DataFolder(6, 1, STRING("C:\\Program Files\\KUB6"), STRING(""), 0);
    six.Profile = "4";
    six.CodeA = codes.A;
    six.CodeB = codes.B;
    EXPECT_EQ("UserFilesFolder=\"%USERPROFILE%\\KUB6 Files\"\n"
              "CreatedBySetup=yes\n"
              "SetupProfile=\"4\"\n"
              "SetupModules=\"21200000.11200000\"",
              S(KUB::SiteIniText(six)));

    // Generation 5, folder type 4 (all users): the shared line; the user
    // files in the install folder with its Script folder.
    KUB::SITEINI five;
    // DataFolder returns only the folder's text, so Shared has to be set separately; without it
    // the SharedSetup line would be left out.
    five.UserFilesFolder = KUB::DataFolder(5, 4, STRING("C:\\KUB"), STRING(""), 0);
    five.Shared = 1;
    five.Profile = "5";
    five.CodeA = "111";
    five.CodeB = "110";
    EXPECT_EQ("UserFilesFolder=\"%ALLUSERPROFILE%\"\n"
              "SharedSetup=yes\n"
              "CreatedBySetup=yes\n"
              "SetupProfile=\"5\"\n"
              "SetupModules=\"11100000.11000000\"",
              S(KUB::SiteIniText(five)));

    // A filled ScriptFolder adds its line directly below UserFilesFolder. The two structures above
    // leave it empty and get no such line.
    KUB::SITEINI script;
    script.UserFilesFolder = "D:\\KUB";
    script.ScriptFolder = "D:\\KUB\\Script";
    script.Profile = "1";
    // Only three characters of a code reach the file: "12%s" is cut to "12%" and then gets its
    // five zeros.
    script.CodeA = "12%s";   // a code is data, never a format
    script.CodeB = "111";
    EXPECT_EQ("UserFilesFolder=\"D:\\KUB\"\nScriptFolder=\"D:\\KUB\\Script\"\nCreatedBySetup=yes\n"
              "SetupProfile=\"1\"\nSetupModules=\"12%00000.11100000\"",
              S(KUB::SiteIniText(script)));

    // Unlike the long form, the short one closes its last line with a line break.
    EXPECT_EQ("UserFilesFolder=\"%KUB%\"\nSetupManaged=yes\n", S(KUB::ShortSiteIniText()));
}

TEST(KubQuestion, OneFolderForTheFirstPercentS) {
    // The text is searched for "%s" and nothing else, so "100% of" and "%d" pass through. The
    // folder is put in as plain characters and is not searched again: the "%s" inside "C:\50%s"
    // survives.
    struct CASE {
        const char *Text, *Folder, *Expected;
    } cases[] = {
        {"Take %s over?", "C:\\KUB4", "Take C:\\KUB4 over?"},
        {"100% of %s?", "C:\\KUB4", "100% of C:\\KUB4?"},
        {"%d files in %s, %s", "C:\\A", "%d files in C:\\A, %s"},
        {"In %s.", "C:\\50%s %d %n", "In C:\\50%s %d %n."},
        {"No folder here.", "C:\\A", "No folder here."},
        {"%s", "", ""},
        {"", "C:\\A", ""},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Expected, S(KUB::WithFolder(STRING(c.Text), c.Folder))) << c.Text;
}

TEST(KubSteps, InsertedBeforeTheAdvertisement) {
    // The installation's table: seven steps, seven free entries, the end.
    SETUPSTEP steps[SETUP_INSTALLSTEPS];
    Table(steps, SETUP_INSTALLSTEPS, {1, 2, 3, 4, 5, 6, 7});
    {
        // The recorder lives only inside this block, so its count covers this one call and it is
        // gone before the loop below makes its own.
        AssertRecorder none;
        // Step 6 is the place of insertion: steps 6 and 7 move from index 5 and 6 to 7 and 8, the
        // usage step takes 5 and the data folder step 6.
        EXPECT_EQ(1, KUB::InsertSteps(steps, SETUP_INSTALLSTEPS, kUsage, kData));
        EXPECT_EQ(0u, none.Count());
    }
    EXPECT_EQ("1 2 3 4 5 16 15 6 7 0 0 0 0 0 9", Ids(steps, SETUP_INSTALLSTEPS));
    EXPECT_EQ(2922, steps[5].IdTitle);
    EXPECT_EQ(KUB_IDD_USAGE, steps[5].IdDialog);
    EXPECT_EQ(StepA, steps[5].Callback);
    EXPECT_EQ(StepB, steps[6].Callback);
    EXPECT_EQ(2906, steps[7].IdTitle) << "the advertisement moved whole";
    EXPECT_EQ(2907, steps[8].IdTitle);

    // A NULL Condition leaves the text of the report unchecked, but one report is still required.
    // Where Inserted is 0 the table must come back unchanged. With one free entry neither step
    // goes in, as the two are added together or not at all.
    struct BAD {
        const char *What;
        std::initializer_list<int> Used;
        const char *Condition;
        int Inserted;
        const char *After;
    } bad[] = {
        // Every entry but the end used: nothing is written past the table.
        {"full", {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 17, 18, 19}, NULL, 0,
         "1 2 3 4 5 6 7 11 12 13 14 17 18 19 9"},
        {"one free entry", {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 17, 18}, NULL, 0,
         "1 2 3 4 5 6 7 11 12 13 14 17 18 0 9"},
        {"no advertisement", {1, 2, 3, 4, 5, 7}, NULL, 0, "1 2 3 4 5 7 0 0 0 0 0 0 0 0 9"},
        // Inserted, but the last used entry is not the finish.
        {"finish not last", {1, 2, 6, 7, 8}, "steps[idend+1].idstep==STEPFINISH", 1,
         "1 2 16 15 6 7 8 0 0 0 0 0 0 0 9"},
    };
    for (const BAD &b : bad) {
        Table(steps, SETUP_INSTALLSTEPS, b.Used);
        AssertRecorder recorder;
        EXPECT_EQ(b.Inserted, KUB::InsertSteps(steps, SETUP_INSTALLSTEPS, kUsage, kData)) << b.What;
        EXPECT_EQ(b.After, Ids(steps, SETUP_INSTALLSTEPS)) << b.What;
        // This stops the test when there is no report, because the next check reads element 0.
        ASSERT_EQ(1u, recorder.Count()) << b.What;
        if (b.Condition) {
            EXPECT_EQ(b.Condition, recorder.Reports()[0].Condition) << b.What;
        }
    }
}

TEST(KubFolders, Comparisons) {
    // Letter case, the kind of separator and trailing separators make no difference. An empty
    // folder matches nothing, not even another empty one. A "." or ".." part still counts as
    // inside for IsSameOrInside, which goes by the text, but IsStrictlyInside refuses it:
    // "C:\Old\..\Windows" begins like "C:\Old" and yet leads out of it.
    struct CASE {
        const char *Folder, *Base;
        int SameOrInside, Strictly, Same;
    } cases[] = {
        {"C:\\Old", "C:\\Old", 1, 0, 1},
        {"c:\\old\\", "C:\\OLD", 1, 0, 1},
        {"C:\\Old/", "C:\\Old\\\\", 1, 0, 1},
        {"C:\\Old\\Data", "C:\\Old", 1, 1, 0},
        {"C:/Old/Data", "C:\\Old\\", 1, 1, 0},
        {"C:\\Older", "C:\\Old", 0, 0, 0},
        {"C:\\Ol", "C:\\Old", 0, 0, 0},
        {"C:\\Old\\..\\Windows", "C:\\Old", 1, 0, 0},
        {"C:\\Old\\.\\x", "C:\\Old", 1, 0, 0},
        {"", "C:\\Old", 0, 0, 0},
        {"C:\\Old", "", 0, 0, 0},
        {"", "", 0, 0, 0},
    };
    for (const CASE &c : cases) {
        EXPECT_EQ(c.SameOrInside, KUB::IsSameOrInside(STRING(c.Folder), STRING(c.Base))) << c.Folder << " | " << c.Base;
        EXPECT_EQ(c.Strictly, KUB::IsStrictlyInside(STRING(c.Folder), STRING(c.Base))) << c.Folder << " | " << c.Base;
        EXPECT_EQ(c.Same, KUB::SameFolder(STRING(c.Folder), STRING(c.Base))) << c.Folder << " | " << c.Base;
    }
    // The key ends in exactly one backslash. With it "C:\Older\" no longer begins with "C:\Old\",
    // which a comparison without the separator would accept.
    EXPECT_EQ("C:\\Old\\", S(KUB::FolderKey(STRING("C:\\Old\\/\\"))));
    EXPECT_EQ("C:\\Old", S(KUB::TrimSeparators(STRING("C:\\Old/\\"))));
    EXPECT_EQ("", S(KUB::FolderKey(STRING("\\/"))));
}

TEST(KubMigration, FilterAndReferences) {
    // Only the ending decides, in either case of letters and with its dot: ".log" is skipped
    // although nothing stands before the dot, while "log" and "a.logs" are kept.
    struct SKIP {
        const char *Name;
        int Skipped;
    } skips[] = {{"C:\\a\\calls.log", 1}, {"X.LOG", 1}, {"k.Acc", 1}, {"a.khx", 1}, {"b.gid", 1}, {"help.HLP", 1},
                 {"default.cfg", 0}, {"log", 0}, {".log", 1}, {"a.logs", 0}, {"a.lo", 0}, {"", 0}, {NULL, 0}};
    for (const SKIP &s : skips)
        EXPECT_EQ(s.Skipped, KUB::SkippedFromV5(s.Name)) << (s.Name ? s.Name : "(null)");

    // A reference is replaced only directly behind the key text, and only if a separator, a quote
    // or the end of the text follows the folder. Every such place in the text is rewritten, letter
    // case is ignored, and the rest keeps its own separators. An empty old folder changes nothing.
    struct REF {
        const char *Text, *Key, *Old, *Expected;
    } refs[] = {
        {"Path=\"C:\\Kub\\Scripts\"\n", "Path=\"", "C:\\Kub", "Path=\"%KUBFILES%\\Scripts\"\n"},
        {"A=1\nPath=\"c:\\KUB\\x\"\nPath=\"C:\\Kub\"\n", "Path=\"", "C:\\Kub",
         "A=1\nPath=\"%KUBFILES%\\x\"\nPath=\"%KUBFILES%\"\n"},
        // Another folder that only begins with the same letters stays.
        {"Path=\"C:\\Kubex\\x\"", "Path=\"", "C:\\Kub", "Path=\"C:\\Kubex\\x\""},
        {"Path=\"C:\\Kub/x\" Path=\"C:\\Kub", "Path=\"", "C:\\Kub", "Path=\"%KUBFILES%/x\" Path=\"%KUBFILES%"},
        {"script=\"C:\\Kub\\a.ks\"", "script=\"", "C:\\Kub", "script=\"%KUBFILES%\\a.ks\""},
        {"Other=\"C:\\Kub\\a\"", "Path=\"", "C:\\Kub", "Other=\"C:\\Kub\\a\""},
        {"Path=\"C:\\Kub\\a\"", "Path=\"", "", "Path=\"C:\\Kub\\a\""},
        {"", "Path=\"", "C:\\Kub", ""},
    };
    for (const REF &r : refs)
        EXPECT_EQ(r.Expected, S(KUB::ReplaceFolderReference(STRING(r.Text), r.Key, STRING(r.Old)))) << r.Text;
}

TEST(KubDataFolder, ByTypeGenerationAndLanguage) {
    // The install folder carries a trailing backslash on purpose of the check: the results must
    // still have a single one before "Userfiles".
    STRING install("C:\\Program Files\\KUB\\"), custom("E:\\Mine");
    // The same type number means different folders in the two generations: 2 is the install folder
    // in generation 6 but %APPDATA% in generation 5, and the own folder is 4 in one and 5 in the
    // other. Type 0 falls back to the profile folder.
    struct CASE {
        int Generation, Type, German;
        const char *Expected;
    } cases[] = {
        {6, 1, 0, "%USERPROFILE%\\KUB6 Files"},
        {6, 1, 1, "%USERPROFILE%\\KUB6 Dateien"},
        {6, 2, 0, "C:\\Program Files\\KUB\\Userfiles"},
        {6, 2, 1, "C:\\Program Files\\KUB\\Benutzerdateien"},
        {6, 3, 0, "%ALLUSERPROFILE%\\KUB6"},
        {6, 4, 0, "E:\\Mine"},
        {6, 5, 0, "%APPDATA%\\KUB6"},
        {6, 0, 0, "%USERPROFILE%\\KUB6 Files"},
        {5, 1, 0, "%USERPROFILE%\\KUB Files"},
        {5, 1, 1, "%USERPROFILE%\\KUB Dateien"},
        {5, 2, 0, "%APPDATA%\\KUB"},
        {5, 3, 0, "C:\\Program Files\\KUB\\Userfiles"},
        {5, 4, 0, "%ALLUSERPROFILE%"},
        {5, 5, 0, "E:\\Mine"},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Expected, S(KUB::DataFolder(c.Generation, c.Type, install, custom, c.German)))
            << c.Generation << "/" << c.Type << "/" << c.German;
}
