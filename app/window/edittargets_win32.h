// The own-number editor: EDITTARGETS, the list editor of the own numbers
// (template 2021), its tabbed entry dialog (template 2022, pages 2023 to
// 2028) with the extended and remote sub-dialogs (2029, 2030), and the push
// callbacks of its sub-editors: the remote-control event editor (2031), the
// schedule of the alternative announcement (2047) and the recording buttons
// (2046 for the extended announcements). The rules of rows and texts are in
// edittargets.h.
//
// Windows only.
#pragma once

#include <windows.h>

#include <string>

#include "app/core/edittargets.h"
#include "app/window/editlist_win32.h"
#include "merrow/window/datadialogs_win32.h"
#include "merrow/window/wincontrols.h"

// Templates and texts of the own-number editor.
#define EDITTARGETS_IDD_LIST     2021
#define EDITTARGETS_IDD_ENTRY    2022
#define EDITTARGETS_IDD_GENERAL  2023
#define EDITTARGETS_IDD_PROGRAM  2024
#define EDITTARGETS_IDD_ANSWER   2025
#define EDITTARGETS_IDD_NOTIFY   2027
#define EDITTARGETS_IDD_FAX      2028
#define EDITTARGETS_IDD_EXTENDED 2029
#define EDITTARGETS_IDD_REMOTE   2030
#define EDITTARGETS_IDD_EVENT    2031
#define EDITTARGETS_IDD_RECORDEXT 2046
#define EDITTARGETS_IDD_SCHEDULE 2047
#define EDITTARGETS_ICONLIST_ID  999   // the icon list over placeholder 902
#define EDITTARGETS_FIRSTICON    400
#define EDITTARGETS_ICONCOUNT    10

// What the own-number editor asks of the main window.
class EDITTARGETSHOST {
public:
    virtual ~EDITTARGETSHOST() {}
    // SMS::IsMobileNumber for a notification receiver.
    virtual int IsMobileNumber(const char *number) = 0;
    // RecordSoundFile: records with the sound recorder into name (with ask
    // the name comes from a save dialog with the filter); the file written
    // or empty.
    virtual STRING RecordSound(WINDOW *parent, const char *name, int ask, const char *filter) = 0;
    // The folders the file choosers start in.
    virtual STRING SoundsFolder() = 0;
    virtual STRING AnnouncementsFolder() = 0;
    // The controller can take faxes (or the switch forces it); the first
    // monitor device is up.
    virtual int FaxCapable() = 0;
    virtual int DeviceUp() = 0;
};

class EDITTARGETS : public EDITLIST {
public:
    // The editor of the own numbers: prefix "Target", template 2021, the
    // column titles of text 2908, default icon 400.
    EDITTARGETS(WINDOW *parent, HASHLIST &targets, HASH &config, EDITTARGETSHOST *host);
    ~EDITTARGETS() override;

    int EditEntry(HASH &entry) override;
    STRING GetRowText(const HASH &entry) override;
    int CompareEntries(int handle1, int handle2, int column) override;

    EDITTARGETSHOST *GetHost() { return pHost; }
    // Client mode (NetworkMode "1"): the general and program pages only.
    int ClientMode();
    // Fills the remote sub-dialog's list box from the events text and
    // writes the text back in its ten-line form.
    void FillRemoteEvents(HWND subdialog, STRING &events);

    // The entry dialog while it runs (tests reach its pages through it).
    DATADIALOGTABS *pEntryDialog;
    LISTVIEW *pIcons;            // the icon list of the general page
    LISTBOX *pRemoteList;        // 501 of the remote sub-dialog
    SUBDIALOGITEM *pExtended;    // push 104 of the answering-machine page
    SUBDIALOGITEM *pRemote;      // push 107

    // The push callbacks of the sub-editors (userdata: the editor unless
    // said otherwise).
    // 101 and 102 of the remote sub-dialog; userdata 0 edit, 1 clear; the
    // parameter is the sound chooser's.
    static void RemoteEventPush(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);
    static void SchedulePush(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);
    static void RecordSoundPush(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);
    static void RecordExtendedPush(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);
    // The file chooser of the pages: "title|default path" into the target.
    static void ChooseFilePush(intptr_t userdata, int targetid, HWND__ *dialog, STRING *parameter);

protected:
    // Edit with one row, Delete with any.
    void SelectionChanged() override;

private:
    // Keeps the list box in step with the hidden events edit 209.
    static void RemoteChanged(void *data, HWND__ *dialog, int code, CONTROL *control);
    HASH &Config;
    EDITTARGETSHOST *pHost;
    STRING Features;
    STRING KindTexts;
};

// The event editor: the line changed on OK (1), else untouched (0).
// soundparameter: the sound chooser's "title|default path".
int EditRemoteEvent(std::string &line, HWND dialog, const STRING &soundparameter);

// Runs the own-number editor; 1 when it ended with OK.
int EditTargets(HASHLIST &targets, WINDOW *parent, HASH &config, EDITTARGETSHOST *host);
