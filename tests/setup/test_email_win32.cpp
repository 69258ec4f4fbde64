// The feedback mail for real: EMAIL::SendMail against the SMTP servers of
// tests/peers/smtppeer.py on 127.0.0.1 (Debian's aiosmtpd, and scripted
// servers that misbehave), each mail checked as the peer stored it after
// Python's email module read it; the log never shows the password; and the
// mail dialog as a real window with its boxes answered through the message
// box seam.
//
// The only seam is the device: a TCP device whose dialling turns the
// service "smtp" into the port of the peer's server of the test and refuses
// every host but 127.0.0.1.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "guitest.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/base/winseams.h"
#include "merrow/devices/tcpio.h"
#include "setup/email.h"

namespace {

// A STRING without a buffer gives an empty text; otherwise StrLen bytes are copied, so the result
// does not depend on a terminator.
std::string Str(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// A file that cannot be opened reads as an empty string, not as an error; PeerPort and FindMail
// rely on this. Binary mode keeps the CR LF pairs that the checks of the mail bodies compare.
std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The port of the peer's server in the mode.
int PeerPort(const char *mode) {
    // The file holds pairs of a name and a port, parted by white space. A missing file and an
    // unknown mode both give 0, which the fixture's SetUp takes as "no peer".
    std::istringstream in(ReadFile("smtppeer.ports"));
    std::string name;
    int port = 0;
    while (in >> name >> port)
        if (name == mode)
            return port;
    return 0;
}

// A port where nothing listens: bound by the system's choice, then closed.
int ClosedPort() {
    // Winsock must be up before socket() is called. The static makes InitWinsock run on the first
    // call only.
    static int started = TCP::InitWinsock();
    (void)started;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from this initialisation, which asks bind for a free port; getsockname then
    // tells which one it was.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr *)&a, sizeof(a));
    int size = sizeof(a);
    getsockname(s, (sockaddr *)&a, &size);
    closesocket(s);
    return ntohs(a.sin_port);
}

// The TCP device of the tests: "127.0.0.1:smtp" dials the given port.
class PEERDEVICE : public TCPIPIO {
public:
    // The base class gets empty settings; the port to dial is kept here and only used in MakeCall.
    explicit PEERDEVICE(int port) : TCPIPIO("", "", ""), Port(port) {}
    int MakeCall(const char *destination) override {
        // Recorded before the check, so a test also sees a destination that was refused. It stays
        // empty when nothing was dialled, which ShortTextIsNotSent checks.
        Dialled = destination ? destination : "";
        if (Dialled != "127.0.0.1:smtp")
            return 0;   // no test reaches any other host
        return TCPIPIO::MakeCall(("127.0.0.1:" + std::to_string(Port)).c_str());
    }
    int Port;
    std::string Dialled;
};

// A mail as the peer stored it: its files by name.
typedef std::map<std::string, std::string> STOREDMAIL;

// The stored mail with the subject; empty when none came.
STOREDMAIL FindMail(const std::string &subject) {
    STOREDMAIL found;
    WIN32_FIND_DATAA data;
    // When there is no mail directory at all, the search fails and the answer is the same as for a
    // mail that never came.
    HANDLE h = FindFirstFileA("mail\\*", &data);
    if (h == INVALID_HANDLE_VALUE)
        return found;
    do {
        std::string dir = std::string("mail\\") + data.cFileName;
        // Skips "." and ".." as well as mails with another subject. A directory without a readable
        // h_subject gives "" and so matches no real subject. In a do-while loop, continue still
        // evaluates the condition, so the search moves on to the next entry.
        if (data.cFileName[0] == '.' || ReadFile(dir + "\\h_subject") != subject)
            continue;
        // Each name gets an entry even if its file is missing, then with an empty text. A found
        // mail is therefore never an empty map, and the tests can use empty() to mean "not
        // stored".
        for (const char *name : {"mailfrom", "rcptto", "helo", "auth", "authcommands", "raw", "h_from", "h_to",
                                 "h_subject", "h_date", "body", "parts", "partbodies"})
            found[name] = ReadFile(dir + "\\" + name);
    } while (FindNextFileA(h, &data));
    FindClose(h);
    return found;
}

// A subject no other test uses.
std::string Subject(const char *what) {
    // The process id keeps apart the mails of earlier runs that may still be in the directory, the
    // counter those of this run: "dots 4312-1", then "login 4312-2".
    static int n = 0;
    return std::string(what) + " " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n);
}

// What one sending left behind, copied out because the device and the error buffer do not outlive
// the call that made them.
struct SENT {
    int Result;
    std::string Error;
    std::string Dialled;
};

// Builds the message from the mail's current fields and sends it through a new device dialling the
// mode's server. Whatever a test sets in the mail, such as a login or a hook, must be set before
// this call.
SENT SendThrough(EMAIL &mail, const char *mode, int timeout = 3000) {
    PEERDEVICE device(PeerPort(mode));
    mail.pDevice = &device;
    STRING message;
    mail.CreateMailString(&message);
    char error[256];
    // Filled with a visible character, so that a SendMail that leaves the buffer untouched cannot
    // pass for one that wrote an empty text.
    memset(error, 'x', sizeof(error));
    SENT sent;
    sent.Result = mail.SendMail(message.Buffer, error, (int)sizeof(error), timeout);
    sent.Error = error;
    sent.Dialled = device.Dialled;
    // The device is a local object, so the mail must not keep its address;
    // ConnectHookRunsForASuppliedDevice uses the same mail for a second sending.
    mail.pDevice = NULL;
    return sent;
}

class SMTPPEER : public ::testing::Test {
protected:
    // An assertion that fails in SetUp keeps the test body from running, so a missing peer is
    // reported once here and not as a row of failed connections.
    void SetUp() override { ASSERT_NE(0, PeerPort("normal")) << "smtppeer.ports: the peer fixture did not start"; }
};

// ---- the exchange ----------------------------------------------------------------------------

TEST_F(SMTPPEER, MailArrivesWholeWithDotLinesAndNoLoginWithoutCredentials) {
    std::string subject = Subject("dots");
    // "." lines, ".x" lines and a text that ends in "." must not end DATA early.
    EMAIL mail("bob@example.org", "support@example.com", subject.c_str(), "Hello\n.\n.x\n..\nend.\n.",
               "127.0.0.1");
    SENT sent = SendThrough(mail, "normal");
    EXPECT_EQ(1, sent.Result) << sent.Error;
    EXPECT_EQ("127.0.0.1:smtp", sent.Dialled);
    // The error text is filled on success too: it then holds the server's last reply.
    EXPECT_EQ("250 2.0.0 queued", sent.Error);
    STOREDMAIL m = FindMail(subject);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ("bob@example.org", m["mailfrom"]);
    EXPECT_EQ("support@example.com", m["rcptto"]);
    EXPECT_EQ("EHLO example.com", m["helo"]);
    // The server offered AUTH LOGIN, but there is no user and password.
    EXPECT_EQ("none", m["auth"]);
    EXPECT_EQ("", m["authcommands"]);
    EXPECT_EQ("bob@example.org", m["h_from"]);
    EXPECT_EQ("support@example.com", m["h_to"]);
    EXPECT_NE(std::string::npos, m["h_date"].find(" 20")) << m["h_date"];
    EXPECT_EQ("", m["parts"]);
    // Each "\n" arrives as CR LF, and each line that starts with a dot has exactly the dots it was
    // written with. Only the start of the body is compared, so what may follow the text is left
    // open.
    EXPECT_EQ(0u, m["body"].find("Hello\r\n.\r\n.x\r\n..\r\nend.\r\n.\r\n")) << m["body"];
}

TEST_F(SMTPPEER, LoginsAsTheServerChecksThem) {
    // A NULL in auth marks a login that the server refuses; no mail may be stored then, and
    // authcommands is not looked at.
    struct {
        const char *user;
        const char *password;
        int cram;
        int result;
        const char *auth;           // how the peer saw the login
        const char *authcommands;   // the AUTH commands it got
        const char *error;
    } cases[] = {
        {"alice", "se:cr@t pw", 0, 1, "LOGIN", "AUTH LOGIN", "250 2.0.0 queued"},
        {"alice", "se:cr@t pw", 1, 1, "CRAM-MD5", "AUTH CRAM-MD5", "250 2.0.0 queued"},
        {"alice", "wrong", 0, 0, NULL, NULL, "535 5.7.8 Authentication credentials invalid"},
        {"alice", "wrong", 1, 0, NULL, NULL, "535 5.7.8 Authentication credentials invalid"},
        {"alice", "", 1, 1, "none", "", "250 2.0.0 queued"},   // no password: no login
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.password) + (c.cram ? " cram" : " login"));
        std::string subject = Subject("login");
        EMAIL mail("bob@example.org", "a@example.com", subject.c_str(), "a text", "127.0.0.1");
        mail.SmtpUser = STRING(c.user);
        mail.SmtpPassword = STRING(c.password);
        // Chooses the method when the server offers both: 0 leads to AUTH LOGIN, 1 to AUTH
        // CRAM-MD5, as the expected commands show.
        mail.UseCramMd5 = c.cram;
        std::string log;
        SENT sent;
        {
            // The capture covers the sending alone, and its text is fetched while it still exists,
            // before the checks begin.
            LOGCAPTURE capture("email_login.log", "/D:527");   // the byte log included
            sent = SendThrough(mail, "normal");
            log = capture.Text();
        }
        // Without the carriage returns the masked line can be searched for with a plain "\n" at
        // its end.
        log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
        EXPECT_EQ(c.result, sent.Result);
        EXPECT_EQ(c.error, sent.Error);
        STOREDMAIL m = FindMail(subject);
        if (!c.auth) {
            // The refused login ends the exchange before any message is handed over.
            EXPECT_TRUE(m.empty());
        } else {
            ASSERT_FALSE(m.empty());
            EXPECT_EQ(c.auth, m["auth"]);
            EXPECT_EQ(c.authcommands, m["authcommands"]);
        }
        // Neither the password nor its base64 form is ever logged.
        if (*c.password) {
            // The empty password is left out above because searching for an empty text succeeds at
            // position 0, which would look like a leak.
            EXPECT_EQ(std::string::npos, log.find(c.password));
            // AUTH LOGIN sends the password in base64, so the plain text alone would not be enough
            // to look for: "wrong" travels as "d3Jvbmc=".
            std::string b64 = Str(STRING(c.password).ToBase64());
            EXPECT_EQ(std::string::npos, log.find(b64)) << b64;
            // The two searches before this one would also hold for an empty log; this one proves
            // that the sent bytes were logged at all.
            EXPECT_NE(std::string::npos, log.find("TCPIPIO::SEND")) << "the byte log was written";
        }
        // Only AUTH LOGIN sends the password as a line of its own. CRAM-MD5 sends a digest made
        // with it, so no such masked line is demanded there.
        if (!c.cram && *c.password) {
            EXPECT_NE(std::string::npos, log.find("TCP::WriteCmd ******\n"));
        }
    }
}

TEST_F(SMTPPEER, RepliesDecideTheOutcome) {
    // Found once, before the table runs; only the row without a mode uses it.
    int closed = ClosedPort();
    // One row is one complete sending. When mailfrom is NULL the mail must not be stored, and
    // rcptto and helo are not compared.
    struct {
        const char *mode;          // the peer's server; NULL: a port where nothing listens
        const char *sender;
        std::vector<const char *> receivers;
        int result;
        const char *error;         // NULL: any non-empty text
        const char *mailfrom;      // NULL: no mail stored
        const char *rcptto;
        const char *helo;
    } cases[] = {
        // EHLO answered 502: HELO with the same name, no login offered.
        {"ehlo502", "bob@example.org", {"a@example.com"}, 1, "250 2.0.0 queued", "bob@example.org", "a@example.com",
         "HELO example.com"},
        // Only the last RCPT's reply counts.
        {"normal", "bob@example.org", {"refused@example.com", "b@example.com"}, 1, "250 2.0.0 queued",
         "bob@example.org", "b@example.com", "EHLO example.com"},
        {"normal", "bob@example.org", {"b@example.com", "refused@example.com"}, 0, "550 5.1.1 no such user", NULL,
         NULL, NULL},
        {"normal", "blocked@example.org", {"a@example.com"}, 0, "553 5.7.1 sender refused", NULL, NULL, NULL},
        // The anonymous sender: the null reverse path and the name "anonymous".
        {"normal", "Anonymous", {"a@example.com"}, 1, "250 2.0.0 queued", "<>", "a@example.com", "EHLO anonymous"},
        // A receiver without "@": the default mail domain in the greeting.
        {"normal", "bob@example.org", {"postmaster"}, 1, "250 2.0.0 queued", "bob@example.org", "postmaster",
         "EHLO " EMAIL_DEFAULTDOMAIN},
        // Greeting and EHLO reply of several lines.
        {"multiline", "bob@example.org", {"a@example.com"}, 1, "250 queued", "bob@example.org", "a@example.com",
         "EHLO example.com"},
        // Outside input that is no reply.
        {"garbage", "bob@example.org", {"a@example.com"}, 0, "hello, this is no reply code", NULL, NULL, NULL},
        {"silent", "bob@example.org", {"a@example.com"}, 0, EMAIL_TIMEOUTTEXT, NULL, NULL, NULL},
        // The connection ends in the middle of the message.
        {"dropdata", "bob@example.org", {"a@example.com"}, 0, NULL, NULL, NULL, NULL},
        {NULL, "bob@example.org", {"a@example.com"}, 0, NULL, NULL, NULL, NULL},
    };
    for (auto &c : cases) {
        std::string subject = Subject(c.mode ? c.mode : "closed");
        SCOPED_TRACE(subject);
        EMAIL mail(c.sender, c.receivers[0], subject.c_str(), "some text", "127.0.0.1");
        for (size_t i = 1; i < c.receivers.size(); i++)
            mail.Receivers.AddItem(STRING(c.receivers[i]));
        SENT sent;
        if (c.mode) {
            // Shorter than the default, because the silent server makes the sending wait until its
            // time out has passed.
            sent = SendThrough(mail, c.mode, 1500);
        } else {
            // SendThrough finds its port by the name of a mode, and a port where nothing listens
            // has none; so its steps are repeated here with the closed port.
            PEERDEVICE device(closed);
            mail.pDevice = &device;
            STRING message;
            mail.CreateMailString(&message);
            char error[256];
            sent.Result = mail.SendMail(message.Buffer, error, (int)sizeof(error), 1500);
            sent.Error = error;
            mail.pDevice = NULL;
        }
        EXPECT_EQ(c.result, sent.Result);
        // How a broken or refused connection is worded is left open, but the user must get some
        // text.
        if (c.error)
            EXPECT_EQ(c.error, sent.Error);
        else
            EXPECT_FALSE(sent.Error.empty());
        STOREDMAIL m = FindMail(subject);
        if (!c.mailfrom) {
            EXPECT_TRUE(m.empty());
            // There are no stored fields to compare, so the row is done.
            continue;
        }
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(c.mailfrom, m["mailfrom"]);
        EXPECT_EQ(c.rcptto, m["rcptto"]);
        EXPECT_EQ(c.helo, m["helo"]);
        EXPECT_EQ(0u, m["body"].find("some text\r\n")) << m["body"];
    }
}

TEST_F(SMTPPEER, ContinuationThatNeverComesEndsWithTheTimeOutText) {
    // The EHLO reply stops after "250-...": the reply ends with an empty
    // line (not 2xx), HELO follows, and its reply never comes.
    EMAIL mail("bob@example.org", "a@example.com", "stalled", "some text", "127.0.0.1");
    // Both the missing continuation and the missing HELO reply have to be waited for, hence the
    // short time out. The subject can be a fixed one since no stored mail is looked up.
    SENT sent = SendThrough(mail, "stall", 500);
    EXPECT_EQ(0, sent.Result);
    EXPECT_EQ(EMAIL_TIMEOUTTEXT, sent.Error);
}

// Returning 0 makes SendMail give up and return 0, with the text written here as its error.
// lstrcpynA writes at most size characters including the terminator.
int RefuseHook(BASEIO *, char *text, int size) {
    lstrcpynA(text, "the proxy refused", size);
    return 0;
}
// Any text is left alone; the result 1 lets the sending go on.
int AcceptHook(BASEIO *, char *, int) { return 1; }

TEST_F(SMTPPEER, ConnectHookRunsForASuppliedDevice) {
    std::string subject = Subject("hook");
    EMAIL mail("bob@example.org", "a@example.com", subject.c_str(), "some text", "127.0.0.1");
    mail.pConnectHook = RefuseHook;
    SENT sent = SendThrough(mail, "normal");
    EXPECT_EQ(0, sent.Result);
    EXPECT_EQ("the proxy refused", sent.Error);
    // The refusal has to come before anything is stored. The second half relies on this too: it
    // searches for the same subject, so a mail found there can only come from the second sending.
    EXPECT_TRUE(FindMail(subject).empty());
    mail.pConnectHook = AcceptHook;
    sent = SendThrough(mail, "normal");
    EXPECT_EQ(1, sent.Result);
    EXPECT_FALSE(FindMail(subject).empty());
}

TEST(Email, WriteCmdLogsPasswordsMasked) {
    // With secret set, the whole line is masked whatever it holds. Otherwise the words decide:
    // what follows PASS or LOGIN is hidden, including the user name in "a1 LOGIN bob hunter2".
    // "AUTH LOGIN" has nothing after it, and "pass" inside the word "bypass" does not count.
    struct {
        const char *command;
        int secret;
        const char *logged;
    } cases[] = {
        {"AUTH LOGIN", 0, "AUTH LOGIN"},
        {"c2U6Y3JAdCBwdw==", 1, "******"},
        {"PASS hunter2", 0, "PASS ******"},
        {"a1 LOGIN bob hunter2", 0, "a1 LOGIN ******"},
        {"MAIL FROM:<bob@example.org>", 0, "MAIL FROM:<bob@example.org>"},
        {"USER bypass", 0, "USER bypass"},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.logged, Str(TCP::LoggedCommand(c.command, c.secret)));
}

// ---- the dialog ------------------------------------------------------------------------------

struct BOX {
    HWND Owner;
    std::string Text;
    std::string Title;
    unsigned Style;
};
// The seam takes a plain function, which cannot carry an object, so the recorded boxes are global.
// SetUp empties the list for each test.
std::vector<BOX> gBoxes;

// Takes the place of the message box: it notes the call and answers OK at once, so no test waits
// for a user. NULL texts are stored as empty ones, since a std::string must not be made from NULL.
int RecordBox(void *owner, const char *text, const char *title, unsigned int style) {
    gBoxes.push_back({(HWND)owner, text ? text : "", title ? title : "", style});
    return IDOK;
}

// Texts of more than 511 characters are cut to fit the buffer.
std::string ItemText(HWND dialog, int id) {
    char text[512] = "";
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

class EMAILDIALOGTEST : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        gBoxes.clear();
        // The handler in use before is kept, so that TearDown can put it back for tests outside
        // this fixture.
        Previous = WINSEAMS::SetMessageBox(RecordBox);
        SavedLocale = gLocale;
    }
    void TearDown() override {
        WINSEAMS::SetMessageBox(Previous);
        gLocale = SavedLocale;
        GUITEST::TearDown();
        // UseModule replaced the resource module for the whole process; the one of the GUI tests
        // is set again if there is one.
        if (GuiLanguageModule())
            ARVEXAPP::SetResourceModule(GuiLanguageModule());
    }
    // The setup program's language module holds the template.
    void UseModule(const char *path) {
        // Loaded as data only: the resources can be read, but no code of the module runs.
        HMODULE module = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE((HMODULE)NULL, module) << path;
        ARVEXAPP::SetResourceModule(module);
    }
    void Press(HWND dialog, int id) {
        // Sends what a real button sends to its parent. SendMessage returns only after the dialog
        // has handled the click.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
    }
    WINSEAMS::MESSAGEBOXFN Previous = NULL;
    int SavedLocale = 0;
};

TEST_F(EMAILDIALOGTEST, SendsAndThanks) {
    UseModule(SETUP_ENGLISH);
    std::string subject = Subject("dialog");
    EMAIL mail("bob@example.org", "support@example.com", subject.c_str(), "", "127.0.0.1");
    PEERDEVICE device(PeerPort("normal"));
    mail.pDevice = &device;
    HWND dialog = NULL;
    std::string before, after;
    // This callback cancels the dialog if it was found. ShowDialog does not return while the
    // dialog is open, so a run that gets stuck needs a way to end it.
    STEPDRIVER steps([&] { if (dialog) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    // The condition also stores the window handle, which the later steps use through their
    // captured reference.
    steps.Until("the dialog shows", [&] { return (dialog = FindDialogOfThread(0, "Feedback mail")) != NULL; })
        .Then("fill in and look", [&] {
            EXPECT_EQ("support@example.com", ItemText(dialog, EMAIL_IDC_RECEIVER));
            EXPECT_EQ("bob@example.org", ItemText(dialog, EMAIL_IDC_SENDER));
            EXPECT_EQ(subject, ItemText(dialog, EMAIL_IDC_SUBJECT));
            EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, EMAIL_IDC_RECEIVER), GWL_STYLE) & ES_READONLY);
            EXPECT_EQ("Cancel", ItemText(dialog, EMAIL_IDC_CLOSE));
            SetDlgItemTextA(dialog, EMAIL_IDC_TEXT, "I found a better program.\r\n.\r\nRegards");
            // Differs from the sender given to the constructor; the stored mail must name carol,
            // which shows that the boxes are read back before sending.
            SetDlgItemTextA(dialog, EMAIL_IDC_SENDER, "carol@example.org");
            before = SaveScreenshot(dialog, "emaildialog_filled");
        })
        .Then("send", [&] { Press(dialog, EMAIL_IDC_SEND); })
        .Then("look again and close", [&] {
            after = SaveScreenshot(dialog, "emaildialog_sent");
            EXPECT_EQ("Your mail has been sent. Thank you!", ItemText(dialog, EMAIL_IDC_STATUS));
            EXPECT_EQ("Done", ItemText(dialog, EMAIL_IDC_CLOSE));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, EMAIL_IDC_SEND)));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, EMAIL_IDC_CLOSE)));
            Press(dialog, EMAIL_IDC_CLOSE);
        });
    // Has to come before ShowDialog, which keeps control until the dialog closes; the steps run in
    // the meantime.
    steps.Start();
    EXPECT_EQ(1, mail.ShowDialog(2090, "Feedback mail"));
    // Catches a dialog that closed before all steps had their turn, since the checks inside them
    // would then be missing unnoticed.
    EXPECT_TRUE(steps.Finished());
    EXPECT_FALSE(before.empty());
    EXPECT_FALSE(after.empty());
    // The first box asks for the connection and has no owner; the second reports the outcome and
    // belongs to the dialog. By now the dialog is closed, so its handle serves as a mere value to
    // compare.
    ASSERT_EQ(2u, gBoxes.size());
    EXPECT_EQ((HWND)NULL, gBoxes[0].Owner);
    EXPECT_EQ("Internet Connection", gBoxes[0].Title);
    EXPECT_EQ("Please press OK when an Internet connection is available", gBoxes[0].Text);
    EXPECT_EQ(dialog, gBoxes[1].Owner);
    EXPECT_EQ("Feedback mail", gBoxes[1].Title);
    EXPECT_EQ("Your mail has been sent. Thank you!", gBoxes[1].Text);
    STOREDMAIL m = FindMail(subject);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ("carol@example.org", m["mailfrom"]);
    EXPECT_EQ(0u, m["body"].find("I found a better program.\r\n.\r\nRegards\r\n")) << m["body"];
}

TEST_F(EMAILDIALOGTEST, ShortTextIsNotSent) {
    UseModule(SETUP_ENGLISH);
    // The text given here becomes the content of the text box; its three characters are too few to
    // send.
    EMAIL mail("bob@example.org", "support@example.com", "short", "abc", "127.0.0.1");
    PEERDEVICE device(PeerPort("normal"));
    mail.pDevice = &device;
    HWND dialog = NULL;
    STEPDRIVER steps([&] { if (dialog) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    steps.Until("the dialog shows", [&] { return (dialog = FindDialogOfThread(0, "Short")) != NULL; })
        .Then("send three characters", [&] { Press(dialog, EMAIL_IDC_SEND); })
        .Then("nothing went", [&] {
            // The buttons look as they do after a mail was sent; the empty status and the result 0
            // of ShowDialog tell the difference.
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, EMAIL_IDC_SEND)));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, EMAIL_IDC_CLOSE)));
            EXPECT_EQ("Done", ItemText(dialog, EMAIL_IDC_CLOSE));
            EXPECT_EQ("", ItemText(dialog, EMAIL_IDC_STATUS));
            Press(dialog, EMAIL_IDC_CLOSE);
        });
    steps.Start();
    EXPECT_EQ(0, mail.ShowDialog(2090, "Short"));
    EXPECT_TRUE(steps.Finished());
    // Not even the question about the Internet connection may appear, and the device must not be
    // dialled.
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_TRUE(device.Dialled.empty());
}

TEST_F(EMAILDIALOGTEST, FailureShowsTheErrorAndSendWorksAgainInGerman) {
    UseModule(SETUP_GERMAN);
    // Set together with the German module; TearDown restores the saved value.
    gLocale = 7;
    EMAIL mail("bob@example.org", "support@example.com", "failing", "Ein langer Text", "127.0.0.1");
    // The refused connection makes the sending fail after the dialling, so the error path runs
    // without a peer server.
    PEERDEVICE device(ClosedPort());
    mail.pDevice = &device;
    HWND dialog = NULL;
    std::string shot;
    STEPDRIVER steps([&] { if (dialog) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); });
    steps.Until("the dialog shows", [&] { return (dialog = FindDialogOfThread(0, "Feedback-eMail")) != NULL; })
        .Then("look", [&] { EXPECT_EQ("Abbruch", ItemText(dialog, EMAIL_IDC_CLOSE)); })
        .Then("send", [&] { Press(dialog, EMAIL_IDC_SEND); })
        .Then("the error shows", [&] {
            shot = SaveScreenshot(dialog, "emaildialog_failed_german");
            EXPECT_EQ(0u, ItemText(dialog, EMAIL_IDC_STATUS).find("Fehler: "));
            // Something must follow the prefix, or the user would see "Fehler: " without a reason.
            EXPECT_GT(ItemText(dialog, EMAIL_IDC_STATUS).size(), strlen("Fehler: "));
            // After a success this button is disabled; after a failure it must stay usable for
            // another try.
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, EMAIL_IDC_SEND)));
            EXPECT_EQ("Fertig", ItemText(dialog, EMAIL_IDC_CLOSE));
            Press(dialog, EMAIL_IDC_CLOSE);
        });
    steps.Start();
    EXPECT_EQ(0, mail.ShowDialog(2090, "Feedback-eMail"));
    EXPECT_TRUE(steps.Finished());
    EXPECT_FALSE(shot.empty());
    ASSERT_EQ(2u, gBoxes.size());
    EXPECT_EQ("Internet Verbindung", gBoxes[0].Title);
    EXPECT_EQ(dialog, gBoxes[1].Owner);
    EXPECT_EQ("Feedback-eMail", gBoxes[1].Title);
    EXPECT_EQ(0u, gBoxes[1].Text.find("Es ist ein Fehler aufgetreten (")) << gBoxes[1].Text;
    // The message is a template, and its placeholder must have been replaced by the actual error.
    EXPECT_EQ(std::string::npos, gBoxes[1].Text.find("$error"));
    EXPECT_NE(0u, gBoxes[1].Style & MB_ICONERROR);
    EXPECT_EQ("127.0.0.1:smtp", device.Dialled);
}

} // namespace
