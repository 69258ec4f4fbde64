// The test sound card.
#include "fakesoundcard.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {
// The functions in Table ignore the handle they are given and find the card through Current, so
// these values only have to be recognisable and not NULL.
HWAVEOUT const CARDOUT = (HWAVEOUT)(INT_PTR)0x5150;
HWAVEIN const CARDIN = (HWAVEIN)(INT_PTR)0x5151;

// Both bits change in a single store, so a program polling dwFlags sees the header either queued
// or done, never in between. Whatever the program reads from the header must be written before
// this call.
void MarkDone(LPWAVEHDR h) {
    *(volatile DWORD *)&h->dwFlags = (h->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
}
}  // namespace

// The device functions are static and reach the card through this pointer, so only one card may
// live at a time.
FAKESOUNDCARD *FAKESOUNDCARD::Current = NULL;

// Filled by position: the order must follow the members of SOUNDBLASTERDEVICE. Prepare and
// unprepare functions have the same signature, so the compiler would not notice if two of them
// were swapped.
const SOUNDBLASTERDEVICE FAKESOUNDCARD::Table = {
    OutGetNumDevs,   OutGetDevCaps,     OutOpen,     OutClose,   OutPrepareHeader, OutUnprepareHeader,
    OutWrite,        OutPause,          OutReset,    OutSetVolume, InGetNumDevs,   InGetDevCaps,
    InOpen,          InClose,           InPrepareHeader, InUnprepareHeader, InAddBuffer, InStart,
    InReset,
};

// The order matters: Current is set before the table is installed, so a call through the table
// finds the card, and the pump starts last because it uses the clock and the queues.
FAKESOUNDCARD::FAKESOUNDCARD() {
    StartUs = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    Current = this;
    Before = SoundBlasterSetDefaultDevice(&Table);
    Pump = std::thread([this] { PumpLoop(); });
}

// The pump is joined before the default device goes back and Current is cleared, so it no longer
// runs when the queues and the lock are destroyed.
FAKESOUNDCARD::~FAKESOUNDCARD() {
    {
        std::lock_guard<std::mutex> g(Lock);
        Quit = true;
    }
    Wake.notify_all();
    Pump.join();
    SoundBlasterSetDefaultDevice(Before);
    Current = NULL;
}

long long FAKESOUNDCARD::NowUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() -
           StartUs;
}

// Microseconds since the card was made, turned into a sample number and rounded down: 20000 us at
// 8000 samples a second give 160. Playing and recording share the start but each counts in its own
// rate.
long long FAKESOUNDCARD::NowSample(int rate) const { return NowUs() * rate / 1000000; }

// ---- what the test reads ------------------------------------------------------------------

std::vector<FAKESOUNDCARD::OPENING> FAKESOUNDCARD::Openings() {
    std::lock_guard<std::mutex> g(Lock);
    return OpeningList;
}

std::vector<FAKESOUNDCARD::OPENING> FAKESOUNDCARD::InOpenings() {
    std::lock_guard<std::mutex> g(Lock);
    return InOpeningList;
}

std::vector<short> FAKESOUNDCARD::Played() {
    std::lock_guard<std::mutex> g(Lock);
    return Samples;
}

int FAKESOUNDCARD::Writes() {
    std::lock_guard<std::mutex> g(Lock);
    return WriteCount;
}

int FAKESOUNDCARD::Closes() {
    std::lock_guard<std::mutex> g(Lock);
    return CloseCount;
}

void FAKESOUNDCARD::FailOpen(bool fail) {
    std::lock_guard<std::mutex> g(Lock);
    Fail = fail;
}

// Delays only writes that are played at once; with RealTime on, OutWrite returns before it reaches
// the Sleep.
void FAKESOUNDCARD::SlowWrites(int ms) {
    std::lock_guard<std::mutex> g(Lock);
    SlowMs = ms;
}

// Switching it off makes CompleteOut return everything still queued, whatever its end. The pump is
// not woken for this, but it never waits longer than 20 ms.
void FAKESOUNDCARD::RealTime(bool on) {
    std::lock_guard<std::mutex> g(Lock);
    Paced = on;
}

int FAKESOUNDCARD::QueuedOut() {
    std::lock_guard<std::mutex> g(Lock);
    return (int)OutQueue.size();
}

// The samples are taken at the rate the recording is opened with, without conversion. InStart
// begins again at the first one, and past the last one the microphone is silent.
void FAKESOUNDCARD::Microphone(const std::vector<short> &samples) {
    std::lock_guard<std::mutex> g(Lock);
    Mic = samples;
}

// Walks the chunks of a RIFF file and takes 16-bit mono PCM only; the sample rate is not looked
// at. On false the microphone keeps the samples it had.
bool FAKESOUNDCARD::MicrophoneFromWav(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (f.size() < 12 || memcmp(f.data(), "RIFF", 4) || memcmp(f.data() + 8, "WAVE", 4))
        return false;
    auto le32 = [&](size_t at) {
        return (size_t)(f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | ((unsigned)f[at + 3] << 24));
    };
    auto le16 = [&](size_t at) { return (int)(f[at] | (f[at + 1] << 8)); };
    // Judged after the walk, so the format chunk may stand before or after the data.
    bool pcm16 = false;
    std::vector<short> samples;
    for (size_t at = 12; at + 8 <= f.size();) {
        size_t size = le32(at + 4);
        // 24 is the 8-byte chunk header plus the 16 bytes of a plain PCM format, whose tag,
        // channel count and bits are read at 8, 10 and 22.
        if (!memcmp(f.data() + at, "fmt ", 4) && at + 24 <= f.size())
            pcm16 = le16(at + 8) == 1 && le16(at + 10) == 1 && le16(at + 22) == 16;
        else if (!memcmp(f.data() + at, "data", 4))
            for (size_t i = 0; i + 1 < size && at + 8 + i + 1 < f.size(); i += 2)
                samples.push_back((short)le16(at + 8 + i));
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    if (!pcm16)
        return false;
    Microphone(samples);
    return true;
}

void FAKESOUNDCARD::FailInOpen(bool fail) {
    std::lock_guard<std::mutex> g(Lock);
    FailIn = fail;
}

std::vector<short> FAKESOUNDCARD::Recorded() {
    std::lock_guard<std::mutex> g(Lock);
    return RecordedSamples;
}

int FAKESOUNDCARD::InBuffersFilled() {
    std::lock_guard<std::mutex> g(Lock);
    return InFilled;
}

int FAKESOUNDCARD::InCloses() {
    std::lock_guard<std::mutex> g(Lock);
    return InCloseCount;
}

// Builds the path from speaker to microphone that MicSample applies. Times become samples at 8 per
// millisecond, so they hold for 8000 samples a second: a delay of 50 ms is 400 samples. A tail of
// 0 leaves one tap, a plain delayed copy.
void FAKESOUNDCARD::Echo(int delayMs, double gainDb, int tailMs) {
    std::lock_guard<std::mutex> g(Lock);
    EchoDelay = delayMs * 8;
    int taps = std::max(1, tailMs * 8);
    std::vector<float> h((size_t)taps, 0.0f);
    // A main tap, then a tail of decaying noise (60 dB over its length).
    unsigned state = 12345;
    h[0] = 1.0f;
    for (int j = 1; j < taps; j++) {
        // The seed is fixed, so the same arguments give the same path in each run. The 15 bits
        // taken from the state become a value from -1 to just under 1.
        state = state * 1103515245u + 12345u;
        double noise = (double)((state >> 16) & 0x7FFF) / 16384.0 - 1.0;
        h[(size_t)j] = (float)(0.5 * noise * std::exp(-6.9 * j / taps));
    }
    double power = 0;
    for (float v : h)
        power += (double)v * v;
    // Scales the whole path, tail included, to the wanted gain. With a single tap and -20 dB the
    // factor is 0.1, so a played 1000 returns as 100. The main tap of 1 keeps power above zero.
    double scale = std::pow(10.0, gainDb / 20.0) / std::sqrt(power);
    for (float &v : h)
        v = (float)(v * scale);
    EchoPath = h;
}

void FAKESOUNDCARD::NoEcho() {
    std::lock_guard<std::mutex> g(Lock);
    EchoPath.clear();
}

// ---- the card's clock ---------------------------------------------------------------------

void FAKESOUNDCARD::CompleteOut(std::unique_lock<std::mutex> &g, long long now) {
    (void)g;
    // Runs with Lock held, which is what the parameter g stands for. Ends rise along the queue, so
    // looking at the front is enough. One event may stand for several buffers, so the program has
    // to check each header.
    bool any = false;
    while (!OutQueue.empty() && (!Paced || OutQueue.front().End <= now)) {
        MarkDone(OutQueue.front().Header);
        OutQueue.pop_front();
        any = true;
    }
    if (any && Event)
        SetEvent(Event);
}

// pos counts in the microphone's samples, cardsample on the card's clock. The echo sums earlier
// output: with a delay of 400 and cardsample 1000, tap 0 takes Track[600] and tap 1 Track[599].
// Track counts in the output's rate, so both directions must run at the same one.
short FAKESOUNDCARD::MicSample(long long pos, long long cardsample) {
    double v = pos >= 0 && pos < (long long)Mic.size() ? Mic[(size_t)pos] : 0;
    if (!EchoPath.empty()) {
        long long at = cardsample - EchoDelay;
        double e = 0;
        for (size_t j = 0; j < EchoPath.size(); j++) {
            long long k = at - (long long)j;
            // k only falls from here on, so nothing older can follow. Past the end of Track, by
            // contrast, a later tap may still reach written samples.
            if (k < 0)
                break;
            if (k < (long long)Track.size())
                e += EchoPath[j] * Track[(size_t)k];
        }
        v += e;
    }
    v = std::round(v);
    // Loud sums are held at the limits of a short instead of wrapping round.
    return (short)std::max(-32768.0, std::min(32767.0, v));
}

// Runs with Lock held. A buffer is filled only once its last sample has been heard: with InBegin
// 1000, InPos 0 and 160 samples it comes back when the clock reaches 1160.
bool FAKESOUNDCARD::FillIn(long long now) {
    bool any = false;
    while (InStarted && !InQueue.empty()) {
        LPWAVEHDR h = InQueue.front();
        int bytesper = InBits == 8 ? 1 : 2;
        long long n = (long long)(h->dwBufferLength / (DWORD)bytesper);
        if (InBegin + InPos + n > now)
            break;
        unsigned char *p = (unsigned char *)h->lpData;
        for (long long i = 0; i < n; i++) {
            short s = MicSample(InPos + i, InBegin + InPos + i);
            RecordedSamples.push_back(s);
            if (bytesper == 2) {
                p[2 * i] = (unsigned char)(s & 0xFF);
                p[2 * i + 1] = (unsigned char)((unsigned short)s >> 8);
            } else {
                // 8-bit sound is unsigned with silence at 128: a sample of 256 becomes 129, and
                // -32768 becomes 0.
                p[i] = (unsigned char)((s >> 8) + 128);
            }
        }
        InPos += n;
        // The length is set before MarkDone, since the program may read the header as soon as the
        // done bit shows.
        h->dwBytesRecorded = (DWORD)(n * bytesper);
        MarkDone(h);
        InQueue.pop_front();
        InFilled++;
        any = true;
    }
    if (any && InEvent)
        SetEvent(InEvent);
    return any;
}

// Holds Lock except while it waits, so the completion functions see the queues at rest. The 20 ms
// ceiling also bounds how late it notices a change that comes without a notify.
void FAKESOUNDCARD::PumpLoop() {
    std::unique_lock<std::mutex> g(Lock);
    while (!Quit) {
        long long outnow = NowSample(OutRate);
        CompleteOut(g, outnow);
        FillIn(NowSample(InRate));
        // Sleep until the next buffer is due (or something changes).
        long long waitus = 20000;
        if (Paced && !OutQueue.empty())
            waitus = std::min(waitus, (OutQueue.front().End - outnow) * 1000000 / OutRate);
        if (InStarted && !InQueue.empty()) {
            int bytesper = InBits == 8 ? 1 : 2;
            long long end = InBegin + InPos + (long long)(InQueue.front()->dwBufferLength / (DWORD)bytesper);
            waitus = std::min(waitus, (end - NowSample(InRate)) * 1000000 / InRate);
        }
        if (waitus > 0)
            Wake.wait_for(g, std::chrono::microseconds(waitus));
    }
}

// ---- wave-out -------------------------------------------------------------------------------

UINT WINAPI FAKESOUNDCARD::OutGetNumDevs() { return 1; }

MMRESULT WINAPI FAKESOUNDCARD::OutGetDevCaps(UINT_PTR, LPWAVEOUTCAPSA caps, UINT size) {
    if (size < sizeof(WAVEOUTCAPSA))
        return MMSYSERR_INVALPARAM;
    memset(caps, 0, sizeof(*caps));
    strcpy(caps->szPname, "Test Sound Card");
    return MMSYSERR_NOERROR;
}

// Takes mono PCM with an event as callback and nothing else. A refused open is not listed in
// Openings. Samples, Track and OutEnd carry on, so Played runs across several openings.
MMRESULT WINAPI FAKESOUNDCARD::OutOpen(LPHWAVEOUT handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                                       DWORD_PTR, DWORD flags) {
    FAKESOUNDCARD *c = Current;
    if (!c || !format || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels != 1 ||
        (flags & CALLBACK_TYPEMASK) != CALLBACK_EVENT)
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> g(c->Lock);
    if (c->Fail)
        return MMSYSERR_ALLOCATED;
    c->OpeningList.push_back({(int)format->nSamplesPerSec, (int)format->wBitsPerSample, (int)device});
    c->OpenBits = format->wBitsPerSample;
    // Never 0, because PumpLoop divides by it.
    c->OutRate = (int)format->nSamplesPerSec > 0 ? (int)format->nSamplesPerSec : 8000;
    c->Event = (HANDLE)callback;
    *handle = CARDOUT;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::OutClose(HWAVEOUT) {
    FAKESOUNDCARD *c = Current;
    if (c) {
        // Forgetting the queue keeps the pump away from headers that the program may free after
        // closing. They are not marked done here; OutReset does that.
        std::lock_guard<std::mutex> g(c->Lock);
        c->CloseCount++;
        c->OutQueue.clear();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::OutPrepareHeader(HWAVEOUT, LPWAVEHDR header, UINT) {
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::OutUnprepareHeader(HWAVEOUT, LPWAVEHDR header, UINT) {
    header->dwFlags &= ~(DWORD)WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// Turns the buffer into 16-bit samples and stores them twice: end to end in Samples for Played,
// and at their clock position in Track for the echo. In real time the pump returns the buffer
// later, otherwise it is done before the call returns.
MMRESULT WINAPI FAKESOUNDCARD::OutWrite(HWAVEOUT, LPWAVEHDR header, UINT) {
    FAKESOUNDCARD *c = Current;
    if (!c)
        return MMSYSERR_INVALHANDLE;
    HANDLE event;
    int slow;
    bool paced;
    {
        std::lock_guard<std::mutex> g(c->Lock);
        c->WriteCount++;
        // Where these samples sound on the card's clock.
        long long at = std::max(c->NowSample(c->OutRate), c->OutEnd);
        const unsigned char *p = (const unsigned char *)header->lpData;
        std::vector<short> got;
        if (c->OpenBits == 16) {
            for (DWORD i = 0; i + 1 < header->dwBufferLength; i += 2)
                got.push_back((short)(p[i] | (p[i + 1] << 8)));
        } else {
            // Unsigned 8-bit to 16-bit: 128 gives 0 and 255 gives 32512.
            for (DWORD i = 0; i < header->dwBufferLength; i++)
                got.push_back((short)((p[i] - 128) << 8));
        }
        c->Samples.insert(c->Samples.end(), got.begin(), got.end());
        // With the clock at 1000 and OutEnd at 1160 the samples start at 1160, right behind the
        // previous buffer. With OutEnd at 900 they start at 1000, and the gap stays 0, which is
        // silence.
        if ((long long)c->Track.size() < at + (long long)got.size())
            c->Track.resize((size_t)(at + (long long)got.size()), 0.0f);
        for (size_t i = 0; i < got.size(); i++)
            c->Track[(size_t)at + i] = got[i];
        c->OutEnd = at + (long long)got.size();
        // Copied under the lock for use after it: sleeping with the lock held would stop the pump
        // and the test's own calls.
        event = c->Event;
        slow = c->SlowMs;
        paced = c->Paced;
        // Must come before the header enters the queue; set after the pump's MarkDone, it would
        // leave a finished buffer looking queued.
        header->dwFlags |= WHDR_INQUEUE;
        if (paced)
            c->OutQueue.push_back({header, c->OutEnd});
    }
    if (paced) {
        c->Wake.notify_all();
        return MMSYSERR_NOERROR;
    }
    if (slow > 0)
        Sleep((DWORD)slow);
    // Played at once: the buffer comes back done.
    MarkDone(header);
    SetEvent(event);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::OutPause(HWAVEOUT) { return MMSYSERR_NOERROR; }

MMRESULT WINAPI FAKESOUNDCARD::OutReset(HWAVEOUT) {
    FAKESOUNDCARD *c = Current;
    if (!c)
        return MMSYSERR_NOERROR;
    std::lock_guard<std::mutex> g(c->Lock);
    // Everything queued comes back at once, as played.
    for (OUTBUF &b : c->OutQueue)
        MarkDone(b.Header);
    c->OutQueue.clear();
    // Takes back the time of the dropped buffers: with OutEnd at 2000 and the clock at 1200, the
    // next write sounds from 1200.
    c->OutEnd = std::min(c->OutEnd, c->NowSample(c->OutRate));
    if (c->Event)
        SetEvent(c->Event);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::OutSetVolume(HWAVEOUT, DWORD) { return MMSYSERR_NOERROR; }

// ---- wave-in ---------------------------------------------------------------------------------

UINT WINAPI FAKESOUNDCARD::InGetNumDevs() { return 1; }

MMRESULT WINAPI FAKESOUNDCARD::InGetDevCaps(UINT_PTR, LPWAVEINCAPSA caps, UINT size) {
    if (size < sizeof(WAVEINCAPSA))
        return MMSYSERR_INVALPARAM;
    memset(caps, 0, sizeof(*caps));
    strcpy(caps->szPname, "Test Microphone");
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::InOpen(LPHWAVEIN handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                                      DWORD_PTR, DWORD flags) {
    FAKESOUNDCARD *c = Current;
    if (!c || !format || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels != 1 ||
        (format->wBitsPerSample != 16 && format->wBitsPerSample != 8) ||
        (flags & CALLBACK_TYPEMASK) != CALLBACK_EVENT)
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> g(c->Lock);
    if (c->FailIn)
        return MMSYSERR_ALLOCATED;
    if (c->InOpen_)
        return MMSYSERR_ALLOCATED;   // one recording at a time
    c->InOpeningList.push_back({(int)format->nSamplesPerSec, (int)format->wBitsPerSample, (int)device});
    c->InBits = format->wBitsPerSample;
    c->InRate = (int)format->nSamplesPerSec > 0 ? (int)format->nSamplesPerSec : 8000;
    c->InEvent = (HANDLE)callback;
    c->InOpen_ = true;
    // Buffers may be added from now on, but none is filled before InStart.
    c->InStarted = false;
    c->InPos = 0;
    c->InQueue.clear();
    *handle = CARDIN;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::InClose(HWAVEIN) {
    FAKESOUNDCARD *c = Current;
    if (!c)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> g(c->Lock);
    if (!c->InOpen_)
        return MMSYSERR_INVALHANDLE;
    // The caller must get its buffers back first, through InReset or by letting them fill.
    if (!c->InQueue.empty())
        return WAVERR_STILLPLAYING;
    c->InOpen_ = false;
    c->InStarted = false;
    c->InCloseCount++;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::InPrepareHeader(HWAVEIN, LPWAVEHDR header, UINT) {
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::InUnprepareHeader(HWAVEIN, LPWAVEHDR header, UINT) {
    header->dwFlags &= ~(DWORD)WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::InAddBuffer(HWAVEIN, LPWAVEHDR header, UINT) {
    FAKESOUNDCARD *c = Current;
    if (!c)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> g(c->Lock);
        // A header needs InPrepareHeader first; a device that is not open gives the same error.
        if (!c->InOpen_ || !(header->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        header->dwBytesRecorded = 0;
        header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_DONE) | WHDR_INQUEUE;
        // A device without a buffer loses what it hears meanwhile: a program
        // that comes back late misses that sound (whole buffers of it, so the
        // buffers keep their places in the microphone's samples), it does not
        // get it late.
        if (c->InStarted && c->InQueue.empty()) {
            // With buffers of 160 samples and the clock 500 ahead, 500 / 160 = 3, so two buffers
            // (320 samples) are skipped and this one gets the latest whole stretch, already due.
            // Less than two buffers behind, nothing is skipped.
            long long n = (long long)(header->dwBufferLength / (DWORD)(c->InBits == 8 ? 1 : 2));
            long long behind = c->NowSample(c->InRate) - (c->InBegin + c->InPos);
            if (n > 0 && behind >= 2 * n)
                c->InPos += (behind / n - 1) * n;
        }
        c->InQueue.push_back(header);
    }
    c->Wake.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::InStart(HWAVEIN) {
    FAKESOUNDCARD *c = Current;
    if (!c)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> g(c->Lock);
        if (!c->InOpen_)
            return MMSYSERR_INVALHANDLE;
        // A second start while running changes nothing; otherwise the microphone would jump back
        // to its first sample.
        if (!c->InStarted) {
            c->InStarted = true;
            c->InBegin = c->NowSample(c->InRate);
            c->InPos = 0;
        }
    }
    c->Wake.notify_all();
    return MMSYSERR_NOERROR;
}

// Stops recording but leaves the device open. Sound heard for a buffer not yet full is dropped,
// and the program knows such buffers by their length of 0. The event is set only if a buffer came
// back.
MMRESULT WINAPI FAKESOUNDCARD::InReset(HWAVEIN) {
    FAKESOUNDCARD *c = Current;
    if (!c)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> g(c->Lock);
    // Buffers still waiting come back empty.
    for (LPWAVEHDR h : c->InQueue) {
        h->dwBytesRecorded = 0;
        MarkDone(h);
    }
    bool any = !c->InQueue.empty();
    c->InQueue.clear();
    c->InStarted = false;
    if (any && c->InEvent)
        SetEvent(c->InEvent);
    return MMSYSERR_NOERROR;
}
