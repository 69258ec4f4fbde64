// The router call-list import's body in process under Wine, against the test
// HTTP server of tests/peers (a native program on the loopback address,
// started before this test; its port is in httppeer.port of the working
// folder). The server answers POST /cgi-bin/webcm with the CSV file the test
// writes (webcm.csv) and keeps every form body it got (webcm.requests). The
// core's records, settings and status texts show what the import did.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "logcapture.h"
#include "merrow/base/osys.h"

namespace fs = std::filesystem;
using std::string;
using std::vector;

namespace {

string Str(const STRING &s) { return s.Buffer ? string(s.Buffer, (size_t)s.StrLen) : ""; }

string ReadFile(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path &path, const string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

int PeerPort() {
    std::ifstream f("httppeer.port");
    int port = 0;
    f >> port;
    return port;
}

// Local time is UTC.
long long Now() { return 1286195445LL; }
long Zone(long long) { return 0; }
std::atomic<unsigned long> gIds{0};
unsigned long LoadId() { return gIds; }
void StoreId(unsigned long v) { gIds = v; }
const OSYSCLOCK kClock = {Now, NULL, Zone, LoadId, StoreId};

class STATUSUI : public APPUI {
public:
    vector<string> Status;
    void InfoBox(const STRING &, const STRING &) override {}
    void ShowHelpTopic(int) override {}
    void RunIntroWizard() override {}
    void SetStatusText(int part, const STRING &text) override {
        Status.push_back(std::to_string(part) + "|" + Str(text));
    }
};

class IMPORTCORE : public APPCORE {
public:
    IMPORTCORE(APPUI *ui, APPTEXTS *texts) : APPCORE(ui, texts, NULL) {}
    void Set(const char *key, const char *value) { (*pState)[key] = STRING(value); }
    string SettingText(const char *key) { return Str(Setting(key)); }
    struct ROW {
        string Caller, Target, Type, Status, LTime, Owner;
        bool operator==(const ROW &o) const {
            return Caller == o.Caller && Target == o.Target && Type == o.Type && Status == o.Status &&
                   LTime == o.LTime && Owner == o.Owner;
        }
    };
    // The records in the order they were added.
    vector<ROW> Rows() {
        vector<ROW> rows;
        CallList.Lock();
        for (int i = 0; i < CallList.GetItemCount(); i++) {
            HASH *r = CallList.GetItem(i);
            rows.push_back(ROW{Str(ValueOf(*r, "CallerNumber")), Str(ValueOf(*r, "TargetNumber")),
                               Str(ValueOf(*r, "Type")), Str(ValueOf(*r, "Status")), Str(ValueOf(*r, "LTime")),
                               Str(ValueOf(*r, "@Owner"))});
        }
        CallList.Unlock();
        return rows;
    }
};

std::ostream &operator<<(std::ostream &os, const IMPORTCORE::ROW &r) {
    return os << "{" << r.Caller << ", " << r.Target << ", " << r.Type << ", " << r.Status << ", " << r.LTime << ", "
              << r.Owner << "}";
}

const char kHeader[] = "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer";
const char kNewest[] = "3;05.10.10 09:15;Smith;030 1234;Fon 1;Internet: 4711;1:05";
const char kMiddle[] = "2;04.10.10 18:00;;0407000;;5551 (ISDN);0:00";
const char kOldest[] = "1;31.12.09 23:59;Bank;08912345;Fon 2;5552;0:03";
const char kLater[] = "1;06.10.10 07:00;;0301111;;5551;0:01";

const IMPORTCORE::ROW kRowOldest = {"08912345", "5552", "OFFLINE", "Offline: Answered elsewhere", "1262303940",
                                    "<NULL>"};
const IMPORTCORE::ROW kRowMiddle = {"0407000", "5551", "OFFLINE", "Offline: Hung up", "1286215200", "<NULL>"};
const IMPORTCORE::ROW kRowNewest = {"0301234", "4711", "OFFLINE", "Offline: Duration 65 min", "1286270100",
                                    "<NULL>"};
const IMPORTCORE::ROW kRowLater = {"0301111", "5551", "OFFLINE", "Offline: Answered elsewhere", "1286348400",
                                   "<NULL>"};

string Csv(const vector<string> &lines) {
    string text;
    for (const string &l : lines)
        text += l + "\r\n";
    return text;
}

class RouterImport : public ::testing::Test {
public:
    fs::path Work;
    STATUSUI Ui;
    TEXTTABLE Texts;
    std::unique_ptr<IMPORTCORE> Core;
    const OSYSCLOCK *Previous = NULL;
    string Host;

    void SetUp() override {
        ASSERT_GT(PeerPort(), 0) << "the test HTTP server is not running (httppeer.port)";
        Host = "127.0.0.1:" + std::to_string(PeerPort());
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        Work = fs::current_path() / (string("work.") + info->name());
        fs::remove_all(Work);
        fs::create_directories(Work);
        gFilesDir = STRING(Work.string().c_str());
        Previous = OSYS::SetClock(&kClock);
        fs::remove("webcm.requests");
        fs::remove("webcm.csv");
        fs::remove("webcm.emptypage");
        Texts.Set(2906, "Ringing...|Hung up after $SEC s|Answered elsewhere|Ended at exit|Rejected|Ignored");
        Texts.Set(2931, "Calling|Connected|Call failed|Duration $MIN min $SEC s|Call ended");
        Texts.Set(2995, "Importing the router's call list...");
        Texts.Set(IDS_UNKNOWNNUMBER, "Unknown");
        Texts.Set(IDS_SUPPRESSEDNUMBER, "Suppressed");
        Texts.Set(IDS_APPTITLE, "Ondel Test");
        Texts.Set(IDS_TOOLTIPPREFIX, "Ondel");
        Core.reset(new IMPORTCORE(&Ui, &Texts));
        Core->LoadSettings();
        Core->Set("LocalCountry", "49");
        Core->Set("LocalAreaCode", "30");
        Core->Set("LocalLongDistance", "0");
        Core->Set("LocalInternational", "00");
        Core->Set("DeviceType", "1");
        Core->Set("DeviceFritzDoCsvImport", "1");
    }
    void TearDown() override {
        Core.reset();
        OSYS::SetClock(Previous);
        gFilesDir = STRING(".");
    }
    void Import(int stop = 0) {
        volatile int flag = stop;
        EXPECT_EQ(0, Core->QueryFriboCalllist(Host.c_str(), &flag));
    }
    vector<string> Requests() {
        vector<string> lines;
        std::istringstream in(ReadFile("webcm.requests"));
        for (string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    string SavedSettings() { return ReadFile(Work / "ondel.cfg"); }
};

} // namespace

TEST_F(RouterImport, AFirstImportTakesAllOldestFirstAndASecondOnlyNewerLines) {
    WriteFile("webcm.csv", Csv({kHeader, kNewest, kMiddle, kOldest}));
    Import();
    EXPECT_EQ((vector<IMPORTCORE::ROW>{kRowOldest, kRowMiddle, kRowNewest}), Core->Rows());
    EXPECT_EQ(kNewest, Core->SettingText("DeviceFritzLastCsvImport"));
    EXPECT_NE(string::npos, SavedSettings().find(kNewest)) << "the settings were not saved";
    EXPECT_EQ((vector<string>{"0|Importing the router's call list...", "0|"}), Ui.Status);
    // Both requests, the call-list page first.
    vector<string> requests = Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("getpage=../html/de/menus/menu2.html&var:lang=de&var:menu=fon&var:pagename=foncalls&"
              "login:command/password=",
              requests[0]);
    EXPECT_EQ("getpage=../html/de/FRITZ!Box_Anrufliste.csv&login:command/password=", requests[1]);

    // The router has one call more: only that one comes.
    WriteFile("webcm.csv", Csv({kHeader, kLater, kNewest, kMiddle, kOldest}));
    Import();
    EXPECT_EQ((vector<IMPORTCORE::ROW>{kRowOldest, kRowMiddle, kRowNewest, kRowLater}), Core->Rows());
    EXPECT_EQ(kLater, Core->SettingText("DeviceFritzLastCsvImport"));
}

TEST_F(RouterImport, CallsNotNewerThanTheLastKnownOneAreLeftOut) {
    WriteFile("webcm.csv", Csv({kHeader, kLater, kNewest, kMiddle, kOldest}));
    // The last call known is that of 2010-10-04 18:00: the limit is read
    // once, though every imported line raises it.
    Core->Set("NetworkClientLastId", "1286215200");
    Import();
    EXPECT_EQ((vector<IMPORTCORE::ROW>{kRowNewest, kRowLater}), Core->Rows());
    EXPECT_EQ(kLater, Core->SettingText("DeviceFritzLastCsvImport"));
}

TEST_F(RouterImport, AnswersWithoutACallListImportNothingButSave) {
    struct CASE {
        const char *Name;
        const char *Csv;   // NULL: the server has none (404)
    };
    const CASE cases[] = {
        {"no header", "1;05.10.10 09:15;;1;;2;0:00\r\n"},
        {"not found", NULL},
        {"empty", ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(Work / "ondel.cfg");
        fs::remove("webcm.csv");
        if (c.Csv)
            WriteFile("webcm.csv", c.Csv);
        Ui.Status.clear();
        Import();
        EXPECT_TRUE(Core->Rows().empty());
        EXPECT_EQ("", Core->SettingText("DeviceFritzLastCsvImport"));
        EXPECT_TRUE(fs::exists(Work / "ondel.cfg")) << "the settings were not saved";
        EXPECT_EQ((vector<string>{"0|Importing the router's call list...", "0|"}), Ui.Status);
    }
}

TEST_F(RouterImport, ThePasswordGoesEncodedInTheBodyAndNeverIntoTheLog) {
    WriteFile("webcm.csv", Csv({kHeader, kNewest}));
    Core->Set("DeviceFritzCsvDoPassword", "1");
    Core->Set("DeviceFritzCsvPassword", "pw&x=1+2%Z");
    LOGCAPTURE log("routerimport_password.log");
    Import();
    string text = log.Text();
    vector<string> requests = Requests();
    ASSERT_EQ(2u, requests.size());
    const string encoded = "login:command/password=pw%26x%3D1%2B2%25Z";
    for (const string &r : requests)
        EXPECT_EQ(r.size() - encoded.size(), r.find(encoded)) << r;
    EXPECT_EQ((vector<IMPORTCORE::ROW>{kRowNewest}), Core->Rows());
    EXPECT_EQ(string::npos, text.find("pw&x")) << text;
    EXPECT_EQ(string::npos, text.find("pw%26x")) << text;
    EXPECT_NE(string::npos, text.find("APP::QueryFriboCalllist host=")) << "nothing logged";

    // Set but not switched on: no password goes out.
    Core->Set("DeviceFritzCsvDoPassword", "0");
    fs::remove("webcm.requests");
    Import();
    requests = Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("getpage=../html/de/FRITZ!Box_Anrufliste.csv&login:command/password=", requests[1]);
}

TEST_F(RouterImport, AnEmptyCallListPageIsLoggedAndTheExportStillFetched) {
    WriteFile("webcm.csv", Csv({kHeader, kNewest}));
    WriteFile("webcm.emptypage", "");
    LOGCAPTURE log("routerimport_emptypage.log");
    Import();   // any assertion report fails the test
    EXPECT_EQ(2u, Requests().size());
    EXPECT_EQ((vector<IMPORTCORE::ROW>{kRowNewest}), Core->Rows());
    EXPECT_NE(string::npos, log.Text().find("no answer to the call-list page"));
}

TEST_F(RouterImport, AStoppedImportAddsNothingAndStillSaves) {
    WriteFile("webcm.csv", Csv({kHeader, kNewest, kMiddle}));
    Import(1);
    EXPECT_TRUE(Core->Rows().empty());
    EXPECT_EQ("", Core->SettingText("DeviceFritzLastCsvImport"));
    EXPECT_TRUE(fs::exists(Work / "ondel.cfg"));
}

TEST_F(RouterImport, NoServerImportsNothing) {
    // A port of the loopback address nobody listens on.
    Host = "127.0.0.1:9";
    Import();
    EXPECT_TRUE(Core->Rows().empty());
    EXPECT_TRUE(fs::exists(Work / "ondel.cfg"));
}
