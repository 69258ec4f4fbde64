// The HTTP client's response reader and its lookups on arbitrary responses:
// the bytes after the status line come from an in-memory device that closes
// when they are used up. The first input byte picks the method and the
// response's status line. Nothing may read outside the response, grow beyond
// it (chunked decoding only shrinks), or assert; the header lookups, the
// challenge reader, the login values and the decoding (gzip included) run on
// the result.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzhooks.h"
#include "merrow/devices/ios.h"
#include "merrow/devices/webget.h"

namespace {

class BYTEDEVICE : public BASEIO {
public:
    const uint8_t *Data;
    size_t Size;
    size_t Pos = 0;
    bool Dropped = false;

    BYTEDEVICE(const uint8_t *data, size_t size)
        : BASEIO("", "DATA", "0", BASEIO_DEVICE_IS_POLLED), Data(data), Size(size) {}
    ~BYTEDEVICE() override { KillDaemon(1); }

    int DevRead(unsigned char *buffer, int *length, int) override {
        size_t left = Size - Pos;
        size_t n = left < (size_t)*length ? left : (size_t)*length;
        // Short pieces: framing must not depend on how bytes arrive.
        if (n > 37)
            n = 37;
        memcpy(buffer, Data + Pos, n);
        Pos += n;
        *length = (int)n;
        return n > 0 ? 1 : 0;
    }
    int DevWrite(const void *, int) override { return 1; }
    int DevGetNumAvail() override { return (int)(Size - Pos); }
    int DevIsConnected() override { return !Dropped && Pos < Size; }
    int IsUpAndRunning() override { return 1; }
    int MakeCall(const char *) override { return 1; }
    int AcceptCall() override { return 0; }
    int DropCall() override {
        Dropped = true;
        return 1;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    static bool tempset = false;
    if (!tempset) {
        // Gzip bodies are decoded through temporary files in the work folder.
        setenv("TEMP", ".", 1);
        tempset = true;
    }
    if (size < 1 || size > 1 << 16)
        return 0;
    static const char *const status[] = {"HTTP/1.1 200 OK", "HTTP/1.1 401 Unauthorized", "HTTP/1.0 204",
                                         "WEBGET 999 Read Timeout"};
    uint8_t pick = data[0];
    WEBGET web;
    web.Timeout = 5000;
    web.ConvertHtmlOnly = (pick >> 3) & 1;
    if (pick & 4)
        web.Method = STRING("HEAD");
    STRING result(status[pick & 3]);
    result.Append("\n");
    int before = result.StrLen;
    BYTEDEVICE device(data + 1, size - 1);
    web.ReadData(&device, &result);
    if (!device.Dropped)
        abort();
    if (result.StrLen > before + (int)size + 32)
        abort();

    STRING value;
    for (const char *name : {"Content-Length", "WWW-Authenticate", "Content-Type", "X"})
        for (int index = 0; index < 3; index++)
            WEBGET::GetHdrKey(&value, &result, name, index);
    STRING challenge;
    WEBGET::GetHdrKey(&challenge, &result, "WWW-Authenticate", 0);
    for (const char *name : {"realm", "nonce", "qop", "opaque"})
        GetAuthParam(&value, challenge.Buffer, name);
    STRING creds("user:pa:ss"), uri("/path"), authorization;
    web.MakeAuthorization(&authorization, &challenge, &creds, &uri);
    STRING body;
    WEBGET::GetBody(&body, &result);
    if (body.StrLen > result.StrLen)
        abort();
    (void)WEBGET::StatusCode(result);
    web.Beautify(&result);
    if (result.StrLen > before + (int)size + 32 && result.StrLen > WEBGET_MAXGZIPBODY + 1024 + (int)size)
        abort();
    return 0;
}
