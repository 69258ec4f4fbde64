// Operating-system layer: locks and events, the system services that the log
// writer and the assertion need, the registry, loadable modules, resource
// strings and system information; threads, programs and documents; time
// values, clocks, unique ids and the library's process-wide objects.
// Implemented by osys_win32.cpp on Windows and by osys_posix.cpp for the
// native host build (REGISTRY, DLLINTERFACE, NULLDACL and the program starts
// are Windows only); the platform-neutral part of threads and time is in
// osystime.cpp.
//
// Include the system headers (windows.h) before this header: the system
// defines GetComputerName, GetUserName, GetCurrentDirectory,
// SetCurrentDirectory and PlaySound as macros, removed below.
#pragma once

#include <stdarg.h>

#include "merrow/base/arvextypes.h"
#include "merrow/base/strings.h"

class FILENAME;
class STRINGARRAY;

#ifdef GetComputerName
#undef GetComputerName
#endif
#ifdef GetUserName
#undef GetUserName
#endif
#ifdef GetCurrentDirectory
#undef GetCurrentDirectory
#endif
#ifdef SetCurrentDirectory
#undef SetCurrentDirectory
#endif
#ifdef PlaySound
#undef PlaySound
#endif

// ---- locks and events ---------------------------------------------------

// A lock, recursive per thread. A named one is the system's mutex, shared
// between processes. An unnamed one (the only kind the program makes) is a
// lock of its own in user space, on both widths and on every Windows the
// libraries load on: obtaining a free lock or one the
// thread owns already and releasing it make no call into the system; only a
// thread that has to wait for another sleeps in the system. A lock whose
// owner thread ends without releasing it is abandoned: the next thread takes
// it over as obtained, as with the system's mutex.
class MUTEXSEM {
public:
    // The system mutex of a named lock; for an unnamed one the lock itself.
    // Either way NULL only after destruction: callers test it for "exists".
    void *hmux;
    unsigned long GuiThreadId;   // thread whose waits dispatch window messages; 0 = none

    // silent: no trace lines for this lock (the log writer's own lock).
    MUTEXSEM(int initiallyowned = 0, const char *name = NULL, int silent = 0);
    ~MUTEXSEM();
    int Obtain(int milliseconds = -1);
    int WinObtain(int milliseconds = -1);
    void Release();

#ifdef _WIN32
    // Frees, as abandoned, every unnamed lock that the thread of this id
    // owns; for a thread that has ended (OSYS::KillThread). A thread that
    // ends by itself frees its locks on its way out. Returns their number.
    static int AbandonLocksOfThread(unsigned long threadid);
    // The calling thread's end: frees, as abandoned, the unnamed locks it
    // owns and drops what the locks keep for it. Runs by itself for every
    // thread that ends; a library that the system loads at run time calls it
    // from its DLL_THREAD_DETACH as well, for systems that do not run such a
    // library's thread-end callbacks (before Windows Vista). Calling it twice
    // does nothing the second time.
    static void ThreadEnding();

private:
    friend struct MUTEXSEMLIST;
    unsigned long Take(unsigned long self, int milliseconds, int dispatching);
    int Contend(int milliseconds, int dispatching);
    void Unlock();

    int Silent;
    int Named;                    // hmux is the system's mutex
    volatile long LockWord;       // 0 free, 1 owned, 2 owned and maybe waited for
    volatile unsigned long Owner; // thread id of the owner; 0 when free
    long Depth;                   // the owner's count of obtains
    long Abandoned;               // the last owner ended without releasing it
    MUTEXSEM *pPrevLock, *pNextLock; // every unnamed lock of the module
#else
private:
    int Silent;
#endif
    MUTEXSEM(const MUTEXSEM &);
    MUTEXSEM &operator=(const MUTEXSEM &);
};

class EVENTSEM {
public:
    void *hev;                   // manual-reset event handle

    EVENTSEM(int initiallyset = 0);
    ~EVENTSEM();
    void Set();
    void Reset();
    int Wait(int milliseconds = -1);
    int WinWait(int milliseconds = -1);

private:
    EVENTSEM(const EVENTSEM &);
    EVENTSEM &operator=(const EVENTSEM &);
};

class CRITSECT {
public:
    void *pCritSect;

    CRITSECT();
    ~CRITSECT();
    void Enter();
    void Leave();

private:
    CRITSECT(const CRITSECT &);
    CRITSECT &operator=(const CRITSECT &);
};

class RAISETHREADPRIORITY {
public:
    void *thread;
    int origclass;
    int RaiseOk;

    RAISETHREADPRIORITY(int newpriority, int restorepriority = -1);
    ~RAISETHREADPRIORITY();
    int SetPriority(int priority);

private:
    RAISETHREADPRIORITY(const RAISETHREADPRIORITY &);
    RAISETHREADPRIORITY &operator=(const RAISETHREADPRIORITY &);
};

// Thread priority values of the system.
#define OSYS_PRIORITY_NORMAL         0
#define OSYS_PRIORITY_ABOVE_NORMAL   1
#define OSYS_PRIORITY_HIGHEST        2
#define OSYS_PRIORITY_TIME_CRITICAL  15

// ---- system services ----------------------------------------------------

// A date and time of the calendar (local time unless stated otherwise).
// DayOfWeek: 0 Sunday to 6 Saturday.
struct OSYSTIME {
    int Year, Month, Day, Hour, Minute, Second, Milliseconds;
    int DayOfWeek;
};

// A date and time as the system's 16-bit record (the layout of SYSTEMTIME):
// local time unless stated otherwise; DayOfWeek 0 Sunday to 6 Saturday.
struct OSYSDATETIME {
    unsigned short Year, Month, DayOfWeek, Day, Hour, Minute, Second, Milliseconds;
};

// A colour as hue (degrees, 0 to below 360), saturation (0 to 1), brightness
// (0 black, 1 the full colour, 2 white) and alpha (0 to 255).
struct OSYSHSB {
    float Hue, Saturation, Brightness;
    int Alpha;
};

// Output of the log writer: a file, standard error or an allocated console.
typedef void *LOGHANDLE;

// Module argument of OSYS::GetStringFromResource: the frame's resource module.
#define OSYS_RESOURCEMODULE ((void *)(ptrdiff_t)-1)

// OSYS::SetWindowsVersion: no override, the system answers.
#define OSYS_WINDOWSVERSION_SYSTEM (-100)

// ---- threads, programs and clocks: types -----------------------------------

// A thread function; its result becomes the thread's exit code.
typedef unsigned int (*OSYSTHREADFUNCTION)(void *parm);

// Stack that every thread of the system commits at its start (see OSYS::CreateThread).
#define OSYS_THREADSTACKSIZE 0x8000
// Exit code of a thread ended by OSYS::KillThread.
#define OSYS_THREAD_KILLED 127

// The parameter block of OSYS::CreateThreadWithParm: made on the heap by the
// creator, taken over and freed by the thread body (OSYS::TakeThreadParm).
#define OSYS_THREADPARM_MARKER 0xFFEEDDCCu
struct OSYSTHREADPARM {
    unsigned int Marker;   // OSYS_THREADPARM_MARKER
    void *pWindow;         // the WINDOW or other object the thread works for
    void *Parm;            // one pointer-sized value
};

// Flags of OSYS::StartProgram. Of HIDDEN, MINIMIZED and MAXIMIZED the first
// one set (in this order) wins.
#define OSYS_START_WAIT      0x01   // wait until the program has ended
#define OSYS_START_HIDDEN    0x02
#define OSYS_START_MINIMIZED 0x04
#define OSYS_START_MAXIMIZED 0x08
#define OSYS_START_DISPATCH  0x10   // with WAIT: keep dispatching the thread's window messages
// Exit code output of OSYS::StartProgram when no exit code could be read.
#define OSYS_EXITCODE_UNKNOWN (-8)

// Process record of OSYS::StartProgram (the layout of the system's PROCESS_INFORMATION).
struct OSYSPROCESSINFO {
    void *hProcess;
    void *hThread;
    unsigned long ProcessId;
    unsigned long ThreadId;
};

// Command of OSYS::SetAutostart that stands for the program file itself.
#define OSYS_AUTOSTART_SELF ((const char *)1)
// Code of OSYS::GetLastErrorString for the calling thread's last error.
#define OSYS_LASTERROR (-4711L)

// Where the time functions take the time from, and where GetUniqueId keeps
// its counter between calls. OSYS::SetClock replaces them (tests); a member
// left NULL keeps the system's.
struct OSYSCLOCK {
    // The current time: seconds since 1970-01-01 00:00 UTC.
    long long (*Now)();
    // The high-resolution counter and its frequency; 1 when both were read.
    int (*Performance)(long long *counter, long long *frequency);
    // Seconds to add to a UTC time for the local time at that moment,
    // daylight saving included.
    long (*ZoneOffset)(long long utc);
    // The persisted counter of GetUniqueId (0 when none is stored) and its store.
    unsigned long (*LoadIdCounter)();
    void (*StoreIdCounter)(unsigned long counter);
};

class OSYS {
public:
    static unsigned long GetCurrentThreadId();
    static unsigned long GetCurrentProcessId();
    static double GetPerformanceSeconds();        // monotonic, seconds
    static unsigned long GetLastError();
    static void SetLastError(unsigned long code);
    // The system's text for an error code (empty for 0); returns its length.
    static int GetErrorText(unsigned long code, char *buffer, int size);
    static void GetLocalTime(OSYSTIME *t);
    // The current time in the user's time format.
    static void GetTimeString(char *buffer, int size);
    static void Sleep(int milliseconds);
    static int GetThreadPriority();
    static int SetThreadPriority(void *thread, int priority);
    static void *GetCurrentThreadHandle();

    // The program file's full path; its size and modification time.
    static int GetProgramPath(char *buffer, int size);
    static int GetFileSizeTime(const char *path, unsigned long *size, OSYSTIME *modified);

    // Windows version code: 0 Windows 95/98, 1 NT4, 2 Windows 2000, 3 XP,
    // 4 the 2003 family, 5 Vista and later; -1 when the system cannot tell.
    static int GetWindowsVersion();
    // For tests: GetWindowsVersion answers code from now on, so the branches
    // for older systems can be reached; OSYS_WINDOWSVERSION_SYSTEM gives the
    // system's answer again. Returns the code set before.
    static int SetWindowsVersion(int code);
    // The name of this system's version code, or of the given code ("<unknown>" for others).
    static const char *GetWindowsVersionName();
    static const char *GetWindowsVersionName(int code);

    // The string with the id from the module (OSYS_RESOURCEMODULE: the frame's
    // resource module, ARVEXAPP::GetResourceModule), at most 1023 characters,
    // in the system code page; "<STR-ERR>" when the module has no such string.
    static STRING &GetStringFromResource(STRING &out, int id, void *module = OSYS_RESOURCEMODULE);
    // The computer's name, "<N/A>" when it cannot be read.
    static STRING GetComputerName();
    // The logged-on user's name, empty when it cannot be read.
    static STRING GetUserName();
#ifdef _WIN32
    // Keep calls compiling where the system headers come after this header
    // and turn the names into their ANSI forms again.
    static STRING GetComputerNameA() { return GetComputerName(); }
    static STRING GetUserNameA() { return GetUserName(); }
#endif
    // Joins a name to a folder; an absolute name stays unchanged.
    static void JoinPath(const char *folder, const char *name, char *buffer, int size);

    // Log output.
    static LOGHANDLE LogOpenFile(const char *name, int keep, int hard);
    static LOGHANDLE LogOpenStdErr();
    static LOGHANDLE LogOpenConsole();
    static void LogWriteBytes(LOGHANDLE h, const char *bytes, int len);
    static void LogClose(LOGHANDLE h);
    static void DebugOutput(const char *text);

    // Appends text to a file (assert.log); 0 when it cannot be opened.
    static int AppendToFile(const char *name, const char *text);

    // The assertion's question: 1 for Yes.
    static int AssertBox(const char *text, const char *title);
    static void Beep(int hz, int milliseconds);
    static void ExitProcess(int code);
    static const char *GetEnv(const char *name, char *buffer, int size);

    // ---- folders (osysdir.cpp; FILEFINDER and the rules in osysdir.h) ----------

    // Creates every missing folder of the path (UNC aware); 1 when the
    // folder exists at the end.
    static int CreateDirectoryPath(const FILENAME &path);
    // Counts the entries matching the pattern in the folder (with recurse
    // also below its sub-folders, which count as well) and, when list is
    // given, appends their full names: each sub-folder after its contents.
    static int ListFiles(const FILENAME &folder, const char *pattern, STRINGARRAY *list, int recurse);
    // Copies the entries of list (each below from) to the same place below
    // to, last entry first; 1 when every entry was copied.
    static int CopyFileList(const FILENAME &from, const FILENAME &to, const STRINGARRAY &list, int keepexisting);
    // Copies the tree (ListFiles and the root itself) with CopyFileList.
    static int CopyDirectory(const FILENAME &from, const FILENAME &to, const char *pattern, int recurse,
                             int keepexisting);
    // Deletes the matching files of the tree, then its folders, the folder
    // itself last; returns the number of folder entries it tried to remove.
    static int DeleteDirectory(const FILENAME &folder, const char *pattern, int recurse);

    // ---- threads (osys_win32.cpp, osys_posix.cpp) -----------------------------

    // Starts fn(parm) on a new thread through the runtime's thread start,
    // running at once. The thread commits OSYS_THREADSTACKSIZE bytes of stack
    // at its start; the stack grows on demand up to the program's stack
    // reserve (a thread that reports an assertion needs more than 32 KB). The
    // thread runs OSYS::ThreadInit before fn. Returns the thread handle, NULL
    // (logged) when the thread cannot be started; the creator owns the handle
    // until WaitThread sees the thread end, CloseThreadHandle or KillThread.
    static void *CreateThread(OSYSTHREADFUNCTION fn, void *parm);
    // Starts fn on a new parameter block (OSYSTHREADPARM) with window and
    // parm; the thread body takes the block over with TakeThreadParm. When
    // the thread cannot be started the block is freed here and NULL returned.
    static void *CreateThreadWithParm(OSYSTHREADFUNCTION fn, void *window, void *parm);
    // For the thread body: reads the block's window and parameter (either
    // output may be NULL) and frees the block; 1 on success. A block without
    // the marker is reported and left alone (outputs NULL, result 0).
    static int TakeThreadParm(void *block, void **window, void **parm);
    // The first call of every thread body: arms the crash handler for the
    // process (ARVEXAPP::SetCrashDumpLevel(0)).
    static void ThreadInit();
    // 1 when the thread has ended within the time (milliseconds; -1 no limit):
    // its handle is then closed. 0 when it still runs (the handle stays open).
    // With 0 milliseconds a silent test; a NULL handle is reported.
    static int WaitThread(void *hthread, int milliseconds);
    // 1 and the exit code (fn's result) when the thread has ended, else 0;
    // the handle stays open.
    static int GetThreadExitCode(void *hthread, unsigned long *code);
    static void CloseThreadHandle(void *hthread);
    // Ends the thread with exit code OSYS_THREAD_KILLED and closes its handle.
    // Only for a thread that does not end in time: whatever it holds stays
    // held, except its locks (MUTEXSEM), which are abandoned once it has ended.
    static void KillThread(void *hthread);

    // ---- programs, documents and system (Windows: osys_win32.cpp) -------------

#ifdef _WIN32
    // Starts a program (see OSYS_START_*): a leading "*" in the program name
    // starts it minimised, "#" hidden, whatever the flags say. The command
    // line is the program in double quotes (unless it begins with one) and,
    // when arguments are given, a blank and the arguments. workdir NULL: the
    // current folder; title: the console title. With OSYS_START_WAIT it waits
    // for the end and stores the exit code (OSYS_EXITCODE_UNKNOWN when it
    // cannot be read, also without a wait). A process record, when given,
    // receives both handles, which the caller closes. Returns 1 when the
    // program was started; 0 (logged) when it could not be started or its
    // command line or working folder exceeds 1023 characters.
    static int StartProgram(const char *program, const char *arguments, const char *workdir, const char *title,
                            int flags, OSYSPROCESSINFO *process, int *exitcode);
    // The shell's "open" of a program or document, shown normally; errors are
    // logged, no error box is shown. 1 on success.
    static int ShellExecuteRun(void *owner, const char *program, const char *parameters, const char *workdir);
    // The shell's "open" of a file or address in the current folder; 1 on success.
    static int ShellOpen(const char *file, void *owner);
    // Enables the shutdown privilege of the process token; 1 on success.
    static int EnableShutdownPrivilege();
    // Enables the shutdown privilege, then asks Windows to restart (reboot
    // set) or to shut down and power off. Returns after the request.
    static void ShutdownWindows(int reboot);
    // The value name under the current user's
    // Software\Microsoft\Windows\CurrentVersion\Run: command NULL deletes it;
    // OSYS_AUTOSTART_SELF, "<ownfile>", "<self>" or the program's own path
    // (any case) write the program path in double quotes; any other command
    // is written as it stands. 1 on success.
    static int SetAutostart(const char *name, const char *command);
    // Writes and deletes the file "wakeup_harddisk.tmp" in the folder with
    // write-through; 1 when that worked, 0 (silently) when it could not.
    static int WakeupHarddisk(const char *folder);
    // Ends a running screen saver: on NT4 by closing its desktop's windows,
    // on every other version by a Shift key press and release.
    static void WakeupScreensaver();
    // Scroll Lock off (0), on (1) or over (2).
    static void SetScrollLock(int state);
    // Plays a sound file synchronously (flags: the system's PlaySound flags,
    // added to file name, no-wait-when-busy and no-default-sound); the system's result.
    static int PlaySound(const char *file, int flags);
    // The system's default sound, not waiting when a sound is playing.
    static void PlaySystemSound();
    static unsigned long GetSysColor(int index);
    // Waits for a handle while the calling thread's window messages are
    // dispatched (WINSEAMS::WaitForSingleObject, winseams.h); the system's
    // wait result (WAIT_OBJECT_0 ...). milliseconds -1: no limit.
    static unsigned long WinWaitForSingleObject(void *handle, int milliseconds);
    // Dispatches up to n queued window messages of the calling thread
    // (WINSEAMS::ProcessMessages); returns n minus the number dispatched.
    static int WinProcessMessages(int n);
    static int SetCurrentDirectoryA(const char *folder) { return SetCurrentDirectory(folder); }
    static STRING GetCurrentDirectoryA() { return GetCurrentDirectory(); }
    static int PlaySoundA(const char *file, int flags) { return PlaySound(file, flags); }
#endif

    // The program file's full path (the whole path, in the system code page).
    static STRING GetProgramPath();
    // 1 when the folder became the current folder.
    static int SetCurrentDirectory(const char *folder);
    // The current folder; empty when it cannot be read.
    static STRING GetCurrentDirectory();
    // The system's message for the code (OSYS_LASTERROR: the calling
    // thread's last error), at most 255 characters, without trailing line
    // breaks; "<no error>" when the system has no text for it.
    static STRING GetLastErrorString(long code = OSYS_LASTERROR);

    // ---- clocks and times (osystime.cpp; the system's side in osys_*.cpp) ------

    // The high-resolution counter and its frequency (either output may be
    // NULL); 1 when every requested value was read.
    static int QueryPerformance(long long *counter, long long *frequency);
    // Today's date in the user's short date format (ISO form on the host).
    static STRING GetDateString();
    // The current time in the user's time format ("HH:mm:ss" when the
    // locale has none, and on the host).
    static STRING GetTimeString();
    // The local date of the time value (0: now) in the user's short date
    // format, two blanks, and the time as "HH:mm:ss"; a part that cannot be
    // formatted shows "<error>".
    static STRING GetDateTimeString(long long time);

    // ---- date texts, records, resource texts and colours (osysextra.cpp) ----------

    // Today's date in the user's long date format (on the host the weekday and the ISO date).
    static STRING GetDateText();
    // A day word or date, two blanks and the local time as "HH:mm:ss": today
    // "Today" ("Heute" when the thread's language is German), the day before
    // "Yesterday" ("Gestern"), 2 to 6 days ago the weekday's name, longer ago
    // and any later day the first two characters of the weekday's name, a
    // blank and the date in the user's short date format. Days are counted on
    // the local calendar. A time that cannot be formatted reads "<error>".
    static STRING RelativeTimeText(long long time);
    // Reads "%hd-%hd-%hd  %hd:%hd:%hd" (year, month, day, hour, minute,
    // second; local time), adds factor times the span's days, hours, minutes
    // and seconds and writes the result as "%02hd-%02hd-%02hd %02hd:%02hd:%02hd"
    // (one blank). Text that does not read as a date gives the empty text.
    static STRING AddToDateText(const char *text, const OSYSDATETIME &span, int factor);
    // The local record of a time value (0: now); milliseconds from the
    // system's clock; a record of zeros outside the calendar.
    static OSYSDATETIME TimeToRecord(long long time);
    // The time value of a local record; -1 for a year before 1970.
    static long long RecordToTime(const OSYSDATETIME &record);
    // The language-module string id, formatted with the arguments, in the
    // next of 16 rotating buffers of 512 bytes (cut to 511 characters): the
    // text stays valid for the next 15 calls, from any thread.
    static const char *ResourceText(int id, ...);
    // Packed colour (alpha in the top byte, then red, green, blue) of hue
    // (taken modulo 360), saturation and brightness; out-of-range values are
    // reported and held to their ranges.
    static unsigned long HsbToRgb(float hue, float saturation, float brightness, int alpha);
    // The reverse: greys get saturation 0; a colour whose brightest channel
    // is full and whose darkest is not black gets saturation 1 and a
    // brightness above 1.
    static OSYSHSB RgbToHsb(unsigned long colour);

#ifdef _WIN32
    // ---- programs, clipboard and shortcuts (osysextra_win32.cpp) ---------------

    // The shell's "open" of the program, shown normally; waits up to timeout
    // milliseconds (-1: no limit) for its end. 1 when it ended in time, its
    // exit code then stored through exitcode (when given); 0 when it did not
    // start or still runs (it is left running).
    static int ShellExecuteRunSync(void *owner, const char *program, const char *parameters, const char *workdir,
                                   int timeout, int *exitcode);
    // StartProgram with OSYS_START_WAIT and the show flags (OSYS_START_HIDDEN,
    // _MINIMIZED, _MAXIMIZED; 0 normal); the program's exit code, 1 when it
    // could not be started.
    static int StartProgramExitCode(const char *program, const char *parameters, const char *workdir, int showflags);
    // The text (OEM code page) on the clipboard as OEM text; 1 when set.
    // Defined with the clipboard (merrow/window/clipboard_win32.cpp).
    static int SetClipboardOemText(const char *text);
    // A shell link: ".LNK" is appended unless the name ends in it (any case;
    // a trailing "." is dropped first). Working folder: folder, else the
    // target's folder; the icon only with an icon file and an index of 0 or
    // more. 1 when the link was saved.
    static int CreateShortcut(const char *linkfile, const char *target, const char *arguments, const char *folder,
                              const char *description, const char *iconfile, int iconindex);
    // An Internet shortcut (the name must end in ".URL") to the address, its
    // protocol guessed when it has none; 1 when saved.
    static int CreateUrlShortcut(const char *linkfile, const char *address);
#endif

    // Replaces the clock and the id counter's store (members left NULL keep
    // the system's); NULL brings the system's back. Returns the clock set
    // before (NULL when that was the system's). For tests.
    static const OSYSCLOCK *SetClock(const OSYSCLOCK *clock);
    // The system's clock (osys_win32.cpp, osys_posix.cpp).
    static const OSYSCLOCK *SystemClock();
};

// The folder of a special folder type, with environment references expanded
// and a trailing backslash (at most 1023 characters); empty when it cannot be
// read. The types name values under the root's key
// Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders:
//   current user:  0 "Programs", 1 "Startup", 5 "AppData", 6/14/18/19 "Personal"
//                  (documents), 7 "My Pictures", 8 "Desktop", 9 "SendTo";
//   local machine: 2 "ProgramFilesDir" (under ...\CurrentVersion itself),
//                  10 "Common Programs", 11 "Common Startup", 12 "Common
//                  Documents" (NT; "Common AppData" on 95/98), 13 "Common AppData".
// Other types are invalid (assertion "FALSE"); a failed read is the assertion
// "rc==ERROR_SUCCESS".
STRING &GetSystemPath(STRING &out, int type);

// ---- registry ---------------------------------------------------------------

// Open modes of REGISTRY.
#define REGISTRY_READ   256   // open for reading
#define REGISTRY_WRITE  257   // open for writing
#define REGISTRY_CREATE 258   // open or create, full access

// User selectors of the main constructor; any other value is a root key handle.
#define REGISTRY_LOCALMACHINE 0
#define REGISTRY_CURRENTUSER  1

// One registry key. Root and key handles are the system's HKEY values.
// Every operation returns 0 on failure (also when the object has no key).
class REGISTRY {
public:
    void *hKey;          // the open key; NULL when opening failed
    void *hRoot;         // the root key it was opened under
    STRING KeyPath;      // base key and application key joined (MakeKeyPath)

    // Opens or creates basekey + app under HKEY_LOCAL_MACHINE (user 0),
    // HKEY_CURRENT_USER (user 1) or the root key handle given as user.
    REGISTRY(const char *app, const char *basekey = "Software\\Arvex\\", int user = REGISTRY_CURRENTUSER);
    // Opens basekey + app under the root key with the open mode.
    REGISTRY(void *root, const char *basekey, const char *app, int mode);
    ~REGISTRY();

    // Closes the current key first; 1 on success (key path and root stored).
    int Open(void *root, const char *basekey, const char *app, int mode);
    // 1 when the key can be opened for reading (mode 256) or writing (other modes).
    static int KeyExists(void *root, const char *basekey, const char *app, int mode = REGISTRY_READ);
    static STRING MakeKeyPath(const char *basekey, const char *app);

    // A text value (REG_SZ) stored without a terminating zero.
    int Write(const char *name, const char *text);
    // A binary value (REG_BINARY).
    int WriteBinary(const char *name, const void *data, int length);
    // A value of any type into out, with the data's length; REG_SZ values lose
    // their trailing zero bytes (one byte stays). out is unchanged on failure.
    int Read(const char *name, STRING &out);
    int ReadString(const char *name, STRING &out);
    // *size: the buffer's size on input, the data's size on output (0 on
    // failure); data shorter than the buffer gets a zero byte behind it.
    int ReadBinary(const char *name, void *buffer, int *size);
    int DeleteValue(const char *name);
    // A REG_DWORD value.
    int WriteDword(const char *name, unsigned long value);
    // Deletes the subkey (a path below this key); with subkeys set also
    // everything below it, else only a key without subkeys. 1 on success.
    int DeleteKey(const char *key, int withsubkeys);
    // Empties the array and appends every value name of the key; the count.
    int EnumValues(STRINGARRAY &names);
    void Close();

private:
    REGISTRY(const REGISTRY &);
    REGISTRY &operator=(const REGISTRY &);
};

#ifdef _WIN32
// ---- process priority, shared memory, privileges (osysextra_win32.cpp) -------

// Raises the process's priority class for its lifetime.
class RAISEPROCESSPRIORITY {
public:
    void *process;     // the process handle
    int origclass;     // the class restored at the end
    int RaiseOk;       // set when the new class was set

    // restoreclass -1: the current class is restored.
    RAISEPROCESSPRIORITY(int newclass, int restoreclass = -1);
    ~RAISEPROCESSPRIORITY();

private:
    RAISEPROCESSPRIORITY(const RAISEPROCESSPRIORITY &);
    RAISEPROCESSPRIORITY &operator=(const RAISEPROCESSPRIORITY &);
};

// Named memory in the paging file shared by the processes that use the same
// name (at most 6 characters), guarded by the named mutex name + "MX".
class SHAREDMEMORY {
public:
    MUTEXSEM *pMutex;   // the guard
    void *hMem;         // the mapping
    void *pMemory;      // the mapped view of all of it; NULL when none
    int Size;

    SHAREDMEMORY(const char *name, int size);
    ~SHAREDMEMORY();
    // Obtains the guard (milliseconds -1: no limit) and gives the memory; 1
    // then, 0 and *memory NULL on time-out.
    int Lock(void **memory, int milliseconds = -1);
    // Releases the guard; memory must be what Lock gave. Returns 1.
    int Unlock(void *memory);

private:
    SHAREDMEMORY(const SHAREDMEMORY &);
    SHAREDMEMORY &operator=(const SHAREDMEMORY &);
};

// The layout of the system's LUID_AND_ATTRIBUTES.
struct OSYSPRIVILEGEENTRY {
    unsigned long LowPart;
    long HighPart;
    unsigned long Attributes;
};

// Enables a privilege of the process token for its lifetime.
class GETPRIVILEGE {
public:
    STRING Name;                 // the privilege's name ("SeShutdownPrivilege")
    void *hToken;                // the process token; NULL when it could not be opened
    OSYSPRIVILEGEENTRY Entry;    // the privilege
    int GiveBack;                // set when it is to be disabled again at the end
    int Ok;                      // set when it was enabled (or the system has no privileges)

    GETPRIVILEGE(const char *name);
    ~GETPRIVILEGE();

private:
    GETPRIVILEGE(const GETPRIVILEGE &);
    GETPRIVILEGE &operator=(const GETPRIVILEGE &);
};
#endif

// ---- loadable modules ---------------------------------------------------------

class DLLINTERFACE {
public:
    void *hdll;                  // the loaded module (HMODULE); NULL when none
    int Quiet;                   // set: GetFunction writes no log lines
    void *DefaultFunction;       // the function named at load time
    char FunctionName[128];      // its name
    char DllName[128];           // the module's file name as loaded (cut to 127 characters)

    // Loads the module when a name is given (Load).
    DLLINTERFACE(const char *dllname = NULL, const char *functionname = NULL, int quiet = 0);
    ~DLLINTERFACE();
    // 1 when the module is loaded and, when a function name was given, the
    // function was found; a module without the function stays loaded.
    int Load(const char *dllname, const char *functionname = NULL);
    // A named function of the module; NULL gives the default function.
    void *GetFunction(const char *functionname = NULL);
    void Unload();

private:
    DLLINTERFACE(const DLLINTERFACE &);
    DLLINTERFACE &operator=(const DLLINTERFACE &);
};

// ---- security attributes that grant everyone access ---------------------------

// Layout of the system's SECURITY_ATTRIBUTES.
struct OSYSSECURITYATTRIBUTES {
    unsigned int nLength;
    void *lpSecurityDescriptor;
    int bInheritHandle;
};

class NULLDACL {
public:
    void *Descriptor;                   // security descriptor: everyone may write, only
                                        // the system and administrators may do more
    OSYSSECURITYATTRIBUTES Attributes;  // the descriptor, handles not inherited
    int Success;                        // 1 when all steps succeeded

    NULLDACL();
    ~NULLDACL();
    // The attributes as LPSECURITY_ATTRIBUTES; NULL when they could not be built.
    void *GetAttributes() { return Success ? &Attributes : NULL; }

private:
    NULLDACL(const NULLDACL &);
    NULLDACL &operator=(const NULLDACL &);
};

// ---- time, ids, texts and files (osystime.cpp) ---------------------------------

// Milliseconds of the high-resolution counter since the clock start. The
// first call, and every call with restart set, starts the clock (and returns 0).
long long GetElapsedMilliseconds(int restart = 0);
// The current time value: seconds since 1970-01-01 00:00 UTC.
long long GetTime();
// Local time "%02d:%02d:%02d" and local date "%04d-%02d-%02d".
STRING GetIsoTime();
STRING GetIsoDate();
// The local date and time of the time value (0: now) as
// "%04d-%02d-%02d  %02d:%02d:%02d".
STRING FormatIsoDateTime(long long time = 0);
// The local calendar record of the time value (0: now), with the daylight
// saving state of that moment; its milliseconds are those of the current
// system time. A time outside the years 1601 to 30827 gives a record of zeros.
OSYSTIME TimeToSystemTime(long long time = 0);
// The time value of a local calendar record, with the daylight saving state
// of that date (a local time that does not exist, in the hour skipped in
// spring, counts as standard time, so it comes out one hour later; one that
// exists twice in autumn counts as daylight saving time). Fields out of
// range carry over (month 13 is January of the next year). A year before
// 1970 gives -1.
long long SystemTimeToTime(const OSYSTIME &local);
#ifdef _WIN32
struct _SYSTEMTIME;
// The same with the system's record.
void TimeToSystemTime(long long time, struct _SYSTEMTIME *out);
long long SystemTimeToTime(const struct _SYSTEMTIME &local);
#endif
// A process-unique, strictly increasing 32-bit id: the current time value
// while ids are asked for at most once per second, else the time plus a
// counter that persists in the registry value "UniqueId" under Software\Arvex.
unsigned long GetUniqueId();
// While it lives, GetUniqueId on the thread that made it hands out count ids
// reserved at once: the ids that count calls in a row would give when the
// time does not move meanwhile, with one read and one write of the stored
// counter instead of one each per id. Once they are used up (or the block is
// gone) GetUniqueId goes on as usual; ids left unused are skipped. For work
// that needs many ids in a row (completing a loaded list). Blocks do not nest.
class UNIQUEIDBLOCK {
public:
    explicit UNIQUEIDBLOCK(int count);
    ~UNIQUEIDBLOCK();

private:
    UNIQUEIDBLOCK(const UNIQUEIDBLOCK &);
    UNIQUEIDBLOCK &operator=(const UNIQUEIDBLOCK &);
};

// Formats into the buffer; text that does not fit is cut to size - 1
// characters and always terminated. Returns the length of the text in the
// buffer (0 when size is 0).
int SafeSnprintf(char *buffer, size_t size, const char *format, ...) ARVEX_PRINTF(3, 4);
int SafeVsnprintf(char *buffer, size_t size, const char *format, va_list args);
// Each of the four bytes of the colours: a + (b - a) * percent / 100, the
// product truncated toward zero and held to 0..255.
unsigned long BlendColor(unsigned long a, unsigned long b, double percent);
// Appends the file's path to the list when the file exists and the list holds
// no equal path (ASCII case ignored); 1 when it was appended.
int AddExistingFile(STRINGARRAY &list, const FILENAME &file);
// The code set by OSYS::SetWindowsVersion, OSYS_WINDOWSVERSION_SYSTEM when
// none (for the platform files' GetWindowsVersion).
int OsysWindowsVersionOverride();
// The system's side of OSYS::RelativeTimeText (osysextra_win32.cpp,
// osysextra_posix.cpp): the weekday's name and the short date of a local
// record (empty when they cannot be formatted), and whether the thread's
// language is German.
STRING OsysWeekdayName(const OSYSTIME &local);
STRING OsysShortDate(const OSYSTIME &local);
int OsysThreadLanguageGerman();

#ifdef _WIN32
// ---- programs (osys_win32.cpp) -------------------------------------------------

// OSYS::StartProgram without working folder and outputs; wait set: the flags
// OSYS_START_WAIT, else 0.
int RunProgram(const char *program, const char *arguments, const char *title, int wait);
#endif

// ---- process-wide objects (osystime.cpp) -----------------------------------------
//
// Static objects of the library for modules that share one instance in the
// process. They are created before the program's main function runs, in the
// order below, and released in the reverse order after it returned (one
// translation unit holds them all, so the order is fixed). The frame's own
// (program name, version, folders, argument list) live in arvex.cpp and
// arvexargs.cpp; the shell-string table in osysfile.cpp.

class HASH;

// ISDN device: held while a CAPI message is fetched and copied.
extern MUTEXSEM CapiMessageLock;
// Toolbar: the menu texts of the owner-drawn menu items (empty).
extern HASH gToolbarMenuTexts;
// Router transport: the box's address ("<unknown>"), the function answers,
// the received messages with their lock and event (not set), the held
// messages, the registered applications and the locks of the module.
extern STRING sFritzBoxIp;
extern HASH FunctionAnswers;
extern STRINGARRAY ReceivedMessages;
extern MUTEXSEM mutexReceived;
extern EVENTSEM semReceived;
extern HASH HeldMessages;
extern HASH RegisteredApplIds;
extern MUTEXSEM mutexApplIds;
extern MUTEXSEM mutexFunctionCall;
extern MUTEXSEM mutexInstalled;
// HTTP client: credentials per host (empty).
extern HASH HostCredentials;
// TCP device: guards the table of shared listening sockets.
extern MUTEXSEM InSocketsLock;
