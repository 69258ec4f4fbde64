// The port monitor libraries load into the spoolers of Windows 9x and of
// every NT from NT 4 on. The compiler's runtime (its threads library) imports
// functions that came later (GetTickCount64 with Vista, the vectored
// exception handlers with XP; 9x has no TryEnterCriticalSection and no
// handle information, and only stubs of most UTF-16 functions). A missing
// import keeps a library from loading at all, so the libraries take these
// functions from here instead: each looks the system's function up by name
// on first use and, where the system has none, does what can be done
// without it. The import slots the runtime calls through are defined here,
// so the libraries import none of these functions.
#include <windows.h>

namespace {

FARPROC Lookup(const char *module, const char *name) {
    HMODULE h = GetModuleHandleA(module);
    return h ? GetProcAddress(h, name) : NULL;
}

// A function looked up once; a race only looks it up twice.
template <typename FN> FN Resolve(FN &slot, int &done, const char *module, const char *name) {
    if (!done) {
        slot = (FN)(void *)Lookup(module, name);
        done = 1;
    }
    return slot;
}

typedef ULONGLONG(WINAPI *TICKSFN)();
TICKSFN gTicks;
int gTicksDone;
ULONGLONG WINAPI OldGetTickCount64() {
    TICKSFN fn = Resolve(gTicks, gTicksDone, "kernel32.dll", "GetTickCount64");
    return fn ? fn() : (ULONGLONG)GetTickCount();
}

typedef PVOID(WINAPI *ADDVEHFN)(ULONG, PVECTORED_EXCEPTION_HANDLER);
ADDVEHFN gAddVeh;
int gAddVehDone;
PVOID WINAPI OldAddVectoredExceptionHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
    ADDVEHFN fn = Resolve(gAddVeh, gAddVehDone, "kernel32.dll", "AddVectoredExceptionHandler");
    return fn ? fn(first, handler) : NULL;
}

typedef ULONG(WINAPI *REMOVEVEHFN)(PVOID);
REMOVEVEHFN gRemoveVeh;
int gRemoveVehDone;
ULONG WINAPI OldRemoveVectoredExceptionHandler(PVOID handle) {
    REMOVEVEHFN fn = Resolve(gRemoveVeh, gRemoveVehDone, "kernel32.dll", "RemoveVectoredExceptionHandler");
    return fn && handle ? fn(handle) : 0;
}

typedef BOOL(WINAPI *TRYENTERFN)(LPCRITICAL_SECTION);
TRYENTERFN gTryEnter;
int gTryEnterDone;
BOOL WINAPI OldTryEnterCriticalSection(LPCRITICAL_SECTION section) {
    TRYENTERFN fn = Resolve(gTryEnter, gTryEnterDone, "kernel32.dll", "TryEnterCriticalSection");
    if (fn) {
        BOOL entered = fn(section);
        if (entered || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
            return entered;
    }
    // Without it the attempt waits for the section: callers that try again
    // until they get it get it at once.
    EnterCriticalSection(section);
    return TRUE;
}

typedef BOOL(WINAPI *HANDLEINFOFN)(HANDLE, LPDWORD);
HANDLEINFOFN gHandleInfo;
int gHandleInfoDone;
BOOL WINAPI OldGetHandleInformation(HANDLE handle, LPDWORD flags) {
    HANDLEINFOFN fn = Resolve(gHandleInfo, gHandleInfoDone, "kernel32.dll", "GetHandleInformation");
    if (fn)
        return fn(handle, flags);
    // A handle the process holds is taken as valid, with no flags set.
    if (handle == NULL || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (flags)
        *flags = 0;
    return TRUE;
}

typedef BOOL(WINAPI *GETAFFINITYFN)(HANDLE, PDWORD_PTR, PDWORD_PTR);
GETAFFINITYFN gGetAffinity;
int gGetAffinityDone;
BOOL WINAPI OldGetProcessAffinityMask(HANDLE process, PDWORD_PTR mask, PDWORD_PTR systemmask) {
    GETAFFINITYFN fn = Resolve(gGetAffinity, gGetAffinityDone, "kernel32.dll", "GetProcessAffinityMask");
    if (fn && fn(process, mask, systemmask))
        return TRUE;
    if (fn && GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
        return FALSE;
    // One processor.
    if (mask)
        *mask = 1;
    if (systemmask)
        *systemmask = 1;
    return TRUE;
}

typedef BOOL(WINAPI *SETAFFINITYFN)(HANDLE, DWORD_PTR);
SETAFFINITYFN gSetAffinity;
int gSetAffinityDone;
BOOL WINAPI OldSetProcessAffinityMask(HANDLE process, DWORD_PTR mask) {
    SETAFFINITYFN fn = Resolve(gSetAffinity, gSetAffinityDone, "kernel32.dll", "SetProcessAffinityMask");
    if (fn)
        return fn(process, mask);
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

// A UTF-16 module name as 8-bit text of the system's code page; FALSE when
// it does not fit.
BOOL NarrowName(LPCWSTR name, char *out, int size) {
    return WideCharToMultiByte(CP_ACP, 0, name, -1, out, size, NULL, NULL) > 0;
}

typedef HMODULE(WINAPI *MODULEWFN)(LPCWSTR);
MODULEWFN gModuleW;
int gModuleWDone;
HMODULE WINAPI OldGetModuleHandleW(LPCWSTR name) {
    MODULEWFN fn = Resolve(gModuleW, gModuleWDone, "kernel32.dll", "GetModuleHandleW");
    if (fn) {
        HMODULE h = fn(name);
        if (h || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
            return h;
    }
    if (!name)
        return GetModuleHandleA(NULL);
    char narrow[MAX_PATH];
    return NarrowName(name, narrow, sizeof(narrow)) ? GetModuleHandleA(narrow) : NULL;
}

MODULEWFN gLoadW;
int gLoadWDone;
HMODULE WINAPI OldLoadLibraryW(LPCWSTR name) {
    MODULEWFN fn = Resolve(gLoadW, gLoadWDone, "kernel32.dll", "LoadLibraryW");
    if (fn) {
        HMODULE h = fn(name);
        if (h || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED)
            return h;
    }
    char narrow[MAX_PATH];
    return name && NarrowName(name, narrow, sizeof(narrow)) ? LoadLibraryA(narrow) : NULL;
}

}   // namespace

// The import slots: "__imp_" and the function's name as the linker knows
// it (32-bit: with the stdcall decoration).
#ifdef _WIN64
#define IMPORTSLOT(name, argbytes) __asm__("__imp_" #name)
#else
#define IMPORTSLOT(name, argbytes) __asm__("__imp__" #name "@" #argbytes)
#endif

extern "C" {
void *gSlotGetTickCount64 IMPORTSLOT(GetTickCount64, 0) = (void *)&OldGetTickCount64;
void *gSlotAddVeh IMPORTSLOT(AddVectoredExceptionHandler, 8) = (void *)&OldAddVectoredExceptionHandler;
void *gSlotRemoveVeh IMPORTSLOT(RemoveVectoredExceptionHandler, 4) = (void *)&OldRemoveVectoredExceptionHandler;
void *gSlotTryEnter IMPORTSLOT(TryEnterCriticalSection, 4) = (void *)&OldTryEnterCriticalSection;
void *gSlotHandleInfo IMPORTSLOT(GetHandleInformation, 8) = (void *)&OldGetHandleInformation;
void *gSlotGetAffinity IMPORTSLOT(GetProcessAffinityMask, 12) = (void *)&OldGetProcessAffinityMask;
void *gSlotSetAffinity IMPORTSLOT(SetProcessAffinityMask, 8) = (void *)&OldSetProcessAffinityMask;
void *gSlotModuleW IMPORTSLOT(GetModuleHandleW, 4) = (void *)&OldGetModuleHandleW;
void *gSlotLoadW IMPORTSLOT(LoadLibraryW, 4) = (void *)&OldLoadLibraryW;
}
