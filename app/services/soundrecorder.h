// The sound recorder: a small topmost modal dialog that records from the
// default wave input into memory until the user stops it.
//
// What is here is what the application core calls. The bodies are stand-ins
// until the call services bring the recorder: no dialog, nothing recorded.
//
// Platform-neutral: no system headers.
#pragma once

class BASESOUND;
class WINDOW;

class SOUNDRECORDER {
public:
    explicit SOUNDRECORDER(WINDOW *parent);
    virtual ~SOUNDRECORDER();
    // Runs the dialog: 1 when a recording was made and stopped (then in
    // pRecordedWav, "SOUND WAV16:8000"), else 0.
    virtual int DoModal();

    BASESOUND *pRecordedWav;   // owned; NULL before the first recording

private:
    SOUNDRECORDER(const SOUNDRECORDER &);
    SOUNDRECORDER &operator=(const SOUNDRECORDER &);
};
