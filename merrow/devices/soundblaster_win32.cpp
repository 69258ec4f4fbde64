// Wave-device playback and recording through the system's wave functions.
#include <windows.h>
#include <mmsystem.h>

#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osys.h"
#include "merrow/devices/soundblaster.h"
#include "merrow/base/winseams.h"

namespace {

// Filled by position, so the order must match the fields of SOUNDBLASTERDEVICE exactly. Several
// wave-out and wave-in functions have alike signatures, and two of them swapped could still
// compile.
const SOUNDBLASTERDEVICE gSystemDevice = {
    waveOutGetNumDevs, waveOutGetDevCapsA, waveOutOpen,    waveOutClose,  waveOutPrepareHeader,
    waveOutUnprepareHeader, waveOutWrite, waveOutPause,    waveOutReset,  waveOutSetVolume,
    waveInGetNumDevs,  waveInGetDevCapsA,  waveInOpen,     waveInClose,   waveInPrepareHeader,
    waveInUnprepareHeader, waveInAddBuffer, waveInStart,   waveInReset,
};

// The device writes the flags of a header on a thread of its own.
inline DWORD HeaderFlags(const WAVEHDR &h) { return *(const volatile DWORD *)&h.dwFlags; }
inline void SetHeaderFlags(WAVEHDR &h, DWORD flags) { *(volatile DWORD *)&h.dwFlags = flags; }

// One channel of PCM, so a block is one sample. For 8000 Hz and 16 bits, nBlockAlign is 2 and
// nAvgBytesPerSec is 8000 * 2 = 16000.
void MakeFormat(WAVEFORMATEX &f, int rate, int bits) {
    memset(&f, 0, sizeof(f));
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = (DWORD)rate;
    f.wBitsPerSample = (WORD)bits;
    f.nBlockAlign = (WORD)(bits / 8);
    f.nAvgBytesPerSec = (DWORD)rate * (DWORD)(bits / 8);
    f.cbSize = 0;
}

// One recording buffer.
struct RECORDBUFFER {
    WAVEHDR Header;
    // Allocated and freed by RecordThread. NULL when the allocation failed; such a buffer is never
    // given to the device.
    char *Bytes;
    int Size;
    // Place in the order in which the device accepted the buffers. It is renewed at each issue, so
    // it is not tied to the index in the array.
    unsigned long Sequence;
    int Outstanding;   // at the device
};

}  // namespace

const SOUNDBLASTERDEVICE &SoundBlasterSystemDevice() { return gSystemDevice; }

namespace {
// NULL stands for the system table. Only the pointer is kept, and it is atomic because it may be
// set while another thread constructs an object.
std::atomic<const SOUNDBLASTERDEVICE *> gDefaultDevice(NULL);
}

// The pointer is loaded once and then tested and used from the local copy, so a change to NULL in
// between cannot be dereferenced.
const SOUNDBLASTERDEVICE &SoundBlasterDefaultDevice() {
    const SOUNDBLASTERDEVICE *d = gDefaultDevice.load();
    return d ? *d : gSystemDevice;
}

// Swaps in one atomic step. Passing the returned pointer back later restores the former state,
// NULL included.
const SOUNDBLASTERDEVICE *SoundBlasterSetDefaultDevice(const SOUNDBLASTERDEVICE *device) {
    return gDefaultDevice.exchange(device);
}

// ---- construction ------------------------------------------------------------------

SoundBlaster::SoundBlaster() : Device(SoundBlasterDefaultDevice()) { Init(); }

SoundBlaster::SoundBlaster(const SOUNDBLASTERDEVICE &device) : Device(device) { Init(); }

// Shared by both constructors. hThread and the two handles must start as NULL, because the start
// and stop methods and the destructor decide by them whether something runs and in which mode.
void SoundBlaster::Init() {
    for (int i = 0; i < SOUNDBLASTER_BUFFERS; i++) {
        SLOT &s = Slots[i];
        s.Value = 0;
        s.Free.store(1);
        s.Sync.store(0);
        memset(&s.Header, 0, sizeof(s.Header));
        // PlayStart deletes this pointer before the first use of the slot, so it may not be left
        // undefined.
        s.Sound = NULL;
    }
    hWaveOut = NULL;
    hWaveIn = NULL;
    CallbackFunc = NULL;
    CallbackUser = NULL;
    Running.store(0);
    Kill.store(0);
    hThread = NULL;
    SampleRate = 0;
    BitsPerSample = 0;
    SamplesPerBuffer = 0;
    // At 100 RecordThread skips the scaling. The starts do not touch this value, so a level set
    // before RecordStart holds for the recording.
    RecordingLevel.store(100);
}

SoundBlaster::~SoundBlaster() {
    // A thread still running would outlive the object it works on: a caller
    // that did not stop is stopped here.
    if (hThread && hWaveOut)
        PlayStop();
    else if (hThread && hWaveIn)
        RecordStop();
    // The events free themselves.
    for (int i = 0; i < SOUNDBLASTER_BUFFERS; i++) {
        // Done only after the stop above: until the thread has ended, the device may still be
        // reading from these sounds.
        delete Slots[i].Sound;
        Slots[i].Sound = NULL;
    }
}

// ---- playback ------------------------------------------------------------------------

BOOL SoundBlaster::OpenOut(int bits, int deviceid, MMRESULT *result) {
    WAVEFORMATEX f;
    MakeFormat(f, SampleRate, bits);
    HWAVEOUT h = NULL;
    // With CALLBACK_EVENT the system signals DeviceEvent instead of calling a function; that is
    // what wakes Thread when a buffer is done. A deviceid of -1 becomes the UINT value of
    // WAVE_MAPPER.
    MMRESULT rc = Device.OutOpen(&h, (UINT)deviceid, &f, (DWORD_PTR)DeviceEvent.hev, 0, CALLBACK_EVENT);
    LogitPrint("SoundBlaster::PlayStart rc=%d, bits=%d\n", (int)rc, bits);
    *result = rc;
    if (rc != MMSYSERR_NOERROR)
        return FALSE;
    // Handle and sample width are stored only on success, so a refused 16-bit attempt leaves
    // nothing behind for the 8-bit one.
    hWaveOut = h;
    BitsPerSample = bits;
    return TRUE;
}

// Order matters here: callback, events and slots are set up before the thread is created, because
// it reads them without a lock from its first wake-up on.
BOOL SoundBlaster::PlayStart(int samplerate, SOUNDBLASTERPLAYFN callback, void *user, int deviceid) {
    ARVASSERT(this->hThread==NULL);
    ARVASSERT(this->CallbackFunc==NULL);
    LogitPrint("SoundBlaster::PlayStart\n");
    if (hThread) // a running thread is never given a second one
        return FALSE;
    CallbackFunc = (GENERICFN)callback;
    CallbackUser = user;
    SampleRate = samplerate;
    Kill.store(0);
    DeviceEvent.Reset();
    BufferEvent.Reset();

    MMRESULT rc = MMSYSERR_ERROR;
    // The 8-bit attempt is made only if 16 bits were refused; rc then holds the result of the last
    // attempt.
    BOOL ok = OpenOut(16, deviceid, &rc) || OpenOut(8, deviceid, &rc);

    for (int i = 0; i < SOUNDBLASTER_BUFFERS; i++) {
        SLOT &s = Slots[i];
        s.Sync.store(0);
        memset(&s.Header, 0, sizeof(s.Header));
        delete s.Sound;
        s.Sound = NULL;
        s.Done.Reset();
        s.Free.store(1);
    }
    if (ok) {
        hThread = OSYS::CreateThread(ThreadEntry, this);
        if (!hThread) {
            // Without its thread the device would never give buffers back.
            Device.OutClose(hWaveOut);
            hWaveOut = NULL;
            ok = FALSE;
        }
    }
    if (!ok) {
        // Both starts assert that CallbackFunc is NULL, so a failed start has to clear it again.
        CallbackFunc = NULL;
        CallbackUser = NULL;
    }
    LogitPrint("SoundBlaster::~PlayStart rc=%d\n", (int)rc);
    return ok;
}

// Claims a free slot, converts the sound to the device's sample width and hands it to the device.
// From then on Thread owns the clean-up, except that a synchronous call frees its slot itself. The
// rate is not checked or converted here.
BOOL SoundBlaster::PlayData(const BASESOUND &sound, unsigned long value, int sync) {
    LogitPrint("SoundBlaster::PlayData\n");
    // Nothing is queued in these cases, so the play callback is not called for this value either.
    if (!hThread || sound.Data.StrLen <= 0 || Kill.load()) {
        DeviceEvent.Set();
        return TRUE;
    }
    int slot = -1;
    for (;;) {
        for (int i = 0; i < SOUNDBLASTER_BUFFERS && slot < 0; i++) {
            int expected = 1;
            // Test and claim are one atomic step, so two callers cannot get the same slot.
            if (Slots[i].Free.compare_exchange_strong(expected, 0))
                slot = i;
        }
        if (slot >= 0)
            break;
        LogitLevel(1, "SoundBlaster::PlayData WaitForBuffer\n");
        BufferEvent.Wait(-1);
        // Reset before the next scan, not after it: a slot freed during the scan sets the event
        // again and the next Wait returns at once.
        BufferEvent.Reset();
        LogitLevel(1, "SoundBlaster::PlayData WaitForBuffer done\n");
    }
    LogitLevel(2, "SoundBlaster::PlayData buffer=%d\n", slot);

    SLOT &s = Slots[slot];
    s.Value = value;
    s.Sync.store(sync ? 1 : 0);
    // Clears the signal of an earlier synchronous sound in this slot. It must come before the
    // write, as the device may finish a short buffer before this call reaches its wait.
    s.Done.Reset();

    BASESOUND *converted = NULL;
    if (BitsPerSample == 16)
        converted = new WAV16SOUND("", SOUND_DEFAULTBLOCKSIZE);
    else if (BitsPerSample == 8)
        converted = new WAV8SOUND("", SOUND_DEFAULTBLOCKSIZE);
    else
        ARVASSERT(FALSE);
    if (!converted) {
        ReleaseSlot(slot);
        LogitPrint("SoundBlaster::~PlayData\n");
        return FALSE;
    }
    // ToBase gives a new object that is deleted here; only the converted copy stays with the slot.
    // The caller's sound is no longer needed after this.
    BASESOUND *base = sound.ToBase();
    converted->FromBase(*base);
    delete base;
    s.Sound = converted;
    // Whole samples only: a trailing odd byte is no sample of a 16-bit device.
    int length = converted->Data.StrLen - converted->Data.StrLen % (BitsPerSample / 8);
    if (length <= 0) {
        // Nothing that could be played (a single byte of a 16-bit sound).
        ReleaseSlot(slot);
        LogitPrint("SoundBlaster::~PlayData\n");
        return TRUE;
    }
    memset(&s.Header, 0, sizeof(s.Header));
    // The header points into the converted sound without copying it, so s.Sound must stay alive
    // and unchanged until the header is unprepared.
    s.Header.lpData = converted->Data.Buffer;
    // May be shorter than the data: 5 bytes at 16 bits give 5 - 5 % 2 = 4, which is two samples.
    s.Header.dwBufferLength = (DWORD)length;
    s.Header.dwUser = (DWORD_PTR)slot;

    MMRESULT ok = Device.OutPrepareHeader(hWaveOut, &s.Header, sizeof(WAVEHDR));
    ARVASSERT(ok==MMSYSERR_NOERROR);
    if (ok == MMSYSERR_NOERROR) {
        // Once this succeeds, Thread may release the slot at any moment and another caller may
        // take it. Code after it may touch s only if the write failed or the call is synchronous.
        ok = Device.OutWrite(hWaveOut, &s.Header, sizeof(WAVEHDR));
        ARVASSERT(ok==MMSYSERR_NOERROR);
        LogitLevel(2, "SoundBlaster::PlayData waveOutWrite\n");
        if (ok != MMSYSERR_NOERROR)
            Device.OutUnprepareHeader(hWaveOut, &s.Header, sizeof(WAVEHDR));
    }
    if (ok != MMSYSERR_NOERROR) {
        // The device will never give this buffer back: the slot is free again.
        ReleaseSlot(slot);
        LogitPrint("SoundBlaster::~PlayData\n");
        return FALSE;
    }

    if (sync) {
        LogitLevel(2, "SoundBlaster::PlayData WaitForSync\n");
        s.Done.Wait(-1);
        // Thread leaves a synchronous slot taken, so it is freed here, after the wait on Done is
        // over.
        s.Free.store(1);
        // The play thread may be waiting to end once every slot is free.
        DeviceEvent.Set();
        LogitPrint("SoundBlaster::PlayData WaitForSync done\n");
    }
    LogitPrint("SoundBlaster::~PlayData\n");
    return TRUE;
}

// For slots whose buffer is not at the device, as on the failing paths of PlayData. Free is stored
// last, since the slot can be claimed by another caller from that instant on.
void SoundBlaster::ReleaseSlot(int i) {
    SLOT &s = Slots[i];
    memset(&s.Header, 0, sizeof(s.Header));
    delete s.Sound;
    s.Sound = NULL;
    s.Sync.store(0);
    s.Free.store(1);
    BufferEvent.Set();
}

unsigned int SoundBlaster::ThreadEntry(void *self) {
    ((SoundBlaster *)self)->Thread();
    return 0;
}

// Each wake-up scans every slot, because one signal can stand for several finished buffers. The
// loop ends only when Kill is set and no slot is taken, so each queued buffer is unprepared before
// PlayStop closes the device.
void SoundBlaster::Thread() {
    Running.store(1);
    LogitPrint("SoundBlaster::Thread\n");
    for (;;) {
        LogitLevel(2, "SoundBlaster::Thread WaitData\n");
        DeviceEvent.Wait(-1);
        // Reset before the scan: a buffer finished while the scan runs sets the event again and
        // brings another round. An extra wake-up costs just one empty scan.
        DeviceEvent.Reset();
        LogitLevel(2, "SoundBlaster::Thread WaitData done\n");
        for (int i = 0; i < SOUNDBLASTER_BUFFERS; i++) {
            SLOT &s = Slots[i];
            // A slot that PlayData has claimed but not yet written is skipped too: its header was
            // zeroed when the slot was last released, so WHDR_DONE is not set.
            if (s.Free.load() || !(HeaderFlags(s.Header) & WHDR_DONE))
                continue;
            Device.OutUnprepareHeader(hWaveOut, &s.Header, sizeof(WAVEHDR));
            // Also removes WHDR_DONE. A synchronous slot stays taken for a while, and the next
            // scan would otherwise handle it a second time.
            memset(&s.Header, 0, sizeof(s.Header));
            delete s.Sound;
            s.Sound = NULL;
            // Copied before the slot is freed, because the next PlayData may overwrite s.Value
            // before the callback runs.
            unsigned long value = s.Value;
            LogitLevel(2, "SoundBlaster::Thread Buffer played %d\n", i);
            // If a synchronous slot were freed here, another caller could claim it and reset Done
            // before the waiting one had seen the signal.
            if (s.Sync.load()) {
                LogitPrint("SoundBlaster::Thread Post Sync\n");
                s.Done.Set();
            } else {
                s.Free.store(1);
            }
            // Runs on this thread, so the callback must not call PlayStop or a synchronous
            // PlayData: both wait for work that only this thread can do.
            if (CallbackFunc)
                ((SOUNDBLASTERPLAYFN)CallbackFunc)(CallbackUser, SOUNDBLASTER_PLAYED, value);
            BufferEvent.Set();
        }
        int pending = GetPendingBuffers();
        int kill = Kill.load();
        LogitLevel(2, "SoundBlaster::Loop pending %d, kill %d\n", pending, kill);
        if (pending == 0 && kill)
            break;
    }
    LogitPrint("SoundBlaster::~Thread\n");
    Kill.store(0);
    Running.store(0);
}

int SoundBlaster::GetPendingBuffers() const {
    int n = 0;
    for (int i = 0; i < SOUNDBLASTER_BUFFERS; i++)
        if (!Slots[i].Free.load())
            n++;
    return n;
}

// The reset marks the queued buffers as done, and Thread then frees them and reports each to the
// callback as usual. This does not wait for that, so slots may still be pending on return.
void SoundBlaster::PlayFlush() {
    LogitPrint("SoundBlaster::PlayFlush\n");
    MMRESULT rc = MMSYSERR_NOERROR;
    if (hThread && hWaveOut) {
        rc = Device.OutPause(hWaveOut);
        ARVASSERT(rc==MMSYSERR_NOERROR);
        rc = Device.OutReset(hWaveOut);
        ARVASSERT(rc==MMSYSERR_NOERROR);
    }
    LogitPrint("SoundBlaster::PlayFlush done rc= %d\n", (int)rc);
}

// Kill must be set and DeviceEvent signalled before this is called, else the thread sleeps on and
// the wait does not end. The callers clear hThread afterwards.
void SoundBlaster::WaitForThread() {
    WINSEAMS::WaitForSingleObject(hThread, -1);
    OSYS::WaitThread(hThread, -1);
}

void SoundBlaster::PlayStop() {
    if (!hThread || !hWaveOut)
        return;
    LogitPrint("SoundBlaster::PlayStop\n");
    // Set before the flush, so that a PlayData starting later queues nothing more. The event below
    // wakes the thread even when no buffer was queued.
    Kill.store(1);
    PlayFlush();
    DeviceEvent.Set();
    WaitForThread();
    LogitPrint("SoundBlaster::PlayStop Thread-done\n");
    // Only after the thread has ended, because it unprepares headers with this handle.
    MMRESULT rc = Device.OutClose(hWaveOut);
    ARVASSERT(rc==MMSYSERR_NOERROR);
    hWaveOut = NULL;
    CallbackFunc = NULL;
    CallbackUser = NULL;
    hThread = NULL;
}

BOOL SoundBlaster::SetPlaybackVolume(int vol) {
    LogitPrint("SOUNDBLASTER::SetPlaybackVolume to %d", vol);
    ARVASSERT(vol>=0 && vol<=100);
    if (vol < 0)
        vol = 0;
    if (vol > 100)
        vol = 100;
    // The value is not remembered: set while no device is open, it has no effect on a later
    // PlayStart.
    if (!hWaveOut)
        return TRUE;
    WAVEOUTCAPSA caps;
    memset(&caps, 0, sizeof(caps));
    // The open handle is passed where a device id is expected, which the wave functions allow.
    if (Device.OutGetDevCaps((UINT_PTR)hWaveOut, &caps, sizeof(caps)) != MMSYSERR_NOERROR ||
        !(caps.dwSupport & WAVECAPS_VOLUME))
        return TRUE;
    // Scales 0..100 to 0..65535 in integers: 50 gives 3276750 / 100 = 32767. The same level goes
    // into the low word (left) and the high word (right).
    DWORD level = (DWORD)vol * 65535u / 100u;
    return Device.OutSetVolume(hWaveOut, (level << 16) | level) == MMSYSERR_NOERROR ? TRUE : FALSE;
}

// ---- recording ------------------------------------------------------------------------

BOOL SoundBlaster::OpenIn(int bits, int deviceid, MMRESULT *result) {
    WAVEFORMATEX f;
    MakeFormat(f, SampleRate, bits);
    HWAVEIN h = NULL;
    MMRESULT rc = Device.InOpen(&h, (UINT)deviceid, &f, (DWORD_PTR)DeviceEvent.hev, 0, CALLBACK_EVENT);
    LogitPrint("SoundBlaster::Record try %d-bit:%d returned %d\n", bits, SampleRate, (int)rc);
    *result = rc;
    if (rc != MMSYSERR_NOERROR)
        return FALSE;
    hWaveIn = h;
    BitsPerSample = bits;
    return TRUE;
}

BOOL SoundBlaster::RecordStart(int samplerate, int samplesperbuffer, SOUNDBLASTERRECORDFN callback, void *user,
                               int deviceid) {
    ARVASSERT(this->CallbackFunc==NULL);
    LogitPrint("SoundBlaster::RecordStart\n");
    if (hThread) // one object plays or records, with one thread
        return FALSE;
    // At the upper limit a 16-bit buffer takes 1048576 * 2 = 2097152 bytes, so the size computed
    // in RecordThread stays well inside an int.
    if (samplesperbuffer <= 0 || samplesperbuffer > SOUNDBLASTER_MAXRECORDSAMPLES) {
        ARVASSERTINFO(samplesperbuffer > 0 && samplesperbuffer <= SOUNDBLASTER_MAXRECORDSAMPLES, "%d",
                      samplesperbuffer);
        return FALSE;
    }
    CallbackFunc = (GENERICFN)callback;
    CallbackUser = user;
    SampleRate = samplerate;
    SamplesPerBuffer = samplesperbuffer;
    Kill.store(0);
    DeviceEvent.Reset();

    MMRESULT rc = MMSYSERR_ERROR;
    BOOL ok = OpenIn(16, deviceid, &rc) || OpenIn(8, deviceid, &rc);
    if (ok) {
        hThread = OSYS::CreateThread(RecordThreadEntry, this);
        if (!hThread) {
            Device.InClose(hWaveIn);
            hWaveIn = NULL;
            ok = FALSE;
        }
    }
    if (!ok) {
        CallbackFunc = NULL;
        CallbackUser = NULL;
    }
    LogitPrint("SoundBlaster::~RecordStart rc=%d\n", (int)rc);
    return ok;
}

unsigned int SoundBlaster::RecordThreadEntry(void *self) {
    ((SoundBlaster *)self)->RecordThread();
    return 0;
}

// Owns the recording buffers and does all work on them, so they need no lock. Buffers are numbered
// as the device takes them and delivered by that number. After Kill none is issued again, and the
// loop ends when the last one is back.
void SoundBlaster::RecordThread() {
    Running.store(1);
    RECORDBUFFER buffers[SOUNDBLASTER_BUFFERS];
    int size = SamplesPerBuffer * (BitsPerSample / 8);
    unsigned long nextseq = 0;      // the number the next buffer given to the device gets
    unsigned long expected = 0;     // the number of the next buffer to deliver

    // Gives a buffer to the device; it takes the next sequence number only
    // when the device took it, so delivery never waits for a number that
    // never comes back.
    auto issue = [&](RECORDBUFFER &b, int index, int reissue) {
        b.Sequence = nextseq;
        if (reissue)
            LogitPrint("RecordThread::Header Re-Issued %d, seq= %d\n", index, (int)b.Sequence);
        // Clears the flags of the previous round as well. The buffer must not be at the device at
        // this point.
        memset(&b.Header, 0, sizeof(b.Header));
        b.Header.lpData = b.Bytes;
        b.Header.dwBufferLength = (DWORD)b.Size;
        b.Header.dwUser = (DWORD_PTR)index;
        MMRESULT rc = Device.InPrepareHeader(hWaveIn, &b.Header, sizeof(WAVEHDR));
        ARVASSERT(rc==MMSYSERR_NOERROR);
        if (rc != MMSYSERR_NOERROR)
            return;
        rc = Device.InAddBuffer(hWaveIn, &b.Header, sizeof(WAVEHDR));
        ARVASSERT(rc==MMSYSERR_NOERROR);
        if (rc != MMSYSERR_NOERROR) {
            Device.InUnprepareHeader(hWaveIn, &b.Header, sizeof(WAVEHDR));
            return;
        }
        nextseq++;
        b.Outstanding = 1;
    };

    for (int i = 0; i < SOUNDBLASTER_BUFFERS; i++) {
        RECORDBUFFER &b = buffers[i];
        memset(&b.Header, 0, sizeof(b.Header));
        b.Size = size;
        b.Bytes = (char *)calloc((size_t)size, 1);
        b.Sequence = 0;
        b.Outstanding = 0;
        ARVASSERTINFO(b.Bytes != NULL, "%d bytes", size);
        if (b.Bytes)
            issue(b, i, 0);
    }
    // Started after the buffers were queued, so the device has somewhere to put the first samples.
    MMRESULT rc = Device.InStart(hWaveIn);
    ARVASSERT(rc==MMSYSERR_NOERROR);
    // Builds the type text for CreateSound, for example "SOUND WAV16:8000" for 16 bits at 8000 Hz.
    STRING format("SOUND WAV");
    format += STRING(BitsPerSample);
    format += ":";
    format += STRING(SampleRate);
    LogitPrint("RecordThread::Start %s\n", format.Buffer);

    for (;;) {
        DeviceEvent.Wait(-1);
        DeviceEvent.Reset();
        int delivered;
        // Repeated until a pass delivers nothing, as numbers and indexes drift apart. If buffers
        // 6, 7 and 0 are done with numbers 6, 7 and 8, the first pass skips 0, delivers 6 and 7,
        // and the second pass delivers 0.
        do {
            delivered = 0;
            for (int i = 0; i < SOUNDBLASTER_BUFFERS; i++) {
                RECORDBUFFER &b = buffers[i];
                if (!b.Outstanding || !(HeaderFlags(b.Header) & WHDR_DONE) || b.Sequence != expected)
                    continue;
                SetHeaderFlags(b.Header, HeaderFlags(b.Header) & ~(DWORD)WHDR_DONE);
                unsigned char first[5] = {0, 0, 0, 0, 0};
                // The device says how much it filled; never more than the buffer.
                int got = (int)b.Header.dwBytesRecorded;
                // A count too large for an int turns negative in the cast and is limited as well.
                if (got < 0 || got > b.Size)
                    got = b.Size;
                memcpy(first, b.Bytes, got < 5 ? (size_t)got : 5u);
                LogitPrint("RecordThread::Header Returned %d, seq=%d, data= %02x %02x %02x %02x %02x\n", i,
                           (int)b.Sequence, first[0], first[1], first[2], first[3], first[4]);
                b.Outstanding = 0;
                Device.InUnprepareHeader(hWaveIn, &b.Header, sizeof(WAVEHDR));
                // Advances even if no sound can be created below; otherwise every later buffer
                // would be held back for this number.
                expected++;
                delivered = 1;

                BASESOUND *recorded = CreateSound(format.Buffer);
                if (recorded) {
                    recorded->Data.AppendBytes(b.Bytes, got);
                    BASESOUND *base = recorded->ToBase();
                    // Read for each buffer, so a new level applies from the next delivered one.
                    int level = RecordingLevel.load();
                    if (level != 100)
                        base->ScaleVolume(level);
                    if (CallbackFunc)
                        ((SOUNDBLASTERRECORDFN)CallbackFunc)(CallbackUser, base);
                    delete base;
                    delete recorded;
                }
                // Given back only after the callback returned, because the device overwrites
                // b.Bytes. While a callback runs, the device has just the remaining buffers to
                // fill.
                if (!Kill.load())
                    issue(b, i, 1);
            }
        } while (delivered);

        int outstanding = 0;
        for (int i = 0; i < SOUNDBLASTER_BUFFERS; i++)
            outstanding += buffers[i].Outstanding;
        // Both conditions are needed: buffers still out have to be delivered first, and without
        // Kill the thread stays even if the device took no buffer.
        if (outstanding == 0 && Kill.load())
            break;
    }

    LogitPrint("RecordThread::After Loop\n");
    rc = Device.InReset(hWaveIn);
    ARVASSERT(rc==MMSYSERR_NOERROR);
    for (int i = 0; i < SOUNDBLASTER_BUFFERS; i++) {
        RECORDBUFFER &b = buffers[i];
        if (HeaderFlags(b.Header) & WHDR_PREPARED)
            Device.InUnprepareHeader(hWaveIn, &b.Header, sizeof(WAVEHDR));
        free(b.Bytes);
        b.Bytes = NULL;
    }
    Kill.store(0);
    LogitPrint("RecordThread::After All\n");
    Running.store(0);
}

// The device is not reset here, so the callback can still be called while this waits. It must not
// be called from that callback, which runs on the thread waited for.
void SoundBlaster::RecordStop() {
    LogitPrint("SoundBlaster::RecordStop\n");
    if (!hThread || !hWaveIn)
        return;
    Kill.store(1);
    DeviceEvent.Set();
    WaitForThread();
    LogitPrint("SoundBlaster::RecordStop Thread-done\n");
    MMRESULT rc = Device.InClose(hWaveIn);
    ARVASSERT(rc==MMSYSERR_NOERROR);
    hWaveIn = NULL;
    CallbackFunc = NULL;
    CallbackUser = NULL;
    hThread = NULL;
}

BOOL SoundBlaster::SetRecordingVolume(int vol) {
    LogitPrint("SOUNDBLASTER::SetRecordingVolume to %d", vol);
    ARVASSERT(vol>=0 && vol<=100);
    if (vol < 0)
        vol = 0;
    if (vol > 100)
        vol = 100;
    RecordingLevel.store(vol);
    return TRUE;
}

// ---- devices ---------------------------------------------------------------------------

void SoundBlaster::GetDeviceList(HASHLIST &list, int in) {
    list.Clear();
    int n = in ? (int)Device.InGetNumDevs() : (int)Device.OutGetNumDevs();
    // Starts at -1 for the default device: with n = 2 the entries are -1, 0 and 1, and with n = 0
    // the default entry is still listed.
    for (int id = -1; id < n; id++) {
        // One character longer than the device name field, so the zeroed last byte ends the text
        // even if all MAXPNAMELEN characters are used.
        char name[MAXPNAMELEN + 1];
        memset(name, 0, sizeof(name));
        MMRESULT rc;
        if (in) {
            WAVEINCAPSA caps;
            memset(&caps, 0, sizeof(caps));
            // The cast through UINT turns -1 into the 32-bit WAVE_MAPPER value; a direct cast
            // would extend the sign to 64 bits on a 64-bit system.
            rc = Device.InGetDevCaps((UINT_PTR)(UINT)id, &caps, sizeof(caps));
            if (rc == MMSYSERR_NOERROR)
                memcpy(name, caps.szPname, MAXPNAMELEN);
        } else {
            WAVEOUTCAPSA caps;
            memset(&caps, 0, sizeof(caps));
            rc = Device.OutGetDevCaps((UINT_PTR)(UINT)id, &caps, sizeof(caps));
            if (rc == MMSYSERR_NOERROR)
                memcpy(name, caps.szPname, MAXPNAMELEN);
        }
        // The device is still added, with an empty name, so the entry for an id stays at position
        // id + 1.
        if (rc != MMSYSERR_NOERROR)
            LogitPrint("SoundBlaster::GetDeviceList device %d: no capabilities, rc=%d\n", id, (int)rc);
        HASH entry;
        entry["Name"] = STRING(name);
        entry["Id"] = STRING(id);
        list.AddItem(entry);
    }
}
