// The V.23 modem, the SMS-SUBMIT builder and the link-layer dialogue of
// fixed-line SMS.
#include "app/services/v23modem.h"

#include <math.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

// Turns bytes into two-tone audio samples and back, packs text into the messages carried that way,
// and picks the next step of the dialogue. Outbound, V23MESSAGE::BuildPacket yields a framed
// message, AddModData collects it and Modulate draws its samples from SineTable, which the
// V23MODEM constructor fills. Inbound, Demodulate compares tone energies, a running clock picks
// the bits, RxBitIn assembles bytes and PacketDone queues the packet for TakePacket. V23LINK
// touches no audio: its caller hands it a packet and carries out the returned action. The two
// directions of a V23MODEM keep separate state.
short SineTable[V23_SINESIZE];

namespace {

const double kTwoPi = 6.2831853;
const int kRate = 8000;
const int kBaud = 1200;
const int kMark = 1300;
const int kSpace = 2100;
// Steps are per sample, in units where 65536 is one whole bit or one whole tone cycle. 1200 *
// 65536 / 8000 is 9830.4, cut to 9830, so a bit lasts about 6.67 samples.
const int kClockStep = kBaud * 65536 / kRate;        // 9830
const int kMarkStep = kMark * 65536 / kRate;         // 10649
const int kSpaceStep = kSpace * 65536 / kRate;       // 17203
const int kQuarterStep = kClockStep / 4;             // 2457
const int kHalfClock = 32768;

struct SINEFILL {
    SINEFILL() {
        for (int k = 0; k < V23_SINESIZE; k++)
            SineTable[k] = (short)(int)(sin(k * kTwoPi / V23_SINESIZE) * 16384.0);
    }
};

int Reference(double (*f)(double), int freq, int k) { return (int)(f(kTwoPi * freq * k / kRate) * 16384.0); }

// Chosen so that the whole message, checksum included, sums to 0 modulo 256. For the release
// message 0x94 0x00 the result is 0x6C; for 0x93 0x00 it is 0x6D, the value OnPacket expects.
int ChecksumOf(const unsigned char *bytes, int n) {
    unsigned sum = 0;
    for (int i = 0; i < n; i++)
        sum += bytes[i];
    return (int)((0x100 - (sum & 0xFF)) & 0xFF);
}

// The length travels in one byte, so n must not exceed 255; BuildPacket checks this before
// calling.
STRING Message(int type, const unsigned char *contents, int n) {
    STRING out;
    out.Make(0);
    out.AppendChar((char)type);
    out.AppendChar((char)n);
    if (n > 0)
        out.AppendBytes(contents, n);
    out.AppendChar((char)ChecksumOf((const unsigned char *)out.Buffer, out.StrLen));
    return out;
}

} // namespace

void FillSineTable() { static SINEFILL once; }

STRING V23ErrorPacket() {
    const unsigned char cause = 0x01;
    return Message(DLL_SMS_ERROR, &cause, 1);
}

STRING V23RelPacket() { return Message(DLL_SMS_REL, NULL, 0); }

// ---- the modem ------------------------------------------------------------------------------

V23MODEM::V23MODEM(int spec)
    : TxPhase(0), TxClock(0), TxBit(1), TxState(0), TxCounter(0), TxBitNumber(0), ModAt(0), Fill(V23_SAMPLES_PER_BIT),
      LastDecision(0), RxClock(0), RxState(0), RxCounter(0), ZeroCounter(0), RxByte(0), RxBitNumber(0), RxLength(0),
      PlainClock(0), pBitTap(NULL), pBitTapUser(NULL), PacketFirst(0), PacketCount(0) {
    ARVASSERT(spec==ANALOG_V23);
    FillSineTable();
    ModData.Make(0);
    // Fill starts at one window length, so the first decisions look back on these zeros instead of
    // before the array.
    memset(History, 0, sizeof(History));
    for (int k = 0; k < V23_SAMPLES_PER_BIT; k++) {
        RefMarkCos[k] = Reference(cos, kMark, k);
        RefMarkSin[k] = Reference(sin, kMark, k);
        RefSpaceCos[k] = Reference(cos, kSpace, k);
        RefSpaceSin[k] = Reference(sin, kSpace, k);
    }
}

V23MODEM::~V23MODEM() {}

void V23MODEM::AddModData(const void *bytes, int count) {
    if (bytes && count > 0)
        ModData.AppendBytes(bytes, count);
}

// Gives the next line bit: state 0 is the lead-in, 4 the start bit, 2 the data bits, 3 the stop
// bit, 5 the lead-out and 6 the end. State 2 reads ModData without a bounds check, so there must
// be at least one byte; Modulate sees to that.
int V23MODEM::NextTxBit() {
    switch (TxState) {
    case 0:
        if (++TxCounter >= V23_LEADIN)
            TxState = 4;
        return 1;
    case 4:
        TxState = 2;
        TxBitNumber = 0;
        return 0;
    case 2: {
        int bit = ((unsigned char)ModData.Buffer[ModAt] >> TxBitNumber) & 1;
        if (++TxBitNumber == 8) {
            ModAt++;
            TxState = 3;
        }
        return bit;
    }
    case 3:
        // ModAt already points past the byte just sent, so this asks whether another one follows.
        if (ModAt < ModData.StrLen) {
            TxState = 4;
        } else {
            TxCounter = 0;
            TxState = 5;
        }
        return 1;
    case 5:
        if (++TxCounter >= V23_LEADOUT)
            TxState = 6;
        return 1;
    default:
        return 1;
    }
}

STRING V23MODEM::Modulate() {
    STRING out;
    out.Make(0);
    if (ModData.StrLen > 0) {
        short block[V23_BLOCK];
        while (TxState != 6) {
            for (int i = 0; i < V23_BLOCK; i++) {
                // The remainder stays in TxClock after a carry, so bits take 6 or 7 samples and
                // the average rate holds.
                TxClock += kClockStep;
                if (TxClock >= 65536) {
                    TxClock -= 65536;
                    TxBit = NextTxBit();
                }
                // The 65536 phase steps of a cycle map onto the 8192 table entries, hence the
                // division by 8.
                block[i] = SineTable[((TxPhase & 0xFFFF) / 8) % V23_SINESIZE];
                // The phase carries on when the tone changes, so the wave has no jump at a bit
                // boundary.
                TxPhase = (TxPhase + (TxBit ? kMarkStep : kSpaceStep)) & 0xFFFF;
            }
            // Little-endian 16-bit samples, as the sound objects take them.
            unsigned char bytes[2 * V23_BLOCK];
            for (int i = 0; i < V23_BLOCK; i++) {
                bytes[2 * i] = (unsigned char)(block[i] & 0xFF);
                bytes[2 * i + 1] = (unsigned char)((unsigned short)block[i] >> 8);
            }
            out.AppendBytes(bytes, (int)sizeof(bytes));
        }
    }
    TxState = 0;
    TxCounter = 0;
    TxBitNumber = 0;
    ModData.Make(0);
    ModAt = 0;
    return out;
}

// Queued packets, the sample history and the bit clock are left as they are.
void V23MODEM::ResetReceiver() {
    RxState = 0;
    RxCounter = 0;
    ZeroCounter = 0;
    RxByte = 0;
    RxBitNumber = 0;
    RxLength = 0;
}

void V23MODEM::PacketDone() {
    // Received is a ring: PacketFirst is the oldest entry and new ones go PacketCount places after
    // it. The copy has to come before ResetReceiver, which clears RxLength.
    if (PacketCount < kQueue) {
        STRING &slot = Received[(PacketFirst + PacketCount) % kQueue];
        slot.Make(RxLength, RxBuffer);
        PacketCount++;
    } else {
        // Nobody takes the packets: the newest is dropped, the queue stays bounded.
        LogitPrint("[SMS]: receive queue full, packet dropped\n");
    }
    ResetReceiver();
}

// Advances the receiver by one sampled bit. State 0 counts lead-in marks, 1 waits for a start bit,
// 2 collects data bits from the lowest, 3 checks the stop bit, 4 looks for the next start bit and
// 5 waits for enough marks to end the packet.
void V23MODEM::RxBitIn(int b) {
    switch (RxState) {
    case 0:
        if (b) {
            if (++RxCounter >= V23_RX_MINMARKS)
                RxState = 1;
        } else {
            // The marks must be consecutive; one space starts the count again.
            RxCounter = 0;
        }
        break;
    case 1:
        // A long run of marks (a long seizure, digital silence) keeps the
        // receiver waiting for the start bit.
        if (b) {
            if (++RxCounter > 106 && PlainClock)
                RxState = V23_RX_ERROR;
        } else {
            RxByte = 0;
            RxBitNumber = 0;
            RxState = 2;
        }
        break;
    case 2:
        if (b)
            RxByte |= 1 << RxBitNumber;
        if (++RxBitNumber == 8)
            RxState = 3;
        break;
    case 3:
        if (b) {
            // A packet never grows beyond what its length byte allows.
            int limit = RxLength >= 2 ? RxBuffer[1] + 3 : V23_MAXPACKET;
            // The limit is type, length, contents and checksum: a length byte of 0 allows 3 bytes.
            // One byte beyond it discards the whole packet, not just the excess.
            if (RxLength >= limit || RxLength >= V23_MAXPACKET) {
                ResetReceiver();
                break;
            }
            RxBuffer[RxLength++] = (unsigned char)RxByte;
            RxState = 4;
        } else if (RxByte == 0) {
            // Nine spaces in a row after a start bit end the packet as well. If no byte was stored
            // yet, an empty packet is queued, which SendV23 ignores.
            PacketDone();
        } else {
            RxState = V23_RX_ERROR;
        }
        break;
    case 4:
        if (b) {
            RxCounter = 0;
            RxState = 5;
        } else {
            RxByte = 0;
            RxBitNumber = 0;
            RxState = 2;
        }
        break;
    case 5:
        if (b) {
            // The packet is complete after the last stop bit and five more marks: one seen in
            // state 4, four here.
            if (++RxCounter >= 4)
                PacketDone();
        } else {
            // Already past the threshold of 4, so the next mark completes the packet.
            RxCounter = 7;
        }
        break;
    case V23_RX_ERROR:
        if (b) {
            ZeroCounter = 0;
        } else if (++ZeroCounter > 128) {
            ResetReceiver();
        }
        break;
    default:
        ResetReceiver();
        break;
    }
}

// For every sample, correlates the latest six with both tones and takes the stronger one. Sine and
// cosine sums are squared and added, so the result does not hang on the phase of the incoming
// tone.
int V23MODEM::Demodulate(const short *samples, int count) {
    const int N = V23_SAMPLES_PER_BIT;
    for (int i = 0; samples && i < count; i++) {
        History[Fill++] = (short)(samples[i] >> 1);
        // Moves the newest six samples to the front, so the window is always one contiguous run.
        if (Fill == V23_HISTORY) {
            memmove(History, History + V23_HISTORY - N, sizeof(short) * N);
            Fill = N;
        }
        const short *h = History + Fill - N;
        long long mc = 0, ms = 0, sc = 0, ss = 0;
        for (int k = 0; k < N; k++) {
            mc += (int)h[k] * RefMarkCos[k] / 16384;
            ms += (int)h[k] * RefMarkSin[k] / 16384;
            sc += (int)h[k] * RefSpaceCos[k] / 16384;
            ss += (int)h[k] * RefSpaceSin[k] / 16384;
        }
        long long e = sc * sc + ss * ss - mc * mc - ms * ms;
        // A decision of 1 means space, the reverse of a line bit; hence the 1 - LastDecision
        // below.
        int decision = e > 0 ? 1 : 0;
        // A bit is sampled when RxClock passes 65536, so tone changes should fall near the half.
        // Starting at 32768, the fourth step reaches 72088 and samples the bit. Other edges only
        // nudge the clock by 2457 towards the half, so one noisy edge cannot throw it far off.
        if (decision != LastDecision) {
            if (decision == 1 && (RxState == 0 || RxState == 1) && !PlainClock) {
                // The first mark-to-space edge before a start bit puts the
                // clock half a bit away: the bit is sampled in its middle.
                RxClock = kHalfClock;
            } else if (RxClock < kHalfClock) {
                RxClock += kQuarterStep;
            } else {
                RxClock -= kQuarterStep;
            }
            LastDecision = decision;
        }
        RxClock += kClockStep;
        if (RxClock >= 65536) {
            RxClock -= 65536;
            if (pBitTap)
                pBitTap(pBitTapUser, 1 - LastDecision);
            RxBitIn(1 - LastDecision);
        }
    }
    return PacketCount;
}

STRING V23MODEM::TakePacket() {
    STRING out;
    out.Make(0);
    if (PacketCount > 0) {
        out = Received[PacketFirst];
        Received[PacketFirst].Free();
        PacketFirst = (PacketFirst + 1) % kQueue;
        PacketCount--;
    }
    return out;
}

// ---- the SMS-SUBMIT builder ------------------------------------------------------------------

V23MESSAGE::V23MESSAGE(const char *destination, const char *text, int length)
    : MessageRef(0), ConcatRef(-1), Multipart(0), Parts(0) {
    Text.Make(length > 0 ? length : 0, length > 0 ? text : NULL);
    Destination.Make(0);
    Destination.Append(destination ? destination : "");
    memset(Start, 0, sizeof(Start));
    int n = Text.StrLen;
    if (n <= 0)
        return;
    // The header of a multipart message takes the room of 7 characters, so 161 characters become
    // parts of 153 and 8.
    Multipart = n > V23_PARTCHARS;
    int per = Multipart ? V23_MULTIPARTCHARS : V23_PARTCHARS;
    // Parts end between characters, never inside an escape pair: a part
    // that would end on ESC ends one character early.
    int at = 0;
    while (at < n && Parts < kMaxParts) {
        Start[Parts++] = at;
        int end = at;
        while (end < n) {
            // An escape pair counts as one unit of two. With ESC at offset 152 of a 153-character
            // part, the part ends at 152 and the pair opens the next one. A lone ESC at the end of
            // the text counts as one.
            int unit = (Text.Buffer[end] == 0x1B && end + 1 < n) ? 2 : 1;
            if (end - at + unit > per)
                break;
            end += unit;
        }
        at = end;
    }
    // The end of the last part is stored too, because PartLength subtracts neighbouring starts.
    Start[Parts] = at;
    if (at < n)
        Parts = kMaxParts + 1;   // more than a message can carry: refused by the caller
    // One reference is shared by the parts of a message, which lets the recipient's phone join
    // them.
    if (Multipart)
        ConcatRef = (int)(GetUniqueId() & 0xFF);
}

int V23MESSAGE::PartStart(int part) const { return part >= 0 && part < Parts && part < kMaxParts ? Start[part] : 0; }

int V23MESSAGE::PartLength(int part) const {
    if (part < 0 || part >= Parts || part >= kMaxParts)
        return 0;
    return Start[part + 1] - Start[part];
}

STRING V23MESSAGE::BuildPacket(int part) {
    STRING empty;
    empty.Make(0);
    int msglen = PartLength(part);
    if (msglen <= 0) {
        ARVASSERT(msglen>0);
        return empty;
    }
    const unsigned char *chars = (const unsigned char *)Text.Buffer + Start[part];
    STRING c;
    c.Make(0);
    c.AppendChar(Multipart ? 0x41 : 0x01);
    c.AppendChar((char)(MessageRef & 0xFF));
    MessageRef++;
    int digits = Destination.StrLen > 0 ? Destination.StrLen : 0;
    // This counts digits, not the bytes they are packed into.
    c.AppendChar((char)digits);
    c.AppendChar((char)0x81);
    // Two digits share a byte, the first in the low half, and an odd count is filled with 0xF:
    // "123" becomes 0x21 0xF3.
    for (int i = 0; i < digits; i += 2) {
        int lo = (Destination.Buffer[i] - '0') & 0x0F;
        int hi = i + 1 < digits ? (Destination.Buffer[i + 1] - '0') & 0x0F : 0x0F;
        c.AppendChar((char)(lo | (hi << 4)));
    }
    c.AppendChar(0x00);
    c.AppendChar((char)0xF1);
    // The length is in 7-bit characters, with the header counted as 7: a full part gives 153 + 7 =
    // 160.
    c.AppendChar((char)(msglen + (Multipart ? 7 : 0)));
    int from = 0;
    if (Multipart) {
        const unsigned char udh[6] = {0x05, 0x00, 0x03, (unsigned char)ConcatRef, (unsigned char)Parts,
                                      (unsigned char)(part + 1)};
        c.AppendBytes(udh, 6);
        // The fill bit puts the first character on the next octet's upper seven bits.
        c.AppendChar((char)((chars[0] & 0x7F) << 1));
        // Header, fill bit and first character fill exactly 7 octets, so the remaining characters
        // start on an octet boundary.
        from = 1;
    }
    // Groups of up to eight characters, the first in the lowest bits.
    for (int g = from; g < msglen; g += 8) {
        int count = msglen - g < 8 ? msglen - g : 8;
        unsigned long long bits = 0;
        // Characters 0x41 and 0x42 combine to 0x2141 and go out as 0x41 0x21; their 14 bits round
        // up to 2 bytes.
        for (int k = 0; k < count; k++)
            bits |= (unsigned long long)(chars[g + k] & 0x7F) << (7 * k);
        int bytes = (7 * count + 7) / 8;
        for (int k = 0; k < bytes; k++)
            c.AppendChar((char)((bits >> (8 * k)) & 0xFF));
    }
    if (c.StrLen > 255) {
        // Cannot happen with 153 characters and a 63-digit number; never sent cut.
        ARVASSERT(c.StrLen<=255);
        return empty;
    }
    return Message(DLL_SMS_DATA, (const unsigned char *)c.Buffer, c.StrLen);
}

// ---- the link-layer dialogue ------------------------------------------------------------------

V23LINK::V23LINK(int packetcount)
    : Wait(WAIT_EST), Packet(0), Resends(0), LastCause(-1), PacketCount(packetcount), Quiet(0) {}

// Changes Wait, Packet and Resends before returning, so for ACT_SEND_DATA the caller sends the
// packet that Packet now names.
V23LINK::ACTION V23LINK::OnPacket(const unsigned char *bytes, int length, int abort) {
    if (!bytes || length <= 0)
        return ACT_NONE;
    switch (Wait) {
    case WAIT_EST:
        if (length >= 3 && bytes[0] == DLL_SMS_EST && bytes[1] == 0x00 && bytes[2] == 0x6D) {
            if (PacketCount <= 0) {
                Wait = WAIT_DONE;
                return ACT_SEND_REL;
            }
            Wait = WAIT_ACK;
            Resends = 0;
            return ACT_SEND_DATA;
        }
        // Wait is unchanged, so a proper DLL_SMS_EST can still follow while SendV23's time limit
        // runs on.
        return ACT_SEND_ERROR;
    case WAIT_ACK:
        if (bytes[0] == DLL_SMS_ACK) {
            // Counts the acknowledged packet even when aborting. SendV23 compares Packet with the
            // packet count afterwards to tell a complete message from a cut one.
            Packet++;
            Resends = 0;
            if (Packet < PacketCount && !abort)
                return ACT_SEND_DATA;
            Wait = WAIT_DONE;
            if (!Quiet)
                LogitPrint("[SMS]: Job finished, time to hangup\n");
            return ACT_SEND_REL;
        }
        if (bytes[0] == DLL_SMS_ERROR) {
            LastCause = length >= 3 ? bytes[2] : -1;
            if (!Quiet) {
                if (length >= 3)
                    LogitPrint("[SMS]: DLL_SMS_ERROR received, cause is 0x%02x\n", bytes[2]);
                else
                    LogitPrint("[SMS]: DLL_SMS_ERROR received\n");
            }
        }
        // Packet is not advanced here, so SendV23 reports the part as failed.
        if (abort) {
            Wait = WAIT_DONE;
            if (!Quiet)
                LogitPrint("[SMS]: Job finished, time to hangup\n");
            return ACT_SEND_REL;
        }
        // Whatever is not an acknowledgement counts as a refusal, not just DLL_SMS_ERROR. Ten
        // refusals each bring a resend; the eleventh gives up without a release message.
        if (Resends >= kMaxResends) {
            if (!Quiet)
                LogitPrint("[SMS]: Packet %d refused %d times, giving up\n", Packet, Resends + 1);
            Wait = WAIT_DONE;
            return ACT_GIVE_UP;
        }
        Resends++;
        if (!Quiet)
            LogitPrint("[SMS]: Resend same packet again\n");
        return ACT_SEND_DATA;
    default:
        return ACT_NONE;
    }
}
