// The sound recorder: the stand-in until the call services bring it.
#include "app/soundrecorder.h"

#include "merrow/arvex.h"
#include "merrow/sounds.h"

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
