// Received CAPI messages on arbitrary bytes: the readers of the ISDN device
// and the device's whole dispatch must never read outside the message, never
// assert, and answer only with well-formed messages.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzhooks.h"
#include "merrow/devices/isdnio.h"
#include "merrow/devices/isdnmsg.h"

namespace {

// A library that takes every message and never delivers one: the device's
// loop waits, the fuzzer feeds the dispatch directly.
CAPIDWORD CAPI_CALLCONV Register(CAPIDWORD, CAPIDWORD, CAPIDWORD, CAPIDWORD, CAPIDWORD *applid) {
    *applid = 1;
    return 0;
}
CAPIDWORD CAPI_CALLCONV Release(CAPIDWORD) { return 0; }
CAPIDWORD CAPI_CALLCONV Put(CAPIDWORD, void *message) {
    const unsigned char *m = (const unsigned char *)message;
    int len = m[0] | (m[1] << 8);
    if (len < 12 || len > ISDNMSG_BUFSIZE)
        abort();
    return 0;
}
CAPIDWORD CAPI_CALLCONV Get(CAPIDWORD, void **) { return 0x1104; }
volatile int gReleased = 0;
CAPIDWORD CAPI_CALLCONV Wait(CAPIDWORD) {
    while (!gReleased)
        OSYS::Sleep(50);
    return 0x1101;
}
CAPIDWORD CAPI_CALLCONV Manufacturer(char *buf) {
    strcpy(buf, "fuzz");
    return 0;
}
CAPIDWORD CAPI_CALLCONV Version(CAPIDWORD *, CAPIDWORD *, CAPIDWORD *, CAPIDWORD *) { return 0; }
CAPIDWORD CAPI_CALLCONV Serial(char *buf) {
    buf[0] = 0;
    return 0;
}
CAPIDWORD CAPI_CALLCONV Profile(void *buf, CAPIDWORD) {
    memset(buf, 0, 64);
    return 0;
}
CAPIDWORD CAPI_CALLCONV Installed() { return 0; }

const CAPIFUNCTIONS Table = {Register, Release, Put, Get, Wait, Manufacturer, Version, Serial, Profile, Installed};

int Ring(void *, const char *line) { return line[5] == 'F' ? 128 : 0; }

// Received data goes nowhere: a receive buffer nobody reads would fill.
void Discard(void *, const unsigned char *, int) {}

ISDNIO *Device(int which) {
    static ISDNIO *devices[2] = {NULL, NULL};
    if (!devices[0]) {
        ISDNIO::SetTransportFunctions("CAPI", &Table);
        devices[0] = new ISDNIO("", "MONITOR", "1 0");
        devices[1] = new ISDNIO("5551", "IMAGE", "1 0");
        devices[0]->SetInfoCallback(&Ring, NULL);
        devices[1]->SetInfoCallback(&Ring, NULL);
        devices[0]->SetDataCallback(&Discard, NULL);
        devices[1]->TrashIncomingData(1);
    }
    return devices[which & 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size < 1 || size > 4096)
        return 0;
    std::vector<unsigned char> m(data + 1, data + size);

    ISDNMSGVIEW v(m.data(), (int)m.size());
    ISDNCONNECTIND ind;
    if (IsdnParseConnectInd(v, &ind)) {
        char a[ISDNMSG_NUMBERROOM + 1], b[ISDNMSG_NUMBERROOM + 1];
        if (IsdnFormatCaller(ind, a, sizeof(a)) > ISDNMSG_NUMBERROOM ||
            IsdnFormatCalled(ind, data[0] & 1, b, sizeof(b)) > ISDNMSG_NUMBERROOM)
            abort();
    }
    ISDNFAXRESULT fax;
    if (IsdnParseFaxResult(v, &fax) && strlen(fax.Csid) > ISDNMSG_CSIDROOM)
        abort();
    ISDNFACILITYCONF conf;
    IsdnParseFacilityConf(v, &conf);
    ISDNFACILITYIND find;
    IsdnParseFacilityInd(v, &find);
    char result[64];
    IsdnInterrogateParamsResult(v, result, (int)sizeof(result));
    if (strlen(result) >= sizeof(result))
        abort();
    IsdnInterrogateNumbersResult(v, result, (int)sizeof(result));
    if (strlen(result) >= sizeof(result))
        abort();
    uint16_t kind = 0;
    const unsigned char *frame = NULL;
    int framelen = 0;
    if (IsdnParseAvmTrace(v, &kind, &frame, &framelen) &&
        (framelen < 0 || frame < m.data() || frame + framelen > m.data() + m.size()))
        abort();

    // The device's dispatch; a DATA_B3_IND's pointer is the library's and
    // is set here to a block of the size the message claims.
    static unsigned char block[65536];
    if (m.size() >= 22 && m[4] == 0x86 && m[5] == 0x82) {
        uintptr_t p = (uintptr_t)block;
        if (sizeof(void *) > 4) {
            if (m.size() < 30)
                m.resize(30);
            m[0] = (unsigned char)(m.size() & 0xFF);
            m[1] = (unsigned char)(m.size() >> 8);
            for (int i = 0; i < 8; i++)
                m[22 + i] = (unsigned char)((uint64_t)p >> (8 * i));
        } else {
            for (int i = 0; i < 4; i++)
                m[12 + i] = (unsigned char)((uint64_t)p >> (8 * i));
        }
    }
    Device(data[0])->HandleMessage(m.data(), (int)m.size());
    return 0;
}
