// The soft phone: a telephone on the PC's sound devices for the ISDN line
// and the router's internet telephony, with short dials and call-list
// entries for its calls.
//
// Here: the phone's calls without its window: the dial, hang-up and accept
// button, the make-call thread and the two accept threads (ISDN line and
// internet telephony), the ring lines of the listening devices, the keypad,
// the short-dial table and the volumes; and the audio path of a connected
// call (HandleCall with RecordCallback, the ring-back tone, keypad tones,
// levels and the duration reports). All of it reaches the window only
// through the display calls below (info line, dial button, number field,
// showing and hiding, meters, message boxes, the hang-up timer); their
// bodies here log, and the window (ISDNPHONEWINDOW, app/window) puts them on
// its controls. The window's own thread presses the buttons; the other
// threads only call the display calls.
//
// Platform-neutral header; the audio path runs on the wave devices
// (isdnphone_win32.cpp).
#pragma once

#include <atomic>

#include "merrow/base/hashlist.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"

class APPCORE;
class BASESOUND;
class CALLERS;
class CALLSERVICEAPP;
class ISDNIO;
class PHONEECHO;
class SoundBlaster;

// The timer that hangs up a call the far end left "DISCONNECTED".
#define ISDNPHONE_TIMER_FORCEHANGUP 1
#define ISDNPHONE_FORCEHANGUP_MS    5000
// The volume sliders whose channels show the level meters.
#define ISDNPHONE_PLAYSLIDER 620
#define ISDNPHONE_RECSLIDER  621
// Texts of the language module.
#define IDS_PHONEINFO     2931   // fields: 0 calling, 1 set up, 2 failed, 3 duration, 4 ended, 5 units, 6 incoming, 7 no connection
#define IDS_PHONEBUTTON   2932   // fields: 0 dial, 1 hang up, 2 accept
#define IDS_PHONENOPLAY   2989
#define IDS_PHONENOREC    2990
#define IDS_PHONETITLE    10004
#define IDS_PHONETRAYTIP  2933
#define IDS_PHONENEWENTRY 2991
// The dial button's states (fields of IDS_PHONEBUTTON).
#define ISDNPHONE_DIAL    0
#define ISDNPHONE_HANGUP  1
#define ISDNPHONE_ACCEPT  2
// Short dials: 4 pages of 10 buttons.
#define ISDNPHONE_SHORTDIALS 40
#define ISDNPHONE_PAGEBUTTONS 10
// The listeners answer by themselves after this many seconds unless the
// call is picked up earlier or cancelled.
#define ISDNPHONE_PICKUPDELAY 360

// The number to dial from what the user typed: blanks, "/", "-", "(" and
// ")" left out, every "+" as "00".
STRING PhoneDialNumber(const char *typed);
// A short-dial button's caption for a name: while fits(text) says no and
// the text is longer than 4 characters, its last 4 characters are cut and
// "..." appended.
STRING PhoneFitCaption(const char *name, int (*fits)(void *context, const char *text), void *context);
// Queue limits of the audio path: blocks waiting in the player, packets
// pending on the device.
#define ISDNPHONE_MAXPLAYQUEUE 5
#define ISDNPHONE_MAXPENDING   5

class ISDNPHONE {
public:
    // The APP, its services for the call services, the address book, the
    // own numbers (none owned), the outside-line prefix, the own number
    // calls go out from and the own numbers it rings for ("|" list, "*" all).
    ISDNPHONE(APPCORE *app, CALLSERVICEAPP *services, HASHLIST *callers, HASHLIST *targets, const char *outsideline,
              const char *ownnumber, const char *targetlist);
    virtual ~ISDNPHONE();
    // The wave input and output device names (empty: the default device).
    virtual void SetSoundDevices(const char *recorddevice, const char *playdevice);
    // Shows the window (out of the tray) with the number in its field; with
    // a number it dials.
    virtual void ShowWithNumber(const char *number);
    // The tray icon again after the taskbar was re-created (only while hidden).
    virtual void AddTrayIcon();
    // Takes the tray icon away (end of a session in service mode).
    virtual void RemoveTrayIcon();
    // The info line's text (any thread).
    virtual void SetDisplayText(const char *text);
    // The short-dial buttons again after the address book changed.
    virtual void UpdateShortDials();
    // Non-zero while a call is being set up or connected.
    virtual int IsCallOpen();

    // ---- the calls -----------------------------------------------------------------------

    // Starts the accept threads of the slots that are up ("gLineUp",
    // "gSecondLineUp") when the target list is not empty. Called once by
    // the window after its construction.
    void StartListeners(int lineup, int secondlineup);
    // The dial button pressed: dial, hang up or accept by its state (GUI thread).
    void PressDial();
    // A keypad key (100 to 111: 0 to 9, "*", "#"): a tone during a call,
    // else the digit into the number field (GUI thread).
    void PressKey(int id);
    // Redial: the last number when idle.
    void PressRedial();
    // The ring lines of the listening devices ("RING FROM", "RING CANCEL"),
    // on the window's thread; 0, or 1 while the program shuts down.
    int DeviceInfoFunction(const char *line);
    // The dial button's state (ISDNPHONE_DIAL ...).
    int GetDialState() const { return DialState.load(); }
    // Sets the state and the dial button's text.
    void SetDialState(int state);
    // Timer 1: hangs up a connected call the far end left "DISCONNECTED".
    void ForceHangup();
    // Ends the threads and stores the volumes; every window's destructor
    // calls it first (it is safe to call twice).
    void Shutdown();

    // ---- short dials and volumes ---------------------------------------------------------

    // The address-book entry at a short-dial position (0 to 39); NULL when
    // none. An entry whose caller is gone is deleted and the table saved.
    HASH *GetShortDial(int position);
    // Stores the caller's handle at the position (handle 0: deletes it) and
    // saves the table.
    void SetShortDial(int position, int handle);
    // The table as text ("IsdnPhoneShortDials").
    STRING ShortDialsText();
    // A volume (0 to 100) of the speaker or the microphone, to the device.
    void SetPlayVolume(int level);
    void SetRecVolume(int level);

    // ---- the audio path of a call ---------------------------------------------------------

    // Runs one connected call of the device on the calling thread (the
    // make-call or an accept thread) and returns when the call has ended.
    void HandleCall(ISDNIO *device);
    // One recorded block of the microphone (256 samples, 16-bit) on the
    // recorder's thread.
    void RecordCallback(BASESOUND *sound);
    // "CREATE" the ring-back tone in DataFormat, "GETPACKET" the next 256
    // samples of it into buffer (in DataFormat), "DESTROY" it. 1 when done.
    int RingingToneManager(const char *command, STRINGBASE *buffer);
    // Sends a keypad tone (0-9, *, #, A-D) on the line and plays it on the
    // PC; both directions are muted meanwhile (about 750 ms). GUI thread.
    void SendDtmf(char key);
    // The larger of |smallest| and |largest| sample, times 100, / 32768.
    static int GetPeakLevel(const short *samples, int count);
    // Draws the level meter into a slider's channel (the rectangle in the
    // device context, bottom and right exclusive). Windows only: dc is an HDC.
    static void DrawLevelMeter(void *dc, int left, int top, int right, int bottom, int peak, int volume);
    // The running duration and the units (u < 0: none) into the call record.
    void ReportDuration(long long seconds, int units);
    // "STATUS ITEMID <CallId> <text>" to APP while CallId is not -1.
    void ReportStatus(const char *text);
    // Field n of a "|" text of the language module.
    STRING TextField(int id, int field);

protected:
    // ---- display calls: the window puts them on its controls --------------------------------

    // The dial button's text.
    virtual void SetButtonText(const char *text);
    // Repaints a slider's level meter (ISDNPHONE_PLAYSLIDER, ISDNPHONE_RECSLIDER).
    virtual void RepaintMeter(int slider);
    // A message box with the text id and the title 10004 (any thread; the
    // call goes on once it is answered).
    virtual void ShowMessageBox(int textid);
    // Starts and stops the force-hang-up timer (ISDNPHONE_TIMER_FORCEHANGUP).
    virtual void StartHangupTimer(int milliseconds);
    virtual void StopHangupTimer();
    // The number field's text (any thread), and a new one with the cursor
    // at its end (GUI thread).
    virtual STRING GetNumberText();
    virtual void SetNumberText(const char *text);
    // The own number chosen for the next call (the list of own numbers).
    virtual STRING GetChosenOwnNumber();
    // Whether the window is hidden; hides it (GUI thread).
    virtual int IsHidden();
    virtual void Hide();
    // The info callback of the listeners runs on the device's thread: the
    // window carries the line to its own thread. Here it is handled at once.
    virtual int RingLine(const char *line);
    // Waits for the event while the window's messages are served.
    // 1 when set within the time (-1: no limit).
    virtual int WaitServing(EVENTSEM &event, int milliseconds);
    // The volume of the wave output (in 0) or input (in 1), on the devices.
    void SetDeviceVolume(int in, int level);
    // Stops the wave input.
    void StopRecording();

public:
    // ---- the call's state ----------------------------------------------------------------

    CALLSERVICEAPP *pServices;
    STRING OutsideLine;
    STRING OriginMsn;
    STRING TargetList;
    SoundBlaster *pPlayer;           // wave output (NULL where there are no wave devices)
    SoundBlaster *pRecorder;         // wave input
    STRING DataFormat;               // the device's "DATAFORMAT" during a call
    std::atomic<int> TrashMic;       // microphone blocks are dropped while set
    std::atomic<int> CancelEcho;     // "IsdnPhoneCancelEcho" of the call
    std::atomic<int> Stopping;       // ends the call loops
    std::atomic<ISDNIO *> pDeviceRecorder;   // the connected call's device, set and cleared under CallLock
    MUTEXSEM CallLock;
    std::atomic<int> PlayLevel, RecLevel, SpeakerPeak, MicPeak;   // 0 to 100
    STRING RecDeviceName, PlayDeviceName;
    STRING Direction;                // "OUT" or "IN"
    std::atomic<long> CallId;        // the outgoing call's record; -1 when none

    APPCORE *pApp;
    HASHLIST *pCallers;              // the address book (not owned)
    HASHLIST *pTargets;              // the own numbers (not owned)
    STRING LastNumber;               // last number dialled (redial)
    HASH ShortDials;                 // position "0"-"39" -> the caller's handle
    std::atomic<ISDNIO *> pDevice;   // the outgoing call's device, owned by the make-call thread
    std::atomic<ISDNIO *> pIsdnListener, pVoipListener;   // owned by the accept threads
    void *hThreadMakeCall;           // the make-call thread (GUI thread's)
    void *hThreadAccept[2];          // the accept threads of slot 0 and 1
    std::atomic<int> MakeCallRunning;    // set before the make-call thread starts, cleared as it ends
    std::atomic<int> MakeCallOver;       // its call has ended: it only clears up
    EVENTSEM MakeCallDone, IsdnAcceptDone, VoipAcceptDone;
    std::atomic<int> Closing;        // set by Shutdown: the threads end
    std::atomic<int> DialState;      // ISDNPHONE_DIAL ...
    int WasHiddenAtRing;             // the window was hidden when a call rang

private:
    // The two echo pairs of a call: A cleans the microphone (reference: the
    // line), B the line (reference: the microphone).
    std::atomic<PHONEECHO *> pEchoA, pEchoB;
    BASESOUND *pRingSnd;             // the ring-back tone in DataFormat
    int RingPacket;                  // its next packet, 0 to 159

    int ShutDownDone;
    // The number field where there is no window.
    MUTEXSEM PlainLock;
    STRING PlainNumber;
    // The number and slot of the call the make-call thread dials.
    STRING DialNumber;
    int DialSlot;
    STRING DialCtrl;
    std::atomic<int> CancelDial;     // the hang-up button gave up the dial
    STRING AcceptCtrl[2];            // the listeners' controllers

    void MakeSoundDevices();
    void FreeSoundDevices();
    void LoadShortDials();
    void SaveShortDials();
    void MakeCallThread();
    void AcceptThread(int slot);
    void SetListenerCallbacks(int on);
    static unsigned int MakeCallThunk(void *self);
    static unsigned int AcceptIsdnThunk(void *self);
    static unsigned int AcceptVoipThunk(void *self);
    static int InfoThunk(void *self, const char *line);
    void LineBlock(const short *frame, const STRING &progress);
    static void RecordThunk(void *self, BASESOUND *sound);

    ISDNPHONE(const ISDNPHONE &);
    ISDNPHONE &operator=(const ISDNPHONE &);
};
