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
// The recording begins where the beep ends on the line, not where the
// playback thread comes to start it: the worker keeps what it reads before
// the recording in a pre-roll, counted in bytes of the call, and the device
// tells where the caller's audio stood when the beep's last block had been
// played (ISDNIO::ReceivedWhenSent). The pre-roll from there on goes into
// the message, so a caller who speaks at the end of the beep loses nothing,
// and nothing the line brought while the announcement or the beep played is
// kept.
//
// The remote control by DTMF: every read of the call goes through the
// call's detector (DoDtmf); each key is one step of RemoteControl. Locked,
// the keys skip the announcement ("*", "#") or walk the menu files of
// extended mode; "9" and three more keys enter the code ("FonRemoteCode").
// Active (the right code, or a caller from "FonRemoteNumber"), the keys play,
// walk and delete the messages and run the remote events ("FonRemoteEvents").
// Every reply is one sound of spoken phrases (SAYIT) and files, played
// through PlaybackMessage. After three wrong codes in one call code entry
// is off for the rest of that call; nine wrong codes within an hour over
// all calls switch it off for every caller for an hour (REMOTELOCKOUT).
//
// The phrase engine, the PC's sound device, the shell and the playback of a
// reply are reached through ANSWERPHONESEAMS, so that tests replace them.
//
// Platform-neutral; the PC's wave-out device of "FonPlayDuringRecord" comes
// through ANSWERPHONEPCOUT (answerphone_win32.cpp; none on the host).
#pragma once

#include <atomic>
#include <string>

#include "app/services/callmachine.h"
#include "app/services/callservice.h"
#include "merrow/base/hash.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"

class BASESOUND;
class DTMF;
class ISDNIO;
class STRINGARRAY;

// AfterPlayback bits: what the playback thread does when its sound has played.
#define ANSWERPHONE_AFTER_RECORD 1
#define ANSWERPHONE_AFTER_BEEP   2
#define ANSWERPHONE_AFTER_TONE   4
#define ANSWERPHONE_AFTER_HANGUP 8

// Texts of the language module.
#define IDS_ANSWERPHONESTATES 2928   // status words, "|" separated
// The notice that nine wrong codes switched code entry off ($UNTIL, $CALLS).
#define IDS_REMOTELOCKED      3005
#ifndef IDS_APPTITLE
#define IDS_APPTITLE          10004  // the program's title: boxes, started programs
#endif

// Status words of text 2928.
#define ANSWERPHONE_STATE_ANNOUNCING 0
#define ANSWERPHONE_STATE_HUNGUP     1
#define ANSWERPHONE_STATE_RECORDING  2
#define ANSWERPHONE_STATE_NEWSOUND   4
#define ANSWERPHONE_STATE_REMOTE     5
#define ANSWERPHONE_STATE_DISKFULL   6   // message not saved: disk full
#define ANSWERPHONE_STATE_WRITEERROR 7   // message not saved: write error
#define ANSWERPHONE_STATE_CUTSHORT   8   // message cut short: disk full ("$HOWMANY")

// Texts of the notice of a message that was not stored (text 2998's fields).
#ifndef IDS_MESSAGENOTSTORED
#define IDS_MESSAGENOTSTORED  2998
#endif
#define ANSWERPHONE_NOTICE_DISKFULL   0
#define ANSWERPHONE_NOTICE_WRITEERROR 1
#define ANSWERPHONE_NOTICE_CUTSHORT   2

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

// What the remote control reaches beyond the call. Tests replace them
// (ANSWERPHONE::SetSeams) so that nothing is spoken, played on the PC or
// opened; a member left NULL goes to the real one.
class ANSWERPHONE;
struct ANSWERPHONESEAMS {
    // SAYIT::AddPhrase and SAYIT::AddFilename of the program's phrase engine.
    BASESOUND *(*AddPhrase)(const char *script, BASESOUND *sound);
    BASESOUND *(*AddFilename)(const char *filename, BASESOUND *sound);
    // Plays a sound file on the PC, synchronously (OSYS::PlaySound).
    int (*PlaySound)(const char *file);
    // The shell's "open" without arguments (OSYS::ShellExecuteRun).
    int (*ShellExecuteRun)(void *owner, const char *program, const char *workdir);
    // Plays a sound of the remote control into the call (owned from then on;
    // NULL: the error signal); the machine's PlaybackMessage when NULL.
    // AfterPlayback is already set.
    void (*Playback)(ANSWERPHONE *machine, BASESOUND *sound);
    // Called on the playback thread when the beep has played, just before
    // the recording starts (NULL: none).
    void (*BeforeRecording)(ANSWERPHONE *machine, ISDNIO *device);
};

// The number of wrong codes after which a call enters no more codes.
#define ANSWERPHONE_MAXWRONGCODES 3
// The remote events of "FonRemoteEvents": lines 0 to 9, one per key.
#define ANSWERPHONE_MAXREMOTEEVENTS 10
// The shut-down and restart timers run this long after the reply.
#define ANSWERPHONE_SHUTDOWNDELAY 7500

struct ANSWERPHONEREPLY;

// The announcement of a call and what follows it (steps 7 and 8 of a call).
struct ANNOUNCEMENTCHOICE {
    STRING Announcement;   // a WAV file; "<NONE>" or "" for none
    int AfterPlayback;     // ANSWERPHONE_AFTER_*
    int RemoteTakesCall;   // a remote number called: the remote control takes the call
};

class ANSWERPHONE : public CALLMACHINE {
public:
    // The worker, the hand-over, the claim of the record and the end of the
    // machine are CALLMACHINE's (Target, pDevice, pApp, StopWorker,
    // CurrentCallId ...); what follows is the answering machine's own.
    DTMF *pDtmf;                        // detector of the current call
    std::atomic<long long> RecordStartTime;
    std::atomic<int> AfterPlayback;
    std::atomic<int> PlaybackDone;
    std::atomic<int> Recording;
    // Where the recording begins, in bytes received in the call (the beep's
    // end); -1: with the worker's next read. Set before Recording.
    std::atomic<long long> RecordFrom;
    STRING Announcement;
    std::atomic<long long> LastPlayTime;
    STRING CodeBuffer;
    int AwaitRemoteEvent;
    int RemoteState;
    int MessageIdx;
    STRING SoundFormat;
    void *hPlaybackThread;
    std::atomic<int> StopThread;
    std::atomic<int> StopPlay;
    BASESOUND *pPlaybackSound;
    // The wrong codes of the current call, and its caller (for the log).
    int WrongCodes;
    STRING CallerId;

    // The own-number entry, the controller id text ("1", "2F") and APP.
    ANSWERPHONE(HASH *target, const char *controller, CALLSERVICEAPP *app);
    // Aborts the accept, ends a running call and waits for the worker.
    ~ANSWERPHONE() override;

    // Starts playing the sound (owned from now on; NULL: the error signal).
    void PlaybackMessage(BASESOUND *sound);
    void AbortPlayback();
    // A sine of 8192 at the call's rate straight to the device, in one write.
    void PlayTone(int hz, int ms);
    // The remote control: the bytes of one read of the call (in
    // SoundFormat; also none), returns the number of keys found; without a
    // key the announcement is repeated after 5 s of silence.
    int DoDtmf(const unsigned char *data, int length);
    // One key ("0" to "9", "*", "#", "A" to "D"), or "!" that activates the
    // remote control without a code (a caller from "FonRemoteNumber").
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

    // Days between a message's time and now (local days: 0 today, 1
    // yesterday ...), both seconds since 1970.
    static int DaysAgo(long long ltime, long long now);
    // "PAUSE:1|DAYSAGO:d|TIME:h-m" of a message's time, said at now.
    static STRING WhenScript(long long ltime, long long now);
    // Line n of a remote event table: its action number and parameter; 0
    // when there is no such line or it is not "label<TAB>action|parameter"
    // with a decimal action.
    static int ParseRemoteEvent(const STRING &events, int n, int *action, STRING *parameter);
    // Replaces the seams of every machine; NULL brings the real ones back.
    // Returns the seams set before. For tests.
    static const ANSWERPHONESEAMS *SetSeams(const ANSWERPHONESEAMS *seams);

protected:
    // One connected call from the hand-over to the finish.
    void HandleCall(ISDNIO *dev, HASH *caller) override;
    // The playback stops with the worker.
    void AfterWorker() override;

private:
    static unsigned int PlaybackThreadEntry(void *self);
    void PlaybackMessageThread();
    // Writes bytes of SoundFormat to the device in one write.
    void WriteToDevice(ISDNIO *dev, const BASESOUND &sound);
    // Waits until the line has played what was written (or the call or the
    // playback ends): 1 once it has, 0 when the wait ended otherwise (a
    // stop, the caller gone, the drain limit).
    int WaitUntilPlayed(ISDNIO *dev);
    // A word of text 2928.
    STRING StateText(int word);
    // Starts "FonExecuteAfterHookup" or "...AfterHangup" when set.
    void RunAfter(const char *key, const STRING &callernumber);

public:
    // The arguments of the hook-up and hang-up programs: the own number and
    // the caller's number, each one quoted argument (an address-book number
    // may hold blanks and quotes).
    static std::string ProgramArguments(const char *ownnumber, const char *callernumber);
    // One argument quoted so that a Windows program reads it back whole.
    static std::string QuoteArgument(const char *text);

private:
    // The steps of the remote control; each adds to one reply.
    void RemoteLocked(char key, ANSWERPHONEREPLY &reply);
    void RemoteActivate(ANSWERPHONEREPLY &reply);
    void RemoteActive(char key, ANSWERPHONEREPLY &reply);
    void RemoteEvent(char key, const STRINGARRAY &list, ANSWERPHONEREPLY &reply);
    void PlayCurrentMessage(const STRINGARRAY &list, ANSWERPHONEREPLY &reply);
    void Say(ANSWERPHONEREPLY &reply, const char *script);
    // Plays a sound of the remote control into the call (owned; NULL: the
    // error signal); after >= 0 is what follows it, else what was pending.
    void PlayInCall(BASESOUND *sound, int after);
    void SayFile(ANSWERPHONEREPLY &reply, const char *file);
    // A value of the call record of a handle, read under the owner lock; 0
    // when there is no such record.
    int RecordValue(const STRING &handle, const char *key, STRING *value);
    // The platform's PlaySound and ShellExecuteRun (answerphone_win32.cpp).
    static int SystemPlaySound(const char *file);
    static int SystemShellExecute(void *owner, const char *program, const char *workdir);

    ANSWERPHONE(const ANSWERPHONE &);
    ANSWERPHONE &operator=(const ANSWERPHONE &);
};
