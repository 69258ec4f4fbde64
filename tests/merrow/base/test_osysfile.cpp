// File names: normalising, joining, splitting, special names and shell-string
// expansion on a table filled from a test source; the file operations that
// also run natively (relative paths in the test's working folder).
#include <gtest/gtest.h>

#include <atomic>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"

namespace {

// ---- the test's shell-string source -------------------------------------------------

std::atomic<int> gFolderCalls{0};
// Milliseconds that each folder query takes, used to stretch the filling of the table. Both
// counters are atomic because several threads run through TestFolder in the concurrency test.
std::atomic<int> gFolderDelayMs{0};

// Answers the folder queries with fixed paths and counts them. The values end with a slash or
// backslash, so the tests also see how it is merged with the text that follows. A folder that is
// not known gives an empty text, and its placeholder must then stay unexpanded.
void TestFolder(STRING &out, int type) {
    gFolderCalls++;
    if (gFolderDelayMs.load())
        OSYS::Sleep(gFolderDelayMs.load());
    const char *v = "";
    switch (type) {
    case 6: case 14: v = "C:\\Users\\Tester\\Documents\\"; break;
    case 8: v = "C:\\Users\\Tester\\Desktop\\"; break;
    case 5: v = "C:/Users/Tester/AppData/Roaming/"; break; // trailing "/" as well
    case 13: v = "C:\\ProgramData\\"; break;
    case 12: v = "C:\\Users\\Public\\Documents\\"; break;
    default: v = ""; break; // 7, the pictures: not reported
    }
    out = STRING(v);
}
void TestUser(STRING &out) { out = STRING("tester"); }
void TestComputer(STRING &out) { out = STRING("PC7"); }

const SHELLSTRINGSOURCE kTestSource = {TestFolder, TestUser, TestComputer};

class FileNameTest : public ::testing::Test {
protected:
    // Installing the source must also make the table count as unfilled: tests expect the first use
    // to ask for the folders again, whatever ran before them. The counter and the delay start at 0
    // for the same reason.
    void SetUp() override {
        FILENAME::ShellStringsUseSource(&kTestSource);
        gFolderCalls = 0;
        gFolderDelayMs = 0;
    }
    // Takes the test source away again, so that later tests do not see its folders.
    void TearDown() override { FILENAME::ShellStringsUseSource(NULL); }
};

// Keeps a STRING without a buffer apart from an empty text, which a plain comparison with "" would
// not.
std::string Str(const STRING &s) { return s.Buffer ? std::string(s.Buffer) : std::string("<no buffer>"); }
std::string Str(const FILENAME &f) { return Str(f.Path); }

void SetEnv(const char *name, const char *value) {
#ifdef _WIN32
    // With _putenv, "NAME=" removes the variable, so on Windows NULL and an empty value have the
    // same effect.
    std::string s = std::string(name) + "=" + (value ? value : "");
    _putenv(s.c_str());
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// An unset variable gives an empty text. The tests that change TEMP rely on this: they save the
// value here and remove the variable again if the text was empty.
std::string GetEnvText(const char *name) {
    char buffer[1024];
    const char *v = OSYS::GetEnv(name, buffer, sizeof(buffer));
    return v ? std::string(v) : std::string();
}

// FILENAME holds its paths with backslashes on every system, so the expected path is converted as
// well.
std::string ProgramPath() {
    char buffer[1024];
    OSYS::GetProgramPath(buffer, sizeof(buffer));
    std::string s(buffer);
    for (char &c : s)
        if (c == '/')
            c = '\\';
    return s;
}

struct CASE {
    const char *In;
    const char *Out;
};

} // namespace

// ---- setters -------------------------------------------------------------------------

TEST_F(FileNameTest, SettersConvertSlashesAndDropTrailingBackslashes) {
    // All trailing backslashes go, even that of a root: "C:\" becomes "C:" and "\" becomes empty.
    // Doubled ones inside the path stay, so "a//b/" gives "a\\b" with both.
    const CASE cases[] = {
        {"C:/data/x.txt", "C:\\data\\x.txt"},
        {"C:\\data\\\\", "C:\\data"},
        {"C:\\", "C:"},
        {"\\", ""},
        {"/", ""},
        {"", ""},
        {"a//b/", "a\\\\b"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"relative/dir/file", "relative\\dir\\file"},
    };
    for (const CASE &c : cases) {
        EXPECT_EQ(c.Out, Str(FILENAME(c.In))) << "text constructor: " << c.In;
        EXPECT_EQ(c.Out, Str(FILENAME(STRING(c.In)))) << "STRING constructor: " << c.In;
        // Starts with a path, so that anything left over from it would show in the result.
        FILENAME set("x");
        set.Set(c.In);
        EXPECT_EQ(c.Out, Str(set)) << "Set: " << c.In;
        FILENAME assigned;
        assigned = c.In;
        EXPECT_EQ(c.Out, Str(assigned)) << "operator=: " << c.In;
        assigned = STRING(c.In);
        EXPECT_EQ(c.Out, Str(assigned)) << "operator=(STRING): " << c.In;
    }
}

TEST_F(FileNameTest, AssignmentTakesTheTextAsItStands) {
    // Assignment converts slashes but expands nothing. The constructor and Set do expand special
    // names and placeholders, so the two ways are not interchangeable.
    const CASE cases[] = {
        {"<temp>", "<temp>"},
        {"<self>", "<self>"},
        {"%APPDATA%/x/", "%APPDATA%\\x"},
        {"~/x", "~\\x"},
        {"C:\\Users\\%USERNAME%", "C:\\Users\\%USERNAME%"},
    };
    for (const CASE &c : cases) {
        FILENAME f;
        f = c.In;
        EXPECT_EQ(c.Out, Str(f)) << c.In;
    }
    FILENAME f("C:\\x");
    // Assigning NULL empties the path, whereas Set with NULL keeps it.
    f = (const char *)NULL;
    EXPECT_EQ("", Str(f));
    f = STRING(); // no buffer
    EXPECT_EQ("", Str(f));
}

TEST_F(FileNameTest, AssignmentFromFileNameNormalises) {
    FILENAME source;
    // Writing to Path directly goes past the normalising, which is how a name with "/" and a
    // trailing backslash gets in here. The assignment has to clean it up.
    source.Path = STRING("a/b\\"); // set behind the setters' back
    FILENAME target;
    target = source;
    EXPECT_EQ("a\\b", Str(target));
    target = target; // self-assignment keeps the path
    EXPECT_EQ("a\\b", Str(target));
}

TEST_F(FileNameTest, NullTextOnlyConvertsTheSlashesOfThePath) {
    FILENAME f("C:\\keep");
    f.Set((const char *)NULL);
    EXPECT_EQ("C:\\keep", Str(f));
    f.Path = STRING("a/b/");
    f.Set((const char *)NULL);
    // Only the slashes are converted; the trailing backslash stays, although Set with a text would
    // drop it.
    EXPECT_EQ("a\\b\\", Str(f));
    EXPECT_EQ("", Str(FILENAME((const char *)NULL)));
    // An empty name has a buffer with an empty text. Str would otherwise give "<no buffer>" here.
    EXPECT_EQ("", Str(FILENAME(STRING())));
    EXPECT_EQ("", Str(FILENAME()));
    EXPECT_STREQ("", FILENAME().Text());
}

TEST_F(FileNameTest, CopyIsByValue) {
    FILENAME a("C:\\one");
    FILENAME b(a);
    b = "C:\\two";
    EXPECT_EQ("C:\\one", Str(a));
    EXPECT_EQ("C:\\two", Str(b));
}

// ---- parts of a path ------------------------------------------------------------------

TEST_F(FileNameTest, IsAbsolute) {
    // Absolute means a leading slash of either kind, a leading "~" or a colon as the second
    // character. "ab:c" has its colon in third place and is relative, and a placeholder is
    // relative as long as it is not expanded.
    struct {
        const char *Path;
        int Absolute;
    } cases[] = {
        {"\\x", 1}, {"/x", 1}, {"C:x", 1}, {"C:", 1}, {"x:", 1}, {"~", 1},  {"~\\x", 1}, {"~x", 1},
        {"x", 0},   {".\\x", 0}, {"", 0}, {"ab:c", 0}, {"%NOSUCH%\\x", 0}, {"$(X)", 0},
    };
    for (const auto &c : cases) {
        FILENAME f;
        f.Path = STRING(c.Path); // as it stands, so "/" and "~" are seen unchanged
        EXPECT_EQ(c.Absolute, f.IsAbsolute()) << c.Path;
    }
}

TEST_F(FileNameTest, DirectoryAndFileNameParts) {
    // The cut is made at the last slash of either kind, or else after a drive colon or a leading
    // "~". The slashes at the cut belong to neither part, while colon and "~" stay with the
    // folder: "C:\\x" gives "C:" and "x", "~x" gives "~" and "x". Without a cut the folder is ".".
    struct {
        const char *Path;
        const char *Directory;
        const char *Name;
    } cases[] = {
        {"C:\\a\\b.txt", "C:\\a", "b.txt"},
        {"C:b.txt", "C:", "b.txt"},
        {"\\b.txt", "", "b.txt"},
        {"~x", "~", "x"},
        {"~", "~", ""},
        {"b.txt", ".", "b.txt"},
        {"", ".", ""},
        {"C:", "C:", ""},
        {"a\\b\\c", "a\\b", "c"},
        {"\\\\server\\share", "\\\\server", "share"},
        {"a\\\\b", "a", "b"},
        {"C:\\\\x", "C:", "x"},
        {"a/b", "a", "b"}, // a path set behind the setters' back
        {"x~y", ".", "x~y"},
        {"ab:c", ".", "ab:c"},
    };
    for (const auto &c : cases) {
        FILENAME f;
        f.Path = STRING(c.Path);
        EXPECT_EQ(c.Directory, Str(f.GetDirectory())) << c.Path;
        EXPECT_EQ(c.Name, Str(f.GetFileName())) << c.Path;
    }
}

// ---- join ---------------------------------------------------------------------------------

TEST_F(FileNameTest, JoinFolderAndName) {
    // Both parts are expanded before they are joined, and an absolute name then stands alone. So
    // "%APPDATA%\x" replaces "C:\data", but the unknown "%NOSUCH%\x" stays relative and is
    // appended. An empty folder counts as ".", and an empty name leaves just the folder.
    struct {
        const char *Dir;
        const char *Name;
        const char *Out;
    } cases[] = {
        {"", "x.txt", ".\\x.txt"},
        {NULL, "x.txt", ".\\x.txt"},
        {"C:\\data\\", "x.txt", "C:\\data\\x.txt"},
        {"C:\\data", "D:\\y.txt", "D:\\y.txt"},
        {"C:/data//", "sub/x.txt", "C:\\data\\sub\\x.txt"},
        {"C:\\data", "\\x", "\\x"},
        {"C:\\data", "C:y", "C:y"},
        {"C:\\data", "", "C:\\data"},
        {"C:\\data", NULL, "C:\\data"},
        {"C:\\", "x", "C:\\x"},
        {"C:", "x", "C:\\x"},
        {"\\\\srv\\share", "a.txt", "\\\\srv\\share\\a.txt"},
        {"C:\\data", "~\\n.txt", "C:\\Users\\Tester\\Documents\\n.txt"},
        {"C:\\data", "~/n.txt", "C:\\Users\\Tester\\Documents\\n.txt"},
        {"~", "n.txt", "C:\\Users\\Tester\\Documents\\n.txt"},
        {"%APPDATA%", "Voice/x.wav", "C:\\Users\\Tester\\AppData\\Roaming\\Voice\\x.wav"},
        {"$(USERDESKTOP)", "l.txt", "C:\\Users\\Tester\\Desktop\\l.txt"},
        {"C:\\data", "%APPDATA%\\x", "C:\\Users\\Tester\\AppData\\Roaming\\x"},
        {"C:\\Users\\%USERNAME%", "a", "C:\\Users\\tester\\a"},
        {"data", "%NOSUCH%\\x", "data\\%NOSUCH%\\x"},
    };
    for (const auto &c : cases) {
        FILENAME joined(c.Dir, c.Name);
        EXPECT_EQ(c.Out, Str(joined)) << (c.Dir ? c.Dir : "<NULL>") << " + " << (c.Name ? c.Name : "<NULL>");
    }
}

TEST_F(FileNameTest, JoinOverloadsAgree) {
    const char *dir = "C:/data/";
    const char *name = "sub/x.txt";
    const std::string want = "C:\\data\\sub\\x.txt";
    // These two are already normalised by the assignment, while the plain texts are not, so the
    // nine overloads get different input and still have to agree.
    FILENAME fdir;
    fdir = dir;
    FILENAME fname;
    fname = name;
    EXPECT_EQ(want, Str(FILENAME(dir, name)));
    EXPECT_EQ(want, Str(FILENAME(dir, STRING(name))));
    EXPECT_EQ(want, Str(FILENAME(dir, fname)));
    EXPECT_EQ(want, Str(FILENAME(STRING(dir), name)));
    EXPECT_EQ(want, Str(FILENAME(STRING(dir), STRING(name))));
    EXPECT_EQ(want, Str(FILENAME(STRING(dir), fname)));
    EXPECT_EQ(want, Str(FILENAME(fdir, name)));
    EXPECT_EQ(want, Str(FILENAME(fdir, STRING(name))));
    EXPECT_EQ(want, Str(FILENAME(fdir, fname)));
}

TEST_F(FileNameTest, JoinAppliesSpecialNamesToTheName) {
    // "<self>" is absolute, so it stands alone.
    EXPECT_EQ(ProgramPath(), Str(FILENAME("C:\\data", "<self>")));
}

// ---- special names ---------------------------------------------------------------------------

TEST_F(FileNameTest, SelfIsTheProgramFileInAnyCase) {
    const std::string program = ProgramPath();
    ASSERT_FALSE(program.empty());
    for (const char *text : {"<self>", "<SELF>", "<Self>"}) {
        EXPECT_EQ(program, Str(FILENAME(text))) << text;
        FILENAME set;
        set.Set(text);
        EXPECT_EQ(program, Str(set)) << text;
    }
    // Shows that the name leads to a real file and is not just equal to the expected text.
    EXPECT_EQ(1, FILENAME("<self>").IsFile());
    EXPECT_EQ("<self>x", Str(FILENAME("<self>x"))); // only the whole text is a special name
}

TEST_F(FileNameTest, TempNamesAreNewNamesInTheTempFolder) {
    // The environment is shared by the whole process, so the old value is put back at the end of
    // the test.
    const std::string saved = GetEnvText("TEMP");
    // The full name is needed because the folder of each temporary name is compared with this
    // text.
    FILENAME work = FILENAME(".").GetFullName();
    ASSERT_TRUE(work.NotEmpty());
    SetEnv("TEMP", work.Text());

    std::vector<std::string> seen;
    for (const char *text : {"<tmp>", "<temp>", "<TMP>", "<Temp>", "<tmp>"}) {
        FILENAME t(text);
        EXPECT_EQ(Str(work), Str(t.GetDirectory())) << text;
        EXPECT_FALSE(t.GetFileName().IsEmpty()) << text;
        EXPECT_EQ(0, t.Exists()) << text << ": the file is not created";
        // Each name is compared with all those before it. As no file is created, looking for a
        // free name on the disk would not be enough to keep them apart.
        for (const std::string &s : seen)
            EXPECT_NE(s, Str(t)) << "a fresh name on each construction";
        seen.push_back(Str(t));
    }
    SetEnv("TEMP", saved.empty() ? NULL : saved.c_str());
}

TEST_F(FileNameTest, TempNameWithoutTempFolderIsReportedAndEmpty) {
    const std::string saved = GetEnvText("TEMP");
    SetEnv("TEMP", NULL);
    {
        // The block ends the recording before TEMP is restored.
        AssertRecorder rec;
        FILENAME t("<tmp>");
        EXPECT_EQ(1u, rec.CountOf("fname"));
        // Checked after the count of the expected condition: together they show that this was the
        // only report. The ASSERT also guards the access to the first report below.
        ASSERT_EQ(1u, rec.Count());
        EXPECT_EQ("osysfile.cpp", rec.Reports()[0].File);
        EXPECT_EQ("", Str(t));
    }
    SetEnv("TEMP", saved.empty() ? NULL : saved.c_str());
}

// ---- shell strings ---------------------------------------------------------------------------

TEST_F(FileNameTest, ExpandShellStrings) {
    // The names are found in any case and in both forms, "%NAME%" and "$(NAME)". Folder
    // placeholders and "~\" work only at the start of the text, whereas the user and computer
    // names are replaced anywhere. Unknown, unfinished and empty-valued placeholders stay as they
    // are, but slashes are still converted and trailing ones dropped.
    const CASE cases[] = {
        {"%APPDATA%\\Voice\\x.wav", "C:\\Users\\Tester\\AppData\\Roaming\\Voice\\x.wav"},
        {"%appdata%/Voice", "C:\\Users\\Tester\\AppData\\Roaming\\Voice"},
        {"$(USERDESKTOP)\\list.txt", "C:\\Users\\Tester\\Desktop\\list.txt"},
        {"$(userdesktop)/list.txt", "C:\\Users\\Tester\\Desktop\\list.txt"},
        {"~\\notes.txt", "C:\\Users\\Tester\\Documents\\notes.txt"},
        {"~/notes.txt", "C:\\Users\\Tester\\Documents\\notes.txt"},
        {"~", "~"},
        {"~notes", "~notes"},
        {"C:\\%APPDATA%\\x", "C:\\%APPDATA%\\x"},
        {"C:\\Users\\%USERNAME%\\x", "C:\\Users\\tester\\x"},
        {"C:\\Users\\%username%\\x", "C:\\Users\\tester\\x"},
        {"\\\\%COMPUTERNAME%\\share\\%UserName%", "\\\\PC7\\share\\tester"},
        {"%USERHOME%", "C:\\Users\\Tester\\Documents"},
        {"%USERPROFILE%\\", "C:\\Users\\Tester\\Documents"},
        {"%USERDOCUMENTS%\\a", "C:\\Users\\Tester\\Documents\\a"},
        {"%ALLUSERAPPDATA%\\Arvex", "C:\\ProgramData\\Arvex"},
        {"$(ALLUSERAPPDATA)\\Arvex", "C:\\ProgramData\\Arvex"},
        {"%ALLUSERPROFILE%\\x", "C:\\Users\\Public\\Documents\\x"},
        {"%USERHOME%\\%USERNAME%.txt", "C:\\Users\\Tester\\Documents\\tester.txt"},
        {"%NOSUCH%\\x", "%NOSUCH%\\x"},
        {"%USERPICTURES%\\a.bmp", "%USERPICTURES%\\a.bmp"}, // not reported by the system
        {"$(USERPICTURES)\\a.bmp", "$(USERPICTURES)\\a.bmp"},
        {"%APPDATAX%\\y", "%APPDATAX%\\y"},
        {"$(APPDATA", "$(APPDATA"},
        {"$HOME/x", "$HOME\\x"},
        {"%APPDATA%\\\\\\", "C:\\Users\\Tester\\AppData\\Roaming"},
        {"plain/path/", "plain\\path"},
        {"", ""},
    };
    for (const CASE &c : cases) {
        STRING s(c.In);
        STRING &r = FILENAME::ExpandShellString(s);
        // The text is changed in place and the same object is returned, so the caller's STRING
        // does not keep its old content.
        EXPECT_EQ(&s, &r);
        EXPECT_EQ(c.Out, Str(s)) << "ExpandShellString: " << c.In;
        EXPECT_EQ(c.Out, Str(FILENAME(c.In))) << "FILENAME: " << c.In;
    }
    // A STRING without a buffer is left without one.
    STRING none;
    FILENAME::ExpandShellString(none);
    EXPECT_EQ(NULL, none.Buffer);
}

TEST_F(FileNameTest, TableIsFilledOnceInTheDefinedOrder) {
    // The call that fills the table returns 1, later ones 0. The fill asks for a folder once for
    // each of its eight names, which the count shows.
    EXPECT_EQ(1, FILENAME::ShellStringsInit());
    EXPECT_EQ(8, gFolderCalls.load());
    EXPECT_EQ(0, FILENAME::ShellStringsInit());
    EXPECT_EQ(8, gFolderCalls.load());

    // Longest value first, free entries last; equal lengths keep the order of definition.
    std::vector<std::string> names;
    // Larger than the length of any value here, so the first entry passes the comparison.
    int last = 1 << 30;
    int used = 0;
    for (int i = 0; i < FILENAME_SHELLSTRINGS; i++) {
        STRING name, value;
        // A free entry is skipped and does not end the loop. If a used one came after a gap, used
        // would lag behind i and the check below would fail.
        if (!FILENAME::ShellStringGet(i, name, value))
            continue;
        EXPECT_EQ(used, i) << "entries in use come first";
        used++;
        EXPECT_LE(value.StrLen, last) << Str(name);
        last = value.StrLen;
        names.push_back(Str(name));
    }
    // The lengths of the test values give this order: 32 for %APPDATA%, 26 for the next four, 24
    // for the desktop, 15 for "C:\ProgramData\" and 0 for the pictures. The empty value still
    // takes up an entry.
    const std::vector<std::string> want = {
        "%APPDATA%",        "%USERHOME%",   "%USERPROFILE%",    "%USERDOCUMENTS%",
        "%ALLUSERPROFILE%", "%USERDESKTOP%", "%ALLUSERAPPDATA%", "%USERPICTURES%",
    };
    EXPECT_EQ(want, names);
    STRING name, value;
    EXPECT_EQ(0, FILENAME::ShellStringGet(-1, name, value));
    EXPECT_EQ(0, FILENAME::ShellStringGet(FILENAME_SHELLSTRINGS, name, value));
}

TEST_F(FileNameTest, ShellStringSetFillsTheTableFirst) {
    // The call has to load the defaults before it stores its own entry. If it did not, a later
    // fill would have to merge with entries that are already there.
    EXPECT_EQ(1, FILENAME::ShellStringSet("%FAXDIR%", "D:\\Fax\\"));
    EXPECT_EQ(8, gFolderCalls.load());
    EXPECT_EQ(0, FILENAME::ShellStringsInit());
    EXPECT_EQ("D:\\Fax\\in", Str(FILENAME("%FAXDIR%\\in")));
    EXPECT_EQ("D:\\Fax\\in", Str(FILENAME("$(FAXDIR)/in")));
    EXPECT_EQ("C:\\ProgramData\\x", Str(FILENAME("%ALLUSERAPPDATA%\\x"))) << "the defaults are there";
}

TEST_F(FileNameTest, ShellStringSetRedefinesByExactName) {
    FILENAME::ShellStringSet("%APPDATA%", "D:\\Roam\\");
    EXPECT_EQ("D:\\Roam\\x", Str(FILENAME("%APPDATA%\\x")));
    EXPECT_EQ("D:\\Roam\\x", Str(FILENAME("$(APPDATA)\\x")));

    // Names are compared with their case when defined: another entry.
    FILENAME::ShellStringSet("%appdata%", "E:\\lower\\");
    // The lookup ignores case but the definition does not, so the table now has two entries that
    // Equals, which ignores case as well, both finds.
    int count = 0;
    for (int i = 0; i < FILENAME_SHELLSTRINGS; i++) {
        STRING name, value;
        if (FILENAME::ShellStringGet(i, name, value) && name.Equals("%APPDATA%"))
            count++;
    }
    EXPECT_EQ(2, count);
}

TEST_F(FileNameTest, LongerValuesAreTriedFirst) {
    // The longer value comes first, so a value that begins with another
    // placeholder is expanded again ...
    FILENAME::ShellStringSet("%OUTER%", "%INNER%\\sub\\long\\path\\x\\");
    FILENAME::ShellStringSet("%INNER%", "D:\\in\\");
    // The table is gone through once, from the longest value down. The value of %OUTER% has 24
    // characters and that of %INNER% 6, so %INNER% is tried after it has appeared in the text.
    EXPECT_EQ("D:\\in\\sub\\long\\path\\x\\f", Str(FILENAME("%OUTER%\\f")));
    // ... and not when that placeholder's value is the longer one.
    FILENAME::ShellStringSet("%SHORT%", "%LONGER%\\s\\");
    FILENAME::ShellStringSet("%LONGER%", "D:\\a\\very\\long\\folder\\");
    // Here the value of %LONGER% has 22 characters and that of %SHORT% 11. %LONGER% has had its
    // turn before %SHORT% brings it into the text, so it stays.
    EXPECT_EQ("%LONGER%\\s\\f", Str(FILENAME("%SHORT%\\f")));
}

TEST_F(FileNameTest, TableHoldsThirtyTwoEntries) {
    FILENAME::ShellStringsInit();
    // The eight defaults take the entries 0 to 7, so 24 new names from "%S08%" to "%S31%" fill the
    // table exactly.
    for (int i = 8; i < FILENAME_SHELLSTRINGS; i++) {
        char name[32], value[32];
        snprintf(name, sizeof(name), "%%S%02d%%", i);
        snprintf(value, sizeof(value), "D:\\s%02d\\", i);
        EXPECT_EQ(1, FILENAME::ShellStringSet(name, value));
    }
    EXPECT_EQ("D:\\s31\\x", Str(FILENAME("%S31%\\x")));
    // The return value is 1 here too, so it does not tell whether the entry was stored; only the
    // unexpanded name below does.
    EXPECT_EQ(1, FILENAME::ShellStringSet("%EXTRA%", "D:\\extra\\"));
    EXPECT_EQ("%EXTRA%\\x", Str(FILENAME("%EXTRA%\\x"))) << "no room: not stored";
    // Redefining still works when the table is full.
    FILENAME::ShellStringSet("%S20%", "D:\\again\\");
    EXPECT_EQ("D:\\again\\x", Str(FILENAME("$(S20)\\x")));
}

TEST_F(FileNameTest, ConcurrentFirstUseSeesTheWholeTable) {
    gFolderDelayMs = 10; // a slow system: the fill takes 80 ms
    const int kThreads = 8;
    std::atomic<int> filled{0};
    // Sized in advance so that each thread writes to its own two elements, without a lock and
    // without the vector moving.
    std::vector<std::string> results(kThreads * 2);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) {
        // i is captured by value, since the loop changes it while the threads run. Threads 0 to 2
        // start at once and the others after 15 to 35 ms, well within the 80 ms that the fill
        // takes.
        threads.emplace_back([&, i] {
            // Thread 0 starts the fill; the others come while it runs (and
            // some at the same moment as thread 0).
            if (i > 2)
                OSYS::Sleep(5 * i);
            if (i % 2)
                filled += FILENAME::ShellStringsInit();
            // The last placeholder with a value that the fill defines.
            results[i * 2] = Str(FILENAME("%ALLUSERPROFILE%\\x"));
            results[i * 2 + 1] = Str(FILENAME("~\\y"));
        });
    }
    for (std::thread &t : threads)
        t.join();
    // Only the odd threads call the fill directly. The sum is 1 if one of them did the work and 0
    // if an even thread did it through its first FILENAME.
    EXPECT_LE(filled.load(), 1);
    EXPECT_EQ(8, gFolderCalls.load()) << "filled once";
    // A thread that used the half-filled table would have its placeholder back unexpanded.
    for (int i = 0; i < kThreads; i++) {
        EXPECT_EQ("C:\\Users\\Public\\Documents\\x", results[i * 2]) << "thread " << i;
        EXPECT_EQ("C:\\Users\\Tester\\Documents\\y", results[i * 2 + 1]) << "thread " << i;
    }
}

// ---- file operations (also native) -------------------------------------------------------

namespace {

// Creates the file or empties an existing one, in binary mode so that the length on disk is that
// of content. An ASSERT in here ends only this function; the calling test goes on.
void WriteFile(const char *path, const std::string &content) {
    FILE *f = FILENAME::fsopen(path, "wb", FILENAME_SHARE_AUTO);
    ASSERT_NE(nullptr, f) << path;
    if (!content.empty()) {
        ASSERT_EQ(content.size(), fwrite(content.data(), 1, content.size(), f));
    }
    fclose(f);
}

// A file that cannot be opened gives a text of its own, so it is not confused with an empty file.
std::string ReadFile(const char *path) {
    FILE *f = FILENAME::fsopen(path, "rb", FILENAME_SHARE_AUTO);
    if (!f)
        return "<cannot open>";
    std::string s;
    char buffer[1024];
    size_t n;
    // Appending by count keeps zero bytes, which Pattern produces.
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        s.append(buffer, n);
    fclose(f);
    return s;
}

// Byte i is i * 7 + i / 251, cut to eight bits. The first term alone repeats every 256 bytes; the
// second shifts it, so byte 0 is 0, byte 256 is 1 and byte 4096 is 16. A block of 4096 bytes that
// is lost, doubled or swapped therefore changes the content.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i * 7 + i / 251);
    return s;
}

} // namespace

TEST_F(FileNameTest, ExistenceSizeAndKind) {
    WriteFile("exist.bin", "12345");
    FILENAME f("exist.bin");
    EXPECT_EQ(1, f.Exists());
    EXPECT_EQ(1, FileExists("exist.bin"));
    EXPECT_EQ(1, f.IsFile());
    EXPECT_EQ(0, f.IsDirectory());
    EXPECT_EQ(5u, f.GetSize());
    EXPECT_EQ(0u, f.GetAttributes() & FILENAME_ATTR_DIRECTORY);

    FILENAME missing("no-such-file.bin");
    EXPECT_EQ(0, missing.Exists());
    EXPECT_EQ(0, FileExists("no-such-file.bin"));
    EXPECT_EQ(0, missing.IsFile());
    EXPECT_EQ(0, missing.IsDirectory());
    // A missing file has a size value of its own, as 0 is the size of an empty file.
    EXPECT_EQ(FILENAME_NOSIZE, missing.GetSize());
    EXPECT_EQ(FILENAME_NOATTRIBUTES, missing.GetAttributes());
    EXPECT_EQ(0, missing.SetHidden(1));
    EXPECT_EQ(0, missing.Delete());

    EXPECT_EQ(1, f.Delete());
    EXPECT_EQ(0, f.Exists());
}

TEST_F(FileNameTest, FoldersOneLevelAtATime) {
    FILENAME dir("folder-a");
    dir.RemoveDirectory(); // left over from an earlier run
    ASSERT_EQ(1, dir.MakeDirectory());
    // 0 also stands for a folder that is already there, so a caller who only needs the folder has
    // to ask IsDirectory as well.
    EXPECT_EQ(0, dir.MakeDirectory()) << "exists already";
    EXPECT_EQ(1, dir.Exists());
    EXPECT_EQ(1, dir.IsDirectory());
    EXPECT_EQ(0, dir.IsFile());
    EXPECT_EQ(0, dir.Delete()) << "Delete takes files only";
    EXPECT_EQ(0, FILENAME("folder-b/sub").MakeDirectory()) << "parents are not made";

    // The file inside makes the first RemoveDirectory fail; it has to be deleted before the second
    // can succeed.
    FILENAME inner("folder-a", "inner.txt");
    WriteFile(inner.Text(), "x");
    EXPECT_EQ(0, dir.RemoveDirectory()) << "not empty";
    EXPECT_EQ(1, inner.Delete());
    EXPECT_EQ(1, dir.RemoveDirectory());
    EXPECT_EQ(0, dir.Exists());
    EXPECT_EQ(0, dir.RemoveDirectory());
}

TEST_F(FileNameTest, CopyContentOfEverySize) {
    // The sizes lie just below, on and above 4096 bytes, then at twice that, and 10000 is two such
    // blocks and 1808 bytes. Size 0 shows that copying an empty file still creates the
    // destination.
    for (size_t size : {(size_t)0, (size_t)1, (size_t)4095, (size_t)4096, (size_t)4097, (size_t)8192,
                        (size_t)10000}) {
        const std::string content = Pattern(size);
        WriteFile("copy-src.bin", content);
        // The copies are made without overwriting, so the destination of the previous round would
        // make the next one fail.
        FILENAME("copy-dst.bin").Delete();
        EXPECT_EQ(1, FILENAME("copy-src.bin").Copy("copy-dst.bin", 0)) << size;
        EXPECT_EQ(content, ReadFile("copy-dst.bin")) << size;
        EXPECT_EQ((unsigned long long)size, FILENAME("copy-dst.bin").GetSize());
    }
}

TEST_F(FileNameTest, CopyOverwriteRules) {
    WriteFile("ow-src.bin", "new content");
    WriteFile("ow-dst.bin", "old");
    EXPECT_EQ(0, FILENAME("ow-src.bin").Copy("ow-dst.bin", 0));
    EXPECT_EQ("old", ReadFile("ow-dst.bin"));
    EXPECT_EQ("new content", ReadFile("ow-src.bin"));

    EXPECT_EQ(1, FILENAME("ow-src.bin").Copy("ow-dst.bin", 1));
    EXPECT_EQ("new content", ReadFile("ow-dst.bin"));

    // A longer destination is emptied first.
    WriteFile("ow-dst.bin", "a much longer old content");
    EXPECT_EQ(1, FILENAME("ow-src.bin").Copy("ow-dst.bin", 1));
    EXPECT_EQ("new content", ReadFile("ow-dst.bin"));
}

TEST_F(FileNameTest, CopyWithoutSourceLeavesTheDestination) {
    FILENAME("gone.bin").Delete();
    WriteFile("kept.bin", "keep me");
    // Overwriting is allowed here, so a copy that opened the destination before it found the
    // source missing would already have emptied it.
    EXPECT_EQ(0, FILENAME("gone.bin").Copy("kept.bin", 1));
    EXPECT_EQ("keep me", ReadFile("kept.bin"));
    FILENAME("never.bin").Delete();
    EXPECT_EQ(0, FILENAME("gone.bin").Copy("never.bin", 1));
    EXPECT_EQ(0, FILENAME("never.bin").Exists());
}

TEST_F(FileNameTest, CopyOntoItselfIsRefused) {
    // The folder must exist, as the third spelling below goes through it and back with "..".
    FILENAME("self-dir").MakeDirectory();
    WriteFile("self.bin", "precious");
    // The three spellings differ as texts but name the same file, so comparing the names as given
    // would not be enough. Opening the destination for writing would empty the source. Overwriting
    // is allowed, so the refusal is not due to the file being there.
    for (const char *dest : {"self.bin", "./self.bin", "self-dir/../self.bin"}) {
        EXPECT_EQ(0, FILENAME("self.bin").Copy(dest, 1)) << dest;
        EXPECT_EQ("precious", ReadFile("self.bin")) << dest;
    }
    FILENAME full = FILENAME("self.bin").GetFullName();
    // The full name is tried on either side, as destination and as source.
    EXPECT_EQ(0, FILENAME("self.bin").Copy(full, 1));
    EXPECT_EQ(0, full.Copy("self.bin", 1));
    EXPECT_EQ("precious", ReadFile("self.bin"));
}

TEST_F(FileNameTest, MoveDeletesTheSourceOnlyAfterAGoodCopy) {
    // Moved: the destination holds the content, the source is gone.
    WriteFile("mv-src.bin", Pattern(5000));
    FILENAME("mv-dst.bin").Delete();
    EXPECT_EQ(1, FILENAME("mv-src.bin").Move("mv-dst.bin", 0));
    EXPECT_EQ(Pattern(5000), ReadFile("mv-dst.bin"));
    EXPECT_EQ(0, FILENAME("mv-src.bin").Exists());

    // Without overwrite an existing destination refuses the move: both stay.
    WriteFile("mv-src.bin", "new");
    WriteFile("mv-dst.bin", "old");
    // Both files stay as they were, which lets the same pair be used for the move with overwriting
    // below.
    EXPECT_EQ(0, FILENAME("mv-src.bin").Move("mv-dst.bin", 0));
    EXPECT_EQ("new", ReadFile("mv-src.bin"));
    EXPECT_EQ("old", ReadFile("mv-dst.bin"));
    EXPECT_EQ(1, FILENAME("mv-src.bin").Move("mv-dst.bin", 1));
    EXPECT_EQ("new", ReadFile("mv-dst.bin"));
    EXPECT_EQ(0, FILENAME("mv-src.bin").Exists());

    // No source: nothing is made, nothing is lost.
    EXPECT_EQ(0, FILENAME("mv-src.bin").Move("mv-dst.bin", 1));
    EXPECT_EQ("new", ReadFile("mv-dst.bin"));
    FILENAME("mv-none.bin").Delete();
    EXPECT_EQ(0, FILENAME("mv-src.bin").Move("mv-none.bin", 1));
    EXPECT_EQ(0, FILENAME("mv-none.bin").Exists());

    // Onto itself: refused, the file stays.
    WriteFile("mv-self.bin", "precious");
    // A move is a copy followed by deleting the source, so going on here would delete the only
    // file.
    EXPECT_EQ(0, FILENAME("mv-self.bin").Move("./mv-self.bin", 1));
    EXPECT_EQ("precious", ReadFile("mv-self.bin"));

    // Into a folder that does not exist: the source stays.
    EXPECT_EQ(0, FILENAME("mv-self.bin").Move("mv-no-folder/x.bin", 1));
    EXPECT_EQ("precious", ReadFile("mv-self.bin"));
}

#ifndef _WIN32
TEST_F(FileNameTest, MoveToAFailingWriteKeepsTheSource) {
    WriteFile("mv-full.bin", "short content");
    // /dev/full opens normally but refuses all data with "no space left", which makes the copy
    // fail after the destination has been opened. The 1 is needed because the device already
    // exists.
    EXPECT_EQ(0, FILENAME("mv-full.bin").Move(FILENAME("/dev/full"), 1));
    EXPECT_EQ("short content", ReadFile("mv-full.bin"));
}

TEST_F(FileNameTest, CopyReportsAWriteThatFailsOnClose) {
    // The data fits the stream's buffer: the write fails only when it is flushed.
    WriteFile("to-full.bin", "short content");
    FILENAME full("/dev/full");
    // Without the device the copy below could succeed into an ordinary file or fail for another
    // reason, so the test stops here.
    ASSERT_EQ(1, full.Exists());
    EXPECT_EQ(0, FILENAME("to-full.bin").Copy(full, 1));
}
#endif

TEST_F(FileNameTest, AppendOpensAtTheEnd) {
    WriteFile("append.txt", "0123456789");
    FILE *f = FILENAME::fsopen("append.txt", "ab", FILENAME_SHARE_AUTO);
    ASSERT_NE(nullptr, f);
    // The C standard leaves the first position of an append stream to the library, so the 10 right
    // after opening cannot be taken for granted. It is checked before the write, which would move
    // the position anyway.
    EXPECT_EQ(10L, ftell(f));
    fputs("X", f);
    fclose(f);
    EXPECT_EQ("0123456789X", ReadFile("append.txt"));

    EXPECT_EQ(nullptr, FILENAME::fsopen("no-such-file.txt", "rb", FILENAME_SHARE_AUTO));
    // A NULL mode is answered like a missing file, with NULL.
    EXPECT_EQ(nullptr, FILENAME::fsopen("append.txt", NULL, FILENAME_SHARE_AUTO));
}

TEST_F(FileNameTest, FullNameOfRelativePaths) {
    // Needed for the path below that goes through this folder and back.
    FILENAME("full-dir").MakeDirectory();
    WriteFile("full.txt", "x");
    FILENAME full = FILENAME("full.txt").GetFullName();
    EXPECT_EQ(1, full.IsAbsolute()) << Str(full);
    EXPECT_EQ("full.txt", Str(full.GetFileName()));
    EXPECT_EQ(1, full.Exists());
    // Different spellings of one file must give the same text, so full names can be compared as
    // strings.
    EXPECT_EQ(Str(full), Str(FILENAME("full-dir/../full.txt").GetFullName()));
    EXPECT_EQ(Str(full), Str(FILENAME("./full.txt").GetFullName()));
    EXPECT_EQ(Str(FILENAME(".").GetFullName()), Str(full.GetDirectory()));

    // Without a file there is no long form: the path as given.
    EXPECT_EQ("no-such\\file.txt", Str(FILENAME("no-such/file.txt").GetFullName()));
    EXPECT_EQ("", Str(FILENAME().GetFullName()));
}

TEST_F(FileNameTest, LocalAndEmptyNamesAreNotOnANetwork) {
    WriteFile("local.txt", "x");
    EXPECT_EQ(0, FILENAME("local.txt").IsOnNetwork());
    EXPECT_EQ(0, FILENAME().IsOnNetwork());
    // Beginning with two backslashes is not by itself enough for the answer 1.
    EXPECT_EQ(0, FILENAME("\\\\server\\share\\x.txt").IsOnNetwork());
}

TEST_F(FileNameTest, LogLines) {
    const std::string path = Str(FILENAME(".").GetFullName()) + "\\osysfile-test.log";
    FILENAME(path.c_str()).Delete();
    // Resets the log before the file is chosen and again after it is closed, so neither earlier
    // tests nor later ones share its state.
    LogitReset();
#ifdef _WIN32
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + path).c_str()));
#else
    // The log takes a path of the host system, not a FILENAME, so the backslashes are turned back
    // here.
    std::string hostpath = path;
    for (char &c : hostpath)
        if (c == '\\')
            c = '/';
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + hostpath).c_str()));
#endif
    // The fill has to come after the log is opened, otherwise its lines would be missing. The
    // calls that follow are there for the lines they write; most of their results are not looked
    // at.
    FILENAME::ShellStringsInit();
    FILENAME expanded("%APPDATA%\\x");
    FILENAME("log-missing.bin").Exists();
    EXPECT_EQ(nullptr, FILENAME::fsopen("log-missing.bin", "rb", -1));
    // Also produces the two fsopen lines expected below, where the automatic sharing mode shows up
    // as -1.
    WriteFile("log-self.bin", "x");
    FILENAME("log-self.bin").Copy("./log-self.bin", 1);
    FILENAME joined("C:\\d", "n.txt");
    // The copy constructor writes the same line as the join, which the search for a second one
    // below counts on.
    FILENAME copied(joined);
    FILENAME("log-self.bin").IsOnNetwork();
    // The log is closed before it is read, so that all its lines are in the file.
    LogitOption("/LOGITCLOSE");
    LogitReset();

    FILE *f = FILENAME::fsopen(path.c_str(), "rb", FILENAME_SHARE_DENYNO);
    ASSERT_NE(nullptr, f);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    fclose(f);

    // The wording of the error comes from the C library, so it is asked for at run time and not
    // written out.
    const std::string missing = std::string("FILENAME::Exists 'log-missing.bin' returns ") + strerror(ENOENT) + "\r\n";
    // Each text is looked for anywhere in the log, so the order of the lines is not checked. The
    // "] " in front ties it to the start of the message.
    const std::string lines[] = {
        "] FILENAME::ShellStringsInit\r\n",
        "] FILENAME::ShellStringSet %APPDATA% C:/Users/Tester/AppData/Roaming/\r\n",
        "] FILENAME::ShellStringSet %USERPICTURES% \r\n",
        "] FILENAME::ShellStringsInit done\r\n",
        // Logged before the last slash conversion.
        "] FILENAME::ExpandShellString %APPDATA%\\x -> C:/Users/Tester/AppData/Roaming\\x\r\n",
        "] " + missing,
        "] FILENAME::fsopen(log-self.bin, wb, -1)\r\n",
        "] FILENAME::fsopen(log-self.bin, wb, -1) returns f= ",
        "] FILENAME::Copy log-self.bin to .\\log-self.bin refused: the same file\r\n",
        "] FILENAME::FILENAME returns C:\\d\\n.txt\r\n",
        "] FILENAME::IsOnNetwork file= log-self.bin\r\n",
        "] FILENAME::IsOnNetwork fullname ",
    };
    for (const std::string &line : lines)
        EXPECT_NE(std::string::npos, text.find(line)) << line;
    // Two lines for the join and the copy.
    size_t first = text.find("FILENAME::FILENAME returns C:\\d\\n.txt");
    ASSERT_NE(std::string::npos, first);
    // Starting one character after the first hit finds only a second line.
    EXPECT_NE(std::string::npos, text.find("FILENAME::FILENAME returns C:\\d\\n.txt", first + 1));
    // The folder in front depends on where the test runs, so only the end of the line is compared.
    EXPECT_NE(std::string::npos, text.find("\\log-self.bin returns 0\r\n"));
    EXPECT_NE(std::string::npos, text.find(", fd= -1\r\n")) << "the missing file's open";
}
