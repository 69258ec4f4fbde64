// The soft phone: what the core calls (stand-ins until the window exists),
// its texts and reports, the ring-back tone and the levels.
#include "app/services/isdnphone.h"

#include <string.h>

#include "app/services/callservice.h"
#include "app/services/phoneaudio.h"
#include "merrow/base/arvex.h"
#include "merrow/devices/isdnio.h"
#include "merrow/media/sounds.h"

// An assertion named by the condition's text as the phone has always named it.
#define CHECK(cond, text) AssertFailed((cond) ? 1 : 0, text, __FILE__, __LINE__, NULL, 0)

// Runs the calls of a soft phone on two device slots, 0 for ISDN and 1 for VoIP. PressDial acts on
// DialState: it starts the make-call thread, drops the call, or lets a ringing listener pick up.
// One thread per slot waits in AcceptCall, and ring lines reach DeviceInfoFunction through
// InfoThunk and switch the button to accept. Both directions hand the connected device to
// HandleCall. CallLock guards pDevice and pDeviceRecorder wherever a press or Shutdown uses them
// on a call, so the make-call thread cannot delete its device meanwhile. Shutdown has to join the
// threads before the members go.
ISDNPHONE::ISDNPHONE(APPCORE *app, CALLSERVICEAPP *services, HASHLIST *callers, HASHLIST *targets,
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
      pApp(app),
      pCallers(callers),
      pTargets(targets),
      pDevice(NULL),
      pIsdnListener(NULL),
      pVoipListener(NULL),
      hThreadMakeCall(NULL),
      MakeCallRunning(0),
      MakeCallOver(0),
      Closing(0),
      DialState(ISDNPHONE_DIAL),
      WasHiddenAtRing(0),
      pEchoA(NULL),
      pEchoB(NULL),
      pRingSnd(NULL),
      RingPacket(0),
      ShutDownDone(0),
      DialSlot(0),
      CancelDial(0) {
    // A NULL handle means the slot has no listener thread: StartListeners skips slots that have a
    // handle, and Shutdown joins only those.
    hThreadAccept[0] = hThreadAccept[1] = NULL;
    LogitPrint("ISDNPHONE::ISDNPHONE %s for %s\n", OriginMsn.Buffer ? OriginMsn.Buffer : "",
               TargetList.Buffer ? TargetList.Buffer : "");
    if (pServices) {
        STRING play = pServices->GetSetting("IsdnPhonePlayLevel");
        STRING rec = pServices->GetSetting("IsdnPhoneRecLevel");
        // An empty setting leaves the level at 100; a stored one is forced into 0 to 100, so "250"
        // gives 100 and "-5" gives 0.
        if (play.NotEmpty())
            PlayLevel = play.ToInt() < 0 ? 0 : play.ToInt() > 100 ? 100 : play.ToInt();
        if (rec.NotEmpty())
            RecLevel = rec.ToInt() < 0 ? 0 : rec.ToInt() > 100 ? 100 : rec.ToInt();
    }
    // Needs pServices and pCallers set already, and may write the setting back at once when it
    // drops entries of deleted callers.
    LoadShortDials();
    MakeSoundDevices();
}

ISDNPHONE::~ISDNPHONE() {
    LogitPrint("ISDNPHONE::~ISDNPHONE\n");
    // Joins the make-call and listener threads first, so that none of them runs while the sound
    // devices and the ring-back tone are freed below. After an earlier Shutdown it returns at
    // once.
    Shutdown();
    Stopping = 1;
    FreeSoundDevices();
    delete pRingSnd;
    pRingSnd = NULL;
}

void ISDNPHONE::SetSoundDevices(const char *recorddevice, const char *playdevice) {
    ARVASSERT(recorddevice && playdevice);
    LogitPrint("ISDNPHONE::SetSoundDevices %s, %s\n", recorddevice ? recorddevice : "<NULL>",
               playdevice ? playdevice : "<NULL>");
    // Both names or neither: one NULL leaves the two old names in place.
    if (!recorddevice || !playdevice)
        return;
    RecDeviceName = STRING(recorddevice);
    PlayDeviceName = STRING(playdevice);
}

void ISDNPHONE::ShowWithNumber(const char *number) {
    LogitPrint("ISDNPHONE::ShowWithNumber %s (no window)\n", number ? number : "<none>");
    // The number goes into the field before the press because PressDial reads it from there. NULL
    // or "" just clears the field and dials nothing, which is how an incoming ring uses this
    // method.
    SetNumberText(number ? number : "");
    if (number && *number)
        PressDial();
}

void ISDNPHONE::AddTrayIcon() { LogitPrint("ISDNPHONE::AddTrayIcon (no window)\n"); }

void ISDNPHONE::RemoveTrayIcon() { LogitPrint("ISDNPHONE::RemoveTrayIcon (no window)\n"); }

void ISDNPHONE::SetDisplayText(const char *text) {
    LogitPrint("ISDNPHONE::SetDisplayText %s\n", text ? text : "");
}

void ISDNPHONE::UpdateShortDials() { LogitPrint("ISDNPHONE::UpdateShortDials (no window)\n"); }

// Counts as open from before the make-call thread is created until that thread has cleared up, so
// dialling and a failed dial's clean-up are included, not just a connected call.
int ISDNPHONE::IsCallOpen() { return pDeviceRecorder.load() != NULL || MakeCallRunning.load(); }

// ---- display calls without a window ------------------------------------------------------------

STRING ISDNPHONE::GetNumberText() {
    // The copy is made under the lock so that a SetNumberText on another thread cannot replace the
    // text halfway through it.
    PlainLock.Obtain();
    STRING t = PlainNumber;
    PlainLock.Release();
    return t;
}

void ISDNPHONE::SetNumberText(const char *text) {
    PlainLock.Obtain();
    PlainNumber = STRING(text ? text : "");
    PlainLock.Release();
}

STRING ISDNPHONE::GetChosenOwnNumber() { return OriginMsn; }

int ISDNPHONE::IsHidden() { return 1; }

void ISDNPHONE::Hide() {}

int ISDNPHONE::RingLine(const char *line) { return DeviceInfoFunction(line); }

int ISDNPHONE::WaitServing(EVENTSEM &event, int milliseconds) { return event.Wait(milliseconds); }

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
    // The id is loaded once, so the value tested is the value printed even if the make-call thread
    // resets CallId in between. With -1 there is no call record to address and the text is
    // dropped.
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
    // Minutes and seconds are whole numbers: 125 seconds put 2 in for $MIN and 5 for $SEC. A
    // negative units value means none were reported, and the units phrase is then left out.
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
        // The old tone goes first, so a repeated CREATE starts again at packet 0, and a CREATE
        // that fails leaves no tone: GETPACKET then returns 0.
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
        // The tone is converted through the base format into the format of DataFormat. The
        // intermediate sound belongs to this method and is deleted here, while the target is kept
        // in pRingSnd until DESTROY, the next CREATE or the destructor.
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
        // The tone is handed out in PHONERING_PACKETS equal slices, one per call, and the index
        // wraps to 0 after the last so that the tone loops. The division rounds down, so bytes
        // left over at the end of the sound are not delivered.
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

// ---- numbers and captions ---------------------------------------------------------------------------

STRING PhoneDialNumber(const char *typed) {
    // Turns typed text into what is dialled: separators are dropped, "+" becomes "00" and other
    // characters pass unchanged. "+49 (30) 123-45" gives "00493012345". NULL or separators alone
    // give "", which PressDial takes as nothing to dial.
    STRING out("");
    for (const char *p = typed ? typed : ""; *p; p++) {
        if (strchr(" /-()", *p))
            continue;
        if (*p == '+')
            out += "00";
        else
            out.Append(p, 1);
    }
    return out;
}

STRING PhoneFitCaption(const char *name, int (*fits)(void *context, const char *text), void *context) {
    STRING text(name ? name : "");
    // Each pass cuts four characters and adds three dots, so the text shrinks by one: "Conference"
    // becomes "Confer...", then "Confe...". The loop stops at four characters whether they fit or
    // not, so it ends even if the callback refuses every text.
    while (text.StrLen > 4 && !fits(context, text.Buffer)) {
        text.CutRight(4);
        text += "...";
    }
    return text;
}

// ---- the dial button and the keypad ---------------------------------------------------------------------

namespace {

STRING DeviceInfo(ISDNIO *device, const char *key) {
    STRING s;
    device->GetInfo(&s, key);
    return s;
}

STRING RecordValue(const HASH &record, const char *key) {
    // A missing key reads as an empty string, so callers can convert the result without checking
    // first. The cast below removes const just for the lookup.
    if (!record.Exists(key))
        return STRING("");
    const STRING *v = ((HASH &)record).Get(key);
    return v ? *v : STRING("");
}

}  // namespace

void ISDNPHONE::SetDialState(int state) {
    // The state is stored before the caption changes, so a press that follows the new caption acts
    // on the new state. The state number is also the field number of the caption in the button
    // text.
    DialState = state;
    SetButtonText(TextField(IDS_PHONEBUTTON, state).Buffer);
}

void ISDNPHONE::PressDial() {
    // Read once: the whole press follows this state, even if a ring or the end of a call changes
    // DialState meanwhile.
    int state = DialState.load();
    LogitPrint("ISDNPHONE::PressDial in state %d\n", state);
    if (state == ISDNPHONE_DIAL) {
        // The make-call thread owns the call from its start: a second press
        // before it has changed the button leaves it alone. Once its call is
        // over it only clears up: the press waits for that.
        if (MakeCallRunning.load() && MakeCallOver.load())
            WaitServing(MakeCallDone, -1);
        // MakeCallThread clears MakeCallRunning before it sets MakeCallDone, so a press that
        // waited above passes this test, while one during a live dial is turned away.
        if (MakeCallRunning.load() || pDevice.load()) {
            LogitPrint("ISDNPHONE::PressDial: a call is being made already\n");
            return;
        }
        if (hThreadMakeCall) {
            OSYS::WaitThread(hThreadMakeCall, -1);   // it has ended (MakeCallRunning is clear)
            hThreadMakeCall = NULL;
        }
        STRING number = GetNumberText();
        if (PhoneDialNumber(number.Buffer).IsEmpty())
            return;
        OriginMsn = GetChosenOwnNumber();
        // The record of the chosen own number decides the line: a non-zero "IsVoIP" selects slot
        // 1, otherwise slot 0. Without such a record there is no way to choose, and nothing is
        // dialled.
        int idx = pTargets && OriginMsn.NotEmpty() ? pTargets->Find("Number", OriginMsn.Buffer, 1) : -1;
        CHECK(idx != -1, "idx!=-1");
        if (idx == -1)
            return;
        int slot = RecordValue(*pTargets->GetItem(idx), "IsVoIP").ToInt() ? 1 : 0;
        STRING ctrl = pServices ? pServices->GetDeviceCtrlId(slot) : STRING("<n/a>");
        if (ctrl.IsEmpty() || ctrl.Equals("<n/a>")) {
            LogitPrint("ISDNPHONE::PressDial: slot %d is not there\n", slot);
            return;
        }
        // Everything the thread reads has to be in place before it is created. MakeCallDone is
        // reset so that a later wait cannot return on the previous call's signal, and
        // MakeCallRunning is set here rather than in the thread so that a second press is refused
        // at once.
        DialNumber = number;
        DialSlot = slot;
        DialCtrl = ctrl;
        CancelDial = 0;
        MakeCallOver = 0;
        MakeCallDone.Reset();
        MakeCallRunning = 1;
        hThreadMakeCall = OSYS::CreateThread((OSYSTHREADFUNCTION)MakeCallThunk, this);
        if (!hThreadMakeCall) {
            // No thread will undo these, so it is done here; otherwise IsCallOpen would stay true
            // and later presses would be refused.
            MakeCallRunning = 0;
            MakeCallDone.Set();
        }
        return;
    }
    if (state == ISDNPHONE_HANGUP) {
        // While the lock is held the make-call thread cannot clear pDevice and delete the device.
        // The connected device is looked at first, because during a connected outgoing call both
        // pointers are set and the call must be dropped, not a dial given up.
        CallLock.Obtain();
        ISDNIO *connected = pDeviceRecorder.load();
        ISDNIO *dialling = pDevice.load();
        if (connected) {
            connected->DropCall();
        } else if (dialling) {
            // Still being set up: the dial is given up, MakeCall returns.
            CancelDial = 1;
            dialling->DropAccept();
        } else {
            LogitPrint("ISDNPHONE::PressDial: no call to hang up\n");
        }
        CallLock.Release();
        return;
    }
    // Accept: the listener whose call rings takes it now.
    ISDNIO *listener = pIsdnListener.load();
    // The ISDN listener is asked before the VoIP one, so when both are ringing a press takes the
    // ISDN call.
    if (listener && DeviceInfo(listener, "ONLINE").ToInt()) {
        listener->PickupCall(1, 0);
        return;
    }
    listener = pVoipListener.load();
    if (listener && DeviceInfo(listener, "ONLINE").ToInt()) {
        listener->PickupCall(1, 0);
        return;
    }
    LogitPrint("ISDNPHONE::PressDial: no call to accept\n");
}

void ISDNPHONE::PressKey(int id) {
    if (id < 100 || id > 111)
        return;
    // Ids 100 to 109 are the digits, 110 is "*" and 111 is "#": id 105 gives '5'.
    char key = id < 110 ? (char)('0' + id - 100) : id == 110 ? '*' : '#';
    CallLock.Obtain();
    ISDNIO *device = pDeviceRecorder.load();
    int online = device && DeviceInfo(device, "ONLINE").ToInt();
    if (online)
        SendDtmf(key);
    CallLock.Release();
    // During a call the key went out as a tone and the number field stays as it is. Without one,
    // digits are appended ("030" and id 105 give "0305"), while "*" and "#" are ignored.
    if (online || id >= 110)
        return;
    STRING number = GetNumberText();
    number.Append(&key, 1);
    SetNumberText(number.Buffer);
}

void ISDNPHONE::PressRedial() {
    if (DialState.load() != ISDNPHONE_DIAL || LastNumber.IsEmpty())
        return;
    // LastNumber was stored after PhoneDialNumber and without the outside line, so the field shows
    // the cleaned form and the outside line is added afresh when dialling.
    SetNumberText(LastNumber.Buffer);
    PressDial();
}

void ISDNPHONE::ForceHangup() {
    CallLock.Obtain();
    ISDNIO *device = pDeviceRecorder.load();
    // Acts just when the device is still online, its call is reported as disconnected and the
    // button means hang up, so the press cannot dial or accept instead. PressDial obtains CallLock
    // a second time on this thread, so the lock must allow re-entry.
    if (device && DeviceInfo(device, "ONLINE").ToInt() && DeviceInfo(device, "CALLING_PROGRESS").Equals("DISCONNECTED") &&
        DialState.load() == ISDNPHONE_HANGUP)
        PressDial();
    CallLock.Release();
}

// ---- the make-call thread ------------------------------------------------------------------------------

unsigned int ISDNPHONE::MakeCallThunk(void *self) {
    ((ISDNPHONE *)self)->MakeCallThread();
    return 0;
}

void ISDNPHONE::SetListenerCallbacks(int on) {
    // A slot without a listener is NULL here and skipped. Switching the callback off keeps rings
    // from changing the display and button during an outgoing call; the listeners themselves go on
    // running.
    ISDNIO *listeners[2] = {pIsdnListener.load(), pVoipListener.load()};
    for (ISDNIO *l : listeners)
        if (l)
            l->SetInfoCallback(on ? InfoThunk : NULL, on ? this : NULL);
}

void ISDNPHONE::MakeCallThread() {
    LogitPrint("ISDNPHONE::MakeCallThread on slot %d\n", DialSlot);
    // No incoming call is offered while this call lasts.
    SetListenerCallbacks(0);
    ISDNIO *device = new ISDNIO(OriginMsn.Buffer ? OriginMsn.Buffer : "", "VOICE", DialCtrl.Buffer);
    if (!device->IsUpAndRunning()) {
        // The line went away since the slot was checked: shown, not asserted.
        MakeCallOver = 1;
        LogitPrint("ISDNPHONE::MakeCallThread: the device is not running\n");
        SetDisplayText(TextField(IDS_PHONEINFO, 2).Buffer);
        delete device;
    } else {
        // From here on a hang-up press or Shutdown can find the device and give up the dial.
        CallLock.Obtain();
        pDevice = device;
        CallLock.Release();
        device->TrashIncomingData(1);
        if (pServices && pServices->GetSetting("IsdnPhoneSuppressMsn").ToInt())
            device->SuppressOwnNumber(1);
        STRING number = PhoneDialNumber(DialNumber.Buffer);
        LastNumber = number;
        SetDisplayText((TextField(IDS_PHONEINFO, 0) + " " + number).Buffer);
        SetDialState(ISDNPHONE_HANGUP);
        Direction = "OUT";
        // The same id is given to the call record made below and kept in CallId, so that later
        // ReportStatus lines reach that record.
        long id = (long)GetUniqueId();
        CallId = id;
        if (pServices) {
            STRING status = TextField(IDS_PHONEINFO, 0);
            STRING line = pServices->MakeListEvent(OriginMsn.Buffer ? OriginMsn.Buffer : "", ("L" + number).Buffer,
                                                   (int)id, "VOICECALL", NULL, 0, 0, (unsigned long long)GetTime(),
                                                   status.Buffer ? status.Buffer : "");
            // The handler gets the line without its first word: "A B C" is passed on as "B C". A
            // line without a blank is not reported.
            int blank = line.PosChar(' ');
            if (blank >= 0)
                pServices->DeviceInfoCallOutHandler(line.Mid(blank + 1).Buffer);
        }
        // A hang-up or a shutdown that came before this point skips the dial and is treated as a
        // failed one. The outside line is put in front just for dialling: "0" and "030123" dial
        // "0030123", while the display, the record and LastNumber keep "030123".
        int connected = Closing.load() || CancelDial.load() ? 0 : device->MakeCall((OutsideLine + number).Buffer);
        if (connected) {
            // Connected: from now on a hang-up press drops this call. A press
            // that came before is checked under the same lock, so none is lost
            // between MakeCall's return and the call's start.
            CallLock.Obtain();
            int cancelled = Closing.load() || CancelDial.load();
            if (!cancelled)
                pDeviceRecorder = device;
            CallLock.Release();
            if (cancelled) {
                // The network call came up although it had been given up, so it is dropped and
                // handled below as not connected.
                device->DropCall();
                connected = 0;
            }
        }
        if (connected) {
            ReportStatus(TextField(IDS_PHONEINFO, 1).Buffer);
            HandleCall(device);   // (its end shows the dial text: MakeCallOver is set there)
        } else {
            MakeCallOver = 1;
            // The device's own error text goes to the display, while the record gets the fixed
            // phrase. It must be read before the device is deleted below.
            STRING error = DeviceInfo(device, "LASTERRORSTRING");
            SetDisplayText(error.Buffer ? error.Buffer : "");
            ReportStatus(TextField(IDS_PHONEINFO, 2).Buffer);
        }
        CallId = -1;
        device->SetInfoCallback(NULL, NULL);
        // The pointer is cleared under the lock before the delete, so a press or Shutdown that
        // holds CallLock sees either a live device or none.
        CallLock.Obtain();
        pDevice = NULL;
        CallLock.Release();
        delete device;
    }
    // The button shows "Dial" before the rings are shown again: a ring that
    // comes at once sets "Accept", and this thread must not turn it back
    // into "Dial" (a press would then dial out instead of taking the call).
    MakeCallOver = 1;
    SetDialState(ISDNPHONE_DIAL);
    SetListenerCallbacks(1);
    MakeCallRunning = 0;
    MakeCallDone.Set();
    LogitPrint("ISDNPHONE::~MakeCallThread\n");
}

// ---- the listeners --------------------------------------------------------------------------------

unsigned int ISDNPHONE::AcceptIsdnThunk(void *self) {
    ((ISDNPHONE *)self)->AcceptThread(0);
    return 0;
}

unsigned int ISDNPHONE::AcceptVoipThunk(void *self) {
    ((ISDNPHONE *)self)->AcceptThread(1);
    return 0;
}

int ISDNPHONE::InfoThunk(void *self, const char *line) { return ((ISDNPHONE *)self)->RingLine(line); }

void ISDNPHONE::StartListeners(int lineup, int secondlineup) {
    if (TargetList.IsEmpty() || !pServices)
        return;
    int up[2] = {lineup, secondlineup};
    for (int slot = 0; slot < 2; slot++) {
        // A slot that already has its thread is skipped, so the method can be called again when
        // the other line comes up later.
        if (!up[slot] || hThreadAccept[slot])
            continue;
        // Stored before the thread starts, because AcceptThread builds its device parameter from
        // it.
        AcceptCtrl[slot] = pServices->GetDeviceCtrlId(slot);
        if (AcceptCtrl[slot].IsEmpty() || AcceptCtrl[slot].Equals("<n/a>"))
            continue;
        (slot ? VoipAcceptDone : IsdnAcceptDone).Reset();
        hThreadAccept[slot] = OSYS::CreateThread((OSYSTHREADFUNCTION)(slot ? AcceptVoipThunk : AcceptIsdnThunk), this);
        if (!hThreadAccept[slot])
            (slot ? VoipAcceptDone : IsdnAcceptDone).Set();
    }
}

void ISDNPHONE::AcceptThread(int slot) {
    LogitPrint("ISDNPHONE::AcceptThread slot %d\n", slot);
    EVENTSEM &done = slot ? VoipAcceptDone : IsdnAcceptDone;
    std::atomic<ISDNIO *> &mine = slot ? pVoipListener : pIsdnListener;
    STRING parm;
    parm.Printf("%s %d", AcceptCtrl[slot].Buffer, ISDNPHONE_PICKUPDELAY);
    ISDNIO *listener = new ISDNIO(TargetList.Buffer, "VOICE", parm.Buffer);
    // The listener is not published in this case, so Shutdown finds NULL for the slot. Setting the
    // event keeps its wait from going on for a thread that has left.
    if (!listener->IsUpAndRunning()) {
        LogitPrint("ISDNPHONE::AcceptThread: the listener of slot %d is not running\n", slot);
        delete listener;
        done.Set();
        return;
    }
    listener->TrashIncomingData(1);
    mine = listener;
    // No ring is shown while an outgoing call is made.
    if (!MakeCallRunning.load())
        listener->SetInfoCallback(InfoThunk, this);
    while (!Closing.load()) {
        if (listener->AcceptCall()) {
            // AcceptCall may return with a call just as the phone closes; it is dropped here and
            // not handed to HandleCall.
            if (Closing.load()) {
                listener->DropCall();
                break;
            }
            // The call is the one to hang up before the button says so: a
            // press at once must find it.
            CallLock.Obtain();
            pDeviceRecorder = listener;
            CallLock.Release();
            SetDialState(ISDNPHONE_HANGUP);
            Direction = "IN";
            HandleCall(listener);
            // HandleCall can return with the line still up; it is dropped so that the next
            // AcceptCall starts without a call.
            if (DeviceInfo(listener, "ONLINE").ToInt())
                listener->DropCall();
        } else if (!Closing.load()) {
            // Takes back the accept caption of a ring that came to nothing. While an outgoing call
            // is made or a call is connected, the button belongs to that call and is left alone.
            if (!MakeCallRunning.load() && !pDeviceRecorder.load())
                SetDialState(ISDNPHONE_DIAL);
            OSYS::Sleep(50);   // a refused listen does not spin
        }
    }
    // The listener is not deleted here, because Shutdown may still call DropAccept on it; Shutdown
    // deletes it after joining this thread.
    listener->SetInfoCallback(NULL, NULL);
    done.Set();
    LogitPrint("ISDNPHONE::~AcceptThread slot %d\n", slot);
}

int ISDNPHONE::DeviceInfoFunction(const char *line) {
    if (pServices && pServices->IsShuttingDown())
        return 1;
    STRING text(line ? line : "");
    LogitPrint("ISDNPHONE::DeviceInfoFunction %s\n", text.Buffer ? text.Buffer : "");
    if (text.Word(0).Equals("RING") && text.Word(1).Equals("FROM")) {
        // Noted before the phone is shown, so that RING CANCEL can hide it again if it was hidden.
        // The NULL passed next clears the number without dialling.
        WasHiddenAtRing = IsHidden();
        ShowWithNumber(NULL);
        STRING info = TextField(IDS_PHONEINFO, 6);
        STRING caller = pServices ? pServices->CapiToNational(text.Word(2).Buffer) : text.Word(2);
        info.Replace("$NUMBER", caller.Buffer ? caller.Buffer : "", TRUE);
        SetDisplayText(info.Buffer ? info.Buffer : "");
        SetDialState(ISDNPHONE_ACCEPT);
        return 0;
    }
    if (text.Word(0).Equals("RING") && text.Word(1).Equals("CANCEL")) {
        // Only a call still offered: one that was picked up goes on.
        if (DialState.load() != ISDNPHONE_ACCEPT || pDeviceRecorder.load())
            return 0;
        if (WasHiddenAtRing)
            Hide();
        SetDisplayText("");
        SetDialState(ISDNPHONE_DIAL);
        return 0;
    }
    // The listeners report nothing else; an unknown line is logged and left.
    LogitPrint("ISDNPHONE::DeviceInfoFunction: line not expected\n");
    return 0;
}

// ---- the end ---------------------------------------------------------------------------------------

void ISDNPHONE::Shutdown() {
    // The destructor calls this again after an explicit shutdown; the second call must not store
    // the settings or join the threads once more.
    if (ShutDownDone)
        return;
    ShutDownDone = 1;
    LogitPrint("ISDNPHONE::Shutdown\n");
    if (pServices) {
        pServices->StoreSetting("IsdnPhonePlayLevel", STRING(PlayLevel.load()).Buffer);
        pServices->StoreSetting("IsdnPhoneRecLevel", STRING(RecLevel.load()).Buffer);
        pServices->SaveLists(0, 0, 0);
    }
    StopRecording();
    // Set before the accepts are dropped: a listener woken from AcceptCall tests Closing, and
    // would otherwise start to wait for the next call.
    Closing = 1;
    SetListenerCallbacks(0);
    ISDNIO *listeners[2] = {pIsdnListener.load(), pVoipListener.load()};
    for (ISDNIO *l : listeners)
        if (l)
            l->DropAccept();
    Stopping = 1;
    // A call being set up may wait in MakeCall until the network gives up:
    // it is given up here, so the wait below ends at once.
    CallLock.Obtain();
    ISDNIO *dialling = pDevice.load();
    // A set pDeviceRecorder means a connected call, not a dial to give up. If MakeCall has just
    // succeeded but the thread has not yet taken CallLock, it finds the cancel flag under that
    // lock and drops the call itself.
    if (dialling && !pDeviceRecorder.load()) {
        CancelDial = 1;
        dialling->DropAccept();
    }
    CallLock.Release();
    if (hThreadMakeCall) {
        WaitServing(MakeCallDone, -1);
        OSYS::WaitThread(hThreadMakeCall, -1);
        hThreadMakeCall = NULL;
    }
    for (int slot = 0; slot < 2; slot++) {
        if (!hThreadAccept[slot])
            continue;
        EVENTSEM &done = slot ? VoipAcceptDone : IsdnAcceptDone;
        std::atomic<ISDNIO *> &mine = slot ? pVoipListener : pIsdnListener;
        // A wait the thread had not begun when it was cancelled is cancelled again.
        while (!WaitServing(done, 200)) {
            Stopping = 1;
            ISDNIO *l = mine.load();
            if (l)
                l->DropAccept();
        }
        OSYS::WaitThread(hThreadAccept[slot], -1);
        hThreadAccept[slot] = NULL;
        // Safe to delete only after the join above, since the thread uses the listener up to its
        // end. The exchange leaves NULL behind, so later readers of the pointer skip the slot.
        delete mine.exchange(NULL);
    }
    // Holds because the make-call thread, joined above, clears pDevice before it ends.
    CHECK(pDevice.load() == NULL, "this->pDevice==NULL");
}

// ---- short dials and volumes ---------------------------------------------------------------------------

void ISDNPHONE::LoadShortDials() {
    STRING text = pServices ? pServices->GetSetting("IsdnPhoneShortDials") : STRING("");
    ShortDials = HASH(text);
    // Without an address book no handle can be checked, so the stored entries are kept as they
    // are.
    if (!pCallers)
        return;
    // Entries whose caller is gone from the address book are deleted.
    for (int i = ShortDials.Keys.GetItemCount() - 1; i >= 0; i--) {
        // The key is copied because deleting the entry also removes it from Keys. The loop runs
        // from the end so that a deletion does not shift the entries still to be visited.
        STRING key = *ShortDials.Keys.GetItem(i);
        if (pCallers->FindHandle(RecordValue(ShortDials, key.Buffer).ToInt()) >= 0)
            continue;
        ShortDials.Delete(key.Buffer);
        SaveShortDials();
    }
}

void ISDNPHONE::SaveShortDials() {
    if (!pServices)
        return;
    pServices->StoreSetting("IsdnPhoneShortDials", ShortDialsText().Buffer);
    pServices->SaveLists(0, 0, 0);
}

STRING ISDNPHONE::ShortDialsText() {
    STRING text;
    ShortDials.SaveToString(text);
    // A string without a buffer is replaced by "", so that StoreSetting receives a text when no
    // short dials are left.
    return text.Buffer ? text : STRING("");
}

HASH *ISDNPHONE::GetShortDial(int position) {
    STRING key(position);
    if (!pCallers || !ShortDials.Exists(key.Buffer))
        return NULL;
    // The stored value is a caller's handle, not an index, so it is looked up at each call. An
    // entry whose caller has been deleted is removed and saved on the spot. The record returned
    // still belongs to pCallers.
    int idx = pCallers->FindHandle(RecordValue(ShortDials, key.Buffer).ToInt());
    if (idx < 0) {
        ShortDials.Delete(key.Buffer);
        SaveShortDials();
        return NULL;
    }
    return pCallers->GetItem(idx);
}

void ISDNPHONE::SetShortDial(int position, int handle) {
    STRING key(position);
    // Handle 0 means no caller: SetShortDial(3, 0) removes the entry at position 3.
    if (handle)
        ShortDials[key.Buffer] = STRING(handle);
    else if (ShortDials.Exists(key.Buffer))
        ShortDials.Delete(key.Buffer);
    SaveShortDials();
}

void ISDNPHONE::SetPlayVolume(int level) {
    level = level < 0 ? 0 : level > 100 ? 100 : level;
    // The level is kept even when no player is open, and Shutdown stores it for the next start.
    // Out-of-range input is clamped first: 120 becomes 100.
    PlayLevel = level;
    if (pPlayer)
        SetDeviceVolume(0, level);
}

void ISDNPHONE::SetRecVolume(int level) {
    level = level < 0 ? 0 : level > 100 ? 100 : level;
    // Works as in SetPlayVolume; the 1 passed below selects the recording side, where 0 is the
    // playing side.
    RecLevel = level;
    if (pRecorder)
        SetDeviceVolume(1, level);
}
