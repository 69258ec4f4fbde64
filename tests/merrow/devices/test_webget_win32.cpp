// The HTTP client for real: every exchange goes over the TCP device to the
// test HTTP server of tests/peers (a native program on 127.0.0.1, started
// before this test; its port is in httppeer.port of the working folder). The
// server parses requests itself and checks Digest logins the RFC 2617 way.
// Covered: Content-Length, chunked and read-until-close bodies, HEAD, Basic
// and Digest logins with challenges in several orders, a second 401, proxy
// logins, a silent server and one that closes early, gzip bodies (a bomb
// among them), POST with its log free of credentials, failed connects and
// cancellation.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/base/strings.h"
#include "merrow/devices/tcpio.h"
#include "merrow/devices/webget.h"
#include "testclock.h"

namespace {

// Each test drives a WEBGET through RealGet or Post and judges the returned code together with the
// full response text. Get wraps RealGet with Peer() as the default host, copies the output into a
// std::string and can time the call; Body then cuts the headers off. SetUp stops a test whose
// server port could not be read. State outlives the WEBGET objects: logins are remembered by host
// text, so tests that need a host without one spell it with a blank in place of the colon.
std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// The size check has to come first: for an s shorter than tail the unsigned subtraction would wrap
// and compare would throw.
bool EndsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads the port once and keeps it; 0 stands for "not read yet". A missing or unreadable file
// leaves 0, so the next call tries again.
int PeerPort() {
    static int port = 0;
    if (!port) {
        std::ifstream f("httppeer.port");
        f >> port;
    }
    return port;
}

std::string Peer() { return "127.0.0.1:" + std::to_string(PeerPort()); }

// A port nobody listens on: bound by a socket of ours, then closed.
int DeadPort() {
    // Winsock counts its starts, so this pair with WSACleanup does not end a start made elsewhere
    // in the process.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The memset left sin_port at 0, which makes bind pick a free port. getsockname then writes
    // the chosen port into sa in network byte order, hence the ntohs at the end.
    bind(s, (sockaddr *)&sa, sizeof(sa));
    int size = sizeof(sa);
    getsockname(s, (sockaddr *)&sa, &size);
    closesocket(s);
    WSACleanup();
    return ntohs(sa.sin_port);
}

// Fills result for failures too, since several tests read the error text from it. ms, when given,
// covers RealGet alone and not the copying.
int Get(WEBGET &web, const std::string &path, std::string *result, const std::string &host = Peer(),
        long long *ms = NULL) {
    STRING out;
    CLOCK::time_point t0 = CLOCK::now();
    int rc = web.RealGet(host.c_str(), path.c_str(), &out);
    if (ms)
        *ms = MsSince(t0);
    *result = S(out);
    return rc;
}

// Returns what follows the first CR LF CR LF. Use it on text that has not gone through Beautify,
// which turns CR LF into LF: the blank line would not be found, and the result would be empty just
// as for an empty body.
std::string Body(const std::string &response) {
    size_t p = response.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : response.substr(p + 4);
}

class WebgetPeer : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. Only the port file is checked, so a
    // file left by a server that has ended still passes.
    void SetUp() override { ASSERT_GT(PeerPort(), 0) << "the test HTTP server is not running (httppeer.port)"; }
};

} // namespace

TEST_F(WebgetPeer, ContentLengthBodyAndTheRequestOnTheWire) {
    WEBGET web;
    std::string r;
    long long ms = 0;
    EXPECT_EQ(200, Get(web, "/plain", &r, Peer(), &ms));
    // In the returned text the status line ends in a lone LF, while the header lines and the blank
    // line keep CR LF.
    EXPECT_EQ(0u, r.find("HTTP/1.1 200 OK\n"));
    EXPECT_TRUE(EndsWith(r, "\r\n\r\nhello")) << r;

    // The body of /echo is the request as the server received it, so header order and spelling are
    // compared byte for byte. A header added or moved in WEBGET needs the same change here.
    EXPECT_EQ(200, Get(web, "/echo?x=1", &r));
    std::string request = Body(r);
    EXPECT_EQ("GET /echo?x=1 HTTP/1.1\r\n"
              "Host: " + Peer() + "\r\n"
              "Accept: text/*\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, text/*, */*\r\n"
              "Pragma: no-cache\r\n"
              "Connection: Close\r\n"
              "Accept-Encoding: gzip, deflate\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)\r\n"
              "\r\n",
              request);
}

TEST_F(WebgetPeer, ChunkedAndUntilCloseBodies) {
    WEBGET web;
    std::string r;
    long long ms = 0;
    EXPECT_EQ(200, Get(web, "/chunked", &r, Peer(), &ms));
    EXPECT_TRUE(EndsWith(r, "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\nhello world")) << r;
    EXPECT_LT(ms, 4000) << "the last chunk ends the reading, not the server's close 5 s later";

    EXPECT_EQ(200, Get(web, "/chunked-ext", &r, Peer(), &ms));
    // The CR LF before "!" is chunk data, so chunks must be taken by their stated size and not by
    // line ends.
    EXPECT_EQ("abcdefghijklmnopqrstuvwxyz\r\n!", Body(r));
    EXPECT_LT(ms, 4000);

    EXPECT_EQ(200, Get(web, "/until-close", &r));
    EXPECT_EQ("part 0\r\npart 1\r\npart 2\r\n", Body(r));
}

TEST_F(WebgetPeer, HeadStopsAtTheBlankLine) {
    WEBGET web;
    web.Method = STRING("HEAD");
    std::string r;
    long long ms = 0;
    EXPECT_EQ(200, Get(web, "/head-open", &r, Peer(), &ms));
    EXPECT_LT(ms, 5000) << "the server keeps the connection open for 20 s";
    EXPECT_EQ(std::string::npos, r.find("hello"));
    EXPECT_EQ("GET", S(web.Method)) << "the method applies to one request";
}

TEST_F(WebgetPeer, BasicLogin) {
    std::string r;
    {
        WEBGET web;
        // The name ends at the first colon, which makes the password "se:cr@t". In this field the
        // "@" needs no escape, unlike in front of a host.
        web.Credentials = STRING("alice:se:cr@t");
        EXPECT_EQ(200, Get(web, "/basic", &r));
        EXPECT_EQ("basic ok", Body(r));
    }
    {
        // Credentials in front of the host, "@" of the password as "%40";
        // later requests to that host without credentials reuse them.
        WEBGET web;
        EXPECT_EQ(200, Get(web, "/basic", &r, "alice:se:cr%40t@" + Peer()));
        EXPECT_EQ("basic ok", Body(r));
        WEBGET later;
        EXPECT_EQ(200, Get(later, "/basic", &r));
        EXPECT_EQ("basic ok", Body(r));
    }
}

TEST_F(WebgetPeer, DigestLoginCheckedByTheServer) {
    for (const char *order : {"std", "noncefirst", "qopfirst", "unquoted", "qoplist", "noqop"}) {
        SCOPED_TRACE(order);
        WEBGET web;
        web.Credentials = STRING("alice:se:cr@t");
        std::string r;
        // The query makes the request URI differ from the path, as in /digest/std?q=std; a digest
        // computed over the path alone would not match.
        EXPECT_EQ(200, Get(web, std::string("/digest/") + order + "?q=" + order, &r));
        EXPECT_EQ("digest ok", Body(r));
    }
    for (const char *method : {"POST", "HEAD"}) {
        WEBGET web;
        web.Credentials = STRING("alice:se:cr@t");
        // The method must hold for the refused request and for the repeated one with the login
        // before it falls back to GET.
        web.Method = STRING(method);
        std::string r;
        EXPECT_EQ(200, Get(web, "/digest/std", &r)) << method << ": the method is part of the response";
    }
}

TEST_F(WebgetPeer, SecondUnauthorizedIsFinal) {
    // The host written with a blank before the port: a host text of its own,
    // without the credentials that BasicLogin left for "127.0.0.1:port".
    const std::string host = "127.0.0.1 " + std::to_string(PeerPort());
    std::string r;
    {
        WEBGET web;
        web.Credentials = STRING("alice:wrong");
        EXPECT_EQ(401, Get(web, "/digest/std", &r, host));
        EXPECT_NE(std::string::npos, Body(r).find("refused: response")) << r;
    }
    {
        WEBGET web;
        web.Credentials = STRING("alice:se:cr@t");
        EXPECT_EQ(401, Get(web, "/always401?t=twice", &r, host));
        EXPECT_EQ("attempt 2", Body(r)) << "one login attempt, then the 401 is final";
    }
    {
        WEBGET web;
        EXPECT_EQ(401, Get(web, "/always401?t=nocreds", &r, host));
        EXPECT_EQ("attempt 1", Body(r)) << "without credentials the first 401 is final";
    }
}

TEST_F(WebgetPeer, ProxyLogin) {
    std::string r;
    {
        WEBGET web;
        web.Proxy = STRING(Peer().c_str());
        web.ProxyAuthorization = STRING("Basic cHJveHk6cHc=");
        // Names under .invalid never resolve, so an answer shows that the request went to the
        // proxy, and the body shows that it carried the absolute URL.
        EXPECT_EQ(200, Get(web, "/x?y=1", &r, "target.invalid"));
        EXPECT_EQ("via proxy http://target.invalid/x?y=1", Body(r));
    }
    {
        WEBGET web;
        web.Proxy = STRING(("127.0.0.1 " + std::to_string(PeerPort())).c_str());
        EXPECT_EQ(407, Get(web, "/x", &r, "target.invalid"));
    }
}

TEST_F(WebgetPeer, SilentServerAndEarlyClose) {
    std::string r;
    long long ms = 0;
    {
        WEBGET web;
        web.Timeout = 1500;
        EXPECT_EQ(999, Get(web, "/stall", &r, Peer(), &ms));
        // The status line's wait, then the response's own: both time out.
        EXPECT_EQ("TCPIO 999 Timeout\r\nWEBGET 999 Read Timeout\n", r);
        // Two waits of 1500 ms make 3000, less 100 ms of slack for timer rounding. A single wait
        // would end near 1500 and fail here.
        EXPECT_GE(ms, 2900);
        EXPECT_LT(ms, 9000);
    }
    {
        WEBGET web;
        web.Timeout = 1500;
        EXPECT_EQ(999, Get(web, "/stall-body", &r, Peer(), &ms));
        // The timeout outranks the 200 already received: the code is 999, and its line stands
        // ahead of the response text.
        EXPECT_EQ(0u, r.find("TCPIO 999 Timeout\r\nHTTP/1.1 200 OK\n")) << r;
        EXPECT_TRUE(EndsWith(r, "0123456789")) << "whatever arrived is kept";
        EXPECT_LT(ms, 8000);
    }
    {
        WEBGET web;
        EXPECT_EQ(200, Get(web, "/close-early", &r, Peer(), &ms));
        EXPECT_EQ("0123456789", Body(r)) << "a short body comes back as it is";
        EXPECT_LT(ms, 8000);
    }
}

TEST_F(WebgetPeer, GzipBodies) {
    std::string r;
    {
        WEBGET web;
        STRING out;
        // RealGet is called directly because Beautify works in place on the STRING, which Get does
        // not hand out.
        EXPECT_EQ(200, web.RealGet(Peer().c_str(), "/gzip", &out));
        web.Beautify(&out);
        r = S(out);
        EXPECT_TRUE(EndsWith(r, "\n\ncompressed text\nline two\n")) << r;
    }
    {
        WEBGET web;
        STRING out;
        EXPECT_EQ(200, web.RealGet(Peer().c_str(), "/gzip-short", &out));
        web.Beautify(&out);
        EXPECT_NE(std::string::npos, S(out).find("\n\n<incomplete gzip data length ")) << S(out);
    }
    {
        WEBGET web;
        STRING out;
        EXPECT_EQ(200, web.RealGet(Peer().c_str(), "/gzip-bomb", &out));
        web.Beautify(&out);
        r = S(out);
        // The bound shows that data unpacked up to the limit is not returned along with the
        // notice.
        EXPECT_LT(r.size(), 4096u);
        EXPECT_NE(std::string::npos, r.find("<gzip data exceeds ")) << r.substr(0, 300);
    }
}

TEST_F(WebgetPeer, PostSendsTheFormAndLogsNoCredentials) {
    // Has to exist before the request, or the log lines searched below would be missing.
    LOGCAPTURE capture("post.log", "/D:783");
    WEBGET web;
    STRING host(("admin:Sesam0ffne@" + Peer()).c_str());
    STRING path("/echo");
    const std::string formtext = "getpage=..%2Fhtml%2Flogin_sid.xml&password=GeheimesWort\r\nline=2";
    STRING form(formtext.c_str());
    STRING out;
    EXPECT_EQ(200, web.Post(&host, &path, &out, &form));
    std::string r = S(out);
    // Beautify turned the echoed request's CR LF into LF.
    EXPECT_NE(std::string::npos, r.find("\n\nPOST /echo HTTP/1.1\nContent-Type: application/x-www-form-urlencoded\n"
                                        "Content-Length: " + std::to_string(formtext.size()) + "\nHost: " +
                                        Peer() + "\n"))
        << r;
    // Content-Length counted both bytes of the form's CR LF, though only LF is left here. The
    // final LF is not part of formtext.
    EXPECT_TRUE(EndsWith(r, "\n\ngetpage=..%2Fhtml%2Flogin_sid.xml&password=GeheimesWort\nline=2\n")) << r;
    EXPECT_EQ("GET", S(web.Method));
    EXPECT_EQ(0, web.BodyLines.GetItemCount());
    std::string log = capture.Text();
    // This match proves that the log was captured; without it the two checks for absent passwords
    // would also pass on an empty log.
    EXPECT_NE(std::string::npos, log.find("WEBGET::Post ***@" + Peer())) << log.substr(0, 2000);
    EXPECT_EQ(std::string::npos, log.find("Sesam0ffne"));
    EXPECT_EQ(std::string::npos, log.find("GeheimesWort"));
}

TEST_F(WebgetPeer, FailedConnectAndCancel) {
    std::string r;
    {
        WEBGET web;
        // The port is fetched right before use, since once closed it may be taken by another
        // program.
        int rc = Get(web, "/plain", &r, "127.0.0.1:" + std::to_string(DeadPort()));
        EXPECT_EQ(TCPIO_ERR_NORESPONSE, rc);
        EXPECT_EQ(0u, r.find("TCPIO 4096 ")) << r;
    }
    {
        struct CANCEL {
            // Answers 5 to the cancel question and 0 to other codes; the same 5 appears in the
            // expected "TCPIO 5".
            static int Fn(void *, int code, int) { return code == WEBGET_CB_CANCEL ? 5 : 0; }
        };
        WEBGET web(&CANCEL::Fn, NULL);
        web.Timeout = 3000;
        long long ms = 0;
        Get(web, "/stall-body", &r, Peer(), &ms);
        EXPECT_EQ("TCPIO 5 Canceled\r\n", r);
        // The bound lies below the 3000 ms timeout, so the call must have ended through the
        // callback.
        EXPECT_LT(ms, 2500);
    }
}
