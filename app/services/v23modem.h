// Fixed-line SMS in software: the 1200 bit/s V.23 forward-channel modem
// (mark 1300 Hz, space 2100 Hz, 8000 samples per second, integer arithmetic
// on 16-bit samples), the SMS-SUBMIT builder of one message in GSM 7-bit
// parts, and the link-layer dialogue with the centre as a state machine that
// the SMS engine drives with the packets it hears.
//
// What the centre sends is outside input: the receiver never keeps a packet
// longer than its length byte allows, and the dialogue answers whatever
// bytes come with one of its few actions.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/strings.h"

// ---- the sine table ---------------------------------------------------------------------

#define V23_SINESIZE 8192
// sin(k * 2pi / 8192) * 16384, cut toward zero; filled on first use.
extern short SineTable[V23_SINESIZE];
// Fills SineTable once (every later call returns at once).
void FillSineTable();

// ---- link-layer messages --------------------------------------------------------------------

#define DLL_SMS_DATA  0x91
#define DLL_SMS_ERROR 0x92
#define DLL_SMS_EST   0x93
#define DLL_SMS_REL   0x94
#define DLL_SMS_ACK   0x95

// ---- the modem --------------------------------------------------------------------------------

#define ANALOG_V23 23

#define V23_SAMPLES_PER_BIT 6
#define V23_HISTORY         256
#define V23_BLOCK           128
#define V23_LEADIN          102
#define V23_LEADOUT         16
// Receiver: marks before a packet's first start bit counts.
#define V23_RX_MINMARKS     57
// Receiver state of a broken packet: only a long run of spaces ends it.
#define V23_RX_ERROR        7
// The largest packet the link layer allows: type, length 255, contents, checksum.
#define V23_MAXPACKET       258

class V23MODEM {
public:
    // The modem kind must be ANALOG_V23.
    explicit V23MODEM(int spec = ANALOG_V23);
    ~V23MODEM();

    // ---- transmitter
    // Appends bytes to what the next Modulate sends.
    void AddModData(const void *bytes, int count);
    // The 16-bit samples of the bytes added, framed as one packet: 102 marks,
    // each byte as start bit, eight data bits from the lowest and stop bit,
    // 16 marks, then marks to the end of the last 128-sample block. The
    // transmitter is then reset; its phase and bit clock run on. Nothing
    // added: no samples.
    STRING Modulate();

    // ---- receiver
    // Feeds 16-bit samples; returns the number of complete packets waiting.
    int Demodulate(const short *samples, int count);
    // Removes and returns the oldest complete packet (empty when none).
    STRING TakePacket();
    int PacketsWaiting() const { return PacketCount; }
    // State 0, counters and byte 0, the packet being received dropped.
    void ResetReceiver();
    // 1 while the receiver sits in its error state.
    int InErrorState() const { return RxState == V23_RX_ERROR; }
    int ReceiverState() const { return RxState; }
    // For measurement only (benchmarks/v23_bench): 1 makes the receiver find
    // a start bit's timing by quarter steps alone and give up after 106
    // marks of lead-in, as it did before it learned better. Default 0.
    void SetPlainClock(int on) { PlainClock = on; }
    // For measurement only: every bit the receiver's clock samples (1 mark).
    void SetBitTap(void (*tap)(void *user, int bit), void *user) {
        pBitTap = tap;
        pBitTapUser = user;
    }

private:
    // transmitter
    unsigned int TxPhase;
    int TxClock;
    int TxBit;   // 1 mark, 0 space
    int TxState, TxCounter, TxBitNumber;
    STRING ModData;
    int ModAt;   // bytes of ModData already sent
    int NextTxBit();

    // receiver
    short History[V23_HISTORY];
    int Fill;
    int RefMarkCos[V23_SAMPLES_PER_BIT], RefMarkSin[V23_SAMPLES_PER_BIT];
    int RefSpaceCos[V23_SAMPLES_PER_BIT], RefSpaceSin[V23_SAMPLES_PER_BIT];
    int LastDecision;
    int RxClock;
    int RxState, RxCounter, ZeroCounter, RxByte, RxBitNumber;
    unsigned char RxBuffer[V23_MAXPACKET];
    int RxLength;
    int PlainClock;
    void (*pBitTap)(void *user, int bit);
    void *pBitTapUser;
    enum { kQueue = 32 };
    STRING Received[kQueue];
    int PacketFirst, PacketCount;
    void RxBitIn(int bit);
    void PacketDone();

    V23MODEM(const V23MODEM &);
    V23MODEM &operator=(const V23MODEM &);
};

// ---- the SMS-SUBMIT builder ---------------------------------------------------------------------

#define V23_PARTCHARS       160
#define V23_MULTIPARTCHARS  153

class V23MESSAGE {
public:
    // A message in the GSM 7-bit default alphabet (one character a byte,
    // escape pairs two) to the destination's digits.
    V23MESSAGE(const char *destination, const char *text, int length);
    // 0 for an empty text, else the number of parts.
    int GetPartCount() const { return Parts; }
    // The DLL_SMS_DATA message of the part (0-based); every packet built
    // takes the next message reference. Empty for a part that does not exist.
    STRING BuildPacket(int part);
    // Characters of the part and where it begins in the text.
    int PartLength(int part) const;
    int PartStart(int part) const;
    int IsMultipart() const { return Multipart; }
    int ConcatReference() const { return ConcatRef; }

    // The most parts a message can have: a text of the engine's largest
    // size, every character an escape pair.
    enum { kMaxParts = 40 };

private:
    STRING Text;
    STRING Destination;
    int MessageRef;
    int ConcatRef;
    int Multipart;
    int Parts;
    int Start[kMaxParts + 1];
};

// ---- the link-layer dialogue ----------------------------------------------------------------------

// The dialogue of one part's call, driven by the packets heard: what to send
// next. The engine does the sending, the reading and the time limits.
class V23LINK {
public:
    enum WAITSTATE { WAIT_EST, WAIT_ACK, WAIT_DONE };
    enum ACTION {
        ACT_NONE,        // nothing to send
        ACT_SEND_DATA,   // send packet Packet
        ACT_SEND_ERROR,  // send DLL_SMS_ERROR (cause 1)
        ACT_SEND_REL,    // all sent (or aborted): send DLL_SMS_REL, then hang up
        ACT_GIVE_UP      // the centre refused one packet too often: the part fails, drop the call
    };
    // The resends of one packet the centre may ask for.
    enum { kMaxResends = 10 };

    explicit V23LINK(int packetcount);
    // One packet heard. abort: the user stopped sending.
    ACTION OnPacket(const unsigned char *bytes, int length, int abort);
    WAITSTATE Wait;
    int Packet;      // index of the packet being sent
    int Resends;     // resends of that packet so far
    int LastCause;   // cause of the last DLL_SMS_ERROR heard, -1 for none
    int PacketCount;
    // Logs as the engine does; off in the fuzzer.
    int Quiet;
};

// The link-layer messages the system sends.
STRING V23ErrorPacket();
STRING V23RelPacket();
