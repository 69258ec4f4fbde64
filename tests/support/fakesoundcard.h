// A sound card for tests (compiled into the test programs that use it),
// installed as the wave devices' process-wide default table
// (SoundBlasterSetDefaultDevice), so every SoundBlaster that the program makes
// with the plain constructor plays into it and records from it.
//
// Wave-out: records each opening and every sample played. By default it
// gives each buffer back at once (a device that plays faster than real
// time); RealTime(true) gives each back when it has been played at the
// card's clock, buffers one after the other.
//
// Wave-in: one microphone, fed from samples (or a WAV file) and silence
// after them, at the card's clock: a buffer given to the device comes back
// filled once its time has passed, as with a real device; while the program
// has no buffer at the device, what the microphone hears is lost (whole
// buffers of it).
//
// Echo path: with Echo set, the microphone also picks up what the card
// played: after a delay, at a gain, with a decaying tail, as a speaker does
// into a microphone. Played samples sit on the card's clock where they were
// played (from the later of now and the end of what was queued), so the
// echo follows the program's queueing as it would on a PC.
//
// The card's clock is the steady clock since the card was made, counted in
// samples of the rate the devices opened with.
//
// One card at a time; its destructor puts the table set before it back.
// Windows only.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "merrow/devices/soundblaster.h"

class FAKESOUNDCARD {
public:
    FAKESOUNDCARD();
    ~FAKESOUNDCARD();

    // What the wave-out (and the wave-in) device saw.
    struct OPENING {
        int Rate;
        int Bits;
        int Device;        // the device id asked for (-1 as WAVE_MAPPER)
    };
    std::vector<OPENING> Openings();
    std::vector<OPENING> InOpenings();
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
    // Wave-out buffers come back when played at the card's clock (true) or
    // at once (false, the default).
    void RealTime(bool on);
    // Buffers written and not yet given back.
    int QueuedOut();

    // ---- the microphone ------------------------------------------------------------------

    // What the microphone hears from the start of the next recording on;
    // silence after it.
    void Microphone(const std::vector<short> &samples);
    // The same from a WAV file of 16-bit mono PCM; false when it is none.
    bool MicrophoneFromWav(const std::string &path);
    // Makes the next wave-in openings fail (MMSYSERR_ALLOCATED) or work again.
    void FailInOpen(bool fail);
    // Samples the wave-in device handed to the program, in order, and the
    // buffers it filled (each in full).
    std::vector<short> Recorded();
    int InBuffersFilled();
    int InCloses();

    // ---- the echo path -------------------------------------------------------------------

    // The microphone picks up what was played delayMs later, with a path
    // gain of gainDb (the echo's power against the played signal; negative)
    // spread over tailMs: a main tap and a tail that decays by 60 dB over
    // it. gainDb of 0 or more with tailMs 0 is a plain delayed copy.
    void Echo(int delayMs, double gainDb, int tailMs);
    void NoEcho();

private:
    struct OUTBUF {
        LPWAVEHDR Header;
        long long End;     // card sample at which it has been played
    };

    std::mutex Lock;
    std::condition_variable Wake;
    std::thread Pump;
    bool Quit = false;
    long long StartUs = 0;

    std::vector<OPENING> OpeningList, InOpeningList;
    std::vector<short> Samples;
    int WriteCount = 0;
    int CloseCount = 0;
    bool Fail = false;
    int OpenBits = 0;
    int OutRate = 8000;
    int SlowMs = 0;
    bool Paced = false;
    HANDLE Event = NULL;
    std::deque<OUTBUF> OutQueue;
    long long OutEnd = 0;            // card sample where the queued output ends
    std::vector<float> Track;        // played samples by card sample (0 where none)

    std::vector<short> Mic;
    bool FailIn = false;
    int InBits = 0;
    int InRate = 8000;
    HANDLE InEvent = NULL;
    bool InOpen_ = false;
    bool InStarted = false;
    long long InBegin = 0;           // card sample of the recording's first sample
    long long InPos = 0;             // samples delivered since the start
    std::deque<LPWAVEHDR> InQueue;
    std::vector<short> RecordedSamples;
    int InFilled = 0;
    int InCloseCount = 0;

    int EchoDelay = 0;               // samples
    std::vector<float> EchoPath;     // impulse response; empty: no echo

    const SOUNDBLASTERDEVICE *Before = NULL;

    static FAKESOUNDCARD *Current;
    static const SOUNDBLASTERDEVICE Table;

    long long NowUs() const;
    long long NowSample(int rate) const;
    void PumpLoop();
    void CompleteOut(std::unique_lock<std::mutex> &g, long long now);
    bool FillIn(long long now);
    short MicSample(long long pos, long long cardsample);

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
    static MMRESULT WINAPI InPrepareHeader(HWAVEIN handle, LPWAVEHDR header, UINT size);
    static MMRESULT WINAPI InUnprepareHeader(HWAVEIN handle, LPWAVEHDR header, UINT size);
    static MMRESULT WINAPI InAddBuffer(HWAVEIN handle, LPWAVEHDR header, UINT size);
    static MMRESULT WINAPI InStart(HWAVEIN handle);
    static MMRESULT WINAPI InReset(HWAVEIN handle);

    FAKESOUNDCARD(const FAKESOUNDCARD &);
    FAKESOUNDCARD &operator=(const FAKESOUNDCARD &);
};
