// One DSS1 layer-3 message (see isdndss1.h).
#include "merrow/devices/isdndss1.h"

#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"

// Takes a private copy of one message so that the getters can read its fields by fixed offset
// later; the length is set after the copy is made, so a failed allocation leaves it at 0 and the
// getters answer 0.
DSS1::DSS1(const unsigned char *packet, int len) : D3Packet(NULL), D3Len(0) {
    LogitPrint("[DSS1]: DSS1 begin d3paket=%p, len=%d\n", (const void *)packet, len);
    ARVASSERT(len>=4);
    if (packet && len > 0) {
        D3Packet = (unsigned char *)malloc((size_t)len);
        if (ARVASSERT(this->D3Packet) && D3Packet) {
            memcpy(D3Packet, packet, (size_t)len);
            D3Len = len;
        }
    }
    LogitPrint("[DSS1]: DSS1 end\n");
}

DSS1::~DSS1() {
    LogitPrint("[DSS1]: ~DSS1 begin\n");
    free(D3Packet);
    D3Packet = NULL;
    D3Len = 0;
    LogitPrint("[DSS1]: ~DSS1 end\n");
}

int DSS1::GetCallReference() const { return D3Len > 2 ? (D3Packet[2] & 0x7F) : 0; }

int DSS1::GetMessageType() const { return D3Len > 3 ? D3Packet[3] : 0; }

int DSS1::GetCause() const {
    // Bytes 08 02 82 9A from offset 4 give 0x9A82.
    if (D3Len > 7 && D3Packet[4] == 0x08 && D3Packet[5] == 0x02)
        return D3Packet[6] | (D3Packet[7] << 8);
    return 0;
}
