// Resources of the toolbar tests (toolbar.rc).
#pragma once

#define IDI_TB_RED     601
#define IDI_TB_GREEN   602
#define IDI_TB_BLUE    603

#define IDM_TB_BAR     610   // the owner's menu bar
#define IDM_TB_CONTEXT 611   // a context menu with the same commands

#define IDM_TB_OPEN    701   // "&Open\tCtrl+O"
#define IDM_TB_SAVE    702   // "&Save..."
#define IDM_TB_DIAL    703   // "&Dial" in the sub-menu
#define IDM_TB_PLAIN   704   // "&Plain" (no toolbar icon)
#define IDM_TB_GREY    705   // "&Grey" (disabled)
