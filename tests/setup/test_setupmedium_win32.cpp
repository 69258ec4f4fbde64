// The install medium as the build lays it out (ondel_medium): the files a
// user starts setup from, setup.cfg read as the setup program reads it,
// and setup.fil listed by the setup program's own archive reader.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "merrow/base/arvex.h"
#include "setup/setup.h"
#include "setup/setupcfg.h"
#include "setup/unzipper.h"

namespace fs = std::filesystem;

namespace {

std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, s.StrLen) : std::string(); }

std::string Source(const char *path) {
    std::ifstream in(std::string(ONDEL_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SetupMedium : public ::testing::Test {
protected:
    char Previous[MAX_PATH] = "";
    void SetUp() override {
        GetCurrentDirectoryA(sizeof(Previous), Previous);
        ASSERT_TRUE(SetCurrentDirectoryA(ONDEL_MEDIUM)) << ONDEL_MEDIUM;
    }
    void TearDown() override { SetCurrentDirectoryA(Previous); }
};

} // namespace

TEST_F(SetupMedium, MediumFiles) {
    std::set<std::string> files;
    for (auto &e : fs::directory_iterator("."))
        files.insert(e.path().filename().string());
    EXPECT_EQ((std::set<std::string>{"LICENSE.TXT", "LIZENZ.TXT", "UNZIP-LICENSE.TXT", "setup.cfg", "setup.exe",
                                     "setup.fil", "setupenglish.dll", "setupgerman.dll", "spoolprep.dll"}),
              files);
}

TEST_F(SetupMedium, SetupCfgHasEveryKey) {
    HASH cfg;
    ASSERT_TRUE(SETUP::LoadSetupCfg(cfg));
    // The program's version and sub-version letter, as its source holds them.
    std::smatch m;
    std::string core = Source("app/core/appcore.cpp");
    ASSERT_TRUE(std::regex_search(core, m, std::regex("STRING gVersion\\(\"([^\"]*)\"\\);")));
    std::string version = m[1];
    ASSERT_TRUE(std::regex_search(core, m, std::regex("STRING gSubVersion\\(\"([^\"]*)\"\\);")));
    version += m[1];
    // The uninstall removes the program's registry key, data folder and Run
    // value by IniKey: the main program's name text 10002.
    std::string layout = Source("app/lang/layout.rc");
    ASSERT_TRUE(std::regex_search(layout, m, std::regex("10002 \"([^\"]*)\"")));
    std::string product = m[1];

    for (const char *tag : {".en", ".de"}) {
        SCOPED_TRACE(tag);
        HASH copy;
        ASSERT_TRUE(SETUP::LoadSetupCfg(copy));
        SETUP::SelectLanguageKeys(copy, tag);
        EXPECT_EQ("Ondel", S(SETUP::ReadCfg(copy, "AppName")));
        EXPECT_EQ(version, S(SETUP::ReadCfg(copy, "AppVersion")));
        EXPECT_EQ(product, S(SETUP::ReadCfg(copy, "IniKey")));
        EXPECT_EQ("Ondel", S(SETUP::ReadCfg(copy, "InstallPath")));
        EXPECT_EQ("Ondel", S(SETUP::ReadCfg(copy, "StartmenuName")));
        EXPECT_EQ("1", S(SETUP::ReadCfg(copy, "StartmenuUninstall")));
        EXPECT_EQ("Ondel.exe", S(SETUP::ReadCfg(copy, "AddToFirewall")));
        EXPECT_EQ("Ondel.exe", S(SETUP::ReadCfg(copy, "UninstallIcon")));
        std::vector<SETUP::SETUPSHORTCUT> shortcuts = SETUP::ParseShortcuts(SETUP::ReadCfg(copy, "StartmenuOpts"));
        ASSERT_EQ(2u, shortcuts.size());
        EXPECT_EQ("Ondel", S(shortcuts[0].Name));
        EXPECT_EQ("Ondel.exe", S(shortcuts[0].Target));
        EXPECT_TRUE(shortcuts[0].Desktop) << "the main program is the one marked for the desktop";
        EXPECT_FALSE(shortcuts[1].Desktop);
        EXPECT_EQ(std::string("ondel") + (tag[1] == 'e' ? "english" : "german") + ".chm", S(shortcuts[1].Target));
    }
    // No key the programs cannot serve: exactly these (and the language variants).
    std::set<std::string> keys;
    for (int i = 0; i < cfg.Keys.ItemCount; i++)
        keys.insert(S(*cfg.Keys.GetItem(i)));
    EXPECT_EQ((std::set<std::string>{"AppName", "AppVersion", "IniKey", "InstallPath", "StartmenuName",
                                     "StartmenuOpts.en", "StartmenuOpts.de", "StartmenuUninstall", "AddToFirewall",
                                     "UninstallIcon"}),
              keys);
}

TEST_F(SetupMedium, ArchiveHoldsTheProgramFolder) {
    UNZIPPER archive("setup.fil", "", "");
    ASSERT_EQ(1, archive.Listed) << archive.Error;
    std::set<std::string> names;
    char name[UNZIP_NAMESIZE];
    for (int64_t size = archive.First(name); name[0]; size = archive.Next(name)) {
        EXPECT_GT(size, 0) << name;
        names.insert(name);
    }
    std::set<std::string> expected = {
        // The program folder as the main program runs from it.
        "Ondel.exe", "ondelenglish.dll", "ondelgerman.dll", "ondelenglish.chm", "ondelenglish.chmids",
        "ondelgerman.chm", "ondelgerman.chmids", "tipsenglish.txt", "tipsgerman.txt", "areacodesenglish.dat",
        "areacodesgerman.dat", "phrasesenglish.wav", "phrasesenglish.ind", "phrasesgerman.wav", "phrasesgerman.ind",
        "smsprovider.inf", "Demo/DemoAnnouncement.wav", "Demo/DemoMenu.wav", "Demo/DemoRecording.wav",
        "Demo/DemoAnsage.wav", "Demo/DemoMenue.wav", "Demo/DemoAufnahme.wav",
        // The service program, the fax printer's port monitor and hook.
        "service.exe", "service.cfg", "ONDELPORTX64.DLL", "spoolprep.dll",
        // The uninstall runs from the install folder.
        "setup.exe", "setupenglish.dll", "setupgerman.dll",
        // The converter and the licences.
        "abookconv.exe", "LICENSE.TXT", "LIZENZ.TXT", "UNZIP-LICENSE.TXT"};
    EXPECT_EQ(expected, names);
}
