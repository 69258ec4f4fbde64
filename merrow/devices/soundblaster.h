// Wave-device playback and recording.
//
// A SoundBlaster drives one wave-out or one wave-in device of the system: it
// plays sound objects in the background while the caller queues more (8
// buffer slots; a ninth PlayData waits until the device has played one), or
// it records into 8 buffers that are handed to a callback as BASE sounds,
// strictly in the order in which they were given to the device. One object
// serves either playback or recording at a time.
//
// The device is reached through a table of the system's wave functions
// (SOUNDBLASTERDEVICE); the default is the multimedia library's own. A
// program may hand a table of its own to the constructor (a device that is
// driven by hand, for example), or set the process-wide default table that
// the plain constructor takes (a test's sound card for the objects that the
// program makes itself).
//
// Windows only. Include windows.h before the merrow headers, as everywhere.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>

#include "merrow/base/osys.h"
#include "merrow/media/sounds.h"

class HASHLIST;

// The wave functions of the system that a SoundBlaster calls.
struct SOUNDBLASTERDEVICE {
    UINT(WINAPI *OutGetNumDevs)(void);
    MMRESULT(WINAPI *OutGetDevCaps)(UINT_PTR device, LPWAVEOUTCAPSA caps, UINT size);
    MMRESULT(WINAPI *OutOpen)(LPHWAVEOUT handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                              DWORD_PTR instance, DWORD flags);
    MMRESULT(WINAPI *OutClose)(HWAVEOUT handle);
    MMRESULT(WINAPI *OutPrepareHeader)(HWAVEOUT handle, LPWAVEHDR header, UINT size);
    MMRESULT(WINAPI *OutUnprepareHeader)(HWAVEOUT handle, LPWAVEHDR header, UINT size);
    MMRESULT(WINAPI *OutWrite)(HWAVEOUT handle, LPWAVEHDR header, UINT size);
    MMRESULT(WINAPI *OutPause)(HWAVEOUT handle);
    MMRESULT(WINAPI *OutReset)(HWAVEOUT handle);
    MMRESULT(WINAPI *OutSetVolume)(HWAVEOUT handle, DWORD volume);

    UINT(WINAPI *InGetNumDevs)(void);
    MMRESULT(WINAPI *InGetDevCaps)(UINT_PTR device, LPWAVEINCAPSA caps, UINT size);
    MMRESULT(WINAPI *InOpen)(LPHWAVEIN handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                             DWORD_PTR instance, DWORD flags);
    MMRESULT(WINAPI *InClose)(HWAVEIN handle);
    MMRESULT(WINAPI *InPrepareHeader)(HWAVEIN handle, LPWAVEHDR header, UINT size);
    MMRESULT(WINAPI *InUnprepareHeader)(HWAVEIN handle, LPWAVEHDR header, UINT size);
    MMRESULT(WINAPI *InAddBuffer)(HWAVEIN handle, LPWAVEHDR header, UINT size);
    MMRESULT(WINAPI *InStart)(HWAVEIN handle);
    MMRESULT(WINAPI *InReset)(HWAVEIN handle);
};

// The multimedia library's wave functions.
const SOUNDBLASTERDEVICE &SoundBlasterSystemDevice();
// The table that SoundBlaster() takes: the one set last, else the system's.
const SOUNDBLASTERDEVICE &SoundBlasterDefaultDevice();
// Sets the process-wide default table (NULL: the system's again) for the
// objects made from then on; the table must stay valid while it is set.
// Returns the table set before (NULL when it was the system's).
const SOUNDBLASTERDEVICE *SoundBlasterSetDefaultDevice(const SOUNDBLASTERDEVICE *device);

// Code of the play callback: a buffer has been played.
#define SOUNDBLASTER_PLAYED 16
// Number of play slots and of recording buffers.
#define SOUNDBLASTER_BUFFERS 8
// Largest number of samples per recording buffer that RecordStart accepts.
#define SOUNDBLASTER_MAXRECORDSAMPLES (1 << 20)

// Called on the play thread each time a buffer has been played: the user
// value of PlayStart, SOUNDBLASTER_PLAYED and the value queued with the sound.
typedef void (*SOUNDBLASTERPLAYFN)(void *user, int code, unsigned long value);
// Called on the record thread with one buffer of recorded samples as a BASE
// sound at the recording level; the sound is destroyed after the call.
typedef void (*SOUNDBLASTERRECORDFN)(void *user, BASESOUND *sound);

class SoundBlaster {
public:
    // One play slot.
    struct SLOT {
        unsigned long Value;       // handed back to the play callback
        std::atomic<int> Free;     // 1 when the slot holds no queued sound
        std::atomic<int> Sync;     // 1 when PlayData waits until it has been played
        WAVEHDR Header;            // user value: the slot index
        BASESOUND *Sound;          // the converted sound the header points at (owned)
        EVENTSEM Done;             // set when a synchronous buffer has been played
    };

    // The default device table (SoundBlasterDefaultDevice, copied).
    SoundBlaster();
    // A device of the caller's own instead of the system's (copied).
    explicit SoundBlaster(const SOUNDBLASTERDEVICE &device);
    // The caller stops playing or recording first; an object destroyed while
    // its thread runs is stopped here.
    ~SoundBlaster();

    // Opens the wave-out device (id -1: the default device), 16 bits per
    // sample if it takes them, else 8, and starts the play thread. TRUE when
    // the device opened.
    BOOL PlayStart(int samplerate, SOUNDBLASTERPLAYFN callback, void *user, int deviceid);
    // Queues a sound (any kind, at the device's rate) for playing; with sync
    // it returns only after the device played it. TRUE also for an empty
    // sound or when nothing plays (nothing queued then); FALSE when the
    // device refused the buffer.
    BOOL PlayData(const BASESOUND &sound, unsigned long value, int sync);
    // Drops everything queued and playing: the device returns it as played.
    void PlayFlush();
    // Stops the play thread after the device returned every buffer, and closes
    // the device. Waits while the calling thread's windows are served.
    void PlayStop();
    // Number of slots that are not free (0..8).
    int GetPendingBuffers() const;
    // The same count under the name the call services use: the buffers
    // queued and not yet played (despite the name, not the free ones).
    int GetFreeBuffers() const { return GetPendingBuffers(); }

    // Opens the wave-in device (16 bits, else 8) and starts the record
    // thread with 8 buffers of the given number of samples. TRUE when the
    // device opened.
    BOOL RecordStart(int samplerate, int samplesperbuffer, SOUNDBLASTERRECORDFN callback, void *user,
                     int deviceid);
    // Stops recording: the buffers still at the device are filled and
    // delivered (up to 8 buffer durations), then the device is closed.
    void RecordStop();

    // 0..100 on both channels of an open wave-out device that has a volume.
    BOOL SetPlaybackVolume(int vol);
    // 0..100; applied in software to every recorded buffer (the square of
    // the fraction scales the samples).
    BOOL SetRecordingVolume(int vol);

    // One HASH per device ("Name", "Id"): first the default device (Id -1),
    // then the devices 0 .. n-1. in: 0 wave-out, else wave-in. The list is
    // emptied first.
    void GetDeviceList(HASHLIST &list, int in);

    // Bits per sample of the open device (16 or 8; 0 before a start).
    int GetBitsPerSample() const { return BitsPerSample; }
    // 1 while the play or record thread runs.
    int IsRunning() const { return Running.load(); }

    static unsigned int ThreadEntry(void *self);
    static unsigned int RecordThreadEntry(void *self);

private:
    typedef void (*GENERICFN)();

    SOUNDBLASTERDEVICE Device;
    SLOT Slots[SOUNDBLASTER_BUFFERS];
    HWAVEOUT hWaveOut;
    HWAVEIN hWaveIn;
    GENERICFN CallbackFunc;          // the play or the record callback
    void *CallbackUser;
    std::atomic<int> Running;
    EVENTSEM DeviceEvent;            // the device's callback event; also wakes the thread
    EVENTSEM BufferEvent;            // a slot became free
    std::atomic<int> Kill;
    void *hThread;
    int SampleRate;
    int BitsPerSample;
    int SamplesPerBuffer;
    std::atomic<int> RecordingLevel;

    void Init();
    void Thread();
    void RecordThread();
    BOOL OpenOut(int bits, int deviceid, MMRESULT *result);
    BOOL OpenIn(int bits, int deviceid, MMRESULT *result);
    void WaitForThread();
    void ReleaseSlot(int i);

    SoundBlaster(const SoundBlaster &);
    SoundBlaster &operator=(const SoundBlaster &);
};
