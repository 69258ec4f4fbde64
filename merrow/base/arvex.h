// Log writer, log options, assertions and the application frame (ARVEXAPP).
#pragma once

#include <stdarg.h>
#include "merrow/base/arvextypes.h"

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

class STRINGARRAY;

// The main function that a program hands to the frame: the argument count,
// the argument array (NULL after the last entry) and the environment array;
// its result is the process exit code.
typedef int (*ARVEXMAINFN)(int argc, char **argv, char **envp);

// Release slots of the process-wide objects that modules create on first use
// and the frame releases at exit (ARVEXAPP::SetExitRelease). ARVEXAPP::Exit
// releases UNICODE and KEYBOARD itself, then CLIPBOARD and HELPFILE in this
// order; the crash handler's memory reserve goes after the language module.
#define ARVEXAPP_RELEASE_CLIPBOARD    0
#define ARVEXAPP_RELEASE_HELPFILE     1
#define ARVEXAPP_RELEASE_CRASHRESERVE 2
#define ARVEXAPP_RELEASE_SLOTS        3

// Debug key trap ranges, and keys of the trap sequence, at most.
#define ARVEXAPP_KEYTRAPS 16

class ARVEXAPP {
public:
    // Maker, program name and version for assertion titles and banners.
    static const char *GetMakerName();
    static const char *GetProgramName();
    static const char *GetProgramVersion();
    static void SetProgramName(const char *name);
    static void SetProgramVersion(const char *version);

    // Crash handler: the dump level is only ever raised. While it is not 0,
    // every call (0 included: the frame at start, every thread body through
    // OSYS::ThreadInit) hands the level to the arming function that the frame
    // registered, which allocates the memory reserve once and installs the
    // handler as the process's unhandled-exception filter.
    static void SetCrashDumpLevel(int level);
    static int GetCrashDumpLevel();
    typedef void (*CRASHARMFN)(int level);
    static void SetCrashArmFunction(CRASHARMFN fn);
    // Ends the program in order: runs the crash handler when armed, then ends the process.
    typedef void (*CRASHSTOPFN)();
    static void SetCrashStopFunction(CRASHSTOPFN fn);
    static void CrashStop();

    // ---- crash dump handler (arvexcrash_win32.cpp) ---------------------------------

    // Registers the handler's arming and stop functions; the frame calls it
    // before the arguments are processed, so "/CRASHDUMP" and "/LOGITHARD"
    // arm it from the command line and from "commandline.ini".
    static void InstallCrashHandler();
    // Writes a gzip-compressed minidump of the process to the desktop (else
    // to the program file's folder), asking first when no log output is on,
    // and opens the crash-report page when the desktop was used. exceptionpointers:
    // the fault's EXCEPTION_POINTERS, NULL for an orderly stop (the dump then
    // has no exception record). Returns 1 (the process is to end without the
    // system's box), 0 when the dump writer is missing (the system's handling
    // follows). Takes no lock but the log's; runs on the faulting thread.
    static long WriteDumpToFileHandler(void *exceptionpointers);
    // How the handler opens the crash-report page; NULL brings back the
    // default, OSYS::ShellOpen. Returns the function registered before.
    typedef int (*CRASHPAGEFN)(const char *address);
    static CRASHPAGEFN SetCrashReportOpener(CRASHPAGEFN fn);

    // ---- crash-report server (arvexcrash.cpp) --------------------------------------

    // The server of the crash-report page, a setting of the program:
    // ARVEX_CRASHREPORT_SERVER until set. An http or https address (a
    // trailing "/" is dropped); NULL or "" brings the default back. An
    // address that is not one (CrashReportServerIsValid) is logged and
    // refused: the result is then 0 and the setting stays.
    static int SetCrashReportServer(const char *address);
    static const char *GetCrashReportServer();

    // The module that dialogs, menus, accelerators and strings are loaded from:
    // the program's own module until the language module replaces it
    // (Windows only; NULL sets the program's own module again).
    static void *GetResourceModule();
    static void SetResourceModule(void *module);

    // Log hot keys of every window (Ctrl+Shift+F5..F9); returns 1 when a key was handled.
    static int HandleLogHotkey(unsigned int message, unsigned long long wparam, long long lparam);

    // ---- application frame: process start and exit (arvex_win32.cpp) -------------

    // The process entry's work: splits the process command line (program path
    // first), runs Main and returns its result as the exit code.
    static int Start(void *instance, ARVEXMAINFN pfnAppMain);
    // Heap, crash handler, common controls, clock, argument processing, the
    // program's main function and the exit; returns the main function's result.
    static int Main(int argc, char **argv, ARVEXMAINFN pfnAppMain);
    // Start folder, program folder (made the current folder), program name,
    // then CollectArguments.
    static void ProcessArguments(int argc, char **argv, int defaultlanguage);
    // Loads the language module "<program folder>\<appname><language>.dll"
    // by gLocale as the resource module, English as the fallback; sets program
    // name (displayname, or appname, first letter in capitals) and version.
    // Without any module it shows "DLL not found:" and ends the process with
    // exit code 99. Returns 1.
    static int LoadLanguageDll(const char *programpath, const char *appname, const char *version,
                               const char *displayname);
    static void StartBanner(const char *product, const char *version, const char *compiled);
    // Exit banner, log closed, string pool shut down, process-wide objects released.
    static void Exit(int code);
    static void SetupHeap();
    static void InitCommonControls();
    // kernel32, loaded once on first use and released by Main at exit.
    static void *GetKernel32();
    static BOOL IsDebuggerPresent();
    // The program file's own module (the instance handed to Start).
    static void *GetProgramInstance();
    // 1 when the program file is "service.exe" (its commandline.ini lines are
    // only appended, not applied as log options).
    static int IsServiceProgram();

    // ---- application frame: arguments and folders (arvexargs.cpp) ------------------

    // The frame's argument list from the argument array and the lines of the
    // "commandline.ini" files beside programpath and in gWorkDir; then
    // STARTUPDELAY and LANG (gLocale, else defaultlanguage).
    static void CollectArguments(int argc, char **argv, const char *programpath, int isservice,
                                 int defaultlanguage);
    // Replaces the argument list (the frame's test programs).
    static void SetArguments(int count, const char *const *args);
    // The processed argument list; unchanged once the main function runs.
    static const STRINGARRAY &GetArguments();
    // The folder without a trailing build-output folder ("\Debug", "\Debug2",
    // "\Release", "\Release2") when its parent holds main.cpp or approot.cpp.
    static STRING StripBuildFolder(const STRING &folder);
    // The program folder ("." until the frame settles it).
    static const char *ProgramFolder();
    static void SetProgramFolder(const char *folder);
    // The program's arguments that begin with "/LOG" or "-LOG" (any case),
    // joined with blanks.
    static STRING LogSwitches();
    // Splits a call such as name(a, 'b c', "d") into out: the name (letters,
    // digits and "_", a leading "!" allowed) and its arguments, separated by
    // blanks or commas; single quotes, double quotes or quote keep blanks in
    // an argument. The list ends at ")" or, without one, at the end of the
    // text. Returns the number of items (the name included).
    static int ParseCall(const char *text, STRINGARRAY &out, char quote);
    // TRUE on the thread that started the application (the one that ran
    // Main); FALSE on every other thread, and in a program outside the frame.
    static BOOL IsMainThread();

    // ---- the main message loop (arvex_win32.cpp) ------------------------------------

    // Dispatches messages until WM_QUIT and returns its code. Key messages go
    // through the accelerator table idaccel (0: none) of the resource module
    // while the active window is of the main window's class; a table that
    // cannot be loaded is an assertion failure. Key presses also go through
    // the debug key traps. Messages a modeless dialog claims
    // (WINSEAMS::PreTranslateMessage) are not dispatched again.
    static int MainDispatchLoop(void *mainwindow, int idaccel);
    // The same with the accelerators applied only while mainwindow itself is
    // the active window.
    static int MainDispatchLoopActive(void *mainwindow, int idaccel);

    // ---- debug key traps (arvex.cpp) ------------------------------------------------

    // Key codes (virtual-key codes) fromkey..tokey and one sequence of key
    // codes that, when pressed, stop the program in an attached debugger;
    // without a debugger they do nothing. At most ARVEXAPP_KEYTRAPS ranges
    // (further ones are refused, FALSE) and ARVEXAPP_KEYTRAPS keys in the
    // sequence (a longer one is refused and the sequence removed); count 0
    // removes the sequence. Set up at start, before the main loop runs.
    static BOOL AddDebugKeyTrap(int fromkey, int tokey);
    static BOOL SetDebugKeySequence(const int *keys, int count);
    static void ClearDebugKeyTraps();
    // One key press through the traps: 1 when a range holds the key or the
    // key completes the sequence (which then starts again), else 0.
    static int CheckDebugKeyTraps(int keycode);

    // Registers the release of a process-wide object in its slot
    // (ARVEXAPP_RELEASE_*); returns the function registered before.
    typedef void (*RELEASEFN)();
    static RELEASEFN SetExitRelease(int slot, RELEASEFN fn);
    // Runs and clears the releases of the slots first..last, in slot order.
    static void RunExitReleases(int first, int last);
};

// Binds a program's main function to the frame's process entry (WinMain in
// arvex_win32.cpp): one line in the program's main module, for example
//     ARVEXAPP_MAIN(AppMain);
// The binding object also draws the process entry into the program.
class ARVEXAPPMAIN {
public:
    explicit ARVEXAPPMAIN(ARVEXMAINFN fn);
    static ARVEXMAINFN Bound();
};
#define ARVEXAPP_MAIN(fn) static ARVEXAPPMAIN gArvexAppMainBinding(fn)
