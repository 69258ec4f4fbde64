// The agent character client, first without any agent server (the natural
// state under Wine), then against the stand-in server of tests/peers/agentstub,
// an in-process COM server registered for the current user during a test and
// removed again afterwards. The stand-in calls the sink back through messages
// it posts on this thread, so every notification arrives only while the test
// dispatches messages, after the request has returned.
#include <windows.h>
#include <ole2.h>
#include <agtsvr.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "assertrecorder.h"
#include "logcapture.h"

#include "merrow/base/arvex.h"
#include "merrow/window/msagent.h"

using std::string;
using std::vector;

namespace {

const char kClassKey[] = "Software\\Classes\\CLSID\\{D45FD2FC-5C6E-11D1-9EC1-00C04FD7081F}";
const char kMergedKey[] = "CLSID\\{D45FD2FC-5C6E-11D1-9EC1-00C04FD7081F}";
const UINT kNotify = WM_APP + 7;

// The stand-in's path as the build knows it; a Linux path is drive Z: under Wine.
string StubPath() {
    string path = ONDEL_AGENTSTUB_DLL;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    if (!path.empty() && path[0] == '\\')
        path = "Z:" + path;
    return path;
}

bool AnyServerRegistered() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kMergedKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Writes the in-process server entry of the agent server class below root.
bool WriteServerKey(HKEY root, const char *classkey) {
    HKEY key;
    string server = string(classkey) + "\\InprocServer32";
    if (RegCreateKeyExA(root, server.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS)
        return false;
    string path = StubPath();
    bool ok = RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE *)path.c_str(), (DWORD)path.size() + 1) ==
                  ERROR_SUCCESS &&
              RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, (const BYTE *)"Apartment", 10) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// The stand-in server: loaded by the test as well (its journal and options
// outlive the client's COM session) and registered as the agent server class
// of the current user while the object lives. Windows reads the user's
// classes through the merged class root; this Wine does not merge them, so
// where the merged view does not show the user's entry, the entry is also
// written to the class root itself, and removed from there as well.
class STANDIN {
public:
    STANDIN() {
        Module = LoadLibraryA(StubPath().c_str());
        if (!Module)
            return;
        Reset = (void (*)())(void *)GetProcAddress(Module, "AgentStubReset");
        RefuseLanguage = (void (*)(long))(void *)GetProcAddress(Module, "AgentStubRefuseLanguage");
        JournalFn = (int (*)(char *, int))(void *)GetProcAddress(Module, "AgentStubJournal");
        LiveObjects = (long (*)())(void *)GetProcAddress(Module, "AgentStubLiveObjects");
        const bool existed = AnyServerRegistered();
        if (!WriteServerKey(HKEY_CURRENT_USER, kClassKey))
            return;
        Registered = true;
        if (!existed && !AnyServerRegistered()) {
            if (!WriteServerKey(HKEY_CLASSES_ROOT, kMergedKey))
                return;
            RegisteredInRoot = true;
        }
        Reset();
    }
    ~STANDIN() {
        if (Registered)
            RegDeleteTreeA(HKEY_CURRENT_USER, kClassKey);
        if (RegisteredInRoot)
            RegDeleteTreeA(HKEY_CLASSES_ROOT, kMergedKey);
        if (Module)
            FreeLibrary(Module);
    }
    bool Ready() const {
        return Module && Reset && RefuseLanguage && JournalFn && LiveObjects && Registered && AnyServerRegistered();
    }
    string Journal() {
        int n = JournalFn(NULL, 0);
        string text((size_t)n + 1, '\0');
        JournalFn(&text[0], n + 1);
        text.resize((size_t)n);
        return text;
    }

    void (*Reset)() = nullptr;
    void (*RefuseLanguage)(long) = nullptr;
    long (*LiveObjects)() = nullptr;

private:
    HMODULE Module = NULL;
    int (*JournalFn)(char *, int) = nullptr;
    bool Registered = false;
    bool RegisteredInRoot = false;
};

// A message-only window that records the NotifyMessage posts it receives.
class NOTIFYWINDOW {
public:
    NOTIFYWINDOW() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "OndelAgentTestNotify";
        RegisterClassA(&wc);
        Hwnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
        Posted().clear();
    }
    ~NOTIFYWINDOW() { DestroyWindow(Hwnd); }
    static vector<std::pair<WPARAM, LPARAM>> &Posted() {
        static vector<std::pair<WPARAM, LPARAM>> list;
        return list;
    }
    HWND Hwnd;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == kNotify) {
            Posted().push_back({wparam, lparam});
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
};

// Dispatches every message that is waiting on this thread.
void DrainMessages() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Another thread waits for the event while this one dispatches its messages
// (the server's callbacks); true when the waiter saw the event set.
bool WaitOnAnotherThread(EVENTSEM &event) {
    struct WAITER {
        EVENTSEM *Event;
        int Got;
    } waiter = {&event, 0};
    void *thread = OSYS::CreateThread(
        [](void *p) -> unsigned int {
            WAITER *w = (WAITER *)p;
            w->Got = w->Event->Wait(30000);
            return 0;
        },
        &waiter);
    if (!thread)
        return false;
    while (!OSYS::WaitThread(thread, 10))
        DrainMessages();
    return waiter.Got == 1;
}

bool Contains(const string &text, const string &part) { return text.find(part) != string::npos; }

// The log lines of the sink's reference count, in order: +1 per AddRef, -1 per Release.
vector<int> RefCountSteps(const string &log, int *lastbefore) {
    vector<int> steps;
    size_t pos = 0;
    for (;;) {
        size_t a = log.find("MSAGENT::AddRef countNotifySinkRefs before ++ is ", pos);
        size_t r = log.find("MSAGENT::Release countNotifySinkRefs before -- is ", pos);
        if (a == string::npos && r == string::npos)
            break;
        if (r == string::npos || (a != string::npos && a < r)) {
            steps.push_back(1);
            pos = a + 1;
        } else {
            steps.push_back(-1);
            *lastbefore = atoi(log.c_str() + r + strlen("MSAGENT::Release countNotifySinkRefs before -- is "));
            pos = r + 1;
        }
    }
    return steps;
}

class LOCALE {
public:
    explicit LOCALE(int id) : Saved(gLocale) { gLocale = id; }
    ~LOCALE() { gLocale = Saved; }

private:
    int Saved;
};

} // namespace

TEST(MsAgent, WithoutServerTheObjectWorksWithoutCharacter) {
    if (AnyServerRegistered())
        GTEST_SKIP() << "an agent server is registered on this system";
    MSAGENT agent;
    EXPECT_EQ(agent.IsUpAndRunning(), 0);
    EXPECT_EQ(agent.pAgentEx, nullptr);
    EXPECT_EQ(agent.SinkId, -1);
    EXPECT_EQ(agent.CharacterId, -1);
    EXPECT_EQ(agent.countNotifySinkRefs, 0);
    AssertRecorder asserts;
    EXPECT_EQ(agent.DoLoadDefaultCharacter(), 0);
    long id = 99;
    EXPECT_EQ(agent.DoShow(1, &id), 0);
    EXPECT_EQ(agent.DoSpeak("Hallo", 1, &id), 0);
    EXPECT_EQ(id, 99);
    EXPECT_EQ(asserts.CountOf("this->pAgentEx"), 3u);
    EXPECT_EQ(agent.ShowCharacterProperties(), 0);
    EXPECT_EQ(agent.ShowPropertySheet(), 0);
    MSAGENT::PushShowCharacterProperties((intptr_t)&agent, 0, NULL, NULL);
    MSAGENT::PushShowPropertySheet(0, 0, NULL, NULL);
}

TEST(MsAgent, LoadShowAndSpeakNotifyInOrder) {
    STANDIN standin;
    ASSERT_TRUE(standin.Ready());
    NOTIFYWINDOW window;
    LOGCAPTURE log("agent.log");
    LOCALE english(9);
    {
        MSAGENT agent;
        ASSERT_EQ(agent.IsUpAndRunning(), 1);
        EXPECT_EQ(agent.SinkId, 7);
        // The object's own reference and the server's.
        const long refs = agent.countNotifySinkRefs;
        EXPECT_EQ(refs, 2);
        agent.NotifyWindow = window.Hwnd;
        agent.NotifyMessage = kNotify;

        ASSERT_EQ(agent.DoLoadDefaultCharacter(), 1);
        EXPECT_EQ(agent.CharacterId, 42);
        const long load = agent.RequestId;
        long show = -1, speak = -1;
        ASSERT_EQ(agent.DoShow(1, &show), 1);
        EXPECT_EQ(agent.RequestId, show);
        // "Grüße aus Köln" in code page 1252.
        ASSERT_EQ(agent.DoSpeak("Gr\xfc\xdf" "e aus K\xf6ln", 1, &speak), 1);
        EXPECT_EQ(agent.RequestId, speak);
        EXPECT_NE(load, show);
        EXPECT_NE(show, speak);

        // Nothing has come back yet: the server answers later.
        agent.CompletionEvent.Reset();
        agent.AwaitedRequestId = speak;
        EXPECT_TRUE(NOTIFYWINDOW::Posted().empty());
        EXPECT_EQ(agent.CompletionEvent.Wait(0), 0);
        ASSERT_TRUE(WaitOnAnotherThread(agent.CompletionEvent));
        DrainMessages();
        const vector<std::pair<WPARAM, LPARAM>> expected = {{0, load}, {1, load},   {0, show},
                                                             {1, show}, {0, speak}, {1, speak}};
        EXPECT_EQ(NOTIFYWINDOW::Posted(), expected);
        EXPECT_EQ(agent.countNotifySinkRefs, refs);
    }
    // After the object is gone the server has let go of everything.
    EXPECT_EQ(standin.LiveObjects(), 0);
    const string journal = standin.Journal();
    const char *order[] = {"Register hr=0",   "Load vt=0",       "GetCharacterEx 42",
                           "SetLanguageID 0x409", "Show fast=0", "Speak Grüße aus Köln url=none",
                           "Unload 42",       "Unregister 7"};
    size_t pos = 0;
    for (const char *line : order) {
        size_t at = journal.find(string(line) + "\n", pos);
        ASSERT_NE(at, string::npos) << "missing or out of order: " << line << "\n" << journal;
        pos = at;
    }
    EXPECT_FALSE(Contains(journal, "bad BSTR"));

    // The sink's count went up and down in step and ended at 0.
    const string text = log.Text();
    int lastbefore = -1;
    vector<int> steps = RefCountSteps(text, &lastbefore);
    int sum = 0;
    for (int s : steps)
        sum += s;
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(lastbefore, 1);
    EXPECT_TRUE(Contains(text, "MSAGENT::MSAGENT done"));
    EXPECT_TRUE(Contains(text, "MSAGENT::DoLoadDefaultCharacter done"));
    EXPECT_TRUE(Contains(text, "MSAGENT::~MSAGENT done"));
}

TEST(MsAgent, LanguageOfTheCharacter) {
    struct CASE {
        int Locale;
        long Refused;
        vector<string> Expected;
    } cases[] = {
        {7, 0, {"SetLanguageID 0x407"}},
        {7, 0x407, {"SetLanguageID 0x407 refused", "SetLanguageID 0x409"}},
        {9, 0, {"SetLanguageID 0x409"}},
        {12, 0, {"SetLanguageID 0x409"}},
    };
    STANDIN standin;
    ASSERT_TRUE(standin.Ready());
    for (const CASE &c : cases) {
        standin.Reset();
        standin.RefuseLanguage(c.Refused);
        LOCALE locale(c.Locale);
        MSAGENT agent;
        ASSERT_EQ(agent.IsUpAndRunning(), 1);
        EXPECT_EQ(agent.DoLoadDefaultCharacter(), 1);
        vector<string> calls;
        string journal = standin.Journal();
        size_t pos = 0;
        while ((pos = journal.find("SetLanguageID", pos)) != string::npos) {
            size_t end = journal.find('\n', pos);
            calls.push_back(journal.substr(pos, end - pos));
            pos = end;
        }
        EXPECT_EQ(calls, c.Expected) << "locale " << c.Locale;
        DrainMessages();
    }
}

TEST(MsAgent, RequestsReachTheServerAsAsked) {
    STANDIN standin;
    ASSERT_TRUE(standin.Ready());
    MSAGENT agent;
    ASSERT_EQ(agent.IsUpAndRunning(), 1);
    long id = -1;
    // Without a character nothing is asked.
    EXPECT_EQ(agent.DoShow(0, &id), 0);
    EXPECT_EQ(id, -1);
    ASSERT_EQ(agent.DoLoadDefaultCharacter(), 1);
    {
        AssertRecorder asserts;
        EXPECT_EQ(agent.DoLoadDefaultCharacter(), 0);
        EXPECT_EQ(asserts.CountOf("!this->pCharacterEx"), 1u);
    }
    standin.Reset();
    EXPECT_EQ(agent.DoSpeak("nur gedacht", 0, &id), 1);
    EXPECT_EQ(agent.DoMove(100, 200, &id), 1);
    EXPECT_EQ(agent.DoPlay("Pleased", &id), 1);
    EXPECT_EQ(agent.DoHide(0, &id), 1);
    EXPECT_EQ(agent.DoShow(0), 1);
    EXPECT_EQ(agent.ShowCharacterProperties(), 1);
    EXPECT_EQ(agent.ShowPropertySheet(), 1);
    MSAGENT::PushShowCharacterProperties((intptr_t)&agent, 0, NULL, NULL);
    MSAGENT::PushShowPropertySheet((intptr_t)&agent, 0, NULL, NULL);
    MSAGENT::PushShowCharacterProperties(0, 0, NULL, NULL);
    EXPECT_EQ(standin.Journal(), "Think nur gedacht\n"
                                 "MoveTo 100,200 speed=500\n"
                                 "Play Pleased\n"
                                 "Hide fast=1\n"
                                 "Show fast=1\n"
                                 "ShowDefaultCharacterProperties 50,50 default=1\n"
                                 "PropertySheet SetVisible 1\n"
                                 "ShowDefaultCharacterProperties 50,50 default=1\n"
                                 "PropertySheet SetVisible 1\n");
    agent.DoUnloadCharacter();
    EXPECT_EQ(agent.CharacterId, 0);
    EXPECT_EQ(agent.RequestId, 0);
    EXPECT_EQ(agent.pCharacterEx, nullptr);
    EXPECT_EQ(agent.DoSpeak("weg", 1, &id), 0);
    DrainMessages();
}

TEST(MsAgent, SinkInterfacesAndDispatchErrors) {
    STANDIN standin;
    ASSERT_TRUE(standin.Ready());
    MSAGENT agent;
    ASSERT_EQ(agent.IsUpAndRunning(), 1);
    const long refs = agent.countNotifySinkRefs;

    struct QICASE {
        const IID *Iid;
        HRESULT Result;
    } qicases[] = {
        {&IID_IUnknown, S_OK},
        {&IID_IAgentNotifySink, S_OK},
        {&IID_IAgentNotifySinkEx, S_OK},
        {&IID_IDispatch, E_NOINTERFACE},
        {&IID_IAgentEx, E_NOINTERFACE},
    };
    for (const QICASE &c : qicases) {
        void *object = (void *)1;
        EXPECT_EQ(agent.QueryInterface(*c.Iid, &object), c.Result);
        if (c.Result == S_OK) {
            EXPECT_EQ(object, (void *)(IAgentNotifySinkEx *)&agent);
            EXPECT_EQ(agent.countNotifySinkRefs, refs + 1);
            EXPECT_EQ(((IUnknown *)object)->Release(), (ULONG)refs);
        } else {
            EXPECT_EQ(object, nullptr);
            EXPECT_EQ(agent.countNotifySinkRefs, refs);
        }
    }

    IAgentNotifySinkEx *sink = &agent;
    UINT count = 0;
    EXPECT_EQ(sink->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo *info = (ITypeInfo *)1;
    EXPECT_EQ(sink->GetTypeInfo(1, 0x409, &info), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(sink->GetTypeInfo(0, 0x407, &info), DISP_E_UNKNOWNLCID);
    // No registered type library here: an error, no type information.
    HRESULT hr = sink->GetTypeInfo(0, 0x409, &info);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(info, nullptr);
    hr = sink->GetTypeInfo(0, 0, &info);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;

    OLECHAR name[] = L"RequestStart";
    LPOLESTR names[] = {name};
    DISPID dispid = 0;
    EXPECT_EQ(sink->GetIDsOfNames(IID_IAgentNotifySinkEx, names, 1, 0x409, &dispid), DISP_E_UNKNOWNINTERFACE);
    EXPECT_TRUE(FAILED(sink->GetIDsOfNames(IID_NULL, names, 1, 0x409, &dispid)));
    DISPPARAMS params = {};
    EXPECT_EQ(sink->Invoke(1, IID_IAgentNotifySinkEx, 0x409, DISPATCH_METHOD, &params, NULL, NULL, NULL),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_TRUE(FAILED(sink->Invoke(1, IID_NULL, 0x409, DISPATCH_METHOD, &params, NULL, NULL, NULL)));
    EXPECT_EQ(agent.countNotifySinkRefs, refs);
}

