// Spoken phrases of the answering machine's remote control.
// Platform-neutral: no system headers.
#include "app/services/sayit.h"

#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"
#include "merrow/media/sounds.h"

// Builds spoken replies by copying byte ranges of one long recording to the end of a caller's
// sound. Load reads the index and the recording first; AddPhrase then splits a script into items,
// AddItem turns each item into words and numbers in the loaded language, and AddWord looks each
// word up and copies its samples. AddFilename appends a whole sound file instead. Before Load the
// language is -1 and there is no recording, so AddWord has no samples to append.
SAYIT::SAYIT() : pRecording(NULL), Language(-1) {}

SAYIT::~SAYIT() { delete pRecording; }

SAYIT &SAYIT::Instance() {
    static SAYIT sayit;
    return sayit;
}

void SAYIT::Load(const char *folder) {
    // Language is set before the files are read, so a load that failed is not tried again either.
    if (Language != -1)
        return;
    Language = GetLanguageId();
    STRING name(Language == SAYIT_GERMAN ? "phrasesgerman" : "phrasesenglish");
    FILENAME indexfile(folder, name + ".ind");
    FILENAME wavfile(folder, name + ".wav");

    BOOL rc = Index.Load(indexfile);
    ARVASSERTINFO(rc, "%s", indexfile.Text());
    BASESOUND *ptmp = LoadSoundFile(wavfile);
    ARVASSERTINFO(ptmp, "%s", wavfile.Text());
    // Without a recording pRecording stays NULL; AddWord then works with a size of 0 and appends
    // nothing.
    if (!ptmp)
        return;
    pRecording = ptmp->ToBase();
    delete ptmp;
}

void SAYIT::AddWord(BASESOUND *sound, const char *word) {
    ARVASSERT(sound && word);
    if (!sound || !word)
        return;
    int at = Index.Find(word);
    if (at < 0) {
        if (StringICompare(word, "BREAK", 1) != 0)
            AssertFailedInfo(0, "result.NotNull()", __FILE__, __LINE__, 0, "%s", word);
        return;
    }
    const STRING *entry = Index.GetValueAt(at);
    long long start = entry->Token(0, "|", STRINGTOKEN_EMPTYTEXT).ToInt64();
    long long length = entry->Token(1, "|", STRINGTOKEN_EMPTYTEXT).ToInt64();
    long long size = pRecording ? pRecording->Data.StrLen : 0;

    // Only whole samples inside the recording: an entry that is odd or
    // reaches outside it is clipped and reported.
    BOOL inside = start >= 0 && length >= 0 && start <= size && length <= size - start && !(start & 1) &&
                  !(length & 1);
    // Clips the range to the recording. With 1000 bytes, an entry "990|20" is cut to 990 to 1000,
    // and "-4|10" becomes 0 to 6.
    long long from = start < 0 ? 0 : start > size ? size : start;
    // Compares length with size - start instead of adding first, so a huge length in the index
    // cannot overflow the sum.
    long long to = length <= 0 ? from : start < 0 ? start + length : length > size - start ? size : start + length;
    // A negative start can still end too late: "-4|2000" gives 1996, cut to 1000 here.
    if (to > size)
        to = size;
    // A range wholly before the recording, such as "-10|4", ends at -6 and becomes empty.
    if (to < from)
        to = from;
    // Start rounds up and end rounds down to even bytes, so 3 to 9 becomes 4 to 8. Starting on an
    // odd byte would pair the halves of neighbouring 16-bit samples.
    from += from & 1;
    to -= to & 1;
    if (!inside)
        AssertFailedInfo(0, "entry inside the recording", __FILE__, __LINE__, 0, "%s=%s (%lld bytes)", word,
                         CheckNullText(entry->Buffer), size);
    if (to > from)
        sound->Data.AppendBytes(pRecording->Data.Buffer + from, (int)(to - from));
}

void SAYIT::AddNumber(BASESOUND *sound, int n) {
    if (n >= 200)
        n = 199;
    if (n < 0)
        n = 0;
    if (n == 0) {
        AddWord(sound, "0");
        return;
    }
    // Numbers above 100 begin with the joining form "100-" and go on with the rest: 121 is "100-",
    // "20", "1" in English and "100-", "1-", "20" in German.
    if (n >= 100) {
        AddWord(sound, n == 100 ? "100" : "100-");
        n %= 100;
        if (n == 0)
            return;
    }
    STRING word;
    // 1 to 20 each have a word of their own; larger numbers are put together from tens and units.
    if (n <= 20) {
        word.Printf("%d", n);
        AddWord(sound, word.Buffer);
        return;
    }
    int units = n % 10, tens = n - units;
    if (IsGerman()) {
        // German says the units before the tens, in their joining form: 42 is "2-", "40". A full
        // ten such as 30 has no units word.
        if (units > 0) {
            word.Printf("%d-", units);
            AddWord(sound, word.Buffer);
        }
        word.Printf("%d", tens);
        AddWord(sound, word.Buffer);
    } else {
        word.Printf("%d", tens);
        AddWord(sound, word.Buffer);
        if (units > 0) {
            word.Printf("%d", units);
            AddWord(sound, word.Buffer);
        }
    }
}

BASESOUND *SAYIT::TargetSound(BASESOUND *sound) {
    if (!sound)
        return CreateSound(SAYIT_FORMAT);
    BASESOUND *pdefault = sound;
    // A sound of another format is reported but still returned, so AddFilename and AddPhrase
    // compare the format again before they append.
    ARVASSERT(pdefault->GetFormat()=="SOUND BASE:8000");
    return pdefault;
}

BASESOUND *SAYIT::AddFilename(const char *filename, BASESOUND *sound) {
    sound = TargetSound(sound);
    ARVASSERT(filename);
    if (!filename)
        return sound;
    if (sound->GetFormat() != SAYIT_FORMAT)
        return sound;   // appending 8 kHz samples would spoil another kind
    FILENAME file;
    file = filename;
    if (!file.Exists())
        return sound;
    // A user's recording: a damaged one is reported quietly and left out.
    BASESOUND *pAnn = LoadSoundFile(file);
    ARVASSERTQUIET(pAnn, "%s", file.Text());
    if (!pAnn)
        return sound;
    BASESOUND *base = pAnn->ToBase();
    delete pAnn;
    if (base->GetSampleRate() != 8000)
        base->Resample(8000);
    // Drops an odd last byte, which would shift the samples of whatever is appended next.
    sound->Data.AppendBytes(base->Data.Buffer, base->Data.StrLen & ~1);
    delete base;
    return sound;
}

BASESOUND *SAYIT::AddPhrase(const char *script, BASESOUND *sound) {
    sound = TargetSound(sound);
    if (!script || sound->GetFormat() != SAYIT_FORMAT)
        return sound;
    STRING text(script);
    int items = text.TokenCount("|");
    for (int i = 0; i < items; i++) {
        STRING item = text.Token(i, "|", STRINGTOKEN_EMPTYTEXT);
        if (item.IsEmpty())
            continue;
        // An item without a colon, such as "BREAK", is a key with an empty value.
        int colon = item.PosChar(':');
        if (colon < 0)
            AddItem(sound, item, STRING(""));
        else
            AddItem(sound, item.Left(colon), item.Mid(colon + 1));
    }
    return sound;
}

void SAYIT::AddCount(BASESOUND *sound, int n) {
    // A German one standing alone, as in message 1 or minute 1, has its own word; numbers before a
    // noun go through AddNumber.
    if (IsGerman() && n == 1)
        AddWord(sound, "EINS");
    else
        AddNumber(sound, n);
}

void SAYIT::AddItem(BASESOUND *sound, const STRING &key, const STRING &value) {
    // "a-b" values.
    int a = value.Token(0, "-", STRINGTOKEN_EMPTYTEXT).ToInt();
    int b = value.Token(1, "-", STRINGTOKEN_EMPTYTEXT).ToInt();
    BOOL german = IsGerman();

    if (key == "NEW_MESSAGES") {
        int total = a, fresh = b;
        // Without messages one whole phrase is said and the count of new ones is ignored.
        if (total == 0) {
            AddWord(sound, "YOU HAVE NO MESSAGES");
            return;
        }
        AddWord(sound, "YOU HAVE");
        AddWord(sound, "BREAK");
        AddNumber(sound, total);
        AddWord(sound, "BREAK");
        AddWord(sound, total == 1 ? "MESSAGE" : "MESSAGES");
        AddWord(sound, "BREAK");
        // The grammar differs in order: "5-2" continues in German with "DAVON", 2, "NEUE", in
        // English with 2, "MESSAGES ARE NEW". English has a whole phrase for exactly one new
        // message.
        if (german) {
            AddWord(sound, "DAVON");
            AddWord(sound, "BREAK");
            if (fresh == 0)
                AddWord(sound, "NO");
            else
                AddNumber(sound, fresh);
            AddWord(sound, "BREAK");
            AddWord(sound, "NEUE");
        } else if (fresh == 1) {
            AddWord(sound, "ONE MESSAGE IS NEW");
            AddWord(sound, "BREAK");
        } else {
            if (fresh == 0)
                AddWord(sound, "NO");
            else
                AddNumber(sound, fresh);
            AddWord(sound, "BREAK");
            AddWord(sound, "MESSAGES ARE NEW");
        }
    } else if (key == "MESSAGE_COUNT") {
        AddWord(sound, "MESSAGE");
        AddWord(sound, "BREAK");
        AddCount(sound, a);
        AddWord(sound, "BREAK");
        AddWord(sound, "OF");
        AddWord(sound, "BREAK");
        AddCount(sound, b);
    } else if (key == "DAYSAGO") {
        // A negative number of days matches no branch and leaves just the two breaks.
        int days = value.ToInt();
        if (days == 0) {
            AddWord(sound, "TODAY");
        } else if (days == 1) {
            AddWord(sound, "YESTERDAY");
        } else if (days >= 2) {
            if (german) {
                AddWord(sound, "VOR");
                AddWord(sound, "BREAK");
                AddNumber(sound, days);
                AddWord(sound, "BREAK");
                AddWord(sound, "TAGEN");
            } else {
                AddNumber(sound, days);
                AddWord(sound, "BREAK");
                AddWord(sound, "DAYS AGO");
            }
        }
        AddWord(sound, "BREAK");
        AddWord(sound, "BREAK");
    } else if (key == "TIME") {
        int hour = a, minute = b;
        if (german) {
            // The hour one before "UHR" is "EIN", while a minute of one is "EINS": "1-1" is said
            // as "EIN", "UHR", "EINS".
            if (hour == 1)
                AddWord(sound, "EIN");
            else
                AddNumber(sound, hour);
            AddWord(sound, "BREAK");
            AddWord(sound, "UHR");
            AddWord(sound, "BREAK");
            if (minute > 0)
                AddCount(sound, minute);
        } else {
            // Maps to the 12-hour clock: "0-5" gives 12, "OH", 5, "AM" and "13-30" gives 1, 30,
            // "PM".
            int h12 = hour % 12;
            AddNumber(sound, h12 == 0 ? 12 : h12);
            AddWord(sound, "BREAK");
            if (minute < 10)
                AddWord(sound, "OH");
            if (minute > 0)
                AddNumber(sound, minute);
            AddWord(sound, "BREAK");
            AddWord(sound, hour < 12 ? "AM" : "PM");
        }
    } else if (key == "DURATION") {
        int minutes = a, seconds = b;
        AddWord(sound, "DURATION");
        AddWord(sound, "BREAK");
        // A part that is zero is left out: "2-1" says 2 "MINUTES" 1 "SECOND", "0-40" just the
        // seconds.
        if (minutes > 0) {
            AddNumber(sound, minutes);
            AddWord(sound, "BREAK");
            AddWord(sound, minutes == 1 ? "MINUTE" : "MINUTES");
        }
        if (seconds > 0) {
            AddWord(sound, "BREAK");
            AddNumber(sound, seconds);
            AddWord(sound, "BREAK");
            AddWord(sound, seconds == 1 ? "SECOND" : "SECONDS");
        }
    } else if (key == "NUMBER") {
        AddNumber(sound, value.ToInt());
    } else if (key == "TEXT") {
        AddWord(sound, value.Buffer);
    } else if (key == "PAUSE") {
        // Zero or a negative value adds no pause.
        for (int k = value.ToInt(); k > 0; k--)
            AddWord(sound, "PAUSE");
    } else if (key == "BREAK") {
        AddWord(sound, "BREAK");
    } else {
        ARVASSERTINFO(FALSE, "%s", CheckNullText(key.Buffer));
    }
}
