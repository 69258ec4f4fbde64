// The main window APP and the program start (main.cpp): the window that
// shows the call list, owns the application core (APPCORE) and everything
// the main program runs, and the application object ONDEL that makes it.
//
// Windows only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <functional>
#include <vector>

#include "app/core/appcore.h"
#include "app/services/callservice.h"
#include "app/window/mainparts_win32.h"
#include "merrow/window/listview.h"
#include "merrow/window/statusbar.h"
#include "merrow/window/taskbaricon.h"
#include "merrow/base/winapp.h"
#include "merrow/window/wincontrols.h"
#include "merrow/window/window.h"
#include "merrow/window/wintoolbar.h"

class WORKDIR;
class FAXSEND;
class ISDNPHONE;
class SEMITOOLTIP;
class ONDELAGENT;
struct POPUPVIEW;
class BASEIO;

// ---- process-wide values of the program start ---------------------------------------------

// Switches SERVICE, NODSS1 and FORCEFAXCAPABILITY.
extern int gServiceMode;
extern int gNoDss1;
extern int gForceFaxCapability;
// The main window's class ("ArvexOndelWinClass", "Service" appended in
// service mode): also what the single-instance test and the service program
// look for.
extern STRING gMainWindowClass;
// The fax spool folder that timer 5 polls.
extern STRING gAllUserSharedDir;

// Control ids, menus and texts of the main window.
#define APP_WINDOW_ID      2000   // window id, menu bar, accelerators
#define APP_LISTVIEW_ID    2001
#define APP_STATUSBAR_ID   2002
#define APP_TOOLBAR_ID     2003
#define APP_MENU_TRAY      2001
#define APP_MENU_LIST      2002
#define APP_CMD_CHANGEWORKDIR 1201
#define APP_CMD_EXIT       1299
#define IDS_LASTCALLSTART  2901   // the tray tooltip before the first call
#define IDS_COLUMNTITLES   2902   // "|" list of the four column titles
#define IDS_CALLSTATES     2906   // "|" list of call states (field 0 ringing, 3 ended at exit)
#define IDS_DROPTITLE      2910   // the fax viewer's title of a dropped file
#define IDS_TIPSFILE       2977
#define IDS_PRODUCTKEY     10002  // registry key and folder name
#define IDS_BANNERNAME     10001
#define IDS_HELPFILE       10003
#define IDS_SERVICECLIENT  2979   // a service start in client mode
#define IDS_SERVICETWICE   2922   // a service start while the program runs
#define IDS_REPLACEFILE    2927   // the file exists: replace it?
#define IDS_SOUNDFILEBAD   2959   // "$NAME": "$FILE" is no sound file
#define IDS_DTMFDIALHINT   2984   // hold the receiver to the speaker

// Timers of the main window.
#define APP_TIMER_POPUP        1
#define APP_TIMER_SHUTDOWN     2
#define APP_TIMER_RESTART      3
#define APP_TIMER_SCROLLLOCKBLINK 4
#define APP_TIMER_NEW_FAXJOBS  5
#define APP_TIMER_SAVELIST     6
#define APP_TIMER_SHOWPOPUP    7   // the popup after the old one has gone
#define APP_TIMER_SCROLLLOCKLIGHTOFF 8

// Posted by other threads: the title again (the network's server changed).
#define APP_MSG_UPDATETITLE (WM_APP + 0x33)
#define APP_MSG_NOTICE      (WM_APP + 0x34)   // posted: a notice box (NOTICE, deleted by the receiver)

// What the main window asks of the system that a test must never see done:
// shutting the PC down or restarting it, the Scroll-Lock light.
class APPPLATFORM {
public:
    virtual ~APPPLATFORM() {}
    // 0: shut down and power off; 1: restart.
    virtual void ShutdownWindows(int reboot);
    // 0 off, 1 on, 2 toggle.
    virtual void SetScrollLock(int state);
};

class APP : public WINDOW, public APPCORE, public APPUI, public CALLSERVICEAPP {
public:
    // ---- controls and the parts the window owns -------------------------------------------
    LISTVIEW *pList;                    // the call list view (id 2001)
    STATUSBAR *pStatusBar;              // id 2002
    NEWTOOLBAR *pToolbar;               // id 2003
    MENU *pMenuBar;                     // the menu bar (menu 2000)
    HMENU hMenuBar;                     // its handle
    SEMITOOLTIP *pPopup;                // the caller popup (PopupLock)
    ONDELAGENT *pAgent;                 // the agent character, NULL: none
    HFONT hListFont;                    // the call list's font, owned
    HANDLE hImportThread;               // the router call-list import
    volatile int ImportStop;
    TASKBARICON *pTray;
    MUTEXSEM LogFileLock;
    STRING LastCallText;                // the tray tooltip
    STRING ClickProgramText;
    STRING CurrentServerName;
    int EventsStoppedFlag;              // set by Cleanup: no more window effects
    int PopupsOff, AnswerphonesOff;     // commands 1117, 1118 (1119: NotificationsOff)
    WORKDIR *pWorkDir;
    FAXSEND *pFaxSend;
    ISDNPHONE *pPhone;
    MUTEXSEM PhoneLock;
    UINT TaskbarCreatedMessage;

    // Builds everything in order; the window is then shown, or hidden in the
    // tray (minimised, StartMinimized, service mode). platform NULL: the system's.
    explicit APP(int startminimised, APPPLATFORM *platform = NULL);
    ~APP() override;
    // Stops and deletes every active part; twice is harmless.
    void Cleanup();
    // Runs the work (which waits for other threads to end) while this
    // thread serves what other threads send to the window.
    void ServeWindowWhile(const char *what, const std::function<void()> &work) override;

    // ---- window handlers ------------------------------------------------------------------
    LRESULT WinProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
    int OnCommand(int id) override;
    int OnControlEvent(int code, CONTROL *control, LPARAM data) override;
    int OnTimer(UINT_PTR id) override;
    int OnSized() override;
    int OnShown() override;
    int OnFocusAcquired() override;
    int OnMinimized() override;
    int OnDropFiles(int count, STRINGARRAY *names) override;
    int OnClose() override;
    int OnEndSession() override;

    // ---- APPUI -------------------------------------------------------------------------------
    void InfoBox(const STRING &title, const STRING &text) override;
    void ShowHelpTopic(int topic) override;
    void RunIntroWizard() override;
    void SetStatusText(int part, const STRING &text) override;
    // The line status display: one pane per B channel ("DSS1 INFO" lines of
    // the monitor's thread, the device creation).
    void SetChannelStatus(const STRING &status) override;
    // An error box over the main window; the calling thread waits for it.
    void ErrorBox(const STRING &title, const STRING &text) override;
    void ShowNotice(const STRING &title, const STRING &text) override;
    void NoticeToUser(const char *text) override;
    // A notice posted to the window: title and text of its box.
    struct NOTICE {
        STRING Title;
        STRING Text;
    };
    // Notices of the start wait until the start is through.
    MUTEXSEM NoticeLock;
    int NoticesStarted = 0;
    std::vector<NOTICE *> PendingNotices;
    void StartNoticesShown();
    // One row per call record (the start, after the devices).
    void FillCallRows();
    // The engine arms and stops the main window's timers on any thread:
    // handed to the window's own thread (APPTIMERS).
    void SetTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;

    // ---- CALLSERVICEAPP: what the answering and fax machines use, on their threads ----
    using APPCORE::CapiToNational;
    using APPCORE::IsInSchedule;
    using APPCORE::RunProgram;
    using APPCORE::SetCallStatus;
    STRING GetSetting(const char *key) override;
    STRING GetText(int id) override;
    STRING GetMessagesDir() override;
    MUTEXSEM &GetOwnerLock() override;
    HASH *FindCallRecord(unsigned long handle, int mustfind) override;
    int SetOwner(HASH *record, const char *owner) override;
    void SetCallStatus(HASH *record, const char *status) override;
    void FinishCall(HASH *record, const char *status, const char *kind) override;
    int DeviceInfoFunction(const char *line) override;
    int DeviceInfoSubsysFunction(const char *line) override;
    int RunProgram(const char *cmdline, const char *args, const char *title, int wait) override;
    int IsInSchedule(const char *schedule) override;
    STRING MakeFileName(const char *prefix, const char *number, const char *extension,
                        const char *folder) override;
    STRING CapiToNational(const char *capinumber) override;
    int SaveLists(int calllist, int callers, int targets) override;
    STRING GetDeviceCtrlId(int slot) override { return APPCORE::GetDeviceCtrlId(slot); }
    // What the soft phone uses besides.
    void StoreSetting(const char *key, const char *value) override { SetSetting(key, STRING(value ? value : "")); }
    int IsShuttingDown() override { return EventsStopped.load(); }
    STRING MakeListEvent(const char *caller, const char *called, int id, const char *type, const char *msgfile,
                         int seen, int count, unsigned long long time, const char *status) override {
        return APPCORE::MakeListEvent(caller, called, id, type, msgfile, seen, count, time, status);
    }
    void DeviceInfoCallOutHandler(const char *line) override { APPCORE::DeviceInfoCallOutHandler(line); }
    // The ring's text on the soft phone's info line.
    void SetSoftPhoneDisplay(const STRING &text) override;
    STRING GetFilesDir() override;
    STRINGARRAY ListItemHandles(const char *number, const char *type) override;
    int GetNotificationsOff() override;
    int PostUserMessage(unsigned int msg, unsigned long long wparam, long long lparam) override;
    // Any thread: the timer starts on the window's own thread (it hides the
    // window's StartTimer, so every start of APP's timers goes this way).
    int StartTimer(int id, int milliseconds) override;
    void *GetWindowHandle() override;

    // ---- the call list view --------------------------------------------------------------------
    // The compare callback of the list view's sort: the context is the APP.
    static int CALLBACK Sort(LPARAM handle1, LPARAM handle2, LPARAM app);
    // Sorts the rows by LastSortColumn and LastSortOrder.
    void SortList();
    // Logs the callers of the first rows in their order.
    void LogRowOrder();
    // The enabled state of each command in the menu and of the toolbar
    // button with the same id.
    void UpdateCommandStates(HMENU menu);
    // A row for the record (sorted in when sort is set, scrolled into view).
    void InsertCallRow(const HASH &record, int sort);
    // The record's row at the end of the list, neither sorted in nor
    // scrolled into view, unless the list has a row of its handle already;
    // returns its handle.
    int AddCallRow(const HASH &record);
    // The same for a record whose handle has no row yet (the caller knows).
    void AddNewCallRow(const HASH &record, int handle);
    void RemoveCallRow(unsigned long handle);
    void UpdateCallRowImage(const HASH &record);
    void SetCallRowStatus(unsigned long handle, const STRING &status);
    void FitCallColumns(int fit, int hidestatuscolumn);
    void AutoWidthListview();
    // The call record of the one selected row; -1 when not exactly one is selected.
    int GetSelectedCallIndex();

    // ---- main-window services --------------------------------------------------------------------
    void UpdateTitle();
    void ArrangeControls();
    void PrepareMenu(HMENU menu);
    // The check marks of the pause switches 1117, 1118 and 1119 in the menu
    // and on the toolbar.
    void ShowSwitchStates(HMENU menu);
    // The check mark of the command in the menu and, for the menu bar, on
    // the toolbar button with the same id.
    void AppMenuCheck(HMENU menu, int command, int checked);
    void ShowTipOfTheDay(WINDOW *window, int flag);
    void MakeSoftPhone();
    int OpenMessageFile(const char *file, const char *title, int argument);
    // Every record's custom icon again (APPCORE::RenewCallIcons) and the
    // rows' images.
    void UpdateListIcons();
    // Loads the file as a sound; the error box 2959 ("$NAME": the entry,
    // "$FILE": the file) when it cannot be loaded.
    void CheckSoundFile(const char *file, const char *entryname);
    // Every announcement file of the lists (APPCORE::ListAnnouncementFiles).
    void CheckAnnouncementFiles();
    // Dials by DoubleClickCallback: 3 TAPI, 2 tones through the speaker, 1
    // the soft phone; anything else nothing.
    void DialNumber(const char *number, const char *name);
    // Plays the number's DTMF tones on the default wave output; 1 when the
    // output opened.
    int PlayDtmfNumber(const char *number);
    // The core's tray icon (TrayIconId) set and shown.
    void SetTrayIcon(int iconid) override;
    void SetTrayTooltip(const STRING &text) override;
    int HasTrayIcon() { return pTray != NULL; }
    // Shows the window from the tray (the tray icon's double click).
    void RestoreWindow();
    static void FaxSendCallback(CALLSERVICEAPP *app, const char *line, int jobid);
    void OnFaxSendStatus(const char *line, int jobid);

    // ---- the commands (appcommands.cpp) --------------------------------------------------------------
    // The one command handler: 1 for a command of the menus, toolbar,
    // accelerators and tray menu, 0 (nothing done) for any other id.
    int DoCommand(int id, const char *argument);
    // The settings dialog's control-event callback of the page with the fax
    // printer switch (301): OK carries the shield while the switch differs
    // from FaxSendActive. data: the APP.
    static void FaxSendSwitchChanged(void *data, HWND__ *dialog, int code, CONTROL *control);
    // What the commands ask of the window (APPUI).
    int AskBox(const STRING &title, const STRING &text, int buttons) override;
    std::vector<unsigned long> GetSelectedCallHandles() override;
    std::vector<unsigned long> GetCallRowHandles() override;
    void DeselectCallRow(unsigned long handle) override;
    void SetCallRowText(unsigned long handle, int column, const STRING &text) override;
    int EditAddressBook(HASH *entry, const STRING &outsideline) override;
    FAXSEND *GetFaxSend() override { return pFaxSend; }

    // ---- what later parts of the program fill -------------------------------------------------------
    void StartCallListImport();
    void SetAgentActive(int active);
    void SendNetworkCommand(const char *command);
    // The settings dialog on a page (0: the first), the own-number editor
    // and the SMS send dialog (destination, empty: none); 1 when they report
    // a change.
    int OpenSettingsDialog(int page);
    int EditOwnNumbers();
    // The own-number editor (owntargets_win32.cpp); 1 after OK.
    int EditTargets();
    int OpenSmsDialog(const char *destination);
    // The settings dialog on the page of a template id (0 or an id of no
    // page: the first); on OK the settings are applied at once. Non-zero
    // for OK.
    int SettingsDialog(int startpage);

    // ---- user messages, the caller popup and the agent (appmessages_win32.cpp) ----------------
    // WM_USER+1 to WM_USER+33: 1 for a message handled, 0 for any other.
    LRESULT OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
    // The engine's requests, from any thread: posted to the window, which
    // owns the request from then on (deleted here when it cannot be posted).
    void PostPopupRequest(int message, POPUPREQUEST *request) override;
    void SendUserMessage(int message) override;
    int IsVisibleOnScreen() override;
    // Under the popup lock.
    int StopPopupBlinking() override;
    // 1025: the old popup closed at once, the new one shown now or, when one
    // was closed, by timer 7 a second later. Deletes the request.
    void ShowCallerPopup(POPUPREQUEST *request);
    // Timer 7: the waiting popup shown.
    void ShowPendingPopup();
    // The agent's announcement (WM_USER+2). Deletes the request.
    void AnnounceCall(POPUPREQUEST *request);
    // Deletes the popup and agent requests still waiting in the queue (at
    // the end, when they will not be handled any more).
    void DropPopupRequests();
    // 1029 and 1057.
    void MarkNewestCall();
    void SelectCallForDelete(unsigned long handle);

    POPUPVIEW *pPendingPopup = nullptr; // waits for timer 7 (PopupLock)

    // ---- network mode and the router call-list import (appnetwork_win32.cpp) -----------------------
    // The network object for "*" with NetondelCallback, reading the own slot.
    NETWORKLINK *NewNetworkObject() override;
    // The network object's callback: the user value is the APP.
    static void NetondelThunk(void *app, int id, const char *computer, const char *command);
    static void NetondelRefusedThunk(void *app, const char *computer, int reason);
    // The import thread: the parameter is a heap copy of the router's address.
    static unsigned long __stdcall CallListImportThread(void *parameter);

private:
    // The real answering and fax machines of the own numbers.
    class MACHINES : public SERVICEFACTORY {
    public:
        APP *App;
        explicit MACHINES(APP *app) : App(app) {}
        CALLSERVICE *MakeAnswerphone(HASH *target, const STRING &controller) override;
        CALLSERVICE *MakeFaxmachine(HASH *target, const STRING &controller) override;
    };
    MACHINES Machines;
    APPTIMERS Timers;
    APPPLATFORM *pPlatform;
    APPPLATFORM OwnPlatform;
    // The Scroll-Lock light through the platform.
    void SetScrollLockLight(int state) override;
    // Timer 5: the fax print jobs in the spool folder.
    void PickUpFaxJobs();
    void ShowPopupMenu(int menuid, int trayversion);
    STRING AppKey();
};

// The fax printer switch's rule of FaxSendSwitchChanged: on a click (code 0)
// of the check box 301 of the page, the OK button (id 1) of the dialog that
// holds the page shows the shield exactly while the box differs from the
// stored state.
void ShowFaxSwitchShield(HWND dialog, int code, CONTROL *control, int stored);

// ---- program start ------------------------------------------------------------------------------

// Records a sound with the sound recorder dialog; with ask the file name
// comes from the save dialog (starting at name, with the filter), and an
// existing file is replaced only after Yes (text 2927). The file name, or
// the empty text when nothing was saved.
STRING RecordSoundFile(WINDOW *window, const char *name, int ask, const char *filter);

// The application object: makes APP when the message loop opens and shows it
// again on a re-open request.
class ONDEL : public APPLICATION {
public:
    WINDOW *pAppWindow;   // NULL before APPLICATION_OPEN, ONDEL_CREATING while it is made

    ONDEL(int *pargc, char **argv);
    int OnApplicationEvent(int event, unsigned int reserved, intptr_t argument, void *reservedptr) override;
    ~ONDEL() override;

protected:
    // The main window (tests make another one).
    virtual WINDOW *NewMainWindow(int startminimised);
};

#define ONDEL_CREATING ((WINDOW *)(intptr_t)-1)

// The program's main function on the frame.
int AppMain(int argc, char **argv, char **envp);
