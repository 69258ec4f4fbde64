// The own-number editor's windows and its sub-editors.
#include "app/window/edittargets_win32.h"

#include <commctrl.h>

#include "app/core/appcore.h"
#include "merrow/base/arvex.h"
#include "merrow/window/filenamedialog_win32.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/winseams.h"

namespace {

#define IDS_TARGET_COLUMNS   2908
#define IDS_TARGET_SOUNDS    2912
#define IDS_TARGET_TABS      2925
#define IDS_TARGET_FEATURES  2930
#define IDS_TARGET_FOLDER    2934
#define IDS_TARGET_NOEXTDIR  2935
#define IDS_TARGET_KINDS     2936
#define IDS_TARGET_PROGRAMS  2952
#define IDS_TARGET_RECORDING 2976
#define IDS_TARGET_BOXTITLE  10004

// Returned by value, so a caller can append to the text, as SoundParameter does, without touching
// any shared copy.
STRING ResText(int id) {
    STRING text;
    OSYS::GetStringFromResource(text, id, OSYS_RESOURCEMODULE);
    return text;
}

// A STRING may have a null Buffer, which stands for empty text here. The pointer belongs to s and
// is good only while s lives unchanged; a temporary, as in ShowBox, lasts to the end of the call.
const char *Text0(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

std::string Str(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// Looks the key up with Find instead of the subscript, so the record can be const and a missing
// key adds nothing: it reads as "", the same as an empty value.
STRING ValueIn(const HASH &record, const char *key) {
    int i = record.Find(key);
    const STRING *value = i >= 0 ? record.GetValueAt(i) : NULL;
    return STRING(value && value->Buffer ? value->Buffer : "");
}

// An index past the last field gives "", so a short resource text leads to an empty title rather
// than a read out of range. A negative n is not checked.
std::string FieldOf(const STRING &text, int n) {
    std::vector<STRING> fields = SplitFields(text);
    return n < (int)fields.size() ? Str(fields[(size_t)n]) : std::string();
}

std::string WindowText(HWND window) {
    if (!window)
        return std::string();
    int length = GetWindowTextLengthA(window);
    // One character more than the length, because GetWindowTextA also writes the closing null; the
    // resize drops it again. A text of 5 characters is read into 6 and returned as 5.
    std::string text((size_t)length + 1, '\0');
    GetWindowTextA(window, &text[0], length + 1);
    text.resize((size_t)length);
    return text;
}

// "<folder>\*.wav".
STRING WavPattern(const STRING &folder) {
    STRING pattern(Text0(folder));
    // Adds the backslash only where it is missing: "C:\Snd" and "C:\Snd\" both give
    // "C:\Snd\*.wav". An empty folder gives plain "*.wav", not a pattern at the drive's root.
    if (pattern.StrLen > 0 && pattern.Buffer[pattern.StrLen - 1] != '\\')
        pattern.Append("\\");
    pattern.Append("*.wav");
    return pattern;
}

// The chooser parameter of sounds in a folder: the title of text 2912, "|"
// and the folder's wave-file pattern.
STRING SoundParameter(const STRING &folder) {
    STRING parameter = ResText(IDS_TARGET_SOUNDS);
    parameter.Append("|");
    parameter.AppendString(WavPattern(folder));
    return parameter;
}

// True for a directory as well as for a file; RecordExtendedPush uses it on a folder. IsPlainFile
// is the stricter test that leaves directories out.
int PathExists(const std::string &path) {
    if (path.empty())
        return 0;
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

int IsPlainFile(const char *path) {
    if (!path || !*path)
        return 0;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The framework window of a dialog's top-level window.
WINDOW *TopWindowOf(HWND dialog) {
    // GA_ROOT climbs from a page or a sub-dialog to the top-level window. The result is NULL when
    // that window has no WINDOW object, so callers test it before centring a box on it.
    HWND root = dialog ? GetAncestor(dialog, GA_ROOT) : NULL;
    return root ? dynamic_cast<WINDOW *>(WINDOW::FromHandle(root)) : NULL;
}

void ShowBox(HWND owner, const std::string &text, unsigned int style) {
    WINSEAMS::ShowMessageBox(owner, text.c_str(), Text0(ResText(IDS_TARGET_BOXTITLE)), style);
}

// The entry dialog; remembers the icon row chosen when OK ended it.
class TARGETENTRYDIALOG : public DATADIALOGTABS {
public:
    TARGETENTRYDIALOG(WINDOW *parent) : DATADIALOGTABS(EDITTARGETS_IDD_ENTRY, parent, 901) {}
    LISTVIEW *pIcons = NULL;
    int ChosenIcon = 0;
    // Reads the list before the base class handles the end. ChosenIcon stays 0 on Cancel and when
    // no row is selected; EditEntry passes it to CheckTargetEntry after DoModal has returned.
    int OnModalEnd(int code) override {
        ChosenIcon = 0;
        if (code == IDOK && pIcons && pIcons->GetSelectedCount() == 1)
            ChosenIcon = pIcons->GetSelectedHandle(0);
        return DATADIALOGTABS::OnModalEnd(code);
    }
};

// What a host-less editor (tests without one) answers.
class NOHOST : public EDITTARGETSHOST {
public:
    int IsMobileNumber(const char *) override { return 1; }
    STRING RecordSound(WINDOW *, const char *, int, const char *) override { return STRING(""); }
    STRING SoundsFolder() override { return STRING(""); }
    STRING AnnouncementsFolder() override { return STRING(""); }
    int FaxCapable() override { return 0; }
    int DeviceUp() override { return 0; }
};
// One instance without state is enough: the constructor takes it for a null host and Host() for a
// push that runs while no entry dialog is open, so neither has to test for null before a call.
NOHOST gNoHost;

// The editor whose entry dialog runs: the sub-editors' pushes reach the host
// through it (their user data is taken by the Part-given meanings).
EDITTARGETS *gRunningEditor = NULL;

// The recording pushes are static and get no editor pointer, so they find the host here. It is
// right only while EditEntry keeps gRunningEditor set.
EDITTARGETSHOST *Host() {
    return gRunningEditor ? gRunningEditor->GetHost() : &gNoHost;
}

} // namespace

// ---- EDITTARGETS --------------------------------------------------------------------------------

EDITTARGETS::EDITTARGETS(WINDOW *parent, HASHLIST &targets, HASH &config, EDITTARGETSHOST *host)
    : EDITLIST("Target", EDITTARGETS_IDD_LIST, parent, ResText(IDS_TARGET_COLUMNS), targets, config,
               EDITTARGETS_FIRSTICON),
      pEntryDialog(NULL), pIcons(NULL), pRemoteList(NULL), pExtended(NULL), pRemote(NULL), Config(config),
      pHost(host ? host : &gNoHost), Features(ResText(IDS_TARGET_FEATURES)), KindTexts(ResText(IDS_TARGET_KINDS)) {
    MakeTargetTemplate(Template);
    ::EnableWindow(GetDlgItem(hWnd, EDITLIST_EDIT), FALSE);
    ::EnableWindow(GetDlgItem(hWnd, EDITLIST_DELETE), FALSE);
    // GetRowText reads Features and Config, and virtual calls reach this class only after the
    // EDITLIST constructor is done, so the rows are filled here in the body.
    Fill();
}

// Keeps Host() from following a pointer to a destroyed editor. Another editor's entry is left
// alone.
EDITTARGETS::~EDITTARGETS() {
    if (gRunningEditor == this)
        gRunningEditor = NULL;
}

// Read from Config on each call, not stored. Only the exact text "1" counts; a missing key or
// another value means 0.
int EDITTARGETS::ClientMode() { return ValueIn(Config, "NetworkMode").Equals("1") ? 1 : 0; }

STRING EDITTARGETS::GetRowText(const HASH &entry) { return TargetRowText(entry, Features, ClientMode()); }

int EDITTARGETS::CompareEntries(int handle1, int handle2, int column) {
    return CompareRecords(handle1, handle2, column, &CompareTargetEntries);
}

void EDITTARGETS::SelectionChanged() {
    // Without a list the count is 0, which turns both buttons off.
    int selected = pList ? pList->GetSelectedCount() : 0;
    ::EnableWindow(GetDlgItem(hWnd, EDITLIST_EDIT), selected == 1);
    ::EnableWindow(GetDlgItem(hWnd, EDITLIST_DELETE), selected > 0);
}

// Rows are added in line order, so the row number in the list is also the index into the event
// lines; RemoteEventPush relies on this. Without the list box the text is still brought into its
// line form.
void EDITTARGETS::FillRemoteEvents(HWND subdialog, STRING &events) {
    std::vector<std::string> lines = RemoteEventLines(Str(events));
    HWND list = GetDlgItem(subdialog, 501);
    if (list) {
        ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
        for (const std::string &line : lines) {
            int known = 1;
            std::string text = RemoteEventListText(line, KindTexts, &known);
            // An unknown kind is only logged. The loop does not change the line, so it goes back
            // into events with the others.
            if (!known)
                LogitPrint("EDITTARGETS remote event of an unknown kind: %s\n", line.c_str());
            ::SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)text.c_str());
        }
    }
    events = STRING(JoinRemoteEventLines(lines).c_str());
}

void EDITTARGETS::RemoteChanged(void *data, HWND__ *dialog, int code, CONTROL *control) {
    EDITTARGETS *self = (EDITTARGETS *)data;
    // The callback hears of changes in the whole remote box; only a change of edit 209 concerns
    // the list.
    if (!self || code != DATADIALOG_NOTIFY_EDITCHANGE || !control || control->Id != 209)
        return;
    // The box was filled again (opened once more after a Cancel, or an
    // event changed): the list shows what the edit holds.
    int selected = (int)::SendMessageA(GetDlgItem(dialog, 501), LB_GETCURSEL, 0, 0);
    // A local copy: its rewritten form is not put back into the edit, since SetWindowTextA would
    // make the edit report another change and lead here again.
    STRING events(WindowText(control->hWnd).c_str());
    self->FillRemoteEvents(dialog, events);
    // Emptying the list drops its selection, so the row read beforehand is set again. LB_ERR is -1
    // and means that nothing was selected.
    if (selected >= 0)
        ::SendMessageA(GetDlgItem(dialog, 501), LB_SETCURSEL, (WPARAM)selected, 0);
}

// Binds the dialog's items straight to the values of entry, runs the dialog, shows the boxes of
// the checks and takes everything down. The items also keep pointers to locals such as
// soundparameter and choices, so these must live until the dialog is deleted at the end.
int EDITTARGETS::EditEntry(HASH &entry) {
    // Every key is bound by address: the full key set first, so that no key
    // is added while the dialog holds the values.
    APPCORE::CompleteTargetEntry(entry);
    int client = ClientMode();
    // Saved and put back at the end, so that an outer editor's dialog finds its own host again
    // after a nested one.
    EDITTARGETS *previous = gRunningEditor;
    gRunningEditor = this;

    // 1. The push parameters.
    STRING soundparameter = SoundParameter(pHost->SoundsFolder());
    STRING announceparameter = SoundParameter(pHost->AnnouncementsFolder());
    // Becomes "<title>|*.exe": ChooseFilePush splits it again, using the first field as its title
    // and the second as start path and file type.
    STRING programparameter = ResText(IDS_TARGET_PROGRAMS);
    programparameter.Append("|*.exe");
    STRING folderparameter = ResText(IDS_TARGET_FOLDER);
    folderparameter.Append("|");
    STRINGARRAY choices;
    for (const STRING &choice : SplitFields(ResText(IDS_TARGET_RECORDING)))
        choices.AddItem(choice);
    // Kept as a copy for the rule on 308 below; an empty resource text gives "" instead of a read
    // of item 0.
    STRING firstchoice = choices.GetItemCount() > 0 ? *choices.GetItem(0) : STRING("");
    STRING tabs = ResText(IDS_TARGET_TABS);
    // The index is the place in the resource text, not the tab's position: the pages are added
    // with titles 0, 2, 5, 4, 1, and in client mode with 0 and 1 only.
    auto title = [&](int n) { return FieldOf(tabs, n); };

    // 2. The tabbed dialog.
    TARGETENTRYDIALOG *dialog = new TARGETENTRYDIALOG(this);
    pEntryDialog = dialog;
    // Disables target while source meets the condition kind. For example (102, 203,
    // DISABLEITEM_NOTSET) turns push 102 off while field 203 is empty.
    auto rule = [&](DATADIALOGPAGE *page, int target, int source, int kind, const char *value) {
        // The pages' rules share one table: a page adds them.
        page->AddOwnDisableItem(target, source, kind, value);
    };

    // 3. General page.
    DATADIALOGPAGE *page = dialog->AddPage(EDITTARGETS_IDD_GENERAL, title(0).c_str());
    int iconids[EDITTARGETS_ICONCOUNT];
    // Gives the ids 400 to 409 for the ten icons; the same array feeds the image list and the
    // records, so their order agrees.
    for (int i = 0; i < EDITTARGETS_ICONCOUNT; i++)
        iconids[i] = EDITTARGETS_FIRSTICON + i;
    pIcons = new LISTVIEW(page->hWnd, EDITTARGETS_ICONLIST_ID,
                          LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER, 902);
    pIcons->SetFullRowSelect(TRUE);
    pIcons->CreateImageList(16, 16, iconids, EDITTARGETS_ICONCOUNT, TRUE);
    pIcons->InsertColumn(0, "Icon", 64);
    for (int i = 0; i < EDITTARGETS_ICONCOUNT; i++)
        pIcons->InsertRecord(iconids[i], i, std::to_string(i).c_str());
    int icon = ValueIn(entry, "CustomIcon").ToInt();
    // A stored icon that matches no record is skipped and the list starts without a selection;
    // unless the user picks a row, OnModalEnd then reports 0.
    if (pIcons->HasRecord(icon)) {
        pIcons->SetItemState(icon, 4);
        pIcons->EnsureVisible(icon, FALSE);
    }
    // Measured after the rows are in, because the client area leaves out a vertical scroll bar.
    // The only column then takes the full width in place of the 64 it was created with.
    RECT client_area;
    ::GetClientRect(pIcons->hWnd, &client_area);
    pIcons->SetColumnWidth(0, client_area.right - client_area.left);
    pIcons->Show(SW_SHOW);
    // Lent to the dialog so that OnModalEnd can read the selection; the list is deleted in step
    // 11, not by the dialog class.
    dialog->pIcons = pIcons;

    page->AddItem(new DATADIALOGENTRY(201, &entry["Number"], 64));
    page->AddItem(new DATADIALOGCHECK(302, &entry["IsVoIP"]));
    page->AddItem(new DATADIALOGENTRY(202, &entry["Name"], 64));
    page->AddItem(new DATADIALOGENTRY(203, &entry["Sound"], 128));
    // The last argument names the field a push works on: 101, 102 and 105 all serve the sound in
    // 203. The first two arguments are the push's id and its parameter.
    page->AddItem(new DATADIALOGPUSH(101, &soundparameter, &EDITTARGETS::ChooseFilePush, 0, 203));
    page->AddItem(new DATADIALOGPUSH(102, NULL, &DataActionPlayField, 0, 203));
    page->AddItem(new DATADIALOGPUSH(105, &soundparameter, &EDITTARGETS::RecordSoundPush, 0, 203));
    page->AddItem(new DATADIALOGCHECK(301, &entry["DoColor"]));
    // The colour pushes have no target field (0); their parameter is the entry's colour value
    // itself.
    page->AddItem(new DATADIALOGPUSH(103, &entry["BackColor"], &DataActionChooseColor, 0, 0));
    page->AddItem(new DATADIALOGPUSH(104, &entry["TextColor"], &DataActionChooseColor, 0, 0));
    page->AddItem(new DATADIALOGCHECK(303, &entry["Ignore"]));
    rule(page, 102, 203, DISABLEITEM_NOTSET, "");
    rule(page, 103, 301, DISABLEITEM_NOTSET, "");
    rule(page, 104, 301, DISABLEITEM_NOTSET, "");
    // Hides the check box only. Its item is already added, so IsVoIP stays bound to the entry.
    if (!TargetVoipVisible(Config, entry))
        ::ShowWindow(GetDlgItem(page->hWnd, 302), SW_HIDE);

    // 4. - 7. The call services' pages, outside client mode.
    if (!client) {
        // 5. Answering machine.
        page = dialog->AddPage(EDITTARGETS_IDD_ANSWER, title(2).c_str());
        page->AddItem(new DATADIALOGCHECK(301, &entry["DoAnswerphone"]));
        page->AddItem(new DATADIALOGSPIN(202, &entry["FonPickupTime"], 0, 60));
        page->AddItem(new DATADIALOGENTRY(201, &entry["FonSound"], 128));
        page->AddItem(new DATADIALOGPUSH(101, &announceparameter, &EDITTARGETS::ChooseFilePush, 0, 201));
        page->AddItem(new DATADIALOGPUSH(102, NULL, &DataActionPlayField, 0, 201));
        page->AddItem(new DATADIALOGPUSH(103, &announceparameter, &EDITTARGETS::RecordSoundPush, 0, 201));
        page->AddItem(new DATADIALOGCHECK(303, &entry["FonNextCallAsSound"]));
        page->AddItem(new DATADIALOGCHECK(302, &entry["FonUseRandomAnnouncement"]));
        page->AddItem(new DATADIALOGCHECK(305, &entry["FonDoAltSound"]));
        page->AddItem(new DATADIALOGENTRY(205, &entry["FonAltSound"], 128));
        page->AddItem(new DATADIALOGSPIN(203, &entry["FonAltSoundPickupTime"], 0, 60));
        page->AddItem(new DATADIALOGPUSH(105, &announceparameter, &EDITTARGETS::ChooseFilePush, 0, 205));
        page->AddItem(new DATADIALOGPUSH(106, NULL, &DataActionPlayField, 0, 205));
        page->AddItem(new DATADIALOGPUSH(108, &announceparameter, &EDITTARGETS::RecordSoundPush, 0, 205));
        page->AddItem(new DATADIALOGENTRY(206, &entry["FonAltSchedule"], 256));
        page->AddItem(new DATADIALOGPUSH(109, NULL, &EDITTARGETS::SchedulePush, 0, 206));
        rule(page, 202, 301, DISABLEITEM_NOTSET, "");
        // The whole group of the alternative announcement, fields and pushes alike, hangs on check
        // 305.
        for (int target : {205, 203, 105, 106, 108, 109})
            rule(page, target, 305, DISABLEITEM_NOTSET, "");

        // Items bound to a value of entry are added through the SUBDIALOGITEM, pushes and disable
        // rules directly to its box. The remote sub-dialog below is built the same way.
        pExtended = new SUBDIALOGITEM(104, EDITTARGETS_IDD_EXTENDED, dialog);
        pExtended->AddItem(new DATADIALOGCHECK(304, &entry["FonDoExtended"]));
        pExtended->AddItem(new DATADIALOGENTRY(204, &entry["FonExtendedDir"], 128));
        pExtended->Box()->AddItem(new DATADIALOGPUSH(104, &folderparameter, &DataActionBrowseFolderForField, 0, 204));
        pExtended->Box()->AddItem(new DATADIALOGPUSH(105, NULL, &EDITTARGETS::RecordExtendedPush, 0, 204));
        for (int target : {204, 104, 105})
            pExtended->Box()->AddOwnDisableItem(target, 304, DISABLEITEM_NOTSET, "");
        page->AddItem(pExtended);

        pRemote = new SUBDIALOGITEM(107, EDITTARGETS_IDD_REMOTE, dialog);
        DATADIALOGBOX *remote = pRemote->Box();
        pRemote->AddItem(new DATADIALOGCHECK(307, &entry["FonDoRemoteCode"]));
        pRemote->AddItem(new DATADIALOGSPIN(207, &entry["FonRemoteCode"], 9000, 9999));
        pRemote->AddItem(new DATADIALOGCHECK(309, &entry["FonDoRemoteNumber"]));
        pRemote->AddItem(new DATADIALOGENTRY(202, &entry["FonRemoteNumber"], 64));
        pRemote->AddItem(new DATADIALOGRADIO(400, &entry["FonPlaybackAllNumbers"], 0));
        pRemote->AddItem(new DATADIALOGRADIO(401, &entry["FonPlaybackAllNumbers"], 1));
        pRemoteList = new LISTBOX(remote->hWnd, 501);
        ::SendMessageA(pRemoteList->hWnd, LB_SETTABSTOPS, 0, 0);
        // Comes before item 209 is added for the same value: the text is first rewritten in its
        // line form, so the edit and the list start from equal lines. The rewrite happens before
        // the dialog runs and does not depend on OK.
        FillRemoteEvents(remote->hWnd, entry["FonRemoteEvents"]);
        remote->AddItem(new DATADIALOGPUSH(101, &soundparameter, &EDITTARGETS::RemoteEventPush, 0, 209));
        remote->AddItem(new DATADIALOGPUSH(102, &soundparameter, &EDITTARGETS::RemoteEventPush, 1, 209));
        pRemote->AddItem(new DATADIALOGENTRY(209, &entry["FonRemoteEvents"], 1024));
        remote->AddOwnDisableItem(207, 307, DISABLEITEM_NOTSET, "");
        remote->AddOwnDisableItem(202, 309, DISABLEITEM_NOTSET, "");
        // RemoteChanged is static, so the editor travels along as its data pointer.
        remote->SetChangeCallback(&EDITTARGETS::RemoteChanged, this);
        page->AddItem(pRemote);

        page->AddItem(new DATADIALOGCHOICE(501, &entry["FonDoRecord"], &choices));
        page->AddItem(new DATADIALOGCHECK(308, &entry["FonPlayDuringRecord"]));
        // The rules depend on what 201 names. With a folder, 302 is available and 303 is not; with
        // a single file it is the other way round. While 303 is checked, push 104 of the extended
        // sub-dialog is off.
        rule(page, 302, 201, DISABLEITEM_NOTFOLDER, "");
        rule(page, 303, 201, DISABLEITEM_NOTSET, "");
        rule(page, 303, 201, DISABLEITEM_ISFOLDER, "");
        rule(page, 104, 303, DISABLEITEM_SET, "");
        // The choice is compared by its text, not by an index, so the value is taken from the same
        // resource text that fills the list.
        rule(page, 308, 501, DISABLEITEM_EQUAL, Text0(firstchoice));

        // 6. Fax.
        page = dialog->AddPage(EDITTARGETS_IDD_FAX, title(5).c_str());
        page->AddItem(new DATADIALOGCHECK(301, &entry["DoFaxmachine"]));
        page->AddItem(new DATADIALOGSPIN(201, &entry["FaxPickupTime"], 0, 60));
        page->AddItem(new DATADIALOGCHECK(302, &entry["FaxAutoprint"]));
        page->AddItem(new DATADIALOGCHECK(303, &entry["FaxMarkAsSeen"]));
        page->AddItem(new DATADIALOGCHECK(304, &entry["FaxIgnoreSuppressed"]));
        if (pHost->FaxCapable()) {
            rule(page, 201, 301, DISABLEITEM_NOTSET, "");
            rule(page, 303, 302, DISABLEITEM_NOTSET, "");
        } else {
            // Without a fax-capable controller no fax machine answers, even
            // when the dialog is cancelled.
            entry["DoFaxmachine"] = STRING("0");
            // DISABLEITEM_ALWAYS depends on no control, hence source 0. The ids cover every item
            // added to this page, together with 651 and 652.
            for (int target : {301, 651, 201, 652, 302, 303, 304})
                rule(page, target, 0, DISABLEITEM_ALWAYS, "");
            ::ShowWindow(GetDlgItem(page->hWnd, 653), SW_SHOW);
        }

        // 7. Notify.
        page = dialog->AddPage(EDITTARGETS_IDD_NOTIFY, title(4).c_str());
        page->AddItem(new DATADIALOGCHECK(304, &entry["DoNotify"]));
        page->AddItem(new DATADIALOGENTRY(201, &entry["NotifyDestination"], 128));
        page->AddItem(new DATADIALOGCHECK(307, &entry["NotifyAllCalls"]));
        page->AddItem(new DATADIALOGCHECK(301, &entry["NotifyMissed"]));
        page->AddItem(new DATADIALOGCHECK(305, &entry["NotifyMissedKnownOnly"]));
        page->AddItem(new DATADIALOGCHECK(306, &entry["NotifyMissedVipOnly"]));
        page->AddItem(new DATADIALOGCHECK(302, &entry["NotifyMessages"]));
        page->AddItem(new DATADIALOGCHECK(303, &entry["NotifyMsgVipOnly"]));
        rule(page, 201, 304, DISABLEITEM_NOTSET, "");
        // Several rules may name the same target. Check 305, for instance, is off without a
        // destination in 201, without 304, without 301, or while 307 is checked.
        for (int target : {301, 302, 303, 305, 306, 307}) {
            rule(page, target, 201, DISABLEITEM_NOTSET, "");
            rule(page, target, 304, DISABLEITEM_NOTSET, "");
        }
        rule(page, 305, 301, DISABLEITEM_NOTSET, "");
        rule(page, 306, 301, DISABLEITEM_NOTSET, "");
        rule(page, 303, 302, DISABLEITEM_NOTSET, "");
        for (int target : {301, 302, 303, 305, 306})
            rule(page, target, 307, DISABLEITEM_SET, "");
        // Unlike on the fax page, the entry is not changed here: DoNotify keeps its stored value
        // and only the controls are turned off.
        if (!pHost->DeviceUp()) {
            for (int target : {301, 302, 303, 304, 305, 306, 307, 651, 201})
                rule(page, target, 0, DISABLEITEM_ALWAYS, "");
            ::ShowWindow(GetDlgItem(page->hWnd, 653), SW_SHOW);
        }
    }

    // 8. Program page.
    page = dialog->AddPage(EDITTARGETS_IDD_PROGRAM, title(1).c_str());
    page->AddItem(new DATADIALOGCHECK(302, &entry["RunProg"]));
    page->AddItem(new DATADIALOGENTRY(204, &entry["Program"], 128));
    page->AddItem(new DATADIALOGENTRY(205, &entry["ProgParm"], 128));
    page->AddItem(new DATADIALOGPUSH(105, &programparameter, &EDITTARGETS::ChooseFilePush, 0, 204));
    page->AddItem(new DATADIALOGCHECK(304, &entry["ProgClick"]));
    for (int target : {204, 205, 105, 304})
        rule(page, target, 302, DISABLEITEM_NOTSET, "");

    // 9. Run.
    int result = dialog->DoModal(0);

    // 10. The checks of OK.
    if (result == IDOK) {
        // CheckTargetEntry gets its outside knowledge through these functions: the number test
        // from the host, the file test from Windows and the texts from the resources.
        TARGETCHECKS checks;
        checks.IsMobileNumber = [this](const char *number) { return pHost->IsMobileNumber(number); };
        checks.FileExists = [](const char *file) { return IsPlainFile(file); };
        checks.Text = [](int id) { return ResText(id); };
        // The boxes appear after the dialog has ended and only inform; the loop leaves result as
        // it is, so OK stands whatever they say.
        for (const TARGETBOX &box : CheckTargetEntry(entry, dialog->ChosenIcon, checks))
            ShowBox(hWnd, box.Text, box.TextId == IDS_TARGET_NOTMOBILE ? MB_OK | MB_ICONHAND : MB_OK | MB_ICONEXCLAMATION);
    }

    // 11. The list box, the icons and the dialog (with its pages and items).
    delete pRemoteList;
    pRemoteList = NULL;
    delete pIcons;
    pIcons = NULL;
    // Only cleared, not deleted: both were handed to the answering-machine page and go with the
    // dialog.
    pExtended = pRemote = NULL;
    pEntryDialog = NULL;
    delete dialog;
    gRunningEditor = previous;
    return result == IDOK ? result : 0;
}

// ---- the sub-editors ---------------------------------------------------------------------------

void EDITTARGETS::ChooseFilePush(intptr_t, int targetid, HWND__ *dialog, STRING *parameter) {
    HWND field = GetDlgItem(dialog, targetid);
    STRING given = parameter ? *parameter : STRING("");
    std::string title = FieldOf(given, 0), path = FieldOf(given, 1);
    // What the field holds is the starting point; the default path from the parameter is used only
    // for an empty field.
    std::string current = WindowText(field);
    if (current.empty())
        current = path;
    // The types: the title over the default path's pattern ("*.wav", "*.exe").
    size_t slash = path.find_last_of('\\');
    // Takes the part behind the last backslash: "C:\Snd\*.wav" gives "*.wav", while "*.exe" has no
    // backslash and is used whole. An empty path falls back to "*.*".
    std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string types = title + "|" + (pattern.empty() ? std::string("*.*") : pattern);
    char *chosen = OpenFileNameDialog(dialog, title.c_str(), current.c_str(), types.c_str());
    // A null or empty result means that no file was chosen, and the field keeps its text.
    if (chosen && *chosen && field)
        SetWindowTextA(field, chosen);
}

void EDITTARGETS::RecordSoundPush(intptr_t, int targetid, HWND__ *dialog, STRING *parameter) {
    HWND field = GetDlgItem(dialog, targetid);
    STRING given = parameter ? *parameter : STRING("");
    std::string name = WindowText(field);
    // For an empty field the second part of the parameter, the folder's "*.wav" pattern, is passed
    // as the name. The user settles the real name, as ask is 1.
    if (name.empty())
        name = FieldOf(given, 1);
    std::string filter = FieldOf(given, 0) + "|*.wav";
    STRING recorded = Host()->RecordSound(TopWindowOf(dialog), name.c_str(), 1, filter.c_str());
    // An empty answer means nothing was written, so the old name stays in the field.
    if (recorded.NotEmpty() && field)
        SetWindowTextA(field, Text0(recorded));
}

void EDITTARGETS::RecordExtendedPush(intptr_t, int targetid, HWND__ *dialog, STRING *) {
    std::string folder = WindowText(GetDlgItem(dialog, targetid));
    if (!PathExists(folder)) {
        ShowBox(dialog, Str(ResText(IDS_TARGET_NOEXTDIR)), MB_OK | MB_ICONHAND);
        return;
    }
    // 99 is none of kValues, so no button matches the choice when the box opens.
    STRING choice("99");
    int chosen = 99;
    {
        WINDOW *top = TopWindowOf(dialog);
        // The inner braces end this box before the recorder is called; choice and chosen stand
        // outside them because they are needed longer.
        DATADIALOGBOX box(EDITTARGETS_IDD_RECORDEXT, top);
        // The two tables run in step, and each value is its id less 400: 408 gives 8 and 410 gives
        // 10. There is no 409, which is why the ids are not simply counted up. The loop's 10 must
        // follow their length.
        static const int kIds[] = {401, 402, 403, 404, 405, 406, 407, 408, 410, 411};
        static const int kValues[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
        for (int i = 0; i < 10; i++)
            box.AddItem(new DATADIALOGRADIO(kIds[i], &choice, kValues[i]));
        if (top)
            box.CenterOn(top->hWnd);
        if (box.DoModal(0) != IDOK)
            return;
        chosen = choice.ToInt();
    }
    std::string file = ExtendedAnnouncementFile(folder, chosen);
    if (file.empty())
        return;
    // The file name is fixed by the folder and the choice, so ask is 0 and there is no filter. The
    // field holds the folder and is not changed.
    Host()->RecordSound(TopWindowOf(dialog), file.c_str(), 0, "");
}

void EDITTARGETS::SchedulePush(intptr_t, int targetid, HWND__ *dialog, STRING *) {
    HWND field = GetDlgItem(dialog, targetid);
    // The loops below index entries up to SCHEDULE_ENTRIES without a check, so ParseSchedule has
    // to return that many even for an empty field.
    std::vector<SCHEDULEENTRY> entries = ParseSchedule(WindowText(field));
    // Declared before the box, whose items point into these arrays: locals are destroyed in
    // reverse order, so the box goes first.
    STRING on[SCHEDULE_ENTRIES], from[SCHEDULE_ENTRIES], to[SCHEDULE_ENTRIES];
    WINDOW *top = TopWindowOf(dialog);
    DATADIALOGBOX box(EDITTARGETS_IDD_SCHEDULE, top);
    for (int i = 0; i < SCHEDULE_ENTRIES; i++) {
        on[i] = STRING(entries[(size_t)i].On.c_str());
        from[i] = STRING(entries[(size_t)i].From.c_str());
        to[i] = STRING(entries[(size_t)i].To.c_str());
        // Each entry takes one check and two fields: i = 0 uses 301, 201 and 202, i = 1 uses 302,
        // 203 and 204. The times are editable only while their check is set.
        box.AddItem(new DATADIALOGCHECK(301 + i, &on[i]));
        box.AddItem(new DATADIALOGENTRY(201 + 2 * i, &from[i], 5));
        box.AddItem(new DATADIALOGENTRY(202 + 2 * i, &to[i], 5));
        box.AddOwnDisableItem(201 + 2 * i, 301 + i, DISABLEITEM_NOTSET, "");
        box.AddOwnDisableItem(202 + 2 * i, 301 + i, DISABLEITEM_NOTSET, "");
    }
    if (top)
        box.CenterOn(top->hWnd);
    if (box.DoModal(0) != IDOK)
        return;
    // Times are copied back even when their check is off, so BuildSchedule receives them in either
    // case.
    for (int i = 0; i < SCHEDULE_ENTRIES; i++) {
        entries[(size_t)i].On = Str(on[i]);
        entries[(size_t)i].From = Str(from[i]);
        entries[(size_t)i].To = Str(to[i]);
    }
    if (field)
        SetWindowTextA(field, BuildSchedule(entries).c_str());
}

void EDITTARGETS::RemoteEventPush(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter) {
    HWND list = GetDlgItem(dialog, 501);
    HWND field = GetDlgItem(dialog, targetid ? targetid : 209);
    int row = list ? (int)::SendMessageA(list, LB_GETCURSEL, 0, 0) : LB_ERR;
    // LB_ERR (-1) stands for no selection. The upper bound keeps row within the event lines it
    // indexes below.
    if (row < 0 || row >= REMOTEEVENT_COUNT)
        return;
    // The lines come from the edit, since the list shows only display texts from which the events
    // could not be read back.
    std::vector<std::string> lines = RemoteEventLines(WindowText(field));
    switch (userdata) {
    case 0: {
        std::string line = lines[(size_t)row];
        if (!EditRemoteEvent(line, dialog, parameter ? *parameter : STRING("")))
            return;
        lines[(size_t)row] = line;
        break;
    }
    case 1:
        // Clearing keeps the line and its leading number, REMOTEEVENT_FIRST plus the row, and
        // drops what followed the tab. The line count stays the same, so the other rows keep their
        // index.
        lines[(size_t)row] = std::to_string(REMOTEEVENT_FIRST + row) + "\t";
        break;
    default:
        ARVASSERT(FALSE);
        return;
    }
    // The edit first (its item saves it on OK), then the row and its selection.
    SetWindowTextA(field, JoinRemoteEventLines(lines).c_str());
    std::string text = RemoteEventListText(lines[(size_t)row], ResText(IDS_TARGET_KINDS));
    ::SendMessageA(list, LB_DELETESTRING, (WPARAM)row, 0);
    ::SendMessageA(list, LB_INSERTSTRING, (WPARAM)row, (LPARAM)text.c_str());
    ::SendMessageA(list, LB_SETCURSEL, (WPARAM)row, 0);
}

int EditRemoteEvent(std::string &line, HWND dialog, const STRING &soundparameter) {
    REMOTEEVENT event = SplitRemoteEvent(line);
    if (!RemoteEventKindKnown(event.Kind)) {
        // A stored kind the editor does not know: shown as no action.
        LogitPrint("EditRemoteEvent unknown kind %s\n", event.Kind.c_str());
        // With an empty kind both argument texts below start empty too. The caller's line keeps
        // the stored kind unless the box ends with OK.
        event.Kind.clear();
    }
    STRING code(event.Code.c_str()), kind(event.Kind.c_str());
    // An event has one argument, but the box has two fields for it: kind 8 puts it into the
    // program, kind 1 into the sound, and other kinds leave both empty.
    STRING program(event.Kind == "8" ? event.Argument.c_str() : "");
    STRING sound(event.Kind == "1" ? event.Argument.c_str() : "");
    // The push takes a pointer to a STRING that is not const, so it gets a local copy.
    STRING chooser = soundparameter;
    WINDOW *top = TopWindowOf(dialog);
    DATADIALOGBOX box(EDITTARGETS_IDD_EVENT, top);
    box.AddItem(new DATADIALOGENTRY(209, &code, 64));
    box.AddItem(new DATADIALOGRADIO(401, &kind, 8));
    box.AddItem(new DATADIALOGENTRY(201, &program, 96));
    box.AddItem(new DATADIALOGRADIO(402, &kind, 1));
    box.AddItem(new DATADIALOGENTRY(202, &sound, 96));
    box.AddItem(new DATADIALOGPUSH(101, &chooser, &EDITTARGETS::ChooseFilePush, 0, 202));
    box.AddItem(new DATADIALOGPUSH(102, NULL, &DataActionPlayField, 0, 202));
    static const int kIds[] = {403, 405, 406, 407, 408, 409, 410};
    // The kinds without an argument. Here id and kind do not differ by a fixed number: 403 stands
    // for 2 and 408 for 7, but 409 for 9, as kind 8 belongs to 401 above.
    static const int kKinds[] = {2, 4, 5, 6, 7, 9, 10};
    for (int i = 0; i < 7; i++)
        box.AddItem(new DATADIALOGRADIO(kIds[i], &kind, kKinds[i]));
    box.AddOwnDisableItem(201, 401, DISABLEITEM_NOTSET, "");
    box.AddOwnDisableItem(202, 402, DISABLEITEM_NOTSET, "");
    if (top)
        box.CenterOn(top->hWnd);
    if (box.DoModal(0) != IDOK)
        return 0;
    // The line is written only after OK. The sound is passed before the program, the reverse of
    // their order in the box.
    line = RemoteEventLine(Str(code), Str(kind), Str(sound), Str(program));
    return 1;
}

// ---- the runner ---------------------------------------------------------------------------------------

int EditTargets(HASHLIST &targets, WINDOW *parent, HASH &config, EDITTARGETSHOST *host) {
    EDITTARGETS editor(parent, targets, config, host);
    return editor.DoModal() == 1 ? 1 : 0;
}
