// Log writer, log options and assertions.
#pragma once

#include <stdarg.h>
#include "arvextypes.h"

class STRING;

// ---- log writer ---------------------------------------------------------

// Category bits of the level mask.
#define LOGIT_CAT_BASEIO    0x100   // BASEIO and its RINGBUFFER
#define LOGIT_CAT_TRANSPORT 0x200   // ISDN, router, TCP, UDP and mailslot transports

int LogitPrint(const char *format, ...) ARVEX_PRINTF(1, 2);
int LogitLevel(int level, const char *format, ...) ARVEX_PRINTF(2, 3);
void LogitWrite(const char *format, va_list args);
int LogitOption(const char *arg);

// State of the log writer, for the frame, the crash handler and tests.
struct LOGITSTATE {
    char FileName[256];
    int LoggingOn;
    int DebuggerOutput;
    int AnyOutput;
    int Hard;
    int Keep;
    unsigned int LevelMask;
    int NoAssert;
    int Console;
};
const LOGITSTATE *LogitGetState();
// Clears options and mask and closes the log (tests; the frame at exit closes through /LOGITCLOSE).
void LogitReset();

// ---- assertions ---------------------------------------------------------

int AssertFailed(int value, const char *condition, const char *file, int line,
                 const char *info, int quiet);
int AssertFailedInfo(int value, const char *condition, const char *file, int line,
                     int quiet, const char *infoformat, ...) ARVEX_PRINTF(6, 7);

// A failed consistency check: reports and goes on.
#define ARVASSERT(cond) AssertFailed((cond) ? 1 : 0, #cond, __FILE__, __LINE__, NULL, 0)
#define ARVASSERTINFO(cond, ...) \
    AssertFailedInfo((cond) ? 1 : 0, #cond, __FILE__, __LINE__, 0, __VA_ARGS__)
#define ARVASSERTQUIET(cond, ...) \
    AssertFailedInfo((cond) ? 1 : 0, #cond, __FILE__, __LINE__, 1, __VA_ARGS__)

// One assertion report, as handed to a registered hook.
struct ASSERTREPORT {
    const char *Title;       // "Arvex Ondel (6.42c)"
    const char *Condition;
    const char *File;        // without folders
    int Line;
    unsigned long LastError;
    const char *LastErrorText;
    const char *Info;        // "<null>" when none was given
    const char *Text;        // the formatted report text
    int Quiet;
};

// A registered hook takes the place of the question box: it is called for every
// report that would otherwise ask, and its result decides (non-zero: go on,
// zero: stop the program). Unattended runs and tests use it.
typedef int (*ASSERTHOOK)(const ASSERTREPORT *report);
ASSERTHOOK SetAssertHook(ASSERTHOOK hook);

// ---- application frame globals used by the log and the assertion ----------

extern int gLocale;                  // 7 German, 9 English, 12 French, 14 Hungarian
int GetLanguageId();
BOOL IsLanguageGerman();

class ARVEXAPP {
public:
    // Maker, program name and version for assertion titles and banners.
    static const char *GetMakerName();
    static const char *GetProgramName();
    static const char *GetProgramVersion();
    static void SetProgramName(const char *name);
    static void SetProgramVersion(const char *version);

    // Crash handler: the dump level is only ever raised.
    static void SetCrashDumpLevel(int level);
    static int GetCrashDumpLevel();
    // Ends the program in order: runs the crash handler when armed, then ends the process.
    typedef void (*CRASHSTOPFN)();
    static void SetCrashStopFunction(CRASHSTOPFN fn);
    static void CrashStop();

    // The module that dialogs, menus, accelerators and strings are loaded from:
    // the program's own module until the language module replaces it
    // (Windows only; NULL sets the program's own module again).
    static void *GetResourceModule();
    static void SetResourceModule(void *module);

    // Log hot keys of every window (Ctrl+Shift+F5..F9); returns 1 when a key was handled.
    static int HandleLogHotkey(unsigned int message, unsigned long long wparam, long long lparam);
};
