// The settings dialog (see settingsdialog_win32.h) and the main window's
// part of it: opening it on a page and applying what OK confirmed.
#include "app/window/settingsdialog_win32.h"

#include <commctrl.h>

#include "app/core/appcore.h"
#include "app/window/approot.h"
#include "portmonitor/driverfiles_win32.h"
#include "app/services/isdnphone.h"
#include "app/window/ondelagent_win32.h"
#include "app/services/sms.h"
#include "merrow/base/arvex.h"
#include "merrow/window/checklist.h"
#include "merrow/window/filenamedialog_win32.h"
#include "merrow/devices/soundblaster.h"
#include "merrow/window/winfont.h"

namespace {

// The pages in tab order: template and field of the titles text.
struct PAGEDEF {
    int Template;
    // Zero-based field of the "|"-separated titles text. It is independent of the tab position:
    // the second tab, template 2016, takes field 9.
    int TitleField;
};
// BuildPages fills p[i] in this order and adds its items by that index, so p[5] must stay template
// 2018. Moving a row here without moving its block there would put the items on the wrong
// template. Code outside BuildPages finds pages by template number and does not depend on the
// order.
const PAGEDEF kPages[SETTINGS_PAGECOUNT] = {
    {2007, 0}, {2016, 9}, {2008, 1}, {2009, 2},  {2014, 7},  {2018, 11}, {2010, 3},
    {2015, 8}, {2011, 4}, {2012, 5}, {2017, 10}, {2019, 12}, {2013, 6},
};

// The condition says when the target is disabled, not when it is usable: with it, the font button
// 103 on page 1 is off while check 303 is clear.
const int kWhileNotChecked = DISABLEITEM_NOTSET;   // also: an edit while empty
const int kWhileChecked = DISABLEITEM_SET;

} // namespace

// ---- the file chooser -----------------------------------------------------------------------------

void SettingsChooseFile(intptr_t userdata, int targetid, HWND dialog, STRING *parameter) {
    // A target id other than 0 wins; userdata serves as the field's id only when the target id is
    // 0.
    HWND field = GetDlgItem(dialog, targetid ? targetid : (int)userdata);
    CONTROL control(field);
    STRING initial = field ? control.GetText() : STRING("");
    char *chosen = OpenFileNameDialog(dialog, NULL, initial.Buffer ? initial.Buffer : "",
                                      parameter && parameter->Buffer ? parameter->Buffer : NULL);
    // A null or empty result leaves the field as it was. Only the control's text changes here: the
    // buttons that use this function are made with NULL for a value, and the path is kept by the
    // entry item of the same field.
    if (chosen && *chosen && field)
        control.SetText(chosen);
}

// ---- the dialog ----------------------------------------------------------------------------------

SETTINGSDIALOG::SETTINGSDIALOG(WINDOW *parent, APPCORE &core, SETTINGSEDIT &edit, const SETTINGSSTATE &state,
                               HASHLIST *wavein, HASHLIST *waveout, HASHLIST *providers)
    : DATADIALOGTABS(SETTINGS_IDD, parent, SETTINGS_IDC_TABS), pTargets(NULL), Core(core), Edit(edit),
      State(state), WaveIn(wavein), WaveOut(waveout), Providers(providers), FaxCallback(&OwnFaxSwitch),
      FaxCallbackData(this) {
    // Leaves the object without pages and with pTargets NULL. Run tests the same handle and
    // returns 0.
    if (!hWnd)
        return;
    // Thirteen tabs wrap into rows.
    LONG_PTR style = GetWindowLongPtrA(Tabs.hWnd, GWL_STYLE);
    // The style is read first and the bit added, so the styles from the template are kept.
    SetWindowLongPtrA(Tabs.hWnd, GWL_STYLE, style | TCS_MULTILINE);
    // Both choice arrays must be filled before BuildPages, which hands their addresses to the
    // choice items. They are members so that they last as long as the dialog.
    DoubleClickChoices = STRINGARRAY(Text(SETTINGS_IDS_DBLCLICK), "|");
    AnimationChoices = STRINGARRAY(Text(SETTINGS_IDS_ANIMATION), "|");
    BuildPages();
}

// The check list is no page item, so it is deleted here, before the base class takes the dialog
// down. It is still NULL when BuildPages stopped early.
SETTINGSDIALOG::~SETTINGSDIALOG() { delete pTargets; }

// Without a text table every text is empty; the callers go on with "" for titles, filters and list
// lines.
STRING SETTINGSDIALOG::Text(int id) { return Core.GetTexts() ? Core.GetTexts()->Get(id) : STRING(""); }

// Gives -1 for a template that is not in the table; Run turns that into the first page,
// PageOfTemplate into NULL.
int SETTINGSDIALOG::PageIndexOfTemplate(int templateid) {
    for (int i = 0; i < SETTINGS_PAGECOUNT; i++)
        if (kPages[i].Template == templateid)
            return i;
    return -1;
}

// The inverse of PageIndexOfTemplate: index 5 gives 2018, an index outside the table gives 0.
int SETTINGSDIALOG::TemplateOfPage(int index) {
    return index >= 0 && index < SETTINGS_PAGECOUNT ? kPages[index].Template : 0;
}

DATADIALOGPAGE *SETTINGSDIALOG::PageOfTemplate(int templateid) {
    int index = PageIndexOfTemplate(templateid);
    // The test against PageCount matters when building stopped early: the table then knows more
    // pages than exist. Callers must expect NULL.
    return index >= 0 && index < PageCount ? Pages[index].pPage : NULL;
}

// Registers one rule per target, all depending on the same source control of the same page. A
// target may get rules from several sources, as 205 on page 9 does from 201 and 305.
void SETTINGSDIALOG::Rule(DATADIALOGPAGE *page, std::initializer_list<int> targets, int source, int condition) {
    for (int target : targets)
        page->AddOwnDisableItem(target, source, condition, NULL);
}

// Disables controls for good, where Rule makes them follow another control. The states that lock a
// page in ToControls are the exact opposite of those in which BuildPages registers its agent,
// phone and fax rules; change both sides together.
void SETTINGSDIALOG::Lock(int templateid, std::initializer_list<int> ids) {
    DATADIALOGPAGE *page = PageOfTemplate(templateid);
    if (!page)
        return;
    for (int id : ids) {
        // Ids the template does not have are skipped.
        HWND control = GetDlgItem(page->hWnd, id);
        if (control)
            EnableWindow(control, FALSE);
    }
}

// Nothing in this class hides a note again: the state it depends on is fixed for the life of the
// dialog.
void SETTINGSDIALOG::ShowNote(int templateid, int id) {
    DATADIALOGPAGE *page = PageOfTemplate(templateid);
    HWND note = page ? GetDlgItem(page->hWnd, id) : NULL;
    if (note)
        ShowWindow(note, SW_SHOW);
}

// The default callback for the fax page. It is static, so the dialog comes in through data; the
// value from before editing goes along so that the switch can be compared with it.
void SETTINGSDIALOG::OwnFaxSwitch(void *data, HWND__ *dialog, int code, CONTROL *control) {
    SETTINGSDIALOG *self = (SETTINGSDIALOG *)data;
    if (self)
        ShowFaxSwitchShield(dialog, code, control, self->Edit.FaxSendActiveBefore.ToInt());
}

// The constructor has already built the pages with the default callback, so storing the new pair
// is not enough: it must also be set on the existing fax page. The condition is the one BuildPages
// uses, so a locked page gets no callback here either. Call it before Run.
void SETTINGSDIALOG::SetFaxSwitchCallback(DATADIALOGCHANGEFN callback, void *data) {
    FaxCallback = callback;
    FaxCallbackData = data;
    DATADIALOGPAGE *page = PageOfTemplate(2010);
    if (page && State.FaxCapable && State.DriverFilesPresent)
        page->SetChangeCallback(FaxCallback, FaxCallbackData);
}

// Makes all pages first and then fills them block by block, since every block relies on its p[i]
// being there. Control ids start again on each page (301 is a different check on page 0 than on
// page 1), so an id means something only together with its page.
void SETTINGSDIALOG::BuildPages() {
    STRING titles = Text(SETTINGS_IDS_TITLES);
    DATADIALOGPAGE *p[SETTINGS_PAGECOUNT];
    for (int i = 0; i < SETTINGS_PAGECOUNT; i++) {
        STRING title = titles.Token(kPages[i].TitleField, "|");
        p[i] = AddPage(kPages[i].Template, title.Buffer ? title.Buffer : "");
        // Stopping here leaves the pages without items and PageCount short, which makes Run refuse
        // to open the dialog.
        if (!p[i]) {
            LogitPrint("SETTINGSDIALOG: page %d (template %d) missing\n", i, kPages[i].Template);
            return;
        }
    }
    // Either line is enough for the phone page; ToControls computes the same value for its lock.
    int devicerunning = State.LineUp || State.SecondLineUp;

    // 0: general.
    DATADIALOGPAGE *g = p[0];
    // V gives a pointer to the setting's STRING, so an item gets the address of the value it shows
    // and changes, not a copy of the text.
    g->AddItem(new DATADIALOGCHECK(311, V("AutoRun")));
    g->AddItem(new DATADIALOGCHECK(306, V("StartMinimized")));
    g->AddItem(new DATADIALOGCHECK(307, V("MinimizeForX")));
    g->AddItem(new DATADIALOGCHECK(305, V("HideToolbar")));
    g->AddItem(new DATADIALOGCHECK(310, V("WakeupScreensaver")));
    g->AddItem(new DATADIALOGCHECK(309, V("ScrollLockBlinking")));
    g->AddItem(new DATADIALOGCHECK(304, V("ShowNumberForKnownCallers")));
    g->AddItem(new DATADIALOGCHECK(303, V("LocalNationalFull")));
    g->AddItem(new DATADIALOGCHECK(308, V("LocalLocalFull")));

    // 1: call list and log.
    DATADIALOGPAGE *l = p[1];
    l->AddItem(new DATADIALOGSPIN(201, V("NumberOfEntries"), 2, 999));
    l->AddItem(new DATADIALOGCHECK(303, V("DoListFont")));
    l->AddItem(new DATADIALOGPUSH(103, V("ListFontnamesize"), &DataActionChooseFont, 0, 0));
    l->AddItem(new DATADIALOGCHECK(302, V("RestoreOnCall")));
    l->AddItem(new DATADIALOGCHECK(301, V("RememberMsglist")));
    l->AddItem(new DATADIALOGCHECK(305, V("AutoWidthListview")));
    l->AddItem(new DATADIALOGCHECK(304, V("HideStatusColumn")));
    l->AddItem(new DATADIALOGCHOICE(501, V("DoubleClickCallback"), &DoubleClickChoices));
    l->AddItem(new DATADIALOGENTRY(202, V("Logfile"), 128));
    l->AddItem(new DATADIALOGCHECK(308, V("LogfileCsv")));
    // The last argument names the field to fill, 202, the entry for Logfile. The parameter set
    // next is the filter that SettingsChooseFile passes to the file dialog: a description, "|" and
    // the pattern.
    DATADIALOGPUSH *logfile = new DATADIALOGPUSH(101, NULL, &SettingsChooseFile, 0, 202);
    logfile->Parameter = Text(SETTINGS_IDS_TEXTFILES).Concat("|*.log");
    l->AddItem(logfile);
    Rule(l, {103}, 303, kWhileNotChecked);

    // 2: ignore rules.
    DATADIALOGPAGE *ig = p[2];
    ig->AddItem(new DATADIALOGCHECK(301, V("IgnoreUnknown")));
    ig->AddItem(new DATADIALOGCHECK(302, V("IgnoreUnlistedCallers")));
    ig->AddItem(new DATADIALOGCHECK(303, V("IgnoreUnlistedTargets")));
    ig->AddItem(new DATADIALOGCHECK(304, V("IgnoreCalltypeVoice")));
    ig->AddItem(new DATADIALOGCHECK(305, V("IgnoreCalltypeFax")));
    ig->AddItem(new DATADIALOGCHECK(306, V("IgnoreCalltypeData")));

    // 3: caller popup.
    DATADIALOGPAGE *pp = p[3];
    pp->AddItem(new DATADIALOGENTRY(203, V("PopupText"), 80));
    // Radio buttons of one group share one setting and differ in the value they stand for: 410 is
    // 0, 411 is 1, 412 is 2.
    for (int i = 0; i < 3; i++)
        pp->AddItem(new DATADIALOGRADIO(410 + i, V("PopupOpenMode"), i));
    // The values here start at 1, not 0: id 401 stands for 1 and id 405 for 5.
    for (int i = 0; i < 5; i++)
        pp->AddItem(new DATADIALOGRADIO(401 + i, V("PopupPosition"), i + 1));
    pp->AddItem(new DATADIALOGCHECK(301, V("PopupBlink")));
    pp->AddItem(new DATADIALOGPUSH(101, V("PopupBackgroundColor"), &DataActionChooseColor, 0, 0));
    pp->AddItem(new DATADIALOGPUSH(102, V("PopupTextColor"), &DataActionChooseColor, 0, 0));
    pp->AddItem(new DATADIALOGPUSH(103, V("PopupFontnamesize"), &DataActionChooseFont, 0, 0));
    pp->AddItem(new DATADIALOGCHOICE(501, V("PopupAnimation"), &AnimationChoices));
    pp->AddItem(new DATADIALOGSPIN(201, V("PopupHangupTimeToShow"), -1, 60));
    pp->AddItem(new DATADIALOGSPIN(202, V("PopupAnsweredTimeToShow"), -1, 60));

    // 4: agent character.
    DATADIALOGPAGE *a = p[4];
    a->AddItem(new DATADIALOGCHECK(301, V("AgentAlwaysVisible")));
    a->AddItem(new DATADIALOGCHECK(302, V("AgentSupportActive")));
    a->AddItem(new DATADIALOGENTRY(201, V("AgentTextUnknown"), 80));
    a->AddItem(new DATADIALOGENTRY(202, V("AgentTextNoentry"), 80));
    a->AddItem(new DATADIALOGENTRY(203, V("AgentTextKnown"), 80));
    a->AddItem(new DATADIALOGCHECK(303, V("AgentDoTextUnknown")));
    a->AddItem(new DATADIALOGCHECK(304, V("AgentMuteTextUnknown")));
    a->AddItem(new DATADIALOGCHECK(305, V("AgentDoTextNoentry")));
    a->AddItem(new DATADIALOGCHECK(306, V("AgentMuteTextNoentry")));
    a->AddItem(new DATADIALOGCHECK(307, V("AgentDoTextKnown")));
    a->AddItem(new DATADIALOGCHECK(308, V("AgentMuteTextKnown")));
    // The agent's pointer travels as userdata. It is NULL when there is no agent, and the two
    // buttons are hidden below in that case.
    a->AddItem(new DATADIALOGPUSH(101, NULL, &MSAGENT::PushShowCharacterProperties, (intptr_t)State.Agent, 0));
    a->AddItem(new DATADIALOGPUSH(102, NULL, &MSAGENT::PushShowPropertySheet, (intptr_t)State.Agent, 0));
    // In service mode ToControls locks this whole page, so no rule is registered that would tie
    // these controls to a check.
    if (!State.ServiceMode) {
        // Check 302 governs the whole page; the next three rules add one check per text. With 302
        // set, 303 clear and 305 set, text 201 and its mute check 304 are off while 202 and 306
        // can be used.
        Rule(a, {201, 202, 203, 301, 303, 304, 305, 306, 307, 308, 101, 102}, 302, kWhileNotChecked);
        Rule(a, {201, 304}, 303, kWhileNotChecked);
        Rule(a, {202, 306}, 305, kWhileNotChecked);
        Rule(a, {203, 308}, 307, kWhileNotChecked);
    }
    if (!State.AgentExists) {
        ShowWindow(GetDlgItem(a->hWnd, 101), SW_HIDE);
        ShowWindow(GetDlgItem(a->hWnd, 102), SW_HIDE);
    }

    // 5: soft phone, with its ring list over the placeholder.
    DATADIALOGPAGE *sp = p[5];
    sp->AddItem(new DATADIALOGCHECK(301, &Edit.IsdnPhoneActive));
    sp->AddItem(new DATADIALOGHASHLIST(501, V("IsdnPhoneOriginMsn"), &Core.Targets, "Number"));
    sp->AddItem(new DATADIALOGCHECK(303, V("IsdnPhoneSuppressMsn")));
    sp->AddItem(new DATADIALOGHASHLIST(502, V("IsdnPhoneRecDevice"), WaveIn, "Name"));
    sp->AddItem(new DATADIALOGHASHLIST(503, V("IsdnPhonePlayDevice"), WaveOut, "Name"));
    sp->AddItem(new DATADIALOGCHECK(302, V("IsdnPhoneCancelEcho")));
    // Owned by the dialog and deleted in its destructor. OnModalEnd reads the check marks back
    // from it.
    pTargets = new CHECKLIST(sp->hWnd, SETTINGS_IDC_TARGETLIST, SETTINGS_IDC_TARGETHOLDER);
    STRING targetlist = *V("IsdnPhoneTargetList");
    for (int i = 0; i < Core.Targets.GetItemCount(); i++) {
        const HASH &target = *Core.Targets.GetItem(i);
        STRING line = TargetLineText(target);
        const STRING *number = target.Get("Number");
        // A target without a number still gets an entry, an empty one, so that index i in
        // TargetNumbers stays the row i of the list. Skipping it would shift the check marks of
        // all later rows to the wrong numbers.
        TargetNumbers.push_back(number && number->Buffer ? *number : STRING(""));
        pTargets->InsertItem(i, line.Buffer, TargetLineChecked(targetlist, line));
    }
    // The opposite of the lock condition for this page in ToControls.
    if (!State.PhoneCallOpen && devicerunning)
        Rule(sp, {501, 502, 503, SETTINGS_IDC_TARGETLIST, 302, 303}, 301, kWhileNotChecked);

    // 6: fax sending.
    DATADIALOGPAGE *f = p[6];
    f->AddItem(new DATADIALOGCHECK(301, &Edit.FaxSendActive));
    f->AddItem(new DATADIALOGHASHLIST(501, V("FaxSendOriginMsn"), &Core.Targets, "Number"));
    f->AddItem(new DATADIALOGENTRY(201, V("FaxSendHeadline"), 28));
    f->AddItem(new DATADIALOGENTRY(202, V("FaxSendStationId"), 20));
    f->AddItem(new DATADIALOGENTRY(203, V("FaxSendAttempts"), 8));
    f->AddItem(new DATADIALOGENTRY(204, V("FaxSendPauseBetween"), 8));
    // The same pair of conditions decides the lock in ToControls and the callback in
    // SetFaxSwitchCallback; all three places must agree.
    if (State.FaxCapable && State.DriverFilesPresent) {
        // Control 502 has no item on this page: it is the service list that ToControls fills and
        // OnModalEnd reads.
        Rule(f, {501, 502, 201, 202, 203, 204}, 301, kWhileNotChecked);
        f->SetChangeCallback(FaxCallback, FaxCallbackData);
    }

    // 7: SMS.
    DATADIALOGPAGE *s = p[7];
    s->AddItem(new DATADIALOGHASHLIST(501, V("SmsSendOriginMsn"), &Core.Targets, "Number"));
    s->AddItem(new DATADIALOGENTRY(201, V("SmsSendOriginNumber"), 16));
    s->AddItem(new DATADIALOGENTRY(202, V("SmsSendAttempts"), 8));
    s->AddItem(new DATADIALOGENTRY(203, V("SmsSendPauseBetween"), 8));
    s->AddItem(new DATADIALOGCHECK(301, V("SmsSendCheckMobile")));
    s->AddItem(new DATADIALOGHASHLIST(502, V("SmsSendGatewayNumber"), Providers, "ServiceName", "ServiceNumber"));

    // 8: location and dialling.
    DATADIALOGPAGE *loc = p[8];
    loc->AddItem(new DATADIALOGSPIN(201, V("LocalCountry"), 1, 999));
    loc->AddItem(new DATADIALOGENTRY(202, V("LocalAreaCode"), 64));
    loc->AddItem(new DATADIALOGENTRY(203, V("LocalLongDistance"), 16));
    loc->AddItem(new DATADIALOGENTRY(204, V("LocalInternational"), 16));
    loc->AddItem(new DATADIALOGENTRY(206, V("LocalOutsideLine"), 16));
    loc->AddItem(new DATADIALOGENTRY(207, V("LocalOutsideLineIsdn"), 16));
    loc->AddItem(new DATADIALOGCHECK(305, V("LocalNationalCut")));
    loc->AddItem(new DATADIALOGENTRY(205, V("LocalNationalCutWhat"), 16));
    Rule(loc, {205}, 305, kWhileNotChecked);

    // 9: further caller sources.
    DATADIALOGPAGE *src = p[9];
    src->AddItem(new DATADIALOGENTRY(201, V("SecondaryCallerFile"), 80));
    DATADIALOGPUSH *callerfile = new DATADIALOGPUSH(101, NULL, &SettingsChooseFile, 0, 201);
    callerfile->Parameter = Text(SETTINGS_IDS_TEXTFILES).Concat("|Caller*.inf");
    src->AddItem(callerfile);
    src->AddItem(new DATADIALOGCHECK(301, V("SecondaryCallerFileCsv")));
    src->AddItem(new DATADIALOGCHECK(302, V("SecondaryCallerFileKeep")));
    src->AddItem(new DATADIALOGCHECK(305, V("SecondaryCallerFileDoExecute")));
    src->AddItem(new DATADIALOGENTRY(205, V("SecondaryCallerFileExecuteCmdline"), 128));
    DATADIALOGPUSH *lookupprogram = new DATADIALOGPUSH(105, NULL, &SettingsChooseFile, 0, 205);
    lookupprogram->Parameter = Text(SETTINGS_IDS_PROGRAMS).Concat("|*.exe");
    src->AddItem(lookupprogram);
    src->AddItem(new DATADIALOGCHECK(303, V("WabCallerSearch")));
    src->AddItem(new DATADIALOGCHECK(304, V("WabCallerKeep")));
    // The source 201 is an edit, so this applies while no file name is entered.
    Rule(src, {301, 302, 305, 205, 105}, 201, kWhileNotChecked);
    // Keeping the file (302) and running a program (305) exclude each other. With a file name
    // entered and 305 set, 302 is off and 205 and 105 are on; with 305 clear it is the other way
    // round.
    Rule(src, {302}, 305, kWhileChecked);
    Rule(src, {205, 105}, 305, kWhileNotChecked);
    Rule(src, {304}, 303, kWhileNotChecked);

    // 10: message programs.
    DATADIALOGPAGE *mp = p[10];
    mp->AddItem(new DATADIALOGCHECK(304, V("PlaybackDoSpecial")));
    mp->AddItem(new DATADIALOGENTRY(204, V("PlaybackSpecialCmdline"), 128));
    DATADIALOGPUSH *player = new DATADIALOGPUSH(104, NULL, &SettingsChooseFile, 0, 204);
    player->Parameter = Text(SETTINGS_IDS_PROGRAMS).Concat("|*.exe");
    mp->AddItem(player);
    mp->AddItem(new DATADIALOGCHECK(305, V("FaxviewDoSpecial")));
    mp->AddItem(new DATADIALOGENTRY(205, V("FaxviewSpecialCmdline"), 128));
    DATADIALOGPUSH *viewer = new DATADIALOGPUSH(105, NULL, &SettingsChooseFile, 0, 205);
    viewer->Parameter = Text(SETTINGS_IDS_PROGRAMS).Concat("|*.exe");
    mp->AddItem(viewer);
    Rule(mp, {204, 104}, 304, kWhileNotChecked);
    Rule(mp, {205, 105}, 305, kWhileNotChecked);

    // 11: telephony device.
    DATADIALOGPAGE *d = p[11];
    d->AddItem(new DATADIALOGRADIO(401, V("DeviceType"), 0));
    d->AddItem(new DATADIALOGRADIO(402, V("DeviceType"), 1));
    d->AddItem(new DATADIALOGSPIN(201, V("DeviceCtrlId"), 1, 32));
    d->AddItem(new DATADIALOGCHECK(301, V("DeviceFritzDoLine")));
    d->AddItem(new DATADIALOGRADIO(404, V("DeviceFritzLine"), 0));
    d->AddItem(new DATADIALOGRADIO(405, V("DeviceFritzLine"), 1));
    d->AddItem(new DATADIALOGCHECK(302, V("DeviceFritzDoVoIP")));
    d->AddItem(new DATADIALOGCHECK(303, V("DeviceFritzDoCsvImport")));
    d->AddItem(new DATADIALOGCHECK(304, V("DeviceFritzCsvDoPassword")));
    d->AddItem(new DATADIALOGENTRY(202, V(APP_PASSWORDKEY), 32));
    Rule(d, {652, 201}, 401, kWhileNotChecked);
    // The rules form a chain from 402 over 303 and 304 to the password field 202. A disabled check
    // keeps its mark, so it would not switch off what depends on it; that is why 202 is named
    // again at every level. With 402 and 303 set but 304 clear, 202 is off.
    Rule(d, {301, 302, 303, 304, 202, 404, 405}, 402, kWhileNotChecked);
    Rule(d, {304, 202}, 303, kWhileNotChecked);
    Rule(d, {202}, 304, kWhileNotChecked);
    Rule(d, {404, 405}, 301, kWhileNotChecked);

    // 12: network.
    DATADIALOGPAGE *n = p[12];
    // Ids 400 to 402 stand for the modes 0 to 2; the rules below use these radio buttons as their
    // sources.
    for (int i = 0; i < 3; i++)
        n->AddItem(new DATADIALOGRADIO(400 + i, V("NetworkMode"), i));
    n->AddItem(new DATADIALOGCHECK(301, V("NetworkDoSpecificServer")));
    n->AddItem(new DATADIALOGENTRY(201, V("NetworkSpecificServerName"), 128));
    n->AddItem(new DATADIALOGENTRY(202, V("NetworkServerUNC"), 128));
    // The key the server made, copied from here to its clients and typed in
    // there; standalone has none to show.
    n->AddItem(new DATADIALOGENTRY(203, V(APP_NETWORKKEY), 64));
    Rule(n, {201, 301}, 401, kWhileNotChecked);
    Rule(n, {201}, 301, kWhileNotChecked);
    Rule(n, {202}, 402, kWhileNotChecked);
    Rule(n, {203}, 400, kWhileChecked);
}

void SETTINGSDIALOG::ToControls() {
    // The base class puts the values into the controls first. The locks follow at the end so that
    // they have the last word on what is enabled.
    DATADIALOGTABS::ToControls();
    // The fax service list: its two lines, the stored one selected.
    DATADIALOGPAGE *fax = PageOfTemplate(2010);
    HWND services = fax ? GetDlgItem(fax->hWnd, 502) : NULL;
    if (services) {
        ::SendMessageA(services, LB_RESETCONTENT, 0, 0);
        // The list was emptied just before, so a repeated call does not add the lines twice. The
        // setting holds the index of the line, 0 or 1, not its text.
        STRING lines = Text(SETTINGS_IDS_FAXSERVICES);
        for (int i = 0; i < 2; i++) {
            STRING line = lines.Token(i, "|");
            ::SendMessageA(services, LB_ADDSTRING, 0, (LPARAM)(line.Buffer ? line.Buffer : ""));
        }
        ::SendMessageA(services, LB_SETCURSEL, (WPARAM)V("FaxSendIsdnService")->ToInt(), 0);
    }

    // What cannot be used in this state.
    if (State.ServiceMode) {
        Lock(2007, {306, 307});
        Lock(2014, {301, 302, 201, 202, 203, 303, 304, 305, 306, 307, 308, 101, 102});
    }
    int devicerunning = State.LineUp || State.SecondLineUp;
    // An open call locks the page even though the line is up, but only then is the note shown;
    // without a line the page is locked without it.
    if (State.PhoneCallOpen || !devicerunning) {
        Lock(2018, {301, 302, 303, 651, 652, 653, 654, 501, 502, 503, SETTINGS_IDC_TARGETLIST});
        if (State.PhoneCallOpen)
            ShowNote(2018, 656);
    }
    if (!(State.FaxCapable && State.DriverFilesPresent)) {
        Lock(2010, {301, 501, 651, 652, 653, 654, 655, 656, 201, 202, 203, 204, 502, 659});
        // Note 658 appears when fax is possible but the driver files are missing. Note 657 covers
        // the other case, also when both are lacking.
        ShowNote(2010, State.FaxCapable ? 658 : 657);
    }
    // Only the first line counts here, unlike on the phone page, where the second one is enough.
    if (!State.LineUp) {
        Lock(2015, {501, 201, 202, 203, 301, 502, 651, 652, 653, 654, 655, 656});
        ShowNote(2015, 657);
    }
}

// Collects the two things that no page item carries, the fax service and the ring list, before the
// base class ends the dialog. On any code but IDOK, Edit is left alone here.
int SETTINGSDIALOG::OnModalEnd(int code) {
    if (code == IDOK) {
        DATADIALOGPAGE *fax = PageOfTemplate(2010);
        HWND services = fax ? GetDlgItem(fax->hWnd, 502) : NULL;
        // LB_GETCURSEL gives -1 when no line is selected, so a missing list and a missing
        // selection both end as -1.
        Edit.FaxServiceIndex = services ? (int)::SendMessageA(services, LB_GETCURSEL, 0, 0) : -1;
        if (Edit.FaxServiceIndex < 0)
            Edit.FaxServiceIndex = -1;
        if (pTargets) {
            std::vector<int> checked;
            // Relies on TargetNumbers having one entry per row, in row order.
            for (size_t i = 0; i < TargetNumbers.size(); i++)
                checked.push_back(pTargets->GetCheck((int)i));
            Edit.TargetList = TargetListText(TargetNumbers, checked);
            // Tells a list in which nothing is checked from one that was not collected.
            Edit.HasTargetList = 1;
        }
    }
    return DATADIALOGTABS::OnModalEnd(code);
}

// Returns 1 only for OK. Cancel and a dialog that could not be built both give 0, and the caller
// then changes nothing.
int SETTINGSDIALOG::Run(int starttemplate) {
    if (!hWnd || PageCount < SETTINGS_PAGECOUNT) {
        // The language module lacks a template: nothing to show or change.
        LogitPrint("SETTINGSDIALOG::Run the dialog could not be made (%d pages)\n", PageCount);
        return 0;
    }
    // The start page is given by template number: 2010 opens index 6. An unknown number opens the
    // first page.
    int start = PageIndexOfTemplate(starttemplate);
    if (start < 0 || start >= PageCount)
        start = 0;
    int code = DoModal(start);
    LogitPrint("SETTINGSDIALOG::Run page %d: %d\n", start, code);
    return code == IDOK ? 1 : 0;
}

// ---- the main window's part ---------------------------------------------------------------------

namespace {

// The main window's side of ApplySettings, which calls these methods to bring confirmed settings
// into effect. It holds a plain pointer to the APP and lives for that one call.
class APPAPPLYHOST : public SETTINGSAPPLYHOST {
public:
    explicit APPAPPLYHOST(APP *app) : App(app) {}
    void StopScrollLockBlinking() override { App->DoScrollLockBlinking(0); }
    int ApplyListFont(int dolistfont, const STRING &description) override {
        // The old font is kept until the list has been given the new one, because a control goes
        // on using its font without owning it. Deleting it first would leave the list with a dead
        // handle.
        HFONT old = App->hListFont;
        App->hListFont = NULL;
        if (dolistfont && description.NotEmpty()) {
            LOGFONTA lf;
            LogfontFromFontDescription(description.Buffer, 1252, &lf);
            App->hListFont = CreateFontIndirectA(&lf);
        }
        if (App->pList) {
            // The stock font is used directly and not stored in hListFont, so a later call does
            // not try to delete it.
            HFONT font = App->hListFont ? App->hListFont : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
            ::SendMessageA(App->pList->hWnd, WM_SETFONT, (WPARAM)font, FALSE);
            // WM_SETFONT was sent without a redraw; hiding and showing the list makes it paint
            // again in the new font.
            ShowWindow(App->pList->hWnd, SW_HIDE);
            ShowWindow(App->pList->hWnd, SW_SHOW);
        }
        if (old)
            DeleteObject(old);
        // Gives 0 only when there was no own font before and there is none now. Switching the font
        // off still gives 1, since the list looks different.
        return old != NULL || App->hListFont != NULL;
    }
    void SetColumnWidth(int column, int width) override {
        if (App->pList)
            App->pList->SetColumnWidth(column, width);
    }
    void AutoWidthListview() override { App->AutoWidthListview(); }
    void ArrangeControls() override { App->ArrangeControls(); }
    int SetAutostart(const char *name, const char *command) override { return OSYS::SetAutostart(name, command); }
    void ApplyAgent() override {
        // Reads the stored settings, not the edited copy, so the edit must be stored in pState
        // before ApplySettings runs. The agent is tested only after this call, as it may have
        // changed what is there.
        App->SetAgentActive((*App->pState)["AgentSupportActive"].ToInt());
        if (!App->pAgent || !App->pAgent->IsUpAndRunning())
            return;
        if ((*App->pState)["AgentAlwaysVisible"].ToInt())
            App->pAgent->ShowAtPosition(1);
        else
            App->pAgent->DoHide(1);
    }
    void MakeNetworkAndDevices() override { App->MakeNetworkAndDevices(0); }
    void MakeSoftPhone() override { App->MakeSoftPhone(); }
    int StartSetup(const char *program, const char *parameters, const char *folder) override {
        LogitPrint("APP::ApplySettings %s %s\n", program, parameters);
        return OSYS::ShellExecuteRun(App->hWnd, program, parameters, folder);
    }
    void MakeSmsEngine() override { App->MakeSmsEngine(); }
    void MakeMachines() override {
        // Answerphones that were switched off as a whole stay off after the settings change.
        App->MakeAnswerphones(!App->AnswerphonesOff);
        App->MakeFaxmachines(1);
    }
    void UpdateTitleAndCommands() override {
        App->UpdateTitle();
        App->UpdateCommandStates(App->hMenuBar);
    }

private:
    APP *App;
};

} // namespace

// Runs the dialog on a copy of the settings: Load fills it, the dialog changes it, and only OK
// writes it back with Store and brings it into effect. Returns 1 when settings were applied, else
// 0.
int APP::SettingsDialog(int startpage) {
    LogitPrint("APP::SettingsDialog page %d\n", startpage);
    SETTINGSEDIT edit;
    edit.Load(*pState);
    HASHLIST wavein, waveout;
    {
        // The inner block ends the sound object once both device lists are filled, before the
        // dialog opens.
        SoundBlaster sound;
        sound.GetDeviceList(wavein, 1);
        sound.GetDeviceList(waveout, 0);
    }
    // The list belongs to the SMS side and is only pointed to, so it is not freed here.
    HASHLIST *providers = &SMS::GetProviderList(ProgramFolder.Buffer ? ProgramFolder.Buffer : "");
    // Needs the device and provider lists filled, and must come before the dialog, which shows the
    // preset values.
    PresetSettings(edit, Targets, &wavein, &waveout, providers);

    SETTINGSSTATE state = {};
    state.ServiceMode = gServiceMode;
    state.LineUp = gLineUp;
    state.SecondLineUp = gSecondLineUp;
    state.FaxCapable = gFaxCapable;
    // The lock covers both the test of pPhone and the question to it, so the phone cannot go away
    // in between for code that takes the same lock. The answer is a snapshot; a call that starts
    // while the dialog is open does not change it.
    PhoneLock.Obtain();
    state.PhoneExists = pPhone != NULL;
    state.PhoneCallOpen = pPhone && pPhone->IsCallOpen();
    PhoneLock.Release();
    state.AgentExists = pAgent != NULL;
    state.Agent = pAgent;
    state.DriverFilesPresent = CheckDriverFiles();

    int ok = 0;
    {
        // The dialog holds references and pointers to edit, state and the lists, so these are
        // declared outside its block. The block's end destroys the dialog before anything is
        // applied.
        SETTINGSDIALOG dialog(this, *this, edit, state, &wavein, &waveout, providers);
        // Replaces the default fax callback that the constructor installed, before the dialog is
        // shown.
        dialog.SetFaxSwitchCallback(&APP::FaxSendSwitchChanged, this);
        ok = dialog.Run(startpage);
    }
    if (!ok)
        return 0;
    // Must come before ApplySettings: the host's ApplyAgent reads the new values from pState.
    edit.Store(*pState);
    APPAPPLYHOST host(this);
    ApplySettings(*this, edit, host);
    return 1;
}
