// The SMS engine's gateways over a data call: TAP and UCP (operation 01).
// What a gateway sends is outside input: it is read into buffers of a known
// size, a line that does not fit ends the read as a failure, and each wait
// for an answer ends after SMSTIMINGS::AnswerTotalMs however many lines come.
#include "app/services/sms.h"

#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/devices/ios.h"

namespace {

const char STX = 0x02, ETX = 0x03, CR = 0x0D;

// The largest line or reply read from a gateway.
const int kReplySize = 1024;

// True when the bytes hold the pattern.
bool Holds(const char *bytes, int length, const char *pattern, int plength) {
    for (int i = 0; i + plength <= length; i++)
        if (memcmp(bytes + i, pattern, (size_t)plength) == 0)
            return true;
    return false;
}

// The text of a part as a gateway takes it: at most 160 bytes, converted.
STRING GatewayText(const char *text, int mode) {
    // A null text counts as empty. The conversion replaces byte for byte, so n stays the length.
    int n = (int)strnlen(text ? text : "", SMS_PARTSIZE);
    char buffer[SMS_PARTSIZE + 1];
    memcpy(buffer, text ? text : "", (size_t)n);
    buffer[n] = 0;
    SMS::ToTapCharset(buffer, n, mode);
    STRING out;
    out.Make(n, buffer);
    return out;
}

// The deadline of an answer that may take ms at most.
double DeadlineIn(int ms) { return OSYS::GetPerformanceSeconds() + ms / 1000.0; }

// The index of the first part of the provider in the copy; -1 when none is left.
int FirstOf(SMSQUEUEARRAY &copy, int provider) {
    // The scan starts at 0 on each call, as an index is good only until the next deletion.
    for (int i = 0; i < copy.GetItemCount(); i++)
        if (copy.GetItem(i)->idx == provider)
            return i;
    return -1;
}

} // namespace

// The switch looks at the byte as it came in, never at its replacement. A text must pass through
// here only once: "[Ä]" becomes 28 5B 29 in hex, and a second pass would take that 5B for '[' and
// turn the Ä into '('.
void SMS::ToTapCharset(char *buffer, int length, int mode) {
    for (int i = 0; buffer && i < length; i++) {
        unsigned char c = (unsigned char)buffer[i];
        unsigned char out = c;
        switch (c) {
        // CR ends a field of the TAP block, so one inside the text becomes a blank. '|' and '~'
        // give way because 7C and 7E are the codes for ö and, in mode 1, ß.
        case 0x0D: case '^': case '|': case '~': out = ' '; break;
        case '[': case '{': out = '('; break;
        case '\\': out = '/'; break;
        case ']': case '}': out = ')'; break;
        case '_': out = '-'; break;
        case 0xC4: out = 0x5B; break;
        case 0xD6: out = 0x5C; break;
        case 0xDC: out = 0x5D; break;
        case 0xE4: out = 0x7B; break;
        case 0xF6: out = 0x7C; break;
        case 0xFC: out = 0x7D; break;
        case 0xDF: out = mode == 0 ? 0x1E : 0x7E; break;
        case 0xE0: out = mode == 0 ? 0x7F : c; break;
        case 0xE8: out = mode == 0 ? 0x04 : c; break;
        case 0xE9: out = mode == 0 ? 0x05 : c; break;
        // In mode 1 these four undo the mode 0 codes: 04, 05 and 7F go back to è, é and à, and 1E
        // becomes 7E, the ß of mode 1.
        case 0x04: out = mode == 0 ? c : 0xE8; break;
        case 0x05: out = mode == 0 ? c : 0xE9; break;
        case 0x1E: out = mode == 0 ? c : '~'; break;
        case 0x7F: out = mode == 0 ? c : 0xE0; break;
        default: break;
        }
        buffer[i] = (char)out;
    }
}

STRING SMS::MakeTapBlock(const char *destination, const char *text) {
    STRING block;
    block.Make(0);
    block.AppendChar(STX);
    block.Append(destination ? destination : "");
    block.AppendChar(CR);
    block.AppendString(GatewayText(text, 0));
    block.AppendChar(CR);
    block.AppendChar(ETX);
    // The sum runs from STX through ETX, so it must be taken before the checksum characters are
    // appended. Destination "1" and text "K" give 02+31+0D+4B+0D+03 = 9B hex, written as "09;".
    unsigned sum = 0;
    for (int i = 0; i < block.StrLen; i++)
        sum += (unsigned char)block.Buffer[i];
    sum &= 0xFFF;
    // Each nibble plus '0', the highest first (10 to 15 as ':' to '?').
    block.AppendChar((char)(0x30 + ((sum >> 8) & 0xF)));
    block.AppendChar((char)(0x30 + ((sum >> 4) & 0xF)));
    block.AppendChar((char)(0x30 + (sum & 0xF)));
    block.AppendChar(CR);
    return block;
}

STRING SMS::MakeUcpFrame(const char *destination, const char *sender, const char *text) {
    STRING converted = GatewayText(text, 1);
    STRING body;
    body.Printf("O/01/%s/%s//3/", destination ? destination : "", sender ? sender : "");
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < converted.StrLen; i++) {
        unsigned char c = (unsigned char)converted.Buffer[i];
        body.AppendChar(hex[c >> 4]);
        body.AppendChar(hex[c & 0xF]);
    }
    body.AppendChar('/');
    // The length counts the transaction reference through the checksum.
    STRING frame;
    // Eleven is the nine characters of "03/00000/" plus the two checksum digits; STX and ETX are
    // not counted. Destination "1", sender "2" and text "A" give the 15-character body
    // "O/01/1/2//3/41/", so the field reads 00026.
    frame.Printf("03/%05ld/", (long)body.StrLen + 11);
    frame.AppendString(body);
    // Header and body are summed before STX and ETX go around them, and only the low byte is kept:
    // the frame with length 00026 sums to 4AD hex and ends in "AD".
    unsigned sum = 0;
    for (int i = 0; i < frame.StrLen; i++)
        sum += (unsigned char)frame.Buffer[i];
    frame.AppendPrintf("%02X", sum & 0xFF);
    STRING out;
    out.Make(0);
    out.AppendChar(STX);
    out.AppendString(frame);
    out.AppendChar(ETX);
    return out;
}

int SMS::ReadLine(BASEIO *device, char *buffer, int size, char endbyte, int timeout, double deadline, int *length) {
    int n = 0;
    int result = 0;
    if (length)
        *length = 0;
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!device)
        return 0;
    // One byte stays free for the closing zero; a line of exactly size - 1 bytes still succeeds
    // when its last byte is the end byte.
    while (n < size - 1) {
        int wait = timeout;
        if (deadline > 0) {
            double left = (deadline - OSYS::GetPerformanceSeconds()) * 1000.0;
            if (left <= 0)
                break;
            // The last wait is cut to the time left and rounded up so that it is never 0: with
            // 250.7 ms left and a timeout of 3000 the read waits 251 ms.
            if (left < wait)
                wait = (int)left + 1;
        }
        char c = 0;
        int got = 1;
        result = device->Read(&c, &got, wait, NULL) && got == 1;
        if (!result)
            break;
        buffer[n++] = c;
        if (c == endbyte) {
            buffer[n] = 0;
            if (length)
                *length = n;
            return 1;
        }
        result = 0;
    }
    // A time-out, a lost call, the deadline, or a line longer than the buffer.
    buffer[n] = 0;
    if (length)
        *length = n;
    if (n >= size - 1)
        LogitPrint("[SMS]: line longer than %d bytes refused\n", size - 1);
    return 0;
}

void SMS::SendTAP(BASEIO *pdev, const char *number, SMSQUEUEARRAY &copy) {
    if (!pdev || !pdev->IsUpAndRunning())
        ARVASSERT(pdev && pdev->IsUpAndRunning());
    // The copy must hold at least one part, as the first names the provider of the pass. These
    // locals stand before the first goto because C++ forbids jumping forward past an initialised
    // variable.
    int provider = copy.GetItem(0)->idx;
    SMSTIMINGS t = CurrentTimings();
    char line[kReplySize];
    int length = 0;
    if (!pdev || !Dial(pdev, number, provider, 0))
        goto close;
    LogitPrint("[SMS]: Call established\n");
    Pause(t.TapSettleMs);
    pdev->Write("\r", 1);
    {
        // The wake-up: "ID=" after at most three CRs.
        double deadline = DeadlineIn(t.AnswerTotalMs);
        int timeouts = 0;
        for (;;) {
            if (Abort)
                goto close;
            if (ReadLine(pdev, line, sizeof(line), '=', t.WakeByteMs, deadline, &length)) {
                if (length == 3 && memcmp(line, "ID=", 3) == 0)
                    break;
                continue;
            }
            // A failed read counts whatever its cause. The CR above and one after each of the
            // first two failures make three; the log counts down "2." then "1.", and the third
            // failure gives up.
            if (OSYS::GetPerformanceSeconds() >= deadline || ++timeouts >= 3) {
                LogitPrint("[SMS]: host does not wake up\n");
                pdev->DropCall();
                goto close;
            }
            LogitPrint("[SMS]: %d. retry to wake up host\n", 3 - timeouts);
            pdev->Write("\r", 1);
        }
    }
    LogitPrint("[SMS]: ID= received\n");
    pdev->Write("\x1bPG1\r", 5);
    {
        double deadline = DeadlineIn(t.AnswerTotalMs);
        for (;;) {
            // Other lines before the prompt are read over against the same deadline, but one
            // failed read ends the pass; the logon is not repeated.
            if (Abort || !ReadLine(pdev, line, sizeof(line), CR, t.LineByteMs, deadline, &length))
                goto close;
            if (Holds(line, length, "\x1b[p\r", 4))
                break;
        }
    }
    LogitPrint("[SMS]: ESC[p received\n");
    // There is no increment: each way round the loop has to delete part i, or FirstOf would return
    // it for ever. Leaving by goto keeps the unanswered parts in the copy for ClosePass to report.
    for (int i; (i = FirstOf(copy, provider)) >= 0;) {
        if (Abort)
            goto close;
        _SMSQUEUE part(*copy.GetItem(i));
        if (part.Refused) {
            ReportPart(part, 0);
            copy.DeleteItem(i);
            continue;
        }
        STRING block = MakeTapBlock(part.Destination, part.Text);
        pdev->Write(block.Buffer, block.StrLen);
        LogitPrint("[SMS]: message sent\n");
        // Lines that hold neither ACK CR nor NAK CR are read over.
        double deadline = DeadlineIn(t.AnswerTotalMs);
        int ack = 0, nak = 0;
        while (!ack && !nak) {
            if (Abort || !ReadLine(pdev, line, sizeof(line), CR, t.ReplyByteMs, deadline, &length))
                goto close;
            ack = Holds(line, length, "\x06\r", 2);
            nak = !ack && Holds(line, length, "\x15\r", 2);
        }
        if (ack)
            LogitPrint("[SMS]: ACK received\n");
        else
            LogitPrint("[SMS]: NAK or something else received\n");
        ReportPart(part, ack);
        copy.DeleteItem(i);
        LogitPrint("[SMS]: Item deleted\n");
    }
    LogitPrint("[SMS]: Send EOT now\n");
    pdev->Write("\x04\r", 2);
    {
        double deadline = DeadlineIn(t.AnswerTotalMs);
        // The results have been reported by now, so a missing ESC EOT CR changes none of them.
        while (!Abort && ReadLine(pdev, line, sizeof(line), CR, t.LineByteMs, deadline, &length)) {
            if (Holds(line, length, "\x1b\x04\r", 3)) {
                LogitPrint("[SMS]: ESC+EOT received\n");
                break;
            }
        }
    }
// Success falls through to here as well. The call is dropped here, so ClosePass gets NULL for the
// device.
close:
    if (pdev)
        pdev->DropCall();
    LogitPrint("[SMS]: Call dropped\n");
    ClosePass(NULL, copy, provider);
    LogitPrint("[SMS]: ~SendTAP\n");
}

void SMS::SendUCP(BASEIO *pdev, const char *number, SMSQUEUEARRAY &copy) {
    if (!pdev || !pdev->IsUpAndRunning())
        ARVASSERT(pdev && pdev->IsUpAndRunning());
    int provider = copy.GetItem(0)->idx;
    SMSTIMINGS t = CurrentTimings();
    char reply[kReplySize];
    int length = 0;
    if (!pdev || !Dial(pdev, number, provider, 1))
        goto close;
    LogitPrint("[SMS]: Call established\n");
    Pause(t.UcpSettleMs);
    for (int i; (i = FirstOf(copy, provider)) >= 0;) {
        if (Abort)
            goto close;
        _SMSQUEUE part(*copy.GetItem(i));
        if (part.Refused) {
            ReportPart(part, 0);
            copy.DeleteItem(i);
            continue;
        }
        STRING frame = MakeUcpFrame(part.Destination, part.Sender, part.Text);
        pdev->Write(frame.Buffer, frame.StrLen);
        LogitPrint("[SMS]: Message was sent. Waiting for reply\n");
        // The first frame back decides, and a failed read leaves the part in the copy for
        // ClosePass. Each part gets a new deadline: by default a gateway that sends one byte every
        // 20 s stays within the 25 s per byte but is cut off at 60 s.
        if (!ReadLine(pdev, reply, sizeof(reply), ETX, t.ReplyByteMs, DeadlineIn(t.AnswerTotalMs), &length))
            goto close;
        LogitPrint("[SMS]: ETX received\n");
        // Any frame without this text, such as one with "/R/01/N", reports the part as failed, and
        // the loop goes on to the next.
        int ack = Holds(reply, length, "/R/01/A", 7);
        if (ack)
            LogitPrint("[SMS]: ACK received\n");
        else
            LogitPrint("[SMS]: NAK or something else received\n");
        ReportPart(part, ack);
        copy.DeleteItem(i);
    }
close:
    // Unlike in SendTAP, the device is passed on, and ClosePass drops the call.
    ClosePass(pdev, copy, provider);
    LogitPrint("[SMS]: ~SendUCP\n");
}
