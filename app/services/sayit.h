// Spoken phrases of the answering machine's remote control.
//
// SAYIT cuts words out of one recording that holds every word and phrase,
// located by an index, and appends them to sounds "SOUND BASE:8000" (16-bit
// linear, 8000 Hz). A reply is a phrase script: items separated by "|", each
// a key, ":" and a value, for example "PAUSE:1|MESSAGE_COUNT:3-5". Numbers,
// dates, times and durations are said with German grammar when the loaded
// phrase files are German (language 7), else with English grammar.
//
// Phrase files, in the program folder: "phrasesgerman.ind" and
// "phrasesgerman.wav" for language 7, "phrasesenglish.ind" and
// "phrasesenglish.wav" for every other language (scripts/make_phrases.py
// makes them). The index is a HASH text file, one line per word:
// "WORD=start|length", both in bytes of the recording's 16-bit sample data;
// words are matched without regard to case. The recording is a WAV file at
// 8000 Hz; it is converted to 16-bit linear and not resampled.
//
// There is one object for the program (SAYIT::Instance). Load runs once, on
// the GUI thread, before the answering machines' workers use it; afterwards
// index and recording are only read, and every worker builds its own sound,
// so the other operations take no lock.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/hash.h"

class BASESOUND;

#define SAYIT_FORMAT "SOUND BASE:8000"
#define SAYIT_GERMAN 7

class SAYIT {
public:
    SAYIT();
    ~SAYIT();

    // The program's one object, made on first use, destroyed at exit.
    static SAYIT &Instance();

    // The first call takes the program's language and loads the phrase
    // files from folder (a missing or unreadable index is a program error,
    // "rc"; a missing or unreadable recording too, "ptmp"). Later calls do
    // nothing: the files are never reloaded.
    void Load(const char *folder);

    // Appends the recording of word. A missing "BREAK" is skipped silently;
    // any other missing word is a program error ("result.NotNull()", the
    // word as information) and is skipped. An index entry that is odd or
    // reaches outside the recording is a program error too (once per use,
    // with the word); the whole samples inside the recording are appended.
    void AddWord(BASESOUND *sound, const char *word);
    // Appends the words of n: 0 to 199; 200 and more are said as 199, less
    // than 0 as 0.
    void AddNumber(BASESOUND *sound, int n);
    // Appends the samples of a WAV file, resampled to 8000 Hz. A missing file
    // appends nothing; a file that exists but does not load is a program
    // error ("pAnn"), as is a NULL name ("filename"). sound NULL: a new empty
    // sound SAYIT_FORMAT (owned by the caller); otherwise it must be of that
    // format. Returns the sound.
    BASESOUND *AddFilename(const char *filename, BASESOUND *sound);
    // Appends the words of a phrase script; sound as for AddFilename. An
    // item with an unknown key is a program error and appends nothing.
    BASESOUND *AddPhrase(const char *script, BASESOUND *sound);

    // The language of the loaded files; -1 before loading.
    int GetLanguage() const { return Language; }

private:
    HASH Index;              // word -> "start|length"
    BASESOUND *pRecording;   // the whole recording, 16-bit linear (owned)
    int Language;

    BOOL IsGerman() const { return Language == SAYIT_GERMAN; }
    // A new empty SAYIT_FORMAT sound for NULL, else sound after the format check.
    static BASESOUND *TargetSound(BASESOUND *sound);
    // One item of a phrase script.
    void AddItem(BASESOUND *sound, const STRING &key, const STRING &value);
    // n, or "EINS" in German when n is 1.
    void AddCount(BASESOUND *sound, int n);

    SAYIT(const SAYIT &);
    SAYIT &operator=(const SAYIT &);
};
