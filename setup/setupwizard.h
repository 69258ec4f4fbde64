// The install wizard's rules that need no window: the step table's shape,
// where a step's end code leads, and the decisions of the welcome, licence
// and folder pages (install type, the welcome warning's date condition, the
// licence file, the folder's normal form). The frame and the pages
// themselves are in setupwizard_win32.h.
//
// Platform-neutral: no system headers.
#pragma once

#include <stdint.h>

#include "merrow/base/strings.h"

class SETUPDIALOGBOX;
class DATADIALOGPAGE;

// ---- steps ----------------------------------------------------------------------------------

// Step ids.
#define STEPWELCOME       1
#define STEPLICENSE       2
#define STEPDIR           3
#define STEPCOPY          4
#define STEPMENU          5
#define STEPADV           6
#define STEPFINISH        7
#define STEPEND           9
#define STEPFEEDBACK      11
#define STEPREMOVEOPTIONS 12

// End codes of a step.
#define SETUPSTEP_BACK   148
#define SETUPSTEP_NEXT   149
#define SETUPSTEP_CANCEL 0
#define SETUPSTEP_SKIP   (-1)

// The installation's table: seven steps, seven free entries a hook may fill
// (before STEPADV), STEPEND.
#define SETUP_INSTALLSTEPS 15

// A step: (the frame, the step's page) -> end code.
typedef int (*SETUPSTEPFN)(SETUPDIALOGBOX *frame, DATADIALOGPAGE *page);

// One wizard step; seven 32-bit fields but the callback (a pointer).
struct SETUPSTEP {
    int32_t idstep;       // non-zero in a used entry
    int32_t IdTitle;      // text of the header's title
    int32_t IdSubtitle;   // text of the header's subtitle
    int32_t IdDialog;     // the page's template
    int32_t Param;        // the page's creation parameter
    SETUPSTEPFN Callback;
    int32_t UserValue;    // handed to the hook's step event
};

// What the frame does after a step.
enum SETUPNAVACTION {
    SETUPNAV_SHOW,        // show step Index
    SETUPNAV_FINISH,      // the last step ended: result 1
    SETUPNAV_ASKCANCEL,   // ask the cancel question; Yes shows step Index (the same), No ends with 0
    SETUPNAV_BACKONFIRST, // Back on the first step: a program fault; the same step again
    SETUPNAV_PASTEND      // Next on the last step: a program fault; the same step again
};

struct SETUPNAV {
    SETUPNAVACTION Action;
    int Index;   // the step to show next
    int Taken;   // the code taken (-1 resolved to the previous one): the next "previous"
};

namespace SETUP {

// Where the end code of step index leads; previous is the code taken after
// the step before (0 before the first). -1 repeats the previous code, so a
// step that does not apply is passed in the direction the user was going.
SETUPNAV Navigate(int index, int islast, int code, int previous);

// ---- versions and the install type --------------------------------------------------------

// Compares two version texts part by part at ".": parts that both begin
// with digits compare as numbers first and then by what follows the digits;
// other parts compare as text; case is ignored. A missing part sorts first.
// <0, 0 or >0.
int CompareVersions(const char *a, const char *b);

// The welcome page's reading of an earlier installation.
struct INSTALLKIND {
    int Type;          // 1 same version, 2 older version, -1 leave the install type as it is
    int Disable402;    // the "same version again" radio is not offered
    int Disable403;    // the "update" radio is not offered
};
// installed: the earlier installation's UninstallPath was found.
INSTALLKIND ClassifyInstall(int installed, const char *displayversion, const char *appversion);

// ---- welcome page ---------------------------------------------------------------------------

// The welcome warning to show on the given day (empty: none). A warning
// beginning "ShowOnly=" carries a condition on its first line: "<date"
// shows it up to and including that day, ">date" only after that day;
// dates compare as "YYYY-MM-DD" text.
STRING WelcomeWarningFor(const STRING &warning, int year, int month, int day);

// The welcome message's first line (CR taken as a line break).
STRING WelcomeSubtitle(const STRING &message);

// ---- licence page ----------------------------------------------------------------------------

// The licence's language: the language module's code, 49 for the nations
// whose licence is the German one (geoid 14, 94, 223; 0 when unknown).
int LicenseLanguage(int modulecode, int geoid);
// The file for a language code: "LIZENZ.TXT" (49), "LICENSEFR.TXT" (12),
// else "LICENSE.TXT".
const char *LicenseFileName(int code);
// The built-in text used when the file cannot be read (German for 49).
const char *BuiltinLicense(int code);
// "$PROGRAM" -> product and version (case ignored), every line ending CR LF.
STRING PrepareLicenseText(const STRING &text, const char *appname, const char *appversion);

// ---- folder page ------------------------------------------------------------------------------

// One trailing "\" goes; a folder then shorter than 5 characters gets "\"
// and the product name ("D:\" -> "D:\Ondel").
STRING NormalizeInstallDir(const STRING &folder, const char *appname);

// The default install folder: an earlier installation's folder when it
// still exists; else InstallPath, as it is after a leading "*", otherwise
// below the Program Files folder (programfiles ends with "\").
STRING DefaultInstallDir(const STRING &uninstallpath, int uninstallpathexists, const STRING &installpath,
                         const STRING &programfiles);

// The DAO 3.5 path of the registry turned into that of 3.6 ("350.dll" ->
// "360.dll", case ignored).
STRING Dao360FromDao350(const STRING &path);

} // namespace SETUP
