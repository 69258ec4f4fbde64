// The HTTP client: WEBGET sends one HTTP/1.1 request per connection over a
// TCP device and collects the whole response (status line, header and body)
// into one STRING. Bodies come by Content-Length, chunked or until the server
// closes. It logs in to servers (Basic or Digest, with MD5 of md5.h) and to
// proxies (a fixed value), and decodes gzip bodies through a temporary file.
//
// The exchange itself (RealGet, Post) needs the TCP device and is Windows
// only (webget_win32.cpp); reading and decoding a response, the header
// lookups, the request text and the login values are platform-neutral
// (webget.cpp) and take any BASEIO device.
//
// Outside input is bounded: a response is read up to WEBGET_MAXRESPONSE
// bytes, a gzip body is decompressed up to WEBGET_MAXGZIPBODY bytes.
//
// The log never shows credentials or authorization values: host texts are
// logged without their "user:pass@" part and form data without its values.
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/hash.h"
#include "merrow/devices/ios.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

// Codes of the progress and cancel callback.
#define WEBGET_CB_SIZE     1   // the body size (Content-Length), for a status from 200 to 299
#define WEBGET_CB_PROGRESS 2   // body bytes so far (never for the status 401)
#define WEBGET_CB_CANCEL   3   // poll: a non-zero answer cancels the request

// The time-out at construction and the one that stands in for 0 on the status line.
#define WEBGET_DEFAULTTIMEOUT 45000
// Most bytes of one response kept in memory; reading stops beyond.
#define WEBGET_MAXRESPONSE (64 * 1024 * 1024)
// Most bytes a gzip body may decompress to.
#define WEBGET_MAXGZIPBODY (32 * 1024 * 1024)

// Progress and cancel: user data, code (WEBGET_CB_*), value.
typedef int (*WEBGET_CALLBACK)(void *userdata, int code, int value);

class WEBGET {
public:
    STRING Credentials;          // default "name:password" for server logins
    STRING Method;               // "GET"; set back to "GET" after every request
    STRING Proxy;                // "host:port" or "host port"; empty: direct
    STRING ProxyAuthorization;   // the whole value of a "Proxy-Authorization: " line
    STRINGARRAY Headers;         // header lines sent with every request
    STRINGARRAY BodyLines;       // next request only: extra header lines, "", body lines
    int ConvertHtmlOnly;         // Beautify converts line ends of text/html only
    WEBGET_CALLBACK pfnProgress; // may be NULL
    void *pProgressData;
    int Timeout;                 // ms; status line and whole response (0: 45000 / no limit)

    WEBGET(WEBGET_CALLBACK fn = NULL, void *userdata = NULL);
    ~WEBGET();

    void AddHeader(const char *line);
    // NULL adds nothing.
    void AddBodyLine(const char *line);

    // ---- the exchange (webget_win32.cpp) ----------------------------------------

    // One request with up to three attempts (plain, proxy login, server
    // login). The result is the whole response; the number is its status
    // code, 999 without a status line, or the TCP device's error code when
    // no connection came about (result "TCPIO <code> <text>").
    int RealGet(const char *host, const char *path, STRING *result);
    // A POST of url-encoded form data, then Beautify; RealGet's number.
    int Post(STRING *host, STRING *path, STRING *result, STRING *formdata);

    // ---- reading and decoding (webget.cpp) ---------------------------------------

    // Appends the rest of a response after its status line (already in
    // result) and drops the connection. Chunked bodies are decoded in place.
    // A response that does not end within Timeout gets "TCPIO 999 Timeout"
    // and CR LF in front; one cancelled by the callback becomes "TCPIO
    // <answer> Canceled" and CR LF; one that grows beyond WEBGET_MAXRESPONSE
    // gets "TCPIO 999 Response too large" and CR LF in front.
    void ReadData(BASEIO *device, STRING *result);
    // The value of the index-th (from 0) header line named name, with its
    // continuation lines; the empty text when there is none.
    static void GetHdrKey(STRING *value, STRING *response, const char *name, int index);
    // Everything after the first empty line; the empty text without one.
    static void GetBody(STRING *body, STRING *response);
    // Decodes a gzip body and turns CR LF into LF (not for images; with
    // ConvertHtmlOnly only for text/html).
    void Beautify(STRING *response);

    // ---- login (webget.cpp) -----------------------------------------------------------

    // The "Authorization: " value for a "WWW-Authenticate" challenge, the
    // credentials ("name:password") and the request path; the empty text
    // for a scheme other than Basic and Digest. Digest uses Method.
    void MakeAuthorization(STRING *value, STRING *challenge, STRING *credentials, STRING *uri);

    // ---- parts of the exchange (webget.cpp) -----------------------------------------

    // The request text: request line, BodyLines up to their empty line, Host,
    // Headers, the two authorization lines when not empty, the rest of
    // BodyLines (or one empty line); every line ends with CR LF. *bodybytes
    // (when given) gets the bytes after the empty line.
    void BuildRequest(STRING *request, const char *target, const char *hostheader,
                      const STRING &proxyauthorization, const STRING &authorization, int *bodybytes);
    // The form data's request lines into BodyLines: the content type, its
    // length (each LF counted as CR LF), an empty line and the data's lines.
    void AddFormData(const STRING &formdata);
    // The status code of a response: the second word of its first line, 999
    // when there is none.
    static int StatusCode(const STRING &response);
    // Takes "user:pass@" off the front of *host, remembering the credentials
    // for that host process-wide; else the credentials remembered for the
    // host, else fallback. "%40" in the credentials becomes "@".
    static STRING TakeCredentials(STRING *host, const STRING &fallback);
    // A host text for the log: any "user:pass@" part written as "***@".
    static STRING LogHost(const char *host);
    // Form data for the log: every field value written as "***".
    static STRING LogForm(const char *formdata);
    // A path for the log: its query values written as "***".
    static STRING LogPath(const char *path);

private:
    WEBGET(const WEBGET &);
    WEBGET &operator=(const WEBGET &);
};

// The value of the parameter name in a challenge text ("realm", "nonce",
// "qop" ...), quoted (double or single quotes) or not; the empty text when
// the text has none. A name counts at the start of the text or after a
// blank, a tab or a comma; an unquoted value ends at a blank or a comma.
void GetAuthParam(STRING *value, const char *text, const char *name);
