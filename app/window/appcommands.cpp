// The main window's commands: APP::DoCommand, the one handler of every menu
// item, accelerator, toolbar button and tray-menu item, and what the
// commands ask of the window (the call list view's selection, the question
// boxes, the file and printer dialogs, the clipboard). The work on the lists
// is the core's (appcommandcore.cpp).
//
// Windows only. GUI thread: other threads post user message 1028 with the id.
#include "app/window/approot.h"

#include <commctrl.h>
#include <commdlg.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "app/services/faxsend.h"
#include "app/services/isdnphone.h"
#include "app/services/sms.h"
#include "app/window/smsdialog_win32.h"
#include "merrow/base/arvex.h"
#include "merrow/window/clipboard.h"
#include "merrow/window/datadialogs_win32.h"
#include "merrow/window/helpfile.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/media/printlayout.h"
#include "merrow/window/wincontrols.h"
#include "merrow/base/winseams.h"
#include "merrow/base/workdir.h"

namespace {

// Turns a command id into work on the call list, the address book, the phone and the dialogs.
// DoCommand answers 1 for an id it knows, even if the user cancels or nothing suitable is
// selected, and 0 for an unknown one. Commands on a call take a handle from the view, look up its
// record and read from a copy. Those that change stored data call SaveLists afterwards. The small
// APP methods before it give access to the view's rows and open the editors, and DoCommand goes
// through several of them itself.
#define IDS_ONEENTRYONLY     2913
#define IDS_OVERWRITEFILE    2949
#define IDS_FILEMISSING      2963
#define IDS_SAVEMESSAGEAS    2964
#define IDS_OPENMESSAGE      2965
#define IDS_FILTERWAV        2980
#define IDS_FILTERSFF        2981
#define IDS_FILTERMESSAGES   2982
#define IDS_SOFTPHONEOFF     2993
#define IDS_MAKERWEBPAGE     2996
#define IDS_ERRORTITLE       10001
#define IDS_PRODUCTNAME      10002

#define APP_TEMPLATE_STATUS  2040   // one entry field (201) for a call's status
#define APP_TEMPLATE_ABOUT   2049   // 650: name and version; 652: copyright "$(YEAR)"
#define APP_PAGE_SOFTPHONE   2018   // the settings page of the soft phone

const char *Z(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// A filter text "Name|*.ext|..." as the file dialogs take it: zero bytes
// between the parts, two at the end.
std::string DialogFilter(const STRING &filter) {
    // "Sound|*.wav" becomes "Sound", a zero byte, "*.wav" and two zero bytes. An empty filter
    // yields just the two zero bytes, which ChooseFile recognises by the size of 2.
    std::string pattern(Z(filter));
    for (char &c : pattern)
        if (c == '|')
            c = '\0';
    pattern.push_back('\0');
    pattern.push_back('\0');
    return pattern;
}

// The file dialogs: 1 with the chosen name.
int ChooseFile(HWND owner, int save, const STRING &title, const STRING &initial, const STRING &filter,
               STRING &chosen) {
    // The buffer works both ways: it brings the suggested name into the dialog and takes the
    // chosen path out, so it has to be filled before the call.
    char path[MAX_PATH] = "";
    SafeSnprintf(path, sizeof(path), "%s", Z(initial));
    std::string pattern = DialogFilter(filter);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    // pattern must outlive the dialog call, because the structure only points into it. A null
    // filter makes the dialog show files without filtering.
    ofn.lpstrFilter = pattern.size() > 2 ? pattern.c_str() : NULL;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof(path);
    ofn.lpstrTitle = Z(title);
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | (save ? 0 : OFN_FILEMUSTEXIST);
    // Cancelling and a dialog error both give 0 here, and chosen then keeps its old value.
    if (!(save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn)))
        return 0;
    chosen = STRING(path);
    return 1;
}

// The name part of a path.
STRING NameOf(const STRING &path) {
    // "C:\docs\a.wav" gives "a.wav". A text without a separator comes back whole, and one that
    // ends in a separator gives an empty name.
    const char *p = Z(path), *name = p;
    for (; *p; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return STRING(name);
}

// The about box's copyright line: its template text with the year.
struct ABOUTYEAR {
    int Done;
};

void AboutBoxChanged(void *data, HWND__ *dialog, int code, CONTROL *control) {
    (void)code;
    (void)control;
    ABOUTYEAR *about = (ABOUTYEAR *)data;
    // The callback can run many times while the box is open, but the text needs replacing once. A
    // call without a dialog window leaves Done at 0, so a later call can still do the work.
    if (about->Done || !dialog)
        return;
    about->Done = 1;
    HWND line = GetDlgItem(dialog, 652);
    if (!line)
        return;
    char text[512] = "";
    GetWindowTextA(line, text, sizeof(text));
    // The first four characters of an ISO date such as 2024-05-01 are the year.
    STRING year = GetIsoDate().Left(4);
    STRING copyright(text);
    copyright.Replace("$(YEAR)", Z(year), TRUE);
    SetWindowTextA(line, Z(copyright));
}

} // namespace

// ---- what the commands ask of the window ------------------------------------------------------------

int APP::AskBox(const STRING &title, const STRING &text, int buttons) {
    UINT style = (buttons == APP_ASK_YESNOCANCEL ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONQUESTION;
    return WINSEAMS::ShowMessageBox(hWnd, Z(text), Z(title), style);
}

std::vector<unsigned long> APP::GetSelectedCallHandles() {
    std::vector<unsigned long> handles;
    // Without a view the answer is an empty vector, which callers can treat like an empty
    // selection.
    if (!pList)
        return handles;
    int count = pList->GetSelectedCount();
    for (int n = 0; n < count; n++) {
        int handle = pList->GetSelectedHandle(n);
        // -1 means that no handle was found for this place in the selection, so the result can be
        // shorter than count.
        if (handle != -1)
            handles.push_back((unsigned long)(unsigned int)handle);
    }
    return handles;
}

std::vector<unsigned long> APP::GetCallRowHandles() {
    std::vector<unsigned long> handles;
    if (!pList)
        return handles;
    int count = pList->GetItemCount();
    // Goes by row index, so the handles come in the order in which the view shows them. The handle
    // is the row's item data, and LVIF_PARAM asks for nothing else.
    for (int i = 0; i < count; i++) {
        LVITEMA item = {};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (::SendMessageA(pList->hWnd, LVM_GETITEMA, 0, (LPARAM)&item))
            handles.push_back((unsigned long)(unsigned int)item.lParam);
    }
    return handles;
}

void APP::DeselectCallRow(unsigned long handle) {
    if (pList)
        pList->SetItemState((int)handle, 0);
}

void APP::SetCallRowText(unsigned long handle, int column, const STRING &text) {
    if (pList)
        pList->SetItemText((int)handle, column, Z(text));
}

// ---- entry points of the editors and dialogs that other parts bring -----------------------------------

int APP::EditAddressBook(HASH *entry, const STRING &outsideline) {
    // A null entry stands for the whole book, otherwise the editor is given that one record. The
    // result is the editor's own, and command 1105 saves the lists only when it is nonzero.
    LogitPrint("APP::EditAddressBook %s line %s\n", entry ? Z(ValueOf(*entry, "Number")) : "<book>", Z(outsideline));
    return CALLERS::Edit(Callers, this, Z(outsideline), this, entry);
}

int APP::OpenSettingsDialog(int page) { return SettingsDialog(page); }

int APP::EditOwnNumbers() { return EditTargets(); }

int APP::OpenSmsDialog(const char *destination) {
    // Does not save the lists itself: commands 1126 and 1131 do so after it returns. pState must
    // be set, since it is dereferenced for Run.
    LogitPrint("APP::OpenSmsDialog %s\n", destination ? destination : "");
    SMSCONTROL dialog(this, Z(Setting("LocalOutsideLineIsdn")), this);
    return dialog.Run(*pState, Targets, Callers, destination ? destination : "");
}

// ---- the settings page of the fax printer --------------------------------------------------------------

void ShowFaxSwitchShield(HWND dialog, int code, CONTROL *control, int stored) {
    // Only an event with code 0 from check box 301 matters; the page's other controls leave the
    // shield as it is.
    if (!dialog || code != 0 || !control || control->Id != 301)
        return;
    // The page is a child of the dialog that holds the OK button.
    HWND box = ::GetParent(dialog);
    // If the parent has no OK button, the page's own window is used instead.
    if (!box || !GetDlgItem(box, IDOK))
        box = dialog;
    int checked = IsDlgButtonChecked(dialog, 301) == BST_CHECKED;
    // Switching the fax printer installs or removes its driver: that needs
    // the administrator.
    PUSHBUTTON ok(box, IDOK);
    // The shield shows only while the box differs from the stored setting, so ticking and
    // unticking again removes it. stored != 0 reduces the setting to 0 or 1, so a stored 2 still
    // compares equal to a ticked box.
    ok.SetShield(checked != (stored != 0));
}

void APP::FaxSendSwitchChanged(void *data, HWND__ *dialog, int code, CONTROL *control) {
    // The callback has no object of its own, so the APP travels in data. The setting is read
    // afresh on each event.
    APP *app = (APP *)data;
    if (app)
        ShowFaxSwitchShield(dialog, code, control, app->SettingInt("FaxSendActive"));
}

// ---- the commands --------------------------------------------------------------------------------------------

int APP::DoCommand(int id, const char *argument) {
    (void)argument;
    LogitPrint("APP::DoCommand %d\n", id);
    switch (id) {
    case 1103:
        MakeNetworkAndDevices(1);
        StartCallListImport();
        return 1;
    case 1104:
    case 1298:
        OpenSettingsDialog(0);
        return 1;
    case 1105:
        // The follow-up work is done only if the editor reports a change. The lists are saved
        // before the announcement files are checked and the phone gets its short dials.
        if (EditAddressBook(NULL, Setting("LocalOutsideLine"))) {
            UpdateListIcons();
            SaveLists(1, 1, 0);
            CheckAnnouncementFiles();
            // The lock covers both the test and the use of pPhone, so the pointer cannot be
            // replaced in between by code that takes the same lock.
            PhoneLock.Obtain();
            if (pPhone)
                pPhone->UpdateShortDials();
            PhoneLock.Release();
        }
        return 1;
    case 1106:
        if (EditOwnNumbers()) {
            UpdateListIcons();
            SaveLists(1, 0, 1);
            // The answerphones and fax machines are set up again after the own numbers changed.
            // Passing !AnswerphonesOff keeps the user's switch from command 1118 in force.
            MakeAnswerphones(!AnswerphonesOff);
            MakeFaxmachines(1);
            CheckAnnouncementFiles();
        }
        return 1;
    case 1107:
        DeleteAllCalls();
        return 1;
    case 1108:
        ShowWindow(hWnd, SW_MINIMIZE);
        return 1;
    case 1111:
        // 1111 and 1171 differ only in this argument. SelectCallForDelete posts 1171 after it has
        // selected the row.
        DeleteSelectedCalls(1);
        return 1;
    case 1171:
        DeleteSelectedCalls(0);
        return 1;
    case 1112:
        AddSelectedCallerToBook();
        return 1;
    case 1113: {
        STRING number, name;
        // Nothing is dialled when no number to call back can be found.
        if (GetCallBackNumber(number, name)) {
            LogitPrint("APP::DoCommand call phone number %s\n", Z(number));
            DialNumber(Z(number), Z(name));
        }
        return 1;
    }
    // These four commands need exactly one selected call and share its lookup: 1114 saves the
    // message file elsewhere, 1115 copies the caller's number, 1116 opens the message and 1120
    // edits the status text.
    case 1114:
    case 1115:
    case 1116:
    case 1120: {
        unsigned long handle = GetSingleSelection();
        HASH *record = handle ? FindCallRecord(handle, 1) : NULL;
        HASH copy;
        // A handle of 0, a record no longer found and a failed copy all end the command quietly.
        // From here on the values are read from the copy.
        if (!record || !CopyCallRecord(record, copy))
            return 1;
        STRING msgfile = ValueOf(copy, "MsgFile");
        if (id == 1114) {
            STRING ext = msgfile.Right(4);
            // The last four characters pick the filter: "msg7.wav" offers sound files, "msg7.sff"
            // offers fax files, and other endings get the general message filter.
            int filter = ext.Equals(".wav") ? IDS_FILTERWAV : ext.Equals(".sff") ? IDS_FILTERSFF : IDS_FILTERMESSAGES;
            STRING chosen;
            STRING initial(FILENAME(gDocumentsDir.Text(), NameOf(msgfile)).Text());
            if (!ChooseFile(hWnd, 1, Text(IDS_SAVEMESSAGEAS), initial, Text(filter), chosen))
                return 1;
            // The question comes before the copy, as the copy below is the step that would replace
            // the existing file.
            if (FileExists(Z(chosen)) && AskBox(Text(IDS_APPTITLE), Text(IDS_OVERWRITEFILE), APP_ASK_YESNO) != APP_ANSWER_YES)
                return 1;
            STRING source = ResolveMessageFile(msgfile);
            if (!FILENAME(source).Copy(FILENAME(chosen), 1))
                ErrorBox(Text(IDS_APPTITLE), Text(IDS_FILEMISSING));
        } else if (id == 1115) {
            STRING number = ValueOf(copy, "CallerNumber");
            // The number goes to the clipboard as text in code page 1252.
            CLIPBOARD::Instance()->WriteNarrowText(Z(number), -1, 1252, 0);
        } else if (id == 1116) {
            STRING path = ResolveMessageFile(msgfile);
            if (path.NotEmpty() && FileExists(Z(path))) {
                OpenMessageFile(Z(path), Z(ValueOf(copy, "DateTime")), (int)handle);
                STRING line;
                // For handle 42 this gives "SEEN ITEMID 42 1". The call is marked through the same
                // device line handler that serves the window's device messages, and only after the
                // message was opened.
                line.Printf("SEEN ITEMID %lu 1", handle);
                DeviceInfoFunction(line.Buffer);
                SaveLists(1, 0, 0);
            } else {
                ErrorBox(Text(IDS_APPTITLE), Text(IDS_FILEMISSING));
            }
        } else {
            STRING status = ValueOf(copy, "Status");
            DATADIALOGBOX box(APP_TEMPLATE_STATUS, this);
            box.AddItem(new DATADIALOGENTRY(201, &status, 128));
            // The entry field edits status directly, so the text is stored only after OK; any
            // other way out leaves the record unchanged.
            if (box.DoModal() == IDOK) {
                SetCallStatus(record, status);
                SaveLists(1, 0, 0);
            }
        }
        return 1;
    }
    case 1117:
        // ShowCallerPopup reads this flag when a request arrives, so the switch affects the next
        // popup and does not close one already on screen.
        PopupsOff = !PopupsOff;
        AppMenuCheck(hMenuBar, 1117, PopupsOff);
        return 1;
    case 1118:
        AnswerphonesOff = !AnswerphonesOff;
        AppMenuCheck(hMenuBar, 1118, AnswerphonesOff);
        // The flag is flipped first, so that the call passes the new state: AnswerphonesOff at 1
        // gives 0 here.
        MakeAnswerphones(!AnswerphonesOff);
        return 1;
    case 1119:
        NotificationsOff = !NotificationsOff;
        AppMenuCheck(hMenuBar, 1119, NotificationsOff);
        return 1;
    case 1121:
    case 1122:
        // 1122 passes 1 and 1121 passes 0.
        MarkSelectedCall(id == 1122);
        return 1;
    case 1123: {
        // Each resource text is itself a list of names and patterns split by "|", so joining them
        // with "|" gives one longer filter list.
        STRING filter = Text(IDS_FILTERMESSAGES) + "|" + Text(IDS_FILTERWAV) + "|" + Text(IDS_FILTERSFF);
        STRING initial(FILENAME(gDocumentsDir.Text(), "*.*").Text());
        STRING chosen;
        if (ChooseFile(hWnd, 0, Text(IDS_OPENMESSAGE), initial, filter, chosen) && FileExists(Z(chosen)))
            OpenMessageFile(Z(chosen), Z(Text(IDS_DROPTITLE)), -1);
        return 1;
    }
    case 1124: {
        PRINTER printer;
        PrintCallList(printer, hWnd);
        return 1;
    }
    case 1133: {
        PRINTER printer;
        PrintCallerList(printer, hWnd);
        return 1;
    }
    case 1125:
        RejectSelectedCall();
        return 1;
    case 1126:
        OpenSmsDialog("");
        SaveLists(0, 0, 0);
        return 1;
    case 1127:
        ResendSelectedFax();
        return 1;
    case 1128:
        CancelSelectedFaxJob();
        return 1;
    case 1129:
        PollFax();
        return 1;
    case 1130:
        BackupLists(OSYS::GetCurrentDirectory());
        return 1;
    case 1131: {
        unsigned long handle = GetSingleSelection();
        HASH *record = handle ? FindCallRecord(handle, 1) : NULL;
        STRING canonical;
        // The error box appears only when there is no single record or it yields no canonical
        // number. A number that turns out not to be a mobile one ends the command without a
        // message.
        if (!record || !CopyCallValue(record, "Canonical", &canonical, NULL)) {
            ErrorBox(Text(IDS_ERRORTITLE), Text(IDS_ONEENTRYONLY));
            return 1;
        }
        STRING national = CanonicalToNational(canonical);
        // A national form that begins with "+<" is turned away before the mobile check, and so is
        // an empty one.
        if (national.NotEmpty() && !national.Left(2).Equals("+<") &&
            SMS::IsMobileNumber(Z(national), 16, Z(ProgramFolder))) {
            OpenSmsDialog(Z(national));
            SaveLists(0, 0, 0);
        }
        return 1;
    }
    case 1132:
        // With the soft phone switched off, the user is offered its settings page instead. Even
        // then the phone is not shown by this command; it has to be given again.
        if (SettingInt("IsdnPhoneActive")) {
            PhoneLock.Obtain();
            if (pPhone)
                pPhone->ShowWithNumber("");
            PhoneLock.Release();
        } else if (AskBox(Text(IDS_APPTITLE), Text(IDS_SOFTPHONEOFF), APP_ASK_YESNO) == APP_ANSWER_YES) {
            OpenSettingsDialog(APP_PAGE_SOFTPHONE);
        }
        return 1;
    case 1150:
        ShowWindow(hWnd, SW_SHOWNORMAL);
        SetForegroundWindow(hWnd);
        return 1;
    case 1190:
        HELPFILE::Instance()->ShowContents(0);
        return 1;
    case 1191:
    case 1192:
    case 1193:
    case 1194:
    case 1200: {
        // 1191 opens topic 2802 and 1192 opens 2801, so the topics do not follow the order of the
        // ids. 1200 falls through to 2000.
        int topic = id == 1191 ? 2802 : id == 1192 ? 2801 : id == 1193 ? 2804 : id == 1194 ? 2803 : 2000;
        HELPFILE::Instance()->ShowTopic((unsigned int)topic);
        return 1;
    }
    case 1195: {
        STRING address = Text(IDS_MAKERWEBPAGE);
        // Only a web address of the language module is handed to the shell.
        if (address.Left(8).Equals("https://") || address.Left(7).Equals("http://"))
            OSYS::ShellExecuteRun(hWnd, Z(address), NULL, ".");
        else
            LogitPrint("APP::DoCommand 1195: no web address in the language module\n");
        return 1;
    }
    case 1199: {
        STRING banner = Text(IDS_ERRORTITLE);
        banner.Append("\rVersion ");
        banner.AppendString(gVersion);
        banner.AppendString(gSubVersion);
        // The callback receives a pointer to this local, which is valid because DoModal returns
        // before the block ends. The callback has to be set before DoModal for the year to be
        // filled in.
        ABOUTYEAR year = {0};
        DATADIALOGBOX box(APP_TEMPLATE_ABOUT, this);
        box.AddItem(new DATADIALOGENTRY(650, &banner, 255));
        box.SetChangeCallback(AboutBoxChanged, &year);
        box.DoModal();
        return 1;
    }
    case APP_CMD_CHANGEWORKDIR:
        if (pWorkDir)
            pWorkDir->ChangeWorkDirDialog(this);
        return 1;
    case 1202:
        ShowTipOfTheDay(this, 1);
        return 1;
    case APP_CMD_EXIT:
        LogitPrint("ID_CMDEXIT entered\n");
        // In service mode the command only minimises the window and the program keeps running.
        // Otherwise the quit message is posted, so this method still returns 1 before the message
        // loop sees it.
        if (gServiceMode)
            ShowWindow(hWnd, SW_MINIMIZE);
        else
            ::PostMessageA(hWnd, WM_QUIT, 0, 0);
        return 1;
    default:
        LogitPrint("APP::DoCommand %d: no such command\n", id);
        return 0;
    }
}
