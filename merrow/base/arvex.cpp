// The log writer with its options, and the assertion report.
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/strings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// ---- frame globals used here ----------------------------------------------

int gLocale = 9;

int GetLanguageId() { return gLocale; }
BOOL IsLanguageGerman() { return gLocale == 7; }

namespace {
// Placeholders until the program sets its own name and version; assertion titles are built from
// them.
char gProgramName[128] = "Application";
char gProgramVersion[64] = "0.00";
int gCrashDumpLevel = 0;
// NULL means not registered: the crash level is then stored, and CrashStop still ends the process,
// without a call to the crash handler.
ARVEXAPP::CRASHSTOPFN pfnCrashStop = NULL;
ARVEXAPP::CRASHARMFN pfnCrashArm = NULL;
ASSERTHOOK pfnAssertHook = NULL;
} // namespace

const char *ARVEXAPP::GetMakerName() { return "Arvex"; }
const char *ARVEXAPP::GetProgramName() { return gProgramName; }
const char *ARVEXAPP::GetProgramVersion() { return gProgramVersion; }
void ARVEXAPP::SetProgramName(const char *name) { CopyText(gProgramName, sizeof(gProgramName), name); }
void ARVEXAPP::SetProgramVersion(const char *version) {
    CopyText(gProgramVersion, sizeof(gProgramVersion), version);
}

// A lower level is ignored, but the arm function is called again with the level in force: after 2,
// a call with 1 arms with 2 once more.
void ARVEXAPP::SetCrashDumpLevel(int level) {
    if (level > gCrashDumpLevel)
        gCrashDumpLevel = level;
    if (gCrashDumpLevel != 0 && pfnCrashArm)
        pfnCrashArm(gCrashDumpLevel);
}

// Registering does not arm by itself. If a level was set earlier, the function is first called at
// the next SetCrashDumpLevel.
void ARVEXAPP::SetCrashArmFunction(CRASHARMFN fn) { pfnCrashArm = fn; }

int ARVEXAPP::GetCrashDumpLevel() { return gCrashDumpLevel; }
void ARVEXAPP::SetCrashStopFunction(CRASHSTOPFN fn) { pfnCrashStop = fn; }

// The order matters: the crash function runs while the log is still open, then the log is closed,
// and the process ends last with exit code 3.
void ARVEXAPP::CrashStop() {
    if (gCrashDumpLevel != 0 && pfnCrashStop)
        pfnCrashStop();
    LogitOption("/LOGITCLOSE");
    OSYS::ExitProcess(3);
}

// ---- log writer -------------------------------------------------------------

namespace {

LOGITSTATE gLog;                 // zeroed at load
LOGHANDLE gLogHandle = NULL;
// 1 when the last text ended with a newline. LogitWrite then puts time and thread in front of the
// next text; otherwise that text continues the line.
int gAtLineStart = 1;
int gHaveStartTime = 0;
double gStartTime = 0.0;

// Held by a pointer that is never deleted, so the lock still exists when destructors of static
// objects write to the log at exit.
MUTEXSEM *LogLock() {
    // Created once on first use and kept for the life of the process; its own
    // obtain and release write no trace lines.
    static MUTEXSEM *lock = new MUTEXSEM(0, NULL, 1);
    return lock;
}

void LockLog() {
    int ok = LogLock()->Obtain(-1);
    ARVASSERT(ok);
}

void UnlockLog() { LogLock()->Release(); }

// AnyOutput is derived from the two flags and must be refreshed after either changes; LogitOption
// does so after every option.
void UpdateAnyOutput() { gLog.AnyOutput = (gLog.LoggingOn || gLog.DebuggerOutput) ? 1 : 0; }

// Case-insensitive compare of the first n bytes (ASCII letters only).
int PrefixMatch(const char *text, const char *prefix) {
    // A text shorter than the prefix needs no length test: its terminator differs from the
    // prefix's next character and ends the loop.
    for (; *prefix; text++, prefix++) {
        char a = *text, b = *prefix;
        if (a >= 'a' && a <= 'z')
            a = (char)(a - 32);
        if (b >= 'a' && b <= 'z')
            b = (char)(b - 32);
        if (a != b)
            return 0;
    }
    return 1;
}

int WholeMatch(const char *text, const char *word) {
    // The index stays inside the text, because the prefix match has already shown that the text is
    // at least as long as the word.
    return PrefixMatch(text, word) && text[strlen(word)] == 0;
}

// "/LOGIT" and its variants match whole or followed by ":".
int OptionMatch(const char *text, const char *word) {
    if (!PrefixMatch(text, word))
        return 0;
    // Keeps the variants apart: for "/LOGITKEEP" against "/LOGIT" this character is K and the
    // match fails, while "/LOGIT:my.log" has the colon and matches.
    char c = text[strlen(word)];
    return c == 0 || c == ':';
}

// Reads decimal only: blanks, one sign, then digits up to the first other character. "12ab" gives
// 12, an empty text 0 and "0x200" also 0, so the transport category 0x200 has to be given as 512.
long ParseDecimal(const char *p) {
    while (*p == ' ' || *p == '\t')
        p++;
    int neg = 0;
    if (*p == '-' || *p == '+')
        neg = *p++ == '-';
    long v = 0;
    while (*p >= '0' && *p <= '9')
        v = v * 10 + (*p++ - '0');
    return neg ? -v : v;
}

void CloseLog() {
    // Handle and flags change under the lock, so no writer that holds it can be using the handle
    // while it is closed. Debugger output and the level mask are left as they are.
    LockLog();
    if (gLogHandle) {
        OSYS::LogClose(gLogHandle);
        gLogHandle = NULL;
    }
    gLog.Console = 0;
    gLog.LoggingOn = 0;
    UnlockLog();
}

// Builds the default name from the program's: a path ending in "\Ondel.exe" gives
// "Arvex_ONDEL_logit.log".
void DefaultLogName(const char *programpath, char *out, size_t size) {
    char path[512];
    CopyText(path, sizeof(path), programpath);
    size_t n = strlen(path);
    // Removes trailing slashes and dots first; otherwise a path such as "/Apps/Ondel.app/" would
    // leave an empty name after the last slash.
    while (n > 0 && (path[n - 1] == '/' || path[n - 1] == '.'))
        path[--n] = 0;
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    char upper[300];
    size_t o = 0;
    for (const char *p = name; *p && o + 1 < sizeof(upper);) {
        // The extension becomes an underscore, in upper or lower case alike and wherever it stands
        // in the name.
        if (PrefixMatch(p, ".exe") || PrefixMatch(p, ".app")) {
            upper[o++] = '_';
            p += 4;
            continue;
        }
        char c = *p++;
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
        upper[o++] = c;
    }
    upper[o] = 0;
    snprintf(out, size, "Arvex_%slogit.log", upper);
}

void OpenLog(const char *option) {
    char programpath[512];
    OSYS::GetProgramPath(programpath, sizeof(programpath));
    unsigned long programsize = 0;
    OSYSTIME programtime;
    // Zeroed first, so the start lines below print zeros for anything GetFileSizeTime does not
    // fill in.
    memset(&programtime, 0, sizeof(programtime));
    OSYS::GetFileSizeTime(programpath, &programsize, &programtime);

    const char *colon = strchr(option, ':');
    // Only the first colon separates, so a name with a drive letter keeps its own colon. Nothing
    // after the colon counts as no name given.
    const char *given = (colon && colon[1]) ? colon + 1 : NULL;
    int vista = OSYS::GetWindowsVersion() >= 5;
    char name[512];
    STRING docs;
    if (!given) {
        if (vista) {
            char base[300];
            DefaultLogName(programpath, base, sizeof(base));
            GetSystemPath(docs, 18);
            OSYS::JoinPath(docs.Buffer, base, name, sizeof(name));
        } else {
            CopyText(name, sizeof(name), "logit.log");
        }
    } else if (WholeMatch(given, "CONSOLE") || WholeMatch(given, "STDERR") || WholeMatch(given, "UNIQUE")) {
        // The reserved words are kept without a folder, since the comparisons further down look at
        // the whole name.
        CopyText(name, sizeof(name), given);
    } else if (vista) {
        GetSystemPath(docs, 18);
        OSYS::JoinPath(docs.Buffer, given, name, sizeof(name));
    } else {
        CopyText(name, sizeof(name), given);
    }

    // The old log is closed before the new one is opened, so two handles are never held, even when
    // both options name the same file.
    if (gLogHandle)
        CloseLog();

    if (WholeMatch(name, "UNIQUE")) {
        // The unique log stays in the current folder.
        double t = OSYS::GetPerformanceSeconds();
        // The fraction of the current second count in milliseconds: 12.345 gives 345. Together
        // with the time and the process number it tells apart logs started in the same second.
        int ms = (int)((t - (double)(long long)t) * 1000.0);
        snprintf(name, sizeof(name), "LOGIT_%lu_%d_%X.log", (unsigned long)time(NULL), ms,
                 (unsigned int)OSYS::GetCurrentProcessId());
    }

    CopyText(gLog.FileName, sizeof(gLog.FileName), name);
    // Set anew at every opening, so a plain "/LOGIT" after "/LOGITHARD" turns Hard off again. A
    // prefix match is enough, as a file name may follow.
    gLog.Hard = PrefixMatch(option, "/LOGITHARD");
    gLog.Keep = PrefixMatch(option, "/LOGITKEEP");

    LOGHANDLE h;
    int console = 0;
    if (WholeMatch(name, "STDERR")) {
        h = OSYS::LogOpenStdErr();
    } else if (WholeMatch(name, "CONSOLE")) {
        h = OSYS::LogOpenConsole();
        console = 1;
    } else {
        h = OSYS::LogOpenFile(name, gLog.Keep, gLog.Hard);
    }

    // After a failed opening LoggingOn stays 0, though FileName already holds the name that was
    // tried.
    if (h) {
        LockLog();
        gLogHandle = h;
        gLog.Console = console;
        gLog.LoggingOn = 1;
        // Released before the start lines are printed, because LogitPrint reaches LogitWrite,
        // which obtains the lock itself.
        UnlockLog();
        UpdateAnyOutput();
        OSYSTIME now;
        OSYS::GetLocalTime(&now);
        LogitPrint("Logging starts at %04d-%02d-%02d %02d:%02d:%02d\n", now.Year, now.Month, now.Day,
                   now.Hour, now.Minute, now.Second);
        LogitPrint("Running as %s (%lu bytes, %04d-%02d-%02d  %02d:%02d:%02d)\n", programpath, programsize,
                   programtime.Year, programtime.Month, programtime.Day, programtime.Hour,
                   programtime.Minute, programtime.Second);
    }

    if (gLog.Hard)
        ARVEXAPP::SetCrashDumpLevel(2);
}

} // namespace

void LogitWrite(const char *format, va_list args) {
    double now = OSYS::GetPerformanceSeconds();
    MUTEXSEM *lock = LogLock();
    // Times in the log count from the first call of this function, not from the start of the
    // program.
    if (!gHaveStartTime) {
        gStartTime = now;
        gHaveStartTime = 1;
    }
    if (!gLog.LoggingOn && !gLog.DebuggerOutput)
        return;
    int ok = lock->Obtain(-1);
    ARVASSERT(ok);

    char logitbuf[8192];
    // Text ends at 8190 characters at most. A closing newline then grows to CR LF, which makes
    // 8191, and the terminator takes the last byte.
    const int cap = (int)sizeof(logitbuf) - 2; // room for CR and the terminator
    int len = 0;
    if (gAtLineStart) {
        // For example "[012.345:1a2b] ": seconds padded with zeros to seven places, then the low
        // 20 bits of the thread number in hexadecimal.
        len = snprintf(logitbuf, sizeof(logitbuf), "[%07.3lf:%04x] ", now - gStartTime,
                       (unsigned int)(OSYS::GetCurrentThreadId() & 0xFFFFF));
    }
    // A text without a percent sign is copied as it is and the arguments are not touched.
    if (!strchr(format, '%')) {
        size_t n = strlen(format);
        if ((int)n > cap - len)
            n = (size_t)(cap - len);
        memcpy(logitbuf + len, format, n);
        len += (int)n;
    } else {
        int n = vsnprintf(logitbuf + len, (size_t)(cap - len + 1), format, args);
        if (n < 0)
            n = 0;
        // vsnprintf returns the length the full text would have had, so a text that was cut must
        // be brought back to what the buffer holds.
        if (n > cap - len)
            n = cap - len;
        len += n;
    }
    logitbuf[len] = 0;
    // Only a newline at the very end becomes CR LF; newlines inside the text are written
    // unchanged.
    if (len > 0 && logitbuf[len - 1] == '\n') {
        logitbuf[len - 1] = '\r';
        logitbuf[len++] = '\n';
        logitbuf[len] = 0;
        gAtLineStart = 1;
    } else {
        gAtLineStart = 0;
    }
    // Tested again under the lock, since another thread may have closed the log after the check at
    // the top.
    if (gLogHandle)
        OSYS::LogWriteBytes(gLogHandle, logitbuf, len);
    if (gLog.DebuggerOutput)
        OSYS::DebugOutput(logitbuf);
    lock->Release();
}

int LogitPrint(const char *format, ...) {
    // Leaves before any formatting when no output is on. The result tells whether the text was
    // passed on.
    if (!gLog.LoggingOn && !gLog.DebuggerOutput)
        return 0;
    va_list args;
    va_start(args, format);
    LogitWrite(format ? format : "<NULL>", args);
    va_end(args);
    return 1;
}

int LogitLevel(int level, const char *format, ...) {
    if (!gLog.LoggingOn && !gLog.DebuggerOutput)
        return 0;
    // The low four bits are the detail level, the rest categories. With a mask of 0x203, level
    // 0x202 is written, 0x204 is too detailed, and 0x102 lacks its category.
    if ((unsigned int)(level & 0x0F) > (gLog.LevelMask & 0x0F))
        return 0;
    unsigned int categories = (unsigned int)level & ~0x0Fu;
    // One common category is enough, and a level without categories passes on its detail alone.
    if (categories && !(categories & gLog.LevelMask))
        return 0;
    // A NULL format writes nothing but still returns 1, so the call can be used to ask whether a
    // level is on.
    if (format) {
        va_list args;
        va_start(args, format);
        LogitWrite(format, args);
        va_end(args);
    }
    return 1;
}

int LogitOption(const char *arg) {
    if (!arg || (arg[0] != '/' && arg[0] != '-'))
        return 0;
    char opt[512];
    CopyText(opt, sizeof(opt), arg);
    // Options may start with a slash or a minus; after this the comparisons need only the slash
    // form.
    opt[0] = '/';

    int handled = 1;
    if (OptionMatch(opt, "/LOGIT") || OptionMatch(opt, "/LOGITKEEP") || OptionMatch(opt, "/LOGITHARD")) {
        OpenLog(opt);
    } else if (WholeMatch(opt, "/LOGDEBUG") || WholeMatch(opt, "/LOGDBG")) {
        gLog.DebuggerOutput = 1;
    } else if (PrefixMatch(opt, "/LOG:")) {
        // Bits are added, never removed: "/LOG:1" followed by "/LOG:2" gives detail level 3.
        // Unlike "/D:", which changes the mask alone, this also opens a log when none is on.
        gLog.LevelMask |= (unsigned int)ParseDecimal(opt + 5);
        if (!gLog.LoggingOn)
            OpenLog("/LOGIT");
    } else if (PrefixMatch(opt, "/D:")) {
        gLog.LevelMask |= (unsigned int)ParseDecimal(opt + 3);
    } else if (WholeMatch(opt, "/LOGITCLOSE")) {
        CloseLog();
    } else if (WholeMatch(opt, "/NOASSERT")) {
        // A switch: giving the option a second time brings the questions back.
        gLog.NoAssert = !gLog.NoAssert;
    } else if (PrefixMatch(opt, "/CRASHDUMP")) {
        // Skips the ten characters of "/CRASHDUMP". Without a colon and number the level is 2, the
        // same as a hard log sets.
        const char *rest = opt + 10;
        ARVEXAPP::SetCrashDumpLevel(rest[0] == ':' ? (int)ParseDecimal(rest + 1) : 2);
    } else {
        handled = 0;
    }
    UpdateAnyOutput();
    return handled;
}

const LOGITSTATE *LogitGetState() { return &gLog; }

void LogitReset() {
    // The log is closed first, as clearing gLog does not touch the handle. The start time is kept,
    // so later entries count on from the same zero.
    CloseLog();
    LockLog();
    memset(&gLog, 0, sizeof(gLog));
    gAtLineStart = 1;
    UnlockLog();
}

// ---- assertions -------------------------------------------------------------

ASSERTHOOK SetAssertHook(ASSERTHOOK hook) {
    // The old hook is returned so that a caller can put it back afterwards.
    ASSERTHOOK old = pfnAssertHook;
    pfnAssertHook = hook;
    return old;
}

int AssertFailed(int value, const char *condition, const char *file, int line, const char *info, int quiet) {
    if (value)
        return 1;

    // Read before anything else, because the calls that follow may change the thread's last error.
    unsigned long lasterror = OSYS::GetLastError();
    char errortext[512];
    OSYS::GetErrorText(lasterror, errortext, sizeof(errortext)); // cut to 511 characters

    char title[300];
    snprintf(title, sizeof(title), "%s %s (%s)", ARVEXAPP::GetMakerName(), ARVEXAPP::GetProgramName(),
             ARVEXAPP::GetProgramVersion());

    // Moves past each separator found, which leaves the part after the last one.
    const char *filename = file ? file : "";
    for (const char *p = filename; *p; p++)
        if (*p == '/' || *p == ':' || *p == '\\')
            filename = p + 1;
    const char *infotext = info ? info : "<null>";
    if (!condition)
        condition = "";

    char report[4096];
    if (IsLanguageGerman())
        snprintf(report, sizeof(report),
                 "    Bedingung: %s\n    Datei: %s Zeile %d\n    Code : %dL (%s)\n    Info : %s\n", condition,
                 filename, line, (int)lasterror, errortext, infotext);
    else
        snprintf(report, sizeof(report),
                 "    Condition: %s\n    Location : %s line %d\n    Last Err.: %dL (%s)\n    Add. Info: %s\n",
                 condition, filename, line, (int)lasterror, errortext, infotext);

    // The log and assert.log get quiet reports as well; quiet and "/NOASSERT" only hold back the
    // question.
    LogitPrint("*** ASSERTION FAILED: \n%s\n", report);

    OSYSTIME now;
    OSYS::GetLocalTime(&now);
    char entry[4608];
    snprintf(entry, sizeof(entry), "--- %s --- %04d-%02d-%02d %02d:%02d:%02d ---\n\n%s\n\n", title, now.Year,
             now.Month, now.Day, now.Hour, now.Minute, now.Second, report);
    OSYS::AppendToFile("assert.log", entry);

    int goon = 1;
    int ask = !gLog.NoAssert && !quiet;
    // The hook hears of every failed assertion, quiet ones too, but its answer counts only when a
    // question would have been asked.
    if (pfnAssertHook) {
        ASSERTREPORT r;
        r.Title = title;
        r.Condition = condition;
        r.File = filename;
        r.Line = line;
        r.LastError = lasterror;
        r.LastErrorText = errortext;
        r.Info = infotext;
        r.Text = report;
        r.Quiet = quiet || gLog.NoAssert;
        int answer = pfnAssertHook(&r);
        if (ask)
            goon = answer;
    } else if (ask) {
        char question[6144];
        if (IsLanguageGerman())
            snprintf(question, sizeof(question),
                     "Es ist eine unerwartete Situation aufgetreten.\n\nBitte melden Sie die Umstaende des Fehlers "
                     "und die folgenden\nInformationen an uns (siehe auch Datei assert.log in dem Ordner, in dem "
                     "das Programm installiert wurde):\n\n%s\nWollen Sie jetzt versuchen mit dem Programm "
                     "fortzufahren?",
                     report);
        else
            snprintf(question, sizeof(question),
                     "An unexpected condition has been encountered.\n\nPlease contact us via our web site and "
                     "provide the following information (logged in the assert.log file in the program's "
                     "installation folder):\n\n%s\nDo you want to try to continue with the program?",
                     report);
        char timestr[64];
        OSYS::GetTimeString(timestr, sizeof(timestr));
        char boxtitle[400];
        snprintf(boxtitle, sizeof(boxtitle), "%s / %s", title, timestr);
        // Zero from the box, as from the hook, stops the program below; anything else goes on.
        goon = OSYS::AssertBox(question, boxtitle);
    }
    if (!goon)
        ARVEXAPP::CrashStop();
    return 1;
}

int AssertFailedInfo(int value, const char *condition, const char *file, int line, int quiet,
                     const char *infoformat, ...) {
    if (value)
        return 1;
    // Keep the caller's last error for the report.
    unsigned long lasterror = OSYS::GetLastError();
    char info[2048];
    va_list args;
    va_start(args, infoformat);
    vsnprintf(info, sizeof(info), infoformat, args);
    va_end(args);
    OSYS::SetLastError(lasterror);
    return AssertFailed(0, condition, file, line, info, quiet);
}

// ---- debug key traps -----------------------------------------------------------------------

namespace {

// Ranges and sequence are independent traps. Between calls SequenceMatched stays below
// SequenceLength while a sequence is set, so it can index the next expected key.
struct KEYTRAPS {
    int Ranges[ARVEXAPP_KEYTRAPS][2];
    int NumRanges;
    int Sequence[ARVEXAPP_KEYTRAPS];
    int SequenceLength;
    int SequenceMatched;   // keys of the sequence met so far
};
KEYTRAPS gKeyTraps;

} // namespace

BOOL ARVEXAPP::AddDebugKeyTrap(int fromkey, int tokey) {
    // Both ends belong to the range, so equal values trap a single key.
    if (gKeyTraps.NumRanges >= ARVEXAPP_KEYTRAPS || fromkey > tokey) {
        LogitPrint("ARVEXAPP::AddDebugKeyTrap %d..%d refused\n", fromkey, tokey);
        return FALSE;
    }
    gKeyTraps.Ranges[gKeyTraps.NumRanges][0] = fromkey;
    gKeyTraps.Ranges[gKeyTraps.NumRanges][1] = tokey;
    gKeyTraps.NumRanges++;
    return TRUE;
}

BOOL ARVEXAPP::SetDebugKeySequence(const int *keys, int count) {
    // The old sequence goes first, so a refused call leaves none set. A count of 0 is the way to
    // clear it and returns TRUE; a negative count, or keys missing for a positive one, returns
    // FALSE.
    gKeyTraps.SequenceLength = 0;
    gKeyTraps.SequenceMatched = 0;
    if (count <= 0 || !keys)
        return count == 0;
    if (count > ARVEXAPP_KEYTRAPS) {
        LogitPrint("ARVEXAPP::SetDebugKeySequence %d keys refused\n", count);
        return FALSE;
    }
    memcpy(gKeyTraps.Sequence, keys, sizeof(int) * (size_t)count);
    gKeyTraps.SequenceLength = count;
    return TRUE;
}

void ARVEXAPP::ClearDebugKeyTraps() { memset(&gKeyTraps, 0, sizeof(gKeyTraps)); }

int ARVEXAPP::CheckDebugKeyTraps(int keycode) {
    int met = 0;
    // A hit here does not end the check: the key must still advance the sequence below, or
    // progress would be lost.
    for (int i = 0; i < gKeyTraps.NumRanges; i++)
        if (keycode >= gKeyTraps.Ranges[i][0] && keycode <= gKeyTraps.Ranges[i][1])
            met = 1;
    if (gKeyTraps.SequenceLength > 0) {
        if (keycode == gKeyTraps.Sequence[gKeyTraps.SequenceMatched]) {
            gKeyTraps.SequenceMatched++;
        } else {
            // A wrong key may still begin the sequence anew: A A B against A B.
            int k = gKeyTraps.SequenceMatched;
            // Tries shorter beginnings, longest first. For the sequence A A B with A A met,
            // another A gives k = 1: the key fits position 1 and the A before it fits position 0,
            // so two keys stay met and a following B completes the sequence.
            while (k > 0) {
                k--;
                // The longest run of the keys just met that begins the sequence.
                int ok = gKeyTraps.Sequence[k] == keycode;
                for (int j = 0; ok && j < k; j++)
                    ok = gKeyTraps.Sequence[j] == gKeyTraps.Sequence[gKeyTraps.SequenceMatched - k + j];
                if (ok) {
                    k++;
                    break;
                }
            }
            // 0 when the key fits no beginning, and also when nothing had been met before it.
            gKeyTraps.SequenceMatched = k;
        }
        if (gKeyTraps.SequenceMatched == gKeyTraps.SequenceLength) {
            // Starts over after a full match, so its keys do not count towards the next one: for A
            // A, three presses of A meet it once.
            gKeyTraps.SequenceMatched = 0;
            met = 1;
        }
    }
    if (met)
        LogitPrint("ARVEXAPP debug key trap met, key %d\n", keycode);
    return met;
}
