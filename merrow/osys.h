// Operating-system layer: locks and events, and the few system services that
// the log writer and the assertion need. Implemented by osys_win32.cpp on
// Windows and by osys_posix.cpp for the native host build.
#pragma once

#include "arvextypes.h"

// ---- locks and events ---------------------------------------------------

class MUTEXSEM {
public:
    void *hmux;                  // mutex handle; NULL after destruction
    unsigned long GuiThreadId;   // thread whose waits dispatch window messages; 0 = none

    // silent: no trace lines for this lock (the log writer's own lock).
    MUTEXSEM(int initiallyowned = 0, const char *name = NULL, int silent = 0);
    ~MUTEXSEM();
    int Obtain(int milliseconds = -1);
    int WinObtain(int milliseconds = -1);
    void Release();

private:
    int Silent;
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

struct OSYSTIME {
    int Year, Month, Day, Hour, Minute, Second, Milliseconds;
};

// Output of the log writer: a file, standard error or an allocated console.
typedef void *LOGHANDLE;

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

    // Windows version code: 5 for Vista and later, smaller for older systems.
    static int GetWindowsVersionCode();
    // A special folder by its type (18 the user's documents, 8 the desktop); empty when unknown.
    static int GetSystemPath(int type, char *buffer, int size);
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
};
