// The answering machine of one own number.
//
// An ANSWERPHONE owns an ISDN device of call type "SOUND" that listens for
// calls to its number, and a worker thread that, for every call the device
// connects, takes the call over from APP (the call id handed over by
// SetCallRecord and SetCallId), claims its call record, plays the
// announcement chosen by the own number's "Fon..." keys, records the caller
// into a WAV file in the messages folder and reports the message to APP.
// Tones and announcements go to the B channel as G.711 ("LocalCountry" 1 or
// 81: mu-law, else A-law); the message is kept as 16-bit linear WAV.
//
// Threads: the worker; while a sound plays into the call, one playback
// thread; the callers of SetCallRecord/SetCallId (APP's device thread) and
// RejectCall (GUI). The hand-over goes through SubsysHandlerMutex and the
// manual-reset SubsysHandlerLock; the flags shared between worker and
// playback thread are atomics. Every start of a playback stops and joins the
// one before, so one thread at a time writes audio to the device.
//
// Pauses on the line: the device takes data ahead of the line (up to five
// blocks wait for the line), so the playback thread waits until the line has
// played what it wrote before it pauses, beeps, starts recording or drops the
// call; the caller hears the 500-ms pause as 500 ms.
//
// The remote control by DTMF (DoDtmf, RemoteControl) is a placeholder here.
//
// Platform-neutral; the PC's wave-out device of "FonPlayDuringRecord" comes
// through ANSWERPHONEPCOUT (answerphone_win32.cpp; none on the host).
#pragma once

#include <atomic>

#include "app/callservice.h"
#include "merrow/hash.h"
#include "merrow/osys.h"
#include "merrow/strings.h"

class BASESOUND;
class DTMF;
class ISDNIO;

// AfterPlayback bits: what the playback thread does when its sound has played.
#define ANSWERPHONE_AFTER_RECORD 1
#define ANSWERPHONE_AFTER_BEEP   2
#define ANSWERPHONE_AFTER_TONE   4
#define ANSWERPHONE_AFTER_HANGUP 8

// Texts of the language module.
#define IDS_ANSWERPHONESTATES 2928   // status words, "|" separated
#ifndef IDS_APPTITLE
#define IDS_APPTITLE          10004  // the program's title: boxes, started programs
#endif

// Status words of text 2928.
#define ANSWERPHONE_STATE_ANNOUNCING 0
#define ANSWERPHONE_STATE_HUNGUP     1
#define ANSWERPHONE_STATE_RECORDING  2
#define ANSWERPHONE_STATE_NEWSOUND   4
#define ANSWERPHONE_STATE_REMOTE     5

// At most this long (seconds) from the start of the recording loop.
#define ANSWERPHONE_MAXCALL 600

// The PC's wave-out device while a caller is recorded.
class ANSWERPHONEPCOUT {
public:
    virtual ~ANSWERPHONEPCOUT() {}
    // Queues one block (any kind, at the rate it was opened with).
    virtual void Play(const BASESOUND &sound) = 0;
    // The default wave-out device at the rate; NULL when it does not open.
    static ANSWERPHONEPCOUT *Open(int rate);
};

// The announcement of a call and what follows it (steps 7 and 8 of a call).
struct ANNOUNCEMENTCHOICE {
    STRING Announcement;   // a WAV file; "<NONE>" or "" for none
    int AfterPlayback;     // ANSWERPHONE_AFTER_*
    int RemoteTakesCall;   // a remote number called: the remote control takes the call
};

class ANSWERPHONE {
public:
    HASH *Target;                       // the own-number entry (APP's)
    std::atomic<ISDNIO *> pDevice;      // owned; NULL once destruction has begun
    DTMF *pDtmf;                        // detector of the current call
    void *hWorkThread;
    CALLSERVICEAPP *pApp;
    std::atomic<int> StopWorker;
    std::atomic<long long> RecordStartTime;
    std::atomic<int> AfterPlayback;
    std::atomic<int> PlaybackDone;
    std::atomic<int> Recording;
    STRING Announcement;
    std::atomic<long long> LastPlayTime;
    STRING CodeBuffer;
    int AwaitRemoteEvent;
    int RemoteState;
    int MessageIdx;
    EVENTSEM SubsysHandlerLock;
    MUTEXSEM SubsysHandlerMutex;
    unsigned long CurrentCallId;
    unsigned long NextCallId;
    HASH *pCaller;
    STRING SoundFormat;
    void *hPlaybackThread;
    std::atomic<int> StopThread;
    std::atomic<int> StopPlay;
    BASESOUND *pPlaybackSound;

    // The own-number entry, the controller id text ("1", "2F") and APP.
    ANSWERPHONE(HASH *target, const char *controller, CALLSERVICEAPP *app);
    // Aborts the accept, ends a running call and waits for the worker.
    ~ANSWERPHONE();

    // The hand-over from APP's ring handling: the caller's address-book
    // entry (NULL: unknown) first, then the call id.
    void SetCallRecord(HASH *caller);
    void SetCallId(unsigned long callid);
    // The entry's "Number".
    STRING GetNumber();
    // Rejects the offered call softly; the device's result (0 without one).
    int RejectCall();
    // The status of the current call record (text 2928's words).
    void SetStatus(const char *text);
    // Starts playing the sound (owned from now on; NULL: the error signal).
    void PlaybackMessage(BASESOUND *sound);
    void AbortPlayback();
    // A sine of 8192 at the call's rate straight to the device, in one write.
    void PlayTone(int hz, int ms);
    // The remote control (a later part): received audio and keys.
    void DoDtmf(const unsigned char *data, int length);
    void RemoteControl(char key);

    // ---- the steps that need no call: each tested on its own -----------------

    // The announcement choice of one call: the own-number entry, the caller's
    // address-book entry (NULL: unknown) and the call record's "CallerNumber".
    static ANNOUNCEMENTCHOICE ChooseAnnouncement(CALLSERVICEAPP *app, HASH &target, HASH *caller,
                                                 const STRING &recordcaller);
    // A random "*.wav" of the folder (by the seconds of GetTime), "<NONE>" without.
    static STRING PickRandomAnnouncement(const STRING &folder);
    // The message of a recording in a G.711 format, or NULL when none is
    // kept (no recording, or less than 2 seconds): above 2 x rate bytes the
    // last rate/2 bytes go (the hang-up), the rest becomes 16-bit linear,
    // normalised. Owned by the caller.
    static BASESOUND *KeepMessage(const BASESOUND &recording, int recording_on, long long seconds);
    // The audio format of the B channel by "LocalCountry".
    static const char *AudioFormat(const STRING &localcountry);

private:
    void StartWorkThread();
    static unsigned int WorkThreadEntry(void *self);
    void WorkThread();
    // One connected call from the hand-over to the finish.
    void HandleCall(ISDNIO *dev, HASH *caller);
    static unsigned int PlaybackThreadEntry(void *self);
    void PlaybackMessageThread();
    // Writes bytes of SoundFormat to the device in one write.
    void WriteToDevice(ISDNIO *dev, const BASESOUND &sound);
    // Waits until the line has played what was written (or the call or the
    // playback ends).
    void WaitUntilPlayed(ISDNIO *dev);
    // A word of text 2928.
    STRING StateText(int word);
    // Starts "FonExecuteAfterHookup" or "...AfterHangup" when set.
    void RunAfter(const char *key, const STRING &callernumber);
    int Flag(const char *key);
    STRING Value(const char *key);

    ANSWERPHONE(const ANSWERPHONE &);
    ANSWERPHONE &operator=(const ANSWERPHONE &);
};
