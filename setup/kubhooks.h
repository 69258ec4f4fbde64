// The built-in installer hooks of Kub, the maker's other product that the
// same setup program installs (setup.cfg names it with AppName "KUB"): one
// hook per product generation (4, 5 and 6). They move an earlier
// installation's settings and scripts into the new one, add the usage and
// the user-files steps to the wizard, write the product's start-up file
// "site.ini" and clean up uninstall entries of earlier generations.
//
// This header holds the rules that need no system: which hook a run binds,
// the subsystem codes of the usage step, the text of "site.ini", the one
// "%s" of a question text, the step table's two added entries, folder
// comparisons and the rewriting of an earlier installation's folder
// references. The hooks themselves (registry, files, pages) are Windows
// only (kubhooks_win32.cpp).
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/hash.h"
#include "merrow/base/strings.h"
#include "setup/setupwizard.h"

// The added steps' ids, texts and templates.
#define STEPKUBDATAFOLDER 15
#define STEPKUBUSAGE      16
#define KUB_IDD_DATAFOLDER 2010
#define KUB_IDD_USAGE      2011
#define IDS_KUB_DATAFOLDERTITLE    2920
#define IDS_KUB_DATAFOLDERSUBTITLE 2921
#define IDS_KUB_USAGETITLE         2922
#define IDS_KUB_USAGESUBTITLE      2923
// Other texts of the setup modules the hooks use.
#define IDS_KUB_UNINSTALLCAPTION 2901   // the uninstall's title: the delete offer's
#define IDS_KUB_TAKEOVER         2950   // "take the data of %s over?" (one "%s": the earlier folder)
#define IDS_KUB_USAGECHOICES     2951   // the usage step's list, fields at "|"
#define IDS_KUB_DELETEFILES1     3010   // the delete offer, first part
#define IDS_KUB_DELETEFILES2     3011   // the delete offer, second part ($PROGRAM, $DIR)
#define IDS_KUB_NOTE5            3013   // the folder page's note: an earlier installation was found
#define IDS_KUB_NOTE6            3014

// ---- the hooks' state (setup-program globals; kubhooks.cpp) ---------------------------

extern int gKubGeneration;      // the bound hook: 4, 5, 6; 0 none
extern int gKubLanguage;        // the language id of event 1 (7 German)
extern HASH *gKubSetupCfg;      // setup.cfg as event 1 handed it over
extern STRING gKubOldHome;      // the earlier installation's folder ("")
extern STRING gKubOldWork;      // its user-files folder (generation 6; "")
extern STRING gKubOldVersion;   // "V3", "V4", "V5" or "" (generation 6)
extern STRING gKubNewHome;      // the install folder as the folder page was left (generation 4)
extern int gKubCopyOld;         // the user agreed to take the earlier data over (generation 4)
extern int gKubUpdate;          // the chosen folder already holds an installation
extern STRING gKubUsage;        // usage type "1" to "5" ("5")
extern STRING gKubUsageChoice;  // the usage list's index ("2")
extern STRING gKubCodeA;        // subsystem codes ("111")
extern STRING gKubCodeB;
extern STRING gKubFolderType;   // the user-files step's type "1" to "5" ("1")
extern STRING gKubCustomDir;    // its own folder ("": the user's profile, expanded at the step)
extern STRING gKubOldMenu;      // the program group of a matching earlier uninstall entry ("")

namespace KUB {

// Every item of the state above to its initial value.
void ResetState();

// The generation of a version number: below 4.8 4, below 5.6 5, else 6.
int GenerationForVersion(double version);

// The hook an installation binds: 4, 5 or 6, or 0 for none. Only for
// AppName "KUB" (case ignored) and only while the hook library brings no
// hook of its own (ownhook 0). The version is read as a floating-point
// number (a text that is none counts as 0): below 4.8 generation 4, below
// 5.6 generation 5, else 6.
int InstallGeneration(const char *appname, const char *appversion, int ownhook);
// The hook an uninstall binds for the uninstall key it removes: 5 for
// "KUB5", 6 for "KUB6" (case ignored), else 0 (keep what is bound).
int UninstallGeneration(const char *key);

// The subsystem codes of a usage type ("1" to "5") and the choice of the
// usage list (index): three characters each.
struct CODES {
    STRING A, B;
};
CODES UsageCodes(int usage, int choice);

// "site.ini" of the install folder, written whole. scriptfolder: empty for
// no ScriptFolder line; shared: the SharedSetup line (generation 5 only).
// The last line has no line end.
struct SITEINI {
    STRING UserFilesFolder;
    STRING ScriptFolder;
    int Shared = 0;
    STRING Profile;   // the usage type
    STRING CodeA, CodeB;
};
STRING SiteIniText(const SITEINI &site);
// The short file written when the user-files step is passed over.
STRING ShortSiteIniText();

// A question text with one "%s" (text 2950): the first "%s" becomes the
// folder; every other "%" stays as it is, and so does the folder's own.
STRING WithFolder(const STRING &text, const char *folder);

// Inserts the two entries directly before STEPADV of a table of count
// entries whose last one is STEPEND: the entries from STEPADV up to the
// last used one move two places down. A table without STEPADV or without
// two free entries is left as it is (reported); the checks after the move
// are reported as well. 1 when the entries were inserted.
int InsertSteps(SETUPSTEP *steps, int count, const SETUPSTEP &first, const SETUPSTEP &second);

// A folder's comparison form: trailing "\" and "/" removed, one "\"
// appended ("" stays "").
STRING FolderKey(const STRING &folder);
// 1 when folder is base itself or lies below it (case ignored; "\" and "/"
// alike).
int IsSameOrInside(const STRING &folder, const STRING &base);
// 1 when folder lies strictly below base and names no "." or ".." part
// (the old program group that event 10 empties must be inside a program
// menu).
int IsStrictlyInside(const STRING &folder, const STRING &base);
// Two folders name the same place (case ignored, trailing separators
// ignored).
int SameFolder(const STRING &a, const STRING &b);

// A generation-5 file that is not carried into a new installation (.log,
// .acc, .khx, .gid, .hlp; case ignored).
int SkippedFromV5(const char *name);

// Every key followed by the earlier folder becomes key followed by
// "%KUBFILES%" (case ignored): "Path=\"" in default.cfg, "script=\"" in the
// host list. An empty folder changes nothing.
STRING ReplaceFolderReference(const STRING &text, const char *key, const STRING &oldfolder);

// The folder with its trailing "\" and "/" characters removed.
STRING TrimSeparators(const STRING &folder);

// The user-files folder D of a folder type: generation 6 (2 install folder
// joined with userfolder, 3 all users, 4 custom, 5 application data, else
// the user's profile with filesfolder) and generation 5 (2 application
// data, 3 install folder joined with userfolder, 4 all users, 5 custom,
// else the profile).
STRING DataFolder(int generation, int type, const STRING &installdir, const STRING &custom, int german);
// The names by language: the files folder ("KUB6 Files", "KUB Files",
// German "... Dateien") and the user folder ("Userfiles", "Benutzerdateien").
STRING FilesFolderName(int generation, int german);
STRING UserFolderName(int german);

} // namespace KUB
