// The program's agent character.
#include "app/window/ondelagent_win32.h"

#include "app/window/approot.h"
#include "merrow/base/arvex.h"

// Keeps an agent character on the screen at a position held in the settings and turns mouse
// actions on it into actions of the main window. Loaded records whether the character came up at
// construction, and IsUpAndRunning needs both it and the base's answer. A drag stores the
// coordinates that later placements read back. The APP must outlive this object, since its
// handlers call through pApp.
ONDELAGENT::ONDELAGENT(APP *app) : MSAGENT(), pApp(app), Loaded(0) {
    if (MSAGENT::IsUpAndRunning() && LoadCharacter())
        Loaded = 1;
    LogitPrint("ONDELAGENT::ONDELAGENT loaded %d\n", Loaded);
}

ONDELAGENT::~ONDELAGENT() { LogitPrint("ONDELAGENT::~ONDELAGENT\n"); }

HRESULT STDMETHODCALLTYPE ONDELAGENT::Click(__LONG32, short, __LONG32, __LONG32) {
    LogitPrint("ONDELAGENT::Click\n");
    pApp->Show(SW_SHOWNORMAL);
    pApp->SetForeground(0);
    DoPlay("Pleased");
    return 0;
}

HRESULT STDMETHODCALLTYPE ONDELAGENT::DragComplete(__LONG32, short, __LONG32, __LONG32) {
    if (!pCharacterEx)
        return 0;
    __LONG32 x = 0, y = 0;
    HRESULT hr = pCharacterEx->GetPosition(&x, &y);
    LogitPrint("ONDELAGENT::DragComplete at %ld,%ld hRes=%p\n", (long)x, (long)y, (void *)(ULONG_PTR)(ULONG)hr);
    // Without a valid position the stored one stays as it was.
    if (FAILED(hr))
        return 0;
    STRING value;
    value.Printf("%ld", (long)x);
    (*pApp->pState)["AgentPosX"] = value;
    value.Printf("%ld", (long)y);
    (*pApp->pState)["AgentPosY"] = value;
    // A changed setting is written at once.
    pApp->SaveLists(0, 0, 0);
    return 0;
}

int ONDELAGENT::IsUpAndRunning() { return MSAGENT::IsUpAndRunning() && Loaded; }

int ONDELAGENT::LoadCharacter() {
    if (!DoLoadDefaultCharacter())
        return 0;
    // The move comes before any showing, so the character appears at its stored place.
    DoMove(pApp->GetSetting("AgentPosX").ToInt(), pApp->GetSetting("AgentPosY").ToInt());
    if (pApp->GetSetting("AgentAlwaysVisible").ToInt())
        ShowAtPosition(1);
    return 1;
}

void ONDELAGENT::ShowAtPosition(int animate) {
    DoMove(pApp->GetSetting("AgentPosX").ToInt(), pApp->GetSetting("AgentPosY").ToInt());
    DoShow(animate);
}
