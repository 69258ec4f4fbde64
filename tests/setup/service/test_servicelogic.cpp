// The service program's rules and texts without a window or a service
// manager: the switch that wins, the configuration's key rules and file
// choice, the dialog's state lines, result sentences and button enabling,
// the built-in texts in both languages, the help file and the program's
// working folder.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "merrow/base/arvex.h"
#include "setup/service/servicelogic.h"

namespace {

// The text is taken by StrLen, not up to a zero byte. A STRING without a buffer comes back as "<no
// buffer>", so a test that expects "" also proves that an empty but allocated text was returned.
std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, s.StrLen) : "<no buffer>"; }

// The frame's argument list for one test.
class ARGUMENTS {
public:
    // The program name goes in front, as in a real argv, so {"/START"} is handed over with a count
    // of 2 and the switch at index 1.
    explicit ARGUMENTS(std::vector<const char *> args) {
        args.insert(args.begin(), "service.exe");
        ARVEXAPP::SetArguments((int)args.size(), args.data());
    }
    // Clears the argument list, which is shared by the whole process, so that one case's switches
    // don't reach the next. Objects must therefore not overlap: the tests below give each its own
    // block or loop pass.
    ~ARGUMENTS() { ARVEXAPP::SetArguments(0, nullptr); }
};

// The paths that FakeExists reports as present. Tests that pass FakeExists fill it first, since it
// keeps its content from one test to the next.
std::set<std::string> gFiles;
// The null check comes first because count() would build a std::string from the pointer. The match
// is exact, with case and without resolving "..", so a path must be listed just as the tested
// function spells it.
int FakeExists(const char *path) { return path && gFiles.count(path) ? 1 : 0; }

// The rows with two switches put the weaker one first wherever order is at stake: {"/STOP",
// "/START"} still gives START. Together they fix the ranking help, dialog, start, stop, install,
// uninstall. "/" and "-" both introduce a switch, case doesn't matter, and anything unmatched
// falls through to LAUNCH.
TEST(ServiceLogic, TheFirstSwitchOfTheTableWins) {
    struct ROW {
        std::vector<const char *> Args;
        SERVICEACTION Action;
    } rows[] = {
        {{}, SERVICEACTION_LAUNCH},
        {{"/LOGIT"}, SERVICEACTION_LAUNCH},
        {{"/CFG:other.cfg"}, SERVICEACTION_LAUNCH},
        {{"/?"}, SERVICEACTION_SYNTAX},
        {{"-help"}, SERVICEACTION_SYNTAX},
        {{"/START", "/HELP"}, SERVICEACTION_SYNTAX},
        {{"/gui"}, SERVICEACTION_DIALOG},
        {{"/CONFIG"}, SERVICEACTION_DIALOG},
        {{"-AdvGui"}, SERVICEACTION_DIALOG},
        {{"/GUI", "/START"}, SERVICEACTION_DIALOG},
        {{"/STOP", "/ADVGUI"}, SERVICEACTION_DIALOG},
        {{"/start"}, SERVICEACTION_START},
        {{"/STOP", "/START"}, SERVICEACTION_START},
        {{"/INSTALL", "/STOP"}, SERVICEACTION_STOP},
        {{"-install"}, SERVICEACTION_INSTALL},
        {{"/UNINSTALL", "/INSTALL"}, SERVICEACTION_INSTALL},
        {{"/UNINSTALL"}, SERVICEACTION_UNINSTALL},
        // Whole names only.
        {{"/STARTUP"}, SERVICEACTION_LAUNCH},
        {{"/GUIDE"}, SERVICEACTION_LAUNCH},
        {{"START"}, SERVICEACTION_LAUNCH},
    };
    for (const ROW &row : rows) {
        // Lives for one pass, so the arguments are reset before the next row sets its own.
        ARGUMENTS args(row.Args);
        std::string line;
        for (const char *a : row.Args)
            line += std::string(a) + " ";
        EXPECT_EQ(row.Action, ServiceChooseAction()) << line;
    }
}

TEST(ServiceLogic, TheConfigurationNeedsAllFiveKeysAndTheClassMark) {
    // Every line must end in "\n", the last one too. The loop below steps from newline to newline,
    // and with a missing one find() would return npos, at would wrap to 0 and the loop would not
    // end.
    const std::string all = "AppName=Ondel\nAppExe=Ondel.exe\nAppHelp=ondel|2805\nAppRegKey=Ondel\n"
                            "AppWinClass=ArvexOndelWinClassService\n";
    EXPECT_TRUE(ServiceConfigValid(HASH(all.c_str())));
    // Empty values count: the keys are there.
    EXPECT_TRUE(ServiceConfigValid(HASH("AppName=\nAppExe=\nAppHelp=\nAppRegKey=\nAppWinClass=Arvex\n")));
    for (const char *key : {"AppName", "AppExe", "AppHelp", "AppRegKey", "AppWinClass"}) {
        // Rebuilds the configuration without the line of one key, so each pass offers the other
        // four keys with valid values and a refusal can only come from the missing one.
        std::string text;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            std::string line = all.substr(at, end - at + 1);
            // The "=" is part of the comparison, so the whole key name has to match and not just
            // its beginning.
            if (line.compare(0, strlen(key) + 1, std::string(key) + "=") != 0)
                text += line;
            at = end + 1;
        }
        EXPECT_FALSE(ServiceConfigValid(HASH(text.c_str()))) << "without " << key;
    }
    // The mark is compared with case.
    for (const char *winclass : {"OndelWinClass", "arvexOndel", "ARVEX", ""}) {
        // All five keys are present here, so only the class name can cause the refusal. An empty
        // AppWinClass fails as well: the key counts as there, but the mark is missing.
        std::string text = "AppName=a\nAppExe=b\nAppHelp=c\nAppRegKey=d\nAppWinClass=" + std::string(winclass) + "\n";
        EXPECT_FALSE(ServiceConfigValid(HASH(text.c_str()))) << winclass;
    }
    // The mark may stand anywhere in the class name, here at offset 2.
    EXPECT_TRUE(ServiceConfigValid(HASH("AppName=a\nAppExe=b\nAppHelp=c\nAppRegKey=d\nAppWinClass=MyArvexClass\n")));
}

TEST(ServiceLogic, CfgNamesAnotherFileOnlyWhenItExists) {
    // Both files exist, so the blocks differ only in their switch. "missing.cfg" is left out on
    // purpose to reach the fallback.
    gFiles = {"other.cfg", "service.cfg"};
    {
        ARGUMENTS args({});
        EXPECT_EQ("service.cfg", S(ServiceConfigFileName(FakeExists)));
    }
    {
        ARGUMENTS args({"/CFG:other.cfg"});
        EXPECT_EQ("other.cfg", S(ServiceConfigFileName(FakeExists)));
    }
    {
        // The name may also follow as an argument of its own instead of after a colon.
        ARGUMENTS args({"-CFG", "other.cfg"});
        EXPECT_EQ("other.cfg", S(ServiceConfigFileName(FakeExists)));
    }
    {
        ARGUMENTS args({"/CFG:missing.cfg"});
        EXPECT_EQ("service.cfg", S(ServiceConfigFileName(FakeExists)));
    }
    {
        // A switch without a name acts as if it were not given.
        ARGUMENTS args({"/CFG"});
        EXPECT_EQ("service.cfg", S(ServiceConfigFileName(FakeExists)));
    }
}

// ServiceLoadConfig takes no lookup function, so this test needs real files in the current folder.
// Each stream is a temporary that closes at the end of its statement, so the text is on disk
// before it is loaded. The second file lacks AppRegKey.
TEST(ServiceLogic, LoadingReadsTheChosenFileAndRefusesAnIncompleteOne) {
    { std::ofstream("svc_ok.cfg") << "AppName=Ondel\nAppExe=Ondel.exe\nAppHelp=ondel|1\nAppRegKey=Ondel\nAppWinClass=ArvexX\n"; }
    { std::ofstream("svc_bad.cfg") << "AppName=Ondel\nAppExe=Ondel.exe\nAppHelp=ondel|1\nAppWinClass=ArvexX\n"; }
    {
        ARGUMENTS args({"/CFG:svc_ok.cfg"});
        HASH config;
        EXPECT_TRUE(ServiceLoadConfig(config));
        EXPECT_EQ("Ondel.exe", S(ServiceConfigValue(config, "AppExe")));
        // A key that isn't in the configuration gives an empty STRING that has a buffer; otherwise
        // S would return "<no buffer>".
        EXPECT_EQ("", S(ServiceConfigValue(config, "Missing")));
    }
    {
        ARGUMENTS args({"/CFG:svc_bad.cfg"});
        HASH config;
        // The file is found and read, but four of five keys are not enough: loading applies the
        // same key rules as ServiceConfigValid.
        EXPECT_FALSE(ServiceLoadConfig(config));
    }
    {
        // Neither the named file nor service.cfg exists here.
        ARGUMENTS args({"/CFG:svc_none.cfg"});
        HASH config;
        EXPECT_FALSE(ServiceLoadConfig(config));
    }
    // The EXPECT macros don't leave the test on a failure, so the files are removed in that case
    // too.
    remove("svc_ok.cfg");
    remove("svc_bad.cfg");
}

TEST(ServiceLogic, StateLinesInBothLanguagesAndUnknownStates) {
    struct ROW {
        // 0 stands for a service that isn't installed; 1 to 7 follow the Windows service states
        // from SERVICE_STOPPED to SERVICE_PAUSED. Other values, negative ones included, are
        // printed as a decimal number with their sign.
        int State;
        const char *English, *German;
    } rows[] = {
        {0, "Service not installed", "Service nicht installiert"},
        {1, "Service installed, stopped", "Service installiert, gestoppt"},
        {2, "Service installed, start pending", "Service installiert, startend"},
        {3, "Service installed, stop pending", "Service installiert, stoppend"},
        {4, "Service installed, running", "Service installiert, gestartet"},
        {5, "Service installed, continue pending", "Service installiert, Forts. ausstehend"},
        {6, "Service installed, pause pending", "Service installiert, Pause ausstehend"},
        {7, "Service installed, paused", "Service intsalliert, angehalten"},
        {8, "Status unknown: 8", "Unbek. Status: 8"},
        {-1, "Status unknown: -1", "Unbek. Status: -1"},
        {1234567, "Status unknown: 1234567", "Unbek. Status: 1234567"},
    };
    for (const ROW &row : rows) {
        // The last argument picks the language, 0 for English and 1 for German, as in the other
        // text functions.
        EXPECT_EQ(row.English, S(ServiceStateText(row.State, 0))) << row.State;
        EXPECT_EQ(row.German, S(ServiceStateText(row.State, 1))) << row.State;
    }
}

TEST(ServiceLogic, ButtonsFollowTheStateAndPendingStatesKeepThem) {
    // The two starting sets are opposites in every field. A pending state that returned some fixed
    // set instead of the previous one would fail with at least one of them.
    const SERVICEBUTTONS mixed = {1, 0, 1, 0}, other = {0, 1, 0, 1};
    struct ROW {
        int State;
        // A row is either all -1 or has no -1, because the loop looks only at Install to decide.
        // State 8 and -5 are unknown states and enable everything.
        SERVICEBUTTONS Want;   // Install, Uninstall, Start, Stop; pending: -1 (as before)
    } rows[] = {
        {0, {1, 0, 0, 0}}, {1, {0, 1, 1, 0}}, {2, {-1, -1, -1, -1}}, {3, {-1, -1, -1, -1}},
        {4, {0, 0, 0, 1}}, {5, {-1, -1, -1, -1}}, {6, {-1, -1, -1, -1}}, {7, {0, 0, 1, 1}},
        {8, {1, 1, 1, 1}}, {-5, {1, 1, 1, 1}},
    };
    for (const ROW &row : rows) {
        for (const SERVICEBUTTONS &before : {mixed, other}) {
            // State 2 wants {1, 0, 1, 0} back after mixed and {0, 1, 0, 1} after other, while
            // state 4 wants {0, 0, 0, 1} after both.
            SERVICEBUTTONS want = row.Want.Install < 0 ? before : row.Want;
            SERVICEBUTTONS got = ServiceButtonsForState(row.State, before);
            EXPECT_EQ(want.Install, got.Install) << row.State;
            EXPECT_EQ(want.Uninstall, got.Uninstall) << row.State;
            EXPECT_EQ(want.Start, got.Start) << row.State;
            EXPECT_EQ(want.Stop, got.Stop) << row.State;
        }
    }
}

TEST(ServiceLogic, ResultSentences) {
    struct ROW {
        // May be NULL. A null command and one without a verb of its own, such as "LAUNCH", both
        // put "<null>" in the verb's place, and the sentence around it still follows Success and
        // the language.
        const char *Command;
        int Success;
        const char *English, *German;
    } rows[] = {
        {"INSTALL", 1, "Service installed sucessfully.", "Service wurde erfolgreich installiert."},
        {"INSTALL", 0, "Service cannot be installed.", "Service konnte nicht installiert werden."},
        {"UNINSTALL", 1, "Service uninstalled sucessfully.", "Service wurde erfolgreich deinstalliert."},
        {"UNINSTALL", 0, "Service cannot be uninstalled.", "Service konnte nicht deinstalliert werden."},
        {"START", 1, "Service started sucessfully.", "Service wurde erfolgreich gestartet."},
        {"START", 0, "Service cannot be started.", "Service konnte nicht gestartet werden."},
        {"STOP", 1, "Service stopped sucessfully.", "Service wurde erfolgreich gestoppt."},
        {"STOP", 0, "Service cannot be stopped.", "Service konnte nicht gestoppt werden."},
        {"QUERY_STATUS", 1, "Service <null> sucessfully.", "Service wurde erfolgreich <null>."},
        {"LAUNCH", 0, "Service cannot be <null>.", "Service konnte nicht <null> werden."},
        {NULL, 0, "Service cannot be <null>.", "Service konnte nicht <null> werden."},
    };
    for (const ROW &row : rows) {
        // A row without a command is labelled "-" in the failure message.
        EXPECT_EQ(row.English, S(ServiceResultText(row.Command, row.Success, 0))) << (row.Command ? row.Command : "-");
        EXPECT_EQ(row.German, S(ServiceResultText(row.Command, row.Success, 1))) << (row.Command ? row.Command : "-");
    }
}

TEST(ServiceLogic, BuiltInTextsCarryTheProgramName) {
    STRING name("Ondel");
    EXPECT_EQ("Ondel Service", S(ServiceBoxTitle(name)));
    EXPECT_EQ("The Ondel service can not be installed under Windows 95/98/ME.", S(ServiceOldWindowsText(name, 0)));
    EXPECT_EQ("Der Ondel-Service kann unter Windows 95/98/ME nicht installiert werden.",
              S(ServiceOldWindowsText(name, 1)));
    EXPECT_EQ("The Ondel service can not be used under Windows Vista or higher.", S(ServiceVistaText(name, 0, 0)));
    // The second argument changes only the German sentence, where 1 adds "mehr"; the English one
    // is the same for both values.
    EXPECT_EQ("The Ondel service can not be used under Windows Vista or higher.", S(ServiceVistaText(name, 1, 0)));
    // The umlauts are single bytes, not UTF-8. A hex escape takes in all hex digits that follow,
    // so it works here because "h" is none; before a letter from a to f the literal would have to
    // be split.
    EXPECT_EQ("Der Ondel-Service kann unter Windows Vista oder h\xF6her nicht verwendet werden.",
              S(ServiceVistaText(name, 0, 1)));
    EXPECT_EQ("Der Ondel-Service kann unter Windows Vista oder h\xF6her nicht mehr verwendet werden.",
              S(ServiceVistaText(name, 1, 1)));
    // This function and ServiceSyntaxText return plain C strings, so S isn't used. The syntax text
    // takes no language.
    EXPECT_EQ("Service.cfg not found or wrong.", std::string(ServiceConfigErrorText(0)));
    EXPECT_EQ("Service.cfg nicht gefunden oder fehlerhaft.", std::string(ServiceConfigErrorText(1)));
    EXPECT_EQ("Syntax:\r\n\r\nservice /config\r\n\r\nservice /start\r\nservice /stop\r\nservice /install\r\n"
              "service /uninstall\r\n",
              std::string(ServiceSyntaxText()));

    // Every "$PROGNAME" of the notice is the name.
    std::string english = S(ServiceNoticeText(name, 0)), german = S(ServiceNoticeText(name, 1));
    EXPECT_EQ(std::string::npos, english.find("$PROGNAME"));
    EXPECT_EQ(std::string::npos, german.find("$PROGNAME"));
    // A find result of 0 means that the notice begins with this text, line breaks included.
    EXPECT_EQ(0u, english.find(" I M P O R T A N T !\r\n \r\n This tool can be used to install Ondel as a system\r\n"));
    EXPECT_NE(std::string::npos, english.find("who need to run Ondel\r\n on server PCs"));
    // " services!" has 10 characters, so its last occurrence must start 10 before the end.
    EXPECT_EQ(english.size() - 10, english.rfind(" services!")) << "ends the text";
    EXPECT_EQ(0u, german.find(" W I C H T I G !\r\n \r\n Mit diesem Tool kann Ondel als Service am System\r\n"));
    // The name is also checked in the middle of the text and at the start of a line, so replacing
    // only the first placeholder would not be enough.
    EXPECT_NE(std::string::npos, german.find("zur Ausf\xFChrung\r\n von Ondel kein Benutzer am System angemeldet"));
    EXPECT_NE(std::string::npos, german.find("\r\n und Ondel wird beim Hochfahren"));
    EXPECT_NE(std::string::npos, german.find("Service-Eintr\xE4gen im System ausreichend\r\n informiert sind!"));
    // A name with "$" in it is put in as it stands.
    EXPECT_NE(std::string::npos, S(ServiceNoticeText(STRING("A$PROGNAMEB"), 0)).find("install A$PROGNAMEB as"));

    // The ids are written as text so that id and caption fit one array of strings; atoi turns them
    // back into numbers.
    const char *buttons[][2] = {{"1100", "Installieren"}, {"1101", "Deinstallieren"}, {"1102", "Starten"},
                                {"1103", "Stoppen"},      {"2", "Fertig"},            {"9", "Hilfe"}};
    for (auto &b : buttons)
        EXPECT_STREQ(b[1], ServiceGermanButtonText(atoi(b[0])));
    // An id without a built-in caption gives a null pointer and not an empty string, so callers
    // have to check for it.
    EXPECT_EQ(nullptr, ServiceGermanButtonText(1104));
}

// Without a lower-case "english" in the name, the language is appended: "ondel" becomes
// "ondelgerman". If that name with .chm exists it is taken as HTML help, otherwise the result is
// the .hlp name with Html 0, even when no such file exists. The other language's .chm is not used
// instead, as the third row shows. "HelpEnglish" has a capital E and so becomes
// "HelpEnglishenglish".
TEST(ServiceLogic, HelpFileAndTopicOfAppHelp) {
    struct ROW {
        const char *AppHelp;
        int German;
        std::set<std::string> Files;   // what exists
        // 0 only for an empty name, with or without a topic behind the "|". File and Html are not
        // compared then.
        int Has;
        const char *File;
        int Html;
        // The number behind the "|", or 0 if there is none.
        unsigned Topic;
    } rows[] = {
        {"ondel|2805", 0, {"ondelenglish.chm"}, 1, "ondelenglish.chm", 1, 2805},
        {"ondel|2805", 1, {"ondelgerman.chm"}, 1, "ondelgerman.chm", 1, 2805},
        {"ondel|2805", 1, {"ondelenglish.chm"}, 1, "ondelgerman.hlp", 0, 2805},
        {"ondel|7", 0, {}, 1, "ondelenglish.hlp", 0, 7},
        // A name that says "english" is taken as it stands, in both languages.
        {"helpenglish.chm|3", 1, {"helpenglish.chm"}, 1, "helpenglish.chm", 1, 3},
        {"helpenglish.chm|3", 0, {}, 1, "helpenglish.hlp", 0, 3},
        {"HelpEnglish|3", 0, {"HelpEnglishenglish.chm"}, 1, "HelpEnglishenglish.chm", 1, 3},
        {"ondel", 0, {"ondelenglish.chm"}, 1, "ondelenglish.chm", 1, 0},
        {"|12", 0, {}, 0, "", 0, 12},
        {"", 0, {}, 0, "", 0, 0},
    };
    for (const ROW &row : rows) {
        gFiles = row.Files;
        STRING file("");
        // -1 is no expected value, so a function that leaves html unset fails the comparison.
        int html = -1;
        EXPECT_EQ(row.Has, ServiceHelpFile(STRING(row.AppHelp), row.German, &file, &html, FakeExists)) << row.AppHelp;
        if (row.Has) {
            EXPECT_EQ(row.File, S(file)) << row.AppHelp;
            EXPECT_EQ(row.Html, html) << row.AppHelp;
        }
        // Checked for every row, because the topic is read independently of the name: "|12" has no
        // help file but still gives 12.
        EXPECT_EQ(row.Topic, ServiceHelpTopic(STRING(row.AppHelp))) << row.AppHelp;
    }
}

// Two conditions must both hold for a step up: the last folder is exactly Release or Debug in any
// case, and main.cpp lies in its parent. "Debug2" and "NoDebug" stay although the file is there,
// and plain "Debug" stays because the path has no parent to cut back to.
TEST(ServiceLogic, WorkingFolderLeavesABuildFolderOnlyBesideTheSources) {
    struct ROW {
        const char *Folder;
        // The path is looked up with "\\..\\" still in it and with the folder's own spelling, so
        // "RELEASE" needs its own entry. The returned folder has the last part cut off instead.
        std::set<std::string> Files;
        const char *Work;
    } rows[] = {
        {"C:\\Program Files\\Ondel", {}, "C:\\Program Files\\Ondel"},
        {"C:\\src\\ondel\\Release", {"C:\\src\\ondel\\Release\\..\\main.cpp"}, "C:\\src\\ondel"},
        {"C:\\src\\ondel\\debug", {"C:\\src\\ondel\\debug\\..\\main.cpp"}, "C:\\src\\ondel"},
        {"C:\\src\\ondel\\RELEASE", {"C:\\src\\ondel\\RELEASE\\..\\main.cpp"}, "C:\\src\\ondel"},
        {"C:\\src\\ondel\\Release", {}, "C:\\src\\ondel\\Release"},
        {"C:\\src\\ondel\\Debug", {}, "C:\\src\\ondel\\Debug"},
        {"C:\\src\\ondel\\Debug2", {"C:\\src\\ondel\\Debug2\\..\\main.cpp"}, "C:\\src\\ondel\\Debug2"},
        {"C:\\src\\ondel\\NoDebug", {"C:\\src\\ondel\\NoDebug\\..\\main.cpp"}, "C:\\src\\ondel\\NoDebug"},
        {"Debug", {"Debug\\..\\main.cpp"}, "Debug"},
    };
    for (const ROW &row : rows) {
        gFiles = row.Files;
        EXPECT_EQ(row.Work, S(ServiceWorkFolder(STRING(row.Folder), FakeExists))) << row.Folder;
    }
}

} // namespace
