// The soft phone where there are no wave devices (the native build): the
// platform-neutral parts build and run, a call's audio path does not.
#include "app/services/callservice.h"
#include "app/services/isdnphone.h"
#include "merrow/base/arvex.h"

void ISDNPHONE::MakeSoundDevices() {
    pPlayer = NULL;
    pRecorder = NULL;
}

void ISDNPHONE::FreeSoundDevices() {}

void ISDNPHONE::ShowMessageBox(int textid) {
    STRING text = pServices ? pServices->GetText(textid) : STRING();
    LogitPrint("ISDNPHONE::ShowMessageBox %s\n", text.Buffer ? text.Buffer : "");
}

void ISDNPHONE::DrawLevelMeter(void *dc, int left, int top, int right, int bottom, int peak, int volume) {
    (void)dc;
    (void)left;
    (void)top;
    (void)right;
    (void)bottom;
    (void)peak;
    (void)volume;
}

void ISDNPHONE::SetDeviceVolume(int in, int level) {
    (void)in;
    (void)level;
}

void ISDNPHONE::StopRecording() {}

// There is no audio path without wave devices: a call ends at once.
void ISDNPHONE::HandleCall(ISDNIO *device) {
    (void)device;
    LogitPrint("ISDNPHONE::HandleCall: no wave devices here\n");
}

void ISDNPHONE::SendDtmf(char key) { LogitPrint("ISDNPHONE::SendDtmf %c: no wave devices here\n", key); }
