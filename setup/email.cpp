// The feedback mail, its platform-neutral part: the message text, the
// reading of SMTP replies and the DATA text (email.h).
#include "setup/email.h"

#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/md5.h"
#include "merrow/base/osys.h"

namespace {

// Composes a mail message as text and interprets SMTP reply lines; it does no network traffic
// itself. SMTPREPLY gathers a reply line by line: AddLine tells the caller whether another line
// follows, while the offered login methods accumulate until Reset. EMAIL holds the fields, and
// CreateMailString joins header, text and attached parts into one string. DataText converts a
// message to the form sent after the DATA command.
const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The pointer belongs to the string and is valid only while that string lives unchanged.
const char *TextOf(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// Days since 1970-01-01 of a date of the Gregorian calendar.
long long DaysFromCivil(long long y, int m, int d) {
    // Years are counted from March, so a leap day falls at the end of the year and needs no
    // special case.
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 rounds negative years down: -1 gives era -1, not 0.
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    // The fraction yields the days before each month from March on: 0, 31, 61 and so forth.
    long long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 becomes year 1969, era 4, year 369 of the era, day 306: 4 * 146097 + 135080 -
    // 719468 = 0.
    return era * 146097 + doe - 719468;
}

// One line of the mail text as it goes into the message.
// Line breaks at the ends go before the blanks: a line from an edit field
// ends in a carriage return, and its blanks before that go as well.
STRING CleanTextLine(STRING line) {
    line.Trim('B', "\r\n");
    line.Trim('R', " \t");
    line.Replace("\r", " ", TRUE);
    // A line holding just a dot marks the end of the mail in SMTP. The test follows the trimming,
    // because trimming can produce such a line.
    if (line.StrLen == 1 && line.Buffer[0] == '.')
        line = STRING(". ");
    return line;
}

} // namespace

// ---- SMTP replies and the DATA text ------------------------------------------------------

namespace SMTP {

// The terminating zero is not a digit, so a short line returns -1 before anything past its end is
// read. "250-SIZE" gives 250.
int ReplyCode(const char *line) {
    if (!line)
        return -1;
    for (int i = 0; i < 3; i++)
        if (line[i] < '0' || line[i] > '9')
            return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// A hyphen after the code announces another line: "250-" continues, "250 " is the last. Each
// character is tested before the next is read.
int Continues(const char *line) {
    return line && line[0] && line[1] && line[2] && line[3] == '-';
}

int CodeIn(const char *line, int low, int high) {
    int code = ReplyCode(line);
    return code >= low && code <= high;
}

// Flags are set but not cleared here, so the offers of a multi-line reply add up.
void NoteAuthOffers(const char *line, int *login, int *crammd5) {
    if (!line || !strstr(line, "AUTH"))
        return;
    if (login && strstr(line, "LOGIN"))
        *login = 1;
    if (crammd5 && strstr(line, "CRAM-MD5"))
        *crammd5 = 1;
}

// Skips the three digits and the separator; the rest is the Base64 challenge.
STRING CramChallenge(const char *line) {
    if (!line || strlen(line) <= 4)
        return STRING("");
    return STRING(line + 4).FromBase64();
}

// The password is the HMAC key and the challenge the data. Lengths are passed explicitly, so a
// zero byte in the decoded challenge does not cut it short.
STRING CramAnswer(const STRING &user, const STRING &password, const STRING &challenge) {
    STRING digest = HMACMD5(TextOf(password), password.Buffer ? password.StrLen : 0, TextOf(challenge),
                            challenge.Buffer ? challenge.StrLen : 0);
    STRING answer(TextOf(user));
    answer.Append(" ");
    answer.AppendString(digest.ToHex());
    return answer.ToBase64();
}

STRING DataText(const char *message) {
    STRING out("");
    STRING text(message ? message : "");
    // Gives the last line a line feed too, so the loop handles it like the others. "a\n.b" becomes
    // "a\r\n..b\r\n"; the closing dot line is not added here.
    text.Append("\n");
    const char *p = text.Buffer;
    const char *end = text.Buffer + text.StrLen;
    while (p < end) {
        const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
        if (!lf)
            break;   // the piece after the last line feed (always empty here)
        int n = (int)(lf - p);
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\r'))
            n--;
        // The receiver strips one leading dot, so one is added. This comes after the trimming: ".
        // " is sent as "..".
        if (n > 0 && p[0] == '.')
            out.Append(".");
        out.Append(p, n);
        out.Append("\r\n");
        p = lf + 1;
        if (p < end && *p == '\r')
            p++;
    }
    return out;
}

// Removes line breaks so that a value stays within its one header line: "a\r\nb" becomes "ab".
STRING OneLine(const STRING &text) {
    STRING out(TextOf(text));
    out.RemoveChars("\r\n");
    return out;
}

} // namespace SMTP

SMTPREPLY::SMTPREPLY() { Reset(); }

void SMTPREPLY::Reset() {
    Last = STRING("");
    Lines = 0;
    Login = 0;
    CramMd5 = 0;
}

int SMTPREPLY::AddLine(const char *line) {
    Last = STRING(line ? line : "");
    Lines++;
    SMTP::NoteAuthOffers(line, &Login, &CramMd5);
    return SMTP::Continues(line);
}

// Clears the last line but keeps the line count and the offers.
void SMTPREPLY::EndEmpty() { Last = STRING(""); }

// ---- the message ----------------------------------------------------------------------------

STRING EmailDateText(int year, int month, int day, int dayofweek, int hour, int minute, int second,
                     long zoneminutes) {
    const char *dayname = dayofweek >= 0 && dayofweek < 7 ? kDays[dayofweek] : "Sun";
    const char *monthname = month >= 1 && month <= 12 ? kMonths[month - 1] : "Jan";
    // The sign is printed separately; hours and minutes come from the magnitude, so -210 gives
    // "-0330".
    long magnitude = zoneminutes < 0 ? -zoneminutes : zoneminutes;
    STRING text;
    text.Printf("%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", dayname, day, monthname, year, hour, minute, second,
                zoneminutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

EMAIL::EMAIL(const char *sender, const char *receiver, const char *subject, const char *text, const char *smtphost)
    : Sender(sender ? sender : ""),
      SenderName(""),
      Subject(subject ? subject : ""),
      SmtpHost(smtphost ? smtphost : ""),
      SmtpUser(""),
      SmtpPassword(""),
      HeloDomain(""),
      Text(text ? text : ""),
      pDevice(NULL),
      pConnectHook(NULL),
      MailSent(0),
      UseCramMd5(0)
#ifdef _WIN32
      ,
      DialogTitle(""),
      pDialog(NULL)
#endif
{
    STRING first(receiver ? receiver : "");
    Sender.Trim('B', " ");
    first.Trim('B', " ");
    SmtpHost.Trim('B', " ");
    Receivers.AddItem(first);
    LogitPrint("EMAIL::Sender %s\n", TextOf(Sender));
    LogitPrint("EMAIL::Receiver %s\n", TextOf(first));
    LogitPrint("EMAIL::Subject %s\n", TextOf(Subject));
    LogitPrint("EMAIL::SmtpHost %s\n", TextOf(SmtpHost));
    // Tested after trimming, so a sender of blanks gets the default too. The log above shows the
    // address as given.
    if (Sender.IsEmpty())
        Sender = STRING(EMAIL_DEFAULTSENDER);
}

EMAIL::~EMAIL() {}

// Lengthens the boundary by "$" until no part contains it, searching all parts again after each
// change. At the length limit the loop gives up and returns the last candidate.
STRING EMAIL::Boundary() const {
    STRING boundary(EMAIL_BOUNDARY);
    for (;;) {
        int found = 0;
        for (int i = 0; i < Parts.GetItemCount() && !found; i++)
            found = Parts.GetItem(i)->Find(TextOf(boundary));
        if (!found)
            break;
        boundary.Append("$");
        if (boundary.StrLen >= EMAIL_MAXBOUNDARY) {
            ARVASSERT(boundary.StrLen < EMAIL_MAXBOUNDARY);
            break;
        }
    }
    return boundary;
}

int EMAIL::IsAnonymous() const {
    STRING sender = SMTP::OneLine(Sender);
    return sender.IsEmpty() || sender.Equals("anonymous");
}

// Preference order: "anonymous" for an anonymous sender, the set domain, the first receiver's
// domain, the default. An address ending in '@' has no domain and falls through.
STRING EMAIL::GreetingName() const {
    if (IsAnonymous())
        return STRING("anonymous");
    STRING name = SMTP::OneLine(HeloDomain);
    if (name.NotEmpty())
        return name;
    if (Receivers.GetItemCount() > 0) {
        STRING first = SMTP::OneLine(*Receivers.GetItem(0));
        int at = first.PosChar('@');
        if (at >= 0 && at + 1 < first.StrLen)
            return first.Mid(at + 1);
    }
    return STRING(EMAIL_DEFAULTDOMAIN);
}

void EMAIL::CreateMailString(STRING *out) {
    if (!out) {
        ARVASSERT(out!=NULL);
        return;
    }
    STRING mail("From: ");
    STRING name = SMTP::OneLine(SenderName);
    if (name.NotEmpty()) {
        mail.Append("\"");
        mail.AppendString(name);
        mail.Append("\" <");
        mail.AppendString(SMTP::OneLine(Sender));
        mail.Append(">");
    } else {
        mail.AppendString(SMTP::OneLine(Sender));
    }
    mail.Append("\r\nTo: ");
    for (int i = 0; i < Receivers.GetItemCount(); i++) {
        if (i > 0)
            mail.Append(", ");
        mail.AppendString(SMTP::OneLine(*Receivers.GetItem(i)));
    }
    mail.Append("\r\n");

    long long now = GetTime();
    OSYSTIME local = TimeToSystemTime(now);
    // Reads the local clock time as if it were UTC; its distance from the real time is the zone
    // offset. One hour ahead gives 3600 seconds, 60 minutes, "+0100".
    long long naive = DaysFromCivil(local.Year, local.Month, local.Day) * 86400LL + local.Hour * 3600LL +
                      local.Minute * 60LL + local.Second;
    long zoneminutes = (long)((naive - now) / 60);
    mail.Append("Date: ");
    mail.AppendString(EmailDateText(local.Year, local.Month, local.Day, local.DayOfWeek, local.Hour, local.Minute,
                                    local.Second, zoneminutes));
    mail.Append("\r\nSubject: ");
    mail.AppendString(SMTP::OneLine(Subject));
    mail.Append("\r\n");

    // Computed once, so the header and all separators carry the same boundary.
    STRING boundary = Boundary();
    if (Parts.GetItemCount() > 0) {
        mail.Append("Content-Type: multipart/mixed; boundary=\"");
        mail.AppendString(boundary);
        mail.Append("\"\r\nMIME-Version: 1.0\r\n\r\n");
        mail.Append("This is a multi-part MIME message\r\n");
        mail.Append("Please use a MIME compliant mail\r\n");
        mail.Append(" reader to display this message.\r\n\r\n");
        mail.Append("--");
        mail.AppendString(boundary);
        mail.Append("\r\nContent-Type: text/plain\r\n");
    }
    // Without parts this empty line ends the mail header; with parts it ends the header of the
    // text part.
    mail.Append("\r\n");

    STRING text(TextOf(Text));
    int start = 0;
    for (;;) {
        int lf = text.Pos("\n", start);
        // Without a further line feed, -1 takes the rest of the text. The loop runs at least once,
        // so an empty text still yields one empty line.
        STRING line = text.Mid(start, lf >= 0 ? lf - start : -1);
        mail.AppendString(CleanTextLine(line));
        mail.Append("\r\n");
        if (lf < 0)
            break;
        start = lf + 1;
    }
    mail.Append("\r\n");

    if (Parts.GetItemCount() > 0) {
        for (int i = 0; i < Parts.GetItemCount(); i++) {
            mail.Append("--");
            mail.AppendString(boundary);
            mail.Append("\r\n");
            // Only a separator line precedes each part, so a part must bring its own header lines.
            mail.AppendString(*Parts.GetItem(i));
            mail.Append("\r\n");
        }
        // The two hyphens after the boundary mark the end of the last part.
        mail.Append("--");
        mail.AppendString(boundary);
        mail.Append("--\r\n\r\n");
    }
    *out = mail;
}
