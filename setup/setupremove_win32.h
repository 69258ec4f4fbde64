// The uninstall: two stages in two processes (the first in the install
// folder asks and copies the setup program to TEMP, the second runs from
// there), its wizard (feedback, remove options, removal) in the setup frame
// and the removal worker.
//
// Windows only.
#pragma once

#include <windows.h>

#include <vector>

#include "setup/setupwizard.h"
#include "setup/setupwizard_win32.h"

// Texts and templates of the language modules used by the uninstall.
#define IDS_UNINSTALL_CAPTION   2901   // the frame's caption ("Arvex": the product name)
#define IDS_UNINSTALL_DONE      2938   // the frame's title after the removal
#define IDS_UNINSTALL_ALLGONE   2939   // the page's text after removing everything
#define IDS_UNINSTALL_QUESTION  2989   // do you want to uninstall $PROGRAM?
#define IDS_UNINSTALL_MAILTITLE 2995   // the feedback mail dialog's title (field 0 at "|")
#define IDS_UNINSTALL_CANCEL    2997   // the frame's cancel question
#define IDS_UNINSTALL_ASKALL1   3008   // remove everything? first half ($PROGRAM, $DIR)
#define IDS_UNINSTALL_ASKALL2   3009   // second half
#define SETUP_IDD_FEEDBACK      2013
#define SETUP_IDD_REMOVEOPTIONS 2014
#define SETUP_IDD_REMOVE        2015
#define SETUP_IDD_MAIL          2090
// The step table's length: three steps, three free entries, the end.
#define SETUP_UNINSTALLSTEPS 7

// The boxes' fixed texts.
#define SETUP_NOENTRY_TITLE "Arvex Uninstall"
#define SETUP_NOENTRY_TEXT "Files missing or this software has already been uninstalled!"
#define SETUP_LOCAL_TITLE "Uninst"
#define SETUP_LOCAL_TEXT "Cannot copy to temp directory. Local uninstall."
// The service program's console title while the removal runs it.
#define SETUP_SERVICE_TITLE "Arvex Service-Control"

class PROGRESSBAR;

// What the removal worker works on; valid until the worker ends.
struct REMOVEWORK {
    SETUPDIALOGBOX *Frame;
    DATADIALOGPAGE *Page;
    PROGRESSBAR *Bar;
};

namespace SETUP {

void MakeUninstallSteps(SETUPSTEP *steps);

int FeedbackStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
int RemoveOptionsStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
int RemoveStep(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);
// The feedback page's button: the text of the page's control id as a mail.
void SendFeedback(HWND page, int id);
// The removal worker (its own thread); 0.
unsigned int ActualRemove(void *work);

// The folders no removal deletes as a whole tree: the Windows and system
// folders, Program Files, TEMP, the user's profile and the shell's folders,
// and whatever a test added.
std::vector<STRING> GuardedFolders();
// For tests: one more guarded folder (NULL: none again).
void AddGuardedFolder(const char *folder);

} // namespace SETUP
