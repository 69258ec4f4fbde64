// The wave device: the play slots and the recording buffers driven by a
// device written here (buffers come back done only when a test says so),
// and a short run on the real device of the test machine (under Wine the
// ALSA null device: it plays faster than real time and records silence).
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assertrecorder.h"
#include "fakesoundcard.h"
#include "logcapture.h"
#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/devices/soundblaster.h"
#include "merrow/media/sounds.h"
#include "merrow/base/winseams.h"

namespace {

// ---- a device driven by hand -----------------------------------------------------------

struct FAKEDEVICE {
    std::mutex Lock;
    std::vector<std::string> Calls;
    HANDLE Event = NULL;
    // Results of the open calls by bits per sample.
    MMRESULT Open16 = MMSYSERR_NOERROR;
    MMRESULT Open8 = MMSYSERR_NOERROR;
    MMRESULT WriteResult = MMSYSERR_NOERROR;
    MMRESULT CloseResult = MMSYSERR_NOERROR;
    MMRESULT SetVolumeResult = MMSYSERR_NOERROR;
    DWORD Support = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
    DWORD Volume = 0;
    int VolumeCalls = 0;
    int NumDevs = 2;
    int OpenBits = 0;
    // Wave-out: headers written and not yet given back, and every write.
    std::vector<WAVEHDR *> OutQueue;
    std::vector<std::vector<unsigned char>> Written;
    std::vector<DWORD_PTR> WrittenSlot;
    // Wave-in: headers added and not yet filled, in the order added; the
    // number of adds so far and the add (counted from 0) that fails.
    std::vector<WAVEHDR *> InQueue;
    int Adds = 0;
    int FailAdd = -1;
};

FAKEDEVICE *gFake = NULL;
HWAVEOUT const FAKEOUT = (HWAVEOUT)(INT_PTR)0x4711;
HWAVEIN const FAKEIN = (HWAVEIN)(INT_PTR)0x4712;

void Call(const std::string &what) {
    std::lock_guard<std::mutex> g(gFake->Lock);
    gFake->Calls.push_back(what);
}

UINT WINAPI FakeOutGetNumDevs() { return (UINT)gFake->NumDevs; }
UINT WINAPI FakeInGetNumDevs() { return (UINT)gFake->NumDevs; }

std::string FakeName(UINT_PTR id, const char *kind) {
    if (id == (UINT_PTR)WAVE_MAPPER)
        return std::string("Fake ") + kind + " Mapper";
    return std::string("Fake ") + kind + " " + std::to_string((unsigned)id);
}

MMRESULT WINAPI FakeOutGetDevCaps(UINT_PTR id, LPWAVEOUTCAPSA caps, UINT size) {
    if (size < sizeof(WAVEOUTCAPSA))
        return MMSYSERR_INVALPARAM;
    memset(caps, 0, sizeof(*caps));
    if (id == (UINT_PTR)FAKEOUT) {
        caps->dwSupport = gFake->Support;
        strcpy(caps->szPname, "Fake Out Open");
        return MMSYSERR_NOERROR;
    }
    if (id != (UINT_PTR)WAVE_MAPPER && id >= (UINT_PTR)gFake->NumDevs)
        return MMSYSERR_BADDEVICEID;
    strcpy(caps->szPname, FakeName(id, "Out").c_str());
    caps->dwSupport = gFake->Support;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeInGetDevCaps(UINT_PTR id, LPWAVEINCAPSA caps, UINT size) {
    if (size < sizeof(WAVEINCAPSA))
        return MMSYSERR_INVALPARAM;
    memset(caps, 0, sizeof(*caps));
    if (id != (UINT_PTR)WAVE_MAPPER && id >= (UINT_PTR)gFake->NumDevs)
        return MMSYSERR_BADDEVICEID;
    strcpy(caps->szPname, FakeName(id, "In").c_str());
    return MMSYSERR_NOERROR;
}

MMRESULT CheckOpen(UINT device, LPCWAVEFORMATEX f, DWORD_PTR callback, DWORD flags, const char *kind) {
    Call(std::string(kind) + " " + std::to_string((int)device) + " " + std::to_string(f->wBitsPerSample) + " " +
         std::to_string(f->nSamplesPerSec));
    // The format the device is given: PCM, mono, block and rate matching.
    EXPECT_EQ(WAVE_FORMAT_PCM, f->wFormatTag);
    EXPECT_EQ(1, f->nChannels);
    EXPECT_EQ(f->wBitsPerSample / 8, f->nBlockAlign);
    EXPECT_EQ(f->nSamplesPerSec * (f->wBitsPerSample / 8), f->nAvgBytesPerSec);
    EXPECT_EQ((DWORD)CALLBACK_EVENT, flags & CALLBACK_TYPEMASK);
    MMRESULT rc = f->wBitsPerSample == 16 ? gFake->Open16 : gFake->Open8;
    if (rc == MMSYSERR_NOERROR) {
        gFake->Event = (HANDLE)callback;
        gFake->OpenBits = f->wBitsPerSample;
    }
    return rc;
}

MMRESULT WINAPI FakeOutOpen(LPHWAVEOUT h, UINT device, LPCWAVEFORMATEX f, DWORD_PTR callback, DWORD_PTR,
                            DWORD flags) {
    MMRESULT rc = CheckOpen(device, f, callback, flags, "OutOpen");
    if (rc == MMSYSERR_NOERROR)
        *h = FAKEOUT;
    return rc;
}

MMRESULT WINAPI FakeOutClose(HWAVEOUT h) {
    EXPECT_EQ(FAKEOUT, h);
    Call("OutClose");
    std::lock_guard<std::mutex> g(gFake->Lock);
    if (!gFake->OutQueue.empty())
        return WAVERR_STILLPLAYING;
    return gFake->CloseResult;
}

MMRESULT WINAPI FakeOutPrepare(HWAVEOUT h, LPWAVEHDR hdr, UINT size) {
    EXPECT_EQ(FAKEOUT, h);
    EXPECT_EQ(sizeof(WAVEHDR), size);
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeOutUnprepare(HWAVEOUT h, LPWAVEHDR hdr, UINT) {
    EXPECT_EQ(FAKEOUT, h);
    if (hdr->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~(DWORD)WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeOutWrite(HWAVEOUT h, LPWAVEHDR hdr, UINT) {
    EXPECT_EQ(FAKEOUT, h);
    EXPECT_TRUE(hdr->dwFlags & WHDR_PREPARED);
    std::lock_guard<std::mutex> g(gFake->Lock);
    gFake->Calls.push_back("OutWrite " + std::to_string((int)hdr->dwUser));
    if (gFake->WriteResult != MMSYSERR_NOERROR)
        return gFake->WriteResult;
    hdr->dwFlags = (hdr->dwFlags & ~(DWORD)WHDR_DONE) | WHDR_INQUEUE;
    gFake->OutQueue.push_back(hdr);
    gFake->Written.push_back(std::vector<unsigned char>(hdr->lpData, hdr->lpData + hdr->dwBufferLength));
    gFake->WrittenSlot.push_back(hdr->dwUser);
    return MMSYSERR_NOERROR;
}

// Marks a queued header done (the device has played it); signal: set the
// callback event as the device does.
void GiveBack(WAVEHDR *hdr) {
    DWORD flags = (hdr->dwFlags & ~(DWORD)WHDR_INQUEUE) | WHDR_DONE;
    *(volatile DWORD *)&hdr->dwFlags = flags;
}

MMRESULT WINAPI FakeOutPause(HWAVEOUT h) {
    EXPECT_EQ(FAKEOUT, h);
    Call("OutPause");
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeOutReset(HWAVEOUT h) {
    EXPECT_EQ(FAKEOUT, h);
    Call("OutReset");
    std::lock_guard<std::mutex> g(gFake->Lock);
    for (WAVEHDR *hdr : gFake->OutQueue)
        GiveBack(hdr);
    gFake->OutQueue.clear();
    SetEvent(gFake->Event);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeOutSetVolume(HWAVEOUT h, DWORD volume) {
    EXPECT_EQ(FAKEOUT, h);
    gFake->VolumeCalls++;
    gFake->Volume = volume;
    return gFake->SetVolumeResult;
}

MMRESULT WINAPI FakeInOpen(LPHWAVEIN h, UINT device, LPCWAVEFORMATEX f, DWORD_PTR callback, DWORD_PTR,
                           DWORD flags) {
    MMRESULT rc = CheckOpen(device, f, callback, flags, "InOpen");
    if (rc == MMSYSERR_NOERROR)
        *h = FAKEIN;
    return rc;
}

MMRESULT WINAPI FakeInClose(HWAVEIN h) {
    EXPECT_EQ(FAKEIN, h);
    Call("InClose");
    std::lock_guard<std::mutex> g(gFake->Lock);
    if (!gFake->InQueue.empty())
        return WAVERR_STILLPLAYING;
    return gFake->CloseResult;
}

MMRESULT WINAPI FakeInPrepare(HWAVEIN h, LPWAVEHDR hdr, UINT size) {
    EXPECT_EQ(FAKEIN, h);
    EXPECT_EQ(sizeof(WAVEHDR), size);
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeInUnprepare(HWAVEIN h, LPWAVEHDR hdr, UINT) {
    EXPECT_EQ(FAKEIN, h);
    if (hdr->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~(DWORD)WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeInAddBuffer(HWAVEIN h, LPWAVEHDR hdr, UINT) {
    EXPECT_EQ(FAKEIN, h);
    EXPECT_TRUE(hdr->dwFlags & WHDR_PREPARED);
    std::lock_guard<std::mutex> g(gFake->Lock);
    int n = gFake->Adds++;
    gFake->Calls.push_back("InAddBuffer " + std::to_string((int)hdr->dwUser));
    if (n == gFake->FailAdd)
        return MMSYSERR_NOMEM;
    hdr->dwFlags = (hdr->dwFlags & ~(DWORD)WHDR_DONE) | WHDR_INQUEUE;
    hdr->dwBytesRecorded = 0;
    gFake->InQueue.push_back(hdr);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeInStart(HWAVEIN h) {
    EXPECT_EQ(FAKEIN, h);
    Call("InStart");
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeInReset(HWAVEIN h) {
    EXPECT_EQ(FAKEIN, h);
    Call("InReset");
    std::lock_guard<std::mutex> g(gFake->Lock);
    for (WAVEHDR *hdr : gFake->InQueue)
        GiveBack(hdr);
    gFake->InQueue.clear();
    SetEvent(gFake->Event);
    return MMSYSERR_NOERROR;
}

const SOUNDBLASTERDEVICE gFakeTable = {
    FakeOutGetNumDevs, FakeOutGetDevCaps, FakeOutOpen,      FakeOutClose,   FakeOutPrepare,
    FakeOutUnprepare,  FakeOutWrite,      FakeOutPause,     FakeOutReset,   FakeOutSetVolume,
    FakeInGetNumDevs,  FakeInGetDevCaps,  FakeInOpen,       FakeInClose,    FakeInPrepare,
    FakeInUnprepare,   FakeInAddBuffer,   FakeInStart,      FakeInReset,
};

// ---- what the callbacks saw ----------------------------------------------------------

struct SEEN {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<unsigned long> Played;
    std::vector<int> Codes;
    std::vector<std::string> Formats;
    std::vector<std::vector<short>> Recorded;
    // The next recorded buffer's delivery is held on the record thread, in
    // the callback, while Holding is set.
    bool HoldNext = false;
    bool Holding = false;

    // Waits (up to 10 s: a generous bound, no speed check) until pred holds.
    bool WaitFor(const std::function<bool()> &pred) {
        std::unique_lock<std::mutex> l(Lock);
        return Changed.wait_for(l, std::chrono::seconds(10), pred);
    }
    size_t PlayedCount() {
        std::lock_guard<std::mutex> g(Lock);
        return Played.size();
    }
    size_t RecordedCount() {
        std::lock_guard<std::mutex> g(Lock);
        return Recorded.size();
    }
};

void OnPlayed(void *user, int code, unsigned long value) {
    SEEN *seen = (SEEN *)user;
    std::lock_guard<std::mutex> g(seen->Lock);
    seen->Played.push_back(value);
    seen->Codes.push_back(code);
    seen->Changed.notify_all();
}

void OnRecorded(void *user, BASESOUND *sound) {
    SEEN *seen = (SEEN *)user;
    std::vector<short> samples((size_t)sound->Data.StrLen / 2);
    const unsigned char *p = (const unsigned char *)sound->Data.Buffer;
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = (short)(unsigned short)(p[2 * i] | (p[2 * i + 1] << 8));
    std::unique_lock<std::mutex> l(seen->Lock);
    seen->Formats.push_back(sound->Format.Buffer ? sound->Format.Buffer : "");
    seen->Recorded.push_back(samples);
    if (seen->HoldNext) {
        seen->HoldNext = false;
        seen->Holding = true;
        seen->Changed.notify_all();
        seen->Changed.wait(l, [&] { return !seen->Holding; });
    }
    seen->Changed.notify_all();
}

// A BASE sound of the given 16-bit samples, written out byte by byte here.
BASESOUND *MakeBase(const std::vector<short> &samples, const char *format = "SOUND BASE:8000") {
    std::vector<unsigned char> bytes;
    for (short s : samples) {
        bytes.push_back((unsigned char)(s & 0xFF));
        bytes.push_back((unsigned char)((s >> 8) & 0xFF));
    }
    return new BASESOUND(bytes.data(), (int)bytes.size(), format, 4096);
}

class SoundBlasterFake : public ::testing::Test {
protected:
    FAKEDEVICE Fake;
    SEEN Seen;
    void SetUp() override { gFake = &Fake; }
    void TearDown() override { gFake = NULL; }

    size_t WrittenCount() {
        std::lock_guard<std::mutex> g(Fake.Lock);
        return Fake.Written.size();
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> g(Fake.Lock);
        return Fake.Calls;
    }
    int CountCalls(const std::string &prefix) {
        std::vector<std::string> c = Calls();
        return (int)std::count_if(c.begin(), c.end(),
                                  [&](const std::string &s) { return s.compare(0, prefix.size(), prefix) == 0; });
    }
    // The device plays the buffer of a slot; signal: set its event.
    void Play(int slot, bool signal = true) {
        std::lock_guard<std::mutex> g(Fake.Lock);
        auto it = std::find_if(Fake.OutQueue.begin(), Fake.OutQueue.end(),
                               [&](WAVEHDR *h) { return (int)h->dwUser == slot; });
        ASSERT_TRUE(it != Fake.OutQueue.end()) << "slot " << slot << " is not at the device";
        GiveBack(*it);
        Fake.OutQueue.erase(it);
        if (signal)
            SetEvent(Fake.Event);
    }
    // The device fills the buffer that was added as the pos-th of those
    // still at the device, with samples of the value tag.
    void Fill(size_t pos, short tag) {
        std::lock_guard<std::mutex> g(Fake.Lock);
        ASSERT_LT(pos, Fake.InQueue.size());
        WAVEHDR *h = Fake.InQueue[pos];
        Fake.InQueue.erase(Fake.InQueue.begin() + (long)pos);
        if (Fake.OpenBits == 16) {
            for (DWORD i = 0; i + 1 < h->dwBufferLength; i += 2) {
                h->lpData[i] = (char)(tag & 0xFF);
                h->lpData[i + 1] = (char)((tag >> 8) & 0xFF);
            }
        } else {
            memset(h->lpData, (unsigned char)tag, h->dwBufferLength);
        }
        h->dwBytesRecorded = h->dwBufferLength;
        GiveBack(h);
        SetEvent(Fake.Event);
    }
    size_t InQueueSize() {
        std::lock_guard<std::mutex> g(Fake.Lock);
        return Fake.InQueue.size();
    }
    // While a stop runs on its own thread: the device fills whatever is at
    // it, first added first, tagged tag0, tag0 + 1, ...; returns the number
    // filled once the stop has returned.
    int FillUntilStopped(std::atomic<int> &stopped, short tag0) {
        int n = 0;
        for (int i = 0; i < 4000 && !stopped.load(); i++) {
            if (InQueueSize() > 0)
                Fill(0, (short)(tag0 + n++));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!stopped.load()) {
            // The stop's thread can be joined no more, and the object it
            // stops lives on the test's stack: the program ends here with
            // the reason instead of hanging until the test run's limit.
            ADD_FAILURE() << "the stop did not end";
            fflush(stdout);
            _Exit(1);
        }
        return n;
    }
    // Runs stop (a RecordStop or the destruction) on a thread of its own
    // and returns once it has surely begun: the first buffer at the device
    // is filled with the tag and its delivery held in the callback; the
    // device's event, cleared meanwhile, is set again only by the stop (after
    // it has told the record thread to end). The held buffer then goes back
    // to the device no more.
    std::thread StopDuringDelivery(std::function<void()> stop, short tag) {
        {
            std::lock_guard<std::mutex> g(Seen.Lock);
            Seen.HoldNext = true;
        }
        Fill(0, tag);
        EXPECT_TRUE(Seen.WaitFor([&] { return Seen.Holding; })) << "the buffer was not delivered";
        ResetEvent(Fake.Event);
        std::thread stopper(stop);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(Fake.Event, 10000)) << "the stop did not begin";
        {
            std::lock_guard<std::mutex> g(Seen.Lock);
            Seen.Holding = false;
        }
        Seen.Changed.notify_all();
        return stopper;
    }
    void WaitForCalls(const std::string &prefix, int n) {
        for (int i = 0; i < 2000 && CountCalls(prefix) < n; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(n, CountCalls(prefix));
    }
};

// ---- playback ------------------------------------------------------------------------------

TEST_F(SoundBlasterFake, NinthBufferWaitsForAFreeSlotAndTakesIt) {
    LOGCAPTURE log("soundblaster_queue.log", "/D:2");
    SoundBlaster sb(gFakeTable);
    ASSERT_TRUE(sb.PlayStart(8000, OnPlayed, &Seen, -1));
    EXPECT_EQ(0, sb.GetPendingBuffers());
    std::unique_ptr<BASESOUND> s(MakeBase({100, -100, 200, -200}));
    for (int i = 0; i < 8; i++) {
        ASSERT_TRUE(sb.PlayData(*s, 1000 + i, 0));
        EXPECT_EQ(i + 1, sb.GetPendingBuffers());
        EXPECT_EQ(i + 1, sb.GetFreeBuffers()) << "the call services' name of the pending count";
    }
    ASSERT_EQ(8u, WrittenCount());
    for (int i = 0; i < 8; i++)
        EXPECT_EQ((DWORD_PTR)i, Fake.WrittenSlot[i]) << "lowest free slot first";

    std::atomic<int> ninthDone(0);
    std::atomic<int> ninthResult(-1);
    std::thread ninth([&] {
        ninthResult = sb.PlayData(*s, 2000, 0);
        ninthDone = 1;
    });
    // Nothing has been played: the ninth call stays inside, waiting for a
    // slot, and writes nothing. The slot is freed only once it waits (freed
    // before, a busy machine's ninth call found it free without a wait).
    bool waiting = false;
    for (int i = 0; i < 2000 && !waiting; i++) {
        waiting = log.SoFar().find("SoundBlaster::PlayData WaitForBuffer\r\n") != std::string::npos;
        if (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(waiting) << log.SoFar();
    EXPECT_EQ(0, ninthDone.load());
    EXPECT_EQ(8u, WrittenCount());

    Play(5);
    ninth.join();
    EXPECT_EQ(1, ninthResult.load());
    ASSERT_EQ(9u, WrittenCount());
    EXPECT_EQ((DWORD_PTR)5, Fake.WrittenSlot[8]) << "the slot that was played is reused";
    ASSERT_TRUE(Seen.WaitFor([&] { return Seen.Played.size() >= 1; }));
    EXPECT_EQ(1005u, Seen.Played[0]);
    EXPECT_EQ(SOUNDBLASTER_PLAYED, Seen.Codes[0]);
    EXPECT_EQ(8, sb.GetPendingBuffers());

    sb.PlayStop();
    EXPECT_EQ(0, sb.GetPendingBuffers());
    EXPECT_EQ(9u, Seen.PlayedCount()) << "the stop gives every queued buffer back";
    std::string text = log.Text();
    for (const char *line : {"SoundBlaster::PlayStart\r\n", "SoundBlaster::PlayStart rc=0, bits=16\r\n",
                             "SoundBlaster::~PlayStart rc=0\r\n", "SoundBlaster::PlayData buffer=7\r\n",
                             "SoundBlaster::PlayData WaitForBuffer\r\n", "SoundBlaster::PlayData WaitForBuffer done\r\n",
                             "SoundBlaster::PlayData buffer=5\r\n", "SoundBlaster::Thread Buffer played 5\r\n",
                             "SoundBlaster::PlayStop\r\n", "SoundBlaster::PlayFlush done rc= 0\r\n",
                             "SoundBlaster::PlayStop Thread-done\r\n", "SoundBlaster::~Thread\r\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
}

TEST_F(SoundBlasterFake, BuffersComeBackInTheDevicesOrder) {
    SoundBlaster sb(gFakeTable);
    ASSERT_TRUE(sb.PlayStart(8000, OnPlayed, &Seen, 3));
    std::unique_ptr<BASESOUND> s(MakeBase({1, 2, 3}));
    for (int i = 0; i < 8; i++)
        ASSERT_TRUE(sb.PlayData(*s, 100 + i, 0));
    // Three buffers done before the thread wakes: it takes them by slot.
    Play(5, false);
    Play(3, false);
    Play(2, true);
    ASSERT_TRUE(Seen.WaitFor([&] { return Seen.Played.size() >= 3; }));
    EXPECT_EQ((std::vector<unsigned long>{102, 103, 105}), Seen.Played);
    EXPECT_EQ(5, sb.GetPendingBuffers());
    // One at a time: callbacks follow the device.
    for (int slot : {7, 0, 4}) {
        size_t before = Seen.PlayedCount();
        Play(slot);
        ASSERT_TRUE(Seen.WaitFor([&] { return Seen.Played.size() > before; }));
    }
    EXPECT_EQ((std::vector<unsigned long>{102, 103, 105, 107, 100, 104}), Seen.Played);
    EXPECT_EQ(2, sb.GetPendingBuffers());
    sb.PlayStop();
    EXPECT_EQ(8u, Seen.PlayedCount());
    std::vector<std::string> c = Calls();
    EXPECT_EQ("OutOpen 3 16 8000", c.front());
    EXPECT_EQ("OutClose", c.back());
}

TEST_F(SoundBlasterFake, SynchronousDataReturnsAfterItWasPlayed) {
    SoundBlaster sb(gFakeTable);
    ASSERT_TRUE(sb.PlayStart(8000, OnPlayed, &Seen, -1));
    std::unique_ptr<BASESOUND> s(MakeBase({5, 6}));
    ASSERT_TRUE(sb.PlayData(*s, 1, 0));
    std::atomic<int> done(0);
    std::thread t([&] {
        EXPECT_TRUE(sb.PlayData(*s, 2, 1));
        done = 1;
    });
    for (int i = 0; i < 1000 && WrittenCount() < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(2u, WrittenCount());
    EXPECT_EQ((DWORD_PTR)1, Fake.WrittenSlot[1]);
    Play(0);
    ASSERT_TRUE(Seen.WaitFor([&] { return Seen.Played.size() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, done.load()) << "returned before its own buffer was played";
    Play(1);
    t.join();
    EXPECT_EQ(0, sb.GetPendingBuffers()) << "the synchronous slot is free afterwards";
    ASSERT_TRUE(Seen.WaitFor([&] { return Seen.Played.size() >= 2; }));
    EXPECT_EQ((std::vector<unsigned long>{1, 2}), Seen.Played);
    sb.PlayStop();
    EXPECT_EQ(0, sb.IsRunning());
}

TEST_F(SoundBlasterFake, StopWhilePlayingFlushesAndFreesAWaitingCaller) {
    SoundBlaster sb(gFakeTable);
    ASSERT_TRUE(sb.PlayStart(8000, OnPlayed, &Seen, -1));
    std::unique_ptr<BASESOUND> s(MakeBase({7, 7, 7, 7}));
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(sb.PlayData(*s, 10 + i, 0));
    std::atomic<int> syncResult(-1);
    std::thread waiter([&] { syncResult = sb.PlayData(*s, 99, 1); });
    for (int i = 0; i < 1000 && WrittenCount() < 5; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(5u, WrittenCount());
    EXPECT_EQ(5, sb.GetPendingBuffers());

    sb.PlayStop();
    waiter.join();
    EXPECT_EQ(1, syncResult.load());
    EXPECT_EQ(0, sb.GetPendingBuffers());
    EXPECT_EQ(0, sb.IsRunning());
    std::vector<unsigned long> played = Seen.Played;
    std::sort(played.begin(), played.end());
    EXPECT_EQ((std::vector<unsigned long>{10, 11, 12, 13, 99}), played);
    std::vector<std::string> c = Calls();
    auto pause = std::find(c.begin(), c.end(), "OutPause");
    auto reset = std::find(c.begin(), c.end(), "OutReset");
    ASSERT_TRUE(pause != c.end());
    ASSERT_TRUE(reset != c.end());
    EXPECT_LT(pause - c.begin(), reset - c.begin());
    EXPECT_EQ("OutClose", c.back());

    // Data after the stop queues nothing; a second stop does nothing.
    EXPECT_TRUE(sb.PlayData(*s, 1, 0));
    EXPECT_EQ(5u, WrittenCount());
    sb.PlayStop();
    EXPECT_EQ(1, CountCalls("OutClose"));
    // The object plays again after a stop.
    ASSERT_TRUE(sb.PlayStart(8000, OnPlayed, &Seen, -1));
    ASSERT_TRUE(sb.PlayData(*s, 1, 0));
    EXPECT_EQ(6u, WrittenCount());
    sb.PlayStop();
}

TEST_F(SoundBlasterFake, DestroyedWhileRunningStopsFirst) {
    std::unique_ptr<BASESOUND> s(MakeBase({1, 2}));
    {
        SoundBlaster sb(gFakeTable);
        ASSERT_TRUE(sb.PlayStart(8000, OnPlayed, &Seen, -1));
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(sb.PlayData(*s, 40 + i, 0));
    }
    EXPECT_EQ(3u, Seen.PlayedCount());
    EXPECT_EQ(1, CountCalls("OutReset"));
    EXPECT_EQ("OutClose", Calls().back());
    SoundBlaster *rec = new SoundBlaster(gFakeTable);
    ASSERT_TRUE(rec->RecordStart(8000, 2, OnRecorded, &Seen, -1));
    WaitForCalls("InStart", 1);
    std::atomic<int> deleted(0);
    // The destructor waits for the buffers at the device, as a stop does.
    std::thread deleter = StopDuringDelivery(
        [&] {
            delete rec;
            deleted = 1;
        },
        1);
    EXPECT_EQ(7, FillUntilStopped(deleted, 2));
    deleter.join();
    EXPECT_EQ(8u, Seen.RecordedCount());
    EXPECT_EQ("InClose", Calls().back());
}

TEST_F(SoundBlasterFake, SoundsAreConvertedToTheDevicesCoding) {
    // A-law in, the device's linear coding out: 16 bits, then an 8-bit device.
    std::vector<short> samples = {0, 1000, -1000, 32000, -32000, 300};
    std::unique_ptr<BASESOUND> base(MakeBase(samples));
    ALAWSOUND alaw("SOUND ALAW:8000", 4096);
    alaw.FromBase(*base);
    std::unique_ptr<BASESOUND> decoded(alaw.ToBase());
    std::vector<unsigned char> expect16((const unsigned char *)decoded->Data.Buffer,
                                        (const unsigned char *)decoded->Data.Buffer + decoded->Data.StrLen);
    std::vector<unsigned char> expect8;
    for (size_t i = 0; i < samples.size(); i++) {
        short v = (short)(unsigned short)(expect16[2 * i] | (expect16[2 * i + 1] << 8));
        expect8.push_back((unsigned char)((v / 256 + 128) & 0xFF));
    }
    {
        SoundBlaster sb(gFakeTable);
        ASSERT_TRUE(sb.PlayStart(8000, OnPlayed, &Seen, -1));
        EXPECT_EQ(16, sb.GetBitsPerSample());
        ASSERT_TRUE(sb.PlayData(alaw, 1, 0));
        ASSERT_TRUE(sb.PlayData(*base, 2, 0));
        sb.PlayStop();
        ASSERT_EQ(2u, Fake.Written.size());
        EXPECT_EQ(expect16, Fake.Written[0]);
        EXPECT_EQ(12u, Fake.Written[1].size());
    }
    Fake.Written.clear();
    Fake.Calls.clear();
    Fake.Open16 = WAVERR_BADFORMAT;
    {
        LOGCAPTURE log("soundblaster_8bit.log");
        SoundBlaster sb(gFakeTable);
        ASSERT_TRUE(sb.PlayStart(11025, NULL, NULL, 0));
        EXPECT_EQ(8, sb.GetBitsPerSample());
        ASSERT_TRUE(sb.PlayData(alaw, 1, 0));
        sb.PlayStop();
        ASSERT_EQ(1u, Fake.Written.size());
        EXPECT_EQ(expect8, Fake.Written[0]);
        std::vector<std::string> c = Calls();
        ASSERT_GE(c.size(), 2u);
        EXPECT_EQ("OutOpen 0 16 11025", c[0]);
        EXPECT_EQ("OutOpen 0 8 11025", c[1]);
        std::string text = log.Text();
        EXPECT_NE(std::string::npos, text.find("SoundBlaster::PlayStart rc=32, bits=16\r\n"));
        EXPECT_NE(std::string::npos, text.find("SoundBlaster::PlayStart rc=0, bits=8\r\n"));
    }
}

TEST_F(SoundBlasterFake, NothingToPlayQueuesNothing) {
    SoundBlaster sb(gFakeTable);
    BASESOUND empty("SOUND BASE:8000", 4096);
    // Before a start nothing plays, and no report is given.
    EXPECT_TRUE(sb.PlayData(empty, 1, 1));
    ASSERT_TRUE(sb.PlayStart(8000, OnPlayed, &Seen, -1));
    EXPECT_TRUE(sb.PlayData(empty, 1, 0));
    EXPECT_TRUE(sb.PlayData(empty, 1, 1)) << "a synchronous empty sound does not wait";
    // One byte is no 16-bit sample.
    BASESOUND odd("\x05", 1, "SOUND BASE:8000", 4096);
    EXPECT_TRUE(sb.PlayData(odd, 1, 1));
    EXPECT_EQ(0, sb.GetPendingBuffers());
    EXPECT_EQ(0u, WrittenCount());
    // Three bytes: one sample reaches the device.
    BASESOUND three("\x01\x02\x03", 3, "SOUND BASE:8000", 4096);
    EXPECT_TRUE(sb.PlayData(three, 1, 0));
    ASSERT_EQ(1u, WrittenCount());
    EXPECT_EQ((std::vector<unsigned char>{1, 2}), Fake.Written[0]);
    sb.PlayStop();
}

TEST_F(SoundBlasterFake, DeviceErrorsAreReported) {
    AssertRecorder rec;
    // Neither 16 nor 8 bits: no thread, FALSE, and the object starts later.
    Fake.Open16 = WAVERR_BADFORMAT;
    Fake.Open8 = MMSYSERR_ALLOCATED;
    SoundBlaster sb(gFakeTable);
    EXPECT_FALSE(sb.PlayStart(8000, OnPlayed, &Seen, -1));
    EXPECT_EQ(0, sb.IsRunning());
    EXPECT_FALSE(sb.RecordStart(8000, 160, OnRecorded, &Seen, -1));
    EXPECT_EQ(0u, rec.Count());
    Fake.Open16 = MMSYSERR_NOERROR;
    Fake.Open8 = MMSYSERR_NOERROR;
    ASSERT_TRUE(sb.PlayStart(8000, OnPlayed, &Seen, -1));
    EXPECT_EQ(0u, rec.Count()) << "a failed start leaves nothing behind";

    // A refused write: reported, FALSE, and the slot is free again.
    std::unique_ptr<BASESOUND> s(MakeBase({1, 2, 3, 4}));
    Fake.WriteResult = MMSYSERR_NOMEM;
    for (int i = 0; i < 10; i++)
        EXPECT_FALSE(sb.PlayData(*s, 1, i & 1));
    EXPECT_EQ(10u, rec.CountOf("ok==MMSYSERR_NOERROR"));
    EXPECT_EQ(0, sb.GetPendingBuffers());
    Fake.WriteResult = MMSYSERR_NOERROR;
    EXPECT_TRUE(sb.PlayData(*s, 7, 0));
    EXPECT_EQ(1, sb.GetPendingBuffers());

    // A second start while playing is refused.
    rec.Clear();
    EXPECT_FALSE(sb.PlayStart(8000, OnPlayed, &Seen, -1));
    EXPECT_EQ(1u, rec.CountOf("this->hThread==NULL"));
    EXPECT_EQ(1u, rec.CountOf("this->CallbackFunc==NULL"));
    EXPECT_FALSE(sb.RecordStart(8000, 160, OnRecorded, &Seen, -1));

    // A close that fails is reported; the object is idle afterwards.
    rec.Clear();
    Fake.CloseResult = MMSYSERR_ERROR;
    sb.PlayStop();
    EXPECT_EQ(1u, rec.CountOf("rc==MMSYSERR_NOERROR"));
    EXPECT_EQ(0, sb.IsRunning());

    // Recording buffers of no samples or of absurd size are refused.
    rec.Clear();
    Fake.CloseResult = MMSYSERR_NOERROR;
    int opens = CountCalls("InOpen");
    EXPECT_FALSE(sb.RecordStart(8000, 0, OnRecorded, &Seen, -1));
    EXPECT_FALSE(sb.RecordStart(8000, -5, OnRecorded, &Seen, -1));
    EXPECT_FALSE(sb.RecordStart(8000, SOUNDBLASTER_MAXRECORDSAMPLES + 1, OnRecorded, &Seen, -1));
    EXPECT_EQ(3u, rec.Count());
    EXPECT_EQ(opens, CountCalls("InOpen")) << "refused before the device is opened";
}

TEST_F(SoundBlasterFake, PlaybackVolume) {
    AssertRecorder rec;
    SoundBlaster sb(gFakeTable);
    EXPECT_TRUE(sb.SetPlaybackVolume(50)) << "no device open: nothing to set";
    EXPECT_EQ(0, Fake.VolumeCalls);
    ASSERT_TRUE(sb.PlayStart(8000, NULL, NULL, -1));
    struct CASE {
        int Vol;
        DWORD Expect;
        size_t Reports;
    } cases[] = {{50, 0x7FFF7FFF, 0}, {100, 0xFFFFFFFF, 0}, {0, 0, 0}, {1, 0x028F028F, 0}, {150, 0xFFFFFFFF, 1},
                 {-3, 0, 1}};
    for (const CASE &c : cases) {
        rec.Clear();
        EXPECT_TRUE(sb.SetPlaybackVolume(c.Vol)) << c.Vol;
        EXPECT_EQ(c.Expect, Fake.Volume) << c.Vol;
        EXPECT_EQ(c.Reports, rec.CountOf("vol>=0 && vol<=100")) << c.Vol;
    }
    int calls = Fake.VolumeCalls;
    Fake.SetVolumeResult = MMSYSERR_NOTSUPPORTED;
    EXPECT_FALSE(sb.SetPlaybackVolume(30));
    Fake.Support = 0;
    EXPECT_TRUE(sb.SetPlaybackVolume(30)) << "a device without volume control is left alone";
    EXPECT_EQ(calls + 1, Fake.VolumeCalls);
    sb.PlayStop();
}

TEST_F(SoundBlasterFake, DeviceLists) {
    SoundBlaster sb(gFakeTable);
    for (int in = 0; in < 2; in++) {
        HASHLIST list;
        HASH stale;
        stale["Name"] = STRING("stale");
        list.AddItem(stale);
        sb.GetDeviceList(list, in);
        ASSERT_EQ(3, list.GetItemCount());
        const char *kind = in ? "In" : "Out";
        const char *ids[] = {"-1", "0", "1"};
        for (int i = 0; i < 3; i++) {
            HASH *h = list.GetItem(i);
            ASSERT_TRUE(h);
            EXPECT_STREQ(ids[i], (*h)["Id"].Buffer);
        }
        EXPECT_EQ(std::string("Fake ") + kind + " Mapper", (*list.GetItem(0))["Name"].Buffer);
        EXPECT_EQ(std::string("Fake ") + kind + " 1", (*list.GetItem(2))["Name"].Buffer);
    }
    Fake.NumDevs = 0;
    HASHLIST list;
    sb.GetDeviceList(list, 0);
    EXPECT_EQ(1, list.GetItemCount()) << "the default device is always listed";
}

// ---- recording ---------------------------------------------------------------------------

TEST_F(SoundBlasterFake, RecordedBuffersArriveInTheOrderGiven) {
    LOGCAPTURE log("soundblaster_record.log");
    SoundBlaster sb(gFakeTable);
    ASSERT_TRUE(sb.RecordStart(8000, 4, OnRecorded, &Seen, -1));
    WaitForCalls("InStart", 1);
    ASSERT_EQ(8u, InQueueSize());
    std::vector<std::string> c = Calls();
    for (int i = 0; i < 8; i++)
        EXPECT_EQ("InAddBuffer " + std::to_string(i), c[1 + i]);
    EXPECT_EQ("InStart", c[9]);

    // The third buffer comes back first: it waits for the first two.
    Fill(2, 302);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0u, Seen.RecordedCount());
    Fill(0, 300);   // buffer 0
    ASSERT_TRUE(Seen.WaitFor([&] { return Seen.Recorded.size() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1u, Seen.RecordedCount());
    Fill(0, 301);   // buffer 1 (now first at the device)
    ASSERT_TRUE(Seen.WaitFor([&] { return Seen.Recorded.size() >= 3; }));
    {
        std::lock_guard<std::mutex> g(Seen.Lock);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ("SOUND BASE:8000", Seen.Formats[i]);
            EXPECT_EQ(std::vector<short>(4, (short)(300 + i)), Seen.Recorded[i]) << i;
        }
    }
    // Each delivered buffer went back to the device, in delivery order.
    WaitForCalls("InAddBuffer", 11);
    c = Calls();
    EXPECT_EQ("InAddBuffer 0", c[10]);
    EXPECT_EQ("InAddBuffer 1", c[11]);
    EXPECT_EQ("InAddBuffer 2", c[12]);
    ASSERT_EQ(8u, InQueueSize());

    // The level applies in software: 50 gives a quarter of the amplitude.
    EXPECT_TRUE(sb.SetRecordingVolume(50));
    Fill(0, 4000);  // buffer 3
    ASSERT_TRUE(Seen.WaitFor([&] { return Seen.Recorded.size() >= 4; }));
    EXPECT_EQ(std::vector<short>(4, 1000), Seen.Recorded[3]);
    EXPECT_TRUE(sb.SetRecordingVolume(100));

    // Stop: the buffers still at the device are filled and delivered, none
    // goes back, and only then the device is reset and closed.
    WaitForCalls("InAddBuffer", 12);
    std::atomic<int> stopped(0);
    std::thread stopper = StopDuringDelivery(
        [&] {
            sb.RecordStop();
            stopped = 1;
        },
        500);
    EXPECT_EQ(0, stopped.load());
    int filled = 1 + FillUntilStopped(stopped, 501);
    stopper.join();
    EXPECT_EQ(8, filled);
    EXPECT_EQ(12, CountCalls("InAddBuffer"));
    ASSERT_EQ(12u, Seen.RecordedCount());
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(std::vector<short>(4, (short)(500 + k)), Seen.Recorded[4 + k]) << k;
    c = Calls();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ("InReset", c[c.size() - 2]);
    EXPECT_EQ("InClose", c.back());
    EXPECT_EQ(0, sb.IsRunning());
    std::string text = log.Text();
    for (const char *line : {"SoundBlaster::Record try 16-bit:8000 returned 0\r\n", "RecordThread::Start SOUND WAV16:8000\r\n",
                             "RecordThread::Header Returned 2, seq=2, data= 2e 01 2e 01 2e\r\n",
                             "RecordThread::Header Re-Issued 0, seq= 8\r\n", "RecordThread::After Loop\r\n",
                             "RecordThread::After All\r\n", "SoundBlaster::RecordStop Thread-done\r\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
}

TEST_F(SoundBlasterFake, EightBitRecordingArrivesAsBase) {
    Fake.Open16 = WAVERR_BADFORMAT;
    SoundBlaster sb(gFakeTable);
    ASSERT_TRUE(sb.RecordStart(11025, 3, OnRecorded, &Seen, 1));
    EXPECT_EQ(8, sb.GetBitsPerSample());
    WaitForCalls("InStart", 1);
    std::atomic<int> stopped(0);
    std::thread stopper = StopDuringDelivery(
        [&] {
            sb.RecordStop();
            stopped = 1;
        },
        128);
    EXPECT_EQ(7, FillUntilStopped(stopped, 129));
    stopper.join();
    ASSERT_EQ(8u, Seen.RecordedCount());
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ("SOUND BASE:11025", Seen.Formats[k]);
        EXPECT_EQ(std::vector<short>(3, (short)(k * 256)), Seen.Recorded[k]) << k;
    }
}

TEST_F(SoundBlasterFake, ARefusedRecordingBufferDoesNotStallDelivery) {
    AssertRecorder rec;
    Fake.FailAdd = 2;   // the third buffer at the start
    SoundBlaster sb(gFakeTable);
    ASSERT_TRUE(sb.RecordStart(8000, 2, OnRecorded, &Seen, -1));
    WaitForCalls("InStart", 1);
    ASSERT_EQ(7u, InQueueSize());
    EXPECT_EQ(1u, rec.CountOf("rc==MMSYSERR_NOERROR"));
    // Every buffer at the device comes back in order and is delivered.
    for (int k = 0; k < 7; k++)
        Fill(0, (short)(10 + k));
    ASSERT_TRUE(Seen.WaitFor([&] { return Seen.Recorded.size() >= 7; }));
    for (int k = 0; k < 7; k++)
        EXPECT_EQ(std::vector<short>(2, (short)(10 + k)), Seen.Recorded[k]) << k;
    WaitForCalls("InAddBuffer", 15);
    std::atomic<int> stopped(0);
    std::thread stopper = StopDuringDelivery(
        [&] {
            sb.RecordStop();
            stopped = 1;
        },
        100);
    EXPECT_EQ(6, FillUntilStopped(stopped, 101));
    stopper.join();
    EXPECT_EQ(14u, Seen.RecordedCount());
}

// ---- the real device -------------------------------------------------------------------------

// The waits through the seam on the thread of a stop (gStopperThread).
std::atomic<DWORD> gStopperThread(0);
std::atomic<int> gStopperWaits(0);
unsigned long NoteStopperWait(void *handle, int milliseconds) {
    if (GetCurrentThreadId() == gStopperThread.load())
        gStopperWaits++;
    return WINSEAMS::DefaultWaitForSingleObject(handle, milliseconds);
}

TEST(SoundBlasterDevice, PlaysAndRecordsOnTheMachinesDevice) {
    SoundBlaster sb;
    HASHLIST outs, ins;
    sb.GetDeviceList(outs, 0);
    sb.GetDeviceList(ins, 1);
    ASSERT_GE(outs.GetItemCount(), 2) << "no wave-out device: run under scripts/test.sh (ALSA null device)";
    ASSERT_GE(ins.GetItemCount(), 2) << "no wave-in device: run under scripts/test.sh (ALSA null device)";
    EXPECT_STREQ("-1", (*outs.GetItem(0))["Id"].Buffer);
    EXPECT_STREQ("0", (*outs.GetItem(1))["Id"].Buffer);

    SEEN seen;
    ASSERT_TRUE(sb.PlayStart(8000, OnPlayed, &seen, -1));
    EXPECT_EQ(16, sb.GetBitsPerSample());
    EXPECT_TRUE(sb.SetPlaybackVolume(80));
    // A quarter second of a tone in A-law, as the line delivers it.
    std::vector<short> tone(2000);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = (short)((i % 16) < 8 ? 8000 : -8000);
    std::unique_ptr<BASESOUND> base(MakeBase(tone));
    ALAWSOUND alaw("SOUND ALAW:8000", 4096);
    alaw.FromBase(*base);
    for (unsigned long v = 1; v <= 10; v++)
        ASSERT_TRUE(sb.PlayData(alaw, v, 0));
    ASSERT_TRUE(sb.PlayData(alaw, 11, 1));
    ASSERT_TRUE(seen.WaitFor([&] { return seen.Played.size() >= 11; }));
    EXPECT_EQ(0, sb.GetPendingBuffers());
    {
        std::lock_guard<std::mutex> g(seen.Lock);
        for (unsigned long v = 1; v <= 11; v++)
            EXPECT_EQ(v, seen.Played[v - 1]);
    }
    // Flushed while playing, and playing again afterwards.
    for (unsigned long v = 20; v < 24; v++)
        ASSERT_TRUE(sb.PlayData(alaw, v, 0));
    sb.PlayFlush();
    ASSERT_TRUE(seen.WaitFor([&] { return seen.Played.size() >= 15; }));
    ASSERT_TRUE(sb.PlayData(alaw, 30, 1));
    sb.PlayStop();
    EXPECT_EQ(0, sb.IsRunning());
    EXPECT_EQ(16u, seen.PlayedCount());

    // The stop begins while the record thread is held in the callback with
    // a buffer that came after the first five: the device goes on filling
    // the other seven meanwhile, in real time. The stop gives no buffer to
    // the device any more, so exactly those seven follow the held one.
    ASSERT_TRUE(sb.RecordStart(8000, 160, OnRecorded, &seen, -1));
    ASSERT_TRUE(seen.WaitFor([&] { return seen.Recorded.size() >= 5; }));
    {
        std::lock_guard<std::mutex> g(seen.Lock);
        seen.HoldNext = true;
    }
    EXPECT_TRUE(seen.WaitFor([&] { return seen.Holding; })) << "no buffer came";
    size_t held = seen.RecordedCount();
    // The stop has told the record thread to end once it waits for it: that
    // wait goes through the seam (the stopper thread's only wait there).
    gStopperThread = 0;
    gStopperWaits = 0;
    WINSEAMS::WAITFN before = WINSEAMS::SetWaitForSingleObject(&NoteStopperWait);
    std::thread stopper([&] {
        gStopperThread = GetCurrentThreadId();
        sb.RecordStop();
    });
    for (int i = 0; i < 2000 && gStopperWaits.load() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(1, gStopperWaits.load()) << "the stop did not wait for the record thread";
    {
        std::lock_guard<std::mutex> g(seen.Lock);
        seen.Holding = false;
    }
    seen.Changed.notify_all();
    stopper.join();
    WINSEAMS::SetWaitForSingleObject(before);
    EXPECT_EQ(0, sb.IsRunning());
    std::lock_guard<std::mutex> g(seen.Lock);
    ASSERT_GE(held, 6u);
    EXPECT_EQ(held + SOUNDBLASTER_BUFFERS - 1, seen.Recorded.size())
        << "the buffers at the device, and no more, follow the stop";
    for (size_t i = 0; i < seen.Recorded.size(); i++) {
        EXPECT_EQ("SOUND BASE:8000", seen.Formats[i]);
        ASSERT_EQ(160u, seen.Recorded[i].size());
        for (short s : seen.Recorded[i])
            ASSERT_EQ(0, s) << "the null device records silence";
    }
}

// The process-wide default table: objects made with the plain constructor
// while a test's sound card is set play into it; the system's table comes
// back when the card goes.
TEST(SoundBlasterDefault, PlainConstructorTakesTheDefaultTable) {
    EXPECT_EQ(&SoundBlasterSystemDevice(), &SoundBlasterDefaultDevice());
    std::vector<short> tone(800);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = (short)((i % 20) < 10 ? 5000 : -5000);
    {
        FAKESOUNDCARD card;
        EXPECT_NE(&SoundBlasterSystemDevice(), &SoundBlasterDefaultDevice());
        SoundBlaster sb;
        ASSERT_TRUE(sb.PlayStart(8000, NULL, NULL, -1));
        std::unique_ptr<BASESOUND> base(MakeBase(tone));
        ALAWSOUND alaw("SOUND ALAW:8000", 4096);
        alaw.FromBase(*base);
        ASSERT_TRUE(sb.PlayData(alaw, 1, 1));
        sb.PlayStop();
        ASSERT_EQ(1u, card.Openings().size());
        EXPECT_EQ(8000, card.Openings()[0].Rate);
        EXPECT_EQ(16, card.Openings()[0].Bits);
        EXPECT_EQ(1, card.Closes());
        std::vector<short> played = card.Played();
        ASSERT_EQ(tone.size(), played.size());
        for (size_t i = 0; i < tone.size(); i++)
            ASSERT_NEAR(tone[i], played[i], 200) << i;   // through A-law
        card.FailOpen(true);
        SoundBlaster refused;
        EXPECT_FALSE(refused.PlayStart(8000, NULL, NULL, -1));
    }
    EXPECT_EQ(&SoundBlasterSystemDevice(), &SoundBlasterDefaultDevice());
}

}  // namespace
