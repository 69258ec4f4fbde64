// The firewall's authorised applications (firewall_win32.h).
#include <windows.h>
#include <netfw.h>
#include <oleauto.h>

#include "setup/firewall_win32.h"

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"

namespace {

// The class and interface ids, defined here: MinGW's uuid library lacks them.
const CLSID kFwMgrClass = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
const IID kFwMgrInterface = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
const CLSID kFwAppClass = {0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
const IID kFwAppInterface = {0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};

const char *Shown(const char *text) { return text ? text : "<NULL>"; }

// A BSTR of the code page 1252 text; NULL for no text, an empty one or no memory.
BSTR MakeBstr(const char *text) {
    if (!text || !text[0])
        return NULL;
    int n = MultiByteToWideChar(1252, 0, text, -1, NULL, 0);
    if (n <= 1)
        return NULL;
    BSTR wide = SysAllocStringLen(NULL, (UINT)(n - 1));
    if (!wide)
        return NULL;
    MultiByteToWideChar(1252, 0, text, -1, wide, n);
    return wide;
}

} // namespace

FIREWALL::FIREWALL() : boolUpAndRunning(0), pProfile(NULL) {
    LogitPrint("FIREWALL::Constructor()\n");
    if (OSYS::GetWindowsVersion() <= 2) {
        LogitPrint("FIREWALL::Constructor() WinOS < WinXP detected, constructor aborted\n");
        return;
    }
    HRESULT hr = CoInitialize(NULL);
    if (FAILED(hr))
        LogitPrint("FIREWALL::Constructor() CoInitialize failed: 0x%08lx\n", (unsigned long)hr);
    INetFwMgr *manager = NULL;
    INetFwPolicy *policy = NULL;
    hr = CoCreateInstance(kFwMgrClass, NULL, CLSCTX_INPROC_SERVER, kFwMgrInterface, (void **)&manager);
    if (FAILED(hr) || !manager) {
        LogitPrint("FIREWALL::Constructor() CoCreateInstance failed: 0x%08lx\n", (unsigned long)hr);
        manager = NULL;
    } else {
        hr = manager->get_LocalPolicy(&policy);
        if (FAILED(hr) || !policy) {
            LogitPrint("FIREWALL::Constructor() get_LocalPolicy failed: 0x%08lx\n", (unsigned long)hr);
            policy = NULL;
        } else {
            hr = policy->get_CurrentProfile(&pProfile);
            if (FAILED(hr) || !pProfile) {
                LogitPrint("FIREWALL::Constructor() get_CurrentProfile failed: 0x%08lx\n", (unsigned long)hr);
                pProfile = NULL;
            } else {
                boolUpAndRunning = 1;
            }
        }
    }
    if (policy)
        policy->Release();
    if (manager)
        manager->Release();
    LogitPrint("FIREWALL::Constructor() up and running= %d\n", boolUpAndRunning);
}

FIREWALL::~FIREWALL() {
    LogitPrint("FIREWALL::Destructor()\n");
    if (pProfile)
        pProfile->Release();
    pProfile = NULL;
    boolUpAndRunning = 0;
}

HRESULT FIREWALL::IsAppEnabled(const char *path, int *enabled) {
    LogitPrint("FIREWALL::IsAppEnabled(%s)\n", Shown(path));
    ARVASSERT(path);
    ARVASSERT(boolUpAndRunning);
    if (!boolUpAndRunning)
        return S_FALSE;
    *enabled = 0;
    BSTR image = MakeBstr(path);
    if (!image) {
        LogitPrint("FIREWALL::IsAppEnabled() SysAllocString failed: 0x%08lx\n", (unsigned long)E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    INetFwAuthorizedApplications *apps = NULL;
    HRESULT hr = pProfile->get_AuthorizedApplications(&apps);
    if (FAILED(hr) || !apps) {
        LogitPrint("FIREWALL::IsAppEnabled() get_AuthorizedApplications failed: 0x%08lx\n", (unsigned long)hr);
        SysFreeString(image);
        return FAILED(hr) ? hr : E_POINTER;
    }
    INetFwAuthorizedApplication *app = NULL;
    HRESULT found = apps->Item(image, &app);
    if (FAILED(found) || !app) {
        // The firewall answers a path it does not list with an error
        // (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)): the program is not listed.
        LogitPrint("FIREWALL::IsAppEnabled() Item: 0x%08lx\n", (unsigned long)found);
        LogitPrint("FIREWALL::IsAppEnabled() Application is not in exception list\n");
        hr = S_OK;
    } else {
        LogitPrint("FIREWALL::IsAppEnabled() Application is in exception list\n");
        VARIANT_BOOL on = VARIANT_FALSE;
        hr = app->get_Enabled(&on);
        if (FAILED(hr)) {
            LogitPrint("FIREWALL::IsAppEnabled() get_Enabled failed: 0x%08lx\n", (unsigned long)hr);
        } else if (on != VARIANT_FALSE) {
            *enabled = 1;
            LogitPrint("FIREWALL::IsAppEnabled() Application is enabled\n");
        } else {
            LogitPrint("FIREWALL::IsAppEnabled() Application is disabled\n");
        }
        app->Release();
    }
    apps->Release();
    SysFreeString(image);
    return hr;
}

BOOL FIREWALL::AddApplication(const char *path, const char *name) {
    LogitPrint("FIREWALL::AddApplication(%s, %s)\n", Shown(path), Shown(name));
    ARVASSERT(path);
    ARVASSERT(boolUpAndRunning);
    if (!boolUpAndRunning)
        return FALSE;
    int enabled = 0;
    HRESULT hr = IsAppEnabled(path, &enabled);
    if (FAILED(hr)) {
        LogitPrint("FIREWALL::AddApplication() IsAppEnabled failed: 0x%08lx\n", (unsigned long)hr);
        return FALSE;
    }
    if (enabled) {
        LogitPrint("FIREWALL::AddApplication() Application is already added\n");
        return TRUE;
    }
    BSTR image = MakeBstr(path), title = MakeBstr(name);
    INetFwAuthorizedApplication *app = NULL;
    INetFwAuthorizedApplications *apps = NULL;
    if (!image || !title) {
        hr = E_OUTOFMEMORY;
        LogitPrint("FIREWALL::AddApplication() SysAllocString failed: 0x%08lx\n", (unsigned long)hr);
    } else {
        hr = CoCreateInstance(kFwAppClass, NULL, CLSCTX_INPROC_SERVER, kFwAppInterface, (void **)&app);
        if (hr != S_OK || !app) {
            LogitPrint("FIREWALL::AddApplication() CoCreateInstance failed: 0x%08lx\n", (unsigned long)hr);
            app = NULL;
            if (hr == S_OK)
                hr = E_POINTER;
        }
        if (hr == S_OK) {
            hr = app->put_ProcessImageFileName(image);
            if (hr != S_OK)
                LogitPrint("FIREWALL::AddApplication() put_ProcessImageFileName failed: 0x%08lx\n",
                           (unsigned long)hr);
        }
        if (hr == S_OK) {
            hr = app->put_Name(title);
            if (hr != S_OK)
                LogitPrint("FIREWALL::AddApplication() put_Name failed: 0x%08lx\n", (unsigned long)hr);
        }
        if (hr == S_OK) {
            hr = pProfile->get_AuthorizedApplications(&apps);
            if (hr != S_OK || !apps) {
                LogitPrint("FIREWALL::AddApplication() get_AuthorizedApplications failed: 0x%08lx\n",
                           (unsigned long)hr);
                apps = NULL;
                if (hr == S_OK)
                    hr = E_POINTER;
            }
        }
        if (hr == S_OK) {
            hr = apps->Add(app);
            if (hr != S_OK)
                LogitPrint("FIREWALL::AddApplication() Add failed: 0x%08lx\n", (unsigned long)hr);
        }
    }
    if (apps)
        apps->Release();
    if (app)
        app->Release();
    SysFreeString(image);
    SysFreeString(title);
    if (hr != S_OK)
        return FALSE;
    LogitPrint("FIREWALL::AddApplication() Application %s is now added to the firewall\n", path);
    return TRUE;
}

BOOL FIREWALL::RemoveApplication(const char *path) {
    LogitPrint("FIREWALL::RemoveApplication(%s)\n", Shown(path));
    ARVASSERT(path);
    ARVASSERT(boolUpAndRunning);
    if (!boolUpAndRunning)
        return FALSE;
    int enabled = 0;
    HRESULT hr = IsAppEnabled(path, &enabled);
    if (FAILED(hr)) {
        LogitPrint("FIREWALL::RemoveApplication() IsAppEnabled failed: 0x%08lx\n", (unsigned long)hr);
        return FALSE;
    }
    if (!enabled) {
        LogitPrint("FIREWALL::AddApplication() Application not found and therefor not removed\n");
        return TRUE;
    }
    BSTR image = MakeBstr(path);
    if (!image) {
        LogitPrint("FIREWALL::RemoveApplication() SysAllocString failed: 0x%08lx\n", (unsigned long)E_OUTOFMEMORY);
        return FALSE;
    }
    INetFwAuthorizedApplications *apps = NULL;
    hr = pProfile->get_AuthorizedApplications(&apps);
    if (FAILED(hr) || !apps) {
        LogitPrint("FIREWALL::RemoveApplication() get_AuthorizedApplications failed: 0x%08lx\n", (unsigned long)hr);
        SysFreeString(image);
        return FALSE;
    }
    hr = apps->Remove(image);
    apps->Release();
    SysFreeString(image);
    if (FAILED(hr)) {
        LogitPrint("FIREWALL::RemoveApplication() Remove failed: 0x%08lx\n", (unsigned long)hr);
        return FALSE;
    }
    LogitPrint("FIREWALL::AddApplication() Application %s is now removed in the firewall\n", path);
    return TRUE;
}
