// The platform-neutral part of the HTTP client: MD5 against the RFC 1321
// vectors, the challenge reader and the Basic and Digest values, the header
// and body lookups, decoding of gzip bodies and line ends, the request text,
// and the response reader on an in-memory device that plays the server:
// Content-Length, chunked and read-until-close bodies, HEAD, time-outs,
// cancellation, progress and hostile framing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/devices/ios.h"
#include "merrow/base/md5.h"
#include "merrow/base/strings.h"
#include "merrow/devices/webget.h"
#include "testclock.h"

namespace {

// Copies by StrLen rather than up to a terminator, so zero bytes inside a response survive the
// comparison. A STRING without a buffer reads as the empty text.
std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }
// The length is passed explicitly because the gzip bodies built below contain zero bytes, at which
// a plain C string would end.
STRING Str(const std::string &s) { return STRING(STRINGBASE(s.data(), (int)s.size())); }

// Hex of 16 digest bytes, written here without the library's coder.
std::string Hex(const STRING &digest) {
    // Lower-case digits, to match the way the expected digests in the tables are written.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < digest.StrLen; i++) {
        // The cast matters where char is signed: a byte such as 0x9e would become negative, and
        // the shift would index before the table. As unsigned it gives digits 9 and 14, the text
        // "9e".
        unsigned char c = (unsigned char)digest.Buffer[i];
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Serves as the independent side of the Digest checks: the tests build the hash chain from plain
// texts with it and compare the outcome with what WEBGET produced.
std::string Md5Hex(const std::string &text) { return Hex(Md5Digest(text.data(), (int)text.size())); }

// A temporary folder of this test's own (the system's is shared with other
// programs, whose temporary files must not count), emptied first.
void EnsureTempFolder() {
    // The folder lies below the current directory. Both calls take an error code, so a failure to
    // remove or create does not throw here; it would show up in the tests that use the folder.
    std::filesystem::path own = std::filesystem::current_path() / "webget-temp";
    std::error_code ec;
    std::filesystem::remove_all(own, ec);
    std::filesystem::create_directories(own, ec);
    std::string dir = own.string();
#ifdef _WIN32
    // _putenv takes name and value as one text. TMP and TEMP are set alike, so it does not matter
    // which of the two a temporary-file routine asks first; the decode test later reads TEMP to
    // find the folder again.
    _putenv(("TMP=" + dir).c_str());
    _putenv(("TEMP=" + dir).c_str());
#else
    setenv("TMP", dir.c_str(), 1);
    setenv("TEMP", dir.c_str(), 1);
#endif
}

// The params of an Authorization value: name -> (value, quoted), in order.
struct PARAM {
    // Quoted is kept apart from the value because the tests also check which params are written in
    // quotes, a difference that is gone once the quotes are stripped.
    std::string Name, Value;
    bool Quoted;
};
// Expects the text after the scheme word, so callers cut off the seven characters of "Digest "
// first. For example, realm="a, b", nc=00000001 gives (realm; a, b; quoted) and (nc; 00000001; not
// quoted).
std::vector<PARAM> ParseParams(const std::string &text) {
    std::vector<PARAM> out;
    size_t i = 0;
    while (i < text.size()) {
        // Skips the separators between params. If nothing but separators is left, the search for
        // '=' below fails and the loop ends.
        while (i < text.size() && (text[i] == ' ' || text[i] == ','))
            i++;
        size_t eq = text.find('=', i);
        if (eq == std::string::npos)
            break;
        PARAM p;
        p.Name = text.substr(i, eq - i);
        i = eq + 1;
        if (i < text.size() && text[i] == '"') {
            // A quoted value runs to the next quote, so commas and equal signs inside it do not
            // split it. Backslash escapes are not interpreted.
            size_t end = text.find('"', i + 1);
            p.Value = text.substr(i + 1, end - i - 1);
            p.Quoted = true;
            i = end + 1;
        } else {
            // An unquoted value runs up to the next comma or, for the last param, to the end of
            // the text. The comma itself is left for the separator loop.
            size_t end = text.find(',', i);
            if (end == std::string::npos)
                end = text.size();
            p.Value = text.substr(i, end - i);
            p.Quoted = false;
            i = end;
        }
        out.push_back(p);
    }
    return out;
}

// A name that occurs twice keeps its last value here, which is why the order and number of names
// are checked on the list instead. Reading an absent name from the map with [] gives the empty
// text, and the callers rely on that for "not present".
std::map<std::string, std::string> ParamMap(const std::vector<PARAM> &list) {
    std::map<std::string, std::string> m;
    for (const PARAM &p : list)
        m[p.Name] = p.Value;
    return m;
}

// ---- the in-memory server -------------------------------------------------------------

// A polled device whose incoming bytes are given by the test: each piece
// arrives after its delay; the connection closes after the last piece unless
// StayOpen is set.
class SCRIPTDEVICE : public BASEIO {
public:
    // One portion of incoming bytes. DelayMs counts from the moment the piece before it was due,
    // not from when that piece was read, so a slow reader does not push later pieces back.
    struct PIECE {
        std::string Bytes;
        int DelayMs;
    };
    std::vector<PIECE> Pieces;
    // With true the connection stays up after the last piece, so the reader has to find the end of
    // the body by itself or run into its time-out.
    bool StayOpen = false;
    // Counts hang-ups. The tests expect exactly one per response, whichever way the reading ended.
    int Drops = 0;

    // The clock for the delays starts at construction, not at the first read; time spent on adding
    // pieces already counts.
    SCRIPTDEVICE() : BASEIO("", "DATA", "0", BASEIO_DEVICE_IS_POLLED) { Start = CLOCK::now(); }
    // Called here, where the overrides and members of this class still exist; by the time the base
    // destructor runs, virtual calls no longer reach them.
    ~SCRIPTDEVICE() override { KillDaemon(1); }

    void Add(const std::string &bytes, int delayms = 0) { Pieces.push_back({bytes, delayms}); }

    // On entry *length is the room in the buffer, on return the number of bytes delivered. The
    // result 1 with length 0 means "nothing yet, still connected"; 0 is returned once the
    // connection is closed and the delivered bytes are used up. A piece larger than the buffer is
    // handed out over several calls.
    int DevRead(unsigned char *buffer, int *length, int timeout) override {
        int want = *length;
        *length = 0;
        Release();
        if (Current.empty()) {
            // Wait a little for the next piece, as a socket would.
            if (Next < Pieces.size()) {
                // Waits once for at most 20 ms, also when the timeout is negative, and then
                // returns even without data. The caller thus gets control back often enough to
                // test its own time limit and its cancel callback.
                int wait = timeout < 0 ? 20 : (timeout < 20 ? timeout : 20);
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                Release();
            } else if (Open()) {
                // Without this pause an idle connection that stays open would make the reading
                // loop spin at full speed.
                int wait = timeout < 0 ? 20 : (timeout < 20 ? timeout : 20);
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            }
        }
        // Asked after the waiting, since a piece may have become due meanwhile. Bytes already
        // moved to Current are still delivered after DropCall, because the connection state is
        // looked at only when Current is empty.
        if (Current.empty())
            return Open() ? 1 : 0;
        int left = (int)(Current.size() - Offset);
        int n = left < want ? left : want;
        memcpy(buffer, Current.data() + Offset, (size_t)n);
        Offset += (size_t)n;
        // Current and Offset are reset together: Open() takes a non-empty Current for unread data,
        // and DevGetNumAvail() subtracts Offset from its size.
        if (Offset == Current.size()) {
            Current.clear();
            Offset = 0;
        }
        *length = n;
        return 1;
    }
    // Accepts and discards what is written; the answers come from the prepared pieces and do not
    // depend on a request.
    int DevWrite(const void *, int) override { return 1; }
    int DevGetNumAvail() override {
        // Moves due pieces over first, so that data counts as available without a read having
        // taken place.
        Release();
        return (int)(Current.size() - Offset);
    }
    int DevIsConnected() override { return Open() ? 1 : 0; }
    int IsUpAndRunning() override { return 1; }
    int MakeCall(const char *) override { return 1; }
    int AcceptCall() override { return 0; }
    int DropCall() override {
        Drops++;
        // From here on Open() is false even with StayOpen set or pieces still waiting.
        Dropped = true;
        return 1;
    }

private:
    CLOCK::time_point Start;
    size_t Next = 0;
    // Milliseconds after Start at which the last released piece was due. Delays of 0, 30 and 30
    // make the pieces due at 0, 30 and 60.
    long long Due = 0;
    std::string Current;
    // Read position in Current. New pieces may be appended while it is above zero, since the bytes
    // in front of it stay until all are consumed.
    size_t Offset = 0;
    bool Dropped = false;

    // The connection counts as open while anything is still to come or unread, so closing happens
    // by itself once the last byte is read, unless StayOpen holds it.
    bool Open() const { return !Dropped && (StayOpen || Next < Pieces.size() || !Current.empty()); }
    // Moves the pieces that are due into the current bytes.
    void Release() {
        // A loop, because several pieces can be due at once; they are joined in Current, and the
        // reader does not see their borders. Due advances by the planned delay and not to the
        // present time, which keeps the schedule free of drift.
        while (Next < Pieces.size() && MsSince(Start) >= Due + Pieces[Next].DelayMs) {
            Due += Pieces[Next].DelayMs;
            Current += Pieces[Next].Bytes;
            Next++;
        }
    }
};

// The response as RealGet hands it to ReadData: the status line (read
// already, without its CR) followed by "\n".
std::string Read(WEBGET &web, SCRIPTDEVICE &device, const std::string &statusline, long long *ms = NULL) {
    // ReadData works on this text in place: it appends what it receives and, on a time-out,
    // cancellation or oversized response, puts an error line at the front.
    STRING result(statusline.c_str());
    result.Append("\n");
    CLOCK::time_point t0 = CLOCK::now();
    web.ReadData(&device, &result);
    if (ms)
        *ms = MsSince(t0);
    return S(result);
}

} // namespace

// ---- MD5 ------------------------------------------------------------------------------------

TEST(Md5, Rfc1321TestSuite) {
    struct {
        const char *Text;
        const char *Digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) {
        // The length -1 stands for "up to the terminating zero", which the empty text in the first
        // row exercises too.
        STRING d = Md5Digest(c.Text, -1);
        EXPECT_EQ(16, d.StrLen) << c.Text;
        EXPECT_EQ(c.Digest, Hex(d)) << c.Text;
        // Checks the library's own hex form against the same vectors, apart from the local Hex().
        EXPECT_EQ(c.Digest, S(d.ToHex())) << "the library's hex form: " << c.Text;
    }
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdate) {
    // Lengths around the 64-byte block and the 56-byte padding limit.
    std::string message;
    // The factor 7 is odd, so the 300 steps run through all 256 byte values, including zero (i =
    // 219 gives 1536, a multiple of 256) and those above 0x7f.
    for (int i = 0; i < 300; i++)
        message += (char)(i * 7 + 3);
    // MD5 adds one marker byte and an 8-byte length: 55 + 9 = 64 just fills a block, whereas 56
    // needs a second one. 119 and 120 are the same border one block later.
    for (int total : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 300}) {
        std::string m = message.substr(0, (size_t)total);
        std::string whole = Md5Hex(m);
        // Split 0 makes the first update empty, and a split equal to the total makes the second
        // one empty; neither may change the digest. Splits beyond the message are skipped.
        for (int split : {0, 1, 13, 55, 63, 64, 65, 200}) {
            if (split > total)
                continue;
            MD5CONTEXT ctx;
            MD5Init(&ctx);
            MD5Update(&ctx, (const unsigned char *)m.data(), (unsigned)split);
            MD5Update(&ctx, (const unsigned char *)m.data() + split, (unsigned)(total - split));
            unsigned char digest[16];
            MD5Final(digest, &ctx);
            EXPECT_EQ(whole, Hex(STRING(STRINGBASE(digest, 16)))) << total << " split at " << split;
            // The context still holds state derived from the message, which may be a password, so
            // it has to be all zero after MD5Final.
            MD5CONTEXT zero;
            memset(&zero, 0, sizeof(zero));
            EXPECT_EQ(0, memcmp(&zero, &ctx, sizeof(ctx))) << "MD5Final clears the context";
        }
    }
}

TEST(Md5, LengthsZeroBytesAndNoText) {
    // There is no terminator after the 'b', so this array may only be used with its explicit
    // length of 3.
    const char bytes[] = {'a', 0, 'b'};
    EXPECT_EQ(Md5Hex(std::string(bytes, 3)), Hex(Md5Digest(bytes, 3))) << "zero bytes are part of the message";
    // Length 1 of "abc" must give the digest of "a", as in the table above: the length wins over
    // the terminator.
    EXPECT_EQ("0cc175b9c0f1b6a831c399e269772661", Hex(Md5Digest("abc", 1)));
    STRING out("old");
    Md5String(&out, "abc", -1);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(out));
    // With no text the length of 5 must be ignored. The result is an empty text with a buffer, not
    // the digest of an empty message.
    Md5String(&out, NULL, 5);
    ASSERT_NE(nullptr, out.Buffer);
    EXPECT_EQ(0, out.StrLen) << "no text gives the empty text";
}

// ---- challenge parameters -------------------------------------------------------------

TEST(WebgetLogin, GetAuthParamReadsEveryForm) {
    // Each row is a challenge, the name asked for and the value expected. The rows with cnonce
    // matter most: a plain search for "nonce" would hit the end of the longer name and return the
    // wrong value.
    struct {
        const char *Text, *Name, *Value;
    } cases[] = {
        {"Digest realm=\"my realm\", nonce=\"abc\"", "realm", "my realm"},
        {"Digest realm=\"my realm\", nonce=\"abc\"", "nonce", "abc"},
        {"Digest realm='single quoted', qop=auth", "realm", "single quoted"},
        {"<Digest realm=\"angle\", nonce=\"n1\">", "nonce", "n1"},
        {"<Digest realm=\"angle\">", "realm", "angle"},
        {"nonce=\"first\", realm=\"r\"", "nonce", "first"},            // at the start of the text
        {"qop=\"auth\",nonce=\"n2\",realm=\"r\"", "nonce", "n2"},     // after a comma, no blank
        {"realm=\"r\", qop=auth, nonce=\"n3\"", "qop", "auth"},       // unquoted, comma right after
        {"realm=\"r\", qop=auth nonce=\"n3\"", "qop", "auth"},        // unquoted, blank after
        {"Digest REALM=\"upper\"", "realm", "upper"},                 // names without regard to case
        {"Digest cnonce=\"wrong\", nonce=\"right\"", "nonce", "right"},
        {"Digest cnonce=\"wrong\"", "nonce", ""},                     // only part of a longer name
        {"Digest realm=\"r\"", "nonce", ""},
        {"Digest nonce=  \"spaced\"", "nonce", "spaced"},
        {"Digest nonce=\"unterminated", "nonce", "unterminated"},
        {"Digest nonce=\"a\r\nX-Injected: 1\"", "nonce", "a"},         // a value never runs over a line end
        {"Digest nonce=", "nonce", ""},
        {"", "nonce", ""},
        {"<", "nonce", ""},
    };
    for (const auto &c : cases) {
        // Prefilled, so that a lookup which finds nothing has to clear the output and cannot pass
        // by leaving it alone.
        STRING value("stale");
        GetAuthParam(&value, c.Text, c.Name);
        EXPECT_EQ(c.Value, S(value)) << c.Text << " / " << c.Name;
    }
    STRING value("stale");
    GetAuthParam(&value, NULL, "nonce");
    EXPECT_EQ("", S(value));
}

TEST(WebgetLogin, BasicValueIsBase64OfTheWholeCredentials) {
    WEBGET web;
    // The password contains a colon and an at sign. Basic encodes the credentials as one text, so
    // neither may split or shorten them.
    STRING value, challenge("Basic realm=\"x\""), creds("alice:se:cr@t"), uri("/p");
    web.MakeAuthorization(&value, &challenge, &creds, &uri);
    EXPECT_EQ("basic YWxpY2U6c2U6Y3JAdA==", S(value));
    challenge = STRING("BASIC");
    web.MakeAuthorization(&value, &challenge, &creds, &uri);
    EXPECT_EQ("basic YWxpY2U6c2U6Y3JAdA==", S(value)) << "scheme compared without regard to case";
    // For a scheme other than Basic or Digest, and for an empty challenge, the output must become
    // empty; the old value is set each time to prove it is overwritten.
    for (const char *other : {"Negotiate abc", "NTLM", "", "Bearer realm=\"x\""}) {
        challenge = STRING(other);
        value = STRING("stale");
        web.MakeAuthorization(&value, &challenge, &creds, &uri);
        EXPECT_EQ("", S(value)) << other;
    }
}

// Checks a Digest value the RFC 2617 way; returns the params.
std::map<std::string, std::string> CheckDigest(const std::string &value, const std::string &user,
                                               const std::string &password, const std::string &method,
                                               const std::string &uri, bool withqop) {
    // The 7 used below is the length of "Digest ", which this check pins down first.
    EXPECT_EQ(0u, value.find("Digest ")) << value;
    std::vector<PARAM> list = ParseParams(value.substr(7));
    std::map<std::string, std::string> p = ParamMap(list);
    std::vector<std::string> names;
    for (const PARAM &x : list) {
        names.push_back(x.Name);
        // All params are quoted except nc, which has to be written bare.
        EXPECT_EQ(x.Name != "nc", x.Quoted) << x.Name;
    }
    // The exact order of names is part of the check. Without qop in the challenge, the params qop,
    // nc and cnonce must all be missing.
    std::vector<std::string> order = withqop ? std::vector<std::string>{"username", "realm", "qop", "algorithm", "uri",
                                                                        "nonce", "nc", "cnonce", "response"}
                                             : std::vector<std::string>{"username", "realm", "algorithm", "uri",
                                                                        "nonce", "response"};
    // Tested with count(), because reading p["opaque"] would insert the name. The value is left to
    // the caller, who knows the challenge.
    if (p.count("opaque"))
        order.push_back("opaque");
    EXPECT_EQ(order, names) << value;
    EXPECT_EQ(user, p["username"]);
    EXPECT_EQ("md5", p["algorithm"]);
    EXPECT_EQ(uri, p["uri"]);
    // The realm comes from the answer itself, so the response is checked for being consistent in
    // itself. That realm and nonce are those of the challenge is compared by the caller.
    std::string ha1 = Md5Hex(user + ":" + p["realm"] + ":" + password);
    std::string ha2 = Md5Hex(method + ":" + uri);
    std::string expected;
    if (withqop) {
        EXPECT_EQ("00000001", p["nc"]);
        // The client nonce must be 32 lower-case hex digits. It differs from call to call, so the
        // expected response has to be computed from the one found in the answer.
        EXPECT_EQ(32u, p["cnonce"].size());
        EXPECT_EQ(std::string::npos, p["cnonce"].find_first_not_of("0123456789abcdef")) << p["cnonce"];
        expected = Md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] + ":" + ha2);
    } else {
        // The older form without qop: neither the counter nor the client nonce enters the hash.
        expected = Md5Hex(ha1 + ":" + p["nonce"] + ":" + ha2);
    }
    EXPECT_EQ(expected, p["response"]);
    return p;
}

TEST(WebgetLogin, DigestRfc2617ExampleChain) {
    // The worked example of RFC 2617 section 3.5, through the library's MD5.
    std::string ha1 = Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
    // MakeAuthorization picks its own client nonce, so the published response cannot be compared
    // with its output. This test covers the MD5 chain alone and thereby backs the formula used in
    // CheckDigest.
    std::string ha2 = Md5Hex("GET:/dir/index.html");
    EXPECT_EQ("6629fae49393a05397450978507c4ef1",
              Md5Hex(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:0a4f113b:auth:" + ha2));
}

TEST(WebgetLogin, DigestChallengesInEveryOrder) {
    // Each row gives a challenge and the values the answer must carry; an empty Qop or Opaque
    // means the param must not appear with a value. From the list "auth,auth-int" the answer has
    // to choose auth.
    struct {
        const char *Challenge;
        const char *Realm, *Nonce, *Qop, *Opaque;
    } cases[] = {
        {"Digest realm=\"testrealm@host.com\", qop=\"auth\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
         "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "auth", "5ccc069c403ebaf9f0171e9517f40e41"},
        {"Digest nonce=\"n-first\", realm=\"r1\", qop=\"auth\"", "r1", "n-first", "auth", ""},
        {"Digest qop=\"auth\",nonce=\"n-comma\",realm=\"r2\"", "r2", "n-comma", "auth", ""},
        {"Digest realm=\"r3\", qop=auth, nonce=\"n-unquoted\", algorithm=MD5", "r3", "n-unquoted", "auth", ""},
        {"Digest realm=\"r4\", nonce=\"n-list\", qop=\"auth,auth-int\"", "r4", "n-list", "auth", ""},
        {"Digest realm='r5', nonce='n-single', qop='auth'", "r5", "n-single", "auth", ""},
        {"<Digest realm=\"r6\", nonce=\"n-angle\", qop=\"auth\">", "r6", "n-angle", "auth", ""},
        {"digest realm=\"r7\", nonce=\"n-noqop\"", "r7", "n-noqop", "", ""},
    };
    WEBGET web;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Challenge);
        // The user name ends at the first colon; the rest, "Circle:Of:Life", is the password with
        // its own colons.
        STRING value, challenge(c.Challenge), creds("Mufasa:Circle:Of:Life"), uri("/dir/index.html?x=1");
        // The method is part of the second hash, so an answer computed for GET would fail here.
        web.Method = STRING("POST");
        web.MakeAuthorization(&value, &challenge, &creds, &uri);
        std::map<std::string, std::string> p =
            CheckDigest(S(value), "Mufasa", "Circle:Of:Life", "POST", "/dir/index.html?x=1", c.Qop[0] != 0);
        EXPECT_EQ(c.Realm, p["realm"]);
        EXPECT_EQ(c.Nonce, p["nonce"]);
        EXPECT_EQ(c.Qop, p["qop"]);
        EXPECT_EQ(c.Opaque, p["opaque"]);
    }
}

TEST(WebgetLogin, FreshClientNonceEveryCallAndNoSecretsInTheLog) {
    LOGCAPTURE capture("digestlog.log", "/D:783");
    // One object serves all calls, so the nonces must differ between calls and not merely between
    // objects.
    WEBGET web;
    STRING challenge("Digest realm=\"r\", nonce=\"n\", qop=\"auth\""), creds("bob:TopSecret99"), uri("/");
    std::vector<std::string> cnonces;
    for (int i = 0; i < 5; i++) {
        STRING value;
        web.MakeAuthorization(&value, &challenge, &creds, &uri);
        cnonces.push_back(ParamMap(ParseParams(S(value).substr(7)))["cnonce"]);
    }
    // Compares each of the five nonces with all later ones, ten pairs, so a repeat after a gap is
    // found as well.
    for (size_t i = 0; i < cnonces.size(); i++)
        for (size_t j = i + 1; j < cnonces.size(); j++)
            EXPECT_NE(cnonces[i], cnonces[j]);
    STRING basic, bc("Basic realm=\"r\"");
    web.MakeAuthorization(&basic, &bc, &creds, &uri);
    std::string log = capture.Text();
    // Guards the two checks after it: on an empty log the absence of the password would prove
    // nothing.
    EXPECT_NE(std::string::npos, log.find("WEBGET::MakeAuthorization")) << "the capture works";
    EXPECT_EQ(std::string::npos, log.find("TopSecret99"));
    // Skips "basic " and searches for the encoded credentials, which would give away the password
    // as surely as the plain text.
    EXPECT_EQ(std::string::npos, log.find(S(basic).substr(6))) << "no authorization value";
}

// ---- header, body, status ----------------------------------------------------------------

TEST(WebgetHeader, GetHdrKeyFindsOccurrencesAndContinuations) {
    // The same name occurs twice in the header and once more in the body, where it must not count.
    // The folded value spans three lines.
    STRING response(
        "HTTP/1.1 200 OK\r\nX-Twice: first\r\nx-twice:second  \r\nX-Folded: one\r\n\t two  \r\n   three\r\n"
        "Content-Type: text/plain\r\n\r\nX-Body: not a header\r\nX-Twice: third\r\n");
    // Index counts occurrences from 0. Blanks at the end of a value stay ("second  "), but around
    // a folded line break they shrink to a single blank. "X-Twi" shows that the beginning of a
    // name is no match.
    struct {
        const char *Name;
        int Index;
        const char *Value;
    } cases[] = {
        {"X-Twice", 0, "first"},  {"X-TWICE", 1, "second  "}, {"X-Twice", 2, ""},
        {"X-Folded", 0, "one two three"}, {"content-type", 0, "text/plain"}, {"X-Body", 0, ""},
        {"X-Twi", 0, ""},          {"Missing", 0, ""},
    };
    for (const auto &c : cases) {
        STRING value("stale");
        WEBGET::GetHdrKey(&value, &response, c.Name, c.Index);
        EXPECT_EQ(c.Value, S(value)) << c.Name << " #" << c.Index;
    }
    // Asks for the second "A": the one behind the blank line belongs to the body, so the result is
    // empty.
    STRING lf("HTTP/1.1 200 OK\nA: 1\n\nA: 2\n");
    STRING value;
    WEBGET::GetHdrKey(&value, &lf, "A", 1);
    EXPECT_EQ("", S(value)) << "LF line ends, the body is no header";
}

TEST(WebgetHeader, GetBodyAndStatusCode) {
    // Without a blank line there is no body. A status line that is not HTTP counts as 999, and an
    // error line in front of a real response wins over the 200 that follows it.
    struct {
        const char *Response, *Body;
        int Status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody\r\nmore", "body\r\nmore", 200},
        {"HTTP/1.0 404 Not Found\nA: b\n\nlf body", "lf body", 404},
        {"HTTP/1.1 204 No Content\r\n\r\n", "", 204},
        {"HTTP/1.1 301\r\nno blank line", "", 301},
        {"WEBGET 999 Read Timeout\n", "", 999},
        {"TCPIO 999 Timeout\r\nHTTP/1.1 200 OK\r\n\r\nx", "x", 999},
        {"garbage", "", 999},
        {"", "", 999},
    };
    for (const auto &c : cases) {
        STRING response(c.Response), body("stale");
        WEBGET::GetBody(&body, &response);
        EXPECT_EQ(c.Body, S(body)) << c.Response;
        EXPECT_EQ(c.Status, WEBGET::StatusCode(response)) << c.Response;
    }
}

// ---- decoding ----------------------------------------------------------------------------

namespace {
std::string GzipOf(const std::string &data) {
    z_stream z;
    memset(&z, 0, sizeof(z));
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    EXPECT_EQ(Z_OK, deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
    // The whole input is compressed in a single call, which returns Z_STREAM_END only if the
    // output has room for everything; hence the buffer of the bound's size plus some spare.
    std::string out(deflateBound(&z, (uLong)data.size()) + 64, '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
// The length is a text so that a test can announce a wrong one or, with the empty text, leave the
// line out. The encoding header is passed without its line end.
std::string GzipResponse(const std::string &gz, const std::string &length, const std::string &encodingheader) {
    std::string r = "HTTP/1.1 200 OK\r\nContent-Type: Text/Plain\r\n" + encodingheader + "\r\n";
    if (!length.empty())
        r += "Content-Length: " + length + "\r\n";
    return r + "\r\n" + gz;
}
} // namespace

TEST(WebgetDecode, GzipBodiesAreDecodedThroughATemporaryFile) {
    EnsureTempFolder();
    std::string gz = GzipOf("first line\r\nsecond line\r\n");
    for (const char *header : {"Content-Encoding: gzip", "Encoding-Type: GZIP"}) {
        // Without Content-Length the compressed body is whatever follows the blank line; both ways
        // must decode to the same text.
        for (bool withlength : {true, false}) {
            WEBGET web;
            STRING response = Str(GzipResponse(gz, withlength ? std::to_string(gz.size()) : "", header));
            web.Beautify(&response);
            std::string r = S(response);
            // The two line feeds in front are the converted blank line, so the match also proves
            // that the decoded text starts directly behind the header.
            EXPECT_NE(std::string::npos, r.find("\n\nfirst line\nsecond line\n")) << header << ": " << r;
            EXPECT_EQ(std::string::npos, r.find('\r')) << "CR LF became LF";
        }
    }
    // No temporary file is left behind.
    const char *t = getenv("TEMP");
    for (const auto &e : std::filesystem::directory_iterator(t))
        EXPECT_NE(".tmp", e.path().extension().string()) << e.path();
}

TEST(WebgetDecode, GzipFailuresAreReportedInTheBody) {
    EnsureTempFolder();
    std::string gz = GzipOf("data");
    WEBGET web;
    // Announces 50 bytes more than are there. The message has to name both numbers, the announced
    // one first.
    STRING response = Str(GzipResponse(gz, std::to_string(gz.size() + 50), "Content-Encoding: gzip"));
    web.Beautify(&response);
    std::string expect = "<incomplete gzip data length " + std::to_string(gz.size() + 50) + "/" +
                         std::to_string(gz.size()) + ">";
    EXPECT_NE(std::string::npos, S(response).find("\n\n" + expect)) << S(response);

    // A small body that would expand beyond the limit is refused as a whole.
    std::string bomb = GzipOf(std::string(WEBGET_MAXGZIPBODY + 4096, 'A'));
    // Checks the premise of the case: the compressed form is small, so only the expanded size can
    // be the reason for the refusal.
    EXPECT_LT(bomb.size(), 200000u);
    STRING big = Str(GzipResponse(bomb, std::to_string(bomb.size()), "Content-Encoding: gzip"));
    web.Beautify(&big);
    std::string r = S(big);
    // The response stays short, which shows that no partly expanded text was left in it.
    EXPECT_LT(r.size(), 4096u);
    EXPECT_NE(std::string::npos, r.find("\n\n<gzip data exceeds " + std::to_string(WEBGET_MAXGZIPBODY) + " bytes>"))
        << r;

    // A body that is not gzip at all comes through as it is.
    STRING plain = Str(GzipResponse("not gzip", "", "Content-Encoding: gzip"));
    web.Beautify(&plain);
    EXPECT_NE(std::string::npos, S(plain).find("\n\nnot gzip")) << S(plain);
}

// By default image types are left alone and the rest is converted, a missing type included. With
// ConvertHtmlOnly set only text/html is converted, whatever parameters follow the type.
TEST(WebgetDecode, LineEndsByContentType) {
    struct {
        const char *Type;
        int HtmlOnly;
        bool Converted;
    } cases[] = {
        {"text/plain", 0, true},          {"image/png", 0, false}, {"IMAGE/gif", 0, false},
        {"text/plain", 1, false},         {"text/html", 1, true},  {"text/html; charset=utf-8", 1, true},
        {"", 0, true},
    };
    for (const auto &c : cases) {
        WEBGET web;
        web.ConvertHtmlOnly = c.HtmlOnly;
        // The body mixes line ends on purpose. One CR directly before an LF is removed, so "b" CR
        // CR LF keeps one of its CRs, and the lone LF stays as it is.
        std::string text = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(c.Type) + "\r\n\r\na\r\nb\r\r\n\n";
        STRING response = Str(text);
        web.Beautify(&response);
        // Header and body are converted together or not at all: an image response must come back
        // unchanged to the last byte.
        std::string converted = "HTTP/1.1 200 OK\nContent-Type: " + std::string(c.Type) + "\n\na\nb\r\n\n";
        EXPECT_EQ(c.Converted ? converted : text, S(response)) << c.Type << " " << c.HtmlOnly;
    }
}

// ---- the request --------------------------------------------------------------------------

TEST(WebgetRequest, DefaultHeaderLinesAndOrder) {
    WEBGET web;
    // Lines from AddHeader appear near the end, after User-Agent, while those from AddBodyLine
    // come directly behind the request line. The NULL line must leave no trace.
    web.AddHeader("X-Extra: 1");
    web.AddBodyLine("X-Body-Header: 2");
    web.AddBodyLine(NULL);
    STRING request;
    // Starts at -1 so that the 0 expected below proves BuildRequest has set it.
    int bodybytes = -1;
    web.BuildRequest(&request, "/path?q=1", "example.invalid:8080", STRING("Basic cHJveHk6cHc="),
                     STRING("basic YTpi"), &bodybytes);
    // The full text is compared, so any change to a default line or to the order shows up here.
    EXPECT_EQ("GET /path?q=1 HTTP/1.1\r\n"
              "X-Body-Header: 2\r\n"
              "Host: example.invalid:8080\r\n"
              "Accept: text/*\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, text/*, */*\r\n"
              "Pragma: no-cache\r\n"
              "Connection: Close\r\n"
              "Accept-Encoding: gzip, deflate\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)\r\n"
              "X-Extra: 1\r\n"
              "Proxy-Authorization: Basic cHJveHk6cHc=\r\n"
              "Authorization: basic YTpi\r\n"
              "\r\n",
              S(request));
    EXPECT_EQ(0, bodybytes);
}

TEST(WebgetRequest, FormDataLinesAndLength) {
    WEBGET web;
    web.Method = STRING("POST");
    // The line break inside the data belongs to the body and must be sent and counted unchanged.
    web.AddFormData(STRING("a=1&password=geheim\r\nb=2"));
    STRING request;
    int bodybytes = -1;
    web.BuildRequest(&request, "/post", "h", STRING(""), STRING(""), &bodybytes);
    std::string r = S(request);
    std::string body = "a=1&password=geheim\r\nb=2";
    EXPECT_NE(std::string::npos, r.find("POST /post HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                        "Content-Length: " + std::to_string(body.size()) + "\r\nHost: h\r\n"))
        << r;
    // The last 6 + body.size() characters are the CR LF pair ending the header, the body, and a
    // closing CR LF.
    EXPECT_EQ("\r\n\r\n" + body + "\r\n", r.substr(r.size() - body.size() - 6)) << r;
    // The body has 24 bytes: Content-Length announces these 24, while bodybytes also counts the
    // closing CR LF and gives 26.
    EXPECT_EQ((int)body.size() + 2, bodybytes);
    EXPECT_EQ(std::string::npos, r.find("Authorization")) << "no empty authorization lines";
}

TEST(WebgetRequest, CredentialsFromTheHostTextAreRemembered) {
    STRING host("carol:pa%40ss:w@router.invalid:81");
    // Changes the host text in place: the part up to the last at sign is cut off and returned with
    // %40 decoded, and the port stays with the host.
    STRING creds = WEBGET::TakeCredentials(&host, STRING("default:x"));
    EXPECT_EQ("router.invalid:81", S(host));
    EXPECT_EQ("carol:pa@ss:w", S(creds));
    STRING again("router.invalid:81");
    // Depends on the call before it: the text now has no credentials, and those remembered for
    // this host and port take precedence over the default.
    EXPECT_EQ("carol:pa@ss:w", S(WEBGET::TakeCredentials(&again, STRING("default:x"))));
    STRING other("other.invalid");
    EXPECT_EQ("default:x", S(WEBGET::TakeCredentials(&other, STRING("default:x"))));
    STRING odd("weird=name");
    EXPECT_EQ("", S(WEBGET::TakeCredentials(&odd, STRING("")))) << "no report for a name the table refuses";
}

TEST(WebgetRequest, LogFormsHideCredentials) {
    // Masking goes by position, not by name: everything before the at sign, and each value behind
    // an equal sign, even a harmless one such as page. Names, the path and a bare word like "flag"
    // remain readable.
    EXPECT_EQ("***@fritz.box", S(WEBGET::LogHost("admin:secret@fritz.box")));
    EXPECT_EQ("fritz.box:80", S(WEBGET::LogHost("fritz.box:80")));
    EXPECT_EQ("user=***&password=***&flag", S(WEBGET::LogForm("user=admin&password=secret&flag")));
    EXPECT_EQ("/cgi-bin/x?sid=***&page=***", S(WEBGET::LogPath("/cgi-bin/x?sid=1234&page=calls")));
    EXPECT_EQ("/plain", S(WEBGET::LogPath("/plain")));
}

// ---- reading a response ------------------------------------------------------------------------

TEST(WebgetRead, BodyFramings) {
    // In the rows with StayOpen true only the framing can end the reading. Pieces are cut in the
    // middle of chunks and numbers of bytes to show that the borders of reads do not matter. Chunk
    // size 1A is hex for the 26 letters, and the chunk of 3 holds CR LF and "!", so a line break
    // in the data is no framing.
    struct {
        const char *Name;
        std::vector<std::string> Pieces;
        bool StayOpen;
        std::string Expected;
    } cases[] = {
        {"content-length ends without a close",
         {"Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhel", "lo"}, true,
         "HTTP/1.1 200 OK\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"},
        {"chunked",
         {"Transfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n6\r\n wor", "ld\r\n0\r\n\r\n"}, true,
         "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\r\n\r\nhello world"},
        {"chunked, extensions and a trailer",
         {"transfer-encoding: Chunked\r\n\r\n1A;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n3\r\n\r\n!\r\n"
          "0\r\nX-Trailer: yes\r\n\r\n"},
         true, "HTTP/1.1 200 OK\ntransfer-encoding: Chunked\r\n\r\nabcdefghijklmnopqrstuvwxyz\r\n!"},
        {"until the close", {"Content-Type: text/plain\r\n\r\npart 1\r\n", "part 2"}, false,
         "HTTP/1.1 200 OK\nContent-Type: text/plain\r\n\r\npart 1\r\npart 2"},
        {"shorter than announced", {"Content-Length: 100\r\n\r\n0123456789"}, false,
         "HTTP/1.1 200 OK\nContent-Length: 100\r\n\r\n0123456789"},
        {"no header end", {"Content-Length: 5"}, false, "HTTP/1.1 200 OK\nContent-Length: 5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WEBGET web;
        // Well above the 2000 ms allowed below, so a reading that ends only by time-out fails the
        // test.
        web.Timeout = 3000;
        SCRIPTDEVICE device;
        int delay = 0;
        for (const std::string &p : c.Pieces) {
            device.Add(p, delay);
            // The first piece is there at once; each later one follows after 30 ms, so the reader
            // meets a pause in the middle of the body.
            delay = 30;
        }
        device.StayOpen = c.StayOpen;
        long long ms = 0;
        EXPECT_EQ(c.Expected, Read(web, device, "HTTP/1.1 200 OK", &ms));
        EXPECT_LT(ms, 2000) << "the body's end, not the time-out, ends the reading";
        EXPECT_EQ(1, device.Drops);
    }
}

TEST(WebgetRead, HeadStopsAtTheBlankLine) {
    WEBGET web;
    web.Method = STRING("HEAD");
    web.Timeout = 3000;
    SCRIPTDEVICE device;
    device.Add("Content-Length: 5\r\n\r\nhello");
    device.StayOpen = true;
    long long ms = 0;
    std::string r = Read(web, device, "HTTP/1.1 200 OK", &ms);
    // The text ends with the CR of the blank line: reading stops there, without its LF and without
    // the five bytes the server sends regardless.
    EXPECT_EQ("HTTP/1.1 200 OK\nContent-Length: 5\r\n\r", r);
    EXPECT_LT(ms, 2000);
}

TEST(WebgetRead, SilentServerEndsWithTheTimeout) {
    WEBGET web;
    web.Timeout = 600;
    SCRIPTDEVICE device;
    // Ten of the 100 announced bytes arrive and then nothing more, with the connection still open.
    device.Add("Content-Length: 100\r\n\r\n0123456789");
    device.StayOpen = true;
    long long ms = 0;
    std::string r = Read(web, device, "HTTP/1.1 200 OK", &ms);
    // The error line goes in front and what was received is kept behind it.
    EXPECT_EQ("TCPIO 999 Timeout\r\nHTTP/1.1 200 OK\nContent-Length: 100\r\n\r\n0123456789", r);
    // The lower bound, a little below 600 for clock tolerance, shows that the reader really waited
    // and did not give up at the first empty read.
    EXPECT_GE(ms, 550);
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(999, WEBGET::StatusCode(Str(r)));
}

namespace {
// Records the callbacks of a WEBGET in order and can ask for cancellation. It must outlive the
// WEBGET that holds its address, so the tests declare it first.
struct CALLS {
    std::vector<std::pair<int, int>> List;
    // The default -1 means never cancel.
    int CancelAt = -1;   // the answer to polls after this many progress reports
    int Answer = 0;
    static int Fn(void *user, int code, int value) {
        CALLS *c = (CALLS *)user;
        // Recorded before the decision below, so the poll that cancels is in the list too.
        c->List.push_back({code, value});
        if (code == WEBGET_CB_CANCEL && c->CancelAt >= 0) {
            // Counts the progress reports so far. The cancel point thus depends on the bytes
            // received and not on how often the reader happens to poll.
            int reports = 0;
            for (auto &x : c->List)
                reports += x.first == WEBGET_CB_PROGRESS;
            if (reports >= c->CancelAt)
                return c->Answer;
        }
        return 0;
    }
    int Count(int code) const {
        int n = 0;
        for (auto &x : List)
            n += x.first == code;
        return n;
    }
};
} // namespace

TEST(WebgetRead, ProgressSizeAndCancel) {
    std::string body(4000, 'x');
    {
        CALLS calls;
        WEBGET web(&CALLS::Fn, &calls);
        SCRIPTDEVICE device;
        device.Add("Content-Length: 4000\r\n\r\n" + body);
        std::string r = Read(web, device, "HTTP/1.1 200 OK");
        EXPECT_EQ(body, r.substr(r.size() - 4000));
        ASSERT_GE(calls.List.size(), 1u);
        std::vector<int> sizes;
        for (auto &x : calls.List)
            if (x.first == WEBGET_CB_SIZE)
                sizes.push_back(x.second);
        // One size report with the announced total, neither repeated nor split.
        EXPECT_EQ(std::vector<int>{4000}, sizes);
        // 4000 / 20 = 200 bytes per step, hence 20 reports, the last one at the full size.
        EXPECT_EQ(20, calls.Count(WEBGET_CB_PROGRESS)) << "every twentieth of the total";
        EXPECT_GE(calls.Count(WEBGET_CB_CANCEL), 1);
    }
    {
        CALLS calls;
        WEBGET web(&CALLS::Fn, &calls);
        SCRIPTDEVICE device;
        device.Add("Content-Length: 4000\r\n\r\n" + body);
        Read(web, device, "HTTP/1.1 401 Unauthorized");
        EXPECT_EQ(0, calls.Count(WEBGET_CB_SIZE)) << "no size outside 2xx";
        EXPECT_EQ(0, calls.Count(WEBGET_CB_PROGRESS)) << "no progress for 401";
    }
    {
        CALLS calls;
        WEBGET web(&CALLS::Fn, &calls);
        SCRIPTDEVICE device;
        // An empty header and 3000 bytes without a length: reports fall due at 1024 and 2048, and
        // 3072 is not reached, so there are two.
        device.Add("\r\n" + std::string(3000, 'y'));
        Read(web, device, "HTTP/1.1 200 OK");
        EXPECT_EQ(2, calls.Count(WEBGET_CB_PROGRESS)) << "every 1024 bytes without a total";
    }
    {
        CALLS calls;
        // With 40000 bytes announced a step is 2000 bytes, so the cancellation comes after about
        // 4000 bytes. The pieces are spread over some 500 ms, which leaves plenty still to come at
        // that point.
        calls.CancelAt = 2;
        calls.Answer = 7;
        WEBGET web(&CALLS::Fn, &calls);
        SCRIPTDEVICE device;
        device.Add("Content-Length: 40000\r\n\r\n");
        for (int i = 0; i < 100; i++)
            device.Add(std::string(400, 'z'), 5);
        std::string r = Read(web, device, "HTTP/1.1 200 OK");
        // The callback's answer 7 becomes the code in the line. Unlike after a time-out, the text
        // received so far is not kept.
        EXPECT_EQ("TCPIO 7 Canceled\r\n", r);
        EXPECT_EQ(1, device.Drops);
    }
}

TEST(WebgetRead, HostileFramingStaysBounded) {
    AssertRecorder none;   // outside input never reaches an assertion
    // The row with zero bytes gives its length of 24 explicitly (21 bytes of header and 3 zeros),
    // since a string built from the literal alone would stop at the first zero.
    struct {
        const char *Name;
        std::string Bytes;
    } cases[] = {
        {"huge chunk size", "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\nabc"},
        {"chunk size not a number", "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n"},
        {"negative length", "Content-Length: -5\r\n\r\nabc"},
        {"huge length", "Content-Length: 99999999999999999999\r\n\r\nabc"},
        {"bare CRs", "\r\r\r\r\r\rContent-Length: 1\r\r\r"},
        {"zero bytes", std::string("Content-Length: 3\r\n\r\n\0\0\0", 24)},
        {"chunk shorter than its size", "Transfer-Encoding: chunked\r\n\r\n10\r\nabc\r\n0\r\n\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WEBGET web;
        web.Timeout = 2000;
        SCRIPTDEVICE device;
        // StayOpen is left false, so the connection closes after these bytes and a reader misled
        // by a size still comes to an end.
        device.Add(c.Bytes);
        long long ms = 0;
        std::string r = Read(web, device, "HTTP/1.1 200 OK", &ms);
        // The status line is still in front, so none of these inputs is reported as a time-out or
        // as too large.
        EXPECT_EQ(0u, r.find("HTTP/1.1 200 OK\n"));
        // The 16 bytes are the status line with its line feed. The result may not exceed what was
        // really received, whatever sizes the framing claims.
        EXPECT_LE(r.size(), c.Bytes.size() + 16);
        EXPECT_LT(ms, 1900) << "the close ends the reading";
    }
    EXPECT_EQ(0u, none.Count());
}

// Half a million reads of 128 bytes: the host build runs it; under Wine every
// lock of a read is a round trip to the server process, minutes in all.
#ifndef _WIN32
TEST(WebgetRead, ResponseSizeIsCapped) {
    WEBGET web;
    web.Timeout = 0;   // no time limit: only the cap ends this one
    SCRIPTDEVICE device;
    // The connection stays open and no length is announced, so neither a close nor the framing can
    // end the reading before the cap does.
    device.StayOpen = true;
    device.Add("\r\n");
    std::string block(1 << 20, 'B');
    // Two blocks more than the cap holds, so that data is still waiting when it is reached.
    for (int i = 0; i < WEBGET_MAXRESPONSE / (1 << 20) + 2; i++)
        device.Add(block);
    std::string r = Read(web, device, "HTTP/1.1 200 OK");
    EXPECT_EQ(0u, r.find("TCPIO 999 Response too large\r\nHTTP/1.1 200 OK\n"));
    // The 200 bytes leave room for the error line in front and for the last read, which may pass
    // the cap. The check after it makes sure the reading did not stop early.
    EXPECT_LE(r.size(), (size_t)WEBGET_MAXRESPONSE + 200);
    EXPECT_GT(r.size(), (size_t)WEBGET_MAXRESPONSE);
}
#endif
