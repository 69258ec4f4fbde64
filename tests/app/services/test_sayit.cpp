// The phrase engine. Its words are checked through phrase files the test
// writes itself: every word of the index is one sample of its own value, so a
// built sound reads back as the sequence of words it was made of. Then the
// committed phrase files, hostile index entries and recordings added by file.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/services/sayit.h"
#include "assertrecorder.h"
#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/base/osysfile.h"
#include "merrow/media/sounds.h"

namespace {

typedef std::vector<std::string> Words;

// Every word the program says, both languages; then the German ones.
const Words kCommonWords = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18",
    "19", "20", "30", "40", "50", "60", "70", "80", "90", "100", "100-", "BREAK", "PAUSE", "YOU HAVE",
    "YOU HAVE NO MESSAGES", "MESSAGE", "MESSAGES", "ONE MESSAGE IS NEW", "MESSAGES ARE NEW", "NO", "OF", "TODAY",
    "YESTERDAY", "DAYS AGO", "DURATION", "MINUTE", "MINUTES", "SECOND", "SECONDS", "AM", "PM", "OH",
    "REMOTE CONTROL ACTIVE", "WRONG CODE", "NO MORE MESSAGES", "END OF MESSAGE", "PROCESSING COMPLETE"};
// The forms with a trailing dash stand before a ten: 45 is expected as "5-" then "40". EIN and
// EINS are separate entries because TIME:1-1 expects EIN before UHR and EINS as the minute.
const Words kGermanWords = {"1-", "2-", "3-", "4-", "5-", "6-", "7-", "8-", "9-", "DAVON", "NEUE", "VOR",
                            "TAGEN", "EIN", "EINS", "UHR"};

// Returns a copy, so a test can erase words without touching the shared tables. The position in
// the list matters: MarkerSamples and Decode turn it into a sample value and back. German words
// are appended, so a common word keeps the same value in both languages.
Words WordsOf(int language) {
    Words w = kCommonWords;
    if (language == SAYIT_GERMAN)
        w.insert(w.end(), kGermanWords.begin(), kGermanWords.end());
    return w;
}

// Writes the lowest byte first, whatever the byte order of the machine: 8000 is 0x1F40, so with
// four bytes it comes out as 40 1F 00 00. Bits above the given number of bytes are dropped.
void PutLE(std::string &out, unsigned long v, int bytes) {
    for (int i = 0; i < bytes; i++)
        out += (char)((v >> (8 * i)) & 0xFF);
}

// A PCM WAV file, written here from the file format (not by the library).
void WriteWav(const std::string &path, const std::vector<short> &samples, int rate, int tag = 1) {
    std::string data;
    for (short s : samples)
        PutLE(data, (unsigned short)s, 2);
    std::string f = "RIFF";
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 8 + 16 for the format
    // chunk and 8 for the header of the data chunk make 36. A recording of 100 samples gives 36 +
    // 200 = 236.
    PutLE(f, 36 + data.size(), 4);
    f += "WAVEfmt ";
    PutLE(f, 16, 4);
    PutLE(f, tag, 2);
    PutLE(f, 1, 2);
    PutLE(f, rate, 4);
    // One channel of 16-bit samples takes two bytes per sample, so the byte rate is twice the
    // sample rate, 16000 at 8000 Hz, and the block size that follows is 2.
    PutLE(f, rate * 2, 4);
    PutLE(f, 2, 2);
    PutLE(f, 16, 2);
    f += "data";
    PutLE(f, data.size(), 4);
    f += data;
    FILE *out = fopen(path.c_str(), "wb");
    // An ASSERT macro returns from the function it stands in, which therefore has to be void. It
    // does not end the test: the caller goes on after the failure is recorded.
    ASSERT_NE(out, nullptr) << path;
    fwrite(f.data(), 1, f.size(), out);
    fclose(out);
}

void WriteText(const std::string &path, const std::string &text) {
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    fwrite(text.data(), 1, text.size(), out);
    fclose(out);
}

// Sample value of word i: 1000 + i.
std::vector<short> MarkerSamples(const Words &words) {
    std::vector<short> s;
    for (size_t i = 0; i < words.size(); i++)
        s.push_back((short)(1000 + i));
    return s;
}

// A phrase folder for the language whose index holds words (in lower case
// where lower is set, to show that case does not count).
std::string MakeFolder(const std::string &name, int language, const Words &words, bool lower = false) {
    std::string stem = language == SAYIT_GERMAN ? "phrasesgerman" : "phrasesenglish";
    // The folder is made with the library's operation; the files by hand.
    FILENAME dir(name.c_str());
    dir.MakeDirectory();
    std::string index = "// test phrases\r\n";
    for (size_t i = 0; i < words.size(); i++) {
        std::string w = words[i];
        // tolower is defined for the values of an unsigned char, hence the cast. Decode can still
        // use the upper-case list, since it looks at the position of a word and not at its
        // spelling in the index.
        if (lower)
            for (char &c : w)
                c = (char)tolower((unsigned char)c);
        // An entry holds the start and the length in bytes, so word i starts at 2 * i and takes
        // one 16-bit sample. BREAK, at position 30, becomes "BREAK=60|2" and points at the sample
        // 1030.
        index += w + "=" + std::to_string(2 * i) + "|2\r\n";
    }
    WriteText(name + "/" + stem + ".ind", index);
    WriteWav(name + "/" + stem + ".wav", MarkerSamples(words), 8000);
    return name;
}

// Joins two bytes, low one first, through unsigned values, so a high low byte cannot spread its
// sign: E8 03 gives 1000. A single byte left at the end is ignored, so a test that cares about odd
// lengths has to check StrLen itself.
std::vector<short> SamplesOf(const BASESOUND &s) {
    std::vector<short> v;
    for (int i = 0; i + 1 < s.Data.StrLen; i += 2)
        v.push_back((short)(unsigned short)((unsigned char)s.Data.Buffer[i] | ((unsigned char)s.Data.Buffer[i + 1] << 8)));
    return v;
}

// The words a sound built from a marker folder was made of.
Words Decode(const BASESOUND &s, const Words &words) {
    Words out;
    for (short v : SamplesOf(s)) {
        // The inverse of MarkerSamples: 1030 gives the word at position 30. A value outside the
        // list, such as 999, becomes "?999", so a wrong sample appears in the failure message
        // instead of indexing past the vector.
        int i = v - 1000;
        out.push_back(i >= 0 && i < (int)words.size() ? words[i] : "?" + std::to_string(v));
    }
    return out;
}

// Comparing two joined strings lets gtest print both word lists in plain form. An empty list gives
// an empty string, which is what the scripts that produce no sound are compared with.
std::string Join(const Words &w) {
    std::string s;
    for (const std::string &x : w)
        s += (s.empty() ? "" : ", ") + x;
    return s;
}

// Sets the program's language for the life of the object.
class Language {
public:
    // gLocale is global to the process, so the old value is put back when the scope ends, also
    // when an ASSERT leaves the test early.
    explicit Language(int id) : Saved(gLocale) { gLocale = id; }
    ~Language() { gLocale = Saved; }

private:
    int Saved;
};

// A SAYIT loaded from a marker folder of the language.
struct Loaded {
    SAYIT Say;
    Words List;
    Loaded(int language, const Words &words, const std::string &folder, bool lower = false) : List(words) {
        // The language is set just while the folder is made and loaded. Phrases built later have
        // to follow the language the engine was loaded with, which the table test relies on when
        // it uses an English and a German engine side by side.
        Language lang(language);
        Say.Load(MakeFolder(folder, language, words, lower).c_str());
    }
    Words Script(const char *script) {
        // With NULL the engine makes a new sound, and the caller has to delete it. It is decoded
        // into words first, because nothing of it can be read after the delete.
        BASESOUND *s = Say.AddPhrase(script, NULL);
        Words w = Decode(*s, List);
        delete s;
        return w;
    }
};

// ---- phrase scripts ---------------------------------------------------------------

struct SCRIPTCASE {
    int Language;
    const char *Script;
    Words Expected;
    size_t Assertions;   // reports of an unknown key
};

TEST(SayItScripts, Table) {
    const int EN = 9, DE = SAYIT_GERMAN;
    // English puts the ten before the unit, German the unit with a dash before the ten: 45 is
    // "40", "5" or "5-", "40". A number from 200 up is expected as 199 ("100-", "90", "9"), a
    // negative one as "0". English times run on twelve hours: 13-5 is 1, OH, 5, PM and 0-0 is 12,
    // OH, AM. A part left out can still leave its BREAK behind, as the two breaks in DURATION:0-7
    // show, so the breaks belong to the expected result.
    const SCRIPTCASE cases[] = {
        {EN, "NEW_MESSAGES:1-1", {"YOU HAVE", "BREAK", "1", "BREAK", "MESSAGE", "BREAK", "ONE MESSAGE IS NEW", "BREAK"}, 0},
        {EN, "NEW_MESSAGES:0-0", {"YOU HAVE NO MESSAGES"}, 0},
        {EN, "NEW_MESSAGES:5-0", {"YOU HAVE", "BREAK", "5", "BREAK", "MESSAGES", "BREAK", "NO", "BREAK", "MESSAGES ARE NEW"}, 0},
        {EN, "NEW_MESSAGES:45-2",
         {"YOU HAVE", "BREAK", "40", "5", "BREAK", "MESSAGES", "BREAK", "2", "BREAK", "MESSAGES ARE NEW"}, 0},
        {DE, "NEW_MESSAGES:45-1",
         {"YOU HAVE", "BREAK", "5-", "40", "BREAK", "MESSAGES", "BREAK", "DAVON", "BREAK", "1", "BREAK", "NEUE"}, 0},
        {DE, "NEW_MESSAGES:1-0",
         {"YOU HAVE", "BREAK", "1", "BREAK", "MESSAGE", "BREAK", "DAVON", "BREAK", "NO", "BREAK", "NEUE"}, 0},
        {DE, "NEW_MESSAGES:0-0", {"YOU HAVE NO MESSAGES"}, 0},
        {EN, "NUMBER:250", {"100-", "90", "9"}, 0},
        {EN, "NUMBER:200", {"100-", "90", "9"}, 0},
        {EN, "NUMBER:100", {"100"}, 0},
        {EN, "NUMBER:120", {"100-", "20"}, 0},
        {EN, "NUMBER:112", {"100-", "12"}, 0},
        {EN, "NUMBER:0", {"0"}, 0},
        {EN, "NUMBER:-3", {"0"}, 0},
        {EN, "NUMBER:20", {"20"}, 0},
        {DE, "NUMBER:45", {"5-", "40"}, 0},
        {DE, "NUMBER:121", {"100-", "1-", "20"}, 0},
        {DE, "NUMBER:30", {"30"}, 0},
        {EN, "TIME:13-5", {"1", "BREAK", "OH", "5", "BREAK", "PM"}, 0},
        {EN, "TIME:0-0", {"12", "BREAK", "OH", "BREAK", "AM"}, 0},
        {EN, "TIME:12-30", {"12", "BREAK", "30", "BREAK", "PM"}, 0},
        {EN, "TIME:23-59", {"11", "BREAK", "50", "9", "BREAK", "PM"}, 0},
        {DE, "TIME:1-1", {"EIN", "BREAK", "UHR", "BREAK", "EINS"}, 0},
        {DE, "TIME:21-0", {"1-", "20", "BREAK", "UHR", "BREAK"}, 0},
        {DE, "TIME:13-45", {"13", "BREAK", "UHR", "BREAK", "5-", "40"}, 0},
        {EN, "DURATION:0-7", {"DURATION", "BREAK", "BREAK", "7", "BREAK", "SECONDS"}, 0},
        {EN, "DURATION:1-1", {"DURATION", "BREAK", "1", "BREAK", "MINUTE", "BREAK", "1", "BREAK", "SECOND"}, 0},
        {DE, "DURATION:2-0", {"DURATION", "BREAK", "2", "BREAK", "MINUTES"}, 0},
        {EN, "DURATION:0-0", {"DURATION", "BREAK"}, 0},
        {EN, "DURATION:0-1", {"DURATION", "BREAK", "BREAK", "1", "BREAK", "SECOND"}, 0},
        {EN, "DURATION:2-1", {"DURATION", "BREAK", "2", "BREAK", "MINUTES", "BREAK", "1", "BREAK", "SECOND"}, 0},
        {EN, "MESSAGE_COUNT:1-3", {"MESSAGE", "BREAK", "1", "BREAK", "OF", "BREAK", "3"}, 0},
        {DE, "MESSAGE_COUNT:1-3", {"MESSAGE", "BREAK", "EINS", "BREAK", "OF", "BREAK", "3"}, 0},
        {DE, "MESSAGE_COUNT:2-1", {"MESSAGE", "BREAK", "2", "BREAK", "OF", "BREAK", "EINS"}, 0},
        {EN, "DAYSAGO:0", {"TODAY", "BREAK", "BREAK"}, 0},
        {DE, "DAYSAGO:1", {"YESTERDAY", "BREAK", "BREAK"}, 0},
        {EN, "DAYSAGO:3", {"3", "BREAK", "DAYS AGO", "BREAK", "BREAK"}, 0},
        {DE, "DAYSAGO:3", {"VOR", "BREAK", "3", "BREAK", "TAGEN", "BREAK", "BREAK"}, 0},
        {EN, "DAYSAGO:-1", {"BREAK", "BREAK"}, 0},
        {EN, "TEXT:WRONG CODE", {"WRONG CODE"}, 0},
        {EN, "PAUSE:3", {"PAUSE", "PAUSE", "PAUSE"}, 0},
        {EN, "PAUSE:0", {}, 0},
        {EN, "PAUSE:-2", {}, 0},
        {EN, "BREAK", {"BREAK"}, 0},
        {EN, "pause:1|Text:end of message", {"PAUSE", "END OF MESSAGE"}, 0},
        {EN, "PAUSE:2|TEXT:REMOTE CONTROL ACTIVE|NEW_MESSAGES:3-1",
         {"PAUSE", "PAUSE", "REMOTE CONTROL ACTIVE", "YOU HAVE", "BREAK", "3", "BREAK", "MESSAGES", "BREAK",
          "ONE MESSAGE IS NEW", "BREAK"}, 0},
        {EN, "FOO:1", {}, 1},
        {DE, "BREAK|SAY:1|BREAK", {"BREAK", "BREAK"}, 1},
        {EN, "", {}, 0},
    };
    Loaded english(EN, WordsOf(EN), "scripts_en");
    Loaded german(DE, WordsOf(DE), "scripts_de");
    ASSERT_EQ(english.Say.GetLanguage(), EN);
    ASSERT_EQ(german.Say.GetLanguage(), DE);
    for (const SCRIPTCASE &c : cases) {
        // A recorder for each case starts its counts at zero. It has to exist before Script runs,
        // because the reports are raised while the phrase is being built.
        AssertRecorder rec;
        Loaded &l = c.Language == DE ? german : english;
        EXPECT_EQ(Join(l.Script(c.Script)), Join(c.Expected)) << (c.Language == DE ? "German " : "English ") << c.Script;
        // CountOf looks at reports with the condition FALSE, Count at all reports. Both must give
        // the same number, so an unknown key is reported once and a word missing from the index
        // cannot slip in beside it.
        EXPECT_EQ(rec.CountOf("FALSE"), c.Assertions) << c.Script;
        EXPECT_EQ(rec.Count(), c.Assertions) << c.Script;
    }
}

TEST(SayItScripts, WordsMatchIgnoringCaseAndSoundsGrow) {
    Loaded l(9, WordsOf(9), "lowercase", true);
    BASESOUND *s = l.Say.AddPhrase("NUMBER:7", NULL);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(STRING(s->GetFormat()), STRING(SAYIT_FORMAT));
    // Given a sound, AddPhrase appends to it and returns the same pointer. There is still one
    // object, deleted once at the end, and the words of the later calls follow the 7 in the order
    // of the calls.
    EXPECT_EQ(l.Say.AddPhrase("TEXT:Wrong Code", s), s);
    l.Say.AddNumber(s, 42);
    l.Say.AddWord(s, "oh");
    EXPECT_EQ(Join(Decode(*s, l.List)), "7, WRONG CODE, 40, 2, OH");
    delete s;
}

TEST(SayItWords, MissingBreakIsSilentOtherWordsAreReported) {
    Words words = WordsOf(9);
    // Erasing moves the later words down, but the index, the recording and Decode all work from
    // this shortened list, so the sample values still match their words.
    words.erase(std::find(words.begin(), words.end(), "BREAK"));
    words.erase(std::find(words.begin(), words.end(), "OH"));
    Loaded l(9, words, "nobreak");
    AssertRecorder rec;
    // With all words present the time would read 1, BREAK, OH, 5, BREAK, PM. The two breaks drop
    // out without a report, OH drops out with one, and the unknown text adds the second report.
    // The words that exist are still joined in order.
    EXPECT_EQ(Join(l.Script("TIME:13-5|TEXT:NOT A WORD")), "1, 5, PM");
    std::vector<RECORDEDASSERT> r = rec.Reports();
    // An ASSERT, because the lines below index the first two reports and must not run on a shorter
    // list.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Condition, "result.NotNull()");
    EXPECT_EQ(r[0].Info, "OH");
    EXPECT_EQ(r[1].Condition, "result.NotNull()");
    EXPECT_EQ(r[1].Info, "NOT A WORD");
}

// ---- loading -------------------------------------------------------------------

TEST(SayItLoad, LanguageChoosesTheFilesAndLoadsOnce) {
    // A folder with both file sets, each holding the word "5" at a different
    // place, tells which set was loaded.
    MakeFolder("both", 9, {"PAUSE", "5"});
    // In the English set "5" is the second word, sample 1001; in the German set it is the first,
    // sample 1000. The same script therefore tells the sets apart by one sample.
    MakeFolder("both", SAYIT_GERMAN, {"5", "PAUSE"});
    struct {
        int language;
        short marker;
    } cases[] = {{SAYIT_GERMAN, 1000}, {9, 1001}, {12, 1001}, {14, 1001}};
    // The languages 12 and 14 expect 1001, so they take the English files, while GetLanguage still
    // returns the id that was set and not that of the files.
    for (auto &c : cases) {
        SAYIT say;
        EXPECT_EQ(say.GetLanguage(), -1);
        {
            Language lang(c.language);
            say.Load("both");
        }
        EXPECT_EQ(say.GetLanguage(), c.language);
        // A second load, another language and folder: nothing changes.
        {
            Language lang(c.language == SAYIT_GERMAN ? 9 : SAYIT_GERMAN);
            say.Load("nowhere");
        }
        EXPECT_EQ(say.GetLanguage(), c.language);
        BASESOUND *s = say.AddPhrase("NUMBER:5", NULL);
        EXPECT_EQ(SamplesOf(*s), std::vector<short>{c.marker}) << c.language;
        delete s;
    }
    // An engine keeps its first load, so the cases above each need an object of their own. The
    // shared instance is checked just for being the same object on each call.
    EXPECT_EQ(&SAYIT::Instance(), &SAYIT::Instance());
}

TEST(SayItLoad, MissingFilesAreReportedAndEveryWordThen) {
    AssertRecorder rec;
    SAYIT say;
    {
        Language lang(9);
        say.Load("no such folder");
    }
    EXPECT_EQ(rec.CountOf("rc"), 1u);
    EXPECT_EQ(rec.CountOf("ptmp"), 1u);
    BASESOUND *s = say.AddPhrase("BREAK|NUMBER:5|BREAK", NULL);
    // A phrase without a single usable word still gives a sound, with no data in it. One report is
    // expected for three missing words, since the two breaks stay silent and just the 5 is
    // reported.
    EXPECT_EQ(s->Data.StrLen, 0);
    EXPECT_EQ(rec.CountOf("result.NotNull()"), 1u);
    delete s;
}

// ---- the committed phrase files ------------------------------------------------------

TEST(SayItPhraseFiles, HoldEveryWordInsideTheirRecordings) {
    for (int language : {9, SAYIT_GERMAN}) {
        const char *stem = language == SAYIT_GERMAN ? "phrasesgerman" : "phrasesenglish";
        HASH index;
        ASSERT_TRUE(index.Load(FILENAME(ONDEL_PHRASES_DIR, (std::string(stem) + ".ind").c_str()))) << stem;
        BASESOUND *wav = LoadSoundFile(FILENAME(ONDEL_PHRASES_DIR, (std::string(stem) + ".wav").c_str()));
        ASSERT_NE(wav, nullptr) << stem;
        EXPECT_EQ(STRING(wav->GetFormat()), STRING("SOUND WAV16:8000")) << stem;
        // The length is copied because the recording is deleted before the loop that checks the
        // entries against it.
        long long size = wav->Data.StrLen;
        EXPECT_LT(size, 1000000) << stem;
        delete wav;
        for (const std::string &w : WordsOf(language)) {
            // A word that is not in the index leaves v at NULL, so the ASSERT below stops with the
            // word's name before v is used.
            const STRING *v = index.Exists(w.c_str()) ? index.Get(w.c_str()) : NULL;
            ASSERT_NE(v, nullptr) << stem << " " << w;
            long long start = v->Token(0, "|").ToInt64(), length = v->Token(1, "|").ToInt64();
            EXPECT_TRUE(start >= 0 && length > 0 && start + length <= size && start % 2 == 0 && length % 2 == 0)
                << stem << " " << w << "=" << v->Buffer;
            if (w == "BREAK") {
                EXPECT_EQ(length, 2 * 1200) << stem;   // 150 ms
            }
            if (w == "PAUSE") {
                EXPECT_EQ(length, 2 * 4000) << stem;   // 500 ms
            }
        }
        // Each word was found above, and the list holds no word twice, so an equal count means
        // that the index has no entry beyond the list.
        EXPECT_EQ(index.Keys.GetItemCount(), (int)WordsOf(language).size()) << stem;

        // Through the engine: every script of the remote control, no word missing.
        SAYIT say;
        {
            Language lang(language);
            say.Load(ONDEL_PHRASES_DIR);
        }
        // The arguments reach the special forms too: TIME:1-1 needs EIN and EINS in German,
        // DURATION:1-59 the singular minute with plural seconds, and DAYSAGO 0, 1 and 5 the three
        // ways to name a day.
        BASESOUND *s = say.AddPhrase("PAUSE:1|TEXT:REMOTE CONTROL ACTIVE|NEW_MESSAGES:21-1|MESSAGE_COUNT:1-21|"
                                     "DAYSAGO:5|TIME:1-1|TIME:23-45|DURATION:1-59|TEXT:WRONG CODE|"
                                     "TEXT:NO MORE MESSAGES|TEXT:END OF MESSAGE|TEXT:PROCESSING COMPLETE|"
                                     "NUMBER:199|NEW_MESSAGES:0-0|NEW_MESSAGES:2-0|DAYSAGO:0|DAYSAGO:1",
                                     NULL);
        EXPECT_GT(s->Data.StrLen, 8000 * 2 * 10) << stem;   // more than 10 s of speech
        delete s;
    }
}

// ---- hostile index entries --------------------------------------------------------------

TEST(SayItWords, HostileIndexEntriesStayInsideTheRecording) {
    // A recording of 100 samples, sample k of value k; entries in bytes.
    std::vector<short> rec100;
    for (int k = 0; k < 100; k++)
        rec100.push_back((short)k);
    FILENAME dir("hostile");
    dir.MakeDirectory();
    WriteWav("hostile/phrasesenglish.wav", rec100, 8000);
    // The recording has 200 bytes. "10|6" covers bytes 10 to 15, samples 5 to 7. "190|50" is cut
    // at byte 199, which leaves samples 95 to 99. "-10|20" covers bytes -10 to 9, of which samples
    // 0 to 4 exist. "10|5" ends in half a sample, so samples 5 and 6 remain. Where start and
    // length are both close to the 64-bit limit, their plain sum would overflow, and the expected
    // result is no sample at all.
    struct {
        const char *entry;
        int first, count;   // the samples appended
        bool reported;
    } cases[] = {
        {"10|6", 5, 3, false},
        {"190|10", 95, 5, false},
        {"3|10", 2, 4, true},          // odd start: bytes 3 to 12, whole samples 2..5
        {"10|5", 5, 2, true},          // odd length
        {"190|50", 95, 5, true},       // reaches past the end
        {"-10|20", 0, 5, true},        // starts before
        {"-4|2", 0, 0, true},
        {"200|2", 0, 0, true},         // starts at the end
        {"400|2", 0, 0, true},
        {"0|-8", 0, 0, true},
        {"9223372036854775806|9223372036854775806", 0, 0, true},
        {"0|9223372036854775806", 0, 100, true},
        {"-9223372036854775807|9223372036854775806", 0, 0, true},
        {"junk", 0, 0, false},          // 0|0: nothing
    };
    std::string index;
    // Each case gets a word named after its number, W0, W1 and so on, so that a report can be
    // traced back to its entry.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
        index += "W" + std::to_string(i) + "=" + cases[i].entry + "\r\n";
    WriteText("hostile/phrasesenglish.ind", index);
    SAYIT say;
    {
        Language lang(9);
        say.Load("hostile");
    }
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        AssertRecorder rec;
        BASESOUND *s = CreateSound(SAYIT_FORMAT);
        say.AddWord(s, ("W" + std::to_string(i)).c_str());
        std::vector<short> expected;
        for (int k = 0; k < cases[i].count; k++)
            expected.push_back((short)(cases[i].first + k));
        EXPECT_EQ(SamplesOf(*s), expected) << cases[i].entry;
        // Checked apart from the samples, because SamplesOf drops an odd last byte and would hide
        // it.
        EXPECT_EQ(s->Data.StrLen % 2, 0) << cases[i].entry;
        EXPECT_EQ(rec.Count(), cases[i].reported ? 1u : 0u) << cases[i].entry;
        if (rec.Count() == 1) {
            // The "=" after the name keeps W1 from matching a report about W10.
            EXPECT_NE(rec.Reports()[0].Info.find("W" + std::to_string(i) + "="), std::string::npos);
        }
        delete s;
    }
}

// ---- recordings added by file --------------------------------------------------------------

TEST(SayItFiles, AddFilename) {
    // This engine is never loaded: adding a recording by file name needs no phrase index.
    SAYIT say;
    FILENAME dir("files");
    dir.MakeDirectory();
    std::vector<short> ramp;
    for (int k = 0; k < 400; k++)
        ramp.push_back((short)(k * 10));
    WriteWav("files/at16k.wav", ramp, 16000);
    WriteWav("files/at8k.wav", ramp, 8000);
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // The 16 bytes are a RIFF header and the word "junk", with neither a format nor a data chunk.
    WriteText("files/broken.wav", std::string("RIFF\x10\0\0\0WAVEjunk", 16));

    // A missing file: a new empty sound, or the given one unchanged.
    BASESOUND *s = say.AddFilename("files/missing.wav", NULL);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(STRING(s->GetFormat()), STRING(SAYIT_FORMAT));
    EXPECT_EQ(s->Data.StrLen, 0);
    EXPECT_EQ(say.AddFilename("files/missing.wav", s), s);
    EXPECT_EQ(s->Data.StrLen, 0);

    // 8000 Hz as it is; 16000 Hz resampled to half the samples.
    say.AddFilename("files/at8k.wav", s);
    EXPECT_EQ(SamplesOf(*s), ramp);
    say.AddFilename("files/at16k.wav", s);
    std::vector<short> all = SamplesOf(*s);
    // 400 samples from the 8000 Hz file and 200 from the 16000 Hz file. The values below show that
    // every second sample was kept: position 401 holds ramp[2], which is 20, and position 599
    // holds ramp[398], which is 3980.
    ASSERT_EQ(all.size(), 600u);
    EXPECT_EQ(all[400], 0);
    EXPECT_EQ(all[401], 20);
    EXPECT_EQ(all[599], 3980);

    // A damaged file and a NULL name are reported; nothing is appended.
    {
        AssertRecorder rec;
        EXPECT_EQ(say.AddFilename("files/broken.wav", s), s);
        EXPECT_EQ(rec.CountOf("pAnn"), 1u);
        EXPECT_EQ(rec.Reports()[0].Quiet, 1);
        EXPECT_EQ(say.AddFilename(NULL, s), s);
        EXPECT_EQ(rec.CountOf("filename"), 1u);
        // Still the 600 samples of two bytes from above, so neither failed call appended anything.
        EXPECT_EQ(s->Data.StrLen, 1200);
    }
    delete s;

    // A sound of another kind is a program error: nothing is appended to it.
    AssertRecorder rec;
    BASESOUND *alaw = CreateSound("SOUND ALAW:8000");
    EXPECT_EQ(say.AddFilename("files/at8k.wav", alaw), alaw);
    EXPECT_EQ(say.AddPhrase("BREAK", alaw), alaw);
    EXPECT_EQ(alaw->Data.StrLen, 0);
    // One report from AddFilename and one from AddPhrase. Both return the sound they were given,
    // so a caller that goes on with the result keeps its own pointer.
    EXPECT_EQ(rec.CountOf("pdefault->GetFormat()==\"SOUND BASE:8000\""), 2u);
    delete alaw;
}

}  // namespace
