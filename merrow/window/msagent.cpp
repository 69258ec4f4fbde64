// The agent character client and notification sink.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <agtsvr.h>
// The platform's CLSID and IIDs of the agent server (declared by agtsvr.h).
#include <agtsvr_i.c>

#include "merrow/base/arvex.h"
#include "merrow/window/msagent.h"
#include "merrow/base/strings.h"
#include "merrow/base/unicode.h"

// Reports a failed check (the report goes on) and gives the check's outcome.
#define ASSERTED(cond) (ARVASSERT(cond), (cond) ? 1 : 0)

namespace {

// 8-bit text of code page 1252 as a new BSTR (the caller frees it).
BSTR NewBstr1252(const char *text) {
    // The length is passed explicitly and SysAllocStringLen copies the characters, so the BSTR
    // outlives the local string.
    WSTRING wide(text ? text : "", 1252);
    return SysAllocStringLen(wide.WStr() ? wide.WStr() : L"", (UINT)wide.Length());
}

} // namespace

// Connects to the agent server in steps: COM, the server object, then this object as its
// notification sink. A failure leaves a valid but idle object with Running at 0, so callers ask
// IsUpAndRunning before they use it. No character is loaded yet.
MSAGENT::MSAGENT()
    : Running(0), NotifyWindow(NULL), NotifyMessage(0), CharacterId(-1), RequestId(-1), SinkId(-1),
      AwaitedRequestId(-1), CompletionEvent(0), countNotifySinkRefs(0), pAgentEx(NULL), pCharacterEx(NULL),
      ComInitialized(0) {
    LogitPrint("MSAGENT::MSAGENT\n");
    HRESULT hr = CoInitialize(NULL);
    // S_FALSE, meaning COM was already initialized on this thread, also counts as success and must
    // be balanced by CoUninitialize. A failure must not be balanced, hence the flag. The
    // constructor goes on either way, since COM may be running in another mode.
    ComInitialized = SUCCEEDED(hr) ? 1 : 0;
    if (!ComInitialized)
        LogitPrint("MSAGENT::MSAGENT CoInitialize hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    hr = CoCreateInstance(CLSID_AgentServer, NULL, CLSCTX_SERVER, IID_IAgentEx, (void **)&pAgentEx);
    if (FAILED(hr) || !pAgentEx) {
        LogitPrint("MSAGENT::MSAGENT no agent server, hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
        pAgentEx = NULL;
        return;
    }
    // The server's hold on the sink.
    AddRef();
    __LONG32 sink = -1;
    // The cast through IAgentNotifySinkEx picks the same IUnknown pointer that QueryInterface
    // gives out, as COM identity demands.
    hr = pAgentEx->Register((IUnknown *)(IAgentNotifySinkEx *)this, &sink);
    if (FAILED(hr)) {
        LogitPrint("MSAGENT::MSAGENT Register hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
        // Takes back the AddRef from above. SinkId stays -1, so the destructor doesn't unregister;
        // it still releases pAgentEx.
        Release();
        return;
    }
    SinkId = sink;
    Running = 1;
    // Nothing is awaited yet, so the event starts out set and a wait on it would not block.
    CompletionEvent.Set();
    LogitPrint("MSAGENT::MSAGENT done\n");
}

// Tears down in reverse: first wake whoever waits on the event, then unload the character while
// the server is still connected, unregister the sink and release the server. CoUninitialize comes
// last, because no interface may be used after it.
MSAGENT::~MSAGENT() {
    LogitPrint("MSAGENT::~MSAGENT\n");
    Running = 0;
    PostCompletion();
    DoUnloadCharacter();
    if (SinkId != -1) {
        if (pAgentEx) {
            HRESULT hr = pAgentEx->Unregister(SinkId);
            LogitPrint("MSAGENT::~MSAGENT Unregister hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
        }
        SinkId = -1;
        // Matches the AddRef the constructor made for the registration, and happens even if
        // Unregister failed.
        Release();
    }
    if (pAgentEx)
        pAgentEx->Release();
    pAgentEx = NULL;
    if (ComInitialized)
        CoUninitialize();
    ComInitialized = 0;
    LogitPrint("MSAGENT::~MSAGENT done\n");
}

// ---- IUnknown ------------------------------------------------------------

HRESULT STDMETHODCALLTYPE MSAGENT::QueryInterface(REFIID riid, void **object) {
    if (!object)
        return E_POINTER;
    // One pointer serves all three ids, as IAgentNotifySinkEx extends IAgentNotifySink. Anything
    // else gets NULL and E_NOINTERFACE.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAgentNotifySink) ||
        IsEqualIID(riid, IID_IAgentNotifySinkEx)) {
        *object = (IAgentNotifySinkEx *)this;
        AddRef();
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MSAGENT::AddRef() {
    LogitPrint("MSAGENT::AddRef countNotifySinkRefs before ++ is %d\n", (int)countNotifySinkRefs);
    return (ULONG)++countNotifySinkRefs;
}

// Only counts: reaching 0 does not delete the object. Its lifetime belongs to whoever created it,
// who must keep it alive while it is registered.
ULONG STDMETHODCALLTYPE MSAGENT::Release() {
    LogitPrint("MSAGENT::Release countNotifySinkRefs before -- is %d\n", (int)countNotifySinkRefs);
    return (ULONG)--countNotifySinkRefs;
}

// ---- IDispatch -------------------------------------------------------------

HRESULT STDMETHODCALLTYPE MSAGENT::GetTypeInfoCount(UINT *count) {
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

// Fetches the description of IAgentNotifySinkEx from the registered type library on each call;
// GetIDsOfNames and Invoke both build on it. Success guarantees a non-NULL pointer, which the
// caller releases.
HRESULT STDMETHODCALLTYPE MSAGENT::GetTypeInfo(UINT index, LCID lcid, ITypeInfo **info) {
    if (!info)
        return E_POINTER;
    *info = NULL;
    if (index != 0)
        return TYPE_E_ELEMENTNOTFOUND;
    // Only the primary language counts: 0x0409 and 0x0809 are both English and pass, while 0x0407
    // is refused.
    const WORD language = PRIMARYLANGID(LANGIDFROMLCID(lcid));
    if (language != LANG_NEUTRAL && language != LANG_ENGLISH)
        return DISP_E_UNKNOWNLCID;
    ITypeLib *library = NULL;
    HRESULT hr = LoadRegTypeLib(LIBID_AgentServerObjects, 1, 0, lcid, &library);
    if (FAILED(hr) || !library) {
        LogitPrint("MSAGENT::GetTypeInfo LoadRegTypeLib hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
        // A success code without a library is turned into E_FAIL, so callers may rely on the
        // result code alone.
        return FAILED(hr) ? hr : E_FAIL;
    }
    ITypeInfo *typeinfo = NULL;
    hr = library->GetTypeInfoOfGuid(IID_IAgentNotifySinkEx, &typeinfo);
    library->Release();
    if (FAILED(hr) || !typeinfo)
        return FAILED(hr) ? hr : E_FAIL;
    // GetTypeInfoOfGuid handed out a reference of its own: it is the caller's.
    *info = typeinfo;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MSAGENT::GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID lcid, DISPID *ids) {
    // COM reserves this parameter, and it has to be IID_NULL.
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo *typeinfo = NULL;
    HRESULT hr = GetTypeInfo(0, lcid, &typeinfo);
    if (FAILED(hr))
        return hr;
    // The ids come from the type library, the same source Invoke uses, so names and calls agree.
    hr = typeinfo->GetIDsOfNames(names, count, ids);
    typeinfo->Release();
    return hr;
}

HRESULT STDMETHODCALLTYPE MSAGENT::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS *params,
                                          VARIANT *result, EXCEPINFO *excepinfo, UINT *argerr) {
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    // Clears the thread's error object, so an older error isn't taken for one of this call.
    SetErrorInfo(0, NULL);
    ITypeInfo *typeinfo = NULL;
    HRESULT hr = GetTypeInfo(0, lcid, &typeinfo);
    if (FAILED(hr))
        return hr;
    // The type information calls through the vtable of the pointer it is given. That pointer must
    // therefore be the very interface it describes, or the wrong method would run. Calls by id end
    // up in the notification methods below.
    hr = typeinfo->Invoke((IAgentNotifySinkEx *)this, id, flags, params, result, excepinfo, argerr);
    typeinfo->Release();
    return hr;
}

// ---- notifications -------------------------------------------------------

HRESULT STDMETHODCALLTYPE MSAGENT::Command(__LONG32, IUnknown *) { return S_OK; }
// Notifications this class has no use for are answered with S_OK and otherwise ignored.
HRESULT STDMETHODCALLTYPE MSAGENT::ActivateInputState(__LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::Restart() { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::Shutdown() { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::VisibleState(__LONG32, __LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::Click(__LONG32, short, __LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::DblClick(__LONG32, short, __LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::DragStart(__LONG32, short, __LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::DragComplete(__LONG32, short, __LONG32, __LONG32) { return S_OK; }

// Tells the owner's window that a request has begun: wParam 0, the request id in lParam. The
// message is posted, so the server's call returns without waiting for the window. With no window
// or no message number set, nothing is sent.
HRESULT STDMETHODCALLTYPE MSAGENT::RequestStart(__LONG32 requestid) {
    if (NotifyWindow && NotifyMessage)
        PostMessageA(NotifyWindow, NotifyMessage, 0, (LPARAM)requestid);
    return S_OK;
}

// The counterpart of RequestStart, with wParam 1. The second argument, the request's status, is
// ignored, so a request that failed or was interrupted is announced like a finished one.
HRESULT STDMETHODCALLTYPE MSAGENT::RequestComplete(__LONG32 requestid, __LONG32) {
    if (NotifyWindow && NotifyMessage)
        PostMessageA(NotifyWindow, NotifyMessage, 1, (LPARAM)requestid);
    // Other requests may complete in between; only the awaited one sets the event.
    if (requestid == AwaitedRequestId)
        CompletionEvent.Set();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MSAGENT::BookMark(__LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::Idle(__LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::Move(__LONG32, __LONG32, __LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::Size(__LONG32, __LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::BalloonVisibleState(__LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::HelpComplete(__LONG32, __LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::ListeningState(__LONG32, __LONG32, __LONG32) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::DefaultCharacterChange(BSTR) { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::AgentPropertyChange() { return S_OK; }
HRESULT STDMETHODCALLTYPE MSAGENT::ActiveClientChange(__LONG32, __LONG32) { return S_OK; }

// ---- the class's own operations --------------------------------------------

int MSAGENT::IsUpAndRunning() {
    LogitPrint("MSAGENT::IsUpAndRunning returns %d\n", Running);
    return Running;
}

// Needs a loaded character, as pCharacterEx is used directly. DoLoadDefaultCharacter calls it
// right after storing that pointer.
int MSAGENT::SetLanguage(long langid) {
    HRESULT hr = pCharacterEx->SetLanguageID((__LONG32)langid);
    LogitPrint("MSAGENT::SetLanguageID %#lx hRes=%p\n", (unsigned long)langid, (void *)(ULONG_PTR)(ULONG)hr);
    return SUCCEEDED(hr) ? 1 : 0;
}

// Loads the character, fetches its interface and then chooses a language. The result is that of
// the language choice: it can be 0 although the character is loaded and pCharacterEx is set.
int MSAGENT::DoLoadDefaultCharacter() {
    LogitPrint("MSAGENT::DoLoadDefaultCharacter\n");
    // A character that is still loaded has to go through DoUnloadCharacter first; otherwise the
    // call is reported and refused.
    if (!ASSERTED(this->pAgentEx) || !ASSERTED(!this->pCharacterEx))
        return 0;
    VARIANT key;
    VariantInit(&key); // VT_EMPTY: the default character
    __LONG32 charid = -1, reqid = -1;
    HRESULT hr = pAgentEx->Load(key, &charid, &reqid);
    LogitPrint("MSAGENT::DoLoadDefaultCharacter Load hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    if (FAILED(hr))
        return 0;
    // Stored before the interface is fetched, so DoUnloadCharacter can still unload the character
    // if the next step fails.
    CharacterId = charid;
    RequestId = reqid;
    IAgentCharacterEx *character = NULL;
    hr = pAgentEx->GetCharacterEx(CharacterId, &character);
    LogitPrint("MSAGENT::DoLoadDefaultCharacter GetCharacterEx hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    if (FAILED(hr) || !character)
        return 0;
    pCharacterEx = character;
    int ok = 0;
    if (GetLanguageId() == 7)
        ok = SetLanguage(0x407);
    // 0x409 is the fallback, both when 0x407 was not tried and when the character refused it.
    if (!ok)
        ok = SetLanguage(0x409);
    LogitPrint("MSAGENT::DoLoadDefaultCharacter done\n");
    return ok;
}

// Releases the interface before asking the server to unload the character. May be called
// repeatedly: the ids set to 0 at the end keep a second call, such as the destructor's, from
// unloading again.
void MSAGENT::DoUnloadCharacter() {
    LogitPrint("MSAGENT::DoUnloadCharacter\n");
    if (pCharacterEx)
        pCharacterEx->Release();
    pCharacterEx = NULL;
    // Ids of a loaded character are neither -1 (none yet) nor 0 (unloaded).
    if (pAgentEx && CharacterId != -1 && CharacterId != 0) {
        HRESULT hr = pAgentEx->Unload(CharacterId);
        LogitPrint("MSAGENT::DoUnloadCharacter Unload hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    }
    CharacterId = 0;
    RequestId = 0;
    LogitPrint("MSAGENT::DoUnloadCharacter done\n");
}

int MSAGENT::DoMove(int x, int y, long *requestid) {
    // A missing server is reported as an error, while a missing character just gives 0. The other
    // request methods check the same way.
    if (!ASSERTED(this->pAgentEx) || !pCharacterEx)
        return 0;
    __LONG32 id = -1;
    // The coordinates are cut to 16 bits, so they must lie between -32768 and 32767; 70000 would
    // arrive as 4464. The call only queues the movement, and its end is announced through
    // RequestComplete with this id.
    HRESULT hr = pCharacterEx->MoveTo((short)x, (short)y, MSAGENT_MOVESPEED, &id);
    LogitPrint("MSAGENT::DoMove hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    if (FAILED(hr))
        return 0;
    // RequestId keeps just the latest request. The caller's variable is written on success only.
    RequestId = id;
    if (requestid)
        *requestid = id;
    return 1;
}

int MSAGENT::DoShow(int animate, long *requestid) {
    if (!ASSERTED(this->pAgentEx) || !pCharacterEx)
        return 0;
    __LONG32 id = -1;
    // The server's parameter asks for a fast display without animation, so the flag is inverted.
    HRESULT hr = pCharacterEx->Show(animate ? FALSE : TRUE, &id);
    LogitPrint("MSAGENT::DoShow hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    if (FAILED(hr))
        return 0;
    RequestId = id;
    if (requestid)
        *requestid = id;
    return 1;
}

int MSAGENT::DoHide(int animate, long *requestid) {
    if (!ASSERTED(this->pAgentEx) || !pCharacterEx)
        return 0;
    __LONG32 id = -1;
    // Inverted as in DoShow: TRUE would skip the hiding animation.
    HRESULT hr = pCharacterEx->Hide(animate ? FALSE : TRUE, &id);
    LogitPrint("MSAGENT::DoHide hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    if (FAILED(hr))
        return 0;
    RequestId = id;
    if (requestid)
        *requestid = id;
    return 1;
}

int MSAGENT::DoPlay(const char *animation, long *requestid) {
    if (!ASSERTED(this->pAgentEx) || !pCharacterEx)
        return 0;
    BSTR name = NewBstr1252(animation);
    __LONG32 id = -1;
    HRESULT hr = pCharacterEx->Play(name, &id);
    // An input string remains the caller's under COM rules, so it is freed whether or not the call
    // succeeded.
    SysFreeString(name);
    LogitPrint("MSAGENT::DoPlay hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    if (FAILED(hr))
        return 0;
    RequestId = id;
    if (requestid)
        *requestid = id;
    return 1;
}

int MSAGENT::DoSpeak(const char *text, int speak, long *requestid) {
    if (!ASSERTED(this->pAgentEx) || !pCharacterEx)
        return 0;
    BSTR words = NewBstr1252(text);
    __LONG32 id = -1;
    // A nonzero speak says the words aloud, with NULL for no sound file; zero shows them as a
    // thought. Both hand back a request id that is treated alike.
    HRESULT hr = speak ? pCharacterEx->Speak(words, NULL, &id) : pCharacterEx->Think(words, &id);
    SysFreeString(words);
    LogitPrint("MSAGENT::DoSpeak hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    if (FAILED(hr))
        return 0;
    RequestId = id;
    if (requestid)
        *requestid = id;
    return 1;
}

// Wakes a waiter without any request having completed, so the waiter can't conclude from the event
// alone that its request is done.
void MSAGENT::PostCompletion() {
    LogitPrint("MSAGENT::PostCompletion\n");
    CompletionEvent.Set();
}

// Needs only the server, not a loaded character. The same holds for ShowPropertySheet.
int MSAGENT::ShowCharacterProperties() {
    if (!pAgentEx)
        return 0;
    HRESULT hr = pAgentEx->ShowDefaultCharacterProperties(50, 50, TRUE);
    LogitPrint("MSAGENT::ShowCharacterProperties hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    return SUCCEEDED(hr) ? 1 : 0;
}

int MSAGENT::ShowPropertySheet() {
    if (!pAgentEx)
        return 0;
    IAgentPropertySheet *sheet = NULL;
    HRESULT hr = pAgentEx->QueryInterface(IID_IAgentPropertySheet, (void **)&sheet);
    if (SUCCEEDED(hr) && sheet) {
        hr = sheet->SetVisible(TRUE);
        // The interface is needed just for this one call, so it is released at once, whatever
        // SetVisible returned.
        sheet->Release();
    } else if (SUCCEEDED(hr)) {
        // A success code without a pointer must not count as shown, so it is turned into a
        // failure.
        hr = E_NOINTERFACE;
    }
    LogitPrint("MSAGENT::ShowPropertySheet hRes=%p\n", (void *)(ULONG_PTR)(ULONG)hr);
    return SUCCEEDED(hr) ? 1 : 0;
}

// Button callback form of ShowCharacterProperties: userdata is the address of the MSAGENT as an
// integer, and that object must still exist when the callback runs. Zero is ignored, and the
// result is dropped.
void MSAGENT::PushShowCharacterProperties(intptr_t userdata, int, HWND__ *, STRING *) {
    if (userdata)
        ((MSAGENT *)userdata)->ShowCharacterProperties();
}

// The same arrangement for ShowPropertySheet, with the same demand on userdata.
void MSAGENT::PushShowPropertySheet(intptr_t userdata, int, HWND__ *, STRING *) {
    if (userdata)
        ((MSAGENT *)userdata)->ShowPropertySheet();
}
