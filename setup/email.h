// The feedback mail: EMAIL composes a plain-text mail (optionally MIME
// multipart) and sends it over SMTP, with a login by CRAM-MD5 or LOGIN when
// user and password are set; its dialog lets the user check and send it.
//
// What is platform-neutral lives here and in email.cpp: the message text
// (CreateMailString), the reading of SMTP replies (codes, continuation lines,
// AUTH offers, the CRAM-MD5 challenge and answer) and the DATA text with its
// dot-stuffing. Sending over a byte device and the dialog are Windows only
// (email_win32.cpp).
//
// Header values and commands never carry a line break: carriage returns and
// line feeds of the sender, the receivers, the subject and the host are
// removed wherever they reach a header or a command, so a pasted line break
// cannot start a header or a command of its own. In the DATA text every line
// that starts with "." gets one more "." (RFC 5321, 4.5.2), so no line of the
// user's text can end the message early.
//
// The password is never logged in the clear (TCP::WriteCmd, the device's
// byte log) and is held only in this object's memory for one send.
#pragma once

#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

class BASEIO;
struct HWND__;

// The MIME boundary; "$" is appended while any part contains it.
#define EMAIL_BOUNDARY "----=_Arvex_Mime_Part_08154711"
// A boundary this long or longer is an assertion failure.
#define EMAIL_MAXBOUNDARY 64
// The sender of a mail built without one, and the greeting name when neither
// HeloDomain nor the first receiver gives one: names under ".invalid"
// (RFC 2606), which no mail can ever reach by mistake.
#define EMAIL_DEFAULTSENDER "feedback@ondel-setup.invalid"
#define EMAIL_DEFAULTDOMAIN "ondel-setup.invalid"
// Time-outs of the exchange (ms): continuation lines of a reply, the reply to
// the final ".", the reply to QUIT; the whole send of EMAIL::Send.
#define EMAIL_CONTINUATIONTIMEOUT 5000
#define EMAIL_DATAENDTIMEOUT 20000
#define EMAIL_QUITTIMEOUT 5000
#define EMAIL_SENDTIMEOUT 15000
// The error text of a reply that did not come in time.
#define EMAIL_TIMEOUTTEXT "Timeout reading server reply"
// The dialog's controls.
#define EMAIL_IDC_RECEIVER 1001
#define EMAIL_IDC_SENDER   1002
#define EMAIL_IDC_SUBJECT  1003
#define EMAIL_IDC_TEXT     1004
#define EMAIL_IDC_STATUS   1005
#define EMAIL_IDC_SEND     1009
#define EMAIL_IDC_CLOSE    2

// Run after connecting a supplied device: zero refuses, with an explaining
// text in the buffer.
typedef int (*EMAILCONNECTHOOK)(BASEIO *device, char *text, int size);

namespace SMTP {

// The reply code: the three leading digits as a number, -1 when the line
// does not start with three digits.
int ReplyCode(const char *line);
// More lines of the same reply follow: "-" is the fourth character.
int Continues(const char *line);
// The code lies between low and high (both included).
int CodeIn(const char *line, int low, int high);
// One line of a 2xx EHLO reply: a line that holds "AUTH" offers LOGIN when
// it also holds "LOGIN" and CRAM-MD5 when it also holds "CRAM-MD5". The
// flags are only ever set.
void NoteAuthOffers(const char *line, int *login, int *crammd5);
// The challenge of a 334 reply to AUTH CRAM-MD5: the base64 decoding of the
// line after its first four characters.
STRING CramChallenge(const char *line);
// The answer to the challenge (RFC 2195): the base64 of the user, a blank
// and the lower-case hex HMAC-MD5 of the challenge keyed with the password.
STRING CramAnswer(const STRING &user, const STRING &password, const STRING &challenge);
// The text sent after DATA (without the final "."): the message and "\n",
// cut into lines at line feeds (a carriage return right after a line feed
// skipped), each without the blanks and carriage returns at its end, a line
// that starts with "." with one more ".", each ended by "\r\n".
STRING DataText(const char *message);
// The text without carriage returns and line feeds.
STRING OneLine(const STRING &text);

} // namespace SMTP

// One reply of an SMTP server as it is read line by line: the lines are fed
// in; a line whose fourth character is "-" says more follow. It keeps the
// last line (its code decides) and the AUTH offers of all lines.
class SMTPREPLY {
public:
    SMTPREPLY();
    // Starts a new reply.
    void Reset();
    // Takes the next line; 1 when more lines of the reply follow.
    int AddLine(const char *line);
    // A continuation line that did not come: the reply ends with an empty
    // last line.
    void EndEmpty();
    // The last line's code lies between low and high.
    int CodeIn(int low, int high) const { return SMTP::CodeIn(Last.Buffer, low, high); }
    // LOGIN and CRAM-MD5 as offered by a 2xx reply (an EHLO reply).
    int OffersLogin() const { return Login && CodeIn(200, 299); }
    int OffersCramMd5() const { return CramMd5 && CodeIn(200, 299); }

    STRING Last;    // the last line read
    int Lines;      // the lines taken

private:
    int Login;
    int CramMd5;
};

class EMAIL {
public:
    STRING Sender;            // the sender's address (EMAIL_DEFAULTSENDER when made empty)
    STRING SenderName;        // display name of From; ""
    STRING Subject;
    STRING SmtpHost;          // the server's name or address
    STRING SmtpUser;          // login: only with both set; ""
    STRING SmtpPassword;
    STRING HeloDomain;        // the greeting name; ""
    STRING Text;              // the mail text
    STRINGARRAY Parts;        // further MIME parts, each with its own headers
    STRINGARRAY Receivers;    // the receivers; the constructor's first
    BASEIO *pDevice;          // a device of the caller (not owned), or NULL: a TCP device per send
    EMAILCONNECTHOOK pConnectHook;   // run after connecting a supplied device; NULL
    int MailSent;             // the dialog sent a mail
    int UseCramMd5;           // CRAM-MD5 allowed; 0

    // Stores the values (sender, receiver and host trimmed of blanks at both
    // ends), logs them, and takes EMAIL_DEFAULTSENDER for an empty sender.
    EMAIL(const char *sender, const char *receiver, const char *subject, const char *text, const char *smtphost);
    ~EMAIL();

    // The MIME boundary for the parts.
    STRING Boundary() const;
    // The name given with EHLO and HELO: HeloDomain, else the first
    // receiver's part after "@", else EMAIL_DEFAULTDOMAIN; "anonymous" for
    // an empty or "anonymous" sender.
    STRING GreetingName() const;
    // The sender is empty or "anonymous" (case ignored): MAIL FROM:<>.
    int IsAnonymous() const;
    // The whole message: From, To, Date, Subject, the MIME headers and
    // preamble when there are parts, the text, the parts.
    void CreateMailString(STRING *out);

#ifdef _WIN32
    // Sends the message (SMTP); 1 when the server accepted it, else 0. The
    // error buffer gets the server's last reply line or an error text, cut
    // to size. timeout (ms) for the connection's replies.
    int SendMail(const char *message, char *error, int size, int timeout);
    // CreateMailString and SendMail (15 s); the error text goes to error.
    int Send(STRING *error);
    // Runs the mail dialog modally from the language module's template; 1
    // when a mail was sent.
    int ShowDialog(int templateid, const char *title);
    // The dialog's send button.
    void OnSendButton(HWND__ *dialog);

private:
    STRING DialogTitle;
    class EMAILDIALOG *pDialog;
#endif

private:
    EMAIL(const EMAIL &);
    EMAIL &operator=(const EMAIL &);
};

// The date as the Date header writes it: "%a, %d %b %Y %H:%M:%S" with English
// day and month names, a blank and the zone "+hhmm" / "-hhmm" (offset in
// minutes east of UTC; zero is "+0000").
STRING EmailDateText(int year, int month, int day, int dayofweek, int hour, int minute, int second,
                     long zoneminutes);
