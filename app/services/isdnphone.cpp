// The soft phone: what the core calls (stand-ins until the window exists),
// its texts and reports, the ring-back tone and the levels.
#include "app/services/isdnphone.h"

#include <string.h>

#include "app/services/callservice.h"
#include "app/services/phoneaudio.h"
#include "merrow/base/arvex.h"
#include "merrow/media/sounds.h"

// An assertion named by the condition's text as the phone has always named it.
#define CHECK(cond, text) AssertFailed((cond) ? 1 : 0, text, __FILE__, __LINE__, NULL, 0)

ISDNPHONE::ISDNPHONE(APPCORE *app, CALLSERVICEAPP *services, CALLERS *callers, HASHLIST *targets,
                     const char *outsideline, const char *ownnumber, const char *targetlist)
    : pServices(services),
      OutsideLine(outsideline ? outsideline : ""),
      OriginMsn(ownnumber ? ownnumber : ""),
      TargetList(targetlist ? targetlist : ""),
      pPlayer(NULL),
      pRecorder(NULL),
      TrashMic(0),
      CancelEcho(0),
      Stopping(0),
      pDeviceRecorder(NULL),
      PlayLevel(100),
      RecLevel(100),
      SpeakerPeak(0),
      MicPeak(0),
      CallId(-1),
      pEchoA(NULL),
      pEchoB(NULL),
      pRingSnd(NULL),
      RingPacket(0) {
    (void)app;
    (void)callers;
    (void)targets;
    LogitPrint("ISDNPHONE::ISDNPHONE %s for %s (no window yet)\n", OriginMsn.Buffer ? OriginMsn.Buffer : "",
               TargetList.Buffer ? TargetList.Buffer : "");
    if (pServices) {
        STRING play = pServices->GetSetting("IsdnPhonePlayLevel");
        STRING rec = pServices->GetSetting("IsdnPhoneRecLevel");
        if (play.NotEmpty())
            PlayLevel = play.ToInt() < 0 ? 0 : play.ToInt() > 100 ? 100 : play.ToInt();
        if (rec.NotEmpty())
            RecLevel = rec.ToInt() < 0 ? 0 : rec.ToInt() > 100 ? 100 : rec.ToInt();
    }
    MakeSoundDevices();
}

ISDNPHONE::~ISDNPHONE() {
    LogitPrint("ISDNPHONE::~ISDNPHONE\n");
    Stopping = 1;
    FreeSoundDevices();
    delete pRingSnd;
    pRingSnd = NULL;
}

void ISDNPHONE::SetSoundDevices(const char *recorddevice, const char *playdevice) {
    ARVASSERT(recorddevice && playdevice);
    LogitPrint("ISDNPHONE::SetSoundDevices %s, %s\n", recorddevice ? recorddevice : "<NULL>",
               playdevice ? playdevice : "<NULL>");
    if (!recorddevice || !playdevice)
        return;
    RecDeviceName = STRING(recorddevice);
    PlayDeviceName = STRING(playdevice);
}

void ISDNPHONE::ShowWithNumber(const char *number) {
    LogitPrint("ISDNPHONE::ShowWithNumber %s (no window yet)\n", number ? number : "<none>");
}

void ISDNPHONE::AddTrayIcon() { LogitPrint("ISDNPHONE::AddTrayIcon (no window yet)\n"); }

void ISDNPHONE::RemoveTrayIcon() { LogitPrint("ISDNPHONE::RemoveTrayIcon (no window yet)\n"); }

void ISDNPHONE::SetDisplayText(const char *text) {
    LogitPrint("ISDNPHONE::SetDisplayText %s\n", text ? text : "");
}

void ISDNPHONE::UpdateShortDials() { LogitPrint("ISDNPHONE::UpdateShortDials (no window yet)\n"); }

int ISDNPHONE::IsCallOpen() { return pDeviceRecorder.load() != NULL; }

// ---- display calls without a window ------------------------------------------------------------

void ISDNPHONE::SetButtonText(const char *text) {
    LogitPrint("ISDNPHONE::SetButtonText %s\n", text ? text : "");
}

void ISDNPHONE::RepaintMeter(int slider) { (void)slider; }

void ISDNPHONE::StartHangupTimer(int milliseconds) {
    LogitPrint("ISDNPHONE::StartHangupTimer %d ms (no window yet)\n", milliseconds);
}

void ISDNPHONE::StopHangupTimer() {}

// ---- texts and reports --------------------------------------------------------------------------

STRING ISDNPHONE::TextField(int id, int field) {
    if (!pServices)
        return STRING();
    return pServices->GetText(id).Token(field, "|", STRINGTOKEN_EMPTYTEXT);
}

void ISDNPHONE::ReportStatus(const char *text) {
    long id = CallId.load();
    if (id == -1 || !pServices)
        return;
    STRING line;
    line.Printf("STATUS ITEMID %lu %s", (unsigned long)id, text ? text : "");
    pServices->DeviceInfoFunction(line.Buffer);
}

void ISDNPHONE::ReportDuration(long long seconds, int units) {
    if (seconds < 0)
        seconds = 0;
    STRING text = TextField(IDS_PHONEINFO, 3);
    text.Replace("$MIN", STRING((long)(seconds / 60)).Buffer, TRUE);
    text.Replace("$SEC", STRING((long)(seconds % 60)).Buffer, TRUE);
    if (units >= 0) {
        STRING u = TextField(IDS_PHONEINFO, 5);
        u.Replace("$UNITS", STRING(units).Buffer, TRUE);
        text += " ";
        text += u;
    }
    ReportStatus(text.Buffer);
}

// ---- the ring-back tone and the levels -------------------------------------------------------------

int ISDNPHONE::RingingToneManager(const char *command, STRINGBASE *buffer) {
    STRING cmd(command ? command : "");
    if (cmd.Equals("CREATE")) {
        delete pRingSnd;
        pRingSnd = NULL;
        RingPacket = 0;
        short *samples = new short[PHONERING_SAMPLES];
        PhoneRingBackSamples(samples);
        BASESOUND wav("SOUND WAV16:8000", SOUND_DEFAULTBLOCKSIZE);
        wav.Data.AppendBytes(samples, PHONERING_SAMPLES * 2);   // little-endian, as the sound's bytes
        delete[] samples;
        BASESOUND *target = CreateSound(DataFormat.Buffer ? DataFormat.Buffer : "");
        if (!target) {
            LogitPrint("ISDNPHONE::RingingToneManager: no sound of format '%s'\n",
                       DataFormat.Buffer ? DataFormat.Buffer : "");
            return 0;
        }
        BASESOUND *base = wav.ToBase();
        target->FromBase(*base);
        delete base;
        pRingSnd = target;
        return 1;
    }
    if (cmd.Equals("GETPACKET")) {
        CHECK(buffer != NULL, "data");
        if (!buffer || !pRingSnd)
            return 0;
        int bytes = pRingSnd->Data.StrLen / PHONERING_PACKETS;
        buffer->Free();
        buffer->AppendBytes(pRingSnd->Data.Buffer + RingPacket * bytes, bytes);
        RingPacket = (RingPacket + 1) % PHONERING_PACKETS;
        return 1;
    }
    if (cmd.Equals("DESTROY")) {
        delete pRingSnd;
        pRingSnd = NULL;
        RingPacket = 0;
        return 1;
    }
    return 0;
}

int ISDNPHONE::GetPeakLevel(const short *samples, int count) { return PhonePeakLevel(samples, count); }
