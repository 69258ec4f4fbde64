// The feedback mail's platform-neutral part: HMAC-MD5 and the CRAM-MD5
// answer against the RFCs' own examples, the reading of SMTP replies, the
// DATA text's dot-stuffing, and the composed message byte for byte under a
// fixed clock and zone. The exchange with a real server is in
// test_email_win32.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/base/md5.h"
#include "merrow/base/osys.h"
#include "setup/email.h"

namespace {

// Copies by length and not up to a zero byte, so a raw digest with zeros in it stays whole. A
// STRING without a buffer gives an empty text.
std::string Str(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// The tables write their digests in lower case, so ToHex has to give lower-case digits too.
std::string Hex(const STRING &s) { return Str(s.ToHex()); }

// ---- HMAC-MD5 and CRAM-MD5 -------------------------------------------------------------------

TEST(Email, HmacMd5MatchesTheReferenceVectors) {
    struct {
        // Key and data are std::string and go in with their lengths, so bytes above 0x7F and the
        // empty key are passed exactly as they stand.
        std::string key;
        std::string data;
        const char *digest;
    } cases[] = {
        // RFC 2202, section 2.
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
        // The block edge (a key of exactly 64 bytes is used as it is, one of
        // 65 is hashed first) and no key at all: Python's hmac module.
        {std::string(64, 'k'), "data", "e0525f930df7e5415f8beed9da4e1f3c"},
        {std::string(65, 'k'), "data", "b7d1158ae12147f7faa37bc828cc7321"},
        {"", "", "74e6f7298a9c2d168935f58c001bad88"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.digest);
        STRING digest = HMACMD5(c.key.data(), (int)c.key.size(), c.data.data(), (int)c.data.size());
        // The digest is the raw 16 bytes; the 32 characters in the table come from Hex.
        EXPECT_EQ(16, digest.StrLen);
        EXPECT_EQ(c.digest, Hex(digest));
    }
    // Length -1: up to the zero byte.
    EXPECT_EQ("750c783e6ab0b503eaa86e310a5db738", Hex(HMACMD5("Jefe", -1, "what do ya want for nothing?", -1)));
}

TEST(Email, CramMd5AnswerIsTheRfc2195Example) {
    // RFC 2195: the server's 334 line, the challenge in it, and the answer.
    const char *reply = "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
    // CramChallenge drops the code and the blank and decodes the Base64 text after them; the
    // answer is computed over the decoded challenge.
    STRING challenge = SMTP::CramChallenge(reply);
    EXPECT_EQ("<1896.697170952@postoffice.reston.mci.net>", Str(challenge));
    // The answer is the Base64 form of the user name, a blank and the hex digest, where the
    // password is the HMAC key and the challenge its data.
    EXPECT_EQ("dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw",
              Str(SMTP::CramAnswer(STRING("tim"), STRING("tanstaaftanstaaf"), challenge)));
    // A reply with nothing after its code gives an empty challenge, with or without the blank.
    EXPECT_EQ("", Str(SMTP::CramChallenge("334")));
    EXPECT_EQ("", Str(SMTP::CramChallenge("334 ")));
}

// ---- replies ---------------------------------------------------------------------------------

TEST(Email, ReplyLinesAreReadByCodeAndContinuation) {
    struct {
        const char *line;
        // A code needs three digits at the start of the line; "25 short" and "2x0 letters" give
        // -1, which lies in no range of valid codes.
        int code;
        // Decided by a "-" in the fourth place alone, whatever the first three characters are; a
        // line that ends after the code does not continue.
        int continues;
        // Both limits of CodeIn belong to the range: 299 is in, 199 and 300 are out.
        int ok2xx;
    } cases[] = {
        {"250 OK", 250, 0, 1},
        {"250-smtp.example.org", 250, 1, 1},
        {"220", 220, 0, 1},
        {"299 x", 299, 0, 1},
        {"199 x", 199, 0, 0},
        {"300 x", 300, 0, 0},
        {"354 go ahead", 354, 0, 0},
        {"502-5.5.1 no", 502, 1, 0},
        {"25 short", -1, 0, 0},
        {"2x0 letters", -1, 0, 0},
        {"hello there", -1, 0, 0},
        {"", -1, 0, 0},
        {"250", 250, 0, 1},
        {"abc-", -1, 1, 0},   // continued, though no code: the reader reads on
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.code, SMTP::ReplyCode(c.line));
        EXPECT_EQ(c.continues, SMTP::Continues(c.line));
        EXPECT_EQ(c.ok2xx, SMTP::CodeIn(c.line, 200, 299));
    }
    // NULL is read like an empty line: no code and no continuation.
    EXPECT_EQ(-1, SMTP::ReplyCode(NULL));
    EXPECT_EQ(0, SMTP::Continues(NULL));
}

TEST(Email, AuthOffersComeFromAuthLinesOnly) {
    struct {
        std::vector<const char *> lines;
        // LOGIN and CRAM-MD5 are noted separately. PLAIN sets neither, and the form "AUTH=LOGIN"
        // counts like "AUTH LOGIN".
        int login;
        int cram;
    } cases[] = {
        {{"250-host", "250-AUTH LOGIN PLAIN", "250 HELP"}, 1, 0},
        {{"250-host", "250-AUTH CRAM-MD5 LOGIN", "250 8BITMIME"}, 1, 1},
        {{"250-host", "250-AUTH=LOGIN", "250 SIZE"}, 1, 0},
        {{"250-host", "250-AUTH PLAIN CRAM-MD5"}, 0, 1},
        {{"250-LOGIN-HINTS", "250-X-CRAM-MD5-LIKE", "250 HELP"}, 0, 0},   // no AUTH on the line
        {{"250-host", "250 AUTH PLAIN"}, 0, 0},
    };
    for (auto &c : cases) {
        // Both start at 0 for each server and are handed on from line to line, so an offer noted
        // on one line must survive the lines after it.
        int login = 0;
        int cram = 0;
        for (const char *l : c.lines)
            SMTP::NoteAuthOffers(l, &login, &cram);
        // The second line is the one that matters in these cases, so it names the case in a
        // failure.
        EXPECT_EQ(c.login, login) << c.lines[1];
        EXPECT_EQ(c.cram, cram) << c.lines[1];
    }
}

// ---- the DATA text ---------------------------------------------------------------------------

TEST(Email, DataTextStuffsDotsAndEndsEveryLineWithCrLf) {
    struct {
        // What follows the last line feed counts as a line even when it is empty: "a\r\nb\r\n"
        // therefore ends in one more CR LF, and an empty message gives a single one.
        const char *message;
        // Line ends are trimmed before dots are doubled: ". " first becomes "." and then "..".
        // Trimming afterwards would leave a lone "." that ends the mail early. The closing "." of
        // DATA is not part of this text.
        const char *data;
    } cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n\r\n"},
        // A "." line (". " in the composed text loses its blank) and lines
        // that start with "." get one more ".": nothing ends DATA early.
        {"x\r\n. \r\n.\r\n.x\r\n..\r\nend", "x\r\n..\r\n..\r\n..x\r\n...\r\nend\r\n"},
        {". ", "..\r\n"},
        // Blanks and carriage returns at a line's end go; a CR right after
        // the line feed is skipped; other CRs stay.
        {"a  \r \r\nb\n\rc\r\n", "a\r\nb\r\nc\r\n\r\n"},
        {"in\rside\n", "in\rside\r\n\r\n"},
        {"", "\r\n"},
        {"\t.\n", "\t.\r\n\r\n"},   // a dot later in the line is no line start
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.data, Str(SMTP::DataText(c.message)));
    }
    EXPECT_EQ("\r\n", Str(SMTP::DataText(NULL)));
}

// ---- the message -----------------------------------------------------------------------------

long long gNow = 1772719629;   // Thu, 05 Mar 2026 14:07:09 UTC
// Seconds east of UTC, so 3600 appears as "+0100" in the Date header.
long gZone = 3600;
long long FixedNow() { return gNow; }
// Ignores the moment it is asked about: the offset is the same for a winter and a summer date, and
// the tests set it through gZone.
long FixedZone(long long) { return gZone; }
// Supplies the time and the zone offset; the other three slots stay empty.
const OSYSCLOCK kClock = {FixedNow, NULL, FixedZone, NULL, NULL};

class EMAILTEXT : public ::testing::Test {
protected:
    void SetUp() override {
        // SetClock hands back the clock it replaces, and TearDown puts that one in again so that
        // later tests do not run on the fixed time.
        Previous = OSYS::SetClock(&kClock);
        // Some tests change the zone, so each starts again from 3600. gNow is not reset here; a
        // test that changes it has to put it back.
        gZone = 3600;
        // The language is global to the program and one test switches it, so it is saved here and
        // restored in TearDown.
        SavedLocale = gLocale;
    }
    void TearDown() override {
        OSYS::SetClock(Previous);
        gLocale = SavedLocale;
    }
    const OSYSCLOCK *Previous = NULL;
    int SavedLocale = 0;
};

// Composes into a fresh STRING each time, so a mail can be composed again after its fields or the
// clock have changed.
std::string Compose(EMAIL &mail) {
    STRING out;
    mail.CreateMailString(&out);
    return Str(out);
}

TEST_F(EMAILTEXT, PlainMailByteForByte) {
    // The blanks around both addresses and the host are there to be trimmed by the constructor, as
    // the checks below show.
    EMAIL mail("  bob@example.org ", " support@example.com  ", "Why I left", "first line\nsecond\t \r\n.\n.x\n",
               " mail.example.com ");
    EXPECT_EQ("bob@example.org", Str(mail.Sender));
    EXPECT_EQ("mail.example.com", Str(mail.SmtpHost));
    // Has to hold before the next line, which dereferences the first receiver.
    ASSERT_EQ(1, mail.Receivers.GetItemCount());
    EXPECT_EQ("support@example.com", Str(*mail.Receivers.GetItem(0)));
    // The lone "." line leaves here as ". ", while ".x" stays as it is; DataText trims and doubles
    // dots later. The text ends in a line feed, so its empty last line and the closing CR LF make
    // two blank lines. The hour is 14 UTC plus 3600 seconds, hence 15 with "+0100".
    EXPECT_EQ("From: bob@example.org\r\n"
              "To: support@example.com\r\n"
              "Date: Thu, 05 Mar 2026 15:07:09 +0100\r\n"
              "Subject: Why I left\r\n"
              "\r\n"
              "first line\r\n"
              "second\r\n"
              ". \r\n"
              ".x\r\n"
              "\r\n"
              "\r\n",
              Compose(mail));
}

TEST_F(EMAILTEXT, DisplayNameReceiversAndZones) {
    EMAIL mail("bob@example.org", "a@example.com", "S", "t", "h");
    // With a display name the address moves into angle brackets behind the quoted name; without
    // one it stands bare, as in the test before.
    mail.SenderName = STRING("Bob Smith");
    mail.Receivers.AddItem(STRING("b@example.com"));
    struct {
        long zone;   // seconds east of UTC
        const char *date;
    } zones[] = {
        {3600, "Thu, 05 Mar 2026 15:07:09 +0100"},
        {7200, "Thu, 05 Mar 2026 16:07:09 +0200"},
        {0, "Thu, 05 Mar 2026 14:07:09 +0000"},   // never "-0000" (an unknown zone)
        {-19800, "Thu, 05 Mar 2026 08:37:09 -0530"},
        {-18000, "Thu, 05 Mar 2026 09:07:09 -0500"},
    };
    for (auto &z : zones) {
        // The zone is read when the mail is composed, so the same mail gets a new Date each time.
        // For -19800, 14:07 less 5 hours 30 gives 08:37, and the offset is split from its
        // magnitude: 5 hours and 1800 seconds, written "-0530".
        gZone = z.zone;
        std::string text = Compose(mail);
        EXPECT_EQ(std::string("From: \"Bob Smith\" <bob@example.org>\r\nTo: a@example.com, b@example.com\r\nDate: ") +
                      z.date + "\r\nSubject: S\r\n\r\nt\r\n\r\n",
                  text);
    }
}

TEST_F(EMAILTEXT, DayAndMonthNamesAreEnglishWhateverTheLanguage) {
    gLocale = 7;   // German user interface
    // Without this the test would prove nothing: if 7 did not switch the language, English names
    // would be no surprise.
    ASSERT_TRUE(IsLanguageGerman());
    EMAIL mail("bob@example.org", "a@example.com", "S", "t", "h");
    gZone = 0;
    struct {
        // The days reach the ends of the name tables: January and December, Sunday and Saturday.
        // Two of them are the first and the last second of 2026, where a wrong offset would change
        // the year.
        long long when;
        const char *date;
    } days[] = {
        {1772719629, "Thu, 05 Mar 2026 14:07:09 +0000"},
        {1767225600, "Thu, 01 Jan 2026 00:00:00 +0000"},
        {1798761599, "Thu, 31 Dec 2026 23:59:59 +0000"},
        {1772323200, "Sun, 01 Mar 2026 00:00:00 +0000"},
        {1781654400, "Wed, 17 Jun 2026 00:00:00 +0000"},
        {1790380800, "Sat, 26 Sep 2026 00:00:00 +0000"},
    };
    for (auto &d : days) {
        gNow = d.when;
        std::string text = Compose(mail);
        // The search includes the line breaks on both sides, so the date must fill its header line
        // with nothing after it.
        EXPECT_NE(std::string::npos, text.find(std::string("\r\nDate: ") + d.date + "\r\n")) << text;
    }
    // Later tests expect the first date, and SetUp does not restore this value.
    gNow = 1772719629;
}

TEST_F(EMAILTEXT, LineBreaksCannotInjectHeaders) {
    EMAIL mail("bob@example.org\r\nBcc: victim@example.net", "a@example.com\nX-Evil: 1", "Hello\r\nBcc: x@y.z",
               "body", "host\r\nQUIT");
    // Set after the constructor has run, so the line break in the name has to be dealt with when
    // the mail is composed.
    mail.SenderName = STRING("Bob\r\nX-Name: 2");
    std::string text = Compose(mail);
    size_t body = text.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, body);
    // The first blank line ends the headers; the 2 keeps the CR LF of the last header in the
    // compared text.
    std::string headers = text.substr(0, body + 2);
    // Exactly the four headers, each on one line.
    EXPECT_EQ("From: \"BobX-Name: 2\" <bob@example.orgBcc: victim@example.net>\r\n"
              "To: a@example.comX-Evil: 1\r\n"
              "Date: Thu, 05 Mar 2026 15:07:09 +0100\r\n"
              "Subject: HelloBcc: x@y.z\r\n",
              headers);
    // The greeting goes to the server as a line as well, so the receiver's domain must come
    // without its line break.
    EXPECT_EQ("example.comX-Evil: 1", Str(mail.GreetingName()));
}

TEST_F(EMAILTEXT, PartsGetTheMimeFrameAndAFreeBoundary) {
    EMAIL mail("bob@example.org", "a@example.com", "S", "hello", "h");
    mail.Parts.AddItem(STRING("Content-Type: text/plain\r\n\r\npart one"));
    // As long as no part contains the standard boundary, it is used unchanged.
    EXPECT_EQ(EMAIL_BOUNDARY, Str(mail.Boundary()));
    // One part is enough to switch to the multipart form. The mail's own text then becomes the
    // first text/plain part, and the added part follows with the headers it brought along.
    // Delimiter lines are "--" and the boundary; the last one has "--" at its end too.
    std::string expected = "From: bob@example.org\r\n"
                           "To: a@example.com\r\n"
                           "Date: Thu, 05 Mar 2026 15:07:09 +0100\r\n"
                           "Subject: S\r\n"
                           "Content-Type: multipart/mixed; boundary=\"----=_Arvex_Mime_Part_08154711\"\r\n"
                           "MIME-Version: 1.0\r\n"
                           "\r\n"
                           "This is a multi-part MIME message\r\n"
                           "Please use a MIME compliant mail\r\n"
                           " reader to display this message.\r\n"
                           "\r\n"
                           "------=_Arvex_Mime_Part_08154711\r\n"
                           "Content-Type: text/plain\r\n"
                           "\r\n"
                           "hello\r\n"
                           "\r\n"
                           "------=_Arvex_Mime_Part_08154711\r\n"
                           "Content-Type: text/plain\r\n\r\npart one\r\n"
                           "------=_Arvex_Mime_Part_08154711--\r\n\r\n";
    EXPECT_EQ(expected, Compose(mail));

    // A part that holds the boundary (and one "$" more) moves it on twice.
    mail.Parts.AddItem(STRING("Content-Type: text/plain\r\n\r\n----=_Arvex_Mime_Part_08154711$ inside"));
    // The standard boundary occurs in the new part, and so does the one with a single "$" added;
    // with "$$" it occurs nowhere, and the search ends there.
    EXPECT_EQ("----=_Arvex_Mime_Part_08154711$$", Str(mail.Boundary()));
    std::string text = Compose(mail);
    // The header and the closing delimiter must use the same moved boundary, or a reader would not
    // find the parts.
    EXPECT_NE(std::string::npos, text.find("boundary=\"----=_Arvex_Mime_Part_08154711$$\"\r\n"));
    EXPECT_NE(std::string::npos, text.find("\r\n------=_Arvex_Mime_Part_08154711$$--\r\n\r\n"));
}

TEST_F(EMAILTEXT, ConstructorLogsAndFillsTheDefaultSender) {
    std::string log;
    {
        // The capture has to exist before the mail, because it is the constructor that writes the
        // log lines.
        LOGCAPTURE capture("email_ctor.log");
        EMAIL mail("   ", "a@example.com", "Subj", "t", "smtp.example.com");
        // Three blanks are trimmed to nothing, and an empty sender is replaced by the default.
        EXPECT_EQ(EMAIL_DEFAULTSENDER, Str(mail.Sender));
        log = capture.Text();
    }
    log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());   // Windows writes CR LF
    // The log shows the sender as it was given, trimmed to nothing, and not the default that takes
    // its place.
    EXPECT_NE(std::string::npos, log.find("EMAIL::Sender \n"));
    EXPECT_NE(std::string::npos, log.find("EMAIL::Receiver a@example.com\n"));
    EXPECT_NE(std::string::npos, log.find("EMAIL::Subject Subj\n"));
    EXPECT_NE(std::string::npos, log.find("EMAIL::SmtpHost smtp.example.com\n"));
    // The defaults are names under ".invalid": no mail can reach them.
    EXPECT_NE(std::string::npos, std::string(EMAIL_DEFAULTSENDER).rfind(".invalid"));
    // ".invalid" has 8 characters, so finding it at size minus 8 means that the domain ends with
    // it.
    EXPECT_EQ(std::string(EMAIL_DEFAULTDOMAIN).size() - 8, std::string(EMAIL_DEFAULTDOMAIN).rfind(".invalid"));
}

TEST(Email, GreetingNameRule) {
    struct {
        const char *sender;
        const char *receiver;
        const char *helo;
        // The first rule that fits decides: an anonymous sender, in any letter case, gives
        // "anonymous" even if a HELO domain is set; then comes the HELO domain, then what follows
        // the "@" of the receiver. If that is missing or empty, the default domain is used.
        const char *name;
    } cases[] = {
        {"bob@example.org", "a@example.com", "", "example.com"},
        {"bob@example.org", "a@example.com", "me.example.net", "me.example.net"},
        {"bob@example.org", "no-at-sign", "", EMAIL_DEFAULTDOMAIN},
        {"bob@example.org", "trailing@", "", EMAIL_DEFAULTDOMAIN},
        {"anonymous", "a@example.com", "me.example.net", "anonymous"},
        {"AnonyMous", "a@example.com", "", "anonymous"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.receiver);
        EMAIL mail(c.sender, c.receiver, "s", "t", "h");
        // The HELO domain is no constructor argument and is set afterwards; an empty one counts as
        // not set.
        mail.HeloDomain = STRING(c.helo);
        EXPECT_EQ(c.name, Str(mail.GreetingName()));
    }
    // A sender emptied after construction counts as anonymous as well.
    EMAIL mail("bob@example.org", "a@example.com", "s", "t", "h");
    // The constructor would have put the default in place of an empty sender, so this state can be
    // reached by a later assignment; IsAnonymous looks at the current value.
    mail.Sender = STRING("");
    EXPECT_TRUE(mail.IsAnonymous());
    EXPECT_EQ("anonymous", Str(mail.GreetingName()));
}

} // namespace
