// The SMS engine without a line: the queue AddJob makes, the status texts,
// the gateways' bytes against the protocols' published examples and the
// line simulator's own readers (written from the protocols, sharing nothing
// with the engine), reading gateway lines, and the send thread's dialogues
// against a scripted far end (smsfakegateway.h) with short waits.
//
// The provider table is loaded once per process: the cases of
// SmsProviderFile run one per process (tests/app/services/CMakeLists.txt),
// every other case shares the table of the fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services/sms.h"
#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "smscodec.h"
#include "smsfakegateway.h"

namespace {

namespace fs = std::filesystem;

// The display texts of the English language module's text 2940.
const char kTexts[] = "Sending to $NAME ($CURRENT of $TOTAL)...|Error: |Waiting $SECONDS s before the next attempt|"
                      "SMS |sent|failed|cancelled|$CHAR characters left|$MSGS messages";

// The tests choose a provider by its ServiceNumber, 5561 to 5563, and the engine knows it by its
// position, 0 to 2. The blank in a name is expected as a dash in the status lines ("Tap-Gate"),
// which keeps the name one word in a line such as "CALLING Tap-Gate 1 2".
const char kProviders[] = "[#0]\nServiceName=Tap Gate\nServiceNumber=5561\nServiceProtocol=TAP\nIsdnProtocol=DATA\n"
                          "Prefix=0151|0160|0170\n\n"
                          "[#1]\nServiceName=Ucp Gate\nServiceNumber=5562\nServiceProtocol=UCP\nIsdnProtocol=DATA_T90\n"
                          "ModemProtocol=DATA\n\n"
                          "[#2]\nServiceName=Line Centre\nServiceNumber=5563\nServiceProtocol=V23\nIsdnProtocol=SOUND\n\n";

void WriteFile(const fs::path &path, const std::string &text) {
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before the function returns. Binary mode keeps each "\n" as one byte on Windows as
    // well.
    std::ofstream(path, std::ios::binary) << text;
}

// Takes the length from StrLen and not from a terminator, so blocks with control or zero bytes are
// compared whole. A STRING without a buffer counts as empty.
std::string Bytes(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// The status lines an engine reported, with their job ids and idents.
struct STATUSLOG {
    // Guards Lines, because the engine can report from its send thread while the test reads. Where
    // a test clears Lines without the lock, a SendJobs(1) has returned before.
    std::mutex Mu;
    std::vector<std::string> Lines;
    // Static, since the engine takes a plain function and hands back the pointer it was given as
    // self. A line is stored as text, job id and ident, for example "JOB RESULT OK |1|". The ident
    // is appended as a C string and must not be NULL.
    static void Callback(void *self, const char *line, int jobid, const char *ident) {
        STATUSLOG *log = (STATUSLOG *)self;
        std::lock_guard<std::mutex> g(log->Mu);
        log->Lines.push_back(std::string(line) + " |" + std::to_string(jobid) + "|" + ident);
    }
    // Returns a copy made under the lock, so the caller can go through the lines while more
    // arrive. WaitFor uses it without holding the lock itself, because a std::mutex must not be
    // locked twice by one thread.
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> g(Mu);
        return Lines;
    }
    // Looks every 5 ms, so the default of 10000 means 2000 rounds. The whole stored line has to
    // match, including the job id and the ident behind it.
    bool WaitFor(const std::string &line, int ms = 10000) {
        for (int i = 0; i < ms / 5; i++) {
            for (const std::string &l : Get())
                if (l == line)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// Starts from the defaults, so a field that is not set here keeps its real wait; the fixed-line
// test sets the V23 fields itself. The wait for one byte of a reply stays well below the limit for
// the whole answer, so a silent far end is noticed by the shorter one.
SMSTIMINGS ShortTimings() {
    SMSTIMINGS t = SMS::DefaultTimings();
    t.TapSettleMs = 0;
    t.UcpSettleMs = 0;
    t.WakeByteMs = 60;
    t.LineByteMs = 60;
    t.ReplyByteMs = 300;
    t.AnswerTotalMs = 3000;
    t.RetryNoticeMs = 0;
    t.PauseUnitMs = 0;
    return t;
}

void UseShortTimings() {
    SMSTIMINGS t = ShortTimings();
    SMS::SetTimings(&t);
}

class Sms : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The table has to be on disk before the first
    // Setup, because that call loads it for the rest of the process.
    static void SetUpTestSuite() {
        fs::create_directories("table");
        WriteFile("table/smsprovider.ini", kProviders);
    }
    void SetUp() override {
        // Timings and the chosen provider are static in SMS and would carry over from the test
        // before. Each test therefore starts with the default waits and the TAP provider, and
        // TearDown resets the waits even after a failed ASSERT.
        SMS::SetTimings(nullptr);
        Choose("5561");
    }
    void TearDown() override { SMS::SetTimings(nullptr); }
    // Chooses the provider of the gateway number; 2 attempts, pause 7.
    static void Choose(const char *gateway, int attempts = 2) {
        // Setup returns the position of the provider it found, or -1 if there is none with that
        // number, so any value from 0 up means that the choice worked.
        ASSERT_GE(SMS::Setup(attempts, 7, 1, gateway, "table"), 0);
    }
    // The engine works with pointers to the device and the status log. As members of the fixture
    // they outlive an engine held in a test body, whose thread may use them until the engine is
    // destroyed.
    SMSFAKEGATEWAY Device;
    STATUSLOG Status;
    std::unique_ptr<SMS> Engine() {
        // The "0" is the digit for the outside line and shows up in front of the dialled number,
        // as in "05561". "dlg" is the ident on the lines that belong to no single message, which
        // carry the job id -1.
        return std::unique_ptr<SMS>(new SMS(&STATUSLOG::Callback, SMS_DEVICE_ISDN, &Device, "0", &Status, "dlg"));
    }
};

std::string Repeat(char c, int n) { return std::string((size_t)n, c); }

// ---- AddJob ------------------------------------------------------------------------------

TEST_F(Sms, AddJobSplitsSignsAndCleansTheDestination) {
    // The signature for the sender 0301234 is a line feed and "<0301234>", 10 characters. It is
    // added where it costs no further part: 150 + 10 fill one part of 160, but 151 + 10 would need
    // a second, so it is left out. In the same way 310 + 10 fit two parts and 311 + 10 do not. UCP
    // sends the sender in a field of its own and takes no signature; V23 keeps 1281 characters in
    // one part. Nine parts are reported but still queued.
    struct CASE {
        const char *gateway;
        const char *sender;
        int length;                   // of the text, of "0123456789" repeated
        int parts;
        bool signature;
        int asserts;                  // "needed_msgs<=8" reports
    } cases[] = {
        {"5561", "", 0, 1, false, 0},        {"5561", "", 160, 1, false, 0},
        {"5561", "", 161, 2, false, 0},      {"5561", "", 1280, 8, false, 0},
        {"5561", "", 1281, 9, false, 1},     {"5562", "", 0, 1, false, 0},
        {"5562", "", 161, 2, false, 0},      {"5562", "", 1281, 9, false, 1},
        {"5561", "0301234", 150, 1, true, 0}, {"5561", "0301234", 151, 1, false, 0},
        {"5561", "0301234", 160, 1, false, 0}, {"5561", "0301234", 310, 2, true, 0},
        {"5561", "0301234", 311, 2, false, 0}, {"5562", "0301234", 10, 1, false, 0},
        {"5563", "0301234", 1281, 1, true, 0}, {"5563", "", 2000, 1, false, 0},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.gateway) + " sender '" + c.sender + "' length " + std::to_string(c.length));
        Choose(c.gateway);
        AssertRecorder asserts;
        std::string text;
        for (int i = 0; i < c.length; i++)
            text += (char)('0' + i % 10);
        auto engine = Engine();
        engine->AddJob(c.sender, "+49 (171) 123-45/6", text.c_str(), "5551", 42, "id7", 1);
        EXPECT_EQ((size_t)c.asserts, asserts.CountOf("needed_msgs<=8"));
        EXPECT_EQ((size_t)c.asserts, asserts.Count());
        ASSERT_EQ(c.parts, engine->GetItemCount());
        std::string expected = text + (c.signature ? std::string("\n<") + c.sender + ">" : "");
        std::string joined;
        for (int i = 0; i < c.parts; i++) {
            const _SMSQUEUE &q = *engine->GetItem(i);
            // The "+" turns into "00", and blanks, brackets, dash and slash are dropped, so "+49
            // (171) 123-45/6" becomes 0049171123456.
            EXPECT_STREQ("0049171123456", q.Destination);
            EXPECT_STREQ(c.sender, q.Sender);
            EXPECT_STREQ("5551", q.OriginMsn);
            EXPECT_STREQ("id7", q.Ident);
            EXPECT_EQ(42, q.JobId);
            EXPECT_EQ(1, q.DeleteAfter);
            EXPECT_EQ(SMS::SendServiceIdx, q.idx);
            EXPECT_EQ(0, q.Refused);
            // Set on each part but the last, so a single part has 0. It tells the parts of one
            // message apart from the next message in the queue.
            EXPECT_EQ(i < c.parts - 1 ? 1 : 0, q.MoreParts);
            EXPECT_LE(strlen(q.Text), strcmp(c.gateway, "5563") ? 160u : 2559u);
            joined += q.Text;
        }
        // Joining the parts must give back the text with its signature, which shows that no
        // character is lost or doubled where the text is split.
        EXPECT_EQ(expected, joined);
    }
}

TEST_F(Sms, AddJobLogsTheNumberAsGiven) {
    LOGCAPTURE log("addjob.log");
    auto engine = Engine();
    engine->AddJob("", "+49 (171) 123-45/6", std::string(161, 'x').c_str(), "5551", 1, NULL, 0);
    EXPECT_NE(log.Text().find("[SMS]: Job with number +49 (171) 123-45/6 (2 parts) added"), std::string::npos);
    // A NULL ident is stored as an empty string, so a later report has a valid C string to pass
    // on.
    EXPECT_STREQ("", engine->GetItem(0)->Ident);
}

// Numbers that do not fit their fields, or hold a byte that frames the
// gateway's protocol, refuse the job: one part that only reports its
// failure, and no call for it. Numbers at the limit go through whole.
TEST_F(Sms, JobsThatCannotBeCarriedWholeAreRefusedWithoutACall) {
    UseShortTimings();
    // 63 characters are the longest number that goes through and 64 the shortest that is refused.
    // The limit applies to the number as it is stored: "+" and 62 digits are 63 characters as
    // typed but 64 once the "+" is written as "00".
    std::string n63 = Repeat('1', 63), n64 = Repeat('1', 64);
    // A carriage return, 0x02 and 0x03 mark fields and ends in a TAP block, and "/" separates the
    // fields of a UCP frame. The literals are split, as in "\x02" "99", because a hex escape would
    // otherwise take the digits behind it as part of the same character.
    struct CASE {
        const char *gateway;
        std::string sender, destination, own;
        bool refused;
    } cases[] = {
        {"5561", "0301234", n63, "5551", false},
        {"5561", "0301234", n64, "5551", true},
        {"5561", "0301234", "+" + Repeat('1', 62), "5551", true},   // 64 digits once "+" is "00"
        {"5561", n63, "0171", "5551", false},
        {"5561", n64, "0171", "5551", true},
        {"5561", "0301234", "0171", n64, true},
        {"5561", "0301234", "0171\r99", "5551", true},
        {"5561", "0301234", "0171\x02" "99", "5551", true},
        {"5561", "0301234", "0171\x03" "99", "5551", true},
        {"5562", "03/01234", "0171", "5551", true},
        {"5562", "0301234", "0171", "5551", false},
        {"5561", "03/01234", "0171", "5551", false},   // TAP sends the sender in the text only
        {"5561", "0301234", "", "5551", true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.gateway) + " " + c.sender + " to " + c.destination + " from " + c.own);
        Choose(c.gateway);
        auto engine = Engine();
        LOGCAPTURE log("refused.log");
        engine->AddJob(c.sender.c_str(), c.destination.c_str(), std::string(200, 'a').c_str(), c.own.c_str(), 9,
                       "", 0);
        // The text of 200 characters needs two parts when the job is accepted. A refused job
        // leaves one entry, which exists to report the failure.
        ASSERT_EQ(c.refused ? 1 : 2, engine->GetItemCount());
        EXPECT_EQ(c.refused ? 1 : 0, engine->GetItem(0)->Refused);
        EXPECT_EQ(c.refused, log.Text().find("[SMS]: Job 9 refused") != std::string::npos);
        if (!c.refused)
            continue;
        // The device serves all cases, so its calls are compared before and after the send and not
        // with zero.
        int calls = Device.Calls();
        engine->SendJobs(1);
        std::vector<std::string> want = {"JOB RESULT FAILED |9|", "JOB COMPLETED |-1|dlg"};
        EXPECT_EQ(want, Status.Get());
        EXPECT_EQ(calls, Device.Calls());
        // The log belongs to the fixture; without this the next refused case would find the lines
        // of this one in front of its own.
        Status.Lines.clear();
    }
}

TEST_F(Sms, AnIdentLongerThanItsFieldIsCutSafely) {
    auto engine = Engine();
    std::string ident = Repeat('i', 300);
    engine->AddJob("", "0171", "hi", "5551", 1, ident.c_str(), 0);
    // The first 127 of the 300 characters are kept. Unlike a number that is too long, a long ident
    // does not refuse the job.
    EXPECT_EQ(Repeat('i', 127), engine->GetItem(0)->Ident);
    EXPECT_EQ(0, engine->GetItem(0)->Refused);
}

// ---- status texts ------------------------------------------------------------------------

TEST(SmsStatus, LinesBecomeTheirDisplayTexts) {
    // The display text is put together from the pieces of kTexts between the bars: "SMS " and
    // "sent" make "SMS sent", and $NAME, $CURRENT and $TOTAL take the words of a CALLING line. OK
    // and DELETE read the same to the user, case does not count, and a line that is not known
    // comes back unchanged.
    struct CASE {
        const char *line, *text;
    } cases[] = {
        {"CALLING Tap-Gate 2 5", "Sending to Tap-Gate (2 of 5)..."},
        {"calling X 1 1", "Sending to X (1 of 1)..."},
        {"JOB RESULT OK", "SMS sent"},
        {"JOB RESULT DELETE", "SMS sent"},
        {"JOB RESULT FAILED", "SMS failed"},
        {"job result failed", "SMS failed"},
        {"JOB COMPLETED", ""},
        {"STATUS ERROR User busy", "Error: User busy"},
        {"STATUS WAITING 10", "Waiting 10 s before the next attempt"},
        {"STATUS ABORTED", "SMS cancelled"},
        {"SOMETHING ELSE 1", "SOMETHING ELSE 1"},
        {"", ""},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(c.text, Bytes(SMS::StatusToText(c.line, kTexts))) << c.line;
    // Without the language module's text the line is shown as it is.
    EXPECT_EQ("JOB RESULT OK", Bytes(SMS::StatusToText("JOB RESULT OK", "")));
    EXPECT_EQ("JOB RESULT OK", Bytes(SMS::StatusToText("JOB RESULT OK", "<STR-ERR>")));
}

// ---- the gateways' bytes -------------------------------------------------------------------

// The conversion table, byte for byte, in both modes.
TEST(SmsGatewayBytes, CharacterConversionOfEveryByte) {
    // Bytes without a case below must stay as they are. The codes of the brackets, the backslash,
    // the braces and the bar carry the umlauts on the gateway's side, so those characters have to
    // be replaced first: "[" is 0x5B, which stands for 0xC4, and therefore goes out as "(". The
    // two modes differ in the sharp s and the accented letters.
    for (int mode = 0; mode < 2; mode++) {
        for (int b = 0; b < 256; b++) {
            int want = b;
            switch (b) {
            case 0x0D: case '^': case '|': case '~': want = ' '; break;
            case '[': case '{': want = '('; break;
            case '\\': want = '/'; break;
            case ']': case '}': want = ')'; break;
            case '_': want = '-'; break;
            case 0xC4: want = 0x5B; break;
            case 0xD6: want = 0x5C; break;
            case 0xDC: want = 0x5D; break;
            case 0xE4: want = 0x7B; break;
            case 0xF6: want = 0x7C; break;
            case 0xFC: want = 0x7D; break;
            case 0xDF: want = mode ? 0x7E : 0x1E; break;
            case 0xE0: want = mode ? 0xE0 : 0x7F; break;
            case 0xE8: want = mode ? 0xE8 : 0x04; break;
            case 0xE9: want = mode ? 0xE9 : 0x05; break;
            case 0x04: want = mode ? 0xE8 : 0x04; break;
            case 0x05: want = mode ? 0xE9 : 0x05; break;
            case 0x1E: want = mode ? '~' : 0x1E; break;
            case 0x7F: want = mode ? 0xE0 : 0x7F; break;
            }
            char c = (char)b;
            // The conversion works in place on the given number of bytes, so a single char without
            // a terminator is enough.
            SMS::ToTapCharset(&c, 1, mode);
            EXPECT_EQ(want, (unsigned char)c) << "mode " << mode << " byte " << b;
        }
    }
    // An array and not a pointer to a literal, because the text is changed in place. Its 7 bytes
    // are the six of the word and the blank, and the last one, 0xDF, which gives 0x1E in mode 0
    // and 0x7E in mode 1.
    char apfel[] = "\xC4pfel \xDF";
    SMS::ToTapCharset(apfel, 7, 0);
    EXPECT_EQ(std::string("\x5Bpfel \x1E"), apfel);
    char apfel1[] = "\xC4pfel \xDF";
    SMS::ToTapCharset(apfel1, 7, 1);
    EXPECT_EQ(std::string("\x5Bpfel \x7E"), apfel1);
}

TEST(SmsGatewayBytes, TapBlocksMatchThePublishedExamples) {
    // The example of the protocol's description: pager id 123, message ABC,
    // sum 0x17B, so the checksum characters are 1, 7 and ";".
    EXPECT_EQ(std::string("\x02" "123\rABC\r\x03" "17;\r"), Bytes(SMS::MakeTapBlock("123", "ABC")));
    // The bytes from 0x02 up to and including 0x03 add up to 881, which is 0x371, so the checksum
    // characters are 3, 7 and 1.
    EXPECT_EQ(std::string("\x02" "0171234\rHallo\r\x03" "371\r"), Bytes(SMS::MakeTapBlock("0171234", "Hallo")));
    // The first 18 bytes are the block without its checksum: 1 start byte, 7 digits, a carriage
    // return, 7 bytes of text, a carriage return and the end byte.
    EXPECT_EQ(std::string("\x02" "0171234\r\x5Bpfel \x1E\r\x03"),
              Bytes(SMS::MakeTapBlock("0171234", "\xC4pfel \xDF")).substr(0, 18));
}

// Every nibble 10 to 15 shows as ":" to "?", and the simulator's reader,
// written from the protocol, takes each block: framing, fields, checksum.
TEST(SmsGatewayBytes, TapChecksumNibblesAndTheSimulatorsReader) {
    std::string seen;
    for (int n = 0; n < 64; n++) {
        std::string text = "Msg" + std::string((size_t)n, (char)('A' + n % 26));
        std::string block = Bytes(SMS::MakeTapBlock("0171234", text.c_str()));
        // The last four bytes are the three checksum characters and a carriage return; they are
        // not part of the sum, so the loop stops before them.
        unsigned sum = 0;
        for (size_t i = 0; i + 4 < block.size(); i++)
            sum += (unsigned char)block[i];
        // The checksum is the low 12 bits in three nibbles, each added to "0". In ASCII the
        // characters ":" to "?" follow "9", so the nibble 11 shows as ";" and not as "B".
        char want[4] = {(char)('0' + ((sum >> 8) & 15)), (char)('0' + ((sum >> 4) & 15)), (char)('0' + (sum & 15)), 0};
        EXPECT_EQ(want, block.substr(block.size() - 4, 3));
        seen += block.substr(block.size() - 4, 3);
        auto parsed = linesim::sms::ParseTapBlock(std::vector<uint8_t>(block.begin(), block.end()));
        EXPECT_TRUE(parsed.checksumOk) << parsed.problem;
        // Field 0 is the number and field 1 the text. The ASSERT keeps the next line from indexing
        // a field that was not parsed.
        ASSERT_EQ(2u, parsed.fields.size());
        EXPECT_EQ(text, std::string(parsed.fields[1].begin(), parsed.fields[1].end()));
    }
    for (char c : std::string(":;<=>?"))
        EXPECT_NE(std::string::npos, seen.find(c)) << c;
}

TEST(SmsGatewayBytes, UcpFramesMatchTheExampleAndTheSimulatorsReader) {
    std::string frame = Bytes(SMS::MakeUcpFrame("0171234", "0301234", "Hi"));
    // The length 00040 counts the characters between the start and the end byte, checksum
    // included. The text is written in hex, "Hi" as 4869. The characters before the checksum add
    // up to 1915, whose low byte is 0x7B.
    EXPECT_EQ(std::string("\x02" "03/00040/O/01/0171234/0301234//3/4869/7B\x03"), frame);
    // The expected texts follow mode 1 of the conversion: the sharp s arrives as 0x7E, where a TAP
    // block carries 0x1E. Bar and caret turn into blanks.
    struct CASE {
        const char *sender, *text, *converted;
    } cases[] = {
        {"0301234", "Hi", "Hi"},
        {"", "\xC4pfel \xDF", "\x5Bpfel \x7E"},
        {"Name", "a|b^c", "a b c"},
    };
    for (const CASE &c : cases) {
        std::string f = Bytes(SMS::MakeUcpFrame("0171234", c.sender, c.text));
        auto parsed = linesim::sms::ParseUcpFrame(std::vector<uint8_t>(f.begin(), f.end()));
        EXPECT_TRUE(parsed.syntaxOk && parsed.lengthOk && parsed.checksumOk) << parsed.problem;
        EXPECT_EQ("03", parsed.trn);
        EXPECT_EQ("0171234", parsed.recipient);
        EXPECT_EQ(c.sender, parsed.originator);
        EXPECT_EQ("3", parsed.messageType);
        EXPECT_EQ(c.converted, std::string(parsed.text.begin(), parsed.text.end()));
    }
}

TEST(SmsGatewayBytes, TextsAreCutTo160Bytes) {
    // Running through the alphabet makes a text cut at the wrong end, or shifted, differ from the
    // first 160 characters.
    std::string text;
    for (int i = 0; i < 200; i++)
        text += (char)('a' + i % 26);
    std::string block = Bytes(SMS::MakeTapBlock("0171", text.c_str()));
    EXPECT_EQ("\x02" "0171\r" + text.substr(0, 160) + "\r\x03", block.substr(0, block.size() - 4));
    // The limit counts bytes of the text, not characters of the frame: 160 bytes take 320 hex
    // digits. The reader turns them back, so the comparison is again with 160 characters.
    std::string frame = Bytes(SMS::MakeUcpFrame("0171", "", text.c_str()));
    auto parsed = linesim::sms::ParseUcpFrame(std::vector<uint8_t>(frame.begin(), frame.end()));
    EXPECT_TRUE(parsed.lengthOk && parsed.checksumOk) << parsed.problem;
    EXPECT_EQ(text.substr(0, 160), std::string(parsed.text.begin(), parsed.text.end()));
}

// ---- reading gateway lines ---------------------------------------------------------------------

TEST(SmsReadLine, EndsAtTheEndByteTheBufferOrTheDeadline) {
    SMSFAKEGATEWAY dev;
    dev.MakeCall("1");
    // ReadLine is told 16 bytes; the 8 behind them are filled with "Z" below and show whether
    // anything is written past the end.
    char buffer[16 + 8];
    int length = -1;
    dev.Now("ID=rest");
    // The end byte is a parameter because the prompt "ID=" is not followed by a carriage return.
    // It is stored as part of the line, so the length is 3, and what follows it is not in the
    // buffer.
    EXPECT_EQ(1, SMS::ReadLine(&dev, buffer, 16, '=', 100, 0, &length));
    EXPECT_EQ(3, length);
    EXPECT_STREQ("ID=", buffer);

    // A line longer than the buffer fails, and nothing is written past it.
    memset(buffer, 'Z', sizeof(buffer));
    dev.Now(std::string(40, 'x') + "\r");
    EXPECT_EQ(0, SMS::ReadLine(&dev, buffer, 16, '\r', 100, 0, &length));
    // 15 characters and the terminator fill the 16 bytes. The result is 0 although data came, so a
    // caller has to look at the result before it takes the buffer for a whole line.
    EXPECT_EQ(15, length);
    EXPECT_EQ(0, buffer[15]);
    for (int i = 16; i < 24; i++)
        EXPECT_EQ('Z', buffer[i]);

    // A time-out keeps what came.
    SMSFAKEGATEWAY quiet;
    quiet.MakeCall("1");
    quiet.Now("AB");
    EXPECT_EQ(0, SMS::ReadLine(&quiet, buffer, 16, '\r', 30, 0, &length));
    EXPECT_STREQ("AB", buffer);

    // A far end that never stops sending bytes without the end byte ends at
    // the deadline, whatever the per-byte wait: it returns once the deadline
    // has passed, long before the buffer could fill (the far end sends at
    // most one byte per 100 microseconds, the buffer takes ten seconds).
    SMSFAKEGATEWAY chatty;
    chatty.MakeCall("1");
    chatty.Chatter = "y";
    // Static keeps the 100000 bytes off the stack.
    static char big[100000];
    double deadline = OSYS::GetPerformanceSeconds() + 0.3;
    EXPECT_EQ(0, SMS::ReadLine(&chatty, big, sizeof(big), '\r', 25000, deadline, &length));
    EXPECT_GE(OSYS::GetPerformanceSeconds(), deadline);
    EXPECT_GT(length, 0);
    // Less than a full buffer, so the call ended because of the deadline and not because there was
    // no room left.
    EXPECT_LT(length, (int)sizeof(big) - 1);
}

// ---- dialogues on a scripted far end ---------------------------------------------------------

const std::string kEsc = "\x1b";

// The logon of a TAP gateway: the answers to the first CR and to ESC PG1 CR.
void TapLogon(SMSFAKEGATEWAY &d) {
    d.AnswerNext("ID=");
    // One answer with three lines: a text the engine has to read past, the ACK, and ESC [p, after
    // which it sends the first block.
    d.AnswerNext("110 1.8\r\x06\r" + kEsc + "[p\r");
}

TEST_F(Sms, TapDialogueWritesAndReports) {
    UseShortTimings();
    TapLogon(Device);
    Device.AnswerNext("\x15\r");                     // the first message: refused
    Device.AnswerNext("junk\r\x06\r");               // the second: a line read over, then ACK
    Device.AnswerNext(kEsc + "\x04\r");
    auto engine = Engine();
    engine->AddJob("", "0171 1", "one", "5551", 1, "a", 0);
    engine->AddJob("", "0172", "two", "5551", 2, "b", 1);
    LOGCAPTURE log("tap.log");
    engine->SendJobs(1);
    EXPECT_EQ("05561", Device.Dialled);
    EXPECT_EQ("5551", std::string(Device.OurId.Buffer));
    EXPECT_EQ("DATA", std::string(Device.CallType.Buffer));
    // The order on the line is the wake-up carriage return, the logon, one block per message and
    // the sign-off with 0x04. The number "0171 1" is sent without its blank.
    std::vector<std::string> writes = {"\r", kEsc + "PG1\r", Bytes(SMS::MakeTapBlock("01711", "one")),
                                       Bytes(SMS::MakeTapBlock("0172", "two")), "\x04\r"};
    EXPECT_EQ(writes, Device.Written());
    // Both messages share one call, so there is one CALLING line. A refused message does not stop
    // the next one, and the message queued with DeleteAfter 1 reports DELETE where others report
    // OK.
    std::vector<std::string> lines = {"CALLING Tap-Gate 1 2 |-1|dlg", "JOB RESULT FAILED |1|a",
                                      "JOB RESULT DELETE |2|b", "JOB COMPLETED |-1|dlg"};
    EXPECT_EQ(lines, Status.Get());
    std::string text = log.Text();
    for (const char *l : {"[SMS]: Call established", "[SMS]: ID= received", "[SMS]: ESC[p received",
                          "[SMS]: NAK or something else received", "[SMS]: ACK received",
                          "[SMS]: ESC+EOT received", "[SMS]: Call dropped", "[SMS]: ~SendTAP"})
        EXPECT_NE(std::string::npos, text.find(l)) << l;
}

// A message whose earlier part was refused is not reported as sent when its
// last part is accepted.
TEST_F(Sms, AMessageWithARefusedPartFails) {
    UseShortTimings();
    TapLogon(Device);
    Device.AnswerNext("\x06\r");
    Device.AnswerNext("\x15\r");
    Device.AnswerNext("\x06\r");
    Device.AnswerNext(kEsc + "\x04\r");
    auto engine = Engine();
    // 400 characters make three parts of 160, 160 and 80, which get the answers ACK, NAK and ACK.
    engine->AddJob("", "0171", std::string(400, 'm').c_str(), "5551", 5, "", 0);
    engine->SendJobs(1);
    std::vector<std::string> lines = {"CALLING Tap-Gate 1 2 |-1|dlg", "JOB RESULT FAILED |5|",
                                      "JOB COMPLETED |-1|dlg"};
    EXPECT_EQ(lines, Status.Get());
    // The carriage return, the logon, three blocks and the sign-off: the third part still goes out
    // after the second was refused. The job nevertheless gets a single result line.
    EXPECT_EQ(6u, Device.Written().size());
}

// A gateway that keeps sending lines that are no answer holds the call for
// the longest answer time at most.
TEST_F(Sms, AChatteringGatewayIsLeftAfterTheAnswerTime) {
    SMSTIMINGS t = ShortTimings();
    t.AnswerTotalMs = 400;
    SMS::SetTimings(&t);
    for (const char *gateway : {"5561", "5562"}) {
        SCOPED_TRACE(gateway);
        Choose(gateway);
        SMSFAKEGATEWAY dev;
        if (!strcmp(gateway, "5561"))
            TapLogon(dev);
        // Bytes keep arriving, so the wait for a single byte does not run out; the limit for the
        // whole answer has to end the read. With TAP these are complete lines that match no
        // answer.
        dev.Chatter = "RS\r";
        STATUSLOG status;
        SMS engine(&STATUSLOG::Callback, SMS_DEVICE_ISDN, &dev, "", &status, "");
        engine.AddJob("", "0171", "x", "5551", 3, "", 0);
        auto start = std::chrono::steady_clock::now();
        engine.SendJobs(1);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(s, 5.0);
        // One CALLING line although two attempts are allowed: a call that was established and then
        // gave no usable answer is not dialled again, and the message fails.
        std::vector<std::string> lines = {std::string("CALLING ") + (strcmp(gateway, "5561") ? "Ucp" : "Tap") +
                                              "-Gate 1 2 |-1|",
                                          "JOB RESULT FAILED |3|", "JOB COMPLETED |-1|"};
        EXPECT_EQ(lines, status.Get());
    }
}

TEST_F(Sms, UcpRepliesDecide) {
    UseShortTimings();
    Choose("5562");
    // The replies are, in order, a positive one (A), a negative one (N) and one with the right
    // framing bytes but no readable fields. The last must count as a failure, and it must not keep
    // the earlier message from being reported as sent.
    Device.AnswerNext("\x02" "03/00039/R/01/A/0171:010126120000/2F\x03");
    Device.AnswerNext("\x02" "03/00022/R/01/N/02//05\x03");
    Device.AnswerNext("\x02" "garbage\x03");
    auto engine = Engine();
    engine->AddJob("0301234", "0171", "a", "5551", 1, "", 0);
    engine->AddJob("0301234", "0172", "b", "5551", 2, "", 0);
    engine->AddJob("0301234", "0173", "c", "5551", 3, "", 0);
    LOGCAPTURE log("ucp.log");
    engine->SendJobs(1);
    EXPECT_EQ("DATA_T90", std::string(Device.CallType.Buffer));
    std::vector<std::string> lines = {"CALLING Ucp-Gate 1 2 |-1|dlg", "JOB RESULT OK |1|", "JOB RESULT FAILED |2|",
                                      "JOB RESULT FAILED |3|", "JOB COMPLETED |-1|dlg"};
    EXPECT_EQ(lines, Status.Get());
    std::vector<std::string> writes = {Bytes(SMS::MakeUcpFrame("0171", "0301234", "a")),
                                       Bytes(SMS::MakeUcpFrame("0172", "0301234", "b")),
                                       Bytes(SMS::MakeUcpFrame("0173", "0301234", "c"))};
    EXPECT_EQ(writes, Device.Written());
    EXPECT_NE(std::string::npos, log.Text().find("[SMS]: ~SendUCP"));
}

TEST_F(Sms, EveryAttemptFailing) {
    UseShortTimings();
    Choose("5562", 3);
    Device.Refuse = "User busy";
    auto engine = Engine();
    // 170 characters make two parts, yet the expected lines hold one result for job 8: results are
    // reported per message, not per part.
    engine->AddJob("", "0171", std::string(170, 'q').c_str(), "5551", 8, "", 0);
    LOGCAPTURE log("busy.log");
    engine->SendJobs(1);
    // The pause is announced between attempts and not after the last one, so three attempts show
    // two WAITING lines. The 7 is the pause handed to Setup, which is still named although the
    // short timings make it take no time.
    std::vector<std::string> lines = {
        "CALLING Ucp-Gate 1 3 |-1|dlg", "STATUS ERROR User busy |-1|dlg", "STATUS WAITING 7 |-1|dlg",
        "CALLING Ucp-Gate 2 3 |-1|dlg", "STATUS ERROR User busy |-1|dlg", "STATUS WAITING 7 |-1|dlg",
        "CALLING Ucp-Gate 3 3 |-1|dlg", "STATUS ERROR User busy |-1|dlg", "JOB RESULT FAILED |8|",
        "JOB COMPLETED |-1|dlg"};
    EXPECT_EQ(lines, Status.Get());
    EXPECT_EQ(3, Device.Calls());
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("[SMS]: Call failed. Retry counter is 2"));
    EXPECT_NE(std::string::npos, text.find("[SMS]: Call failed. Retry counter is 0"));

    // No attempt: no call at all.
    Choose("5562", 0);
    Status.Lines.clear();
    engine->AddJob("", "0171", "q", "5551", 9, "", 0);
    engine->SendJobs(1);
    std::vector<std::string> none = {"JOB RESULT FAILED |9|", "JOB COMPLETED |-1|dlg"};
    EXPECT_EQ(none, Status.Get());
    // The device counts over the whole test, so 3 means that no call was added to the three above.
    EXPECT_EQ(3, Device.Calls());
}

// An abort while the gateway is silent after a block: the call is dropped,
// the read ends at once, and the pass closes with the unsent messages.
TEST_F(Sms, AbortMidPass) {
    SMS::SetTimings(nullptr);   // the real waits: 25 s per byte of the answer
    SMSTIMINGS t = SMS::DefaultTimings();
    // Just the settle wait is taken out. The long wait for the answer has to stay, or the read
    // could end on its own before the abort does it.
    t.TapSettleMs = 0;
    SMS::SetTimings(&t);
    TapLogon(Device);
    auto engine = Engine();
    engine->AddJob("", "0171", "one", "5551", 1, "", 0);
    engine->AddJob("", "0172", "two", "5551", 2, "", 0);
    engine->SendJobs(0);
    // SendJobs(0) returns while the thread works, so the test polls, for about ten seconds at
    // most, until the return, the logon and the first block are written. No answer is queued for
    // that block, and the thread is then waiting for one.
    for (int i = 0; i < 2000 && Device.Written().size() < 3; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(3u, Device.Written().size());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1, engine->AbortSending(1));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    // The abort is reported before the results. Both messages fail, the one already on the line
    // and the one not yet sent, and the pass still closes with its COMPLETED line.
    std::vector<std::string> lines = {"CALLING Tap-Gate 1 2 |-1|dlg", "STATUS ABORTED |-1|dlg",
                                      "JOB RESULT FAILED |1|", "JOB RESULT FAILED |2|", "JOB COMPLETED |-1|dlg"};
    EXPECT_EQ(lines, Status.Get());
}

// The engine deleted while its thread waits on a silent gateway: the call
// is dropped first, so the wait ends at once, and nothing is reported after.
TEST_F(Sms, DeletingTheEngineEndsAWaitingSend) {
    SMSTIMINGS t = SMS::DefaultTimings();
    t.TapSettleMs = 0;
    SMS::SetTimings(&t);
    TapLogon(Device);
    auto engine = Engine();
    engine->AddJob("", "0171", "one", "5551", 1, "", 0);
    engine->SendJobs(0);
    for (int i = 0; i < 2000 && Device.Written().size() < 3; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(3u, Device.Written().size());
    auto start = std::chrono::steady_clock::now();
    // Runs the destructor while the thread is inside its read. The 5 s limit is far below the wait
    // of 25 s for one byte, so passing it means that the wait was cut short.
    engine.reset();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    // The CALLING line from before the delete is all there is: unlike an abort, a deleted engine
    // reports neither results nor the end of the pass.
    std::vector<std::string> lines = {"CALLING Tap-Gate 1 2 |-1|dlg"};
    EXPECT_EQ(lines, Status.Get());
}

// A message queued and sent from the status callback at the end of a pass
// (the thread is about to end) goes out in a pass of its own.
struct REQUEUE {
    SMS *Engine = nullptr;
    STATUSLOG *Log = nullptr;
    // Lets the second message be queued once. The second pass ends with JOB COMPLETED too, and
    // without this mark it would queue and send again without end.
    int Added = 0;
    static void Callback(void *self, const char *line, int jobid, const char *ident) {
        REQUEUE *r = (REQUEUE *)self;
        // The line is logged before anything is queued, so the end of the first pass stands in
        // front of the lines of the second.
        STATUSLOG::Callback(r->Log, line, jobid, ident);
        if (!strcmp(line, "JOB COMPLETED") && !r->Added) {
            r->Added = 1;
            r->Engine->AddJob("", "0172", "two", "5551", 2, "", 0);
            r->Engine->SendJobs(0);
        }
    }
};

TEST_F(Sms, AMessageQueuedAtTheEndOfAPassIsSent) {
    UseShortTimings();
    // No answers are queued in this test; the device answers as a TAP gateway by itself, through
    // both passes and their logons.
    Device.AutoTap = 1;
    REQUEUE requeue;
    requeue.Log = &Status;
    // The engine needs the address of requeue and requeue needs the engine, so the pointer is
    // filled in afterwards, before the first send. Being declared later, the engine is destroyed
    // first, while its callback target still exists.
    SMS engine(&REQUEUE::Callback, SMS_DEVICE_ISDN, &Device, "", &requeue, "");
    requeue.Engine = &engine;
    engine.AddJob("", "0171", "one", "5551", 1, "", 0);
    engine.SendJobs(0);
    ASSERT_TRUE(Status.WaitFor("JOB RESULT OK |2|"));
    for (int i = 0; i < 2000; i++) {
        auto l = Status.Get();
        // The result of message 2 comes before the end of its pass, so comparing right after
        // WaitFor could miss the last line. The loop waits for the second COMPLETED.
        if (std::count(l.begin(), l.end(), "JOB COMPLETED |-1|") == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> lines = {"CALLING Tap-Gate 1 2 |-1|", "JOB RESULT OK |1|", "JOB COMPLETED |-1|",
                                      "CALLING Tap-Gate 1 2 |-1|", "JOB RESULT OK |2|", "JOB COMPLETED |-1|"};
    EXPECT_EQ(lines, Status.Get());
    EXPECT_EQ(2, Device.Calls());
}

// A fixed-line centre that never sends its DLL_SMS_EST: each silent call
// costs one attempt, the engine dials the outside line, the centre's number and "0" behind
// it, and an empty text is refused without a call. (The dialogue itself is
// tested against the line simulator's centre in test_sms_win32.)
TEST_F(Sms, FixedLineCentreThatStaysSilent) {
    SMSTIMINGS t = ShortTimings();
    t.V23SettleMs = 0;
    t.V23GapMs = 0;
    t.V23EstMs = 50;
    SMS::SetTimings(&t);
    Choose("5563");
    auto engine = Engine();
    engine->AddJob("0301234", "0171", "hello", "5551", 4, "", 0);
    engine->SendJobs(1);
    // Unlike a busy line, a silent centre gives no STATUS ERROR and no WAITING line between the
    // attempts; the two CALLING lines follow each other directly.
    std::vector<std::string> lines = {"CALLING Line-Centre 1 2 |-1|dlg", "CALLING Line-Centre 2 2 |-1|dlg",
                                      "JOB RESULT FAILED |4|", "JOB COMPLETED |-1|dlg"};
    EXPECT_EQ(lines, Status.Get());
    EXPECT_EQ(2, Device.Calls());
    EXPECT_EQ("055630", Device.Dialled);   // the outside line, the centre, "0"
    // The centre has to speak first, so the engine writes nothing to the line before its opening
    // message arrives.
    EXPECT_TRUE(Device.Written().empty());
}

TEST_F(Sms, ProviderChoiceAndTheMobileCheck) {
    EXPECT_EQ(1, SMS::Setup(2, 7, 1, "5562", "table"));
    EXPECT_EQ("UCP", Bytes(SMS::GetServiceProtocol()));
    // A number that is not in the table gives -1, yet the choice falls back to the first provider,
    // which is why the protocol reads TAP afterwards. The result of Setup alone does not tell
    // which provider is in use.
    EXPECT_EQ(-1, SMS::Setup(2, 7, 1, "0000", "table"));
    EXPECT_EQ(0, SMS::SendServiceIdx);
    EXPECT_EQ("TAP", Bytes(SMS::GetServiceProtocol()));
    // 0170 is among the prefixes of the first provider, 0151, 0160 and 0170; 0301234 begins with
    // none of them.
    EXPECT_EQ(1, SMS::IsMobileNumber("01701234", 16, "table"));
    EXPECT_EQ(0, SMS::IsMobileNumber("0301234", 16, "table"));
    EXPECT_EQ(0, SMS::IsMobileNumber("", 16, "table"));
    // With 0 as the third argument the prefixes no longer decide, and the number turned down above
    // is accepted.
    SMS::Setup(2, 7, 0, "5561", "table");
    EXPECT_EQ(1, SMS::IsMobileNumber("0301234", 16, "table"));
}

// ---- the provider file, one process per case ----------------------------------------------------

class SmsProviderFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier run left behind, since a leftover provider file would be loaded
        // instead of the one a test writes, or in place of none.
        fs::remove_all("pfile");
        fs::create_directories("pfile");
    }
    // Sends one message through the chosen provider; the status lines.
    std::vector<std::string> SendOne(SMSFAKEGATEWAY &dev) {
        // Expects Setup to have been called, as it uses whatever provider is chosen. The timings
        // are put back before it returns, and the engine is gone by the time the caller looks at
        // the device.
        SMSTIMINGS t = ShortTimings();
        SMS::SetTimings(&t);
        STATUSLOG status;
        SMS engine(&STATUSLOG::Callback, SMS_DEVICE_ISDN, &dev, "", &status, "");
        engine.AddJob("", "0171", "x", "5551", 6, "", 0);
        engine.SendJobs(1);
        SMS::SetTimings(nullptr);
        return status.Get();
    }
};

TEST_F(SmsProviderFile, TheDeliveredFileIsReadInPlace) {
    WriteFile("pfile/smsprovider.inf", kProviders);
    EXPECT_EQ(1, SMS::Setup(2, 7, 1, "5562", "pfile"));
    EXPECT_EQ(3, SMS::GetProviderList("pfile").GetItemCount());
    // The table was read from the .inf file, and no .ini file was made from it.
    EXPECT_FALSE(fs::exists("pfile/smsprovider.ini"));
    // The first load wins.
    WriteFile("pfile/smsprovider.ini", "[#0]\nServiceName=Later\nServiceProtocol=TAP\n\n");
    EXPECT_EQ(3, SMS::GetProviderList("pfile").GetItemCount());
}

TEST_F(SmsProviderFile, BlanksMissingKeysAndUnknownProtocols) {
    WriteFile("pfile/smsprovider.ini",
              "[#0]\nServiceName=A  B C\nServiceNumber=1\nServiceProtocol=FAX\nIsdnProtocol=ISDN\n\n"
              "[#1]\nServiceName=ok\nServiceProtocol=ucp\nIsdnProtocol=data_v120\nModemProtocol=Sound\n\n");
    AssertRecorder asserts;
    LOGCAPTURE log("pfile.log");
    HASHLIST &list = SMS::GetProviderList("pfile");
    ASSERT_EQ(2, list.GetItemCount());
    EXPECT_EQ(0u, asserts.Count());
    HASH &first = *list.GetItem(0);
    // Each blank turns into a dash of its own, so two blanks give two dashes.
    EXPECT_EQ("A--B-C", Bytes(first["ServiceName"]));
    // Keys that are absent from the file are still present in the loaded entry.
    for (const char *key : {"Prefix", "ModemProtocol"})
        EXPECT_TRUE(first.Exists(key)) << key;
    std::string text = log.Text();
    // The names FAX and ISDN of provider 0 are logged. Provider 1 spells its protocols in lower
    // and mixed case and is not logged, so case does not count there.
    EXPECT_NE(std::string::npos, text.find("provider 0 of")) << text;
    EXPECT_EQ(std::string::npos, text.find("provider 1 of")) << text;
    // The provider with the unknown protocol fails its messages without a call.
    SMS::Setup(2, 7, 1, "1", "pfile");
    SMSFAKEGATEWAY dev;
    std::vector<std::string> lines = {"JOB RESULT FAILED |6|", "JOB COMPLETED |-1|"};
    EXPECT_EQ(lines, SendOne(dev));
    EXPECT_EQ(0, dev.Calls());
}

TEST_F(SmsProviderFile, AnEmptyFileChoosesNoProvider) {
    WriteFile("pfile/smsprovider.ini", "");
    AssertRecorder asserts;
    EXPECT_EQ(-1, SMS::Setup(2, 7, 1, "5561", "pfile"));
    // With no entry in the table there is nothing to fall back to, so the position stays -1, where
    // an unknown number in a filled table ends at 0. The calls below have to cope with that: an
    // empty protocol, no mobile number, and a message that fails without a call.
    EXPECT_EQ(-1, SMS::SendServiceIdx);
    EXPECT_EQ("", Bytes(SMS::GetServiceProtocol()));
    EXPECT_EQ(0, SMS::IsMobileNumber("0170", 16, "pfile"));
    SMSFAKEGATEWAY dev;
    std::vector<std::string> lines = {"JOB RESULT FAILED |6|", "JOB COMPLETED |-1|"};
    EXPECT_EQ(lines, SendOne(dev));
    EXPECT_EQ(0, dev.Calls());
    EXPECT_EQ(0u, asserts.Count());
}

TEST_F(SmsProviderFile, NoFileChoosesNoProvider) {
    AssertRecorder asserts;
    // SetUp has just emptied the folder, so there is neither an .ini nor an .inf file. The outcome
    // is that of an empty file, and no assertion is reported either.
    EXPECT_EQ(-1, SMS::Setup(2, 7, 1, "5561", "pfile"));
    EXPECT_EQ(-1, SMS::SendServiceIdx);
    SMSFAKEGATEWAY dev;
    std::vector<std::string> lines = {"JOB RESULT FAILED |6|", "JOB COMPLETED |-1|"};
    EXPECT_EQ(lines, SendOne(dev));
    EXPECT_EQ(0u, asserts.Count());
}

} // namespace
