// The agent character client: the program's connection to the agent server,
// the COM service that shows an animated character on the desktop, moves
// it, plays its animations and lets it speak.
//
// One MSAGENT is both the client of the server (IAgentEx and the loaded
// character's IAgentCharacterEx) and the notification sink that the server
// calls back (IAgentNotifySinkEx). The interfaces, CLSID and IIDs are the
// platform's own (agtsvr.h); the first 28 virtual slots of the class are the
// sink's COM layout, the class's own operations follow them.
//
// The object lives on the GUI thread that creates it: the constructor
// initialises COM for that thread, and the server calls the sink back on it.
// Without a server (no agent installed) the object is still usable:
// IsUpAndRunning answers 0 and every request fails.
//
// Windows only. Include windows.h before the merrow headers, as everywhere.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <agtsvr.h>

#include "merrow/base/osys.h"

class STRING;

// Speed of DoMove.
#define MSAGENT_MOVESPEED 500

class MSAGENT : public IAgentNotifySinkEx {
public:
    MSAGENT();

    // ---- IUnknown --------------------------------------------------------
    // IUnknown, IAgentNotifySink and IAgentNotifySinkEx give the object
    // itself (with AddRef); else E_NOINTERFACE and a null result.
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object);
    // The sink's reference count; it never deletes the object (the owner does).
    virtual ULONG STDMETHODCALLTYPE AddRef();
    virtual ULONG STDMETHODCALLTYPE Release();

    // ---- IDispatch, through the server's registered type library ---------
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count);
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo **info);
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID lcid,
                                                    DISPID *ids);
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS *params,
                                             VARIANT *result, EXCEPINFO *excepinfo, UINT *argerr);

    // ---- IAgentNotifySink --------------------------------------------------
    virtual HRESULT STDMETHODCALLTYPE Command(__LONG32 commandid, IUnknown *userinput);
    virtual HRESULT STDMETHODCALLTYPE ActivateInputState(__LONG32 charid, __LONG32 activated);
    virtual HRESULT STDMETHODCALLTYPE Restart();
    virtual HRESULT STDMETHODCALLTYPE Shutdown();
    virtual HRESULT STDMETHODCALLTYPE VisibleState(__LONG32 charid, __LONG32 visible, __LONG32 cause);
    virtual HRESULT STDMETHODCALLTYPE Click(__LONG32 charid, short keys, __LONG32 x, __LONG32 y);
    virtual HRESULT STDMETHODCALLTYPE DblClick(__LONG32 charid, short keys, __LONG32 x, __LONG32 y);
    virtual HRESULT STDMETHODCALLTYPE DragStart(__LONG32 charid, short keys, __LONG32 x, __LONG32 y);
    virtual HRESULT STDMETHODCALLTYPE DragComplete(__LONG32 charid, short keys, __LONG32 x, __LONG32 y);
    // Post NotifyMessage (wParam 0 at the start, 1 at the completion; lParam
    // the request id) when NotifyWindow and NotifyMessage are set; the
    // completion of AwaitedRequestId also sets CompletionEvent.
    virtual HRESULT STDMETHODCALLTYPE RequestStart(__LONG32 requestid);
    virtual HRESULT STDMETHODCALLTYPE RequestComplete(__LONG32 requestid, __LONG32 status);
    virtual HRESULT STDMETHODCALLTYPE BookMark(__LONG32 bookmarkid);
    virtual HRESULT STDMETHODCALLTYPE Idle(__LONG32 charid, __LONG32 start);
    virtual HRESULT STDMETHODCALLTYPE Move(__LONG32 charid, __LONG32 x, __LONG32 y, __LONG32 cause);
    virtual HRESULT STDMETHODCALLTYPE Size(__LONG32 charid, __LONG32 width, __LONG32 height);
    virtual HRESULT STDMETHODCALLTYPE BalloonVisibleState(__LONG32 charid, __LONG32 visible);

    // ---- IAgentNotifySinkEx ------------------------------------------------
    virtual HRESULT STDMETHODCALLTYPE HelpComplete(__LONG32 charid, __LONG32 commandid, __LONG32 cause);
    virtual HRESULT STDMETHODCALLTYPE ListeningState(__LONG32 charid, __LONG32 listening, __LONG32 cause);
    virtual HRESULT STDMETHODCALLTYPE DefaultCharacterChange(BSTR guid);
    virtual HRESULT STDMETHODCALLTYPE AgentPropertyChange();
    virtual HRESULT STDMETHODCALLTYPE ActiveClientChange(__LONG32 charid, __LONG32 status);

    // ---- the class's own operations ---------------------------------------
    // Unloads the character, unregisters the sink, releases the server and
    // ends COM for the thread.
    virtual ~MSAGENT();
    // Running (1 once the server exists and the sink is registered).
    virtual int IsUpAndRunning();
    // Loads the server's default character and sets its language: German
    // (0x407) when the program speaks German and the character can, else
    // English (0x409). 1 on success.
    virtual int DoLoadDefaultCharacter();
    virtual void DoUnloadCharacter();

    // Requests to the loaded character. Each gives its request id through
    // requestid (optional) and returns 1 when the server accepted it, 0
    // otherwise (no server, no character, or the server refused). Texts are
    // 8-bit text in code page 1252.
    int DoMove(int x, int y, long *requestid = NULL);
    // animate 0: at once, without the animation.
    int DoShow(int animate, long *requestid = NULL);
    int DoHide(int animate, long *requestid = NULL);
    int DoPlay(const char *animation, long *requestid = NULL);
    // speak non-zero: spoken (no sound file); 0: a thought balloon only.
    int DoSpeak(const char *text, int speak, long *requestid = NULL);
    // Sets CompletionEvent (frees a waiter).
    void PostCompletion();
    // The server's default-character dialog (at 50, 50, or where the server
    // places it); 1 when the server showed it.
    int ShowCharacterProperties();
    // The server's property sheet; 1 when it was made visible.
    int ShowPropertySheet();

    // Push actions of data dialogs (a button of the settings dialog's agent
    // page): the agent is the user data; nothing for a null agent.
    // (The data dialogs' push action signature: the agent as intptr_t.)
    static void PushShowCharacterProperties(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);
    static void PushShowPropertySheet(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);

    int Running;
    HWND NotifyWindow;          // where request start and completion are posted
    UINT NotifyMessage;
    long CharacterId;           // -1 when none
    long RequestId;             // the last request's id, -1 at start
    long SinkId;                // the sink's registration, -1 when not registered
    long AwaitedRequestId;      // completion sets CompletionEvent; -1: none
    EVENTSEM CompletionEvent;
    long countNotifySinkRefs;
    IAgentEx *pAgentEx;
    IAgentCharacterEx *pCharacterEx;

private:
    int ComInitialized;
    int SetLanguage(long langid);

    MSAGENT(const MSAGENT &);
    MSAGENT &operator=(const MSAGENT &);
};
