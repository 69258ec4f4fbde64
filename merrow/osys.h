// Operating-system layer: locks and events, the system services that the log
// writer and the assertion need, the registry, loadable modules, resource
// strings and system information. Implemented by osys_win32.cpp on Windows and
// by osys_posix.cpp for the native host build (REGISTRY, DLLINTERFACE and
// NULLDACL are Windows only).
//
// Include the system headers (windows.h) before this header: the system
// defines GetComputerName and GetUserName as macros, removed below.
#pragma once

#include "arvextypes.h"
#include "strings.h"

#ifdef GetComputerName
#undef GetComputerName
#endif
#ifdef GetUserName
#undef GetUserName
#endif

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

// Module argument of OSYS::GetStringFromResource: the frame's resource module.
#define OSYS_RESOURCEMODULE ((void *)(ptrdiff_t)-1)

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
    void Close();

private:
    REGISTRY(const REGISTRY &);
    REGISTRY &operator=(const REGISTRY &);
};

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
    void *Descriptor;                   // security descriptor with a NULL access list
    OSYSSECURITYATTRIBUTES Attributes;  // the descriptor, handles inheritable
    int Success;                        // 1 when all steps succeeded

    NULLDACL();
    ~NULLDACL();
    // The attributes as LPSECURITY_ATTRIBUTES; NULL when they could not be built.
    void *GetAttributes() { return Success ? &Attributes : NULL; }

private:
    NULLDACL(const NULLDACL &);
    NULLDACL &operator=(const NULLDACL &);
};
