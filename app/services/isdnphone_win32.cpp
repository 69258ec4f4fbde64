// The soft phone's audio path on the PC's wave devices: line audio to the
// wave output, microphone audio to the line, both through an echo canceller
// when "IsdnPhoneCancelEcho" is set; the ring-back tone while the far end
// rings; keypad tones; the level meters.
#include <windows.h>

#include <string.h>

#include "app/services/callservice.h"
#include "app/services/dtmf.h"
#include "app/services/isdnphone.h"
#include "app/services/phoneaudio.h"
#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osys.h"
#include "merrow/base/winseams.h"
#include "merrow/devices/isdnio.h"
#include "merrow/devices/soundblaster.h"
#include "merrow/media/sounds.h"

// An assertion named by the condition's text as the phone has always named it.
#define CHECK(cond, text) AssertFailed((cond) ? 1 : 0, text, __FILE__, __LINE__, NULL, 0)

namespace {

STRING Info(ISDNIO *device, const char *key) {
    STRING s;
    device->GetInfo(&s, key);
    return s;
}

// The id of the wave device named so (-1, the default device, for an empty
// name or one that is no longer there).
int DeviceIdByName(SoundBlaster *blaster, const STRING &name, int in) {
    if (!blaster || name.IsEmpty())
        return -1;
    HASHLIST list;
    blaster->GetDeviceList(list, in);
    int i = list.Find("Name", name.Buffer, 1);
    if (i < 0) {
        LogitPrint("ISDNPHONE: no wave-%s device '%s', the default device is used\n", in ? "in" : "out", name.Buffer);
        return -1;
    }
    const STRING *id = list.GetItem(i)->Get("Id");
    return id ? id->ToInt() : -1;
}

// A sound of 16-bit samples.
BASESOUND *Wav16(const short *samples, int count) {
    BASESOUND *s = new WAV16SOUND("SOUND WAV16:8000", SOUND_DEFAULTBLOCKSIZE);
    s->Data.AppendBytes(samples, count * 2);
    return s;
}

}  // namespace

void ISDNPHONE::MakeSoundDevices() {
    pPlayer = new SoundBlaster();
    pRecorder = new SoundBlaster();
}

void ISDNPHONE::FreeSoundDevices() {
    if (pPlayer)
        pPlayer->PlayStop();
    if (pRecorder)
        pRecorder->RecordStop();
    delete pPlayer;
    delete pRecorder;
    pPlayer = NULL;
    pRecorder = NULL;
}

void ISDNPHONE::ShowMessageBox(int textid) {
    STRING text = pServices ? pServices->GetText(textid) : STRING();
    STRING title = pServices ? pServices->GetText(IDS_PHONETITLE) : STRING();
    LogitPrint("ISDNPHONE::ShowMessageBox %s\n", text.Buffer ? text.Buffer : "");
    WINSEAMS::ShowMessageBox(NULL, text.Buffer ? text.Buffer : "", title.Buffer ? title.Buffer : "",
                             MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

void ISDNPHONE::RecordThunk(void *self, BASESOUND *sound) { ((ISDNPHONE *)self)->RecordCallback(sound); }

// ---- the call -----------------------------------------------------------------------------------

void ISDNPHONE::HandleCall(ISDNIO *device) {
    LogitPrint("ISDNPHONE::HandleCall\n");
    if (!device)
        return;
    RAISETHREADPRIORITY priority(OSYS_PRIORITY_HIGHEST);

    // The wave devices by name, else the default ones.
    int recid = DeviceIdByName(pRecorder, RecDeviceName, 1);
    int playid = DeviceIdByName(pPlayer, PlayDeviceName, 0);

    DataFormat = Info(device, "DATAFORMAT");
    BASESOUND probe(DataFormat.Buffer ? DataFormat.Buffer : "", 16);
    int rate = probe.GetSampleRate();
    RingingToneManager("CREATE", NULL);
    CallLock.Obtain();
    pDeviceRecorder = device;
    CallLock.Release();

    // The wave devices: a device that does not open is reported, the call goes on.
    if (!pPlayer || !pPlayer->PlayStart(rate, NULL, NULL, playid))
        ShowMessageBox(IDS_PHONENOPLAY);
    if (pPlayer)
        pPlayer->SetPlaybackVolume(PlayLevel.load());
    TrashMic = 1;
    if (!pRecorder || !pRecorder->RecordStart(rate, PHONEAUDIO_FRAME, RecordThunk, this, recid))
        ShowMessageBox(IDS_PHONENOREC);
    SetDisplayText(TextField(IDS_PHONEINFO, 1).Buffer);

    CancelEcho = pServices ? pServices->GetSetting("IsdnPhoneCancelEcho").ToInt() : 0;
    if (CancelEcho.load()) {
        pEchoA = new PHONEECHO();
        pEchoB = new PHONEECHO();
    }
    TrashMic = 0;
    device->TrashIncomingData(0);

    // The line's audio starts once some of it waits (a short jitter buffer);
    // the ring-back tone while the far end rings needs none.
    const int prebuffer = 512;
    auto online = [&] { return Info(device, "ONLINE").ToInt() != 0; };
    for (;;) {
        if (Stopping.load() || !online())
            break;
        STRING p = Info(device, "CALLING_PROGRESS");
        if (p.Equals("ALERTING"))
            break;
        if ((p.Equals("EARLY_B3_CONNECTED") || p.Equals("CONNECTED")) && device->GetNumAvail() >= prebuffer)
            break;
        OSYS::Sleep(5);
    }

    PHONELINEFRAMER framer(DataFormat.Buffer);
    unsigned char bytes[PHONEAUDIO_FRAME];
    short frame[PHONEAUDIO_FRAME];
    int timerstarted = 0, connected = 0, started = 0;
    long long connecttime = 0, reported = -1;
    while (!Stopping.load() && online()) {
        STRING p = Info(device, "CALLING_PROGRESS");
        int worked = 0;
        if (p.Equals("EARLY_B3_CONNECTED") || p.Equals("CONNECTED") || p.Equals("DISCONNECTED")) {
            if (p.Equals("DISCONNECTED") && !timerstarted) {
                timerstarted = 1;
                StartHangupTimer(ISDNPHONE_FORCEHANGUP_MS);
            }
            if (p.Equals("CONNECTED") && !connected) {
                connected = 1;
                connecttime = GetTime();
                reported = -1;
            }
            if (!started && !p.Equals("DISCONNECTED") && device->GetNumAvail() < prebuffer) {
                OSYS::Sleep(5);
                continue;
            }
            started = 1;
            int length = PHONEAUDIO_FRAME;
            if (device->Read(bytes, &length, 30, NULL) && length > 0) {
                // Whole frames only: the canceller takes nothing else.
                framer.Push(bytes, length);
                while (framer.NextFrame(frame))
                    LineBlock(frame, p);
            }
            worked = 1;
        } else if (p.Equals("ALERTING")) {
            if (pPlayer && pPlayer->GetFreeBuffers() < ISDNPHONE_MAXPLAYQUEUE) {
                STRINGBASE packet;
                if (RingingToneManager("GETPACKET", &packet)) {
                    PHONELINEFRAMER ring(DataFormat.Buffer);
                    ring.Push((const unsigned char *)packet.Buffer, packet.StrLen);
                    while (ring.NextFrame(frame))
                        LineBlock(frame, p);
                    worked = 1;
                }
            }
        }
        // The duration and the units, once a second after the connection.
        if (connected) {
            long long seconds = GetTime() - connecttime;
            if (seconds != reported) {
                reported = seconds;
                ReportDuration(seconds, Info(device, "UNITS").ToInt());
            }
        }
        if (!worked)
            OSYS::Sleep(5);
    }

    StopHangupTimer();
    // A keypad tone being sent holds the lock: it ends before the devices stop.
    CallLock.Obtain();
    if (pPlayer)
        pPlayer->PlayStop();
    if (pRecorder)
        pRecorder->RecordStop();
    DataFormat = STRING();
    CallLock.Release();
    delete pEchoA.exchange(NULL);
    delete pEchoB.exchange(NULL);
    SpeakerPeak = 0;
    MicPeak = 0;
    RepaintMeter(ISDNPHONE_PLAYSLIDER);
    RepaintMeter(ISDNPHONE_RECSLIDER);
    Stopping = 0;

    if (!online()) {
        MakeCallOver = 1;
        SetDialState(ISDNPHONE_DIAL);
        STRING text = TextField(IDS_PHONEINFO, 4);
        int units = Info(device, "UNITS").ToInt();
        if (units >= 0) {
            STRING u = TextField(IDS_PHONEINFO, 5);
            u.Replace("$UNITS", STRING(units).Buffer, TRUE);
            text += " ";
            text += u;
        }
        SetDisplayText(text.Buffer);
        if (Direction.Equals("OUT")) {
            if (connected)
                ReportDuration(GetTime() - connecttime, units);
            else
                ReportStatus(TextField(IDS_PHONEINFO, 7).Buffer);
        }
        CallId = -1;
    }

    CallLock.Obtain();
    pDeviceRecorder = NULL;
    CallLock.Release();
    RingingToneManager("DESTROY", NULL);
    LogitPrint("ISDNPHONE::~HandleCall\n");
}

void ISDNPHONE::LineBlock(const short *frame, const STRING &progress) {
    SpeakerPeak = GetPeakLevel(frame, PHONEAUDIO_FRAME);
    RepaintMeter(ISDNPHONE_PLAYSLIDER);
    short cleaned[PHONEAUDIO_FRAME];
    const short *play = frame;
    int queued = pPlayer ? pPlayer->GetFreeBuffers() : -1;
    int playing = queued >= 0 && queued <= ISDNPHONE_MAXPLAYQUEUE;
    if (CancelEcho.load() && progress.Equals("CONNECTED")) {
        PHONEECHO *a = pEchoA.load();
        PHONEECHO *b = pEchoB.load();
        // The microphone's reference: what the speaker plays, so only a
        // block the player takes, with the blocks ahead of it.
        if (a && playing)
            a->Playback(frame, queued + 1);
        if (b) {
            b->Capture(frame, cleaned);
            play = cleaned;
        }
    }
    if (!pPlayer)
        return;
    if (playing) {
        BASESOUND *sound = Wav16(play, PHONEAUDIO_FRAME);
        pPlayer->PlayData(*sound, 0, 0);
        delete sound;
    } else {
        LogitLevel(2, "ISDNPHONE: line block dropped, the player is behind\n");
    }
}

void ISDNPHONE::RecordCallback(BASESOUND *sound) {
    if (TrashMic.load() || !sound)
        return;
    int count = sound->Data.StrLen / 2;
    if (count <= 0)
        return;
    ISDNIO *device = pDeviceRecorder;
    STRING progress;
    if (device)
        progress = Info(device, "CALLING_PROGRESS");
    const short *recorded = (const short *)sound->Data.Buffer;
    short cleaned[PHONEAUDIO_FRAME];
    const short *send = recorded;
    if (CancelEcho.load() && progress.Equals("CONNECTED") && count == PHONEAUDIO_FRAME) {
        PHONEECHO *a = pEchoA.load();
        PHONEECHO *b = pEchoB.load();
        if (a) {
            a->Capture(recorded, cleaned);
            send = cleaned;
        }
        if (b)
            b->Playback(recorded);
    }
    MicPeak = GetPeakLevel(send, count);
    RepaintMeter(ISDNPHONE_RECSLIDER);

    STRINGBASE bytes;
    BOOL converted = PhoneSamplesToFormat(DataFormat.Buffer, send, count, &bytes);
    CHECK(converted, "pSnd");
    CHECK(device != NULL, "this->pDeviceRecorder");
    if (!converted || !device)
        return;
    if (Info(device, "PACKETS_PENDING").ToInt() <= ISDNPHONE_MAXPENDING)
        device->Write(bytes.Buffer, bytes.StrLen);
    else
        LogitLevel(2, "ISDNPHONE: microphone block dropped, the line is behind\n");
}

void ISDNPHONE::SendDtmf(char key) {
    // The device stays while the tone is sent: the call's end waits for it.
    CallLock.Obtain();
    ISDNIO *device = pDeviceRecorder;
    CHECK(device != NULL, "this->pDeviceRecorder");
    if (!device) {
        CallLock.Release();
        return;
    }
    DTMF dtmf(8000, 65, 25);
    device->TrashIncomingData(1);
    TrashMic = 1;
    OSYS::Sleep(250);
    short tone[1024];
    dtmf.GenerateDigit(key, tone, 1024);
    STRINGBASE bytes;
    if (PhoneSamplesToFormat(DataFormat.Buffer, tone, 1024, &bytes))
        device->Write(bytes.Buffer, bytes.StrLen);
    if (pPlayer) {
        BASESOUND *sound = Wav16(tone, 1024);
        pPlayer->PlayData(*sound, 0, 0);
        delete sound;
    }
    OSYS::Sleep(500);
    device->TrashIncomingData(0);
    TrashMic = 0;
    CallLock.Release();
}

void ISDNPHONE::DrawLevelMeter(void *dc, int left, int top, int right, int bottom, int peak, int volume) {
    PHONEMETERBAR bars[3];
    int n = PhoneLevelMeterBars(left, top, right, bottom, peak, volume, bars);
    for (int i = 0; i < n; i++) {
        RECT r = {bars[i].Left, bars[i].Top, bars[i].Right, bars[i].Bottom};
        HBRUSH brush = CreateSolidBrush(RGB(bars[i].Red, bars[i].Green, bars[i].Blue));
        FillRect((HDC)dc, &r, brush);
        DeleteObject(brush);
    }
}

void ISDNPHONE::SetDeviceVolume(int in, int level) {
    if (in && pRecorder)
        pRecorder->SetRecordingVolume(level);
    if (!in && pPlayer)
        pPlayer->SetPlaybackVolume(level);
}

void ISDNPHONE::StopRecording() {
    // Under the call's lock: the end of a call stops the devices too, and
    // two stops of one device at once would both close it.
    CallLock.Obtain();
    if (pRecorder)
        pRecorder->RecordStop();
    CallLock.Release();
}
