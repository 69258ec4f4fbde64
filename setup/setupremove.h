// The uninstall's rules that need no window and no system: which installed
// files stay, which list entries may be deleted at all, which folders may be
// deleted as a whole tree, which data folder belongs to the installation,
// the feedback mail's addresses and the command line of the second stage.
//
// Everything here reads values of the uninstall entry, which anyone with
// write access to the registry key can change: a rule says no rather than
// letting an entry reach outside the install folder.
//
// Platform-neutral (also built natively and fuzzed).
#pragma once

#include <vector>

#include "merrow/base/strings.h"

// The uninstall entry's values read by the removal.
#define SETUP_UNINSTALLKEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
// The named mutex that keeps two uninstalls of one product apart: this and
// the product name.
#define SETUP_UNINSTALLMUTEX "Arvex_Uninstall_"
// The built-in feedback setting ("receiver;host") used when the entry has
// no UninstallEmail: empty, so nothing is offered without one.
#define SETUP_BUILTINFEEDBACK ""

namespace SETUP {

// The file-name part of an UninstallFiles entry: what follows its last "/"
// or "\" (the whole entry without one).
STRING FileNamePart(const STRING &entry);

// The file stays when its file-name part equals one whole "|" entry of the
// UninstallProtect list, ignoring case. The entries are compared as they
// stand: no wildcards, no ";" fields, no folder part.
int IsProtectedFile(const STRING &entry, const STRING &protectlist);

// An UninstallFiles entry that may be deleted below the install folder: not
// empty, no ".." part, no drive or stream (":"), no leading "/" or "\"
// (which would name the drive's root).
int IsSafeInstalledEntry(const STRING &entry);

// A folder in one form for comparing: "/" as "\", runs of separators as one
// (a leading "\\" of a network path stays), no trailing separator (but for
// "C:\").
STRING NormalFolder(const STRING &folder);

// 1 when both name the same folder (normal forms equal, case ignored).
int SameFolder(const STRING &a, const STRING &b);

// 1 when folder lies inside parent (below it, not the same).
int IsInsideFolder(const STRING &folder, const STRING &parent);

// Whether a folder may be deleted as a whole tree. It may not when it is
// not an absolute path ("X:\..." or "\\server\share\..."), when it has a ".."
// or "." part, when it is a drive's root or a network share's root, or when
// it equals or contains one of the guarded folders (the Windows folder, the
// system folder, Program Files, the user's profile, documents, desktop,
// application-data folders, ...). Empty guard entries count for nothing.
int MayDeleteTree(const STRING &folder, const std::vector<STRING> &guarded);

// The data folder of the installation named key: ApplicationDataDir counts
// only when it equals the user's application-data folder (appdata) or the
// common one (commonappdata) joined with "Arvex" and the key. Empty base
// folders match nothing.
int IsOwnDataFolder(const STRING &value, const STRING &appdata, const STRING &commonappdata, const STRING &key);

// An uninstall key that can name the entry and be passed on: not empty, no
// "\" or "/" (the entries are not nested), no double quote (it goes on the
// second stage's command line between quotes) and no control character.
int IsUsableKey(const STRING &key);

// The arguments of the second stage: -remove "<key>" -final.
STRING StageTwoArguments(const STRING &key);

// The feedback mail as far as the entry decides it.
struct FEEDBACKMAIL {
    int Send;          // 1 when the setting allows a mail
    STRING Receiver;   // field 0 of the setting at ";"
    STRING Host;       // field 1
    STRING Sender;     // "anonymous@" and the receiver's domain
    STRING Subject;    // "<product> V<version> uninstall"
};
// setting: UninstallEmail ("receiver;host"; empty: builtin); version empty:
// "0.00". A mail is allowed only with "@" in the receiver and "." in the
// host, and neither holding a control character.
FEEDBACKMAIL MakeFeedbackMail(const STRING &setting, const STRING &builtin, const STRING &product,
                              const STRING &version);

} // namespace SETUP
