// setup.cfg without a window: the language variants and continuation keys,
// the defaults stored at the first read, the placeholders and the list
// layouts the later setup steps read; the process-wide state's start
// values. Any report fails the test (the file comes from the install
// medium: nothing it holds may raise one).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup/setup.h"
#include "setup/setupcfg.h"
#include "testfiles.h"

namespace {

// A STRING without a buffer comes out as "<no buffer>", which no expected value here equals.
// Comparing with "" therefore also proves that the string has a buffer, not just a length of 0.
std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<no buffer>"; }

// The record as "name=value" lines in name order.
std::string Dump(const HASH &cfg) {
    std::string out;
    // Keys and values are paired by index: GetItem(i) names the value GetValueAt(i) returns. An
    // empty record gives "".
    for (int i = 0; i < cfg.Keys.ItemCount; i++)
        out += S(*cfg.Keys.GetItem(i)) + "=" + S(*cfg.GetValueAt(i)) + "\n";
    return out;
}

HASH Record(const char *text) { return HASH(text); }

// Each case compares the whole record after the call, so a key that should have gone but stayed
// fails just like a wrong value.
TEST(SelectLanguageKeys, VariantsAndContinuations) {
    const struct {
        const char *Name;
        const char *Tag;
        const char *Before;
        const char *After;
    } cases[] = {
        {"the running language's variant replaces the base", ".de",
         "FinishMsg=A\nFinishMsg.de=B\nFinishMsg.en=C\n", "FinishMsg=B\n"},
        {"the other language's variant", ".en", "FinishMsg=A\nFinishMsg.de=B\nFinishMsg.en=C\n", "FinishMsg=C\n"},
        {"the tag ignores case", ".de", "WelcomeMsg.DE=Hallo\n", "WelcomeMsg=Hallo\n"},
        {"a variant without a base makes one", ".en", "Title.en=X\nTitle.de=Y\n", "Title=X\n"},
        {"a dotted name that is no variant goes", ".de", "Note.txt=x\nAppName=A\n", "AppName=A\n"},
        {"a name that is the tag alone goes", ".de", ".de=x\nAppName=A\n", "AppName=A\n"},
        {"continuations joined across a gap", ".en", "FinishMsg=ab\nFinishMsg_0=cd\nFinishMsg_2=ef\n",
         "FinishMsg=abcdef\n"},
        {"the continuation after the last stays", ".en", "FinishMsg=ab\nFinishMsg_23=yz\nFinishMsg_24=no\n",
         "FinishMsg=abyz\nFinishMsg_24=no\n"},
        {"continuations in number order, not name order", ".en",
         "K=\nK_10=c\nK_2=b\nK_1=a\n", "K=abc\n"},
        {"a name with _ is never a base", ".en", "Foo_Bar=1\nFoo_Bar_0=2\n", "Foo_Bar=1\nFoo_Bar_0=2\n"},
        {"continuations without a base stay", ".en", "Lone_0=x\n", "Lone_0=x\n"},
        {"a variant's continuation: variants first, joined after", ".de",
         "Msg.de=a\nMsg_0.de=b\nMsg_0.en=c\nMsg_1=d\n", "Msg=abd\n"},
        {"continuation names compare ignoring case", ".en", "Key=a\nKEY_0=b\n", "Key=ab\n"},
        {"a repeated continuation counts once", ".en", "Key=a\nKey_0=b\nKey_0=c\n", "Key=ab\n"},
        {"an empty tag keeps no dotted name", "", "A.en=1\nB=2\n", "B=2\n"},
    };
    for (const auto &c : cases) {
        // SelectLanguageKeys changes the record in place, so each case parses its own.
        HASH cfg = Record(c.Before);
        // Variants are settled first, then continuations are joined. With ".de", Msg.de=a and
        // Msg_0.de=b become Msg=a and Msg_0=b, and Msg_0.en goes; then Msg takes up _0 and _1 and
        // ends as "abd". Numbers may be missing in between, and 23 is still joined while 24 is
        // left as a key of its own. Order is by number: K_10 sorts before K_2 as a name, yet its
        // text comes last in "abc".
        SETUP::SelectLanguageKeys(cfg, c.Tag);
        EXPECT_EQ(c.After, Dump(cfg)) << c.Name;
    }
}

TEST(SelectLanguageKeys, NamesDeletedByStepOneAreNotSeenAgain) {
    // "A.b" goes in step 1 (no variant); the variant "A.b.de" then puts a
    // value under "A.b", which step 1 does not look at again.
    HASH cfg = Record("A.b=old\nA.b.de=new\n");
    // Only the tag at the end is cut off, so "A.b.de" becomes "A.b" and not "A". A second look at
    // the names would delete it again, because "A.b" does not end in ".de".
    SETUP::SelectLanguageKeys(cfg, ".de");
    EXPECT_EQ("A.b=new\n", Dump(cfg));
}

// Keys with a built-in default are written into the record by the read itself, under any case of
// the name. For other keys the read returns "" and must not leave an entry behind.
TEST(ReadCfg, DefaultsAreStoredAtTheFirstRead) {
    const struct {
        const char *Key;
        const char *Value;   // read from an empty record
        bool Stored;
    } cases[] = {
        {"StartmenuUninstall", "0", true}, {"DesktopIcon", "1", true},       {"NoCopyComplete", "0", true},
        {"NoFinalPopup", "0", true},       {"InstallSkipAdvertise", "0", true}, {"Advertise", "", true},
        {"AskOverwrite", "", true},        {"ProtectedFiles", "", true},     {"desktopicon", "1", true},
        {"AppName", "", false},            {"FileTypes", "", false},
    };
    for (const auto &c : cases) {
        HASH cfg;
        // The read has to come before the Exists check below, since it is the read that stores the
        // default in the empty record.
        EXPECT_EQ(c.Value, S(SETUP::ReadCfg(cfg, c.Key))) << c.Key;
        EXPECT_EQ(c.Stored, cfg.Exists(c.Key)) << c.Key;
        if (c.Stored) {
            EXPECT_EQ(c.Value, S(cfg[c.Key])) << c.Key;
        }
    }
    // What the file has wins, an empty value too.
    HASH cfg = Record("DesktopIcon=2\nStartmenuUninstall=\n");
    EXPECT_EQ(2, SETUP::ReadCfgNumber(cfg, "DesktopIcon"));
    EXPECT_EQ("", S(SETUP::ReadCfg(cfg, "StartmenuUninstall")));
    // A key that is present but empty counts as 0 when read as a number.
    EXPECT_EQ(0, SETUP::ReadCfgNumber(cfg, "StartmenuUninstall"));
    // The caller's own default.
    EXPECT_EQ("x", S(SETUP::ReadCfg(cfg, "Other", "x")));
    // A default passed by the caller is stored too, so a later read of "Other" finds "x" in the
    // record.
    EXPECT_EQ("x", S(cfg["Other"]));
}

TEST(LoadSetupCfg, ReadsTheCurrentFoldersFile) {
    // The file is looked up in the current folder, so one left there by an earlier run would make
    // the first load succeed.
    std::filesystem::remove(SETUP_CFGFILE);
    HASH cfg = Record("Keep=1\n");
    EXPECT_FALSE(SETUP::LoadSetupCfg(cfg));
    // A failed load leaves the record as it was; the successful load further down replaces it, and
    // Keep is gone.
    EXPECT_EQ("Keep=1\n", Dump(cfg));
    // The doubled backslash puts the four characters \x20 into the file, and the load turns them
    // into a blank. The CR before each line feed must not end up in the values.
    WriteFile(SETUP_CFGFILE, "AppName=Ondel\r\nWelcomeMsg.en=Hi\\x20there\r\n");
    EXPECT_TRUE(SETUP::LoadSetupCfg(cfg));
    SETUP::SelectLanguageKeys(cfg, ".en");
    EXPECT_EQ("AppName=Ondel\nWelcomeMsg=Hi there\n", Dump(cfg));
    std::filesystem::remove(SETUP_CFGFILE);
}

TEST(ReplacePlaceholders, IgnoringCaseInOnePass) {
    SETUP::SETUPPLACEHOLDERS v;
    v.Program = "Ondel 6.42";
    v.Prog = "Ondel";
    v.File = "ondel.exe";
    v.Dir = "C:\\Ondel";
    // $PROGRAM is tried ahead of its own beginning $PROG, otherwise the first text would give
    // "OndelRAM is ready". A name needs no word end after it, so "$PROGRAMS" keeps its S behind
    // the value. A "$" that starts no known name stays as it is.
    const struct {
        const char *Text;
        const char *Result;
    } cases[] = {
        {"$PROGRAM is ready", "Ondel 6.42 is ready"},
        {"$prog, $Program", "Ondel, Ondel 6.42"},
        {"Replace $FILE in $DIR?", "Replace ondel.exe in C:\\Ondel?"},
        {"$PROGRAMS", "Ondel 6.42S"},
        {"$$PROG$", "$Ondel$"},
        {"$DIRX $FIL", "C:\\OndelX $FIL"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Result, S(SETUP::ReplacePlaceholders(STRING(c.Text), v))) << c.Text;
    // What was put in is not looked at again; a placeholder without a value stays.
    SETUP::SETUPPLACEHOLDERS w;
    // The inserted "$DIR" must stay as text, while the "$DIR" of the original becomes "D". Program
    // and File are left unset for the last two placeholders.
    w.Prog = "$DIR";
    w.Dir = "D";
    EXPECT_EQ("$DIR D $PROGRAM $FILE", S(SETUP::ReplacePlaceholders(STRING("$PROG $DIR $PROGRAM $FILE"), w)));
}

TEST(Lists, EntriesAndFields) {
    // With 1 as second argument the blanks and tabs around an entry go, but the blank before ";"
    // is inside and stays. The text splits at "|" only and gives four entries: the blank one and
    // the one after the last "|" both count as empty entries.
    std::vector<STRING> entries = SETUP::ListEntries(STRING(" a ;b|\tc| |"), 1);
    // ASSERT rather than EXPECT, because the lines below index into the vector.
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ("a ;b", S(entries[0]));
    EXPECT_EQ("c", S(entries[1]));
    EXPECT_EQ("", S(entries[2]));
    EXPECT_EQ("", S(entries[3]));
    EXPECT_EQ(" a ;b", S(SETUP::ListEntries(STRING(" a ;b|x"), 0)[0]));
    // An empty text is a list without entries, not a list with one empty entry.
    EXPECT_TRUE(SETUP::ListEntries(STRING(""), 1).empty());
    EXPECT_TRUE(SETUP::ListEntries(STRING(), 1).empty());
    EXPECT_EQ("b", S(SETUP::EntryField(STRING("a;b;c"), 1)));
    // Fields count from 0. A field past the end and an empty field both give "", so the caller
    // cannot tell them apart.
    EXPECT_EQ("", S(SETUP::EntryField(STRING("a;b"), 2)));
    EXPECT_EQ("", S(SETUP::EntryField(STRING("a;;c"), 1)));
}

TEST(Lists, FileTypes) {
    // The fields are extension, class=description, open command, icon and an option. The class
    // ends at the first "=", so the description may hold another. Incomplete entries are dropped
    // without disturbing their neighbours. A backslash in the extension or the class drops the
    // entry too, since it separates keys in the registry.
    std::vector<SETUP::SETUPFILETYPE> types = SETUP::ParseFileTypes(STRING(
        " .sff;OndelFax=Ondel fax=document;Ondel.exe /view;Ondel.exe,3;{textedit} |"
        ".wav;OndelSound=Sound;{null};Ondel.exe,4|"
        ".x;NoDescription;a.exe;a.ico|"           // no "=": no description
        ".y;Y=Why;a.exe;|"                         // no icon
        ";Z=Zed;a.exe;a.ico|"                      // no extension
        ".q;Q=;a.exe;a.ico|"                       // empty description
        ".k;..\\Shell=Up;a.exe;a.ico|"             // a class below another key
        ".tab\\open;T=Tab;a.exe;a.ico|"));
    ASSERT_EQ(2u, types.size());
    EXPECT_EQ(".sff", S(types[0].Extension));
    EXPECT_EQ("OndelFax", S(types[0].Class));
    EXPECT_EQ("Ondel fax=document", S(types[0].Description));
    EXPECT_EQ("Ondel.exe /view", S(types[0].OpenCommand));
    EXPECT_EQ("Ondel.exe,3", S(types[0].Icon));
    EXPECT_EQ(1, types[0].HasOpenCommand);
    EXPECT_EQ(1, types[0].TextEdit);
    EXPECT_EQ(".wav", S(types[1].Extension));
    // {null} in the command field keeps the file type but gives it no open command, unlike an
    // empty description or icon, which drops the entry.
    EXPECT_EQ(0, types[1].HasOpenCommand);
    EXPECT_EQ(0, types[1].TextEdit);
}

TEST(Lists, Shortcuts) {
    const struct {
        const char *Entry;
        const char *Name, *Target, *Arguments, *IconFile;
        int IconIndex, HasIcon, Desktop, DesktopOnly, Internet, OnPath;
    } cases[] = {
        {"Ondel;*Ondel.exe;/min;Ondel.exe:2", "Ondel", "Ondel.exe", "/min", "Ondel.exe", 2, 1, 1, 0, 0, 0},
        {"Tools\\Converter;convert.exe", "Tools\\Converter", "convert.exe", "", "", 0, 0, 0, 0, 0, 0},
        {"Readme;HTTP://example.org/readme", "Readme", "HTTP://example.org/readme", "", "", 0, 0, 0, 0, 1, 0},
        {"Web;*https://example.org", "Web", "https://example.org", "", "", 0, 0, 1, 0, 1, 0},
        {"Notes;#notes.txt", "Notes", "notes.txt", "", "", 0, 0, 0, 1, 0, 0},
        {"Pad;%path%\\notepad.exe;;", "Pad", "%path%\\notepad.exe", "", "", 0, 1, 0, 0, 0, 1},
        {"Icon;a.exe;;C:\\icons\\a.ico", "Icon", "a.exe", "", "C:\\icons\\a.ico", 0, 1, 0, 0, 0, 0},
        {"Icon;a.exe;;C:\\icons\\a.ico:7", "Icon", "a.exe", "", "C:\\icons\\a.ico", 7, 1, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // A leading "*" or "#" on the target sets Desktop or DesktopOnly and is cut off, while
        // "%path%\" sets OnPath and stays in the target.
        SETUP::SETUPSHORTCUT s = SETUP::ParseShortcut(STRING(c.Entry));
        EXPECT_EQ(c.Name, S(s.Name)) << c.Entry;
        EXPECT_EQ(c.Target, S(s.Target)) << c.Entry;
        EXPECT_EQ(c.Arguments, S(s.Arguments)) << c.Entry;
        EXPECT_EQ(c.IconFile, S(s.IconFile)) << c.Entry;
        // The icon's index is what follows a last ":" when it is a number. "C:\icons\a.ico"
        // therefore keeps its drive colon and gets 0, and with ":7" behind it gives 7.
        EXPECT_EQ(c.IconIndex, s.IconIndex) << c.Entry;
        // HasIcon tells that the entry has a fourth field, even an empty one: "Pad" ends in ";;"
        // and gets 1 with no icon file, "Readme" stops after the target and gets 0.
        EXPECT_EQ(c.HasIcon, s.HasIcon) << c.Entry;
        EXPECT_EQ(c.Desktop, s.Desktop) << c.Entry;
        EXPECT_EQ(c.DesktopOnly, s.DesktopOnly) << c.Entry;
        EXPECT_EQ(c.Internet, s.Internet) << c.Entry;
        EXPECT_EQ(c.OnPath, s.OnPath) << c.Entry;
    }
    // Empty entries are skipped here, although ListEntries returns them, so four entries give two
    // shortcuts.
    std::vector<SETUP::SETUPSHORTCUT> list = SETUP::ParseShortcuts(STRING(" A;a.exe ||\tB;b.exe|"));
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("a.exe", S(list[0].Target));
    EXPECT_EQ("B", S(list[1].Name));
}

TEST(Lists, AskOverwriteProtectedFilesAndMail) {
    STRING ask("ondel.cfg;your settings|callers.inf|CALLERS.INF;twice");
    STRING display;
    // Names compare ignoring case, and the display text is the entry's second field.
    EXPECT_EQ(1, SETUP::AskOverwriteFor(ask, "ONDEL.CFG", &display));
    EXPECT_EQ("your settings", S(display));
    EXPECT_EQ(1, SETUP::AskOverwriteFor(ask, "Callers.inf", &display));
    // Without a second field the display text is the name as the list spells it, not as the caller
    // passed it. The first match wins, so "twice" from the later duplicate is not used.
    EXPECT_EQ("callers.inf", S(display));
    EXPECT_EQ(0, SETUP::AskOverwriteFor(ask, "ondel.exe", &display));
    // An empty list has no entry that an empty name could match.
    EXPECT_EQ(0, SETUP::AskOverwriteFor(STRING(""), "", &display));

    std::vector<SETUP::SETUPPROTECTED> p = SETUP::ParseProtectedFiles(STRING("*.inf;lists|ondel.cfg|sound?.wav"));
    ASSERT_EQ(3u, p.size());
    EXPECT_EQ("*.inf", S(p[0].Pattern));
    // Either "*" or "?" makes a pattern a wildcard; what follows the ";" is not part of it.
    EXPECT_EQ(1, p[0].Wildcard);
    EXPECT_EQ("ondel.cfg", S(p[1].Pattern));
    EXPECT_EQ(0, p[1].Wildcard);
    EXPECT_EQ(1, p[2].Wildcard);

    const struct {
        const char *Setting;
        const char *Receiver, *Host;
        int Valid;
    } mail[] = {
        {"feedback@example.org;mail.example.org", "feedback@example.org", "mail.example.org", 1},
        {"feedback@example.org", "feedback@example.org", "", 0},
        {";mail.example.org", "", "mail.example.org", 0},
        {"a@b\r\nRCPT TO:<x@y>;mail", "a@b\r\nRCPT TO:<x@y>", "mail", 0},
        {"", "", "", 0},
    };
    for (const auto &m : mail) {
        // Receiver and Host are filled in even when the setting is not valid, so a caller has to
        // look at Valid first. It takes both fields to be valid, and the receiver with a line
        // break in it is refused although neither is empty.
        SETUP::SETUPMAILSETTING s = SETUP::ParseUninstallEmail(STRING(m.Setting));
        EXPECT_EQ(m.Receiver, S(s.Receiver)) << m.Setting;
        EXPECT_EQ(m.Host, S(s.Host)) << m.Setting;
        EXPECT_EQ(m.Valid, s.Valid) << m.Setting;
    }
}

TEST(SetupState, StartValuesAndFallbacks) {
    // Some of the state is changed first, so that the checks below show what ResetState does and
    // not just the values at program start.
    gInstallType = STRING("2");
    gpSpoolprep = nullptr;
    gSetupCfg["AppName"] = STRING("x");
    SETUP::ResetState();
    EXPECT_EQ(&SETUP::SpoolprepDummy, gpSpoolprep);
    EXPECT_EQ(&SETUP::NewSpoolprepDummy, gpNewSpoolprep);
    EXPECT_EQ(0, gSetupCfg.Keys.ItemCount);
    for (const STRING *s : {&gInstallDir, &gProgramGroup, &gCeAppMgr, &gProductTitle, &gUninstallKey,
                            &gUninstallPath, &gUninstallAppName})
        EXPECT_EQ("", S(*s));
    // These three are choices kept as text, so their start value is "0" and not an empty string.
    for (const STRING *s : {&gInstallType, &gAllUsers, &gRemoveChoice})
        EXPECT_EQ("0", S(*s));
    EXPECT_EQ(1, gpSpoolprep(256, "ADDPRINTER"));
    EXPECT_EQ(1, gpSpoolprep(1, nullptr));
    int value = 0;
    EXPECT_EQ(1, gpNewSpoolprep(7, 3, &value, nullptr, nullptr, 42));
}

} // namespace
