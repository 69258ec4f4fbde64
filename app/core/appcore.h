// The application core: the part of the main window APP that needs no
// window. It owns the settings ("ondel.cfg"), the three lists (the call list,
// the address book, the own numbers), the two further caller lists with their
// locks, and the work folder's data folders; it loads, completes, upgrades,
// converts, migrates and writes them.
//
// APP derives from APPCORE, so its operations keep their APP:: names
// (APP::SaveLists, APP::UpgradeSettings, ...). What the core cannot do
// without the platform comes through three seams, each replaceable by tests:
//   APPUI      window effects: boxes, help topics, the first-run wizard
//              (the main window implements it; headless: NULL, nothing shown);
//   APPTEXTS   the texts of the language module by number (on Windows the
//              resource module, elsewhere a table);
//   APPSYSTEM  the system's answers: version, colours, screen resolution,
//              the telephony location, and the protection of the stored
//              router password.
// The Windows Address Book comes through CONTACTSOURCE, the telephony devices
// that the core makes itself (the notification engine's "DATA" device)
// through DEVICEFACTORY.
//
// Platform-neutral: no system headers (the Windows side is appsystem_win32.cpp).
#pragma once

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "app/core/callers.h"
#include "app/services/callservice.h"
#include "merrow/base/arvextypes.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

// ---- process-wide values of the main program --------------------------------

// The settings version this program writes ("6.42") and the letter of the
// program version ("c").
extern STRING gVersion;
extern STRING gSubVersion;
// The work folder: "ondel.cfg", the lists and the data folders ("." until
// settled).
extern STRING gFilesDir;
// The data folders under the work folder (texts 2942 to 2945), "." until
// APPCORE::SetDataFolders.
extern FILENAME gMessagesDir;
extern FILENAME gAnnouncementsDir;
extern FILENAME gSoundsDir;
extern FILENAME gDocumentsDir;
// Capability flags of the telephony devices, reset and set by every run of
// the device creation: the slot-0 and slot-1 monitor devices are up, fax
// sending and fax polling are possible.
extern int gLineUp;
extern int gSecondLineUp;
extern int gFaxCapable;
extern int gFaxPollCapable;

// ---- texts of the language module -------------------------------------------

#define IDS_POPUPTEXT          2904   // default popup text template
#define IDS_SMSNOTIFYSTATUS    2938   // "|" list: notification mark, sent, not sent
#define IDS_MESSAGESDIR        2942   // data folder names under the work folder
#define IDS_ANNOUNCEMENTSDIR   2943
#define IDS_SOUNDSDIR          2944
#define IDS_DOCUMENTSDIR       2945
#define IDS_COUNTRYCODE        2950   // "49" in the German module
#define IDS_FIRSTRUNDONE       2958   // box text after the first-run wizard
#define IDS_AGENTTEXTUNKNOWN   2973   // default agent texts
#define IDS_AGENTTEXTNOENTRY   2974
#define IDS_AGENTTEXTKNOWN     2975
#define IDS_AGENTFAILED        2915   // the agent character cannot be started
#define IDS_NONUMBER           2917   // caller description of a call without a number
#define IDS_NONUMBERTEXT       2919   // what the popup and the agent say for it
#define IDS_DAYLABELS          2947   // "|" list: today, yesterday, Sunday..Saturday
#define IDS_APPTITLE           10004  // title of the program's boxes
#define IDS_ITEMSTATES         2906   // "|" list of call states: 0 ringing, 1 hung up
                                      // ("$SEC"), 2 answered elsewhere, 4 rejected, 5 ignored
#define IDS_UNKNOWNNUMBER      2910   // shown for an unknown (calling or called) number
#define IDS_SUPPRESSEDNUMBER   2911   // shown for a suppressed number
#define IDS_ANSWERPHONESTATES  2928   // "|" list; field 3: message recorded ("$HOWMANY")
#define IDS_SOFTPHONESTATES    2931   // "|" list; field 6: incoming call ("$NUMBER")
#define IDS_FAXRECEIVESTATES   2951   // "|" list; field 2: fax received ("$HOWMANY")
#define IDS_SERVERTOOOLD       2960   // the server's version is too old
#define IDS_TOOLTIPPREFIX      10001  // tray tooltip of the last call
#define IDS_FILEKEPTASIDE      2997   // a stored file did not read cleanly: "$FILE", its copy "$COPY"
#define IDS_MESSAGENOTSTORED   2998   // "|" list: a message not stored (disk full, write
                                      // error), cut short ("$SECONDS"); "$CALLER"

// Help topic opened after the first run.
#define HELP_TOPIC_FIRSTRUN    2803

// System colour indexes (the system's COLOR_ values).
#define APP_COLOR_INFOTEXT 23
#define APP_COLOR_INFOBK   24

// The settings keys and files of this module.
#define APP_SETTINGSFILE   "ondel.cfg"
#define APP_CALLLISTFILE   "recentcalls.inf"
#define APP_CALLERSFILE    "callers.inf"
#define APP_TARGETSFILE    "targets.inf"
#define APP_PASSWORDKEY    "DeviceFritzCsvPassword"
// The network key shared by a server and its clients (netkey.h), stored
// protected as the router password is.
#define APP_NETWORKKEY     "NetworkKey"
// The stored files by index (APPCORE::KeepUnwritten bits).
#define APP_FILE_SETTINGS  0
#define APP_FILE_CALLLIST  1
#define APP_FILE_CALLERS   2
#define APP_FILE_TARGETS   3

// The area-code files in the program folder.
#define APP_AREACODEFILES        "areacodes_*.dat"
#define APP_AREACODESGERMAN      "areacodesgerman.dat"
#define APP_AREACODESENGLISH     "areacodesenglish.dat"

// How long a caller lookup waits for the secondary caller file's program
// (SecondaryCallerFileExecuteCmdline) before it searches the file as it is:
// the lookup runs on the device thread that must answer the call.
#define APP_SECONDARYPROGRAM_WAIT_MS 4000

// ---- the call event engine ---------------------------------------------------------

// Answering machines and fax machines: slots of each.
#define APP_MAXSERVICES 16

// Timers of the main window that the engine arms.
#define APP_TIMER_CLOSEPOPUP   1      // closes the popup
#define APP_TIMER_SCROLLLOCK   4      // toggles the Scroll-Lock light
#define APP_TIMER_SAVECALLLIST 6      // writes the call list after stored-call lines
#define APP_TIMER_SCROLLLOCKOFF 8     // the Scroll-Lock light off once its blinking stopped

// User messages of the main window that the engine sends or posts.
#define APP_MSG_POPUP       1025      // posted: show the caller popup (POPUPREQUEST)
#define APP_MSG_AGENT       1026      // posted: the agent's announcement (POPUPREQUEST)
#define APP_MSG_MARKNEWEST  1029      // sent: mark the newest call in the list
#define APP_MSG_TRAYUPDATE  1033      // sent: set the tray icon again

// Tray icon ids.
#define APP_ICON_TRAY          2040   // normal
#define APP_ICON_TRAYNEWCALLS  2041   // calls since the last look
#define APP_ICON_TRAYMESSAGE   2042   // a new message or fax

// A popup or agent request: what the main window needs to show one call,
// copied on the thread that made the request so that nothing in it can go
// stale before the window handles it. The window deletes it.
struct POPUPREQUEST {
    unsigned long Handle;   // the call record's "@Handle"; 0 when no record was added
    int TargetIndex;        // position of the called own number, -1: none
    int HasTarget;          // Target holds a copy of that own-number entry
    HASH Target;
    int HasCaller;          // Caller holds a copy of the caller's entry
    HASH Caller;
    POPUPREQUEST() : Handle(0), TargetIndex(-1), HasTarget(0), HasCaller(0) {}
};

// What the main window shows for a popup request.
struct POPUPVIEW {
    STRING Text;              // with the popup's inline formatting
    unsigned long TextColor;  // Windows colour values
    unsigned long BackColor;
    STRING Font;              // font description
    int Position;             // corner code
    int Blink;
    int Animation;
    POPUPVIEW() : TextColor(0), BackColor(0), Position(2), Blink(0), Animation(0) {}
};

// What the agent character says for a request: nothing unless Say; with
// Mute only a thought balloon.
struct AGENTSPEECH {
    int Say;
    int Mute;
    STRING Text;
    AGENTSPEECH() : Say(0), Mute(0) {}
};

// The network object as the engine uses it: one command to the object's
// target ("*": every computer of the domain).
class NETWORKLINK {
public:
    virtual ~NETWORKLINK() {}
    // Non-zero when the command was written.
    virtual int SendCommand(const char *command) = 0;
    // The computer the object's commands go to ("*": every computer of the
    // domain).
    virtual void SetDestination(const char *computer) { (void)computer; }
    // The network key the object signs and checks with (netkey.h).
    virtual void SetKey(const char *key) { (void)key; }
    // The name this computer goes by in the object's messages (empty: the
    // system's).
    virtual STRING GetComputerName() { return STRING(""); }
};

// Makes the send-only network objects of the list replies.
class NETWORKFACTORY {
public:
    virtual ~NETWORKFACTORY() {}
    // An object addressed to that computer only; the caller deletes it. NULL
    // when none can be made.
    virtual NETWORKLINK *OpenTo(const char *computer) = 0;
};

// Results of APPSYSTEM::StartProgram.
#define APP_PROGRAM_NOTSTARTED 0
#define APP_PROGRAM_STARTED    1   // started (and, when waited for, ended)
#define APP_PROGRAM_RUNNING    2   // started, and still running when the wait ended

// ---- seams -----------------------------------------------------------------------

// The buttons of APPUI::AskBox and its answers (the system's MB_ and ID values).
#define APP_ASK_YESNOCANCEL 3
#define APP_ASK_YESNO       4
#define APP_ANSWER_CANCEL   2
#define APP_ANSWER_YES      6
#define APP_ANSWER_NO       7

// Window effects of the core. The main window implements them; tests record
// them. The call event engine calls them on any thread (device threads, the
// network reader, the call services' workers): the main window carries them
// out through window messages. The engine holds none of its locks while it
// calls them, except the owner lock (which the GUI thread never waits for)
// and, for StopPopupBlinking and SetTimer(APP_TIMER_CLOSEPOPUP), the popup lock.
class APPUI {
public:
    virtual ~APPUI() {}
    // An information box over the main window.
    virtual void InfoBox(const STRING &title, const STRING &text) = 0;
    // Opens a topic of the program's help.
    virtual void ShowHelpTopic(int topic) = 0;
    // The first-run wizard; returns when it has ended.
    virtual void RunIntroWizard() = 0;

    // ---- the call event engine's effects (none by default) ----------------------

    // An error box over the main window (the caller's thread waits for it).
    virtual void ErrorBox(const STRING &title, const STRING &text) {
        (void)title;
        (void)text;
    }
    // A text in a part of the status bar.
    virtual void SetStatusText(int part, const STRING &text) {
        (void)part;
        (void)text;
    }
    // The main window's title again (the server's name changed).
    virtual void UpdateTitle() {}
    // 1 when the main window is visible on the screen.
    virtual int IsVisibleOnScreen() { return 0; }
    // The call list view, one row per call record keyed by its "@Handle":
    // a row for the record (sorted in when sort is set, scrolled into view),
    virtual void InsertCallRow(const HASH &record, int sort) {
        (void)record;
        (void)sort;
    }
    // the row of a handle removed,
    virtual void RemoveCallRow(unsigned long handle) { (void)handle; }
    // its image again from the record (type, "MsgSeen", "CustomIcon"),
    virtual void UpdateCallRowImage(const HASH &record) { (void)record; }
    // its status column,
    virtual void SetCallRowStatus(unsigned long handle, const STRING &status) {
        (void)handle;
        (void)status;
    }
    // every column fitted to its contents (fit), the status column's width
    // 0 (hidestatuscolumn).
    virtual void FitCallColumns(int fit, int hidestatuscolumn) {
        (void)fit;
        (void)hidestatuscolumn;
    }
    // The tray icon: 1 when it exists; its image (an icon id); its tooltip.
    // Without a tray icon the last two do nothing.
    virtual int HasTrayIcon() { return 0; }
    virtual void SetTrayIcon(int iconid) { (void)iconid; }
    virtual void SetTrayTooltip(const STRING &text) { (void)text; }
    // Posts APP_MSG_POPUP or APP_MSG_AGENT with the request; the window owns
    // it from here on.
    virtual void PostPopupRequest(int message, POPUPREQUEST *request) {
        (void)message;
        delete request;
    }
    // Sends a user message without arguments (APP_MSG_MARKNEWEST,
    // APP_MSG_TRAYUPDATE) and returns when the window has handled it.
    virtual void SendUserMessage(int message) { (void)message; }
    // Brings the window up as a double click on the tray icon does.
    virtual void RestoreWindow() {}
    // Arms (again) or stops a timer of the main window.
    virtual void SetTimer(int id, int milliseconds) {
        (void)id;
        (void)milliseconds;
    }
    virtual void KillTimer(int id) { (void)id; }
    // Stops the blinking of the open popup; 1 when a popup is open. Called
    // under the popup lock.
    virtual int StopPopupBlinking() { return 0; }
    // A text on the soft phone's display; nothing without a soft phone.
    virtual void SetSoftPhoneDisplay(const STRING &text) { (void)text; }
    // A message for the user over the main window that nobody waits for
    // (any thread; the window shows it when it can, at start once it is up).
    virtual void ShowNotice(const STRING &title, const STRING &text) {
        (void)title;
        (void)text;
    }

    // ---- the main window's commands (none by default) ---------------------------------

    // A question box over the main window (APP_ASK_*): the answer
    // (APP_ANSWER_*). GUI thread. Without a window: No, or Cancel when
    // offered.
    virtual int AskBox(const STRING &title, const STRING &text, int buttons) {
        (void)title;
        (void)text;
        return buttons == APP_ASK_YESNOCANCEL ? APP_ANSWER_CANCEL : APP_ANSWER_NO;
    }
    // The handles of the call list view's selected rows, first selected
    // first; of all its rows in view order.
    virtual std::vector<unsigned long> GetSelectedCallHandles() { return std::vector<unsigned long>(); }
    virtual std::vector<unsigned long> GetCallRowHandles() { return std::vector<unsigned long>(); }
    // The row of a handle no longer selected.
    virtual void DeselectCallRow(unsigned long handle) { (void)handle; }
    // A column's text of the row of a handle.
    virtual void SetCallRowText(unsigned long handle, int column, const STRING &text) {
        (void)handle;
        (void)column;
        (void)text;
    }
    // The address-book editor with the outside line: on the whole book
    // (entry NULL), or on one new entry, which it adds to the book when the
    // user confirms. 1 when it reports a change.
    virtual int EditAddressBook(HASH *entry, const STRING &outsideline) {
        (void)entry;
        (void)outsideline;
        return 0;
    }
};

// Texts of the language module by number.
class APPTEXTS {
public:
    virtual ~APPTEXTS() {}
    // The text; empty when the module has none of that number.
    virtual STRING Get(int id) = 0;
};

// A table of texts: the language module of tests and of the host build.
class TEXTTABLE : public APPTEXTS {
public:
    TEXTTABLE() {}
    void Set(int id, const char *text);
    STRING Get(int id) override;

private:
    HASH Table;   // decimal id -> text
};

// The system's answers to the core.
class APPSYSTEM {
public:
    virtual ~APPSYSTEM() {}
    // OSYS::GetWindowsVersion's code.
    virtual int GetWindowsVersion() = 0;
    // A system colour (COLORREF) of a COLOR_ index.
    virtual unsigned long GetSysColor(int index) = 0;
    // Vertical dots per inch of the screen.
    virtual int GetScreenDpiY() = 0;
    // The current telephony location: 1 with its country code and area code
    // as the system gives them, 0 when there is none.
    virtual int GetLocation(STRING &countrycode, STRING &areacode) = 0;
    // Seals a secret for storage on this computer, readable by every account
    // of it (the normal and the service instance): 1 with the sealed bytes.
    virtual int ProtectSecret(const STRING &clear, STRING &sealed) = 0;
    // Opens sealed bytes: 1 with the secret, 0 when they are not sealed
    // bytes of this computer.
    virtual int UnprotectSecret(const STRING &sealed, STRING &clear) = 0;
    // Starts a program with its arguments (NULL: none) and the console
    // title; flags OSYS_START_HIDDEN or OSYS_START_MINIMIZED. waitms: 0 do
    // not wait, -1 wait for its end, else wait at most that long. Returns an
    // APP_PROGRAM_ value. The platform's own (appsystem_*.cpp) unless replaced.
    virtual int StartProgram(const char *program, const char *arguments, const char *title, int flags,
                             int waitms);
    // Plays a sound file on the PC's sound device and returns when it has
    // ended; non-zero when it was played.
    virtual int PlaySound(const char *file);
    // The user's list separator (at most 16 characters): 1 with it, 0 when
    // the system cannot give it. The platform's own unless replaced.
    virtual int GetListSeparator(STRING &separator);
    // Spins the disk of the folder up (a file written and deleted there).
    virtual void WakeupHarddisk(const char *folder);
    // Ends a running screen saver.
    virtual void WakeupScreensaver();
    // The Scroll-Lock light off (0) or on (1).
    virtual void SetScrollLock(int state);
};

// The platform's own seams: the resource module's texts and the system's
// answers on Windows (appsystem_win32.cpp); an empty text table and the
// host's stand-ins in the native build (appsystem_posix.cpp).
APPTEXTS *DefaultAppTexts();
APPSYSTEM *DefaultAppSystem();

// One contact of an address book outside the program.
struct CONTACT {
    STRING DisplayName;
    STRING HomePhone;
    STRING Fax;
    STRING CellPhone;
    STRING BusinessPhone;
    STRING BusinessFax;
};

// An address book outside the program (the Windows Address Book).
class CONTACTSOURCE {
public:
    virtual ~CONTACTSOURCE() {}
    // Opens and reads the book; 1 when both worked.
    virtual int Load() = 0;
    // The contacts read, in the book's order.
    virtual int GetContactCount() = 0;
    virtual const CONTACT *GetContact(int i) = 0;
};

class BASEIO;

// Makes the telephony devices of the core: ISDNIO's arguments (own number,
// call type, controller id text with an optional pickup delay). The caller
// owns the device; NULL when none can be made.
class DEVICEFACTORY {
public:
    virtual ~DEVICEFACTORY() {}
    virtual BASEIO *MakeDevice(const char *ourid, const char *calltype, const char *parm) = 0;
    // The line's D-channel information of a device it made switched on or
    // off (ISDNIO::ActivateS0Info); 1 when that worked. None by default.
    virtual int ActivateS0Info(BASEIO *device, int on);
    // The device's capability check for a call type ("IMAGE",
    // "IMAGE_POLLING"; ISDNIO::CapabilityCheck); 1 when it has it. None by
    // default.
    virtual int CapabilityCheck(BASEIO *device, const char *calltype);
    // Rejects the call of the id on a device it made (ISDNIO::RejectCall);
    // the device's result. None by default.
    virtual int RejectCall(BASEIO *device, unsigned long id, int hard);
};

class CALLSERVICE;

// Makes the call services of an own number: its entry (the core's, in
// Targets) and the controller id text of its device slot. The core owns what
// it returns; NULL when none can be made. The main window makes the real
// answering and fax machines; tests make stand-ins.
class SERVICEFACTORY {
public:
    virtual ~SERVICEFACTORY() {}
    virtual CALLSERVICE *MakeAnswerphone(HASH *target, const STRING &controller) = 0;
    virtual CALLSERVICE *MakeFaxmachine(HASH *target, const STRING &controller) = 0;
};

// The factory of the real devices (ISDNIO).
DEVICEFACTORY *DefaultDeviceFactory();

class SMS;
class FAXSEND;
class PRINTER;

// ---- the call list view ---------------------------------------------------------------

// The icons of the call list's image list, in their order: the image of a row
// is the position of its icon here.
#define APP_IMAGECOUNT 60
extern const int gAppImageIcons[APP_IMAGECOUNT];
// The position of the icon in the table; 0 (the unknown call's image) for an
// icon that is not in it.
int ImageIndexOfIcon(int iconid);

// The commands whose enabled state follows the selection and the devices
// (APP::UpdateCommandStates), in table order.
#define APP_COMMANDSTATES 18
struct APPCOMMANDSTATE {
    int Command;
    int Enabled;
};

// The work folder of the WORKDIR switch: 1 when the value can be taken (not
// empty, a path from a root, a UNC path or a drive-letter path, naming an
// existing folder: isfolder), else 0 and the switch is ignored.
int IsUsableWorkdirSwitch(const STRING &value, int isfolder);

// 1 when the text names one folder inside another: not empty, no separator,
// no drive, no wildcard, not "." or "..".
int IsPlainFolderName(const STRING &name);

// A fax print job of the spool folder, named by the port monitor
// "ondfax_<user>_<seconds>_<pages>.sff": 1 with the user and the page count
// taken from the file name alone (the user may hold "_"), 0 for another name.
int ParseFaxJobName(const char *path, STRING &user, int &pages);
// 1 when this program sends the job: its user is the current user or
// "SYSTEM" (case ignored), or the program runs as a service.
int IsFaxJobForUs(const STRING &jobuser, const STRING &currentuser, int servicemode);

// The line status display in the status bar: part 0 the general text, one
// pane per B channel after it; the bar holds at most 7 parts.
#define APP_STATUSPARTS 7
#define APP_ICON_CHANNEL 2090   // + the channel's digit: 2090 free, 2091 busy
struct CHANNELPANES {
    int Single;                  // 1: one part only (no channel information)
    int Widths[APP_STATUSPARTS]; // the part widths to set, -1 the rest of the bar
    int WidthCount;              //   how many; 0: the parts stay as they are
    int Panes;                   // channel panes 1..Panes
    STRING Labels[APP_STATUSPARTS];  // "Ch1".. by part (0 unused)
    int Icons[APP_STATUSPARTS];      // 2090 + digit by part; 0: no icon
    int Dropped;                 // channels beyond the sixth, not shown
};
// The panes of a channel status text (one digit per channel, "0" free, "1"
// busy) for a bar that has currentparts parts now: parts set again only when
// the count changes (the rest, 55 pixels each, the last 70); a digit other
// than 0 or 1 gets no icon; channels beyond the sixth are dropped.
CHANNELPANES ChannelPanes(const STRING &status, int currentparts);

// The samples that dial a number by DTMF tones through the PC's speaker
// (8000 Hz, 16 bits): 3072 near-silent samples, then per key of
// "123A456B789C*0#D" 768 samples of its tones and 768 near-silent samples;
// other characters are skipped. Returns the number of samples; with samples
// NULL only counts them, else writes at most capacity.
int MakeDtmfDialSamples(const char *number, short *samples, int capacity);

// ---- the core ----------------------------------------------------------------------

class APPCORE {
public:
    HASH *pState;                  // the settings ("ondel.cfg")
    HASHLIST CallList;             // the call list ("recentcalls.inf")
    MUTEXSEM OwnerLock;            // growth of the call list, every record's "@Owner"
    CALLERS Callers;               // the address book ("callers.inf")
    HASHLIST SecondaryCallers;     // the secondary caller file's entries
    MUTEXSEM SecondaryCallersLock;
    HASHLIST WabCallers;           // the Windows Address Book's callers
    MUTEXSEM WabCallersLock;
    HASHLIST Targets;              // the own numbers ("targets.inf")
    STRING ProgramFolder;          // the program folder: the current folder at creation
    STRINGARRAY AreaCodes;         // the area-code table: "code\tarea\tname" items
    int AreaCodeFileItems;         // how many of them came from "areacodes_*.dat"
    int NotificationsOff;          // no SMS notifications (command 1119)
    SMS *pSms;                     // the notification SMS engine and its "DATA" device,
    BASEIO *pSmsDevice;            // both present or both NULL (SmsLock)
    int SecondaryProgramWaitMs;    // APP_SECONDARYPROGRAM_WAIT_MS

    // The call event engine's state.
    std::atomic<int> EventsStopped;              // set by the clean-up: events are answered with 1
    NETWORKLINK *pNetondel;                      // the network object (not owned), NULL: none
    NETWORKFACTORY *pNetworkFactory;             // list reply objects (not owned), NULL: none
    STRING ServerName;                           // client mode: the server's name and UNC path
    STRING ServerUNC;                            //   as its last PONG gave them
    // The answering and fax machines (ServicesLock): those MakeAnswerphones
    // and MakeFaxmachines made are theirs to delete on the next run (with
    // FALSE at the end); the destructor leaves the slots alone.
    CALLSERVICE *pAnswerphones[APP_MAXSERVICES];
    CALLSERVICE *pFaxmachines[APP_MAXSERVICES];
    MUTEXSEM ServicesLock;                       // the service slots while read or replaced
    BASEIO *pMonitor[2];                         // the monitor devices (owned): 0 the line,
                                                 //   1 internet telephony of the router
    int NoDss1;                                  // switch NODSS1: no D-channel information
    int ForceFaxCapability;                      // switch FORCEFAXCAPABILITY
    MUTEXSEM LogLock;                            // the call log file
    MUTEXSEM PopupLock;                          // the current popup (the main window's)
    std::atomic<int> TrayIconId;                 // the current tray icon (APP_ICON_*)
    int ScrollLockOffDelayMs;                    // wait before the light goes off (1000)

    // NULL seams: no window effects, the platform's texts and system.
    APPCORE(APPUI *ui = NULL, APPTEXTS *texts = NULL, APPSYSTEM *system = NULL);
    virtual ~APPCORE();

    // Binds every lock of the core (its own and the lists') to the window's
    // thread: a wait for one of them there serves the
    // window's messages, so a device thread that holds a lock while it asks
    // something of the window (a row, the status bar, the tray) is never
    // waited for by the window itself. 0 unbinds them. (The settings' own
    // lock is held only around single values and the copy of a write.)
    void BindLocksToThread(unsigned long threadid);

    // The core's part of the main window's construction, in order: the
    // work-folder migration, the settings and their defaults, the data
    // folders, the three lists, the settings upgrade. Returns the upgrade's
    // result (TRUE: the settings did not exist before; FirstRun is due).
    BOOL Start();

    // ---- settings ----------------------------------------------------------------

    // Loads "ondel.cfg" of the work folder, opens the stored router password,
    // gives every missing key its default and then the location keys.
    void LoadSettings();
    // Raises settings of an older version; TRUE when there were none before.
    BOOL UpgradeSettings();
    // The first-run wizard, the own numbers and settings written, the box
    // and the help topic.
    void FirstRun();
    // Copies the settings and the three list files to ".bak" files.
    void BackupFiles();
    // Writes the flagged lists, then always the settings. 1 when every write worked.
    int SaveLists(int calllist, int callers, int targets);
    // SaveLists(1, 0, 0) on the list writer's thread, begun at once without
    // waiting for it: a live ring hands its write over, so that its device
    // answers the call without waiting for the disk. A write asked for while
    // one runs is done once that one has ended (every write takes the lists
    // as they are then). Without the thread the write is done here.
    void SaveCallListSoon();
    // Waits until every write handed over is done (a failed one is tried
    // again until it goes through).
    void WaitForSaves();

    // ---- lists ----------------------------------------------------------------------

    void LoadCallList();
    void LoadCallers();
    void LoadTargets();
    // LoadCallList in two steps, so that the devices can listen before the
    // records are completed: the file read (at most the newest
    // NumberOfEntries records; a longer file is copied aside first and
    // written again trimmed), then every record not completed yet completed
    // (a record a ring added meanwhile is complete already).
    void ReadCallList();
    void CompleteCallList();
    // NumberOfEntries as a number in its range (2 to 999; its default 128
    // otherwise).
    int CallListLimit();
    // Deletes the oldest records until keep are left, passing over every
    // record a call service still uses ("@Owner" other than "<NULL>"); the
    // caller holds the owner lock. Ends when only records in use are older,
    // or when a record stays (force 0 in client mode). Returns the number
    // deleted.
    int TrimCallList(int keep, int force);

    // ---- stored files -----------------------------------------------------------------

    // A number setting's value in its range, else its default (the ranges
    // of the settings dialog). Out of range are also texts that are no
    // number or that a 32-bit number cannot hold.
    static int NumberInRange(const STRING &value, int minimum, int maximum, int *number);
    // Tells the user: a notice over the main window (logged without a window).
    void TellUser(const STRING &text);
    // The stored files of the work folder by index (APP_FILE_*), and the
    // files whose damaged form could not be copied aside: those are not
    // written again in this run.
    int KeepUnwritten;
    // Saves coming from network lines: the call list is written once a
    // second at most (the main window's timer 6 runs SavePendingCallList),
    // and once more at the end when one is still due.
    void RequestCallListSave();
    // Writes the call list when a save is due; 1 when it wrote.
    int SavePendingCallList();
    // At the end, after the devices and the network object are gone: every
    // call still ringing ("Status" the first of text 2906's states) gets the
    // fourth, "ended at exit", in this program's own list and row (a client
    // marks its copy; nothing goes to the network any more). The list is
    // written when one changed. The number of calls ended.
    int EndRingingCallsAtExit();
    std::atomic<int> CallListSaveDue;
    // Loads the secondary caller file (the setting SecondaryCallerFile) into
    // the secondary list; the caller holds SecondaryCallersLock.
    void LoadSecondaryCallers();
    // Loads the contacts of the Windows Address Book into the WAB list; the
    // caller holds WabCallersLock. Without a book: WabCallerSearch "0".
    void LoadWabCallers();
    // Every key of a call record, "@Owner" "<NULL>", a handle, locked.
    static void CompleteCallRecord(HASH &record);
    // Every key of an own number with its default, old keys converted and
    // deleted, a handle, locked.
    static void CompleteTargetEntry(HASH &entry);

    // ---- folders --------------------------------------------------------------------

    // Moves a complete data set from the program folder into the work folder.
    void Migrate();
    // Sets the four data folders under the work folder and creates them.
    void SetDataFolders();
    // After a move of the work folder: rewrites the stored paths that lie in
    // the previous folder and writes the address book, the own numbers and
    // the settings.
    void RelocateStoredPaths(const char *previousfolder);

    // ---- number forms and area codes ---------------------------------------------------

    // A CAPI number ("I", "N" or "L" and digits) in national form; any other
    // text ("<suppressed>", "<unknown>") unchanged.
    STRING CapiToNational(const STRING &capi);
    // "+", country code and the rest, from a national or international number.
    STRING NationalToCanonical(const STRING &number);
    STRING CanonicalToNational(const STRING &number);
    // The national form, international numbers with the international prefix.
    STRING CanonicalToDialable(const STRING &number);
    // Rebuilds the area-code table: every "areacodes_*.dat" of the program
    // folder in the listing's order, then the language's file.
    void LoadLocations();
    // Appends the file's items to the table; 1 when the file could be read.
    static int LoadAreacodeFile(const FILENAME &file, STRINGARRAY &table);
    // The index of the first item whose code and area begin the digits of the
    // canonical number (only among the language file's items with the flag), or -1.
    int FindAreaCodeLine(const STRING &canonical, int languagefileonly);
    // The place of a canonical number (with its country for an item of an
    // "areacodes_*.dat" file of another country); empty when unknown.
    STRING GetLocation(const STRING &canonical);
    // The place, and the display text split into country code, area code and
    // subscriber number when the table allows (else the display stays as given).
    void FormatNumber(const STRING &canonical, STRING &display, STRING &place);

    // ---- address book and caller lookup --------------------------------------------

    // Index of the entry whose "Number" matches the number as the longest
    // prefix, literally or in canonical form; -1 when none does.
    int FindNumberInList(HASHLIST &list, const STRING &number);
    // Looks the number up in the address book and, with searchfurther, in the
    // Windows Address Book list and the secondary caller list. TRUE with a
    // copy of the entry found in caller (the caller owns it); the custom icon
    // (when given) is the address-book entry's "CustomIcon", else 0.
    BOOL FindCaller(const STRING &number, int searchfurther, HASH &caller, int *customicon = NULL);

    // ---- notifications, programs and schedules --------------------------------------

    // Queues the SMS notifications of a finished call (reason: the word that
    // ended it); 1 when at least one SMS was queued.
    int SendNotification(const char *reason, const HASH &record);
    // (Re)makes the notification SMS engine from the settings.
    void MakeSmsEngine();
    // The engine's status lines: the status bar, and a job's result in its record.
    void SmsStatusCallback(const char *line, int jobid);
    // Starts a command line ("*" first: minimised, "#": hidden) with its
    // arguments (NULL: the command line holds them); with wait it waits for
    // the end. Non-zero when started. The window is not used.
    int RunProgram(void *window, const char *commandline, const char *arguments, const char *title, int wait);
    // The own number's "Program", a blank and its "ProgParm" with the
    // placeholders of the call replaced (caller NULL: none known).
    STRING MakeTargetCommandLine(int index, const HASH *caller, const STRING &canonical, const char *calltype);
    // 1 when the local time lies in an active entry of the weekly schedule text.
    int IsInSchedule(const STRING &schedule);
    // Plays the tab-separated sound files one after the other under the
    // process-wide ring-sound lock and deletes names; returns 0. The ring-sound
    // thread runs it.
    static int PlaySound(APPSYSTEM *system, STRING *names);
    // Starts the ring-sound thread on the names; does not wait.
    void StartRingSounds(const STRING &names);
    // The controller id text of a device slot (0 the line, 1 internet
    // telephony); "<n/a>" when the settings give none.
    STRING GetDeviceCtrlId(int slot);

    // ---- devices and call services (appdevices.cpp) ---------------------------------

    // The network object and the two monitor devices as the settings ask;
    // with rebuild both devices are made again. Sets gLineUp, gSecondLineUp,
    // gFaxCapable and gFaxPollCapable. A controller that is not up gives
    // error box 2914 (not in client mode) and leaves its slot empty.
    void MakeNetworkAndDevices(int rebuild);
    // Deletes every answering (fax) machine and, with create and not in
    // client mode, makes one per own number with DoAnswerphone
    // (DoFaxmachine) on the device slot of its IsVoIP, 16 at most.
    void MakeAnswerphones(int create);
    void MakeFaxmachines(int create);
    // Runs work that waits for a device's or a call service's thread to end
    // (their deletion). Such a thread may be sending to the main window:
    // the main window serves its messages meanwhile. Here: at once.
    virtual void ServeWindowWhile(const char *what, const std::function<void()> &work) {
        (void)what;
        work();
    }
    // The services' factory (not owned; NULL: no services are made).
    void SetServiceFactory(SERVICEFACTORY *factory) { pServiceFactory = factory; }
    // Sets a call record's status (the call event engine carries it to the
    // list and the network clients).
    virtual void SetCallStatus(HASH *record, const STRING &status);

    // ---- the call event engine (ondelhandler.cpp, appcalls.cpp) ------------------------
    //
    // Every call event reaches the core as one line through DeviceInfoFunction
    // (device threads, call services, the network reader, the GUI thread).
    // Lines made on this computer that do not fit their form are reported as
    // program faults; lines from the network are checked and a bad one is
    // logged and dropped.

    // Dispatches one call event line: the ring handler's 0/1/3, 1 for a
    // cancel, "DSS1 INFO" and after EventsStopped, 0 for record commands, -1
    // for an unknown line. Server mode relays every ring line to the clients.
    int DeviceInfoFunction(const char *line);
    // The info callback of the monitor devices (a BASEIO_INFOCALLBACK): the
    // user value is the core.
    static int DeviceInfoCallback(void *core, const char *line) {
        return core ? ((APPCORE *)core)->DeviceInfoFunction(line) : 1;
    }
    // The network object's callback: a command from another computer.
    void NetondelCallback(int id, const char *computer, const char *command);
    // The network object refused a line of a computer it takes messages
    // from (NETONDEL_REFUSED_*): a client whose key is not the server's
    // says so in its status bar.
    void NetworkRefused(const char *computer, int reason);
    // Makes the network key when this computer is a server without one
    // (saved at once), and hands the key to the network objects.
    void PrepareNetworkKey(const STRING &mode);
    // The name this computer goes by in the network: the network object's.
    STRING OwnNetworkName();
    // "RING FROM" (live) and "RING LIST" (stored) lines: 0 normal, 1 ignore, 3 busy.
    int DeviceInfoRingFromHandler(const char *line);
    // 1 when the global ignore rules drop the call (own-number index -1:
    // not an own number; unknown: no caller number; caller NULL: none found).
    int IsCallIgnored(const char *type, int target, int unknown, const HASH *caller);
    // "RING CANCEL reason ID id": finishes the record no service claimed; 1.
    int DeviceInfoRingCancelHandler(const char *line);
    // The info callback of the call services' own devices: the call action
    // for a live ring line (0, 128, 256 + seconds, 3), else 1.
    int DeviceInfoSubsysFunction(const char *line);
    // An outgoing call's stored-call line (from "CALL LIST" on) into the list.
    void DeviceInfoCallOutHandler(const char *line);
    // Hands a new call to the answering and fax machine of the own number;
    // 1 when one of them took the id.
    int CallIdToSubsystem(int target, unsigned long id, const HASH *caller);
    // Whether a call service of this program is answering the call of the id
    // (CALLSERVICE::TakesCall).
    int ServiceTakesCall(unsigned long id);
    // The stored-call line of a record ("ISDN RING LIST ..." / "ISDN CALL LIST ...").
    STRING MakeListEvent(const char *caller, const char *called, int id, const char *type, const char *msgfile,
                         int seen, int count, unsigned long long time, const char *status);
    // The record commands (MESSAGE, FAX, SEEN, STATUS, DELETE ITEMID) and,
    // with the prefix "SERVER " or "CLIENT ", the network's PING, PONG and
    // LIST; a prefixed line comes from another computer. Returns 0.
    int DeviceInfoCallHandler(const char *line);
    // The router call-list import's body (approuter.cpp): fetches the call
    // list from host ("address" or "address:port"), feeds the entries newer
    // than the last known call as stored-call lines, stores the newest
    // imported line and saves. Ends after the current line once *stop is
    // set (NULL: never). Returns 0.
    int QueryFriboCalllist(const char *host, const volatile int *stop);

    // ---- call ownership, finishing and the call log ----------------------------------

    // "@Owner" of the record under the owner lock; 1 (0 when the record is
    // no longer in the list).
    int SetOwner(HASH *record, const char *owner);
    // 1 when "@Owner" equals the text (case ignored).
    int IsItemOwned(HASH *record, const char *owner);
    // The common end of a call: status (NULL: none), notification kind (NULL:
    // none), tray icon, log line, the call list written, owner "<NULL>".
    void FinishCall(HASH *record, const char *status, const char *kind);
    // The log line of a record: plain, or CSV with the separator.
    static STRING MakeLogLine(const HASH &record, int csv, const STRING &separator);

    // ---- the call list ---------------------------------------------------------------

    // Index of the record with that "@Handle", -1 when none (with mustfind a
    // fault).
    int FindCallIndex(unsigned long handle, int mustfind);
    HASH *FindCallRecord(unsigned long handle, int mustfind);
    // Deletes record i with its message file, across the network mode (see
    // ondelhandler.cpp); the list is not written here.
    void DeleteCallRecord(int index, int force);
    // The record's "Status", its row, the columns and the status bar.
    void SetCallStatusText(HASH *record, const STRING &text);
    // The record's row image again.
    void UpdateRowImage(HASH *record);
    // A row for record i.
    void InsertItemIntoListview(int index, int sort);
    // Fits the columns when AutoWidthListview is set.
    void AutoWidthListview();
    // Records of type "MESSAGE" or "FAX" not yet seen.
    int GetNumberOfUnreadMsgs();
    // The Scroll-Lock light's blinking (the core owns it, timer 4 of the
    // window toggles it): 1 starts it (when the option ScrollLockBlinking is
    // on); 0 stops it and the light goes off ScrollLockOffDelayMs later, on
    // the window's timer 8, after a toggle that may still be queued (no
    // window or no delay: at once); 2 stops it and switches the light off at
    // once (the end of the program). Any thread.
    void DoScrollLockBlinking(int mode);
    // The window's timers 4 (toggle while blinking) and 8 (the light off
    // unless the blinking started again). The window's thread.
    void OnScrollLockTimer(int id);
    // 1 while the light blinks.
    int IsScrollLockBlinking();
    // The command line to start when the popup is clicked (empty: none).
    STRING GetClickProgram();
    // The tray tooltip of the last call.
    STRING GetLastCallText();
    // ServerName and ServerUNC, read whole.
    STRING GetServerName();
    STRING GetServerUNC();

    // The network objects (not owned; NULL: none).
    void SetNetwork(NETWORKLINK *link, NETWORKFACTORY *factory) {
        pNetondel = link;
        pNetworkFactory = factory;
    }

    // ---- the call list view and the main window's services (appview.cpp) ---------------

    // The image of a record's row: an index of the row image table
    // (gAppImageIcons) by its "Type", "CustomIcon" and the seen flag.
    static int ImageFromType(const HASH &record, int seen);
    // The order of two rows of the call list (APP::Sort): for column 2 the
    // records' "LTime", ties by the handles; for any other column the rows'
    // texts in it, ignoring case; negated for order 1. A handle without a
    // record is a program fault (the order is then 0).
    int CompareCallRows(unsigned long handle1, unsigned long handle2, int column, int order, const STRING &text1,
                        const STRING &text2);
    // Around a sort of the whole list: the records' times read once
    // (a sort compares each row many times), and forgotten again. Rows
    // arrive on device, import and network threads and the user clicks a
    // column on the window's: one sort at a time holds SortLock from its
    // begin to its end (bound to the window's thread, whose wait serves the
    // list view's compares of a sort another thread runs).
    void BeginCallSort();
    void EndCallSort();
    // The enabled state of the commands that follow the selection (selected
    // rows; record: the selected record when exactly one is selected, else
    // NULL), the devices (gLineUp, gSecondLineUp, gFaxPollCapable) and the
    // network mode, in the order of APP_COMMANDSTATES.
    void GetCommandStates(int selected, const HASH *record, APPCOMMANDSTATE states[APP_COMMANDSTATES]);
    // The main window's title: text 10004, the program version and, in
    // brackets, the server (client mode; text 2966 while servername is
    // empty) or the device of the settings; " Service - " for every " - " in
    // service mode.
    STRING MakeTitle(const STRING &servername, int servicemode);
    // A file name without folder for a recording or a fax: prefix, number
    // and the local date and time, with the characters that cannot stand in
    // a file name replaced or removed; "(n)" added while the folder (NULL or
    // empty: none) holds a file of that name.
    STRING MakeFileName(const char *prefix, const char *number, const char *extension, const char *folder);
    // The full path of a record's message file (a name beginning with "." is
    // relative to the work folder): 1 when it lies inside the work folder,
    // 0 (logged) for a name that points elsewhere or is empty.
    int MessageFilePath(const STRING &msgfile, STRING &path);
    // A column click on the call list: the same column inverts the order,
    // another one becomes the sort column (the settings are not written here).
    void ClickSortColumn(int column);
    // The "@Handle" of every record, in list order, whose "Type" is type
    // (case ignored) and whose "TargetNumber" is the own number ("*": any).
    STRINGARRAY ListItemHandles(const char *target, const char *type);
    // Every record's "CustomIcon" again: its caller's icon in the address
    // book, else (when the record's icon is no custom one, or the caller
    // is in the book) its own number's. The rows' images are the window's
    // (APP::UpdateListIcons). Returns the number of records.
    int RenewCallIcons();
    // The announcement files to check, each with the "Name" of its entry:
    // the address book's announcements, the own numbers' announcements (a
    // random announcement's folder: every "*.wav" in it) and the
    // remote-control menu files present in their extended folders.
    void ListAnnouncementFiles(std::vector<std::pair<STRING, STRING> > &files);

    // ---- the main window's commands (appcommandcore.cpp) ---------------------------------
    //
    // GUI thread. The selection comes from the window (APPUI); "single"
    // commands act only when exactly one row is selected.

    // The handle of the one selected row; 0 when none or several are selected.
    unsigned long GetSingleSelection();
    // Where a record's "MsgFile" lies: a name beginning with "." is relative
    // to the work folder, in client mode with a known server to the
    // server's UNC path.
    STRING ResolveMessageFile(const STRING &msgfile);
    // 1111 (ask: the question first, not in client mode) and 1171: deletes
    // the selected calls one by one; in client mode a record with a message
    // file asks Yes/No/Cancel first (No: the force word, Cancel: the rest
    // stays selected). The columns fitted and the call list written at the end.
    void DeleteSelectedCalls(int ask);
    // 1107: every call deleted after the question; the call list written.
    void DeleteAllCalls();
    // 1112: the selected caller as a new address-book entry through the
    // editor; the descriptions of the caller's records follow the entry.
    void AddSelectedCallerToBook();
    // 1113: the dialable number and the address book's name of the selected
    // record; 0 when nothing is to be dialled.
    int GetCallBackNumber(STRING &number, STRING &name);
    // 1121 (seen 0) and 1122 (seen 1) on the selected record.
    void MarkSelectedCall(int seen);
    // 1125: the selected call rejected softly on both monitors and by the
    // first answering and fax machine of its own number.
    void RejectSelectedCall();
    // 1127: the selected fax record sent again.
    void ResendSelectedFax();
    // 1128: the selected record's fax job cancelled.
    void CancelSelectedFaxJob();
    // 1124 and 1133: the call list (the rows in view order, or the selected
    // rows when the user chooses so) and the address book on the printer
    // the user picks; 0 when no printer was picked.
    int PrintCallList(PRINTER &printer, void *owner);
    int PrintCallerList(PRINTER &printer, void *owner);
    // 1130: the question, the copies, and the notice with the current folder.
    void BackupLists(const STRING &currentfolder);
    // The notice of a backup: every ".\" is the current folder.
    STRING BackupNotice(const STRING &currentfolder);

    // ---- fax send and poll requests (appcommandcore.cpp) -------------------------------

    // The send dialog on a copy of the settings for the file; one call record
    // ("FAXCALL") and one send job per destination. 1 when jobs were queued.
    int SendFaxFile(const char *file, int pages);
    // The poll dialog; one "FAXPOLL" record and one polling job.
    int PollFax();
    // The path of a new poll's receive file in the messages folder, taken by
    // no file and no call record.
    STRING UniqueReceiveFile(const char *destination);

    // ---- the caller popup and the agent's announcement (apppopup.cpp) ------------------
    //
    // GUI thread. A request names its call record by "@Handle" and carries
    // copies of the entries; a record no longer in the list gives 0 (nothing
    // is shown or said).

    // The popup of a request at the time now (seconds): text, colours,
    // font, position, blink and animation.
    int MakePopupView(const POPUPREQUEST &request, long long now, POPUPVIEW &view);
    // What the agent character says for a request.
    int MakeAgentSpeech(const POPUPREQUEST &request, AGENTSPEECH &speech);
    // The day label of an earlier call in the popup's history: field 0 or 1
    // of labels for today and yesterday by the clock of now, the weekday of
    // ltime (field + 2) up to six days back, then the date word of datetime.
    static STRING HistoryDayLabel(long long ltime, long long now, const STRING &datetime, const STRING &labels);

    // The address book outside the program (not owned; NULL: none opens).
    void SetContactSource(CONTACTSOURCE *source) { pContacts = source; }
    // The devices' factory (not owned; NULL: the real devices).
    void SetDeviceFactory(DEVICEFACTORY *factory) { pDevices = factory ? factory : DefaultDeviceFactory(); }

    APPUI *GetUi() const { return pUi; }
    APPTEXTS *GetTexts() const { return pTexts; }
    APPSYSTEM *GetSystem() const { return pSystem; }

protected:
    // "@Handle" and "LTime" of every record, by handle, while a sort runs.
    std::vector<std::pair<unsigned long, long long> > SortTimes;   // under SortLock
    MUTEXSEM SortLock;
    APPUI *pUi;
    APPTEXTS *pTexts;
    APPSYSTEM *pSystem;
    CONTACTSOURCE *pContacts;
    DEVICEFACTORY *pDevices;
    MUTEXSEM SaveLock;             // one writer of the files at a time
    // The list writer (SaveCallListSoon): its thread, made at the first
    // write handed over and ended with APPCORE, and its state under WriterLock.
    MUTEXSEM WriterLock;
    EVENTSEM WriterWork;           // set: a write is asked for, or the end
    EVENTSEM WriterIdle;           // set: nothing asked for, nothing being written
    void *hWriterThread;
    int WriterPending;             // a write asked for and not begun
    int WriterFailed;              // writes in a row that failed (tried again)
    int WriterEnd;
    static unsigned int WriterThread(void *core);
    void StopWriter();
    MUTEXSEM TextLock;             // ClickProgram and LastCallText
    STRING ClickProgram;           // started when the popup is clicked
    STRING LastCallText;           // the tray tooltip of the last call
    int ScrollLockIsBlinking;      // timer 4 runs (under TextLock)
    // The Scroll-Lock light: 0 off, 1 on, 2 toggle (the main window's
    // platform seam replaces the system's).
    virtual void SetScrollLockLight(int state);

    // The line status display of "DSS1 INFO" (the status word, empty: no
    // channel panes). Logged here; the main window shows it.
    virtual void SetChannelStatus(const STRING &status);
    // The fax send queue cancels the job of a deleted send or poll record.
    virtual void CancelFaxJob(unsigned long id);
    // The fax send queue (not owned), NULL: none.
    virtual FAXSEND *GetFaxSend() { return NULL; }
    // The send and poll dialogs on the settings' copy (FAXSEND's); non-zero
    // when confirmed.
    virtual int RunFaxSendDialog(HASH &config, const char *file);
    virtual int RunFaxPollDialog(HASH &config);
    // The network object of network mode for the destination "*", owned by
    // the core from then on; NULL when none can be made (the default).
    virtual NETWORKLINK *NewNetworkObject();
    // The network object made by MakeNetworkAndDevices (owned), NULL: none.
    NETWORKLINK *pOwnNetwork;
    SERVICEFACTORY *pServiceFactory;
    // Replaces the answering (fax == 0) or fax machines (fax == 1).
    void MakeServices(int fax, int create);
    // Deletes the monitor device of the slot.
    void DeleteMonitor(int slot);

    // The engine's steps (outside: the line came from another computer).
    int DispatchLine(const STRING &line, int outside);
    int RingFromHandler(const STRING &line, int outside);
    int RingCancelHandler(const STRING &line, int outside);
    int CommandHandler(const STRING &line, int outside);
    void LiveCallEffects(int t, const HASH &target, const HASH *entry, unsigned long id, unsigned long handle,
                         const STRING &display, const STRING &canonical, const STRING &called, const STRING &type,
                         int &result);
    static POPUPREQUEST *NewPopupRequest(unsigned long handle, int t, const HASH &target, const HASH *entry);
    void MessageCommand(const STRING &rest, int fromserver, int mode, int outside);
    // The call list written: at once, or for a line from the network
    // (outside) once a second at most (RequestCallListSave).
    void SaveCallList(int outside);
    // FinishCall whose save of the call list is SaveCallList(outside).
    void FinishCallSaving(HASH *record, const char *status, const char *kind, int outside);
    void ListReply(const STRING &rest);
    void RelayToClients(const STRING &command);
    void ForwardToServer(const STRING &command);
    void InsertCallRow(const HASH &record, int sort);
    // Records handed in by pointer: their index in the call list (the caller
    // holds its lock), -1 when gone; a copy, a value or a change of a value
    // under the list's lock (0 when the record is gone).
    int IndexOfRecord(const HASH *record);
    int CopyCallRecord(const HASH *record, HASH &out);
    int CopyCallValue(const HASH *record, const char *key, STRING *text, long long *number);
    int SetCallValue(HASH *record, const char *key, const STRING &value);
    MUTEXSEM SmsLock;              // the notification engine while it is used or replaced

    // The canonical form under the given location values (NationalToCanonical),
    // and the same with every "+" written "00" (the caller lookup's comparison).
    static STRING CanonicalOf(const STRING &number, const STRING &international, const STRING &longdistance,
                              const STRING &country);
    static STRING ComparableOf(const STRING &number, const STRING &international, const STRING &longdistance,
                               const STRING &country);
    // A record's value, read whole while other threads may write (missing: empty).
    static STRING ValueOf(const HASH &record, const char *key);
    // A setting's value, read the same way.
    STRING Setting(const char *key);
    // Writes a setting under the settings' lock, which the copy that
    // SaveLists writes also takes: a device thread may be writing the files.
    void SetSetting(const char *key, const STRING &value);
    int SettingInt(const char *key) { return Setting(key).ToInt(); }
    // The engine's status callback: the user value is the core.
    static void SmsStatusThunk(void *user, const char *line, int jobid, const char *ident);
    // The notification engine on its device (tests replace it).
    virtual SMS *NewSmsEngine(BASEIO *device, const STRING &outsideline);
    // Starts a command line (see RunProgram) waiting waitms (see APPSYSTEM::StartProgram).
    int StartCommandLine(const char *commandline, const char *arguments, const char *title, int waitms);

    STRING Text(int id) { return pTexts->Get(id); }
    void InfoBox(const STRING &title, const STRING &text);
    // The settings as they go to the file: the router password sealed.
    void SealedSettings(HASH &out);
    // The router password as loaded: sealed bytes opened, anything else kept.
    void OpenStoredPassword();
    // The location keys after the defaults.
    void SetLocationDefaults();
    // Loads one of the three lists: its file when it exists, else the file
    // of older versions (converted: written to the file at once, then moved
    // to ".bak"); every record completed.
    // complete NULL: the records stay as read. limit > 0: at most the newest
    // limit records (see ReadCallList).
    void LoadList(HASHLIST &list, const char *file, const char *oldfile, const char *const *oldfields,
                  int oldfieldcount, void (*complete)(HASH &), int fileindex = -1, int limit = 0);
    // Copies a damaged stored file aside and tells the user; when no copy
    // can be made the file is not written again in this run.
    void KeepDamagedFile(const FILENAME &path, int fileindex, const STRING &reason);

private:
    APPCORE(const APPCORE &);
    APPCORE &operator=(const APPCORE &);
};
