// The sound recorder: a small topmost modal dialog (template 2048) that
// records from the PC's default wave input into memory, showing the elapsed
// time, until the user stops it. The announcement and sound settings use it
// through RecordSoundFile and the address-book editor.
//
// Windows only.
#pragma once

#include <windows.h>

#include "merrow/window/window.h"

class BASESOUND;
class CONTROL;
class SoundBlaster;

#define SOUNDRECORDER_TEMPLATE 2048
#define SOUNDRECORDER_BUTTON   101    // start, then stop the recording
#define SOUNDRECORDER_TIME     651    // the elapsed time
#define SOUNDRECORDER_TIMER    1
#define IDS_RECORDFAILED       2994

// "hh:mm:ss" of a number of seconds (the time display).
STRING SoundRecorderTimeText(long long seconds);

class SOUNDRECORDER : public DIALOG {
public:
    // The dialog over the parent, on top of other windows; nothing recorded yet.
    explicit SOUNDRECORDER(WINDOW *parent);
    ~SOUNDRECORDER() override;

    // DoModal gives 1 when a recording was made and stopped (then in
    // pRecordedWav, "SOUND WAV16:8000"), else 0.
    int OnPushbutton(int id) override;
    int OnTimer(UINT_PTR id) override;
    int OnClose() override;

    // One buffer of the wave input (recorder thread).
    static void RecordCallback(void *self, BASESOUND *sound);

    WINDOW *pParent;
    CONTROL *pRecordButton;
    CONTROL *pTimeDisplay;
    long long StartTime;          // seconds since 1970
    int Recording;                // 1 while recording
    SoundBlaster *pWaveIn;
    BASESOUND *pRecordedWav;      // owned; NULL before the first recording

private:
    int Closing;                  // the input is being stopped
    void Close();
};
