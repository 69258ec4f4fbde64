// One DSS1 (ETSI Q.931) layer-3 message, as the D-channel trace of an AVM
// controller delivers it: the device keeps its own copy and reads the call
// reference, the message type and the cause from it.
//
// Layout of the message: protocol discriminator (0x08), call reference
// length (1), call reference (flag bit 0x80 and a 7-bit value), message type,
// then the information elements. A cause element right behind the message
// type (0x08, length 2, location, cause value) gives the cause.
//
// Platform-neutral.
#pragma once

#include <stdint.h>

// Message types the device follows.
#define DSS1_SETUP               0x05
#define DSS1_SETUP_ACKNOWLEDGE   0x0D
#define DSS1_CONNECT             0x07
#define DSS1_CONNECT_ACKNOWLEDGE 0x0F
#define DSS1_DISCONNECT          0x45
#define DSS1_RELEASE             0x4D
#define DSS1_RELEASE_COMPLETE    0x5A

// The cause of non-selected user clearing (location 0x82, value 0x9A).
#define DSS1_CAUSE_NONSELECTED   0x9A82

class DSS1 {
public:
    // Copies len bytes of the message; at least 4 are expected.
    DSS1(const unsigned char *packet, int len);
    ~DSS1();

    // Call reference value (7 bits, the flag removed); 0 for a short message.
    int GetCallReference() const;
    // Message type; 0 for a short message.
    int GetMessageType() const;
    // The cause element right behind the message type as a 16-bit value
    // (location low, cause value high), else 0.
    int GetCause() const;

    unsigned char *D3Packet;   // owned copy
    int D3Len;

private:
    DSS1(const DSS1 &);
    DSS1 &operator=(const DSS1 &);
};
