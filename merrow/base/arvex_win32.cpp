// Application frame, the part bound to Windows: the process entry, start-up
// and exit, the language module, the start banner and the log hot keys. The
// argument list and the switch tests are in arvexargs.cpp, the resource
// module in arvexresource_win32.cpp.
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"
#include "merrow/base/winkeys.h"
#include "merrow/base/winseams.h"
#include "merrow/window/winmisc_win32.h"

namespace {

// Tables of these are played from first entry to last; they carry no end mark, so the count passed
// to PlayTones has to match the table.
struct TONE {
    int hz;
    int ms;
    int pause; // pause before this tone in milliseconds
};

// The pause is taken before its tone, so a first entry with pause 0 sounds at once and no silence
// follows the last tone.
void PlayTones(const TONE *tones, int count) {
    for (int i = 0; i < count; i++) {
        OSYS::Sleep(tones[i].pause);
        OSYS::Beep(tones[i].hz, tones[i].ms);
    }
}

} // namespace

// ---- resource module -----------------------------------------------------------

// Kept in arvexresource_win32.cpp, so that the OS layer's resource strings
// do not draw the frame into libraries without one.
extern HMODULE gResourceModule;

// ---- log hot keys ---------------------------------------------------------------

int ARVEXAPP::HandleLogHotkey(unsigned int message, unsigned long long wparam, long long lparam) {
    unsigned int key;
    if (message == WM_KEYDOWN) {
        key = (unsigned int)wparam;
    } else if (message == WM_NOTIFY && lparam) {
        // A list view reports its key presses to its parent as a notification, so the hot keys
        // also work while a list has the focus. NMHDR is the first member of NMLVKEYDOWN; the code
        // must be checked before the pointer is read as the larger structure.
        const NMHDR *hdr = (const NMHDR *)(LONG_PTR)lparam;
        if ((int)hdr->code != -155) // list view key-down
            return 0;
        key = ((const NMLVKEYDOWN *)hdr)->wVKey;
    } else {
        return 0;
    }
    // The virtual-key codes of F5 to F9 are consecutive, so one range test covers them, and the
    // default case of the switch below can only be F9.
    if (key < VK_F5 || key > VK_F9)
        return 0;
    // The high bit of GetKeyState means the key is down. Alt has to be up, so Ctrl+Shift+Alt
    // combinations are left to the window.
    if (!(GetKeyState(VK_CONTROL) & 0x8000) || !(GetKeyState(VK_SHIFT) & 0x8000) || (GetKeyState(VK_MENU) & 0x8000))
        return 0;

    static const TONE up[] = {{440, 200, 0}, {660, 100, 10}, {880, 100, 10}};
    static const TONE hard[] = {{440, 200, 0}, {660, 100, 10}, {880, 100, 10}, {880, 100, 100}};
    static const TONE console[] = {{440, 200, 0}, {660, 100, 10}, {880, 100, 10}, {880, 100, 100}, {880, 100, 100}};
    static const TONE down[] = {{880, 100, 0}, {660, 100, 10}, {440, 100, 10}};
    static const TONE stop[] = {{880, 100, 0}, {660, 100, 10}, {440, 100, 10}, {440, 100, 10}, {440, 100, 10}};

    switch (key) {
    case VK_F5:
        PlayTones(up, 3);
        LogitOption("/LOGIT");
        break;
    case VK_F6:
        PlayTones(hard, 4);
        LogitOption("/LOGITHARD");
        break;
    case VK_F7:
        PlayTones(console, 5);
        LogitOption("/LOGIT:CONSOLE");
        break;
    case VK_F8:
        PlayTones(down, 3);
        LogitOption("/LOGITCLOSE");
        break;
    default:
        PlayTones(stop, 5);
        ARVEXAPP::CrashStop();
        break;
    }
    return 1;
}

// ---- process entry ------------------------------------------------------------------

namespace {

HMODULE gProgramInstance = NULL;   // NULL: the module of the process file
// Filled by GetKernel32 on first use; Main gives the reference back after Exit.
HMODULE gKernel32 = NULL;
// 1 while gResourceModule holds a module that LoadLanguageDll loaded. Only then may it be freed;
// otherwise it can be the program's own instance, which was not obtained through LoadLibrary.
int gLanguageModuleLoaded = 0;
int gIsService = 0;
// Stays 0 until Main runs; IsMainThread takes 0 as "no main thread known".
DWORD gMainThreadId = 0;
ARVEXMAINFN pfnBoundMain = NULL;

// The current folder; empty when the system cannot tell.
STRING CurrentFolder() {
    STRING folder("");
    // With no buffer the call returns the size needed, terminator included; the second call
    // returns the length without it. "C:\Temp" gives 8, then 7. If the folder has become too long
    // for the buffer in between, n exceeds size and the result stays empty.
    DWORD size = GetCurrentDirectoryA(0, NULL);
    if (size == 0)
        return folder;
    char *buffer = (char *)calloc(size + 1, 1);
    if (!buffer)
        return folder;
    DWORD n = GetCurrentDirectoryA(size + 1, buffer);
    if (n > 0 && n <= size)
        folder = STRING(buffer);
    free(buffer);
    return folder;
}

// Makes folder the current folder; a drive alone ("C:") means its root.
void ChangeFolder(const char *folder) {
    char path[MAX_PATH + 2];
    snprintf(path, sizeof(path), "%s", folder);
    size_t n = strlen(path);
    // Windows takes "C:" as the current folder of that drive, not its root, so "C:" is turned into
    // "C:\". The array has room for the two added characters.
    if (n == 2 && path[1] == ':') {
        path[2] = '\\';
        path[3] = 0;
    }
    SetCurrentDirectoryA(path);
}

// Passing NULL for %s is undefined, so the banner texts go through here.
const char *TextOrNull(const char *text) { return text ? text : "<NULL>"; }

} // namespace

// Runs while static objects are constructed, before WinMain reads the pointer through Bound. With
// more than one binding in a program, the one constructed last wins.
ARVEXAPPMAIN::ARVEXAPPMAIN(ARVEXMAINFN fn) { pfnBoundMain = fn; }

ARVEXMAINFN ARVEXAPPMAIN::Bound() { return pfnBoundMain; }

// The process entry of every windowed program: the program's main function is
// the one bound with ARVEXAPP_MAIN.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return ARVEXAPP::Start(instance, ARVEXAPPMAIN::Bound());
}

int ARVEXAPP::Start(void *instance, ARVEXMAINFN pfnAppMain) {
    // The full command line, program token included, as code page 1252 text.
    STRING line(GetCommandLineW(), -1, 1252);
    line.EnsureBuffer();
    // The copy includes the terminator and is freed only after Main has returned, so argument
    // pointers into it stay valid for the whole run.
    char *buffer = (char *)malloc((size_t)line.StrLen + 1);
    ARVASSERT(buffer);
    if (buffer)
        memcpy(buffer, line.Buffer, (size_t)line.StrLen + 1);

    // The program itself serves as resource module until LoadLanguageDll puts a language module in
    // its place.
    gResourceModule = (HMODULE)instance;
    gProgramInstance = (HMODULE)instance;

    char programpath[ARVEX_PROGRAMPATHSIZE];
    char *argv[ARVEX_ARGSLOTS];
    int argc = SplitCommandLine(buffer, programpath, argv, ARVEX_ARGSLOTS);
    int result = Main(argc, argv, pfnAppMain);
    free(buffer);
    return result;
}

namespace {

// The loop of both forms: onlyactive applies the accelerators only while the
// main window itself is active, else while the active window has its class.
int DispatchLoop(HWND mainwindow, int idaccel, int onlyactive) {
    LogitPrint("ARVEXAPP::MainDispatchLoop\n");
    HACCEL haccel = NULL;
    if (idaccel != 0) {
        // The table comes from the resource module current at this moment, so the language module
        // has to be loaded before the loop starts. A failed load is reported and the loop runs
        // without accelerators.
        haccel = LoadAcceleratorsA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA(idaccel));
        ARVASSERTINFO(haccel, "idaccel=%d", idaccel);
    }
    // An empty class name, from a missing window or a failed call, matches no window, so the class
    // form then applies no accelerators.
    WCHAR mainclass[129] = L"";
    if (!mainwindow || !GetClassNameW(mainwindow, mainclass, 129))
        mainclass[0] = 0;
    MSG msg;
    int code = 0;
    for (;;) {
        // The result has three cases despite its type: -1 for an error, 0 for WM_QUIT, anything
        // else for a message. After an error the loop ends with code 0.
        BOOL got = GetMessageW(&msg, NULL, 0, 0);
        if (got == -1) {
            LogitPrint("ARVEXAPP::MainDispatchLoop GetMessage failed, error %lu\n", (unsigned long)GetLastError());
            break;
        }
        if (got == 0) {
            code = (int)msg.wParam;
            break;
        }
        // Traps see the key before accelerators and dialogs can consume it. CheckDebugKeyTraps
        // stands first in the condition so that a key sequence advances even when no debugger is
        // attached.
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            if (ARVEXAPP::CheckDebugKeyTraps((int)msg.wParam) && ARVEXAPP::IsDebuggerPresent())
                DebugBreak();
        }
        if (haccel && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
            HWND active = GetActiveWindow();
            WCHAR name[129];
            BOOL ours;
            if (onlyactive)
                ours = active != NULL && active == mainwindow;
            else
                ours = active != NULL && mainclass[0] && GetClassNameW(active, name, 129) &&
                       lstrcmpW(name, mainclass) == 0;
            // The command goes to the active window, not to mainwindow, so in the class form a
            // second window of the same class gets its own commands. A translated key is finished
            // and must not be dispatched too.
            if (ours && TranslateAcceleratorW(active, haccel, &msg))
                continue;
        }
        // Comes after the accelerators, so a key that is both an accelerator and a dialog key acts
        // as the accelerator.
        if (WINSEAMS::PreTranslateMessage(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (haccel)
        DestroyAcceleratorTable(haccel);
    LogitPrint("ARVEXAPP::MainDispatchLoop done\n");
    return code;
}

} // namespace

int ARVEXAPP::MainDispatchLoop(void *mainwindow, int idaccel) { return DispatchLoop((HWND)mainwindow, idaccel, 0); }

int ARVEXAPP::MainDispatchLoopActive(void *mainwindow, int idaccel) {
    return DispatchLoop((HWND)mainwindow, idaccel, 1);
}

BOOL ARVEXAPP::IsMainThread() { return gMainThreadId != 0 && GetCurrentThreadId() == gMainThreadId; }

int ARVEXAPP::Main(int argc, char **argv, ARVEXMAINFN pfnAppMain) {
    SetupHeap();
    // The crash handler first: the log options among the arguments arm it.
    InstallCrashHandler();
    SetCrashDumpLevel(0);
    InitCommonControls();
    // The library's own boxes (the crash handler's question, the work
    // folder's boxes) are the framework's message boxes.
    WINARVEX::RegisterMessageBox();
    // The runtime takes its time zone from the system.
    _putenv("TZ=");
    GetElapsedMilliseconds(0);
    // Set before the arguments are processed and the program's main function runs, so both already
    // get the right answer from IsMainThread.
    gMainThreadId = GetCurrentThreadId();
    LogitPrint("ARVEXAPP instance= %p gMainThreadId= %08x\n", GetProgramInstance(), (unsigned int)gMainThreadId);
    // Read after the _putenv call above, which may move the environment table.
    char **environment = _environ;

    // The low ten bits of a locale identifier are the primary language, in the same numbering as
    // gLocale: 0x0407 (German, Germany) gives 7, 0x0C0C (French, Canada) gives 12.
    ProcessArguments(argc, argv, (int)(GetThreadLocale() & 0x3FF));

    // The main function's argument array points into the argument list.
    const STRINGARRAY &list = GetArguments();
    int count = list.GetItemCount();
    // The extra zeroed entry is the NULL that ends the array. The entries borrow the buffers of
    // the list's strings, so the list must not change while the main function runs, and only the
    // array itself is freed.
    char **args = (char **)calloc((size_t)count + 1, sizeof(char *));
    ARVASSERT(args);
    // Remains the exit code when the array cannot be allocated or no main function is bound.
    int result = -1;
    if (args) {
        for (int i = 0; i < count; i++) {
            const STRING *item = list.GetItem(i);
            args[i] = item ? item->Buffer : NULL;
        }
        ARVASSERT(pfnAppMain);
        if (pfnAppMain)
            result = pfnAppMain(count, args, environment);
        free(args);
    }

    // Returns here; it does not end the process. The language module is still loaded while the
    // releases in Exit run, and is freed below.
    Exit(result);

    if (gKernel32) {
        FreeLibrary(gKernel32);
        gKernel32 = NULL;
    }
    if (gLanguageModuleLoaded) {
        FreeLibrary(gResourceModule);
        gResourceModule = NULL;
        gLanguageModuleLoaded = 0;
    }
    RunExitReleases(ARVEXAPP_RELEASE_CRASHRESERVE, ARVEXAPP_RELEASE_CRASHRESERVE);
    return result;
}

void ARVEXAPP::ProcessArguments(int argc, char **argv, int defaultlanguage) {
    // Has to be taken before ChangeFolder below, which would otherwise lose the folder the program
    // was started from.
    gWorkDir = CurrentFolder();
    if (gWorkDir.IsEmpty())
        gWorkDir = STRING(".");

    FILENAME self("<self>");
    STRING folder = StripBuildFolder(self.GetDirectory().Path);
    SetProgramFolder(folder.Buffer);
    // From here on relative names resolve in the program folder; when the
    // change fails the start folder stays current.
    ChangeFolder(ProgramFolder());

    FILENAME name = self.GetFileName();
    gIsService = name.Path.Equals("service.exe") ? 1 : 0;
    STRING program(name.Path);
    int dot = program.PosChar('.');
    if (dot >= 0)
        program.Truncate(dot);
    SetProgramName(program.Buffer);

    // Comes last because it reads "commandline.ini" from gWorkDir as well and needs the service
    // flag, both settled above.
    CollectArguments(argc, argv, self.Text(), gIsService, defaultlanguage);
}

int ARVEXAPP::IsServiceProgram() { return gIsService; }

// The fallback covers calls made before Start has stored the instance, or in a program that does
// not go through Start.
void *ARVEXAPP::GetProgramInstance() { return gProgramInstance ? gProgramInstance : GetModuleHandleA(NULL); }

// ---- language module ------------------------------------------------------------------

int ARVEXAPP::LoadLanguageDll(const char *programpath, const char *appname, const char *version,
                              const char *displayname) {
    const char *app = appname ? appname : "";
    STRING name(displayname ? displayname : app);
    name.EnsureBuffer();
    // Only a to z are changed, by the fixed distance of 32 between the cases: "ondel" becomes
    // "Ondel". Other first characters, umlauts included, stay as they are.
    if (name.StrLen > 0 && name.Buffer[0] >= 'a' && name.Buffer[0] <= 'z')
        name.Buffer[0] = (char)(name.Buffer[0] - ('a' - 'A'));
    SetProgramName(name.Buffer);
    SetProgramVersion(version);

    // The language name follows appname without a separator: folder "C:\app", appname "ondel" and
    // gLocale 7 give "C:\app\ondelgerman.dll".
    STRING base = StripBuildFolder(FILENAME(programpath).GetDirectory().Path);
    base.Append("\\");
    base.Append(app);

    // Makes at most two passes: a failed German, French or Hungarian module sets gLocale to 9,
    // which selects English, and a failed English module ends the program.
    for (;;) {
        const char *module = gLocale == 7    ? "german.dll"
                             : gLocale == 12 ? "french.dll"
                             : gLocale == 14 ? "hungarian.dll"
                                             : "english.dll";
        STRING path(base);
        path.Append(module);
        HMODULE h = LoadLibraryA(path.Buffer);
        if (h) {
            LogitPrint("ARVEXAPP::LoadLanguageDll loaded %s\n", path.Buffer);
            // A module loaded before is replaced.
            HMODULE old = gLanguageModuleLoaded ? gResourceModule : NULL;
            gResourceModule = h;
            gLanguageModuleLoaded = 1;
            // The old module is freed only after gResourceModule names the new one, so the global
            // does not point to an unloaded module in between.
            if (old && old != h)
                FreeLibrary(old);
            return 1;
        }
        LogitPrint("ARVEXAPP::LoadLanguageDll cannot load %s, error %lu\n", path.Buffer,
                   (unsigned long)GetLastError());
        if (strcmp(module, "english.dll") != 0) {
            // The change is lasting: after the fallback, code that asks gLocale also sees English,
            // in line with the loaded resources.
            gLocale = 9;
            continue;
        }
        STRING text("DLL not found:\r");
        text.AppendString(path);
        MessageBoxA(NULL, text.Buffer, "Arvex Application", MB_OK | MB_ICONERROR);
        // The process ends here without passing through Exit, so the log has to be closed by hand.
        LogitOption("/LOGITCLOSE");
        OSYS::ExitProcess(99);
        return 0;
    }
}

// ---- banners and exit -------------------------------------------------------------------

void ARVEXAPP::StartBanner(const char *product, const char *version, const char *compiled) {
    // Asked afresh, because ProcessArguments has moved the current folder to the program folder;
    // the start folder is printed from gWorkDir.
    STRING current = CurrentFolder();
    LogitPrint("\n");
    LogitPrint("ARVEXAPP --- %s start-up begins.\n", GetProgramName());
    LogitPrint("ARVEXAPP --- %s version %s (built %s) runs in\n", TextOrNull(product), TextOrNull(version),
               TextOrNull(compiled));
    LogitPrint("current directory %s (exe directory) coming from\n", current.Buffer);
    LogitPrint("working directory %s (gWorkDir).\n", TextOrNull(gWorkDir.Buffer));
    LogitPrint("ARVEXAPP --- operating system %s (OS-ID %d %s)\n", OSYS::GetWindowsVersionName(),
               OSYS::GetWindowsVersion(), "Intel");
    LogitPrint("ARVEXAPP --- %s start-up complete.\n", GetProgramName());
    LogitPrint("\n");
}

// The code is only logged; the process ends later, when WinMain returns it.
void ARVEXAPP::Exit(int code) {
    LogitPrint("\n");
    LogitPrint("ARVEXAPP --- %s ended with exit code %d\n", GetProgramName(), code);
    LogitPrint("ARVEXAPP --- shutting down.\n");
    LogitPrint("ARVEXAPP --- done.\n");
    // Follows the last banner line, which still needs the open log.
    LogitOption("/LOGITCLOSE");
    StringPoolShutdown();
    UNICODE::Release();
    KEYBOARD::Release();
    RunExitReleases(ARVEXAPP_RELEASE_CLIPBOARD, ARVEXAPP_RELEASE_HELPFILE);
}

// ---- start-up services --------------------------------------------------------------------

void *ARVEXAPP::GetKernel32() {
    // SetupHeap, the first step of Main, already comes through here, so the handle is normally set
    // before the program's own main function starts.
    if (!gKernel32)
        gKernel32 = LoadLibraryA("kernel32.dll");
    return gKernel32;
}

// The system function is looked up by name at run time; when it is not found the answer is FALSE.
BOOL ARVEXAPP::IsDebuggerPresent() {
    typedef BOOL(WINAPI * ISDEBUGGERPRESENTFN)();
    HMODULE kernel = (HMODULE)GetKernel32();
    ISDEBUGGERPRESENTFN fn =
        kernel ? (ISDEBUGGERPRESENTFN)(void *)GetProcAddress(kernel, "IsDebuggerPresent") : NULL;
    return fn ? (fn() ? TRUE : FALSE) : FALSE;
}

void ARVEXAPP::SetupHeap() {
    typedef BOOL(WINAPI * HEAPSETINFORMATIONFN)(HANDLE, int, PVOID, SIZE_T);
    HMODULE kernel = (HMODULE)GetKernel32();
    HEAPSETINFORMATIONFN fn =
        kernel ? (HEAPSETINFORMATIONFN)(void *)GetProcAddress(kernel, "HeapSetInformation") : NULL;
    int lowfragmentation = 0;
    // A heap created under a debugger normally has debug options, with which the low-fragmentation
    // heap cannot be turned on, so the attempt is skipped. The small-block fallback below still
    // runs in this case.
    if (IsDebuggerPresent()) {
        LogitLevel(14, "Not using LowFragmentation Heap in debugger\n");
    } else if (fn) {
        ULONG value = 2; // the low-fragmentation heap
        lowfragmentation = fn(GetProcessHeap(), 0, &value, sizeof(value)) ? 1 : 0;
    }
    if (!lowfragmentation) {
        // The runtime's small-block heap, where the runtime still has one.
        typedef int(__cdecl * SETSBHTHRESHOLDFN)(size_t);
        // Only finds a runtime that is already loaded and adds no reference, so there is nothing
        // to free. Without the module or the function the heap stays as it is.
        HMODULE runtime = GetModuleHandleA("msvcrt.dll");
        SETSBHTHRESHOLDFN sbh =
            runtime ? (SETSBHTHRESHOLDFN)(void *)GetProcAddress(runtime, "_set_sbh_threshold") : NULL;
        if (sbh)
            sbh(1016);
    }
}

void ARVEXAPP::InitCommonControls() {
    INITCOMMONCONTROLSEX icc;
    // The size tells the system which layout of the structure it gets; the call fails without it.
    icc.dwSize = sizeof(icc);
    icc.dwICC = 0x7FF;
    InitCommonControlsEx(&icc);
}
