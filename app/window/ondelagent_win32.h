// The program's agent character: the agent client that announces incoming
// calls. A click on the character brings the main window up; where the user
// drags it is kept in the settings (AgentPosX, AgentPosY) and used from then
// on.
//
// Windows only. GUI thread.
#pragma once

#include <windows.h>

#include "merrow/window/msagent.h"

class APP;

class ONDELAGENT : public MSAGENT {
public:
    // Connects to the agent server and loads the default character; the
    // character is usable when IsUpAndRunning answers 1.
    explicit ONDELAGENT(APP *app);
    ~ONDELAGENT() override;

    // The sink's notifications this program answers.
    HRESULT STDMETHODCALLTYPE Click(__LONG32 charid, short keys, __LONG32 x, __LONG32 y) override;
    HRESULT STDMETHODCALLTYPE DragComplete(__LONG32 charid, short keys, __LONG32 x, __LONG32 y) override;

    // 1 when the server answers and the default character was loaded.
    int IsUpAndRunning() override;
    // Loads the default character, moves it to the stored position and,
    // with AgentAlwaysVisible, shows it. 0 when it cannot be loaded.
    int LoadCharacter();
    // Moves the character to the stored position and shows it; animate 1
    // plays its appearing animation, 0 shows it at once.
    void ShowAtPosition(int animate);

private:
    APP *pApp;
    int Loaded;
};
