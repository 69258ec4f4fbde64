// The soft phone's audio blocks.
#include "app/services/phoneaudio.h"

#include <math.h>
#include <string.h>

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include "merrow/base/arvex.h"
#include "merrow/media/sounds.h"

// ---- the ring-back tone -------------------------------------------------------------------

void PhoneRingBackSamples(short *out) {
    const double pi = 3.141592;
    const double period = 8000.0 / 424.0;   // 18.867924528301888 samples
    const int fade = 240;
    // The loop below writes the tone part alone; the pause in front of it, PHONERING_SILENCE
    // samples long, is silent because of this clearing.
    memset(out, 0, sizeof(short) * PHONERING_SAMPLES);
    short *tone = out + PHONERING_SILENCE;
    for (int n = 0; n < PHONERING_TONE; n++) {
        // Both ends are ramped over 240 samples (30 ms at 8000 per second) so that the tone does
        // not click. Sample 0 has factor 0 and sample 120 has 0.5; at the end the factor falls
        // from 239/240 to 1/240 on the last sample.
        double in = n < fade ? (double)n / fade : 1.0;
        double outfade = n >= PHONERING_TONE - fade + 1 ? (double)(PHONERING_TONE - n) / fade : 1.0;
        double v = sin(2.0 * n * pi / period) * 14336.0 * in * outfade;
        tone[n] = (short)v;   // toward zero
    }
}

// ---- levels ----------------------------------------------------------------------------------

int PhonePeakLevel(const short *samples, int count) {
    if (!samples || count <= 0)
        return 0;
    // Starting from 0 keeps a block with samples of one sign correct: the other side then counts
    // as 0.
    int lo = 0, hi = 0;
    for (int i = 0; i < count; i++) {
        if (samples[i] < lo)
            lo = samples[i];
        if (samples[i] > hi)
            hi = samples[i];
    }
    // Negated as int, so -32768 becomes 32768 without overflow and gives level 100, while 32767
    // gives 99.
    int peak = -lo > hi ? -lo : hi;
    return peak * 100 / 32768;
}

// Returns how many bars it filled, at most 3, so the caller needs room for three. They overlap and
// must be painted in array order, because later ones cover earlier ones.
int PhoneLevelMeterBars(int left, int top, int right, int bottom, int peak, int volume, PHONEMETERBAR *bars) {
    if (peak < 0)
        peak = 0;
    if (peak > 100)
        peak = 100;
    if (volume < 0)
        volume = 0;
    if (volume > 100)
        volume = 100;
    int h = bottom - top;
    if (h <= 0 || right <= left)
        return 0;
    int n = 0;
    int grey = h * peak / 100;
    int green = grey * volume / 100;
    auto add = [&](int t, int b, int r, int g, int bl) {
        // An empty bar takes no slot, so the returned count can be below the number of calls.
        if (b <= t)
            return;
        PHONEMETERBAR &bar = bars[n++];
        bar.Left = left;
        bar.Right = right;
        bar.Top = t;
        bar.Bottom = b;
        bar.Red = r;
        bar.Green = g;
        bar.Blue = bl;
    };
    add(bottom - grey, bottom, 190, 190, 190);
    add(bottom - green, bottom, 60, 190, 60);
    // Yellow covers the part of the green bar above half height. With top 0, bottom 100, peak 80
    // and volume 100 it runs from 20 to 50; at volume 50 green starts at 60, below the middle, and
    // yellow is left out.
    if (peak > 50) {
        int half = bottom - h / 2;
        add(bottom - green, half, 255, 255, 0);
    }
    return n;
}

// ---- line audio into whole frames --------------------------------------------------------

namespace {

// Bytes per sample of a sound kind; 0 for an unknown one.
int KindBytes(const STRING &format) {
    BASESOUND probe(format.Buffer ? format.Buffer : "", 16);
    STRING kind = probe.GetKind();
    if (kind.Equals("ALAW") || kind.Equals("ULAW") || kind.Equals("WAV8"))
        return 1;
    if (kind.Equals("BASE") || kind.Equals("WAV16"))
        return 2;
    return 0;
}

}  // namespace

// KindBytes reads the Format member, so Format has to be declared before BytesPerSample in the
// class.
PHONELINEFRAMER::PHONELINEFRAMER(const char *format)
    : Format(format ? format : ""), BytesPerSample(KindBytes(Format)), PartialLength(0), Count(0) {
    memset(Partial, 0, sizeof(Partial));
}

PHONELINEFRAMER::~PHONELINEFRAMER() {}

void PHONELINEFRAMER::Push(const unsigned char *bytes, int length) {
    if (!bytes || length <= 0 || !IsValid())
        return;
    // Whole samples: the bytes of a split one first.
    STRINGBASE whole;
    if (PartialLength)
        whole.AppendBytes(Partial, PartialLength);
    whole.AppendBytes(bytes, length);
    // With 2-byte samples, a push of 5 bytes uses 4 and keeps 1 in Partial; a following push of 3
    // then makes 4 whole bytes.
    int usable = whole.StrLen - whole.StrLen % BytesPerSample;
    PartialLength = whole.StrLen - usable;
    if (PartialLength)
        memcpy(Partial, whole.Buffer + usable, (size_t)PartialLength);
    if (usable <= 0)
        return;
    BASESOUND *sound = CreateSound(Format.Buffer);
    if (!sound)
        return;
    sound->Data.AppendBytes(whole.Buffer, usable);
    BASESOUND *base = sound->ToBase();
    delete sound;
    if (!base)
        return;
    const unsigned char *p = (const unsigned char *)base->Data.Buffer;
    int samples = base->Data.StrLen / 2;
    for (int i = 0; i < samples; i++) {
        if (Count == (int)(sizeof(Samples) / sizeof(Samples[0]))) {
            // A reader far behind: the oldest frame goes (the line keeps its pace).
            memmove(Samples, Samples + PHONEAUDIO_FRAME, sizeof(short) * (size_t)(Count - PHONEAUDIO_FRAME));
            Count -= PHONEAUDIO_FRAME;
        }
        // Base samples are put together low byte first, independent of the machine's byte order.
        Samples[Count++] = (short)(p[2 * i] | (p[2 * i + 1] << 8));
    }
    delete base;
}

// Hands out the oldest frame and moves the rest down. Callers repeat it until it returns 0, since
// one Push can complete several frames; a shorter remainder waits for the next Push.
int PHONELINEFRAMER::NextFrame(short *out) {
    if (Count < PHONEAUDIO_FRAME)
        return 0;
    memcpy(out, Samples, sizeof(short) * PHONEAUDIO_FRAME);
    Count -= PHONEAUDIO_FRAME;
    memmove(Samples, Samples + PHONEAUDIO_FRAME, sizeof(short) * (size_t)Count);
    return 1;
}

// Emptying out first means that an unknown format returns FALSE with nothing left in it from an
// earlier block.
BOOL PhoneSamplesToFormat(const char *format, const short *samples, int count, STRINGBASE *out) {
    out->Free();
    BASESOUND *target = CreateSound(format ? format : "");
    if (!target)
        return FALSE;
    BASESOUND base("SOUND BASE:8000", SOUND_DEFAULTBLOCKSIZE);
    for (int i = 0; i < count; i++) {
        unsigned char b[2] = {(unsigned char)(samples[i] & 0xFF), (unsigned char)((unsigned short)samples[i] >> 8)};
        base.Data.AppendBytes(b, 2);
    }
    target->FromBase(base);
    out->AppendBytes(target->Data.Buffer, target->Data.StrLen);
    delete target;
    return TRUE;
}

// ---- echo cancelling -------------------------------------------------------------------------

void (*PHONEECHO::pCaptureHook)(PHONEECHO *pair) = NULL;

// The queue starts with two frames of silence, the same lead of two that Playback adds to ahead.
PHONEECHO::PHONEECHO(ORDER order) : pEcho(NULL), pPreprocess(NULL), Order(order), First(0), Count(2) {
    memset(Reference, 0, sizeof(Reference));
    pEcho = speex_echo_state_init(PHONEAUDIO_FRAME, PHONEAUDIO_TAIL);
    pPreprocess = speex_preprocess_state_init(PHONEAUDIO_FRAME, PHONEAUDIO_RATE);
    ARVASSERT(pEcho && pPreprocess);
    if (pEcho && pPreprocess)
        speex_preprocess_ctl(pPreprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, pEcho);
}

PHONEECHO::~PHONEECHO() {
    if (pEcho)
        speex_echo_state_destroy(pEcho);
    if (pPreprocess)
        speex_preprocess_state_destroy(pPreprocess);
}

// Queues a reference frame for a later Capture. With ahead of 0 or more the queue is set to ahead
// + 2 frames, up to its limit: ahead 1 on an empty queue puts two silent frames before the new
// one. A negative ahead leaves the length as it is.
void PHONEECHO::Playback(const short *frame, int ahead) {
    if (!IsValid())
        return;
    Lock.Obtain();
    if (Count == PHONEECHO_MAXQUEUE) {
        First = (First + 1) % PHONEECHO_MAXQUEUE;
        Count--;
    }
    memcpy(Reference[(First + Count) % PHONEECHO_MAXQUEUE], frame, sizeof(Reference[0]));
    Count++;
    if (ahead >= 0) {
        int want = ahead + 2 < PHONEECHO_MAXQUEUE ? ahead + 2 : PHONEECHO_MAXQUEUE;
        // Older frames than the speaker plays now go; silence goes in front
        // for a player that ran dry.
        while (Count > want) {
            First = (First + 1) % PHONEECHO_MAXQUEUE;
            Count--;
        }
        while (Count < want) {
            First = (First + PHONEECHO_MAXQUEUE - 1) % PHONEECHO_MAXQUEUE;
            memset(Reference[First], 0, sizeof(Reference[0]));
            Count++;
        }
    }
    Lock.Release();
}

int PHONEECHO::Queued() {
    Lock.Obtain();
    int n = Count;
    Lock.Release();
    return n;
}

// Takes one reference frame per call, so it must keep pace with Playback. The lock is held until
// the canceller is done, because reference points into the ring and Playback could overwrite that
// slot.
void PHONEECHO::Capture(const short *in, short *out) {
    if (!IsValid()) {
        if (out != in)
            memmove(out, in, sizeof(short) * PHONEAUDIO_FRAME);
        return;
    }
    short work[PHONEAUDIO_FRAME];
    // The preprocessor works in place and in is const, so it gets a copy.
    memcpy(work, in, sizeof(work));
    Lock.Obtain();
    if (pCaptureHook)
        pCaptureHook(this);
    static const short silence[PHONEAUDIO_FRAME] = {0};
    // With an empty queue the canceller still runs, against silence.
    const short *reference = silence;
    if (Count > 0) {
        reference = Reference[First];
        First = (First + 1) % PHONEECHO_MAXQUEUE;
        Count--;
    }
    if (Order == PREPROCESS_THEN_CAPTURE) {
        speex_preprocess_run(pPreprocess, work);
        speex_echo_cancellation(pEcho, work, reference, out);
    } else {
        speex_echo_cancellation(pEcho, work, reference, out);
        speex_preprocess_run(pPreprocess, out);
    }
    Lock.Release();
}
