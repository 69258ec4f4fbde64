// The answering machine of one own number.
#include "app/services/answerphone.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "app/services/dtmf.h"
#include "app/services/remotelockout.h"
#include "app/services/sayit.h"
#include "merrow/base/arvex.h"
#include "merrow/devices/isdnio.h"
#include "merrow/base/osysfile.h"
#include "merrow/media/sounds.h"
#include "merrow/base/stringarray.h"

namespace {

// Bytes of one write of the playback thread and of one read of the worker.
const int PLAYPIECE = 800;
const int READPIECE = 400;
const int READTIMEOUT = 200;
// The pause before the after-playback actions, and after a call.
const int AFTERPAUSE = 500;
// How long the line may take to play what was written before it.
const int DRAINLIMIT = 5000;
// How much of the caller's audio before the recording is kept at hand.
const int PREROLLSECONDS = 2;

// Keys are read as they are; a key the entry lacks reads as empty.
STRING ValueOf(HASH &h, const char *key) {
    const STRING *v = h.Exists(key) ? h.Get(key) : NULL;
    return v && v->Buffer ? *v : STRING("");
}

int FlagOf(HASH &h, const char *key) { return ValueOf(h, key).ToInt() != 0; }

const char *Text(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

std::atomic<const ANSWERPHONESEAMS *> gSeams(nullptr);

const ANSWERPHONESEAMS *Seams() { return gSeams.load(std::memory_order_acquire); }

// Saves the sound as a WAV file through a temporary file, so that a save
// that fails leaves the file as it was; 0 with the system's reason.
int SaveWav(BASESOUND &sound, const FILENAME &file, STRING *error) {
    if (sound.Save(file))
        return 1;
    *error = OSYS::GetLastErrorString();
    return 0;
}

}  // namespace

// A consistency check reported with the condition text of this module.
#define CHECK(cond, text) AssertFailed((cond) ? 1 : 0, text, __FILE__, __LINE__, NULL, 0)

// ---- construction ----------------------------------------------------------------------------

ANSWERPHONE::ANSWERPHONE(HASH *target, const char *controller, CALLSERVICEAPP *app)
    : CALLMACHINE(target, controller, app, "SOUND", "FonPickupTime", "ANSWERPHONE", "answerphone.cpp"), pDtmf(NULL),
      RecordStartTime(0), AfterPlayback(0), PlaybackDone(0), Recording(0), RecordFrom(-1), LastPlayTime(0), AwaitRemoteEvent(0),
      RemoteState(0), MessageIdx(-1), hPlaybackThread(NULL), StopThread(0), StopPlay(0), pPlaybackSound(NULL),
      WrongCodes(0) {
    LogitPrint("ANSWERPHONE::ANSWERPHONE\n");
    Announcement = "";
    CodeBuffer = "";
    CallerId = "";
    SAYIT::Instance().Load(ARVEXAPP::ProgramFolder());
    StartWorkThread();
}

ANSWERPHONE::~ANSWERPHONE() { StopMachine(); }

void ANSWERPHONE::AfterWorker() { AbortPlayback(); }

// ---- small helpers ------------------------------------------------------------------------

STRING ANSWERPHONE::StateText(int word) {
    return pApp->GetText(IDS_ANSWERPHONESTATES).Token(word, "|", STRINGTOKEN_EMPTYTEXT);
}

void ANSWERPHONE::RunAfter(const char *key, const STRING &callernumber) {
    STRING program = Value(key);
    if (program.IsEmpty())
        return;
    STRING args(ProgramArguments(Text(Value("Number")), Text(callernumber)).c_str());
    STRING title = pApp->GetText(IDS_APPTITLE);
    pApp->RunProgram(program.Buffer, Text(args), Text(title), 0);
}

std::string ANSWERPHONE::QuoteArgument(const char *text) {
    // The rules by which a Windows program splits its command line: inside
    // quotes, backslashes count only before a quote, where 2n of them stand
    // for n, and 2n + 1 for n and the quote itself.
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == '\\') {
            backslashes++;
            continue;
        }
        if (*p == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += *p;
    }
    out.append(backslashes * 2, '\\');   // before the closing quote
    out += '"';
    return out;
}

std::string ANSWERPHONE::ProgramArguments(const char *ownnumber, const char *callernumber) {
    return QuoteArgument(ownnumber) + " " + QuoteArgument(callernumber);
}

const char *ANSWERPHONE::AudioFormat(const STRING &localcountry) {
    return localcountry.Equals("1") || localcountry.Equals("81") ? "ULAW:8000" : "ALAW:8000";
}

// ---- one call ------------------------------------------------------------------------------

void ANSWERPHONE::HandleCall(ISDNIO *dev, HASH *caller) {
    LogitPrint("ANSWERPHONE::HandleCall id=%lu\n", CurrentCallId);
    // Claim the call record.
    STRING recordcaller;
    if (!ClaimCall("ANSWERPHONE", &recordcaller)) {
        dev->DropCall();
        return;
    }
    RunAfter("FonExecuteAfterHookup", recordcaller);

    // The call's data.
    STRING info;
    STRING ownid = *dev->GetInfo(&info, "OWNID");
    if (ownid.IsEmpty())
        ownid = Value("Number");
    STRING callerid = *dev->GetInfo(&info, "CALLERID");
    callerid = callerid.IsEmpty() ? STRING("<unknown>") : pApp->CapiToNational(callerid.Buffer);
    if (callerid.IsEmpty())
        callerid = "<unknown>";
    STRING calltype = dev->GetInfo(&info, "DATAFORMAT")->Word(0, STRINGTOKEN_EMPTYTEXT);
    if (calltype.IsEmpty())
        calltype = "SOUND";
    ARVASSERT(calltype=="SOUND");
    SoundFormat = "SOUND ";
    SoundFormat += AudioFormat(pApp->GetSetting("LocalCountry"));

    // The message file, the recording and the detector.
    STRING messagename = pApp->MakeFileName(Text(ownid), Text(callerid), ".wav", NULL);
    FILENAME messagefile(pApp->GetMessagesDir(), messagename);
    RemoteState = 0;
    CodeBuffer = "";
    MessageIdx = -1;
    WrongCodes = 0;
    CallerId = callerid;
    BASESOUND *recording = CreateSound(SoundFormat.Buffer);
    int rate = recording ? recording->GetSampleRate() : 8000;
    pDtmf = new DTMF(rate, 65, 25);

    // What the caller hears.
    ANNOUNCEMENTCHOICE choice = ChooseAnnouncement(pApp, *Target, caller, recordcaller);
    Announcement = choice.Announcement;
    PlaybackDone = 0;
    AfterPlayback = choice.AfterPlayback;
    LogitPrint("ANSWERPHONE::HandleCall announcement=%s after=%d remote=%d\n", Text(Announcement),
               (int)AfterPlayback, choice.RemoteTakesCall);
    if (choice.RemoteTakesCall) {
        RemoteControl('!');
        SetStatus(Text(StateText(ANSWERPHONE_STATE_REMOTE)));
    } else {
        SetStatus(Text(StateText(ANSWERPHONE_STATE_ANNOUNCING)));
        BASESOUND *sound = NULL;
        if (Announcement.NotEmpty() && !Announcement.Equals("<NONE>"))
            sound = LoadSoundFile(FILENAME(Announcement));
        PlaybackMessage(sound);
    }

    // The recording loop.
    ANSWERPHONEPCOUT *pcout = Flag("FonPlayDuringRecord") ? ANSWERPHONEPCOUT::Open(rate) : NULL;
    STRING loopsound = Value("FonLoopSound");
    long long loopstart = GetTime();
    unsigned char buffer[READPIECE];
    auto store = [&](const void *bytes, int length) {
        if (length <= 0)
            return;
        recording->Data.AppendBytes(bytes, length);
        if (pcout) {
            BASESOUND *block = CreateSound(SoundFormat.Buffer);
            if (block) {
                block->Data.AppendBytes(bytes, length);
                pcout->Play(*block);
                delete block;
            }
        }
    };
    // What was read before the recording began (the last PREROLLSECONDS),
    // and where its first byte lies in the bytes read in this call: the
    // recording starts where the beep ended, which may lie a few reads back
    // when the playback thread comes to start it.
    std::string preroll;
    long long prerollat = 0;
    long long readsofar = 0;
    int begun = 0;
    long long recordfrom = 0;
    const size_t prerollmax = (size_t)PREROLLSECONDS * rate;
    auto keep = [&](int length) {
        if (length <= 0 || !recording)
            return;
        long long at = readsofar;
        readsofar += length;
        if (!Recording) {
            begun = 0;
            preroll.append((const char *)buffer, (size_t)length);
            if (preroll.size() > prerollmax) {
                size_t drop = preroll.size() - prerollmax;
                preroll.erase(0, drop);
                prerollat += (long long)drop;
            }
            return;
        }
        if (!begun) {
            // The recording has begun: from its start on, what the
            // pre-roll holds.
            begun = 1;
            recordfrom = RecordFrom;
            if (recordfrom < 0)
                recordfrom = at;
            if (recordfrom < prerollat) {
                LogitPrint("ANSWERPHONE::HandleCall: the recording began %lld bytes before what was kept\n",
                           prerollat - recordfrom);
                recordfrom = prerollat;
            }
            if (recordfrom < at)
                store(preroll.data() + (recordfrom - prerollat), (int)(at - recordfrom));
            preroll.clear();
            prerollat = readsofar;
        }
        // This read, from the recording's start on.
        long long skip = recordfrom > at ? recordfrom - at : 0;
        if (skip < length)
            store(buffer + skip, (int)(length - skip));
    };
    for (;;) {
        if (StopWorker)
            break;
        if (!dev->DevIsConnected()) {
            // The caller has hung up. What the line brought before that and
            // this loop has not read yet (a busy PC falls behind) belongs to
            // the message: the hang-up is at its end, where it is cut.
            int length = READPIECE;
            while (dev->GetNumAvail() > 0 && dev->Read(buffer, &length, 0, NULL) && length > 0) {
                keep(length);
                length = READPIECE;
            }
            break;
        }
        int length = READPIECE;
        dev->Read(buffer, &length, READTIMEOUT, NULL);
        DoDtmf(buffer, length);
        keep(length);
        if (PlaybackDone && loopsound.NotEmpty()) {
            PlaybackDone = 0;
            PlaybackMessage(LoadSoundFile(FILENAME(loopsound)));
        }
        if (GetTime() - loopstart >= ANSWERPHONE_MAXCALL) {
            LogitPrint("ANSWERPHONE::HandleCall: %d seconds reached, the call is dropped\n", ANSWERPHONE_MAXCALL);
            break;
        }
    }

    // The call ends.
    StopWorker = 0;
    dev->DropCall();
    RunAfter("FonExecuteAfterHangup", recordcaller);
    delete pcout;
    AbortPlayback();
    delete pDtmf;
    pDtmf = NULL;

    // The message.
    long long started = RecordStartTime;
    long long seconds = GetTime() - started;
    STRING status;
    const char *kind = NULL;
    BASESOUND *message = recording ? KeepMessage(*recording, Recording, seconds) : NULL;
    int notstored = -1;   // the notice of a message not stored whole (ANSWERPHONE_NOTICE_*)
    if (message) {
        STRING error;
        // Written straight into the file: on a full disk what fits stays as
        // a shorter message, or no file at all.
        SOUNDSAVE saved;
        SaveSoundKeepingWhatFits(*message, messagefile, &saved);
        if (saved.Result == SOUND_SAVEDPART) {
            int rate = message->GetSampleRate() > 0 ? message->GetSampleRate() : 8000;
            seconds = saved.BytesKept / 2 / rate;
            notstored = ANSWERPHONE_NOTICE_CUTSHORT;
        } else if (saved.Result == SOUND_NOTSAVED) {
            notstored = saved.DiskFull ? ANSWERPHONE_NOTICE_DISKFULL : ANSWERPHONE_NOTICE_WRITEERROR;
        }
        if (saved.Result != SOUND_NOTSAVED) {
            char line[64];
            SafeSnprintf(line, sizeof(line), "MESSAGE ITEMID %lu DURATION %d FILE ", CurrentCallId, (int)seconds);
            STRING report(line);
            report += messagefile.Text();
            pApp->DeviceInfoFunction(report.Buffer);
            kind = "MESSAGE";
            if (notstored == ANSWERPHONE_NOTICE_CUTSHORT) {
                status = StateText(ANSWERPHONE_STATE_CUTSHORT);
                STRING howmany;
                howmany.Printf("%d", (int)seconds);
                status.Replace("$HOWMANY", howmany.Buffer, TRUE);
            }
            STRING soundfile = Value("FonSound");
            if (Flag("FonNextCallAsSound") && soundfile.NotEmpty()) {
                if (SaveWav(*message, FILENAME(soundfile), &error)) {
                    (*Target)["FonNextCallAsSound"] = "0";
                    status = StateText(ANSWERPHONE_STATE_NEWSOUND);
                    pApp->SaveLists(0, 0, 1);
                } else {
                    LogitPrint("ANSWERPHONE: the new announcement %s cannot be written: %s\n", Text(soundfile),
                               Text(error));
                }
            }
        } else {
            // A message that cannot be written is not reported as one: the
            // record says so, and the user is told.
            LogitPrint("ANSWERPHONE: the message %s cannot be written: %s\n", messagefile.Text(),
                       saved.DiskFull ? "the disk is full"
                                      : saved.Error ? strerror(saved.Error) : Text(OSYS::GetLastErrorString()));
            status = StateText(saved.DiskFull ? ANSWERPHONE_STATE_DISKFULL : ANSWERPHONE_STATE_WRITEERROR);
            kind = "DROPPED";
        }
    } else {
        int remote = choice.RemoteTakesCall || RemoteState;
        status = StateText(remote ? ANSWERPHONE_STATE_REMOTE : ANSWERPHONE_STATE_HUNGUP);
        kind = remote ? NULL : "DROPPED";
    }
    delete message;
    if (notstored >= 0) {
        STRING notice = pApp->GetText(IDS_MESSAGENOTSTORED).Token(notstored, "|", STRINGTOKEN_EMPTYTEXT);
        STRING shown = recordcaller.NotEmpty() ? recordcaller : callerid;
        notice.Replace("$CALLER", Text(shown), TRUE);
        STRING kept;
        kept.Printf("%d", (int)seconds);
        notice.Replace("$SECONDS", kept.Buffer, TRUE);
        pApp->NoticeToUser(Text(notice));
    }

    // Finish the call; the record is released there.
    FinishCall(status.NotEmpty() ? status.Buffer : NULL, kind);
    delete recording;
    Recording = 0;
    RecordStartTime = 0;
    LogitPrint("ANSWERPHONE::~HandleCall\n");
}

// ---- the announcement ------------------------------------------------------------------------

STRING ANSWERPHONE::PickRandomAnnouncement(const STRING &folder) {
    STRING dir = folder;
    if (dir.IsEmpty() || (dir.At(dir.StrLen - 1) != '\\' && dir.At(dir.StrLen - 1) != '/'))
        dir += "\\";
    STRINGARRAY list;
    OSYS::ListFiles(FILENAME(dir), "*.wav", &list, 0);
    int count = list.GetItemCount();
    if (count == 0)
        return STRING("<NONE>");
    const STRING *pick = list.GetItem((int)(GetTime() % count));
    return pick ? *pick : STRING("<NONE>");
}

ANNOUNCEMENTCHOICE ANSWERPHONE::ChooseAnnouncement(CALLSERVICEAPP *app, HASH &target, HASH *caller,
                                                   const STRING &recordcaller) {
    ANNOUNCEMENTCHOICE c;
    c.AfterPlayback = 0;
    c.RemoteTakesCall = 0;
    int alternative = FlagOf(target, "FonDoAltSound") && app->IsInSchedule(Text(ValueOf(target, "FonAltSchedule")));
    c.Announcement = ValueOf(target, alternative ? "FonAltSound" : "FonSound");
    if (FlagOf(target, "FonUseRandomAnnouncement"))
        c.Announcement = PickRandomAnnouncement(c.Announcement);
    if (FlagOf(target, "FonNextCallAsSound")) {
        // The caller speaks the new announcement: the beep even without beeps.
        c.Announcement = "<NONE>";
        c.AfterPlayback = ANSWERPHONE_AFTER_BEEP | ANSWERPHONE_AFTER_RECORD;
    } else {
        STRING callernumber = caller ? ValueOf(*caller, "Number") : recordcaller;
        STRING announcement = caller ? ValueOf(*caller, "FonAnnouncement") : STRING("");
        FILENAME vip(ValueOf(target, "FonExtendedDir"), "vipcaller.wav");
        if (FlagOf(target, "FonDoRemoteNumber") && callernumber.NotEmpty() &&
            ValueOf(target, "FonRemoteNumber").FindToken(callernumber.Buffer, "|") >= 0) {
            c.Announcement = "";
            c.RemoteTakesCall = 1;
        } else {
            if (caller && FlagOf(*caller, "FonDoAnnouncement") && announcement.NotEmpty() &&
                FILENAME(announcement).IsFile()) {
                c.Announcement = announcement;
                c.AfterPlayback = FlagOf(*caller, "FonNoRecordingAllowed")
                                      ? ANSWERPHONE_AFTER_HANGUP
                                      : ANSWERPHONE_AFTER_BEEP | ANSWERPHONE_AFTER_RECORD;
            } else if (FlagOf(target, "FonDoExtended")) {
                // The caller chooses by keys.
                if (caller && FlagOf(*caller, "Vip") && vip.IsFile())
                    c.Announcement = vip.Text();
                c.AfterPlayback = 0;
            } else {
                int record = ValueOf(target, "FonDoRecord").ToInt();
                if ((record == 1 && caller && FlagOf(*caller, "Vip")) || record == 2)
                    c.AfterPlayback = ANSWERPHONE_AFTER_BEEP | ANSWERPHONE_AFTER_RECORD;
                else
                    c.AfterPlayback = ANSWERPHONE_AFTER_HANGUP;
            }
            if (FlagOf(target, "FonDoNotPlayBeep"))
                c.AfterPlayback &= ~ANSWERPHONE_AFTER_BEEP;
        }
    }
    if (ValueOf(target, "FonLoopSound").NotEmpty())
        c.AfterPlayback &= ~(ANSWERPHONE_AFTER_RECORD | ANSWERPHONE_AFTER_HANGUP);
    return c;
}

// ---- keeping the message ------------------------------------------------------------------

BASESOUND *ANSWERPHONE::KeepMessage(const BASESOUND &recording, int recording_on, long long seconds) {
    if (!recording_on || seconds < 2)
        return NULL;
    int rate = recording.GetSampleRate();
    int length = recording.Data.StrLen;
    // Half a second of the hang-up goes, once there is more than the two seconds.
    if (length > 2 * rate)
        length -= rate / 2;
    BASESOUND *cut = CreateSound(recording.Format.Buffer);
    if (!cut)
        return NULL;
    if (length > 0)
        cut->Data.AppendBytes(recording.Data.Buffer, length);
    BASESOUND *base = cut->ToBase();
    delete cut;
    if (!base)
        return NULL;
    STRING format("SOUND WAV16:");
    format += base->GetRateText();
    WAV16SOUND *message = new WAV16SOUND(format.Buffer, SOUND_DEFAULTBLOCKSIZE);
    message->FromBase(*base);
    delete base;
    message->Normalize(0);
    return message;
}

// ---- playback --------------------------------------------------------------------------------

void ANSWERPHONE::PlaybackMessage(BASESOUND *sound) {
    AbortPlayback();
    ARVASSERT(this->pPlaybackSound==NULL);
    delete pPlaybackSound;
    pPlaybackSound = NULL;
    StopThread = 0;
    StopPlay = 0;
    if (sound) {
        BASESOUND *target = CreateSound(SoundFormat.Buffer);
        BASESOUND *base = sound->ToBase();
        if (target && base) {
            if (base->GetSampleRate() != 8000)
                base->Resample(8000);
            target->FromBase(*base);
            pPlaybackSound = target;
        } else {
            delete target;
        }
        delete base;
        delete sound;
    }
    hPlaybackThread = OSYS::CreateThread(PlaybackThreadEntry, this);
    if (!hPlaybackThread) {
        delete pPlaybackSound;
        pPlaybackSound = NULL;
        AfterPlayback = 0;
        PlaybackDone = 1;
    }
}

void ANSWERPHONE::AbortPlayback() {
    if (!hPlaybackThread)
        return;
    StopThread = 1;
    OSYS::WaitThread(hPlaybackThread, -1);
    hPlaybackThread = NULL;
}

unsigned int ANSWERPHONE::PlaybackThreadEntry(void *self) {
    ((ANSWERPHONE *)self)->PlaybackMessageThread();
    return 0;
}

void ANSWERPHONE::WriteToDevice(ISDNIO *dev, const BASESOUND &sound) {
    if (sound.Data.StrLen > 0)
        dev->Write(sound.Data.Buffer, sound.Data.StrLen);
}

int ANSWERPHONE::WaitUntilPlayed(ISDNIO *dev) {
    STRING pending;
    for (int waited = 0; waited < DRAINLIMIT; waited += 10) {
        if (StopThread || !dev->DevIsConnected())
            return 0;
        dev->GetInfo(&pending, "PACKETS_PENDING");
        if (pending.ToInt() <= 0)
            return 1;
        OSYS::Sleep(10);
    }
    return 0;
}

void ANSWERPHONE::PlayTone(int hz, int ms) {
    ISDNIO *dev = pDevice;
    if (!dev)
        return;
    BASESOUND *probe = CreateSound(SoundFormat.Buffer);
    int rate = probe ? probe->GetSampleRate() : 8000;
    int n = (int)((long long)ms * rate / 1000);
    if (n <= 0 || !probe) {
        delete probe;
        return;
    }
    short *samples = new short[n];
    DTMF generator(rate, 65, 25);
    generator.GenerateTone(hz, samples, n);
    char format[48];
    SafeSnprintf(format, sizeof(format), "SOUND WAV16:%d", rate);
    WAV16SOUND tone(samples, n * 2, format, SOUND_DEFAULTBLOCKSIZE);
    delete[] samples;
    BASESOUND *base = tone.ToBase();
    if (base) {
        probe->FromBase(*base);
        WriteToDevice(dev, *probe);
    }
    delete base;
    delete probe;
}

void ANSWERPHONE::PlaybackMessageThread() {
    RAISETHREADPRIORITY raise(OSYS_PRIORITY_HIGHEST);
    ISDNIO *dev = pDevice;
    if (!dev) {
        PlaybackDone = 1;
        return;
    }
    if (pPlaybackSound) {
        const char *p = pPlaybackSound->Data.Buffer;
        int left = pPlaybackSound->Data.StrLen;
        for (;;) {
            if (StopPlay || StopThread || left <= 0)
                break;
            int n = left < PLAYPIECE ? left : PLAYPIECE;
            dev->Write(p, n);
            LastPlayTime = GetTime();
            p += n;
            left -= n;
            if (n < PLAYPIECE)
                break;
        }
        delete pPlaybackSound;
        pPlaybackSound = NULL;
    } else {
        // The error signal: twice 2000 Hz for 666 ms and 333 ms of silence.
        BASESOUND *silence = CreateSound(SoundFormat.Buffer);
        if (silence) {
            BASESOUND base(SAYIT_FORMAT, SOUND_DEFAULTBLOCKSIZE);
            base.Data.Make(333 * silence->GetSampleRate() / 1000 * 2);
            memset(base.Data.Buffer, 0, base.Data.StrLen);
            silence->FromBase(base);
        }
        for (int i = 0; i < 2 && !StopPlay && !StopThread; i++) {
            PlayTone(2000, 666);
            if (silence)
                WriteToDevice(dev, *silence);
            LastPlayTime = GetTime();
        }
        delete silence;
    }
    int after = AfterPlayback;
    if (dev->DevIsConnected() && !StopThread && after) {
        // What was written has been heard, then the pause.
        WaitUntilPlayed(dev);
        if (!StopThread)
            OSYS::Sleep(AFTERPAUSE);
        // A playback stopped meanwhile (a key of the remote control) does
        // none of it: the sound that replaces it brings its own.
        if (StopThread)
            after = 0;
        if (after & ANSWERPHONE_AFTER_BEEP)
            PlayTone(880, 333);
        if (after & ANSWERPHONE_AFTER_TONE)
            PlayTone(1760, 100);
        // The caller may speak from the end of the tone on: the recording
        // begins there, with what the line brought since.
        long long from = -1;
        if ((after & (ANSWERPHONE_AFTER_BEEP | ANSWERPHONE_AFTER_TONE)) && WaitUntilPlayed(dev))
            from = dev->ReceivedWhenSent();
        if ((after & ANSWERPHONE_AFTER_HANGUP) && !StopThread) {
            LogitPrint("ANSWERPHONE::PlaybackMessageThread: hang up\n");
            dev->DropCall();
        }
        if ((after & ANSWERPHONE_AFTER_RECORD) && !StopThread && dev->DevIsConnected()) {
            const ANSWERPHONESEAMS *seams = Seams();
            if (seams && seams->BeforeRecording)
                seams->BeforeRecording(this, dev);
            SetStatus(Text(StateText(ANSWERPHONE_STATE_RECORDING)));
            RecordStartTime = GetTime();
            RecordFrom = from;
            Recording = 1;
        }
    }
    AfterPlayback = 0;
    PlaybackDone = 1;
}

// ---- the remote control ------------------------------------------------------------------------

namespace {

// Room for the keys that one read of the call can bring.
const int KEYEVENTS = 16;

}  // namespace

// One reply of the remote control: everything one key makes, said in one sound.
struct ANSWERPHONEREPLY {
    BASESOUND *Sound;   // SAYIT_FORMAT; made by the first item
    int Produced;       // something was said or a file added
    int PlayEmpty;      // played even when nothing was produced (the "*" of the menu)
    int SetAfter;       // AfterPlayback becomes After when the reply starts
    int After;
    ANSWERPHONEREPLY() : Sound(NULL), Produced(0), PlayEmpty(0), SetAfter(0), After(0) {}
    ~ANSWERPHONEREPLY() { delete Sound; }
    void AfterPlaying(int after) {
        SetAfter = 1;
        After = after;
    }
};

const ANSWERPHONESEAMS *ANSWERPHONE::SetSeams(const ANSWERPHONESEAMS *seams) {
    return gSeams.exchange(seams, std::memory_order_acq_rel);
}

int ANSWERPHONE::DoDtmf(const unsigned char *data, int length) {
    CHECK(this->pDtmf != NULL, "this->pDtmf");
    if (!pDtmf)
        return 0;
    char events[KEYEVENTS + 1];
    int rc = 0;
    if (data && length > 0) {
        BASESOUND *sound = CreateSound(SoundFormat.Buffer);
        BASESOUND *base = NULL;
        if (sound) {
            sound->Data.AppendBytes(data, length);
            base = sound->ToBase();
        }
        delete sound;
        if (base && base->Data.StrLen >= 2) {
            int n = base->Data.StrLen / 2;
            short *samples = new short[n];
            memcpy(samples, base->Data.Buffer, (size_t)n * 2);
            rc = pDtmf->Analyze(samples, n, events, KEYEVENTS);
            delete[] samples;
        }
        delete base;
    }
    if (rc > 1)   // the caller's audio, not a program error: every key counts
        LogitPrint("ANSWERPHONE::DoDtmf: %d keys in one read\n", rc);
    for (int i = 0; i < rc; i++)
        RemoteControl(events[i]);
    if (rc == 0) {
        // The announcement again after 5 seconds of silence, where neither a
        // recording nor a hang-up follows it (the menu of extended mode).
        long long last = LastPlayTime;
        if (last && GetTime() - last > 5 && AfterPlayback == 0 && Recording == 0 && Announcement.NotEmpty() &&
            FILENAME(Announcement).IsFile()) {
            LogitPrint("ANSWERPHONE::DoDtmf: the announcement again\n");
            LastPlayTime = GetTime();
            PlayInCall(LoadSoundFile(FILENAME(Announcement)), -1);
        }
    }
    return rc;
}

void ANSWERPHONE::RemoteControl(char key) {
    LogitPrint("ANSWERPHONE::RemoteControl key=%c state=%d\n", key, RemoteState);
    ANSWERPHONEREPLY reply;
    if (RemoteState == 0)
        RemoteLocked(key, reply);
    else if (RemoteState == 1)
        RemoteActive(key, reply);
    else
        CHECK(FALSE, "FALSE");
    if (!reply.Produced && !reply.PlayEmpty)
        return;
    BASESOUND *sound = reply.Sound ? reply.Sound : CreateSound(SAYIT_FORMAT);
    reply.Sound = NULL;
    PlayInCall(sound, reply.SetAfter ? reply.After : -1);
}

void ANSWERPHONE::PlayInCall(BASESOUND *sound, int after) {
    const ANSWERPHONESEAMS *seams = Seams();
    if (seams && seams->Playback) {
        if (after >= 0)
            AfterPlayback = after;
        seams->Playback(this, sound);
        return;
    }
    // The playback that runs is stopped first, as its end clears what is to
    // follow. A sound that sets nothing to follow keeps what was pending:
    // an ordinary caller who typed a wrong code still gets the beep and the
    // recording after the reply.
    int pending = AfterPlayback;
    AbortPlayback();
    AfterPlayback = after >= 0 ? after : pending;
    PlaybackMessage(sound);
}

void ANSWERPHONE::Say(ANSWERPHONEREPLY &reply, const char *script) {
    const ANSWERPHONESEAMS *seams = Seams();
    reply.Sound = seams && seams->AddPhrase ? seams->AddPhrase(script, reply.Sound)
                                            : SAYIT::Instance().AddPhrase(script, reply.Sound);
    reply.Produced = 1;
}

void ANSWERPHONE::SayFile(ANSWERPHONEREPLY &reply, const char *file) {
    const ANSWERPHONESEAMS *seams = Seams();
    reply.Sound = seams && seams->AddFilename ? seams->AddFilename(file, reply.Sound)
                                              : SAYIT::Instance().AddFilename(file, reply.Sound);
    reply.Produced = 1;
}

// Locked: the caller is an ordinary caller; code entry begins with "9".
void ANSWERPHONE::RemoteLocked(char key, ANSWERPHONEREPLY &reply) {
    if (Flag("FonDoRemoteCode") && key == '9' && CodeBuffer.IsEmpty()) {
        if (WrongCodes < ANSWERPHONE_MAXWRONGCODES)
            CodeBuffer = "@";   // the 9 is the first key of the code
    }
    if (key == '!') {
        CodeBuffer = "@";
        RemoteActivate(reply);
        return;
    }
    if (CodeBuffer.NotEmpty() && CodeBuffer.At(0) == '@') {
        char typed[2] = {key, 0};
        CodeBuffer += typed;
        if (CodeBuffer.StrLen < 5)
            return;
        STRING code = Value("FonRemoteCode");
        STRING last = CodeBuffer.Right(4);
        REMOTELOCKOUT &guard = REMOTELOCKOUT::Instance();
        long long now = GetTime();
        if (guard.IsLocked(now)) {
            // Off for every caller: the keys are not compared with the code.
            LogitPrint("ANSWERPHONE::RemoteControl: code entry is off until %s: a code from %s counts as wrong\n",
                       Text(FormatIsoDateTime(guard.LockedUntil())), Text(CallerId));
        } else if (code.StrLen == 4 && StringICompare(code.Buffer, last.Buffer, 1) == 0) {
            LogitPrint("ANSWERPHONE::RemoteControl: the code for %s is right\n", Text(Value("Number")));
            guard.Right();
            RemoteActivate(reply);
            return;
        } else {
            std::string calls;
            if (guard.Wrong(now, Text(CallerId), Text(Value("Number")), calls)) {
                STRING until = FormatIsoDateTime(guard.LockedUntil());
                LogitPrint("ANSWERPHONE::RemoteControl: %d wrong codes within %d minutes (%s): code entry is off "
                           "for every caller until %s\n",
                           REMOTELOCKOUT_MAXWRONG, REMOTELOCKOUT_WINDOW / 60, calls.c_str(), Text(until));
                STRING notice = pApp->GetText(IDS_REMOTELOCKED);
                notice.Replace("$UNTIL", Text(until), TRUE);
                notice.Replace("$CALLS", calls.c_str(), TRUE);
                pApp->NoticeToUser(Text(notice));
            }
        }
        Say(reply, "TEXT:WRONG CODE");
        CodeBuffer = "";
        if (++WrongCodes == ANSWERPHONE_MAXWRONGCODES)
            LogitPrint("ANSWERPHONE::RemoteControl: %d wrong codes for %s from %s, no more codes in this call\n",
                       WrongCodes, Text(Value("Number")), Text(CallerId));
        return;
    }
    if (!Flag("FonDoExtended") || Recording) {
        // "*" and "#" skip the rest of the announcement; the beep and the
        // recording still follow.
        if ((key == '*' || key == '#') && hPlaybackThread)
            StopPlay = 1;
        return;
    }
    // Extended mode: the caller walks the menu files.
    STRING folder = Value("FonExtendedDir");
    if (key >= '0' && key <= '9') {
        char name[16];
        SafeSnprintf(name, sizeof(name), "dtmf%c.wav", key);
        FILENAME file(folder, name);
        if (file.IsFile()) {
            reply.AfterPlaying(0);
            SayFile(reply, file.Text());
        }
    } else if (key == '*') {
        // Without "recording.wav" the empty sound brings the beep at once.
        FILENAME file(folder, "recording.wav");
        reply.AfterPlaying(ANSWERPHONE_AFTER_BEEP | ANSWERPHONE_AFTER_RECORD);
        reply.PlayEmpty = 1;
        SayFile(reply, file.Text());
    }
}

void ANSWERPHONE::RemoteActivate(ANSWERPHONEREPLY &reply) {
    // The announcement stops before the flags change: its end would start
    // the recording again.
    const ANSWERPHONESEAMS *seams = Seams();
    if (!(seams && seams->Playback))
        AbortPlayback();
    LogitPrint("ANSWERPHONE::RemoteControl: remote control active for %s from %s\n", Text(Value("Number")),
               Text(CallerId));
    RemoteState = 1;
    // The caller's announcement is not repeated to the owner in silences
    // (a caller from "FonRemoteNumber" has none already).
    Announcement = "";
    Say(reply, "PAUSE:2|TEXT:REMOTE CONTROL ACTIVE");
    Recording = 0;   // a recording in progress is not kept
    AfterPlayback = 0;
    RecordStartTime = 0;
    MessageIdx = 0;
    AwaitRemoteEvent = 0;
    CodeBuffer = "";
    reply.AfterPlaying(0);
    RemoteActive('7', reply);
}

int ANSWERPHONE::RecordValue(const STRING &handle, const char *key, STRING *value) {
    MUTEXSEM &lock = pApp->GetOwnerLock();
    lock.Obtain();
    HASH *pitem = pApp->FindCallRecord(handle.ToULong(), 0);
    if (pitem)
        *value = ValueOf(*pitem, key);
    lock.Release();
    return pitem != NULL;
}

void ANSWERPHONE::RemoteActive(char key, ANSWERPHONEREPLY &reply) {
    for (;;) {
        STRINGARRAY list = pApp->ListItemHandles(Flag("FonPlaybackAllNumbers") ? "*" : Text(Value("Number")),
                                                 "MESSAGE");
        int msglistmax = list.GetItemCount();
        if (MessageIdx != 0 && (MessageIdx < 0 || MessageIdx >= msglistmax)) {
            // The list changed beside the remote control (messages deleted
            // at the PC): the nearest message is the current one.
            CHECK(FALSE, "this->MessageIdx==0 || this->MessageIdx>=0 && this->MessageIdx<msglistmax");
            MessageIdx = MessageIdx < 0 || msglistmax == 0 ? 0 : msglistmax - 1;
        }
        if (AwaitRemoteEvent) {
            AwaitRemoteEvent = 0;
            RemoteEvent(key, list, reply);
            return;
        }
        switch (key) {
        case '1':
            if (msglistmax == 0)
                break;
            MessageIdx = 0;
            key = '5';
            continue;
        case '2': {
            int found = -1;
            for (int i = 0; i < msglistmax && found < 0; i++) {
                STRING seen;
                if (RecordValue(*list.GetItem(i), "MsgSeen", &seen) && seen.ToInt() == 0)
                    found = i;
            }
            if (found < 0)
                break;
            MessageIdx = found;
            key = '5';
            continue;
        }
        case '3':
            if (msglistmax == 0)
                break;
            MessageIdx = msglistmax - 1;
            key = '5';
            continue;
        case '4':
            if (MessageIdx <= 0)
                break;
            MessageIdx--;
            key = '5';
            continue;
        case '5':
            PlayCurrentMessage(list, reply);
            return;
        case '6':
            if (MessageIdx >= msglistmax - 1)
                break;
            MessageIdx++;
            key = '5';
            continue;
        case '7': {
            int unseen = 0;
            for (int i = 0; i < msglistmax; i++) {
                STRING seen;
                if (RecordValue(*list.GetItem(i), "MsgSeen", &seen) && seen.ToInt() == 0)
                    unseen++;
            }
            char script[64];
            SafeSnprintf(script, sizeof(script), "NEW_MESSAGES:%d-%d", msglistmax, msglistmax ? unseen : 0);
            Say(reply, script);
            return;
        }
        case '9':
            AwaitRemoteEvent = 1;
            return;
        default:   // 8, 0, *, # and A to D
            return;
        }
        // Keys 1 to 4 and 6 that found no message.
        Say(reply, "TEXT:NO MORE MESSAGES");
        return;
    }
}

void ANSWERPHONE::PlayCurrentMessage(const STRINGARRAY &list, ANSWERPHONEREPLY &reply) {
    int count = list.GetItemCount();
    if (count == 0)
        return;
    STRING handle = *list.GetItem(MessageIdx);
    STRING ltime, howmany, msgfile;
    if (!RecordValue(handle, "LTime", &ltime) || !RecordValue(handle, "HowMany", &howmany) ||
        !RecordValue(handle, "MsgFile", &msgfile))
        return;   // deleted meanwhile
    char script[96];
    SafeSnprintf(script, sizeof(script), "PAUSE:1|MESSAGE_COUNT:%d-%d", MessageIdx + 1, count);
    Say(reply, script);
    // A record without its time has no day to say.
    long long when = ltime.ToInt64();
    if (when > 0)
        Say(reply, Text(WhenScript(when, GetTime())));
    int seconds = howmany.ToInt();
    if (seconds >= 1) {
        SafeSnprintf(script, sizeof(script), "PAUSE:1|DURATION:%d-%d|PAUSE:1", seconds / 60, seconds % 60);
        Say(reply, script);
    }
    STRING file = msgfile;
    if (file.NotEmpty() && file.At(0) == '.')
        file = pApp->GetFilesDir() + file.Mid(1);
    SayFile(reply, Text(file));
    Say(reply, "TEXT:END OF MESSAGE");
    STRING seen("SEEN ITEMID ");
    seen += handle;
    seen += " 1";
    pApp->DeviceInfoFunction(seen.Buffer);
}

int ANSWERPHONE::ParseRemoteEvent(const STRING &events, int n, int *action, STRING *parameter) {
    *action = 0;
    *parameter = "";
    if (n < 0 || n >= ANSWERPHONE_MAXREMOTEEVENTS)
        return 0;
    STRING line = events.Line(n);
    if (!line.Buffer)
        return 0;
    if (line.NotEmpty() && line.At(line.StrLen - 1) == '\r')
        line.CutRight(1);
    int tab = line.PosChar('\t');
    if (tab < 0)
        return 0;
    STRING rest = line.Mid(tab + 1);
    int bar = rest.PosChar('|');
    if (bar < 0)
        return 0;
    STRING number = rest.Left(bar);
    number.Trim('B', " ");
    if (number.IsEmpty() || number.StrLen > 6)
        return 0;
    for (int i = 0; i < number.StrLen; i++)
        if (number.At(i) < '0' || number.At(i) > '9')
            return 0;
    *action = number.ToInt();
    *parameter = rest.Mid(bar + 1);
    return 1;
}

void ANSWERPHONE::RemoteEvent(char key, const STRINGARRAY &list, ANSWERPHONEREPLY &reply) {
    int action = 0;
    STRING parameter;
    // "*", "#" and A to D name no line; a line that is not an event does nothing.
    if (key < '0' || key > '9' || !ParseRemoteEvent(Value("FonRemoteEvents"), key - '0', &action, &parameter)) {
        LogitPrint("ANSWERPHONE::RemoteControl: no remote event for key %c\n", key);
        return;
    }
    LogitPrint("ANSWERPHONE::RemoteControl: remote event %c, action %d, %s\n", key, action, Text(parameter));
    const ANSWERPHONESEAMS *seams = Seams();
    switch (action) {
    case 1:
        // Synchronous: the worker waits while the PC plays it.
        if (seams && seams->PlaySound)
            seams->PlaySound(Text(parameter));
        else
            SystemPlaySound(Text(parameter));
        break;
    case 2: {
        int count = list.GetItemCount();
        if (count == 0) {
            Say(reply, "TEXT:NO MORE MESSAGES");
            return;
        }
        STRING line("DELETE ITEMID ");
        line += *list.GetItem(MessageIdx);
        pApp->DeviceInfoFunction(line.Buffer);
        if (MessageIdx == count - 1 && MessageIdx >= 1)
            MessageIdx--;
        break;
    }
    case 4:
    case 5:
        (*Target)["DoNotify"] = action == 4 ? "1" : "0";
        pApp->SaveLists(0, 0, 1);
        break;
    case 6:
    case 7: {
        // 6 ends the notification pause, 7 starts it: the command toggles.
        int off = pApp->GetNotificationsOff() ? 1 : 0;
        if (off == (action == 6 ? 1 : 0))
            pApp->PostUserMessage(APP_MSG_DOCOMMAND, ID_CMDNOTIFICATIONS, 0);
        break;
    }
    case 8:
        if (seams && seams->ShellExecuteRun)
            seams->ShellExecuteRun(pApp->GetWindowHandle(), Text(parameter), ARVEXAPP::ProgramFolder());
        else
            SystemShellExecute(pApp->GetWindowHandle(), Text(parameter), ARVEXAPP::ProgramFolder());
        break;
    case 9:
    case 10:
        // The reply is played, the call cleared, and the PC goes down later.
        reply.AfterPlaying(ANSWERPHONE_AFTER_HANGUP);
        pApp->StartTimer(action == 9 ? APP_TIMER_SHUTDOWN : APP_TIMER_RESTART, ANSWERPHONE_SHUTDOWNDELAY);
        break;
    default:   // 3 and unknown actions: nothing, and nothing said
        return;
    }
    Say(reply, "TEXT:PROCESSING COMPLETE");
}

// ---- the day and time of a message -----------------------------------------------------------

int ANSWERPHONE::DaysAgo(long long ltime, long long now) {
    // u: the message's time in minutes from today's local midnight.
    OSYSTIME today = TimeToSystemTime(now);
    long long m = (long long)today.Hour * 60 + today.Minute;
    long long u = m - (now - ltime) / 60;
    if (u >= 0)
        return 0;
    // Whole days before midnight count from 1: exactly 1440 minutes before
    // today's midnight is yesterday's midnight.
    return (int)((-u + 1439) / 1440);
}

STRING ANSWERPHONE::WhenScript(long long ltime, long long now) {
    OSYSTIME t = TimeToSystemTime(ltime);
    STRING script;
    script.Printf("PAUSE:1|DAYSAGO:%d|TIME:%d-%d", DaysAgo(ltime, now), t.Hour, t.Minute);
    return script;
}
