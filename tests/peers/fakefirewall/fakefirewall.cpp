// A stand-in for the Windows Firewall's COM objects, registered by the tests
// in place of the system's for the firewall manager and the authorised
// application classes. It answers like Windows does: an unlisted path is
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for Item and Remove, Add of a
// listed path replaces that entry, a new application object is enabled.
//
// The list lives in a text file, one entry a line: "1" or "0" (enabled),
// "|", the path, "|", the name, in UTF-8. The file is read before and
// written after every change, so the test (and other processes) see it:
// ONDEL_FAKEFIREWALL_LIST names it, else "fakefirewall.txt" beside this
// library. ONDEL_FAKEFIREWALL_REFUSE=profile makes get_CurrentProfile fail
// with E_ACCESSDENIED. ONDEL_FAKEFIREWALL_LOADMARK names a file the library
// creates when it is loaded (the tests that prove a file is only located,
// never loaded).
#include <windows.h>
#include <netfw.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace {

// DllGetClassObject compares the two class ids. The interface ids go to the OBJECT constructor,
// which makes QueryInterface answer to them.
const CLSID kMgrClass = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
const IID kMgrIid = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
const CLSID kAppClass = {0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
const IID kAppIid = {0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};
const IID kPolicyIid = {0xD46D2478, 0x9AC9, 0x4008, {0x9D, 0xC7, 0x55, 0x63, 0xCE, 0x55, 0x36, 0xCC}};
const IID kProfileIid = {0x174A0DDA, 0xE9F9, 0x449D, {0x99, 0x3B, 0x21, 0xAB, 0x66, 0x7C, 0xA4, 0x56}};
const IID kAppsIid = {0x644EFD52, 0xCCF9, 0x486C, {0x97, 0xA2, 0x39, 0xF3, 0x52, 0x57, 0x0B, 0x30}};
// Win32 error 2 packed as an HRESULT, 0x80070002, so FAILED() is true for it.
const HRESULT kNotListed = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Set by DllMain on process attach. ListFile needs it, because a NULL module would give the path
// of the host program instead of this library.
HMODULE gModule = NULL;
// Live objects derived from OBJECT. Its constructor and destructor keep the count, and
// DllCanUnloadNow reads it.
LONG gObjects = 0;

// One line of the list file and also the whole state of an APP. Load, Add and APP initialise it by
// position, so the order of the members matters.
struct ENTRY {
    bool Enabled;
    std::wstring Path;
    std::wstring Name;
};

// Worked out again on every Load and Store, so a changed variable takes effect at the next call.
std::string ListFile() {
    char value[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LIST", value, sizeof(value));
    // The call returns 0 for an unset variable and the needed size for one that does not fit, so
    // only a complete value is used; otherwise the default file applies.
    if (n > 0 && n < sizeof(value))
        return value;
    char self[MAX_PATH];
    DWORD m = GetModuleFileNameA(gModule, self, sizeof(self));
    std::string path(self, m);
    // The + 1 keeps the backslash: for "C:\t\fw.dll" it is found at 4, and substr(0, 5) gives
    // "C:\t\".
    return path.substr(0, path.find_last_of('\\') + 1) + "fakefirewall.txt";
}

// An unset variable leaves value empty, which equals no name asked for here. Case is ignored, so
// "Profile" works too.
bool Refused(const char *what) {
    char value[64] = "";
    GetEnvironmentVariableA("ONDEL_FAKEFIREWALL_REFUSE", value, sizeof(value));
    return lstrcmpiA(value, what) == 0;
}

// The first call only counts the characters, the second fills them in. The length is passed
// explicitly, so no terminating null is counted; an empty input gives n = 0 and an empty result.
std::wstring Wide(const std::string &utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), NULL, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &w[0], n);
    return w;
}

std::string Utf8(const std::wstring &w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), NULL, 0, NULL, NULL);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), &s[0], n, NULL, NULL);
    return s;
}

// Nothing is cached: each caller gets a fresh copy of the file's entries. A file that does not
// exist yet is an empty list.
std::vector<ENTRY> Load() {
    std::vector<ENTRY> list;
    HANDLE h = CreateFileA(ListFile().c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return list;
    std::string all;
    char buf[4096];
    DWORD got;
    // At the end of the file ReadFile succeeds with got at 0, so testing its result alone would
    // loop for ever.
    while (ReadFile(h, buf, sizeof(buf), &got, NULL) && got)
        all.append(buf, got);
    CloseHandle(h);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        // The last line may lack its newline; pos then becomes size + 1 and the loop ends.
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(pos, end - pos);
        pos = end + 1;
        // The bytes are read untranslated, so in a file with CRLF line ends the CR would otherwise
        // become part of the name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the first two bars separate. In "1|C:\a.exe|My|App" a is 1 and b is 10, the path is
        // the 8 characters from 2, and the name is "My|App". With no first bar b is npos as well,
        // so one test skips each line with too few bars.
        size_t a = line.find('|'), b = a == std::string::npos ? a : line.find('|', a + 1);
        if (b == std::string::npos)
            continue;
        // Only an exact "1" means enabled. Cutting before decoding works because no byte of a
        // multi-byte UTF-8 character can equal "|".
        list.push_back(ENTRY{line.substr(0, a) == "1", Wide(line.substr(a + 1, b - a - 1)), Wide(line.substr(b + 1))});
    }
    return list;
}

// Rewrites the whole file from the list, so callers must pass every entry that is to remain, not
// just the changed one.
void Store(const std::vector<ENTRY> &list) {
    std::string all;
    for (const ENTRY &e : list)
        all += std::string(e.Enabled ? "1" : "0") + "|" + Utf8(e.Path) + "|" + Utf8(e.Name) + "\n";
    // Share mode 0 keeps others from opening the file while it is being written.
    HANDLE h = CreateFileA(ListFile().c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD put;
    WriteFile(h, all.data(), (DWORD)all.size(), &put, NULL);
    CloseHandle(h);
}

// Returns the index of the first match or -1. Case is ignored but paths are not normalised, so a
// short and a long spelling of one file are two entries. A null path matches nothing, which turns
// into kNotListed in Remove and Item.
int Find(const std::vector<ENTRY> &list, const wchar_t *path) {
    for (size_t i = 0; i < list.size(); i++)
        if (path && lstrcmpiW(list[i].Path.c_str(), path) == 0)
            return (int)i;
    return -1;
}

// IUnknown and IDispatch for every object; T is the one interface it has.
template <class T>
class OBJECT : public T {
public:
    OBJECT(const IID &iid) : Iid(iid) { InterlockedIncrement(&gObjects); }
    // Virtual because Release deletes through this class, and the derived part, such as the
    // strings in an APP, must be destroyed too.
    virtual ~OBJECT() { InterlockedDecrement(&gObjects); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        if (!out)
            return E_POINTER;
        // One pointer serves all three ids, since T derives from IDispatch and that from IUnknown
        // in a single line.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, Iid)) {
            *out = static_cast<T *>(this);
            this->AddRef();
            return S_OK;
        }
        *out = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&Refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because Refs no longer exists after the delete.
        LONG n = InterlockedDecrement(&Refs);
        if (n == 0)
            delete this;
        return (ULONG)n;
    }
    // The IDispatch methods are not implemented, so callers must use the interface's own methods;
    // late-bound calls fail.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                     UINT *) override {
        return E_NOTIMPL;
    }

private:
    IID Iid;
    // Starts at 1 for whoever creates the object. The getters pass that reference on to their
    // caller without an AddRef.
    LONG Refs = 1;
};

// Made blank by the class factory or filled by Item. The setters change only this object; the list
// file changes when it is passed to Add.
class APP : public OBJECT<INetFwAuthorizedApplication> {
public:
    APP() : OBJECT(kAppIid) {}
    ENTRY Data{true, L"", L""};
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override {
        *name = SysAllocString(Data.Name.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override {
        // A null BSTR stands for an empty string, but a std::wstring must not be assigned from a
        // null pointer.
        Data.Name = name ? name : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR *path) override {
        *path = SysAllocString(Data.Path.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR path) override {
        // A refused path leaves the earlier one in place.
        if (!path || !path[0])
            return E_INVALIDARG;
        Data.Path = path;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL *on) override {
        *on = Data.Enabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL on) override {
        // VARIANT_TRUE is -1, so comparing with VARIANT_FALSE also accepts a caller's plain 1.
        Data.Enabled = on != VARIANT_FALSE;
        return S_OK;
    }
};

// Holds no entries itself. Each call goes to the file, so separate instances see each other's
// changes.
class APPS : public OBJECT<INetFwAuthorizedApplications> {
public:
    APPS() : OBJECT(kAppsIid) {}
    HRESULT STDMETHODCALLTYPE get_Count(LONG *count) override {
        *count = (LONG)Load().size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication *app) override {
        if (!app)
            return E_POINTER;
        // Preset so that a getter that fails without touching its argument leaves a usable value:
        // no path is refused below, no name becomes empty.
        BSTR path = NULL, name = NULL;
        VARIANT_BOOL on = VARIANT_TRUE;
        // Read through the interface rather than from Data, so an application object of another
        // implementation works as well.
        app->get_ProcessImageFileName(&path);
        app->get_Name(&name);
        app->get_Enabled(&on);
        HRESULT hr = S_OK;
        if (!path || !path[0]) {
            hr = E_INVALIDARG;
        } else {
            std::vector<ENTRY> list = Load();
            ENTRY e{on != VARIANT_FALSE, path, name ? name : L""};
            int at = Find(list, path);
            // Replacing in place keeps the position and the count: with C:\A.exe listed, adding
            // c:\a.exe leaves one entry, in the new spelling.
            if (at >= 0)
                list[at] = e;
            else
                list.push_back(e);
            Store(list);
        }
        // The getters hand over ownership of their strings. The entry has its own copies by now,
        // and SysFreeString accepts NULL, so both branches can end here.
        SysFreeString(path);
        SysFreeString(name);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Remove(BSTR path) override {
        std::vector<ENTRY> list = Load();
        int at = Find(list, path);
        if (at < 0)
            return kNotListed;
        list.erase(list.begin() + at);
        Store(list);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(BSTR path, INetFwAuthorizedApplication **out) override {
        if (!out)
            return E_POINTER;
        *out = NULL;
        std::vector<ENTRY> list = Load();
        int at = Find(list, path);
        if (at < 0)
            return kNotListed;
        APP *app = new APP();
        // A copy of the entry, so later changes to the file do not show in this object.
        app->Data = list[at];
        *out = app;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown **) override { return E_NOTIMPL; }
};

class PROFILE : public OBJECT<INetFwProfile> {
public:
    PROFILE() : OBJECT(kProfileIid) {}
    HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE *type) override {
        *type = NET_FW_PROFILE_STANDARD;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(INetFwRemoteAdminSettings **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Services(INetFwServices **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AuthorizedApplications(INetFwAuthorizedApplications **apps) override {
        if (!apps)
            return E_POINTER;
        *apps = new APPS();
        return S_OK;
    }
};

class POLICY : public OBJECT<INetFwPolicy> {
public:
    POLICY() : OBJECT(kPolicyIid) {}
    HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile **profile) override {
        if (!profile)
            return E_POINTER;
        *profile = NULL;
        // Asked on every call, after the out pointer is cleared, so a refused caller is left with
        // NULL.
        if (Refused("profile"))
            return E_ACCESSDENIED;
        *profile = new PROFILE();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE, INetFwProfile **) override { return E_NOTIMPL; }
};

// The start of the chain: manager, policy, profile, applications. Each getter makes a new object
// with no link back, so a child can outlive its parent.
class MANAGER : public OBJECT<INetFwMgr> {
public:
    MANAGER() : OBJECT(kMgrIid) {}
    HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy **policy) override {
        if (!policy)
            return E_POINTER;
        *policy = new POLICY();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE *type) override {
        *type = NET_FW_PROFILE_STANDARD;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RestoreDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL, VARIANT *,
                                            VARIANT *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT *, VARIANT *) override {
        return E_NOTIMPL;
    }
};

// Exists only as the two static instances below, so AddRef and Release return fixed numbers and
// nothing is ever deleted. It is not an OBJECT and does not count in gObjects.
class FACTORY : public IClassFactory {
public:
    explicit FACTORY(bool manager) : Manager(manager) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **out) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        IUnknown *made = Manager ? static_cast<IUnknown *>(new MANAGER()) : static_cast<IUnknown *>(new APP());
        HRESULT hr = made->QueryInterface(riid, out);
        // Drops the creator's reference. After a successful QueryInterface the count goes from 2
        // to 1, the caller's; after a failed one it goes from 1 to 0 and the object is deleted.
        made->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    bool Manager;
};

FACTORY gManagerFactory(true), gAppFactory(false);

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void **out) {
    if (IsEqualCLSID(clsid, kMgrClass))
        return gManagerFactory.QueryInterface(riid, out);
    if (IsEqualCLSID(clsid, kAppClass))
        return gAppFactory.QueryInterface(riid, out);
    *out = NULL;
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The static factories are not counted, so S_OK means that no manager, policy, profile, list or
// application object is alive.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return gObjects ? S_FALSE : S_OK; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        gModule = module;
        char mark[MAX_PATH];
        DWORD n = GetEnvironmentVariableA("ONDEL_FAKEFIREWALL_LOADMARK", mark, sizeof(mark));
        // The mark is an empty file whose existence is the signal, so the handle is closed at
        // once.
        if (n > 0 && n < sizeof(mark)) {
            HANDLE h = CreateFileA(mark, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        }
    }
    // Also returned when the mark could not be created, so that never makes the load fail.
    return TRUE;
}
