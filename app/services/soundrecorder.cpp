// The sound recorder: the stand-in until the call services bring it.
#include "app/services/soundrecorder.h"

#include "merrow/base/arvex.h"
#include "merrow/media/sounds.h"

SOUNDRECORDER::SOUNDRECORDER(WINDOW *parent) : pRecordedWav(0) {
    (void)parent;
    LogitPrint("SOUNDRECORDER::SOUNDRECORDER (stand-in: no dialog)\n");
}

SOUNDRECORDER::~SOUNDRECORDER() {
    delete pRecordedWav;
    pRecordedWav = 0;
}

int SOUNDRECORDER::DoModal() {
    LogitPrint("SOUNDRECORDER::DoModal: nothing recorded (stand-in)\n");
    return 0;
}
