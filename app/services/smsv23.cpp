// Fixed-line SMS: the GSM 7-bit conversion and the send pass over a voice
// call, the software V.23 modem speaking with the centre in the call's A-law
// audio. What the centre sends is outside input: packets are heard through
// the modem's bounded receiver, and the dialogue ends on the centre's
// silence (no DLL_SMS_EST within SMSTIMINGS::V23EstMs) or after
// V23LINK::kMaxResends refusals of one packet.
#include "app/services/sms.h"

#include <string.h>

#include "app/services/phoneaudio.h"
#include "app/services/v23modem.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/devices/ios.h"
#include "merrow/media/sounds.h"

namespace {

// Reads of the call's audio: bytes per read and the wait for them.
const int kReadBytes = 512;
const int kReadTimeoutMs = 1000;

int FirstOf(SMSQUEUEARRAY &copy, int provider) {
    for (int i = 0; i < copy.GetItemCount(); i++)
        if (copy.GetItem(i)->idx == provider)
            return i;
    return -1;
}

int Online(BASEIO *device) {
    STRING online;
    device->GetInfo(&online, "ONLINE");
    return online.ToInt() != 0;
}

// A-law bytes of the line (B-channel bit order) fed to the receiver.
void HearAlaw(V23MODEM &modem, const unsigned char *bytes, int length) {
    ALAWSOUND line(bytes, length, "SOUND ALAW:8000", SOUND_DEFAULTBLOCKSIZE);
    BASESOUND *base = line.ToBase();
    if (!base)
        return;
    const unsigned char *p = (const unsigned char *)base->Data.Buffer;
    int n = base->Data.StrLen / 2;
    short samples[2 * kReadBytes];
    for (int at = 0; at < n;) {
        int chunk = n - at < 2 * kReadBytes ? n - at : 2 * kReadBytes;
        for (int i = 0; i < chunk; i++)
            samples[i] = (short)(p[2 * (at + i)] | (p[2 * (at + i) + 1] << 8));
        modem.Demodulate(samples, chunk);
        at += chunk;
    }
    delete base;
}

} // namespace

void SMS::ToGsmCharset(char *buffer, int *length) {
    if (!buffer || !length || *length <= 0)
        return;
    int n = *length;
    // Count the growth first, then convert from the end backwards.
    int grow = 0;
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)buffer[i];
        if (c == '[' || c == '\\' || c == ']' || c == '^' || c == '{' || c == '|' || c == '}' || c == '~' ||
            c == 0x80)
            grow++;
    }
    int out = n + grow;
    for (int i = n - 1; i >= 0; i--) {
        unsigned char c = (unsigned char)buffer[i];
        int esc = -1;
        unsigned char g = c;
        switch (c) {
        case '@': g = 0x00; break;
        case '$': g = 0x02; break;
        case '_': g = 0x11; break;
        case '[': esc = '<'; break;
        case '\\': esc = '/'; break;
        case ']': esc = '>'; break;
        case '^': esc = 0x14; break;
        case '{': esc = '('; break;
        case '|': esc = '@'; break;
        case '}': esc = ')'; break;
        case '~': esc = '='; break;
        case 0x80: esc = 'e'; break;
        case 0xA1: g = 0x40; break;
        case 0xA3: g = 0x01; break;
        case 0xA5: g = 0x03; break;
        case 0xA7: g = 0x5F; break;
        case 0xBF: g = 0x60; break;
        case 0xC4: g = 0x5B; break;
        case 0xC5: g = 0x0E; break;
        case 0xC6: g = 0x1C; break;
        case 0xC7: g = 0x09; break;
        case 0xC9: g = 0x1F; break;
        case 0xD1: g = 0x5D; break;
        case 0xD6: g = 0x5C; break;
        case 0xD8: g = 0x0B; break;
        case 0xDC: g = 0x5E; break;
        case 0xDF: g = 0x1E; break;
        case 0xE0: g = 0x7F; break;
        case 0xE4: g = 0x7B; break;
        case 0xE5: g = 0x0F; break;
        case 0xE6: g = 0x1D; break;
        case 0xE8: g = 0x04; break;
        case 0xE9: g = 0x05; break;
        case 0xEC: g = 0x07; break;
        case 0xF1: g = 0x7D; break;
        case 0xF2: g = 0x08; break;
        case 0xF6: g = 0x7C; break;
        case 0xF8: g = 0x0C; break;
        case 0xF9: g = 0x06; break;
        case 0xFC: g = 0x7E; break;
        default:
            if (c > 0x7F)
                g = ' ';
            break;
        }
        if (esc >= 0) {
            buffer[--out] = (char)esc;
            buffer[--out] = 0x1B;
        } else {
            buffer[--out] = (char)g;
        }
    }
    *length = n + grow;
}

void SMS::SendV23Packet(BASEIO *device, V23MODEM &modem, const STRING &packet, const char *what) {
    if (!Online(device)) {
        LogitPrint("[SMS]: Connection is lost\n");
        return;
    }
    modem.AddModData(packet.Buffer, packet.StrLen);
    STRING pcm = modem.Modulate();
    STRING alaw;
    alaw.Make(0);
    PhoneSamplesToFormat("SOUND ALAW:8000", (const short *)pcm.Buffer, pcm.StrLen / 2, &alaw);
    Pause(CurrentTimings().V23GapMs);
    device->Write(alaw.Buffer, alaw.StrLen);
    LogitPrint("[SMS]: %s sent\n", what);
}

void SMS::SendV23(BASEIO *pdev, const char *number, SMSQUEUEARRAY &copy) {
    if (!pdev || !pdev->IsUpAndRunning())
        ARVASSERT(pdev && pdev->IsUpAndRunning());
    int provider = copy.GetItem(0)->idx;
    SMSTIMINGS t = CurrentTimings();
    STRING dialnumber(number ? number : "");
    dialnumber.Append("0");

    // The packets of every part, before any call: a part that yields none,
    // or more than are prepared, is refused.
    for (int i = 0; i < copy.GetItemCount(); i++) {
        _SMSQUEUE *part = copy.GetItem(i);
        if (part->idx != provider || part->Refused)
            continue;
        // Every character may become an escape pair: room for twice the text.
        STRING buffer;
        buffer.Make(2 * SMSQUEUE_TEXTSIZE);
        char *gsm = buffer.Buffer;
        int length = (int)strnlen(part->Text, SMSQUEUE_TEXTSIZE - 1);
        memcpy(gsm, part->Text, (size_t)length);
        ToGsmCharset(gsm, &length);
        V23MESSAGE message(part->Destination, gsm, length);
        int count = message.GetPartCount();
        // The address field carries digits only, at most 20 of them: any
        // other character would reach a different number.
        size_t digits = strspn(part->Destination, "0123456789");
        int badnumber = part->Destination[digits] != 0 || digits > 20;
        if (badnumber || count <= 0 || count > SMSQUEUE_PACKETS) {
            LogitPrint("[SMS]: Job %d refused: %s\n", part->JobId,
                       badnumber    ? "the destination is not a number of up to 20 digits"
                       : count <= 0 ? "empty text"
                                    : "text needs more packets than a message may have");
            part->Refused = 1;
            part->PacketCount = 0;
            continue;
        }
        for (int p = 0; p < count; p++)
            part->Packets[p] = message.BuildPacket(p);
        part->PacketCount = count;
        LogitPrint("[SMS]: %d packets created for this item\n", count);
    }

    for (int i; (i = FirstOf(copy, provider)) >= 0 && !Abort;) {
        _SMSQUEUE part(*copy.GetItem(i));
        if (part.Refused) {
            ReportPart(part, 0);
            copy.DeleteItem(i);
            continue;
        }
        LogitPrint("[SMS]: Processing queue item in outer loop\n");
        V23MODEM modem;
        int failed = 0;
        // Every part is a call of its own with the full number of attempts.
        int used = 0;
        for (;;) {
            if (!pdev || !Dial(pdev, dialnumber.Buffer, provider, 1, &used))
                goto close;
            LogitPrint("[SMS]: Call established\n");
            Pause(t.V23SettleMs);
            modem.ResetReceiver();
            V23LINK link(part.PacketCount);
            LogitPrint("[SMS]: Processing packet %d in inner loop\n", link.Packet);
            LogitPrint("[SMS]: Waiting for DLL_SMS_EST\n");
            double began = OSYS::GetPerformanceSeconds();
            int noest = 0;
            while (Online(pdev) && !Abort) {
                unsigned char audio[kReadBytes];
                int got = kReadBytes;
                if (pdev->Read(audio, &got, kReadTimeoutMs, NULL) && got > 0)
                    HearAlaw(modem, audio, got);
                while (!modem.InErrorState() && modem.PacketsWaiting() > 0) {
                    STRING packet = modem.TakePacket();
                    LogitPrint("[SMS]: DemodPacket available\n");
                    if (packet.StrLen <= 0) {
                        LogitPrint("[SMS]: Empty DemodPacket received and ignored\n");
                        continue;
                    }
                    V23LINK::ACTION action =
                        link.OnPacket((const unsigned char *)packet.Buffer, packet.StrLen, Abort);
                    if (action == V23LINK::ACT_SEND_DATA)
                        SendV23Packet(pdev, modem, part.Packets[link.Packet], "DLL_SMS_DATA");
                    else if (action == V23LINK::ACT_SEND_ERROR)
                        SendV23Packet(pdev, modem, V23ErrorPacket(), "DLL_SMS_ERROR");
                    else if (action == V23LINK::ACT_SEND_REL)
                        SendV23Packet(pdev, modem, V23RelPacket(), "DLL_SMS_REL");
                    else if (action == V23LINK::ACT_GIVE_UP)
                        failed = 1;
                }
                if (link.Wait == V23LINK::WAIT_EST &&
                    (OSYS::GetPerformanceSeconds() - began) * 1000.0 > t.V23EstMs) {
                    LogitPrint("[SMS]: No DLL_SMS_EST in %d seconds, giving up\n", (t.V23EstMs + 999) / 1000);
                    pdev->DropCall();
                    noest = 1;
                    break;
                }
                if (link.Wait == V23LINK::WAIT_DONE) {
                    Pause(t.V23GapMs);
                    pdev->DropCall();
                    LogitPrint("[SMS]: Call dropped\n");
                    break;
                }
            }
            if (noest) {
                // The silent centre cost this attempt; dial again while attempts are left.
                if (Abort)
                    goto close;
                continue;
            }
            // A lost line, an abort before the release, or a release after an
            // abort with packets still unsent: the message did not go whole.
            if (link.Wait != V23LINK::WAIT_DONE || link.Packet < part.PacketCount)
                failed = 1;
            break;
        }
        ReportPart(part, !failed);
        copy.DeleteItem(i);
        Pause(t.V23GapMs);
        LogitPrint("[SMS]: Item deleted\n");
    }
close:
    ClosePass(pdev, copy, provider);
    LogitPrint("[SMS]: ~SendV23\n");
}
