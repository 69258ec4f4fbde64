// What an SMTP server sends, and the mail text a user types: the reply lines
// through the reply reader (codes, continuations, AUTH offers, the CRAM-MD5
// challenge), and the input as a mail text through the composed message and
// the DATA text. Each result is checked against what the rule promises; above
// all no line of the DATA text is a lone "." (it would end the message).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzhooks.h"
#include "setup/email.h"

namespace {

void Check(bool holds) {
    if (!holds)
        abort();
}

void Replies(const std::string &input) {
    SMTPREPLY reply;
    size_t start = 0;
    int fed = 0;
    std::string last;
    bool auth = false;
    while (start <= input.size()) {
        size_t lf = input.find('\n', start);
        std::string line = input.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        line = line.c_str();   // a line ends at a zero byte, as the line reader's buffer does
        int more = reply.AddLine(line.c_str());
        fed++;
        last = line;
        auth = auth || line.find("AUTH") != std::string::npos;
        Check(more == (line.size() >= 4 && line[3] == '-'));
        int code = SMTP::ReplyCode(line.c_str());
        Check(code == -1 || (code >= 0 && code <= 999));
        if (code >= 0)
            Check(line[0] >= '0' && line[0] <= '9');
        STRING challenge = SMTP::CramChallenge(line.c_str());
        Check(challenge.StrLen <= (int)line.size());
        if (!more || lf == std::string::npos)
            break;
        start = lf + 1;
    }
    Check(reply.Lines == fed);
    Check(last == std::string(reply.Last.Buffer, (size_t)reply.Last.StrLen));
    if (reply.OffersLogin() || reply.OffersCramMd5())
        Check(auth && reply.CodeIn(200, 299));
    reply.EndEmpty();
    Check(!reply.CodeIn(0, 999) && !reply.OffersLogin());
}

void Data(const std::string &input) {
    STRING data = SMTP::DataText(input.c_str());
    std::string text(data.Buffer, (size_t)data.StrLen);
    Check(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
    Check(text != ".\r\n" && text.compare(0, 3, ".\r\n") != 0 && text.find("\r\n.\r\n") == std::string::npos);
    // Every line that starts with "." has been stuffed.
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        Check(end != std::string::npos);
        if (end > at && text[at] == '.')
            Check(end - at >= 2 && text[at + 1] == '.');
        at = end + 2;
    }
}

void Mail(const std::string &input) {
    EMAIL mail("bob@example.org", input.c_str(), input.c_str(), input.c_str(), "mail.example.org");
    mail.SenderName = STRING(input.c_str());
    // A part is the program's own text; one that holds the boundary with
    // 33 "$" more would be an assertion.
    bool part = input.size() % 2 && input.find(EMAIL_BOUNDARY) == std::string::npos;
    if (part)
        mail.Parts.AddItem(STRING(input.c_str()));
    STRING message;
    mail.CreateMailString(&message);
    std::string text(message.Buffer, (size_t)message.StrLen);
    // The four headers stay four lines: nothing from the input breaks one.
    size_t body = text.find("\r\n\r\n");
    Check(body != std::string::npos);
    std::string head = text.substr(0, body + 2);
    int lines = 0;
    for (size_t p = head.find("\r\n"); p != std::string::npos; p = head.find("\r\n", p + 2))
        lines++;
    Check(lines == (part ? 6 : 4));
    int feeds = 0;
    int returns = 0;
    for (char c : head) {
        feeds += c == '\n';
        returns += c == '\r';
    }
    Check(feeds == lines && returns == lines);
    Check(mail.Boundary().StrLen < EMAIL_MAXBOUNDARY);
    Data(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    std::string input((const char *)data, size);
    Replies(input);
    Data(input);
    Mail(input);
    return 0;
}
