// The main window's user messages: what device threads, call services and
// other windows have done on the GUI thread (the caller popup, forwarded
// commands, list selection, the tray icon, the status bar), and the agent
// character with its announcement of a call.
//
// A popup or agent request names its call record by "@Handle" and carries
// copies of the entries (APPCORE::MakePopupView, APPCORE::MakeAgentSpeech):
// a record that left the list before the message is handled shows nothing.
#include "app/window/approot.h"

#include <commctrl.h>

#include "app/window/ondelagent_win32.h"
#include "app/window/semitooltip.h"
#include "merrow/base/arvex.h"
#include "merrow/window/winmisc_win32.h"

#define APP_MSG_COMMAND      1028
#define APP_MSG_DEVICEINFO   1030
#define APP_MSG_SUBSYSINFO   1031
#define APP_MSG_CALLOUT      1032
#define APP_MSG_STATUSTEXT   1034
#define APP_MSG_POPUPCLICK   1056
#define APP_MSG_DELETECALL   1057

// How long the screen stays empty between an old popup and a new one.
#define APP_POPUP_GAP_MS 1000

namespace {

const char *Text0(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

} // namespace

// ---- the engine's requests, from any thread -----------------------------------------------

void APP::PostPopupRequest(int message, POPUPREQUEST *request) {
    if (!request)
        return;
    if (!hWnd || EventsStoppedFlag || !::PostMessageA(hWnd, (UINT)message, 0, (LPARAM)request)) {
        LogitPrint("APP::PostPopupRequest %d for call %lu not posted\n", message, request->Handle);
        delete request;
    }
}

void APP::SendUserMessage(int message) {
    if (hWnd && !EventsStoppedFlag)
        ::SendMessageA(hWnd, (UINT)message, 0, 0);
}

int APP::IsVisibleOnScreen() { return hWnd && ::IsWindowVisible(hWnd) && !::IsIconic(hWnd) ? 1 : 0; }

int APP::StopPopupBlinking() {
    if (pPopup) {
        pPopup->StopBlinking();
        return 1;
    }
    // A popup that waits for its turn belongs to the call that stopped
    // ringing: it appears without blinking.
    if (pPendingPopup)
        pPendingPopup->Blink = 0;
    return 0;
}

void APP::DropPopupRequests() {
    if (!hWnd)
        return;
    MSG m;
    int dropped = 0;
    for (UINT message : {(UINT)APP_MSG_POPUP, (UINT)APP_MSG_AGENT})
        while (::PeekMessageA(&m, hWnd, message, message, PM_REMOVE | PM_NOYIELD)) {
            if (m.message == WM_QUIT) {
                // Handed out whatever the filter: it stays the thread's.
                ::PostQuitMessage((int)m.wParam);
                break;
            }
            delete (POPUPREQUEST *)m.lParam;
            dropped++;
        }
    if (dropped)
        LogitPrint("APP::DropPopupRequests %d requests dropped\n", dropped);
}

// ---- the user messages -----------------------------------------------------------------------

LRESULT APP::OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case APP_MSG_POPUP:
        ShowCallerPopup((POPUPREQUEST *)lparam);
        return 1;
    case APP_MSG_COMMAND:
        if (wparam != 0)
            DoCommand((int)wparam, (const char *)lparam);
        return 1;
    case APP_MSG_MARKNEWEST:
        MarkNewestCall();
        return 1;
    case APP_MSG_DEVICEINFO:
    case APP_MSG_SUBSYSINFO: {
        const char *line = (const char *)wparam;
        if (!line)
            return 1;
        int result = msg == APP_MSG_DEVICEINFO ? DeviceInfoFunction(line) : DeviceInfoSubsysFunction(line);
        if (lparam)
            *(int *)lparam = result;
        return 1;
    }
    case APP_MSG_CALLOUT:
        if (wparam)
            DeviceInfoCallOutHandler((const char *)wparam);
        return 1;
    case APP_MSG_TRAYUPDATE:
        if (pTray && !IsVisibleOnScreen()) {
            int icon = TrayIconId.load();
            LogitPrint("APP::OnUserMessage tray icon %d\n", icon);
            pTray->SetIcon((UINT)icon);
        }
        return 1;
    case APP_MSG_STATUSTEXT:
        if (pStatusBar)
            pStatusBar->SetText((const char *)(wparam ? (const char *)wparam : ""), 0);
        return 1;
    case APP_MSG_POPUPCLICK:
        if (wparam == 0) {
            StopTimer(APP_TIMER_POPUP);
            PopupLock.Obtain();
            delete pPopup;
            pPopup = NULL;
            PopupLock.Release();
        } else if (wparam == 1) {
            STRING program = GetClickProgram();
            LogitPrint("APP::OnUserMessage popup click, program \"%s\"\n", Text0(program));
            if (program.NotEmpty())
                APPCORE::RunProgram(this, program.Buffer, NULL, Text0(Text(IDS_APPTITLE)), 0);
        } else {
            // Any window can post this message: a value the popup never
            // sends is logged and refused.
            LogitPrint("APP::OnUserMessage popup action %lu refused\n", (unsigned long)wparam);
        }
        return 1;
    case APP_MSG_DELETECALL:
        SelectCallForDelete((unsigned long)wparam);
        return 1;
    default:
        return 0;
    }
}

// ---- the caller popup ------------------------------------------------------------------------------

void APP::ShowCallerPopup(POPUPREQUEST *request) {
    // The old popup goes at once; a popup still waiting is replaced.
    PopupLock.Obtain();
    SEMITOOLTIP *old = pPopup;
    pPopup = NULL;
    POPUPVIEW *waiting = pPendingPopup;
    pPendingPopup = NULL;
    delete old;
    delete waiting;
    PopupLock.Release();
    StopTimer(APP_TIMER_SHOWPOPUP);
    if (!request)
        return;

    POPUPVIEW *view = new POPUPVIEW();
    int found = MakePopupView(*request, GetTime(), *view);
    LogitPrint("APP::ShowCallerPopup call %lu found %d popups off %d old popup %d\n", request->Handle, found,
               PopupsOff, old ? 1 : 0);
    delete request;
    if (!found || PopupsOff) {
        delete view;
        return;
    }
    PopupLock.Obtain();
    pPendingPopup = view;
    PopupLock.Release();
    // The screen shows the old popup gone for a moment before the new one
    // appears; the window keeps answering meanwhile.
    if (old)
        StartTimer(APP_TIMER_SHOWPOPUP, APP_POPUP_GAP_MS);
    else
        ShowPendingPopup();
}

void APP::ShowPendingPopup() {
    PopupLock.Obtain();
    POPUPVIEW *view = pPendingPopup;
    pPendingPopup = NULL;
    if (view && !pPopup && !EventsStoppedFlag) {
        SEMITOOLTIPOPTIONS options = {0, 10, 10, view->Animation};
        LogitPrint("APP::ShowPendingPopup position %d blink %d text \"%s\"\n", view->Position, view->Blink,
                   Text0(view->Text));
        pPopup = new SEMITOOLTIP(Text0(view->Text), view->TextColor, view->BackColor, Text0(view->Font),
                                 view->Position, view->Blink, this, 0, options);
    }
    PopupLock.Release();
    delete view;
}

// ---- the call list's selection ------------------------------------------------------------------------

void APP::MarkNewestCall() {
    if (EventsStoppedFlag || EventsStopped || !pList)
        return;
    ::SetFocus(pList->hWnd);
    ListView_SetItemState(pList->hWnd, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    unsigned long handle = 0;
    CallList.Lock();
    int count = CallList.GetItemCount();
    if (count > 0 && CallList.GetItem(count - 1))
        handle = ValueOf(*CallList.GetItem(count - 1), "@Handle").ToULong();
    CallList.Unlock();
    if (count > 0 && pList->HasRecord((int)handle))
        pList->SetItemState((int)handle, 3);
}

void APP::SelectCallForDelete(unsigned long handle) {
    if (EventsStoppedFlag || EventsStopped || !pList)
        return;
    ::SetFocus(pList->hWnd);
    ListView_SetItemState(pList->hWnd, -1, 0, LVIS_SELECTED);
    CallList.Lock();
    int count = CallList.GetItemCount();
    CallList.Unlock();
    int found = count > 0 && pList->HasRecord((int)handle);
    if (found)
        pList->SetItemState((int)handle, 1);
    LogitPrint("APP::SelectCallForDelete %lu in the view %d\n", handle, found);
    // The delete command finds nothing selected when the handle was not there.
    ::PostMessageA(hWnd, WM_COMMAND, 1171, 0);
}

// ---- the agent character -----------------------------------------------------------------------------------

void APP::SetAgentActive(int active) {
    LogitPrint("APP::SetAgentActive %d\n", active);
    if (!active) {
        delete pAgent;
        pAgent = NULL;
        return;
    }
    if (!SettingInt("AgentSupportActive") || pAgent || gServiceMode)
        return;
    pAgent = new ONDELAGENT(this);
    if (pAgent->IsUpAndRunning())
        return;
    delete pAgent;
    pAgent = NULL;
    (*pState)["AgentSupportActive"] = STRING("0");
    LogitPrint("APP::SetAgentActive the agent character cannot be started: switched off\n");
    WINARVEX::ErrorMsgBox(hWnd, Text0(Text(IDS_APPTITLE)), Text0(Text(IDS_AGENTFAILED)));
}

void APP::AnnounceCall(POPUPREQUEST *request) {
    if (!request)
        return;
    AGENTSPEECH speech;
    int found = MakeAgentSpeech(*request, speech);
    delete request;
    LogitPrint("APP::AnnounceCall found %d say %d mute %d agent %d: \"%s\"\n", found, speech.Say, speech.Mute,
               pAgent ? 1 : 0, Text0(speech.Text));
    if (!found || !speech.Say || EventsStoppedFlag)
        return;
    if (pAgent && pAgent->IsUpAndRunning()) {
        ARVASSERTINFO(SettingInt("AgentSupportActive"), "(int)this->pState[\"AgentSupportActive\"]");
        pAgent->ShowAtPosition(0);
        pAgent->DoPlay("GetAttention");
        pAgent->DoPlay("GetAttentionReturn");
        pAgent->DoSpeak(Text0(speech.Text), !speech.Mute);
        if (!SettingInt("AgentAlwaysVisible"))
            pAgent->DoHide(1);
    }
}
