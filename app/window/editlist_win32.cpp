// The list editors and the address-book editor's windows.
#include "app/window/editlist_win32.h"

#include <commctrl.h>

#include "app/core/appcore.h"
#include "app/core/callers.h"
#include "merrow/base/arvex.h"
#include "merrow/window/filenamedialog_win32.h"
#include "merrow/base/osys.h"
#include "merrow/base/winseams.h"

namespace {

STRING ResText(int id) {
    STRING text;
    OSYS::GetStringFromResource(text, id, OSYS_RESOURCEMODULE);
    return text;
}

// A STRING with no buffer reads as "" here, so the result can go straight to calls that take a C
// string. The pointer belongs to s and lasts no longer than s does.
const char *Text0(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// Looks the key up with Find, so reading a missing key leaves the record as it is. A missing key
// and a value without a buffer both come back as an empty text.
STRING ValueIn(const HASH &record, const char *key) {
    int i = record.Find(key);
    const STRING *value = i >= 0 ? record.GetValueAt(i) : NULL;
    return STRING(value && value->Buffer ? value->Buffer : "");
}

// The wave files of a folder: "<folder>\\*.wav".
STRING WavPattern(const STRING &folder) {
    STRING pattern(Text0(folder));
    // The separator is added only when it is needed: "C:\Snd" and "C:\Snd\" both give
    // "C:\Snd\*.wav". An empty folder gives plain "*.wav" rather than a path at the drive root.
    if (pattern.StrLen > 0 && pattern.Buffer[pattern.StrLen - 1] != '\\')
        pattern.Append("\\");
    pattern.Append("*.wav");
    return pattern;
}

} // namespace

// ---- EDITLIST -----------------------------------------------------------------------------------

EDITLIST::EDITLIST(const char *prefix, int templateid, WINDOW *parent, const STRING &headers, HASHLIST &list,
                   HASH &config, int defaulticon)
    : DIALOG(templateid, parent ? parent->hWnd : NULL), Model(list, config, prefix), pList(NULL),
      DefaultIcon(defaulticon) {
    // The base DIALOG has to exist first, because its hWnd is the parent here. Until this line
    // pList is NULL, which is why OnControlEvent tests it.
    pList = new LISTVIEW(hWnd, EDITLIST_LISTVIEW_ID, LVS_REPORT | LVS_SHOWSELALWAYS, EDITLIST_PLACEHOLDER_ID);
    pList->SetFullRowSelect(TRUE);
    pList->CreateImageList(16, 16, gAppImageIcons, APP_IMAGECOUNT, TRUE);
    std::vector<STRING> titles = SplitFields(headers);
    for (size_t i = 0; i < titles.size(); i++)
        pList->InsertColumn((int)i, Text0(titles[i]), 108);
    pList->SortColumn = Model.SortColumn();
    pList->SortOrder = Model.SortOrder();
}

EDITLIST::~EDITLIST() { delete pList; }

// A "CustomIcon" of 0 means that the record has no icon of its own, so DefaultIcon is used. The
// icon id is then turned into an index into the image list.
int EDITLIST::RowImage(const HASH &record) const {
    int icon = ValueIn(record, "CustomIcon").ToInt();
    return ImageIndexOfIcon(icon ? icon : DefaultIcon);
}

// The row is keyed by the record's handle, not by its position. Sorting can therefore move rows
// freely while the handle still finds both the row and the record.
void EDITLIST::InsertRow(int handle) {
    HASH *record = Model.RecordOf(handle);
    if (!record)
        return;
    STRING text = GetRowText(*record);
    pList->InsertRecord(handle, RowImage(*record), Text0(text));
}

void EDITLIST::RefreshRow(int handle) {
    HASH *record = Model.RecordOf(handle);
    if (!record)
        return;
    std::vector<STRING> fields = SplitFields(GetRowText(*record), '\t');
    // Stops at the shorter of the two: fields beyond the last column are dropped, and columns
    // without a field keep their old text.
    for (size_t i = 0; i < fields.size() && (int)i < pList->GetColumnCount(); i++)
        pList->SetItemText(handle, (int)i, Text0(fields[i]));
    pList->SetImage(handle, RowImage(*record));
}

// The list view calls this with two row handles and the editor that SortRows passed as the last
// argument. A sort order of 1 negates the result: if CompareEntries gives -1, the answer is 1 and
// the first row goes after the second.
int CALLBACK EDITLIST::CompareProc(LPARAM handle1, LPARAM handle2, LPARAM self) {
    EDITLIST *editor = (EDITLIST *)self;
    int rc = editor->CompareEntries((int)handle1, (int)handle2, editor->Model.SortColumn());
    return editor->Model.SortOrder() == 1 ? -rc : rc;
}

void EDITLIST::SortRows() { pList->Sort(Model.SortOrder(), Model.SortColumn(), &EDITLIST::CompareProc, (LPARAM)this); }

// Reaches GetRowText and CompareEntries, which are pure virtual in EDITLIST. The base constructor
// therefore can't call it; a subclass constructor does so once the members its overrides read are
// set.
void EDITLIST::Fill() {
    for (int i = 0; i < Model.GetCount(); i++)
        InsertRow(Model.GetHandle(i));
    pList->AutoSizeColumns(-1, TRUE);
    SortRows();
    // Taken after the sort, so the row selected is the top one on screen, which need not be the
    // first record of the model.
    if (pList->GetItemCount() > 0) {
        int first = pList->GetHandle(0, 1);
        pList->SetItemState(first, 4);
    }
    pList->Show(SW_SHOW);
    Show(SW_SHOW);
    pList->SetFocus();
    // Called directly so that the buttons are also set for an empty list, where no row is selected
    // and no item change is reported.
    SelectionChanged();
}

int EDITLIST::CompareRecords(int handle1, int handle2, int column,
                             int (*compare)(const HASH &a, const HASH &b, int column, int *valid)) {
    // Row handles are translated to model indexes first, since the order on screen differs from
    // the order of the records. Past the assertion, an unknown handle makes the two rows count as
    // equal.
    int num1 = Model.IndexOf(handle1), num2 = Model.IndexOf(handle2);
    ARVASSERT(num1!=-1 && num2!=-1);
    if (num1 == -1 || num2 == -1)
        return 0;
    // The comparison must set valid for a column it knows. It starts at 0, so a column without a
    // rule ends in the assertion below.
    int valid = 0;
    int rc = compare(*Model.GetRecord(num1), *Model.GetRecord(num2), column, &valid);
    if (!valid)
        ARVASSERT(FALSE);
    return rc;
}

int EDITLIST::AddRecord(const HASH &record) {
    // The row uses the handle that Append returns, and so must callers that go on to select or
    // scroll to the new row.
    int handle = Model.Append(record);
    InsertRow(handle);
    pList->AutoSizeColumns(-1, TRUE);
    SortRows();
    return handle;
}

// The record gets its unique handle before it is edited. It is not in the model yet: when
// EditEntry answers 0, the caller simply drops it.
int EDITLIST::NewEntry(HASH &record) {
    record = Template;
    record.Handle = (int)GetUniqueId();
    return EditEntry(record);
}

// The answer matters to the callers: 0 lets OnPushbutton end the dialog for ids other than Edit,
// and 2 tells OnUserMessage that an edit was confirmed.
int EDITLIST::OnButton(int id) {
    switch (id) {
    case IDOK:
        // The caller's list receives the working copy here and nowhere else in this class; Cancel
        // ends the dialog without this step. The 1 passed to EndDialog is what EditCallers tests
        // for.
        Model.Commit();
        EndDialog(1);
        return 1;
    case IDCANCEL:
        EndDialog(0);
        return 1;
    case EDITLIST_ADD: {
        HASH record;
        if (NewEntry(record))
            AddRecord(record);
        return 1;
    }
    case EDITLIST_EDIT: {
        // Editing needs exactly one row. A double-click can arrive with none selected, whatever
        // the state of the Edit button, so the count is checked here too.
        if (pList->GetSelectedCount() != 1) {
            WINSEAMS::ShowMessageBox(hWnd, Text0(ResText(IDS_EDITLIST_ONEENTRY)),
                                     Text0(ResText(IDS_EDITLIST_BOXTITLE)), MB_OK | MB_ICONHAND);
            return 1;
        }
        int handle = pList->GetSelectedHandle(0);
        int rc = Model.IndexOf(handle);
        ARVASSERT(rc!=-1);
        HASH *record = Model.RecordOf(handle);
        if (!record)
            return 0;
        // EditEntry gets the working record itself, not a copy, so an override must leave it
        // unchanged when it answers 0.
        if (!EditEntry(*record))
            return 0;
        RefreshRow(handle);
        pList->AutoSizeColumns(-1, TRUE);
        SortRows();
        return 2;
    }
    case EDITLIST_DELETE:
        // Each deletion shrinks the selection, so the next row to delete is again at index 0. The
        // break matters: if a row could not be deleted, the count would stay above 0 and the loop
        // would not end.
        while (pList->GetSelectedCount() > 0) {
            int handle = pList->GetSelectedHandle(0);
            if (handle == -1 || !pList->DeleteRecord(handle))
                break;
            Model.Remove(handle);
        }
        SelectionChanged();
        return 1;
    default:
        return 0;
    }
}

int EDITLIST::OnPushbutton(int id) {
    // An edit the user cancelled answers 0 as well: it keeps the editor
    // open (ending it would drop every change of the working copy).
    if (OnButton(id) || id == EDITLIST_EDIT)
        return 1;
    // An id that OnButton doesn't handle closes the dialog with that id and without a commit. For
    // example, id 107 ends it with 107, which EditCallers reports as 0.
    EndDialog(id);
    return 1;
}

int EDITLIST::OnControlEvent(int code, CONTROL *control, LPARAM data) {
    if (!control || !pList || control->hWnd != pList->hWnd)
        return DIALOG::OnControlEvent(code, control, data);
    switch (code) {
    // The notification codes are unsigned constants that wrap to large values; the casts make them
    // match the signed code.
    case (int)NM_DBLCLK:
        OnButton(EDITLIST_EDIT);
        return 1;
    case (int)NM_RCLICK:
        return 1;
    case (int)LVN_COLUMNCLICK:
        // The model records the clicked column first, because SortRows and CompareProc both read
        // the column and order from it.
        Model.ColumnClicked((int)data);
        SortRows();
        return 1;
    case (int)LVN_ITEMCHANGED:
        SelectionChanged();
        return 1;
    default:
        return 0;
    }
}

// Takes an offered record in as a new row and opens it for editing at once. The row is kept only
// if that edit is confirmed.
LRESULT EDITLIST::OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != EDITLIST_MSG_OFFER || !lparam)
        return DIALOG::OnUserMessage(msg, wparam, lparam);
    // Clears the old selection so that the offered row ends up as the only one selected. Edit
    // insists on a single row, and Delete below would otherwise remove other entries as well.
    for (int i = 0; i < pList->GetItemCount(); i++)
        pList->SetItemState(pList->GetHandle(i, 0), 0);
    int handle = AddRecord(*(const HASH *)lparam);
    pList->SetItemState(handle, 4);
    pList->EnsureVisible(handle, FALSE);
    if (OnButton(EDITLIST_EDIT) != 2)
        OnButton(EDITLIST_DELETE);
    return 1;
}

// ---- EDITCALLERS ------------------------------------------------------------------------------------

EDITCALLERS::EDITCALLERS(WINDOW *parent, CALLERS &callers, HASH &config, const char *outsideline,
                         EDITCALLERSHOST *host)
    : EDITLIST("Caller", 2033, parent, ResText(2907), callers, config, 2059), Config(config),
      OutsideLine(outsideline ? outsideline : ""), pHost(host), FlagTexts(ResText(2929)) {
    CALLERS::CompleteEntry(Template);
    // Set after CompleteEntry, so a new entry starts with an empty name whatever the completion
    // put there.
    Template["Name"] = STRING("");
    // Covers ids 102 to 106, that is Edit, Delete, Dial, SMS and Copy, and relies on them being
    // consecutive. Add (101) stays enabled, as it needs no row.
    for (int id = EDITLIST_EDIT; id <= EDITCALLERS_COPY; id++)
        ::EnableWindow(GetDlgItem(hWnd, id), FALSE);
    // Comes last because it calls this class's GetRowText and SelectionChanged, which read Config,
    // FlagTexts and pHost.
    Fill();
}

EDITCALLERS::~EDITCALLERS() {}

int EDITCALLERS::ClientMode() { return ValueIn(Config, "NetworkMode").Equals("1") ? 1 : 0; }

STRING EDITCALLERS::GetRowText(const HASH &record) { return CallerRowText(record, FlagTexts, ClientMode()); }

int EDITCALLERS::CompareEntries(int handle1, int handle2, int column) {
    return CompareRecords(handle1, handle2, column, &CompareCallerEntries);
}

void EDITCALLERS::SelectionChanged() {
    int selected = pList ? pList->GetSelectedCount() : 0;
    int one = selected == 1;
    ::EnableWindow(GetDlgItem(hWnd, EDITLIST_EDIT), one);
    ::EnableWindow(GetDlgItem(hWnd, EDITCALLERS_DIAL), one);
    ::EnableWindow(GetDlgItem(hWnd, EDITCALLERS_COPY), one);
    ::EnableWindow(GetDlgItem(hWnd, EDITLIST_DELETE), selected > 0);
    int sms = 0;
    // The number is looked at only when one row is selected and the host says the line is up;
    // without a host SMS stays disabled. With two rows selected, only Delete is enabled among the
    // buttons set here.
    if (one && pHost && pHost->IsLineUp()) {
        HASH *record = Model.RecordOf(pList->GetSelectedHandle(0));
        sms = record && pHost->IsMobileNumber(Text0(ValueIn(*record, "Number")));
    }
    ::EnableWindow(GetDlgItem(hWnd, EDITCALLERS_SMS), sms);
}

int EDITCALLERS::OnButton(int id) {
    if (id != EDITCALLERS_DIAL && id != EDITCALLERS_SMS && id != EDITCALLERS_COPY)
        return EDITLIST::OnButton(id);
    // Answers 1 although nothing is done, because a 0 would make OnPushbutton close the editor.
    if (pList->GetSelectedCount() != 1)
        return 1;
    HASH *record = Model.RecordOf(pList->GetSelectedHandle(0));
    if (!record)
        return 1;
    STRING number = ValueIn(*record, "Number");
    switch (id) {
    case EDITCALLERS_DIAL:
        // The texts are temporaries that live until the call returns, so a host that needs them
        // longer must copy them.
        if (pHost)
            pHost->DialNumber(Text0(CallerDialNumber(OutsideLine, number)), Text0(ValueIn(*record, "Name")));
        return 1;
    case EDITCALLERS_SMS:
        if (pHost)
            pHost->SendSms(this, Text0(ValueIn(Config, "LocalOutsideLineIsdn")), Text0(number));
        return 1;
    // Only Copy gets here, given the test at the top. The duplicate is edited outside the model
    // and added on confirmation, so cancelling leaves the original and the list alone.
    default: {
        HASH copy = *record;
        if (EditEntry(copy))
            AddRecord(copy);
        return 1;
    }
    }
}

int EDITCALLERS::EditEntry(HASH &record) {
    CALLERENTRYDIALOG dialog(this, record, ClientMode(), pHost);
    return dialog.Run(record);
}

// ---- the caller entry dialog -------------------------------------------------------------------------

CALLERENTRYDIALOG::CALLERENTRYDIALOG(WINDOW *parent, const HASH &entry, int clientmode, EDITCALLERSHOST *host)
    : DATADIALOGBOX(2034, parent), pIcons(NULL), Edit(entry), pHost(host), ChosenIcon(0) {
    // New keys are allowed while the entry is completed and the pages bind to its values; Run
    // switches this off again before handing the entry back.
    Edit.AllowNewKeys(1);
    CALLERS::CompleteEntry(Edit);
    int icon = ValueIn(Edit, "CustomIcon").ToInt();
    // Backs the check box for an own icon. It is not a field of the record: it is derived from
    // "CustomIcon" here, and OnModalEnd reads the box itself.
    OwnIcon = STRING(icon != 0 ? "1" : "0");
    SoundTypes = ResText(2912);
    SoundTypes.Append("|");
    // Copied while it holds just the description and the "|", so that each list can then get the
    // pattern of its own folder.
    AnnouncementTypes = SoundTypes;
    SoundTypes.AppendString(WavPattern(pHost ? pHost->SoundsFolder() : STRING("")));
    AnnouncementTypes.AppendString(WavPattern(pHost ? pHost->AnnouncementsFolder() : STRING("")));
    ProgramTypes = ResText(2952);
    ProgramTypes.Append("|*.exe");

    HWND tab = GetDlgItem(hWnd, 901);
    std::vector<STRING> titles = SplitFields(ResText(2926));
    // Client mode leaves out the third page, so Pages[2] is filled only in the other case and
    // loops must run to PageCount.
    int pages = clientmode ? 2 : 3;
    RECT area;
    ::GetWindowRect(tab, &area);
    ::MapWindowPoints(NULL, hWnd, (POINT *)&area, 2);
    for (int i = 0; i < pages; i++) {
        TCITEMA item = {};
        item.mask = TCIF_TEXT;
        STRING title = i < (int)titles.size() ? titles[(size_t)i] : STRING("");
        item.pszText = (char *)Text0(title);
        ::SendMessageA(tab, TCM_INSERTITEMA, (WPARAM)i, (LPARAM)&item);
    }
    // Turns the tab control's rectangle into the area below its tabs. This follows the insertion
    // of the tabs because their row takes part in the calculation.
    RECT inner = area;
    ::SendMessageA(tab, TCM_ADJUSTRECT, FALSE, (LPARAM)&inner);

    DATADIALOGPAGE *page = new DATADIALOGPAGE(2035, hWnd);
    // The items hold addresses of values inside Edit, so Edit has to stay in place while the pages
    // are in use. Control ids count per page: 301 is the own-icon box here, "Blink" on the second
    // page and "FonDoAnnouncement" on the third.
    page->AddItem(new DATADIALOGENTRY(201, &Edit["Number"], 64));
    page->AddItem(new DATADIALOGENTRY(202, &Edit["Name"], 64));
    page->AddItem(new DATADIALOGENTRY(205, &Edit["Comment"], 128));
    page->AddItem(new DATADIALOGCHECK(304, &Edit["Vip"]));
    page->AddItem(new DATADIALOGCHECK(301, &OwnIcon));
    pIcons = new LISTVIEW(page->hWnd, 902, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER,
                          EDITLIST_PLACEHOLDER_ID);
    pIcons->CreateImageList(16, 16, kCallerIconIds, kCallerIconCount, TRUE);
    pIcons->InsertColumn(0, "Icon", 64);
    // Each row's handle is the icon id itself, so the selected handle can be stored as
    // "CustomIcon" without a lookup.
    for (int i = 0; i < kCallerIconCount; i++)
        pIcons->InsertRecord(kCallerIconIds[i], i, "");
    RECT client;
    ::GetClientRect(pIcons->hWnd, &client);
    // Leaves room for a vertical scroll bar: with a client width of 200 and a 17 pixel bar the
    // column is 183 wide, so no horizontal bar is needed.
    pIcons->SetColumnWidth(0, client.right - client.left - GetSystemMetrics(SM_CXVSCROLL));
    pIcons->Show(SW_SHOW);
    if (icon != 0 && pIcons->HasRecord(icon)) {
        pIcons->SetItemState(icon, 4);
        pIcons->EnsureVisible(icon, FALSE);
    }
    Pages[0].Page = page;

    page = new DATADIALOGPAGE(2036, hWnd);
    page->AddItem(new DATADIALOGENTRY(203, &Edit["Sound"], 128));
    page->AddItem(new DATADIALOGENTRY(204, &Edit["RunProg"], 196));
    page->AddItem(new DATADIALOGCHECK(302, &Edit["NoPopup"]));
    page->AddItem(new DATADIALOGCHECK(301, &Edit["Blink"]));
    page->AddItem(new DATADIALOGCHECK(303, &Edit["AutoReject"]));
    // The last argument is the entry field the button works on, here 203. The file types are
    // passed by address, which is why they are members and not locals.
    page->AddItem(new DATADIALOGPUSH(101, &SoundTypes, &CALLERENTRYDIALOG::ChooseFile, (intptr_t)this, 203));
    page->AddItem(new DATADIALOGPUSH(102, NULL, &DataActionPlayField, 0, 203));
    page->AddItem(new DATADIALOGPUSH(103, NULL, &CALLERENTRYDIALOG::Record, (intptr_t)this, 203));
    page->AddItem(new DATADIALOGPUSH(104, &ProgramTypes, &CALLERENTRYDIALOG::ChooseFile, (intptr_t)this, 204));
    Pages[1].Page = page;

    if (!clientmode) {
        page = new DATADIALOGPAGE(2037, hWnd);
        page->AddItem(new DATADIALOGCHECK(301, &Edit["FonDoAnnouncement"]));
        page->AddItem(new DATADIALOGCHECK(302, &Edit["FonDoImmediateHookup"]));
        page->AddItem(new DATADIALOGCHECK(303, &Edit["FonNoRecordingAllowed"]));
        page->AddItem(new DATADIALOGENTRY(201, &Edit["FonAnnouncement"], 64));
        page->AddItem(
            new DATADIALOGPUSH(101, &AnnouncementTypes, &CALLERENTRYDIALOG::ChooseFile, (intptr_t)this, 201));
        page->AddItem(new DATADIALOGPUSH(102, NULL, &DataActionPlayField, 0, 201));
        page->AddItem(new DATADIALOGPUSH(103, NULL, &CALLERENTRYDIALOG::Record, (intptr_t)this, 201));
        Pages[2].Page = page;
    }
    // Set after the pages are stored, since ShowPage and ApplyRules use it to decide which pages
    // they may touch.
    PageCount = pages;
    for (int i = 0; i < pages; i++) {
        Pages[i].Page->SetChangeCallback(&CALLERENTRYDIALOG::Rules, this);
        ::SetWindowPos(Pages[i].Page->hWnd, HWND_TOP, inner.left, inner.top, inner.right - inner.left,
                       inner.bottom - inner.top, SWP_NOACTIVATE);
    }
    ShowPage(0);
}

CALLERENTRYDIALOG::~CALLERENTRYDIALOG() { delete pIcons; }

// Setting the current tab by message sends no TCN_SELCHANGE, so this does not call itself through
// OnControlEvent.
void CALLERENTRYDIALOG::ShowPage(int shown) {
    ::SendMessageA(GetDlgItem(hWnd, 901), TCM_SETCURSEL, (WPARAM)shown, 0);
    for (int i = 0; i < PageCount; i++)
        ::ShowWindow(Pages[i].Page->hWnd, i == shown ? SW_SHOW : SW_HIDE);
}

int CALLERENTRYDIALOG::OnControlEvent(int code, CONTROL *control, LPARAM data) {
    if (code == (int)TCN_SELCHANGE && control && control->hWnd == GetDlgItem(hWnd, 901)) {
        ShowPage((int)::SendMessageA(control->hWnd, TCM_GETCURSEL, 0, 0));
        return 1;
    }
    return DATADIALOGBOX::OnControlEvent(code, control, data);
}

int CALLERENTRYDIALOG::OnShown() {
    // The change callback runs only on a change, so the rules are applied once here to give the
    // controls their starting state.
    ApplyRules();
    return DATADIALOGBOX::OnShown();
}

int CALLERENTRYDIALOG::OnModalEnd(int code) {
    int rc = DATADIALOGBOX::OnModalEnd(code);
    ChosenIcon = 0;
    // The icon counts only on OK with the box ticked and a row selected. A row may still be
    // selected in the disabled list, so the box has to be tested as well; otherwise ChosenIcon
    // stays 0.
    if (code == IDOK && IsDlgButtonChecked(Pages[0].Page->hWnd, 301) == BST_CHECKED && pIcons->GetSelectedCount() == 1)
        ChosenIcon = pIcons->GetSelectedHandle(0);
    return rc;
}

void CALLERENTRYDIALOG::Rules(void *data, HWND__ *, int, CONTROL *) { ((CALLERENTRYDIALOG *)data)->ApplyRules(); }

// Enables controls from the state of the check boxes on screen, not from Edit. The icon list
// follows the own-icon box, "Blink" is disabled while "NoPopup" is ticked, and the third page's
// other controls follow its announcement box.
void CALLERENTRYDIALOG::ApplyRules() {
    if (PageCount < 2)
        return;
    HWND first = Pages[0].Page->hWnd, second = Pages[1].Page->hWnd;
    ::EnableWindow(pIcons->hWnd, IsDlgButtonChecked(first, 301) == BST_CHECKED);
    ::EnableWindow(GetDlgItem(second, 301), IsDlgButtonChecked(second, 302) != BST_CHECKED);
    if (PageCount > 2) {
        HWND third = Pages[2].Page->hWnd;
        BOOL on = IsDlgButtonChecked(third, 301) == BST_CHECKED;
        for (int id : {201, 302, 303, 101, 102, 103})
            ::EnableWindow(GetDlgItem(third, id), on);
    }
}

void CALLERENTRYDIALOG::ChooseFile(intptr_t, int targetid, HWND__ *dialog, STRING *parameter) {
    HWND field = GetDlgItem(dialog, targetid);
    char current[MAX_PATH] = {0};
    if (field)
        GetWindowTextA(field, current, MAX_PATH);
    // The field's present text is the starting file name, and the button's parameter supplies the
    // file types. A NULL or empty answer leaves the field as it was.
    char *chosen = OpenFileNameDialog(dialog, NULL, current, parameter ? Text0(*parameter) : "");
    if (chosen && *chosen && field)
        SetWindowTextA(field, chosen);
}

void CALLERENTRYDIALOG::Record(intptr_t userdata, int targetid, HWND__ *dialog, STRING *) {
    CALLERENTRYDIALOG *self = (CALLERENTRYDIALOG *)userdata;
    char file[MAX_PATH] = {0};
    HWND field = GetDlgItem(dialog, targetid);
    if (field)
        GetWindowTextA(field, file, MAX_PATH);
    // The recording goes to the file named in the field, so an empty field, like a missing host,
    // means that nothing happens.
    if (self->pHost && file[0])
        self->pHost->RecordSound(self, file);
}

// Anything but OK returns 0 with the entry untouched, which EDITLIST::OnButton relies on because
// it passes the working record itself.
int CALLERENTRYDIALOG::Run(HASH &entry) {
    int result = DoModal();
    if (result != IDOK)
        return 0;
    Edit["Number"] = CleanCallerNumber(Edit["Number"]);
    // ChosenIcon comes from OnModalEnd. A 0 stored here makes RowImage fall back to the default
    // icon.
    Edit["CustomIcon"] = STRING(ChosenIcon);
    Edit.AllowNewKeys(0);
    // The assignment replaces the whole entry, so its handle is saved and put back; the list row
    // finds its record by that handle.
    int handle = entry.Handle;
    entry = Edit;
    entry.Handle = handle;
    return result;
}

// ---- the runner ---------------------------------------------------------------------------------------

int EditCallers(CALLERS &callers, WINDOW *parent, HASH &config, const char *outsideline, EDITCALLERSHOST *host,
                const HASH *offered) {
    EDITCALLERS editor(parent, callers, config, outsideline, host);
    // Posted rather than sent, so the offer is handled in the editor's modal loop and not before
    // it runs. Only the pointer travels, so the offered record must stay valid until then.
    if (offered)
        ::PostMessageA(editor.hWnd, EDITLIST_MSG_OFFER, 0, (LPARAM)offered);
    return editor.DoModal() == 1 ? 1 : 0;
}
