// The install wizard's rules without windows: where a step's end code
// leads, version order and the install type, the welcome warning's date
// condition, the licence file, the install folder's normal form and its
// default.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "setup/setupwizard.h"

namespace {

std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, s.StrLen) : std::string(); }

} // namespace

TEST(SetupNavigate, EndCodes) {
    struct CASE {
        int Index, Last, Code, Previous;
        SETUPNAVACTION Action;
        int NextIndex, Taken;
    } cases[] = {
        {0, 0, 149, 0, SETUPNAV_SHOW, 1, 149},
        {2, 0, 148, 149, SETUPNAV_SHOW, 1, 148},
        // A step that does not apply goes on in the direction of travel.
        {2, 0, -1, 149, SETUPNAV_SHOW, 3, 149},
        {2, 0, -1, 148, SETUPNAV_SHOW, 1, 148},
        // Back on the first step: a fault, the step stays.
        {0, 0, 148, 0, SETUPNAV_BACKONFIRST, 0, 148},
        {0, 0, -1, 148, SETUPNAV_BACKONFIRST, 0, 148},
        // -1 on the first step of the run takes the start's 0: the cancel question.
        {0, 0, -1, 0, SETUPNAV_ASKCANCEL, 0, 0},
        {3, 0, 0, 149, SETUPNAV_ASKCANCEL, 3, 0},
        // The last step's relabelled Cancel finishes; so does -1 after a Cancel.
        {6, 1, 0, 149, SETUPNAV_FINISH, 6, 0},
        {6, 1, -1, 0, SETUPNAV_FINISH, 6, 0},
        // -1 on the last step after Next is Next past the end: a fault.
        {6, 1, -1, 149, SETUPNAV_PASTEND, 6, 149},
        {6, 1, 148, 149, SETUPNAV_SHOW, 5, 148},
        // Any other code shows the same step again and becomes "previous".
        {4, 0, 7, 149, SETUPNAV_SHOW, 4, 7},
        {4, 0, -1, 7, SETUPNAV_SHOW, 4, 7},
    };
    for (const CASE &c : cases) {
        SETUPNAV nav = SETUP::Navigate(c.Index, c.Last, c.Code, c.Previous);
        std::string what = "step " + std::to_string(c.Index) + " code " + std::to_string(c.Code) + " after " +
                           std::to_string(c.Previous);
        EXPECT_EQ(c.Action, nav.Action) << what;
        EXPECT_EQ(c.NextIndex, nav.Index) << what;
        EXPECT_EQ(c.Taken, nav.Taken) << what;
    }
}

TEST(SetupVersions, CompareAndInstallType) {
    struct CASE {
        const char *Installed, *App;
        int Order;   // sign of CompareVersions
    } cases[] = {
        {"9.99", "10.00", -1},   // not as text: "1" sorts before "9"
        {"10.00", "9.99", 1},
        {"6.42", "6.42", 0},
        {"6.42", "6.420", -1},
        {"6.4", "6.40", -1},     // parts are whole numbers: 4 before 40
        {"10.00", "10.0", 0},    // leading zeros of a number part do not count
        {"06.1", "6.1", 0},
        {"6.42a", "6.42B", -1},  // the rest after the digits, case ignored
        {"6.42B", "6.42b", 0},
        {"6.42", "6.42.1", -1},  // a further part is later
        {"", "1.0", -1},
        {"beta", "BETA", 0},
        {"1.beta", "1.alpha", 1},
        {"123456789012345678901234.1", "123456789012345678901235.0", -1},   // no overflow
    };
    for (const auto &c : cases) {
        int order = SETUP::CompareVersions(c.Installed, c.App);
        EXPECT_EQ(c.Order, (order > 0) - (order < 0)) << c.Installed << " vs " << c.App;
        int back = SETUP::CompareVersions(c.App, c.Installed);
        EXPECT_EQ(-c.Order, (back > 0) - (back < 0)) << c.App << " vs " << c.Installed;
    }

    struct KIND {
        int Installed;
        const char *DisplayVersion, *AppVersion;
        int Type, Disable402, Disable403;
    } kinds[] = {
        {1, "9.99", "10.00", 2, 1, 0},   // an update, not a later version installed
        {1, "10.00", "10.00", 1, 0, 1},
        {1, "10.00", "10.0", 1, 0, 1},
        {1, "10.01", "10.00", -1, 0, 0}, // a later version is installed: both offered
        {1, "", "10.00", 2, 1, 0},       // an entry without version counts as older
        {0, "10.00", "10.00", -1, 1, 1}, // nothing installed
    };
    for (const auto &k : kinds) {
        SETUP::INSTALLKIND kind = SETUP::ClassifyInstall(k.Installed, k.DisplayVersion, k.AppVersion);
        std::string what = std::string(k.DisplayVersion) + " -> " + k.AppVersion;
        EXPECT_EQ(k.Type, kind.Type) << what;
        EXPECT_EQ(k.Disable402, kind.Disable402) << what;
        EXPECT_EQ(k.Disable403, kind.Disable403) << what;
    }
}

TEST(SetupWelcome, WarningAroundItsDate) {
    struct CASE {
        const char *Warning;
        int Year, Month, Day;
        const char *Shown;
    } cases[] = {
        {"ShowOnly=<2010-12-31\nOld offer", 2010, 12, 30, "Old offer"},
        {"ShowOnly=<2010-12-31\nOld offer", 2010, 12, 31, "Old offer"},   // up to and including the day
        {"ShowOnly=<2010-12-31\nOld offer", 2011, 1, 1, ""},
        {"ShowOnly=>2010-12-31\nNew offer", 2010, 12, 31, ""},
        {"ShowOnly=>2010-12-31\nNew offer", 2011, 1, 1, "New offer"},
        {"showonly=<2010-12-31\r\nTwo\nlines", 2009, 5, 5, "Two\nlines"},   // case, CR LF
        {"ShowOnly=?2010-12-31\nKept", 2030, 1, 1, "Kept"},   // unknown condition
        {"ShowOnly=<2010-12-31", 2009, 1, 1, ""},             // a condition without text
        {"Plain warning", 2030, 1, 1, "Plain warning"},
        {"ShowOnly", 2030, 1, 1, "ShowOnly"},
        {"", 2030, 1, 1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Shown, S(SETUP::WelcomeWarningFor(STRING(c.Warning), c.Year, c.Month, c.Day)))
            << c.Warning << " on " << c.Year << "-" << c.Month << "-" << c.Day;

    EXPECT_EQ("Hello", S(SETUP::WelcomeSubtitle(STRING("Hello\rWorld"))));
    EXPECT_EQ("Hello", S(SETUP::WelcomeSubtitle(STRING("Hello\r\nWorld"))));
    EXPECT_EQ("One line", S(SETUP::WelcomeSubtitle(STRING("One line"))));
    EXPECT_EQ("", S(SETUP::WelcomeSubtitle(STRING(""))));
}

TEST(SetupLicense, FileByLanguageAndNation) {
    struct CASE {
        int ModuleCode, GeoId;
        const char *File;
    } cases[] = {
        {1, 94, "LIZENZ.TXT"},    // a German user on an English system
        {1, 14, "LIZENZ.TXT"},
        {1, 223, "LIZENZ.TXT"},
        {12, 94, "LIZENZ.TXT"},
        {49, 0, "LIZENZ.TXT"},
        {12, 84, "LICENSEFR.TXT"},
        {12, 0, "LICENSEFR.TXT"},
        {1, 244, "LICENSE.TXT"},
        {0, 0, "LICENSE.TXT"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(c.File, SETUP::LicenseFileName(SETUP::LicenseLanguage(c.ModuleCode, c.GeoId)))
            << c.ModuleCode << "/" << c.GeoId;
    EXPECT_NE(std::string(SETUP::BuiltinLicense(49)), SETUP::BuiltinLicense(1));
    EXPECT_NE(nullptr, strstr(SETUP::BuiltinLicense(49), "$PROGRAM"));
}

TEST(SetupLicense, TextPrepared) {
    STRING text("Licence of $program\r\nline two\nline three\r\r\n$PROGRAM");
    EXPECT_EQ("Licence of Ondel 6.42\r\nline two\r\nline three\r\r\nOndel 6.42",
              S(SETUP::PrepareLicenseText(text, "Ondel", "6.42")));
    EXPECT_EQ("", S(SETUP::PrepareLicenseText(STRING(""), "Ondel", "6.42")));
}

TEST(SetupFolder, NormalFormAndDefault) {
    struct CASE {
        const char *Typed, *Result;
    } cases[] = {
        {"C:", "C:\\Ondel"},
        {"D:\\", "D:\\Ondel"},
        {"C:\\Programs\\Ondel\\", "C:\\Programs\\Ondel"},
        {"C:\\Programs\\Ondel", "C:\\Programs\\Ondel"},
        {"C:\\A\\", "C:\\A\\Ondel"},   // "C:\A" is shorter than 5
        {"C:\\AB", "C:\\AB"},
        {"", "\\Ondel"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Result, S(SETUP::NormalizeInstallDir(STRING(c.Typed), "Ondel"))) << c.Typed;

    STRING pf("C:\\Program Files\\");
    EXPECT_EQ("D:\\Old\\Ondel", S(SETUP::DefaultInstallDir(STRING("D:\\Old\\Ondel"), 1, STRING("Arvex\\Ondel"), pf)));
    // An earlier installation whose folder is gone: InstallPath again.
    EXPECT_EQ("C:\\Program Files\\Arvex\\Ondel",
              S(SETUP::DefaultInstallDir(STRING("D:\\Gone"), 0, STRING("Arvex\\Ondel"), pf)));
    EXPECT_EQ("E:\\Tools\\Ondel", S(SETUP::DefaultInstallDir(STRING(""), 0, STRING("*E:\\Tools\\Ondel"), pf)));
    EXPECT_EQ("C:\\Program Files\\", S(SETUP::DefaultInstallDir(STRING(""), 1, STRING(""), pf)));

    EXPECT_EQ("C:\\Shared\\DAO\\DAO360.dll", S(SETUP::Dao360FromDao350(STRING("C:\\Shared\\DAO\\DAO350.DLL"))));
    EXPECT_EQ("", S(SETUP::Dao360FromDao350(STRING(""))));
}
