// The copy step's texts without Windows: the open command of a file type,
// the installed-file list, the bar's position by bytes and the values of
// the uninstall entry.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "merrow/base/arvex.h"
#include "setup/setupcfg.h"
#include "setup/setupcopy.h"

namespace {

std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, s.StrLen) : std::string(); }

} // namespace

TEST(SetupCopy, OpenCommandQuotesTheProgram) {
    const char *base = "C:\\Program Files\\Ondel\\";
    struct CASE {
        const char *Command, *Expected;
    } cases[] = {
        {"Ondel.exe", "\"C:\\Program Files\\Ondel\\Ondel.exe\""},
        {"Ondel.exe /VIEW \"%1\"", "\"C:\\Program Files\\Ondel\\Ondel.exe\" /VIEW \"%1\""},
        {"Ondel.exe %1", "\"C:\\Program Files\\Ondel\\Ondel.exe\" %1"},
        {"bin\\View.EXE\t%1", "\"C:\\Program Files\\Ondel\\bin\\View.EXE\"\t%1"},
        // ".exe" inside a name is not the end of the program part.
        {"my.exelike.exe %1", "\"C:\\Program Files\\Ondel\\my.exelike.exe\" %1"},
        // Without a program file ending in ".exe" the whole command is quoted.
        {"viewer.cmd %1", "\"C:\\Program Files\\Ondel\\viewer.cmd %1\""},
        {"readme.txt", "\"C:\\Program Files\\Ondel\\readme.txt\""},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Expected, S(SETUP::OpenCommandLine(base, c.Command))) << c.Command;
    EXPECT_STREQ("notepad \"%1\"", SETUP::EditCommandLine());
}

TEST(SetupCopy, DummyMembersAndTheInstalledList) {
    struct CASE {
        const char *Name;
        int Dummy;
    } cases[] = {
        {"empty/dummy.tmp", 1}, {"dummy.tmp", 1}, {"A/B/DUMMY.TMP", 1}, {"mydummy.tmp", 1},
        {"dummy.tmp.txt", 0},   {"ummy.tmp", 0},  {"", 0},              {"dummy.tmpx", 0},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Dummy, SETUP::IsDummyMember(c.Name)) << c.Name;

    STRING list;
    SETUP::AppendInstalledFile(list, "Ondel.exe");
    SETUP::AppendInstalledFile(list, "data/list.txt");
    SETUP::AppendInstalledFile(list, "Demo/a b.wav");
    EXPECT_EQ("Ondel.exe|data/list.txt|Demo/a b.wav", S(list));
}

TEST(SetupCopy, ProgressByBytesIn64Bits) {
    const int64_t gb = 1024LL * 1024 * 1024;
    struct CASE {
        int64_t Done, Total;
        int Expected;
    } cases[] = {
        {0, 100, 0},
        {1, 3, 33},
        {2, 3, 66},
        {3, 3, 100},
        {20 * 1024 * 1024, 30 * 1024 * 1024, 66},
        // 32-bit arithmetic would overflow in done x 100 here.
        {3 * gb, 4 * gb, 75},
        {4 * gb - 1, 4 * gb, 99},
        {4 * gb, 4 * gb, 100},
        // A total of 0 (only empty members) shows the end without dividing.
        {0, 0, 100},
        {5, 0, 100},
        {0, -1, 100},
        // A member list whose sizes run past the total never leaves the range.
        {150, 100, 100},
        {-5, 100, 0},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.Expected, SETUP::ProgressPercent(c.Done, c.Total)) << c.Done << "/" << c.Total;
}

TEST(SetupCopy, UninstallEntryValues) {
    const char *folder = "C:\\Program Files\\Ondel";
    struct CASE {
        const char *What;
        const char *Cfg;
        std::map<std::string, std::string> Optional;   // UninstallFirewall / UninstallEmail
    } cases[] = {
        {"neither key", "", {}},
        {"firewall and mail", "AddToFirewall=Ondel.exe|service.exe\nUninstallEmail=me@example.invalid;mail.example.invalid\n",
         {{"UninstallFirewall", "Ondel.exe|service.exe"},
          {"UninstallEmail", "me@example.invalid;mail.example.invalid"}}},
        {"an empty firewall key is written", "AddToFirewall=\n", {{"UninstallFirewall", ""}}},
        {"a mail setting without \";\" is not", "UninstallEmail=me@example.invalid\n", {}},
    };
    for (const CASE &c : cases) {
        HASH cfg;
        std::string text = std::string("AppName=Ondel\nAppVersion=6.42c\nIniKey=Ondel\nStartmenuName=Ondel Suite\n"
                                       "UninstallIcon=Ondel.exe\nProtectedFiles=ondel.cfg|*.log\n") +
                           c.Cfg;
        cfg.ParseText(text.c_str(), (int)text.size());
        auto values = SETUP::UninstallValues(cfg, folder, "Ondel.exe|data/a.txt", ".ond|Ondel.Doc|");
        std::vector<std::pair<std::string, std::string>> expected = {
            {"DisplayName", "Ondel Suite"},
            {"DisplayVersion", "6.42c"},
            {"DisplayIcon", "C:\\Program Files\\Ondel\\Ondel.exe"},
            {"Publisher", "Arvex"},
            {"URLInfoAbout", SETUP_MAKERURL},
            {"AppName", "Ondel"},
            {"Version", "6.42c"},
            {"UninstallString", "\"C:\\Program Files\\Ondel\\Setup.exe\" -remove \"Ondel\""},
            {"UninstallFiles", "Ondel.exe|data/a.txt"},
            {"UninstallPath", "C:\\Program Files\\Ondel"},
            {"UninstallRootClasses", ".ond|Ondel.Doc"},
            {"UninstallProtect", "ondel.cfg|*.log"},
        };
        for (const char *name : {"UninstallFirewall", "UninstallEmail"})
            if (c.Optional.count(name))
                expected.emplace_back(name, c.Optional.at(name));
        EXPECT_EQ(expected, values) << c.What;
    }
    EXPECT_STREQ("Arvex", ARVEXAPP::GetMakerName());

    // Nothing in setup.cfg: empty texts, ProtectedFiles stored with its default.
    HASH empty;
    auto values = SETUP::UninstallValues(empty, "D:\\Ondel", "", "");
    ASSERT_EQ(12u, values.size());
    EXPECT_EQ("\"D:\\Ondel\\Setup.exe\" -remove \"\"", values[7].second);
    EXPECT_EQ("", values[10].second);
    EXPECT_TRUE(empty.Exists("ProtectedFiles"));
}

// The web address is the one the main program's language modules carry.
TEST(SetupCopy, MakerAddressMatchesTheProgram) {
    for (const char *module : {"text_english.h", "text_german.h"}) {
        std::ifstream in(std::string(ONDEL_SOURCE_DIR "/app/lang/") + module);
        ASSERT_TRUE(in) << module;
        std::string line, found;
        while (std::getline(in, line))
            if (line.rfind("#define S_2996 ", 0) == 0)
                found = line.substr(15);
        EXPECT_EQ(std::string("\"") + SETUP_MAKERURL + "\"", found) << module;
    }
}
