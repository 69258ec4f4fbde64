// The uninstall's rules without a window: which installed files stay, which
// UninstallFiles entries may be deleted at all, which folders may go as a
// whole tree, which data folder is the installation's own, the key's use
// on the second stage's command line and the feedback mail's addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/setupremove.h"

namespace {

// Copies exactly StrLen characters into a std::string, so that the checks compare and print text
// by content. A STRING without a buffer becomes "", because a std::string must not be built from a
// null pointer.
std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : ""; }

// The rows expect the entry to be cut down to its last part after "\" or "/", which is then
// compared with each "|" field as a whole, ignoring case. "data/deeper/callers.inf" is reduced to
// "callers.inf" and meets "Callers.INF". The field "sub\kept.txt" can match nothing, since a name
// cut that way holds no separator.
TEST(UninstallRules, ProtectedFilesAreWholeNamesOnly) {
    // The "||" at the end is deliberate: it leaves an empty field, which the row "folder\" needs
    // in order to be kept.
    const char *protect = "ondel.cfg|Callers.INF|*.wav|sub\\kept.txt||";
    const struct {
        const char *Entry;
        // Compared as a number, so the function has to return exactly 1, not just a nonzero value.
        int Kept;
    } cases[] = {
        {"ondel.cfg", 1},
        {"ONDEL.CFG", 1},                 // case ignored
        {"data\\ondel.cfg", 1},           // in any folder
        {"data/deeper/callers.inf", 1},   // either separator
        {"ondel.cfg.bak", 0},             // a whole entry, not a prefix
        {"xondel.cfg", 0},
        {"message.wav", 0},               // no wildcards
        {"*.wav", 1},                     // ... but the literal name is one
        {"sub\\kept.txt", 0},             // an entry with a folder part keeps nothing
        {"kept.txt", 0},
        {"ondel.exe", 0},
        {"folder\\", 1},                  // an empty name matches the empty entry
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Kept, SETUP::IsProtectedFile(STRING(c.Entry), STRING(protect))) << c.Entry;
    EXPECT_EQ(0, SETUP::IsProtectedFile(STRING("ondel.cfg"), STRING(""))) << "no list keeps nothing";
    // The whole text "ondel.cfg;1" is one field here, so it differs from the name "ondel.cfg".
    EXPECT_EQ(0, SETUP::IsProtectedFile(STRING("ondel.cfg"), STRING("ondel.cfg;1"))) << "no ';' fields";
    EXPECT_EQ(0, SETUP::IsProtectedFile(STRING("ondel.cfg"), STRING(" ondel.cfg"))) << "compared as it stands";
}

// The decision needs only the entry's text; no file has to exist. A ".." part is refused wherever
// it stands and is not resolved first: "lang/../x" would end up inside the folder and still gives
// 0. A colon is refused too, be it a drive ("C:win.ini" is relative to that drive's current
// folder) or a stream name.
TEST(UninstallRules, InstalledEntriesStayInsideTheFolder) {
    const struct {
        const char *Entry;
        int Safe;
    } cases[] = {
        {"ondel.exe", 1},
        {"lang\\ondelgerman.dll", 1},
        {"lang/sounds/ring.wav", 1},
        {".\\ondel.exe", 1},
        {"..\\outside.txt", 0},
        {"lang\\..\\..\\outside.txt", 0},
        {"lang/../x", 0},
        {"..", 0},
        {"lang\\. .\\x", 0},              // Windows drops the dots' trailing blanks
        {"lang\\...\\x", 0},
        {"\\Windows\\win.ini", 0},
        {"/etc/passwd", 0},
        {"C:\\Windows\\win.ini", 0},
        {"C:win.ini", 0},
        {"ondel.exe:stream", 0},
        {"", 0},
        {"a\nb", 0},
        {"..name", 1},                    // dots inside a name are a name
        {"name..", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Safe, SETUP::IsSafeInstalledEntry(STRING(c.Entry))) << c.Entry;
}

// Normal form means backslashes only, no doubled separators and none at the end. There are two
// exceptions: a share keeps its leading pair, and a drive keeps its root backslash, because "C:"
// alone means the current folder of that drive to Windows.
TEST(UninstallRules, NormalFolders) {
    const struct {
        const char *In, *Out;
    } cases[] = {
        {"C:\\Program Files\\Ondel\\", "C:\\Program Files\\Ondel"},
        {"C:/Program Files//Ondel", "C:\\Program Files\\Ondel"},
        {"C:", "C:\\"},
        {"C:\\", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Out, S(SETUP::NormalFolder(STRING(c.In)))) << c.In;
    EXPECT_TRUE(SETUP::SameFolder(STRING("c:\\program files\\ondel\\"), STRING("C:\\Program Files\\Ondel")));
    // Two unset paths must not count as the same folder, or a missing value would match another
    // missing one.
    EXPECT_FALSE(SETUP::SameFolder(STRING(""), STRING("")));
    EXPECT_TRUE(SETUP::IsInsideFolder(STRING("C:\\A\\B"), STRING("c:\\a")));
    // A drive's root is the one parent whose normal form already ends in a backslash, so a child
    // test that simply appends another would miss this case.
    EXPECT_TRUE(SETUP::IsInsideFolder(STRING("C:\\A"), STRING("C:\\")));
    EXPECT_FALSE(SETUP::IsInsideFolder(STRING("C:\\AB"), STRING("C:\\A"))) << "a longer name is no child";
    // A folder is not inside itself, even when one of the two is written with a trailing
    // backslash.
    EXPECT_FALSE(SETUP::IsInsideFolder(STRING("C:\\A"), STRING("C:\\A\\")));
}

TEST(UninstallRules, TreesTheRemovalNeverDeletes) {
    // The spellings vary on purpose: lower case "windows" and a trailing backslash on Roaming must
    // still match the rows below. The empty STRING stands for a folder that could not be found and
    // must not block the permitted rows.
    const std::vector<STRING> guarded = {
        STRING("C:\\windows"),          STRING("C:\\windows\\system32"),
        STRING("C:\\Program Files"),    STRING("C:\\users\\anna"),
        STRING("C:\\users\\anna\\Documents"), STRING("C:\\users\\anna\\AppData\\Roaming\\"),
        STRING(""),
    };
    const struct {
        const char *Folder;
        int May;
    } cases[] = {
        {"C:\\Program Files\\Ondel", 1},
        {"C:\\Program Files\\Ondel\\", 1},
        {"D:\\Tools\\Ondel", 1},
        {"C:\\users\\anna\\AppData\\Roaming\\Arvex\\Ondel", 1},
        {"\\\\server\\share\\Ondel", 1},
        {"C:\\", 0},                       // a drive's root
        {"C:", 0},
        {"c:/", 0},
        {"C:\\Windows", 0},                // a guarded folder, any case
        {"C:\\WINDOWS\\System32\\", 0},
        {"C:\\Program Files", 0},
        {"C:/Program Files/", 0},
        {"C:\\users", 0},                  // a parent of a guarded folder
        {"C:\\users\\anna", 0},
        {"C:\\users\\anna\\Documents", 0},
        {"C:\\users\\anna\\AppData", 0},
        {"C:\\users\\anna\\AppData\\Roaming", 0},
        {"C:\\Program Files\\..", 0},      // no ".." or "." parts
        {"C:\\Program Files\\Ondel\\..\\..", 0},
        {"C:\\Program Files\\.\\Ondel", 0},
        {"C:\\Program Files\\. .", 0},
        {"\\\\server\\share", 0},          // a share's root
        {"\\\\server", 0},
        {"\\\\?\\C:\\Tools\\Ondel", 0},
        {"\\\\.\\C:\\Tools", 0},
        {"Ondel", 0},                      // not absolute
        {"\\Ondel", 0},
        {"", 0},
        {"C:\\Tools\\On\ndel", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.May, SETUP::MayDeleteTree(STRING(c.Folder), guarded)) << c.Folder;
}

// The value has to equal base folder, "Arvex" and key joined together, apart from case and a
// trailing backslash. Neither the parent "Arvex" nor a folder below the key's own qualifies.
TEST(UninstallRules, OwnDataFolderOnlyOnTheExactPath) {
    // One base ends in a backslash and the other does not; both have to join to a path with single
    // separators.
    const STRING appdata("C:\\users\\anna\\AppData\\Roaming\\"), common("C:\\ProgramData"), key("Ondel");
    const struct {
        const char *Value;
        int Own;
    } cases[] = {
        {"C:\\users\\anna\\AppData\\Roaming\\Arvex\\Ondel", 1},
        {"c:\\USERS\\anna\\appdata\\roaming\\arvex\\ondel\\", 1},
        {"C:\\ProgramData\\Arvex\\Ondel", 1},
        {"C:\\users\\anna\\AppData\\Roaming\\Arvex", 0},
        {"C:\\users\\anna\\AppData\\Roaming\\Arvex\\Ondel\\data", 0},
        {"C:\\users\\anna\\AppData\\Roaming\\Arvex\\Kub6", 0},
        {"C:\\users\\anna\\Documents\\Ondel", 0},
        {"D:\\Ondel", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Own, SETUP::IsOwnDataFolder(STRING(c.Value), appdata, common, key)) << c.Value;
    // With empty bases a plain join would give exactly this value, so the match has to be ruled
    // out by the missing base itself.
    EXPECT_EQ(0, SETUP::IsOwnDataFolder(STRING("\\Arvex\\Ondel"), STRING(""), STRING(""), key))
        << "no base folder matches nothing";
    // The joined path would equal the value here as well; it is the backslash in the key that
    // makes the answer 0.
    EXPECT_EQ(0, SETUP::IsOwnDataFolder(STRING("C:\\ProgramData\\Arvex\\x\\y"), appdata, common, STRING("x\\y")))
        << "a key that reaches below another key";
}

// The key travels inside quotes, so "Kub 6" stays one argument despite its blank. A key holding a
// quote would end that argument early and add others, which is why IsUsableKey has to give 0 for
// it. A backslash would name a key below another one in the registry.
TEST(UninstallRules, KeysAndTheSecondStagesArguments) {
    EXPECT_EQ("-remove \"Ondel\" -final", S(SETUP::StageTwoArguments(STRING("Ondel"))));
    EXPECT_EQ("-remove \"Kub 6\" -final", S(SETUP::StageTwoArguments(STRING("Kub 6"))));
    const struct {
        const char *Key;
        int Usable;
    } cases[] = {
        {"Ondel", 1}, {"Kub 6", 1}, {"", 0}, {"a\\b", 0}, {"a/b", 0}, {"x\" -final \"", 0}, {"a\tb", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Usable, SETUP::IsUsableKey(STRING(c.Key))) << c.Key;
}

TEST(UninstallRules, FeedbackMail) {
    const struct {
        const char *Setting, *Builtin, *Version;
        int Send;
        // Filled in only for rows with Send 1; the others leave these empty and they are not
        // compared.
        const char *Receiver, *Host, *Sender, *Subject;
    } cases[] = {
        {"support@example.com;mail.example.com", "", "6.42", 1, "support@example.com", "mail.example.com",
         "anonymous@example.com", "Ondel V6.42 uninstall"},
        {"support@example.com;127.0.0.1", "", "", 1, "support@example.com", "127.0.0.1", "anonymous@example.com",
         "Ondel V0.00 uninstall"},
        {"a@b@c;mail.example.com", "", "1", 1, "a@b@c", "mail.example.com", "anonymous@b", "Ondel V1 uninstall"},
        {"", "help@example.org;smtp.example.org", "6.42", 1, "help@example.org", "smtp.example.org",
         "anonymous@example.org", "Ondel V6.42 uninstall"},
        {"", "", "6.42", 0, "", "", "", ""},                                    // the built-in one is empty
        {"support.example.com;mail.example.com", "", "6.42", 0, "", "", "", ""},   // no "@"
        {"support@example.com;localhost", "", "6.42", 0, "", "", "", ""},          // no "." in the host
        {"support@example.com", "", "6.42", 0, "", "", "", ""},                    // no host
        {";mail.example.com", "", "6.42", 0, "", "", "", ""},
        {"support@example.com;mail.example.com\r\nRCPT", "", "6.42", 0, "", "", "", ""},
    };
    for (const auto &c : cases) {
        SETUP::FEEDBACKMAIL m = SETUP::MakeFeedbackMail(STRING(c.Setting), STRING(c.Builtin), STRING("Ondel"),
                                                        STRING(c.Version));
        EXPECT_EQ(c.Send, m.Send) << c.Setting;
        // When nothing is to be sent, the other fields of the result are left unchecked, so no
        // caller should rely on them from this test.
        if (!c.Send)
            continue;
        EXPECT_EQ(c.Receiver, S(m.Receiver)) << c.Setting;
        EXPECT_EQ(c.Host, S(m.Host)) << c.Setting;
        EXPECT_EQ(c.Sender, S(m.Sender)) << c.Setting;
        EXPECT_EQ(c.Subject, S(m.Subject)) << c.Setting;
    }
    // The rows above pass their own built-in text, so only this line notices a change to the real
    // constant.
    EXPECT_STREQ("", SETUP_BUILTINFEEDBACK) << "nothing is sent without UninstallEmail";
}

} // namespace
