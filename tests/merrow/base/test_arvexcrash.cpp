// The crash dump handler's platform-neutral half: arming through the
// registered function, dump levels, file names with their counter, the
// question, the report page and the report server's setting. The handler
// itself runs in real processes (test_crash_win32).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/base/arvexcrash.h"
#include "merrow/base/osys.h"

namespace {

std::vector<int> gArmed; // the levels the arming function was called with

void RecordArm(int level) { gArmed.push_back(level); }

unsigned int ThreadBody(void *) { return 0; }

std::set<std::string> gTaken; // the existing files of the name tests
int Taken(const char *path) { return gTaken.count(path) ? 1 : 0; }

} // namespace

TEST(CrashArming, LevelOnlyRisesAndEveryCallArmsAgainOnceSet) {
    // This program's process starts unarmed.
    ASSERT_EQ(0, ARVEXAPP::GetCrashDumpLevel());
    ARVEXAPP::SetCrashArmFunction(RecordArm);
    ARVEXAPP::SetCrashDumpLevel(0);
    ARVEXAPP::SetCrashDumpLevel(-4);
    EXPECT_TRUE(gArmed.empty()) << "level 0 arms nothing";

    ARVEXAPP::SetCrashDumpLevel(2);
    ARVEXAPP::SetCrashDumpLevel(0); // the frame at start, a thread body
    ARVEXAPP::SetCrashDumpLevel(1); // not lowered
    EXPECT_EQ(1, LogitOption("/CRASHDUMP:7"));
    EXPECT_EQ((std::vector<int>{2, 2, 2, 7}), gArmed);
    EXPECT_EQ(7, ARVEXAPP::GetCrashDumpLevel());

    // Every thread body of the library arms it again.
    gArmed.clear();
    void *thread = OSYS::CreateThread(ThreadBody, NULL);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(1, OSYS::WaitThread(thread, 10000));
    EXPECT_EQ(std::vector<int>{7}, gArmed);
    ARVEXAPP::SetCrashArmFunction(NULL);
}

TEST(CrashNames, LevelsTakenModuloFive) {
    struct CASE {
        int Level;
        const char *Name;
        unsigned long Flags;
    };
    const CASE cases[] = {
        {0, "TINY", 0}, {1, "MINI", 0x150}, {2, "ARVEX", 0x155}, {3, "MIDI", 0x325}, {4, "MAXI", 0x126},
        {7, "ARVEX", 0x155}, {10, "TINY", 0}, {-1, "MAXI", 0x126},
    };
    for (const CASE &c : cases) {
        EXPECT_STREQ(c.Name, CrashDumpLevel(c.Level).Name) << c.Level;
        EXPECT_EQ(c.Flags, CrashDumpLevel(c.Level).Flags) << c.Level;
    }
}

TEST(CrashNames, TagAndUserName) {
    char out[64];
    CrashProgramTag("Ondel", "6.42c", out, sizeof(out));
    EXPECT_STREQ("ONDEL642C", out);
    CrashProgramTag("my.prog", "1.2.3", out, sizeof(out));
    EXPECT_STREQ("MYPROG123", out);
    CrashProgramTag(NULL, NULL, out, sizeof(out));
    EXPECT_STREQ("", out);
    CrashProgramTag("Ondel", "6.42c", out, 4);
    EXPECT_STREQ("OND", out) << "cut to the buffer";

    CrashUserName(" Anna Maria  Berg", out, sizeof(out));
    EXPECT_STREQ("_Anna_Maria__Berg", out);
    CrashUserName(NULL, out, sizeof(out));
    EXPECT_STREQ("", out);
}

TEST(CrashNames, FirstFreeNameWithoutItsGzipForm) {
    char name[ARVEX_CRASHPATHSIZE];
    const char *folder = "C:\\Users\\Anna\\Desktop";
    const std::string base = std::string(folder) + "\\Arvex.CrashInfo.ONDEL642C.Anna";
    gTaken.clear();
    EXPECT_EQ(0, CrashChooseDumpName(name, sizeof(name), folder, "ONDEL642C", "Anna", "ARVEX", Taken));
    EXPECT_EQ(base + ".ARVEX.dmp", name);
    // A folder given with its "\" gets no second one.
    EXPECT_EQ(0, CrashChooseDumpName(name, sizeof(name), "C:\\Users\\Anna\\Desktop\\", "ONDEL642C", "Anna", "ARVEX",
                                     Taken));
    EXPECT_EQ(base + ".ARVEX.dmp", name);

    // Only the compressed form of the first name remains: the next counter.
    gTaken = {base + ".ARVEX.dmp.gz"};
    EXPECT_EQ(1, CrashChooseDumpName(name, sizeof(name), folder, "ONDEL642C", "Anna", "ARVEX", Taken));
    EXPECT_EQ(base + "1.ARVEX.dmp", name);
    // An uncompressed dump (a failed compression) holds its name too.
    gTaken = {base + ".ARVEX.dmp", base + "1.ARVEX.dmp.gz", base + "2.ARVEX.dmp"};
    EXPECT_EQ(3, CrashChooseDumpName(name, sizeof(name), folder, "ONDEL642C", "Anna", "ARVEX", Taken));
    EXPECT_EQ(base + "3.ARVEX.dmp", name);
    // Another level is another name.
    EXPECT_EQ(0, CrashChooseDumpName(name, sizeof(name), folder, "ONDEL642C", "Anna", "MINI", Taken));

    // Every name taken: the one with 99 is used again.
    gTaken = {base + ".ARVEX.dmp.gz"};
    for (int i = 1; i <= 99; i++)
        gTaken.insert(base + std::to_string(i) + ".ARVEX.dmp.gz");
    EXPECT_EQ(99, CrashChooseDumpName(name, sizeof(name), folder, "ONDEL642C", "Anna", "ARVEX", Taken));
    EXPECT_EQ(base + "99.ARVEX.dmp", name);
    gTaken.erase(base + "57.ARVEX.dmp.gz");
    EXPECT_EQ(57, CrashChooseDumpName(name, sizeof(name), folder, "ONDEL642C", "Anna", "ARVEX", Taken));

    // A name that does not fit, ".gz" included, is none.
    std::string longfolder(ARVEX_CRASHPATHSIZE - 40, 'f');
    EXPECT_EQ(-1, CrashChooseDumpName(name, sizeof(name), longfolder.c_str(), "ONDEL642C", "Anna", "ARVEX", Taken));
    EXPECT_STREQ("", name);
}

TEST(CrashNames, QuestionInBothLanguages) {
    char text[ARVEX_CRASHTEXTSIZE];
    CrashQuestionText(text, sizeof(text), 0, "ONDEL642C", "Arvex.CrashInfo.ONDEL642C.Anna.ARVEX.dmp",
                      "C:\\Users\\Anna\\Desktop");
    EXPECT_STREQ("The program ONDEL642C has encountered an error and will be terminated.\n\nYou can choose to create "
                 "a file containing crash-debugging information,\nwhich you can then upload or email to Arvex.\n\n "
                 "Filename: Arvex.CrashInfo.ONDEL642C.Anna.ARVEX.dmp\n (in folder 'C:\\Users\\Anna\\Desktop')\n\nDo "
                 "you now want to create and send the crash-information (a web browser will open with an upload "
                 "form to send the file)?",
                 text);
    CrashQuestionText(text, sizeof(text), 1, "ONDEL642C", "x.dmp", "D:\\");
    EXPECT_STREQ("Das Programm ONDEL642C hat einen Fehler verursacht und muss beendet werden.\n\nSie k\xf6nnen eine "
                 "Datei mit Crash-Informationen erzeugen und diese dann\nper Web-Upload oder Email an Arvex senden.\n\n "
                 "Filename: x.dmp\n (im Ordner 'D:\\')\n\nWollen Sie die Crash-Informationen erzeugen und an Arvex "
                 "senden(zum Upload \xf6"
                 "ffnet sich ein Web-Formular)?",
                 text);
}

TEST(CrashReportPage, AddressEndsWithTheDumpNameAndTheLanguage) {
    char page[ARVEX_CRASHPAGESIZE];
    ASSERT_EQ(1, CrashReportPage(page, sizeof(page), "https://crash.example.org",
                                 "Arvex.CrashInfo.ONDEL642C.Anna_Berg1.ARVEX.dmp", 0));
    EXPECT_STREQ("https://crash.example.org/support/crashupload.cgi?dump=Arvex.CrashInfo.ONDEL642C.Anna_Berg1.ARVEX.dmp",
                 page);
    ASSERT_EQ(1, CrashReportPage(page, sizeof(page), "http://h", "a.dmp", 1));
    EXPECT_STREQ("http://h/support/crashupload.cgi?dump=a.dmp&lang=de", page);
    // A user name can hold characters that would change the query.
    ASSERT_EQ(1, CrashReportPage(page, sizeof(page), "http://h", "Arvex.CrashInfo.X.a&b=c#d%\xe4.TINY.dmp", 0));
    EXPECT_STREQ("http://h/support/crashupload.cgi?dump=Arvex.CrashInfo.X.a%26b%3Dc%23d%25%E4.TINY.dmp", page);
    // Too small a buffer gives no address at all.
    EXPECT_EQ(0, CrashReportPage(page, 60, "http://h", "Arvex.CrashInfo.ONDEL642C.Anna.ARVEX.dmp", 1));
    EXPECT_STREQ("", page);
}

TEST(CrashReportPage, ServerSettingTakesOnlyWebAddresses) {
    EXPECT_STREQ(ARVEX_CRASHREPORT_SERVER, ARVEXAPP::GetCrashReportServer());
    EXPECT_EQ(1, CrashReportServerIsValid(ARVEX_CRASHREPORT_SERVER));

    EXPECT_EQ(1, ARVEXAPP::SetCrashReportServer("https://reports.example.net:8443/"));
    EXPECT_STREQ("https://reports.example.net:8443", ARVEXAPP::GetCrashReportServer());
    EXPECT_EQ(1, ARVEXAPP::SetCrashReportServer("HTTP://10.0.0.1/crash"));
    EXPECT_STREQ("HTTP://10.0.0.1/crash", ARVEXAPP::GetCrashReportServer());

    // Anything that would open something else than a web page is refused.
    const char *refused[] = {"file:///C:/Windows/notepad.exe", "C:\\Windows\\system32\\calc.exe", "https://",
                             "http:///x", "https://a b", "https://a\"b", "https://a?x=1", "https://a#f",
                             "javascript:alert(1)", "https://a\tb", "https://a\\b"};
    for (const char *address : refused) {
        EXPECT_EQ(0, ARVEXAPP::SetCrashReportServer(address)) << address;
        EXPECT_STREQ("HTTP://10.0.0.1/crash", ARVEXAPP::GetCrashReportServer()) << address;
    }
    std::string huge = "https://" + std::string(ARVEX_CRASHSERVERSIZE, 'h');
    EXPECT_EQ(0, ARVEXAPP::SetCrashReportServer(huge.c_str()));

    EXPECT_EQ(1, ARVEXAPP::SetCrashReportServer(NULL));
    EXPECT_STREQ(ARVEX_CRASHREPORT_SERVER, ARVEXAPP::GetCrashReportServer());
}
