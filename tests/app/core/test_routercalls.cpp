// The router's call-list export read into stored calls, natively and under
// Wine: which lines are taken and in which order, the fields of each, the
// status texts, broken lines, and the form bodies with the password. Local
// time is UTC (an injected clock), so the expected times are plain numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/routercalls.h"
#include "merrow/base/osys.h"

namespace {

std::string Str(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : ""; }

long long Now() { return 1286195445LL; }
long Zone(long long) { return 0; }
unsigned long LoadId() { return 0; }
void StoreId(unsigned long) {}
const OSYSCLOCK kClock = {Now, NULL, Zone, LoadId, StoreId};

const char kStates[] = "Ringing...|Hung up after $SEC s|Answered elsewhere|Ended at exit|Rejected|Ignored";
const char kOutgoing[] = "Calling|Connected|Call failed|Duration $MIN min $SEC s|Call ended";

const char kHeader[] = "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer";
// Newest first, as the router sends it.
const char kLine1[] = "3;05.10.10 09:15;Smith;030 1234;Fon 1;Internet: 4711;1:05";
const char kLine2[] = "2;04.10.10 18:00;;0407000;;5551 (ISDN);0:00";
const char kLine3[] = "1;31.12.09 23:59;Bank;08912345;Fon 2;5552;0:03";

struct CALL {
    std::string Caller, Own, Status;
    long long Time;
    std::string Line;
    bool operator==(const CALL &o) const {
        return Caller == o.Caller && Own == o.Own && Status == o.Status && Time == o.Time && Line == o.Line;
    }
};

std::ostream &operator<<(std::ostream &os, const CALL &c) {
    return os << "{" << c.Caller << ", " << c.Own << ", " << c.Status << ", " << c.Time << ", " << c.Line << "}";
}

const CALL kCall1 = {"0301234", "4711", "Offline: Duration 65 min", 1286270100LL, kLine1};
const CALL kCall2 = {"0407000", "5551", "Offline: Hung up", 1286215200LL, kLine2};
const CALL kCall3 = {"08912345", "5552", "Offline: Answered elsewhere", 1262303940LL, kLine3};

class RouterCalls : public ::testing::Test {
public:
    const OSYSCLOCK *Previous = NULL;
    void SetUp() override { Previous = OSYS::SetClock(&kClock); }
    void TearDown() override { OSYS::SetClock(Previous); }

    // The calls read, or {"<no header>"}.
    std::vector<CALL> Read(const std::string &csv, const std::string &last) {
        std::vector<ROUTERCALL> calls;
        if (!ReadRouterCallList(STRING(csv.c_str()), STRING(last.c_str()), STRING(kStates), STRING(kOutgoing), calls))
            return {CALL{"<no header>", "", "", 0, ""}};
        std::vector<CALL> out;
        for (const ROUTERCALL &c : calls)
            out.push_back(CALL{Str(c.Caller), Str(c.Own), Str(c.Status), c.Time, Str(c.Line)});
        return out;
    }
};

std::string Csv(const std::vector<std::string> &lines, const char *eol = "\n") {
    std::string text;
    for (const std::string &l : lines)
        text += l + eol;
    return text;
}

} // namespace

TEST_F(RouterCalls, TheEntriesAboveTheLastImportedOneComeOldestFirst) {
    struct CASE {
        const char *Name;
        std::string Csv, Last;
        std::vector<CALL> Expected;
    };
    const std::string all = Csv({kHeader, kLine1, kLine2, kLine3});
    const CASE cases[] = {
        {"first import: everything", all, "", {kCall3, kCall2, kCall1}},
        {"after the middle line: only the newest", all, kLine2, {kCall1}},
        {"after the newest: nothing", all, kLine1, {}},
        {"a last line the router no longer has: everything", all, "1;01.01.09 00:00;;1;;2;0:00",
         {kCall3, kCall2, kCall1}},
        {"CR LF line ends, no line end at the end", Csv({kHeader, kLine1, kLine2}, "\r\n") + kLine3, kLine3,
         {kCall2, kCall1}},
        {"a page in front of the header",
         std::string("<html>sep=;\n") + all, "", {kCall3, kCall2, kCall1}},
        {"no header", Csv({kLine1, kLine2}), "", {{"<no header>", "", "", 0, ""}}},
        {"the header only inside another line", std::string("x") + kHeader + "\n" + kLine1 + "\n", "",
         {{"<no header>", "", "", 0, ""}}},
        {"an empty answer", "", "", {{"<no header>", "", "", 0, ""}}},
        {"short lines and broken dates are skipped",
         Csv({kHeader, kLine1, "1;05.10.10 09:00;x;y", "", "1;yesterday;;0301;;5551;0:00", "1;32.13.10 25:61;;1;;2;0:00",
              "1;05.10.10;;1;;2;0:00", kLine3}),
         "", {kCall3, kCall1}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Expected, Read(c.Csv, c.Last));
    }
}

TEST_F(RouterCalls, FieldsOfAnEntry) {
    struct CASE {
        const char *Line;
        CALL Expected;   // without the line
    };
    const CASE cases[] = {
        {"3;05.10.10 09:15;;0301234;;Internet: 4711;1:05", {"0301234", "4711", "Offline: Duration 65 min", 1286270100LL, ""}},
        {"3;05.10.10 09:15;;0301234;;5551;0:00", {"0301234", "5551", "Offline: Duration 0 min", 1286270100LL, ""}},
        {"3;05.10.10 09:15;;0301234;;5551;10:59", {"0301234", "5551", "Offline: Duration 659 min", 1286270100LL, ""}},
        {"1;05.10.10 09:15;;+49 30 1234;;  5551  ;0:00", {"+49301234", "5551", "Offline: Answered elsewhere", 1286270100LL, ""}},
        {"2;05.10.10 09:15;;;;Festnetz: \t5552 ;0:00", {"", "5552", "Offline: Hung up", 1286270100LL, ""}},
        {"4;05.10.10 09:15;;0301234;;5551;0:00", {"0301234", "5551", "", 1286270100LL, ""}},
        {"1;31.12.09 23:59;;1;;2;0:00", {"1", "2", "Offline: Answered elsewhere", 1262303940LL, ""}},
        {"1;01.01.00 00:00;;1;;2;0:00", {"1", "2", "Offline: Answered elsewhere", 946684800LL, ""}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Line);
        CALL expected = c.Expected;
        expected.Line = c.Line;
        EXPECT_EQ(std::vector<CALL>{expected}, Read(Csv({kHeader, c.Line}), ""));
    }
}

// The status of a missed call reads as words in each language module's
// text of the call states (and the form a translator might give it).
TEST(RouterCallForms, AMissedCallsStatusReadsAsWordsInEachLanguage) {
    const struct {
        const char *States, *Status;
    } cases[] = {
        {"Ringing...|Hung up after $SEC s|Answered elsewhere|Ended at exit|Rejected|Ignored", "Offline: Hung up"},
        {"Klingelt...|Aufgelegt nach $SEC s|Anderswo angenommen|Beim Beenden abgebrochen|Abgewiesen|x",
         "Offline: Aufgelegt"},
        {"Ringing...|Missed|Answered elsewhere", "Offline: Missed"},
        {"Ringing...", "Offline: "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Status, Str(RouterCallStatus(STRING("2"), STRING("0:00"), STRING(c.States), STRING(kOutgoing))))
            << c.States;
}

TEST(RouterCallForms, ThePasswordIsPercentEncoded) {
    EXPECT_EQ("getpage=../html/de/menus/menu2.html&var:lang=de&var:menu=fon&var:pagename=foncalls&"
              "login:command/password=",
              Str(RouterCallListForm(1, STRING(""))));
    EXPECT_EQ("getpage=../html/de/FRITZ!Box_Anrufliste.csv&login:command/password=geheim-1_2.3~",
              Str(RouterCallListForm(2, STRING("geheim-1_2.3~"))));
    EXPECT_EQ("getpage=../html/de/FRITZ!Box_Anrufliste.csv&login:command/password=a%26b%3Dc%2Bd%25e%20f%C3%A4",
              Str(RouterCallListForm(2, STRING("a&b=c+d%e f\xC3\xA4"))));
}
