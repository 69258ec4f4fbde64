// The soft phone: a telephone on the PC's sound devices for the ISDN line
// and the router's internet telephony, with short dials and call-list
// entries for its calls.
//
// Here: what the application core calls, and the audio path of a connected
// call (HandleCall with RecordCallback, the ring-back tone, keypad tones,
// levels and the duration reports). The audio path reaches the phone's
// window only through the display calls below (info line, dial button,
// meters, message boxes, the hang-up timer); their bodies here log, and the
// window puts them on its controls. Until the window exists the operations
// the core calls only log.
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
// Queue limits of the audio path: blocks waiting in the player, packets
// pending on the device.
#define ISDNPHONE_MAXPLAYQUEUE 5
#define ISDNPHONE_MAXPENDING   5

class ISDNPHONE {
public:
    // The APP, its services for the call services, the address book, the
    // own numbers (none owned), the outside-line prefix, the own number
    // calls go out from and the own numbers it rings for ("|" list, "*" all).
    ISDNPHONE(APPCORE *app, CALLSERVICEAPP *services, CALLERS *callers, HASHLIST *targets, const char *outsideline,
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

private:
    // The two echo pairs of a call: A cleans the microphone (reference: the
    // line), B the line (reference: the microphone).
    std::atomic<PHONEECHO *> pEchoA, pEchoB;
    BASESOUND *pRingSnd;             // the ring-back tone in DataFormat
    int RingPacket;                  // its next packet, 0 to 159

    void MakeSoundDevices();
    void FreeSoundDevices();
    void LineBlock(const short *frame, const STRING &progress);
    static void RecordThunk(void *self, BASESOUND *sound);

    ISDNPHONE(const ISDNPHONE &);
    ISDNPHONE &operator=(const ISDNPHONE &);
};
