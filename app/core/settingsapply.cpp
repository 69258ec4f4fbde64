// The settings dialog's data side and the apply step (see settingsapply.h).
// No settings value is written to the log: only key names and counts are.
#include "app/core/settingsapply.h"

#include "app/core/appcore.h"
#include "merrow/base/arvex.h"

// ---- the working copy -------------------------------------------------------------------------

SETTINGSEDIT::SETTINGSEDIT() : FaxServiceIndex(-1), HasTargetList(0) {}

namespace {

STRING ValueIn(const HASH &h, const char *key) {
    const STRING *v = h.Get(key);
    return v && v->Buffer ? STRING(v->Buffer) : STRING("");
}

} // namespace

void SETTINGSEDIT::Load(const HASH &config) {
    Source = config;
    Values.clear();
    HideStatusColumnBefore = ValueIn(config, "HideStatusColumn");
    AutoWidthListviewBefore = ValueIn(config, "AutoWidthListview");
    FaxSendActiveBefore = ValueIn(config, "FaxSendActive");
    IsdnPhoneActiveBefore = ValueIn(config, "IsdnPhoneActive");
    FaxSendActive = FaxSendActiveBefore;
    IsdnPhoneActive = IsdnPhoneActiveBefore;
    FaxServiceIndex = -1;
    HasTargetList = 0;
    TargetList = STRING("");
}

STRING *SETTINGSEDIT::Bind(const char *key) {
    auto found = Values.find(key);
    if (found != Values.end())
        return &found->second;
    STRING &v = Values[key];
    v = ValueIn(Source, key);
    return &v;
}

void SETTINGSEDIT::Store(HASH &config) const {
    for (const auto &entry : Values)
        config[entry.first.c_str()] = entry.second.Buffer ? entry.second : STRING("");
}

// ---- presets ---------------------------------------------------------------------------------

namespace {

// 1 when a record of the list has the value under the key (case ignored).
int ListHolds(const HASHLIST &list, const char *key, const STRING &value) {
    for (int i = 0; i < list.GetItemCount(); i++)
        if (ValueIn(*list.GetItem(i), key).Buffer && value.Buffer &&
            StringICompare(ValueIn(*list.GetItem(i), key).Buffer, value.Buffer, 1) == 0)
            return 1;
    return 0;
}

void PresetFromList(STRING *variable, const HASHLIST *list, const char *key) {
    if (!list || list->GetItemCount() == 0)
        return;
    if (!ListHolds(*list, key, *variable))
        *variable = ValueIn(*list->GetItem(0), key);
}

} // namespace

void PresetSettings(SETTINGSEDIT &edit, const HASHLIST &targets, const HASHLIST *wavein, const HASHLIST *waveout,
                    const HASHLIST *providers) {
    if (targets.GetItemCount() > 0) {
        STRING first = ValueIn(*targets.GetItem(0), "Number");
        for (const char *key : {"IsdnPhoneOriginMsn", "FaxSendOriginMsn", "SmsSendOriginMsn"}) {
            STRING *v = edit.Bind(key);
            if (v->IsEmpty())
                *v = first;
        }
    }
    PresetFromList(edit.Bind("IsdnPhoneRecDevice"), wavein, "Name");
    PresetFromList(edit.Bind("IsdnPhonePlayDevice"), waveout, "Name");
    if (providers && providers->GetItemCount() > 0) {
        STRING *gateway = edit.Bind("SmsSendGatewayNumber");
        int found = 0;
        for (int i = 0; i < providers->GetItemCount() && !found; i++)
            found = ValueIn(*providers->GetItem(i), "ServiceNumber").EqualsString(*gateway);
        if (!found)
            *gateway = ValueIn(*providers->GetItem(0), "ServiceNumber");
    }
}

// ---- the ring list ------------------------------------------------------------------------------

STRING TargetLineText(const HASH &target) {
    STRING line = ValueIn(target, "Number");
    line.Append(" (");
    line.AppendString(ValueIn(target, "Name"));
    line.Append(")");
    return line;
}

int TargetLineChecked(const STRING &targetlist, const STRING &line) {
    if (targetlist.Equals("*"))
        return 1;
    STRING number = line.Word(0);
    if (number.IsEmpty())
        return 0;
    int fields = targetlist.TokenCount("|");
    for (int i = 0; i < fields; i++)
        if (targetlist.Token(i, "|").EqualsString(number))
            return 1;
    return 0;
}

STRING TargetListText(const std::vector<STRING> &numbers, const std::vector<int> &checked) {
    STRING list("");
    for (size_t i = 0; i < numbers.size() && i < checked.size(); i++) {
        if (!checked[i] || numbers[i].IsEmpty())
            continue;
        if (list.NotEmpty())
            list.Append("|");
        list.AppendString(numbers[i]);
    }
    return list;
}

// ---- the apply step ------------------------------------------------------------------------------

STRING AreaCodeWithoutPrefix(const STRING &areacode, const STRING &longdistance) {
    if (longdistance.IsEmpty() || areacode.StrLen < longdistance.StrLen)
        return areacode;
    if (areacode.Left(longdistance.StrLen).EqualsString(longdistance))
        return areacode.Mid(longdistance.StrLen);
    return areacode;
}

namespace {

STRING Get(APPCORE &core, const char *key) { return ValueIn(*core.pState, key); }
void Set(APPCORE &core, const char *key, const STRING &value) { (*core.pState)[key] = value; }
STRING TextOf(APPCORE &core, int id) { return core.GetTexts() ? core.GetTexts()->Get(id) : STRING(""); }

} // namespace

void ApplySettings(APPCORE &core, const SETTINGSEDIT &edit, SETTINGSAPPLYHOST &host) {
    LogitPrint("APP::ApplySettings\n");
    // 1. The oldest calls beyond the list length. A record that stays (a
    // client leaves a call with a file to its server) ends the loop.
    int limit = core.CallListLimit();
    core.OwnerLock.Obtain();
    core.TrimCallList(limit, 0);
    core.OwnerLock.Release();
    // 2. The fax service of the selected line.
    if (edit.FaxServiceIndex >= 0)
        Set(core, "FaxSendIsdnService", STRING(edit.FaxServiceIndex));
    // 3. Scroll-Lock.
    if (Get(core, "ScrollLockBlinking").Equals("0"))
        host.StopScrollLockBlinking();
    // 4. The list font.
    int fontchanged = host.ApplyListFont(Get(core, "DoListFont").ToInt(),
                                         Get(core, "ListFontnamesize"));
    // 5. The status column and the column widths.
    STRING hide = Get(core, "HideStatusColumn");
    if (hide.Equals("0") && edit.HideStatusColumnBefore.ToInt())
        host.SetColumnWidth(3, SETTINGS_STATUSCOLUMNWIDTH);
    if (fontchanged || hide.DiffersString(edit.HideStatusColumnBefore) ||
        Get(core, "AutoWidthListview").DiffersString(edit.AutoWidthListviewBefore))
        host.AutoWidthListview();
    // 6. The controls and the toolbar.
    host.ArrangeControls();
    // 7. Autostart.
    STRING product = TextOf(core, 10002);
    if (Get(core, "AutoRun").ToInt())
        host.SetAutostart(product.Buffer ? product.Buffer : "", "<self>");
    else
        host.SetAutostart(product.Buffer ? product.Buffer : "", NULL);
    // 8. The agent.
    host.ApplyAgent();
    // 9. Network and devices.
    host.MakeNetworkAndDevices();
    // 10. The soft phone: its ring list, its switch, its creation.
    if (edit.HasTargetList)
        Set(core, "IsdnPhoneTargetList", edit.TargetList);
    Set(core, "IsdnPhoneActive", edit.IsdnPhoneActive.ToInt() ? STRING("1") : STRING("0"));
    if (edit.IsdnPhoneActive.ToInt())
        host.MakeSoftPhone();
    // 11. The fax printer: the set-up program adds or removes it; the switch
    // is stored only when the program was started.
    int wanted = edit.FaxSendActive.ToInt() ? 1 : 0;
    if (wanted != (Get(core, "FaxSendActive").ToInt() ? 1 : 0)) {
        STRING program = core.ProgramFolder;
        if (program.NotEmpty() && program.Buffer[program.StrLen - 1] != '\\' && program.Buffer[program.StrLen - 1] != '/')
            program.Append("\\");
        program.Append(SETTINGS_SETUPPROGRAM);
        int started = host.StartSetup(program.Buffer, wanted ? SETTINGS_ADDPRINTER : SETTINGS_REMOVEPRINTER,
                                      core.ProgramFolder.Buffer ? core.ProgramFolder.Buffer : "");
        if (started)
            Set(core, "FaxSendActive", STRING(wanted));
        else
            LogitPrint("APP::ApplySettings the set-up program did not start: the fax printer stays as it was\n");
    }
    // 12. The SMS engine.
    host.MakeSmsEngine();
    // 13. The area code without the long-distance prefix.
    Set(core, "LocalAreaCode", AreaCodeWithoutPrefix(Get(core, "LocalAreaCode"),
                                                                    Get(core, "LocalLongDistance")));
    // 14. The secondary caller list is read again at the next lookup.
    core.SecondaryCallersLock.Obtain();
    core.SecondaryCallers.Destroy();
    core.SecondaryCallersLock.Release();
    // 15. Saving.
    core.SaveLists(0, 0, 0);
    // 16. The machines. 17. Title and commands.
    host.MakeMachines();
    host.UpdateTitleAndCommands();
    LogitPrint("APP::~ApplySettings\n");
}
