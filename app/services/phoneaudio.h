// The soft phone's audio blocks: the locally made ring-back tone, peak
// levels, the level meter's bars, the collector that turns line reads into
// whole frames, and one echo canceller with its preprocessor (speexdsp).
//
// Every block works on 8000 samples per second, 16-bit, in frames of 256
// samples (32 ms): the frame size the echo canceller is made for.
//
// Platform-neutral: no system headers (speexdsp's only in phoneaudio.cpp).
#pragma once

#include "merrow/base/osys.h"
#include "merrow/base/strings.h"

struct SpeexEchoState_;
struct SpeexPreprocessState_;

#define PHONEAUDIO_RATE  8000
#define PHONEAUDIO_FRAME 256
// The echo canceller's tail: 1600 samples (200 ms).
#define PHONEAUDIO_TAIL  1600
// Reference frames the echo pair holds at most (the two of its start, the
// player's five and some slack).
#define PHONEECHO_MAXQUEUE 10

// ---- the ring-back tone -------------------------------------------------------------------

// 40960 samples (5.12 s): 16384 of silence, 8192 of a 424 Hz tone of
// amplitude 14336 with a linear fade-in over its first 240 samples and a
// fade-out over its last 240, 16384 of silence; read in 160 packets of 256.
#define PHONERING_SAMPLES 40960
#define PHONERING_PACKETS (PHONERING_SAMPLES / PHONEAUDIO_FRAME)
#define PHONERING_SILENCE 16384
#define PHONERING_TONE    8192
// Fills out with the tone's PHONERING_SAMPLES samples.
void PhoneRingBackSamples(short *out);

// ---- levels ----------------------------------------------------------------------------------

// The larger of |smallest sample| and |largest sample|, times 100, divided
// by 32768 (0 to 100; -32768 gives 100). 0 for no samples.
int PhonePeakLevel(const short *samples, int count);

// One bar of the level meter: a rectangle (right and bottom exclusive) and
// its colour as red, green, blue.
struct PHONEMETERBAR {
    int Left, Top, Right, Bottom;
    int Red, Green, Blue;
};
// The bars of the meter drawn into a slider's channel (left, top, right,
// bottom; bottom exclusive), for a peak and a volume of 0 to 100, in drawing
// order: a grey bar from the bottom up to peak % of the height; over it a
// green bar up to volume % of the grey one's height; with the peak above
// 50 % the part of the green bar above half the height is yellow. Empty bars
// are left out. Returns the number of bars (0 to 3).
int PhoneLevelMeterBars(int left, int top, int right, int bottom, int peak, int volume, PHONEMETERBAR *bars);

// ---- line audio into whole frames --------------------------------------------------------

// The bytes a line read gives (any count, in the device's sound format, a
// sample of a 16-bit format possibly split between two reads) are converted
// to 16-bit samples and handed out in frames of PHONEAUDIO_FRAME samples.
class PHONELINEFRAMER {
public:
    // format: the device's "DATAFORMAT" ("SOUND ALAW:8000"). An unknown kind
    // converts nothing (IsValid 0).
    explicit PHONELINEFRAMER(const char *format);
    ~PHONELINEFRAMER();
    int IsValid() const { return BytesPerSample > 0; }
    // Takes the bytes of one read.
    void Push(const unsigned char *bytes, int length);
    // The next whole frame into out (PHONEAUDIO_FRAME samples); 0 when fewer
    // samples wait.
    int NextFrame(short *out);
    // Samples waiting that do not yet make a frame.
    int Waiting() const { return Count; }

private:
    STRING Format;
    int BytesPerSample;
    unsigned char Partial[8];   // bytes of a sample split between reads
    int PartialLength;
    short Samples[4 * PHONEAUDIO_FRAME];
    int Count;
    PHONELINEFRAMER(const PHONELINEFRAMER &);
    PHONELINEFRAMER &operator=(const PHONELINEFRAMER &);
};

// 16-bit samples to the bytes of a sound format ("SOUND ALAW:8000"); FALSE
// (out empty) for an unknown kind.
BOOL PhoneSamplesToFormat(const char *format, const short *samples, int count, STRINGBASE *out);

// ---- echo cancelling -------------------------------------------------------------------------

// One speexdsp echo canceller (frame 256, tail 1600) with a preprocessor
// (frame 256, 8000 Hz) linked to it for residual-echo suppression. The
// far-end reference (Playback) and the near-end frames (Capture) may come
// from two threads: each call holds the pair's own lock.
//
// The reference frames wait in a queue of their own, and each Capture
// takes the oldest: the two threads deliver their frames in bursts (a slow
// line read, a wave input catching up), and the queue keeps the reference
// in step with what the speaker plays, as the player's queue does. It
// starts with two frames of silence (the delay of speexdsp's own playback
// buffer) and holds at most PHONEECHO_MAXQUEUE frames, the oldest going
// first beyond that; an empty queue gives silence (the speaker plays
// nothing then).
class PHONEECHO {
public:
    // The order in which Capture runs the two: the canceller first and the
    // preprocessor on its output, as speexdsp documents it; or the
    // preprocessor on the input and the canceller on its output (measured
    // in the benchmark only).
    enum ORDER { CAPTURE_THEN_PREPROCESS, PREPROCESS_THEN_CAPTURE };

    explicit PHONEECHO(ORDER order = CAPTURE_THEN_PREPROCESS);
    ~PHONEECHO();
    // 1 when both states were made.
    int IsValid() const { return pEcho && pPreprocess; }
    // One frame of what the other side hears (the echo's source). ahead:
    // the frames the player holds with this one (-1: unknown); the queue is
    // then brought to that many and the two of its start, so frames the
    // player dropped or a player that ran dry do not shift the reference
    // against what the speaker plays.
    void Playback(const short *frame, int ahead = -1);
    // One frame of what this side picked up; out gets it with the echo
    // removed (in and out may be the same buffer).
    void Capture(const short *in, short *out);

    // Reference frames waiting.
    int Queued();

    // Tests only: called inside Capture while the pair's lock is held (NULL: none).
    static void (*pCaptureHook)(PHONEECHO *pair);

private:
    SpeexEchoState_ *pEcho;
    SpeexPreprocessState_ *pPreprocess;
    ORDER Order;
    MUTEXSEM Lock;
    short Reference[PHONEECHO_MAXQUEUE][PHONEAUDIO_FRAME];
    int First, Count;   // the oldest frame's slot, frames waiting
    PHONEECHO(const PHONEECHO &);
    PHONEECHO &operator=(const PHONEECHO &);
};
