// The soft phone's window: a modeless topmost dialog (template 2045) over the
// phone's calls (ISDNPHONE). It only carries the buttons, keys, sliders and
// the tray icon to the phone and puts the phone's display calls on its
// controls; the calls themselves are ISDNPHONE's. The phone's threads reach
// the controls only through the window's user messages (WM_USER+2 sets a
// control's text, WM_USER+3 reads one; WM_USER+1 carries a ring line).
//
// Windows only.
#pragma once

#include <windows.h>

#include "app/services/isdnphone.h"
#include "merrow/window/window.h"

class CHECKBOX;
class CONTROLFONT;
class DROPDOWNLIST;
class ENTRYFIELD;
class PUSHBUTTON;
class SLIDER;
class TASKBARICON;

#define ISDNPHONE_TEMPLATE    2045
#define ISDNPHONE_NUMBER      201
#define ISDNPHONE_INFO        202
#define ISDNPHONE_DIALBUTTON  112
#define ISDNPHONE_REDIAL      113
#define ISDNPHONE_PICK        114
#define ISDNPHONE_SHORTDIAL   120     // to 129
#define ISDNPHONE_ASSIGN      130     // to 139, while assigning
#define ISDNPHONE_ASSIGNCHECK 301
#define ISDNPHONE_PAGE        401     // to 404
#define ISDNPHONE_OWNNUMBERS  501
#define ISDNPHONE_TRAYICON    2043
#define ISDNPHONE_ICON        2061
#define ISDNPHONE_CALLERICON  2059
#define ISDNPHONE_POSITION    "PhoneWin"
// The phone's user messages.
#define ISDNPHONE_MSG_RING    (WM_USER + 1)   // lparam: the line (wparam 1: a heap copy to free)
#define ISDNPHONE_MSG_SETTEXT (WM_USER + 2)   // wparam: control id, lparam: the text
#define ISDNPHONE_MSG_GETTEXT (WM_USER + 3)   // wparam: control id, lparam: STRING * to fill
#define ISDNPHONE_MSG_TIMER   (WM_USER + 4)   // wparam: the hang-up timer's time, 0 stops it
#define ISDNPHONE_HEAPTEXT    0x10000         // in wparam of SETTEXT: lparam is a copy to free

class ISDNPHONEWINDOW : public DIALOG, public ISDNPHONE {
public:
    // The window with the APP (the call services' view of it), the address
    // book, the own numbers, the outside-line prefix, the own number calls
    // go out from and the target list; hidden, with its tray icon. The
    // listeners start for the slots that are up.
    ISDNPHONEWINDOW(APPCORE *app, CALLSERVICEAPP *services, HASHLIST *callers, HASHLIST *targets,
                    const char *outsideline, const char *ownnumber, const char *targetlist, int lineup,
                    int secondlineup);
    ~ISDNPHONEWINDOW() override;

    // ---- what the core calls ---------------------------------------------------------
    void ShowWithNumber(const char *number) override;
    void AddTrayIcon() override;
    void RemoveTrayIcon() override;
    void SetDisplayText(const char *text) override;
    void UpdateShortDials() override;

    // ---- the window's handlers -------------------------------------------------------
    int OnCommand(int id) override;
    int OnPushbutton(int id) override;
    int OnControlEvent(int code, CONTROL *control, LPARAM data) override;
    int OnScroll(int code, CONTROL *control, int position) override;
    int OnTimer(UINT_PTR id) override;
    int OnHidden() override;
    int OnClose() override;
    LRESULT OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
    INT_PTR DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) override;

    // The assignment mode (check box 301) on or off.
    void SetAssignMode(int on);
    // The short-dial page 0 to 3.
    void SetPage(int page);
    int ShortDialPage;
    TASKBARICON *pTaskbarIcon;
    PUSHBUTTON *pShortDialButtons[ISDNPHONE_PAGEBUTTONS];
    PUSHBUTTON *pAssignButtons[ISDNPHONE_PAGEBUTTONS];   // NULL while not assigning
    PUSHBUTTON *pPickButton;
    ENTRYFIELD *pNumberField, *pInfoLine;
    CONTROL *pDialButton, *pRedialButton;
    DROPDOWNLIST *pOwnNumbers;
    SLIDER *pPlaySlider, *pRecSlider;
    CONTROLFONT *pNumberFont;
    HICON hWindowIcon;
    STRING TrayTip;
    HWND hGuiThreadWindow;

    // Assigns a short dial at the button's index through the address picker
    // (the new entry first).
    void AssignShortDial(int index);

protected:
    void SetButtonText(const char *text) override;
    void RepaintMeter(int slider) override;
    void StartHangupTimer(int milliseconds) override;
    void StopHangupTimer() override;
    STRING GetNumberText() override;
    void SetNumberText(const char *text) override;
    STRING GetChosenOwnNumber() override;
    int IsHidden() override;
    void Hide() override;
    int RingLine(const char *line) override;
    int WaitServing(EVENTSEM &event, int milliseconds) override;

private:
    // A control's text from any thread (sent to the window's thread).
    void SetControlText(int id, const char *text);
    STRING GetControlText(int id);
    void RecreateButton(PUSHBUTTON **button, int id);
    void PickNumber();
    int OnCustomDraw(struct tagNMCUSTOMDRAWINFO *draw, LRESULT *result);
    HICON LoadSmallIcon(int id);
};
