// A sound card for tests (compiled into the test programs that use it),
// installed as the wave devices' process-wide default table
// (SoundBlasterSetDefaultDevice), so every SoundBlaster that the program makes
// with the plain constructor plays into it. It records each
// opening of the wave-out device and every sample played, and gives each
// buffer back at once (as a device that plays faster than real time). It has
// no wave-in device.
//
// One card at a time; its destructor puts the table set before it back.
// Windows only.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <mutex>
#include <string>
#include <vector>

#include "merrow/devices/soundblaster.h"

class FAKESOUNDCARD {
public:
    FAKESOUNDCARD();
    ~FAKESOUNDCARD();

    // What the wave-out device saw.
    struct OPENING {
        int Rate;
        int Bits;
        int Device;        // the device id asked for (-1 as WAVE_MAPPER)
    };
    std::vector<OPENING> Openings();
    // Samples played since the card was made, as 16-bit values (8-bit
    // buffers scaled up), in the order played.
    std::vector<short> Played();
    // Buffers written, and closings of the device.
    int Writes();
    int Closes();
    // Makes the next openings fail (MMSYSERR_ALLOCATED) or work again.
    void FailOpen(bool fail);
    // Every write from now on takes this long (a driver that blocks, as on
    // a busy PC); 0: at once.
    void SlowWrites(int ms);

private:
    std::mutex Lock;
    std::vector<OPENING> OpeningList;
    std::vector<short> Samples;
    int WriteCount = 0;
    int CloseCount = 0;
    bool Fail = false;
    int OpenBits = 0;
    int SlowMs = 0;
    HANDLE Event = NULL;
    const SOUNDBLASTERDEVICE *Before = NULL;

    static FAKESOUNDCARD *Current;
    static const SOUNDBLASTERDEVICE Table;
    static UINT WINAPI OutGetNumDevs();
    static MMRESULT WINAPI OutGetDevCaps(UINT_PTR device, LPWAVEOUTCAPSA caps, UINT size);
    static MMRESULT WINAPI OutOpen(LPHWAVEOUT handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                                   DWORD_PTR instance, DWORD flags);
    static MMRESULT WINAPI OutClose(HWAVEOUT handle);
    static MMRESULT WINAPI OutPrepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT size);
    static MMRESULT WINAPI OutUnprepareHeader(HWAVEOUT handle, LPWAVEHDR header, UINT size);
    static MMRESULT WINAPI OutWrite(HWAVEOUT handle, LPWAVEHDR header, UINT size);
    static MMRESULT WINAPI OutPause(HWAVEOUT handle);
    static MMRESULT WINAPI OutReset(HWAVEOUT handle);
    static MMRESULT WINAPI OutSetVolume(HWAVEOUT handle, DWORD volume);
    static UINT WINAPI InGetNumDevs();
    static MMRESULT WINAPI InGetDevCaps(UINT_PTR device, LPWAVEINCAPSA caps, UINT size);
    static MMRESULT WINAPI InOpen(LPHWAVEIN handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                                  DWORD_PTR instance, DWORD flags);
    static MMRESULT WINAPI InClose(HWAVEIN handle);
    static MMRESULT WINAPI InHeader(HWAVEIN handle, LPWAVEHDR header, UINT size);
    static MMRESULT WINAPI InHandle(HWAVEIN handle);

    FAKESOUNDCARD(const FAKESOUNDCARD &);
    FAKESOUNDCARD &operator=(const FAKESOUNDCARD &);
};
