#!/usr/bin/env python3
"""Makes the spoken phrases of the remote control: app/data/phrasesenglish.wav
and .ind, app/data/phrasesgerman.wav and .ind.

Every word is spoken by espeak-ng, converted by sox to 8000 Hz 16-bit mono,
normalised and cut free of leading and trailing silence; the words are laid
end to end into one WAV file per language. The index file beside it has one
line per word, "WORD=start|length", both counted in bytes of the sample data.
BREAK is 150 ms and PAUSE 500 ms of silence.

The output is committed: builds need neither espeak-ng nor sox. Run again
(from anywhere) after changing a word:

    scripts/make_phrases.py            # writes the four files
    scripts/make_phrases.py --check    # checks the committed files with sox

--check needs only sox: every word of the language is in the index, inside the
recording and whole samples long; words are spoken (RMS level well above
silence, at least 0.1 s), BREAK and PAUSE are silent and of their length.
"""
import os
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "app", "data")
RATE = 8000
BREAK_MS = 150
PAUSE_MS = 500

# (index word, English, German). Numbers are said as they are used: German
# "1" precedes "Nachricht", "Minute", "Sekunde" ("eine"); "EIN" is the hour
# ("ein Uhr"), "EINS" the count and the minute ("Nachricht eins von drei").
COMMON = [
    ("0", "zero", "null"),
    ("1", "one", "eine"),
    ("2", "two", "zwei"),
    ("3", "three", "drei"),
    ("4", "four", "vier"),
    ("5", "five", "fünf"),
    ("6", "six", "sechs"),
    ("7", "seven", "sieben"),
    ("8", "eight", "acht"),
    ("9", "nine", "neun"),
    ("10", "ten", "zehn"),
    ("11", "eleven", "elf"),
    ("12", "twelve", "zwölf"),
    ("13", "thirteen", "dreizehn"),
    ("14", "fourteen", "vierzehn"),
    ("15", "fifteen", "fünfzehn"),
    ("16", "sixteen", "sechzehn"),
    ("17", "seventeen", "siebzehn"),
    ("18", "eighteen", "achtzehn"),
    ("19", "nineteen", "neunzehn"),
    ("20", "twenty", "zwanzig"),
    ("30", "thirty", "dreißig"),
    ("40", "forty", "vierzig"),
    ("50", "fifty", "fünfzig"),
    ("60", "sixty", "sechzig"),
    ("70", "seventy", "siebzig"),
    ("80", "eighty", "achtzig"),
    ("90", "ninety", "neunzig"),
    ("100", "one hundred", "hundert"),
    ("100-", "one hundred and", "hundertund"),
    ("YOU HAVE", "you have", "Sie haben"),
    ("YOU HAVE NO MESSAGES", "you have no messages", "Sie haben keine Nachrichten"),
    ("MESSAGE", "message", "Nachricht"),
    ("MESSAGES", "messages", "Nachrichten"),
    ("ONE MESSAGE IS NEW", "one message is new", "eine Nachricht ist neu"),
    ("MESSAGES ARE NEW", "messages are new", "Nachrichten sind neu"),
    ("NO", "no", "keine"),
    ("OF", "of", "von"),
    ("TODAY", "today", "heute"),
    ("YESTERDAY", "yesterday", "gestern"),
    ("DAYS AGO", "days ago", "Tage her"),
    ("DURATION", "duration", "Dauer"),
    ("MINUTE", "minute", "Minute"),
    ("MINUTES", "minutes", "Minuten"),
    ("SECOND", "second", "Sekunde"),
    ("SECONDS", "seconds", "Sekunden"),
    ("AM", "a.m.", "vormittags"),
    ("PM", "p.m.", "nachmittags"),
    ("OH", "oh", "null"),
    ("REMOTE CONTROL ACTIVE", "remote control active", "Fernabfrage aktiv"),
    ("WRONG CODE", "wrong code", "falscher Code"),
    ("NO MORE MESSAGES", "no more messages", "keine weiteren Nachrichten"),
    ("END OF MESSAGE", "end of message", "Ende der Nachricht"),
    ("PROCESSING COMPLETE", "processing complete", "Vorgang abgeschlossen"),
]
# German only: units said before the tens ("einundzwanzig"), and the words
# of the German grammar.
GERMAN = [
    ("1-", "einund"),
    ("2-", "zweiund"),
    ("3-", "dreiund"),
    ("4-", "vierund"),
    ("5-", "fünfund"),
    ("6-", "sechsund"),
    ("7-", "siebenund"),
    ("8-", "achtund"),
    ("9-", "neunund"),
    ("DAVON", "davon"),
    ("NEUE", "neue"),
    ("VOR", "vor"),
    ("TAGEN", "Tagen"),
    ("EIN", "ein"),
    ("EINS", "eins"),
    ("UHR", "Uhr"),
]
SILENT = [("BREAK", BREAK_MS), ("PAUSE", PAUSE_MS)]

LANGUAGES = {
    # file stem: (espeak-ng voice, words per minute)
    "phrasesenglish": ("en-gb", 150),
    "phrasesgerman": ("de", 145),
}


def words_of(stem):
    if stem == "phrasesgerman":
        return [(w, de) for (w, _, de) in COMMON] + GERMAN
    return [(w, en) for (w, en, _) in COMMON]


def speak(voice, speed, text, tmp):
    """The word as raw 16-bit little-endian samples at 8000 Hz."""
    src = os.path.join(tmp, "word.wav")
    subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-w", src, text], check=True)
    raw = subprocess.run(
        ["sox", "-R", "-D", src, "-t", "raw", "-r", str(RATE), "-b", "16", "-c", "1", "-e", "signed-integer", "-L", "-",
         "norm", "-3",
         "silence", "1", "0.01", "1%", "fade", "0.005",
         "reverse", "silence", "1", "0.01", "1%", "fade", "0.005", "reverse"],
        check=True, stdout=subprocess.PIPE).stdout
    return raw[: len(raw) & ~1]


def make(stem):
    voice, speed = LANGUAGES[stem]
    data = bytearray()
    lines = ["// %s: made by scripts/make_phrases.py (espeak-ng voice %s, sox); WORD=start|length in bytes"
             % (stem, voice)]
    with tempfile.TemporaryDirectory() as tmp:
        for word, text in words_of(stem):
            raw = speak(voice, speed, text, tmp)
            lines.append("%s=%d|%d" % (word, len(data), len(raw)))
            data += raw
    for word, ms in SILENT:
        raw = bytes(RATE * ms // 1000 * 2)
        lines.append("%s=%d|%d" % (word, len(data), len(raw)))
        data += raw
    with wave.open(os.path.join(DATA, stem + ".wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(data))
    with open(os.path.join(DATA, stem + ".ind"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    print("%s: %d words, %d bytes of samples" % (stem, len(lines) - 1, len(data)))


def stats(raw):
    """sox's figures of raw 8 kHz 16-bit samples: {'RMS lev dB': ..., 'Length s': ...}."""
    out = subprocess.run(
        ["sox", "-t", "raw", "-r", str(RATE), "-b", "16", "-c", "1", "-e", "signed-integer", "-L", "-", "-n",
         "stats"], input=raw, check=True, stderr=subprocess.PIPE).stderr.decode()
    figures = {}
    for line in out.splitlines():
        parts = line.rsplit(None, 1)
        if len(parts) == 2:
            try:
                figures[parts[0].strip()] = float(parts[1])
            except ValueError:
                figures[parts[0].strip()] = parts[1]
    return figures


def check(stem):
    faults = []
    with wave.open(os.path.join(DATA, stem + ".wav"), "rb") as w:
        if (w.getframerate(), w.getsampwidth(), w.getnchannels()) != (RATE, 2, 1):
            return ["%s.wav is not 8000 Hz 16-bit mono" % stem]
        data = w.readframes(w.getnframes())
    index = {}
    with open(os.path.join(DATA, stem + ".ind"), encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("//"):
                word, value = line.split("=", 1)
                start, length = (int(v) for v in value.split("|"))
                index[word.upper()] = (start, length)
    wanted = [w for (w, _) in words_of(stem)] + [w for (w, _) in SILENT]
    for word in wanted:
        if word.upper() not in index:
            faults.append("%s: %s missing" % (stem, word))
            continue
        start, length = index[word.upper()]
        if start % 2 or length % 2 or start < 0 or length <= 0 or start + length > len(data):
            faults.append("%s: %s=%d|%d outside %d bytes" % (stem, word, start, length, len(data)))
            continue
        fig = stats(data[start:start + length])
        seconds = fig.get("Length s", 0.0)
        rms = fig.get("RMS lev dB", "-inf")
        if word in dict(SILENT):
            ms = dict(SILENT)[word]
            if abs(seconds * 1000 - ms) > 5 or fig.get("Pk lev dB") not in ("-inf", float("-inf")):
                faults.append("%s: %s is %.3f s, peak %s (wanted %d ms of silence)"
                              % (stem, word, seconds, fig.get("Pk lev dB"), ms))
        elif seconds < 0.1 or isinstance(rms, str) or rms < -30:
            faults.append("%s: %s is %.3f s at RMS %s dB" % (stem, word, seconds, rms))
    extra = set(index) - {w.upper() for w in wanted}
    if extra:
        faults.append("%s: words nobody says: %s" % (stem, ", ".join(sorted(extra))))
    size = os.path.getsize(os.path.join(DATA, stem + ".wav"))
    if size > 1000000:
        faults.append("%s.wav is %d bytes" % (stem, size))
    print("%s: %d words checked, %.1f s, %d bytes" % (stem, len(wanted), len(data) / 2 / RATE, size))
    return faults


def main():
    if "--check" in sys.argv[1:]:
        faults = []
        for stem in LANGUAGES:
            faults += check(stem)
        for fault in faults:
            print("FAULT " + fault)
        return 1 if faults else 0
    os.makedirs(DATA, exist_ok=True)
    for stem in LANGUAGES:
        make(stem)
    return 0


if __name__ == "__main__":
    sys.exit(main())
