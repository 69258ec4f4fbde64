// The platform-neutral part of the HTTP client: reading a response from any
// BASEIO device, header lookup, decoding, the request text and the login
// values (Basic and Digest).
#include "merrow/devices/webget.h"

#include <limits.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "merrow/base/arvex.h"
#include "merrow/base/gzip.h"
#include "merrow/base/md5.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"

namespace {

// Gives the logging and string calls a readable text where a pointer may be NULL.
const char *Text(const char *p) { return p ? p : ""; }
// The pointer leads into the STRING itself and is good only while that object lives unchanged.
const char *Text(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// Uses the steady clock, so setting the system time during a download neither shortens nor
// stretches a time-out.
long long ElapsedMs(std::chrono::steady_clock::time_point t0) {
    return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
        .count();
}

// Case-insensitive: does text (n bytes) begin with prefix?
bool StartsWithNoCase(const char *text, int n, const char *prefix) {
    // The text needs no terminating zero, since n limits it. Only the letters A to Z are folded,
    // independent of the locale.
    int m = (int)strlen(prefix);
    if (n < m)
        return false;
    for (int i = 0; i < m; i++) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = (char)(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = (char)(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The leading hexadecimal number of a chunk-size line (blanks skipped, the
// extensions after ";" ignored); at most a bound that no response reaches.
long long ParseChunkSize(const char *p, int n) {
    // "1A;name=x" gives 26: the digits 1 and A count, and ";" ends the number. A line without a
    // digit gives 0, which ReadData treats like the last chunk.
    int i = 0;
    while (i < n && IsBlank(p[i]))
        i++;
    long long value = 0;
    for (; i < n; i++) {
        char c = p[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        value = value * 16 + d;
        // Leaving at the bound keeps the multiplication by 16 from overflowing, however many
        // digits the line has.
        if (value > (long long)INT_MAX)
            return (long long)INT_MAX;
    }
    return value;
}

// The leading decimal number of a header value; -1 when there is none,
// clamped to INT_MAX.
long long ParseLength(const char *p, int n) {
    // "12abc" gives 12, while "-5" and an empty text give -1, so that callers can tell a missing
    // length from a length of 0.
    int i = 0;
    while (i < n && IsBlank(p[i]))
        i++;
    if (i >= n || p[i] < '0' || p[i] > '9')
        return -1;
    long long value = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; i++) {
        value = value * 10 + (p[i] - '0');
        if (value > (long long)INT_MAX)
            value = INT_MAX;
    }
    return value;
}

// CR LF into LF, in one pass.
void CrLfToLf(STRING *s) {
    // Works in place, which is possible because the write position never passes the read position.
    // Only a CR directly before an LF is dropped: "a\r\nb\r" becomes "a\nb\r".
    if (!s->Buffer || s->StrLen <= 0)
        return;
    int to = 0;
    for (int from = 0; from < s->StrLen; from++) {
        if (s->Buffer[from] == '\r' && from + 1 < s->StrLen && s->Buffer[from + 1] == '\n')
            continue;
        s->Buffer[to++] = s->Buffer[from];
    }
    s->Truncate(to);
}

// Guards HostCredentials (osys.h), the remembered credentials of hosts that
// every client of the process shares.
std::mutex &HostCredentialsLock() {
    // Created on first use and not deleted, so it can still be locked by code that runs while the
    // process shuts down.
    static std::mutex *lock = new std::mutex;   // lives as long as the process
    return *lock;
}

// 32 lower-case hex digits nobody can guess from the outside: the digest of
// the system's random numbers, the clock, a counter and the thread.
STRING NewClientNonce() {
    static std::atomic<unsigned int> counter{0};
    unsigned int seed[8];
    // The random device may throw. The four words are then 0, and the digest rests on the clock,
    // the counter, the thread and the mixer.
    try {
        std::random_device device;
        for (int i = 0; i < 4; i++)
            seed[i] = device();
    } catch (...) {
        for (int i = 0; i < 4; i++)
            seed[i] = 0;
    }
    long long now = (long long)std::chrono::high_resolution_clock::now().time_since_epoch().count();
    seed[4] = (unsigned int)now;
    seed[5] = (unsigned int)(now >> 32);
    seed[6] = ++counter;
    seed[7] = (unsigned int)std::hash<std::thread::id>()(std::this_thread::get_id());
    static std::mt19937 mixer((unsigned int)now ^ 0x5bd1e995u);
    static std::mutex mixerlock;
    {
        // The generator is shared by all threads and changes its state with each number, so
        // drawing from it needs the lock.
        std::lock_guard<std::mutex> hold(mixerlock);
        seed[6] ^= mixer();
    }
    return Md5Digest((const char *)seed, (int)sizeof(seed)).ToHex();
}

} // namespace

// ---- construction ---------------------------------------------------------------

WEBGET::WEBGET(WEBGET_CALLBACK fn, void *userdata)
    : Credentials(""), Method("GET"), Proxy(""), ProxyAuthorization(""), ConvertHtmlOnly(0), pfnProgress(fn),
      pProgressData(userdata), Timeout(WEBGET_DEFAULTTIMEOUT) {
    // These default lines go into every request of this object, after the Host line and in this
    // order. AddHeader appends to the same list and does not replace a line of the same name.
    LogitPrint("WEBGET::WEBGET\n");
    Headers.AddItem(STRING("Accept: text/*"));
    Headers.AddItem(STRING("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, text/*, */*"));
    Headers.AddItem(STRING("Pragma: no-cache"));
    // The request says HTTP/1.1, where a connection stays open by default. A body with neither a
    // length nor chunks ends only when the server closes, and ReadData relies on seeing that.
    Headers.AddItem(STRING("Connection: Close"));
    Headers.AddItem(STRING("Accept-Encoding: gzip, deflate"));
    Headers.AddItem(STRING("User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)"));
    LogitPrint("WEBGET::WEBGET done\n");
}

WEBGET::~WEBGET() {
    LogitPrint("WEBGET::~WEBGET\n");
    LogitPrint("WEBGET::~WEBGET done\n");
}

void WEBGET::AddHeader(const char *line) {
    if (!line)
        return;
    Headers.AddItem(STRING(line));
}

// BodyLines holds two things in one list: lines before the first empty one are extra header lines,
// lines after it are the body. Lines are given without a line end, as BuildRequest adds CR LF to
// each.
void WEBGET::AddBodyLine(const char *line) {
    if (!line)
        return;
    BodyLines.AddItem(STRING(line));
}

// ---- the request ------------------------------------------------------------------

void WEBGET::BuildRequest(STRING *request, const char *target, const char *hostheader,
                          const STRING &proxyauthorization, const STRING &authorization, int *bodybytes) {
    // The order is the request line, the header part of BodyLines, Host, Headers, the login lines,
    // the empty line and the body. The text is rebuilt from scratch, so the same object can build
    // a second request with login values after a refused first one.
    if (!request)
        return;
    STRING &r = *request;
    r = STRING("");
    r.Flags |= STRINGFLAG_DYNABLOCK;
    r.Append(Text(Method));
    r.Append(" ");
    r.Append(Text(target));
    r.Append(" HTTP/1.1\r\n");
    int count = BodyLines.GetItemCount();
    // Index of the line that separates header and body. With "Content-Type: x", "", "a=1" it is 1,
    // and the loop at the end starts with "a=1". It stays -1 for a request without a body.
    int empty = -1;
    for (int i = 0; i < count; i++) {
        const STRING *line = BodyLines.GetItem(i);
        if (line && line->IsEmpty()) {
            empty = i;
            break;
        }
        r.Append(line ? Text(*line) : "");
        r.Append("\r\n");
    }
    r.Append("Host: ");
    r.Append(Text(hostheader));
    r.Append("\r\n");
    for (int i = 0; i < Headers.GetItemCount(); i++) {
        const STRING *line = Headers.GetItem(i);
        r.Append(line ? Text(*line) : "");
        r.Append("\r\n");
    }
    if (proxyauthorization.NotEmpty()) {
        r.Append("Proxy-Authorization: ");
        r.AppendString(proxyauthorization);
        r.Append("\r\n");
    }
    if (authorization.NotEmpty()) {
        r.Append("Authorization: ");
        r.AppendString(authorization);
        r.Append("\r\n");
    }
    // Counts the body as it is sent, with the CR LF after each line: the single line "a=1" makes 5
    // bytes.
    int body = 0;
    if (empty < 0) {
        r.Append("\r\n");
    } else {
        r.Append("\r\n");   // the empty line itself
        for (int i = empty + 1; i < count; i++) {
            const STRING *line = BodyLines.GetItem(i);
            int n = line && line->Buffer ? line->StrLen : 0;
            r.Append(line ? Text(*line) : "");
            r.Append("\r\n");
            body += n + 2;
        }
    }
    if (bodybytes)
        *bodybytes = body;
}

// Turns form data into entries of BodyLines: two header lines, the empty line, then the form split
// at its line ends. It appends, so the header lines and the separator come out right only if no
// empty line was added before.
void WEBGET::AddFormData(const STRING &formdata) {
    STRING form(Text(formdata));
    // Copied by length, so that a zero byte inside the data does not cut it short.
    if (formdata.Buffer && formdata.StrLen > 0)
        form = STRING(STRINGBASE(formdata.Buffer, formdata.StrLen));
    CrLfToLf(&form);
    // The form is held with bare LF, but BuildRequest sends CR LF, so each LF counts twice:
    // "a=1\nb=2" has 7 characters and is announced as 8 bytes. The line end after the last line is
    // not part of that number.
    long long length = form.StrLen;
    for (int i = 0; i < form.StrLen; i++)
        if (form.Buffer[i] == '\n')
            length++;
    STRING text("Content-Type: application/x-www-form-urlencoded\nContent-Length: $(LENGTH)\n\n");
    STRING number;
    number.Printf("%lld", length);
    // Replaced before the form is appended, so that the same marker inside the form data stays
    // untouched.
    text.Replace("$(LENGTH)", Text(number), TRUE);
    text.AppendString(form);
    text.Append("\n");
    int start = 0;
    // The LF appended above closes the last line, so this loop adds it too. The two LF after the
    // length produce the empty entry that BuildRequest looks for.
    for (int i = 0; i < text.StrLen; i++) {
        if (text.Buffer[i] == '\n') {
            BodyLines.AddItem(STRING(STRINGBASE(text.Buffer + start, i - start)));
            start = i + 1;
        }
    }
    if (start < text.StrLen)
        BodyLines.AddItem(STRING(STRINGBASE(text.Buffer + start, text.StrLen - start)));
}

// "HTTP/1.1 200 OK" gives 200, as words count from 0. An empty response or a first line of one
// word gives 999. The lines that ReadData puts in front, such as "TCPIO 999 Timeout", have the
// same shape, so their code is found the same way.
int WEBGET::StatusCode(const STRING &response) {
    if (!response.Buffer)
        return 999;
    int end = 0;
    while (end < response.StrLen && response.Buffer[end] != '\n')
        end++;
    STRING first(STRINGBASE(response.Buffer, end));
    first.StripLast('\r');
    STRING word = first.Word(1);
    if (!word.Buffer)
        return 999;
    return word.ToInt();
}

// Credentials inside the host win and are remembered for it; without them the remembered ones are
// used, and the fallback comes last. The host is changed in place, so the caller goes on with the
// bare name.
STRING WEBGET::TakeCredentials(STRING *host, const STRING &fallback) {
    STRING credentials;
    int at = -1;
    // The last "@" separates, since a password may contain one: "bob:p@ss@host" gives "bob:p@ss"
    // and "host".
    if (host && host->Buffer)
        for (int i = 0; i < host->StrLen; i++)
            if (host->Buffer[i] == '@')
                at = i;
    if (at >= 0) {
        credentials = host->Left(at);
        *host = host->Mid(at + 1);
        if (HASH::IsValidName(Text(*host))) {
            std::lock_guard<std::mutex> hold(HostCredentialsLock());
            HostCredentials[Text(*host)] = credentials;
        }
    } else {
        const char *name = host ? Text(*host) : "";
        // The lock is held until the stored value has been copied, because the pointer leads into
        // the shared table, which another thread may change.
        std::lock_guard<std::mutex> hold(HostCredentialsLock());
        int index = HASH::IsValidName(name) ? HostCredentials.Find(name) : -1;
        const STRING *stored = index >= 0 ? HostCredentials.GetValueAt(index) : NULL;
        credentials = stored ? *stored : fallback;
    }
    credentials.EnsureBuffer();
    // Only the returned copy is decoded; the table keeps the text as it was given, so a value read
    // from it later is decoded in the same way.
    credentials.Replace("%40", "@", TRUE);
    return credentials;
}

// "bob:secret@host" becomes "***@host". The search goes to the last "@", as in TakeCredentials, so
// a password with an "@" in it is hidden as a whole.
STRING WEBGET::LogHost(const char *host) {
    STRING h(Text(host));
    int at = -1;
    for (int i = 0; i < h.StrLen; i++)
        if (h.Buffer[i] == '@')
            at = i;
    if (at < 0)
        return h;
    STRING masked("***");
    masked.AppendString(h.Mid(at));
    return masked;
}

// Names stay readable and values become stars: "a=1&b=2" is logged as "a=***&b=***". A further "="
// belongs to the value and is dropped with it, while a part without any "=" is logged as it is.
STRING WEBGET::LogForm(const char *formdata) {
    STRING result("");
    const char *p = Text(formdata);
    bool invalue = false;
    for (; *p; p++) {
        char c = *p;
        if (c == '&' || c == '\r' || c == '\n') {
            invalue = false;
            result.Append(p, 1);
        } else if (invalue) {
            continue;
        } else if (c == '=') {
            invalue = true;
            result.Append("=***");
        } else {
            result.Append(p, 1);
        }
    }
    return result;
}

// Only the part after the first "?" is masked: "/x?a=1" becomes "/x?a=***".
STRING WEBGET::LogPath(const char *path) {
    STRING p(Text(path));
    int q = p.PosChar('?');
    if (q < 0)
        return p;
    STRING result = p.Left(q + 1);
    result.AppendString(LogForm(p.Buffer + q + 1));
    return result;
}

// ---- reading a response ----------------------------------------------------------------

void WEBGET::ReadData(BASEIO *device, STRING *result) {
    // Reads byte by byte through two phases, header and body, and leaves in result the header
    // followed by the body without chunk framing. Failures are not returned but written as a first
    // line in front of the text. Once the arguments have passed this check, every path ends by
    // dropping the device.
    if (!device || !result) {
        ARVASSERT(device!=NULL && result!=NULL);
        return;
    }
    result->EnsureBuffer();
    result->Flags |= STRINGFLAG_DYNABLOCK;
    LogitPrint("WEBGET::ReadData before read, timeout= %d\n", Timeout);
    auto start = std::chrono::steady_clock::now();

    // A chunked body passes from FIRSTLF to SIZELINE and then alternates between DATA and SIZELINE
    // until a size of 0 leads to TRAILER. NONE copies a body that is not chunked.
    enum { CHUNK_NONE, CHUNK_FIRSTLF, CHUNK_SIZELINE, CHUNK_DATA, CHUNK_TRAILER };
    bool inheader = true;
    STRING line("");
    long long count = 0;          // body bytes, the LF of the blank line included
    long long expected = -1;      // Content-Length + 1; -1: none
    bool chunked = false;
    int chunkstate = CHUNK_NONE;
    int sizelinestart = 0;        // result offset of the chunk-size line being read
    long long chunksize = 0;
    long long chunkcount = 0;
    int status = StatusCode(*result);
    bool head = Method.Equals("HEAD") ? true : false;
    int cancelled = 0;
    bool done = false;
    bool timedout = false;
    bool toolarge = false;

    while (!done) {
        unsigned char buffer[129];
        int n = 128;
        // A failed read is not yet the end: it counts as no bytes, and the checks at the bottom of
        // the loop decide whether the device is dead or merely slow.
        if (!device->Read(buffer, &n, 250, "\n") || n < 0)
            n = 0;
        if (n > 128)
            n = 128;
        // Asked after each read, also when nothing arrived, so a silent server does not keep the
        // user from cancelling.
        if (pfnProgress)
            cancelled = pfnProgress(pProgressData, WEBGET_CB_CANCEL, 0);
        LogitLevel(6, "howmany= %d\n", n);

        for (int i = 0; i < n && !cancelled && !done; i++) {
            char c = (char)buffer[i];
            if (inheader) {
                result->AppendBytes(&c, 1);
                if (c == '\r') {
                    // A CR with nothing collected before it is the blank line. The header ends at
                    // this CR, so its LF already runs through the body branch; this is why count
                    // and expected include one extra byte.
                    if (line.StrLen == 0) {
                        inheader = false;
                        status = StatusCode(*result);
                        // A response to HEAD has no body even if it announces a length, so waiting
                        // for one would run into the time-out.
                        if (head) {
                            done = true;
                            break;
                        }
                        // The LF of the blank line is still to come and has to be taken before the
                        // first size line starts.
                        if (chunked && expected < 0)
                            chunkstate = CHUNK_FIRSTLF;
                    } else if (StartsWithNoCase(line.Buffer, line.StrLen, "transfer-encoding:")) {
                        if (line.iFind("chunked"))
                            chunked = true;
                    } else if (StartsWithNoCase(line.Buffer, line.StrLen, "content-length: ")) {
                        // 16 is the length of "content-length: ", blank included.
                        long long length = ParseLength(line.Buffer + 16, line.StrLen - 16);
                        if (length < 0) {
                            LogitPrint("WEBGET::ReadData ignores the header line %s\n", Text(line));
                        } else {
                            // With a length of 5 the body is complete at 6, the LF of the blank
                            // line and 5 bytes. The sum is a 64-bit value, so even a length
                            // clamped to INT_MAX does not overflow.
                            expected = length + 1;
                            if (pfnProgress) {
                                // The size is reported only for a successful status, so the length
                                // of an error page is not announced as that of the wanted data.
                                if (status >= 200 && status <= 299)
                                    pfnProgress(pProgressData, WEBGET_CB_SIZE, (int)length);
                                cancelled = pfnProgress(pProgressData, WEBGET_CB_CANCEL, 0);
                            }
                        }
                    }
                    // The line buffer is emptied at the CR and the LF is never added to it, so
                    // each header line starts clean.
                    line.Truncate(0);
                } else if (c != '\n') {
                    line.AppendBytes(&c, 1);
                }
                continue;
            }

            // The body.
            count++;
            switch (chunkstate) {
            case CHUNK_NONE:
                result->AppendBytes(&c, 1);
                break;
            case CHUNK_FIRSTLF:
                result->AppendBytes(&c, 1);
                if (c == '\n') {
                    chunkstate = CHUNK_SIZELINE;
                    sizelinestart = result->StrLen;
                }
                break;
            case CHUNK_SIZELINE:
                // The size line is collected in result itself and cut off again after parsing,
                // which keeps the framing out of the body without a second buffer.
                result->AppendBytes(&c, 1);
                if (c == '\n') {
                    chunksize = ParseChunkSize(result->Buffer + sizelinestart, result->StrLen - sizelinestart);
                    result->Truncate(sizelinestart);
                    chunkcount = 0;
                    chunkstate = chunksize == 0 ? CHUNK_TRAILER : CHUNK_DATA;
                }
                break;
            case CHUNK_DATA:
                result->AppendBytes(&c, 1);
                chunkcount++;
                // For a chunk of 26 bytes this is reached at 28, and the CR LF behind the data is
                // then removed. Counting rather than searching for the line end lets the data
                // contain CR LF itself.
                if (chunkcount == chunksize + 2) {
                    // The chunk and its CR LF are complete.
                    result->Truncate(result->StrLen - 2);
                    sizelinestart = result->StrLen;
                    chunkstate = CHUNK_SIZELINE;
                }
                break;
            case CHUNK_TRAILER:
                // After the last chunk: reading ends with the next line end.
                if (c == '\n')
                    done = true;
                break;
            }
            if (pfnProgress && status != 401) {
                // A length of 2000 gives a step of 100 and so about 20 reports; without a length
                // there is one per 1024 bytes. Bodies under 20 bytes would give a step of 0, which
                // the modulo below cannot take.
                long long step = expected > 1 ? (expected - 1) / 20 : 1024;
                if (step < 1)
                    step = 1;
                if (count % step == 0)
                    pfnProgress(pProgressData, WEBGET_CB_PROGRESS, count > INT_MAX ? INT_MAX : (int)count);
            }
        }

        // A cancelled response keeps none of its bytes, unlike a timed-out or oversized one, where
        // the part read so far stays behind the inserted line.
        if (cancelled) {
            result->Truncate(0);
            LogitPrint("WEBGET::ReadData aborted\n");
            break;
        }
        // The bytes themselves are in the device's byte log, credentials hidden.
        LogitLevel(8, "data= %lld/%lld  [%d bytes]\n", count, expected, n);
        if (done)
            break;
        // Checked once per read, so the text can pass the limit by at most one buffer of 128
        // bytes. It also bounds a header that never ends.
        if (result->StrLen > WEBGET_MAXRESPONSE) {
            LogitPrint("WEBGET::ReadData response exceeds %d bytes, reading stopped\n", WEBGET_MAXRESPONSE);
            toolarge = true;
            break;
        }
        // Either the announced bytes are there, or nothing came and the device is dead. Bytes may
        // still wait in the device after a hangup, so the loop goes on until none are left.
        if ((expected >= 0 && count >= expected) || (n == 0 && !device->IsAlive())) {
            if (device->GetNumAvail() < 1) {
                LogitPrint("WEBGET::ReadData break after hangup (no pending data)\n");
                break;
            }
            LogitPrint("WEBGET::ReadData Loop again after hangup (read pending data)...\n");
        }
        // Measured from the start of the whole response and not from the last byte, so a server
        // that trickles data is stopped too. A Timeout of 0 or less sets no limit.
        if (Timeout > 0 && ElapsedMs(start) >= Timeout) {
            timedout = true;
            break;
        }
    }
    LogitPrint("WEBGET::ReadData after loop ...\n");
    // A short body is only logged; the caller gets what has arrived. The LF of the blank line is
    // taken off both numbers.
    if (!cancelled && !head && !timedout && !toolarge && expected >= 0 && count < expected)
        LogitPrint("WEBGET::ReadData body shorter than announced (%lld of %lld bytes)\n", count > 0 ? count - 1 : 0,
                   expected - 1);
    if (cancelled) {
        // The callback's value becomes the status: if it returned 3, the text starts with "TCPIO 3
        // Canceled" and StatusCode gives 3.
        STRING front;
        front.Printf("TCPIO %d Canceled\r\n", cancelled);
        result->Insert(Text(front), 0);
    }
    if (timedout)
        result->Insert("TCPIO 999 Timeout\r\n", 0);
    if (toolarge)
        result->Insert("TCPIO 999 Response too large\r\n", 0);
    device->DropCall();
}

// ---- header and body ------------------------------------------------------------------------

void WEBGET::GetHdrKey(STRING *value, STRING *response, const char *name, int index) {
    // Finds the header line with the given name, where index 0 is the first of several lines with
    // that name. The value is empty both when the line is missing and when it has no text.
    if (!value)
        return;
    *value = STRING("");
    LogitLevel(5, "WEBGET::GetHdrKey %s\n", Text(name));
    if (!response || !response->Buffer || !name || index < 0)
        return;
    STRING search(name);
    // The colon is part of the search, so that "Content" does not match "Content-Type:".
    search.Append(":");
    const char *p = response->Buffer;
    int len = response->StrLen;
    int pos = 0;
    int found = 0;
    bool collecting = false;
    while (pos < len) {
        int end = pos;
        while (end < len && p[end] != '\n')
            end++;
        int linelen = end - pos;
        if (linelen > 0 && p[pos + linelen - 1] == '\r')
            linelen--;
        // Stopping at the first empty line keeps text in the body from being taken for a header.
        if (linelen == 0)
            break;   // the end of the header
        const char *l = p + pos;
        // A following line that starts with a blank continues the value: "Key: a" and then "  b"
        // give "a b". The first line that does not ends the search.
        if (collecting) {
            if (!IsBlank(l[0]))
                break;
            int a = 0, b = linelen;
            while (a < b && IsBlank(l[a]))
                a++;
            while (b > a && IsBlank(l[b - 1]))
                b--;
            value->Append(" ");
            value->Append(l + a, b - a);
        } else if (StartsWithNoCase(l, linelen, search.Buffer)) {
            if (found == index) {
                int a = search.StrLen;
                while (a < linelen && IsBlank(l[a]))
                    a++;
                value->Append(l + a, linelen - a);
                collecting = true;
            }
            found++;
        }
        pos = end + 1;
    }
    LogitPrint("WEBGET::GetHdrKey '%s' -> '%s'\n", Text(name), Text(*value));
}

void WEBGET::GetBody(STRING *body, STRING *response) {
    // The body starts after the first empty line, whether the lines end in CR LF or in LF alone,
    // so this works before and after Beautify. A response without an empty line gives an empty
    // body.
    if (!body)
        return;
    *body = STRING("");
    int start = -1;
    if (response && response->Buffer) {
        const char *p = response->Buffer;
        int len = response->StrLen;
        int pos = 0;
        while (pos < len) {
            int end = pos;
            while (end < len && p[end] != '\n')
                end++;
            if (end >= len)
                break;   // no line end: no empty line
            int linelen = end - pos;
            if (linelen == 0 || (linelen == 1 && p[pos] == '\r')) {
                start = end + 1;
                break;
            }
            pos = end + 1;
        }
        // Copied by length, since a packed or binary body may contain zero bytes.
        if (start >= 0 && start < len)
            *body = STRING(STRINGBASE(p + start, len - start));
    }
    LogitPrint("WEBGET::GetBody returns byte %d and later\n", start);
}

void WEBGET::Beautify(STRING *response) {
    // Unpacks a gzip body first and converts line ends second. The other order would damage the
    // packed bytes wherever they happen to contain CR LF.
    if (!response || !response->Buffer)
        return;
    STRING encoding, encodingtype, type;
    GetHdrKey(&encoding, response, "Content-Encoding", 0);
    GetHdrKey(&encodingtype, response, "Encoding-Type", 0);
    GetHdrKey(&type, response, "Content-Type", 0);
    type.ToLower();
    if (encoding.Equals("gzip") || encodingtype.Equals("gzip")) {
        LogitPrint("WEBGET::Beautify gzip encoding %d bytes\n", response->StrLen);
        STRING lengthtext;
        GetHdrKey(&lengthtext, response, "Content-Length", 0);
        if (lengthtext.IsEmpty())
            lengthtext = STRING("0");
        STRING body;
        GetBody(&body, response);
        long long length = ParseLength(Text(lengthtext), lengthtext.StrLen);
        STRING newbody("");
        bool replace = true;
        // A missing length reads as 0 and skips the comparison. With 500 announced and 480
        // received, the body becomes "<incomplete gzip data length 500/480>"; a length that is not
        // a number gives -1 and counts as a mismatch too.
        if (length != 0 && length != body.StrLen) {
            newbody.Printf("<incomplete gzip data length %s/%d>", Text(lengthtext), body.StrLen);
            LogitPrint("WEBGET::Beautify %s\n", Text(newbody));
        } else {
            // GZIP is given a file name here, so the body goes through a temporary file, which is
            // deleted below on success and on failure. If it cannot be stored, the body stays
            // packed.
            FILENAME temp("<temp>");
            if (temp.IsEmpty() || !BINARY::Save(body, temp, "wb")) {
                LogitPrint("WEBGET::Beautify cannot store the gzip body in a temporary file\n");
                replace = false;
            } else {
                GZIP gz;
                int toolarge = 0;
                // The limit applies to the unpacked size, because a small packed body can expand
                // to a very large one.
                newbody = gz.ReadFile(temp.Text(), WEBGET_MAXGZIPBODY, &toolarge);
                if (toolarge) {
                    newbody.Printf("<gzip data exceeds %d bytes>", WEBGET_MAXGZIPBODY);
                    LogitPrint("WEBGET::Beautify %s\n", Text(newbody));
                }
            }
            if (temp.NotEmpty())
                temp.Delete();
        }
        if (replace) {
            int end = response->Pos("\r\n\r\n");
            if (end >= 0) {
                // Only the body is exchanged. The header lines stay as received, so Content-Length
                // and Content-Encoding still describe the packed data.
                response->Truncate(end + 4);
                response->AppendString(newbody);
            }
        }
    }
    LogitPrint("WEBGET::Beautify %s encoding %d bytes\n", Text(type), response->StrLen);
    // Images are left alone because CR LF can occur in their data by chance. For other types the
    // whole response is converted, header included, and with ConvertHtmlOnly only text/html is.
    bool image = StartsWithNoCase(Text(type), type.StrLen, "image/");
    bool html = StartsWithNoCase(Text(type), type.StrLen, "text/html");
    if (image || (ConvertHtmlOnly && !html))
        return;
    CrLfToLf(response);
}

// ---- login -------------------------------------------------------------------------------

void GetAuthParam(STRING *value, const char *text, const char *name) {
    // Reads one parameter of a login challenge, such as realm or nonce. A missing parameter and an
    // empty one both give an empty value.
    if (!value)
        return;
    *value = STRING("");
    if (!text || !name || !name[0])
        return;
    int len = (int)strlen(text);
    if (len > 0 && text[0] == '<') {
        text++;
        len--;
        if (len > 0 && text[len - 1] == '>')
            len--;
    }
    STRING search(name);
    search.Append("=");
    int n = search.StrLen;
    int match = -1;
    for (int i = 0; i + n <= len; i++) {
        // A name counts only at the start or after a blank or comma; otherwise a search for
        // "nonce" would also hit the end of "cnonce=".
        if (i > 0 && !(IsBlank(text[i - 1]) || text[i - 1] == ','))
            continue;
        if (StartsWithNoCase(text + i, len - i, search.Buffer)) {
            match = i + n;
            break;
        }
    }
    if (match < 0)
        return;
    int p = match;
    while (p < len && IsBlank(text[p]))
        p++;
    int end;
    // A quoted value runs to the same quote character and may hold blanks and commas, as in
    // qop="auth,auth-int". An unquoted one ends at the first blank or comma. A line end stops
    // both.
    if (p < len && (text[p] == '"' || text[p] == '\'')) {
        char quote = text[p++];
        end = p;
        while (end < len && text[end] != quote && text[end] != '\r' && text[end] != '\n')
            end++;
    } else {
        end = p;
        while (end < len && !IsBlank(text[end]) && text[end] != ',' && text[end] != '\r' && text[end] != '\n')
            end++;
    }
    value->Append(text + p, end - p);
}

void WEBGET::MakeAuthorization(STRING *value, STRING *challenge, STRING *credentials, STRING *uri) {
    // Turns the server's challenge into the value that BuildRequest sends as a login line. For an
    // unknown scheme the value stays empty, and BuildRequest then leaves the line out.
    if (!value)
        return;
    *value = STRING("");
    // A challenge in angle brackets reads as if they were not there.
    STRING whole(challenge ? Text(*challenge) : "");
    if (whole.StrLen > 0 && whole.Buffer[0] == '<') {
        whole.CutLeft(1);
        whole.StripLast('>');
    }
    const char *c = Text(whole);
    int len = whole.StrLen;
    int p = 0;
    while (p < len && IsBlank(c[p]))
        p++;
    int schemestart = p;
    while (p < len && !IsBlank(c[p]))
        p++;
    STRING scheme(STRINGBASE(c + schemestart, p - schemestart));
    while (p < len && IsBlank(c[p]))
        p++;
    const char *params = c + p;
    STRING creds(credentials ? Text(*credentials) : "");

    if (scheme.Equals("basic")) {
        *value = STRING("basic ");
        value->AppendString(creds.ToBase64(0));
        LogitPrint("WEBGET::MakeAuthorization basic\n");
        return;
    }
    if (!scheme.Equals("digest")) {
        LogitPrint("WEBGET::MakeAuthorization unknown scheme\n");
        return;
    }
    // The first colon separates, so "bob:a:b" is the user "bob" with the password "a:b". Without a
    // colon the password is empty.
    int colon = creds.PosChar(':');
    STRING user = colon >= 0 ? creds.Left(colon) : creds;
    STRING password = colon >= 0 ? creds.Mid(colon + 1) : STRING("");
    user.EnsureBuffer();
    password.EnsureBuffer();
    STRING realm, nonce, qop, opaque;
    GetAuthParam(&realm, c, "realm");
    GetAuthParam(&nonce, params, "nonce");
    GetAuthParam(&qop, params, "qop");
    GetAuthParam(&opaque, params, "opaque");
    // A server may offer several protections ("auth,auth-int"): the client
    // answers with one, auth.
    if (qop.PosChar(',') >= 0) {
        for (int i = 0;; i++) {
            STRING option = qop.Token(i, ",");
            if (!option.Buffer)
                break;
            option.Trim('B', " \t");
            if (option.Equals("auth")) {
                qop = STRING("auth");
                break;
            }
        }
    }
    // The use count is always 1, because no nonce is kept from one call to the next. It enters the
    // digest as exactly these eight digits.
    STRING nc("00000001");
    STRING cnonce = NewClientNonce();
    STRING path(uri ? Text(*uri) : "");

    STRING a1 = user + ":" + realm + ":" + password;
    STRING ha1 = Md5Digest(Text(a1), a1.StrLen).ToHex();
    // The password leaves no copy behind.
    if (a1.Buffer)
        memset(a1.Buffer, 0, (size_t)a1.StrLen);
    // The server computes the same digest from the request it receives, so Method and uri must be
    // those of the request that carries this value.
    STRING a2 = STRING(Text(Method)) + ":" + path;
    STRING ha2 = Md5Digest(Text(a2), a2.StrLen).ToHex();
    STRING kd = ha1 + ":" + nonce + ":";
    // With a qop the digest covers ha1:nonce:nc:cnonce:qop:ha2, without one only ha1:nonce:ha2.
    // The fields nc and cnonce are therefore sent in the first case alone, as the server needs
    // them to repeat the calculation.
    if (qop.NotEmpty())
        kd += nc + ":" + cnonce + ":" + qop + ":";
    kd += ha2;
    STRING response = Md5Digest(Text(kd), kd.StrLen).ToHex();

    STRING &v = *value;
    v = STRING("Digest ");
    v += "username=\"" + user + "\"";
    v += ", realm=\"" + realm + "\"";
    if (qop.NotEmpty())
        v += ", qop=\"" + qop + "\"";
    v += ", algorithm=\"md5\"";
    v += ", uri=\"" + path + "\"";
    v += ", nonce=\"" + nonce + "\"";
    if (qop.NotEmpty()) {
        v += ", nc=" + nc;
        v += ", cnonce=\"" + cnonce + "\"";
    }
    v += ", response=\"" + response + "\"";
    // Handed back unchanged, as the server expects to see its own value again; it takes no part in
    // the digest.
    if (opaque.NotEmpty())
        v += ", opaque=\"" + opaque + "\"";
    LogitPrint("WEBGET::MakeAuthorization digest\n");
}
