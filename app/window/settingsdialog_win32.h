// The settings dialog: thirteen tab pages of data-dialog items bound to a
// working copy of the settings (SETTINGSEDIT), with the enable rules between
// them and the locks of what cannot work in the current state (service
// mode, no device, no fax capability, the fax printer's files missing, no
// agent character, a call open on the soft phone).
//
// Windows only.
#pragma once

#include <windows.h>

#include "app/core/settingsapply.h"
#include "merrow/window/datadialogs_win32.h"
#include "merrow/base/stringarray.h"

class APPCORE;
class CHECKLIST;

// Template and controls of the frame.
#define SETTINGS_IDD          2006
#define SETTINGS_IDC_TABS     901
#define SETTINGS_PAGECOUNT    13
#define SETTINGS_IDS_TITLES   2905
#define SETTINGS_IDS_DBLCLICK 2983
#define SETTINGS_IDS_ANIMATION 2988
#define SETTINGS_IDS_TEXTFILES 2916
#define SETTINGS_IDS_PROGRAMS 2952
#define SETTINGS_IDS_FAXSERVICES 2972
// The soft phone's ring list on its page: the check list over the placeholder.
#define SETTINGS_IDC_TARGETLIST 902
#define SETTINGS_IDC_TARGETHOLDER 901

// What the pages depend on, as the program stands when the dialog opens.
class MSAGENT;

struct SETTINGSSTATE {
    int ServiceMode;
    int LineUp, SecondLineUp, FaxCapable;
    int PhoneExists, PhoneCallOpen;
    int AgentExists;
    int DriverFilesPresent;
    // The agent the agent page's buttons (the default character's
    // properties, the agent server's property sheet) work on; NULL: they do
    // nothing.
    MSAGENT *Agent;
};

class SETTINGSDIALOG : public DATADIALOGTABS {
public:
    // The pages on the working copy (loaded from the settings and preset by
    // the caller); the lists are not owned and may be NULL.
    SETTINGSDIALOG(WINDOW *parent, APPCORE &core, SETTINGSEDIT &edit, const SETTINGSSTATE &state,
                   HASHLIST *wavein, HASHLIST *waveout, HASHLIST *providers);
    ~SETTINGSDIALOG() override;

    // The fax page's change watch (by default the shield against the value
    // when the dialog opened). Before Run.
    void SetFaxSwitchCallback(DATADIALOGCHANGEFN callback, void *data);
    // Runs on the page of the template id (0 or an id of no page: the
    // first); 1 when ended with OK (the edit then holds the pages' values).
    int Run(int starttemplate);

    // The index of a page by its template id; -1 for none.
    static int PageIndexOfTemplate(int templateid);
    static int TemplateOfPage(int index);
    DATADIALOGPAGE *PageOfTemplate(int templateid);

    void ToControls() override;
    int OnModalEnd(int code) override;

    CHECKLIST *pTargets;   // the ring list of page 2018, owned

private:
    APPCORE &Core;
    SETTINGSEDIT &Edit;
    SETTINGSSTATE State;
    HASHLIST *WaveIn, *WaveOut, *Providers;
    STRINGARRAY DoubleClickChoices, AnimationChoices;
    std::vector<STRING> TargetNumbers;
    DATADIALOGCHANGEFN FaxCallback;
    void *FaxCallbackData;

    STRING *V(const char *key) { return Edit.Bind(key); }
    STRING Text(int id);
    void BuildPages();
    void Lock(int templateid, std::initializer_list<int> ids);
    void ShowNote(int templateid, int id);
    void Rule(DATADIALOGPAGE *page, std::initializer_list<int> targets, int source, int condition);
    static void OwnFaxSwitch(void *data, HWND__ *dialog, int code, CONTROL *control);
};

// The file chooser of a push item: the parameter is a filter text, "|" and
// a pattern; the chosen path goes into the target field.
void SettingsChooseFile(intptr_t userdata, int targetid, HWND dialog, STRING *parameter);
