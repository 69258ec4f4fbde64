// The test sound card.
#include "fakesoundcard.h"

#include <string.h>

namespace {
HWAVEOUT const CARDOUT = (HWAVEOUT)(INT_PTR)0x5150;
}

FAKESOUNDCARD *FAKESOUNDCARD::Current = NULL;

const SOUNDBLASTERDEVICE FAKESOUNDCARD::Table = {
    OutGetNumDevs, OutGetDevCaps,      OutOpen,  OutClose,     OutPrepareHeader, OutUnprepareHeader,
    OutWrite,      OutPause,           OutReset, OutSetVolume, InGetNumDevs,     InGetDevCaps,
    InOpen,        InClose,            InHeader, InHeader,     InHeader,         InHandle,
    InHandle,
};

FAKESOUNDCARD::FAKESOUNDCARD() {
    Current = this;
    Before = SoundBlasterSetDefaultDevice(&Table);
}

FAKESOUNDCARD::~FAKESOUNDCARD() {
    SoundBlasterSetDefaultDevice(Before);
    Current = NULL;
}

std::vector<FAKESOUNDCARD::OPENING> FAKESOUNDCARD::Openings() {
    std::lock_guard<std::mutex> g(Lock);
    return OpeningList;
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

void FAKESOUNDCARD::SlowWrites(int ms) {
    std::lock_guard<std::mutex> g(Lock);
    SlowMs = ms;
}

UINT WINAPI FAKESOUNDCARD::OutGetNumDevs() { return 1; }

MMRESULT WINAPI FAKESOUNDCARD::OutGetDevCaps(UINT_PTR, LPWAVEOUTCAPSA caps, UINT size) {
    if (size < sizeof(WAVEOUTCAPSA))
        return MMSYSERR_INVALPARAM;
    memset(caps, 0, sizeof(*caps));
    strcpy(caps->szPname, "Test Sound Card");
    return MMSYSERR_NOERROR;
}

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
    c->Event = (HANDLE)callback;
    *handle = CARDOUT;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::OutClose(HWAVEOUT) {
    FAKESOUNDCARD *c = Current;
    if (c) {
        std::lock_guard<std::mutex> g(c->Lock);
        c->CloseCount++;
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

MMRESULT WINAPI FAKESOUNDCARD::OutWrite(HWAVEOUT, LPWAVEHDR header, UINT) {
    FAKESOUNDCARD *c = Current;
    if (!c)
        return MMSYSERR_INVALHANDLE;
    HANDLE event;
    int slow;
    {
        std::lock_guard<std::mutex> g(c->Lock);
        c->WriteCount++;
        const unsigned char *p = (const unsigned char *)header->lpData;
        if (c->OpenBits == 16) {
            for (DWORD i = 0; i + 1 < header->dwBufferLength; i += 2)
                c->Samples.push_back((short)(p[i] | (p[i + 1] << 8)));
        } else {
            for (DWORD i = 0; i < header->dwBufferLength; i++)
                c->Samples.push_back((short)((p[i] - 128) << 8));
        }
        event = c->Event;
        slow = c->SlowMs;
    }
    if (slow > 0)
        Sleep((DWORD)slow);
    // Played at once: the buffer comes back done.
    *(volatile DWORD *)&header->dwFlags = (header->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
    SetEvent(event);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::OutPause(HWAVEOUT) { return MMSYSERR_NOERROR; }

MMRESULT WINAPI FAKESOUNDCARD::OutReset(HWAVEOUT) {
    FAKESOUNDCARD *c = Current;
    if (c && c->Event)
        SetEvent(c->Event);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FAKESOUNDCARD::OutSetVolume(HWAVEOUT, DWORD) { return MMSYSERR_NOERROR; }

UINT WINAPI FAKESOUNDCARD::InGetNumDevs() { return 0; }

MMRESULT WINAPI FAKESOUNDCARD::InGetDevCaps(UINT_PTR, LPWAVEINCAPSA, UINT) { return MMSYSERR_BADDEVICEID; }

MMRESULT WINAPI FAKESOUNDCARD::InOpen(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
    return MMSYSERR_NODRIVER;
}

MMRESULT WINAPI FAKESOUNDCARD::InClose(HWAVEIN) { return MMSYSERR_INVALHANDLE; }

MMRESULT WINAPI FAKESOUNDCARD::InHeader(HWAVEIN, LPWAVEHDR, UINT) { return MMSYSERR_INVALHANDLE; }

MMRESULT WINAPI FAKESOUNDCARD::InHandle(HWAVEIN) { return MMSYSERR_INVALHANDLE; }
