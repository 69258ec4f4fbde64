// Stand-in agent server: an in-process COM server of the agent server class
// for the tests, written from the platform's published interfaces
// (agtsvr.h). A test registers it for the current user, creates the client,
// and reads back what the server was asked.
//
// Like the real (out-of-process) server it answers each request with a
// request id at once and calls the registered sink back later: the
// notifications are posted to a hidden window on the thread that created
// the server, so they arrive only when that thread dispatches its messages,
// after the request has returned. For each request the sink gets
// RequestStart, then (for show, hide, move and speech) the notification the
// request causes, then RequestComplete.
//
// A test that runs the server in another process (the program under test)
// reads the journal from the file named by the environment variable
// ONDEL_AGENTSTUB_JOURNAL, where each line is also appended, and acts as the
// user on the character through the server's notify window (class
// "OndelAgentStubNotify", a message-only window) with the registered
// messages "OndelAgentStubDrag" (wParam x, lParam y: the character dragged
// there) and "OndelAgentStubClick" (a click on the character).
//
// Exports for the test (besides DllGetClassObject and DllCanUnloadNow):
//   AgentStubReset()               forgets the journal and the options
//   AgentStubRefuseLanguage(id)    characters refuse this language id (0: none)
//   AgentStubJournal(buf, size)    what the server was asked, one line each
//   AgentStubLiveObjects()         server, character and factory objects alive
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <agtsvr.h>
#include <agtsvr_i.c>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>

namespace {

// Set by DllMain on process attach. SERVER's constructor needs it to register the window class and
// create its window, so no server can be made before then.
HMODULE gModule;
// Raised in the constructors and lowered in the destructors of SERVER, CHARACTER and FACTORY, so a
// value above zero after a test's last Release points to a leaked reference. DllCanUnloadNow reads
// it too.
LONG gObjects;
LONG gLocks;
// Guards gJournal and keeps the line in memory and the line in the file together, so both hold the
// same order when several threads call Note. DllMain creates it, so Note must not run before
// process attach.
CRITICAL_SECTION gLock;
std::string gJournal;
// Compared in CHARACTER::SetLanguageID. Zero switches the refusal off, so language id 0 itself
// can't be refused.
long gRefuseLanguage;

const char kWindowClass[] = "OndelAgentStubNotify";
const UINT kNotifyMessage = WM_APP + 0x41;

// Kinds of posted notifications (wParam).
enum NOTIFYKIND {
    // Starts at 1 because Request takes 0 to mean that no notification comes between start and
    // complete.
    NOTIFY_START = 1,
    NOTIFY_COMPLETE,
    NOTIFY_VISIBLE,
    NOTIFY_HIDDEN,
    NOTIFY_MOVE,
    NOTIFY_BALLOON,
};

// The stub knows one character and one sink, each with a fixed id. Load and Register hand these
// out, and Unload, GetCharacterEx and Unregister answer E_INVALIDARG to other values.
const long kCharacterId = 42;
const long kSinkId = 7;

// Formats one journal line, adds it to gJournal and, if the environment variable is set, to the
// file. Text beyond 511 characters is cut, since vsnprintf keeps room in the buffer for the
// terminator.
void Note(const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    EnterCriticalSection(&gLock);
    gJournal += line;
    gJournal += "\n";
    char path[MAX_PATH] = "";
    // Asked anew for each line, so a change of the variable takes effect with the next Note.
    DWORD n = GetEnvironmentVariableA("ONDEL_AGENTSTUB_JOURNAL", path, sizeof(path));
    // Zero means the variable is unset or empty. When the buffer is too small the call returns the
    // size it needs, which is not below sizeof(path), so a path that doesn't fit is ignored rather
    // than used cut short.
    if (n > 0 && n < sizeof(path)) {
        // Opened and closed for each line, so a reader in another process finds the line in the
        // file as soon as Note is done. Append mode keeps what earlier runs wrote.
        FILE *f = fopen(path, "ab");
        if (f) {
            fprintf(f, "%s\n", line);
            fclose(f);
        }
    }
    LeaveCriticalSection(&gLock);
}

// A BSTR as UTF-8 for the journal; a length that disagrees with the text
// (not a real BSTR) is marked.
std::string Text(BSTR b) {
    if (!b)
        return "<null>";
    // wcslen stops at the first NUL, while SysStringLen reads the length stored in front of the
    // text. A plain wide string passed as a BSTR has no such prefix, so the two normally differ. A
    // real BSTR with an embedded NUL is marked as well.
    int units = (int)wcslen(b);
    std::string out;
    if ((int)SysStringLen(b) != units)
        out = "<bad BSTR length>";
    // The first call only measures the UTF-8 size, the second fills the string. For an empty BSTR
    // n is 0 and the result is an empty string, which the journal tells apart from "<null>".
    int n = WideCharToMultiByte(CP_UTF8, 0, b, units, NULL, 0, NULL, NULL);
    std::string utf8(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, b, units, &utf8[0], n, NULL, NULL);
    return out + utf8;
}

class SERVER;

// Declared ahead of the class because the constructor puts its address into the window class,
// while its body needs the complete SERVER.
LRESULT CALLBACK NotifyWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The server object: it hands out request ids, holds the client's sink and owns the hidden window
// through which notifications travel. Character methods call Request, which posts messages;
// NotifyWindowProc later passes them to Deliver, which calls the sink. It must be created on a
// thread that dispatches messages, or the sink hears nothing.
class SERVER : public IAgentEx, public IAgentPropertySheet {
public:
    // Public because CHARACTER::MoveTo writes it and CHARACTER::GetPosition reads it. Kept here
    // and not in CHARACTER, so all character objects of one server see the same position, also
    // after a drag.
    long X = 0, Y = 0;   // the character's position

    // The count starts at 1, the creator's reference, which FACTORY::CreateInstance gives up after
    // its QueryInterface.
    SERVER() : Refs(1), Window(NULL), Sink(NULL), NextRequest(1), Loaded(0) {
        InterlockedIncrement(&gObjects);
        WNDCLASSA wc;
        // The class stays registered until the module is unloaded, so the second and later servers
        // find it and skip the registration.
        if (!GetClassInfoA(gModule, kWindowClass, &wc)) {
            memset(&wc, 0, sizeof(wc));
            wc.lpfnWndProc = NotifyWindowProc;
            wc.hInstance = gModule;
            wc.lpszClassName = kWindowClass;
            RegisterClassA(&wc);
        }
        // A message-only window gets no broadcasts and isn't found among the top-level windows;
        // another process has to search for it under HWND_MESSAGE.
        Window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, gModule, NULL);
        // Links the window to its server for NotifyWindowProc. Messages sent during
        // CreateWindowExA arrive before this, so the window procedure has to cope with a null
        // pointer.
        SetWindowLongPtrA(Window, GWLP_USERDATA, (LONG_PTR)this);
    }
    // The last Release has to come on the thread that created the server, because DestroyWindow
    // works only there. Destroying the window also drops the notifications still queued for it, so
    // none arrives with a dead server pointer.
    virtual ~SERVER() {
        if (Sink)
            Sink->Release();
        if (Window)
            DestroyWindow(Window);
        InterlockedDecrement(&gObjects);
    }

    // A new request id; its notifications are posted at once and delivered
    // when the calling thread dispatches them.
    long Request(NOTIFYKIND extra) {
        // Ids count up from 1 for each server, and all its characters share the counter. If Load
        // is the first request it gets 1, and a Show after it gets 2 and posts START 2, VISIBLE 2,
        // COMPLETE 2 in that order.
        long id = NextRequest++;
        PostMessageA(Window, kNotifyMessage, NOTIFY_START, id);
        if (extra)
            PostMessageA(Window, kNotifyMessage, extra, id);
        PostMessageA(Window, kNotifyMessage, NOTIFY_COMPLETE, id);
        return id;
    }

    // Turns one posted message into one sink call. The sink is looked up now and not when the
    // request was made: a sink registered before the dispatch still gets earlier requests'
    // notifications, and without a sink they are dropped.
    void Deliver(WPARAM kind, long id) {
        if (!Sink)
            return;
        // The sink may unregister while it is called back.
        IAgentNotifySinkEx *sink = Sink;
        sink->AddRef();
        switch (kind) {
        case NOTIFY_START:
            sink->RequestStart(id);
            break;
        case NOTIFY_COMPLETE:
            sink->RequestComplete(id, S_OK);
            break;
        case NOTIFY_VISIBLE:
            sink->VisibleState(kCharacterId, TRUE, 0);
            break;
        case NOTIFY_HIDDEN:
            sink->VisibleState(kCharacterId, FALSE, 0);
            break;
        case NOTIFY_MOVE:
            // The zeros are constants and not the target of the move. A client that wants the
            // position has to ask GetPosition.
            sink->Move(kCharacterId, 0, 0, 0);
            break;
        case NOTIFY_BALLOON:
            sink->BalloonVisibleState(kCharacterId, TRUE);
            break;
        }
        sink->Release();
    }

    // The user's acts on the character, as the real server reports them.
    void UserAct(bool drag, long x, long y) {
        if (!Sink)
            return;
        IAgentNotifySinkEx *sink = Sink;
        // The extra reference covers the whole pair of calls: a sink that unregisters itself in
        // DragStart still gets DragComplete on a live object, although Sink is NULL by then.
        sink->AddRef();
        if (drag) {
            // Stored before the sink is called, so a client that asks for the position inside
            // DragStart already gets the new one. A later click reports the same coordinates.
            X = x;
            Y = y;
            Note("Dragged to %ld,%ld", x, y);
            sink->DragStart(kCharacterId, 0, x, y);
            sink->DragComplete(kCharacterId, 0, x, y);
        } else {
            Note("Clicked");
            sink->Click(kCharacterId, 0, X, Y);
        }
        sink->Release();
    }

    // ---- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) {
        if (!object)
            return E_POINTER;
        // Both base interfaces derive from IUnknown, so the object holds two IUnknown parts.
        // IUnknown always gets the IAgentEx one, as COM compares object identity by that pointer,
        // and the explicit casts pick the right vtable.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IAgent) ||
            IsEqualIID(riid, IID_IAgentEx))
            *object = (IAgentEx *)this;
        else if (IsEqualIID(riid, IID_IAgentPropertySheet))
            *object = (IAgentPropertySheet *)this;
        else {
            *object = NULL;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() { return (ULONG)InterlockedIncrement(&Refs); }
    ULONG STDMETHODCALLTYPE Release() {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        LONG n = InterlockedDecrement(&Refs);
        if (n == 0)
            delete this;
        return (ULONG)n;
    }

    // ---- IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) {
        return E_NOTIMPL;
    }

    // ---- IAgent
    HRESULT STDMETHODCALLTYPE Load(VARIANT key, __LONG32 *charid, __LONG32 *reqid) {
        // Written before the pointers are checked, so a call that fails with E_POINTER is still in
        // the journal. Only the variant's type is noted, for instance "Load vt=8" for a BSTR; the
        // key's content is neither read nor checked.
        Note("Load vt=%d", (int)key.vt);
        if (!charid || !reqid)
            return E_POINTER;
        // A flag and not a count: after two calls of Load a single Unload makes GetCharacterEx
        // fail.
        Loaded = 1;
        *charid = kCharacterId;
        *reqid = Request((NOTIFYKIND)0);
        return S_OK;
    }
    // Stops only new character objects. Those already handed out keep working, since their methods
    // don't look at Loaded.
    HRESULT STDMETHODCALLTYPE Unload(__LONG32 charid) {
        Note("Unload %ld", (long)charid);
        if (charid != kCharacterId || !Loaded)
            return E_INVALIDARG;
        Loaded = 0;
        return S_OK;
    }
    // Takes one sink at a time; a second call gets E_FAIL until Unregister. Calls turned down by
    // the first two checks leave no journal line.
    HRESULT STDMETHODCALLTYPE Register(IUnknown *sink, __LONG32 *sinkid) {
        if (!sink || !sinkid)
            return E_POINTER;
        if (Sink)
            return E_FAIL;
        // The real server asks the sink for its notification interface.
        HRESULT hr = sink->QueryInterface(IID_IAgentNotifySinkEx, (void **)&Sink);
        // Success appears as "Register hr=0", because the # flag adds no prefix to zero; a sink
        // without the interface that answers E_NOINTERFACE gives "Register hr=0x80004002".
        Note("Register hr=%#lx", (unsigned long)hr);
        if (FAILED(hr)) {
            // Whatever a failed QueryInterface left behind is cleared, as the other methods take a
            // non-null Sink for a reference they own.
            Sink = NULL;
            return hr;
        }
        *sinkid = kSinkId;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unregister(__LONG32 sinkid) {
        Note("Unregister %ld", (long)sinkid);
        if (sinkid != kSinkId || !Sink)
            return E_INVALIDARG;
        // Gives back the reference QueryInterface took in Register. Notifications still queued
        // find no sink and are dropped.
        Sink->Release();
        Sink = NULL;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCharacter(__LONG32, IDispatch **) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSuspended(__LONG32 *suspended) {
        if (!suspended)
            return E_POINTER;
        *suspended = 0;
        return S_OK;
    }

    // ---- IAgentEx
    HRESULT STDMETHODCALLTYPE GetCharacterEx(__LONG32 charid, IAgentCharacterEx **character);
    HRESULT STDMETHODCALLTYPE GetVersion(short *major, short *minor) {
        if (!major || !minor)
            return E_POINTER;
        *major = 2;
        *minor = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowDefaultCharacterProperties(short x, short y, __LONG32 usedefault) {
        Note("ShowDefaultCharacterProperties %d,%d default=%ld", x, y, (long)usedefault);
        return S_OK;
    }

    // ---- IAgentPropertySheet
    HRESULT STDMETHODCALLTYPE GetVisible(__LONG32 *) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetVisible(__LONG32 visible) {
        Note("PropertySheet SetVisible %ld", (long)visible);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPosition(__LONG32 *, __LONG32 *) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSize(__LONG32 *, __LONG32 *) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPage(BSTR *) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPage(BSTR) { return E_NOTIMPL; }

private:
    LONG Refs;
    HWND Window;
    // Owned reference, NULL while no sink is registered.
    IAgentNotifySinkEx *Sink;
    long NextRequest;
    int Loaded;
};

// Runs on the server's thread when it dispatches messages. User acts and posted notifications go
// to the server found in the window's user data, everything else to the default procedure.
LRESULT CALLBACK NotifyWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Registered messages have the same number in all processes of the session, which lets a test
    // in another process send them. Their range, 0xC000 to 0xFFFF, can't overlap kNotifyMessage,
    // which lies in the WM_APP range.
    static const UINT drag = RegisterWindowMessageA("OndelAgentStubDrag");
    static const UINT click = RegisterWindowMessageA("OndelAgentStubClick");
    if (msg == drag || msg == click) {
        SERVER *server = (SERVER *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
        if (server) {
            // The client may drop its last reference to the server inside the callback. This hold
            // puts the deletion off until UserAct is done; after Release the server must not be
            // touched.
            server->AddRef();
            // The casts keep the low 32 bits, so negative coordinates survive: a wParam made from
            // -5 comes back as -5.
            server->UserAct(msg == drag, (long)wparam, (long)lparam);
            server->Release();
        }
        return 0;
    }
    if (msg == kNotifyMessage) {
        SERVER *server = (SERVER *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
        if (server) {
            // Same hold as for the user's acts, here around Deliver.
            server->AddRef();
            server->Deliver(wparam, (long)lparam);
            server->Release();
        }
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// Serves as the whole body of a method the stub doesn't support. Such calls leave no journal line
// and don't touch their out parameters.
#define NOTIMPL \
    { return E_NOTIMPL; }

// One client's view of the character. Its methods write the journal and pass requests to the
// server, which numbers them and posts the notifications; the only state of its own besides the
// count is the language.
class CHARACTER : public IAgentCharacterEx {
public:
    explicit CHARACTER(SERVER *server) : Refs(1), Server(server), Language(0x409) {
        // Keeps the server, its window and its sink alive while a character exists, even if the
        // client has released the server first.
        Server->AddRef();
        InterlockedIncrement(&gObjects);
    }
    virtual ~CHARACTER() {
        // May be the server's last reference and then destroys it, so the thread rule of SERVER's
        // destructor holds for releasing characters too.
        Server->Release();
        InterlockedDecrement(&gObjects);
    }

    // ---- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, IID_IAgentCharacter) || IsEqualIID(riid, IID_IAgentCharacterEx)) {
            *object = (IAgentCharacterEx *)this;
            AddRef();
            return S_OK;
        }
        *object = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() { return (ULONG)InterlockedIncrement(&Refs); }
    ULONG STDMETHODCALLTYPE Release() {
        LONG n = InterlockedDecrement(&Refs);
        if (n == 0)
            delete this;
        return (ULONG)n;
    }

    // ---- IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *)
        NOTIMPL;

    // ---- IAgentCharacter: what the client uses
    HRESULT STDMETHODCALLTYPE Play(BSTR animation, __LONG32 *reqid) {
        // The temporary string from Text lives until the end of the whole statement, so its
        // c_str() stays valid during Note.
        Note("Play %s", Text(animation).c_str());
        if (!reqid)
            return E_POINTER;
        *reqid = Server->Request((NOTIFYKIND)0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Show(__LONG32 fast, __LONG32 *reqid) {
        Note("Show fast=%ld", (long)fast);
        if (!reqid)
            return E_POINTER;
        *reqid = Server->Request(NOTIFY_VISIBLE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Hide(__LONG32 fast, __LONG32 *reqid) {
        Note("Hide fast=%ld", (long)fast);
        if (!reqid)
            return E_POINTER;
        *reqid = Server->Request(NOTIFY_HIDDEN);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Speak(BSTR text, BSTR url, __LONG32 *reqid) {
        // A null url is written as "none", while a null text appears as "<null>".
        Note("Speak %s url=%s", Text(text).c_str(), url ? Text(url).c_str() : "none");
        if (!reqid)
            return E_POINTER;
        *reqid = Server->Request(NOTIFY_BALLOON);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveTo(short x, short y, __LONG32 speed, __LONG32 *reqid) {
        Note("MoveTo %d,%d speed=%ld", x, y, (long)speed);
        if (!reqid)
            return E_POINTER;
        // The position changes at once, before the move notification is delivered, so GetPosition
        // gives the target as soon as MoveTo returns.
        Server->X = x;
        Server->Y = y;
        *reqid = Server->Request(NOTIFY_MOVE);
        return S_OK;
    }

    // ---- IAgentCharacter: the rest
    HRESULT STDMETHODCALLTYPE GetVisible(__LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetPosition(__LONG32, __LONG32) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetPosition(__LONG32 *x, __LONG32 *y) {
        if (!x || !y)
            return E_POINTER;
        *x = Server->X;
        *y = Server->Y;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(__LONG32, __LONG32) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetSize(__LONG32 *, __LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetName(BSTR *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetTTSSpeed(__LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetTTSPitch(short *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE Activate(short) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetIdleOn(__LONG32) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetIdleOn(__LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE Prepare(__LONG32, BSTR, __LONG32, __LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE Stop(__LONG32) NOTIMPL;
    HRESULT STDMETHODCALLTYPE StopAll(__LONG32) NOTIMPL;
    HRESULT STDMETHODCALLTYPE Wait(__LONG32, __LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE Interrupt(__LONG32, __LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GestureAt(short, short, __LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetMoveCause(__LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetVisibilityCause(__LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE HasOtherClients(__LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetSoundEffectsOn(__LONG32) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetSoundEffectsOn(__LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetName(BSTR) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetDescription(BSTR) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetExtraData(BSTR *) NOTIMPL;

    // ---- IAgentCharacterEx: what the client uses
    HRESULT STDMETHODCALLTYPE SetLanguageID(__LONG32 langid) {
        // A refused language is journaled with the word "refused" and leaves Language as it was,
        // so GetLanguageID still gives the previous one.
        if (gRefuseLanguage && langid == gRefuseLanguage) {
            Note("SetLanguageID %#lx refused", (unsigned long)langid);
            return E_INVALIDARG;
        }
        Note("SetLanguageID %#lx", (unsigned long)langid);
        Language = langid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLanguageID(__LONG32 *langid) {
        if (!langid)
            return E_POINTER;
        *langid = Language;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Think(BSTR text, __LONG32 *reqid) {
        Note("Think %s", Text(text).c_str());
        if (!reqid)
            return E_POINTER;
        *reqid = Server->Request(NOTIFY_BALLOON);
        return S_OK;
    }

    // ---- IAgentCharacterEx: the rest
    HRESULT STDMETHODCALLTYPE ShowPopupMenu(short, short) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetAutoPopupMenu(__LONG32) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetAutoPopupMenu(__LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetHelpFileName(BSTR *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetHelpFileName(BSTR) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetHelpModeOn(__LONG32) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetHelpModeOn(__LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetHelpContextID(__LONG32) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetHelpContextID(__LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetActive(short *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE Listen(__LONG32) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetTTSModeID(BSTR *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetTTSModeID(BSTR) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetSRModeID(BSTR *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE SetSRModeID(BSTR) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetGUID(BSTR *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetOriginalSize(__LONG32 *, __LONG32 *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetVersion(short *, short *) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetAnimationNames(IUnknown **) NOTIMPL;
    HRESULT STDMETHODCALLTYPE GetSRStatus(__LONG32 *) NOTIMPL;

private:
    LONG Refs;
    SERVER *Server;
    // Kept per object: each GetCharacterEx gives a new CHARACTER that starts at 0x409 again,
    // whatever was set on an earlier one.
    long Language;
};

// Defined here because it creates a CHARACTER, which must be complete by then. The new object
// starts with a count of 1, and that reference passes to the caller, so no AddRef is needed.
HRESULT STDMETHODCALLTYPE SERVER::GetCharacterEx(__LONG32 charid, IAgentCharacterEx **character) {
    Note("GetCharacterEx %ld", (long)charid);
    if (!character)
        return E_POINTER;
    *character = NULL;
    if (charid != kCharacterId || !Loaded)
        return E_INVALIDARG;
    *character = new CHARACTER(this);
    return S_OK;
}

// Class factory returned by DllGetClassObject; each CreateInstance makes a separate server with
// its own window, sink and request ids, while the journal is shared.
class FACTORY : public IClassFactory {
public:
    FACTORY() : Refs(1) { InterlockedIncrement(&gObjects); }
    virtual ~FACTORY() { InterlockedDecrement(&gObjects); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = (IClassFactory *)this;
            AddRef();
            return S_OK;
        }
        *object = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() { return (ULONG)InterlockedIncrement(&Refs); }
    ULONG STDMETHODCALLTYPE Release() {
        LONG n = InterlockedDecrement(&Refs);
        if (n == 0)
            delete this;
        return (ULONG)n;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) {
        if (!object)
            return E_POINTER;
        *object = NULL;
        // Aggregation is refused, as SERVER has no way to delegate its IUnknown to an outer
        // object.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        SERVER *server = new SERVER;
        // QueryInterface adds the caller's reference and the Release below drops the creator's. If
        // the interface isn't supported, that Release brings the count to 0 and deletes the
        // server, so a failure leaks nothing.
        HRESULT hr = ((IAgentEx *)server)->QueryInterface(riid, object);
        ((IAgentEx *)server)->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) {
        if (lock)
            InterlockedIncrement(&gLocks);
        else
            InterlockedDecrement(&gLocks);
        return S_OK;
    }

private:
    LONG Refs;
};

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        gModule = instance;
        InitializeCriticalSection(&gLock);
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved == NULL) {
        // Windows doesn't remove a DLL's window classes on unload, and the class points to a
        // procedure inside this module, so it has to go before the code does.
        UnregisterClassA(kWindowClass, gModule);
        DeleteCriticalSection(&gLock);
    }
    return TRUE;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void **object) {
    if (!object)
        return E_POINTER;
    *object = NULL;
    if (!IsEqualCLSID(clsid, CLSID_AgentServer))
        return CLASS_E_CLASSNOTAVAILABLE;
    // Same reference pattern as in CreateInstance: the caller keeps only what QueryInterface
    // added, and an unsupported interface deletes the factory.
    FACTORY *factory = new FACTORY;
    HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // Allows unloading only when no object is alive and no LockServer(TRUE) is still open.
    return (gObjects == 0 && gLocks == 0) ? S_OK : S_FALSE;
}

// Clears the journal in memory only; a file named by the environment variable keeps its lines.
// Live objects, request ids and loaded characters aren't affected either.
__declspec(dllexport) void AgentStubReset() {
    EnterCriticalSection(&gLock);
    gJournal.clear();
    gRefuseLanguage = 0;
    LeaveCriticalSection(&gLock);
}

__declspec(dllexport) void AgentStubRefuseLanguage(long langid) { gRefuseLanguage = langid; }

// Returns the full journal length without the terminator, even when less was copied, so a call
// with a null buffer tells the size needed, minus one. With the 8-byte journal "Clicked\n" and
// size 5 the buffer gets "Clic" and a NUL, and the result is 8.
__declspec(dllexport) int AgentStubJournal(char *buffer, int size) {
    EnterCriticalSection(&gLock);
    int n = (int)gJournal.size();
    if (buffer && size > 0) {
        int copy = n < size - 1 ? n : size - 1;
        memcpy(buffer, gJournal.data(), (size_t)copy);
        buffer[copy] = 0;
    }
    LeaveCriticalSection(&gLock);
    return n;
}

__declspec(dllexport) long AgentStubLiveObjects() { return gObjects; }

} // extern "C"
