// The service program's rules that need no window and no service manager:
// which switch wins, what its configuration must hold, the state and result
// texts of the dialog, the enabling of its buttons, the help file it takes,
// the program's working folder and every built-in text in English and
// German. The Windows side (service_win32.cpp, servicedlg_win32.cpp) only
// carries them to the system.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/hash.h"
#include "merrow/base/strings.h"

// The title of the controller's boxes and of its dialog.
#define SERVICE_CONTROLLER_TITLE "Arvex Service Controller"
// The configuration file, resolved in the current folder (the program's).
#define SERVICE_CONFIGFILE "service.cfg"
// What AppWinClass must contain (compared with case).
#define SERVICE_WINCLASSMARK "Arvex"
// The argument the service hands the program it runs.
#define SERVICE_PROGRAMARGUMENT "/service"
// The registry value of the notice window's do-not-show-again switch.
#define SERVICE_NOTICESWITCH "DontShowAgainSrvCtrl"

// Exit codes of the program.
#define SERVICE_EXIT_OK            0
#define SERVICE_EXIT_SYNTAX        1     // also: Windows 95/98/ME
#define SERVICE_EXIT_INSTALLFAILED 2
#define SERVICE_EXIT_REMOVEFAILED  3
#define SERVICE_EXIT_NODISPATCHER  4
#define SERVICE_EXIT_NOTINSTALLED  5
#define SERVICE_EXIT_STARTFAILED   6
#define SERVICE_EXIT_STOPFAILED    7
#define SERVICE_EXIT_BADCONFIG     100

// The commands of the dispatcher (compared without case).
#define SERVICE_CMD_START       "START"
#define SERVICE_CMD_STOP        "STOP"
#define SERVICE_CMD_QUERYSTATUS "QUERY_STATUS"
#define SERVICE_CMD_INSTALL     "INSTALL"
#define SERVICE_CMD_UNINSTALL   "UNINSTALL"
#define SERVICE_CMD_LAUNCH      "LAUNCH"

// The states of a service as the service manager numbers them; 0 stands for
// "not installed" (or not readable).
#define SERVICESTATE_NONE            0
#define SERVICESTATE_STOPPED         1
#define SERVICESTATE_START_PENDING   2
#define SERVICESTATE_STOP_PENDING    3
#define SERVICESTATE_RUNNING         4
#define SERVICESTATE_CONTINUE_PENDING 5
#define SERVICESTATE_PAUSE_PENDING   6
#define SERVICESTATE_PAUSED          7

// After /STOP: at most this many looks at the state, one a second.
#define SERVICE_STOPPOLLS 21

// What the command line asks for; the first switch of this order that is
// given wins (CFG only names the configuration file).
enum SERVICEACTION {
    SERVICEACTION_SYNTAX,      // "?" or HELP
    SERVICEACTION_DIALOG,      // GUI, CONFIG or ADVGUI
    SERVICEACTION_START,
    SERVICEACTION_STOP,
    SERVICEACTION_INSTALL,
    SERVICEACTION_UNINSTALL,
    SERVICEACTION_LAUNCH       // none of these: the service process
};

// The action of the frame's argument list (TestArg).
SERVICEACTION ServiceChooseAction();

// ---- configuration --------------------------------------------------------------------

// 1 when a file of that name exists (the system's test unless replaced).
typedef int (*SERVICEFILEEXISTS)(const char *path);
int ServiceFileExists(const char *path);

// The configuration file to read: the value of CFG when that file exists,
// else SERVICE_CONFIGFILE.
STRING ServiceConfigFileName(SERVICEFILEEXISTS exists = ServiceFileExists);
// 1 when the record has AppName, AppExe, AppHelp, AppRegKey and AppWinClass
// and AppWinClass contains SERVICE_WINCLASSMARK.
int ServiceConfigValid(const HASH &config);
// Reads the configuration file into config; 1 when it was read and is valid.
int ServiceLoadConfig(HASH &config, SERVICEFILEEXISTS exists = ServiceFileExists);
// A key's value, "" when it is missing.
STRING ServiceConfigValue(const HASH &config, const char *key);

// ---- texts ----------------------------------------------------------------------------------

// Every text below in German when german is non-zero, else in English.
const char *ServiceConfigErrorText(int german);
const char *ServiceSyntaxText();
// AppName followed by " Service": the title of the notice boxes.
STRING ServiceBoxTitle(const STRING &appname);
// The box on Windows 95/98/ME.
STRING ServiceOldWindowsText(const STRING &appname, int german);
// The box of Install (start 0) or Start (start 1) on Windows Vista or later.
STRING ServiceVistaText(const STRING &appname, int start, int german);
// The notice window's text with AppName for "$PROGNAME".
STRING ServiceNoticeText(const STRING &appname, int german);
// The state line of the dialog (control 1104) for a QUERY_STATUS result.
STRING ServiceStateText(int state, int german);
// The result sentence of a command (control 1105); success: the command
// returned 0.
STRING ServiceResultText(const char *command, int success, int german);

// ---- the dialog's buttons ----------------------------------------------------------------

// The dialog's controls.
#define SERVICEDLG_TEMPLATE  100
#define SERVICEDLG_DONE      2
#define SERVICEDLG_HELP      9
#define SERVICEDLG_ICON      1
#define SERVICEDLG_INSTALL   1100
#define SERVICEDLG_UNINSTALL 1101
#define SERVICEDLG_START     1102
#define SERVICEDLG_STOP      1103
#define SERVICEDLG_STATE     1104
#define SERVICEDLG_RESULT    1105

// The German text of a button, NULL for a control without one.
const char *ServiceGermanButtonText(int id);

// The enabling of the four buttons (1 on, 0 off).
struct SERVICEBUTTONS {
    int Install, Uninstall, Start, Stop;
};
// The enabling for a state; the pending states keep what the buttons had.
SERVICEBUTTONS ServiceButtonsForState(int state, SERVICEBUTTONS before);

// ---- help and working folder ----------------------------------------------------------

// The help of AppHelp ("file|topic"). 0 when its file part is empty (no
// help). Otherwise the file: unless the name contains "english", the
// language's "german.chm" or "english.chm" is appended; an existing file is
// an HTML Help file (html 1), else the name with "hlp" for its last three
// characters is taken as a WinHelp file (html 0). The topic is the number
// after "|" (0 when there is none).
int ServiceHelpFile(const STRING &apphelp, int german, STRING *file, int *html, SERVICEFILEEXISTS exists = ServiceFileExists);
unsigned int ServiceHelpTopic(const STRING &apphelp);

// The working folder of the program the service runs: its folder, less a
// last "\Debug" or "\Release" (compared without case) when "\..\main.cpp"
// exists relative to the folder.
STRING ServiceWorkFolder(const STRING &folder, SERVICEFILEEXISTS exists = ServiceFileExists);
