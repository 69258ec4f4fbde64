// The Windows Firewall's list of authorised applications for the current
// profile: the setup program puts the installed programs on it and takes
// them off again at the uninstall. Through the firewall's COM objects
// (Windows XP and later); on older systems the object is not usable and
// every call answers at once.
//
// The object belongs to the thread that made it (COM is initialised there
// and never uninitialised). Paths and names are code page 1252.
//
// Windows only.
#pragma once

#include <windows.h>

struct INetFwProfile;

class FIREWALL {
public:
    int boolUpAndRunning;       // the current profile was obtained
    INetFwProfile *pProfile;    // held from construction to destruction

    // On XP and later: COM on this thread, then manager -> local policy ->
    // current profile. Usable only when all three were obtained.
    FIREWALL();
    // Releases the profile; COM stays initialised.
    ~FIREWALL();

    // Whether the program is listed and enabled: *enabled 1 or 0, S_OK.
    // Not listed: S_OK with 0. Not usable: S_FALSE, *enabled untouched.
    // A failing COM step gives its HRESULT; no path E_OUTOFMEMORY.
    HRESULT IsAppEnabled(const char *path, int *enabled);
    // TRUE when the program is listed and enabled afterwards (added with
    // the name when it was not enabled).
    BOOL AddApplication(const char *path, const char *name);
    // TRUE when nothing failed; only an enabled entry is removed.
    BOOL RemoveApplication(const char *path);
};
