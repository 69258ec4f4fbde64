// The exchange of the HTTP client over the TCP device: one connection per
// attempt, at most three attempts (plain, proxy login, server login).
#include "merrow/devices/webget.h"

#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/devices/tcpio.h"

namespace {

// Carries out one HTTP request over a TCP device and repeats it with a login when the proxy or
// server asks for one. Post queues its form data in BodyLines and sets Method, then calls RealGet,
// which builds the request text, sends it, reads the status line itself and leaves the rest to
// ReadData. Method and BodyLines belong to one request: they stay unchanged over the repeated
// attempts and are reset after the last one.
const char *Text(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// The status line is read in one piece of at most this many bytes.
#define WEBGET_STATUSLINESIZE 2048

} // namespace

// Both login values start empty and each is filled at most once, which bounds the loop: a 407,
// then a 401, then the final answer makes three connections. A repeated 407 or 401 goes back to
// the caller as it came. ReadData drops the connection, so the next attempt can call again on the
// same device.
int WEBGET::RealGet(const char *host, const char *path, STRING *result) {
    if (!result) {
        ARVASSERT(result!=NULL);
        return 999;
    }
    STRING target(path ? path : "");
    STRING hostname(host ? host : "");
    // Must come before hostname is copied or logged: it cuts a leading login off, so the Host
    // line, the proxy target and the log get the bare host.
    STRING credentials = TakeCredentials(&hostname, Credentials);
    STRING hostheader = hostname;
    LogitPrint("WEBGET::RealGet(%s '%s', '%s', <output>);\n", Text(Method), Text(hostname),
               Text(LogPath(Text(target))));

    STRING connect;
    if (Proxy.NotEmpty()) {
        STRING absolute("http://");
        absolute.AppendString(hostname);
        absolute.AppendString(target);
        target = absolute;
        connect = Proxy;
        if (connect.PosChar(':') < 0 && connect.PosChar(' ') < 0)
            connect.Append(" 8080");
    } else {
        connect = hostname;
        if (connect.PosChar(':') < 0 && connect.PosChar(' ') < 0)
            connect.Append(" 80");
    }

    TCPIPIO *device = new TCPIPIO("", "", "");
    device->LookupPeerName = 0;   // the peer's name is of no use here
    STRING proxyauthorization("");
    STRING authorization("");
    int rc = 999;
    for (;;) {
        *result = STRING("");
        result->Flags |= STRINGFLAG_DYNABLOCK;
        LogitPrint("WEBGET::RealGet at 'again:'\n");
        if (!device->MakeCall(Text(connect))) {
            STRING code, text;
            device->GetInfo(&code, "LASTERROR");
            device->GetInfo(&text, "LASTERRORSTRING");
            result->Printf("TCPIO %s %s", Text(code), Text(text));
            rc = code.ToInt();
            LogitPrint("WEBGET::RealGet connect error %s\n", Text(*result));
            break;
        }
        LogitPrint("WEBGET::RealGet connected\n");
        STRING request;
        int bodybytes = 0;
        BuildRequest(&request, Text(target), Text(hostheader), proxyauthorization, authorization, &bodybytes);
        LogitPrint("WEBGET::RealGet wrote %d bytes of body\n", bodybytes);
        device->Write(request.Buffer, request.StrLen);
        if (request.Buffer)
            memset(request.Buffer, 0, (size_t)request.StrLen);   // it may hold a login

        char line[WEBGET_STATUSLINESIZE];
        int wait = Timeout > 0 ? Timeout : WEBGET_DEFAULTTIMEOUT;
        // A missing or empty status line is replaced by one whose second word is 999, so
        // StatusCode returns 999 without a special case.
        if (!TCP::ReadLine(device, line, sizeof(line), wait) || !line[0])
            strcpy(line, "WEBGET 999 Read Timeout");
        result->Append(line);
        result->Append("\n");
        ReadData(device, result);

        rc = StatusCode(*result);
        LogitPrint("WEBGET::RealGet read done %d (%d bytes)\n", rc, result->StrLen);
        if (LogitLevel(5, NULL)) {
            LogitLevel(5, "WEBGET::RealGet whole result:\n");
            for (int n = 0;; n++) {
                STRING l = result->Line(n);
                if (!l.Buffer)
                    break;
                LogitLevel(5, "    %s\n", Text(TCP::MaskCredentials(Text(l))));
            }
        }
        if (rc == 407) {
            LogitPrint("WEBGET::RealGet result 407\n");
            if (proxyauthorization.IsEmpty() && ProxyAuthorization.NotEmpty()) {
                proxyauthorization = ProxyAuthorization;
                continue;
            }
        } else if (rc == 401) {
            LogitPrint("WEBGET::RealGet result 401\n");
            if (authorization.IsEmpty() && credentials.NotEmpty()) {
                STRING challenge;
                GetHdrKey(&challenge, result, "WWW-Authenticate", 0);
                // The login is computed over the plain path, not over target, which holds the
                // absolute form when a proxy is used.
                STRING uri(path ? path : "");
                MakeAuthorization(&authorization, &challenge, &credentials, &uri);
                if (authorization.NotEmpty())
                    continue;
            }
        }
        break;
    }
    LogitPrint("WEBGET::RealGet done, rc= %d\n", rc);
    BodyLines.Clear();
    Method = STRING("GET");
    delete device;
    return rc;
}

// The body lines and the method must be set before RealGet, which sends and then resets both. NULL
// for host, path or formdata counts as empty text.
int WEBGET::Post(STRING *host, STRING *path, STRING *result, STRING *formdata) {
    const char *h = host ? Text(*host) : "";
    const char *p = path ? Text(*path) : "";
    LogitPrint("WEBGET::Post %s, %s, %s;\n", Text(LogHost(h)), Text(LogPath(p)),
               Text(LogForm(formdata ? Text(*formdata) : "")));
    AddFormData(formdata ? *formdata : STRING(""));
    Method = STRING("POST");
    int rc = RealGet(h, p, result);
    Beautify(result);
    LogitPrint("WEBGET::Post returns %d\n", rc);
    return rc;
}
