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
// The Windows Address Book comes through CONTACTSOURCE.
//
// Platform-neutral: no system headers (the Windows side is appsystem_win32.cpp).
#pragma once

#include "app/callers.h"
#include "merrow/arvextypes.h"
#include "merrow/hash.h"
#include "merrow/hashlist.h"
#include "merrow/osys.h"
#include "merrow/osysfile.h"
#include "merrow/strings.h"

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

// ---- texts of the language module -------------------------------------------

#define IDS_POPUPTEXT          2904   // default popup text template
#define IDS_MESSAGESDIR        2942   // data folder names under the work folder
#define IDS_ANNOUNCEMENTSDIR   2943
#define IDS_SOUNDSDIR          2944
#define IDS_DOCUMENTSDIR       2945
#define IDS_COUNTRYCODE        2950   // "49" in the German module
#define IDS_FIRSTRUNDONE       2958   // box text after the first-run wizard
#define IDS_AGENTTEXTUNKNOWN   2973   // default agent texts
#define IDS_AGENTTEXTNOENTRY   2974
#define IDS_AGENTTEXTKNOWN     2975
#define IDS_APPTITLE           10004  // title of the program's boxes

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

// ---- seams -----------------------------------------------------------------------

// Window effects of the core. The main window implements them; tests record
// them. Further effects (status text, list rows) join this interface with the
// operations that cause them.
class APPUI {
public:
    virtual ~APPUI() {}
    // An information box over the main window.
    virtual void InfoBox(const STRING &title, const STRING &text) = 0;
    // Opens a topic of the program's help.
    virtual void ShowHelpTopic(int topic) = 0;
    // The first-run wizard; returns when it has ended.
    virtual void RunIntroWizard() = 0;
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

// ---- the core ----------------------------------------------------------------------

class APPCORE {
public:
    HASH *pState;                  // the settings ("ondel.cfg")
    HASHLIST CallList;             // the call list ("recentcalls.inf")
    MUTEXSEM OwnerLock;            // growth of the call list, every record's "@Owner"
    CALLERS Callers;               // the address book ("callers.inf")
    HASH FoundCaller;              // a caller found in the two further lists
    HASHLIST SecondaryCallers;     // the secondary caller file's entries
    MUTEXSEM SecondaryCallersLock;
    HASHLIST WabCallers;           // the Windows Address Book's callers
    MUTEXSEM WabCallersLock;
    HASHLIST Targets;              // the own numbers ("targets.inf")
    STRING ProgramFolder;          // the program folder: the current folder at creation

    // NULL seams: no window effects, the platform's texts and system.
    APPCORE(APPUI *ui = NULL, APPTEXTS *texts = NULL, APPSYSTEM *system = NULL);
    virtual ~APPCORE();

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

    // ---- lists ----------------------------------------------------------------------

    void LoadCallList();
    void LoadCallers();
    void LoadTargets();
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
    // the previous folder (the lists are not written here).
    void RelocateStoredPaths(const char *previousfolder);

    // The address book outside the program (not owned; NULL: none opens).
    void SetContactSource(CONTACTSOURCE *source) { pContacts = source; }

    APPUI *GetUi() const { return pUi; }
    APPTEXTS *GetTexts() const { return pTexts; }
    APPSYSTEM *GetSystem() const { return pSystem; }

protected:
    APPUI *pUi;
    APPTEXTS *pTexts;
    APPSYSTEM *pSystem;
    CONTACTSOURCE *pContacts;
    MUTEXSEM SaveLock;             // one writer of the files at a time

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
    void LoadList(HASHLIST &list, const char *file, const char *oldfile, const char *const *oldfields,
                  int oldfieldcount, void (*complete)(HASH &));

private:
    APPCORE(const APPCORE &);
    APPCORE &operator=(const APPCORE &);
};
