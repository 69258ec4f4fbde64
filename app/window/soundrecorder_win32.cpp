// The sound recorder.
#include "app/window/soundrecorder_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/winseams.h"
#include "merrow/devices/soundblaster.h"
#include "merrow/media/sounds.h"
#include "merrow/window/winmisc_win32.h"

// Captures wave input into one growing sound in memory behind a modal dialog. The first button
// press starts the clock, creates the sound and starts the input, in that order; RecordCallback
// then appends converted buffers while OnTimer refreshes the display. The next press, or closing
// the window, goes through Close, which stops the input before it ends the dialog, so the caller
// reads a finished sound.
STRING SoundRecorderTimeText(long long seconds) {
    if (seconds < 0)
        seconds = 0;
    STRING text;
    // Hours do not wrap at a day: 3725 gives 01:02:05 and 90000 gives 25:00:00.
    text.Printf("%02d:%02d:%02d", (int)(seconds / 3600), (int)((seconds / 60) % 60), (int)(seconds % 60));
    return text;
}

SOUNDRECORDER::SOUNDRECORDER(WINDOW *parent)
    : DIALOG(SOUNDRECORDER_TEMPLATE, parent ? parent->hWnd : NULL),
      pParent(parent),
      pRecordButton(NULL),
      pTimeDisplay(NULL),
      StartTime(0),
      Recording(0),
      pWaveIn(new SoundBlaster()),
      pRecordedWav(NULL),
      Closing(0) {
    // Without a window both controls stay NULL, which is why the other methods test them before
    // use.
    if (hWnd) {
        pRecordButton = new CONTROL(hWnd, SOUNDRECORDER_BUTTON);
        pTimeDisplay = new CONTROL(hWnd, SOUNDRECORDER_TIME);
        SetTopmost(TRUE);
    }
}

SOUNDRECORDER::~SOUNDRECORDER() {
    // The input goes first: RecordCallback writes to pRecordedWav through this object, so the
    // sound may be freed only once no more buffers can arrive.
    if (pWaveIn)
        pWaveIn->RecordStop();
    delete pWaveIn;
    pWaveIn = NULL;
    delete pRecordedWav;
    pRecordedWav = NULL;
    delete pRecordButton;
    delete pTimeDisplay;
}

void SOUNDRECORDER::RecordCallback(void *self, BASESOUND *sound) {
    LogitPrint("SOUNDRECORDER::RecordCallback\n");
    SOUNDRECORDER *r = (SOUNDRECORDER *)self;
    if (!r->pRecordedWav || !sound)
        return;
    WAV16SOUND converted("SOUND WAV16:8000", SOUND_DEFAULTBLOCKSIZE);
    BASESOUND *base = sound->ToBase();
    converted.FromBase(*base);
    delete base;
    r->pRecordedWav->Data.AppendBytes(converted.Data.Buffer, converted.Data.StrLen);
}

int SOUNDRECORDER::OnPushbutton(int id) {
    LogitPrint("SOUNDRECORDER::OnPushbutton entered\n");
    if (id != SOUNDRECORDER_BUTTON) {
        // Cancel and Escape keep nothing; the input stops first.
        if (pWaveIn)
            pWaveIn->RecordStop();
        StopTimer(SOUNDRECORDER_TIMER);
        return DIALOG::OnPushbutton(id);
    }
    if (Recording) {
        Close();
        return 1;
    }
    Recording = 1;
    if (pRecordButton)
        pRecordButton->SetText(IsLanguageGerman() ? "Aufnahme stoppen" : "Stop Recording");
    StartTime = GetTime();
    StartTimer(SOUNDRECORDER_TIMER, 1000);
    delete pRecordedWav;
    pRecordedWav = CreateSound("SOUND WAV16:8000");
    ARVASSERT(pRecordedWav);
    if (pRecordedWav && pWaveIn && pWaveIn->RecordStart(8000, 256, RecordCallback, this, -1))
        return 1;
    STRING text, title;
    OSYS::GetStringFromResource(text, IDS_RECORDFAILED, OSYS_RESOURCEMODULE);
    OSYS::GetStringFromResource(title, 10004, OSYS_RESOURCEMODULE);
    LogitPrint("SOUNDRECORDER: no wave input\n");
    WINSEAMS::ShowMessageBox(hWnd, text.Buffer ? text.Buffer : "", title.Buffer ? title.Buffer : "",
                             MB_OK | MB_ICONHAND | MB_SETFOREGROUND);
    // Close takes its result from Recording, so clearing it makes the dialog end with 0 although
    // pRecordedWav may already exist.
    Recording = 0;
    Close();
    return 1;
}

int SOUNDRECORDER::OnTimer(UINT_PTR id) {
    if (id != SOUNDRECORDER_TIMER)
        return 0;
    // The elapsed time comes from the clock, not from counting ticks, so late or dropped timer
    // messages add no error.
    if (pTimeDisplay)
        pTimeDisplay->SetText(SoundRecorderTimeText(GetTime() - StartTime).Buffer);
    return 1;
}

int SOUNDRECORDER::OnClose() {
    LogitPrint("SOUNDRECORDER::OnClose\n");
    // Closing the window during a recording keeps it, with result 1, just as the stop button does.
    Close();
    return 1;
}

void SOUNDRECORDER::Close() {
    // Stopping waits for the buffers still at the device while the dialog's
    // messages are served: a second press finds the close under way.
    if (Closing)
        return;
    Closing = 1;
    if (pWaveIn)
        pWaveIn->RecordStop();
    StopTimer(SOUNDRECORDER_TIMER);
    EndDialog(Recording && pRecordedWav ? 1 : 0);
}
