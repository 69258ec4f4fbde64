// The main window APP: its construction in the order the program depends on,
// its teardown, the handlers of its window messages and timers, and the call
// list view. The window-free logic (row images, sort order, enabled
// commands, title, file names, spool jobs) is in appview.cpp; the core's
// settings and lists in appcore.cpp and its neighbours.
#include "app/window/approot.h"

#include <commdlg.h>
#include <shellapi.h>
#include <tapi.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/services/answerphone.h"
#include "app/services/faxmachine.h"
#include "app/services/faxsend.h"
#include "app/window/faxdialogs_win32.h"
#include "app/core/fontdesc.h"
#include "app/services/isdnphone.h"
#include "app/window/isdnphonewindow_win32.h"
#include "app/window/ondelintrowizard_win32.h"
#include "app/services/sms.h"
#include "merrow/devices/ios.h"
#include "app/window/semitooltip.h"
#include "app/window/soundrecorder_win32.h"
#include "app/core/wab_win32.h"
#include "merrow/base/arvex.h"
#include "merrow/window/datadialogs_win32.h"
#include "merrow/window/helpfile.h"
#include "merrow/media/images.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/devices/soundblaster.h"
#include "merrow/media/sounds.h"
#include "merrow/base/stringarray.h"
#include "merrow/window/winfont.h"
#include "merrow/window/winmisc_win32.h"
#include "merrow/base/winseams.h"
#include "merrow/base/workdir.h"

#include "app/window/imageviewer.h"

// Empty until step 17 of the constructor fills it. PickUpFaxJobs looks for waiting job files in
// this folder, so its timer is started only after that step.
STRING gAllUserSharedDir("");

namespace {

// The toolbar's buttons in their order: command, style (of NEWTOOLBAR::
// AddButton: 0x8000 shows the text, 0x10000 only lends its icon to the
// menus), icon.
struct APPTOOLBUTTON {
    int Command;
    int Style;
    int Icon;
};
const APPTOOLBUTTON kToolbarButtons[19] = {
    {1117, 3, 2063},          {1118, 2, 2064},          {1119, 2, 2065},           {1126, 0x8001, 2066},
    {1132, 0x8000, 2061},     {1111, 1, 2067},          {1120, 0, 2068},           {1106, 0x8001, 2069},
    {1105, 0x8000, 2070},     {1104, 0x8001, 2071},     {1107, 0x10000, 2062},     {1124, 0x10000, 2080},
    {1133, 0x10000, 2070},    {1150, 0x10000, 1},       {1131, 0x10000, 2066},     {1195, 0x10000, 10907},
    {1199, 0x10000, 1},       {1200, 0x10000, 10904},   {1299, 0x10000, 10906},
};

// The pointer belongs to the STRING passed in. For a temporary, as in Text0(Text(...)), it holds
// only until the end of the full statement, so it may go into a call but must not be kept in a
// variable.
const char *Text0(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// The value is copied while the record's keys are locked, so the caller gets its own STRING and no
// pointer into the record. A missing key and a value without a buffer both come back as the empty
// text, which is why callers convert or compare the result without a test.
STRING ValueIn(const HASH &record, const char *key) {
    record.Keys.Lock();
    int i = record.Find(key);
    const STRING *v = i >= 0 ? record.GetValueAt(i) : NULL;
    STRING value = v && v->Buffer ? *v : STRING("");
    record.Keys.Unlock();
    return value;
}

} // namespace

// ---- the system's side ------------------------------------------------------------------------------

void APPPLATFORM::ShutdownWindows(int reboot) { OSYS::ShutdownWindows(reboot); }

// ShutdownWindows and SetScrollLock act on the whole machine, so APP calls them through pPlatform.
// The constructor accepts another APPPLATFORM for them and falls back to its own member when it is
// given NULL.
void APPPLATFORM::SetScrollLock(int state) { OSYS::SetScrollLock(state); }

// ---- construction ---------------------------------------------------------------------------------------

APP::APP(int startminimised, APPPLATFORM *platform)
    : APPCORE(NULL, NULL, NULL), pList(NULL), pStatusBar(NULL), pToolbar(NULL), pMenuBar(NULL), hMenuBar(NULL), pPopup(NULL), pAgent(NULL),
      hListFont(NULL), hImportThread(NULL), ImportStop(0), pTray(NULL),
      EventsStoppedFlag(0), PopupsOff(0), AnswerphonesOff(0), pWorkDir(NULL), pFaxSend(NULL), pPhone(NULL),
      TaskbarCreatedMessage(0), Machines(this), pPlatform(platform ? platform : &OwnPlatform) {
    // Set before the first step, because the steps below already use the core; the destructor sets
    // it back to NULL as its last act.
    pUi = this;
    // Device threads hold the core's locks while they change the list, the
    // status bar and the tray through this window's thread: its waits for
    // them serve its messages.
    BindLocksToThread(::GetCurrentThreadId());
    PhoneLock.GuiThreadId = ::GetCurrentThreadId();
    LogFileLock.GuiThreadId = ::GetCurrentThreadId();
    NoDss1 = gNoDss1;
    ForceFaxCapability = gForceFaxCapability;
    SetServiceFactory(&Machines);
    SetContactSource(WindowsAddressBook());
    LogitPrint("APP::APP.0\n");

    // 1. The window, its list view, status bar, toolbar and menu bar.
    Create(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, Text0(Text(IDS_APPTITLE)), CW_USEDEFAULT,
           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, APP_WINDOW_ID, APP_WINDOW_ID,
           Text0(gMainWindowClass), NULL);
    // The handle exists only after Create. SetTimer, KillTimer and StartTimer all go through this
    // object, so a timer must not be started above this line.
    Timers.Window = hWnd;
    // The size of 10 by 10 is only a start value: ArrangeControls gives the list the room between
    // toolbar and status bar in step 14.
    pList = new LISTVIEW(0, 0, 0, 10, 10, hWnd, APP_LISTVIEW_ID, WS_EX_CLIENTEDGE);
    pStatusBar = new STATUSBAR(hWnd, APP_STATUSBAR_ID);
    // 16-pixel images (24 when the user switches to large symbols).
    pToolbar = new NEWTOOLBAR(hWnd, APP_TOOLBAR_ID, 16, 24, 1);
    pMenuBar = new MENU(*this);
    hMenuBar = pMenuBar->hMenu;
    LogitPrint("APP::APP.1\n");

    // 2. Settings, lists and locks are members; the work folder object, with
    // the windowing framework's part (menu greying, the change dialog).
    DataDialogsRegisterWorkDir();
    pWorkDir = new WORKDIR(this, "Arvex");
    TrayIconId = APP_ICON_TRAY;
    LastCallText = Text(IDS_LASTCALLSTART);

    // 3. The title with the version.
    STRING title = Text(IDS_APPTITLE);
    title.EnsureBuffer();
    title.Append(" V");
    title.AppendString(gVersion);
    title.AppendString(gSubVersion);
    SetText(title.Buffer);
    LogitPrint("APP::APP.2\n");

    // 4. The work folder of this start.
    STRING previous;
    // A result other than 0 means that the folder was moved; previous then holds the old one. Both
    // are needed again in step 20, where paths stored in the data are changed to the new folder.
    int moved = pWorkDir->GetWorkDir(this, APP_CMD_CHANGEWORKDIR, &gFilesDir, &previous, WORKDIR_TYPE_COMMONAPPDATA);
    LogitPrint("APP::APP.3 work folder %s moved %d\n", Text0(gFilesDir), moved);

    // 5. Data of older versions in the program folder.
    Migrate();
    // 6. Settings with their defaults.
    LoadSettings();
    LogitPrint("APP::APP.4\n");
    // 7. Data folders. 8. The three lists: the call list read (its newest
    // records), completed only once the devices listen (step 24).
    SetDataFolders();
    ReadCallList();
    LoadCallers();
    LoadTargets();
    LogitPrint("APP::APP.5 calls %d callers %d own numbers %d\n", CallList.GetItemCount(),
               Callers.GetItemCount(), Targets.GetItemCount());
    // 9. The settings of older versions raised.
    BOOL firstrun = UpgradeSettings();

    // 10. Fonts: the popup's a 12-point font of the icon titles' face when
    // none is chosen; the call list's own font when one is chosen.
    if (Setting("PopupFontnamesize").IsEmpty())
        (*pState)["PopupFontnamesize"] = FontDescriptionWithSize(GetIconTitleFontDescription(), 12);
    STRING listfont = Setting("ListFontnamesize");
    if (SettingInt("DoListFont") && listfont.NotEmpty()) {
        LOGFONTA lf;
        LogfontFromFontDescription(listfont.Buffer, 0, &lf);
        // A control does not copy the font it gets with WM_SETFONT but goes on using the handle.
        // The handle is therefore kept in hListFont for the life of the list, and the destructor
        // takes it away from the list before deleting it.
        hListFont = CreateFontIndirectA(&lf);
        if (hListFont)
            ::SendMessageA(pList->hWnd, WM_SETFONT, (WPARAM)hListFont, FALSE);
        LogitPrint("APP::APP list font %s: %s %d%s\n", listfont.Buffer, lf.lfFaceName, (int)lf.lfWeight,
                   hListFont ? "" : " not made");
    }
    LogitPrint("APP::APP.6\n");

    // 11. The toolbar: the menu bar's items get its icons, then the buttons.
    pToolbar->AttachMenu(pMenuBar, APP_WINDOW_ID, 0);
    // The array takes its size from kToolbarButtons, so a row added to that table needs no change
    // here as long as the table's own count of 19 is raised with it.
    NEWTOOLBAR::BUTTONSPEC buttons[sizeof(kToolbarButtons) / sizeof(kToolbarButtons[0])];
    int nbuttons = 0;
    for (const APPTOOLBUTTON &button : kToolbarButtons)
        buttons[nbuttons++] = {button.Command, button.Style, button.Icon};
    pToolbar->AddButtons(buttons, nbuttons, pMenuBar);
    pToolbar->Show(SW_SHOW);

    // 12. The list view: images, columns, widths, order.
    pList->CreateImageList(16, 16, gAppImageIcons, APP_IMAGECOUNT, TRUE);
    pList->SetFullRowSelect(TRUE);
    STRING titles = Text(IDS_COLUMNTITLES);
    // Columns 0 to 3 are caller, own number, date and time, and status. The same order is built
    // into the tab-separated text of AddNewCallRow and into the column numbers used by Sort,
    // SetCallRowStatus and FitCallColumns. These widths come first, so that stored ones can
    // replace them in RestoreColumnWidths below.
    static const int kWidths[4] = {96, 96, 128, 96};
    for (int i = 0; i < 4; i++) {
        STRING column = titles.Token(i, "|", 0);
        pList->InsertColumn(i, Text0(column), kWidths[i]);
    }
    pList->RestoreColumnWidths(Text0(AppKey()), "ListviewColWidths");
    SortList();
    LogitPrint("APP::APP.7\n");

    // 13. The list and the bar shown (the rows follow once the devices listen).
    ShowWindow(pList->hWnd, SW_SHOW);
    ShowWindow(pStatusBar->hWnd, SW_SHOW);
    LogitPrint("APP::APP.8\n");

    // 14. Position: stored, else 750 x 550 at the bottom right of the work area.
    if (!RestoreWindowPos(Text0(AppKey()), "WindowPos", 0)) {
        RECT work;
        WINDOW().GetWindowRect(&work);
        int w = work.right - work.left, h = work.bottom - work.top;
        // With a work area of 1920 by 1040 the window goes to 1169, 489. Its right edge is then at
        // 1919 and its bottom edge at 1039, one pixel short of the border each way.
        Move(w - 751, h - 551, 750, 550);
    }
    ArrangeControls();

    // 15. Title from the devices; shown, or hidden into the tray.
    UpdateTitle();
    if (startminimised || SettingInt("StartMinimized") || gServiceMode)
        Minimize();
    else
        Show(SW_SHOWNORMAL);
    LogitPrint("APP::APP.9\n");

    // 16. Let the window paint before the slower steps.
    WINDOW::WinProcessMessages(42);

    // 17. The fax spool folder.
    STRING common;
    GetSystemPath(common, WORKDIR_TYPE_COMMONAPPDATA);
    if (common.NotEmpty()) {
        gAllUserSharedDir = common;
        if (gAllUserSharedDir.Buffer[gAllUserSharedDir.StrLen - 1] != '\\')
            gAllUserSharedDir.Append("\\");
        gAllUserSharedDir.Append("Arvex\\");
        gAllUserSharedDir.AppendString(AppKey());
    } else {
        char temp[513] = "";
        // The call may use 512 of the 513 bytes. When the expanded text does not fit, a closing
        // zero is not assured, so the last byte is set by hand before the buffer is read as a
        // string.
        ExpandEnvironmentStringsA("%windir%\\temp", temp, 512);
        temp[512] = 0;
        gAllUserSharedDir = STRING(temp);
        gAllUserSharedDir.StripLast('\\');
    }
    ARVASSERTINFO(gAllUserSharedDir.NotEmpty(), "gAllUserSharedDir.NotEmpty()");
    LogitPrint("APP::APP.10 spool folder %s\n", Text0(gAllUserSharedDir));

    // 18. Area codes. 19. The first run.
    LoadLocations();
    if (firstrun)
        FirstRun();
    // 20. Paths into the folder the data were moved from.
    if (moved) {
        // Without the name of the old folder there is nothing to search for in the stored paths;
        // the case is reported and the paths stay as they are.
        if (previous.IsEmpty())
            ARVASSERTINFO(0, "olddir.NotNull()");
        else
            RelocateStoredPaths(previous.Buffer);
    }
    LogitPrint("APP::APP.11\n");

    // 21. Network and devices. 22. The router's call-list import.
    MakeNetworkAndDevices(FALSE);
    StartCallListImport();
    LogitPrint("APP::APP.12\n");

    // 23. Menu bar and its check marks.
    PrepareMenu(hMenuBar);
    UpdateCommandStates(hMenuBar);
    ShowSwitchStates(hMenuBar);
    DrawMenuBar(hWnd);

    // 24. Answering and fax machines. 25. The fax send queue. 26. SMS.
    MakeAnswerphones(!AnswerphonesOff);
    MakeFaxmachines(TRUE);
    // The call records completed and one row per record, the columns
    // fitted: after the devices, so that whatever the list holds the line
    // is watched and answered from the start.
    CompleteCallList();
    FillCallRows();
    FAXSENDDIALOG::Register();
    pFaxSend = new FAXSEND(&APP::FaxSendCallback, this);
    MakeSmsEngine();
    LogitPrint("APP::APP.13\n");

    // 27. The soft phone. 28. The agent character.
    if ((gLineUp || gSecondLineUp) && SettingInt("IsdnPhoneActive") && !pPhone)
        MakeSoftPhone();
    SetAgentActive(TRUE);

    // 29. The tray icon. 30. The fax job pickup.
    pTray = new TASKBARICON(hWnd, (UINT)TrayIconId.load(), Text0(LastCallText));
    StartTimer(APP_TIMER_NEW_FAXJOBS, 2500);
    LogitPrint("APP::APP.14\n");

    // 31. The tip of the day.
    ShowTipOfTheDay(this, 0);
    // Notices of the start (files kept aside) once the window is up.
    StartNoticesShown();
    LogitPrint("APP::APP.15\n");
}

// Gives each record of the call list a row, with drawing switched off meanwhile. Records are
// copied one at a time under the list's lock, and the rows are added without it. Sorting,
// scrolling and fitting the columns follow once at the end, as doing them per row would repeat the
// work for the whole list.
void APP::FillCallRows() {
    // The list is shown already: drawn once when all rows are in.
    if (pList)
        ::SendMessageA(pList->hWnd, WM_SETREDRAW, FALSE, 0);
    int count = CallList.GetItemCount();
    int lasthandle = 0, inserted = 0;
    // The handles that have a row: asking the list for each record's handle
    // would search all rows once per row. The set is read again from the
    // list whenever its row count is not the one the rows added here give
    // (a ring that came in a wait for the list's lock has added its row).
    std::unordered_set<int> shown;
    // A row count is never -1, so the first record always makes the loop read the handles that the
    // list view holds already.
    int rows = -1;
    for (int i = 0; i < count; i++) {
        HASH copy;
        CallList.Lock();
        // The count was read before the loop without holding the lock, so the index is tested
        // again here. After the unlock the pointer serves only as a sign that a record was found;
        // the work is done on the copy.
        const HASH *record = i < CallList.GetItemCount() ? CallList.GetItem(i) : NULL;
        if (record)
            copy = *record;
        CallList.Unlock();
        if (record && pList) {
            if (pList->GetItemCount() != rows) {
                shown.clear();
                rows = pList->GetItemCount();
                for (int row = 0; row < rows; row++)
                    shown.insert(pList->GetHandle(row, 0));
            }
            int handle = (int)ValueIn(copy, "@Handle").ToULong();
            // The second member of the result is true only when the handle was not in the set yet.
            // A record whose row came in through a ring, or a handle met twice, therefore gets no
            // further row.
            if (shown.insert(handle).second) {
                AddNewCallRow(copy, handle);
                rows = pList->GetItemCount();
            }
            lasthandle = handle;
            inserted = 1;
        }
    }
    LogitPrint("APP::FillCallRows %d rows added\n", pList ? pList->GetItemCount() : 0);
    // As for a single new row: the list sorted and the last record's row
    // scrolled into view, once.
    if (pList) {
        if (inserted) {
            SortList();
            pList->EnsureVisible(lasthandle, FALSE);
            LogitPrint("APP::FillCallRows sorted\n");
        }
        // The columns fitted before the list draws again: drawn once.
        AutoWidthListview();
        LogitPrint("APP::FillCallRows columns fitted\n");
        ::SendMessageA(pList->hWnd, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(pList->hWnd, NULL, TRUE);
    } else {
        AutoWidthListview();
    }
    LogRowOrder();
}

// This text names the place of the stored column widths and window position and also ends the
// spool folder's path. Changing the resource would leave the values and job files kept under the
// old text behind.
STRING APP::AppKey() { return Text(IDS_PRODUCTKEY); }

// ---- teardown ------------------------------------------------------------------------------------------

void APP::ServeWindowWhile(const char *what, const std::function<void()> &work) {
    ::ServeWindowWhile(hWnd, what, work);
}

// Ends the parts in the order of their dependence. At the end of a Windows session OnEndSession
// calls it, and the destructor calls it again, so the pointers deleted here are set to NULL and a
// second pass finds nothing to delete. The list view and the toolbar stay until the destructor,
// because the waits in here still serve the window.
void APP::Cleanup() {
    LogitPrint("APP::Cleanup.1\n");
    EventsStopped = 1;
    // Has to be set before anything is deleted. The waits below let window messages through, and
    // commands, notices, status texts, posted messages and most timers test this flag and drop
    // out, so they do not reach objects that are going away.
    EventsStoppedFlag = 1;
    LogitPrint("APP::Cleanup.2\n");
    PopupLock.Obtain();
    delete pPopup;
    pPopup = NULL;
    delete pPendingPopup;
    pPendingPopup = NULL;
    PopupLock.Release();
    DropPopupRequests();
    LogitPrint("APP::Cleanup.3\n");
    // The light goes off now: the window's timers end with it.
    DoScrollLockBlinking(2);
    LogitPrint("APP::Cleanup.4\n");
    // Each wait for another thread's end serves the window meanwhile.
    ServeWindowWhile("services", [this] {
        MakeAnswerphones(FALSE);
        MakeFaxmachines(FALSE);
    });
    LogitPrint("APP::Cleanup.5\n");
    SetAgentActive(FALSE);
    LogitPrint("APP::Cleanup.6\n");
    ServeWindowWhile("sending", [this] {
        // The pointers are taken out under the lock and the objects deleted after its release.
        // Whoever takes the lock next finds NULL, and nobody has to wait for it while the engine
        // ends. The engine goes before the device that is kept beside it.
        SmsLock.Obtain();
        SMS *engine = pSms;
        BASEIO *device = pSmsDevice;
        pSms = NULL;
        pSmsDevice = NULL;
        SmsLock.Release();
        delete engine;
        delete device;
        FAXSEND *faxsend = pFaxSend;
        pFaxSend = NULL;
        delete faxsend;
    });
    // The soft phone is a window of this thread: it ends here.
    PhoneLock.Obtain();
    ISDNPHONE *phone = pPhone;
    pPhone = NULL;
    PhoneLock.Release();
    delete phone;
    LogitPrint("APP::Cleanup.7\n");
    // The import thread watches this flag through the address it was given, so the flag must be
    // set before the wait, which has no time limit. It also keeps StartCallListImport from making
    // another thread while messages are served during the teardown.
    ImportStop = 1;
    if (hImportThread) {
        HANDLE import = hImportThread;
        ServeWindowWhile("import", [import] { WaitForSingleObject(import, INFINITE); });
        CloseHandle(hImportThread);
        hImportThread = NULL;
    }
    LogitPrint("APP::Cleanup.8\n");
    ServeWindowWhile("devices", [this] {
        DeleteMonitor(0);
        DeleteMonitor(1);
        // pNetondel may point to the same object as pOwnNetwork. It is cleared before the delete,
        // since SendNetworkCommand sends to whatever it holds when it is not NULL.
        NETWORKLINK *own = pOwnNetwork;
        if (pNetondel == own)
            pNetondel = NULL;
        pOwnNetwork = NULL;
        delete own;
    });
    LogitPrint("APP::Cleanup.9\n");
    // Calls still ringing end with "ended at exit" in this list (a
    // client's too: its network object is gone by now).
    int endedcalls = EndRingingCallsAtExit();
    LogitPrint("APP::Cleanup.10 %d ringing calls ended\n", endedcalls);
    // A save a network line asked for and the timer has not made yet.
    if (SavePendingCallList())
        LogitPrint("APP::Cleanup the call list written at the end\n");
    // The rings' writes handed to the list writer are done, its thread ended.
    StopWriter();
    // Widths and position can only be read while the window and its list exist, so they are stored
    // here and not in the destructor's later steps. Without either of them the earlier stored
    // values stay.
    if (hWnd && pList) {
        pList->StoreColumnWidth(Text0(AppKey()), "ListviewColWidths");
        StoreWindowPos(Text0(AppKey()), "WindowPos");
    }
    LogitPrint("APP::Cleanup.11\n");
    delete pTray;
    pTray = NULL;
    LogitPrint("APP::Cleanup.12\n");
}

APP::~APP() {
    Cleanup();
    // Windows does not count the users of a font, so the list is put back to its default font
    // first; only then may the handle be deleted below.
    if (pList && pList->hWnd)
        ::SendMessageA(pList->hWnd, WM_SETFONT, 0, FALSE);
    if (hListFont)
        DeleteObject(hListFont);
    hListFont = NULL;
    // The toolbar gives the window its own procedure back first.
    delete pToolbar;
    pToolbar = NULL;
    delete pMenuBar;
    pMenuBar = NULL;
    delete pStatusBar;
    pStatusBar = NULL;
    delete pList;
    pList = NULL;
    delete pWorkDir;
    pWorkDir = NULL;
    pUi = NULL;
}

// ---- handlers ------------------------------------------------------------------------------------------------

LRESULT APP::WinProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    // The program's own messages are answered here with 1. Cases that end with break go on to
    // WINDOW::WinProc after their work, so the framework still sees creation, destruction,
    // notifications and power changes.
    switch (msg) {
    case WM_CREATE:
        // Windows hands out the number of this message at run time, so it cannot be a case label
        // and is compared in the default branch instead.
        TaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
        DragAcceptFiles(hWnd, TRUE);
        break;
    case WM_DESTROY:
        DragAcceptFiles(hWnd, FALSE);
        break;
    case WM_NOTIFY: {
        const NMHDR *hdr = (const NMHDR *)lparam;
        // The code in the header is unsigned while the list view's notification numbers are
        // negative, hence the cast. Ctrl+A is recognised by the key A together with the high bit
        // of the Ctrl key's state, which means that the key is down.
        if (hdr && pList && hdr->hwndFrom == pList->hWnd && hdr->code == (UINT)LVN_KEYDOWN) {
            const NMLVKEYDOWN *key = (const NMLVKEYDOWN *)lparam;
            if ((key->wVKey == 'A' || key->wVKey == 'a') && (GetKeyState(VK_CONTROL) & 0x8000))
                pList->SelectAll();
        }
        break;
    }
    case WM_POWERBROADCAST:
        if (wparam == PBT_APMRESUMESUSPEND || wparam == PBT_APMRESUMESTANDBY) {
            LogitPrint("APP::WinProc the PC woke up\n");
            // In network mode 1 a line to the server finds out whether the connection outlived the
            // sleep. Otherwise, with device type 1, command 1103 is posted and not called, so it
            // runs only after this broadcast has been answered.
            if (SettingInt("NetworkMode") == 1)
                SendNetworkCommand("SERVER PING");
            else if (Setting("DeviceType").Equals("1"))
                ::PostMessageA(hWnd, WM_COMMAND, 1103, 0);
        }
        break;
    case APP_MSG_AGENT:
        AnnounceCall((POPUPREQUEST *)lparam);
        return 1;
    case APP_MSG_TIMER:
        Timers.Handle(msg, wparam, lparam);
        return 1;
    case APP_MSG_UPDATETITLE:
        UpdateTitle();
        return 1;
    case APP_MSG_NOTICE: {
        // The posted message carries the ownership of the notice. It is deleted here in either
        // case, also when the program is ending and the box is left out.
        NOTICE *notice = (NOTICE *)lparam;
        if (notice && !EventsStoppedFlag) {
            LogitPrint("APP::Notice shown: %s\n", Text0(notice->Text));
            WINARVEX::InfoMsgBox(hWnd, Text0(notice->Title), Text0(notice->Text));
        }
        delete notice;
        return 1;
    }
    case WMU_TRAYICON:
        // The tray icon sends the mouse message in lparam. RestoreWindow posts the same pair from
        // other threads, so a change to this test has to be made there as well.
        if (lparam == WM_LBUTTONDBLCLK) {
            RestoreWindow();
        } else if (lparam == WM_RBUTTONDOWN) {
            ShowPopupMenu(APP_MENU_TRAY, 1);
        }
        return 1;
    default:
        // The first test matters because the number is 0 before WM_CREATE and after a failed
        // registration, and WM_NULL is 0 too: ShowPopupMenu posts that message to this very
        // window.
        if (TaskbarCreatedMessage && msg == TaskbarCreatedMessage) {
            LogitPrint("APP::WinProc the taskbar was made again\n");
            if (pTray)
                pTray->Recreate(1);
            else
                pTray = new TASKBARICON(hWnd, (UINT)TrayIconId.load(), Text0(LastCallText));
            if (pPhone)
                pPhone->AddTrayIcon();
            return 1;
        }
        break;
    }
    return WINDOW::WinProc(msg, wparam, lparam);
}

int APP::OnCommand(int id) {
    LogitPrint("APP::OnCommand entered id=%ld\n", (long)id);
    // Cleanup serves the window while it waits for threads, so a click can still arrive here after
    // the teardown has begun. It is answered as done and nothing is started.
    if (EventsStoppedFlag) {
        LogitPrint("APP::OnCommand %d: the program is ending\n", id);
        return 1;
    }
    return DoCommand(id, NULL);
}

int APP::OnControlEvent(int code, CONTROL *control, LPARAM data) {
    if (!control || !pList || control->hWnd != pList->hWnd)
        return 0;
    switch (code) {
    case (int)LVN_COLUMNCLICK:
        // The data is the number of the clicked column. SortList reads order and column from the
        // settings, so the click has to be worked in before it; SaveLists with three zeros stands
        // between them and asks for none of the three lists.
        ClickSortColumn((int)data);
        SaveLists(0, 0, 0);
        SortList();
        return 1;
    case (int)LVN_ITEMCHANGED:
        UpdateCommandStates(hMenuBar);
        return 1;
    case (int)NM_RCLICK:
        ShowPopupMenu(APP_MENU_LIST, 0);
        return 1;
    case (int)NM_DBLCLK:
        // Acts on a single selected row only. A record with a message file runs command 1116; one
        // without it runs 1113, provided that DoubleClickCallback is not 0. The record is copied
        // under the lock, and both commands run without it.
        if (pList->GetSelectedCount() == 1) {
            int index = GetSelectedCallIndex();
            HASH copy;
            CallList.Lock();
            if (index >= 0 && index < CallList.GetItemCount())
                copy = *CallList.GetItem(index);
            CallList.Unlock();
            if (ValueIn(copy, "MsgFile").NotEmpty())
                DoCommand(1116, NULL);
            else if (SettingInt("DoubleClickCallback"))
                DoCommand(1113, NULL);
        }
        return 1;
    default:
        return 0;
    }
}

int APP::OnTimer(UINT_PTR id) {
    // While the program ends only the call list's write is still due.
    if (EventsStoppedFlag && id != APP_TIMER_SAVELIST) {
        StopTimer(id);
        return 1;
    }
    switch (id) {
    case APP_TIMER_POPUP:
        // Cases meant to happen once stop their timer before they act. The timer for fax jobs is
        // left running here; PickUpFaxJobs pauses it itself when there is work.
        StopTimer(id);
        PopupLock.Obtain();
        delete pPopup;
        pPopup = NULL;
        PopupLock.Release();
        return 1;
    case APP_TIMER_SHOWPOPUP:
        StopTimer(id);
        ShowPendingPopup();
        return 1;
    case APP_TIMER_SHUTDOWN:
    case APP_TIMER_RESTART:
        StopTimer(id);
        // The restart timer passes 1 and the shutdown timer 0. The quit message follows in both
        // cases, so the program leaves its message loop on its own.
        pPlatform->ShutdownWindows(id == APP_TIMER_RESTART ? 1 : 0);
        PostQuitMessage(0);
        return 1;
    case APP_TIMER_SCROLLLOCKBLINK:
    case APP_TIMER_SCROLLLOCKLIGHTOFF:
        OnScrollLockTimer((int)id);
        return 1;
    case APP_TIMER_NEW_FAXJOBS:
        PickUpFaxJobs();
        return 1;
    case APP_TIMER_SAVELIST:
        StopTimer(id);
        SaveLists(1, 0, 0);
        return 1;
    default:
        ARVASSERTINFO(FALSE, "timer %d", (int)id);
        return 1;
    }
}

// Called every 2.5 seconds by the fax job timer. User and page count come out of the file name:
// names that cannot be parsed and jobs of other users are left in the folder, the rest are handed
// to SendFaxFile and then deleted.
void APP::PickUpFaxJobs() {
    STRING user = OSYS::GetUserName();
    STRINGARRAY files(16);
    OSYS::ListFiles(FILENAME(gAllUserSharedDir), "ondfax_*.sff", &files, 0);
    if (files.GetItemCount() == 0)
        return;
    // The timer rests while files are being handed over, so that a tick served in the meantime
    // cannot offer the same file a second time. The early return above leaves it running, and the
    // last line starts it again; an exit added between the two would end the pickup.
    StopTimer(APP_TIMER_NEW_FAXJOBS);
    for (int i = 0; i < files.GetItemCount(); i++) {
        const STRING *path = files.GetItem(i);
        if (!path || path->IsEmpty())
            continue;
        STRING jobuser;
        int pages = 0;
        if (!ParseFaxJobName(path->Buffer, jobuser, pages)) {
            LogitPrint("APP::PickUpFaxJobs %s is no job file\n", path->Buffer);
            continue;
        }
        if (!IsFaxJobForUs(jobuser, user, gServiceMode)) {
            LogitPrint("APP::PickUpFaxJobs %s belongs to %s: kept\n", path->Buffer, Text0(jobuser));
            continue;
        }
        SendFaxFile(path->Buffer, pages);
        if (!FILENAME(*path).Delete())
            LogitPrint("APP::PickUpFaxJobs %s not deleted: offered again\n", path->Buffer);
    }
    StartTimer(APP_TIMER_NEW_FAXJOBS, 2500);
}

int APP::OnSized() {
    ArrangeControls();
    return 1;
}

int APP::OnShown() { return 1; }

int APP::OnFocusAcquired() {
    // The keyboard belongs to the call list, so the main window passes the focus on. During the
    // teardown, or before the list is made, there is nothing to pass it to.
    if (EventsStoppedFlag || !pList)
        return 0;
    ::SetFocus(pList->hWnd);
    if (pList->GetFocusedHandle() == -1)
        ::SendMessageA(hWnd, WM_USER + 5, 0, 0);
    return 0;
}

int APP::OnMinimized() {
    // A minimised window is hidden completely and leaves the taskbar. The way back is the tray
    // icon, whose double click ends in RestoreWindow.
    Show(SW_HIDE);
    return 1;
}

int APP::OnDropFiles(int count, STRINGARRAY *names) {
    // The loop is bounded by the reported count and by the names really in the array, and a NULL
    // array ends it at once.
    for (int i = 0; names && i < names->GetItemCount() && i < count; i++) {
        const STRING *name = names->GetItem(i);
        // The type is read from the last three characters, without the dot, so a shorter name has
        // none. OpenMessageFile makes the same test.
        if (!name || name->StrLen < 3)
            continue;
        STRING type = name->Right(3);
        if (type.Equals("WAV") || type.Equals("SFF"))
            OpenMessageFile(name->Buffer, Text0(Text(IDS_DROPTITLE)), -1);
        else
            LogitPrint("APP::OnDropFiles %s ignored\n", name->Buffer);
    }
    return 1;
}

int APP::OnClose() {
    // In service mode closing only minimises the window, whatever the setting says. Otherwise the
    // quit message ends the message loop; the objects are not deleted here but later, by Cleanup
    // in the destructor.
    if (SettingInt("MinimizeForX") || gServiceMode) {
        Minimize();
    } else {
        LogitPrint("APP::OnClose the program ends\n");
        PostQuitMessage(0);
    }
    return 1;
}

// Windows may end the process as soon as the end of the session has been answered, before the
// destructor gets its turn, so Cleanup runs right here. In service mode the program goes on
// without a user: only the tray icons are removed, and with pTray at NULL the next taskbar message
// makes a new one.
int APP::OnEndSession() {
    if (!gServiceMode) {
        Cleanup();
        return 1;
    }
    delete pTray;
    pTray = NULL;
    if (pPhone)
        pPhone->RemoveTrayIcon();
    return WINDOW::OnEndSession();
}

// Chooses by the last three characters. WAV goes to the user's own player when one is set and
// switched on, else to the program registered for the file, else to the shell; SFF goes to the
// user's viewer or the built-in one. The result 1 means that the type is known, even if the fax
// could not be read; 0 means that it is not.
int APP::OpenMessageFile(const char *file, const char *title, int argument) {
    STRING name(file ? file : "");
    if (name.StrLen < 3)
        return 0;
    STRING type = name.Right(3);
    STRING quoted(name);
    // Quotes keep a path with blanks together as one argument: C:\My Files\a.wav is passed on as
    // "C:\My Files\a.wav". The unquoted name is still needed for FindExecutable and for loading
    // the image.
    if (quoted.Buffer[0] != '"') {
        quoted = STRING("\"") + name;
        quoted.Append("\"");
    }
    STRING apptitle = Text(IDS_APPTITLE);
    if (type.Equals("WAV")) {
        STRING special = Setting("PlaybackSpecialCmdline");
        if (SettingInt("PlaybackDoSpecial") && special.NotEmpty()) {
            RunProgram(this, special.Buffer, quoted.Buffer, apptitle.Buffer, 0);
        } else {
            char program[MAX_PATH + 1] = "";
            // FindExecutable reports success by a value above 32; up to 32 it is an error code,
            // and the shell is asked instead.
            if ((INT_PTR)FindExecutableA(name.Buffer, ".", program) > 32)
                RunProgram(this, program, quoted.Buffer, apptitle.Buffer, 0);
            else
                OSYS::ShellExecuteRun(hWnd, quoted.Buffer, NULL, ".");
        }
        return 1;
    }
    if (type.Equals("SFF")) {
        STRING special = Setting("FaxviewSpecialCmdline");
        if (SettingInt("FaxviewDoSpecial") && special.NotEmpty()) {
            RunProgram(this, special.Buffer, quoted.Buffer, apptitle.Buffer, 0);
        } else {
            BASEIMAGE *image = CreateImage("IMAGE SFF:");
            if (!image || !image->Load(FILENAME(name))) {
                LogitPrint("APP::OpenMessageFile %s cannot be read as a fax\n", name.Buffer);
                delete image;
                return 1;
            }
            // The viewer owns itself and the image.
            new IMAGEVIEWER(image, title, this, argument);
        }
        return 1;
    }
    return 0;
}

// ---- APPUI ----------------------------------------------------------------------------------------------------

void APP::InfoBox(const STRING &title, const STRING &text) {
    WINARVEX::InfoMsgBox(hWnd, Text0(title), Text0(text));
}

void APP::ShowNotice(const STRING &title, const STRING &text) {
    LogitPrint("APP::ShowNotice %s\n", Text0(text));
    // The notice has one owner at a time. Before the start is through it goes to PendingNotices,
    // later to the message queue and from there to WinProc; if it cannot be posted it is deleted
    // below.
    NOTICE *notice = new NOTICE{title, text};
    NoticeLock.Obtain();
    // Until the start is through the notices wait: a box during the start
    // would hold up the devices.
    if (!NoticesStarted) {
        PendingNotices.push_back(notice);
        // NULL marks the notice as handed over, so the code after the unlock neither posts nor
        // deletes it.
        notice = NULL;
    }
    NoticeLock.Release();
    if (notice && (!hWnd || EventsStoppedFlag || !::PostMessageA(hWnd, APP_MSG_NOTICE, 0, (LPARAM)notice))) {
        LogitPrint("APP::ShowNotice not posted\n");
        delete notice;
    }
}

void APP::StartNoticesShown() {
    NoticeLock.Obtain();
    // Flag and swap belong under one hold of the lock. A notice from another thread is then either
    // in the list taken here or sees the flag and posts itself, and none is left lying in between.
    NoticesStarted = 1;
    std::vector<NOTICE *> pending;
    pending.swap(PendingNotices);
    NoticeLock.Release();
    for (NOTICE *notice : pending)
        if (!hWnd || !::PostMessageA(hWnd, APP_MSG_NOTICE, 0, (LPARAM)notice))
            delete notice;
}

void APP::NoticeToUser(const char *text) { TellUser(STRING(text ? text : "")); }

void APP::ErrorBox(const STRING &title, const STRING &text) {
    LogitPrint("APP::ErrorBox %s\n", Text0(text));
    WINARVEX::ErrorMsgBox(hWnd, Text0(title), Text0(text));
}

void APP::SetChannelStatus(const STRING &status) {
    // The core gets the status first, so it is passed on even when there is no bar to show it or
    // the program is ending.
    APPCORE::SetChannelStatus(status);
    if (!pStatusBar || EventsStoppedFlag)
        return;
    CHANNELPANES panes = ChannelPanes(status, pStatusBar->GetPartCount());
    if (panes.Dropped)
        LogitPrint("APP::SetChannelStatus %d channels beyond the sixth not shown\n", panes.Dropped);
    if (panes.Single) {
        pStatusBar->SetSinglePart();
        return;
    }
    // A width count of 0 means that the bar's present division is kept; the current number of
    // parts was given to ChannelPanes for that decision.
    if (panes.WidthCount)
        pStatusBar->SetParts(panes.WidthCount, panes.Widths);
    // Labels and icons are counted from 1 like the parts they go to, so part 0 is left alone. An
    // icon number of 0 or less is passed as -1.
    for (int i = 1; i <= panes.Panes; i++) {
        pStatusBar->SetText(Text0(panes.Labels[i]), i);
        pStatusBar->SetIcon(panes.Icons[i] > 0 ? panes.Icons[i] : -1, i);
    }
}

void APP::ShowHelpTopic(int topic) {
    LogitPrint("APP::ShowHelpTopic %d\n", topic);
    HELPFILE::Instance()->ShowTopic((unsigned int)topic);
}

void APP::RunIntroWizard() { RunFirstRunWizard(*this); }

void APP::SetStatusText(int part, const STRING &text) {
    if (pStatusBar && !EventsStoppedFlag)
        pStatusBar->SetText(Text0(text), part);
}

// KillTimer ends a timer by setting -1. A negative time is therefore raised to 0 here and in
// StartTimer, or a request to start would be taken as one to stop.
void APP::SetTimer(int id, int milliseconds) { Timers.Set(id, milliseconds < 0 ? 0 : milliseconds); }

void APP::KillTimer(int id) { Timers.Set(id, -1); }

// ---- CALLSERVICEAPP ----------------------------------------------------------------------------------------

STRING APP::GetSetting(const char *key) { return Setting(key); }

STRING APP::GetText(int id) { return Text(id); }

STRING APP::GetMessagesDir() { return gMessagesDir.Path; }

MUTEXSEM &APP::GetOwnerLock() { return OwnerLock; }

// Here and in the methods around it the call names APPCORE explicitly. Without that it would find
// this class's own method of the same name and parameters and call itself without end.
HASH *APP::FindCallRecord(unsigned long handle, int mustfind) { return APPCORE::FindCallRecord(handle, mustfind); }

int APP::SetOwner(HASH *record, const char *owner) { return APPCORE::SetOwner(record, owner); }

void APP::SetCallStatus(HASH *record, const char *status) {
    // Callers may pass NULL for the text; it becomes an empty STRING before it reaches the core.
    APPCORE::SetCallStatus(record, STRING(status ? status : ""));
}

void APP::FinishCall(HASH *record, const char *status, const char *kind) {
    APPCORE::FinishCall(record, status, kind);
}

int APP::DeviceInfoFunction(const char *line) { return APPCORE::DeviceInfoFunction(line); }

int APP::DeviceInfoSubsysFunction(const char *line) { return APPCORE::DeviceInfoSubsysFunction(line); }

int APP::RunProgram(const char *cmdline, const char *args, const char *title, int wait) {
    return APPCORE::RunProgram(this, cmdline, args, title, wait);
}

int APP::IsInSchedule(const char *schedule) { return APPCORE::IsInSchedule(STRING(schedule ? schedule : "")); }

STRING APP::MakeFileName(const char *prefix, const char *number, const char *extension, const char *folder) {
    return APPCORE::MakeFileName(prefix, number, extension, folder);
}

STRING APP::CapiToNational(const char *capinumber) {
    return APPCORE::CapiToNational(STRING(capinumber ? capinumber : ""));
}

int APP::SaveLists(int calllist, int callers, int targets) { return APPCORE::SaveLists(calllist, callers, targets); }

STRING APP::GetFilesDir() { return gFilesDir; }

STRINGARRAY APP::ListItemHandles(const char *number, const char *type) {
    return APPCORE::ListItemHandles(number, type);
}

int APP::GetNotificationsOff() { return NotificationsOff; }

// Returns 1 only when the message was put into the queue. On 0 nobody will receive it, which
// matters to a caller whose lparam points to something that has to be freed.
int APP::PostUserMessage(unsigned int msg, unsigned long long wparam, long long lparam) {
    if (!hWnd || EventsStoppedFlag)
        return 0;
    return ::PostMessageA(hWnd, msg, (WPARAM)wparam, (LPARAM)lparam) ? 1 : 0;
}

int APP::StartTimer(int id, int milliseconds) { return Timers.Set(id, milliseconds < 0 ? 0 : milliseconds); }

void *APP::GetWindowHandle() { return hWnd; }

// ---- the call list view ----------------------------------------------------------------------------------------

int CALLBACK APP::Sort(LPARAM handle1, LPARAM handle2, LPARAM context) {
    APP *app = (APP *)context;
    int column = 0, order = 0;
    app->pList->GetSortState(&column, &order);
    STRING text1, text2;
    // The rows carry the handles of their records, and the comparison gets both. For column 2, the
    // date and time, the displayed texts are not fetched and go over empty; for the others they
    // are read from the list for each comparison.
    if (column != 2) {
        text1 = app->pList->GetItemText((int)handle1, column);
        text2 = app->pList->GetItemText((int)handle2, column);
    }
    return app->CompareCallRows((unsigned long)handle1, (unsigned long)handle2, column, order, text1, text2);
}

void APP::LogRowOrder() {
    if (!pList)
        return;
    STRING order("");
    int rows = pList->GetItemCount();
    // At most 20 rows are written, each with the text of its first column cut to the buffer of 128
    // bytes. Rows are asked for by position and not by handle, because the order on the screen is
    // what the line should show.
    for (int row = 0; row < rows && row < 20; row++) {
        char text[128] = "";
        LVITEMA item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = (int)sizeof(text);
        ::SendMessageA(pList->hWnd, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)&item);
        order.AppendPrintf("%s%s", row ? "|" : "", text);
    }
    LogitPrint("APP::LogRowOrder %d rows: %s\n", rows, Text0(order));
}

void APP::SortList() {
    if (!pList)
        return;
    // The list calls Sort back for pairs of rows until pList->Sort returns, and each call ends in
    // CompareCallRows. The begin and end calls enclose that whole time, so they must stay paired
    // and no return may come between them.
    BeginCallSort();
    pList->Sort(SettingInt("LastSortOrder"), SettingInt("LastSortColumn"), &APP::Sort, (LPARAM)this);
    EndCallSort();
}

// Finds the selected row's record by its handle, and returns -1 unless exactly one row is selected
// and has a record. The lock is released before the return, so the index can be out of date by
// then; UpdateCommandStates and the double click test its range again under the lock.
int APP::GetSelectedCallIndex() {
    if (!pList || pList->GetSelectedCount() != 1)
        return -1;
    int handle = pList->GetSelectedHandle(0);
    char key[24];
    // Records hold their handle as decimal text, so it is compared as text. The step over unsigned
    // int keeps the value free of a sign: -1 is written as 4294967295.
    SafeSnprintf(key, sizeof(key), "%lu", (unsigned long)(unsigned int)handle);
    int index = -1;
    CallList.Lock();
    for (int i = 0; i < CallList.GetItemCount() && index < 0; i++)
        if (CallList.GetItem(i) && ValueIn(*CallList.GetItem(i), "@Handle").Equals(key))
            index = i;
    CallList.Unlock();
    if (index == -1)
        ARVASSERTINFO(0, "!mustfind || idx!=-1");
    return index;
}

void APP::UpdateCommandStates(HMENU menu) {
    int selected = pList ? pList->GetSelectedCount() : 0;
    HASH copy;
    int have = 0;
    if (selected == 1) {
        int index = GetSelectedCallIndex();
        CallList.Lock();
        if (index >= 0 && index < CallList.GetItemCount()) {
            copy = *CallList.GetItem(index);
            have = 1;
        }
        CallList.Unlock();
    }
    APPCOMMANDSTATE states[APP_COMMANDSTATES];
    // Without exactly one selected record the states are worked out from the count alone, and NULL
    // stands for the record. The copy lets this run after the list's lock has been released.
    GetCommandStates(selected, have ? &copy : NULL, states);
    MENU wrapper(menu);
    for (int i = 0; i < APP_COMMANDSTATES; i++) {
        // A NULL menu skips only the menu items. The toolbar's buttons are set on each call, also
        // when the menu is a popup that is about to open.
        if (menu)
            wrapper.EnableItem(states[i].Command, states[i].Enabled);
        if (pToolbar)
            pToolbar->EnableButton(states[i].Command, states[i].Enabled);
    }
}

void APP::InsertCallRow(const HASH &record, int sort) {
    if (!pList)
        return;
    int handle = AddCallRow(record);
    // Sorting moves the rows, so it has to come before the new row is scrolled into view. The
    // handle still names the row afterwards, which a row number would not.
    if (sort)
        SortList();
    pList->EnsureVisible(handle, FALSE);
}

int APP::AddCallRow(const HASH &record) {
    int handle = (int)ValueIn(record, "@Handle").ToULong();
    // A ring that came while the start filled the list has its row already.
    if (!pList->HasRecord(handle))
        AddNewCallRow(record, handle);
    return handle;
}

// Does not look whether the handle has a row already, so the caller must have made sure of that:
// AddCallRow asks the list, and FillCallRows uses its set of handles.
void APP::AddNewCallRow(const HASH &record, int handle) {
    STRING text = ValueIn(record, "CallerDescription");
    // The fields follow the column order, divided by tabs. A missing value is empty but its tab is
    // still added, so a record without a caller text starts with a tab and its own number stays in
    // column 1.
    text.EnsureBuffer();
    text.Append("\t");
    text.AppendString(ValueIn(record, "TargetDescription"));
    text.Append("\t");
    text.AppendString(ValueIn(record, "DateTime"));
    text.Append("\t");
    text.AppendString(ValueIn(record, "Status"));
    // UpdateCallRowImage works out the image in the same way, so a later refresh of an unchanged
    // record gives the same icon.
    int image = ImageFromType(record, ValueIn(record, "MsgSeen").ToInt());
    pList->InsertRecord(handle, image, text.Buffer);
}

void APP::RemoveCallRow(unsigned long handle) {
    if (pList && pList->HasRecord((int)handle))
        pList->DeleteRecord((int)handle);
}

void APP::UpdateCallRowImage(const HASH &record) {
    if (!pList)
        return;
    int handle = (int)ValueIn(record, "@Handle").ToULong();
    if (pList->HasRecord(handle))
        pList->SetImage(handle, ImageFromType(record, ValueIn(record, "MsgSeen").ToInt()));
}

void APP::SetCallRowStatus(unsigned long handle, const STRING &status) {
    // The record may have no row, for instance while the start is still filling the list, and is
    // then passed over. Column 3 is the status, counted from 0.
    if (pList && pList->HasRecord((int)handle))
        pList->SetItemText((int)handle, 3, Text0(status));
}

void APP::FitCallColumns(int fit, int hidestatuscolumn) {
    if (!pList)
        return;
    if (fit)
        pList->AutoSizeColumns(-1, TRUE);
    // Hiding comes after fitting, since the fit covers the status column as well and would open it
    // again.
    if (hidestatuscolumn)
        pList->SetColumnWidth(3, 0);
}

void APP::AutoWidthListview() {
    // An empty list keeps its widths, because there are no texts to fit them to. Hiding the status
    // column does not depend on that and is done for an empty list too.
    int fit = SettingInt("AutoWidthListview") && CallList.GetItemCount() > 0;
    int hide = SettingInt("HideStatusColumn");
    if (fit || hide)
        FitCallColumns(fit, hide);
}

// ---- main-window services --------------------------------------------------------------------------------------

void APP::UpdateTitle() {
    // The network reader asks for it too: the window's own thread sets it,
    // so that no other thread waits for the window.
    if (hWnd && GetWindowThreadProcessId(hWnd, NULL) != GetCurrentThreadId()) {
        ::PostMessageA(hWnd, APP_MSG_UPDATETITLE, 0, 0);
        return;
    }
    CurrentServerName = GetServerName();
    SetText(Text0(MakeTitle(CurrentServerName, gServiceMode)));
}

void APP::ArrangeControls() {
    // Sizes can change while the window is being built or taken down, when one of the controls is
    // missing; such a call does nothing and also leaves the stored position alone.
    if (EventsStoppedFlag || !pList || !pStatusBar)
        return;
    LogitPrint("APP::ArrangeControls\n");
    RECT client;
    GetClientRect(&client);
    int top = 0;
    if (pToolbar) {
        if (SettingInt("HideToolbar")) {
            pToolbar->Show(SW_HIDE);
        } else {
            pToolbar->Resize(0);
            RECT bar;
            ::GetWindowRect(pToolbar->hWnd, &bar);
            top = bar.bottom - bar.top;
            pToolbar->Show(SW_SHOW);
        }
    }
    pStatusBar->Resize();
    RECT statusrect = {0, 0, 0, 0};
    ::GetWindowRect(pStatusBar->hWnd, &statusrect);
    int bottom = statusrect.bottom - statusrect.top;
    // The list gets what the two bars leave. With an inner height of 500, a toolbar of 40 and a
    // status bar of 20 it starts at 40 and is 440 high; with a hidden toolbar it starts at 0 and
    // is 480 high. In a very low window the result can be negative and is taken as 0.
    int height = client.bottom - client.top - top - bottom;
    MoveWindow(pList->hWnd, 0, top, client.right - client.left, height > 0 ? height : 0, TRUE);
    InvalidateRect(pList->hWnd, NULL, TRUE);
    // Stored after each arrangement and not only in Cleanup, so the last size is kept even if the
    // program does not come to its regular end.
    StoreWindowPos(Text0(AppKey()), "WindowPos");
    LogitPrint("APP::~ArrangeControls\n");
}

void APP::PrepareMenu(HMENU menu) {
    // In service mode OnClose does not end the program either, so the menu must not offer it. The
    // constructor does this for the menu bar and ShowPopupMenu for each newly loaded tray menu.
    if (gServiceMode && menu)
        MENU(menu).DeleteItem(APP_CMD_EXIT, FALSE);
}

void APP::ShowSwitchStates(HMENU menu) {
    AppMenuCheck(menu, 1117, PopupsOff);
    AppMenuCheck(menu, 1118, AnswerphonesOff);
    AppMenuCheck(menu, 1119, NotificationsOff);
}

void APP::AppMenuCheck(HMENU menu, int command, int checked) {
    if (menu)
        MENU(menu).CheckItem(command, checked);
    // A toolbar button follows only the main menu bar's mark. Marks set in a popup menu belong to
    // that menu alone and leave the buttons as they are.
    if (pToolbar && menu == hMenuBar)
        pToolbar->CheckButton(command, checked);
}

void APP::ShowTipOfTheDay(WINDOW *window, int flag) {
    ::ShowTipOfTheDay(window ? window->hWnd : hWnd, Text(IDS_TIPSFILE), AppKey(), flag);
}

void APP::MakeSoftPhone() {
    PhoneLock.Obtain();
    // Tested again under the lock, although the constructor has looked already: two callers could
    // otherwise both find no phone and make two. It also needs at least one of the two lines to be
    // up.
    if ((gLineUp || gSecondLineUp) && !pPhone) {
        pPhone = new ISDNPHONEWINDOW(this, this, &Callers, &Targets, Setting("LocalOutsideLine").Buffer,
                                     Setting("IsdnPhoneOriginMsn").Buffer, Setting("IsdnPhoneTargetList").Buffer,
                                     gLineUp, gSecondLineUp);
        pPhone->SetSoundDevices(Setting("IsdnPhoneRecDevice").Buffer, Setting("IsdnPhonePlayDevice").Buffer);
        // The value 1 is the case in DialNumber that shows the number in the soft phone, so making
        // the phone replaces the way of dialling chosen before, and the change is saved.
        SetSetting("DoubleClickCallback", STRING("1"));
        SaveLists(0, 0, 0);
        SetFocus();
    }
    PhoneLock.Release();
}

void APP::SetSoftPhoneDisplay(const STRING &text) {
    // The lock is held while the phone is used. Cleanup takes the pointer out under the same lock
    // before deleting the phone, so the object cannot disappear during this call.
    PhoneLock.Obtain();
    if (pPhone)
        pPhone->SetDisplayText(text.Buffer ? text.Buffer : "");
    PhoneLock.Release();
}

void APP::SetScrollLockLight(int state) { pPlatform->SetScrollLock(state); }

void APP::SetTrayIcon(int iconid) {
    LogitPrint("APP::SetTrayIcon %d\n", iconid);
    // Kept even when there is no tray icon at the moment. The constructor, and the branch for a
    // new taskbar in WinProc, make the icon with this number.
    TrayIconId = iconid;
    if (pTray)
        pTray->SetIcon(iconid);
}

void APP::SetTrayTooltip(const STRING &text) {
    if (pTray)
        pTray->SetTooltip(Text0(text));
}

void APP::RestoreWindow() {
    // From a device thread (a ring with RestoreOnCall) the window is asked
    // as the tray icon's double click asks it: posted, so the ringing
    // thread never waits for the window's thread.
    HWND own = Hwnd();
    if (own && ::GetWindowThreadProcessId(own, NULL) != ::GetCurrentThreadId()) {
        ::PostMessageA(own, WMU_TRAYICON, 0, WM_LBUTTONDBLCLK);
        return;
    }
    Show(SW_SHOWNORMAL);
    SetForeground(1);
    // Back to the icon that the constructor sets at the start, whatever a call has put there
    // since.
    SetTrayIcon(APP_ICON_TRAY);
}

void APP::ShowPopupMenu(int menuid, int trayversion) {
    HMENU menu = LoadMenuA((HINSTANCE)ARVEXAPP::GetResourceModule(), MAKEINTRESOURCEA(menuid));
    if (!menu) {
        LogitPrint("APP::ShowPopupMenu no menu %d\n", menuid);
        return;
    }
    // A loaded menu resource is a menu bar, and its first entry holds the popup to be shown. If it
    // has none, the loaded menu itself is used.
    HMENU popup = GetSubMenu(menu, 0);
    if (!popup)
        popup = menu;
    if (trayversion)
        PrepareMenu(popup);
    UpdateCommandStates(popup);
    if (pToolbar)
        pToolbar->MenuImages(popup, menuid);
    if (trayversion)
        AppMenuCheck(popup, 1117, PopupsOff);
    POINT at;
    GetCursorPos(&at);
    // For a menu opened from the tray Windows needs the owner in the foreground, and a message to
    // it afterwards. Without this call and the WM_NULL below, the menu could stay open when the
    // user clicks elsewhere.
    SetForegroundWindow(hWnd);
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, at.x, at.y, 0, hWnd, NULL);
    ::PostMessageA(hWnd, WM_NULL, 0, 0);
    // Destroying the loaded menu takes its submenus along, so the popup is not destroyed
    // separately. TrackPopupMenu has returned by then, and the chosen command reaches the window
    // as a message of its own.
    DestroyMenu(menu);
}

void APP::FaxSendCallback(CALLSERVICEAPP *app, const char *line, int jobid) {
    // The constructor gave this window to FAXSEND as its CALLSERVICEAPP part. The static_cast
    // leads from that base back to the whole object, which a cast through a void pointer would not
    // do correctly.
    static_cast<APP *>(app)->OnFaxSendStatus(line, jobid);
}

void APP::OnFaxSendStatus(const char *line, int jobid) {
    STRING text = FAXSEND::StatusToText(line);
    char key[24];
    // The job number is also the handle of the job's call record. It is written as decimal text,
    // because the records hold their handles in that form.
    SafeSnprintf(key, sizeof(key), "%d", jobid);
    STRING words(line ? line : "");
    // Word 3 decides only for lines that begin with JOB RESULT POLL. For JOB RESULT POLL OK the
    // record becomes a FAX and its row a new icon; for FAILED its file name is emptied, so a
    // double click has no message to open. Other lines change the status text alone.
    int result = words.Word(0).Equals("JOB") && words.Word(1).Equals("RESULT") && words.Word(2).Equals("POLL");
    CallList.Lock();
    HASH *record = NULL;
    for (int i = 0; i < CallList.GetItemCount() && !record; i++)
        if (CallList.GetItem(i) && ValueIn(*CallList.GetItem(i), "@Handle").Equals(key))
            record = CallList.GetItem(i);
    CallList.Unlock();
    if (!record)
        return;
    SetCallStatus(record, text);
    if (result && words.Word(3).Equals("OK")) {
        CallList.Lock();
        (*record)["Type"] = STRING("FAX");
        // The copy is taken under the lock, so that the row's image can be set from it after the
        // lock has been released.
        HASH copy = *record;
        CallList.Unlock();
        UpdateCallRowImage(copy);
    } else if (result && words.Word(3).Equals("FAILED")) {
        CallList.Lock();
        (*record)["MsgFile"] = STRING("");
        CallList.Unlock();
    }
}

// ---- entry points of later parts ------------------------------------------------------------------------------------



CALLSERVICE *APP::MACHINES::MakeAnswerphone(HASH *target, const STRING &controller) {
    // The constructor registers Machines as the service factory. The core gets its answerphones
    // and fax machines through these two methods and sees them only as CALLSERVICE.
    return new ANSWERPHONE(target, controller.Buffer, App);
}

CALLSERVICE *APP::MACHINES::MakeFaxmachine(HASH *target, const STRING &controller) {
    return new FAXMACHINE(target, controller.Buffer, App);
}


// ---- the list's icons, sound files, dialling ----------------------------------------------------------

void APP::UpdateListIcons() {
    CallList.Lock();
    int count = CallList.GetItemCount();
    CallList.Unlock();
    LogitPrint("APP::UpdateListIcons entered numitems=%d\n", count);
    HCURSOR previous = ::SetCursor(LoadCursor(NULL, IDC_WAIT));
    RenewCallIcons();
    CallList.Lock();
    // The rows are changed from a copy of the list, so the lock is not held during a pass that
    // sends messages to the list view for each record.
    HASHLIST records(CallList);
    CallList.Unlock();
    for (int i = 0; i < records.GetItemCount(); i++)
        if (records.GetItem(i))
            UpdateCallRowImage(*records.GetItem(i));
    ::SetCursor(previous ? previous : LoadCursor(NULL, IDC_ARROW));
    LogitPrint("APP::UpdateListIcons finished\n");
}

void APP::CheckSoundFile(const char *file, const char *entryname) {
    // Loading is the whole test: a sound that loads is thrown away at once, and only a failure
    // leads to the box. NULL counts as an empty file name.
    BASESOUND *sound = LoadSoundFile(FILENAME(file ? file : ""));
    if (sound) {
        delete sound;
        return;
    }
    LogitPrint("APP::CheckSoundFile %s of %s cannot be loaded\n", file ? file : "", entryname ? entryname : "");
    STRING text = Text(IDS_SOUNDFILEBAD);
    text.Replace("$NAME", entryname ? entryname : "", TRUE);
    text.Replace("$FILE", file ? file : "", TRUE);
    WINARVEX::ErrorMsgBox(hWnd, Text0(Text(IDS_APPTITLE)), Text0(text));
}

void APP::CheckAnnouncementFiles() {
    std::vector<std::pair<STRING, STRING> > files;
    // The pairs hold the file first and the name of its entry second, as CheckSoundFile expects
    // them. The loop goes on after a bad file, so several bad files bring several boxes, one after
    // the other.
    ListAnnouncementFiles(files);
    for (const auto &file : files)
        CheckSoundFile(Text0(file.first), Text0(file.second));
}

void APP::DialNumber(const char *number, const char *name) {
    const char *n = number ? number : "";
    // The setting picks the way: 3 hands the number to the telephone program registered with TAPI,
    // 2 plays tones, 1 uses the soft phone. With other values nothing is dialled.
    switch (SettingInt("DoubleClickCallback")) {
    case 3: {
        LONG rc = tapiRequestMakeCallA(n, Text0(Text(IDS_APPTITLE)), name ? name : "", "");
        LogitPrint("APP::DialNumber %s through TAPI: %ld\n", n, (long)rc);
        break;
    }
    case 2: {
        // The user holds the telephone's receiver to the speaker; the box's
        // "don't show again" is kept in the settings.
        STRING before = Setting("DontShowAgainDtmfCallback");
        // The old value is kept because the box may change the setting while it is open. Only a
        // difference afterwards makes the settings be saved, so ordinary dialling does not write
        // them.
        WINARVEX::DontShowAgainInfoMsgBox(hWnd, Text0(Text(IDS_APPTITLE)), Text0(Text(IDS_DTMFDIALHINT)), pState,
                                          "DontShowAgainDtmfCallback");
        if (!Setting("DontShowAgainDtmfCallback").EqualsString(before))
            SaveLists(0, 0, 0);
        OSYS::Sleep(500);
        PlayDtmfNumber(n);
        break;
    }
    case 1:
        // With the soft phone switched on, the number is shown in it, if it exists. With it
        // switched off, command 1132 runs instead, and the number is not passed along.
        if (SettingInt("IsdnPhoneActive")) {
            PhoneLock.Obtain();
            if (pPhone)
                pPhone->ShowWithNumber(n);
            PhoneLock.Release();
        } else {
            DoCommand(1132, NULL);
        }
        break;
    default:
        break;
    }
}

int APP::PlayDtmfNumber(const char *number) {
    // The first call has no buffer and only returns the number of samples; the second fills a
    // buffer of just that size. Both need the same number text, or the count would not fit.
    int count = MakeDtmfDialSamples(number, NULL, 0);
    std::vector<short> samples((size_t)count);
    MakeDtmfDialSamples(number, samples.data(), count);
    SoundBlaster output;
    if (!output.PlayStart(8000, NULL, NULL, -1)) {
        LogitPrint("APP::PlayDtmfNumber no sound output\n");
        return 0;
    }
    // The size is given in bytes and each sample has two: 4000 samples are 8000 bytes and last
    // half a second at 8000 samples a second. That rate stands in the format name and in
    // PlayStart, and the two must agree.
    WAV16SOUND sound(samples.data(), count * 2, "SOUND WAV16:8000", SOUND_DEFAULTBLOCKSIZE);
    output.PlayData(sound, 0, 1);
    output.PlayStop();
    return 1;
}

// Returns the path of the written file. A cancelled recording, a cancelled file dialog, an empty
// name, a refused replacement and a failed write all come back as the empty text, so the caller
// cannot tell them apart. With ask at 0 the given name is used without the file dialog.
STRING RecordSoundFile(WINDOW *window, const char *name, int ask, const char *filter) {
    SOUNDRECORDER recorder(window);
    if (!recorder.DoModal() || !recorder.pRecordedWav)
        return STRING("");
    STRING file(name ? name : "");
    if (ask) {
        char path[MAX_PATH] = "";
        // The dialog takes the buffer's content as the proposed name and writes the chosen path
        // over it, so it must hold a terminated text beforehand, if only an empty one.
        SafeSnprintf(path, sizeof(path), "%s", file.Buffer ? file.Buffer : "");
        // The filter's "|" separators become the dialog's zero bytes.
        std::string pattern(filter ? filter : "");
        for (char &c : pattern)
            if (c == '|')
                c = '\0';
        // The dialog expects two zero bytes at the end of the list. This is the first, and c_str
        // adds the second: Wave|*.wav ends as Wave, zero, *.wav, zero, zero. An empty filter has
        // the length 1 after this line, which is why the test below asks for more than 1.
        pattern.push_back('\0');
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = window ? window->hWnd : NULL;
        ofn.lpstrFilter = pattern.size() > 1 ? pattern.c_str() : NULL;
        ofn.lpstrFile = path;
        ofn.nMaxFile = sizeof(path);
        // The dialog is not told to ask about replacing a file. The question below does that for
        // both ways, the chosen path and the name given by the caller, and so appears once.
        ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        if (!GetSaveFileNameA(&ofn))
            return STRING("");
        file = STRING(path);
    }
    if (file.IsEmpty())
        return STRING("");
    if (FileExists(file.Buffer)) {
        STRING text, title;
        OSYS::GetStringFromResource(text, IDS_REPLACEFILE);
        OSYS::GetStringFromResource(title, IDS_APPTITLE);
        if (!WINARVEX::YesNoMsgBox(window ? window->hWnd : NULL, Text0(title), Text0(text)))
            return STRING("");
    }
    if (!recorder.pRecordedWav->Save(FILENAME(file))) {
        LogitPrint("RecordSoundFile %s not written\n", file.Buffer);
        return STRING("");
    }
    return file;
}
