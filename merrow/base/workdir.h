// The work folder: the folder under which the application keeps its data.
//
// WORKDIR settles it once per start (GetWorkDir): the "WORKDIR" switch of the
// command line for this run alone, else the registry value
// "ApplicationDataDir" under HKEY_CURRENT_USER\Software\<company>\<AppRegKey>
// (an older "FilesDir" is converted), else the default shell folder. A folder
// chosen for the next start waits in the pending value
// "ApplicationDataDir.New"; a leading "*" asks to move the data there: the
// tree is copied, the copy checked, and only then the old tree deleted.
//
// Path texts are the system's ("\" separators; FILENAME normalises "/").
// Texts read from the registry or the command line are checked
// (IsUsableFolderText) and refused with a log line when they cannot name a
// folder; they never reach an assertion.
//
// workdir.cpp holds the platform-neutral part (path texts, the data move);
// workdir_win32.cpp the registry, the shell folders and the boxes.
#pragma once

#include "merrow/base/arvextypes.h"
#include "merrow/base/strings.h"

class FILENAME;
class WINDOW;
class WORKDIR;

// Folder types of GetWorkDir (GetSystemPath types): the application asks for
// the application-data folder of all users.
#define WORKDIR_TYPE_COMMONAPPDATA 13
#define WORKDIR_TYPE_DOCUMENTS     14

// Registry value names.
#define WORKDIR_VALUE_DATADIR  "ApplicationDataDir"
#define WORKDIR_VALUE_PENDING  "ApplicationDataDir.New"
#define WORKDIR_VALUE_FILESDIR "FilesDir"

// Resource strings of the language module.
#define WORKDIR_IDS_TITLE        10001   // title of the boxes
#define WORKDIR_IDS_APPKEY       10002   // registry key and folder name of the application
#define WORKDIR_IDS_ASKMOVE      10120   // "move the data as well?"
#define WORKDIR_IDS_NEXTSTART    10121   // "the new folder applies at the next start"
#define WORKDIR_IDS_BROWSETITLE  10122   // title of the folder browser

// Results of WORKDIR::MoveData.
#define WORKDIR_MOVE_FAILED 0   // refused, or the copy failed: the source is untouched
#define WORKDIR_MOVE_DONE   1   // copied, checked, and the source deleted
#define WORKDIR_MOVE_KEPT   2   // copied and checked; the source holds the program and stays

// Results of WORKDIR::IsProtectedFolder.
#define WORKDIR_PROTECT_NONE     0
#define WORKDIR_PROTECT_PROGRAM  1   // the program folder or the current folder itself
#define WORKDIR_PROTECT_ANCESTOR 2   // a drive or share root, or a folder that contains one of those

// What the windowing framework lends the work folder. The framework registers
// its functions when it starts (WORKDIR::SetWindowing); a member left NULL
// does nothing: boxes then have no owner, no menu command is greyed and
// ChangeWorkDirDialog opens nothing.
struct WORKDIRWINDOWING {
    // The window's system handle (the owner of the boxes); NULL when it has none.
    void *(*WindowHandle)(WINDOW *window);
    // Greys a command of the window's menu.
    void (*GreyMenuCommand)(WINDOW *window, int commandid);
    // Runs the change-folder dialog (template 10704) over parent and, when it
    // ends with a new folder, hands it to workdir->StoreChoice; returns the
    // dialog's end code.
    int (*RunChangeDialog)(WORKDIR *workdir, WINDOW *parent);
};

class WORKDIR {
public:
    WINDOW *pOwner;        // the application's main window: parent of the boxes
    STRING AppRegKey;      // registry key name: resource string 10002
    STRING AppKey;         // folder name: resource string 10002
    STRING AppName;        // the application name given, else AppKey
    STRING CompanyKey;     // the maker's key word ("Arvex")

    // companykey NULL: the frame's maker name. appname NULL or empty: AppKey.
    WORKDIR(WINDOW *owner, const char *companykey, const char *appname = NULL);
    ~WORKDIR();

    // Settles the data folder of this start into workdir. 1 when it changed
    // at this start (a pending choice was taken): previous then holds the
    // folder before. With a command id and the "WORKDIR" switch, that menu
    // command is greyed. type: a GetSystemPath type for the default folder.
    int GetWorkDir(WINDOW *window, int commandid, STRING *workdir, STRING *previous, int type);
    // The data folder from the switch, the registry or the default (created
    // and stored); pending receives a pending choice that differs from it, or
    // the empty text. "." when no folder can be made.
    STRING WorkDirInit(STRING *pending, int type);
    // Applies a pending choice (with a leading "*" the data are moved through
    // MoveData); the pending value is deleted in every case. 1 when the new
    // folder was taken and stored as "ApplicationDataDir".
    int WorkDirNew(const char *current, const char *pending, const char *pattern);
    // The change-folder dialog through the windowing framework's seam; its
    // end code, 0 when no dialog is available.
    int ChangeWorkDirDialog(WINDOW *window);
    // What the dialog does with its result: when chosen differs from old
    // (ASCII case ignored), asks whether to move the data (Yes puts "*" in
    // front), stores the pending choice and tells that it applies at the next
    // start. 1 when a choice was stored.
    int StoreChoice(WINDOW *window, const char *chosen, const char *old);
    // Stores folder as the pending choice, with "*" in front when move is
    // set; 1 on success. The folder must pass IsUsableFolderText.
    int SetPending(const char *folder, int move);

    // Rewrites a stored path that lies in the old folder: when the path's
    // folder part is oldprefix or lies below it (the prefix followed by "\"
    // or the end of the folder part, ASCII case ignored), the prefix's
    // characters are replaced by newprefix. Trailing "\" of both prefixes do
    // not count. 1 when the path was rewritten.
    static int RelocatePath(const char *oldprefix, const char *newprefix, STRING &path);

    // Moves the tree of the files matching pattern from one folder to another:
    // refuses the same folder, a destination inside the source and a source
    // inside the destination, and any source that IsProtectedFolder calls
    // ancestor; copies the tree (existing files overwritten), checks that
    // every listed source entry exists in the destination (files with the
    // same size) and only then deletes the source. A program folder source
    // is copied and checked but never deleted. WORKDIR_MOVE_*.
    static int MoveData(const FILENAME &from, const FILENAME &to, const char *pattern);
    // Whether a folder must not be deleted (WORKDIR_PROTECT_*): the program
    // file's folder, the frame's program folder and the current folder, any
    // folder that contains one of them, and drive and share roots.
    static int IsProtectedFolder(const char *folder);
    // The full form of a folder path, also for one that does not exist yet:
    // the deepest existing part in the system's long form, the rest appended,
    // "." and ".." parts resolved. "X:" is the root "X:\". Empty for no text.
    static STRING FullFolderPath(const char *path);
    // 1 when path names folder itself, 2 when it lies below folder, else 0;
    // both full paths, compared by whole folder names (ASCII case ignored).
    static int IsSameOrInside(const char *folder, const char *path);
    // 1 when text can name a folder: not empty, at most 259 bytes, no
    // control characters or zero bytes, none of * ? " < > |, and ":" only
    // after a drive letter.
    static int IsUsableFolderText(const STRING &text);

    // Registers the windowing framework's functions (NULL: none); returns
    // the set registered before.
    static const WORKDIRWINDOWING *SetWindowing(const WORKDIRWINDOWING *windowing);

private:
    // 1 when the four names can name a registry key and a folder.
    int NamesUsable() const;
    // The "WORKDIR" switch's folder: 1 and the folder when the switch holds one.
    static int SwitchFolder(STRING &folder);
    // "Software\" + company key + "\".
    STRING BaseKey() const;
    void *BoxOwner(WINDOW *window) const;

    WORKDIR(const WORKDIR &);
    WORKDIR &operator=(const WORKDIR &);
};
