// The settings dialog's data side: the values its pages edit, the presets
// made when it opens, the soft phone's ring list as check-list lines, and the
// step that applies confirmed settings to the running program.
//
// The dialog edits a working copy (SETTINGSEDIT): every bound key lives in a
// map of its own, so Cancel leaves the settings untouched, and OK copies the
// bound keys back in one go. FaxSendActive and IsdnPhoneActive are edited as
// copies that the apply step decides about.
//
// Platform-neutral: no system headers. The window's side of the apply step
// comes through SETTINGSAPPLYHOST.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/strings.h"

class APPCORE;

// The switches that start the fax printer's set-up program.
#define SETTINGS_SETUPPROGRAM   "setup.exe"
#define SETTINGS_ADDPRINTER     "/ADMIN:ADDPRINTER"
#define SETTINGS_REMOVEPRINTER  "/ADMIN:REMOVEPRINTER"
// The width the status column gets back when it is shown again.
#define SETTINGS_STATUSCOLUMNWIDTH 96

// What the dialog edits.
class SETTINGSEDIT {
public:
    // The values of HideStatusColumn, AutoWidthListview, FaxSendActive and
    // IsdnPhoneActive when the dialog opened.
    STRING HideStatusColumnBefore, AutoWidthListviewBefore, FaxSendActiveBefore, IsdnPhoneActiveBefore;
    // The working copies the check boxes of the fax and soft-phone pages edit.
    STRING FaxSendActive, IsdnPhoneActive;
    // The line selected in the fax service list at OK; -1: none.
    int FaxServiceIndex;
    // The soft phone's ring list made from the check list at OK.
    int HasTargetList;
    STRING TargetList;

    SETTINGSEDIT();
    // Takes the copies and every key of the settings that the pages may bind.
    void Load(const HASH &config);
    // The variable of a bound key (made from the settings on first use; the
    // address stays valid for the life of the object).
    STRING *Bind(const char *key);
    // The bound keys and their values.
    const std::map<std::string, STRING> &Bound() const { return Values; }
    // Writes every bound key back into the settings.
    void Store(HASH &config) const;

private:
    std::map<std::string, STRING> Values;
    HASH Source;
};

// The presets of the pages, made on the working copy when the dialog opens
// (so they reach the settings only with OK): an empty origin number of the
// soft phone, fax and SMS becomes the first own number's "Number"; a sound
// device name that names no device of its list becomes the first entry's
// "Name" (lists NULL or empty: unchanged); a gateway number that no
// provider's "ServiceNumber" matches becomes the first provider's.
void PresetSettings(SETTINGSEDIT &edit, const HASHLIST &targets, const HASHLIST *wavein, const HASHLIST *waveout,
                    const HASHLIST *providers);

// ---- the soft phone's ring list --------------------------------------------------------------

// The check-list line of an own number: "Number (Name)".
STRING TargetLineText(const HASH &target);
// 1 when the line is checked for the ring list: the list is "*", or the
// line's first blank-separated word is one of its "|"-separated numbers.
int TargetLineChecked(const STRING &targetlist, const STRING &line);
// The ring list of the checked numbers, in list order, joined with "|"
// without a trailing "|" (every number checked gives the full list, never
// "*").
STRING TargetListText(const std::vector<STRING> &numbers, const std::vector<int> &checked);

// ---- applying the settings -------------------------------------------------------------------

// What the apply step asks of the main window and the system.
class SETTINGSAPPLYHOST {
public:
    virtual ~SETTINGSAPPLYHOST() {}
    // Step 3: the Scroll-Lock light stops blinking.
    virtual void StopScrollLockBlinking() = 0;
    // Step 4: the list font object deleted, one made from the description
    // when dolistfont; the list view's font set and the view hidden and
    // shown. 1 when the font object changed.
    virtual int ApplyListFont(int dolistfont, const STRING &description) = 0;
    // Step 5: a column's width; the columns fitted.
    virtual void SetColumnWidth(int column, int width) = 0;
    virtual void AutoWidthListview() = 0;
    // Step 6.
    virtual void ArrangeControls() = 0;
    // Step 7: the autostart entry (command NULL: removed).
    virtual int SetAutostart(const char *name, const char *command) = 0;
    // Step 8: the agent on or off, shown or hidden.
    virtual void ApplyAgent() = 0;
    // Step 9.
    virtual void MakeNetworkAndDevices() = 0;
    // Step 10: the soft phone made when a device runs and none exists.
    virtual void MakeSoftPhone() = 0;
    // Step 11: the set-up program of the program folder started through
    // the shell with the switch; 1 when the shell started it.
    virtual int StartSetup(const char *program, const char *parameters, const char *folder) = 0;
    // Step 12.
    virtual void MakeSmsEngine() = 0;
    // Step 16: the answering and fax machines made again.
    virtual void MakeMachines() = 0;
    // Step 17: the title and the commands' enabled state.
    virtual void UpdateTitleAndCommands() = 0;
};

// The apply step after OK: the edit's bound keys are in the settings.
// Deletes the oldest calls beyond NumberOfEntries, takes the fax service,
// then the host's steps and the core's in their fixed order, saving the
// settings before the machines are made again. The fax printer's switch is
// stored only when the set-up program started.
void ApplySettings(APPCORE &core, const SETTINGSEDIT &edit, SETTINGSAPPLYHOST &host);

// An area code typed with the long-distance prefix, without it ("030" with
// "0" gives "30"); any other unchanged.
STRING AreaCodeWithoutPrefix(const STRING &areacode, const STRING &longdistance);
